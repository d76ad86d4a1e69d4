/*
 * Keeps the picture-drawing function in one atomic pointer shared by setter and getter, starting
 * as osImageDraw, and registers that seam.
 */
#include "base/fill/fill_seams.h"

#include <atomic>

#include "base/seams/seams.h"

namespace kvfill {

namespace {
std::atomic<ImageDrawFn> g_draw{&osImageDraw};
}  // namespace

void set_image_draw(ImageDrawFn draw) { g_draw.store(draw); }
ImageDrawFn image_draw() { return g_draw.load(); }

KV_SEAM_REGISTER_ONE(g_registration, "kvfill::set_image_draw", "draw", image_draw() == &osImageDraw, KV_SEAM_REAL);

}  // namespace kvfill
