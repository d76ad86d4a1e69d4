#pragma once
// The wait for "one of these objects or input in this thread's queue", on the
// waitables of platform/sync: a message posted to a thread's queue raises the
// thread's wake flag, which ends its wait.
#include <cstdint>

#include "platform/export.h"
#include "platform/sync/sync.h"

namespace kvp::usr {

// Waits for any of count objects (waitAll: all of them) or for queued input
// of the calling thread that the wake mask (QS_ bits) asks for. Signalled
// objects come first: WAIT_OBJECT_0 + i (WAIT_ABANDONED_0 + i for an abandoned
// mutex), then WAIT_OBJECT_0 + count for input, WAIT_TIMEOUT, or WAIT_FAILED
// as the waitables' waits fail. Input counts while it is in the queue, whether
// or not it was peeked at before. count may be 0 with a non-zero mask.
KVP_API std::uint32_t msg_wait_for_multiple_objects(std::uint32_t count, const HANDLE* handles, bool waitAll,
                                                    std::uint32_t milliseconds, std::uint32_t wakeMask);

}  // namespace kvp::usr
