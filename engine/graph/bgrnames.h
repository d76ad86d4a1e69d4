#pragma once
// Names of the graph model's codes, from the engine's string table, so that
// dialogs and messages show them in the engine's language. Each name-by-code
// function keeps one buffer for all its calls: a name stays valid until the
// next call of the same function. Codes by name compare exactly (case
// counts) and answer 99 for a name that is none of the enumeration.
#include <cstdint>

#include "platform/user/user.h"

inline constexpr std::int32_t BGR_NO_CODE = 99;

// Names by code: null for a code outside the function's range or a string
// that does not exist.
const char16_t* bgrDataTypeName(std::int32_t type);       // 1 String .. 5 Time
const char16_t* bgrTextPartName(std::int32_t part);       // 1 Title .. 9 Pie Graph Labels
const char16_t* bgrLegendName(std::int32_t position);     // 0 (None) .. 4 Bottom
const char16_t* bgrRoundToName(std::int32_t unit);        // 0 .. 9
const char16_t* bgrScaleTypeName(std::int32_t type);      // 0 Linear .. 2 Log e
const char16_t* bgrSortName(std::int32_t sort);           // 0 Unsorted .. 2 Descending
const char16_t* bgrSymbolResourceName(std::int32_t symbol);  // 1 .. 13, higher codes going round
const char16_t* bgrTicName(std::int32_t tic);             // 0 (None) .. 3 Straddle
const char16_t* bgrValueTypeName(std::int32_t type);      // 0 Actual .. 3 Cum Percent
const char16_t* bgrAlignmentName(std::int32_t alignment);  // 0 Left .. 2 Right
const char16_t* bgrGraphTypeName(std::int32_t type);      // 0 Area .. 16 3D Line
// A rotation in tenths of a degree, by its class: none, 45 or 90 degrees
// left or right.
const char16_t* bgrRotationName(std::int32_t tenths);
// The kind of object a click found (0 to 11, 50 to 53): always the buffer,
// empty for a code without a name.
const char16_t* bgrClickedName(std::int32_t code);

// The report column type of a data type ("char(255)", "number", ...) copied
// into a buffer of size units: 0, or -1 for another type or no buffer.
std::int32_t bgrColumnTypeOf(std::int32_t type, char16_t* buffer, std::int32_t size);

// Codes by name (99 when none matches, and for a null name).
std::int32_t bgrDataTypeCode(const char16_t* name);
std::int32_t bgrTextPartCode(const char16_t* name);
std::int32_t bgrLegendCode(const char16_t* name);
std::int32_t bgrRoundToCode(const char16_t* name);
std::int32_t bgrScaleTypeCode(const char16_t* name);
std::int32_t bgrSortCode(const char16_t* name);
std::int32_t bgrTicCode(const char16_t* name);
std::int32_t bgrValueTypeCode(const char16_t* name);
std::int32_t bgrAlignmentCode(const char16_t* name);
// The rotation (0, 450, 900, 3150 or 2700) of a name; -1 for none.
std::int32_t bgrRotationCode(const char16_t* name);

// Validators: the code, or 99 outside its range.
std::int32_t bgrValidDataType(std::int32_t type);         // 1 to 5
std::int32_t bgrValidTextPart(std::int32_t part);         // 1 to 9
std::int32_t bgrValidTextPartOrGraph(std::int32_t part);  // 0 to 9
std::int32_t bgrValidRoundTo(std::int32_t unit);          // 0 to 9
std::int32_t bgrValidLegend(std::int32_t position);       // 0 to 4
std::int32_t bgrValidLineType(std::int32_t type);         // 0 to 5

// A rotation in tenths of a degree brought into 0 to 3599.
std::int32_t bgrNormalRotation(std::int32_t tenths);

// Fill a combo box of a dialog with the alignments ("Center", "Left",
// "Right") or the rotations (0, 450, 900, 3150, 2700), emptying it first; 0.
std::int32_t bgrFillAlignmentCombo(kvp::HWND dialog, std::int32_t control);
std::int32_t bgrFillRotationCombo(kvp::HWND dialog, std::int32_t control);

// The text output alignment flags of a horizontal (0 left, 1 centre,
// 2 right) and a vertical alignment (1 bottom, 2 base line, 0 top).
std::uint32_t bgrTextAlignFlags(std::int32_t horizontal, std::int32_t vertical);
