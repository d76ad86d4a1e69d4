// Floating toolbar windows and the drag-and-dock of toolbars: the size rule,
// the layout from either end, the caption strip, the drop zones, where a
// drop docks a toolbar and the notifications that tell the frame.
#include "vm/toolbars/tbfloat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/containers/shlist.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/windowdc.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "vm/toolbars/tbmanager.h"
#include "vm/toolbars/tb_testing.h"
#include "vm/window/fn_testing.h"

namespace {

namespace usr = kvp::usr;
using kvp::HWND;
using kvp::gdi::Point;
using kvp::gdi::Rect;

std::vector<kvp::WPARAM>& told() {
  static std::vector<kvp::WPARAM> t;
  return t;
}
kvp::LRESULT frame_proc(HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_COMMAND && (wp >> 16) >= 0x66 && (wp >> 16) <= 0x6B) told().push_back(wp);
  return usr::def_window_proc(w, m, wp, lp);
}
kvp::WPARAM make_wparam(std::uint16_t id, std::uint16_t code) { return (static_cast<kvp::WPARAM>(code) << 16) | id; }


class Floats : public fntest::TaskTest {
 protected:
  void SetUp() override {
    static const bool registered = register_class(u"TbFloatFrame", frame_proc);
    ASSERT_TRUE(registered);
    TaskTest::SetUp();
    told().clear();
    seams_ = kvvm::toolbars::default_toolbar_seams();
    // The docked bars are the real ones; the toggle records (fault
    // injection) and pictures stay out.
    seams_.item_load_stock = [](fn_toolthis*, fn_toolitem*, std::uint16_t) {};
    seams_.item_apply_state = [](fn_toolthis*, fn_toolgroup*, fn_toolitem* i, std::uint16_t state) { i->state = state; };
    seams_.group_toggle = [](fn_toolthis*, fn_toolgroup* g, std::uint32_t flags) {
      toggled_.push_back(static_cast<std::int32_t>(g->id * 100 + flags));
    };
    kvvm::toolbars::install_toolbar_seams(&seams_);
    tbtest::make_frame(u"TbFloatFrame", u"TbFloatFrame", &frame_, &client_);
    tb_ = FN_ToolBarInit(storage_, nullptr, client_, 0);
    ASSERT_NE(tb_, nullptr);
    toggled_.clear();
  }
  void TearDown() override {
    FN_ToolBarUninit(tb_);
    usr::destroy_window(frame_);
    kvvm::toolbars::install_float_seams(nullptr);
    kvvm::toolbars::install_toolbar_seams(nullptr);
    TaskTest::TearDown();
  }
  fn_toolgroup* group(std::uint16_t alignment, std::int32_t row) {
    fn_toolgroupinfo info{};
    info.kind = FN_TB_FRAMEBAR;
    info.index = static_cast<std::uint16_t>(index_++);
    info.owner = frame_;
    info.visible = 1;
    info.alignment = alignment;
    info.row = row;
    return kvvm::toolbars::tb_group(tb_, FN_ToolGroupCreate(tb_, &info));
  }
  // Items by letter: b a button, s a separator.
  void items(fn_toolgroup* g, const std::string& kinds) {
    std::uint16_t id = 10;
    for (char k : kinds) FN_ToolItemAddBitmap(tb_, g->id, k == 's' ? 0xFFFF : id++, u"x", nullptr);
  }
  // A floating toolbar with items, in its own window.
  fn_toolgroup* floating(const std::string& kinds) {
    fn_toolgroup* g = group(FN_TB_TOP, 0);
    items(g, kinds);
    HWND w = FN_FloatBarCreate(tb_, g);
    FN_FloatBarAttach(tb_, g, w);
    return g;
  }
  static Point non_client(HWND w) {
    Rect wr{}, cr{};
    usr::get_window_rect(w, &wr);
    usr::get_client_rect(w, &cr);
    return {(wr.right - wr.left) - cr.right, (wr.bottom - wr.top) - cr.bottom};
  }
  Point screen(std::int32_t x, std::int32_t y) {
    Point p{x, y};
    usr::client_to_screen(frame_, &p);
    return p;
  }

  kvvm::toolbars::ToolbarSeams seams_{};
  HWND frame_ = nullptr, client_ = nullptr;
  fn_toolthis* tb_ = nullptr;
  int index_ = 0;
  static inline std::vector<std::int32_t> toggled_;
};

TEST_F(Floats, TheSizeRuleWrapsWholeRowsForAnyWidth) {
  // Icon mode: buttons 23 x 22, gap 1, separators 6.
  const struct {
    std::string kinds;
    std::int32_t room;  // proposed width less the non-client width and both gaps; -1: width 0
    std::int32_t width;  // outer width less the non-client width
    std::int32_t rows;
  } cases[] = {
      {"bbbbbbbb", -1, 1 + 6 * 23 + 1, 2},  // width 0: six buttons a row
      {"bbbbbbbb", 3 * 23 + 10, 1 + 3 * 23 + 1, 3},  // whole buttons only
      {"bbbbbbbb", 5, 1 + 23 + 1, 8},  // below one button: one button
      {"bbsbb", 2 * 23, 1 + 2 * 23 + 1, 2},  // the separator at the row's start takes nothing
  };
  for (const auto& c : cases) {
    fn_toolgroup* g = floating(c.kinds);
    const Point nc = non_client(g->window);
    const std::uint32_t size = FN_FloatBarCalcSize(tb_, g, c.room < 0 ? 0 : nc.x + 2 + c.room);
    EXPECT_EQ(static_cast<std::int32_t>(size & 0xFFFF), nc.x + c.width) << c.kinds << " " << c.room;
    // Rows 30 apart (button, vertical gap 3, 5), 3 above the first and below the last.
    EXPECT_EQ(static_cast<std::int32_t>(size >> 16), 3 + (c.rows - 1) * 30 + 22 + 3 + nc.y) << c.kinds << " " << c.room;
  }
  // A resize of the window lands on the rule; so does a drag of its right edge.
  fn_toolgroup* g = floating("bbbbbbbb");
  const Point nc = non_client(g->window);
  usr::set_window_pos(g->window, nullptr, 0, 0, nc.x + 2 + 3 * 23 + 10, 40, kvp::SWP_NOMOVE | kvp::SWP_NOZORDER);
  Rect wr{};
  usr::get_window_rect(g->window, &wr);
  EXPECT_EQ(wr.right - wr.left, nc.x + 71);
  EXPECT_EQ(wr.bottom - wr.top, 3 + 2 * 30 + 25 + nc.y);
  Rect sizing{10, 10, 10 + nc.x + 2 + 4 * 23, 500};
  EXPECT_EQ(usr::send_message(g->window, kvp::WM_SIZING, 2, reinterpret_cast<kvp::LPARAM>(&sizing)), 1);
  EXPECT_EQ(sizing.right, 10 + nc.x + 1 + 4 * 23 + 1);
  EXPECT_EQ(sizing.bottom, 500) << "the right edge sets the width only";
}

TEST_F(Floats, ItemsAreLaidOutFromTheLeftOrInARightToLeftFrameFromTheRight) {
  for (bool rtl : {false, true}) {
    usr::set_window_long(frame_, kvp::GWL_EXSTYLE, rtl ? static_cast<std::int32_t>(kvp::WS_EX_RIGHT) : 0);
    fn_toolgroup* g = floating("bsb");
    FN_FloatBarLayout(g->window);
    Rect cr{};
    usr::get_client_rect(g->window, &cr);
    std::vector<std::int32_t> xs;
    for (auto* i = static_cast<fn_toolitem*>(shlist_get_first(g->items)); i;
         i = static_cast<fn_toolitem*>(shlist_get_next(g->items))) {
      xs.push_back(i->x);
      EXPECT_EQ(i->y, 1 + 3);
    }
    const std::vector<std::int32_t> expected =
        rtl ? std::vector<std::int32_t>{cr.right - 1 - 23, cr.right - 1 - 29, cr.right - 1 - 52}
            : std::vector<std::int32_t>{1, 24, 30};
    EXPECT_EQ(xs, expected) << rtl;
    EXPECT_EQ(usr::get_window_long(g->window, kvp::GWL_EXSTYLE) & kvp::WS_EX_RIGHT, rtl ? kvp::WS_EX_RIGHT : 0u);
  }
}

TEST_F(Floats, TheCaptionStripAnswersItsOwnHitCodeAndAPressThereStartsADragThatAClickDoesNotFinish) {
  fn_toolgroup* g = floating("bbb");
  Rect wr{};
  usr::get_window_rect(g->window, &wr);
  const std::int32_t inset = tb_->frameMetric - tb_->borderMetric;
  auto hit = [&](std::int32_t x, std::int32_t y) {
    return usr::send_message(g->window, kvp::WM_NCHITTEST, 0,
                             static_cast<kvp::LPARAM>(((y & 0xFFFF) << 16) | (x & 0xFFFF)));
  };
  EXPECT_EQ(hit(wr.left + 30, wr.top + inset + 4), kvvm::toolbars::FN_HT_FLOATSTRIP);
  EXPECT_NE(hit(wr.right - 1, wr.bottom - 1), kvvm::toolbars::FN_HT_FLOATSTRIP) << "the frame's own answer stands";
  told().clear();
  const std::int32_t* f = g->pos->floatRect;
  const std::vector<std::int32_t> before(f, f + 4);
  usr::send_message(g->window, kvp::WM_NCLBUTTONDOWN, kvvm::toolbars::FN_HT_FLOATSTRIP,
                    static_cast<kvp::LPARAM>(((wr.top + inset + 4) << 16) | (wr.left + 30)));
  EXPECT_EQ(told(), (std::vector<kvp::WPARAM>{make_wparam(g->id, 0x6B)}));
  EXPECT_EQ(usr::get_capture(), g->window);
  EXPECT_EQ(g->pressedId, kvvm::toolbars::FN_TB_DRAGGING);
  EXPECT_EQ(tb_->currentGroup, g->id);
  const Point start = kvvm::toolbars::tool_drag_view().start;
  usr::send_message(g->window, kvp::WM_LBUTTONUP, 0, static_cast<kvp::LPARAM>(((start.y + 1) << 16) | (start.x + 1)));
  EXPECT_EQ(usr::get_capture(), nullptr);
  EXPECT_EQ(std::vector<std::int32_t>(f, f + 4), before) << "released where it was pressed";
  EXPECT_EQ(g->pos->alignment, FN_TB_FLOAT);
  // The close box hides the toolbar through its shown flag.
  usr::send_message(g->window, kvp::WM_SYSCOMMAND, kvp::SC_CLOSE, 0);
  EXPECT_EQ(toggled_, (std::vector<std::int32_t>{g->id * 100 + 8}));
}

TEST_F(Floats, ZonesAreTestedTopBottomLeftRightSoTheCornersBelongToTopAndBottom) {
  fn_toolgroup* g = floating("bb");
  FN_ToolDragBegin(tb_, g, 5, 5);
  const struct {
    std::int32_t x, y, zone;
  } cases[] = {{2, 2, 1}, {398, 2, 1}, {2, 298, 2}, {398, 298, 2}, {2, 150, 3}, {398, 150, 4}, {200, 150, 5}};
  for (const auto& c : cases) {
    const Point p = screen(c.x, c.y);
    Point at = p;
    usr::screen_to_client(g->window, &at);
    FN_ToolDragTrack(tb_, g->window, at.x, at.y);
    EXPECT_EQ(kvvm::toolbars::tool_drag_view().zone, c.zone) << c.x << "," << c.y;
  }
  // Outside every zone the zone stays and the outline follows the pointer.
  const Rect was = kvvm::toolbars::tool_drag_view().drag;
  Point out = screen(600, 150);
  usr::screen_to_client(g->window, &out);
  FN_ToolDragTrack(tb_, g->window, out.x, out.y);
  EXPECT_EQ(kvvm::toolbars::tool_drag_view().zone, 5);
  EXPECT_EQ(kvvm::toolbars::tool_drag_view().drag.left, was.left + 400);
  usr::release_capture();
}

// Two toolbars docked on top in rows 0 and 1 (26 high each); a third,
// docked on the left, dropped by the pointer at a height of the frame.
TEST_F(Floats, ADropJoinsARowOpensOneBetweenRowsOrMakesANewLastRow) {
  const struct {
    std::int32_t x, y;
    std::int32_t row, firstRow, secondRow;
    std::int32_t offset;  // -1: not checked
  } cases[] = {
      {50, 13, 0, 0, 1, 100},    // the middle half of row 0: joins it, moved past its group
      {200, 26, 1, 0, 2, -1},   // between the rows: a new row 1, row 1 becomes 2
      {200, 70, 2, 0, 1, -1},   // past the last row: a new last row
  };
  for (const auto& c : cases) {
    fn_toolgroup* first = group(FN_TB_TOP, 0);
    fn_toolgroup* second = group(FN_TB_TOP, 1);
    fn_toolgroup* dragged = group(FN_TB_LEFT, 0);
    HWND top = first->window;
    ASSERT_NE(top, nullptr);
    usr::move_window(top, 0, 0, 400, 52, false);
    first->pos->rect = {0, 0, 100, 26};
    second->pos->rect = {0, 26, 100, 52};
    told().clear();
    FN_ToolDragBegin(tb_, dragged, 5, 5);
    HWND capture = dragged->window;
    Point at = screen(c.x, c.y);
    usr::screen_to_client(capture, &at);
    FN_ToolDragTrack(tb_, capture, at.x, at.y);
    tb_->currentGroup = dragged->id;
    FN_ToolDragDrop(capture, at.x, at.y);
    EXPECT_EQ(dragged->pos->alignment, FN_TB_TOP) << c.y;
    EXPECT_EQ(dragged->pos->row, c.row) << c.y;
    EXPECT_EQ(first->pos->row, c.firstRow) << c.y;
    EXPECT_EQ(second->pos->row, c.secondRow) << c.y;
    if (c.offset >= 0) {
      EXPECT_EQ(dragged->pos->offset, c.offset) << c.y;
    }
    ASSERT_FALSE(told().empty());
    EXPECT_EQ(told().back(), make_wparam(dragged->id, 0x68)) << "docked on top";
    if (c.secondRow == 2) {
      EXPECT_EQ(told().front(), make_wparam(second->id, 0x68)) << "the renumbered row is told";
    }
    for (fn_toolgroup* g : {first, second, dragged}) FN_ToolGroupDestroy(tb_, g->id);
  }
}

TEST_F(Floats, AStillClickMovesNothingADropOutsideBeepsAndTheMiddleFloats) {
  fn_toolgroup* dragged = group(FN_TB_LEFT, 0);
  HWND bar = dragged->window;
  tb_->currentGroup = dragged->id;
  FN_ToolDragBegin(tb_, dragged, 5, 5);
  FN_ToolDragDrop(bar, 6, 6);
  EXPECT_EQ(dragged->pos->alignment, FN_TB_LEFT);
  EXPECT_EQ(kvvm::toolbars::tool_drag_view().start.x, 0) << "the start point is reset";
  const std::uint32_t beeps = usr::beep_count();
  FN_ToolDragBegin(tb_, dragged, 5, 5);
  Point out = screen(700, 150);
  usr::screen_to_client(bar, &out);
  FN_ToolDragDrop(bar, out.x, out.y);
  EXPECT_EQ(usr::beep_count(), beeps + 1);
  EXPECT_EQ(dragged->pos->alignment, FN_TB_LEFT);
  told().clear();
  FN_ToolDragBegin(tb_, dragged, 5, 5);
  Point middle = screen(200, 150);
  usr::screen_to_client(bar, &middle);
  FN_ToolDragTrack(tb_, bar, middle.x, middle.y);
  FN_ToolDragDrop(bar, middle.x, middle.y);
  EXPECT_EQ(dragged->pos->alignment, FN_TB_FLOAT);
  ASSERT_NE(dragged->window, nullptr);
  EXPECT_EQ(usr::get_class_name(dragged->window), u"FNFLOATBAR120");
  EXPECT_EQ(dragged->pos->lastDocked, FN_TB_LEFT);
  // Floating, then placed at its size: each says 0x6A.
  ASSERT_FALSE(told().empty());
  for (kvp::WPARAM wp : told()) EXPECT_EQ(wp, make_wparam(dragged->id, 0x6A));
}

// The outline of a docked place and the frame of a floating one both go
// away when drawn a second time, to the pixel.
TEST_F(Floats, EachOutlineDrawnTwiceLeavesEveryPixelAsItWas) {
  fn_toolgroup* g = floating("bbbb");
  usr::update_window(frame_);
  const std::string path = std::string(KV_TOOLBARS_OUT) + "/float_outline.png";
  auto picture = [&] {
    EXPECT_TRUE(kvp::gdi::snapshot_window_png(frame_, path));
    kvp::gdi::Pixels p;
    EXPECT_TRUE(kvp::gdi::load_png(path, &p));
    return p;
  };
  const kvp::gdi::Pixels before = picture();
  FN_ToolDragBegin(tb_, g, 5, 5);  // floating: the framed outline, drawn once
  EXPECT_FALSE(kvp::gdi::compare_pixels(picture(), before, 0, 0, "float_outline").match);
  for (std::int32_t x : {200, 5}) {  // the middle (frame), then the left side (rectangle)
    Point at = screen(x, 150);
    usr::screen_to_client(g->window, &at);
    FN_ToolDragMove(g->window, at.x, at.y);
    EXPECT_FALSE(kvp::gdi::compare_pixels(picture(), before, 0, 0, "float_outline").match) << x;
    kvp::HDC dc = kvp::gdi::get_dc_ex(frame_, nullptr, kvp::DCX_CACHE);
    FN_ToolDragOutline(tb_, dc);
    kvp::gdi::release_dc(frame_, dc);
    EXPECT_TRUE(kvp::gdi::compare_pixels(picture(), before, 0, 0, "float_outline").match) << x;
    dc = kvp::gdi::get_dc_ex(frame_, nullptr, kvp::DCX_CACHE);
    FN_ToolDragOutline(tb_, dc);
    kvp::gdi::release_dc(frame_, dc);
  }
  usr::release_capture();
}

}  // namespace
