// Context services over the system type group: the lookup by name through
// a host's provider and the default one, and the answers of
// ContextInformation and ContextKeyword from a host or from the runtime.
#include "vm/dkv/remote/obcontext.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/file/file.h"
#include "platform/kernel/run_testing.h"
#include "platform/registry/registry.h"
#include "tools/libbuilder/library.h"
#include "vm/dkv/inet/wininet.h"
#include "vm/builtins/services/fntxn.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obvalue.h"
#include "vm/typedef/td_testing.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"

extern "C" {
// The macro gives the handlers the one signature that Handler names below (session, argument
// count), so call() can run whichever of them a test passes.
#define H(name) std::int32_t name(ob_this*, std::uint32_t);
H(ob_get_service) H(ob_get_ci_name) H(ob_get_ci_short_name) H(ob_get_ci_co_name) H(ob_get_ci_ver_name)
H(ob_get_ci_majver) H(ob_get_ci_minver) H(ob_get_ci_fixver) H(ob_get_ci_host_object) H(ob_destroy_ci)
H(ob_get_context_keywords) H(ob_get_url) H(ob_put_url) H(ob_hlink_to_url) H(ob_destroy_inet)
#undef H
}

namespace {

using Handler = std::int32_t (*)(ob_this*, std::uint32_t);
// A plain failure, as opposed to kNotImpl: a host answering kFail ends the question and the script
// sees -1, while kNotImpl passes the question on to the runtime's own answer.
constexpr kvp::HRESULT kFail = static_cast<kvp::HRESULT>(0x80004005u);
constexpr kvp::HRESULT kNotImpl = static_cast<kvp::HRESULT>(0x80004001u);

// A host's context information: a name of its own, the runtime's company
// name, a failing major version.
class HostInfo final : public OB_CONTEXT_INFO_HOST {
 public:
  // Answers E_NOINTERFACE whatever the id and clears the out pointer, so a caller cannot go on
  // with a stale one. The runtime gets at this object through the pointer kept in the service
  // object's field.
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return static_cast<kvp::HRESULT>(0x80004002u);
  }
  // Counting does not free anything here: the object is a member of a test's provider. The count
  // starts at 1 for that owner, so a test can read refs and see whether the runtime gave back what
  // it took.
  std::uint32_t AddRef() override { return ++refs; }
  std::uint32_t Release() override { return --refs; }
  kvp::HRESULT name(ob_this*, std::u16string* out) override {
    *out = u"Host Runtime";
    return 0;
  }
  kvp::HRESULT shortName(ob_this*, std::u16string*) override { return kNotImpl; }
  kvp::HRESULT companyName(ob_this*, std::u16string*) override { return kNotImpl; }
  kvp::HRESULT versionName(ob_this*, std::u16string*) override { return kNotImpl; }
  // Fails with kFail and leaves *out alone, so a test can tell that the runtime neither writes the
  // argument nor puts its own 12 in place of the failed answer.
  kvp::HRESULT majorVersion(ob_this*, std::int16_t*) override { return kFail; }
  // The value 7 differs from the runtime's own minor version, 1, so a passing check shows which
  // side answered.
  kvp::HRESULT minorVersion(ob_this*, std::int16_t* out) override {
    *out = 7;
    return 0;
  }
  kvp::HRESULT fixesVersion(ob_this*, std::int16_t*) override { return kNotImpl; }
  kvp::HRESULT hostObject(ob_this*, OB_OBJECT**) override { return kFail; }
  std::uint32_t refs = 1;
};

// Knows the single keyword "component" and declines others with E_NOTIMPL, which sends the runtime
// to the environment. It gives two values so that tests can see their order and which one a
// single-value lookup picks.
class HostKeywords final : public OB_CONTEXT_KEYWORD_HOST {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return static_cast<kvp::HRESULT>(0x80004002u);
  }
  std::uint32_t AddRef() override { return ++refs; }
  std::uint32_t Release() override { return --refs; }
  kvp::HRESULT keywordValues(ob_this*, const char16_t* keyword, std::vector<std::u16string>* out) override {
    if (std::u16string(keyword) != u"component") return kNotImpl;
    *out = {u"orders", u"billing"};
    return 0;
  }
  // Starts at 1 for the owner; a service object that holds this interface adds one and gives it
  // back when it lets the interface go.
  std::uint32_t refs = 1;
};

// A host's provider: makes ContextInformation with its own interface, a
// "Busy" service whose status says it cannot be used, nothing else.
class HostProvider final : public OB_CONTEXT_PROVIDER {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return static_cast<kvp::HRESULT>(0x80004002u);
  }
  std::uint32_t AddRef() override { return ++refs; }
  std::uint32_t Release() override { return --refs; }
  // Compares the name exactly, case included, unlike the default provider. For a name other than
  // the two it knows, made stays null and the call fails, which is the runtime's cue to try the
  // default provider.
  kvp::HRESULT createService(ob_this* s, const char16_t* name, OB_OBJECT*, OB_OBJECT** out) override {
    // Recorded before the outcome is known, so names that this provider refuses show up in the
    // list too.
    asked.push_back(name);
    *out = nullptr;
    const std::u16string n = name;
    // Both *out and the return value follow from this pointer, so success without an object cannot
    // be reported, not even when rt_create_obinst fails.
    void* made = nullptr;
    if (n == u"ContextInformation" && rt_create_obinst(s, u"contextinformation", &made)) {
      // The field owns a reference of its own. ob_set_ptr_field adds none: the test sees a count
      // of 2 (1 for the owner, 1 for the field), and ob_destroy_ci brings it back to 1.
      info.AddRef();
      ob_set_ptr_field(s, static_cast<OB_OBJECT*>(made), OB_SERVICE_HOST_FIELD, &info);
    } else if (n == u"Busy" && rt_create_obinst(s, u"contextkeyword", &made)) {
      // A status other than 0 marks the object as unusable. The lookup then destroys it and
      // answers the status, so the script gets 5 and a null variable.
      ob_set_int_field(s, static_cast<OB_OBJECT*>(made), OB_SERVICE_STATUS_FIELD, 5);
    }
    *out = static_cast<OB_OBJECT*>(made);
    return made ? 0 : kFail;
  }
  std::uint32_t refs = 1;
  HostInfo info;
  std::vector<std::u16string> asked;
};

// Stands in for a running script: call() lays out arguments, pushes a call record for the
// receiver, runs a handler directly and fetches the return slot, while answers by reference land
// in places_. Objects put in made_ belong to the fixture and live until TearDown.
class ContextServices : public tdtest::SystemGroupTest {
 protected:
  // The provider goes first so that the session drops its reference, then the objects are
  // destroyed while s_ can still be used, and the base class's TearDown comes last.
  void TearDown() override {
    ob_set_session_icontext(s_, nullptr);
    for (OB_OBJECT* o : made_) ob_destroy_rtinst(s_, o);
    SystemGroupTest::TearDown();
  }
  // The string is duplicated through the session, so the node does not point into the caller's
  // literal or temporary.
  OT_DATA_NODE text(const char16_t* t) { return {ot_word(ob_dup_string(s_, t)), 0x0D00, OT_STRING}; }
  // A null object variable of the class.
  static OT_DATA_NODE object_variable(std::uint16_t type = 0x4077) { return {0, 0x0D01, type}; }
  // Calls the handler on the object; the arguments stay in args_ for the
  // by-reference answers.
  OT_DATA_NODE call(OB_OBJECT* on, Handler h, std::vector<OT_DATA_NODE> args) {
    // The argument list receives a bare pointer to the vector's storage, so the arguments move
    // into a member that outlives the handler and stays put until the next call.
    args_ = std::move(args);
    ot_set_arglist(s_, args_.data(), nullptr);
    kvvm::ot::push_call_record(s_, on);
    // The handler's own return value is not the script's result: it is 1 even when the script sees
    // -1 or null. What the script sees is in the return slot.
    EXPECT_EQ(h(s_, static_cast<std::uint32_t>(args_.size())), 1);
    // The node is copied out before the call record is popped, so the result does not depend on
    // what becomes of the slot afterwards.
    const OT_DATA_NODE r = kvvm::ot::return_slot(s_)->node;
    kvvm::ot::pop_call_record(s_);
    return r;
  }
  // Bit 0 of the style marks a null value, shown here as -999, which the handlers under test do
  // not answer. Other results are read as signed 16-bit numbers, so a stored 0xFFFF comes out as
  // -1.
  static std::int32_t number(const OT_DATA_NODE& r) {
    return (r.style & 1) ? -999 : static_cast<std::int16_t>(r.value);
  }
  // A variable that by-reference arguments name, and the packet naming it.
  OT_DATA_NODE* place(OT_DATA_NODE init) { return &places_.emplace_back(init); }
  // Types from 0x4000 up to 0xBFFF are taken as system classes: OB_CLASS_SERVICE, 0x40FC, gets
  // systemGroupId, whereas a type outside that range gets OB_NO_GROUP. The packet points at p, so
  // p must stay where it is until the handler is done.
  OT_DATA_NODE ref(OT_DATA_NODE* p) {
    // Object variables are declared in the system group.
    const std::uint16_t group = p->type >= 0x4000 && p->type < 0xC000 ? s_->systemGroupId : OB_NO_GROUP;
    return {ot_word(ot_build_simple_refpak(s_, p, group)), OT_STYLE_REFPKT, p->type};
  }
  // getcontextservice on a receiver: its result and the service object.
  std::int32_t service(const char16_t* name, OB_OBJECT** out, std::uint16_t declared = OB_CLASS_SERVICE) {
    // The variable is declared as the ancestor class by default, since a variable accepts objects
    // of its own class or of a descendant; contextkeyword, inet and the others all fit.
    OT_DATA_NODE* v = place(object_variable(declared));
    const std::int32_t r = number(call(receiver(), ob_get_service, {text(name), ref(v)}));
    *out = (v->style & 1) ? nullptr : ot_ptr<OB_OBJECT>(v);
    // The fixture takes over the created object here, so tests can drop the pointer without
    // destroying it themselves.
    if (*out) made_.push_back(*out);
    return r;
  }
  std::u16string class_of(OB_OBJECT* o) { return o ? ob_get_obinst_class_name(s_, o) : u"<none>"; }
  OB_OBJECT* receiver() {
    // Created on first use and shared by the later lookups of a test. A plain nonvisualobject will
    // do, since a script may ask any object for a service.
    if (!receiver_) {
      void* made = nullptr;
      EXPECT_TRUE(rt_create_obinst(s_, u"nonvisualobject", &made));
      receiver_ = static_cast<OB_OBJECT*>(made);
      made_.push_back(receiver_);
    }
    return receiver_;
  }
  std::u16string text_answer(OB_OBJECT* on, Handler h, std::int32_t* result) {
    // The starting text shows up in the comparison if the handler leaves its argument unwritten.
    OT_DATA_NODE* v = place(text(u"untouched"));
    *result = number(call(on, h, {ref(v)}));
    return ot_ptr<char16_t>(v);
  }
  std::int32_t number_answer(OB_OBJECT* on, Handler h, std::int32_t* result) {
    // Starts at 99, a number that no provider or runtime answer here uses, so an argument left
    // alone is visible and a version of 0 is a real answer.
    OT_DATA_NODE* v = place({99, 0x0500, OT_INTEGER});
    *result = number(call(on, h, {ref(v)}));
    return static_cast<std::int16_t>(v->value);
  }
  // getcontextkeywords: its result and the array it assigned.
  std::int32_t keywords(OB_OBJECT* on, const char16_t* keyword, std::vector<std::u16string>* values) {
    // Starts out null (bit 0 of the style is set), so the check below proves that the handler
    // itself assigned an array.
    OT_DATA_NODE* v = place({0, 0x2D01, OT_STRING});
    const std::int32_t r = number(call(on, ob_get_context_keywords, {text(keyword), ref(v)}));
    EXPECT_FALSE(v->style & 1);  // an array is assigned also when there is no value
    *values = strings(*v);
    return r;
  }
  std::vector<std::u16string> strings(const OT_DATA_NODE& r) {
    std::vector<std::u16string> out;
    // A null array ends the loop before it starts and gives an empty list, the same as an array
    // without items.
    void* a = ot_ptr<void>(&r);
    for (std::uint32_t i = 0; a && i < kvvm::ot::seams().array_count(s_, a); ++i)
      out.push_back(ot_ptr<char16_t>(kvvm::ot::seams().array_item(s_, a, i, false)));
    return out;
  }

  std::vector<OT_DATA_NODE> args_;
  // A deque rather than a vector: adding at the end leaves the earlier elements where they are,
  // and reference packets hold pointers to them. A vector that grew would leave those packets
  // pointing at freed memory.
  std::deque<OT_DATA_NODE> places_;
  std::vector<OB_OBJECT*> made_;
  OB_OBJECT* receiver_ = nullptr;
};

// The service's own name must be the start of the name asked for, not the other way round:
// "KeywordService" begins with "Keyword" and is found, while "Context" begins with no service's
// name and finds nothing.
TEST_F(ContextServices, ANameFindsTheFirstServiceItBeginsWithIgnoringCase) {
  struct Case {
    const char16_t* name;
    std::int32_t result;
    const char16_t* made;
  };
  const Case cases[] = {
      {u"ContextInformation", 1, u"contextinformation"},
      {u"contextinformation", 1, u"contextinformation"},
      {u"KEYWORD", 1, u"contextkeyword"},
      {u"KeywordService", 1, u"contextkeyword"},
      {u"Service", 1, u"service"},
      {u"Context", 0, u"<none>"},      // shorter than every service name
      {u"Environment", 0, u"<none>"},  // a service whose class this runtime lacks
      {u"Nothing", 0, u"<none>"},
  };
  for (const Case& c : cases) {
    OB_OBJECT* made = nullptr;
    // The names are plain ASCII, so narrowing them unit by unit is enough for the failure message.
    EXPECT_EQ(service(c.name, &made), c.result) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    EXPECT_EQ(class_of(made), c.made);
  }
  // The Internet service by prefix, and refused in secure mode while the
  // others still work.
  OB_OBJECT* made = nullptr;
  // "internetexplorer" begins with "Internet" when case is ignored, so it yields the same inet
  // class as the bare name.
  EXPECT_EQ(service(u"internetexplorer", &made), 1);
  EXPECT_EQ(class_of(made), u"inet");
  // The bit refuses the Internet lookup with 0 and no object. It is cleared again below so that
  // the rest of the test runs without secure mode.
  s_->secureModeFlags = OB_SECURE_NO_INTERNET;
  EXPECT_EQ(service(u"Internet", &made), 0);
  EXPECT_EQ(service(u"ContextInformation", &made), 1);
  s_->secureModeFlags = 0;
  // A null name gives a null result and no object.
  OT_DATA_NODE* v = place(object_variable());
  // A null argument makes the result itself null, which a script can tell apart from the 0 for an
  // unknown name. The raw node is checked here because number() would fold null into -999.
  const OT_DATA_NODE r = call(receiver(), ob_get_service, {{0, 0x0D01, OT_STRING}, ref(v)});
  EXPECT_TRUE(r.style & 1);
  EXPECT_TRUE(v->style & 1);
}

// With no host provider the default one makes the object and no host interface sits in its field,
// so the answers are the runtime's own. The three numbers 12, 1 and 0 agree with the version text
// "12.1.0".
TEST_F(ContextServices, WithoutAHostTheRuntimeAnswersAboutItself) {
  OB_OBJECT* info = nullptr;
  ASSERT_EQ(service(u"ContextInformation", &info), 1);
  std::int32_t result = 0;
  EXPECT_EQ(text_answer(info, ob_get_ci_name, &result), u"Kyvanestrand Runtime");
  EXPECT_EQ(text_answer(info, ob_get_ci_short_name, &result), u"KVRun");
  EXPECT_EQ(text_answer(info, ob_get_ci_co_name, &result), u"Halcyra, Inc.");
  EXPECT_EQ(text_answer(info, ob_get_ci_ver_name, &result), u"12.1.0");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(number_answer(info, ob_get_ci_majver, &result), 12);
  EXPECT_EQ(number_answer(info, ob_get_ci_minver, &result), 1);
  EXPECT_EQ(number_answer(info, ob_get_ci_fixver, &result), 0);
  EXPECT_EQ(result, 1);
  // Only a host names a host object.
  OT_DATA_NODE* host = place(object_variable());
  // The runtime has no answer of its own to this question, so without a host interface the result
  // is -1 and the variable stays null.
  EXPECT_EQ(number(call(info, ob_get_ci_host_object, {ref(host)})), -1);
  EXPECT_TRUE(host->style & 1);
  // A missing answer place gives a null result.
  EXPECT_TRUE(call(info, ob_get_ci_name, {}).style & 1);
}

// Two fallbacks are at work here: a service that the host's provider cannot create comes from the
// default provider, and a question that the host's interface declines with E_NOTIMPL is answered
// by the runtime. Any other failure is final.
TEST_F(ContextServices, AHostsProviderAndInterfaceAnswerFirstAndTheRuntimeFillsIn) {
  HostProvider host;
  ob_set_session_icontext(s_, &host);
  // One reference belongs to this test and one to the session.
  EXPECT_EQ(host.refs, 2u);

  OB_OBJECT* info = nullptr;
  ASSERT_EQ(service(u"ContextInformation", &info), 1);
  std::int32_t result = 0;
  EXPECT_EQ(text_answer(info, ob_get_ci_name, &result), u"Host Runtime");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(text_answer(info, ob_get_ci_co_name, &result), u"Halcyra, Inc.");  // E_NOTIMPL: the runtime's
  EXPECT_EQ(result, 1);
  EXPECT_EQ(number_answer(info, ob_get_ci_minver, &result), 7);
  EXPECT_EQ(number_answer(info, ob_get_ci_majver, &result), 99);  // a failing host leaves the argument
  EXPECT_EQ(result, -1);
  // The destructor lets the host's interface go.
  EXPECT_EQ(host.info.refs, 2u);
  // Run by hand because host is a local of this test: the service object itself is destroyed
  // later, in TearDown, when host is gone, so its reference to host.info has to be dropped now.
  call(info, ob_destroy_ci, {});
  EXPECT_EQ(host.info.refs, 1u);

  // What the host cannot make, the default provider makes.
  OB_OBJECT* keyword = nullptr;
  EXPECT_EQ(service(u"Keyword", &keyword), 1);
  EXPECT_EQ(class_of(keyword), u"contextkeyword");
  // A service whose status is not 0 is destroyed and its status answered.
  OB_OBJECT* busy = nullptr;
  // The provider did create an object, but its status of 5 becomes the lookup's result and the
  // variable remains null.
  EXPECT_EQ(service(u"Busy", &busy), 5);
  EXPECT_EQ(busy, nullptr);
  // "Keyword" is in the list although the default provider made that service: the host is asked
  // first each time, and its refusal leads on.
  EXPECT_EQ(host.asked, (std::vector<std::u16string>{u"ContextInformation", u"Keyword", u"Busy"}));

  // Must come before host goes out of scope, since the session keeps a pointer to it. The count of
  // 1 shows that the session gave its reference back.
  ob_set_session_icontext(s_, nullptr);
  EXPECT_EQ(host.refs, 1u);
}

// Follows the lookup that the transaction service uses: it asks the session's host provider for a
// service object, takes the first value for the keyword and lets the object go again.
TEST_F(ContextServices, TheTransactionServiceReadsComponentKeywordsFromTheHostsKeywordService) {
  std::u16string value;
  EXPECT_FALSE(kvvm::services::txn_seams().context_keyword(s_, u"component", &value)) << "no host provider";
  struct Provider final : OB_CONTEXT_PROVIDER {
    kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
      *out = nullptr;
      return static_cast<kvp::HRESULT>(0x80004002u);
    }
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override { return --refs; }
    // Ignores the name and makes a contextkeyword whatever is asked, which is enough here because
    // the lookup under test wants just that service.
    kvp::HRESULT createService(ob_this* s, const char16_t*, OB_OBJECT*, OB_OBJECT** out) override {
      void* made = nullptr;
      if (!rt_create_obinst(s, u"contextkeyword", &made)) return kFail;
      // Counts for the field that stores the pointer; the final check of this test relies on this
      // reference being given back when the service object is destroyed.
      keywords.AddRef();
      ob_set_ptr_field(s, static_cast<OB_OBJECT*>(made), OB_SERVICE_HOST_FIELD, &keywords);
      *out = static_cast<OB_OBJECT*>(made);
      return 0;
    }
    std::uint32_t refs = 1;
    HostKeywords keywords;
  } provider;
  ob_set_session_icontext(s_, &provider);
  EXPECT_TRUE(kvvm::services::txn_seams().context_keyword(s_, u"component", &value));
  // The host gives "orders" and "billing"; this lookup has room for one value and takes the first.
  EXPECT_EQ(value, u"orders");
  // The host declines this keyword with E_NOTIMPL, and the lookup answers false instead of leaving
  // an error to handle.
  EXPECT_FALSE(kvvm::services::txn_seams().context_keyword(s_, u"other", &value));
  // Two lookups each raised the count to 2 and lowered it again; a leaked service object would
  // leave it above 1.
  EXPECT_EQ(provider.keywords.refs, 1u) << "each service object let its host interface go";
  ob_set_session_icontext(s_, nullptr);
}

TEST_F(ContextServices, KeywordsComeFromTheHostElseFromTheEnvironment) {
  OB_OBJECT* keyword = nullptr;
  ASSERT_EQ(service(u"Keyword", &keyword), 1);
  std::vector<std::u16string> values;
  ::setenv("KV_CONTEXT_TEST_KEYWORD", "north", 1);
  EXPECT_EQ(keywords(keyword, u"KV_CONTEXT_TEST_KEYWORD", &values), 1);
  EXPECT_EQ(values, std::vector<std::u16string>{u"north"});
  ::unsetenv("KV_CONTEXT_TEST_KEYWORD");
  // With the variable gone the result is -1, yet an array is still assigned; it is empty, so a
  // script can read its bounds without a null check.
  EXPECT_EQ(keywords(keyword, u"KV_CONTEXT_TEST_KEYWORD", &values), -1);
  EXPECT_TRUE(values.empty());

  // A host answers its own keywords; the others still come from the environment.
  HostKeywords host;
  host.AddRef();
  ob_set_ptr_field(s_, keyword, OB_SERVICE_HOST_FIELD, &host);
  // The result says that there are values, not how many: two values also answer 1.
  EXPECT_EQ(keywords(keyword, u"component", &values), 1);
  EXPECT_EQ(values, (std::vector<std::u16string>{u"orders", u"billing"}));
  ::setenv("KV_CONTEXT_TEST_KEYWORD", "south", 1);
  EXPECT_EQ(keywords(keyword, u"KV_CONTEXT_TEST_KEYWORD", &values), 1);
  EXPECT_EQ(values, std::vector<std::u16string>{u"south"});
  ::unsetenv("KV_CONTEXT_TEST_KEYWORD");
}

TEST_F(ContextServices, TheDefaultProviderGivesNoInterfaceAndAnApplicationClassReplacesAService) {
  // Starts as a non-null pointer so that the check for null proves the default provider cleared
  // it.
  void* out = &out;
  EXPECT_EQ(ob_default_context_provider()->QueryInterface(kvp::IID_IUnknown, &out),
            static_cast<kvp::HRESULT>(0x80004002u));
  EXPECT_EQ(out, nullptr);

  std::string error;
  auto w = kvbuild::LibraryWriter::open(kLib, &error);
  ASSERT_TRUE(w) << error;
  // The two classes differ in ancestry: ordersservice descends from service and keywordbook does
  // not. Each one's name also decides what the service table would make of it.
  for (const kvbuild::Group& g : {obtest::user_group(u"ordersservice", u"service"),
                                  obtest::user_group(u"keywordbook", u"nonvisualobject")}) {
    auto built = kvbuild::build_group(g, kvbuild::BuildOptions{}, &error);
    ASSERT_TRUE(built) << error;
    ASSERT_EQ(w->write_group(*built), 0);
  }
  // Closes the library before the session gets it in its list, so the session reads a finished
  // file.
  w.reset();
  const char16_t* list[] = {kLib};
  ob_set_liblist(s_, list, 1, 0);
  OB_OBJECT* made = nullptr;
  // No entry of the table is called this; the class is found in the library, and it qualifies
  // because it descends from service.
  EXPECT_EQ(service(u"ordersservice", &made), 1);
  EXPECT_EQ(class_of(made), u"ordersservice");
  // A class of the name that is no service does not replace the table's.
  EXPECT_EQ(service(u"keywordbook", &made), 1);
  // "keywordbook" begins with "keyword", so the table finds its contextkeyword. The library's
  // class of that exact name is passed over because it is not a service.
  EXPECT_EQ(class_of(made), u"contextkeyword");

  // A variable takes an object of its class or of a descendant, never one
  // of an ancestor.
  OB_OBJECT* plain = nullptr;
  EXPECT_EQ(service(u"Service", &plain), 1);
  // Declared as contextinformation, while plain is an object of the ancestor class service, so the
  // assignment goes in the direction that must be refused.
  OT_DATA_NODE* narrow = place(object_variable(OB_CLASS_CONTEXT_INFORMATION));
  const OT_DATA_NODE packet = ref(narrow);
  ot_assign_ref_obinst(s_, ot_ptr<void>(&packet), plain, 0, OB_CLASS_CONTEXT_INFORMATION);
  // The refusal has two signs: the variable keeps its null, and an error is left pending in the
  // session.
  EXPECT_TRUE(narrow->style & 1);
  EXPECT_TRUE(pending());
}

// A loopback HTTP server: each connection gets the next answer's body
// after the whole request was read; the requests are kept.
class HttpServer {
 public:
  // Binds to port 0, so the system picks a free port, and reads the chosen number back with
  // getsockname. Tests running side by side therefore do not compete for a fixed port.
  HttpServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 8);
    socklen_t n = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    // Started last, in the body: by then the socket listens, port is set, and lock_ and the
    // vectors, which are declared after thread_, have been constructed. A thread begun in the
    // member initialisers could use them too early.
    thread_ = std::thread([this] { serve(); });
  }
  ~HttpServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // The shutdown above makes the blocked accept fail, which ends serve(); without it this join
    // could wait forever, since closing a socket does not wake a thread blocked on it in Linux.
    thread_.join();
  }
  // Bodies queue up and go out in order, one per connection. A connection that finds the queue
  // empty gets a reply with an empty body.
  void answer(std::string body) {
    std::lock_guard<std::mutex> g(lock_);
    bodies_.push_back(std::move(body));
  }
  // Returns a copy made under the lock, because the server thread may append while the test is
  // looking.
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
  }
  std::uint16_t port = 0;

 private:
  void serve() {
    for (;;) {
      const int c = ::accept(listener_, nullptr, nullptr);
      // A failed accept is the way out of the loop and is what the destructor brings about.
      if (c < 0) return;
      std::string request;
      char chunk[4096];
      for (;;) {
        const std::size_t head = request.find("\r\n\r\n");
        if (head != std::string::npos) {
          const std::size_t cl = request.find("Content-Length: ");
          // 16 is the length of "Content-Length: ", so the number is parsed right behind it; a
          // request without the header has no body to wait for.
          const std::size_t want = cl == std::string::npos ? 0 : std::strtoul(request.c_str() + cl + 16, nullptr, 10);
          // The 4 stands for the blank line's "\r\n\r\n". With that mark at 200 and a stated
          // length of 14, reading goes on until 218 bytes are there, so a body sent apart from its
          // head is not cut off.
          if (request.size() >= head + 4 + want) break;
        }
        const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
        // The client closed or the read failed: what has arrived so far is kept as the request and
        // still answered.
        if (n <= 0) break;
        request.append(chunk, static_cast<std::size_t>(n));
      }
      std::string body;
      {
        std::lock_guard<std::mutex> g(lock_);
        // Stored before the reply is sent, so once a client has its answer, requests() already
        // holds what it asked.
        requests_.push_back(request);
        if (!bodies_.empty()) {
          body = bodies_.front();
          bodies_.erase(bodies_.begin());
        }
      }
      // The reply states no length; closing the connection marks the end of the body, as HTTP/1.0
      // allows.
      const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" + body;
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  int listener_ = -1;
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> bodies_;
  std::vector<std::string> requests_;
};

// The Internet service against the loopback server; the result object's
// InternetData keeps the blob it is given in its field "received" and counts
// its calls in the field "calls".
class InternetService : public ContextServices {
 protected:
  // Builds a class n_result below internetresult, writes it to a library, puts the library in the
  // session's list and creates the object, then looks up the inet service. The checks of
  // HasFatalFailure in the derived fixtures rely on the ASSERTs here.
  void SetUp() override {
    ContextServices::SetUp();
    kvbuild::Group g;
    g.name = u"n_result";
    g.object_type = kvbuild::kObjUserObject;
    kvbuild::Class& c = g.add_class(u"n_result", u"internetresult");
    // The order of the two fields matters: received() reads the first user field and calls() the
    // one after it, by position and not by name.
    kvbuild::Field received;
    received.name = u"received";
    received.type = u"blob";
    c.fields.push_back(received);
    kvbuild::Field calls;
    calls.name = u"calls";
    calls.type = u"long";
    c.fields.push_back(calls);
    kvbuild::Routine r;
    r.name = u"internetdata";
    r.return_type = u"integer";
    kvbuild::Arg data;
    data.name = u"data";
    data.type = u"blob";
    r.args = {data};
    // Three statements: copy the argument into this.received, set this.calls to this.calls + 1,
    // and return 1. The blob is copied before it is assigned, so the field does not share the
    // caller's data.
    r.assembly =
        "SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"n_result.received\"\nSM_DOT_LV 1\n"
        "SM_PUSH_LOCAL_VAR local:data\nSM_COPY_LVALUE_BINARY 1\nSM_ASSIGN_BLOB 2\n"
        "SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"n_result.calls\"\nSM_DOT_LV 1\n"
        "SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"n_result.calls\"\nSM_DOT 0\n"
        "SM_PUSH_CONST_LONG 1L\nSM_ADD_LONG\nSM_ASSIGN_LONG 2\n"
        "SM_PUSH_CONST_INT 1\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
    c.routines.push_back(r);
    std::string error;
    auto built = kvbuild::build_group(g, kvbuild::BuildOptions{}, &error);
    ASSERT_TRUE(built) << error;
    {
      // The inner scope destroys the writer, and so closes the library, before ob_set_liblist
      // hands the file to the session.
      auto w = kvbuild::LibraryWriter::open(kLib, &error);
      ASSERT_TRUE(w) << error;
      ASSERT_EQ(w->write_group(*built), 0);
    }
    const char16_t* list[] = {kLib};
    ob_set_liblist(s_, list, 1, 0);
    void* made = nullptr;
    ASSERT_TRUE(rt_create_obinst(s_, u"n_result", &made));
    result_ = static_cast<OB_OBJECT*>(made);
    made_.push_back(result_);
    ASSERT_EQ(service(u"Internet", &inet_), 1);
  }
  OT_DATA_NODE object(OB_OBJECT* o) { return {ot_word(o), 0x0D00, OT_ANY}; }
  std::string received() {
    OT_DATA_NODE f{};
    ob_get_field(s_, result_, ob_get_first_user_field(s_, result_), &f);
    const void* b = (f.style & 1) ? nullptr : ot_ptr<const void>(&f);
    return b ? std::string(reinterpret_cast<const char*>(ot_blob_bytes(b)), ot_blob_size(b)) : std::string("<none>");
  }
  std::int32_t calls() {
    OT_DATA_NODE f{};
    ob_get_field(s_, result_, static_cast<std::uint16_t>(ob_get_first_user_field(s_, result_) + 1), &f);
    return static_cast<std::int32_t>(f.value);
  }
  // Puts both fields back to null and 0 between fetches; otherwise data left by an earlier success
  // could make a failed fetch look good.
  void forget() {
    const OT_DATA_NODE none{0, 0x0D01, OT_BLOB};
    ob_set_field(s_, result_, ob_get_first_user_field(s_, result_), &none);
    const OT_DATA_NODE zero{0, 0x0500, OT_LONG};
    ob_set_field(s_, result_, static_cast<std::uint16_t>(ob_get_first_user_field(s_, result_) + 1), &zero);
  }
  std::u16string url(const char* path) {
    const std::string u = "http://127.0.0.1:" + std::to_string(server_.port) + path;
    // Widens byte by byte, which is right because the address is ASCII.
    return std::u16string(u.begin(), u.end());
  }
  std::int32_t get(const std::u16string& address) {
    return number(call(inet_, ob_get_url, {text(address.c_str()), object(result_)}));
  }
  // Lays out the arguments in the order address, data, headers, port, result object. Without a
  // port the argument is left out altogether, so the handler is called with four arguments instead
  // of five.
  std::int32_t post(const std::u16string& address, const std::string& bytes, const char16_t* headers,
                    std::optional<std::uint32_t> port) {
    void* b = kvvm::ot::alloc_blob(s_, static_cast<std::uint32_t>(bytes.size()));
    // Copies by size, so zero bytes inside the data reach the handler like the others.
    std::memcpy(ot_blob_bytes(b), bytes.data(), bytes.size());
    std::vector<OT_DATA_NODE> args{text(address.c_str()), {ot_word(b), 0x0D00, OT_BLOB}, text(headers)};
    if (port) args.push_back({*port, 0x0500, OT_UINT});
    args.push_back(object(result_));
    return number(call(inet_, ob_put_url, std::move(args)));
  }

  HttpServer server_;
  OB_OBJECT* result_ = nullptr;
  OB_OBJECT* inet_ = nullptr;
};

TEST_F(InternetService, AFetchedResponseReachesTheResultObjectWhole) {
  // Sizes around the 64-byte reads and the 8,192-byte steps of the buffer.
  for (std::size_t size : {std::size_t{1}, std::size_t{128}, std::size_t{8192}, std::size_t{20000}}) {
    std::string body(size, '\0');
    // Letters repeat every 26 bytes, and neither 64 nor 8,192 is a multiple of 26: a lost read of
    // 64 bytes shifts the rest by 12 letters and a lost step of 8,192 by 2, so a gap or repetition
    // breaks the comparison.
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
    server_.answer(body);
    forget();
    EXPECT_EQ(get(url("/data?n=1")), 1) << size;
    EXPECT_EQ(received(), body) << size;
  }
  const std::string sent = server_.requests().at(0);
  // A fetch sends the query along with the path, unlike a post.
  EXPECT_EQ(sent.substr(0, sent.find("\r\n")), "GET /data?n=1 HTTP/1.0");
  EXPECT_NE(sent.find("User-Agent: Kyvanestrand\r\n"), std::string::npos);

  // An empty answer calls nothing and fails; so does an address without a server.
  server_.answer("");
  forget();
  EXPECT_EQ(get(url("/empty")), -1);
  EXPECT_EQ(received(), "<none>");
  // An address that cannot be taken apart answers -2, apart from the -1 of a fetch that brought
  // nothing.
  EXPECT_EQ(get(u"not a url"), -2);
  // Without a result object nothing is asked; a null address gives a null result.
  EXPECT_EQ(number(call(inet_, ob_get_url, {text(url("/x").c_str()), {0, 0x0D01, OT_ANY}})), -1);
  EXPECT_EQ(number(call(inet_, ob_get_url, {{0, 0x0D01, OT_STRING}, object(result_)})), -999);
  // Four sizes and "/empty" make five; the malformed address, the null result object and the null
  // address did not reach the server.
  EXPECT_EQ(server_.requests().size(), 5u);
}

TEST_F(InternetService, APostSendsItsDataAndHeadersToThePortGivenOverHttpOnly) {
  server_.answer("accepted");
  // 14 bytes with a zero among them, so a post that treated its data as text would stop after 12.
  const std::string payload = std::string("name=ada&n=") + char{1} + char{0} + char{2};
  EXPECT_EQ(post(url("/orders/new?ignored=1"), payload, u"Content-Type: application/x-www-form-urlencoded",
                 server_.port),
            1);
  EXPECT_EQ(received(), "accepted");
  const std::string sent = server_.requests().at(0);
  EXPECT_EQ(sent.substr(0, sent.find("\r\n")), "POST /orders/new HTTP/1.0");  // the extra part is not sent
  EXPECT_NE(sent.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
  EXPECT_NE(sent.find("Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"), std::string::npos);
  // The request must end in exactly these bytes, with nothing added after the body.
  EXPECT_EQ(sent.substr(sent.size() - payload.size()), payload);

  EXPECT_EQ(post(u"https://127.0.0.1/secure", payload, u"", server_.port), -5);
  EXPECT_EQ(post(u"ftp://127.0.0.1/file", payload, u"", server_.port), -5);
  // Still the one request from above: the schemes are refused with -5 before a connection to this
  // server is made.
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(InternetService, AHostsInterfaceDoesTheWorkWhenTheObjectCarriesOne) {
  struct Host final : OB_INET_HOST {
    kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
      *out = nullptr;
      return static_cast<kvp::HRESULT>(0x80004002u);
    }
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override { return --refs; }
    kvp::HRESULT getUrl(ob_this*, const char16_t* url, OB_OBJECT*) override {
      calls.push_back(u"get " + std::u16string(url));
      return 0;
    }
    kvp::HRESULT postUrl(ob_this*, const char16_t* url, const void*, std::uint32_t length, const char16_t*,
                         OB_OBJECT*) override {
      // The length handed over is the byte count halved: "12345678" has 8 bytes and is recorded as
      // 4. One digit is written, which fits the short data used here.
      calls.push_back(u"post " + std::u16string(url) + u" " + std::u16string(1, static_cast<char16_t>(u'0' + length)));
      return 0;
    }
    kvp::HRESULT openHyperlink(ob_this*, const char16_t* url) override {
      calls.push_back(u"open " + std::u16string(url));
      // In COM a result of 1 counts as success, but the service takes nothing except 0 for it, so
      // the script gets -1 below.
      return 1;
    }
    std::uint32_t refs = 1;
    std::vector<std::u16string> calls;
  } host;
  host.AddRef();
  ob_set_ptr_field(s_, inet_, OB_SERVICE_INET_HOST_FIELD, &host);
  EXPECT_EQ(get(u"http://host/a"), 1);
  // The runtime's own post refuses "https" with -5; here it succeeds because the host's interface
  // is asked before the scheme matters.
  EXPECT_EQ(post(u"https://host/b", "12345678", u"", std::nullopt), 1);
  EXPECT_EQ(number(call(inet_, ob_hlink_to_url, {text(u"http://host/c")})), -1);
  EXPECT_EQ(host.calls, (std::vector<std::u16string>{u"get http://host/a", u"post https://host/b 4", u"open http://host/c"}));
  EXPECT_TRUE(server_.requests().empty());
  // Gives back the field's reference while host still exists; it is a local and is gone before
  // TearDown destroys the object.
  call(inet_, ob_destroy_inet, {});
  EXPECT_EQ(host.refs, 1u);
}

// A python3 server of testdata started by the test: its ports, read from the
// file it writes once it listens, and its end by its pid.
class ServerProcess {
 public:
  ServerProcess() = default;
  // A copy would hold the same pid, and both destructors would signal and wait for one process.
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() {
    // 0 means that nothing was started. The check is needed because kill with pid 0 signals the
    // caller's whole process group, the test included.
    if (!pid_) return;
    ::kill(pid_, SIGTERM);
    // Waiting after the signal reaps the child, so no zombie stays behind and its ports are free
    // again.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // Runs the script with the port file and the arguments; false when it does
  // not listen within 10 s.
  bool start(const std::string& script, const std::filesystem::path& portFile, std::vector<std::string> rest,
             std::size_t portCount) {
    std::vector<std::string> argv{"/usr/bin/python3", script, portFile.string()};
    argv.insert(argv.end(), rest.begin(), rest.end());
    std::vector<char*> args;
    // Pointers into the strings are taken after argv is complete, since inserting more could move
    // the strings. The array ends with a null pointer, as posix_spawn requires.
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) {
      // pid_ has no dependable value after a failed spawn; 0 keeps the destructor from signalling
      // some other process.
      pid_ = 0;
      return false;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(portFile) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(portFile);
    // Stops at the number of ports expected or at the first thing that is no number. Fewer ports,
    // or a file that did not appear in time, make start() answer false.
    for (int port = 0; ports.size() < portCount && in >> port;) ports.push_back(port);
    return ports.size() == portCount;
  }
  std::vector<int> ports;

 private:
  pid_t pid_ = 0;
};

// Loopback HTTPS servers (testdata/tls_server.py), one for each certificate
// made here: "good" for 127.0.0.1 from the test's own authority, "elsewhere"
// from that authority for another host name, "stranger" for 127.0.0.1
// signed by itself. The servers' process is ended by its pid.
class TlsServers {
 public:
  explicit TlsServers(const std::filesystem::path& dir) : dir_(dir) {
    const std::string ca = (dir / "ca").string();
    // The authority comes first because its certificate and key sign "good" and "elsewhere"; the
    // chain of && below stops at the first failing step.
    ok_ = openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
                   "2", "-subj", "/CN=Loopback test authority", "-keyout", ca + ".key", "-out", ca + ".pem"});
    ok_ = ok_ && make("good", "IP:127.0.0.1", true) && make("elsewhere", "DNS:elsewhere.invalid", true) &&
          make("stranger", "IP:127.0.0.1", false);
    if (!ok_) return;
    // Certificate and key alternate, one pair per server. The ports are read back in the same
    // order, so ports[0] belongs to "good", ports[1] to "elsewhere" and ports[2] to "stranger".
    std::vector<std::string> pairs;
    for (const char* name : {"good", "elsewhere", "stranger"}) {
      pairs.push_back((dir / name).string() + ".pem");
      pairs.push_back((dir / name).string() + ".key");
    }
    ok_ = process_.start(KV_INET_TESTDATA "/tls_server.py", dir / "ports", pairs, 3);
    if (!ok_) return;
    good = process_.ports[0];
    elsewhere = process_.ports[1];
    stranger = process_.ports[2];
  }
  bool ok() const { return ok_; }
  std::string authority() const { return (dir_ / "ca.pem").string(); }
  int good = 0, elsewhere = 0, stranger = 0;

 private:
  static bool openssl(std::vector<std::string> args) {
    return kvp::testing::run_program("/usr/bin/openssl", std::move(args)) == 0;
  }
  bool make(const std::string& name, const std::string& alt, bool byAuthority) {
    const std::string base = (dir_ / name).string();
    std::vector<std::string> args{"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                  "-nodes", "-days", "2", "-subj", "/CN=" + name, "-addext",
                                  "subjectAltName=" + alt, "-keyout", base + ".key", "-out", base + ".pem"};
    // Without these options openssl signs the certificate with its own key, which is what makes
    // "stranger" a certificate that no authority vouches for.
    if (byAuthority)
      args.insert(args.end(), {"-CA", (dir_ / "ca.pem").string(), "-CAkey", (dir_ / "ca.key").string()});
    return openssl(std::move(args));
  }
  std::filesystem::path dir_;
  ServerProcess process_;
  bool ok_ = false;
};

// The Internet service over "https"; the trusted authorities come from the
// setting "InternetCAFile" in a registry of the test's own.
class SecureInternetService : public InternetService {
 protected:
  void SetUp() override {
    InternetService::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so this one has to stop
    // by itself before it builds on missing objects.
    if (HasFatalFailure()) return;
    // A writable array, because mkdtemp replaces the X's in place with the name it chose.
    char pattern[] = "/tmp/kv_https_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Comes before set_authorities, so the setting is written to this test's folder and the
    // machine's own registry data stays as it was.
    kvp::reg::set_registry_folder(kvp::text::from_utf8((dir_ / "registry").string()));
    servers_.emplace(dir_);
    ASSERT_TRUE(servers_->ok()) << "the loopback HTTPS servers did not start";
    set_authorities(servers_->authority());
  }
  void TearDown() override {
    // Ends the server process first, as its certificates, keys and port file lie in the directory
    // removed below.
    servers_.reset();
    // dir_ stays empty when SetUp ended before mkdtemp succeeded; then there is nothing to undo or
    // delete.
    if (!dir_.empty()) {
      kvp::reg::set_registry_folder(u"");
      std::filesystem::remove_all(dir_);
    }
    InternetService::TearDown();
  }
  // An empty path removes the setting.
  static void set_authorities(const std::string& path) {
    kvp::HKEY key{};
    ASSERT_EQ(kvp::reg::create_key(kvp::HKEY_LOCAL_MACHINE, u"Software\\Halcyra\\Kyvanestrand\\12.0", 0,
                                   kvp::KEY_ALL_ACCESS, &key),
              kvp::ERROR_SUCCESS);
    // The size stored with a REG_SZ value is in bytes and includes the closing zero: a path of 20
    // characters is written as (20 + 1) * 2 = 42 bytes.
    const std::u16string value = kvp::text::from_utf8(path);
    if (path.empty())
      kvp::reg::delete_value(key, u"InternetCAFile");
    else
      ASSERT_EQ(kvp::reg::set_value(key, u"InternetCAFile", kvp::REG_SZ, value.c_str(),
                                    static_cast<std::uint32_t>((value.size() + 1) * 2)),
                kvp::ERROR_SUCCESS);
    kvp::reg::close_key(key);
  }
  static std::u16string secure(int port, const std::string& path, const std::string& host = "127.0.0.1") {
    return kvp::text::from_utf8("https://" + host + ":" + std::to_string(port) + path);
  }
  // What the library itself answers to opening the URL (with the reload flag,
  // as the service opens it): error 0 and the bytes read from the handle, or
  // the error it leaves.
  struct Fetched {
    // Stays in place when the library cannot be loaded, so a missing library cannot pass for error
    // 0 or for one of the expected refusals.
    std::uint32_t error = 0xFFFFFFFF;
    std::string body;
  };
  static Fetched fetch(const std::u16string& url, kvinet::DWORD flags = kvinet::INTERNET_FLAG_RELOAD) {
    Fetched out;
    // The library is taken from the directory of the running test program, whatever the current
    // directory is.
    const std::string path = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libwininet.so").string();
    void* lib = ::dlopen(path.c_str(), RTLD_NOW);
    if (!lib) return out;
    auto open = reinterpret_cast<kvinet::InternetOpenW_t>(::dlsym(lib, "InternetOpenW"));
    auto open_url = reinterpret_cast<kvinet::InternetOpenUrlW_t>(::dlsym(lib, "InternetOpenUrlW"));
    auto read = reinterpret_cast<kvinet::InternetReadFile_t>(::dlsym(lib, "InternetReadFile"));
    auto close = reinterpret_cast<kvinet::InternetCloseHandle_t>(::dlsym(lib, "InternetCloseHandle"));
    kvinet::HINTERNET session = open(u"Kyvanestrand", 0, nullptr, nullptr, 0);
    // Cleared so that an error left by an earlier call is not mistaken for the reason why this
    // open failed.
    kvp::file::set_last_error(0);
    kvinet::HINTERNET request = open_url(session, url.c_str(), nullptr, 0, flags, 0);
    // Read straight after the open, before closing handles or unloading the library can overwrite
    // it.
    out.error = request ? 0 : kvp::file::last_error();
    char chunk[1000];
    kvinet::DWORD n = 0;
    while (request && read(request, chunk, sizeof chunk, &n) && n > 0) out.body.append(chunk, n);
    // The request was opened from the session, so it is closed first.
    if (request) close(request);
    close(session);
    ::dlclose(lib);
    return out;
  }
  static std::uint32_t open_error(const std::u16string& url) { return fetch(url).error; }
  std::filesystem::path dir_;
  std::optional<TlsServers> servers_;
};

TEST_F(SecureInternetService, AFetchReachesTheResultObjectWholeFromATrustedServerOnly) {
  // 20,000 bytes end in a part read of 64; 640 bytes are ten whole reads.
  for (int size : {20000, 640}) {
    forget();
    // 20,000 is 312 reads of 64 and 32 bytes more, while 640 is exactly ten, so the end is met
    // once inside a read and once on its edge.
    EXPECT_EQ(get(secure(servers_->good, "/bytes/" + std::to_string(size))), 1) << size;
    std::string body(static_cast<std::size_t>(size), '\0');
    for (int i = 0; i < size; ++i) body[static_cast<std::size_t>(i)] = static_cast<char>('a' + i % 26);
    EXPECT_TRUE(received() == body) << size;
  }
  // The library's own refusals say why.
  struct Case {
    const char* what;
    std::u16string url;
    std::uint32_t error;
  };
  const Case cases[] = {
      {"trusted", secure(servers_->good, "/bytes/1"), 0},
      {"another host's certificate", secure(servers_->elsewhere, "/bytes/1"), kvinet::ERROR_INTERNET_SEC_CERT_CN_INVALID},
      {"a certificate for this address under another name", secure(servers_->good, "/bytes/1", "localhost"),
       kvinet::ERROR_INTERNET_SEC_CERT_CN_INVALID},
      {"a certificate signed by itself", secure(servers_->stranger, "/bytes/1"), kvinet::ERROR_INTERNET_INVALID_CA},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(open_error(c.url), c.error) << c.what;
    // The trusted case shows that the other errors come from the certificates and not from the
    // setup; its passage through the service was checked above.
    if (c.error == 0) continue;
    forget();
    EXPECT_EQ(get(c.url), -1) << c.what;
    EXPECT_EQ(received(), "<none>") << c.what;
  }

  // Without the setting the system's store decides: the test's authority is
  // not in it. A setting naming no readable file trusts nothing.
  set_authorities("");
  EXPECT_EQ(open_error(secure(servers_->good, "/bytes/1")), kvinet::ERROR_INTERNET_INVALID_CA);
  set_authorities((dir_ / "missing.pem").string());
  EXPECT_EQ(open_error(secure(servers_->good, "/bytes/1")), kvinet::ERROR_INTERNET_INVALID_CA);

  // Posting stays with "http".
  set_authorities(servers_->authority());
  // The authority is trusted again and the port is right, so -5 comes from the scheme alone.
  EXPECT_EQ(post(secure(servers_->good, "/bytes/1"), "data", u"", static_cast<std::uint32_t>(servers_->good)), -5);
}

// Answers whole, cut short and redirected, from a python3 server of plain
// and TLS ports (testdata/answer_server.py, the TLS port with the "good"
// certificate).
class InternetAnswers : public SecureInternetService {
 protected:
  void SetUp() override {
    SecureInternetService::SetUp();
    // Without the directory and certificates of the base fixture there is nothing to start the
    // server with.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(answers_.start(KV_INET_TESTDATA "/answer_server.py", dir_ / "answer-ports",
                               {(dir_ / "good.pem").string(), (dir_ / "good.key").string()}, 2))
        << "the answer server did not start";
  }
  // The answer server's first port speaks plain HTTP and its second TLS; both serve the same
  // paths, so a case can switch between them with one flag.
  std::u16string at(bool tls, const std::string& path) const {
    return kvp::text::from_utf8((tls ? "https" : "http") + std::string("://127.0.0.1:") +
                                std::to_string(answers_.ports[tls ? 1 : 0]) + path);
  }
  ServerProcess answers_;
};

std::string letters(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>('a' + i % 26);
  return out;
}

// An answer is whole only when its stated Content-Length arrived and, over
// TLS, when the server ended it with its TLS close; else the library leaves
// 12030 and the service calls nothing.
TEST_F(InternetAnswers, AnAnswerIsWholeOnlyWhenItsLengthAndItsTlsCloseArrived) {
  struct Case {
    bool tls;
    const char* path;
    const char* what;
    std::size_t bytes;  // 0: refused
  };
  // The two cuts mark the border: with Content-Length 5000 and 5,000 bytes received, a missing TLS
  // close is accepted, but without a stated length it is refused, because the end cannot be told
  // from a cut. Plain HTTP has no closing mark, so "/unsized" counts as whole there.
  const Case cases[] = {
      {false, "/full", "Content-Length 20000, 20,000 bytes, clean close", 20000},
      {false, "/short", "Content-Length 20000, 5,000 bytes, close", 0},
      {false, "/unsized", "no Content-Length, 5,000 bytes, close", 5000},
      {true, "/full", "Content-Length 20000, 20,000 bytes, TLS close", 20000},
      {true, "/short", "Content-Length 20000, 5,000 bytes, TLS close", 0},
      {true, "/unsized", "no Content-Length, 5,000 bytes, TLS close", 5000},
      {true, "/cut", "no Content-Length, 5,000 bytes, TCP end without TLS close", 0},
      {true, "/sized-cut", "Content-Length 5000, 5,000 bytes, TCP end without TLS close", 5000},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.tls ? "https, " : "http, ") + c.what;
    // Each path is fetched twice, straight from the library and then through the service, so the
    // error code and what the script sees are checked against the same answer.
    const Fetched f = fetch(at(c.tls, c.path));
    forget();
    const std::int32_t result = get(at(c.tls, c.path));
    if (c.bytes == 0) {
      EXPECT_EQ(f.error, kvinet::ERROR_INTERNET_CONNECTION_ABORTED) << what;
      EXPECT_EQ(result, -1) << what;
      // A count of 0 proves that the result object was not called at all; a null blob alone could
      // also come from a call without data.
      EXPECT_EQ(calls(), 0) << what;
      EXPECT_TRUE(received() == "<none>") << what << ": " << received().size() << " bytes";
    } else {
      EXPECT_EQ(f.error, 0u) << what;
      // Compared inside EXPECT_TRUE so that a failure reports a size and does not print up to
      // 20,000 letters.
      EXPECT_TRUE(f.body == letters(c.bytes)) << what << ": " << f.body.size() << " bytes";
      EXPECT_EQ(result, 1) << what;
      EXPECT_EQ(calls(), 1) << what;
      EXPECT_TRUE(received() == letters(c.bytes)) << what << ": " << received().size() << " bytes";
    }
  }
}

// An opened URL follows its server's redirects, over http and https, to an
// answer that is no redirect; a loop, a server that cannot be reached and a
// secure fetch sent on in the clear fail with an error of their own.
TEST_F(InternetAnswers, AnOpenedUrlFollowsItsServersRedirects) {
  const int unreachable = [] {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);  // bound and never listening: a port that nothing answers
    return static_cast<int>(ntohs(a.sin_port));
  }();
  const std::string plain = "http://127.0.0.1:" + std::to_string(answers_.ports[0]);
  const std::string secure = "https://127.0.0.1:" + std::to_string(answers_.ports[1]);
  // Percent-encodes the target so that its own "?", "&" and "=" are not read as part of the outer
  // query: "/hello" becomes "%2Fhello". In a nested go() the inner "%2F" becomes "%252F", and each
  // redirect takes off one layer.
  const auto go = [](int status, const std::string& to) {
    std::string escaped;
    for (char c : to) {
      // Room for "%", two digits and the closing zero; the cast to unsigned char in the next step
      // keeps a negative char from printing more than two digits.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      escaped += std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : std::string(hex);
    }
    return "/go?status=" + std::to_string(status) + "&to=" + escaped;
  };
  struct Case {
    bool tls;
    std::string path;
    std::uint32_t error;  // 0: /hello's answer
  };
  // The targets cover the forms a Location can take: an absolute path, "hello" relative to "/go",
  // "//host" with the scheme carried over, and a full URL. Moving from http to https is followed,
  // from https to http it is refused with its own error.
  const Case cases[] = {
      {false, "/go?status=302&to=/hello", 0},
      {true, "/go?status=302&to=/hello", 0},
      {false, go(301, "/hello"), 0},
      {false, go(303, "hello"), 0},  // beside the redirecting path
      {true, go(307, secure + "/hello"), 0},
      {false, go(308, "//127.0.0.1:" + std::to_string(answers_.ports[0]) + "/hello"), 0},
      {false, go(302, go(302, "/hello")), 0},  // two redirects
      {false, go(302, secure + "/hello"), 0},  // from the clear to TLS
      {false, "/loop", kvinet::ERROR_HTTP_REDIRECT_FAILED},
      {true, "/loop", kvinet::ERROR_HTTP_REDIRECT_FAILED},
      {false, go(302, "http://127.0.0.1:" + std::to_string(unreachable) + "/hello"),
       kvinet::ERROR_INTERNET_CANNOT_CONNECT},
      {false, go(302, "ftp://127.0.0.1/hello"), kvinet::ERROR_HTTP_REDIRECT_FAILED},
      {true, go(302, plain + "/hello"), kvinet::ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.tls ? "https " : "http ") + c.path;
    const Fetched f = fetch(at(c.tls, c.path));
    EXPECT_EQ(f.error, c.error) << what;
    forget();
    const std::int32_t result = get(at(c.tls, c.path));
    if (c.error == 0) {
      EXPECT_EQ(f.body, "hello, world") << what;
      EXPECT_EQ(result, 1) << what;
      // One call even after two redirects: the bodies of the redirects in between do not reach the
      // result object.
      EXPECT_EQ(calls(), 1) << what;
      EXPECT_EQ(received(), "hello, world") << what;
    } else {
      EXPECT_EQ(result, -1) << what;
      EXPECT_EQ(calls(), 0) << what;
    }
  }
  // Asked not to follow, the library hands out the redirect itself.
  const Fetched own = fetch(at(false, "/go?status=302&to=/hello"),
                            kvinet::INTERNET_FLAG_RELOAD | kvinet::INTERNET_FLAG_NO_AUTO_REDIRECT);
  EXPECT_EQ(own.error, 0u);
  // The body of the 302 answer itself, which an ordinary open skips on its way to "/hello".
  EXPECT_EQ(own.body, "moved");
}

}  // namespace
