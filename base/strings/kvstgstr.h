#pragma once
// Text helpers on zero-terminated UTF-16 texts: copies into a storage context,
// texts built up in a caller-held buffer, trims, word capitalisation, number
// parsing, single-character comparison, the "huge" memory and text
// primitives, conversions between UTF-16 and the ANSI code page, BSTRs, a
// printable 8-bit form of UTF-16 text, and movable global memory for DDE.
//
// An ANSI text is a zero-terminated 8-bit text in the runtime's ANSI code
// page: windows-1252 unless the environment variable KV_ANSI_CODEPAGE names
// another (a number such as "1251" or "65001", or a converter name such as
// "ISO-8859-2"); it is read once, on the first conversion.
//
// Results allocated in a context come from kvstg_alc with the given context
// and sub-pool and are released with kvstg_fee.
#include <cstdint>

#include "base/export.h"
#include "base/memory/kvstg.h"
#include "platform/ole/ole.h"

extern "C" {

// Copies and builders.
KVSHARED_API char16_t* kvstg_strdup(kvstg_context* context, const char16_t* text, kvstg_pool* pool);
KVSHARED_API char16_t* kvstg_unicodestrdup(kvstg_context* context, const char16_t* text, kvstg_pool* pool);
KVSHARED_API char16_t* kvstg_strtounicodedup(kvstg_context* context, const char16_t* text, kvstg_pool* pool);
KVSHARED_API char16_t* kvstg_unicodetostrdup(kvstg_context* context, const char16_t* text, kvstg_pool* pool);
// A copy in a plain heap block (KvHeap_free releases it).
KVSHARED_API char16_t* kvstg_strdup_malloc(const char16_t* text);

// Appends text to the caller's buffer (pointer, capacity and length in
// characters) and returns the new length; the buffer stays terminated. When
// the buffer cannot grow, nothing changes and the old length is returned.
KVSHARED_API std::uint32_t kvstg_str_build(kvstg_context* context, kvstg_pool* pool, char16_t** buffer,
                                           std::uint32_t* capacity, std::uint32_t* length, const char16_t* text);
KVSHARED_API std::uint32_t kvstg_unicodestr_build(kvstg_context* context, kvstg_pool* pool, char16_t** buffer,
                                                  std::uint32_t* capacity, std::uint32_t* length,
                                                  const char16_t* text);
KVSHARED_API std::uint32_t kvstg_str_build_huge(kvstg_context* context, kvstg_pool* pool, char16_t** buffer,
                                                std::uint32_t* capacity, std::uint32_t* length,
                                                const char16_t* text);
KVSHARED_API std::uint32_t kvstg_str_build_char(kvstg_context* context, kvstg_pool* pool, char16_t** buffer,
                                                std::uint32_t* capacity, std::uint32_t* length,
                                                char16_t character);

// Editing in place; each returns its text.
KVSHARED_API char16_t* kvstg_str_remove_char(char16_t* text, char16_t character);
KVSHARED_API char16_t* kvstg_str_trim_right(char16_t* text, std::int32_t allSpaces);
KVSHARED_API char16_t* kvstg_str_trim_left(char16_t* text, std::int32_t allSpaces);
KVSHARED_API char16_t* kvstg_str_trim(char16_t* text, std::int32_t allSpaces);
KVSHARED_API char16_t* kvstg_str_wordcap(char16_t* text);

// Characters: locale-aware case mapping and comparison of one character.
KVSHARED_API char16_t kvstg_ansitolower(char16_t character);
KVSHARED_API char16_t kvstg_ansitoupper(char16_t character);
KVSHARED_API std::int32_t kvstg_lchrcmp(char16_t a, char16_t b);
KVSHARED_API std::int32_t kvstg_lchrcmpi(char16_t a, char16_t b);

// Numbers. The signed and unsigned forms are 32-bit and saturate on overflow.
KVSHARED_API std::int32_t kvstg_strtol_imp(const char16_t* text, char16_t** end, std::int32_t base);
KVSHARED_API std::uint32_t kvstg_strtoul_imp(const char16_t* text, char16_t** end, std::int32_t base);
KVSHARED_API double kvstg_strtod_imp(const char16_t* text, char16_t** end);
KVSHARED_API double kvstg_atof_imp(const char16_t* text);
KVSHARED_API std::int32_t kvstg_atoi_imp(const char16_t* text);
KVSHARED_API std::int32_t kvstg_atol_imp(const char16_t* text);
// Leading white space, then decimal digits up to the first other character;
// no sign. Values beyond 4294967295 stop at 4294967295.
KVSHARED_API std::uint32_t kvstg_atou_imp(const char16_t* text);
KVSHARED_API std::uint32_t kvstg_atoul_imp(const char16_t* text);

// Huge primitives (whole 32-bit lengths).
KVSHARED_API void* kvstg_huge_memcpy(void* destination, const void* source, std::uint32_t n);
KVSHARED_API void* kvstg_huge_memmove(void* destination, const void* source, std::uint32_t n);
KVSHARED_API void* kvstg_huge_memset(void* block, std::int32_t byte, std::uint32_t n);
KVSHARED_API std::int16_t kvstg_huge_memcmp(const void* a, const void* b, std::uint32_t n);
KVSHARED_API std::uint32_t kvstg_huge_strlen(const char16_t* text);
KVSHARED_API char16_t* kvstg_huge_strcpy(char16_t* destination, const char16_t* text);
KVSHARED_API char16_t* kvstg_huge_strchr(const char16_t* text, char16_t character);
KVSHARED_API char16_t* kvstg_huge_strstr(const char16_t* text, const char16_t* part);
// Copies up to n characters, then terminates and zero-fills through index n:
// the destination holds n + 1 characters.
KVSHARED_API char16_t* kvstg_huge_strncpy(char16_t* destination, const char16_t* source, std::uint32_t n);
KVSHARED_API char16_t* KVUNI_memchr(const char16_t* characters, char16_t character, std::uint32_t n);
KVSHARED_API std::int32_t kvstg_remove_imp(const char16_t* path);

// ANSI code page conversions.
// The Windows number of the ANSI code page (1252, 932, 65001 ...), 0 when
// its converter name carries none.
KVSHARED_API std::uint32_t kvstg_ansi_codepage(void);
KVSHARED_API char* kvstg_strtoansidup(kvstg_context* context, const char16_t* text, kvstg_pool* pool);
KVSHARED_API char16_t* kvstg_ansitostrdup(kvstg_context* context, const char* ansiText, kvstg_pool* pool);
// Converts at most max characters into destination; on a byte that begins no
// character sets *failed (when given) to 1 and writes "?" in its place.
KVSHARED_API std::uint32_t mbstowcs_force(char16_t* destination, const char* ansiText, std::uint32_t max,
                                          std::int32_t* failed);
KVSHARED_API kvp::BSTR kvstg_ansitobstr(const char* ansiText);
KVSHARED_API kvp::BSTR kvstg_unicodetobstr(const char16_t* text);
KVSHARED_API kvp::BSTR kvstg_strtobstr(const char16_t* text);

// Printable form: characters below 256 as one byte, others as "U+XXXX", and
// "U+" in the text as "U+U+". The destination of kvstg_strtoprintable holds
// six bytes per character plus one.
KVSHARED_API char* kvstg_strtoprintable(char* destination, const char16_t* text);
KVSHARED_API char16_t* kvstg_printabletostr(char16_t* destination, const char* printable);
KVSHARED_API char* kvstg_strtoprintabledup(kvstg_context* context, const char16_t* text, kvstg_pool* pool);
KVSHARED_API char16_t* kvstg_printabletostrdup(kvstg_context* context, const char* printable, kvstg_pool* pool);

// DDE memory: size usable bytes (below 65,536) in a locked, movable,
// DDE-shareable global block whose handle sits in front of the pointer.
KVSHARED_API void* kvstg_dde_alloc(std::uint32_t size);
KVSHARED_API kvp::HGLOBAL kvstg_dde_get_handle(void* pointer);
KVSHARED_API std::int32_t kvstg_dde_free(void* pointer);
KVSHARED_API void* kvstg_dde_lock(kvp::HGLOBAL handle);
KVSHARED_API std::int32_t kvstg_dde_unlock(kvp::HGLOBAL handle);

}  // extern "C"
