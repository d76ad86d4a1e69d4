#pragma once
// The call message of remote objects of the application server: a function
// call, a property write or read, or a destruction becomes an ORB request on
// the target's object reference, named as the server's interface names the
// routine or property; the reply's result (or its exception, raised in the
// calling session as an exception object) is read back into the caller.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vm/dkv/appserver/zephconn.h"
#include "vm/dkv/appserver/zephvalue.h"
#include "vm/dkv/remote/obcall.h"

struct RT_ERROR_STRUCT;

namespace kvvm::dkv {

// Run-time messages of calls across the boundary.
inline constexpr std::int32_t ZEPH_MSG_USER_EXCEPTION = 20593;    // "CORBA User Exception: %s"
inline constexpr std::int32_t ZEPH_MSG_SYSTEM_EXCEPTION = 20594;  // "CORBA System Exception: %s"
inline constexpr std::int32_t ZEPH_MSG_DYNAMIC_CALL = 20565;

// The script class of a CORBA system exception's code (1 to 30; else null),
// and the code of a class name, whatever its case (30 for another name).
KVVM_API const char16_t* zeph_system_exception_class(std::int32_t code);
KVVM_API std::int32_t zeph_system_exception_code(std::u16string_view className);
// A hosted component's run-time error as the member of its user exception:
// text;number;line;object;class;routine; (a missing name as a blank).
KVVM_API std::string zeph_compose_component_error(const RT_ERROR_STRUCT& record);
// The fields of that text; false when it has fewer than six.
struct ZephComponentError {
  std::u16string text, objectName, className, routineName;
  std::int32_t number = 0, line = 0;
};
KVVM_API bool zeph_parse_component_error(std::string_view member, ZephComponentError* out);

class ZephMarshaling;

// What a call's message answers for IID_DKV_CALL_MESSAGE: the sink of its
// reply, which hands out the message's stream and takes an asynchronous
// reply for it. The sink does not keep its message: once the message is
// gone, it answers E_FAIL.
class KVVM_API ZephReplySink final : public kvp::IUnknown {
 public:
  explicit ZephReplySink(ZephMarshaling* message) : message_(message) {}
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override;
  // The message's stream, with a reference.
  kvp::HRESULT getStream(ZephStream** out);
  kvp::HRESULT replyArrived(kvp::HRESULT status, ZephStream* reply);
  // The message, with a reference.
  kvp::HRESULT getMessage(ZephMarshaling** out);
  // The message is going.
  void detach();

 private:
  ~ZephReplySink() = default;
  std::atomic<std::uint32_t> refs_{0};
  std::mutex lock_;
  ZephMarshaling* message_;
};

class KVVM_API ZephMarshaling final : public ObCallMessage, public ZephCall {
 public:
  ZephMarshaling(ZephConnection* connection, ob_this* session);
  // The request's stream, with a reference; E_FAIL when there is none yet.
  kvp::HRESULT getStream(ZephStream** out);

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  void setSequenceNumber(std::uint32_t number) override { sequence_ = number; }
  std::uint32_t getSequenceNumber() override { return sequence_; }
  kvp::HRESULT setKind(std::int32_t kind) override;
  kvp::HRESULT setTarget(OB_OBJECT* remote) override;
  kvp::HRESULT setRoutineNumber(std::uint16_t number, std::int32_t synchronous) override;
  kvp::HRESULT setRoutineName(const char16_t* name, std::int32_t synchronous) override;
  kvp::HRESULT setFieldNumber(std::uint16_t number) override;
  kvp::HRESULT setValues(std::uint16_t count, OT_DATA_NODE* values) override;
  kvp::HRESULT finish() override;
  // The serving side is the component host's.
  kvp::HRESULT replyWithResult(OT_DATA_NODE*, std::int32_t) override { return kvp::E_NOTIMPL; }
  kvp::HRESULT replyWithError(const RT_ERROR_STRUCT*) override { return kvp::E_NOTIMPL; }
  kvp::HRESULT replyWithException(OB_OBJECT*) override { return kvp::E_NOTIMPL; }
  kvp::HRESULT processReply(kvp::HRESULT waitResult, OB_REQUEST* reply) override;
  kvp::HRESULT releaseTarget() override { return 0; }
  kvp::HRESULT getTarget(OB_OBJECT** out) override;
  kvp::HRESULT destroyTarget() override { return kvp::E_NOTIMPL; }
  kvp::HRESULT getRoutineNumber(std::uint16_t* number, std::int32_t* synchronous) override;
  kvp::HRESULT getRoutineName(const char16_t** name, std::int32_t* synchronous) override;
  kvp::HRESULT getFieldNumber(std::uint16_t* number) override;
  kvp::HRESULT getName(const char16_t** name) override;
  kvp::HRESULT getValueCount(std::uint16_t* count) override;
  kvp::HRESULT getValues(OT_DATA_NODE** values) override;
  kvp::HRESULT getResult(OT_DATA_NODE* out) override;

  // Sends the request and takes the reply into the stream; an asynchronous
  // call returns at once, and its reply is queued to the caller's session
  // when it arrives (ZEPH_S_REPLY_LATER).
  kvp::HRESULT run(OB_LOCAL_SESSION* caller, OB_REQUEST* request) override;
  // The reply of an asynchronous call: its status and stream (none when the
  // wait ended without it). The result and the by-reference values are read
  // into the calling session, or the exception it carries is raised there.
  kvp::HRESULT replyArrived(kvp::HRESULT status, ZephStream* reply);

  const std::string& operation() const { return operation_; }
  bool done() const { return done_; }

 private:
  ~ZephMarshaling();
  kvp::HRESULT finishInvoke();
  kvp::HRESULT finishProperty(bool write);
  kvp::HRESULT openStream(bool oneWay);
  // Raises the exception of the reply in the calling session, through the
  // connection's error handling.
  kvp::HRESULT raiseException();
  kvp::HRESULT handOver(RT_ERROR_STRUCT* record, const char16_t* className);
  // Writes the request again for another try.
  kvp::HRESULT rearm();
  kvp::HRESULT narrow();
  // An object result: a remote object of the result's class, bound to the target's session object.
  kvp::HRESULT readObject(OT_DATA_NODE* value);
  // Reads the result and the by-reference values of a normal reply.
  kvp::HRESULT readReply();
  ZephObjectRef* targetReference() const;

  std::atomic<std::uint32_t> refs_{0};
  std::uint32_t sequence_ = 0;
  ZephReplySink* sink_ = nullptr;
  ZephConnection* connection_;
  ob_this* s_;
  smi::Trace* trace_;
  ZephStream* stream_ = nullptr;
  ZephValueCodec codec_;
  std::int32_t kind_ = 0;
  OB_OBJECT* target_ = nullptr;
  std::uint16_t routine_ = 0xFFFF;
  std::u16string routineName_;
  std::int32_t synchronous_ = 1;
  std::uint16_t field_ = 0xFFFF;
  std::uint16_t argCount_ = 0;
  OT_DATA_NODE* args_ = nullptr;
  OT_DATA_NODE result_{};
  bool resultExpected_ = false;
  bool replyRead_ = false;
  bool done_ = false;
  bool nullIndicators_ = false;
  bool asynchronous_ = false;  // the request's stream was made for an asynchronous request
  std::string operation_;
  std::vector<std::uint16_t> byRef_;
  std::uint16_t groupId_ = 0xFFFF;  // of the routine's declaring group  // positions of the by-reference arguments
};

class KVVM_API ZephMarshalingFactory final : public ObCallMessageFactory {
 public:
  explicit ZephMarshalingFactory(ZephConnection* connection);
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT create(ob_this* caller, ObCallMessage** out) override;

 private:
  ~ZephMarshalingFactory();
  std::atomic<std::uint32_t> refs_{0};
  ZephConnection* connection_;
};

}  // namespace kvvm::dkv
