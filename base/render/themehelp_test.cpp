#include "base/render/themehelp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/install/install.h"
#include "base/locale/test_settings.h"
#include "base/render/drawservice.h"
#include "platform/dl/dl.h"
#include "platform/gdi/test_support.h"
#include "platform/kernel/kernel.h"
#include "platform/text/text.h"
#include "platform/user/testing/testing.h"

namespace {

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;
using kvp::gdi::test_support::Canvas;

// The stand-in library: its log of calls and its switches.
struct Standin {
  explicit Standin(const char* file) {
    kvp::dl::set_library_double(u"UxTheme.dll", std::string(file));
    module = kvp::dl::load_library(u"UxTheme.dll");
    log_ = reinterpret_cast<const char* (*)()>(kvp::dl::get_proc_address(module, "UxStandin_Log"));
    clear_ = reinterpret_cast<void (*)()>(kvp::dl::get_proc_address(module, "UxStandin_Clear"));
    active_ = reinterpret_cast<void (*)(int)>(kvp::dl::get_proc_address(module, "UxStandin_SetActive"));
    transparent_ = reinterpret_cast<void (*)(int)>(kvp::dl::get_proc_address(module, "UxStandin_SetTransparent"));
    clear();
  }
  ~Standin() {
    active(1);
    transparent(0);
    kvp::dl::free_library(module);
    kvp::dl::set_library_double(u"UxTheme.dll", std::nullopt);
  }
  std::string log() const { return log_ ? log_() : ""; }
  void clear() const {
    if (clear_) clear_();
  }
  void active(int on) const {
    if (active_) active_(on);
  }
  void transparent(int on) const {
    if (transparent_) transparent_(on);
  }
  kvp::HMODULE module = nullptr;

 private:
  const char* (*log_)() = nullptr;
  void (*clear_)() = nullptr;
  void (*active_)(int) = nullptr;
  void (*transparent_)(int) = nullptr;
};

class Theme : public kvp::testing::WindowTest {
 protected:
  void TearDown() override {
    ASSERT_EQ(KVXPThemeHelp::m_nRefCount, 0);
    kvp::testing::WindowTest::TearDown();
  }
};

TEST_F(Theme, WithoutTheLibraryEveryWrapperGivesItsUnboundValue) {
  KVXPThemeHelp h;
  EXPECT_EQ(KVXPThemeHelp::m_hThemeLibrary, nullptr);
  EXPECT_EQ(KVXPThemeHelp::IsXpThemeSupported(), 0);
  EXPECT_EQ(h.OpenThemeData(nullptr, u"Button"), kvp::E_FAIL);
  EXPECT_EQ(h.CloseThemeData(), kvp::E_FAIL);
  EXPECT_EQ(h.GetThemeSysSize(1), static_cast<int>(kvp::E_FAIL));
  EXPECT_EQ(h.GetThemeSysBool(1), 0);
  EXPECT_EQ(h.GetThemeSysColor(1), 0u);
  EXPECT_EQ(h.GetThemeSysColorBrush(1), nullptr);
  EXPECT_EQ(h.GetWindowTheme(nullptr), nullptr);
  EXPECT_EQ(h.IsThemeActive(), 0);
  EXPECT_EQ(h.GetThemeAppProperties(), 0u);
  gdi::Rect r{0, 0, 10, 10};
  EXPECT_EQ(h.DrawThemeBackground(nullptr, 1, 1, &r, &r, 0xFFFFFFFFu, 100), kvp::E_FAIL);
  EXPECT_EQ(h.DrawThemeText(nullptr, 1, 1, u"x", 1, 0, 0, &r, 0xFFFFFFFFu, 200), kvp::E_FAIL);
  std::uint32_t color = 7;
  EXPECT_EQ(h.GetThemeColor(1, 1, 1, &color), kvp::E_FAIL);
  EXPECT_EQ(color, 7u);
  h.SetThemeAppProperties(1);  // nothing to call
}

TEST_F(Theme, BindingVerdictAndManifest) {
  Standin lib(KV_UXTHEME_STANDIN);
  const std::string manifest = kvp::text::to_utf8(kvp::kernel::executable_path()) + ".manifest";
  std::filesystem::remove(manifest);
  {
    KVXPThemeHelp h;
    ASSERT_NE(KVXPThemeHelp::m_hThemeLibrary, nullptr);
    EXPECT_EQ(h.GetThemeSysSize(1), 7);
    EXPECT_EQ(h.OpenThemeData(nullptr, u"Button"), kvp::S_OK);
    EXPECT_EQ(h.OpenThemeData(nullptr, u"NoSuchClass"), kvp::E_FAIL);
    EXPECT_EQ(static_cast<void*>(h), nullptr);
    // No manifest and no second engine build: drawn classic.
    EXPECT_EQ(KVXPThemeHelp::IsXpThemeSupported(), 0);
    KVXPThemeHelp::SetDoXPDrawing(1);
    EXPECT_EQ(KVXPThemeHelp::IsXpThemeSupported(), 1);
    lib.active(0);
    EXPECT_EQ(KVXPThemeHelp::IsXpThemeSupported(), 0);
    lib.active(1);
  }
  EXPECT_EQ(KVXPThemeHelp::m_hThemeLibrary, nullptr);  // the last helper unloads it
  std::ofstream(manifest) << "<assembly/>";
  {
    KVXPThemeHelp h;
    EXPECT_EQ(KVXPThemeHelp::IsXpThemeSupported(), 1);
  }
  std::filesystem::remove(manifest);
}

TEST_F(Theme, BindingIsAllOrNothingAndTheSettingTurnsItOff) {
  {
    Standin partial(KV_UXTHEME_STANDIN_PARTIAL);
    KVXPThemeHelp h;
    EXPECT_EQ(KVXPThemeHelp::m_hThemeLibrary, nullptr);
    EXPECT_EQ(h.OpenThemeData(nullptr, u"Button"), kvp::E_FAIL);
    EXPECT_EQ(h.GetThemeSysSize(1), static_cast<int>(kvp::E_FAIL));
  }
  Standin lib(KV_UXTHEME_STANDIN);
  ASSERT_NE(OS_UtilPutProfStr(u"kv", u"UseVer5Control", u"1"), 0);
  {
    KVXPThemeHelp h;
    KVXPThemeHelp::SetDoXPDrawing(1);
    EXPECT_EQ(KVXPThemeHelp::IsXpThemeSupported(), 0);
    EXPECT_EQ(h.OpenThemeData(nullptr, u"Button"), kvp::E_FAIL);
  }
  OS_UtilPutProfStr(u"kv", u"UseVer5Control", u"0");
  {
    KVXPThemeHelp h;
    EXPECT_EQ(h.OpenThemeData(nullptr, u"Button"), kvp::S_OK);
  }
}

TEST_F(Theme, HandlesAttachDetachAndScaledDrawing) {
  Standin lib(KV_UXTHEME_STANDIN);
  KVXPThemeHelp opener;
  ASSERT_EQ(opener.OpenThemeData(nullptr, u"Spin"), kvp::S_OK);
  void* handle = opener.Detach();
  {
    KVXPThemeHelp holder(handle);
    lib.clear();
  }
  EXPECT_NE(lib.log().find("Close Spin"), std::string::npos);  // closed by its holder
  ASSERT_EQ(opener.OpenThemeData(nullptr, u"Button"), kvp::S_OK);
  KVXPThemeHelp keeper;
  keeper.Attach(opener.Detach());
  lib.clear();
  Canvas c(60, 40);
  gdi::Rect r{10, 10, 42, 26};
  EXPECT_EQ(keeper.DrawThemeBackground(c.dc(), 3, 2, &r, &r, 0xFFFFFFFFu, 100), kvp::S_OK);
  EXPECT_NE(lib.log().find("Background Button 3 2 10 10 42 26"), std::string::npos) << lib.log();
  // Scale 200: drawn at its 16 x 8 size on white and stretched into the rectangle.
  lib.clear();
  c.clear(kvp::rgb(0, 0, 0));
  EXPECT_EQ(keeper.DrawThemeBackground(c.dc(), 3, 2, &r, nullptr, kvp::rgb(255, 255, 255), 200), kvp::S_OK);
  EXPECT_NE(lib.log().find("Background Button 3 2 0 0 16 8"), std::string::npos) << lib.log();
  EXPECT_EQ(c.at(10, 10), kvp::rgb(60, 40, 200));
  EXPECT_EQ(c.at(41, 25), kvp::rgb(60, 40, 200));
  EXPECT_EQ(c.at(9, 9), kvp::rgb(0, 0, 0));
  // Scale 0 counts as 100.
  lib.clear();
  keeper.DrawThemeBackground(c.dc(), 3, 2, &r, &r, 0xFFFFFFFFu, 0);
  EXPECT_NE(lib.log().find("Background Button 3 2 10 10 42 26"), std::string::npos);
  // The bare helper holds no window for the parent's background.
  EXPECT_EQ(keeper.DrawThemeParentBackground(c.dc(), &r), kvp::E_FAIL);
}

TEST_F(Theme, DrawingServices) {
  Standin lib(KV_UXTHEME_STANDIN);
  kvp::testing::register_test_class(u"ThemeTest", kvp::testing::handler_proc);
  kvp::HWND w = usr::create_window(0, u"ThemeTest", u"", kvp::WS_OVERLAPPED, 0, 0, 80, 40, nullptr, nullptr, nullptr,
                                   nullptr);
  CCTRL_DrawService_SpinControl spin(w);
  struct Case {
    gdi::Rect r;
    std::int32_t upBottom, downTop, downBottom;
  } cases[] = {{{0, 0, 16, 21}, 11, 11, 21}, {{0, 0, 16, 20}, 10, 10, 20}, {{0, 5, 16, 12}, 9, 9, 12}};
  for (const Case& k : cases) {
    spin.SetSpinRect(k.r);
    EXPECT_EQ(spin.GetSpinUpRect()->top, k.r.top);
    EXPECT_EQ(spin.GetSpinUpRect()->bottom, k.upBottom);
    EXPECT_EQ(spin.GetSpinDownRect()->top, k.downTop);
    EXPECT_EQ(spin.GetSpinDownRect()->bottom, k.downBottom);
  }
  spin.SetSpinRect({0, 0, 16, 21});
  Canvas c(80, 40);
  lib.clear();
  lib.transparent(1);
  spin.DrawDownSpinButton(c.dc(), 3, nullptr);
  const std::string log = lib.log();
  EXPECT_NE(log.find("ParentBackground"), std::string::npos);
  EXPECT_EQ(log.find("ParentBackground 0x0") == std::string::npos && log.find("(nil)") == std::string::npos, true);
  EXPECT_NE(log.find("Background Spin 2 3 0 11 16 21"), std::string::npos) << log;
  EXPECT_EQ(c.at(5, 15), kvp::rgb(40, 60, 200));
  lib.transparent(0);

  // WM_THEMECHANGED reopens the class; other messages change nothing.
  lib.clear();
  spin.PreMessageProcess(kvp::WM_PAINT, 0, 0);
  EXPECT_EQ(lib.log(), "");
  spin.PreMessageProcess(KV_WM_THEMECHANGED, 0, 0);
  EXPECT_EQ(lib.log(), "Close Spin\nOpen Spin\n");

  CCTRL_DrawService_CheckBox box(w);
  gdi::Size size{};
  EXPECT_EQ(box.GetCheckBoxSize(c.dc(), 1, &size), kvp::S_OK);
  EXPECT_EQ(size.cx, 13);
  gdi::Rect content{};
  gdi::Rect bounds{0, 0, 20, 20};
  box.GetCtrlBackgroundContentRect(c.dc(), 1, &bounds, &content);
  EXPECT_EQ(content.left, 3);
  EXPECT_EQ(content.right, 17);

  // A flat picture button shows its parent's background until hovered, and once more after the mouse left.
  CCTRL_DrawService_PicButton button(w);
  button.SetFlatStyle(1);
  gdi::Rect all{0, 0, 80, 40};
  lib.clear();
  button.DrawCtrlBackground(c.dc(), 1, &all);
  EXPECT_NE(lib.log().find("ParentBackground"), std::string::npos);
  EXPECT_EQ(lib.log().find("Background Button"), std::string::npos);
  button.SetMouseHover(1);
  lib.clear();
  button.DrawCtrlBackground(c.dc(), 2, &all);
  EXPECT_EQ(lib.log().find("ParentBackground"), std::string::npos);
  EXPECT_NE(lib.log().find("Background Button 1 2"), std::string::npos);
  button.SetMouseHover(0);
  button.SetFlatStyle(0);
  lib.clear();
  button.DrawCtrlBackground(c.dc(), 1, &all);
  EXPECT_NE(lib.log().find("ParentBackground"), std::string::npos);
  lib.clear();
  button.DrawCtrlBackground(c.dc(), 1, &all);
  EXPECT_EQ(lib.log().find("ParentBackground"), std::string::npos);

  CCTRL_DrawService_TabControl tab(w);
  lib.clear();
  tab.DrawTabBody(c.dc(), &all);
  EXPECT_EQ(lib.log(), "Background Tab 10 0 0 0 80 40\nBackground Tab 9 0 0 0 80 40\n");
  usr::destroy_window(w);
}

TEST(ThemeNames, BindingOrderIsTheLibrarysTable) {
  EXPECT_STREQ(kvshared::render::kThemeFunctionNames[0], "CloseThemeData");
  EXPECT_STREQ(kvshared::render::kThemeFunctionNames[44], "OpenThemeData");
  EXPECT_STREQ(kvshared::render::kThemeFunctionNames[46], "SetWindowTheme");
}

}  // namespace
