#pragma once
// Owner-drawn drop-down lists of property dialogs: colours (named colours,
// sixteen custom colours kept in the runtime's ini file, the system's window
// colours and "Transparent"), fill patterns and line styles. The combo boxes
// are fixed-height owner-drawn lists without strings: an item's data is its value.
#include <cstdint>

#include "base/export.h"
#include "platform/user/controls/controls.h"
#include "platform/user/user.h"

extern "C" {

KVSHARED_API kvp::LRESULT shInitColorCombo(kvp::HWND dialog, kvp::HWND combo, std::uint32_t colour,
                                           std::int32_t withTransparent);
KVSHARED_API kvp::LRESULT shSelectColorCombo(kvp::HWND dialog, kvp::HWND combo, std::uint32_t colour);
KVSHARED_API kvp::LRESULT shInitFillCombo(kvp::HWND combo, std::int32_t value);
KVSHARED_API kvp::LRESULT shInitLineCombo(kvp::HWND combo, std::int32_t value, std::int32_t withNone,
                                          std::int32_t withThick);
KVSHARED_API std::int32_t shMeasureColorCombo(kvp::HWND dialog, kvp::MeasureItemStruct* measure);
KVSHARED_API std::int32_t shMeasureFillCombo(kvp::HWND dialog, kvp::MeasureItemStruct* measure);
KVSHARED_API std::int32_t shMeasureLineCombo(kvp::HWND dialog, kvp::MeasureItemStruct* measure);
KVSHARED_API void shDrawColorCombo(const kvp::DrawItemStruct* draw);
KVSHARED_API void shDrawFillCombo(const kvp::DrawItemStruct* draw);
KVSHARED_API void shDrawLineCombo(const kvp::DrawItemStruct* draw);
// Custom colour index 0 to 15; other indexes are refused (0, nothing written).
KVSHARED_API std::uint32_t shGetCustomColor(std::int32_t index);
KVSHARED_API std::int32_t shSetCustomColor(std::int32_t index, std::uint32_t colour);

}  // extern "C"

namespace kvshared::lists {

// How many times the colour lists looked kvvm's colour conversion up.
std::int32_t color_lookups();
// Lets kvvm's library go; the next colour item looks the conversion up again.
void release_color_conversion();

}  // namespace kvshared::lists
