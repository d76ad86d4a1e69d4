// The tab control in the themed look, through the visual-theme library's
// stand-in (loaded for the whole program: the theme helpers are
// process-wide). The stand-in fills each part with rgb(part * 20, state * 20,
// 200) and logs the call.
#include <gtest/gtest.h>

#include <string>

#include "base/controls/tabcontrol/tabcontrol.h"
#include "base/controls/tabcontrol/tabcontrol_fixture.h"
#include "base/render/drawservice.h"
#include "base/render/theme_standin.h"
#include "platform/gdi/test_support.h"
#include "platform/user/input.h"

namespace {

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;
using kvshared::tabcontrol::testing::TabControl;

using kvshared::render::testing::ThemeStandin;
const bool kInstalled = (::testing::AddGlobalTestEnvironment(new ThemeStandin(KV_UXTHEME_STANDIN)), true);

class ThemedTabs : public TabControl {
 protected:
  // The calls of one paint of the whole control.
  std::string painted(kvp::HWND t) {
    ThemeStandin::clear();
    gdi::Rect c{};
    usr::get_client_rect(t, &c);
    gdi::test_support::Canvas canvas(c.right, c.bottom);
    send(t, kvp::WM_PRINTCLIENT, reinterpret_cast<kvp::WPARAM>(canvas.dc()));
    return ThemeStandin::log();
  }
  static bool has(const std::string& log, const std::string& call) { return log.find(call) != std::string::npos; }
  void move_to(kvp::HWND t, std::int32_t x, std::int32_t y) {
    send(t, kvp::WM_MOUSEMOVE, 0, reinterpret_cast<const void*>(static_cast<std::uintptr_t>((y << 16) | x)));
  }
};

TEST_F(ThemedTabs, TabsAndPageComeFromTheTheme) {
  kvp::HWND t = make(0);
  for (const char16_t* s : {u"one", u"two", u"three"}) add_text(t, s);
  send(t, TCM_SETCURSEL, 0);
  const std::string log = painted(t);
  EXPECT_TRUE(has(log, "Background Tab 10 ")) << log;  // the page
  EXPECT_TRUE(has(log, "Background Tab 9 ")) << log;
  EXPECT_TRUE(has(log, "Background Tab 2 3 ")) << "the selected tab at the strip's start: its left edge\n" << log;
  EXPECT_TRUE(has(log, "Background Tab 4 1 ")) << log;
  // Disabled tabs take state 4; the theme draws the tab's outline in place of the 3D lines.
  KVTabItemInfo it{};
  it.mask = KVTCIF_DISABLED;
  it.disabled = 1;
  send(t, TCM_SETITEMW, 2, &it);
  EXPECT_TRUE(has(painted(t), "Background Tab 4 4 "));
}

TEST_F(ThemedTabs, HotTrackingFollowsThePointer) {
  kvp::HWND t = make(0);
  for (const char16_t* s : {u"one", u"two", u"three"}) add_text(t, s);
  send(t, TCM_SETCURSEL, 0);
  const gdi::Rect second = rect(t, 1), first = rect(t, 0);
  move_to(t, (second.left + second.right) / 2, (second.top + second.bottom) / 2);
  EXPECT_TRUE(has(painted(t), "Background Tab 4 2 ")) << "the tab under the pointer is hot";
  move_to(t, (first.left + first.right) / 2, (first.top + first.bottom) / 2);
  EXPECT_FALSE(has(painted(t), "Background Tab 4 2 ")) << "the selected tab is never hot";
  move_to(t, (second.left + second.right) / 2, (second.top + second.bottom) / 2);
  send(t, kvp::WM_MOUSELEAVE, 0);
  EXPECT_FALSE(has(painted(t), "Background Tab 4 2 ")) << "leaving clears it";
}

TEST_F(ThemedTabs, ScrollButtonsAndThemeChanges) {
  kvp::HWND t = make(0, 120, 100);
  for (const char16_t* s : {u"alpha", u"beta", u"gamma", u"delta", u"epsilon"}) add_text(t, s);
  std::string log = painted(t);
  EXPECT_TRUE(has(log, "Background Spin 3 1 ")) << "forward: the right-pointing button\n" << log;
  EXPECT_TRUE(has(log, "Background Spin 4 1 ")) << log;
  // The theme goes: the control falls back to the classic look.
  ThemeStandin::set_active(0);
  send(t, KV_WM_THEMECHANGED, 0);
  log = painted(t);
  EXPECT_FALSE(has(log, "Background Tab")) << log;
  EXPECT_FALSE(has(log, "Background Spin")) << log;
  ThemeStandin::set_active(1);
  send(t, KV_WM_THEMECHANGED, 0);
  EXPECT_TRUE(has(painted(t), "Background Tab 10 ")) << "and back";
}

}  // namespace
