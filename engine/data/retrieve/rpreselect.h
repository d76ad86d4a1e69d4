#pragma once
// Reading one row back from the database after an update.
#include <cstdint>
#include <string>

#include "engine/definition/rprecords.h"

// 1 when row n (from 1) was read back (its updatable and timestamp columns
// replaced, the row unchanged and without originals); -1 when the statement
// did not prepare; 0 when the report or row allows no reselect (no database
// call then) or a later step failed (reported).
std::int32_t tblReselectRow(RPInstance* instance, std::int32_t n);
// SELECT of the selected columns FROM the update table WHERE the key columns
// equal the row's original values (IS NULL for a null one).
std::u16string tblBuildReselectStatement(RPInstance* instance, std::int32_t row);
