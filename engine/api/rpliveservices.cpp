#include "engine/api/rpliveservices.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/containers/shlist.h"
#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "engine/control/rppagelayout.h"
#include "engine/control/rppaint.h"
#include "engine/data/retrieve/rpblobio.h"
#include "engine/data/rpgroup.h"
#include "engine/data/update/rpshare.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/objects/rpgobclass.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpeditor.h"
#include "engine/instance/rpgrid.h"
#include "engine/instance/rpserviceif.h"
#include "engine/styles/crosstab/rpxtdef.h"
#include "engine/styles/nested/rpnested.h"
#include "platform/user/scroll.h"
#include "platform/user/user.h"

namespace {

RPColumnDef* column_of(const RPGob* object) {
  RPObjectDef* d = object ? object->definition : nullptr;
  return d && d->kind == RP_GOB_COLUMN ? static_cast<RPColumnDef*>(d) : nullptr;
}

bool has_display_format(const RPColumnDef* d) {
  const RPAttrValue* f = d ? d->format : nullptr;
  return f && (f->expr || (f->constant.text && f->constant.text[0]));
}

// The link of a nested instance (none for a report that is not nested).
NestedLink* link_of(const RPInstance* r) {
  return rpIsNestedInstance(r) ? static_cast<NestedLink*>(r->nestedLink) : nullptr;
}

RPEditStyleService* editors_of(const RPInstance* r) {
  return r && r->report ? dynamic_cast<RPEditStyleService*>(rpEditorService(r->report)) : nullptr;
}

const RPBlobCellOps* cell_ops(const RPObjectDef* object) {
  return object ? rpBlobCellOps(static_cast<std::uint8_t>(object->kind)) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- the control instance

bool RPLiveInstanceServices::IsQueryEdit(const RPInstance* r) {
  return r && (r->stateFlags & RP_STATE_QUERYMODE) && (r->optionFlags & RP_OPTION_QUERYSORT);
}

std::int32_t RPLiveInstanceServices::QueryState(const RPInstance* r) {
  return r && r->dataTable ? r->dataTable->currentRow : -1;
}

bool RPLiveInstanceServices::ColumnsLeaveTabOrder(const RPInstance* r) {
  return r && (r->optionFlags & RP_OPTION_NO_TAB_ORDER);
}

// A nested report retrieving the rows of one master row: the spill file
// holds the other master rows' items too.
bool RPLiveInstanceServices::IsRetrievingNested(const RPInstance* r) {
  const NestedLink* link = link_of(r);
  return link && (link->flags & NESTED_LINK_RETRIEVING);
}

std::uint32_t RPLiveInstanceServices::CurrentEditFlags(const RPInstance* r) {
  const RPEditStyleService* e = editors_of(r);
  if (!e || e->currentEntry < 0 || e->currentEntry >= static_cast<std::int16_t>(e->entries.size())) return 0;
  return e->entries[static_cast<std::size_t>(e->currentEntry)].word;
}

const char16_t* RPLiveInstanceServices::WebLocale(const RPInstance* r, int which) {
  return r && (which == 0 || which == 1) ? r->cultureName[which] : nullptr;
}

// A row the owner appended to its primary buffer reaches the sharing
// reports at once. In query mode the buffer holds criteria rows, which
// the sharers do not show.
void RPLiveInstanceServices::SharersRowAdded(RPInstance* r, std::int32_t row) {
  if (!r || (r->stateFlags & RP_STATE_QUERYMODE)) return;
  tblPassRowToSharers(r, row, RP_BUFFER_PRIMARY);
}

// A row's record of a report holds its group break and the group results
// of its levels.
void RPLiveInstanceServices::ReleaseRowSlot(RPInstance* r, RPRowSlot* slot) { tblReleaseRowGroups(r, slot); }

void RPLiveInstanceServices::SetGroupSortHold(RPInstance* r, std::int32_t hold) {
  if (r && r->report) r->report->groupSortHold = hold;
}

bool RPLiveInstanceServices::GroupSortHold(const RPInstance* r) { return r && r->report && r->report->groupSortHold > 0; }

// The focus rectangle shows while the control has the keyboard focus.
bool RPLiveInstanceServices::FocusRectHidden(const RPInstance* r) { return r && !(r->paintFlags & RP_PAINT_HAS_FOCUS); }

// Painting through a reference context (into a caller's context) paints
// everything, whatever the update region.
bool RPLiveInstanceServices::PaintsUnclipped(const RPInstance* r) { return r && (r->paintFlags & RP_PAINT_REFERENCE); }

// The editors and the grid's column list hold the old table's column
// objects, and query mode its criteria: they go before it does.
bool RPLiveInstanceServices::LeaveTable(RPInstance* r) {
  RPRowpane* report = r ? r->report : nullptr;
  if (!report) return false;
  const bool queryMode = (r->stateFlags & RP_STATE_QUERYMODE) != 0;
  if (queryMode) report->SetQueryMode(0);
  if (auto* editors = dynamic_cast<RPEditStyleService*>(rpEditorService(report))) editors->ReleaseEditors();
  if (RPObjectList* list = rpObjectList(r)) {
    r->objectList = nullptr;
    list->Free();
  }
  return queryMode;
}

void RPLiveInstanceServices::EnterTable(RPInstance* r, bool queryMode) {
  RPRowpane* report = r ? r->report : nullptr;
  if (!report || !r->dataTable) return;
  if (auto* grid = dynamic_cast<IRPGridService*>(report->Service(RPServiceSlot::Service7))) grid->RebuildColumns();
  report->CreateEditor();
  if (queryMode && !(r->stateFlags & RP_STATE_QUERYMODE)) report->SetQueryMode(0);
  auto* w = static_cast<kvp::HWND>(r->window);
  if (w && !(r->style & RP_CSTYLE_DATASTORE) && kvp::usr::is_window(w))
    kvp::usr::send_message(w, kvp::WM_VSCROLL, kvp::SB_TOP, 0);
  if (r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) > 0 && r->dataTable->tabObjectCount > 0)
    report->SetEditorCell(0, 0, 0, 1, -1, 0);
}

// ---------------------------------------------------------------- page layout

RPInstance* RPLiveInstanceServices::CompositeOf(RPInstance* r) {
  RPInstance* parent = EnclosingOf(r);
  return parent && parent->processing == RP_STYLE_COMPOSITE ? parent : nullptr;
}

RPInstance* RPLiveInstanceServices::EnclosingOf(RPInstance* r) {
  const NestedLink* link = link_of(r);
  RPInstance* parent = link ? link->parent : nullptr;
  return parent && rpLiveContains(parent) ? parent : nullptr;
}

bool RPLiveInstanceServices::ShowsNestedBackground(RPInstance* r) {
  if (!rpIsNestedInstance(r)) return true;
  const NestedLink* link = link_of(r);
  return link && link->reportObject && (link->reportObject->nestFlags & RP_NEST_SHOWBACKGROUND);
}

// The page record made current: its layout value is kept; a report with
// rows that does not sit in a composite (which keeps the state of its
// composite) shows from the page's first row. While printing the page
// begins with the group headers shown above that row. A previewed sheet is
// the page's already (the page index chose it), and the view's scroll into
// the sheet is the scroller's: it stays.
void RPLiveInstanceServices::ShowPage(RPInstance* r, const RPPageRecord* page) {
  if (!r || !page) return;
  r->pageLayoutValue = page->layoutValue;
  if (CompositeOf(r) || (r->stateFlags & RP_STATE_PRINT_PREVIEW)) return;
  const RPRowSlot* slot = rpRowSlotAt(r, page->firstRow);
  if (!slot) return;
  std::int32_t top = slot->top;
  if ((r->stateFlags & RP_STATE_PRINTING) && r->report) {
    std::vector<RPRowGroupBand> bands;
    rpRowGroupBands(r, r->report, page->firstRow, true, &bands);
    for (const RPRowGroupBand& b : bands)
      if (b.header && b.height > 0) top = std::min(top, b.top);
  }
  r->view.scrollY = top;
}

bool RPLiveInstanceServices::SetPrinterClips(RPInstance* r) {
  return r && r->report && r->report->PrinterSetClip(nullptr, nullptr) > 0;
}

// The sheet as the preview paints it: with newspaper columns the page index
// counts sheets, each holding `columns` pages of the table. The table's
// page rows stay as they are.
bool RPLiveInstanceServices::PreviewSheetTop(RPInstance* r, std::int32_t* top) {
  const RPPageLayout* layout = r ? PageLayout(r) : nullptr;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!layout || !layout->pages || !t || !top) return false;
  const std::int32_t columns = std::max(layout->columns, 1);
  const std::int32_t sheet = columns > 1 ? layout->pageIndex : layout->pageIndex + layout->pageOffset;
  const std::int32_t first = t->firstPageRow, last = t->lastPageRow;
  RPColumnPage page{};
  const bool shown = rpShowColumnPage(r, sheet * columns, &page);
  t->firstPageRow = first;
  t->lastPageRow = last;
  if (!shown) return false;
  *top = page.top;
  return true;
}

// In print preview the page is the preview's, inside its margins (canvas
// pixels); otherwise the client, less the right margin while printing.
RPPageWidths RPLiveInstanceServices::PageWidths(RPInstance* r) {
  if (!r) return RPPageWidths{0, 0, 0, 0, true};
  return RPPageWidths{r->previewPageWidth, r->pixelMargin[0], r->pixelMargin[2], rpClientWidth(r),
                      r->printColumns <= 1};
}

// ---------------------------------------------------------------- column objects

// With a display format an edit or ink-edit column edits its raw value: the
// editor must not take the formatted text for the value.
std::uint8_t RPLiveInstanceServices::ColumnFlags(const RPGob* object) {
  std::uint8_t flags = RPEngineInstanceServices::ColumnFlags(object);
  const RPColumnDef* d = column_of(object);
  if (!has_display_format(d)) return flags;
  flags |= 0x01;
  const std::uint32_t kind = d->editStyle & RP_EDIT_STYLE_MASK;
  if (kind == RP_EDIT_EDIT || kind == RP_EDIT_INKEDIT) flags |= 0x10;
  return flags;
}

void* RPLiveInstanceServices::EditStyle(const RPGob* object) {
  const RPColumnDef* d = column_of(object);
  return d ? d->styleRecord : nullptr;
}

// A protected column takes no criteria in query mode.
bool RPLiveInstanceServices::QueryProtected(const RPGob* object) {
  const RPColumnDef* d = column_of(object);
  const RPAttrValue* p = d ? d->protect : nullptr;
  if (!p) return false;
  return (p->expr ? p->current.integer : p->constant.integer) != 0;
}

// The column's number and its editor's entry.
std::int16_t RPLiveInstanceServices::EditorField(const RPGob* object, int which) {
  const RPColumnDef* d = column_of(object);
  if (!d) return 0;
  return which == 0 ? d->column : d->editorSlot;
}

const char16_t* RPLiveInstanceServices::DisplayFormat(RPInstance* r, RPGob* object) {
  RPColumnDef* d = column_of(object);
  return r && has_display_format(d) ? rpEvalFormat(r, d->format) : nullptr;
}

RPGob* RPLiveInstanceServices::GridColumnAt(RPInstance* r, std::int32_t row, std::int32_t x, std::int32_t y) {
  IRPGridService* grid = r ? rpGridService(r->report) : nullptr;
  return grid && grid->IsGrid() ? grid->ColumnObjectAt(row, x, y) : nullptr;
}

// ---------------------------------------------------------------- objects

bool RPLiveInstanceServices::IsVisible(RPInstance* r, RPObjectDef* object) {
  if (!object || !object->visible) return true;
  if (!object->visible->expr || !r) return RPEngineInstanceServices::IsVisible(r, object);
  return rpEvalBoolAttr(r, object->visible) == 1;
}

// A crosstab's definition object is never shown.
bool RPLiveInstanceServices::IsHidden(RPInstance* r, RPObjectDef* object) {
  (void)r;
  return object && object->kind == RP_GOB_CROSSTAB;
}

// The position and width as the definition gives them (report units).
bool RPLiveInstanceServices::Extent(RPInstance* r, RPObjectDef* object, RPObjectExtent* out) {
  (void)r;
  if (!object || !out) return false;
  const RPGobGeometry g = rpGobGeometry(object);
  if (!g.x) return false;
  *out = RPObjectExtent{rpAttrConstant(g.x), rpAttrConstant(g.width), rpAttrConstant(g.x2)};
  return true;
}

bool RPLiveInstanceServices::CrosstabSourceNames(RPInstance* r, char16_t*** names, std::int32_t* count) {
  *names = nullptr;
  *count = 0;
  shlist* list = r ? CrosstabParseSourceNames(r) : nullptr;
  if (!list) return false;
  std::int32_t n = 0;
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) ++n;
  auto* array = static_cast<char16_t**>(
      kvstg_alc(r->storage, static_cast<std::uint32_t>(sizeof(char16_t*) * (n > 0 ? n : 1)), r->pool));
  bool ok = array != nullptr;
  std::int32_t i = 0;
  for (void* e = shlist_get_first(list); ok && e; e = shlist_get_next(list)) {
    array[i] = kvstg_strdup(r->storage, static_cast<const char16_t*>(e), r->pool);
    ok = array[i++] != nullptr;
  }
  CrosstabFreeSourceList(r, list);
  if (!ok) {
    FreeCrosstabSourceNames(r, array, i);
    return false;
  }
  *names = array;
  *count = n;
  return true;
}

void RPLiveInstanceServices::FreeCrosstabSourceNames(RPInstance* r, char16_t** names, std::int32_t count) {
  if (!r || !names) return;
  for (std::int32_t i = 0; i < count; ++i)
    if (names[i]) kvstg_fee(r->storage, names[i]);
  kvstg_fee(r->storage, names);
}

// A graph's engine graphs and an OLE object's controls are made again at
// the next paint.
void RPLiveInstanceServices::DiscardEmbedded(RPInstance* r, RPObjectDef* object) {
  RPGob* gob = r && r->report && object ? r->report->FindGob(object) : nullptr;
  if (auto* graph = dynamic_cast<IRPGraphObject*>(gob)) graph->DestroyGraphs(r->report, 0);
  if (auto* ole = dynamic_cast<IRPOleObject*>(gob)) ole->DestroyControls(r->report, 0);
}

bool RPLiveInstanceServices::GraphFillsClient(RPInstance* r, const RPObjectDef* graph) {
  return r && graph && graph->kind == RP_GOB_GRAPH && (graph->flags & RP_GOB_SIZETODISPLAY);
}

void RPLiveInstanceServices::InkCursorRequest(RPInstance* r, RPObjectDef* ink, std::int32_t x, std::int32_t y) {
  (void)x;
  (void)y;
  const RPBlobCellOps* ops = cell_ops(ink);
  if (r && ops && ops->pointer) ops->pointer(r, r->view.mouseRow, ink);
}

// ---------------------------------------------------------------- blob cells

bool RPLiveInstanceServices::BlobBytes(RPInstance* r, RPObjectDef* object, std::int32_t buffer, std::int32_t row,
                                       std::int32_t column, void* item, std::vector<std::uint8_t>* out) {
  const RPBlobCellOps* ops = cell_ops(object);
  return r && ops && ops->changeBytes && ops->changeBytes(r, buffer, row, column, item, out);
}

bool RPLiveInstanceServices::TakeBlobBytes(RPInstance* r, RPObjectDef* object, std::int32_t buffer, std::int32_t row,
                                           std::int32_t column, const std::uint8_t* bytes, std::size_t count) {
  const RPBlobCellOps* ops = cell_ops(object);
  return r && ops && ops->takeBytes && ops->takeBytes(r, buffer, row, column, bytes, count);
}

namespace {
RPLiveInstanceServices g_services;
}  // namespace

void rpInstallInstanceServices() { rpSetInstanceServices(&g_services); }
