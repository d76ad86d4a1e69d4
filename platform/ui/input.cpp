#include "platform/ui/input.h"

#include <atomic>

#include "platform/gdi/icons.h"

namespace kvp::usr {

namespace {
std::atomic<HCURSOR> g_cursor{nullptr};
}  // namespace

// set_capture, get_capture and release_capture are the window manager's
// (platform/user/input.cpp): one capture for the process.

// The drawing layer's system cursor of that id, shared: the same handle on
// every call, never destroyed.
HCURSOR load_stock_cursor(std::uintptr_t id) {
  return gdi::load_cursor(nullptr, reinterpret_cast<const char16_t*>(id));
}

HCURSOR set_cursor(HCURSOR cursor) { return g_cursor.exchange(cursor); }
HCURSOR get_cursor() { return g_cursor.load(); }

int show_cursor(bool show) {
  thread_local int count = 0;
  return show ? ++count : --count;
}

}  // namespace kvp::usr
