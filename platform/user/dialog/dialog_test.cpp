/*
 * Tests the dialog manager with templates and other resources found in the test's own module. A
 * modal test sets up its responder before it opens the dialog or message box, because the opening
 * call returns only when the dialog has ended. The responder looks at the live window, pumps the
 * input whose effect it wants to see, and last gives the key or click that ends the dialog. The
 * modeless test gets its window back at once and pumps for itself. Clicks reported to the shared
 * dialog procedure gather in one file-wide list, emptied before each test.
 */
#include "platform/user/dialog/dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/kernel/kernel.h"
#include "platform/res/resources.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/testing/testing.h"

namespace kvp::usr {
namespace {

using kvp::testing::WindowTest;

HMODULE self() {
  // Only the address of this static matters: it lies in the module that holds this code, so the
  // lookup gives the handle whose resources the tests read.
  static int anchor;
  return kernel::module_of(&anchor);
}

// Pumps as a dialog's modal loop does.
void pump_dialog(HWND dlg) {
  Message m{};
  // The loop ends when the queue is empty; the bound of 1000 keeps messages that breed further
  // messages from hanging the test.
  for (int i = 0; i < 1000 && peek_message(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
    // The dialog is asked first, and only what it declines is translated and dispatched.
    // Dispatching a handled message as well would make one key act twice.
    if (!is_dialog_message(dlg, &m)) {
      translate_message(&m);
      dispatch_message(&m);
    }
  }
}

// Gives a * b / c rounded to the nearest, halves away from zero; c must be positive. The product
// is held in 64 bits so that it can't overflow before the division. For 8, 96, 72: 768 + 36 = 804,
// and 804 / 72 gives 11, where plain division would give 10.
std::int32_t mul_div(std::int32_t a, std::int32_t b, std::int32_t c) {
  std::int64_t v = static_cast<std::int64_t>(a) * b;
  return static_cast<std::int32_t>((v >= 0 ? v + c / 2 : v - c / 2) / c);
}

// Converts only the top left corner to the parent's client area and adds the size taken from the
// screen rectangle, since the size is the same in both.
Rect rect_in_parent(HWND w) {
  Rect r{};
  get_window_rect(w, &r);
  Point p{r.left, r.top};
  screen_to_client(get_parent(w), &p);
  return Rect{p.x, p.y, p.x + (r.right - r.left), p.y + (r.bottom - r.top)};
}

// A DLGPROC is a plain function pointer and can't capture anything, so the commands have to be
// kept outside the tests.
std::vector<std::int32_t> g_commands;

std::intptr_t recording_proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM) {
  // Answering 1 leaves the choice of the first focus to the dialog manager, which the check for
  // control 100 depends on.
  if (msg == WM_INITDIALOG) return 1;
  // The high word holds the notification and the low word the control's id. BN_CLICKED is 0, so
  // the commands that Enter and Esc make pass this check as real clicks do.
  if (msg == WM_COMMAND && hiword(wp) == BN_CLICKED) {
    g_commands.push_back(loword(wp));
    // The id doubles as the dialog's result, so a test can compare what the modal call returns
    // with the command recorded.
    if (loword(wp) == IDOK || loword(wp) == IDCANCEL) end_dialog(w, loword(wp));
    return 1;
  }
  return 0;
}

class DialogTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    g_commands.clear();
  }
};

TEST_F(DialogTest, TemplatesReadBackAndTruncationsAreRefused) {
  std::size_t size = 0;
  const void* p = res::find_binary(self(), RT_DIALOG, 1001, &size);
  ASSERT_NE(p, nullptr);
  DialogTemplate t;
  ASSERT_TRUE(parse_dialog_template(p, size, &t));
  EXPECT_FALSE(t.extended);
  EXPECT_EQ(t.title, u"Printer Setup");
  EXPECT_EQ(t.face, u"Tahoma");
  EXPECT_EQ(t.pointSize, 8);
  // The plain layout keeps cx and cy at bytes 14 and 16.
  std::int16_t cx = 0, cy = 0;
  // Before cx come style (4 bytes), extended style (4), item count (2), x (2) and y (2), 14 in
  // all. The values are copied out because the field need not be aligned in the raw bytes.
  std::memcpy(&cx, static_cast<const std::uint8_t*>(p) + 14, 2);
  std::memcpy(&cy, static_cast<const std::uint8_t*>(p) + 16, 2);
  EXPECT_EQ(cx, 200);
  EXPECT_EQ(cy, 74);
  ASSERT_EQ(t.items.size(), 5u);
  EXPECT_EQ(t.items[1].id, 100u);
  EXPECT_EQ(t.items[1].className.id, kAtomListBox);
  EXPECT_EQ(t.items[4].title.name, u"&Setup...");
  // The writer must give back the very same bytes, so padding and the form of names and ordinals
  // are checked along with the values.
  EXPECT_EQ(build_dialog_template(t), std::vector<std::uint8_t>(static_cast<const std::uint8_t*>(p),
                                                                static_cast<const std::uint8_t*>(p) + size));

  const void* q = res::find_binary(self(), RT_DIALOG, 1002, &size);
  ASSERT_NE(q, nullptr);
  DialogTemplate e;
  ASSERT_TRUE(parse_dialog_template(q, size, &e));
  EXPECT_TRUE(e.extended);
  EXPECT_EQ(e.helpId, 55u);
  EXPECT_EQ(e.weight, 700);
  EXPECT_EQ(e.italic, 1);
  EXPECT_EQ(e.items[3].helpId, 77u);
  std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(q), static_cast<const std::uint8_t*>(q) + size);
  EXPECT_EQ(build_dialog_template(e), bytes);

  // Every cut short of the last item's fields is refused, never read past.
  for (std::size_t n = 0; n + 2 < bytes.size(); ++n) {
    // The cuts run from no bytes at all, where data() may be null, up to three bytes short of the
    // whole. Each is copied to a vector of just that length, so its end is the real end of the
    // data.
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    DialogTemplate x;
    EXPECT_FALSE(parse_dialog_template(cut.data(), cut.size(), &x)) << n;
  }
  // An item count beyond the items, and creation data claiming more bytes
  // than there are.
  std::vector<std::uint8_t> more = bytes;
  // In the extended layout version (2), signature (2), help id (4), extended style (4) and style
  // (4) come first, so byte 16 is the low byte of the item count.
  more[16] = 9;
  DialogTemplate x;
  EXPECT_FALSE(parse_dialog_template(more.data(), more.size(), &x));
  DialogTemplate withData = e;
  withData.items[0].creationData = {1, 2, 3, 4};
  std::vector<std::uint8_t> wd = build_dialog_template(withData);
  ASSERT_TRUE(parse_dialog_template(wd.data(), wd.size(), &x));
  EXPECT_EQ(x.items[0].creationData, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  wd.resize(wd.size() - 1);
  EXPECT_FALSE(parse_dialog_template(wd.data(), wd.size(), &x));
}

TEST_F(DialogTest, PrinterSetupDialogGeometryTabOrderAndKeys) {
  // 8 points at 96 dots per inch round to 11 pixels. The negative sign asks for that as character
  // height, without the internal leading.
  HFONT tahoma = gdi::create_font(-mul_div(8, 96, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                                  u"Tahoma");
  Size units = font_base_units(tahoma);
  gdi::delete_object(tahoma);
  ASSERT_GT(units.cx, 0);
  ASSERT_GT(units.cy, 0);

  struct Key {
    std::int32_t vk;
    std::int32_t want;  // the command it gives
  };
  // Each key ends the dialog, so each needs a run of its own with an empty command list.
  for (Key key : {Key{VK_RETURN, IDOK}, Key{VK_ESCAPE, IDCANCEL}}) {
    SCOPED_TRACE(key.vk);
    g_commands.clear();
    bool checked = false;
    kvp::testing::ScopedResponder responder(ModalKind::Dialog, [&](ModalKind, HWND dlg) {
      // Set first, and checked after the dialog ends: if the responder were never called, the
      // expectations in it would be skipped unnoticed.
      checked = true;
      // Pixel rectangles from the font's base units.
      struct Expect {
        std::int32_t id, x, y, cx, cy;
      };
      for (Expect ex : {Expect{100, 7, 18, 186, 36}, Expect{IDOK, 7, 56, 50, 14}, Expect{IDCANCEL, 75, 56, 50, 14},
                        Expect{101, 143, 56, 50, 14}}) {
        HWND c = get_dlg_item(dlg, ex.id);
        ASSERT_NE(c, nullptr) << ex.id;
        Rect r = rect_in_parent(c);
        // Units are rounded, not cut off: with a base width of 6, x = 7 gives 42 / 4 = 10.5 and so
        // 11 pixels.
        EXPECT_EQ(r.left, mul_div(ex.x, units.cx, 4)) << ex.id;
        EXPECT_EQ(r.top, mul_div(ex.y, units.cy, 8)) << ex.id;
        EXPECT_EQ(r.right - r.left, mul_div(ex.cx, units.cx, 4)) << ex.id;
        EXPECT_EQ(r.bottom - r.top, mul_div(ex.cy, units.cy, 8)) << ex.id;
      }
      Rect client{};
      get_client_rect(dlg, &client);
      // The template's 200 by 74 units are the client area; the frame and caption come on top.
      EXPECT_EQ(client.right, mul_div(200, units.cx, 4));
      EXPECT_EQ(client.bottom, mul_div(74, units.cy, 8));
      // The focus starts on the first tab stop; Tab goes round them.
      EXPECT_EQ(get_dlg_ctrl_id(get_focus()), 100);
      std::vector<std::int32_t> order;
      // Four presses for four tab stops: the last must wrap round to the list, where the focus
      // began.
      for (int i = 0; i < 4; ++i) {
        kvp::testing::key_press(VK_TAB);
        pump_dialog(dlg);
        order.push_back(get_dlg_ctrl_id(get_focus()));
      }
      EXPECT_EQ(order, (std::vector<std::int32_t>{IDOK, IDCANCEL, 101, 100}));
      // Shift is already up again when the pump runs, yet the Tab must still go backwards, from
      // 100 round to 101.
      kvp::testing::key_down(VK_SHIFT);
      kvp::testing::key_press(VK_TAB);
      kvp::testing::key_up(VK_SHIFT);
      pump_dialog(dlg);
      EXPECT_EQ(get_dlg_ctrl_id(get_focus()), 101);
      // Brings the focus from button 101 back to the list; on a button, Enter would press that
      // button instead of the default one.
      kvp::testing::key_press(VK_TAB);
      pump_dialog(dlg);
      // From the list (not a button) Enter goes to the default button.
      kvp::testing::key_press(key.vk);
    });
    std::intptr_t r = dialog_box_param(self(), 1001, nullptr, recording_proc, 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(r, key.want);
    // Comparing the whole list also shows that the key gave its command once and that moving the
    // focus gave none.
    EXPECT_EQ(g_commands, (std::vector<std::int32_t>{key.want}));
  }
}

TEST_F(DialogTest, GroupsArrowsMnemonicsAndModeless) {
  HWND owner = create_window(0, u"#32770", u"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                             nullptr, nullptr, nullptr);
  HWND dlg = create_dialog_param(self(), 1002, owner, recording_proc, 0);
  ASSERT_NE(dlg, nullptr);
  EXPECT_FALSE(is_window_visible(dlg));  // shown only with WS_VISIBLE
  show_window(dlg, SW_SHOW);
  EXPECT_TRUE(is_window_enabled(owner));  // modeless: the owner stays enabled
  HWND one = get_dlg_item(dlg, 11), two = get_dlg_item(dlg, 12);
  set_focus(one);
  // Button 11 is checked first, so that its unchecked state after the arrow key shows that moving
  // to 12 cleared it.
  send_message(one, BM_CLICK, 0, 0);
  kvp::testing::key_press(VK_DOWN);
  pump_dialog(dlg);
  EXPECT_EQ(get_focus(), two);
  EXPECT_EQ(is_dlg_button_checked(dlg, 12), BST_CHECKED);
  EXPECT_EQ(is_dlg_button_checked(dlg, 11), BST_UNCHECKED);
  // A mnemonic typed where the focus takes no characters clicks its button.
  Message m{two, WM_CHAR, u'o', 0, 0, {}};
  // The message is handed over directly, without the queue. It is addressed to button 12, yet the
  // mnemonic finds button 11.
  EXPECT_TRUE(is_dialog_message(dlg, &m));
  EXPECT_EQ(is_dlg_button_checked(dlg, 11), BST_CHECKED);
  // The edit keeps its characters; ES_NUMBER from the template.
  HWND edit = get_dlg_item(dlg, 10);
  set_focus(edit);
  kvp::testing::type_text(u"4x2");
  pump_dialog(dlg);
  // Starts as false, so the check below holds only if the call itself reports success. The typed
  // "4x2" reads as 42 because the edit drops the x.
  bool ok = false;
  EXPECT_EQ(get_dlg_item_int(dlg, 10, &ok, false), 42u);
  EXPECT_TRUE(ok);
  // Messages of other windows are not the dialog's.
  Message other{owner, WM_KEYDOWN, VK_TAB, 0, 0, {}};
  EXPECT_FALSE(is_dialog_message(dlg, &other));
  EXPECT_EQ(send_message(dlg, DM_GETDEFID, 0, 0), static_cast<LRESULT>(make_wparam(IDOK, DC_HASDEFID)));
  destroy_window(dlg);
  destroy_window(owner);
}

TEST_F(DialogTest, ResourcesByTypeAndIdOrName) {
  std::size_t n = 0;
  const auto* data = static_cast<const std::uint8_t*>(res::find_resource(self(), u"TEMPLATE", u"#300", &n));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + n),
            (std::vector<std::uint8_t>{1, 0, 2, 0, 0x78, 0x56, 0x34, 0x12, 'a', 0, 'b', 0}));
  // The type is found in lower case as well as in upper case, so the lookup ignores case.
  EXPECT_NE(res::find_resource(self(), u"template", u"letter", &n), nullptr);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(res::find_resource(self(), u"TEMPLATE", u"#301", &n), nullptr);
  // A bitmap keeps what follows the file header: the info header first.
  const void* bmp = res::find_resource(self(), reinterpret_cast<const char16_t*>(2), u"#2", &n);
  ASSERT_NE(bmp, nullptr);
  std::uint32_t headerSize = 0;
  // The type passed was the integer 2 (RT_BITMAP) in a pointer's place. An info header starts with
  // its own size, 40, whereas a file header would start with the letters BM.
  std::memcpy(&headerSize, bmp, 4);
  EXPECT_EQ(headerSize, 40u);
  EXPECT_EQ(n, 44u);
  EXPECT_NE(res::find_binary(self(), 4, 7, &n), nullptr);  // the menu
  EXPECT_EQ(res::find_string(self(), 7002), u"Zweiter Text \u00e4");
}

TEST_F(DialogTest, RealMessageBoxes) {
  set_real_message_boxes(true);
  HWND main = create_window(0, u"#32770", u"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                            nullptr, nullptr);
  struct Case {
    std::uint32_t flags;
    std::function<void(HWND box)> act;
    int want;
  };
  std::vector<std::u16string> texts;
  const Case cases[] = {
      {MB_ABORTRETRYIGNORE | MB_ICONQUESTION,
       [](HWND box) {
         HWND retry = get_dlg_item(box, IDRETRY);
         ASSERT_NE(retry, nullptr);
         Rect r{};
         get_client_rect(retry, &r);
         kvp::testing::click(retry, r.right / 2, r.bottom / 2);
       },
       IDRETRY},
      {MB_YESNO | MB_TASKMODAL,
       [main](HWND box) {
         // The box has no owner, so it is the task-modal flag that disables this window.
         EXPECT_FALSE(is_window_enabled(main));  // task-modal
         kvp::testing::key_press(VK_ESCAPE);
         pump_dialog(box);
         EXPECT_TRUE(is_window_visible(box));  // no Cancel: Esc does nothing
         EXPECT_EQ(get_dlg_ctrl_id(get_focus()), IDYES);
         kvp::testing::key_press(VK_TAB);  // from Yes to No
         pump_dialog(box);
         EXPECT_EQ(get_dlg_ctrl_id(get_focus()), IDNO);
         // The focus is on No, and Enter presses the focused button, not the Yes the box opened
         // with.
         kvp::testing::key_press(VK_RETURN);
       },
       IDNO},
      {MB_OKCANCEL | MB_DEFBUTTON2, [](HWND) { kvp::testing::key_press(VK_ESCAPE); }, IDCANCEL},
      {MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONHAND,
       [](HWND box) {
         // The buttons stand as Yes, No, Cancel, so the third as default puts the first focus on
         // Cancel.
         EXPECT_EQ(get_dlg_ctrl_id(get_focus()), IDCANCEL);
         EXPECT_NE(get_dlg_item(box, 20), nullptr);  // the icon
         kvp::testing::key_press(VK_RETURN);
       },
       IDCANCEL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    bool seen = false;
    // Made anew for each case, since it refers to that case's action and seen flag; it is gone
    // before the last box, which needs none.
    kvp::testing::ScopedResponder responder(ModalKind::MessageBox, [&](ModalKind, HWND box) {
      seen = true;
      EXPECT_EQ(get_class_name(box), u"#32770");
      EXPECT_EQ(get_window_text(box), u"Caption");
      c.act(box);
    });
    int r = message_box(nullptr, u"A text long enough to be wrapped over more than one line of the box, as the box's "
                                 u"width is bounded.",
                        u"Caption", c.flags);
    EXPECT_TRUE(seen);
    EXPECT_EQ(r, c.want);
    // Checked after each case, as the task-modal one must enable the window again when it closes.
    EXPECT_TRUE(is_window_enabled(main));
  }
  // Without a responder the box gives its default answer.
  EXPECT_EQ(message_box(nullptr, u"t", u"c", MB_RETRYCANCEL), IDRETRY);
  destroy_window(main);
}

// A box opened by the handler of a key: the character that the key's
// translation makes goes to the window that had the key, and the box waits
// for its own answer.
TEST_F(DialogTest, ABoxOpenedFromAKeyHandlerLeavesThatKeysCharacterToItsWindow) {
  set_real_message_boxes(true);
  ASSERT_NE(kvp::testing::register_test_class(u"Test Key Box", kvp::testing::handler_proc), 0);
  HWND main = create_window(0, u"Test Key Box", u"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                            nullptr, nullptr, nullptr);
  ASSERT_NE(main, nullptr);
  std::vector<char16_t> chars;
  int answer = 0;
  kvp::testing::set_window_handler(main, [&](HWND, std::uint32_t m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_CHAR) chars.push_back(static_cast<char16_t>(wp));
    // The box runs its modal loop inside this key handler, with the key's character still to be
    // delivered. Cancel is the default button, so a box that took that Enter for itself would
    // answer IDCANCEL and not the clicked IDOK.
    if (m == WM_KEYDOWN && wp == VK_RETURN) answer = message_box(main, u"text", u"Caption", MB_OKCANCEL | MB_DEFBUTTON2);
    return std::nullopt;
  });
  set_focus(main);
  ASSERT_EQ(get_focus(), main);
  bool seen = false;
  kvp::testing::ScopedResponder responder(ModalKind::MessageBox, [&](ModalKind, HWND box) {
    seen = true;
    // The character may reach the window before or after this point, so both are accepted here;
    // the check at the end wants it exactly once.
    EXPECT_TRUE(chars.empty() || chars == std::vector<char16_t>{u'\r'});
    HWND ok = get_dlg_item(box, IDOK);
    ASSERT_NE(ok, nullptr);
    Rect r{};
    get_client_rect(ok, &r);
    kvp::testing::click(ok, r.right / 2, r.bottom / 2);
  });
  kvp::testing::key_press(VK_RETURN);
  kvp::testing::pump();
  EXPECT_TRUE(seen);
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(chars, std::vector<char16_t>{u'\r'});
  destroy_window(main);
}

}  // namespace
}  // namespace kvp::usr
