// The marshaller of one remote operation (dkvmarshal.h).
#include "vm/dkv/marshal/dkvmarshal.h"

#include <new>

#include "base/heap/kvheap.h"
#include "base/strings/kvtext.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obrequest.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/values/otargs.h"

namespace kvvm::dkv {

namespace {

bool same_text(const std::u16string& a, const char16_t* b) {
  return kvshared::text::same_ascii_nocase(a, b != nullptr ? b : u"");
}

}  // namespace

const kvp::GUID IID_DkvReplySink = {0x5b1d6e30, 0x4c2a, 0x4f6e, {0x9a, 0x61, 0x2d, 0x0b, 0x7e, 0x31, 0xc4, 0x01}};
const kvp::GUID IID_DkvMessageHolder = {0x5b1d6e31, 0x4c2a, 0x4f6e, {0x9a, 0x61, 0x2d, 0x0b, 0x7e, 0x31, 0xc4, 0x02}};

DkvReplySink::DkvReplySink(DkvMarshaler* marshaler, smi::Trace* trace) : marshaler_(marshaler), trace_(trace) {
  if (trace_ != nullptr) trace_->AddRef();
}

DkvReplySink::~DkvReplySink() {
  if (trace_ != nullptr) trace_->Release();
}

HRESULT DkvReplySink::QueryInterface(const kvp::GUID&, void** out) {
  if (out != nullptr) *out = nullptr;
  return kvp::E_NOINTERFACE;
}

std::uint32_t DkvReplySink::Release() {
  const std::uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

void DkvReplySink::Detach() {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  marshaler_ = nullptr;
}

smi::Message* DkvReplySink::GetMessage() {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  return marshaler_ != nullptr ? marshaler_->GetMessage() : nullptr;
}

HRESULT DkvReplySink::ReplyArrived(HRESULT transport, smi::Message* reply) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  if (marshaler_ != nullptr) return marshaler_->ReadReply(transport, reply);
  std::uint32_t sequence = 0;
  if (reply != nullptr) reply->GetSequenceNumber(&sequence);
  if (trace_ != nullptr && trace_->IsEnabled(smi::TRACE_OBJECTCALLS))
    trace_->TraceText(smi::TRACE_OBJECTCALLS, u"DKV Reply (%08lX) dropped: the call it answers has ended (%08X)\r\n",
                      {sequence, static_cast<std::uint32_t>(transport)});
  return DKV_E_INTERNAL;
}

DkvMessageHolder::DkvMessageHolder(smi::Message* message) : message_(message) {
  if (message_ != nullptr) message_->AddRef();
}

DkvMessageHolder::~DkvMessageHolder() { Drop(); }

smi::Message* DkvMessageHolder::Take() {
  if (message_ != nullptr) message_->AddRef();
  return message_;
}

void DkvMessageHolder::Drop() {
  if (message_ != nullptr) message_->Release();
  message_ = nullptr;
}

DkvMarshaler* DkvMarshalerFactory::Create() {
  auto* m = new (std::nothrow) DkvMarshaler(s_, connection_, side_);
  if (m != nullptr) m->AddRef();
  return m;
}

DkvMarshaler::DkvMarshaler(ob_this* session, smi::Connection* connection, DkvCallSide* side)
    : sink_(new DkvReplySink(this, connection->GetTrace())),
      s_(session),
      connection_(connection),
      side_(side),
      values_(session, connection, side) {
  sink_->AddRef();
}

HRESULT DkvMarshaler::QueryInterface(const kvp::GUID& id, void** out) {
  if (out == nullptr) return kvp::E_POINTER;
  if (id == IID_DkvReplySink) {
    sink_->AddRef();
    *out = sink_;
    return 0;
  }
  *out = nullptr;
  return kvp::E_NOINTERFACE;
}

HRESULT DkvMarshaler::OnReplyArrived(HRESULT transport, DkvMessageHolder* holder) {
  if (transport == DKV_E_TRANSPORTCLOSED) return ReadReply(transport, nullptr);
  if (transport < 0) return transport;
  if (holder == nullptr) return 0;
  smi::Message* reply = holder->Take();
  const HRESULT hr = ReadReply(transport, reply);
  if (reply != nullptr) reply->Release();
  holder->Drop();
  return hr;
}

DkvMarshaler::DkvMarshaler(ob_this* session, smi::Connection* connection, DkvCallSide* side, smi::Message* request)
    : DkvMarshaler(session, connection, side) {
  message_ = request;
  if (message_ != nullptr) message_->AddRef();
  received_ = true;
}

DkvMarshaler::~DkvMarshaler() {
  // A holder that kept the sink finds no marshaller behind it from now on.
  sink_->Detach();
  if (message_ != nullptr) message_->Release();
  sink_->Release();
  if (target_ != nullptr) target_->ob_reflist_remove(reinterpret_cast<void**>(&target_));
  if (hasReturnValue_) ot_free_out_node(s_, &returnValue_);
  FreeArguments();
  values_.ReleaseReferences();
}

std::uint32_t DkvMarshaler::Release() {
  const std::uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

void DkvMarshaler::FreeArguments() {
  if (!ownsArguments_ || arguments_ == nullptr) return;
  for (std::uint16_t i = 0; i < argumentCount_; ++i)
    if (!ot_is_refpkt(&arguments_[i])) ot_free_out_node(s_, &arguments_[i]);
  delete[] arguments_;
  arguments_ = nullptr;
}

void DkvMarshaler::Summary(std::uint32_t classes, const char16_t* format, std::initializer_list<smi::ErrorArg> args) {
  smi::Trace* trace = values_.GetTrace();
  if (trace != nullptr && trace->IsEnabled(classes)) trace->TraceText(classes, format, args);
}

void DkvMarshaler::SummarizeRequest(const std::u16string& name, const std::u16string& typeOrSignature) {
  const std::uint32_t session = side_ != nullptr ? side_->SessionNumber() : 0;
  switch (requestClass_) {
    case kRequestInvoke:
      Summary(smi::TRACE_OBJECTCALLS,
              u"DKV48 SessionId (%08lX): Invoke        : instanceId(%08lX), %s(%s), numArgs(%d) %s\r\n",
              {session, objectId_, name.c_str(), typeOrSignature.c_str(), static_cast<std::int32_t>(argumentCount_),
               synchronous_ ? u"SYNCHRONOUS" : u"ASYNCHRONOUS"});
      return;
    case kRequestSetProp:
    case kRequestGetProp:
      Summary(smi::TRACE_OBJECTCALLS,
              requestClass_ == kRequestSetProp ? u"DKV47 SessionId (%08lX): Set Property  : instanceId(%08lX), %s(%s)\r\n"
                                               : u"DKV46 SessionId (%08lX): Get Property  : instanceId(%08lX), %s(%s)\r\n",
              {session, objectId_, name.c_str(), typeOrSignature.c_str()});
      return;
    case kRequestDestroy:
      Summary(smi::TRACE_OBJECTLIFE, u"DKV44 SessionId (%08lX): Destroy Object: instanceId(%08lX)\r\n", {session, objectId_});
      return;
    case kRequestRelease:
      Summary(smi::TRACE_OBJECTLIFE, u"DKV45 SessionId (%08lX): Release Object: instanceId(%08lX)\r\n", {session, objectId_});
      return;
    default: return;
  }
}

// ---- client ----

void DkvMarshaler::SetTarget(OB_OBJECT* target) {
  if (target_ != nullptr) target_->ob_reflist_remove(reinterpret_cast<void**>(&target_));
  target_ = target;
  if (target_ != nullptr) target_->ob_reflist_add(reinterpret_cast<void**>(&target_), 0, "dkvmarshal", __LINE__);
}

void DkvMarshaler::SetMethodByName(const char16_t* name, bool synchronous) {
  method_ = name != nullptr ? name : u"";
  routine_ = 0xFFFF;
  synchronous_ = synchronous;
}

void DkvMarshaler::SetArguments(std::uint16_t count, OT_DATA_NODE* records) {
  argumentCount_ = count;
  arguments_ = records;
  ownsArguments_ = false;
}

HRESULT DkvMarshaler::BeginRequest(std::uint8_t kind) {
  HRESULT hr = dkv_begin_request(message_, kind, sequence_);
  if (hr < 0) return hr;
  kvp::GUID id{};
  ob_queue_new_request_id(s_, &id);
  if ((hr = message_->addString(dkv_request_id_text(id).c_str())) < 0) return hr;
  if (target_ == nullptr || (hr = side_->ObjectIdOf(target_, &objectId_)) < 0) return Internal();
  return message_->addULong(objectId_);
}

HRESULT DkvMarshaler::WriteRequest() {
  summaryName_.clear();
  summaryType_.clear();
  const HRESULT hr = WriteRequestBody();
  if (hr >= 0) SummarizeRequest(summaryName_, summaryType_);
  return hr;
}

HRESULT DkvMarshaler::WriteRequestBody() {
  if (message_ != nullptr) {
    message_->Release();
    message_ = nullptr;
  }
  HRESULT hr = connection_->CreateMessage(&message_);
  if (hr < 0) return hr;
  values_.SetMessage(message_);
  switch (requestClass_) {
    case kRequestInvoke: {
      if ((hr = BeginRequest(synchronous_ ? kInvoke : kInvokeAsync)) < 0) return hr;
      // A call by name has no signature: its arguments go without declared classes.
      if ((hr = message_->addString(method_.c_str())) < 0 || (hr = message_->addString(u"")) < 0) return hr;
      if ((hr = message_->addUShort(argumentCount_)) < 0) return hr;
      values_.In();
      values_.Line(u"Write Invoke Request: %u.%s(%s)\r\n", {objectId_, method_.c_str(), u""});
      summaryName_ = method_;
      values_.In();
      for (std::uint16_t i = 0; hr >= 0 && i < argumentCount_; ++i) hr = values_.WriteValue(&arguments_[i], nullptr);
      values_.Out();
      values_.Out();
      return hr < 0 ? hr : 0;
    }
    case kRequestSetProp:
    case kRequestGetProp: {
      const bool set = requestClass_ == kRequestSetProp;
      if ((hr = BeginRequest(set ? kSetProperty : kGetProperty)) < 0) return hr;
      OB_RUNTIME_CLASS* cls = nullptr;
      target_->getClassRef(&cls);
      std::uint32_t count = 0;
      std::int32_t status = 0;
      OB_FIELD_INFO* info =
          cls != nullptr ? ob_get_type_field_info(s_, cls->group, cls->classWord, &count, &status, 0) : nullptr;
      if (info == nullptr || propertyIndex_ >= count) {
        if (info != nullptr) ob_free_type_field_info(s_, info);
        return Internal();
      }
      const std::u16string name = info[propertyIndex_].name != nullptr ? info[propertyIndex_].name : u"";
      const char16_t* type = ot_get_class_name(s_, cls->group, info[propertyIndex_].value.type);
      const std::u16string typeName = type != nullptr ? type : u"";
      ob_free_type_field_info(s_, info);
      if ((hr = message_->addString(name.c_str())) < 0 || (hr = message_->addString(typeName.c_str())) < 0) return hr;
      values_.In();
      values_.Line(set ? u"Write SetProp Request: %u.%s(%s)\r\n" : u"Write GetProp Request: %u.%s(%s)\r\n",
                   {objectId_, name.c_str(), typeName.c_str()});
      summaryName_ = name;
      summaryType_ = typeName;
      if (!set) {
        values_.Out();
        return 0;
      }
      if (argumentCount_ < 1) {
        values_.Out();
        return Internal();
      }
      values_.In();
      hr = values_.WriteValue(&arguments_[0], typeName.c_str());
      values_.Out();
      values_.Out();
      return hr;
    }
    case kRequestDestroy:
    case kRequestRelease: {
      const bool destroy = requestClass_ == kRequestDestroy;
      if ((hr = BeginRequest(destroy ? kDeleteInstance : kReleaseInstance)) < 0) return hr;
      values_.In();
      values_.Line(destroy ? u"Write Destroy Request: %u\r\n" : u"Write Release Request: %u\r\n", {objectId_});
      values_.Out();
      return 0;
    }
    default: return Internal();
  }
}

HRESULT DkvMarshaler::ReadReply(HRESULT transport, smi::Message* reply) {
  HRESULT hr = transport;
  smi::MessageReader* reader = nullptr;
  std::uint8_t version = 0xFF, kind = 0xFF;
  if (hr >= 0) {
    std::int32_t isReply = 0;
    if (reply == nullptr || reply->GetFlags(&isReply, nullptr, nullptr) < 0 || isReply == 0) return Internal();
    hr = reply->GetReader(&reader);
    if (hr >= 0) hr = dkv_read_service_header(reader, &version, &kind);
  }
  if (hr < 0) {
    if (reader != nullptr) reader->Release();
    return transport == DKV_E_TRANSPORTCLOSED ? Fail(DKV_E_ABNORMAL) : Internal();
  }
  switch (kind) {
    case kReplyDone: hr = 0; break;
    case kReplyError: {
      DkvErrorRecord& e = remoteError_;
      hr = dkv_read_text(reader, &e.text);
      if (hr >= 0) hr = reader->GetShort(&e.number);
      if (hr >= 0) hr = reader->GetUShort(&e.line);
      if (hr >= 0) hr = dkv_read_text(reader, &e.windowMenu);
      if (hr >= 0) hr = dkv_read_text(reader, &e.object);
      if (hr >= 0) hr = dkv_read_text(reader, &e.event);
      if (hr >= 0) {
        // The connection now holds the server's run-time error as the
        // server reported it: its number, text, line and place.
        smi::Error info;
        info.SetInfo(kvp::E_FAIL, e.number, e.text, e.line, e.windowMenu, e.object, e.event);
        connection_->SetErrorInfo(info);
        hr = DKV_E_RUNTIMEERROR;
      }
      break;
    }
    case kReplyResult: {
      std::uint16_t group = 0;
      values_.In();
      values_.Line(u"Read Invoke Reply:\r\n");
      values_.In();
      const DkvTraceOutdent outdent(values_, 2);
      hr = values_.ReadValue(reader, &returnValue_, false, &group);
      if (hr < 0) break;
      hasReturnValue_ = true;
      std::uint32_t count = 0;
      if ((hr = reader->GetULong(&count)) < 0) break;
      values_.Line(u"Read Returned Reference Args: (%u)\r\n", {count});
      auto& refs = values_.References();
      for (std::uint32_t i = 0; i < count; ++i) {
        OT_DATA_NODE got{};
        if ((hr = values_.ReadValue(reader, &got, false, &group)) < 0) break;
        if (i < refs.size()) {
          values_.AssignReturnedRef(refs[i], &got);
        } else {
          ot_free_out_node(s_, &got);  // more than were sent: nothing to assign them to
        }
      }
      break;
    }
    default: hr = Internal(); break;
  }
  reader->Release();
  return hr;
}

HRESULT DkvMarshaler::GetReturnValue(OT_DATA_NODE* out) {
  if (!hasReturnValue_) return Internal();
  *out = returnValue_;
  hasReturnValue_ = false;  // the caller owns it now
  return 0;
}

// ---- server ----

HRESULT DkvMarshaler::FindServerObject() {
  OB_OBJECT* object = nullptr;
  const HRESULT hr = side_->FindObject(objectId_, &object);
  if (hr == DKV_E_NOSUCHOBJECT || (hr >= 0 && object == nullptr)) return Fail(DKV_E_NOINSTANCE);
  if (hr < 0) return hr;
  serverObject_ = object;
  return 0;
}

HRESULT DkvMarshaler::ReadInvoke(smi::MessageReader* reader) {
  std::u16string signature;
  std::uint16_t count = 0;
  HRESULT hr = dkv_read_text(reader, &method_);
  if (hr >= 0) hr = dkv_read_text(reader, &signature);
  if (hr >= 0) hr = reader->GetUShort(&count);
  if (hr < 0) return hr;
  values_.In();
  values_.Line(u"Read Invoke Request: %u.%s(%s)\r\n", {objectId_, method_.c_str(), signature.c_str()});
  summaryName_ = method_;
  summaryType_ = signature;
  values_.In();
  const DkvTraceOutdent outdent(values_, 2);
  // Each argument takes at least its tag byte.
  if (count > reader->GetSize()) return DKV_E_SHORT;
  arguments_ = new OT_DATA_NODE[count]();
  ownsArguments_ = true;
  argumentCount_ = count;
  // An Invoke's arguments are the only values that may be by reference.
  values_.AcceptReferences(true);
  for (std::uint16_t i = 0; i < count && hr >= 0; ++i) {
    std::uint16_t group = 0;
    if ((hr = values_.ReadValue(reader, &arguments_[i], true, &group)) < 0) argumentCount_ = i;
  }
  values_.AcceptReferences(false);
  if (hr < 0) return hr;
  if ((hr = FindServerObject()) < 0) return hr;
  if (!signature.empty()) {
    OB_RUNTIME_CLASS* cls = nullptr;
    serverObject_->getClassRef(&cls);
    std::uint16_t vtable = 0xFFFF;
    OB_GROUP_DATA* group = nullptr;
    OB_PROTO_ELEMENT* element = nullptr;
    std::int32_t status = 0;
    if (cls == nullptr || ob_method_srch_by_signature(s_, cls->group, cls->classWord, method_.c_str(),
                                                      signature.c_str(), &vtable, &group, &element, &status, 0) < 0)
      return DKV_E_NOTFOUND;
    resolved_ = method_;
    routine_ = vtable;
    const char16_t* cursor = signature.c_str();
    replyDeclared_ = dkv_next_signature_element(cursor);
  }
  return 0;
}

HRESULT DkvMarshaler::ReadProperty(smi::MessageReader* reader, bool set) {
  std::u16string typeName;
  HRESULT hr = dkv_read_text(reader, &method_);
  if (hr >= 0) hr = dkv_read_text(reader, &typeName);
  if (hr < 0) return hr;
  values_.In();
  values_.Line(set ? u"Read SetProp Request: %u.%s(%s)\r\n" : u"Read GetProp Request: %u.%s(%s)\r\n",
               {objectId_, method_.c_str(), typeName.c_str()});
  summaryName_ = method_;
  summaryType_ = typeName;
  if (!set) values_.Out();
  if (set) {
    values_.In();
    const DkvTraceOutdent outdent(values_, 2);
    arguments_ = new OT_DATA_NODE[1]();
    ownsArguments_ = true;
    std::uint16_t group = 0;
    if ((hr = values_.ReadValue(reader, &arguments_[0], true, &group)) < 0) return hr;
    argumentCount_ = 1;
  }
  if ((hr = FindServerObject()) < 0) return hr;
  OB_RUNTIME_CLASS* cls = nullptr;
  serverObject_->getClassRef(&cls);
  std::uint16_t type = 0, number = 0xFFFF;
  if (cls == nullptr || ob_type_field_search(s_, cls->group, cls->classWord, method_.c_str(), &type, &number) ==
                            0xFFFF)
    return DKV_E_NOTFOUND;
  if (set && !same_text(typeName, ot_get_class_name(s_, cls->group, type))) return DKV_E_NOTFOUND;
  propertyIndex_ = number;
  if (!set) replyDeclared_ = typeName;
  return 0;
}

HRESULT DkvMarshaler::ReadRequest(std::int32_t requestClass, std::uint8_t kind, std::uint8_t version,
                                  smi::MessageReader* reader, std::uint32_t objectId) {
  objectId_ = objectId;
  requestClass_ = requestClass;
  connection_->SetError(0);
  HRESULT hr = 0;
  if (version != 0) return Fail(DKV_E_VERSION, {static_cast<std::uint32_t>(version), static_cast<std::uint32_t>(DKV_E_VERSION)});
  switch (requestClass) {
    case kRequestInvoke:
      synchronous_ = kind == kInvoke;
      hr = ReadInvoke(reader);
      break;
    case kRequestSetProp: hr = ReadProperty(reader, true); break;
    case kRequestGetProp: hr = ReadProperty(reader, false); break;
    case kRequestDestroy:
    case kRequestRelease:
      values_.In();
      values_.Line(requestClass == kRequestDestroy ? u"Read Destroy Request: %u\r\n" : u"Read Release Request: %u\r\n",
                   {objectId});
      values_.Out();
      hr = FindServerObject();
      break;
    default: return Internal();
  }
  if (hr < 0) {
    // A failure with no other error recorded for it becomes a message fault.
    if (connection_->GetErrorCode() >= 0 && hr != DKV_E_NOTFOUND)
      return hr == DKV_E_SHORT ? Fail(DKV_E_PARTIAL)
                               : Fail(DKV_E_FORMAT, {static_cast<std::uint32_t>(hr), static_cast<std::uint32_t>(DKV_E_FORMAT)});
    return hr;
  }
  read_ = true;
  SummarizeRequest(summaryName_, summaryType_);
  return 0;
}

HRESULT DkvMarshaler::GetServerObject(OB_OBJECT** out) {
  if (!received_ || !read_) return Internal();
  *out = serverObject_;
  return 0;
}

HRESULT DkvMarshaler::GetMethodName(const char16_t** name, bool* synchronous) {
  if (!received_ || !read_) return Internal();
  *name = method_.c_str();
  *synchronous = synchronous_;
  return 0;
}

HRESULT DkvMarshaler::GetMethodIndex(std::uint16_t* index, bool* synchronous) {
  if (!received_ || !read_) return Internal();
  *index = routine_;
  *synchronous = synchronous_;
  return 0;
}

HRESULT DkvMarshaler::GetPropertyIndex(std::uint16_t* index) {
  if (!received_ || !read_) return Internal();
  *index = propertyIndex_;
  return 0;
}

HRESULT DkvMarshaler::GetArgumentCount(std::uint16_t* count) {
  if (!received_ || !read_) return Internal();
  *count = argumentCount_;
  return 0;
}

HRESULT DkvMarshaler::TakeArguments(OT_DATA_NODE** records) {
  if (!received_ || !read_) return Internal();
  *records = arguments_;
  arguments_ = nullptr;
  ownsArguments_ = false;
  values_.PacketsTaken();
  return 0;
}

HRESULT DkvMarshaler::NewReply(std::uint8_t kind, smi::Message** reply) {
  *reply = nullptr;
  std::uint32_t sequence = 0;
  HRESULT hr = message_ != nullptr ? message_->GetSequenceNumber(&sequence) : DKV_E_INTERNAL;
  if (hr < 0) return Fail(DKV_E_HEADER, {static_cast<std::uint32_t>(hr), static_cast<std::uint32_t>(DKV_E_HEADER)});
  if ((hr = connection_->CreateMessage(reply)) < 0) return hr;
  if ((hr = dkv_begin_reply(*reply, kind, sequence, false)) < 0) {
    (*reply)->Release();
    *reply = nullptr;
  }
  return hr;
}

HRESULT DkvMarshaler::WriteInvokeReply(smi::Message* reply, const OT_DATA_NODE* value) {
  values_.SetMessage(reply);
  values_.In();
  values_.Line(u"Write Invoke Reply:\r\n");
  values_.In();
  HRESULT hr = values_.WriteValue(value, replyDeclared_.empty() ? nullptr : replyDeclared_.c_str());
  auto& refs = values_.References();
  if (hr >= 0) {
    values_.In();
    values_.Line(u"Write Returned Reference Args: (%u)\r\n", {static_cast<std::uint32_t>(refs.size())});
    hr = reply->addULong(static_cast<std::uint32_t>(refs.size()));
    for (std::size_t i = 0; hr >= 0 && i < refs.size(); ++i)
      hr = values_.WriteValue(&refs[i].value, refs[i].declaredClass.empty() ? nullptr : refs[i].declaredClass.c_str());
    values_.Out();
  }
  values_.Out();
  values_.Out();
  values_.ReleaseReferences();
  values_.SetMessage(message_);
  return hr;
}

HRESULT DkvMarshaler::SendReply(OT_DATA_NODE* value, bool release) {
  Summary(smi::TRACE_OBJECTLIFE, u"\t\t\tSUCCEEDED (%08lX)\r\n", {0u});
  HRESULT hr = 0;
  if (synchronous_) {
    smi::Message* reply = nullptr;
    hr = NewReply(value != nullptr ? kReplyResult : kReplyDone, &reply);
    // A reply that could not be written whole is not sent.
    if (hr >= 0 && value != nullptr) hr = WriteInvokeReply(reply, value);
    if (hr >= 0) hr = connection_->SendMessage(reply, false);
    if (reply != nullptr) reply->Release();
    Summary(smi::TRACE_OBJECTLIFE, u"DKV49 SessionId (%08lX): Send Result   : %s (%08X)\r\n",
            {side_->SessionNumber(), hr >= 0 ? u"SUCCEEDED" : u"FAILED", static_cast<std::uint32_t>(hr)});
  }
  values_.ReleaseReferences();
  if (value != nullptr && release) ot_free_out_node(s_, value);
  return hr;
}

HRESULT DkvMarshaler::SendErrorReply(const DkvErrorRecord& error) {
  Summary(smi::TRACE_OBJECTLIFE, u"\t\t\tFAILED (%08lX)\r\n", {static_cast<std::uint32_t>(DKV_E_NOTFOUND)});
  Summary(smi::TRACE_ANY,
          u"DKV SessionId (%08lX): ******* Runtime Error *********: \r\n\t'%s'(%d) \r\n\tscript(%s.%s.%s) line(%d).\r\n",
          {side_->SessionNumber(), error.text.c_str(), static_cast<std::int32_t>(error.number), error.windowMenu.c_str(),
           error.object.c_str(), error.event.c_str(), static_cast<std::int32_t>(error.line)});
  values_.ReleaseReferences();
  if (!synchronous_) return 0;
  smi::Message* reply = nullptr;
  HRESULT hr = NewReply(kReplyError, &reply);
  if (hr < 0) return hr;
  hr = reply->addString(error.text.c_str());
  if (hr >= 0) hr = reply->addShort(error.number);
  if (hr >= 0) hr = reply->addUShort(error.line);
  if (hr >= 0) hr = reply->addString(error.windowMenu.c_str());
  if (hr >= 0) hr = reply->addString(error.object.c_str());
  if (hr >= 0) hr = reply->addString(error.event.c_str());
  if (hr >= 0) hr = connection_->SendMessage(reply, false);
  reply->Release();
  Summary(smi::TRACE_OBJECTLIFE, u"DKV49 SessionId (%08lX): Send Result   : %s (%08X)\r\n",
          {side_->SessionNumber(), hr >= 0 ? u"SUCCEEDED" : u"FAILED", static_cast<std::uint32_t>(hr)});
  return hr;
}

}  // namespace kvvm::dkv
