// The graph engine's expression anchor on the engine's own report host: the
// generated definition compiled into a hidden report control with its one
// row, the graph's values written into its items and its computed fields
// evaluated by the expression engine, refused expressions shown as text,
// and an anchor handed over to a caller's window.
#include "engine/api/rpgraphhost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/controls/propsheet/propsheet.h"
#include "engine/api/rpflat.h"
#include "engine/api/rpgraphscript.h"
#include "engine/api/window_fixture.h"
#include "engine/graph/bgrapi.h"
#include "engine/graph/bgrgraph.h"
#include "engine/graph/bgrpages.h"
#include "engine/graph/bgrseams.h"
#include "engine/instance/rpengineservices.h"
#include "engine/instance/rpgraphobject_testing.h"
#include "platform/gdi/metafile.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/testing/testing.h"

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

// The texts that draw writes, in order, as a recording context keeps them.
std::vector<std::u16string> DrawnTexts(const std::function<void(kvp::HDC)>& draw) {
  namespace gdi = kvp::gdi;
  kvp::HDC dc = gdi::create_enh_meta_file(nullptr, nullptr, nullptr, nullptr);
  draw(dc);
  kvp::HENHMETAFILE picture = gdi::close_enh_meta_file(dc);
  std::vector<std::uint8_t> bytes(gdi::get_enh_meta_file_bits(picture, 0, nullptr));
  gdi::get_enh_meta_file_bits(picture, static_cast<std::uint32_t>(bytes.size()), bytes.data());
  gdi::delete_enh_meta_file(picture);
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  std::vector<std::u16string> texts;
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    const std::uint32_t size = u32(at + 4);
    if (size < 8 || at + size > bytes.size()) break;
    if (u32(at) == gdi::EMR_EXTTEXTOUTW && size >= 76) {
      std::u16string t(u32(at + 44), u'\0');
      std::memcpy(t.data(), bytes.data() + at + u32(at + 48), 2 * t.size());
      texts.push_back(t);
    }
    at += size;
  }
  return texts;
}

// A title typed on the text page where an expression is expected is kept
// as a text constant, its quote and tilde escaped, and reads as typed: in
// the page's sample over the working copy's anchor and, after apply, in
// the host graph's own anchor, whose title the graph then draws.
TEST_F(GraphHost, ATextTypedAsTheTitlesExpressionIsDrawnAsTyped) {
  namespace usr = kvp::usr;
  Graph g;
  ASSERT_EQ(g->CreateTestData(), 0);
  BGRPropertyPages request{};
  request.graph = g.g;
  request.kind = 3;
  request.selector = 1;
  ASSERT_EQ(BGR_GetPropertyPages(&request), 0);
  kvp::HWND sheet = Parent();
  const PROPSHEETPAGEW& d = request.pages[4];
  kvp::HWND page = usr::create_dialog_param(
      d.hInstance, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(d.pszTemplate)), sheet, d.pfnDlgProc,
      reinterpret_cast<kvp::LPARAM>(&d));
  ASSERT_NE(page, nullptr);
  const auto pick = [&](const char16_t* part) {
    kvp::HWND list = usr::get_dlg_item(page, 1921);
    const auto at = usr::send_message(list, kvp::LB_FINDSTRINGEXACT, static_cast<kvp::WPARAM>(-1),
                                      reinterpret_cast<kvp::LPARAM>(part));
    usr::send_message(list, kvp::LB_SETCURSEL, static_cast<kvp::WPARAM>(at), 0);
    usr::send_message(page, kvp::WM_COMMAND, kvp::make_wparam(1921, kvp::LBN_SELCHANGE), reinterpret_cast<kvp::LPARAM>(list));
  };
  const std::u16string typed = u"Bob\"s ~ sign";
  usr::set_dlg_item_text(page, 1919, typed.c_str());
  pick(u"Legend");
  BGRDisplayAttrBlock title{};
  EXPECT_EQ(BGR_GetDisplayAttributes(request.workingCopy, 1, &title), 0);
  EXPECT_EQ(std::u16string(title.expression), u"\"Bob~\"s ~~ sign\"");
  pick(u"Title");
  EXPECT_EQ(DrawnTexts([&](kvp::HDC dc) {
              EXPECT_EQ(BGRTextSampleDraw(page, dc, dc, 200, 40, BGRGetPageState(page)), 0);
            }),
            std::vector<std::u16string>{typed});

  PSHNOTIFY apply{};
  apply.hdr.hwndFrom = sheet;
  apply.hdr.code = PSN_APPLY;
  usr::send_message(page, kvp::WM_NOTIFY, 0, reinterpret_cast<kvp::LPARAM>(&apply));
  EXPECT_EQ(request.applied, 1);
  EXPECT_EQ(BGR_GetDisplayAttributes(g.g, 1, &title), 0);
  EXPECT_EQ(std::u16string(title.expression), u"\"Bob~\"s ~~ sign\"");
  // The host's anchor, built again from the stored expression, gives the
  // title as typed; the graph draws it through its text escapes, where a
  // tilde before a space stands for the space.
  const std::vector<std::u16string> drawn =
      DrawnTexts([&](kvp::HDC dc) { EXPECT_EQ(BGR_ShowGraphDirect(g.g, dc, dc, 0, 0, 400, 300), 0); });
  EXPECT_EQ(drawn.empty() ? u"" : drawn[0], u"Bob\"s  sign") << "the title is drawn first";
  EXPECT_EQ(g->AnchorSetGraphValues(), 0);
  EXPECT_EQ(Text(g->anchor, g->computeColumns[0]), typed);
  usr::destroy_window(page);
  usr::destroy_window(sheet);
  EXPECT_EQ(BGR_FreePropertyPages(&request), 0);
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
