// The session context: creation and teardown, modes and the runtime switch,
// the begin and end of a run, the context lock, the link-error list, the
// current-group stack and the growable array.
#include "vm/objmgr/objapi.h"

#include <cstring>
#include <new>

#include "base/containers/shgrwblk.h"
#include "base/containers/shlist.h"
#include "base/heap/kvheap.h"
#include "base/libsession/libsession.h"
#include "base/strings/kvstgstr.h"
#include "base/memory/mempool.h"
#include "platform/clock/clock.h"
#include "platform/sync/sync.h"
#include "vm/interp/rtengine.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obrequest.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obsession.h"
#include "vm/reflect/rfhook.h"
#include "vm/trace/trhook.h"

extern "C" void kvext_end_session(ob_this* context) __attribute__((weak));

using kvvm::ob::seams;

namespace {

constexpr std::uint32_t kLvaluePageSize = 65536;
constexpr std::uint32_t kGroupTableStep = 10;
constexpr std::uint32_t kCollectionInterval = 500;
constexpr std::uint32_t kPtrArrayStep = 15;

// The small reference-counted object every context keeps beside it.
class Companion final : public kvp::IUnknown {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    if (out) *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    const std::uint32_t left = refs_.release();
    if (left == 0) {
      this->~Companion();
      KvHeap_free(this);
    }
    return left;
  }

 private:
  kvp::RefCount refs_;
};

kvp::IUnknown* new_companion() {
  void* block = KvHeap_malloc(sizeof(Companion));
  return block ? new (block) Companion : nullptr;
}

// Sets the page size of the memory pool under a sub-pool, which is found from
// a block of it (blocks over eight bytes never come from the fast pool).
void set_pool_page_size(kvstg_context* storage, kvstg_pool* pool, std::uint32_t size) {
  void* probe = kvstg_alc(storage, 16, pool);
  if (!probe) return;
  MEM_POOL_INFO info{};
  if (MemPoolInfo(nullptr, probe, &info)) MemPoolSetPageSize(info.self, size);
  kvstg_fee(storage, probe);
}

ob_this* root_of(ob_this* context) {
  while (context->parent) context = context->parent;
  return context;
}

// How the library manager reaches a session's storage, its run-time session
// of the library manager and the file beside which resource files lie.
kvstg_context* session_storage(ob_this* c) { return c ? c->storage : nullptr; }
LmiRuntimeSession** session_runtime(ob_this* c) { return c ? &c->libraryRuntimeSession : nullptr; }
const char16_t* session_resource_file(ob_this* c) { return c ? c->executablePath : nullptr; }
const LmiSessionAccess kSessionAccess = {session_storage, session_runtime, session_resource_file};

ob_this* create_context(ShDbgContext* trace, kvstg_context* storage, const char16_t* vmLibraryName) {
  // 1. The record, pointing to itself.
  void* block = KvHeap_malloc(sizeof(ob_this));
  if (!block) return nullptr;
  std::memset(block, 0, sizeof(ob_this));
  auto* c = new (block) ob_this;
  c->owningContext = c;
  c->runContext = c;
  c->trace = trace;
  c->storage = storage;

  // 2. The lvalue sub-pool.
  c->lvaluePool = kvstg_new_pool(storage);
  kvstg_set_pool_name(storage, c->lvaluePool, u"lvalue_subpool");
  set_pool_page_size(storage, c->lvaluePool, kLvaluePageSize);

  // 3. Initial values.
  c->groupTableStep = kGroupTableStep;
  c->mode = OB_MODE_DEVELOPMENT;
  c->ancestorCheck = 1;
  c->currentLineNo = OB_NO_LINE;
  c->currentLocation = OB_NO_LINE;
  c->applClassHandle = static_cast<std::uint32_t>(OB_NO_CLASS) << 16;
  c->ownerThread = OB_NO_OWNER;
  c->collectionInterval = kCollectionInterval;
  c->lastCollection = kvp::clock::tick_count();

  // 4. The group growable block and the lock.
  c->groupBlock = sh_new_grwblk(storage, 10, sizeof(std::uint16_t), c->groupPool);
  void* lock = kvstg_alc(storage, sizeof(kvp::sync::CriticalSection), nullptr);
  if (lock) c->lock = new (lock) kvp::sync::CriticalSection;

  // 5. The request queue, no dispatch handler, the companion.
  c->requestQueue = ob_request_queue_create(c);
  ob_set_windows_dispatch_handler(c, nullptr);
  c->companion = new_companion();

  // 6. The calling thread's binding; the library manager reaches sessions.
  seams().rt_add_task(c);
  LMI_SetSessionAccess(&kSessionAccess);

  // 7. The rest.
  c->vmLibraryName = vmLibraryName ? kvstg_strdup(storage, vmLibraryName, nullptr) : nullptr;
  seams().set_empty_liblist(c);
  seams().install_lookup_key(c);
  seams().ot_reset_expr_stack(c);
  return c;
}

// Takes a held session off its run's list (the session ends before the run).
void forget_held_session(ob_this* run, ob_this* session) {
  session->runtimeSessionHolder = nullptr;
  shlist* held = run->runtimeSessionHolders;
  if (!held) return;
  for (void* e = shlist_get_first(held); e; e = shlist_get_next(held)) {
    if (e == session) {
      shlist_remove(held);
      return;
    }
  }
}

}  // namespace

kvp::HRESULT ob_this::QueryInterface(kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  if (iid == kvp::IID_IUnknown) {
    *out = static_cast<kvp::IUnknown*>(this);
    return kvp::S_OK;
  }
  *out = nullptr;
  return kvp::E_NOINTERFACE;
}

extern "C" {

ob_this* ob_mgr_init(ShDbgContext* trace, kvstg_context* storage) { return create_context(trace, storage, nullptr); }

ob_this* ob_mgr_init_ex(ShDbgContext* trace, kvstg_context* storage, const char16_t* vmLibraryName) {
  return create_context(trace, storage, vmLibraryName);
}

void ob_mgr_terminate(ob_this* c) {
  if (!c) return;
  const kvvm::ob::Seams& s = seams();

  // Requests still queued (posted calls that never ran) are cancelled while
  // the classes of the instances they hold are loaded: cancelling lets those
  // instances go, which may end them.
  if (c->requestQueue) c->requestQueue->cancelAllRequests();
  // A trace still open is finished, so that its file can be read.
  kvvm::trace::session_end(c);
  // So do the session's definition contexts, while their groups are loaded.
  kvvm::reflect::session_end(c);
  // A run-time session of the library manager still open ends with the
  // session, and so do those the session holds for a run it did not end; a
  // held session leaves its holder's list.
  if (c->libraryRuntimeSession) LMI_StopRuntimeSession(c, 1);
  ob_stop_runtime_sessions(c);
  if (c->runtimeSessionHolder) forget_held_session(c->runtimeSessionHolder, c);
  // So does the extension session, while every class it holds is still loaded.
  if (c->nativeExtSession && kvext_end_session) kvext_end_session(c);
  // The object the interpreter's last plain field read kept alive goes while
  // its class is still loaded.
  kvvm::rt::release_dot_owners(c, 0);
  // So do the thrown objects that no catch clause took.
  kvvm::rt::release_thrown_holds(c, true);

  // 1. The library list.
  s.free_liblist(c);

  // 2. The external libraries, under the lock for a context without parent.
  if (c->runContext) {
    if (!c->parent && c->lock) {
      ob_enter_critical_section(c);
      s.rt_release_external_libraries(c->runContext);
      ob_leave_critical_section(c);
    } else {
      s.rt_release_external_libraries(c->runContext);
    }
  }

  // 3. Bound to the calling thread, under the lock: the group loader and the
  // group table. The caller's own binding is given back only at the very end,
  // so that clearing this context's binding below does not take it.
  ob_this* previous = s.rt_get_current_this();
  if (previous != c) s.rt_set_current_this(c);
  if (c->lock) ob_enter_critical_section(c);
  s.release_group_loader(c);
  s.free_group_table(c);
  if (c->lock) ob_leave_critical_section(c);

  // 4. The expression stack, the routine frames and call states.
  s.ot_free_expr_stack(c);
  kvvm::ob::free_routine_frames(c);

  // 5. The lvalue sub-pool.
  if (c->lvaluePool) {
    OB_TRACE(c, kvvm::ob::kTraceAlloc, u"Free Subpool: SP = %4ld\n", kvvm::ob::trace_id(c->lvaluePool));
    kvstg_free_pool(c->storage, c->lvaluePool);
    c->lvaluePool = nullptr;
  }

  // 6. The request queue.
  if (OB_REQUEST_QUEUE* queue = c->requestQueue) {
    {
      // A request being linked on another thread is linked first.
      std::unique_lock hold(kvvm::ob::request_queues_lock());
      c->requestQueue = nullptr;
    }
    queue->destroy();
  }

  // 7. The installed interfaces and the companion.
  if (c->secondInterface) {
    c->secondInterface->Release();
    c->secondInterface = nullptr;
  }
  if (c->companion) {
    c->companion->Release();
    c->companion = nullptr;
  }
  if (c->firstInterface) {
    c->firstInterface->Release();
    c->firstInterface = nullptr;
  }

  // 8. The lock.
  if (c->lock) {
    c->lock->~CriticalSection();
    kvstg_fee(c->storage, c->lock);
    c->lock = nullptr;
  }

  // 9. This context's binding of the calling thread.
  s.rt_free_task();

  // 10. The calling thread's prototype work table.
  s.reset_prototype_table();

  // 11. The session object.
  if (c->sessionObject) s.session_context_ends(c);

  // 12. The record, once no other thread is still reading it to link a request.
  {
    std::unique_lock hold(kvvm::ob::request_queues_lock());
    c->~ob_this();
    KvHeap_free(c);
  }

  // The caller's binding, when it was bound to another context.
  if (previous != c) s.rt_set_current_this(previous);
}

void ob_mgr_restart(ob_this* c) {
  if (c) c->stopFlag = 0;
}

std::int32_t ob_get_mode(ob_this* c) { return c ? c->mode : 0; }

std::int32_t ob_set_mode(ob_this* c, std::int32_t mode) {
  if (!c) return 0;
  const std::int32_t old = c->mode;
  const bool oneIsMinimal = (old == OB_MODE_MINIMAL) != (mode == OB_MODE_MINIMAL);
  const bool leavesPending = old == OB_MODE_PENDING_RUN && mode != OB_MODE_MINIMAL && mode != OB_MODE_PENDING_RUN;
  if (oneIsMinimal || leavesPending) seams().close_liblist(c);
  c->mode = mode;
  return old;
}

void ob_set_runtime(ob_this* c, std::int32_t on) {
  if (!c) return;
  if (!c->runtimeSwitch) {
    c->runtimeSwitch = on;
    if (c->mode == OB_MODE_DEVELOPMENT && on) c->mode = OB_MODE_DEV_RUN;
    return;
  }
  if (c->mode == OB_MODE_DEVELOPMENT && c->pendingRuntime) {
    c->mode = OB_MODE_PENDING_RUN;
    c->pendingRuntime = 0;
    c->runtimeSwitch = on;
    return;
  }
  if (c->mode == OB_MODE_PENDING_RUN) {
    c->pendingRuntime = 1;
  } else {
    seams().close_liblist(c);
  }
  if (c->mode == OB_MODE_RUNTIME) {
    c->runtimeSwitch = on;
    return;
  }
  if (c->mode == OB_MODE_MINIMAL || c->mode == OB_MODE_PENDING_RUN) seams().close_liblist(c);
  c->mode = OB_MODE_DEVELOPMENT;
  c->runtimeSwitch = on;
}

void ob_begin_run(ob_this* c) {
  if (!c) return;
  c->exprStackTop = c->exprStackBase;
  if (c->mode != OB_MODE_RUNTIME) seams().clear_unlocked_groups(c);
  ob_set_runtime(c, 1);
  seams().init_locked_groups(c);
}

std::int32_t ob_hold_runtime_session(ob_this* run, ob_this* session) {
  if (!run || !session || run == session) return LMI_E_NOSESSION;
  if (session->runtimeSessionHolder) return LMI_E_IO;
  const std::int32_t started = LMI_StartRuntimeSession(session, 1);
  if (started != 0) return started;
  if (!run->runtimeSessionHolders) run->runtimeSessionHolders = shlist_new(run->storage, nullptr);
  if (!run->runtimeSessionHolders || !shlist_insert(run->runtimeSessionHolders, session)) {
    LMI_StopRuntimeSession(session, 1);
    return LMI_E_IO;
  }
  session->runtimeSessionHolder = run;
  return 0;
}

void ob_stop_runtime_sessions(ob_this* run) {
  if (!run || !run->runtimeSessionHolders) return;
  shlist* held = run->runtimeSessionHolders;
  run->runtimeSessionHolders = nullptr;
  while (auto* session = static_cast<ob_this*>(shlist_get_first(held))) {
    shlist_remove(held);
    session->runtimeSessionHolder = nullptr;
    if (session->libraryRuntimeSession) LMI_StopRuntimeSession(session, 1);
  }
  shlist_delete(held);
}

void ob_end_run(ob_this* c) {
  if (!c) return;
  const kvvm::ob::Seams& s = seams();
  if (c->requestQueue) c->requestQueue->cancelAllRequests();
  s.grow_group_table(c);
  s.reset_locked_groups(c);
  s.empty_debug_stack(c);
  c->currentStackLocation = nullptr;
  s.clear_unlocked_groups(c);
  s.stop_runtime_sessions(c);
  ob_set_runtime(c, 0);
  if (c->mode != OB_MODE_RUNTIME) s.get_appl_info(c);
}

ob_this* ob_enter_critical_section(ob_this* c) {
  if (!c) return nullptr;
  ob_this* root = root_of(c);
  if (root->lock) root->lock->enter();
  ob_this* owning = c->owningContext ? c->owningContext : c;
  owning->stateFlags |= OB_STATE_LOCKED;
  return owning;
}

void ob_leave_critical_section(ob_this* c) {
  if (!c) return;
  ob_this* owning = c->owningContext ? c->owningContext : c;
  owning->stateFlags &= ~OB_STATE_LOCKED;
  ob_this* root = root_of(c);
  if (root->lock) root->lock->leave();
}

shlist* ob_get_link_error_list(ob_this* c) { return c ? c->linkErrors : nullptr; }

void ob_free_link_error_list(ob_this* c) {
  if (!c || !c->linkErrors) return;
  shlist* list = c->linkErrors;
  shlist_get_first(list);
  while (shlist_get_count(list) > 0) {
    shlist_set_current(list, list->first);
    void* text = shlist_remove(list);
    if (text) kvstg_fee(c->storage, text);
  }
  shlist_delete(list);
  c->linkErrors = nullptr;
}

ob_group_stack::~ob_group_stack() { KvHeap_free(deeper); }

bool ob_group_stack::push_deeper(std::uint16_t id) {
  const std::uint32_t at = count - kInline;
  if (at == deeperCapacity) {
    const std::uint32_t grown = deeperCapacity ? deeperCapacity * 2 : kInline;
    if (grown > 0x7FFFFFFFu / sizeof(std::uint16_t)) return false;
    void* block = KvHeap_realloc(deeper, static_cast<std::uint32_t>(grown * sizeof(std::uint16_t)));
    if (!block) return false;
    deeper = static_cast<std::uint16_t*>(block);
    deeperCapacity = grown;
  }
  deeper[at] = id;
  ++count;
  return true;
}

void ob_push_curr_group(ob_this* c, void* groupData) {
  if (!c) return;
  if (c->currentGroup) c->groupStack.push(seams().group_id_of(c->currentGroup));
  c->currentGroup = groupData;
}

// freeCell is kept for the callers: the saved ids are held by value, so
// there is no cell to keep or free.
void ob_pop_curr_group(ob_this* c, std::int32_t /*freeCell*/) {
  if (!c) return;
  if (c->groupStack.size() == 0) {
    c->currentGroup = nullptr;
    return;
  }
  c->groupSearchResult = 0;
  const std::uint16_t id = c->groupStack.top();
  c->currentGroup = id == OB_NO_GROUP ? nullptr : seams().group_data_of_id(c, id);
  c->groupStack.pop();
}

void ob_check_for_locked_menu(ob_this* c) {
  if (c) c->lockedMenuFlag = 1;
}

void ob_ptrarray_init(ob_ptrarray* a, std::uint32_t elementSize, std::uint32_t step, kvstg_context* storage) {
  if (!a) return;
  *a = ob_ptrarray{nullptr, 0, 0, step ? step : kPtrArrayStep, storage, elementSize};
}

void* ob_ptrarray_grow(ob_ptrarray* a, std::uint32_t index) {
  if (!a || a->elementSize == 0) return nullptr;
  auto* bytes = static_cast<unsigned char*>(a->data);
  if (index < a->used) return bytes + static_cast<std::size_t>(index) * a->elementSize;
  if (index >= a->allocated) {
    const std::uint64_t step = a->step ? a->step : kPtrArrayStep;
    std::uint64_t count = a->allocated + step;
    while (count <= index) count += step;
    const std::uint64_t size = count * a->elementSize;
    // The storage takes 32-bit sizes: an index that would need more fails.
    if (size > 0xFFFFFFFFu) return nullptr;
    void* grown = a->storage ? kvstg_realc(a->storage, a->data, static_cast<std::uint32_t>(size), nullptr)
                             : KvHeap_realloc(a->data, static_cast<std::uint32_t>(size));
    if (!grown) return nullptr;
    bytes = static_cast<unsigned char*>(grown);
    std::memset(bytes + static_cast<std::size_t>(a->allocated) * a->elementSize, 0,
                static_cast<std::size_t>(count - a->allocated) * a->elementSize);
    a->data = grown;
    a->allocated = static_cast<std::uint32_t>(count);
  }
  a->used = index + 1;
  return bytes + static_cast<std::size_t>(index) * a->elementSize;
}

void ob_ptrarray_free(ob_ptrarray* a) {
  if (!a || !a->data) return;
  if (a->storage) {
    kvstg_fee(a->storage, a->data);
  } else {
    KvHeap_free(a->data);
  }
  a->data = nullptr;
  a->used = a->allocated = 0;
}

std::int32_t ob_new_guid(kvp::GUID* out) {
  if (!out) return OB_E_FAIL;
  unsigned char bytes[16];
  if (!seams().random_bytes(bytes, sizeof bytes)) {
    std::memset(out, 0, sizeof *out);
    return OB_E_FAIL;
  }
  std::memcpy(out, bytes, sizeof *out);
  return OB_S_OK;
}

}  // extern "C"
