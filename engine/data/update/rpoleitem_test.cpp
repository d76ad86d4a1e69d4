// The OLE items of blob columns over a compiled report with rows, with a
// recording stand-in for the OLE container's sites.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/dbi/dbi.h"
#include "base/decimal/shdec.h"
#include "engine/data/update/rpoleitem.h"
#include "engine/definition/objects/request_fixture.h"
#include "engine/definition/table/rpdatatable.h"

namespace {

struct Sites : RPControlSites {
  std::string bytes = "object data";
  std::vector<std::string> calls;
  std::int32_t activateAnswer = 1;
  std::int32_t GetBinary(void*, KVROIBinary* out) override {
    calls.push_back("get");
    *out = KVROIBinary{bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr};
    return 0;
  }
  void FreeBinary(void*, KVROIBinary*) override { calls.push_back("free"); }
  std::int32_t HasBinary(void*, std::int32_t* has) override {
    *has = 0;
    return 0;
  }
  std::int32_t SetBinary(void*, const void* block) override {
    std::uint32_t n = 0;
    std::memcpy(&n, block, 4);
    calls.push_back("set " + std::string(static_cast<const char*>(block) + 4, n));
    return 0;
  }
  void Destroy(void*) override { calls.push_back("destroy"); }
  void DrawMode(void*, std::int32_t on) override { calls.push_back("mode " + std::to_string(on)); }
  void Show(void*, const KVROIDraw*) override { calls.push_back("show"); }
  void Clear(void*) override { calls.push_back("clear"); }
  std::int32_t Activate(void*, const KVROIActivation*) override {
    calls.push_back("activate");
    return activateAnswer;
  }
};

struct Service : RPOleColumnService {
  using RPOleColumnService::RPOleColumnService;
  std::map<std::pair<std::int32_t, std::int32_t>, RPOleItem*> items;  // by buffer and row
  RPOleItem* Item(std::int32_t buffer, std::int32_t row, std::int16_t) override {
    auto it = items.find({buffer, row});
    return it == items.end() ? nullptr : it->second;
  }
};

char16_t* PoolText(RPInstance* r, const std::string& s) {
  auto* t = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((s.size() + 1) * 2), r->pool));
  for (std::size_t i = 0; i <= s.size(); ++i) t[i] = i < s.size() ? static_cast<char16_t>(s[i]) : 0;
  return t;
}

struct OleItems : ::testing::Test {
  objtest::CompiledReport c{u"release 12;\nrowpane(units=1)\n"
                            u"table(column=(type=long name=a dbname=\"t.a\") column=(type=blob name=pic dbname=\"t.pic\"))\n"
                            u"tableblob(band=detail id=2 x=\"1\" y=\"2\" height=\"30\" width=\"40\" table=\"t\" "
                            u"keyclause=\"a = 1\" oleclass=\"x\" clientname=\"'n'\" drawmode=1 name=t)\n"
                            u"data(1, 2)",
                            true};
  Sites sites;
  RPControlSites* previous = rpSetControlSites(&sites);
  std::string path = ::testing::TempDir() + "oleitem_" + std::to_string(::getpid()) + ".bin";
  RPOleItem item{};
  void SetUp() override {
    ASSERT_TRUE(c) << std::string(c.error.begin(), c.error.end());
    item.site = reinterpret_cast<void*>(0x50);
    item.row = 1;
    item.column = 2;
    item.tempFile = PoolText(c.r, path);
  }
  void TearDown() override {
    rpSetControlSites(previous);
    std::remove(path.c_str());
  }
};

TEST_F(OleItems, SaveWritesTheFileAndMarksTheRowModified) {
  Service s(c.r);
  RPDataBuffer* primary = c.r->dataTable->BufferById(0);
  ASSERT_EQ(c.r->dataTable->BufferRowCount(0), 2);
  rpOleSaveToFile(&s, &item, false);
  EXPECT_EQ(item.flags, RP_OLEITEM_TAKEN);
  EXPECT_FALSE(primary->IsModified(1));
  rpOleSaveToFile(&s, &item, true);
  EXPECT_TRUE(primary->IsModified(1));
  EXPECT_FALSE(primary->IsModified(0));
  EXPECT_EQ(item.flags, RP_OLEITEM_TAKEN | RP_OLEITEM_CHANGED);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "object data");
  EXPECT_EQ(sites.calls, (std::vector<std::string>{"get", "free", "get", "free"}));

  // A file that cannot be written leaves the row alone.
  RPOleItem bad = item;
  bad.flags = 0;
  bad.row = 0;
  bad.tempFile = PoolText(c.r, "/nonexistent/dir/x.bin");
  rpOleSaveToFile(&s, &bad, true);
  EXPECT_EQ(bad.flags, RP_OLEITEM_TAKEN);
  EXPECT_FALSE(primary->IsModified(0));

  // Shown again, the site takes the file's data, drawn in the object's mode.
  sites.calls.clear();
  s.items[{0, 1}] = &item;
  RPOleBandRow band{0, {0, 0, 1000, 1000}, nullptr};
  auto* def = static_cast<RPTableBlobDef*>(c.r->report->FindObjectByName(u"t")->definition);
  rpOleShowItem(&s, &band, 1, def);
  EXPECT_EQ(sites.calls, (std::vector<std::string>{"set object data", "mode 1", "show", "mode 0", "clear"}));
  EXPECT_TRUE(item.flags & RP_OLEITEM_SHOWN);
  // Outside the band row's region an item never shown is not drawn.
  RPOleItem other = item;
  other.flags = RP_OLEITEM_TAKEN;
  s.items[{0, 1}] = &other;
  sites.calls.clear();
  RPOleBandRow away{0, {500, 500, 600, 600}, nullptr};
  rpOleShowItem(&s, &away, 1, def);
  EXPECT_TRUE(sites.calls.empty());
  EXPECT_FALSE(other.flags & RP_OLEITEM_SHOWN);

  // Activation marks the item active; a refused one is not.
  sites.calls.clear();
  s.items[{0, 1}] = &item;
  EXPECT_EQ(rpOleActivateBlobItem(&s, &item, 0), 1);
  EXPECT_TRUE(item.flags & RP_OLEITEM_ACTIVE);
  sites.activateAnswer = 0;
  item.flags = 0;
  EXPECT_EQ(rpOleActivateBlobItem(&s, &item, 0), 0);
  EXPECT_FALSE(item.flags & RP_OLEITEM_ACTIVE);

  // Closing destroys the site and deletes the file.
  rpOleCloseControl(&s, &item);
  EXPECT_EQ(item.site, nullptr);
  EXPECT_EQ(item.tempFile, nullptr);
  EXPECT_FALSE(std::ifstream(path).good());
}

TEST_F(OleItems, RenumberAndSiteRequests) {
  Service s(c.r);
  RPOleItem a{}, b{};
  a.row = b.row = 9;
  a.buffer = b.buffer = 5;
  s.items[{0, 0}] = &a;
  s.items[{0, 1}] = &b;
  rpOleRenumberItems(&s, false);
  EXPECT_EQ(a.row, 0);
  EXPECT_EQ(b.row, 1);
  EXPECT_EQ(b.buffer, 0);

  item.rect[0] = 3;
  item.rect[3] = 7;
  RPOleSiteRequest request{52, nullptr, {}, 0};
  EXPECT_EQ(rpOleSiteNotify(&s, &request, &item), 0);
  EXPECT_EQ(request.rect[0], 3);
  EXPECT_EQ(request.rect[3], 7);
  request.code = 87;
  rpOleSiteNotify(&s, &request, &item);
  EXPECT_EQ(request.answer, 1);
}

std::string Ascii(const std::u16string& s) { return std::string(s.begin(), s.end()); }

void DateRouter(KvDbRequest* b) {
  if (b->opCode != KVDB_REQ_DATE_STRING) return;
  static std::u16string answer;
  const auto* t = reinterpret_cast<const SHTime*>(b->input1);
  answer = t->hour == SHTIME_NO_TIME ? u"{d}" : t->year == SHTIME_NO_DATE ? u"{t}" : u"{ts}";
  b->answer = reinterpret_cast<std::intptr_t>(answer.c_str());
  b->status = KVDB_OK;
}

TEST(SqlLiterals, ValuesOfEachTypeAsTheDatabaseReadsThem) {
  KvDbRequest block{};
  block.router = DateRouter;
  const std::u16string quoted = u"O'Brien";
  const double number = 2.5;
  const std::int32_t negative = -7;
  const std::uint32_t large = 4000000000u;
  SHDEC decimal{};
  shAsciiToDec(&decimal, u"12.34");
  const SHTime when{0, 124, 2, 5, 10, 30, 0};
  struct Case {
    std::uint8_t type;
    const void* value;
    std::string literal;
  } cases[] = {
      {RP_TYPE_CHAR, quoted.c_str(), "'O''Brien'"}, {RP_TYPE_CHAR, nullptr, "NULL"},
      {RP_TYPE_NUMBER, &number, "2.5"},             {RP_TYPE_LONG, &negative, "-7"},
      {RP_TYPE_ULONG, &large, "4000000000"},        {RP_TYPE_DECIMAL, &decimal, "12.34"},
      {RP_TYPE_DATETIME, &when, "{ts}"},            {RP_TYPE_DATE, &when, "{d}"},
      {RP_TYPE_TIME, &when, "{t}"},                 {RP_TYPE_BLOB, &number, ""},
  };
  for (const Case& c : cases) {
    std::u16string out;
    rpSqlLiteral(nullptr, &block, c.type, c.value, out);
    EXPECT_EQ(Ascii(out), c.literal) << int(c.type);
  }
}

// Key clauses over the rows of a report: references give the row's values
// as literals, quoted text and other colons stay as they are; a reference
// that names no column refuses the key.
TEST(BlobKeyClauses, ReferencesTakeTheRowsValues) {
  objtest::CompiledReport c{u"release 12;\nrowpane(units=1)\n"
                            u"table(column=(type=long name=id dbname=\"t.id\") column=(type=char(10) name=nm dbname=\"t.nm\") "
                            u"column=(type=blob name=pic dbname=\"t.pic\"))\n"
                            u"data(7, \"O'Neil\", 8, \"b\")",
                            true};
  ASSERT_TRUE(c) << Ascii(c.error);
  KvDbRequest block{};
  RPDataBuffer* rows = c.r->dataTable->primaryBuffer;
  struct Case {
    const char16_t* key;
    std::int32_t row;
    std::string clause;
    bool resolved;
  } cases[] = {
      {u"id = :id and nm <> 'a:id'", 0, "id = 7 and nm <> 'a:id'", true},
      {u"nm = :NM", 0, "nm = 'O''Neil'", true},
      {u"nm = :#2 and id = :#1", 1, "nm = 'b' and id = 8", true},
      {u"id = :#3", 0, "id = NULL", true},  // a cell without value
      {u"t = '12:30' and x:1", 0, "t = '12:30' and x:1", true},
      {u"a = 'it''s :id'", 0, "a = 'it''s :id'", true},
      {u"a = 'open :id", 0, "a = 'open :id", true},
      {u"id = :", 0, "id = :", true},
      {u"id = :#0", 0, "id = ", false},  // no column 0
      {u"id = :other", 0, "id = ", false},
      {u"id=:id_", 1, "id=", false},
      {u"id > :nosuch - 1", 0, "id >  - 1", false},
  };
  for (const Case& k : cases) {
    std::u16string out;
    EXPECT_EQ(rpBlobParseKey(c.r, &block, k.key, rows, k.row, out), k.resolved) << Ascii(k.key);
    EXPECT_EQ(Ascii(out), k.clause) << Ascii(k.key);
  }
  EXPECT_EQ(Ascii(rpBlobStatement(c.r, &block, u"t", u"id = :id", rows, 1).text), " FROM t WHERE id = 8");
  // A refused key keeps its clause as written for the message and the
  // failed statement.
  const RPBlobStatement refused = rpBlobStatement(c.r, &block, u"t", u"id > :nosuch - 1", rows, 1);
  EXPECT_EQ(Ascii(refused.text), " FROM t WHERE id > :nosuch - 1");
  EXPECT_EQ(Ascii(refused.refusal), "Blob key clause names no column of the report: id > :nosuch - 1");
}

}  // namespace
