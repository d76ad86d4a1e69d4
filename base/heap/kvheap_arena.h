#pragma once
// Arena pools of the heap: pools that are filled at once and released whole.
#include <cstdint>

#include "base/export.h"

extern "C" {

// Makes a pool an arena: it carves every small block from its next request
// on, from chunks that all its classes share, where other pools adopt their
// blocks until they hold the pool threshold. Its blocks are freed, sized and
// reallocated one by one as any pool's; debug mode still adopts. Only a pool
// that has carved nothing yet becomes one: 1 when it is one now, else 0.
KVSHARED_API std::uint32_t KvHeap_setPoolArena(void* pool);

}  // extern "C"
