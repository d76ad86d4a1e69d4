#pragma once
// Row data through property paths: the items of a column, a computed field,
// the selected rows or the whole data turned into script values and arrays
// (one row, a row range, a rectangle or a whole buffer), and script values,
// structures and arrays written back into items.
//
// The record says which buffer (delete, filter, else primary), which
// version (original or current) and which column. Subscripts are 1-based
// rows and columns as the script wrote them.
//
// Codes: 0 done; -2 a multi-dimensional array; -3 a blob-like column in a
// read range, or a value the column cannot take; -4 no instance, a simple
// value for several columns, a failure of the table; -5 a column beyond the
// column count, an element count that does not match the columns, an
// unknown computed field; -6 a row of 0, an empty buffer or a first row
// beyond the row count; -7 an item that cannot be read as a number.
#include <cstdint>

#include "engine/api/rpobjstore.h"
#include "engine/api/rpscript.h"

// One item (the record's first row, 1-based, and its column).
std::int32_t rpPropGetItem(RPInstance* instance, const RPObjectStorage& record, RPScriptValue* out);
// Reading by subscripts: none (count 0), one or two for a column or a
// computed field; none, one, two or four for the data.
std::int32_t rpPropGetColumn(RPInstance* instance, RPObjectStorage record, const std::uint32_t* subscripts,
                             std::uint32_t count, RPScriptValue* out);
std::int32_t rpPropGetCompute(RPInstance* instance, RPObjectStorage record, const std::uint32_t* subscripts,
                              std::uint32_t count, RPScriptValue* out);
std::int32_t rpPropGetData(RPInstance* instance, RPObjectStorage record, const std::uint32_t* subscripts,
                           std::uint32_t count, RPScriptValue* out);
// The selected rows over the record's columns (its range as set).
std::int32_t rpPropGetSelected(RPInstance* instance, const RPObjectStorage& record, RPScriptValue* out);

// Writing by subscripts, in the same shapes; without subscripts the whole
// column or the whole data (which replaces the buffer's rows).
std::int32_t rpPropSetColumn(RPInstance* instance, RPObjectStorage record, const std::uint32_t* subscripts,
                             std::uint32_t count, const RPScriptValue& value);
std::int32_t rpPropSetData(RPInstance* instance, RPObjectStorage record, const std::uint32_t* subscripts,
                           std::uint32_t count, const RPScriptValue& value);
std::int32_t rpPropSetSelected(RPInstance* instance, const RPObjectStorage& record, const RPScriptValue& value);

// The buffer id the record's flags select, and the number of its rows.
std::int32_t rpPropBufferId(const RPObjectStorage& record);
std::int32_t rpPropRowCount(RPInstance* instance, const RPObjectStorage& record);
// The record's data-table column: the column object's own, else its number.
std::int16_t rpPropColumnOf(const RPObjectStorage& record);
