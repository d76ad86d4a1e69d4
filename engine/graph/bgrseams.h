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

}  // namespace kvgraph
