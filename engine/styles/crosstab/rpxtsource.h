#pragma once
// The source rows of a crosstab fetched on its own: the report's SELECT (or
// procedure) prepared with default argument values and described, and a new
// source table made from the result set.
#include <cstdint>
#include <initializer_list>

#include "base/containers/shlist.h"

struct KvDbRequest;
struct RPDataTable;
struct RPInstance;
class RPRowpane;

// Makes and fills the source table of the instance from the result set
// described on the transaction: its columns named by the crosstab's source
// names (when there are as many as result columns), else from the
// database's names, tableCount being the number of tables the statement
// reads. The table, or none.
using CrosstabSourceTableBuilder = RPDataTable* (*)(RPInstance* instance, KvDbRequest* transaction,
                                                    shlist* sourceNames, std::int32_t tableCount);
// Installs a builder (none puts the shipped one back, which fetches every
// row into a table of the described columns); gives the previous one.
CrosstabSourceTableBuilder CrosstabSetSourceTableBuilder(CrosstabSourceTableBuilder builder);
// Names the columns of a source table by the crosstab's source names when
// there are as many (the database's names stay otherwise).
void CrosstabNameSourceColumns(RPInstance* instance, RPDataTable* table);
// Frees a data table that is not the instance's current one and everything
// it owns: its rows (as CrosstabReleaseRows does), buffers, crosstab data
// texts, columns (texts, code tables, expressions, header lists), SELECT
// text and the table. A SELECT text that one of the sharing tables holds too
// stays theirs, as do the connection and the arguments, which a source
// table takes over from the instance's table.
void CrosstabFreeTable(RPInstance* instance, RPDataTable* table, std::initializer_list<const RPDataTable*> sharing);
// Frees the table's columns (texts, code tables, expressions, header lists)
// and its crosstab data texts; the table keeps no column list.
void CrosstabFreeColumns(RPInstance* instance, RPDataTable* table);
// A source table, sharing with the instance's current table.
void CrosstabFreeSourceTable(RPInstance* instance, RPDataTable* table);
// Frees the rows of the table's primary buffer (row data, then the items
// column by column: a blob under a table-blob or ink-picture object closes
// its OLE site or keeps its ink first; disk items through the table), empties
// the buffer and clears bit 28 of the table's flags. Rows the buffer only
// shares are left to their owner.
void CrosstabReleaseRows(RPInstance* instance, RPDataTable* table);

// The new source table of the report's crosstab, filled with the source
// rows, or none: without a transaction, when the arguments cannot be given
// default values, or when the database refuses the statement (its message
// stays in the transaction). Nothing of the instance changes.
RPDataTable* CrosstabRetrieveSource(RPRowpane* report);
