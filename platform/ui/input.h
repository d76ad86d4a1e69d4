#pragma once
// Mouse capture and the cursor shape of the headless window manager.
#include <cstdint>

#include "platform/export.h"
#include "platform/ui/msgbox.h"

namespace kvp {

using HCURSOR = void*;

// Stock cursor ids, as small integers cast to a name pointer.
constexpr std::uintptr_t IDC_ARROW = 32512;
constexpr std::uintptr_t IDC_IBEAM = 32513;
constexpr std::uintptr_t IDC_WAIT = 32514;

namespace usr {

KVP_API HWND set_capture(HWND window);
KVP_API HWND get_capture();
KVP_API bool release_capture();

// A stock cursor by id; the handle stays valid for the life of the process.
KVP_API HCURSOR load_stock_cursor(std::uintptr_t id);
KVP_API HCURSOR set_cursor(HCURSOR cursor);
KVP_API HCURSOR get_cursor();
// Raises (show) or lowers the cursor's display count of the calling thread;
// the new count. The cursor shows while the count is 0 or more.
KVP_API int show_cursor(bool show);

}  // namespace usr
}  // namespace kvp
