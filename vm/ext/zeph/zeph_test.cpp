// Hosted components against the stand-in of the repository library and a
// compiled component class over the catalogue's system classes: loading a
// component from its repository properties, the life of an instance from
// the first dispatch to the last, its lifecycle events, method and property
// calls by name, the failure policy and the server log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/extcall/extcall.h"
#include "base/heap/kvheap.h"
#include "base/services/services.h"
#include "vm/ext/testing/kvni_testing.h"
#include "vm/ext/zeph/testing/zeph_stream_testing.h"
#include "vm/dkv/appserver/zephmarsh.h"
#include "vm/dkv/appserver/zephserve.h"
#include "vm/dkv/appserver/zephvalue.h"
#include "base/contracts/resultset.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obvalue.h"
#include "vm/ext/zeph/zephhost.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obprocmgr.h"
#include "platform/com/classobj.h"
#include "platform/file/testing/scratch_folder.h"
#include "vm/dkv/remote/obcontext.h"
#include "vm/typedef/td_testing.h"
#include "vm/values/otarray.h"

namespace {

using namespace kvvm::zeph;

std::string narrow(const std::u16string& t) { return std::string(t.begin(), t.end()); }

// The server's log and transaction, as the server would install them.
struct ServerLog final : KVServerLogService {
  std::vector<std::u16string> lines;
  bool echo = false;  // also to stderr, where a death test reads it
  std::int32_t Which() override { return 1; }
  std::int32_t Reserved() override { return 0; }
  std::int32_t WriteLog(const char16_t* text) override {
    lines.emplace_back(text);
    if (echo) std::fputs(narrow(text).c_str(), stderr);
    return 0;
  }
  bool has(const std::u16string& line) const {
    for (const auto& l : lines) {
      if (l == line + u"\n") return true;
    }
    return false;
  }
  std::string all() const {
    std::string out;
    for (const auto& l : lines) out += narrow(l);
    return out;
  }
};
struct Transaction final : KVTxnServerService {
  int aborts = 0;
  std::int32_t Which() override { return 1; }
  std::int32_t Reserved() override { return 0; }
  std::int32_t SetComplete() override { return 0; }
  std::int32_t SetAbort() override {
    ++aborts;
    return 0;
  }
  std::int32_t EnableCommit() override { return 0; }
  std::int32_t DisableCommit() override { return 0; }
  std::int32_t IsInTransaction() override { return 1; }
  std::int32_t IsTransactionDoomed() override { return 0; }
};

using Stream = zephtest::MemoryStream;

// The marshalling object of a call: hands the routine the arguments the test
// gave and records the reply.
class Call final : public ZephServerCall {
 public:
  static inline std::vector<OT_DATA_NODE> arguments;
  static inline std::string log;
  static inline bool failRead = false;

  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    if (--refs_ == 0) {
      delete this;
      return 0;
    }
    return refs_;
  }
  void setSequenceNumber(std::uint32_t) override {}
  std::uint32_t getSequenceNumber() override { return 0; }
  kvp::HRESULT setKind(std::int32_t) override { return 0; }
  kvp::HRESULT setTarget(OB_OBJECT*) override { return 0; }
  kvp::HRESULT setRoutineNumber(std::uint16_t n, std::int32_t) override {
    routine_ = n;
    return 0;
  }
  kvp::HRESULT setRoutineName(const char16_t*, std::int32_t) override { return 0; }
  kvp::HRESULT setFieldNumber(std::uint16_t n) override {
    field_ = n;
    return 0;
  }
  kvp::HRESULT setValues(std::uint16_t count, OT_DATA_NODE* values) override {
    templates_ = count;
    (void)values;
    return 0;
  }
  kvp::HRESULT finish() override { return 0; }
  kvp::HRESULT replyWithResult(OT_DATA_NODE* result, std::int32_t) override {
    log += "result " + (result ? std::to_string(static_cast<std::int32_t>(result->value)) : std::string("none")) + ";";
    return 0;
  }
  kvp::HRESULT replyWithError(const RT_ERROR_STRUCT*) override {
    log += "error;";
    return 0;
  }
  kvp::HRESULT replyWithException(OB_OBJECT*) override { return 0; }
  kvp::HRESULT processReply(kvp::HRESULT, OB_REQUEST*) override { return 0; }
  kvp::HRESULT releaseTarget() override { return 0; }
  kvp::HRESULT getTarget(OB_OBJECT** out) override {
    *out = target_;
    return 0;
  }
  kvp::HRESULT destroyTarget() override { return 0; }
  kvp::HRESULT getRoutineNumber(std::uint16_t* n, std::int32_t* synchronous) override {
    *n = routine_;
    *synchronous = 1;
    return 0;
  }
  kvp::HRESULT getRoutineName(const char16_t** name, std::int32_t*) override {
    *name = nullptr;
    return kvp::E_FAIL;
  }
  kvp::HRESULT getFieldNumber(std::uint16_t* n) override {
    *n = field_;
    return 0;
  }
  kvp::HRESULT getName(const char16_t** name) override {
    *name = u"call";
    return 0;
  }
  kvp::HRESULT getValueCount(std::uint16_t* count) override {
    *count = static_cast<std::uint16_t>(values_.size());
    return 0;
  }
  kvp::HRESULT getValues(OT_DATA_NODE** values) override {
    *values = values_.data();
    return 0;
  }
  kvp::HRESULT getResult(OT_DATA_NODE*) override { return 0; }
  void setGroup(std::uint16_t) override {}
  void expectResult() override { log += "expects;"; }
  void enterSession(std::uint16_t, std::uint16_t returnType) override {
    log += "current " + std::to_string(returnType) + ";";
  }
  void leaveSession() override { log += "left;"; }
  kvp::HRESULT readRequest(std::int32_t kind, kvp::IUnknown*, std::u16string_view name, OB_OBJECT* instance) override {
    log += "read " + std::to_string(kind) + " " + narrow(std::u16string(name)) + " with " + std::to_string(templates_) + ";";
    if (failRead) return kvp::E_FAIL;
    target_ = instance;
    values_ = arguments;
    return 0;
  }

 private:
  ~Call() = default;
  std::uint32_t refs_ = 1;
  std::uint16_t routine_ = 0xFFFF, field_ = 0xFFFF, templates_ = 0;
  OB_OBJECT* target_ = nullptr;
  std::vector<OT_DATA_NODE> values_;
};

// The package name of the component context each call was made with.
std::string g_callContext;
ZephServerCall* make_call(kvp::IUnknown* context, ob_this* session, kvp::IUnknown*, ZephStream*) {
  auto* c = static_cast<ZephComponentContext*>(context);
  g_callContext = c && c->session() == session ? narrow(c->packageName()) : "<none>";
  return new Call();
}

kvbuild::Routine routine(const char16_t* name, std::vector<kvbuild::Arg> args, const char* code,
                         const char16_t* ret) {
  kvbuild::Routine r = kvnitest::routine(name, std::move(args), ret);
  r.assembly = code;
  return r;
}
kvbuild::Routine event(const char16_t* name, std::uint16_t id, const char* code) {
  kvbuild::Routine e = routine(name, {}, code, u"long");
  e.event = true;
  e.event_id = id;
  return e;
}

// A routine whose by-reference parameter is only returned.
kvbuild::Routine out_only() {
  kvbuild::Routine r = routine(u"fill", {kvnitest::arg(u"long", 1)},
                               "SM_PUSH_LOCAL_ARGREF_LV local:n__out\nSM_PUSH_CONST_LONG 9L\nSM_ASSIGN_LONG 2\nSM_RETURN\n",
                               u"");
  r.args[0].name = u"n__out";
  return r;
}

// A routine whose by-reference parameter is a bounded integer[2,2], which it leaves as it came.
kvbuild::Routine keep_grid() {
  kvbuild::Routine r = routine(u"keep", {kvnitest::arg(u"integer", 1)}, "SM_RETURN\n", u"");
  r.args[0].array = kvbuild::ArrayBounds{true, {{1, 2}, {1, 2}}};
  return r;
}

// The component class: a method, a property and two of the lifecycle events.
kvbuild::Group component_group(bool withEvents) {
  kvbuild::Group g;
  g.name = u"n_comp";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& c = g.add_class(u"n_comp", u"nonvisualobject");
  c.fields = {kvnitest::field(u"total", u"long")};
  c.routines = {
      routine(u"twice", {kvnitest::arg(u"long")},
              "SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_CONST_LONG 2L\nSM_MULT_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
              u"long"),
      routine(u"outonly", {kvnitest::arg(u"long", 2)}, "SM_RETURN\n", u""),
      routine(u"bump", {kvnitest::arg(u"long", 1)},
              "SM_PUSH_LOCAL_ARGREF_LV local:a0\nSM_PUSH_LOCAL_ARGREF local:a0\nSM_PUSH_CONST_LONG 1L\nSM_ADD_LONG\n"
              "SM_ASSIGN_LONG 2\nSM_RETURN\n",
              u""),
      out_only(),
      keep_grid(),
      // Names that begin like a property's accessor but are methods.
      routine(u"_gerund", {}, "SM_PUSH_CONST_LONG 3L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n", u"long"),
      routine(u"_generate", {}, "SM_PUSH_CONST_LONG 4L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n", u"long"),
      routine(u"addto", {kvnitest::arg(u"long", 1), kvnitest::arg(u"long")},
              "SM_PUSH_LOCAL_ARGREF_LV local:a0\nSM_PUSH_LOCAL_ARGREF local:a0\nSM_PUSH_LOCAL_VAR local:a1\n"
              "SM_ADD_LONG\nSM_ASSIGN_LONG 2\nSM_RETURN\n",
              u""),
      routine(u"divide", {kvnitest::arg(u"long")},
              "SM_PUSH_CONST_LONG 1L\nSM_PUSH_LOCAL_VAR local:a0\nSM_DIV_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
              u"long"),
  };
  if (withEvents) {
    c.routines.push_back(event(u"kvm_component_activate", 672,
                               "SM_PUSH_CONST_LONG 0L\nSM_PUSH_CONST_LONG 1L\nSM_SUB_LONG\nSM_STORE_RETURN_VAL 1\n"
                               "SM_RETURN\n"));
    c.routines.push_back(event(u"kvm_component_canbepooled", 674,
                               "SM_PUSH_CONST_LONG 256L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"));
  }
  return g;
}

using StandinSet = void (*)(const char16_t*, const char16_t* const*, std::uint32_t);
using StandinLog = const char* (*)();

constexpr const char16_t* kApp = kPropAppName;
constexpr const char16_t* kClass = kPropClass;
constexpr const char16_t* kLibs = kPropLibraryList;
constexpr const char16_t* kCookie = kPropCookie;
constexpr const char16_t* kMachine = kPropMachineCode;
constexpr const char16_t* kLive = kPropLiveEdit;
constexpr const char16_t* kDebug = kPropDebug;

class HostedComponent : public tdtest::SystemGroupTest {
 protected:
  void SetUp() override {
    SystemGroupTest::SetUp();
    ::unsetenv("KVOnFatalError");
    ::unsetenv("KVRollbackOnRTError");
    ::unsetenv("ZEPH_LOGFILE");
    reset_settings_for_testing();
    previousLog_ = KV_SetContextService(3, &log_);
    previousTxn_ = KV_SetContextService(1, &txn_);
    std::int32_t ok = 0, loaded = 0;
    standin_ = os_openlib(u"kvzeph120.dll", &ok, &loaded);
    ASSERT_NE(standin_, nullptr);
    set_ = reinterpret_cast<StandinSet>(os_get_funcptr(u"kvzeph120_standin_set", standin_));
    debugLog_ = reinterpret_cast<StandinLog>(os_get_funcptr(u"kvzeph120_standin_log", standin_));
    previousMaker_ = install_server_call_maker(make_call);
    Call::arguments.clear();
    Call::log.clear();
    Call::failRead = false;
    // Sessions of the process manager are this test's session.
    calls_ = kvvm::ob::default_session_calls();
    calls_.make_session = [](void*, const char16_t*, std::uint32_t, const char16_t* const*, std::int32_t,
                             kvp::IUnknown*, kvp::IUnknown** out) -> kvp::HRESULT {
      OB_LOCAL_SESSION* s = ob_get_local_classes(current()->s_);
      s->AddRef();
      *out = s;
      return 0;
    };
    calls_.end = [](kvp::IUnknown*) {};
    previousCalls_ = kvvm::ob::install_session_calls(&calls_);
    current() = this;
    folder_ = kvp::testing::make_scratch_folder("zeph_test_");
    ASSERT_FALSE(folder_.empty());
    touch("a.kvd");
    touch("b.kvd");
  }
  void TearDown() override {
    kvvm::ob::install_session_calls(previousCalls_);
    install_server_call_maker(previousMaker_);
    KV_SetContextService(3, previousLog_);
    KV_SetContextService(1, previousTxn_);
    if (standin_) os_closelib(standin_);
    std::filesystem::remove_all(folder_);
    ::unsetenv("ZEPHRAN");
    SystemGroupTest::TearDown();
  }
  static HostedComponent*& current() {
    static HostedComponent* c = nullptr;
    return c;
  }
  void touch(const std::string& name) { std::ofstream(folder_ / name) << "x"; }
  // The Windows path of a file of the test's folder.
  std::u16string path(const std::string& name) {
    const std::string p = (folder_ / name).string();
    return u"C:" + std::u16string(p.begin(), p.end());
  }
  void repository(const char16_t* component, std::vector<std::pair<const char16_t*, std::u16string>> props) {
    texts_.clear();
    texts_.reserve(props.size());
    std::vector<const char16_t*> flat;
    for (auto& [n, v] : props) texts_.push_back(v);
    for (std::size_t i = 0; i < props.size(); ++i) {
      flat.push_back(props[i].first);
      flat.push_back(texts_[i].c_str());
    }
    set_(component, flat.data(), static_cast<std::uint32_t>(props.size()));
  }
  // A component whose class is n_comp in a library of the session's list.
  ZephComponentRecord* component(bool withEvents = true, std::vector<std::pair<const char16_t*, std::u16string>> more = {}) {
    library({component_group(withEvents)});
    std::vector<std::pair<const char16_t*, std::u16string>> props = {
        {kApp, u"shop"}, {kClass, u"n_comp"}, {kLibs, path("a.kvd")}};
    for (auto& p : more) props.push_back(p);
    repository(u"pkg/comp", props);
    return new_ZephComponent(u"pkg/comp");
  }
  std::int32_t dispatch(ZephInstanceRecord* r, const char* member, std::int32_t code, Stream* stream = nullptr) {
    Stream local;
    Stream* s = stream ? stream : &local;
    ZephRequest8 request{nullptr, member};
    r->dispatch(r, s, &request, code);
    return s->errorCode();
  }

  ServerLog log_;
  Transaction txn_;
  KVContextService* previousLog_ = nullptr;
  KVContextService* previousTxn_ = nullptr;
  kvp::HMODULE standin_ = nullptr;
  StandinSet set_ = nullptr;
  StandinLog debugLog_ = nullptr;
  ServerCallMaker previousMaker_ = nullptr;
  kvvm::ob::SessionCalls calls_{};
  const kvvm::ob::SessionCalls* previousCalls_ = nullptr;
  std::filesystem::path folder_;
  std::vector<std::u16string> texts_;
};

TEST_F(HostedComponent, AComponentIsFilledFromItsRepositoryProperties) {
  // Names, libraries split at semicolons (empty names skipped), flags.
  repository(u"pkg/sub/comp", {{kApp, u"shop"},
                               {u"COM.HALCYRA.ZEPHRAN.COMPONENT.KV.CLASS", u"n_comp"},
                               {kLibs, path("a.kvd") + u";;" + path("b.kvd")},
                               {kLive, u"TRUE"},
                               {kDebug, u"no"}});
  ZephComponentRecord* r = new_ZephComponent(u"pkg/sub/comp");
  ASSERT_NE(r, nullptr) << log_.all();
  CKV_Component* c = r->component;
  EXPECT_EQ(std::u16string(c->className()), u"n_comp");
  EXPECT_EQ(std::u16string(c->applicationName()), u"shop");
  ASSERT_EQ(c->libraryCount(), 2u);
  EXPECT_EQ(std::u16string(c->libraries()[1]), path("b.kvd"));
  EXPECT_EQ(std::u16string(c->packageName()), u"pkg/sub");
  EXPECT_EQ(std::u16string(c->componentName()), u"comp");
  EXPECT_TRUE(c->liveEdit());
  EXPECT_FALSE(c->debug());
  EXPECT_TRUE(log_.lines.empty());
  c->release();
  KvHeap_free(r);

  // Without a slash the whole name is the package.
  repository(u"flat", {{kApp, u"shop"}, {kClass, u"n_comp"}, {kLibs, path("a.kvd")}});
  r = new_ZephComponent(u"flat");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::u16string(r->component->packageName()), u"flat");
  EXPECT_EQ(std::u16string(r->component->componentName()), u"");
  r->component->release();
  KvHeap_free(r);
}

TEST_F(HostedComponent, ACookieLooksForDollarLibrariesInTheRepositoryFolder) {
  const std::string p = folder_.string();
  ::setenv("ZEPHRAN", ("C:" + p).c_str(), 1);
  std::filesystem::create_directories(folder_ / "Repository/Component/pkg/comp/C3");
  std::ofstream(folder_ / "Repository/Component/pkg/comp/C3/lib.kvd") << "x";
  repository(u"pkg/comp", {{kApp, u"shop"}, {kClass, u"n_comp"}, {kLibs, u"$lib.kvd"}, {kCookie, u"3"}});
  ZephComponentRecord* r = new_ZephComponent(u"pkg/comp");
  ASSERT_NE(r, nullptr) << log_.all();
  EXPECT_EQ(std::u16string(r->component->libraries()[0]),
            u"C:" + std::u16string(p.begin(), p.end()) + u"\\Repository\\Component\\pkg\\comp\\C3\\lib.kvd");
  r->component->release();
  KvHeap_free(r);

  // A "$" library cannot step out of the folder, even to a file that is there.
  std::ofstream(folder_ / "Repository/Component/pkg/comp/out.kvd") << "x";
  for (const char16_t* name : {u"$..\\out.kvd", u"$sub/../../out.kvd"}) {
    log_.lines.clear();
    repository(u"pkg/comp", {{kApp, u"shop"}, {kClass, u"n_comp"}, {kLibs, name}, {kCookie, u"3"}});
    EXPECT_EQ(new_ZephComponent(u"pkg/comp"), nullptr) << narrow(name);
    EXPECT_TRUE(log_.has(
        u"KV Unable to get component class, application name or librarylist from repository for pkg/comp"))
        << log_.all();
  }
}

TEST_F(HostedComponent, ARepositoryThatLacksWhatTheComponentNeedsRefusesIt) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char16_t*, std::u16string>> props;
  };
  const std::vector<Case> cases = {
      {"a missing library", {{kApp, u"shop"}, {kClass, u"n_comp"}, {kLibs, path("a.kvd") + u";" + path("none.kvd")}}},
      {"no class", {{kApp, u"shop"}, {kLibs, path("a.kvd")}}},
      {"an empty library list", {{kApp, u"shop"}, {kClass, u"n_comp"}, {kLibs, u""}}},
  };
  for (const Case& c : cases) {
    log_.lines.clear();
    repository(u"pkg/comp", c.props);
    EXPECT_EQ(new_ZephComponent(u"pkg/comp"), nullptr) << c.what;
    EXPECT_TRUE(log_.has(
        u"KV Unable to get component class, application name or librarylist from repository for pkg/comp"))
        << c.what << ": " << log_.all();
  }
  log_.lines.clear();
  EXPECT_EQ(new_ZephComponent(u"pkg/unknown"), nullptr);
  EXPECT_TRUE(log_.has(u"KV Unable to get component information from repository for pkg/unknown")) << log_.all();
}

// The server's own stream: the distributed-object layer's call message reads
// the arguments from it and writes the result, or the component's run-time
// error, back onto it.
TEST_F(HostedComponent, CallsReadTheirArgumentsFromTheServersStreamAndAnswerOnIt) {
  install_server_call_maker(nullptr);
  ZephComponentRecord* c = component();
  ASSERT_NE(c, nullptr) << log_.all();
  ZephInstanceRecord* r = c->createInstance(c);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(dispatch(r, "$", kCodeFirst), 0);

  Stream call;
  call.writeLong(21);
  EXPECT_EQ(dispatch(r, "twice", 2, &call), kStatusOk) << log_.all();
  std::int32_t answer = 0;
  ASSERT_EQ(call.readLong(&answer), 0) << "the reply follows the arguments";
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(call.notes, "end;");

  Stream set;
  set.writeLong(7);
  EXPECT_EQ(dispatch(r, "_set_total", 3, &set), kStatusOk);
  EXPECT_EQ(set.at, set.bytes.size()) << "a property write answers nothing";
  Stream get;
  EXPECT_EQ(dispatch(r, "_get_total", 3, &get), kStatusOk);
  ASSERT_EQ(get.readLong(&answer), 0);
  EXPECT_EQ(answer, 7);

  // A by-reference argument comes back after the result.
  Stream bump;
  bump.writeLong(41);
  EXPECT_EQ(dispatch(r, "bump", 2, &bump), kStatusOk) << log_.all();
  ASSERT_EQ(bump.readLong(&answer), 0);
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(bump.at, bump.bytes.size());

  // A parameter that is only returned is not read from the request.
  Stream fill;
  EXPECT_EQ(dispatch(r, "fill", 2, &fill), kStatusOk) << log_.all();
  ASSERT_EQ(fill.readLong(&answer), 0);
  EXPECT_EQ(answer, 9);
  EXPECT_EQ(fill.at, fill.bytes.size());

  // A bounded parameter is read in its declared shape, without a count, and
  // goes back the same way.
  Stream grid;
  for (std::int16_t v : {5, 6, 7, 8}) grid.writeShort(v);
  EXPECT_EQ(dispatch(r, "keep", 2, &grid), kStatusOk) << log_.all();
  for (std::int16_t v : {5, 6, 7, 8}) {
    std::int16_t item = 0;
    ASSERT_EQ(grid.readShort(&item), 0);
    EXPECT_EQ(item, v);
  }
  EXPECT_EQ(grid.at, grid.bytes.size());

  // A run-time error travels as the component's user exception with its
  // number, line and names.
  Stream failing;
  failing.writeLong(0);
  EXPECT_EQ(dispatch(r, "divide", 2, &failing), kStatusScriptFailed);
  EXPECT_NE(failing.notes.find("user exception;"), std::string::npos) << failing.notes;
  char* text = nullptr;
  std::uint32_t length = 0;
  ASSERT_EQ(failing.readString(&text, &length), 0);
  EXPECT_EQ(std::string(text, length), "IDL:NRV/KVUserException:1.0");
  kvp::orb::memory_free(text, 0);
  ASSERT_EQ(failing.readString(&text, &length), 0);
  const std::string member(text, length);
  kvp::orb::memory_free(text, 0);
  kvvm::dkv::ZephComponentError parsed;
  ASSERT_TRUE(kvvm::dkv::zeph_parse_component_error(member, &parsed)) << member;
  EXPECT_EQ(parsed.number, 1) << member;
  EXPECT_EQ(narrow(parsed.text).substr(0, 14), "Divide by zero");
  EXPECT_NE(log_.all().find("Runtime Error in KV Component: Divide by zero"), std::string::npos) << log_.all();

  // Arguments the stream does not hold are not read, and the routine does not run.
  Stream cut;
  EXPECT_EQ(dispatch(r, "twice", 2, &cut), kStatusNotRead);

  dispatch(r, "$", kCodeLast);
  c->component->release();
  KvHeap_free(c);
}

// An instance answers its requests through one call message that it keeps:
// whatever a call left in it (a by-reference argument read before the
// request ran short, a run-time error already written, null indicators
// that never came), the next call reads and answers exactly as the same
// call does on a fresh instance.
TEST_F(HostedComponent, ACallLeavesNothingOfItselfForTheNextCallOfItsInstance) {
  install_server_call_maker(nullptr);
  ZephComponentRecord* c = component();
  ASSERT_NE(c, nullptr) << log_.all();
  struct Request {
    const char* member;
    std::vector<std::int32_t> longs;
  };
  // The status, the stream's notes and every byte on it (arguments and reply).
  const auto run = [&](ZephInstanceRecord* r, const Request& q) {
    Stream s;
    for (std::int32_t v : q.longs) s.writeLong(v);
    std::string out = std::to_string(dispatch(r, q.member, 2, &s)) + " " + s.notes + " ";
    for (std::uint8_t b : s.bytes) out += std::to_string(b) + ",";
    return out;
  };
  const auto start = [&] {
    ZephInstanceRecord* r = c->createInstance(c);
    EXPECT_NE(r, nullptr);
    if (r != nullptr) {
      EXPECT_EQ(dispatch(r, "$", kCodeFirst), 0);
    }
    return r;
  };
  // Each with the status it ends in.
  const std::vector<std::pair<Request, std::string>> firsts = {
      {{"addto", {5}}, "18 "},      // its by-reference argument read, the second missing
      {{"divide", {0}}, "1 "},      // a run-time error written as the reply
      {{"twice__N", {21}}, "18 "},  // the value read, its null indicators missing
      {{"twice", {21}}, "0 "},
  };
  const std::vector<Request> seconds = {{"twice", {21}}, {"divide", {0}}, {"addto", {41, 1}}, {"twice__N", {21}}};
  std::vector<std::string> fresh;
  for (const Request& q : seconds) {
    ZephInstanceRecord* r = start();
    ASSERT_NE(r, nullptr);
    fresh.push_back(run(r, q));
    dispatch(r, "$", kCodeLast);
  }
  EXPECT_EQ(fresh[0].substr(0, 2), "0 ");
  EXPECT_EQ(fresh[1].substr(0, 2), "1 ") << "the run-time error is the component's exception";
  EXPECT_NE(fresh[1].find("user exception;"), std::string::npos) << fresh[1];
  EXPECT_EQ(fresh[2].substr(0, 2), "0 ");
  EXPECT_EQ(fresh[3].substr(0, 3), "18 ") << "the null indicators are missing";

  ZephInstanceRecord* r = start();
  ASSERT_NE(r, nullptr);
  for (const auto& [first, status] : firsts) {
    for (std::size_t i = 0; i < seconds.size(); ++i) {
      EXPECT_EQ(run(r, first).substr(0, status.size()), status) << first.member;
      EXPECT_EQ(run(r, seconds[i]), fresh[i]) << seconds[i].member << " after " << first.member;
    }
  }
  dispatch(r, "$", kCodeLast);
  c->component->release();
  KvHeap_free(c);
}

// What a script leaves as its exception goes back by its kind: a CORBA
// system exception as the stream's error code, a run-time error as the
// component's user exception, any other object as a user exception of the
// component's module with its fields after the first.
TEST_F(HostedComponent, AnExceptionTravelsAsASystemExceptionARuntimeErrorOrAUserException) {
  const auto group = [](const char16_t* name) {
    kvbuild::Group g;
    g.name = name;
    g.object_type = kvbuild::kObjUserObject;
    kvbuild::Class& c = g.add_class(name, u"nonvisualobject");
    c.fields = {kvnitest::field(u"first", u"long"), kvnitest::field(u"amount", u"long")};
    return g;
  };
  library({group(u"overdrawn"), group(u"corbabadparam"), group(u"corbasomethingelse")});
  const auto reply = [&](const char16_t* className, Stream* stream) {
    void* made = nullptr;
    EXPECT_TRUE(rt_create_obinst(s_, className, &made)) << narrow(className);
    auto* exception = static_cast<OB_OBJECT*>(made);
    if (std::u16string(className) == u"overdrawn") {
      OT_DATA_NODE amount{250, 0x1D00, OT_LONG};
      exception->setField(1, &amount);
    }
    if (std::u16string(className) == u"runtimeerror") {
      OT_DATA_NODE text{ot_word(ob_dup_string(s_, u"Bad index")), 0x0D00, OT_STRING};
      OT_DATA_NODE number{5, 0x1D00, OT_LONG}, line{12, 0x0500, OT_INTEGER};
      exception->setField(RT_EXC_TEXT, &text);
      exception->setField(RT_EXC_NUMBER, &number);
      exception->setField(RT_EXC_LINE, &line);
    }
    ZephServerCall* call = zeph_make_server_marshaling(nullptr, s_, nullptr, stream);
    EXPECT_NE(call, nullptr);
    EXPECT_EQ(call->replyWithException(exception), 0);
    call->Release();
    ob_destroy_obinst(s_, exception);
  };
  const auto text = [](Stream* s) {
    char* t = nullptr;
    std::uint32_t n = 0;
    if (s->readString(&t, &n) != 0) return std::string("<none>");
    std::string out(t, n);
    kvp::orb::memory_free(t, 0);
    return out;
  };

  Stream bad, other;
  reply(u"CORBABadParam", &bad);
  EXPECT_EQ(bad.errorCode(), 4);
  EXPECT_TRUE(bad.bytes.empty());
  reply(u"CORBASomethingElse", &other);
  EXPECT_EQ(other.errorCode(), 1) << "a class of another name is the module's user exception";

  Stream failed;
  reply(u"runtimeerror", &failed);
  EXPECT_EQ(failed.notes, "user exception;");
  EXPECT_EQ(text(&failed), "IDL:NRV/KVUserException:1.0");
  kvvm::dkv::ZephComponentError parsed;
  ASSERT_TRUE(kvvm::dkv::zeph_parse_component_error(text(&failed), &parsed));
  EXPECT_EQ(parsed.number, 5);
  EXPECT_EQ(parsed.line, 12);
  EXPECT_EQ(narrow(parsed.text), "Bad index");
  EXPECT_TRUE(log_.has(u"Runtime Error in KV Component: Bad index")) << log_.all();

  Stream user;
  reply(u"overdrawn", &user);
  EXPECT_EQ(user.errorCode(), 1);
  EXPECT_EQ(text(&user), "IDL:/overdrawn:1.0") << "no component context: no module";
  std::int32_t amount = 0;
  ASSERT_EQ(user.readLong(&amount), 0);
  EXPECT_EQ(amount, 250);
  EXPECT_EQ(user.at, user.bytes.size());
}

TEST_F(HostedComponent, AnInstanceRunsItsMethodsAndPropertiesInASessionOfItsOwn) {
  ZephComponentRecord* c = component();
  ASSERT_NE(c, nullptr) << log_.all();
  ZephInstanceRecord* r = c->createInstance(c);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(dispatch(r, "$", kCodeFirst), 0);
  ASSERT_NE(r->object->instance(), nullptr);

  Call::arguments = {{21, 0x1D00, OT_LONG}};
  EXPECT_EQ(dispatch(r, "twice", 2), 0) << log_.all();
  // The call is the session's current one from before its reading to after its reply.
  EXPECT_EQ(Call::log, "expects;current 2;read 1 twice with 1;result 42;left;");
  EXPECT_EQ(g_callContext, "pkg") << "the instance's component context";

  // Unknown members: 100 while the server gave an operation code, else 5;
  // a property write of a field the class lacks is 5 as well.
  EXPECT_EQ(dispatch(r, "nosuch", 2), kStatusNoMethodForCode);
  EXPECT_EQ(dispatch(r, "nosuch", 0), kStatusNoMember);
  EXPECT_EQ(dispatch(r, "_set_none", 3), kStatusNoMember);
  // A routine with an out-only argument cannot be called from the server.
  EXPECT_EQ(dispatch(r, "outonly", 0), kStatusNoMember);
  EXPECT_TRUE(log_.has(u"CORBA Runtime Error Occurs when try to invoke KV method nosuch in pkg/comp.")) << log_.all();
  EXPECT_EQ(txn_.aborts, 4) << "each of them rolls the transaction back";

  // Properties: _get_/_set_ with the name from the sixth character.
  Call::log.clear();
  Call::arguments = {{7, 0x1D00, OT_LONG}};
  EXPECT_EQ(dispatch(r, "_set_total", 3), 0);
  Call::arguments.clear();
  EXPECT_EQ(dispatch(r, "_get_total", 3), 0);
  EXPECT_EQ(Call::log,
            "current 0;read 2 _set_total with 1;result none;left;expects;current 0;read 3 _get_total with 0;result 7;"
            "left;");
  // Only "_get_" and "_set_" make a property access; a read of a property the
  // class lacks is unknown as a write is.
  const std::vector<std::pair<const char*, std::string>> names = {
      {"_gerund", "result 3;"}, {"_generate", "result 4;"}, {"_get_none", ""}};
  for (const auto& [member, result] : names) {
    Call::log.clear();
    EXPECT_EQ(dispatch(r, member, 0), result.empty() ? kStatusNoMember : kStatusOk) << member;
    EXPECT_EQ(Call::log.find("result") == std::string::npos ? "" : Call::log.substr(Call::log.find("result"), result.size()),
              result)
        << member << ": " << Call::log;
  }

  // A call that cannot be read from the stream is status 18.
  Call::failRead = true;
  EXPECT_EQ(dispatch(r, "twice", 2), kStatusNotRead);
  EXPECT_TRUE(log_.has(u"CORBA Runtime Error Occurs when try to invoke KV method twice in pkg/comp.")) << log_.all();
  EXPECT_EQ(txn_.aborts, 6) << "and so does the read of a missing property";
  Call::failRead = false;

  dispatch(r, "$", kCodeLast);
  c->component->release();
  KvHeap_free(c);
}

// What a call from the application server is to its session while it runs.
class CurrentServerCall : public tdtest::SystemGroupTest {
 protected:
  ZephServerCall* Call(Stream* stream, const char16_t* routine) {
    ZephServerCall* call = zeph_make_server_marshaling(nullptr, s_, nullptr, stream);
    call->setRoutineNumber(0, 1);
    call->setValues(0, nullptr);
    call->expectResult();
    EXPECT_EQ(call->readRequest(OB_CALL_INVOKE, nullptr, routine, nullptr), 0);
    return call;
  }
  // The component's run-time error that the stream carries.
  static kvvm::dkv::ZephComponentError Raised(Stream* stream) {
    kvvm::dkv::ZephComponentError parsed;
    char* text = nullptr;
    std::uint32_t length = 0;
    for (int i = 0; i < 2 && stream->readString(&text, &length) == 0; ++i) {
      const std::string t(text, length);
      kvp::orb::memory_free(text, 0);
      if (i == 0) EXPECT_EQ(t, "IDL:NRV/KVUserException:1.0");
      else EXPECT_TRUE(kvvm::dkv::zeph_parse_component_error(t, &parsed)) << t;
    }
    return parsed;
  }
};

TEST_F(CurrentServerCall, TheEngineAnnouncesResultSetsThatStandForTheResult) {
  EXPECT_EQ(obZephResultsetNotify(s_), kvp::E_FAIL) << "the session runs no call";
  struct Case {
    std::uint16_t returnType;
    bool toldTheStream;  // only the result-sets class is announced on the stream
    bool replies;        // a routine that returns no result set cannot answer so
  } cases[] = {{0x4105, true, true}, {0x40A1, false, true}, {OT_LONG, false, false}};
  for (const Case& k : cases) {
    Stream stream;
    ZephServerCall* call = Call(&stream, u"rows");
    call->enterSession(s_->systemGroupId, k.returnType);
    EXPECT_EQ(obZephResultsetNotify(s_), 0);
    EXPECT_EQ(obZephResultsetNotify(s_), 0);
    EXPECT_EQ(stream.notes, k.toldTheStream ? "end;result sets;" : "end;") << k.returnType;
    OT_DATA_NODE result{7, 0x1D00, OT_LONG};
    EXPECT_EQ(call->replyWithResult(&result, 0), k.replies ? 0 : kvp::E_FAIL) << k.returnType;
    EXPECT_TRUE(stream.bytes.empty()) << "no result value follows the result sets";
    EXPECT_EQ(stream.errorCode(), k.replies ? 0 : kvp::orb::MARSHAL);
    call->leaveSession();
    s_->flags &= ~kvvm::dkv::ZEPH_FLAG_RESULT_SETS;
    call->Release();
  }
  EXPECT_EQ(obZephResultsetNotify(s_), kvp::E_FAIL) << "the call left its session";
}

TEST_F(CurrentServerCall, ARunTimeErrorOfTheSessionGoesToTheServerAsTheComponentsException) {
  void* before = kvvm::rt::error_state(s_).hook;
  std::u16string text = u"Bad index";
  RT_ERROR_STRUCT record{};
  record.session = s_;
  record.text = text.data();
  record.number = 5;
  record.line = 12;
  {
    Stream stream;
    ZephServerCall* call = Call(&stream, u"work");
    call->enterSession(0xFFFF, 0);
    rt_call_error_hook(s_, &record, 0);
    rt_call_error_hook(s_, &record, 0);
    EXPECT_EQ(stream.notes, "end;user exception;") << "once per call";
    const kvvm::dkv::ZephComponentError raised = Raised(&stream);
    EXPECT_EQ(raised.number, 5);
    EXPECT_EQ(raised.line, 12);
    EXPECT_EQ(raised.text, u"Bad index");
    call->leaveSession();
    EXPECT_EQ(kvvm::rt::error_state(s_).hook, before) << "the session's own hook is back";
    call->Release();
  }
  {
    // The session may keep its errors from the server.
    Stream stream;
    ZephServerCall* call = Call(&stream, u"work");
    call->enterSession(0xFFFF, 0);
    s_->flags |= kvvm::dkv::ZEPH_FLAG_NO_ERROR_HOOK;
    rt_call_error_hook(s_, &record, 0);
    s_->flags &= ~kvvm::dkv::ZEPH_FLAG_NO_ERROR_HOOK;
    EXPECT_EQ(stream.notes, "end;");
    call->leaveSession();
    call->Release();
  }
  {
    // Without a record, the error of calling the routine.
    Stream stream;
    ZephServerCall* call = Call(&stream, u"work");
    call->enterSession(0xFFFF, 0);
    rt_call_error_hook(s_, nullptr, 0);
    EXPECT_EQ(Raised(&stream).number, rt_normalize_error_id(nullptr, 20535));
    call->leaveSession();
    call->Release();
  }
}

// Result sets, collections of them and unions travel by value.
using ByValueObjects = tdtest::SystemGroupTest;

TEST_F(ByValueObjects, ResultSetsTravelAsTheServersTablesAndNullsAsEmptyOnes) {
  // Three rows of no columns, then a collection of two sets of one and two rows.
  Stream in;
  for (std::uint32_t word : {3u, 0u, 2u, 1u, 0u, 2u, 0u}) in.writeULong(word);
  kvvm::dkv::ZephValueCodec reader(s_, &in, nullptr);
  OT_DATA_NODE set{0, 0x0D00, kvvm::dkv::ZEPH_CLASS_RESULTSET};
  OT_DATA_NODE sets{0, 0x0D00, kvvm::dkv::ZEPH_CLASS_RESULTSETS};
  ASSERT_EQ(reader.readValue(&set), 0);
  ASSERT_EQ(reader.readValue(&sets), 0);
  EXPECT_EQ(in.at, in.bytes.size());
  auto* rows = static_cast<IKV_ResultSet*>(ob_get_ptr_field(s_, ot_ptr<OB_OBJECT>(&set), 1));
  ASSERT_NE(rows, nullptr) << "the result set object holds the rows in field 1";
  std::int32_t count = 0;
  rows->GetRowCount(&count);
  EXPECT_EQ(count, 3);

  // Written again, each goes as it came; a null result set as an empty one,
  // a null collection as the count 0; a null union cannot be sent.
  Stream out;
  kvvm::dkv::ZephValueCodec writer(s_, &out, nullptr);
  EXPECT_EQ(writer.writeValue(&set), 0);
  EXPECT_EQ(writer.writeValue(&sets), 0);
  const OT_DATA_NODE noSet{0, 0x0D01, kvvm::dkv::ZEPH_CLASS_RESULTSET};
  const OT_DATA_NODE noSets{0, 0x0D01, kvvm::dkv::ZEPH_CLASS_RESULTSETS};
  const OT_DATA_NODE noUnion{0, 0x0D01, kvvm::dkv::ZEPH_CLASS_UNION};
  EXPECT_EQ(writer.writeValue(&noSet), 0);
  EXPECT_EQ(writer.writeValue(&noSets), 0);
  const std::size_t before = out.bytes.size();
  EXPECT_EQ(writer.writeValue(&noUnion), kvp::E_FAIL);
  EXPECT_EQ(out.bytes.size(), before) << "nothing of the union is sent";
  std::vector<std::uint32_t> words;
  std::uint32_t word = 0;
  while (out.readULong(&word) == 0) words.push_back(word);
  EXPECT_EQ(words, (std::vector<std::uint32_t>{3, 0, 2, 1, 0, 2, 0, 0, 0, 0}));

  // A collection whose count the stream does not back fails with nothing made.
  Stream cut;
  for (std::uint32_t w : {1000000u, 1u, 0u}) cut.writeULong(w);
  kvvm::dkv::ZephValueCodec cutReader(s_, &cut, nullptr);
  OT_DATA_NODE more{0, 0x0D00, kvvm::dkv::ZEPH_CLASS_RESULTSETS};
  EXPECT_EQ(cutReader.readValue(&more), kvp::E_FAIL);
  EXPECT_EQ(more.value, 0u);

  OT_DATA_NODE* held = ob_get_field_data(s_, ot_ptr<OB_OBJECT>(&sets), 1);
  ASSERT_TRUE(ot_is_array(held));
  auto* items = ot_ptr<OB_NARRAY>(held);
  ASSERT_EQ(ob_narray_count(s_, items), 2u);
  for (std::uint32_t i = 0; i < 2; ++i) {
    auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s_, items, i, 0));
    ASSERT_NE(item->value, 0u);
    ot_ptr<OB_OBJECT>(item)->destroy(1, 1);
    item->value = 0;
    item->style |= OT_STYLE_NULL;
  }
  ot_ptr<OB_OBJECT>(&set)->destroy(1, 1);
  ot_ptr<OB_OBJECT>(&sets)->destroy(1, 1);
}

// A union of a generated proxy: a long discriminator (7 on reading) that
// selects a long member (99 on reading).
kvbuild::Group union_group() {
  kvbuild::Group g;
  g.name = u"u_pick";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& c = g.add_class(u"u_pick", u"corbaunion");
  const auto constant = [](const char16_t* name, const char* value, const char16_t* type) {
    return routine(name, {}, (std::string(value) + "\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n").c_str(), type);
  };
  c.routines = {constant(u"GetDiscriminatorType", "SM_PUSH_CONST_LONG 2L", u"long"),
                constant(u"_d", "SM_PUSH_CONST_LONG 7L", u"long"),
                routine(u"_d", {kvnitest::arg(u"long")}, "SM_RETURN\n", u""),
                constant(u"_v", "SM_PUSH_CONST_STRING str:\"\x02\"", u"string"),
                constant(u"GetValue", "SM_PUSH_CONST_LONG 99L", u"long"),
                routine(u"SetValue", {kvnitest::arg(u"long")}, "SM_RETURN\n", u"")};
  return g;
}

TEST_F(ByValueObjects, AUnionTravelsAsItsDiscriminatorAndTheMemberItSelects) {
  library({union_group()});
  OB_GROUP_DATA* g = load(u"u_pick.udo");
  ASSERT_NE(g, nullptr);
  const std::uint16_t pick = word(g, u"u_pick");
  OB_OBJECT_LOCAL* made = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, g, pick, nullptr, &made), 0);
  Stream out;
  kvvm::dkv::ZephValueCodec writer(s_, &out, nullptr);
  writer.setGroup(g->groupId);
  const OT_DATA_NODE value{ot_word(static_cast<OB_OBJECT*>(made)), 0x0D00, pick};
  ASSERT_EQ(writer.writeValue(&value), 0);
  std::int32_t discriminator = 0, member = 0;
  ASSERT_EQ(out.readLong(&discriminator), 0);
  ASSERT_EQ(out.readLong(&member), 0);
  EXPECT_EQ(discriminator, 7);
  EXPECT_EQ(member, 99);
  EXPECT_EQ(out.at, out.bytes.size());

  // Read back, a new union of the record's class takes both through its functions.
  Stream in;
  in.writeLong(7);
  in.writeLong(99);
  kvvm::dkv::ZephValueCodec reader(s_, &in, nullptr);
  reader.setGroup(g->groupId);
  OT_DATA_NODE back{0, 0x0D00, pick};
  ASSERT_EQ(reader.readValue(&back), 0);
  EXPECT_EQ(in.at, in.bytes.size());
  ASSERT_NE(back.value, 0u);
  EXPECT_EQ(ob_class_hndl_class(ob_get_obinst_class_hndl(s_, ot_ptr<OB_OBJECT>(&back))), pick);
  // A stream that holds no member fails.
  Stream cut;
  cut.writeLong(7);
  kvvm::dkv::ZephValueCodec cutReader(s_, &cut, nullptr);
  cutReader.setGroup(g->groupId);
  OT_DATA_NODE none{0, 0x0D00, pick};
  EXPECT_EQ(cutReader.readValue(&none), kvp::E_FAIL);
  EXPECT_EQ(none.value, 0u);
  ot_ptr<OB_OBJECT>(&back)->destroy(1, 1);
  made->destroy(1, 1);
}

TEST_F(HostedComponent, LifecycleEventsAnswerThroughTheStatusAndTheReply) {
  ZephComponentRecord* c = component(true, {{kDebug, u"true"}});
  ASSERT_NE(c, nullptr) << log_.all();
  ZephInstanceRecord* r = c->createInstance(c);
  ASSERT_NE(r, nullptr);
  dispatch(r, "$", kCodeFirst);
  // activate returns -1: status 1; no deactivate event: status 0.
  EXPECT_EQ(dispatch(r, "$", 4), kStatusScriptFailed);
  EXPECT_EQ(dispatch(r, "$", 5), kStatusOk);
  // canbepooled answers 256: any answer but 0 lets the instance go back to the pool.
  Stream s;
  EXPECT_EQ(dispatch(r, "$", 9, &s), 0);
  EXPECT_EQ(s.notes, "end;bool 1;");
  // Code 7 does nothing.
  Stream idle;
  EXPECT_EQ(dispatch(r, "$", 7, &idle), 0);
  EXPECT_EQ(idle.notes, "");
  EXPECT_NE(std::string(debugLog_()).find("DebugNotify pkg/comp\nDebugNotifyEvent 0\n"), std::string::npos)
      << debugLog_();
  dispatch(r, "$", kCodeLast);
  EXPECT_NE(std::string(debugLog_()).find("DebugNotifyEvent 1\n"), std::string::npos) << debugLog_();
  c->component->release();
  KvHeap_free(c);
}

// A fixture of its own: the session keeps the class it loaded with the event.
TEST_F(HostedComponent, WithoutTheReuseEventNoInstanceGoesBackToThePool) {
  ZephComponentRecord* plain = component(false);
  ASSERT_NE(plain, nullptr);
  ZephInstanceRecord* p = plain->createInstance(plain);
  dispatch(p, "$", kCodeFirst);
  Stream none;
  dispatch(p, "$", 9, &none);
  EXPECT_EQ(none.notes, "end;bool 0;");
  dispatch(p, "$", kCodeLast);
  plain->component->release();
  KvHeap_free(plain);
}

TEST_F(HostedComponent, AMachineCodeComponentLoadsButItsFirstCallFails) {
  ZephComponentRecord* c = component(true, {{kMachine, u"True"}});
  ASSERT_NE(c, nullptr);
  ZephInstanceRecord* r = c->createInstance(c);
  EXPECT_EQ(dispatch(r, "$", kCodeFirst), kStatusNotInitialised);
  EXPECT_TRUE(log_.has(u"KV Unable to create machine code session for n_comp")) << log_.all();
  dispatch(r, "$", kCodeLast);
  c->component->release();
  KvHeap_free(c);
}

TEST_F(HostedComponent, ScriptsReadTheRepositoryPropertiesAsContextKeywords) {
  ZephComponentRecord* c = component();
  ASSERT_NE(c, nullptr);
  CKV_ComponentKeywords* keywords = new_component_keywords(c->component, s_);
  EXPECT_EQ(s_->firstInterface, static_cast<kvp::IUnknown*>(provider_of(keywords))) << "the session's host provider";
  std::vector<std::u16string> values;
  ASSERT_EQ(keyword_host_of(keywords)->keywordValues(s_, u"COM.halcyra.zephran.component.kv.class", &values), 0);
  EXPECT_EQ(values, std::vector<std::u16string>{u"n_comp"});
  EXPECT_EQ(keyword_host_of(keywords)->keywordValues(s_, u"no.such.keyword", &values), kvp::E_FAIL);
  // The Keyword service, in any case, is a ContextKeyword object holding the keyword host.
  OB_OBJECT* made = nullptr;
  ASSERT_EQ(provider_of(keywords)->createService(s_, u"KEYWORD", nullptr, &made), 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(ob_get_ptr_field(s_, made, OB_SERVICE_HOST_FIELD), static_cast<void*>(keyword_host_of(keywords)));
  made->destroy(0, 1);
  // Only the Keyword service is served; the provider answers only IUnknown.
  made = nullptr;
  EXPECT_EQ(provider_of(keywords)->createService(s_, u"ContextInformation", nullptr, &made), kvp::E_FAIL);
  void* unknown = nullptr;
  EXPECT_EQ(provider_of(keywords)->QueryInterface(kvp::IID_IUnknown, &unknown), 0);
  EXPECT_EQ(unknown, static_cast<void*>(provider_of(keywords)));
  provider_of(keywords)->Release();
  EXPECT_EQ(keyword_host_of(keywords)->QueryInterface(kvp::IID_IClassFactory, &unknown), kvp::E_NOINTERFACE);
  release_component_keywords(keywords);
  EXPECT_EQ(s_->firstInterface, nullptr) << "the provider left the session";
  c->component->release();
  KvHeap_free(c);
}

TEST(HostedSignatures, EncodedSignaturesDecodeToTheRoutinesSignature) {
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"Cu_n__C", u"Cu_n."},
      {u"S_A1_10__", u"S[1,10]"},
      {u"Cn_x__C__N", u"Cn_x."},
      {u"LS", u"LS"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(narrow(decode_signature(in)), narrow(out)) << narrow(in);
}

// The fatal policy ends the server's process by its setting.
volatile std::uintptr_t g_lowAddress = 0x10;

class FatalPolicy : public ::testing::Test {
 protected:
  // A destroy that fails, or that faults.
  void run(const char* setting, bool fault = false) {
    if (setting) {
      ::setenv("KVOnFatalError", setting, 1);
    } else {
      ::unsetenv("KVOnFatalError");
    }
    reset_settings_for_testing();
    log_.echo = true;
    KV_SetContextService(3, &log_);
    Stream s;
    auto fails = [](void*, ZephStream*) { return -1; };
    auto faults = [](void*, ZephStream*) {
      *reinterpret_cast<volatile int*>(g_lowAddress) = 1;
      return 0;
    };
    guarded(Op::Destroy, fault ? +faults : +fails, nullptr, &s, nullptr, nullptr);
    KV_SetContextService(3, nullptr);
    EXPECT_EQ(s.errorCode(), kStatusFatal);
  }
  ServerLog log_;
};

TEST_F(FatalPolicy, TheSettingDecidesWhetherTheServerGoesOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run(nullptr), ::testing::ExitedWithCode(0), "Zephran Terminated");
  EXPECT_EXIT(run("ReStart"), ::testing::ExitedWithCode(2), "Zephran Restarted");
  // After a fault the frames it left behind may hold locks and memory:
  // "continue" ends the process as "restart" does.
  EXPECT_EXIT(run("continue", true), ::testing::ExitedWithCode(2),
              "Fatal Error Occurs when try to destroy KV Component /.\n"
              "Fatal Error Occurs in KV Component, Zephran Restarted.");
  // A fatal result without a fault answers status 11 and the server goes on.
  run("continue");
  EXPECT_TRUE(log_.has(u"Fatal Error Occurs when try to destroy KV Component /.")) << log_.all();
  EXPECT_TRUE(log_.has(u"Fatal Error Occurs in KV Component, Transaction Rollbacked.")) << log_.all();
  ::unsetenv("KVOnFatalError");
  reset_settings_for_testing();
}

TEST(ServerLog, LinesAreCutAt511CharactersAndRollbackFollowsItsSetting) {
  ServerLog log;
  KVContextService* previous = KV_SetContextService(3, &log);
  const std::u16string longText(600, u'x');
  KVZephLog(u"%s", longText.c_str());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], std::u16string(511, u'x') + u"\n");
  KV_SetContextService(3, previous);

  Transaction txn;
  previous = KV_SetContextService(1, &txn);
  const std::vector<std::pair<const char*, int>> cases = {{"No", 0}, {"0", 1}, {"n", 0}, {nullptr, 1}};
  for (const auto& [value, aborts] : cases) {
    if (value) {
      ::setenv("KVRollbackOnRTError", value, 1);
    } else {
      ::unsetenv("KVRollbackOnRTError");
    }
    reset_settings_for_testing();
    txn.aborts = 0;
    runtime_error_rollback();
    EXPECT_EQ(txn.aborts, aborts) << (value ? value : "unset");
  }
  ::unsetenv("KVRollbackOnRTError");
  reset_settings_for_testing();
  KV_SetContextService(1, previous);
}

}  // namespace
