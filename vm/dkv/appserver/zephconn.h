#pragma once
// The client of the application server. A script's connection object whose
// driver is "Zephran" or "VizUvazad" connects through a ZephConnection: it
// opens a session of the server's session manager over the ORB with the
// user's name and password, creates component instances through their
// factories and looks up home objects by name. Every object obtained becomes
// a remote object of the script's session, bound to the session object
// (ZephSessionProxy) of the open server session. A component hosted in the
// server reaches other components through a ZephComponentSession, whose own
// connection connects to its server with the credentials of the server's
// dispatcher.
#include <atomic>
#include <cstdint>
#include <string>

#include "vm/dkv/appserver/zorbclient.h"
#include "vm/dkv/obconect.h"
#include "vm/dkv/remote/obcall.h"
#include "vm/dkv/remote/obobjrem.h"
#include "vm/export.h"
#include "vm/values/ottools.h"

namespace kvvm::dkv {

class ZephConnection;

// What a call's message answers for IID_ZEPH_CALL: it sends the call's ORB
// request and takes the reply (or the exception) into its stream. An
// asynchronous call answers ZEPH_S_REPLY_LATER: its reply reaches the
// session later, as a ZephReplyRequest of the request's call id and number.
class ZephCall : public kvp::IUnknown {
 public:
  virtual HRESULT run(OB_LOCAL_SESSION* caller, OB_REQUEST* request) = 0;

 protected:
  ~ZephCall() = default;
};
inline constexpr kvp::IID IID_ZEPH_CALL = {
    0x6A1E2F41, 0x0AC6, 0x11D2, {0x92, 0x70, 0x08, 0x00, 0x09, 0xAC, 0x01, 0x9B}};
inline constexpr HRESULT ZEPH_S_REPLY_LATER = 1;

// The reply of an asynchronous call in the caller's request queue: it
// carries the reply's stream (one reference) and may hold the caller's
// session (it takes over one reference). The caller lets go of the session
// once it has read the reply (releaseHolder), so that the last release of
// the session never comes from the thread that delivered the reply after the
// caller has gone on and ended it; a reply never read lets go of it with the
// request.
inline constexpr kvp::IID IID_ZEPH_REPLY_REQUEST = {
    0x17A3A033, 0x571A, 0x11D2, {0xBF, 0x6E, 0x00, 0xC0, 0x4F, 0x79, 0x47, 0xC5}};
class KVVM_API ZephReplyRequest final : public ObReplyRequest {
 public:
  explicit ZephReplyRequest(ZephStream* stream, OB_LOCAL_SESSION* holder = nullptr);
  // IID_ZEPH_REPLY_REQUEST gives the request itself, with a reference.
  HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  ZephStream* stream() const { return stream_; }
  void releaseHolder();

 private:
  ~ZephReplyRequest() override;
  ZephStream* stream_;
  OB_LOCAL_SESSION* holder_;
};

// Error codes the connection records.
inline constexpr HRESULT ZEPH_E_NOTCONNECTED = static_cast<HRESULT>(0x80042007u);  // 20557
inline constexpr HRESULT ZEPH_E_ABNORMAL = static_cast<HRESULT>(0x80042008u);      // 20555
inline constexpr HRESULT ZEPH_E_PROPERTY = static_cast<HRESULT>(0x80042017u);      // 20592, E24
inline constexpr HRESULT ZEPH_E_NOCLASS = static_cast<HRESULT>(0x80042064u);       // E10
inline constexpr HRESULT ZEPH_E_NOOBJECT = static_cast<HRESULT>(0x80042067u);      // E13
// The script's error event handled the failure.
inline constexpr HRESULT ZEPH_S_HANDLED = 0x00042134;

// The session-object interface of the remote objects' sessions.
inline constexpr kvp::IID IID_ZEPH_SESSION_OBJECT = {
    0x6A1E2F40, 0x0AC6, 0x11D2, {0x92, 0x70, 0x08, 0x00, 0x09, 0xAC, 0x01, 0x9B}};
// What a remote object's channel answers when it belongs to the application server.
inline constexpr kvp::IID IID_ZEPH_CONNECTION = {
    0xA5ECA4F0, 0x0AC5, 0x11D2, {0x92, 0x70, 0x08, 0x00, 0x09, 0xAC, 0x01, 0x9B}};

// The objects tracked by a session object: instances registered by its
// remote objects, not referenced.
class ZephTrackedList {
 public:
  ZephTrackedList() = default;
  ~ZephTrackedList() { empty(); }
  ZephTrackedList(const ZephTrackedList&) = delete;
  ZephTrackedList& operator=(const ZephTrackedList&) = delete;
  bool append(OB_OBJECT* element);
  // Unlinks the element's node; false when it is not in the list.
  bool remove(OB_OBJECT* element);
  // Unlinks the first node and gives its element (null when empty).
  OB_OBJECT* takeFirst();
  bool contains(OB_OBJECT* element) const;
  std::size_t size() const;
  void empty();

 private:
  struct Node {
    Node* next;
    Node* previous;
    OB_OBJECT* element;
  };
  void unlink(Node* node);
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
};

// The operations both session objects share beyond the channel's.
class KVVM_API ZephSessionObject : public ObRemoteChannel {
 public:
  // The place of the server session (null when there is none).
  virtual ZephObjectRef** serverSession() = 0;
  // Runs a request handed to this session and answers it.
  virtual HRESULT executeRequest(OB_REQUEST* request) = 0;
  // Destroys every tracked instance.
  HRESULT destroyTracked();
  virtual ZephConnection* connection() = 0;  // no new reference
  virtual void* value() = 0;
  std::size_t trackedCount() const { return tracked_.size(); }
  bool destroying() const { return destroying_; }

  // The channel's operations.
  std::int32_t busy() override { return 0; }
  HRESULT endSession() override { return kvp::E_FAIL; }
  HRESULT send(OB_REQUEST* request) override { return executeRequest(request); }
  HRESULT replyReceived() override { return 0; }
  HRESULT attach(OB_OBJECT* remote) override { return tracked_.append(remote) ? 0 : kvp::E_OUTOFMEMORY; }
  // A remote object that goes takes its object reference with it.
  HRESULT detach(OB_OBJECT* remote) override;

 protected:
  ~ZephSessionObject() = default;
  // Steps shared by both: the marshaller of the request runs the call, and a
  // reply request goes to the session's queue when asked.
  HRESULT runRequest(OB_REQUEST* request, OB_LOCAL_SESSION* caller, bool alwaysReply);
  ZephTrackedList tracked_;
  bool destroying_ = false;
};

// One open server session of a connection.
class KVVM_API ZephSessionProxy final : public ZephSessionObject {
 public:
  explicit ZephSessionProxy(ZephConnection* owner);

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  std::uint32_t sessionId() override { return 0; }
  // The owner's CreateInstance without a proxy class name.
  HRESULT createObject(const char16_t* name, OB_OBJECT** out) override;
  ZephObjectRef** serverSession() override { return &session_; }
  HRESULT executeRequest(OB_REQUEST* request) override;
  ZephConnection* connection() override { return owner_; }
  void* value() override { return nullptr; }

 private:
  ~ZephSessionProxy();
  std::atomic<std::uint32_t> refs_{0};
  ZephConnection* owner_;
  ZephObjectRef* session_ = nullptr;
};

// The session object of a language component hosted in the server.
class KVVM_API ZephComponentSession final : public ZephSessionObject {
 public:
  // The session gets a reference; a connection of its own is made with a
  // new property store of the session.
  ZephComponentSession(OB_LOCAL_SESSION* session, void* value);

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  std::uint32_t sessionId() override { return 0; }
  HRESULT createObject(const char16_t* name, OB_OBJECT** out) override;
  ZephObjectRef** serverSession() override { return nullptr; }
  HRESULT executeRequest(OB_REQUEST* request) override;
  ZephConnection* connection() override { return connection_; }
  void* value() override { return value_; }

 private:
  ~ZephComponentSession();
  std::atomic<std::uint32_t> refs_{0};
  OB_LOCAL_SESSION* session_;
  ZephConnection* connection_ = nullptr;
  void* value_;
};

// How the in-server connection finds the credentials of the calling client:
// the dispatcher library's "ZephGetUserName" and "ZephGetPassword", each
// filling a buffer of its size and a length and answering 1000.
using ZephCredentialFunction = std::int32_t (*)(char* buffer, std::int32_t size, std::int32_t* length);
struct ZephDispatcher {
  ZephCredentialFunction userName = nullptr;
  ZephCredentialFunction password = nullptr;
};
// The default looks the functions up in an already loaded "libzdispatch.dll".
using ZephDispatcherLookup = bool (*)(ZephDispatcher* out);
KVVM_API ZephDispatcherLookup zeph_install_dispatcher_lookup(ZephDispatcherLookup lookup);  // null: the default

class KVVM_API ZephConnection final : public ConnectStoreForwarder<DKV_ConnectionInterface> {
 public:
  // The store keeps the properties and the error (a reference is taken);
  // the script's connection object (may be null) gets an instance reference;
  // further is the target of the second error event and marks a connection
  // made inside the server.
  ZephConnection(OB_LOCAL_SESSION* session, ConnectObject* store, OB_OBJECT* instance, void* further);

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  HRESULT connectToServer() override;
  HRESULT disconnectServer() override;
  HRESULT createInstance(const char16_t* name, const char16_t* proxyClass, OB_OBJECT** out,
                         std::int32_t forceRemote) override;
  HRESULT createInstanceFromProxy(OB_OBJECT*) override { return kvp::E_NOTIMPL; }
  HRESULT lookup(const char16_t* component, const char16_t* className, OB_OBJECT** out, std::int32_t flag) override;
  HRESULT isConnected(std::int32_t* out) override;
  HRESULT close() override;

  // Connects inside the server for the component's name: the session proxy
  // (with a reference) of a connection to the server itself.
  static HRESULT connectInServer(OB_LOCAL_SESSION* session, const char16_t* name, ZephSessionProxy** out,
                                 ZephObjectRef** object);
  // Whether the component is written in this product.
  bool isKvComponent(const char16_t* name);
  // A CORBA user exception reached the connection: runs the script's error
  // event. 0x42134 when handled, 0 when the caller is to retry (retry set),
  // else the failure stands and the exception object becomes the session's
  // pending exception.
  HRESULT handleException(std::uint16_t number, const char16_t* text, std::int32_t* retry, OT_DATA_NODE* result,
                          OB_OBJECT* exception);

  bool connected() const { return connected_; }
  // Whether remote calls wait for their replies in the caller's request
  // queue (1) or on the calling thread (0, the default, and what the ORB
  // object functions set).
  void setAsynchronousCalls(bool on) { asynchronous_.store(on ? 1 : 0); }
  std::int32_t callMode() const { return asynchronous_.load(); }
  ZephSessionProxy* sessionProxy() const { return proxy_; }
  OB_LOCAL_SESSION* session() const { return session_; }
  ConnectObject* store() const override { return store_; }
  // Forgets the session proxy that is going away.
  void forgetProxy(ZephSessionProxy* proxy) {
    if (proxy_ == proxy) proxy_ = nullptr;
  }
  // The name the server knows a component by: with the application name in
  // front when it has no package (required: null when the property is missing).
  bool serverName(const char16_t* name, bool required, std::u16string* out);
  // A remote object of the script's session for the reference (owned from
  // here on), bound to the session object.
  HRESULT makeRemote(ZephSessionProxy* channel, ZephObjectRef* reference, const char16_t* className,
                     const char16_t* asClass, OB_OBJECT** out);

 private:
  ~ZephConnection();
  HRESULT fail(HRESULT code, std::initializer_list<smi::ErrorArg> args = {});
  // Opens the server session into the proxy.
  HRESULT openSession(ZephSessionProxy* proxy, const std::string& location, const std::string& user,
                      const std::string& password);

  std::atomic<std::uint32_t> refs_{0};
  OB_LOCAL_SESSION* session_;
  ZephSessionProxy* proxy_ = nullptr;
  ConnectObject* store_;
  void* instance_ = nullptr;  // the counted reference's place
  void* further_;
  bool connected_ = false;
  std::atomic<std::int32_t> asynchronous_{0};
  char location_[512] = {};
  friend class ZephSessionProxy;
};

// Narrows an object to its home interface by the guesses of its names: a new
// reference, or null.
KVVM_API ZephObjectRef* zeph_narrow_home(ZephObjectRef* object, const char16_t* lookupName,
                                         const char16_t* componentName, const char16_t* interfaceName);

// What the connect object makes for the application server's drivers.
KVVM_API DKV_ConnectionInterface* zeph_make_connection(OB_LOCAL_SESSION* session, ConnectObject* connect,
                                                      OB_OBJECT* instance);

// The transaction-server service of a hosted component: an instance of the
// component, or its home, reached through a connection inside the server.
KVVM_API HRESULT zeph_txn_create_instance(OB_LOCAL_SESSION* session, const char16_t* name,
                                          const char16_t* className, OB_OBJECT** out);
KVVM_API HRESULT zeph_txn_lookup(OB_LOCAL_SESSION* session, const char16_t* className, const char16_t* name,
                                 const char16_t* interfaceName, OB_OBJECT** out);

}  // namespace kvvm::dkv
