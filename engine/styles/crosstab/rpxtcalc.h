#pragma once
// The crosstab of a report computed from its source rows at run time.
#include <cstdint>

struct RPDataTable;
struct RPInstance;

// Computes the crosstab of the instance from the rows of its current table
// (the source table, whose columns its crosstab lists name) into the result
// table, and makes the result table the instance's current one; the caller
// keeps the source table through its InstallResultTable hook (a crosstab
// report keeps it aside, its rows saved and released). A static crosstab fills the value columns of the
// result table, found by their header texts, cell by cell; its source
// numbers are set. Without a crosstab object, source rows or lists the
// result table is installed as it is. 0; or 100 when the lists or the
// result table no longer fit each other (the result then stays empty and
// message 100 is shown unless the instance suppresses message boxes). A
// dynamic crosstab builds a new result table and layout for the groups of
// the data (message 102 when the 300-column limit cut them).
std::int32_t CrosstabCalcData(RPInstance* instance, RPDataTable* result);
// The crosstab computed again from the source rows it saved at its last
// calculation (after a Modify of its template); false without them or when
// they cannot be read back.
bool CrosstabRebuildFromSource(RPInstance* instance);
// The source rows the crosstab saved under the entry, read back into its
// kept source table, which becomes the current one (the result table stays
// the report's for CrosstabCalcData); false, with nothing changed, without
// them or when they cannot be read back.
bool CrosstabLoadSavedSource(RPInstance* instance, const char16_t* entry);
