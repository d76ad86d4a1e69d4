// Playing enhanced metafiles of image records into a rectangle, clipped to it;
// the device context's state and clipping are as before afterwards.
#include <algorithm>

#include "base/image/image_internal.h"
#include "base/image/osimage.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/metafile.h"

namespace kvshared::image {

// Narrows the clipping of hdc to the rectangle. The caller passes both returned regions to unclip;
// prior is null if there was no clipping before.
void clip_to(kvp::HDC hdc, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
             kvp::HRGN* prior, kvp::HRGN* clip) {
  // Clip regions are in device units, so the corners are converted first. A mapping with a flipped
  // axis can swap them, hence the min and max.
  kvp::gdi::Point pts[2] = {{x, y}, {x + width, y + height}};
  kvp::gdi::lp_to_dp(hdc, pts, 2);
  *clip = kvp::gdi::create_rect_rgn(std::min(pts[0].x, pts[1].x), std::min(pts[0].y, pts[1].y),
                                    std::max(pts[0].x, pts[1].x), std::max(pts[0].y, pts[1].y));
  *prior = kvp::gdi::create_rect_rgn(0, 0, 0, 0);
  // 1 means a clip region exists and was copied into prior. Intersecting with it keeps drawing
  // inside the caller's own clipping.
  if (kvp::gdi::get_clip_rgn(hdc, *prior) == 1) {
    kvp::gdi::combine_rgn(*clip, *clip, *prior, kvp::RGN_AND);
  } else {
    kvp::gdi::delete_object(*prior);
    *prior = nullptr;
  }
  kvp::gdi::select_clip_rgn(hdc, *clip);
}

void unclip(kvp::HDC hdc, kvp::HRGN prior, kvp::HRGN clip) {
  // A null prior removes the clipping altogether, which is the earlier state in that case.
  kvp::gdi::select_clip_rgn(hdc, prior);
  if (prior) kvp::gdi::delete_object(prior);
  kvp::gdi::delete_object(clip);
}

}  // namespace kvshared::image

extern "C" std::int32_t osEnhMetaFileDraw(OS_METAFILE* metafile, kvp::HDC hdc, std::int32_t x, std::int32_t y,
                                          std::int32_t width, std::int32_t height) {
  if (!metafile || !metafile->handle || !hdc) return 1;
  const int saved = kvp::gdi::save_dc(hdc);
  kvp::HRGN prior = nullptr, clip = nullptr;
  // Has to come before the mapping changes, because x and y are in the caller's units.
  kvshared::image::clip_to(hdc, x, y, width, height, &prior, &clip);
  // The extents only take effect in this mode. Equal window and viewport values give a scale of 1.
  kvp::gdi::set_map_mode(hdc, kvp::MM_ANISOTROPIC);
  kvp::gdi::set_window_org_ex(hdc, x, y, nullptr);
  kvp::gdi::set_window_ext_ex(hdc, width, height, nullptr);
  kvp::gdi::set_viewport_org_ex(hdc, x, y, nullptr);
  kvp::gdi::set_viewport_ext_ex(hdc, width, height, nullptr);
  const kvp::gdi::Rect r{x, y, x + width, y + height};
  kvp::gdi::play_enh_meta_file(hdc, metafile->handle, &r);
  kvshared::image::unclip(hdc, prior, clip);
  if (saved) kvp::gdi::restore_dc(hdc, saved);
  return 1;
}
