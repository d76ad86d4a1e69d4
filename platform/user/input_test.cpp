// Input on the real path: hit testing, activation, capture, double clicks,
// key state, characters, keyboard layouts and mouse tracking.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/user/driver.h"
#include "platform/user/input.h"
#include "platform/user/testing/testing.h"

namespace {

using namespace kvp;
using namespace kvp::usr;
using kvp::testing::handler_proc;
using kvp::testing::MessageLog;
using kvp::testing::set_window_handler;

// Fixture for the tests below. It registers two window classes that share handler_proc and differ
// only in CS_DBLCLKS, so a test can give one window its own behaviour with set_window_handler and
// choose whether second presses may become double clicks.
class Input : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs against a missing
    // class.
    ASSERT_NE(kvp::testing::register_test_class(u"Test Input", handler_proc), 0);
    ASSERT_NE(kvp::testing::register_test_class(u"Test Input Dbl", handler_proc, CS_DBLCLKS), 0);
  }
  // A frameless shown window at a screen rectangle.
  static HWND popup(Rect r, const char16_t* cls = u"Test Input") {
    // Rect holds edges while create_window takes a size: {100, 100, 200, 200} becomes a 100 x 100
    // window at (100, 100). With no frame, the client origin is the window's corner, which the
    // coordinate checks below rely on.
    return create_window(0, cls, u"", WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr,
                         nullptr, nullptr, nullptr);
  }
  // The rectangle is relative to the parent's client area, so a child at {10, 10, 60, 60} in a
  // popup at (200, 0) starts at screen (210, 10).
  static HWND child(HWND parent, Rect r, std::uint32_t style = 0) {
    return create_window(0, u"Test Input", u"", WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                         r.bottom - r.top, parent, nullptr, nullptr, nullptr);
  }
};

// The button messages a window got.
std::vector<std::uint32_t> buttons(const MessageLog& log, HWND w) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t m : log.messages_of(w)) {
    // One range test is enough because the down, up and double-click messages of the left, right
    // and middle buttons are numbered consecutively. Moves lie just below the range and the wheel
    // just above it, so neither is collected.
    if (m >= WM_LBUTTONDOWN && m <= WM_MBUTTONDBLCLK) out.push_back(m);
  }
  return out;
}

// One row of DoubleClicks: the window class, how the second click differs from the first, and the
// message expected for the second press.
struct DblCase {
  bool dblClass;
  std::uint32_t gap;  // ms between the clicks
  std::int32_t dx;    // px between the clicks
  std::uint32_t second;
};

TEST_F(Input, DoubleClicks) {
  // The rows pin both limits. A gap of 499 ms still pairs and 500 ms does not, so the time limit
  // is exclusive; an offset of -2 px is inside the box and 3 px is outside it. Without CS_DBLCLKS
  // even a close, quick second press stays plain.
  const DblCase cases[] = {
      {true, 100, 1, WM_LBUTTONDBLCLK}, {true, 499, 1, WM_LBUTTONDBLCLK}, {true, 500, 1, WM_LBUTTONDOWN},
      {true, 100, 3, WM_LBUTTONDOWN},   {false, 100, 1, WM_LBUTTONDOWN},  {true, 100, -2, WM_LBUTTONDBLCLK},
  };
  for (const DblCase& c : cases) {
    // Time is advanced by hand rather than slept through, which is what makes 499 and 500 ms
    // distinguishable.
    kvp::testing::VirtualClock clock;
    HWND w = popup({0, 0, 200, 200}, c.dblClass ? u"Test Input Dbl" : u"Test Input");
    kvp::testing::pump();
    MessageLog log;
    kvp::testing::click(w, 50, 50);
    // Both clicks are still queued when the clock moves. The double click is decided as the press
    // enters the driver, not when pump takes it, so the gap has to be set between the two
    // injections.
    clock.advance(c.gap);
    kvp::testing::click(w, 50 + c.dx, 50);
    kvp::testing::pump();
    EXPECT_EQ(buttons(log, w), (std::vector<std::uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP, c.second, WM_LBUTTONUP}))
        << "class dbl " << c.dblClass << ", gap " << c.gap << ", dx " << c.dx;
    destroy_window(w);
  }
  // The press after a double click is a plain one.
  kvp::testing::VirtualClock clock;
  HWND w = popup({0, 0, 200, 200}, u"Test Input Dbl");
  MessageLog log;
  // The clock stands still, so all three presses are within time and box of one another. The third
  // comes out as WM_LBUTTONDOWN only because a double click uses up the press before it.
  for (int i = 0; i < 3; ++i) kvp::testing::click(w, 10, 10);
  kvp::testing::pump();
  EXPECT_EQ(buttons(log, w), (std::vector<std::uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP,
                                                         WM_LBUTTONDOWN, WM_LBUTTONUP}));
}

TEST_F(Input, CaptureGivesClientCoordinatesOutsideTheWindow) {
  HWND w = popup({100, 100, 200, 200});
  HWND other = popup({300, 300, 400, 400});
  kvp::testing::pump();
  set_capture(w);
  MessageLog log;
  kvp::testing::move_to(40, 350);  // over nothing, then over another window
  kvp::testing::pump();             // (moves in a row are merged in the queue)
  kvp::testing::move_to(310, 310);
  // The pointer is at (310, 310), inside other, yet the press and release must reach w.
  kvp::testing::press();
  kvp::testing::release();
  kvp::testing::pump();
  std::vector<LPARAM> moves;
  for (const auto& c : log.calls()) {
    if (c.window == w && c.message == WM_MOUSEMOVE) moves.push_back(c.lParam);
    EXPECT_NE(c.window, other) << "the captured window gets everything";
  }
  // One move per pump: the press and release add none. The check is fatal because the indexing
  // below needs both entries.
  ASSERT_EQ(moves.size(), 2u);
  // Screen position less w's client origin (100, 100): 40 - 100 = -60, 350 - 100 = 250, and for
  // the second move 310 - 100 = 210. The halves must be read as signed, since -60 taken as an
  // unsigned word would be 65476.
  EXPECT_EQ(get_x_lparam(moves[0]), -60);
  EXPECT_EQ(get_y_lparam(moves[0]), 250);
  EXPECT_EQ(get_x_lparam(moves[1]), 210);
  EXPECT_EQ(buttons(log, w), (std::vector<std::uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP}));

  // WM_CANCELMODE's default releases it; the window hears of the change.
  log.clear();
  send_message(w, WM_CANCELMODE, 0, 0);
  EXPECT_EQ(get_capture(), nullptr);
  EXPECT_EQ(log.count(w, WM_CAPTURECHANGED), 1u);
  set_capture(w);
  // Cleared after w has the capture again, so the count below covers only its loss to other.
  log.clear();
  set_capture(other);
  EXPECT_EQ(log.count(w, WM_CAPTURECHANGED), 1u);
  // The capture is shared by the whole process, so the test gives it up before it ends.
  release_capture();
}

TEST_F(Input, ClicksActivateThroughTheParentsAnswerAndHitTestsPassTransparentWindows) {
  HWND a = popup({0, 0, 100, 100});
  HWND b = popup({200, 0, 300, 100});
  HWND bc = child(b, {10, 10, 60, 60});
  kvp::testing::pump();
  EXPECT_EQ(get_active_window(), b) << "shown last";

  // The child asks its parent first; the parent's MA_NOACTIVATEANDEAT wins.
  set_window_handler(a, [](HWND, std::uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // Only this message is answered; nullopt leaves the others to the default handling. The child
    // ac has no handler, so its default processing passes the question up to a, and a's answer
    // decides.
    if (m == WM_MOUSEACTIVATE) return MA_NOACTIVATEANDEAT;
    return std::nullopt;
  });
  HWND ac = child(a, {10, 10, 60, 60});
  MessageLog log;
  kvp::testing::click(ac, 5, 5);
  kvp::testing::pump();
  EXPECT_EQ(get_active_window(), b);
  EXPECT_EQ(log.count(a, WM_MOUSEACTIVATE), 1u);
  // Eating drops the press alone. The release is still delivered, which leaves a lone
  // WM_LBUTTONUP.
  EXPECT_EQ(buttons(log, ac), (std::vector<std::uint32_t>{WM_LBUTTONUP})) << "the press was eaten";
  // A single copy is searched, so the iterator and the end() it is compared with belong to the
  // same container.
  const auto calls = log.calls();
  const auto cursor = std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.window == a && c.message == WM_SETCURSOR; });
  ASSERT_NE(cursor, calls.end()) << "WM_SETCURSOR goes to the parent first";
  // The message is logged at a, but its wParam names the window under the pointer, the child.
  EXPECT_EQ(cursor->wParam, reinterpret_cast<WPARAM>(ac));
  EXPECT_EQ(loword(static_cast<std::uintptr_t>(cursor->lParam)), HTCLIENT);

  // Default answers: the click activates, focuses and arrives, with a
  // WM_PARENTNOTIFY to the parent first.
  set_window_handler(a, {});
  log.clear();
  // Client (5, 5) of b misses bc, which begins at (10, 10). b is the active window here, so the
  // next click has to move the activation over to a.
  kvp::testing::click(b, 5, 5);
  kvp::testing::click(ac, 5, 5);
  kvp::testing::pump();
  EXPECT_EQ(get_active_window(), a);
  // The focus lands on the top-level a, not on the clicked child: activation gives it to the
  // activated window, and a press on a child does not move it further.
  EXPECT_EQ(get_focus(), a);
  EXPECT_EQ(buttons(log, ac), (std::vector<std::uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  const auto seq = log.sequence();
  const auto notify = std::find(seq.begin(), seq.end(), std::make_pair(a, WM_PARENTNOTIFY));
  const auto down = std::find(seq.begin(), seq.end(), std::make_pair(ac, WM_LBUTTONDOWN));
  // A missing WM_PARENTNOTIFY would leave notify at end(), which is not less than down, so absence
  // fails here as well as wrong order. That the press itself arrived is checked above.
  EXPECT_LT(notify, down);

  // A child answering HTTRANSPARENT lets the click through to its parent.
  set_window_handler(bc, [](HWND, std::uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_NCHITTEST) return HTTRANSPARENT;
    return std::nullopt;
  });
  log.clear();
  kvp::testing::click(bc, 5, 5);
  kvp::testing::pump();
  EXPECT_TRUE(buttons(log, bc).empty());
  EXPECT_EQ(buttons(log, b), (std::vector<std::uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  // The same spot as the click: 200 + 10 + 5 = 215 and 0 + 10 + 5 = 15. This lookup skips the
  // transparent child too.
  EXPECT_EQ(window_from_point(Point{215, 15}), b);

  // A disabled window takes no clicks.
  enable_window(b, false);
  log.clear();
  // (50, 50) lies over bc, which still answers HTTRANSPARENT, so b would be next in line for the
  // click if it were enabled.
  kvp::testing::click(b, 50, 50);
  kvp::testing::pump();
  EXPECT_TRUE(buttons(log, b).empty());
}

TEST_F(Input, RightButtonUpRaisesAContextMenuThatGoesUpToTheParent) {
  HWND p = popup({0, 0, 200, 200});
  HWND c = child(p, {20, 20, 120, 120});
  kvp::testing::pump();
  MessageLog log;
  kvp::testing::click(c, 10, 15, kvp::testing::Button::Right);
  kvp::testing::pump();
  const auto calls = log.calls();
  // c does not handle the message, so its default processing hands it to p with wParam still
  // naming c, the window that was clicked.
  auto menu = std::find_if(calls.begin(), calls.end(), [&](const auto& x) { return x.window == p && x.message == WM_CONTEXTMENU; });
  ASSERT_NE(menu, calls.end());
  EXPECT_EQ(menu->wParam, reinterpret_cast<WPARAM>(c));
  // The position is in screen coordinates: c's origin (20, 20) plus the click at (10, 15) gives
  // (30, 35).
  EXPECT_EQ(get_x_lparam(menu->lParam), 30);
  EXPECT_EQ(get_y_lparam(menu->lParam), 35);
}

TEST_F(Input, KeyStateIsThatOfTheLastMessageTaken) {
  HWND w = popup({0, 0, 100, 100});
  kvp::testing::pump();
  // Keys go to the focus window, so without the focus w would get no WM_CHAR and the typed text
  // would stay empty.
  ASSERT_EQ(get_focus(), w);
  std::u16string typed;
  set_window_handler(w, [&](HWND, std::uint32_t m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_CHAR) typed.push_back(static_cast<char16_t>(wp));
    return std::nullopt;
  });
  kvp::testing::key_down(VK_SHIFT);
  EXPECT_LT(get_async_key_state(VK_SHIFT), 0);
  EXPECT_GE(get_key_state(VK_SHIFT), 0) << "no message taken yet";
  // Everything up to 'B' is queued before any message is taken. Shift is really up again by then,
  // yet 'A' must still come out as a capital, because the key state follows the queue.
  kvp::testing::key_press('A');
  kvp::testing::key_up(VK_SHIFT);
  kvp::testing::key_press('B');
  Message m{};
  // Takes just the Shift press. get_key_state then reports Shift as down although its release has
  // already been injected.
  ASSERT_TRUE(peek_message(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_KEYDOWN);
  EXPECT_LT(get_key_state(VK_SHIFT), 0) << "down as of the Shift press";
  // peek_message removed this message from the queue, so pump will not see it and it has to be
  // translated and dispatched by hand.
  translate_message(&m);
  dispatch_message(&m);
  kvp::testing::pump();
  EXPECT_GE(get_key_state(VK_SHIFT), 0);
  kvp::testing::type_text(u"é1");
  kvp::testing::key_press(VK_RETURN);
  kvp::testing::pump();
  // 'A' was pressed under Shift and 'B' after its release, hence "Ab"; Return arrives as a
  // carriage return.
  EXPECT_EQ(typed, u"Abé1\r");
}

TEST_F(Input, MouseLeaveAfterTrackingAndWheelToTheFocus) {
  HWND w = popup({0, 0, 100, 100});
  HWND c = child(w, {10, 10, 50, 50});
  kvp::testing::pump();
  // The pointer must be over c before tracking starts, otherwise the leave message would come at
  // once, as it does further down.
  kvp::testing::move_to(c, 5, 5);
  kvp::testing::pump();
  TrackMouseEvent tme{sizeof(TrackMouseEvent), TME_LEAVE, c, HOVER_DEFAULT};
  ASSERT_TRUE(track_mouse_event(&tme));
  MessageLog log;
  kvp::testing::move_to(c, 6, 6);
  kvp::testing::pump();
  EXPECT_EQ(log.count(c, WM_MOUSELEAVE), 0u);
  // (80, 80) is in w but outside c, which ends at 50, so going from a child to its parent counts
  // as leaving. The second move shows that no further message follows.
  kvp::testing::move_to(w, 80, 80);
  kvp::testing::move_to(w, 70, 80);
  kvp::testing::pump();
  EXPECT_EQ(log.count(c, WM_MOUSELEAVE), 1u) << "once, then tracking ends";
  EXPECT_EQ(WM_MOUSELEAVE, 675u);
  // Tracking a window the pointer is not over answers at once.
  ASSERT_TRUE(track_mouse_event(&tme));
  kvp::testing::pump();
  EXPECT_EQ(log.count(c, WM_MOUSELEAVE), 2u);

  // The wheel goes to the focus window and on to its parent by default.
  set_focus(c);
  log.clear();
  kvp::testing::wheel(-120);
  kvp::testing::pump();
  EXPECT_EQ(log.count(c, WM_MOUSEWHEEL), 1u);
  EXPECT_EQ(log.count(w, WM_MOUSEWHEEL), 1u);
}

TEST_F(Input, FocusMovesWithKillAndSetFocusAndDisablingTakesIt) {
  HWND w = popup({0, 0, 100, 100});
  HWND a = child(w, {0, 0, 10, 10});
  HWND b = child(w, {20, 0, 30, 10});
  kvp::testing::pump();
  set_focus(a);
  MessageLog log;
  EXPECT_EQ(set_focus(b), a);
  EXPECT_EQ(log.sequence(), (std::vector<std::pair<HWND, std::uint32_t>>{{a, WM_KILLFOCUS}, {b, WM_SETFOCUS}}));
  log.clear();
  // The result tells whether the window was disabled before, so false here is not a failure;
  // enabling it again below returns true.
  EXPECT_FALSE(enable_window(b, false));
  EXPECT_EQ(get_focus(), nullptr);
  // No WM_SETFOCUS appears because no window takes the focus over. WM_ENABLE comes last, once the
  // focus is gone.
  EXPECT_EQ(log.sequence(), (std::vector<std::pair<HWND, std::uint32_t>>{{b, WM_CANCELMODE}, {b, WM_KILLFOCUS}, {b, WM_ENABLE}}));
  EXPECT_EQ(set_focus(b), nullptr) << "a disabled window takes no focus";
  EXPECT_TRUE(enable_window(b, true));
  // Hiding the focus window hands the focus to its parent.
  set_focus(b);
  show_window(b, SW_HIDE);
  EXPECT_EQ(get_focus(), w);
}

// ---- Keyboard layouts

std::uintptr_t num(HKL l) { return reinterpret_cast<std::uintptr_t>(l); }

TEST_F(Input, LoadedLayoutsAreActivatedPerThreadAndDecideTheCharacters) {
  HWND w = popup({0, 0, 100, 100});
  kvp::testing::pump();
  std::u16string typed;
  std::vector<LPARAM> changes;
  set_window_handler(w, [&](HWND, std::uint32_t m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    if (m == WM_CHAR) typed.push_back(static_cast<char16_t>(wp));
    if (m == WM_INPUTLANGCHANGE) changes.push_back(lp);
    return std::nullopt;
  });
  // Presses the keys and returns only the characters they produced. The keys are virtual codes, so
  // the same list gives different text under different layouts.
  auto type = [&](std::initializer_list<std::int32_t> keys) {
    typed.clear();
    for (std::int32_t k : keys) kvp::testing::key_press(k);
    kvp::testing::pump();
    return typed;
  };
  EXPECT_EQ(num(get_keyboard_layout(0)), kUsLayout);
  EXPECT_EQ(type({'T', '2', VK_OEM_1, VK_DECIMAL}), u"t2;.");
  // Unknown or malformed names load nothing; a layout not loaded cannot be
  // activated.
  for (const char16_t* bad : {u"00000419", u"0000040", u"0000040D0", u"0000x40D", u""}) {
    // The names are, in order, well formed but unknown, one digit short, one digit long, not
    // hexadecimal, and empty. The trace shows the length.
    SCOPED_TRACE(std::u16string(bad).size());
    EXPECT_EQ(load_keyboard_layout(bad, 0), nullptr);
  }
  // German is a known layout but has not been loaded yet, and activating does not load it.
  EXPECT_EQ(activate_keyboard_layout(reinterpret_cast<HKL>(std::uintptr_t{0x04070407}), 0), nullptr);
  // With no buffer the call only counts. One entry means that the failed loads added nothing.
  EXPECT_EQ(get_keyboard_layout_list(0, nullptr), 1);

  HKL german = load_keyboard_layout(u"00000407", 0);
  EXPECT_EQ(num(german), 0x04070407u);
  EXPECT_EQ(num(get_keyboard_layout(0)), kUsLayout) << "loading alone activates nothing";
  // The name is accepted with a lower-case d; get_keyboard_layout_name gives it back in upper
  // case.
  HKL hebrew = load_keyboard_layout(u"0000040d", KLF_ACTIVATE);
  EXPECT_EQ(num(hebrew), 0x040D040Du);
  EXPECT_EQ(get_keyboard_layout(0), hebrew);
  // Exactly one entry also shows that loading German without KLF_ACTIVATE sent no message.
  EXPECT_EQ(changes, std::vector<LPARAM>{0x040D040D}) << "the focus window hears of the change";
  // Eight digits and the terminator.
  char16_t name[9];
  ASSERT_TRUE(get_keyboard_layout_name(name));
  EXPECT_EQ(std::u16string(name), u"0000040D");
  EXPECT_EQ(type({'T', VK_OEM_COMMA}), u"\u05d0\u05ea");
  kvp::testing::key_down(VK_SHIFT);
  EXPECT_EQ(type({'T'}), u"T");
  // This release stays queued until the next type call pumps it, ahead of the '2' pressed there,
  // so that digit is typed unshifted.
  kvp::testing::key_up(VK_SHIFT);

  HKL list[4] = {};
  ASSERT_EQ(get_keyboard_layout_list(4, list), 3);
  EXPECT_EQ(num(list[0]), kUsLayout);
  EXPECT_EQ(list[1], german);
  EXPECT_EQ(list[2], hebrew);
  HKL one[1] = {};
  EXPECT_EQ(get_keyboard_layout_list(1, one), 1);

  // The previous layout comes back; stepping wraps round the list; a bare
  // language names its loaded layout.
  EXPECT_EQ(activate_keyboard_layout(german, 0), hebrew);
  EXPECT_EQ(type({'2', VK_OEM_1, VK_DECIMAL}), u"2\u00fc,");
  // The list is US, German, Hebrew. From German, next gives Hebrew, next again wraps to US, and
  // previous wraps back to Hebrew. Each call returns the layout that was active before it, hence
  // german here.
  EXPECT_EQ(activate_keyboard_layout(HKL_NEXT, 0), german);
  EXPECT_EQ(get_keyboard_layout(0), hebrew);
  activate_keyboard_layout(HKL_NEXT, 0);
  EXPECT_EQ(num(get_keyboard_layout(0)), kUsLayout);
  activate_keyboard_layout(HKL_PREV, 0);
  EXPECT_EQ(get_keyboard_layout(0), hebrew);
  activate_keyboard_layout(reinterpret_cast<HKL>(std::uintptr_t{0x407}), 0);
  EXPECT_EQ(get_keyboard_layout(0), german);
  changes.clear();
  activate_keyboard_layout(german, 0);
  EXPECT_TRUE(changes.empty()) << "no change, no message";

  // Another thread has its own layout, and sees this one's.
  const std::uint32_t me = kernel::current_thread_id();
  std::uintptr_t theirs = 0, mine = 0;
  std::thread other([&] {
    theirs = num(get_keyboard_layout(0));
    mine = num(get_keyboard_layout(me));
  });
  // The thread only stores what it saw; joining first makes both values safe to read here.
  other.join();
  EXPECT_EQ(theirs, kUsLayout);
  EXPECT_EQ(mine, 0x04070407u);
}

TEST_F(Input, TheThreadsInputContextKeepsItsModesAndTellsTheFocusWindowOfChanges) {
  HWND w = popup({0, 0, 100, 100});
  HWND other = popup({0, 0, 50, 50});
  kvp::testing::pump();
  // other was shown last, so w has to be given the focus explicitly; the notifications go to the
  // focus window alone.
  set_focus(w);
  std::vector<WPARAM> notes;
  set_window_handler(w, [&](HWND, std::uint32_t m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_IME_NOTIFY) notes.push_back(wp);
    return std::nullopt;
  });
  HIMC c = imm_get_context(w);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(imm_get_context(other), c) << "one context for the thread's windows";
  EXPECT_FALSE(imm_get_open_status(c));
  // Started at a value other than 0, so the zeros below prove that both outs were written.
  std::uint32_t conversion = 7, sentence = 7;
  ASSERT_TRUE(imm_get_conversion_status(c, &conversion, &sentence));
  EXPECT_EQ(conversion, 0u);
  EXPECT_EQ(sentence, 0u);

  // Each change is told to the focus window; setting what is there tells nothing.
  EXPECT_TRUE(imm_set_open_status(c, true));
  EXPECT_TRUE(imm_set_open_status(c, true));
  EXPECT_TRUE(imm_set_conversion_status(c, 9, 0));
  EXPECT_TRUE(imm_set_conversion_status(c, 9, 8));
  EXPECT_TRUE(imm_set_conversion_status(c, 1, 2));
  // Five notes from five calls: the second open call changes nothing, (9, 0) changes only the
  // conversion mode, (9, 8) only the sentence mode, and (1, 2) both, conversion first.
  EXPECT_EQ(notes, (std::vector<WPARAM>{IMN_SETOPENSTATUS, IMN_SETCONVERSIONMODE, IMN_SETSENTENCEMODE,
                                        IMN_SETCONVERSIONMODE, IMN_SETSENTENCEMODE}));
  EXPECT_TRUE(imm_get_open_status(c));
  ASSERT_TRUE(imm_get_conversion_status(c, &conversion, nullptr));
  EXPECT_EQ(conversion, 1u);
  EXPECT_TRUE(imm_release_context(w, c));

  // Another thread has a context of its own and cannot use this one's; a
  // window that is gone has none.
  bool theirsOpen = true, mineUsable = true;
  HIMC forMine = reinterpret_cast<HIMC>(1);
  std::thread t([&] {
    HWND own = create_window(0, u"Test Input", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HIMC theirs = imm_get_context(own);
    // A null context counts as open, so failing to get one fails the test too.
    theirsOpen = theirs == nullptr || imm_get_open_status(theirs);
    mineUsable = imm_set_open_status(c, false) || imm_get_conversion_status(c, nullptr, nullptr);
    forMine = imm_get_context(w);
    // A window is destroyed by the thread that created it, so this cannot wait until after the
    // join.
    destroy_window(own);
  });
  t.join();
  EXPECT_FALSE(theirsOpen);
  EXPECT_FALSE(mineUsable);
  EXPECT_EQ(forMine, nullptr);
  // Still open, so the other thread's attempt to close it had no effect.
  EXPECT_TRUE(imm_get_open_status(c));
  destroy_window(other);
  EXPECT_EQ(imm_get_context(other), nullptr);
}

TEST_F(Input, TheUsersPreloadedLayoutsAreLoadedAtStart) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/kvp_layouts_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string folder = std::string(dir) + "/registry";
  reg::set_registry_folder(std::u16string(folder.begin(), folder.end()));
  HKEY key{};
  ASSERT_EQ(reg::create_key(HKEY_CURRENT_USER, u"Keyboard Layout\\Preload", 0, KEY_ALL_ACCESS, &key), 0);
  auto set = [&](const char16_t* name, std::u16string value) {
    // The size is in bytes and includes the terminator: eight digits give (8 + 1) * 2 = 18.
    reg::set_value(key, name, REG_SZ, value.c_str(), static_cast<std::uint32_t>((value.size() + 1) * 2));
  };
  set(u"1", u"0000040C");
  set(u"2", u"00000419");  // a layout this system does not know
  set(u"3", u"00000409");
  set(u"4", u"0000040D");
  set(u"6", u"00000407");  // after a gap: not read
  reg::close_key(key);
  // The preload values are read on first use, so the driver is reset to make the next query read
  // the new key.
  usr::driver::reset();
  HKL list[8] = {};
  // Of the five values, "2" is skipped as unknown, "3" is already in the list as its first entry,
  // and "6" is not reached because "5" is missing. That leaves US, French and Hebrew.
  ASSERT_EQ(get_keyboard_layout_list(8, list), 3);
  EXPECT_EQ(num(list[0]), kUsLayout);
  EXPECT_EQ(num(list[1]), 0x040C040Cu);
  EXPECT_EQ(num(list[2]), 0x040D040Du);
  // Preloading fills the list but activates nothing, even though French is named first.
  EXPECT_EQ(num(get_keyboard_layout(0)), kUsLayout);
  EXPECT_NE(activate_keyboard_layout(reinterpret_cast<HKL>(std::uintptr_t{0x40C}), 0), nullptr);
  EXPECT_EQ(num(get_keyboard_layout(0)), 0x040C040Cu);
  // The registry is pointed away from the temporary folder before that is deleted, and the driver
  // is reset afterwards so that the layouts loaded here do not carry over into later tests.
  reg::set_registry_folder(u"");
  std::filesystem::remove_all(dir);
  usr::driver::reset();
  EXPECT_EQ(num(get_keyboard_layout(0)), kUsLayout);
}

}  // namespace
