/*
 * Carries one call on a remote object over a ZephStream: the call is written as a request, and the
 * reply is turned back into a result, by-reference values or a raised exception. The setters only
 * record the call; finish() names the operation, opens the stream and writes the values, run()
 * sends it, processReply() reads the answer and getResult() hands the result out, in that order.
 * Calls that can be answered locally set done_, so run() and processReply() pass them by. A
 * failure goes through raiseException() and handOver() to the connection, which may have the
 * request built again by rearm(). For asynchronous calls the sink and the queued reply request
 * lead back to the same message.
 */
#include "vm/dkv/appserver/zephmarsh.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "base/memory/kvstg.h"
#include "platform/kernel/kernel.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvarinfo.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obvalue.h"
#include "vm/dkv/marshal/dkvvalue.h"
#include "vm/dkv/remote/dkvcallmsg.h"
#include "vm/dkv/smiinternal.h"

namespace kvvm::dkv {

namespace {

ZephClientLib* lib() { return ob_get_orb_client_lib(nullptr, 0); }

// Shared by the messages of every factory, hence atomic. openStream() passes the number on to an
// asynchronous stream.
std::atomic<std::uint32_t> g_sequence{1};

// What a reply answers when its request is to be sent again.
constexpr kvp::HRESULT kResend = static_cast<kvp::HRESULT>(0x80040C60u);

// The system class every exception descends from.
constexpr std::uint16_t kThrowable = 0x4112;

// The position is the exception code less one: code 1 is CORBAUserException and code 30 is
// CORBAUnknown. The order must stay, and a new entry means changing the bound 30 in the two
// lookups below and in raiseException().
constexpr const char16_t* kSystemClasses[] = {
    u"CORBAUserException",    u"CORBABadContext",      u"CORBABadInvOrder",         u"CORBABadParam",
    u"CORBABadOperation",     u"CORBABadTypecode",     u"CORBACommFailure",         u"CORBADataConversion",
    u"CORBAFreeMem",          u"CORBAImpLimit",        u"CORBAInternal",            u"CORBAIntfRepos",
    u"CORBAInvFlag",          u"CORBAInvIdent",        u"CORBAInvObjref",           u"CORBAInvalidTransaction",
    u"CORBAInitialize",       u"CORBAMarshal",         u"CORBANoImplement",         u"CORBANoMemory",
    u"CORBANoResources",      u"CORBANoResponse",      u"CORBANoPermission",        u"CORBAObjAdapter",
    u"CORBAObjectNotExist",   u"CORBAPersistStore",    u"CORBATransactionRequired", u"CORBATransactionRolledback",
    u"CORBATransient",        u"CORBAUnknown"};

// A null text becomes one space, so it reads back from a composed error as a blank and not as an
// empty field.
std::string utf8(const char16_t* text) { return text != nullptr ? kvp::text::to_utf8(text) : std::string(" "); }

// Takes over a buffer the client library allocated: the text is copied out first, then the buffer
// goes back to the library's own free. A null buffer gives an empty text whatever the length says.
std::u16string take_text(char* bytes, std::uint32_t length) {
  std::u16string t = kvp::text::from_utf8(std::string_view(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0));
  lib()->ZephMemory__free(bytes, 1);
  return t;
}

// An empty text gives null, not an empty string, so whoever frees the fields has to skip the
// nulls, as raiseException() does.
char16_t* pool_text(ob_this* s, const std::u16string& text) {
  return text.empty() ? nullptr : ob_dup_string(s, text.c_str());
}

}  // namespace

const char16_t* zeph_system_exception_class(std::int32_t code) {
  return code >= 1 && code <= 30 ? kSystemClasses[code - 1] : nullptr;
}

// A name that is not in the table gives 30, the same code as CORBAUnknown, so the caller cannot
// tell the two apart.
std::int32_t zeph_system_exception_code(std::u16string_view className) {
  for (std::int32_t code = 1; code <= 30; ++code)
    if (smi::detail::same_name(className, kSystemClasses[code - 1])) return code;
  return 30;
}

std::string zeph_compose_component_error(const RT_ERROR_STRUCT& r) {
  return utf8(r.text) + ";" + std::to_string(r.number) + ";" + std::to_string(r.line) + ";" + utf8(r.objectName) +
         ";" + utf8(r.className) + ";" + utf8(r.routineName) + ";";
}

// Returns false, with *out untouched, when the last ";" is missing or fewer than five separators
// are left before it.
bool zeph_parse_component_error(std::string_view member, ZephComponentError* out) {
  // The text may hold ";" itself: the five fields after it are split from
  // the right, and what is left before them is the text.
  if (member.empty() || member.back() != ';') return false;
  member.remove_suffix(1);
  std::string_view parts[6];
  // For "a;b;2;14;obj;cls;fn;" the loop takes "fn", "cls", "obj", "14" and "2" from the right, and
  // "a;b" remains as the text.
  for (int i = 5; i >= 1; --i) {
    const auto semi = member.rfind(';');
    if (semi == std::string_view::npos) return false;
    parts[i] = member.substr(semi + 1);
    member = member.substr(0, semi);
  }
  parts[0] = member;
  // Reads an optional minus and the leading digits, and stops at the first other character: "-5"
  // gives -5, "12x" gives 12, and an empty field gives 0.
  const auto number = [](std::string_view t) {
    std::int32_t v = 0;
    bool negative = !t.empty() && t[0] == '-';
    for (char c : t.substr(negative ? 1 : 0)) {
      if (c < '0' || c > '9') break;
      v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
  };
  out->text = kvp::text::from_utf8(parts[0]);
  out->number = number(parts[1]);
  out->line = number(parts[2]);
  out->objectName = kvp::text::from_utf8(parts[3]);
  out->className = kvp::text::from_utf8(parts[4]);
  out->routineName = kvp::text::from_utf8(parts[5]);
  return true;
}

// ---- The message -----------------------------------------------------------------------------

ZephMarshaling::ZephMarshaling(ZephConnection* connection, ob_this* session)
    : connection_(connection),
      s_(session),
      trace_(connection != nullptr ? connection->store()->trace() : nullptr),
      codec_(session, nullptr, trace_) {
  // The message keeps the connection and its trace alive until the destructor, which gives both
  // references back.
  if (connection_ != nullptr) connection_->AddRef();
  if (trace_ != nullptr) trace_->AddRef();
  // The sink is an object with a count of its own, so it can outlive the message. It may be null
  // when memory is short, which QueryInterface() and the destructor test for.
  sink_ = new (std::nothrow) ZephReplySink(this);
  if (sink_ != nullptr) sink_->AddRef();
  ob_get_orb_client_lib(nullptr, 0);
}

ZephMarshaling::~ZephMarshaling() {
  if (sink_ != nullptr) {
    // Whoever still holds the sink gets E_FAIL from it after this, instead of reaching a destroyed
    // message.
    sink_->detach();
    sink_->Release();
  }
  if (stream_ != nullptr) stream_->Release();
  // A value still here while replyRead_ is false was never open to getResult(), so no caller can
  // own it and it is freed here.
  if (result_.value != 0 && !replyRead_) ot_free_out_node(s_, &result_);
  if (trace_ != nullptr) trace_->Release();
  if (connection_ != nullptr) connection_->Release();
}

kvp::HRESULT ZephMarshaling::QueryInterface(kvp::REFIID iid, void** out) {
  *out = nullptr;
  if (iid == IID_ZEPH_CALL) {
    AddRef();
    *out = static_cast<ZephCall*>(this);
    return 0;
  }
  // The message and its sink are separate objects with separate counts: a reference got this way
  // keeps the sink alive, not the message.
  if (iid == IID_DKV_CALL_MESSAGE && sink_ != nullptr) {
    sink_->AddRef();
    *out = sink_;
    return 0;
  }
  return kvp::E_NOINTERFACE;
}

// The caller gets a reference of its own and must release it. Before openStream() has succeeded
// there is no stream and the call fails.
kvp::HRESULT ZephMarshaling::getStream(ZephStream** out) {
  *out = stream_;
  if (stream_ == nullptr) return kvp::E_FAIL;
  stream_->AddRef();
  return 0;
}

// ---- The reply sink --------------------------------------------------------------------------

kvp::HRESULT ZephReplySink::QueryInterface(kvp::REFIID, void** out) {
  *out = nullptr;
  return kvp::E_NOINTERFACE;
}

std::uint32_t ZephReplySink::Release() {
  const std::uint32_t n = --refs_;
  if (n == 0) delete this;
  return n;
}

kvp::HRESULT ZephReplySink::getMessage(ZephMarshaling** out) {
  // The lock keeps detach() from clearing the pointer between the test and the AddRef.
  const std::lock_guard<std::mutex> hold(lock_);
  *out = message_;
  if (message_ == nullptr) return kvp::E_FAIL;
  message_->AddRef();
  return 0;
}

kvp::HRESULT ZephReplySink::getStream(ZephStream** out) {
  *out = nullptr;
  ZephMarshaling* message = nullptr;
  if (getMessage(&message) < 0) return kvp::E_FAIL;
  const kvp::HRESULT hr = message->getStream(out);
  // The stream carries its own reference by now, so the one borrowed on the message can go.
  message->Release();
  return hr;
}

// The reference from getMessage() keeps the message alive while the reply is read, even if its
// other holders let go meanwhile.
kvp::HRESULT ZephReplySink::replyArrived(kvp::HRESULT status, ZephStream* reply) {
  ZephMarshaling* message = nullptr;
  if (getMessage(&message) < 0) return kvp::E_FAIL;
  const kvp::HRESULT hr = message->replyArrived(status, reply);
  message->Release();
  return hr;
}

void ZephReplySink::detach() {
  const std::lock_guard<std::mutex> hold(lock_);
  message_ = nullptr;
}

std::uint32_t ZephMarshaling::AddRef() {
  const std::uint32_t n = ++refs_;
  if (trace_ != nullptr && trace_->IsEnabled(smi::TRACE_REFCOUNT))
    trace_->TraceMessage(smi::TRACE_REFCOUNT, 26300, u"ZEPH_MARSHALING", static_cast<const void*>(this), n);
  return n;
}

std::uint32_t ZephMarshaling::Release() {
  const std::uint32_t n = --refs_;
  // Traced before the delete, because the destructor gives up the reference on trace_.
  if (trace_ != nullptr && trace_->IsEnabled(smi::TRACE_REFCOUNT))
    trace_->TraceMessage(smi::TRACE_REFCOUNT, 26301, u"ZEPH_MARSHALING", static_cast<const void*>(this), n);
  if (n == 0) delete this;
  return n;
}

kvp::HRESULT ZephMarshaling::setKind(std::int32_t kind) {
  kind_ = kind;
  return 0;
}

// No reference is taken on the object. It is used again when the reply is read and when a call is
// repeated, so the caller must keep it until then.
kvp::HRESULT ZephMarshaling::setTarget(OB_OBJECT* remote) {
  target_ = remote;
  return 0;
}

kvp::HRESULT ZephMarshaling::setRoutineNumber(std::uint16_t number, std::int32_t synchronous) {
  routine_ = number;
  synchronous_ = synchronous;
  return 0;
}

// 0xFFFF marks a call by name only. finishInvoke() answers it with a run-time error, since the
// signature comes from a routine number.
kvp::HRESULT ZephMarshaling::setRoutineName(const char16_t* name, std::int32_t synchronous) {
  routineName_ = name != nullptr ? name : u"";
  routine_ = 0xFFFF;
  synchronous_ = synchronous;
  return 0;
}

kvp::HRESULT ZephMarshaling::setFieldNumber(std::uint16_t number) {
  field_ = number;
  return 0;
}

// The array is kept by address, not copied: finish() reads it, readReply() writes through its
// by-reference entries, and a retry reads it once more. It has to stay in place until the reply
// has been processed.
kvp::HRESULT ZephMarshaling::setValues(std::uint16_t count, OT_DATA_NODE* values) {
  argCount_ = count;
  args_ = values;
  return 0;
}

// Null both without a target and for a target that is not a remote object; openStream() then fails
// before anything is sent.
ZephObjectRef* ZephMarshaling::targetReference() const {
  OB_OBJECT_REMOTE* remote = target_ != nullptr ? OB_OBJECT_REMOTE::of(target_) : nullptr;
  return remote != nullptr ? zeph_ref_of(remote->remoteHandle()) : nullptr;
}

// operation_ must be set before this is called: it names the request and also decides whether null
// indicators travel with the values.
kvp::HRESULT ZephMarshaling::openStream(bool oneWay) {
  ZephObjectRef* reference = targetReference();
  if (reference == nullptr) return kvp::E_FAIL;
  std::int32_t ex = 0;
  // The connection decides whether the reply is waited for on this thread.
  const std::int32_t mode = connection_ != nullptr ? connection_->callMode() : 0;
  if (mode == 0) {
    stream_ = lib()->new_ZephStream(&ex, reference, oneWay ? 1 : 0, operation_.c_str());
  } else if (mode == 1) {
    stream_ = lib()->new_ZephStreamAsync(&ex, reference, oneWay ? 1 : 0, operation_.c_str(), sequence_);
  } else {
    // Any other mode fails before a stream is made, so stream_ stays as it was.
    return kvp::E_FAIL;
  }
  asynchronous_ = mode == 1;
  if (stream_ == nullptr) return kvp::E_FAIL;
  // The codec reads and writes on the stream it was last given, so each change of stream_ in this
  // class is passed on to it.
  codec_.setStream(stream_);
  nullIndicators_ = zeph_has_null_indicators(operation_);
  codec_.setNullIndicators(nullIndicators_);
  return 0;
}

kvp::HRESULT ZephMarshaling::finish() {
  switch (kind_) {
    case OB_CALL_INVOKE: return finishInvoke();
    case OB_CALL_SET_FIELD: return finishProperty(true);
    case OB_CALL_GET_FIELD: return finishProperty(false);
    case OB_CALL_DESTROY:
    case OB_CALL_POSTED_DESTROY: {
      // The server keeps no object for a reference: letting it go is all.
      done_ = kind_ == OB_CALL_DESTROY;
      if (OB_OBJECT_REMOTE* remote = target_ != nullptr ? OB_OBJECT_REMOTE::of(target_) : nullptr)
        zeph_drop_ref(remote->remoteHandle());
      return 0;
    }
    default: return ZEPH_E_UNSUPPORTED;
  }
}

kvp::HRESULT ZephMarshaling::finishInvoke() {
  if (routine_ == 0xFFFF) {
    rt_error(s_, ZEPH_MSG_DYNAMIC_CALL);
    return kvp::E_FAIL;
  }
  if (target_ == nullptr) return kvp::E_FAIL;
  const ob_class_hndl handle = ob_get_obinst_class_hndl(s_, target_);
  const char16_t* name = nullptr;
  std::uint32_t obsolete = 0;
  OB_PROTOTYPE* proto = ob_get_proto_name_info(s_, handle, routine_, &name, &obsolete);
  if (proto == nullptr || name == nullptr) return kvp::E_FAIL;
  std::uint16_t groupId = 0xFFFF;
  // The group is kept in groupId_ because narrow() and readObject() look up class names in it when
  // the reply brings an object.
  ob_get_proto_throws_info(s_, handle, routine_, nullptr, nullptr, &groupId);
  groupId_ = groupId;
  codec_.setGroup(groupId);
  const char16_t* alias = nullptr;
  // 0xFFFF means that the prototype has no alias. An alias also rules out the local answers to
  // _is_a and _narrow further down.
  if (proto->alias != 0xFFFF) {
    OB_GROUP_DATA* group = ob_group_data_srch(s_, groupId);
    auto* section = group != nullptr ? static_cast<OB_TYPEDEF*>(group->typeSection) : nullptr;
    if (section != nullptr) alias = kvvm::ob::conpool_text(section->names, proto->alias & 0x7FFFFFFFu);
  }
  const char16_t* signature = ob_get_method_signature(s_, handle, routine_);
  std::u16string routine = name;
  // A prototype with this bit gets a leading "+" unless its name has one already. This comes
  // before the operation name is built, which depends on it.
  if ((proto->bits & 0x100) != 0 && (routine.empty() || routine[0] != u'+')) routine.insert(0, u"+");
  routineName_ = routine;
  operation_ = zeph_operation_name(routine, alias != nullptr ? alias : u"", signature != nullptr ? signature : u"");
  const std::uint16_t returnType = proto->returnType;
  // A routine without a result leaves this false; readReply() then starts straight with the
  // by-reference values, and handOver() passes no place for a substitute.
  resultExpected_ = returnType != OT_VOID && returnType != OT_NO_TYPE;
  result_ = {0, 0, returnType};
  if (resultExpected_ && !ot_is_simple(returnType)) {
    // The style set here steers readReply(): a pointer without OT_STYLE_AUTOINST that the codec
    // does not take by value is read as an object reference, anything else as a plain value.
    result_.style = OT_STORE_POINTER;
    // A structure comes back by value.
    if (codec_.isStructure(&result_)) result_.style |= OT_STYLE_AUTOINST;
  }

  // The parameters that are only returned are not sent.
  const std::vector<bool> outOnly = zeph_out_only_arguments(s_, handle, routine_, argCount_);

  // The local answers come before openStream(), so no request is started for them. The type test
  // has its own library call in place of the invocation.
  if (alias == nullptr && routineName_ == u"_is_a") {
    // Answered here: whether the object is of the repository id.
    done_ = true;
    if (argCount_ < 1 || ot_is_null(&args_[0]) || args_[0].type != OT_STRING) return kvp::E_FAIL;
    std::string id = kvp::text::to_utf8(ot_ptr<char16_t>(&args_[0]));
    // A bare name is completed to a repository id: "Bank/Account" becomes "IDL:Bank/Account:1.0".
    // One that already starts with "IDL:" is passed as it is.
    if (!id.starts_with("IDL:")) id = "IDL:" + id + ":1.0";
    std::int32_t ex = 0;
    const std::int32_t yes = lib()->ZephObjectRef_isa(&ex, targetReference(), id.c_str());
    // An error of the library counts as "no" and is not raised. Setting replyRead_ afterwards is
    // what lets getResult() deliver this answer.
    result_ = {yes != 0 && ex == 0 ? 1u : 0u, 0x0500, OT_BOOLEAN};
    replyRead_ = true;
    return 0;
  }
  // A proxy's narrowing and type test are answered here, whatever the
  // signature texts of this build make of their names.
  if (alias == nullptr && routineName_ == u"_narrow") return narrow();

  // A call that is not synchronous opens a one-way stream.
  kvp::HRESULT hr = openStream(synchronous_ == 0);
  // Slot 0 stands for the result, so argument i has its flag at i + 1. Arguments (null, 5) give
  // {false, true, false}.
  std::vector<bool> flags{false};
  for (std::uint16_t i = 0; hr >= 0 && i < argCount_; ++i) {
    const OT_DATA_NODE* value = &args_[i];
    if (ot_is_refpkt(value)) {
      // A by-reference argument sends its variable's value and comes back.
      byRef_.push_back(i);
      value = dkv_refpkt_target(s_, ot_ptr<OB_REFPKT>(value));
      if (value == nullptr) {
        hr = kvp::E_FAIL;
        break;
      }
    }
    // The flag is added for an argument that is not sent as well; otherwise the flags after it
    // would move down one place.
    flags.push_back(ot_is_null(value));
    if (!outOnly[i]) hr = codec_.writeValue(value);
  }
  // The flags follow the last argument, because they are complete only once every argument has
  // been looked at.
  if (hr >= 0 && nullIndicators_) hr = codec_.writeNullFlags(flags);
  return hr;
}

kvp::HRESULT ZephMarshaling::finishProperty(bool write) {
  if (target_ == nullptr) return kvp::E_FAIL;
  const ob_class_hndl handle = ob_get_obinst_class_hndl(s_, target_);
  std::uint32_t count = 0;
  OB_VAR_INFO* fields = ob_get_class_field_info(s_, handle, &count);
  const OB_VAR_INFO* field = nullptr;
  // field_ is compared with the index stored in each entry, which need not be its position in the
  // array.
  for (std::uint32_t i = 0; i < count; ++i)
    if (fields[i].index == field_) field = &fields[i];
  if (field == nullptr || field->name == nullptr) {
    if (fields != nullptr) kvstg_fee(s_->storage, fields);
    return kvp::E_FAIL;
  }
  operation_ = zeph_property_operation(write, field->name);
  // Name and type are copied out because field points into the array that is freed two lines
  // below.
  const std::u16string name = field->name;
  const std::uint16_t type = field->type;
  kvstg_fee(s_->storage, fields);
  // Never one-way: a set waits for its reply too, so that a failure on the server can be raised in
  // the caller.
  kvp::HRESULT hr = openStream(false);
  if (hr < 0) return hr;
  const char16_t* typeName = ot_is_simple(type) ? nullptr : ob_class_name(s_, ob_make_class_hndl(handle & 0xFFFF, type));
  OB_OBJECT_REMOTE* remote = OB_OBJECT_REMOTE::of(target_);
  codec_.line(write ? u"Write SetProp Request: %u.%s(%s)\r\n" : u"Write GetProp Request: %u.%s(%s)\r\n",
              {remote != nullptr ? remote->remoteHandle() : 0u, name.c_str(), typeName != nullptr ? typeName : u""});
  if (write) {
    if (argCount_ < 1 || args_ == nullptr) return kvp::E_FAIL;
    OT_DATA_NODE value = args_[0];
    // Only the type mark of the local copy changes, not the value word, so the codec writes an
    // integer given for a long field as a long. The caller's node keeps its own type.
    if (ot_is_simple(type) && ot_is_simple(value.type)) value.type = type;
    return codec_.writeValue(&value);
  }
  resultExpected_ = true;
  result_ = {0, static_cast<std::uint16_t>(ot_is_simple(type) ? 0 : OT_STORE_POINTER), type};
  return 0;
}

kvp::HRESULT ZephMarshaling::run(OB_LOCAL_SESSION* caller, OB_REQUEST* request) {
  // Covers the calls answered by finish() and the posted destroy, which has no stream.
  if (done_ || stream_ == nullptr) return 0;
  if (asynchronous_ && synchronous_ != 0 && caller != nullptr && request != nullptr) {
    // The reply goes to the caller's queue as the reply of this request. The
    // thread that delivers it holds the caller's session until then; the
    // queued reply takes that reference over, and the caller lets go of it
    // once the reply is read.
    kvp::GUID id{};
    // Copied out of the request now, because the reply may arrive after run() has returned and the
    // callback cannot rely on the request still being there.
    request->getCallId(&id);
    const std::uint32_t sequence = request->getSequenceNumber();
    caller->AddRef();
    const std::int32_t sent = stream_->invokeAsync([caller, id, sequence](ZephStream* reply) {
      ob_this* context = caller->context();
      auto* queued =
          caller->state() == OB_SESSION_ACTIVE && context != nullptr ? new ZephReplyRequest(reply, caller) : nullptr;
      // A session that is no longer active, or has no context, has no queue to take the reply. The
      // reply is dropped, and the reference taken for it is returned here since no queued request
      // will do so.
      if (queued == nullptr) {
        caller->Release();
        return;
      }
      queued->setCallId(id);
      queued->setSequenceNumber(sequence);
      ob_add_request(context, queued);
      queued->Release();  // the queue holds its own reference
    });
    // This success code tells the caller to wait for the queued reply and pass it to
    // processReply(); nothing has been read yet.
    return sent == 0 ? ZEPH_S_REPLY_LATER : kvp::E_FAIL;
  }
  stream_->invoke();
  // Set only for a reply without an exception. processReply() goes by it to choose between reading
  // values and raising the failure.
  replyRead_ = stream_->errorCode() == 0;
  return 0;
}

kvp::HRESULT ZephMarshaling::replyArrived(kvp::HRESULT status, ZephStream* reply) {
  if (reply == nullptr) return kvp::E_FAIL;
  // The new stream is referenced before the old one is released, and the codec is moved over, as
  // the values are in the stream that arrived.
  if (reply != stream_) {
    reply->AddRef();
    if (stream_ != nullptr) stream_->Release();
    stream_ = reply;
    codec_.setStream(reply);
  }
  // A failed wait is reported without touching the stream's content: the code for no reply becomes
  // ZEPH_E_ABNORMAL, every other failure ZEPH_E_UNSUPPORTED.
  if (status < 0) return status == static_cast<kvp::HRESULT>(0x80040C70u) ? ZEPH_E_ABNORMAL : ZEPH_E_UNSUPPORTED;
  if (stream_->noValues() != 0) return status;
  // An exception is raised in the caller as after a synchronous call.
  if (stream_->errorCode() != 0) return raiseException();
  replyRead_ = true;
  // The result and the values come back as they would after a synchronous call.
  return readReply();
}

// The result may be kResend when the connection's script asked for a retry. As an HRESULT that is
// negative, so the caller must test for it before treating the answer as a failure, then run the
// message and process its reply again.
kvp::HRESULT ZephMarshaling::processReply(kvp::HRESULT waitResult, OB_REQUEST* reply) {
  if (done_) return 0;
  if (asynchronous_ && synchronous_ != 0) {
    constexpr auto kNoReply = static_cast<kvp::HRESULT>(0x80040C70u);
    // No reply request exists in this case, so the message's own stream stands in for it and only
    // the code is translated.
    if (waitResult < 0) return waitResult == kNoReply ? replyArrived(waitResult, stream_) : waitResult;
    ZephReplyRequest* arrived = nullptr;
    if (reply == nullptr ||
        reply->QueryInterface(IID_ZEPH_REPLY_REQUEST, reinterpret_cast<void**>(&arrived)) < 0 || arrived == nullptr)
      return kvp::E_FAIL;
    const kvp::HRESULT hr = replyArrived(waitResult, arrived->stream());
    // Gives back the session reference taken in run(). It comes after replyArrived(), which still
    // works in that session.
    arrived->releaseHolder();
    arrived->Release();
    return hr;
  }
  if (waitResult < 0) return waitResult == static_cast<kvp::HRESULT>(0x80040C70u) ? ZEPH_E_ABNORMAL : waitResult;
  if (stream_ == nullptr) return kvp::E_FAIL;
  if (!replyRead_) return stream_->errorCode() != 0 ? raiseException() : 0;
  return readReply();
}

// Reads in the order of the reply: the result, the by-reference values, then the null flags.
// Nothing is stored in the caller's variables until all of it has been read.
kvp::HRESULT ZephMarshaling::readReply() {
  codec_.line(u"Read Invoke Reply:\r\n");
  kvp::HRESULT hr = 0;
  if (resultExpected_ && !ot_is_simple(result_.type) && ot_storage(&result_) == OT_STORE_POINTER &&
      (result_.style & OT_STYLE_AUTOINST) == 0 && !codec_.byValue(&result_)) {
    hr = readObject(&result_);
    if (hr < 0) return hr;
  } else if (resultExpected_) {
    // Read into a local node, so that a failed read leaves result_ without a half-filled value.
    OT_DATA_NODE read{0, result_.style, result_.type};
    hr = codec_.readValue(&read);
    if (hr < 0) return hr;
    result_ = read;
  }
  // The by-reference arguments' values, in argument order.
  std::vector<OT_DATA_NODE> returned;
  // The loop goes on after a failure and adds null nodes, which keeps returned as long as byRef_;
  // the loops below use one index for both.
  for (std::uint16_t index : byRef_) {
    const OT_DATA_NODE* target = dkv_refpkt_target(s_, ot_ptr<OB_REFPKT>(&args_[index]));
    // The variable's kind (an array, a structure) and a bounded array's shape say what to read.
    constexpr std::uint16_t kKind = OT_STYLE_STORAGE | OT_STYLE_ARRAY | OT_STYLE_AUTOINST;
    OT_DATA_NODE value{0, static_cast<std::uint16_t>(target != nullptr ? target->style & kKind : 0),
                       target != nullptr ? target->type : std::uint16_t{OT_ANY}};
    // An array's descriptor is passed in for its shape; the codec replaces the value with the
    // array it reads.
    if (target != nullptr && ot_is_array(target)) value.value = target->value;
    if (hr >= 0) hr = codec_.readValue(&value);
    returned.push_back(hr >= 0 ? value : OT_DATA_NODE{0, OT_STYLE_NULL, value.type});
  }
  if (hr >= 0 && nullIndicators_) {
    std::vector<bool> flags;
    // One flag for the result and one for each argument, the same layout finishInvoke() writes.
    // Argument 2 is looked up at place 3.
    hr = codec_.readNullFlags(static_cast<std::uint32_t>(argCount_) + 1, false, &flags);
    const auto makeNull = [this](OT_DATA_NODE* v) {
      // The value read is freed before the node is marked null, because nothing refers to it
      // afterwards.
      ot_free_out_node(s_, v);
      v->value = 0;
      v->style |= OT_STYLE_NULL;
    };
    if (hr >= 0 && !flags.empty() && flags[0] && resultExpected_) makeNull(&result_);
    for (std::size_t k = 0; hr >= 0 && k < byRef_.size(); ++k) {
      const std::size_t at = static_cast<std::size_t>(byRef_[k]) + 1;
      if (at < flags.size() && flags[at]) makeNull(&returned[k]);
    }
  }
  for (std::size_t k = 0; k < byRef_.size(); ++k) {
    // Either every variable is assigned or none is: after a failure the values already read are
    // freed and the caller's variables keep their old contents.
    if (hr >= 0) dkv_assign_through_refpkt(s_, ot_ptr<void>(&args_[byRef_[k]]), &returned[k]);
    else ot_free_out_node(s_, &returned[k]);
  }
  stream_->endReading();
  return hr;
}

kvp::HRESULT ZephMarshaling::narrow() {
  // Answered here: the by-reference argument gets a remote object for the
  // target's reference narrowed to the type, and the result says whether.
  done_ = true;
  replyRead_ = true;
  // 1 stands for "not narrowed" and holds on every early return below; only the last step changes
  // it to 0.
  result_ = {1, 0x1D00, OT_LONG};
  if (argCount_ < 2 || !ot_is_refpkt(&args_[0]) || ot_is_null(&args_[1]) || args_[1].type != OT_STRING)
    return kvp::E_FAIL;
  std::string id = kvp::text::to_utf8(ot_ptr<char16_t>(&args_[1]));
  if (!id.starts_with("IDL:")) id = "IDL:" + id + ":1.0";
  const OT_DATA_NODE* variable = dkv_refpkt_target(s_, ot_ptr<OB_REFPKT>(&args_[0]));
  std::int32_t ex = 0;
  ZephObjectRef* narrowed = lib()->ZephObjectRef_narrow(&ex, targetReference(), id.c_str());
  // An object that comes together with an error is not used, but it still has to be deleted.
  if (narrowed != nullptr && ex != 0) {
    lib()->delete_ZephObjectRef(narrowed);
    narrowed = nullptr;
  }
  if (narrowed == nullptr || variable == nullptr) {
    if (narrowed != nullptr) lib()->delete_ZephObjectRef(narrowed);
    return kvp::E_FAIL;
  }
  // The new remote object is of the variable's class.
  const std::uint32_t handle = zeph_ref_handle(narrowed);
  OB_OBJECT_REMOTE* remote = OB_OBJECT_REMOTE::of(target_);
  const char16_t* className = ob_class_name(s_, ob_make_class_hndl(groupId_, variable->type));
  OB_OBJECT* made = nullptr;
  if (remote == nullptr || className == nullptr ||
      OB_OBJECT_REMOTE::create(connection_->session(), remote->channel(), handle, className, className, 1, &made) < 0) {
    zeph_drop_ref(handle);
    return kvp::E_FAIL;
  }
  OT_DATA_NODE object{ot_word(made), 0x0D00, variable->type};
  dkv_assign_through_refpkt(s_, ot_ptr<void>(&args_[0]), &object);
  result_ = {0, 0x1D00, OT_LONG};
  return 0;
}

// On success *value holds a new remote object, or a null of the same type when the server sent no
// reference. A marshalling error returns E_FAIL before *value is changed.
kvp::HRESULT ZephMarshaling::readObject(OT_DATA_NODE* value) {
  ZephObjectRef* reference = nullptr;
  if (stream_->readObjectRef(&reference) != 0 || stream_->errorCode() != 0) {
    codec_.line(u"Read Object Reference: Marshalling error\r\n");
    return kvp::E_FAIL;
  }
  *value = {0, static_cast<std::uint16_t>(std::uint16_t{OT_STORE_POINTER} | std::uint16_t{OT_STYLE_NULL}), value->type};
  if (reference == nullptr) return 0;
  // The object becomes a remote object of the caller's class of the type,
  // bound to the target's session object.
  OB_OBJECT_REMOTE* remote = target_ != nullptr ? OB_OBJECT_REMOTE::of(target_) : nullptr;
  const char16_t* className = ob_class_name(s_, ob_make_class_hndl(groupId_, value->type));
  const std::uint32_t handle = zeph_ref_handle(reference);
  OB_OBJECT* made = nullptr;
  const kvp::HRESULT hr = remote != nullptr && connection_ != nullptr && className != nullptr
                              ? OB_OBJECT_REMOTE::create(connection_->session(), remote->channel(), handle, className,
                                                         className, 1, &made)
                              : kvp::E_FAIL;
  // No object took the handle over, so it is dropped here.
  if (hr < 0) {
    zeph_drop_ref(handle);
    return hr;
  }
  *value = {ot_word(made), OT_STORE_POINTER | 0x0100, value->type};
  return 0;
}

kvp::HRESULT ZephMarshaling::raiseException() {
  const std::int32_t code = stream_->errorCode();
  // The code is saved and then cleared, so that the exception's own content is read with no error
  // outstanding.
  stream_->setErrorCode(0);
  char* bytes = nullptr;
  std::uint32_t length = 0;
  const bool haveId = stream_->readString(&bytes, &length) == 0 && length > 0;
  const std::u16string id = take_text(bytes, length);
  if (kind_ == OB_CALL_GET_FIELD) result_ = {0, 0, result_.type};
  std::string lowered = kvp::text::to_utf8(id);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Only code 1 with an id is a user exception. Any other code, or code 1 without an id, is a
  // system one.
  if (code != 1 || !haveId) {
    // A system exception: its text name, and an object of its class.
    const char* name = kvp::orb::system_exception_name(code >= 2 && code <= 30 ? code : 30);
    const std::u16string text = u"CORBA_" + kvp::text::from_utf8(name);
    RT_ERROR_STRUCT* record = _rt_build_error_struct(s_, ZEPH_MSG_SYSTEM_EXCEPTION, text.c_str());
    kvp::HRESULT hr = kvp::E_FAIL;
    if (record != nullptr) {
      hr = handOver(record, zeph_system_exception_class(code >= 2 && code <= 30 ? code : 30));
      rt_free_error_struct(s_, record);
    }
    return hr;
  }
  // Searched in the lowered copy, so the case of the id does not matter, and anywhere in it, so a
  // prefix or version around the name does no harm.
  if (lowered.find("kvuserexception") != std::string::npos) {
    // A run-time error of a hosted component, with its number and place.
    stream_->setErrorCode(0);
    char* member = nullptr;
    std::uint32_t memberLength = 0;
    ZephComponentError parsed;
    const bool ok = stream_->readString(&member, &memberLength) == 0 &&
                    zeph_parse_component_error(std::string_view(member != nullptr ? member : "", memberLength), &parsed);
    lib()->ZephMemory__free(member, 1);
    // The record lives on the stack, and its texts are duplicates made for this session, which are
    // freed one by one below rather than by rt_free_error_struct().
    RT_ERROR_STRUCT record{};
    record.session = s_;
    record.text = pool_text(s_, parsed.text);
    // Kept in 16 bits and turned back into an unsigned number in handOver(): 40000 is stored as
    // -25536 and reaches the event as 40000 again.
    record.number = static_cast<std::int16_t>(parsed.number);
    record.line = static_cast<std::uint16_t>(parsed.line);
    record.objectName = pool_text(s_, parsed.objectName);
    record.className = pool_text(s_, parsed.className);
    record.routineName = pool_text(s_, parsed.routineName);
    kvp::HRESULT hr = kvp::E_FAIL;
    if (!ok) {
      // The member could not be read or split, so the failure is raised with the exception's id as
      // its text.
      RT_ERROR_STRUCT* plain = _rt_build_error_struct(s_, ZEPH_MSG_USER_EXCEPTION, id.c_str());
      if (plain != nullptr) {
        hr = handOver(plain, nullptr);
        rt_free_error_struct(s_, plain);
      }
    } else {
      hr = handOver(&record, nullptr);
    }
    for (char16_t* t : {record.text, record.objectName, record.className, record.routineName})
      if (t != nullptr) ob_free_value(s_, t);
    return hr;
  }
  // A user exception: an object of the caller's class of its scoped name
  // when there is one, else the run-time error of the id.
  std::u16string scoped = id;
  // Takes what lies between the first two colons: "IDL:Bank/Overdrawn:1.0" gives "Bank/Overdrawn",
  // from which come the leaf "Overdrawn" and the underscored "Bank_Overdrawn". An id without a
  // colon is used whole.
  if (const auto first = scoped.find(u':'); first != std::u16string::npos) {
    scoped = scoped.substr(first + 1);
    if (const auto second = scoped.find(u':'); second != std::u16string::npos) scoped.resize(second);
  }
  const auto last = scoped.rfind(u'/');
  const std::u16string leaf = last == std::u16string::npos ? scoped : scoped.substr(last + 1);
  std::u16string underscored = scoped;
  std::replace(underscored.begin(), underscored.end(), u'/', u'_');
  RT_ERROR_STRUCT* record = _rt_build_error_struct(s_, ZEPH_MSG_USER_EXCEPTION, id.c_str());
  if (record != nullptr) {
    OB_RUNTIME_CLASS* cls = nullptr;
    OB_LOCAL_SESSION* session = connection_ != nullptr ? connection_->session() : nullptr;
    // Only an exception class of the caller's is made from the peer's id:
    // another class named so gets no object, the id stays a run-time error.
    const auto exception_class = [&](const std::u16string& name) {
      // Cleared for each name, so that a failed second lookup cannot be judged by the class the
      // first one found.
      cls = nullptr;
      if (session == nullptr || session->runtimeClassOf(name.c_str(), &cls) < 0 || cls == nullptr) return false;
      std::int32_t resolved = 0;
      OB_GROUP_DATA* system = ob_group_data(s_, s_->systemGroupId);
      return system != nullptr && ob_is_an_ancestor(s_, cls->group, cls->classWord, system, kThrowable, &resolved) == 1;
    };
    const char16_t* className = nullptr;
    // The full name is tried first, so a Bank_Overdrawn is preferred to an Overdrawn that may
    // belong to another module. className points into these local strings, which last until
    // handOver() has returned.
    if (exception_class(underscored))
      className = underscored.c_str();
    else if (exception_class(leaf))
      className = leaf.c_str();
    const kvp::HRESULT hr = handOver(record, className);
    rt_free_error_struct(s_, record);
    return hr;
  }
  return kvp::E_FAIL;
}

// Returns 0 when the connection dealt with the failure, E_FAIL when it stands, or what rearm()
// gives when the call is to be repeated.
kvp::HRESULT ZephMarshaling::handOver(RT_ERROR_STRUCT* record, const char16_t* className) {
  // The exception object made for the failure goes to the connection,
  // whose script may handle it, ask for the call again or let it stand.
  rt_error_using_struct(s_, record, className);
  kvvm::rt::RunContext& run = kvvm::rt::run_context(s_);
  auto* exception = static_cast<OB_OBJECT*>(run.pendingException);
  // Without a connection to ask, an exception that was made stays pending and so is raised in the
  // script.
  if (connection_ == nullptr || exception == nullptr) return kvp::E_FAIL;
  // Taken out before the connection is asked, so a handled or repeated call leaves nothing
  // pending; the connection raises the object again if the failure stands.
  run.pendingException = nullptr;
  std::int32_t retry = 0;
  // The result's address goes along so that the event can null it or put a substitute there. A
  // call without a result passes null.
  const kvp::HRESULT hr = connection_->handleException(static_cast<std::uint16_t>(record->number), record->text,
                                                      &retry, resultExpected_ ? &result_ : nullptr, exception);
  // The failure has now been answered, and getResult() may hand out what the connection left in
  // result_. A retry resets this in rearm().
  replyRead_ = true;
  if (retry != 0) return rearm();
  // Success codes such as ZEPH_S_HANDLED become a plain 0 here.
  return hr >= 0 ? 0 : kvp::E_FAIL;
}

kvp::HRESULT ZephMarshaling::rearm() {
  // The request goes out again on a stream of its own.
  if (stream_ != nullptr) std::exchange(stream_, nullptr)->Release();
  // The codec must forget the released stream before finish() opens the next one.
  codec_.setStream(nullptr);
  codec_.clearNested();
  // finish() collects the by-reference indexes again; with the old ones left in, each value would
  // be expected twice in the reply.
  byRef_.clear();
  replyRead_ = false;
  done_ = false;
  // Names the operation and writes the arguments anew from args_, so the repeated request carries
  // the variables' present values.
  const kvp::HRESULT hr = finish();
  return hr < 0 ? hr : kResend;
}

kvp::HRESULT ZephMarshaling::getTarget(OB_OBJECT** out) {
  *out = nullptr;
  return kvp::E_FAIL;
}
kvp::HRESULT ZephMarshaling::getRoutineNumber(std::uint16_t*, std::int32_t*) { return 0; }
kvp::HRESULT ZephMarshaling::getRoutineName(const char16_t**, std::int32_t*) { return 0; }
kvp::HRESULT ZephMarshaling::getFieldNumber(std::uint16_t*) { return 0; }
// The text belongs to the message and lasts only as long as it does. For a routine set by number
// it is filled in by finishInvoke().
kvp::HRESULT ZephMarshaling::getName(const char16_t** name) {
  *name = routineName_.c_str();
  return 0;
}
kvp::HRESULT ZephMarshaling::getValueCount(std::uint16_t*) { return 0; }
kvp::HRESULT ZephMarshaling::getValues(OT_DATA_NODE**) { return 0; }

// Moves the value out: a second call gets an empty value of the same type, and the destructor has
// nothing left to free. Fails until a reply or a local answer has set replyRead_.
kvp::HRESULT ZephMarshaling::getResult(OT_DATA_NODE* out) {
  if (!replyRead_) return kvp::E_FAIL;
  *out = result_;
  // The caller owns the value from here on.
  result_ = {0, 0, result_.type};
  return 0;
}

// ---- The factory --------------------------------------------------------------------------------

ZephMarshalingFactory::ZephMarshalingFactory(ZephConnection* connection) : connection_(connection) {
  // The connection must not be null here; the factory holds it for its whole life, and each
  // message takes a further reference.
  connection_->AddRef();
}

ZephMarshalingFactory::~ZephMarshalingFactory() { connection_->Release(); }

kvp::HRESULT ZephMarshalingFactory::QueryInterface(kvp::REFIID, void** out) {
  *out = nullptr;
  return kvp::E_NOINTERFACE;
}

std::uint32_t ZephMarshalingFactory::AddRef() { return ++refs_; }

std::uint32_t ZephMarshalingFactory::Release() {
  const std::uint32_t n = --refs_;
  if (n == 0) delete this;
  return n;
}

// The caller receives the message with one reference. The sequence number is set before it is
// handed out, because openStream() needs it for asynchronous calls.
kvp::HRESULT ZephMarshalingFactory::create(ob_this* caller, ObCallMessage** out) {
  *out = nullptr;
  auto* message = new (std::nothrow) ZephMarshaling(connection_, caller);
  if (message == nullptr) return kvp::E_OUTOFMEMORY;
  message->AddRef();
  message->setSequenceNumber(g_sequence++);
  *out = message;
  return 0;
}

}  // namespace kvvm::dkv
