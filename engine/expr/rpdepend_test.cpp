// Dependency lists and object refresh over compiled reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strings/kvstgstr.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/objects/rpgraphdef.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/rpdepend.h"
#include "engine/expr/rpexpr.h"
#include "engine/expr/rprefresh.h"

namespace {

std::string Ascii(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

constexpr char16_t kReport[] =
    u"release 12;\n"
    u"table(column=(type=long name=a dbname=\"t.a\") column=(type=long name=b dbname=\"t.b\")"
    u" column=(type=long name=c dbname=\"t.c\"))\n"
    u"detail(height=20)\n"
    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"50\" name=a_col"
    u" color=\"0~tif(c > 1, c, c + c * c)\")\n"
    u"compute(band=detail x=\"60\" y=\"0\" height=\"20\" width=\"50\" expression=\"c[-1] + a\" name=prev)\n"
    u"compute(band=detail x=\"120\" y=\"0\" height=\"20\" width=\"50\" expression=\"b + 1\" name=cb)\n"
    u"compute(band=detail x=\"180\" y=\"0\" height=\"20\" width=\"50\" expression=\"cb + 1\" name=ca)\n"
    u"compute(band=detail x=\"240\" y=\"0\" height=\"20\" width=\"50\" expression=\"currentrow()\" name=cur)\n"
    u"compute(band=detail x=\"300\" y=\"0\" height=\"20\" width=\"50\" expression=\"a / sum(a for all)\" name=share)\n"
    u"compute(band=summary x=\"0\" y=\"0\" height=\"20\" width=\"50\" expression=\"sum(b for all)\" name=total)\n"
    u"text(band=header x=\"0\" y=\"0\" height=\"20\" width=\"50\" text=\"t\" name=clock"
    u" color=\"0~tif(today() > date('2000-01-01'), 1, 0)\")\n";

// A compiled report made ready as the instance makes it (its name tables).
struct Report : Compiled {
  explicit Report(const std::u16string& text) : Compiled(text) {
    if (r && r->report) r->report->Prepare();
  }
};

RPObjectDef* Find(RPInstance* r, const char16_t* name) { return rpInstanceServices().FindObject(r, name); }

// The objects of a list, head first, with their flags.
std::vector<std::pair<RPObjectDef*, std::uint16_t>> Nodes(RPDependNode* const* head) {
  std::vector<std::pair<RPObjectDef*, std::uint16_t>> out;
  for (RPDependNode* n = head ? *head : nullptr; n; n = n->next) out.push_back({n->object, n->flags});
  return out;
}

std::vector<RPDependNode**> AllLists(RPInstance* r) {
  std::vector<RPDependNode**> lists = {rpRowSetDependents(r), rpPageDependents(r), rpTimeDependents(r),
                                       rpCurrentRowDependents(r)};
  for (std::int32_t c = 1; c < r->dataTable->columnCount; ++c) lists.push_back(rpColumnDependents(r, c));
  return lists;
}

std::int32_t Count(RPInstance* r, RPObjectDef* o) {
  std::int32_t n = 0;
  for (RPDependNode** list : AllLists(r))
    for (auto& [object, flags] : Nodes(list)) n += object == o;
  return n;
}

bool In(RPDependNode** list, RPObjectDef* o, std::uint16_t* flags = nullptr) {
  for (auto& [object, f] : Nodes(list))
    if (object == o) {
      if (flags) *flags = f;
      return true;
    }
  return false;
}

class DependencyLists : public ::testing::Test {
 protected:
  void SetUp() override { kvp::usr::clear_message_box_log(); }
};

TEST_F(DependencyLists, ObjectsEnterTheListsTheirExpressionsCallFor) {
  Report report(kReport);
  ASSERT_TRUE(report) << Ascii(report.error);
  RPInstance* r = report.r;
  RPObjectDef* column = Find(r, u"a_col");
  RPObjectDef* prev = Find(r, u"prev");
  RPObjectDef* ca = Find(r, u"ca");
  RPObjectDef* cur = Find(r, u"cur");
  RPObjectDef* total = Find(r, u"total");
  RPObjectDef* clock = Find(r, u"clock");
  ASSERT_TRUE(column && prev && ca && cur && total && clock);

  // The colour reads column 3 three times: one node. The object is also in
  // its own column's list.
  EXPECT_EQ(Nodes(rpColumnDependents(r, 3)).size(), 2u);  // a_col and prev
  std::uint16_t flags = 0xFFFF;
  ASSERT_TRUE(In(rpColumnDependents(r, 3), column, &flags));
  EXPECT_EQ(flags, 0);
  EXPECT_TRUE(In(rpColumnDependents(r, 1), column));
  EXPECT_EQ(Count(r, column), 2);

  // c[-1]: the previous row's value marks the node.
  ASSERT_TRUE(In(rpColumnDependents(r, 3), prev, &flags));
  EXPECT_EQ(flags, RP_DEPEND_OTHER_ROW);
  ASSERT_TRUE(In(rpColumnDependents(r, 1), prev, &flags));
  EXPECT_EQ(flags, 0);

  // A compute that reads another compute depends on what that one reads.
  EXPECT_TRUE(In(rpColumnDependents(r, 2), ca));
  EXPECT_TRUE(In(rpCurrentRowDependents(r), cur));
  EXPECT_TRUE(In(rpRowSetDependents(r), total));
  EXPECT_TRUE(In(rpTimeDependents(r), clock));
  EXPECT_FALSE(In(rpPageDependents(r), clock));
}

TEST_F(DependencyLists, ComputesReferringToEachOtherAreWalkedOnce) {
  Report report(kReport);
  ASSERT_TRUE(report) << Ascii(report.error);
  RPInstance* r = report.r;
  auto* ca = static_cast<RPComputeDef*>(Find(r, u"ca"));
  auto* cb = static_cast<RPComputeDef*>(Find(r, u"cb"));
  ASSERT_TRUE(ca && cb);
  // cb becomes "ca + 1": a copy of ca's "cb + 1" whose name now reads ca.
  // ca reads cb, which reads ca: the walk ends.
  auto* loop = rpAsAttr(rpExprCopy(r, rpAsNode(ca->expression), nullptr));
  ASSERT_TRUE(loop && loop->expr && rpExprFamily(loop->expr) == RPNodeFamily::Two);
  auto* name = static_cast<RPExprNameNode*>(static_cast<RPExprOperands*>(loop->expr)->operand[0]);
  ASSERT_EQ(name->kind, RP_NODE_COMPUTE);
  name->name = kvstg_strdup(r->storage, u"ca", r->pool);
  rpRemoveAttrDependencies(r, cb);
  rpExprFree(r, cb->expression);
  cb->expression = loop;
  rpBuildAttrDependencies(r, cb);
  rpRemoveAttrDependencies(r, ca);
  rpBuildAttrDependencies(r, ca);
  // Neither reads a column now; both still sit in no list twice.
  EXPECT_EQ(Count(r, ca), 0);
  EXPECT_EQ(Count(r, cb), 0);
}

TEST_F(DependencyLists, RemovalLeavesNoNodeAndRegisteringAgainMakesNoDuplicate) {
  Report report(kReport);
  ASSERT_TRUE(report) << Ascii(report.error);
  RPInstance* r = report.r;
  for (const char16_t* name : {u"a_col", u"prev", u"ca", u"cur", u"share", u"total", u"clock"}) {
    SCOPED_TRACE(Ascii(name));
    RPObjectDef* o = Find(r, name);
    ASSERT_TRUE(o);
    const std::int32_t before = Count(r, o);
    EXPECT_GT(before, 0);
    rpBuildAttrDependencies(r, o);  // the object is at the head of the lists it entered last
    rpRemoveAttrDependencies(r, o);
    EXPECT_EQ(Count(r, o), 0);
    rpBuildAttrDependencies(r, o);
    EXPECT_EQ(Count(r, o), before);
  }
  rpBuildAttrDependencies(nullptr, nullptr);
  rpRemoveAttrDependencies(r, nullptr);
}

// Graph definitions that show the current page.
struct PageGraphs : RPInstanceServices {
  PageGraphs() : previous(rpSetInstanceServices(this)) {}
  ~PageGraphs() override { rpSetInstanceServices(previous); }
  bool GraphPageDependent(RPInstance*, const RPObjectDef*) override { return true; }
  RPInstanceServices* previous;
};

TEST_F(DependencyLists, NestedReportsTableBlobsAndGraphsEnterTheirLists) {
  Report report(kReport);
  ASSERT_TRUE(report) << Ascii(report.error);
  RPInstance* r = report.r;
  // The box of a table blob and an argument of a nested report read columns.
  RPTableBlobDef blob{};
  blob.kind = RP_GOB_TABLEBLOB;
  blob.band = r->detail;
  blob.x = rpExprCompileReport(r, u"0\tb * 2", RP_KIND_NUMATTR, 1);
  ASSERT_TRUE(blob.x && blob.x->expr);
  rpBuildAttrDependencies(r, &blob);
  EXPECT_TRUE(In(rpColumnDependents(r, 2), &blob));
  RPReportDef nested{};
  nested.kind = RP_GOB_REPORT;
  nested.band = r->detail;
  RPAttrValue* argument = rpExprCompileReport(r, u"c", RP_KIND_ANYTYPE, 1);
  ASSERT_TRUE(argument);
  auto* arguments = static_cast<RPNestArguments*>(::operator new(sizeof(RPNestArguments) + sizeof(RPAttrValue*)));
  arguments->count = 1;
  arguments->values[0] = argument;
  nested.arguments = arguments;
  rpBuildAttrDependencies(r, &nested);
  EXPECT_TRUE(In(rpColumnDependents(r, 3), &nested));
  // A graph depends on the set of rows, and on the page when it shows it.
  RPGraphDef graph{};
  graph.kind = RP_GOB_GRAPH;
  graph.band = r->detail;
  rpBuildAttrDependencies(r, &graph);
  EXPECT_TRUE(In(rpRowSetDependents(r), &graph));
  EXPECT_FALSE(In(rpPageDependents(r), &graph));
  rpRemoveAttrDependencies(r, &graph);
  {
    PageGraphs pages;
    rpBuildAttrDependencies(r, &graph);
  }
  EXPECT_TRUE(In(rpRowSetDependents(r), &graph));
  EXPECT_TRUE(In(rpPageDependents(r), &graph));
  for (RPObjectDef* o : {static_cast<RPObjectDef*>(&blob), static_cast<RPObjectDef*>(&nested),
                         static_cast<RPObjectDef*>(&graph)}) {
    rpRemoveAttrDependencies(r, o);
    EXPECT_EQ(Count(r, o), 0);
  }
  rpExprFree(r, blob.x);
  rpExprFree(r, argument);
  ::operator delete(arguments);
}

// ---------------------------------------------------------------- refresh

// A screen of 400 x 300 pixels that records what is repainted.
struct RecordingScreen : RPScreen {
  RecordingScreen() : previous(rpSetScreen(this)) {}
  ~RecordingScreen() override { rpSetScreen(previous); }
  RPPaneGeometry PaneGeometry(RPInstance*) override { return RPPaneGeometry{400, 300, split, 0, false}; }
  void Invalidate(RPInstance*, const kvp::gdi::Rect* rect) override {
    if (rect) rects.push_back(*rect);
    else ++whole;
  }
  RPScreen* previous;
  std::int32_t split = 0;
  std::vector<kvp::gdi::Rect> rects;
  std::int32_t whole = 0;
};

// A compiled report in pixels with rows, the rows 1 to 3 shown.
struct Refreshing {
  Refreshing() : report(kReport) {
    if (!report) return;
    r = report.r;
    r->units = 1;
    r->detail->height = 20;
    r->window = reinterpret_cast<void*>(1);
    RPDataBuffer* b = r->dataTable->primaryBuffer;
    for (std::int32_t i = 0; i < 6; ++i) b->PutItem(i, 1, nullptr);
    for (std::int32_t i = 0; i < 6; ++i) rpOwnRowSlot(r->dataTable, b->rows[i])->top = 20 * i;
    r->dataTable->firstPageRow = 1;
    r->dataTable->lastPageRow = 3;
    r->view.scrollY = 20;
  }
  Report report;
  RPInstance* r = nullptr;
  RecordingScreen screen;
};

TEST_F(DependencyLists, RefreshRepaintsTheRowsConcerned) {
  Refreshing f;
  ASSERT_TRUE(f.r) << Ascii(f.report.error);
  RPInstance* r = f.r;
  RPObjectDef* column = Find(r, u"a_col");
  // One row: the column's area in that row, grown by no border.
  rpEvalObjectAttributes(r, column, 2, 1);
  ASSERT_EQ(f.screen.rects.size(), 1u);
  EXPECT_EQ(f.screen.rects[0].left, 0);
  EXPECT_EQ(f.screen.rects[0].top, 20);  // row 2 at 40, scrolled by 20
  EXPECT_EQ(f.screen.rects[0].right, 50);
  EXPECT_EQ(f.screen.rects[0].bottom, 40);
  EXPECT_EQ(r->evaluationRow, 2);
  // A row that is not shown still has its (off-screen) area repainted.
  f.screen.rects.clear();
  rpEvalObjectAttributes(r, column, 5, 1);
  ASSERT_EQ(f.screen.rects.size(), 1u);
  EXPECT_EQ(f.screen.rects[0].top, 80);
  // Every visible row, and the next row while it starts above the footer.
  f.screen.rects.clear();
  rpEvalObjectAttributes(r, column, -1, 1);
  EXPECT_EQ(f.screen.rects.size(), 4u);
  // A detail compute over an aggregate: every visible row for one row.
  f.screen.rects.clear();
  rpEvalObjectAttributes(r, Find(r, u"share"), 2, 1);
  EXPECT_EQ(f.screen.rects.size(), 4u);
  EXPECT_TRUE(In(rpRowSetDependents(r), Find(r, u"share")));
  // A split window repaints both panes.
  f.screen.rects.clear();
  f.screen.split = 200;
  rpEvalObjectAttributes(r, column, 2, 1);
  EXPECT_EQ(f.screen.rects.size(), 2u);
  f.screen.split = 0;
  // Header and summary objects repaint the whole window.
  f.screen.rects.clear();
  rpEvalObjectAttributes(r, Find(r, u"clock"), 2, 1);
  rpEvalObjectAttributes(r, Find(r, u"total"), 2, 1);
  EXPECT_EQ(f.screen.whole, 2);
  EXPECT_TRUE(f.screen.rects.empty());
  // With drawing off nothing is repainted.
  r->stateFlags |= RP_STATE_DRAWING_OFF;
  rpEvalObjectAttributes(r, column, 2, 1);
  rpEvalAllObjectAttributes(r, *rpColumnDependents(r, 3), 2);
  EXPECT_TRUE(f.screen.rects.empty());
  EXPECT_EQ(f.screen.whole, 2);
}

TEST_F(DependencyLists, AColumnChangeRefreshesItsListAndAPreviousRowReferenceTheWindow) {
  Refreshing f;
  ASSERT_TRUE(f.r) << Ascii(f.report.error);
  RPInstance* r = f.r;
  // Column 3: a_col and prev, whose c[-1] repaints the whole window.
  rpEvalAllObjectAttributes(r, *rpColumnDependents(r, 3), 2);
  EXPECT_EQ(f.screen.whole, 1);
  EXPECT_EQ(f.screen.rects.size(), 2u);
  EXPECT_EQ(r->report->runtimeWord[0], 1);
  // Column 2: cb and ca (through cb) in the changed row only, and the
  // summary's total, which repaints the window.
  f.screen.rects.clear();
  f.screen.whole = 0;
  rpEvalAllObjectAttributes(r, *rpColumnDependents(r, 2), 1);
  EXPECT_EQ(f.screen.whole, 1);
  ASSERT_EQ(f.screen.rects.size(), 2u);
  EXPECT_EQ(f.screen.rects[0].top, 0);  // row 1 at 20, scrolled by 20
}

TEST_F(DependencyLists, AnItemChangeReachesTheColumnsObjectsThroughTheShippedDataServices) {
  Refreshing f;
  ASSERT_TRUE(f.r) << Ascii(f.report.error);
  RPInstance* r = f.r;
  rpDataServices().RepaintItem(r, 1, 1);  // column 1: a_col, prev, share
  EXPECT_EQ(f.screen.rects.size(), 2u + 4u);  // a_col and prev in row 1, share on every visible row
  f.screen.rects.clear();
  rpDataServices().RepaintItem(r, 1, 99);  // no such column: nothing
  EXPECT_TRUE(f.screen.rects.empty());
}

TEST_F(DependencyLists, AModifyOfAColourExpressionRefreshesThroughTheShippedServices) {
  Refreshing f;
  ASSERT_TRUE(f.r) << Ascii(f.report.error);
  RPInstance* r = f.r;
  RPObjectDef* column = Find(r, u"a_col");
  ASSERT_TRUE(In(rpColumnDependents(r, 3), column));
  char16_t* error = rpModifyApply(r->report, u"a_col.color=\"0~tif(b > 1, 1, 0)\"");
  EXPECT_EQ(error, nullptr) << Ascii(error ? error : u"");
  EXPECT_FALSE(In(rpColumnDependents(r, 3), column));
  EXPECT_TRUE(In(rpColumnDependents(r, 2), column));
  EXPECT_FALSE(f.screen.rects.empty());  // the old and the new area repainted
}

}  // namespace
