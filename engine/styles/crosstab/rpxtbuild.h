#pragma once
// A crosstab re-defined at run time from three new list texts (columns,
// rows and values over the source columns), as the crosstab definition
// dialog hands them over, and the current definition read out as texts.
#include <cstdint>
#include <string>
#include <vector>

struct RPDataTable;
struct RPInstance;

// The outcomes of CrosstabRedefine.
inline constexpr std::int32_t RP_CROSSTAB_REDEFINED = 0;          // and its data computed again
inline constexpr std::int32_t RP_CROSSTAB_REDEFINED_NO_DATA = 1;  // the saved source rows could not be read back
inline constexpr std::int32_t RP_CROSSTAB_LISTS_REFUSED = -1;     // a list is empty or does not compile
inline constexpr std::int32_t RP_CROSSTAB_DEFINITION_FAILED = -2;

// Re-defines the instance's crosstab (a dynamic one from now on): the three
// texts are compiled over the source table; the report generated for them
// becomes the hidden source instance (the template of the dynamic build;
// the one it replaces is destroyed), carrying over the formats and names of
// the current columns that stood for the same items; then the source rows
// the crosstab saved are read back and the crosstab is computed again into
// the instance's own table. ownTable is the instance's own (result) table,
// the current one again on every way out but success, where the computed
// result is. On success the lists the crosstab object held before are
// freed; on failure they are put back (with the rebuild-columns flag).
// With replaced given, the hidden source instance that was replaced is
// handed back through it (none when none was) instead of destroyed, for
// the caller to end with CrosstabDestroyHiddenSource once nothing uses it.
std::int32_t CrosstabRedefine(RPInstance* instance, RPDataTable* ownTable, RPDataTable* sourceTable,
                              const char16_t* columns, const char16_t* values, const char16_t* rows,
                              RPInstance** replaced = nullptr);
// Ends a hidden source instance (its window, or the instance itself).
void CrosstabDestroyHiddenSource(RPInstance* hidden);

// The current definition as texts: the source columns by name (a name
// beginning with a digit as "#" and its text up to the first "=", at most
// 389 characters), then the items of the rows, columns and values lists. 1; -1 without a crosstab object or source table; -2 when a
// list does not compile over the source table to a non-empty list.
struct CrosstabDefinitionTexts {
  std::vector<std::u16string> sourceColumns, rows, columns, values;
};
std::int32_t CrosstabReadDefinition(RPInstance* instance, CrosstabDefinitionTexts* out);

// The name under which a source column is listed: "#" and the name up to
// its first "=" when it begins with a digit, else the name; cut to limit.
std::u16string CrosstabSourceColumnLabel(const char16_t* name, std::size_t limit);
