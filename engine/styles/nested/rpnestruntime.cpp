// The nested-report run time as the rest of the engine reaches it: the
// definition's run time (child definitions proved, heights, instances of a
// master row), the page layout's nested services and the geometry's list
// of nested reports, all over the shared instances of rpnested.h.
#include <cstring>

#include "base/memory/kvstg.h"
#include "engine/binary/rpbin.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/storage/rpreportfile.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/util/rpgeometry.h"
#include "engine/expr/util/rplayout.h"
#include "engine/expr/util/rpslide.h"
#include "engine/instance/rpinstance.h"
#include "engine/styles/nested/rpnested.h"

namespace {

// Sequences count from one and entry indexes from zero, so sequence 5 gives 4. A null definition
// or a sequence of 0 also gives 0, the same index as the first nested report.
std::int16_t index_of(const RPReportDef* o) { return static_cast<std::int16_t>(o && o->sequence ? o->sequence - 1 : 0); }

// The kind is tested before the cast, so a gob of another kind, one without a definition and a
// null gob all come out as null. The callers below rely on that null instead of testing the kind
// themselves.
RPReportDef* report_def(RPGob* object) {
  RPObjectDef* d = object ? object->definition : nullptr;
  return d && d->kind == RP_GOB_REPORT ? static_cast<RPReportDef*>(d) : nullptr;
}
RPReportDef* report_def(RPObjectDef* d) { return d && d->kind == RP_GOB_REPORT ? static_cast<RPReportDef*>(d) : nullptr; }

// The nested instance of the row without holding it: acquired and let go.
RPInstance* peek(RPInstance* parent, RPReportDef* o, std::int32_t row) {
  // The use taken here is given back on the next line, so the pointer returned holds nothing. It
  // suits a call made at once, such as a height measurement; code that keeps the instance goes
  // through Acquire and Release.
  RPInstance* n = NestedReportAcquire(parent, index_of(o), row, o ? o->band : nullptr, o);
  if (n) NestedReportRelease(n);
  return n;
}

// Every instance of the root's entries whose parent is the instance.
std::int32_t children_of(RPInstance* r, NestedReportEntry** out, std::int32_t capacity) {
  // The root's link lists entries of more than one level, which is why each entry's own parent is
  // compared. Matches are counted even beyond the capacity: a call with a null array and 0 gives
  // the size, and a second call fills an array of that size.
  NestedLink* rootLink = NestedReportLink(NestedReportRoot(r));
  std::int32_t n = 0;
  for (std::int32_t i = 0; rootLink && i < rootLink->entryCount; ++i) {
    NestedReportEntry* e = rootLink->entries[i];
    NestedLink* l = e && e->instance ? NestedReportLink(e->instance) : nullptr;
    if (!l || l->parent != r) continue;
    if (out && n < capacity) out[n] = e;
    ++n;
  }
  return n;
}

class NestedRuntime final : public RPNestedRuntime {
 public:
  bool ChildExists(RPInstance* r, const char16_t* name) override {
    if (!r || !name || !name[0]) return false;
    // Loading is the proof. The definition is freed again at once, so a true answer leaves nothing
    // for the caller to release.
    RPInstance* child = NestedReportLoadDefinition(NestedReportRoot(r), r, name);
    if (!child) return false;
    NestedReportFreeDefinition(child);
    return true;
  }
  void Forget(RPRowpane* report, RPReportDef* d) override {
    if (report && report->instance) NestedReportForgetObject(report->instance, d);
  }
  std::int32_t ChildHeight(RPInstance* r, RPReportDef* d, std::int32_t row) override {
    if (!r || !d) return 0;
    // The height kept by the slide layout is dropped before measuring, or a later query could
    // still be answered with the figure from before.
    rpSlideDropHeight(d);
    return RPNestedReport::ComputeHeight(r, peek(r, d, row), d, row, nullptr);
  }
  RPInstance* Acquire(RPRowpane* report, RPReportDef* d, std::int32_t row, bool retrieve, bool* kept) override {
    // Set before the first return, so the caller's flag is defined on the failing paths too.
    if (kept) *kept = false;
    RPInstance* r = report ? report->instance : nullptr;
    if (!r || !d) return nullptr;
    RPInstance* n = NestedReportAcquire(r, index_of(d), row, d->band, d);
    // The first try finds an instance that is already there. Only when it fails is the row
    // retrieved, and the instance is then asked for again; the result can still be null. An
    // instance returned from here is held until Release is called with the same row.
    if (!n && NestedReportRetrieve(r, d, row, retrieve, nullptr)) n = NestedReportAcquire(r, index_of(d), row, d->band, d);
    return n;
  }
  void Release(RPRowpane* report, RPReportDef* d, std::int32_t row, RPInstance* nested) override {
    (void)report; (void)d;
    NestedReportRelease(nested, row);
  }
  std::int32_t ChildExtent(RPInstance* r, RPReportDef* d, std::int32_t row) override {
    // Reads the height the row's state already has and measures nothing; a row without a state
    // answers 0.
    NestedRowState* s = NestedReportGetRowItem(r, index_of(d), row, d ? d->band : nullptr);
    return s ? s->layoutHeight : 0;
  }
};

class NestedServices final : public RPNestedServices {
 public:
  RPNestedLink* LinkOf(RPInstance* r) override {
    if (!r) return nullptr;
    // A report that has no link and is not marked as nested gets null here, before
    // NestedReportMakeLink could give it one. The pointer returned points into the link itself and
    // is good only as long as the link is.
    if (!r->nestedLink && !(r->optionFlags & RP_OPTION_NESTED)) return nullptr;
    NestedLink* link = NestedReportMakeLink(r);
    return link ? &link->layout : nullptr;
  }
  RPInstance* Resolve(RPInstance* parent, RPGob* object, std::int32_t row, RPBand* band) override {
    (void)band;
    return peek(parent, report_def(object), row);
  }
  RPInstance* Find(RPInstance* parent, RPGob* object, std::int32_t row, RPBand* band) override {
    (void)band;
    RPReportDef* o = report_def(object);
    // Unlike Resolve, this takes no use of the instance and gives none back.
    return NestedReportFind(parent, index_of(o), row, o ? o->band : nullptr);
  }
  bool Retrieve(RPInstance* parent, RPGob* object, std::int32_t row, kvp::HDC dc) override {
    return NestedReportRetrieve(parent, report_def(object), row, true, dc);
  }
  std::int32_t ComputeHeight(RPInstance* child, RPGob* object, std::int32_t row) override {
    NestedLink* link = NestedReportLink(child);
    // Without a parent there is no master row to measure against. The -1 tells this apart from a
    // real height of 0.
    if (!link || !link->parent) return -1;
    rpSlideDropHeight(report_def(object));
    return RPNestedReport::ComputeHeight(link->parent, child, report_def(object), row, link->layout.dc, object);
  }
  bool PlacedAfterAnother(RPInstance* root, RPInstance* child, RPGob* holder) override {
    (void)root; (void)holder;
    return NestedReportHasSiblingAbove(child);
  }
  std::int32_t FrameX(RPInstance* child) override {
    NestedLink* link = NestedReportLink(child);
    return link ? link->left : 0;
  }
  bool Paint(RPInstance* master, RPGob* object, std::int32_t row, RPPaintContext* context, const kvp::gdi::Rect& rect,
             kvp::gdi::Rect* frame) override {
    RPNestedReportPainter painter;
    return painter.Paint(master, object, row, context, rect, frame) != 0;
  }
  bool Placed(RPInstance* master, RPGob* object, std::int32_t row, const kvp::gdi::Rect& rect,
              const PlacedUse& use) override {
    RPNestedReportPainter painter;
    kvp::gdi::Rect area{};
    // The painter and the area are locals, so the callback runs while both still exist and must
    // not keep references to them. It is not called at all when the placing fails.
    if (!painter.Place(master, object, row, rect, &area)) return false;
    use(painter.held(), area);
    return true;
  }
};

class NestedReports final : public RPNestedReports {
 public:
  std::int32_t Count(RPInstance* r) override { return children_of(r, nullptr, 0); }
  bool Entry(RPInstance* r, std::int32_t index, RPNestedReportEntry* out) override {
    if (index < 0 || !out) return false;
    // The children are counted first and collected in a second pass, with the index checked in
    // between: with three children, 0 to 2 are accepted. The order is that of the root's entries,
    // so an index means the same child only while those entries stay unchanged.
    const std::int32_t n = children_of(r, nullptr, 0);
    if (index >= n) return false;
    NestedReportEntry** all = new NestedReportEntry*[n];
    children_of(r, all, n);
    NestedReportEntry* e = all[index];
    delete[] all;
    *out = RPNestedReportEntry{e, e->instance, e->object, 0};
    return true;
  }
  bool ChildHasRows(RPInstance* r, RPObjectDef* object, std::int32_t row) override {
    RPReportDef* d = report_def(object);
    // An object that is not a nested report counts as having rows.
    if (!r || !d) return true;
    NestedRowState* s = NestedReportGetRowItem(r, index_of(d), row, d->band);
    // A row not yet retrieved is retrieved now, and its state is looked up again because the first
    // lookup may have found none.
    if (!s || !s->instance) {
      NestedReportRetrieve(r, d, row, true, nullptr);
      s = NestedReportGetRowItem(r, index_of(d), row, d->band);
    }
    return s && s->instance && s->primary.count > 0;
  }
  std::int32_t ChildHeight(RPInstance* r, RPObjectDef* object, std::int32_t row, std::int32_t designed) override {
    RPReportDef* d = report_def(object);
    if (!r || !d) return designed;
    // A row with rows that the layout has measured keeps its height.
    if (std::int32_t cached = 0; rpSlideCachedHeight(d, row, &cached)) return cached;
    // A row marked to be laid out again is measured afresh.
    if (const NestedRowState* s = NestedReportGetRowItem(r, index_of(d), row, d->band);
        s && s->layoutHeight > 0 && !(s->status & NESTED_STATE_RELAYOUT))
      return s->layoutHeight;
    // Reached only when neither the slide layout nor the row's state has a usable height. A
    // negative result falls back to the designed height, while 0 is kept: with 200 designed, -1
    // gives 200 and 0 gives 0.
    const std::int32_t height = RPNestedReport::ComputeHeight(r, peek(r, d, row), d, row, nullptr);
    return height < 0 ? designed : height;
  }
  // The row's nested report is laid out again: its kept height goes.
  bool MarkRow(RPInstance* r, RPObjectDef* object, std::int32_t row) override {
    RPReportDef* d = report_def(object);
    NestedRowState* s = d ? NestedReportGetRowItem(r, index_of(d), row, d->band) : nullptr;
    if (!s || !s->instance) return false;
    // Both steps are needed. ChildHeight asks the slide layout's kept height before it looks at
    // this flag, so the flag alone would not bring a new measurement.
    s->status |= NESTED_STATE_RELAYOUT;
    rpSlideDropHeight(d);
    return true;
  }
  std::int32_t ChildRightEdge(RPInstance* r, RPObjectDef* object, std::int32_t row) override {
    RPReportDef* d = report_def(object);
    NestedRowState* s = d ? NestedReportGetRowItem(r, index_of(d), row, d->band) : nullptr;
    return s ? s->left : 0;
  }
};

// The nested reports of a master row as a save writes them: each state's
// rows (the instance's buffer while the row holds it), under the names the
// instance keeps for it.
std::int32_t saved_row_reports(RPInstance* r, std::int32_t buffer, std::int32_t row,
                               RPReportStoreServices::Nested* out, std::int32_t max) {
  if (!r || buffer != RP_BUFFER_PRIMARY || !out || max <= 0) return 0;
  NestedRowState* states[16];
  // The count asked for never exceeds the local array: a max of 40 asks for 16, a max of 5 for 5.
  const std::int32_t found = NestedReportRowStates(r, row, states, max < 16 ? max : 16);
  const char16_t* path = nullptr;
  if (NestedLink* own = rpIsNestedInstance(r) ? NestedReportLink(r) : nullptr) {
    // The path is built anew on each call and the previous string freed, so a path handed out by
    // an earlier call must not be used after this one. A report that is not nested leaves the path
    // null.
    if (own->savedPath) kvstg_fee(r->storage, own->savedPath);
    own->savedPath = NestedReportQualifiedRowPath(r, r->storage, r->pool);
    path = own->savedPath;
  }
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < found; ++i) {
    NestedRowState* s = states[i];
    RPInstance* nested = s->instance;
    // States that cannot be written are passed over, so the count returned can be smaller than the
    // number found.
    if (!nested || !rpLiveContains(nested) || !nested->dataTable || !s->reportObject) continue;
    NestedLink* link = NestedReportLink(nested);
    if (!link) continue;
    // Unlike the path, the name is built once and then kept, in the nested instance's own storage.
    if (!link->savedName) link->savedName = NestedReportQualifiedRowName(nested, nested->storage, nested->pool);
    RPDataBuffer* b = nested->dataTable->primaryBuffer;
    // One instance can serve several master rows, and its buffer holds the rows of just one. With
    // the instance in use for row 3, row 3 is written from the buffer and row 4 from the rows put
    // by in its state.
    const bool attached = link->useCount && link->masterRow == row && b;
    out[n++] = RPReportStoreServices::Nested{s->reportObject->sequence, nested, link->savedName, path, true,
                                             attached ? b->rows : s->primary.rows,
                                             attached ? b->rowCount : s->primary.count};
  }
  return n;
}

// These three objects have no data members; what they work on lives in the links and row states.
// One of each therefore serves every report.
NestedRuntime g_runtime;
NestedServices g_services;
NestedReports g_reports;

}  // namespace

// The hooks are given the addresses of objects with static storage, which stay valid until the
// program ends.
void rpInstallNestedReports() {
  rpSetNestedRuntime(&g_runtime);
  rpSetNestedServices(&g_services);
  rpSetNestedReports(&g_reports);
  rpSetRowObjectsRelease(NestedReportFreeRowObjects);
  rpSetNestedRowReports(saved_row_reports);
}
