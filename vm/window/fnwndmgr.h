#pragma once
// Script windows after their creation: the default procedure by window
// kind, the open and close animations, the transparency of a shown window,
// the search for the runtime window around a native one, and messages to a
// window's descendants.
#include <cstdint>

#include "platform/user/user.h"
#include "vm/export.h"

extern "C" {

// The default procedure by the window's kind: DefWindowProcW for main,
// child, popup and response windows and for a window without a record,
// DefFrameProcW with the MDI client (dialog id 2000) for an MDI frame,
// DefMDIChildProcW for a sheet. A WM_COMMAND from or to a window that is
// gone gives 0.
KVVM_API kvp::LRESULT FN_WndProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
// The AnimateWindow flags of a windowanimationstyle value; closing adds
// AW_HIDE.
KVVM_API std::uint32_t FN_WndAnimationFlags(std::int32_t animation, std::int32_t opening);
// The nearest ancestor (the window itself first) whose class name begins
// with "FNWN", or null.
KVVM_API kvp::HWND FN_WndFindRuntimeParent(kvp::HWND window);
// Sends the message to every descendant: 1 when any answered non-zero.
KVVM_API std::int32_t FN_WndBroadcastChildren(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                              kvp::LPARAM lParam);
// Sends the message to the window's direct children.
KVVM_API void FN_WndSendToTopChildren(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                      kvp::LPARAM lParam);

}  // extern "C"

// The alpha of a window's transparency attribute (0 to 100, more counts as
// 100): (100 - transparency) * 255 / 100.
std::uint8_t FN_WndTransparencyAlpha(std::int32_t transparency);
// Makes the window layered with the alpha of its transparency; nothing for
// a transparency of 0 or less. False when the attributes were not taken.
bool FN_WndApplyTransparency(kvp::HWND window, std::int32_t transparency);
