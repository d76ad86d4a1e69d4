// Layered windows and the log of accessibility notifications.
#include "platform/user/layered.h"

#include <deque>
#include <mutex>

#include "platform/kernel/errors.h"
#include "platform/user/internal.h"
#include "platform/user/winevent.h"

namespace kvp::usr {

using namespace detail;

// Keeps two unrelated sets of state. The colour key, alpha and flags live on the Window and are
// read and written under Lock; setter and getter both report a bad handle or a missing
// WS_EX_LAYERED through set_error and a false result. The event log has a mutex of its own, so
// recording an event does not take Lock, and its writer, reader and clearer all reach it through
// event_log().
bool set_layered_window_attributes(HWND window, COLORREF key, std::uint8_t alpha, std::uint32_t flags) {
  {
    Lock lock;
    Window* w = win(window);
    if (!w) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    // Flags of 0 pass, while a bit outside the two, such as 4, fails before any field changes.
    if (!(w->exStyle & WS_EX_LAYERED) || (flags & ~(LWA_COLORKEY | LWA_ALPHA))) {
      set_error(ERROR_INVALID_PARAMETER);
      return false;
    }
    w->layeredFlags = flags;
    w->layeredAlpha = alpha;
    w->layeredKey = key;
  }
  // The screen composes anew on its next use; the window's own drawing is unchanged.
  return true;
}

bool get_layered_window_attributes(HWND window, COLORREF* key, std::uint8_t* alpha, std::uint32_t* flags) {
  Lock lock;
  Window* w = win(window);
  if (!w) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (!(w->exStyle & WS_EX_LAYERED)) {
    set_error(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (key) *key = w->layeredKey;
  if (alpha) *alpha = w->layeredAlpha;
  if (flags) *flags = w->layeredFlags;
  return true;
}

namespace {
struct EventLog {
  std::mutex m;
  std::deque<WinEvent> events;
};
EventLog& event_log() {
  // Never deleted, so a call during static destruction still finds a live log.
  static auto* log = new EventLog();
  return *log;
}
constexpr std::size_t kEventLimit = 10000;
}  // namespace

void notify_win_event(std::uint32_t event, HWND window, std::int32_t objectId, std::int32_t childId) {
  EventLog& log = event_log();
  std::lock_guard<std::mutex> lock(log.m);
  // Dropping the oldest entry first keeps the size at 10000 or less.
  if (log.events.size() >= kEventLimit) log.events.pop_front();
  log.events.push_back(WinEvent{event, window, objectId, childId});
}

std::vector<WinEvent> win_event_log() {
  EventLog& log = event_log();
  std::lock_guard<std::mutex> lock(log.m);
  return std::vector<WinEvent>(log.events.begin(), log.events.end());
}

void clear_win_event_log() {
  EventLog& log = event_log();
  std::lock_guard<std::mutex> lock(log.m);
  log.events.clear();
}

}  // namespace kvp::usr
