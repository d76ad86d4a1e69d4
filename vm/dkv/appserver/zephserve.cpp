#include "vm/dkv/appserver/zephserve.h"

#include <new>
#include <utility>

#include "platform/kernel/kernel.h"
#include "vm/dkv/appserver/zephmarsh.h"
#include "vm/dkv/remote/obcall.h"
#include "vm/dkv/smiinternal.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obsession.h"
#include "vm/objmgr/obtypes.h"
#include "vm/values/otassign.h"

// The server's log and the package of a component context, where the
// component host is linked.
extern "C" void KVZephLog(const char16_t* format, ...) __attribute__((weak));
extern "C" const char16_t* zeph_component_package(kvp::IUnknown* context) __attribute__((weak));
// The window layer's child runtimes, where it is linked.
extern "C" kvp::HRESULT FN_RuntimeCreateChild(ob_this* parent, ob_this** child) __attribute__((weak));

namespace kvvm::dkv {

namespace {

constexpr const char* kRuntimeErrorId = "IDL:NRV/KVUserException:1.0";

void write_text(ZephStream* s, std::string text) {
  // A byte-order mark in front of a text does not travel.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  s->writeString(text.c_str(), static_cast<std::uint32_t>(text.size()));
}

void log_line(const char16_t* format, const char16_t* text) {
  if (KVZephLog) KVZephLog(format, text);
}

bool is_null(const OT_DATA_NODE& v) { return (v.style & OT_STYLE_NULL) != 0; }

// The system classes of run-time errors, and whether a class is one of them.
constexpr std::uint16_t kRuntimeError = 0x4114;
bool is_runtime_error(ob_this* s, std::uint16_t group, std::uint16_t word) {
  std::int32_t resolved = 0;
  OB_GROUP_DATA* system = ob_group_data(s, s->systemGroupId);
  return system != nullptr && ob_is_an_ancestor(s, ob_group_data(s, group), word, system, kRuntimeError, &resolved) == 1;
}

constexpr std::int32_t kMsgExternalCall = 20535;  // "Error calling external object function %s"

std::uint16_t system_class_of(ob_this* s, std::uint16_t group, std::uint16_t type) {
  if (ot_is_simple(type)) return type;
  return ob_get_system_class(s, ob_make_class_hndl(group, type));
}

}  // namespace

ZephServerMarshaling* zeph_current_call(ob_this* session) {
  // The session's thread runs the call and reads it: the session keeps it
  // beside the error hook that the call installs.
  if (session == nullptr) return nullptr;
  auto* call = static_cast<ZephServerMarshaling*>(kvvm::rt::error_state(session).hookCall);
  if (call != nullptr) call->AddRef();
  return call;
}

void zeph_runtime_error_hook(RT_ERROR_STRUCT* record, std::int32_t* showBox, std::int32_t* action) {
  // Handled here: no message box, and the run goes on to the reply.
  if (showBox != nullptr) *showBox = 0;
  if (action != nullptr) *action = 1;
  ob_this* s = record != nullptr ? record->session : nullptr;
  if (s == nullptr || (s->flags & ZEPH_FLAG_NO_ERROR_HOOK) != 0) return;
  ZephServerMarshaling* call = zeph_current_call(s);
  if (call == nullptr) return;
  // The interpreter hands an empty record when it has none.
  call->reportError(record->text != nullptr || record->number != 0 ? record : nullptr);
  call->Release();
}

kvp::HRESULT zeph_dispatch_request(ob_this* session, OB_OBJECT* instance, ZephStream* stream, std::int32_t kind,
                                   const char16_t* name, std::uint16_t routine, std::uint16_t field,
                                   std::uint16_t group, const std::vector<OT_DATA_NODE>& templates,
                                   bool resultExpected) {
  if (session == nullptr || instance == nullptr || stream == nullptr) return kvp::E_FAIL;
  auto* message = new (std::nothrow) ZephServerMarshaling(session, u"", nullptr, stream);
  if (message == nullptr) return kvp::E_OUTOFMEMORY;
  // One event per call: calls on other threads wait for their own replies.
  const kvp::HANDLE event = kvp::sync::create_event(true, false);
  message->setReplyEvent(event);
  // The request reads the arguments into these records; a request left to a
  // session that ends keeps them.
  auto* records = new (std::nothrow) std::vector<OT_DATA_NODE>(templates);
  if (records == nullptr) {
    message->Release();
    if (event != 0) kvp::sync::close_handle(event);
    return kvp::E_OUTOFMEMORY;
  }
  std::vector<OT_DATA_NODE>& values = *records;
  const auto count = static_cast<std::uint16_t>(values.size());
  ObCallRequest* request = nullptr;
  switch (kind) {
    case OB_CALL_INVOKE:
      if (routine != 0xFFFF) {
        message->setRoutineNumber(routine, 1);
      } else {
        message->setRoutineName(name, 1);
      }
      message->setValues(count, values.empty() ? nullptr : values.data());
      message->setGroup(group);
      if (resultExpected) message->expectResult();
      request = new ObInvokeRequest(message, 1);
      break;
    case OB_CALL_SET_FIELD:
      message->setValues(count, values.data());
      message->setFieldNumber(field);
      request = new ObFieldRequest(message, true);
      break;
    case OB_CALL_GET_FIELD:
      message->expectResult();
      message->setFieldNumber(field);
      request = new ObFieldRequest(message, false);
      break;
    default:
      break;
  }
  kvp::HRESULT hr = request != nullptr ? message->readRequest(kind, nullptr, name != nullptr ? name : u"", instance)
                                        : kvp::E_FAIL;
  if (hr >= 0) hr = ob_add_request(session, request);
  bool answered = hr < 0;
  if (hr >= 0 && event != 0) {
    // The session's thread writes the reply; a session that ends first never will.
    OB_LOCAL_SESSION* owner = ob_get_local_classes(session);
    for (;;) {
      const std::uint32_t waited = kvp::sync::wait_for_single_object(event, 100);
      if (waited == kvp::WAIT_OBJECT_0) {
        answered = true;
        break;
      }
      if (waited != kvp::WAIT_TIMEOUT || owner == nullptr || owner->state() != OB_SESSION_ACTIVE) {
        hr = kvp::E_FAIL;
        break;
      }
    }
  }
  if (answered) {
    message->setReplyEvent(0);
    if (event != 0) kvp::sync::close_handle(event);
    delete records;
  }
  if (request != nullptr) request->Release();
  message->Release();
  return hr;
}

void zeph_write_runtime_error(ZephStream* stream, const RT_ERROR_STRUCT& record) {
  stream->beginUserException();
  write_text(stream, kRuntimeErrorId);
  write_text(stream, zeph_compose_component_error(record));
}

ZephServerMarshaling::ZephServerMarshaling(ob_this* session, std::u16string_view module, kvp::IUnknown* component,
                                           ZephStream* stream)
    : s_(session), module_(module), component_(component), stream_(stream), codec_(session, stream, nullptr) {
  if (component_ != nullptr) component_->AddRef();
  codec_.setDeclaredArrays(true);
  ob_get_orb_client_lib(nullptr, 1);
}

ZephServerMarshaling::~ZephServerMarshaling() {
  // A call that goes while current leaves its session first.
  leaveSession();
  releaseReferences();
  if (component_ != nullptr) component_->Release();
}

bool ZephServerMarshaling::reuse(ZephStream* stream) {
  if (stream == nullptr || current_ || refs_.load(std::memory_order_acquire) != 1) [[unlikely]]
    return false;
  releaseReferences();
  restart();
  stream_ = stream;
  codec_.restart(stream);
  return true;
}

kvp::HRESULT ZephServerMarshaling::QueryInterface(kvp::REFIID, void** out) {
  *out = nullptr;
  return kvp::E_NOINTERFACE;
}

std::uint32_t ZephServerMarshaling::AddRef() { return ++refs_; }

std::uint32_t ZephServerMarshaling::Release() {
  // The last reference is its holder's alone: nobody can take another at
  // the same time, so it goes without an interlocked decrement.
  if (refs_.load(std::memory_order_acquire) == 1) {
    delete this;
    return 0;
  }
  const std::uint32_t n = --refs_;
  if (n == 0) delete this;
  return n;
}

kvp::HRESULT ZephServerMarshaling::setKind(std::int32_t kind) {
  kind_ = kind;
  return 0;
}

kvp::HRESULT ZephServerMarshaling::setRoutineNumber(std::uint16_t number, std::int32_t synchronous) {
  routine_ = number;
  synchronous_ = synchronous;
  return 0;
}

kvp::HRESULT ZephServerMarshaling::setRoutineName(const char16_t* name, std::int32_t synchronous) {
  routineName_ = name != nullptr ? name : u"";
  routine_ = 0xFFFF;
  synchronous_ = synchronous;
  return 0;
}

kvp::HRESULT ZephServerMarshaling::setFieldNumber(std::uint16_t number) {
  field_ = number;
  return 0;
}

kvp::HRESULT ZephServerMarshaling::setValues(std::uint16_t count, OT_DATA_NODE* values) {
  releaseReferences();
  argCount_ = count;
  args_ = values;
  // The null flags are sized when the request says it carries them.
  nullFlags_.clear();
  return 0;
}

kvp::HRESULT ZephServerMarshaling::readRequest(std::int32_t kind, kvp::IUnknown*, std::u16string_view name,
                                               OB_OBJECT* instance) {
  kind_ = kind;
  target_ = instance;
  requestRead_ = true;
  routineName_.assign(name);
  nullIndicators_ = zeph_has_null_indicators(name);
  codec_.setNullIndicators(nullIndicators_);
  // Only a call whose operation carries null indicators reads and answers
  // them: the result's flag first, then one per argument.
  nullFlags_.assign(nullIndicators_ ? static_cast<std::size_t>(argCount_) + 1 : 0, false);
  if (stream_ == nullptr) return kvp::E_FAIL;
  kvp::HRESULT hr = 0;
  // The caller sends nothing for a parameter that is only returned; only a
  // by-reference one can be, so a call without one asks nothing of the
  // prototype.
  bool byReferenceArgument = false;
  for (std::uint16_t i = 0; i < argCount_ && !byReferenceArgument; ++i) byReferenceArgument = ot_is_refpkt(&args_[i]);
  const std::vector<bool> outOnly =
      kind == OB_CALL_INVOKE && byReferenceArgument && instance != nullptr && routine_ != 0xFFFF
          ? zeph_out_only_arguments(s_, ob_get_obinst_class_hndl(s_, instance), routine_, argCount_)
          : std::vector<bool>();
  switch (kind) {
    case OB_CALL_INVOKE:
      codec_.line(u"Read Invoke Request: %u.%s\r\n", {0u, routineName_.c_str()});
      for (std::uint16_t i = 0; hr >= 0 && i < argCount_; ++i) {
        OT_DATA_NODE& arg = args_[i];
        const bool byReference = ot_is_refpkt(&arg);
        // An array argument's template holds its parameter's declaration.
        OT_DATA_NODE value{ot_is_array(&arg) ? arg.value : 0,
                           static_cast<std::uint16_t>(arg.style & ~(OT_STYLE_REFKIND | OT_STYLE_NULL)), arg.type};
        arg = {0, static_cast<std::uint16_t>(OT_STYLE_NULL | (arg.style & ~OT_STYLE_REFKIND)), arg.type};
        // A value argument's way is the one laid out straight: a call's
        // code then takes fewer cache lines.
        if (byReference && i < outOnly.size() && outOnly[i]) [[unlikely]] {
          value.value = 0;
          value.style |= OT_STYLE_NULL;
        } else {
          hr = codec_.readValue(&value);
        }
        if (hr < 0) [[unlikely]]
          break;
        if (!byReference) [[likely]] {
          // Word by word: the reader has just written the value so, and a
          // copy of the whole record would wait for those writes.
          arg.value = value.value;
          arg.style = value.style;
          arg.type = value.type;
          continue;
        }
        // The routine gets a packet over a value of this message's, which
        // stays where it is: the room is kept for every argument at once.
        if (byRef_.capacity() < argCount_) byRef_.reserve(argCount_);
        ByReference& r = byRef_.emplace_back();
        r.position = i;
        r.value = value;
        r.packet = ot_build_simple_refpak(s_, &r.value, group_);
        if (r.packet == nullptr) {
          ot_free_out_node(s_, &r.value);
          byRef_.pop_back();
          hr = kvp::E_FAIL;
          break;
        }
        arg = {ot_word(r.packet), OT_STYLE_REFPKT, value.type};
      }
      if (hr >= 0 && nullIndicators_) [[unlikely]] {
        std::vector<bool> flags;
        hr = codec_.readNullFlags(static_cast<std::uint32_t>(argCount_) + 1, true, &flags);
        for (std::size_t k = 0; hr >= 0 && k < flags.size() && k < nullFlags_.size(); ++k) nullFlags_[k] = flags[k];
        for (std::uint16_t i = 0; hr >= 0 && i < argCount_; ++i) {
          const bool null = nullFlags_[static_cast<std::size_t>(i) + 1];
          OT_DATA_NODE* value = &args_[i];
          for (ByReference& r : byRef_)
            if (r.position == i) value = &r.value;
          if (null) {
            ot_free_out_node(s_, value);
            value->value = 0;
            value->style |= OT_STYLE_NULL;
          } else {
            value->style &= static_cast<std::uint16_t>(~OT_STYLE_NULL);
          }
        }
      }
      break;
    case OB_CALL_SET_FIELD:
      codec_.line(u"Read SetProp Request: %u.%s\r\n", {0u, routineName_.c_str()});
      if (argCount_ < 1 || args_ == nullptr) return kvp::E_FAIL;
      {
        OT_DATA_NODE value{0, static_cast<std::uint16_t>(args_[0].style & ~(OT_STYLE_REFKIND | OT_STYLE_NULL)),
                           args_[0].type};
        hr = codec_.readValue(&value);
        args_[0] = hr >= 0 ? value : OT_DATA_NODE{0, OT_STYLE_NULL, args_[0].type};
      }
      break;
    case OB_CALL_GET_FIELD:
      codec_.line(u"Read GetProp Request: %u.%s\r\n", {0u, routineName_.c_str()});
      break;
    case OB_CALL_DESTROY:
    case OB_CALL_POSTED_DESTROY:
      return 0;
    default:
      return kvp::E_FAIL;
  }
  if (hr < 0) [[unlikely]] {
    // What was read goes back to the pool; the routine is not called.
    for (std::uint16_t i = 0; i < argCount_; ++i)
      if (!ot_is_refpkt(&args_[i])) ot_free_out_node(s_, &args_[i]);
    releaseReferences();
    return kvp::E_FAIL;
  }
  stream_->endReading();
  return 0;
}

kvp::HRESULT ZephServerMarshaling::replyWithResult(OT_DATA_NODE* result, std::int32_t freeResult) {
  codec_.line(u"Write Invoke Reply:\r\n");
  kvp::HRESULT hr = 0;
  if (resultExpected_ && (s_->flags & ZEPH_FLAG_RESULT_SETS) != 0) [[unlikely]] {
    // The result sets went ahead of the reply: only a routine that returns
    // them may answer so.
    if (!returnsResultSets()) {
      stream_->setErrorCode(kvp::orb::MARSHAL);
      releaseReferences();
      if (result != nullptr && freeResult != 0) ot_free_out_node(s_, result);
      replied();
      return kvp::E_FAIL;
    }
  } else if (resultExpected_ && result != nullptr) {
    hr = codec_.writeValue(result);
  }
  codec_.line(u"Write Returned Reference Args: (%u)\r\n", {static_cast<std::uint32_t>(byRef_.size())});
  // The request's flags, with the result's and the returned values' own.
  std::vector<bool>& flags = nullFlags_;
  if (!flags.empty()) [[unlikely]]
    flags[0] = result != nullptr && is_null(*result);
  for (ByReference& r : byRef_) {
    if (hr >= 0) hr = codec_.writeValue(&r.value);
    const std::size_t at = static_cast<std::size_t>(r.position) + 1;
    if (at < flags.size()) flags[at] = is_null(r.value);
  }
  releaseReferences();
  if (hr >= 0 && nullIndicators_) [[unlikely]]
    hr = codec_.writeNullFlags(flags);
  if (result != nullptr && freeResult != 0) ot_free_out_node(s_, result);
  replied();
  return hr < 0 ? kvp::E_FAIL : 0;
}

kvp::HRESULT ZephServerMarshaling::replyWithError(const RT_ERROR_STRUCT* error) {
  releaseReferences();
  if (error != nullptr) writeRuntimeError(*error);
  replied();
  return 0;
}

void ZephServerMarshaling::replied() {
  if (replyEvent_ != 0 && synchronous_ != 0) kvp::sync::set_event(replyEvent_);
}

void ZephServerMarshaling::reportError(const RT_ERROR_STRUCT* given) {
  RT_ERROR_STRUCT* own = nullptr;
  if (given == nullptr) given = own = _rt_get_current_error_struct(s_, s_);
  if (given == nullptr) given = own = _rt_build_error_struct(s_, kMsgExternalCall, routineName_.c_str());
  if (given != nullptr) writeRuntimeError(*given);
  if (own != nullptr) rt_free_error_struct(s_, own);
}

void ZephServerMarshaling::enterSession(std::uint16_t returnGroup, std::uint16_t returnType) {
  if (current_) return;
  returnGroup_ = returnGroup;
  returnType_ = returnType;
  // The caller keeps its reference until it leaves: the session's place
  // holds none of its own.
  kvvm::rt::ErrorState& errors = kvvm::rt::error_state(s_);
  previousCall_ = static_cast<ZephServerMarshaling*>(errors.hookCall);
  errors.hookCall = this;
  previousHook_ = errors.hook;
  errors.hook = reinterpret_cast<void*>(&zeph_runtime_error_hook);
  current_ = true;
}

void ZephServerMarshaling::leaveSession() {
  if (!current_) return;
  current_ = false;
  kvvm::rt::ErrorState& errors = kvvm::rt::error_state(s_);
  errors.hook = std::exchange(previousHook_, nullptr);
  errors.hookCall = std::exchange(previousCall_, nullptr);
}

bool ZephServerMarshaling::returnsResultSets() const {
  const std::uint16_t system = system_class_of(s_, returnGroup_, returnType_);
  return system == ZEPH_CLASS_RESULTSET || system == ZEPH_CLASS_ADO_RESULTSET || system == ZEPH_CLASS_RESULTSETS;
}

kvp::HRESULT ZephServerMarshaling::announceResultSets() {
  if (kind_ != OB_CALL_INVOKE || stream_ == nullptr) return kvp::E_FAIL;
  s_->flags |= ZEPH_FLAG_RESULT_SETS;
  if (system_class_of(s_, returnGroup_, returnType_) == ZEPH_CLASS_RESULTSETS) {
    ob_get_orb_client_lib(nullptr, 1);
    stream_->announceResultSets(0);
  }
  return 0;
}

void ZephServerMarshaling::writeRuntimeError(const RT_ERROR_STRUCT& record) {
  if (synchronous_ == 0 || exceptionWritten_ || stream_ == nullptr) return;
  exceptionWritten_ = true;
  zeph_write_runtime_error(stream_, record);
}

kvp::HRESULT ZephServerMarshaling::writeUserException(OB_OBJECT* exception, const std::u16string& className) {
  const std::string id = "IDL:" + kvp::text::to_utf8(module_) + "/" + kvp::text::to_utf8(className) + ":1.0";
  stream_->beginUserException();
  write_text(stream_, id);
  // Its members are its fields after the first.
  std::uint32_t count = 0;
  kvp::HRESULT hr = exception->getFieldCount(&count) < 0 ? kvp::E_FAIL : 0;
  for (std::uint32_t i = 1; hr >= 0 && i < count; ++i) {
    OT_DATA_NODE value{};
    if (exception->getField(i, &value) < 0) return kvp::E_FAIL;
    hr = codec_.writeValue(&value);
  }
  stream_->setErrorCode(1);
  return hr;
}

kvp::HRESULT ZephServerMarshaling::replyWithException(OB_OBJECT* exception) {
  const kvp::HRESULT hr = writeException(exception);
  replied();
  return hr;
}

kvp::HRESULT ZephServerMarshaling::writeException(OB_OBJECT* exception) {
  releaseReferences();
  if (exception == nullptr || stream_ == nullptr) return kvp::E_FAIL;
  const auto& calls = kvvm::rt::call_seams();
  std::uint16_t group = 0, word = 0;
  if (!calls.instance_class(s_, exception, &group, &word)) return kvp::E_FAIL;
  const char16_t* name = calls.class_name(s_, group, word);
  const std::u16string className = name != nullptr ? name : u"";
  // A CORBA system exception is one of the table's classes.
  const std::int32_t code = zeph_system_exception_code(className);
  if ((code > 1 && code < 30) || smi::detail::same_name(className, u"CORBAUnknown")) {
    exceptionWritten_ = true;
    stream_->setErrorCode(code);
    log_line(u"CORBA System Exception in KV Component: %s", className.c_str());
    return 0;
  }
  if (is_runtime_error(s_, group, word)) {
    // Its text, number, line and names as the component's run-time error.
    const auto text = [&](std::uint16_t index) {
      OT_DATA_NODE v{};
      const bool ok = calls.get_field(s_, exception, index, &v) && !is_null(v) && v.value != 0;
      return ok ? std::u16string(ot_ptr<char16_t>(&v)) : std::u16string();
    };
    const auto number = [&](std::uint16_t index) {
      OT_DATA_NODE v{};
      return calls.get_field(s_, exception, index, &v) ? ot_get_long_value(s_, &v) : 0;
    };
    std::u16string message = text(RT_EXC_TEXT), object = text(RT_EXC_OBJECTNAME), cls = text(RT_EXC_CLASS),
                   routine = text(RT_EXC_ROUTINENAME);
    RT_ERROR_STRUCT record{};
    record.session = s_;
    record.text = message.data();
    record.number = static_cast<std::int16_t>(number(RT_EXC_NUMBER));
    record.line = static_cast<std::uint16_t>(number(RT_EXC_LINE));
    record.objectName = object.empty() ? nullptr : object.data();
    record.className = cls.empty() ? nullptr : cls.data();
    record.routineName = routine.empty() ? nullptr : routine.data();
    writeRuntimeError(record);
    log_line(u"Runtime Error in KV Component: %s", message.c_str());
    return 0;
  }
  exceptionWritten_ = true;
  writeUserException(exception, className);
  return 0;
}

void ZephServerMarshaling::releaseReferenceValues() {
  for (ByReference& r : byRef_) {
    ot_free_out_node(s_, &r.value);
    // Once the routine had the arguments, its frame let the packets go.
    if (r.packet != nullptr && !valuesTaken_) ot_free_refpak(s_, r.packet);
  }
  byRef_.clear();
}

kvp::HRESULT ZephServerMarshaling::releaseTarget() {
  if (component_ != nullptr) std::exchange(component_, nullptr)->Release();
  return 0;
}

kvp::HRESULT ZephServerMarshaling::getTarget(OB_OBJECT** out) {
  *out = requestRead_ ? target_ : nullptr;
  return 0;
}

kvp::HRESULT ZephServerMarshaling::getRoutineNumber(std::uint16_t* number, std::int32_t* synchronous) {
  if (requestRead_) {
    *number = routine_;
    *synchronous = synchronous_;
  }
  return 0;
}

kvp::HRESULT ZephServerMarshaling::getRoutineName(const char16_t** name, std::int32_t* synchronous) {
  if (requestRead_) {
    *name = routineName_.c_str();
    *synchronous = synchronous_;
  }
  return 0;
}

kvp::HRESULT ZephServerMarshaling::getFieldNumber(std::uint16_t* number) {
  if (requestRead_) *number = field_;
  return 0;
}

kvp::HRESULT ZephServerMarshaling::getName(const char16_t** name) {
  *name = routineName_.empty() ? u"<unknown>" : routineName_.c_str();
  return 0;
}

kvp::HRESULT ZephServerMarshaling::getValueCount(std::uint16_t* count) {
  if (requestRead_) *count = argCount_;
  return 0;
}

kvp::HRESULT ZephServerMarshaling::getValues(OT_DATA_NODE** values) {
  if (requestRead_) {
    *values = args_;
    valuesTaken_ = true;
  }
  return 0;
}

}  // namespace kvvm::dkv

std::int32_t ob_zeph_runtime_create(ob_this* parent, ob_this** runtime) {
  if (runtime != nullptr) *runtime = nullptr;
  if (parent == nullptr || runtime == nullptr || FN_RuntimeCreateChild == nullptr) return kvp::E_FAIL;
  const kvp::HRESULT hr = FN_RuntimeCreateChild(parent, runtime);
  if (hr < 0) *runtime = nullptr;
  return hr < 0 ? hr : 0;
}

std::int32_t obZephResultsetNotify(ob_this* session) {
  if (session == nullptr) return kvp::E_FAIL;
  if ((session->flags & kvvm::dkv::ZEPH_FLAG_RESULT_SETS) != 0) return 0;
  kvvm::dkv::ZephServerMarshaling* call = kvvm::dkv::zeph_current_call(session);
  if (call == nullptr) return kvp::E_FAIL;
  const kvp::HRESULT hr = call->announceResultSets();
  call->Release();
  return hr;
}

kvvm::zeph::ZephServerCall* zeph_make_server_marshaling(kvp::IUnknown* componentContext, ob_this* session,
                                                       kvp::IUnknown* instanceInterface, ZephStream* stream) {
  if (session == nullptr || stream == nullptr) return nullptr;
  // The host's component context names the package that is the module of
  // the component's user exceptions.
  const char16_t* package = zeph_component_package ? zeph_component_package(componentContext) : nullptr;
  return new (std::nothrow)
      kvvm::dkv::ZephServerMarshaling(session, package != nullptr ? package : u"", instanceInterface, stream);
}
