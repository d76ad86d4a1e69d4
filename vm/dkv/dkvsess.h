#pragma once
// The session service of the distributed-object protocol: service 0 of
// every transport connection. On a server it binds the connection to a
// session of its own (CREATE_SESSION), runs the application's
// connectionbegin event there, creates objects in it and ends it with the
// connectionend event (DISCONNECT, a lost link, a forced stop, the idle
// watchdog); everything that runs script code runs on the session's thread.
// It also answers the administrative requests.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/seams/seams.h"
#include "base/datetime/shtime.h"
#include "vm/dkv/dkvmsg.h"
#include "vm/dkv/smi.h"
#include "vm/export.h"
#include "vm/objmgr/obrequest.h"

class OB_LOCAL_SESSION;
class OB_SESSION_CLIENT;

namespace kvvm::dkv {

inline constexpr HRESULT DKV_S_DISCONNECTED = 0x00042137;  // the transport reads no more of the link
inline constexpr HRESULT DKV_E_NOSESSION = static_cast<HRESULT>(0x80042069u);  // E15
inline constexpr HRESULT DKV_E_HASSESSION = static_cast<HRESULT>(0x8004206Au); // E16
inline constexpr HRESULT DKV_E_ADMIN = static_cast<HRESULT>(0x80042011u);      // E17
inline constexpr HRESULT DKV_E_NOCONNECTION = static_cast<HRESULT>(0x80042014u);  // E21
inline constexpr HRESULT DKV_E_CREATESESSION = static_cast<HRESULT>(0x80042016u); // E23
inline constexpr HRESULT DKV_E_FORCED = static_cast<HRESULT>(0x8004206Cu);        // 20575
inline constexpr HRESULT DKV_E_LOST = static_cast<HRESULT>(0x8004206Eu);          // 20587
inline constexpr HRESULT DKV_E_LOOPENDED = static_cast<HRESULT>(0x80042136u);

class SessionService;

// The object requests (kinds 4-9) and the web request (127) are the
// marshaller's: it reads the call after the instance id, runs it in the
// session and replies. Until one is installed these requests are refused
// with E01.
// X(entry, type, default, kind); the defaults are dkvsess.cpp's.
#define KV_DKV_PROTOCOL_CALLS(X)                                                                                     \
  /* In the session's thread; the target is the exported object. */                                                  \
  X(object_request,                                                                                                  \
    HRESULT(SessionService* service, Connection* connection, OB_LOCAL_SESSION* session, std::uint8_t kind,           \
            std::uint8_t version, Message* message, MessageReader* reader, OB_SESSION_CLIENT* target),               \
    object_request, KV_SEAM_WEAK(dkv_object_request, "the remote-object layer is not in the program"))               \
  /* On the transport's thread. */                                                                                   \
  X(web_request, HRESULT(Message* message, std::uint8_t version, MessageReader* reader, Connection* connection),     \
    web_request_call, KV_SEAM_WEAK(dkv_exec_web_kv, "the marshaller is not in the program"))

struct ProtocolCalls {
  KV_DKV_PROTOCOL_CALLS(KV_SEAM_MEMBER)
};
KVVM_API const ProtocolCalls& default_protocol_calls();
KVVM_API const ProtocolCalls* install_protocol_calls(const ProtocolCalls* calls);  // null: the defaults

// The application's connection event (connectionbegin, connectionend) with
// the user id, password and connect string; false when the application has
// no script for it. *ran is the event's outcome, *answer its return value.
// The event runs as the protocol's calls into a session run (the caller and
// hosting marks of the session set): a run-time error of its script shows
// no box and halts nothing, and fails the event; *error, when given, then
// holds the script's error (its number, text, line and place).
bool dkv_run_connection_event(ob_this* context, const char16_t* name, const std::u16string& userId,
                              const std::u16string& password, const std::u16string& connectString, bool* ran,
                              std::int32_t* answer, smi::Error* error = nullptr);

// Registers the session service's factory as service 0 of the manager once.
KVVM_API HRESULT dkv_register_session_service(smi::ServiceManager* manager);

// A reply of the protocol carried into the waiting session's queue; its
// message through the interface {0643C2D1-BF4A-11D1-97B1-00805F8A4832}.
class KVVM_API ReplyRequest final : public OB_REQUEST {
 public:
  explicit ReplyRequest(Message* message);
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  kvp::HRESULT execute(ob_this*) override { return 0; }
  std::int32_t isSynchronous() override { return 0; }
  std::int32_t isLocal() override { return 0; }
  std::int32_t isReply() override { return 1; }
  Message* message() { return message_; }

 private:
  ~ReplyRequest() override;
  Message* message_;
};
inline constexpr kvp::IID IID_DKV_REPLY_REQUEST = {
    0x0643C2D1, 0xBF4A, 0x11D1, {0x97, 0xB1, 0x00, 0x80, 0x5F, 0x8A, 0x48, 0x32}};

// Routes a connection's replies through its session's queue, so that a
// thread waiting for a reply keeps running the requests of its session.
class KVVM_API SessionWaiter final : public smi::Waiter {
 public:
  explicit SessionWaiter(OB_LOCAL_SESSION* session);
  HRESULT Expect(std::uint32_t sequence) override;
  HRESULT AddReply(std::uint32_t sequence, std::int32_t more, Message* message) override;
  HRESULT Wait(std::uint32_t sequence, Message** message) override;
  void CancelAll() override;

 private:
  ~SessionWaiter() override;
  OB_LOCAL_SESSION* session_;
};

class KVVM_API SessionService final : public smi::Service {
 public:
  explicit SessionService(Connection* connection);

  HRESULT ProcessRequest(Connection* connection, Message* message) override;
  void ConnectionLost(std::int32_t clientSide) override;
  // Forced off (a stop request, the idle watchdog, the listener's end).
  HRESULT Close(const char16_t* requestId) override;
  std::int32_t IsIdle(std::uint32_t timeout) override;
  void SetTrace(smi::Trace* trace) override;
  // Binds the session (with a reference) and routes the connection's
  // replies through its queue; E16 when one is bound.
  HRESULT UseSession(OB_LOCAL_SESSION* session);

  OB_LOCAL_SESSION* session() const { return session_; }
  // Null once the session was torn down.
  Connection* connection() const { return connection_; }
  std::uint32_t sessionId() const { return sessionId_; }
  std::uint8_t privilege() const { return privilege_; }
  bool accepting() const { return accepting_.load(); }
  // The record of GET_CONNECTION_INFO, or null without a session.
  DKV_ConnectionInfo* MakeInfo();

  // Steps that run in the session's thread (requests posted to its queue).
  HRESULT DisconnectStep(Message* message);
  HRESULT CreateInstanceStep(Message* message, MessageReader* reader);
  HRESULT ConnectionBeginScript(Message* message);
  // Answers the request with the error reply when the connection's record
  // holds a failure; 0.
  HRESULT SendErrorIfAny(Message* message);
  // Ends the link and lets the session go; with drain the requests still
  // queued run first.
  void Teardown(bool drain);

 private:
  ~SessionService() override;
  void CountChanged(bool added, std::uint32_t count) override;
  void TraceLine(std::uint32_t classes, std::uint32_t id, std::initializer_list<smi::ErrorArg> args);
  HRESULT CreateSessionStep(Message* message, MessageReader* reader);
  HRESULT ConnectionBegin(Message* message);
  HRESULT ConnectionInfo(Message* message, MessageReader* reader);
  HRESULT StopConnect(Message* message, MessageReader* reader);
  HRESULT StopServer(Message* message, MessageReader* reader);
  HRESULT Post(std::uint8_t kind, std::uint8_t version, Message* message, MessageReader* reader,
               OB_SESSION_CLIENT* target, const char16_t* requestId);
  void MemoryStatistics();
  // On a client: the link was lost or forced off.
  void ErrorNotice(HRESULT code);
  void RecordReadFailure(HRESULT hr, std::uint32_t place);

  // Read by the connection's receiving thread while the session's thread
  // may tear the service down. Teardown lets go of the link and the session
  // under linkLock_; a thread that reads them for another connection (the
  // connection list) takes what it needs under it too.
  std::mutex linkLock_;
  std::atomic<Connection*> connection_;
  smi::Trace* trace_ = nullptr;
  OB_LOCAL_SESSION* session_ = nullptr;
  std::uint32_t sessionId_ = 0;
  std::u16string computerName_;
  std::u16string systemUserName_;
  std::u16string userId_;
  std::u16string password_;  // for the two connection events only
  std::u16string connectString_;
  std::uint8_t privilege_ = 0;
  std::atomic<bool> accepting_{true};
  std::atomic<bool> forced_{false};
  std::int32_t requestCount_ = 0;
  SHTime connectTime_{};
  // The instant of the last request, in 100-nanosecond units since 1601
  // UTC: taken for every request, made local time only when asked for.
  std::atomic<std::int64_t> lastRequestStamp_{0};
};

}  // namespace kvvm::dkv
