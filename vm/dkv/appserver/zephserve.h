#pragma once
// The serving side of calls from the application server: the call message
// that a hosted component's instance gets for each request. It reads the
// arguments of a method call or a property write from the server's request
// stream into values of the instance's session (by-reference arguments as
// reference packets over values of its own), and writes the reply there: the
// result and the by-reference values, or the exception a script left (a
// user exception of the component's module, a run-time error as
// "IDL:NRV/KVUserException:1.0", a CORBA system exception as the stream's
// error code).
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/heap/kvheap_recycled.h"
#include "platform/sync/sync.h"
#include "vm/dkv/appserver/zephvalue.h"
#include "vm/ext/zeph/zephhost.h"

struct RT_ERROR_STRUCT;
struct OB_REFPKT;

namespace kvvm::dkv {

class ZephServerMarshaling;

// What one call leaves in its message, all of it set afresh for the next
// call on a kept message: the plain fields at once, the texts and lists
// emptied (their buffers stay).
struct ZephServerCallFields {
  std::uint32_t sequence_ = 0;
  std::int32_t kind_ = 0;
  OB_OBJECT* target_ = nullptr;
  std::uint16_t routine_ = 0xFFFF;
  std::int32_t synchronous_ = 1;
  std::uint16_t field_ = 0xFFFF;
  std::uint16_t group_ = 0xFFFF;
  std::uint16_t argCount_ = 0;
  OT_DATA_NODE* args_ = nullptr;
  bool resultExpected_ = false;
  bool requestRead_ = false;
  bool nullIndicators_ = false;
  bool exceptionWritten_ = false;
  bool valuesTaken_ = false;
  kvp::HANDLE replyEvent_ = 0;
  bool current_ = false;
  std::uint16_t returnGroup_ = 0xFFFF;
  std::uint16_t returnType_ = 0;
  void* previousHook_ = nullptr;
  ZephServerMarshaling* previousCall_ = nullptr;
};
struct ZephServerCallState : ZephServerCallFields {
  struct ByReference {
    std::uint16_t position = 0;  // of the argument
    OT_DATA_NODE value{};
    OB_REFPKT* packet = nullptr;
  };
  std::u16string routineName_;
  std::vector<bool> nullFlags_;
  // Room for every argument is kept before the first is added: a packet
  // points at its value.
  std::vector<ByReference> byRef_;

  // The by-reference values are freed before (they are the session's).
  void restart() {
    static_assert(std::is_trivially_copyable_v<ZephServerCallFields>);
    static_cast<ZephServerCallFields&>(*this) = ZephServerCallFields{};
    routineName_.clear();
    nullFlags_.clear();
    byRef_.clear();
  }
};

// One is made for a component instance's first call and kept for its next
// ones (reuse); those of zeph_dispatch_request are made for every call. Its
// block comes from those its thread kept.
class KVVM_API ZephServerMarshaling final : public kvvm::zeph::ZephServerCall,
                                            public kvheap::Recycled<ZephServerMarshaling>,
                                            private ZephServerCallState {
 public:
  // The module is the one user exceptions' repository ids name; the
  // component object gets a reference; the stream stays the creator's. A
  // new call holds one reference, its creator's.
  ZephServerMarshaling(ob_this* session, std::u16string_view module, kvp::IUnknown* component, ZephStream* stream);

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  void setSequenceNumber(std::uint32_t number) override { sequence_ = number; }
  std::uint32_t getSequenceNumber() override { return sequence_; }
  kvp::HRESULT setKind(std::int32_t kind) override;
  kvp::HRESULT setTarget(OB_OBJECT*) override { return 0; }
  kvp::HRESULT setRoutineNumber(std::uint16_t number, std::int32_t synchronous) override;
  kvp::HRESULT setRoutineName(const char16_t* name, std::int32_t synchronous) override;
  kvp::HRESULT setFieldNumber(std::uint16_t number) override;
  // The templates of the arguments: type, style and array definition.
  kvp::HRESULT setValues(std::uint16_t count, OT_DATA_NODE* values) override;
  kvp::HRESULT finish() override { return kvp::E_NOTIMPL; }
  kvp::HRESULT replyWithResult(OT_DATA_NODE* result, std::int32_t freeResult) override;
  kvp::HRESULT replyWithError(const RT_ERROR_STRUCT* error) override;
  kvp::HRESULT replyWithException(OB_OBJECT* exception) override;
  kvp::HRESULT processReply(kvp::HRESULT, OB_REQUEST*) override { return kvp::E_NOTIMPL; }
  kvp::HRESULT releaseTarget() override;
  kvp::HRESULT getTarget(OB_OBJECT** out) override;
  kvp::HRESULT destroyTarget() override { return kvp::E_NOTIMPL; }
  kvp::HRESULT getRoutineNumber(std::uint16_t* number, std::int32_t* synchronous) override;
  kvp::HRESULT getRoutineName(const char16_t** name, std::int32_t* synchronous) override;
  kvp::HRESULT getFieldNumber(std::uint16_t* number) override;
  kvp::HRESULT getName(const char16_t** name) override;
  kvp::HRESULT getValueCount(std::uint16_t* count) override;
  kvp::HRESULT getValues(OT_DATA_NODE** values) override;
  kvp::HRESULT getResult(OT_DATA_NODE*) override { return kvp::E_NOTIMPL; }

  void setGroup(std::uint16_t group) override {
    group_ = group;
    codec_.setGroup(group);
  }
  void expectResult() override { resultExpected_ = true; }
  kvp::HRESULT readRequest(std::int32_t kind, kvp::IUnknown* instanceInterface, std::u16string_view name,
                           OB_OBJECT* instance) override;
  // Installs the call as its session's current application-server call,
  // with zeph_runtime_error_hook as the session's error hook; leaving puts
  // back what was there. The caller holds the call from entering to leaving.
  void enterSession(std::uint16_t returnGroup, std::uint16_t returnType) override;
  void leaveSession() override;
  // Only while nobody else holds it and it is no session's current call:
  // the by-reference values of the last call are freed, its state starts
  // afresh and the value codec is made anew on the stream.
  bool reuse(ZephStream* stream) override;
  // The error (or, with none, the session's current one, else 20535 with
  // the routine's name) as the component's user exception.
  void reportError(const RT_ERROR_STRUCT* record);
  // The reply's result sets are announced (a method call only): the
  // session's ZEPH_FLAG_RESULT_SETS is set, and a routine that returns the
  // result-sets class tells the stream.
  kvp::HRESULT announceResultSets();

  // A run-time error of the call as the component's user exception
  // (synchronous calls only, once per call).
  void writeRuntimeError(const RT_ERROR_STRUCT& record);
  // The event that the call's reply (a result, an error or an exception) sets
  // for a thread that waits for it; none by default.
  void setReplyEvent(kvp::HANDLE event) { replyEvent_ = event; }

 private:
  ~ZephServerMarshaling();
  // Frees the values of the by-reference arguments and their packets (a
  // call mostly has none, and asks several times).
  void releaseReferences() {
    if (!byRef_.empty()) releaseReferenceValues();
  }
  void releaseReferenceValues();
  // Tells a waiting thread that the reply is written.
  void replied();
  // Whether the routine's return type is the result-set or the result-sets class.
  bool returnsResultSets() const;
  kvp::HRESULT writeException(OB_OBJECT* exception);
  kvp::HRESULT writeUserException(OB_OBJECT* exception, const std::u16string& className);

  std::atomic<std::uint32_t> refs_{1};
  ob_this* s_;
  std::u16string module_;
  kvp::IUnknown* component_;
  ZephStream* stream_;
  ZephValueCodec codec_;
};

// The session's current application-server call, with a reference; null
// when it runs none.
KVVM_API ZephServerMarshaling* zeph_current_call(ob_this* session);

// The run-time error hook of a session that runs a call from the
// application server: unless the session's ZEPH_FLAG_NO_ERROR_HOOK is set,
// the error (the record given, else the session's current error, else
// 20535 with the routine's name) goes to the server as the component's user
// exception, when the call is synchronous. It answers that the error is handled.
KVVM_API void zeph_runtime_error_hook(RT_ERROR_STRUCT* record, std::int32_t* showBox, std::int32_t* action);

// Runs a request of the application server in the session, on the session's
// own thread: the call's message reads the request of the kind (a routine by
// number, else by name; a field) from the stream, the request is queued to
// the session, and the calling thread waits until the reply is written, or
// the session ends without running it (E_FAIL). The templates are the
// arguments' types and styles, as the routine's prototype declares them.
KVVM_API kvp::HRESULT zeph_dispatch_request(ob_this* session, OB_OBJECT* instance, ZephStream* stream,
                                            std::int32_t kind, const char16_t* name, std::uint16_t routine,
                                            std::uint16_t field, std::uint16_t group,
                                            const std::vector<OT_DATA_NODE>& templates, bool resultExpected);

// Composes the component's run-time error as the user exception's member and
// writes it on the stream: what a hosted session's error hook does with the
// error of the call under way.
KVVM_API void zeph_write_runtime_error(ZephStream* stream, const RT_ERROR_STRUCT& record);

}  // namespace kvvm::dkv

// The engine's result-set sender announces that the current call's reply
// carries result sets: 0, or E_FAIL when the session runs no call from the
// application server. A routine that returns the result-sets class tells
// the server's stream; from then on the reply carries no result value.
extern "C" KVVM_API std::int32_t obZephResultsetNotify(ob_this* session);

// The runtime of a hosted component: a child runtime of the parent (the
// window layer's), which shares the parent's libraries, type definitions and
// trace and runs the window layer hosted; FN_RuntimeDestroy gives it back.
// 0 with *runtime, or E_FAIL with *runtime null.
extern "C" KVVM_API std::int32_t ob_zeph_runtime_create(ob_this* parent, ob_this** runtime);

// What the component host makes for each call from the server (one reference).
extern "C" KVVM_API kvvm::zeph::ZephServerCall* zeph_make_server_marshaling(kvp::IUnknown* componentContext,
                                                                          ob_this* session,
                                                                          kvp::IUnknown* instanceInterface,
                                                                          ZephStream* stream);
