#pragma once
// Both ends of a connection of the distributed-object protocol: the common
// base that owns the transport connection, counts the calls in progress
// (a disconnect or final release asked for during a call waits for its end)
// and owns the channel through which the remote objects made over the
// connection send their calls; and the client connection that stands behind
// a script's connection object once it connected.
#include <atomic>
#include <cstdint>
#include <string>

#include "vm/dkv/dkvmsg.h"
#include "vm/dkv/obconect.h"
#include "vm/dkv/remote/obobjrem.h"
#include "vm/dkv/smi.h"
#include "vm/export.h"

class ObCallMessageFactory;

namespace kvvm::dkv {

class DKV_Connection;

// The channel of the remote objects of one protocol connection.
class KVVM_API DKV_RemoteChannel final : public ObRemoteChannel {
 public:
  // Makes the protocol's message factory for the connection's session and
  // transport connection.
  DKV_RemoteChannel(DKV_Connection* owner, std::uint32_t sessionId);

  // The message factory (IID_OB_CALL_MESSAGE_FACTORY) unless closing.
  HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  std::uint32_t sessionId() override { return sessionId_; }
  std::int32_t busy() override { return 0; }
  HRESULT endSession() override { return static_cast<HRESULT>(0x80004005u); }
  HRESULT createObject(const char16_t* className, OB_OBJECT** out) override;
  HRESULT send(OB_REQUEST* request) override;
  HRESULT replyReceived() override;
  HRESULT attach(OB_OBJECT* remote) override;
  HRESULT detach(OB_OBJECT* remote) override;
  // Destroys every attached remote object (forced, no request sent).
  HRESULT destroyAll();
  // The owning connection ends: every later operation fails.
  void orphan();
  DKV_Connection* owner() const { return owner_; }
  std::size_t attachedCount() const;

 private:
  ~DKV_RemoteChannel();
  struct Node {
    Node* next;
    Node* previous;
    OB_OBJECT* object;
  };
  std::atomic<std::uint32_t> refs_{0};
  DKV_Connection* owner_;
  std::uint32_t sessionId_;
  ObCallMessageFactory* factory_ = nullptr;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  std::int32_t closing_ = 0;
};

class KVVM_API DKV_Connection : public DKV_ConnectionInterface {
 public:
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  virtual HRESULT handleError(HRESULT result, std::int32_t* retry, OT_DATA_NODE* returnValue,
                              std::int32_t raise) = 0;
  HRESULT markDisconnectPending();
  HRESULT markDisconnectAndReleasePending();
  // Begins a call and sends; without wait the call ends at once.
  HRESULT send(smi::Message* message, bool wait);
  // Waits for the reply and ends the call.
  HRESULT receive(std::uint32_t sequence, smi::Message** reply);
  HRESULT endCall();
  // A remote object's request: its transport message goes out without a
  // wait here; a synchronous one counts as a call until its reply.
  HRESULT sendRequest(OB_REQUEST* request);

  DKV_RemoteChannel* channel() const { return channel_; }
  smi::Connection* transport() const { return transport_; }
  OB_LOCAL_SESSION* session() const { return session_; }
  std::int32_t callsInProgress() const { return calls_; }

 protected:
  explicit DKV_Connection(OB_LOCAL_SESSION* session);
  DKV_Connection(OB_LOCAL_SESSION* session, smi::Connection* transport, std::uint32_t farSession);
  virtual ~DKV_Connection();
  void TraceRefs(std::uint32_t id, std::uint32_t count);
  // Lets go of the channel (its remote objects destroyed) and closes and
  // releases the transport connection; once, whichever end calls it first.
  void EndLinks();

  std::atomic<std::uint32_t> refs_{0};
  std::int32_t disconnectPending_ = 0;
  std::int32_t releasePending_ = 0;
  std::int32_t calls_ = 0;
  DKV_RemoteChannel* channel_ = nullptr;
  smi::Connection* transport_ = nullptr;
  OB_LOCAL_SESSION* session_;
  // The client's end closes its transport connection when it goes; the
  // server's leaves it to the session service.
  bool closesTransport_ = true;
};

// The identifier under which the client connection gives its
// administrative operations.
inline constexpr kvp::IID IID_DKV_CLIENT_CONNECTION = {
    0x091C9C82, 0xC970, 0x11D1, {0x84, 0x72, 0x00, 0x80, 0x5F, 0x8A, 0xF0, 0x32}};

class KVVM_API DKV_ClientConnection final : public ConnectStoreForwarder<DKV_Connection> {
 public:
  DKV_ClientConnection(OB_LOCAL_SESSION* session, ConnectObject* connect, OB_OBJECT* instance);

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  HRESULT connectToServer() override;
  HRESULT disconnectServer() override { return disconnectFromServer(true); }
  HRESULT createInstance(const char16_t* className, const char16_t* asClass, OB_OBJECT** out,
                         std::int32_t forceRemote) override;
  HRESULT createInstanceFromProxy(OB_OBJECT* proxy) override;
  HRESULT lookup(const char16_t* component, const char16_t* className, OB_OBJECT** out, std::int32_t flag) override;
  HRESULT isConnected(std::int32_t* out) override;
  HRESULT close() override;
  HRESULT handleError(HRESULT result, std::int32_t* retry, OT_DATA_NODE* returnValue, std::int32_t raise) override;

  HRESULT disconnectFromServer(bool request);
  // A reference for the transport's thread, unless the last one is already
  // gone (the object is being destroyed).
  bool AddRefUnlessEnding();
  HRESULT stopConnect(const char16_t* clientId);
  HRESULT stopServer();
  HRESULT getConnectionInfo(ConnectionInfoList* out);
  HRESULT getSessionInfo(ConnectionInfoList* out);

  std::uint8_t privilege() const { return privilege_; }
  bool local() const { return local_ != 0; }

 private:
  ConnectObject* store() const override { return connect_; }
  ~DKV_ClientConnection() override;
  bool connected() const { return channel_ != nullptr; }
  // One request with its reply, retried while the error handling asks:
  // write fills the message (once), read takes the reply.
  template <typename Write, typename Read>
  HRESULT Exchange(Write write, Read read);
  HRESULT Fail(HRESULT code, std::initializer_list<smi::ErrorArg> args = {});
  void TraceLine(std::uint32_t classes, std::uint32_t id, std::initializer_list<smi::ErrorArg> args);
  // The checks in front of an administrative request.
  HRESULT AdminCheck(bool needsAdministrator);

  ConnectObject* connect_;
  // Set once the object is listed for its transport's notices.
  bool listed_ = false;
  std::int32_t local_ = 0;
  std::uint8_t privilege_ = 0;
  void* instance_ = nullptr;  // the counted reference's place
};

// The server's end of a protocol connection: made by the session service
// when a client asked for its session, kept by the transport connection as
// a child, and the owner of the channel on which objects of the client that
// arrive at the server are called back. It has no connect or disconnect of
// its own; its property, trace and error operations are the transport
// connection's.
class KVVM_API DKV_ServerConnection final : public DKV_Connection {
 public:
  DKV_ServerConnection(OB_LOCAL_SESSION* session, smi::Connection* transport, std::uint32_t clientSession);

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  HRESULT setProperty(const char16_t* name, const char16_t* value) override;
  HRESULT setOptionList(const char16_t* name, const char16_t* value) override;
  HRESULT getProperty(const char16_t* name, const char16_t** out) override;  // 0 also when missing
  HRESULT getPropertyInt(const char16_t* name, std::int32_t* out) override;
  HRESULT getPropertyIntDefault(const char16_t*, std::int32_t, std::int32_t*) override { return kNotImpl; }
  HRESULT getOrbArguments(std::int32_t*, const char16_t***) override { return kNotImpl; }
  HRESULT freeArguments(const char16_t**) override { return kNotImpl; }
  HRESULT setTraceOptions(const char16_t* text) override;
  HRESULT getTraceOptions(const char16_t** out) override;
  HRESULT getErrorNumber(std::int32_t* out) override;
  HRESULT getErrorText(const char16_t** out) override;
  HRESULT setErrorV(HRESULT code, const smi::ErrorArg* args, std::size_t count) override;
  HRESULT connectToServer() override { return kFailed; }
  HRESULT disconnectServer() override { return disconnectWithRequest(true); }
  HRESULT createInstance(const char16_t*, const char16_t*, OB_OBJECT**, std::int32_t) override { return kFailed; }
  HRESULT createInstanceFromProxy(OB_OBJECT*) override { return kFailed; }
  HRESULT lookup(const char16_t*, const char16_t*, OB_OBJECT**, std::int32_t) override { return kFailed; }
  HRESULT isConnected(std::int32_t* out) override;
  HRESULT close() override { return kFailed; }
  // Raises the transport connection's last error in the server session
  // when asked; never asks for a retry.
  HRESULT handleError(HRESULT result, std::int32_t* retry, OT_DATA_NODE* returnValue, std::int32_t raise) override;
  HRESULT disconnectWithRequest(bool) { return kFailed; }

 private:
  static constexpr HRESULT kFailed = static_cast<HRESULT>(0x80004005u);
  static constexpr HRESULT kNotImpl = static_cast<HRESULT>(0x80004001u);
  ~DKV_ServerConnection() override;
  std::u16string errorText_;
};

// Makes the server connection of a transport connection whose client got a
// session (the transport connection keeps it); 0 or a failure.
KVVM_API HRESULT dkv_make_server_connection(smi::Connection* transport, OB_LOCAL_SESSION* session,
                                            std::uint32_t clientSession);
// The server connection of a transport connection, or null (no reference).
KVVM_API DKV_ServerConnection* dkv_server_connection_of(smi::Connection* transport);

// A server's listener of the protocol: a transport listener of the process's
// service manager, started and stopped with the driver, location and
// application its properties name.
class KVVM_API DKV_LISTENER final : public kvp::IUnknown {
 public:
  // The session object whose storage the memory statistics report.
  explicit DKV_LISTENER(OB_LOCAL_SESSION* session);

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  HRESULT setProperty(const char16_t* name, const char16_t* value);
  HRESULT setOptionList(const char16_t* name, const char16_t* value);
  // E_FAIL and null when missing.
  HRESULT getProperty(const char16_t* name, const char16_t** out);
  HRESULT getPropertyInt(const char16_t* name, std::int32_t* out);
  HRESULT setTraceOptions(const char16_t* text);
  HRESULT getTraceOptions(const char16_t** out);
  HRESULT getErrorCode(HRESULT* out);
  std::u16string getErrorText();
  HRESULT setError(HRESULT code, std::initializer_list<smi::ErrorArg> args = {});
  std::uint32_t idleTimeout() const { return idleTimeout_; }
  void setIdleTimeout(std::uint32_t timeout) { idleTimeout_ = timeout; }
  bool isListening() const { return listening_ != 0; }
  HRESULT startListening();
  HRESULT stopListening();
  smi::Listener* transport() const { return listener_; }

 private:
  ~DKV_LISTENER();
  void TraceLine(std::uint32_t classes, std::uint32_t id, std::initializer_list<smi::ErrorArg> args);

  std::atomic<std::uint32_t> refs_{0};
  std::uint32_t idleTimeout_ = 0;
  smi::Listener* listener_ = nullptr;
  std::int32_t listening_ = 0;
  [[maybe_unused]] OB_LOCAL_SESSION* session_;  // the session that listens
};

// A new client connection (no reference yet): what the connect object makes
// for the protocol's drivers.
KVVM_API DKV_ConnectionInterface* dkv_make_client_connection(OB_LOCAL_SESSION* session, ConnectObject* connect,
                                                             OB_OBJECT* instance);

// A client's transport connection was lost (20587) or its server forced it
// off (20575): the client connection that owns it hears of it in its own
// session, where it disconnects without a request, records the failure and
// lets the script's error event decide. Called on the transport's thread;
// 0 or the post's failure.
KVVM_API HRESULT dkv_connection_error_notice(smi::Connection* transport, HRESULT code);

// Runs the script's "error" event of a connection object when its class has
// a script for it, with the error's number and text, and the action the
// script chose (an exceptionaction value, 0 when left alone) and the value
// it returned (the caller's from here on); false when no event ran.
KVVM_API bool dkv_run_error_event(ob_this* s, OB_OBJECT* instance, std::uint16_t number, const char16_t* text,
                                  std::int32_t* action, OT_DATA_NODE* returned);
// Actions a connection's error event chooses.
enum : std::int32_t { DKV_ACTION_FAIL = 0, DKV_ACTION_IGNORE = 1, DKV_ACTION_RETRY = 2, DKV_ACTION_SUBSTITUTE = 3 };
// What the action makes of the failure: 0x00042134 (handled) or 0 when it
// no longer stands (a null value, a retry asked for, or the returned value
// given to the caller's value), else E_FAIL. The returned value is freed
// unless the caller's value took it.
KVVM_API HRESULT dkv_apply_error_action(ob_this* s, std::int32_t action, OT_DATA_NODE* returned, OT_DATA_NODE* value,
                                        std::int32_t* retry);

// The name of the declared class of an object argument passed by reference
// (the packet's type), or of the record's type; null when none.
KVVM_API const char16_t* dkv_declared_class(ob_this* s, const OT_DATA_NODE* arg, const OT_DATA_NODE* record);

}  // namespace kvvm::dkv
