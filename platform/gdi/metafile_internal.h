#pragma once
// The recording side of enhanced metafiles: what the drawing calls of a
// recording DC write. Coordinates are the call's logical ones; bounds are the
// device rectangle the drawing covers (added to the header's bounds).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/internal.h"

namespace kvp::gdi::detail {

void record_simple(Recorder& r, std::uint32_t type);
void record_u32(Recorder& r, std::uint32_t type, std::uint32_t value);
void record_i32(Recorder& r, std::uint32_t type, std::int32_t value);
void record_pair(Recorder& r, std::uint32_t type, std::int32_t x, std::int32_t y);
void record_xform(Recorder& r, std::uint32_t type, const XForm& xform, std::uint32_t mode);
// Clip rectangles (withBounds false) and box shapes (EMR_RECTANGLE, EMR_ELLIPSE).
void record_rect(Recorder& r, std::uint32_t type, const Rect& rect, bool withBounds);
void record_clip_region(Recorder& r, const RectSet* set, int mode);
void record_select(Recorder& r, HGDIOBJ handle, const Object& object);
void record_select_palette(Recorder& r, HPALETTE handle, const Palette& palette);
// Forgets a deleted object in every recording DC (EMR_DELETEOBJECT).
void recorders_forget(HGDIOBJ handle);

void add_bounds(Recorder& r, const Rect& deviceBounds);
void record_round_rect(Recorder& r, const Rect& box, Size corner);
void record_arc(Recorder& r, std::uint32_t type, const Rect& box, Point start, Point end);
void record_poly(Recorder& r, std::uint32_t type16, const Point* points, std::uint32_t count, const Rect& bounds);
void record_poly_poly(Recorder& r, std::uint32_t type16, const Point* points, const std::uint32_t* counts,
                      std::uint32_t polys, const Rect& bounds);
void record_pixel(Recorder& r, Point p, COLORREF color);
// Region records (EMR_FILLRGN, EMR_FRAMERGN, EMR_INVERTRGN, EMR_PAINTRGN): the
// region in device units.
void record_region_op(Recorder& r, std::uint32_t type, const RectSet& region, HGDIOBJ brush, const Object* brushObject,
                      Size stroke, const Rect& bounds);

// A blit: source pixels (null for a pattern-only operation) as 32-bit rows.
struct BltRecord {
  std::uint32_t type;  // EMR_BITBLT, EMR_STRETCHBLT, EMR_ALPHABLEND, EMR_TRANSPARENTBLT
  Rect dest;           // x, y, cx, cy in left, top, right, bottom
  std::uint32_t rop;   // rop, blend function or transparent colour
  Rect src;            // x, y, cx, cy
  COLORREF srcBk = 0xFFFFFF;
  const std::uint32_t* px = nullptr;
  std::int32_t stride = 0;
  std::int32_t w = 0, h = 0;
  bool mono = false;
  Rect bounds;
};
void record_blt(Recorder& r, const BltRecord& b);

// EMR_STRETCHDIBITS with the caller's header, table and bits as given.
void record_stretch_dib(Recorder& r, const Rect& dest, const Rect& src, const std::uint8_t* info, std::size_t infoSize,
                        const std::uint8_t* bits, std::size_t bitsSize, std::uint32_t usage, std::uint32_t rop,
                        const Rect& bounds);

void record_text(Recorder& r, std::int32_t x, std::int32_t y, std::uint32_t options, const Rect* rect,
                 const std::u16string& text, const std::vector<std::int32_t>& dx, int graphicsMode,
                 const Rect& bounds);

}  // namespace kvp::gdi::detail
