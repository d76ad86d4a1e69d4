// The dispatch table made from the catalogue, the export that hands it out,
// dispatch by method id, the built-ins of the global functions and the
// engine-bound handlers.
#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/dl/dl.h"
#include "vm/builtins/controls/fnrichtext.h"
#include "vm/builtins/windows/fnclassname.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/sysfunc/fnfile.h"
#include "vm/sysfunc/fnmail.h"
#include "vm/sysfunc/fnobject.h"
#include "vm/typedef/td_testing.h"
#include "vm/values/otargs.h"

namespace {

using namespace kvvm::td;
using tdtest::errors;

// The handler of a class's method id in the generated table.
OB_NATIVE_HANDLER entry(std::uint16_t word, std::uint16_t id) {
  for (std::uint32_t c = 0; c < kDispatchClassCount; ++c) {
    if (kDispatchClasses[c].classId != word) continue;
    for (std::uint32_t i = kDispatchClasses[c].first; i < kDispatchClasses[c].end; ++i)
      if (kDispatchEntries[i].methodId == id) return kDispatchEntries[i].handler;
  }
  return nullptr;
}

std::uint16_t map_entry(ob_this* s, std::int32_t index) {
  return static_cast<const std::uint16_t*>(s->groupBlock->data)[index];
}

// First in the file: the first call in the process takes group index 0.
TEST(SystemGroupIndex, TwoSessionsMapOneIndexToTheirOwnGroupIds) {
  kvstg_context* storage = kvstg_begin(0);
  ob_this* a = ob_mgr_init(nullptr, storage);
  ob_this* b = ob_mgr_init(nullptr, storage);
  OB_VTABLE_INFO first{}, second{};
  getVtableInfo__typedef(a, 7, &first);
  getVtableInfo__typedef(b, 9, &second);
  EXPECT_EQ(first.groupIndex, 0u);
  EXPECT_EQ(second.groupIndex, 0u) << "taken once in the process";
  EXPECT_EQ(map_entry(a, 0), 7);
  EXPECT_EQ(map_entry(b, 0), 9);
  EXPECT_EQ(first.functions, kDispatchEntries);
  EXPECT_EQ(first.descriptors, kDispatchClasses);
  EXPECT_EQ(td_system_group_index(), 0);
  ob_mgr_terminate(b);
  ob_mgr_terminate(a);
  kvstg_end(storage);
}

// The table follows the catalogue: entry 0 is {0, null}, one descriptor per
// class and structure in class order, each run the class's bound rows in
// method-id order; 545 engine-bound handlers in all.
TEST(DispatchTable, FollowsTheCatalogue) {
  EXPECT_TRUE(check_rows(catalogue()).empty());
  EXPECT_EQ(kDispatchEntries[0].methodId, 0);
  EXPECT_EQ(kDispatchEntries[0].handler, nullptr);
  std::uint32_t c = 0, engine = 0;
  for (const ClassRow& row : catalogue()) {
    if (row.kind == Kind::Enumeration) continue;
    ASSERT_LT(c, kDispatchClassCount);
    const OB_CLASS_DESCRIPTOR& d = kDispatchClasses[c++];
    EXPECT_EQ(d.classId, row.word);
    std::vector<std::uint16_t> ids;
    for (const MethodRow& m : row.methods) {
      if (m.binding.kind == Bind::Declared) continue;
      ids.push_back(m.id);
      engine += m.binding.kind == Bind::Engine;
    }
    EXPECT_EQ(std::uint32_t{d.count}, ids.size()) << std::hex << row.word;  // packed: by value
    ASSERT_EQ(d.end - d.first, std::uint32_t{d.count});
    for (std::uint32_t i = 0; i < d.count; ++i) {
      EXPECT_EQ(kDispatchEntries[d.first + i].methodId, ids[i]);
      EXPECT_NE(kDispatchEntries[d.first + i].handler, nullptr);
    }
    EXPECT_EQ(std::uint32_t{d.zero}, 0u);
  }
  EXPECT_EQ(c, kDispatchClassCount);
  // 367 + 178 rows; the culture-format row 207 reaches the virtual
  // machine's own handler instead of a library.
  EXPECT_EQ(engine, 544u);
  EXPECT_EQ(kEngineBindingCount, 544u);
  // Every row of a run that binds one export has a handler of its own.
  EXPECT_NE(entry(0x40A4, 51), entry(0x40A4, 52));
  EXPECT_NE(entry(0x408A, 111), entry(0x40A4, 106));
  // The culture-format rows reach the virtual machine's own handler.
  EXPECT_EQ(entry(0x408A, 207), entry(0x408A, 405));
  EXPECT_EQ(entry(0x408A, 207), entry(0x408B, 99));
}

// A report in the rich-text presentation reaches RichTextEdit's built-ins
// by the Rowpane control's and the data store's own ids.
TEST(DispatchTable, RichTextBuiltinsServeTheRowpaneAndTheDataStore) {
  const std::pair<std::uint16_t, std::uint16_t> rowpane[] = {
      {441, 124}, {442, 126}, {443, 127}, {444, 128}, {445, 133}, {446, 134}, {447, 147},
      {448, 156}, {449, 157}, {450, 158}, {451, 159}, {452, 179}, {453, 180}, {454, 181},
      {455, 182}, {456, 183}, {457, 184}, {458, 190}, {459, 191}, {460, 194}};
  for (const auto& [on, of] : rowpane) {
    EXPECT_NE(entry(0x40BA, of), nullptr) << of;
    EXPECT_EQ(entry(0x408A, on), entry(0x40BA, of)) << on;
  }
  const std::pair<std::uint16_t, std::uint16_t> store[] = {{271, 126}, {272, 127}, {273, 128},
                                                           {274, 147}, {275, 156}, {276, 157}};
  for (const auto& [on, of] : store) EXPECT_EQ(entry(0x408B, on), entry(0x40BA, of)) << on;
  EXPECT_EQ(entry(0x40BA, 158), &rtcPosition);
  EXPECT_EQ(entry(0x40BA, 161), &rtcPrint);
  EXPECT_EQ(entry(0x40BA, 130), &rtcrpShareData);
  EXPECT_EQ(entry(0x40BA, 192), &rtcTextLine);
}

// Arguments typed by enumerations leave the ids that the run time and
// stored code call by: FileOpen's six overloads, the mail session's
// logons; the root's ClassName, GetParent and TypeOf are 2 to 4 and the
// OLE control's Drag is 77.
TEST(DispatchTable, TypedArgumentsKeepTheIdsOfTheirHandlers) {
  struct Row {
    std::uint16_t word, first, last;
    OB_NATIVE_HANDLER handler;
    const char16_t* name;
  } rows[] = {{0x40D0, 722, 727, &fnFileOpen, u"fileopen"},      {0x4091, 30, 33, &fnMailLogon, u"maillogon"},
              {0x4077, 2, 2, &fnObjClassName, u"classname"},     {0x4077, 3, 3, &fnGetParent, u"getparent"},
              {0x4077, 4, 4, &fnTypeOf, u"typeof"},              {0x407D, 24, 24, &fnDrag, u"drag"},
              {0x40B4, 77, 77, &fnDrag, u"drag"}};
  for (const Row& r : rows) {
    const ClassRow* cls = find_class(r.word);
    ASSERT_NE(cls, nullptr);
    for (std::uint16_t id = r.first; id <= r.last; ++id) {
      EXPECT_EQ(entry(r.word, id), r.handler) << std::hex << r.word << " " << std::dec << id;
      auto row = std::find_if(cls->methods.begin(), cls->methods.end(), [&](const MethodRow& m) { return m.id == id; });
      ASSERT_NE(row, cls->methods.end()) << id;
      EXPECT_EQ(row->name, r.name) << id;
    }
  }
  // FileOpen takes its name and then one more enumeration per overload.
  const std::uint16_t open[] = {0x4024, find_class(u"writemode")->word, find_class(u"filelock")->word,
                                find_class(u"fileaccess")->word, find_class(u"filemode")->word};
  for (const MethodRow& m : find_class(0x40D0)->methods) {
    if (m.name != u"fileopen") continue;
    ASSERT_EQ(m.args.size(), m.id - 721u);
    for (std::size_t i = 1; i < m.args.size(); ++i) EXPECT_EQ(m.args[i].type, open[5 - i]) << m.id;
  }
}

TEST(DispatchTable, CheckingRowsFindsWhatIsWrong) {
  struct Case {
    const char* what;
    std::vector<ClassRow> rows;
  };
  const std::vector<Case> cases = {
      {"used twice", {{0x4100, u"a", kRoot}, {0x4100, u"b", kRoot}}},
      {"name used twice", {{0x4100, u"a", kRoot}, {0x4101, u"a", kRoot}}},
      {"lower case", {{0x4100, u"A", kRoot}}},
      {"unknown ancestor", {{0x4100, u"a", 0x4101}}},
      {"method id 3 used twice",
       {{0x4100, u"a", kRoot, Kind::Class, {}, {{u"x", 3, {}, 0, handler("f")}, {u"y", 3, {}, 0, handler("g")}}}}},
      {"binds no symbol", {{0x4100, u"a", kRoot, Kind::Class, {}, {{u"x", 3, {}, 0, handler("")}}}}},
      {"items outside", {{0x4100, u"a", kRoot, Kind::Class, {}, {}, {}, {{u"i", 1}}}}},
      {"method id 21 hides a's move",
       {{0x4100, u"a", kRoot, Kind::Class, {}, {{u"move", 21, {}, 0, handler("f")}}},
        {0x4101, u"b", 0x4100, Kind::Class, {}, {{u"setactioncode", 21, {}, 0, handler("g")}}}}},
  };
  for (const Case& c : cases) {
    const auto problems = check_rows(c.rows);
    ASSERT_EQ(problems.size(), 1u) << c.what;
    EXPECT_NE(problems[0].find(c.what), std::string::npos) << problems[0];
  }
}

class Dispatch : public tdtest::SystemGroupTest {};

// Loading the system type group binds each class to its run of the table.
TEST_F(Dispatch, TheLoadedGroupBindsEachClassToItsRun) {
  std::uint32_t c = 0;
  for (const ClassRow& row : catalogue()) {
    if (row.kind == Kind::Enumeration) continue;
    OB_RUNTIME_CLASS* rc = runtime_class(row.word);
    ASSERT_NE(rc, nullptr) << std::hex << row.word;
    EXPECT_EQ(rc->functionTable, kDispatchEntries);
    EXPECT_EQ(std::memcmp(rc->classDescriptor, &kDispatchClasses[c++], 18), 0) << std::hex << row.word;
  }
  // The map of the session's tree holds the group's id at the index.
  EXPECT_EQ(map_entry(s_, td_system_group_index()), system()->groupId);
  // The enumerations carry the catalogue's values.
  std::uint32_t count = 0;
  OB_ENUM_ITEM_INFO* items = ob_get_type_enum_info(s_, system(), 0x4016, &count);
  ASSERT_EQ(count, 4u);
  for (std::int32_t i = 0; i < 4; ++i) EXPECT_EQ(items[i].value, i);
  EXPECT_EQ(std::u16string(items[3].name), u"exceptionsubstitutereturnvalue");
}

// A handler gets the session and the argument count and pulls its arguments
// through the built-in getters; answering 0 fails the call.
struct Seen {
  ob_this* session = nullptr;
  std::uint32_t argc = 0;
  std::int32_t first = 0, second = 0;
  std::int32_t answer = 1;
} g_seen;

std::int32_t two_longs(ob_this* s, std::uint32_t argc) {
  g_seen.session = s;
  g_seen.argc = argc;
  std::int32_t isNull = 0;
  g_seen.first = ot_get_longarg(s, &isNull);
  g_seen.second = ot_get_longarg(s, &isNull);
  return g_seen.answer;
}

TEST_F(Dispatch, AHandlerReceivesTheSessionAndItsArguments) {
  OB_RUNTIME_CLASS* rc = runtime_class(0x40D0);
  ASSERT_NE(rc, nullptr);
  static const OB_NATIVE_ENTRY table[] = {{0, nullptr}, {5, nullptr}, {7, &two_longs}};
  const OB_CLASS_DESCRIPTOR run{0x40D0, 2, 1, 3, 0};
  void* savedTable = rc->functionTable;
  std::uint8_t savedRun[18];
  std::memcpy(savedRun, rc->classDescriptor, 18);
  rc->functionTable = const_cast<OB_NATIVE_ENTRY*>(table);
  std::memcpy(rc->classDescriptor, &run, 18);

  OT_DATA_NODE args[2] = {{11, 0x1C00, OT_LONG}, {22, 0x1C00, OT_LONG}};
  OT_DATA_NODE result{};
  EXPECT_EQ(ob_runtime_class_invoke_static(rc, s_, nullptr, 7, 2, args, &result), 0);
  EXPECT_EQ(g_seen.session, s_);
  EXPECT_EQ(g_seen.argc, 2u);
  EXPECT_EQ(g_seen.first, 11);
  EXPECT_EQ(g_seen.second, 22);
  g_seen.answer = 0;
  EXPECT_EQ(ob_runtime_class_invoke_static(rc, s_, nullptr, 7, 2, args, &result), OB_E_FAIL);
  EXPECT_EQ(result.type, OT_ANY);
  EXPECT_TRUE(result.style & OT_STYLE_NULL);
  // A method id with no handler in the run is not dispatched.
  EXPECT_NE(ob_runtime_class_invoke_static(rc, s_, nullptr, 5, 0, nullptr, &result), 0);
  g_seen = {};
  rc->functionTable = savedTable;
  std::memcpy(rc->classDescriptor, savedRun, 18);
}

// The dynamic description area as the system group declares it: its value
// arrays are array fields, and SetDynamicParm, reached by its method id,
// stores a value and its type in them once the arrays were described.
TEST_F(Dispatch, TheDescriptionAreaKeepsItsParametersInArrays) {
  OB_RUNTIME_CLASS* rc = runtime_class(0x408C);
  ASSERT_NE(rc, nullptr);
  OB_OBJECT_LOCAL* dda = nullptr;
  OB_OBJECT_LOCAL::create(s_, system(), 0x408C, nullptr, &dda);
  ASSERT_NE(dda, nullptr);
  EXPECT_EQ(ob_get_no_fields(s_, dda), 33u);
  for (std::uint32_t f : {2u, 3u, 16u, 18u, 19u, 32u}) EXPECT_TRUE(ot_is_array(ob_instance_lv(s_, dda, f))) << f;
  EXPECT_FALSE(ot_is_array(ob_instance_lv(s_, dda, 17)));
  // Describing one input makes the type array and the arrays of values,
  // one item long.
  auto described = [&](std::uint32_t field, std::uint16_t type, std::uint16_t store) {
    OB_NARRAY* a = ob_narray_create_dynamic(s_, nullptr, OB_NO_GROUP, type, sizeof(OT_DATA_NODE), store, 0, 0, nullptr);
    ob_narray_item(s_, a, 0, 1);
    ob_set_array_field(s_, dda, field, a);
  };
  described(2, OT_INTEGER, OT_STORE_SHORT);
  described(3, OT_INTEGER, OT_STORE_SHORT);
  described(4, OT_LONG, OT_STORE_LONG);
  std::uint32_t count = 0;
  OT_DATA_NODE args[2] = {{1, 0x0500, OT_INTEGER}, {42, 0x1D00, OT_LONG}};
  OT_DATA_NODE result{};
  ASSERT_EQ(ob_runtime_class_invoke_static(rc, s_, dda, 21, 2, args, &result), 0);
  EXPECT_EQ(static_cast<std::int16_t>(result.value), 1);
  EXPECT_EQ(ob_array_item(s_, ob_get_array_field(s_, dda, 2, &count), 1)->value, 2u) << "typelong";
  EXPECT_EQ(ob_array_item(s_, ob_get_array_field(s_, dda, 4, &count), 1)->value, 42u);
  args[0].value = 2;  // not described
  ASSERT_EQ(ob_runtime_class_invoke_static(rc, s_, dda, 21, 2, args, &result), 0);
  EXPECT_EQ(static_cast<std::int16_t>(result.value), -1);
  dda->destroy(0, 1);
}

// The script classes olestorage and olestream descend from the classes
// that declare the storage methods: an olestorage made by the system group
// runs its ancestor's create (the OLE layer's handle lands in field 1) and
// reaches the ancestor's methods by their ids.
TEST_F(Dispatch, OleStoragesAndStreamsTakeTheirAncestorsMethods) {
  const std::vector<ClassRow>& rows = catalogue();
  auto row = [&](std::uint16_t word) {
    return *std::find_if(rows.begin(), rows.end(), [word](const ClassRow& r) { return r.word == word; });
  };
  EXPECT_EQ(row(0x4126).ancestor, 0x4093);
  EXPECT_EQ(row(0x4127).ancestor, 0x4094);
  OB_RUNTIME_CLASS* rc = runtime_class(0x4126);
  ASSERT_NE(rc, nullptr);
  OB_OBJECT_LOCAL* storage = nullptr;
  OB_OBJECT_LOCAL::create(s_, system(), 0x4126, nullptr, &storage);
  ASSERT_NE(storage, nullptr);
  EXPECT_NE(ob_instance_lv(s_, storage, 1)->value, 0u) << "the ancestor's create ran";
  OT_DATA_NODE result{};
  ASSERT_EQ(ob_runtime_class_invoke_static(rc, s_, storage, 25, 0, nullptr, &result), 0);  // close
  EXPECT_EQ(static_cast<std::int16_t>(result.value), -1) << "not open";
  storage->destroy(0, 1);
}

// The garbage-collection built-ins of the global functions, called as a
// script calls them: through the class's dispatch entries.
TEST_F(Dispatch, GarbageCollectionBuiltins) {
  OB_RUNTIME_CLASS* rc = runtime_class(0x40D0);
  ASSERT_NE(rc, nullptr);
  auto call = [&](std::uint16_t id, std::uint32_t n, OT_DATA_NODE* args) {
    OT_DATA_NODE result{};
    EXPECT_EQ(ob_runtime_class_invoke_static(rc, s_, nullptr, id, n, args, &result), 0) << id;
    return result;
  };
  s_->collectionInterval = 100;
  OT_DATA_NODE limit{500, 0x1C00, OT_LONG};
  OT_DATA_NODE r = call(84, 1, &limit);
  EXPECT_EQ(r.type, OT_LONG);
  EXPECT_EQ(r.value, 100u) << "the limit before the call";
  EXPECT_EQ(call(83, 0, nullptr).value, 500u);
  OT_DATA_NODE none{0, 0x1C01, OT_LONG};
  r = call(84, 1, &none);
  EXPECT_TRUE(r.style & OT_STYLE_NULL) << "a null limit answers null";
  EXPECT_EQ(s_->collectionInterval, 500u) << "and changes nothing";
  // A forced collection ignores the limit.
  s_->runtimeSwitch = 1;
  s_->lastCollection = 0;
  s_->collectionInterval = 0xFFFFFFFF;
  call(82, 0, nullptr);
  EXPECT_NE(s_->lastCollection, 0u);
  r = call(409, 0, nullptr);
  EXPECT_EQ(r.type, OT_LONG);
  EXPECT_EQ(r.value, 0u);
  // The culture format is the Rowpane built-in: without a receiver it
  // reaches no engine and answers 0, raising nothing.
  OT_DATA_NODE result{};
  EXPECT_EQ(ob_runtime_class_invoke_static(runtime_class(0x408A), s_, nullptr, 207, 0, nullptr, &result), 0);
  EXPECT_TRUE(errors().empty());
}

// ---- Engine-bound handlers ----------------------------------------------------------------

struct EngineSeen {
  std::atomic<int> lookups{0};
  void* group = nullptr;
  std::int32_t level = 0;
  bool halt = false, raise = false;
  void* exception = nullptr;
} g_engine;

void* counting_lookup(ob_this* s, const char16_t* library, const char* name) {
  ++g_engine.lookups;
  return kvvm::ob::seams().ot_get_dll_funcptr_by_name(s, library, name);
}

std::int32_t engine_hook(void* session, std::uint32_t, int) {
  auto* s = static_cast<ob_this*>(session);
  g_engine.group = s->currentGroup;
  g_engine.level = s->callLevel;
  if (g_engine.halt) s->haltFlag = 1;
  if (g_engine.raise) kvvm::rt::run_context(s).pendingException = &g_engine;
  return 1;
}

class EngineBound : public tdtest::SystemGroupTest {
 protected:
  void SetUp() override {
    SystemGroupTest::SetUp();
    // The errors of the library look-up leave an exception pending, as rt_error does.
    seams_.rt_error = [](ob_this* s, std::int32_t id, const char16_t*) {
      errors().push_back(id);
      kvvm::rt::run_context(s).pendingException = &g_engine;
    };
    kvp::dl::set_library_double(u"kvpane.dll", std::string(TD_FAKE_ENGINE));
    module_ = kvp::dl::load_library(u"kvpane.dll");
    ASSERT_NE(module_, nullptr);
    using Hook = void (*)(std::int32_t (*)(void*, std::uint32_t, int));
    reinterpret_cast<Hook>(kvp::dl::get_proc_address(module_, "fake_engine_hook"))(&engine_hook);
    calls_ = reinterpret_cast<int (*)(int)>(kvp::dl::get_proc_address(module_, "fake_engine_calls"));
    previous_lookup_ = td_install_lookup(&counting_lookup);
    g_engine.lookups = 0;
    g_engine.halt = g_engine.raise = false;
  }
  void TearDown() override {
    td_install_lookup(previous_lookup_);
    kvvm::rt::run_context(s_).pendingException = nullptr;
    s_->haltFlag = 0;
    kvp::dl::free_library(module_);
    kvp::dl::clear_library_doubles();
    SystemGroupTest::TearDown();
  }
  // A call as the object manager makes it; the session's state must be as before afterwards.
  std::int32_t call(std::uint16_t word, std::uint16_t id, ob_this* s = nullptr) {
    s = s ? s : s_;
    OB_NATIVE_HANDLER h = entry(word, id);
    EXPECT_NE(h, nullptr);
    void* group = s->currentGroup;
    const std::int32_t level = s->callLevel;
    const std::int32_t answer = h ? h(s, 3) : -1;
    EXPECT_EQ(s->currentGroup, group);
    EXPECT_EQ(s->callLevel, level);
    return answer;
  }

  kvp::HMODULE module_ = nullptr;
  int (*calls_)(int) = nullptr;
  TdLookup previous_lookup_ = nullptr;
};

TEST_F(EngineBound, TheFirstCallBindsAndLaterCallsUseTheCell) {
  const int before = calls_(0);
  EXPECT_EQ(call(0x408A, 78), 1);
  EXPECT_EQ(g_engine.lookups, 1);
  EXPECT_EQ(g_engine.group, system()) << "the engine runs in the system-class group";
  EXPECT_EQ(g_engine.level, 1) << "one call level higher";
  EXPECT_EQ(call(0x408A, 78), 1);
  EXPECT_EQ(call(0x408A, 78), 1);
  EXPECT_EQ(g_engine.lookups, 1) << "no second look-up";
  EXPECT_EQ(calls_(0), before + 3);
  EXPECT_TRUE(errors().empty());
}

TEST_F(EngineBound, EachOverloadBindsACellOfItsOwn) {
  for (std::uint16_t id = 106; id <= 115; ++id) EXPECT_EQ(call(0x40A4, id), 1);
  EXPECT_EQ(g_engine.lookups, 10);
  for (std::uint16_t id = 106; id <= 115; ++id) EXPECT_EQ(call(0x40A4, id), 1);
  EXPECT_EQ(g_engine.lookups, 10);
}

TEST_F(EngineBound, TwoThreadsFirstCallsAgree) {
  ob_this* other = open_session();
  others_.push_back(other);
  const int before = calls_(1);
  std::atomic<int> go{0};
  std::int32_t answers[2] = {0, 0};
  OB_NATIVE_HANDLER h = entry(0x408B, 54);
  ASSERT_NE(h, nullptr);
  std::thread t1([&] {
    while (!go) {}
    answers[0] = h(s_, 2);
  });
  std::thread t2([&] {
    while (!go) {}
    answers[1] = h(other, 2);
  });
  go = 1;
  t1.join();
  t2.join();
  EXPECT_EQ(answers[0], 1);
  EXPECT_EQ(answers[1], 1);
  EXPECT_EQ(calls_(1), before + 2);
  EXPECT_GE(g_engine.lookups, 1);
  EXPECT_LE(g_engine.lookups, 2);
  const int bound = g_engine.lookups;
  EXPECT_EQ(h(s_, 2), 1);
  EXPECT_EQ(g_engine.lookups, bound) << "both wrote the same entry point";
}

TEST_F(EngineBound, AMissingExportFailsOnEveryCall) {
  for (int round = 1; round <= 2; ++round) {
    kvvm::rt::run_context(s_).pendingException = nullptr;
    EXPECT_EQ(call(0x408B, 106), 0);
    EXPECT_EQ(g_engine.lookups, round) << "the cell stays zero: looked up again";
  }
  EXPECT_EQ(errors(), (std::vector<std::int32_t>{20515, 20515})) << "no second error while one is pending";
}

TEST_F(EngineBound, AHaltInsideFailsTheCall) {
  g_engine.halt = true;
  EXPECT_EQ(call(0x408A, 78), 0);
  EXPECT_EQ(errors(), std::vector<std::int32_t>{25015});
  errors().clear();
  kvvm::rt::run_context(s_).pendingException = nullptr;
  g_engine.raise = true;
  EXPECT_EQ(call(0x408A, 78), 0);
  EXPECT_TRUE(errors().empty()) << "an exception is pending: no 25015";
}

// Destroying a report object reaches the engine's storage release through
// the class's engine-bound method 26; the first destroy binds it.
TEST_F(EngineBound, DestroyingAReportObjectReleasesItsEngineStorage) {
  const int before = calls_(2);
  for (int round = 0; round < 2; ++round) {
    OB_OBJECT_LOCAL* instance = nullptr;
    ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, system(), 0x40A0, nullptr, &instance), 0);
    void* holder = nullptr;
    ob_insert_instance_ref(s_, instance, &holder);
    holder = static_cast<OB_OBJECT*>(instance);
    ob_clear_instance_ref(s_, &holder);
  }
  EXPECT_EQ(calls_(2), before + 2);
  EXPECT_EQ(g_engine.lookups, 1);
  EXPECT_TRUE(errors().empty());
}

TEST_F(EngineBound, AnUnmappedGroupIndexRunsWithNoCurrentGroup) {
  const std::int32_t index = td_system_group_index();
  auto* map = static_cast<std::uint16_t*>(s_->groupBlock->data);
  const std::uint16_t id = map[index];
  map[index] = 0xFFFF;
  EXPECT_EQ(call(0x408A, 78), 1);
  EXPECT_EQ(g_engine.group, nullptr);
  map[index] = id;
}

}  // namespace
