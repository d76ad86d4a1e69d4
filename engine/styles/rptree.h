#pragma once
// The tree presentation: the "tree(" attributes of a definition with their
// level records, and the node table that the layout fills for each row
// (the chain of nodes of the group levels a row starts, ending at its
// leaf), with the expand, collapse, visibility, hit-testing and selection
// operations the instance, the painter and the mouse ask of it. Both halves
// live in one RPTree, which every report object makes.
#include <cstdint>

#include "engine/control/rptreepaint.h"
#include "engine/definition/rptreerecords.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpsyntax.h"
#include "engine/instance/rpserviceif.h"

// RPInstance::layoutFlags: defaultexpandtolevel changed, the node table is
// made again by the next layout.
inline constexpr std::uint32_t RP_LAYOUT_TREE_EXPAND_CHANGED = 0x100;

inline RPTreeAttrs* rpTreeAttrs(const RPInstance* instance) {
  return instance ? static_cast<RPTreeAttrs*>(instance->tree) : nullptr;
}

// The attributes after "tree(" up to the first token that is not a name:
// 0, or non-zero on failure.
std::int16_t rpParseTree(RPCompileContext* context);
// The list after "level=(": a new record, or none on failure.
RPTreeLevel* rpParseTreeLevel(RPCompileContext* context);

class RPTree;

// The node table of a tree (rows and levels from 0; the leaf level is the
// level count).
class TreeNodeTable {
 public:
  explicit TreeNodeTable(RPTree* tree) : tree_(tree) {}
  ~TreeNodeTable();
  TreeNodeTable(const TreeNodeTable&) = delete;
  TreeNodeTable& operator=(const TreeNodeTable&) = delete;

  RPTreeNode* AddNode(std::int32_t row, std::int32_t level, std::int32_t position, std::int32_t height);
  RPTreeNode* FindNode(std::int32_t row, std::int32_t level) const;
  std::int32_t GetLevelCount() const;
  std::int32_t RowCount() const { return rowCount_; }
  RPTreeNode* FirstNode(std::int32_t row) const;
  std::int32_t GetExpanded(std::int32_t row, std::int32_t level, std::int32_t* expanded) const;
  std::int32_t Expand(std::int32_t row, std::int32_t level);
  std::int32_t Collapse(std::int32_t row, std::int32_t level);
  std::int32_t ExpandAll();
  std::int32_t CollapseAll();
  std::int32_t ExpandAllChildren(std::int32_t row, std::int32_t level);
  std::int32_t CollapseAllChildren(std::int32_t row, std::int32_t level);
  std::int32_t ExpandLevel(std::int32_t level);
  std::int32_t CollapseLevel(std::int32_t level);
  std::int32_t GetCollapsed(std::int32_t row, std::int32_t level) const;
  void SetCollapsed(std::int32_t row, std::int32_t level, std::int32_t flag);
  std::int32_t GetNodeY(std::int32_t row, std::int32_t level) const;
  void SetNodeY(std::int32_t row, std::int32_t level, std::int32_t position);
  std::int32_t GetNodeHeight(std::int32_t row, std::int32_t level) const;
  void SetNodeHeight(std::int32_t row, std::int32_t level, std::int32_t height);
  std::int32_t IsNodeVisible(std::int32_t row, std::int32_t level) const;
  std::int32_t IsRowVisible(std::int32_t row, std::int32_t level) const;
  std::int32_t IsRowFirstNodeVisible(std::int32_t row) const;
  // The names the layout and the data table use: the row's first node is
  // shown; the node is on the leaf level or collapsed.
  std::int32_t IsRowNodeVisible(std::int32_t row) const { return IsRowFirstNodeVisible(row); }
  std::int32_t IsNodeLeafOrCollapsed(std::int32_t row, std::int32_t level) const;
  std::int32_t GetRowHeight(std::int32_t row, bool withLeaf) const;
  RPTreeNode* FindNodeAtY(RPRowpane* report, std::int32_t y) const;
  std::int32_t HitTestIcon(RPRowpane* report, std::int32_t x, std::int32_t y, std::int32_t* row,
                           std::int32_t* level) const;
  std::int32_t SelectNode(std::int32_t row, std::int32_t level, std::int32_t select);
  std::int32_t SelectNextNode();
  std::int32_t SelectPrevNode();
  RPTreeNode* NextVisibleNode(const RPTreeNode* node) const;
  RPTreeNode* PrevVisibleNode(const RPTreeNode* node) const;
  RPTreeNode* CurrentNode() const { return current_; }
  std::int32_t IsCurrentNode(std::int32_t row, std::int32_t level) const;
  std::int32_t SetCurrentNode(std::int32_t row, std::int32_t level) { return SelectNode(row, level, 1); }
  kvp::HBITMAP GetStateBitmap(std::int32_t collapsed);
  // Saved states: per saved row, the (level, collapsed flag) pairs of its
  // chain. Filled by the data table before rows move.
  void SaveRows();
  std::int32_t MoveRows(std::int32_t savedFirst, std::int32_t savedLast, std::int32_t rowFirst,
                        std::int32_t rowLast);
  void ClearList();
  void Reset();
  // Exchanges the nodes, the current node and the saved states with
  // another table of the same report.
  void Swap(TreeNodeTable& other);

 private:
  bool NodeVisible(const RPTreeNode* node) const;
  bool ValidRow(std::int32_t row) const { return row >= 0 && row < rowCount_; }
  void SetSubtree(RPTreeNode* node, std::int16_t flag);
  struct SavedState;

  RPTree* tree_;
  std::int32_t rowCount_ = 0;
  std::int32_t rowCapacity_ = 0;
  RPTreeNode** rows_ = nullptr;
  kvp::HBITMAP expandedBitmap_ = nullptr;
  kvp::HBITMAP collapsedBitmap_ = nullptr;
  RPTreeNode* current_ = nullptr;
  SavedState* saved_ = nullptr;
  std::int32_t savedCount_ = 0;
};

class RPTree final : public RPVisualObject, public IRPTreeNodes {
 public:
  explicit RPTree(RPRowpane* report);
  ~RPTree() override = default;

  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override;
  std::int32_t Accept(IRPVisitor*) override { return 1; }
  std::int16_t DescribeLevelAttr(RPRequestContext* context, std::int32_t level, const char16_t* attribute);
  std::int16_t ModifyLevelAttr(RPRequestContext* context, std::int32_t level, const char16_t* attribute);

  // The tree attributes of the report, or none.
  RPTreeAttrs* Attrs() const;
  // The groups of the report: the level count of the node table.
  std::int32_t GroupCount() const;
  RPRowpane* Report() const { return report_; }
  TreeNodeTable& Nodes() { return nodes_; }
  // Exchanges what the two trees of one report hold (their nodes and the
  // first visible node): a shared nested instance keeps one such state per
  // master row and holds the row's while it serves it.
  void SwapState(RPTree& other);

  // The instance's tree operations.
  std::int32_t VisibleNodeCount() override;
  std::int32_t FirstVisibleNode() override { return firstVisible_; }
  void SetFirstVisibleNode(std::int32_t index) override { firstVisible_ = index; }
  std::int32_t NodeRow(std::int32_t index) override;
  bool CurrentNodeIsOpenGroup() override;
  std::int32_t ChangeNodes(Change change, std::int32_t row, std::int32_t level) override;
  bool NodeExpanded(std::int32_t row, std::int32_t level, bool* expanded) override;
  std::int32_t SelectNode(std::int32_t row, std::int32_t level) override;
  bool SelectedNode(std::int32_t* row, std::int32_t* level) override;
  bool AdjacentVisibleNode(std::int32_t row, std::int32_t level, bool next, std::int32_t* toRow,
                           std::int32_t* toLevel) override;
  bool NodeRect(std::int32_t row, std::int32_t level, kvp::gdi::Rect* out) override;

  // The layout: the chain of a row made when missing (the nodes of the
  // group levels it starts, then its leaf), so that its visibility is known
  // before it is placed.
  void EnsureRowChain(std::int32_t row);

 private:
  RPTreeLevel* LevelRecord(std::int32_t level, bool create);
  RPRowpane* report_;
  TreeNodeTable nodes_;
  std::int32_t firstVisible_ = 0;
};

// The tree of a report, or none.
RPTree* rpTreeOf(const RPInstance* instance);

// Horizontal offset of a level in pixels / report units; 0 without tree
// attributes.
std::int32_t TreeIndentX(RPRowpane* report, std::int32_t level);
std::int32_t TreeIndentXUnits(RPRowpane* report, std::int32_t level);
// A size of n pixels at 100 % zoom in pixels at the report's zoom.
std::int32_t TreeUnitsAt100(RPRowpane* report, std::int32_t pixels);
std::int32_t TreeUnitsAt100Y(RPRowpane* report, std::int32_t pixels);

// Installs the tree style: every report object makes its RPTree, the
// "tree(" statement is read, and the layout, painter and geometry ask the
// node table.
void rpInstallTreeStyle();
