#pragma once
// The name table of a control's input fields: each name with the
// component fields (and text parts) in which it stands, its current value
// and its binding to Rowpane data. Entries live in the instance's storage
// context; ids from 10 are named fields, 9 and 8 the pieces of a split
// computed field, 0 a free slot.
#include <cstdint>

#include "platform/user/user.h"

struct RTCInstance;

struct RTC_FieldEntry {
  std::int32_t id;
  char16_t* name;  // "{" + the name in upper case + "}"
  std::int16_t column;
  char16_t* format;
  void* compute;
  std::int32_t columnFlag;
  std::int32_t occurrenceCount;
  std::int32_t* occurrences;  // (part << 16) | field number
  char16_t* data;
};

struct RTC_FieldTable {
  std::int32_t count;
  std::int32_t capacity;
  std::int32_t lastId;
  RTC_FieldEntry entries[1];  // capacity of them
};

// A new empty table (room for 32, last id 9) in the instance's pool; null
// when memory runs out.
RTC_FieldTable* rtc_if_new_table(RTCInstance* r);

std::int32_t RTC_IFLookupName(RTCInstance* r, const char16_t* key, bool create);
std::int32_t RTC_IFSetFieldText(RTCInstance* r, std::int32_t id, const char16_t* value);
std::int32_t RTC_IFAddOccurrence(RTCInstance* r, std::int32_t id, std::int32_t field, std::int32_t part);
// Gives the entry of the key (made with the id and the value "??" when
// there is none) the occurrence, in the 1-based slot or appended; the entry
// takes the id. 1, or 0 for an id below 8, an empty key or no memory.
std::int32_t RTC_IFRegisterOccurrence(RTCInstance* r, const char16_t* key, std::int32_t id, std::int32_t part,
                                      std::int32_t field, std::int32_t slot);
// A computed value with page-number markers ("$$PAGENO$$") in the header or
// footer becomes text fields and page-number fields that start at the
// current row's first page: 1 when it was split, else 0.
std::int32_t RTC_IFExpandPageNumbers(RTCInstance* r, std::int32_t id, const char16_t* key, const char16_t* value);
std::int32_t RTC_IFRemoveOccurrence(RTCInstance* r, std::int32_t id, std::int32_t field, std::int32_t part);
std::int32_t RTC_IFFindByOccurrence(RTCInstance* r, std::int32_t field, std::int32_t part);
std::int32_t RTC_IFRebuild(kvp::HWND control, std::int32_t reset, std::int32_t keepSplit);
std::int32_t RTC_IFCountDataFields(RTCInstance* r);
RTC_FieldEntry* RTC_IFEntry(RTCInstance* r, std::int32_t id);
std::int32_t RTC_IFEntryColumn(RTCInstance* r, std::int32_t id);
std::int32_t RTC_IFSetEntryColumn(RTCInstance* r, std::int32_t id, std::int16_t column, std::int32_t flag);

// Rowpane binding (rows, columns, computed fields).
struct RPInstance;
std::int32_t RTC_IFBindRowpane(kvp::HWND control, RPInstance* handle, RTCInstance* r, std::int32_t noValues,
                               std::int32_t resetRow);
std::int32_t RTC_IFBindColumns(kvp::HWND control, RTCInstance* r);
std::int32_t RTC_IFRefreshRow(kvp::HWND control, std::int32_t redraw);
std::int32_t RTC_IFClearValues(kvp::HWND control, RTCInstance* r);
std::int32_t RTC_IFRefreshComputes(kvp::HWND control, std::int32_t keepValues);
std::int32_t RTC_IFLoadColumnValue(kvp::HWND control, RPInstance* handle, std::int32_t column, std::int32_t row,
                                   std::int32_t id);
std::int32_t RTC_IFUpdateEngineField(kvp::HWND control, RTCInstance* r, std::int32_t column, std::int32_t id,
                                     const char16_t* text, std::int32_t notify, std::int32_t clear);
std::int32_t RTC_IFInsertRow(kvp::HWND control, RTCInstance* r, std::int32_t row);
std::int32_t RTC_IFDeleteRow(kvp::HWND control, RTCInstance* r, std::int32_t row);
std::int32_t RTC_IFHasUpdatableColumn(kvp::HWND control, RTCInstance* r);
// Gives the input field of a computed field's name (when the document has
// one) a record of the pool with copies of the field's name, expression and
// display format; 1 when a field took it, else 0.
struct RPRteComputeInfo;
std::int32_t RTC_IFAddComputedField(RTCInstance* r, const RPRteComputeInfo* field);

// The key "{NAME}" of a name in the instance's work buffer; null when the
// name does not fit.
const char16_t* rtc_if_key(RTCInstance* r, const char16_t* name);
// The entry id of the caret's field (-1 when none): a data field has 10 or more.
std::int32_t rtc_if_caret_field(RTCInstance* r);
// The name of an entry without braces, lower-cased, in a block of the pool.
char16_t* rtc_if_plain_name(RTCInstance* r, std::int32_t id);
// The text an occurrence shows for a value: "" with fields hidden, the key
// with names shown, else the value; one blank for "" when the environment
// asks for it.
const char16_t* rtc_if_shown_text(RTCInstance* r, const char16_t* key, const char16_t* value);
