// Column objects compiled, written, described and modified over the real
// expression engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/definition/objects/request_fixture.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/roundtrip_fixture.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpexpr.h"
#include "platform/ui/msgbox.h"

namespace {

std::string Ascii(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

struct Report : objtest::CompiledReport {
  explicit Report(const std::u16string& text) : CompiledReport(text, false) {}

  // The column object of a name, the report made ready first.
  RPColumnGob* Column(const char16_t* name) const {
    if (!r || !r->report) return nullptr;
    if (!r->report->nameTable) r->report->Prepare();
    RPGob* o = r->report->FindObjectByName(name);
    return o && o->definition && o->definition->kind == RP_GOB_COLUMN ? static_cast<RPColumnGob*>(o) : nullptr;
  }
  RPColumnDef* Def(const char16_t* name) const {
    RPColumnGob* g = Column(name);
    return g ? g->Def() : nullptr;
  }
};

using objtest::Req;

std::string Describe(RPColumnGob* g, RPInstance* r, const char16_t* path, std::int16_t column = -1) {
  Req q(r);
  return g->DescribeAttr(&q.req, path, column) == 0 ? Ascii(q.Answer()) : "!";
}

// Modify "path=value": 0 done.
std::int16_t Modify(RPColumnGob* g, RPInstance* r, const char16_t* path, const std::u16string& value,
                    std::int16_t column = -1) {
  Req q(r, u"=" + value);
  return g->ModifyAttr(&q.req, path, column);
}

constexpr char16_t kTable[] =
    u"table(column=(type=long name=id dbname=\"t.id\" key=yes) column=(type=char(20) name=city dbname=\"t.city\")"
    u" column=(type=decimal(2) name=amount dbname=\"t.amount\") column=(type=char(1) name=flag dbname=\"t.flag\"))\n";

std::u16string Column(const std::u16string& attrs) { return u"column(" + attrs + u")\n"; }
constexpr char16_t kPlace[] = u"band=detail x=\"10\" y=\"4\" height=\"60\" width=\"200\" ";

std::u16string WithTable(const std::u16string& statements) { return u"release 12;\n" + std::u16string(kTable) + statements; }

class Columns : public ::testing::Test {
 protected:
  void SetUp() override { kvp::usr::clear_message_box_log(); }
};

// ---------------------------------------------------------------- parse

TEST_F(Columns, KeywordTableIsSearchable) {
  EXPECT_TRUE(rpKeywordTableIsSorted(rpColumnKeywords, RP_COLUMN_KEYWORD_COUNT));
  EXPECT_EQ(rpKeywordSearch(u"ACCENT", rpColumnKeywords, RP_COLUMN_KEYWORD_COUNT),
            rpKeywordSearch(u"border", rpColumnKeywords, RP_COLUMN_KEYWORD_COUNT));
}

TEST_F(Columns, ColumnNumberIsCheckedOnceTheTableIsRead) {
  const std::u16string place = kPlace;
  struct Case {
    std::u16string text;
    bool compiles;
  } cases[] = {
      {WithTable(Column(place + u"id=1")), true},
      {WithTable(Column(place + u"id=4")), true},
      {WithTable(Column(place + u"id=0")), false},
      {WithTable(Column(place + u"id=5")), false},  // the table's column count
      {WithTable(Column(place)), false},
      // Statements in any order: the checks wait for the table statement.
      {u"release 12;\n" + Column(place + u"id=2") + kTable, true},
      {u"release 12;\n" + Column(place + u"id=9") + kTable, false},
      {u"release 12;\n" + Column(place + u"id=40000") + kTable, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Ascii(c.text));
    Report report(c.text);
    EXPECT_EQ(static_cast<bool>(report), c.compiles) << Ascii(report.error);
    if (!c.compiles && c.text.find(u"id=9") != std::u16string::npos) {
      EXPECT_NE(report.error.find(u"incorrect syntax."), std::u16string::npos) << Ascii(report.error);
    }
  }

  // The column read before the table is bound to its data column.
  Report early(u"release 12;\n" + Column(place + u"id=2") + kTable);
  ASSERT_TRUE(early) << Ascii(early.error);
  RPColumnDef* d = early.Def(u"city");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(early->dataTable->columns[2].object, d);
  ASSERT_NE(d->format, nullptr);
  EXPECT_EQ(d->format->dataType, RP_TYPE_CHAR);
}

TEST_F(Columns, GeneralAttributesAsCompiled) {
  const std::u16string place = kPlace;
  Report report(WithTable(Column(place + u"id=1 tabsequence=0") + Column(place + u"id=2 tabsequence=20 name=town") +
                          Column(place + u"id=3 accelerator=\"a\"") + Column(place + u"id=4 border=\"2\"")));
  ASSERT_TRUE(report) << Ascii(report.error);
  // A column without a name takes its data column's.
  EXPECT_EQ(report.Def(u"id")->tabSequence, RP_COLUMN_NO_TAB);
  EXPECT_EQ(report.Def(u"town")->tabSequence, 20);
  EXPECT_EQ(report.Def(u"amount")->tabSequence, RP_COLUMN_NO_TAB);
  EXPECT_EQ(report.Def(u"amount")->accelerator, u'a');
  RPColumnGob* flag = report.Column(u"flag");
  EXPECT_EQ(Describe(flag, report.r, u"accent"), "2");
  EXPECT_EQ(Describe(flag, report.r, u"tabsequence"), "0");
  EXPECT_EQ(Describe(flag, report.r, u"type"), "column");
  EXPECT_EQ(Describe(flag, report.r, u"row_in_detail"), "!");
  EXPECT_EQ(Describe(flag, report.r, u"edit.style"), "edit");
  // The attribute list leaves out the unlisted keywords.
  const std::string attributes = "\t" + Describe(flag, report.r, u"attributes") + "\t";
  EXPECT_NE(attributes.find("\tedit.limit\t"), std::string::npos);
  EXPECT_NE(attributes.find("\tbackground.color\t"), std::string::npos);
  for (const char* unlisted : {"\taccent\t", "\thidesnaked\t", "\tcrosstab.repeat\t", "\theight.hasminheight\t"})
    EXPECT_EQ(attributes.find(unlisted), std::string::npos) << unlisted;

  Report twoLetters(WithTable(Column(place + u"id=1 accelerator=\"ab\"")));
  EXPECT_FALSE(twoLetters);
  Report noWidth(WithTable(Column(u"band=detail id=1 x=\"1\" y=\"1\" height=\"1\"")));
  EXPECT_FALSE(noWidth);
  for (const char16_t* refused : {u"type=1", u"values=\"a\"", u"useinternalleading=yes", u"inkedit.format=\"x\""}) {
    Report bad(WithTable(Column(place + u"id=1 " + refused)));
    EXPECT_FALSE(bad) << Ascii(refused);
  }
}

TEST_F(Columns, RichTextColumnsNeedNoGeometry) {
  Report report(u"release 12;\nrowpane(processing=7)\n" + std::u16string(kTable) +
                Column(u"id=2 width=\"400\" tabsequence=10 lineremove=no multiline=yes width.autosize=yes"));
  ASSERT_TRUE(report) << Ascii(report.error);
  ASSERT_NE(report->richText, nullptr);
  auto* d = static_cast<RPColumnDef*>(report->richText->firstColumn);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->band, nullptr);
  EXPECT_EQ(d->column, 2);
  EXPECT_TRUE(d->columnFlags & RP_COLFLAG_MULTILINE);
  EXPECT_EQ(d->width->unitKind, RP_UNIT_NONE);
  const std::u16string written = roundtrip::Write(report.r);
  EXPECT_NE(written.find(u"column(id=2 width=\"400\" format=\"[general]\" tabsequence=10 lineremove=no multiline=yes "
                         u"width.autosize=yes )"),
            std::u16string::npos)
      << Ascii(written);
}

TEST_F(Columns, EditStyleFamiliesExcludeEachOther) {
  struct Case {
    const char16_t* attrs;
    bool compiles;
    std::uint32_t style;
  } cases[] = {
      {u"", true, RP_EDIT_EDIT},
      {u"ddlb.limit=5 edit.autoselect=yes", false, 0},
      {u"ddlb.limit=5 editmask.spinincr=2", true, RP_EDIT_DDLB},
      {u"editmask.spinincr=2 ddlb.limit=5", false, 0},
      {u"richedit.autoselect=yes edit.limit=3", true, RP_EDIT_RICHEDIT},
      {u"edit.limit=3 richedit.autoselect=yes", false, 0},
      {u"radiobuttons.columns=2 editmask.spin=yes", false, 0},
      {u"inkedit.limit=4 richedit.limit=4", false, 0},
      {u"inkedit.limit=4 edit.imemode=1", true, RP_EDIT_INKEDIT},
      {u"radiobuttons.columns=2 edit.imemode=1", false, 0},
      {u"edit.case=sideways", false, 0},
      {u"edit.format=\"0.00\"", true, RP_EDIT_EDIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Ascii(c.attrs));
    Report report(WithTable(Column(std::u16string(kPlace) + u"id=3 " + c.attrs)));
    ASSERT_EQ(static_cast<bool>(report), c.compiles) << Ascii(report.error);
    if (c.compiles) {
      EXPECT_EQ(report.Def(u"amount")->editStyle & RP_EDIT_STYLE_MASK, c.style);
    }
  }
  // edit.format reads the data column's type, so it must follow id.
  Report before(WithTable(Column(u"edit.format=\"0.00\" " + std::u16string(kPlace) + u"id=3")));
  EXPECT_FALSE(before);
}

TEST_F(Columns, StyleRecordsAndTheCheckBoxCodeTable) {
  const std::u16string place = kPlace;
  Report report(WithTable(
      Column(place + u"id=4 checkbox.text=\"a/b\" checkbox.on=\"Y\" checkbox.off=\"N/\"") +
      Column(place + u"id=2 edit.validatecode=yes") +
      Column(place + u"id=3 ddrp.name=d_list ddrp.displaycolumn=Name ddrp.datacolumn=\"code\" ddrp.lines=40000")));
  ASSERT_TRUE(report) << Ascii(report.error);
  const RPColumnInfo& flag = report->dataTable->columns[4];
  ASSERT_NE(flag.values, nullptr);
  EXPECT_EQ(std::u16string(flag.values), u"a//b\tY/a//b\tN//");
  RPCodeTable* codes = rpBuildCodeTable(report.r, flag.values);
  ASSERT_NE(codes, nullptr);
  ASSERT_EQ(codes->count, 2);
  EXPECT_EQ(std::u16string(codes->entries[0].display), u"a/b");
  EXPECT_EQ(std::u16string(codes->entries[0].data), u"Y");
  EXPECT_EQ(std::u16string(codes->entries[1].data), u"N/");
  rpFreeCodeTable(report.r, codes);
  // validatecode also turns codetable on.
  const std::uint32_t city = report.Def(u"city")->editStyle;
  EXPECT_TRUE(city & (1u << 22));
  EXPECT_TRUE(city & (1u << 23));
  const auto* ddrp = static_cast<RPDdrpRecord*>(report.Def(u"amount")->styleRecord);
  ASSERT_NE(ddrp, nullptr);
  EXPECT_EQ(std::u16string(ddrp->name), u"d_list");
  EXPECT_EQ(ddrp->percentWidth, 100);
  EXPECT_EQ(ddrp->lines, 0);

  for (const char16_t* incomplete :
       {u"checkbox.text=\"x\" checkbox.on=\"1\"", u"ddrp.name=d ddrp.displaycolumn=a",
        u"ddrp.name=d ddrp.datacolumn=a", u"ddrp.displaycolumn=a ddrp.datacolumn=a"}) {
    Report bad(WithTable(Column(place + u"id=4 " + incomplete)));
    EXPECT_FALSE(bad) << Ascii(incomplete);
  }
}

TEST_F(Columns, CalendarColoursAreWrittenOnlyWhenChanged) {
  roundtrip::TableWriterOverride tableWriter;
  roundtrip::KeepTable(kTable);
  Report report(WithTable(Column(std::u16string(kPlace) +
                                 u"id=3 editmask.mask=\"###\" editmask.ddcalendar=yes editmask.ddcal_textcolor=33554432 "
                                 u"editmask.ddcal_backcolor=1073741824 editmask.ddcal_titletextcolor=134217742 "
                                 u"editmask.ddcal_titlebackcolor=255 editmask.ddcal_trailingtextcolor=134217745")));
  ASSERT_TRUE(report) << Ascii(report.error);
  const std::string written = Ascii(roundtrip::Write(report.r));
  EXPECT_NE(written.find("editmask.ddcal_titlebackcolor=255 "), std::string::npos) << written;
  for (const char* standard : {"ddcal_textcolor", "ddcal_backcolor", "ddcal_titletextcolor", "ddcal_trailingtextcolor"})
    EXPECT_EQ(written.find(standard), std::string::npos) << standard;
}

// ---------------------------------------------------------------- faults mended

TEST_F(Columns, WrittenColumnsKeepWhatWasRead) {
  roundtrip::TableWriterOverride tableWriter;
  roundtrip::KeepTable(kTable);
  const std::u16string place = kPlace;
  const std::u16string text = WithTable(
      Column(place + u"id=1 width.autosize=yes height.hasminheight=yes") +
      Column(place + u"id=2 inkedit.factoid=\"say ~\"hi~\"\" ink.color=255 ink.pentip=2") +
      Column(place + u"id=3 edit.name=\"n~\"q\" edit.case=upper edit.limit=40000 bitmapname=yes") +
      Column(place + u"id=4 radiobuttons.columns=3 radiobuttons.threed=yes"));
  Report first(text);
  ASSERT_TRUE(first) << Ascii(first.error);
  const std::u16string w1 = roundtrip::Write(first.r);
  Report second(w1);
  ASSERT_TRUE(second) << Ascii(second.error) << "\n" << Ascii(w1);
  EXPECT_EQ(Ascii(w1), Ascii(roundtrip::Write(second.r)));
  for (const Report* r : {&first, &second}) {
    const RPColumnDef* id = r->Def(u"id");
    EXPECT_TRUE(id->flags & RP_GOB_WIDTH_AUTOSIZE);
    EXPECT_TRUE(id->flags & RP_GOB_HASMINHEIGHT);
    EXPECT_EQ(Describe(r->Column(u"city"), r->r, u"inkedit.factoid"), "say ~\"hi~\"");
    EXPECT_EQ(Describe(r->Column(u"city"), r->r, u"ink.color"), "255");
    EXPECT_EQ(Describe(r->Column(u"amount"), r->r, u"edit.limit"), "32000");
    EXPECT_EQ(Describe(r->Column(u"amount"), r->r, u"edit.case"), "upper");
    EXPECT_EQ(Describe(r->Column(u"amount"), r->r, u"bitmapname"), "yes");
    EXPECT_EQ(Describe(r->Column(u"flag"), r->r, u"radiobuttons.columns"), "3");
    EXPECT_EQ(Describe(r->Column(u"flag"), r->r, u"radiobuttons.threed"), "yes");
  }
}

// Drop-down report names are written bare only where they read back as one
// name token; any other is quoted.
TEST_F(Columns, DropDownNamesReadBackAsWritten) {
  roundtrip::TableWriterOverride tableWriter;
  roundtrip::KeepTable(kTable);
  const std::u16string place = kPlace;
  for (const char16_t* name : {u"d_list", u"a.b", u"x$1#", u"$_customers", u"_d", u"#d", u".d", u"d.", u"1d", u"n\u00e4me"}) {
    SCOPED_TRACE(Ascii(name));
    const std::u16string quoted = u"\"" + std::u16string(name) + u"\"";
    Report first(WithTable(Column(place + u"id=3 ddrp.name=" + quoted + u" ddrp.displaycolumn=" + quoted +
                                  u" ddrp.datacolumn=" + quoted)));
    ASSERT_TRUE(first) << Ascii(first.error);
    const std::u16string written = roundtrip::Write(first.r);
    Report second(written);
    ASSERT_TRUE(second) << Ascii(second.error) << "\n" << Ascii(written);
    const auto* ddrp = static_cast<RPDdrpRecord*>(second.Def(u"amount")->styleRecord);
    ASSERT_NE(ddrp, nullptr);
    EXPECT_EQ(std::u16string(ddrp->name), name);
    EXPECT_EQ(std::u16string(ddrp->displayColumn), name);
    EXPECT_EQ(std::u16string(ddrp->dataColumn), name);
  }
}

TEST_F(Columns, ExpressionsThatNeverCompileFailTheCompile) {
  const std::u16string place = kPlace;
  const std::u16string compute = u"compute(" + place;
  struct Case {
    std::u16string statements;
    bool compiles;
  } cases[] = {
      {compute + u"name=c1 expression=\"amount * 2\")\n", true},
      {compute + u"name=c1 expression=\"amount +\")\n", false},
      {compute + u"name=c1 expression=\"sum(amount for sheep)\")\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Ascii(c.statements));
    Report report(WithTable(c.statements));
    EXPECT_EQ(static_cast<bool>(report), c.compiles) << Ascii(report.error);
    if (!c.compiles) {
      EXPECT_FALSE(report.error.empty());
    }
  }
  // A value that names a column before the table statement is read waits
  // for the end of the compile, and then compiles.
  Report early(u"release 12;\n" + Column(place + u"id=3 color=\"0\tif(amount > 0, 255, 0)\"") + kTable);
  ASSERT_TRUE(early) << Ascii(early.error);
  const RPAttrValue* color = early.Def(u"amount")->color;
  ASSERT_NE(color, nullptr);
  EXPECT_FALSE(color->flags & RP_ATTR_DEFAULT);
  EXPECT_NE(color->expr, nullptr);
  Report never(u"release 12;\n" + Column(place + u"id=3 color=\"0\tif(nosuch > 0, 255, 0)\"") + kTable);
  EXPECT_FALSE(never);
}

// ---------------------------------------------------------------- Describe and Modify

TEST_F(Columns, DataColumnWithoutColumnObjectAnswersThroughATemporaryObject) {
  Report report(WithTable(Column(std::u16string(kPlace) + u"id=1")));
  ASSERT_TRUE(report) << Ascii(report.error);
  RPColumnGob bare(nullptr);
  struct Case {
    const char16_t* path;
    std::string answer;
  } cases[] = {
      {u"coltype", "char(20)"}, {u"dbname", "t.city"}, {u"name", "city"}, {u"id", "2"},   {u"x", "?"},
      {u"visible", "0"},        {u"key", "no"},        {u"updatewhereclause", "yes"},   {u"initial", "null"},
      {u"edit.style", "?"},     {u"criteria.required", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(&bare, report.r, c.path, 2), c.answer) << Ascii(c.path);
  EXPECT_EQ(Describe(&bare, report.r, u"coltype", 3), "decimal(2)");
  EXPECT_NE(Modify(&bare, report.r, u"x", u"\"5\"", 2), 0);
  EXPECT_NE(Modify(&bare, report.r, u"dbalias", u"\"a\"", 2), 0);
  EXPECT_EQ(Modify(&bare, report.r, u"dbname", u"\"t.town\"", 2), 0);
  EXPECT_EQ(Describe(&bare, report.r, u"dbname", 2), "t.town");
}

TEST_F(Columns, ModifySwitchesTheEditStyleAndDropsTheOldOptions) {
  Report report(WithTable(Column(std::u16string(kPlace) + u"id=2 edit.autoselect=yes edit.limit=12 edit.imemode=3")));
  ASSERT_TRUE(report) << Ascii(report.error);
  RPColumnGob* city = report.Column(u"city");
  ASSERT_NE(city, nullptr);
  EXPECT_EQ(Describe(city, report.r, u"edit.autoselect"), "yes");
  ASSERT_EQ(Modify(city, report.r, u"ddlb.sorted", u"yes"), 0);
  EXPECT_EQ(Describe(city, report.r, u"edit.style"), "ddlb");
  EXPECT_EQ(Describe(city, report.r, u"edit.autoselect"), "?");
  EXPECT_EQ(Describe(city, report.r, u"ddlb.sorted"), "yes");
  EXPECT_EQ(Describe(city, report.r, u"ddlb.allowedit"), "no");
  // The limit stays and answers under any style's keyword.
  EXPECT_EQ(Describe(city, report.r, u"edit.limit"), "12");
  EXPECT_EQ(Describe(city, report.r, u"ddlb.imemode"), "3");
  // A case word is read after the switch; a bad one fails and the switch stays.
  EXPECT_NE(Modify(city, report.r, u"edit.case", u"sideways"), 0);
  EXPECT_EQ(Describe(city, report.r, u"edit.style"), "edit");
  EXPECT_EQ(Modify(city, report.r, u"checkbox.on", u"\"1\""), 0);
  EXPECT_EQ(Describe(city, report.r, u"checkbox.on"), "1");
  EXPECT_EQ(Describe(city, report.r, u"checkbox.text"), "?");
  EXPECT_NE(Modify(city, report.r, u"edit.style", u"edit"), 0);
  EXPECT_NE(Modify(city, report.r, u"inkedit.zoomfactor", u"2"), 0);  // not an inkedit column
}

TEST_F(Columns, ValuesAndKeyModifiesRebuildTheirLists) {
  Report report(WithTable(Column(std::u16string(kPlace) + u"id=3") + Column(std::u16string(kPlace) + u"id=4")));
  ASSERT_TRUE(report) << Ascii(report.error);
  RPColumnGob* amount = report.Column(u"amount");
  RPColumnGob* flag = report.Column(u"flag");
  EXPECT_EQ(Describe(flag, report.r, u"values"), "?");
  ASSERT_EQ(Modify(flag, report.r, u"values", u"\"Yes\tY/No//Maybe\tN\""), 0);
  EXPECT_EQ(Describe(flag, report.r, u"values"), "Yes\tY/No//Maybe\tN/");
  ASSERT_NE(report->dataTable->columns[4].codeTable, nullptr);
  EXPECT_EQ(report->dataTable->columns[4].codeTable->count, 2);

  auto keys = [&]() {
    std::vector<int> out;
    const RPKeyList* k = report->dataTable->keyColumns;
    for (int i = 0; k && i < k->count; ++i) out.push_back(k->columns[i]);
    return out;
  };
  ASSERT_EQ(Modify(flag, report.r, u"key", u"yes"), 0);
  ASSERT_EQ(Modify(amount, report.r, u"key", u"yes"), 0);
  EXPECT_EQ(keys(), (std::vector<int>{1, 3, 4}));
  RPColumnGob bare(nullptr);
  ASSERT_EQ(Modify(&bare, report.r, u"key", u"no", 1), 0);
  EXPECT_EQ(keys(), (std::vector<int>{3, 4}));
  EXPECT_NE(Modify(flag, report.r, u"key", u"perhaps"), 0);
  EXPECT_EQ(keys(), (std::vector<int>{3, 4}));

  ASSERT_EQ(Modify(flag, report.r, u"validation", u"\"flag = 'Y'\""), 0);
  EXPECT_EQ(Describe(flag, report.r, u"validation"), "flag = 'Y'");
  EXPECT_NE(Modify(flag, report.r, u"validation", u"\"amount + 1\""), 0);  // not a yes/no value
  EXPECT_EQ(Describe(flag, report.r, u"validation"), "flag = 'Y'");
  ASSERT_EQ(Modify(flag, report.r, u"validation", u"\"\""), 0);
  EXPECT_EQ(Describe(flag, report.r, u"validation"), "?");
}

// Editors that record what a Modify asks of the live edit-mask control.
class RecordingEditors : public RPColumnEditors {
 public:
  RecordingEditors() : previous_(rpSetColumnEditors(this)) {}
  ~RecordingEditors() override { rpSetColumnEditors(previous_); }
  void* EditMaskWindow(RPInstance*, const RPObjectDef*) override { return &window; }
  std::uint32_t EditorStyle(RPInstance*, const RPObjectDef*) override { return RP_EDIT_EDITMASK; }
  void ShowEditor(RPInstance*, std::int32_t, std::int32_t) override { calls.push_back("show"); }
  char16_t* FmtGetData(RPInstance* r, void*) override {
    calls.push_back("get data");
    return kvstg_strdup(r->storage, u"123", r->pool);
  }
  std::int32_t FmtSetMask(void*, const char16_t* mask, std::int32_t kind) override {
    calls.push_back("mask " + Ascii(mask) + " " + std::to_string(kind));
    return refuseMask ? 0 : 1;
  }
  void FmtSetDataString(void*, const char16_t* text) override { calls.push_back("set data " + Ascii(text)); }
  void SetAutoskip(void*, std::int32_t on) override { calls.push_back("autoskip " + std::to_string(on)); }
  void SetSpin(void*, std::int32_t increment, const char16_t* range, const char16_t*, std::uint32_t) override {
    calls.push_back("spin " + std::to_string(increment) + " " + (range ? Ascii(range) : "-"));
  }
  void CreateSpin(void*) override { calls.push_back("create spin"); }
  void DestroySpin(void*) override { calls.push_back("destroy spin"); }
  void CreateBuddy(void*) override { calls.push_back("create calendar"); }
  void DestroyBuddy(void*) override { calls.push_back("destroy calendar"); }
  void SetDropAlign(void*, std::int32_t right) override { calls.push_back("align " + std::to_string(right)); }
  void SetCalendarColor(void*, std::int32_t color, std::int32_t index) override {
    calls.push_back("color " + std::to_string(color) + " " + std::to_string(index));
  }
  int window = 0;
  bool refuseMask = false;
  std::vector<std::string> calls;

 private:
  RPColumnEditors* previous_;
};

TEST_F(Columns, SpinAndCalendarModifiesReachTheEditMaskControl) {
  Report report(WithTable(Column(std::u16string(kPlace) + u"id=3 editmask.mask=\"#,##0.00\" editmask.ddcalendar=yes")));
  ASSERT_TRUE(report) << Ascii(report.error);
  RPColumnGob* amount = report.Column(u"amount");
  RecordingEditors editors;
  struct Case {
    const char16_t* path;
    const char16_t* value;
    std::vector<std::string> calls;
  } cases[] = {
      {u"editmask.ddcal_backcolor", u"255", {"color 255 3"}},
      {u"editmask.ddcal_backcolor", u"255", {}},  // unchanged: nothing passed on
      {u"editmask.ddcal_alignright", u"yes", {"align 1"}},
      {u"editmask.spin", u"yes", {"destroy calendar", "create spin", "spin 1 -"}},
      {u"editmask.spinrange", u"\"1~~9\"", {"spin 0 1~9"}},
      {u"editmask.ddcalendar", u"yes", {"destroy spin", "create calendar"}},
      {u"editmask.autoskip", u"yes", {"autoskip 1", "show"}},
      {u"editmask.mask", u"\"###\"", {"get data", "mask ### 6", "set data 123"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Ascii(c.path));
    editors.calls.clear();
    ASSERT_EQ(Modify(amount, report.r, c.path, c.value), 0);
    EXPECT_EQ(editors.calls, c.calls);
  }
  EXPECT_EQ(Describe(amount, report.r, u"editmask.spin"), "no");
  EXPECT_EQ(Describe(amount, report.r, u"editmask.ddcalendar"), "yes");
  EXPECT_EQ(Describe(amount, report.r, u"editmask.ddcal_backcolor"), "255");
  // A mask the control refuses fails and keeps the old one.
  editors.refuseMask = true;
  EXPECT_NE(Modify(amount, report.r, u"editmask.mask", u"\"x\""), 0);
  EXPECT_EQ(Describe(amount, report.r, u"editmask.mask"), "###");
}

// ---------------------------------------------------------------- slots and the end of the compile

TEST_F(Columns, DestroyLeavesTheDataColumnAndTheTabOrder) {
  Report report(WithTable(Column(std::u16string(kPlace) + u"id=2 tabsequence=10") +
                          Column(std::u16string(kPlace) + u"id=3 tabsequence=20")));
  ASSERT_TRUE(report) << Ascii(report.error);
  RPColumnGob* city = report.Column(u"city");
  RPColumnGob* amount = report.Column(u"amount");
  RPDataTable* t = report->dataTable;
  ASSERT_GE(t->tabOrderCapacity, 2);
  t->tabOrder[0] = city;
  t->tabOrder[1] = amount;
  t->tabObjectCount = 2;
  RPColumnDef* d = city->Def();
  ASSERT_EQ(t->columns[2].object, d);
  Req q(report.r);
  city->Destroy(&q.req);
  EXPECT_EQ(city->definition, nullptr);
  EXPECT_EQ(t->columns[2].object, nullptr);
  ASSERT_EQ(t->tabObjectCount, 1);
  EXPECT_EQ(t->tabOrder[0], amount);
  EXPECT_EQ(report->detail->firstObject, amount->definition);
}

TEST_F(Columns, MeasuringSlots) {
  Report report(WithTable(Column(u"band=detail id=2 x=\"10\" y=\"4\" height=\"60\" width=\"200\" height.autosize=yes") +
                          Column(u"band=detail id=3 x=\"10\" y=\"4\" height=\"60\" width=\"200\" alignment=\"1\" "
                                 u"height.autosize=yes height.hasminheight=yes")));
  ASSERT_TRUE(report) << Ascii(report.error);
  report->dpiX = report->dpiY = 96;
  RPColumnGob* city = report.Column(u"city");
  RPColumnGob* amount = report.Column(u"amount");
  // Without rows the value is empty: no height, or the height with a minimum.
  EXPECT_EQ(city->NeededHeight(report.r), 0);
  EXPECT_EQ(amount->NeededHeight(report.r), amount->GetHeight(report.r));
  EXPECT_GT(amount->GetHeight(report.r), 0);
  // Aligned text and a row past the last one answer the width unmeasured.
  EXPECT_EQ(amount->GetTextAreaWidth(report.r), amount->GetWidth(report.r));
  EXPECT_EQ(city->GetTextAreaWidth(report.r), city->GetWidth(report.r));
  std::int32_t box[4];
  city->GetXAndWidth(report.r, box);
  EXPECT_EQ(box[2] - box[0], city->GetWidth(report.r));
}

TEST_F(Columns, ColumnOverAnExpressionColumnBecomesACompute) {
  Report report(u"release 12;\n"
                u"table(column=(type=long name=id dbname=\"t.id\") column=(type=decimal(2) name=amount dbname=\"t.a\")"
                u" column=(compute=\"amount * 2\" name=twice) column=(type=char(4) name=code dbname=\"t.c\"))\n" +
                Column(std::u16string(kPlace) + u"id=3 name=twice_col") + Column(std::u16string(kPlace) + u"id=4"));
  ASSERT_TRUE(report) << Ascii(report.error);
  EXPECT_EQ(report->dataTable->columnCount, 4);
  const RPObjectDef* first = report->detail->firstObject;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->kind, RP_GOB_COMPUTE);
  EXPECT_EQ(std::u16string(first->name), u"twice_col");
  const auto* compute = static_cast<const RPComputeDef*>(first);
  ASSERT_NE(compute->expression, nullptr);
  EXPECT_EQ(std::u16string(compute->expression->text), u"amount * 2");
  // Its format's type follows the expression's result.
  EXPECT_EQ(compute->format->dataType, rpComputeColumnType(compute->expression->kind));
  // The column after it moved down with its data column.
  const auto* code = static_cast<const RPColumnDef*>(first->next);
  ASSERT_EQ(code->kind, RP_GOB_COLUMN);
  EXPECT_EQ(code->column, 3);
  EXPECT_EQ(std::u16string(report->dataTable->columns[3].name), u"code");
}

TEST_F(Columns, FixtureColumnsDescribeAlikeAfterTheRoundTrip) {
  roundtrip::TableWriterOverride tableWriter;
  const std::u16string built = roundtrip::PreparedDefinition("orders_grid");
  ASSERT_FALSE(built.empty());
  Report first(built);
  ASSERT_TRUE(first) << Ascii(first.error);
  const std::u16string w1 = roundtrip::Write(first.r);
  Report second(w1);
  ASSERT_TRUE(second) << Ascii(second.error) << "\n" << Ascii(w1);
  EXPECT_EQ(Ascii(w1), Ascii(roundtrip::Write(second.r)));
  const char16_t* names[] = {u"id", u"customer", u"amount", u"order_date", u"status"};
  const char16_t* paths[] = {u"id",          u"x",          u"width",          u"format",        u"tabsequence",
                             u"edit.style",  u"edit.limit", u"edit.case",      u"ddrp.name",     u"ddrp.datacolumn",
                             u"editmask.mask", u"editmask.ddcalendar", u"checkbox.on", u"checkbox.threed",
                             u"font.face",   u"alignment",  u"values",         u"attributes"};
  for (const char16_t* name : names) {
    RPColumnGob* a = first.Column(name);
    RPColumnGob* b = second.Column(name);
    ASSERT_NE(a, nullptr) << Ascii(name);
    ASSERT_NE(b, nullptr) << Ascii(name);
    for (const char16_t* path : paths)
      EXPECT_EQ(Describe(a, first.r, path), Describe(b, second.r, path)) << Ascii(name) << "." << Ascii(path);
  }
  EXPECT_EQ(Describe(first.Column(u"customer"), first.r, u"edit.style"), "ddrp");
  EXPECT_EQ(Describe(first.Column(u"status"), first.r, u"checkbox.off"), "N");
  EXPECT_EQ(Describe(first.Column(u"order_date"), first.r, u"editmask.mask"), "dd/mm/yyyy");
}

}  // namespace
