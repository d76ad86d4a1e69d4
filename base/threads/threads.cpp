/*
 * Wraps kernel handles for events, mutexes, semaphores and threads, and builds a scoped lock, a
 * wait set and a blocking queue on top. The handle wrappers report a failed construction as a zero
 * handle with an error code, not as an exception. The queue links its nodes in a ring around head_
 * under cs_, and its ready event is kept signalled while the ring holds values. A blocking pop
 * waits on that event first and takes the value under the lock afterwards, so it has to cope with
 * another pop getting there first.
 */
#include <chrono>
#include <string_view>

#include "base/threads/shthreads.h"
#include "platform/file/file.h"

namespace kvshared {

namespace {

// A string view must not be constructed from a null pointer, so a null name becomes an empty view.
std::u16string_view name_of(const char16_t* name) { return name ? std::u16string_view(name) : std::u16string_view(); }

constexpr kvp::HANDLE kAllOnes = 0xFFFFFFFFu;

}  // namespace

// ---- shhandle ----------------------------------------------------------------

void shhandle::close() {
  // Neither 0 nor the all-ones value is passed on to be closed. The field is zeroed afterwards, so
  // closing twice is harmless.
  if (handle_ != 0 && handle_ != kAllOnes) kvp::sync::close_handle(handle_);
  handle_ = 0;
}

// A named creation reads the last error even when it succeeds: a handle to an object that already
// had the name comes with ERROR_ALREADY_EXISTS. An unnamed success records 0, so that no stale
// error shows.
void shhandle::created(kvp::HANDLE h, bool named) {
  handle_ = h;
  error_ = (h == 0 || named) ? kvp::file::last_error() : 0;
}

void shhandle::opened(kvp::HANDLE h) {
  handle_ = h;
  error_ = h ? 0 : kvp::file::last_error();
}

// ---- Events, mutexes, semaphores ---------------------------------------------

shevent::shevent(bool manualReset, bool initialState, const char16_t* name, const void*) {
  created(kvp::sync::create_event(manualReset, initialState, name_of(name)), name && *name);
}

shevent::shevent(shopen_t, const char16_t* name, bool inherit, std::uint32_t access) {
  opened(kvp::sync::open_event(name_of(name), access, inherit));
}

bool shevent::set() { return kvp::sync::set_event(handle_); }
bool shevent::reset() { return kvp::sync::reset_event(handle_); }
std::uint32_t shevent::wait(std::uint32_t timeoutMs) { return kvp::sync::wait_for_single_object(handle_, timeoutMs); }

std::uint32_t shevent::wait(kvp::HANDLE other, std::uint32_t timeoutMs) {
  // The event has index 0 and the other handle index 1, so the caller reads from WAIT_OBJECT_0 or
  // WAIT_OBJECT_0 + 1 which of them ended the wait.
  const kvp::HANDLE both[2] = {handle_, other};
  return kvp::sync::wait_for_multiple_objects(2, both, false, timeoutMs);
}

shmutex::shmutex(bool initialOwner, const char16_t* name, const void*) {
  created(kvp::sync::create_mutex(initialOwner, name_of(name)), name && *name);
}

shmutex::shmutex(shopen_t, const char16_t* name, bool inherit, std::uint32_t access) {
  opened(kvp::sync::open_mutex(name_of(name), access, inherit));
}

std::uint32_t shmutex::wait(std::uint32_t timeoutMs) { return kvp::sync::wait_for_single_object(handle_, timeoutMs); }
bool shmutex::release() { return kvp::sync::release_mutex(handle_); }

shsemaphore::shsemaphore(std::int32_t initialCount, std::int32_t maximumCount, const char16_t* name, const void*) {
  created(kvp::sync::create_semaphore(initialCount, maximumCount, name_of(name)), name && *name);
}

shsemaphore::shsemaphore(shopen_t, const char16_t* name, bool inherit, std::uint32_t access) {
  opened(kvp::sync::open_semaphore(name_of(name), access, inherit));
}

std::uint32_t shsemaphore::wait(std::uint32_t timeoutMs) {
  return kvp::sync::wait_for_single_object(handle_, timeoutMs);
}

bool shsemaphore::release(std::int32_t count, std::int32_t* previous) {
  return kvp::sync::release_semaphore(handle_, count, previous);
}

// ---- shthread ------------------------------------------------------------------

shthread::shthread(shrunnable* runnable, std::uint32_t creationFlags, const void*, std::uint32_t stackSize)
    : runnable_(runnable) {
  if (!runnable) {
    error_ = kvp::ERROR_INVALID_PARAMETER;
    return;
  }
  // The id is asked for only when wanted: waiting for it here would make
  // every thread start a round trip with the new thread.
  handle_ = kvp::sync::create_thread([runnable] { return runnable->run(); }, stackSize, creationFlags, nullptr);
  error_ = handle_ ? 0 : kvp::file::last_error();
}

std::uint32_t shthread::id() const {
  // 0 stands for an id not asked for yet. Concurrent first calls may both ask, but they store the
  // same id, so relaxed order is enough.
  std::uint32_t id = id_.load(std::memory_order_relaxed);
  if (id == 0 && handle_) {
    id = kvp::sync::thread_id_of(handle_);
    id_.store(id, std::memory_order_relaxed);
  }
  return id;
}

std::uint32_t shthread::resume() { return kvp::sync::resume_thread(handle_); }
std::uint32_t shthread::wait(std::uint32_t timeoutMs) { return kvp::sync::wait_for_single_object(handle_, timeoutMs); }

// ---- shlock ----------------------------------------------------------------------

shlock::shlock(kvp::HANDLE mutex) : mutexHandle_(mutex) {
  kvp::sync::wait_for_single_object(mutex, kvp::INFINITE);
}
shlock::shlock(kvp::sync::CriticalSection* section) : section_(section) { section->enter(); }
shlock::shlock(shmutex* mutex) : mutex_(mutex) { mutex->wait(kvp::INFINITE); }
shlock::shlock(shcritsec* section) : sectionObject_(section) { section->enter(); }

// Releases whichever kind the constructor took; the other fields are null. Clearing all four makes
// a second leave do nothing.
void shlock::leave() {
  if (mutexHandle_) kvp::sync::release_mutex(mutexHandle_);
  if (section_) section_->leave();
  if (mutex_) mutex_->release();
  if (sectionObject_) sectionObject_->leave();
  mutexHandle_ = 0;
  section_ = nullptr;
  mutex_ = nullptr;
  sectionObject_ = nullptr;
}

// ---- shwaitset -----------------------------------------------------------------

std::int32_t shwaitset::add(kvp::HANDLE h) {
  if (count_ >= kvp::MAXIMUM_WAIT_OBJECTS) return 0;
  handles_[count_++] = h;
  return 1;
}

std::uint32_t shwaitset::wait(bool waitAll, std::uint32_t timeoutMs) {
  // An empty set fails here at once, whatever the time-out, without reaching the kernel wait.
  if (count_ == 0) return kvp::WAIT_FAILED;
  return kvp::sync::wait_for_multiple_objects(count_, handles_, waitAll, timeoutMs);
}

// ---- shqueue ---------------------------------------------------------------------

shqueue_base::shqueue_base() : spare_(nullptr), ready_(true, false) {
  head_.prev = head_.next = &head_;
  head_.value = 0;
}

shqueue_base::~shqueue_base() {
  // No lock is taken, so no other thread may still use the queue. Only the nodes are freed;
  // whatever the values refer to stays with the caller.
  node* n = head_.next;
  while (n != &head_) {
    node* next = n->next;
    kvheap_delete(n);
    n = next;
  }
  while (spare_) {
    node* next = spare_->next;
    kvheap_delete(spare_);
    spare_ = next;
  }
}

shqueue_base::node* shqueue_base::take_node() {
  // The caller holds cs_. Spare nodes are chained through next alone, and the result is null when
  // the heap yields no node.
  if (spare_) {
    node* n = spare_;
    spare_ = n->next;
    return n;
  }
  return static_cast<node*>(kvheap_new(sizeof(node)));
}

std::int32_t shqueue_base::push(bool front, std::uintptr_t value) {
  shlock l(&cs_);
  node* n = take_node();
  if (!n) return 0;
  n->value = value;
  // The new node goes right after this one: after head_ for the front, after the last node for the
  // back. In an empty ring both are head_.
  node* before = front ? &head_ : head_.prev;
  n->prev = before;
  n->next = before->next;
  before->next->prev = n;
  before->next = n;
  // Only the step from 0 to 1 signals. Doing it under the lock keeps the event in line with the
  // count against a concurrent pop's reset.
  if (count_++ == 0) ready_.set();
  return 1;
}

std::int32_t shqueue_base::pop(bool front, std::uintptr_t* value, std::uint32_t timeoutMs, kvp::HANDLE stop) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
  std::uint32_t remaining = timeoutMs;
  for (;;) {
    kvp::HANDLE hs[2];
    std::uint32_t n = 0;
    if (stop) hs[n++] = stop;  // first, so that a signalled stop wins over waiting values
    hs[n++] = ready_.handle();
    const std::uint32_t r = kvp::sync::wait_for_multiple_objects(n, hs, false, remaining);
    lastWait_ = r;
    // The ready event is the last handle: index 0 alone, index 1 behind a stop object. Any other
    // result is the stop, a time-out or a failure, and lastWait_ tells which.
    if (r != kvp::WAIT_OBJECT_0 + n - 1) return 0;
    if (try_pop(front, value)) return 1;
    // Another pop took the value first; wait for the rest of the time.
    if (timeoutMs != kvp::INFINITE) {
      const auto now = clock::now();
      if (now >= deadline) return 0;
      // Rounded down to whole milliseconds: with 0.4 ms left the next wait is a mere poll with
      // time-out 0.
      remaining = static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
    }
  }
}

std::int32_t shqueue_base::try_pop(bool front, std::uintptr_t* value) {
  shlock l(&cs_);
  if (count_ == 0) return 0;
  node* got = front ? head_.next : head_.prev;
  got->prev->next = got->next;
  got->next->prev = got->prev;
  *value = got->value;
  // The node is kept for the next push and freed only by the destructor, so the spare list can
  // grow to the queue's largest length.
  got->next = spare_;
  spare_ = got;
  if (--count_ == 0) ready_.reset();
  return 1;
}

// Takes out the first match from the front; later duplicates stay. The thread pool relies on the
// result: a worker deletes its own record only if it was still found here.
std::int32_t shqueue_base::remove(std::uintptr_t value) {
  shlock l(&cs_);
  for (node* n = head_.next; n != &head_; n = n->next) {
    if (n->value != value) continue;
    n->prev->next = n->next;
    n->next->prev = n->prev;
    n->next = spare_;
    spare_ = n;
    if (--count_ == 0) ready_.reset();
    return 1;
  }
  return 0;
}

std::uint32_t shqueue_base::size() {
  shlock l(&cs_);
  return count_;
}

}  // namespace kvshared
