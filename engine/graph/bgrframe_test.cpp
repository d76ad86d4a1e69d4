// One paint of a graph and its cached picture: repeated shows copy the
// picture, a new size or a change draws again, a transparent graph asks
// its parent window for the background first, the clipboard copy. The
// texts come from a recording anchor host whose every column reads "Sales".
#include <gtest/gtest.h>

#include <vector>

#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgrparts.h"
#include "engine/graph/bgrseams.h"
#include "engine/graph/bgrtestgraph.h"
#include "platform/clipboard/clipboard.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/user.h"

namespace {

using namespace kvp;

struct Host {
  static std::int32_t Create(std::intptr_t, void*, const char16_t*, void** out) {
    *out = reinterpret_cast<void*>(std::intptr_t{1});
    return 0;
  }
  static std::int32_t InsertRow(void*) { return 1; }
  static std::int16_t Column(void*, const char16_t*) { return 40; }
  static std::int32_t Ok(void*, const char16_t*) { return 0; }
  static std::int32_t SetParent(void*, void*) { return 0; }
  static std::int32_t Destroy(void*) { return 0; }
};

// The parent of a transparent graph: paints the background asked for
// (message 2060) in one colour and notes the context and how many paints
// the graph had made by then.
struct Parent {
  static inline std::vector<std::pair<WPARAM, std::int32_t>> asked;
  static inline BGRGraph* graph = nullptr;
  static LRESULT Proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp) {
    if (msg == 2060) {
      asked.emplace_back(wp, graph ? graph->draws : -1);
      HBRUSH brush = gdi::create_solid_brush(0x0000FF);
      const gdi::Rect r{0, 0, 400, 300};
      gdi::fill_rect(reinterpret_cast<HDC>(wp), &r, brush);
      gdi::delete_object(brush);
      return 0;
    }
    return usr::def_window_proc(w, msg, wp, lp);
  }
};

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    items_ = BGRTestRow::Table();
    BGRTestRow::fallback = u"Sales";
    host_ = {Host::Create, Host::InsertRow, Host::Column, Host::Ok, Host::SetParent, Host::Destroy};
    previousItems_ = kvgraph::install_items(&items_);
    previousHost_ = kvgraph::install_anchors(&host_);
  }
  void TearDown() override {
    kvgraph::install_items(previousItems_);
    kvgraph::install_anchors(previousHost_);
    gdi::select_object(target, old);
    gdi::delete_object(picture);
    gdi::delete_dc(target);
    gdi::release_dc(nullptr, screen);
  }
  HDC screen = gdi::get_dc(nullptr);
  HDC target = gdi::create_compatible_dc(screen);
  HBITMAP picture = gdi::create_compatible_bitmap(screen, 500, 400);  // in colour
  HGDIOBJ old = gdi::select_object(target, picture);
  kvgraph::ItemOperations items_{};
  kvgraph::AnchorOperations host_{};
  const kvgraph::ItemOperations* previousItems_ = nullptr;
  const kvgraph::AnchorOperations* previousHost_ = nullptr;
};

TEST_F(Frame, TheCachedPictureIsShownUntilAChangeOrANewSize) {
  BGRTestGraph g;
  g->SetColor(BGR_BKCOLOR, 0x00FF00);
  ASSERT_EQ(BGR_ShowGraph(g.g, target, 10, 20, 400, 300), 0);
  EXPECT_EQ(g->draws, 1);
  EXPECT_EQ(g->dirty, 0);
  EXPECT_EQ(gdi::get_pixel(target, 10, 20), 0x00FF00u);
  EXPECT_EQ(gdi::get_pixel(target, 409, 319), 0x00FF00u);
  EXPECT_NE(gdi::get_pixel(target, 410, 320), 0x00FF00u);  // only the graph's rectangle
  ASSERT_EQ(BGR_ShowGraph(g.g, target, 10, 20, 400, 300), 0);
  EXPECT_EQ(g->draws, 1) << "the second show only copies the picture";

  g->Touch();
  BGR_ShowGraph(g.g, target, 0, 0, 400, 300);
  EXPECT_EQ(g->draws, 2);
  BGR_ShowGraph(g.g, target, 0, 0, 300, 200);
  EXPECT_EQ(g->draws, 3) << "a new size draws again";
  EXPECT_EQ(g->width, 300);
  EXPECT_EQ(g->height, 200);
  EXPECT_EQ(g->axes[BGR_AXIS_VALUE]->majorTicLength, 200 / 75);

  // The title is laid out and registered through the anchor.
  EXPECT_EQ(g->anchor, nullptr) << "the anchor lives for one paint";
  EXPECT_GT(g->layout.w[0], 0);
  ASSERT_TRUE(g->canvas->parts);
  std::int32_t titles = 0;
  for (std::int32_t i = 1; i <= g->canvas->parts->Count(); ++i)
    titles += static_cast<BGRDrawnPart*>(g->canvas->parts->Get(i))->hitCodes[0] == 4;
  EXPECT_EQ(titles, 1);

  // Straight into a target: drawn every time, at its offset.
  BGR_ShowGraphDirect(g.g, target, target, 50, 60, 300, 200);
  BGR_ShowGraphDirect(g.g, target, target, 50, 60, 300, 200);
  EXPECT_EQ(g->draws, 5);
  EXPECT_EQ(gdi::get_pixel(target, 50, 60), 0x00FF00u);
  EXPECT_EQ(BGR_UpdateGraph(nullptr, target), -1);
  EXPECT_EQ(BGR_UpdateGraph(g.g, target), 0);
  EXPECT_EQ(g->draws, 6);
}

TEST_F(Frame, AColumnGraphDrawsItsBarsOnlyWhenTheLayoutFits) {
  BGRTestGraph g;
  g->SetColor(BGR_BKCOLOR, 0xFFFFFF);
  for (const char16_t* name : {u"A", u"B"}) g->CreateSeries(name, 0);
  for (std::int32_t s : {1, 2})
    for (std::int32_t c = 1; c <= 3; ++c) bgrInsertNumber(g.g, s, 0, 10.0 * c + s, std::u16string(1, u'0' + c).c_str());
  const auto bars = [&] {
    std::vector<BGRBarPart*> out;
    for (std::int32_t i = 1; i <= g->canvas->parts->Count(); ++i) {
      auto* p = static_cast<BGRDrawnPart*>(g->canvas->parts->Get(i));
      if (p->Kind() == 2) out.push_back(static_cast<BGRBarPart*>(p));
    }
    return out;
  };
  ASSERT_EQ(BGR_ShowGraph(g.g, target, 0, 0, 400, 300), 0);
  const std::vector<BGRBarPart*> drawn = bars();
  ASSERT_EQ(drawn.size(), 6u);
  const BGRBarPart* b = drawn.back();
  EXPECT_NE(gdi::get_pixel(target, b->x + b->width / 2, b->y + b->height / 2), 0xFFFFFFu) << "the bar is painted";
  EXPECT_EQ(gdi::get_pixel(target, b->x - 2, b->y + b->height / 2), 0xFFFFFFu);
  // Too small: background, title and legend only.
  BGR_ShowGraph(g.g, target, 0, 0, 20, 10);
  EXPECT_TRUE(bars().empty());
}

TEST_F(Frame, EveryKindDrawsItsChartFlatAndInDepth) {
  struct Case {
    std::int32_t type;
    bool threeD, stacked;
    std::int32_t kind;  // of the chart's parts
  } cases[] = {
      {0, false, false, 5},  {15, true, false, 18}, {1, false, false, 2}, {1, false, true, 2}, {2, true, false, 9},
      {6, false, false, 2},  {6, false, true, 2},   {7, true, false, 9},  {11, false, false, 19},
      {16, true, false, 17}, {12, false, false, 3}, {14, true, false, 11}, {13, false, false, 4},
  };
  for (const Case& c : cases) {
    BGRTestGraph g;
    g->SetColor(BGR_BKCOLOR, 0xFFFFFF);
    ASSERT_GE(g->SetGraphType(c.type), 0) << c.type;
    ASSERT_EQ(g->CreateTestData(), 0);
    ASSERT_EQ(g->threeD != 0, c.threeD) << c.type;
    g->stacked = c.stacked;
    if (c.type == 13) g->Series(1)->SetLineType(0);
    ASSERT_EQ(BGR_ShowGraph(g.g, target, 0, 0, 400, 300), 0);
    std::int32_t chart = 0, axisParts = 0, first = 0, firstLabel = 0;
    for (std::int32_t i = 1; i <= g->canvas->parts->Count(); ++i) {
      auto* p = static_cast<BGRDrawnPart*>(g->canvas->parts->Get(i));
      if (p->Kind() == c.kind && p->series > 0) {
        ++chart;
        if (!first) first = i;
      }
      const std::int32_t code = p->HitCode(1);
      if (code >= 9 && code <= 11) {
        ++axisParts;
        if (!firstLabel && (p->Kind() == 7 || p->Kind() == 16)) firstLabel = i;
      }
    }
    EXPECT_GT(chart, 0) << c.type;
    if (bgrBaseKind(c.type) == BGR_KIND_PIE) {
      EXPECT_EQ(axisParts, 0) << "pies have no axes";
    } else {
      EXPECT_GT(axisParts, 0) << c.type << " " << c.threeD;
      ASSERT_GT(firstLabel, 0) << c.type;
      // A flat line chart registers the axes' labels first; the other
      // charts their own parts first.
      if (c.type == 11 && !c.threeD)
        EXPECT_LT(firstLabel, first);
      else if (c.type != 13)
        EXPECT_GT(firstLabel, first) << c.type;
    }
  }
}

TEST_F(Frame, ATransparentGraphAsksItsParentForTheBackgroundFirst) {
  usr::WindowClass wc{};
  wc.proc = Parent::Proc;
  wc.className = u"Graph Frame Parent";
  ASSERT_NE(usr::register_class(wc), 0);
  HWND parent = usr::create_window(0, u"Graph Frame Parent", u"", WS_OVERLAPPED, 0, 0, 500, 400, nullptr, nullptr,
                                   nullptr, nullptr);
  HWND child = usr::create_window(0, u"Static", u"", WS_CHILD, 0, 0, 400, 300, parent, nullptr, nullptr, nullptr);
  ASSERT_TRUE(parent && child);
  {
    kvstg_context* storage = kvstg_begin(0);
    BGRGraph* g = BGR_CreateGraph(7, storage, child, 400, 300);
    Parent::graph = g;
    Parent::asked.clear();
    g->SetColor(BGR_BKCOLOR, BGR_TRANSPARENT | 0xFFFFFF);
    ASSERT_EQ(BGR_ShowGraph(g, target, 0, 0, 400, 300), 0);
    ASSERT_EQ(Parent::asked.size(), 1u);
    EXPECT_NE(Parent::asked[0].first, reinterpret_cast<WPARAM>(target)) << "the off-screen context";
    EXPECT_EQ(Parent::asked[0].second, 0) << "before the graph draws";
    EXPECT_EQ(gdi::get_pixel(target, 1, 1), 0x0000FFu) << "the parent's background shows through";
    // An opaque graph asks nothing.
    g->SetColor(BGR_BKCOLOR, 0xFFFFFF);
    g->Touch();
    BGR_ShowGraph(g, target, 0, 0, 400, 300);
    EXPECT_EQ(Parent::asked.size(), 1u);
    EXPECT_EQ(gdi::get_pixel(target, 1, 1), 0xFFFFFFu);
    Parent::graph = nullptr;
    BGR_DestroyGraph(g);
    kvstg_end(storage);
  }
  usr::destroy_window(parent);
  usr::unregister_class(u"Graph Frame Parent", nullptr);
}

TEST_F(Frame, TheClipboardGetsACopyOfThePictureOrIsBusy) {
  BGRTestGraph g;
  g->SetColor(BGR_BKCOLOR, 0x00FF00);
  ASSERT_EQ(BGR_Clipboard(g.g), 0);
  ASSERT_TRUE(clip::open_clipboard(nullptr));
  auto* copy = static_cast<HBITMAP>(clip::get_clipboard_data(CF_BITMAP));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, g->bitmap) << "a copy, not the cached picture";
  HDC dc = gdi::create_compatible_dc(nullptr);
  HGDIOBJ was = gdi::select_object(dc, copy);
  EXPECT_EQ(gdi::get_pixel(dc, 200, 299), 0x00FF00u);
  gdi::select_object(dc, was);
  gdi::delete_dc(dc);
  clip::close_clipboard();

  // Held open by another window: -2.
  HWND other = usr::create_window(0, u"Static", u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(clip::open_clipboard(other));
  EXPECT_EQ(BGR_Clipboard(g.g), -2);
  clip::close_clipboard();
  usr::destroy_window(other);
  EXPECT_EQ(BGR_Clipboard(nullptr), -1);
}

}  // namespace
