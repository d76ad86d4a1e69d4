/*
 * Checks the loading of message texts and the choice of control in the modal box. A box would wait
 * for the user, so a responder installed for dialogs notes what is visible and then sends the OK
 * command, which lets rpShowMessageBox return. The notes are then compared for a text at the
 * length limit, one just above it and an instance that suppresses its messages.
 */
#include "engine/expr/util/rpmsgbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/table_fixture.h"
#include "engine/definition/util/rpmessage.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/modal.h"

namespace {

std::u16string Load(kvstg_context* s, std::int32_t id, int a = 0, int b = 0) {
  char16_t* text = rpLoadMessage(s, nullptr, id, a, b);
  std::u16string out = text ? text : u"<none>";
  if (text) kvstg_fee(s, text);
  return out;
}

TEST(MessageBox, MessagesWithTheirArguments) {
  kvstg_context* s = kvstg_begin(0);
  EXPECT_EQ(Load(s, 85, 2, 3), u"Expecting 2 retrieval arguments but got 3.");
  // An unknown id still yields a text that names it, while id 1 yields null.
  EXPECT_EQ(Load(s, 9999), u"Message 9999 not in resource file.");
  EXPECT_EQ(Load(s, 1), u"<none>");
  kvstg_end(s);
}

// What the modal box showed, read by the dialog responder, which then
// presses OK.
struct Shown {
  bool staticVisible = false;
  bool editVisible = false;
  std::u16string text;
  std::u16string caption;
  int boxes = 0;
};

TEST(MessageBox, ShortTextsInTheStaticControlLongOnesInTheEdit) {
  Shown shown;
  kvp::usr::ModalResponder previous =
      kvp::usr::set_modal_responder(kvp::usr::ModalKind::Dialog, [&](kvp::usr::ModalKind, kvp::HWND box) {
        ++shown.boxes;
        kvp::HWND stat = kvp::usr::get_dlg_item(box, RP_MSGBOX_STATIC);
        kvp::HWND edit = kvp::usr::get_dlg_item(box, RP_MSGBOX_EDIT);
        shown.staticVisible = kvp::usr::is_window_visible(stat);
        shown.editVisible = kvp::usr::is_window_visible(edit);
        // The text is read from whichever control is visible, so text put into the hidden one
        // would fail the comparison.
        shown.text = kvp::usr::get_window_text(shown.staticVisible ? stat : edit);
        shown.caption = kvp::usr::get_window_text(box);
        kvp::usr::send_message(box, kvp::WM_COMMAND, RP_MSGBOX_OK, 0);
      });
  TestTable t({{RP_TYPE_NUMBER}});
  // Exactly at the limit; the next text is one character over it.
  const std::u16string hundred(100, u'x');
  rpShowMessageBox(t.r(), hundred.c_str());
  EXPECT_EQ(shown.boxes, 1);
  EXPECT_TRUE(shown.staticVisible);
  EXPECT_FALSE(shown.editVisible);
  EXPECT_EQ(shown.text, hundred);
  EXPECT_EQ(shown.caption, u"Rowpane Error");

  const std::u16string longer(101, u'y');
  char16_t title[] = u"Orders";
  t.instance.messageTitle = title;
  rpShowMessageBox(t.r(), longer.c_str());
  EXPECT_EQ(shown.boxes, 2);
  EXPECT_FALSE(shown.staticVisible);
  EXPECT_TRUE(shown.editVisible);
  EXPECT_EQ(shown.text, longer);
  EXPECT_EQ(shown.caption, u"Orders");

  // An instance that suppresses its messages shows none.
  t.instance.optionFlags |= 0x80u;
  rpShowMessageBox(t.r(), u"quiet");
  EXPECT_EQ(shown.boxes, 2);
  // The title array is destroyed before the instance, so the pointer is cleared.
  t.instance.messageTitle = nullptr;
  // The responder refers to the local notes and must not stay installed after they are gone.
  kvp::usr::set_modal_responder(kvp::usr::ModalKind::Dialog, previous);
}

}  // namespace
