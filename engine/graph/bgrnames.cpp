/*
 * Turns the codes of the graph model into texts and texts back into codes, using consecutive
 * string ids in the engine module's string table. Small constant tables describe each enumeration,
 * and one lookup by code and one by name work from them, so the public functions mostly just pick
 * a table. Rotations take another path: an angle is normalised, reduced to one of five classes,
 * and the class picks the string. The name functions write into static buffers of their own, so a
 * caller must use or copy a name before calling the same function again. The combo fillers are
 * built on these name functions.
 */
#include "engine/graph/bgrnames.h"

#include "engine/graph/bgrchoices.h"
#include "engine/graph/bgrobject.h"
#include "platform/gdi/types.h"
#include "platform/res/resources.h"
#include "platform/user/controls/controls.h"

namespace {

// One enumeration: its codes, the string of its first code, and which codes
// within the range have names.
struct Table {
  std::int32_t low;
  std::int32_t high;    // the function's range
  std::uint32_t first;  // string of code low
  // May lie below high: scale type 50 is within 0 to 88 but above 2, so it has no name and the
  // lookups stop before it.
  std::int32_t named;   // the highest code with a name
};

constexpr Table kDataType{1, 5, 2701, 5};
constexpr Table kTextPart{1, 9, 4501, 9};
constexpr Table kLegend{0, 4, 2100, 4};
constexpr Table kRoundTo{0, 9, 2800, 9};
constexpr Table kScaleType{0, 88, 1900, 2};
constexpr Table kSort{0, 2, 2600, 2};
constexpr Table kSymbol{0, 13, 2500, 13};
constexpr Table kTic{0, 88, 1800, 3};
constexpr Table kValueType{0, 88, 2000, 3};
constexpr Table kAlignment{0, 2, 5200, 2};
constexpr Table kGraphType{0, 16, 2400, 16};
constexpr std::uint32_t kRotationFirst = 5300;
constexpr std::uint32_t kClickedFirst = 1600;
// One angle for each rotation class, in the order the combo box lists them. Their classes are 0,
// 1, 2, 3 and 4, so they reach strings 5300 to 5304.
constexpr std::int32_t kRotations[] = {0, 450, 900, 3150, 2700};

// The buffer is emptied first, so it holds a valid empty text even when nothing is loaded. It
// needs room for at least one unit.
bool load(std::uint32_t id, char16_t* buffer, std::int32_t size) {
  buffer[0] = 0;
  return kvp::res::load_string(bgrModule(), id, buffer, size) > 0;
}

// The range is checked before the subtraction, so the unsigned offset cannot wrap. Text part 9
// gives 4501 + (9 - 1) = 4509.
template <std::int32_t Size>
const char16_t* name_of(const Table& t, std::int32_t code, char16_t (&buffer)[Size]) {
  if (code < t.low || code > t.high || code > t.named) return nullptr;
  return load(t.first + static_cast<std::uint32_t>(code - t.low), buffer, Size) ? buffer : nullptr;
}

bool same(const char16_t* a, const char16_t* b) {
  while (*a && *a == *b) ++a, ++b;
  // The loop also stops at the end of a, so this is true only when both texts end together; a mere
  // prefix does not match.
  return *a == *b;
}

// Loads the strings one after another and answers the first match. Two codes may share a name:
// round-to units 0 and 9 are both "Default", and the lower one, 0, is returned.
std::int32_t code_of(const Table& t, const char16_t* name) {
  if (!name) return BGR_NO_CODE;
  char16_t buffer[64];
  for (std::int32_t code = t.low; code <= t.high && code <= t.named; ++code)
    if (load(t.first + static_cast<std::uint32_t>(code - t.low), buffer, 64) && same(buffer, name)) return code;
  return BGR_NO_CODE;
}

// The order of the tests matters, since each relies on the ones above it. 1 to 450 is class 1, 451
// to 1800 class 2, 1801 to 3149 class 4, and 3150 to 3599 class 3. So -450 becomes 3150 and then
// class 3.
std::int32_t rotation_class(std::int32_t tenths) {
  const std::int32_t r = bgrNormalRotation(tenths);
  if (r == 0) return 0;
  if (r <= 450) return 1;
  if (r <= 1800) return 2;
  if (r <= 3149) return 4;
  return 3;
}

std::int32_t within(std::int32_t code, std::int32_t low, std::int32_t high) {
  return code >= low && code <= high ? code : BGR_NO_CODE;
}

// A null name is skipped, so a string that cannot be loaded shortens the list and shifts the
// entries after it.
void add(kvp::HWND combo, const char16_t* text) {
  if (text) kvp::usr::send_message(combo, kvp::CB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(text));
}

}  // namespace

const char16_t* bgrDataTypeName(std::int32_t type) {
  static char16_t buffer[63];
  return name_of(kDataType, type, buffer);
}
const char16_t* bgrTextPartName(std::int32_t part) {
  static char16_t buffer[63];
  return name_of(kTextPart, part, buffer);
}
const char16_t* bgrLegendName(std::int32_t position) {
  static char16_t buffer[15];
  return name_of(kLegend, position, buffer);
}
const char16_t* bgrRoundToName(std::int32_t unit) {
  static char16_t buffer[63];
  return name_of(kRoundTo, unit, buffer);
}
const char16_t* bgrScaleTypeName(std::int32_t type) {
  static char16_t buffer[29];
  return name_of(kScaleType, type, buffer);
}
const char16_t* bgrSortName(std::int32_t sort) {
  static char16_t buffer[63];
  return name_of(kSort, sort, buffer);
}
const char16_t* bgrSymbolResourceName(std::int32_t symbol) {
  static char16_t buffer[31];
  // Normalising comes first, so symbol 14 is looked up as 1. Symbol 0 stays 0 and passes the range
  // check; its name is null only if string 2500 yields no text.
  return name_of(kSymbol, BGRNormalizeSymbol(symbol), buffer);
}
const char16_t* bgrTicName(std::int32_t tic) {
  static char16_t buffer[29];
  return name_of(kTic, tic, buffer);
}
const char16_t* bgrValueTypeName(std::int32_t type) {
  static char16_t buffer[29];
  return name_of(kValueType, type, buffer);
}
const char16_t* bgrAlignmentName(std::int32_t alignment) {
  static char16_t buffer[29];
  return name_of(kAlignment, alignment, buffer);
}
const char16_t* bgrGraphTypeName(std::int32_t type) {
  static char16_t buffer[63];
  return name_of(kGraphType, type, buffer);
}

const char16_t* bgrRotationName(std::int32_t tenths) {
  static char16_t buffer[63];
  return load(kRotationFirst + static_cast<std::uint32_t>(rotation_class(tenths)), buffer, 63) ? buffer : nullptr;
}

const char16_t* bgrClickedName(std::int32_t code) {
  static char16_t buffer[39];
  buffer[0] = 0;
  if (code >= 0 && code <= 11) load(kClickedFirst + static_cast<std::uint32_t>(code), buffer, 39);
  // The second range follows the first without a gap in the string table: 50 - 38 = 12, so codes
  // 50 to 53 use strings 1612 to 1615.
  if (code >= 50 && code <= 53) load(kClickedFirst + static_cast<std::uint32_t>(code - 38), buffer, 39);
  return buffer;
}

std::int32_t bgrColumnTypeOf(std::int32_t type, char16_t* buffer, std::int32_t size) {
  // Indexed by type - 1. The ids are not in type order: type 3 reads string 3605.
  static constexpr std::uint32_t kIds[] = {3601, 3602, 3605, 3603, 3604};
  if (!buffer || size < 1 || type < 1 || type > 5) return -1;
  return load(kIds[type - 1], buffer, size) ? 0 : -1;
}

std::int32_t bgrDataTypeCode(const char16_t* name) { return code_of(kDataType, name); }
std::int32_t bgrTextPartCode(const char16_t* name) { return code_of(kTextPart, name); }
std::int32_t bgrLegendCode(const char16_t* name) { return code_of(kLegend, name); }
std::int32_t bgrRoundToCode(const char16_t* name) { return code_of(kRoundTo, name); }
std::int32_t bgrScaleTypeCode(const char16_t* name) { return code_of(kScaleType, name); }
std::int32_t bgrSortCode(const char16_t* name) { return code_of(kSort, name); }
std::int32_t bgrTicCode(const char16_t* name) { return code_of(kTic, name); }
std::int32_t bgrValueTypeCode(const char16_t* name) { return code_of(kValueType, name); }
std::int32_t bgrAlignmentCode(const char16_t* name) { return code_of(kAlignment, name); }

std::int32_t bgrRotationCode(const char16_t* name) {
  if (!name) return -1;
  char16_t buffer[64];
  // Walks the five sample angles, so the result is the sample of the class, not the angle a name
  // was first made from: 100 is named like 900 and comes back as 900.
  for (std::int32_t r : kRotations)
    if (load(kRotationFirst + static_cast<std::uint32_t>(rotation_class(r)), buffer, 64) && same(buffer, name)) return r;
  return -1;
}

std::int32_t bgrValidDataType(std::int32_t type) { return within(type, 1, 5); }
std::int32_t bgrValidTextPart(std::int32_t part) { return within(part, 1, 9); }
std::int32_t bgrValidTextPartOrGraph(std::int32_t part) { return within(part, 0, 9); }
std::int32_t bgrValidRoundTo(std::int32_t unit) { return within(unit, 0, 9); }
std::int32_t bgrValidLegend(std::int32_t position) { return within(position, 0, 4); }
std::int32_t bgrValidLineType(std::int32_t type) { return within(type, 0, 5); }

std::int32_t bgrNormalRotation(std::int32_t tenths) {
  std::int32_t r = tenths % 3600;
  // The remainder keeps the sign of the dividend: -450 % 3600 is -450, and adding 3600 gives 3150.
  if (r < 0) r += 3600;
  return r;
}

std::int32_t bgrFillAlignmentCombo(kvp::HWND dialog, std::int32_t control) {
  kvp::HWND combo = kvp::usr::get_dlg_item(dialog, control);
  kvp::usr::send_message(combo, kvp::CB_RESETCONTENT, 0, 0);
  // The list order is not the code order, so a position in the list must not be taken for an
  // alignment code: position 0 is code 1.
  for (std::int32_t a : {1, 0, 2}) add(combo, bgrAlignmentName(a));
  return 0;
}

std::int32_t bgrFillRotationCombo(kvp::HWND dialog, std::int32_t control) {
  kvp::HWND combo = kvp::usr::get_dlg_item(dialog, control);
  kvp::usr::send_message(combo, kvp::CB_RESETCONTENT, 0, 0);
  for (std::int32_t r : kRotations) add(combo, bgrRotationName(r));
  return 0;
}

std::uint32_t bgrTextAlignFlags(std::int32_t horizontal, std::int32_t vertical) {
  // Values other than 1 and 2 fall back to left here, and to top below, where no flag is added.
  std::uint32_t flags = horizontal == 1 ? kvp::TA_CENTER : horizontal == 2 ? kvp::TA_RIGHT : kvp::TA_LEFT;
  if (vertical == 1) flags |= kvp::TA_BOTTOM;
  if (vertical == 2) flags |= kvp::TA_BASELINE;
  return flags;
}
