// Moving and resizing objects and rows with the mouse: the feedback drawn
// while the drag runs (an inverting frame, an inverting line) and what the
// release writes into the report (constant geometry in report units; a
// row's own height, and the first time height expressions that follow it).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/image/osimage.h"
#include "base/memory/kvstg.h"
#include "engine/control/rpctrlhandlers.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/objects/rpgraphdef.h"
#include "engine/definition/objects/rpoledef.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rplive.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpunits.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/rpexpr.h"
#include "engine/expr/util/rphittest.h"
#include "engine/expr/util/rplayout.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/user.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;
using gdi::Rect;
using kvp::HWND;

namespace {

// Sent at the end of an object drag even when the object did not move.
constexpr std::int16_t kNotifyObjectMoved = 2357;
constexpr std::uint32_t kFrameColor = 0xC1C1C1;
// Set in a row slot's state once its spare field holds the row's own height in report units.
constexpr std::uint16_t kRowOwnHeight = 0x4000;
constexpr std::uint32_t kHeightFollowsRowStyles = 0x4D;  // edit, check box, radio buttons, ink edit

// Which edges follow the mouse in each mode (left, top, right, bottom).
constexpr bool kEdges[10][4] = {
    {false, false, false, false}, {false, true, false, false}, {true, true, false, false},
    {false, true, true, false},   {true, false, false, false}, {false, false, true, false},
    {false, false, false, true},  {true, false, false, true},  {false, false, true, true},
    {true, true, true, true},
};

// The places of the four geometry values of an object (for a line its two
// end points); none for kinds whose geometry is not rewritten.
struct Places {
  // These point at the definition's own pointers, not at the values, so that a value can be
  // swapped for a private copy or a compiled expression. A null x means the drag writes nothing
  // for that kind.
  RPAttrValue** x = nullptr;
  RPAttrValue** y = nullptr;
  RPAttrValue** width = nullptr;   // x2 for a line
  RPAttrValue** height = nullptr;  // y2 for a line
  bool line = false;
};

// Works for any definition type with these four members. The cast is unchecked, so the kind tested
// in places_of must match D.
template <typename D>
Places box(RPObjectDef* d) {
  auto* o = static_cast<D*>(d);
  return Places{&o->x, &o->y, &o->width, &o->height, false};
}

Places places_of(RPObjectDef* d) {
  // A null definition becomes kind -1 and falls to the default, which returns empty places.
  switch (d ? d->kind : -1) {
    case RP_GOB_BITMAP: return box<RPBitmapDef>(d);
    case RP_GOB_COLUMN: return box<RPColumnDef>(d);
    case RP_GOB_COMPUTE: return box<RPComputeDef>(d);
    case RP_GOB_ELLIPSE:
    case RP_GOB_RECTANGLE:
    case RP_GOB_ROUNDRECTANGLE: return box<RPRectDef>(d);
    case RP_GOB_LINE: {
      auto* l = static_cast<RPLineDef*>(d);
      return Places{&l->x1, &l->y1, &l->x2, &l->y2, true};
    }
    case RP_GOB_TEXT: return box<RPTextDef>(d);
    case RP_GOB_GROUPBOX: return box<RPGroupBoxDef>(d);
    case RP_GOB_TABLEBLOB: return box<RPTableBlobDef>(d);
    case RP_GOB_REPORT: return box<RPReportDef>(d);
    case RP_GOB_INKPIC: return box<RPInkPicDef>(d);
    case RP_GOB_OLE: return box<RPOleDef>(d);
    case RP_GOB_BUTTON: return box<RPButtonDef>(d);
    case RP_GOB_GRAPH: return box<RPGraphDef>(d);
    default: return {};
  }
}

std::int32_t pixels_of(RPInstance* r, RPAttrValue* v) { return v ? rpEvalLongAttr(r, v) : 0; }

// Writes a pixel value as a constant: a shared value or an expression
// becomes a private constant first; the text is the units value.
void write_value(RPInstance* r, RPAttrValue** place, std::int32_t pixels, std::int16_t unitKind) {
  // An attribute the definition lacks stays absent; the drag does not create one.
  if (!place || !*place) return;
  // Writing into a shared value would change every other holder of it, so it is made private
  // first. If that fails, the value is left as it was.
  if ((*place)->shared || (*place)->expr) {
    if (!rpUnshareAttrValue(r, place, 0)) return;
  }
  RPAttrValue* v = *place;
  v->expr = nullptr;
  v->unitKind = unitKind;
  v->needsEval = 0;
  const std::int32_t units = unitKind == 1 ? rpPixelsToUnitsX(r, pixels) : rpPixelsToUnitsY(r, pixels);
  // The current value is in pixels, the constant and its text in report units. Unit kind 1
  // converts horizontally, any other vertically.
  v->current.integer = pixels;
  v->constant.integer = units;
  char text[24];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(units));
  const std::size_t n = std::strlen(text);
  const std::size_t had = v->text ? std::char_traits<char16_t>::length(v->text) : 0;
  // The buffer is replaced only when the new text is longer than the present one: "95" to "120"
  // allocates, "120" to "95" writes in place. The new buffer is obtained before the old one is
  // freed, so the text pointer stays valid if allocation fails.
  if (!v->text || had < n) {
    auto* grown = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((n + 1) * sizeof(char16_t)), r->pool));
    if (!grown) return;
    if (v->text) kvstg_fee(r->storage, v->text);
    v->text = grown;
  }
  // Runs to n inclusive to copy the terminator. The text holds only digits and perhaps a minus
  // sign, so widening each char is exact.
  for (std::size_t i = 0; i <= n; ++i) v->text[i] = static_cast<char16_t>(text[i]);
}

// True for a nested report in a band that sizes itself. A drag then writes only its horizontal
// geometry.
bool nested_autosizes(RPInstance* r, RPObjectDef* d) {
  if (!d || d->kind != RP_GOB_REPORT) return false;
  (void)r;
  return d->band && d->band->heightAutosize;
}

// With this raster operation a second drawing of the same line restores the pixels, so the caller
// erases a line by drawing it again at the same y.
void xor_line(HWND w, std::int32_t width, std::int32_t y) {
  if (kvp::HDC dc = gdi::get_dc(w)) {
    gdi::set_rop2(dc, kvp::R2_NOTXORPEN);
    gdi::move_to_ex(dc, 0, y, nullptr);
    gdi::line_to(dc, width, y);
    gdi::release_dc(w, dc);
  }
}

}  // namespace

// The frame lies outside the given rectangle by the system's sizing frame. The pen is that frame
// less the border, at least 1: a frame of 4 and a border of 1 give 3. The raster operation is the
// caller's, and erasing needs the same four values again.
void DrawResizeFrame(kvp::HDC dc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  const std::int32_t fx = gdi::get_system_metrics(kvp::SM_CXFRAME), fy = gdi::get_system_metrics(kvp::SM_CYFRAME);
  const std::int32_t width = std::max(fx - gdi::get_system_metrics(kvp::SM_CXBORDER), 1);
  kvp::HPEN pen = gdi::create_pen(kvp::PS_INSIDEFRAME, width, kFrameColor);
  kvp::HGDIOBJ oldPen = gdi::select_object(dc, pen);
  kvp::HGDIOBJ oldBrush = gdi::select_object(dc, gdi::get_stock_object(kvp::NULL_BRUSH));
  gdi::rectangle(dc, left - fx, top - fy, right + fx, bottom + fy);
  // The old objects go back first because GDI does not delete a pen that is still selected.
  gdi::select_object(dc, oldBrush);
  gdi::select_object(dc, oldPen);
  gdi::delete_object(pen);
}

// ---------------------------------------------------------------- objects

void RPRowpaneCtrl::BeginObjectResize(std::int32_t x, std::int32_t y, std::int32_t row) {
  RPInstance* r = Instance();
  if (!r || !report) return;
  r->evaluationRow = row;
  // A drag still held from an earlier press is dropped before the new one starts.
  delete objectDrag;
  objectDrag = new (std::nothrow) ObjectDrag{};
  if (!objectDrag) return;
  objectDrag->startX = x;
  objectDrag->startY = y;
  objectDrag->row = row;
  r->view.dragging = 1;
  RPObjectDef* object = r->view.mouseObject;
  RPObjectDef* hit = nullptr;
  std::int32_t hitRow = -1;
  RPBandDef* band = nullptr;
  std::int16_t offset = 0;
  rpHitTest(r, x, y, &hit, &hitRow, &band, &offset, 0);
  // An object already chosen by the mouse handling wins; the hit test only fills in when there is
  // none.
  if (!object) object = hit;
  r->view.mouseObject = object;
  Rect box{};
  report->GetObjectRect(report->FindGob(object), &box, 0);
  const std::int32_t split = rpSplitPosition(r);
  // Both edges are converted with the pane the press fell in, since each pane scrolls on its own.
  const auto pane = static_cast<std::int16_t>(split > 0 && x > split ? 1 : 0);
  objectDrag->left = rpToClientX(r, box.left, pane);
  objectDrag->right = rpToClientX(r, box.right, pane);
  RPBandDef* own = object ? object->band : nullptr;
  // For the summary and the group bands the rectangle's vertical values are used as they come; for
  // other bands they go through rpToClientY.
  bool unconverted = own && own == r->summary;
  for (RPGroupDef* g = r->groups; g && own && !unconverted; g = g->next)
    unconverted = own == g->headerBand || own == g->trailerBand;
  objectDrag->top = unconverted ? box.top : rpToClientY(r, box.top, own);
  objectDrag->bottom = unconverted ? box.bottom : rpToClientY(r, box.bottom, own);
}

void RPRowpaneCtrl::TrackObjectResize(std::int32_t x, std::int32_t y) {
  RPInstance* r = Instance();
  ObjectDrag* d = objectDrag;
  if (!r || !d) return;
  const std::int16_t mode = r->view.dragMode;
  // Guards the index into kEdges.
  if (mode < RP_DRAG_TOP || mode > RP_DRAG_MOVE) return;
  const bool* e = kEdges[mode];
  // The differences are start minus current and are subtracted from the edges: a press at 100 and
  // a mouse at 110 give -10, which moves an edge 10 to the right.
  const std::int32_t dx = d->startX - x, dy = d->startY - y;
  const std::int16_t move[4] = {static_cast<std::int16_t>(e[0] ? dx : 0), static_cast<std::int16_t>(e[1] ? dy : 0),
                                static_cast<std::int16_t>(e[2] ? dx : 0), static_cast<std::int16_t>(e[3] ? dy : 0)};
  const Rect now{d->left - move[0], d->top - move[1], d->right - move[2], d->bottom - move[3]};
  // Moving accepts an object of zero width or height, while resizing must leave at least one pixel
  // each way.
  const bool nonEmpty = mode == RP_DRAG_MOVE ? (now.right >= now.left && now.bottom >= now.top)
                                             : (now.right > now.left && now.bottom > now.top);
  // Neither the left nor the top edge goes off the client area further
  // than it already was.
  const bool onClient = !(now.left < 0 && now.left < d->left) && !(now.top < 0 && now.top < d->top);
  // A refused position keeps the last accepted move and its frame, and that move is what the
  // release writes.
  if (!nonEmpty || !onClient) return;
  kvp::HDC dc = gdi::get_dc(window);
  if (!dc) return;
  gdi::set_rop2(dc, kvp::R2_NOTXORPEN);
  std::copy(std::begin(move), std::end(move), d->move);
  // The old frame is drawn a second time to erase it, under the same raster operation as the new
  // one.
  if (d->frameDrawn) DrawResizeFrame(dc, d->frame[0], d->frame[1], d->frame[2], d->frame[3]);
  DrawResizeFrame(dc, now.left, now.top, now.right, now.bottom);
  d->frame[0] = now.left, d->frame[1] = now.top, d->frame[2] = now.right, d->frame[3] = now.bottom;
  d->frameDrawn = 1;
  gdi::release_dc(window, dc);
}

void RPRowpaneCtrl::EndObjectResize(std::int32_t x, std::int32_t y) {
  (void)x, (void)y;
  // The release point is ignored. The result comes from the last move TrackObjectResize accepted.
  RPInstance* r = Instance();
  if (!r || !report) return;
  ObjectDrag* d = objectDrag;
  RPObjectDef* object = r->view.mouseObject;
  // A press and release without movement leaves the definition untouched and only ends the drag.
  if (d && object && (d->move[0] || d->move[1] || d->move[2] || d->move[3])) {
    r->stateFlags |= RP_STATE_SYNTAX_MODIFIED;  // the drag changed the definition
    const Places p = places_of(object);
    r->evaluationRow = d->row;
    // Pictures made for the old size are made again.
    if (object->kind == RP_GOB_BITMAP) {
      auto* b = static_cast<RPBitmapDef*>(object);
      if (b->image) osImageDestroy(static_cast<OS_IMAGE*>(b->image));
      b->image = nullptr;
    } else if (object->kind == RP_GOB_BUTTON) {
      auto* b = static_cast<RPButtonDef*>(object);
      if (b->picture) osImageDestroy(static_cast<OS_IMAGE*>(b->picture));
      b->picture = nullptr;
    }
    if (p.x) {
      // All four values are read before the first is written, as edges instead of sizes. With x
      // 10, width 50 and a right edge moved by -20, the right goes from 60 to 80 and the width
      // written is 70.
      std::int32_t left = pixels_of(r, *p.x), top = pixels_of(r, *p.y);
      std::int32_t right = p.line ? pixels_of(r, *p.width) : left + pixels_of(r, *p.width);
      std::int32_t bottom = p.line ? pixels_of(r, *p.height) : top + pixels_of(r, *p.height);
      left -= d->move[0];
      right -= d->move[2];
      top -= d->move[1];
      bottom -= d->move[3];
      write_value(r, p.x, left, 1);
      write_value(r, p.width, p.line ? right : right - left, 1);
      if (!nested_autosizes(r, object)) {
        write_value(r, p.y, top, 2);
        write_value(r, p.height, p.line ? bottom : bottom - top, 2);
        if (object->kind == RP_GOB_REPORT) {
          // A negative gap makes the layout measure the room below the band's lowest object again
          // instead of using the room from before the drag.
          r->layoutGap = -1;
          report->RunLayout(0, 0);
        }
      }
    }
  }
  // Reached with or without a change. The last frame is not drawn away here, so the repaint below
  // has to cover it.
  delete objectDrag;
  objectDrag = nullptr;
  r->view.mouseObject = nullptr;
  r->view.dragMode = RP_DRAG_NONE;
  r->view.dragging = 0;
  rpctl::Invalidate(r, nullptr, false);
  rpctl::Update(r);
  rpctl::Notify(r, kNotifyObjectMoved);
}

// ---------------------------------------------------------------- rows

void RPRowpaneCtrl::BeginRowHeightDrag(std::int32_t x, std::int32_t y, std::int32_t row) {
  (void)x;
  rowDragStartY = rowDragLastY = y;
  rowDragRow = row;
  rowDragFirstMove = true;
  if (RPInstance* r = Instance()) r->view.dragging = 1;
}

void RPRowpaneCtrl::TrackRowHeightDrag(std::int32_t x, std::int32_t y) {
  (void)x;
  RPInstance* r = Instance();
  RPRowSlot* slot = r ? rpRowSlotAt(r, rowDragRow) : nullptr;
  // Ignores a position that would make the row's height negative: height 20, start 100 and y 75
  // give -5. The line then stays where it was last drawn.
  if (!slot || slot->height - (rowDragStartY - y) < 0) return;
  const std::int32_t width = r->paintClientWidth;
  // On the first move no line is on the screen yet, and erasing one would draw it instead.
  if (rowDragFirstMove) rowDragFirstMove = false;
  else xor_line(window, width, rowDragLastY);
  xor_line(window, width, y);
  rowDragLastY = y;
}

void RPRowpaneCtrl::EndRowHeightDrag(std::int32_t x, std::int32_t y) {
  (void)x;
  RPInstance* r = Instance();
  if (!r || !report) return;
  r->view.dragMode = RP_DRAG_NONE;
  r->view.dragging = 0;
  r->evaluationRow = rowDragRow;
  RPRowSlot* slot = rpRowSlotAt(r, rowDragRow);
  // A release at the starting y changes no height and only repaints, which removes the line.
  if (slot && y != rowDragStartY && r->detail) {
    // A row dragged for the first time starts from the detail band's height, in units, so that the
    // change below has a base to add to.
    if (!(slot->state & kRowOwnHeight)) {
      slot->state |= kRowOwnHeight;
      slot->spare = static_cast<std::uint16_t>(std::clamp(r->detail->height, 0, 0xFFFF));
    }
    // Done once for the report: the flag keeps later drags from replacing the height expressions
    // again.
    if (!(r->stateFlags & RP_STATE_VARIABLE_HEIGHTS)) {
      r->stateFlags |= RP_STATE_VARIABLE_HEIGHTS;
      const std::int32_t bandHeight = r->detail->height;
      for (RPObjectDef* o = r->detail->firstObject; o; o = o->next) {
        const bool follows = o->kind == RP_GOB_COMPUTE ||
                             (o->kind == RP_GOB_COLUMN &&
                              (static_cast<RPColumnDef*>(o)->editStyle & kHeightFollowsRowStyles) != 0);
        if (!follows) continue;
        const Places p = places_of(o);
        if (!p.height || !*p.height) continue;
        const std::int32_t top = (*p.y)->constant.integer, height = (*p.height)->constant.integer;
        char text[64];
        // The text is the constant height, a tab and an expression that keeps the distance to the
        // band's bottom. Band 100, top 10 and height 60 give "60", then "rowheight()-(30)", so a
        // row of 150 yields 120. The parentheses keep a negative distance valid.
        std::snprintf(text, sizeof text, "%ld\trowheight()-(%ld)", static_cast<long>(height),
                      static_cast<long>(bandHeight - top - height));
        const std::u16string wide(text, text + std::strlen(text));
        // When the expression does not compile, the object keeps its old height.
        if (RPAttrValue* v = rpExprCompileReport(r, wide.c_str(), 36, 0)) {
          v->unitKind = 2;
          *p.height = v;
        }
      }
    }
    const std::int32_t units = slot->spare + rpPixelsToUnitsY(r, y - rowDragStartY);
    // The release position was not checked as the tracked ones were, so a drag above the row's top
    // ends at 0 here. The pixel height is then derived from the clamped units, so the two agree.
    slot->spare = static_cast<std::uint16_t>(std::clamp(units, 0, 0xFFFF));
    slot->height = rpUnitsToPixelsY(r, slot->spare);
    // Marked before the layout runs, because every row below the dragged one moves. Scroll bars
    // and visible rows follow the layout, as they depend on its result.
    if (r->dataTable) r->dataTable->flags |= RP_TABLE_POSITIONS_STALE;
    report->RunLayout(0, 0);
    report->UpdateScrollBars();
    rpUpdateVisibleRows(r);
  }
  rpctl::Invalidate(r, nullptr, false);
  rpctl::Update(r);
}
