/*
 * Keeps waitable objects behind integer handles, with one kernel lock guarding the objects, names,
 * handle slots and thread records. A wait first tries to take its objects; failing that, it queues
 * a WaitBlock on each of them and sleeps on its thread's condition variable. The thread that
 * signals an object takes it on the waiter's behalf, so a woken thread finds its result already
 * decided. Ending threads and child processes signal their objects the same way. Critical sections
 * and thread-local slots work apart from the kernel lock.
 */
#include "platform/sync/sync.h"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

namespace kvp::sync {

namespace {

enum class Kind : std::uint8_t { Event, Semaphore, Mutex, Thread, Process };

struct WaitBlock;
struct ThreadRec;

// One struct serves all kinds, and each kind uses its own group of fields. unref deletes the
// object when refs reaches 0, so closing the last handle does not free it while a wait, a running
// thread, a watcher or an owner still counts.
struct Object {
  explicit Object(Kind k) : kind(k) {}
  Kind kind;
  std::uint32_t refs = 0;  // handles, waits in progress, a running thread or watcher, a mutex's owner
  std::u16string name;     // empty: unnamed
  // Event.
  bool manual = false;
  bool set = false;
  // Semaphore.
  std::int32_t count = 0;
  std::int32_t maximum = 0;
  // Mutex.
  ThreadRec* owner = nullptr;
  // Takes by the owner that are not yet released; 0 while the mutex is free.
  std::uint32_t recursion = 0;
  // Set when the owner's thread ended without releasing; the next take reports it and clears it.
  bool abandoned = false;
  // Thread and process.
  bool ended = false;
  std::uint32_t exit_code = STILL_ACTIVE;
  // For a thread this is 0 until the thread itself publishes its id under the kernel lock.
  std::uint32_t id = 0;  // thread id or process id
  std::uint32_t suspend = 0;
  ThreadRec* runner = nullptr;  // the record of the thread while it runs
  bool terminated = false;
  std::uint32_t forced_code = 0;
  // Waits that wait for this object, in the order they began.
  std::vector<WaitBlock*> waiters;
};

// Lives on the stack of the waiting thread inside wait_impl, so it must be off every waiters list
// before that call returns. complete does this for a satisfied wait, and the timeout path for the
// others.
struct WaitBlock {
  ThreadRec* rec = nullptr;
  std::uint32_t count = 0;
  Object* objects[MAXIMUM_WAIT_OBJECTS] = {};
  bool all = false;
  bool wake = false;
  bool done = false;
  std::uint32_t result = WAIT_TIMEOUT;
};

// Made by self() on first need and deleted by its own thread in retire_locked. The one condition
// variable serves all of the thread's waits, since a thread is in one wait at a time.
struct ThreadRec {
  std::uint32_t tid = 0;
  std::condition_variable cv;
  // Stays set until a wait that accepts wakes consumes it, so a wake sent before the wait begins
  // is not lost. Several wakes in between merge into one.
  bool wake_flag = false;
  WaitBlock* waiting = nullptr;
  std::vector<Object*> owned;  // mutexes owned
  // Wakes of this thread's waits decided under the kernel lock and given
  // after it (LaterWakes): the record stays until they are given.
  std::atomic<std::uint32_t> wakes_due{0};
};

// The wakes of the waits that the calling thread completes while it holds
// the kernel lock, given once it has let the lock go, so that a woken thread
// does not run into the lock still held and wait for it a second time.
// Declared before the lock it follows; the waits it cannot hold are woken
// at once.
class LaterWakes {
 public:
  LaterWakes() : previous_(current_) { current_ = this; }
  ~LaterWakes() {
    current_ = previous_;
    for (std::uint32_t i = 0; i < count_; ++i) {
      // The notify must come before the decrement: once the count reads 0, the record's thread may
      // delete it.
      recs_[i]->cv.notify_all();
      recs_[i]->wakes_due.fetch_sub(1, std::memory_order_release);
    }
  }
  LaterWakes(const LaterWakes&) = delete;
  LaterWakes& operator=(const LaterWakes&) = delete;

  // Wakes the thread of the record now, or once the lock is let go.
  static void wake(ThreadRec* rec) {
    LaterWakes* later = current_;
    // The caller still holds the kernel lock here, so the record cannot be retired during an
    // immediate notify.
    if (later == nullptr || later->count_ == kCapacity) {
      rec->cv.notify_all();
      return;
    }
    // Counted under the kernel lock, so a retiring thread that takes the lock later sees it; that
    // is why relaxed order is enough.
    rec->wakes_due.fetch_add(1, std::memory_order_relaxed);
    later->recs_[later->count_++] = rec;
  }

 private:
  static constexpr std::uint32_t kCapacity = 8;
  static thread_local LaterWakes* current_;
  LaterWakes* previous_;
  ThreadRec* recs_[kCapacity];
  std::uint32_t count_ = 0;
};

thread_local LaterWakes* LaterWakes::current_ = nullptr;

struct Kernel {
  std::mutex lock;
  std::vector<Object*> slots;  // handle (i + 1) * 4 is slots[i]
  // The last freed slot is reused first, so the value of a closed handle can soon stand for
  // another object.
  std::vector<std::uint32_t> free_slots;
  std::uint32_t open = 0;
  std::uint32_t objects = 0;
  // Entries hold no reference; unref removes the name together with the object.
  std::unordered_map<std::u16string, Object*> names;
  std::unordered_map<std::uint32_t, ThreadRec*> threads;
  std::unordered_map<std::int32_t, Object*> children;
  std::uint32_t running = 0;
  // Raised when a new thread has published its id (or could not be started).
  std::condition_variable started;
};

// Never destroyed: threads may still use it while the process exits.
Kernel& K() {
  static Kernel* k = new Kernel;
  return *k;
}

using Lock = std::unique_lock<std::mutex>;

bool fail(std::uint32_t error) {
  file::set_last_error(error);
  return false;
}

void retire(ThreadRec* rec);

// Ends a thread's record when the thread ends (for threads of any origin).
struct RecHolder {
  ThreadRec* rec = nullptr;
  ~RecHolder() {
    if (rec) retire(rec);
  }
};
// A thread made by create_thread has already retired its record in thread_main, which leaves rec
// null and nothing for this destructor to do.
thread_local RecHolder t_rec;

// The calling thread's record; the kernel lock is held.
ThreadRec* self() {
  ThreadRec* r = t_rec.rec;
  if (!r) {
    r = new ThreadRec;
    r->tid = kernel::current_thread_id();
    K().threads[r->tid] = r;
    t_rec.rec = r;
  }
  return r;
}

// The object starts with refs 0; add_handle gives it its first count.
Object* new_object(Kind k) {
  ++K().objects;
  return new Object(k);
}

// The kernel lock must be held, and the caller must not touch o afterwards unless it holds another
// count.
void unref(Object* o) {
  if (--o->refs != 0) return;
  Kernel& k = K();
  if (!o->name.empty()) k.names.erase(o->name);
  if (o->kind == Kind::Process && !o->ended) k.children.erase(static_cast<std::int32_t>(o->id));
  --k.objects;
  delete o;
}

HANDLE add_handle(Object* o) {
  Kernel& k = K();
  std::uint32_t i;
  if (!k.free_slots.empty()) {
    i = k.free_slots.back();
    k.free_slots.pop_back();
    k.slots[i] = o;
  } else {
    i = static_cast<std::uint32_t>(k.slots.size());
    k.slots.push_back(o);
  }
  ++o->refs;
  ++k.open;
  // Slot 0 gives handle 4 and slot 2 gives 12, so 0 is free to mean failure.
  return (i + 1) * 4;
}

Object* lookup(HANDLE h) {
  Kernel& k = K();
  // Only multiples of 4 can be handles. Handle 12 maps back to 12 / 4 - 1 = slot 2, and a closed
  // slot answers null.
  if (h == 0 || (h & 3) != 0) return nullptr;
  const std::uint32_t i = h / 4 - 1;
  if (i >= k.slots.size()) return nullptr;
  return k.slots[i];
}

Object* lookup_kind(HANDLE h, Kind kind) {
  Object* o = lookup(h);
  if (!o || o->kind != kind) {
    fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return o;
}

// ---- Signalled state and taking ---------------------------------------------

bool signalled_for(const Object* o, const ThreadRec* r) {
  switch (o->kind) {
    case Kind::Event: return o->set;
    case Kind::Semaphore: return o->count > 0;
    // The owner sees its own mutex as signalled and so can take it again without blocking.
    case Kind::Mutex: return o->owner == nullptr || o->owner == r;
    case Kind::Thread:
    case Kind::Process: return o->ended;
  }
  return false;
}

// Takes a signalled object for r; true when it was an abandoned mutex.
bool take(Object* o, ThreadRec* r) {
  // Call only when signalled_for has just answered true for the same r under the same lock;
  // nothing is checked again here.
  switch (o->kind) {
    case Kind::Event:
      if (!o->manual) o->set = false;
      return false;
    case Kind::Semaphore: --o->count; return false;
    case Kind::Mutex: {
      // Only the first take records the owner and adds a reference; later takes by the same thread
      // just raise recursion.
      if (o->owner == nullptr) {
        o->owner = r;
        r->owned.push_back(o);
        ++o->refs;
      }
      ++o->recursion;
      const bool was = o->abandoned;
      o->abandoned = false;
      return was;
    }
    case Kind::Thread:
    case Kind::Process: return false;
  }
  return false;
}

// Completes the wait when its objects (or its wake flag) allow it.
bool try_satisfy(WaitBlock* w) {
  if (w->all) {
    bool all = true;
    // All objects are tested before any is taken, so a waiting thread never holds a part of its
    // set.
    for (std::uint32_t i = 0; i < w->count && all; ++i) all = signalled_for(w->objects[i], w->rec);
    if (all) {
      // The value count means that none was abandoned. With 3 objects of which the second is an
      // abandoned mutex, this becomes 1 and the result is WAIT_ABANDONED_0 + 1.
      std::uint32_t abandoned = w->count;
      for (std::uint32_t i = 0; i < w->count; ++i)
        if (take(w->objects[i], w->rec) && abandoned == w->count) abandoned = i;
      w->result = abandoned < w->count ? WAIT_ABANDONED_0 + abandoned : WAIT_OBJECT_0;
      return true;
    }
  } else {
    // The lowest signalled index wins and only that object is taken; the others keep their state.
    for (std::uint32_t i = 0; i < w->count; ++i) {
      if (signalled_for(w->objects[i], w->rec)) {
        w->result = take(w->objects[i], w->rec) ? WAIT_ABANDONED_0 + i : WAIT_OBJECT_0 + i;
        return true;
      }
    }
  }
  // Objects go before the wake flag, which then stays set for a later wait. A wake takes no object
  // and is reported one past the last index: WAIT_OBJECT_0 + 2 for a wait on 2 handles.
  if (w->wake && w->rec->wake_flag) {
    w->rec->wake_flag = false;
    w->result = WAIT_OBJECT_0 + w->count;
    return true;
  }
  return false;
}

// An object listed twice is harmless: the second pass finds nothing to remove.
void unregister(WaitBlock* w) {
  for (std::uint32_t i = 0; i < w->count; ++i) {
    auto& list = w->objects[i]->waiters;
    list.erase(std::remove(list.begin(), list.end(), w), list.end());
  }
}

// The waiter needs the kernel lock to see done and return, so w stays valid until the caller lets
// the lock go.
void complete(WaitBlock* w) {
  unregister(w);
  w->done = true;
  LaterWakes::wake(w->rec);
}

// Ends the walk in satisfy_waiters once the object has nothing left to give: an auto-reset event
// already taken, a semaphore at 0, a mutex with a new owner.
bool may_satisfy(const Object* o) {
  return o->kind == Kind::Mutex ? o->owner == nullptr : signalled_for(o, nullptr);
}

// Gives a newly signalled object to its waiters, first come first served.
void satisfy_waiters(Object* o) {
  // The index moves only past a waiter that stays, because complete shifts the list down. With a
  // semaphore count of 2 and single waits A, B and C, A and B are completed at index 0, then the
  // count is 0 and C remains.
  std::size_t i = 0;
  while (i < o->waiters.size() && may_satisfy(o)) {
    WaitBlock* w = o->waiters[i];
    if (try_satisfy(w))
      complete(w);  // removes w from this list
    else
      ++i;
  }
}

// The mutex must have an owner. The owner is cleared before the waiters are tried, or may_satisfy
// would refuse them all. The unref comes last because it drops the old owner's count and may
// delete m.
void release_ownership(Object* m) {
  ThreadRec* r = m->owner;
  r->owned.erase(std::find(r->owned.begin(), r->owned.end(), m));
  m->owner = nullptr;
  m->recursion = 0;
  satisfy_waiters(m);
  unref(m);
}

void abandon_all(ThreadRec* r) {
  while (!r->owned.empty()) {
    Object* m = r->owned.back();
    // Marked before the release, so that a waiter served by release_ownership already gets the
    // abandoned result.
    m->abandoned = true;
    release_ownership(m);
  }
}

// Ends the calling thread's record; the kernel lock is held.
void retire_locked(ThreadRec* rec) {
  // Passes the mutexes on while rec is still valid. The loop that follows may spin with the kernel
  // lock held, because ~LaterWakes gives its wakes without taking that lock.
  abandon_all(rec);
  // A wake of its last wait may still be on its way from another thread.
  while (rec->wakes_due.load(std::memory_order_acquire) != 0) std::this_thread::yield();
  // The entry is erased only if it is still this record's; one entered later under the same thread
  // id stays.
  auto it = K().threads.find(rec->tid);
  if (it != K().threads.end() && it->second == rec) K().threads.erase(it);
  // Cleared so that ~RecHolder does not retire the record a second time.
  t_rec.rec = nullptr;
  delete rec;
}

void retire(ThreadRec* rec) {
  Lock lk(K().lock);
  retire_locked(rec);
}

// Local\a and a name the same object. The prefix must match exactly, and the prefix alone leaves
// an empty name, which means unnamed.
std::u16string_view plain_name(std::u16string_view name) {
  constexpr std::u16string_view local = u"Local\\";
  if (name.substr(0, local.size()) == local) name.remove_prefix(local.size());
  return name;
}

// Creates a named or unnamed object; init sets up a new one.
template <class Init>
HANDLE create_object(Kind kind, std::u16string_view name, Init init) {
  Lock lk(K().lock);
  Kernel& k = K();
  name = plain_name(name);
  if (!name.empty()) {
    auto it = k.names.find(std::u16string(name));
    if (it != k.names.end()) {
      // All kinds share one set of names, so a mutex cannot be created under the name of an
      // existing event.
      if (it->second->kind != kind) {
        fail(ERROR_INVALID_HANDLE);
        return 0;
      }
      // init does not run for an existing object, so the requested initial state is ignored. The
      // caller gets a valid handle and learns of this only from the last error.
      const HANDLE h = add_handle(it->second);
      file::set_last_error(ERROR_ALREADY_EXISTS);
      return h;
    }
  }
  Object* o = new_object(kind);
  // Runs under the kernel lock before the object has a name or a handle, so no other thread sees
  // it half set up.
  init(o);
  if (!name.empty()) {
    o->name = name;
    k.names.emplace(o->name, o);
  }
  const HANDLE h = add_handle(o);
  file::set_last_error(ERROR_SUCCESS);
  return h;
}

HANDLE open_object(Kind kind, std::u16string_view name) {
  Lock lk(K().lock);
  name = plain_name(name);
  auto it = name.empty() ? K().names.end() : K().names.find(std::u16string(name));
  if (it == K().names.end()) {
    fail(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (it->second->kind != kind) {
    fail(ERROR_INVALID_HANDLE);
    return 0;
  }
  return add_handle(it->second);
}

std::uint32_t wait_impl(std::uint32_t count, const HANDLE* handles, bool wait_all, std::uint32_t timeout_ms,
                        bool wake) {
  // A wait on no handles is allowed only when a wake can end it.
  if (count > MAXIMUM_WAIT_OBJECTS || (count == 0 && !wake) || (count > 0 && !handles)) {
    fail(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  Lock lk(K().lock);
  WaitBlock w;
  w.rec = self();
  w.count = count;
  w.all = wait_all && count > 0;
  w.wake = wake;
  // Handles are resolved once, under the lock; from here on the wait works on objects, so closing
  // a handle during the wait does not disturb it.
  for (std::uint32_t i = 0; i < count; ++i) {
    w.objects[i] = lookup(handles[i]);
    if (!w.objects[i]) {
      fail(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  // Each object may appear once in a wait for all. A semaphore with count 1 listed twice would
  // pass both tests and then be taken down to -1. A wait for any takes one object, so repeats are
  // allowed there.
  if (w.all) {
    for (std::uint32_t i = 1; i < count; ++i) {
      for (std::uint32_t j = 0; j < i; ++j) {
        if (w.objects[i] == w.objects[j]) {
          fail(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
      }
    }
  }
  if (try_satisfy(&w)) return w.result;
  if (timeout_ms == 0) return WAIT_TIMEOUT;

  for (std::uint32_t i = 0; i < count; ++i) {
    Object* o = w.objects[i];
    // Counted once per index, repeats included, to match the unref loop at the end, while the
    // block is queued only once per object.
    ++o->refs;
    if (std::find(o->waiters.begin(), o->waiters.end(), &w) == o->waiters.end()) o->waiters.push_back(&w);
  }
  // Lets wake_thread find and complete this wait.
  w.rec->waiting = &w;
  if (timeout_ms == INFINITE) {
    while (!w.done) w.rec->cv.wait(lk);
  } else {
    // A fixed deadline, so early or spurious wakeups do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!w.done) {
      if (w.rec->cv.wait_until(lk, deadline) == std::cv_status::timeout) break;
    }
  }
  w.rec->waiting = nullptr;
  // done is tested again after a timeout: a wait completed just as the deadline passed has already
  // taken its objects and must report that.
  if (!w.done) {
    unregister(&w);
    w.result = WAIT_TIMEOUT;
  }
  // This may delete an object whose handles were closed during the wait.
  for (std::uint32_t i = 0; i < count; ++i) unref(w.objects[i]);
  return w.result;
}

struct ThreadStart {
  Object* thread;
  ThreadBody body;
};

void* thread_main(void* arg) {
  // The new thread owns the start block; create_thread frees it only if no thread could be made.
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  Object* t = start->thread;
  {
    Lock lk(K().lock);
    // The record comes first, because a suspended thread sleeps on its condition variable and
    // resume_thread reaches it through runner.
    ThreadRec* me = self();
    t->id = me->tid;
    t->runner = me;
    K().started.notify_all();
    while (t->suspend > 0) me->cv.wait(lk);
  }
  const std::uint32_t code = start->body();
  start->body = nullptr;  // the body's captures go before the thread counts as ended
  Lock lk(K().lock);
  // The record goes first: an ended thread owns no mutex and cannot be woken.
  if (t_rec.rec) retire_locked(t_rec.rec);
  // The final state is stored before satisfy_waiters runs, since waiters test ended and read the
  // exit code once woken.
  t->ended = true;
  t->exit_code = code;
  t->runner = nullptr;
  satisfy_waiters(t);
  // Drops the running thread's count, which deletes the object if no handle or wait is left.
  unref(t);
  --K().running;
  return nullptr;
}

std::uint32_t exit_code_of_status(int status) {
  // An exit with status 3 gives 3; a child killed by signal 9 gives 128 + 9 = 137.
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return 0;
}

}  // namespace

// ---- Handles -------------------------------------------------------------

bool close_handle(HANDLE h) {
  Lock lk(K().lock);
  Object* o = lookup(h);
  if (!o) return fail(ERROR_INVALID_HANDLE);
  Kernel& k = K();
  const std::uint32_t i = h / 4 - 1;
  // Only the handle goes here. The object lives on while anything else counts it, and a named one
  // can still be opened by name until then.
  k.slots[i] = nullptr;
  k.free_slots.push_back(i);
  --k.open;
  unref(o);
  return true;
}

HANDLE duplicate_handle(HANDLE h) {
  Lock lk(K().lock);
  Object* o = lookup(h);
  if (!o) {
    fail(ERROR_INVALID_HANDLE);
    return 0;
  }
  // The copy is a separate slot for the same object, and each handle must be closed on its own.
  return add_handle(o);
}

std::uint32_t handle_count() {
  Lock lk(K().lock);
  return K().open;
}

std::uint32_t object_count() {
  Lock lk(K().lock);
  return K().objects;
}

// ---- Events --------------------------------------------------------------

HANDLE create_event(bool manual_reset, bool initially_set, std::u16string_view name) {
  return create_object(Kind::Event, name, [&](Object* o) {
    o->manual = manual_reset;
    o->set = initially_set;
  });
}

// The second and third arguments are ignored.
HANDLE open_event(std::u16string_view name, std::uint32_t, bool) { return open_object(Kind::Event, name); }

bool set_event(HANDLE event) {
  // Locals are destroyed in reverse order, so this one goes after lk and gives the wakes with the
  // lock free.
  const LaterWakes wakes;
  Lock lk(K().lock);
  Object* o = lookup_kind(event, Kind::Event);
  if (!o) return false;
  // A manual event stays set and passes every waiter it can. An auto-reset event is cleared by the
  // first wait that takes it, or stays set for the next one if nobody is waiting.
  o->set = true;
  satisfy_waiters(o);
  return true;
}

bool reset_event(HANDLE event) {
  Lock lk(K().lock);
  Object* o = lookup_kind(event, Kind::Event);
  if (!o) return false;
  o->set = false;
  return true;
}

bool pulse_event(HANDLE event) {
  Lock lk(K().lock);
  Object* o = lookup_kind(event, Kind::Event);
  if (!o) return false;
  // Only waits already queued can pass; with none the pulse leaves no trace, because the event
  // ends up unset in either case.
  o->set = true;
  satisfy_waiters(o);
  o->set = false;
  return true;
}

// ---- Semaphores ----------------------------------------------------------

HANDLE create_semaphore(std::int32_t initial, std::int32_t maximum, std::u16string_view name) {
  if (maximum <= 0 || initial < 0 || initial > maximum) {
    fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return create_object(Kind::Semaphore, name, [&](Object* o) {
    o->count = initial;
    o->maximum = maximum;
  });
}

HANDLE open_semaphore(std::u16string_view name, std::uint32_t, bool) { return open_object(Kind::Semaphore, name); }

bool release_semaphore(HANDLE semaphore, std::int32_t count, std::int32_t* previous) {
  Lock lk(K().lock);
  Object* o = lookup_kind(semaphore, Kind::Semaphore);
  if (!o) return false;
  if (count <= 0) return fail(ERROR_INVALID_PARAMETER);
  // Written as a subtraction so that it cannot overflow. With maximum 5 and count 4, releasing 2
  // fails as a whole (2 > 1) and changes nothing.
  if (count > o->maximum - o->count) return fail(ERROR_TOO_MANY_POSTS);
  if (previous) *previous = o->count;
  o->count += count;
  satisfy_waiters(o);
  return true;
}

// ---- Mutexes -------------------------------------------------------------

HANDLE create_mutex(bool initial_owner, std::u16string_view name) {
  // The initial owner is set only for a new mutex, under the same lock.
  return create_object(Kind::Mutex, name, [&](Object* o) {
    if (initial_owner) take(o, self());
  });
}

HANDLE open_mutex(std::u16string_view name, std::uint32_t, bool) { return open_object(Kind::Mutex, name); }

bool release_mutex(HANDLE mutex) {
  Lock lk(K().lock);
  Object* o = lookup_kind(mutex, Kind::Mutex);
  if (!o) return false;
  // Only the owner may release, and it must do so once per take: after three takes the third
  // release frees the mutex.
  if (o->owner == nullptr || o->owner != self()) return fail(ERROR_NOT_OWNER);
  if (--o->recursion == 0) release_ownership(o);
  return true;
}

// ---- Waits ---------------------------------------------------------------

std::uint32_t wait_for_single_object(HANDLE h, std::uint32_t timeout_ms) {
  return wait_impl(1, &h, false, timeout_ms, false);
}

std::uint32_t wait_for_multiple_objects(std::uint32_t count, const HANDLE* handles, bool wait_all,
                                        std::uint32_t timeout_ms) {
  return wait_impl(count, handles, wait_all, timeout_ms, false);
}

// Gives the calling thread a record. wake_thread finds only threads that have one, so a thread
// that has not used it yet must call this before others can wake it.
void enable_wake() {
  Lock lk(K().lock);
  self();
}

bool wake_thread(std::uint32_t thread_id) {
  // A waiting thread is woken once the lock is let go, as set_event does: a
  // sent message's sender and its target wake each other on every send.
  const LaterWakes wakes;
  Lock lk(K().lock);
  auto it = K().threads.find(thread_id);
  if (it == K().threads.end()) return false;
  ThreadRec* r = it->second;
  // Set before the wait is tried, since try_satisfy consumes it. A thread in a wait that does not
  // accept wakes keeps the flag for later.
  r->wake_flag = true;
  if (r->waiting && r->waiting->wake && !r->waiting->done && try_satisfy(r->waiting)) complete(r->waiting);
  return true;
}

std::uint32_t wait_for_multiple_objects_or_wake(std::uint32_t count, const HANDLE* handles, bool wait_all,
                                                std::uint32_t timeout_ms) {
  return wait_impl(count, handles, wait_all, timeout_ms, true);
}

// ---- Threads -------------------------------------------------------------

HANDLE create_thread(ThreadBody body, std::uint32_t stack_size, std::uint32_t flags, std::uint32_t* thread_id) {
  if (!body) {
    fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Lock lk(K().lock);
  Object* t = new_object(Kind::Thread);
  t->suspend = (flags & CREATE_SUSPENDED) ? 1 : 0;
  const HANDLE h = add_handle(t);
  // Counted before the thread exists, because it may run to its end before pthread_create returns
  // here.
  ++t->refs;  // the running thread's
  auto* start = new ThreadStart{t, std::move(body)};
  ++K().running;
  lk.unlock();  // the thread is made outside the kernel lock

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_size > 0) {
    const std::size_t page = kernel::page_size();
    // The size is raised to the system minimum and then rounded up to whole pages: with 4096-byte
    // pages, 70000 becomes 18 pages, 73728 bytes.
    std::size_t size = std::max<std::size_t>(stack_size, PTHREAD_STACK_MIN);
    size = (size + page - 1) / page * page;
    pthread_attr_setstacksize(&attr, size);
  }
  pthread_t pt;
  const int rc = pthread_create(&pt, &attr, thread_main, start);
  pthread_attr_destroy(&attr);
  // A new thread takes the kernel lock at once to publish its id; the caller
  // that does not ask for the id does not queue behind it.
  if (rc == 0 && !thread_id) return h;

  lk.lock();
  if (rc != 0) {
    delete start;
    --t->refs;  // no thread runs
    t->ended = true;
    K().started.notify_all();  // ends thread_id_of waits for it
    Kernel& k = K();
    const std::uint32_t i = h / 4 - 1;
    // The lock was free while the thread was being made, so the slot is cleared only if it still
    // holds this object.
    if (i < k.slots.size() && k.slots[i] == t) {
      k.slots[i] = nullptr;
      k.free_slots.push_back(i);
      --k.open;
      unref(t);
    }
    --K().running;
    fail(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // The thread publishes its own id; only a caller that asks for it waits for
  // the thread to start (thread_id_of waits likewise).
  if (thread_id) {
    while (t->id == 0) K().started.wait(lk);
    *thread_id = t->id;
  }
  return h;
}

std::uint32_t resume_thread(HANDLE thread) {
  Lock lk(K().lock);
  Object* t = lookup_kind(thread, Kind::Thread);
  if (!t) return 0xFFFFFFFFu;
  const std::uint32_t before = t->suspend;
  // runner is null while the thread has not yet reached its suspend loop; it then finds the count
  // at 0 and does not sleep. The return value is the count before the call.
  if (t->suspend > 0 && --t->suspend == 0 && t->runner) t->runner->cv.notify_all();
  return before;
}

bool get_exit_code_thread(HANDLE thread, std::uint32_t* exit_code) {
  Lock lk(K().lock);
  Object* t = lookup_kind(thread, Kind::Thread);
  if (!t) return false;
  if (exit_code) *exit_code = t->exit_code;
  return true;
}

std::uint32_t thread_id_of(HANDLE thread) {
  Lock lk(K().lock);
  Object* t = lookup(thread);
  if (!t || t->kind != Kind::Thread) return 0;
  // ended also stops the wait, because a thread that could not be started never gets an id; the
  // answer is then 0.
  if (t->id == 0 && !t->ended) {
    ++t->refs;  // the handle may be closed meanwhile
    while (t->id == 0 && !t->ended) K().started.wait(lk);
    const std::uint32_t id = t->id;
    unref(t);
    return id;
  }
  return t->id;
}

std::uint32_t running_thread_count() {
  Lock lk(K().lock);
  return K().running;
}

// ---- Child processes -----------------------------------------------------

HANDLE watch_process(std::int32_t pid) {
  if (pid <= 0) {
    fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Lock lk(K().lock);
  Kernel& k = K();
  auto it = k.children.find(pid);
  // A child already being watched gets another handle to the same object, so each child has one
  // watcher to reap it.
  if (it != k.children.end()) return add_handle(it->second);
  siginfo_t si{};
  // A probe that fails when pid is not a child of this process. WNOHANG keeps it from blocking,
  // and WNOWAIT leaves the exit status for the watcher's waitpid.
  if (::waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOHANG | WNOWAIT) != 0) {
    fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Object* p = new_object(Kind::Process);
  p->id = static_cast<std::uint32_t>(pid);
  const HANDLE h = add_handle(p);
  ++p->refs;  // the watcher's
  k.children[pid] = p;
  try {
    // One detached thread per child blocks in waitpid without the kernel lock; the count taken
    // above keeps p alive for it.
    std::thread([p, pid] {
      int status = 0;
      pid_t r;
      do {
        r = ::waitpid(pid, &status, 0);
      } while (r < 0 && errno == EINTR);
      Lock wl(K().lock);
      // The child is reaped, so its pid may be given to a new process and must not find this
      // object.
      K().children.erase(pid);
      // A code given to terminate_process wins over the real status; a failed waitpid gives
      // 0xFFFFFFFF.
      p->exit_code = p->terminated ? p->forced_code : (r == pid ? exit_code_of_status(status) : 0xFFFFFFFFu);
      p->ended = true;
      satisfy_waiters(p);
      unref(p);
    }).detach();
  } catch (...) {
    // The kernel lock has been held since the lookup, so no other thread has seen the object and
    // every step can simply be undone.
    k.children.erase(pid);
    --p->refs;
    const std::uint32_t i = h / 4 - 1;
    k.slots[i] = nullptr;
    k.free_slots.push_back(i);
    --k.open;
    unref(p);
    fail(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  return h;
}

bool get_exit_code_process(HANDLE process, std::uint32_t* exit_code) {
  Lock lk(K().lock);
  Object* p = lookup_kind(process, Kind::Process);
  if (!p) return false;
  if (exit_code) *exit_code = p->exit_code;
  return true;
}

std::uint32_t process_id_of(HANDLE process) {
  Lock lk(K().lock);
  Object* p = lookup(process);
  return p && p->kind == Kind::Process ? p->id : 0;
}

bool terminate_process(HANDLE process, std::uint32_t exit_code) {
  Lock lk(K().lock);
  Object* p = lookup_kind(process, Kind::Process);
  if (!p) return false;
  // The pid of an ended child may already belong to another process, so no signal is sent.
  if (p->ended) return fail(ERROR_ACCESS_DENIED);
  // The first code given is kept if the call is repeated. It shows only once the watcher has seen
  // the child end.
  if (!p->terminated) {
    p->terminated = true;
    p->forced_code = exit_code;
  }
  ::kill(static_cast<pid_t>(p->id), SIGKILL);
  return true;
}

// ---- Critical sections ---------------------------------------------------

void CriticalSection::enter() {
  lock_.lock();
  // owner_ and depth_ are written only while lock_ is held.
  owner_.store(kernel::current_thread_id(), std::memory_order_relaxed);
  ++depth_;
}

bool CriticalSection::try_enter() {
  if (!lock_.try_lock()) return false;
  owner_.store(kernel::current_thread_id(), std::memory_order_relaxed);
  ++depth_;
  return true;
}

void CriticalSection::leave() {
  if (!held_by_current_thread()) return;
  // The owner is cleared before the unlock, or the store could wipe out the id of the next holder.
  // After two enters the first leave only lowers depth_ to 1 and the thread still counts as the
  // holder.
  if (--depth_ == 0) owner_.store(0, std::memory_order_relaxed);
  lock_.unlock();
}

bool CriticalSection::held_by_current_thread() const {
  // Relaxed order is enough: only the calling thread stores its own id, so a stale value from
  // another thread cannot match.
  return owner_.load(std::memory_order_relaxed) == kernel::current_thread_id();
}

// ---- Thread-local slots --------------------------------------------------

namespace {

constexpr std::uint32_t kTlsSlots = 1088;

struct TlsTable {
  std::mutex lock;
  bool used[kTlsSlots] = {};
  // Raised on each allocation of the slot and compared with the generation stored beside each
  // thread's value.
  std::atomic<std::uint64_t> generation[kTlsSlots] = {};
};

TlsTable& tls_table() {
  static TlsTable* t = new TlsTable;
  return *t;
}

struct TlsEntry {
  std::uint64_t generation;
  void* value;
};

struct TlsHolder {
  TlsEntry* entries = nullptr;
  // Frees the table only; the stored pointers remain the business of those who set them.
  ~TlsHolder() { delete[] entries; }
};
thread_local TlsHolder t_tls;

bool tls_in_use(std::uint32_t index) {
  if (index >= kTlsSlots) return false;
  TlsTable& t = tls_table();
  std::lock_guard<std::mutex> g(t.lock);
  return t.used[index];
}

}  // namespace

std::uint32_t tls_alloc() {
  TlsTable& t = tls_table();
  std::lock_guard<std::mutex> g(t.lock);
  for (std::uint32_t i = 0; i < kTlsSlots; ++i) {
    if (!t.used[i]) {
      t.used[i] = true;
      t.generation[i].fetch_add(1);  // values set under an earlier allocation read as null
      return i;
    }
  }
  file::set_last_error(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

bool tls_free(std::uint32_t index) {
  if (index >= kTlsSlots) return fail(ERROR_INVALID_PARAMETER);
  TlsTable& t = tls_table();
  std::lock_guard<std::mutex> g(t.lock);
  if (!t.used[index]) return fail(ERROR_INVALID_PARAMETER);
  // Values that threads have stored stay in their tables; the next tls_alloc of this index makes
  // them stale.
  t.used[index] = false;
  return true;
}

void* tls_get_value(std::uint32_t index) {
  if (!tls_in_use(index)) {
    fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Clears the error so that a stored null can be told from a bad index.
  file::set_last_error(ERROR_SUCCESS);
  if (!t_tls.entries) return nullptr;
  const TlsEntry& e = t_tls.entries[index];
  // A value set at generation 1 reads as null once the slot has been freed and allocated again as
  // generation 2. Entries never set hold generation 0, which no allocated slot has.
  return e.generation == tls_table().generation[index].load() ? e.value : nullptr;
}

bool tls_set_value(std::uint32_t index, void* value) {
  if (!tls_in_use(index)) return fail(ERROR_INVALID_PARAMETER);
  // Made on the thread's first set and zeroed by the parentheses, so unset entries match no
  // generation.
  if (!t_tls.entries) t_tls.entries = new TlsEntry[kTlsSlots]();
  t_tls.entries[index] = {tls_table().generation[index].load(), value};
  return true;
}

}  // namespace kvp::sync
