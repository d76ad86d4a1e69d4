#pragma once
// The completion of a generated crosstab report: the header texts of its
// value columns, the code tables taken over from the source columns, and
// the removal of blank header texts.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/styles/crosstab/rpxtmodel.h"

struct RPColumnInfo;

// Gives the column one header slot per text (slots 1 to n), replacing the
// ones it had; an empty text leaves its slot none. False when the storage
// refuses (the column then has none).
bool CrosstabSetHeaderTexts(RPInstance* instance, RPColumnInfo* column, const std::vector<std::u16string>& texts);
// The header texts of the value columns of the new report's table (the
// columns after the row columns): for a static crosstab split from the
// table's crosstab data lines, for a dynamic one the "@" names of the
// column items. 1 for a malformed data line (what was split stays), else 0.
std::int32_t CrosstabInstallHeaderTexts(RPInstance* newInstance, const CrosstabBuild* build, bool dynamic);
// Each column of the new table whose build column has a source column with
// a code-table text gets a copy of that text.
void CrosstabCopyCodeTables(RPInstance* source, RPInstance* newInstance, const CrosstabBuild* build);
// Marks the template objects of a generated report over its grid column
// list, up to (not including) the grand totals at its end: value columns
// (column number above the row columns) repeat per column group, and so do
// computed fields. A report without a column list is left as it is.
void CrosstabMarkSourceObjects(RPInstance* newInstance, const CrosstabBuild* build);
// Removes from the report the text objects of its last header band whose
// text is a single blank.
void CrossTabCleanupHeader(RPInstance* instance, const CrosstabBuild* build);
// Message 102 or 100 of a crosstab in a warning box titled with the report's
// title (message 159 without one), unless the instance suppresses message
// boxes.
void CrosstabWarn(RPInstance* instance, std::int32_t id);
