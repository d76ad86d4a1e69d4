// The paint visitor's drawn objects: rectangles, rounded rectangles and
// ellipses with their pen and brush groups, lines, group boxes and graphs.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/control/rpctrldraw.h"
#include "engine/control/rppaint.h"
#include "engine/control/rprender.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
#include "engine/expr/util/rpslide.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"

namespace gdi = kvp::gdi;
using gdi::Rect;

namespace {

// A single flag bit tested on its own, so a colour carrying it counts as transparent whatever its
// other bits hold.
constexpr std::uint32_t kTransparent = 0x20000000u;
// Hatch 7 keeps PaintShape from trying the background fill at all. Hatch 8 lets it make a plain
// brush from the brush colour when no fill took place.
constexpr std::int16_t kHollowHatch = 7, kSolidHatch = 8;

// An absent attribute is a null pointer and yields the given default without any evaluation.
std::int32_t eval_or(RPInstance* r, RPAttrValue* a, std::int32_t missing) { return a ? rpEvalLongAttr(r, a) : missing; }

// The shape of a filled object as a region (the caller deletes it).
kvp::HRGN shape_region(std::int32_t shape, const Rect& rect, std::int32_t cornerWidth, std::int32_t cornerHeight) {
  // GDI regions leave out their right and bottom edges, and the two curved shapes are widened by
  // one pixel there. An ellipse in 10,10,50,30 asks for a region to 51,31, while a plain rectangle
  // keeps 50,30.
  switch (shape) {
    case 1: return gdi::create_round_rect_rgn(rect.left, rect.top, rect.right + 1, rect.bottom + 1, cornerWidth,
                                              cornerHeight);
    case 2: return gdi::create_elliptic_rgn(rect.left, rect.top, rect.right + 1, rect.bottom + 1);
    default: return gdi::create_rect_rgn(rect.left, rect.top, rect.right, rect.bottom);
  }
}

}  // namespace

// Builds a temporary region for the shape and hands it on. The result matters to PaintShape:
// nonzero means the interior is already painted, zero means the brush must supply it.
std::int32_t RPPaintService::FillObjectBackground(const RPObjectBackground* background, const Rect& rect,
                                                  std::int32_t shape, std::int32_t cornerWidth,
                                                  std::int32_t cornerHeight) {
  if (!context || !context->dc || !background) return 0;
  kvp::HRGN region = shape_region(shape, rect, cornerWidth, cornerHeight);
  const std::int32_t painted = FillObjectBackgroundInRegion(background, region);
  gdi::delete_object(region);
  return painted;
}

// Shared by the three shape visitors: 0 is a rectangle, 1 a rounded rectangle, 2 an ellipse. Zero
// is returned when something needed is missing. An object outside the update area counts as
// handled and returns 1 before its pen and brush are evaluated.
std::int32_t RPPaintService::PaintShape(RPGob* object, std::int32_t shape) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!object || !object->definition || !r || !c || !c->dc) return 0;
  auto* d = static_cast<RPRectDef*>(object->definition);
  const Rect rect = CellRect(object, r->evaluationRow, false);
  if (!InUpdate(rect)) return 1;
  std::int32_t cornerWidth = 0, cornerHeight = 0;
  // The cast relies on the caller passing shape 1 for rounded rectangle definitions alone. The
  // other shapes leave both corner sizes at 0, and neither their region nor their outline uses
  // them.
  if (shape == 1) {
    auto* rounded = static_cast<RPRoundRectDef*>(d);
    cornerWidth = rpLongAttrToPixels(r, rounded->ellipseWidth);
    cornerHeight = rpLongAttrToPixels(r, rounded->ellipseHeight);
  }
  const std::int32_t hatch = eval_or(r, d->brush.hatch, 0);
  const auto colour = static_cast<std::uint32_t>(eval_or(r, d->brush.color, 0));
  kvp::HBRUSH solid = nullptr;
  kvp::HGDIOBJ before = nullptr;
  // The hatch test comes first, so a hollow object skips the fill by short circuit and takes the
  // brush path below.
  const bool filled = hatch != kHollowHatch && FillObjectBackground(&d->background, rect, shape, cornerWidth,
                                                                    cornerHeight);
  if (shape == 1) SelectPen(&d->pen, c);
  if (filled) {
    // The hatch is drawn over the fill.
    gdi::set_bk_mode(c->dc, kvp::TRANSPARENT);
    // The context's record has to follow the mode just set on the device context, because
    // VisitGroupBox later restores the mode from this field.
    c->backMode = 1;
    SelectBrush(&d->brush, c, 0);
  } else {
    SetObjectBackground(&d->background, c, nullptr);
    // With colour 0x0000FF a brush is made here and the previous one remembered. With 0x200000FF
    // the transparent bit is set, and SelectBrush decides instead.
    if (hatch == kSolidHatch && !(colour & kTransparent)) {
      solid = gdi::create_solid_brush(rpResolveColor(colour));
      before = gdi::select_object(c->dc, solid);
    } else {
      SelectBrush(&d->brush, c, 0);
    }
  }
  // The rounded rectangle selected its pen before the brush work, so this test keeps the pen from
  // being selected twice.
  if (shape != 1) SelectPen(&d->pen, c);
  switch (shape) {
    case 1: gdi::round_rect(c->dc, rect.left, rect.top, rect.right, rect.bottom, cornerWidth, cornerHeight); break;
    case 2: gdi::ellipse(c->dc, rect.left, rect.top, rect.right, rect.bottom); break;
    default: gdi::rectangle(c->dc, rect.left, rect.top, rect.right, rect.bottom); break;
  }
  // GDI does not delete a brush that is still selected, so the earlier one goes back first.
  if (solid) {
    gdi::select_object(c->dc, before);
    gdi::delete_object(solid);
  }
  ReleaseObjectPenAndBrush(c, true);
  return 1;
}

std::int32_t RPPaintService::VisitRectangle(RPGob* object) { return PaintShape(object, 0); }
std::int32_t RPPaintService::VisitRoundRectangle(RPGob* object) { return PaintShape(object, 1); }
std::int32_t RPPaintService::VisitEllipse(RPGob* object) { return PaintShape(object, 2); }

// Works in two coordinate systems. Sliding is settled in the report's own pixels, and only then
// are both ends turned into client positions. Swapping the two would mix slid positions with
// client ones.
std::int32_t RPPaintService::VisitLine(RPGob* object) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!object || !object->definition || object->definition->kind != RP_GOB_LINE || !r || !c || !c->dc) return 0;
  auto* d = static_cast<RPLineDef*>(object->definition);
  const std::int32_t row = r->evaluationRow;
  std::int32_t x1 = rpLongAttrToPixels(r, d->x1), y1 = rpLongAttrToPixels(r, d->y1);
  std::int32_t x2 = rpLongAttrToPixels(r, d->x2), y2 = rpLongAttrToPixels(r, d->y2);
  // Sliding moves the leftmost (topmost) end; the other end keeps its
  // distance.
  if (d->flags & RP_GOB_SLIDELEFT) {
    // The attribute is chosen by comparing the evaluated ends, since a line may be stored right to
    // left. With x1 = 80, x2 = 20 and a slid position of 5, the shift is 5 - 20 = -15 and the ends
    // become 65 and 5.
    RPAttrValue* leftmost = x1 <= x2 ? d->x1 : d->x2;
    const std::int32_t slid = rpSlideObjectX(r, d, leftmost, row);
    const std::int32_t shift = slid - std::min(x1, x2);
    x1 += shift;
    x2 += shift;
  }
  // Either of the two flags starts the vertical slide, which keeps the line's height and slope as
  // the horizontal one does.
  if (d->flags & (RP_GOB_SLIDE_ALLABOVE | RP_GOB_SLIDE_DIRECTLYABOVE)) {
    RPAttrValue* topmost = y1 <= y2 ? d->y1 : d->y2;
    const std::int32_t slid = rpSlideObjectY(r, d, topmost, row);
    const std::int32_t shift = slid - std::min(y1, y2);
    y1 += shift;
    y2 += shift;
  }
  const std::int16_t pane = c->rightPane ? 1 : 0;
  x1 = rpToClientX(r, x1, pane);
  x2 = rpToClientX(r, x2, pane);
  // The band's offset is added before the conversion, so the position handed over counts from the
  // same origin for each band.
  y1 = rpToClientY(r, y1 + c->bandTop, d->band);
  y2 = rpToClientY(r, y2 + c->bandTop, d->band);
  // A level or upright line has no height or width of its own. Growing the box by a pixel on each
  // side gives it an area to test: y1 = y2 = 40 becomes 39 to 41.
  const Rect bounds{std::min(x1, x2) - 1, std::min(y1, y2) - 1, std::max(x1, x2) + 1, std::max(y1, y2) + 1};
  if (!InUpdate(bounds)) return 1;
  SelectPen(&d->pen, c);
  SetObjectBackground(&d->background, c, &bounds);
  gdi::move_to_ex(c->dc, x1, y1, nullptr);
  gdi::line_to(c->dc, x2, y2);
  ReleaseObjectPenAndBrush(c, false);
  return 1;
}

// Paints from back to front: background, frame, then caption text. The font selected at the start
// is released on both ways out after that point, and a new early return must do the same.
std::int32_t RPPaintService::VisitGroupBox(RPGob* object) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!object || !object->definition || object->definition->kind != RP_GOB_GROUPBOX || !r || !c || !c->dc) return 0;
  auto* d = static_cast<RPGroupBoxDef*>(object->definition);
  const bool printing = Printing();
  const bool themedFrame = themed && !printing;
  SelectFont(d->font, c, 0, 0);
  Rect box = CellRect(object, r->evaluationRow, false);
  // The layout call receives the box by pointer, so this copy keeps the full cell for the update
  // test further down.
  const Rect whole = box;
  Rect caption{}, text{}, frame{}, interior{};
  LayoutGroupBox(object, &box, &text, &caption, &frame, &interior);
  // A box on a selected detail row is highlighted (one row per detail,
  // not in preview).
  const bool highlighted =
      rpObjectRowSelected(r, d, r->evaluationRow) && r->rowsPerDetail <= 1 && !Preview();
  // A themed frame gets a background drawn in by two pixels on each side: an interior from 10 to
  // 110 is filled from 12 to 108.
  if (themedFrame) {
    interior.left += 2;
    interior.top += 2;
    interior.right -= 2;
    interior.bottom -= 2;
  }
  // A missing mode counts as 1 here, so the plain brush fallback needs a mode that really
  // evaluates to 0 and a colour without the transparent bit.
  const std::int32_t mode = eval_or(r, d->background.mode, 1);
  const std::int32_t backColour = eval_or(r, d->background.values[1], 0);
  const bool opaque = mode == 0 && !(static_cast<std::uint32_t>(backColour) & kTransparent);
  if (!highlighted) {
    // The background shows only in the caption and inside the frame, so
    // that the band between the frame's two halves stays the band's.
    kvp::HRGN area = gdi::create_rect_rgn_indirect(&caption);
    kvp::HRGN inner = gdi::create_rect_rgn_indirect(&interior);
    gdi::combine_rgn(area, area, inner, kvp::RGN_OR);
    // The region is filled directly, so it is cut down to the paint clip when there is one.
    if (c->paintClip) gdi::combine_rgn(area, area, c->paintClip, kvp::RGN_AND);
    gdi::delete_object(inner);
    // Modes 1 to 6 go to the shared fill. Mode 0 makes that call return 0, and the opaque test
    // then paints the plain colour.
    if (!FillObjectBackgroundInRegion(&d->background, area) && opaque) {
      kvp::HBRUSH brush = gdi::create_solid_brush(rpResolveColor(static_cast<std::uint32_t>(backColour)));
      gdi::fill_rgn(c->dc, area, brush);
      gdi::delete_object(brush);
    }
    gdi::delete_object(area);
  }
  // The background has already been painted at this point; what this test saves is the frame and
  // the caption.
  if (!InUpdate(whole)) {
    ReleaseObjectFont(d->font, c);
    return 0;
  }

  std::int32_t colour = highlighted ? static_cast<std::int32_t>(gdi::get_sys_color(kvp::COLOR_HIGHLIGHTTEXT))
                                    : eval_or(r, d->color, 0);
  const std::int32_t border = eval_or(r, d->border, 0);
  const char16_t* label = d->text ? rpEvalStringAttr(r, d->text) : nullptr;
  // An empty label or a caption rectangle without area means no gap is cut in the themed frame and
  // no text is drawn.
  const bool captioned = label && label[0] && caption.right > caption.left && caption.bottom > caption.top;
  if (!themedFrame) {
    SelectTextColor(colour, c);
    DrawBorder(c, object, &frame, border, &caption);
  } else {
    // The theme's frame, open under the caption; a colour that asks for
    // the system's takes the theme's caption colour.
    constexpr int state = 1;
    // A zero result is success. If the theme has no answer, the evaluated colour stays in use, and
    // a highlighted row keeps its highlight text colour.
    if (!highlighted && (static_cast<std::uint32_t>(colour) & (1u << 25))) {
      std::uint32_t themeColour = 0;
      if (themed->GetGroupBoxTextColor(state, &themeColour) == 0) colour = static_cast<std::int32_t>(themeColour);
    }
    SelectTextColor(colour, c);
    // The saved state undoes the excluded caption area. Without the restore, the label drawn next
    // would be clipped away. The text colour is selected before the save so that it outlives the
    // restore.
    const int saved = gdi::save_dc(c->dc);
    if (captioned) gdi::exclude_clip_rect(c->dc, caption.left, caption.top, caption.right, caption.bottom);
    themed->DrawGroupBox(c->dc, state, &frame);
    gdi::restore_dc(c->dc, saved);
  }
  if (captioned && renderer) {
    gdi::set_bk_mode(c->dc, kvp::TRANSPARENT);
    const std::uint32_t format = (d->flags & RP_GOB_RIGHTTOLEFT) ? 0x20020u : 0x20u;
    renderer->DrawTextSimple(c->dc, label, -1, &text, format, eval_or(r, d->effects[0], 0),
                             eval_or(r, d->effects[1], 0));
    // Goes back to the mode the context has on record, where 0 stands for opaque.
    gdi::set_bk_mode(c->dc, c->backMode == 0 ? kvp::OPAQUE : kvp::TRANSPARENT);
  }
  ReleaseObjectFont(d->font, c);
  return 1;
}

// Evaluates the four background attributes and passes them on as one block. A missing or out of
// range mode returns 0 with nothing painted, which callers take as a cue to fill another way. The
// region remains the caller's to delete.
std::int32_t RPPaintService::FillObjectBackgroundInRegion(const RPObjectBackground* background, kvp::HRGN region) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!r || !c || !c->dc || !background) return 0;
  const std::int32_t mode = eval_or(r, background->values[0], 0);
  if (mode < 1 || mode > 6) return 0;
  RPBackgroundBlock block{};
  block.brushMode = static_cast<std::int16_t>(mode);
  block.color = eval_or(r, background->values[1], 0);
  block.transparency = static_cast<std::int16_t>(eval_or(r, background->values[2], 0));
  block.gradientColor = eval_or(r, background->values[3], 0);
  block.gradientRepetitionLength = 100;
  block.gradientScale = 100;
  block.gradientSpread = 100;
  return FillBackgroundInRegion(block, c->dc, region);
}

// Unlike PaintShape, this returns 0 for an object outside the update area.
std::int32_t RPPaintService::VisitGraph(RPGob* object) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!object || !object->definition || !r || !c || !c->dc || !owner) return 0;
  const Rect rect = CellRect(object, r->evaluationRow, false);
  if (!InUpdate(rect)) return 0;
  // A graph asked to paint from inside its own build is left alone.
  if (paintingGraph_ == object) return 1;
  // Graphs can nest: if painting graph A leads to graph B, B is marked while it paints and A's
  // mark comes back afterwards, so A stays guarded.
  RPGob* outer = paintingGraph_;
  paintingGraph_ = object;
  // Painting a graph may lead back into this visitor, so the context is put back and the objects
  // after the graph go on with the one they started with.
  RPPaintContext* kept = context;
  owner->PaintGraph(object, c->dc, &rect);
  context = kept;
  paintingGraph_ = outer;
  return 1;
}
