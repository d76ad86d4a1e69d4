#pragma once
// The cells of a computed crosstab moved into a result table: a new table
// whose column n is build column n - 1, or the columns of a static layout
// matched by their header texts.
#include <string>
#include <vector>

#include "engine/styles/crosstab/rpxtmodel.h"

// Fills the target's (empty) data table row by row. A decimal cell makes
// its number column a decimal column.
void CrosstabPopulateTable(RPInstance* target, CrosstabBuild* build);
// Fills the target's table, whose value columns carry the header texts
// given per table column (index 0 unused; row columns have none): a group
// of columns whose headers the data does not hold keeps no values. A
// decimal cell for a number column is stored as a double.
void CrosstabFillTable(RPInstance* target, CrosstabBuild* build,
                       const std::vector<std::vector<std::u16string>>& columnHeaders);
// Whether a typed cell of the column type holds the null mark of an empty
// value (the largest double, year -32767, hour 255, an overflowed decimal).
bool CrosstabIsNullCell(const void* cell, std::uint8_t type);
