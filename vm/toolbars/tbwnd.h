#pragma once
// The window procedures of the docked ("FNFIXEDBAR120") and floating
// ("FNFLOATBAR120") bar windows: painting, the mouse with hot tracking,
// pressed items, split drop-down arrows and toolbar drags, the toolbar
// context menu (menu 301 of this library) with its commands and status
// texts, and the relay of mouse messages to the tips.
//
// The hot item and its hover timer belong to the thread (tbpaint.h).
#include <cstdint>

#include "vm/toolbars/tbmanager.h"

extern "C" {

KVVM_API kvp::LRESULT FN_ToolBarFixedWnd(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                         kvp::LPARAM lParam);
KVVM_API void FN_ToolBarMouse(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
KVVM_API void FN_ToolBarContextCommand(kvp::HWND window, std::uint16_t id);
KVVM_API void FN_ToolBarMenuSelect(kvp::HWND window, std::uint16_t id);
KVVM_API void FN_ToolBarCancelDrag(kvp::HWND window);
// The status-line code of a context-menu item (notification 111).
KVVM_API std::uint16_t FN_ToolBarStatusCode(std::uint16_t id);

}  // extern "C"

namespace kvvm::toolbars {

// The messages both bar classes handle; *handled false leaves the message
// to the default procedure.
kvp::LRESULT bar_messages(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam,
                          bool* handled);

}  // namespace kvvm::toolbars
