// MDI frames: children, the window list, maximising onto the frame's bar,
// arranging, and the children's keys.
#include <gtest/gtest.h>

#include "platform/gdi/syscolor.h"
#include "platform/user/input.h"
#include "platform/user/mdi/mdi.h"
#include "platform/user/menu/menu.h"
#include "platform/user/testing/testing.h"

namespace {

using namespace kvp;
using namespace kvp::usr;
using kvp::testing::MessageLog;

// Drives real MDI windows through the message interface and checks what users would see: child
// ids, the window list in a menu, the frame's bar and title, child rectangles and keys taken. The
// fixture builds a frame with a two-popup bar, then an MDI client inside it, and each test adds
// its own children by message. The frame's window procedure needs the client handle on every call,
// so that handle is shared file state: null while the frame is created, set at the end of the
// setup and cleared again before the base teardown.
HWND g_client = nullptr;

LRESULT frame_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) { return def_frame_proc(w, g_client, m, wp, lp); }
LRESULT child_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) { return def_mdi_child_proc(w, m, wp, lp); }

// Reads a label by position, so separators count too. The 64-unit buffer holds at most 63
// characters and the terminator, which is ample for the short titles used here.
std::u16string item_text(HMENU m, std::uint32_t pos) {
  char16_t buf[64];
  get_menu_string(m, pos, buf, 64, MF_BYPOSITION);
  return buf;
}

class Mdi : public kvp::testing::WindowTest {
 protected:
  // The order matters: both classes must be registered before windows of them exist, and the
  // popups must be filled before the frame shows the bar. The frame comes before the client
  // because its client rectangle, already reduced by the bar, gives the client its size.
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NE(kvp::testing::register_test_class(u"Test MDI Frame", frame_proc), 0);
    ASSERT_NE(kvp::testing::register_test_class(u"Test MDI Child", child_proc), 0);
    bar_ = create_menu();
    file_ = create_popup_menu();
    append_menu(file_, MF_STRING, 1, u"&New");
    window_ = create_popup_menu();
    append_menu(window_, MF_STRING, 2, u"&Tile");
    append_menu(bar_, MF_POPUP, reinterpret_cast<std::uintptr_t>(file_), u"&File");
    append_menu(bar_, MF_POPUP, reinterpret_cast<std::uintptr_t>(window_), u"&Window");
    frame_ = create_window(0, u"Test MDI Frame", u"F", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                           bar_, nullptr, nullptr);
    // Names the popup that receives the window list and the first child id. Children therefore get
    // ids 100, 101, 102 and so on, and those ids double as the command ids of their list entries.
    ClientCreateStruct ccs{window_, 100};
    Rect r{};
    get_client_rect(frame_, &r);
    // For a child window the menu argument carries the control id, here 2000, which keeps it away
    // from the ids counted up from 100.
    g_client = create_window(WS_EX_CLIENTEDGE, u"MDIClient", nullptr, WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0,
                             r.right, r.bottom, frame_, reinterpret_cast<HMENU>(std::uintptr_t{2000}), nullptr, &ccs);
    ASSERT_NE(g_client, nullptr);
  }
  void TearDown() override {
    // Cleared before the base teardown, so frame messages that arrive during it are handled
    // without a client and the next test starts from null.
    g_client = nullptr;
    WindowTest::TearDown();
  }
  // The same value serves as left and top position. The creation request is sent, not posted, so
  // the structure on the stack outlives its use and the new child's handle comes back as the
  // result.
  HWND child(const char16_t* title, std::int32_t x = CW_USEDEFAULT) {
    MdiCreateStruct mcs{u"Test MDI Child", title, nullptr, x, x, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};
    return reinterpret_cast<HWND>(send_message(g_client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
  }
  HWND active(bool* maximized = nullptr) {
    // Starts at -1, a value that is neither true nor false, so a client that fails to write the
    // flag is not mistaken for one that reports a maximised child.
    std::int32_t flag = -1;
    HWND a = reinterpret_cast<HWND>(send_message(g_client, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(&flag)));
    if (maximized) *maximized = flag == 1;
    return a;
  }
  HMENU bar_ = nullptr, file_ = nullptr, window_ = nullptr;
  HWND frame_ = nullptr;
};

TEST_F(Mdi, ChildrenAreListedNumberedAndActivated) {
  // Records calls from before the first child exists; the log is emptied later so that activations
  // caused by creation don't count.
  MessageLog log;
  HWND a = child(u"A"), b = child(u"B"), c = child(u"C");
  ASSERT_TRUE(a && b && c);
  // Ids follow creation order from the first id given to the client: a is 100, b is 101, c is 102.
  EXPECT_EQ(get_dlg_ctrl_id(a), 100);
  EXPECT_EQ(get_dlg_ctrl_id(c), 102);
  Rect ra{}, rb{};
  get_window_rect(a, &ra);
  get_window_rect(b, &rb);
  EXPECT_GT(rb.left, ra.left) << "CW_USEDEFAULT cascades";
  // The cascade step is the same in both directions, so only equality is checked and not a pixel
  // value that depends on the system metrics.
  EXPECT_EQ(rb.top - ra.top, rb.left - ra.left);
  // The "Window" menu: its own item, a separator, then the list.
  ASSERT_EQ(get_menu_item_count(window_), 5);
  EXPECT_EQ(item_text(window_, 2), u"&1 A");
  EXPECT_EQ(item_text(window_, 3), u"&2 B");
  EXPECT_EQ(item_text(window_, 4), u"&3 C");
  EXPECT_EQ(get_menu_state(window_, 102, MF_BYCOMMAND), MF_CHECKED) << "the active child is checked";
  EXPECT_EQ(active(), c);

  // Activation names the old and the new child to both.
  log.clear();
  send_message(g_client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(a), 0);
  EXPECT_EQ(active(), a);
  bool seenOld = false, seenNew = false;
  for (const auto& call : log.calls()) {
    // The request sent to the client has the same message number but other parameters, so it is
    // skipped; what remains are the notices to the children.
    if (call.message != WM_MDIACTIVATE || call.window == g_client) continue;
    // Both receivers get the same pair: the child losing activation in wParam and the one gaining
    // it in lParam. A child tells its role by comparing them with its own handle.
    EXPECT_EQ(call.wParam, reinterpret_cast<WPARAM>(c));
    EXPECT_EQ(call.lParam, reinterpret_cast<LPARAM>(a));
    seenOld = seenOld || call.window == c;
    seenNew = seenNew || call.window == a;
  }
  EXPECT_TRUE(seenOld && seenNew);
  EXPECT_EQ(get_menu_state(window_, 100, MF_BYCOMMAND), MF_CHECKED);
  EXPECT_EQ(get_menu_state(window_, 102, MF_BYCOMMAND), 0u);

  // A new title refreshes the list; choosing an entry activates its child.
  set_window_text(b, u"Bee");
  EXPECT_EQ(item_text(window_, 3), u"&2 Bee");
  // Id 101 belongs to b at this point. The command goes to the frame, as a menu choice would, and
  // the frame's default procedure has to pass it on to the client.
  send_message(frame_, WM_COMMAND, 101, 0);
  EXPECT_EQ(active(), b);

  // Closing a child renumbers the rest.
  send_message(a, WM_CLOSE, 0, 0);
  // With a gone, b moves from id 100 + 1 to 100 and its label from 2 to 1. The menu has four
  // entries left: its own item, the separator and two children.
  EXPECT_FALSE(is_window(a));
  EXPECT_EQ(get_dlg_ctrl_id(b), 100);
  EXPECT_EQ(item_text(window_, 2), u"&1 Bee");
  EXPECT_EQ(get_menu_item_count(window_), 4);

  // Past nine windows: "More Windows...".
  for (int i = 0; i < 9; ++i) child(u"N");
  EXPECT_EQ(item_text(window_, static_cast<std::uint32_t>(get_menu_item_count(window_) - 1)), u"&More Windows...");
}

TEST_F(Mdi, AMaximisedChildPutsItsMenuAndButtonsOnTheFrameBar) {
  HWND a = child(u"A");
  HWND b = child(u"B");
  (void)a;
  const std::int32_t before = get_menu_item_count(bar_);
  send_message(g_client, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(b), 0);
  bool maximized = false;
  EXPECT_EQ(active(&maximized), b);
  EXPECT_TRUE(maximized);
  // The four extra items are the child's system menu as a popup at position 0 and three further
  // items for the buttons. Every original item shifts by one while the child is maximised.
  EXPECT_EQ(get_menu_item_count(bar_), before + 4);
  HMENU sys = get_sub_menu(bar_, 0);
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(get_menu_item_id(sys, 0), SC_RESTORE);
  EXPECT_EQ(get_window_text(frame_), u"F - [B]");
  // The child's client area fills the MDI client.
  Rect cr{}, kr{};
  get_client_rect(g_client, &cr);
  get_client_rect(b, &kr);
  EXPECT_EQ(kr.right, cr.right);
  EXPECT_EQ(kr.bottom, cr.bottom);
  // The close button on the bar reaches the child as a system command.
  send_message(frame_, WM_COMMAND, SC_RESTORE, 0);
  EXPECT_EQ(get_menu_item_count(bar_), before);
  EXPECT_EQ(get_window_text(frame_), u"F");
  EXPECT_FALSE(is_zoomed(b));

  // A new frame menu takes over the maximised child's items; the old one is answered.
  send_message(g_client, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(b), 0);
  HMENU other = create_menu();
  HMENU otherWindow = create_popup_menu();
  append_menu(other, MF_POPUP, reinterpret_cast<std::uintptr_t>(otherWindow), u"&Window");
  const auto old = reinterpret_cast<HMENU>(send_message(g_client, WM_MDISETMENU, reinterpret_cast<WPARAM>(other),
                                                         reinterpret_cast<LPARAM>(otherWindow)));
  EXPECT_EQ(old, bar_);
  EXPECT_EQ(get_menu(frame_), other);
  EXPECT_EQ(get_menu_item_count(bar_), before);
  EXPECT_EQ(get_menu_item_count(other), 1 + 4);
  // The new window menu was empty, so the list has just the two children and no separator before
  // them. In the first test the menu had an item of its own and a separator was counted.
  EXPECT_EQ(get_menu_item_count(otherWindow), 2) << "the list moved to the new window menu";
  EXPECT_EQ(get_window_text(frame_), u"F - [B]");
  // The first bar is put back before the other is destroyed, because destroying a menu also
  // destroys its submenus and the frame must not be left naming either.
  send_message(g_client, WM_MDISETMENU, reinterpret_cast<WPARAM>(bar_), reinterpret_cast<LPARAM>(window_));
  destroy_menu(other);
  EXPECT_EQ(get_menu_item_count(bar_), before + 4);

  // Choosing "Close" in the child's menu on the frame's bar closes the child.
  kvp::testing::ScopedResponder r(ModalKind::Menu, [](ModalKind, HWND) {
    kvp::testing::key_press(VK_DOWN);
    EXPECT_TRUE(kvp::testing::menu_choose(SC_CLOSE));
  });
  set_focus(frame_);
  kvp::testing::key_press(VK_F10);
  kvp::testing::pump();
  EXPECT_FALSE(is_window(b));
  EXPECT_EQ(active(&maximized), a);
  EXPECT_TRUE(maximized) << "the next child takes over the maximised state";
  EXPECT_EQ(get_menu_item_count(bar_), before + 4);
  EXPECT_EQ(get_window_text(frame_), u"F - [A]");
}

TEST_F(Mdi, SystemKeysCloseAndCycle) {
  HWND a = child(u"A"), b = child(u"B"), c = child(u"C");
  // Presses the modifiers, then the key, releases them in reverse order and drains the queue. It
  // returns how many messages the MDI translation took; the rest are dispatched as in a normal
  // message loop.
  auto press = [&](std::vector<std::int32_t> held, std::int32_t key) {
    for (std::int32_t k : held) kvp::testing::key_down(k);
    kvp::testing::key_down(key);
    kvp::testing::key_up(key);
    for (auto it = held.rbegin(); it != held.rend(); ++it) kvp::testing::key_up(*it);
    Message m{};
    std::size_t taken = 0;
    while (peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (translate_mdi_sys_accel(g_client, &m)) {
        ++taken;
      } else {
        translate_message(&m);
        dispatch_message(&m);
      }
    }
    return taken;
  };
  EXPECT_EQ(active(), c);
  // One message taken means just the key-down of F6 counts. The Ctrl messages and the key-up pass
  // through to the normal dispatch.
  EXPECT_EQ(press({VK_CONTROL}, VK_F6), 1u);
  EXPECT_EQ(active(), a) << "next wraps to the first";
  // Shift reverses the direction, so from a, the first child, the step goes back to c, the last.
  EXPECT_EQ(press({VK_CONTROL, VK_SHIFT}, VK_TAB), 1u);
  EXPECT_EQ(active(), c);
  EXPECT_EQ(press({}, VK_F4), 0u) << "without Ctrl the key is not taken";
  EXPECT_EQ(press({VK_CONTROL}, VK_F4), 1u);
  EXPECT_FALSE(is_window(c));
  EXPECT_TRUE(is_window(a) && is_window(b));
  EXPECT_NE(active(), nullptr);
}

TEST_F(Mdi, TilingAndCascading) {
  std::vector<HWND> ws;
  for (const char16_t* t : {u"1", u"2", u"3", u"4"}) ws.push_back(child(t));
  Rect cr{};
  get_client_rect(g_client, &cr);
  // Four children tiled vertically form two columns of two, filled column by column: 1 top left, 2
  // below it, 3 top right, 4 below that.
  send_message(g_client, WM_MDITILE, MDITILE_VERTICAL, 0);
  std::vector<Rect> rs;
  Point origin{0, 0};
  client_to_screen(g_client, &origin);
  for (HWND w : ws) {
    Rect r{};
    get_window_rect(w, &r);
    // Window rectangles are in screen coordinates; subtracting the client's origin makes them
    // comparable with the expected cells.
    rs.push_back(Rect{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y});
  }
  // Integer halves: a client area of 601 by 400 gives cells of 300 by 200, the second column ends
  // at 600 and one pixel stays uncovered.
  const std::int32_t hw = cr.right / 2, hh = cr.bottom / 2;
  const Rect expected[] = {{0, 0, hw, hh}, {0, hh, hw, 2 * hh}, {hw, 0, 2 * hw, hh}, {hw, hh, 2 * hw, 2 * hh}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rs[i].left, expected[i].left);
    EXPECT_EQ(rs[i].top, expected[i].top);
    EXPECT_EQ(rs[i].right, expected[i].right);
    EXPECT_EQ(rs[i].bottom, expected[i].bottom);
  }
  send_message(g_client, WM_MDICASCADE, 0, 0);
  Rect r0{}, r1{};
  get_window_rect(ws[0], &r0);
  get_window_rect(ws[1], &r1);
  // The step is the height of a caption plus the frame, enough to keep the title of the window
  // behind visible.
  EXPECT_EQ(r1.left - r0.left, gdi::get_system_metrics(SM_CYCAPTION) + gdi::get_system_metrics(SM_CYFRAME));
  EXPECT_EQ(r1.right - r1.left, r0.right - r0.left);
}

}  // namespace
