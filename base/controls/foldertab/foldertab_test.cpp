#include "base/controls/foldertab/foldertab.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "base/controls/kvcontrols.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/paint.h"
#include "platform/user/testing/testing.h"

namespace {

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;

// Stands in for the edit-mask classes, whose registration decides the second pass.
bool g_editRegisters = true;
const bool g_fakeEdit = [] {
  kvshared::controls::add_class_registrar(u"KVEDIT120", [] { return g_editRegisters; }, [] {});
  return true;
}();

class FolderTab : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    usr::WindowClass wc{};
    if (!usr::get_class_info(nullptr, u"KVTabCtrl120", &wc)) {
      ASSERT_EQ(kvshared::foldertab::KVTabCtrl_Register(nullptr), 1);
    }
    kvp::testing::register_test_class(u"TabParent", kvp::testing::handler_proc);
    kvp::testing::register_test_class(u"Folder", kvp::testing::handler_proc);
    parent_ = usr::create_window(0, u"TabParent", u"", kvp::WS_OVERLAPPED | kvp::WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
    kvp::testing::set_window_handler(parent_, [this](kvp::HWND, std::uint32_t m, kvp::WPARAM wp,
                                                     kvp::LPARAM) -> std::optional<kvp::LRESULT> {
      if (m != KVTAB_N_SELCHANGING && m != KVTAB_N_CREATEFOLDER) return std::nullopt;
      notes_.push_back({m, static_cast<std::uint32_t>(wp)});
      if (m == KVTAB_N_CREATEFOLDER && create_) {
        kvp::HWND folder = folder_window();
        usr::send_message(tab_, KVTAB_SETFOLDER, wp, reinterpret_cast<kvp::LPARAM>(folder));
      }
      return m == KVTAB_N_SELCHANGING ? refuse_ : 0;
    });
    const std::int32_t values[5] = {0, 0, 24, 0, 0};
    tab_ = usr::create_window(0, u"KVTabCtrl120", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 300, 200, parent_, nullptr,
                              nullptr, const_cast<std::int32_t*>(values));
    ASSERT_NE(tab_, nullptr);
  }
  void TearDown() override {
    usr::destroy_window(parent_);
    WindowTest::TearDown();
  }
  kvp::HWND folder_window() {
    kvp::HWND f = usr::create_window(0, u"Folder", u"", kvp::WS_CHILD, 0, 24, 300, 176, tab_, nullptr, nullptr, nullptr);
    kvp::testing::set_window_handler(f, [this, f](kvp::HWND, std::uint32_t m, kvp::WPARAM,
                                                  kvp::LPARAM) -> std::optional<kvp::LRESULT> {
      if (m == KVTAB_LAYOUT) ++layouts_[f];
      return std::nullopt;
    });
    return f;
  }
  void add(std::uint32_t key, const char16_t* text) {
    KVTabCtrlItem item{};
    item.text = const_cast<char16_t*>(text);
    EXPECT_EQ(usr::send_message(tab_, KVTAB_ADDTAB, key, reinterpret_cast<kvp::LPARAM>(&item)), key);
  }
  void click_at(std::int32_t x, std::int32_t y) {
    usr::send_message(tab_, kvp::WM_LBUTTONDOWN, kvp::MK_LBUTTON, static_cast<kvp::LPARAM>((y << 16) | x));
  }
  kvp::HWND parent_ = nullptr, tab_ = nullptr;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> notes_;
  std::map<kvp::HWND, int> layouts_;
  kvp::LRESULT refuse_ = 0;
  bool create_ = true;
};

std::int32_t bold_tahoma_width(kvp::HWND w, const char16_t* text) {
  kvp::HDC dc = gdi::get_dc(w);
  gdi::LogFont lf{};
  lf.lfHeight = -((8 * gdi::get_device_caps(dc, kvp::LOGPIXELSY) + 36) / 72);
  lf.lfWeight = 700;
  lf.lfQuality = 2;
  const std::u16string face = u"Tahoma";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  kvp::HFONT font = gdi::create_font_indirect(&lf);
  kvp::HGDIOBJ old = gdi::select_object(dc, font);
  gdi::Size s{};
  gdi::get_text_extent_point32(dc, text, -1, &s);
  gdi::select_object(dc, old);
  gdi::delete_object(font);
  gdi::release_dc(w, dc);
  return s.cx;
}

TEST_F(FolderTab, TabsAreAsWideAsTheLongestTextAndTouch) {
  add(10, u"a");
  add(20, u"abcdef");
  add(30, u"abc");
  const std::int32_t width = bold_tahoma_width(tab_, u"abcdef") + 8;
  // The tab records come back to the parent with each notification: click each in turn.
  std::vector<KVTabCtrlItem> seen;
  kvp::testing::set_window_handler(parent_, [&](kvp::HWND, std::uint32_t m, kvp::WPARAM,
                                                kvp::LPARAM lp) -> std::optional<kvp::LRESULT> {
    if (m == KVTAB_N_SELCHANGING) seen.push_back(*reinterpret_cast<const KVTabCtrlItem*>(lp));
    return m == KVTAB_N_SELCHANGING ? 1 : 0;
  });
  for (std::int32_t i = 0; i < 3; ++i) click_at(i * width + 2, 5);
  ASSERT_EQ(seen.size(), 3u);
  for (std::int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[static_cast<std::size_t>(i)].left, i * width) << i;
    EXPECT_EQ(seen[static_cast<std::size_t>(i)].right, (i + 1) * width) << i;
    EXPECT_EQ(seen[static_cast<std::size_t>(i)].top, 3);
    EXPECT_EQ(seen[static_cast<std::size_t>(i)].bottom, 24 - 3);
  }
}

TEST_F(FolderTab, ClicksVetoesFoldersAndTheSelection) {
  add(1, u"one");
  add(2, u"two");
  EXPECT_EQ(usr::send_message(tab_, KVTAB_GETSELECTED, 0, 0), 0);
  // The first click asks for a folder and lays the folders out.
  usr::send_message(tab_, KVTAB_SELECTTAB, 1, 0);
  EXPECT_EQ(notes_, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{KVTAB_N_SELCHANGING, 1}, {KVTAB_N_CREATEFOLDER, 1}}));
  EXPECT_EQ(usr::send_message(tab_, KVTAB_GETSELECTED, 0, 0), 1);
  ASSERT_EQ(layouts_.size(), 1u);
  kvp::HWND first = layouts_.begin()->first;
  EXPECT_TRUE(usr::is_window_visible(first));
  // Clicking the selected tab sends nothing; a refusal keeps the selection.
  notes_.clear();
  usr::send_message(tab_, KVTAB_SELECTTAB, 1, 0);
  EXPECT_TRUE(notes_.empty());
  refuse_ = 1;
  usr::send_message(tab_, KVTAB_SELECTTAB, 2, 0);
  EXPECT_EQ(notes_.size(), 1u);
  EXPECT_EQ(usr::send_message(tab_, KVTAB_GETSELECTED, 0, 0), 1);
  // A selected tab without a folder is not reported.
  refuse_ = 0;
  create_ = false;
  usr::send_message(tab_, KVTAB_SELECTTAB, 2, 0);
  EXPECT_FALSE(usr::is_window_visible(first));
  EXPECT_EQ(usr::send_message(tab_, KVTAB_GETSELECTED, 0, 0), 0);
  // Removing keeps the folder window; unknown keys answer 1.
  EXPECT_EQ(usr::send_message(tab_, KVTAB_REMOVETAB, 1, 0), 0);
  EXPECT_TRUE(usr::is_window(first));
  EXPECT_EQ(usr::send_message(tab_, KVTAB_REMOVETAB, 1, 0), 1);
  EXPECT_EQ(usr::send_message(tab_, KVTAB_SETFOLDER, 9, reinterpret_cast<kvp::LPARAM>(first)), 1);
  EXPECT_EQ(usr::send_message(tab_, KVTAB_SETFOLDER, 2, 0), 1);
  // The broadcast reaches the folders; destroying the control takes them with it.
  const int before = layouts_[first];
  EXPECT_EQ(usr::send_message(tab_, KVTAB_BROADCAST, 0, KVTAB_LAYOUT), 0);
  EXPECT_EQ(layouts_[first], before + 1);
  usr::destroy_window(tab_);
  EXPECT_FALSE(usr::is_window(first));
}

TEST_F(FolderTab, AMissingCreationParameterCountsAsZerosAndPaints) {
  kvp::HWND bare = usr::create_window(0, u"KVTabCtrl120", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 100, 60, parent_,
                                      nullptr, nullptr, nullptr);
  ASSERT_NE(bare, nullptr);
  usr::update_window(bare);  // no tabs: the frame at the strip height
  KVTabCtrlItem item{};
  item.text = const_cast<char16_t*>(u"x");
  usr::send_message(bare, KVTAB_ADDTAB, 5, reinterpret_cast<kvp::LPARAM>(&item));
  usr::invalidate_rect(bare, nullptr, true);
  usr::update_window(bare);
  EXPECT_EQ(kvTabHardLink(), 0);
}

TEST_F(FolderTab, TheSecondPassRegistersTheCheckListAndFolderTabOnlyAfterTheEditMask) {
  namespace ctl = kvshared::controls;
  usr::destroy_window(parent_);
  parent_ = nullptr;
  for (const bool edit : {false, true}) {
    ctl::KVControls_UnregisterClasses();
    usr::WindowClass wc{};
    EXPECT_FALSE(usr::get_class_info(nullptr, u"KVTabCtrl120", &wc));
    g_editRegisters = edit;
    ctl::KVControls_RegisterClasses();
    const auto names = ctl::registered_classes();
    const bool listed = std::find(names.begin(), names.end(), u"KVTabCtrl120") != names.end();
    EXPECT_EQ(listed, edit);
    EXPECT_EQ(usr::get_class_info(nullptr, u"KVTabCtrl120", &wc), edit);
  }
  ctl::KVControls_UnregisterClasses();
  EXPECT_TRUE(ctl::registered_classes().empty());
  usr::WindowClass wc{};
  EXPECT_FALSE(usr::get_class_info(nullptr, u"KVTabCtrl120", &wc));
  g_editRegisters = true;
  ctl::KVControls_RegisterClasses();
}

}  // namespace
