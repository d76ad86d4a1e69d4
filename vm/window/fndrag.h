#pragma once
// Drag and drop of script controls onto the controls and windows of the
// application: the mouse captured on the dragged control, the drag icon or
// an outline following the cursor, and DragEnter, DragWithin, DragLeave and
// DragDrop fired on the runtime window or control under the cursor. Windows
// without a control record never receive a drag event.
//
// The drag state lives per thread: windows of helper applications run on
// threads of their own, and a drag on one thread never sees another's.
#include <cstdint>

#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;
struct CTLDATA;

extern "C" {

// 1 while a drag is under way and no drop runs; otherwise the control's
// dragauto attribute (0 for windows and drawing objects).
KVVM_API std::int32_t FN_DragIsAuto(kvp::HWND window);
// Starts a drag of the control at the mouse point (packed client
// coordinates): 1, or -1 when a drag is under way already.
KVVM_API std::int32_t FN_DragBegin(kvp::HWND window, kvp::LPARAM point);
// Follows the mouse: 1, or 0 without a drag or while a drop runs.
KVVM_API std::int32_t FN_DragMove(kvp::HWND window, kvp::LPARAM point);
// Ends the drag with a drop on the last target: 1, or -1 without a drag or
// while a drop runs.
KVVM_API std::int32_t FN_DragDrop(kvp::HWND window);
// Ends the drag without a drop, releasing capture, outlines and cursors: 1,
// or -1 without a drag. Source and target stay for the caller to clear.
KVVM_API std::int32_t FN_DragEnd(kvp::HWND window);
KVVM_API void FN_DragCancel(kvp::HWND window);
// Cancels the drag when its source no longer holds the capture.
KVVM_API void FN_DragCheckCapture(kvp::HWND window);
// The drag cursor of an icon name; outline set to 1 when the name gives no
// icon and the stock arrow stands in.
KVVM_API kvp::HCURSOR FN_DragCreateCursor(ob_this* session, kvp::HWND window, const char16_t* iconName,
                                          std::int32_t* outline);
// After the drag icon changed during a drag.
KVVM_API void FN_DragSetCursor(kvp::HWND window, std::int32_t outline);
// The window itself or its first ancestor of the runtime's window classes.
KVVM_API kvp::HWND FN_DragTopWindow(kvp::HWND window);
// Sends a drag event (code 0 enter, 1 within, 2 leave, 3 drop; -2 the start,
// -1 a move) to the window: the window that received it, or null.
KVVM_API kvp::HWND FN_DragFireEvent(kvp::HWND window, CTLDATA* record, std::int32_t code);

}  // extern "C"

namespace kvvm::fn {
enum : std::int32_t { FN_DRAG_ENTER = 0, FN_DRAG_WITHIN = 1, FN_DRAG_LEAVE = 2, FN_DRAG_DROP = 3 };
// The notification code of a drag event for a control kind (a window's
// private message for kind -1), 0 for kinds that take no drag events.
std::uint32_t drag_code(std::int32_t kind, std::int32_t event);
// The window the current drag's source and target, null without a drag (this thread).
kvp::HWND drag_source();
// The screen point where the current drag began.
kvp::gdi::Point drag_start();
kvp::HWND drag_target();
// The outline the current drag shows: none, the control's rectangle, the
// frame of several list items, or an item's image.
enum : std::int32_t { FN_DRAG_OUTLINE_NONE = 0, FN_DRAG_OUTLINE_RECT = 1, FN_DRAG_OUTLINE_REGION = 2, FN_DRAG_OUTLINE_IMAGE = 3 };
std::int32_t drag_outline_kind();
// While a drag runs on this thread: its cursor released and made anew from
// the icon name (the drag icon changed). Nothing without a drag.
void drag_renew_cursor(ob_this* session, const char16_t* iconName);
}  // namespace kvvm::fn
