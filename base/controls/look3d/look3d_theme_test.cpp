// Buttons of the three-dimensional look drawn through the visual-theme
// library (its stand-in, loaded for the whole program: the theme helpers
// are process-wide).
#include <gtest/gtest.h>

#include <string>

#include "base/controls/look3d/look3d.h"
#include "base/install/install.h"
#include "base/install/test_ini.h"
#include "base/locale/test_settings.h"
#include "base/render/ctldata.h"
#include "base/render/drawservice.h"
#include "base/render/theme_standin.h"
#include "platform/dl/dl.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/controls/controls.h"
#include "platform/user/paint.h"
#include "platform/user/testing/testing.h"

namespace {

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

using kvshared::render::testing::ThemeStandin;
// The initializer runs before main, so the environment is registered before any test starts;
// GoogleTest owns the object from then on. The comma expression only serves to make the call part
// of an initialization.
const bool kInstalled = (::testing::AddGlobalTestEnvironment(new ThemeStandin(KV_UXTHEME_STANDIN)), true);

std::string log_text() { return ThemeStandin::log(); }
void clear_log() { ThemeStandin::clear(); }

// Gives each test a parent with the look switched on and two helpers, one that makes a subclassed
// button and one that repaints a window and returns what the theme library was asked to draw.
class ThemedButtons : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    KVC_Initialize(nullptr);
    usr::WindowClass wc{};
    wc.proc = kvp::testing::handler_proc;
    wc.background = reinterpret_cast<void*>(static_cast<std::uintptr_t>(kvp::COLOR_WINDOW + 1));
    wc.className = u"ThemedParent";
    usr::unregister_class(u"ThemedParent", nullptr);
    ASSERT_NE(usr::register_class(wc), 0);
    parent_ = usr::create_window(0, u"ThemedParent", u"", kvp::WS_OVERLAPPED | kvp::WS_VISIBLE, 0, 0, 300, 200,
                                 nullptr, nullptr, nullptr, nullptr);
    KVC_SubClassMain3D(parent_);
  }
  void TearDown() override {
    usr::destroy_window(parent_);
    KVC_Terminate();
    WindowTest::TearDown();
  }
  // Each button gets the same place, 120 by 80 at (10, 10), so a test that makes several in a row
  // destroys one before creating the next.
  kvp::HWND button(std::uint32_t type, std::int32_t border, const char16_t* text, std::uint32_t more = 0) {
    kvp::HWND b = usr::create_window(0, u"Button", text, kvp::WS_CHILD | kvp::WS_VISIBLE | type | more, 10, 10, 120,
                                     80, parent_, nullptr, nullptr, nullptr);
    KVC_SubClass3D(b, 1, border);
    return b;
  }
  // The log is emptied first, so the text returned covers this repaint alone. Invalidating and
  // updating makes the painting happen before the log is read.
  std::string painted(kvp::HWND w) {
    clear_log();
    usr::invalidate_rect(w, nullptr, true);
    usr::update_window(w);
    return log_text();
  }
  kvp::HWND parent_ = nullptr;
};

// A log entry names the theme class, the part and the state: part 3 is drawn for check boxes and 2
// for radio buttons, with state 5 when checked and 1 when not.
TEST_F(ThemedButtons, LoweredCheckBoxesAndRadioButtonsDrawThroughTheTheme) {
  struct Case {
    std::uint32_t type;
    std::int32_t border;
    bool checked;
    const char* wanted;  // null: no themed glyph
  } cases[] = {
      {kvp::BS_AUTOCHECKBOX, 5, true, "Background Button 3 5"},
      {kvp::BS_AUTOCHECKBOX, 5, false, "Background Button 3 1"},
      {kvp::BS_AUTORADIOBUTTON, 5, true, "Background Button 2 5"},
      {kvp::BS_AUTOCHECKBOX, 6, true, nullptr},  // raised: the own glyph
      {kvp::BS_AUTOCHECKBOX, 0, true, nullptr},  // the system's button
  };
  for (const Case& c : cases) {
    kvp::HWND b = button(c.type, c.border, u"Box");
    usr::send_message(b, kvp::BM_SETCHECK, c.checked ? kvp::BST_CHECKED : kvp::BST_UNCHECKED, 0);
    const std::string log = painted(b);
    ASSERT_EQ(KVXPThemeHelp::IsXpThemeSupported(), 1);  // the button procedure's helper loaded the library
    if (c.wanted) {
      EXPECT_NE(log.find(c.wanted), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("Background Button"), std::string::npos) << log;
    }
    usr::destroy_window(b);
  }
  // Disabled buttons are not themed.
  kvp::HWND off = button(kvp::BS_AUTOCHECKBOX, 5, u"Off", kvp::WS_DISABLED);
  EXPECT_EQ(painted(off).find("Background Button"), std::string::npos);

  // The window layer's own service decides the hot state.
  kvp::HWND kept = button(kvp::BS_AUTOCHECKBOX, 5, u"Kept");
  // The window property holds only a pointer to the record, and the record only a pointer to the
  // service. Both live on this stack frame, so the property is removed before the test returns and
  // the fixture destroys the window.
  CCTRL_DrawService_CheckBox service(kept);
  service.SetMouseHover(1);
  CTLDATA record{};
  record.drawService = &service;
  usr::set_prop(kept, kCtlDataProperty, &record);
  usr::send_message(kept, kvp::BM_SETCHECK, kvp::BST_CHECKED, 0);
  // With the mouse reported over the button, the checked state moves from 5 to 6.
  EXPECT_NE(painted(kept).find("Background Button 3 6"), std::string::npos);
  usr::remove_prop(kept, kCtlDataProperty);
}

TEST_F(ThemedButtons, ThemedGroupBoxesTakeTheThemesTextColour) {
  kvp::HWND group = button(kvp::BS_GROUPBOX, 5, u"Group");
  CTLDATA record{};
  record.textColor = kCtlColorWindowText;
  usr::set_prop(group, kCtlDataProperty, &record);
  const std::string log = painted(group);
  kvp::HDC dc = gdi::get_dc(group);
  gdi::TextMetric tm{};
  gdi::get_text_metrics(dc, &tm);
  gdi::release_dc(group, dc);
  // The frame starts at half the text height so that the caption sits across its top line: a text
  // height of 16 gives "4 1 0 8 120 80".
  EXPECT_NE(log.find("Background Button 4 1 0 " + std::to_string(tm.tmHeight / 2) + " 120 80"), std::string::npos) << log;
  gdi::Pixels p;
  gdi::window_pixels(group, &p);
  int themed = 0;
  // Only the caption's band is searched. The raw pixel has red in the high byte, so rgb(1, 2, 3)
  // appears as 0x010203 here.
  for (int y = 0; y < tm.tmHeight; ++y)
    for (int x = 8; x < 60; ++x) themed += (p.at(x, y) == 0x010203);
  EXPECT_GT(themed, 5);  // the text in the theme's colour rgb(1, 2, 3)
  usr::remove_prop(group, kCtlDataProperty);
}

TEST_F(ThemedButtons, TheVersionFiveSettingLeavesButtonsToTheSystem) {
  kvshared::install::testing::OwnIniFile ini;
  ASSERT_EQ(OS_UtilPutProfStr(u"kv", u"UseVer5Control", u"1"), 1);
  // The setting is read once and kept, so each write to the file needs a new reading before it has
  // an effect.
  kvshared::look3d::reread_theme_setting();
  kvp::HWND b = button(kvp::BS_AUTOCHECKBOX, 5, u"Box");
  usr::send_message(b, kvp::BM_SETCHECK, kvp::BST_CHECKED, 0);
  EXPECT_EQ(painted(b).find("Background Button"), std::string::npos);
  OS_UtilPutProfStr(u"kv", u"UseVer5Control", u"0");
  // Reading the restored value also keeps the setting of this test from reaching later ones, since
  // it is held for the whole process.
  kvshared::look3d::reread_theme_setting();
  // The same button is used again, which shows that the choice is made at painting time and not
  // when the button is subclassed.
  EXPECT_NE(painted(b).find("Background Button 3 5"), std::string::npos);
}

}  // namespace
