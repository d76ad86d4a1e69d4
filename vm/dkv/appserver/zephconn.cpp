/*
 * Connects script sessions to an application server through the ORB client library, so that its
 * components can be created, looked up and called as remote objects. A ZephConnection takes its
 * settings from the connection object's properties, opens a server session and keeps it in a
 * ZephSessionProxy; component names are then looked up there, narrowed to a factory or home
 * interface and wrapped by makeRemote. Calls come back through runRequest, which runs the ZephCall
 * of the request and queues a reply for the waiting session. Code inside the server takes
 * connectInServer instead, with the user and password of the dispatcher. Proxy and connection hold
 * references to each other while connected, so disconnectServer or close has to break that ring.
 */
#include "vm/dkv/appserver/zephconn.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "base/heap/kvheap.h"
#include "platform/dl/dl.h"
#include "platform/kernel/kernel.h"
#include "vm/dkv/appserver/zephmarsh.h"
#include "vm/dkv/remote/dkvconn.h"
#include "vm/dkv/smiinternal.h"
#include "vm/interp/rtengine.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obrequest.h"

namespace kvvm::dkv {

namespace {

constexpr const char* kManagerId = "IDL:SessionManager/Manager:1.0";
constexpr const char* kFactoryId = "IDL:SessionManager/Factory:1.0";
constexpr const char* kRepositoryId = "IDL:Zephran/Repository:1.0";

ZephClientLib* lib() { return ob_get_orb_client_lib(nullptr, 0); }

std::string utf8(std::u16string_view text) { return kvp::text::to_utf8(text); }
std::u16string view_or_empty(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

// The size test comes first because the substr offset would wrap for a text shorter than the tail.
// "CartHome" with the tail "home" compares "Home" at offset 4, without regard to case.
bool ends_with_nocase(std::u16string_view text, std::u16string_view tail) {
  return text.size() >= tail.size() && smi::detail::same_name(text.substr(text.size() - tail.size()), tail);
}

// ---- The server's interfaces, as the client calls them ----------------------------------

// A stream whose reply was a normal one, or null (the stream released).
ZephStream* call(ZephStream* s) {
  // Takes over the stream passed in: after a failed call it is already released, so the caller
  // must use just the returned pointer. Null goes straight through, which lets creation, call and
  // reading be nested without checks between them.
  if (s == nullptr) return nullptr;
  s->invoke();
  if (s->errorCode() != 0) {
    s->Release();
    return nullptr;
  }
  return s;
}

// The length is the count of UTF-8 bytes without the terminator, not of characters.
void write_text(ZephStream* s, const std::string& text) {
  s->writeString(text.c_str(), static_cast<std::uint32_t>(text.size()));
}

// Reads an object reference result and releases the stream.
ZephObjectRef* object_result(ZephStream* s) {
  if (s == nullptr) return nullptr;
  ZephObjectRef* out = nullptr;
  // A failed read counts as no object, whatever was stored in out before the failure.
  if (s->readObjectRef(&out) != 0) out = nullptr;
  s->Release();
  return out;
}

// Manager.createSession(user, password) -> Session
ZephObjectRef* manager_create_session(ZephObjectRef* manager, const std::string& user, const std::string& password) {
  std::int32_t ex = 0;
  // Arguments go into the stream in the order the operation declares them, before call sends it.
  // The reference returned belongs to the caller.
  ZephStream* s = lib()->new_ZephStream(&ex, manager, 0, "createSession");
  if (s == nullptr) return nullptr;
  write_text(s, user);
  write_text(s, password);
  return object_result(call(s));
}

// Session.lookup(name) -> Object
ZephObjectRef* session_lookup(ZephObjectRef* session, const std::string& name) {
  std::int32_t ex = 0;
  ZephStream* s = lib()->new_ZephStream(&ex, session, 0, "lookup");
  if (s == nullptr) return nullptr;
  write_text(s, name);
  return object_result(call(s));
}

// Factory.create() -> Object
ZephObjectRef* factory_create(ZephObjectRef* factory) {
  std::int32_t ex = 0;
  return object_result(call(lib()->new_ZephStream(&ex, factory, 0, "create")));
}

// Repository.items(kind, name) -> sequence of name and value pairs
bool repository_items(ZephObjectRef* repository, const std::string& kind, const std::string& name,
                      std::vector<std::pair<std::string, std::string>>* out) {
  std::int32_t ex = 0;
  ZephStream* s = lib()->new_ZephStream(&ex, repository, 0, "items");
  if (s == nullptr) return false;
  write_text(s, kind);
  write_text(s, name);
  // From here the stream is either a normal reply, released below, or null and already released by
  // call.
  s = call(s);
  if (s == nullptr) return false;
  std::uint32_t count = 0;
  bool ok = s->readULong(&count) == 0;
  // The loop stops at the first string that cannot be read. Pairs read before that stay in out, so
  // on false the caller must not take the list as complete.
  for (std::uint32_t i = 0; ok && i < count; ++i) {
    char* texts[2] = {};
    std::uint32_t lengths[2] = {};
    ok = s->readString(&texts[0], &lengths[0]) == 0 && s->readString(&texts[1], &lengths[1]) == 0;
    if (ok) out->emplace_back(std::string(texts[0], lengths[0]), std::string(texts[1], lengths[1]));
    // Freed on failure as well, since the first string may have been read when the second was not;
    // the pair in out holds copies.
    for (char* t : texts) lib()->ZephMemory__free(t, 1);
  }
  s->Release();
  return ok;
}

// A reference the caller deletes, for the lifetime of a scope.
struct RefHolder {
  ZephObjectRef* ref = nullptr;
  RefHolder() = default;
  explicit RefHolder(ZephObjectRef* r) : ref(r) {}
  ~RefHolder() {
    if (ref != nullptr) lib()->delete_ZephObjectRef(ref);
  }
  RefHolder(const RefHolder&) = delete;
  RefHolder& operator=(const RefHolder&) = delete;
  ZephObjectRef* release() { return std::exchange(ref, nullptr); }
};

// Opens a server session of the manager at the location.
ZephObjectRef* open_server_session(DKV_ConnectionInterface* store, const std::string& location,
                                   const std::string& user, const std::string& password) {
  std::int32_t count = 0;
  const char16_t** options = nullptr;
  store->getOrbArguments(&count, &options);
  // The options are copied so that the store's array can be freed before the ORB is made.
  std::vector<std::string> texts;
  for (std::int32_t i = 0; i < count && options != nullptr; ++i)
    texts.push_back(options[i] != nullptr ? utf8(options[i]) : std::string());
  if (options != nullptr) store->freeArguments(options);
  std::vector<const char*> argv;
  // argv points into the strings of texts, so texts must be complete by now and stay unchanged
  // until new_ZephORB returns.
  for (const std::string& t : texts) argv.push_back(t.c_str());
  std::int32_t ex = 0;
  ZephORB* orb = lib()->new_ZephORB(&ex, static_cast<std::int32_t>(argv.size()), argv.data());
  if (orb == nullptr) return nullptr;
  RefHolder object(lib()->ZephORB_string_to_object(&ex, orb, location.c_str()));
  kvp::orb::orb_release(orb);
  if (object.ref == nullptr) return nullptr;
  // The reference from the location may be of some other interface; without a successful narrow to
  // the manager, createSession is not tried.
  RefHolder manager(lib()->ZephObjectRef_narrow(&ex, object.ref, kManagerId));
  if (manager.ref == nullptr) return nullptr;
  return manager_create_session(manager.ref, user, password);
}

// Both functions are needed: with either missing the result is false, although out may then hold
// the other one.
bool default_dispatcher(ZephDispatcher* out) {
  kvp::HMODULE module = kvp::dl::loaded_module(u"libzdispatch.dll");
  if (module == nullptr) return false;
  out->userName = reinterpret_cast<ZephCredentialFunction>(kvp::dl::get_proc_address(module, "ZephGetUserName"));
  out->password = reinterpret_cast<ZephCredentialFunction>(kvp::dl::get_proc_address(module, "ZephGetPassword"));
  return out->userName != nullptr && out->password != nullptr;
}
// Atomic because the lookup can be exchanged while connectInServer loads it.
std::atomic<ZephDispatcherLookup> g_dispatcher{default_dispatcher};

// Only a return of 1000 counts as success; on any other result out is left as it was.
bool credential(ZephCredentialFunction f, std::string* out) {
  std::vector<char> buffer(256, '\0');
  std::int32_t length = 0;
  if (f(buffer.data(), static_cast<std::int32_t>(buffer.size()), &length) != 1000) return false;
  if (length < 0 || length > 255) length = static_cast<std::int32_t>(std::strlen(buffer.data()));
  buffer[255] = '\0';
  // Ends at the reported length or at the first terminator, whichever comes first: a reported 8
  // for a buffer holding "anna" still gives 4 characters.
  out->assign(buffer.data(), ::strnlen(buffer.data(), static_cast<std::size_t>(length)));
  return true;
}

// A reply of the application server carried into the waiting session.
class ZephReply final : public OB_REQUEST {
 public:
  // Nothing is left to do here: the call has already run in runRequest, and the reply serves to
  // tell the waiting session so.
  kvp::HRESULT execute(ob_this*) override { return 0; }
  std::int32_t isSynchronous() override { return 0; }
  std::int32_t isLocal() override { return 0; }
  std::int32_t isReply() override { return 1; }
};

}  // namespace

// The stream gets a reference of its own, while the holder's is taken over from the caller: there
// is no AddRef for it, yet releaseHolder releases it.
ZephReplyRequest::ZephReplyRequest(ZephStream* stream, OB_LOCAL_SESSION* holder) : stream_(stream), holder_(holder) {
  if (stream_ != nullptr) stream_->AddRef();
}

ZephReplyRequest::~ZephReplyRequest() {
  if (stream_ != nullptr) stream_->Release();
  releaseHolder();
}

void ZephReplyRequest::releaseHolder() {
  // The pointer is cleared before the release, so the destructor does nothing more when the holder
  // was let go earlier.
  if (OB_LOCAL_SESSION* holder = std::exchange(holder_, nullptr)) holder->Release();
}

HRESULT ZephReplyRequest::QueryInterface(kvp::REFIID iid, void** out) {
  *out = nullptr;
  if (iid != IID_ZEPH_REPLY_REQUEST) return kvp::E_NOINTERFACE;
  AddRef();
  *out = this;
  return 0;
}

ZephDispatcherLookup zeph_install_dispatcher_lookup(ZephDispatcherLookup lookup) {
  // Returns the lookup that was in place, so the caller can put it back later; null restores the
  // default one.
  return g_dispatcher.exchange(lookup != nullptr ? lookup : default_dispatcher);
}

// ---- Tracked lists ---------------------------------------------------------------------------

bool ZephTrackedList::append(OB_OBJECT* element) {
  // The list notes elements without owning them: no reference is taken and duplicates are not
  // looked for. An element appended twice has two nodes and needs two removals.
  auto* node = static_cast<Node*>(KvHeap_malloc(sizeof(Node)));
  if (node == nullptr) return false;
  *node = {nullptr, tail_, element};
  if (tail_ != nullptr) tail_->next = node;
  else head_ = node;
  tail_ = node;
  return true;
}

// Mends both neighbours, or head and tail where there is none, then frees the node. Taking B out
// of A, B, C links A and C; taking out a sole node leaves head and tail null. The element itself
// is untouched.
void ZephTrackedList::unlink(Node* node) {
  if (node->previous != nullptr) node->previous->next = node->next;
  else head_ = node->next;
  if (node->next != nullptr) node->next->previous = node->previous;
  else tail_ = node->previous;
  KvHeap_free(node);
}

bool ZephTrackedList::remove(OB_OBJECT* element) {
  for (Node* n = head_; n != nullptr; n = n->next)
    if (n->element == element) {
      // The loop must end here, as unlink has freed the node that n points to.
      unlink(n);
      return true;
    }
  return false;
}

OB_OBJECT* ZephTrackedList::takeFirst() {
  // Null means the list is empty, which is what ends the loop in destroyTracked.
  if (head_ == nullptr) return nullptr;
  OB_OBJECT* element = head_->element;
  unlink(head_);
  return element;
}

bool ZephTrackedList::contains(OB_OBJECT* element) const {
  for (const Node* n = head_; n != nullptr; n = n->next)
    if (n->element == element) return true;
  return false;
}

std::size_t ZephTrackedList::size() const {
  std::size_t count = 0;
  for (const Node* n = head_; n != nullptr; n = n->next) ++count;
  return count;
}

void ZephTrackedList::empty() {
  while (head_ != nullptr) unlink(head_);
}

// ---- Session objects ----------------------------------------------------------------------------

HRESULT ZephSessionObject::destroyTracked() {
  // While this is set, both kinds of session object refuse to hand out their local session through
  // QueryInterface.
  destroying_ = true;
  // A remote object detaches itself as it goes: take it out first.
  while (OB_OBJECT* instance = tracked_.takeFirst()) {
    OB_OBJECT_REMOTE* remote = OB_OBJECT_REMOTE::of(instance);
    // The handle is read before destroy, after which the remote object may be gone, and is dropped
    // only once the object no longer needs it.
    const std::uint32_t handle = remote != nullptr ? remote->remoteHandle() : 0;
    instance->destroy(0, 1);
    if (handle != 0) zeph_drop_ref(handle);
  }
  destroying_ = false;
  return 0;
}

HRESULT ZephSessionObject::detach(OB_OBJECT* remote) {
  // An element that is not in the list is no error. This is also what keeps destroyTracked from
  // dropping a handle twice: it takes the object out first, so a detach during destroy ends here.
  if (!tracked_.remove(remote)) return 0;
  if (OB_OBJECT_REMOTE* r = OB_OBJECT_REMOTE::of(remote)) zeph_drop_ref(r->remoteHandle());
  return 0;
}

HRESULT ZephSessionObject::runRequest(OB_REQUEST* request, OB_LOCAL_SESSION* caller, bool alwaysReply) {
  // Only requests that offer a ZephCall can be run. Others are passed over with success, unless
  // they are synchronous.
  ZephCall* call = nullptr;
  if (request == nullptr || request->QueryInterface(IID_ZEPH_CALL, reinterpret_cast<void**>(&call)) < 0 ||
      call == nullptr) {
    // Nothing would answer a caller that waits.
    return request != nullptr && request->isSynchronous() != 0 ? kvp::E_FAIL : 0;
  }
  const HRESULT ran = call->run(caller, request);
  call->Release();
  // An asynchronous call's reply is queued when it arrives.
  if (ran == ZEPH_S_REPLY_LATER) return 0;
  // Any other result of run, failures included, leads to a reply if the request is synchronous or
  // alwaysReply is set, so that the waiting session goes on.
  if (!alwaysReply && request->isSynchronous() == 0) return 0;
  ob_this* context = caller != nullptr ? caller->context() : nullptr;
  if (context == nullptr) return kvp::E_FAIL;
  auto* reply = new ZephReply;
  if (reply == nullptr) return kvp::E_OUTOFMEMORY;
  reply->AddRef();
  // The reply carries the call id and sequence number of the request, which tie it to the call it
  // answers.
  kvp::GUID id{};
  request->getCallId(&id);
  reply->setCallId(id);
  reply->setSequenceNumber(request->getSequenceNumber());
  const std::int32_t added = ob_add_request(context, reply);
  reply->Release();
  return added;
}

// The proxy keeps its connection alive. Where the connection also stores the proxy, as
// connectToServer does, neither goes until the connection gives the proxy up.
ZephSessionProxy::ZephSessionProxy(ZephConnection* owner) : owner_(owner) { owner_->AddRef(); }

ZephSessionProxy::~ZephSessionProxy() {
  // The connection must forget the proxy before the release, since that release may be the one
  // that deletes the connection.
  owner_->forgetProxy(this);
  owner_->Release();
  // Frees the list's nodes only. Objects still tracked are neither destroyed nor are their handles
  // dropped; that is the work of destroyTracked.
  tracked_.empty();
  if (session_ != nullptr) lib()->delete_ZephObjectRef(session_);
}

HRESULT ZephSessionProxy::QueryInterface(kvp::REFIID iid, void** out) {
  *out = nullptr;
  if (iid == IID_OB_CALL_MESSAGE_FACTORY && owner_ != nullptr) {
    // Each query makes a new marshaling factory bound to the connection, handed over with one
    // reference.
    auto* factory = new (std::nothrow) ZephMarshalingFactory(owner_);
    if (factory == nullptr) return kvp::E_OUTOFMEMORY;
    factory->AddRef();
    *out = static_cast<ObCallMessageFactory*>(factory);
    return 0;
  }
  if (iid == IID_ZEPH_CONNECTION && owner_ != nullptr) {
    owner_->AddRef();
    *out = owner_;
    return 0;
  }
  if (iid == IID_OB_SESSION) {
    if (destroying_ || owner_->session() == nullptr) return kvp::E_NOINTERFACE;
    owner_->session()->AddRef();
    *out = owner_->session();
    return 0;
  }
  if (iid == IID_ZEPH_SESSION_OBJECT) {
    *out = static_cast<ZephSessionObject*>(this);
    return 0;
  }
  return kvp::E_NOINTERFACE;
}

std::uint32_t ZephSessionProxy::AddRef() { return ++refs_; }

std::uint32_t ZephSessionProxy::Release() {
  const std::uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT ZephSessionProxy::createObject(const char16_t* name, OB_OBJECT** out) {
  // With no proxy class given, serverName insists on an application name, so creation fails if the
  // property is missing.
  return owner_->createInstance(name, nullptr, out, 0);
}

HRESULT ZephSessionProxy::executeRequest(OB_REQUEST* request) {
  OB_LOCAL_SESSION* session = owner_->session();
  // Clears the error of an earlier call, so that what is found after a synchronous call belongs to
  // that call.
  if (request != nullptr && request->isSynchronous() != 0) owner_->setError(0);
  return runRequest(request, session, false);
}

ZephComponentSession::ZephComponentSession(OB_LOCAL_SESSION* session, void* value) : session_(session), value_(value) {
  if (session_ != nullptr) session_->AddRef();
  // This session has a private connection with neither a script instance nor a proxy. If one of
  // the allocations fails connection_ is not set, hence the null tests in QueryInterface and in
  // the destructor.
  auto* store = new (std::nothrow) ConnectObject(session_, nullptr);
  if (store == nullptr) return;
  store->AddRef();
  connection_ = new (std::nothrow) ZephConnection(session_, store, nullptr, nullptr);
  if (connection_ != nullptr) connection_->AddRef();
  // The connection holds its own reference to the store by now, so this one can go; if the
  // connection could not be made, the store goes with it.
  store->Release();
}

ZephComponentSession::~ZephComponentSession() {
  if (connection_ != nullptr) connection_->Release();
  if (session_ != nullptr) session_->Release();
  tracked_.empty();
}

HRESULT ZephComponentSession::QueryInterface(kvp::REFIID iid, void** out) {
  *out = nullptr;
  if (iid == IID_OB_CALL_MESSAGE_FACTORY && connection_ != nullptr) {
    auto* factory = new (std::nothrow) ZephMarshalingFactory(connection_);
    if (factory == nullptr) return kvp::E_OUTOFMEMORY;
    factory->AddRef();
    *out = static_cast<ObCallMessageFactory*>(factory);
    return 0;
  }
  if (iid == IID_ZEPH_CONNECTION && connection_ != nullptr) {
    connection_->AddRef();
    *out = connection_;
    return 0;
  }
  if (iid == IID_OB_SESSION) {
    if (destroying_ || session_ == nullptr) return kvp::E_NOINTERFACE;
    session_->AddRef();
    *out = session_;
    return 0;
  }
  if (iid == IID_ZEPH_SESSION_OBJECT) {
    AddRef();
    *out = static_cast<ZephSessionObject*>(this);
    return 0;
  }
  return kvp::E_NOINTERFACE;
}

std::uint32_t ZephComponentSession::AddRef() { return ++refs_; }

std::uint32_t ZephComponentSession::Release() {
  const std::uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT ZephComponentSession::createObject(const char16_t*, OB_OBJECT** out) {
  *out = nullptr;
  return kvp::E_NOTIMPL;
}

HRESULT ZephComponentSession::executeRequest(OB_REQUEST* request) {
  // Replies to asynchronous requests too, unlike the proxy; only a call that reports its reply for
  // later gets none here.
  return runRequest(request, session_, true);
}

// ---- The connection ------------------------------------------------------------------------------

ZephConnection::ZephConnection(OB_LOCAL_SESSION* session, ConnectObject* store, OB_OBJECT* instance, void* further)
    : session_(session), store_(store), further_(further) {
  if (session_ != nullptr) session_->AddRef();
  // The store must not be null: it is used without a test here and in the destructor.
  store_->AddRef();
  if (instance != nullptr && session_ != nullptr && session_->context() != nullptr) {
    instance_ = instance;
    // Registers the address of instance_ itself, so the connection must not move and must clear
    // the entry before it goes.
    ob_insert_inst_ref_dbg(session_->context(), instance, &instance_, "zephconn", 1);
  }
}

ZephConnection::~ZephConnection() {
  if (instance_ != nullptr && session_ != nullptr && session_->context() != nullptr)
    ob_clear_instance_ref(session_->context(), &instance_);
  if (proxy_ != nullptr) {
    ZephSessionProxy* proxy = std::exchange(proxy_, nullptr);
    proxy->Release();
  }
  store_->Release();
  if (session_ != nullptr) session_->Release();
}

HRESULT ZephConnection::QueryInterface(kvp::REFIID, void** out) {
  *out = nullptr;
  return kvp::E_NOINTERFACE;
}

std::uint32_t ZephConnection::AddRef() { return ++refs_; }

std::uint32_t ZephConnection::Release() {
  const std::uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT ZephConnection::fail(HRESULT code, std::initializer_list<smi::ErrorArg> args) {
  // Records the error and hands the code back, so callers can return it in one step. For a missing
  // or failed connection the number passed tells the place: 1 connecting, 2 disconnecting, 3
  // createInstance, 4 lookup.
  setErrorV(code, args.begin(), args.size());
  return code;
}

HRESULT ZephConnection::isConnected(std::int32_t* out) {
  *out = connected_ ? 1 : 0;
  return 0;
}

HRESULT ZephConnection::openSession(ZephSessionProxy* proxy, const std::string& location, const std::string& user,
                                    const std::string& password) {
  // The new session is opened before the proxy's old one is deleted, so a failure leaves the proxy
  // as it was.
  ZephObjectRef* session = open_server_session(this, location, user, password);
  if (session == nullptr) return ZEPH_E_NOTCONNECTED;
  ZephObjectRef** place = proxy->serverSession();
  if (*place != nullptr) lib()->delete_ZephObjectRef(*place);
  *place = session;
  return 0;
}

HRESULT ZephConnection::connectToServer() {
  // Connecting again is a success that keeps the present session; changed properties take effect
  // only after a disconnect.
  if (connected_) {
    setError(0);
    return 0;
  }
  const char16_t* driver = nullptr;
  getProperty(u"__DriverName", &driver);
  if (driver == nullptr ||
      !(smi::detail::same_name(driver, u"Zephran") || smi::detail::same_name(driver, u"VizUvazad")))
    return fail(ZEPH_E_PROPERTY, {u"DriverName"});
  const char16_t* user = nullptr;
  const char16_t* password = nullptr;
  getProperty(u"__UserId", &user);
  if (user == nullptr) return fail(ZEPH_E_PROPERTY, {u"UserId"});
  getProperty(u"__Password", &password);
  const char16_t* where = nullptr;
  getProperty(u"__Location", &where);
  if (where == nullptr) return fail(ZEPH_E_PROPERTY, {u"Location"});
  const std::u16string_view location = where;
  std::string text = utf8(location);
  if (!(location.starts_with(u"IOR:") || location.find(u"//") != std::u16string_view::npos))
    text = "iiop://" + text;
  // Cut to leave room for the terminator, as the copy below writes size + 1 bytes into the fixed
  // array. The text is kept because isKvComponent opens a session of its own with it.
  if (text.size() > sizeof(location_) - 1) text.resize(sizeof(location_) - 1);
  std::memcpy(location_, text.c_str(), text.size() + 1);

  auto* proxy = new (std::nothrow) ZephSessionProxy(this);
  HRESULT hr = proxy != nullptr ? 0 : kvp::E_FAIL;
  if (proxy != nullptr) {
    proxy->AddRef();
    // The password is optional and an absent one is sent as an empty text, while a missing user or
    // location has already ended the attempt.
    hr = openSession(proxy, location_, utf8(user), password != nullptr ? utf8(password) : std::string());
    if (hr >= 0) {
      proxy_ = proxy;
      connected_ = true;
    } else {
      proxy->Release();
    }
  }
  // Reached when the proxy could not be allocated. The recorded code differs from the returned
  // one, as fail's result is not passed on.
  if (hr == kvp::E_FAIL) {
    fail(ZEPH_E_ABNORMAL);
    return kvp::E_FAIL;
  }
  if (hr < 0) return fail(hr, {1u});
  setError(0);
  return 0;
}

HRESULT ZephConnection::disconnectServer() {
  if (!connected_) return fail(ZEPH_E_NOTCONNECTED, {2u});
  setError(0);
  // The member is cleared first, so the proxy's destructor does not find itself still stored here.
  // The proxy gives up its reference to this connection, so the caller must hold one of its own
  // for the lines that follow.
  if (ZephSessionProxy* proxy = std::exchange(proxy_, nullptr)) proxy->Release();
  connected_ = false;
  return 0;
}

HRESULT ZephConnection::close() {
  if (connected_) disconnectServer();
  return 0;
}

// Builds the name used for the server's lookup. With the application "shop", "cart" becomes
// "shop/cart". If required is false, a name that already has a slash stays as it is, and a missing
// application gives the bare name; if it is true, the application is prefixed in any case and its
// absence is the one failure.
bool ZephConnection::serverName(const char16_t* name, bool required, std::u16string* out) {
  const std::u16string n = view_or_empty(name);
  const char16_t* application = nullptr;
  getProperty(u"__ApplicationName", &application);
  if (!required && n.find(u'/') != std::u16string::npos) {
    *out = n;
    return true;
  }
  if (application == nullptr) {
    if (required) return false;
    *out = n;
    return true;
  }
  *out = std::u16string(application) + u"/" + n;
  return true;
}

HRESULT ZephConnection::makeRemote(ZephSessionProxy* channel, ZephObjectRef* reference, const char16_t* className,
                                   const char16_t* asClass, OB_OBJECT** out) {
  // Takes over the reference whatever the outcome. On success it lives on behind the handle, which
  // the session object drops when the remote object is detached or destroyed.
  const std::uint32_t handle = zeph_ref_handle(reference);
  const HRESULT hr = channel != nullptr && handle != 0
                         ? OB_OBJECT_REMOTE::create(session_, channel, handle, className, asClass, 1, out)
                         : kvp::E_FAIL;
  if (hr < 0) {
    // With a handle the reference is given up through the handle; without one it is still a plain
    // reference and is deleted directly.
    if (handle != 0) zeph_drop_ref(handle);
    else if (reference != nullptr) lib()->delete_ZephObjectRef(reference);
  }
  return hr;
}

HRESULT ZephConnection::createInstance(const char16_t* name, const char16_t* proxyClass, OB_OBJECT** out,
                                       std::int32_t) {
  *out = nullptr;
  if (!connected_ || proxy_ == nullptr) return fail(ZEPH_E_NOTCONNECTED, {3u});
  std::u16string server;
  if (!serverName(name, proxyClass == nullptr, &server)) return fail(ZEPH_E_PROPERTY, {u"ApplicationName"});
  std::int32_t ex = 0;
  // Three steps on the server: look the name up, narrow the result to a factory, let the factory
  // create. The holders delete the two references in between, while the instance goes to
  // makeRemote. A failure at any step is reported as the same missing object.
  RefHolder object(session_lookup(*proxy_->serverSession(), utf8(server)));
  RefHolder factory(object.ref != nullptr ? lib()->ZephObjectRef_narrow(&ex, object.ref, kFactoryId) : nullptr);
  ZephObjectRef* instance = factory.ref != nullptr ? factory_create(factory.ref) : nullptr;
  if (instance == nullptr) return fail(ZEPH_E_NOOBJECT, {server.c_str()});
  const HRESULT hr = makeRemote(proxy_, instance, server.c_str(), proxyClass, out);
  if (hr < 0) return fail(ZEPH_E_NOOBJECT, {server.c_str()});
  setError(0);
  return 0;
}

HRESULT ZephConnection::lookup(const char16_t* component, const char16_t* className, OB_OBJECT** out, std::int32_t) {
  *out = nullptr;
  if (!connected_ || proxy_ == nullptr) return fail(ZEPH_E_NOTCONNECTED, {4u});
  std::u16string server;
  if (component == nullptr) {
    std::u16string cls = view_or_empty(className);
    // Without a component the class name gives the lookup name: "CartHome" in the application
    // "shop" is looked up as "shop/Cart".
    if (ends_with_nocase(cls, u"home")) cls.resize(cls.size() - 4);
    const char16_t* application = nullptr;
    getProperty(u"__ApplicationName", &application);
    if (application == nullptr) return fail(ZEPH_E_PROPERTY, {u"ApplicationName"});
    server = std::u16string(application) + u"/" + cls;
  } else {
    // The result needs no test, as serverName cannot fail when the application is not required.
    serverName(component, false, &server);
  }
  RefHolder object(session_lookup(*proxy_->serverSession(), utf8(server)));
  if (object.ref == nullptr) {
    fail(ZEPH_E_NOOBJECT, {server.c_str()});
    return kvp::E_FAIL;
  }
  // An interface set in this property replaces the guessing of the home's name in
  // zeph_narrow_home.
  const char16_t* home = nullptr;
  getProperty(u"EJBHome", &home);
  ZephObjectRef* narrowed = zeph_narrow_home(object.ref, server.c_str(), server.c_str(), home);
  if (narrowed == nullptr) return fail(ZEPH_E_NOCLASS, {view_or_empty(className).c_str()});
  if (makeRemote(proxy_, narrowed, className, className, out) < 0)
    return fail(ZEPH_E_NOCLASS, {view_or_empty(className).c_str()});
  setError(0);
  return 0;
}

HRESULT ZephConnection::connectInServer(OB_LOCAL_SESSION* session, const char16_t* name, ZephSessionProxy** out,
                                        ZephObjectRef** object) {
  *out = nullptr;
  if (object != nullptr) *object = nullptr;
  ZephDispatcher dispatcher;
  // Without both credential functions there is no dispatcher to ask, and nothing has been
  // allocated yet.
  if (!g_dispatcher.load()(&dispatcher)) return kvp::E_FAIL;
  auto* store = new (std::nothrow) ConnectObject(session, nullptr);
  if (store == nullptr) return kvp::E_FAIL;
  store->AddRef();
  // The further object marks a connection made inside the server.
  auto* connection = new (std::nothrow) ZephConnection(session, store, nullptr, store);
  store->Release();
  if (connection == nullptr) return kvp::E_FAIL;
  connection->AddRef();
  HRESULT hr = kvp::E_FAIL;
  auto* proxy = new (std::nothrow) ZephSessionProxy(connection);
  if (proxy != nullptr) {
    proxy->AddRef();
    std::string user, password;
    if (credential(dispatcher.userName, &user) && credential(dispatcher.password, &password) &&
        connection->openSession(proxy, "iiop://0:0", user, password) >= 0) {
      std::u16string server;
      connection->serverName(name, false, &server);
      ZephObjectRef* found = session_lookup(*proxy->serverSession(), utf8(server));
      if (found != nullptr) {
        // The proxy keeps the connection, not the other way round: both go
        // when the caller is done with the proxy.
        if (object != nullptr) *object = found;
        else lib()->delete_ZephObjectRef(found);
        *out = proxy;
        hr = 0;
      }
    }
    // On failure the proxy goes first, and the release below then drops the last reference to the
    // connection. On success the proxy's reference keeps the connection alive past this function.
    if (hr < 0) proxy->Release();
  }
  connection->Release();
  return hr;
}

bool ZephConnection::isKvComponent(const char16_t* name) {
  // The tests run from cheap to costly: the mark of a connection inside the server, then
  // properties, and last a question to the server's repository. Once a user is set, whatever keeps
  // the repository from answering leaves the result at true.
  if (further_ != nullptr) return true;
  const char16_t* home = nullptr;
  getProperty(u"EJBHome", &home);
  if (home != nullptr) return false;
  std::u16string server = view_or_empty(name);
  if (server.find(u'/') == std::u16string::npos) {
    const char16_t* application = nullptr;
    getProperty(u"__ApplicationName", &application);
    if (application == nullptr || application[0] == 0) return false;
    server = std::u16string(application) + u"/" + server;
  }
  const char16_t* user = nullptr;
  getProperty(u"__UserId", &user);
  if (user == nullptr) return true;
  const char16_t* password = nullptr;
  getProperty(u"__Password", &password);
  // Uses a session apart from the proxy's, closed off by its holder on return, with the location
  // that connectToServer stored.
  RefHolder session(open_server_session(this, location_, utf8(user), password != nullptr ? utf8(password) : ""));
  if (session.ref == nullptr) return true;
  RefHolder object(session_lookup(session.ref, "Zephran/Repository"));
  std::int32_t ex = 0;
  RefHolder repository(object.ref != nullptr ? lib()->ZephObjectRef_narrow(&ex, object.ref, kRepositoryId) : nullptr);
  std::vector<std::pair<std::string, std::string>> items;
  if (repository.ref == nullptr || !repository_items(repository.ref, "component", utf8(server), &items)) return true;
  // The first entry with this key decides, and only the exact value "kv" gives true; without such
  // an entry the component counts as one.
  for (const auto& [key, value] : items)
    if (key == "com.halcyra.zephran.component.type") return value == "kv";
  return true;
}

HRESULT ZephConnection::handleException(std::uint16_t number, const char16_t* text, std::int32_t* retry,
                                        OT_DATA_NODE* result, OB_OBJECT* exception) {
  if (retry != nullptr) *retry = 0;
  ob_this* c = session_ != nullptr ? session_->context() : nullptr;
  // The script's connection object decides in its error event.
  std::int32_t action = DKV_ACTION_FAIL;
  OT_DATA_NODE returned{0, OT_STYLE_NULL, OT_ANY};
  // Without a script instance there is no event to run, and the exception counts as not handled.
  const bool ran = instance_ != nullptr &&
                   dkv_run_error_event(c, static_cast<OB_OBJECT*>(instance_), number, text, &action, &returned);
  const HRESULT hr = ran ? dkv_apply_error_action(c, action, &returned, result, retry) : kvp::E_FAIL;
  if (hr < 0) {
    // The failure stands: the exception is raised in the script.
    if (instance_ == nullptr && further_ == nullptr && result != nullptr && c != nullptr) {
      // The result's old content must be freed before its value is overwritten, or it could no
      // longer be reached. The node is then a null one.
      ot_free_out_node(c, result);
      result->value = 0;
      result->style |= OT_STYLE_NULL;
    }
    // Left in the run context, so that the failure returned here shows up in the script as this
    // exception.
    if (exception != nullptr && c != nullptr) kvvm::rt::run_context(c).pendingException = exception;
  }
  return hr;
}

// ---- Narrowing to a home interface ---------------------------------------------------------------

ZephObjectRef* zeph_narrow_home(ZephObjectRef* object, const char16_t* lookupName, const char16_t* componentName,
                                const char16_t* interfaceName) {
  // Tries interface ids until the object accepts one; the caller owns the reference returned and
  // keeps its own to the object. Order: the factory names, an interface given explicitly, and then
  // guesses from the component's name.
  if (object == nullptr) return nullptr;
  std::int32_t ex = 0;
  const auto narrow = [&](const std::u16string& id) -> ZephObjectRef* {
    ex = 0;
    ZephObjectRef* r = lib()->ZephObjectRef_narrow(&ex, object, utf8(id).c_str());
    // A reference that came together with an exception is not used, and the next guess gets its
    // turn.
    if (ex != 0 && r != nullptr) {
      lib()->delete_ZephObjectRef(r);
      r = nullptr;
    }
    return r;
  };
  const std::u16string lookup = view_or_empty(lookupName);
  if (smi::detail::same_name(lookup, u"factory") || smi::detail::same_name(lookup, u"sessionmanager_factory")) {
    ex = 0;
    return lib()->ZephObjectRef_narrow(&ex, object, kFactoryId);
  }
  if (interfaceName != nullptr) {
    std::u16string id = interfaceName;
    for (char16_t& c : id)
      if (c == u'.') c = u'/';
    // An explicit interface is the only one tried: "com.shop.CartHome" becomes
    // "IDL:com/shop/CartHome:1.0", with no guesses after a failure.
    return narrow(u"IDL:" + id + u":1.0");
  }
  std::u16string component = view_or_empty(componentName);
  // Only the package and the component's own name count.
  if (std::count(component.begin(), component.end(), u'/') > 1) {
    const auto last = component.rfind(u'/');
    const auto before = component.rfind(u'/', last - 1);
    // "a/b/c/Cart" is reduced to "c/Cart": the last slash is at 5, the one before it at 3, and the
    // text is kept from 4 on.
    component = component.substr(before + 1);
  }
  std::u16string guess = u"IDL:" + component + u"Home:1.0";
  if (ZephObjectRef* r = narrow(guess)) return r;
  if (ends_with_nocase(component, u"bean") && guess.size() >= 12) {
    // The 12 characters cut off are "beanHome:1.0" in whatever case the component has:
    // "IDL:shop/CartBeanHome:1.0" becomes "IDL:shop/CartHome:1.0".
    guess = guess.substr(0, guess.size() - 12) + u"Home:1.0";
    if (ZephObjectRef* r = narrow(guess)) return r;
  }
  const auto slash = component.find(u'/');
  // The package keeps its slash, "shop/" for "shop/Cart", and is empty for a name without one, so
  // it can be put before the name as it is.
  const std::u16string package = slash == std::u16string::npos ? std::u16string() : component.substr(0, slash + 1);
  std::u16string name = lookup;
  if (name.size() >= 4) name[name.size() - 4] = u'H';
  return narrow(u"IDL:" + package + name + u":1.0");
}

// ---- Entry points -----------------------------------------------------------------------------------

DKV_ConnectionInterface* zeph_make_connection(OB_LOCAL_SESSION* session, ConnectObject* connect,
                                              OB_OBJECT* instance) {
  // The constructor uses the store without a test, so a null one has to be turned away here. No
  // reference is added for the caller.
  if (session == nullptr || session->context() == nullptr || connect == nullptr) return nullptr;
  return new (std::nothrow) ZephConnection(session, connect, instance, nullptr);
}

HRESULT zeph_txn_create_instance(OB_LOCAL_SESSION* session, const char16_t* name, const char16_t* className,
                                 OB_OBJECT** out) {
  *out = nullptr;
  ZephSessionProxy* proxy = nullptr;
  ZephObjectRef* found = nullptr;
  HRESULT hr = ZephConnection::connectInServer(session, name, &proxy, &found);
  if (hr < 0) return hr;
  // The object found belongs to this function once connectInServer succeeds; on failure there is
  // neither an object nor a proxy to release.
  RefHolder object(found);
  std::int32_t ex = 0;
  RefHolder factory(lib()->ZephObjectRef_narrow(&ex, object.ref, kFactoryId));
  ZephObjectRef* instance = factory.ref != nullptr ? factory_create(factory.ref) : nullptr;
  hr = instance != nullptr ? proxy->connection()->makeRemote(proxy, instance, name, className, out) : kvp::E_FAIL;
  // Dropped on success and failure alike. The connection behind the proxy goes too, unless
  // something else still holds the proxy.
  proxy->Release();
  return hr;
}

HRESULT zeph_txn_lookup(OB_LOCAL_SESSION* session, const char16_t* className, const char16_t* name,
                        const char16_t* interfaceName, OB_OBJECT** out) {
  *out = nullptr;
  ZephSessionProxy* proxy = nullptr;
  ZephObjectRef* found = nullptr;
  HRESULT hr = ZephConnection::connectInServer(session, name, &proxy, &found);
  if (hr < 0) return hr;
  RefHolder object(found);
  ZephObjectRef* home = zeph_narrow_home(object.ref, name, name, interfaceName);
  std::int32_t ex = 0;
  // makeRemote takes over the reference it is given, so it gets a duplicate and the narrowed home
  // is deleted here.
  ZephObjectRef* copy = home != nullptr ? lib()->ZephObjectRef_dup(&ex, home) : nullptr;
  if (home != nullptr) lib()->delete_ZephObjectRef(home);
  hr = copy != nullptr ? proxy->connection()->makeRemote(proxy, copy, className, className, out) : kvp::E_FAIL;
  proxy->Release();
  return hr;
}

}  // namespace kvvm::dkv
