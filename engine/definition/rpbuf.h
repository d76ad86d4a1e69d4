#pragma once
// Growing UTF-16 text buffers held by the caller as {text, capacity, length}
// in a storage pool, and the bucket counts of the engine's hash tables.
#include <cstdint>

#include "base/memory/kvstg.h"

// Appends a text (none appends the empty text). When the room left is not
// larger than the text, the capacity grows by the larger of a quarter of it
// and 512 characters, plus the text's length. 1, or 0 with the buffer
// unchanged when it cannot grow. The text stays zero-terminated.
std::int32_t rpBufAppend(kvstg_context* context, kvstg_pool* pool, char16_t** text, std::uint32_t* capacity,
                         std::uint32_t* length, const char16_t* append);

// Makes room for n more characters and the terminator, growing as
// rpBufAppend does for a text of that length: a caller that writes its text
// into the buffer itself takes the room first. 1, or 0 with the buffer
// unchanged when it cannot grow.
std::int32_t rpBufReserve(kvstg_context* context, kvstg_pool* pool, char16_t** text, std::uint32_t* capacity,
                          std::uint32_t* length, std::uint64_t n);

// Appends one character, growing the buffer by 501 characters when fewer
// than 2 are left. 1, or 0 with the buffer unchanged.
std::int32_t rpBufAppendChar(kvstg_context* context, kvstg_pool* pool, char16_t** text, std::uint32_t* capacity,
                             std::uint32_t* length, char16_t character);

// How often a buffer grew in this process (for measuring the growth policy).
std::uint64_t rpBufGrowCount();

// The first of the engine's bucket counts that is greater than the estimate;
// 16381 when none is.
std::uint32_t rpHashTableSize(std::int32_t estimate);
