#pragma once
// What the writers of the save-as formats share: the record's bookkeeping,
// value formatting and output helpers.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/saveas/saveas.h"

namespace kvshared::saveas {

// How a begin function opens its file.
enum class Open { bytes, text, none };

OS_SAVE* begin_record(kvstg_context* context, kvstg_pool* pool, const char16_t* fileName, std::int32_t rowCount,
                      std::int32_t columnCount, std::uint32_t flags, Open open, const char16_t* webLocale);
// After a failed first write: closes the file without flushing, releases the
// record, and gives null.
OS_SAVE* fail_begin(OS_SAVE* save);

// The table name of a file name: the file's own name up to its first '.',
// at most 259 characters.
void table_name_of(const char16_t* fileName, char16_t* out);
// The name a file is saved as: the target of a temporary file named by
// osSaveReplacing, else the name itself.
std::u16string saved_name_of(const char16_t* fileName);

// Column bookkeeping: stores the entry of the current column (a copy of the
// name, the width, the kind) and adds the width to the total. Null when the
// calls go past the column count or the name cannot be copied.
OS_SAVECOL* store_column(OS_SAVE* save, const char16_t* name, std::int32_t width, std::uint8_t kind);
// Advances the column index; true when the last column was done (the index
// is back at 0). With countHeader the row counter advances there when the
// record asks for a header row.
bool next_column(OS_SAVE* save, bool countHeader);
// The column of the next Value, or null when there are no columns.
const OS_SAVECOL* current_column(const OS_SAVE* save);
// Advances after a cell; true when it ended a row (the row counter advanced).
bool next_value(OS_SAVE* save);

// Values as text. Numbers and decimals are formatted with the record's
// number mask into at most size characters; with plainPoint the decimal
// separator is '.' whatever the locale (for formats whose readers expect
// it). Dates with time get the fraction of a second behind the seconds. A
// date whose year two digits would not give back (one outside the date
// reader's hundred years) has it written in four digits where the mask
// has two.
// Missing values (null) are formatted as 0 for numbers and decimals and as
// empty text for dates. A double whose sixteen digits of the mask do not
// read back as it gets, in the same layout, the shortest digits that do.
std::u16string format_number(const OS_SAVE* save, const double* value, int size, bool plainPoint = false);
// The mask's text alone (sixteen digits), into a buffer of size + 1 units;
// the length. For fields of a fixed width.
std::size_t format_number_into(const OS_SAVE* save, const double* value, char16_t* out, int size,
                               bool plainPoint = false);
// format_number into a buffer of size + 1 units; the length.
std::size_t format_exact_into(const OS_SAVE* save, const double* value, char16_t* out, int size,
                              bool plainPoint = false);
std::u16string format_decimal(const OS_SAVE* save, const SHDEC* value, int size, bool plainPoint = false);
// Whether a value of a kind has a form that reads back: false for an
// infinite or not-a-number double, which the number mask would write as 0
// and no reader takes as a number. Such a value fails its cell.
bool number_writable(std::uint8_t kind, const void* value);
std::u16string format_date(const OS_SAVE* save, std::uint8_t kind, const SHTime* value);
// Formats a value of kinds 2 to 6 by the rules above (size 30 for numbers);
// other kinds give empty text.
std::u16string format_value(const OS_SAVE* save, std::uint8_t kind, const void* value, bool plainPoint = false);
// The fraction of a second: nothing for 0 microseconds, else the locale's
// decimal separator and the six digits without their trailing zeros.
void append_fraction(std::u16string* text, std::int32_t microseconds);

// Output through the record's file: UTF-16 text in an encoding, or bytes.
bool write_text(OS_SAVE* save, std::uint32_t encoding, std::u16string_view text);
bool write_bytes(OS_SAVE* save, const void* data, std::size_t count);
inline bool write_bytes(OS_SAVE* save, std::string_view bytes) { return write_bytes(save, bytes.data(), bytes.size()); }
// 8-bit text in the ANSI code page, "?" for what it cannot hold.
std::string to_ansi(std::u16string_view text);
// The same for the longest start of the text that takes at most max bytes:
// a cut never falls inside a character of a double-byte code page.
std::string to_ansi_cut(std::u16string_view text, std::size_t max);

inline std::u16string_view view(const char16_t* text) { return text ? std::u16string_view(text) : std::u16string_view(); }
inline std::u16string to_u16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Little-endian fields.
inline void put16(std::string* out, std::uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string* out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// The writers of the type table.
OS_FILETYPE* new_text_writer(bool csv);
OS_FILETYPE* new_clipboard_writer();
OS_FILETYPE* new_dbase_writer(int version);
OS_FILETYPE* new_dif_writer();
OS_FILETYPE* new_sql_writer();
OS_FILETYPE* new_sylk_writer();
OS_FILETYPE* new_xml_writer();
OS_FILETYPE* new_lotus_writer();

// The text writer's pieces, shared with the clipboard writer: what Column
// writes for a header name and what Value writes for a cell, separators
// included.
void delimited_column(const OS_SAVE* save, const char16_t* name, bool csv, std::u16string* out);
bool delimited_value(const OS_SAVE* save, const void* value, bool csv, std::u16string* out);

}  // namespace kvshared::saveas
