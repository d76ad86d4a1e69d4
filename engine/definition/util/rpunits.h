#pragma once
// Report units: lengths of a definition in the report's unit (0 report
// units of 7/3072 inch across and 1/384 inch down, 1 pixels, 2 thousandths
// of an inch, 3 thousandths of a centimetre; any other code counts as 0)
// converted to device pixels and back, and to and from thousandths of an
// inch. Every place that converts uses these, so that what is painted at a
// spot is hit at the same spot.
//
// Pixel conversions use the screen resolution, or the printer's while the
// instance prints, then the zoom and, in print preview, the preview zoom.
#include <cstdint>

#include "engine/definition/rprecords.h"

std::int32_t rpUnitsToPixelsX(const RPInstance* instance, std::int32_t length);
std::int32_t rpUnitsToPixelsY(const RPInstance* instance, std::int32_t length);
std::int32_t rpPixelsToUnitsX(const RPInstance* instance, std::int32_t pixels);
std::int32_t rpPixelsToUnitsY(const RPInstance* instance, std::int32_t pixels);
// Without resolution and zoom.
std::int32_t rpUnitsToInchThousandthsX(const RPInstance* instance, std::int32_t length);
std::int32_t rpUnitsToInchThousandthsY(const RPInstance* instance, std::int32_t length);
std::int32_t rpInchThousandthsToUnitsX(const RPInstance* instance, std::int32_t thousandths);
std::int32_t rpInchThousandthsToUnitsY(const RPInstance* instance, std::int32_t thousandths);
