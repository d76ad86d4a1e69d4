#pragma once
// Layout units: one horizontal unit is 7/3072 of a logical inch, one
// vertical unit 1/384. FN_ConvertUnits is the one conversion between layout
// units and pixels; PixelsToUnits and UnitsToPixels give it to scripts.
#include <cstdint>

#include "vm/export.h"

struct ob_this;

// Conversion kinds (the script enumeration converttype).
enum : std::int32_t {
  FN_XPIXELSTOUNITS = 1,
  FN_YPIXELSTOUNITS = 2,
  FN_XUNITSTOPIXELS = 3,
  FN_YUNITSTOPIXELS = 4,
};

extern "C" {

// The converted value, rounded half away from zero; 0 for any other kind.
KVVM_API std::int32_t FN_ConvertUnits(std::int32_t value, std::int32_t kind);

// The script functions (value, kind): the low 16 bits of the conversion, or
// a null integer when an argument is null. 1.
KVVM_API std::int32_t fnPixelsToUnits(ob_this* session, std::uint32_t argCount);
KVVM_API std::int32_t fnUnitsToPixels(ob_this* session, std::uint32_t argCount);

}  // extern "C"

namespace kvvm::sysfunc {
// Forgets the cached screen values, so that the next conversion reads them
// again (tests that change the screen).
void reset_units_cache();
}  // namespace kvvm::sysfunc
