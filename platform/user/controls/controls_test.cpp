#include "platform/user/controls/controls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/user/testing/testing.h"
#include "platform/user/timer.h"

namespace kvp::usr {
namespace {

using kvp::testing::WindowTest;

// A parent that records the notification codes of WM_COMMAND.
class ControlTest : public WindowTest {
 public:
  void SetUp() override {
    WindowTest::SetUp();
    kvp::testing::register_test_class(u"CtlParent", kvp::testing::handler_proc);
    parent_ = create_window(0, u"CtlParent", u"p", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    kvp::testing::set_window_handler(parent_, [this](HWND, std::uint32_t m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
      if (m == WM_COMMAND) codes_.push_back(hiword(wp));
      return std::nullopt;
    });
  }
  HWND child(const char16_t* cls, std::uint32_t style, int id = 10, const char16_t* text = u"", int cx = 200,
             int cy = 100) {
    return create_window(0, cls, text, WS_CHILD | WS_VISIBLE | style, 5, 5, cx, cy, parent_,
                         reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
  }
  static std::u16string text_of(HWND w) { return get_window_text(w); }

  HWND parent_ = nullptr;
  std::vector<std::uint16_t> codes_;
};

LRESULT sel(HWND e, std::uint32_t* a, std::uint32_t* b) {
  return send_message(e, EM_GETSEL, reinterpret_cast<WPARAM>(a), reinterpret_cast<LPARAM>(b));
}

TEST_F(ControlTest, EditBehaviours) {
  struct Case {
    const char* name;
    std::uint32_t style;
    std::function<void(ControlTest&, HWND)> run;
  };
  const std::vector<Case> cases = {
      {"typing stops at the limit with EN_MAXTEXT", 0,
       [](ControlTest& t, HWND e) {
         send_message(e, EM_LIMITTEXT, 3, 0);
         set_focus(e);
         kvp::testing::type_text(u"abcde");
         kvp::testing::pump();
         EXPECT_EQ(text_of(e), u"abc");
         EXPECT_EQ(std::count(t.codes_.begin(), t.codes_.end(), EN_MAXTEXT), 2);
       }},
      {"SETSEL(5,2) reads (2,5)", 0,
       [](ControlTest&, HWND e) {
         set_window_text(e, u"0123456789");
         send_message(e, EM_SETSEL, 5, 2);
         std::uint32_t a = 0, b = 0;
         LRESULT r = sel(e, &a, &b);
         EXPECT_EQ(a, 2u);
         EXPECT_EQ(b, 5u);
         EXPECT_EQ(r, make_lparam(2, 5));
         send_message(e, EM_SETSEL, 0, static_cast<LPARAM>(-1));
         sel(e, &a, &b);
         EXPECT_EQ(b, 10u);
       }},
      {"REPLACESEL then UNDO restores", 0,
       [](ControlTest& t, HWND e) {
         set_window_text(e, u"hello world");
         send_message(e, EM_SETSEL, 6, 11);
         t.codes_.clear();
         send_message(e, EM_REPLACESEL, 1, reinterpret_cast<LPARAM>(u"there"));
         EXPECT_EQ(text_of(e), u"hello there");
         // EN_UPDATE comes before EN_CHANGE.
         EXPECT_EQ(t.codes_, (std::vector<std::uint16_t>{EN_UPDATE, EN_CHANGE}));
         EXPECT_EQ(send_message(e, EM_CANUNDO, 0, 0), 1);
         send_message(e, EM_UNDO, 0, 0);
         EXPECT_EQ(text_of(e), u"hello world");
         std::uint32_t a = 0, b = 0;
         sel(e, &a, &b);
         EXPECT_EQ(a, 6u);
         EXPECT_EQ(b, 11u);
       }},
      {"lines of ab CR LF cd", ES_MULTILINE,
       [](ControlTest&, HWND e) {
         set_window_text(e, u"ab\r\ncd");
         EXPECT_EQ(send_message(e, EM_GETLINECOUNT, 0, 0), 2);
         EXPECT_EQ(send_message(e, EM_LINEINDEX, 1, 0), 4);
         EXPECT_EQ(send_message(e, EM_LINEINDEX, 2, 0), -1);
         EXPECT_EQ(send_message(e, EM_LINELENGTH, 4, 0), 2);
         EXPECT_EQ(send_message(e, EM_LINEFROMCHAR, 5, 0), 1);
         // EM_GETLINE: the first word is the size; the copy is unterminated.
         char16_t buf[8];
         std::fill(std::begin(buf), std::end(buf), u'#');
         std::uint16_t cap = 1;
         std::memcpy(buf, &cap, sizeof cap);
         EXPECT_EQ(send_message(e, EM_GETLINE, 1, reinterpret_cast<LPARAM>(buf)), 1);
         EXPECT_EQ(buf[0], u'c');
         EXPECT_EQ(buf[1], u'#');
         cap = 7;
         std::memcpy(buf, &cap, sizeof cap);
         EXPECT_EQ(send_message(e, EM_GETLINE, 1, reinterpret_cast<LPARAM>(buf)), 2);
         EXPECT_EQ(std::u16string(buf, 3), u"cd#");
       }},
      {"ES_NUMBER lets only digits in", ES_NUMBER,
       [](ControlTest&, HWND e) {
         set_focus(e);
         kvp::testing::type_text(u"1a2-3");
         kvp::testing::pump();
         EXPECT_EQ(text_of(e), u"123");
       }},
      {"keys move and extend the selection; backspace deletes it", 0,
       [](ControlTest&, HWND e) {
         set_window_text(e, u"abcd");
         set_focus(e);
         send_message(e, EM_SETSEL, 4, 4);
         kvp::testing::key_down(VK_SHIFT);
         kvp::testing::key_press(VK_LEFT);
         kvp::testing::key_press(VK_LEFT);
         kvp::testing::key_up(VK_SHIFT);
         kvp::testing::pump();
         std::uint32_t a = 0, b = 0;
         sel(e, &a, &b);
         EXPECT_EQ(a, 2u);
         EXPECT_EQ(b, 4u);
         kvp::testing::key_press(VK_BACK);
         kvp::testing::pump();
         EXPECT_EQ(text_of(e), u"ab");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    codes_.clear();
    HWND e = child(u"edit", c.style);
    ASSERT_NE(e, nullptr);
    c.run(*this, e);
    destroy_window(e);
  }
}

TEST_F(ControlTest, ListBoxSortsFindsAndRefuses) {
  HWND lb = child(u"listbox", LBS_SORT | LBS_NOTIFY);
  for (const char16_t* s : {u"banana", u"Cherry", u"apple", u"Apricot", u"blueberry"})
    send_message(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  std::vector<std::u16string> order;
  for (LRESULT i = 0; i < send_message(lb, LB_GETCOUNT, 0, 0); ++i) {
    char16_t buf[32];
    send_message(lb, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
    order.emplace_back(buf);
  }
  EXPECT_EQ(order, (std::vector<std::u16string>{u"apple", u"Apricot", u"banana", u"blueberry", u"Cherry"}));

  struct Find {
    std::intptr_t start;
    const char16_t* text;
    std::uint32_t msg;
    LRESULT want;
  };
  const Find finds[] = {
      {-1, u"b", LB_FINDSTRING, 2},   // from the top
      {2, u"B", LB_FINDSTRING, 3},    // after the start, without case
      {3, u"b", LB_FINDSTRING, 2},    // wraps round
      {4, u"AP", LB_FINDSTRING, 0},   // from the last item to the top
      {-1, u"z", LB_FINDSTRING, LB_ERR},
      {-1, u"banan", LB_FINDSTRINGEXACT, LB_ERR},
      {-1, u"CHERRY", LB_FINDSTRINGEXACT, 4},
  };
  for (const auto& f : finds) {
    SCOPED_TRACE(std::to_string(f.start));
    EXPECT_EQ(send_message(lb, f.msg, static_cast<WPARAM>(f.start), reinterpret_cast<LPARAM>(f.text)), f.want);
  }

  // LB_ERR cases.
  char16_t buf[32];
  EXPECT_EQ(send_message(lb, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(send_message(lb, LB_GETTEXT, 5, reinterpret_cast<LPARAM>(buf)), LB_ERR);
  EXPECT_EQ(send_message(lb, LB_GETTEXTLEN, static_cast<WPARAM>(-1), 0), LB_ERR);
  EXPECT_EQ(send_message(lb, LB_DELETESTRING, 9, 0), LB_ERR);
  EXPECT_EQ(send_message(lb, LB_SETCURSEL, 7, 0), LB_ERR);
  EXPECT_EQ(send_message(lb, LB_GETITEMDATA, 5, 0), LB_ERR);
  EXPECT_EQ(send_message(lb, LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>(u"x")), LB_ERR);
  EXPECT_EQ(send_message(lb, LB_SETSEL, 1, 0), LB_ERR);  // not a multiple-selection list
  EXPECT_EQ(send_message(lb, LB_GETSELCOUNT, 0, 0), LB_ERR);
  EXPECT_EQ(send_message(lb, LB_SETCURSEL, 2, 0), 2);
  EXPECT_EQ(send_message(lb, LB_SETCURSEL, static_cast<WPARAM>(-1), 0), LB_ERR);  // clears, answers LB_ERR
  EXPECT_EQ(send_message(lb, LB_GETCURSEL, 0, 0), LB_ERR);

  // Item data, and a click that selects and notifies.
  send_message(lb, LB_SETITEMDATA, 1, 77);
  EXPECT_EQ(send_message(lb, LB_GETITEMDATA, 1, 0), 77);
  codes_.clear();
  std::int32_t h = static_cast<std::int32_t>(send_message(lb, LB_GETITEMHEIGHT, 0, 0));
  kvp::testing::click(lb, 10, h + h / 2);
  kvp::testing::pump();
  EXPECT_EQ(send_message(lb, LB_GETCURSEL, 0, 0), 1);
  EXPECT_NE(std::find(codes_.begin(), codes_.end(), LBN_SELCHANGE), codes_.end());
  destroy_window(lb);

  // A multiple-selection list keeps several.
  HWND multi = child(u"listbox", LBS_EXTENDEDSEL, 11);
  for (const char16_t* s : {u"a", u"b", u"c"}) send_message(multi, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  send_message(multi, LB_SETSEL, 1, 0);
  send_message(multi, LB_SETSEL, 1, 2);
  std::int32_t items[4] = {};
  EXPECT_EQ(send_message(multi, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(items)), 2);
  EXPECT_EQ(items[0], 0);
  EXPECT_EQ(items[1], 2);
}

TEST_F(ControlTest, ComboKindsAndTheDropList) {
  for (std::uint32_t kind : {CBS_SIMPLE, CBS_DROPDOWN, CBS_DROPDOWNLIST}) {
    SCOPED_TRACE(kind);
    HWND cb = child(u"combobox", kind | CBS_SORT, 20, u"", 150, 120);
    ASSERT_NE(cb, nullptr);
    HWND edit = get_dlg_item(cb, kComboEditId);
    EXPECT_EQ(edit != nullptr, kind != CBS_DROPDOWNLIST);
    // Its parts: the edit, the list (a child of the simple kind), the arrow
    // at the right of the drop-down kinds; a record of another size and a
    // window of another class give nothing.
    ComboBoxInfo parts{};
    EXPECT_FALSE(get_combo_box_info(cb, &parts));
    parts.cbSize = sizeof parts;
    EXPECT_FALSE(get_combo_box_info(parent_, &parts));
    ASSERT_TRUE(get_combo_box_info(cb, &parts));
    EXPECT_EQ(parts.hwndCombo, cb);
    EXPECT_EQ(parts.hwndItem, edit);
    ASSERT_NE(parts.hwndList, nullptr);
    EXPECT_EQ(get_class_name(parts.hwndList), u"ComboLBox");
    // The drop-down kinds' list is a popup owned by the top-level window.
    EXPECT_EQ(get_parent(parts.hwndList), kind == CBS_SIMPLE ? cb : parent_);
    Rect client{};
    get_client_rect(cb, &client);
    EXPECT_EQ(parts.rcButton.right, kind == CBS_SIMPLE ? 0 : client.right);
    EXPECT_EQ(parts.rcItem.right + (parts.rcButton.right - parts.rcButton.left), client.right);
    for (const char16_t* s : {u"red", u"green", u"blue"}) send_message(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    // CB_SELECTSTRING selects by prefix and sets the edit (or the shown text).
    EXPECT_EQ(send_message(cb, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"GR")), 1);
    EXPECT_EQ(get_window_text(cb), u"green");
    if (edit) {
      EXPECT_EQ(get_window_text(edit), u"green");
    }
    EXPECT_EQ(send_message(cb, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"x")), CB_ERR);
    EXPECT_EQ(send_message(cb, CB_GETCURSEL, 0, 0), 1);
    if (kind == CBS_SIMPLE) {
      destroy_window(cb);
      continue;
    }
    // The drop list is a popup that holds the capture; a click on an item
    // closes it with the item chosen.
    codes_.clear();
    send_message(cb, CB_SHOWDROPDOWN, 1, 0);
    EXPECT_EQ(send_message(cb, CB_GETDROPPEDSTATE, 0, 0), 1);
    HWND list = get_capture();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list, parts.hwndList);
    EXPECT_TRUE(is_window_visible(list));
    std::int32_t h = static_cast<std::int32_t>(send_message(list, LB_GETITEMHEIGHT, 0, 0));
    kvp::testing::click(list, 5, 2 * h + h / 2);  // "red"
    kvp::testing::pump();
    EXPECT_EQ(send_message(cb, CB_GETDROPPEDSTATE, 0, 0), 0);
    EXPECT_EQ(get_capture(), nullptr);
    EXPECT_EQ(send_message(cb, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(get_window_text(cb), u"red");
    EXPECT_EQ(codes_, (std::vector<std::uint16_t>{CBN_DROPDOWN, CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE}));
    // A click outside cancels.
    send_message(cb, CB_SHOWDROPDOWN, 1, 0);
    kvp::testing::click(parent_, 380, 280);
    kvp::testing::pump();
    EXPECT_EQ(send_message(cb, CB_GETDROPPEDSTATE, 0, 0), 0);
    EXPECT_EQ(send_message(cb, CB_GETCURSEL, 0, 0), 2);
    destroy_window(cb);
  }
}

TEST_F(ControlTest, ButtonsAndRadioGroups) {
  HWND r1 = child(u"button", BS_AUTORADIOBUTTON | WS_GROUP, 31);
  HWND r2 = child(u"button", BS_AUTORADIOBUTTON, 32);
  HWND r3 = child(u"button", BS_AUTORADIOBUTTON, 33);
  HWND other = child(u"button", BS_AUTORADIOBUTTON | WS_GROUP, 34);  // the next group
  send_message(r1, BM_SETCHECK, BST_CHECKED, 0);
  send_message(r3, BM_SETCHECK, BST_CHECKED, 0);
  send_message(other, BM_SETCHECK, BST_CHECKED, 0);
  codes_.clear();
  send_message(r2, BM_CLICK, 0, 0);
  EXPECT_EQ(send_message(r1, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(send_message(r2, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(send_message(r3, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(send_message(other, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(codes_, (std::vector<std::uint16_t>{BN_CLICKED}));
  for (HWND h : {r1, r2, r3, other}) destroy_window(h);

  struct Case {
    std::uint32_t style;
    std::vector<LRESULT> afterClicks;
  };
  const Case cases[] = {
      {BS_AUTOCHECKBOX, {BST_CHECKED, BST_UNCHECKED}},
      {BS_AUTO3STATE, {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}},
      {BS_CHECKBOX, {BST_UNCHECKED}},  // only the parent changes it
  };
  for (const auto& c : cases) {
    HWND b = child(u"button", c.style, 40, u"x", 80, 20);
    for (LRESULT want : c.afterClicks) {
      kvp::testing::click(b, 5, 5);
      kvp::testing::pump();
      EXPECT_EQ(send_message(b, BM_GETCHECK, 0, 0), want) << c.style;
    }
    destroy_window(b);
  }
  HWND def = child(u"button", BS_DEFPUSHBUTTON, 1);
  EXPECT_EQ(send_message(def, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
  send_message(def, BM_SETSTYLE, BS_PUSHBUTTON, 0);
  EXPECT_EQ(send_message(def, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
}

TEST_F(ControlTest, StaticsAreTransparentUnlessTheyNotify) {
  HWND plain = child(u"static", SS_LEFT, 50, u"label", 100, 20);
  EXPECT_EQ(send_message(plain, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
  destroy_window(plain);
  HWND notifying = child(u"static", SS_LEFT | SS_NOTIFY, 51, u"link", 100, 20);
  EXPECT_EQ(send_message(notifying, WM_NCHITTEST, 0, 0), HTCLIENT);
  codes_.clear();
  kvp::testing::click(notifying, 3, 3);
  kvp::testing::pump();
  EXPECT_EQ(codes_, (std::vector<std::uint16_t>{STN_CLICKED}));
}

TEST_F(ControlTest, TooltipDelaysAndTheHidingSetting) {
  kvp::testing::VirtualClock clock;
  HWND tip = create_window(WS_EX_TOPMOST, u"tooltips_class32", nullptr, WS_POPUP, 0, 0, 0, 0, parent_, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(tip, nullptr);
  ToolInfo ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = parent_;
  ti.uId = 7;
  ti.rect = Rect{0, 0, 50, 50};
  char16_t text[] = u"Hint";
  ti.lpszText = text;
  ASSERT_EQ(send_message(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)), 1);
  send_message(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 300);
  send_message(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 1000);
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden);
    set_tooltips_hidden(hidden);
    Message m{parent_, WM_MOUSEMOVE, 0, make_lparam(10, 10), 0, {}};
    send_message(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
    kvp::testing::advance_and_pump(200);
    EXPECT_FALSE(tooltip_showing(tip));
    kvp::testing::advance_and_pump(200);
    std::u16string shown;
    EXPECT_EQ(tooltip_showing(tip, &shown), !hidden);
    if (!hidden) {
      EXPECT_EQ(shown, u"Hint");
    }
    kvp::testing::advance_and_pump(1100);
    EXPECT_FALSE(tooltip_showing(tip));
    Message away{parent_, WM_MOUSEMOVE, 0, make_lparam(100, 100), 0, {}};
    send_message(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&away));
  }
  set_tooltips_hidden(false);
}

WNDPROC g_editProc = nullptr;
LRESULT upper_edit_proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp) {
  // A superclass keeps a word of its own after the control's, and types upper case.
  if (msg == WM_CHAR && wp >= u'a' && wp <= u'z') wp -= 32;
  if (msg == WM_CHAR) set_window_long_ptr(w, sizeof(void*), get_window_long_ptr(w, sizeof(void*)) + 1);
  return call_window_proc(g_editProc, w, msg, wp, lp);
}

TEST_F(ControlTest, ControlsCanBeSuperclassed) {
  WindowClass base{};
  ASSERT_TRUE(get_class_info(nullptr, u"edit", &base));
  g_editProc = base.proc;
  WindowClass super = base;
  super.proc = upper_edit_proc;
  super.className = u"UpperEdit";
  super.windowExtra = base.windowExtra + static_cast<std::int32_t>(sizeof(void*));
  ASSERT_NE(register_class(super), 0);
  HWND e = child(u"UpperEdit", 0);
  ASSERT_NE(e, nullptr);
  set_focus(e);
  kvp::testing::type_text(u"abc");
  kvp::testing::pump();
  EXPECT_EQ(text_of(e), u"ABC");
  EXPECT_EQ(get_window_long_ptr(e, sizeof(void*)), 3);
  destroy_window(e);
  unregister_class(u"UpperEdit", nullptr);
}

TEST_F(ControlTest, CommonControlState) {
  HWND bar = child(u"msctls_progress32", 0, 60);
  send_message(bar, PBM_SETRANGE32, 0, 50);
  EXPECT_EQ(send_message(bar, PBM_SETPOS, 80, 0), 0);
  EXPECT_EQ(send_message(bar, PBM_GETPOS, 0, 0), 50);  // clamped to the range
  HWND dt = child(u"SysDateTimePick32", 0, 61);
  SystemTime st{2024, 2, 0, 30, 0, 0, 0, 0};
  EXPECT_EQ(send_message(dt, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st)), 0);  // no 30 February
  st.wDay = 29;
  EXPECT_EQ(send_message(dt, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st)), 1);
  SystemTime back{};
  EXPECT_EQ(send_message(dt, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&back)), static_cast<LRESULT>(GDT_VALID));
  EXPECT_EQ(back.wDay, 29);
  EXPECT_EQ(send_message(dt, DTM_SETSYSTEMTIME, GDT_NONE, 0), 0);  // only with DTS_SHOWNONE
  // The month calendar it drops down takes the colours given to the picker.
  const LRESULT before = send_message(dt, DTM_GETMCCOLOR, MCSC_MONTHBK, 0);
  EXPECT_EQ(send_message(dt, DTM_SETMCCOLOR, MCSC_MONTHBK, 0x0000FF), before);
  EXPECT_EQ(send_message(dt, DTM_GETMCCOLOR, MCSC_MONTHBK, 0), 0x0000FF);
  EXPECT_EQ(send_message(dt, DTM_SETMCCOLOR, MCSC_TRAILINGTEXT + 1, 1), static_cast<LRESULT>(-1));
  send_message(dt, WM_KEYDOWN, VK_F4, 0);
  const auto month = reinterpret_cast<HWND>(send_message(dt, DTM_GETMONTHCAL, 0, 0));
  ASSERT_NE(month, nullptr);
  EXPECT_EQ(send_message(month, MCM_GETCOLOR, MCSC_MONTHBK, 0), 0x0000FF);
  HWND anim = child(u"SysAnimate32", 0, 62);
  EXPECT_EQ(send_message(anim, ACM_OPENW, 0, reinterpret_cast<LPARAM>(u"clip.avi")), 0);
  EXPECT_EQ(send_message(anim, ACM_ISPLAYING, 0, 0), 0);
}

}  // namespace
}  // namespace kvp::usr
