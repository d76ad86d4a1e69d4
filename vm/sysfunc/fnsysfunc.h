#pragma once
// What the handlers of the global functions share: fetching arguments in
// order with their null flags, setting typed results, raising run-time
// errors, the multibyte form of texts in the C runtime locale's code page,
// and the text a blob holds in one of the script's encodings.
//
// A handler is extern "C" std::int32_t fn<Name>(ob_this*, std::uint32_t
// argCount), reached through the dispatch table; it answers 1 when it
// finished (or what the error call answered after a run-time error).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vm/values/ottools.h"

namespace kvvm::sysfunc {

// Encodings of blob text (the script enumeration encoding).
enum : std::int32_t {
  kEncodingAnsi = 0,
  kEncodingUtf16le = 1,
  kEncodingUtf8 = 2,
  kEncodingUtf16be = 3,
};

// Message ids of the run-time errors these functions raise.
enum : std::int32_t {
  kErrDivideByZero = 20501,
  kErrNegativeValue = 20505,
  kErrSecured = 20569,
  kErrOutOfRange = 20607,
  kErrNoMemory = 20608,
};

// ---- Arguments, in order ----
// The next argument's record (a character argument arrives as a
// one-character string); null when the block holds no more.
OT_DATA_NODE* any_arg(ob_this* s, bool* isNull);
// The next argument; when it is null, the null result of the type is set and
// the answer is null.
OT_DATA_NODE* arg_or_null(ob_this* s, std::uint16_t resultType);
// The next argument's text; null when it is null (then *isNull is set).
const char16_t* string_arg(ob_this* s, bool* isNull);
std::int32_t long_arg(ob_this* s, bool* isNull);
std::uint32_t ulong_arg(ob_this* s, bool* isNull);
std::int32_t int_arg(ob_this* s, bool* isNull);
double double_arg(ob_this* s, bool* isNull);
// The next argument's blob (its byte count first); null when it is null.
const void* blob_arg(ob_this* s, bool* isNull);

// ---- Results ----
void return_null(ob_this* s, std::uint16_t type);
void return_int(ob_this* s, std::int32_t value);  // the low 16 bits
void return_uint(ob_this* s, std::uint32_t value);
void return_long(ob_this* s, std::int32_t value);
void return_ulong(ob_this* s, std::uint32_t value);
void return_longlong(ob_this* s, std::int64_t value);
void return_byte(ob_this* s, std::uint8_t value);
void return_real(ob_this* s, float value);
void return_double(ob_this* s, double value);
void return_bool(ob_this* s, bool value);
void return_char(ob_this* s, char16_t value);
// A decimal result; a null pointer gives a null decimal.
void return_dec(ob_this* s, const SHDEC* value);
// A new text block of the session's value pool; false (and a null result)
// when it cannot be allocated.
bool return_text(ob_this* s, std::u16string_view text);
// The same for a text made of parts, copied once.
bool return_text(ob_this* s, std::initializer_list<std::u16string_view> parts);
// A new blob of the bytes; false (and a null result) when it cannot be allocated.
bool return_blob(ob_this* s, const void* bytes, std::size_t count);
// A date, time or datetime result holding a copy of the record.
void return_time(ob_this* s, std::uint16_t type, const SHTime& value);
// An object result typed as the system class of that type number (a null
// object gives a null result of the type).
void return_object(ob_this* s, void* object, std::uint16_t classWord);
// An integer or a null result, and the 1 a handler answers after it.
std::int32_t int_result(ob_this* s, std::int32_t value);
std::int32_t null_result(ob_this* s, std::uint16_t type = OT_INTEGER);

// Raises the run-time error of the message id; what the error call answers
// (1 while the run goes on).
std::int32_t raise(ob_this* s, std::int32_t messageId);

// When the root session runs in secure mode: raises run-time error 20569
// "Function %s cannot be called from a secured runtime session" with the
// function's name and gives what the error call answered; else nothing.
std::optional<std::int32_t> refused_secured(ob_this* s, const char16_t* functionName);

// The units of a zero-terminated text before its terminator, scanned eight
// at a time (long texts are measured on every call).
std::size_t text_length(const char16_t* text);
inline std::u16string_view view(const char16_t* text) { return {text, text_length(text)}; }
// Copies the units of a zero-terminated text, up to its terminator or the
// most units, in the same pass that looks for the terminator; the units
// copied (no terminator is written).
std::size_t copy_text(char16_t* to, const char16_t* from, std::size_t most);

// True for the numeric script types (integer, long, real, double, decimal,
// unsigned integer, unsigned long, longlong, byte).
bool is_number_type(std::uint16_t type);

// The zero-terminated text of a string record; null for a null record.
const char16_t* text_of(ob_this* s, const OT_DATA_NODE* r);
// The blob of a blob record; null for a null record.
const void* blob_of(ob_this* s, const OT_DATA_NODE* r);

// ---- Variables passed by reference ----
struct Variable {
  OT_DATA_NODE* arg = nullptr;     // as passed: a reference packet or the record
  OT_DATA_NODE* record = nullptr;  // the record it names (null when none)
};
// The next argument as a variable.
Variable variable_arg(ob_this* s);
inline bool is_string(const Variable& v) { return v.record && v.record->type == OT_STRING; }
inline bool is_blob(const Variable& v) { return v.record && v.record->type == OT_BLOB; }
// A copy of the text or bytes, in the session's value pool, stored into the
// variable (which gives up its old value); false when memory runs out.
bool assign_text(ob_this* s, const Variable& v, std::u16string_view text);
bool assign_bytes(ob_this* s, const Variable& v, std::string_view bytes);
bool assign_ulong(ob_this* s, const Variable& v, std::uint32_t value);
bool assign_long(ob_this* s, const Variable& v, std::int32_t value);
bool assign_bool(ob_this* s, const Variable& v, bool value);
// A new unbounded string array of the texts (null when memory runs out),
// and its store into a variable, which gives up its old array.
void* string_array(ob_this* s, const std::vector<std::u16string>& items);
void assign_array(ob_this* s, const Variable& v, void* array);

// ---- Multibyte texts (the code page of the C runtime locale) ----
// The bytes of a text, without a terminator; nullopt when a character has no
// form in the code page. Sized by a counting conversion first, so a code page
// of any character width fits.
std::optional<std::string> to_multibyte(std::u16string_view text);
// The text of bytes, up to the first zero byte; a byte sequence without a
// character ends it (what converted before it is kept).
std::u16string from_multibyte(std::string_view bytes);

// ---- Blob text ----
// The text a blob holds in an encoding, with the rules of the conversion
// functions (byte-order marks skipped, UTF-16 up to the first zero unit,
// ANSI with its zero bytes kept as zero characters).
std::u16string blob_text(const void* blob, std::int32_t encoding);

// ---- Dates ----
// A date-time from a blob: parsed from its UTF-16 text, else its first 12
// bytes as the raw record; nothing for a blob of fewer than 12 bytes.
std::optional<SHTime> time_from_blob(const void* blob);
// The record of a date, time or datetime value.
SHTime time_of(ob_this* s, const OT_DATA_NODE* r);

}  // namespace kvvm::sysfunc
