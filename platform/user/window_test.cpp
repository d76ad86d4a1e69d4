// Windows: creation and destruction sequences, the frame, longs, properties,
// subclassing, and windows that go while their messages are handled.
#include <gtest/gtest.h>

#include <thread>

#include "platform/file/file.h"
#include "platform/gdi/syscolor.h"
#include "platform/user/sysparams.h"
#include "platform/user/testing/testing.h"

namespace {

using namespace kvp;
using namespace kvp::usr;
using kvp::testing::handler_proc;
using kvp::testing::MessageLog;
using kvp::testing::set_window_handler;

// Fixture for the tests below. Messages to its windows go through handler_proc, so a test changes
// behaviour with set_window_handler for one window or set_default_handler for windows that don't
// exist yet.
class Windows : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without the
    // class that make() names.
    ASSERT_NE(kvp::testing::register_test_class(u"Test Window", handler_proc), 0);
  }
  // Takes edges, not a size: the default {100, 100, 500, 400} makes a 400 by 300 window at (100,
  // 100). With WS_CHILD the rectangle is in the parent's client coordinates; with WS_POPUP the
  // parent argument becomes the owner.
  HWND make(std::uint32_t style, HWND parent = nullptr, Rect r = {100, 100, 500, 400}, std::uint32_t exStyle = 0) {
    return create_window(exStyle, u"Test Window", u"w", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         parent, nullptr, nullptr, nullptr);
  }
};

TEST_F(Windows, ParentWithTwoChildrenCreatedShownAndDestroyed) {
  // The log must exist before the first window, since the expected sequence starts with the
  // parent's creation messages.
  MessageLog log;
  HWND p = make(WS_OVERLAPPEDWINDOW);
  HWND c1 = make(WS_CHILD | WS_VISIBLE, p, {10, 10, 110, 60});
  HWND c2 = make(WS_CHILD | WS_VISIBLE, p, {10, 70, 110, 120});
  ASSERT_TRUE(p && c1 && c2);
  show_window(p, SW_SHOW);
  // Checked only after show_window: c2 has WS_VISIBLE from the start, but p was made without it,
  // and a child counts as visible only when its ancestors are.
  EXPECT_TRUE(is_window_visible(c2));
  ASSERT_TRUE(destroy_window(p));
  EXPECT_FALSE(is_window(c1));

  using Seq = std::vector<std::pair<HWND, std::uint32_t>>;
  // The whole log is compared, so an extra, missing or reordered message fails. Each child reports
  // to p with WM_PARENTNOTIFY after its own WM_MOVE and before its show messages, and showing or
  // hiding p later sends the children nothing.
  const Seq expected = {
      {p, WM_GETMINMAXINFO}, {p, WM_NCCREATE}, {p, WM_NCCALCSIZE}, {p, WM_CREATE}, {p, WM_SIZE}, {p, WM_MOVE},
      {c1, WM_NCCREATE}, {c1, WM_NCCALCSIZE}, {c1, WM_CREATE}, {c1, WM_SIZE}, {c1, WM_MOVE}, {p, WM_PARENTNOTIFY},
      {c1, WM_SHOWWINDOW}, {c1, WM_WINDOWPOSCHANGING}, {c1, WM_WINDOWPOSCHANGED},
      {c2, WM_NCCREATE}, {c2, WM_NCCALCSIZE}, {c2, WM_CREATE}, {c2, WM_SIZE}, {c2, WM_MOVE}, {p, WM_PARENTNOTIFY},
      {c2, WM_SHOWWINDOW}, {c2, WM_WINDOWPOSCHANGING}, {c2, WM_WINDOWPOSCHANGED},
      // Shown and activated.
      {p, WM_SHOWWINDOW}, {p, WM_WINDOWPOSCHANGING}, {p, WM_WINDOWPOSCHANGED}, {p, WM_NCACTIVATE}, {p, WM_ACTIVATE},
      {p, WM_SETFOCUS},
      // Hidden, deactivated, destroyed: WM_DESTROY parents first, WM_NCDESTROY children first.
      {p, WM_WINDOWPOSCHANGING}, {p, WM_WINDOWPOSCHANGED}, {p, WM_NCACTIVATE}, {p, WM_ACTIVATE}, {p, WM_KILLFOCUS},
      {p, WM_DESTROY}, {c1, WM_DESTROY}, {c2, WM_DESTROY}, {c1, WM_NCDESTROY}, {c2, WM_NCDESTROY}, {p, WM_NCDESTROY},
  };
  EXPECT_EQ(log.sequence(), expected);
  const auto calls = log.calls();
  // Finds the first notification, which belongs to c1 because c1 is created before c2. The low
  // word of wParam holds the event and lParam the child.
  const auto notify = std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.message == WM_PARENTNOTIFY; });
  ASSERT_NE(notify, calls.end());
  EXPECT_EQ(loword(notify->wParam), WM_CREATE);
  EXPECT_EQ(notify->lParam, reinterpret_cast<LPARAM>(c1));
}

TEST_F(Windows, RefusedCreationSendsOnlyWhatBelongsToIt) {
  // Each refusal value goes with the message it refuses: 0 with WM_NCCREATE, -1 with WM_CREATE.
  // The other value would let that message pass.
  for (LRESULT refuse : {LRESULT{0}, LRESULT{-1}}) {
    const std::uint32_t refused = refuse == 0 ? WM_NCCREATE : WM_CREATE;
    // Set as the default because creation messages arrive before the caller has a handle to attach
    // a handler to. Returning nullopt leaves every other message to its normal handling.
    kvp::testing::set_default_handler([&](HWND, std::uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m == refused) return refuse;
      return std::nullopt;
    });
    MessageLog log;
    EXPECT_EQ(make(WS_CHILD, make(WS_OVERLAPPED)), nullptr) << refused;
    const auto seq = log.sequence();
    ASSERT_FALSE(seq.empty());
    if (refuse == 0) {
      // WM_NCDESTROY comes last in both branches; what differs is the message before it.
      // WM_DESTROY appears only when creation got as far as WM_CREATE.
      EXPECT_EQ(seq.back().second, WM_NCDESTROY);
      EXPECT_EQ(seq[seq.size() - 2].second, WM_NCCREATE) << "no WM_DESTROY after a refused WM_NCCREATE";
    } else {
      EXPECT_EQ(seq[seq.size() - 2].second, WM_DESTROY);
      EXPECT_EQ(seq.back().second, WM_NCDESTROY);
    }
    // The handler holds references to refuse and refused, which end with this pass of the loop, so
    // it has to be removed here.
    kvp::testing::set_default_handler({});
  }
}

TEST_F(Windows, HandlesHaveGenerationsAndStaleOnesFailWith1400) {
  HWND a = make(WS_OVERLAPPED);
  const auto va = reinterpret_cast<std::uintptr_t>(a);
  // HWND is as wide as a pointer, yet the handle value has to fit in 32 bits.
  EXPECT_LE(va, 0xFFFFFFFFu);
  EXPECT_NE(va, 0xFFFFu);
  // Destroyed before b is made, so that a's slot is free to be used again.
  ASSERT_TRUE(destroy_window(a));
  HWND b = make(WS_OVERLAPPED);
  EXPECT_NE(a, b) << "a reused slot gets a new generation";
  // Cleared first so the error read below comes from the stale handle. The returned 0 proves
  // nothing alone, since 0 is also a valid style.
  file::set_last_error(0);
  EXPECT_EQ(get_window_long(a, GWL_STYLE), 0);
  EXPECT_EQ(file::last_error(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(set_window_pos(a, nullptr, 0, 0, 1, 1, 0));
  EXPECT_FALSE(post_message(a, WM_USER, 0, 0));
  EXPECT_EQ(send_message(a, WM_USER, 0, 0), 0);
}

// A control's notification target in one look-up answers as get_parent
// and get_dlg_ctrl_id do, the error of a stale handle too.
TEST_F(Windows, TheNotifyTargetIsTheParentWithTheControlId) {
  HWND top = make(WS_OVERLAPPED);
  HWND child = make(WS_CHILD, top);
  set_window_long(child, GWL_ID, 42);
  // An owned popup, not a child: get_parent answers with its owner, and get_notify_target has to
  // agree.
  HWND owned = create_window(0, u"Test Window", u"w", WS_POPUP, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
  HWND stale = make(WS_OVERLAPPED);
  ASSERT_TRUE(destroy_window(stale));
  for (HWND w : {top, child, owned, stale, static_cast<HWND>(nullptr)}) {
    file::set_last_error(0);
    const HWND parent = get_parent(w);
    // Saved before the error is cleared again, so both look-ups start from 0 and their errors can
    // be compared, for the valid windows as well as the stale and null ones.
    const std::uint32_t error = file::last_error();
    file::set_last_error(0);
    // Starts at -1 so that an id left unwritten shows up against get_dlg_ctrl_id, which is called
    // last so that it can't disturb the error being compared.
    std::int32_t id = -1;
    EXPECT_EQ(get_notify_target(w, &id), parent);
    EXPECT_EQ(file::last_error(), error);
    EXPECT_EQ(id, get_dlg_ctrl_id(w));
  }
  // The loop only shows that the functions agree with each other; this pins the actual answers for
  // the child.
  std::int32_t id = 0;
  EXPECT_EQ(get_notify_target(child, &id), top);
  EXPECT_EQ(id, 42);
}

TEST_F(Windows, ClientAreaFollowsTheMetricsTable) {
  // The four metrics all differ, so a mix-up of horizontal and vertical, or of frame and caption,
  // changes a result below.
  gdi::set_system_metric(SM_CXFRAME, 5);
  gdi::set_system_metric(SM_CYFRAME, 6);
  gdi::set_system_metric(SM_CYCAPTION, 20);
  gdi::set_system_metric(SM_CXVSCROLL, 17);
  HWND w = make(WS_OVERLAPPEDWINDOW | WS_VSCROLL);
  Rect c{};
  ASSERT_TRUE(get_client_rect(w, &c));
  // Two side frames and the scroll bar leave 400 - 10 - 17 = 373; two frames and the caption leave
  // 300 - 12 - 20 = 268 for the height.
  EXPECT_EQ(c.right, 400 - 2 * 5 - 17);
  EXPECT_EQ(c.bottom, 300 - 2 * 6 - 20);
  Point origin{0, 0};
  client_to_screen(w, &origin);
  // The client origin is the window corner plus one frame, and the caption vertically: 100 + 5 and
  // 100 + 6 + 20.
  EXPECT_EQ(origin.x, 105);
  EXPECT_EQ(origin.y, 126);
  Rect adjusted{0, 0, 100, 50};
  // The reverse calculation, from client to window: the top goes up by frame and caption to -26,
  // the bottom down by one frame from 50 to 56.
  adjust_window_rect_ex(&adjusted, WS_OVERLAPPEDWINDOW, false, 0);
  EXPECT_EQ(adjusted.left, -5);
  EXPECT_EQ(adjusted.top, -26);
  EXPECT_EQ(adjusted.bottom, 56);

  // A child's client area is in its parent's client coordinates.
  HWND child = make(WS_CHILD | WS_BORDER, w, {10, 20, 60, 70});
  Rect cr{};
  get_window_rect(child, &cr);
  // Screen position is the parent's client origin (105, 126) plus the child's (10, 20).
  EXPECT_EQ(cr.left, 115);
  EXPECT_EQ(cr.top, 146);
  Point p{0, 0};
  map_window_points(child, w, &p, 1);
  // WS_BORDER puts the child's client area one pixel inside its corner, so (10, 20) becomes (11,
  // 21).
  EXPECT_EQ(p.x, 11);
  EXPECT_EQ(p.y, 21);
}

TEST_F(Windows, MovesSendWindowPosMessagesAndSizeAndMoveOnlyForChanges) {
  HWND w = make(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 100, 100});
  // Made after the window, so creation messages stay out of the lists.
  MessageLog log;
  ASSERT_TRUE(move_window(w, 10, 20, 100, 100, true));
  // Only the position changed, so neither WM_NCCALCSIZE nor WM_SIZE is sent. The next move changes
  // only the width and gets those two but no WM_MOVE.
  EXPECT_EQ(log.messages_of(w), (std::vector<std::uint32_t>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE}));
  log.clear();
  ASSERT_TRUE(move_window(w, 10, 20, 150, 100, true));
  EXPECT_EQ(log.messages_of(w), (std::vector<std::uint32_t>{WM_WINDOWPOSCHANGING, WM_NCCALCSIZE,
                                                            WM_WINDOWPOSCHANGED, WM_SIZE}));
  log.clear();
  ASSERT_TRUE(move_window(w, 10, 20, 150, 100, true));
  EXPECT_TRUE(log.calls().empty()) << "a move to the same place sends nothing";

  // WM_WINDOWPOSCHANGING may change the outcome.
  set_window_handler(w, [](HWND, std::uint32_t m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
    // lParam points to the record the move is then carried out from, so writing cx here replaces
    // the requested width of 300 with 77.
    if (m == WM_WINDOWPOSCHANGING) reinterpret_cast<WindowPos*>(lp)->cx = 77;
    return std::nullopt;
  });
  move_window(w, 10, 20, 300, 100, true);
  Rect r{};
  get_window_rect(w, &r);
  EXPECT_EQ(r.right - r.left, 77);
}

TEST_F(Windows, LongsPropertiesAndClassInfo) {
  // Twelve extra bytes hold one 4-byte long at offset 0 and one 8-byte value at offset 4, which
  // ends exactly at the limit.
  ASSERT_NE(kvp::testing::register_test_class(u"Test Extra", handler_proc, CS_DBLCLKS | CS_GLOBALCLASS, 12), 0);
  HWND w = create_window(0, u"TEST EXTRA", u"x", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr) << "class names compare without case";
  WindowClass info{};
  ASSERT_TRUE(get_class_info(nullptr, u"test extra", &info));
  EXPECT_EQ(info.proc, &handler_proc);
  EXPECT_EQ(info.windowExtra, 12);
  EXPECT_EQ(get_class_name(w), u"Test Extra");

  // The value needs more than 32 bits, so a store cut to a long would show. Reading offset 0
  // afterwards shows the bytes before it untouched.
  set_window_long_ptr(w, 4, std::intptr_t{0x123456789});
  EXPECT_EQ(get_window_long_ptr(w, 4), std::intptr_t{0x123456789});
  EXPECT_EQ(get_window_long(w, 0), 0);
  file::set_last_error(0);
  // Eight bytes from offset 5 would end at 13, past the 12 there are. The error tells this 0 from
  // a stored one.
  EXPECT_EQ(get_window_long_ptr(w, 5), 0);
  EXPECT_EQ(file::last_error(), ERROR_INVALID_INDEX);
  // Returns the previous value, here the 0 of a window created without an id.
  EXPECT_EQ(set_window_long(w, GWL_ID, 42), 0);
  EXPECT_EQ(get_window_long(w, GWL_ID), 42);
  set_window_long_ptr(w, GWL_USERDATA, 99);
  EXPECT_EQ(get_window_long_ptr(w, GWL_USERDATA), 99);

  // A style change goes through WM_STYLECHANGING, which may alter it.
  set_window_handler(w, [](HWND, std::uint32_t m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    // wParam says which long is changing; the test keeps an extended style change from being
    // altered too.
    if (m == WM_STYLECHANGING && static_cast<std::int32_t>(wp) == GWL_STYLE) {
      reinterpret_cast<StyleStruct*>(lp)->styleNew |= WS_BORDER;
    }
    return std::nullopt;
  });
  set_window_long(w, GWL_STYLE, static_cast<std::int32_t>(WS_OVERLAPPED | WS_SYSMENU));
  // WS_OVERLAPPED is zero, so what remains is WS_SYSMENU as asked and WS_BORDER as added by the
  // handler.
  EXPECT_EQ(static_cast<std::uint32_t>(get_window_long(w, GWL_STYLE)), WS_SYSMENU | WS_BORDER);

  // Properties by name or atom, without case.
  int data = 0;
  EXPECT_TRUE(set_prop(w, u"CTLDATA", &data));
  const ATOM atom = find_atom(u"ctldata");
  // An atom is passed as a small integer in place of the name pointer, so it must never be read as
  // a string.
  EXPECT_EQ(get_prop(w, reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(atom))), &data);
  EXPECT_EQ(get_prop(w, u"CtlData"), &data);
  EXPECT_EQ(remove_prop(w, u"ctldata"), &data);
  EXPECT_EQ(get_prop(w, u"CTLDATA"), nullptr);

  // Atoms and registered messages share one range.
  const std::uint32_t msg = register_window_message(u"Test Window Message");
  EXPECT_GE(msg, 0xC000u);
  EXPECT_EQ(find_atom(u"TEST WINDOW MESSAGE"), msg);
}

// A property asked for by atom, and a window's existence, are answered again
// at once on the same thread; each change below must still be seen, on this
// thread and on another.
TEST_F(Windows, RepeatedPropertyAndWindowChecksSeeEveryChange) {
  auto by_atom = [](ATOM a) { return reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(a)); };
  int one = 1, two = 2;
  HWND w = make(WS_OVERLAPPED);
  ASSERT_TRUE(set_prop(w, u"Test Kept Prop", &one));
  const ATOM atom = find_atom(u"test kept prop");
  ASSERT_NE(atom, 0);
  EXPECT_EQ(get_prop(w, by_atom(atom)), &one);
  // Asked twice on purpose: the repeat is the case that may be answered from what the first call
  // found.
  EXPECT_EQ(get_prop(w, by_atom(atom)), &one);
  ASSERT_TRUE(set_prop(w, u"TEST KEPT PROP", &two));
  EXPECT_EQ(get_prop(w, by_atom(atom)), &two) << "a changed value";
  // Joined before the next read, so the other thread's change is certain to have happened when
  // this thread asks again.
  std::thread([&] { set_prop(w, by_atom(atom), &one); }).join();
  EXPECT_EQ(get_prop(w, by_atom(atom)), &one) << "a value set on another thread";
  EXPECT_EQ(remove_prop(w, by_atom(atom)), &one);
  EXPECT_EQ(get_prop(w, by_atom(atom)), nullptr) << "a removed property";

  // The atom number freed and given to another name.
  const ATOM held = add_atom(u"Test Kept Other");
  ASSERT_TRUE(set_prop(w, by_atom(held), &two));
  EXPECT_EQ(get_prop(w, by_atom(held)), &two);
  // The property is removed while its atom is still valid; && deletes the atom only after that
  // removal gave the right value.
  EXPECT_TRUE(remove_prop(w, by_atom(held)) == &two && delete_atom(held));
  EXPECT_EQ(get_prop(w, by_atom(held)), nullptr) << "a freed atom names nothing";

  // A window that goes, and one made after it.
  const ATOM kept = add_atom(u"Test Kept Window");
  ASSERT_TRUE(set_prop(w, by_atom(kept), &one));
  EXPECT_EQ(get_prop(w, by_atom(kept)), &one);
  EXPECT_TRUE(is_window(w));
  EXPECT_TRUE(is_window(w));
  std::thread([&] { EXPECT_TRUE(is_window(w)); }).join();
  ASSERT_TRUE(destroy_window(w));
  EXPECT_FALSE(is_window(w)) << "a destroyed window";
  EXPECT_EQ(get_prop(w, by_atom(kept)), nullptr);
  HWND next = make(WS_OVERLAPPED);
  EXPECT_TRUE(is_window(next));
  // A new window may take over the destroyed one's place, but must not answer with its property.
  EXPECT_EQ(get_prop(next, by_atom(kept)), nullptr);
  destroy_window(next);
  EXPECT_FALSE(is_window(next));
  delete_atom(kept);
}

TEST_F(Windows, SystemParametersAndTheMenuBar) {
  static_assert(sizeof(NonClientMetrics) == 504);
  NonClientMetrics ncm{};
  // The full record is 504 bytes; 500 is the form without the trailing 4-byte iPaddedBorderWidth.
  ncm.cbSize = 500;
  ASSERT_TRUE(system_parameters_info(SPI_GETNONCLIENTMETRICS, ncm.cbSize, &ncm, 0));
  EXPECT_EQ(std::u16string(ncm.lfMessageFont.lfFaceName), u"Tahoma");
  EXPECT_EQ(ncm.lfMessageFont.lfHeight, -11);
  EXPECT_EQ(ncm.lfCaptionFont.lfWeight, 700);
  EXPECT_EQ(ncm.iPaddedBorderWidth, 0) << "beyond a 500-byte record nothing is written";
  ncm.cbSize = 100;
  // The size inside the record is what gets refused here, as the size argument is 0.
  EXPECT_FALSE(system_parameters_info(SPI_GETNONCLIENTMETRICS, 0, &ncm, 0));
  Rect work{};
  ASSERT_TRUE(system_parameters_info(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.right, gdi::get_system_metrics(SM_CXSCREEN));
  std::uint32_t lines = 0;
  ASSERT_TRUE(system_parameters_info(SPI_GETWHEELSCROLLLINES, 0, &lines, 0));
  EXPECT_EQ(lines, 3u);

  HWND w = make(WS_OVERLAPPEDWINDOW);
  Rect before{}, after{};
  get_client_rect(w, &before);
  int menu = 0;
  // The address of a local int serves as the menu handle. The same pointer must come back, and the
  // client area must lose one menu bar of height.
  ASSERT_TRUE(set_menu(w, &menu));
  EXPECT_EQ(get_menu(w), static_cast<HMENU>(&menu));
  get_client_rect(w, &after);
  EXPECT_EQ(before.bottom - after.bottom, gdi::get_system_metrics(SM_CYMENU));
  ASSERT_TRUE(animate_window(w, 200, AW_BLEND | AW_ACTIVATE));
  EXPECT_TRUE(is_window_visible(w));
  // Showing a window that is already visible fails, while AW_HIDE next needs it visible, so the
  // order of the three calls matters.
  EXPECT_FALSE(animate_window(w, 200, AW_BLEND)) << "already shown";
  ASSERT_TRUE(animate_window(w, 200, AW_HIDE | AW_SLIDE));
  EXPECT_FALSE(is_window_visible(w));
  // Every call is kept, the refused one too.
  EXPECT_EQ(animate_log(), (std::vector<AnimateRecord>{{w, 200, AW_BLEND | AW_ACTIVATE},
                                                      {w, 200, AW_BLEND},
                                                      {w, 200, AW_HIDE | AW_SLIDE}}));
  // The log is shared by all windows and grows with each call, so it is emptied for whatever
  // compares it next.
  clear_animate_log();
  EXPECT_TRUE(animate_log().empty());
}

// Subclassing: the new procedure sees the message first and calls the old one.
std::vector<std::uint32_t>* g_subclass_seen = nullptr;
// A window procedure is a plain function and can't capture, so the previous procedure is kept in a
// global.
WNDPROC g_old_proc = nullptr;
// Records each message, then passes it on. For WM_USER + 1 it adds 5 to the old procedure's
// result, so a handler returning 10 gives the sender 15, which shows that both ran.
LRESULT subclass_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  if (g_subclass_seen) g_subclass_seen->push_back(m);
  if (m == WM_USER + 1) return 5 + call_window_proc(g_old_proc, w, m, wp, lp);
  return call_window_proc(g_old_proc, w, m, wp, lp);
}

TEST_F(Windows, SubclassingThroughTheWindowProcedureLong) {
  HWND w = make(WS_OVERLAPPED);
  set_window_handler(w, [](HWND, std::uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER + 1) return 10;
    return std::nullopt;
  });
  std::vector<std::uint32_t> seen;
  g_subclass_seen = &seen;
  g_old_proc = reinterpret_cast<WNDPROC>(set_window_long_ptr(w, GWL_WNDPROC, reinterpret_cast<std::intptr_t>(&subclass_proc)));
  EXPECT_EQ(g_old_proc, &handler_proc);
  EXPECT_EQ(send_message(w, WM_USER + 1, 0, 0), 15);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{WM_USER + 1}));
  destroy_window(w);
  // Cleared because seen is a local of this test. The window is destroyed first, while its last
  // messages can still be recorded.
  g_subclass_seen = nullptr;
}

TEST_F(Windows, TreeNavigationAndZOrder) {
  HWND p = make(WS_OVERLAPPED);
  HWND a = make(WS_CHILD, p);
  HWND b = make(WS_CHILD, p);
  set_window_long(b, GWL_ID, 7);
  EXPECT_EQ(get_window(p, GW_CHILD), a) << "children keep creation order from the top";
  EXPECT_EQ(get_window(a, GW_HWNDNEXT), b);
  EXPECT_EQ(get_window(b, GW_HWNDPREV), a);
  EXPECT_EQ(get_parent(b), p);
  EXPECT_EQ(get_ancestor(b, GA_ROOT), p);
  EXPECT_TRUE(is_child(p, b));
  EXPECT_EQ(get_dlg_item(p, 7), b);
  // The two flags make the zero position and size ignored, so only the order changes and b moves
  // above a.
  set_window_pos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(get_window(p, GW_CHILD), b);
  std::vector<HWND> seen;
  // Returning true keeps the enumeration going. It follows the current z-order, so b now comes
  // before a although a was created first.
  enum_child_windows(p, [&](HWND h) {
    seen.push_back(h);
    return true;
  });
  EXPECT_EQ(seen, (std::vector<HWND>{b, a}));
  HWND owned = make(WS_POPUP, p);
  EXPECT_EQ(get_parent(owned), p) << "a popup's parent is its owner";
  EXPECT_EQ(get_window(owned, GW_OWNER), p);
  destroy_window(p);
  EXPECT_FALSE(is_window(owned)) << "owned windows go with their owner";
}

TEST_F(Windows, DestroyedInItsOwnProcedureOrWhileItsMessagesRun) {
  // In its own procedure, in the middle of a send.
  HWND w = make(WS_OVERLAPPED);
  set_window_handler(w, [](HWND self, std::uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER) {
      // The window goes while its own handler is still running, yet the 3 returned afterwards must
      // reach the sender.
      destroy_window(self);
      EXPECT_FALSE(is_window(self));
      return 3;
    }
    return std::nullopt;
  });
  EXPECT_EQ(send_message(w, WM_USER, 0, 0), 3);
  EXPECT_FALSE(is_window(w));
  file::set_last_error(0);
  EXPECT_FALSE(set_window_text(w, u"x"));
  EXPECT_EQ(file::last_error(), ERROR_INVALID_WINDOW_HANDLE);

  // Messages posted to it before it went are dropped with it.
  HWND v = make(WS_OVERLAPPED);
  post_message(v, WM_USER + 5, 0, 0);
  destroy_window(v);
  Message m{};
  // The filter admits only the posted message, so anything else in the queue can't affect the
  // result.
  EXPECT_FALSE(peek_message(&m, nullptr, WM_USER + 5, WM_USER + 5, PM_REMOVE));

  // A child destroying its parent from its own WM_DESTROY, and a parent
  // destroyed during WM_CREATE of its child.
  HWND p = make(WS_OVERLAPPED);
  HWND c = make(WS_CHILD, p);
  set_window_handler(c, [p](HWND, std::uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // Runs inside the destroy_window(p) below, which has already begun, so this nested call meets
    // a window half gone. The outer call must still succeed and both windows end.
    if (m == WM_DESTROY) destroy_window(p);
    return std::nullopt;
  });
  EXPECT_TRUE(destroy_window(p));
  EXPECT_FALSE(is_window(p));
  EXPECT_FALSE(is_window(c));

  HWND q = make(WS_OVERLAPPED);
  // Installed after q exists, or q's own WM_CREATE would trigger it. The child's WM_CREATE then
  // destroys q and the child with it, so creation has to return null, not a dead handle.
  kvp::testing::set_default_handler([q](HWND, std::uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_CREATE) destroy_window(q);
    return std::nullopt;
  });
  EXPECT_EQ(make(WS_CHILD, q), nullptr);
  EXPECT_FALSE(is_window(q));
}

}  // namespace
