// Flat and three-dimensional edges and middle fills in the system colours.
// Every pen or brush selected here is deselected again before returning.
#include <initializer_list>

#include "base/image/osimage.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"

namespace {

using kvp::gdi::Point;
using kvp::gdi::Rect;

// These are Win32 system colour indices, not colours. They go through a colour parameter only
// together with OSDRAW_SYSCOLOR; without it, 15 would be read as a nearly black red.
constexpr int kButtonFace = 15;
constexpr int kButtonShadow = 16;
constexpr int kHighlight = 20;
constexpr int kDarkShadow = 21;
constexpr int kLight = 22;

kvp::COLORREF colour_of(kvp::COLORREF colour, std::uint32_t flags) {
  return (flags & OSDRAW_SYSCOLOR) ? kvp::gdi::get_sys_color(static_cast<int>(colour)) : colour;
}

// Polyline leaves out its last point, so callers end a stroke one pixel beyond the last one they
// want: from (l, t) to (r, t) paints l to r - 1.
void line(kvp::HDC hdc, std::initializer_list<Point> points) {
  kvp::gdi::polyline(hdc, points.begin(), static_cast<int>(points.size()));
}

}  // namespace

extern "C" {

kvp::COLORREF osGetSysColor(std::int32_t index) { return kvp::gdi::get_sys_color(index); }

std::int32_t osDrawMiddle(kvp::HDC hdc, const Rect* rect, kvp::COLORREF colour, std::uint32_t flags,
                          std::int32_t inset) {
  if (!hdc || !rect) return 0;
  kvp::HBRUSH brush;
  bool created = false;
  // Black wins over white, and either makes the colour argument irrelevant. Only a brush created
  // here is deleted; stock objects belong to the system.
  if (flags & OSDRAW_BLACK) {
    brush = kvp::gdi::get_stock_object(kvp::BLACK_BRUSH);
  } else if (flags & OSDRAW_WHITE) {
    brush = kvp::gdi::get_stock_object(kvp::WHITE_BRUSH);
  } else {
    brush = kvp::gdi::create_solid_brush(colour_of(colour, flags));
    created = true;
  }
  Rect r = *rect;
  // Only flagged sides move inwards; with no side flagged the whole rectangle is filled whatever
  // the inset.
  if (flags & OSDRAW_LEFT) r.left += inset;
  if (flags & OSDRAW_TOP) r.top += inset;
  if (flags & OSDRAW_RIGHT) r.right -= inset;
  if (flags & OSDRAW_BOTTOM) r.bottom -= inset;
  kvp::gdi::fill_rect(hdc, &r, brush);
  if (created) kvp::gdi::delete_object(brush);
  return 1;
}

std::int32_t osDrawEdge2D(kvp::HDC hdc, const Rect* rect, kvp::COLORREF colour, std::uint32_t flags) {
  if (!hdc || !rect) return 0;
  kvp::HPEN pen;
  bool created = false;
  if (flags & OSDRAW_BLACK) {
    pen = kvp::gdi::get_stock_object(kvp::BLACK_PEN);
  } else if (flags & OSDRAW_WHITE) {
    pen = kvp::gdi::get_stock_object(kvp::WHITE_PEN);
  } else {
    pen = kvp::gdi::create_pen(kvp::PS_SOLID, 1, colour_of(colour, flags));
    created = true;
  }
  kvp::HGDIOBJ old = kvp::gdi::select_object(hdc, pen);
  const std::int32_t l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
  if ((flags & 0xF) == 0xF) {
    // Right and bottom are exclusive, so the outline runs along r - 1 and b - 1: for 0, 0, 5, 5
    // the corners are 0 and 4.
    line(hdc, {{l, t}, {r - 1, t}, {r - 1, b - 1}, {l, b - 1}, {l, t}});
  } else {
    const bool left = flags & OSDRAW_LEFT, top = flags & OSDRAW_TOP;
    const bool right = flags & OSDRAW_RIGHT, bottom = flags & OSDRAW_BOTTOM;
    if (left && top) {
      line(hdc, {{l, b - 1}, {l, t}, {r, t}});
    } else if (left) {
      line(hdc, {{l, t}, {l, b}});
    } else if (top) {
      line(hdc, {{l, t}, {r, t}});
    }
    if (right && bottom) {
      // Ending at t - 1 makes the stroke include the corner (r - 1, t). Drawn after left and top,
      // it takes over the corners they share.
      line(hdc, {{l, b - 1}, {r - 1, b - 1}, {r - 1, t - 1}});
    } else if (right) {
      line(hdc, {{r - 1, t}, {r - 1, b}});
    } else if (bottom) {
      line(hdc, {{l, b - 1}, {r, b - 1}});
    }
  }
  // The pen has to leave the DC before it is deleted, because GDI doesn't properly delete a
  // selected object.
  kvp::gdi::select_object(hdc, old);
  if (created) kvp::gdi::delete_object(pen);
  return 1;
}

// Bits 0x1 and 0x2 of edges choose a raised or sunken outer edge, 0x4 and 0x8 the same for the
// inner one. Flag 0x1000 changes only the left and top colour in each case.
void osDrawEdge3D(kvp::HDC hdc, const Rect* rect, std::uint32_t edges, std::uint32_t flags) {
  if (!hdc || !rect) return;
  const std::uint32_t sides = flags & 0xF;
  const bool soft = flags & 0x1000;
  const std::uint32_t topLeft = sides & (OSDRAW_LEFT | OSDRAW_TOP);
  const std::uint32_t bottomRight = sides & (OSDRAW_RIGHT | OSDRAW_BOTTOM);
  auto draw = [&](const Rect& r, int first, int second) {
    if (topLeft) osDrawEdge2D(hdc, &r, static_cast<kvp::COLORREF>(first), topLeft | OSDRAW_SYSCOLOR);
    if (bottomRight) osDrawEdge2D(hdc, &r, static_cast<kvp::COLORREF>(second), bottomRight | OSDRAW_SYSCOLOR);
  };
  int drawn = 0;
  Rect inner = *rect;
  if (edges & (0x1 | 0x2)) {
    // Raised outer wins over sunken outer.
    if (edges & 0x1) {
      draw(*rect, soft ? kHighlight : kLight, kDarkShadow);
    } else {
      draw(*rect, soft ? kDarkShadow : kButtonShadow, kHighlight);
    }
    ++drawn;
    // The inner edge moves in only where an outer side was drawn, so on an open side it reaches
    // the rectangle's border.
    if (sides & OSDRAW_LEFT) ++inner.left;
    if (sides & OSDRAW_TOP) ++inner.top;
    if (sides & OSDRAW_RIGHT) --inner.right;
    if (sides & OSDRAW_BOTTOM) --inner.bottom;
  }
  if (edges & (0x4 | 0x8)) {
    if (edges & 0x4) {
      draw(inner, soft ? kLight : kHighlight, kButtonShadow);
    } else {
      draw(inner, soft ? kButtonShadow : kDarkShadow, kLight);
    }
    ++drawn;
  }
  // The inset equals the number of edges drawn, 0 to 2, so the fill starts just inside them and
  // covers open sides fully.
  if (flags & 0x800) osDrawMiddle(hdc, rect, kButtonFace, sides | OSDRAW_SYSCOLOR, drawn);
}

}  // extern "C"
