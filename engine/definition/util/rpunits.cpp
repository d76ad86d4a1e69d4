#include "engine/definition/util/rpunits.h"

#include <limits>

namespace {

using I64 = std::int64_t;

// Products are formed in 64 bits and the result kept within 32 bits, so
// that no length of a definition can overflow on the way.
std::int32_t clamp32(I64 v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// (first ± half) / divisor, the half added for a first term that is not
// negative and subtracted otherwise: rounding half away from zero.
I64 round_div(I64 first, I64 half, I64 divisor) { return (first >= 0 ? first + half : first - half) / divisor; }

// The ceiling of value × percent / 100.
I64 zoom_up(I64 value, I64 percent) {
  const I64 p = value * percent;
  I64 q = p / 100;
  if (p % 100 != 0 && p > 0) ++q;
  return q;
}

int unit_of(const RPInstance* r) {
  const int u = r->units;
  return u == 1 || u == 2 || u == 3 ? u : 0;
}

bool printing(const RPInstance* r) { return (r->stateFlags & RP_STATE_PRINTING) != 0; }
bool preview(const RPInstance* r) { return (r->stateFlags & RP_STATE_PRINT_PREVIEW) != 0; }

// Resolutions of one direction; a record without one counts 96 dots per inch.
struct Resolution {
  I64 screen;
  I64 printer;
  I64 device;  // the printer's while printing, else the screen's
};

Resolution resolution(const RPInstance* r, bool horizontal) {
  I64 s = horizontal ? r->dpiX : r->dpiY;
  I64 p = horizontal ? r->dpiX2 : r->dpiY2;
  if (s <= 0) s = 96;
  if (p <= 0) p = s;
  return Resolution{s, p, printing(r) ? p : s};
}

// Screen pixels on the printer while printing, and back. Layout converts
// lengths for every row, and a printer of the screen's resolution (or a
// record that names none) needs no division.
I64 rescaled(const RPInstance* r, const Resolution& res, I64 v) {
  return printing(r) && res.printer != res.screen ? v * res.printer / res.screen : v;
}
I64 unscaled(const RPInstance* r, const Resolution& res, I64 v) {
  return printing(r) && res.printer != res.screen ? res.screen * v / res.printer : v;
}

I64 apply_zoom(const RPInstance* r, I64 v) {
  if (r->zoom != 0 && r->zoom != 100) v = zoom_up(v, r->zoom);
  if (preview(r) && r->previewZoom != 0 && r->previewZoom != 100) v = zoom_up(v, r->previewZoom);
  return v;
}

I64 remove_zoom(const RPInstance* r, I64 v) {
  if (r->zoom != 0 && r->zoom != 100) v = v * 100 / r->zoom;
  if (preview(r) && r->previewZoom != 0 && r->previewZoom != 100) v = v * 100 / r->previewZoom;
  return v;
}

std::int32_t to_pixels(const RPInstance* r, std::int32_t length, bool horizontal) {
  if (!r) return length;
  const Resolution res = resolution(r, horizontal);
  const I64 v = length;
  I64 out;
  switch (unit_of(r)) {
    case 1: out = rescaled(r, res, v); break;
    case 2: out = (v * res.device + 499) / 1000; break;
    case 3: out = (v * res.device + 1269) / 2540; break;
    default:
      out = rescaled(r, res,
                     horizontal ? round_div(v * res.screen * 7, 1536, 3072) : round_div(v * res.screen, 192, 384));
      break;
  }
  return clamp32(apply_zoom(r, out));
}

std::int32_t to_units(const RPInstance* r, std::int32_t pixels, bool horizontal) {
  if (!r) return pixels;
  const Resolution res = resolution(r, horizontal);
  const I64 v = pixels;
  I64 out;
  switch (unit_of(r)) {
    case 1: out = unscaled(r, res, v); break;
    case 2: out = v * 1000 / res.device; break;
    case 3: out = v * 2540 / res.device; break;
    default:
      out = unscaled(r, res, horizontal ? round_div(v * 6144, 7 * res.screen, 14 * res.screen)
                                        : round_div(v * 768, res.screen, 2 * res.screen));
      break;
  }
  return clamp32(remove_zoom(r, out));
}

std::int32_t to_thousandths(const RPInstance* r, std::int32_t length, bool horizontal) {
  const I64 v = length;
  switch (r ? unit_of(r) : 0) {
    case 1: return length;
    case 2: return clamp32((v * 1000 + 499) / 1000);
    case 3: return clamp32((v * 1000 + 1269) / 2540);
    default: return clamp32(horizontal ? round_div(v * 7000, 1536, 3072) : round_div(v * 1000, 192, 384));
  }
}

std::int32_t from_thousandths(const RPInstance* r, std::int32_t thousandths, bool horizontal) {
  const I64 v = thousandths;
  switch (r ? unit_of(r) : 0) {
    case 1:
    case 2: return thousandths;
    case 3: return clamp32(v * 2540 / 1000);
    default: return clamp32(horizontal ? round_div(v * 6144, 7000, 14000) : round_div(v * 768, 1000, 2000));
  }
}

}  // namespace

std::int32_t rpUnitsToPixelsX(const RPInstance* r, std::int32_t length) { return to_pixels(r, length, true); }
std::int32_t rpUnitsToPixelsY(const RPInstance* r, std::int32_t length) { return to_pixels(r, length, false); }
std::int32_t rpPixelsToUnitsX(const RPInstance* r, std::int32_t pixels) { return to_units(r, pixels, true); }
std::int32_t rpPixelsToUnitsY(const RPInstance* r, std::int32_t pixels) { return to_units(r, pixels, false); }
std::int32_t rpUnitsToInchThousandthsX(const RPInstance* r, std::int32_t v) { return to_thousandths(r, v, true); }
std::int32_t rpUnitsToInchThousandthsY(const RPInstance* r, std::int32_t v) { return to_thousandths(r, v, false); }
std::int32_t rpInchThousandthsToUnitsX(const RPInstance* r, std::int32_t v) { return from_thousandths(r, v, true); }
std::int32_t rpInchThousandthsToUnitsY(const RPInstance* r, std::int32_t v) { return from_thousandths(r, v, false); }
