// Script windows after creation: the animation flags of every style, the
// transparency of a shown window (its layered attributes and the composed
// screen read back by an independent PNG reader), the default procedure by
// window kind and the search for the runtime window.
#include "vm/window/fnwndmgr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/layered.h"
#include "platform/user/testing/pil.h"
#include "platform/user/paint.h"
#include "platform/user/sysparams.h"
#include "platform/user/user.h"

namespace {

using namespace kvp;

// The table spans styles 0 to 11: styles 1 to 4 slide, 5 to 8 take the same four directions
// without AW_SLIDE, and 9 and 11 share AW_BLEND.
TEST(WindowAnimation, FlagsOfEveryStyleAndClosingHides) {
  const struct {
    std::int32_t style;
    std::uint32_t flags;
  } cases[] = {{0, 0},
               {1, AW_SLIDE | AW_VER_POSITIVE},
               {2, AW_SLIDE | AW_VER_NEGATIVE},
               {3, AW_SLIDE | AW_HOR_POSITIVE},
               {4, AW_SLIDE | AW_HOR_NEGATIVE},
               {5, AW_VER_POSITIVE},
               {6, AW_VER_NEGATIVE},
               {7, AW_HOR_POSITIVE},
               {8, AW_HOR_NEGATIVE},
               {9, AW_BLEND},
               {10, AW_CENTER},
               {11, AW_BLEND}};
  for (const auto& c : cases) {
    EXPECT_EQ(FN_WndAnimationFlags(c.style, 1), c.flags) << c.style;
    // Closing adds AW_HIDE to the opening flags, but style 0 means no animation, so it stays 0 and
    // does not become a bare AW_HIDE.
    EXPECT_EQ(FN_WndAnimationFlags(c.style, 0), c.style ? c.flags | AW_HIDE : 0u) << c.style;
  }
}

using kvp::testing::pil_pixels;

// Fills the client area with one solid colour, so a pixel read back from the screen tells which
// window it came from and how strongly that window was blended.
LRESULT painted(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  // Claiming the erase as done leaves WM_PAINT as the one source of pixels.
  if (m == WM_ERASEBKGND) return 1;
  if (m != WM_PAINT) return usr::def_window_proc(w, m, wp, lp);
  usr::PaintStruct ps{};
  HDC dc = usr::begin_paint(w, &ps);
  usr::Rect c{};
  usr::get_client_rect(w, &c);
  // The id is read at each paint and not at creation, so the test can turn a window black after it
  // was made.
  const bool black = usr::get_window_long(w, GWL_ID) == 1;
  HBRUSH b = gdi::create_solid_brush(black ? rgb(0, 0, 0) : rgb(255, 255, 255));
  gdi::fill_rect(dc, &c, b);
  gdi::delete_object(b);
  usr::end_paint(w, &ps);
  return 0;
}

TEST(WindowTransparency, AWindowIsLayeredWithTheAlphaOfItsTransparency) {
  // A static initialiser runs once per process, so repeating the test does not register the class
  // a second time.
  static const bool registered = [] {
    usr::WindowClass wc{};
    wc.proc = painted;
    wc.className = u"FnWndMgrTest";
    return usr::register_class(wc) != 0;
  }();
  ASSERT_TRUE(registered);
  // The white ground covers 0,0 to 300,200 and the black window 50,50 to 250,150. Point 100,100
  // therefore shows the blend and point 10,10 the bare ground.
  HWND ground = usr::create_window(0, u"FnWndMgrTest", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                   nullptr, nullptr);
  HWND w = usr::create_window(0, u"FnWndMgrTest", u"", WS_POPUP | WS_VISIBLE, 50, 50, 200, 100, nullptr, nullptr,
                              nullptr, nullptr);
  usr::set_window_long(w, GWL_ID, 1);  // paints black
  char name[] = "/tmp/fn_wndmgr_XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  const std::string png = std::string(name) + ".png";
  // Worked values: transparency 50 gives 50 * 255 / 100 = 127 after truncation, and black at 127
  // over white leaves 255 - 127 = 128. Transparency 1 gives 252 and leaves 3; 150 counts as 100
  // and gives 0, so the ground shows unchanged.
  const struct {
    std::int32_t transparency;
    std::uint8_t alpha;
    int grey;  // black at that alpha over white
  } cases[] = {{50, 127, 128}, {150, 0, 255}, {100, 0, 255}, {1, 252, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transparency);
    EXPECT_EQ(FN_WndTransparencyAlpha(c.transparency), c.alpha);
    ASSERT_TRUE(FN_WndApplyTransparency(w, c.transparency));
    std::uint8_t alpha = 0;
    std::uint32_t flags = 0;
    ASSERT_TRUE(usr::get_layered_window_attributes(w, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, c.alpha);
    EXPECT_EQ(flags, LWA_ALPHA);
    // Both windows must have painted before the screen is read.
    usr::update_window(ground);
    usr::update_window(w);
    HDC screen = gdi::get_dc(nullptr);
    ASSERT_TRUE(gdi::snapshot_png(screen, png));
    gdi::release_dc(nullptr, screen);
    const auto px = pil_pixels(png, {{100, 100}, {10, 10}});
    ASSERT_EQ(px.size(), 2u);
    for (int k = 0; k < 3; ++k) {
      // The tolerance of 2 allows for rounding in the blend.
      EXPECT_NEAR(px[0][k], c.grey, 2);
      EXPECT_EQ(px[1][k], 255) << "outside the window";
    }
  }
  // No transparency leaves a window as it is.
  HWND plain = usr::create_window(0, u"FnWndMgrTest", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // Having nothing to do counts as success, and the window must not become layered.
  EXPECT_TRUE(FN_WndApplyTransparency(plain, 0));
  EXPECT_EQ(static_cast<std::uint32_t>(usr::get_window_long(plain, GWL_EXSTYLE)) & WS_EX_LAYERED, 0u);
  std::remove(png.c_str());
  std::remove(name);
  for (HWND x : {plain, w, ground}) usr::destroy_window(x);
}

TEST(WindowProcedures, TheRuntimeWindowAroundAControlAndCommandsFromGoneWindows) {
  static const bool registered = [] {
    usr::WindowClass wc{};
    wc.proc = usr::def_window_proc;
    wc.className = u"FNWNTestRuntime";
    return usr::register_class(wc) != 0;
  }();
  ASSERT_TRUE(registered);
  // Two nested edit controls make the search climb two levels before it meets a class name that
  // begins with FNWN.
  HWND top = usr::create_window(0, u"FNWNTestRuntime", u"", 0, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  HWND inner = usr::create_window(0, u"EDIT", u"", WS_CHILD, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
  HWND deeper = usr::create_window(0, u"EDIT", u"", WS_CHILD, 0, 0, 5, 5, inner, nullptr, nullptr, nullptr);
  EXPECT_EQ(FN_WndFindRuntimeParent(deeper), top);
  EXPECT_EQ(FN_WndFindRuntimeParent(top), top);
  HWND loose = usr::create_window(0, u"EDIT", u"", 0, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(FN_WndFindRuntimeParent(loose), nullptr);
  // A command from a window that is gone gives 0.
  usr::destroy_window(loose);
  // Here lParam names a control that no longer exists; the next check has the receiving window
  // itself gone.
  EXPECT_EQ(FN_WndProc(top, WM_COMMAND, 0, reinterpret_cast<LPARAM>(loose)), 0);
  EXPECT_EQ(FN_WndProc(loose, WM_COMMAND, 0, 0), 0);
  // A window without a record gets the default procedure.
  usr::set_window_text(top, u"title");
  std::array<char16_t, 16> buffer{};
  // WM_GETTEXT answers with the characters copied, without the terminating null: 5 for "title".
  EXPECT_EQ(FN_WndProc(top, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data())), 5);
  EXPECT_EQ(std::u16string(buffer.data()), u"title");
  usr::destroy_window(top);
}

}  // namespace
