#pragma once
// Edited text on its way to a stored item: the conversion and validation of
// one text for one cell, the acceptance of the current cell's text with the
// owner's item-changed notification, and the item-error report that every
// refusal ends with.
#include <cstdint>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "engine/definition/table/rpdatatable.h"

// Owner notifications of an edit.
enum : std::int32_t { RP_NOTIFY_ITEM_CHANGED = 256, RP_NOTIFY_ITEM_ERROR = 512 };

// Answers of the item-error report: 0 refused after the message box, 1
// refused silently, 2 the value is accepted, 3 refused and the focus may
// move.
enum : std::int32_t { RP_ITEMERROR_REFUSE = 0, RP_ITEMERROR_SILENT = 1, RP_ITEMERROR_ACCEPT = 2, RP_ITEMERROR_MOVE = 3 };

// Edit-style bits of a column object that the acceptance tests.
inline constexpr std::uint32_t RP_EDIT_EDIT = 1u << 0;
inline constexpr std::uint32_t RP_EDIT_DDLB = 1u << 1;
inline constexpr std::uint32_t RP_EDIT_DDRP = 1u << 4;
inline constexpr std::uint32_t RP_EDIT_EDITMASK = 1u << 5;
inline constexpr std::uint32_t RP_EDIT_INKEDIT = 1u << 6;
inline constexpr std::uint32_t RP_EDIT_RICHEDIT = 1u << 7;

// Whether the edit style requires a value / takes an empty text as null.
bool rpEditRequired(std::uint32_t flags);
bool rpEditEmptyIsNull(std::uint32_t flags);

// Reports an item error for the text (none: a null value) of a 0-based row
// and a column: the owner's ItemError notification, else the message box.
// The answer as above.
std::int32_t tblItemError(RPInstance* instance, RPDataTable* table, const char16_t* text, RPObjectDef* columnObject,
                          std::int32_t row, std::int32_t column, bool required);

// After an item of a primary row (from 0) changed: the table's and the
// page's aggregates (held while drawing is off) and the row's groups.
void tblRedrawRow(RPInstance* instance, std::int32_t row);

// A text read as a value of a column type (numbers in the neutral form with
// mode 1, dates and times also by the loose parser unless the edit is
// masked): false when the text is not one. Texts of other types are taken
// as they stand.
struct RPItemValue {
  double number = 0;
  float real = 0;
  std::int32_t longValue = 0;
  std::uint32_t ulongValue = 0;
  SHTime time{};
  SHDEC decimal{};
};
bool tblReadItemText(std::uint8_t type, std::int32_t decimals, const char16_t* text, std::int32_t mode, bool mask,
                     RPItemValue* value);
// The value of the column type in the record, as the typed item setters
// take it; none for text, timestamp and blob types.
const void* tblItemValueOf(std::uint8_t type, const RPItemValue& value);

// Converts and validates a text (a block of the instance's pool, consumed;
// none for NULL) for a 0-based row and a column of the primary buffer. The
// new item (the caller's) or none: none means no change for a text, and
// NULL for none. *status is 1 when the text is acceptable or unchanged, 0
// when it was refused. editFlags: the column object's edit-style flags, or
// none for no edit-style checks. numberMode 1 reads numbers without the
// locale's separators.
void* tblSetItemFromText(RPInstance* instance, char16_t* text, std::int32_t row, std::int32_t column,
                         const std::uint32_t* editFlags, std::int32_t* status, std::int32_t numberMode);
