// The context menu and its commands, and the report painter's libraries
// that the commands call inside the painter.
#include <functional>
#include <map>
#include <memory>

#include "platform/clipboard/clipboard.h"
#include "platform/file/filedlg.h"
#include "platform/user/menu/menu.h"
#include "platform/user/modal.h"
#include "platform/user/testing/testing.h"
#include "richtext/rtctest.h"

using namespace rtctest;

namespace {

constexpr std::uint32_t kRightButton = 0x1004;

class Menu : public RichText {
 protected:
  void TearDown() override {
    responder_.reset();
    kvp::dlg::set_file_dialog_responder(nullptr);
    kvp::dl::clear_library_doubles();
    RichText::TearDown();
  }
  HWND make_with_menu(std::int32_t displayOnly = 0) {
    RPRichTextOptions o{};
    o.measure = 1000;
    o.inputFieldsVisible = 1;
    o.popMenu = 1;
    o.displayOnly = displayOnly;
    return make(o);
  }
  // Opens the menu with the right button, notes the items' states and
  // chooses one (0: none); the command then arrives as the menu posts it.
  std::map<std::uint32_t, bool> open_and_choose(HWND w, std::uint32_t choice) {
    std::map<std::uint32_t, bool> enabled;
    auto menu = static_cast<kvp::HMENU>(RTC_UtilGetProp(w)->hPopupMenu);
    responder_ = std::make_unique<kvp::testing::ScopedResponder>(usr::ModalKind::Menu, [&](usr::ModalKind, HWND) {
      for (std::uint32_t id : {472u, 473u, 474u, 475u, 477u, 481u, 482u, 485u})
        enabled[id] = (usr::get_menu_state(menu, id, kvp::MF_BYCOMMAND) & kvp::MF_GRAYED) == 0;
      if (choice) kvp::testing::menu_choose(choice);
    });
    usr::send_message(w, kvp::WM_COMMAND, kRightButton << 16 | 0x0CAF, 10 << 16 | 10);
    kvp::testing::pump();
    responder_.reset();
    return enabled;
  }
  std::u16string clipboard_text() {
    std::u16string out;
    if (kvp::clip::open_clipboard(nullptr)) {
      if (auto block = kvp::clip::get_clipboard_data(kvp::CF_UNICODETEXT)) {
        if (auto* p = static_cast<const char16_t*>(kvp::gmem::global_lock(block))) out = p;
        kvp::gmem::global_unlock(block);
      }
      kvp::clip::close_clipboard();
    }
    return out;
  }
  std::unique_ptr<kvp::testing::ScopedResponder> responder_;
};

TEST_F(Menu, TheItemsFollowTheSelectionAndTheCommandsRun) {
  HWND w = make_with_menu();
  ASSERT_TRUE(w);
  put(w, u"hello world");
  select(w, 0, 5);
  std::map<std::uint32_t, bool> on = open_and_choose(w, 473);  // Cut
  EXPECT_TRUE(on[473] && on[474] && on[472] && on[481] && on[482] && on[485]);
  EXPECT_EQ(text(w), u" world");
  EXPECT_EQ(clipboard_text(), u"hello");

  select(w, 1, 0);
  on = open_and_choose(w, 475);  // Paste
  EXPECT_FALSE(on[473] || on[474] || on[472]);  // nothing selected, no field
  EXPECT_TRUE(on[475]);
  EXPECT_EQ(text(w), u" helloworld");

  // no menu without the option: the parent hears the button
  RTCInstance* r = RTC_UtilGetProp(w);
  r->popMenu = 0;
  notes().clear();
  usr::send_message(w, kvp::WM_COMMAND, kRightButton << 16 | 0x0CAF, 0);
  ASSERT_FALSE(notes().empty());
  EXPECT_EQ(notes().back().code, 8u);
}

TEST_F(Menu, DeleteTakesTheFieldAtTheCaret) {
  HWND w = make_with_menu();
  ASSERT_TRUE(w);
  put(w, u"ab");
  select(w, 1, 0);
  RTC_IFInsert(w, 0, u"city");
  const std::u16string before = text(w);
  ASSERT_NE(before, u"ab");
  select(w, 2, 0);  // inside the field
  const std::map<std::uint32_t, bool> on = open_and_choose(w, 472);
  EXPECT_TRUE(on.at(472));
  EXPECT_FALSE(on.at(473));
  EXPECT_FALSE(on.at(481));  // no file goes into a field
  RTC_IFChangeData(w, u"city", u"Oslo");
  EXPECT_EQ(text(w), before);  // the field is gone, its text stays
}

TEST_F(Menu, InsertFileTakesTheTypeFromTheExtension) {
  write("note.txt", "inserted ");
  const std::u16string path = file("note.txt");
  kvp::dlg::set_file_dialog_responder([&](const kvp::dlg::FileDialogRecord& record) {
    EXPECT_EQ(record.title, u"Select a File Name");
    EXPECT_EQ(record.filter.size(), 8u);
    kvp::dlg::FileDialogAnswer a;
    a.ok = true;
    a.paths = {path};
    return a;
  });
  HWND w = make_with_menu();
  ASSERT_TRUE(w);
  put(w, u"text");
  select(w, 0, 0);
  open_and_choose(w, 481);
  EXPECT_EQ(text(w), u"inserted text");

  HWND readOnly = make_with_menu(1);
  ASSERT_TRUE(readOnly);
  EXPECT_FALSE(open_and_choose(readOnly, 0).at(481));
}

TEST_F(Menu, InsideThePainterTheFormatLibraryHearsTheCommands) {
  RTCPainterContext painter{reinterpret_cast<void*>(0x51), u"Painter", 7, 0};
  RPRichTextOptions o{};
  o.measure = 1000;
  o.inputFieldsVisible = 1;
  o.painterContext = &painter;

  // neither library: nothing bound
  HWND plain = make(o);
  ASSERT_TRUE(plain);
  EXPECT_EQ(RTC_UtilGetProp(plain)->hFormatLib, nullptr);

  // the format library without the help library: loaded, nothing bound
  kvp::dl::set_library_double(u"kvrpp120.dll", std::string(RTC_PAINTER_FAKE));
  HWND half = make(o);
  ASSERT_TRUE(half);
  EXPECT_NE(RTC_UtilGetProp(half)->hFormatLib, nullptr);
  for (void* f : RTC_UtilGetProp(half)->formatFns) EXPECT_EQ(f, nullptr);

  HWND w = make_in_painter(o);
  ASSERT_TRUE(w);
  RTCInstance* r = RTC_UtilGetProp(w);
  EXPECT_NE(r->formatFns[0], nullptr);   // KV_HelpForDialogEx
  EXPECT_NE(r->formatFns[1], nullptr);   // KRP_RTE_SetNeedSave
  EXPECT_NE(r->formatFns[24], nullptr);  // KRP_RTE_RedoView
  EXPECT_NE(r->formatFnsTail, nullptr);  // KRP_RTE_UpdateHeaderFooter
  put(w, u"ab");
  select(w, 1, 0);
  RTC_IFInsert(w, 0, u"Total");
  select(w, 2, 0);
  usr::send_message(w, kvp::WM_COMMAND, 472, 0);  // Delete
  EXPECT_EQ(painter_log(w), "DeleteCompute(total);RedoView;");
  RTC_IFChangeData(w, u"total", u"9");
  EXPECT_EQ(text(w), u"a??b");

  // the delete message does the same with a field at the caret, and the painter redraws after a plain delete too
  select(w, 0, 0);
  RTC_IFInsert(w, 0, u"Net");
  select(w, 1, 0);
  painter_clear(w);
  usr::send_message(w, 3001, 0, 0);  // RTCM_DELETE
  select(w, 0, 1);
  usr::send_message(w, 3001, 0, 0);
  EXPECT_EQ(painter_log(w), "DeleteCompute(net);RedoView;RedoView;");
}

}  // namespace
