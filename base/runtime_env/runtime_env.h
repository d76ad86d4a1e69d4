#pragma once
// Process-wide services of the runtime: the environment code that tells every
// deliverable what kind of host the system runs in, the runtime library's
// locale, the developer trace hook of a development host, the start of a
// Java virtual machine through the bridge library "kvjvm120.dll", and a
// string cipher between texts and hexadecimal digits.
//
// The cipher is RC4 without an initialisation vector under a key made from a
// 32-byte seed; it hides texts from a casual look and protects nothing. The
// seed is the hexadecimal text value "CipherKeySeed" (64 digits) under
// HKEY_LOCAL_MACHINE\Software\Halcyra\Kyvanestrand\12.0, or the built-in seed
// when that value is absent, so that texts written by another installation
// still decrypt.
#include <cstdint>

#include "base/export.h"
#include "platform/com/com.h"

extern "C" {

// Stores the code and returns it.
KVSHARED_API std::uint32_t KV_RT_SetEnvironment(std::uint32_t code);
// 0 until KV_RT_SetEnvironment is called.
KVSHARED_API std::uint32_t KV_RT_GetEnvironment(void);

// Sets every category of the runtime library's locale. The locale is named
// as the host's locale names go ("de_DE.UTF-8", "C") or in the Windows forms
// ("German_Germany.1252", "english", "en-US"), which are mapped to the host's
// names. Returns the new locale's name (valid until the calling thread's next
// call), or null when the text names no locale here (nothing changes). A null
// text asks for the current name; an empty one sets the environment's locale.
KVSHARED_API const char16_t* KV_RT_SetLocale(const char16_t* locale);

// The developer trace object of a development host (null for none): stored
// and returned; KVDevDbgTraceActive returns what is stored.
KVSHARED_API void* SetKVDevDebugTrace(void* trace);
KVSHARED_API void* KVDevDbgTraceActive(void);

// Asks the export "KV_CreateJavaVM" of the bridge "kvjvm120.dll" (used when
// already loaded, else loaded by name) for its bridge interface, which goes
// to *bridge (none on failure), with the options word; returns its result,
// or E_FAIL when the bridge or its export is missing.
KVSHARED_API kvp::HRESULT KV_CreateJavaVM(void** bridge, std::int32_t options);

// Encrypts the UTF-16 text (at most 1000 characters) to two lower-case
// hexadecimal digits per byte: the number of digits (4 per character), or -1.
// A null output asks for that number only; otherwise the output must hold the
// digits and a terminator within capacity characters, and is zero-filled over
// its capacity before the digits are written.
KVSHARED_API std::int32_t KV_EncryptToHexStr(const char16_t* text, std::int32_t capacity, char16_t* output);

// Decrypts pairs of hexadecimal digits (at most 4001 characters, enough for
// the longest text that encrypts; a single character left at the end is
// ignored): the number of characters of the
// plain text, or -1 (a character that is not a hexadecimal digit, a capacity
// too small). The output is zero-filled over its capacity, so it is
// terminated only when the capacity exceeds the plain text's length.
KVSHARED_API std::int32_t KV_DecryptFromHexStr(const char16_t* hex, std::int32_t capacity, char16_t* output);

}  // extern "C"
