#include "platform/ui/input.h"

#include <atomic>

namespace kvp::usr {

namespace {
std::atomic<HCURSOR> g_cursor{nullptr};

struct StockCursor {
  std::uintptr_t id;
};
StockCursor g_stock[] = {{IDC_ARROW}, {IDC_IBEAM}, {IDC_WAIT}};
}  // namespace

// set_capture, get_capture and release_capture are the window manager's
// (platform/user/input.cpp): one capture for the process.

HCURSOR load_stock_cursor(std::uintptr_t id) {
  for (auto& c : g_stock) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

HCURSOR set_cursor(HCURSOR cursor) { return g_cursor.exchange(cursor); }
HCURSOR get_cursor() { return g_cursor.load(); }

}  // namespace kvp::usr
