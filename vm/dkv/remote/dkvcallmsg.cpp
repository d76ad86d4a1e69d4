#include "vm/dkv/remote/dkvcallmsg.h"
#include "vm/dkv/remote/dkvconn.h"
#include "vm/dkv/dkvsess.h"

#include <atomic>
#include <cstring>
#include <string>

#include "vm/dkv/marshal/dkvmarshal.h"
#include "vm/dkv/remote/obcall.h"
#include "vm/dkv/remote/obobjrem.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/oblclses.h"

namespace kvvm::dkv {

// The message of a reply request of the session service (dkvconn.cpp).
smi::Message* dkv_reply_request_message(OB_REQUEST* reply);

namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kNotImpl = static_cast<HRESULT>(0x80004001u);

std::uint32_t session_number(OB_LOCAL_SESSION* session) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(session) & 0xFFFFFFFFu);
}

// The session's services to the marshaller: objects exported to the far side
// are the session's client records, kept by the connection; proxies are
// remote objects on the channel (none without one).
class SessionSide final : public DkvCallSide {
 public:
  SessionSide(OB_LOCAL_SESSION* session, smi::Connection* connection, ObRemoteChannel* channel)
      : session_(session), connection_(connection), channel_(channel) {}

  // The number the other side knows this session by: a client's own
  // identity (which it gave at CREATE_SESSION), the session id a server
  // assigned its client.
  std::uint32_t SessionNumber() override {
    // Held while read: the listener may close the connection from its own
    // thread meanwhile and let the service go.
    smi::Service* held = dkv_server_connection_of(connection_) != nullptr ? connection_->HeldServiceObject(0) : nullptr;
    if (held == nullptr) return session_number(session_);
    const std::uint32_t number = static_cast<SessionService*>(held)->sessionId();
    held->Release();
    return number;
  }

  bool FarObject(OB_OBJECT* object, std::uint32_t* session, std::uint32_t* id) override {
    OB_OBJECT_REMOTE* remote = OB_OBJECT_REMOTE::of(object);
    if (remote == nullptr || channel_ == nullptr || remote->channel() != channel_) return false;
    *session = channel_->sessionId();
    *id = remote->remoteHandle();
    return true;
  }

  OB_OBJECT* OwnObject(std::uint32_t id) override {
    OB_OBJECT* object = nullptr;
    return FindObject(id, &object) >= 0 ? object : nullptr;
  }

  HRESULT ExportObject(OB_OBJECT* object, std::uint32_t* id) override {
    *id = 0;
    OB_SESSION_CLIENT* client = nullptr;
    const HRESULT hr = session_->clientOf(object, &client);
    if (hr < 0 || client == nullptr) return hr < 0 ? hr : DKV_E_INTERNAL;
    connection_->AddChild(client);
    *id = client->key();
    client->Release();
    return 0;
  }

  HRESULT CreateProxy(std::uint32_t id, const char16_t* className, const char16_t* declaredClass, OB_OBJECT** proxy,
                      std::uint16_t* type, std::uint16_t* groupId) override {
    *proxy = nullptr;
    if (channel_ == nullptr) return DKV_E_INTERNAL;
    const HRESULT hr = OB_OBJECT_REMOTE::create(session_, channel_, id, className, declaredClass, 1, proxy);
    if (hr < 0 || *proxy == nullptr) return hr < 0 ? hr : DKV_E_INTERNAL;
    const ob_class_hndl cls = ob_get_obinst_class_hndl(session_->context(), *proxy);
    *type = ob_class_hndl_class(cls);
    *groupId = ob_class_hndl_group(cls);
    return 0;
  }

  HRESULT ObjectIdOf(OB_OBJECT* proxy, std::uint32_t* id) override {
    OB_OBJECT_REMOTE* remote = OB_OBJECT_REMOTE::of(proxy);
    *id = remote != nullptr ? remote->remoteHandle() : 0;
    return remote != nullptr ? 0 : DKV_E_INTERNAL;
  }

  HRESULT FindObject(std::uint32_t id, OB_OBJECT** object) override {
    *object = nullptr;
    OB_SESSION_CLIENT* client = nullptr;
    session_->findClient(id, &client);
    if (client == nullptr) return DKV_E_NOSUCHOBJECT;
    *object = client->instance();
    client->Release();
    return *object != nullptr ? 0 : DKV_E_NOSUCHOBJECT;
  }

 private:
  OB_LOCAL_SESSION* session_;
  smi::Connection* connection_;
  ObRemoteChannel* channel_;
};

// What the messages of both sides share.
class MessageBase : public ObCallMessage {
 public:
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  void setSequenceNumber(std::uint32_t number) override {
    sequence_ = number;
    if (marshaler_ != nullptr) marshaler_->SetSequenceNumber(number);
  }
  std::uint32_t getSequenceNumber() override { return sequence_; }
  HRESULT getName(const char16_t** name) override {
    *name = name_.empty() ? u"<unknown>" : name_.c_str();
    return 0;
  }

 protected:
  MessageBase(OB_LOCAL_SESSION* session, smi::Connection* connection, ObRemoteChannel* channel)
      : side_(session, connection, channel), context_(session->context()) {}
  virtual ~MessageBase() {
    if (marshaler_ != nullptr) marshaler_->Release();
  }

  std::atomic<std::uint32_t> refs_{0};
  std::uint32_t sequence_ = 0;
  SessionSide side_;
  ob_this* context_;
  DkvMarshaler* marshaler_ = nullptr;
  std::u16string name_;
};

// ---- The calling side ----

class ClientMessage final : public MessageBase, public DkvTransportMessageHolder {
 public:
  ClientMessage(ObRemoteChannel* channel, OB_LOCAL_SESSION* session, smi::Connection* connection)
      : MessageBase(session, connection, channel) {
    marshaler_ = new (std::nothrow) DkvMarshaler(context_, connection, &side_);
    if (marshaler_ != nullptr) marshaler_->AddRef();
  }
  bool made() const { return marshaler_ != nullptr; }

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    *out = nullptr;
    if (std::memcmp(&iid, &IID_DKV_CALL_MESSAGE, sizeof iid) != 0) return kvp::E_NOINTERFACE;
    AddRef();
    *out = static_cast<DkvTransportMessageHolder*>(this);
    return 0;
  }
  std::uint32_t AddRef() override { return MessageBase::AddRef(); }
  std::uint32_t Release() override { return MessageBase::Release(); }
  smi::Message* transportMessage() override { return marshaler_->GetMessage(); }

  HRESULT setKind(std::int32_t kind) override {
    kind_ = kind;
    return kind >= OB_CALL_INVOKE && kind <= OB_CALL_POSTED_DESTROY ? 0 : kFail;
  }
  HRESULT setTarget(OB_OBJECT* remote) override {
    if (OB_OBJECT_REMOTE::of(remote) == nullptr) return kFail;
    target_ = remote;
    marshaler_->SetTarget(remote);
    return 0;
  }
  HRESULT setRoutineNumber(std::uint16_t number, std::int32_t synchronous) override {
    // The protocol calls by name: the routine's name from the target's class.
    if (target_ == nullptr) return kFail;
    const char16_t* name = nullptr;
    std::uint32_t obsolete = 0;
    ob_get_proto_name_info(context_, ob_get_obinst_class_hndl(context_, target_), number, &name, &obsolete);
    if (name == nullptr) return kNotImpl;
    return setRoutineName(name, synchronous);
  }
  HRESULT setRoutineName(const char16_t* name, std::int32_t synchronous) override {
    if (name == nullptr) return kFail;
    name_ = name;
    synchronous_ = synchronous != 0;
    marshaler_->SetMethodByName(name, synchronous_);
    return 0;
  }
  HRESULT setFieldNumber(std::uint16_t number) override {
    field_ = number;
    marshaler_->SetPropertyIndex(number);
    return 0;
  }
  HRESULT setValues(std::uint16_t count, OT_DATA_NODE* values) override {
    marshaler_->SetArguments(count, values);
    return 0;
  }
  HRESULT finish() override {
    static constexpr std::int32_t kClass[] = {0, kRequestInvoke, kRequestSetProp, kRequestGetProp, kRequestDestroy,
                                             kRequestRelease};
    if (kind_ < OB_CALL_INVOKE || kind_ > OB_CALL_POSTED_DESTROY || target_ == nullptr) return kFail;
    if ((kind_ == OB_CALL_SET_FIELD || kind_ == OB_CALL_GET_FIELD) && field_ == 0xFFFF) return kFail;
    marshaler_->SetRequestClass(kClass[kind_]);
    return marshaler_->WriteRequest();
  }
  HRESULT replyWithResult(OT_DATA_NODE*, std::int32_t) override { return kFail; }
  HRESULT replyWithError(const RT_ERROR_STRUCT*) override { return kFail; }
  HRESULT replyWithException(OB_OBJECT*) override { return kNotImpl; }

  HRESULT processReply(HRESULT, OB_REQUEST* reply) override {
    replied_ = true;
    // A reply that came before the connection ended is taken even when the
    // end cancelled the wait; without one the connection ended during the call.
    smi::Message* message = reply != nullptr ? dkv_reply_request_message(reply) : nullptr;
    HRESULT hr = marshaler_->ReadReply(message != nullptr ? 0 : DKV_E_TRANSPORTCLOSED, message);
    if (hr == DKV_E_RUNTIMEERROR) {
      // Raised in this session when the result is taken.
      remoteError_ = true;
      hr = 0;
    }
    return hr;
  }

  HRESULT getResult(OT_DATA_NODE* out) override {
    *out = {};
    if (!replied_) return kFail;
    if (remoteError_) {
      remoteError_ = false;
      const DkvErrorRecord& e = marshaler_->RemoteError();
      std::u16string text = e.text, windowMenu = e.windowMenu, object = e.object, event = e.event;
      RT_ERROR_STRUCT record{context_, text.data(), e.number, e.line, windowMenu.data(), object.data(), event.data()};
      rt_error_using_struct(context_, &record, nullptr);
      return DKV_E_RUNTIMEERROR;
    }
    if (marshaler_->GetReturnValue(out) < 0) *out = {};
    return 0;
  }

  // The serving side's operations.
  HRESULT releaseTarget() override { return kFail; }
  HRESULT getTarget(OB_OBJECT** out) override {
    *out = nullptr;
    return kFail;
  }
  HRESULT destroyTarget() override { return kFail; }
  HRESULT getRoutineNumber(std::uint16_t*, std::int32_t*) override { return kFail; }
  HRESULT getRoutineName(const char16_t**, std::int32_t*) override { return kFail; }
  HRESULT getFieldNumber(std::uint16_t*) override { return kFail; }
  HRESULT getValueCount(std::uint16_t*) override { return kFail; }
  HRESULT getValues(OT_DATA_NODE**) override { return kFail; }

 private:
  std::int32_t kind_ = 0;
  OB_OBJECT* target_ = nullptr;
  bool synchronous_ = true;
  std::uint16_t field_ = 0xFFFF;
  bool replied_ = false;
  bool remoteError_ = false;
};

class ClientFactory final : public ObCallMessageFactory {
 public:
  ClientFactory(ObRemoteChannel* channel, OB_LOCAL_SESSION* session, smi::Connection* connection)
      : channel_(channel), session_(session), connection_(connection) {
    session_->AddRef();
    connection_->AddRef();
  }
  HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT create(ob_this*, ObCallMessage** out) override {
    *out = nullptr;
    auto* message = new (std::nothrow) ClientMessage(channel_, session_, connection_);
    if (message == nullptr) return kvp::E_OUTOFMEMORY;
    message->AddRef();
    if (!message->made()) {
      message->Release();
      return kvp::E_OUTOFMEMORY;
    }
    *out = message;
    return 0;
  }

 private:
  ~ClientFactory() {
    connection_->Release();
    session_->Release();
  }
  std::atomic<std::uint32_t> refs_{0};
  ObRemoteChannel* channel_;  // the owner: no reference
  OB_LOCAL_SESSION* session_;
  smi::Connection* connection_;
};

// ---- The serving side ----

// The channel back to the client of a server's transport connection: the
// objects of the client that arrive with a call are called through it.
ObRemoteChannel* server_channel(smi::Connection* connection) {
  DKV_ServerConnection* server = dkv_server_connection_of(connection);
  return server != nullptr ? server->channel() : nullptr;
}

class ServerMessage final : public MessageBase {
 public:
  ServerMessage(OB_LOCAL_SESSION* session, smi::Connection* connection, smi::Message* request,
                OB_SESSION_CLIENT* client)
      : MessageBase(session, connection, server_channel(connection)), connection_(connection), client_(client) {
    client_->AddRef();
    marshaler_ = new (std::nothrow) DkvMarshaler(context_, connection, &side_, request);
    if (marshaler_ != nullptr) marshaler_->AddRef();
  }
  bool made() const { return marshaler_ != nullptr; }
  bool answered() const { return answered_; }

  HRESULT Read(std::int32_t requestClass, std::uint8_t kind, std::uint8_t version, smi::MessageReader* reader) {
    const HRESULT hr = marshaler_->ReadRequest(requestClass, kind, version, reader, client_->key());
    if (hr >= 0 && marshaler_->GetResolvedName() != nullptr) name_ = marshaler_->GetResolvedName();
    return hr;
  }

  HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }

  HRESULT getTarget(OB_OBJECT** out) override { return marshaler_->GetServerObject(out); }
  HRESULT getRoutineNumber(std::uint16_t* number, std::int32_t* synchronous) override {
    const char16_t* name = nullptr;
    bool sync = true;
    const HRESULT hr = marshaler_->GetMethodName(&name, &sync);
    *number = 0xFFFF;
    *synchronous = sync ? 1 : 0;
    return hr;
  }
  HRESULT getRoutineName(const char16_t** name, std::int32_t* synchronous) override {
    bool sync = true;
    const HRESULT hr = marshaler_->GetMethodName(name, &sync);
    *synchronous = sync ? 1 : 0;
    if (hr >= 0 && name_.empty() && *name != nullptr) name_ = *name;
    return hr;
  }
  HRESULT getFieldNumber(std::uint16_t* number) override { return marshaler_->GetPropertyIndex(number); }
  HRESULT getValueCount(std::uint16_t* count) override { return marshaler_->GetArgumentCount(count); }
  HRESULT getValues(OT_DATA_NODE** values) override {
    if (arguments_ == nullptr) {
      HRESULT hr = marshaler_->GetArgumentCount(&argumentCount_);
      if (hr >= 0) hr = marshaler_->TakeArguments(&arguments_);
      if (hr < 0) return hr;
    }
    *values = arguments_;
    return 0;
  }
  HRESULT replyWithResult(OT_DATA_NODE* result, std::int32_t freeResult) override {
    answered_ = true;
    return marshaler_->SendReply(result, freeResult != 0);
  }
  HRESULT replyWithError(const RT_ERROR_STRUCT* error) override {
    answered_ = true;
    DkvErrorRecord record;
    if (error != nullptr) {
      auto text = [](const char16_t* t) { return std::u16string(t != nullptr ? t : u""); };
      record = {text(error->text),       error->number,         error->line,
                text(error->objectName), text(error->className), text(error->routineName)};
    }
    return marshaler_->SendErrorReply(record);
  }
  HRESULT replyWithException(OB_OBJECT*) override { return kNotImpl; }
  HRESULT destroyTarget() override { return client_->destroyInstance(); }
  HRESULT releaseTarget() override {
    // The far side's hold on the object: its export, kept by the connection.
    if (released_) return 0;
    released_ = true;
    return connection_->RemoveChild(client_);
  }

  // The calling side's operations.
  HRESULT setKind(std::int32_t) override { return kFail; }
  HRESULT setTarget(OB_OBJECT*) override { return kFail; }
  HRESULT setRoutineNumber(std::uint16_t, std::int32_t) override { return kFail; }
  HRESULT setRoutineName(const char16_t*, std::int32_t) override { return kFail; }
  HRESULT setFieldNumber(std::uint16_t) override { return kFail; }
  HRESULT setValues(std::uint16_t, OT_DATA_NODE*) override { return kFail; }
  HRESULT finish() override { return kFail; }
  HRESULT processReply(HRESULT, OB_REQUEST*) override { return kFail; }
  HRESULT getResult(OT_DATA_NODE* out) override {
    *out = {};
    return kFail;
  }

 private:
  ~ServerMessage() override {
    // An object argument's record holds the reference the call's reading
    // gave it: the record goes, and with it that reference (an object of
    // the client that nothing here kept is let go).
    if (arguments_ != nullptr) {
      for (std::uint16_t i = 0; i < argumentCount_; ++i) {
        OT_DATA_NODE& a = arguments_[i];
        if (!ot_is_refpkt(&a) && !ot_is_array(&a) && !ot_is_simple(a.type) && ot_storage(&a) == OT_STORE_POINTER &&
            a.value != 0)
          ob_clear_instance_ref(context_, reinterpret_cast<void**>(&a.value));
      }
    }
    delete[] arguments_;
    client_->Release();
  }
  smi::Connection* connection_;
  OB_SESSION_CLIENT* client_;
  OT_DATA_NODE* arguments_ = nullptr;
  std::uint16_t argumentCount_ = 0;
  bool answered_ = false;
  bool released_ = false;
};

}  // namespace

ObCallMessageFactory* dkv_make_call_message_factory(ObRemoteChannel* channel, OB_LOCAL_SESSION* session,
                                                    smi::Connection* connection) {
  if (channel == nullptr || session == nullptr || connection == nullptr) return nullptr;
  return new (std::nothrow) ClientFactory(channel, session, connection);
}

HRESULT dkv_object_request(SessionService*, smi::Connection* connection, OB_LOCAL_SESSION* session, std::uint8_t kind,
                           std::uint8_t version, smi::Message* message, smi::MessageReader* reader,
                           OB_SESSION_CLIENT* target) {
  if (target == nullptr || session == nullptr || session->context() == nullptr) {
    connection->SetError(DKV_E_NOINSTANCE);
    return DKV_E_NOINSTANCE;
  }
  auto* call = new (std::nothrow) ServerMessage(session, connection, message, target);
  if (call == nullptr) return kvp::E_OUTOFMEMORY;
  call->AddRef();
  const std::int32_t requestClass = kind == kInvoke || kind == kInvokeAsync ? kRequestInvoke
                                    : kind == kGetProperty                  ? kRequestGetProp
                                    : kind == kSetProperty                  ? kRequestSetProp
                                    : kind == kDeleteInstance               ? kRequestDestroy
                                                                            : kRequestRelease;
  HRESULT hr = call->made() ? call->Read(requestClass, kind, version, reader) : kvp::E_OUTOFMEMORY;
  ObCallRequest* request = nullptr;
  if (hr >= 0) {
    switch (requestClass) {
      case kRequestInvoke: request = new ObInvokeRequest(call, kind == kInvoke ? 1 : 0); break;
      case kRequestGetProp: request = new ObFieldRequest(call, false); break;
      case kRequestSetProp: request = new ObFieldRequest(call, true); break;
      default: request = new ObDestroyRequest(call, requestClass == kRequestRelease); break;
    }
    hr = request != nullptr ? request->execute(session->context()) : kvp::E_OUTOFMEMORY;
  }
  // An answered request needs no error reply from the session service.
  if (call->answered()) connection->SetError(0);
  if (request != nullptr) request->Release();
  call->Release();
  return hr;
}

}  // namespace kvvm::dkv
