#pragma once
// Waitable objects, waits, threads, critical sections and thread-local slots.
//
// Events, semaphores, mutexes, threads and child processes are objects of one
// process-wide table, reached through handles. Every state change and every
// wait is decided under one kernel lock, so that a wait for all of several
// objects takes them all at once or none of them. A thread that waits
// registers its waiter record with each object it waits for; the thread that
// signals an object satisfies the waiters in the order they began to wait
// (taking the object for them: resetting an auto-reset event, counting down a
// semaphore, owning a mutex) and wakes only the waiters it satisfied.
//
// Message queues (the window layer) end waits through the same records: every
// thread's waiter record carries a wake flag, raised by wake_thread() and seen
// by wait_for_multiple_objects_or_wake() (see "Waits that a message queue can
// end" below).
//
// Failures set the calling thread's last error (kvp::file::last_error) to a
// Windows error number: ERROR_INVALID_HANDLE for a handle that is no object
// of the right kind, ERROR_INVALID_PARAMETER for bad counts, ERROR_FILE_NOT_FOUND
// when a name is not in the table.
//
// Handles are 32-bit values from a process table; 0 and 0xFFFFFFFF are never
// handles. A handle keeps its object alive until it is closed; a wait in
// progress keeps the objects it waits for alive while other threads close
// their handles.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "platform/export.h"
#include "platform/kernel/errors.h"

namespace kvp {

using HANDLE = std::uint32_t;

constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;
constexpr std::uint32_t MAXIMUM_WAIT_OBJECTS = 64;

// Wait results.
constexpr std::uint32_t WAIT_OBJECT_0 = 0;
constexpr std::uint32_t WAIT_ABANDONED_0 = 0x80;
constexpr std::uint32_t WAIT_TIMEOUT = 258;
constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFFu;

// The exit code of a thread or process that has not ended.
constexpr std::uint32_t STILL_ACTIVE = 259;

// Thread creation flags.
constexpr std::uint32_t CREATE_SUSPENDED = 0x4;

// Access rights of the open functions (accepted; every open grants all).
constexpr std::uint32_t SYNCHRONIZE = 0x00100000u;
constexpr std::uint32_t EVENT_MODIFY_STATE = 0x0002;
constexpr std::uint32_t EVENT_ALL_ACCESS = 0x001F0003u;
constexpr std::uint32_t MUTEX_ALL_ACCESS = 0x001F0001u;
constexpr std::uint32_t SEMAPHORE_MODIFY_STATE = 0x0002;
constexpr std::uint32_t SEMAPHORE_ALL_ACCESS = 0x001F0003u;

constexpr std::uint32_t TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;
constexpr std::uint32_t TLS_MINIMUM_AVAILABLE = 64;

namespace sync {

// Error numbers of these functions beyond platform/kernel/errors.h.
inline constexpr std::uint32_t ERROR_NOT_OWNER = 288;       // releasing a mutex one does not own
inline constexpr std::uint32_t ERROR_TOO_MANY_POSTS = 298;  // a semaphore would pass its maximum

// ---- Handles -------------------------------------------------------------

KVP_API bool close_handle(HANDLE h);
// A second handle to the same object (0 on failure).
KVP_API HANDLE duplicate_handle(HANDLE h);
// Number of handles open and of objects alive (for leak checks in tests).
KVP_API std::uint32_t handle_count();
KVP_API std::uint32_t object_count();

// ---- Named objects -------------------------------------------------------
//
// Events, mutexes and semaphores may carry a name (an empty name makes an
// unnamed object). Names are one process-wide name space, compared exactly;
// a leading "Local\" is dropped. A create with a name that an object of the
// same kind holds returns a new handle to that object and sets the last error
// to ERROR_ALREADY_EXISTS (its other arguments are then ignored); a name held
// by an object of another kind fails with ERROR_INVALID_HANDLE. A successful
// create of a new object sets the last error to 0. A name lives as long as
// its object.

// ---- Events --------------------------------------------------------------

KVP_API HANDLE create_event(bool manual_reset, bool initially_set, std::u16string_view name = {});
KVP_API HANDLE open_event(std::u16string_view name, std::uint32_t access = EVENT_ALL_ACCESS, bool inherit = false);
KVP_API bool set_event(HANDLE event);
KVP_API bool reset_event(HANDLE event);
// Satisfies the waiters that wait now (all of them for a manual-reset event,
// one for an auto-reset event) and leaves the event reset.
KVP_API bool pulse_event(HANDLE event);

// ---- Semaphores ----------------------------------------------------------

// 0 <= initial <= maximum and maximum > 0, else ERROR_INVALID_PARAMETER.
KVP_API HANDLE create_semaphore(std::int32_t initial, std::int32_t maximum, std::u16string_view name = {});
KVP_API HANDLE open_semaphore(std::u16string_view name, std::uint32_t access = SEMAPHORE_ALL_ACCESS,
                              bool inherit = false);
// Adds count (> 0) and stores the count before it in *previous (may be null).
// A release that would pass the maximum changes nothing and fails with
// ERROR_TOO_MANY_POSTS.
KVP_API bool release_semaphore(HANDLE semaphore, std::int32_t count, std::int32_t* previous = nullptr);

// ---- Mutexes -------------------------------------------------------------
//
// Recursive: the owner may take a mutex again, and must release it as often.
// A thread that ends while it owns mutexes abandons them: each becomes free,
// and the wait that takes it next returns WAIT_ABANDONED_0 + its index.

KVP_API HANDLE create_mutex(bool initial_owner, std::u16string_view name = {});
KVP_API HANDLE open_mutex(std::u16string_view name, std::uint32_t access = MUTEX_ALL_ACCESS, bool inherit = false);
// Fails with ERROR_NOT_OWNER when the calling thread does not own the mutex.
KVP_API bool release_mutex(HANDLE mutex);

// ---- Waits ---------------------------------------------------------------
//
// An event is signalled while set; a semaphore while its count is above 0; a
// mutex while no thread, or the waiting thread itself, owns it; a thread or a
// process once it has ended. A wait for any of the objects takes the first
// signalled one in array order and returns WAIT_OBJECT_0 + its index; a wait
// for all returns WAIT_OBJECT_0 once it could take all of them together. For
// a mutex that was abandoned the result is WAIT_ABANDONED_0 + its index.
// WAIT_TIMEOUT after timeout_ms milliseconds (INFINITE: no limit; 0: only a
// test). WAIT_FAILED for an invalid handle (ERROR_INVALID_HANDLE), a count of
// 0 or more than 64, or the same object twice in a wait for all
// (ERROR_INVALID_PARAMETER).

KVP_API std::uint32_t wait_for_single_object(HANDLE h, std::uint32_t timeout_ms);
KVP_API std::uint32_t wait_for_multiple_objects(std::uint32_t count, const HANDLE* handles, bool wait_all,
                                                std::uint32_t timeout_ms);

// ---- Waits that a message queue can end ------------------------------------
//
// Every thread has a waiter record, made on its first wait or by
// enable_wake(), and removed when the thread ends. The record carries a wake
// flag: wake_thread() raises it, and a wait_for_multiple_objects_or_wake() of
// that thread ends with WAIT_OBJECT_0 + count while it is raised (also in a
// wait for all, and before the time-out), lowering it. Signalled objects come
// first: the flag is looked at when none of the objects ends the wait. Plain
// waits leave the flag as it is.
//
// The intended use by a message queue: the owning thread calls enable_wake()
// when its queue is made; a poster adds its message under the queue's own
// lock and then, outside that lock, calls wake_thread(owner); the owner looks
// at its queue and, finding nothing, waits with ..._or_wake. A message posted
// between that look and the wait has left the flag raised, so the wait ends
// at once and no message is missed. A wake may be stale (the message was
// already taken), so the owner looks again and waits again.

// Makes the calling thread's waiter record, so that wake_thread finds it.
KVP_API void enable_wake();
// Raises the wake flag of a thread; false when the thread has no waiter
// record (it has not waited or enabled wakes, or it has ended).
KVP_API bool wake_thread(std::uint32_t thread_id);
// As wait_for_multiple_objects, also ending on the calling thread's wake flag.
// count may be 0 (a wait for the flag alone).
KVP_API std::uint32_t wait_for_multiple_objects_or_wake(std::uint32_t count, const HANDLE* handles, bool wait_all,
                                                        std::uint32_t timeout_ms);

// ---- Threads -------------------------------------------------------------
//
// A thread object is signalled when its thread has ended: its body has
// returned and the mutexes it still owned are abandoned. Its exit code is the
// body's result.

using ThreadBody = std::function<std::uint32_t()>;

// Starts a thread running body. stack_size 0 takes the default size; others
// are rounded up to the platform's minimum and to whole pages. With
// CREATE_SUSPENDED the body waits for resume_thread. *thread_id (may be null)
// gets the thread's id, as kernel::current_thread_id() gives it inside the
// thread; only then does the call wait for the thread to start. 0 on failure
// (ERROR_NOT_ENOUGH_MEMORY).
KVP_API HANDLE create_thread(ThreadBody body, std::uint32_t stack_size, std::uint32_t flags,
                             std::uint32_t* thread_id = nullptr);
// Lowers the suspend count; the thread runs when it reaches 0. The count
// before the call, or 0xFFFFFFFF on failure.
KVP_API std::uint32_t resume_thread(HANDLE thread);
// STILL_ACTIVE while the thread runs (or has not started), then its exit code.
KVP_API bool get_exit_code_thread(HANDLE thread, std::uint32_t* exit_code);
// The thread id of a thread handle (waiting for a new thread to start), 0 for
// another handle.
KVP_API std::uint32_t thread_id_of(HANDLE thread);
// Number of threads made by create_thread that have not ended (tests).
KVP_API std::uint32_t running_thread_count();

// ---- Child processes -----------------------------------------------------
//
// A process object stands for a child process of this process: it is
// signalled when the child has ended, and the child is reaped then (whether
// or not a handle is still open). The exit code is the child's exit status,
// or 128 + the signal number that ended it, or the code given to
// terminate_process.

// A process object for a child started by this process; 0 with
// ERROR_INVALID_PARAMETER when pid is no waitable child. Once watched, a child
// must not be waited for by other means.
KVP_API HANDLE watch_process(std::int32_t pid);
KVP_API bool get_exit_code_process(HANDLE process, std::uint32_t* exit_code);
KVP_API std::uint32_t process_id_of(HANDLE process);
// Ends the child (SIGKILL); its exit code becomes exit_code.
KVP_API bool terminate_process(HANDLE process, std::uint32_t exit_code);

// ---- Critical sections ---------------------------------------------------
//
// Recursive locks that are not waitable objects: construction initialises
// and destruction deletes. Not copyable.
class KVP_API CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void enter();
  bool try_enter();
  void leave();
  // True when the calling thread holds it.
  bool held_by_current_thread() const;

 private:
  std::recursive_mutex lock_;
  std::atomic<std::uint32_t> owner_{0};
  std::uint32_t depth_ = 0;
};

// ---- Thread-local slots --------------------------------------------------
//
// 1088 slots. A slot reads as null in every thread after tls_alloc, until that
// thread sets it. 0xFFFFFFFF (TLS_OUT_OF_INDEXES) when all are taken.
KVP_API std::uint32_t tls_alloc();
KVP_API bool tls_free(std::uint32_t index);
// Null for a slot that is not allocated (ERROR_INVALID_PARAMETER) or not set.
KVP_API void* tls_get_value(std::uint32_t index);
KVP_API bool tls_set_value(std::uint32_t index, void* value);

// ---- Interlocked operations on 32-bit words --------------------------------

inline std::int32_t interlocked_increment(std::int32_t* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline std::int32_t interlocked_decrement(std::int32_t* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
// The value before the operation.
inline std::int32_t interlocked_exchange(std::int32_t* p, std::int32_t v) {
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline std::int32_t interlocked_exchange_add(std::int32_t* p, std::int32_t v) {
  return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
// Stores v when *p equals expected; returns the value *p had.
inline std::int32_t interlocked_compare_exchange(std::int32_t* p, std::int32_t v, std::int32_t expected) {
  __atomic_compare_exchange_n(p, &expected, v, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return expected;
}

}  // namespace sync
}  // namespace kvp
