// The control of an OLE object: made at its first painted occurrence, fed
// with the chosen rows, activated on a double click, destroyed when the
// report's rows change; the in-place state of the report and the exports
// through which the window layer drives it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/data/rpgroup.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/rplive.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/expr/rpattr.h"
#include "engine/styles/nested/rpnested.h"
#include "engine/styles/ole/rpolegob.h"
#include "engine/styles/ole/rpolelayer.h"
#include "platform/ole/oledata.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace usr = kvp::usr;
using kvp::HWND;
using kvp::gdi::Rect;

namespace {

HWND hwnd(void* w) { return static_cast<HWND>(w); }

// Only slot 0 is ever filled, by PrepareControl. The result is null before that and again after
// rpOleDestroyControls, and an entry can exist with a null control, so callers test both.
RPOleControlEntry* entry_of(const RPOleDef* d) {
  return d && d->controlCount > 0 && d->controls ? d->controls[0] : nullptr;
}

// The root instance of a nested instance; the instance itself otherwise.
RPInstance* root_of(RPInstance* r) {
  if (rpIsNestedInstance(r) && r->nestedLink && r->nestedLink->root) return r->nestedLink->root;
  return r;
}

// Whether range 0 keeps its control: not a nested report, or one nested
// directly in a composite report that is itself not nested.
bool keeps_control(RPInstance* r) {
  if (!rpIsNestedInstance(r)) return true;
  RPInstance* parent = r->nestedLink ? r->nestedLink->parent : nullptr;
  return parent && parent->processing == 5 && !rpIsNestedInstance(parent);
}

// The level of the group that starts at a row (0 the outermost), or -1
// when the row carries none.
std::int32_t group_level_at(const RPDataTable* t, RPRow* row) {
  RPRowSlot* slot = rpOwnRowSlot(t, row);
  const auto* b = slot ? static_cast<const RPGroupBreak*>(slot->groupBreak) : nullptr;
  return b && b->starting ? b->starting->level : -1;
}

// The rows [first, end) of the primary buffer that a painted occurrence
// hands over.
struct Span {
  std::int32_t first = 0;
  std::int32_t end = 0;
};

// Walks outwards from the current row to the nearest group starts of a level below the given one.
// With starts at rows 0 (level 0), 3 and 5 (level 1) and 8 (level 0), current row 4 gives {3, 5}
// for level 2 and {0, 8} for level 1. Level 0 matches no start, so the span is the whole buffer.
Span group_span(const RPDataTable* t, const RPDataBuffer* b, std::int32_t current, std::int32_t level) {
  const std::int32_t count = b->rowCount;
  if (count <= 0) return {};
  current = std::clamp(current, 0, count - 1);
  auto stops = [&](std::int32_t i) {
    const std::int32_t l = group_level_at(t, b->rows[i]);
    return l >= 0 && l <= level - 1;
  };
  std::int32_t first = current;
  while (first > 0 && !stops(first)) --first;
  // Starting one past the current row keeps that row in the span even when it opens a group
  // itself.
  std::int32_t end = current + 1;
  while (end < count && !stops(end)) ++end;
  return {first, end};
}

}  // namespace

// Allocates the state from the instance's storage on first use and zeroes it, so nothing counts as
// active. Readers elsewhere use r->oleState directly and treat null as nothing active, which
// avoids creating a state just by asking.
RPOleState* rpOleStateOf(RPInstance* r) {
  if (!r) return nullptr;
  if (!r->oleState) {
    auto* s = static_cast<RPOleState*>(kvstg_alc(r->storage, sizeof(RPOleState), r->pool));
    if (!s) return nullptr;
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    r->oleState = s;
  }
  return r->oleState;
}

void* rpOleReportWindow(RPInstance* r) {
  RPInstance* root = root_of(r);
  return root ? root->window : nullptr;
}

void* rpOleFrameWindow(RPInstance* r) {
  HWND w = hwnd(rpOleReportWindow(r));
  if (!w) return nullptr;
  const RPOleState* s = r->oleState;
  if (s && s->frameMode) return usr::get_ancestor(w, kvp::GA_ROOT);
  return usr::get_parent(w);
}

// With now zero nothing is freed: the mark makes the next PrepareControl choose all rows again for
// range 0 and feed them to the control that still exists. With now set, control, entry and array
// go at once.
void rpOleDestroyControls(RPInstance* r, RPOleDef* d, std::int32_t now) {
  if (!d) return;
  if (!now) {
    d->oleFlags |= RP_OLE_REBUILD;
    return;
  }
  // The entries are freed from an instance's storage, so a missing instance is replaced by the
  // definition's owner.
  if (!r) r = d->owner;
  RPOleLayer& layer = rpOleLayer();
  for (std::int32_t i = 0; d->controls && i < d->controlCount; ++i) {
    RPOleControlEntry* e = d->controls[i];
    if (!e) continue;
    if (e->control) {
      // An active object that goes leaves no active state behind.
      for (RPInstance* holder : {r, root_of(r)}) {
        RPOleState* s = holder ? holder->oleState : nullptr;
        // The state may sit on the nested instance or on its root, so both are checked. When they
        // are the same instance the second pass finds the pointer already cleared.
        if (s && s->activeControl == e->control) {
          s->activeObject = nullptr;
          s->activeControl = nullptr;
          holder->oleFlags &= ~RP_OLE_INPLACE_ACTIVE;
        }
      }
      // The flag is up only during the layer's call, so code reached from inside the destruction
      // can recognise it.
      d->oleFlags |= RP_OLE_DESTROYING;
      layer.Destroy(e->control);
      d->oleFlags &= ~RP_OLE_DESTROYING;
    }
    if (r) kvstg_fee(r->storage, e);
  }
  if (d->controls && r) kvstg_fee(r->storage, d->controls);
  // The definition outlives its controls, so the array must read as absent for PrepareControl to
  // allocate a new one.
  d->controls = nullptr;
  d->controlCount = 0;
}

void RPOleGob::DestroyControls(RPRowpane* report, std::int32_t now) {
  rpOleDestroyControls(report ? report->instance : nullptr, Def(), now);
}

void RPOleGob::SaveToFile(RPRowpane*, std::int32_t) {}

void* RPOleGob::CreateControl(RPInstance* r, ob_this* session) {
  RPOleDef* d = Def();
  if (!d || !r) return nullptr;
  KVROI_ControlCreateInfo block{};
  auto copy = [](char16_t* to, const char16_t* from) {
    // Copies at most 127 characters and then the terminator, so a target needs room for 128. A
    // null source gives an empty string.
    std::size_t n = 0;
    for (; from && from[n] && n < 127; ++n) to[n] = from[n];
    to[n] = 0;
  };
  copy(block.displayName, d->clientName);
  copy(block.containerAppName, r->messageTitle && r->messageTitle[0] ? r->messageTitle : u"Rowpane");
  block.session = session;
  // The state is secured before the control is made, so a failed allocation leaves no control
  // behind to destroy.
  if (!rpOleStateOf(r)) return nullptr;
  RPOleLayer& layer = rpOleLayer();
  void* control = nullptr;
  layer.Create(&block, &control);
  if (!control) return nullptr;
  // The site's first reference is the control's; the control's release
  // destroys it.
  layer.SetClientSite(control, new KVROIControlSite_RPG(d, r));
  layer.SetDisplayType(control, d->displayType);
  layer.SetContentsAllowed(control, d->contentsAllowed);
  layer.SetLinkUpdateOptions(control, d->linkUpdateOptions);
  return control;
}

// Chooses the rows by range, then makes or reuses the control and feeds it. Range 0 means all rows
// with a kept control, -1 the rows of the page, -2 the painted row, and a positive value the group
// around that row. An object without a target gets no rows.
void* RPOleGob::PrepareControl(RPInstance* r, std::int32_t row, const Rect& rect) {
  RPOleDef* d = Def();
  if (!d || d->kind != RP_GOB_OLE || !r || !r->dataTable) return nullptr;
  RPDataTable* t = r->dataTable;
  RPDataBuffer* b = t->primaryBuffer;
  const std::int32_t savedRow = t->currentRow;
  const std::int32_t rows = b ? b->rowCount : 0;
  auto store_rect = [&](RPOleControlEntry* e) {
    e->rect[0] = rect.left;
    e->rect[1] = rect.top;
    e->rect[2] = rect.right;
    e->rect[3] = rect.bottom;
  };
  const bool rebuild = (d->oleFlags & RP_OLE_REBUILD) != 0;
  const bool hasTarget = d->target != nullptr;
  Span span;
  bool chosen = false;
  std::int32_t range = d->range;
  // The value -3 reaches the group branch below, where it becomes level 0 and so spans the whole
  // buffer.
  if (hasTarget && range == 0 && !keeps_control(r)) range = -3;  // all rows at every paint
  if (hasTarget && range == 0) {
    // For range 0 a control is made or refilled only while the rebuild mark is set. Other paints
    // just record the new rectangle, or show nothing when no control exists.
    if (!rebuild) {
      if (RPOleControlEntry* e = entry_of(d); e && e->control) {
        store_rect(e);
        return e->control;
      }
      return nullptr;
    }
    span = {0, rows};
    chosen = true;
  } else if (hasTarget && range == -1) {
    // lastPageRow is inclusive, hence the + 1. Page rows 10 to 19 in a buffer of 15 rows give {10,
    // 15}; a negative firstPageRow leaves the span empty.
    if (t->firstPageRow >= 0) span = {t->firstPageRow, std::min(t->lastPageRow + 1, rows)};
    chosen = true;
  } else if (hasTarget && range == -2) {
    if (row >= 0 && row < rows) span = {row, row + 1};
    chosen = true;
  } else if (hasTarget) {
    // A negative row falls back to the table's current row, and group_span clamps whatever is
    // still out of range.
    if (b) span = group_span(t, b, row >= 0 ? row : savedRow, range > 0 ? range : 0);
    chosen = true;
  } else if (RPOleControlEntry* e = entry_of(d); e && e->control) {
    store_rect(e);
    return e->control;
  }
  (void)chosen;
  d->oleFlags &= ~RP_OLE_REBUILD;
  // The page branch can end before it starts: first row 10 with only 5 rows gives {10, 5}, and -5
  // becomes 0 here.
  const std::int32_t count = std::max(0, span.end - span.first);
  if (count == 0 || !hasTarget) {
    t->currentRow = savedRow;
    if (RPOleControlEntry* e = entry_of(d); e && e->control) {
      if (!hasTarget) {
        store_rect(e);
        return e->control;
      }
      // A control left from an earlier paint would still show the old rows, so it goes when there
      // are none to show.
      rpOleDestroyControls(r, d, 1);
      return nullptr;
    }
  }
  if (!d->controls) {
    d->controls = static_cast<RPOleControlEntry**>(kvstg_alc(r->storage, sizeof(RPOleControlEntry*), r->pool));
    if (!d->controls) return nullptr;
    d->controls[0] = nullptr;
  }
  if (!d->controls[0]) {
    auto* e = static_cast<RPOleControlEntry*>(kvstg_alc(r->storage, sizeof(RPOleControlEntry), r->pool));
    if (!e) return nullptr;
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    d->controls[0] = e;
  }
  RPOleControlEntry* e = d->controls[0];
  d->controlCount = 1;
  store_rect(e);
  // The entry and its rectangle already exist at this point although no control does, which is why
  // callers must test e->control as well.
  if (!d->objectData) return nullptr;
  if (!e->control) {
    e->control = CreateControl(r, r->session);
    if (!e->control) return nullptr;
    // The stored object is loaded only into a new control. A reused one keeps its contents and
    // just receives the rows again.
    rpOleLayer().SetBinary(e->control, d->objectData);
  }
  // rpOleReset and rpOleObjectAtPoint do nothing until this flag is set.
  r->oleFlags |= RP_OLE_HAS_CONTROLS;
  if (hasTarget && count > 0 && b) {
    // During the transfer the buffer is narrowed to the chosen rows: span {20, 30} makes row 20
    // index 0 of 10. The pointers are copied, so reordering them leaves the report's own array as
    // it was. No return may be added before rows and rowCount are put back, because chosenRows
    // dies with this block.
    std::vector<RPRow*> chosenRows(b->rows + span.first, b->rows + span.first + count);
    RPRow** own = b->rows;
    const std::int32_t ownCount = b->rowCount;
    b->rows = chosenRows.data();
    b->rowCount = count;
    kvp::IUnknown* object = nullptr;
    kvp::IDataObject* data = nullptr;
    if (rpOleLayer().GetIUnknown(e->control, &object) == 0 && object) {
      void* face = nullptr;
      if (kvp::SUCCEEDED(object->QueryInterface(kvp::IID_IDataObject, &face))) data = static_cast<kvp::IDataObject*>(face);
      // The reference obtained from QueryInterface keeps the data object alive after this release.
      object->Release();
    }
    if (data) TransferData(r, e->control, count, data);
    b->rows = own;
    b->rowCount = ownCount;
    t->currentRow = savedRow;
  }
  return e->control;
}

std::int32_t RPOleGob::PaintOle(RPRowpane* report, kvp::HDC dc, const Rect* rect) {
  RPOleDef* d = Def();
  RPInstance* r = report ? report->instance : nullptr;
  if (!d || !r || !rect) return 0;
  d->oleFlags |= RP_OLE_PAINTING;
  void* control = PrepareControl(r, r->evaluationRow, *rect);
  if (control) {
    const KVROI_DrawInfo draw{dc, *rect};
    rpOleLayer().Show(control, &draw);
    // With any other range the next occurrence may need different rows, so the control serves this
    // one paint. Afterwards entry_of gives null, and neither a hit test nor Activate finds the
    // object.
    if (d->range != 0 && d->target) rpOleDestroyControls(r, d, 1);
  }
  d->oleFlags &= ~RP_OLE_PAINTING;
  return control ? 1 : 0;
}

// Looks the control up and, if asked to create it, drives the report's paint path with a null
// device context and an empty rectangle. The result is still null when that leaves no control
// behind.
void* rpOleLiveControl(RPInstance* r, RPObjectDef* object, bool create) {
  auto* d = object && object->kind == RP_GOB_OLE ? static_cast<RPOleDef*>(object) : nullptr;
  if (!d || !r) return nullptr;
  RPOleControlEntry* e = entry_of(d);
  if ((!e || !e->control) && create && r->report) {
    if (RPGob* g = r->report->FindGob(d)) {
      const Rect empty{};
      // Without this mark PrepareControl would return null for range 0 instead of making the
      // control.
      d->oleFlags |= RP_OLE_REBUILD;
      r->report->PaintOleObject(g, nullptr, &empty);
      d->oleFlags &= ~RP_OLE_REBUILD;
    }
    e = entry_of(d);
  }
  return e ? e->control : nullptr;
}

std::int32_t RPOleGob::Activate(RPInstance* r) {
  RPOleDef* d = Def();
  if (!d || !r) return 0;
  RPCursor wait;
  RPOleControlEntry* e = entry_of(d);
  if (!e || !e->control) return 0;
  KVROI_ActivateInfo block{};
  if (RPRowpane* report = r->report) report->NotifyOwner(RP_OLE_NOTIFY_FRAME_MODE);
  return rpOleActivateControl(r, e->control, e->rect, &block);
}

// Returns 1 only when the layer reports status 0. The rectangle is in client pixels of the report
// window, as PrepareControl stored it.
std::int32_t rpOleActivateControl(RPInstance* r, void* control, const std::int32_t rect[4], KVROI_ActivateInfo* block) {
  HWND window = hwnd(rpOleReportWindow(r));
  HWND parent = window ? usr::get_parent(window) : nullptr;
  block->parent = parent;
  // Client pixels of the report window to client pixels of its parent,
  // handed over in tenths of a millimetre with y upwards.
  kvp::gdi::Point corners[2] = {{rect[0], rect[1]}, {rect[2], rect[3]}};
  for (kvp::gdi::Point& p : corners) {
    if (window) usr::client_to_screen(window, &p);
    if (parent) usr::screen_to_client(parent, &p);
  }
  // At 96 dpi a corner at x 96, y 48 becomes 254, -127. Multiplying before dividing keeps the
  // precision that whole inches would lose, and a resolution that is not positive counts as 96.
  const std::int32_t dx = r->dpiX > 0 ? r->dpiX : 96, dy = r->dpiY > 0 ? r->dpiY : 96;
  block->position = Rect{corners[0].x * 254 / dx, -corners[0].y * 254 / dy, corners[1].x * 254 / dx,
                         -corners[1].y * 254 / dy};
  const std::uint32_t status = rpOleLayer().Activate(control, block);
  if (status != 0) return 0;
  if (window) {
    usr::invalidate_rect(window, nullptr, true);
    usr::update_window(window);
  }
  return 1;
}

// ---------------------------------------------------------------- exports

namespace {

// The exports receive raw handles, so the window must still exist before its instance is looked
// up. They all treat a null result as nothing to do.
RPInstance* instance_of(void* window) {
  HWND w = hwnd(window);
  return w && usr::is_window(w) ? rpInstanceOfWindow(w) : nullptr;
}

struct ResetWalk {
  RPInstance* instance;
  std::int32_t destroy;
};

// Returning 0 lets the walk go on to the next object; a nonzero result would end it, as
// match_at_point uses.
std::int32_t reset_one(RPGob* object, void* context) {
  auto* walk = static_cast<ResetWalk*>(context);
  if (object && object->definition && object->definition->kind == RP_GOB_OLE)
    rpOleDestroyControls(walk->instance, static_cast<RPOleDef*>(object->definition), walk->destroy);
  return 0;
}

}  // namespace

// Compares by the groupBy expressions in order, and the first difference decides. The arguments
// are the row pointers themselves, not addresses of array slots as qsort passes them. A missing
// context or expression list makes all rows equal.
KVPANE_EXTERN_C std::int32_t rpOleSortCmp(void* context, void* row1, void* row2) {
  const auto* c = static_cast<const RPOleSortContext*>(context);
  RPInstance* r = c ? c->instance : nullptr;
  const RPOleDef* d = c ? c->definition : nullptr;
  if (!r || !r->dataTable || !d || !d->groupBy || d->groupBy->kind != RP_KIND_EXPRLIST) return 0;
  const auto* list = reinterpret_cast<const RPExprListValue*>(d->groupBy);
  const RPExprCompareContext compare{r, r->dataTable};
  for (std::uint16_t i = 0; i < list->count; ++i) {
    bool nullSeen = false;
    const std::int32_t result = rpExprCompareRowPtrs(&compare, list->items[i], static_cast<RPRow*>(row1),
                                                     static_cast<RPRow*>(row2), &nullSeen, 0);
    if (result) return result;
  }
  return 0;
}

KVPANE_EXTERN_C RPOleState* rpOleGetControlInfo(void* window) {
  RPInstance* r = instance_of(window);
  return r ? r->oleState : nullptr;
}

KVPANE_EXTERN_C void rpOleReset(void* window, std::int32_t destroy) {
  RPInstance* r = instance_of(window);
  if (!r || !r->report || !(r->oleFlags & RP_OLE_HAS_CONTROLS)) return;
  ResetWalk walk{r, destroy};
  r->report->ForEachObjectOfKind(&walk, reset_one, RP_GOB_OLE);
  // A deferred reset leaves the controls alive, so the flag may fall only when they were really
  // destroyed.
  if (destroy) r->oleFlags &= ~RP_OLE_HAS_CONTROLS;
}

KVPANE_EXTERN_C void rpOleIPactivate(void* window, std::int32_t activated) {
  RPInstance* r = instance_of(window);
  RPOleState* s = r ? r->oleState : nullptr;
  if (!s || !s->activeObject || !s->activeControl) return;
  rpOleLayer().InPlaceWindowActivated(s->activeControl, 0, activated);
}

// Returns 0 when nothing is active or the object refuses, and 1 when it was deactivated, has no
// control, or failed in some other way.
KVPANE_EXTERN_C std::int32_t rpOleDeactivate(void* window, std::int32_t noRetry, void* windowToClose) {
  RPInstance* r = instance_of(window);
  RPOleState* s = r ? r->oleState : nullptr;
  if (!s || !s->activeObject) return 0;
  if (!s->activeControl) return 1;
  const std::uint32_t status = rpOleLayer().InPlaceDeactivate(s->activeControl);
  if (status == 0) {
    if (HWND frame = hwnd(rpOleFrameWindow(r))) {
      usr::set_focus(frame);
      usr::invalidate_rect(frame, nullptr, false);
    }
    // Drops a pending rebuild, so the next paint of a range 0 object shows the control as it was
    // left instead of feeding it the rows again. This must come before activeObject is cleared.
    s->activeObject->oleFlags &= ~RP_OLE_REBUILD;
    s->activeObject = nullptr;
    s->activeControl = nullptr;
    r->oleFlags &= ~RP_OLE_INPLACE_ACTIVE;
    return 1;
  }
  // The upper half of the status carries the code: 0x00050001 would give 5.
  if (static_cast<std::int16_t>(status >> 16) == RP_OLE_REFUSED_DEACTIVATION) {
    // The retry is posted, not sent, so this call returns before it is handled. A nonzero noRetry
    // stops a refusal from queueing another attempt.
    if (!noRetry)
      usr::post_message(hwnd(window), RP_MSG_OLE_DEACTIVATE_RETRY, reinterpret_cast<kvp::WPARAM>(window),
                        reinterpret_cast<kvp::LPARAM>(windowToClose));
    return 0;
  }
  return 1;
}

// Hands the layer the client area of the report window's parent, the window whose coordinates
// rpOleActivateControl also uses.
KVPANE_EXTERN_C void rpOleIPResize(void* window) {
  RPInstance* r = instance_of(window);
  RPOleState* s = r ? r->oleState : nullptr;
  if (!s || !s->activeObject || !s->activeControl) return;
  HWND report = hwnd(rpOleReportWindow(r));
  HWND parent = report ? usr::get_parent(report) : nullptr;
  Rect client{};
  if (!parent || !usr::get_client_rect(parent, &client)) return;
  rpOleLayer().InPlaceResizeBorder(s->activeControl, s->frameMode, &client);
}

// ---------------------------------------------------------------- mouse

namespace {

// Right and bottom edges are excluded: with left 10 and right 20, x 10 hits and x 20 does not.
// Adjacent objects therefore never both match, and an empty rectangle matches nothing.
bool contains(const RPOleControlEntry* e, std::int32_t x, std::int32_t y) {
  return e && x >= e->rect[0] && x < e->rect[2] && y >= e->rect[1] && y < e->rect[3];
}

struct PointSearch {
  std::int32_t x, y;
  RPInstance* instance;
};

std::int32_t match_at_point(RPGob* object, void* context) {
  const auto* s = static_cast<const PointSearch*>(context);
  const auto* d = object && object->definition && object->definition->kind == RP_GOB_OLE
                      ? static_cast<const RPOleDef*>(object->definition)
                      : nullptr;
  if (!d || d->activation != 1) return 0;
  RPInstance* r = s->instance;
  // Only objects in the detail band or in one of the chained header bands can be hit.
  const bool band = d->band == r->detail || [&] {
    for (RPBandDef* b = r->header; b; b = b->next)
      if (d->band == b) return true;
    return false;
  }();
  return band && contains(entry_of(d), s->x, s->y) ? 1 : 0;
}

}  // namespace

// Gives the object at which match_at_point stopped the walk. The test uses the rectangle of the
// last paint, since an entry holds just one.
RPGob* rpOleObjectAtPoint(RPInstance* r, std::int32_t x, std::int32_t y) {
  if (!r || !r->report || !(r->oleFlags & RP_OLE_HAS_CONTROLS)) return nullptr;
  PointSearch search{x, y, r};
  return r->report->ForEachObjectOfKind(&search, match_at_point, RP_GOB_OLE);
}

std::int32_t rpOleActivateObject(RPInstance* r, RPGob* object) {
  auto* ole = dynamic_cast<RPOleGob*>(object);
  // An object of another class makes the cast null and yields 0, like an object without a live
  // control.
  return ole && r ? ole->Activate(r) : 0;
}

void rpOleButtonDown(RPInstance* r, std::int32_t x, std::int32_t y) {
  RPOleState* s = r ? r->oleState : nullptr;
  if (!s || !s->activeObject || !(r->oleFlags & RP_OLE_INPLACE_ACTIVE)) return;
  // A click inside the active object changes nothing. One outside deactivates it, and the 0 allows
  // a posted retry if the object refuses.
  if (!contains(entry_of(s->activeObject), x, y)) rpOleDeactivate(r->window, 0, nullptr);
}
