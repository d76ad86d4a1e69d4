#pragma once
// What a change of a crosstab's columns, rows or values keeps of the
// current definition: the new lists compiled against the source table and
// matched, item by item, with the current ones.
#include <cstdint>

#include "engine/export.h"

struct RPAttrValue;
struct RPDataTable;
struct RPInstance;

// A new column item: matched to the current item at oldPosition; all zero
// for an item that matched none.
struct CrosstabColumnMatch {
  std::int32_t matched;
  std::int16_t oldPosition;
  std::int16_t newPosition;
};

struct CrosstabChangeModel {
  RPInstance* instance;
  // the current lists' item counts; all 0 when no row or value item matched
  std::int16_t oldRowCount;
  std::int16_t oldColumnCount;
  std::int16_t oldValueCount;
  std::int32_t columnsChanged;
  std::int32_t valuesChanged;
  std::int32_t rowsChanged;
  CrosstabColumnMatch* columnMap;  // one per new column item; none when no row or value item matched
  RPAttrValue* newColumns;         // expression lists
  RPAttrValue* newRows;
  RPAttrValue* newValues;
};

// Compiles the new texts (in the parse instance's context, none meaning the
// instance) with the source table standing in for the instance's data
// table, recompiles the crosstab object's current lists likewise, and
// matches the items by their texts. A matched row item sets the crosstab
// source number of its current row column to its new position, a matched
// value item that of its current first-group column to the new row count
// plus its new position. None without a crosstab object or with a missing
// or empty new list; the instance keeps its own data table on every way out.
// The model is in the instance's storage: freed with CrosstabFreeChangeModel.
KVPANE_EXTERN_C CrosstabChangeModel* rpCrosstabBuildModel(RPInstance* instance, const char16_t* columns,
                                                          const char16_t* rows, const char16_t* values,
                                                          RPDataTable* sourceTable, RPInstance* parseInstance);
// Frees the model, its map and the new lists that were not handed on (a
// list taken over sets its field to none first).
void CrosstabFreeChangeModel(RPInstance* instance, CrosstabChangeModel* model);

struct CrosstabBuild;

// The report of a computed rebuild (static or dynamic): generated like a
// first definition, but each column takes the format, the code table and
// (dynamic) the name of the model's current column that stood for the same
// row or value; the SELECT text is the instance's own table's; the window
// keeps the instance's 0x400 style bit. The window, with its instance in newInstance, or 0.
void* CrosstabRegenerateSyntax(RPInstance* instance, CrosstabBuild* build, RPInstance** newInstance,
                               const CrosstabChangeModel* model, bool dynamic);
// The rebuilds of a changed crosstab (static: columns from the source
// table's rows, at least one; dynamic: the template group) from a model of
// rpCrosstabBuildModel, whose new lists the crosstab object takes over in
// place of its own (the model's fields become none). The window, with its
// instance in newInstance, or 0; the static rebuild says when the 300-column
// limit cut it (message 102), unless the instance suppresses message boxes.
KVPANE_EXTERN_C void* rpCrosstabModifyStatic(RPInstance* instance, RPInstance** newInstance,
                                             CrosstabChangeModel* model, RPDataTable* sourceTable);
KVPANE_EXTERN_C void* rpCrosstabModifyDynamic(RPInstance* instance, RPInstance** newInstance,
                                              CrosstabChangeModel* model, RPDataTable* sourceTable);
