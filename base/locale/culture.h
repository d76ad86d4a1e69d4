#pragma once
// Culture texts: tab-separated "key=value" entries that callers hand to the
// culture-aware display formats and parsers in place of the process-wide
// settings. Within a value "!t" stands for a tab and "!!" for "!".
#include <cstdint>

#include "base/export.h"

// Results of the culture readers.
enum : int {
  KV_CULTURE_OK = 0,
  KV_CULTURE_NOT_FOUND = -1,  // key missing (or, for the integer reader, the text lookup failed)
  KV_CULTURE_BAD = -2,        // no culture text, no "=" after the key, or no leading number
  KV_CULTURE_TOO_LONG = -3,   // the value does not fit the destination with its terminator
};

extern "C" {

// Copies the default, then the key's value, into dest (size in characters,
// terminator included). On failure dest holds the default (cut to fit).
KVSHARED_API int getCultureValueStr(const char16_t* culture, const char16_t* key, const char16_t* defaultText,
                                    char16_t* dest, int size);
// Sets *out to the default, then to the value's leading decimal number.
KVSHARED_API int getCultureValueInt(const char16_t* culture, const char16_t* key, int defaultValue, int* out);

}  // extern "C"
