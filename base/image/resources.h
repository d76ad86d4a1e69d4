#pragma once
// Resource ids of the picture functions in kvshared's tables.
#include <cstdint>

#include "platform/kernel/kernel.h"

namespace kvshared::image {

constexpr std::uint32_t kCheckBoxBitmap = 5;
constexpr std::uint32_t kTreeMinusClassic = 28;
constexpr std::uint32_t kTreePlusClassic = 29;
constexpr std::uint32_t kTreeMinusShaded = 31;
constexpr std::uint32_t kTreePlusShaded = 32;

constexpr std::uint32_t kStrIconOpen = 1;
constexpr std::uint32_t kStrIconInvalid = 2;
constexpr std::uint32_t kStrCursorOpen = 3;
constexpr std::uint32_t kStrCursorInvalid = 4;
constexpr std::uint32_t kStrJpegCaption = 778;

// The module whose tables hold them.
kvp::HMODULE resource_module();

}  // namespace kvshared::image
