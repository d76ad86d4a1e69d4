/*
 * Compiles report definitions from source text, has the rpInfo functions fill raw byte records
 * from them, and checks those records field by field through layouts built from the published
 * field tables. Most tests share one fixture whose definition holds an object of nearly each kind;
 * it is compiled anew for every test, so a test may alter it. Records start as 0xFF bytes, which
 * makes a zero field proof that the function wrote it. Whole records also go through a Dump, which
 * hands them to the Python reader and compares their bytes with golden files. Functions that need
 * the table or hand out blocks run between rpInfoBegin and rpInfoEnd, and what they return is read
 * before the end. The last tests cover the printed field tables and the list of function templates
 * with their aggregate scopes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/rpinfo_dump.h"
#include "engine/api/rpinfosession.h"
#include "base/containers/shlist.h"
#include "platform/user/controls/controls.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/rptreerecords.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/rprequest.h"

namespace {

using rpinfodump::Dump;
using rpinfodump::Layout;
using rpinfodump::Narrow;

// Each layout adds up the widths of its table's fields, so inserting or widening a field moves the
// offsets of all that follow it. Records and dumps keep a pointer to their layout, and the record
// test tells layouts apart by address, so these must stay single, long-lived objects.
const Layout kColumn("column", rpInfoColumnFields);
const Layout kText("text", rpInfoTextFields);
const Layout kCompute("compute", rpInfoComputeFields);
const Layout kBitmap("bitmap", rpInfoBitmapFields);
const Layout kBlob("tableblob", rpInfoBlobFields);
const Layout kInkpic("inkpic", rpInfoInkpicFields);
const Layout kRect("rectangle", rpInfoRectFields);
const Layout kRoundRect("roundrectangle", rpInfoRoundRectFields);
const Layout kLine("line", rpInfoLineFields);
const Layout kButton("button", rpInfoButtonFields);
const Layout kGroupBox("groupbox", rpInfoGroupBoxFields);
const Layout kReport("report", rpInfoReportFields);
const Layout kCrosstab("crosstab", rpInfoCrosstabFields);

using Fill = void (*)(RPInfoSession*, const RPObjectDef*, std::uint8_t*);

// Offsets in the column record only. An unknown name adds a test failure and returns 0, so a
// misspelt field shows up as that failure and not just as a wrong comparison.
std::uint32_t Off(std::string_view name) { return kColumn.Off(name); }

// A record of a layout (the column record unless another is named).
struct Record : rpinfodump::Record {
  // Makes the column layout the default; the base fills the bytes with 0xFF, so a function that
  // returned without clearing the record would fail the Zero checks.
  Record() : rpinfodump::Record(kColumn) {}
  explicit Record(const Layout& l) : rpinfodump::Record(l) {}
};

// Shared by the five column objects. The texts expected later, such as x \"10\" and width \"200\"
// for list, come from here, so a change of these values changes those checks and the golden bytes.
const std::u16string kPlace = u"band=detail x=\"10\" y=\"4\" height=\"60\" width=\"200\" ";

// Holds one compiled definition and the ways to reach it: by object for the record functions, and
// by property path for the Describe answers that the records are compared with.
class InfoColumn : public CompileTest {
 protected:
  // The attributes left out matter as much as those written: list has only the maxwidth of its
  // tooltip, box has no brush, alone has no arguments and linked has no appended html, and tests
  // expect null or zero there. A new attribute on an existing object can break such a check and
  // alters the golden bytes.
  void SetUp() override {
    CompileTest::SetUp();
    // The id of a column object is the place of its data column in the table, counted from 1. The
    // table blob and the ink picture both have id=6, the blob column f, which is why their records
    // later give the database name t.f.
    report = std::make_unique<Compiled>(Def(
        u"table(column=(type=char(20) name=a dbname=\"a\") column=(type=char(20) name=b dbname=\"b\") "
        u"column=(type=char(20) name=c dbname=\"c\") column=(type=char(20) name=d dbname=\"d\") "
        u"column=(type=char(20) name=e dbname=\"e\") column=(type=blob name=f dbname=\"t.f\") "
        u"retrieve=\"select a, b, c, d, e from t\")\n"
        u"column(" + kPlace + u"id=1 name=list ddlb.limit=5 tabsequence=10 font.face=\"Arial\" font.height=\"-9\" "
        u"background.mode=\"2\" background.color=\"255\" tooltip.maxwidth=\"80\" moveable=1 accelerator=\"q\")\n"
        u"column(" + kPlace + u"id=2 name=edited edit.format=\"[general]\" edit.focusrectangle=no tabsequence=20 "
        u"criteria.required=yes)\n"
        u"column(" + kPlace + u"id=3 name=third tabsequence=0)\n"
        u"column(" + kPlace + u"id=4 name=ink inkedit.inkmode=2 inkedit.focusrectangle=yes)\n"
        u"column(" + kPlace + u"id=5 name=pick ddrp.name=d_list ddrp.displaycolumn=shown ddrp.datacolumn=\"code\" "
        u"ddrp.lines=7 ddrp.percentwidth=150)\n"
        u"text(band=header x=\"1\" y=\"1\" height=\"10\" width=\"50\" text=\"Hi\" name=t "
        u"tooltip.maxwidth=\"90\" font.face=\"Tahoma\" resizeable=1 accessiblename=\"greeting\")\n"
        u"compute(band=detail x=\"1\" y=\"1\" height=\"10\" width=\"50\" format=\"[general]\" "
        u"expression=\"dec('1.25')\" name=total crosstab.repeat=yes)\n"
        u"compute(band=detail x=\"1\" y=\"1\" height=\"10\" width=\"50\" expression=\"a + b\" name=words)\n"
        u"bitmap(band=detail filename=\"pic.bmp\" x=\"1\" y=\"2\" height=\"30\" width=\"40\" name=pic "
        u"html.appendedhtml=\"<b>\" invert=\"1\" tooltip.tip=\"look\" moveable=1)\n"
        u"bitmap(band=detail filename=\"link.bmp\" x=\"1\" y=\"2\" height=\"30\" width=\"40\" name=linked "
        u"html.link=\"page.htm\" html.linktarget=\"_top\")\n"
        u"rectangle(band=detail x=\"10\" y=\"10\" width=\"100\" height=\"5\" name=box background.mode=\"1\" "
        u"background.color=\"65280\" pen.style=\"2\")\n"
        u"ellipse(band=detail x=\"1\" y=\"1\" width=\"8\" height=\"9\" name=oval brush.color=\"255\" "
        u"brush.hatch=\"6\" pen.width=\"3\")\n"
        u"roundrectangle(band=detail x=\"1\" y=\"2\" width=\"30\" height=\"40\" name=rr ellipseheight=\"7\" "
        u"ellipsewidth=\"4\" hidesnaked=1)\n"
        u"line(band=detail x1=\"1\" y1=\"1\" x2=\"9\" y2=\"8\" name=rule pen.color=\"128\" slideleft=yes)\n"
        u"button(band=header x=\"0\" y=\"0\" height=\"10\" width=\"20\" text=\"Go\" action=\"13\" name=go "
        u"vtextalign=\"1\" font.face=\"Arial\")\n"
        u"groupbox(band=detail x=\"1\" y=\"1\" height=\"10\" width=\"40\" text=\"Frame\" name=frame "
        u"accessiblename=\"outline\")\n"
        u"report(band=detail dataobject=\"d_lines\" x=\"1\" y=\"20\" height=\"30\" width=\"40\" name=lines "
        u"nest_arguments=((\"a\"),(\"b\"),(\"c + d\")) newpage=yes criteria=\"a = 1\")\n"
        u"report(band=detail dataobject=\"d_other\" x=\"1\" y=\"20\" height=\"30\" width=\"40\" name=alone)\n"
        u"tableblob(band=detail id=6 x=\"1\" y=\"2\" height=\"30\" width=\"40\" table=\"t\" keyclause=\"k\" "
        u"clientname=\"n\" oleclass=\"Word.Document\" name=photo)\n"
        u"inkpic(band=detail id=6 x=\"1\" y=\"2\" height=\"30\" width=\"40\" table=\"t\" keyclause=\"k\" "
        u"backimage=\"b.png\" name=sketch)\n"
        u"crosstab(band=foreground columns=\"a\")\n"));
    ASSERT_TRUE(*report) << Narrow(report->error.c_str());
    // Runs before any lookup by name; Object searches the prepared report.
    report->r->report->Prepare();
  }
  // Finds the definition behind a name, or null where the report has no such object, so callers
  // check the result or pass it to a function that accepts null. The crosstab is taken as the
  // foreground's first object, so another foreground object placed ahead of it in the definition
  // would be returned in its stead.
  RPObjectDef* Object(const char16_t* name) {
    // The crosstab has no name: it is the foreground's object.
    if (std::u16string(name) == u"crosstab") return report->r->foreground ? report->r->foreground->firstObject : nullptr;
    RPGob* g = report->r->report->FindObjectByName(name);
    return g ? g->definition : nullptr;
  }
  // Fills a column record without a session, which is enough for a column. A missing name is
  // reported but does not stop the test; the fill then gets a null definition and leaves zeros.
  Record Of(const char16_t* name) {
    Record rec;
    RPObjectDef* d = Object(name);
    EXPECT_NE(d, nullptr) << Narrow(name);
    rpInfoColumn(nullptr, d, rec.bytes.data());
    return rec;
  }
  // Takes a path such as \"lines.trail_footer\". The answer is allocated in the report's storage,
  // so it is copied to a narrow string first and then released to that same storage.
  std::string Describe(const char16_t* path) {
    char16_t* answer = Get_Describe(report->r, path);
    const std::string out = Narrow(answer);
    kvstg_fee(report->r->storage, answer);
    return out;
  }
  // Created in SetUp because it is built from the source text. The addresses in the records point
  // into this definition, so it has to outlive them.
  std::unique_ptr<Compiled> report;
};

// Compares addresses as well as texts: a text field must hold the very pointer that the definition
// stores, which means the record is readable only as long as the definition lives.
TEST_F(InfoColumn, TextsAreTheDefinitionsOwnAndNumbersAsStored) {
  const Record r = Of(u"list");
  const auto* d = static_cast<const RPColumnDef*>(Object(u"list"));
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
  // The source has the text \"q\"; the record has the character's code in 16 bits.
  EXPECT_EQ(r.U16("accelerator"), u'q');
  EXPECT_EQ(r.Value("row_in_detail"), 1u);
  EXPECT_EQ(r.Value("moveable"), 1u);
  EXPECT_EQ(r.Value("resizeable"), 0u);
  // The edit style sits in the low byte of the field, so the upper bits are masked off before the
  // comparison.
  EXPECT_EQ(r.Value("editstyle") & 0xFF, RP_EDIT_DDLB);
  EXPECT_EQ(r.U16("limit"), 5);
  // The other styles' fields stay zero for a drop-down list box.
  EXPECT_TRUE(r.Zero(Off("ddrp.name"), Off("protect")));
  // These two lie outside the range tested above, so they are checked by name.
  EXPECT_EQ(r.U16("ddrp.percentwidth"), 0);
  EXPECT_EQ(r.U16("ddrp.lines"), 0);
  EXPECT_EQ(r.Value("focusrectangle"), 0u);
  EXPECT_TRUE(r.Zero(Off("ink.color"), Off("inkedit.factoid")));
  // Zero takes a half-open range: it begins just past the two bytes of inkmode and stops before
  // zoom, so it covers exactly the unnamed bytes between them.
  EXPECT_TRUE(r.Zero(Off("inkedit.inkmode") + 2, Off("inkedit.zoom")));  // the gap
}

TEST_F(InfoColumn, EditStylesFillTheirOwnFields) {
  // edited writes edit.focusrectangle=no and ink writes inkedit.focusrectangle=yes; both styles
  // report through the one field focusrectangle, giving 0 here and 1 below.
  const Record edit = Of(u"edited");
  EXPECT_EQ(edit.Text("edit.format"), "[general]");
  EXPECT_EQ(edit.Value("focusrectangle"), 0u);
  // Read as a single byte and compared whole, so any other flag bit set in it would fail as well.
  EXPECT_EQ(edit.Get("flags", 1), RP_INFO_COLUMN_CRITERIA_REQUIRED);

  // A column out of the tab order keeps its mark; a stored tab sequence
  // of 0 gives the id times 10.
  EXPECT_EQ(Of(u"third").U16("tabsequence"), RP_COLUMN_NO_TAB);
  // The source's tabsequence=0 was compiled to the no-tab mark, so the stored 0 is written
  // straight into the definition. Object third has id 3, hence 3 * 10 = 30 in the next record.
  static_cast<RPColumnDef*>(Object(u"third"))->tabSequence = 0;
  EXPECT_EQ(Of(u"third").U16("tabsequence"), 30);

  // The mode is given but no ink attributes, so the block from ink.color up to inkedit.factoid
  // must be zero although the style is inkedit.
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

// A wrong kind and a null object both give a fully cleared record, so a caller cannot tell them
// apart from the bytes. A null buffer is accepted too and makes the call do nothing.
TEST_F(InfoColumn, AnotherKindLeavesTheRecordZero) {
  Record r;
  rpInfoColumn(nullptr, Object(u"t"), r.bytes.data());
  EXPECT_TRUE(r.Zero(0, RP_INFO_COLUMN_SIZE));
  Record none;
  rpInfoColumn(nullptr, nullptr, none.bytes.data());
  EXPECT_TRUE(none.Zero(0, RP_INFO_COLUMN_SIZE));
  rpInfoColumn(nullptr, Object(u"list"), nullptr);  // nothing to fill
}


// Every object record of the fixture, its text fields compared with the
// definition's Describe answers.
TEST_F(InfoColumn, RecordsUnpackWithThePublishedOffsets) {
  // One row per record function, not per layout: rectangle and ellipse share the kRect layout but
  // have their own functions, so the dump holds two tables named rectangle.
  struct Table {
    const Layout& layout;
    Fill fill;
    std::vector<const char16_t*> objects;
  } tables[] = {
      {kColumn, rpInfoColumn, {u"list", u"edited", u"third", u"ink", u"pick"}},
      {kText, rpInfoText, {u"t"}},
      {kCompute, rpInfoCompute, {u"total", u"words"}},
      {kBitmap, rpInfoBitmap, {u"pic", u"linked"}},
      {kBlob, rpInfoBlob, {u"photo"}},
      {kInkpic, rpInfoInkpic, {u"sketch"}},
      {kRect, rpInfoRect, {u"box"}},
      {kRect, rpInfoOval, {u"oval"}},
      {kRoundRect, rpInfoRoundRect, {u"rr"}},
      {kLine, rpInfoLine, {u"rule"}},
      {kButton, rpInfoButton, {u"go"}},
      {kGroupBox, rpInfoGroupBox, {u"frame"}},
      {kReport, rpInfoReport, {u"alone"}},
      {kCrosstab, rpInfoCrosstab, {u"crosstab"}},
  };
  RPInfoSession session;  // the table blob's column name comes from its definition
  // Comes before the fills, since the blob and ink picture functions look up the column's database
  // name through the session. The column, text and drawing functions get the same session only to
  // keep one signature.
  rpInfoBegin(report->r, &session);
  Dump dump;
  for (const Table& table : tables) {
    dump.Table(table.layout);
    for (const char16_t* object : table.objects) {
      Record rec(table.layout);
      RPObjectDef* d = Object(object);
      ASSERT_NE(d, nullptr) << Narrow(object);
      // Clearing by hand gives the crosstab stable golden bytes; otherwise the 0xFF start values
      // would show in each field that its function leaves alone.
      std::fill(rec.bytes.begin(), rec.bytes.end(), 0);  // the crosstab record is not cleared by its function
      table.fill(&session, d, rec.bytes.data());
      // Declared outside the lambda because the lambda returns a pointer into it. Each call
      // overwrites the last answer, which works because Add copies an answer before it asks for
      // the next.
      std::string answer;
      auto describe = [&](const Layout::Field& f) -> const char* {
        if (!d->name) return nullptr;  // the crosstab has no name to describe it by
        // The path is the object's name, a dot and the field's name, so a field name in the table
        // must also be a property that Describe understands.
        answer = Describe((std::u16string(object) + u"." + std::u16string(f.name.begin(), f.name.end())).c_str());
        return answer.c_str();
      };
      // Only column records carry an id to compare. The Describe answer is put into the JSON
      // without quotes, so it has to be a plain number.
      const std::string id = &table.layout == &kColumn
                                 ? ", \"numbers\": {\"id\": " + Describe((std::u16string(object) + u".id").c_str()) + "}"
                                 : "";
      // The two named fields address arrays, not texts. Without the list Add would read the memory
      // behind them as UTF-16 characters; they still get an id when they are not null.
      dump.Add(Narrow(object), rec, describe, id, {"nest_arguments", "sourcenames"});
    }
  }
  // Add has already copied the texts and replaced the addresses with ids, so Check works without
  // the session.
  rpInfoEnd(&session);
  dump.Check("inforecords", "records.hex");
}

// The region, data-column, table and report records of one definition.
TEST_F(InfoColumn, ReportRecordsUnpackWithThePublishedOffsets) {
  // A definition of its own, as the fixture's has no groups, no data and no update table. Its
  // numbers come back in the dumps below: timer interval 30, left margin 12, units 1 and three
  // table columns.
  Compiled whole(Def(
      u"rowpane(units=1 timer_interval=30 print.documentname=\"Orders\" print.margin.left=12 color=255)\n"
      u"header(height=11) header[2](height=12) detail(height=20) summary(height=7) footer(height=8)\n"
      u"table(column=(type=char(10) name=a dbname=\"t.a\" key=yes) column=(type=number name=n dbname=\"t.n\") "
      u"column=(type=date name=d dbname=\"t.d\") retrieve=\"select a, n, d from t where n > :m\" update=\"t\" "
      u"sort=\"a A\" filter=\"n > 0\" arguments=((\"m\", number)))\n"
      u"group(level=1 by=(\"a\") header.height=5 trailer.height=6 sort=\"n D\" newpage=yes)\n"
      u"data(\"x\", 1, 2026-01-02, null, 2, null)\n"
      u"htmltable(border=\"2\" stylesheet=\"td\")\n"));
  ASSERT_TRUE(whole) << Narrow(whole.error.c_str());
  const Layout region("region", rpInfoRegionFields), column("datacolumn", rpInfoDataColumnFields),
      table("table", rpInfoTableFields), rowpane("rowpane", rpInfoRowpaneFields), tree("tree", rpInfoTreeFields),
      treeLevel("treelevel", rpInfoTreeLevelFields);
  // A tree of two levels, as the tree statement stores it.
  RPTreeLevel levels[2] = {};
  // The levels form a doubly linked list; the level records are later walked through their own
  // next addresses, so both links and the first and last pointers must agree with levelCount.
  levels[0].next = &levels[1];
  levels[1].previous = &levels[0];
  RPTreeAttrs attrs{};
  attrs.type = 1;
  attrs.levelCount = 2;
  attrs.indent = 64;
  attrs.defaultExpandToLevel = 1;
  attrs.firstLevel = &levels[0];
  attrs.lastLevel = &levels[1];
  // The tree is attached only while rpInfoBegin runs, which builds the session's tree record from
  // it.
  whole->tree = &attrs;
  RPInfoSession s;
  rpInfoBegin(whole.r, &s);
  // Detached at once because levels and attrs are locals declared after whole: they are destroyed
  // before it, and its destructor would otherwise find a pointer to dead objects.
  whole->tree = nullptr;
  Dump dump;
  dump.Table(region);
  Record rec(region);
  // One buffer serves the whole walk, and a zero result ends it. Add takes the record by value and
  // writes its ids into that copy, so rec still holds the real addresses when it is passed to
  // rpInfoRegionNext.
  for (std::int32_t ok = rpInfoRegionFirst(&s, rec.bytes.data()), n = 1; ok;
       ok = rpInfoRegionNext(&s, rec.bytes.data()), ++n) {
    // The expected kind is read from the record itself, so here the Python side is checked for
    // finding the same number at the same offset; the golden bytes hold the value itself.
    dump.Add("region" + std::to_string(n), rec, nullptr,
             ", \"numbers\": {\"kind\": " + std::to_string(rec.U16("kind")) + "}",
             {"firstobject", "groupcolumns", "sort"});
  }
  dump.Table(column);
  Record c(column);
  // The record names itself: its name text and column number are taken from the bytes just filled,
  // once for each of the columns a, n and d.
  for (std::int32_t ok = rpInfoGetFirstColumn(&s, c.bytes.data()); ok; ok = rpInfoGetNextColumn(&s, c.bytes.data()))
    dump.Add(c.Text("name"), c, nullptr, ", \"numbers\": {\"column\": " + std::to_string(c.U16("column")) + "}");
  dump.Table(table);
  Record t(table);
  rpInfoTable(&s, t.bytes.data());
  // Only filter has an answer to compare; the null returned for the other fields leaves them out
  // of the describe part. The columncount of 3 is that of the table statement above.
  dump.Add("table", t, [&](const Layout::Field& f) { return f.name == "filter" ? "n > 0" : nullptr; },
           ", \"numbers\": {\"columncount\": 3, \"sourcekind\": 2}",
           {"sort", "arguments", "crosstabdata", "method.insert", "method.delete", "method.update"});
  dump.Table(rowpane);
  Record r(rowpane);
  rpInfoRowpane(&s, r.bytes.data());
  // The chars members are texts stored inside the record and not behind an address, so they are
  // passed separately. camera.distance and print.printername are not written in the definition:
  // the expected 500 and the empty text are what the record holds without them.
  dump.Add("rowpane", r, nullptr,
           ", \"numbers\": {\"timer_interval\": 30, \"units\": 1, \"print.margin.left\": 12, "
           "\"camera.distance\": 500}, \"chars\": {\"print.documentname\": \"Orders\", \"print.printername\": \"\"}",
           {"picture.handle", "export.templates", "import.xml.templates", "richtext.computefields",
            "richtext.columnfields"});
  // Copied to a local because the assertion takes its arguments by reference, and a reference to a
  // member of a packed structure may be misaligned.
  std::uint8_t* const treeRecord = s.tree;  // the session is packed
  ASSERT_NE(treeRecord, nullptr);
  dump.Table(tree);
  Record tr(tree);
  std::copy(treeRecord, treeRecord + tree.size, tr.bytes.begin());
  // The attributes stored 1 for the level to expand to, while the record is expected to say 2;
  // levels and indent are the stored 2 and 64 unchanged.
  dump.Add("tree", tr, nullptr, ", \"numbers\": {\"levels\": 2, \"indent\": 64, \"defaultexpandtolevel\": 2}",
           {"firstlevel", "lastlevel"});
  dump.Table(treeLevel);
  // The address is fetched byte by byte with Get, since a packed record gives no alignment for it.
  // The level records are read while the session is still open.
  auto* level = reinterpret_cast<const std::uint8_t*>(tr.Get("firstlevel", RP_INFO_POINTER));
  for (int n = 1; level; ++n) {
    Record lv(treeLevel);
    std::copy(level, level + treeLevel.size, lv.bytes.begin());
    // Taken from the local copy before the loop goes on; the null next of the second level ends
    // the walk, so the dump holds level1 and level2.
    level = reinterpret_cast<const std::uint8_t*>(lv.Get("next", RP_INFO_POINTER));
    dump.Add("level" + std::to_string(n), lv, nullptr, "", {"next", "previous"});
  }
  rpInfoEnd(&s);
  dump.Check("inforeport", "report_records.hex");
}

TEST_F(InfoColumn, TextAndComputedFieldRecords) {
  // The functions for texts and computed fields run here without a session, so they depend on
  // nothing but the object.
  Record text(kText);
  rpInfoText(nullptr, Object(u"t"), text.bytes.data());
  EXPECT_EQ(text.Text("text"), "Hi");
  EXPECT_EQ(text.Text("font.face"), "Tahoma");
  EXPECT_EQ(text.Text("accessiblename"), "greeting");
  EXPECT_EQ(text.Value("resizeable"), 1u);
  // Only maxwidth of the tooltip: the eighth field, the other twelve null.
  for (const Layout::Field& f : kText.fields) {
    if (f.name.rfind("tooltip.", 0) != 0) continue;
    // An equivalence, not two separate checks: maxwidth must be set and any other tooltip field
    // must be null.
    EXPECT_EQ(text.Get(f.name, f.width) != 0, f.name == "tooltip.maxwidth") << f.name;
  }
  // Seven pointer-sized fields lie between the two starts, 56 bytes with eight-byte pointers and
  // 28 with four-byte ones.
  EXPECT_EQ(kText.Off("tooltip.maxwidth") - kText.Off("tooltip.enabled"), 7 * RP_INFO_POINTER);

  Record total(kCompute), words(kCompute);
  rpInfoCompute(nullptr, Object(u"total"), total.bytes.data());
  rpInfoCompute(nullptr, Object(u"words"), words.bytes.data());
  EXPECT_EQ(total.Text("expression"), "dec('1.25')");
  EXPECT_EQ(total.U16("resulttype"), 10);  // a decimal expression
  EXPECT_EQ(words.U16("resulttype"), 1);   // a text expression
  // Only total writes crosstab.repeat=yes. The check asks for a nonzero value, not for a
  // particular one.
  EXPECT_NE(total.Value("crosstab.repeat"), 0u);
  EXPECT_EQ(words.Value("crosstab.repeat"), 0u);

  // Each function leaves the record zero for an object of another kind.
  struct Wrong {
    const Layout& layout;
    void (*fill)(RPInfoSession*, const RPObjectDef*, std::uint8_t*);
    const char16_t* object;
  } wrong[] = {{kText, rpInfoText, u"list"}, {kCompute, rpInfoCompute, u"t"}, {kColumn, rpInfoColumn, u"total"}};
  // The record is filled with 0xFF anew for each pair, so a zero record shows that the function
  // clears first and tests the kind before it copies anything.
  for (const Wrong& w : wrong) {
    Record r(w.layout);
    w.fill(nullptr, Object(w.object), r.bytes.data());
    EXPECT_TRUE(r.Zero(0, w.layout.size)) << w.layout.name << " of " << Narrow(w.object);
  }
}

// Each object record from the fixture's objects: the fields their
// attributes give, zero where an attribute is missing.
TEST_F(InfoColumn, ObjectRecordsFillWhatTheObjectHas) {
  // Returns the record by value with its addresses still pointing into the definition. The session
  // is null unless given; only the blob, ink picture and nested report calls below pass one.
  auto fill = [&](const Layout& layout, Fill f, const char16_t* object, RPInfoSession* session = nullptr) {
    Record rec(layout);
    f(session, Object(object), rec.bytes.data());
    return rec;
  };
  // A bitmap without html settings: the link block zero, the appended
  // html still there.
  const Record pic = fill(kBitmap, rpInfoBitmap, u"pic");
  EXPECT_EQ(pic.Text("filename"), "pic.bmp");
  EXPECT_EQ(pic.Text("tooltip.tip"), "look");
  EXPECT_TRUE(pic.Zero(kBitmap.Off("html.link"), kBitmap.Off("html.appendedhtml")));
  EXPECT_EQ(pic.Text("html.appendedhtml"), "<b>");
  EXPECT_EQ(pic.Value("moveable"), 1u);
  EXPECT_EQ(pic.Value("resizeable"), 0u);
  // The opposite case to pic: link settings but no appended html, so the one may be set without
  // the other.
  const Record linked = fill(kBitmap, rpInfoBitmap, u"linked");
  EXPECT_EQ(linked.Text("html.link"), "page.htm");
  EXPECT_EQ(linked.Text("html.linktarget"), "_top");
  EXPECT_EQ(linked.Get("html.appendedhtml", RP_INFO_POINTER), 0u);

  // A rectangle without brush: null colour and hatch, its background filled.
  const Record box = fill(kRect, rpInfoRect, u"box");
  EXPECT_EQ(box.Get("brush.color", RP_INFO_POINTER), 0u);
  EXPECT_EQ(box.Get("brush.hatch", RP_INFO_POINTER), 0u);
  EXPECT_EQ(box.Text("background.mode"), "1");
  EXPECT_EQ(box.Text("background.color"), "65280");
  EXPECT_EQ(box.Text("pen.style"), "2");
  EXPECT_EQ(box.Text("width"), "100");
  // The ellipse is read with the rectangle's layout, as both functions write the same fields.
  const Record oval = fill(kRect, rpInfoOval, u"oval");
  EXPECT_EQ(oval.Text("brush.color"), "255");
  EXPECT_EQ(oval.Text("brush.hatch"), "6");
  EXPECT_EQ(oval.Text("pen.width"), "3");
  const Record rr = fill(kRoundRect, rpInfoRoundRect, u"rr");
  EXPECT_EQ(rr.Text("ellipsewidth"), "4");
  EXPECT_EQ(rr.Text("ellipseheight"), "7");
  EXPECT_EQ(rr.Value("hidesnaked"), 1u);
  // A lookup by the empty name gives the first unnamed field of the layout, because Off returns
  // the first match.
  EXPECT_EQ(rr.Value(""), 0u);  // the unused word before it
  const Record rule = fill(kLine, rpInfoLine, u"rule");
  EXPECT_EQ(rule.Text("y2"), "8");
  EXPECT_EQ(rule.Text("pen.color"), "128");
  EXPECT_EQ(rule.Value("slideleft"), 1u);

  const Record go = fill(kButton, rpInfoButton, u"go");
  EXPECT_EQ(go.Text("text"), "Go");
  EXPECT_EQ(go.Text("action"), "13");
  EXPECT_EQ(go.Text("vtextalign"), "1");
  EXPECT_EQ(go.Text("font.face"), "Arial");
  EXPECT_EQ(go.Value("enabled"), 1u);  // a button is enabled unless it says otherwise
  EXPECT_EQ(go.Value("defaultpicture"), 0u);
  EXPECT_EQ(go.Value("originalsize"), 0u);
  EXPECT_EQ(go.Value("moveable"), 0u);
  const Record frame = fill(kGroupBox, rpInfoGroupBox, u"frame");
  EXPECT_EQ(frame.Text("text"), "Frame");
  EXPECT_EQ(frame.Text("accessiblename"), "outline");
  EXPECT_EQ(frame.Value("righttoleft"), 0u);

  // The table blob and the ink picture name their data column by its
  // database name, from the session's definition.
  RPInfoSession session;
  // Stays open down to the crosstab checks: the argument block read below is owned by the session.
  rpInfoBegin(report->r, &session);
  const Record blob = fill(kBlob, rpInfoBlob, u"photo", &session);
  EXPECT_EQ(blob.Text("dbname"), "t.f");
  EXPECT_EQ(blob.Text("table"), "t");
  EXPECT_EQ(blob.Text("keyclause"), "k");
  // The same object filled without a session has a null dbname, so a caller that needs the
  // database name must have begun one.
  EXPECT_EQ(fill(kBlob, rpInfoBlob, u"photo").Get("dbname", RP_INFO_POINTER), 0u);  // no session: no table
  const Record sketch = fill(kInkpic, rpInfoInkpic, u"sketch", &session);
  EXPECT_EQ(sketch.Text("dbname"), "t.f");
  EXPECT_EQ(sketch.Text("backimage"), "b.png");
  EXPECT_EQ(sketch.U16("row_in_detail"), 1);

  // A nested report with three arguments: a session block of the count and
  // three packed text addresses; without arguments none.
  const std::int32_t blocks = shlist_get_count(session.blocks);
  // The block starts with a two-byte count, followed by the addresses without padding.
  const Record lines = fill(kReport, rpInfoReport, u"lines", &session);
  EXPECT_EQ(lines.Text("dataobject"), "d_lines");
  EXPECT_EQ(lines.Text("criteria"), "a = 1");
  EXPECT_EQ(lines.Value("newpage"), 1u);
  // The definition does not write trail_footer, so the expected value is derived from the Describe
  // answer and not from a number fixed here.
  EXPECT_EQ(lines.Value("trail_footer"), Describe(u"lines.trail_footer") == "yes" ? 1u : 0u);
  const auto* args =
      reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(lines.Get("nest_arguments", RP_INFO_POINTER)));
  ASSERT_NE(args, nullptr);
  // The count is put together low byte first: bytes 3 and 0 give 3.
  EXPECT_EQ(args[0] | args[1] << 8, 3);
  std::string texts;
  for (int i = 0; i < 3; ++i) {
    std::uintptr_t p = 0;
    // Copied with memcpy because the addresses start two bytes into the block: with eight-byte
    // pointers they are at 2, 10 and 18, none of them a multiple of eight, so a direct load could
    // be misaligned.
    std::memcpy(&p, args + 2 + i * RP_INFO_POINTER, RP_INFO_POINTER);
    texts += Narrow(reinterpret_cast<const char16_t*>(p)) + ";";
  }
  EXPECT_EQ(texts, "a;b;c + d;");
  // One block holds the count and all three addresses, so the session's list grows by one and not
  // by three.
  EXPECT_EQ(shlist_get_count(session.blocks), blocks + 1);  // freed by rpInfoEnd
  EXPECT_EQ(fill(kReport, rpInfoReport, u"alone", &session).Get("nest_arguments", RP_INFO_POINTER), 0u);

  // The crosstab record is not cleared: a 0xFF record over a crosstab with
  // only its columns keeps every byte but the columns and two flag bits.
  Record xt(kCrosstab);
  rpInfoCrosstab(&session, Object(u"crosstab"), xt.bytes.data());
  EXPECT_EQ(xt.Text("columns"), "a");
  for (std::uint32_t i = 0; i < kCrosstab.size; ++i) {
    // The bytes ahead of rows are skipped, since the address of columns was written there and was
    // checked as text above.
    if (i < kCrosstab.Off("rows")) continue;
    if (i == kCrosstab.Off("flags")) {
      // 0xFF with its two highest bits cleared is 0x3F. The function writes just those two bits
      // and keeps the other six, so a caller that wants zeros there has to clear the record
      // itself.
      EXPECT_EQ(xt.bytes[i], 0x3F);  // not crosstab only, not changed
    } else {
      EXPECT_EQ(xt.bytes[i], 0xFF) << i;
    }
  }
  // A crosstab that a Modify changed says so.
  auto* changed = static_cast<RPCrosstabDef*>(Object(u"crosstab"));
  // Set directly in the definition instead of through a Modify call; the same object then gives a
  // record that differs from the former only in the changed bit.
  changed->changed = 1;
  Record marked(kCrosstab);
  rpInfoCrosstab(&session, changed, marked.bytes.data());
  EXPECT_EQ(marked.bytes[kCrosstab.Off("flags")], 0x3F | RP_INFO_CROSSTAB_CHANGED);
  changed->changed = 0;
  rpInfoEnd(&session);

  // Every function leaves its record zero for an object of another kind.
  struct Wrong {
    // The pairs are close kinds on purpose of contrast: an ellipse for the rectangle function, a
    // rectangle for the ellipse function, an ink picture for the blob function. A shared layout
    // does not make the objects interchangeable.
    const Layout& layout;
    Fill fill;
    const char16_t* object;
  } wrong[] = {{kBitmap, rpInfoBitmap, u"box"},     {kBlob, rpInfoBlob, u"sketch"},   {kInkpic, rpInfoInkpic, u"photo"},
               {kRect, rpInfoRect, u"oval"},        {kRect, rpInfoOval, u"box"},       {kRoundRect, rpInfoRoundRect, u"box"},
               {kLine, rpInfoLine, u"rr"},          {kButton, rpInfoButton, u"t"},     {kGroupBox, rpInfoGroupBox, u"go"},
               {kReport, rpInfoReport, u"frame"}};
  for (const Wrong& w : wrong) {
    Record r(w.layout);
    w.fill(nullptr, Object(w.object), r.bytes.data());
    EXPECT_TRUE(r.Zero(0, w.layout.size)) << w.layout.name << " of " << Narrow(w.object);
  }
  // The exception to the rule above: for another kind the crosstab function returns without
  // touching the record, so all bytes stay 0xFF.
  Record untouched(kCrosstab);
  rpInfoCrosstab(nullptr, Object(u"box"), untouched.bytes.data());
  EXPECT_EQ(untouched.bytes, std::vector<std::uint8_t>(kCrosstab.size, 0xFF));
}

// The graph record: the definition's own texts at the published offsets,
// the result types of the three lists, a legend display without settings
// left null; a record of another kind stays zero.
TEST_F(InfoColumn, AGraphRecordHoldsItsTextsDisplaysAxesAndResultTypes) {
  const Layout graph("graph", rpInfoGraphFields);
  // The sum of the field widths must equal the published constant, so a field added to the table
  // without a change of the constant fails here.
  EXPECT_EQ(graph.size, RP_INFO_GRAPH_SIZE);
  // Each category expression with the result type expected for it: a character column gives 1, the
  // number from len gives 2 and a decimal gives 10.
  const struct {
    const char16_t* category;
    std::uint16_t type;
  } cases[] = {{u"a", 1}, {u"len(a)", 2}, {u"dec('1.5')", 10}};
  for (const auto& k : cases) {
    Compiled c(Def(u"table(column=(type=char(20) name=a dbname=\"a\") column=(type=number name=n dbname=\"n\"))\n"
                   u"graph(band=summary name=g x=\"1\" y=\"2\" height=\"30\" width=\"40\" graphtype=\"13\" "
                   u"title=\"T\" category=\"" + std::u16string(k.category) + u"\" values=\"sum(n for graph)\" "
                   u"range=-1 moveable=1 sizetodisplay=1 title.dispattr.font.face=\"Arial\" values.label=\"V\" "
                   u"category.labeldispattr.textcolor=\"255\" accessiblerole=7)\n"));
    ASSERT_TRUE(c) << Narrow(c.error.c_str());
    // As in the fixture, the report is prepared before the graph is looked up by name.
    c->report->Prepare();
    Record r(graph);
    rpInfoGraph(nullptr, c->report->FindObjectByName(u"g")->definition, r.bytes.data());
    // Compares addresses to pick the first case, which works because k is a reference to the array
    // element; a copy would not match. The golden file therefore holds only the record whose
    // category is a.
    if (&k == cases) {  // unpacked by the Python reader and kept as golden bytes
      Dump dump;
      dump.Table(graph);
      std::string answer;
      dump.Add("g", r, [&](const Layout::Field& f) -> const char* {
        // Only these fields are compared with Describe; for the others the lambda returns null and
        // Add leaves them out. The answer is kept in the string outside the lambda so that the
        // returned pointer stays valid.
        for (const char* described : {"graphtype", "title", "x", "title.dispattr.font.face", "values.label",
                                      "category.labeldispattr.textcolor", "values"})
          if (f.name == described) {
            char16_t* text = Get_Describe(c.r, (u"g." + std::u16string(f.name.begin(), f.name.end())).c_str());
            answer = Narrow(text);
            kvstg_fee(c.r->storage, text);
            return answer.c_str();
          }
        return nullptr;
      });
      dump.Check("infograph", "graph_records.hex");
    }
    EXPECT_EQ(r.Text("graphtype"), "13");
    EXPECT_EQ(r.Text("title"), "T");
    EXPECT_EQ(r.Text("x"), "1");
    EXPECT_EQ(r.Text("title.dispattr.font.face"), "Arial");
    EXPECT_EQ(r.Text("values.label"), "V");
    EXPECT_EQ(r.Text("category.labeldispattr.textcolor"), "255");
    EXPECT_EQ(r.Text("values"), "sum(n for graph)");
    // The definition says nothing about the legend's display, so everything from its font height
    // up to range is zero.
    EXPECT_TRUE(r.Zero(graph.Off("legend.dispattr.font.height"), graph.Off("range")));
    // The source's -1 is stored in 16 bits: 65536 - 1 = 65535, or 0xFFFF.
    EXPECT_EQ(r.U16("range"), 0xFFFF);
    EXPECT_EQ(r.Value("moveable"), 1u);
    EXPECT_EQ(r.Value("sizetodisplay"), 1u);
    EXPECT_EQ(r.Value("resizeable"), 0u);
    // No series is written in the definition, and its result type is still 1. The values type
    // below is 2 for the sum over the number column.
    EXPECT_EQ(r.U16("series.resulttype"), 1);
    EXPECT_EQ(r.U16("category.resulttype"), k.type) << Narrow(k.category);
    EXPECT_EQ(r.U16("values.resulttype"), 2);
    EXPECT_EQ(r.Value("accessiblerole"), 7u);
  }
  Record other(graph);
  rpInfoGraph(nullptr, Object(u"box"), other.bytes.data());
  EXPECT_TRUE(other.Zero(0, graph.size));
}

// Prints with a pointer width of 4 instead of RP_INFO_POINTER, so the offsets expected here are
// the same whatever the pointer size of the machine that runs the test.
TEST(InfoColumnTable, PrintsEveryFieldAtItsOffset) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  rpInfoPrintFields(out, rpInfoColumnFields, 4);
  // The stream must be closed before text and size are read, as open_memstream settles both on a
  // flush or close. The buffer then belongs to the caller and is freed once it has been copied.
  std::fclose(out);
  const std::string table(text, size);
  std::free(text);
  // The offsets follow from the widths: 349 + 2 = 351 for the gap, 351 + 2 = 353 for zoom. An
  // unnamed field is printed as a dash.
  EXPECT_NE(table.find("inkedit.inkmode 349 2 u16\n- 351 2 gap\ninkedit.zoom 353 2 u16\n"), std::string::npos);
  EXPECT_NE(table.find("editmask.ddcal_options 377 4 value\n"), std::string::npos);

  // The graph and OLE layouts end where their records do.
  for (const auto& [print, last] : std::initializer_list<std::pair<void (*)(std::FILE*), const char*>>{
           {[](std::FILE* f) { rpInfoPrintFields(f, rpInfoGraphFields, 4); }, "accessiblerole 1132 4 value\n"},
           {[](std::FILE* f) { rpInfoPrintFields(f, rpInfoOleFields, 4); }, "accessiblerole 174 4 value\n"}}) {
    char* lines = nullptr;
    std::size_t length = 0;
    std::FILE* f = open_memstream(&lines, &length);
    print(f);
    std::fclose(f);
    const std::string printed(lines, length);
    std::free(lines);
    // Compares the tail of the output with the expected line, so a field added after
    // accessiblerole fails. With four-byte pointers the records end at 1132 + 4 = 1136 and 174 + 4
    // = 178 bytes.
    EXPECT_EQ(printed.substr(printed.size() - std::strlen(last)), last);
  }
}

}  // namespace

namespace {

// Collects the templates through the list form of rpInfoFunctions, with no list box. The list
// lives in a storage context made for this call, so the texts are copied out before that context
// is ended.
std::vector<std::string> Functions(std::int32_t scope, std::int16_t* count) {
  kvstg_context* storage = kvstg_begin(0);
  shlist* list = shlist_new(storage, nullptr);
  rpInfoFunctions(storage, nullptr, scope, count, list);
  std::vector<std::string> out;
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) out.push_back(Narrow(static_cast<char16_t*>(e)));
  kvstg_end(storage);
  return out;
}

TEST(InfoFunctions, TemplatesTakeTheScopeOfTheirAggregates) {
  std::ifstream file(std::string(KV_API_TESTDATA) + "/functions_all.txt");
  std::vector<std::string> all;
  for (std::string line; std::getline(file, line);) all.push_back(line);
  // Also stops the test when the file could not be opened, since all is then empty. The indexes
  // used below count on these 125 lines.
  ASSERT_EQ(all.size(), 125u);
  // Scopes that name no group, page or crosstab, among them the values -4 and -99, leave the
  // templates exactly as the file has them.
  for (std::int32_t scope : {0, -1, -4, -99}) {
    std::int16_t count = 0;
    EXPECT_EQ(Functions(scope, &count), all) << scope;
    EXPECT_EQ(count, 125);
  }
  // A positive scope is a group number, so 2 gives \"for group 2\"; -2 and -3 stand for the page
  // and the crosstab.
  struct Case {
    std::int32_t scope;
    const char* sum;
  } cases[] = {{2, "sum( #x for group 2 )"}, {-2, "sum( #x for page )"}, {-3, "sum( #x for crosstab )"}};
  for (const Case& c : cases) {
    std::int16_t count = 0;
    const std::vector<std::string> texts = Functions(c.scope, &count);
    ASSERT_EQ(texts.size(), 125u);
    EXPECT_EQ(texts[114], c.sum);
    EXPECT_EQ(texts[0], "abs( x )");  // no aggregate: no scope
  }
  std::int16_t untouched = 7;
  // With neither a list box nor a list there is nowhere to put the templates, and the count is
  // left as it was instead of being set to 0.
  rpInfoFunctions(nullptr, nullptr, 1, &untouched, nullptr);
  EXPECT_EQ(untouched, 7);
}

class InfoFunctionsListBox : public CompileTest {};

TEST_F(InfoFunctionsListBox, EveryTemplateGoesToTheEndOfTheListBox) {
  // The class has to be registered before a window of it is made; that window is the parent that
  // the child list box needs.
  kvp::testing::register_test_class(u"kvinfoowner", kvp::testing::handler_proc);
  kvp::HWND parent = kvp::usr::create_window(0, u"kvinfoowner", u"", kvp::WS_OVERLAPPEDWINDOW, 0, 0, 300, 300,
                                             nullptr, nullptr, nullptr, nullptr);
  kvp::HWND box = kvp::usr::create_window(0, u"listbox", u"", kvp::WS_CHILD, 0, 0, 200, 200, parent, nullptr,
                                          nullptr, nullptr);
  ASSERT_NE(box, nullptr);
  // This entry takes index 0, so each template sits one place further down than in the list form:
  // number 114 is found at 115 and the last, 124, at 125.
  kvp::usr::send_message(box, kvp::LB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(u"kept first"));
  std::int16_t count = 0;
  rpInfoFunctions(nullptr, box, 3, &count, nullptr);
  // Counts the templates added, not the entries in the box: 125 here against 126 in the box, which
  // still holds the entry put there first.
  EXPECT_EQ(count, 125);
  EXPECT_EQ(kvp::usr::send_message(box, kvp::LB_GETCOUNT, 0, 0), 126);
  char16_t text[256] = {};
  kvp::usr::send_message(box, kvp::LB_GETTEXT, 115, reinterpret_cast<kvp::LPARAM>(text));
  EXPECT_EQ(Narrow(text), "sum( #x for group 3 )");
  kvp::usr::send_message(box, kvp::LB_GETTEXT, 125, reinterpret_cast<kvp::LPARAM>(text));
  EXPECT_EQ(Narrow(text), "year( d )");
  kvp::usr::destroy_window(parent);
}

}  // namespace
