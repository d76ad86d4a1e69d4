/*
 * Drives windows from a test and observes what their procedures receive. The input helpers hand
 * events to the driver and do not pump, so a test follows them with pump or advance_and_pump to
 * dispatch what was posted. Windows whose procedure is handler_proc then reach the test's own
 * handlers, kept in a mutex-guarded map by window with a per-thread default behind it. MessageLog
 * collects calls through the driver's single call hook, and reset_all puts this shared state back
 * between tests.
 */
#include "platform/user/testing/testing.h"
#include "platform/user/menu/menu.h"

#include <algorithm>
#include <unordered_map>

#include "platform/gdi/syscolor.h"
#include "platform/ui/msgbox.h"
#include "platform/user/sysparams.h"
#include "platform/user/timer.h"

namespace kvp::testing {

VirtualClock::VirtualClock(std::uint32_t start) { usr::driver::set_virtual_clock(true, start); }
// Turns the virtual clock off instead of going back to an earlier one, so two of these objects
// should not overlap.
VirtualClock::~VirtualClock() { usr::driver::set_virtual_clock(false, 0); }
std::uint32_t VirtualClock::now() const { return usr::get_tick_count(); }

// The limit ends the loop even when handling messages keeps posting new ones. WM_QUIT counts as
// handled and stops the pump; since it is posted again, a later pump meets it too.
std::size_t pump(std::size_t limit) {
  std::size_t n = 0;
  usr::Message m{};
  while (n < limit && usr::peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
    ++n;
    if (m.message == WM_QUIT) {
      // Left for the caller's own get_message to see.
      usr::post_quit_message(static_cast<std::int32_t>(static_cast<std::intptr_t>(m.wParam)));
      break;
    }
    usr::translate_message(&m);
    usr::dispatch_message(&m);
  }
  return n;
}

std::size_t advance_and_pump(std::uint32_t milliseconds, std::uint32_t step) {
  // A step of 0 would never reach the end of the loop below.
  if (step == 0) step = 1;
  // Messages already waiting are handled before time moves. With 25 ms and a step of 10 the clock
  // then advances by 10, 10 and 5, so timers come due in order along the way.
  std::size_t n = pump();
  for (std::uint32_t done = 0; done < milliseconds;) {
    const std::uint32_t d = std::min(step, milliseconds - done);
    usr::driver::advance_clock(d);
    done += d;
    n += pump();
  }
  return n;
}

namespace {

std::uint32_t down_flag(Button b) {
  switch (b) {
    case Button::Right: return MOUSEEVENTF_RIGHTDOWN;
    case Button::Middle: return MOUSEEVENTF_MIDDLEDOWN;
    default: return MOUSEEVENTF_LEFTDOWN;
  }
}
std::uint32_t up_flag(Button b) {
  switch (b) {
    case Button::Right: return MOUSEEVENTF_RIGHTUP;
    case Button::Middle: return MOUSEEVENTF_MIDDLEUP;
    default: return MOUSEEVENTF_LEFTUP;
  }
}

Point screen_of(HWND window, std::int32_t x, std::int32_t y) {
  Point p{x, y};
  usr::client_to_screen(window, &p);
  return p;
}

}  // namespace

// The coordinates go to the driver as screen pixels, not scaled to the 0 to 65535 range of Win32's
// absolute moves.
void move_to(std::int32_t x, std::int32_t y) {
  usr::driver::mouse_input(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, x, y, 0);
}

void move_to(HWND window, std::int32_t x, std::int32_t y) {
  const Point p = screen_of(window, x, y);
  move_to(p.x, p.y);
}

// The zeros are not a position: without MOUSEEVENTF_MOVE the button acts where the pointer already
// is.
void press(Button button) { usr::driver::mouse_input(down_flag(button), 0, 0, 0); }
void release(Button button) { usr::driver::mouse_input(up_flag(button), 0, 0, 0); }

void click(HWND window, std::int32_t x, std::int32_t y, Button button) {
  move_to(window, x, y);
  press(button);
  release(button);
}

// The clock is not advanced between the clicks, so on a virtual clock both happen at the same
// time.
void double_click(HWND window, std::int32_t x, std::int32_t y, Button button) {
  click(window, x, y, button);
  click(window, x, y, button);
}

void drag(HWND window, Point from, Point to, int steps, Button button) {
  if (steps < 1) steps = 1;
  move_to(window, from.x, from.y);
  press(button);
  for (int i = 1; i <= steps; ++i) {
    // Multiplying before dividing makes the last step land exactly on the target: from 10 to 20 in
    // 4 steps gives 12, 15, 17, 20.
    move_to(window, from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
  }
  release(button);
}

void wheel(std::int32_t delta) { usr::driver::mouse_input(MOUSEEVENTF_WHEEL, 0, 0, delta); }

void key_down(std::int32_t virtualKey) { usr::driver::key_input(virtualKey, 0, 0); }
void key_up(std::int32_t virtualKey) { usr::driver::key_input(virtualKey, 0, KEYEVENTF_KEYUP); }
void key_press(std::int32_t virtualKey) {
  key_down(virtualKey);
  key_up(virtualKey);
}

// Works by UTF-16 unit, so a character outside the BMP is sent as two press and release pairs, one
// for each surrogate.
void type_text(std::u16string_view text) {
  for (char16_t c : text) {
    usr::driver::key_input(0, c, KEYEVENTF_UNICODE);
    usr::driver::key_input(0, c, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP);
  }
}

MessageLog::MessageLog() {
  // The hook captures this, so the log must stay at its address until the destructor removes the
  // hook. The mutex lets procedures on other threads add calls while a test reads.
  usr::driver::set_call_hook([this](const usr::driver::CallRecord& r) {
    std::lock_guard<std::mutex> lock(m_);
    calls_.push_back(LoggedCall{r.window, r.message, r.wParam, r.lParam, r.posted});
  });
}

MessageLog::~MessageLog() { usr::driver::set_call_hook({}); }

// Returns a copy, so the queries below walk a snapshot without holding the lock.
std::vector<LoggedCall> MessageLog::calls() const {
  std::lock_guard<std::mutex> lock(m_);
  return calls_;
}

std::vector<std::pair<HWND, std::uint32_t>> MessageLog::sequence(const std::vector<std::uint32_t>& without) const {
  std::vector<std::pair<HWND, std::uint32_t>> out;
  for (const LoggedCall& c : calls()) {
    if (std::find(without.begin(), without.end(), c.message) != without.end()) continue;
    out.push_back({c.window, c.message});
  }
  return out;
}

std::vector<std::uint32_t> MessageLog::messages_of(HWND window) const {
  std::vector<std::uint32_t> out;
  for (const LoggedCall& c : calls()) {
    if (c.window == window) out.push_back(c.message);
  }
  return out;
}

std::size_t MessageLog::count(HWND window, std::uint32_t message) const {
  std::size_t n = 0;
  for (const LoggedCall& c : calls()) n += (c.window == window && c.message == message);
  return n;
}

void MessageLog::clear() {
  std::lock_guard<std::mutex> lock(m_);
  calls_.clear();
}

// Setting a responder returns the previous one, which the destructor puts back. Nested objects of
// one kind must therefore end in reverse order.
ScopedResponder::ScopedResponder(usr::ModalKind kind, usr::ModalResponder responder)
    : kind_(kind), old_(usr::set_modal_responder(kind, std::move(responder))) {}

ScopedResponder::~ScopedResponder() { usr::set_modal_responder(kind_, std::move(old_)); }

ATOM register_test_class(const char16_t* name, WNDPROC proc, std::uint32_t style, std::int32_t windowExtra) {
  // The result is ignored, as the first use of a name has nothing to unregister.
  usr::unregister_class(name, nullptr);
  usr::WindowClass wc{};
  wc.style = style;
  wc.proc = proc;
  wc.windowExtra = windowExtra;
  wc.className = name;
  return usr::register_class(wc);
}

namespace {
struct Handlers {
  std::mutex m;
  std::unordered_map<HWND, Handler> byWindow;
};
Handlers& handlers() {
  static auto* h = new Handlers;
  return *h;
}
// Per thread: set_default_handler and reset_all change only the calling thread's default.
thread_local Handler t_default;
}  // namespace

// The handler is copied and the lock released before the call, because a handler may set handlers
// or send messages that come back here; the mutex is not recursive. The copy also keeps a handler
// alive that replaces itself.
LRESULT handler_proc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  Handler h;
  {
    Handlers& hs = handlers();
    std::lock_guard<std::mutex> lock(hs.m);
    auto it = hs.byWindow.find(window);
    if (it != hs.byWindow.end()) h = it->second;
  }
  if (!h) h = t_default;
  if (h) {
    // An answer of 0 is still an answer. An empty optional goes straight to def_window_proc, even
    // when it came from the window's own handler and a default exists.
    if (std::optional<LRESULT> r = h(window, message, wParam, lParam)) return *r;
  }
  return usr::def_window_proc(window, message, wParam, lParam);
}

void set_window_handler(HWND window, Handler handler) {
  Handlers& hs = handlers();
  std::lock_guard<std::mutex> lock(hs.m);
  if (handler) {
    hs.byWindow[window] = std::move(handler);
  } else {
    // An empty handler removes the entry, so the window falls back to the thread's default.
    // Destroying a window does not remove its entry here.
    hs.byWindow.erase(window);
  }
}

void set_default_handler(Handler handler) { t_default = std::move(handler); }

bool menu_choose(std::uint32_t id) { return usr::driver::menu_choose(id); }

void reset_all() {
  // Handlers go first, so messages sent while the driver destroys the windows cannot reach a
  // test's handler whose captured objects are already gone.
  set_default_handler({});
  {
    Handlers& hs = handlers();
    std::lock_guard<std::mutex> lock(hs.m);
    hs.byWindow.clear();
  }
  usr::driver::reset();
  for (int i = 0; i < SM_CMETRICS; ++i) gdi::set_system_metric(i, -1);
  usr::set_message_box_responder({});
  usr::set_real_message_boxes(false);
  usr::clear_message_box_log();
  usr::clear_animate_log();
}

}  // namespace kvp::testing
