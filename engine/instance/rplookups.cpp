// Instance services that find child instances, windows and graphs by
// object name, the message text, the tree laid
// out again, rich-text targets, and the small operations the renderers and
// the control window ask of a report.
#include <algorithm>
#include <string>

#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/util/rplayout.h"
#include "engine/expr/util/rpslide.h"
#include "engine/instance/rpctrlif.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpserviceif.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace {

// The longest object name an instance keeps; longer names are never found.
constexpr std::size_t kNameLimit = 390;
// The presentation style of a composite report.
constexpr std::int16_t kCompositeStyle = 5;
// The work record a renderer or the sliding code keeps with an object:
// thirteen 32-bit words at least.
constexpr std::uint32_t kWorkRecordWords = 13;

// The object of a name (case-free, bounded), or none.
RPGob* object_named(const RPRowpane* p, const char16_t* name) {
  if (!p || !name) return nullptr;
  std::u16string key(name);
  if (key.empty() || key.size() > kNameLimit) return nullptr;
  for (char16_t& c : key)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  RPGob* o = p->FindObjectByName(key.c_str());
  return o && o->definition ? o : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- child instances by name

RPInstance* RPRowpane::GetObjectIdByName(const char16_t* name) {
  RPInstance* r = instance;
  RPGob* o = r ? object_named(this, name) : nullptr;
  if (!o) return nullptr;
  RPObjectDef* d = o->definition;
  if (d->kind == RP_GOB_COLUMN) {
    if ((static_cast<RPColumnDef*>(d)->editStyle & RP_EDIT_STYLE_MASK) != RP_EDIT_DDRP) return nullptr;
    IRPEditStyleService* styles = rpFindService<IRPEditStyleService>(this);
    RPInstance* child = styles ? styles->DropDownChild(o) : nullptr;
    return child && rpLiveContains(child) ? child : nullptr;
  }
  if (d->kind != RP_GOB_REPORT || r->processing != kCompositeStyle || !r->dataTable) return nullptr;
  // A composite report shows its nested reports in one row: an empty one
  // gets that row first.
  if (RowCount() == 0 && InsertRow(0, 0, 0) < 1) return nullptr;
  auto* report = static_cast<RPReportDef*>(d);
  bool kept = false;
  RPInstance* nested = rpNestedRuntime().Acquire(this, report, 0, false, &kept);
  if (!nested) return nullptr;
  if (!kept) rpNestedRuntime().Release(this, report, 0, nested);
  if (!rpLiveContains(nested) || rpInstanceServices().HasRowChildObjects(nested)) return nullptr;
  return nested;
}

RPInstance* RPRowpane::GetNestedInstance(const char16_t* name, std::int32_t row) {
  RPInstance* r = instance;
  RPGob* o = r ? object_named(this, name) : nullptr;
  if (!o || o->definition->kind != RP_GOB_REPORT) return nullptr;
  if (row < 1 || row > RowCount()) return nullptr;
  auto* report = static_cast<RPReportDef*>(o->definition);
  bool kept = false;
  RPInstance* nested = rpNestedRuntime().Acquire(this, report, row - 1, true, &kept);
  if (!nested) return nullptr;
  // The lookup's own hold goes; an instance the run time does not keep may
  // go with it.
  if (!kept) rpNestedRuntime().Release(this, report, row - 1, nested);
  return rpLiveContains(nested) ? nested : nullptr;
}

void* RPRowpane::GetChildWindowByName(const char16_t* name) {
  RPInstance* child = GetObjectIdByName(name);
  return child ? child->window : nullptr;
}

void* RPRowpane::FindGraphByName(const char16_t* name) {
  RPInstance* r = instance;
  if (!r || rpIsNestedInstance(r)) return nullptr;
  RPGob* o = object_named(this, name);
  if (!o || o->definition->kind != RP_GOB_GRAPH) return nullptr;
  auto* graph = dynamic_cast<IRPGraphObject*>(o);
  if (!graph) return nullptr;
  r->stateFlags |= RP_STATE_GRAPHS_CACHED;
  return graph->EngineGraph(this, true);
}

// ---------------------------------------------------------------- small operations

const char16_t* RPRowpane::GetMessageText() {
  RPInstance* r = instance;
  if (!r) return nullptr;
  if (r->messageText) return r->messageText;
  return kvstg_strdup(r->storage, u"", r->pool);
}

std::int32_t RPRowpane::ColumnHasAttribute(std::int32_t column, std::int32_t* has) {
  RPInstance* r = instance;
  if (!r || !r->dataTable || r->IsProcessing(RP_STYLE_RICHTEXT) || !has) return -5;
  if (!r->dataTable->IsValidColumn(column)) return -2;
  *has = r->dataTable->columns[column].codeTable ? 1 : 0;
  return 0;
}

std::int32_t RPRowpane::TableLevelQuery() const { return instance && instance->groupLevelCount > 0 ? 1 : 0; }

void* RPRowpane::EnsureRenderScratch(RPGob* object) {
  static_assert(sizeof(RPSlideWork) <= RP_WORK_RECORD_SIZE && RP_WORK_RECORD_SIZE >= kWorkRecordWords * 4);
  return instance && object && object->definition ? rpSlideWork(instance, object->definition) : nullptr;
}

std::int32_t RPRowpane::LoadDefinitionRows() {
  // The data section is read straight into the primary buffer; what the
  // rows drew before belongs to no row now.
  DestroyGraphCaches(0);
  DestroyOleControls(0);
  return RowCount();
}

void RPRowpane::ControlForward() {
  if (auto* control = instance ? static_cast<IRPRowpaneCtrl*>(instance->control) : nullptr) control->ClearSelection();
}

void RPRowpane::FreeInPool(void* block) {
  if (instance && block) kvstg_fee(instance->storage, block);
}

// ---------------------------------------------------------------- geometry

std::int32_t RPRowpane::RelayoutTree() {
  RPInstance* r = instance;
  if (!r) return -1;
  // A nested tree report is laid out by its outer report.
  if (rpIsNestedInstance(r) && r->outerInstance && rpLiveContains(r->outerInstance) && r->outerInstance->report &&
      r->outerInstance->report != this)
    return r->outerInstance->report->RelayoutTree();
  auto* tree = r->tree ? dynamic_cast<IRPTreeNodes*>(Part(RPReportPart::Tree)) : nullptr;
  if (!tree) return -1;
  RunLayout(0, 0);
  const std::int32_t count = tree->VisibleNodeCount();
  const std::int32_t first = std::clamp(tree->FirstVisibleNode(), 0, std::max(count - 1, 0));
  tree->SetFirstVisibleNode(first);
  if (count > 0) {
    const std::int32_t top = tree->NodeRow(first);
    if (const RPRowSlot* slot = rpRowSlotAt(r, top)) r->view.scrollY = slot->top;
  }
  rpUpdateVisibleRows(r);
  UpdateScrollBars();
  if (r->window) {
    auto* w = static_cast<kvp::HWND>(r->window);
    kvp::usr::invalidate_rect(w, nullptr, true);
    kvp::usr::update_window(w);
  }
  RPDataTable* t = r->dataTable;
  if (t && tree->CurrentNodeIsOpenGroup() && t->currentRow >= 0 && t->currentColumn >= 0)
    EditorMoveToCell(t->currentRow, t->currentColumn, 0);
  return 0;
}

std::int32_t RPRowpane::GetRichTextTarget(RPGob* object, kvp::gdi::Rect* out) {
  if (!out) return 0;
  *out = {};
  if (!object || !object->definition || !instance) return 0;
  // The object's x, y, width and height attributes (evaluated for the
  // current evaluation row), or the whole client area.
  GetObjectRect(object, out, 0);
  return 1;
}
