// The "Insert Control" page inside the Insert Object sheet: the list of
// registered controls, Register New and Unregister of control libraries
// that register themselves (fixtures in ctl/testing), and the chosen control
// in the dialog's result.
#include "vm/ole/ctl/kvroictlpage.h"
#include "vm/ole/ctl/kvroitoolbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/controls/propsheet/propsheet.h"
#include "base/heap/kvheap.h"
#include "platform/dl/dl.h"
#include "platform/gdi/gdi.h"
#include "platform/file/file.h"
#include "platform/file/filedlg.h"
#include "platform/file/scratch_drive.h"
#include "platform/registry/registry.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"

namespace {

using namespace kvp;

constexpr CLSID kGauge = {0xCCCC2001, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};

std::u16string windows_path(const std::string& host) { return file::from_host_path(host).value(); }

bool ends_with(const std::u16string& text, const std::u16string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class InsertControlPage : public ::testing::Test {
 protected:
  void SetUp() override {
    kvp::testing::reset_all();
    drive_.use_for_registry();
    kvp::testing::register_test_class(u"KVControlPageOwner", kvp::testing::handler_proc);
    owner_ = usr::create_window(0, u"KVControlPageOwner", u"owner", WS_OVERLAPPEDWINDOW, 0, 0, 600, 500, nullptr, nullptr, nullptr,
                                nullptr);
    usr::clear_message_box_log();
    gauge_ = windows_path(KV_GAUGE_OCX);
    dial_ = windows_path(KV_DIAL_OCX);
    dlg::set_file_dialog_responder([this](const dlg::FileDialogRecord& shown) {
      filters_.push_back(shown.filter.empty() ? u"" : shown.filter[0]);
      dlg::FileDialogAnswer answer;
      if (files_.empty()) return answer;
      answer.ok = true;
      answer.paths = {files_.front()};
      files_.pop_front();
      return answer;
    });
    usr::set_message_box_responder([this](const usr::MessageBoxRecord& box) {
      if (answers_.empty()) return usr::default_answer(box.flags);
      const int answer = answers_.front();
      answers_.pop_front();
      return answer;
    });
  }
  void TearDown() override {
    usr::destroy_window(owner_);
    kvp::testing::reset_all();
    dlg::set_file_dialog_responder({});
    usr::set_message_box_responder({});
    unsetenv("KV_CTLREG_FAIL");
    reg::set_registry_folder(u"");
  }

  // When a sheet owned by the owner window first waits, `act` runs on its
  // page, then the sheet's button is pressed (a sheet that waits again is
  // cancelled).
  void when_shown(std::function<void(HWND page)> act, std::int32_t button = kPsOk) {
    acted_ = false;
    kvp::testing::set_window_handler(owner_, [this, act, button](HWND, std::uint32_t m, WPARAM, LPARAM)
                                                 -> std::optional<LRESULT> {
      if (m != WM_ENTERIDLE) return std::nullopt;
      HWND sheet = nullptr;
      usr::enum_windows([&](HWND w) {
        if (w != owner_ && usr::get_window(w, GW_OWNER) == owner_ && usr::is_window_visible(w)) sheet = w;
        return true;
      });
      if (!sheet) return 0;
      if (acted_) {
        usr::post_message(sheet, WM_COMMAND, kPsCancel, 0);
        return 0;
      }
      acted_ = true;
      act(reinterpret_cast<HWND>(usr::send_message(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)));
      usr::post_message(sheet, WM_COMMAND, static_cast<WPARAM>(button), 0);
      return 0;
    });
  }
  // Shows the dialog with the control page only (see when_shown): its answer.
  std::uint32_t show(const std::function<void(HWND page)>& act, std::int32_t button = kPsOk) {
    KVROI_PrepareInsertRecord(&record_, owner_, KVROI_INSERT_PAGE_CONTROL, 0);
    record_.one = 1;
    record_.fileBuffer[0] = u'x';
    when_shown(act, button);
    const std::uint32_t answer = KVROI_UIInsertObject(&record_);
    EXPECT_TRUE(acted_);
    return answer;
  }

  static HWND list(HWND page) { return usr::get_dlg_item(page, KVROI_CONTROL_LIST); }
  // The display names in the list.
  static std::vector<std::u16string> names(HWND page) {
    std::vector<std::u16string> out;
    const LRESULT n = usr::send_message(list(page), LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      char16_t text[600] = {};
      usr::send_message(list(page), LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      const std::u16string item(text);
      out.push_back(item.substr(0, item.find(u'\t')));
    }
    return out;
  }
  static void press(HWND page, std::int32_t id) {
    usr::send_message(page, WM_COMMAND, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(usr::get_dlg_item(page, id)));
  }
  // The texts of the message boxes shown since the last call.
  static std::vector<std::u16string> boxes(std::u16string_view caption) {
    std::vector<std::u16string> out;
    for (const usr::MessageBoxRecord& box : usr::message_box_log()) {
      EXPECT_EQ(box.caption, caption);
      EXPECT_NE(box.flags & MB_TASKMODAL, 0u);
      out.push_back(box.text);
    }
    usr::clear_message_box_log();
    return out;
  }

  kvp::testing::ScratchDrive drive_{u'S'};
  HWND owner_ = nullptr;
  bool acted_ = false;
  std::u16string gauge_, dial_;
  std::deque<std::u16string> files_;  // what the file dialog answers, in turn; then it is cancelled
  std::vector<std::u16string> filters_;
  std::deque<int> answers_;           // what the message boxes answer, in turn
  KVROI_OLEUIINSERTOBJECT record_{};
};

TEST_F(InsertControlPage, OnlyTheVersionBlockSaysThatAFileRegistersItself) {
  drive_.put("junk.ocx", "MZ not a library");
  const struct {
    std::u16string file;
    std::int32_t answer;
  } cases[] = {{gauge_, 1}, {dial_, 0}, {windows_path(KV_NOT_A_CONTROL), 0}, {u"S:\\junk.ocx", 0}, {u"S:\\none.ocx", 0}};
  for (const auto& c : cases) EXPECT_EQ(KVROI_SupportsSelfRegister(c.file.c_str()), c.answer);
}

TEST_F(InsertControlPage, RegisterNewAsksForFilesUntilOneRegistersItself) {
  drive_.put("junk.ocx", "MZ not a library");
  const std::u16string none = windows_path(KV_NOT_A_CONTROL);
  std::vector<std::u16string> before, after;
  const std::uint32_t answer = show([&](HWND page) {
    before = names(page);
    EXPECT_FALSE(usr::is_window_enabled(usr::get_dlg_item(page, KVROI_CONTROL_UNREGISTER)));
    // A file without the entry, one whose registration fails, then the one
    // that registers.
    files_ = {none, gauge_, gauge_};
    setenv("KV_CTLREG_FAIL", "1", 1);
    usr::set_message_box_responder([](const usr::MessageBoxRecord& box) {
      if (ends_with(box.text, u">")) unsetenv("KV_CTLREG_FAIL");
      return IDOK;
    });
    press(page, KVROI_CONTROL_REGISTER);
    after = names(page);
    EXPECT_TRUE(usr::is_window_enabled(usr::get_dlg_item(page, KVROI_CONTROL_UNREGISTER)));
    EXPECT_EQ(usr::get_dlg_item_text(page, KVROI_CONTROL_RESULT_TEXT),
              u"Inserts a new Gauge Control OLE custom control into your document.");
    EXPECT_TRUE(usr::is_window_enabled(usr::get_dlg_item(page, KVROI_CONTROL_BROWSE)));
  });
  EXPECT_EQ(answer, 1u);
  EXPECT_TRUE(before.empty());
  EXPECT_EQ(after, std::vector<std::u16string>{u"Gauge Control"});
  EXPECT_EQ(filters_.size(), 3u);
  EXPECT_EQ(filters_[0], u"OLE Controls (*.ocx)");
  const std::vector<std::u16string> told = boxes(u"OLE Control Register");
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], none + u" is not an OLE control that can self-register. Registration procedure not found.");
  EXPECT_EQ(told[1], gauge_ + u" failed to properly self-register. <SCODE=-2147467259>");
  // OK took the selected control.
  EXPECT_EQ(record_.clsid, kGauge);
  EXPECT_EQ(record_.insertControl, 1u);
  EXPECT_EQ(record_.createNew, 0u);
  EXPECT_EQ(record_.createFromFile, 0u);
  EXPECT_EQ(record_.fileBuffer[0], 0);
}

TEST_F(InsertControlPage, AToolboxPictureIsLoadedOnceThenTakenFromTheCacheAndSetsTheItemHeight) {
  // The gauge's picture is 16 x 50 pixels: items are 45 pixels high.
  struct Seen {
    LRESULT height = 0;
    gdi::BitmapDesc picture{};
  };
  auto look = [](HWND page, Seen* seen) {
    seen->height = usr::send_message(list(page), LB_GETITEMHEIGHT, 0, 0);
    auto picture = reinterpret_cast<HBITMAP>(usr::send_message(list(page), LB_GETITEMDATA, 0, 0));
    ASSERT_NE(picture, nullptr);
    gdi::get_object(picture, sizeof seen->picture, &seen->picture);
  };
  Seen registered, cached;
  files_ = {gauge_};
  show([&](HWND page) {
    press(page, KVROI_CONTROL_REGISTER);
    look(page, &registered);
  });
  EXPECT_FALSE(dl::is_loaded(gauge_)) << "the library was let go after its registration";
  void* kept = KVROI_GetBMPInfoFromRegistry(u"{CCCC2001-CCCC-1000-8000-080009AC61A9}");
  EXPECT_NE(kept, nullptr);
  KvHeap_free(kept);
  show([&](HWND page) { look(page, &cached); });
  EXPECT_FALSE(dl::is_loaded(gauge_));
  for (const Seen* seen : {&registered, &cached}) {
    EXPECT_EQ(seen->height, 45);
    EXPECT_EQ(seen->picture.bmWidth, 16);
    EXPECT_EQ(seen->picture.bmHeight, 50);
  }
}

TEST_F(InsertControlPage, AFileThatDoesNotDeclareItselfIsRegisteredOnlyWhenTheUserAgrees) {
  drive_.put("junk.ocx", "MZ not a library");
  std::vector<std::u16string> refused, agreed;
  show([&](HWND page) {
    // Cancel brings the file dialog back, which is then cancelled.
    files_ = {dial_};
    answers_ = {IDCANCEL};
    press(page, KVROI_CONTROL_REGISTER);
    refused = names(page);
    files_ = {dial_};
    answers_ = {IDOK};
    press(page, KVROI_CONTROL_REGISTER);
    agreed = names(page);
    // A file that does not load ends the command at once.
    files_ = {u"S:\\junk.ocx", gauge_};
    press(page, KVROI_CONTROL_REGISTER);
    EXPECT_EQ(files_.size(), 1u);
  });
  EXPECT_TRUE(refused.empty());
  EXPECT_EQ(agreed, std::vector<std::u16string>{u"Dial Control"});
  const std::vector<std::u16string> told = boxes(u"OLE Control Register");
  ASSERT_EQ(told.size(), 3u);
  const std::u16string ask = dial_ +
                             u" is not marked as supporting self-registration.\nHowever, the function "
                             u"\"DllRegisterServer\" was found.\n\nDo you want to attempt to register this file as a "
                             u"control?";
  EXPECT_EQ(told[0], ask.substr(0, 255)) << "as much as fits";
  EXPECT_EQ(told[1], told[0]);
  EXPECT_EQ(told[2], u"S:\\junk.ocx failed to load properly.");
}

TEST_F(InsertControlPage, UnregisterLetsTheSelectedControlRemoveItself) {
  files_ = {gauge_};
  show([&](HWND page) { press(page, KVROI_CONTROL_REGISTER); });
  files_ = {dial_};
  answers_ = {IDOK};
  show([&](HWND page) { press(page, KVROI_CONTROL_REGISTER); });
  usr::clear_message_box_log();
  std::vector<std::u16string> listed, failed, left;
  show([&](HWND page) {
    listed = names(page);
    // The list is sorted: "Dial Control" is selected first.
    setenv("KV_CTLREG_FAIL", "1", 1);
    press(page, KVROI_CONTROL_UNREGISTER);
    failed = names(page);
    unsetenv("KV_CTLREG_FAIL");
    press(page, KVROI_CONTROL_UNREGISTER);
    left = names(page);
  });
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"Dial Control", u"Gauge Control"}));
  EXPECT_EQ(failed, listed);
  EXPECT_EQ(left, std::vector<std::u16string>{u"Gauge Control"});
  EXPECT_EQ(boxes(u"OLE Control Unregister"),
            std::vector<std::u16string>{dial_ + u" failed to properly unregister itself."});
  EXPECT_EQ(record_.clsid, kGauge) << "the first control left was selected";
}

TEST_F(InsertControlPage, WithNothingListedOkChoosesNothingAndCancelIsTold) {
  std::u16string result;
  EXPECT_EQ(show([&](HWND page) {
              result = usr::get_dlg_item_text(page, KVROI_CONTROL_RESULT_TEXT);
              EXPECT_FALSE(usr::is_window_enabled(usr::get_dlg_item(page, KVROI_CONTROL_BROWSE)));
              press(page, KVROI_CONTROL_UNREGISTER);
            }),
            1u);
  EXPECT_EQ(result, u"Nothing is selected for insertion.");
  EXPECT_EQ(record_.clsid, CLSID{});
  EXPECT_TRUE(usr::message_box_log().empty()) << "nothing selected, nothing to unregister";
  EXPECT_EQ(show([](HWND) {}, kPsCancel), 2u);
}

}  // namespace
