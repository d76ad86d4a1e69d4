/*
 * Compiles a small report whose five columns each use a different edit style or tab setting, has
 * rpInfoColumn fill a packed record from each definition, and reads the fields back by name
 * through the offset table. The first tests compare single fields with the source text and the
 * definition. The dump test turns whole records into JSON for a Python checker and into hex lines
 * for a stored fixture, and the last test checks the printed table for 4-byte pointers. Records
 * hold addresses into the compiled report, so it must stay alive while their texts are read.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/rpinforecords.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rprequest.h"

namespace {

// Keeps the low byte of each character, so only ASCII text comes through unchanged; null gives an
// empty string.
std::string Narrow(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out += static_cast<char>(*s);
  return out;
}

constexpr std::uint32_t Off(std::string_view name) {
  return rpInfoOffset(rpInfoColumnFields, name, RP_INFO_POINTER);
}

// A record as the tool reads it: fields by name.
struct Record {
  // Starts as all 0xFF, so a byte that rpInfoColumn fails to write shows up as nonzero in the Zero
  // checks.
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(RP_INFO_COLUMN_SIZE, 0xFF);
  std::uint64_t Get(std::string_view name, std::uint32_t width) const {
    std::uint64_t v = 0;
    // Joins the bytes lowest first and needs no alignment: 0a 00 at width 2 gives 10.
    for (std::uint32_t i = 0; i < width; ++i) v |= std::uint64_t{bytes[Off(name) + i]} << (8 * i);
    return v;
  }
  std::uint32_t Value(std::string_view name) const { return static_cast<std::uint32_t>(Get(name, 4)); }
  std::uint16_t U16(std::string_view name) const { return static_cast<std::uint16_t>(Get(name, 2)); }
  std::string Text(std::string_view name) const {
    const auto* p = reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(Get(name, RP_INFO_POINTER)));
    // The marker keeps a null pointer apart from an empty text.
    return p ? Narrow(p) : "<null>";
  }
  // The end is exclusive, so two neighbouring field offsets bound exactly what lies between them.
  bool Zero(std::uint32_t from, std::uint32_t to) const {
    for (std::uint32_t i = from; i < to; ++i)
      if (bytes[i]) return false;
    return true;
  }
};

// Ends in a space because each column appends its own attributes directly after it.
const std::u16string kPlace = u"band=detail x=\"10\" y=\"4\" height=\"60\" width=\"200\" ";

class InfoColumn : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    report = std::make_unique<Compiled>(Def(
        u"table(column=(type=char(20) name=a dbname=\"a\") column=(type=char(20) name=b dbname=\"b\") "
        u"column=(type=char(20) name=c dbname=\"c\") column=(type=char(20) name=d dbname=\"d\") "
        u"column=(type=char(20) name=e dbname=\"e\") retrieve=\"select a, b, c, d, e from t\")\n"
        u"column(" + kPlace + u"id=1 name=list ddlb.limit=5 tabsequence=10 font.face=\"Arial\" font.height=\"-9\" "
        u"background.mode=\"2\" background.color=\"255\" tooltip.maxwidth=\"80\" moveable=1 accelerator=\"q\")\n"
        u"column(" + kPlace + u"id=2 name=edited edit.format=\"[general]\" edit.focusrectangle=no tabsequence=20 "
        u"criteria.required=yes)\n"
        u"column(" + kPlace + u"id=3 name=third tabsequence=0)\n"
        u"column(" + kPlace + u"id=4 name=ink inkedit.inkmode=2 inkedit.focusrectangle=yes)\n"
        u"column(" + kPlace + u"id=5 name=pick ddrp.name=d_list ddrp.displaycolumn=shown ddrp.datacolumn=\"code\" "
        u"ddrp.lines=7 ddrp.percentwidth=150)\n"
        u"text(band=header x=\"1\" y=\"1\" height=\"10\" width=\"50\" text=\"Hi\" name=t)\n"));
    // A compile error stops here, and gtest then skips the test body, so no test runs on a broken
    // report.
    ASSERT_TRUE(*report) << Narrow(report->error.c_str());
    report->r->report->Prepare();
  }
  RPObjectDef* Object(const char16_t* name) {
    RPGob* g = report->r->report->FindObjectByName(name);
    return g ? g->definition : nullptr;
  }
  Record Of(const char16_t* name) {
    Record rec;
    RPObjectDef* d = Object(name);
    // Does not stop the test on a missing name: rpInfoColumn accepts the null definition and
    // leaves a zero record, so the field checks fail instead of crashing.
    EXPECT_NE(d, nullptr) << Narrow(name);
    rpInfoColumn(nullptr, d, rec.bytes.data());
    return rec;
  }
  std::unique_ptr<Compiled> report;
};

TEST_F(InfoColumn, TextsAreTheDefinitionsOwnAndNumbersAsStored) {
  const Record r = Of(u"list");
  const auto* d = static_cast<const RPColumnDef*>(Object(u"list"));
  // Compares addresses, not characters: the record must point at the definition's own string.
  EXPECT_EQ(r.Get("name", RP_INFO_POINTER), reinterpret_cast<std::uintptr_t>(d->name));
  EXPECT_EQ(r.Get("x", RP_INFO_POINTER), reinterpret_cast<std::uintptr_t>(d->x->text));  // not a copy
  EXPECT_EQ(r.Text("x"), "10");
  EXPECT_EQ(r.Text("width"), "200");
  EXPECT_EQ(r.Text("font.face"), "Arial");
  EXPECT_EQ(r.Text("font.height"), "-9");
  EXPECT_EQ(r.Text("background.mode"), "2");
  EXPECT_EQ(r.Text("background.color"), "255");
  EXPECT_EQ(r.Text("tooltip.maxwidth"), "80");
  EXPECT_EQ(r.Get("tooltip.enabled", RP_INFO_POINTER), 0u);  // only maxwidth was written
  EXPECT_EQ(r.U16("id"), 1);
  EXPECT_EQ(r.U16("tabsequence"), 10);
  EXPECT_EQ(r.U16("accelerator"), u'q');
  EXPECT_EQ(r.Value("row_in_detail"), 1u);
  EXPECT_EQ(r.Value("moveable"), 1u);
  EXPECT_EQ(r.Value("resizeable"), 0u);
  // Only the low byte is compared with the edit style; the bits above it are left unchecked.
  EXPECT_EQ(r.Value("editstyle") & 0xFF, RP_EDIT_DDLB);
  EXPECT_EQ(r.U16("limit"), 5);
  // The other styles' fields stay zero for a drop-down list box.
  EXPECT_TRUE(r.Zero(Off("ddrp.name"), Off("protect")));
  EXPECT_EQ(r.U16("ddrp.percentwidth"), 0);
  EXPECT_EQ(r.U16("ddrp.lines"), 0);
  EXPECT_EQ(r.Value("focusrectangle"), 0u);
  EXPECT_TRUE(r.Zero(Off("ink.color"), Off("inkedit.factoid")));
  EXPECT_TRUE(r.Zero(Off("inkedit.inkmode") + 2, Off("inkedit.zoom")));  // the gap
}

TEST_F(InfoColumn, EditStylesFillTheirOwnFields) {
  const Record edit = Of(u"edited");
  EXPECT_EQ(edit.Text("edit.format"), "[general]");
  EXPECT_EQ(edit.Value("focusrectangle"), 0u);
  // Equality on the whole byte also proves that no other flag is set.
  EXPECT_EQ(edit.Get("flags", 1), RP_INFO_COLUMN_CRITERIA_REQUIRED);

  // A column out of the tab order keeps its mark; a stored tab sequence
  // of 0 gives the id times 10.
  EXPECT_EQ(Of(u"third").U16("tabsequence"), RP_COLUMN_NO_TAB);
  // Written straight into the definition, since tabsequence=0 in the source comes back as
  // RP_COLUMN_NO_TAB, as just checked. The next record is filled afresh and sees the change: id 3
  // gives 30.
  static_cast<RPColumnDef*>(Object(u"third"))->tabSequence = 0;
  EXPECT_EQ(Of(u"third").U16("tabsequence"), 30);

  const Record ink = Of(u"ink");  // inkedit without ink settings
  EXPECT_EQ(ink.Value("editstyle") & 0xFF, RP_EDIT_INKEDIT);
  EXPECT_EQ(ink.U16("inkedit.inkmode"), 2);
  EXPECT_EQ(ink.Value("focusrectangle"), 1u);
  EXPECT_TRUE(ink.Zero(Off("ink.color"), Off("inkedit.factoid")));

  const Record pick = Of(u"pick");
  EXPECT_EQ(pick.Text("ddrp.name"), "d_list");
  EXPECT_EQ(pick.Text("ddrp.displaycolumn"), "shown");
  EXPECT_EQ(pick.Text("ddrp.datacolumn"), "code");
  EXPECT_EQ(pick.U16("ddrp.lines"), 7);
  EXPECT_EQ(pick.U16("ddrp.percentwidth"), 150);
}

TEST_F(InfoColumn, AnotherKindLeavesTheRecordZero) {
  Record r;
  // The text object arrives as a plain RPObjectDef, so its kind has to be told at run time; the
  // 0xFF bytes must still be cleared.
  rpInfoColumn(nullptr, Object(u"t"), r.bytes.data());
  EXPECT_TRUE(r.Zero(0, RP_INFO_COLUMN_SIZE));
  Record none;
  rpInfoColumn(nullptr, nullptr, none.bytes.data());
  EXPECT_TRUE(none.Zero(0, RP_INFO_COLUMN_SIZE));
  rpInfoColumn(nullptr, Object(u"list"), nullptr);  // nothing to fill
}

// Quotes a string for JSON, escaping only quotes and backslashes: a"b becomes "a\"b".
std::string Json(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Writes bytes in memory order, high digit first, so a two-byte 10 reads 0a00.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Every column record of the fixture with its addresses replaced by ids
// (numbered in field order from 1, 0 for none), unpacked by the Python
// checker and compared with the golden bytes.
TEST_F(InfoColumn, RecordsUnpackWithThePublishedOffsets) {
  std::string json = "{\"tables\": [{\"name\": \"column\", \"size\": " + std::to_string(RP_INFO_COLUMN_SIZE) +
                     ", \"fields\": [";
  // Indexed by the numeric value of RPInfoKind, so the names must stay in the enum's order.
  static constexpr const char* kKinds[] = {"text", "pointer", "value", "flag", "u16", "byte", "gap"};
  // Fields are packed without padding, so each offset is the sum of the widths before it; gaps are
  // fields of their own. It also marks the first entry, which needs no comma.
  std::uint32_t at = 0;
  for (const RPInfoField& f : rpInfoColumnFields) {
    const std::uint32_t width = rpInfoWidth(f.kind, RP_INFO_POINTER);
    json += std::string(at ? ", " : "") + "[" + Json(std::string(f.name)) + ", " + std::to_string(at) + ", " +
            std::to_string(width) + ", \"" + kKinds[static_cast<int>(f.kind)] + "\"]";
    at += width;
  }
  json += "], \"records\": [";
  std::string golden;
  bool first = true;
  for (const char16_t* object : {u"list", u"edited", u"third", u"ink", u"pick"}) {
    Record rec = Of(object);
    std::string texts, describe;
    // Ids restart for each record, so one record's bytes do not depend on those dumped before it.
    std::uint64_t next = 1;
    at = 0;
    for (const RPInfoField& f : rpInfoColumnFields) {
      const std::uint32_t width = rpInfoWidth(f.kind, RP_INFO_POINTER);
      // Both kinds are read below as zero-terminated char16_t text, so a Pointer field in this
      // table must be null or point to such text.
      if (f.kind == RPInfoKind::Text || f.kind == RPInfoKind::Pointer) {
        const std::uint64_t address = rec.Get(f.name, width);
        const std::uint64_t id = address ? next++ : 0;
        // Addresses change from run to run, and ids make the bytes comparable. The third non-null
        // field becomes 03 followed by zeros. The address was saved first because this overwrites
        // it.
        for (std::uint32_t i = 0; i < width; ++i) rec.bytes[at + i] = static_cast<std::uint8_t>(id >> (8 * i));
        if (id) {
          const auto* text = reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(address));
          texts += std::string(texts.empty() ? "" : ", ") + "\"" + std::to_string(id) + "\": " + Json(Narrow(text));
        }
        if (f.kind == RPInfoKind::Text) {
          const std::u16string path = std::u16string(object) + u"." + std::u16string(f.name.begin(), f.name.end());
          // Asks for the same property by path, such as list.font.face, even when the record's
          // pointer is null, so the checker gets both answers.
          char16_t* answer = Get_Describe(report->r, path.c_str());
          describe += std::string(describe.empty() ? "" : ", ") + Json(std::string(f.name)) + ": " +
                      Json(Narrow(answer));
          // The answer belongs to the report's storage and goes back there once its text has been
          // copied.
          kvstg_fee(report->r->storage, answer);
        }
      }
      at += width;
    }
    char16_t* id = Get_Describe(report->r, (std::u16string(object) + u".id").c_str());
    // The id goes in unquoted, as a JSON number, so the answer must be plain digits.
    json += std::string(first ? "" : ", ") + "{\"object\": " + Json(Narrow(object)) + ", \"hex\": \"" +
            Hex(rec.bytes) + "\", \"texts\": {" + texts + "}, \"describe\": {" + describe +
            "}, \"numbers\": {\"id\": " + Narrow(id) + "}}";
    kvstg_fee(report->r->storage, id);
    golden += Narrow(object) + " " + Hex(rec.bytes) + "\n";
    first = false;
  }
  json += "]}]}\n";
  const std::string dump = std::string(KV_API_OUT) + "/inforecords.json";
  std::FILE* out = std::fopen(dump.c_str(), "w");
  ASSERT_NE(out, nullptr);
  std::fputs(json.c_str(), out);
  // Closing flushes the text to disk before the checker opens the file.
  std::fclose(out);
  EXPECT_EQ(std::system(("/usr/bin/python3 " KV_API_SOURCE "/inforecords_check.py " + dump).c_str()), 0);

  const std::string fixture = std::string(KV_API_TESTDATA) + "/column.hex";
  // Setting the variable to any value, even an empty one, rewrites the fixture from this run. The
  // comparison below then reads back what was just written, so such a run does not test the bytes.
  if (std::getenv("KV_UPDATE_GOLDEN")) {
    std::FILE* g = std::fopen(fixture.c_str(), "w");
    ASSERT_NE(g, nullptr);
    std::fputs(golden.c_str(), g);
    std::fclose(g);
  }
  std::FILE* g = std::fopen(fixture.c_str(), "r");
  ASSERT_NE(g, nullptr) << fixture;
  std::string want;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, g)) want.append(chunk, n);
  std::fclose(g);
  EXPECT_EQ(golden, want);
}

TEST(InfoColumnTable, PrintsEveryFieldAtItsOffset) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  // Passes 4 as the pointer width instead of RP_INFO_POINTER, so the expected offsets hold
  // whatever the build's own width.
  rpInfoPrintFields(out, rpInfoColumnFields, 4);
  // The stream sets text and size on flush or close, so both are read only after this; the buffer
  // is then the caller's to free.
  std::fclose(out);
  const std::string table(text, size);
  std::free(text);
  // One search string spans three lines, which also proves their order and the running sum: 349 +
  // 2 = 351, and the 2-byte gap leads to 353.
  EXPECT_NE(table.find("inkedit.inkmode 349 2 u16\n- 351 2 gap\ninkedit.zoom 353 2 u16\n"), std::string::npos);
  EXPECT_NE(table.find("editmask.ddcal_options 377 4 value\n"), std::string::npos);
}

}  // namespace
