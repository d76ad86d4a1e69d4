// The shared-object registry of a tree of contexts and its four built-ins.
#include "vm/objmgr/obshared.h"

#include <atomic>
#include <new>
#include <vector>

#include "base/containers/shhash.h"
#include "base/heap/kvheap.h"
#include "base/strings/kvstgstr.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obprocmgr.h"
#include "vm/objmgr/obrequest.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obsession.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"

// The distributed-object service's remote object (vm/dkv/remote/obinprcm).
extern "C" kvp::HRESULT ob_inproc_make_remote(OB_LOCAL_SESSION* creator, OB_SESSION_CONNECTION* connection,
                                              std::uint32_t clientKey, const char16_t* className, OB_OBJECT** out)
    __attribute__((weak));

namespace kvvm::ob {
namespace {

constexpr std::int32_t kTraceShared = 38;
constexpr std::uint32_t kBuckets = 31;

using Lock = SectionLock;

// Default for create_remote. ob_inproc_make_remote is declared weak, so its address is null when
// the remote-object service is not linked in. The call then traces an error and fails, with *out
// already null.
kvp::HRESULT remote(OB_LOCAL_SESSION* caller, OB_SESSION_CONNECTION* connection, std::uint32_t key,
                    const char16_t* className, std::int32_t, std::int32_t, OB_OBJECT** out) {
  if (out) *out = nullptr;
  if (ob_inproc_make_remote) return ob_inproc_make_remote(caller, connection, key, className, out);
  OB_TRACE(caller ? caller->context() : nullptr, 0, u"Internal Error: remote instances are not available\n");
  return OB_E_FAIL;
}

constexpr SharedCalls kDefaults = {KV_OB_SHARED_CALLS(KV_SEAM_DEFAULT)};
std::atomic<const SharedCalls*> g_calls{&kDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::ob::SharedCalls", KV_OB_SHARED_CALLS, *g_calls.load(), kDefaults);

bool empty(const char16_t* t) { return !t || !*t; }

// The registry hangs on the topmost context, so contexts of one tree share one set of names: a
// name registered from a grandchild is found from its parent or a sibling. Null stays null.
ob_this* root_of(ob_this* c) {
  while (c && c->parent) c = c->parent;
  return c;
}

// An entry can stay in the table after its object has gone. It counts as dead once the client
// record gives no instance, even though session and record are still held.
bool alive(const OB_SHARED_ENTRY* e) { return e->session && e->client && e->client->instance(); }

// ---- Requests to and from the shared session -----------------------------------------

// The answer to a synchronous request, named by its sequence number.
class ReplyRequest final : public OB_REQUEST {
 public:
  explicit ReplyRequest(std::uint32_t sequenceNumber) { setSequenceNumber(sequenceNumber); }
  // A reply carries no work. Its arrival with the awaited sequence number is the whole message, so
  // running or aborting it just reports failure.
  kvp::HRESULT execute(ob_this*) override { return OB_E_FAIL; }
  kvp::HRESULT abort(ob_this*) override { return OB_E_FAIL; }
  std::int32_t isSynchronous() override { return 1; }
  std::int32_t isLocal() override { return 0; }
  std::int32_t isReply() override { return 1; }
};

// Besides answering from the shared session, this lets create_instance answer itself when its
// request was refused, so that its wait still ends.
void reply_to(OB_LOCAL_SESSION* session, std::uint32_t sequenceNumber) {
  OB_REQUEST* reply = new ReplyRequest(sequenceNumber);
  if (!reply) return;
  session->addRequest(reply);
  reply->Release();
}

// Makes the instance in the shared session's thread and answers the key of
// its client record there (0 when none was made).
class CreateSharedInstance final : public OB_REQUEST {
 public:
  // The request holds both sessions and its own copy of the class name until it is destroyed,
  // because a queue may still keep it after the thread that made it has released its reference.
  CreateSharedInstance(OB_LOCAL_SESSION* registering, OB_LOCAL_SESSION* shared, const char16_t* className)
      : registering_(registering), shared_(shared), className_(kvstg_strdup_malloc(className)) {
    registering_->AddRef();
    shared_->AddRef();
  }
  kvp::HRESULT execute(ob_this* c) override {
    // The raised call level keeps the creation from counting as level 0. Only the outermost call
    // brings the level back to 0 and runs rt_hit_level_0; a creation nested in other code of this
    // session leaves that to its caller.
    ++c->callLevel;
    void* instance = nullptr;
    key = 0;
    if (className_ && rt_create_obinst(c, className_, &instance) && instance) {
      OB_SESSION_CLIENT* client = nullptr;
      // The record's reference is the registry's, released by the entry's end.
      if (shared_->clientOf(static_cast<OB_OBJECT*>(instance), &client) >= 0 && client) key = client->key();
    }
    // The key has to be stored before the reply goes out, since the waiting thread reads it as
    // soon as its wait returns. A failed creation is answered too, with key 0; without that the
    // registering session would go on waiting.
    reply_to(registering_, getSequenceNumber());
    if (--c->callLevel == 0) rt_hit_level_0(c);
    return 0;
  }
  std::int32_t isSynchronous() override { return 1; }
  std::int32_t isLocal() override { return 0; }
  std::int32_t isReply() override { return 0; }

  // Written by the shared session's thread and read by the registering one, hence atomic.
  std::atomic<std::uint32_t> key{0};

 protected:
  ~CreateSharedInstance() override {
    registering_->Release();
    shared_->Release();
    KvHeap_free(className_);
  }

 private:
  OB_LOCAL_SESSION* registering_;
  OB_LOCAL_SESSION* shared_;
  char16_t* className_;
};

// Lets the shared object go in its own session's thread.
class ReleaseSharedObject final : public OB_REQUEST {
 public:
  explicit ReleaseSharedObject(OB_SESSION_CLIENT* client) : client_(client) {}
  // The pointer is cleared before the release, so running the request again would release nothing.
  kvp::HRESULT execute(ob_this*) override {
    if (OB_SESSION_CLIENT* k = client_) {
      client_ = nullptr;
      k->Release();
    }
    return 0;
  }
  std::int32_t isSynchronous() override { return 0; }
  std::int32_t isLocal() override { return 0; }
  std::int32_t isReply() override { return 0; }

 private:
  OB_SESSION_CLIENT* client_;
};

// ---- Entries ------------------------------------------------------------------------------

void destroy_entry(OB_SHARED_ENTRY* e) {
  if (!e) return;
  if (e->client && e->session) {
    OB_REQUEST* r = new ReleaseSharedObject(e->client);
    if (r) {
      e->session->addRequest(r);
      r->Release();
    }
  }
  KvHeap_free(e->className);
  KvHeap_free(e->name);
  if (e->session) e->session->Release();
  KvHeap_free(e);
}

// The entry of a name under the registry's lock; a dead one is taken out
// (into *dead, for the caller to destroy outside the lock) and not given.
OB_SHARED_ENTRY* find_locked(OB_SHARED_REGISTRY* reg, const char16_t* name, OB_SHARED_ENTRY** dead) {
  auto* e = static_cast<OB_SHARED_ENTRY*>(shhash_search(reg->table, name));
  if (e && !alive(e)) {
    // shhash_remove gets no key: it takes out the entry the preceding search stopped at. Search
    // and removal therefore belong under one hold of the lock, with no other use of the table
    // between them.
    shhash_remove(reg->table);
    *dead = e;
    return nullptr;
  }
  return e;
}

// The instance made in the shared session by a request and the wait for its
// reply: the client key, or 0.
std::uint32_t create_instance(ob_this* c, OB_LOCAL_SESSION* registering, OB_LOCAL_SESSION* shared,
                              const char16_t* className) {
  // A wait that ends with OB_E_REPEAT_REQUEST starts over with a new request, which has its own
  // sequence number. Other outcomes leave the loop with the key or 0.
  for (;;) {
    auto* r = new CreateSharedInstance(registering, shared, className);
    if (!r) return 0;
    kvp::GUID id{};
    // The request runs under this session's call id, so a call that the new object makes back into
    // this session is recognised as nested in the wait and can be served meanwhile.
    ob_queue_new_request_id(c, &id);
    r->setCallId(id);
    const std::uint32_t sequence = r->getSequenceNumber();
    // The wait is entered before the request is queued. The other thread may answer at once, and
    // its reply needs an entry to match.
    registering->expectReply(sequence);
    const kvp::HRESULT added = shared->addRequest(r);
    // A session that takes no request leaves the wait to an answer of our own.
    if (added < 0) reply_to(registering, sequence);
    OB_REQUEST* reply = nullptr;
    const kvp::HRESULT waited = registering->waitForReply(&reply);
    shared->nothing();
    if (reply) reply->Release();
    // The key counts only if the request was accepted and the wait succeeded. It is read before
    // our reference goes, as that release may destroy the request.
    const std::uint32_t key = added >= 0 && waited >= 0 ? r->key.load() : 0;
    r->Release();
    if (waited != OB_E_REPEAT_REQUEST) return key;
  }
}

kvp::HRESULT make_entry(ob_this* c, const char16_t* className, const char16_t* name, OB_SHARED_ENTRY** out) {
  *out = nullptr;
  // Creating a session may bind another context to this thread, so the caller's is remembered here
  // and put back before the result is even looked at.
  ob_this* bound = seams().rt_get_current_this();
  OB_PROCESS_MGR* m = nullptr;
  ob_get_process_mgr(&m);
  if (!m) return OB_E_NO_SHARED_SESSION;
  kvp::IUnknown* made = nullptr;
  const kvp::HRESULT hr = m->createSession(&made);
  seams().rt_set_current_this(bound);
  if (hr < 0 || !made) return OB_E_NO_SHARED_SESSION;
  // The reference from createSession passes to the entry, and destroy_entry gives it back. Until
  // the entry exists, a failure has to release the session directly.
  auto* shared = static_cast<OB_LOCAL_SESSION*>(made);
  auto* e = static_cast<OB_SHARED_ENTRY*>(KvHeap_malloc(sizeof(OB_SHARED_ENTRY)));
  if (!e) {
    shared->Release();
    return OB_E_NO_SHARED_SESSION;
  }
  *e = {shared, 0, kvstg_strdup_malloc(className), kvstg_strdup_malloc(name), nullptr};
  // The session needs its own running thread before create_instance waits for it, since the
  // creation request is executed there.
  shared->activate();
  OB_LOCAL_SESSION* registering = ob_get_local_classes(c);
  e->clientKey = registering ? create_instance(c, registering, shared, className) : 0;
  if (e->clientKey) {
    OB_SESSION_CLIENT* client = nullptr;
    shared->findClient(e->clientKey, &client);
    e->client = client;
    if (client) client->Release();  // the creation's reference holds it
  }
  if (!e->client || !e->name || !e->className) {
    e->client = nullptr;
    destroy_entry(e);
    return OB_E_NO_SHARED_INSTANCE;
  }
  *out = e;
  return 0;
}

void set_result(ob_this* c, std::int16_t value) {
  const OT_DATA_NODE r{static_cast<std::uintptr_t>(value), 0x0502, OB_ERRORRETURN_TYPE};
  ot_set_return_val(c, &r);
}

// Takes the next argument of the call, so the order of calls is the order of the script's
// arguments. A null argument gives nullptr, which empty() treats like a zero-length string.
const char16_t* string_arg(ob_this* c) {
  std::int32_t isNull = 0;
  auto* t = static_cast<const char16_t*>(ot_get_valptr_arg(c, &isNull));
  return isNull ? nullptr : t;
}

}  // namespace

const SharedCalls& default_shared_calls() { return kDefaults; }
const SharedCalls& shared_calls() { return *g_calls.load(std::memory_order_acquire); }
// Returns the table that was in force, so the caller can put it back later; null selects the
// defaults. The table is not copied and has to outlive its use. The release here pairs with the
// acquire in shared_calls, which makes the table's contents visible to the reading thread.
const SharedCalls* install_shared_calls(const SharedCalls* calls) {
  return g_calls.exchange(calls ? calls : &kDefaults, std::memory_order_acq_rel);
}

// With make false a missing registry gives null, so looking up, removing or listing names does not
// create one. With make true null means that there is no context or that memory ran out.
OB_SHARED_REGISTRY* shared_registry(ob_this* c, bool make) {
  ob_this* root = root_of(c);
  if (!root) return nullptr;
  if (auto* reg = static_cast<OB_SHARED_REGISTRY*>(root->sharedObjectRegistry)) return reg;
  if (!make) return nullptr;
  ob_enter_critical_section(root);
  // Looked up again inside the section, because another thread may have created the registry since
  // the first check. Without this a second table would replace the first and lose its entries.
  auto* reg = static_cast<OB_SHARED_REGISTRY*>(root->sharedObjectRegistry);
  if (!reg) {
    void* block = KvHeap_malloc(sizeof(OB_SHARED_REGISTRY));
    kvstg_context* storage = block ? kvstg_begin(0) : nullptr;
    shhash* table = storage ? shhash_new(kBuckets, obSharedObjectKeyFunc, 1, 0, storage, nullptr) : nullptr;
    if (table) {
      // Built in place in heap memory because the registry has a lock to construct.
      // ob_destroy_shared_objects accordingly runs the destructor by hand before freeing the
      // block.
      reg = new (block) OB_SHARED_REGISTRY{table, storage, {}};
      root->sharedObjectRegistry = reg;
    } else {
      if (storage) kvstg_end(storage);
      KvHeap_free(block);
    }
  }
  ob_leave_critical_section(root);
  return reg;
}

// Dead entries are included until a look-up by name or a directory call takes them out.
std::uint32_t shared_object_count(ob_this* c) {
  OB_SHARED_REGISTRY* reg = shared_registry(c, false);
  if (!reg) return 0;
  Lock l(reg->lock);
  return static_cast<std::uint32_t>(reg->table->count);
}

}  // namespace kvvm::ob

using kvvm::ob::Lock;

extern "C" {

void* obSharedObjectKeyFunc(void* entry) { return static_cast<OB_SHARED_ENTRY*>(entry)->name; }

std::int32_t ob_SharedObjectRegister(ob_this* c, std::uint32_t) {
  // These built-ins return 1 whatever happens; failures reach the script through set_result. In
  // build mode nothing is read and no result is set.
  if (!c || c->mode == OB_MODE_BUILD) return 1;
  OB_ENTER(c, kvvm::ob::kTraceShared, u"ob_SharedObjectRegister");
  const char16_t* className = kvvm::ob::string_arg(c);
  const char16_t* name = kvvm::ob::string_arg(c);
  OB_SHARED_REGISTRY* reg = kvvm::ob::empty(className) || kvvm::ob::empty(name)
                                ? nullptr
                                : kvvm::ob::shared_registry(c, true);
  if (!reg) {
    kvvm::ob::set_result(c, OB_SHARED_CREATE_INSTANCE);
    return 1;
  }
  kvp::HRESULT hr = 0;
  OB_SHARED_ENTRY* dead = nullptr;
  {
    // The lock is held for the check only, not for the creation, which waits on another thread and
    // may serve nested calls that use the registry themselves.
    Lock l(reg->lock);
    if (kvvm::ob::find_locked(reg, name, &dead)) hr = OB_E_SHARED_NAME_TAKEN;
  }
  kvvm::ob::destroy_entry(dead);
  if (hr == 0) {
    OB_SHARED_ENTRY* e = nullptr;
    hr = kvvm::ob::make_entry(c, className, name, &e);
    if (e) {
      std::int32_t inserted = 0;
      {
        Lock l(reg->lock);
        inserted = shhash_insert(reg->table, e);
      }
      // Two threads may both find "cart" free and both create an object. The second insert then
      // answers 2, its new entry is destroyed again, and its script gets OB_SHARED_EXISTS.
      if (inserted != 1) {
        kvvm::ob::destroy_entry(e);
        hr = inserted == 2 ? OB_E_SHARED_NAME_TAKEN : OB_E_FAIL;
      }
    }
  }
  std::int16_t result = OB_SHARED_SUCCESS;
  // Only a missing session and a taken name have results of their own. Other failures, such as
  // OB_E_NO_SHARED_INSTANCE or a failed insert, are reported as a failed creation.
  if (hr == OB_E_NO_SHARED_SESSION) {
    result = OB_SHARED_CREATE_SESSION;
  } else if (hr == OB_E_SHARED_NAME_TAKEN) {
    result = OB_SHARED_EXISTS;
  } else if (hr < 0) {
    result = OB_SHARED_CREATE_INSTANCE;
  }
  kvvm::ob::set_result(c, result);
  return 1;
}

std::int32_t ob_SharedObjectGet(ob_this* c, std::uint32_t) {
  if (!c || c->mode == OB_MODE_BUILD) return 1;
  OB_ENTER(c, kvvm::ob::kTraceShared, u"ob_SharedObjectGet");
  const char16_t* name = kvvm::ob::string_arg(c);
  OT_DATA_NODE* target = ot_get_next_lvalue_arg(c, nullptr);
  OB_SHARED_REGISTRY* reg = kvvm::ob::empty(name) ? nullptr : kvvm::ob::shared_registry(c, false);
  OB_LOCAL_SESSION* shared = nullptr;
  OB_SESSION_CLIENT* client = nullptr;
  std::uint32_t key = 0;
  char16_t* className = nullptr;
  OB_SHARED_ENTRY* dead = nullptr;
  if (reg) {
    Lock l(reg->lock);
    if (OB_SHARED_ENTRY* e = kvvm::ob::find_locked(reg, name, &dead)) {
      // Everything needed later is referenced or copied under the lock, since another thread may
      // unregister and free the entry as soon as the lock is released.
      shared = e->session;
      shared->AddRef();
      client = e->client;
      client->AddRef();
      key = e->clientKey;
      className = kvstg_strdup_malloc(e->className);
    }
  }
  kvvm::ob::destroy_entry(dead);
  // An unknown or dead name returns here with the script's target variable untouched, unlike a
  // failed creation below, which assigns null to it.
  if (!shared) {
    kvvm::ob::set_result(c, OB_SHARED_NOT_EXISTS);
    return 1;
  }
  OB_OBJECT* remote = nullptr;
  kvp::HRESULT hr = OB_E_FAIL;
  OB_LOCAL_SESSION* mine = ob_get_local_classes(c);
  OB_SESSION_CONNECTION* connection = nullptr;
  if (mine) mine->connectionTo(shared, &connection);
  if (connection && className) {
    // The remote instance takes the client's reference.
    hr = kvvm::ob::shared_calls().create_remote(mine, connection, key, className, 0, 1, &remote);
  }
  // Without a remote instance nobody took over the client reference added above, so it is given
  // back here.
  if (hr < 0 || !remote) {
    client->Release();
    remote = nullptr;
  }
  if (connection) connection->Release();
  if (target && ot_is_refpkt(target) && target->value) {
    auto* packet = reinterpret_cast<OB_REFPKT*>(target->value);
    ot_assign_ref_obinst(c, packet, remote, remote ? 0 : 1, packet->type);
  }
  KvHeap_free(className);
  shared->Release();
  kvvm::ob::set_result(c, remote ? OB_SHARED_SUCCESS : OB_SHARED_CREATE_INSTANCE);
  return 1;
}

std::int32_t ob_SharedObjectUnregister(ob_this* c, std::uint32_t) {
  if (!c || c->mode == OB_MODE_BUILD) return 1;
  OB_ENTER(c, kvvm::ob::kTraceShared, u"ob_SharedObjectUnregister");
  const char16_t* name = kvvm::ob::string_arg(c);
  OB_SHARED_REGISTRY* reg = kvvm::ob::empty(name) ? nullptr : kvvm::ob::shared_registry(c, false);
  OB_SHARED_ENTRY* e = nullptr;
  if (reg) {
    Lock l(reg->lock);
    // Searches without the test for a live object, so a dead entry is removed as well and reported
    // as success. Objects handed out earlier by ob_SharedObjectGet keep their own client
    // references; only the registry's is released.
    e = static_cast<OB_SHARED_ENTRY*>(shhash_search(reg->table, name));
    if (e) shhash_remove(reg->table);
  }
  kvvm::ob::destroy_entry(e);
  kvvm::ob::set_result(c, e ? OB_SHARED_SUCCESS : OB_SHARED_NOT_EXISTS);
  return 1;
}

std::int32_t ob_SharedObjectDirectory(ob_this* c, std::uint32_t argCount) {
  if (!c || c->mode == OB_MODE_BUILD) return 1;
  OB_ENTER(c, kvvm::ob::kTraceShared, u"ob_SharedObjectDirectory");
  // The second target is optional. When it is left out its array stays null, and the loops below
  // skip that column.
  OT_DATA_NODE* targets[2] = {ot_get_next_lvalue_arg(c, nullptr), argCount > 1 ? ot_get_next_lvalue_arg(c, nullptr) : nullptr};
  OB_NARRAY* arrays[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    if (targets[i]) {
      arrays[i] = ob_narray_create_dynamic(c, c->lvaluePool, OB_NO_GROUP, OT_STRING, sizeof(OT_DATA_NODE), 0x0C00,
                                           0, 1, ob_array_item_init_callback);
    }
  }
  ob_ptrarray dead{};
  ob_ptrarray_init(&dead, sizeof(char16_t*), 0, nullptr);
  if (OB_SHARED_REGISTRY* reg = kvvm::ob::shared_registry(c, false)) {
    Lock l(reg->lock);
    std::uint32_t n = 0;
    for (auto* e = static_cast<OB_SHARED_ENTRY*>(shhash_get_first(reg->table)); e;
         e = static_cast<OB_SHARED_ENTRY*>(shhash_get_next(reg->table))) {
      if (!kvvm::ob::alive(e)) {
        // Dead entries are only remembered during the walk, as removing them would disturb the
        // table's iteration. The name is copied instead of keeping the pointer, because another
        // thread may free the entry once the lock is released.
        if (auto** slot = static_cast<char16_t**>(ob_ptrarray_grow(&dead, dead.used))) {
          *slot = kvstg_strdup_malloc(e->name);
        }
        continue;
      }
      const char16_t* texts[2] = {e->name, e->className};
      for (int i = 0; i < 2; ++i) {
        if (!arrays[i]) continue;
        auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(c, arrays[i], n, 1));
        if (!item) continue;
        // The array gets its own copy of the text, which must outlive the entry.
        item->value = ot_word(ob_dup_string(c, texts[i]));
        item->style = static_cast<std::uint16_t>((item->style & ~0x1001u) | 0x0C00u);
        item->type = OT_STRING;
      }
      // One index serves both arrays, so name and class of an object share a position. It advances
      // for live entries only: with A live, B dead and C live, A lands at 0 and C at 1.
      ++n;
    }
  }
  // The dead entries go after the walk, last remembered first.
  if (OB_SHARED_REGISTRY* reg = kvvm::ob::shared_registry(c, false)) {
    auto** names = static_cast<char16_t**>(dead.data);
    for (std::uint32_t i = dead.used; i-- > 0;) {
      OB_SHARED_ENTRY* e = nullptr;
      {
        Lock l(reg->lock);
        // Looked up afresh, because the name may have been removed or registered again since the
        // walk. A live entry now under that name is left alone. The lock is taken per name so that
        // destroy_entry runs outside it.
        e = static_cast<OB_SHARED_ENTRY*>(shhash_search(reg->table, names[i]));
        if (e && !kvvm::ob::alive(e)) {
          shhash_remove(reg->table);
        } else {
          e = nullptr;
        }
      }
      kvvm::ob::destroy_entry(e);
      KvHeap_free(names[i]);
    }
  }
  ob_ptrarray_free(&dead);
  for (int i = 0; i < 2; ++i) {
    if (!targets[i] || !arrays[i]) continue;
    if (ot_is_refpkt(targets[i]) && targets[i]->value) {
      ot_assign_ref_array(c, reinterpret_cast<void*>(targets[i]->value), arrays[i], 0, OT_STRING);
    } else {
      ot_assign_lvalue_array(c, targets[i], arrays[i], 0);
    }
  }
  kvvm::ob::set_result(c, OB_SHARED_SUCCESS);
  return 1;
}

void ob_destroy_shared_objects(ob_this* c) {
  // Only the root's end destroys the registry; a child context merely shares it and must leave it
  // in place.
  if (!c || c->parent) return;
  auto* reg = static_cast<OB_SHARED_REGISTRY*>(c->sharedObjectRegistry);
  if (!reg) return;
  ob_enter_critical_section(c);
  std::vector<OB_SHARED_ENTRY*> entries;
  {
    Lock l(reg->lock);
    // Each round starts again from the first entry, since the previous one has just been removed.
    // Emptying the table first leaves the entries reachable through this vector alone.
    while (auto* e = static_cast<OB_SHARED_ENTRY*>(shhash_get_first(reg->table))) {
      shhash_remove(reg->table);
      entries.push_back(e);
    }
  }
  ob_leave_critical_section(c);
  // Destroying an entry queues a request in its session, which is linked
  // under the queues' lock: not under the session's critical section, which
  // linking a request to this session takes after that lock.
  for (OB_SHARED_ENTRY* e : entries) kvvm::ob::destroy_entry(e);
  ob_enter_critical_section(c);
  // The table lives in the registry's storage, so it is deleted before that storage ends, and the
  // block holding both pointers is freed last.
  shhash_delete(reg->table);
  kvstg_end(reg->storage);
  reg->~OB_SHARED_REGISTRY();
  KvHeap_free(reg);
  c->sharedObjectRegistry = nullptr;
  ob_leave_critical_section(c);
}

}  // extern "C"
