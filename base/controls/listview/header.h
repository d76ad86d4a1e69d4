#pragma once
// The header control "KVHeader32_100": a row of column captions whose
// dividers the user drags to resize the columns. It speaks the platform
// header's messages, records and notifications (wide forms), from the
// platform layer's controls header.
#include "base/export.h"
#include "platform/user/controls/controls.h"
#include "platform/user/user.h"

extern "C" {

KVSHARED_API kvp::LRESULT KVHeaderProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
// Registers the class under the instance (true when it registered); the reverse.
KVSHARED_API std::int32_t KVHeader_Register(kvp::HINSTANCE instance);
KVSHARED_API void KVHeader_Unregister(kvp::HINSTANCE instance);

}  // extern "C"

namespace kvshared::listview {

// The caption of a column cut to a width: the longest prefix that fits with
// "..." after it, never fewer than one character; the whole text (cut to
// capacity - 1 characters) when it fits. Shared with the list view.
std::u16string abbreviate(kvp::HDC dc, const std::u16string& text, std::int32_t width, std::int32_t capacity);

}  // namespace kvshared::listview
