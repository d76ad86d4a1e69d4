/*
 * Keeps the columns of a grid report as an ordered list, each with the objects that stand in its x
 * range, and turns mouse drags on the header into moved or resized columns. The list is built from
 * the detail band sorted by x, then laid out from left to right by rewriting the x and width
 * attributes of the objects. A drag runs from MouseDown through TrackHeaderDrag to MouseUp and
 * EndHeaderDrag, which share the list's current, target, mode, pane and markX. Measuring may
 * evaluate expressions, so the instance's evaluationRow decides which row the widths are taken
 * for.
 */
#include "engine/instance/rpgrid.h"

#include <algorithm>
#include <new>
#include <string>

#include "base/memory/kvstg.h"
#include "base/seams/seams.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/rplive.h"
#include "engine/definition/table/rptaborder.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpunits.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpctrlif.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/ui/input.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;
using gdi::Rect;

namespace {

RPInstance* inst(const RPRowpane* report) { return report ? report->instance : nullptr; }

// True just for a constant that is zero. A missing attribute and an expression both count as not
// hidden, since an expression may differ from row to row.
bool hidden_constant(RPInstance* r, const RPObjectDef* d) {
  const RPAttrValue* v = d ? d->visible : nullptr;
  if (!v || v->expr) return false;
  return (v->needsEval ? rpEvalLongAttr(r, const_cast<RPAttrValue*>(v)) : v->constant.integer) == 0;
}

// Evaluates an expression too, so the answer holds for the row being evaluated, unlike
// hidden_constant.
bool visible_now(RPInstance* r, RPObjectDef* d) {
  if (!d || !d->visible) return true;
  return rpAttrPixels(r, d->visible) != 0;
}

// Calls f with every band a column's objects stand in: the header bands,
// the detail, summary and footer bands, and the group bands.
template <class F>
void for_each_column_band(RPRowpane* report, F f) {
  // f is also called with null for bands that do not exist and has to accept that. The background
  // and foreground bands are left out.
  for (RPBand* b = report->firstHeader; b; b = b->next) f(b);
  f(report->detail);
  f(report->summary);
  f(report->footer);
  for (RPGroup* g = report->firstGroup; g; g = g->next) {
    f(g->headerBand);
    f(g->trailerBand);
  }
}

// Kinds whose x is kept at an offset from the column's left.
bool kept_at_offset(std::int16_t kind) {
  return kind == RP_GOB_ELLIPSE || kind == RP_GOB_RECTANGLE || kind == RP_GOB_ROUNDRECTANGLE ||
         kind == RP_GOB_BUTTON || kind == RP_GOB_GROUPBOX;
}

}  // namespace

// ---------------------------------------------------------------- attributes

namespace {

// The places of an object's x and width (a line's two x positions).
struct XPlaces {
  // These point to the attribute pointers inside the definition, not to the values, because
  // unsharing a value replaces the pointer. Both stay null for a kind without such places.
  RPAttrValue** x = nullptr;
  RPAttrValue** width = nullptr;
};

template <typename D>
XPlaces box(RPObjectDef* d) {
  // The cast is unchecked, so D must be the definition type that belongs to the object's kind.
  return {&static_cast<D*>(d)->x, &static_cast<D*>(d)->width};
}

XPlaces x_places(RPObjectDef* d) {
  if (!d) return {};
  switch (d->kind) {
    case RP_GOB_COLUMN: return box<RPColumnDef>(d);
    case RP_GOB_COMPUTE: return box<RPComputeDef>(d);
    case RP_GOB_TEXT: return box<RPTextDef>(d);
    case RP_GOB_ELLIPSE: case RP_GOB_RECTANGLE: case RP_GOB_ROUNDRECTANGLE: return box<RPRectDef>(d);
    // A line has its second x in the width place. Callers have to treat that value as a position,
    // not as a size.
    case RP_GOB_LINE: return {&static_cast<RPLineDef*>(d)->x1, &static_cast<RPLineDef*>(d)->x2};
    case RP_GOB_BITMAP: return box<RPBitmapDef>(d);
    case RP_GOB_BUTTON: return box<RPButtonDef>(d);
    case RP_GOB_GROUPBOX: return box<RPGroupBoxDef>(d);
    case RP_GOB_REPORT: return box<RPReportDef>(d);
    case RP_GOB_TABLEBLOB: return box<RPTableBlobDef>(d);
    case RP_GOB_INKPIC: return box<RPInkPicDef>(d);
    default: return {};
  }
}

}  // namespace

// A place that is not null can still hold a null attribute, so callers test both.
RPAttrValue** rpObjectXPlace(RPObjectDef* d) { return x_places(d).x; }
RPAttrValue** rpObjectWidthPlace(RPObjectDef* d) { return x_places(d).width; }

std::int32_t rpAttrPixels(RPInstance* r, RPAttrValue* a) {
  if (!a) return 0;
  // Expressions and values not evaluated yet go through the evaluation, while a plain constant
  // just needs its units converted. A missing attribute counts as 0.
  return a->expr || a->needsEval ? rpEvalLongAttr(r, a) : rpLongAttrToPixels(r, a);
}

void rpSetObjectPixels(RPInstance* r, RPAttrValue** place, std::int32_t pixels) {
  if (!r || !place || !*place) return;
  // A shared value would change the other objects that use it, so it is made the object's own
  // first. That may replace *place, which is why a is read afterwards.
  if ((*place)->shared && !rpUnshareAttrValue(r, place, 0)) return;
  RPAttrValue* a = *place;
  const std::int32_t units = std::max(rpPixelsToUnitsX(r, pixels), 0);
  // The value is kept in two scales: current in pixels and constant in the report's units. The
  // text is then rebuilt from the units.
  a->current.integer = pixels;
  a->constant.integer = units;
  std::u16string text;
  const std::string number = std::to_string(units);
  text.assign(number.begin(), number.end());
  if (a->text) {
    // "number<tab>expression": the expression stays.
    const std::u16string old(a->text);
    // With 120 units, the old text "90<tab>expression" becomes "120<tab>expression".
    const std::size_t tab = old.find(u'\t');
    if (tab != std::u16string::npos) text += old.substr(tab);
  }
  char16_t* copy = kvstg_strdup(r->storage, text.c_str(), r->pool);
  // The old text is freed after the copy has succeeded, so running out of memory leaves the
  // attribute with its former text.
  if (!copy) return;
  if (a->text) kvstg_fee(r->storage, a->text);
  a->text = copy;
}

// ---------------------------------------------------------------- the list

RPObjectList* RPObjectList::Create(RPRowpane* owner) {
  // A failed allocation gives null instead of an exception, and BuildColumnList tests for it.
  auto* list = new (std::nothrow) RPObjectList;
  if (list) list->owner = owner;
  return list;
}

// Works just for a list made with new, as Create does. The caller has to drop its pointer, as
// FreeList does with objectList.
void RPObjectList::Free() { delete this; }

void RPObjectList::ResetState() {
  // -1 means that no column is taken and no mark is drawn. The indexes must be reset whenever the
  // elements change places, or they would name other columns.
  current = target = markX = -1;
  spare[0] = spare[1] = 0;
}

void RPObjectList::Init(RPGob* const* objects, std::int32_t n) {
  ResetState();
  // Earlier elements go together with their sub-lists. A negative n gives an empty list.
  elements.assign(static_cast<std::size_t>(std::max(n, 0)), RPObjectListElement{});
  for (std::int32_t i = 0; i < n; ++i) elements[i].object = objects[i];
  // Both counts start equal. TrimWalkedCount later lowers walked by the hidden columns at the end.
  walked = count = static_cast<std::int16_t>(std::max(n, 0));
}

void RPObjectList::Append(RPGob* object) {
  RPInstance* r = inst(owner);
  if (!r || !r->IsGridLayout()) return;
  RPObjectListElement e;
  e.object = object;
  elements.push_back(std::move(e));
  ++walked;
  ++count;
}

void RPObjectList::AddToColumn(std::int32_t i, RPGob* object) {
  RPInstance* r = inst(owner);
  // The limit is walked, not count, so hidden columns cut off at the end take no objects.
  if (!r || !r->IsGridLayout() || i < 0 || i >= walked) return;
  elements[i].subList.push_back(object);
}

RPGob* RPObjectList::ObjectAt(std::int32_t i) const {
  return i >= 0 && i < count ? elements[i].object : nullptr;
}

std::int32_t RPObjectList::SubListCount(std::int32_t i) const {
  return i >= 0 && i < count ? static_cast<std::int32_t>(elements[i].subList.size()) : 0;
}

RPGob* RPObjectList::FirstOf(std::int32_t i) {
  if (i < 0 || i >= count) return nullptr;
  // The cursor belongs to the element, so two walks over the same column at the same time would
  // disturb each other. NextOf continues from the place set here.
  elements[i].cursor = 0;
  return elements[i].subList.empty() ? nullptr : elements[i].subList[0];
}

RPGob* RPObjectList::NextOf(std::int32_t i) {
  if (i < 0 || i >= count) return nullptr;
  RPObjectListElement& e = elements[i];
  // The cursor moves before it is read, since FirstOf has already returned entry 0. Null marks the
  // end.
  return ++e.cursor < e.subList.size() ? e.subList[e.cursor] : nullptr;
}

// The value is the x attribute in pixels, not a window position; ClientLeft makes that from it. An
// index out of range gives 0.
std::int32_t RPObjectList::ElementLeft(std::int32_t i) const {
  RPGob* o = ObjectAt(i);
  RPAttrValue** place = o ? rpObjectXPlace(o->definition) : nullptr;
  return place ? rpAttrPixels(inst(owner), *place) : 0;
}

std::int32_t RPObjectList::ElementWidth(std::int32_t i) const {
  RPGob* o = ObjectAt(i);
  RPAttrValue** place = o ? rpObjectWidthPlace(o->definition) : nullptr;
  return place ? rpAttrPixels(inst(owner), *place) : 0;
}

std::int32_t RPObjectList::ContainsVisible(RPGob* object) {
  RPInstance* r = inst(owner);
  if (!object || !r) return 0;
  for (RPObjectListElement& e : elements) {
    // A column object answers whether its visibility now differs from the one kept in its element.
    // The element is not updated here. An expression counts as visible.
    if (e.object == object) {
      const RPAttrValue* v = object->definition->visible;
      const std::int32_t now = !v || v->expr ? 1 : (rpAttrPixels(r, const_cast<RPAttrValue*>(v)) != 0 ? 1 : 0);
      return now != e.visible ? 1 : 0;
    }
  }
  for (RPObjectListElement& e : elements) {
    // Second pass: an object that stands in a hidden column is forced back to hidden, so it cannot
    // be shown without its column. The answer is then 0, as no column changed.
    if (e.visible) continue;
    if (std::find(e.subList.begin(), e.subList.end(), object) == e.subList.end()) continue;
    RPObjectDef* d = object->definition;
    if (d->visible && (d->visible->shared ? rpUnshareAttrValue(r, &d->visible, 0) : true)) {
      d->visible->constant.integer = d->visible->current.integer = 0;
    }
    return 0;
  }
  return 0;
}

void RPObjectList::RefreshVisibility() {
  RPInstance* r = inst(owner);
  for (RPObjectListElement& e : elements) {
    RPObjectDef* d = e.object ? e.object->definition : nullptr;
    // An expression leaves the column marked visible, even when it gives 0 for some rows.
    e.visible = hidden_constant(r, d) ? 0 : 1;
    if (e.visible) continue;
    // The other objects of a hidden column are hidden with it.
    for (RPGob* o : e.subList) {
      if (o == e.object || !o->definition->visible) continue;
      RPObjectDef* od = o->definition;
      // Without a value of its own the object is left alone, since writing a shared value would
      // hide other objects too.
      if (od->visible->shared && !rpUnshareAttrValue(r, &od->visible, 0)) continue;
      od->visible->constant.integer = od->visible->current.integer = 0;
    }
  }
}

void RPObjectList::TrimWalkedCount() {
  RPInstance* r = inst(owner);
  // With five columns of which the last two are hidden, walked becomes 3 and count stays 5. The
  // sort places constantly hidden columns last, which is what makes cutting from the end enough.
  walked = count;
  while (walked > 0 && elements[walked - 1].object && hidden_constant(r, elements[walked - 1].object->definition))
    --walked;
}

void RPObjectList::Layout(bool indent) {
  RPInstance* r = inst(owner);
  if (!r || count <= 0) return;
  (void)indent;
  r->reportWidth = 0;
  const bool printing = (r->stateFlags & RP_STATE_PRINTING) != 0;
  // The gap is 2 pixels on the screen and scaled by the printer's ratio on paper: with 600 over 96
  // it is 1200 / 96 = 12. The second number is tested first to avoid dividing by zero.
  const std::int32_t gap = printing && r->printScaleX[1] ? 2 * r->printScaleX[0] / r->printScaleX[1] : 2;
  std::int32_t x = 2;
  std::int32_t widest = 0;
  auto place = [&](std::int32_t i, bool advance) {
    RPObjectListElement& e = elements[i];
    // Width and left are read before any object is changed, because the loop rewrites the column's
    // own x and width while the offsets of later objects still refer to the old left.
    const std::int32_t w = ElementWidth(i);
    const std::int32_t left = ElementLeft(i);
    std::vector<RPGob*> objects = e.subList;
    // The column itself must be placed too, even when its sub-list does not hold it. The vector is
    // a copy, so the sub-list stays as it was.
    if (std::find(objects.begin(), objects.end(), e.object) == objects.end()) objects.insert(objects.begin(), e.object);
    for (RPGob* o : objects) {
      RPObjectDef* d = o ? o->definition : nullptr;
      if (!d || d->kind == RP_GOB_CROSSTAB || d->kind > RP_GOB_INKPIC) continue;
      RPAttrValue** xp = rpObjectXPlace(d);
      RPAttrValue** wp = rpObjectWidthPlace(d);
      if (!xp || !*xp) continue;
      const std::int32_t ox = rpAttrPixels(r, *xp);
      const bool offset = kept_at_offset(d->kind);
      // The first column starts at x = 2 on the screen and at the scaled gap on paper.
      const std::int32_t start = printing && x == 2 ? gap : x;
      // With the column's left at 100 and the new start at 52, a rectangle at 105 goes to 57,
      // keeping its 5 pixels. A text goes to 52 wherever it stood.
      const std::int32_t nx = (offset ? ox - left : 0) + start;
      if (d->kind == RP_GOB_LINE) {
        const std::int32_t x2 = wp && *wp ? rpAttrPixels(r, *wp) : ox;
        rpSetObjectPixels(r, xp, nx);
        // Both ends move by the same distance, so the line keeps its length: 100 to 140 becomes 52
        // to 92.
        if (wp && *wp) rpSetObjectPixels(r, wp, x2 - ox + nx);
        continue;
      }
      rpSetObjectPixels(r, xp, nx);
      // Most kinds take the column's width. Those kept at an offset and nested reports keep their
      // own.
      if (!offset && wp && *wp && d->kind != RP_GOB_REPORT) rpSetObjectPixels(r, wp, std::max(w, 0));
      // Hidden objects do not widen the report. The right end is summed in units, as reportWidth
      // is kept in units.
      if (visible_now(r, d)) {
        const std::int32_t ow = wp && *wp ? rpAttrPixels(r, *wp) : 0;
        widest = std::max(widest, rpPixelsToUnitsX(r, nx) + rpPixelsToUnitsX(r, std::max(ow, 0)));
      }
    }
    // A column of width 80 at x = 2 puts the next one at 84. A column without width takes no room
    // and no gap.
    if (advance && w > 0) x += w + gap;
  };
  for (std::int32_t i = 0; i < walked; ++i) place(i, true);
  // The hidden columns at the end all get the x behind the last walked one and do not push each
  // other on.
  for (std::int32_t i = walked; i < count; ++i) place(i, false);
  r->reportWidth = widest;
  RenumberTabOrder();
}

void RPObjectList::RenumberTabOrder() {
  RPInstance* r = inst(owner);
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t) return;
  RPInstanceServices& s = rpInstanceServices();
  // The object is remembered, not its index, because sorting the tab order can give it another
  // index.
  RPGob* current = t->tabOrder && t->currentColumn >= 0 && t->currentColumn < t->tabObjectCount
                       ? t->tabOrder[t->currentColumn]
                       : nullptr;
  // Columns are numbered 10, 20, 30 in list order, so that tabbing follows the order on the
  // screen.
  std::int16_t next = 10;
  for (const RPObjectListElement& e : elements) {
    RPGob* o = e.object;
    if (!o || o->definition->kind != RP_GOB_COLUMN) continue;
    const std::int16_t tab = s.TabSequence(o);
    // Columns that are out of the tab order stay out of it and use up no number.
    if (tab == 0 || tab == RP_TAB_NONE) continue;
    s.SetTabSequence(o, next);
    next = static_cast<std::int16_t>(next + 10);
  }
  if (!t->tabOrder) return;
  tblSortTabOrder(r);
  if (!current) return;
  for (std::int16_t i = 0; i < t->tabObjectCount; ++i) {
    // Nothing is done when the current column kept its index. Otherwise the index follows the
    // object, and the editor is moved with it when there is one and a row is current.
    if (t->tabOrder[i] != current || i == t->currentColumn) continue;
    t->currentColumn = i;
    if (rpEditorService(owner) && t->currentRow >= 0) owner->EditorMoveToCell(t->currentRow, i, 0);
    break;
  }
}

std::int32_t RPObjectList::MoveCurrentToTarget() {
  // target is a place between columns, from 0 to count, not a column. Both current and current + 1
  // therefore mean that the column stays where it is, and the result is 0.
  if (current < 0 || current >= count || target < 0) return 0;
  if (target == current || target == current + 1) return 0;
  if (target >= count && current == count - 1) return 0;
  RPObjectListElement moved = std::move(elements[current]);
  elements.erase(elements.begin() + current);
  // Taking the column out shifts everything behind it by one. Moving column 1 to target 4 inserts
  // at 3, which is in front of the former column 4.
  const std::int32_t to = target > current ? target - 1 : target;
  elements.insert(elements.begin() + std::min<std::int32_t>(to, static_cast<std::int32_t>(elements.size())),
                  std::move(moved));
  // The painting order of the bands follows the column order.
  if (RPInstance* r = inst(owner)) {
    // Removing and appending each object in list order leaves them in the band in column order.
    // Objects that stand in no sub-list stay in front of them.
    auto relink = [&](RPBand* band) {
      if (!band) return;
      for (const RPObjectListElement& e : elements) {
        for (RPGob* o : e.subList) {
          if (!o || o->definition->band != band->definition) continue;
          band->RemoveGob(o);
          band->AppendGob(o);
        }
      }
    };
    for (RPBand* b = owner->firstHeader; b; b = b->next) relink(b);
    relink(owner->detail);
    relink(owner->summary);
    relink(owner->footer);
    // The elements have changed places but the objects still have their old x, so the layout must
    // follow the move.
    Layout(false);
    if (r->window) {
      usr::invalidate_rect(static_cast<kvp::HWND>(r->window), nullptr, true);
      usr::update_window(static_cast<kvp::HWND>(r->window));
    }
  }
  return 1;
}

void RPObjectList::BuildSubLists(RPObjectList* old, bool indent) {
  RPInstance* r = inst(owner);
  if (!r) return;
  if (old) {
    // The old sub-lists, without the objects a request destroyed meanwhile.
    std::vector<RPGob*> live;
    auto gather = [&](RPBand* band) {
      for (RPGob* o = band ? band->first : nullptr; o; o = o->next) live.push_back(o);
    };
    // The pointers in the old sub-lists may be stale. They are compared with the objects found in
    // the bands and not followed; sorting allows the binary search below.
    for_each_column_band(owner, gather);
    std::sort(live.begin(), live.end());
    for (RPObjectListElement& e : elements)
      for (const RPObjectListElement& o : old->elements) {
        // Columns are matched by their object, so a changed order does not matter. A column the
        // old list did not have keeps its empty sub-list.
        if (o.object != e.object) continue;
        e.subList.clear();
        for (RPGob* g : o.subList)
          if (std::binary_search(live.begin(), live.end(), g)) e.subList.push_back(g);
      }
  } else {
    for (RPObjectListElement& e : elements) e.subList.clear();
    auto take = [&](RPBand* band) {
      for (RPGob* o = band ? band->first : nullptr; o; o = o->next) {
        RPObjectDef* d = o->definition;
        RPAttrValue** xp = rpObjectXPlace(d);
        if (!xp || !*xp || d->kind == RP_GOB_CROSSTAB) continue;
        const std::int32_t ox = rpAttrPixels(r, *xp);
        for (std::int32_t i = 0; i < walked; ++i) {
          const std::int32_t left = ElementLeft(i), width = ElementWidth(i);
          // A column at 100 with width 50 takes objects from 100 to 149. A width of 0 counts as 1,
          // so a collapsed column still takes what stands exactly at its left.
          if (ox >= left && ox < left + std::max(width, 1)) {
            AddToColumn(i, o);
            // The first column that fits wins, so an object is in one sub-list at most even when
            // columns overlap.
            break;
          }
        }
      }
    };
    for_each_column_band(owner, take);
  }
  // The visibility flags have to be fresh before objects in hidden columns are hidden with them,
  // and the trim comes last so that the layout still sees the count set by Init.
  Layout(indent);
  RefreshVisibility();
  TrimWalkedCount();
}

// ---------------------------------------------------------------- ordering

namespace {

std::int32_t order(RPInstance* r, RPGob* a, RPGob* b) {
  if (!a || !b) return 0;
  const bool ha = hidden_constant(r, a->definition), hb = hidden_constant(r, b->definition);
  // Constantly hidden columns go behind all others whatever their x; TrimWalkedCount relies on
  // this. Columns that agree in this are ordered by x.
  if (ha != hb) return ha ? 1 : -1;
  RPAttrValue** xa = rpObjectXPlace(a->definition);
  RPAttrValue** xb = rpObjectXPlace(b->definition);
  const std::int32_t pa = xa ? rpAttrPixels(r, *xa) : 0, pb = xb ? rpAttrPixels(r, *xb) : 0;
  return pa < pb ? -1 : pa > pb ? 1 : 0;
}

// Moving a column sends just this one; a resize sends this and the next.
constexpr std::int16_t kNotifyGridChanged = 2357;
constexpr std::int16_t kNotifyGridResized = 2358;

}  // namespace

std::int32_t rpSpreadSheetInitSort(RPInstance* r, RPGob* a, RPGob* b) { return order(r, a, b); }
std::int32_t rpSpreadSheetModifyXSort(RPInstance* r, const RPObjectListElement* a, const RPObjectListElement* b) {
  return a && b ? order(r, a->object, b->object) : 0;
}

// ---------------------------------------------------------------- the grid

std::int32_t RPSpreadSheet::IsActive() const {
  RPInstance* r = Instance();
  const RPObjectList* list = rpObjectList(r);
  if (!list || list->count <= 0) return 0;
  // Printing and preview both count as paper. Value 0 shows the grid on both, 2 on the screen
  // alone and 3 on paper alone; other values switch it off.
  const bool paper = (r->stateFlags & (RP_STATE_PRINTING | RP_STATE_PRINT_PREVIEW)) != 0;
  switch (r->gridLines) {
    case 0: return 1;
    case 2: return paper ? 0 : 1;
    case 3: return paper ? 1 : 0;
    default: return 0;
  }
}

void RPSpreadSheet::FreeList() {
  RPInstance* r = Instance();
  if (RPObjectList* list = rpObjectList(r)) {
    list->Free();
    // The pointer is cleared with the list, since the other methods take a non-null objectList as
    // valid.
    r->objectList = nullptr;
  }
}

void RPSpreadSheet::BuildColumnList(RPObjectList* old) {
  RPInstance* r = Instance();
  // An existing list is not replaced: a caller that wants a new one has to clear objectList first,
  // as RebuildColumnList does.
  if (!r || !r->IsGridLayout() || r->objectList || !report->detail) return;
  std::vector<RPGob*> objects;
  for (RPGob* o = report->detail->first; o; o = o->next)
    if (o->definition->kind == RP_GOB_COLUMN || o->definition->kind == RP_GOB_COMPUTE) objects.push_back(o);
  const std::int32_t kept = r->evaluationRow;
  // Row 0 is used for all comparisons, so that positions given by expressions are compared for the
  // same row and the order is consistent.
  r->evaluationRow = 0;
  std::sort(objects.begin(), objects.end(), [r](RPGob* a, RPGob* b) { return order(r, a, b) < 0; });
  RPObjectList* list = RPObjectList::Create(report);
  if (!list) return;
  list->Init(objects.data(), static_cast<std::int32_t>(objects.size()));
  r->objectList = list;
  list->BuildSubLists(old, false);
  r->evaluationRow = kept;
}

void RPSpreadSheet::SortColumnsByX() {
  RPInstance* r = Instance();
  RPObjectList* list = rpObjectList(r);
  if (!list || !r->IsGridLayout() || list->count <= 0) return;
  const std::int32_t kept = r->evaluationRow;
  r->evaluationRow = 0;
  // Columns at the same x keep their former order, and each takes its sub-list along.
  std::stable_sort(list->elements.begin(), list->elements.end(),
                   [r](const RPObjectListElement& a, const RPObjectListElement& b) {
                     return rpSpreadSheetModifyXSort(r, &a, &b) < 0;
                   });
  // current and target held indexes of the former order and would now name other columns.
  list->ResetState();
  list->Layout(false);
  list->RefreshVisibility();
  list->TrimWalkedCount();
  r->evaluationRow = kept;
}

std::int32_t RPSpreadSheet::ColumnVisibilityChanged(RPObjectDef* definition) {
  RPObjectList* list = rpObjectList(Instance());
  RPGob* object = list && definition ? report->FindGob(definition) : nullptr;
  return object ? list->ContainsVisible(object) : 0;
}

void RPSpreadSheet::RebuildColumnList() {
  RPInstance* r = Instance();
  if (!r || !r->IsGridLayout()) return;
  RPObjectList* old = rpObjectList(r);
  // Cleared first because BuildColumnList returns at once when a list is set. The old one stays
  // alive through old.
  r->objectList = nullptr;
  // The former sub-lists are taken over when both current and target are 0. In other states the
  // objects are assigned again by their x. The old list is freed afterwards, as the build may read
  // it.
  BuildColumnList(old && old->current == 0 && old->target == 0 ? old : nullptr);
  if (old) old->Free();
}

std::int32_t RPSpreadSheet::ClientLeft(std::int32_t i, std::int16_t pane) const {
  RPObjectList* list = rpObjectList(Instance());
  return list ? rpToClientX(Instance(), list->ElementLeft(i), pane) : 0;
}

// More than a query: it sets the list's current column and mode, which MouseDown then acts on. The
// result is the resize cursor on a column border and 0 elsewhere.
std::intptr_t RPSpreadSheet::CursorAt(std::int32_t x, std::int32_t y) {
  RPInstance* r = Instance();
  RPObjectList* list = rpObjectList(r);
  if (!list || !IsActive()) return 0;
  // During a drag the state is left alone, or moving the mouse over other columns would change the
  // one being dragged.
  if (list->tracking) return list->mode ? 0 : RP_GRID_RESIZE_CURSOR;
  const std::int32_t top = 0, bottom = top + report->SumBandHeights();
  if (y < top || y >= bottom) {
    list->current = -1;
    return 0;
  }
  const std::int32_t split = rpSplitPosition(r);
  const std::int16_t pane = split && x > split ? 1 : 0;
  list->mode = 0;
  const std::int32_t cx = gdi::get_system_metrics(kvp::SM_CXFRAME);
  std::int32_t taken = -1, takenRight = 0;
  for (std::int32_t i = 0; i < list->count && taken < 0; ++i) {
    const std::int32_t left = ClientLeft(i, pane), right = left + list->ElementWidth(i);
    // Collapsed columns have no border of their own to hit, except the first, which has no column
    // before it from which it could be widened again.
    if (right <= left && i > 0) continue;
    if (left + cx < right - cx && x >= left && x < right && y >= top && y < bottom) {
      // Inside a column a drag means a move, mode 1. Without the option no column is taken, so a
      // click here starts no drag.
      if (r->optionFlags & RP_OPTION_GRID_COLUMNMOVE) {
        list->current = list->target = static_cast<std::int16_t>(i);
        list->mode = 1;
      } else {
        list->current = -1;
      }
      return 0;
    }
    if (x >= right - cx && x <= right + cx) {
      taken = i;
      takenRight = right;
    }
  }
  if (taken < 0) {
    list->current = -1;
    return 0;
  }
  // The side of the border decides: to its left the column that ends there is resized, to its
  // right the last of the collapsed columns that follow.
  if (x >= takenRight) {
    // A hidden column that follows is widened again from here.
    for (std::int32_t j = taken + 1; j < list->count && list->ElementWidth(j) <= 0; ++j) taken = j;
  }
  list->current = static_cast<std::int16_t>(taken);
  return RP_GRID_RESIZE_CURSOR;
}

std::int32_t RPSpreadSheet::MoveTargetAt(std::int32_t x, bool keepPane) {
  RPInstance* r = Instance();
  RPObjectList* list = rpObjectList(r);
  if (!list || list->count <= 0) return 0;
  const std::int32_t split = rpSplitPosition(r);
  const std::int16_t pane = split && x > split ? 1 : 0;
  // With keepPane the stored pane stays, so that a mark already drawn can still be found and
  // erased where it was.
  if (!keepPane) list->pane = pane;
  for (std::int32_t i = 0; i < list->count; ++i) {
    const std::int32_t left = ClientLeft(i, pane), right = left + list->ElementWidth(i);
    // For column 2 from 100 to 180 the middle is 140: x = 120 gives 2, in front of it, and x = 150
    // gives 3, behind it. An x left of the column also gives 2.
    if (left < right && right >= x) return x < left + (right - left) / 2 ? i : i + 1;
  }
  return list->count;
}

std::int32_t RPSpreadSheet::MoveMarkX(std::int32_t index) {
  RPObjectList* list = rpObjectList(Instance());
  if (!list || index < 1) return 0;
  // Target n is marked at the right end of column n - 1, and targets beyond the last column use
  // the last one. Target 0 has its mark at x = 0.
  const std::int32_t i = std::min<std::int32_t>(index, list->count) - 1;
  return ClientLeft(i, list->pane) + list->ElementWidth(i);
}

void RPSpreadSheet::DrawMark(std::int32_t x) {
  RPInstance* r = Instance();
  RPObjectList* list = rpObjectList(r);
  if (!r->window) return;
  kvp::HWND w = static_cast<kvp::HWND>(r->window);
  kvp::HDC dc = gdi::get_dc(w);
  if (!dc) return;
  Rect client{};
  usr::get_client_rect(w, &client);
  // Both modes invert what is on the screen, so drawing the same line a second time removes it.
  // TrackHeaderDrag relies on this and needs no repaint.
  const std::int32_t old = gdi::set_rop2(dc, list->mode ? kvp::R2_NOTXORPEN : kvp::R2_NOT);
  gdi::move_to_ex(dc, x, 0, nullptr);
  gdi::line_to(dc, x, client.bottom);
  // The former mode is restored before the device context goes back, so that later drawing is not
  // inverted.
  gdi::set_rop2(dc, old);
  gdi::release_dc(w, dc);
}

std::u16string RPSpreadSheet::ColumnSelectionText(std::int32_t element, bool ctrl, bool shift) {
  RPInstance* r = Instance();
  RPObjectList* list = rpObjectList(r);
  auto* control = r ? static_cast<IRPRowpaneCtrl*>(r->control) : nullptr;
  RPGob* column = list ? list->ObjectAt(element) : nullptr;
  if (!column) return u"";
  // An unnamed column is written by its number, such as "#3". Other unnamed kinds give an empty
  // text.
  auto name_of = [&](RPGob* o) -> std::u16string {
    RPObjectDef* d = o->definition;
    if (d->name && d->name[0]) return d->name;
    if (d->kind == RP_GOB_COLUMN) {
      const std::string n = "#" + std::to_string(static_cast<RPColumnDef*>(d)->column);
      return std::u16string(n.begin(), n.end());
    }
    return u"";
  };
  // The selection refers to objects by name, so a clicked object without one gets a generated name
  // that stays in its definition. It is entered in the name table just when there is one.
  if (!column->definition->name || !column->definition->name[0]) {
    std::uint32_t counter = 0;
    if (char16_t* made = rpGenObjectName(r, column->definition, &counter)) {
      column->definition->name = made;
      if (report->nameTable) report->AddObjectName(column);
    }
  }
  const std::int32_t rows = rpPrimaryRowCount(r);
  // A range is written as first row, last row and names: with 50 rows and the column "amount" it
  // is "1/50/amount".
  const std::string head = "1/" + std::to_string(rows) + "/";
  const std::u16string text = std::u16string(head.begin(), head.end()) + name_of(column);
  std::u16string selection;
  if (control) {
    if (char16_t* current = control->GetSelection()) {
      selection = current;
      // The control's text belongs to the caller, so it is freed as soon as it has been copied.
      kvstg_fee(r->storage, current);
    }
  }
  // A plain click, an empty selection or a report without rows starts over with the clicked column
  // alone.
  if (selection.empty() || rows == 0 || (!ctrl && !shift)) return text;
  // Ctrl alone keeps what is selected and adds the column as a further range behind a semicolon.
  if (ctrl && !shift) return selection + u";" + text;
  // Shift: from the first column of the first range to the clicked one,
  // that range over every row.
  std::int32_t anchor = element;
  const std::size_t firstEnd = selection.find(u';');
  std::u16string first = selection.substr(0, firstEnd);
  // Finds the second slash, where the names begin. In "3/7/a/b" that leaves "/a/b" as the rest.
  const std::size_t names = first.find(u'/', first.find(u'/') + 1);
  if (names != std::u16string::npos) {
    std::u16string rest = first.substr(names);
    // Tries the names of the first range in turn until one belongs to a column in the list. If
    // none does, anchor stays the clicked column.
    for (std::size_t at = 1; at < rest.size();) {
      const std::size_t end = rest.find(u'/', at);
      const std::u16string name = rest.substr(at, end == std::u16string::npos ? end : end - at);
      bool found = false;
      for (std::int32_t i = 0; i < list->count && !found; ++i)
        if (list->ObjectAt(i)->definition->kind == RP_GOB_COLUMN && name_of(list->ObjectAt(i)) == name) {
          anchor = i;
          found = true;
        }
      if (found || end == std::u16string::npos) break;
      at = end + 1;
    }
    // The row numbers are replaced and the names kept: with 50 rows "3/7/a/b" becomes "1/50/a/b".
    // head loses its last slash because rest begins with one.
    first = std::u16string(head.begin(), head.end() - 1) + rest;
    selection = first + (firstEnd == std::u16string::npos ? u"" : selection.substr(firstEnd));
  }
  // The clicked column is followed by the names from anchor to it, in list order whichever side
  // was clicked. With a at 0 and c clicked at 2, "1/50/a" becomes "1/50/a;1/50/c/a/b/c".
  std::u16string out = selection + u";" + text;
  for (std::int32_t i = std::min(anchor, element); i <= std::max(anchor, element); ++i) out += u"/" + name_of(list->ObjectAt(i));
  return out;
}

void RPSpreadSheet::SelectColumn(std::int32_t element) {
  RPInstance* r = Instance();
  auto* control = static_cast<IRPRowpaneCtrl*>(r->control);
  if (!control) return;
  // A negative key state means that the key is down.
  const bool ctrl = usr::get_key_state(kvp::VK_CONTROL) < 0;
  const bool shift = usr::get_key_state(kvp::VK_SHIFT) < 0;
  const std::u16string text = ColumnSelectionText(element, ctrl, shift);
  if (text.empty()) return;
  control->SetSelection(text.c_str());
  if (r->window) usr::update_window(static_cast<kvp::HWND>(r->window));
}

std::int32_t RPSpreadSheet::TrackHeaderDrag(std::int32_t x, std::int32_t finishing) {
  RPInstance* r = Instance();
  RPObjectList* list = rpObjectList(r);
  if (x < 0 || !list) return 0;
  // markX is negative at the first step, when a move selects its column. Later steps return early
  // while the target stays the same, which spares redrawing the mark.
  if (list->markX < 0 && list->mode == 1 && !finishing) SelectColumn(list->current);
  else if (list->mode == 1 && !finishing && MoveTargetAt(x, true) == list->target) return 0;
  // Erases the previous mark by drawing it again. For a move its place is derived from target, so
  // this must happen before target changes.
  if (list->markX >= 0) DrawMark(list->mode ? MoveMarkX(list->target) : list->markX);
  if (!finishing) {
    if (list->mode) {
      list->target = static_cast<std::int16_t>(MoveTargetAt(x, false));
      DrawMark(MoveMarkX(list->target));
    } else {
      DrawMark(x);
    }
    list->markX = static_cast<std::int16_t>(x);
  } else {
    // The finishing step draws no new mark. It just records where the button was released, which
    // EndHeaderDrag reads as the new border.
    list->markX = static_cast<std::int16_t>(x);
  }
  return 1;
}

std::int32_t RPSpreadSheet::MouseDown(std::int32_t x, std::int32_t y) {
  RPInstance* r = Instance();
  RPObjectList* list = rpObjectList(r);
  if (!list || !IsActive()) return 0;
  // Decides which column was hit and whether this is a move or a resize. It must run before
  // tracking is set, because it leaves the state alone after that.
  CursorAt(x, y);
  if (!list->HasCurrent()) return 0;
  list->tracking = 1;
  if (r->window) usr::set_capture(static_cast<kvp::HWND>(r->window));
  // Tells the first TrackHeaderDrag that no mark is on the screen yet, so that it does not erase
  // one.
  list->markX = -1;
  TrackHeaderDrag(x, 0);
  return 1;
}

void RPSpreadSheet::MouseUp(std::int32_t x) {
  RPInstance* r = Instance();
  RPObjectList* list = rpObjectList(r);
  if (!list || !list->tracking) return;
  if (r->window) usr::release_capture();
  // The order counts: the finishing step erases the mark and stores x, EndHeaderDrag then applies
  // the change from it, and markX is reset last.
  list->tracking = 0;
  TrackHeaderDrag(x, 1);
  EndHeaderDrag();
  list->markX = -1;
}

void RPSpreadSheet::ShiftColumns(std::int32_t delta, std::int32_t first, std::int32_t end) {
  RPInstance* r = Instance();
  RPObjectList* list = rpObjectList(r);
  if (!list) return;
  // The range runs from first up to but not including end and is cut to the columns that exist.
  for (std::int32_t i = std::max(first, 0); i < std::min<std::int32_t>(end, list->count); ++i) {
    std::vector<RPGob*> objects = list->elements[i].subList;
    if (std::find(objects.begin(), objects.end(), list->elements[i].object) == objects.end())
      objects.push_back(list->elements[i].object);
    for (RPGob* o : objects) {
      RPObjectDef* d = o->definition;
      if (d->kind == RP_GOB_CROSSTAB || d->kind > RP_GOB_INKPIC) continue;
      RPAttrValue** xp = rpObjectXPlace(d);
      if (xp && *xp) rpSetObjectPixels(r, xp, rpAttrPixels(r, *xp) + delta);
      // The place for the width holds a line's second x, so it moves along. For other kinds this
      // leaves the width alone.
      if (d->kind == RP_GOB_LINE) {
        RPAttrValue** x2 = rpObjectWidthPlace(d);
        if (x2 && *x2) rpSetObjectPixels(r, x2, rpAttrPixels(r, *x2) + delta);
      }
    }
  }
}

void RPSpreadSheet::MoveNestedReports(std::int32_t delta, std::int32_t left, std::int32_t right, std::int32_t first) {
  RPInstance* r = Instance();
  RPObjectList* list = rpObjectList(r);
  if (!list || !delta) return;
  // Those in the columns from first on move with their columns.
  auto follows = [&](RPGob* o) {
    for (std::int32_t i = std::max(first, 0); i < list->count; ++i) {
      const RPObjectListElement& e = list->elements[static_cast<std::size_t>(i)];
      if (e.object == o || std::find(e.subList.begin(), e.subList.end(), o) != e.subList.end()) return true;
    }
    return false;
  };
  auto move = [&](RPBand* band) {
    for (RPGob* o = band ? band->first : nullptr; o; o = o->next) {
      RPObjectDef* d = o->definition;
      if (!d || d->kind != RP_GOB_REPORT) continue;
      RPAttrValue** xp = rpObjectXPlace(d);
      RPAttrValue** wp = rpObjectWidthPlace(d);
      if (!xp || !*xp) continue;
      const std::int32_t ox = rpAttrPixels(r, *xp);
      const std::int32_t ow = wp && *wp ? rpAttrPixels(r, *wp) : 0;
      // A report moves when it touches the resized column's former range. One that belongs to a
      // column from first on is left out, because ShiftColumns moves it and it would otherwise
      // move twice.
      if (ox > right || ox + ow < left || follows(o)) continue;
      rpSetObjectPixels(r, xp, ox + delta);
    }
  };
  for_each_column_band(report, move);
}

void RPSpreadSheet::EndHeaderDrag() {
  RPInstance* r = Instance();
  RPObjectList* list = rpObjectList(r);
  if (!list || !list->HasCurrent()) return;
  // A move is announced just when the column really changed its place. It needs none of the width
  // work below.
  if (list->mode == 1) {
    if (list->MoveCurrentToTarget()) report->NotifyOwner(kNotifyGridChanged);
    return;
  }
  const std::int32_t i = list->current;
  const std::int16_t pane = list->pane;
  // Turns the window position of the release into a report position. With markX 210, a scroll of
  // 100 and an origin of 0 the border is at 310.
  std::int32_t border = list->markX + (pane ? r->view.splitOffset : r->view.scrollX) - r->view.originX;
  const std::int32_t x = list->ElementLeft(i), width = list->ElementWidth(i);
  std::int32_t d;
  if (border < x) {
    // Collapsed onto the border of the column before it.
    d = i > 0 ? list->ElementLeft(i - 1) + list->ElementWidth(i - 1) - (x + width) : -(width + x);
    // For these two kinds of processing the first column keeps a width of 2 pixels instead of
    // collapsing.
    if (i == 0 && (r->processing == 8 || r->processing == 9)) d = 2 - width;
    // A column cannot lose more than its width. With x 100, width 80 and the column before it
    // ending at 98, d is 98 - 180 = -82 and is limited to -80.
    d = std::max(d, -width);
  } else {
    // With x 100 and width 80, a border at 210 gives 30 and one at 150 gives -30.
    d = border - (x + width);
  }
  if (d < 0 && width < 1) return;
  if (d == 0) return;
  std::int32_t applied = d;
  RPObjectDef* column = list->ObjectAt(i)->definition;
  std::vector<RPGob*> objects = list->elements[i].subList;
  if (std::find(objects.begin(), objects.end(), list->elements[i].object) == objects.end())
    objects.push_back(list->elements[i].object);
  for (RPGob* o : objects) {
    RPObjectDef* od = o->definition;
    // Nested reports keep their width; they move with the column below.
    if (od->kind == RP_GOB_CROSSTAB || od->kind == RP_GOB_REPORT || od->kind > RP_GOB_INKPIC) continue;
    RPAttrValue** wp = rpObjectWidthPlace(od);
    if (!wp || !*wp) continue;
    const std::int32_t now = rpAttrPixels(r, *wp);
    std::int32_t next = now + d;
    // A line's value is its end position and is not limited here. The other values are widths and
    // stop at 0.
    if (od->kind != RP_GOB_LINE && next < 0) next = 0;
    if (od == column) {
      // The columns behind move by what this column really gained or lost, which can be less than
      // d when its width was limited.
      applied = next - now;
      if ((*wp)->expr) {
        // The width becomes the constant of the dragged size.
        (*wp)->expr = nullptr;
        (*wp)->needsEval = 0;
      }
    }
    rpSetObjectPixels(r, wp, next);
  }
  // Runs before ShiftColumns, since it compares positions with the range the column had before the
  // drag.
  MoveNestedReports(applied, x, x + width, i + 1);
  ShiftColumns(applied, i + 1, list->count);
  r->reportWidth += rpPixelsToUnitsX(r, applied);
  // A column whose height follows its text lays its rows out again; the
  // view keeps its first row.
  if (r->detail && r->detail->heightAutosize && (column->flags & RP_GOB_HEIGHT_AUTOSIZE)) {
    report->RunLayout(0, 1);
    RPDataTable* t = r->dataTable;
    // Where the first row's line begins, its group headers included.
    if (t && t->firstPageRow >= 0) r->view.scrollY = std::max(rpGetRowLayout(r, t->firstPageRow, nullptr), 0);
    // The visible rows follow from the scroll position, so scrollY has to be set first.
    rpUpdateVisibleRows(r);
  }
  // The report's width has changed, and with it the range that can be scrolled. The owner is told
  // after the scroll bars are right.
  report->UpdateScrollBars();
  report->NotifyOwner(kNotifyGridChanged);
  report->NotifyOwner(kNotifyGridResized);
  if (r->window) {
    usr::invalidate_rect(static_cast<kvp::HWND>(r->window), nullptr, true);
    usr::update_window(static_cast<kvp::HWND>(r->window));
  }
}

std::int32_t RPSpreadSheet::AlignHorizontalScroll(std::int32_t request, std::int32_t pane, std::int32_t delta) {
  RPInstance* r = Instance();
  RPObjectList* list = rpObjectList(r);
  // The result is a distance to scroll, negative to the left. delta is the plain step, returned
  // when no column edge suits the request. Requests 4 and 5 give 0.
  if (!list || list->count <= 0 || request < 0 || request > 7) return 0;
  const std::int32_t kept = r->evaluationRow;
  // The widths are measured for the first row in view, because an expression may give other widths
  // on other rows.
  r->evaluationRow = r->dataTable && r->dataTable->firstPageRow >= 0 ? r->dataTable->firstPageRow : 0;
  struct Col {
    std::int32_t index, x, right;
  };
  std::vector<Col> cols;
  for (std::int32_t i = 0; i < list->count; ++i) {
    const std::int32_t w = list->ElementWidth(i);
    // Collapsed columns are left out, as stopping at them would show no difference. index stays
    // the place in the full list.
    if (w > 0) cols.push_back({i, list->ElementLeft(i), list->ElementLeft(i) + w});
  }
  r->evaluationRow = kept;
  if (cols.empty()) return 0;
  const std::int32_t pos = pane ? r->scroll.hPosition2 : r->view.scrollX;
  const std::int32_t width = r->scroll.visibleWidth[pane ? 1 : 0];
  const std::int32_t step = std::max(r->scroll.hLine, 1);
  auto edge = [](const Col& c) { return c.x - 2; };
  // A column is brought to the left with its 2 pixels of gap. The first one goes to position 0, so
  // that the margin in front of it shows as well.
  auto to = [&](const Col& c) { return c.index == 0 ? -pos : edge(c) - pos; };
  switch (request) {
    case 0: {  // SB_LINELEFT
      if (pos == 0) return 0;
      const Col* target = &cols.front();
      // Finds the last column that starts left of the view. At position 200 with columns at 2, 102
      // and 202 that is the one at 102, and the distance is 100 - 200 = -100.
      for (const Col& c : cols)
        if (c.x < pos) target = &c;
      if (edge(*target) < pos - 2 * step) return delta;
      return to(*target);
    }
    case 1: {  // SB_LINERIGHT
      const Col* target = nullptr;
      for (const Col& c : cols)
        if (edge(c) > pos) {
          target = &c;
          break;
        }
      // No further column starts to the right, so what may be left is the rest of the last one. It
      // is scrolled into view by delta at most.
      if (!target) {
        const Col& last = cols.back();
        if (last.right <= pos + width) return 0;
        return std::min(delta, last.right + 2 - (pos + width));
      }
      // A column edge more than two steps away would be too big a jump for one line, so the plain
      // step is used.
      if (edge(*target) > pos + 2 * step) return delta;
      if (r->processing == 9 && target == &cols.front() && cols.size() >= 2) target = &cols[1];
      return to(*target);
    }
    case 2: {  // SB_PAGELEFT
      if (pos == 0) return 0;
      // The start of the page to the left, not below 0. The column that reaches across it decides
      // where to stop.
      const std::int32_t p = pos - width < 1 ? 0 : pos - width;
      const Col* c = nullptr;
      for (const Col& k : cols)
        if (k.right > p) {
          c = &k;
          break;
        }
      if (!c) return delta;
      // The column reaches back to the current position, so it fills the page and the plain
      // distance is used.
      if (c->right + 2 >= pos) return delta;
      if (edge(*c) == p) return to(*c);
      // A column cut by the page start is skipped for the next one. At position 500 and width 300
      // the page starts at 200; a column from 150 to 260 crosses it, and a next column at 262
      // gives 260 - 500 = -240.
      return c + 1 <= &cols.back() ? to(*(c + 1)) : delta;
    }
    case 3: {  // SB_PAGERIGHT
      const std::int32_t e = pos + width;
      const Col* c = nullptr;
      for (const Col& k : cols)
        if (edge(k) < e - 2) c = &k;
      if (!c) return delta;
      // The last column is already in full view, so there is nothing more to show.
      if (c == &cols.back() && c->right <= e) return 0;
      // A column cut off at the right moves to the left edge: at position 0 and width 300, one
      // from 250 to 350 gives 248. One in full view makes way for the next.
      if (edge(*c) > pos) return c->right <= e && c != &cols.back() ? to(*(c + 1)) : to(*c);
      // From here on the column began left of the view. If it goes on beyond the next page the
      // plain distance is used, otherwise its right end is brought into view.
      if (c->right + 2 >= e + width) return delta;
      if (c->right > e || c->right < e - 2) return c->right + 2 - e;
      return c != &cols.back() ? to(*(c + 1)) : delta;
    }
    case 6: return to(cols.front());  // SB_LEFT
    // Brings the end of the last column, with its gap of 2, to the right border of the view.
    case 7: return cols.back().right + 2 - (pos + width);  // SB_RIGHT
    default: return 0;
  }
}

RPGob* RPSpreadSheet::ColumnAt(std::int32_t row, std::int32_t x, std::int32_t y) {
  RPInstance* r = Instance();
  RPObjectList* list = rpObjectList(r);
  if (!list || row < 0 || row >= rpPrimaryRowCount(r)) return nullptr;
  // With this state flag set the hit area is 3 pixels smaller on each side.
  const std::int32_t shrink = (r->stateFlags & RP_STATE_SELECTED_MOUSE) ? 3 : 0;
  Rect rowRect{};
  if (!rpGetRowRect(r, &rowRect, row)) return nullptr;
  if (y < rowRect.top + shrink || y > rowRect.bottom - shrink) return nullptr;
  const std::int32_t split = rpSplitPosition(r);
  const std::int16_t pane = split && x > split ? 1 : 0;
  const std::int32_t kept = r->evaluationRow;
  // The columns are measured for the row under the mouse, and the former row is put back before
  // the result is judged.
  r->evaluationRow = row;
  RPGob* found = nullptr;
  for (std::int32_t i = 0; i < list->count && !found; ++i) {
    const std::int32_t left = ClientLeft(i, pane) + shrink, right = left - shrink + list->ElementWidth(i) - shrink;
    if ((right > left || i == 0) && x >= left && x < right) found = list->ObjectAt(i);
  }
  r->evaluationRow = kept;
  if (!found) return nullptr;
  RPDataTable* t = r->dataTable;
  const bool inTab = t && t->tabOrder && t->currentColumn >= 0 && t->currentColumn < t->tabObjectCount &&
                     rpInstanceServices().TabSequence(t->tabOrder[t->currentColumn]) != RP_TAB_NONE;
  if (inTab) return found;
  // Without a current column in the tab order just computed fields are reported as hit, not data
  // columns.
  return found->definition->kind == RP_GOB_COMPUTE ? found : nullptr;
}

namespace {
RPSpreadSheetPainter g_sheetPainter = nullptr;
KV_SEAM_REGISTER_ONE(g_spreadSheetPainterRegistration, "rpSetSpreadSheetPainter", "spreadSheetPainter", g_sheetPainter == nullptr,
                     KV_SEAM_STANDIN("none is installed"));
}  // namespace

RPSpreadSheetPainter rpSetSpreadSheetPainter(RPSpreadSheetPainter painter) {
  // Returns the painter that was set, so a caller can put it back. Null removes the painter.
  RPSpreadSheetPainter previous = g_sheetPainter;
  g_sheetPainter = painter;
  return previous;
}

std::int32_t RPSpreadSheet::Paint(RPPaintContext* context) {
  // -1 tells the caller that no painter is installed.
  return g_sheetPainter ? g_sheetPainter(report, context) : -1;
}

std::int32_t RPSpreadSheet::ColumnAt(std::int32_t x, std::int32_t y) {
  RPInstance* r = Instance();
  RPObjectList* list = rpObjectList(r);
  RPDataTable* t = r ? r->dataTable : nullptr;
  // The result counts columns from 1, so that 0 can mean none. It is also 0 when no row is in
  // view.
  if (!list || !t || t->firstPageRow < 0) return 0;
  for (std::int32_t row = t->firstPageRow; row <= t->lastPageRow && row < rpPrimaryRowCount(r); ++row) {
    Rect rect{};
    if (!rpGetRowRect(r, &rect, row) || y < rect.top || y >= rect.bottom) continue;
    RPGob* found = ColumnAt(row, x, y);
    for (std::int32_t i = 0; found && i < list->count; ++i)
      if (list->ObjectAt(i) == found) return i + 1;
    // The row at y has been found and further rows cannot contain y, so the search ends whether a
    // column was hit or not.
    return 0;
  }
  return 0;
}

std::int32_t RPSpreadSheet::GridRight(std::int16_t pane) {
  RPInstance* r = Instance();
  RPObjectList* list = rpObjectList(r);
  if (!list || list->count <= 0 || !IsActive()) return 0;
  const std::int32_t client = rpClientWidth(r);
  if (r->stateFlags & (RP_STATE_PRINTING | RP_STATE_PRINT_PREVIEW)) {
    // A sheet: the right end of the last column that starts on it.
    std::int32_t end = 0;
    for (std::int32_t i = 0; i < list->count; ++i) {
      const std::int32_t w = list->ElementWidth(i), x = rpToClientX(r, list->ElementLeft(i), pane);
      if (w <= 0) continue;
      // The columns run from left to right, so the first one that starts beyond the sheet ends the
      // search. One that starts on the sheet counts and is cut to the sheet below.
      if (x >= client) break;
      end = x + w;
    }
    return std::max(std::min(end, client), 0);
  }
  std::int32_t right = rpToClientX(r, 0, pane);
  for (std::int32_t i = 0; i < list->count; ++i) {
    const std::int32_t w = list->ElementWidth(i);
    if (w > 0) right = std::max(right, rpToClientX(r, list->ElementLeft(i), pane) + w);
  }
  // A client width of 0 means there is nothing to cut to, so the grid's own right end stands.
  if (client > 0) right = std::min(right, client);
  // A grid scrolled out completely to the left gives the client width.
  return right < 0 ? std::max(client, 0) : right;
}

std::int32_t RPSpreadSheet::CollectColumnsInRect(const Rect& rect, std::vector<RPGob*>* list, std::int32_t first,
                                                 std::int32_t last) {
  if (!list) return 0;
  // Columns are appended to what the caller's vector already holds, and the result counts just the
  // new ones.
  const std::size_t before = list->size();
  ColumnsInRect(rect, list, first, last);
  return static_cast<std::int32_t>(list->size() - before);
}

void RPSpreadSheet::ColumnsInRect(const Rect& rect, std::vector<RPGob*>* out, std::int32_t first, std::int32_t last) {
  RPInstance* r = Instance();
  RPObjectList* list = rpObjectList(r);
  if (!list || !out || first < 0 || last < 0) return;
  const std::int32_t kept = r->evaluationRow;
  for (std::int32_t i = 0; i < list->count; ++i) {
    RPGob* o = list->ObjectAt(i);
    if (!o || (list->ElementWidth(i) <= 0 && i > 0)) continue;
    // The rows may be given in either order. The inner loop stops at the first row whose cell
    // meets the rectangle, so one pass adds a column once at most.
    for (std::int32_t row = std::min(first, last); row <= std::max(first, last); ++row) {
      r->evaluationRow = row;
      Rect cell{};
      // Without a rectangle for the item the cell is made up of the row's height and the column's
      // left and width.
      if (!rpGetItemRect(r, &cell, row, o->definition, 0)) {
        Rect rowRect{};
        if (!rpGetRowRect(r, &rowRect, row)) continue;
        const std::int32_t left = ClientLeft(i, 0);
        cell = Rect{left, rowRect.top, left + list->ElementWidth(i), rowRect.bottom};
      }
      // The comparisons are strict, so a cell that merely touches the edge of the rectangle is not
      // taken.
      if (cell.left < rect.right && rect.left < cell.right && cell.top < rect.bottom && rect.top < cell.bottom) {
        out->push_back(o);
        break;
      }
    }
  }
  r->evaluationRow = kept;
}

std::int32_t RPSpreadSheet::LayoutNestedGrid(RPInstance* nested, std::int32_t x) {
  RPObjectList* list = rpObjectList(nested);
  if (!nested || !list) return 0;
  // The strips are as wide as the parent's window when there is a parent, since the nested grid is
  // shown within it.
  const std::int32_t w = rpClientWidth(nested->parentInstance ? nested->parentInstance : nested);
  // A zero width (a data store, a window of no size) lays out one strip.
  const std::int32_t strip = w > 0 ? x % w : x;
  (void)strip;
  std::int32_t running = 2, limit = w > 0 ? w : 0, widest = 0;
  for (std::int32_t i = 0; i < list->count; ++i) {
    const std::int32_t width = std::max(list->ElementWidth(i), 0);
    // A column that would cross the end of a strip goes to the next one. With w = 300 and widths
    // 100, 150 and 120 the columns start at 2, 104 and 302. Testing running > 2 leaves the very
    // first column in place even when it is wider than a strip.
    if (w > 0 && running + width > limit && running > 2) {
      running = limit + 2;
      limit += w;
    }
    std::vector<RPGob*> objects = list->elements[i].subList;
    if (std::find(objects.begin(), objects.end(), list->elements[i].object) == objects.end())
      objects.push_back(list->elements[i].object);
    for (RPGob* o : objects) {
      RPAttrValue** xp = rpObjectXPlace(o->definition);
      if (xp && *xp) rpSetObjectPixels(nested, xp, running);
      RPAttrValue** wp = rpObjectWidthPlace(o->definition);
      if (wp && *wp && o->definition->kind != RP_GOB_LINE) rpSetObjectPixels(nested, wp, width);
    }
    // The widest right end over all strips, in pixels. In the example above it is 302 + 120 = 422.
    widest = std::max(widest, running + width);
    running += width + 2;
  }
  nested->reportWidth = rpPixelsToUnitsX(nested, widest);
  return nested->reportWidth;
}
