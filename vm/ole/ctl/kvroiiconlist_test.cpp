// The icon list of a file: an icon file's icon, a library's icon groups, and
// the messages for a file that is missing or has no icons.
#include "vm/ole/ctl/kvroiiconpict.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/file/scratch_drive.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/test_support.h"
#include "platform/ole/testing/icon_file.h"
#include "platform/shell/shell.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/user.h"
#include "vm/window/fninit.h"

namespace {

using namespace kvp;

using kvp::testing::icon_file;

class IconList : public ::testing::Test {
 protected:
  void SetUp() override {
    usr::register_control_classes();
    dialog_ = usr::create_window(0, u"Static", u"Change Icon", WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                                 nullptr);
    list_ = usr::create_window(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_MULTICOLUMN, 5, 5,
                               200, 60, dialog_, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(127)), nullptr,
                               nullptr);
    usr::clear_message_box_log();
    const std::vector<std::uint8_t> bytes = icon_file();
    std::FILE* f = std::fopen((drive_.host() + "/app.ico").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    f = std::fopen((drive_.host() + "/notes.txt").c_str(), "wb");
    std::fputs("no icons", f);
    std::fclose(f);
  }
  void TearDown() override {
    empty();
    usr::destroy_window(dialog_);
  }
  // Destroys the icons the items hold, as the dialog does when they go.
  void empty() {
    const auto n = usr::send_message(list_, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i)
      gdi::destroy_icon(reinterpret_cast<HICON>(usr::send_message(list_, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
    usr::send_message(list_, LB_RESETCONTENT, 0, 0);
  }
  LRESULT count() { return usr::send_message(list_, LB_GETCOUNT, 0, 0); }
  std::u16string last_message() {
    const auto log = usr::message_box_log();
    return log.empty() ? u"" : log.back().text + u" | " + log.back().caption;
  }

  kvp::testing::ScratchDrive drive_;
  HWND dialog_ = nullptr, list_ = nullptr;
};

TEST_F(IconList, AnIconFileGivesItsIconAndOtherFilesSayWhyTheyGiveNone) {
  EXPECT_EQ(shell::extract_icon(nullptr, u"C:\\app.ico", shell::kIconCount), reinterpret_cast<HICON>(1));
  EXPECT_EQ(KVROI_FillIconList(dialog_, 127, u"C:\\app.ico"), 1u);
  ASSERT_EQ(count(), 1);
  auto* icon = reinterpret_cast<HICON>(usr::send_message(list_, LB_GETITEMDATA, 0, 0));
  std::int32_t w = 0, h = 0, hotX = 0, hotY = 0;
  ASSERT_TRUE(gdi::icon_size(icon, &w, &h, &hotX, &hotY));
  EXPECT_EQ(w, 16);
  EXPECT_TRUE(usr::message_box_log().empty());
  empty();

  struct Case {
    const char16_t* file;
    std::u16string message;
  } cases[] = {
      {u"C:\\notes.txt", u"There are no icons in C:\\notes.txt. | Change Icon"},
      {u"C:\\missing.ico", u"File C:\\missing.ico does not exist. | Change Icon"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(KVROI_FillIconList(dialog_, 127, u"C:\\app.ico"), 1u);
    auto* held = reinterpret_cast<HICON>(usr::send_message(list_, LB_GETITEMDATA, 0, 0));
    usr::clear_message_box_log();
    EXPECT_EQ(KVROI_FillIconList(dialog_, 127, c.file), 0u);
    EXPECT_EQ(count(), 0) << "the list is emptied first";
    EXPECT_EQ(last_message(), c.message);
    gdi::destroy_icon(held);
  }
}

// A library of this system gives its icon groups, read from its file: the
// virtual machine's are its stock icons, in the order its resource script
// lists them.
TEST_F(IconList, ALibraryGivesItsIconGroups) {
  std::filesystem::copy_file(KV_VM_LIBRARY, drive_.host() + "/kvvm.so");
  std::filesystem::copy_file(KV_ICON_LIB, drive_.host() + "/icons.so");
  std::ifstream script(KV_STOCK_SCRIPT);
  const std::regex group("^([0-9]+) 14 BEGIN");
  std::vector<int> groups;
  for (std::string line; std::getline(script, line);) {
    std::smatch m;
    if (std::regex_search(line, m, group)) groups.push_back(std::stoi(m[1]));
  }
  ASSERT_FALSE(groups.empty());
  const auto groupCount = reinterpret_cast<std::uintptr_t>(shell::extract_icon(nullptr, u"C:\\kvvm.so", shell::kIconCount));
  EXPECT_EQ(groupCount, groups.size());
  HICON first = shell::extract_icon(nullptr, u"C:\\kvvm.so", 0);
  ASSERT_NE(first, nullptr);
  HICON stock = gdi::load_icon(kvvm::fn::module_handle(), gdi::make_int_resource(static_cast<std::uintptr_t>(groups[0])));
  ASSERT_NE(stock, nullptr);
  EXPECT_TRUE(gdi::test_support::same_pixels(gdi::test_support::icon_pixels(first), gdi::test_support::icon_pixels(stock)));
  gdi::destroy_icon(first);
  gdi::destroy_icon(stock);
  EXPECT_EQ(shell::extract_icon(nullptr, u"C:\\kvvm.so", static_cast<std::uint32_t>(groupCount)), nullptr);

  // The dialog's list holds the library's groups.
  EXPECT_EQ(KVROI_FillIconList(dialog_, 127, u"C:\\icons.so"), 2u);
  EXPECT_EQ(count(), 2);
  EXPECT_TRUE(usr::message_box_log().empty());
}

}  // namespace
