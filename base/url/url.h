#pragma once
// Conversion between a URL-like text and a text-keyed dictionary of strings:
//   service ":" ["//"] [user [":" password] "@"] host [":" port] ["/" path]
//   { ("?" or "&") name ["=" value] }
// The parts go under "service", "user", "password", "host", "port" and
// "path"; each query parameter under its decoded name.
#include "base/export.h"
#include "base/values/values.h"

extern "C" {

// A new case-sensitive dictionary of 25 buckets; E_FAIL (out untouched) when
// the URL is null or does not begin with a service name and ":".
KVSHARED_API kvp::HRESULT StringDictionaryFromURL(ISH_String* url, ISH_StringDictionary** out);

// The text form of the dictionary's entries, escaped where needed; the
// parameters follow the dictionary's key order.
KVSHARED_API kvp::HRESULT URLFromStringDictionary(ISH_StringDictionary* dictionary, ISH_String** out);

}  // extern "C"
