#pragma once
// Line blocks of the heap: blocks laid out on 64-byte cache lines.
#include <cstdint>

#include "base/export.h"

extern "C" {

// A block as KvHeap_malloc's, for data a walk reads hot and many at a time:
// below two pages its user data start a 64-byte cache line (a block of up to
// 128 bytes lies on two lines, not three), its header in the end of the line
// before, at the cost of its class's size and header rounded up to whole
// lines (a 128-byte class takes 192 bytes, against 160). Debug mode, a larger
// block and a reallocation that moves it give an ordinary block. It is freed,
// sized and adopted as any block.
KVSHARED_API void* KvHeap_mallocLines(std::uint32_t size);

}  // extern "C"
