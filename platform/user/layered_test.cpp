// Layered windows on the composed screen, drawing through a locked window,
// and the accessibility log.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/gdi/gdi.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/input.h"
#include "platform/user/layered.h"
#include "platform/user/testing/pil.h"
#include "platform/user/paint.h"
#include "platform/user/sysparams.h"
#include "platform/user/testing/testing.h"
#include "platform/user/winevent.h"

namespace {

using namespace kvp;
using namespace kvp::usr;
using kvp::testing::handler_proc;
using kvp::testing::set_window_handler;

using kvp::testing::pil_pixels;

// Checks pixels and logged events rather than internal state. The fixture registers a window class
// whose messages go to a handler set per window, painted() makes popups of known colours, and the
// tests read the result back from a PNG of the screen or from window_pixels. Windows are pumped
// before they are sampled so that their WM_PAINT has run. The lock test draws straight into device
// contexts, and the log test needs neither a window nor the fixture.
class Layered : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NE(kvp::testing::register_test_class(u"Test Layered", handler_proc), 0);
  }
  // A window painted in one colour, or black on the left and green on the right.
  HWND painted(std::uint32_t exStyle, Rect r, COLORREF color, bool split = false) {
    HWND w = create_window(exStyle, u"Test Layered", u"", WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    // Captured by value, since the handler still runs after painted() has returned.
    set_window_handler(w, [color, split](HWND self, std::uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      // Claiming the erase keeps the default procedure from painting a background, so WM_PAINT
      // alone sets the pixels.
      if (m == WM_ERASEBKGND) return 1;
      if (m != WM_PAINT) return std::nullopt;
      PaintStruct ps{};
      HDC dc = begin_paint(self, &ps);
      Rect c{};
      get_client_rect(self, &c);
      HBRUSH b = gdi::create_solid_brush(color);
      gdi::fill_rect(dc, &c, b);
      gdi::delete_object(b);
      if (split) {
        HBRUSH g = gdi::create_solid_brush(rgb(0, 255, 0));
        // This fill covers the right half of the first one; a client 200 wide turns green from x =
        // 100.
        Rect right{c.right / 2, 0, c.right, c.bottom};
        gdi::fill_rect(dc, &right, g);
        gdi::delete_object(g);
      }
      end_paint(self, &ps);
      return 0;
    });
    return w;
  }
  std::string png_ = [] {
    char t[] = "/tmp/kvp_layered_XXXXXX";
    const int fd = mkstemp(t);
    if (fd >= 0) close(fd);
    return std::string(t) + ".png";
  }();
  void TearDown() override {
    std::remove(png_.c_str());
    WindowTest::TearDown();
  }
};

TEST_F(Layered, AlphaAndColourKeyOnTheComposedScreen) {
  painted(0, Rect{0, 0, 300, 200}, rgb(255, 255, 255));  // the white ground below
  HWND w = painted(WS_EX_LAYERED, Rect{50, 50, 250, 150}, rgb(0, 0, 0), true);
  kvp::testing::pump();
  struct Case {
    std::uint32_t flags;
    std::uint8_t alpha;
    std::array<int, 3> black;  // what the black half shows
    std::array<int, 3> green;  // what the green half shows
  };
  // An alpha of 127 leaves 128/255 of the white below: black becomes 0 * 127/255 + 255 * 128/255 =
  // 128, and green keeps 255 in its own channel. A pixel equal to the key shows pure white
  // whatever the alpha; without LWA_COLORKEY the key is ignored and green stays.
  const Case cases[] = {
      {LWA_ALPHA, 127, {128, 128, 128}, {128, 255, 128}},
      {LWA_ALPHA, 255, {0, 0, 0}, {0, 255, 0}},
      {LWA_COLORKEY, 255, {0, 0, 0}, {255, 255, 255}},
      {LWA_COLORKEY | LWA_ALPHA, 127, {128, 128, 128}, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags * 1000 + c.alpha);
    ASSERT_TRUE(set_layered_window_attributes(w, rgb(0, 255, 0), c.alpha, c.flags));
    HDC screen = gdi::get_dc(nullptr);
    ASSERT_TRUE(gdi::snapshot_png(screen, png_));
    gdi::release_dc(nullptr, screen);
    // The window starts at (50, 50) and is 200 wide, so screen x = 100 is its x = 50 in the black
    // half, and x = 200 is its x = 150 in the green half.
    const auto px = pil_pixels(png_, {{100, 100}, {200, 100}, {10, 10}});
    ASSERT_EQ(px.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(px[0][k], c.black[k], 2);
      EXPECT_NEAR(px[1][k], c.green[k], 2);
      EXPECT_EQ(px[2][k], 255) << "outside the window";
    }
    // The window's own snapshot shows it as the screen does.
    gdi::Pixels wp;
    ASSERT_TRUE(gdi::window_pixels(w, &wp));
    // Window point (50, 50) is screen point (100, 100), the first sample; the shift picks its
    // green byte.
    EXPECT_NEAR(static_cast<int>((wp.at(50, 50) >> 8) & 0xFF), c.black[1], 2);
  }
  COLORREF key = 0;
  std::uint8_t alpha = 0;
  std::uint32_t flags = 0;
  ASSERT_TRUE(get_layered_window_attributes(w, &key, &alpha, &flags));
  EXPECT_EQ(key, rgb(0, 255, 0));
  EXPECT_EQ(flags, LWA_COLORKEY | LWA_ALPHA);

  // Clearing the style drops the layering; a window without it refuses attributes.
  set_window_long(w, GWL_EXSTYLE, 0);
  EXPECT_FALSE(get_layered_window_attributes(w, nullptr, nullptr, nullptr));
  EXPECT_FALSE(set_layered_window_attributes(w, 0, 127, LWA_ALPHA));
  set_window_long(w, GWL_EXSTYLE, static_cast<std::int32_t>(WS_EX_LAYERED));
  ASSERT_TRUE(get_layered_window_attributes(w, &key, &alpha, &flags));
  // Setting the style again does not bring the old attributes back.
  EXPECT_EQ(flags, 0u);
  HDC screen = gdi::get_dc(nullptr);
  ASSERT_TRUE(gdi::snapshot_png(screen, png_));
  gdi::release_dc(nullptr, screen);
  const auto px = pil_pixels(png_, {{100, 100}});
  ASSERT_EQ(px.size(), 1u);
  // With flags 0 the window is opaque, so its black half hides the white ground.
  EXPECT_EQ(px[0], (std::array<int, 3>{0, 0, 0}));
}

TEST_F(Layered, LockedWindowDrawsOnlyThroughTheLockFlag) {
  HWND w = painted(0, Rect{0, 0, 100, 100}, rgb(255, 255, 255));
  kvp::testing::pump();
  ASSERT_TRUE(lock_window_update(w));
  HBRUSH red = gdi::create_solid_brush(rgb(255, 0, 0));
  const Rect left{0, 0, 50, 100}, right{50, 0, 100, 100};
  HDC plain = gdi::get_dc_ex(w, nullptr, DCX_CACHE);
  gdi::fill_rect(plain, &left, red);
  gdi::release_dc(w, plain);
  HDC through = gdi::get_dc_ex(w, nullptr, DCX_CACHE | DCX_LOCKWINDOWUPDATE);
  gdi::fill_rect(through, &right, red);
  gdi::release_dc(w, through);
  gdi::Pixels px;
  ASSERT_TRUE(gdi::window_pixels(w, &px));
  EXPECT_EQ(px.at(25, 50), 0xFFFFFFu) << "the lock holds ordinary drawing";
  // Pixels hold red in the high byte, whereas a COLORREF holds it in the low one.
  EXPECT_EQ(px.at(75, 50), 0xFF0000u) << "DCX_LOCKWINDOWUPDATE draws through it";
  // Null ends the lock, which would otherwise outlast this test.
  lock_window_update(nullptr);
  gdi::delete_object(red);
}

TEST(WinEvents, TheLogHoldsTheCallsInOrder) {
  // The log belongs to the whole process, so entries left by earlier code must go first.
  clear_win_event_log();
  // Made-up handles will do, because the log stores them without looking them up.
  HWND a = reinterpret_cast<HWND>(std::uintptr_t{0x10001}), b = reinterpret_cast<HWND>(std::uintptr_t{0x20001});
  notify_win_event(EVENT_OBJECT_NAMECHANGE, a, OBJID_WINDOW, CHILDID_SELF);
  notify_win_event(EVENT_OBJECT_DESCRIPTIONCHANGE, b, OBJID_CLIENT, 3);
  // An exact repeat of the first call must appear as an entry of its own.
  notify_win_event(EVENT_OBJECT_NAMECHANGE, a, OBJID_WINDOW, CHILDID_SELF);
  const std::vector<WinEvent> expected = {{EVENT_OBJECT_NAMECHANGE, a, OBJID_WINDOW, CHILDID_SELF},
                                          {EVENT_OBJECT_DESCRIPTIONCHANGE, b, OBJID_CLIENT, 3},
                                          {EVENT_OBJECT_NAMECHANGE, a, OBJID_WINDOW, CHILDID_SELF}};
  EXPECT_EQ(win_event_log(), expected);
  clear_win_event_log();
  EXPECT_TRUE(win_event_log().empty());
}

}  // namespace
