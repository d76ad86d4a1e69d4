// Menus: items, the menu loop of tracked popups and of the menu bar, painting
// and accelerators.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/input.h"
#include "platform/user/menu/menu.h"
#include "platform/user/modal.h"
#include "platform/user/sysparams.h"
#include "platform/user/testing/testing.h"

namespace {

using namespace kvp;
using namespace kvp::usr;
using kvp::testing::handler_proc;
using kvp::testing::MessageLog;
using kvp::testing::ScopedResponder;
using kvp::testing::set_window_handler;

// A null text marks a separator, whose id is ignored: {0, nullptr} becomes MF_SEPARATOR with id 0.
// Items are appended in list order, so an item's index in the list is also its position in the
// menu. The caller destroys the result or hangs it under another menu with MF_POPUP.
HMENU popup_of(std::initializer_list<std::pair<std::uint32_t, const char16_t*>> items) {
  HMENU m = create_popup_menu();
  for (const auto& [id, text] : items) {
    if (text) {
      append_menu(m, MF_STRING, id, text);
    } else {
      append_menu(m, MF_SEPARATOR, 0, nullptr);
    }
  }
  return m;
}

// Windows made here belong to a class whose procedure is handler_proc, so a test can hook one
// window's messages with set_window_handler. The base SetUp has to run before the class is
// registered.
class Menus : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NE(kvp::testing::register_test_class(u"Test Menu Owner", handler_proc), 0);
  }
  // The window takes the focus so that simulated keys reach it. The pump then drains what creation
  // and focus left pending, so a MessageLog opened afterwards starts with the test's own messages.
  static HWND make(HMENU bar = nullptr, std::uint32_t style = WS_OVERLAPPEDWINDOW | WS_VISIBLE) {
    HWND w = create_window(0, u"Test Menu Owner", u"Owner", style, 100, 100, 400, 300, nullptr, bar, nullptr,
                           nullptr);
    set_focus(w);
    kvp::testing::pump();
    return w;
  }
  // The messages of the menu loop the owner got, in order.
  static std::vector<std::uint32_t> loop_messages(const MessageLog& log, HWND w) {
    // Painting, mouse and other traffic is dropped by this list, while order and repeats are kept.
    // That lets a test compare against an exact sequence in which, for example, WM_DRAWITEM stands
    // twice for two items.
    static const std::uint32_t kLoop[] = {WM_ENTERMENULOOP, WM_INITMENU,     WM_INITMENUPOPUP, WM_MEASUREITEM,
                                          WM_DRAWITEM,      WM_MENUSELECT,   WM_UNINITMENUPOPUP, WM_EXITMENULOOP,
                                          WM_COMMAND,       WM_SYSCOMMAND,   WM_MENUCHAR};
    std::vector<std::uint32_t> out;
    for (std::uint32_t m : log.messages_of(w)) {
      if (std::find(std::begin(kLoop), std::end(kLoop), m) != std::end(kLoop)) out.push_back(m);
    }
    return out;
  }
};

TEST_F(Menus, ItemsInsertDeleteRemoveAndRead) {
  HMENU sub = popup_of({{11, u"Inner"}});
  HMENU m = create_menu();
  ASSERT_TRUE(append_menu(m, MF_STRING, 1, u"Open"));
  ASSERT_TRUE(append_menu(m, MF_POPUP, reinterpret_cast<std::uintptr_t>(sub), u"&Sub"));

  // A position past the end appends.
  MenuItemInfo info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE | MIIM_DATA;
  info.wID = 7;
  info.fState = MFS_CHECKED;
  info.dwItemData = 0x1234;
  // dwTypeData is a mutable pointer because the same field supplies the text on insertion and
  // receives it on reading, as rbuf does below. A string literal can't be assigned to it, hence
  // the array.
  char16_t seven[] = u"Seven";
  info.dwTypeData = seven;
  ASSERT_TRUE(insert_menu_item(m, 99, true, &info));
  EXPECT_EQ(get_menu_item_count(m), 3);
  EXPECT_EQ(get_menu_item_id(m, 2), 7u);
  EXPECT_EQ(get_menu_item_id(m, 1), 0xFFFFFFFFu) << "a submenu item has no id by position";

  // Text in a short buffer: size - 1 units.
  char16_t buf[4];
  EXPECT_EQ(get_menu_string(m, 1, buf, 4, MF_BYCOMMAND), 3);
  EXPECT_EQ(std::u16string(buf), u"Ope");
  // A null buffer of size 0 asks for the length without the terminator: 4 for "Open".
  EXPECT_EQ(get_menu_string(m, 1, nullptr, 0, MF_BYCOMMAND), 4);
  MenuItemInfo read{};
  read.cbSize = sizeof(read);
  read.fMask = MIIM_STRING | MIIM_STATE | MIIM_DATA | MIIM_FTYPE;
  char16_t rbuf[3];
  read.dwTypeData = rbuf;
  // The capacity includes the terminating zero, so 3 units hold "Se" and the zero.
  read.cch = 3;
  ASSERT_TRUE(get_menu_item_info(m, 7, false, &read));
  EXPECT_EQ(std::u16string(rbuf), u"Se");
  EXPECT_EQ(read.fState, MFS_CHECKED);
  EXPECT_EQ(read.dwItemData, 0x1234u);

  // By command the submenus are searched too.
  EXPECT_EQ(get_menu_state(m, 11, MF_BYCOMMAND), 0u);
  EXPECT_EQ(enable_menu_item(m, 11, MF_GRAYED), 0u) << "the previous state";
  // The answer is the state the call before left behind, so this line proves that graying took
  // effect and at the same time restores the item.
  EXPECT_EQ(enable_menu_item(m, 11, MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(check_menu_item(m, 1, MF_CHECKED), 0u);
  EXPECT_EQ(get_menu_state(m, 1, MF_BYCOMMAND), MF_CHECKED);
  // The number 1 names "Open" by command but "Sub" by position. For a submenu the item count sits
  // in the second byte: one inner item gives 0x100, and MF_POPUP is added to it.
  EXPECT_EQ(get_menu_state(m, 1, MF_BYPOSITION), (1u << 8) | MF_POPUP) << "a submenu: its count and MF_POPUP";
  // Missing items answer -1.
  EXPECT_EQ(enable_menu_item(m, 555, MF_GRAYED), 0xFFFFFFFFu);
  EXPECT_EQ(check_menu_item(m, 555, MF_CHECKED), 0xFFFFFFFFu);
  EXPECT_EQ(get_menu_state(m, 555, MF_BYCOMMAND), 0xFFFFFFFFu);

  // Removing keeps the submenu, deleting destroys it.
  ASSERT_TRUE(remove_menu(m, 1, MF_BYPOSITION));
  EXPECT_TRUE(is_menu(sub));
  ASSERT_TRUE(insert_menu(m, 1, MF_BYPOSITION | MF_POPUP, reinterpret_cast<std::uintptr_t>(sub), u"&Sub"));
  EXPECT_EQ(get_sub_menu(m, 1), sub);
  ASSERT_TRUE(delete_menu(m, 1, MF_BYPOSITION));
  EXPECT_FALSE(is_menu(sub));

  // A destroyed handle answers as no menu.
  ASSERT_TRUE(destroy_menu(m));
  // The last error is cleared before each failing call, so a code left by an earlier call can't
  // satisfy the check.
  file::set_last_error(0);
  EXPECT_EQ(get_menu_item_count(m), -1);
  EXPECT_EQ(file::last_error(), ERROR_INVALID_MENU_HANDLE);
  file::set_last_error(0);
  EXPECT_FALSE(append_menu(m, MF_STRING, 1, u"x"));
  EXPECT_EQ(file::last_error(), ERROR_INVALID_MENU_HANDLE);
  EXPECT_EQ(get_menu_string(m, 0, buf, 4, MF_BYPOSITION), 0);
  EXPECT_FALSE(destroy_menu(m));
}

TEST_F(Menus, RadioDefaultInfoAndTemplates) {
  HMENU m = popup_of({{1, u"A"}, {2, u"B"}, {3, u"C"}});
  ASSERT_TRUE(check_menu_radio_item(m, 1, 3, 2, MF_BYCOMMAND));
  // The radio form shows up in the state as well: get_menu_state merges the type bit
  // MFT_RADIOCHECK with the check bit.
  EXPECT_EQ(get_menu_state(m, 2, MF_BYCOMMAND), MFS_CHECKED | MFT_RADIOCHECK);
  // The item to check must lie inside the group. Id 9 is outside 1 to 3, so the call is refused.
  EXPECT_FALSE(check_menu_radio_item(m, 1, 3, 9, MF_BYCOMMAND));
  ASSERT_TRUE(set_menu_default_item(m, 3, false));
  EXPECT_EQ(get_menu_default_item(m, false, 0), 3u);
  // Asked by position, the same default item answers 2, its zero-based index, instead of its id 3.
  EXPECT_EQ(get_menu_default_item(m, true, 0), 2u);
  enable_menu_item(m, 3, MF_GRAYED);
  EXPECT_EQ(get_menu_default_item(m, false, 0), 0xFFFFFFFFu) << "a disabled default only with GMDI_USEDISABLED";
  EXPECT_EQ(get_menu_default_item(m, false, GMDI_USEDISABLED), 3u);

  HMENU bar = create_menu();
  append_menu(bar, MF_POPUP, reinterpret_cast<std::uintptr_t>(m), u"&File");
  HBRUSH red = gdi::create_solid_brush(rgb(255, 0, 0));
  // The mask names the fields that count, here the brush and the value 42. MIM_APPLYTOSUBMENUS
  // carries them down to m, which is read back below without ever being set directly.
  MenuInfo mi{sizeof(MenuInfo), MIM_BACKGROUND | MIM_MENUDATA | MIM_APPLYTOSUBMENUS, 0, 0, red, 0, 42};
  ASSERT_TRUE(set_menu_info(bar, &mi));
  MenuInfo back{sizeof(MenuInfo), MIM_BACKGROUND | MIM_MENUDATA, 0, 0, nullptr, 0, 0};
  ASSERT_TRUE(get_menu_info(m, &back)) << "applied to the submenus";
  EXPECT_EQ(back.hbrBack, red);
  EXPECT_EQ(back.dwMenuData, 42u);
  // A cbSize that doesn't match the structure makes the call fail before any field is used.
  MenuInfo wrong{3, MIM_STYLE, 0, 0, nullptr, 0, 0};
  EXPECT_FALSE(set_menu_info(bar, &wrong));
  destroy_menu(bar);
  gdi::delete_object(red);

  // A template: File (Open, separator, Exit), Help.
  const std::vector<std::uint8_t> tpl = [] {
    std::vector<std::uint8_t> b;
    // Template words are 16 bits, low byte first: 0x0110 is stored as 10 01.
    auto u16 = [&](std::uint16_t v) {
      b.push_back(static_cast<std::uint8_t>(v & 0xFF));
      b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    // Texts are stored inline as 16-bit units with a closing zero, so the next entry starts right
    // behind them and its offset depends on the text's length.
    auto sz = [&](const std::u16string& s) {
      for (char16_t c : s) u16(c);
      u16(0);
    };
    // The header is two words, the version and the extra offset to the first item. Both are 0, so
    // the items follow at once.
    u16(0);
    u16(0);
    // A popup entry has no id word: its text comes straight after the flags, and then its
    // children. Writing an id here would shift everything behind it.
    u16(MF_POPUP);
    sz(u"&File");
    u16(0);
    u16(100);
    sz(u"&Open");
    u16(0);
    u16(0);
    sz(u"");
    // MF_END closes the innermost open level. "Exit" is the last child of "File", so the next
    // entry, "Help", falls back to the top level, where its own MF_END closes the template.
    u16(MF_END | MF_GRAYED);
    u16(101);
    sz(u"E&xit");
    u16(MF_END);
    u16(200);
    sz(u"&Help");
    return b;
  }();
  HMENU loaded = load_menu_indirect(tpl.data(), tpl.size());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(get_menu_item_count(loaded), 2);
  HMENU file = get_sub_menu(loaded, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(get_menu_item_count(file), 3);
  EXPECT_EQ(get_menu_state(file, 1, MF_BYPOSITION), MF_SEPARATOR);
  // The lookup by command descends into "File". The answer is MF_GRAYED alone: MF_END belongs to
  // the template's structure and is not kept as item state.
  EXPECT_EQ(get_menu_state(loaded, 101, MF_BYCOMMAND), MF_GRAYED);
  EXPECT_EQ(get_menu_item_id(loaded, 1), 200u);
  destroy_menu(loaded);
  // Every cut of the template is refused or reads a shorter menu, never past its end.
  for (std::size_t n = 0; n < tpl.size(); ++n) {
    std::vector<std::uint8_t> cut(tpl.begin(), tpl.begin() + static_cast<std::ptrdiff_t>(n));
    HMENU c = load_menu_indirect(cut.data(), cut.size());
    if (c) destroy_menu(c);
  }
}

// Two owner-drawn items in a tracked popup: the whole sequence, the popup
// window while it is open, and the choice.
TEST_F(Menus, TrackedPopupSequenceAndChoice) {
  HWND w = make();
  HMENU m = create_popup_menu();
  // With MF_OWNERDRAW the text argument is not a string but the item's data value. 0xA1 and 0xA2
  // are never dereferenced and come back as itemData in WM_DRAWITEM.
  append_menu(m, MF_OWNERDRAW, 21, reinterpret_cast<const char16_t*>(std::uintptr_t{0xA1}));
  append_menu(m, MF_OWNERDRAW, 22, reinterpret_cast<const char16_t*>(std::uintptr_t{0xA2}));
  bool foundDuringInit = false;
  std::vector<std::uintptr_t> drawnData;
  std::vector<HWND> drawnItemWindows;
  set_window_handler(w, [&](HWND, std::uint32_t msg, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
    // The popup window must already exist when its owner is told about the opening, so that an
    // owner can find it by class from inside this message.
    if (msg == WM_INITMENUPOPUP) foundDuringInit = find_window(u"#32768", nullptr) != nullptr;
    if (msg == WM_MEASUREITEM) {
      auto* mis = reinterpret_cast<MeasureItemStruct*>(lp);
      mis->itemWidth = 80;
      mis->itemHeight = 20;
      return 1;
    }
    if (msg == WM_DRAWITEM) {
      auto* dis = reinterpret_cast<DrawItemStruct*>(lp);
      EXPECT_EQ(dis->CtlType, ODT_MENU);
      drawnData.push_back(dis->itemData);
      drawnItemWindows.push_back(dis->hwndItem);
      return 1;
    }
    return std::nullopt;
  });

  // The order of the two passes matters. Both track the same menu, so the first one measures the
  // two items and the second reuses the stored sizes, which is why its expected sequence has no
  // WM_MEASUREITEM.
  for (const bool returnCmd : {false, true}) {
    SCOPED_TRACE(returnCmd ? "TPM_RETURNCMD" : "posted");
    // Nothing chosen first: the full sequence, answer 0.
    {
      MessageLog log;
      // An empty responder leaves the loop unanswered. It goes idle and ends without a choice, yet
      // it still has to send its closing messages.
      ScopedResponder r(ModalKind::Menu, [](ModalKind, HWND) {});
      foundDuringInit = false;
      drawnData.clear();
      const std::int32_t answer = track_popup_menu(m, returnCmd ? TPM_RETURNCMD : 0, 150, 150, 0, w, nullptr);
      // With TPM_RETURNCMD the answer is the chosen id, and 0 means nothing was chosen. Without
      // the flag it reports success, so it is 1 even though no item was taken.
      EXPECT_EQ(answer, returnCmd ? 0 : 1);
      kvp::testing::pump();
      const std::vector<std::uint32_t> expected =
          returnCmd ? std::vector<std::uint32_t>{WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_DRAWITEM,
                                                 WM_DRAWITEM, WM_MENUSELECT, WM_UNINITMENUPOPUP, WM_EXITMENULOOP}
                    : std::vector<std::uint32_t>{WM_ENTERMENULOOP, WM_INITMENU,      WM_INITMENUPOPUP,
                                                 WM_MEASUREITEM,   WM_MEASUREITEM,   WM_DRAWITEM,
                                                 WM_DRAWITEM,      WM_MENUSELECT,    WM_UNINITMENUPOPUP,
                                                 WM_EXITMENULOOP};
      EXPECT_EQ(loop_messages(log, w), expected) << "owner-drawn items are measured once";
      EXPECT_TRUE(foundDuringInit);
      EXPECT_EQ(find_window(u"#32768", nullptr), nullptr);
      EXPECT_EQ(drawnData, (std::vector<std::uintptr_t>{0xA1, 0xA2}));
      EXPECT_EQ(drawnItemWindows.back(), reinterpret_cast<HWND>(m)) << "hwndItem names the menu";
      ASSERT_FALSE(modal_log().empty());
      EXPECT_EQ(modal_log().back().kind, ModalKind::Menu);
    }
    // Choosing the second item.
    {
      MessageLog log;
      ScopedResponder r(ModalKind::Menu, [](ModalKind, HWND) { EXPECT_TRUE(kvp::testing::menu_choose(22)); });
      const std::int32_t answer = track_popup_menu(m, returnCmd ? TPM_RETURNCMD : 0, 150, 150, 0, w, nullptr);
      // WM_COMMAND is posted, not sent, so it reaches the owner after track_popup_menu has
      // returned. Without this pump the count below would be 0.
      kvp::testing::pump();
      if (returnCmd) {
        EXPECT_EQ(answer, 22);
        EXPECT_EQ(log.count(w, WM_COMMAND), 0u);
      } else {
        EXPECT_EQ(answer, 1);
        ASSERT_EQ(log.count(w, WM_COMMAND), 1u);
        for (const auto& c : log.calls()) {
          if (c.window == w && c.message == WM_COMMAND) {
            EXPECT_EQ(c.wParam, 22u);
            EXPECT_TRUE(c.posted);
          }
        }
      }
    }
  }
  // TPM_NONOTIFY: the owner hears nothing of the loop.
  {
    // TPM_NONOTIFY silences the messages but not the result: the choice still comes back because
    // TPM_RETURNCMD is set too.
    MessageLog log;
    ScopedResponder r(ModalKind::Menu, [](ModalKind, HWND) { kvp::testing::menu_choose(21); });
    EXPECT_EQ(track_popup_menu(m, TPM_NONOTIFY | TPM_RETURNCMD, 150, 150, 0, w, nullptr), 21);
    const auto seq = loop_messages(log, w);
    EXPECT_EQ(std::count(seq.begin(), seq.end(), WM_INITMENUPOPUP), 0);
    EXPECT_EQ(std::count(seq.begin(), seq.end(), WM_EXITMENULOOP), 0);
  }
  destroy_menu(m);
}

TEST_F(Menus, KeysMoveOverEnabledItemsAndThroughSubmenus) {
  HWND w = make();
  HMENU sub = popup_of({{31, u"&Deep"}, {32, u"D&eeper"}});
  HMENU m = popup_of({{1, u"&One"}, {0, nullptr}, {2, u"&Two"}, {3, u"Th&ree"}});
  append_menu(m, MF_POPUP, reinterpret_cast<std::uintptr_t>(sub), u"&More");
  // Positions are now One 0, separator 1, Two 2, Three 3 (grayed) and More 4. With nothing
  // selected, down therefore lands on One and up on More.
  enable_menu_item(m, 3, MF_GRAYED);
  using kvp::testing::key_press;
  struct Case {
    const char* name;
    std::vector<std::int32_t> keys;
    std::int32_t chosen;
  };
  // In the third case down visits One, Two and then More, so enter merely opens the submenu and
  // the loop ends unanswered with 0. In the fourth, up reaches More, right opens the submenu on
  // Deep, and down moves to 32. In the fifth, left returns to More, and two ups pass Three and the
  // separator to reach One.
  const Case cases[] = {
      {"down twice skips the separator", {VK_DOWN, VK_DOWN, VK_RETURN}, 2},
      {"down skips the grayed item", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, 0},  // lands on "More": opens it
      {"up wraps to the last", {VK_UP, VK_RIGHT, VK_DOWN, VK_RETURN}, 32},
      {"left closes one level", {VK_UP, VK_RIGHT, VK_LEFT, VK_UP, VK_UP, VK_RETURN}, 1},
      {"escape closes one level, then the loop", {VK_UP, VK_RIGHT, VK_ESCAPE, VK_DOWN, VK_RETURN}, 1},
      {"a mnemonic chooses", {'T'}, 2},
      {"a mnemonic in a submenu", {'M', 'E'}, 32},
      {"escape at the top ends the loop", {VK_ESCAPE, VK_DOWN, VK_RETURN}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedResponder r(ModalKind::Menu, [&](ModalKind, HWND) {
      for (std::int32_t k : c.keys) key_press(k);
    });
    EXPECT_EQ(track_popup_menu(m, TPM_RETURNCMD, 10, 10, 0, w, nullptr), c.chosen);
    EXPECT_EQ(find_window(u"#32768", nullptr), nullptr);
    kvp::testing::pump();  // keys after the loop's end go to the owner
  }

  // A letter no item takes goes to the owner as WM_MENUCHAR.
  struct CharCase {
    LRESULT answer;
    std::int32_t chosen;
    std::uint32_t beeps;
  };
  // The high word of the answer is the action and the low word the item's position for
  // MNC_EXECUTE. Position 2 is "Two", whose id is also 2. Ignoring the letter is the one answer
  // that beeps.
  const CharCase chars[] = {
      {make_lparam(0, static_cast<std::int32_t>(MNC_IGNORE)), 0, 1},
      {make_lparam(2, static_cast<std::int32_t>(MNC_EXECUTE)), 2, 0},
      {make_lparam(0, static_cast<std::int32_t>(MNC_CLOSE)), 0, 0},
  };
  for (const CharCase& c : chars) {
    WPARAM asked = 0;
    set_window_handler(w, [&](HWND, std::uint32_t msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
      if (msg != WM_MENUCHAR) return std::nullopt;
      asked = wp;
      return c.answer;
    });
    // The beep counter is a running total, so each case compares the difference with the value
    // taken here.
    const std::uint32_t before = beep_count();
    // The two keys after the letter show whether the loop survived it. After MNC_IGNORE, down
    // selects One and enter chooses it, giving 1. After MNC_CLOSE no menu is left to receive them,
    // giving 0.
    ScopedResponder r(ModalKind::Menu, [&](ModalKind, HWND) {
      key_press('Z');
      key_press(VK_DOWN);
      key_press(VK_RETURN);
    });
    const std::int32_t got = track_popup_menu(m, TPM_RETURNCMD, 10, 10, 0, w, nullptr);
    kvp::testing::pump();
    // The key 'Z' arrives as the lower-case character in the low word. The high word MF_POPUP says
    // that the active menu is a popup.
    EXPECT_EQ(loword(asked), u'z');
    EXPECT_EQ(hiword(asked), MF_POPUP);
    if (c.chosen) {
      EXPECT_EQ(got, c.chosen);
    } else if (hiword(static_cast<std::uintptr_t>(c.answer)) == MNC_CLOSE) {
      EXPECT_EQ(got, 0);
    } else {
      EXPECT_EQ(got, 1) << "ignored: the next keys still act";
    }
    EXPECT_EQ(beep_count() - before, c.beeps);
  }
  destroy_menu(m);
}

TEST_F(Menus, MouseClicksChooseAndAPressOutsideCloses) {
  HWND w = make();
  HMENU m = popup_of({{1, u"One"}, {2, u"Two"}});
  Rect item{};
  ScopedResponder r(ModalKind::Menu, [&](ModalKind, HWND) {
    // The rectangle is asked for inside the responder because the popup's items have a place on
    // the screen only while it is shown.
    ASSERT_TRUE(get_menu_item_rect(w, m, 1, &item));
    kvp::testing::move_to((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    kvp::testing::press();
    kvp::testing::release();
  });
  EXPECT_EQ(track_popup_menu(m, TPM_RETURNCMD, 200, 200, 0, w, nullptr), 2);
  {
    // This responder takes over from r, which is still in scope, for the second loop.
    ScopedResponder outside(ModalKind::Menu, [&](ModalKind, HWND) {
      // The point (5, 5) lies outside both the popup at (200, 200) and the owner at (100, 100). If
      // the press failed to close the menu, down and enter would choose One and the answer would
      // be 1 instead of 0.
      kvp::testing::move_to(5, 5);
      kvp::testing::press();
      kvp::testing::release();
      kvp::testing::key_press(VK_DOWN);
      kvp::testing::key_press(VK_RETURN);
    });
    EXPECT_EQ(track_popup_menu(m, TPM_RETURNCMD, 200, 200, 0, w, nullptr), 0) << "keys after the press find no menu";
  }
  destroy_menu(m);
}

TEST_F(Menus, PlacementFollowsAlignmentWorkAreaAndExclusion) {
  HWND w = make();
  HMENU m = popup_of({{1, u"One"}, {2, u"Two"}});
  Rect screen{};
  system_parameters_info(SPI_GETWORKAREA, 0, &screen, 0);
  struct Case {
    std::uint32_t flags;
    Point at;
    bool exclude;
    const char* what;
  };
  const Case cases[] = {
      {TPM_LEFTALIGN | TPM_TOPALIGN, {300, 200}, false, "top-left at the point"},
      {TPM_RIGHTALIGN | TPM_BOTTOMALIGN, {300, 200}, false, "bottom-right at the point"},
      {TPM_CENTERALIGN, {300, 200}, false, "centred on x"},
      {0, {screen.right - 2, screen.bottom - 2}, false, "kept on the work area"},
      {TPM_VERTICAL, {300, 200}, true, "below the excluded area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rect popup{};
    // The popup window exists only while the loop runs, so its rectangle is captured here and
    // checked after the call has returned.
    ScopedResponder r(ModalKind::Menu, [&](ModalKind, HWND) {
      get_window_rect(find_window(u"#32768", nullptr), &popup);
    });
    // The point (300, 200) lies inside this area. With TPM_VERTICAL the popup moves clear of it
    // vertically, so its top lands on the area's bottom edge, 260.
    TpmParams p{sizeof(TpmParams), Rect{250, 150, 400, 260}};
    track_popup_menu_ex(m, c.flags | TPM_RETURNCMD, c.at.x, c.at.y, w, c.exclude ? &p : nullptr);
    const std::int32_t wd = popup.right - popup.left, ht = popup.bottom - popup.top;
    // If no popup was found the rectangle stays empty. Stopping here keeps the edge checks below
    // from comparing zeros.
    ASSERT_GT(wd, 0);
    if (c.exclude) {
      EXPECT_EQ(popup.top, 260);
    } else if (c.flags & TPM_RIGHTALIGN) {
      EXPECT_EQ(popup.right, 300);
      EXPECT_EQ(popup.bottom, 200);
    } else if (c.flags & TPM_CENTERALIGN) {
      // The half width is rounded down, as in the placement itself: a popup 101 wide would start
      // at 300 - 50 = 250.
      EXPECT_EQ(popup.left, 300 - wd / 2);
    } else if (c.at.x > 1000) {
      // A large x identifies the corner case, as the others use 300. This relies on a work area
      // more than 1002 wide. The point is 2 units from the corner, so the popup is pushed back
      // until its edges meet the work area's.
      EXPECT_EQ(popup.right, screen.right);
      EXPECT_EQ(popup.bottom, screen.bottom);
    } else {
      EXPECT_EQ(popup.left, 300);
      EXPECT_EQ(popup.top, 200);
    }
    (void)ht;
  }
  destroy_menu(m);
}

TEST_F(Menus, DestroyedMenuOrOwnerEndsTheLoop) {
  HWND w = make();
  HMENU m = popup_of({{1, u"One"}});
  {
    ScopedResponder r(ModalKind::Menu, [&](ModalKind, HWND) {
      destroy_menu(m);
      // Enter comes after the menu is gone, so a loop that kept running on the old items would
      // answer 1 here.
      kvp::testing::key_press(VK_RETURN);
    });
    EXPECT_EQ(track_popup_menu(m, TPM_RETURNCMD, 10, 10, 0, w, nullptr), 0);
    EXPECT_EQ(find_window(u"#32768", nullptr), nullptr);
  }
  m = popup_of({{1, u"One"}});
  {
    // The owner destroys the menu while it opens.
    set_window_handler(w, [&](HWND, std::uint32_t msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
      // wParam carries the menu that is opening. No responder is installed in this block, so the
      // loop has to notice by itself that its menu vanished during the notification.
      if (msg == WM_INITMENUPOPUP) destroy_menu(reinterpret_cast<HMENU>(wp));
      return std::nullopt;
    });
    EXPECT_EQ(track_popup_menu(m, TPM_RETURNCMD, 10, 10, 0, w, nullptr), 0);
    EXPECT_EQ(find_window(u"#32768", nullptr), nullptr);
    // The handler must be removed before the next block, or it would destroy that block's menu as
    // soon as it opened.
    set_window_handler(w, {});
  }
  m = popup_of({{1, u"One"}});
  {
    ScopedResponder r(ModalKind::Menu, [&](ModalKind, HWND) { destroy_window(w); });
    EXPECT_EQ(track_popup_menu(m, TPM_RETURNCMD, 10, 10, 0, w, nullptr), 0);
    EXPECT_EQ(find_window(u"#32768", nullptr), nullptr);
    // Losing the owner ends the loop, but a tracked popup isn't attached to the window, so the
    // menu survives and still has to be destroyed by its creator.
    EXPECT_TRUE(is_menu(m));
  }
  destroy_menu(m);
}

// Each test gets a fresh bar with File at position 0, Edit at 1 and the plain command Go at 2. The
// popups hang under the bar, and the base SetUp registers the window class that make needs.
class MenuBar : public Menus {
 protected:
  void SetUp() override {
    Menus::SetUp();
    file_ = popup_of({{100, u"&Open"}, {101, u"&Save"}});
    edit_ = popup_of({{200, u"&Cut"}});
    bar_ = create_menu();
    append_menu(bar_, MF_POPUP, reinterpret_cast<std::uintptr_t>(file_), u"&File");
    append_menu(bar_, MF_POPUP, reinterpret_cast<std::uintptr_t>(edit_), u"&Edit");
    append_menu(bar_, MF_STRING, 300, u"&Go");
  }
  HMENU bar_ = nullptr, file_ = nullptr, edit_ = nullptr;
};

TEST_F(MenuBar, BackgroundPaintsAndItemsLieOnTheBar) {
  HBRUSH red = gdi::create_solid_brush(rgb(255, 0, 0));
  MenuInfo mi{sizeof(MenuInfo), MIM_BACKGROUND, 0, 0, red, 0, 0};
  ASSERT_TRUE(set_menu_info(bar_, &mi));
  HWND w = make(bar_);
  ASSERT_EQ(get_menu(w), bar_);
  Rect wr{}, go{};
  get_window_rect(w, &wr);
  ASSERT_TRUE(get_menu_item_rect(w, bar_, 2, &go));
  gdi::Pixels px;
  ASSERT_TRUE(gdi::window_pixels(w, &px));
  // Item rectangles are in screen coordinates and the pixels in window coordinates, so the
  // window's top is subtracted.
  const std::int32_t y = (go.top + go.bottom) / 2 - wr.top;
  // The sample lies 20 units from the right edge, beyond the last item. Pixel values hold red in
  // the high byte, so the brush reads as 0xFF0000.
  EXPECT_EQ(px.at(wr.right - wr.left - 20, y), 0xFF0000u) << "the bar's free end shows the background";
  EXPECT_EQ(go.top - wr.top, gdi::get_system_metrics(SM_CYFRAME) + gdi::get_system_metrics(SM_CYCAPTION));
  // The hit test of the strip is HTMENU.
  EXPECT_EQ(send_message(w, WM_NCHITTEST, 0, make_lparam(go.left + 2, go.top + 2)), HTMENU);
  // The window goes first because its bar still paints with the brush deleted next.
  destroy_window(w);
  gdi::delete_object(red);
}

TEST_F(MenuBar, AltLetterOpensThePopupAndEscapeLeavesInTwoSteps) {
  HWND w = make(bar_);
  std::vector<HMENU> opened;
  set_window_handler(w, [&](HWND, std::uint32_t msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_INITMENUPOPUP) opened.push_back(reinterpret_cast<HMENU>(wp));
    return std::nullopt;
  });
  // One escape closes the popup and the loop stays on the bar until it goes
  // idle unanswered; the second escape leaves it.
  for (const int escapes : {1, 2}) {
    SCOPED_TRACE(escapes);
    MessageLog log;
    opened.clear();
    bool popupOpen = false;
    // The popup is already open when the responder runs, since Alt and the letter started the
    // loop. The state is recorded before the escapes close it.
    ScopedResponder r(ModalKind::Menu, [&](ModalKind, HWND) {
      popupOpen = find_window(u"#32768", nullptr) != nullptr;
      for (int i = 0; i < escapes; ++i) kvp::testing::key_press(VK_ESCAPE);
    });
    kvp::testing::key_down(VK_MENU);
    kvp::testing::key_press('F');
    // Alt has to be released, or the second pass would begin with it still held.
    kvp::testing::key_up(VK_MENU);
    kvp::testing::pump();
    EXPECT_TRUE(popupOpen);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], file_);
    EXPECT_EQ(log.count(w, WM_UNINITMENUPOPUP), 1u);
    EXPECT_EQ(modal_depth(), 0u);
    ASSERT_FALSE(modal_log().empty());
    // The log tells the two ways out apart: the second escape ends the loop itself and counts as
    // Answered, while a loop left idle on the bar is Cancelled.
    EXPECT_EQ(modal_log().back().end, escapes == 2 ? ModalEnd::Answered : ModalEnd::Cancelled);
    EXPECT_EQ(log.count(w, WM_COMMAND), 0u);
    EXPECT_EQ(log.count(w, WM_EXITMENULOOP), 1u);
  }
}

TEST_F(MenuBar, KeyboardAndMouseChooseFromTheBar) {
  HWND w = make(bar_);
  using kvp::testing::key_press;
  struct Case {
    const char* name;
    std::function<void()> input;
    std::uint32_t command;
  };
  const Case cases[] = {
      {"F10, right, down, enter", [] { key_press(VK_F10); }, 0},
      {"Alt+E then enter", [] {
         kvp::testing::key_down(VK_MENU);
         key_press('E');
         kvp::testing::key_up(VK_MENU);
       }, 200},
      {"Alt+G chooses a bar command", [] {
         kvp::testing::key_down(VK_MENU);
         key_press('G');
         kvp::testing::key_up(VK_MENU);
       }, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageLog log;
    ScopedResponder r(ModalKind::Menu, [&](ModalKind, HWND) {
      // Command 0 marks the F10 case, which needs more keys: F10 selects File, right moves to
      // Edit, down opens it on Cut and enter sends 200. Alt+E has already opened Edit, so enter
      // alone is enough there.
      if (c.command == 0) {
        key_press(VK_RIGHT);
        key_press(VK_DOWN);
      }
      key_press(VK_RETURN);
    });
    c.input();
    kvp::testing::pump();
    const std::uint32_t expected = c.command ? c.command : 200;
    ASSERT_EQ(log.count(w, WM_COMMAND), 1u);
    for (const auto& call : log.calls()) {
      if (call.window == w && call.message == WM_COMMAND) {
        EXPECT_EQ(call.wParam, expected);
      }
    }
  }
  // A press on "&File" opens it; choosing "Save" by a click.
  MessageLog log;
  Rect file{};
  ASSERT_TRUE(get_menu_item_rect(w, bar_, 0, &file));
  // The responder has to be in place before the press below, because that press starts the loop.
  // The bar's own rectangle can be read without a loop, but that of "Save" needs the open popup.
  ScopedResponder r(ModalKind::Menu, [&](ModalKind, HWND) {
    Rect save{};
    ASSERT_TRUE(get_menu_item_rect(w, file_, 1, &save));
    kvp::testing::move_to(save.left + 5, save.top + 3);
    kvp::testing::press();
    kvp::testing::release();
  });
  kvp::testing::move_to(file.left + 3, file.top + 3);
  kvp::testing::press();
  kvp::testing::release();
  kvp::testing::pump();
  ASSERT_EQ(log.count(w, WM_COMMAND), 1u);
}

TEST_F(MenuBar, AcceleratorsNeedTheirExactModifiers) {
  HWND w = make(bar_);
  // The first entry's flags add up as 1 + 2 + 4 + 8 = 15. The last one lacks FVIRTKEY, so it
  // matches the character 'q' from a character message and not a key code.
  const Accel entries[] = {
      {FVIRTKEY | FNOINVERT | FSHIFT | FCONTROL, 0, static_cast<std::uint16_t>(VK_F5), 500},  // flags 15
      {FVIRTKEY, 0, 'S', 101},
      {0, 0, 'q', 600},
  };
  HACCEL t = create_accelerator_table(entries, 3);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(copy_accelerator_table(t, nullptr, 0), 3);
  Accel copy[3]{};
  EXPECT_EQ(copy_accelerator_table(t, copy, 3), 3);
  EXPECT_EQ(copy[0].fVirt, 15);
  EXPECT_EQ(copy[0].key, VK_F5);

  std::vector<WPARAM> commands;
  set_window_handler(w, [&](HWND, std::uint32_t msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_COMMAND) commands.push_back(wp);
    return std::nullopt;
  });
  using kvp::testing::key_down;
  using kvp::testing::key_up;
  struct Case {
    std::vector<std::int32_t> held;
    std::int32_t key;
    bool fires;
  };
  // The last row holds Alt on top of the right modifiers: an entry without FALT must refuse it, so
  // extra modifiers count as much as missing ones.
  const Case cases[] = {
      {{VK_CONTROL, VK_SHIFT}, VK_F5, true},
      {{VK_CONTROL}, VK_F5, false},
      {{VK_SHIFT}, VK_F5, false},
      {{}, VK_F5, false},
      {{VK_CONTROL, VK_SHIFT, VK_MENU}, VK_F5, false},
  };
  // A message the accelerator takes must not be dispatched as well, or the key would act twice.
  // The others go through translate_message, which produces the character messages that the 'q'
  // entry needs, and this same loop then picks them up.
  auto translate_pending = [&]() {
    Message msg{};
    std::size_t taken = 0;
    while (peek_message(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!translate_accelerator(w, t, &msg)) {
        translate_message(&msg);
        dispatch_message(&msg);
      } else {
        ++taken;
      }
    }
    return taken;
  };
  for (const Case& c : cases) {
    commands.clear();
    for (std::int32_t k : c.held) key_down(k);
    key_down(c.key);
    key_up(c.key);
    // All keys are up again before the queue is read, so matching has to use the modifier state
    // that belongs to the message taken, not the state at the time of the call. Releasing them
    // also keeps the cases independent.
    for (auto it = c.held.rbegin(); it != c.held.rend(); ++it) key_up(*it);
    translate_pending();
    EXPECT_EQ(commands.size(), c.fires ? 1u : 0u) << "held " << c.held.size();
    if (c.fires && !commands.empty()) {
      // The high word 1 marks a command that came from an accelerator; one from a menu has 0
      // there.
      EXPECT_EQ(commands[0], make_wparam(500, 1));
    }
  }
  // A grayed item of the window's menu takes the key and sends nothing.
  enable_menu_item(bar_, 101, MF_GRAYED);
  commands.clear();
  key_down('S');
  key_up('S');
  // The key-down alone is taken; the key-up is dispatched as usual. A count of 0 would mean that
  // the window received the key although its item is grayed.
  EXPECT_EQ(translate_pending(), 1u);
  EXPECT_TRUE(commands.empty());
  // Character entries.
  commands.clear();
  kvp::testing::type_text(u"q");
  translate_pending();
  EXPECT_EQ(commands, (std::vector<WPARAM>{make_wparam(600, 1)}));

  EXPECT_TRUE(destroy_accelerator_table(t));
  // The handle is stale after the first call, so a second destroy fails and copying reports 0
  // entries.
  EXPECT_FALSE(destroy_accelerator_table(t));
  EXPECT_EQ(copy_accelerator_table(t, nullptr, 0), 0);
}

// Menus draw their check marks, bullets and arrows with the "Marlett" face:
// its letters draw the glyphs of DejaVu Sans.
TEST(MenuGlyphs, MarlettLettersDrawTheirSymbols) {
  // Both faces are drawn at the same size and place on a white 24 by 24 bitmap, so equal glyphs
  // give equal pixel vectors.
  auto draw = [](const char16_t* face, char16_t c) {
    HDC dc = gdi::create_compatible_dc(nullptr);
    HBITMAP bmp = gdi::create_compatible_bitmap(dc, 24, 24);
    HGDIOBJ oldBmp = gdi::select_object(dc, bmp);
    Rect all{0, 0, 24, 24};
    gdi::fill_rect(dc, &all, static_cast<HBRUSH>(gdi::get_stock_object(WHITE_BRUSH)));
    HFONT f = gdi::create_font(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
    HGDIOBJ oldFont = gdi::select_object(dc, f);
    gdi::text_out(dc, 2, 2, &c, 1);
    gdi::Pixels px;
    gdi::read_pixels(dc, &px);
    // The old objects are selected back first because GDI doesn't delete a font or bitmap that is
    // still selected into a DC. The pixels were read before that and outlive the DC.
    gdi::select_object(dc, oldFont);
    gdi::select_object(dc, oldBmp);
    gdi::delete_object(f);
    gdi::delete_object(bmp);
    gdi::delete_dc(dc);
    return px.px;
  };
  // The letters stand for a check mark, a bullet, a right-pointing triangle and a cross.
  const struct {
    char16_t letter;
    char16_t symbol;
  } cases[] = {{u'a', 0x2713}, {u'h', 0x2022}, {u'8', 0x25B8}, {u'r', 0x2715}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.letter));
    const auto marlett = draw(u"Marlett", c.letter);
    EXPECT_EQ(marlett, draw(u"DejaVu Sans", c.symbol));
    // This rules out a plain fallback: if Marlett were merely replaced by DejaVu Sans, the letter
    // itself would be drawn.
    EXPECT_NE(marlett, draw(u"DejaVu Sans", c.letter));
  }
}

}  // namespace
