// The per-thread state of the OLE layer, its thread table and its exports.
#include "vm/ole/kvroiapp.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "base/services/services.h"
#include "platform/com/runtime.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/thread_hooks.h"
#include "platform/sync/sync.h"
#include "platform/user/oleinit.h"
#include "vm/ole/kvoleappdata.h"
#include "vm/ole/kvroidocwnd.h"
#include "vm/ole/kvroihost.h"

namespace {

// Milliseconds: after 20 seconds a waiter gives up, and KVROI_LockServer answers 0 instead of
// blocking for good.
constexpr std::uint32_t kServerWait = 20000;

// A slot is free when `application` is null, whatever the thread id says, so a zeroed table is an
// empty one.
struct ThreadEntry {
  std::uint32_t thread;
  KVROIAPPLICATION* application;
};

// Process-wide state; the mutex guards the table and the hosting runtimes.
struct Process {
  kvp::HANDLE mutex = 0;
  ThreadEntry* table = nullptr;
  std::uint32_t capacity = 50;
  // Indexed by runtime kind, 0 or 1. A runtime recorded here serves every thread that asks through
  // GetMasterRuntime and has none of its own.
  KVROIRUNTIME runtimes[2] = {};
  bool classObject = false;
};
Process g_process;
std::once_flag g_attached;
// Lets KVROI_ProcessDetach ask whether attach has run without running it, which a once_flag cannot
// answer.
std::atomic<bool> g_attachedOnce{false};

void on_thread_exit(std::uint32_t thread);

// Process attach: the mutex is made owned and released once the table exists.
void attach() {
  // Nothing called in here may take the server lock: KVROI_LockServer calls attach again, and a
  // nested call_once on the same flag deadlocks.
  std::call_once(g_attached, [] {
    kvp::kernel::add_thread_exit_hook(on_thread_exit);
    g_process.mutex = kvp::sync::create_mutex(true);
    g_process.capacity = 50;
    g_process.table = static_cast<ThreadEntry*>(KvHeap_calloc(g_process.capacity, sizeof(ThreadEntry)));
    if (g_process.mutex) kvp::sync::release_mutex(g_process.mutex);
    KVROI_TxnServerFigureOutWhich();
    g_attachedOnce = true;
  });
}

// Holds the server mutex for a scope; `taken` is false after a timed-out wait.
struct ServerLock {
  ServerLock() : taken(KVROI_LockServer() != 0) {}
  ~ServerLock() {
    if (taken) KVROI_UnlockServer();
  }
  bool taken;
};

// Call this with the server lock held and drop the pointer before releasing it:
// KVROI_SetThreadData frees the old table when it grows.
ThreadEntry* find_entry(std::uint32_t thread) {
  for (std::uint32_t i = 0; g_process.table && i < g_process.capacity; ++i) {
    if (g_process.table[i].application && g_process.table[i].thread == thread) return &g_process.table[i];
  }
  return nullptr;
}

// Ends an application's own storage unless a hosting runtime uses it.
void end_storage(kvstg_context* storage) {
  if (!storage) return;
  for (const KVROIRUNTIME& r : g_process.runtimes) {
    // A storage left alone here is ended by KVROI_ProcessDetach, together with the runtime that
    // uses it.
    if (r.storage == storage) return;
  }
  kvstg_end(storage);
}

// Turns the data object's start-up state into 0 or an error code. A state still at its initial 0
// falls to the default and counts as a failed start.
std::int32_t state_code(std::int32_t state) {
  switch (state) {
    case KVOLE_STATE_READY:
      return 0;
    case KVOLE_STATE_NO_OWNER:
      return kvvm::ole::kTaskNotInit;
    case KVOLE_STATE_OLD_OLE:
      return kvvm::ole::kOleTooOld;
    case KVOLE_STATE_INIT_FAILED:
      return kvvm::ole::kOleInitFailed;
    case KVOLE_STATE_CHANGED_MODE:
      return kvvm::ole::kChangedMode;
    default:
      return kvvm::ole::kInitFailed;
  }
}

// A thread that ends without stopping the layer: its application goes with
// it, so that a later thread given the same id starts without its state. The
// hook runs on the ending thread, where the application was made. The
// process's first thread ends with the process, whose exit takes it down.
void on_thread_exit(std::uint32_t thread) {
  if (thread == kvp::kernel::current_process_id()) return;
  KVROIAPPLICATION* app = nullptr;
  {
    // The lock covers the lookup alone, so other threads are not held up while KVROI_Term takes
    // the application down.
    ServerLock hold;
    if (!hold.taken) return;
    if (ThreadEntry* e = find_entry(thread)) app = e->application;
  }
  if (!app || app->m_beingDestroyed) return;
  // KVROI_Term finds its application by the calling thread, so for another thread's id only the
  // table slot is cleared.
  if (kvp::kernel::current_thread_id() != thread) {
    ServerLock hold;
    if (ThreadEntry* e = find_entry(thread)) *e = {};
    return;
  }
  // Makes the next KVROI_Term the last one however many KVROI_Init calls are open: with three
  // open, a plain Term would leave 2 and destroy nothing.
  app->m_refCount = 1;
  KVROI_Term();
}

// The hook goes with the library: a thread that ends after kvvm was
// unloaded must not call into it.
struct HookRemoval {
  ~HookRemoval() { kvp::kernel::remove_thread_exit_hook(on_thread_exit); }
} g_hookRemoval;

}  // namespace

namespace kvvm::ole {

std::uint32_t thread_table_capacity() {
  attach();
  ServerLock hold;
  return g_process.capacity;
}

std::uint32_t thread_table_used() {
  attach();
  ServerLock hold;
  std::uint32_t used = 0;
  for (std::uint32_t i = 0; g_process.table && i < g_process.capacity; ++i) used += g_process.table[i].application ? 1 : 0;
  return used;
}

void set_class_object_flag(bool set) { g_process.classObject = set; }
bool class_object_flag() { return g_process.classObject; }

}  // namespace kvvm::ole

// ---- KVROIAPPLICATION ----

KVROIAPPLICATION::~KVROIAPPLICATION() {
  // Set before anything is destroyed: KVROI_Term and the thread-exit hook test it, so a call back
  // into them from a destructor below does not start a second teardown.
  m_beingDestroyed = 1;
  for (SCPPOBJECT*& object : m_objects) {
    delete object;
    object = nullptr;
  }
  // By now this application may have been detached and the thread may have another, whose slot
  // must stay. The objects above were deleted first, while their destructors could still find a
  // registered application.
  if (KVROI_GetThreadData() == this) KVROI_RemoveThreadData();
  if (m_docWindows) {
    // The table counts from 1. Going from the last entry down means a removal cannot shift an
    // entry still to be visited, and an empty table skips the loop.
    for (std::uint32_t i = m_docWindows->Count(); i >= 1; --i) {
      delete static_cast<KVROIDOCWINDOW*>(m_docWindows->Get(i));
      m_docWindows->Remove(i);
    }
    delete m_docWindows;
    m_docWindows = nullptr;
  }
  for (std::int32_t kind = 0; kind < 2; ++kind) {
    KVROIRUNTIME& r = m_runtimes[kind];
    if (!r.session) continue;
    bool processWide = false;
    {
      ServerLock hold;
      processWide = g_process.runtimes[kind].session == r.session;
    }
    // A borrowed runtime is left to its lender, and one recorded for the process outlives this
    // thread until KVROI_ProcessDetach. Only a runtime that is neither is destroyed here.
    if (!r.borrowed && !processWide) {
      kvvm::ole::host::destroy_runtime(r.session);
      if (r.storage && g_process.runtimes[kind].storage != r.storage) kvstg_end(r.storage);
    }
    r = {};
  }
}

// The application deletes whatever is in its slots when it is destroyed. Storing over a filled
// slot does not delete the earlier object.
std::int32_t KVROIAPPLICATION::SetObject(std::int32_t index, SCPPOBJECT* object) {
  if (index < 0 || index > 1) return kvvm::ole::kBadObjectSlot;
  m_objects[index] = object;
  return 0;
}

SCPPOBJECT* KVROIAPPLICATION::GetObject(std::int32_t index) const {
  return index >= 0 && index <= 1 ? m_objects[index] : nullptr;
}

// The cast relies on slot 0 holding nothing but the data object that KVROI_Init puts there. Until
// then the answer is null.
KVOLEAPPLICATIONDATA* KVROIAPPLICATION::Data() const { return static_cast<KVOLEAPPLICATIONDATA*>(m_objects[0]); }

// Looks for a runtime in this application, then in the process, and makes one only if both lack
// it. `session` may be null when the caller only needs the runtime to exist.
std::int32_t KVROIAPPLICATION::GetMasterRuntime(std::int32_t kind, ob_this** session) {
  if (kind != 0 && kind != 1) return kvvm::ole::kBadRuntimeKind;
  if (session) *session = nullptr;
  if (m_runtimes[kind].session) {
    if (session) *session = m_runtimes[kind].session;
    return 0;
  }
  {
    ServerLock hold;
    if (g_process.runtimes[kind].session) {
      if (session) *session = g_process.runtimes[kind].session;
      return 0;
    }
  }
  kvstg_context* storage = kvstg_begin_allocflags(0, 0);
  if (!storage) return kvvm::ole::kNoRuntimeStorage;
  ob_this* made = kvvm::ole::host::create_runtime(KVROI_Module(), storage, kind);
  if (!made) {
    kvstg_end(storage);
    return kvvm::ole::kNoRuntime;
  }
  // Both records name the same session, and that match is what tells the destructor to leave the
  // runtime running when this thread ends. The 0 marks it as not borrowed.
  m_runtimes[kind] = {storage, made, 0};
  {
    ServerLock hold;
    g_process.runtimes[kind] = {storage, made, 0};
  }
  if (session) *session = made;
  return 0;
}

// The first runtime of a kind wins, so a later loan is ignored. The storage is recorded as null
// because the lender keeps it, and the process record is not touched, so other threads do not see
// the loan.
void KVROIAPPLICATION::BorrowRuntime(std::int32_t kind, ob_this* session) {
  if ((kind != 0 && kind != 1) || !session || m_runtimes[kind].session) return;
  m_runtimes[kind] = {nullptr, session, 1};
}

bool KVROIAPPLICATION::MakeDocTable() {
  if (!m_docWindows) m_docWindows = new (m_storage, m_pool) SCPPREFTABLE(m_storage, m_pool, 25);
  return m_docWindows != nullptr;
}

// Answers the window's index, counted from 1, or an error code. Adding a window twice gives the
// index of its first entry and makes no second object.
std::int32_t KVROIAPPLICATION::AddDocWindow(void* window) {
  if (!MakeDocTable()) return kvvm::ole::kNoDocTable;
  const std::int32_t found = FindDocWindow(window);
  if (found > 0) return found;
  auto* doc = new (m_storage, m_pool) KVROIDOCWINDOW(m_storage, m_pool, window);
  if (!doc) return kvvm::ole::kNoDocWindow;
  const std::int32_t index = m_docWindows->Append(doc);
  if (index < 0) {
    // The table owns a window object only once Append has succeeded, so a refused one is deleted
    // here.
    delete doc;
    return kvvm::ole::kNoDocWindow;
  }
  return index;
}

std::int32_t KVROIAPPLICATION::FindDocWindow(void* window) const {
  for (std::uint32_t i = 1; m_docWindows && i <= m_docWindows->Count(); ++i) {
    auto* doc = static_cast<KVROIDOCWINDOW*>(m_docWindows->Get(i));
    if (doc && doc->Window() == window) return static_cast<std::int32_t>(i);
  }
  return kvvm::ole::kDocWindowAbsent;
}

KVROIDOCWINDOW* KVROIAPPLICATION::GetDocWindow(std::int32_t index) const {
  return m_docWindows && index > 0 ? static_cast<KVROIDOCWINDOW*>(m_docWindows->Get(index)) : nullptr;
}

std::int32_t KVROIAPPLICATION::RemoveDocWindow(void* window) {
  const std::int32_t index = FindDocWindow(window);
  if (index < 1) return kvvm::ole::kDocWindowAbsent;
  // The object goes before its entry, because the entry is the pointer through which it is
  // reached.
  delete GetDocWindow(index);
  m_docWindows->Remove(static_cast<std::uint32_t>(index));
  return 0;
}

std::int32_t KVROIAPPLICATION::RegisterSite(void* window, kvp::IUnknown* site) {
  std::int32_t index = 0;
  // In the second build a site can only join a window that is already in the table. Otherwise an
  // unknown window is added on the spot.
  if constexpr (kvvm::ole::kSecondBuild) {
    if (!MakeDocTable()) return kvvm::ole::kNoDocTable;
    index = FindDocWindow(window);
    if (index < 1) return kvvm::ole::kNoDocWindow;
  } else {
    index = AddDocWindow(window);
    if (index < 1) return index;
  }
  if (KVROIDOCWINDOW* doc = GetDocWindow(index)) doc->AddControl(site);
  return index;
}

std::uint32_t KVROIAPPLICATION::DocWindowCount() const { return m_docWindows ? m_docWindows->Count() : 0; }

// ---- The thread table and the server mutex ----

extern "C" {

kvp::HMODULE KVROI_Module(void) { return kvvm::ole::host::module(); }

std::int32_t KVROI_LockServer(void) {
  attach();
  // Without a mutex the lock counts as taken and callers go on, and KVROI_UnlockServer then does
  // nothing. An abandoned mutex also counts as taken, since that wait result does pass ownership.
  if (!g_process.mutex) return 1;
  const std::uint32_t r = kvp::sync::wait_for_single_object(g_process.mutex, kServerWait);
  return r == kvp::WAIT_TIMEOUT || r == kvp::WAIT_FAILED ? 0 : 1;
}

void KVROI_UnlockServer(void) {
  if (g_process.mutex) kvp::sync::release_mutex(g_process.mutex);
}

KVROIAPPLICATION* KVROI_GetThreadData(void) {
  ServerLock hold;
  if (!hold.taken) return nullptr;
  ThreadEntry* e = find_entry(kvp::kernel::current_thread_id());
  return e ? e->application : nullptr;
}

std::int32_t KVROI_SetThreadData(KVROIAPPLICATION* application) {
  ServerLock hold;
  if (!hold.taken || !application) return kvvm::ole::kMaxTasks;
  const std::uint32_t thread = kvp::kernel::current_thread_id();
  // A thread that already has a slot gets it back and its application is replaced, so no thread
  // ever fills two slots.
  ThreadEntry* free = find_entry(thread);
  for (std::uint32_t i = 0; !free && g_process.table && i < g_process.capacity; ++i) {
    if (!g_process.table[i].application) free = &g_process.table[i];
  }
  if (!free) {
    const std::uint32_t old = g_process.table ? g_process.capacity : 0;
    // A full table doubles: with 50 slots taken the new one has 100, the first 50 are copied, and
    // the caller gets index 50. The rest are free because the block is zeroed. With no table at
    // all, it starts again at 50 and nothing is copied.
    const std::uint32_t grown = old ? old * 2 : 50;
    auto* table = static_cast<ThreadEntry*>(KvHeap_calloc(grown, sizeof(ThreadEntry)));
    if (!table) return kvvm::ole::kMaxTasks;
    if (g_process.table) {
      std::memcpy(table, g_process.table, old * sizeof(ThreadEntry));
      KvHeap_free(g_process.table);
    }
    g_process.table = table;
    g_process.capacity = grown;
    free = &table[old];
  }
  *free = {thread, application};
  return 0;
}

std::int32_t KVROI_RemoveThreadData(void) {
  ServerLock hold;
  if (!hold.taken) return kvvm::ole::kTaskNotInit;
  ThreadEntry* e = find_entry(kvp::kernel::current_thread_id());
  if (!e) return kvvm::ole::kTaskNotInit;
  *e = {};
  return 0;
}

// Unlinks the application without destroying it or changing its count, so the caller now has to
// attach it somewhere or end it.
KVROIAPPLICATION* KVROI_DetachFromThread(void) {
  KVROIAPPLICATION* application = nullptr;
  {
    ServerLock hold;
    if (!hold.taken) return nullptr;
    ThreadEntry* e = find_entry(kvp::kernel::current_thread_id());
    if (e) application = e->application;
  }
  if (application) KVROI_RemoveThreadData();
  return application;
}

std::int32_t KVROI_AttachToThread(KVROIAPPLICATION* application) {
  if (!application) return kvvm::ole::kTaskNotInit;
  // S_FALSE means OLE was already running on this thread, yet the call still counted, so it is
  // balanced at once. After a first initialisation OLE is left running for the attached
  // application.
  if (kvp::usr::ole_initialize() == kvp::S_FALSE) kvp::usr::ole_uninitialize();
  return KVROI_SetThreadData(application);
}

std::uint32_t KVROI_TermOnThread(KVROIAPPLICATION* application) {
  KVROI_Term();
  // KVROI_Term acts on whatever the calling thread has registered, so the given application must
  // be attached before the second call can reach it. The result is that second call's.
  KVROI_AttachToThread(application);
  return KVROI_Term();
}

std::int32_t KVROI_IsServerContext(void) {
  const std::int32_t kind = KVROI_TxnServerWhich();
  return kind == 1 || kind == 2 || kind == 3 || kind == 5 ? 1 : 0;
}

std::int32_t KVROI_AllocAppMem(void** out, std::uint32_t count, const char16_t*) {
  if (!out) return 0;
  *out = nullptr;
  KVROIAPPLICATION* app = KVROI_GetThreadData();
  // `count` is in two-byte characters. The limit keeps the doubled size at 0x7FFFFFFE or less, so
  // it cannot wrap. The function answers 0 on failure too, so a null `*out` is the caller's only
  // sign of it.
  if (!app || count > 0x3FFFFFFF) return 0;
  void* block = kvstg_alc(app->m_storage, count * 2, app->m_pool);
  if (block) std::memset(block, 0, count * 2u);
  *out = block;
  return 0;
}

void KVROI_FreeAppMem(void** block) {
  if (!block || !*block) return;
  // The block is returned to the calling thread's storage, so it must be freed on a thread that
  // has the application it was allocated from.
  KVROIAPPLICATION* app = KVROI_GetThreadData();
  if (!app) return;
  kvstg_fee(app->m_storage, *block);
  *block = nullptr;
}

void* KVROI_AllocObject(std::uint32_t size, const SCPPOBJECT* owner) {
  if (!owner || size < sizeof(SCPPOBJECT)) return nullptr;
  void* block = KVROI_AllocZeroed(size, owner);
  if (!block) return nullptr;
  // The layout of every object of the family: table, context, pool.
  auto** words = static_cast<void**>(block);
  // The size check above keeps these writes inside the block. Word 0 stays zero, so the object has
  // no table until the caller sets one.
  words[1] = owner->m_storage;
  words[2] = owner->m_pool;
  return block;
}

void* KVROI_AllocZeroed(std::uint32_t size, const SCPPOBJECT* owner) {
  if (!owner || !owner->m_storage) return nullptr;
  void* block = kvstg_alc(owner->m_storage, size, owner->m_pool);
  if (block) std::memset(block, 0, size);
  return block;
}

std::int32_t KVROI_HostingRuntimeCount(void) {
  ServerLock hold;
  return (g_process.runtimes[0].session ? 1 : 0) + (g_process.runtimes[1].session ? 1 : 0);
}

void KVROI_ProcessDetach(void) {
  // A process that never used the layer has nothing to take down. Detach
  // runs when the library goes, with no other thread left in it, so the
  // table is taken without the mutex (the platform's objects may be gone).
  if (!g_attachedOnce) return;
  // The records are copied out and cleared before anything is destroyed, so code run by
  // destroy_runtime finds no runtime that is already on its way out.
  KVROIRUNTIME runtimes[2] = {g_process.runtimes[0], g_process.runtimes[1]};
  g_process.runtimes[0] = g_process.runtimes[1] = {};
  ThreadEntry* table = g_process.table;
  g_process.table = nullptr;
  g_process.capacity = 50;
  for (const KVROIRUNTIME& r : runtimes) {
    if (!r.session) continue;
    kvvm::ole::host::destroy_runtime(r.session);
    if (r.storage) kvstg_end(r.storage);
  }
  if (table) KvHeap_free(table);
}

// ---- Exports ----

std::uint32_t KVROI_Init(void) {
  using namespace kvvm::ole;
  // A repeated call on the same thread only counts, and needs its own KVROI_Term to match.
  if (KVROIAPPLICATION* app = KVROI_GetThreadData()) {
    ++app->m_refCount;
    return 0;
  }
  kvstg_context* storage = kvstg_begin_allocflags(0, 0);
  kvstg_pool* pool = storage ? kvstg_new_pool(storage) : nullptr;
  if (!pool) {
    if (storage) kvstg_end(storage);
    return 0;
  }
  auto* app = new (storage, pool) KVROIAPPLICATION(storage, pool);
  if (!app) {
    kvstg_free_pool(storage, pool);
    kvstg_end(storage);
    return 0;
  }
  ++app->m_refCount;
  // The application is registered before the data object is built, so code run by that constructor
  // can already find it through KVROI_GetThreadData.
  const std::int32_t set = KVROI_SetThreadData(app);
  if (set != 0) {
    delete app;
    kvstg_free_pool(storage, pool);
    kvstg_end(storage);
    return pack(set, -99);
  }
  auto* data = new (storage, pool) KVOLEAPPLICATIONDATA(storage, pool, app);
  const std::int32_t code = data ? state_code(data->m_state) : kInitFailed;
  if (code == 0) {
    app->SetObject(0, data);
    return 0;
  }
  // The data object was never put in a slot, so the application's destructor would not delete it.
  // Both live in the pool, which is why the pool and then the storage go after them.
  delete data;
  delete app;
  kvstg_free_pool(storage, pool);
  kvstg_end(storage);
  KVROI_RemoveThreadData();
  return pack(code, code > 0 ? 99 : -99);
}

std::uint32_t KVROI_Term(void) {
  KVROIAPPLICATION* app = KVROI_GetThreadData();
  if (!app || app->m_beingDestroyed) return 0;
  const std::int32_t before = app->m_refCount--;
  const std::int32_t left = app->m_refCount;
  if (left < 1) {
    // Copied out first because the application lies in this very pool and cannot be read once
    // deleted.
    kvstg_context* storage = app->m_storage;
    kvstg_pool* pool = app->m_pool;
    delete app;
    kvstg_free_pool(storage, pool);
    end_storage(storage);
    // The destructor has normally cleared the slot already. In that case this call finds no entry
    // and its answer is ignored.
    KVROI_RemoveThreadData();
  }
  // Ending the last reference answers 0. With three open, one call leaves 2 and answers that count
  // packed with 99.
  if (before == 1) return 0;
  return kvvm::ole::pack(left, left < 0 ? -99 : 99);
}

std::int32_t KVROI_GetActiveObjectCount(void) {
  KVROIAPPLICATION* app = KVROI_GetThreadData();
  // A thread without the layer, or without its data object, reports 0 like one that has no active
  // objects.
  KVOLEAPPLICATIONDATA* data = app ? app->Data() : nullptr;
  return data ? data->m_activeObjects : 0;
}

// Tests whether the object's fifteenth word (its flags word) is clear and
// reports that in the fourth word of the caller's block.
std::int32_t KVROI_FillInInitInfo(const std::int32_t* object, std::int32_t* info) {
  if (!object || !info) return -1;
  info[3] = object[14] == 0 ? 1 : 0;
  return 0;
}

}  // extern "C"
