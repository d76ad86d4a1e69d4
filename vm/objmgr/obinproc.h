#pragma once
// The description of a call into an object of another session of the
// process: which object, which routine or field, the arguments converted into
// the target session's memory, a record per by-reference argument for the
// write-back, and on the way home the result or the run-time error.
//
// The calling session's thread fills and prepares a description and, after
// the reply, takes the results; the target session's thread reads it,
// converts the arguments back, runs the call and completes or fails it. The
// request-and-reply handshake orders the phases, so the description has no
// lock; only its reference count is interlocked. Every value that crosses is
// copied into blocks of the session that receives it.
//
// This module converts by-reference arguments, enumerated values and simple
// values itself; arrays, object references and the error record belong to
// the distributed-object service, reached through InprocCalls.
#include <atomic>
#include <cstdint>

#include "base/seams/seams.h"
#include "platform/com/com.h"
#include "vm/export.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/ottools.h"

class OB_LOCAL_SESSION;
class OB_OBJECT;
class OB_SESSION_CLIENT;
struct OB_REFPKT;

// Call kinds.
enum : std::int32_t {
  OB_INPROC_INVOKE = 1,
  OB_INPROC_SET_FIELD = 2,
  OB_INPROC_GET_FIELD = 3,
  OB_INPROC_DESTROY = 4,
  OB_INPROC_RELEASE = 5,
};

// One by-reference argument: the caller's argument (whose value word is the
// packet of the place to write back to), the value written back, the value
// on the target side and the packet the target side built for it.
struct OB_INPROC_BYREF {
  OT_DATA_NODE* callerArgument;
  OT_DATA_NODE writtenBack;
  OT_DATA_NODE targetValue;
  OB_REFPKT* targetPacket;
};

// An enumerated value in transit: its enumeration's name and the item.
struct OB_INPROC_ENUM {
  char16_t* typeName;
  std::uint16_t item;
};

class OB_INPROC_CALL_INFO : public kvp::IUnknown {
 public:
  // Both sessions referenced; fields as a new call has them.
  OB_INPROC_CALL_INFO(OB_LOCAL_SESSION* calling, OB_LOCAL_SESSION* target);
  OB_INPROC_CALL_INFO(const OB_INPROC_CALL_INFO&) = delete;
  OB_INPROC_CALL_INFO& operator=(const OB_INPROC_CALL_INFO&) = delete;

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;  // 0: E_NOINTERFACE
  std::uint32_t AddRef() override;                                     // 1
  std::uint32_t Release() override;                                    // 2: at 0, destroy(1); 0
  virtual void destroy(std::uint32_t flags);                           // 3
  virtual std::uint32_t setSequenceNumber(std::uint32_t number);       // 4
  virtual std::uint32_t getSequenceNumber();                           // 5
  // ---- Setters (6-11): 0, nothing checked ----
  virtual kvp::HRESULT setKind(std::int32_t kind);
  virtual kvp::HRESULT setTarget(OB_OBJECT* remoteInstance);
  virtual kvp::HRESULT setRoutineNumber(std::uint16_t number, std::int32_t replyWanted);
  virtual kvp::HRESULT setRoutineName(const char16_t* name, std::int32_t replyWanted);
  virtual kvp::HRESULT setFieldNumber(std::uint16_t number);
  virtual kvp::HRESULT setArguments(std::uint16_t count, OT_DATA_NODE* arguments);
  // 12: checks the kind's fields and converts the arguments for the target.
  virtual kvp::HRESULT prepare();
  // 13, 14: the target side ends the call with a result or an error.
  virtual kvp::HRESULT complete(OT_DATA_NODE* result, std::int32_t freeResult);
  virtual kvp::HRESULT fail(const void* errorRecord);
  virtual kvp::HRESULT notImplemented(void*);  // 15: 0x80004001
  // 16: the calling side converts the result back and writes back the
  // by-reference arguments; 0x80004005 before the call completed.
  virtual kvp::HRESULT takeResults(void*, void*);
  virtual kvp::HRESULT releaseTarget();                                         // 17
  virtual kvp::HRESULT getTargetClient(OB_SESSION_CLIENT** out);                // 18
  virtual kvp::HRESULT getRoutineNumber(std::uint16_t* number, std::int32_t* replyWanted);  // 19
  virtual kvp::HRESULT getRoutineName(const char16_t** name, std::int32_t* replyWanted);    // 20
  virtual kvp::HRESULT getFieldNumber(std::uint16_t* out);                      // 21
  virtual kvp::HRESULT getTargetName(const char16_t** out);                     // 22: "<unknown>"
  virtual kvp::HRESULT getArgumentCount(std::uint16_t* out);                    // 23
  // 24: the target side's arguments, converted back once.
  virtual kvp::HRESULT getArguments(OT_DATA_NODE** out);
  // 25: the calling side's result, or the error raised in the calling session.
  virtual kvp::HRESULT getResult(OT_DATA_NODE* out);

  // ---- The conversions of this module, each (sending session, source,
  // receiving session, destination): 0 or a failure code ----
  kvp::HRESULT convertByRef(OB_LOCAL_SESSION* from, const OT_DATA_NODE* source, OB_LOCAL_SESSION* to,
                            OT_DATA_NODE* destination);
  // In the receiving session: the target-side value converted back and a
  // packet naming it; the inner conversion's answer.
  kvp::HRESULT reverseByRef(OB_LOCAL_SESSION* other, OB_LOCAL_SESSION* receiving, OT_DATA_NODE* record);
  static kvp::HRESULT convertEnum(OB_LOCAL_SESSION* from, const OT_DATA_NODE* source, OB_LOCAL_SESSION* to,
                                  OT_DATA_NODE* destination);
  static kvp::HRESULT reverseEnum(OB_LOCAL_SESSION* other, OB_LOCAL_SESSION* receiving, OT_DATA_NODE* record,
                                  std::uint16_t* groupId);
  static kvp::HRESULT convertSimple(OB_LOCAL_SESSION* from, const OT_DATA_NODE* source, OB_LOCAL_SESSION* to,
                                    OT_DATA_NODE* destination);

  // For tests and the request that carries the description.
  std::int32_t prepared() const { return prepared_; }
  std::int32_t kind() const { return kind_; }
  std::uint32_t targetKey() const { return targetKey_; }
  const OT_DATA_NODE* convertedArguments() const { return converted_; }
  const ob_ptrarray& byRefRecords() const { return byRefs_; }
  std::int32_t completed() const { return completed_; }
  std::int32_t failed() const { return failed_; }
  std::int32_t references() const { return refs_.load(); }

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block);

 protected:
  virtual ~OB_INPROC_CALL_INFO();

 private:
  // Converts the argument array for the target session: the last answer.
  kvp::HRESULT convert_arguments(std::uint16_t count);
  // Frees the target-side values and packets of the by-reference records;
  // with writeBack each value is first converted for the calling session.
  kvp::HRESULT finish_byrefs(bool writeBack);

  std::uint32_t sequenceNumber_ = 0;
  std::atomic<std::int32_t> refs_{0};
  OB_LOCAL_SESSION* target_;
  OB_LOCAL_SESSION* calling_;
  std::int32_t prepared_ = 0;
  ob_ptrarray byRefs_{};
  std::int32_t kind_ = 0;
  std::uint32_t targetKey_ = 0;
  std::uint16_t routineNumber_ = 0xFFFF;
  char16_t* routineName_ = nullptr;
  std::int32_t replyWanted_ = 1;
  std::uint16_t fieldNumber_ = 0xFFFF;
  std::uint16_t argumentCount_ = 0;
  OT_DATA_NODE* arguments_ = nullptr;
  OT_DATA_NODE* converted_ = nullptr;
  std::int32_t argumentsTaken_ = 0;
  OT_DATA_NODE result_{};
  std::int32_t completed_ = 0;
  std::int32_t resultTaken_ = 0;
  std::int32_t failed_ = 0;
  void* errorRecord_ = nullptr;
};

namespace kvvm::ob {

// What the description asks of the distributed-object service. The defaults
// dispatch by-reference, enumerated and simple values to this module's steps
// and fail, with a trace line, for arrays and object references; a remote
// instance's client key, the copy of an error record and raising it in the
// calling session fail the same way.
// X(entry, type, default, kind); the defaults are obinproc.cpp's.
#define KV_OB_INPROC_CALLS(X)                                                                                        \
  X(convert_value,                                                                                                   \
    kvp::HRESULT(OB_INPROC_CALL_INFO* call, OB_LOCAL_SESSION* from, const OT_DATA_NODE* source,                      \
                 OB_LOCAL_SESSION* to, OT_DATA_NODE* destination),                                                   \
    dispatch_convert, KV_SEAM_WEAK(ob_inproc_transfer_calls, "the remote-object layer is not in the program"))       \
  X(reverse_value,                                                                                                   \
    kvp::HRESULT(OB_INPROC_CALL_INFO* call, OB_LOCAL_SESSION* other, OB_LOCAL_SESSION* receiving,                    \
                 OT_DATA_NODE* record, std::int32_t flag, std::uint16_t* groupId),                                   \
    dispatch_reverse, KV_SEAM_WEAK(ob_inproc_transfer_calls, "the remote-object layer is not in the program"))       \
  /* 0 when none */                                                                                                  \
  X(client_key_of, std::uint32_t(OB_OBJECT* remoteInstance),                                                         \
    no_client_key, KV_SEAM_WEAK(ob_inproc_transfer_calls, "the remote-object layer is not in the program"))          \
  X(copy_error, void*(ob_this* target, const void* errorRecord),                                                     \
    no_error_copy, KV_SEAM_WEAK(ob_inproc_transfer_calls, "the remote-object layer is not in the program"))          \
  X(free_error, void(ob_this* target, void* errorRecord),                                                            \
    no_error_free, KV_SEAM_WEAK(ob_inproc_transfer_calls, "the remote-object layer is not in the program"))          \
  X(raise_error, kvp::HRESULT(ob_this* calling, const void* errorRecord),                                            \
    no_raise, KV_SEAM_WEAK(ob_inproc_transfer_calls, "the remote-object layer is not in the program"))

struct InprocCalls {
  KV_OB_INPROC_CALLS(KV_SEAM_MEMBER)
};
const InprocCalls& default_inproc_calls();
const InprocCalls& inproc_calls();
const InprocCalls* install_inproc_calls(const InprocCalls* calls);

// Whether a value that is neither by reference nor an array is an object
// reference: a class-typed record in object storage, or a value of type any
// that holds an object (as built-ins' arguments and component values keep
// it). Such a value crosses as an object, never as its pointer.
inline bool transfers_as_object(const OT_DATA_NODE* r) {
  if (ot_storage(r) != OT_STORE_POINTER) return false;
  return !ot_is_simple(r->type) || (r->type == OT_ANY && r->value != 0 && !ot_is_null(r));
}

// Whether a value crosses between sessions as it stands: neither by
// reference, an array nor an object, and of a simple type whose value word
// holds all of it, or a null. The simple conversion copies such a value word
// for word, so that the items of an array of them cross without a
// conversion each.
inline bool crosses_as_it_stands(const OT_DATA_NODE* r) {
  if (ot_is_refpkt(r) || ot_is_array(r) || transfers_as_object(r) || !ot_is_simple(r->type)) return false;
  if (ot_is_null(r)) return true;
  switch (r->type) {
    case OT_DOUBLE:
    case OT_LONGLONG:
    case OT_DECIMAL:
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME:
    case OT_STRING:
    case OT_BLOB: return false;  // their data lies outside the value word
    default: return true;
  }
}

// The defaults' dispatch, for fakes that add to it.
kvp::HRESULT dispatch_convert(OB_INPROC_CALL_INFO* call, OB_LOCAL_SESSION* from, const OT_DATA_NODE* source,
                              OB_LOCAL_SESSION* to, OT_DATA_NODE* destination);
kvp::HRESULT dispatch_reverse(OB_INPROC_CALL_INFO* call, OB_LOCAL_SESSION* other, OB_LOCAL_SESSION* receiving,
                              OT_DATA_NODE* record, std::int32_t flag, std::uint16_t* groupId);

}  // namespace kvvm::ob
