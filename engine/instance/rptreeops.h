#pragma once
// Operations of a report object that the tree style, the nested reports,
// the buttons and the painters reach: the tree operations (asked of the
// owner first), the walkers that carry a state change into every nested
// instance, and small report services.
#include <cstdint>

#include "engine/definition/rpobject.h"
#include "platform/gdi/types.h"

// Tree operations (rows and levels from 1): 1 done, 0 the owner refused,
// -5 the node table refused, -16 not a tree report; -1 when the owner
// destroyed the report during a notification.
std::int32_t rpExpand(RPRowpane* report, std::int32_t row, std::int32_t level);
std::int32_t rpCollapse(RPRowpane* report, std::int32_t row, std::int32_t level);
std::int32_t rpExpandAll(RPRowpane* report);
std::int32_t rpCollapseAll(RPRowpane* report);
std::int32_t rpExpandAllChildren(RPRowpane* report, std::int32_t row, std::int32_t level);
std::int32_t rpCollapseAllChildren(RPRowpane* report, std::int32_t row, std::int32_t level);
std::int32_t rpExpandLevel(RPRowpane* report, std::int32_t level);
std::int32_t rpCollapseLevel(RPRowpane* report, std::int32_t level);
// 0 and the flag, -5 no such node, -16 not a tree report.
std::int32_t rpIsExpanded(RPRowpane* report, std::int32_t row, std::int32_t level, std::int32_t* expanded);
std::int32_t rpSelectTreeNode(RPRowpane* report, std::int32_t row, std::int32_t level, std::int32_t notify);
// The selection moved one visible node up or down: 1 moved, 0 not.
std::int32_t rpSelectPriorTreeNode(RPRowpane* report);
std::int32_t rpSelectNextTreeNode(RPRowpane* report);

// The state changes carried into the nested instances of every row, at
// every depth: print preview on or off, the preview zoom (negative: to
// fit), the zoom, the preparation for printing.
void rpNestedSetPreview(RPRowpane* report, std::int32_t on);
void rpNestedSetPreviewZoom(RPRowpane* report, std::int32_t zoom);
void rpNestedSetZoom(RPRowpane* report, std::int32_t zoom);
void rpNestedPrepareForPrint(RPRowpane* report, std::int32_t value);

// The smaller of the two print scales (the vertical one when equal).
double rpPrintScale(const RPRowpane* report);
// A built-in button picture (numbers 1 to 20, the button actions) as a
// bitmap the caller deletes; none for another number.
kvp::HBITMAP rpLoadButtonPicture(std::int32_t number, std::int32_t dib);
// 1 when a band of the report sizes its height itself.
std::int32_t rpAnyBandAutoHeight(const RPRowpane* report);
// In the crosstab style the detail band's crosstab definition; none.
RPGob* rpFindCrosstabObject(const RPRowpane* report);
// The name of a new temporary compound file (a text of the report's pool
// that the caller frees), or none when it cannot be made.
char16_t* rpCreateTempStorageName(RPRowpane* report);
// The content of an ink picture or table blob object for a row, drawn by
// the report's site manager of that kind: 1 drawn, 0 without one.
std::int32_t rpPaintInkPicture(RPRowpane* report, RPPaintContext* context, std::int32_t row, RPGob* object);
std::int32_t rpPaintTableBlob(RPRowpane* report, RPPaintContext* context, std::int32_t row, RPGob* object);
