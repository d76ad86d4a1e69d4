#include "base/render/winutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/locale/test_settings.h"
#include "platform/kernel/kernel.h"
#include "platform/text/text.h"
#include "platform/registry/registry.h"
#include "platform/gdi/syscolor.h"
#include "platform/user/controls/controls.h"
#include "platform/user/driver.h"
#include "platform/user/input.h"
#include "platform/user/sysparams.h"
#include "platform/user/testing/testing.h"

namespace {

namespace usr = kvp::usr;
using kvp::testing::WindowTest;

class WinUtil : public WindowTest {
 protected:
  kvp::HWND make_window(int x, int y, int w, int h) {
    kvp::testing::register_test_class(u"WinUtilTest", kvp::testing::handler_proc);
    return usr::create_window(0, u"WinUtilTest", u"", kvp::WS_OVERLAPPED, x, y, w, h, nullptr, nullptr, nullptr,
                              nullptr);
  }
};

TEST_F(WinUtil, PropertyLivesUntilNcDestroy) {
  kvp::HWND w = make_window(0, 0, 100, 100);
  int value = 7;
  EXPECT_EQ(shPropGet(w), nullptr);
  EXPECT_EQ(shPropRelease(w, kvp::WM_PAINT), 0);
  shPropSet(w, &value);
  EXPECT_EQ(shPropGet(w), &value);
  EXPECT_EQ(shPropRelease(w, kvp::WM_PAINT), 1);
  EXPECT_EQ(shPropGet(w), &value);
  EXPECT_EQ(shPropRelease(w, kvp::WM_NCDESTROY), 1);
  EXPECT_EQ(shPropGet(w), nullptr);
  usr::destroy_window(w);
}

// 16-byte entries, as the interpreter's line tables.
struct Line {
  std::int32_t key;
  std::int32_t pad[3];
};
int compare_line(const void* key, const void* element) {
  const std::int32_t k = *static_cast<const std::int32_t*>(key);
  const std::int32_t e = static_cast<const Line*>(element)->key;
  return k < e ? -1 : k > e ? 1 : 0;
}

TEST(BinarySearch, SixteenByteEntries) {
  const Line table[5] = {{10, {}}, {20, {}}, {30, {}}, {40, {}}, {50, {}}};
  struct Case {
    std::int32_t key;
    std::int32_t at, found;
  } cases[] = {{25, 1, 0}, {5, -1, 0}, {10, 0, 1}, {50, 4, 1}, {99, 4, 0}, {30, 2, 1}};
  for (const Case& c : cases) {
    std::int32_t found = -7;
    EXPECT_EQ(sh_bin_search(&c.key, table, sizeof(Line), 5, compare_line, &found), c.at) << c.key;
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(sh_binary_search(&c.key, table, sizeof(Line), 5, compare_line), c.found ? c.at : -1);
  }
  std::int32_t found = 1;
  const std::int32_t key = 1;
  EXPECT_EQ(sh_bin_search(&key, table, sizeof(Line), 0, compare_line, &found), -1);
  EXPECT_EQ(found, 0);
}

TEST(BinarySearch, NameTables) {
  // Sorted without regard to case (only A to Z fold).
  const SHBINSRCHENTRY table[] = {{u"Alpha", 1}, {u"beta", 2}, {u"Gamma", 3}, {u"\u00c4rger", 4}};
  EXPECT_EQ(shBinSrchi(u"ALPHA", table, 4), 1);
  EXPECT_EQ(shBinSrchi(u"GAMMA", table, 4), 3);
  EXPECT_EQ(shBinSrchi(u"\u00c4RGER", table, 4), 4);
  EXPECT_EQ(shBinSrchi(u"\u00e4rger", table, 4), -1);  // outside A to Z exactly
  const SHBINSRCHENTRY exact[] = {{u"Alpha", 1}, {u"Gamma", 3}, {u"beta", 2}};
  EXPECT_EQ(shBinSrch(u"beta", exact, 3), 2);
  EXPECT_EQ(shBinSrch(u"Beta", exact, 3), -1);
}

TEST_F(WinUtil, CentringInTheWorkArea) {
  kvp::gdi::Rect area{};
  ASSERT_TRUE(usr::system_parameters_info(kvp::SPI_GETWORKAREA, 0, &area, 0));
  const int areaH = area.bottom - area.top, areaW = area.right - area.left;
  ASSERT_EQ(areaH, 1024);  // the platform's screen
  struct Case {
    int height, y;
  } cases[] = {{500, 341 - 125}, {767, 341 - 191}, {768, 512 - 384}, {800, 512 - 400}};
  for (const Case& c : cases) {
    kvp::HWND w = make_window(5, 5, 300, c.height);
    shCenterWindow(w);
    kvp::gdi::Rect r{};
    usr::get_window_rect(w, &r);
    EXPECT_EQ(r.top, area.top + c.y) << c.height;
    EXPECT_EQ(r.left, areaW / 2 - 150);
    EXPECT_EQ(r.bottom - r.top, c.height);
    usr::destroy_window(w);
  }
}

TEST(Browser, CommandLine) {
  using kvshared::render::browser_command_line;
  EXPECT_EQ(browser_command_line(u"\"C:\\Prog\\web.exe\" -nohome %1", u"http://a/?q=\"x\""),
            u"\"C:\\Prog\\web.exe\" \"http://a/?q=%22x%22\"");
  EXPECT_EQ(browser_command_line(u"C:\\web.EXE,1", u"a b"), u"C:\\web.EXE \"a b\"");
  EXPECT_EQ(browser_command_line(u"opener", u"x"), u"opener \"x\"");
  EXPECT_EQ(browser_command_line(u"C:\\web.exe", u"a\nb"), u"");
}

void set_default(kvp::HKEY root, const std::u16string& path, const std::u16string& value) {
  kvp::HKEY key{};
  ASSERT_EQ(kvp::reg::create_key(root, path.c_str(), 0, kvp::KEY_ALL_ACCESS, &key, nullptr), 0);
  kvp::reg::set_value(key, nullptr, kvp::REG_SZ, value.c_str(),
                      static_cast<std::uint32_t>((value.size() + 1) * sizeof(char16_t)));
  kvp::reg::close_key(key);
}

TEST(Browser, StartsTheProgramWithTheAddressAsOneArgument) {
  char tmpl[] = "/tmp/kv_browser_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string program = dir + "/recorder.exe";
  const std::string record = dir + "/argv.txt";
  {
    std::ofstream f(program);
    f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << record << ".tmp\nmv " << record
      << ".tmp " << record << "\n";
  }
  chmod(program.c_str(), 0755);
  set_default(kvp::HKEY_CLASSES_ROOT, u".htm", u"kvtest.htmlfile");
  const std::u16string windowsPath = u"C:" + kvp::text::from_utf8(program);
  std::u16string win = windowsPath;
  for (char16_t& c : win) c = c == u'/' ? u'\\' : c;
  set_default(kvp::HKEY_CLASSES_ROOT, u"kvtest.htmlfile\\shell\\open\\command", u"\"" + win + u"\" -new \"%1\"");

  EXPECT_EQ(shRunDefltBrowser(u"http://h/a b?x=\"1\";rm -rf $HOME"), 0);
  std::string text;
  for (int i = 0; i < 200 && text.empty(); ++i) {
    std::ifstream in(record);
    if (in) text.assign(std::istreambuf_iterator<char>(in), {});
    if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(text, "http://h/a b?x=%221%22;rm -rf $HOME\n");
  // Control characters are refused, and there is no navigation to fall back on.
  EXPECT_EQ(shRunDefltBrowser(u"http://h/\x01"), -1);
  std::filesystem::remove_all(dir);
}

TEST_F(WinUtil, WheelMessageOfAnOldDriver) {
  kvp::HWND parent = make_window(0, 0, 200, 200);
  int seen = 0;
  kvp::WPARAM got = 0;
  kvp::testing::set_window_handler(parent, [&](kvp::HWND, std::uint32_t m, kvp::WPARAM wp,
                                              kvp::LPARAM) -> std::optional<kvp::LRESULT> {
    if (m != kvp::WM_MOUSEWHEEL) return std::nullopt;
    ++seen;
    got = wp;
    return 1;
  });
  kvp::HWND child = usr::create_window(0, u"WinUtilTest", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 50, 50, parent,
                                       nullptr, nullptr, nullptr);
  usr::set_focus(child);
  usr::Message m{};
  m.message = kvp::WM_PAINT;
  EXPECT_EQ(shMouseWheelMessageFilter(&m), 0);
  m.message = usr::register_window_message(u"MSWHEEL_ROLLMSG");
  m.wParam = static_cast<kvp::WPARAM>(static_cast<std::uint16_t>(-120));
  EXPECT_EQ(shMouseWheelMessageFilter(&m), 1);
  EXPECT_EQ(seen, 1);  // the child's default answer 0 passes it up
  EXPECT_EQ(got, static_cast<kvp::WPARAM>(0xFF880000u));
  EXPECT_EQ(shMouseWheelScrollLines(), -1);  // no wheel, no driver window
  usr::destroy_window(parent);
}

TEST(WinUtilText, RightToLeftCharacters) {
  EXPECT_EQ(shIsCharRTL(u'\u05d0'), 1);  // Hebrew alef
  EXPECT_EQ(shIsCharArabic(u'\u0661'), 1);  // Arabic-Indic digit
  EXPECT_EQ(shIsCharRTL(u' '), 1);
  EXPECT_EQ(shIsCharRTL(u'A'), 0);
  EXPECT_EQ(shIsCharRTL(u'5'), 0);
}

// A registry of its own for a test, in a fresh folder.
class PrivateRegistry {
 public:
  PrivateRegistry() {
    char dir[] = "/tmp/kv_winutil_reg_XXXXXX";
    if (mkdtemp(dir)) dir_ = dir;
    const std::string folder = dir_ + "/registry";
    kvp::reg::set_registry_folder(std::u16string(folder.begin(), folder.end()));
    usr::driver::reset();
  }
  ~PrivateRegistry() {
    kvp::reg::set_registry_folder(u"");
    std::filesystem::remove_all(dir_);
    usr::driver::reset();
  }

 private:
  std::string dir_;
};

TEST(WinUtilText, KeyboardLayouts) {
  PrivateRegistry registry;
  EXPECT_EQ(shSetKeyboardLanguage(1, 0), 0);
  set_default(kvp::HKEY_CURRENT_USER, u"Keyboard Layout\\Preload", u"");
  kvp::HKEY key{};
  ASSERT_EQ(kvp::reg::open_key(kvp::HKEY_CURRENT_USER, u"Keyboard Layout\\Preload", 0, kvp::KEY_ALL_ACCESS, &key), 0);
  const std::u16string seven = u"0000040";
  kvp::reg::set_value(key, u"1", kvp::REG_SZ, seven.c_str(), 16);
  EXPECT_EQ(GetDefaultKeyboardLayout(), 0u);
  const std::u16string eight = u"0000040C";
  kvp::reg::set_value(key, u"1", kvp::REG_SZ, eight.c_str(), 18);
  EXPECT_EQ(GetDefaultKeyboardLayout(), 0x40Cu);
  kvp::reg::close_key(key);
}

TEST(WinUtilText, RightToLeftInputActivatesTheSystemsLayoutWhenEnglishIsInstalledToo) {
  // The layouts are looked up once per process: this is the first look.
  PrivateRegistry registry;
  kvp::gdi::set_system_metric(kvp::SM_MIDEASTENABLED, 1);
  kvp::kernel::set_system_default_lcid(0x040D);
  usr::load_keyboard_layout(u"0000040D", 0);
  EXPECT_EQ(shSetKeyboardLanguage(2, 0), 1);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(usr::get_keyboard_layout(0)), 0x040D040Du);
  usr::activate_keyboard_layout(reinterpret_cast<usr::HKL>(kvp::usr::kUsLayout), 0);
  EXPECT_EQ(shSetKeyboardLanguage(1, 0), 0);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(usr::get_keyboard_layout(0)), kvp::usr::kUsLayout);
  kvp::kernel::set_system_default_lcid(0);
  kvp::gdi::set_system_metric(kvp::SM_MIDEASTENABLED, -1);
}

}  // namespace
