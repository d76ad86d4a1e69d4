#pragma once
// Helpers of tests that drive windows: a virtual clock, input injected on the
// real path (hit testing, capture, activation, key state), a bounded pump, a
// log of procedure calls, responders for modal loops, and a fixture that
// resets the window manager's state. Not part of any deliverable.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user/driver.h"
#include "platform/user/input.h"
#include "platform/user/modal.h"
#include "platform/user/user.h"

namespace kvp::testing {

using usr::Point;

// ---- The clock -------------------------------------------------------------------

// Puts the window manager on a virtual clock for its lifetime.
class VirtualClock {
 public:
  explicit VirtualClock(std::uint32_t start = 1000000);
  ~VirtualClock();
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;
  void advance(std::uint32_t milliseconds) { usr::driver::advance_clock(milliseconds); }
  std::uint32_t now() const;
};

// ---- Pumping ---------------------------------------------------------------------

// Takes, translates and dispatches the calling thread's messages until none
// is left or `limit` were handled; the number handled. Never waits.
std::size_t pump(std::size_t limit = 10000);
// Advances the virtual clock by `milliseconds` in steps of `step`, pumping
// after each step; the number of messages handled.
std::size_t advance_and_pump(std::uint32_t milliseconds, std::uint32_t step = 10);

// ---- Input (through the driver, so on the real path) ---------------------------------------

enum class Button { Left, Right, Middle };

void move_to(std::int32_t x, std::int32_t y);             // screen coordinates
void move_to(HWND window, std::int32_t x, std::int32_t y);  // the window's client coordinates
void press(Button button = Button::Left);
void release(Button button = Button::Left);
// Moves to the client point, presses and releases.
void click(HWND window, std::int32_t x, std::int32_t y, Button button = Button::Left);
void double_click(HWND window, std::int32_t x, std::int32_t y, Button button = Button::Left);
// Presses at `from`, moves in `steps` steps to `to` and releases there
// (client coordinates of the window).
void drag(HWND window, Point from, Point to, int steps = 4, Button button = Button::Left);
void wheel(std::int32_t delta);
void key_down(std::int32_t virtualKey);
void key_up(std::int32_t virtualKey);
void key_press(std::int32_t virtualKey);
// Each unit as a VK_PACKET press and release.
void type_text(std::u16string_view text);

// ---- The message log ---------------------------------------------------------------------------

struct LoggedCall {
  HWND window;
  std::uint32_t message;
  WPARAM wParam;
  LPARAM lParam;
  bool posted;
  bool operator==(const LoggedCall& o) const = default;
};

// Records every call of a window procedure while it exists (one log at a time).
class MessageLog {
 public:
  MessageLog();
  ~MessageLog();
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  std::vector<LoggedCall> calls() const;
  // (window, message) pairs, leaving out the listed messages.
  std::vector<std::pair<HWND, std::uint32_t>> sequence(const std::vector<std::uint32_t>& without = {}) const;
  // The messages one window got.
  std::vector<std::uint32_t> messages_of(HWND window) const;
  std::size_t count(HWND window, std::uint32_t message) const;
  void clear();

 private:
  mutable std::mutex m_;
  std::vector<LoggedCall> calls_;
};

// ---- Responders -------------------------------------------------------------------------------------

// Sets the responder of a modal kind for its lifetime.
class ScopedResponder {
 public:
  ScopedResponder(usr::ModalKind kind, usr::ModalResponder responder);
  ~ScopedResponder();
  ScopedResponder(const ScopedResponder&) = delete;
  ScopedResponder& operator=(const ScopedResponder&) = delete;

 private:
  usr::ModalKind kind_;
  usr::ModalResponder old_;
};

// Chooses the item with this id in the running menu loop of the calling
// thread (from a Menu responder); false when there is none.
bool menu_choose(std::uint32_t id);

// ---- Windows -------------------------------------------------------------------------------------

// Registers a class for a test (unregistering any class of that name
// without windows first); 0 on failure.
ATOM register_test_class(const char16_t* name, WNDPROC proc, std::uint32_t style = 0, std::int32_t windowExtra = 0);

// A procedure that asks a handler first: the window's own (set_window_handler),
// else the default handler of the thread that handles the message; a handler
// that gives no answer, or no handler, leaves the message to def_window_proc.
using Handler = std::function<std::optional<LRESULT>(HWND, std::uint32_t, WPARAM, LPARAM)>;
LRESULT handler_proc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);
void set_window_handler(HWND window, Handler handler);
void set_default_handler(Handler handler);

// Resets everything a test may have changed: the calling thread's windows,
// queue and timers, input state, modal responders and log, the call hook, the
// virtual clock, the system metrics, the message-box responder and log.
void reset_all();

// A test fixture that resets before and after each test.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override { reset_all(); }
};

}  // namespace kvp::testing
