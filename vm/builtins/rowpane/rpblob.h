#pragma once
// The text form of a blob that the change and state built-ins hand to string
// variables: "KVBLOB" and two hexadecimal digits a byte, high nibble first
// (upper case written, either case read).
#include <cstddef>
#include <cstdint>
#include <string>

#include "vm/export.h"

struct ob_this;
struct kvstg_context;

namespace kvvm::rp {
// The text form of the bytes.
std::u16string blob_text(const std::uint8_t* bytes, std::size_t count);
}  // namespace kvvm::rp

extern "C" {
// 0 to 15 for 0-9, A-F and a-f; 0xFFFF for any other character.
KVVM_API std::uint16_t fnrpHexDigitValue(char16_t c);
// The text form in a new block of the session's value pool: 0, or -6.
KVVM_API std::int32_t fnrpBlobToHexString(ob_this* s, const std::uint8_t* bytes, std::uint32_t count,
                                          char16_t** text);
// A script blob (count, bytes, a spare byte) in the storage context from a
// text form: 0, -5 for a text that is no text form of a blob, -6.
KVVM_API std::int32_t fnrpHexStringToBlob(const char16_t* text, kvstg_context* storage, void** blob);
}
