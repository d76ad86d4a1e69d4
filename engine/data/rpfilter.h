#pragma once
// The filter of a data table: SetFilter compiles a boolean expression into
// the filter buffer, Filter moves every primary row that does not pass into
// the filter buffer (bringing the rows of an earlier filter back first when
// the filter changed).
#include <cstdint>

#include "engine/definition/rprecords.h"

// 0, or -1: a text that does not compile, or no text and none from the
// filter prompt (rpSortFilterPrompts; not asked for a report that takes no
// prompts), with nothing changed. An empty text removes the filter. A
// text ending in " \s" (trailing blanks ignored) compares texts by code
// points; the three characters are not part of the expression.
std::int32_t tblSetFilter(RPInstance* instance, const char16_t* text);
// Applies the filter: the number of rows in the filter buffer afterwards,
// or -1. Rows that come back are appended after the primary rows and sorted
// again only when the table has sort keys. Rejected rows enter the filter
// buffer from the last primary row to the first.
std::int32_t tblFilter(RPInstance* instance, std::int32_t accept, std::int32_t relayout);
