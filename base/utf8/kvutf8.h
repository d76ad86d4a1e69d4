#pragma once
// Conversions between UTF-16 texts and UTF-8.
//
// Two families with different rules:
//  - kvstg_UCS2toUTF8 / kvstg_UTF8toUCS2 work unit by unit: every UTF-16 unit,
//    a surrogate included, is one sequence of at most three bytes;
//  - unistr2UTF8 / UTF82unistr use four-byte sequences for characters outside
//    the basic plane, and allocate their results.
// UTF-8 texts are char arrays; UTF-16 texts are char16_t arrays.
#include <cstddef>
#include <cstdint>

#include "base/export.h"
#include "base/memory/kvstg.h"

extern "C" {

// Writes the UTF-8 form of one UTF-16 unit (1 to 3 bytes) into buffer and
// returns the byte count; 0xFFFE and 0xFFFF give -1 and write nothing.
KVSHARED_API std::int32_t unicode2UTF8(char* buffer, char16_t unit);

// Decodes one sequence of one to three bytes into *unit and returns the bytes
// consumed; -1 (and *unit untouched) for anything else.
KVSHARED_API std::int32_t UTF82unicode(char16_t* unit, const char* bytes);

// A new zero-terminated UTF-8 text: from the context's default sub-pool, or
// from the heap when context is null. Surrogate pairs become four-byte
// sequences, unpaired surrogates U+FFFD. Null for a null text.
KVSHARED_API char* unistr2UTF8(const char16_t* text, kvstg_context* context);

// A new UTF-16 text decoded from n bytes (n <= 0: up to the first zero byte),
// in the context and sub-pool, or from the heap when context is null.
// Decoding stops, keeping what it has, at the end, at a zero byte, or at a
// sequence it does not accept. With prefixed, the result is a block holding a
// 32-bit byte count of the text (terminator not counted), then the text and
// its terminator. Null for null bytes.
KVSHARED_API char16_t* UTF82unistr(const char* bytes, kvstg_context* context, kvstg_pool* pool,
                                   std::int32_t prefixed, std::int32_t n);

// Decodes n bytes by UTF82unistr's rules into out, which has room for n
// units; returns the units of the text. No terminator is written, and the
// room past the text may have been written over.
KVSHARED_API std::size_t UTF82unibuf(char16_t* out, const char* bytes, std::size_t n);

// UTF-8 byte count of text (terminator not counted); with a destination, the
// bytes and a terminator are written there. 0 for a null text.
KVSHARED_API std::int32_t kvstg_UCS2toUTF8(char* destination, const char16_t* text, std::int32_t reserved);

// UTF-16 unit count of the zero-terminated bytes; with a destination, the
// units and a terminator are written there. 0 for null bytes.
KVSHARED_API std::int32_t kvstg_UTF8toUCS2(char16_t* destination, const char* bytes, std::int32_t reserved);

}  // extern "C"
