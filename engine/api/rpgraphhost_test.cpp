// The graph engine's expression anchor on the engine's own report host: the
// generated definition compiled into a hidden report control with its one
// row, the graph's values written into its items and its computed fields
// evaluated by the expression engine, refused expressions shown as text,
// and an anchor handed over to a caller's window.
#include "engine/api/rpgraphhost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/api/rpflat.h"
#include "engine/api/rpgraphscript.h"
#include "engine/api/window_fixture.h"
#include "engine/graph/bgrgraph.h"
#include "engine/graph/bgrseams.h"
#include "engine/instance/rpgraphobject_testing.h"

namespace {

// A graph without an owner value or window, in a storage of its own.
struct Graph {
  kvstg_context* storage = kvstg_begin(0);
  BGRGraph* g = BGR_CreateGraph(0, storage, nullptr, 400, 300);
  ~Graph() {
    BGR_DestroyGraph(g);
    kvstg_end(storage);
  }
  BGRGraph* operator->() const { return g; }
};

class GraphHost : public ReportWindowTest {
 protected:
  void SetUp() override {
    ReportWindowTest::SetUp();
    // Requests find the report of a window as in the shipped library.
    previousServices_ = rpSetEngineServices(nullptr);
    rpInstallLiveServices();
    previousItems_ = kvgraph::install_items(nullptr);
    previousAnchors_ = kvgraph::install_anchors(nullptr);
    rpInstallGraphReportHost();
  }
  void TearDown() override {
    kvgraph::install_items(previousItems_);
    kvgraph::install_anchors(previousAnchors_);
    rpSetEngineServices(previousServices_);
    ReportWindowTest::TearDown();
  }
  // Row 1 of the anchor: a computed field's text, a column's number.
  static std::u16string Text(void* anchor, std::int16_t column) {
    char16_t buffer[256] = {};
    if (kvgraph::items().rpGetItemString(anchor, 1, column, buffer, 256) < 0) return u"<failed>";
    return buffer;
  }
  static double Number(void* anchor, std::int16_t column) {
    double value = -1;
    EXPECT_EQ(kvgraph::items().rpGetItemDouble(anchor, 1, column, &value), 0) << column;
    return value;
  }
  const kvgraph::ItemOperations* previousItems_ = nullptr;
  const kvgraph::AnchorOperations* previousAnchors_ = nullptr;
  RPEngineServices* previousServices_ = nullptr;
};

TEST_F(GraphHost, TheAnchorIsAHiddenReportWithOneRow) {
  void* anchor = nullptr;
  {
    Graph g;
    ASSERT_EQ(g->SetGraphType(6, false), 1);
    ASSERT_EQ(g->CreateTestData(), 0);
    ASSERT_EQ(g->CreateAnchor(0), 0);
    anchor = g->anchor;
    RPInstance* r = rpInstanceOfWindow(anchor);
    ASSERT_NE(r, nullptr) << "a report control window";
    EXPECT_EQ(kvp::usr::get_parent(static_cast<kvp::HWND>(anchor)), nullptr);
    EXPECT_EQ(r->report->RowCount(), 1);
    // The computed fields are found by name, after the table's columns.
    EXPECT_EQ(g->computeColumns[0], rpGetColumnNumber(anchor, u"displaytitle"));
    EXPECT_GT(g->computeColumns[0], 1000);
    // A new anchor replaces the old one.
    ASSERT_EQ(g->CreateAnchor(0), 0);
    EXPECT_FALSE(kvp::usr::is_window(static_cast<kvp::HWND>(anchor)));
    anchor = g->anchor;
  }
  EXPECT_FALSE(kvp::usr::is_window(static_cast<kvp::HWND>(anchor))) << "the graph's anchor goes with it";
}

// The graph pages' "More..." edits an expression in the expression dialog
// of the anchor's own report (the control's dialog is a recording stand-in
// here); a window without a report shows none.
TEST_F(GraphHost, TheAnchorsExpressionDialogIsItsReportsOwn) {
  Graph g;
  ASSERT_EQ(g->CreateAnchor(0), 0);
  RPInstance* r = rpInstanceOfWindow(g->anchor);
  ASSERT_NE(r, nullptr);
  r->optionFlags &= ~RP_OPTION_NOUSERPROMPT;
  static char16_t s_chosen[] = u"title + '!'";
  static std::u16string s_started;
  const auto before = rpFlatControl().expressionDialog;
  rpFlatControl().expressionDialog = [](void*, void*, std::int32_t, char16_t** expression, std::int32_t) {
    s_started = *expression;
    *expression = s_chosen;
    return 1;
  };
  const char16_t start[] = u"title";
  char16_t* expression = const_cast<char16_t*>(start);
  EXPECT_EQ(kvgraph::anchors().exprDialog(g->anchor, nullptr, &expression), 0);
  EXPECT_EQ(s_started, u"title");
  EXPECT_EQ(expression, s_chosen);
  expression = const_cast<char16_t*>(start);
  EXPECT_EQ(kvgraph::anchors().exprDialog(nullptr, nullptr, &expression), -9);
  EXPECT_EQ(expression, start);
  rpFlatControl().expressionDialog = before;
}

TEST_F(GraphHost, GraphValuesAreEvaluatedByTheAnchorsComputedFields) {
  Graph g;
  // The graph type as scripts number it, read back from the graphtype item.
  struct {
    std::int32_t type, scripted;
  } types[] = {{14, 17}, {15, 15}, {6, 7}};
  for (auto t : types) {
    g->SetGraphType(t.type, false);
    ASSERT_EQ(g->AnchorSetGraphValues(), 0) << t.type;
    EXPECT_EQ(Number(g->anchor, 18), t.scripted) << t.type;
  }
  ASSERT_EQ(g->CreateTestData(), 0);
  ASSERT_EQ(g->SetTitle(u"Sales"), 0);
  ASSERT_EQ(g->AnchorSetGraphValues(), 0);
  void* anchor = g->anchor;
  EXPECT_EQ(Text(anchor, 1), u"Sales");
  EXPECT_EQ(Number(anchor, 16), g->SeriesCount());
  EXPECT_EQ(Text(anchor, g->computeColumns[0]), u"Sales") << "the title part shows the title";

  // A title that appends the number of series; an expression the report
  // refuses is shown as it stands.
  EXPECT_EQ(g->SetDisplayExpression(1, u"title + ' of ' + string(seriescount)"), 0);
  ASSERT_EQ(g->AnchorSetGraphValues(), 0);
  EXPECT_EQ(Text(anchor, g->computeColumns[0]), u"Sales of " + std::u16string(1, u'0' + g->SeriesCount()));
  // Its quotes and tildes stay its own.
  for (const char16_t* refused : {u"title +", u"Bob\"s ~ sign", u"a \\ b ~\""}) {
    EXPECT_EQ(g->SetDisplayExpression(1, refused), 1) << std::string(refused, refused + std::char_traits<char16_t>::length(refused));
    ASSERT_EQ(g->AnchorSetGraphValues(), 0);
    EXPECT_EQ(Text(anchor, g->computeColumns[0]), refused);
  }

  // An item's shares: of the graph, its series and its category.
  ASSERT_EQ(g->AnchorSetItem(1, 1), 0);
  const double v = Number(anchor, 7);
  EXPECT_DOUBLE_EQ(Number(anchor, 11), v / Number(anchor, 8));
  EXPECT_DOUBLE_EQ(Number(anchor, 12), v / Number(anchor, 9));
  EXPECT_DOUBLE_EQ(Number(anchor, 13), v / Number(anchor, 10));
}

TEST_F(GraphHost, APieOfOneSeriesLabelsItsSlicesByTheirShare) {
  Graph g;
  ASSERT_EQ(g->SetGraphType(12, true), 0);
  ASSERT_EQ(g->CreateTestData(), 0);
  ASSERT_EQ(g->SeriesCount(), 1);
  g->ResetPartTexts();
  g->pieAttr->SetExpression(u"");
  g->DefaultPartTexts();
  ASSERT_EQ(g->CreateAnchor(0), 0);
  ASSERT_EQ(g->AnchorSetGraphValues(), 0);
  ASSERT_EQ(g->AnchorSetItem(1, 1), 0);
  char expected[32] = {};
  std::snprintf(expected, sizeof expected, "%.2f%%", Number(g->anchor, 12) * 100);
  EXPECT_EQ(Text(g->anchor, g->computeColumns[8]), std::u16string(expected, expected + std::strlen(expected)));
}

TEST_F(GraphHost, AHandedOverAnchorStaysWithItsCallersWindow) {
  kvp::HWND parent = Parent();
  void* handle = nullptr;
  {
    Graph g;
    ASSERT_EQ(g->HandOverAnchor(parent, &handle, 0), 0);
    ASSERT_NE(rpInstanceOfWindow(handle), nullptr);
    EXPECT_EQ(kvp::usr::get_parent(static_cast<kvp::HWND>(handle)), parent);
    EXPECT_EQ(g->DestroyAnchor(), 1);
  }
  EXPECT_NE(rpInstanceOfWindow(handle), nullptr) << "the caller's anchor outlives the graph";
  EXPECT_TRUE(kvp::usr::destroy_window(static_cast<kvp::HWND>(handle)));
  // Requests to a window without a report are refused, not taken.
  EXPECT_EQ(kvgraph::anchors().modify(parent, u"x.y=1"), -1);
  EXPECT_EQ(kvgraph::anchors().insertRow(parent), -1);
  EXPECT_EQ(static_cast<std::uint16_t>(kvgraph::items().rpGetColumnType(parent, 1)), 65531);
}

// Every kind of anchor compiles on the report host. A series anchor (5)
// holds the series' sums and shares, a category anchor (6) the category's;
// a part whose expression names a column that the kind leaves out shows
// the empty text.
TEST_F(GraphHost, EveryKindOfAnchorIsAReportOfItsOwnColumns) {
  kvp::HWND parent = Parent();
  for (std::int32_t kind = 0; kind <= 9; ++kind) {
    Graph g;
    ASSERT_EQ(g->CreateTestData(), 0);
    void* handle = nullptr;
    ASSERT_EQ(g->HandOverAnchor(parent, &handle, kind), 0) << kind;
    RPInstance* r = rpInstanceOfWindow(handle);
    ASSERT_NE(r, nullptr) << kind;
    EXPECT_EQ(r->report->RowCount(), 1) << kind;
    EXPECT_TRUE(kvp::usr::destroy_window(static_cast<kvp::HWND>(handle))) << kind;
  }
  Graph g;
  ASSERT_EQ(g->CreateTestData(), 0);
  ASSERT_GE(g->SeriesCount(), 2);
  ASSERT_GE(g->categories->Count(), 3);
  const double total = g->GraphTotal();
  ASSERT_NE(total, 0.0);
  struct {
    std::int32_t kind, number;
    std::int16_t sumColumn, shareColumn;
  } cases[] = {{5, 2, 9, 14}, {6, 3, 10, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_EQ(g->CreateAnchor(c.kind), 0);
    ASSERT_EQ(g->AnchorSetGraphValues(), 0);
    ASSERT_EQ(c.kind == 5 ? g->AnchorSetSeries(c.number) : g->AnchorSetCategory(c.number), 0);
    double sum = 0;
    if (c.kind == 5) sum = bgrSeriesTotals(g.g, c.number).sum;
    else
      for (std::int32_t s = 1; s <= g->SeriesCount(); ++s) sum += bgrItemSumValue(g.g, s, c.number);
    ASSERT_NE(sum, 0.0);
    // The kind's table holds only its own columns.
    ASSERT_LT(g->AnchorColumn(c.shareColumn), c.shareColumn);
    EXPECT_DOUBLE_EQ(Number(g->anchor, g->AnchorColumn(c.sumColumn)), sum);
    EXPECT_DOUBLE_EQ(Number(g->anchor, g->AnchorColumn(c.shareColumn)), sum / total);
    EXPECT_EQ(Number(g->anchor, g->AnchorColumn(16)), g->SeriesCount()) << "the graph's own values too";
  }
  // The values part names value, which a series anchor leaves out.
  ASSERT_EQ(g->TextPart(7)->SetExpression(u"string(value) + ' units'"), 0);
  ASSERT_EQ(g->CreateAnchor(5), 0);
  ASSERT_EQ(g->AnchorSetSeries(2), 0);
  EXPECT_EQ(Text(g->anchor, g->computeColumns[6]), u"");
  ASSERT_EQ(g->CreateAnchor(0), 0);
  ASSERT_EQ(g->AnchorSetItem(1, 1), 0);
  EXPECT_NE(Text(g->anchor, g->computeColumns[6]).find(u" units"), std::u16string::npos);
}

// The script graph functions find a Rowpane's graph object through the
// report control: message 1354 with the object's name gives its graph.
TEST_F(GraphHost, AReportControlGivesTheGraphOfItsGraphObject) {
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(Def(u"table(column=(type=char(10) name=a dbname=\"a\"))\n").c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr);
  made_.push_back(r);
  void* window = rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 300, 200, Parent(), 1, nullptr, r);
  ASSERT_NE(window, nullptr);
  RPTestGraphObject* graph = rpTestAddObject<RPTestGraphObject>(r, RP_GOB_GRAPH, u"chart");
  rpTestAddObject<RPTestGraphObject>(r, RP_GOB_TEXT, u"caption");
  EXPECT_EQ(grScriptReport().graphOfObject(window, u"CHART"), &graph->graph);
  EXPECT_EQ(grScriptReport().graphOfObject(window, u"caption"), nullptr) << "no graph object";
  EXPECT_EQ(grScriptReport().graphOfObject(window, u"nosuch"), nullptr);
  EXPECT_EQ(grScriptReport().instanceOf(window), r);
}

}  // namespace
