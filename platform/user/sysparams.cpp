// System parameters, window animation, the locked window and the menu bar.
#include <cstring>
#include <deque>

#include "platform/user/internal.h"
#include "platform/user/sysparams.h"

namespace kvp::usr {

using namespace detail;

namespace {

constexpr std::uint32_t kErrorInvalidParameter = 87;

// The settings a caller can change through system_parameters_info; every access is made under
// Lock. The other answers are computed on each request.
struct Params {
  std::uint32_t wheelLines = 3;
  bool keyboardCues = false;
};
// The object is never deleted, so it stays usable while statics are destroyed at exit.
Params& params() {
  static auto* p = new Params;
  return *p;
}

constexpr std::size_t kAnimateLogLimit = 1000;
std::deque<AnimateRecord>& animate_records() {
  static auto* log = new std::deque<AnimateRecord>;
  return *log;
}

// A negative lfHeight asks for a character height in pixels: 8 points at 96 dpi is 8 * 96 / 72 =
// 10.67, rounded to 11. The copied name includes its terminating zero.
gdi::LogFont tahoma(std::int32_t weight) {
  gdi::LogFont f{};
  f.lfHeight = -11;
  f.lfWeight = weight;
  f.lfCharSet = 1;  // DEFAULT_CHARSET
  const char16_t name[] = u"Tahoma";
  std::memcpy(f.lfFaceName, name, sizeof name);
  return f;
}

}  // namespace

namespace detail {
// The handle as a 32-bit value, 0 when nothing is locked. It is returned by reference for reading
// and writing, so the caller must hold Lock while using it.
std::uint32_t& locked_window() {
  static std::uint32_t w = 0;
  return w;
}
}  // namespace detail

// A case that succeeds returns directly; one that breaks out of the switch ends at the shared
// error below. The last argument is ignored.
bool system_parameters_info(std::uint32_t action, std::uint32_t uiParam, void* pvParam, std::uint32_t) {
  switch (action) {
    case SPI_GETWORKAREA:
      if (!pvParam) break;
      *static_cast<Rect*>(pvParam) = Rect{0, 0, metric(SM_CXSCREEN), metric(SM_CYSCREEN)};
      return true;
    case SPI_GETWHEELSCROLLLINES: {
      if (!pvParam) break;
      Lock lock;
      *static_cast<std::uint32_t*>(pvParam) = params().wheelLines;
      return true;
    }
    case SPI_SETWHEELSCROLLLINES: {
      Lock lock;
      params().wheelLines = uiParam;
      return true;
    }
    case SPI_GETKEYBOARDCUES: {
      if (!pvParam) break;
      Lock lock;
      *static_cast<std::int32_t*>(pvParam) = params().keyboardCues ? 1 : 0;
      return true;
    }
    case SPI_SETKEYBOARDCUES: {
      Lock lock;
      // The pointer itself is the value and is never dereferenced: null turns the cues off,
      // anything else turns them on.
      params().keyboardCues = pvParam != nullptr;
      return true;
    }
    case SPI_GETNONCLIENTMETRICS: {
      auto* m = static_cast<NonClientMetrics*>(pvParam);
      // cbSize is input here, so the caller must fill it in before the call.
      if (!m || (m->cbSize != 500 && m->cbSize != sizeof(NonClientMetrics))) break;
      const std::uint32_t size = m->cbSize;
      // Built as a full zeroed record: a 504-byte caller gets iPaddedBorderWidth as 0, and for a
      // 500-byte caller the copy stops before that field.
      NonClientMetrics n{};
      n.cbSize = size;
      n.iBorderWidth = 1;
      n.iScrollWidth = metric(SM_CXVSCROLL);
      n.iScrollHeight = metric(SM_CYHSCROLL);
      n.iCaptionWidth = metric(SM_CXSIZE);
      n.iCaptionHeight = metric(SM_CYSIZE);
      n.lfCaptionFont = tahoma(700);
      n.iSmCaptionWidth = metric(SM_CXSMSIZE);
      n.iSmCaptionHeight = metric(SM_CYSMSIZE);
      n.lfSmCaptionFont = tahoma(700);
      n.iMenuWidth = metric(SM_CXMENUSIZE);
      n.iMenuHeight = metric(SM_CYMENUSIZE);
      n.lfMenuFont = tahoma(400);
      n.lfStatusFont = tahoma(400);
      n.lfMessageFont = tahoma(400);
      // Only the caller's size is written.
      std::memcpy(m, &n, size);
      return true;
    }
    default:
      break;
  }
  set_error(kErrorInvalidParameter);
  return false;
}

// The duration and the direction flags are only recorded; the change is a plain show_window. The
// log's lock ends before that call.
bool animate_window(HWND window, std::uint32_t milliseconds, std::uint32_t flags) {
  {
    Lock lock;
    auto& log = animate_records();
    // Dropping the oldest record at the limit keeps the log at 1000 entries or fewer.
    if (log.size() >= kAnimateLogLimit) log.pop_front();
    log.push_back(AnimateRecord{window, milliseconds, flags});
  }
  if (!is_window(window)) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  const bool visible = (get_window_long(window, GWL_STYLE) & WS_VISIBLE) != 0;
  if (flags & AW_HIDE) {
    if (!visible) return false;
    show_window(window, SW_HIDE);
    return true;
  }
  if (visible) return false;
  show_window(window, (flags & AW_ACTIVATE) ? SW_SHOW : SW_SHOWNA);
  return true;
}

std::vector<AnimateRecord> animate_log() {
  Lock lock;
  return std::vector<AnimateRecord>(animate_records().begin(), animate_records().end());
}

void clear_animate_log() {
  Lock lock;
  animate_records().clear();
}

bool lock_window_update(HWND window) {
  HWND unlocked = nullptr;
  {
    Lock lock;
    std::uint32_t& locked = locked_window();
    // A locked window may have been destroyed since; its stale handle must not keep other windows
    // from being locked.
    if (locked && !win(locked)) locked = 0;
    if (window) {
      Window* w = win(window);
      if (!w || w->desktop) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return false;
      }
      // Locking the window that already holds the lock succeeds again, without counting: one
      // unlock releases it.
      if (locked && locked != w->self) return false;
      locked = w->self;
      return true;
    }
    if (!locked) return false;
    unlocked = hp(locked);
    // Cleared before the redraw below, because a window that is still locked draws nothing.
    locked = 0;
  }
  redraw_window(unlocked, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  return true;
}

HMENU get_menu(HWND window) {
  Lock lock;
  Window* w = win(window);
  // The id field holds a menu only for windows without WS_CHILD; for a child it is the control's
  // id and must not be returned as a menu.
  if (!w || (w->style & WS_CHILD)) return nullptr;
  return reinterpret_cast<HMENU>(w->id);
}

bool set_menu(HWND window, HMENU menu) {
  {
    Lock lock;
    Window* w = win(window);
    if (!w || w->desktop || (w->style & WS_CHILD)) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    // Setting the same menu again succeeds without a frame change.
    if (w->id == reinterpret_cast<std::intptr_t>(menu)) return true;
    w->id = reinterpret_cast<std::intptr_t>(menu);
  }
  // Position, size, order and activation are all left alone; the call only has the frame worked
  // out again for the new menu bar. It runs after the lock is released.
  set_window_pos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return true;
}

}  // namespace kvp::usr
