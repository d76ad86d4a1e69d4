#pragma once
// Events and the waits of the window manager: a wait on events alone, and a
// wait for "one of these events or input in this thread's queue".
//
// Event handles are 32-bit table values like window handles (a closed handle
// fails with ERROR_INVALID_HANDLE). A wait holds the events it waits on, so
// closing a handle while another thread waits on it is safe.
//
// Every thread that waits has one waker; an event that is set and a message
// posted to the thread's queue both wake it. The queue side of that hook
// (wake_thread in waiter.h) is the seam the general waitables will take over.
#include <cstdint>

#include "platform/export.h"

namespace kvp {

using HANDLE = std::uint32_t;  // the same type as the general waitables' handles

namespace usr {

constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;
constexpr std::uint32_t WAIT_OBJECT_0 = 0;
constexpr std::uint32_t WAIT_TIMEOUT = 258;
constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFFu;
constexpr std::uint32_t MAXIMUM_WAIT_OBJECTS = 64;

// An auto-reset event lets one wait through per set and resets itself; a
// manual-reset one stays set until reset. 0 only when the table is full.
KVP_API HANDLE create_event(bool manualReset, bool initialState);
KVP_API bool set_event(HANDLE event);
KVP_API bool reset_event(HANDLE event);
KVP_API bool close_handle(HANDLE handle);

// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with ERROR_INVALID_HANDLE.
KVP_API std::uint32_t wait_for_single_object(HANDLE handle, std::uint32_t milliseconds);

// Waits for any of count events (waitAll must be false) or for queued input of
// the calling thread that the wake mask (QS_ bits) asks for. WAIT_OBJECT_0 + i
// for the first set event i, WAIT_OBJECT_0 + count for input, WAIT_TIMEOUT, or
// WAIT_FAILED (ERROR_INVALID_HANDLE, or ERROR_INVALID_PARAMETER for more than
// MAXIMUM_WAIT_OBJECTS events or a wait for all). Input counts while it is in
// the queue, whether or not it was peeked at before.
KVP_API std::uint32_t msg_wait_for_multiple_objects(std::uint32_t count, const HANDLE* handles, bool waitAll,
                                                    std::uint32_t milliseconds, std::uint32_t wakeMask);

}  // namespace usr
}  // namespace kvp
