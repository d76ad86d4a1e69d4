#pragma once
// The global conversion functions: numbers from any simple value (a text
// shorter than 101 characters that is a valid real in the user's locale, a
// blob's raw little-endian layout, 0 otherwise), numbers from halves, dates
// and times (1900-01-01 and 00:00:00 when nothing results; a null datetime),
// blobs and their bytes, and the text encodings. Handlers (session, argument
// count) -> 1 of the global-functions class; a null argument gives a null
// result.
#include <cstdint>

#include "vm/export.h"

struct ob_this;

#define KV_CONVERSION_FUNCTIONS(X)                                                                             \
  X(fnInteger) X(fnLong) X(fnLonglong) X(fnByte) X(fnReal) X(fnDouble) X(fnDec) X(fnLong2) X(fnLonglong2)     \
  X(fnDate) X(fnTime) X(fnDateTime) X(fnBlob) X(fnBlobEdit) X(fnBlobMid) X(fnGetByte) X(fnGetByteArray)       \
  X(fnSetByte) X(fnToAnsi) X(fnToUnicode) X(fnToUTF8) X(fnFromAnsi) X(fnFromUTF8)

extern "C" {
#define KV_DECLARE_HANDLER(name) KVVM_API std::int32_t name(ob_this* s, std::uint32_t argCount);
KV_CONVERSION_FUNCTIONS(KV_DECLARE_HANDLER)
#undef KV_DECLARE_HANDLER
}  // extern "C"
