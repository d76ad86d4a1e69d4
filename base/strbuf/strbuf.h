#pragma once
// sh_stringbuffer, the growable UTF-16 text buffer, and the shFlip byte-order
// helpers of stored data.
#include <cstdint>
#include <string>

#include "base/export.h"

extern "C" {

// A record that the caller embeds and starts as all zeros. The text is kept
// zero-terminated. When memory cannot grow, the content moves into a
// temporary file (UTF-16 little-endian with a byte-order mark, in the
// temporary folder, prefix "KV"); the buffer's content is then the file's
// text followed by the text in memory.
struct sh_stringbuffer {
  char16_t* text;         // heap block, or null
  std::uint32_t capacity; // characters
  std::uint32_t length;   // characters
  char16_t* spillFile;    // heap block of 256 characters, null while all is in memory
};

// Appends one character: the new length. When fewer than two places are free
// the capacity grows by 501; when that growth fails the character goes the
// way of sh_stringbuffer_appendstring.
KVSHARED_API std::int32_t sh_stringbuffer_appendchar(sh_stringbuffer* buffer, char16_t character);
// Appends a zero-terminated text: the new length, or 1 when the content moved
// into the spill file. When neither memory nor the file can take the text,
// the buffer keeps what it held and the call throws the int -1 (the one
// exception that leaves the library).
KVSHARED_API std::int32_t sh_stringbuffer_appendstring(sh_stringbuffer* buffer, const char16_t* text);
// Appends the content of another buffer: non-zero on success, 0 when the
// spill file fails.
KVSHARED_API std::int32_t sh_stringbuffer_appendbuffer(sh_stringbuffer* buffer, const sh_stringbuffer* other);
// Releases the text and the spill file (deleted); the record is all zeros.
KVSHARED_API void sh_stringbuffer_reset(sh_stringbuffer* buffer);
// Releases the text and deletes the spill file. The record stays the caller's.
KVSHARED_API void sh_stringbuffer_delete(sh_stringbuffer* buffer);

// Byte order. Each turns the value at data in place and returns the place
// just after it. The second argument, where there is one, is not used: it
// lets every helper serve shFlipDataLoop.
using shFlipFunction = void* (*)(void* data, void* argument);
KVSHARED_API void* shFlipShort(void* data, void* ignored = nullptr);     // 2 bytes
KVSHARED_API void* shFlipLong(void* data, void* ignored = nullptr);      // 4 bytes
KVSHARED_API void* shFlipLonglong(void* data, void* ignored = nullptr);  // 8 bytes
KVSHARED_API void* shFlipDouble(void* data, void* ignored = nullptr);    // 8 bytes
KVSHARED_API void* shFlipTimeT(void* data, void* ignored = nullptr);     // 4 bytes
// An SHDEC: eight 16-bit units, each swapped, kept in place; 16 bytes on.
KVSHARED_API void* shFlipSHDEC(void* data, void* ignored = nullptr);
// An SHTime: the 32-bit microseconds reversed, the 16-bit year swapped, the
// single bytes kept; 12 bytes on.
KVSHARED_API void* shFlipSHTime(void* data, void* ignored = nullptr);
// Calls data = function(data, argument) count times when data is not null.
KVSHARED_API void shFlipDataLoop(void* data, shFlipFunction function, std::int32_t count, void* argument);
// Does nothing: data in native order needs no turning.
KVSHARED_API void shFlipDataLoopNative(void* data, shFlipFunction function, std::int32_t count, void* argument);
// One process-wide pointer, null until set.
KVSHARED_API void shSetFlipDataNative(void* value);
KVSHARED_API void* shGetFlipDataNative(void);

}  // extern "C"

namespace kvshared::strbuf {

// The whole content of a buffer, the spill file's text included.
std::u16string content(const sh_stringbuffer* buffer);

// Appends n characters of text (no terminator needed) as
// sh_stringbuffer_appendstring appends a whole text: the new length, 1 after
// a spill, the int -1 thrown when neither memory nor the file can take them.
// The capacity grows by a quarter, so a text built of many short pieces is
// copied a few times, not once per piece.
std::int32_t append_text(sh_stringbuffer* buffer, const char16_t* text, std::uint32_t n);
// Gives the memory text room for n more characters in one growth (of an
// append's size: n and a quarter more), for a caller that knows about how
// much it will append; false, the buffer as it was, when memory cannot grow
// (the appends then go their usual way).
bool reserve(sh_stringbuffer* buffer, std::uint32_t n);

// Tests: while set, every growth of a buffer in memory fails.
void set_memory_failure(bool fail);
// Tests: while not 0, a buffer in memory cannot grow to more than this many
// characters (its text goes to the spill file instead); exported for the
// tests of the libraries that spool their texts.
KVSHARED_API void set_growth_limit(std::uint32_t characters);

}  // namespace kvshared::strbuf
