/*
 * Turns a label report's detail band into a sheet of cells and takes it apart again. The set-up
 * gives the other bands no height, appends shifted and clipped copies of the designed objects to
 * the detail band's list and hides the originals; the removal pops those copies off the list's
 * tail and gives the originals their own visibility back. Copies are told apart by the
 * RP_GOB_STYLE_OWN flag and must stay behind the designed objects, since both walks stop at the
 * border between the two. Cell geometry comes from one function, so copies and drawn outlines
 * agree. Two visibility expressions are shared by the copies but owned by the report.
 */
#include "engine/styles/rplabel.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/image/osimage.h"
#include "base/memory/kvstg.h"
#include "engine/control/rppaint.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpreportclass.h"
#include "engine/definition/util/rpunits.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rpgeometry.h"
#include "engine/expr/util/rplayout.h"
#include "platform/gdi/gdi.h"

namespace {

// Gives 0 for a cell whose row lies past the last data row: with 30 cells and 25 rows, the last
// five cells stay blank.
constexpr char16_t kCellVisible[] = u"1\tif(getrow()>rowcount(),0,1)";
constexpr char16_t kHidden[] = u"0";

// Where a kind keeps its four position attributes: x, y, width, height, or
// for a line x1, y1, x2, y2. Kinds without them are not copied, nor kinds
// whose copies would share what only their owner may free (graphs,
// embedded objects, buttons). A picture's copy loads an image of its own; a
// computed field's copy is evaluated for its cell's row (the painter adds
// the cell's number less one to the row).
struct Places {
  RPAttrValue** x = nullptr;
  RPAttrValue** y = nullptr;
  RPAttrValue** width = nullptr;   // x2 for a line
  RPAttrValue** height = nullptr;  // y2 for a line
  bool line = false;
  // Zero, as in a default Places, marks a kind that is not copied; MakeLabelCopy returns none for
  // it.
  std::uint32_t size = 0;  // the record's bytes
};

// The slots point into the record itself, so writing through them changes the object. D has to be
// the record's real type, because its size decides how many bytes are copied.
template <class D>
Places boxed(RPObjectDef* d) {
  auto* o = static_cast<D*>(d);
  return Places{&o->x, &o->y, &o->width, &o->height, false, sizeof(D)};
}

// Serves a designed object and its copy alike, since the kind is copied with the record.
// FreeStyleResources finds the values to free through the same slots.
Places places_of(RPObjectDef* d) {
  switch (d->kind) {
    case RP_GOB_COLUMN: return boxed<RPColumnDef>(d);
    case RP_GOB_BITMAP: return boxed<RPBitmapDef>(d);
    case RP_GOB_TEXT: return boxed<RPTextDef>(d);
    case RP_GOB_COMPUTE: return boxed<RPComputeDef>(d);
    case RP_GOB_GROUPBOX: return boxed<RPGroupBoxDef>(d);
    case RP_GOB_ELLIPSE:
    case RP_GOB_RECTANGLE: return boxed<RPRectDef>(d);
    case RP_GOB_ROUNDRECTANGLE: return boxed<RPRoundRectDef>(d);
    case RP_GOB_LINE: {
      auto* l = static_cast<RPLineDef*>(d);
      return Places{&l->x1, &l->y1, &l->x2, &l->y2, true, sizeof(RPLineDef)};
    }
    default: return Places{};
  }
}

std::int32_t to_pixels(const RPInstance* r, std::int32_t units, bool horizontal) {
  return horizontal ? rpUnitsToPixelsX(r, units) : rpUnitsToPixelsY(r, units);
}

// The value in report units of a position attribute for the current row.
std::int32_t units_of(RPInstance* r, RPAttrValue* a, bool horizontal) {
  if (!a) return 0;
  // A constant is held in report units, but an evaluated expression yields pixels, so just the
  // latter is converted back.
  if (!a->expr) return a->constant.integer;
  const std::int32_t pixels = rpEvalLongAttr(r, a);
  return horizontal ? rpPixelsToUnitsX(r, pixels) : rpPixelsToUnitsY(r, pixels);
}

std::u16string number(std::int32_t v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// A fixed value of units in place of the attribute (the old one stays with
// the designed object); none when it cannot be made.
RPAttrValue* fixed(RPInstance* r, const RPAttrValue* from, std::int32_t units, bool horizontal) {
  RPAttrValue* node = rpExprNewNode(r->exprContext, RP_KIND_NUMATTR, number(units).c_str());
  if (!node) return nullptr;
  node->flags = from ? from->flags : 0;
  node->dataType = from ? from->dataType : 0;
  node->unitKind = horizontal ? RP_UNIT_HORIZONTAL : RP_UNIT_VERTICAL;
  node->expr = nullptr;
  node->needsEval = 0;
  // The copy owns this node alone and FreeStyleResources frees it, unlike the visibility nodes
  // from borrowed().
  node->shared = 0;
  node->constant.integer = units;
  // The constant is in units and the current value in pixels; the two must change together, which
  // set_units sees to later on.
  node->current.integer = to_pixels(r, units, horizontal);
  return node;
}

void set_units(RPInstance* r, RPAttrValue* a, std::int32_t units, bool horizontal) {
  a->constant.integer = units;
  a->current.integer = to_pixels(r, units, horizontal);
}

// A borrowed attribute expression of the visibility kind.
RPAttrValue* borrowed(RPInstance* r, const char16_t* text) {
  char16_t error[RP_EXPR_ERROR_SIZE] = {};
  RPAttrValue* node = rpExprCompile(r->exprContext, text, RP_KIND_NUMATTR, 1, error);
  // Marks the node as used by many objects at once. The report's destructor clears the mark before
  // it frees the node.
  if (node) node->shared = 1;
  return node;
}

// Accepts null, so the tail of an empty band can be passed.
bool is_copy(const RPObjectDef* d) { return d && (d->flags & RP_GOB_STYLE_OWN) != 0; }

void zero_height(RPInstance* r, RPBandDef* band) {
  if (!band) return;
  band->height = rpPixelsToUnitsY(r, 0);
  // The definition and the live band each hold a height, so both are set.
  if (r->report)
    if (RPBand* b = r->report->FindBand(band)) b->height = band->height;
}

}  // namespace

// The product is taken in 64 bits before the cap: 200 × 200 gives 40000 and so 32767 cells.
std::int32_t rpLabelCellsPerPage(const RPInstance* r) {
  if (!r) return 1;
  const std::int64_t product = std::int64_t{r->labelColumns} * r->labelRows;
  if (product <= 0) return 1;
  return static_cast<std::int32_t>(std::min<std::int64_t>(product, RP_LABEL_MAX_CELLS));
}

// With label.rows=10 filled top down, index 14 is column 1, row 4; filled across with
// label.columns=3, it is row 4, column 2. A negative index or no instance gives the zero cell.
RPLabelCell rpLabelCell(const RPInstance* r, std::int32_t i) {
  RPLabelCell cell{};
  if (!r || i < 0) return cell;
  if (r->labelTopDown) {
    // At least 1, here and for the columns below, so that a setting of 0 does not divide by zero.
    const std::int32_t rows = std::max<std::int32_t>(r->labelRows, 1);
    cell.column = i / rows;
    cell.row = i % rows;
  } else {
    const std::int32_t columns = std::max<std::int32_t>(r->labelColumns, 1);
    cell.row = i / columns;
    cell.column = i % columns;
  }
  // The step is the label's size plus the gap: width 100 and spacing 6 put column 2 at 212.
  cell.left = (std::int32_t{r->labelColumnsSpacing} + r->labelWidth) * cell.column;
  cell.top = (std::int32_t{r->labelRowsSpacing} + r->labelHeight) * cell.row;
  return cell;
}

// The copies go first because they point at the two shared visibility nodes, and so do the hidden
// designed objects until their own visibility is restored.
RPLabelReport::~RPLabelReport() {
  FreeStyleResources();
  if (instance) {
    for (RPAttrValue* v : {visible_, hidden_})
      if (v) {
        v->shared = 0;
        rpExprFree(instance, v);
      }
  }
  visible_ = hidden_ = nullptr;
}

// Copies the record bytewise and then replaces what the copy may not share. A failure on the way
// releases what was made and leaves the band's list as it was.
RPObjectDef* RPLabelReport::MakeLabelCopy(RPObjectDef* d, std::int32_t i, RPAttrValue* visibleExpr,
                                          RPAttrValue* hiddenExpr) {
  RPInstance* r = instance;
  const Places from = places_of(d);
  RPBand* band = FindBand(d->band);
  if (!r || !from.size || !band) return nullptr;
  auto* copy = static_cast<RPObjectDef*>(kvstg_alc(r->storage, from.size, nullptr));
  if (!copy) return nullptr;
  // From here the copy shares each pointer of the designed object; the lines below clear or
  // replace those that must be its own.
  std::memcpy(static_cast<void*>(copy), d, from.size);
  copy->flags |= RP_GOB_STYLE_OWN;
  copy->name = nullptr;  // a copy is found through its designed object
  copy->work = nullptr;
  copy->runtime = static_cast<RPObjectRuntime*>(kvstg_alc(r->storage, sizeof(RPObjectRuntime), nullptr));
  // The number counts from 1. The cell cap keeps i at 32766 or less, so i + 1 still fits 16 bits.
  if (copy->runtime) *copy->runtime = RPObjectRuntime{0, static_cast<std::int16_t>(i + 1)};
  if (copy->kind != RP_GOB_COLUMN && !copy->visible) copy->visible = visibleExpr;
  // FreeStyleResources destroys the image a picture copy holds, so a shared pointer would take the
  // designed object's image with it.
  if (copy->kind == RP_GOB_BITMAP) static_cast<RPBitmapDef*>(copy)->image = nullptr;
  if (copy->kind == RP_GOB_COLUMN) {
    auto* c = static_cast<RPColumnDef*>(copy);
    // Counts from 0, while the runtime number above counts from 1.
    c->rowInDetail = i;
    c->tabSequence = 0;  // copies take no part in editing
    c->editorSlot = -1;
  }
  // The position attributes fixed for the cell.
  Places to = places_of(copy);
  const RPLabelCell cell = rpLabelCell(r, i);
  const std::int32_t x = units_of(r, *from.x, true) + cell.left;
  const std::int32_t y = units_of(r, *from.y, false) + cell.top;
  std::int32_t w = units_of(r, *from.width, true);
  std::int32_t h = units_of(r, *from.height, false);
  // A line's last two slots are its second end point, which has to move with the cell; a width or
  // height stays as it is.
  if (from.line) {
    w += cell.left;
    h += cell.top;
  }
  RPAttrValue* made[4] = {fixed(r, *from.x, x, true), fixed(r, *from.y, y, false), fixed(r, *from.width, w, true),
                          fixed(r, *from.height, h, false)};
  // The copy is in no list yet, so freeing the nodes, the runtime and the record undoes
  // everything.
  if (!made[0] || !made[1] || !made[2] || !made[3]) {
    for (RPAttrValue* m : made)
      if (m) rpExprFree(r, m);
    kvstg_fee(r->storage, copy->runtime);
    kvstg_fee(r->storage, copy);
    return nullptr;
  }
  *to.x = made[0];
  *to.y = made[1];
  *to.width = made[2];
  *to.height = made[3];
  // Clipped to the cell.
  const std::int32_t left = cell.left, right = cell.left + r->labelWidth + 1;
  // The far limits lie one unit past the label's size: a cell at top 54 with height 50 ends at
  // 105.
  const std::int32_t top = cell.top, bottom = cell.top + r->labelHeight + 1;
  // Both ends are clamped on their own, so a sloping line that leaves its cell changes its slope.
  if (from.line) {
    set_units(r, *to.x, std::clamp((*to.x)->constant.integer, left, right), true);
    set_units(r, *to.width, std::clamp((*to.width)->constant.integer, left, right), true);
    set_units(r, *to.y, std::clamp((*to.y)->constant.integer, top, bottom), false);
    set_units(r, *to.height, std::clamp((*to.height)->constant.integer, top, bottom), false);
  } else {
    bool gone = false;
    // An object that starts before the cell is moved to the cell's edge with its size kept. One
    // that reaches past the end is shortened: x=150 in a cell ending at 101 leaves 101 - 150 =
    // -49, less than a pixel, so it is gone.
    auto clip = [&](RPAttrValue* at, RPAttrValue* size, std::int32_t low, std::int32_t high, bool horizontal) {
      if (at->constant.integer < low) set_units(r, at, low, horizontal);
      if (at->constant.integer + size->constant.integer > high) {
        set_units(r, size, high - at->constant.integer, horizontal);
        if (size->current.integer < 1) gone = true;
      }
    };
    clip(*to.x, *to.width, left, right, true);
    clip(*to.y, *to.height, top, bottom, false);
    // The copy is hidden rather than dropped, so the number of copies per object stays the number
    // of cells.
    if (gone) copy->visible = hiddenExpr;
  }
  // At the end of the detail band, with its graphic object.
  RPBandDef* def = d->band;
  copy->next = nullptr;
  copy->prev = def->lastObject;
  if (def->lastObject) {
    def->lastObject->next = copy;
  } else {
    def->firstObject = copy;
  }
  def->lastObject = copy;
  if (!band->CreateGob(copy)) {
    // The copy is still the tail, so unlinking it touches the tail and its predecessor alone.
    def->lastObject = copy->prev;
    if (copy->prev) copy->prev->next = nullptr; else def->firstObject = nullptr;
    for (RPAttrValue* m : made) rpExprFree(r, m);
    kvstg_fee(r->storage, copy->runtime);
    kvstg_fee(r->storage, copy);
    return nullptr;
  }
  return copy;
}

// Expects a band without copies: FreeStyleResources has to run before a second set-up, or the new
// copies would join the old ones.
void RPLabelReport::SetupRowVisibility() {
  RPInstance* r = instance;
  if (!r) return;
  r->stateFlags |= RP_STATE_PRINT_PREVIEW;
  zero_height(r, r->summary);
  zero_height(r, r->footer);
  for (RPBandDef* b = r->header; b; b = b->next) zero_height(r, b);
  for (RPGroupDef* g = r->groups; g; g = g->next) {
    zero_height(r, g->headerBand);
    zero_height(r, g->trailerBand);
  }
  // Kept beside cells, which is at least 1: label.columns=0 gives a product of 0, so rowsPerDetail
  // becomes 1 but no copies are made.
  const std::int64_t product = std::int64_t{r->labelColumns} * r->labelRows;
  const std::int32_t cells = rpLabelCellsPerPage(r);
  r->rowsPerDetail = cells;
  if (!visible_) visible_ = borrowed(r, kCellVisible);
  if (!hidden_) hidden_ = borrowed(r, kHidden);
  RPBandDef* detailDef = r->detail;
  if (detailDef) {
    std::vector<RPObjectDef*> designed;
    // The designed objects are gathered first because MakeLabelCopy appends to the very list being
    // walked.
    for (RPObjectDef* d = detailDef->firstObject; d && !is_copy(d); d = d->next) designed.push_back(d);
    for (RPObjectDef* d : designed) {
      // Its own visibility waits aside; the copies do not carry it.
      if (!designedVisible_.count(d)) designedVisible_[d] = d->visible;
      // Cleared before copying, so that MakeLabelCopy sees no visibility and gives the copy the
      // cell's. The original gets the hidden expression after its copies are made.
      d->visible = nullptr;
      for (std::int32_t i = 0; product > 0 && i < cells; ++i) MakeLabelCopy(d, i, visible_, hidden_);
      d->visible = hidden_;
    }
    // The band holds the whole sheet: height 50, spacing 4 and 10 rows give 540 units.
    detailDef->height = (std::int32_t{r->labelHeight} + r->labelRowsSpacing) * r->labelRows;
    if (detail) detail->height = detailDef->height;
  }
  rpComputeReportWidth(r);
}

void RPLabelReport::FreeStyleResources() {
  RPInstance* r = instance;
  RPBandDef* def = r ? r->detail : nullptr;
  RPBand* band = def ? FindBand(def) : nullptr;
  // Works from the tail and stops at the first designed object. A copy's visibility is not freed
  // here, being borrowed from the report.
  while (def && is_copy(def->lastObject)) {
    RPObjectDef* copy = def->lastObject;
    Places at = places_of(copy);
    for (RPAttrValue** slot : {at.x, at.y, at.width, at.height}) {
      if (slot && *slot) rpExprFree(r, *slot);
      if (slot) *slot = nullptr;
    }
    if (copy->kind == RP_GOB_BITMAP) {
      auto* picture = static_cast<RPBitmapDef*>(copy);
      if (picture->image) osImageDestroy(static_cast<OS_IMAGE*>(picture->image));
      picture->image = nullptr;
    }
    def->lastObject = copy->prev;
    if (copy->prev) {
      copy->prev->next = nullptr;
    } else {
      def->firstObject = nullptr;
    }
    // The graphic object refers to the copy through its definition, so it goes before the record's
    // memory does.
    if (band) {
      for (RPGob* o = band->last; o; o = o->prev) {
        if (o->definition == copy) {
          band->DeleteGob(o);
          break;
        }
      }
    }
    // The view may still point at the copy; the pointers are cleared so that they do not outlive
    // it.
    if (r->view.mouseObject == copy) r->view.mouseObject = nullptr;
    if (r->view.foundObject == copy) r->view.foundObject = nullptr;
    if (copy->runtime) kvstg_fee(r->storage, copy->runtime);
    kvstg_fee(r->storage, copy);
  }
  RestoreDesignedVisibility();
}

// Emptying the map lets the next set-up record the visibility afresh. The objects in it must still
// exist at this point.
void RPLabelReport::RestoreDesignedVisibility() {
  for (auto& [d, v] : designedVisible_) d->visible = v;
  designedVisible_.clear();
}

void RPLabelReport::WriteSyntax(RPRequestContext* w) {
  // The designed objects are written as designed, then hidden again.
  std::vector<std::pair<RPObjectDef*, RPAttrValue*>> shown;
  // The map keeps the designed visibility throughout; shown holds what was in place, so that the
  // objects can be hidden again after writing.
  for (auto& [d, v] : designedVisible_) {
    shown.emplace_back(d, d->visible);
    d->visible = v;
  }
  RPLabelRP::WriteSyntax(w);
  for (auto& [d, v] : shown) d->visible = v;
}

// Draws the outlines of the whole page in one call, whatever row is passed. The hollow brush
// leaves the cells' contents uncovered, and the former pen and brush are selected again at the
// end.
void RPLabelReport::DrawSheetShape(std::int32_t, void* paintContext) {
  RPInstance* r = instance;
  auto* c = static_cast<RPPaintContext*>(paintContext);
  if (!r || !c || !c->dc) return;
  namespace gdi = kvp::gdi;
  const kvp::HGDIOBJ pen = gdi::select_object(c->dc, gdi::get_stock_object(kvp::BLACK_PEN));
  const kvp::HGDIOBJ brush = gdi::select_object(c->dc, gdi::get_stock_object(kvp::HOLLOW_BRUSH));
  const std::int32_t cells = rpLabelCellsPerPage(r);
  const std::int32_t width = rpUnitsToPixelsX(r, r->labelWidth);
  const std::int32_t height = rpUnitsToPixelsY(r, r->labelHeight);
  const bool exporting = (r->paintFlags & RP_PAINT_REFERENCE) != 0;
  for (std::int32_t i = 0; i < cells; ++i) {
    const RPLabelCell cell = rpLabelCell(r, i);
    kvp::gdi::Rect box{};
    box.left = rpToClientX(r, rpUnitsToPixelsX(r, cell.left), 0);
    box.right = box.left + width + 1;
    box.top = rpToClientY(r, rpUnitsToPixelsY(r, cell.top), r->detail) + c->bandTop;
    // Boxes of the last row end one pixel higher than the others: a height of 50 pixels ends at
    // top + 50 there and at top + 51 elsewhere.
    box.bottom = box.top + height + (cell.row == std::max<std::int32_t>(r->labelRows, 1) - 1 ? 0 : 1);
    // With RP_PAINT_REFERENCE set, cells outside the paint region are drawn as well.
    if (!exporting && !rpRectInPaintRegion(r, c->paintClip, box)) continue;
    switch (r->labelShape) {
      case 3: gdi::ellipse(c->dc, box.left, box.top, box.right, box.bottom); break;
      case 5: gdi::rectangle(c->dc, box.left, box.top, box.right, box.bottom); break;
      default:
        gdi::round_rect(c->dc, box.left, box.top, box.right, box.bottom, rpUnitsToPixelsX(r, r->labelEllipseWidth),
                        rpUnitsToPixelsY(r, r->labelEllipseHeight));
        break;
    }
  }
  gdi::select_object(c->dc, pen);
  gdi::select_object(c->dc, brush);
}

namespace {
RPRowpane* make_label(RPInstance* instance) { return new RPLabelReport(instance); }
}  // namespace

void rpInstallLabelStyle() { rpSetLabelReportMaker(make_label); }
