#pragma once
// The table(...) statement: columns and their types, retrieval arguments,
// the retrieval source with its bind variables, update table and methods,
// sort, filter and storage options, read into the report's data table.
#include <cstdint>

#include "engine/definition/rpsyntax.h"

// Reads the attributes after "table(" and attaches the new data table to
// the instance (the ")" is left to the caller). 0, or 1 on failure; a
// failure at the binding of the bind variables comes after the table was
// attached.
std::int16_t rpParseTable(RPCompileContext* context);

// Reads one "( attributes )" column group into a column descriptor (texts
// in the instance's pool); false when the group fails (what it made is
// freed).
bool rpParseTableColumn(RPCompileContext* context, RPColumnInfo* column);
void rpFreeTableColumn(RPInstance* instance, RPColumnInfo* column);
// The header texts of a crosstab column (its crosstabList), one per column
// level: slots 1 to count (texts[0] is not used), none where not given.
struct RPCrosstabHeaders {
  std::uint16_t count;
  char16_t** texts;
};
inline RPCrosstabHeaders* rpCrosstabHeaders(const RPColumnInfo* column) {
  return column ? static_cast<RPCrosstabHeaders*>(column->crosstabList) : nullptr;
}
// Frees the column's crosstab header texts (a column without them is left).
void rpFreeCrosstabHeaders(RPInstance* instance, RPColumnInfo* column);

// Copies a retrieve text with a character of code 1 in place of each bind
// variable (":name", not inside quotes, identifiers in double quotes or
// comments, and not the "::" of a cast) into the pool; the variables found
// go to *variables (none when there are none). None when the pool refuses,
// and for a text that holds the marker character itself.
char16_t* rpScanBindVariables(kvstg_context* storage, kvstg_pool* pool, const char16_t* text,
                              RPBindVariableList** variables);
// Binds each variable to the retrieval argument of its name (without the
// colon, any case). True when every variable names one; no variables bind.
bool rpBindVariables(RPBindVariableList* variables, const RPArgumentList* arguments);

// Reads an argument mapping "( (...), ... )" and resolves its COLUMN entries
// against the table; none when the text is not a mapping.
RPArgMappingList* rpParseArgMapping(RPCompileContext* context, RPDataTable* table);

// The sort parser the table statement uses for its sort text (the data
// store installs it): builds the key list into *keys. Without one, the sort
// waits as one key holding its text.
using RPTableSortParser = std::int32_t (*)(RPInstance* instance, RPExprCompileContext* env, const char16_t* text,
                                           RPSortKeys** keys);
RPTableSortParser rpSetTableSortParser(RPTableSortParser parser);
// The installed parser; none when the data store is not there.
RPTableSortParser rpTableSortParser();
