#pragma once
// The report items that graph values and texts read and write: one table of
// the engine's item operations. Its defaults fail every call (the failure
// code of each operation) and report the missing interface to the debug
// trace until the engine installs its own; tests put a recording table in
// its place.
#include <cstdint>

#include "base/datetime/shtime.h"
#include "base/seams/seams.h"

namespace kvgraph {

using ReportHandle = void*;  // the report control window

// X(entry, type, default, kind); the defaults are bgrseams.cpp's, which fail
// (each with its failure code) and name themselves in the trace. The engine
// installs its report host's operations (engine/api/rpgraphhost.cpp).
#define KV_GRAPH_ITEM_OPERATIONS(X)                                                                                  \
  X(rpGetColumnType, std::int32_t(ReportHandle report, std::int16_t column), missing_rpGetColumnType,                \
    KV_GRAPH_ITEM_KIND)                                                                                              \
  X(rpGetItemString,                                                                                                 \
    std::int32_t(ReportHandle report, std::int32_t row, std::int16_t column, char16_t* buffer, std::int32_t size),   \
    missing_rpGetItemString, KV_GRAPH_ITEM_KIND)                                                                     \
  X(rpGetItemDouble, std::int32_t(ReportHandle report, std::int32_t row, std::int16_t column, double* out),          \
    missing_rpGetItemDouble, KV_GRAPH_ITEM_KIND)                                                                     \
  X(rpGetItemDateTime, std::int32_t(ReportHandle report, std::int32_t row, std::int16_t column, SHTime* out),        \
    missing_rpGetItemDateTime, KV_GRAPH_ITEM_KIND)                                                                   \
  X(rpSetItemString,                                                                                                 \
    std::int32_t(ReportHandle report, std::int32_t row, std::int16_t column, const char16_t* text),                  \
    missing_rpSetItemString, KV_GRAPH_ITEM_KIND)                                                                     \
  X(rpSetItemDouble,                                                                                                 \
    std::int32_t(ReportHandle report, std::int32_t row, std::int16_t column, const double* value),                   \
    missing_rpSetItemDouble, KV_GRAPH_ITEM_KIND)                                                                     \
  X(rpSetItemDateTime, std::int32_t(ReportHandle report, std::int32_t row, std::int16_t column, SHTime value),       \
    missing_rpSetItemDateTime, KV_GRAPH_ITEM_KIND)
#define KV_GRAPH_ITEM_KIND KV_SEAM_STANDIN("the report's item interface is not installed")

struct ItemOperations {
  KV_GRAPH_ITEM_OPERATIONS(KV_SEAM_MEMBER)
};

// The table in use.
const ItemOperations& items();
// Puts a table in place (null: the defaults); the table that was in use.
const ItemOperations* install_items(const ItemOperations* table);
// The defaults, which fail.
const ItemOperations& missing_items();

// The hidden report that evaluates the texts' expressions: compiled from a
// syntax and created as a report control, given its row, asked for its
// column numbers, changed by Modify requests, given a parent and
// destroyed; its expression dialog edits an expression (0 with a new text,
// which freeText gives back). The defaults fail (create -1, the dialog -9)
// and report the missing interface.
#define KV_GRAPH_ANCHOR_OPERATIONS(X)                                                                                \
  X(create, std::int32_t(std::intptr_t owner, void* window, const char16_t* syntax, void** out),                     \
    missing_anchor_create, KV_GRAPH_ANCHOR_KIND)                                                                     \
  X(insertRow, std::int32_t(void* anchor), missing_anchor_insertRow, KV_GRAPH_ANCHOR_KIND)                           \
  X(columnNumber, std::int16_t(void* anchor, const char16_t* name), missing_anchor_columnNumber,                     \
    KV_GRAPH_ANCHOR_KIND)                                                                                            \
  X(modify, std::int32_t(void* anchor, const char16_t* request), missing_anchor_modify, KV_GRAPH_ANCHOR_KIND)        \
  X(setParent, std::int32_t(void* anchor, void* parent), missing_anchor_setParent, KV_GRAPH_ANCHOR_KIND)             \
  X(destroy, std::int32_t(void* anchor), missing_anchor_destroy, KV_GRAPH_ANCHOR_KIND)                               \
  X(exprDialog, std::int32_t(void* anchor, void* parent, char16_t** expression), missing_anchor_exprDialog,          \
    KV_GRAPH_ANCHOR_KIND)                                                                                            \
  X(freeText, std::int32_t(void* anchor, char16_t* text), missing_anchor_freeText, KV_GRAPH_ANCHOR_KIND)
#define KV_GRAPH_ANCHOR_KIND KV_SEAM_STANDIN("the report's expression anchors are not installed")

struct AnchorOperations {
  KV_GRAPH_ANCHOR_OPERATIONS(KV_SEAM_MEMBER)
};

const AnchorOperations& anchors();
const AnchorOperations* install_anchors(const AnchorOperations* table);
const AnchorOperations& missing_anchors();

}  // namespace kvgraph
