#pragma once
// Typed access to single items: one column of one row of one of the three
// buffers (0 primary, 1 delete, 2 filter), read and written by the kind of
// value the caller holds (the column type codes: 1 text, 2 double, 3 to 5
// date-time, 10 decimal, 11 real, 12 long, 13 unsigned long), with null
// handling and the row's status kept through the buffer's store operation;
// item lengths, null tests and the statuses of items and rows.
//
// Rows are 1-based here; arguments are checked in the order column, buffer,
// row. Results: 0 done; -1 row outside 1 to the buffer's row count (or an
// item that could not be stored); -2 column outside 1 to n; -4 value kind
// and column type do not go together; -5 no such buffer (or, where noted,
// a bad row); -6 the item is null or cannot be given in the asked form.
#include <cstdint>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "engine/definition/table/rpdatatable.h"

// ---- reading; with original set, the kept original of a changed item is
// read in place of the current value.

// The item as text. With a buffer length, *text is the caller's buffer and
// receives at most length - 1 characters and a terminator; without one, a
// new block of the pool is given through *text. *outLength receives the
// text's full length + 1 in both cases. A null item gives -6 with an empty
// text in the caller's buffer or no block; a blob column -4. The format
// option is the web flag of the value-to-text conversion.
std::int32_t tblGetItemStringEx(RPInstance* instance, std::int32_t buffer, std::int32_t row, std::int32_t column,
                                char16_t** text, std::int32_t original, std::int32_t length, std::int32_t* outLength,
                                kvstg_pool* pool, std::uint32_t poolFlags, std::int32_t formatOption);
std::int32_t tblGetItemString(RPInstance* instance, std::int32_t buffer, std::int32_t row, std::int32_t column,
                              char16_t** text, std::int32_t original, std::int32_t length, std::int32_t* outLength,
                              kvstg_pool* pool, std::uint32_t poolFlags);
// Kind 2 a double, 3 a date-time, 10 a decimal; any other kind 0 with the
// value left alone.
std::int32_t tblGetItemNumber(RPInstance* instance, std::int32_t buffer, std::int32_t kind, std::int32_t row,
                              std::int32_t column, void* value, std::int32_t original);
std::int32_t tblGetItemDouble(RPInstance* instance, std::int32_t buffer, std::int32_t row, std::int32_t column,
                              double* value, std::int32_t original);
std::int32_t tblGetItemDecimal(RPInstance* instance, std::int32_t buffer, std::int32_t row, std::int32_t column,
                               SHDEC* value, std::int32_t original);
std::int32_t tblGetItemDateTime(RPInstance* instance, std::int32_t buffer, std::int32_t row, std::int32_t column,
                                SHTime* value, std::int32_t original);
// The column's type code, 65534 for a column outside 1 to n.
std::uint16_t tblGetColumnType(RPInstance* instance, std::int32_t column);
// Characters of a text item (0 when null), the fixed size of the others;
// -2 for a bad column or type, -5 for a bad buffer or row.
std::int32_t tblGetItemLength(RPInstance* instance, std::int32_t buffer, std::int32_t row, std::int32_t column,
                              std::int32_t original);
// Characters of the item as text; -5 for a bad column, buffer or row, -4 a
// blob column, -6 a null item.
std::int32_t tblGetItemTextLength(RPInstance* instance, std::int32_t buffer, std::int32_t row, std::int32_t column,
                                  std::int32_t original);
std::int32_t tblIsItemNull(RPInstance* instance, std::int32_t buffer, std::int32_t row, std::int32_t column,
                           std::int32_t original, std::int32_t* isNull);
// 1 when the item is changed, else 0.
std::int32_t tblIsItemModified(RPInstance* instance, std::int32_t buffer, std::int32_t row, std::int32_t column);
// 0 not modified, 1 data modified, 2 new, 3 new and modified.
std::int32_t tblGetRowStatus(RPInstance* instance, std::int32_t buffer, std::int32_t row);

// ---- writing
// A value kind outside 1 to 13, or 6 to 9, gives 0 and changes nothing; a
// null value stores null.
std::int32_t tblSetItemValue(RPInstance* instance, std::int32_t buffer, std::int32_t kind, std::int32_t row,
                             std::int32_t column, const void* value);
std::int32_t tblSetItemNull(RPInstance* instance, std::int32_t buffer, std::int32_t kind, std::int32_t row,
                            std::int32_t column);
// The typed assignments, on a resolved buffer and a 0-based row: 0, -4
// when the kind does not go with the column type, -1 when the item could
// not be stored (nothing changed then).
std::int32_t tblAssignString(RPDataTable* table, RPInstance* instance, RPDataBuffer* buffer, std::int32_t row,
                             std::int32_t column, const char16_t* value);
std::int32_t tblAssignDouble(RPDataTable* table, RPInstance* instance, RPDataBuffer* buffer, std::int32_t row,
                             std::int32_t column, const double* value);
std::int32_t tblAssignReal(RPDataTable* table, RPInstance* instance, RPDataBuffer* buffer, std::int32_t row,
                           std::int32_t column, const float* value);
std::int32_t tblAssignLong(RPDataTable* table, RPInstance* instance, RPDataBuffer* buffer, std::int32_t row,
                           std::int32_t column, const std::int32_t* value);
std::int32_t tblAssignULong(RPDataTable* table, RPInstance* instance, RPDataBuffer* buffer, std::int32_t row,
                            std::int32_t column, const std::uint32_t* value);
std::int32_t tblAssignDecimal(RPDataTable* table, RPInstance* instance, RPDataBuffer* buffer, std::int32_t row,
                              std::int32_t column, const SHDEC* value);
std::int32_t tblAssignDateTime(RPDataTable* table, RPInstance* instance, RPDataBuffer* buffer, std::int32_t row,
                               std::int32_t column, const SHTime* value);

// Item status 0 (not modified) or 1 (modified); row status 0 to 3.
std::int32_t tblSetItemStatus(RPInstance* instance, std::int32_t buffer, std::int32_t row, std::int32_t column,
                              std::int32_t status);
std::int32_t tblSetRowStatus(RPInstance* instance, std::int32_t buffer, std::int32_t row, std::int32_t status);
