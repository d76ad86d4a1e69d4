#pragma once
// Wrappers of the kernel objects and the thread pool that kvshared uses
// inside itself (the transport's connections run on such pools). Nothing
// here is exported.
//
// Every object comes from the heap (KvHeap_malloc) through kvheap_new; a
// failed allocation gives a null object rather than an exception.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

#include "base/heap/kvheap.h"
#include "platform/sync/sync.h"

namespace kvshared {

// ---- Allocation ------------------------------------------------------------

inline void* kvheap_new(std::size_t n) noexcept {
  if (n > 0xFFFFFFFFu) return nullptr;
  return KvHeap_malloc(static_cast<std::uint32_t>(n ? n : 1));
}
inline void kvheap_delete(void* p) noexcept {
  if (p) KvHeap_free(p);
}
inline void* kvheap_new_array(std::size_t n) noexcept { return kvheap_new(n); }
inline void kvheap_delete_array(void* p) noexcept { kvheap_delete(p); }

// Base of the classes below: new and delete go to the heap; new gives null
// when the heap has no room.
struct shheapobject {
  static void* operator new(std::size_t n) noexcept { return kvheap_new(n); }
  static void* operator new[](std::size_t n) noexcept { return kvheap_new_array(n); }
  static void operator delete(void* p) noexcept { kvheap_delete(p); }
  static void operator delete[](void* p) noexcept { kvheap_delete_array(p); }
};

// Marks the open form of the wrappers' constructors.
struct shopen_t {
  explicit shopen_t() = default;
};
inline constexpr shopen_t shopen{};

// ---- Kernel objects ----------------------------------------------------------

// The base of every kernel-object wrapper. The last error starts as 6
// (invalid handle). After a create it is the platform's last error when the
// call failed or a name was given (183 when the name existed), else 0; after
// an open it is 0 on success, else the last error.
class shhandle : public shheapobject {
 public:
  shhandle() = default;
  shhandle(const shhandle&) = delete;
  shhandle& operator=(const shhandle&) = delete;
  virtual kvp::HANDLE handle() const { return handle_; }
  virtual std::uint32_t error() const { return error_; }
  virtual ~shhandle() { close(); }

  // Releases the handle (unless it is null or all ones) and sets it to null.
  void close();

 protected:
  void created(kvp::HANDLE h, bool named);
  void opened(kvp::HANDLE h);

  kvp::HANDLE handle_ = 0;
  std::uint32_t error_ = kvp::ERROR_INVALID_HANDLE;
};

class shevent : public shhandle {
 public:
  shevent(bool manualReset, bool initialState, const char16_t* name = nullptr, const void* security = nullptr);
  shevent(shopen_t, const char16_t* name, bool inherit = false, std::uint32_t access = kvp::EVENT_ALL_ACCESS);
  bool set();
  bool reset();
  // The platform's wait result.
  std::uint32_t wait(std::uint32_t timeoutMs);
  // Waits for this event or other, whichever is signalled first:
  // WAIT_OBJECT_0 for this one, WAIT_OBJECT_0 + 1 for other.
  std::uint32_t wait(kvp::HANDLE other, std::uint32_t timeoutMs);
};

class shmutex : public shhandle {
 public:
  explicit shmutex(bool initialOwner, const char16_t* name = nullptr, const void* security = nullptr);
  shmutex(shopen_t, const char16_t* name, bool inherit = false, std::uint32_t access = kvp::MUTEX_ALL_ACCESS);
  std::uint32_t wait(std::uint32_t timeoutMs);
  bool release();
};

class shsemaphore : public shhandle {
 public:
  shsemaphore(std::int32_t initialCount, std::int32_t maximumCount, const char16_t* name = nullptr,
              const void* security = nullptr);
  shsemaphore(shopen_t, const char16_t* name, bool inherit = false,
              std::uint32_t access = kvp::SEMAPHORE_ALL_ACCESS);
  std::uint32_t wait(std::uint32_t timeoutMs);
  // previous may be null.
  bool release(std::int32_t count, std::int32_t* previous = nullptr);
};

// What a thread runs: its body is run(), whose result is the exit code.
class shrunnable {
 public:
  virtual ~shrunnable() = default;
  virtual std::uint32_t run() = 0;
};

// A thread running runnable->run(). The error is 0 when the thread was made.
// The runnable must outlive the thread; the object may be destroyed while the
// thread runs (it only closes the handle).
class shthread : public shhandle {
 public:
  shthread(shrunnable* runnable, std::uint32_t creationFlags, const void* security = nullptr,
           std::uint32_t stackSize = 0);
  // The thread's id; the first call waits for a new thread to start.
  std::uint32_t id() const;
  shrunnable* runnable() const { return runnable_; }
  // The suspend count before the call, 0xFFFFFFFF on failure.
  std::uint32_t resume();
  std::uint32_t wait(std::uint32_t timeoutMs);

 private:
  mutable std::atomic<std::uint32_t> id_{0};
  shrunnable* runnable_;
};

// A critical section: initialised on construction, deleted on destruction.
class shcritsec : public shheapobject {
 public:
  shcritsec() = default;
  shcritsec(const shcritsec&) = delete;
  shcritsec& operator=(const shcritsec&) = delete;
  virtual ~shcritsec() = default;
  void enter() { cs_.enter(); }
  bool try_enter() { return cs_.try_enter(); }
  void leave() { cs_.leave(); }
  kvp::sync::CriticalSection* section() { return &cs_; }

 private:
  kvp::sync::CriticalSection cs_;
};

// A scoped lock over one of a mutex handle, a critical section, a mutex
// object or a critical-section object. Construction waits without limit for
// the mutex or enters the section; leave() (or destruction) releases it.
class shlock {
 public:
  explicit shlock(kvp::HANDLE mutex);
  explicit shlock(kvp::sync::CriticalSection* section);
  explicit shlock(shmutex* mutex);
  explicit shlock(shcritsec* section);
  shlock(const shlock&) = delete;
  shlock& operator=(const shlock&) = delete;
  ~shlock() { leave(); }
  void leave();

 private:
  kvp::HANDLE mutexHandle_ = 0;
  kvp::sync::CriticalSection* section_ = nullptr;
  shmutex* mutex_ = nullptr;
  shcritsec* sectionObject_ = nullptr;
};

// Up to 64 handles for one wait.
class shwaitset {
 public:
  // 0 when 64 handles are held, else 1 after storing the handle.
  std::int32_t add(const shhandle& object) { return add(object.handle()); }
  std::int32_t add(kvp::HANDLE h);
  // The platform's wait result, or WAIT_FAILED (-1) when the set is empty.
  std::uint32_t wait(bool waitAll, std::uint32_t timeoutMs);
  std::uint32_t count() const { return count_; }

 private:
  kvp::HANDLE handles_[kvp::MAXIMUM_WAIT_OBJECTS] = {};
  std::uint32_t count_ = 0;
};

// ---- Blocking double-ended queue ---------------------------------------------

// The untyped core of shqueue: pointer-sized values.
class shqueue_base : public shheapobject {
 public:
  shqueue_base();
  shqueue_base(const shqueue_base&) = delete;
  shqueue_base& operator=(const shqueue_base&) = delete;
  virtual ~shqueue_base();

 protected:
  // 1, or 0 when no node could be allocated.
  std::int32_t push(bool front, std::uintptr_t value);
  // 1 with the value, or 0 when the wait timed out, failed or the stop object
  // (0 for none) was signalled first.
  std::int32_t pop(bool front, std::uintptr_t* value, std::uint32_t timeoutMs, kvp::HANDLE stop);
  // 1 with a value when one is queued, else 0; does not wait.
  std::int32_t try_pop(bool front, std::uintptr_t* value);
  std::int32_t remove(std::uintptr_t value);

 public:
  std::uint32_t size();
  // The result of the last wait of a pop.
  std::uint32_t last_wait() const { return lastWait_; }
  // Set exactly while the queue holds values.
  kvp::HANDLE ready_event() const { return ready_.handle(); }

 private:
  struct node {
    node* prev;
    node* next;
    std::uintptr_t value;
  };
  node* take_node();

  node head_;      // the circular list of values
  node* spare_;    // emptied nodes, kept for reuse
  std::uint32_t count_ = 0;
  shcritsec cs_;
  shevent ready_;  // manual reset
  std::uint32_t lastWait_ = 0;
};

template <class T>
class shqueue : public shqueue_base {
  static_assert(sizeof(T) <= sizeof(std::uintptr_t), "queue values are pointer-sized");

 public:
  std::int32_t push_front(T v) { return push(true, to(v)); }
  std::int32_t push_back(T v) { return push(false, to(v)); }
  std::int32_t pop_front(T* v, std::uint32_t timeoutMs, const shhandle* stop = nullptr) {
    return pop_into(true, v, timeoutMs, stop);
  }
  std::int32_t pop_back(T* v, std::uint32_t timeoutMs, const shhandle* stop = nullptr) {
    return pop_into(false, v, timeoutMs, stop);
  }
  std::int32_t try_pop_front(T* v) {
    std::uintptr_t raw = 0;
    const std::int32_t r = try_pop(true, &raw);
    if (r) *v = (T)(raw);
    return r;
  }
  std::int32_t remove(T v) { return shqueue_base::remove(to(v)); }

 private:
  static std::uintptr_t to(T v) { return (std::uintptr_t)(v); }
  std::int32_t pop_into(bool front, T* v, std::uint32_t timeoutMs, const shhandle* stop) {
    std::uintptr_t raw = 0;
    const std::int32_t r = pop(front, &raw, timeoutMs, stop ? stop->handle() : 0);
    if (r) *v = (T)(raw);
    return r;
  }
};

// ---- Slot table and owner ----------------------------------------------------

// A fixed array of (in use, key, object) entries.
template <class T>
class shslottable : public shheapobject {
 public:
  explicit shslottable(std::uint32_t count)
      : entries_(static_cast<entry*>(kvheap_new_array(sizeof(entry) * (count ? count : 1)))),
        count_(entries_ ? count : 0) {
    for (std::uint32_t i = 0; i < count_; ++i) entries_[i] = entry{};
  }
  shslottable(const shslottable&) = delete;
  shslottable& operator=(const shslottable&) = delete;
  ~shslottable() { kvheap_delete_array(entries_); }

  bool valid() const { return entries_ != nullptr; }
  // Into the first free entry; false when none is free.
  bool put(std::uint32_t key, T* object) {
    for (std::uint32_t i = 0; i < count_; ++i) {
      if (!entries_[i].inUse) {
        entries_[i] = entry{1, key, object};
        return true;
      }
    }
    return false;
  }
  T* find(std::uint32_t key) const {
    for (std::uint32_t i = 0; i < count_; ++i)
      if (entries_[i].inUse && entries_[i].key == key) return entries_[i].object;
    return nullptr;
  }
  void clear(std::uint32_t key) {
    for (std::uint32_t i = 0; i < count_; ++i)
      if (entries_[i].inUse && entries_[i].key == key) entries_[i] = entry{};
  }

 private:
  struct entry {
    std::int32_t inUse;
    std::uint32_t key;
    T* object;
  };
  entry* entries_;
  std::uint32_t count_;
};

// Holds one object and destroys it when destroyed or given another.
template <class T>
class showner {
 public:
  explicit showner(T* object = nullptr) : object_(object) {}
  showner(const showner&) = delete;
  showner& operator=(const showner&) = delete;
  ~showner() { delete object_; }
  void reset(T* object) {
    if (object == object_) return;
    delete object_;
    object_ = object;
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }

 private:
  T* object_;
};

// ---- Thread pool ---------------------------------------------------------------

// Work for a pool: run() runs it. The pool never releases an item; each item
// looks after its own lifetime.
class shworkitem {
 public:
  virtual ~shworkitem() = default;
  virtual void run() = 0;
};

// Between minimum and maximum worker threads. A worker that has waited the
// idle time-out without work ends while more than minimum workers exist.
// Submitting uses an idle worker, or makes one while fewer than maximum
// exist, or (at the maximum) queues the item for the next worker that is
// free. Destruction stops the workers and returns after all have ended;
// items still queued then are not run.
class shthreadpool : public shheapobject {
 public:
  virtual ~shthreadpool();
  // 1 when queued, 0 when no worker could be made or the item not queued.
  virtual std::int32_t submit(shworkitem* item);

  // Workers alive, and those waiting for work that no queued item is meant for.
  std::uint32_t thread_count();
  std::uint32_t idle_count();

 private:
  friend shthreadpool* shthreadpool_create(std::uint32_t, std::uint32_t, std::uint32_t);
  shthreadpool(std::uint32_t minimum, std::uint32_t maximum, std::uint32_t idleTimeoutMs);
  struct worker;  // a worker's thread and its runnable
  bool valid() const;
  std::uint32_t work(worker* self);  // the worker loop
  worker* new_worker();              // a worker whose thread waits to be entered
  bool enter_worker(worker* w);      // under lock_: the worker counts and starts
  void leave_pool(worker* self);     // under lock_
  bool push_item(shworkitem* item);  // under lock_
  shworkitem* pop_item();            // under lock_, with items_ > 0

  // The pool's own lock and wake-ups: a submit and a worker's turn each take
  // it once, and no kernel object is touched while work flows.
  std::mutex lock_;
  std::condition_variable wake_;  // an item was queued, or the pool stops
  std::uint32_t idleTimeout_;
  // The work queue: a ring of items_ entries from first_ in ring_.
  shworkitem** ring_ = nullptr;
  std::uint32_t capacity_ = 0;
  std::uint32_t first_ = 0;
  std::atomic<std::uint32_t> items_{0};  // changed under lock_; spinners read it without
  std::uint32_t sleepers_ = 0;           // workers inside a wait
  std::uint32_t spinners_ = 0;           // workers looking for an item for a moment before they wait
  std::uint32_t minimum_;
  std::uint32_t maximum_;
  std::uint32_t count_ = 0;
  shqueue<worker*> threads_;
  // Under lock_: waiting workers that no queued item is meant for, and queued
  // items that no worker is meant for. Each queued item is meant for exactly
  // one worker, waiting or still busy, so none is left behind when workers end.
  std::uint32_t idle_ = 0;
  std::uint32_t backlog_ = 0;
  bool stopping_ = false;
};

// A pool with minimum workers started; null when it could not be set up.
// A minimum above the maximum is lowered to it; a maximum of 0 gives null.
shthreadpool* shthreadpool_create(std::uint32_t minimum, std::uint32_t maximum, std::uint32_t idleTimeoutMs);
std::int32_t shthreadpool_submit(shthreadpool* pool, shworkitem* item);

}  // namespace kvshared
