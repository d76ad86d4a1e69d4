#pragma once
// What the fills take from the picture module: drawing a picture record at
// its display size, osImageDraw unless a test puts its own drawing in.
#include <cstdint>
#include <vector>

#include "base/image/osimage.h"

namespace kvfill {

using ImageDrawFn = std::int32_t (*)(OS_IMAGE* image, kvp::HDC hdc, std::int32_t x, std::int32_t y);

// The drawing used for records without device bitmap; null draws nothing,
// and so does a null argument to set_image_draw.
void set_image_draw(ImageDrawFn draw);
ImageDrawFn image_draw();

}  // namespace kvfill
