#include "vm/dkv/remote/dkvconn.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/heap/kvheap.h"
#include "vm/dkv/dkvsess.h"
#include "vm/dkv/remote/dkvcallmsg.h"
#include "vm/dkv/remote/obcall.h"
#include "vm/dkv/smiinternal.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obrequest.h"
#include "vm/objmgr/obvalue.h"

namespace kvvm::dkv {
namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kNotImpl = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT kHandled = 0x00042134;  // the error event asked to go on without a result
constexpr HRESULT kNotConnected = static_cast<HRESULT>(0x80042007u);  // 20557
constexpr HRESULT kAlreadyConnected = static_cast<HRESULT>(0x8004200Au);  // E03
constexpr HRESULT kLocalUnsupported = static_cast<HRESULT>(0x80042012u);  // E18
constexpr HRESULT kRefused = static_cast<HRESULT>(0x80042013u);  // E20

// Where failures are recorded from.
enum : std::uint32_t { kAtExchange = 0x1201, kAtConnect, kAtCreate, kAtAdmin };

const char16_t* outcome(HRESULT hr) { return hr >= 0 ? u"SUCCEEDED" : u"FAILED"; }

const char16_t* text_or_empty(const char16_t* text) { return text != nullptr ? text : u""; }

// The client connections whose transports may still send them a notice:
// a notice takes its reference under this lock.
std::mutex& live_clients_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::unordered_set<const void*>& live_clients() {
  static auto* set = new std::unordered_set<const void*>;
  return *set;
}

// The identity of a session as the server knows it.
std::uint32_t session_identity(OB_LOCAL_SESSION* session) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(session) & 0xFFFFFFFFu);
}

}  // namespace

// ---- DKV_RemoteChannel ----

DKV_RemoteChannel::DKV_RemoteChannel(DKV_Connection* owner, std::uint32_t sessionId)
    : owner_(owner), sessionId_(sessionId) {
  factory_ = dkv_make_call_message_factory(this, owner->session(), owner->transport());
  if (factory_ != nullptr) factory_->AddRef();
}

DKV_RemoteChannel::~DKV_RemoteChannel() {
  if (factory_ != nullptr) factory_->Release();
  while (head_ != nullptr) {
    Node* next = head_->next;
    delete head_;
    head_ = next;
  }
}

HRESULT DKV_RemoteChannel::QueryInterface(kvp::REFIID iid, void** out) {
  *out = nullptr;
  if (iid == IID_OB_CALL_MESSAGE_FACTORY && closing_ == 0 && factory_ != nullptr) {
    factory_->AddRef();
    *out = factory_;
    return 0;
  }
  return kvp::E_NOINTERFACE;
}

std::uint32_t DKV_RemoteChannel::AddRef() { return ++refs_; }

std::uint32_t DKV_RemoteChannel::Release() {
  const std::uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT DKV_RemoteChannel::createObject(const char16_t* className, OB_OBJECT** out) {
  *out = nullptr;
  return owner_ != nullptr ? owner_->createInstance(className, nullptr, out, 0) : kFail;
}

HRESULT DKV_RemoteChannel::send(OB_REQUEST* request) {
  return owner_ != nullptr ? owner_->sendRequest(request) : kFail;
}

HRESULT DKV_RemoteChannel::replyReceived() { return owner_ != nullptr ? owner_->endCall() : 0; }

void DKV_RemoteChannel::orphan() {
  owner_ = nullptr;
  closing_ = 1;
}

smi::Message* dkv_reply_request_message(OB_REQUEST* reply) {
  ReplyRequest* carried = nullptr;
  if (reply->QueryInterface(IID_DKV_REPLY_REQUEST, reinterpret_cast<void**>(&carried)) < 0 || carried == nullptr)
    return nullptr;
  smi::Message* message = carried->message();
  carried->Release();  // the reply request still holds its message
  return message;
}

HRESULT DKV_RemoteChannel::attach(OB_OBJECT* remote) {
  auto* node = new (std::nothrow) Node{nullptr, tail_, remote};
  if (node == nullptr) return kvp::E_OUTOFMEMORY;
  (tail_ != nullptr ? tail_->next : head_) = node;
  tail_ = node;
  return 0;
}

HRESULT DKV_RemoteChannel::detach(OB_OBJECT* remote) {
  for (Node* n = head_; n != nullptr; n = n->next) {
    if (n->object != remote) continue;
    (n->previous != nullptr ? n->previous->next : head_) = n->next;
    (n->next != nullptr ? n->next->previous : tail_) = n->previous;
    delete n;
    break;
  }
  return 0;
}

HRESULT DKV_RemoteChannel::destroyAll() {
  // Keeps the channel while its objects, which hold it, go.
  AddRef();
  const std::int32_t wasClosing = closing_;
  closing_ = 1;
  while (head_ != nullptr) {
    Node* first = head_;
    head_ = first->next;
    if (head_ != nullptr) head_->previous = nullptr; else tail_ = nullptr;
    OB_OBJECT* object = first->object;
    delete first;
    object->destroy(0, 1);
  }
  closing_ = wasClosing;
  Release();
  return 0;
}

std::size_t DKV_RemoteChannel::attachedCount() const {
  std::size_t n = 0;
  for (Node* p = head_; p != nullptr; p = p->next) ++n;
  return n;
}

// ---- DKV_Connection ----

DKV_Connection::DKV_Connection(OB_LOCAL_SESSION* session) : session_(session) {}

DKV_Connection::DKV_Connection(OB_LOCAL_SESSION* session, smi::Connection* transport, std::uint32_t farSession)
    : transport_(transport), session_(session) {
  transport_->AddRef();
  channel_ = new (std::nothrow) DKV_RemoteChannel(this, farSession);
  if (channel_ != nullptr) channel_->AddRef();
}

DKV_Connection::~DKV_Connection() { EndLinks(); }

void DKV_Connection::EndLinks() {
  if (DKV_RemoteChannel* channel = channel_) {
    // Remote objects that outlive the connection can no longer reach it.
    channel->destroyAll();
    channel->orphan();
    channel_ = nullptr;
    channel->Release();
  }
  if (smi::Connection* transport = transport_) {
    transport_ = nullptr;
    if (closesTransport_) transport->Close();
    transport->Release();
  }
}

void DKV_Connection::TraceRefs(std::uint32_t id, std::uint32_t count) {
  smi::Trace* trace = transport_ != nullptr ? transport_->GetTrace() : nullptr;
  if (trace != nullptr && trace->IsEnabled(smi::TRACE_REFCOUNT))
    trace->TraceMessage(smi::TRACE_REFCOUNT, id, u"DKV_Connection", this, count);
}

std::uint32_t DKV_Connection::AddRef() {
  const std::uint32_t count = ++refs_;
  TraceRefs(25300, count);
  return count;
}

std::uint32_t DKV_Connection::Release() {
  const std::uint32_t count = --refs_;
  TraceRefs(25301, count);
  if (count == 0) delete this;
  return 0;
}

HRESULT DKV_Connection::markDisconnectPending() {
  disconnectPending_ = 1;
  return 0;
}

HRESULT DKV_Connection::markDisconnectAndReleasePending() {
  disconnectPending_ = 1;
  releasePending_ = 1;
  return 0;
}

HRESULT DKV_Connection::send(smi::Message* message, bool wait) {
  ++calls_;
  const HRESULT hr = transport_ != nullptr ? transport_->SendMessage(message, wait) : kNotConnected;
  if (!wait || hr < 0) endCall();
  return hr;
}

HRESULT DKV_Connection::receive(std::uint32_t sequence, smi::Message** reply) {
  *reply = nullptr;
  const HRESULT hr = transport_->WaitForReply(sequence, reply);
  endCall();
  return hr;
}

HRESULT DKV_Connection::endCall() {
  if (calls_ > 0) --calls_;
  if (calls_ != 0) return 0;
  if (disconnectPending_ != 0) {
    disconnectPending_ = 0;
    disconnectServer();
  }
  if (calls_ == 0 && releasePending_ != 0) {
    releasePending_ = 0;
    Release();
  }
  return 0;
}

HRESULT DKV_Connection::sendRequest(OB_REQUEST* request) {
  DkvTransportMessageHolder* holder = nullptr;
  HRESULT hr = request->QueryInterface(IID_DKV_CALL_MESSAGE, reinterpret_cast<void**>(&holder));
  if (hr < 0 || holder == nullptr) return hr < 0 ? hr : kFail;
  smi::Message* message = holder->transportMessage();
  const bool synchronous = request->isSynchronous() != 0;
  if (message == nullptr) {
    hr = kFail;
  } else {
    // The reply that the session receives ends a synchronous call through
    // the channel's reply received.
    if (synchronous) ++calls_;
    hr = send(message, false);
    if (hr < 0 && synchronous) endCall();
  }
  holder->Release();
  return hr;
}

// ---- DKV_ClientConnection ----

DKV_ConnectionInterface* dkv_make_client_connection(OB_LOCAL_SESSION* session, ConnectObject* connect,
                                                    OB_OBJECT* instance) {
  // A client belongs to a session: its calls wait in that session's loop.
  if (session == nullptr || session->context() == nullptr || connect == nullptr) return nullptr;
  auto* made = new (std::nothrow) DKV_ClientConnection(session, connect, instance);
  if (made != nullptr && made->transport() == nullptr) {
    made->AddRef();
    made->Release();
    return nullptr;
  }
  return made;
}

DKV_ClientConnection::DKV_ClientConnection(OB_LOCAL_SESSION* session, ConnectObject* connect, OB_OBJECT* instance)
    : ConnectStoreForwarder<DKV_Connection>(session), connect_(connect) {
  connect_->AddRef();
  if (instance != nullptr) {
    instance_ = instance;
    if (ob_this* c = session_ != nullptr ? session_->context() : nullptr)
      ob_insert_inst_ref_dbg(c, instance, &instance_, "dkvconn", 1);
  }
  smi::ServiceManager* manager = nullptr;
  smi_get_service_manager(&manager);
  if (manager == nullptr || dkv_register_session_service(manager) < 0) return;
  if (manager->CreateConnection(&transport_) < 0 || transport_ == nullptr) {
    transport_ = nullptr;
    return;
  }
  transport_->ShareState(reinterpret_cast<std::uintptr_t>(this), connect_->error(), connect_->properties(),
                         connect_->trace());
  {
    std::lock_guard<std::mutex> g(live_clients_lock());
    live_clients().insert(this);
    listed_ = true;
  }
  if (auto* service = static_cast<SessionService*>(transport_->GetServiceObject(0)); service != nullptr && session_)
    service->UseSession(session_);
}

DKV_ClientConnection::~DKV_ClientConnection() {
  if (listed_) {
    std::lock_guard<std::mutex> g(live_clients_lock());
    live_clients().erase(this);
  }
  if (instance_ != nullptr) {
    if (ob_this* c = session_ != nullptr ? session_->context() : nullptr) ob_clear_instance_ref(c, &instance_);
  }
  // The transport connection records its errors in the connect object's
  // error record: it closes before the connect object can go. A request of
  // it still queued in the session (a posted release from the server that
  // the session never ran) may outlive both: from here on it records into
  // the transport connection's own record and reads its own properties.
  smi::Connection* transport = transport_;
  if (transport != nullptr) transport->AddRef();
  EndLinks();
  if (transport != nullptr) {
    transport->ShareState(0, nullptr, nullptr, transport->GetTrace());
    transport->Release();
  }
  connect_->Release();
}

HRESULT DKV_ClientConnection::QueryInterface(kvp::REFIID iid, void** out) {
  *out = nullptr;
  if (iid != IID_DKV_CLIENT_CONNECTION) return kvp::E_NOINTERFACE;
  *out = this;
  return 0;
}

HRESULT DKV_ClientConnection::Fail(HRESULT code, std::initializer_list<smi::ErrorArg> args) {
  transport_->SetError(code, args);
  return code;
}

void DKV_ClientConnection::TraceLine(std::uint32_t classes, std::uint32_t id,
                                     std::initializer_list<smi::ErrorArg> args) {
  smi::Trace* trace = connect_->trace();
  if (trace != nullptr && trace->IsEnabled(classes)) trace->TraceMessage(classes, id, args);
}

template <typename Write, typename Read>
HRESULT DKV_ClientConnection::Exchange(Write write, Read read) {
  smi::Message* message = nullptr;
  HRESULT hr;
  std::int32_t retry = 0;
  do {
    retry = 0;
    if (!connected()) {
      hr = Fail(kNotConnected, {kAtExchange});
    } else {
      hr = 0;
      if (message == nullptr) {
        hr = transport_->CreateMessage(&message);
        if (hr >= 0) hr = write(message);
      }
      if (hr >= 0) hr = send(message, true);
      smi::Message* reply = nullptr;
      if (hr >= 0) {
        std::uint32_t sequence = 0;
        message->GetSequenceNumber(&sequence);
        hr = receive(sequence, &reply);
        if (hr == DKV_E_LOOPENDED) hr = Fail(DKV_E_ABNORMAL);
      }
      if (hr >= 0) hr = read(reply);
      if (reply != nullptr) reply->Release();
    }
    if (hr < 0) hr = handleError(hr, &retry, nullptr, 0);
  } while (retry != 0);
  if (message != nullptr) message->Release();
  return hr;
}

HRESULT DKV_ClientConnection::connectToServer() {
  const char16_t* application = text_or_empty(transport_->GetProperty(u"__ApplicationName", nullptr));
  const char16_t* location = text_or_empty(transport_->GetProperty(u"__Location", nullptr));
  const char16_t* driver = text_or_empty(transport_->GetProperty(u"__DriverName", nullptr));
  TraceLine(smi::TRACE_OBJECTCALLS, 25302, {this, application, location, driver, u"...", 0u});
  const char16_t* userId = text_or_empty(transport_->GetProperty(u"__UserId", nullptr));
  if (smi::detail::same_name(smi::detail::view(driver), u"Local") && !connected()) local_ = 1;
  HRESULT hr;
  std::uint32_t sessionId = 0;
  smi::Message* message = nullptr;
  std::int32_t retry = 0;
  do {
    retry = 0;
    if (connected()) {
      hr = Fail(kAlreadyConnected, {static_cast<std::uint32_t>(kAlreadyConnected)});
    } else if ((hr = transport_->Connect()) >= 0) {
      if (local_ != 0) {
        sessionId = 0xFFFFFFFFu;
        privilege_ = 1;
      } else {
        if (message == nullptr && (hr = transport_->CreateMessage(&message)) >= 0) {
          kvp::GUID id{};
          ob_queue_new_request_id(session_->context(), &id);
          hr = dkv_write_create_session(id, message, userId,
                                        text_or_empty(transport_->GetProperty(u"__Password", nullptr)),
                                        text_or_empty(transport_->GetProperty(u"__ConnectString", nullptr)),
                                        session_identity(session_));
        }
        smi::Message* reply = nullptr;
        if (hr >= 0) hr = send(message, true);
        if (hr >= 0) {
          std::uint32_t sequence = 0;
          message->GetSequenceNumber(&sequence);
          hr = receive(sequence, &reply);
          if (hr == DKV_E_LOOPENDED) hr = Fail(DKV_E_ABNORMAL);
        }
        if (hr >= 0) hr = dkv_read_session_reply(reply, &sessionId, &privilege_, transport_);
        if (reply != nullptr) reply->Release();
        if (hr >= 0 && privilege_ == 0) {
          transport_->WaitForDisconnect();
          hr = Fail(kRefused, {userId});
        }
        if (hr < 0 && privilege_ != 0) transport_->WaitForDisconnect();
      }
    }
    if (hr < 0) hr = handleError(hr, &retry, nullptr, 0);
  } while (retry != 0);
  if (hr >= 0 && hr != kHandled) {
    channel_ = new (std::nothrow) DKV_RemoteChannel(this, sessionId);
    if (channel_ == nullptr) {
      hr = kvp::E_OUTOFMEMORY;
    } else {
      channel_->AddRef();
    }
  }
  if (message != nullptr) message->Release();
  TraceLine(smi::TRACE_CONNECTION, 25302, {this, application, location, driver, outcome(hr), hr});
  return hr;
}

HRESULT DKV_ClientConnection::disconnectFromServer(bool request) {
  if (calls_ > 0) return markDisconnectPending();
  TraceLine(smi::TRACE_OBJECTCALLS, 25303, {this, u"...", 0u});
  if (connected()) {
    channel_->destroyAll();
    transport_->RemoveAllChildren();
  }
  if (local_ != 0) {
    local_ = 0;
    request = false;
    transport_->SetError(0);
  }
  HRESULT hr = 0;
  if (request) {
    hr = Exchange(
        [](smi::Message* m) {
          kvp::GUID id{};
          return dkv_write_disconnect(id, m);
        },
        [this](smi::Message* reply) { return dkv_read_result_reply(reply, transport_); });
  } else if (!connected()) {
    hr = Fail(kNotConnected, {kAtExchange});
  }
  if (channel_ != nullptr) {
    channel_->Release();
    channel_ = nullptr;
  }
  transport_->WaitForDisconnect();
  TraceLine(smi::TRACE_CONNECTION, 25303, {this, outcome(hr), hr});
  return hr;
}

HRESULT DKV_ClientConnection::close() {
  if (calls_ == 0) {
    if (connected()) disconnectServer();
  } else {
    markDisconnectAndReleasePending();
  }
  return 0;
}

HRESULT DKV_ClientConnection::createInstance(const char16_t* className, const char16_t* asClass, OB_OBJECT** out,
                                             std::int32_t forceRemote) {
  *out = nullptr;
  const std::uint32_t sessionId = channel_ != nullptr ? channel_->sessionId() : 0xFFFFFFFFu;
  TraceLine(smi::TRACE_OBJECTCALLS, 25316, {sessionId, text_or_empty(className), 0xFFFFFFFFu, u"...", 0u});
  if (className == nullptr || className[0] == 0) return Fail(DKV_E_NOCLASS, {u"", kAtCreate});
  if (local_ != 0 && forceRemote == 0) {
    OB_OBJECT* made = nullptr;
    const HRESULT created = session_->createObject(className, &made);
    if (created < 0 || made == nullptr) return Fail(DKV_E_NOCLASS, {className, kAtCreate});
    transport_->SetError(0);
    *out = made;
    return 0;
  }
  std::uint32_t instanceId = 0;
  HRESULT hr = Exchange(
      [&](smi::Message* m) {
        kvp::GUID id{};
        ob_queue_new_request_id(session_->context(), &id);
        return dkv_write_create_instance(id, m, className);
      },
      [&](smi::Message* reply) { return dkv_read_instance_reply(reply, &instanceId, transport_); });
  if (hr >= 0 && hr != kHandled) {
    hr = OB_OBJECT_REMOTE::create(session_, channel_, instanceId, className, asClass, 1, out);
    if (hr < 0) Fail(DKV_E_NOCLASS, {className, kAtCreate});
  }
  TraceLine(smi::TRACE_OBJECTLIFE, 25316, {sessionId, className, instanceId, outcome(hr), hr});
  return hr;
}

HRESULT DKV_ClientConnection::createInstanceFromProxy(OB_OBJECT* proxy) {
  if (proxy == nullptr) return kvp::E_POINTER;
  ob_this* c = session_->context();
  const char16_t* proxyClass = ob_get_obinst_class_name(c, proxy);
  const auto* remoteName = static_cast<const char16_t*>(ob_get_ptr_field(c, proxy, 0));
  if (proxyClass == nullptr || remoteName == nullptr) return kFail;
  OB_OBJECT* made = nullptr;
  HRESULT hr = createInstance(remoteName, proxyClass, &made, 1);
  if (hr >= 0 && made != nullptr) {
    if (OB_OBJECT_REMOTE* remote = OB_OBJECT_REMOTE::of(made)) hr = remote->setClassByName(proxyClass);
    // The proxy takes the new instance's place for its holders.
    if (hr >= 0) hr = static_cast<OB_OBJECT_BASE*>(proxy)->moveReferencesTo(made);
  }
  return hr;
}

HRESULT DKV_ClientConnection::lookup(const char16_t*, const char16_t*, OB_OBJECT** out, std::int32_t) {
  *out = nullptr;
  return kNotImpl;
}

HRESULT DKV_ClientConnection::isConnected(std::int32_t* out) {
  *out = connected() ? 1 : 0;
  return 0;
}

HRESULT DKV_ClientConnection::AdminCheck(bool needsAdministrator) {
  if (!connected()) return Fail(kNotConnected, {kAtAdmin});
  if (local_ != 0) return Fail(kLocalUnsupported, {static_cast<std::uint32_t>(kLocalUnsupported)});
  if (needsAdministrator && privilege_ != 2) return Fail(DKV_E_ADMIN, {static_cast<std::uint32_t>(DKV_E_ADMIN)});
  return 0;
}

HRESULT DKV_ClientConnection::stopConnect(const char16_t* clientId) {
  TraceLine(smi::TRACE_OBJECTCALLS, 25308, {this, text_or_empty(clientId), u"...", 0u});
  HRESULT hr = AdminCheck(true);
  if (hr >= 0)
    hr = Exchange(
        [&](smi::Message* m) {
          kvp::GUID id{};
          return dkv_write_stop_connect(id, m, text_or_empty(clientId), 0);
        },
        [this](smi::Message* reply) { return dkv_read_result_reply(reply, transport_); });
  TraceLine(smi::TRACE_CONNECTION, 25308, {this, text_or_empty(clientId), outcome(hr), hr});
  return hr;
}

HRESULT DKV_ClientConnection::stopServer() {
  TraceLine(smi::TRACE_OBJECTCALLS, 25305, {this, u"...", 0u});
  HRESULT hr = AdminCheck(true);
  if (hr >= 0)
    hr = Exchange(
        [](smi::Message* m) {
          kvp::GUID id{};
          return dkv_write_stop_server(id, m, 0);
        },
        [this](smi::Message* reply) { return dkv_read_result_reply(reply, transport_); });
  TraceLine(smi::TRACE_CONNECTION, 25305, {this, outcome(hr), hr});
  return hr;
}

HRESULT DKV_ClientConnection::getConnectionInfo(ConnectionInfoList* out) {
  TraceLine(smi::TRACE_OBJECTCALLS, 25306, {this, u"...", 0u});
  HRESULT hr = AdminCheck(false);
  if (hr >= 0)
    hr = Exchange([](smi::Message* m) { return dkv_write_get_connection_info(m, 1); },
                  [&](smi::Message* reply) { return dkv_read_info_reply(reply, out, transport_); });
  TraceLine(smi::TRACE_CONNECTION, 25306, {this, outcome(hr), hr});
  return hr;
}

HRESULT DKV_ClientConnection::getSessionInfo(ConnectionInfoList*) {
  TraceLine(smi::TRACE_OBJECTCALLS, 25307, {this, u"...", 0u});
  HRESULT hr = AdminCheck(false);
  if (hr >= 0)
    hr = Exchange([](smi::Message* m) { return dkv_write_get_session_info(m, 1); },
                  [this](smi::Message* reply) { return dkv_read_session_info_reply(reply, transport_); });
  TraceLine(smi::TRACE_CONNECTION, 25307, {this, outcome(hr), hr});
  return hr;
}

HRESULT DKV_ClientConnection::handleError(HRESULT result, std::int32_t* retry, OT_DATA_NODE* value,
                                          std::int32_t raise) {
  *retry = 0;
  smi::Error error;
  if (transport_ != nullptr) transport_->GetErrorInfo(&error);
  ob_this* c = session_ != nullptr ? session_->context() : nullptr;
  // The script's connection object decides first; an event that leaves the
  // action alone raises whatever the caller asked.
  std::int32_t action = DKV_ACTION_FAIL;
  OT_DATA_NODE returned{0, OT_STYLE_NULL, OT_ANY};
  if (instance_ != nullptr && dkv_run_error_event(c, static_cast<OB_OBJECT*>(instance_),
                                                  static_cast<std::uint16_t>(error.Number()), error.Text().c_str(),
                                                  &action, &returned)) {
    const HRESULT handled = dkv_apply_error_action(c, action, &returned, value, retry);
    if (handled >= 0) return handled;
    raise = 1;
  }
  if (raise == 0 || c == nullptr) return result;
  RT_ERROR_STRUCT record{c, const_cast<char16_t*>(error.Text().c_str()), static_cast<std::int16_t>(error.Number()),
                         0, const_cast<char16_t*>(u""), const_cast<char16_t*>(u""), const_cast<char16_t*>(u"")};
  rt_error_using_struct(c, &record, nullptr);
  return result;
}

bool DKV_ClientConnection::AddRefUnlessEnding() {
  std::uint32_t count = refs_.load();
  do {
    if (count == 0) return false;
  } while (!refs_.compare_exchange_weak(count, count + 1));
  TraceRefs(25300, count + 1);
  return true;
}

// ---- The notice of a lost or forced-off connection ----

namespace {

// Runs in the client's session: the connection ends without a request, the
// failure is recorded, and the script's error event hears of it.
class ConnectionErrorRequest final : public OB_REQUEST {
 public:
  ConnectionErrorRequest(DKV_ClientConnection* owner, HRESULT code) : owner_(owner), code_(code) {}
  kvp::HRESULT execute(ob_this*) override {
    // A connection the script ended already has nothing to hear.
    std::int32_t connected = 0;
    owner_->isConnected(&connected);
    if (connected == 0) return 0;
    owner_->disconnectFromServer(false);
    if (smi::Connection* transport = owner_->transport()) transport->SetError(code_);
    std::int32_t retry = 0;
    owner_->handleError(code_, &retry, nullptr, 0);
    return 0;
  }
  kvp::HRESULT abort(ob_this*) override { return 0; }
  std::int32_t isSynchronous() override { return 0; }
  std::int32_t isLocal() override { return 1; }
  std::int32_t isReply() override { return 0; }

 private:
  ~ConnectionErrorRequest() override { owner_->Release(); }
  DKV_ClientConnection* owner_;
  HRESULT code_;
};

}  // namespace

HRESULT dkv_connection_error_notice(smi::Connection* transport, HRESULT code) {
  if (transport == nullptr) return 0;
  auto* owner = reinterpret_cast<DKV_ClientConnection*>(transport->GetContext());
  {
    std::lock_guard<std::mutex> g(live_clients_lock());
    if (owner == nullptr || live_clients().count(owner) == 0 || !owner->AddRefUnlessEnding()) return 0;
  }
  OB_LOCAL_SESSION* session = owner->session();
  ob_this* c = session != nullptr ? session->context() : nullptr;
  if (c == nullptr) {
    owner->Release();
    return 0;
  }
  auto* request = new ConnectionErrorRequest(owner, code);
  if (request == nullptr) {
    owner->Release();
    return kvp::E_OUTOFMEMORY;
  }
  const std::int32_t posted = ob_add_request(c, request);
  request->Release();
  return posted;
}

// ---- The error event of a script's connection object ----

bool dkv_run_error_event(ob_this* s, OB_OBJECT* instance, std::uint16_t number, const char16_t* text,
                         std::int32_t* action, OT_DATA_NODE* returned) {
  constexpr std::uint16_t kExceptionAction = 0x4016;
  *action = DKV_ACTION_FAIL;
  *returned = {0, OT_STYLE_NULL, OT_ANY};
  if (s == nullptr || instance == nullptr) return false;
  OB_GROUP_DATA* group = nullptr;
  OB_PROTO_ELEMENT* element = nullptr;
  if (ob_method_srch_by_name(s, instance, u"error", &group, &element, 0) < 0 || element == nullptr ||
      element->proto == nullptr || (element->proto->bits & 0x100) == 0)
    return false;
  const std::uint16_t slot = element->proto->vtableId;
  const ob_class_hndl cls = ob_get_obinst_class_hndl(s, instance);
  if (!kvvm::rt::call_seams().event_script_exists(s, ob_class_hndl_group(cls), ob_class_hndl_class(cls), slot))
    return false;
  // number, text, two null texts, a null number, then the action and the
  // returned value by reference.
  OT_DATA_NODE chosen{0, 0x0002, kExceptionAction};
  OT_DATA_NODE args[7] = {{number, 0x0500, OT_UINT},
                          {ot_word(ob_dup_string(s, text != nullptr ? text : u"")), 0x0D00, OT_STRING},
                          {0, 0x0D01, OT_STRING},
                          {0, 0x0D01, OT_STRING},
                          {0, 0x0501, OT_UINT},
                          {},
                          {}};
  const RT_REFERENCE_SOURCE actionPlace{nullptr, &chosen}, valuePlace{nullptr, returned};
  const bool refs = rtReferenceArgCreate(s, &args[5], &actionPlace) != 0 && rtReferenceArgCreate(s, &args[6], &valuePlace) != 0;
  const bool ran = refs && rtRoutineExec(s, RT_CALL_TARGET{cls, instance, 0, 0}, args, 7, slot, 1, 0) == RT_CALL_RAN;
  if (!ran) {
    // A routine that ran took its arguments with its frame.
    ot_free_out_node(s, &args[1]);
    for (OT_DATA_NODE* r : {&args[5], &args[6]})
      if (r->value != 0) rtReferenceArgFree(s, r);
    return false;
  }
  *action = ot_is_null(&chosen) ? std::int32_t{DKV_ACTION_FAIL} : static_cast<std::int16_t>(chosen.value);
  return true;
}

HRESULT dkv_apply_error_action(ob_this* s, std::int32_t action, OT_DATA_NODE* returned, OT_DATA_NODE* value,
                               std::int32_t* retry) {
  const auto makeNull = [&](OT_DATA_NODE* v) {
    ot_free_out_node(s, v);
    v->value = 0;
    v->style |= OT_STYLE_NULL;
  };
  HRESULT hr = kvp::E_FAIL;
  if (action == DKV_ACTION_IGNORE) {
    if (value != nullptr) makeNull(value);
    hr = kHandled;
  } else if (action == DKV_ACTION_RETRY && retry != nullptr) {
    *retry = 1;
    hr = 0;
  } else if (action == DKV_ACTION_SUBSTITUTE && value == nullptr) {
    hr = kHandled;
  } else if (action == DKV_ACTION_SUBSTITUTE) {
    ot_free_out_node(s, value);
    *value = *returned;
    *returned = {0, OT_STYLE_NULL, OT_ANY};
    hr = 0;
  }
  if (!ot_is_null(returned)) makeNull(returned);
  return hr;
}

// ---- DKV_ServerConnection ----

namespace {

std::mutex g_serverLock;
std::unordered_map<smi::Connection*, DKV_ServerConnection*>& server_connections() {
  static auto* map = new std::unordered_map<smi::Connection*, DKV_ServerConnection*>;
  return *map;
}

}  // namespace

DKV_ServerConnection::DKV_ServerConnection(OB_LOCAL_SESSION* session, smi::Connection* transport,
                                           std::uint32_t clientSession)
    : DKV_Connection(session, transport, clientSession) {
  closesTransport_ = false;
}

DKV_ServerConnection::~DKV_ServerConnection() {
  std::lock_guard<std::mutex> g(g_serverLock);
  auto it = server_connections().find(transport_);
  if (it != server_connections().end() && it->second == this) server_connections().erase(it);
}

HRESULT DKV_ServerConnection::QueryInterface(kvp::REFIID, void** out) {
  *out = nullptr;
  return kvp::E_NOINTERFACE;
}
HRESULT DKV_ServerConnection::setProperty(const char16_t* name, const char16_t* value) {
  return transport_->SetProperty(name, value);
}
HRESULT DKV_ServerConnection::setOptionList(const char16_t* name, const char16_t* value) {
  return transport_->SetOptionList(name, value);
}
HRESULT DKV_ServerConnection::getProperty(const char16_t* name, const char16_t** out) {
  *out = transport_->GetProperty(name, nullptr);
  return 0;
}
HRESULT DKV_ServerConnection::getPropertyInt(const char16_t* name, std::int32_t* out) {
  *out = transport_->GetPropertyInt(name, 0);
  return 0;
}
HRESULT DKV_ServerConnection::setTraceOptions(const char16_t* text) { return transport_->SetTraceOptions(text); }
HRESULT DKV_ServerConnection::getTraceOptions(const char16_t** out) {
  *out = transport_->GetTraceOptions();
  return *out != nullptr ? 0 : kFailed;
}
HRESULT DKV_ServerConnection::getErrorNumber(std::int32_t* out) {
  *out = transport_->GetErrorNumber();
  return 0;
}
HRESULT DKV_ServerConnection::getErrorText(const char16_t** out) {
  errorText_ = transport_->GetErrorText();
  *out = errorText_.empty() ? nullptr : errorText_.c_str();
  return *out != nullptr ? 0 : kFailed;
}
HRESULT DKV_ServerConnection::setErrorV(HRESULT code, const smi::ErrorArg* args, std::size_t count) {
  smi::Error error;
  error.Set(code, args, count);
  transport_->SetErrorInfo(error);
  return 0;
}
HRESULT DKV_ServerConnection::isConnected(std::int32_t* out) {
  *out = channel_ != nullptr ? 1 : 0;
  return 0;
}

HRESULT DKV_ServerConnection::handleError(HRESULT result, std::int32_t* retry, OT_DATA_NODE*, std::int32_t raise) {
  *retry = 0;
  ob_this* c = session_ != nullptr ? session_->context() : nullptr;
  if (raise == 0 || c == nullptr) return result;
  smi::Error error;
  transport_->GetErrorInfo(&error);
  RT_ERROR_STRUCT record{c, const_cast<char16_t*>(error.Text().c_str()), static_cast<std::int16_t>(error.Number()),
                         0, const_cast<char16_t*>(u""), const_cast<char16_t*>(u""), const_cast<char16_t*>(u"")};
  rt_error_using_struct(c, &record, nullptr);
  return result;
}

HRESULT dkv_make_server_connection(smi::Connection* transport, OB_LOCAL_SESSION* session, std::uint32_t clientSession) {
  if (transport == nullptr || session == nullptr) return static_cast<HRESULT>(0x80004005u);
  auto* made = new (std::nothrow) DKV_ServerConnection(session, transport, clientSession);
  if (made == nullptr) return kvp::E_OUTOFMEMORY;
  made->AddRef();
  {
    std::lock_guard<std::mutex> g(g_serverLock);
    server_connections()[transport] = made;
  }
  // The transport connection holds it until its children go.
  const HRESULT hr = transport->AddChild(made);
  made->Release();
  return hr;
}

DKV_ServerConnection* dkv_server_connection_of(smi::Connection* transport) {
  std::lock_guard<std::mutex> g(g_serverLock);
  auto it = server_connections().find(transport);
  return it != server_connections().end() ? it->second : nullptr;
}

}  // namespace kvvm::dkv
