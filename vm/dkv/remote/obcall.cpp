#include "vm/dkv/remote/obcall.h"

#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obobject.h"

namespace {

constexpr std::int32_t kCallFailed = 20535;    // "Error calling external object function %s"
constexpr std::int32_t kFieldFailed = 20539;   // "Error accessing external object property %s"
constexpr std::int32_t kNullObject = 20502;    // "Null object reference"
constexpr kvp::HRESULT kFail = static_cast<kvp::HRESULT>(0x80004005u);

const char16_t* name_of(ObCallMessage* message) {
  const char16_t* name = nullptr;
  if (message->getName(&name) < 0 || name == nullptr) name = u"<unknown>";
  return name;
}

// Results whose value lives in the record itself are not freed after the reply.
bool result_owns_data(const OT_DATA_NODE& r) {
  return r.type != OT_DOUBLE && r.type != OT_DECIMAL && r.type != OT_LONGLONG;
}

}  // namespace

ObCallRequest::ObCallRequest(ObCallMessage* message) : message_(message) {
  message_->AddRef();
  message_->setSequenceNumber(sequenceNumber_);
}

ObCallRequest::ObCallRequest(ObCallMessage* message, TakeReference) : message_(message) {
  message_->setSequenceNumber(sequenceNumber_);
}

ObCallRequest::~ObCallRequest() { message_->Release(); }

kvp::HRESULT ObCallRequest::QueryInterface(kvp::REFIID iid, void** out) { return message_->QueryInterface(iid, out); }

void ObCallRequest::setSequenceNumber(std::uint32_t sequenceNumber) {
  sequenceNumber_ = sequenceNumber;
  message_->setSequenceNumber(sequenceNumber);
}

kvp::HRESULT ObCallRequest::reportError(ob_this* context, std::int32_t messageId, const char16_t* name, bool forward) {
  RT_ERROR_STRUCT* record = _rt_build_error_struct(context, messageId, name);
  kvp::HRESULT hr = 0;
  if (forward) hr = message_->replyWithError(record);
  rt_free_error_struct(context, record);
  return hr;
}

void ObCallRequest::leave_level(ob_this* context) {
  if (--context->callLevel == 0) rt_hit_level_0(context);
}

// ---- Invocation ----

kvp::HRESULT ObInvokeRequest::fill(OB_OBJECT* target, const char16_t* name, std::uint16_t routine,
                                   std::uint16_t count, OT_DATA_NODE* args, std::int32_t synchronous) {
  synchronous_ = synchronous;
  exceptionForwarded_ = 0;
  kvp::HRESULT hr = message_->setKind(OB_CALL_INVOKE);
  if (hr >= 0) hr = message_->setTarget(target);
  if (hr >= 0)
    hr = name != nullptr ? message_->setRoutineName(name, synchronous) : message_->setRoutineNumber(routine, synchronous);
  if (hr >= 0) hr = message_->setValues(count, args);
  if (hr >= 0) hr = message_->finish();
  return hr;
}

kvp::HRESULT ObInvokeRequest::execute(ob_this* context) {
  ++context->callLevel;
  OB_OBJECT* target = nullptr;
  std::uint16_t number = 0xFFFF, count = 0;
  std::int32_t synchronous = synchronous_;
  const char16_t* name = nullptr;
  OT_DATA_NODE* values = nullptr;
  kvp::HRESULT hr = message_->getTarget(&target);
  if (hr >= 0) hr = message_->getRoutineNumber(&number, &synchronous);
  if (hr >= 0 && number == 0xFFFF) hr = message_->getRoutineName(&name, &synchronous);
  if (hr >= 0) hr = message_->getValueCount(&count);
  if (hr >= 0 && count > 0) hr = message_->getValues(&values);
  // A call that runs and answers is the way laid out straight.
  if (hr < 0) [[unlikely]] {
    reportError(context, kCallFailed, name_of(message_), synchronous_ != 0);
  } else {
    std::int32_t rc = kFail;
    OT_DATA_NODE result{};
    if (target == nullptr) [[unlikely]] {
      rt_error(context, kNullObject);
    } else if (number == 0xFFFF) {
      const bool event = name != nullptr && name[0] == u'+';
      rc = target->invokeDynamic(nullptr, event ? 1 : 0, event ? name + 1 : name, count, values, &result);
    } else {
      rc = target->invokeStatic(nullptr, number, count, values, &result);
    }
    kvvm::rt::RunContext& run = kvvm::rt::run_context(context);
    // An exception object the routine left goes to the caller with the
    // reply; a message that cannot carry one answers with the error instead,
    // so that a waiting caller is never left without a reply.
    bool answered = false;
    if (run.pendingException != nullptr) [[unlikely]] {
      auto* exception = static_cast<OB_OBJECT*>(run.pendingException);
      run.pendingException = nullptr;
      exceptionForwarded_ = 1;
      answered = synchronous_ == 0 || message_->replyWithException(exception) >= 0;
      if (!answered) {
        // A message that carries no objects answers with the exception's
        // own number, text and place, as an error of the script.
        if (RT_ERROR_STRUCT* thrown = rt_build_error_struct_from_exception(context, exception)) {
          answered = message_->replyWithError(thrown) >= 0;
          rt_free_error_struct(context, thrown);
        }
      }
      rc = kFail;
    }
    if (rc < 0 && !answered) [[unlikely]] {
      RT_ERROR_STRUCT* current = _rt_get_current_error_struct(context, context);
      if (current == nullptr) {
        reportError(context, kCallFailed, name_of(message_), synchronous_ != 0);
      } else {
        if (synchronous_ != 0) message_->replyWithError(current);
        rt_free_error_struct(context, current);
      }
    }
    if (rc < 0) {
      hr = kFail;
    } else {
      hr = message_->replyWithResult(&result, result_owns_data(result) ? 1 : 0);
    }
  }
  // The arguments went to the routine's frame; the message frees its array.
  leave_level(context);
  return hr;
}

kvp::HRESULT ObInvokeRequest::abort(ob_this* context) {
  reportError(context, kCallFailed, name_of(message_), synchronous_ != 0);
  return 0;
}

kvp::HRESULT ObInvokeRequest::getResult(OT_DATA_NODE* out) {
  if (synchronous_ == 0) return kFail;
  return message_->getResult(out);
}

// ---- Field write and read ----

kvp::HRESULT ObFieldRequest::fill(OB_OBJECT* target, std::uint16_t field, OT_DATA_NODE* value) {
  kvp::HRESULT hr = message_->setKind(write_ ? OB_CALL_SET_FIELD : OB_CALL_GET_FIELD);
  if (hr >= 0) hr = message_->setTarget(target);
  if (hr >= 0) hr = message_->setFieldNumber(field);
  if (hr >= 0 && write_) hr = message_->setValues(1, value);
  if (hr >= 0) hr = message_->finish();
  return hr;
}

kvp::HRESULT ObFieldRequest::execute(ob_this* context) {
  ++context->callLevel;
  OB_OBJECT* target = nullptr;
  std::uint16_t field = 0xFFFF, count = 0;
  OT_DATA_NODE* values = nullptr;
  kvp::HRESULT hr = message_->getTarget(&target);
  if (hr >= 0) hr = message_->getFieldNumber(&field);
  if (hr >= 0 && write_) hr = message_->getValueCount(&count);
  if (hr >= 0 && write_) hr = count == 1 ? message_->getValues(&values) : kFail;
  if (hr >= 0 && target == nullptr) {
    rt_error(context, kNullObject);
    hr = kFail;
  }
  if (hr >= 0) {
    if (write_) {
      hr = target->setField(field, values) >= 0 ? message_->replyWithResult(nullptr, 0) : kFail;
    } else {
      OT_DATA_NODE value{};
      hr = target->getField(field, &value) >= 0 ? message_->replyWithResult(&value, 0) : kFail;
    }
  }
  if (hr < 0) reportError(context, kFieldFailed, name_of(message_), true);
  leave_level(context);
  return hr;
}

kvp::HRESULT ObFieldRequest::abort(ob_this* context) {
  reportError(context, kFieldFailed, name_of(message_), true);
  return 0;
}

kvp::HRESULT ObFieldRequest::getResult(OT_DATA_NODE* out) { return message_->getResult(out); }

// ---- Destruction ----

kvp::HRESULT ObDestroyRequest::fill(OB_OBJECT* target) {
  kvp::HRESULT hr = message_->setKind(posted_ ? OB_CALL_POSTED_DESTROY : OB_CALL_DESTROY);
  if (hr >= 0) hr = message_->setTarget(target);
  if (hr >= 0) hr = message_->finish();
  return hr;
}

// A synchronous destruction that never ran answers its waiting caller with
// the error; a posted one has nobody to answer.
kvp::HRESULT ObDestroyRequest::abort(ob_this* context) {
  if (!posted_) reportError(context, kCallFailed, name_of(message_), true);
  return 0;
}

kvp::HRESULT ObDestroyRequest::raiseError() {
  if (posted_) return kFail;
  OT_DATA_NODE none{};
  return message_->getResult(&none);
}

kvp::HRESULT ObDestroyRequest::execute(ob_this* context) {
  if (posted_) return message_->releaseTarget();
  kvp::HRESULT hr = message_->destroyTarget();
  if (hr < 0) {
    // The waiting caller is answered whether or not the object went.
    reportError(context, kCallFailed, name_of(message_), true);
    return hr;
  }
  hr = message_->replyWithResult(nullptr, 0);
  if (hr >= 0) message_->releaseTarget();
  return hr;
}
