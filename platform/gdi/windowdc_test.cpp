// Window DCs and the window defaults over a stand-in for the window layer.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/gdi/gdi.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/test_support.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"

using namespace kvp;
using namespace kvp::gdi;
using namespace kvp::gdi::test_support;

namespace {

// Checks window DCs, the default drawing of windows, scrolling and the composed screen without a
// real window layer. FakeHost answers the WindowHost questions from a map of fixed rectangles, and
// its send() routes the erase and print messages back into the defaults under test. The fixture
// installs it with one top-level and one child, and takes it out again afterwards. Tests paint
// through the host first, then read the top-level's surface with window_pixels or the screen
// through its DC. Pixel positions in the checks follow from the rectangles in SetUp, so changing
// those means recomputing them.
constexpr std::uint32_t kWsChild = 0x40000000, kWsBorder = 0x00800000, kWsCaption = 0x00C00000,
                        kWsThickFrame = 0x00040000, kWsVScroll = 0x00200000, kWsClipChildren = 0x02000000;
constexpr std::uint32_t kEraseBackground = 0x0014, kPrint = 0x0317, kPrintClient = 0x0318;

// Windows with fixed geometry; the procedures paint with a callback.
class FakeHost : public WindowHost {
 public:
  struct Win {
    HWND parent = nullptr;
    Rect window{};  // in the top-level's surface coordinates
    Rect client{};
    Point screen{};
    std::uint32_t style = 0;
    std::u16string text;
    HBRUSH background = nullptr;
    std::function<void(HDC)> paint;
    bool visible = true;
  };
  std::map<HWND, Win> wins;
  std::vector<std::pair<HWND, Rect>> invalidated;

  // Follows the parent links to the window without one. The map must hold w and its ancestors, as
  // at() throws on an unknown handle.
  HWND top_of(HWND w) const {
    while (wins.at(w).parent) w = wins.at(w).parent;
    return w;
  }

  bool geometry(HWND w, WindowGeometry* out) override {
    auto it = wins.find(w);
    if (it == wins.end()) return false;
    out->toplevel = top_of(w);
    out->window = it->second.window;
    out->client = it->second.client;
    // The screen position is the top-level's own, since a child's rectangles are already in the
    // top-level's surface coordinates.
    out->screen = wins.at(out->toplevel).screen;
    out->visible = it->second.visible;
    out->active = true;
    out->style = it->second.style;
    out->exStyle = 0;
    return true;
  }
  // Starts from the window or client rectangle and cuts it by the client area of each ancestor, so
  // a child never reaches its parent's frame. Both share the top-level's coordinates, so nothing
  // is translated. Children are removed by their whole window rectangle, borders included.
  RectSet visible_region(HWND w, std::uint32_t flags) override {
    const Win& me = wins.at(w);
    RectSet area((flags & DCX_WINDOW) ? me.window : me.client);
    for (HWND p = me.parent; p; p = wins.at(p).parent) area = area.intersect(RectSet(wins.at(p).client));
    if ((flags & DCX_CLIPCHILDREN) || (me.style & kWsClipChildren)) {
      for (HWND c : children(w)) area = area.subtract(RectSet(wins.at(c).window));
    }
    return area;
  }
  // The order is that of the map's keys, so a window made with a larger handle() number lies above
  // one with a smaller.
  std::vector<HWND> top_levels() override {
    std::vector<HWND> out;
    for (auto& [h, w] : wins)
      if (!w.parent) out.push_back(h);
    return out;
  }
  std::vector<HWND> children(HWND w) override {
    std::vector<HWND> out;
    for (auto& [h, c] : wins)
      if (c.parent == w) out.push_back(h);
    return out;
  }
  // The wParam carries the DC in the three handled messages, and for kPrint the lParam carries the
  // PRF flags. A print sent to a child therefore runs default_print again for that child.
  std::intptr_t send(HWND w, std::uint32_t message, std::uintptr_t wp, std::intptr_t lp) override {
    HDC dc = reinterpret_cast<HDC>(wp);
    switch (message) {
      case kEraseBackground: return default_erase_background(w, dc);
      case kPrintClient:
        if (wins.at(w).paint) wins.at(w).paint(dc);
        return 0;
      case kPrint: return default_print(w, dc, static_cast<std::uint32_t>(lp));
      default: return 0;
    }
  }
  std::u16string text(HWND w) override { return wins.at(w).text; }
  HBRUSH background(HWND w) override { return wins.at(w).background; }
  ScrollBarState scroll_bar(HWND, int) override {
    ScrollBarState s;
    s.shown = true;
    s.max = 100;
    s.page = 20;
    s.pos = 30;
    return s;
  }
  // Keeps just the bounding box, so an area of several rectangles is recorded as one.
  void invalidate(HWND w, const RectSet& area, bool) override { invalidated.emplace_back(w, area.bounds()); }
  void offset_children(HWND, std::int32_t, std::int32_t, const Rect*) override {}
  void draw_menu_bar(HWND, HDC, const Rect&) override {}

  // What the window layer does on a paint cycle: frame, background, client.
  void paint(HWND w) {
    default_nc_paint(w, nullptr);
    const Win& me = wins.at(w);
    // The update area is the whole client in client coordinates, hence from 0, 0: for the
    // fixture's top-level 180 - 4 = 176 wide and 146 - 23 = 123 high.
    HDC dc = create_paint_dc(w, RectSet(Rect{0, 0, me.client.right - me.client.left, me.client.bottom - me.client.top}));
    send(w, kEraseBackground, reinterpret_cast<std::uintptr_t>(dc), 0);
    if (me.paint) me.paint(dc);
    release_dc(w, dc);
  }
};

// Gives distinct non-null values, 0x10001 for 1 and 0x20001 for 2. The host uses them as map keys
// and never dereferences them.
HWND handle(int n) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10000 * n + 1)); }

class GdiWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    top = handle(1);
    child = handle(2);
    FakeHost::Win t;
    t.window = {0, 0, 200, 150};
    // Frame 4, caption 19, vertical bar 16.
    t.client = {4, 23, 196 - 16, 146};
    t.screen = {100, 50};
    t.style = kWsCaption | kWsThickFrame | kWsVScroll;
    t.text = u"Orders";
    // A colour index plus one stands in for a brush handle, so that index 0 can be told from null,
    // which means no background.
    t.background = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
    t.paint = [](HDC dc) {
      HGDIOBJ b = select_object(dc, get_stock_object(GRAY_BRUSH));
      // The ellipse overlaps the child's place at client (20, 20) to (100, 60), so a test that
      // wants both must paint the top-level before the child.
      ellipse(dc, 10, 10, 150, 110);
      select_object(dc, b);
      set_bk_mode(dc, TRANSPARENT);
      text_out(dc, 20, 50, u"Total", 5);
    };
    host.wins[top] = t;
    FakeHost::Win c;
    c.parent = top;
    c.window = {24, 43, 104, 83};  // at client (20, 20)
    c.client = {25, 44, 103, 82};
    c.style = kWsChild | kWsBorder;
    c.background = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1));
    c.paint = [](HDC dc) {
      HPEN p = create_pen(PS_SOLID, 2, rgb(200, 0, 0));
      HGDIOBJ o = select_object(dc, p);
      move_to_ex(dc, 0, 0, nullptr);
      // The child's client is 103 - 25 = 78 by 82 - 44 = 38, so the line runs to its far corner.
      line_to(dc, 78, 38);
      // The old pen goes back first, because a pen must not be deleted while a DC has it selected.
      select_object(dc, o);
      delete_object(p);
    };
    host.wins[child] = c;
    set_window_host(&host);
  }
  // Every test uses the same handles, so the surface is released to keep its pixels out of the
  // next test. The host is a member of the fixture, so the global pointer has to be cleared before
  // it is destroyed.
  void TearDown() override {
    release_window_surface(top);
    set_window_host(nullptr);
  }
  FakeHost host;
  HWND top = nullptr, child = nullptr;
};

}  // namespace

TEST_F(GdiWindow, PrintOfAWindowWithAChildEqualsItsSnapshot) {
  host.paint(top);
  host.paint(child);
  Pixels shown;
  ASSERT_TRUE(window_pixels(top, &shown));
  ASSERT_EQ(shown.width, 200);
  // The canvas has the size of the window rectangle, so both pictures share the origin that
  // default_print expects, the window's top-left corner.
  Canvas printed(200, 150);
  ASSERT_EQ(default_print(top, printed.dc(), PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND | PRF_CHILDREN), 1);
  const CompareResult cmp = compare_pixels(printed.pixels(), shown, 0, 0, "window_print");
  EXPECT_TRUE(cmp.match) << cmp.message;
  // The frame and caption are there: the caption colour under the title bar.
  EXPECT_EQ(shown.at(150, 10), 0x000080u);
  // A hidden window prints nothing with PRF_CHECKVISIBLE.
  host.wins[top].visible = false;
  EXPECT_EQ(default_print(top, printed.dc(), PRF_CHECKVISIBLE | PRF_CLIENT), 0);
}

TEST_F(GdiWindow, WindowDcsAreClippedToTheirArea) {
  host.paint(top);
  Pixels before;
  window_pixels(top, &before);
  // A client DC cannot reach the frame, nor, with DCX_CLIPCHILDREN, the child.
  HDC dc = get_dc_ex(top, nullptr, DCX_CLIPCHILDREN);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(window_from_dc(dc), top);
  HBRUSH black = static_cast<HBRUSH>(get_stock_object(BLACK_BRUSH));
  // Reaches past the client on all sides, so clipping alone decides which pixels turn black.
  Rect huge{-50, -50, 500, 500};
  fill_rect(dc, &huge, black);
  release_dc(top, dc);
  Pixels after;
  window_pixels(top, &after);
  EXPECT_EQ(after.at(2, 2), before.at(2, 2));      // frame
  EXPECT_EQ(after.at(30, 50), before.at(30, 50));  // inside the child
  EXPECT_EQ(after.at(10, 30), 0u);                 // client
  // The client DC's origin is the client's corner.
  HDC dc2 = get_dc(top);
  set_pixel_v(dc2, 0, 0, rgb(0, 255, 0));
  release_dc(top, dc2);
  window_pixels(top, &after);
  EXPECT_EQ(after.at(4, 23), 0x00FF00u);
}

TEST_F(GdiWindow, ScrollWindowExInvalidatesTheUncoveredStrip) {
  host.paint(top);
  const int cw = host.wins[top].client.right - host.wins[top].client.left;
  HRGN update = create_rect_rgn(0, 0, 0, 0);
  Rect ur{};
  // Moving the content down by 10 uncovers the top 10 rows over the full client width of 176, a
  // single rectangle and hence SIMPLEREGION.
  EXPECT_EQ(scroll_window_ex(top, 0, 10, nullptr, nullptr, update, &ur, SW_INVALIDATE | SW_ERASE), SIMPLEREGION);
  ASSERT_EQ(host.invalidated.size(), 1u);
  const Rect b = host.invalidated[0].second;
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.top, 0);
  EXPECT_EQ(b.right, cw);
  EXPECT_EQ(b.bottom, 10);
  EXPECT_EQ(ur.bottom, 10);
  delete_object(update);
}

TEST_F(GdiWindow, TheDisplayComposesTheWindows) {
  host.paint(top);
  Pixels shown;
  window_pixels(top, &shown);
  HDC screen = get_dc(nullptr);
  ASSERT_NE(screen, nullptr);
  // get_pixel gives a COLORREF with red in the low byte, so this navy is 0x800000, whereas the
  // snapshot holds the same colour as 0x000080.
  EXPECT_EQ(get_pixel(screen, 100 + 150, 50 + 10), rgb(0, 0, 128));  // the caption at the window's place
  EXPECT_EQ(get_pixel(screen, 5, 5), get_sys_color(COLOR_DESKTOP));
  release_dc(nullptr, screen);
}

TEST_F(GdiWindow, ControlColoursCaretAndErase) {
  Canvas c(4, 4);
  HBRUSH edit = default_ctl_color(0x0133, c.dc());
  EXPECT_EQ(edit, get_sys_color_brush(COLOR_WINDOW));
  EXPECT_EQ(get_bk_color(c.dc()), get_sys_color(COLOR_WINDOW));
  EXPECT_EQ(default_ctl_color(0x0136, c.dc()), get_sys_color_brush(COLOR_BTNFACE));
  host.paint(top);
  Pixels before, after;
  window_pixels(top, &before);
  Rect caret{5, 5, 7, 20};
  invert_caret(top, caret);
  window_pixels(top, &after);
  // Without this check an invert_caret that draws nothing would pass the comparison after the
  // second call.
  EXPECT_FALSE(same_pixels(before, after));
  invert_caret(top, caret);
  window_pixels(top, &after);
  EXPECT_TRUE(same_pixels(before, after));
  // Without a class background nothing is erased.
  host.wins[top].background = nullptr;
  EXPECT_EQ(default_erase_background(top, c.dc()), 0);
}
