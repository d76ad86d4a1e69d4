#pragma once
// Layered top-level windows: a constant alpha and a colour key that the
// screen applies when it composes the window over what lies below (screen
// and window snapshots show the result). Clearing WS_EX_LAYERED drops them.
#include <cstdint>

#include "platform/export.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"

namespace kvp {

constexpr std::uint32_t LWA_COLORKEY = 0x00000001;
constexpr std::uint32_t LWA_ALPHA = 0x00000002;

namespace usr {

// False with ERROR_INVALID_PARAMETER for a window without WS_EX_LAYERED.
KVP_API bool set_layered_window_attributes(HWND window, COLORREF key, std::uint8_t alpha, std::uint32_t flags);
// Any output may be null.
KVP_API bool get_layered_window_attributes(HWND window, COLORREF* key, std::uint8_t* alpha, std::uint32_t* flags);

}  // namespace usr
}  // namespace kvp
