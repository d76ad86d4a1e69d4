// Extension libraries against a class whose routines a small extension
// library implements: the native object made and ended with the script
// object, methods called with their arguments, a global function, the
// notifications of the session, a failing method and a missing library.
// Also objects that stand for a native object of the library (proxies).
#include "vm/ext/kvextlib.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dl/dl.h"
#include "platform/gdi/snapshot.h"
#include "platform/user/user.h"
#include "platform/kernel/kernel.h"
#include "vm/ext/kvextimport.h"
#include "vm/ext/kvsession.h"
#include "vm/ext/testing/kvni_testing.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rtseams.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/ottools.h"
#include "vm/objmgr/obprocmgr.h"

namespace {

using kvvm::ext::CKV_Session;

using kvnitest::arg;
using kvnitest::native;

// Objects that a script makes, by class or by name (its argument or a text
// it joins), and
// then keeps in a local, leaves unassigned, leaves in a u_item that only
// holds itself, or leaves in a u_item held by the group's variable "held".
constexpr const char* kMakers[] = {"u_item", "u_counter", "name", "text u_item", "text u_counter"};
// Each keep is joined to each maker with an underscore to form a routine name, so the five makers
// and four keeps give twenty routines of u_maker. The collection test builds the same names again,
// so a changed word here must be changed in its calls too.
constexpr const char* kKeeps[] = {"local", "unassigned", "unreachable", "held"};

// Every branch ends with the new object as the value on top of the stack, which is what keep_code
// counts on when it pops that value or assigns it. The "name" maker takes the class name from the
// routine's string argument; the others carry the name in the code itself.
std::string make_code(const std::string& maker) {
  if (maker == "name") return "SM_PUSH_LOCAL_VAR local:a0\nSM_CREATE_USING 0\n";
  // A name joined at run time, freed once the object is made.
  if (maker.rfind("text u_", 0) == 0) {
    // The prefix "text u_" is seven characters long, so substr(7) turns "text u_counter" into
    // "counter". The script then joins "u_" and "counter" itself, and the full class name exists
    // only while the routine runs.
    return "SM_PUSH_CONST_STRING gstr:\"u_\"\nSM_PUSH_CONST_STRING gstr:\"" + maker.substr(7) +
           "\"\nSM_CAT_STRING\nSM_POP_POP\nSM_CREATE_USING 1\n";
  }
  return "SM_CREATE gcreate:\"" + maker + "\"\n";
}

// The assignment instructions need the target beneath the value, so the fragment in made is placed
// between the push of the target and SM_ASSIGN_OBINST. It must therefore leave exactly one value
// and not disturb what lies below.
std::string keep_code(const std::string& keep, const std::string& made) {
  if (keep == "local") return "SM_PUSH_LOCAL_VAR_LV local:o\n" + made + "SM_ASSIGN_OBINST 0\n";
  // The object is dropped straight from the stack, so no variable or field ever refers to it.
  if (keep == "unassigned") return made + "SM_POP\n";
  // Builds "i.field = value" for the u_item in local i: push i, turn the field reference into a
  // target, run the value's code, assign. It is used for both fields, and the value can itself be
  // a creation or just another push of i.
  auto into = [](const char* field, const std::string& value) {
    return std::string("SM_PUSH_LOCAL_VAR local:i\nSM_PUSH_CONST_REF gfield:\"u_item.") + field +
           "\"\nSM_DOT_LV 1\n" + value + "SM_ASSIGN_OBINST 2\n";
  };
  // Both remaining keeps begin alike: i becomes a new u_item and its field other takes the made
  // object. Each such run therefore makes two objects, which is why the collection test expects
  // two survivors when they are held.
  std::string code = "SM_PUSH_LOCAL_VAR_LV local:i\nSM_CREATE gcreate:\"u_item\"\nSM_ASSIGN_OBINST 0\n" +
                     into("other", made);
  // With i.next = i the item refers to itself, so a reference to it remains after the local is
  // gone although no variable leads there. Only a collection that starts from what is reachable
  // can tell this from the held case.
  if (keep == "unreachable") return code + into("next", "SM_PUSH_LOCAL_VAR local:i\n");
  return code + "SM_PUSH_SHARED_VAR_LV shared:held\nSM_PUSH_LOCAL_VAR local:i\nSM_ASSIGN_OBINST 0\n";
}

// Adds the classes for the collection test: u_item, a plain script class that can hold other
// objects, and u_maker, with one routine for each pair of maker and keep plus let_go. The group
// variable held is the root that keeps objects alive between two calls.
void add_maker(kvbuild::Group& g) {
  auto script = [](const char16_t* name, std::vector<kvbuild::Arg> args, const std::string& code,
                   bool event = false) {
    // An event gets an empty return type and a body that just returns, while a function stores 1
    // as its long result before SM_RETURN. The given code runs ahead of that ending, so it must
    // leave the stack as it found it.
    kvbuild::Routine r = kvnitest::routine(name, std::move(args), event ? u"" : u"long");
    r.event = event;
    r.assembly = code + (event ? "" : "SM_PUSH_CONST_LONG 1L\nSM_STORE_RETURN_VAL 1\n") + "SM_RETURN\n";
    return r;
  };
  kvbuild::Class& item = g.add_class(u"u_item", u"nonvisualobject");
  // Both fields are declared as nonvisualobject and not as u_item, so that other can hold a
  // u_counter or an n_tally as well.
  item.fields = {kvnitest::field(u"next", u"nonvisualobject"), kvnitest::field(u"other", u"nonvisualobject")};
  item.routines = {script(u"constructor", {}, "", true), script(u"destructor", {}, "", true)};
  kvbuild::Class& maker = g.add_class(u"u_maker", u"nonvisualobject");
  kvbuild::Local o, i;
  o.name = u"o";
  o.type = u"nonvisualobject";
  i.name = u"i";
  i.type = u"u_item";
  for (const char* made : kMakers) {
    for (const char* keep : kKeeps) {
      std::string name = std::string(keep) + "_" + made;
      // Makers such as "text u_item" contain a space, which becomes an underscore in the routine
      // name: "held" with "text u_item" gives held_text_u_item.
      std::replace(name.begin(), name.end(), ' ', '_');
      // Every maker routine takes one string, even where its code ignores it, so the test can call
      // all of them with the same signature and pass the class name each time.
      kvbuild::Routine r = script(std::u16string(name.begin(), name.end()).c_str(), {kvnitest::arg(u"string")},
                                  keep_code(keep, make_code(made)));
      // Both locals are declared in every routine, whichever the keep uses, so the assembly can
      // name local:o or local:i without a case of its own.
      r.locals = {o, i};
      maker.routines.push_back(r);
    }
  }
  // Assigning a null u_item to held removes the one root of the held objects. The item still
  // refers to itself afterwards, so they end at the next collection. This routine has no argument,
  // unlike the makers.
  maker.routines.push_back(
      script(u"let_go", {}, "SM_PUSH_SHARED_VAR_LV shared:held\nSM_PUSH_NULL class:u_item\nSM_ASSIGN_OBINST 0\n"));
  kvbuild::Variable held;
  held.name = u"held";
  held.type = u"u_item";
  g.variables.push_back(held);
}

// Builds the library group that the tests share: native classes that differ only in the extension
// library they name, a script ancestor with a class for proxies below it, two visual classes, and
// the makers of the collection test. The tests look classes and methods up by these names and
// argument types.
kvbuild::Group ext_group() {
  kvbuild::Group g;
  g.name = u"u_ext";
  g.object_type = kvbuild::kObjUserObject;
  const std::pair<const char16_t*, const char16_t*> classes[] = {
      {u"u_counter", u"kvni_sample.dll"}, {u"u_lost", u"kvni_absent.dll"}, {u"u_narrow", u"kvni_sample8.dll"}};
  // The three classes get identical fields and routines, so a difference in a test's outcome comes
  // from the library alone: one with wide text, one that does not load and one with 8-bit text.
  for (const auto& [name, library] : classes) {
    kvbuild::Class& c = g.add_class(name, u"nonvisualobject");
    // The native object writes this field from its add method; the tests read it back by the name
    // total.
    c.fields = {kvnitest::field(u"total", u"long")};
    // The last argument of native marks the constructor and destructor as events. In bump the 1
    // passed to arg makes the argument a reference, so the method is found as "ref long". Although
    // triple is declared like a method, a call of it without an object goes to the library's
    // global function of that name.
    c.routines = {native(u"constructor", {}, u"", library, true),
                  native(u"destructor", {}, u"", library, true),
                  native(u"add", {arg(u"long")}, u"long", library),
                  native(u"label", {}, u"string", library),
                  native(u"bump", {arg(u"long", 1)}, u"", library),
                  native(u"fail", {}, u"", library),
                  native(u"triple", {arg(u"long")}, u"long", library)};
  }
  // Proxies: the methods of u_remote reach its native object by name, the
  // script ancestor's run as script.
  kvbuild::Class& base = g.add_class(u"u_remote_base", u"nonvisualobject");
  kvbuild::Routine twice = kvnitest::routine(u"twice", {arg(u"long")}, u"long");
  // Doubles its argument in script, so 21 gives 42. No native code has a part in it, which lets
  // the proxy test tell an inherited script method from one that is passed on to the native
  // object.
  twice.assembly = "SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_CONST_LONG 2L\nSM_MULT_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  base.routines = {twice};
  kvbuild::Class& remote = g.add_class(u"u_remote", u"u_remote_base");
  remote.fields = {kvnitest::field(u"note", u"long")};
  auto script = [](const char16_t* name, std::vector<kvbuild::Arg> args, const char16_t* ret) {
    kvbuild::Routine r = kvnitest::routine(name, std::move(args), ret);
    // The bodies store no result. When a call of add or greet on a proxy yields 9 or "hello", that
    // value can only have come from the native object behind it.
    r.assembly = "SM_RETURN\n";
    return r;
  };
  remote.routines = {script(u"add", {arg(u"long")}, u"long"), script(u"greet", {}, u"string"),
                     script(u"fail", {}, u""), script(u"take", {arg(u"kyvobject")}, u"long"),
                     script(u"bump", {arg(u"long", 1)}, u"")};
  // A visual user object without routines of its own, used as the argument that a proxy call must
  // turn down.
  g.add_class(u"u_panel", u"userobject");
  kvbuild::Class& gauge = g.add_class(u"u_gauge", u"userobject");
  gauge.routines = {native(u"constructor", {}, u"", u"kvni_sample.dll", true),
                    native(u"destructor", {}, u"", u"kvni_sample.dll", true)};
  add_maker(g);
  return g;
}

// The test catalog with the root's constructor and destructor events at
// routines 0 and 1, where the object manager's creation and destruction
// call them.
const kvbuild::SystemCatalog& structor_catalog() {
  // The catalog is built once and lives as long as the process. The build options keep only a
  // pointer to it, so it has to outlast every group that is written.
  static const kvbuild::SystemCatalog catalog = [] {
    kvbuild::SystemCatalog c = obtest::test_catalog();
    for (kvbuild::SystemClass& k : c.classes) {
      if (k.word == 0x4077) {
        // The prototype list is replaced as a whole and its order counts: the position in the list
        // is the routine number, so constructor gets 0 and destructor 1. An entry put in front of
        // them would shift both.
        k.prototypes = {{u"constructor", true, 1, {}, 0}, {u"destructor", true, 2, {}, 0},
                        {u"classname", false, 0, {}, kvbuild::kTypeString}};
      }
    }
    return c;
  }();
  return catalog;
}

// Fixture with one session over two freshly written libraries, the system types and the group of
// ext_group. It sends raised errors into vectors instead of dialogs or exceptions and opens the
// sample library's counters, through which the tests see what happened on the native side.
class ExtensionLibraries : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    // Static calls of the object manager are led to the real interpreter, so constructor and
    // destructor events and script methods truly run in these tests.
    seams_.invoke_static = [](ob_this* c, OB_RUNTIME_CLASS* cls, OB_OBJECT* i, std::uint16_t routine,
                              std::uint32_t n, OB_VALUE* args, OB_VALUE* result) {
      return kvvm::ob::invoke_routine(c, cls, i, routine, n, args, result);
    };
    seams_.rt_error = [](ob_this*, std::int32_t id, const char16_t*) { runtimeErrors().push_back(id); };
    // install_seams receives the address of this table, so it must outlive SetUp; being static it
    // is filled from the defaults just once. The table that was installed before is kept and put
    // back in TearDown.
    static kvvm::rt::Seams rt = kvvm::rt::default_seams();
    rt.raise_error = [](ob_this*, std::int32_t) { return 0; };
    previousRt_ = kvvm::rt::install_seams(&rt);
    // Both vectors are static and shared by all tests of the process, so what an earlier test left
    // is cleared before this one can raise anything.
    errors().clear();
    runtimeErrors().clear();
    // KvxErrorRaiser is a plain function pointer, so the lambda can capture nothing and has to
    // reach its vector through the static errors(). Each entry has the form "id library class
    // routine".
    previousRaiser_ = kvvm::ext::install_error_raiser(
        [](ob_this*, std::int32_t id, const char16_t* library, const char16_t* cls, const char16_t* routine) {
          errors().push_back(std::to_string(id) + " " + utf8(library) + " " + utf8(cls) + " " + utf8(routine));
        });
    // Both files must be on disk before the session opens the typedef group from one and loads
    // u_ext from the other.
    write_with(kVm, kvbuild::system_type_group(structor_catalog()));
    write_with(kLib, ext_group());
    s_ = ob_mgr_init_ex(nullptr, storage_, kVm);
    const char16_t* list[] = {kLib};
    ob_set_liblist(s_, list, 1, 0);
    ASSERT_EQ(ob_open_typedef_group(s_, kVm, u"_typedef.grp", 0), 1);
    g_ = load(kvbuild::compiled_entry_name(u"u_ext", kvbuild::kObjUserObject));
    ASSERT_NE(g_, nullptr);
    session_ = kvext_session_of(s_);
    counter_ = session_->FindClass(g_, u"u_counter");
    ASSERT_NE(counter_, nullptr);
    // The fixture loads the sample library itself to get at its log entry point. The handle also
    // serves the proxy tests, which use it to find the manager's record of the same module.
    sample_ = kvp::dl::load_library(u"kvni_sample.dll");
    ASSERT_NE(sample_, nullptr);
    logFn_ = reinterpret_cast<void (*)(std::int32_t*)>(kvp::dl::get_proc_address(sample_, "kvni_sample_log"));
    ASSERT_NE(logFn_, nullptr);
  }
  void TearDown() override {
    // The session ends first, while the recording raiser and the seams are still in place, because
    // destructors and notifications can run at that point. A test that has already terminated the
    // session sets s_ to null and skips this step.
    if (s_) kvext_end_session(s_);
    kvvm::ext::install_error_raiser(previousRaiser_);
    kvvm::rt::install_seams(previousRt_);
    if (sample_) kvp::dl::free_library(sample_);
    ClassTest::TearDown();
  }
  // Compiles a group against structor_catalog and writes it into the library at that path. Using
  // the same catalog for the system types and for the test groups is what makes their constructor
  // and destructor routine numbers agree.
  void write_with(const char16_t* path, const kvbuild::Group& g) {
    std::string error;
    auto w = kvbuild::LibraryWriter::open(path, &error);
    ASSERT_TRUE(w) << error;
    kvbuild::BuildOptions options;
    options.catalog = &structor_catalog();
    auto b = kvbuild::build_group(g, options, &error);
    ASSERT_TRUE(b) << error;
    ASSERT_EQ(w->write_group(*b), 0);
  }
  // Narrows each unit with a plain cast, which is right for the ASCII names used here and nothing
  // wider. A null pointer gives an empty string, so an error without a library name can still be
  // recorded.
  static std::string utf8(const char16_t* t) {
    std::string s;
    for (; t && *t; ++t) s += static_cast<char>(*t);
    return s;
  }
  static std::vector<std::string>& errors() {
    static std::vector<std::string> e;
    return e;
  }
  static std::vector<std::int32_t>& runtimeErrors() {
    static std::vector<std::int32_t> e;
    return e;
  }
  // The library fills seven running counters: native objects made, native objects ended, sessions
  // announced, session ends, 8-bit lookups that succeeded, remote objects destroyed, and calls by
  // name. They are not reset between tests, so a test takes a copy first and compares differences.
  std::vector<std::int32_t> log() {
    std::vector<std::int32_t> out(7);
    logFn_(out.data());
    return out;
  }
  // Looks a method up on u_counter by name and argument types: an empty text for no arguments,
  // "ref long" for one by reference. It answers kNotFound when nothing matches, so check that
  // before passing the id to InitCall.
  std::uint16_t id(const char16_t* name, const char16_t* types) {
    return session_->FindMatchingMethod(counter_, name, 0, types);
  }

  OB_GROUP_DATA* g_ = nullptr;
  CKV_Session* session_ = nullptr;
  KVClass counter_ = nullptr;
  kvp::HMODULE sample_ = nullptr;
  void (*logFn_)(std::int32_t*) = nullptr;
  const kvvm::rt::Seams* previousRt_ = nullptr;
  kvvm::ext::KvxErrorRaiser previousRaiser_ = nullptr;
};

TEST_F(ExtensionLibraries, ObjectsOfAnExtensionClassLiveOnANativeObject) {
  const std::vector<std::int32_t> before = log();
  // The local frame holds the objects made below until PopLocalFrame. Without it the later
  // collection would have no clear moment from which the two objects are free to end.
  session_->PushLocalFrame();
  KVObject a = session_->NewObject(counter_);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(ob_get_underlying_object(s_, a), nullptr);
  EXPECT_EQ(session_->IsNativeObject(a), 1);
  KVObject b = session_->NewObject(counter_);
  ASSERT_NE(b, nullptr);
  std::vector<std::int32_t> now = log();
  EXPECT_EQ(now[0] - before[0], 2);  // two native objects
  // Two objects were made but the session was announced once, since a library is told of a session
  // only when that session first attaches to it.
  EXPECT_EQ(now[2] - before[2], 1);  // one notification of the session
  // A method with an argument by value: the native object adds it up and writes the field.
  const std::uint16_t add = id(u"add", u"long");
  ASSERT_NE(add, kvni::kNotFound);
  // The native object keeps its sum between the calls: 4 gives 4, then 5 gives 9. Every round
  // needs its own InitCall and FreeCall, because the values and the result belong to that one
  // call.
  for (std::int32_t n : {4, 5}) {
    KVCallInfo call{};
    ASSERT_EQ(session_->InitCall(counter_, add, &call), 0);
    call.pArgs->getAt(0)->setLong(n);
    EXPECT_EQ(session_->InvokeObjectFunction(a, add, &call), 0);
    EXPECT_EQ(call.returnValue->getLong(), n == 4 ? 4 : 9);
    EXPECT_EQ(call.pArgs->getAt(0)->getLong(), n);  // the extension's change stayed in its copy
    session_->FreeCall(&call);
  }
  // The running sum has also reached the script object's own field, so the native side can write
  // through the session to the object it stands behind.
  EXPECT_EQ(session_->GetLongField(a, session_->FindField(counter_, u"total"), nullptr), 9);
  // A text result.
  const std::uint16_t label = id(u"label", u"");
  KVCallInfo call{};
  ASSERT_EQ(session_->InitCall(counter_, label, &call), 0);
  EXPECT_EQ(session_->InvokeObjectFunction(b, label, &call), 0);
  EXPECT_EQ(std::u16string(session_->GetString(call.returnValue->getString())), u"counter");
  session_->FreeCall(&call);
  EXPECT_TRUE(errors().empty());
  // The order matters: the frame lets go of both objects, and only then can the collection end
  // them and their native objects.
  session_->PopLocalFrame();
  ob_run_garbage_collection(s_, 1);
  now = log();
  EXPECT_EQ(now[1] - before[1], 2);  // both native objects ended with their script objects
  // The session is ended here, inside the test, so that its notification can be counted; TearDown
  // calls the same function once more, and the counter is read before that.
  kvext_end_session(s_);
  EXPECT_EQ(log()[3] - before[3], 1);  // the session's end is told once
}

TEST_F(ExtensionLibraries, ByReferenceArgumentsReachTheCallersVariable) {
  session_->PushLocalFrame();
  KVObject a = session_->NewObject(counter_);
  ASSERT_NE(a, nullptr);
  const std::uint16_t bump = id(u"bump", u"ref long");
  ASSERT_NE(bump, kvni::kNotFound);
  KVCallInfo call{};
  ASSERT_EQ(session_->InitCall(counter_, bump, &call), 0);
  // The method adds one to its argument, so 41 becomes 42. Reading the value from the call after
  // the invocation shows the change, whereas an argument by value keeps what the caller set.
  call.pArgs->getAt(0)->setLong(41);
  EXPECT_EQ(session_->InvokeObjectFunction(a, bump, &call), 0);
  EXPECT_EQ(call.pArgs->getAt(0)->getLong(), 42);
  session_->FreeCall(&call);
  session_->PopLocalFrame();
}

TEST_F(ExtensionLibraries, AFailedMethodRaisesTheErrorOfTheLibraryClassAndMethod) {
  session_->PushLocalFrame();
  KVObject a = session_->NewObject(counter_);
  ASSERT_NE(a, nullptr);
  const std::uint16_t fail = id(u"fail", u"");
  KVCallInfo call{};
  ASSERT_EQ(session_->InitCall(counter_, fail, &call), 0);
  // The answer of the call is not looked at here; what counts is that the failure arrives exactly
  // once at the raiser, with the library's file name, the class and the method.
  session_->InvokeObjectFunction(a, fail, &call);
  session_->FreeCall(&call);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0], "20599 kvni_sample.dll u_counter fail");
  session_->PopLocalFrame();
}

TEST_F(ExtensionLibraries, LibrariesOfEightBitTextGetTheEightBitSession) {
  // This library is a module of its own with its own counters, so its log function is fetched
  // separately and the fixture's log() would not show these objects.
  kvp::HMODULE narrowLib = kvp::dl::load_library(u"kvni_sample8.dll");
  ASSERT_NE(narrowLib, nullptr);
  auto narrowLog = reinterpret_cast<void (*)(std::int32_t*)>(kvp::dl::get_proc_address(narrowLib, "kvni_sample_log"));
  ASSERT_NE(narrowLog, nullptr);
  std::int32_t before[7] = {}, after[7] = {};
  narrowLog(before);
  KVClass narrow = session_->FindClass(g_, u"u_narrow");
  ASSERT_NE(narrow, nullptr);
  session_->PushLocalFrame();
  KVObject o = session_->NewObject(narrow);
  ASSERT_NE(o, nullptr);
  narrowLog(after);
  EXPECT_EQ(after[0] - before[0], 1);  // made
  EXPECT_EQ(after[4] - before[4], 1);  // it found its methods and read its class's name in 8-bit text
  const std::uint16_t add = session_->FindMatchingMethod(narrow, u"add", 0, u"long");
  KVCallInfo call{};
  ASSERT_EQ(session_->InitCall(narrow, add, &call), 0);
  call.pArgs->getAt(0)->setLong(6);
  EXPECT_EQ(session_->InvokeObjectFunction(o, add, &call), 0);
  EXPECT_EQ(call.returnValue->getLong(), 6);
  session_->FreeCall(&call);
  const std::uint16_t label = session_->FindMatchingMethod(narrow, u"label", 0, u"");
  // The same KVCallInfo is filled again for each method. That works because FreeCall has released
  // the previous description before InitCall builds the next one.
  ASSERT_EQ(session_->InitCall(narrow, label, &call), 0);
  EXPECT_EQ(session_->InvokeObjectFunction(o, label, &call), 0);
  EXPECT_EQ(std::u16string(session_->GetString(call.returnValue->getString())), u"counter");  // converted
  session_->FreeCall(&call);
  const std::uint16_t triple = session_->FindMatchingMethod(narrow, u"triple", 0, u"long");
  ASSERT_EQ(session_->InitCall(narrow, triple, &call), 0);
  call.pArgs->getAt(0)->setLong(5);
  // No object is passed, so the library's global function runs: 5 gives 15.
  EXPECT_EQ(session_->InvokeClassFunction(narrow, triple, &call), 0);
  EXPECT_EQ(call.returnValue->getLong(), 15);  // its name reached the library in 8-bit text
  session_->FreeCall(&call);
  EXPECT_TRUE(errors().empty());
  session_->PopLocalFrame();
  kvp::dl::free_library(narrowLib);
}

TEST_F(ExtensionLibraries, RoutinesWithoutObjectAreTheLibrarysGlobalFunctions) {
  const std::uint16_t triple = id(u"triple", u"long");
  KVCallInfo call{};
  // The call is described through the class, but no object is made in this test at all; 7 gives
  // 21.
  ASSERT_EQ(session_->InitCall(counter_, triple, &call), 0);
  call.pArgs->getAt(0)->setLong(7);
  EXPECT_EQ(session_->InvokeClassFunction(counter_, triple, &call), 0);
  EXPECT_EQ(call.returnValue->getLong(), 21);
  session_->FreeCall(&call);
}

TEST_F(ExtensionLibraries, AClassWhoseLibraryIsMissingMakesNoObject) {
  // The class itself is found even though its library is absent, because the library is only
  // needed at the first call into the class.
  KVClass lost = session_->FindClass(g_, u"u_lost");
  ASSERT_NE(lost, nullptr);
  session_->PushLocalFrame();
  KVObject o = session_->NewObject(lost);
  // Either outcome is accepted: no object, or one with nothing behind it. What must not exist is
  // an underlying native object, and the class must have no native class afterwards.
  if (o) {
    EXPECT_EQ(ob_get_underlying_object(s_, o), nullptr);
  }
  EXPECT_EQ(session_->GetNativeClass(lost), nullptr);
  session_->PopLocalFrame();
}

}  // namespace

// Declared outside the anonymous namespaces around it, so that the name keeps external linkage and
// binds to the machine's entry point.
extern "C" std::int32_t KV_GetVM(IKV_VM** out);

namespace {

// Walks through what a host program does: get the one shared machine, create a session, try to run
// an application, then do it again with 8-bit text. Each session handed out has to be released by
// the host.
TEST_F(ExtensionLibraries, HostsMakeSessionsThroughTheMachine) {
  IKV_VM* vm = nullptr;
  ASSERT_EQ(KV_GetVM(&vm), 0);
  ASSERT_NE(vm, nullptr);
  IKV_VM* again = nullptr;
  KV_GetVM(&again);
  EXPECT_EQ(again, vm);
  vm->ReleaseMachine(0);
  const char16_t* libraries[] = {kLib};
  IKV_Session* s = nullptr;
  ASSERT_EQ(vm->CreateSession(u"u_ext", libraries, 1, &s), 0);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s, static_cast<IKV_Session*>(session_));  // a context of its own
  EXPECT_NE(s->FindGroup(u"u_ext", 6), nullptr);
  // The application has no application object: nothing to open.
  IKV_Session* ran = nullptr;
  // The call reports that there is no application and still hands out a session, so the caller has
  // to release it in spite of the error status.
  EXPECT_EQ(vm->RunApplication(u"u_ext", libraries, 1, u"", &ran), kvni::kNoApplication);
  ASSERT_NE(ran, nullptr);
  ran->Release();  // the last release ends the runtime made for the host
  s->Release();
  // The 8-bit form: names in 8-bit text both ways.
  const char* narrowLibraries[] = {"Q:\\app.kvd"};
  IKV_Session* narrow = nullptr;
  ASSERT_EQ(vm->CreateSessionA("u_ext", narrowLibraries, 1, &narrow), 0);
  ASSERT_NE(narrow, nullptr);
  // The interface has a single signature for both text forms. In a session made by CreateSessionA
  // the char16_t pointers really point to 8-bit text, hence the casts on the way in and out.
  KVGroup group = narrow->FindGroup(reinterpret_cast<const char16_t*>("u_ext"), 6);
  ASSERT_NE(group, nullptr);
  // The name is given in capitals and the class is found all the same; GetClassName answers in the
  // spelling of the class, "u_counter".
  KVClass counter = narrow->FindClass(group, reinterpret_cast<const char16_t*>("U_COUNTER"));
  ASSERT_NE(counter, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(narrow->GetClassName(counter)), "u_counter");
  KVString h = narrow->NewString(reinterpret_cast<const char16_t*>("eight"));
  EXPECT_STREQ(reinterpret_cast<const char*>(narrow->GetString(h)), "eight");
  // The length counts characters of the text, 5 for "eight", whatever the size of a character in
  // the session.
  EXPECT_EQ(narrow->GetStringLength(h), 5);
  narrow->Release();
  // The process manager's end ends the sessions it still lists, and their extension sessions.
  ob_destroy_process_mgr();
}

// A visual class: its library draws its picture with the drawing
// description filled in order; its window calls never let an exception out.
TEST_F(ExtensionLibraries, VisualClassesDrawAndGuardTheirWindowCalls) {
  // The seam's lambda captures nothing, so the list has to be static for it to be reached, and it
  // is cleared in case the test runs more than once in a process.
  static std::vector<std::u16string> reported;
  reported.clear();
  seams_.kv_handle_exception = [](kvp::ExceptionPointers*, const char16_t* place) { reported.push_back(place); };
  KVClass gauge = session_->FindClass(g_, u"u_gauge");
  ASSERT_NE(gauge, nullptr);
  // The library's picture on a white 20 x 12 bitmap, as a PNG snapshot shows it.
  kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  kvp::HBITMAP bitmap = kvp::gdi::create_compatible_bitmap(dc, 20, 12);
  kvp::HGDIOBJ old = kvp::gdi::select_object(dc, bitmap);
  kvp::gdi::pat_blt(dc, 0, 0, 20, 12, kvp::WHITENESS);
  // The place starts at x 1, y 2 and is 3 wide and 4 high, so it covers x 1 to 3 and y 2 to 5.
  // Pixels (1,2) and (3,5) are its corners; (4,2) and (3,6) lie just outside. The 3 returned is
  // the status of the library itself.
  EXPECT_EQ(DrawQsppObject(s_, dc, 1, 2, 3, 4, g_->groupId, gauge->classWord, 9, 10, 11, 5, 0, 14), 3);
  // The process id in the file name keeps test processes that run at the same time from
  // overwriting each other's picture.
  const std::string png = (std::filesystem::temp_directory_path() / ("kvni_gauge_" + std::to_string(::getpid()) + ".png")).string();
  ASSERT_TRUE(kvp::gdi::snapshot_png(dc, png));
  kvp::gdi::Pixels picture;
  ASSERT_TRUE(kvp::gdi::load_png(png, &picture));
  std::filesystem::remove(png);
  ASSERT_EQ(picture.width, 20);
  EXPECT_EQ(picture.at(1, 2), picture.at(3, 5)) << "the place is filled";
  EXPECT_NE(picture.at(1, 2), picture.at(4, 2)) << "beside it the bitmap stays white";
  EXPECT_NE(picture.at(3, 5), picture.at(3, 6));
  EXPECT_EQ(picture.at(4, 2), picture.at(0, 0));
  auto lastDrawing =
      reinterpret_cast<const char16_t* (*)(KVDrawInfo*)>(kvp::dl::get_proc_address(sample_, "kvni_sample_last_drawing"));
  ASSERT_NE(lastDrawing, nullptr);
  KVDrawInfo drawn{};
  EXPECT_EQ(std::u16string(lastDrawing(&drawn)), u"u_gauge");
  const std::vector<std::int32_t> fields = {drawn.x,      drawn.y,      drawn.width,  drawn.height, drawn.arg9,
                                            drawn.arg10,  drawn.flag12, drawn.flag13, drawn.arg14,  drawn.arg11};
  // The arguments were given distinct values so that two swapped members would show. The first
  // flag went in as 5 and arrives as 1, since flags are reduced to 0 or 1. Note that arg11 is
  // compared last, not in the order of the call.
  EXPECT_EQ(fields, (std::vector<std::int32_t>{1, 2, 3, 4, 9, 10, 1, 0, 14, 11}));
  EXPECT_EQ(DrawQsppObject(s_, dc, 0, 0, 0, 0, 0xFFFF, 0, 0, 0, 0, 0, 0, 0), 0) << "no group";
  KVClass lost = session_->FindClass(g_, u"u_lost");
  EXPECT_EQ(DrawQsppObject(s_, dc, 0, 0, 0, 0, g_->groupId, lost->classWord, 0, 0, 0, 0, 0, 0), 0) << "no library";
  // The old bitmap is selected back first, because a GDI object must not be deleted while it is
  // selected into a device context.
  kvp::gdi::select_object(dc, old);
  kvp::gdi::delete_object(bitmap);
  kvp::gdi::delete_dc(dc);

  session_->PushLocalFrame();
  KVObject o = session_->NewObject(gauge);
  ASSERT_NE(o, nullptr);
  // The pointer is taken as IKV_NativeObject first, the type that creation gives back, and only
  // then cast down to the visual interface, so that each step is one the compiler can adjust.
  auto* native = static_cast<IKV_VisualNativeObject*>(static_cast<IKV_NativeObject*>(ob_get_underlying_object(s_, o)));
  ASSERT_NE(native, nullptr);
  kvp::HWND parent = kvp::usr::create_window(0, u"static", u"", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  auto* made = static_cast<kvp::HWND>(
      ObQsppCreateControl(native, 0, u"ok", kvp::WS_CHILD, 1, 2, 30, 20, parent, nullptr));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(kvp::usr::get_class_name(made), u"kvgauge");
  EXPECT_EQ(kvp::usr::get_parent(made), parent);
  // The title "boom" makes the extension throw. The caller sees only a null window, and the
  // exception shows up as one entry in reported.
  EXPECT_EQ(ObQsppCreateControl(native, 0, u"boom", kvp::WS_CHILD, 0, 0, 10, 10, parent, nullptr), nullptr);
  EXPECT_EQ(ObQsppGetEventID(native, parent, 0x201, 0, 0), 5);
  EXPECT_EQ(ObQsppGetEventID(native, parent, 0x200, 0, 0), 0xFFFF);
  // This message and the one before both answer 0xFFFF, yet only one ObQsppGetEventID entry is
  // reported for the two. The return value alone does not tell a message without an event from an
  // exception.
  EXPECT_EQ(ObQsppGetEventID(native, parent, 0xDEAD, 0, 0), 0xFFFF);
  EXPECT_EQ(reported, (std::vector<std::u16string>{u"ObQsppCreateControl", u"ObQsppGetEventID"}));
  kvp::usr::destroy_window(parent);
  session_->PopLocalFrame();
}

// A native object of no loaded extension library.
class Stray final : public IKV_ProxyNativeObject {
 public:
  std::int32_t InvokeByName(IKV_Session*, KVObject, const char16_t*, KVCallInfo*) override { return 0; }
  // Answers the module that holds this test's own code, found through the address of stray_marker.
  // The manager has no extension library for that module, which is what makes the object a stray.
  void* GetModule() override { return kvp::kernel::module_of(reinterpret_cast<const void*>(&stray_marker)); }
  // The object lives on the test's stack, so there is nothing to free.
  void Destroy() override {}
  static void stray_marker() {}
};

// Fixture with a proxy of u_remote and a native object of the sample library, not yet joined: each
// test calls SetNativeObject itself. From then on the proxies hold the native object and a
// reference on library_.
class Proxies : public ExtensionLibraries {
 protected:
  void SetUp() override {
    ExtensionLibraries::SetUp();
    session_->PushLocalFrame();
    // An object of one of its classes loads the library.
    ASSERT_NE(session_->NewObject(counter_), nullptr);
    library_ = kvvm::ext::OBExtensionLibraryManager::instance().library_by_module(sample_);
    ASSERT_NE(library_, nullptr);
    remote_ = session_->FindClass(g_, u"u_remote");
    ASSERT_NE(remote_, nullptr);
    proxy_ = session_->NewProxyObject(remote_);
    ASSERT_NE(proxy_, nullptr);
    auto make = reinterpret_cast<IKV_ProxyNativeObject* (*)()>(kvp::dl::get_proc_address(sample_, "kvni_sample_new_remote"));
    ASSERT_NE(make, nullptr);
    // The native object is made by the library, so GetModule can lead back to library_.
    native_ = make();
  }
  void TearDown() override {
    // The frame is popped and a collection run before the base fixture ends the session, so
    // objects left by a test end while their classes and library are still there.
    if (session_) session_->PopLocalFrame();
    if (s_) ob_run_garbage_collection(s_, 1);
    ExtensionLibraries::TearDown();
  }
  // Calls a method of the proxy with long arguments: the session's answer.
  std::int32_t call(const char16_t* name, const char16_t* types, std::vector<std::int32_t> args,
                    std::int32_t* longResult = nullptr, std::u16string* textResult = nullptr) {
    // The method is looked up on u_remote but invoked on proxy_, so a test can put another proxy
    // of that class into proxy_ and go on using this helper.
    const std::uint16_t m = session_->FindMatchingMethod(remote_, name, 0, types);
    EXPECT_NE(m, kvni::kNotFound) << utf8(name);
    KVCallInfo info{};
    // Returns -100 when the call could not be set up, a value that fails a comparison with 0 and
    // stands apart from an answer of the session.
    if (session_->InitCall(remote_, m, &info) != 0) return -100;
    for (std::size_t i = 0; i < args.size(); ++i) info.pArgs->getAt(static_cast<std::int32_t>(i))->setLong(args[i]);
    const std::int32_t answer = session_->InvokeObjectFunction(proxy_, m, &info);
    // Results are copied out before FreeCall, which releases the return value they are read from.
    if (longResult) *longResult = info.returnValue->getLong();
    if (textResult && info.returnValue->getString()) *textResult = session_->GetString(info.returnValue->getString());
    session_->FreeCall(&info);
    return answer;
  }

  kvvm::ext::OBExtensionLibrary* library_ = nullptr;
  KVClass remote_ = nullptr;
  KVObject proxy_ = nullptr;
  IKV_ProxyNativeObject* native_ = nullptr;
};

TEST_F(Proxies, MethodsReachTheNativeObjectByNameAndAncestorsRunAsScript) {
  const std::vector<std::int32_t> before = log();
  // A new proxy has no native object until one is set.
  EXPECT_EQ(session_->GetNativeObject(proxy_), nullptr);
  EXPECT_EQ(session_->GetNativeObject(session_->NewObject(counter_)), nullptr) << "no proxy";
  Stray stray;
  // The call answers 1 although the stray is not kept, so the return value does not show whether
  // the native object was taken; ask GetNativeObject for that.
  EXPECT_EQ(session_->SetNativeObject(proxy_, &stray), 1);
  EXPECT_EQ(session_->GetNativeObject(proxy_), nullptr) << "a native object of no extension library stays out";
  EXPECT_EQ(session_->SetNativeObject(proxy_, native_), 1);
  EXPECT_EQ(session_->GetNativeObject(proxy_), native_);
  // One proxy holds the library once; the attempt with the stray has added nothing.
  EXPECT_EQ(library_->ref_count(), 1);

  std::int32_t sum = 0;
  EXPECT_EQ(call(u"add", u"long", {4}, &sum), 0);
  EXPECT_EQ(call(u"add", u"long", {5}, &sum), 0);
  EXPECT_EQ(sum, 9);
  std::u16string text;
  EXPECT_EQ(call(u"greet", u"", {}, nullptr, &text), 0);
  EXPECT_EQ(text, u"hello");
  // Three calls by name so far: add twice and greet once. The call of twice below must leave this
  // count as it is.
  EXPECT_EQ(log()[6] - before[6], 3);
  std::int32_t doubled = 0;
  EXPECT_EQ(call(u"twice", u"long", {21}, &doubled), 0);
  EXPECT_EQ(doubled, 42);
  EXPECT_EQ(log()[6] - before[6], 3) << "the ancestor's method ran as script";
  EXPECT_TRUE(errors().empty());
  EXPECT_NE(call(u"fail", u"", {}), 0);
  ASSERT_EQ(errors().size(), 1u);
  // Two spaces follow the id because the library name is empty for a proxy's failure: the raiser's
  // text is "20599", an empty name, "u_remote" and "fail", each set apart by a space.
  EXPECT_EQ(errors()[0], "20599  u_remote fail");

  OT_DATA_NODE result{};
  runtimeErrors().clear();
  // A proxy can only be called through its declared methods. Dynamic calls, direct or posted, fail
  // and raise 20565 each, even though add exists under that name.
  EXPECT_LT(proxy_->invokeDynamic(nullptr, 0, u"add", 0, nullptr, &result), 0);
  EXPECT_LT(proxy_->invokeDynamicAsync(nullptr, 0, u"add", 0, nullptr), 0);
  EXPECT_EQ(runtimeErrors(), (std::vector<std::int32_t>{20565, 20565}));
  const OT_DATA_NODE value{7, 0, OT_LONG};
  EXPECT_LT(proxy_->setField(0, &value), 0);

  // Ending the only proxy destroys the native object and gives back the library reference. The
  // native object must not be used after this line.
  proxy_->destroy(0, 1);
  EXPECT_EQ(log()[5] - before[5], 1) << "the native object ended with its proxy";
  EXPECT_EQ(library_->ref_count(), 0);
  EXPECT_EQ(kvvm::ext::OBExtensionLibraryManager::instance().library_by_module(sample_), library_)
      << "a library with registered classes stays loaded";
}

// A copy of a proxy (an autoinstantiated object assigned) shares its
// native object: it still answers once the original is gone, and the last
// of the two ends it and gives back the library.
TEST_F(Proxies, ACopyKeepsTheNativeObjectUntilTheLastOfThemGoes) {
  const std::vector<std::int32_t> before = log();
  ASSERT_EQ(session_->SetNativeObject(proxy_, native_), 1);
  // The copy is a second script object on the same native object, so the library's count goes from
  // 1 to 2 while nothing new is made on the native side.
  OB_OBJECT* copy = ob_copy_rtinst(s_, proxy_);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, proxy_);
  EXPECT_EQ(session_->GetNativeObject(copy), native_);
  EXPECT_EQ(library_->ref_count(), 2) << "the copy holds the library too";
  std::int32_t sum = 0;
  EXPECT_EQ(call(u"add", u"long", {4}, &sum), 0);
  proxy_->destroy(0, 1);
  EXPECT_EQ(log()[5] - before[5], 0) << "the copy still holds the native object";
  EXPECT_EQ(library_->ref_count(), 1);
  // The original is gone, so the helper is pointed at the copy. The sum of 9 is made of the 4
  // added through the original and the 5 added here, which one shared native object alone can
  // produce.
  proxy_ = copy;
  EXPECT_EQ(call(u"add", u"long", {5}, &sum), 0);
  EXPECT_EQ(sum, 9) << "the same native object answered";
  EXPECT_TRUE(errors().empty());
  copy->destroy(0, 1);
  EXPECT_EQ(log()[5] - before[5], 1) << "destroyed once, by the last proxy";
  EXPECT_EQ(library_->ref_count(), 0);
}

TEST_F(Proxies, CallsTakeNonvisualObjectsAndPostedCallsNoReferences) {
  const std::vector<std::int32_t> before = log();
  ASSERT_EQ(session_->SetNativeObject(proxy_, native_), 1);
  const std::uint16_t take = session_->FindMatchingMethod(remote_, u"take", 0, u"kyvobject");
  ASSERT_NE(take, kvni::kNotFound);
  KVClass panel = session_->FindClass(g_, u"u_panel");
  ASSERT_NE(panel, nullptr);
  // The two arguments differ only in whether their class is visual. The visual one is refused
  // before the native object is reached: the call counter stays and 20577 is raised.
  struct Case {
    const char* what;
    KVObject argument;
    bool passes;
  } cases[] = {{"a nonvisual user object", session_->NewObject(counter_), true},
               {"a visual user object", session_->NewObject(panel), false}};
  for (const Case& c : cases) {
    ASSERT_NE(c.argument, nullptr) << c.what;
    runtimeErrors().clear();
    const std::int32_t calls = log()[6];
    KVCallInfo info{};
    ASSERT_EQ(session_->InitCall(remote_, take, &info), 0);
    info.pArgs->getAt(0)->setObject(c.argument);
    session_->InvokeObjectFunction(proxy_, take, &info);
    session_->FreeCall(&info);
    EXPECT_EQ(log()[6] - calls, c.passes ? 1 : 0) << c.what;
    EXPECT_EQ(runtimeErrors(), c.passes ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{20577}) << c.what;
  }

  // Posted: a value reaches the native object, a reference never does.
  runtimeErrors().clear();
  const std::uint16_t add = session_->FindMatchingMethod(remote_, u"add", 0, u"long");
  const std::uint16_t bump = session_->FindMatchingMethod(remote_, u"bump", 0, u"ref long");
  OT_DATA_NODE byValue{5, 0, OT_LONG};
  const std::int32_t calls = log()[6];
  // The counter is read right after posting and already shows the call, so the native object has
  // been reached without any message loop being run in between.
  EXPECT_EQ(proxy_->invokeStaticAsync(nullptr, add, 1, &byValue), 0);
  EXPECT_EQ(log()[6] - calls, 1);
  OT_DATA_NODE target{1, 0, OT_LONG};
  // The packet refers to target, a local of this test. A posted call could outlive such a
  // variable, which is why a reference is refused with 20573. The test still owns the packet after
  // the refusal and frees it.
  OB_REFPKT* packet = ot_build_simple_refpak(s_, &target, 0xFFFF);
  ASSERT_NE(packet, nullptr);
  OT_DATA_NODE byReference{ot_word(packet), OT_STYLE_REFPKT, OT_LONG};
  EXPECT_LT(proxy_->invokeStaticAsync(nullptr, bump, 1, &byReference), 0);
  ot_free_refpak(s_, packet);
  EXPECT_EQ(log()[6] - calls, 1);
  EXPECT_EQ(runtimeErrors(), std::vector<std::int32_t>{20573});
  (void)before;
}

}  // namespace

// ---- Classes built at run time from the library's description ---------------------------------

namespace {

// The description the sample library hands out, in the language of class declarations. Its parts
// back single checks: n_more derives from a class of the same text, u_knob has a create event of
// its own and one bound to a system event, and sum has a fixed and an unbounded array. Adding
// routines to n_tally shifts the prototype numbers tested below.
constexpr const char16_t* kTally =
    u"forward\n"
    u"class n_tally from nonvisualobject\n"
    u"end forward\n"
    u"class n_tally from nonvisualobject\n"
    u"function long add(long amount)\n"
    u"function string label()\n"
    u"subroutine bump(ref long value)\n"
    u"function long sum(long items[3], readonly long more[])\n"
    u"event long changed(long count)\n"
    u"end class\n"
    u"\n"
    u"class n_more from n_tally\n"
    u"function long twice(n_tally other)\n"
    u"end class\n"
    u"class u_knob from userobject\n"
    u"event ue_clicked kvm_lbuttondown\n"
    u"event long create()\n"
    u"end class\n"
    u"globalfunctions\n"
    u"function long triple(long x)\n"
    u"function n_tally newest()\n"
    u"end globalfunctions\n";

// Fixture for classes that exist only after ob_load_kvx_runtime has read a description. It can
// choose the description the sample library gives, run a script method that makes a dynamic call,
// and find classes by name as the session does.
class RuntimeClasses : public ExtensionLibraries {
 protected:
  void SetUp() override {
    ExtensionLibraries::SetUp();
    use_ = reinterpret_cast<void (*)(const void*)>(kvp::dl::get_proc_address(sample_, "kvni_sample_use_description"));
    ASSERT_NE(use_, nullptr);
    // A script that calls the add of the object it is given dynamically
    // (its own add only lets the call be assembled).
    kvbuild::Group script;
    script.name = u"u_script";
    script.object_type = kvbuild::kObjUserObject;
    kvbuild::Class& c = script.add_class(u"u_script", u"nonvisualobject");
    kvbuild::Routine add = kvnitest::routine(u"add", {arg(u"long")}, u"long");
    add.assembly = "SM_PUSH_CONST_LONG 0L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
    kvbuild::Routine run = kvnitest::routine(u"run", {arg(u"nonvisualobject"), arg(u"long")}, u"long");
    run.assembly =
        "SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_LOCAL_VAR local:a1\n"
        "SM_DOTFUNCCALL gcall:\"add\" 1 2\nSM_POP_N_TIMES 2\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
    c.routines = {add, run};
    write_with(kScripts, script);
    const char16_t* more[] = {kScripts};
    ASSERT_EQ(ob_add_liblist(s_, more, 1), 1);
  }
  static constexpr const char16_t* kScripts = u"Q:\\scripts.kvd";
  // Runs the script's run with an object and a number: its result.
  OT_DATA_NODE run_script(KVObject object, KVClass cls, std::int32_t n) {
    OB_GROUP_DATA* g = ob_loader_load_group(s_, kScripts, u"u_script.udo", OB_LOCK_UNLOCKED, 0);
    EXPECT_NE(g, nullptr);
    OT_DATA_NODE result{0, 0x0D01, OT_VOID};
    if (!g) return result;
    KVClass script = session_->FindClass(g, u"u_script");
    const std::uint16_t routine = session_->FindMatchingMethod(script, u"run", 0, u"nonvisualobject,long");
    // The object is passed with its own class word and not that of the declared argument type. The
    // class word has meaning only together with the object's group.
    OT_DATA_NODE args[] = {{ot_word(static_cast<OB_OBJECT*>(object)), 0x0D00, cls->classWord},
                           {static_cast<std::uint32_t>(n), 0, OT_LONG}};
    // No instance is given, which is enough because run works with its two arguments alone.
    kvvm::ob::invoke_routine(s_, script, nullptr, routine, 2, args, &result);
    return result;
  }
  void TearDown() override {
    // The chosen description is kept inside the library, so it is taken back before the base
    // fixture frees the module that use_ points into.
    use_(nullptr);
    ExtensionLibraries::TearDown();
  }
  // Loads the library at run time with that description: the result and what it printed.
  std::int32_t load_with(const char16_t* description, std::string* printed = nullptr) {
    // The description has to be set before the load asks the library for it.
    use_(description);
    ::testing::internal::CaptureStdout();
    // The loader prints its messages to standard output, so the capture surrounds just this call
    // and is always closed, whether or not the caller wants the text.
    const std::int32_t rc = ob_load_kvx_runtime(s_, nullptr, u"kvni_sample.dll");
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
    return rc;
  }
  // The class of that name as the session finds it by name, or null.
  KVClass by_name(const char16_t* name) {
    std::uint16_t id = 0xFFFF;
    const ob_class_hndl h = ob_global_reference(s_, name, &id);
    // Both parts must be valid, the class in the handle and the group id, before they are used to
    // look up the runtime class.
    if (ob_class_hndl_class(h) == OB_NO_CLASS || id == 0xFFFF) return nullptr;
    return ob_get_runtime_class(s_, ob_group_data(s_, id), ob_class_hndl_class(h));
  }
  // Calls a method with long arguments: its long result.
  std::int32_t call_long(KVClass cls, KVObject object, const char16_t* name, const char16_t* types,
                         std::vector<std::int32_t> args, std::int32_t* first = nullptr) {
    const std::uint16_t m = session_->FindMatchingMethod(cls, name, 0, types);
    EXPECT_NE(m, kvni::kNotFound) << utf8(name);
    KVCallInfo call{};
    if (session_->InitCall(cls, m, &call) != 0) return -100;
    for (std::size_t i = 0; i < args.size(); ++i) call.pArgs->getAt(static_cast<std::int32_t>(i))->setLong(args[i]);
    // Without an object the call goes to InvokeClassFunction, as the global functions need.
    const std::int32_t rc =
        object ? session_->InvokeObjectFunction(object, m, &call) : session_->InvokeClassFunction(cls, m, &call);
    EXPECT_EQ(rc, 0) << utf8(name);
    const std::int32_t result = call.returnValue->getLong();
    // Reads argument 0 after the call, which shows the new value when it was passed by reference.
    // Give first only for methods with at least one argument.
    if (first) *first = call.pArgs->getAt(0)->getLong();
    session_->FreeCall(&call);
    return result;
  }
  void (*use_)(const void*) = nullptr;
};

TEST_F(RuntimeClasses, TheDescriptionsClassesAndGlobalFunctionsAreFoundByNameAndCallTheLibrary) {
  ASSERT_EQ(load_with(kTally), 0);
  KVClass tally = by_name(u"n_tally");
  ASSERT_NE(tally, nullptr);
  EXPECT_EQ(std::u16string(session_->GetClassName(tally)), u"n_tally");
  EXPECT_EQ(std::u16string(tally->group->entryName), u"n_tally.udo");

  // An object of the class lives on a native object of the library.
  const std::vector<std::int32_t> before = log();
  session_->PushLocalFrame();
  KVObject a = session_->NewObject(tally);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(ob_get_underlying_object(s_, a), nullptr);
  EXPECT_EQ(log()[0] - before[0], 1);
  EXPECT_EQ(call_long(tally, a, u"add", u"long", {4}), 4);
  EXPECT_EQ(call_long(tally, a, u"add", u"long", {5}), 9);
  std::int32_t bumped = 0;
  call_long(tally, a, u"bump", u"ref long", {41}, &bumped);
  EXPECT_EQ(bumped, 42);
  // A call by name, as a dynamic call of a script makes it.
  OT_DATA_NODE arg{1, 0, OT_LONG}, result{};
  EXPECT_EQ(ob_invoke_dynamic(static_cast<OB_OBJECT*>(a), tally, 0, u"add", 1, &arg, &result), 0);
  // The native sum goes on from the earlier calls: 4 and 5 made 9, this call adds 1 to give 10,
  // and the script below adds 5 to give 15. The call of bump in between does not change it.
  EXPECT_EQ(static_cast<std::int32_t>(result.value), 10);
  // A script calls it; an object made by the class's name, as a script's
  // creation by name makes it, lives on a native object too.
  EXPECT_EQ(static_cast<std::int32_t>(run_script(a, tally, 5).value), 15);
  OT_DATA_NODE made{};
  ASSERT_EQ(ob_create_object_using(s_, &made, nullptr, u"n_tally"), 0);
  EXPECT_EQ(log()[0] - before[0], 2);
  // This object was not made through the session's local frame, so the test destroys it itself;
  // its native object ends at once.
  EXPECT_EQ(ob_destroy_obinst(s_, ot_ptr<OB_OBJECT>(&made)), 1);
  EXPECT_EQ(log()[1] - before[1], 1);
  EXPECT_TRUE(errors().empty());
  // A class of the description derived from another one inherits its methods.
  KVClass more = by_name(u"n_more");
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(session_->GetAncestorClass(more), tally);
  KVObject m = session_->NewObject(more);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(call_long(more, m, u"add", u"long", {6}), 6);
  EXPECT_NE(session_->FindMatchingMethod(more, u"twice", 0, u"n_tally"), kvni::kNotFound);

  // Its routines: a subroutine returns nothing, arrays keep their bounds,
  // every class has its create and destroy events (routines 0 and 1).
  const OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(tally->group, tally->classWord);
  ASSERT_NE(d, nullptr);
  // The text declares five routines, add to changed, as prototypes 0 to 4. The create and destroy
  // events are appended as 5 and 6, yet routines 0 and 1 must lead to them, so the table maps 0 to
  // 5 and 1 to 6.
  EXPECT_EQ(d->protoVtable[0].protoIndex, 5);
  EXPECT_EQ(d->protoVtable[1].protoIndex, 6);
  const OB_PROTOTYPE& bump = *d->protoElements[2].proto;
  EXPECT_EQ(bump.returnType, 0);
  const std::vector<OB_PROTO_ARG> sum = kvvm::ob::proto_args(tally->group, *d->protoElements[3].proto);
  ASSERT_EQ(sum.size(), 2u);
  EXPECT_EQ(sum[0].flags, 1) << "an array by value";
  // Bit 0 marks the array and the value above it how it is passed: 1 | (3 << 1) is 7 for the
  // read-only array, while the plain one by value has just 1.
  EXPECT_EQ(sum[1].flags, 1 | (3 << 1)) << "an unbounded array, read-only";
  session_->PopLocalFrame();
  // Three have ended by now: the one destroyed by hand above, and a and m, which the frame has
  // just let go.
  ob_run_garbage_collection(s_, 1);
  EXPECT_EQ(log()[1] - before[1], 3) << "the native objects ended with their objects";
  EXPECT_EQ(by_name(u"n_tally"), tally) << "the collection keeps the group";

  // Each global function is a group of its own, a function object.
  std::uint16_t id = 0xFFFF, cw = 0;
  ASSERT_NE(ob_global_func_decl_search(s_, u"triple", &id, &cw), 0xFFFF);
  EXPECT_EQ(std::u16string(ob_group_data(s_, id)->entryName), u"triple.fun");
  KVClass triple = session_->FindClass(ob_group_data(s_, id), u"triple");
  ASSERT_NE(triple, nullptr);
  EXPECT_EQ(std::u16string(session_->GetClassName(session_->GetSystemClass(triple))), u"function_object");
  EXPECT_EQ(call_long(triple, nullptr, u"triple", u"long", {7}), 21);
  std::uint16_t other = 0xFFFF;
  ASSERT_NE(ob_global_func_decl_search(s_, u"newest", &other, &cw), 0xFFFF);
  EXPECT_NE(other, id);
}

// A secured session runs no extension code: neither the first object of an
// extension class nor a run-time load reaches the library (20570 each);
// the same session unsecured does.
TEST_F(RuntimeClasses, ASecuredSessionLoadsNoExtensionLibrary) {
  const std::vector<std::int32_t> before = log();
  // The session is secured before anything touches the library, because a library attached earlier
  // would already have been told of the session and the counters would prove nothing.
  s_->secureModeFlags = 0xFFFFFF9Fu;
  runtimeErrors().clear();
  session_->PushLocalFrame();
  KVObject refused = session_->NewObject(counter_);
  if (refused) { EXPECT_EQ(ob_get_underlying_object(s_, refused), nullptr); }
  EXPECT_EQ(load_with(kTally), OB_E_FAIL);
  EXPECT_EQ(by_name(u"n_tally"), nullptr);
  std::vector<std::int32_t> now = log();
  EXPECT_EQ(now[0] - before[0], 0) << "no native object made";
  EXPECT_EQ(now[2] - before[2], 0) << "the library was not told of the session";
  ASSERT_FALSE(runtimeErrors().empty());
  // Only the first and last errors are compared, since one refused action may raise the error more
  // than once; the first belongs to the object and the last to the load.
  EXPECT_EQ(runtimeErrors().front(), 20570);
  EXPECT_EQ(runtimeErrors().back(), 20570);
  EXPECT_TRUE(errors().empty());

  s_->secureModeFlags = 0;
  runtimeErrors().clear();
  KVObject made = session_->NewObject(counter_);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(ob_get_underlying_object(s_, made), nullptr);
  EXPECT_EQ(load_with(kTally), 0);
  EXPECT_NE(by_name(u"n_tally"), nullptr);
  // The one native object belongs to the u_counter; loading a description makes none.
  EXPECT_EQ(log()[0] - before[0], 1);
  EXPECT_TRUE(runtimeErrors().empty());
  session_->PopLocalFrame();
}

TEST_F(RuntimeClasses, AVisualClassHasItsSizeAndEventsOfSystemEvents) {
  ASSERT_EQ(load_with(kTally), 0);
  KVClass knob = by_name(u"u_knob");
  ASSERT_NE(knob, nullptr);
  session_->PushLocalFrame();
  KVObject o = session_->NewObject(knob);
  ASSERT_NE(o, nullptr);
  // The description gives no size for u_knob, so 400 by 200 are the values every visual class
  // built this way starts with.
  EXPECT_EQ(session_->GetIntField(o, session_->FindField(knob, u"width"), nullptr), 400);
  EXPECT_EQ(session_->GetIntField(o, session_->FindField(knob, u"height"), nullptr), 200);
  // The event bound to a system event takes its declaration.
  std::uint16_t routine = 0;
  EXPECT_EQ(ob_get_event_token_id(s_, ob_make_class_hndl(knob->group->groupId, knob->classWord), u"ue_clicked",
                                  &routine),
            356);
  const OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(knob->group, knob->classWord);
  // The vtable entry of the routine gives the index of its prototype; the two numbers differ in
  // general, so both steps are needed.
  const OB_PROTOTYPE& clicked = *d->protoElements[d->protoVtable[routine].protoIndex].proto;
  EXPECT_EQ(clicked.bits & 0xFF, 3);
  EXPECT_EQ(clicked.returnType, 2);
  // Its own create event is the one it has, still routine 0.
  EXPECT_EQ(d->classDef->w[OB_CDEF_PROTOS], 3);
  EXPECT_EQ(d->protoElements[d->protoVtable[0].protoIndex].proto->returnType, 2);
  KVClass tally = by_name(u"n_tally");
  ASSERT_NE(tally, nullptr);
  EXPECT_EQ(session_->FindField(tally, u"width"), kvni::kNotFound) << "a nonvisual class has no size";
  session_->PopLocalFrame();
}

TEST_F(RuntimeClasses, ADescriptionThatFailsLeavesNoneOfItsClasses) {
  struct Case {
    const char* what;
    const char16_t* description;
    const char* printed;
  } cases[] = {
      {"syntax", u"class n_first from nonvisualobject\nend class\nclass n_bad from nonvisualobject\nfunction long (\n",
       "Command syntax error at line 4. Found '<(>', expected '<word>'"},
      {"ancestor", u"class n_first from nonvisualobject\nend class\nclass n_bad from n_nosuch\nend class\n",
       "Can not find parent class:n_nosuch"},
      {"type", u"class n_first from nonvisualobject\nend class\nclass n_bad from nonvisualobject\n"
               u"function long f(n_nosuch a)\nend class\n",
       "Undeclared type: n_nosuch"},
      {"global function",
       u"class n_first from nonvisualobject\nend class\nglobalfunctions\nfunction long ok()\n"
       u"function n_nosuch bad()\nend globalfunctions\n",
       "Undeclared type: n_nosuch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string printed;
    EXPECT_EQ(load_with(c.description, &printed), static_cast<std::int32_t>(0x80004005u));
    EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    EXPECT_EQ(by_name(u"n_first"), nullptr);
    EXPECT_EQ(by_name(u"n_bad"), nullptr);
    std::uint16_t id = 0xFFFF, cw = 0;
    // In the last case ok is declared before the function that fails, so it must vanish along with
    // the classes.
    EXPECT_EQ(ob_global_func_decl_search(s_, u"ok", &id, &cw), 0xFFFF);
  }
  // A library that does not load, or has no description.
  EXPECT_EQ(ob_load_kvx_runtime(s_, nullptr, u"kvni_absent.dll"), static_cast<std::int32_t>(0x80004005u));
  EXPECT_EQ(ob_load_kvx_runtime(s_, nullptr, u"kvcmp120.dll"), static_cast<std::int32_t>(0x80004005u));
  // The same session loads a sound description afterwards; loading it
  // again fails and keeps the classes loaded first.
  EXPECT_EQ(load_with(kTally), 0);
  KVClass tally = by_name(u"n_tally");
  ASSERT_NE(tally, nullptr);
  std::string printed;
  // The second load fails because n_tally exists, and it must not take back the classes of the
  // first; by_name still gives the same runtime class.
  EXPECT_EQ(load_with(kTally, &printed), static_cast<std::int32_t>(0x80004005u));
  EXPECT_NE(printed.find("Class already loaded: n_tally"), std::string::npos) << printed;
  EXPECT_EQ(by_name(u"n_tally"), tally);
  session_->PushLocalFrame();
  KVObject o = session_->NewObject(tally);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(call_long(tally, o, u"add", u"long", {3}), 3);
  session_->PopLocalFrame();
}

// Whether a script makes an object by its class or by a name found at run
// time, the collection ends it alike: an object nothing reaches is
// destroyed (its native object with it) and one the group's variable
// reaches stays until the variable lets it go.
TEST_F(RuntimeClasses, ObjectsMadeByClassOrByNameAreCollectedAlike) {
  ASSERT_EQ(load_with(kTally), 0);
  KVClass maker = session_->FindClass(g_, u"u_maker");
  ASSERT_NE(maker, nullptr);
  session_->PushLocalFrame();
  KVObject m = session_->NewObject(maker);
  ASSERT_NE(m, nullptr);
  ob_set_runtime(s_, 1);
  runtimeErrors().clear();
  // Adds up the living instances of all loaded groups. It reads the table and its size afresh each
  // time, since running a routine may load further groups.
  auto live = [&] {
    std::int32_t n = 0;
    for (std::uint32_t i = 0; i < s_->groupTableSize; ++i) n += static_cast<OB_GROUP_ENTRY*>(s_->groupTable)[i].instancesPresent;
    return n;
  };
  // Calls a routine of u_maker by its built name. With a class name it passes one string; with
  // null it looks for a routine without arguments and passes a count of 0, so the prepared node is
  // ignored.
  auto run = [&](const std::string& routine, const char16_t* name) {
    const std::u16string r(routine.begin(), routine.end());
    const std::uint16_t id = session_->FindMatchingMethod(maker, r.c_str(), 0, name ? u"string" : u"");
    ASSERT_NE(id, kvni::kNotFound) << routine;
    OT_DATA_NODE args[] = {{ot_word(ob_dup_string(s_, name ? name : u"")), 0x0D00, OT_STRING}};
    OT_DATA_NODE result{};
    EXPECT_EQ(kvvm::ob::invoke_routine(s_, maker, m, id, name ? 1 : 0, args, &result), 0) << routine;
    EXPECT_EQ(runtimeErrors(), std::vector<std::int32_t>{}) << routine;
  };
  // The maker column uses the underscored form of the routine names. Only "name" is used for
  // n_tally, because u_maker was compiled before that class existed. The native flag tells whether
  // a native object must end too.
  struct Made {
    const char* maker;
    const char16_t* name;
    bool native;
  } made[] = {{"u_item", u"u_item", false},         {"name", u"u_item", false},
              {"text_u_item", u"u_item", false},    {"u_counter", u"u_counter", true},
              {"name", u"u_counter", true},         {"text_u_counter", u"u_counter", true},
              {"name", u"n_tally", true}};
  for (const Made& c : made) {
    for (const std::string keep : kKeeps) {
      SCOPED_TRACE(std::string(c.maker) + " " + utf8(c.name) + " " + keep);
      const std::int32_t before = live();
      const std::int32_t ended = log()[1];
      run(keep + "_" + c.maker, c.name);
      ob_run_garbage_collection(s_, 1);
      const bool held = keep == "held";
      // Held leaves two instances: the made object and the u_item that refers to it. In the other
      // keeps the count returns to where it was, with the u_item gone as well where there was one.
      EXPECT_EQ(live() - before, held ? 2 : 0) << "the object and the u_item holding it stay";
      EXPECT_EQ(log()[1] - ended, held || !c.native ? 0 : 1);
      if (!held) continue;
      run("let_go", nullptr);
      ob_run_garbage_collection(s_, 1);
      EXPECT_EQ(live(), before);
      // The count runs from before the object was made, so exactly one native object has ended
      // over both collections, and that only after let_go.
      EXPECT_EQ(log()[1] - ended, c.native ? 1 : 0);
    }
  }
  ob_set_runtime(s_, 0);
  session_->PopLocalFrame();
}

// A posted call that never ran holds its object until the session ends;
// the end cancels it while the object's class is loaded, and the object
// ends with its native object.
TEST_F(RuntimeClasses, ASessionEndingWithAPostedCallEndsItsObject) {
  ASSERT_EQ(load_with(kTally), 0);
  const std::vector<std::int32_t> before = log();
  OT_DATA_NODE made{};
  ASSERT_EQ(ob_create_object_using(s_, &made, nullptr, u"n_tally"), 0);
  auto* o = ot_ptr<OB_OBJECT>(&made);
  OT_DATA_NODE arg{1, 0, OT_LONG};
  // The call is posted and no message is run afterwards, so it stays pending and its hold on the
  // object is the one entry counted below.
  EXPECT_EQ(ob_invoke_dynamicAsync(o, ob_get_obinst_class_ref(o), 0, u"add", 1, &arg), 0);
  EXPECT_EQ(o->entryCount(), 1) << "the posted call holds it";
  ob_mgr_terminate(s_);
  // Terminating is part of the test, so s_ is cleared to keep TearDown from ending the session
  // again. The log can still be read because the fixture holds the sample library by its own
  // handle.
  s_ = nullptr;
  EXPECT_EQ(log()[1] - before[1], 1);
}

}  // namespace
