// Context services over the system type group: the lookup by name through
// a host's provider and the default one, and the answers of
// ContextInformation and ContextKeyword from a host or from the runtime.
#include "vm/dkv/remote/obcontext.h"

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "tools/libbuilder/library.h"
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
#define H(name) std::int32_t name(ob_this*, std::uint32_t);
H(ob_get_service) H(ob_get_ci_name) H(ob_get_ci_short_name) H(ob_get_ci_co_name) H(ob_get_ci_ver_name)
H(ob_get_ci_majver) H(ob_get_ci_minver) H(ob_get_ci_fixver) H(ob_get_ci_host_object) H(ob_destroy_ci)
H(ob_get_context_keywords)
#undef H
}

namespace {

using Handler = std::int32_t (*)(ob_this*, std::uint32_t);
constexpr kvp::HRESULT kFail = static_cast<kvp::HRESULT>(0x80004005u);
constexpr kvp::HRESULT kNotImpl = static_cast<kvp::HRESULT>(0x80004001u);

// A host's context information: a name of its own, the runtime's company
// name, a failing major version.
class HostInfo final : public OB_CONTEXT_INFO_HOST {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return static_cast<kvp::HRESULT>(0x80004002u);
  }
  std::uint32_t AddRef() override { return ++refs; }
  std::uint32_t Release() override { return --refs; }
  kvp::HRESULT name(ob_this*, std::u16string* out) override {
    *out = u"Host Runtime";
    return 0;
  }
  kvp::HRESULT shortName(ob_this*, std::u16string*) override { return kNotImpl; }
  kvp::HRESULT companyName(ob_this*, std::u16string*) override { return kNotImpl; }
  kvp::HRESULT versionName(ob_this*, std::u16string*) override { return kNotImpl; }
  kvp::HRESULT majorVersion(ob_this*, std::int16_t*) override { return kFail; }
  kvp::HRESULT minorVersion(ob_this*, std::int16_t* out) override {
    *out = 7;
    return 0;
  }
  kvp::HRESULT fixesVersion(ob_this*, std::int16_t*) override { return kNotImpl; }
  kvp::HRESULT hostObject(ob_this*, OB_OBJECT**) override { return kFail; }
  std::uint32_t refs = 1;
};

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
  kvp::HRESULT createService(ob_this* s, const char16_t* name, OB_OBJECT*, OB_OBJECT** out) override {
    asked.push_back(name);
    *out = nullptr;
    const std::u16string n = name;
    void* made = nullptr;
    if (n == u"ContextInformation" && rt_create_obinst(s, u"contextinformation", &made)) {
      info.AddRef();
      ob_set_ptr_field(s, static_cast<OB_OBJECT*>(made), OB_SERVICE_HOST_FIELD, &info);
    } else if (n == u"Busy" && rt_create_obinst(s, u"contextkeyword", &made)) {
      ob_set_int_field(s, static_cast<OB_OBJECT*>(made), OB_SERVICE_STATUS_FIELD, 5);
    }
    *out = static_cast<OB_OBJECT*>(made);
    return made ? 0 : kFail;
  }
  std::uint32_t refs = 1;
  HostInfo info;
  std::vector<std::u16string> asked;
};

class ContextServices : public tdtest::SystemGroupTest {
 protected:
  void TearDown() override {
    ob_set_session_icontext(s_, nullptr);
    for (OB_OBJECT* o : made_) ob_destroy_rtinst(s_, o);
    SystemGroupTest::TearDown();
  }
  OT_DATA_NODE text(const char16_t* t) { return {ot_word(ob_dup_string(s_, t)), 0x0D00, OT_STRING}; }
  // A null object variable of the class.
  static OT_DATA_NODE object_variable(std::uint16_t type = 0x4077) { return {0, 0x0D01, type}; }
  // Calls the handler on the object; the arguments stay in args_ for the
  // by-reference answers.
  OT_DATA_NODE call(OB_OBJECT* on, Handler h, std::vector<OT_DATA_NODE> args) {
    args_ = std::move(args);
    ot_set_arglist(s_, args_.data(), nullptr);
    kvvm::ot::push_call_record(s_, on);
    EXPECT_EQ(h(s_, static_cast<std::uint32_t>(args_.size())), 1);
    const OT_DATA_NODE r = kvvm::ot::return_slot(s_)->node;
    kvvm::ot::pop_call_record(s_);
    return r;
  }
  static std::int32_t number(const OT_DATA_NODE& r) {
    return (r.style & 1) ? -999 : static_cast<std::int16_t>(r.value);
  }
  // A variable that by-reference arguments name, and the packet naming it.
  OT_DATA_NODE* place(OT_DATA_NODE init) { return &places_.emplace_back(init); }
  OT_DATA_NODE ref(OT_DATA_NODE* p) {
    // Object variables are declared in the system group.
    const std::uint16_t group = p->type >= 0x4000 && p->type < 0xC000 ? s_->systemGroupId : OB_NO_GROUP;
    return {ot_word(ot_build_simple_refpak(s_, p, group)), OT_STYLE_REFPKT, p->type};
  }
  // getcontextservice on a receiver: its result and the service object.
  std::int32_t service(const char16_t* name, OB_OBJECT** out, std::uint16_t declared = OB_CLASS_SERVICE) {
    OT_DATA_NODE* v = place(object_variable(declared));
    const std::int32_t r = number(call(receiver(), ob_get_service, {text(name), ref(v)}));
    *out = (v->style & 1) ? nullptr : ot_ptr<OB_OBJECT>(v);
    if (*out) made_.push_back(*out);
    return r;
  }
  std::u16string class_of(OB_OBJECT* o) { return o ? ob_get_obinst_class_name(s_, o) : u"<none>"; }
  OB_OBJECT* receiver() {
    if (!receiver_) {
      void* made = nullptr;
      EXPECT_TRUE(rt_create_obinst(s_, u"nonvisualobject", &made));
      receiver_ = static_cast<OB_OBJECT*>(made);
      made_.push_back(receiver_);
    }
    return receiver_;
  }
  std::u16string text_answer(OB_OBJECT* on, Handler h, std::int32_t* result) {
    OT_DATA_NODE* v = place(text(u"untouched"));
    *result = number(call(on, h, {ref(v)}));
    return ot_ptr<char16_t>(v);
  }
  std::int32_t number_answer(OB_OBJECT* on, Handler h, std::int32_t* result) {
    OT_DATA_NODE* v = place({99, 0x0500, OT_INTEGER});
    *result = number(call(on, h, {ref(v)}));
    return static_cast<std::int16_t>(v->value);
  }
  // getcontextkeywords: its result and the array it assigned.
  std::int32_t keywords(OB_OBJECT* on, const char16_t* keyword, std::vector<std::u16string>* values) {
    OT_DATA_NODE* v = place({0, 0x2D01, OT_STRING});
    const std::int32_t r = number(call(on, ob_get_context_keywords, {text(keyword), ref(v)}));
    EXPECT_FALSE(v->style & 1);  // an array is assigned also when there is no value
    *values = strings(*v);
    return r;
  }
  std::vector<std::u16string> strings(const OT_DATA_NODE& r) {
    std::vector<std::u16string> out;
    void* a = ot_ptr<void>(&r);
    for (std::uint32_t i = 0; a && i < kvvm::ot::seams().array_count(s_, a); ++i)
      out.push_back(ot_ptr<char16_t>(kvvm::ot::seams().array_item(s_, a, i, false)));
    return out;
  }

  std::vector<OT_DATA_NODE> args_;
  std::deque<OT_DATA_NODE> places_;
  std::vector<OB_OBJECT*> made_;
  OB_OBJECT* receiver_ = nullptr;
};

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
    EXPECT_EQ(service(c.name, &made), c.result) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    EXPECT_EQ(class_of(made), c.made);
  }
  // A null name gives a null result and no object.
  OT_DATA_NODE* v = place(object_variable());
  const OT_DATA_NODE r = call(receiver(), ob_get_service, {{0, 0x0D01, OT_STRING}, ref(v)});
  EXPECT_TRUE(r.style & 1);
  EXPECT_TRUE(v->style & 1);
}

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
  EXPECT_EQ(number(call(info, ob_get_ci_host_object, {ref(host)})), -1);
  EXPECT_TRUE(host->style & 1);
  // A missing answer place gives a null result.
  EXPECT_TRUE(call(info, ob_get_ci_name, {}).style & 1);
}

TEST_F(ContextServices, AHostsProviderAndInterfaceAnswerFirstAndTheRuntimeFillsIn) {
  HostProvider host;
  ob_set_session_icontext(s_, &host);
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
  call(info, ob_destroy_ci, {});
  EXPECT_EQ(host.info.refs, 1u);

  // What the host cannot make, the default provider makes.
  OB_OBJECT* keyword = nullptr;
  EXPECT_EQ(service(u"Keyword", &keyword), 1);
  EXPECT_EQ(class_of(keyword), u"contextkeyword");
  // A service whose status is not 0 is destroyed and its status answered.
  OB_OBJECT* busy = nullptr;
  EXPECT_EQ(service(u"Busy", &busy), 5);
  EXPECT_EQ(busy, nullptr);
  EXPECT_EQ(host.asked, (std::vector<std::u16string>{u"ContextInformation", u"Keyword", u"Busy"}));

  ob_set_session_icontext(s_, nullptr);
  EXPECT_EQ(host.refs, 1u);
}

TEST_F(ContextServices, KeywordsComeFromTheHostElseFromTheEnvironment) {
  OB_OBJECT* keyword = nullptr;
  ASSERT_EQ(service(u"Keyword", &keyword), 1);
  std::vector<std::u16string> values;
  ::setenv("KV_CONTEXT_TEST_KEYWORD", "north", 1);
  EXPECT_EQ(keywords(keyword, u"KV_CONTEXT_TEST_KEYWORD", &values), 1);
  EXPECT_EQ(values, std::vector<std::u16string>{u"north"});
  ::unsetenv("KV_CONTEXT_TEST_KEYWORD");
  EXPECT_EQ(keywords(keyword, u"KV_CONTEXT_TEST_KEYWORD", &values), -1);
  EXPECT_TRUE(values.empty());

  // A host answers its own keywords; the others still come from the environment.
  HostKeywords host;
  host.AddRef();
  ob_set_ptr_field(s_, keyword, OB_SERVICE_HOST_FIELD, &host);
  EXPECT_EQ(keywords(keyword, u"component", &values), 1);
  EXPECT_EQ(values, (std::vector<std::u16string>{u"orders", u"billing"}));
  ::setenv("KV_CONTEXT_TEST_KEYWORD", "south", 1);
  EXPECT_EQ(keywords(keyword, u"KV_CONTEXT_TEST_KEYWORD", &values), 1);
  EXPECT_EQ(values, std::vector<std::u16string>{u"south"});
  ::unsetenv("KV_CONTEXT_TEST_KEYWORD");
}

TEST_F(ContextServices, TheDefaultProviderGivesNoInterfaceAndAnApplicationClassReplacesAService) {
  void* out = &out;
  EXPECT_EQ(ob_default_context_provider()->QueryInterface(kvp::IID_IUnknown, &out),
            static_cast<kvp::HRESULT>(0x80004002u));
  EXPECT_EQ(out, nullptr);

  std::string error;
  auto w = kvbuild::LibraryWriter::open(kLib, &error);
  ASSERT_TRUE(w) << error;
  for (const kvbuild::Group& g : {obtest::user_group(u"ordersservice", u"service"),
                                  obtest::user_group(u"keywordbook", u"nonvisualobject")}) {
    auto built = kvbuild::build_group(g, kvbuild::BuildOptions{}, &error);
    ASSERT_TRUE(built) << error;
    ASSERT_EQ(w->write_group(*built), 0);
  }
  w.reset();
  const char16_t* list[] = {kLib};
  ob_set_liblist(s_, list, 1, 0);
  OB_OBJECT* made = nullptr;
  EXPECT_EQ(service(u"ordersservice", &made), 1);
  EXPECT_EQ(class_of(made), u"ordersservice");
  // A class of the name that is no service does not replace the table's.
  EXPECT_EQ(service(u"keywordbook", &made), 1);
  EXPECT_EQ(class_of(made), u"contextkeyword");

  // A variable takes an object of its class or of a descendant, never one
  // of an ancestor.
  OB_OBJECT* plain = nullptr;
  EXPECT_EQ(service(u"Service", &plain), 1);
  OT_DATA_NODE* narrow = place(object_variable(OB_CLASS_CONTEXT_INFORMATION));
  const OT_DATA_NODE packet = ref(narrow);
  ot_assign_ref_obinst(s_, ot_ptr<void>(&packet), plain, 0, OB_CLASS_CONTEXT_INFORMATION);
  EXPECT_TRUE(narrow->style & 1);
  EXPECT_TRUE(pending());
}

}  // namespace
