#pragma once
// The crosstab model: source rows grouped into column groups by the column
// items and into result rows by the row items, with one value column per
// value item in each group, and the cells of the result.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "base/memory/kvstg.h"
#include "engine/definition/rprecords.h"
#include "engine/export.h"

struct RPRow;
struct RPExprListValue;

inline constexpr std::int16_t RP_CROSSTAB_MAX_COLUMNS = 300;
inline constexpr std::int16_t RP_CROSSTAB_DEFINITION = 1;
inline constexpr std::int16_t RP_CROSSTAB_CALCULATION = 2;

struct CrosstabHeader {
  char16_t* value;  // the level's value for the group, or "@" and the item's text in a template
  char16_t* path;   // the values of levels 0 to this one, with three or more column items; else empty
  std::int16_t level;
};

struct CrosstabColumn {
  char16_t* name;
  std::uint8_t type;  // 1 char, 2 number, 3 datetime, 4 date, 5 time, 10 decimal
  std::int32_t cellCapacity;
  std::int32_t cellCount;
  std::int16_t sourceNumber;  // row column: its level; value column: rowColumnCount + value item + 1
  std::int16_t sourceColumn;
  std::int16_t levelEnds;     // column levels other than the last whose group ends here
  CrosstabHeader* headers;    // one per column item (value columns)
  std::int16_t occurrence;
  std::int32_t nameFromExpression;
  // One per result row: a typed item (crosstab style, of the column's type)
  // or a display text; none for an empty cell.
  void** cells;
};

// Keys of result rows and of column groups. Internally each value is
// written with its length before it, so that no two different value lists
// make the same key.
using CrosstabKeyMap = std::unordered_map<std::u16string, std::int32_t>;

struct CrosstabBuild {
  std::int16_t mode;
  RPCrosstabDef* crosstab;
  std::int16_t maxColumns;
  std::int16_t columnCount;
  std::int16_t aggregateColumnCount;
  kvstg_pool* pool;
  kvstg_context* storage;
  char16_t* syntax;
  std::uint32_t syntaxCapacity;
  std::uint32_t syntaxLength;
  std::int16_t rowColumnCount;
  std::int16_t repeatingComputeCount;
  std::int16_t aggregateValueCount;
  std::int32_t rowCount;
  std::int32_t rangeStart;
  CrosstabKeyMap* rowKeys;
  CrosstabKeyMap* columnKeys;
  std::int32_t* runLengths;
  std::int16_t runCount;
  std::int16_t currentRun;
  void* templateObjects;
  std::int32_t truncated;
  std::int32_t headersFromData;
  CrosstabColumn* columns[RP_CROSSTAB_MAX_COLUMNS];
  // what the computation works on
  RPInstance* instance;
  RPExprListValue* columnItems;
  RPExprListValue* rowItems;
  RPExprListValue* valueItems;
  RPRow** rows;  // the source rows: the primary buffer's row array, reordered in place
};

struct CrosstabSortContext {
  RPCrosstabDef* crosstab;
  RPInstance* instance;
  std::int32_t byColumn;
  std::int16_t columnLevel;
  std::int32_t byRow;
  std::int16_t rowLevel;
  // Set by the model for the time of one sort: the column whose stored
  // items the sorted item only refers to (0: the item is evaluated).
  std::int16_t storedColumn;
  std::uint8_t storedType;
  std::int16_t storedKind;
};

// A build over the crosstab's compiled lists in a pool of its own named
// `poolName`, with one row column per row item (named by its item's text
// when that is a plain name, else "row_column"); none when the lists are
// missing or the pool refuses.
CrosstabBuild* CrosstabBuildBegin(RPInstance* instance, RPCrosstabDef* crosstab, std::int16_t mode,
                                  const char16_t* poolName);
// Deletes the key tables and frees the build's pool.
void CrosstabBuildEnd(CrosstabBuild* build);

// Column groups and, in calculation mode, result rows and cells, over the
// source rows (the primary buffer's row array, which is reordered).
void CrosstabComputeMatrix(RPInstance* instance, CrosstabBuild* build, RPRow** sourceRows, std::int32_t count);
void CrosstabGroupColumns(RPInstance* instance, CrosstabBuild* build, RPRow** rows, std::int32_t count,
                          std::int16_t level);
std::int32_t CrosstabGroupRows(RPInstance* instance, CrosstabBuild* build, RPRow** rows, std::int32_t count,
                               std::int16_t level);
CrosstabColumn* CrosstabAddColumn(CrosstabBuild* build);
// The value columns of one column group, headed by the values of the
// column items at the group's last source row (or by "@" names when the
// headers do not come from the data, where the row is not read).
void CrosstabAddColumnGroup(CrosstabBuild* build, std::int32_t lastRow);
// Room for one more cell, counted; the caller stores it. False when the pool refuses.
bool CrosstabAppendCell(CrosstabBuild* build, std::int16_t column);
void CrosstabFillEmptyCells(CrosstabBuild* build, std::int16_t column);
void CrosstabAddEmptyRow(CrosstabBuild* build, std::int32_t groupCount);

// The column type of a list item's value type (a datetime item that only
// refers to a date column makes a date column).
std::uint8_t CrosstabItemType(RPInstance* instance, const RPAttrValue* item);
// The item's value at a source row (0-based) as a typed item in the build's
// pool: a double, a text, an SHTime or an SHDEC by the item's value type;
// size receives its bytes.
void* CrosstabEvalItem(CrosstabBuild* build, RPAttrValue* item, std::int32_t row, std::uint32_t* size);
// The item's value text at a source row, in the build's pool.
char16_t* CrosstabItemText(CrosstabBuild* build, RPAttrValue* item, std::int32_t row);

// The key a list of values makes (the internal form of the table's keys).
std::u16string CrosstabKeyOf(const std::u16string* values, std::size_t count);

// The comparison of the heap sorts: by the column item of columnLevel, or
// by the row item of rowLevel; 0 when neither is asked.
KVPANE_EXTERN_C std::int32_t rpCrosstabSortCmp(void* context, void* rowA, void* rowB);
