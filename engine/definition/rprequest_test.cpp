// Describe and Modify requests over compiled reports on the real expression
// engine.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/definition/objects/request_fixture.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/roundtrip_fixture.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/table/rpdatatable.h"
#include "platform/ui/msgbox.h"

namespace {

std::string Ascii(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// A compiled report whose Describe and Modify copy the answer into a std::string and free the
// block in the instance's storage. Tests that call the request functions directly have to free the
// block themselves.
struct Report : objtest::CompiledReport {
  explicit Report(const std::u16string& text) : CompiledReport(text, true) {}

  // The answer of a Describe; "<none>" for none.
  std::string Describe(const std::u16string& request) const {
    char16_t* answer = rpDescribeRequest(r->report, request.c_str());
    // No answer is kept apart from an empty one: the empty request answers "", while a nested
    // report without an instance for its parent row gives none.
    if (!answer) return "<none>";
    const std::string out = Ascii(answer);
    kvstg_fee(r->storage, answer);
    return out;
  }
  // The error text of a Modify; "" when it succeeded.
  std::string Modify(const std::u16string& request) const {
    char16_t* error = rpModifyApply(r->report, request.c_str());
    if (!error) return "";
    // The text is copied before the block is freed, because the copy is what the test compares.
    const std::string out = Ascii(error);
    kvstg_fee(r->storage, error);
    // An error block with an empty text still means failure. Returning "" for it would look like
    // success to the callers, so it gets a text of its own.
    return out.empty() ? "<empty>" : out;
  }
};

// Services that count what a request asks for after it.
class Spy : public RPEngineServices {
 public:
  // The constructor installs the object as the engine's services and the destructor puts back the
  // earlier ones. Objects of this kind must therefore end in the reverse order of their creation,
  // as locals do.
  Spy() : previous_(rpSetEngineServices(this)) {}
  ~Spy() override { rpSetEngineServices(previous_); }
  void RunLayout(RPInstance*) override { ++layouts; }
  void StopTimer(RPInstance*) override { calls.push_back("stop timer"); }
  void StartTimer(RPInstance*, std::int32_t ms) override { calls.push_back("start timer " + std::to_string(ms)); }
  void RecreateEditor(RPInstance*, RPObjectDef* d) override { calls.push_back("editor " + Ascii(d->name)); }
  // The default answer is false, so a Modify that needs a crosstab rebuild fails until a test sets
  // rebuilds.
  bool RebuildCrosstab(RPInstance*) override { return rebuilds; }
  int layouts = 0;
  bool rebuilds = false;
  std::vector<std::string> calls;

 private:
  // Declared after the counters, so they are initialized before the constructor's call makes this
  // object reachable for the engine.
  RPEngineServices* previous_;
};

// Data columns are numbered from 1 in this order: id is 1, qty is 2 and city is 3. The "#n"
// requests, the id= of column objects and the PutItem calls below rely on it.
constexpr char16_t kTable[] =
    u"table(column=(type=long name=id dbname=\"t.id\") column=(type=number name=qty dbname=\"t.qty\")"
    u" column=(type=char(10) name=city dbname=\"t.city\"))\n";
// The x is left out so that each object sets its own. The space at the end is needed, since
// further attributes are appended directly.
constexpr char16_t kPlace[] = u"band=detail y=\"4\" height=\"60\" width=\"100\" ";

std::u16string Definition(const std::u16string& statements) {
  return u"release 12;\n" + std::u16string(kTable) + statements;
}

// The column object has no name of its own and answers under its data column's name, id. Columns
// qty and city get no object here; several tests use them as data columns that have nothing to
// show.
std::u16string TwoTexts() {
  return Definition(u"text(" + std::u16string(kPlace) + u"x=\"10\" text=\"a\" name=t1)\n" + u"text(" +
                    std::u16string(kPlace) + u"x=\"20\" text=\"b\" name=t2)\n" + u"column(" +
                    std::u16string(kPlace) + u"x=\"300\" id=1)\n");
}

class Requests : public ::testing::Test {
 protected:
  void SetUp() override { kvp::usr::clear_message_box_log(); }
  roundtrip::TableWriterOverride tableWriter;
};

TEST_F(Requests, DescribeAnswersOneLinePerItemAndStopsAtAFailure) {
  Report report(TwoTexts());
  ASSERT_TRUE(report) << Ascii(report.error);
  struct Case {
    const char16_t* request;
    std::string answer;
  } cases[] = {
      {u"t1.x t2.x", "10\n20"},
      {u"t1.x t2.nosuch t1.y", "10!"},
      {u"nobody.x", "!"},
      {u"", ""},
      {u"rowpane.units t1.text", "0\na"},
      {u"qty.coltype city.dbname", "number\nt.city"},  // data columns without column objects
      {u"#3.name #1.x", "city\n300"},
      {u"#9.name", "!"},
      {u"T1.X", "10"},
  };
  // Answers are separated by a line break, but the "!" follows the last good answer directly:
  // "t1.x t2.nosuch t1.y" gives "10!", and t1.y is not answered at all.
  for (const Case& c : cases) EXPECT_EQ(report.Describe(c.request), c.answer) << Ascii(c.request);

  // The status starts at -1 so that the 0 expected below proves that the call wrote it.
  std::int16_t status = -1;
  RPObjectDef* object = nullptr;
  std::int16_t column = 0;
  char16_t* answer = rpDescribeItem(report.r, u"id.name", &status, &object, &column);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(Ascii(answer), "id");
  kvstg_fee(report->storage, answer);
  EXPECT_EQ(status, 0);
  // The request named id, which is both data column 1 and a column object, so the number and the
  // definition are both given back.
  EXPECT_EQ(column, 1);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->kind, RP_GOB_COLUMN);
}

TEST_F(Requests, ModifyKeepsEarlierItemsAndAnswersWhereItFailed) {
  Report report(TwoTexts());
  ASSERT_TRUE(report) << Ascii(report.error);
  Spy spy;
  // Counting from 1, "t1.x=5 " takes columns 1 to 7 and "nosuch" columns 11 to 16. Column 17 is
  // the equals sign after the unknown name.
  EXPECT_EQ(report.Modify(u"t1.x=5 t2.nosuch=1"), "Line 1  Column 17: incorrect syntax.");
  EXPECT_EQ(report.Describe(u"t1.x"), "5");
  // The flag is expected although the request failed, because its first item had already changed
  // the report.
  EXPECT_TRUE(report->stateFlags & RP_STATE_SYNTAX_MODIFIED);
  EXPECT_EQ(report.Modify(u"t1.x=7 t2.x=8"), "");
  EXPECT_EQ(report.Describe(u"t1.x t2.x"), "7\n8");
  // Three items that each ask for a new layout get one.
  spy.layouts = 0;
  EXPECT_EQ(report.Modify(u"rowpane.print.orientation=1 rowpane.print.margin.left=5 rowpane.zoom=50"), "");
  EXPECT_EQ(spy.layouts, 1);
  // A data column without a column object, by name and by number.
  EXPECT_EQ(report.Modify(u"city.dbname=\"t.town\" #2.initial=\"7\""), "");
  EXPECT_EQ(report.Describe(u"city.dbname qty.initial"), "t.town\n7");
  // The data column's own attributes could be set above, but x belongs to a column object, and
  // city has none.
  EXPECT_NE(report.Modify(u"city.x=\"5\""), "");
  // A column attribute that touches the editor enters it once.
  spy.calls.clear();
  EXPECT_EQ(report.Modify(u"id.ddlb.sorted=yes id.ddlb.allowedit=yes"), "");
  EXPECT_EQ(spy.calls, std::vector<std::string>{"editor id"});
}

TEST_F(Requests, ReportLevelDescribe) {
  Report report(Definition(u"group(level=1 header.height=20 trailer.height=0 by=(\"city\"))\n"
                           u"group(level=2 header.height=36 trailer.height=4 by=(\"qty\"))\n"));
  ASSERT_TRUE(report) << Ascii(report.error);
  report->printCopies = 0;
  report->zoom = 0;
  EXPECT_EQ(report.Describe(u"rowpane.print.copies"), "1");
  // The Describe does more than answer 1 for a stored 0: it also writes the 1 back into the
  // report.
  EXPECT_EQ(report->printCopies, 1);
  EXPECT_EQ(report.Describe(u"rowpane.zoom"), "100");
  // Only 3 and 5 have names of their own; 0, 6 and 7 stand for the remaining numbers, which answer
  // "roundrectangle".
  for (std::int16_t shape : {0, 3, 5, 6, 7}) {
    report->labelShape = shape;
    EXPECT_EQ(report.Describe(u"rowpane.label.shape"),
              shape == 3 ? "oval" : shape == 5 ? "rectangle" : "roundrectangle");
  }
  // The group level can follow a dot or stand in brackets. The 36 and 4 are the heights of level
  // 2, not the 20 and 0 of level 1.
  EXPECT_EQ(report.Describe(u"rowpane.header.2.height rowpane.trailer.2.height"), "36\n4");
  EXPECT_EQ(report.Describe(u"rowpane.header.height"), report.Describe(u"rowpane.header[1].height"));
  EXPECT_EQ(report.Describe(u"rowpane.header[2].nonsense"), "!");
  EXPECT_EQ(report.Describe(u"rowpane.header"), "!");
  EXPECT_EQ(report.Describe(u"rowpane.type rowpane.name"), "rowpane\nrowpane");
  EXPECT_EQ(report.Describe(u"rowpane.nosuch"), "!");
  EXPECT_EQ(report.Describe(u"rowpane.richtext.wordwrap"), "!");
  EXPECT_EQ(report.Describe(u"rowpane.bands"), "header\tdetail\tsummary\tfooter\theader.1\ttrailer.1\theader.2\ttrailer.2");
  // The first item fails, so the second is not reached, although it answers 3 when asked alone on
  // the next line.
  EXPECT_EQ(report.Describe(u"rowpane.table.column.count rowpane.column.count"), "!");
  EXPECT_EQ(report.Describe(u"rowpane.column.count"), "3");
  // The described syntax must be the text that the definition writer gives for the same instance.
  EXPECT_EQ(report.Describe(u"rowpane.syntax"), Ascii(roundtrip::Write(report.r)));
}

TEST_F(Requests, ReportLevelModify) {
  Report report(Definition(u""));
  ASSERT_TRUE(report) << Ascii(report.error);
  Spy spy;
  struct Case {
    const char16_t* request;
    bool succeeds;
    const char16_t* described;  // item then its answer after the Modify
    std::string answer;
  } cases[] = {
      {u"rowpane.units=1", false, u"rowpane.units", "0"},
      {u"rowpane.processing=12", true, u"rowpane.processing", "0"},
      {u"rowpane.zoom=0", true, u"rowpane.zoom", "100"},
      {u"rowpane.zoom=150", true, u"rowpane.zoom", "150"},
      {u"rowpane.print.orientation=4", false, u"rowpane.print.orientation", "0"},
      {u"rowpane.print.orientation=2", true, u"rowpane.print.orientation", "2"},
      {u"rowpane.print.duplex=4", true, u"rowpane.print.duplex", "0"},
      {u"rowpane.print.copies=0", true, u"rowpane.print.copies", "1"},
      {u"rowpane.color=255", true, u"rowpane.color", "255"},
      {u"rowpane.label.shape=oval", true, u"rowpane.label.shape", "oval"},
      {u"rowpane.print.documentname=\"Orders ~\"Q1~\"\"", true, u"rowpane.print.documentname", "Orders ~\"Q1~\""},
      {u"rowpane.readonly=yes", true, u"rowpane.readonly", "yes"},
      {u"rowpane.nosuch=1", false, u"rowpane.units", "0"},
  };
  // The cases share one report and run in order, so each starts from what the earlier ones left.
  // Success does not mean that the value was stored as given: zoom=0 ends as 100, copies=0 as 1,
  // and duplex=4 succeeds while the answer stays 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(Ascii(c.request));
    EXPECT_EQ(report.Modify(c.request).empty(), c.succeeds);
    EXPECT_EQ(report.Describe(c.described), c.answer);
  }

  // timer_interval 0 stores 60000 and restarts the running timer.
  report->timerInterval = 500;
  // The report is linked to itself for this one Modify, and the link is removed before the report
  // is destroyed.
  report->chain386 = report.r;
  EXPECT_EQ(report.Modify(u"rowpane.timer_interval=0"), "");
  EXPECT_EQ(report->timerInterval, 60000);
  EXPECT_EQ(spy.calls, (std::vector<std::string>{"stop timer", "start timer 60000"}));
  report->chain386 = nullptr;
}

// A rich-text control that keeps the settings it is sent.
class RichTextControl : public RPScreen {
 public:
  RichTextControl() : previous_(rpSetScreen(this)) {}
  ~RichTextControl() override { rpSetScreen(previous_); }
  // Message 3070 stores a value under its code and 3071 reads it back. Reading a code that was not
  // sent creates a 0 in the map, which is why toolbar answers "no" below.
  std::intptr_t SendControl(RPInstance*, std::uint32_t message, std::uintptr_t code, std::intptr_t value) override {
    if (message == 3070) settings[code] = value;
    return message == 3071 ? settings[code] : 0;
  }
  std::map<std::uintptr_t, std::intptr_t> settings;

 private:
  RPScreen* previous_;
};

TEST_F(Requests, RichTextSettingsGoToTheControl) {
  Report report(u"release 12;\nrowpane(processing=7)\n" + std::u16string(kTable));
  ASSERT_TRUE(report) << Ascii(report.error);
  RichTextControl control;
  Spy spy;
  EXPECT_EQ(report.Modify(u"rowpane.richtext.wordwrap=yes rowpane.richtext.backcolor=255"), "");
  EXPECT_EQ(control.settings[3072], 1);
  EXPECT_EQ(control.settings[3082], 255);
  // Two settings in one request, yet one layout: it runs after the whole request, not after each
  // item.
  EXPECT_EQ(spy.layouts, 1);
  EXPECT_EQ(report.Describe(u"rowpane.richtext.wordwrap rowpane.richtext.backcolor rowpane.richtext.toolbar"),
            "yes\n255\nno");
  // The same item fails on a report that was not defined with processing=7.
  Report plain(Definition(u""));
  EXPECT_EQ(plain.Describe(u"rowpane.richtext.wordwrap"), "!");
}

TEST_F(Requests, DynamicCrosstabCannotBeSwitchedOnAgain) {
  Report report(u"release 12;\nrowpane(processing=4)\n" + std::u16string(kTable));
  ASSERT_TRUE(report) << Ascii(report.error);
  // The definition is built by hand in the report's storage instead of being compiled, so the
  // kind, the dynamic flag and the band link must all be set here.
  auto* crosstab = static_cast<RPCrosstabDef*>(kvstg_alc(report->storage, sizeof(RPCrosstabDef), report->pool));
  *crosstab = RPCrosstabDef{};
  crosstab->kind = RP_GOB_CROSSTAB;
  crosstab->dynamic = 1;
  RPBandDef* foreground = rpGetForegroundBandDef(report.r);
  // With one object in the band, the first and last pointers both name it. The object's link back
  // to its band is set as well.
  foreground->firstObject = foreground->lastObject = crosstab;
  crosstab->band = foreground;
  // The crosstab is dynamic already, so yes is refused, while describing one of its attributes
  // still works.
  EXPECT_NE(report.Modify(u"rowpane.crosstab.dynamic=yes"), "");
  EXPECT_NE(report.Describe(u"rowpane.crosstab.sourcenames"), "!");
  // The band's list is emptied again so that the hand-made object is no longer in it when the
  // report is destroyed.
  foreground->firstObject = foreground->lastObject = nullptr;
}

TEST_F(Requests, EvaluateAtARowClampsToTheLastRow) {
  Report report(Definition(u""));
  ASSERT_TRUE(report) << Ascii(report.error);
  RPDataBuffer* rows = report->dataTable->primaryBuffer;
  ASSERT_NE(rows, nullptr);
  for (double qty : {3.0, 4.5}) {
    auto* value = static_cast<double*>(kvstg_alc(report->storage, sizeof(double), nullptr));
    *value = qty;
    // Passing the current row count as the row number appends: the first value goes to row 0 and
    // the second to row 1. Column 2 is qty.
    ASSERT_EQ(rows->PutItem(rows->rowCount, 2, value), 1);
  }
  EXPECT_EQ(report.Describe(u"evaluate(\"qty*2\", 1)"), "6");
  // Row numbers in the request count from 1. Row 1 holds 3.0 and gives 6; row 99 is past the end,
  // so the last row's 4.5 is used and gives 9.
  EXPECT_EQ(report.Describe(u"evaluate(\"qty*2\", 99)"), "9");
  EXPECT_EQ(report.Describe(u"evaluate(\"qty*\", 1)"), "!");
  // The comma between the expression and the row is required. This case fails on the request's
  // grammar, the one before it on the expression itself.
  EXPECT_EQ(report.Describe(u"evaluate(\"qty\" 1)"), "!");
}

TEST_F(Requests, CreateDestroyAndEveryObject) {
  Report report(TwoTexts());
  ASSERT_TRUE(report) << Ascii(report.error);
  EXPECT_EQ(report.Describe(u"rowpane.visualobjects"), "t1\tt2\tid");
  // Data columns without a column object come first, then the objects. The id column is listed
  // once, as its object.
  EXPECT_EQ(report.Describe(u"rowpane.objects"), "qty\tcity\tt1\tt2\tid");
  EXPECT_EQ(report.Modify(u"create text(" + std::u16string(kPlace) + u"x=\"40\" text=\"new\" name=t3)"), "");
  EXPECT_EQ(report.Describe(u"t3.text t3.x"), "new\n40");
  EXPECT_EQ(report.Describe(u"rowpane.visualobjects"), "t1\tt2\tid\tt3");
  EXPECT_EQ(report.Modify(u"destroy t2"), "");
  EXPECT_EQ(report.Describe(u"t2.x"), "!");
  EXPECT_EQ(report.Describe(u"rowpane.visualobjects"), "t1\tid\tt3");
  EXPECT_NE(report.Modify(u"destroy t2"), "");
  EXPECT_NE(report.Modify(u"create nosuch(x=1)"), "");
  // A data column without an object goes from the objects list.
  EXPECT_EQ(report.Modify(u"destroy column qty"), "");
  EXPECT_EQ(report.Describe(u"qty.coltype"), "!");
  EXPECT_EQ(report.Describe(u"rowpane.objects"), "city\tt1\tid\tt3");
  // "*.rest" hides every named object; what follows belongs to the rest.
  EXPECT_EQ(report.Modify(u"*.visible=\"0\""), "");
  // The city column is still listed without an object, and the request above counts as a success
  // all the same.
  EXPECT_EQ(report.Describe(u"t1.visible t3.visible id.visible"), "0\n0\n0");
}

TEST_F(Requests, SyntaxDescribedCompilesToTheSameSyntax) {
  const std::u16string definitions[] = {
      Definition(u"group(level=1 header.height=20 trailer.height=12 by=(\"city\"))\n"
                 u"text(band=header.1 x=\"4\" y=\"2\" height=\"16\" width=\"90\" text=\"City\" name=h1)\n"
                 u"compute(band=trailer.1 x=\"4\" y=\"2\" height=\"16\" width=\"90\" "
                 u"expression=\"sum(qty for group 1)\" name=total)\n"
                 u"column(" + std::u16string(kPlace) + u"x=\"4\" id=3)\n"),
      Definition(u"compute(" + std::u16string(kPlace) + u"x=\"4\" expression=\"if(qty > 1, 'many', 'one')\" name=c1)\n"
                 u"compute(" + std::u16string(kPlace) + u"x=\"120\" "
                 u"expression=\"case(qty when 1 then 'a' when 2 then 'b' else 'c')\" name=c2)\n"
                 u"text(" + std::u16string(kPlace) + u"x=\"240\" text=\"T\" name=t1)\n"),
      u"release 12;\nrowpane(processing=2 label.name=\"Avery\" label.width=300 label.height=120 label.rows=4 "
      u"label.columns=2 label.shape=oval)\n" + std::u16string(kTable) +
          u"column(" + std::u16string(kPlace) + u"x=\"4\" id=3)\n",
  };
  for (const std::u16string& text : definitions) {
    SCOPED_TRACE(Ascii(text));
    Report first(text);
    ASSERT_TRUE(first) << Ascii(first.error);
    roundtrip::KeepTable(text);
    const std::string s1 = first.Describe(u"rowpane.syntax");
    // Written syntax is compared with written syntax, not with the text above, so the writer may
    // order or format attributes differently as long as compiling its output gives the same output
    // again.
    Report second(roundtrip::FromUtf8(s1));
    ASSERT_TRUE(second) << Ascii(second.error) << "\n" << s1;
    EXPECT_EQ(second.Describe(u"rowpane.syntax"), s1);
    // Changed by a Modify, then the same.
    const bool hasCompute = first.Describe(u"rowpane.visualobjects").find("c1") != std::string::npos;
    // Only the second definition has c1 and t1. The others have a column object on data column 3,
    // which answers to the name city.
    const std::u16string change = hasCompute ? u"c1.expression=\"qty * 3\" t1.text=\"U\"" : u"city.x=\"8\"";
    ASSERT_EQ(first.Modify(change), "");
    const std::string s2 = first.Describe(u"rowpane.syntax");
    // Without this check the comparison below would also pass if the Modify had left no trace in
    // the syntax.
    EXPECT_NE(s2, s1);
    Report third(roundtrip::FromUtf8(s2));
    ASSERT_TRUE(third) << Ascii(third.error) << "\n" << s2;
    EXPECT_EQ(third.Describe(u"rowpane.syntax"), s2);
  }
}

TEST_F(Requests, CrosstabRebuildThatFailsSaysWhy) {
  Report source(Definition(u"text(" + std::u16string(kPlace) + u"x=\"10\" text=\"a\" name=t1)\n"));
  Report shown(u"release 12;\nrowpane(processing=4)\n" + std::u16string(kTable));
  ASSERT_TRUE(source && shown);
  // From here on, requests to the shown report are applied to the source report, and a Modify then
  // asks for a rebuild of the crosstab.
  shown->crosstabSource = source.r;
  Spy spy;
  const std::string error = shown.Modify(u"t1.x=30");
  EXPECT_FALSE(error.empty());
  // The failed rebuild does not take the change back: the source keeps x=30 although the Modify
  // answered an error.
  EXPECT_EQ(source.Describe(u"t1.x"), "30");
  spy.rebuilds = true;
  EXPECT_EQ(shown.Modify(u"t1.x=31"), "");
  // A Describe goes to the source too.
  EXPECT_EQ(shown.Describe(u"t1.x"), "31");
  // The link is only borrowed, so it is cut before the two reports are destroyed.
  shown->crosstabSource = nullptr;
}

// A window whose word 0 holds the instance.
class WindowOf : public Spy {
 public:
  // The address of marker serves as the window handle. Any other pointer, null included, is a
  // window without a report.
  RPInstance* WindowInstance(void* window) override { return window == &marker ? instance : nullptr; }
  int marker = 0;
  RPInstance* instance = nullptr;
};

// A nested report bound to a parent row that has no instance for it.
class UnboundNested : public Spy {
 public:
  // Setting bound while returning null is the case of a parent row without an instance. The asking
  // instance is ignored, so once nested is set, the parent's requests and the child's own requests
  // all end at the child.
  RPInstance* NestedInstance(RPInstance*, bool* bound) override {
    *bound = true;
    return nested;
  }
  RPInstance* nested = nullptr;
};

TEST_F(Requests, NestedReportsAnswerThroughTheirInstance) {
  Report parent(TwoTexts());
  Report child(Definition(u"text(" + std::u16string(kPlace) + u"x=\"77\" text=\"c\" name=t1)\n"));
  ASSERT_TRUE(parent && child);
  UnboundNested nested;
  // None from a Modify usually means success, but here nothing was changed. Only the Describe,
  // which otherwise gives at least an empty text, shows the difference.
  EXPECT_EQ(rpModifyApply(parent.r->report, u"t1.x=5"), nullptr);
  EXPECT_EQ(rpDescribeRequest(parent.r->report, u"t1.x"), nullptr);
  nested.nested = child.r;
  // Both reports have an object t1; the 77 is the child's x, where the parent's own would give 10.
  EXPECT_EQ(parent.Describe(u"t1.x"), "77");
  EXPECT_EQ(parent.Modify(u"t1.x=6"), "");
  EXPECT_EQ(child.Describe(u"t1.x"), "6");
}

TEST_F(Requests, ExportsAnswerForAWindowWithAReport) {
  Report report(TwoTexts());
  ASSERT_TRUE(report);
  WindowOf windows;
  windows.instance = report.r;
  EXPECT_EQ(rpDescribe(nullptr, u"rowpane.units"), nullptr);
  EXPECT_EQ(rpModify(nullptr, u"rowpane.units=1"), nullptr);
  // With no window there is no storage to free from, so the call must simply return.
  rpStgFree(nullptr, nullptr);
  char16_t* answer = rpDescribe(&windows.marker, u"t1.x");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(Ascii(answer), "10");
  rpStgFree(&windows.marker, answer);
  char16_t* error = rpModify(&windows.marker, u"rowpane.units=1");
  ASSERT_NE(error, nullptr);
  // Counting from 1, column 15 is the value itself. The name units is known and its value is
  // refused, so the position lies past the equals sign, unlike the unknown name in the earlier
  // test.
  EXPECT_EQ(Ascii(error), "Line 1  Column 15: incorrect syntax.");
  rpStgFree(&windows.marker, error);
  EXPECT_EQ(rpModify(&windows.marker, u"t1.x=3"), nullptr);
}

}  // namespace
