#pragma once
// The sections of a definition that carry rows and names: the data
// statement (rows of the report's data columns, row-major), its writer and
// the rows as tab-separated text, the sparse statement and the combine
// statement.
#include <cstddef>
#include <cstdint>

#include "base/datetime/shtime.h"

#include "engine/definition/rpsyntax.h"

// After "data(": values into the primary buffer; 0, or 1 at a value of the
// wrong form (the rows read until then stay).
std::int16_t rpParseDataSection(RPCompileContext* context);
// "data(" and the primary rows' values, ") "; 1 when a value has no written
// form that reads back (an infinite or not-a-number number or real), 0
// otherwise.
std::int16_t rpWriteDataSection(RPRequestContext* writer);
// The primary rows as text: columns separated by tabs, rows by CR LF. 0, or
// 1 when the text could not be appended.
std::int16_t rpWriteRowsAsText(RPRequestContext* writer);
// A date, time or datetime value (by the column type 4, 5 or else 3) as the
// data statement writes it: "yyyy-mm-dd", "hh:mm:ss:ffffff" or both.
void rpDataTimeText(std::uint8_t type, const SHTime& value, char* out, std::size_t size);
// After "sparse(": names="..." pairs, the last one kept; 0 or 1.
std::int16_t rpParseSparse(RPCompileContext* context);
// After "combine(": no attributes; 0.
std::int16_t rpParseCombine(RPCompileContext* context);
