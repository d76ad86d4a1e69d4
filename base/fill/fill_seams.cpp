#include "base/fill/fill_seams.h"

#include <atomic>

namespace kvfill {

namespace {
std::atomic<ImageDrawFn> g_draw{&osImageDraw};
}  // namespace

void set_image_draw(ImageDrawFn draw) { g_draw.store(draw); }
ImageDrawFn image_draw() { return g_draw.load(); }

}  // namespace kvfill
