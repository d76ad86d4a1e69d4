#pragma once
// What the paint service reads of a tree-style report to draw its
// connecting lines, expand boxes and node icons: the tree definition's
// settings and the node table of the tree style. The base knows no tree
// (the report is drawn without tree lines).
#include <cstdint>
#include <string>

#include "engine/definition/rprecords.h"

// One node of the node table (made one by one by the tree style).
struct RPTreeNode {
  RPTreeNode* parent = nullptr;
  RPTreeNode* nextSibling = nullptr;
  RPTreeNode* firstChild = nullptr;
  RPTreeNode* nextInRow = nullptr;  // the next node that begins at the same row (one level deeper)
  RPTreeNode* previousSibling = nullptr;
  std::int32_t top = 0;     // its position in the detail band (layout pixels)
  std::int16_t level = 0;   // 0 the outermost group; the level count is a leaf (a detail row)
  std::int16_t state = 0;   // 0 expanded, 1 collapsed
  std::int32_t height = 0;  // the span of the detail band it covers (pixels)
  std::int32_t row = 0;     // from 0
};
using RPTreePaintNode = RPTreeNode;

// The settings of the tree definition.
struct RPTreePaintDefinition {
  bool connectLines = true;      // showconnectlines
  bool leafLines = true;         // showleafnodeconnectlines
  bool icons = false;            // showtreenodeicon
  std::int32_t indent = 0;       // report units
  std::int16_t alignMode = 0;    // stateiconalignmode: 0 middle, 1 top, 2 bottom
  std::int16_t levels = 0;       // the group levels n
};

class RPTreePainting {
 public:
  virtual ~RPTreePainting() = default;
  // False when the report is not a tree report.
  virtual bool Definition(RPInstance* instance, RPTreePaintDefinition* out) {
    (void)instance; (void)out; return false;
  }
  // The nodes that begin at a row, from the outermost inward (none: the
  // row is outside the table).
  virtual const RPTreePaintNode* RowNodes(RPInstance* instance, std::int32_t row) {
    (void)instance; (void)row; return nullptr;
  }
  // None of the node's ancestors is collapsed.
  virtual bool IsNodeVisible(RPInstance* instance, const RPTreePaintNode* node) {
    (void)instance;
    for (const RPTreePaintNode* p = node ? node->parent : nullptr; p; p = p->parent)
      if (p->state != 0) return false;
    return node != nullptr;
  }
  // The icon name of the node's level record for its state, evaluated for
  // its row: empty when the level has none (or no record).
  virtual std::u16string IconName(RPInstance* instance, const RPTreePaintNode* node) {
    (void)instance; (void)node; return {};
  }
};
RPTreePainting& rpTreePainting();
// Installs the tree layer's view (none restores the base); the previous one.
RPTreePainting* rpSetTreePainting(RPTreePainting* painting);
