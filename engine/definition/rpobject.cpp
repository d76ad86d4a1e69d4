/*
 * Builds and tears down the run-time objects that stand over a report's definition records: the
 * report object owns bands, groups, parts and services, and a band owns the linked list of graphic
 * objects made from its definitions. Describe, Modify and WriteSyntax go through installable hooks
 * and have fixed results without them. rpCreateRowpaneObject is the way in; it picks the report
 * class by processing style and stores the object in the instance. Prepare then builds the name
 * tables, makes room for the tab order and resets positions before the services fill in the rest.
 * Borrowed flags mark the tree and name tables that teardown must leave alone.
 */
#include "engine/definition/rpobject.h"
#include "base/seams/seams.h"
#include "engine/definition/rpreportclass.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/heap/kvheap.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/rpsyntax.h"
#include "engine/definition/table/rpdatatable.h"

namespace {

// Plain globals, so a failure that one thread arranges can be used up by an allocation on another.
std::int32_t g_skip = 0;   // allocations to let through before failing
std::int32_t g_fail = 0;   // allocations to fail

void* heap_alloc(std::size_t size) {
  if (g_fail > 0) {
    if (g_skip > 0) {
      --g_skip;
    } else {
      --g_fail;
      return nullptr;
    }
  }
  // The heap takes a 32-bit size; without this test the cast would cut a larger request down and
  // return too small a block.
  if (size > 0xFFFFFFFFu) return nullptr;
  return KvHeap_malloc(static_cast<std::uint32_t>(size));
}

void* definition_key(void* element) { return static_cast<RPObjectDef*>(element)->name; }
// Called by the name tables to get an element's key, so an object may be inserted only while it
// has a definition. The key is the definition's own text.
void* object_key(void* element) { return static_cast<RPGob*>(element)->definition->name; }

// Lowers one code unit at a time into the same place, so the length and the pointer do not change.
// A null text is left alone.
void lower_in_place(char16_t* text) {
  for (char16_t* p = text; p && *p; ++p) {
    // Names are mostly lower-case ASCII already, which lowering keeps.
    if (*p < 0x80 && !(*p >= u'A' && *p <= u'Z')) continue;
    *p = kvstg_ansitolower(*p);
  }
}

// The names seen while the name tables are built: open addressing in one
// block sized for the count, so that a name costs no allocation.
class NameSet {
 public:
  // The size is a power of two so that the mask can replace a division, and at least twice the
  // count, so that a probe always meets a free slot and ends. For 20 names it grows from 16 to 32
  // to 64, with mask 63.
  explicit NameSet(std::size_t count) {
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.assign(size, std::u16string_view{});
    mask_ = size - 1;
  }
  // True when the name was not in the set (it is now).
  bool Insert(const char16_t* name) {
    // Only a view is kept, so the name's text must stay in place and unchanged for as long as the
    // set is used.
    const std::u16string_view key(name);
    std::uint64_t h = 1469598103934665603ull;
    // Unsigned multiplication wraps on overflow, which is harmless in a hash; only the low bits
    // picked by the mask choose the first slot.
    for (char16_t c : key) h = (h ^ c) * 1099511628211ull;
    for (std::size_t i = static_cast<std::size_t>(h) & mask_;; i = (i + 1) & mask_) {
      std::u16string_view& slot = slots_[i];
      // A null data pointer marks a free slot. An empty name still has a non-null pointer, so it
      // takes a slot like any other name.
      if (slot.data() == nullptr) {
        slot = key;
        return true;
      }
      if (slot == key) return false;
    }
  }

 private:
  std::vector<std::u16string_view> slots_;
  std::size_t mask_ = 0;
};

// Takes the pointer by reference and clears it, so that a second call on the same member does
// nothing.
template <typename T>
void destroy(T*& object) {
  delete object;
  object = nullptr;
}

}  // namespace

// The nth allocation from now and the following ones fail, count in all. With nth 3 and count 2,
// two allocations pass, the third and fourth return null and the fifth passes again. An nth of 0
// or less turns the failures off.
void rpFailObjectAllocations(std::int32_t nth, std::int32_t count) {
  g_skip = nth > 0 ? nth - 1 : 0;
  g_fail = nth > 0 ? count : 0;
}

// Because this operator is noexcept, a null result makes the new expression give null without
// running the constructor. That is why results of a plain new are tested for null in this code.
void* RPObject::operator new(std::size_t size) noexcept { return heap_alloc(size); }
void RPObject::operator delete(void* block) noexcept { KvHeap_free(block); }
void* RPRuntimeService::operator new(std::size_t size) noexcept { return heap_alloc(size); }
void RPRuntimeService::operator delete(void* block) noexcept { KvHeap_free(block); }

// ---------------------------------------------------------------- object hooks

namespace {
// Constant initialization makes the table ready before any dynamic initializer runs, so hooks
// installed during start-up are not wiped later.
constinit RPObjectHooks g_hooks{};
constexpr RPObjectHooks kNoHooks{};
KV_SEAM_REGISTER(g_hookRegistration, "rpObjectHooks", RP_OBJECT_HOOKS, g_hooks, kNoHooks);
}  // namespace

RPObjectHooks& rpObjectHooks() { return g_hooks; }

// ---------------------------------------------------------------- graphic objects

RPGob::~RPGob() {
  delete tooltip;
  tooltip = nullptr;
}

// Takes the definition out of its list and releases its expressions and name, but keeps the
// definition block itself, which FreeDefinition frees. Without a context the unlinking in a band
// still happens, while the name is only dropped, because its storage is not known.
void RPGob::Destroy(RPRequestContext* c) {
  RPObjectDef* d = definition;
  RPInstance* r = c ? c->instance : nullptr;
  if (!d) return;
  RPEngineServices& s = rpEngineServices();
  // Done first, while the expressions and the name are still in the definition.
  s.UnregisterDependencies(r, d);
  if (RPBandDef* band = d->band) {
    if (d->prev) {
      // The neighbours are joined around the definition. With no neighbour on a side, the band's
      // end pointer moves only if it names this definition, so a definition that is in no list
      // leaves the band unchanged.
      d->prev->next = d->next;
    } else if (band->firstObject == d) {
      band->firstObject = d->next;
    }
    if (d->next) {
      d->next->prev = d->prev;
    } else if (band->lastObject == d) {
      band->lastObject = d->prev;
    }
    d->next = d->prev = nullptr;
  } else if (r && r->richText) {
    // A field of the rich-text style lives in its field list.
    RPObjectDef*& head = d->kind == RP_GOB_COLUMN ? r->richText->firstColumn : r->richText->firstCompute;
    if (d->prev) {
      d->prev->next = d->next;
    } else if (head == d) {
      head = d->next;
    }
    if (d->next) d->next->prev = d->prev;
    d->next = d->prev = nullptr;
  }
  // Comes after the unlinking but before the expressions and name are released, so the service is
  // still given a complete definition.
  s.RefreshGob(r, d);
  rpReleaseExpr(c, d->visible);
  rpReleaseExpr(c, d->tag);
  rpReleaseExpr(c, d->pointer);
  d->visible = d->tag = d->pointer = nullptr;
  if (d->name && r) kvstg_fee(r->storage, d->name);
  d->name = nullptr;
}

void RPGob::RecompileExpressions(RPInstance* r) {
  if (!definition || !r) return;
  rpRecompileExpr(r, &definition->visible, 1, nullptr);
  rpRecompileExpr(r, &definition->tag, 1, nullptr);
}

// The third value is the right edge and the fourth the height: x 10, y 5, width 50 and height 20
// give 10, 5, 60, 20. GetX is called once and its result used for both edges.
void RPGob::GetXAndWidth(RPInstance* r, std::int32_t out[4]) {
  const std::int32_t x = GetX(r);
  out[0] = x;
  out[1] = GetY(r);
  out[2] = x + GetWidth(r);
  out[3] = GetHeight(r);
}

std::uint32_t RPGob::DefinitionSize() const { return rpGobDefinitionSize(definition); }

// Needs the instance for its storage; without one the pointer is only dropped. The services are
// told of the change in either case, possibly with a null instance.
void RPGob::FreeDefinition(RPRequestContext* c) {
  RPInstance* r = c ? c->instance : nullptr;
  if (definition && r) kvstg_fee(r->storage, definition);
  definition = nullptr;
  rpEngineServices().ObjectListChanged(r);
}

// The distance from y to the object's layout position scaled by preview zoom and by the ratio of
// the two resolutions. Position 200 at zoom 150 with dpiY 96 and dpiY2 192 gives 1.5 * 2 * 200 =
// 600; for y 580 the answer is 20. Outside the preview, without a layout position, or when that
// position equals y, it is 0.
std::int32_t RPGob::PreviewOffset(const RPInstance* r, std::int32_t y) const {
  if (!r || !hasLayoutPosition || layoutPosition == y || !(r->stateFlags & RP_STATE_PRINT_PREVIEW)) return 0;
  // A zoom of 0 counts as unset and means 100 percent.
  const double zoom = r->previewZoom == 0 || r->previewZoom == 100 ? 1.0 : r->previewZoom / 100.0;
  const double resolution = r->dpiY ? static_cast<double>(r->dpiY2) / r->dpiY : 1.0;
  return static_cast<std::int32_t>(zoom * resolution * layoutPosition) - y;
}

std::uint32_t rpGobDefinitionSize(const RPObjectDef* d) {
  // Indexed by kind, so a new kind needs both an entry here and a wider range test below. Kind 9,
  // for example, gives 1248; a null definition or a kind outside the table gives 0.
  static constexpr std::uint16_t kSizes[16] = {168, 316, 264, 228, 212, 228, 236, 244,
                                               168, 1248, 128, 140, 216, 268, 232, 240};
  return d && d->kind >= 0 && d->kind <= 15 ? kSizes[d->kind] : 0;
}

// ---------------------------------------------------------------- bands

RPBand::RPBand(RPBandDef* d) : definition(d) {
  if (!d) return;
  height = d->height;
  // Objects are appended in the order of the definition list. A definition for which no object can
  // be made is passed over, so the band may hold fewer objects than its definition.
  for (RPObjectDef* o = d->firstObject; o; o = o->next) CreateGob(o);
}

RPBand::~RPBand() {
  for (RPGob* o = first; o;) {
    // The link is read before the delete, since it lies inside the object being freed.
    RPGob* following = o->next;
    delete o;
    o = following;
  }
}

std::int16_t RPBand::Describe(RPRequestContext* c, const char16_t* path) {
  // Without a hook a band answers 1; a group answers -1 in the same case.
  return g_hooks.bandDescribe ? g_hooks.bandDescribe(c, this, path) : 1;
}
std::int16_t RPBand::Modify(RPRequestContext* c, const char16_t* path) {
  return g_hooks.bandModify ? g_hooks.bandModify(c, this, path) : 1;
}
void RPBand::WriteSyntax(RPRequestContext* w) {
  if (g_hooks.bandWrite) g_hooks.bandWrite(w, this);
}

RPGob* RPBand::CreateGob(RPObjectDef* d) {
  // The kind indexes the maker table in the next step, so the range must be tested first.
  if (!d || d->kind < 0 || d->kind > 15) return nullptr;
  RPGobMaker maker = g_hooks.makers[d->kind];
  // An installed maker replaces the services for its kind entirely: when it returns null, the
  // services are not asked.
  RPGob* object = maker ? maker(d) : rpEngineServices().CreateGob(d);
  if (object) AppendGob(object);
  return object;
}

// The band deletes its listed objects in its destructor, so an appended object belongs to it and
// must not be in another list.
void RPBand::AppendGob(RPGob* object) {
  if (!object) return;
  object->next = nullptr;
  object->prev = last;
  if (last) {
    last->next = object;
  } else {
    first = object;
  }
  last = object;
}

void RPBand::AppendGobUnlinked(RPGob* object) { AppendGob(object); }

void RPBand::InsertGobFirst(RPGob* object) {
  if (!object) return;
  object->prev = nullptr;
  object->next = first;
  if (first) {
    first->prev = object;
  } else {
    last = object;
  }
  first = object;
}

// Only unlinks; the caller then owns the object. The tests against first and last keep the band
// intact when the object is in no list.
void RPBand::RemoveGob(RPGob* object) {
  if (!object) return;
  if (object->prev) {
    object->prev->next = object->next;
  } else if (first == object) {
    first = object->next;
  }
  if (object->next) {
    object->next->prev = object->prev;
  } else if (last == object) {
    last = object->prev;
  }
  // Cleared so that the object can be put into a list again and no longer refers to old
  // neighbours.
  object->next = object->prev = nullptr;
}

void RPBand::DeleteGob(RPGob* object) {
  if (!object) return;
  RemoveGob(object);
  delete object;
}

void RPBand::InvalidateGobAttributes() {
  for (RPGob* o = first; o; o = o->next) o->InvalidateAttributes();
}

// Makes one clip region for the band, or two when the pane is split. With split position 200 and
// frame width 4, the left one ends at 200 and the right one begins at 200 + 4 * 5 / 4 - 1 = 204.
// The division is done in integers, so a frame width of 3 adds 3 before the 1 is taken off.
void RPBand::MakeClipRegions(RPInstance* r) {
  if (!definition) return;
  // The old regions go first, because their handles are overwritten below and would otherwise be
  // lost.
  FreeClipRegions();
  RPScreen& screen = rpScreen();
  const RPPaneGeometry g = screen.PaneGeometry(r);
  const std::int32_t shift = g.useOrigin ? g.verticalOrigin : 0;
  // The region starts one unit above the band's top: a rect from 20 to 40 without a shift is
  // clipped from 19 to 40.
  const std::int32_t top = definition->rect[1] - 1 + shift;
  const std::int32_t bottom = definition->rect[3] + shift;
  const std::int32_t right = g.splitPosition > 0 ? g.splitPosition : g.clientWidth;
  definition->clip = screen.CreateRectRegion(definition->rect[0], top, right, bottom);
  if (g.splitPosition > 0) {
    const std::int32_t left = g.splitPosition + screen.FrameWidth() * 5 / 4 - 1;
    definition->clipRight = screen.CreateRectRegion(left, top, g.clientWidth, bottom);
  }
}

void RPBand::FreeClipRegions() {
  if (!definition) return;
  RPScreen& screen = rpScreen();
  screen.DeleteRegion(definition->clip);
  screen.DeleteRegion(definition->clipRight);
  definition->clip = definition->clipRight = nullptr;
}

// Invalidates the client area from the bottom of the last row downwards, over the full width.
// Nothing happens for a band without objects, a table without buffered rows, an unknown row
// bottom, or a bottom already below the client area.
void RPBand::RepaintAfterRowInsert(RPInstance* r) {
  if (!first || !r || !r->dataTable || r->dataTable->BufferRowCount(0) <= 0) return;
  std::int32_t y = 0;
  if (!rpEngineServices().LastRowBottom(r, &y)) return;
  // Keeps the coordinate within the signed 16-bit range.
  y = std::clamp(y, -32767, 32767);
  const RPPaneGeometry g = rpScreen().PaneGeometry(r);
  if (y >= g.clientHeight) return;
  const kvp::gdi::Rect area{0, y, g.clientWidth, g.clientHeight};
  rpScreen().Invalidate(r, &area);
}

std::int32_t RPBand::CountGobsOfKind(std::int16_t kind) const {
  std::int32_t n = 0;
  // Adds the truth value of the test, so an object without a definition counts as 0.
  for (const RPGob* o = first; o; o = o->next) n += o->definition && o->definition->kind == kind;
  return n;
}

template <std::int16_t K>
std::int32_t RPBandOf<K>::Accept(IRPVisitor* v) {
  // Tested before the visitor: a group band answers 1 even for a null visitor and is not passed to
  // it, while the other kinds answer 0 for null.
  if (K == RP_BAND_GROUP_HEADER || K == RP_BAND_GROUP_TRAILER) return 1;
  if (!v) return 0;
  switch (K) {
    case RP_BAND_BACKGROUND: return v->VisitBackgroundBand(this);
    case RP_BAND_DETAIL: return v->VisitDetailBand(this);
    case RP_BAND_FOOTER: return v->VisitFooterBand(this);
    case RP_BAND_FOREGROUND: return v->VisitForegroundBand(this);
    case RP_BAND_HEADER: return v->VisitHeaderBand(this);
    default: return v->VisitSummaryBand(this);
  }
}

template <std::int16_t K>
const char16_t* RPBandOf<K>::TypeName() const {
  switch (K) {
    case RP_BAND_DETAIL: return u"detail";
    case RP_BAND_FOOTER: return u"footer";
    case RP_BAND_HEADER: return u"header";
    case RP_BAND_SUMMARY: return u"summary";
    // Background, foreground and both group kinds share this general name, so the text does not
    // identify the kind.
    default: return u"band";
  }
}

// The member templates are defined in this source file, so other files can link only to the kinds
// instantiated here; a new band kind needs a line of its own.
template class RPBandOf<RP_BAND_BACKGROUND>;
template class RPBandOf<RP_BAND_DETAIL>;
template class RPBandOf<RP_BAND_FOOTER>;
template class RPBandOf<RP_BAND_FOREGROUND>;
template class RPBandOf<RP_BAND_GROUP_HEADER>;
template class RPBandOf<RP_BAND_GROUP_TRAILER>;
template class RPBandOf<RP_BAND_HEADER>;
template class RPBandOf<RP_BAND_SUMMARY>;

// ---------------------------------------------------------------- groups

RPGroup::RPGroup(RPGroupDef* d) : definition(d) {
  if (!d) return;
  // A group may have either band, both or neither; a side without a definition gets no object
  // here.
  if (d->headerBand) headerBand = new RPGroupHeaderBand(d->headerBand);
  if (d->trailerBand) trailerBand = new RPGroupTrailerBand(d->trailerBand);
}

RPGroup::~RPGroup() {
  destroy(headerBand);
  destroy(trailerBand);
}

std::int16_t RPGroup::Describe(RPRequestContext* c, const char16_t* path) {
  return g_hooks.groupDescribe ? g_hooks.groupDescribe(c, this, path) : -1;
}
std::int16_t RPGroup::Modify(RPRequestContext* c, const char16_t* path) {
  return g_hooks.groupModify ? g_hooks.groupModify(c, this, path) : -1;
}
void RPGroup::WriteSyntax(RPRequestContext* w) {
  if (g_hooks.groupWrite) g_hooks.groupWrite(w, this);
}

// ---------------------------------------------------------------- report object

namespace {

// Ties a part to the instance field that holds its record, so that the constructor can make these
// parts in one loop.
struct PartRecord {
  RPReportPart part;
  void* RPInstance::*field;
};

constexpr PartRecord kWebParts[] = {
    {RPReportPart::HtmlTable, &RPInstance::htmlTable}, {RPReportPart::HtmlGen, &RPInstance::htmlGen},
    {RPReportPart::CssGen, &RPInstance::cssGen},       {RPReportPart::JsGen, &RPInstance::jsGen},
    {RPReportPart::XhtmlGen, &RPInstance::xhtmlGen},   {RPReportPart::XmlGen, &RPInstance::xmlGen},
    {RPReportPart::XsltGen, &RPInstance::xsltGen},
};

}  // namespace

// Builds the objects from the record in a fixed order: bands, groups, table, parts, services. The
// constructed mark is set last, so a hook called on the way sees a report that is not yet marked,
// and a null record returns without setting it.
RPRowpane::RPRowpane(RPInstance* record) : instance(record) {
  if (!record) return;
  RPEngineServices& hooks = rpEngineServices();
  for (RPBandDef* d = record->header; d; d = d->next) {
    RPHeaderBand* band = new RPHeaderBand(d);
    // A band that could not be made is left out, and the chain continues with the next one.
    if (!band) continue;
    if (lastHeader) {
      lastHeader->next = band;
    } else {
      firstHeader = band;
    }
    lastHeader = band;
  }
  if (record->detail) detail = new RPDetailBand(record->detail);
  if (record->summary) summary = new RPSummaryBand(record->summary);
  if (record->footer) footer = new RPFooterBand(record->footer);
  if (record->background) background = new RPBackgroundBand(record->background);
  if (record->foreground) foreground = new RPForegroundBand(record->foreground);
  for (RPGroupDef* g = record->groups; g; g = g->next) {
    RPGroup* group = new RPGroup(g);
    if (!group) continue;
    AppendGroup(group);
    // One such group is enough to set the flag for the whole report; nothing in this loop clears
    // it again.
    if (g->headerBand && g->headerBand->heightAutosize) flags |= RP_REPORT_GROUP_AUTOSIZE;
    if (g->headerSuppress) flags |= RP_REPORT_GROUP_SUPPRESS;
  }
  table = new (std::nothrow) RPTable(record, record->dataTable);
  for (const PartRecord& p : kWebParts) {
    // Parts in this table are made only for a record that is present, unlike the tree and the
    // viewport, which are requested even with a null record.
    if (void* r = record->*p.field) parts[static_cast<int>(p.part)] = hooks.CreatePart(this, p.part, r);
  }
  if (record->exportTemplates) {
    // The three export parts are made from the same template record.
    for (RPReportPart part : {RPReportPart::XmlExport, RPReportPart::XhtmlExport, RPReportPart::PdfExport})
      parts[static_cast<int>(part)] = hooks.CreatePart(this, part, record->exportTemplates);
  }
  if (record->importTemplates) {
    parts[static_cast<int>(RPReportPart::XmlImport)] =
        hooks.CreatePart(this, RPReportPart::XmlImport, record->importTemplates);
  }
  parts[static_cast<int>(RPReportPart::Tree)] = hooks.CreatePart(this, RPReportPart::Tree, record->tree);
  // The hook is asked only when the services gave no tree, and its result may be null too.
  if (!parts[static_cast<int>(RPReportPart::Tree)] && g_hooks.createTree)
    parts[static_cast<int>(RPReportPart::Tree)] = g_hooks.createTree(this);
  parts[static_cast<int>(RPReportPart::Viewport)] =
      hooks.CreatePart(this, RPReportPart::Viewport, record->viewport);
  services[static_cast<int>(RPServiceSlot::ConstructorCell)] = new RPReportCell(this);
  services[static_cast<int>(RPServiceSlot::Renderer)] = hooks.CreateService(this, RPServiceSlot::Renderer);
  constructed = 1;
}

RPRowpane::~RPRowpane() { DestroyContents(); }

// May be called ahead of the destructor, which calls it again; the mark set at the start turns
// every later call into nothing.
void RPRowpane::DestroyContents() {
  if (destroyed_) return;
  destroyed_ = true;
  for (RPHeaderBand* b = firstHeader; b;) {
    auto* following = static_cast<RPHeaderBand*>(b->next);
    delete b;
    b = following;
  }
  firstHeader = lastHeader = nullptr;
  for (void*& block : runtimeBlock) {
    if (block) KvHeap_free(block);
    block = nullptr;
  }
  FreeNameLists();
  destroy(detail);
  destroy(summary);
  destroy(footer);
  destroy(foreground);
  destroy(background);
  for (RPGroup* g = firstGroup; g;) {
    RPGroup* following = g->next;
    delete g;
    g = following;
  }
  firstGroup = lastGroup = nullptr;
  // The data table's pointer back to this object is cleared before the object is deleted, and only
  // if it still names this one, so that another report's table object is not cut off.
  if (table && instance && instance->dataTable && instance->dataTable->tableObject == table)
    instance->dataTable->tableObject = nullptr;
  delete table;
  table = nullptr;
  for (RPReportPart part : {RPReportPart::HtmlTable, RPReportPart::HtmlGen, RPReportPart::CssGen,
                            RPReportPart::JsGen, RPReportPart::XhtmlGen, RPReportPart::XmlGen, RPReportPart::XsltGen,
                            RPReportPart::XmlExport, RPReportPart::XmlImport, RPReportPart::XhtmlExport,
                            RPReportPart::PdfExport}) {
    destroy(parts[static_cast<int>(part)]);
  }
  RPObject*& tree = parts[static_cast<int>(RPReportPart::Tree)];
  // A borrowed tree belongs to someone else: the pointer is dropped without deleting the object.
  if (!treeBorrowed) delete tree;
  tree = nullptr;
  destroy(parts[static_cast<int>(RPReportPart::Viewport)]);

  auto drop = [this](RPServiceSlot slot, bool cleanup) {
    RPRuntimeService*& s = services[static_cast<int>(slot)];
    // Slots dropped with cleanup get the call while the service still exists; an empty slot passes
    // through without effect.
    if (s && cleanup) s->Cleanup();
    delete s;
    s = nullptr;
  };
  drop(RPServiceSlot::Cell1, false);
  drop(RPServiceSlot::EditStyle1, false);
  drop(RPServiceSlot::EditStyle2, false);
  drop(RPServiceSlot::RichTextEditor, true);
  drop(RPServiceSlot::Service4, false);
  drop(RPServiceSlot::PrintContext, true);
  drop(RPServiceSlot::Service7, true);
  drop(RPServiceSlot::Cell3, false);
  drop(RPServiceSlot::Cell4, false);
  drop(RPServiceSlot::ConstructorCell, false);
  drop(RPServiceSlot::Renderer, false);
  drop(RPServiceSlot::PaintService, true);
  // Borrowed name tables stay for their owner. Note that the tables freed otherwise include the
  // one kept in the instance, so the instance must still exist here.
  if (!nameTablesBorrowed) FreeNameHashes();
  if (deviceContext) rpEngineServices().ReleaseDeviceContext(instance, deviceContext);
  deviceContext = nullptr;
}

std::int16_t RPRowpane::Describe(RPRequestContext* c, const char16_t* path) {
  return g_hooks.reportDescribe ? g_hooks.reportDescribe(c, this, path) : 1;
}
std::int16_t RPRowpane::Modify(RPRequestContext* c, const char16_t* path) {
  return g_hooks.reportModify ? g_hooks.reportModify(c, this, path) : 1;
}
void RPRowpane::WriteSyntax(RPRequestContext* w) {
  if (g_hooks.reportWrite) g_hooks.reportWrite(w, this);
}
void RPRowpane::CalcData(RPColumnInfo*) {}
void RPRowpane::CalcData(RPDataTable*) {}
std::int32_t RPRowpane::MatchColumn(std::int16_t, std::int16_t) { return 0; }
std::int32_t RPRowpane::MatchColumnHeader(std::int16_t, std::int16_t, std::int16_t, const char16_t*) { return 0; }
void RPRowpane::FreeTable() {}
void RPRowpane::ReleaseRows() {}
char16_t* RPRowpane::ExpandValueName(const char16_t*, const char16_t*) { return nullptr; }
void RPRowpane::InstallResultTable(RPDataTable*, std::int32_t) {}
RPDataTable* RPRowpane::RetrieveSource() { return nullptr; }
void RPRowpane::ModifyGob(RPGob*, RPObjectDef*, RPGob*) {}
void RPRowpane::GetStyleMessage(const char16_t*) {}
void RPRowpane::SetupRowVisibility() {}
void RPRowpane::DrawSheetShape(std::int32_t, void*) {}
void RPRowpane::FreeStyleResources() {}

// Fills only the slots that are still empty, so it can be called again and keeps the services
// already there. A slot whose creation failed is tried again by the next call.
void RPRowpane::CreateExportObjects() {
  RPEngineServices& s = rpEngineServices();
  for (RPServiceSlot slot : {RPServiceSlot::Cell1, RPServiceSlot::EditStyle1, RPServiceSlot::EditStyle2,
                             RPServiceSlot::Service4, RPServiceSlot::PrintContext, RPServiceSlot::Service7,
                             RPServiceSlot::Cell3, RPServiceSlot::Cell4, RPServiceSlot::PaintService}) {
    RPRuntimeService*& service = services[static_cast<int>(slot)];
    if (service) continue;
    // The cell slots get an object made here; the other slots come from the engine services.
    const bool cell = slot == RPServiceSlot::Cell1 || slot == RPServiceSlot::Cell3 || slot == RPServiceSlot::Cell4;
    service = cell ? new RPReportCell(this) : s.CreateService(this, slot);
  }
  s.CreateMissingExportParts(this);
}

// Frees both tables, the instance's from names to definitions and the report's from names to
// objects, and clears the pointers so that a later search finds no table.
void RPRowpane::FreeNameHashes() {
  if (instance && instance->nameTable) {
    shhash_delete(instance->nameTable);
    instance->nameTable = nullptr;
  }
  if (nameTable) {
    shhash_delete(nameTable);
    nameTable = nullptr;
  }
}

namespace {

// The order of the bands matters: the name tables keep the first object of a name, so a background
// object wins over one of the same name in the detail band, and group bands come last.
template <typename F>
void for_each_band(const RPRowpane* r, F f) {
  if (r->background) f(r->background);
  for (RPBand* b = r->firstHeader; b; b = b->next) f(b);
  if (r->detail) f(r->detail);
  if (r->summary) f(r->summary);
  if (r->footer) f(r->footer);
  if (r->foreground) f(r->foreground);
  for (RPGroup* g = r->firstGroup; g; g = g->next) {
    if (g->headerBand) f(g->headerBand);
    if (g->trailerBand) f(g->trailerBand);
  }
}

}  // namespace

void RPRowpane::MakeNameHashes(std::int32_t estimate) {
  FreeNameHashes();
  if (!instance) return;
  // Adds a fifth as spare room before the table size is chosen: an estimate of 100 asks for 120.
  // The integer division adds nothing below 5.
  const std::uint32_t buckets = rpHashTableSize(estimate + estimate / 5);
  instance->nameTable = shhash_new(buckets, definition_key, 1, 0, instance->storage, instance->pool);
  nameTable = shhash_new(buckets, object_key, 1, 0, instance->storage, instance->pool);
}

void RPRowpane::RebuildNameHashes() {
  // Without an instance there is no storage for new tables, so the old ones are only freed.
  if (!instance) return FreeNameHashes();
  std::int32_t named = 0;
  for_each_band(this, [&](RPBand* band) {
    // A first pass counts the named objects, duplicates included, to size both the tables and the
    // set of seen names.
    for (RPGob* o = band->first; o; o = o->next) named += o->definition && o->definition->name;
  });
  MakeNameHashes(named);
  shhash* tables[] = {instance->nameTable, nameTable};
  // If either table could not be made, neither is filled; the one that exists stays empty.
  if (!tables[0] || !tables[1]) return;
  // Both tables keep the first object of each name. The names seen are
  // checked here, so that the tables append without walking their buckets
  // for an equal key (names of one pattern share few hash values).
  NameSet seen(static_cast<std::size_t>(named));
  for (shhash* t : tables) t->unique = 0;
  for_each_band(this, [&](RPBand* band) {
    for (RPGob* o = band->first; o; o = o->next) {
      if (!o->definition || !o->definition->name) continue;
      // Lowered before the duplicate test, so that Total and total count as one name. This changes
      // the text in the definition itself.
      lower_in_place(o->definition->name);
      if (!seen.Insert(o->definition->name)) continue;
      // Both tables receive the same choice, so that the definition and the object found under a
      // name belong together.
      shhash_insert(tables[0], o->definition);
      shhash_insert(tables[1], o);
    }
  });
  // Switched on again for names that AddObjectName inserts later, which do not pass through the
  // set of seen names.
  for (shhash* t : tables) t->unique = 1;
}

void RPRowpane::AddBandObjectNames(RPBand* band) {
  if (!band) return;
  for (RPGob* o = band->first; o; o = o->next) AddObjectName(o);
}

// For an object added after the tables were built. It goes into whichever of the tables exist, its
// name lowered first like the others.
void RPRowpane::AddObjectName(RPGob* object) {
  if (!object || !object->definition || !object->definition->name) return;
  lower_in_place(object->definition->name);
  if (instance && instance->nameTable) shhash_insert(instance->nameTable, object->definition);
  if (nameTable) shhash_insert(nameTable, object);
}

RPGob* RPRowpane::FindObjectByName(const char16_t* name) const {
  if (!name || !nameTable) return nullptr;
  // The name is passed on as it stands, while the stored keys are in lower case.
  return static_cast<RPGob*>(shhash_search(nameTable, name));
}

RPGroup* RPRowpane::FindGroup(const RPGroupDef* d) const {
  for (RPGroup* g = firstGroup; g; g = g->next) {
    if (g->definition == d) return g;
  }
  return nullptr;
}

RPBand* RPRowpane::FindBand(const RPBandDef* d) const {
  // Without this test a null definition would match a band object that was itself made without
  // one.
  if (!d) return nullptr;
  for (RPBand* b = firstHeader; b; b = b->next) {
    if (b->definition == d) return b;
  }
  for (RPBand* b : {static_cast<RPBand*>(detail), static_cast<RPBand*>(footer), static_cast<RPBand*>(summary),
                    static_cast<RPBand*>(foreground), static_cast<RPBand*>(background)}) {
    if (b && b->definition == d) return b;
  }
  for (RPGroup* g = firstGroup; g; g = g->next) {
    if (g->headerBand && g->headerBand->definition == d) return g->headerBand;
    if (g->trailerBand && g->trailerBand->definition == d) return g->trailerBand;
  }
  return nullptr;
}

// Tries the name table first and then walks the list of the definition's band. The walk is needed
// for nameless objects and for those whose name was already taken when the tables were built. A
// definition without a band has no list to walk and can be found only by name.
RPGob* RPRowpane::FindGob(const RPObjectDef* d) const {
  if (!d) return nullptr;
  if (d->name) {
    if (RPGob* found = FindObjectByName(d->name)) {
      // The object of that name is this definition's, or stands for it
      // through run-time records of the same number. Another object that
      // only shares the name is not the answer.
      const RPObjectDef* other = found->definition;
      if (other == d) return found;
      if (d->runtime && other && other->runtime && d->runtime->number == other->runtime->number) return found;
    }
  }
  RPBand* band = FindBand(d->band);
  for (RPGob* o = band ? band->first : nullptr; o; o = o->next) {
    if (o->definition == d) return o;
  }
  return nullptr;
}

void RPRowpane::EnsureBandObject(RPBandDef* d) {
  if (!d || !instance) return;
  // Covers only the first header, the background and the foreground, each when its definition is
  // the instance's own and no object exists yet.
  if (d == instance->header && !firstHeader) {
    firstHeader = lastHeader = new RPHeaderBand(d);
  } else if (d == instance->background && !background) {
    background = new RPBackgroundBand(d);
  } else if (d == instance->foreground && !foreground) {
    foreground = new RPForegroundBand(d);
  }
}

void RPRowpane::AppendGroup(RPGroup* group) {
  if (!group) return;
  group->next = nullptr;
  group->prev = lastGroup;
  if (lastGroup) {
    lastGroup->next = group;
  } else {
    firstGroup = group;
  }
  lastGroup = group;
}

void RPRowpane::SetFlag(std::uint32_t mask, std::int32_t on) {
  if (on) {
    flags |= mask;
  } else {
    flags &= ~mask;
  }
}

void RPRowpane::SetTree(RPObject* tree) {
  RPObject*& current = parts[static_cast<int>(RPReportPart::Tree)];
  // Setting the tree already held must do nothing, because the delete below would free the very
  // object being stored. Null does not remove the current tree.
  if (!tree || tree == current) return;
  // The borrowed flag is read but not changed, so it applies to the new tree at teardown as well.
  if (!treeBorrowed) delete current;
  current = tree;
}

// Copies up to four lists of texts into one pointer array, replacing the lists held before. Four
// null lists just clear and succeed; when an allocation fails the result is false and no lists are
// left.
bool RPRowpane::SetNameLists(const char16_t* const* second, const char16_t* const* first,
                             const char16_t* const* fourth, const char16_t* const* third) {
  FreeNameLists();
  // The parameters arrive as second, first, fourth, third and are put in order here; NameList
  // numbers the lists in this order from 0.
  const char16_t* const* lists[4] = {first, second, third, fourth};
  if (!first && !second && !third && !fourth) return true;
  constexpr int kTotal = 12 + 12 + 7 + 7;
  // Zeroed memory matters: slots without a text must read as null, and FreeNameLists may meet a
  // half-filled array after a failed copy.
  nameLists = static_cast<char16_t**>(KvHeap_calloc(kTotal, sizeof(char16_t*)));
  if (!nameLists) return false;
  int slot = 0;
  for (int list = 0; list < 4; ++list) {
    // The slot advances for missing texts too, so each list keeps its fixed place. The list sizes
    // must add up to the 38 pointers allocated above, or the copies would not fit the array.
    for (int i = 0; i < RP_NAME_LIST_SIZES[list]; ++i, ++slot) {
      const char16_t* text = lists[list] ? lists[list][i] : nullptr;
      if (!text) continue;
      const std::size_t n = std::char_traits<char16_t>::length(text);
      auto* copy = static_cast<char16_t*>(KvHeap_malloc(static_cast<std::uint32_t>((n + 1) * sizeof(char16_t))));
      if (!copy) {
        FreeNameLists();
        return false;
      }
      std::memcpy(copy, text, (n + 1) * sizeof(char16_t));
      nameLists[slot] = copy;
    }
  }
  return true;
}

void RPRowpane::FreeNameLists() {
  if (!nameLists) return;
  for (int i = 0; i < 12 + 12 + 7 + 7; ++i) {
    if (nameLists[i]) KvHeap_free(nameLists[i]);
  }
  KvHeap_free(nameLists);
  nameLists = nullptr;
}

char16_t* const* RPRowpane::NameList(int list) const {
  if (!nameLists || list < 0 || list > 3) return nullptr;
  int start = 0;
  // A list begins after all the slots of the lists before it, the same layout that SetNameLists
  // fills. Entries of the result may be null.
  for (int i = 0; i < list; ++i) start += RP_NAME_LIST_SIZES[i];
  return nameLists + start;
}

// Run once the object tree is complete, as the name tables and the column count are taken from the
// bands. The tab-order array is made before the services sort into it, and repeating the call
// replaces that array and the name tables.
void RPRowpane::Prepare() {
  if (!instance) return;
  RPEngineServices& s = rpEngineServices();
  RebuildNameHashes();
  s.ParseTabStops(instance);
  RPDataTable* t = instance->dataTable;
  if (t) {
    t->currentColumn = -1;
    t->currentRow = -1;
    std::int64_t columns = 0;
    for_each_band(this, [&](RPBand* band) { columns += band->CountGobsOfKind(RP_GOB_COLUMN); });
    // Worked out in 64 bits, so that large values in a definition cannot overflow. A negative
    // number of rows counts as 0.
    const std::int64_t perDetail = std::int64_t{std::max(instance->rowsPerDetail, 0)} * t->columnCount;
    // The tab order never holds more than 0x7FFF objects (rptaborder.cpp), so a
    // definition that claims more rows per detail gets no more room than that.
    const std::int64_t entries = std::min<std::int64_t>(std::max(columns, perDetail), 0x7FFF) + 1;
    if (t->tabOrder) kvstg_fee(instance->storage, t->tabOrder);
    // Pointer and capacity are reset before the allocation, so that a failure leaves no array and
    // a capacity of 0.
    t->tabOrder = nullptr;
    t->tabOrderCapacity = 0;
    if (entries * static_cast<std::int64_t>(sizeof(RPGob*)) <= 0x7FFFFFFF) {
      const auto bytes = static_cast<std::uint32_t>(entries * sizeof(RPGob*));
      t->tabOrder = static_cast<RPGob**>(kvstg_alc(instance->storage, bytes, instance->pool));
      if (t->tabOrder) {
        std::memset(static_cast<void*>(t->tabOrder), 0, bytes);
        // The capacity is the room really made, so that appends stay inside.
        t->tabOrderCapacity = static_cast<std::int32_t>(entries);
      }
    }
  }
  instance->currentPosition = -1;
  s.BuildCodeTables(instance);
  s.SortTabOrder(instance);
  // Set after the sort, so that no position from it remains.
  if (t) t->tabPosition[0] = t->tabPosition[1] = -1;
  s.BuildColumnList(this);
  if (instance->session && !instance->messageTitle) {
    const char16_t* title = s.SessionAppTitle(instance->session);
    // The title is copied into the instance's storage, so it does not depend on the session's
    // text. A title already present is kept, and an empty one is not copied.
    if (title && *title) instance->messageTitle = kvstg_strdup(instance->storage, title, instance->pool);
  }
}

// ---------------------------------------------------------------- entry points

namespace {
constinit RPCrosstabReportMaker g_crosstabMaker = nullptr;
KV_SEAM_REGISTER_ONE(g_crosstabReportMakerRegistration, "rpSetCrosstabReportMaker", "crosstabReportMaker", g_crosstabMaker == nullptr,
                     KV_SEAM_STANDIN("none is installed"));
constinit RPLabelReportMaker g_labelMaker = nullptr;
KV_SEAM_REGISTER_ONE(g_labelReportMakerRegistration, "rpSetLabelReportMaker", "labelReportMaker", g_labelMaker == nullptr,
                     KV_SEAM_STANDIN("none is installed"));
constinit RPRichTextReportMaker g_richTextMaker = nullptr;
KV_SEAM_REGISTER_ONE(g_richTextReportMakerRegistration, "rpSetRichTextReportMaker", "richTextReportMaker", g_richTextMaker == nullptr,
                     KV_SEAM_STANDIN("none is installed"));
}  // namespace

// Returns the maker it replaces, so that a caller can put it back later; null removes the maker
// and the built-in class is used again.
RPRichTextReportMaker rpSetRichTextReportMaker(RPRichTextReportMaker maker) {
  const RPRichTextReportMaker previous = g_richTextMaker;
  g_richTextMaker = maker;
  return previous;
}

RPLabelReportMaker rpSetLabelReportMaker(RPLabelReportMaker maker) {
  const RPLabelReportMaker previous = g_labelMaker;
  g_labelMaker = maker;
  return previous;
}

RPCrosstabReportMaker rpSetCrosstabReportMaker(RPCrosstabReportMaker maker) {
  const RPCrosstabReportMaker previous = g_crosstabMaker;
  g_crosstabMaker = maker;
  return previous;
}

// An installed maker replaces the built-in class for its style, with no second attempt when it
// returns null. The result is stored in the instance even when it is null, and only a report that
// was really made gives 1.
std::int32_t rpCreateRowpaneObject(RPInstance* instance, RPRowpane** out) {
  if (!instance) {
    if (out) *out = nullptr;
    return 0;
  }
  RPRowpane* report;
  switch (instance->processing) {
    case RP_STYLE_LABEL:
      report = g_labelMaker ? g_labelMaker(instance) : new RPLabelRP(instance);
      break;
    case RP_STYLE_CROSSTAB:
      report = g_crosstabMaker ? g_crosstabMaker(instance) : new RPCrosstabRP(instance);
      break;
    case RP_STYLE_RICHTEXT:
      report = g_richTextMaker ? g_richTextMaker(instance) : new RPRichTextRP(instance);
      break;
    default:
      report = new RPRowpane(instance);
      break;
  }
  instance->report = report;
  if (out) *out = report;
  return report ? 1 : 0;
}

std::int32_t rpGetRowpaneOfInstance(RPInstance* instance, RPRowpane** out) {
  if (out) *out = instance ? instance->report : nullptr;
  // The answer tells whether there was an instance, not whether it has a report: 1 can come with a
  // null in out.
  return instance ? 1 : 0;
}

std::int32_t rpGetRowpaneOfWindow(void* window, RPRowpane** out) {
  RPInstance* instance = window ? rpEngineServices().WindowInstance(window) : nullptr;
  if (out) *out = instance ? instance->report : nullptr;
  return instance ? 1 : 0;
}
