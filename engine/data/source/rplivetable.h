#pragma once
// Changes to the data source of a report that already exists: one more
// column, and the rows grown to hold its items.
#include <cstdint>

#include "engine/definition/rpsyntax.h"
#include "engine/definition/table/rpdatatable.h"

// Reads one "( attributes )" column group at the request's tokens and adds
// the column: into the first destroyed column slot when there is one, else
// as a new last column with a null item in every row of the three buffers.
// 0, or 1 (nothing changed) for a group that does not parse, a name that
// a column has already, or rows that the table shares with other reports.
std::int16_t rpAddTableColumn(RPRequestContext* context);
// Reads "( table attributes )" at the request's tokens and makes the new
// data table the report's: the old rows are emptied, every column object
// whose column name the new table has again moves to that column, the
// objects of a column that is gone are removed, the group keys and every
// object's attribute expressions compile again against the new columns
// (a computed field whose expression no longer compiles goes), and query
// mode, the editors and the grid's column list follow the new table. 0, or
// 1 (the old table stays) when the text does not parse.
std::int16_t rpReplaceTable(RPRequestContext* context);
// Frees a data table's definition: its columns with their texts and
// expressions, retrieve text, filter, aggregate list and the table.
void rpFreeDataTableDefinition(RPInstance* instance, RPDataTable* table);
// Gives every row of the array room for one more item (null) after the
// column count grew; false when the pool refused (the rows done so far
// keep their new blocks).
bool rpGrowBufferRows(RPInstance* instance, RPRow** rows, std::int32_t count, std::int32_t newColumn);
// The data store's changes of a live report's data source from now on
// (rpAddTableColumn, rpReplaceTable): the library's entry installs them.
void rpInstallLiveTable();
