// Update regions, WM_PAINT, begin and end paint, and scroll bars.
#include <gtest/gtest.h>

#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/scroll.h"
#include "platform/user/sysparams.h"
#include "platform/user/testing/testing.h"

namespace {

using namespace kvp;
using namespace kvp::usr;
using kvp::testing::handler_proc;
using kvp::testing::MessageLog;
using kvp::testing::set_window_handler;

bool same(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Registers a window class whose messages go to a handler set per window, so a test can watch or
// replace the painting of one window.
class Painting : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NE(kvp::testing::register_test_class(u"Test Paint", handler_proc), 0);
  }
  // Takes edges, not sizes: {50, 50, 150, 150} makes a window of 100 by 100 at 50,50. A child's
  // edges count from its parent's client area.
  static HWND make(std::uint32_t style, Rect r, HWND parent = nullptr) {
    return create_window(0, u"Test Paint", u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                         nullptr, nullptr, nullptr);
  }
  // Paints with begin_paint and records what each paint got.
  void record_paints(HWND w) {
    // Answering nullopt leaves a message to the default handling, so only WM_PAINT is replaced.
    // begin_paint is what validates the window; without it WM_PAINT would keep coming.
    set_window_handler(w, [this](HWND self, std::uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m != WM_PAINT) return std::nullopt;
      PaintStruct ps{};
      begin_paint(self, &ps);
      paints_.push_back(ps.rcPaint);
      end_paint(self, &ps);
      return 0;
    });
  }
  std::vector<Rect> paints_;
};

TEST_F(Painting, TwoInvalidationsMakeOnePaintOfTheirBounds) {
  HWND w = make(WS_POPUP | WS_VISIBLE, {0, 0, 200, 100});
  record_paints(w);
  // The first pump uses up the paint owed for showing the window, so later counts start from a
  // window with nothing pending.
  kvp::testing::pump();
  ASSERT_EQ(paints_.size(), 1u) << "showing invalidates the whole window";
  EXPECT_TRUE(same(paints_[0], Rect{0, 0, 200, 100}));
  paints_.clear();
  kvp::testing::pump();
  EXPECT_TRUE(paints_.empty()) << "WM_PAINT only while something is dirty";

  const Rect a{10, 10, 20, 20}, b{30, 40, 50, 60};
  invalidate_rect(w, &a, false);
  invalidate_rect(w, &b, true);
  EXPECT_EQ(queue_status(QS_PAINT), QS_PAINT);
  Rect u{};
  EXPECT_TRUE(get_update_rect(w, &u, false));
  // Bounds of both rectangles: the least left and top are 10,10 and the greatest right and bottom
  // 50,60, though the region itself has a gap between them.
  EXPECT_TRUE(same(u, Rect{10, 10, 50, 60}));
  MessageLog log;
  kvp::testing::pump();
  ASSERT_EQ(paints_.size(), 1u);
  EXPECT_TRUE(same(paints_[0], Rect{10, 10, 50, 60}));
  EXPECT_EQ(log.count(w, WM_PAINT), 1u);
  EXPECT_EQ(log.count(w, WM_ERASEBKGND), 1u) << "the second invalidation asked for an erase";

  // Validating a part leaves the rest; hidden windows collect nothing.
  invalidate_rect(w, nullptr, false);
  // The left half of the 200 wide window goes, which leaves 100 to 200.
  const Rect left{0, 0, 100, 100};
  validate_rect(w, &left);
  get_update_rect(w, &u, false);
  EXPECT_TRUE(same(u, Rect{100, 0, 200, 100}));
  // Clears the rest first, so the last check can only see what was invalidated while the window
  // was hidden.
  validate_rect(w, nullptr);
  show_window(w, SW_HIDE);
  invalidate_rect(w, nullptr, true);
  EXPECT_FALSE(get_update_rect(w, &u, false));
}

TEST_F(Painting, ChildrenShareInvalidationUnlessClipped) {
  for (bool clip : {false, true}) {
    HWND p = make(WS_POPUP | WS_VISIBLE | (clip ? WS_CLIPCHILDREN : 0u), {0, 0, 200, 200});
    HWND c = make(WS_CHILD | WS_VISIBLE, {50, 50, 150, 150}, p);
    kvp::testing::pump();
    // Straddles the child's top left corner at 50,50. The overlap {50, 50, 60, 60} is {0, 0, 10,
    // 10} in the child's coordinates.
    const Rect r{40, 40, 60, 60};
    invalidate_rect(p, &r, false);
    RectSet pu, cu;
    get_update_set(p, &pu, false);
    get_update_set(c, &cu, false);
    if (clip) {
      EXPECT_TRUE(cu.empty());
      EXPECT_FALSE(pu.contains(55, 55)) << "the child's area stays out of the parent's region";
      // 45,45 is in the invalidated square but outside the child, so the parent keeps it in both
      // cases.
      EXPECT_TRUE(pu.contains(45, 45));
    } else {
      EXPECT_TRUE(same(cu.bounds(), Rect{0, 0, 10, 10}));
      EXPECT_TRUE(pu.contains(55, 55));
    }
    // Takes the child with it, so the second round starts with a new pair.
    destroy_window(p);
  }
}

// A rectangle's invalidation leaves the update regions, erasing and frame
// paints that the same area given as a set leaves, down the tree: a framed
// child, its own child, a hidden child, and a child that clips its children.
TEST_F(Painting, ARectangleInvalidatesAsTheSameAreaAsASet) {
  // The same six windows are built twice, once for each way of invalidating.
  struct Tree {
    HWND top, framed, inner, hidden, clipping, clipped;
  };
  const auto make_tree = [] {
    Tree t{};
    t.top = make(WS_POPUP | WS_VISIBLE, {0, 0, 300, 200});
    t.framed = make(WS_CHILD | WS_VISIBLE | WS_BORDER, {20, 20, 120, 120}, t.top);
    t.inner = make(WS_CHILD | WS_VISIBLE, {10, 10, 40, 40}, t.framed);
    // Covers the whole parent but is not visible, so it must neither collect an area nor hold one
    // back from the others.
    t.hidden = make(WS_CHILD, {0, 0, 300, 200}, t.top);
    t.clipping = make(WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, {150, 20, 280, 180}, t.top);
    t.clipped = make(WS_CHILD | WS_VISIBLE, {10, 10, 60, 60}, t.clipping);
    // Clears the paints owed for showing the windows; otherwise whole-window regions would hide
    // any difference.
    kvp::testing::pump();
    return t;
  };
  // Each run is a list of areas applied in turn without painting between them, so the second meets
  // the regions the first left. In the clipping child's coordinates {160, 30, 200, 70} is {10, 10,
  // 50, 50}, wholly under its own child, so neither of those two windows gets an update area from
  // it.
  const std::vector<std::vector<Rect>> runs = {
      {{0, 0, 300, 200}},                      // everything
      {{5, 5, 25, 25}, {0, 0, 300, 200}},      // across the framed child's frame, then all
      {{0, 0, 300, 200}, {30, 30, 60, 60}},    // a part of what is dirty already
      {{25, 25, 110, 110}, {40, 40, 45, 45}},  // inside the framed child's client area
      {{160, 30, 200, 70}, {60, 0, 20, 90}},   // into the clipping child; an empty rectangle
      {{400, 300, 500, 400}},                  // outside
  };
  for (const auto& run : runs) {
    for (bool erase : {false, true}) {
      Tree a = make_tree(), b = make_tree();
      for (const Rect& r : run) {
        // The rectangle goes through invalidate_box_locked and the set through invalidate_locked;
        // the two must agree.
        invalidate_rect(a.top, &r, erase);
        invalidate_set(b.top, RectSet(r), erase);
      }
      const HWND as[] = {a.top, a.framed, a.inner, a.hidden, a.clipping, a.clipped};
      const HWND bs[] = {b.top, b.framed, b.inner, b.hidden, b.clipping, b.clipped};
      for (int k = 0; k < 6; ++k) {
        RectSet ua, ub;
        get_update_set(as[k], &ua, false);
        get_update_set(bs[k], &ub, false);
        // Compares the sets themselves, not just their bounds, for each window of the tree.
        EXPECT_TRUE(ua == ub) << "window " << k << " run " << run.size() << " erase " << erase;
      }
      // Erase and frame flags cannot be read directly, so they are compared by the messages the
      // next pump sends.
      MessageLog log;
      kvp::testing::pump();
      for (int k = 0; k < 6; ++k) {
        for (std::uint32_t m : {WM_PAINT, WM_NCPAINT, WM_ERASEBKGND})
          EXPECT_EQ(log.count(as[k], m), log.count(bs[k], m)) << "window " << k << " message " << m;
      }
      destroy_window(a.top);
      destroy_window(b.top);
    }
  }
}

TEST_F(Painting, BeginPaintSendsFramePaintAndEraseAndSetRedrawStopsPainting) {
  HWND w = make(WS_POPUP | WS_VISIBLE | WS_BORDER, {0, 0, 100, 100});
  record_paints(w);
  MessageLog log;
  kvp::testing::pump();
  // WM_PAINT comes first because the other two are sent from inside it: begin_paint sends the
  // frame paint, then the erase.
  EXPECT_EQ(log.messages_of(w), (std::vector<std::uint32_t>{WM_PAINT, WM_NCPAINT, WM_ERASEBKGND}));

  // Takes the visible style away, so the invalidation below finds the window not shown and records
  // nothing.
  send_message(w, WM_SETREDRAW, 0, 0);
  EXPECT_FALSE(is_window_visible(w));
  invalidate_rect(w, nullptr, true);
  paints_.clear();
  kvp::testing::pump();
  EXPECT_TRUE(paints_.empty());
  send_message(w, WM_SETREDRAW, 1, 0);
  EXPECT_TRUE(is_window_visible(w));
  kvp::testing::pump();
  EXPECT_TRUE(paints_.empty()) << "switching redraw on invalidates nothing";
  // Needs no pump: WM_PAINT is sent before the call returns.
  redraw_window(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(paints_.size(), 1u) << "RDW_UPDATENOW paints at once";

  // The visible region leaves out what covers the window.
  HWND c = make(WS_CHILD | WS_VISIBLE, {10, 10, 30, 30}, w);
  (void)c;
  // The answer is in screen coordinates, but the window sits at the origin, so 15,15 falls in the
  // child and 5,5 in the bare client area.
  const RectSet clipped = visible_region(w, false, true, false);
  EXPECT_FALSE(clipped.contains(15, 15));
  EXPECT_TRUE(clipped.contains(5, 5));
}

TEST_F(Painting, BeginPaintHandsOutADrawingContextClippedToTheUpdateArea) {
  HWND w = make(WS_POPUP | WS_VISIBLE, {0, 0, 40, 40});
  COLORREF color = rgb(0, 0, 0);
  // The colour is captured by reference, so changing it between pumps changes what the next paint
  // draws.
  set_window_handler(w, [&](HWND self, std::uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_PAINT) return std::nullopt;
    PaintStruct ps{};
    HDC hdc = begin_paint(self, &ps);
    EXPECT_NE(hdc, nullptr);
    HBRUSH brush = gdi::create_solid_brush(color);
    // Deliberately larger than the update area: only the DC's clipping can keep the second fill
    // off the rest of the window.
    const Rect all{0, 0, 40, 40};
    gdi::fill_rect(hdc, &all, brush);
    gdi::delete_object(brush);
    end_paint(self, &ps);
    return 0;
  });
  // Paints the whole window black, the ground the red part is compared with.
  kvp::testing::pump();
  color = rgb(255, 0, 0);
  const Rect part{10, 10, 20, 20};
  invalidate_rect(w, &part, false);
  kvp::testing::pump();
  gdi::Pixels px;
  ASSERT_TRUE(gdi::window_pixels(w, &px));
  ASSERT_EQ(px.width, 40);
  EXPECT_EQ(px.at(15, 15), 0xFF0000u) << "inside the update area";
  EXPECT_EQ(px.at(5, 5), 0x000000u) << "the rest keeps what the first paint drew";
  // The right edge is exclusive, so column 20 is just outside {10, 10, 20, 20}.
  EXPECT_EQ(px.at(20, 15), 0x000000u);
}

TEST_F(Painting, ALockedWindowDrawsNothingUntilItIsUnlocked) {
  HWND w = make(WS_POPUP | WS_VISIBLE, {0, 0, 20, 20});
  HWND other = make(WS_POPUP, {0, 0, 5, 5});
  COLORREF color = rgb(0, 0, 0);
  set_window_handler(w, [&](HWND self, std::uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_PAINT) return std::nullopt;
    PaintStruct ps{};
    HDC hdc = begin_paint(self, &ps);
    HBRUSH brush = gdi::create_solid_brush(color);
    gdi::fill_rect(hdc, &ps.rcPaint, brush);
    gdi::delete_object(brush);
    end_paint(self, &ps);
    return 0;
  });
  kvp::testing::pump();
  // Locked only after the first paint, so the surface already holds black pixels.
  ASSERT_TRUE(lock_window_update(w));
  EXPECT_FALSE(lock_window_update(other)) << "one window at a time";
  color = rgb(255, 0, 0);
  invalidate_rect(w, nullptr, false);
  // The handler still runs and its begin_paint takes the update region, but the DC has an empty
  // visible region and the red fill reaches no pixel.
  kvp::testing::pump();
  gdi::Pixels px;
  ASSERT_TRUE(gdi::window_pixels(w, &px));
  EXPECT_EQ(px.at(5, 5), 0x000000u);
  ASSERT_TRUE(lock_window_update(nullptr));
  // Nothing is locked any more, so a second unlock fails.
  EXPECT_FALSE(lock_window_update(nullptr));
  // The earlier paint used up the invalidation, so the red seen next comes from one made by the
  // unlocking.
  kvp::testing::pump();
  ASSERT_TRUE(gdi::window_pixels(w, &px));
  EXPECT_EQ(px.at(5, 5), 0xFF0000u) << "unlocking repaints";
}

TEST_F(Painting, TheCaretShowsWhileItsHideCountIsZeroAndStepsAsideForPainting) {
  HWND w = make(WS_POPUP | WS_VISIBLE, {0, 0, 20, 20});
  // Paints white, so the black caret can be told from the background by a single pixel.
  set_window_handler(w, [](HWND self, std::uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_PAINT) return std::nullopt;
    PaintStruct ps{};
    HDC hdc = begin_paint(self, &ps);
    HBRUSH brush = gdi::create_solid_brush(rgb(255, 255, 255));
    gdi::fill_rect(hdc, &ps.rcPaint, brush);
    gdi::delete_object(brush);
    end_paint(self, &ps);
    return 0;
  });
  kvp::testing::pump();
  // Reads the surface anew on each call, since the caret is drawn into the same pixels.
  auto at = [&](int x, int y) {
    gdi::Pixels px;
    EXPECT_TRUE(gdi::window_pixels(w, &px));
    return px.at(x, y);
  };
  // Two wide and ten high, so at 5,5 it covers columns 5 and 6 and rows 5 to 14.
  ASSERT_TRUE(create_caret(w, nullptr, 2, 10));
  set_caret_pos(5, 5);
  EXPECT_EQ(at(5, 5), 0xFFFFFFu) << "a new caret is hidden";
  show_caret(w);
  EXPECT_EQ(at(5, 5), 0x000000u);
  // Column 7 is the first one to the right of the caret.
  EXPECT_EQ(at(7, 5), 0xFFFFFFu);
  invalidate_rect(w, nullptr, false);
  kvp::testing::pump();
  // The caret's bottom right pixel. begin_paint raised the hide count and end_paint lowered it
  // again, so the caret is back on top of the white fill.
  EXPECT_EQ(at(6, 14), 0x000000u) << "shown again over the new paint";
  set_caret_pos(10, 5);
  // Moving a shown caret has to give back the pixels under its old place.
  EXPECT_EQ(at(5, 5), 0xFFFFFFu);
  EXPECT_EQ(at(10, 5), 0x000000u);
  hide_caret(w);
  EXPECT_EQ(at(10, 5), 0xFFFFFFu);
  CaretInfo info{};
  ASSERT_TRUE(get_caret_info(&info));
  EXPECT_EQ(info.hide, 1);
  EXPECT_TRUE(destroy_caret());
}

// Uses a window with a vertical bar, range 0 to 100 and page 10, so its last position is 100 - 10
// + 1 = 91. Its handler notes each WM_VSCROLL.
class ScrollBars : public Painting {
 protected:
  HWND window_ = nullptr;
  std::vector<std::pair<std::uint32_t, std::int32_t>> scrolls_;  // code, position
  void SetUp() override {
    Painting::SetUp();
    window_ = make(WS_POPUP | WS_VISIBLE | WS_VSCROLL, {0, 0, 200, 300});
    // Only records and never sets a position, so the bar stays at 0 whatever the mouse does. The
    // position is read as a signed 16-bit value from the high word.
    set_window_handler(window_, [this](HWND, std::uint32_t m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
      if (m == WM_VSCROLL) scrolls_.push_back({loword(wp), static_cast<std::int16_t>(hiword(wp))});
      return std::nullopt;
    });
    ScrollInfo si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 0, 0};
    set_scroll_info(window_, SB_VERT, &si, true);
    kvp::testing::pump();
  }
  std::vector<std::uint32_t> codes() const {
    std::vector<std::uint32_t> out;
    for (const auto& s : scrolls_) out.push_back(s.first);
    return out;
  }
};

TEST_F(ScrollBars, InfoIsClampedAndARangeWithinThePageHidesTheBar) {
  ScrollInfo si{sizeof si, SIF_POS, 0, 0, 0, 95, 0};
  EXPECT_EQ(set_scroll_info(window_, SB_VERT, &si, true), 91) << "at most max - page + 1";
  si.fMask = SIF_PAGE;
  si.nPage = 500;
  set_scroll_info(window_, SB_VERT, &si, true);
  si.fMask = SIF_ALL;
  get_scroll_info(window_, SB_VERT, &si);
  // The range 0 to 100 holds 101 values, so a page of 500 is cut to 101. The last position is then
  // 100 - 101 + 1 = 0, and the old 91 falls to 0.
  EXPECT_EQ(si.nPage, 101u) << "the page is at most the range";
  EXPECT_EQ(si.nPos, 0);

  // The page covers the range now, so the bar went and the client grew.
  EXPECT_FALSE(get_window_long(window_, GWL_STYLE) & WS_VSCROLL);
  Rect c{};
  get_client_rect(window_, &c);
  EXPECT_EQ(c.right, 200);
  MessageLog log;
  si = ScrollInfo{sizeof si, SIF_RANGE | SIF_PAGE, 0, 100, 10, 0, 0};
  // Set while the bar is away, so the width is read afresh when the smaller page brings the bar
  // back.
  gdi::set_system_metric(SM_CXVSCROLL, 21);
  set_scroll_info(window_, SB_VERT, &si, true);
  get_client_rect(window_, &c);
  EXPECT_EQ(c.right, 200 - 21) << "SM_CXVSCROLL from the metrics table";
  const auto calls = log.calls();
  // The client area shrinks when the bar returns, and WM_SIZE carries its new width in the low
  // word: 200 - 21 = 179.
  auto size = std::find_if(calls.begin(), calls.end(), [&](const auto& x) { return x.message == WM_SIZE; });
  ASSERT_NE(size, calls.end());
  EXPECT_EQ(get_x_lparam(size->lParam), 179);
  // SIF_DISABLENOSCROLL keeps a bar that is not needed.
  si = ScrollInfo{sizeof si, SIF_RANGE | SIF_DISABLENOSCROLL, 0, 5, 0, 0, 0};
  si.fMask |= SIF_PAGE;
  // A page of 10 covers the range 0 to 5, which would take the bar away without the flag.
  si.nPage = 10;
  set_scroll_info(window_, SB_VERT, &si, true);
  EXPECT_TRUE(get_window_long(window_, GWL_STYLE) & WS_VSCROLL);
  // This range spans more than a signed 32-bit number can hold, so it is refused.
  EXPECT_FALSE(set_scroll_range(window_, SB_VERT, -0x7FFFFFFF, 0x7FFFFFFF, true));
  EXPECT_EQ(file::last_error(), ERROR_INVALID_SCROLLBAR_RANGE);
}

TEST_F(ScrollBars, ArrowPressesRepeatOnTheClockAndEndWithEndScroll) {
  // Must exist before the press, so the repeat timing runs on the test's clock.
  kvp::testing::VirtualClock clock;
  // The bar lies right of the client area; its down arrow at the bottom.
  Rect wr{};
  get_window_rect(window_, &wr);
  kvp::testing::move_to(wr.right - 5, wr.bottom - 5);
  kvp::testing::press();
  kvp::testing::pump();
  EXPECT_EQ(codes(), (std::vector<std::uint32_t>{SB_LINEDOWN}));
  kvp::testing::advance_and_pump(299, 10);
  // One millisecond short of the first repeat, so there is still only the press itself.
  EXPECT_EQ(scrolls_.size(), 1u);
  kvp::testing::advance_and_pump(1, 1);
  EXPECT_EQ(scrolls_.size(), 2u) << "first repeat after 300 ms";
  kvp::testing::advance_and_pump(100, 10);
  // The 100 ms after the first repeat hold two more, at 350 and 400 ms: 1 + 1 + 2 = 4.
  EXPECT_EQ(scrolls_.size(), 4u) << "then every 50 ms";
  kvp::testing::release();
  kvp::testing::pump();
  EXPECT_EQ(codes(), (std::vector<std::uint32_t>{SB_LINEDOWN, SB_LINEDOWN, SB_LINEDOWN, SB_LINEDOWN, SB_ENDSCROLL}));
  EXPECT_EQ(get_capture(), nullptr);

  // Below the thumb: a page.
  scrolls_.clear();
  // The position is still 0, so the thumb is at the top and 200 pixels down is on the track below
  // it. Press and release go in before the pump, which leaves no time for a repeat.
  kvp::testing::move_to(wr.right - 5, wr.top + 200);
  kvp::testing::press();
  kvp::testing::release();
  kvp::testing::pump();
  EXPECT_EQ(codes(), (std::vector<std::uint32_t>{SB_PAGEDOWN, SB_ENDSCROLL}));
}

TEST_F(ScrollBars, DraggingTheThumbTracksAndEndsWithThePosition) {
  Rect wr{};
  get_window_rect(window_, &wr);
  // Thumb at the top of the track, just below the up arrow.
  kvp::testing::move_to(wr.right - 5, wr.top + gdi::get_system_metrics(SM_CYVSCROLL) + 2);
  kvp::testing::press();
  kvp::testing::pump();
  kvp::testing::move_to(wr.right - 5, wr.top + 150);
  kvp::testing::pump();
  // Far below the window: the drag must go on there and stop at the last position.
  kvp::testing::move_to(wr.right - 5, wr.bottom + 500);
  ScrollInfo si{sizeof si, SIF_TRACKPOS | SIF_POS, 0, 0, 0, 0, 0};
  kvp::testing::pump();
  // Read before the release, while the drag is still running and its position differs from the
  // bar's own.
  get_scroll_info(window_, SB_VERT, &si);
  EXPECT_EQ(si.nTrackPos, 91) << "dragged past the end: the last position";
  EXPECT_EQ(si.nPos, 0) << "the position changes only when the procedure sets it";
  kvp::testing::release();
  kvp::testing::pump();
  ASSERT_GE(scrolls_.size(), 4u);
  EXPECT_EQ(scrolls_[0].first, SB_THUMBTRACK);
  // The first move stops partway down the track, so its position is strictly between the two ends.
  EXPECT_GT(scrolls_[0].second, 0);
  EXPECT_LT(scrolls_[0].second, 91);
  // Counted from the end, because the number of tracking messages before the last three is not
  // fixed.
  EXPECT_EQ(scrolls_[scrolls_.size() - 3], std::make_pair(SB_THUMBTRACK, 91));
  EXPECT_EQ(scrolls_[scrolls_.size() - 2], std::make_pair(SB_THUMBPOSITION, 91));
  EXPECT_EQ(scrolls_.back().first, SB_ENDSCROLL);
}

}  // namespace
