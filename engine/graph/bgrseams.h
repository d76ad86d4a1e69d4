#pragma once
// The report items that graph values and texts read and write: one table of
// the engine's item operations. The engine's programmatic interface is not
// part of this build yet, so the table's defaults fail every call (the
// failure code of each operation) and report the missing interface to the
// debug trace; tests put a recording table in its place.
#include <cstdint>

#include "base/datetime/shtime.h"

namespace kvgraph {

using ReportHandle = void*;  // the report control window

// X(name, parameters, arguments, failure value)
#define KV_GRAPH_ITEM_OPERATIONS(X)                                                                             \
  X(rpGetColumnType, (ReportHandle report, std::int16_t column), (report, column), 65531)                      \
  X(rpGetItemString,                                                                                           \
    (ReportHandle report, std::int32_t row, std::int16_t column, char16_t* buffer, std::int32_t size),          \
    (report, row, column, buffer, size), -1)                                                                   \
  X(rpGetItemDouble, (ReportHandle report, std::int32_t row, std::int16_t column, double* out),                \
    (report, row, column, out), -5)                                                                            \
  X(rpGetItemDateTime, (ReportHandle report, std::int32_t row, std::int16_t column, SHTime* out),              \
    (report, row, column, out), -1)                                                                            \
  X(rpSetItemString, (ReportHandle report, std::int32_t row, std::int16_t column, const char16_t* text),       \
    (report, row, column, text), 65531)                                                                        \
  X(rpSetItemDouble, (ReportHandle report, std::int32_t row, std::int16_t column, const double* value),        \
    (report, row, column, value), 65531)                                                                       \
  X(rpSetItemDateTime, (ReportHandle report, std::int32_t row, std::int16_t column, SHTime value),             \
    (report, row, column, value), -1)

struct ItemOperations {
#define KV_GRAPH_ITEM_FIELD(name, params, args, failure) std::int32_t(*name) params;
  KV_GRAPH_ITEM_OPERATIONS(KV_GRAPH_ITEM_FIELD)
#undef KV_GRAPH_ITEM_FIELD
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
#define KV_GRAPH_ANCHOR_OPERATIONS(X)                                                                        \
  X(create, std::int32_t, (std::intptr_t owner, void* window, const char16_t* syntax, void** out),          \
    (owner, window, syntax, out), -1)                                                                       \
  X(insertRow, std::int32_t, (void* anchor), (anchor), -1)                                                 \
  X(columnNumber, std::int16_t, (void* anchor, const char16_t* name), (anchor, name), -1)                  \
  X(modify, std::int32_t, (void* anchor, const char16_t* request), (anchor, request), -1)                  \
  X(setParent, std::int32_t, (void* anchor, void* parent), (anchor, parent), -1)                           \
  X(destroy, std::int32_t, (void* anchor), (anchor), -1)                                                  \
  X(exprDialog, std::int32_t, (void* anchor, void* parent, char16_t** expression), (anchor, parent, expression), \
    -9)                                                                                                      \
  X(freeText, std::int32_t, (void* anchor, char16_t* text), (anchor, text), -1)

struct AnchorOperations {
#define KV_GRAPH_ANCHOR_FIELD(name, result, params, args, failure) result(*name) params;
  KV_GRAPH_ANCHOR_OPERATIONS(KV_GRAPH_ANCHOR_FIELD)
#undef KV_GRAPH_ANCHOR_FIELD
};

const AnchorOperations& anchors();
const AnchorOperations* install_anchors(const AnchorOperations* table);
const AnchorOperations& missing_anchors();

}  // namespace kvgraph
