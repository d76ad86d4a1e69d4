#pragma once
// Rows added to and taken out of a report's buffers: a new row with the
// initial values of its columns, placed before a given row; the deletion of
// a row into the delete buffer or for good, with the current item and the
// row positions kept consistent around it.
//
// Rows are 1-based at these entries (0: append, or the current item's row
// for a deletion); results as the data store gives them: -1 no table or
// nothing to delete, -5 a bad buffer or row.
#include <cstdint>

#include "engine/definition/table/rpdatatable.h"

// The initial value of a column for a new row, a new item of the instance's
// pool or none for null. forImport: "empty" always gives an empty text.
void* tblInitialValue(RPInstance* instance, RPDataTable* table, std::int32_t column, bool forImport);

// Appends a row of initial values to the buffer (0 primary, 1 delete, 2
// filter); its 0-based index, or -1 (nothing made).
std::int32_t tblAppendNewRow(RPDataTable* table, std::int32_t buffer);
// Appends a row and moves it before the 1-based row when that lies in the
// old rows and there were two rows or more; the 0-based index, or -1.
std::int32_t tblInsertNewRow(RPDataTable* table, std::int32_t before, std::int32_t buffer, std::int32_t height);
// The report's InsertRow: the new row's 1-based number, or -1.
std::int32_t tblInsertRow(RPInstance* instance, std::int32_t before, std::int32_t buffer, std::int32_t keepFocus);
// Initial values for a row that an import appends (no row top stored).
std::int32_t tblSetInitialValues(RPInstance* instance, std::int32_t buffer);

// Takes a row out of the primary or filter buffer: into the delete buffer
// when the table is updatable and the row was retrieved, else freed. With
// keepSlot the caller has placed the row last and only the count drops.
// 0, or -5.
std::int32_t tblDataTableDeleteRow(RPDataTable* table, std::int32_t row, std::int32_t buffer, std::int32_t keepSlot);
// The report's DeleteRow: 1 when a primary row was deleted, -1 when there
// was nothing to delete; for the other buffers the data table's result.
std::int32_t tblDeleteRow(RPInstance* instance, std::int32_t row, std::int32_t buffer);

// ---- row operations other parts call by name
// Stores an item in the primary buffer, making the row when the index is
// the row count: 1, or 0 when nothing was stored.
std::int32_t tblEnsurePrimaryRow(RPInstance* instance, std::int32_t row, std::int32_t column, void* value);
// A fresh empty row at a free position of the buffer that owns the array
// (the row held there is not freed); the sharers get their slots.
bool tblResetRow(RPInstance* instance, RPRow** rows, std::int32_t index);
// Frees the per-report records and originals of the row at the index.
void tblFreeRow(RPInstance* instance, RPRow** rows, std::int32_t index);
// Stores a text item in the primary buffer (0-based row), the text copied
// into the share owner's pool when the rows are shared; a column of a
// number, date or time type stores the value the text reads as (numbers in
// the neutral form). 0, -5 for a text that is not a value of the column's
// type, or a negative result of the typed setter.
std::int32_t tblSetItemString(RPInstance* instance, std::int32_t row, std::int32_t column, const char16_t* text);
// Copies every item of a source row into the target row (0-based, buffers
// 0 to 2) without status bookkeeping; blob items are not copied. 1, or 0.
std::int32_t tblCopyRowItems(RPInstance* instance, std::int32_t targetBuffer, std::int32_t targetRow,
                             std::int32_t sourceBuffer, std::int32_t sourceRow);

// ---- emptying
// Empties the table (rows of all three buffers freed, sharing ended and
// set up again).
void tblRetrieveReset(RPInstance* instance, std::int32_t redraw);
// The report's Reset: group breaks dropped, the table emptied, report-wide
// aggregates recalculated. 1.
std::int32_t tblDiscardAllRows(RPInstance* instance);
