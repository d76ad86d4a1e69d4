#pragma once
// Display formatting: the script function String, which formats a value with
// a display format (or decodes a blob in a text encoding), and FN_FormatData,
// the plain text form of any simple value. Both compile the format text into
// a mask of the Base library's display-format engine and format with it.
#include <cstdint>
#include <string>

#include "base/seams/seams.h"
#include "base/datetime/shtime.h"
#include "vm/export.h"

struct ob_this;
struct OT_DATA_NODE;

extern "C" {

// String(any value [, string format]) and String(blob b [, encoding e]).
// A null value gives a null string unless a format is given (the format's
// null section then decides the text). The format "address" (any case) of a
// number takes the value as a token of the native-address table
// (FN_TokenResolve) naming a UTF-16 text: anything else gives an empty text,
// and a session in secure mode is refused with run-time error 20569.
KVVM_API std::int32_t fnString(ob_this* s, std::uint32_t argCount);
// String of a blob: its default encoding is UTF-16LE.
KVVM_API std::int32_t fnFromUnicode(ob_this* s, std::uint32_t argCount);

// Writes the text form of the value into out (at most capacity units and a
// terminator: out holds capacity + 1) and returns 1; a null value of any type
// writes "null". A type without a text form (void, any, blob, cursor, dbproc,
// object handles, classes) leaves out empty and returns 0.
KVVM_API std::int32_t FN_FormatData(ob_this* s, const OT_DATA_NODE* value, char16_t* out, std::int32_t capacity);

}  // extern "C"

namespace kvvm::sysfunc {

// What display formatting needs of the OLE layer: the text of an OLE
// object's default property (FN_OleObjectDefaultText); false when the object
// has no automation interface or the value is not a text. Tests install
// recording tables. The default is the OLE automation layer's value text
// (KVOLE_GetValueText) wherever that layer is linked; without it the missing
// layer is reported as an internal error and the answer is false (an empty
// text).
// X(entry, type, default, kind); the defaults are fnformat.cpp's.
#define KV_FN_FORMAT_SEAMS(X)                                                                                        \
  X(ole_default_text, bool(ob_this* s, void* instance, std::u16string* out),                                         \
    d_ole_default_text, KV_SEAM_WEAK(KVOLE_GetValueText, "the OLE automation layer is not in the program"))

struct FormatSeams {
  KV_FN_FORMAT_SEAMS(KV_SEAM_MEMBER)
};
const FormatSeams& format_seams();
const FormatSeams* install_format_seams(const FormatSeams* table);  // null restores the default

// A date, time or datetime through a display format (null: the format's
// null text).
std::u16string format_time(SHTime v, bool null, const char16_t* format);

}  // namespace kvvm::sysfunc
