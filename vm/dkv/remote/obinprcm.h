#pragma once
// Calls between sessions of one process. A remote object of another session
// of the process reaches it through that session's in-process channel; the
// channel's factory is the target session's call object, and the message it
// makes copies every value between the two sessions' pools: arguments and
// field values on the way out, the result, the run-time error and the
// by-reference values on the way back. Object references become remote
// objects of the receiving session, or the local object again when they come
// home; structures and arrays travel by value.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/com/com.h"
#include "vm/dkv/remote/obcall.h"
#include "vm/dkv/remote/obobjrem.h"
#include "vm/export.h"

class OB_INPROC_CALL_INFO;
class OB_LOCAL_SESSION;
class OB_SESSION_CONNECTION;

// The message of one call between two sessions of the process: the object
// manager's call description, and the reply that it queues in the caller's
// session.
class KVVM_API ObInProcMessage final : public ObCallMessage {
 public:
  // A message with one reference, or null when none can be made.
  static ObInProcMessage* create(OB_LOCAL_SESSION* caller, OB_LOCAL_SESSION* callee);

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  void setSequenceNumber(std::uint32_t number) override;
  std::uint32_t getSequenceNumber() override;
  kvp::HRESULT setKind(std::int32_t kind) override;
  kvp::HRESULT setTarget(OB_OBJECT* remote) override;
  kvp::HRESULT setRoutineNumber(std::uint16_t number, std::int32_t synchronous) override;
  kvp::HRESULT setRoutineName(const char16_t* name, std::int32_t synchronous) override;
  kvp::HRESULT setFieldNumber(std::uint16_t number) override;
  kvp::HRESULT setValues(std::uint16_t count, OT_DATA_NODE* values) override;
  kvp::HRESULT finish() override;
  kvp::HRESULT replyWithResult(OT_DATA_NODE* result, std::int32_t freeResult) override;
  kvp::HRESULT replyWithError(const RT_ERROR_STRUCT* error) override;
  // Exception objects do not cross sessions: E_NOTIMPL.
  kvp::HRESULT replyWithException(OB_OBJECT* exception) override;
  kvp::HRESULT processReply(kvp::HRESULT waitResult, OB_REQUEST* reply) override;
  kvp::HRESULT releaseTarget() override;
  kvp::HRESULT getTarget(OB_OBJECT** out) override;
  kvp::HRESULT destroyTarget() override;
  kvp::HRESULT getRoutineNumber(std::uint16_t* number, std::int32_t* synchronous) override;
  kvp::HRESULT getRoutineName(const char16_t** name, std::int32_t* synchronous) override;
  kvp::HRESULT getFieldNumber(std::uint16_t* number) override;
  kvp::HRESULT getName(const char16_t** name) override;
  kvp::HRESULT getValueCount(std::uint16_t* count) override;
  kvp::HRESULT getValues(OT_DATA_NODE** values) override;
  kvp::HRESULT getResult(OT_DATA_NODE* out) override;

  std::int32_t replied() const { return replied_; }

  // On the object manager's heap, as the session objects are.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block);

 private:
  ObInProcMessage(OB_LOCAL_SESSION* caller, OB_LOCAL_SESSION* callee, OB_INPROC_CALL_INFO* call);
  ~ObInProcMessage();
  // Queues the reply in the caller's session (a synchronous call only).
  kvp::HRESULT reply();

  std::atomic<std::int32_t> refs_{1};
  OB_LOCAL_SESSION* caller_;
  [[maybe_unused]] OB_LOCAL_SESSION* callee_;  // the session called
  OB_INPROC_CALL_INFO* call_;
  std::int32_t kind_ = 0;
  std::int32_t synchronous_ = 1;
  std::int32_t answered_ = 0;
  std::int32_t replied_ = 0;
};

// The call object of a session: the factory of the messages whose target is
// that session. It does not hold the session, which owns it.
class KVVM_API ObInProcCall final : public ObCallMessageFactory {
 public:
  explicit ObInProcCall(OB_LOCAL_SESSION* target) : target_(target) {}
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT create(ob_this* caller, ObCallMessage** out) override;

  // On the object manager's heap, as the session objects are.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block);

 private:
  ~ObInProcCall() = default;
  std::atomic<std::int32_t> refs_{0};
  OB_LOCAL_SESSION* target_;
};

// The in-process channel of remote objects: the connection of the creating
// session to the target session. It answers what the target session answers
// (its identity, its call object).
class KVVM_API ObInProcChannel final : public ObRemoteChannel {
 public:
  // A channel with one reference over the connection (which it holds).
  static ObInProcChannel* create(OB_SESSION_CONNECTION* connection);

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  std::uint32_t sessionId() override;
  std::int32_t busy() override;
  kvp::HRESULT endSession() override { return 0; }
  kvp::HRESULT createObject(const char16_t* className, OB_OBJECT** out) override;
  kvp::HRESULT send(OB_REQUEST* request) override;
  kvp::HRESULT replyReceived() override { return 0; }
  kvp::HRESULT attach(OB_OBJECT* remote) override;
  kvp::HRESULT detach(OB_OBJECT* remote) override;

  OB_LOCAL_SESSION* targetSession() const;
  std::size_t attachedCount() const { return attached_.size(); }

  // On the object manager's heap, as the session objects are.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block);

 private:
  explicit ObInProcChannel(OB_SESSION_CONNECTION* connection);
  ~ObInProcChannel();
  std::atomic<std::int32_t> refs_{1};
  OB_SESSION_CONNECTION* connection_;
  std::vector<OB_OBJECT*> attached_;
};

// The session that an in-process channel leads to, with a reference; null
// for a channel of a connection.
KVVM_API OB_LOCAL_SESSION* ob_inproc_channel_session(kvp::IUnknown* channel);

// A remote object in the creating session for the object that the client
// key names in the connection's other session; it takes over one reference
// of that client record.
KVVM_API kvp::HRESULT ob_inproc_create_remote(OB_LOCAL_SESSION* creator, OB_SESSION_CONNECTION* connection,
                                              std::uint32_t clientKey, const char16_t* className,
                                              const char16_t* asClassName, OB_OBJECT** out);
