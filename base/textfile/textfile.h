#pragma once
// Text files in 8-bit, UTF-8 and UTF-16 form, the "$$HEX" escape of 8-bit
// text, and line-end conversion.
//
// A reader detects the form of a file from its first bytes (at position 0
// only), delivers at most the requested amount per call as UTF-16 and leaves
// the file after what it used: callers read until nothing is delivered. A
// writer writes the form's mark at position 0, then the text.
#include <cstdint>

#include "base/export.h"
#include "base/memory/kvstg.h"
#include "platform/file/file.h"

extern "C" {

// The encoding flags of a text file.
using OS_TEXT_FLAGS = std::uint32_t;
constexpr OS_TEXT_FLAGS OS_TEXT_BIGENDIAN = 0x001;  // UTF-16 units big-endian (with OS_TEXT_UNICODE)
constexpr OS_TEXT_FLAGS OS_TEXT_ANSI = 0x002;       // 8-bit text in the current code page
constexpr OS_TEXT_FLAGS OS_TEXT_UTF8 = 0x004;       // UTF-8 marked by EF BB BF
constexpr OS_TEXT_FLAGS OS_TEXT_UNICODE = 0x008;    // UTF-16 marked by FF FE, or FE FF with 0x001
constexpr OS_TEXT_FLAGS OS_TEXT_UTF8_U8 = 0x010;    // UTF-8 marked by "U8"
constexpr OS_TEXT_FLAGS OS_TEXT_HEXASCII = 0x020;   // ASCII with "$$HEX" escapes, marked by "HA"
constexpr OS_TEXT_FLAGS OS_TEXT_KEEP_LINEENDS = 0x100;  // readers deliver line ends as they are
// 0x003, a file whose first byte is 0 and second is not: UTF-16 big-endian
// without a mark.
constexpr OS_TEXT_FLAGS OS_TEXT_UNMARKED_BE = OS_TEXT_ANSI | OS_TEXT_BIGENDIAN;

// Reads one chunk: count bytes for the 8-bit forms and UTF-8, count units for
// UTF-16. *buffer is a block of the context holding count units; the read may
// replace it by a larger one. With blank 1 zero bytes of 8-bit text become
// blanks; without it 8-bit text ends at a zero byte (the next read goes on
// after it). Unless OS_TEXT_KEEP_LINEENDS is set, lone CRs and LFs become
// CR LF, and a CR that ends the chunk is kept for the next read so that a
// CR LF pair is never split. Mode 0 or 1; another mode gives 0 without
// reading. The units delivered, or -1 when the read fails.
KVSHARED_API std::int32_t osTextFileRead32(kvstg_context* context, kvstg_pool* pool, kvp::HFILE file,
                                           char16_t** buffer, std::int32_t count, std::int32_t mode,
                                           OS_TEXT_FLAGS* flags, std::int32_t blank);

// Writes count units in the form of flags (UTF-16 unless one of 0x002,
// 0x004, 0x010, 0x020 is set). Modes: 0 and 1 as they are, 2 without line
// feeds, 3 without carriage returns. 8-bit text writes "?" for a character
// the code page lacks. *written is the bytes written (8-bit, UTF-8) or the
// units (UTF-16), the mark not counted. Non-zero on success.
KVSHARED_API std::int32_t osTextFileWrite32(kvstg_context* context, kvp::HFILE file, const char16_t* text,
                                            std::int32_t count, std::int32_t* written, std::int32_t mode,
                                            OS_TEXT_FLAGS flags);

// The older pair. The reader also takes "U8" alone as UTF-8 and knows no
// "HA"; it converts line ends with osConvText type 1 (lone LFs always, lone
// CRs when loneCR is set). The writer writes UTF-8 for 0x004 or 0x010, else
// UTF-16 little-endian; it returns the file, or -1.
KVSHARED_API std::int32_t osTextFileRead(kvstg_context* context, kvstg_pool* pool, kvp::HFILE file,
                                         char16_t** buffer, std::int32_t count, std::int32_t mode,
                                         OS_TEXT_FLAGS* flags, std::int32_t loneCR);
KVSHARED_API kvp::HFILE osTextFileWrite(kvstg_context* context, kvp::HFILE file, const char16_t* text,
                                        std::int32_t count, std::int32_t* written, std::int32_t mode,
                                        OS_TEXT_FLAGS flags);

// The escaped 8-bit form of count units (a zero-terminated block of the
// context) and its byte count; null and 0 for a null or empty text.
KVSHARED_API char* HexAscii_Encrypt(const char16_t* text, std::int32_t count, std::int32_t* bytes,
                                    kvstg_context* context);
// Decodes count bytes of the escaped form into a zero-terminated block of the
// context; *units gets its length, *rest the bytes at the end that could not
// be decoded yet (a cut-off escape). Null for an empty input.
KVSHARED_API char16_t* HexAscii_Decrypt(const char* text, std::int32_t count, std::int32_t* units,
                                        std::int32_t* rest, kvstg_context* context);

// Line ends. Type 0 or 1: lone LFs become CR LF, and lone CRs too when lone
// is set; type 2 removes LFs, type 3 CRs (with the remove flag). The length
// osConvText will produce.
KVSHARED_API std::int32_t osConvTextLen(const char16_t* text, std::int32_t count, std::int32_t remove,
                                        std::int32_t type, std::int32_t lone);
// Converts into destination (at most size units); 1, or 0 for a type it does
// not handle.
KVSHARED_API std::int32_t osConvText(const char16_t* source, std::int32_t count, char16_t* destination,
                                     std::int32_t size, std::int32_t remove, std::int32_t type, std::int32_t lone);

// 8-bit text with zeros to UTF-16 and back, zeros kept; a null destination
// counts only. -1 for a null text, and (to 8-bit) for a character the code
// page lacks.
KVSHARED_API std::int32_t kvstg_ansitostr_with_zero(char16_t* destination, const char* text, std::int32_t count);
KVSHARED_API std::int32_t kvstg_strtoansi_with_zero(char* destination, const char16_t* text, std::int32_t count);

}  // extern "C"
