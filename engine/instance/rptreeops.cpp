// The tree operations of a tree-style report (expanding, collapsing and
// selecting nodes, asked of the owner first), the walkers that carry a state
// change into the nested instances of every row, and small report services:
// the print scale, the bands that size themselves, the crosstab definition,
// a temporary compound file's name and the painting of ink pictures and
// table blobs by their site managers.
#include <algorithm>
#include <cstdint>

#include "base/strings/kvstgstr.h"
#include "engine/data/retrieve/rpblobio.h"
#include "engine/definition/rpobject.h"
#include "engine/expr/util/rpgeometry.h"
#include "engine/instance/rpinstance.h"
#include "engine/definition/rplive.h"
#include "engine/instance/rpserviceif.h"
#include "platform/gdi/icons.h"
#include "platform/dl/dl.h"
#include "platform/storage/storage.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace {

using Change = IRPTreeNodes::Change;

// Every report keeps a tree object; only one with tree attributes is a tree.
IRPTreeNodes* tree_of(RPRowpane* report) {
  // The part is looked up afresh on every call, so callers can ask again after the owner has run.
  // Null covers a report without an instance, one without tree attributes and a part that is no
  // node table.
  return report->instance && report->instance->tree ? dynamic_cast<IRPTreeNodes*>(report->Part(RPReportPart::Tree))
                                                    : nullptr;
}

// Decides which pair of owner events change_tree raises. Any change not listed here counts as an
// expansion, so a new collapsing kind must be added here too.
bool collapses(Change change) {
  return change == Change::Collapse || change == Change::CollapseAll || change == Change::CollapseAllChildren ||
         change == Change::CollapseLevel;
}

// One expand or collapse: the owner is asked with (notifyRow, notifyLevel),
// the node table is given (row, level) from 0.
std::int32_t change_tree(RPRowpane* report, Change change, std::int32_t notifyRow, std::int32_t notifyLevel,
                         std::int32_t row, std::int32_t level) {
  IRPTreeNodes* tree = tree_of(report);
  // The results of a change: -16 when the report is no tree, 0 when the owner refuses, -5 when the
  // node table fails, 1 when it is done.
  if (!tree) return -16;
  const bool collapse = collapses(change);
  return rpArmed(report->instance, [&]() -> std::int32_t {
    const std::int32_t allowed = collapse ? report->NotifyTreeCollapsing(notifyRow, notifyLevel)
                                          : report->NotifyTreeExpanding(notifyRow, notifyLevel);
    if (!allowed) return 0;
    // The owner may have replaced the tree runtime while it answered.
    tree = tree_of(report);
    if (!tree) return -16;
    const std::int32_t result = tree->ChangeNodes(change, row, level);
    if (result != 1) return -5;
    // The layout is redone before the closing event, so the owner is told of the change only after
    // the relayout has run.
    report->RelayoutTree();
    if (collapse) {
      report->NotifyTreeCollapsed(notifyRow, notifyLevel);
    } else {
      report->NotifyTreeExpanded(notifyRow, notifyLevel);
    }
    return result;
  });
}

// The band rectangle of a node grown by 2 pixels at top and bottom,
// invalidated in the report's window.
void invalidate_node(RPRowpane* report, IRPTreeNodes* tree, std::int32_t row, std::int32_t level) {
  kvp::gdi::Rect rect{};
  // A report without a window, or a node without a rectangle, has nothing to repaint.
  if (!report->instance || !report->instance->window || !tree->NodeRect(row, level, &rect)) return;
  // A node from 100 to 120 is invalidated from 98 to 122.
  rect.top -= 2;
  rect.bottom += 2;
  kvp::usr::invalidate_rect(static_cast<kvp::HWND>(report->instance->window), &rect, true);
}

void invalidate_nodes(RPRowpane* report, IRPTreeNodes* tree, bool hadPrevious, std::int32_t previousRow,
                      std::int32_t previousLevel, std::int32_t row, std::int32_t level) {
  // The old node is repainted to lose its highlight; when it is also the new one, the single call
  // below is enough.
  if (hadPrevious && (previousRow != row || previousLevel != level))
    invalidate_node(report, tree, previousRow, previousLevel);
  invalidate_node(report, tree, row, level);
}

// Moves the selection one visible node on or back. It gives 1 only when the selection moved; no
// tree, no selection, no neighbour and a refusal all give 0.
std::int32_t move_selection(RPRowpane* report, bool next) {
  IRPTreeNodes* tree = tree_of(report);
  std::int32_t row = 0, level = 0;
  if (!tree || !tree->SelectedNode(&row, &level)) return 0;
  std::int32_t toRow = 0, toLevel = 0;
  if (!tree->AdjacentVisibleNode(row, level, next, &toRow, &toLevel)) return 0;
  // A neighbour that is the node itself means there is nowhere to go, so the owner is not asked.
  if (toRow == row && toLevel == level) return 0;
  const std::int32_t result = rpArmed(report->instance, [&]() -> std::int32_t {
    // Positions are counted from 0 here and from 1 for the owner: node (4, 0) is announced as (5,
    // 1).
    if (!report->NotifyTreeNodeSelecting(toRow + 1, toLevel + 1)) return 0;
    tree = tree_of(report);
    if (!tree || tree->SelectNode(toRow, toLevel) != 1) return 0;
    report->NotifyTreeNodeSelected(toRow + 1, toLevel + 1);
    // The closing event can run owner code too, so the tree is fetched once more before it is used
    // for the repaint.
    if ((tree = tree_of(report))) invalidate_nodes(report, tree, true, row, level, toRow, toLevel);
    return 1;
  });
  return result == 1 ? 1 : 0;
}

// ---- nested walkers

enum class NestedChange { Preview, PreviewZoom, Zoom, PrepareForPrint };

// Carries the change through the untyped context of ForEachObjectOfKind. It lives on the stack of
// walk_nested, so no callback may keep a pointer to it.
struct NestedWalk {
  RPInstance* master;
  NestedChange change;
  std::int32_t value;
};

// Declared ahead because the walk is recursive: apply_nested calls walk_nested, whose callback
// walk_object calls apply_nested for each child.
void apply_nested(RPInstance* child, NestedChange change, std::int32_t value);

// Every nested instance of the master's rows that belongs to the object.
std::int32_t walk_object(RPGob* object, void* context) {
  const auto* walk = static_cast<const NestedWalk*>(context);
  RPNestedReports& nested = rpNestedReports();
  const std::int32_t count = nested.Count(walk->master);
  for (std::int32_t i = 0; i < count; ++i) {
    RPNestedReportEntry entry{};
    // The entries are listed per master, not per object, so those of other report objects are
    // passed over by comparing definitions.
    if (!nested.Entry(walk->master, i, &entry) || entry.object != object->definition || !entry.child) continue;
    // The entry may name an instance that is no longer live, so this is checked before the child
    // is touched.
    if (!rpLiveContains(entry.child)) continue;
    apply_nested(entry.child, walk->change, walk->value);
  }
  return 0;  // on to the next object
}

void walk_nested(RPInstance* master, NestedChange change, std::int32_t value) {
  if (!master || !master->report) return;
  NestedWalk walk{master, change, value};
  master->report->ForEachObjectOfKind(&walk, walk_object, RP_GOB_REPORT);
}

void apply_nested(RPInstance* child, NestedChange change, std::int32_t value) {
  switch (change) {
    case NestedChange::Preview:
      if (value) {
        child->stateFlags |= RP_STATE_PRINT_PREVIEW;
      } else {
        child->stateFlags &= ~RP_STATE_PRINT_PREVIEW;
      }
      // The flag is changed first, so that the bands are reset with the new state in place.
      if (child->report) child->report->ResetBands();
      break;
    case NestedChange::PreviewZoom:
      // The zoom keeps its sign in 16 bits and the flag repeats the sign: -75 stores -75 and sets
      // the flag, 100 stores 100 and clears it.
      child->previewZoom = static_cast<std::int16_t>(value);
      if (value < 0) {
        child->stateFlags |= RP_STATE_PREVIEW_ZOOM_NEGATIVE;
      } else {
        child->stateFlags &= ~RP_STATE_PREVIEW_ZOOM_NEGATIVE;
      }
      break;
    case NestedChange::Zoom: child->zoom = static_cast<std::int16_t>(value); break;
    case NestedChange::PrepareForPrint:
      // 0 before the job's layout, 1 when the job gives the report back
      // to the screen.
      if (value == 1) child->stateFlags &= ~RP_STATE_PRINTING;
      // Both values reset the bands; only 1 also clears the printing flag.
      if (child->report) child->report->ResetBands();
      break;
  }
  // A nested instance whose own rows hold nested reports passes it on.
  if (child->optionFlags & RP_OPTION_NESTED) walk_nested(child, change, value);
}

}  // namespace

// Rows and levels come in counted from 1. Expand(3, 2) asks the owner about (3, 2) and changes
// node (2, 1) of the table.
std::int32_t RPRowpane::Expand(std::int32_t row, std::int32_t level) {
  return change_tree(this, Change::Expand, row, level, row - 1, level - 1);
}
std::int32_t RPRowpane::Collapse(std::int32_t row, std::int32_t level) {
  return change_tree(this, Change::Collapse, row, level, row - 1, level - 1);
}
// A change of the whole tree has no node, so -1 stands for row and level on both sides.
std::int32_t RPRowpane::ExpandAll() { return change_tree(this, Change::ExpandAll, -1, -1, -1, -1); }
std::int32_t RPRowpane::CollapseAll() { return change_tree(this, Change::CollapseAll, -1, -1, -1, -1); }
std::int32_t RPRowpane::ExpandAllChildren(std::int32_t row, std::int32_t level) {
  return change_tree(this, Change::ExpandAllChildren, row, level, row - 1, level - 1);
}
std::int32_t RPRowpane::CollapseAllChildren(std::int32_t row, std::int32_t level) {
  return change_tree(this, Change::CollapseAllChildren, row, level, row - 1, level - 1);
}
// A level change has no row: ExpandLevel(2) asks the owner with (-1, 2) and gives the table (-1,
// 1).
std::int32_t RPRowpane::ExpandLevel(std::int32_t level) {
  return change_tree(this, Change::ExpandLevel, -1, level, -1, level - 1);
}
std::int32_t RPRowpane::CollapseLevel(std::int32_t level) {
  return change_tree(this, Change::CollapseLevel, -1, level, -1, level - 1);
}

// Success is 0 here, not 1 as for the changes, and the answer goes to *expanded, which may be
// null. A node the table cannot answer for gives -5 and leaves *expanded alone.
std::int32_t RPRowpane::IsExpanded(std::int32_t row, std::int32_t level, std::int32_t* expanded) {
  IRPTreeNodes* tree = tree_of(this);
  if (!tree) return -16;
  bool open = false;
  if (!tree->NodeExpanded(row - 1, level - 1, &open)) return -5;
  if (expanded) *expanded = open ? 1 : 0;
  return 0;
}

// With notify 0 the owner is neither asked nor told, but the selection and the repaint are the
// same.
std::int32_t RPRowpane::SelectTreeNode(std::int32_t row, std::int32_t level, std::int32_t notify) {
  RPRowpane* report = this;
  IRPTreeNodes* tree = tree_of(report);
  if (!tree) return -16;
  return rpArmed(instance, [&]() -> std::int32_t {
    if (notify && !report->NotifyTreeNodeSelecting(row, level)) return 0;
    if (!(tree = tree_of(report))) return -16;
    std::int32_t previousRow = 0, previousLevel = 0;
    // Read after the owner has answered, because its handler may itself have moved the selection;
    // the node repainted as the old one must be the one selected just before the change.
    const bool hadPrevious = tree->SelectedNode(&previousRow, &previousLevel);
    const std::int32_t result = tree->SelectNode(row - 1, level - 1);
    if (result != 1) return -5;
    if (notify) report->NotifyTreeNodeSelected(row, level);
    if ((tree = tree_of(report)))
      invalidate_nodes(report, tree, hadPrevious, previousRow, previousLevel, row - 1, level - 1);
    return result;
  });
}

std::int32_t RPRowpane::SelectPriorTreeNode() { return move_selection(this, false); }
std::int32_t RPRowpane::SelectNextTreeNode() { return move_selection(this, true); }

// Reaches the nested instances only; this report's own state is left as it is. Any nonzero value
// is passed on as 1.
void RPRowpane::NestedSetPreview(std::int32_t on) {
  walk_nested(instance, NestedChange::Preview, on ? 1 : 0);
}
void RPRowpane::NestedSetPreviewZoom(std::int32_t zoom) {
  walk_nested(instance, NestedChange::PreviewZoom, zoom);
}
void RPRowpane::NestedSetZoom(std::int32_t zoom) {
  walk_nested(instance, NestedChange::Zoom, zoom);
}
void RPRowpane::NestedPrepareForPrint(std::int32_t value) {
  walk_nested(instance, NestedChange::PrepareForPrint, value);
}

double RPRowpane::PrintScale() const {
  const double horizontal = HorizontalPrintScale(), vertical = VerticalPrintScale();
  return horizontal < vertical ? horizontal : vertical;
}

std::int32_t RPRowpane::AnyBandAutoHeight() const {
  // Accepts null, so bands the report or a group lacks need no test of their own.
  auto sizes = [](const RPBand* band) { return band && band->definition && band->definition->heightAutosize != 0; };
  for (RPBand* b = firstHeader; b; b = b->next)
    if (sizes(b)) return 1;
  // The casts give the list one element type, which the loop over a braced list needs.
  for (const RPBand* b : {static_cast<const RPBand*>(detail), static_cast<const RPBand*>(summary),
                          static_cast<const RPBand*>(footer), static_cast<const RPBand*>(foreground),
                          static_cast<const RPBand*>(background)})
    if (sizes(b)) return 1;
  for (RPGroup* g = firstGroup; g; g = g->next)
    if (sizes(g->headerBand) || sizes(g->trailerBand)) return 1;
  return 0;
}

RPGob* RPRowpane::FindCrosstabObject() const {
  if (!instance || !instance->IsProcessing(RP_STYLE_CROSSTAB) || !detail) return nullptr;
  for (RPGob* o = detail->first; o; o = o->next)
    if (o->definition && o->definition->kind == RP_GOB_CROSSTAB &&
        static_cast<const RPCrosstabDef*>(o->definition)->crosstabOnly)
      return o;
  return nullptr;
}

// Creates a storage without giving a name, asks it which name it got and releases it. The result
// is a copy in the instance's storage, or null when a step fails.
char16_t* RPRowpane::CreateTempStorageName() {
  if (!instance) return nullptr;
  // The OLE layer of the virtual machine is started when it is loaded.
  if (kvp::HMODULE vm = kvp::dl::loaded_module(u"kvvm.dll"))
    if (auto init = reinterpret_cast<std::int32_t (*)()>(kvp::dl::get_proc_address(vm, "KVROI_Init"))) init();
  constexpr std::uint32_t kMode = 0x1000 | 0x2 | 0x10;  // create, read-write, share exclusive: 4114
  kvp::IStorage* storage = nullptr;
  if (kvp::FAILED(kvp::stg::create_docfile(nullptr, kMode, 0, &storage)) || !storage) return nullptr;
  kvp::STATSTG stat{};
  char16_t* copy = nullptr;
  if (kvp::SUCCEEDED(storage->Stat(&stat, 0)) && stat.pwcsName) {
    copy = kvstg_strdup(instance->storage, stat.pwcsName, instance->pool);
    // The name from Stat is task memory owned by the caller, so it is freed once copied.
    kvp::stg::task_mem_free(stat.pwcsName);
  }
  storage->Release();
  return copy;
}

// The ink pictures' and table blobs' cells are painted by the layers that
// keep their items (nothing without one).
namespace {
std::int32_t paint_cell(std::uint8_t kind, RPInstance* r, RPPaintContext* context, std::int32_t row, RPGob* object) {
  const RPBlobCellOps* ops = rpBlobCellOps(kind);
  // A kind without registered operations, or without a paint function, gives 0 and paints nothing.
  return ops && ops->paint ? ops->paint(r, context, row, object) : 0;
}
}  // namespace

std::int32_t RPRowpane::PaintInkPicture(RPPaintContext* context, std::int32_t row, RPGob* object) {
  return paint_cell(RP_GOB_INKPIC, instance, context, row, object);
}
std::int32_t RPRowpane::PaintTableBlob(RPPaintContext* context, std::int32_t row, RPGob* object) {
  return paint_cell(RP_GOB_TABLEBLOB, instance, context, row, object);
}
