// Drawing objects.
#include "vm/window/fndraw.h"

#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/paint.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnseams.h"

namespace kvvm::fn {
namespace {

// Paints lines, ovals, rectangles and rounded rectangles from their control records, and changes
// those records when an object is moved, sized, shown or hidden. Both painters take the toolbar
// offset of the device context's window, build a pen (and a brush for closed shapes) from the
// creation attributes, draw, then restore the context and delete what they made. The changing
// functions share one pattern: do nothing if nothing changes, write the attributes back on
// request, update the record, invalidate the affected area and notify the parent. Pens and brushes
// are made and deleted through a replaceable table.
constexpr std::uint32_t kTransparent = 0x20000000u;

const DrawGdi kPlatform = {KV_FN_DRAW_GDI(KV_SEAM_DEFAULT)};
const DrawGdi* g_gdi = &kPlatform;
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::fn::DrawGdi", KV_FN_DRAW_GDI, *g_gdi, kPlatform);

// A line keeps its end point in width and height, where the other kinds keep a size, so code that
// reads or shifts those fields has to branch on this.
bool is_line(const CTLDATA* r) { return r->classId == FN_CLASS_LINE; }
bool is_drawing(std::uint32_t c) {
  return c == FN_CLASS_LINE || c == FN_CLASS_OVAL || c == FN_CLASS_RECTANGLE || c == FN_CLASS_ROUNDRECTANGLE;
}
bool visible(const CTLDATA* r) { return (r->style & kvp::WS_VISIBLE) != 0; }
// Without creation data the result is a shared constant, so callers can hold the reference without
// a null check; otherwise it points into the record's own data.
const FN_DRAWOBJ_CREATE& attrs(const CTLDATA* r) {
  static const FN_DRAWOBJ_CREATE kNone{1, 0, 0, kTransparent, 0, 0, 0};
  return r->createData ? *static_cast<const FN_DRAWOBJ_CREATE*>(r->createData) : kNone;
}
// The mask clears the top byte, which leaves room for the pattern number that brush_value puts
// there.
std::uint32_t rgb(std::uint32_t c) { return seams().color_to_rgb(c) & 0xFFFFFFu; }

// The room docked toolbars take at the left and top of the dc's window.
kvp::gdi::Point painting_offset(kvp::HDC dc) {
  kvp::gdi::Point p{0, 0};
  kvp::HWND w = kvp::gdi::window_from_dc(dc);
  // The offset stays zero for a context with no window, or a window without control data.
  if (!w || !FN_GetCtlData(w)) return p;
  if (void* state = seams().toolbar_from_window(nullptr, w)) seams().toolbar_offsets(state, w, &p.x, &p.y);
  return p;
}

// The pen of a drawing object: the stock null pen for a transparent line.
kvp::HPEN make_pen(const FN_DRAWOBJ_CREATE& a, bool* stock) {
  *stock = (a.lineColor & kTransparent) != 0;
  // The stock flag tells the caller not to delete this pen.
  if (*stock) return static_cast<kvp::HPEN>(kvp::gdi::get_stock_object(kvp::NULL_PEN));
  // A pen thicker than one pixel ignores lineStyle: GDI draws dashed and dotted styles at a width
  // of one at most. PS_INSIDEFRAME keeps a thick outline within the shape's bounds.
  const std::uint32_t style = a.lineThickness > 1 ? kvp::PS_INSIDEFRAME : static_cast<std::uint32_t>(a.lineStyle);
  return draw_gdi().create_pen(style, a.lineThickness, rgb(a.lineColor));
}

// The brush value: the fill colour, or with a pattern the line colour with
// the pattern in the top byte; transparency passes unresolved.
std::uint32_t brush_value(const FN_DRAWOBJ_CREATE& a) {
  if (!a.fillPattern) return (a.fillColor & kTransparent) ? a.fillColor : rgb(a.fillColor);
  if (a.lineColor & kTransparent) return a.lineColor;
  // Pattern 3 with line colour 0x0000FF gives 0x030000FF, from which make_brush takes hatch 2 and
  // colour 0x0000FF.
  return static_cast<std::uint32_t>(a.fillPattern) << 24 | rgb(a.lineColor);
}

kvp::HBRUSH make_brush(std::uint32_t value) {
  if (value & kTransparent) return static_cast<kvp::HBRUSH>(kvp::gdi::get_stock_object(kvp::NULL_BRUSH));
  const std::uint32_t top = value >> 24;
  // Patterns count from one because zero means none, while hatch styles count from zero.
  if (top) return draw_gdi().create_hatch_brush(top - 1, value & 0xFFFFFFu);
  return draw_gdi().create_solid_brush(value & 0xFFFFFFu);
}

void notify_parent(const CTLDATA* r) {
  if (r->hwnd) FN_CtlNotifyParent(r->hwnd);
}

// Writes a pair of pixel values into the object's fields in layout units.
void write_pair(ob_this* s, CTLDATA* r, std::uint32_t field, std::int32_t a, std::int32_t b) {
  // A record without an attribute object has nothing to write back to.
  if (!r->object) return;
  // The pair fills two consecutive fields, the horizontal value first, each converted and then
  // narrowed to 16 bits.
  ob_set_int_field(s, r->object, field, static_cast<std::int16_t>(seams().convert_units(a, 1)));
  ob_set_int_field(s, r->object, field + 1, static_cast<std::int16_t>(seams().convert_units(b, 2)));
}

}  // namespace

const DrawGdi& draw_gdi() { return *g_gdi; }
const DrawGdi* install_draw_gdi(const DrawGdi* table) {
  const DrawGdi* before = g_gdi;
  // The previous table is returned so that the caller can put it back later.
  g_gdi = table ? table : &kPlatform;
  return before;
}

}  // namespace kvvm::fn

using namespace kvvm::fn;

extern "C" void FN_DrawLine(CTLDATA* r, kvp::HDC dc) {
  if (!r || !dc) return;
  const kvp::gdi::Point off = painting_offset(dc);
  bool stock = false;
  kvp::HPEN pen = make_pen(attrs(r), &stock);
  kvp::HGDIOBJ old = kvp::gdi::select_object(dc, pen);
  // Width and height are the line's end point here, so the offset is added to them as well.
  const kvp::gdi::Point points[2] = {{r->x + off.x, r->y + off.y}, {r->width + off.x, r->height + off.y}};
  kvp::gdi::polyline(dc, points, 2);
  // The old pen goes back first, because GDI does not delete an object that is still selected into
  // a context.
  kvp::gdi::select_object(dc, old);
  if (!stock && pen) draw_gdi().delete_object(pen);
}

extern "C" void FN_DrawRectangle(CTLDATA* r, kvp::HDC dc) {
  if (!r || !dc) return;
  const FN_DRAWOBJ_CREATE& a = attrs(r);
  const kvp::gdi::Point off = painting_offset(dc);
  bool stockPen = false;
  kvp::HPEN pen = make_pen(a, &stockPen);
  const std::uint32_t value = brush_value(a);
  kvp::HBRUSH brush = make_brush(value);
  // The gaps of a hatch brush show the background, so the fill colour of a patterned shape is
  // applied through the background mode and colour and not through the brush.
  if (a.fillPattern) {
    if (a.fillColor & kTransparent) {
      kvp::gdi::set_bk_mode(dc, kvp::TRANSPARENT);
    } else {
      kvp::gdi::set_bk_mode(dc, kvp::OPAQUE);
      kvp::gdi::set_bk_color(dc, rgb(a.fillColor));
    }
  }
  kvp::HGDIOBJ oldPen = kvp::gdi::select_object(dc, pen);
  kvp::HGDIOBJ oldBrush = kvp::gdi::select_object(dc, brush);
  const std::int32_t left = r->x + off.x, top = r->y + off.y;
  const std::int32_t right = left + r->width, bottom = top + r->height;
  switch (r->classId) {
    case FN_CLASS_OVAL: kvp::gdi::ellipse(dc, left, top, right, bottom); break;
    case FN_CLASS_ROUNDRECTANGLE:
      kvp::gdi::round_rect(dc, left, top, right, bottom, a.cornerWidth, a.cornerHeight);
      break;
    default: kvp::gdi::rectangle(dc, left, top, right, bottom); break;
  }
  kvp::gdi::select_object(dc, oldPen);
  kvp::gdi::select_object(dc, oldBrush);
  if (!stockPen && pen) draw_gdi().delete_object(pen);
  // The transparent bit in the value means make_brush returned the stock null brush, which is not
  // ours to delete.
  if (!(value & kTransparent) && brush) draw_gdi().delete_object(brush);
}

kvp::gdi::Rect FN_DrawObjectArea(const CTLDATA* r) {
  if (!is_line(r)) return kvp::gdi::Rect{r->x, r->y, r->x + r->width, r->y + r->height};
  // A line may run in either direction, so its ends are sorted and then widened by half the
  // thickness. From (50,10) to (20,40) at thickness 4 the area is 18, 8, 52, 42.
  const std::int32_t half = attrs(r).lineThickness / 2;
  const std::int32_t left = r->x < r->width ? r->x : r->width, right = r->x < r->width ? r->width : r->x;
  const std::int32_t top = r->y < r->height ? r->y : r->height, bottom = r->y < r->height ? r->height : r->y;
  return kvp::gdi::Rect{left - half, top - half, right + half, bottom + half};
}

void FN_DrawObjectInvalidate(const CTLDATA* r, bool erase) {
  if (!r || !r->hwnd) return;
  const kvp::gdi::Rect area = FN_DrawObjectArea(r);
  kvp::usr::invalidate_rect(r->hwnd, &area, erase);
}

void FN_DrawObjectsPaint(kvp::HWND container, kvp::HDC dc) {
  const CTLDATA* owner = FN_GetCtlData(container);
  if (!owner) return;
  // The sibling chain can end in null or in the FN_CTL_FAILED marker, so both stop the walk.
  for (CTLDATA* r = owner->firstChild; r && r != FN_CTL_FAILED; r = r->nextSibling) {
    if (!visible(r)) continue;
    switch (r->classId) {
      case FN_CLASS_LINE: FN_DrawLine(r, dc); break;
      case FN_CLASS_OVAL:
      case FN_CLASS_RECTANGLE:
      case FN_CLASS_ROUNDRECTANGLE: FN_DrawRectangle(r, dc); break;
      case FN_CLASS_PICTURE:
      case FN_CLASS_PICTUREHYPERLINK:
      case FN_CLASS_PICTUREBUTTON:
        // The owner objects that draw pictures transparently are not built:
        // the picture repaints over the new background by itself.
        if (r->hwnd) kvp::usr::invalidate_rect(r->hwnd, nullptr, false);
        break;
      default: break;
    }
  }
}

void FN_DrawObjectsShift(kvp::HWND container, std::int32_t horizontal, std::int32_t delta) {
  const CTLDATA* owner = FN_GetCtlData(container);
  if (!owner) return;
  for (CTLDATA* r = owner->firstChild; r && r != FN_CTL_FAILED; r = r->nextSibling) {
    if (!is_drawing(r->classId) || !visible(r)) continue;
    // The old area is invalidated with erasing before the coordinates change; afterwards it could
    // no longer be computed from the record.
    FN_DrawObjectInvalidate(r, true);
    if (horizontal) {
      r->x += delta;
      // The end point has to follow the begin point, or the line would stretch instead of moving.
      if (is_line(r)) r->width += delta;
    } else {
      r->y += delta;
      if (is_line(r)) r->height += delta;
    }
    FN_DrawObjectInvalidate(r, false);
  }
}

void FN_DrawObjectShow(ob_this* s, CTLDATA* r, std::int32_t writeBack) {
  if (!r || visible(r)) return;
  // Attribute field 2 holds the visibility: 1 here, 0 when hiding.
  if (writeBack && r->object) ob_set_int_field(s, r->object, 2, 1);
  r->style |= kvp::WS_VISIBLE;
  FN_DrawObjectInvalidate(r, false);
  notify_parent(r);
}

void FN_DrawObjectHide(ob_this* s, CTLDATA* r, std::int32_t writeBack) {
  if (!r || !visible(r)) return;
  if (writeBack && r->object) ob_set_int_field(s, r->object, 2, 0);
  r->style &= ~kvp::WS_VISIBLE;
  // Erasing is needed to bring back the background where the object was; showing has nothing to
  // remove and passes false.
  FN_DrawObjectInvalidate(r, true);
  notify_parent(r);
}

void FN_DrawObjectMove(ob_this* s, CTLDATA* r, std::int32_t x, std::int32_t y, std::int32_t writeBack) {
  if (!r || (x == r->x && y == r->y)) return;
  // A line has its begin point in fields 6 and 7 and its end point in 8 and 9; the other kinds
  // have their position in 8 and 9 and their size in 10 and 11.
  if (writeBack) write_pair(s, r, is_line(r) ? 6 : 8, x, y);
  FN_DrawObjectInvalidate(r, true);
  r->x = x;
  r->y = y;
  FN_DrawObjectInvalidate(r, false);
  notify_parent(r);
}

void FN_DrawObjectResize(ob_this* s, CTLDATA* r, std::int32_t width, std::int32_t height, std::int32_t writeBack) {
  if (!r || (width == r->width && height == r->height)) return;
  if (writeBack) write_pair(s, r, is_line(r) ? 8 : 10, width, height);
  FN_DrawObjectInvalidate(r, true);
  r->width = width;
  r->height = height;
  FN_DrawObjectInvalidate(r, false);
  notify_parent(r);
}
