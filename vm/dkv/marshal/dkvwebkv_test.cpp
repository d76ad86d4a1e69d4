// A web front end's request through the in-process transport: the server's
// session service makes a session for it, creates the object, calls the
// method by name with the request's texts and answers with the string, the
// blob chunks or an error text, then closes the connection.
#include "vm/dkv/marshal/dkvwebkv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "vm/dkv/dkvsess.h"
#include "vm/dkv/marshal/dkvmsg.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obprocmgr.h"
#include "vm/objmgr/obvalue.h"

using namespace kvvm::dkv;
using kvvm::smi::Connection;
using kvvm::smi::Message;
using kvvm::smi::MessageReader;
using kvvm::smi::ServiceManager;

namespace {

using obtest::log;
using Pairs = std::vector<std::pair<const char16_t*, const char16_t*>>;

// One reply of the server as the test reads it.
struct Reply {
  std::uint8_t kind = 0;
  bool more = false;
  std::u16string text;   // 0xF0, 0xF2
  std::string bytes;     // 0xF1
};

// The calls the fake routine table saw, and the blobs it gives back in turn.
struct Recorded {
  std::vector<std::vector<std::u16string>> calls;  // each argument as text
  std::vector<std::string> blobs;
  bool text = false;  // the routine gives its first argument back as its text
  bool endless = false;  // the routine gives "piece" for ever
  std::size_t next = 0;
  OT_DATA_NODE result{};
  int sends = 0;
  int failingSend = 0;  // the send of that number fails (from 1)
};
Recorded g_recorded;

std::u16string text_of(ob_this* s, const OT_DATA_NODE& v) {
  if (ot_is_null(&v)) return u"<null>";
  if (ot_is_array(&v)) {
    std::u16string all = u"[";
    auto* a = ot_ptr<OB_NARRAY>(&v);
    for (std::uint32_t i = 0; i < ob_narray_count(s, a); ++i)
      all += (i ? u"," : u"") + text_of(s, *static_cast<OT_DATA_NODE*>(ob_narray_item(s, a, i, 0)));
    return all + u"]";
  }
  switch (v.type) {
    case OT_STRING: return ot_ptr<char16_t>(&v);
    case OT_LONG:
    case OT_INTEGER: {
      const std::string n = std::to_string(v.type == OT_LONG ? static_cast<std::int32_t>(v.value)
                                                             : static_cast<std::int16_t>(v.value));
      return std::u16string(n.begin(), n.end());
    }
    default: return u"?";
  }
}

std::uint32_t fake_call(ob_this* s, RT_CALL_TARGET, OT_DATA_NODE* args, std::uint32_t count, std::uint16_t,
                        OT_DATA_NODE** result) {
  std::vector<std::u16string> seen;
  for (std::uint32_t i = 0; i < count; ++i) {
    seen.push_back(text_of(s, args[i]));
    ot_free_out_node(s, &args[i]);
  }
  g_recorded.calls.push_back(seen);
  if (g_recorded.text) {
    g_recorded.result = {ot_word(ob_dup_string(s, seen.empty() ? u"" : seen[0].c_str())), 0x0D00, OT_STRING};
    *result = &g_recorded.result;
    return RT_CALL_RAN;
  }
  if (!g_recorded.endless && g_recorded.next >= g_recorded.blobs.size()) return RT_CALL_FAILED;
  const std::string b = g_recorded.endless ? "piece" : g_recorded.blobs[g_recorded.next++];
  std::vector<std::uint8_t> block(4 + b.size());
  const auto n = static_cast<std::uint32_t>(b.size());
  std::memcpy(block.data(), &n, 4);
  std::memcpy(block.data() + 4, b.data(), b.size());
  g_recorded.result = {ot_word(ob_dup_blob(s, block.data())), 0x0D00, OT_BLOB};
  *result = &g_recorded.result;
  return RT_CALL_RAN;
}
void fake_release(ob_this* s, OT_DATA_NODE* r) { ot_free_out_node(s, r); }
HRESULT fake_send(Connection* connection, Message* reply) {
  if (++g_recorded.sends == g_recorded.failingSend) return static_cast<HRESULT>(0x80042007u);
  return connection->SendMessage(reply, false);
}
const DkvWebCalls kFakeCalls{fake_call, fake_release, fake_send};

class WebRequests : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    g_recorded = Recorded{};
    seams_.session_context_ends = kvvm::ob::default_seams().session_context_ends;
    seams_.session_wants_release = kvvm::ob::default_seams().session_wants_release;
    seams_.invoke_static = [](ob_this*, OB_RUNTIME_CLASS*, OB_OBJECT*, std::uint16_t, std::uint32_t, OB_VALUE*,
                              OB_VALUE*) { return 0x00040C51; };
    seams_.fn_runtime_destroy = [](ob_this* c) {
      ob_mgr_terminate(c);
      log().add("runtime_destroyed");
    };
    start({Served()});
    // The sessions made for requests read the system types where the main
    // session has them.
    ob_set_default_appl(s_, kLib, u"app");
    ASSERT_EQ(ob_register_session_thread(s_), 1);

    manager_ = ServiceManager::CreateDetached();
    ASSERT_EQ(dkv_register_session_service(manager_), 0);
    manager_->CreateListener(&listener_);
    listener_->SetProperty(u"__DriverName", u"Inproc");
    ASSERT_EQ(listener_->StartListening(), 0);
  }
  void TearDown() override {
    dkv_install_web_calls(nullptr);
    for (Connection* c : clients_) {
      c->Close();
      c->Release();
    }
    manager_->RemoveListener(listener_);
    manager_->Release();
    obtest::end_process_sessions();
    ClassTest::TearDown();
  }

  // The served class: "greet" gives back its text, "count" an integer,
  // "chunk" a blob and "pair" a text after a text and a list of texts.
  static kvbuild::Group Served() {
    kvbuild::Group g;
    g.name = u"u_web";
    g.object_type = kvbuild::kObjUserObject;
    kvbuild::Class& c = g.add_class(u"u_web", u"userobject");
    kvbuild::Routine greet;
    greet.name = u"greet";
    greet.return_type = u"string";
    greet.args = {{u"who", u"string", 0, std::nullopt}};
    greet.assembly = "SM_PUSH_LOCAL_VAR local:who\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
    c.routines.push_back(greet);
    kvbuild::Routine count;
    count.name = u"count";
    count.return_type = u"integer";
    count.assembly = "SM_PUSH_CONST_INT 7\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
    c.routines.push_back(count);
    kvbuild::Routine chunk;
    chunk.name = u"chunk";
    chunk.return_type = u"blob";
    chunk.args = {{u"n", u"long", 0, std::nullopt}};
    chunk.assembly = "SM_RETURN\n";
    c.routines.push_back(chunk);
    kvbuild::Routine pair;
    pair.name = u"pair";
    pair.return_type = u"blob";
    pair.args = {{u"first", u"string", 0, std::nullopt},
                 {u"tags", u"string", 0, kvbuild::ArrayBounds{false, {}}},
                 {u"n", u"integer", 0, std::nullopt}};
    pair.assembly = "SM_RETURN\n";
    c.routines.push_back(pair);
    kvbuild::Routine hidden = greet;
    hidden.name = u"hidden";
    hidden.access = 1;
    c.routines.push_back(hidden);
    return g;
  }

  // How the request's body is made: whole, ended after the method's name
  // (without its lists), or with a class name sent without its terminator.
  enum Body { kWhole, kCut, kUnterminated };

  // Sends one web request and gives every reply until the connection ends
  // or one comes without the more flag.
  std::vector<Reply> Ask(const char16_t* className, const char16_t* method, const Pairs& user, const Pairs& cgi,
                         Body body = kWhole) {
    Connection* c = nullptr;
    manager_->CreateConnection(&c);
    c->SetProperty(u"__DriverName", u"Inproc");
    EXPECT_EQ(c->Connect(), 0);
    clients_.push_back(c);
    Message* request = nullptr;
    c->CreateMessage(&request);
    EXPECT_GE(dkv_begin_request(request, kExecWebKv, 0), 0);
    if (body == kUnterminated) {
      const std::u16string name = className;
      request->addULong(static_cast<std::uint32_t>(name.size()));
      for (char16_t unit : name) request->addUShort(unit);
    } else {
      request->addString(className);
    }
    request->addString(method);
    for (const Pairs* list : {&user, &cgi}) {
      if (body == kCut) break;
      request->addULong(static_cast<std::uint32_t>(list->size()));
      for (const auto& [name, value] : *list) {
        request->addString(name);
        request->addString(value);
      }
    }
    std::uint32_t sequence = 0;
    request->GetSequenceNumber(&sequence);
    EXPECT_GE(c->SendMessage(request, true), 0);
    request->Release();
    std::vector<Reply> replies;
    for (;;) {
      Message* m = nullptr;
      if (c->WaitForReply(sequence, &m) < 0 || m == nullptr) break;
      Reply r;
      std::uint8_t version = 0;
      MessageReader* reader = nullptr;
      EXPECT_GE(dkv_read_header(m, &r.kind, &version, &reader), 0);
      std::int32_t isReply = 0, success = 0, more = 0;
      m->GetFlags(&isReply, &success, &more);
      r.more = more != 0;
      if (reader != nullptr) {
        if (r.kind == kReplyWebBlob) {
          shBinary* b = nullptr;
          EXPECT_GE(reader->GetShBlob(&b), 0);
          if (b != nullptr) r.bytes.assign(reinterpret_cast<const char*>(b + 1), b->count);
          KvHeap_free(b);
        } else {
          EXPECT_GE(dkv_read_text(reader, &r.text), 0);
        }
        reader->Release();
      }
      m->Release();
      replies.push_back(r);
      if (!r.more) break;
    }
    return replies;
  }

  ServiceManager* manager_ = nullptr;
  kvvm::smi::Listener* listener_ = nullptr;
  std::vector<Connection*> clients_;
};

TEST_F(WebRequests, AStringMethodAnswersWithItsResultAndFailuresWithOneErrorText) {
  // The user's text reaches the class's own routine, which gives its
  // argument back, by the parameter's name; the CGI list comes first.
  dkv_install_web_calls(nullptr);
  std::vector<Reply> r = Ask(u"u_web", u"GREET", {{u"who", u"ada"}}, {});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].kind, kReplyWebString);
  EXPECT_EQ(r[0].text, u"ada");
  r = Ask(u"u_web", u"greet", {{u"who", u"ada"}}, {{u"WHO", u"cgi"}});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].text, u"cgi");
  // A request whose body ends before its lists is malformed: no method runs.
  r = Ask(u"u_web", u"greet", {}, {}, kCut);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].kind, kReplyWebError);
  EXPECT_EQ(r[0].text.rfind(u"Error reading message", 0), 0u) << std::string(r[0].text.begin(), r[0].text.end());
  // So is a class name without its terminator: refused, not cut to "u_we".
  r = Ask(u"u_web", u"greet", {{u"who", u"ada"}}, {}, kUnterminated);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].kind, kReplyWebError);
  EXPECT_NE(r[0].text.find(u"E07 Error in message format. MinorCode(80042803)"), std::u16string::npos)
      << std::string(r[0].text.begin(), r[0].text.end());

  struct Case {
    const char* what;
    const char16_t* className;
    const char16_t* method;
    std::u16string error;
  } cases[] = {
      {"no such class", u"u_none", u"greet", u"Could not create remote Kyvanestrand object 'u_none'"},
      {"no such method", u"u_web", u"wave", u"Remote Kyvanestrand method 'wave' not found in object 'u_web'"},
      {"a private method", u"u_web", u"hidden", u"Remote Kyvanestrand method 'hidden' not found in object 'u_web'"},
      {"an integer result", u"u_web", u"count",
       u"Kyvanestrand method needs to return a string or blob, method 'count' in object 'u_web'"},
  };
  // The routines of the class itself decide what is found and refused.
  dkv_install_web_calls(nullptr);
  for (const Case& c : cases) {
    r = Ask(c.className, c.method, {}, {});
    ASSERT_EQ(r.size(), 1u) << c.what;
    EXPECT_EQ(r[0].kind, kReplyWebError) << c.what;
    EXPECT_EQ(r[0].text, c.error) << c.what;
  }
}

TEST_F(WebRequests, ABlobMethodStreamsItsResultsUntilOneIsEmpty) {
  dkv_install_web_calls(&kFakeCalls);
  g_recorded.blobs = {"ab", "cde", ""};
  std::vector<Reply> r = Ask(u"u_web", u"chunk", {{u"n", u"12"}}, {});
  ASSERT_EQ(r.size(), 3u);
  for (const Reply& chunk : r) EXPECT_EQ(chunk.kind, kReplyWebBlob);
  EXPECT_EQ(r[0].bytes, "ab");
  EXPECT_TRUE(r[0].more);
  EXPECT_EQ(r[1].bytes, "cde");
  EXPECT_TRUE(r[1].more);
  EXPECT_EQ(r[2].bytes, "");
  EXPECT_FALSE(r[2].more);
  // Each call converts the arguments again.
  ASSERT_EQ(g_recorded.calls.size(), 3u);
  EXPECT_EQ(g_recorded.calls[2], std::vector<std::u16string>{u"12"});

  // A failing call ends the stream with the error text.
  g_recorded = Recorded{};
  g_recorded.blobs = {"x"};
  r = Ask(u"u_web", u"chunk", {}, {});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r[0].more);
  EXPECT_EQ(r[1].kind, kReplyWebError);
  EXPECT_EQ(r[1].text, u"Runtime error calling method 'chunk' in object 'u_web'");
}

TEST_F(WebRequests, ABlobStreamEndsAtItsPieceBoundAndAtTheFirstPieceNotSent) {
  // A method that never gives an empty blob: three pieces, then the error.
  dkv_install_web_calls(&kFakeCalls);
  listener_->SetProperty(u"MaxWebPieces", u"3");
  g_recorded.endless = true;
  std::vector<Reply> r = Ask(u"u_web", u"chunk", {}, {});
  ASSERT_EQ(r.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r[i].kind, kReplyWebBlob) << i;
    EXPECT_TRUE(r[i].more) << i;
    EXPECT_EQ(r[i].bytes, "piece") << i;
  }
  EXPECT_EQ(r[3].kind, kReplyWebError);
  EXPECT_EQ(r[3].text, u"The blob returned by method 'chunk' in object 'u_web' has more pieces than MaxWebPieces allows");
  EXPECT_EQ(g_recorded.calls.size(), 3u);

  // The second piece does not go out: no third call, and the error text
  // follows the first piece.
  g_recorded = Recorded{};
  g_recorded.endless = true;
  g_recorded.failingSend = 2;
  r = Ask(u"u_web", u"chunk", {}, {});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].kind, kReplyWebBlob);
  EXPECT_TRUE(r[0].more);
  EXPECT_EQ(r[1].kind, kReplyWebError);
  EXPECT_EQ(r[1].text, u"Could not send a piece of the blob returned by method 'chunk' in object 'u_web'");
  EXPECT_EQ(g_recorded.calls.size(), 2u);
  EXPECT_EQ(g_recorded.sends, 3);
}

TEST_F(WebRequests, ArgumentsFindTheirParametersByNameOrInOrder) {
  dkv_install_web_calls(&kFakeCalls);
  struct Case {
    const char* what;
    Pairs user, cgi;
    std::vector<std::u16string> got;  // first, tags, n
  } cases[] = {
      // Repeated names are one entry: a list takes every value, a scalar the first.
      {"by name", {{u"tags", u"a"}, {u"FIRST", u"f"}, {u"Tags", u"b"}, {u"n", u"5"}}, {}, {u"f", u"[a,b]", u"5"}},
      // One unnamed user value makes every parameter the CGI list does not
      // name take the user values in order, named ones too.
      {"in order", {{u"n", u"x"}, {u"", u"3"}, {u"z", u"y"}}, {{u"tags", u"t"}}, {u"x", u"[t]", u"3"}},
      // Missing: the null value, an empty list; "" is a null text; no number.
      {"missing", {{u"first", u""}, {u"n", u"seven"}}, {}, {u"<null>", u"[]", u"<null>"}},
  };
  for (const Case& c : cases) {
    g_recorded = Recorded{};
    g_recorded.blobs = {""};
    const std::vector<Reply> r = Ask(u"u_web", u"pair", c.user, c.cgi);
    ASSERT_EQ(r.size(), 1u) << c.what;
    ASSERT_EQ(g_recorded.calls.size(), 1u) << c.what;
    EXPECT_EQ(g_recorded.calls[0], c.got) << c.what;
  }
}

TEST_F(WebRequests, TextsBecomeValuesOfTheParametersTypes) {
  ob_this* s = s_;
  struct Case {
    std::uint16_t type;
    const char16_t* text;
    HRESULT result;
    std::uint32_t value;  // inline types
    std::uint16_t style;
  } cases[] = {
      {OT_INTEGER, u"-12", 0, 0xFFF4, 0x0500},
      {OT_INTEGER, u"-32768", 0, 0x8000, 0x0500},
      {OT_LONG, u" 12.9", 0, 12, 0x1D00},
      {OT_LONG, u"-2147483648", 0, 0x80000000u, 0x1D00},
      {OT_BOOLEAN, u"1", 0, 1, 0x0500},
      {OT_BOOLEAN, u"0", 0, 0, 0x0500},
      {OT_UINT, u"65535", 0, 65535, 0x0500},
      {OT_ULONG, u"4000000000", 0, 4000000000u, 0x1D00},
      // A whole number outside the type's range is no value of it.
      {OT_INTEGER, u"70000", static_cast<HRESULT>(0x80040C45u), 0, 0x0501},
      {OT_INTEGER, u"-40000", static_cast<HRESULT>(0x80040C45u), 0, 0x0501},
      {OT_BOOLEAN, u"2", static_cast<HRESULT>(0x80040C45u), 0, 0x0501},
      {OT_BOOLEAN, u"-1", static_cast<HRESULT>(0x80040C45u), 0, 0x0501},
      {OT_UINT, u"70000", static_cast<HRESULT>(0x80040C45u), 0, 0x0501},
      {OT_UINT, u"-1", static_cast<HRESULT>(0x80040C45u), 0, 0x0501},
      {OT_LONG, u"2147483648", static_cast<HRESULT>(0x80040C45u), 0, 0x1D01},
      {OT_ULONG, u"4294967296", static_cast<HRESULT>(0x80040C45u), 0, 0x1D01},
      {OT_ULONG, u"99999999999999999999", static_cast<HRESULT>(0x80040C45u), 0, 0x1D01},
      {OT_CHARACTER, u"xy", 0, u'x', 0x0500},
      {OT_LONG, u"12abc", static_cast<HRESULT>(0x80040C45u), 0, 0x1D01},
      {OT_BOOLEAN, u"true", static_cast<HRESULT>(0x80040C45u), 0, 0x0501},
      {OT_LONG, u"", 0, 0, 0x1D01},
      {OT_DATETIME, u"not a date", static_cast<HRESULT>(0x80040C45u), 0, 0x0D01},
      {OT_CURSOR, u"1", static_cast<HRESULT>(0x80040C45u), 0, 0x0D01},
  };
  for (const Case& c : cases) {
    OT_DATA_NODE v{};
    const std::u16string text = c.text;
    EXPECT_EQ(dkv_web_convert(s, c.type, &text, &v), c.result) << c.type << " " << std::string(text.begin(), text.end());
    EXPECT_EQ(v.style, c.style) << c.type;
    EXPECT_EQ(v.value, c.value) << c.type;
    ot_free_out_node(s, &v);
  }
  // Pool values: a double, a decimal, a text, a blob of the text's units.
  OT_DATA_NODE v{};
  const std::u16string real = u"2.5";
  ASSERT_EQ(dkv_web_convert(s, OT_DOUBLE, &real, &v), 0);
  EXPECT_EQ(*ot_ptr<double>(&v), 2.5);
  ot_free_out_node(s, &v);
  ASSERT_EQ(dkv_web_convert(s, OT_DECIMAL, &real, &v), 0);
  EXPECT_EQ(v.style, 0x0D00);
  ot_free_out_node(s, &v);
  const std::u16string hi = u"hi";
  ASSERT_EQ(dkv_web_convert(s, OT_ANY, &hi, &v), 0);
  EXPECT_EQ(v.type, OT_STRING);
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&v)), u"hi");
  ot_free_out_node(s, &v);
  ASSERT_EQ(dkv_web_convert(s, OT_BLOB, &hi, &v), 0);
  const auto* blob = ot_ptr<shBinary>(&v);
  ASSERT_EQ(blob->count, 4u);
  EXPECT_EQ(std::memcmp(blob + 1, u"hi", 4), 0);
  ot_free_out_node(s, &v);
}

}  // namespace
