// The session object, its client records and its connections to other
// sessions, and the requests that tell a session of a connection.
#include "vm/objmgr/oblclses.h"

#include <new>
#include <vector>

#include "base/containers/shsort.h"
#include "base/heap/kvheap.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obprocmgr.h"
#include "vm/objmgr/obrequest.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obsession.h"
#include "vm/values/ottools.h"

using kvvm::ob::kTraceQueue;
using kvvm::ob::trace_id;

extern "C" void kvext_end_session(ob_this* context) __attribute__((weak));
// The distributed-object service's call object of a session (vm/dkv/remote/obinprcm).
extern "C" kvp::IUnknown* ob_inproc_make_call_object(OB_LOCAL_SESSION* session) __attribute__((weak));
// The window layer (vm/window), above the object manager: a runtime made as
// a host makes one, and the application object a context runs.
extern "C" ob_this* FN_RuntimeCreate(void* instance, const char16_t* application, const char16_t* const* libraries,
                                     std::uint32_t libraryCount, kvstg_context* storage, std::int32_t machineCode,
                                     ob_this* sharing, std::int32_t* ok) __attribute__((weak));
extern "C" OB_OBJECT* FN_GetApplicationObInst(ob_this* session) __attribute__((weak));

namespace kvvm::ob {
namespace {

using Lock = SectionLock;

void append(OB_SESSION_LIST& list, void* value) {
  auto* n = static_cast<OB_SESSION_NODE*>(KvHeap_malloc(sizeof(OB_SESSION_NODE)));
  if (!n) return;
  *n = {nullptr, list.tail, value};
  if (list.tail) {
    list.tail->next = n;
  } else {
    list.head = n;
  }
  list.tail = n;
}

// Unlinks and frees the first node holding the value: whether there was one.
bool remove(OB_SESSION_LIST& list, const void* value) {
  for (OB_SESSION_NODE* n = list.head; n; n = n->next) {
    if (n->value != value) continue;
    (n->previous ? n->previous->next : list.head) = n->next;
    (n->next ? n->next->previous : list.tail) = n->previous;
    KvHeap_free(n);
    return true;
  }
  return false;
}

void free_nodes(OB_SESSION_LIST& list) {
  for (OB_SESSION_NODE* n = list.head; n;) {
    OB_SESSION_NODE* next = n->next;
    KvHeap_free(n);
    n = next;
  }
  list = {};
}

std::size_t count(const OB_SESSION_LIST& list) {
  std::size_t n = 0;
  for (const OB_SESSION_NODE* i = list.head; i; i = i->next) ++n;
  return n;
}

// ---- Requests of connections ---------------------------------------------------

// Tells the receiving session that the held session connected to it or left.
class ConnectionRequest final : public OB_REQUEST {
 public:
  ConnectionRequest(OB_LOCAL_SESSION* held, bool registering) : held_(held), registering_(registering) {
    held_->AddRef();
  }
  kvp::HRESULT execute(ob_this* c) override {
    OB_LOCAL_SESSION* receiver = ob_get_local_classes(c);
    if (!receiver) return OB_E_FAIL;
    return registering_ ? receiver->addConnectedSession(held_) : receiver->removeConnectedSession(held_);
  }
  std::int32_t isSynchronous() override { return 0; }
  std::int32_t isLocal() override { return 0; }
  std::int32_t isReply() override { return 0; }

 protected:
  ~ConnectionRequest() override { held_->Release(); }

 private:
  OB_LOCAL_SESSION* held_;
  bool registering_;
};

void tell(OB_LOCAL_SESSION* receiver, OB_LOCAL_SESSION* held, bool registering) {
  OB_REQUEST* r = new ConnectionRequest(held, registering);
  if (!r) return;
  receiver->addRequest(r);
  r->Release();
}

// ---- Defaults of the neighbours --------------------------------------------------

// Without the distributed-object service a session has no call object, and
// remote objects of other sessions find no factory of messages.
kvp::IUnknown* call_object(OB_LOCAL_SESSION* session) {
  return ob_inproc_make_call_object ? ob_inproc_make_call_object(session) : nullptr;
}

// A session that follows a main session running its application in the
// window layer is made as that one was, as a host's runtime: the window
// layer, the run started, the application linked and its application
// object created (so that the application's events, connectionbegin and
// connectionend among them, run in the new session too). Its storage
// context is its own; the caller's thread keeps the context it had.
kvp::HRESULT application_runtime(OB_LOCAL_SESSION* session, void* instance, const char16_t* name,
                                 std::uint32_t count, const char16_t* const* libraries, std::int32_t kind) {
  kvstg_context* storage = kvstg_begin(0);
  if (!storage) return kvp::E_OUTOFMEMORY;
  ob_this* bound = seams().rt_get_current_this();
  std::int32_t ok = 0;
  ob_this* c = FN_RuntimeCreate(instance, name && name[0] ? name : nullptr, libraries, count, storage, kind, nullptr,
                                &ok);
  seams().rt_set_current_this(bound);
  if (!c || !ok) {
    kvstg_end(storage);
    return OB_E_FAIL;
  }
  session->adoptRuntime(c, storage);
  return 0;
}

// The runtime of a new session: a context of its own in a storage context of
// its own, with the system types (read from where the followed session has
// them, else from the virtual machine's compiled system classes), the
// application's library list, application and executable kind; made by the
// window layer when the followed session runs its application there.
kvp::HRESULT child_runtime(OB_LOCAL_SESSION* session, void* instance, const char16_t* name, std::uint32_t count,
                           const char16_t* const* libraries, std::int32_t kind, OB_LOCAL_SESSION* follow) {
  if (!session) return OB_E_FAIL;
  ob_this* followed = follow ? follow->context() : nullptr;
  if (followed && FN_RuntimeCreate && FN_GetApplicationObInst && FN_GetApplicationObInst(followed))
    return application_runtime(session, instance, name, count, libraries, kind);
  const std::u16string system =
      followed && followed->vmLibraryName ? std::u16string(followed->vmLibraryName) : system_class_library();
  kvstg_context* storage = kvstg_begin(0);
  if (!storage) return kvp::E_OUTOFMEMORY;
  // The new context binds itself to the calling thread; the caller keeps its own.
  ob_this* bound = seams().rt_get_current_this();
  ob_this* c = ob_mgr_init_ex(nullptr, storage, system.empty() ? nullptr : system.c_str());
  seams().rt_set_current_this(bound);
  if (!c) {
    kvstg_end(storage);
    return kvp::E_OUTOFMEMORY;
  }
  c->executableKind = kind;
  if (count && libraries) {
    ob_set_liblist(c, libraries, count, 0);
    ob_set_default_appl(c, libraries[0], name);
  }
  session->adoptRuntime(c, storage);
  // Without its system types a session finds no system class, function or
  // enumeration: it is not made.
  if (ob_open_typedef_group(c, system.empty() ? u"kvvm.dll" : system.c_str(), u"_typedef.grp", 0) != 1) {
    OB_TRACE(c, 0, u"The system types of a new session could not be opened\n");
    return OB_E_FAIL;
  }
  return 0;
}

// The class handle of a global name: its group id and class word.
void global_reference(ob_this* c, const char16_t* name, std::uint16_t* groupId, std::uint16_t* classWord) {
  std::uint16_t group = OB_NO_GROUP;
  const ob_class_hndl h = ob_global_reference(c, name, &group);
  if (groupId) *groupId = ob_class_hndl_group(h);
  if (classWord) *classWord = ob_class_hndl_class(h);
}

// The extension session (with its 8-bit facade) of a context whose runtime
// ends: the native-extension layer's, where it is linked.
void end_native_sessions(ob_this* c) {
  if (!c || !c->nativeExtSession) return;
  if (kvext_end_session) {
    kvext_end_session(c);
  } else {
    OB_TRACE(c, 0, u"Internal Error: native-extension session objects cannot be freed\n");
  }
}

constexpr LocalSessionCalls kLocalDefaults = {KV_OB_LOCAL_SESSION_CALLS(KV_SEAM_DEFAULT)};
std::atomic<const LocalSessionCalls*> g_localCalls{&kLocalDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::ob::LocalSessionCalls", KV_OB_LOCAL_SESSION_CALLS, *g_localCalls.load(), kLocalDefaults);

}  // namespace

const LocalSessionCalls& default_local_session_calls() { return kLocalDefaults; }
const LocalSessionCalls& local_session_calls() { return *g_localCalls.load(std::memory_order_acquire); }
const LocalSessionCalls* install_local_session_calls(const LocalSessionCalls* calls) {
  return g_localCalls.exchange(calls ? calls : &kLocalDefaults, std::memory_order_acq_rel);
}

kvp::HRESULT make_session(void* instance, const char16_t* name, std::uint32_t count,
                          const char16_t* const* libraries, std::int32_t kind, OB_LOCAL_SESSION* follow,
                          OB_LOCAL_SESSION** out) {
  if (out) *out = nullptr;
  auto* s = new OB_LOCAL_SESSION(nullptr);
  if (!s) return kvp::E_OUTOFMEMORY;
  s->AddRef();
  const kvp::HRESULT hr = local_session_calls().create_runtime(s, instance, name, count, libraries, kind, follow);
  if (hr < 0 || !s->context()) {
    s->destroy(1);
    return hr < 0 ? hr : OB_E_FAIL;
  }
  if (out) {
    *out = s;
  } else {
    s->Release();
  }
  return hr;
}

}  // namespace kvvm::ob

using kvvm::ob::Lock;
using kvvm::ob::local_session_calls;

// ---- OB_SESSION_CLIENT -------------------------------------------------------------

void* OB_SESSION_CLIENT::operator new(std::size_t size) noexcept {
  return KvHeap_malloc(static_cast<std::uint32_t>(size));
}
void OB_SESSION_CLIENT::operator delete(void* block) { KvHeap_free(block); }

OB_SESSION_CLIENT::OB_SESSION_CLIENT(OB_LOCAL_SESSION* session, OB_OBJECT* instance)
    : key_(sh_get_next_sequence_number()), session_(session) {
  session_->AddRef();
  if (instance) {
    instance_ = instance;
    instance->ob_reflist_add(&instance_, 0, "oblclses", __LINE__);
  }
}

OB_SESSION_CLIENT::~OB_SESSION_CLIENT() = default;

kvp::HRESULT OB_SESSION_CLIENT::QueryInterface(kvp::REFIID, void** out) {
  if (out) *out = nullptr;
  return kvp::E_NOINTERFACE;
}

std::uint32_t OB_SESSION_CLIENT::AddRef() { return static_cast<std::uint32_t>(refs_.fetch_add(1) + 1); }

std::uint32_t OB_SESSION_CLIENT::Release() {
  const std::int32_t left = refs_.fetch_sub(1) - 1;
  if (left != 0) return static_cast<std::uint32_t>(left);
  OB_LOCAL_SESSION* s = session_;
  s->removeClient(this);
  if (auto* i = static_cast<OB_OBJECT*>(instance_)) i->ob_reflist_remove(&instance_);
  s->Release();
  delete this;
  return 0;
}

bool OB_SESSION_CLIENT::addRefIfAlive() {
  std::int32_t n = refs_.load();
  while (n > 0) {
    if (refs_.compare_exchange_weak(n, n + 1)) return true;
  }
  return false;
}

std::uint32_t OB_SESSION_CLIENT::key() { return key_; }
void OB_SESSION_CLIENT::setKey(std::uint32_t key) { key_ = key; }
OB_OBJECT* OB_SESSION_CLIENT::instance() { return static_cast<OB_OBJECT*>(instance_); }

kvp::HRESULT OB_SESSION_CLIENT::destroyInstance() {
  auto* i = static_cast<OB_OBJECT*>(instance_);
  return i ? i->destroy(0, 0) : 0;
}

// ---- OB_SESSION_CONNECTION ---------------------------------------------------------

void* OB_SESSION_CONNECTION::operator new(std::size_t size) noexcept {
  return KvHeap_malloc(static_cast<std::uint32_t>(size));
}
void OB_SESSION_CONNECTION::operator delete(void* block) { KvHeap_free(block); }

OB_SESSION_CONNECTION::OB_SESSION_CONNECTION(OB_LOCAL_SESSION* owner, OB_LOCAL_SESSION* other)
    : owner_(owner), other_(other) {
  owner_->AddRef();
  other_->AddRef();
}

OB_SESSION_CONNECTION::~OB_SESSION_CONNECTION() = default;

void OB_SESSION_CONNECTION::connect() { kvvm::ob::tell(other_, owner_, true); }

kvp::HRESULT OB_SESSION_CONNECTION::QueryInterface(kvp::REFIID iid, void** out) {
  return other_->QueryInterface(iid, out);
}

std::uint32_t OB_SESSION_CONNECTION::AddRef() { return static_cast<std::uint32_t>(refs_.fetch_add(1) + 1); }

std::uint32_t OB_SESSION_CONNECTION::Release() {
  const std::int32_t left = refs_.fetch_sub(1) - 1;
  if (left != 0) return static_cast<std::uint32_t>(left);
  disconnect();
  destroy(1);
  return 0;
}

void OB_SESSION_CONNECTION::destroy(std::uint32_t flags) {
  owner_->Release();
  other_->Release();
  kvvm::ob::free_nodes(objects_);
  this->~OB_SESSION_CONNECTION();
  if (flags & 1) operator delete(this);
}

OB_SESSION_CONNECTION* OB_SESSION_CONNECTION::self() { return this; }
std::int32_t OB_SESSION_CONNECTION::busy() { return other_->busy(); }

kvp::HRESULT OB_SESSION_CONNECTION::disconnect() {
  kvvm::ob::tell(other_, owner_, false);
  return owner_->removeConnection(this);
}

kvp::HRESULT OB_SESSION_CONNECTION::createObject(const char16_t* className, OB_OBJECT** out) {
  return other_->createObject(className, out);
}
kvp::HRESULT OB_SESSION_CONNECTION::addRequest(OB_REQUEST* request) { return other_->addRequest(request); }
kvp::HRESULT OB_SESSION_CONNECTION::nothing() { return 0; }

kvp::HRESULT OB_SESSION_CONNECTION::addObject(kvp::IUnknown* object) {
  if (!object) return OB_E_FAIL;
  void* held = nullptr;
  const kvp::HRESULT hr = object->QueryInterface(IID_OB_CONNECTED_OBJECT, &held);
  if (hr < 0 || !held) return hr < 0 ? hr : OB_E_FAIL;
  Lock l(lock_);
  kvvm::ob::append(objects_, held);
  return 0;
}

kvp::HRESULT OB_SESSION_CONNECTION::removeObject(kvp::IUnknown* object) {
  void* held = nullptr;
  if (!object || object->QueryInterface(IID_OB_CONNECTED_OBJECT, &held) < 0 || !held) return 0;
  bool removed = false;
  {
    Lock l(lock_);
    removed = kvvm::ob::remove(objects_, held);
  }
  auto* o = static_cast<OB_CONNECTED_OBJECT*>(held);
  if (removed) o->Release();  // the list's
  o->Release();
  return 0;
}

kvp::HRESULT OB_SESSION_CONNECTION::destroyObjects() {
  std::vector<OB_CONNECTED_OBJECT*> copy;
  {
    Lock l(lock_);
    for (OB_SESSION_NODE* n = objects_.head; n; n = n->next) {
      auto* o = static_cast<OB_CONNECTED_OBJECT*>(n->value);
      o->AddRef();
      copy.push_back(o);
    }
  }
  for (OB_CONNECTED_OBJECT* o : copy) {
    o->destroy(1, 1);
    o->Release();
  }
  return 0;
}

void OB_SESSION_CONNECTION::reserved() {}
OB_LOCAL_SESSION* OB_SESSION_CONNECTION::otherSession() { return other_; }

std::size_t OB_SESSION_CONNECTION::objectCount() {
  Lock l(lock_);
  return kvvm::ob::count(objects_);
}

// ---- OB_LOCAL_SESSION --------------------------------------------------------------

void* OB_LOCAL_SESSION::operator new(std::size_t size) noexcept {
  return KvHeap_malloc(static_cast<std::uint32_t>(size));
}
void OB_LOCAL_SESSION::operator delete(void* block) { KvHeap_free(block); }

OB_LOCAL_SESSION::OB_LOCAL_SESSION(ob_this* context) : context_(context) {
  if (context_) context_->sessionObject = this;
  callObject_ = local_session_calls().make_call_object(this);
  if (callObject_) callObject_->AddRef();
}

OB_LOCAL_SESSION::~OB_LOCAL_SESSION() = default;

void OB_LOCAL_SESSION::adoptRuntime(ob_this* context, kvstg_context* storage) {
  Lock l(lock_);
  context_ = context;
  storage_ = storage;
  ownsContext_ = 1;
  if (context_) context_->sessionObject = this;
}

kvp::HRESULT OB_LOCAL_SESSION::QueryInterface(kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  if (iid == IID_OB_SESSION) {
    AddRef();
    *out = this;
    return 0;
  }
  if (iid == IID_OB_INPROC_CALL && callObject_) {
    callObject_->AddRef();
    *out = callObject_;
    return 0;
  }
  return OB_E_NOINTERFACE;
}

std::uint32_t OB_LOCAL_SESSION::AddRef() { return static_cast<std::uint32_t>(refs_.fetch_add(1) + 1); }

std::uint32_t OB_LOCAL_SESSION::Release() {
  // The count reaches 0 under the lock, so that the end it starts and a
  // context ending on another thread decide under it who destroys.
  lock_.enter();
  const std::int32_t left = refs_.fetch_sub(1) - 1;
  if (left != 0) {
    lock_.leave();
    return static_cast<std::uint32_t>(left < 0 ? 0 : left);
  }
  end_locked();  // this object may be gone now
  return 0;
}

void OB_LOCAL_SESSION::destroy(std::uint32_t flags) {
  if (ownsContext_ && storage_) {
    kvstg_end(storage_);
    storage_ = nullptr;
  }
  if (callObject_) {
    callObject_->Release();
    callObject_ = nullptr;
  }
  kvvm::ob::leave_process_mgr(this);
  {
    Lock l(lock_);
    if (context_ && context_->sessionObject == this) context_->sessionObject = nullptr;
    kvvm::ob::free_nodes(clients_);
    kvvm::ob::free_nodes(connections_);
    kvvm::ob::free_nodes(connected_);
  }
  this->~OB_LOCAL_SESSION();
  if (flags & 1) operator delete(this);
}

OB_LOCAL_SESSION* OB_LOCAL_SESSION::self() { return this; }

std::int32_t OB_LOCAL_SESSION::busy() {
  ob_this* c = context();
  if (!c) return 0;
  return c->requestQueue && c->requestQueue->busy() ? 1 : 0;
}

kvp::HRESULT OB_LOCAL_SESSION::end() {
  lock_.enter();
  end_locked();
  return 0;
}

void OB_LOCAL_SESSION::end_locked() {
  if (state_ != OB_SESSION_ACTIVE) {
    // Ending again does nothing; once the context has ended, the end that
    // finds no reference left destroys the object.
    const bool gone = contextEnded_ && refs_.load() <= 0;
    lock_.leave();
    if (gone) destroy(1);
    return;
  }
  state_ = OB_SESSION_ENDING;
  ob_this* c = context_;
  if (ownsContext_ && c && activated_) {
    lock_.leave();
    // The session thread destroys the runtime, and with it this object,
    // once it leaves its loop: nothing here may touch this object after.
    ob_deactivate_session(c, 1);
    return;
  }
  if (ownsContext_ && c) {
    lock_.leave();
    local_session_calls().free_native_sessions(c);
    kvvm::ob::seams().fn_runtime_destroy(c);  // the context's end destroys this object
    return;
  }
  if (c && c->sessionObject == this) c->sessionObject = nullptr;
  context_ = nullptr;
  contextEnded_ = true;
  const bool gone = refs_.load() <= 0;
  lock_.leave();
  if (gone) destroy(1);
}

kvp::HRESULT OB_LOCAL_SESSION::createObject(const char16_t* className, OB_OBJECT** out) {
  if (out) *out = nullptr;
  ob_this* c = context();
  if (!c || !className) return OB_E_FAIL;
  OT_DATA_NODE made{};
  const std::int32_t hr = ob_create_object_using(c, &made, nullptr, className);
  if (hr == 0 && out) *out = reinterpret_cast<OB_OBJECT*>(made.value);
  return hr;
}

kvp::HRESULT OB_LOCAL_SESSION::addRequest(OB_REQUEST* request) {
  // Replies come on the connections' threads: the context's end waits until
  // the request is linked (see request_queues_lock).
  std::shared_lock hold(kvvm::ob::request_queues_lock());
  ob_this* c = context();
  if (!c) return OB_E_FAIL;
  bool runNow = false;
  const kvp::HRESULT linked = kvvm::ob::link_request(c, request, &runNow);
  hold.unlock();
  return runNow ? request->execute(c) : linked;
}

kvp::HRESULT OB_LOCAL_SESSION::nothing() { return 0; }
kvp::HRESULT OB_LOCAL_SESSION::nothing1(void*) { return 0; }
kvp::HRESULT OB_LOCAL_SESSION::nothing2(void*) { return 0; }

kvp::HRESULT OB_LOCAL_SESSION::destroyConnectionObjects() {
  std::vector<OB_SESSION_CONNECTION*> copy;
  {
    Lock l(lock_);
    for (OB_SESSION_NODE* n = connections_.head; n; n = n->next) {
      auto* k = static_cast<OB_SESSION_CONNECTION*>(n->value);
      k->AddRef();
      copy.push_back(k);
    }
  }
  for (OB_SESSION_CONNECTION* k : copy) {
    k->destroyObjects();
    k->Release();
  }
  return 0;
}

ob_this* OB_LOCAL_SESSION::context() {
  Lock l(lock_);
  return context_;
}

kvp::HRESULT OB_LOCAL_SESSION::activate() {
  ob_this* c = nullptr;
  {
    Lock l(lock_);
    activated_ = 1;
    c = context_;
  }
  if (c) ob_activate_session(c);
  return 0;
}

void OB_LOCAL_SESSION::contextEnds() {
  lock_.enter();
  if (!ownsContext_ && context_ && context_->sessionObject == this) context_->sessionObject = nullptr;
  context_ = nullptr;
  contextEnded_ = true;
  // The connections go with the context: each holds this object, so they
  // are let go here, after which the last Release destroys it.
  std::vector<OB_SESSION_CONNECTION*> connections;
  for (OB_SESSION_NODE* n = connections_.head; n; n = n->next) {
    connections.push_back(static_cast<OB_SESSION_CONNECTION*>(n->value));
  }
  kvvm::ob::free_nodes(connections_);
  if (refs_.load() > 0) {
    state_ = OB_SESSION_RELEASE_ASKED;  // the session's loop ends at its next step
    lock_.leave();
    for (OB_SESSION_CONNECTION* k : connections) k->Release();  // the last may destroy this object
    return;
  }
  lock_.leave();
  destroy(1);
}

kvp::HRESULT OB_LOCAL_SESSION::findClient(std::uint32_t key, OB_SESSION_CLIENT** out) {
  if (out) *out = nullptr;
  Lock l(lock_);
  for (OB_SESSION_NODE* n = clients_.head; n; n = n->next) {
    auto* k = static_cast<OB_SESSION_CLIENT*>(n->value);
    if (k->key() != key || !k->addRefIfAlive()) continue;
    if (out) {
      *out = k;
    } else {
      k->Release();
    }
    return 0;
  }
  return OB_E_NO_CLIENT;
}

kvp::HRESULT OB_LOCAL_SESSION::clientOf(OB_OBJECT* instance, OB_SESSION_CLIENT** out) {
  if (out) *out = nullptr;
  Lock l(lock_);
  OB_SESSION_CLIENT* k = ob_session_find_client(this, instance);
  if (!k || !k->addRefIfAlive()) {
    k = new OB_SESSION_CLIENT(this, instance);
    if (!k) return kvp::E_OUTOFMEMORY;
    ob_session_add_client(this, k);
    k->AddRef();
  }
  if (out) {
    *out = k;
  } else {
    k->Release();
  }
  return 0;
}

kvp::HRESULT OB_LOCAL_SESSION::removeClient(OB_SESSION_CLIENT* client) {
  Lock l(lock_);
  kvvm::ob::remove(clients_, client);
  return 0;
}

kvp::HRESULT OB_LOCAL_SESSION::expectReply(std::uint32_t sequenceNumber) {
  ob_this* c = context();
  return c ? ob_queue_send_request(c, sequenceNumber) : OB_E_FAIL;
}

kvp::HRESULT OB_LOCAL_SESSION::waitForReply(OB_REQUEST** reply) {
  if (reply) *reply = nullptr;
  ob_this* c = context();
  return c ? ob_wait_for_reply(c, reply) : OB_E_FAIL;
}

kvp::HRESULT OB_LOCAL_SESSION::cancelWaits() {
  ob_this* c = context();
  return c ? ob_queue_cancel_waits(c) : 0;
}

kvp::HRESULT OB_LOCAL_SESSION::connectionTo(kvp::IUnknown* target, OB_SESSION_CONNECTION** out) {
  if (out) *out = nullptr;
  if (!target) return 0;
  OB_SESSION_CONNECTION* made = nullptr;
  OB_LOCAL_SESSION* session = nullptr;
  {
    Lock l(lock_);
    for (OB_SESSION_NODE* n = connections_.head; n; n = n->next) {
      auto* k = static_cast<OB_SESSION_CONNECTION*>(n->value);
      if (static_cast<kvp::IUnknown*>(k->otherSession()) != target) continue;
      k->AddRef();
      if (out) {
        *out = k;
      } else {
        k->Release();
      }
      return 0;
    }
    void* other = nullptr;
    if (target->QueryInterface(IID_OB_SESSION, &other) < 0 || !other) return 0;
    session = static_cast<OB_LOCAL_SESSION*>(other);
    made = new OB_SESSION_CONNECTION(this, session);
    if (made) {
      made->AddRef();  // the list's
      kvvm::ob::append(connections_, made);
      made->AddRef();  // held until the other session is told
      if (out) {
        made->AddRef();
        *out = made;
      }
    }
  }
  // The other session is let go and told without this session's lock: its
  // release takes its own lock, and telling queues a request there, which
  // takes the queues' lock before the receiving session's.
  session->Release();
  if (made) {
    made->connect();
    made->Release();
  }
  return 0;
}

kvp::HRESULT OB_LOCAL_SESSION::removeConnection(OB_SESSION_CONNECTION* connection) {
  bool removed = false;
  {
    Lock l(lock_);
    removed = kvvm::ob::remove(connections_, connection);
  }
  if (removed) connection->Release();  // the list's
  return 0;
}

kvp::HRESULT OB_LOCAL_SESSION::addConnectedSession(OB_LOCAL_SESSION* session) {
  Lock l(lock_);
  kvvm::ob::append(connected_, session);
  return 0;
}

kvp::HRESULT OB_LOCAL_SESSION::removeConnectedSession(OB_LOCAL_SESSION* session) {
  Lock l(lock_);
  kvvm::ob::remove(connected_, session);
  return 0;
}

std::int32_t OB_LOCAL_SESSION::state() {
  Lock l(lock_);
  return state_;
}

kvp::HRESULT OB_LOCAL_SESSION::runtimeClassOf(const char16_t* name, OB_RUNTIME_CLASS** out) {
  if (out) *out = nullptr;
  ob_this* c = context();
  if (!c || !name) return 0;
  std::uint16_t group = OB_NO_GROUP, word = OB_NO_CLASS;
  local_session_calls().global_reference(c, name, &group, &word);
  if (word == OB_NO_CLASS) return 0;
  c->groupSearchResult = 0;
  auto* data = static_cast<OB_GROUP_DATA*>(kvvm::ob::seams().group_data_of_id(c, group));
  if (out && data) *out = ob_get_runtime_class(c, data, word);
  return 0;
}

std::size_t OB_LOCAL_SESSION::clientCount() {
  Lock l(lock_);
  return kvvm::ob::count(clients_);
}
std::size_t OB_LOCAL_SESSION::connectionCount() {
  Lock l(lock_);
  return kvvm::ob::count(connections_);
}
std::size_t OB_LOCAL_SESSION::connectedSessionCount() {
  Lock l(lock_);
  return kvvm::ob::count(connected_);
}

extern "C" {

OB_LOCAL_SESSION* ob_get_local_classes(ob_this* c) {
  if (!c) return nullptr;
  ob_enter_critical_section(c);
  auto* s = static_cast<OB_LOCAL_SESSION*>(c->sessionObject);
  if (!s) s = new OB_LOCAL_SESSION(c);
  ob_leave_critical_section(c);
  return s;
}

kvp::HRESULT ob_local_classes_create_runtime(OB_LOCAL_SESSION* session, void* instance, const char16_t* name,
                                             std::uint32_t count, const char16_t* const* libraries,
                                             std::int32_t kind, OB_LOCAL_SESSION* follow) {
  return local_session_calls().create_runtime(session, instance, name, count, libraries, kind, follow);
}

OB_SESSION_CLIENT* ob_session_find_client(OB_LOCAL_SESSION* session, OB_OBJECT* instance) {
  if (!session) return nullptr;
  for (OB_SESSION_NODE* n = session->clientList()->head; n; n = n->next) {
    auto* k = static_cast<OB_SESSION_CLIENT*>(n->value);
    if (k->instance() == instance) return k;
  }
  return nullptr;
}

void ob_session_add_client(OB_LOCAL_SESSION* session, OB_SESSION_CLIENT* client) {
  if (session && client) kvvm::ob::append(*session->clientList(), client);
}

}  // extern "C"
