#pragma once
// Device capabilities that a caller (a test, or a printer driver stand-in)
// sets for one device context, so that palette, 16-colour and monochrome
// devices and devices with their own transparency can be modelled: an index
// set here is what get_device_caps answers for that DC.
#include "platform/export.h"
#include "platform/gdi/types.h"

namespace kvp {

constexpr int CAPS1 = 94;
constexpr int C1_TRANSPARENT = 0x0001;
// Background mode in which blits that copy the source leave out the pixels
// of the background colour.
constexpr int NEWTRANSPARENT = 3;

namespace gdi {

// BITSPIXEL, PLANES, NUMCOLORS, SIZEPALETTE and TECHNOLOGY also change the
// device's own description (what compatible DCs inherit); any other index is
// only answered. False for a handle that is not a DC.
KVP_API bool set_device_caps(HDC hdc, int index, int value);
// Forgets the answers set for the DC (its own description stays as set).
KVP_API void clear_device_caps(HDC hdc);

namespace detail {
// What get_device_caps answers for a capability set on the DC.
bool device_caps_override(HDC hdc, int index, int* value);
// What realize_palette answers: on a palette device (RC_PALETTE) the
// entries of the logical palette selected, 0 for the default palette and on
// other devices.
std::uint32_t realized_entries(HDC hdc);
}  // namespace detail

}  // namespace gdi
}  // namespace kvp
