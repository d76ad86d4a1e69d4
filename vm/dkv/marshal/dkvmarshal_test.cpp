/*
 * These tests drive a client marshaller and a server marshaller against each other over one
 * in-process connection, so that the request, its reading, the reply and its reading are checked
 * together. The fixture registers a service with a service manager; a request sent on the
 * connection reaches that service, which reads it with a server marshaller, records what it saw
 * and answers according to the method name. The client side then waits for the reply by sequence
 * number and reads it into the marshaller that wrote the request. Other tests skip the transport,
 * damage the bytes of a written request and hand them straight to a server marshaller. The last
 * ones check the reply sink, the message holder and the text of the trace log.
 */
#include "vm/dkv/marshal/dkvmarshal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/heap/kvheap.h"
#include "platform/file/file.h"
#include "vm/values/ot_class_testing.h"
#include "vm/values/otassign.h"
#include "vm/dkv/smi_testing.h"

using namespace kvvm::dkv;
using kvvm::smi::Connection;
using kvvm::smi::Message;
using kvvm::smi::MessageReader;
using kvvm::smi::ServiceManager;
using kvvm::smi::testing::frame;
using kvvm::smi::testing::received;

namespace {

// The object of id 9 is the test's; a proxy stands for id 9 or 10.
class CallSide final : public DkvCallSide {
 public:
  std::uint32_t SessionNumber() override { return 1; }
  // Exporting and proxy creation both fail and clear their id or proxy, so a value that carried an
  // object could not cross in these tests; the arguments used are numbers and texts.
  HRESULT ExportObject(OB_OBJECT*, std::uint32_t* id) override {
    *id = 0;
    return DKV_E_INTERNAL;
  }
  HRESULT CreateProxy(std::uint32_t, const char16_t*, const char16_t*, OB_OBJECT** proxy, std::uint16_t*,
                      std::uint16_t*) override {
    *proxy = nullptr;
    return DKV_E_INTERNAL;
  }
  // The proxy is ignored and the current targetId is returned, so changing that field redirects
  // the next request that is written without making another proxy.
  HRESULT ObjectIdOf(OB_OBJECT*, std::uint32_t* id) override {
    *id = targetId;
    return 0;
  }
  // Id 9 gives the served object. Any other id, such as the 10 that one test sets, gives null and
  // the no-such-object code.
  HRESULT FindObject(std::uint32_t id, OB_OBJECT** object) override {
    *object = id == 9 ? served : nullptr;
    return id == 9 ? 0 : DKV_E_NOSUCHOBJECT;
  }
  std::uint32_t targetId = 9;
  OB_OBJECT* served = nullptr;
};

// The session service of the test: reads the headers, the request id and
// the object id, lets a server marshaller read the request, and answers as
// the method name says: "f" sets its by-reference argument to 99 and returns
// 7; "boom" raises a run-time error.
class SessionService final : public kvvm::smi::Service {
 public:
  SessionService(ob_this* s, CallSide* side) : s_(s), side_(side) {}
  HRESULT ProcessRequest(Connection* connection, Message* message) override {
    MessageReader* reader = nullptr;
    message->GetReader(&reader);
    // The reader moves forward only as it is read, so header, request id and object id must be
    // consumed in this order; ReadRequest then starts exactly at the body, the method name for an
    // invoke.
    std::uint8_t version = 0, kind = 0;
    dkv_read_service_header(reader, &version, &kind);
    char16_t* requestId = nullptr;
    reader->GetString(&requestId);
    // The string comes back as a heap buffer that now belongs to the reader's caller, and it goes
    // back to the same heap.
    if (requestId != nullptr) KvHeap_free(requestId);
    std::uint32_t id = 0;
    reader->GetULong(&id);
    // Both invoke kinds, 6 and 7, become one request class, so the difference between them reaches
    // the marshaller through kind. A kind that matches none of the four tests falls through to
    // Release.
    const std::int32_t cls = kind == kInvoke || kind == kInvokeAsync ? kRequestInvoke
                             : kind == kGetProperty                   ? kRequestGetProp
                             : kind == kSetProperty                   ? kRequestSetProp
                             : kind == kDeleteInstance                ? kRequestDestroy
                                                                      : kRequestRelease;
    // A marshaller starts with a count of zero, so this hold is the one that the Release on each
    // way out gives back, which destroys it.
    auto* m = new DkvMarshaler(s_, connection, side_, message);
    m->AddRef();
    // Asked on purpose before ReadRequest: the result shows whether a getter refuses while no
    // request has been read.
    OB_OBJECT* early = nullptr;
    beforeRead = m->GetServerObject(&early);
    lastRead = m->ReadRequest(cls, kind, version, reader, id);
    reader->Release();
    kinds.push_back(kind);
    // A refused request is not answered by this service, only noted in lastRead. A test that
    // expects a refusal must therefore not wait for a reply.
    if (lastRead < 0) {
      m->Release();
      return 0;
    }
    const char16_t* name = nullptr;
    bool sync = false;
    m->GetMethodName(&name, &sync);
    method = name;
    synchronous = sync;
    OT_DATA_NODE* args = nullptr;
    m->TakeArguments(&args);
    // The pointer starts as a non-null marker, so a null in secondTake proves that the second take
    // wrote null and did not merely leave the variable alone.
    OT_DATA_NODE* again = reinterpret_cast<OT_DATA_NODE*>(1);
    m->TakeArguments(&again);
    secondTake = again;
    std::uint16_t count = 0;
    // The count is still available after the records were handed over; the handling below relies
    // on it to know how many records args has.
    m->GetArgumentCount(&count);
    if (cls == kRequestInvoke && method == u"boom") {
      DkvErrorRecord e{u"Division by zero", 3, 12, u"w_main", u"cb_ok", u"clicked"};
      m->SendErrorReply(e);
    } else if (cls == kRequestInvoke) {
      if (count > 0) firstArgument = args[0].value;
      if (count > 1) ot_assign_ref_long(s_, ot_ptr<void>(&args[1]), 99, 0);
      // The value is a plain long on the stack, so the reply is asked not to release it.
      OT_DATA_NODE ret{7, 0x1D00, OT_LONG};
      m->SendReply(&ret, false);
    } else {
      // Property, destroy and release requests are all answered without a value, which gives the
      // client a reply that has no return value to fetch.
      m->SendReply(nullptr, false);
    }
    // The records became this function's at the first take. They are freed after the reply,
    // because the reply returns the values of by-reference arguments.
    delete[] args;
    m->Release();
    return 0;
  }
  void ConnectionLost(std::int32_t) override {}
  HRESULT Close(const char16_t*) override { return 0; }
  std::int32_t IsIdle(std::uint32_t) override { return 1; }

  ob_this* s_;
  CallSide* side_;
  // These fields describe the latest request and are overwritten by the next, so a test reads them
  // right after its call; kinds alone grows, with the newest at the back.
  HRESULT beforeRead = 0;
  HRESULT lastRead = 0;
  std::vector<std::uint8_t> kinds;
  std::u16string method;
  bool synchronous = false;
  OT_DATA_NODE* secondTake = nullptr;
  std::uintptr_t firstArgument = 0;
};

// Hands the one service of the fixture to whoever asks, with a new hold for the receiver. Its own
// pointer is not counted, so the fixture's hold must last as long as the factory is in use.
class SessionFactory final : public kvvm::smi::ServiceFactory {
 public:
  HRESULT CreateServiceObject(Connection*, kvvm::smi::Service** out) override {
    service_->AddRef();
    *out = service_;
    return 0;
  }
  SessionService* service_ = nullptr;
};

class DkvMarshalerTest : public ottest::ClassValueTest {
 protected:
  void SetUp() override {
    ClassValueTest::SetUp();
    service_ = new SessionService(s_, &side_);
    service_->AddRef();
    // The manager's registration holds the factory, which outlives the manager.
    factory_.service_ = service_;
    // This hold is never given back: the factory is a member of the fixture and ends with it, not
    // through its count.
    factory_.AddRef();
    manager_ = ServiceManager::CreateDetached();
    manager_->RegisterService(0, &factory_);
    manager_->CreateConnection(&connection_);
    // The driver has to be chosen before Connect, which uses it.
    connection_->SetProperty(u"__DriverName", u"Local");
    ASSERT_EQ(connection_->Connect(), 0);
    side_.served = make(u"u_p");
    proxy_ = make(u"u_p");
  }
  // The connection goes before the manager that made it, and the service's last hold after both.
  // The two objects are destroyed while the base fixture's session still exists.
  void TearDown() override {
    connection_->Release();
    manager_->Release();
    service_->Release();
    proxy_->destroy(1, 1);
    side_.served->destroy(1, 1);
    ClassValueTest::TearDown();
  }
  // Writes and sends the client's request; for an answered one waits for the
  // reply and reads it: the result of the reading.
  HRESULT Call(DkvMarshaler* m, bool synchronous) {
    EXPECT_EQ(m->WriteRequest(), 0);
    std::uint32_t sequence = 0;
    // The number is taken before sending, since it is the key under which WaitForReply finds the
    // answer to this request.
    m->GetMessage()->GetSequenceNumber(&sequence);
    const HRESULT sent = connection_->SendMessage(m->GetMessage(), synchronous);
    // An asynchronous request has no reply to wait for. Tests look at the service immediately
    // afterwards, so they depend on the Local driver having run it before SendMessage returns.
    if (!synchronous) return sent;
    Message* reply = nullptr;
    const HRESULT waited = connection_->WaitForReply(sequence, &reply);
    // The result of waiting is passed on even when it is a failure, with reply possibly null,
    // because judging the transport's result is part of ReadReply.
    const HRESULT hr = m->ReadReply(waited, reply);
    if (reply != nullptr) reply->Release();
    return hr;
  }
  // Returns a marshaller with one hold, which the test must release. An invoke still needs its
  // method and arguments; destroy and release can be written as they are.
  DkvMarshaler* Client(std::int32_t requestClass) {
    auto* m = new DkvMarshaler(s_, connection_, &side_);
    m->AddRef();
    m->SetRequestClass(requestClass);
    m->SetTarget(proxy_);
    return m;
  }

  CallSide side_;
  SessionService* service_ = nullptr;
  SessionFactory factory_;
  ServiceManager* manager_ = nullptr;
  Connection* connection_ = nullptr;
  OB_OBJECT* proxy_ = nullptr;
};

TEST_F(DkvMarshalerTest, AnInvokeCarriesItsArgumentsAndItsReplyTheResultAndTheReferences) {
  OT_DATA_NODE variable{41, 0x1D00, OT_LONG};
  // The packet refers to the local variable. The request carries 41, the server sets its own copy
  // to 99, the reply returns one by-reference value, and reading it stores 99 through the packet
  // into variable.
  OB_REFPKT* packet = ot_build_simple_refpak(s_, &variable, 0xFFFF);
  OT_DATA_NODE args[2] = {{5, 0x1D00, OT_LONG}, {ot_word(packet), OT_STYLE_REFPKT, OT_LONG}};
  DkvMarshaler* m = Client(kRequestInvoke);
  m->SetMethodByName(u"f", true);
  // The records are not copied, so args, the packet and variable must stay alive until the reply
  // has been read and not merely until the request is written.
  m->SetArguments(2, args);
  ASSERT_EQ(Call(m, true), 0);
  EXPECT_EQ(service_->beforeRead, DKV_E_INTERNAL);  // getters refuse before the request is read
  EXPECT_EQ(service_->lastRead, 0);
  EXPECT_EQ(service_->kinds.back(), kInvoke);
  EXPECT_EQ(service_->method, u"f");
  EXPECT_TRUE(service_->synchronous);
  EXPECT_EQ(service_->firstArgument, 5u);
  EXPECT_EQ(service_->secondTake, nullptr);
  OT_DATA_NODE result{};
  ASSERT_EQ(m->GetReturnValue(&result), 0);
  EXPECT_EQ(result.value, 7u);
  EXPECT_EQ(result.type, OT_LONG);
  EXPECT_EQ(variable.value, 99u);  // the by-reference argument came back
  m->Release();

  // Asynchronous: kind 7 and no reply at all.
  DkvMarshaler* later = Client(kRequestInvoke);
  later->SetMethodByName(u"f", false);
  OT_DATA_NODE one{1, 0x1D00, OT_LONG};
  later->SetArguments(1, &one);
  EXPECT_EQ(Call(later, false), 0);
  EXPECT_EQ(service_->kinds.back(), kInvokeAsync);
  EXPECT_FALSE(service_->synchronous);
  later->Release();
  ot_free_refpak(s_, packet);
}

TEST_F(DkvMarshalerTest, FailuresOfTheCallReachTheCaller) {
  // A run-time error on the server comes back as its record.
  DkvMarshaler* m = Client(kRequestInvoke);
  m->SetMethodByName(u"boom", true);
  EXPECT_EQ(Call(m, true), DKV_E_RUNTIMEERROR);
  EXPECT_EQ(m->RemoteError().text, u"Division by zero");
  EXPECT_EQ(m->RemoteError().number, 3);
  EXPECT_EQ(m->RemoteError().line, 12);
  EXPECT_EQ(m->RemoteError().event, u"clicked");
  // The connection's error is the server's, number and text as it sent them.
  EXPECT_EQ(connection_->GetErrorNumber(), 3);
  EXPECT_EQ(connection_->GetErrorText(), u"Division by zero");
  OT_DATA_NODE none{};
  // An error reply leaves no return value behind, so the getter refuses just as it does after a
  // reply without a value.
  EXPECT_EQ(m->GetReturnValue(&none), DKV_E_INTERNAL);
  m->Release();

  // Destroy is answered without a value; an object the server does not have fails there.
  DkvMarshaler* d = Client(kRequestDestroy);
  EXPECT_EQ(Call(d, true), 0);
  EXPECT_EQ(service_->kinds.back(), kDeleteInstance);
  EXPECT_EQ(d->GetReturnValue(&none), DKV_E_INTERNAL);
  d->Release();
  // From here requests carry id 10, which the server side does not have. The field must be set
  // back to 9 before a later request is meant to find its object.
  side_.targetId = 10;
  DkvMarshaler* gone = Client(kRequestRelease);
  gone->WriteRequest();
  // Sent without waiting, since the service returns without answering a request it could not read.
  // The outcome is taken from lastRead, where the session's no-such-object code appears as
  // DKV_E_NOINSTANCE.
  connection_->SendMessage(gone->GetMessage(), false);
  EXPECT_EQ(service_->lastRead, DKV_E_NOINSTANCE);
  gone->Release();

  // A request cut inside its argument is a message not fully transmitted;
  // a version other than 0 is refused.
  side_.targetId = 9;
  DkvMarshaler* cut = Client(kRequestInvoke);
  cut->SetMethodByName(u"f", true);
  OT_DATA_NODE text = this->text(u"a long enough text");
  cut->SetArguments(1, &text);
  ASSERT_EQ(cut->WriteRequest(), 0);
  std::vector<std::uint8_t> bytes = frame(cut->GetMessage());
  // Six bytes are three 16-bit units. The text is the last item of the body, with 18 characters
  // and a terminator, so its count promises 19 units while 16 are left.
  bytes.resize(bytes.size() - 6);
  // The bytes are the same in both rounds; only the version argument of ReadRequest changes.
  // Version 1 gives the version error although the body is cut as well, so the version is judged
  // first.
  for (std::uint8_t version : {0, 1}) {
    Message* in = received(bytes);
    MessageReader* r = nullptr;
    in->GetReader(&r);
    std::uint8_t v = 0, kind = 0;
    ASSERT_EQ(dkv_read_service_header(r, &v, &kind), 0);
    char16_t* requestId = nullptr;
    r->GetString(&requestId);
    ASSERT_NE(requestId, nullptr);
    EXPECT_EQ(std::char_traits<char16_t>::length(requestId), 38u);
    KvHeap_free(requestId);
    std::uint32_t id = 0;
    r->GetULong(&id);
    auto* server = new DkvMarshaler(s_, connection_, &side_, in);
    server->AddRef();
    EXPECT_EQ(server->ReadRequest(kRequestInvoke, kind, version, r, id), version == 0 ? DKV_E_PARTIAL : DKV_E_VERSION);
    server->Release();
    r->Release();
    in->Release();
  }
  cut->Release();
  // The text stayed the test's own, as the marshaller only pointed to it; it is freed once that
  // marshaller is gone.
  ot_free_out_node(s_, &text);
}


// The bytes with the text's string (count, units, terminator) sent without
// its terminator, the count one less.
std::vector<std::uint8_t> unterminated(std::vector<std::uint8_t> bytes, const std::u16string& text) {
  std::vector<std::uint8_t> encoded;
  // The count includes the terminator and is sent as four bytes, high byte first, followed by two
  // bytes per unit. For "ab" that is 00 00 00 03, 00 61, 00 62, 00 00, ten bytes in all.
  const auto count = static_cast<std::uint32_t>(text.size() + 1);
  for (int shift = 24; shift >= 0; shift -= 8) encoded.push_back(static_cast<std::uint8_t>(count >> shift));
  for (char16_t unit : text + u'\0') {
    encoded.push_back(static_cast<std::uint8_t>(unit >> 8));
    encoded.push_back(static_cast<std::uint8_t>(unit));
  }
  // Searching for count, units and terminator together keeps a short text from matching inside a
  // longer string.
  const auto at = std::search(bytes.begin(), bytes.end(), encoded.begin(), encoded.end());
  EXPECT_NE(at, bytes.end());
  if (at == bytes.end()) return bytes;
  // Changing the lowest byte of the count is enough for the short texts used here: "ab" goes from
  // 3 to 2.
  at[3] = static_cast<std::uint8_t>(count - 1);
  // Removes the two bytes of the terminator, offsets 8 and 9 for "ab". Count and contents then
  // agree again, so the missing terminator is the one thing wrong with the string.
  bytes.erase(at + static_cast<std::ptrdiff_t>(encoded.size()) - 2, at + static_cast<std::ptrdiff_t>(encoded.size()));
  return bytes;
}

TEST_F(DkvMarshalerTest, ATextWithoutItsTerminatorRefusesTheWholeRequest) {
  OT_DATA_NODE args[2] = {{5, 0x1D00, OT_LONG}, text(u"ab")};
  DkvMarshaler* m = Client(kRequestInvoke);
  m->SetMethodByName(u"method", true);
  m->SetArguments(2, args);
  ASSERT_EQ(m->WriteRequest(), 0);
  // The bytes are a copy, so the marshaller can go now and each round below can damage them
  // afresh.
  const std::vector<std::uint8_t> whole = frame(m->GetMessage());
  m->Release();
  // The two rounds fail at different depths: "method" at the start of the body, "ab" after the
  // long 5 has already been read. The getters must refuse in both, so an argument that was read
  // well is not handed on alone.
  for (const char16_t* text : {u"ab", u"method"}) {
    const std::string what(text, text + std::char_traits<char16_t>::length(text));
    Message* in = received(unterminated(whole, text));
    MessageReader* r = nullptr;
    in->GetReader(&r);
    std::uint8_t version = 0, kind = 0;
    ASSERT_EQ(dkv_read_service_header(r, &version, &kind), 0);
    char16_t* requestId = nullptr;
    ASSERT_EQ(r->GetString(&requestId), 0);
    KvHeap_free(requestId);
    std::uint32_t id = 0;
    r->GetULong(&id);
    auto* server = new DkvMarshaler(s_, connection_, &side_, in);
    server->AddRef();
    EXPECT_EQ(server->ReadRequest(kRequestInvoke, kind, version, r, id), DKV_E_FORMAT) << what;
    EXPECT_EQ(connection_->GetErrorCode(), DKV_E_FORMAT) << what;
    // The failure is also recorded on the connection, with a text that names the minor code.
    const std::u16string error = connection_->GetErrorText();
    EXPECT_NE(error.find(u"E07 Error in message format. MinorCode(80042803)"), std::u16string::npos)
        << what << ": " << std::string(error.begin(), error.end());
    // Nothing of the request is handed on.
    std::uint16_t count = 0;
    OT_DATA_NODE* taken = nullptr;
    EXPECT_EQ(server->GetArgumentCount(&count), DKV_E_INTERNAL) << what;
    EXPECT_EQ(server->TakeArguments(&taken), DKV_E_INTERNAL) << what;
    server->Release();
    r->Release();
    in->Release();
  }
  ot_free_out_node(s_, &args[1]);
}
}  // namespace

namespace {

TEST_F(DkvMarshalerTest, RepliesReachTheMarshallerThroughItsSinkAndHolders) {
  DkvMarshalerFactory factory(s_, connection_, &side_);
  // The proxy's count before the marshaller exists is the baseline; the target's holder must add
  // one and the end of the marshaller must take it away.
  const std::int32_t holders = proxy_->entryCount();
  DkvMarshaler* m = factory.Create();
  ASSERT_NE(m, nullptr);
  m->SetRequestClass(kRequestInvoke);
  m->SetTarget(proxy_);
  EXPECT_EQ(proxy_->entryCount(), holders + 1);
  m->SetMethodByName(u"f", true);
  ASSERT_EQ(m->WriteRequest(), 0);

  void* out = nullptr;
  ASSERT_EQ(m->QueryInterface(IID_DkvReplySink, &out), 0);
  auto* sink = static_cast<DkvReplySink*>(out);
  EXPECT_EQ(sink->GetMessage(), m->GetMessage());
  // The sink refuses even its own id and clears out, which is why the pointer was saved in sink
  // first.
  EXPECT_EQ(sink->QueryInterface(IID_DkvReplySink, &out), kvp::E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(m->QueryInterface(IID_DkvMessageHolder, &out), kvp::E_NOINTERFACE);

  std::uint32_t sequence = 0;
  m->GetMessage()->GetSequenceNumber(&sequence);
  ASSERT_EQ(connection_->SendMessage(m->GetMessage(), true), 0);
  Message* reply = nullptr;
  ASSERT_EQ(connection_->WaitForReply(sequence, &reply), 0);
  // The holder takes a hold of its own, so the test's hold can be released at once and the message
  // lives on in the holder.
  DkvMessageHolder holder(reply);
  reply->Release();
  // The transport's outcomes first: closed, failed, nothing to read.
  EXPECT_EQ(m->OnReplyArrived(DKV_E_TRANSPORTCLOSED, &holder), DKV_E_ABNORMAL);
  EXPECT_EQ(m->OnReplyArrived(static_cast<HRESULT>(0x80042007u), &holder), static_cast<HRESULT>(0x80042007u));
  EXPECT_EQ(m->OnReplyArrived(0, nullptr), 0);
  // This call has to come last, because it uses up the message. The failure outcomes before it
  // were given the same holder and left its message in place, as the value 7 read below shows.
  EXPECT_EQ(m->OnReplyArrived(0, &holder), 0);
  EXPECT_EQ(holder.Take(), nullptr);  // read, then dropped
  OT_DATA_NODE result{};
  ASSERT_EQ(m->GetReturnValue(&result), 0);
  EXPECT_EQ(result.value, 7u);
  sink->Release();

  // The last hold ends the marshaller, which lets its target go.
  m->Release();
  EXPECT_EQ(proxy_->entryCount(), holders);
}

// Runs the calls with the connection traced by these classes; the log.
template <typename F>
std::u16string traced(Connection* connection, const char16_t* classes, F calls) {
  // A writable array is needed, since mkdtemp replaces the six X characters in place; the
  // directory is new for each run, so logs do not mix.
  char pattern[] = "/tmp/kvdkvtraceXXXXXX";
  EXPECT_NE(mkdtemp(pattern), nullptr);
  const std::string host = std::string(pattern) + "/trace.log";
  kvvm::smi::Trace* trace = kvvm::smi::Trace::Create();
  trace->AddRef();
  const std::u16string options = std::u16string(classes) + u",Log='" + kvp::file::from_host_path(host).value_or(u"") + u"'";
  EXPECT_EQ(trace->SetOptions(options.c_str()), 0);
  connection->SetTrace(trace);
  calls();
  // The log is read after the connection has lost the trace and the test's hold is gone. The calls
  // should have released their marshallers and sinks by then, because a sink holds the trace too.
  connection->SetTrace(nullptr);
  trace->Release();
  std::ifstream in(host, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string log;
  // The log is in 16-bit units, low byte first: 44 00 becomes the letter D. The condition leaves
  // out an odd last byte.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    log += static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) | static_cast<std::uint8_t>(bytes[i + 1]) << 8);
  std::remove(host.c_str());
  rmdir(pattern);
  return log;
}

std::size_t occurrences(const std::u16string& text, const std::u16string& part) {
  std::size_t n = 0;
  // The search resumes one unit after each hit, so overlapping matches count as well: "aa" is
  // found twice in "aaa".
  for (std::size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}


TEST_F(DkvMarshalerTest, ASinkKeptPastItsMarshallerDropsTheLateReply) {
  // Declared outside the lambda because the expected log line, built after the trace has ended,
  // contains it.
  std::uint32_t sequence = 0;
  const std::u16string log = traced(connection_, u"ObjectCalls=1", [&] {
    DkvMarshaler* m = Client(kRequestInvoke);
    m->SetMethodByName(u"f", true);
    // A failed ASSERT inside the lambda leaves the lambda, not the test, so traced still detaches
    // the trace and removes its files.
    ASSERT_EQ(m->WriteRequest(), 0);
    void* out = nullptr;
    ASSERT_EQ(m->QueryInterface(IID_DkvReplySink, &out), 0);
    auto* sink = static_cast<DkvReplySink*>(out);
    // Number and message are fetched through the marshaller, so both uses must come before its
    // release; afterwards the sink answers null for the message.
    m->GetMessage()->GetSequenceNumber(&sequence);
    ASSERT_EQ(connection_->SendMessage(m->GetMessage(), true), 0);
    // The marshaller ends while its call waits; the reply path still holds the sink.
    m->Release();
    Message* reply = nullptr;
    ASSERT_EQ(connection_->WaitForReply(sequence, &reply), 0);
    EXPECT_EQ(sink->GetMessage(), nullptr);
    EXPECT_EQ(sink->ReplyArrived(0, reply), DKV_E_INTERNAL);
    reply->Release();
    sink->Release();
  });
  char line[96];
  // The line is plain ASCII, so it can be formatted narrow and then widened character by character
  // for the comparison with the log.
  std::snprintf(line, sizeof line, "DKV Reply (%08X) dropped: the call it answers has ended (00000000)\r\n", sequence);
  EXPECT_NE(log.find(std::u16string(line, line + std::strlen(line))), std::u16string::npos)
      << std::string(log.begin(), log.end());
}

TEST_F(DkvMarshalerTest, TheTraceShowsValuesWithDumpArgsAndOneLinePerCallWithObjectCalls) {
  OT_DATA_NODE args[2] = {{5, 0x1D00, OT_LONG}, text(u"0123456789012345678901234567890123456789")};
  // The same call is run under two different trace settings. It refers to args, so the text in it
  // is freed after the second run.
  auto invoke = [&] {
    DkvMarshaler* m = Client(kRequestInvoke);
    m->SetMethodByName(u"f", true);
    m->SetArguments(2, args);
    EXPECT_EQ(Call(m, true), 0);
    m->Release();
  };
  const std::u16string dump = traced(connection_, u"DumpArgs=1", invoke);
  // The text argument has 40 digits and the expected line shows the first 30, so a long value is
  // shortened in the trace and not in the message.
  const std::u16string request = u"  Write Invoke Request: 9.f()\r\n"
                                 u"    Write LONG: value(5)\r\n"
                                 u"    Write STRING: value(012345678901234567890123456789)\r\n";
  EXPECT_NE(dump.find(request), std::u16string::npos) << std::string(dump.begin(), dump.end());
  EXPECT_NE(dump.find(u"  Read Invoke Request: 9.f()\r\n    Read LONG: value(5)\r\n"), std::u16string::npos);
  // The zero is the count of returned by-reference arguments: both arguments of this call are
  // passed by value.
  EXPECT_NE(dump.find(u"  Write Invoke Reply:\r\n    Write LONG: value(7)\r\n      Write Returned Reference Args: (0)\r\n"),
            std::u16string::npos);
  EXPECT_NE(dump.find(u"Read Returned Reference Args: (0)"), std::u16string::npos);
  EXPECT_EQ(dump.find(u"DKV48"), std::u16string::npos);

  // One line on each side per call, nothing per value.
  const std::u16string calls = traced(connection_, u"ObjectCalls=1", invoke);
  // Client and server marshaller write into the same log, so one call gives this line twice, once
  // when the request is written and once when it is read.
  EXPECT_EQ(occurrences(calls, u"DKV48 SessionId (00000001): Invoke        : instanceId(00000009), f(), numArgs(2) SYNCHRONOUS\r\n"), 2u)
      << std::string(calls.begin(), calls.end());
  EXPECT_EQ(calls.find(u"Write LONG"), std::u16string::npos);
  ot_free_out_node(s_, &args[1]);

  // A run-time error is reported whatever the classes.
  const std::u16string failed = traced(connection_, u"ObjectLife=1", [&] {
    DkvMarshaler* m = Client(kRequestInvoke);
    m->SetMethodByName(u"boom", true);
    EXPECT_EQ(Call(m, true), DKV_E_RUNTIMEERROR);
    m->Release();
  });
  EXPECT_NE(failed.find(u"\t\t\tFAILED (80004005)\r\n"), std::u16string::npos) << std::string(failed.begin(), failed.end());
  // The script position joins window, object and event of the service's record with dots; 3 is the
  // error number and 12 the line from the same record.
  EXPECT_NE(failed.find(u"'Division by zero'(3) \r\n\tscript(w_main.cb_ok.clicked) line(12).\r\n"), std::u16string::npos);
}

}  // namespace
