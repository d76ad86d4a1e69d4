// Attribute changes of Rowpane controls, data stores, graphs and the
// graphs' axes and display attributes.
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnengine.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnfldrows.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnseams.h"

namespace usr = kvp::usr;
using kvvm::fn::Attrs;
using kvvm::fn::FieldClass;
using kvvm::fn::FieldOp;
using kvvm::fn::FieldRow;
using kvvm::fn::GraphEntry;

namespace {

using O = FieldOp;

// ---- Rowpane controls and data stores ----

// The engine takes the control's toolbar activation (as at creation).
void rp_toolbar_activation(ob_this* s, CTLDATA* r, std::uint32_t n) {
  // The value goes into the creation block first, so it is kept there even when no engine instance
  // exists and the call ends in the missing-engine report.
  const std::int32_t v = Attrs(s, r->object).i16(n);
  if (auto* c = static_cast<FN_RP_CREATE*>(r->createData)) c->toolbarActivation = v;
  auto instance = static_cast<kvvm::rp::Engine>(r->object ? ob_get_underlying_object(s, r->object) : nullptr);
  if (!instance || !kvvm::fn::engine_bound()) return kvvm::fn::missing(s, u"the Rowpane engine (SetCtrlOption)");
  kvvm::fn::engine_external()->SetCtrlOption(instance, v);
}
void rp_icon(ob_this* s, CTLDATA* r, std::uint32_t) { FN_FieldUpdateIcon(s, r); }

// Numbers 24, 25 and 29 share one border: a change of any of them re-applies it from all three. A
// change of 24, for example, reads 25 as border flag, 24 as sizing flag and 29 as borderstyle.
// Numbers without a row, such as 30, are left to the base table.
constexpr FieldRow kRowpane[] = {
    {14, 14, O::Enabled},
    {15, 15, O::Style},
    {16, 16, O::Text},
    {17, 17, O::Recreate},
    {18, 18, O::Step, 0, 0, 0, rp_toolbar_activation},
    {19, 23, O::Style},
    {24, 25, O::Border, 25, 24, 29},
    {26, 26, O::Step, 0, 0, 0, rp_icon},
    {27, 28, O::Style},
    {29, 29, O::Border, 25, 24, 29},
    {31, 31, O::Style},
};
// Without a base table, a number other than 1 finds no row for a data store.
constexpr FieldRow kDataStore[] = {
    {1, 1, O::Recreate},
};
// Not constexpr like the data store's, because the base comes from a function call that is not a
// constant expression.
const FieldClass kRowpaneClass{FN_CLASS_ROWPANE, kRowpane, &kvvm::fn::field_control_rows()};
constexpr FieldClass kDataStoreClass{FN_CLASS_DATASTORE, kDataStore};

// ---- Graphs ----

void* graph_of(CTLDATA* r) {
  // Null both before the run-time block exists and while its graph field is empty, so callers need
  // only this one test.
  return r->runData ? reinterpret_cast<void*>(static_cast<std::uintptr_t*>(r->runData)[FN_GRAPHRUN_GRAPH]) : nullptr;
}
FN_GRAPH_CREATE* graph_block(CTLDATA* r) { return static_cast<FN_GRAPH_CREATE*>(r->createData); }
void repaint(CTLDATA* r) {
  usr::invalidate_rect(r->hwnd, nullptr, false);
  FN_CtlNotifyParent(r->hwnd);
}
std::uint32_t rgb(std::uint32_t colour) { return kvvm::fn::seams().color_to_rgb(colour); }
void set(void* graph, GraphEntry entry, std::intptr_t value) {
  kvvm::fn::field_seams().graph_set(graph, entry, value, nullptr);
}

// An engine setting: kept, passed and repainted; nothing without a graph.
void graph_setting(ob_this* s, CTLDATA* r, std::uint32_t n) {
  // The value is read twice: v with 32 bits, low with its sign in 16. Nothing is kept in the block
  // or the record when there is no graph, because the return comes before the switch.
  void* graph = graph_of(r);
  FN_GRAPH_CREATE* c = graph_block(r);
  if (!graph) return;
  const Attrs a(s, r->object);
  const std::int32_t v = a.i32(n);
  const std::int16_t low = static_cast<std::int16_t>(a.i16(n));
  // The control's graph description keeps each setting.
#define KEEP(member) \
  if (c) c->member = low
  switch (n) {
    case 17:
      // The block keeps the number as it was given, while the engine gets only 1 to 16 and 0 for
      // the rest: 17 is kept as 17 and passed as 0.
      KEEP(graphType);
      set(graph, GraphEntry::SetGraphType, low >= 1 && low <= 16 ? low : 0);
      break;
    case 18: KEEP(render3D); set(graph, GraphEntry::SetNew3DRendering, low); break;
    case 19:
      r->textColor = a.u32(n);
      set(graph, GraphEntry::SetColor, rgb(r->textColor));
      break;
    case 20:
      // A colour with the bit 0x20000000 goes to the engine unchanged; the others are converted
      // first. The record keeps the unconverted value in both cases.
      r->backColor = a.u32(n);
      set(graph, GraphEntry::SetBkColor, (r->backColor & 0x20000000u) ? r->backColor : rgb(r->backColor));
      break;
    case 21:
      if (c) c->shadeColor = a.u32(n);
      set(graph, GraphEntry::SetShadeColor, rgb(a.u32(n)));
      break;
    // The mask passes the low 16 bits without a sign: -1 is kept in the block as -1 but reaches
    // the engine as 65535. The same holds for the spacing below.
    case 22: KEEP(overlapPercent); set(graph, GraphEntry::SetOverlap, v & 0xFFFF); break;
    case 23: KEEP(spacing); set(graph, GraphEntry::SetGap, v & 0xFFFF); break;
    case 24: {
      const char16_t* title = a.text(n);
      // The record stores the pointer it was given, not a copy of the text. A null title stays
      // null in the record, but the engine gets an empty string.
      r->text = const_cast<char16_t*>(title);
      kvvm::fn::field_seams().graph_set(graph, GraphEntry::SetTitle, 0, title ? title : u"");
      break;
    }
    case 26: KEEP(elevation); set(graph, GraphEntry::SetElevation, low); break;
    case 27: KEEP(rotation); set(graph, GraphEntry::SetRotation, low); break;
    case 28: KEEP(perspective); set(graph, GraphEntry::SetPerspective, low); break;
    case 29: KEEP(depth); set(graph, GraphEntry::SetDepth, low); break;
    case 33: KEEP(legend); set(graph, GraphEntry::SetLegend, low); break;
    case 37: KEEP(plotNullData); set(graph, GraphEntry::SetNullDataPlotOption, low); break;
    // A sort of 3 is passed as 0 while the block keeps 3; the category sort does the same.
    case 38:
      KEEP(seriesSort);
      set(graph, GraphEntry::SetSeriesSort, low == 3 ? 0 : low);
      break;
    // Only 39 gets here, because the rows of kGraph that name this step list no other number
    // without a case. A number added to those rows needs its own case, or it would set the
    // category sort.
    default:  // 39
      KEEP(categorySort);
      set(graph, GraphEntry::SetCategorySort, low == 3 ? 0 : low);
      break;
  }
#undef KEEP
  repaint(r);
}
// The engine is not told of this one: the flag changes in the creation block alone, and the
// repaint follows even without a graph.
void graph_focus_rect(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (FN_GRAPH_CREATE* c = graph_block(r)) c->focusRectangle = Attrs(s, r->object).i16(n);
  repaint(r);
}

// Numbers 25, 30 to 32, 34 and 40 have no row: they hold the display attributes and axes, which
// the two functions at the end of this file read and pass on.
constexpr FieldRow kGraph[] = {
    {14, 14, O::Pointer},
    {15, 15, O::Enabled},
    {16, 16, O::Border, 16, 0, 35},
    {17, 24, O::Step, 0, 0, 0, graph_setting},
    {26, 29, O::Step, 0, 0, 0, graph_setting},
    {33, 33, O::Step, 0, 0, 0, graph_setting},
    {35, 35, O::Border, 16, 0, 35},
    {36, 36, O::Step, 0, 0, 0, graph_focus_rect},
    {37, 39, O::Step, 0, 0, 0, graph_setting},
};
const FieldClass kGraphClass{FN_CLASS_GRAPH, kGraph, &kvvm::fn::field_control_rows()};

// The graph's sub-object instance of a slot (the first field of the graph's
// run-time block holds the engine's graph).
OB_OBJECT* sub_object(CTLDATA* graph, std::uint32_t slot) {
  // Field 0 is the graph itself, so slot 0 lies in field 1 and slot 11, the last, in field 12.
  return graph->runData && slot < 12
             ? reinterpret_cast<OB_OBJECT*>(static_cast<std::uintptr_t*>(graph->runData)[1 + slot])
             : nullptr;
}

const FieldClass* const kRowpaneFamily[] = {&kRowpaneClass, &kDataStoreClass, &kGraphClass};

}  // namespace

std::span<const FieldClass* const> kvvm::fn::field_classes_rowpane() { return kRowpaneFamily; }

void FN_FieldUpdateRowpane(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (!r) return;
  kvvm::fn::field_run(s, r, n, r->classId == FN_CLASS_DATASTORE ? &kDataStoreClass : &kRowpaneClass);
}

void FN_FieldUpdateGraph(ob_this* s, CTLDATA* r, std::uint32_t n) { kvvm::fn::field_run(s, r, n, &kGraphClass); }

// Slots 2, 5 and 8 are the series, category and values axes; any change of
// an axis passes its whole record again.
void FN_FieldUpdateGraphAxis(ob_this* s, CTLDATA* graph, std::uint32_t slot) {
  if (!graph || (slot != 2 && slot != 5 && slot != 8)) return;
  void* g = graph_of(graph);
  if (!g || !graph->object) return;
  // Slots 2, 5 and 8 become axes 0, 1 and 2, read from the graph's attributes 30, 31 and 32. Slot
  // 5, for example, gives axis 1 and attribute 31.
  const std::int32_t axis = slot == 2 ? 0 : slot == 5 ? 1 : 2;
  BGRAxisBlock read{};
  FN_FieldGetGraphAxis(s, graph->object, 30 + static_cast<std::uint32_t>(axis), &read);
  if (FN_GRAPH_CREATE* c = graph_block(graph)) {
    (axis == 0 ? c->seriesAxis : axis == 1 ? c->categoryAxis : c->valuesAxis) = read;
  }
  kvvm::fn::field_seams().graph_set(g, GraphEntry::SetAxisValues, axis, &read);
  repaint(graph);
}

// The part's whole record again, by the part's kind.
void FN_FieldUpdateGraphDispAttr(ob_this* s, CTLDATA* graph, std::uint32_t slot) {
  struct Part {
    std::int32_t owner;  // the slot of the owning axis, -1 for the graph itself
    std::uint32_t attribute;
    std::int32_t kind;
  };
  // Indexed by slot. Slot 3 is read from attribute 19 of the axis in slot 2 and passed as kind 5;
  // slot 11 comes from the graph's own attribute 40 as kind 9. Slots 2, 5 and 8 are the axes
  // themselves, and their kind 0 makes the function return.
  constexpr Part kParts[12] = {{-1, 25, 1}, {-1, 34, 8}, {0, 0, 0},   {2, 19, 5}, {2, 20, 2}, {0, 0, 0},
                               {5, 19, 6},  {5, 20, 3},  {0, 0, 0},   {8, 19, 7}, {8, 20, 4}, {-1, 40, 9}};
  if (!graph || slot >= 12 || kParts[slot].kind == 0) return;
  void* g = graph_of(graph);
  if (!g) return;
  const Part& p = kParts[slot];
  // An owning axis is looked up in the run-time block and may not be there yet; then nothing is
  // read or passed.
  OB_OBJECT* owner = p.owner < 0 ? graph->object : sub_object(graph, static_cast<std::uint32_t>(p.owner));
  if (!owner) return;
  BGRDisplayAttrBlock read{};
  FN_FieldGetGraphDispAttr(s, owner, p.attribute, &read);
  kvvm::fn::field_seams().graph_set(g, GraphEntry::SetDisplayAttributes, p.kind, &read);
  repaint(graph);
}
