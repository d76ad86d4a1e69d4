#pragma once
// Reads of memory whose pages may be gone: a read-only mapping of a file that
// another handle or process has cut short. A fault on those pages makes the
// read fail instead of ending the process (through the fault handler of
// platform/sync/guard.h).
#include <cstddef>

#include "platform/export.h"

namespace kvp::seh {

// copy_faultable copies n bytes; equal_faultable tells in *equal whether n
// bytes at mapped equal those at other. Both answer false, having left *to or *equal unset, when a read of
// [mapped, mapped + n) faulted; a fault elsewhere is handled as any other.
// Unlike guarded_call they set up no signal mask and no signal stack, so
// that they cost no more than the copy or comparison itself.
KVP_API bool copy_faultable(void* to, const void* mapped, std::size_t n);
KVP_API bool equal_faultable(const void* mapped, const void* other, std::size_t n, bool* equal);

}  // namespace kvp::seh
