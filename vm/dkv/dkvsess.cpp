/*
 * Serves the requests that arrive on one transport connection and ties that connection to an
 * object manager session. ProcessRequest runs on the delivering thread: it checks the header,
 * answers administrative requests there, and posts the others as a SessionRequest to the session's
 * queue, where the session's thread runs the matching step. A create request must bind a session
 * first; the service holds one at most. Both threads use connection_ and session_, which Teardown
 * clears together under linkLock_, so code that may race with it takes the lock or reads the
 * pointer once. Errors are kept in the connection's record and sent from there.
 */
#include "vm/dkv/dkvsess.h"

#include <cstring>
#include <mutex>

#include "base/containers/shsort.h"
#include "base/contracts/calls.h"
#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "platform/clock/clock.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obprocmgr.h"
#include "vm/objmgr/obsession.h"
#include "vm/objmgr/obvalue.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnhelper.h"

namespace kvvm::dkv {

// Weak declarations: when no linked module defines one of these functions, its address is null.
// Each use in this code tests the address before calling.
[[gnu::weak]] HRESULT dkv_exec_web_kv(smi::Message* request, std::uint8_t version, smi::MessageReader* reader,
                                      smi::Connection* connection);
[[gnu::weak]] HRESULT dkv_object_request(SessionService* service, smi::Connection* connection,
                                         OB_LOCAL_SESSION* session, std::uint8_t kind, std::uint8_t version,
                                         smi::Message* message, smi::MessageReader* reader, OB_SESSION_CLIENT* target);
[[gnu::weak]] HRESULT dkv_connection_error_notice(smi::Connection* transport, HRESULT code);
[[gnu::weak]] HRESULT dkv_make_server_connection(smi::Connection* transport, OB_LOCAL_SESSION* session,
                                                 std::uint32_t clientSession);

namespace {

// The script error of the connection event running on this thread: the
// first one its session reports to its error hook.
thread_local smi::Error* t_eventError = nullptr;

// Installed as the run context's error hook while a connection event runs. Both answers are set
// before the early return, so later errors are also passed over without a box.
void keep_event_error(RT_ERROR_STRUCT* record, std::int32_t* showBox, std::int32_t* action) {
  *showBox = 0;  // a server's session shows no box
  *action = 1;   // and goes on
  // SetInfo below stores the code E_FAIL, so a nonzero code means the slot is taken. If one error
  // leads to a second, the client hears of the first, which is the cause.
  if (t_eventError == nullptr || record == nullptr || t_eventError->Code() != 0) return;
  // A string cannot be built from a null pointer, so a missing text or name becomes an empty one.
  const auto text = [](const char16_t* t) { return std::u16string(t != nullptr ? t : u""); };
  t_eventError->SetInfo(kvp::E_FAIL, record->number, text(record->text), record->line, text(record->objectName),
                        text(record->className), text(record->routineName));
}

}  // namespace

// False means that there was nothing to run: no application object, no such event, or no routine
// behind it. In that case ran, answer and error are left untouched, so callers must initialise
// them. True means the event was called, and ran then tells whether it ended without an error.
bool dkv_run_connection_event(ob_this* context, const char16_t* name, const std::u16string& userId,
                          const std::u16string& password, const std::u16string& connectString, bool* ran,
                          std::int32_t* answer, smi::Error* error) {
  OB_OBJECT* application = FN_GetApplicationObInst(context);
  if (application == nullptr) return false;
  const fn::DispatchSeams& seams = fn::dispatch_seams();
  std::uint16_t token = 0;
  const std::uint16_t event = seams.event_by_name(context, application, name, &token);
  if (event == 0xFFFF || !seams.has_vtable_routine(context, application, event)) return false;
  // The strings are duplicated into the session's context, and their order is the event's argument
  // order: user id, password, connect string.
  OT_DATA_NODE args[3] = {
      {ot_word(ob_dup_string(context, userId.c_str())), 0x0D00, OT_STRING},
      {ot_word(ob_dup_string(context, password.c_str())), 0x0D00, OT_STRING},
      {ot_word(ob_dup_string(context, connectString.c_str())), 0x0D00, OT_STRING},
  };
  smi::Error raised;
  // The hook, the hosting mark and the thread's error slot are saved here and put back after the
  // call, so an event started inside another one returns the outer event's settings intact.
  rt::ErrorState& marks = rt::run_context(context).err;
  const std::uint32_t hosting = marks.hostingContext;
  void* const hook = marks.hook;
  smi::Error* const outer = t_eventError;
  marks.hostingContext = 1;
  marks.hook = reinterpret_cast<void*>(&keep_event_error);
  t_eventError = &raised;
  const std::uint32_t result = rtRoutineExec(context, RT_CALL_TARGET{0, application, 0, 1}, args, 3, event, 1, 0);
  // This must be undone before the function returns: the slot points at raised, which lives on
  // this stack frame.
  t_eventError = outer;
  marks.hook = hook;
  marks.hostingContext = hosting;
  *ran = result == 0 && raised.Code() == 0;
  *answer = *ran ? seams.return_value(context) : 0;
  if (error != nullptr) *error = raised;
  return true;
}

namespace {

using smi::ErrorArg;
using smi::TRACE_ANY;
using smi::TRACE_CONNECTION;
using smi::TRACE_MEMORY;
using smi::TRACE_OBJECTLIFE;
using smi::TRACE_REFCOUNT;
using smi::TRACE_SMICALLS;

const char16_t* outcome(HRESULT hr) { return hr >= 0 ? u"SUCCEEDED" : u"FAILED"; }

// The clock in UTC, cheap enough for every request: the local time, which
// looks the zone up again, is made only when the information is asked for.
std::int64_t utc_stamp() {
  // Joins the two 32-bit halves into one count of 100-nanosecond units since 1601. A failed
  // conversion gives 0, which local_time_of takes as no stamp at all.
  kvp::FILETIME ft{};
  if (!kvp::clock::system_time_to_file_time(kvp::clock::system_time(), &ft)) return 0;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// A stamp as local time; none taken yet leaves it empty.
SHTime local_time_of(std::int64_t stamp) {
  SHTime out{};
  constexpr std::int64_t kUnitsPerSecond = 10000000;
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
  if (stamp <= 0) return out;
  kvp::SYSTEMTIME local{};
  // There are 10000 units to a millisecond. Stamp 116444736012340000 gives 234 ms here, and its
  // 11644473601 whole seconds less the offset below leave second 1 of 1970.
  const auto ms = static_cast<std::uint16_t>(stamp / 10000 % 1000);
  if (kvp::clock::to_local_time(stamp / kUnitsPerSecond - kSecondsFrom1601To1970, ms, &local))
    shdtBuildTimeFromSystemTime(&local, &out);
  return out;
}

// Where failures are recorded from (the number the message shows).
enum : std::uint32_t {
  // The numbers count up from here, so kAtVersion is 0x1102 and kAtEvent is 0x110B. A new place
  // belongs at the end; put in between, it would shift the numbers that messages show for the
  // later ones.
  kAtHeader = 0x1101,
  kAtVersion,
  kAtQueued,
  kAtUnknownKind,
  kAtCreateSession,
  kAtNoListener,
  kAtConnectionBegin,
  kAtCreateInstance,
  kAtAdmin,
  kAtNoCalls,
  kAtEvent,
};

// The object requests run through the remote-object module when it is
// linked; without it they are refused.
HRESULT object_request(SessionService* service, Connection* connection, OB_LOCAL_SESSION* session,
                              std::uint8_t kind, std::uint8_t version, Message* message, MessageReader* reader,
                              OB_SESSION_CLIENT* target) {
  if (dkv_object_request != nullptr)
    return dkv_object_request(service, connection, session, kind, version, message, reader, target);
  // Recording the error is what gets it to the client: SessionRequest::execute sends the record
  // after the call, and the return value is not used there.
  connection->SetError(DKV_E_INTERNAL, {kAtNoCalls});
  return DKV_E_INTERNAL;
}

// The web request runs through the marshaller's module when it is linked.
HRESULT web_request_call(Message* message, std::uint8_t version, MessageReader* reader, Connection* connection) {
  if (dkv_exec_web_kv != nullptr) return dkv_exec_web_kv(message, version, reader, connection);
  connection->SetError(DKV_E_INTERNAL, {kAtNoCalls});
  return DKV_E_INTERNAL;
}

const ProtocolCalls kDefaultCalls = {KV_DKV_PROTOCOL_CALLS(KV_SEAM_DEFAULT)};
// Held as an atomic pointer, so that install_protocol_calls can swap the whole table while other
// threads make calls through it.
std::atomic<const ProtocolCalls*> g_calls{&kDefaultCalls};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::dkv::ProtocolCalls", KV_DKV_PROTOCOL_CALLS, *g_calls.load(), kDefaultCalls);

// Frees the heap block that GetString hands over, on failure too. A null text and an empty one
// both come out as empty, so callers cannot tell them apart.
HRESULT read_text(MessageReader* reader, std::u16string* out) {
  char16_t* text = nullptr;
  const HRESULT hr = reader->GetString(&text);
  out->clear();
  if (text != nullptr) {
    if (hr >= 0) *out = text;
    KvHeap_free(text);
  }
  return hr;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" back into the identifier; false
// for another text.
bool parse_request_id(const std::u16string& text, kvp::GUID* id) {
  // 38 units with braces at 0 and 37; the hyphens at 9, 14, 19 and 24 are checked below.
  if (text.size() != 38 || text[0] != u'{' || text[37] != u'}') return false;
  // Reads n hex digits of either case. No field here is longer than 8 digits, so the value fits 32
  // bits.
  auto hex = [&](std::size_t at, std::size_t n, std::uint32_t* out) {
    std::uint32_t v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      const char16_t c = text[i];
      const int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10 : c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
    *out = v;
    return true;
  };
  std::uint32_t d1 = 0, d2 = 0, d3 = 0, b = 0;
  if (!hex(1, 8, &d1) || text[9] != u'-' || !hex(10, 4, &d2) || text[14] != u'-' || !hex(15, 4, &d3) ||
      text[19] != u'-' || text[24] != u'-')
    return false;
  id->Data1 = d1;
  id->Data2 = static_cast<std::uint16_t>(d2);
  id->Data3 = static_cast<std::uint16_t>(d3);
  // The last eight bytes are split by the hyphen at 24: two pairs stand before it, at 20 and 22,
  // and six after it, from 25 on. In "{08851B54-9A48-11D0-98B6-..." the pair at 20 gives 0x98. A
  // bad digit here returns false with the identifier partly filled, so it may be used only on
  // true.
  const std::size_t at[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!hex(at[i], 2, &b)) return false;
    id->Data4[i] = static_cast<std::uint8_t>(b);
  }
  return true;
}

// A request of the connection carried into its session's queue.
class SessionRequest final : public OB_REQUEST {
 public:
  // Takes a reference on whatever it is given, because ProcessRequest drops its own as soon as the
  // request is queued. Message, reader and target may be null: a forced end has no message to
  // answer, and the connection event has no reader.
  SessionRequest(SessionService* service, std::uint8_t kind, std::uint8_t version, Message* message,
                 MessageReader* reader, OB_SESSION_CLIENT* target)
      : service_(service), kind_(kind), version_(version), message_(message), reader_(reader), target_(target) {
    service_->AddRef();
    if (message_ != nullptr) message_->AddRef();
    if (reader_ != nullptr) reader_->AddRef();
    if (target_ != nullptr) target_->AddRef();
  }
  kvp::HRESULT execute(ob_this*) override {
    // A request still queued when the link was torn down (a posted call
    // that later requests overtook) has nobody to run for or answer.
    if (kind_ != DKV_DISCONNECT && service_->connection() == nullptr) return 0;
    switch (kind_) {
      case DKV_DISCONNECT: service_->DisconnectStep(message_); break;
      case DKV_CREATE_INSTANCE: service_->CreateInstanceStep(message_, reader_); break;
      case DKV_CONNECT_SESSION:
      // Returns without the common error reply below: ConnectionBeginScript has sent either the
      // session reply or the error itself.
      case DKV_CREATE_SESSION: service_->ConnectionBeginScript(message_); return 0;
      default:
        g_calls.load()->object_request(service_, service_->connection(), service_->session(), kind_, version_, message_,
                                       reader_, target_);
        break;
    }
    // The steps just record their errors; this sends them. After a disconnect the link is already
    // let go, so nothing more is sent for it.
    if (message_ != nullptr) service_->SendErrorIfAny(message_);
    return 0;
  }
  kvp::HRESULT abort(ob_this*) override {
    Abandoned();
    return 0;
  }
  void cancel(ob_this*) override { Abandoned(); }
  // Only an asynchronous call counts as not synchronous; its client does not wait for the outcome.
  std::int32_t isSynchronous() override { return kind_ == DKV_INVOKE_ASYNC ? 0 : 1; }
  std::int32_t isLocal() override { return 0; }
  std::int32_t isReply() override { return 0; }

 private:
  ~SessionRequest() override {
    if (target_ != nullptr) target_->Release();
    if (reader_ != nullptr) reader_->Release();
    if (message_ != nullptr) message_->Release();
    service_->Release();
  }
  // For a request that leaves the queue without being run: a client that may be waiting gets
  // DKV_E_ABNORMAL instead of silence, provided that the link is still there and the request came
  // with a message.
  void Abandoned() {
    if (Connection* c = service_->connection()) {
      c->SetError(DKV_E_ABNORMAL);
      if (message_ != nullptr) service_->SendErrorIfAny(message_);
    }
    // A session that goes without running its end still lets its link go.
    if (kind_ == DKV_DISCONNECT) service_->Teardown(false);
  }
  SessionService* service_;
  std::uint8_t kind_;
  std::uint8_t version_;
  Message* message_;
  MessageReader* reader_;
  OB_SESSION_CLIENT* target_;
};

class SessionServiceFactory final : public smi::ServiceFactory {
 public:
  // The service is handed out with one reference, which the caller owns. When memory runs out the
  // out pointer is null and the result says so.
  HRESULT CreateServiceObject(Connection* connection, smi::Service** service) override {
    auto* s = new (std::nothrow) SessionService(connection);
    if (s != nullptr) s->AddRef();
    *service = s;
    return s != nullptr ? 0 : smi::SMI_E_OUTOFMEMORY;
  }
};

}  // namespace

const ProtocolCalls& default_protocol_calls() { return kDefaultCalls; }
// Returns the table that was in use, so that a caller can put it back later; null selects the
// default table.
const ProtocolCalls* install_protocol_calls(const ProtocolCalls* calls) {
  return g_calls.exchange(calls != nullptr ? calls : &kDefaultCalls);
}

HRESULT dkv_register_session_service(smi::ServiceManager* manager) {
  // The lock covers both the test and the registration, so two threads cannot both find service 0
  // absent. A second call changes nothing and succeeds.
  std::lock_guard<smi::ServiceManager> hold(*manager);
  if (manager->GetService(0) != nullptr) return 0;
  auto* factory = new (std::nothrow) SessionServiceFactory();
  if (factory == nullptr) return smi::SMI_E_OUTOFMEMORY;
  factory->AddRef();
  const HRESULT hr = manager->RegisterService(0, factory);
  factory->Release();
  return hr;
}

// ---- reply request and session waiter ----

ReplyRequest::ReplyRequest(Message* message) : message_(message) { message_->AddRef(); }
ReplyRequest::~ReplyRequest() { message_->Release(); }

// The private interface identifier is how SessionWaiter::Wait tells a reply that carries a
// transport message from other requests in the session's queue.
kvp::HRESULT ReplyRequest::QueryInterface(kvp::REFIID iid, void** out) {
  if (std::memcmp(&iid, &IID_DKV_REPLY_REQUEST, sizeof iid) == 0) {
    AddRef();
    *out = this;
    return 0;
  }
  return OB_REQUEST::QueryInterface(iid, out);
}

SessionWaiter::SessionWaiter(OB_LOCAL_SESSION* session) : session_(session) { session_->AddRef(); }
SessionWaiter::~SessionWaiter() { session_->Release(); }

HRESULT SessionWaiter::Expect(std::uint32_t sequence) { return session_->expectReply(sequence); }

// A reply becomes a request in the session's own queue, so the thread that waits there is also the
// one that runs the session's other requests. The number is set before queueing, since the queue
// may be read as soon as addRequest has it.
HRESULT SessionWaiter::AddReply(std::uint32_t sequence, std::int32_t, Message* message) {
  auto* reply = new ReplyRequest(message);
  if (reply == nullptr) return smi::SMI_E_OUTOFMEMORY;
  reply->setSequenceNumber(sequence);
  const HRESULT hr = session_->addRequest(reply);
  reply->Release();
  return hr;
}

// The sequence number is not used here: Expect has already given it to the session, whose
// waitForReply looks for the expected reply.
HRESULT SessionWaiter::Wait(std::uint32_t, Message** message) {
  *message = nullptr;
  OB_REQUEST* reply = nullptr;
  const HRESULT hr = session_->waitForReply(&reply);
  // A wait cancelled when the link ended still gives the reply that came
  // just before the end (a server answers DISCONNECT and closes at once).
  if (hr == OB_E_NO_REPLY && reply == nullptr) return DKV_E_LOOPENDED;
  if (reply == nullptr) return hr < 0 ? hr : kvp::E_FAIL;
  ReplyRequest* carried = nullptr;
  // A request that is no ReplyRequest carries no message and ends in E_FAIL below. The message
  // gets its own reference for the caller before the request that holds it is released.
  if (reply->QueryInterface(IID_DKV_REPLY_REQUEST, reinterpret_cast<void**>(&carried)) >= 0 && carried != nullptr) {
    *message = carried->message();
    (*message)->AddRef();
    carried->Release();
  }
  reply->Release();
  return *message != nullptr ? 0 : kvp::E_FAIL;
}

void SessionWaiter::CancelAll() { session_->cancelWaits(); }

// ---- session service ----

SessionService::SessionService(Connection* connection) : connection_(connection) {
  // Service and connection hold each other. Teardown breaks the circle: it closes the connection,
  // which releases the service, and then drops this reference.
  connection_.load()->AddRef();
  trace_ = connection_.load()->GetTrace();
  if (trace_ != nullptr) trace_->AddRef();
}

// The connection is still set here only if Teardown never ran; then it is disconnected and
// released now.
SessionService::~SessionService() {
  if (session_ != nullptr) session_->Release();
  if (connection_ != nullptr) {
    connection_.load()->Disconnect();
    connection_.load()->Release();
  }
  if (trace_ != nullptr) trace_->Release();
}

void SessionService::CountChanged(bool added, std::uint32_t count) {
  TraceLine(TRACE_REFCOUNT, added ? 25300 : 25301, {u"DKV_SESSION_SERVICE", this, count});
}

void SessionService::TraceLine(std::uint32_t classes, std::uint32_t id, std::initializer_list<ErrorArg> args) {
  if (trace_ != nullptr && trace_->IsEnabled(classes)) trace_->TraceMessage(classes, id, args);
}

// The new trace is referenced before the old one is released, so setting the same trace again
// cannot destroy it in between.
void SessionService::SetTrace(smi::Trace* trace) {
  if (trace != nullptr) trace->AddRef();
  if (trace_ != nullptr) trace_->Release();
  trace_ = trace;
}

// Binds the service's one session. A second attempt is refused with DKV_E_HASSESSION and leaves
// the first in place. A null session gives E_POINTER, which is returned but not recorded.
HRESULT SessionService::UseSession(OB_LOCAL_SESSION* session) {
  HRESULT hr = 0;
  if (session_ != nullptr) {
    connection_.load()->SetError(DKV_E_HASSESSION, {kAtCreateSession});
    hr = DKV_E_HASSESSION;
  } else if (session == nullptr) {
    hr = kvp::E_POINTER;
  } else {
    // Made before anything is changed, so that running out of memory leaves the service without a
    // session, as it was.
    auto* waiter = new (std::nothrow) SessionWaiter(session);
    if (waiter == nullptr) return smi::SMI_E_OUTOFMEMORY;
    session->AddRef();
    {
      // IsIdle and MakeInfo read session_ from other threads under this lock.
      std::lock_guard<std::mutex> hold(linkLock_);
      session_ = session;
    }
    sessionId_ = sh_get_next_sequence_number();
    waiter->AddRef();
    // From here on, replies that arrive on the link go to the session's queue through the waiter.
    connection_.load()->SetWaiter(waiter);
    waiter->Release();
    shdtNow(&connectTime_);
  }
  TraceLine(TRACE_CONNECTION | TRACE_OBJECTLIFE, 25314, {sessionId_, outcome(hr), hr});
  return hr;
}

std::int32_t SessionService::IsIdle(std::uint32_t) {
  // A connection whose client made no session holds nothing worth keeping.
  // The watchdog asks on its own thread while the session may end on the
  // connection's: the session is read and asked under the link's lock.
  std::lock_guard<std::mutex> hold(linkLock_);
  return session_ == nullptr || session_->busy() == 0 ? 1 : 0;
}

HRESULT SessionService::SendErrorIfAny(Message* message) {
  // Read once: the link may be let go on another thread meanwhile.
  if (Connection* link = connection_; link != nullptr && link->GetErrorCode() < 0) dkv_send_error_reply(link, message);
  return 0;
}

// A body that ended too early is recorded as a partial send. Any other failure is recorded as a
// format error, with the original code and the place where it was met.
void SessionService::RecordReadFailure(HRESULT hr, std::uint32_t place) {
  if (hr == DKV_E_MESSAGEENDED)
    connection_.load()->SetError(smi::SMI_E_PARTIALSEND);
  else
    connection_.load()->SetError(DKV_E_FORMAT, {static_cast<std::uint32_t>(hr), place});
}

// Failures travel to the client as error replies and do not show in the return value. That is
// DKV_S_DISCONNECTED for a disconnect or a web request, whether or not it succeeded, and 0 for the
// rest.
HRESULT SessionService::ProcessRequest(Connection* link, Message* message) {
  // The link that delivers the request answers it: the session's thread may
  // end this service's hold on it meanwhile (a DISCONNECT posted below).
  AddRef();
  std::uint8_t kind = 0xFF, version = 0xFF;
  MessageReader* reader = nullptr;
  HRESULT hr = dkv_read_header(message, &kind, &version, &reader);
  if (hr < 0) {
    link->SetError(DKV_E_FORMAT, {static_cast<std::uint32_t>(hr), kAtHeader});
  } else if (version != 0) {
    link->SetError(DKV_E_VERSION, {static_cast<std::uint32_t>(version), kAtVersion});
    hr = DKV_E_VERSION;
  }
  TraceLine(TRACE_CONNECTION | TRACE_OBJECTLIFE, 25313,
            {sessionId_, dkv_request_kind_name(kind), static_cast<std::uint32_t>(kind),
             static_cast<std::uint32_t>(version), outcome(hr), hr});
  // Tested after the header, so a refused request is still traced by its kind. The shutdown error
  // replaces one recorded above, and the tail of this function sends it.
  if (!accepting_.load()) {
    link->SetError(smi::SMI_E_SHUTTINGDOWN, {u""});
    hr = smi::SMI_E_SHUTTINGDOWN;
  }
  // Says who answers. Once the request is queued the session's thread does, and the tail below
  // must not send an error reply for it as well.
  bool posted = false;
  if (hr >= 0) {
    lastRequestStamp_ = utc_stamp();
    ++requestCount_;
    // Clears what an earlier request left behind, because the tail takes a negative code for a
    // failure of this one.
    link->SetError(0);
    switch (kind) {
      case DKV_CONNECT_SESSION:
      case DKV_CREATE_SESSION:
        if (kind == DKV_CONNECT_SESSION && session_ == nullptr) {
          // Nothing here binds a session for it.
          link->SetError(DKV_E_NOSESSION, {kAtCreateSession});
        } else if (kind == DKV_CONNECT_SESSION) {
          link->SetError(DKV_E_HASSESSION, {kAtCreateSession});
        } else {
          // The result can be dropped: a failure is in the connection's record, and on success the
          // reply is sent later from the session's queue.
          CreateSessionStep(message, reader);
        }
        break;
      case DKV_DISCONNECT:
      case DKV_CREATE_INSTANCE:
      case DKV_DELETE_INSTANCE:
      case DKV_RELEASE_INSTANCE:
      case DKV_INVOKE:
      case DKV_INVOKE_ASYNC:
      case DKV_GET_PROPERTY:
      case DKV_SET_PROPERTY: {
        if (session_ == nullptr) {
          link->SetError(DKV_E_NOSESSION, {kAtQueued});
          break;
        }
        std::u16string requestId;
        HRESULT read = read_text(reader, &requestId);
        OB_SESSION_CLIENT* target = nullptr;
        // The enum's order matters here: the disconnect (2) and the create (3) carry no instance
        // number, while the kinds from DKV_DELETE_INSTANCE (4) on do. The reader stays where this
        // leaves it and travels with the request, so the step goes on from there, for a create at
        // the class name.
        if (read >= 0 && kind >= DKV_DELETE_INSTANCE) {
          std::uint32_t instance = 0;
          read = reader->GetULong(&instance);
          if (read >= 0) {
            const HRESULT found = session_->findClient(instance, &target);
            if (found < 0 || target == nullptr) {
              link->SetError(DKV_E_NOINSTANCE);
              break;
            }
          }
        }
        if (read < 0) {
          RecordReadFailure(read, kAtQueued);
        } else if (Post(kind, version, message, reader, target, requestId.c_str()) >= 0) {
          // The session's thread answers it, and may meanwhile record
          // errors of other requests in the link.
          posted = true;
        }
        // The queued request holds its own reference to the target.
        if (target != nullptr) target->Release();
        break;
      }
      case DKV_GET_CONNECTION_INFO: ConnectionInfo(message, reader); break;
      case DKV_GET_SESSION_INFO: {
        std::int32_t all = 0;
        const HRESULT read = reader->GetBool(&all);
        if (read < 0) RecordReadFailure(read, kAtAdmin);
        TraceLine(TRACE_OBJECTLIFE, 25324,
                  {sessionId_, all != 0 ? u"TRUE" : u"FALSE", outcome(read), read});
        // No session information exists; the plain reply ends the client's wait.
        if (read >= 0) dkv_send_result_reply(link, message);
        break;
      }
      case DKV_STOP_CONNECT: StopConnect(message, reader); break;
      case DKV_STOP_SERVER: StopServer(message, reader); break;
      case DKV_WAS_FORCED_DISCONNECT:
        TraceLine(TRACE_SMICALLS, 25327, {session_ != nullptr ? sessionId_ : 0xFFFFFFFFu});
        // The far side has ended the link, so later requests are refused. ErrorNotice leaves
        // DKV_E_FORCED in the record, which must be cleared afterwards or the tail would answer
        // the notice with an error.
        accepting_ = false;
        if (session_ != nullptr) ErrorNotice(DKV_E_FORCED);
        // A notice is not answered.
        link->SetError(0);
        break;
      case DKV_EXEC_WEB_KV: g_calls.load()->web_request(message, version, reader, link); break;
      default: link->SetError(DKV_E_INTERNAL, {kAtUnknownKind}); break;
    }
  }
  if (!posted && link->GetErrorCode() < 0) dkv_send_error_reply(link, message);
  if (reader != nullptr) reader->Release();
  // Worked out before the Release that follows, which may be the last reference to this service.
  const HRESULT result = kind == DKV_DISCONNECT || kind == DKV_EXEC_WEB_KV ? DKV_S_DISCONNECTED : 0;
  Release();
  return result;
}

// A request text that is missing or does not parse is no failure: the request is queued without a
// call identifier. Without a session the result is DKV_E_NOSESSION.
HRESULT SessionService::Post(std::uint8_t kind, std::uint8_t version, Message* message, MessageReader* reader,
                             OB_SESSION_CLIENT* target, const char16_t* requestId) {
  auto* request = new SessionRequest(this, kind, version, message, reader, target);
  if (request == nullptr) return smi::SMI_E_OUTOFMEMORY;
  kvp::GUID id{};
  if (requestId != nullptr && parse_request_id(requestId, &id)) request->setCallId(id);
  const HRESULT hr = session_ != nullptr ? session_->addRequest(request) : DKV_E_NOSESSION;
  request->Release();
  return hr;
}

// Reads the body in the order in which dkv_write_create_session writes it. The texts stay in
// members because the connection events and the information records use them later, after the
// message is gone.
HRESULT SessionService::CreateSessionStep(Message* message, MessageReader* reader) {
  std::u16string requestId;
  std::uint32_t clientSession = 0;
  HRESULT hr = read_text(reader, &requestId);
  if (hr >= 0) hr = read_text(reader, &computerName_);
  if (hr >= 0) hr = read_text(reader, &systemUserName_);
  if (hr >= 0) hr = read_text(reader, &userId_);
  if (hr >= 0) hr = read_text(reader, &password_);
  if (hr >= 0) hr = read_text(reader, &connectString_);
  if (hr >= 0) hr = reader->GetULong(&clientSession);
  if (hr < 0) {
    RecordReadFailure(hr, kAtCreateSession);
    return hr;
  }
  // The trace shows the user and the connect string but not the password. 0xFFFFFFFF stands where
  // the session number will be, as none is given yet.
  TraceLine(TRACE_SMICALLS, 25309,
            {connection_.load(), systemUserName_.c_str(), computerName_.c_str(), userId_.c_str(), connectString_.c_str(), 0xFFFFFFFFu,
             u"...", 0u});
  smi::Listener* listener = connection_.load()->GetListener();
  // Without a listener nobody can make a session here, so the request succeeds only if UseSession
  // has bound one beforehand.
  if (listener == nullptr) {
    if (session_ == nullptr) {
      connection_.load()->SetError(DKV_E_INTERNAL, {kAtNoListener});
      hr = DKV_E_INTERNAL;
    }
  } else if (session_ != nullptr) {
    connection_.load()->SetError(DKV_E_HASSESSION, {kAtCreateSession});
    hr = DKV_E_HASSESSION;
  } else {
    OB_LOCAL_SESSION* made = nullptr;
    hr = listener->CreateSession(&made);
    // UseSession takes its own reference, so the one from the listener is dropped next, whether or
    // not the binding worked.
    if (hr >= 0) hr = UseSession(made);
    if (made != nullptr) made->Release();
    // The server's end of the protocol connection, with its channel back
    // to the client's session (when the protocol's connections are linked).
    if (hr >= 0 && dkv_make_server_connection != nullptr)
      hr = dkv_make_server_connection(connection_, session_, clientSession);
  }
  // This only queues the event. The client gets its session reply when ConnectionBeginScript runs
  // on the session's thread.
  if (hr >= 0) hr = ConnectionBegin(message);
  TraceLine(TRACE_CONNECTION, 25309,
            {connection_.load(), systemUserName_.c_str(), computerName_.c_str(), userId_.c_str(), connectString_.c_str(),
             hr >= 0 ? sessionId_ : 0xFFFFFFFFu, outcome(hr), hr});
  // Gives the client a general error when a step failed without recording one; a more exact error
  // already in the record is kept.
  if (hr < 0 && hr != DKV_E_HASSESSION && connection_.load()->GetErrorCode() >= 0)
    connection_.load()->SetError(DKV_E_CREATESESSION, {u"dkvsess", kAtCreateSession});
  return hr;
}

HRESULT SessionService::ConnectionBegin(Message* message) {
  // The event, when the application has one, runs in the session's thread;
  // it answers there.
  return Post(DKV_CREATE_SESSION, 0, message, nullptr, nullptr, nullptr);
}

// Decides the client's privilege and answers its create request. Without a connectionbegin event
// the client is let in with privilege 1; otherwise the event's return value decides; an event that
// fails refuses the client.
HRESULT SessionService::ConnectionBeginScript(Message* message) {
  smi::Error failure;
  bool ran = false;
  std::int32_t answer = 0;
  ob_this* context = session_ != nullptr ? session_->context() : nullptr;
  HRESULT hr = 0;
  if (context == nullptr ||
      !dkv_run_connection_event(context, u"connectionbegin", userId_, password_, connectString_, &ran, &answer,
                                &failure)) {
    privilege_ = 1;
    hr = dkv_send_session_reply(connection_, message, sessionId_, privilege_);
  } else if (ran) {
    // Only the low byte counts: 2 gives the privilege that the administrative requests ask for,
    // 258 (0x102) gives 2 as well, and 0 or 256 refuses the client.
    privilege_ = static_cast<std::uint8_t>(answer & 0xFF);
    hr = dkv_send_session_reply(connection_, message, sessionId_, privilege_);
  } else {
    // The client hears the script's own error, or E01 without one.
    privilege_ = 0;
    if (failure.Code() != 0) {
      connection_.load()->SetErrorInfo(failure);
    } else {
      connection_.load()->SetError(DKV_E_INTERNAL, {kAtEvent});
    }
    dkv_send_error_reply(connection_, message);
    hr = DKV_E_INTERNAL;
  }
  // Has to come before the teardown, which lets go of the session whose storage it reports.
  MemoryStatistics();
  // A refused client's session ends at once.
  if (privilege_ == 0) Teardown(false);
  if (context != nullptr) ob_run_garbage_collection(context, 0);
  return hr;
}

// Ends the session on its own thread, in three situations: the client asked (there is a message),
// Close forced it (no message, forced_ set), or the link was lost (neither).
HRESULT SessionService::DisconnectStep(Message* message) {
  TraceLine(TRACE_SMICALLS, 25310, {this, userId_.c_str(), connectString_.c_str(), sessionId_, u"...", 0u});
  Connection* connection = connection_;
  if (connection == nullptr) return 0;  // torn down already
  // Lets go of the objects exported to this client, which CreateInstanceStep gave to the
  // connection, before the connectionend event runs.
  connection->RemoveAllChildren();
  HRESULT hr = 0;
  ob_this* context = session_ != nullptr ? session_->context() : nullptr;
  bool ran = true;
  std::int32_t answer = 0;
  smi::Error failure;
  // Entered only when the event exists and did not end cleanly. Its failure is reported but does
  // not stop the end of the session: the teardown below runs in either case.
  if (context != nullptr &&
      dkv_run_connection_event(context, u"connectionend", userId_, password_, connectString_, &ran, &answer,
                               &failure) &&
      !ran) {
    if (failure.Code() != 0) {
      connection->SetErrorInfo(failure);
    } else {
      connection->SetError(DKV_E_INTERNAL, {kAtEvent});
    }
    hr = DKV_E_INTERNAL;
    if (message != nullptr) dkv_send_error_reply(connection, message);
  }
  TraceLine(TRACE_CONNECTION, 25310, {this, userId_.c_str(), connectString_.c_str(), sessionId_, outcome(hr), hr});
  if (message != nullptr) {
    // A forced end has no request to answer, so the client is sent a notice of its own instead.
    // After a lost link neither branch applies and nothing is sent.
    dkv_send_result_reply(connection, message);
  } else if (forced_.load()) {
    Message* notice = nullptr;
    if (connection->CreateMessage(&notice) >= 0) {
      if (dkv_write_request_header(notice, DKV_WAS_FORCED_DISCONNECT, 0) >= 0) connection->SendMessage(notice, false);
      notice->Release();
    }
  }
  Teardown(true);
  return hr;
}

// Takes effect once: the first caller moves both pointers into locals under the lock, and a later
// one finds the connection null and returns. From then on this call owns the two references and
// works without the lock.
void SessionService::Teardown(bool drain) {
  accepting_ = false;
  Connection* connection = nullptr;
  OB_LOCAL_SESSION* session = nullptr;
  {
    std::lock_guard<std::mutex> hold(linkLock_);
    connection = connection_;
    if (connection == nullptr) return;
    connection_ = nullptr;
    session = session_;
    session_ = nullptr;
  }
  // Fetched before the connection is closed, because it is needed afterwards to take the
  // connection off the listener and to decide the session's fate.
  smi::Listener* listener = connection->GetListener();
  connection->Disconnect();
  // Closing releases this service, whose caller holds a reference.
  connection->Close();
  // Draining lets the session work off what is still queued. It is left out where the session's
  // loop is not to run, as for an abandoned request or a refused client.
  if (drain && session != nullptr && session->context() != nullptr) ob_run_dispatch_loop(session->context(), 0, 1);
  if (listener != nullptr) listener->RemoveConnection(connection);
  connection->Release();
  if (session != nullptr) {
    // The listener made the session for this client: it ends with the
    // link (its thread leaves its loop) and the process manager lets it go.
    if (listener != nullptr) {
      session->end();
      kvvm::ob::leave_process_mgr(session);
    }
    session->Release();
  }
  // This touches a member after Close has released the service, so the caller's reference must
  // last until the call returns.
  password_.clear();
}

// Runs on the session's thread. ProcessRequest has already read the request identifier, so the
// class name is the next text in the body.
HRESULT SessionService::CreateInstanceStep(Message* message, MessageReader* reader) {
  std::u16string className;
  HRESULT hr = read_text(reader, &className);
  if (hr < 0) {
    RecordReadFailure(hr, kAtCreateInstance);
    return hr;
  }
  TraceLine(TRACE_SMICALLS, 25316, {sessionId_, className.c_str(), 0u, u"...", 0u});
  // Made as a call of the session: at call level 1, with the end of the
  // call's level afterwards.
  ob_this* context = session_->context();
  void* made = nullptr;
  // The level is raised so that the creation counts as a call. From 0 it goes to 1 and back to 0,
  // which triggers the end-of-level work; inside a running call it goes from 1 to 2 and back to 1,
  // and that work is left to the outer call.
  ++context->callLevel;
  const bool created = rt_create_obinst(context, className.c_str(), &made) != 0 && made != nullptr;
  if (--context->callLevel == 0) rt_hit_level_0(context);
  auto* object = static_cast<OB_OBJECT*>(made);
  std::uint32_t instance = 0;
  if (!created) {
    connection_.load()->SetError(DKV_E_NOCLASS, {className.c_str(), kAtCreateInstance});
    hr = DKV_E_NOCLASS;
  } else {
    OB_SESSION_CLIENT* client = nullptr;
    hr = session_->clientOf(object, &client);
    if (hr >= 0 && client != nullptr) {
      // The connection keeps the exported object for its client.
      connection_.load()->AddChild(client);
      // The key is the number the client sends with its later requests, where ProcessRequest looks
      // it up with findClient. It is read before the local reference is released.
      instance = client->key();
      client->Release();
      hr = dkv_send_instance_reply(connection_, message, instance);
    } else {
      connection_.load()->SetError(DKV_E_NOCLASS, {className.c_str(), kAtCreateInstance});
      hr = DKV_E_NOCLASS;
    }
  }
  TraceLine(TRACE_OBJECTLIFE, 25316, {sessionId_, className.c_str(), instance, outcome(hr), hr});
  MemoryStatistics();
  return hr;
}

// Ends the link from this side. Both flags are set before the request is posted: new requests are
// refused at once, and DisconnectStep sees forced_ and sends the client its notice.
HRESULT SessionService::Close(const char16_t* requestId) {
  accepting_ = false;
  forced_ = true;
  TraceLine(TRACE_OBJECTLIFE | smi::TRACE_OBJECTCALLS, 25327, {sessionId_});
  if (connection_ == nullptr) return 0;
  // Without a session there is nothing to end in one: the link ends here.
  if (session_ == nullptr) {
    // Teardown closes the connection, which releases this service; the extra reference keeps it
    // alive until the call is over.
    AddRef();
    Teardown(false);
    Release();
    return 0;
  }
  return Post(DKV_DISCONNECT, 0, nullptr, nullptr, nullptr, requestId);
}

// On the server's side the session is ended through its queue, so that the connectionend event
// still runs. On the client's side the session goes on and merely hears of the loss.
void SessionService::ConnectionLost(std::int32_t clientSide) {
  accepting_ = false;
  if (connection_ == nullptr) return;
  TraceLine(TRACE_OBJECTLIFE | smi::TRACE_OBJECTCALLS, 25315, {sessionId_});
  if (session_ == nullptr) return;
  if (clientSide == 0)
    Post(DKV_DISCONNECT, 0, nullptr, nullptr, nullptr, nullptr);
  else
    ErrorNotice(DKV_E_LOST);
}

void SessionService::ErrorNotice(HRESULT code) {
  Connection* connection = connection_;
  if (connection == nullptr) return;
  connection->SetError(code);
  // The client connection that owns the link hears of it in its session.
  if (dkv_connection_error_notice != nullptr) dkv_connection_error_notice(connection, code);
}

DKV_ConnectionInfo* SessionService::MakeInfo() {
  // The link and the session, read once while a teardown cannot let them go:
  // the link is held for the record, the session is asked here.
  Connection* connection = nullptr;
  bool busy = false;
  {
    std::lock_guard<std::mutex> hold(linkLock_);
    connection = connection_;
    if (session_ == nullptr || connection == nullptr) return nullptr;
    connection->AddRef();
    busy = session_->busy() != 0;
  }
  // Allocated after the lock is released. The link cannot vanish meanwhile, as it was referenced
  // under the lock, and each way out below gives that reference back.
  auto* info = new (std::nothrow) DKV_ConnectionInfo();
  if (info == nullptr) {
    connection->Release();
    return nullptr;
  }
  connection->Lock();
  info->busy = busy ? 1 : 0;
  // For id 4 this gives "Connection:4". StopConnect takes the number after the colon to find the
  // connection again, so the two must stay in step.
  const std::string name = "Connection:" + std::to_string(connection->GetId());
  info->connectionName.assign(name.begin(), name.end());
  info->computerName = computerName_;
  info->systemUserName = systemUserName_;
  info->userId = userId_;
  info->connectString = connectString_;
  info->requestCount = requestCount_;
  info->connectTime = connectTime_;
  info->lastRequestTime = local_time_of(lastRequestStamp_);
  connection->Unlock();
  connection->Release();
  return info;
}

// Lists this connection first, then the listener's others if the client asked for all and has
// privilege 2. A client without it gets no error, just its own record; a service without a session
// contributes none.
HRESULT SessionService::ConnectionInfo(Message* message, MessageReader* reader) {
  std::int32_t all = 0;
  HRESULT hr = reader->GetBool(&all);
  if (hr < 0) {
    RecordReadFailure(hr, kAtAdmin);
    return hr;
  }
  const char16_t* flag = all != 0 ? u"TRUE" : u"FALSE";
  TraceLine(TRACE_SMICALLS, 25323, {sessionId_, flag, u"...", 0u});
  ConnectionInfoList list;
  if (DKV_ConnectionInfo* own = MakeInfo()) list.AddTail(own);
  if (all != 0 && privilege_ == 2) {
    if (smi::Listener* listener = connection_.load()->GetListener()) {
      {
        // The cursor lives in its own block, so it is gone before the reply is sent.
        smi::Listener::Cursor cursor(listener);
        for (Connection* c = cursor.First(); c != nullptr; c = cursor.Next()) {
          // Held: the other connection may close on its own thread meanwhile.
          smi::Service* held = c->HeldServiceObject(0);
          if (held == nullptr) continue;
          // The cast relies on service 0 being this class on each of the listener's connections,
          // which is how dkv_register_session_service registers it.
          auto* other = static_cast<SessionService*>(held);
          if (other != this)
            if (DKV_ConnectionInfo* info = other->MakeInfo()) list.AddTail(info);
          held->Release();
        }
      }
    }
  }
  // Sending frees the records, so the list needs no cleanup here.
  hr = dkv_send_info_reply(connection_, message, &list);
  TraceLine(TRACE_OBJECTLIFE, 25323, {sessionId_, flag, outcome(hr), hr});
  return hr;
}

// Closes another connection by the name that the information reply gives it. It needs privilege 2,
// and a success is answered here, while an error is just recorded and then sent by ProcessRequest.
HRESULT SessionService::StopConnect(Message* message, MessageReader* reader) {
  std::u16string requestId, name;
  HRESULT hr = read_text(reader, &requestId);
  if (hr >= 0) hr = read_text(reader, &name);
  if (hr < 0) {
    RecordReadFailure(hr, kAtAdmin);
    return hr;
  }
  TraceLine(TRACE_SMICALLS, 25326, {sessionId_, name.c_str(), u"...", 0u});
  if (privilege_ != 2) {
    connection_.load()->SetError(DKV_E_ADMIN, {kAtAdmin});
    hr = DKV_E_ADMIN;
  } else {
    const std::size_t colon = name.find(u':');
    Connection* found = nullptr;
    smi::Listener* listener = connection_.load()->GetListener();
    // Stands until a connection is found, so a name without a colon, without digits or with an
    // unknown number ends in the same error.
    hr = DKV_E_NOCONNECTION;
    if (colon != std::u16string::npos && listener != nullptr) {
      std::uint32_t id = 0;
      // Nothing after the colon counts as no number. "Connection:12" builds 1, then 1 * 10 + 2 =
      // 12; a single other character rejects the name. The text before the colon is not looked at.
      bool digits = colon + 1 < name.size();
      for (std::size_t i = colon + 1; i < name.size(); ++i) {
        if (name[i] < u'0' || name[i] > u'9') {
          digits = false;
          break;
        }
        id = id * 10 + static_cast<std::uint32_t>(name[i] - u'0');
      }
      if (digits && listener->FindConnection(id, &found) >= 0) hr = 0;
    }
    if (hr < 0) {
      connection_.load()->SetError(DKV_E_NOCONNECTION, {name.c_str()});
    } else {
      // The closed service gets the stopping client's request identifier for the disconnect it
      // queues. FindConnection's reference is dropped afterwards.
      found->CloseServices(requestId.c_str());
      found->Release();
    }
  }
  TraceLine(TRACE_OBJECTLIFE, 25326, {sessionId_, name.c_str(), outcome(hr), hr});
  if (hr >= 0) hr = dkv_send_result_reply(connection_, message);
  return hr;
}

HRESULT SessionService::StopServer(Message* message, MessageReader* reader) {
  std::u16string requestId;
  std::int32_t force = 0;
  HRESULT hr = read_text(reader, &requestId);
  if (hr >= 0) hr = reader->GetBool(&force);
  if (hr < 0) {
    RecordReadFailure(hr, kAtAdmin);
    return hr;
  }
  const char16_t* flag = force != 0 ? u"TRUE" : u"FALSE";
  TraceLine(TRACE_SMICALLS, 25325, {sessionId_, flag, u"...", 0u});
  if (privilege_ != 2) {
    connection_.load()->SetError(DKV_E_ADMIN, {kAtAdmin});
    hr = DKV_E_ADMIN;
  } else {
    smi::Listener* listener = connection_.load()->GetListener();
    // Answered before the listener is stopped, so the client has its reply on the way when the
    // stopping begins.
    hr = dkv_send_result_reply(connection_, message);
    // The protocol's listener object stops listening; without one nothing stops.
    if (listener != nullptr && listener->GetUserData() != 0) listener->StopListening();
  }
  TraceLine(TRACE_OBJECTLIFE, 25325, {sessionId_, flag, outcome(hr), hr});
  return hr;
}

// Returns early when memory tracing is off, so the figures are not gathered for nothing. The
// session's own storage is reported only while a session with a context is bound.
void SessionService::MemoryStatistics() {
  if (trace_ == nullptr || !trace_->IsEnabled(TRACE_MEMORY)) return;
  kvstg_stats stats{};
  if (session_ != nullptr && session_->context() != nullptr) {
    kvstg_stat(session_->context()->storage, &stats);
    TraceLine(TRACE_MEMORY, 25338, {this, stats.blocks, stats.total2, stats.inUse, stats.free});
  }
  kvstg_stat(nullptr, &stats);
  TraceLine(TRACE_MEMORY, 25339, {stats.blocks, stats.total2, stats.inUse, stats.free});
}

}  // namespace kvvm::dkv

// The listener's sessions are sessions of the object manager.
kvp::HRESULT kvvm::smi::Listener::CreateSession(OB_LOCAL_SESSION** session) {
  *session = nullptr;
  OB_PROCESS_MGR* manager = nullptr;
  ob_get_process_mgr(&manager);
  kvp::IUnknown* made = nullptr;
  // Without a process manager the result is E_FAIL, and the next line turns a success without an
  // object into a failure too, so on success the caller can rely on a session.
  kvp::HRESULT hr = manager != nullptr ? manager->createSession(&made) : kvp::E_FAIL;
  if (hr >= 0 && made == nullptr) hr = kvp::E_FAIL;
  if (hr >= 0) {
    auto* s = static_cast<OB_LOCAL_SESSION*>(made);
    // A session is handed out only once it is activated; one that fails is released here and the
    // out pointer stays null. On success the caller owns the reference, which CreateSessionStep
    // drops after UseSession has taken its own.
    hr = s->activate();
    if (hr < 0) {
      s->Release();
    } else {
      *session = s;
    }
  }
  TraceLine(TRACE_SMICALLS, 26324, {this, *session, hr >= 0 ? u"SUCCEEDED" : u"FAILED", hr});
  return hr;
}
