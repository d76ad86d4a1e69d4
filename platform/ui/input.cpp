#include "platform/ui/input.h"

#include <atomic>

namespace kvp::usr {

namespace {
std::atomic<HWND> g_capture{nullptr};
std::atomic<HCURSOR> g_cursor{nullptr};

struct StockCursor {
  std::uintptr_t id;
};
StockCursor g_stock[] = {{IDC_ARROW}, {IDC_IBEAM}, {IDC_WAIT}};
}  // namespace

HWND set_capture(HWND window) { return g_capture.exchange(window); }
HWND get_capture() { return g_capture.load(); }
bool release_capture() {
  g_capture.store(nullptr);
  return true;
}

HCURSOR load_stock_cursor(std::uintptr_t id) {
  for (auto& c : g_stock) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

HCURSOR set_cursor(HCURSOR cursor) { return g_cursor.exchange(cursor); }
HCURSOR get_cursor() { return g_cursor.load(); }

}  // namespace kvp::usr
