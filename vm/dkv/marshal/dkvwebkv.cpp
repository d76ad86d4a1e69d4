// The web request of the distributed-object protocol (dkvwebkv.h).
#include "vm/dkv/marshal/dkvwebkv.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/blob/kvblob.h"
#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/heap/kvheap.h"
#include "base/render/realtext.h"
#include "base/strings/kvstgstr.h"
#include "base/strings/kvtext.h"
#include "vm/dkv/dkvsess.h"
#include "vm/dkv/marshal/dkvmsg.h"
#include "vm/dkv/marshal/dkvvalue.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obprocmgr.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obvalue.h"

namespace kvvm::dkv {

namespace {

// All three have the top bit set, so they are negative as HRESULT and the hr < 0 tests in Run and
// Arguments see them as failures. kMultiple is what ob_method_srch_by_name gives when a name fits
// several methods.
constexpr HRESULT kBadArgument = static_cast<HRESULT>(0x80040C45u);
constexpr HRESULT kMultiple = static_cast<HRESULT>(0x80040C44u);
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
// Counts the terminator too, so format leaves at most 511 characters.
constexpr std::size_t kReplyTextSize = 512;

std::uint32_t default_call(ob_this* s, RT_CALL_TARGET target, OT_DATA_NODE* args, std::uint32_t count,
                           std::uint16_t routine, OT_DATA_NODE** result) {
  // The result exists only when the routine ran; any other outcome hands back null, which leaves
  // the caller nothing to release. The value sits in the context's return slot, which is why
  // default_release needs only the context and ignores the node.
  const std::uint32_t ran = rtRoutineExec(s, target, args, count, routine, 0, 0);
  *result = ran == RT_CALL_RAN ? rtReturnValGet(s) : nullptr;
  return ran;
}
void default_release(ob_this* s, OT_DATA_NODE*) { rtReturnValFree(s); }
HRESULT default_send(smi::Connection* connection, smi::Message* reply) { return connection->SendMessage(reply, false); }
const DkvWebCalls kDefaultCalls = {KV_DKV_WEB_CALLS(KV_SEAM_DEFAULT)};
// Atomic because dkv_install_web_calls can swap the table while requests run; each use loads the
// pointer afresh.
std::atomic<const DkvWebCalls*> g_calls{&kDefaultCalls};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::dkv::DkvWebCalls", KV_DKV_WEB_CALLS, *g_calls.load(), kDefaultCalls);

bool same_without_case(const std::u16string& a, const std::u16string& b) {
  return kvshared::text::same_ascii_nocase(a, b);
}

// printf's %s over UTF-16 texts, cut to the reply's 512 characters.
std::u16string format(const char* pattern, std::initializer_list<const std::u16string*> texts) {
  // Each %s takes the next text in order, and one with no text left yields nothing. Any other
  // character, a lone % included, is copied as it stands, so patterns must be plain ASCII.
  std::u16string out;
  auto args = texts.begin();
  for (const char* p = pattern; *p != 0; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      if (args != texts.end()) out += **args++;
      ++p;
    } else {
      out += static_cast<char16_t>(*p);
    }
  }
  if (out.size() > kReplyTextSize - 1) out.resize(kReplyTextSize - 1);
  return out;
}

// The null value of a type code, stored as values of the type are.
OT_DATA_NODE null_of(std::uint16_t type) {
  // Each style is the one dkv_web_convert gives a real value of the type, with the lowest bit set
  // to mark NULL: a long is 0x1D00 and a null long 0x1D01.
  switch (type) {
    case OT_LONG:
    case OT_ULONG: return {0, 0x1D01, type};
    case OT_REAL: return {0, 0x0901, type};
    case OT_INTEGER:
    case OT_BOOLEAN:
    case OT_UINT:
    case OT_CHARACTER: return {0, 0x0501, type};
    default: return {0, 0x0D01, type};
  }
}

// A text that names a real number, normalised for the C reader.
bool real_text(const std::u16string& text, std::u16string* normal) {
  if (shIsValidReal(text.c_str()) == 0) return false;
  // The buffer holds as many units as the text plus a terminator, so normalising must not lengthen
  // the text. The resize after it drops the unused tail, which would otherwise stay in the string
  // as zero units.
  normal->assign(text.size() + 1, u'\0');
  shNormalizeReal(normal->data(), text.c_str());
  normal->resize(std::char_traits<char16_t>::length(normal->c_str()));
  return true;
}

// The leading whole number of a text as the C library's wide atol reads
// it: blanks, a sign, digits. Far beyond every 32-bit range it stays at
// 2^33 (or its negative), which no range below takes.
std::int64_t whole_number(const std::u16string& text) {
  constexpr std::int64_t kBeyond = std::int64_t{1} << 33;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  // The index moves past either sign, but only a minus negates.
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  std::int64_t v = 0;
  // Clamping after each digit keeps v at or below 2^33, so v * 10 + 9 cannot overflow 64 bits
  // however long the text is. Reading stops at the first character that is no digit: "42.9" gives
  // 42, and a text without leading digits gives 0.
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) v = std::min(v * 10 + (text[i] - u'0'), kBeyond);
  return negative ? -v : v;
}

// The whole number of a text when it lies in the range; a number outside
// is no value of the type.
bool whole_in(const std::u16string& text, std::int64_t low, std::int64_t high, std::int64_t* out) {
  *out = whole_number(text);
  // The number is stored even when it is out of range, so callers must test the result before
  // using it.
  return *out >= low && *out <= high;
}

double to_double(const std::u16string& text) { return kvstg_strtod_imp(text.c_str(), nullptr); }

// The reply of the web request: its kind, success and more flags follow the kind.
HRESULT send_reply(smi::Connection* connection, smi::Message* request, std::uint8_t kind, bool more,
                   const std::u16string* text, const shBinary* blob) {
  // The reply carries the sequence number of the request it answers.
  std::uint32_t sequence = 0;
  request->GetSequenceNumber(&sequence);
  smi::Message* reply = nullptr;
  HRESULT hr = connection->CreateMessage(&reply);
  // A creation that reports success but gives no message is turned into a failure, because callers
  // judge the outcome by the sign alone.
  if (hr < 0 || reply == nullptr) return hr < 0 ? hr : kFail;
  hr = dkv_begin_reply(reply, kind, sequence, more);
  if (hr >= 0 && text != nullptr) hr = reply->addString(text->c_str());
  if (hr >= 0 && kind == kReplyWebBlob) {
    // A null blob still has to fill the blob field of the reply. shBinary begins with its count,
    // so a zero word stands in as a blob of no bytes.
    const std::uint32_t empty = 0;
    hr = reply->addShBlob(blob != nullptr ? blob : reinterpret_cast<const shBinary*>(&empty));
  }
  if (hr >= 0) hr = g_calls.load()->send(connection, reply);
  // Reached whether or not writing and sending worked, so the reference from CreateMessage is
  // dropped on each path.
  reply->Release();
  return hr;
}

constexpr std::int32_t kDefaultMaxPieces = 65536;

// How many blob pieces one request may stream: the connection's setting,
// else its listener's.
std::int32_t max_pieces(smi::Connection* connection) {
  // Zero or a negative number counts as not set at both levels: a connection with 0 and a listener
  // with 200 give 200, and with neither set the limit is 65536.
  std::int32_t n = connection->GetPropertyInt(u"MaxWebPieces", 0);
  if (n <= 0 && connection->GetListener() != nullptr)
    n = connection->GetListener()->GetPropertyInt(u"MaxWebPieces", 0);
  return n > 0 ? n : kDefaultMaxPieces;
}

// State of one web request, used for a single Run. The request, reader and connection are borrowed
// and must outlive it; only the trace is referenced here. Copying is deleted because a copy would
// release that trace a second time.
class WebRequest {
 public:
  WebRequest(smi::Message* request, smi::MessageReader* reader, smi::Connection* connection)
      : request_(request), reader_(reader), connection_(connection) {
    trace_ = connection->GetTrace();
    if (trace_ != nullptr) trace_->AddRef();
  }
  ~WebRequest() {
    if (trace_ != nullptr) trace_->Release();
  }
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  HRESULT Run();

 private:
  void Trace(std::uint32_t id, std::initializer_list<smi::ErrorArg> args) {
    if (trace_ != nullptr && trace_->IsEnabled(smi::TRACE_WEBKV)) trace_->TraceMessage(smi::TRACE_WEBKV, id, args);
  }
  HRESULT ReadArgs(DkvWebArgs* list, std::uint32_t traceId);
  HRESULT SendError(const std::u16string& text) {
    Trace(25334, {text.c_str()});
    return send_reply(connection_, request_, kReplyWebError, false, &text, nullptr);
  }
  // Patterns passed here must name the method first and the class second, since the texts are
  // filled in by position. The result is a failure whether or not the error reply could be sent.
  HRESULT Refuse(const char* pattern) {
    SendError(format(pattern, {&method_, &class_}));
    return kFail;
  }
  // ConnectionBegin (false: refused, its reply sent) and ConnectionEnd.
  bool ConnectionBegin(ob_this* context);
  HRESULT Invoke(ob_this* context, OB_OBJECT* object);
  HRESULT Arguments(ob_this* context, OB_GROUP_DATA* group, const OB_PROTOTYPE& proto,
                    std::vector<OT_DATA_NODE>* values);
  HRESULT Convert(ob_this* context, OB_GROUP_DATA* group, const OB_PROTO_ARG& arg, const DkvWebArgs::Entry* entry,
                  OT_DATA_NODE* out);
  // Calls the routine with the values, which its frame takes over.
  std::uint32_t Call(ob_this* context, OB_OBJECT* object, std::uint16_t routine, std::vector<OT_DATA_NODE>* values,
                     OT_DATA_NODE** result);

  smi::Message* request_;
  smi::MessageReader* reader_;
  smi::Connection* connection_;
  smi::Trace* trace_ = nullptr;
  std::u16string class_, method_;
  // Arguments looks in cgi_ first, so a CGI argument wins over a user argument of the same name.
  DkvWebArgs user_, cgi_;
};

// Reads a count and then that many pairs of name and value. Nothing is reserved from the count,
// which comes from the peer; a count larger than the data ends at the first read that fails.
HRESULT WebRequest::ReadArgs(DkvWebArgs* list, std::uint32_t traceId) {
  std::uint32_t count = 0;
  HRESULT hr = reader_->GetULong(&count);
  if (hr < 0) return hr;
  Trace(traceId, {count});
  for (std::uint32_t i = 0; i < count; ++i) {
    std::u16string name, value;
    bool nullName = false, nullValue = false;
    if ((hr = dkv_read_text(reader_, &name, &nullName)) < 0) return hr;
    if ((hr = dkv_read_text(reader_, &value, &nullValue)) < 0) return hr;
    Trace(25331, {nullName ? u"<noName>" : name.c_str(), nullValue ? u"<null>" : value.c_str()});
    // A null name or value is kept as nullopt. Add treats a null name like an empty one, and
    // dkv_web_convert gives the null value for both a null and an empty text.
    list->Add(nullName ? std::nullopt : std::optional<std::u16string>(name),
              nullValue ? std::nullopt : std::optional<std::u16string>(value));
  }
  return 0;
}

// A class environment without the event lets the request through. With an event, the request goes
// on only if the event ran and gave a nonzero answer; in the other cases the error reply has
// already gone out, so the caller must not send another.
bool WebRequest::ConnectionBegin(ob_this* context) {
  bool ran = false;
  std::int32_t answer = 0;
  // The three texts the event takes are empty for a web request.
  ++context->callLevel;
  const bool has = dkv_run_connection_event(context, u"connectionbegin", u"", u"", u"", &ran, &answer);
  // rt_hit_level_0 is run only when the count returns to zero, so a call made while an outer one
  // is active leaves that work to the outer one. The same bracket surrounds the other calls into
  // the runtime below.
  if (--context->callLevel == 0) rt_hit_level_0(context);
  if (!has) return true;
  if (!ran) {
    Refuse("Runtime error calling ConnectionBegin for method '%s' in object '%s'");
    return false;
  }
  // Only the low 16 bits carry the answer, so 0x10000 counts as a refusal just as 0 does.
  if ((answer & 0xFFFF) == 0) {
    Refuse("Connect disallowed in ConnectionBegin() event. (trying to call method '%s' in object '%s')");
    return false;
  }
  return true;
}

// The vector comes back empty whatever the outcome, so the values must be built again before
// another call. A result that is handed back stays valid until the caller passes it to the release
// function of the call table.
std::uint32_t WebRequest::Call(ob_this* context, OB_OBJECT* object, std::uint16_t routine,
                               std::vector<OT_DATA_NODE>* values, OT_DATA_NODE** result) {
  ++context->callLevel;
  const std::uint32_t ran = g_calls.load()->call(context, RT_CALL_TARGET{0, object, 0, 0},
                                                 values->empty() ? nullptr : values->data(),
                                                 static_cast<std::uint32_t>(values->size()), routine, result);
  if (--context->callLevel == 0) rt_hit_level_0(context);
  values->clear();  // the routine's frame frees its arguments
  return ran;
}

HRESULT WebRequest::Convert(ob_this* context, OB_GROUP_DATA* group, const OB_PROTO_ARG& arg,
                            const DkvWebArgs::Entry* entry, OT_DATA_NODE* out) {
  // The passing mode is bits 1 and 2 of the flags: flags of 6 give mode 3, and bit 0 plays no
  // part.
  const std::uint16_t mode = static_cast<std::uint16_t>((arg.flags >> 1) & 3);
  const bool array = kvvm::ob::proto_arg_is_array(group, arg);
  *out = null_of(arg.type);
  // An array passed by reference does not enter here; it falls through to the refusal below and
  // keeps the null value.
  if (array && mode != OB_PASS_REF) {
    auto* section = static_cast<OB_TYPEDEF*>(group->typeSection);
    OB_ARRAYDEF* def = section != nullptr ? kvvm::ob::arraydef_from_pool(section->names, arg.arrayDef) : nullptr;
    OB_NARRAY* a = def != nullptr ? ob_init_array(context, def, group, arg.type, 1) : nullptr;
    // The definition is needed only while the array is being set up, so it is freed before the
    // result is checked and the early return does not leak it.
    KvHeap_free(def);
    if (a == nullptr) return kBadArgument;
    *out = {ot_word(a), 0x2D00, arg.type};
    const bool bounded = a->kind == OB_NARRAY_BOUNDED;
    // A bounded array takes no more values than it has items: with two items and three values the
    // third is ignored. An array of another kind is not limited here and grows as items are asked
    // for.
    const std::uint32_t room = bounded ? ob_narray_count(context, a) : 0xFFFFFFFFu;
    const std::size_t n = entry != nullptr ? entry->values.size() : 0;
    for (std::uint32_t i = 0; i < n && i < room; ++i) {
      auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(context, a, i, 1));
      if (item == nullptr) return kBadArgument;
      // The item may already hold an initial value; it is freed first because the conversion
      // overwrites the node without looking at it.
      ot_free_out_node(context, item);
      const std::optional<std::u16string>& text = entry->values[i];
      const HRESULT hr = dkv_web_convert(context, arg.type, text ? &*text : nullptr, item);
      // The array already belongs to *out, so stopping here leaks nothing: earlier items keep
      // their values, this one is the null value and later ones are untouched.
      if (hr < 0) return hr;
    }
    return 0;
  }
  if (mode == OB_PASS_REF || mode == OB_PASS_VARLIST) return kBadArgument;
  // A parameter that is no array takes the first value of a repeated name: x=1 followed by x=2
  // gives 1.
  const std::u16string* text = entry != nullptr && !entry->values.empty() && entry->values[0] ? &*entry->values[0]
                                                                                               : nullptr;
  return dkv_web_convert(context, arg.type, text, out);
}

// Builds one value for each parameter, in declaration order. The returned error is the first one
// met, but the remaining parameters are still converted, and Invoke makes the call regardless with
// null values where conversion failed.
HRESULT WebRequest::Arguments(ob_this* context, OB_GROUP_DATA* group, const OB_PROTOTYPE& proto,
                              std::vector<OT_DATA_NODE>* values) {
  const std::vector<OB_PROTO_ARG> args = kvvm::ob::proto_args(group, proto);
  const std::uint32_t count = proto.bits & 0xFF;
  // The count is one byte, so at most 255. A parameter without a description in args keeps the
  // zeroed node set here.
  values->assign(count, OT_DATA_NODE{});
  auto* section = static_cast<OB_TYPEDEF*>(group->typeSection);
  std::size_t positional = 0;
  HRESULT result = 0;
  for (std::uint32_t i = 0; i < count && i < args.size(); ++i) {
    const char16_t* stored =
        section != nullptr && args[i].name != 0xFFFF ? kvvm::ob::conpool_text(section->names, args[i].name) : nullptr;
    const std::u16string name = stored != nullptr ? stored : u"";
    // By name from the CGI arguments; else, when a user argument has no
    // name, the user arguments in order; else the user argument of the name.
    const DkvWebArgs::Entry* entry = cgi_.Find(name);
    // The position moves only for parameters the CGI arguments did not supply. With parameters a
    // and b, a CGI argument a and one unnamed user argument 5, a comes from the CGI argument and b
    // gets 5. Once one user argument is unnamed, named ones are taken by position as well.
    if (entry == nullptr && user_.hasUnnamed) {
      if (positional < user_.entries.size()) entry = &user_.entries[positional];
      ++positional;
    } else if (entry == nullptr) {
      entry = user_.Find(name);
    }
    // A text that is no value of the parameter's type leaves its null value.
    const HRESULT hr = Convert(context, group, args[i], entry, &(*values)[i]);
    if (hr < 0 && result >= 0) result = hr;
  }
  return result;
}

// Finds the method, checks that its result can travel, calls it and sends the reply. A negative
// result means that an error reply was tried, and it makes Run skip the connectionend event.
HRESULT WebRequest::Invoke(ob_this* context, OB_OBJECT* object) {
  OB_GROUP_DATA* group = nullptr;
  OB_PROTO_ELEMENT* element = nullptr;
  // Only what the class makes public is reachable from a web request.
  const std::int32_t found = ob_method_srch_by_name(context, object, method_.c_str(), &group, &element, 1);
  if (found == kMultiple) {
    SendError(format("Multiple versions of remote method '%s' in object '%s'", {&method_, &class_}));
    return found;
  }
  if (found < 0 || element == nullptr || element->proto == nullptr || group == nullptr) {
    SendError(format("Remote Kyvanestrand method '%s' not found in object '%s'", {&method_, &class_}));
    return found < 0 ? found : kFail;
  }
  const OB_PROTOTYPE proto = *element->proto;
  // The reply has only a string form and a blob form, so a method of another return type is
  // refused before any of its code runs.
  if (proto.returnType != OT_STRING && proto.returnType != OT_BLOB)
    return Refuse("Kyvanestrand method needs to return a string or blob, method '%s' in object '%s'");
  const DkvWebCalls* calls = g_calls.load();
  std::vector<OT_DATA_NODE> values;
  OT_DATA_NODE* r = nullptr;
  if (proto.returnType == OT_STRING) {
    Arguments(context, group, proto, &values);
    if (Call(context, object, proto.vtableId, &values, &r) != RT_CALL_RAN)
      return Refuse("Runtime error calling method '%s' in object '%s'");
    // The pointer leads into the returned value, so the release must come after the text was
    // copied and sent. A null result goes out as an empty string.
    const auto* text = r != nullptr && !ot_is_null(r) ? static_cast<const char16_t*>(ot_get_valptr(context, r)) : nullptr;
    const std::u16string value = text != nullptr ? text : u"";
    send_reply(connection_, request_, kReplyWebString, false, &value, nullptr);
    Trace(25332, {});
    calls->release(context, r);
    return 0;
  }
  // A blob method is called until it gives an empty or null blob; each
  // other result travels as one piece. A piece that does not go out, or one
  // piece more than the setting allows, ends the stream with an error text.
  const std::int32_t limit = max_pieces(connection_);
  for (std::int32_t pieces = 0;;) {
    // The arguments are rebuilt in each round because the previous call consumed them. The object
    // stays the same, so the method can keep its position in the stream there.
    Arguments(context, group, proto, &values);
    if (Call(context, object, proto.vtableId, &values, &r) != RT_CALL_RAN)
      return Refuse("Runtime error calling method '%s' in object '%s'");
    const auto* blob = r != nullptr && !ot_is_null(r) ? static_cast<const shBinary*>(ot_get_valptr(context, r)) : nullptr;
    // The empty or null blob that ends the stream is sent too, with the more flag off; that is how
    // the receiver learns that no piece follows.
    const bool more = blob != nullptr && blob->count != 0;
    const HRESULT sent = send_reply(connection_, request_, kReplyWebBlob, more, nullptr, blob);
    Trace(25333, {more ? u"TRUE" : u"FALSE"});
    // Released before the send result is looked at, so that a failed send does not leave the value
    // behind.
    calls->release(context, r);
    if (sent < 0) return Refuse("Could not send a piece of the blob returned by method '%s' in object '%s'");
    if (!more) return 0;
    if (++pieces >= limit)
      return Refuse("The blob returned by method '%s' in object '%s' has more pieces than MaxWebPieces allows");
  }
}

// Reads the whole request before creating anything, then opens a session, asks connectionbegin,
// creates the object, invokes the method and takes everything down in reverse. Each early return
// after the session exists has to release it.
HRESULT WebRequest::Run() {
  HRESULT hr = dkv_read_text(reader_, &class_);
  if (hr >= 0) hr = dkv_read_text(reader_, &method_);
  if (hr >= 0) Trace(25328, {class_.c_str(), method_.c_str()});
  if (hr >= 0) hr = ReadArgs(&user_, 25329);
  if (hr >= 0) hr = ReadArgs(&cgi_, 25330);
  if (hr < 0) {
    // A message that ended too soon is reported as partial. Any other read failure becomes a
    // format error that carries the original code as its first argument, and the connection's text
    // for it is what the peer receives.
    if (hr == DKV_E_SHORT) {
      connection_->SetError(DKV_E_PARTIAL);
      hr = DKV_E_PARTIAL;
    } else {
      connection_->SetError(DKV_E_FORMAT, {static_cast<std::uint32_t>(hr), static_cast<std::uint32_t>(DKV_E_FORMAT)});
      hr = DKV_E_FORMAT;
    }
    const std::u16string error = connection_->GetErrorText();
    SendError(format("Error reading message '%s'", {&error}));
    return hr;
  }
  OB_PROCESS_MGR* manager = nullptr;
  ob_get_process_mgr(&manager);
  kvp::IUnknown* made = nullptr;
  hr = manager != nullptr ? manager->createSession(&made) : kFail;
  auto* session = hr >= 0 ? static_cast<OB_LOCAL_SESSION*>(made) : nullptr;
  // A session that cannot be activated is released and treated like one that was never created, so
  // all these failures meet in the single check of the context below.
  if (session != nullptr && session->activate() < 0) {
    session->Release();
    session = nullptr;
  }
  ob_this* context = session != nullptr ? session->context() : nullptr;
  if (context == nullptr) {
    if (session != nullptr) session->Release();
    SendError(format("Could not create remote Kyvanestrand object '%s'", {&class_}));
    return kFail;
  }
  // Asked before the object is created, so a refused request runs no code of the requested class.
  if (!ConnectionBegin(context)) {
    session->Release();
    return kFail;
  }
  void* instance = nullptr;
  ++context->callLevel;
  const bool created = rt_create_obinst(context, class_.c_str(), &instance) != 0 && instance != nullptr;
  if (--context->callLevel == 0) rt_hit_level_0(context);
  if (!created) {
    SendError(format("Could not create remote Kyvanestrand object '%s'", {&class_}));
    session->Release();
    return kFail;
  }
  auto* object = static_cast<OB_OBJECT*>(instance);
  // The list is given the address of instance, so the same variable must be used for the removal
  // and must stay alive until then.
  object->ob_reflist_add(&instance, 1, "dkvwebkv", __LINE__);
  hr = Invoke(context, object);
  object->ob_reflist_remove(&instance);
  // The object goes with the request, whoever else took a reference to it.
  object->destroy(1, 1);
  // The closing event runs only after a successful invocation, and both its outcome and its answer
  // are ignored: the reply has already been sent.
  if (hr >= 0) {
    bool ran = false;
    std::int32_t answer = 0;
    ++context->callLevel;
    dkv_run_connection_event(context, u"connectionend", u"", u"", u"", &ran, &answer);
    if (--context->callLevel == 0) rt_hit_level_0(context);
  }
  session->Release();
  return hr;
}

}  // namespace

// Values of one name, compared without case, gather in a single entry: a=1 and A=2 become one
// entry with the values 1 and 2, which can fill an array parameter. Arguments with a null or empty
// name each get their own entry, and the flag they set makes user arguments go by position.
void DkvWebArgs::Add(std::optional<std::u16string> name, std::optional<std::u16string> value) {
  if (name && !name->empty()) {
    for (Entry& e : entries) {
      if (e.name && same_without_case(*e.name, *name)) {
        e.values.push_back(std::move(value));
        return;
      }
    }
  } else {
    hasUnnamed = true;
  }
  entries.push_back(Entry{std::move(name), {std::move(value)}});
}

const DkvWebArgs::Entry* DkvWebArgs::Find(const std::u16string& name) const {
  // A parameter with no stored name arrives here as an empty text and must not match an unnamed
  // argument.
  if (name.empty()) return nullptr;
  for (const Entry& e : entries)
    if (e.name && same_without_case(*e.name, name)) return &e;
  // A found entry is returned as a pointer into the vector, so it is good only until the next Add.
  return nullptr;
}

// Turns one text into a value of the given type. The null value is stored first and replaced only
// on success, so after a failure the caller still has a usable null. A missing or empty text is
// not an error and gives that null too, for strings as well.
HRESULT dkv_web_convert(ob_this* s, std::uint16_t type, const std::u16string* text, OT_DATA_NODE* out) {
  *out = null_of(type);
  if (text == nullptr || text->empty()) return 0;
  std::u16string normal;
  const bool number = type == OT_INTEGER || type == OT_LONG || type == OT_REAL || type == OT_DOUBLE ||
                      type == OT_DECIMAL || type == OT_BOOLEAN || type == OT_UINT || type == OT_ULONG;
  // This check is what refuses a text that is no number; whole_number by itself would read one
  // without digits as 0.
  if (number && !real_text(*text, &normal)) return kBadArgument;
  switch (type) {
    // Integer types take the text's whole number only when their range
    // holds it; booleans are given as the numbers 0 and 1.
    case OT_INTEGER:
    case OT_BOOLEAN: {
      std::int64_t v = 0;
      // Booleans accept 0 and 1 only, so 2 is refused. An integer is kept as its low 16 bits: -1
      // becomes 0xFFFF.
      if (!whole_in(*text, type == OT_BOOLEAN ? 0 : INT16_MIN, type == OT_BOOLEAN ? 1 : INT16_MAX, &v))
        return kBadArgument;
      *out = {static_cast<std::uint16_t>(v), 0x0500, type};
      return 0;
    }
    case OT_LONG: {
      std::int64_t v = 0;
      if (!whole_in(*text, INT32_MIN, INT32_MAX, &v)) return kBadArgument;
      *out = {static_cast<std::uint32_t>(v), 0x1D00, OT_LONG};
      return 0;
    }
    case OT_REAL: {
      const float f = static_cast<float>(to_double(normal));
      std::uint32_t bits = 0;
      // A real is held inline as the bits of its float, not as a converted integer: 1.0 is stored
      // as 0x3F800000.
      std::memcpy(&bits, &f, sizeof bits);
      *out = {bits, 0x0900, OT_REAL};
      return 0;
    }
    case OT_DOUBLE: {
      double* cell = ob_alloc_double(s);
      if (cell == nullptr) return kBadArgument;
      *cell = to_double(normal);
      *out = {ot_word(cell), 0x0D00, OT_DOUBLE};
      return 0;
    }
    case OT_DECIMAL: {
      SHDEC* cell = ob_alloc_dec(s);
      if (cell == nullptr) return kBadArgument;
      if (shAsciiToDec(cell, normal.c_str()) == nullptr) *cell = SHDEC{};
      *out = {ot_word(cell), 0x0D00, OT_DECIMAL};
      return 0;
    }
    case OT_UINT:
    case OT_ULONG: {
      std::int64_t v = 0;
      // Negative numbers are refused rather than wrapped. 65535 is the last number taken for
      // OT_UINT, while OT_ULONG goes up to 4294967295.
      if (!whole_in(*text, 0, type == OT_UINT ? UINT16_MAX : UINT32_MAX, &v)) return kBadArgument;
      *out = {static_cast<std::uint32_t>(v), static_cast<std::uint16_t>(type == OT_UINT ? 0x0500 : 0x1D00), type};
      return 0;
    }
    case OT_STRING:
    // A value for an any parameter is typed as a string, whereas its null keeps the type OT_ANY.
    case OT_ANY: {
      char16_t* copy = ob_dup_string(s, text->c_str());
      if (copy == nullptr) return kBadArgument;
      *out = {ot_word(copy), 0x0D00, OT_STRING};
      return 0;
    }
    case OT_BLOB: {
      // The text's UTF-16 code units, without a terminator.
      const std::uint32_t bytes = static_cast<std::uint32_t>(text->size() * 2);
      // The block is laid out as the byte count followed by the data; "ab" gives a count of 4. It
      // is only a template: ob_dup_blob makes the copy that the value keeps.
      std::vector<std::uint8_t> block(sizeof(shBinary) + bytes);
      const shBinary head{bytes};
      std::memcpy(block.data(), &head, sizeof head);
      std::memcpy(block.data() + sizeof head, text->data(), bytes);
      void* copy = ob_dup_blob(s, block.data());
      if (copy == nullptr) return kBadArgument;
      *out = {ot_word(copy), 0x0D00, OT_BLOB};
      return 0;
    }
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: {
      SHTime t{};
      const int kind = type == OT_DATE ? 2 : type == OT_TIME ? 3 : 1;
      // Parsing goes into a local first, so a text that is no date or time fails before a cell is
      // allocated.
      if (shdtParse(&t, text->c_str(), kind) != 0) return kBadArgument;
      SHTime* cell = ob_alloc_time(s);
      if (cell == nullptr) return kBadArgument;
      *cell = t;
      *out = {ot_word(cell), 0x0D00, type};
      return 0;
    }
    // Only the first UTF-16 unit is taken, so "xyz" gives x. The empty text was answered above, so
    // index 0 exists.
    case OT_CHARACTER: *out = {(*text)[0], 0x0500, OT_CHARACTER}; return 0;
    default: return kBadArgument;
  }
}

const DkvWebCalls& dkv_default_web_calls() { return kDefaultCalls; }

const DkvWebCalls* dkv_install_web_calls(const DkvWebCalls* calls) {
  // The previous table is returned so that a caller can put it back later; null restores the
  // defaults. Only the pointer is kept, so an installed table must live as long as it is in use.
  return g_calls.exchange(calls != nullptr ? calls : &kDefaultCalls);
}

HRESULT dkv_exec_web_kv(smi::Message* request, std::uint8_t, smi::MessageReader* reader, smi::Connection* connection) {
  HRESULT hr = kFail;
  {
    // The inner block ends the request, and with it its hold on the trace, before the connection
    // is closed. The connection is closed after success and failure alike, so it serves a single
    // web request.
    WebRequest web(request, reader, connection);
    hr = web.Run();
  }
  connection->Disconnect();
  connection->Close();
  return hr;
}

}  // namespace kvvm::dkv
