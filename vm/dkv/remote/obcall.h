#pragma once
// Calls on an object of another session, as requests of that session's
// queue. The calling side (a remote object) builds a request around a call
// message from its channel's factory, fills it and hands it to the channel;
// the target side takes the call out of the message, runs it on the target
// session's thread and answers through the same message. The message decides
// how the call travels (copied between the pools of one process, or written
// into a transport message of the distributed-object protocol).
#include <cstddef>
#include <cstdint>
#include <new>

#include "base/heap/kvheap_recycled.h"
#include "platform/com/com.h"
#include "vm/export.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obrequest.h"
#include "vm/values/ottools.h"

class OB_LOCAL_SESSION;
class OB_OBJECT;
struct RT_ERROR_STRUCT;

// Message kinds.
enum : std::int32_t {
  OB_CALL_INVOKE = 1,
  OB_CALL_SET_FIELD = 2,
  OB_CALL_GET_FIELD = 3,
  OB_CALL_DESTROY = 4,
  OB_CALL_POSTED_DESTROY = 5,
};

// The message of one call.
class KVVM_API ObCallMessage : public kvp::IUnknown {
 public:
  virtual void setSequenceNumber(std::uint32_t number) = 0;
  virtual std::uint32_t getSequenceNumber() = 0;
  // ---- Calling side ----
  virtual kvp::HRESULT setKind(std::int32_t kind) = 0;
  // The remote object whose handle the call addresses.
  virtual kvp::HRESULT setTarget(OB_OBJECT* remote) = 0;
  virtual kvp::HRESULT setRoutineNumber(std::uint16_t number, std::int32_t synchronous) = 0;
  virtual kvp::HRESULT setRoutineName(const char16_t* name, std::int32_t synchronous) = 0;
  virtual kvp::HRESULT setFieldNumber(std::uint16_t number) = 0;
  // Not copied: the caller's records stay the caller's until finish.
  virtual kvp::HRESULT setValues(std::uint16_t count, OT_DATA_NODE* values) = 0;
  // Checks the content for its kind and prepares it for the other side.
  virtual kvp::HRESULT finish() = 0;
  // ---- Target side ----
  virtual kvp::HRESULT replyWithResult(OT_DATA_NODE* result, std::int32_t freeResult) = 0;
  virtual kvp::HRESULT replyWithError(const RT_ERROR_STRUCT* error) = 0;
  virtual kvp::HRESULT replyWithException(OB_OBJECT* exception) = 0;
  // ---- Calling side, after the wait ----
  virtual kvp::HRESULT processReply(kvp::HRESULT waitResult, OB_REQUEST* reply) = 0;
  // ---- Target side ----
  // Drops the hold that the calling side had on the target (a posted
  // destruction, and after a destruction).
  virtual kvp::HRESULT releaseTarget() = 0;
  // The target object of the call (no reference), or null with a failure.
  virtual kvp::HRESULT getTarget(OB_OBJECT** out) = 0;
  // Destroys the target object.
  virtual kvp::HRESULT destroyTarget() = 0;
  virtual kvp::HRESULT getRoutineNumber(std::uint16_t* number, std::int32_t* synchronous) = 0;
  virtual kvp::HRESULT getRoutineName(const char16_t** name, std::int32_t* synchronous) = 0;
  virtual kvp::HRESULT getFieldNumber(std::uint16_t* number) = 0;
  // The routine's or field's name for error texts.
  virtual kvp::HRESULT getName(const char16_t** name) = 0;
  virtual kvp::HRESULT getValueCount(std::uint16_t* count) = 0;
  virtual kvp::HRESULT getValues(OT_DATA_NODE** values) = 0;
  // ---- Calling side ----
  // The result; an error of the callee is raised here as a run-time error.
  virtual kvp::HRESULT getResult(OT_DATA_NODE* out) = 0;

 protected:
  ~ObCallMessage() = default;
};

// What a channel hands out for IID_OB_CALL_MESSAGE_FACTORY.
class KVVM_API ObCallMessageFactory : public kvp::IUnknown {
 public:
  // A message with one reference for the caller.
  virtual kvp::HRESULT create(ob_this* caller, ObCallMessage** out) = 0;

 protected:
  ~ObCallMessageFactory() = default;
};

inline constexpr kvp::IID IID_OB_CALL_MESSAGE_FACTORY = {
    0x80202300, 0xBF38, 0x11D1, {0x97, 0xB1, 0x00, 0x80, 0x5F, 0x8A, 0x48, 0x32}};

// The request that stands for a reply in the waiting session's queue, which
// matches it with the awaited call by its sequence number. It is never run.
class KVVM_API ObReplyRequest : public OB_REQUEST {
 public:
  kvp::HRESULT execute(ob_this*) override { return static_cast<kvp::HRESULT>(0x80004005u); }
  std::int32_t isSynchronous() override { return 1; }
  std::int32_t isLocal() override { return 0; }
  std::int32_t isReply() override { return 1; }
};

// The request of one call: it holds its message (one reference) and
// forwards QueryInterface to it. The kinds run the call in the target
// session.
class KVVM_API ObCallRequest : public OB_REQUEST {
 public:
  // Given to a constructor: the request takes over the caller's reference
  // of the message, where it would take one of its own.
  struct TakeReference {};

  explicit ObCallRequest(ObCallMessage* message);
  ObCallRequest(ObCallMessage* message, TakeReference);

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  void setSequenceNumber(std::uint32_t sequenceNumber) override;
  std::int32_t isLocal() override { return 0; }
  std::int32_t isReply() override { return 0; }
  // A call that the target's queue drops unexecuted (its session ends) is
  // answered as an aborted one, so that a waiting caller is not left
  // without a reply.
  void cancel(ob_this* context) override { abort(context); }
  virtual std::int32_t exceptionForwarded() { return 0; }

  // Builds the error record of the message id with the name as its argument;
  // with forward it becomes the message's reply. The record is freed.
  kvp::HRESULT reportError(ob_this* context, std::int32_t messageId, const char16_t* name, bool forward);
  kvp::HRESULT processReply(kvp::HRESULT waitResult, OB_REQUEST* reply) {
    return message_->processReply(waitResult, reply);
  }
  ObCallMessage* message() const { return message_; }

 protected:
  ~ObCallRequest() override;
  // Lowers the call level raised by an execution, with the end-of-level work at 0.
  static void leave_level(ob_this* context);
  ObCallMessage* message_;
};

// A request of a call is made with every call: its block comes from those
// its thread kept (kvheap::Recycled). A new-expression gives null when the
// heap is out of memory, as a request's does.
class KVVM_API ObInvokeRequest final : public ObCallRequest, public kvheap::Recycled<ObInvokeRequest> {
 public:
  static void* operator new(std::size_t n) noexcept { return Recycled::operator new(n, std::nothrow); }
  static void operator delete(void* block, std::size_t n) noexcept { Recycled::operator delete(block, n); }
  ObInvokeRequest(ObCallMessage* message, std::int32_t synchronous)
      : ObCallRequest(message), synchronous_(synchronous) {}
  ObInvokeRequest(ObCallMessage* message, std::int32_t synchronous, TakeReference taken)
      : ObCallRequest(message, taken), synchronous_(synchronous) {}
  kvp::HRESULT fillByNumber(OB_OBJECT* target, std::uint16_t routine, std::uint16_t count, OT_DATA_NODE* args,
                            std::int32_t synchronous) {
    return fill(target, nullptr, routine, count, args, synchronous);
  }
  kvp::HRESULT fillByName(OB_OBJECT* target, const char16_t* name, std::uint16_t count, OT_DATA_NODE* args,
                          std::int32_t synchronous) {
    return fill(target, name, 0xFFFF, count, args, synchronous);
  }
  kvp::HRESULT execute(ob_this* context) override;
  kvp::HRESULT abort(ob_this* context) override;
  std::int32_t isSynchronous() override { return synchronous_; }
  std::int32_t exceptionForwarded() override { return exceptionForwarded_; }
  // The result of a synchronous invocation; E_FAIL for a posted one.
  kvp::HRESULT getResult(OT_DATA_NODE* out);

 private:
  kvp::HRESULT fill(OB_OBJECT* target, const char16_t* name, std::uint16_t routine, std::uint16_t count,
                    OT_DATA_NODE* args, std::int32_t synchronous);
  std::int32_t synchronous_;
  std::int32_t exceptionForwarded_ = 0;
};

class KVVM_API ObFieldRequest final : public ObCallRequest, public kvheap::Recycled<ObFieldRequest> {
 public:
  static void* operator new(std::size_t n) noexcept { return Recycled::operator new(n, std::nothrow); }
  static void operator delete(void* block, std::size_t n) noexcept { Recycled::operator delete(block, n); }
  // write: a field write, else a field read.
  ObFieldRequest(ObCallMessage* message, bool write) : ObCallRequest(message), write_(write) {}
  ObFieldRequest(ObCallMessage* message, bool write, TakeReference taken)
      : ObCallRequest(message, taken), write_(write) {}
  kvp::HRESULT fill(OB_OBJECT* target, std::uint16_t field, OT_DATA_NODE* value);
  kvp::HRESULT execute(ob_this* context) override;
  kvp::HRESULT abort(ob_this* context) override;
  std::int32_t isSynchronous() override { return 1; }
  // The value of a field read.
  kvp::HRESULT getResult(OT_DATA_NODE* out);

 private:
  bool write_;
};

class KVVM_API ObDestroyRequest final : public ObCallRequest {
 public:
  ObDestroyRequest(ObCallMessage* message, bool posted) : ObCallRequest(message), posted_(posted) {}
  kvp::HRESULT fill(OB_OBJECT* target);
  kvp::HRESULT execute(ob_this* context) override;
  kvp::HRESULT abort(ob_this* context) override;
  std::int32_t isSynchronous() override { return posted_ ? 0 : 1; }
  // Raises the far side's error of a synchronous destruction in the caller;
  // E_FAIL for a posted one.
  kvp::HRESULT raiseError();

 private:
  bool posted_;
};
