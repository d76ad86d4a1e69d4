/*
 * Moves the typed cells of a finished crosstab build into the primary buffer of a report's data
 * table, row by row. Both fill functions first settle which build column feeds a table column,
 * then leave each cell to one shared helper that checks for null, copies the value into the
 * target's storage and releases the build's cell. The build is used up on the way: a moved cell
 * reads as null afterwards, so one build can fill only one table. Table column 0 is never written.
 */
#include "engine/styles/crosstab/rpxtfill.h"

#include <cfloat>
#include <cstring>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/table/rpdatatable.h"

namespace {

std::uint32_t cell_size(const void* cell, std::uint8_t type) {
  switch (type) {
    case RP_TYPE_NUMBER: return sizeof(double);
    case RP_TYPE_DATETIME: case RP_TYPE_DATE: case RP_TYPE_TIME: return sizeof(SHTime);
    case RP_TYPE_DECIMAL: return sizeof(SHDEC);
    default:
      // Every other type is read as zero-terminated text, terminator included: "1990" takes (4 +
      // 1) * 2 = 10 bytes.
      return static_cast<std::uint32_t>((std::char_traits<char16_t>::length(static_cast<const char16_t*>(cell)) + 1) *
                                        sizeof(char16_t));
  }
}

// A copy in the target instance's storage, converted for the target column.
void* copy_for(RPInstance* target, const void* cell, std::uint8_t from, std::uint8_t to, bool toDouble) {
  if (from == RP_TYPE_DECIMAL && to == RP_TYPE_NUMBER && toDouble) {
    auto* v = static_cast<double*>(kvstg_alc(target->storage, sizeof(double), nullptr));
    if (v) shDecToDouble(v, static_cast<const SHDEC*>(cell));
    return v;
  }
  // The size follows the source type, since the bytes are copied unconverted.
  const std::uint32_t size = cell_size(cell, from);
  void* v = kvstg_alc(target->storage, size, nullptr);
  if (v) std::memcpy(v, cell, size);
  return v;
}

// A build column out of range, or one with too few cells, gives null instead of failing. If the
// copy or PutItem fails, the copy is freed and the build keeps its cell.
void store(RPInstance* target, CrosstabBuild* b, std::int32_t row, std::int32_t tableColumn, std::int32_t buildColumn,
           bool staticFill) {
  RPDataTable* t = target->dataTable;
  RPDataBuffer* primary = t->primaryBuffer;
  CrosstabColumn* c = buildColumn < b->columnCount ? b->columns[buildColumn] : nullptr;
  void* cell = c && row < c->cellCount ? c->cells[row] : nullptr;
  if (!cell || CrosstabIsNullCell(cell, c->type)) {
    primary->PutItem(row, tableColumn, nullptr);
    return;
  }
  RPColumnInfo& column = t->columns[tableColumn];
  // The type must change before the copy, which then stays a decimal. Null cells return earlier
  // and so never switch a column.
  if (!staticFill && c->type == RP_TYPE_DECIMAL && column.type == RP_TYPE_NUMBER) column.type = RP_TYPE_DECIMAL;
  void* value = copy_for(target, cell, c->type, column.type, staticFill);
  if (!value || !primary->PutItem(row, tableColumn, value)) {
    if (value) kvstg_fee(target->storage, value);
    return;
  }
  kvstg_fee(b->storage, cell);
  c->cells[row] = nullptr;
}

}  // namespace

bool CrosstabIsNullCell(const void* cell, std::uint8_t type) {
  if (!cell) return true;
  switch (type) {
    case RP_TYPE_NUMBER: return *static_cast<const double*>(cell) == DBL_MAX;
    case RP_TYPE_DATE: case RP_TYPE_DATETIME: return static_cast<const SHTime*>(cell)->year == -32767;
    case RP_TYPE_TIME: return static_cast<const SHTime*>(cell)->hour == 255;
    case RP_TYPE_DECIMAL: return (static_cast<const SHDEC*>(cell)->flags & SHDEC_OVERFLOW) != 0;
    // Text has no null mark, so an empty string counts as a value.
    default: return false;
  }
}

void CrosstabPopulateTable(RPInstance* target, CrosstabBuild* b) {
  if (!target || !target->dataTable || !target->dataTable->primaryBuffer || !b) return;
  const std::int32_t columns = target->dataTable->columnCount;
  for (std::int32_t row = 0; row < b->rowCount; ++row) {
    for (std::int32_t c = 1; c < columns; ++c) store(target, b, row, c, c - 1, false);
  }
}

void CrosstabFillTable(RPInstance* target, CrosstabBuild* b,
                       const std::vector<std::vector<std::u16string>>& headers) {
  if (!target || !target->dataTable || !target->dataTable->primaryBuffer || !b) return;
  const std::int32_t columns = target->dataTable->columnCount;
  const std::int32_t values = b->valueItems ? b->valueItems->count : 0;
  // The build group of each table column, -1 for none.
  std::vector<std::int32_t> source(static_cast<std::size_t>(columns), -1);
  for (std::int32_t c = 1; c < columns && c <= b->rowColumnCount; ++c) source[c] = c - 1;
  // Each group is looked up by the headers of its first column. With one row column and two
  // values, groups start at 2, 4, 6; a key found at build column 3 maps table columns 4 and 5 to 3
  // and 4. Without values the step would be 0, hence the check.
  for (std::int32_t c = b->rowColumnCount + 1; values > 0 && c < columns; c += values) {
    if (static_cast<std::size_t>(c) >= headers.size()) break;
    const std::vector<std::u16string>& h = headers[static_cast<std::size_t>(c)];
    const auto found = b->columnKeys->find(CrosstabKeyOf(h.data(), h.size()));
    if (found == b->columnKeys->end()) continue;
    for (std::int32_t v = 0; v < values && c + v < columns; ++v) source[static_cast<std::size_t>(c + v)] = found->second + v;
  }
  for (std::int32_t row = 0; row < b->rowCount; ++row) {
    for (std::int32_t c = 1; c < columns; ++c) {
      const std::int32_t from = source[static_cast<std::size_t>(c)];
      if (from < 0) {
        target->dataTable->primaryBuffer->PutItem(row, c, nullptr);
        continue;
      }
      store(target, b, row, c, from, true);
    }
  }
}
