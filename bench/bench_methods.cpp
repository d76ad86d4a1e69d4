// Calls of an instance's method, reads and writes of its field and creations
// of instances in byte code, 10^6 of each, against the same loops in the Lua
// 5.4 interpreter in the same run: i = o.next(i) through SM_DOTFUNCCALL
// until i reaches 10^6, o.count = o.count + 1 through SM_DOT_LV and SM_DOT
// 10^6 times, and p = create u_pt (SM_CREATE by the class's name, in a
// method of the instance, the new instance given to a local, the one before
// let go) 10^6 times.
#include <benchmark/benchmark.h>

#include <string>

#include "base/heap/kvheap.h"
#include "bench/lua_baseline.h"
#include "bench/ratio_reporter.h"
#include "bench/vm_library.h"
#include "platform/file/scratch_drive.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obtypes.h"

namespace {

constexpr std::int32_t kN = 1'000'000;

const char* const kCalls =
    "loop:\n"
    "SM_PUSH_LOCAL_VAR_LV local:i\n"
    "SM_PUSH_LOCAL_VAR local:a0\n"
    "SM_PUSH_LOCAL_VAR local:i\n"
    "SM_DOTFUNCCALL gcall:\"u_acc.next( long )\" 1 0\n"
    "SM_POP_N_TIMES 2\n"
    "SM_ASSIGN_LONG 0\n"
    "SM_PUSH_LOCAL_VAR local:i\n"
    "SM_PUSH_CONST_LONG 1000000L\n"
    "SM_LT_LONG\n"
    "SM_JUMPTRUE loop\n"
    "SM_PUSH_LOCAL_VAR local:i\n"
    "SM_STORE_RETURN_VAL 1\n"
    "SM_RETURN\n";

const char* const kFields =
    "loop:\n"
    "SM_PUSH_LOCAL_VAR local:a0\n"
    "SM_PUSH_CONST_REF gfield:\"u_acc.count\"\n"
    "SM_DOT_LV 1\n"
    "SM_PUSH_LOCAL_VAR local:a0\n"
    "SM_PUSH_CONST_REF gfield:\"u_acc.count\"\n"
    "SM_DOT 0\n"
    "SM_PUSH_CONST_LONG 1L\n"
    "SM_ADD_LONG\n"
    "SM_ASSIGN_LONG 2\n"
    "SM_PUSH_LOCAL_VAR_LV local:i\n"
    "SM_INCR_LONG 0 0\n"
    "SM_PUSH_LOCAL_VAR local:i\n"
    "SM_PUSH_CONST_LONG 1000000L\n"
    "SM_LT_LONG\n"
    "SM_JUMPTRUE loop\n"
    "SM_PUSH_LOCAL_VAR local:a0\n"
    "SM_PUSH_CONST_REF gfield:\"u_acc.count\"\n"
    "SM_DOT 0\n"
    "SM_STORE_RETURN_VAL 1\n"
    "SM_RETURN\n";

const char* const kCreates =
    "loop:\n"
    "SM_PUSH_LOCAL_VAR_LV local:p\n"
    "SM_CREATE gcreate:\"u_pt\"\n"
    "SM_ASSIGN_OBINST 0\n"
    "SM_PUSH_LOCAL_VAR_LV local:i\n"
    "SM_INCR_LONG 0 0\n"
    "SM_PUSH_LOCAL_VAR local:i\n"
    "SM_PUSH_CONST_LONG 1000000L\n"
    "SM_LT_LONG\n"
    "SM_JUMPTRUE loop\n"
    "SM_PUSH_LOCAL_VAR local:i\n"
    "SM_STORE_RETURN_VAL 1\n"
    "SM_RETURN\n";

const char* const kLuaCalls =
    "local o = {} function o:next(x) return x + 1 end "
    "local i = 0 while i < 1000000 do i = o:next(i) end return i";
const char* const kLuaFields = "local o = {count = 0} for i = 1, 1000000 do o.count = o.count + 1 end return o.count";
// An instance of u_pt is a field with its initial value: a table of one
// field made by a constructor function.
const char* const kLuaCreates =
    "local function new_pt() return {count = 0} end "
    "local p local i = 0 while i < 1000000 do p = new_pt() i = i + 1 end return i";

kvbuild::Routine routine(const char16_t* name, const char16_t* argType, const char* code) {
  kvbuild::Routine r;
  r.name = name;
  kvbuild::Arg a;
  a.name = u"a0";
  a.type = argType;
  r.args = {a};
  r.return_type = u"long";
  r.assembly = code;
  return r;
}

// u_acc: the field count and the method next(x) = x + 1, and the two loops
// over an instance given as their argument; the loop of creations of u_pt,
// a class of the same group with a field count.
kvbuild::Group acc_group() {
  kvbuild::Group g;
  g.name = u"u_acc";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& c = g.add_class(u"u_acc", u"userobject");
  kvbuild::Field count;
  count.name = u"count";
  count.type = u"long";
  count.value = 0;
  c.fields = {count};
  kvbuild::Local i;
  i.name = u"i";
  i.type = u"long";
  kvbuild::Routine calls = routine(u"calls", u"u_acc", kCalls), fields = routine(u"fields", u"u_acc", kFields),
                  creates = routine(u"creates", u"u_acc", kCreates);
  calls.locals = fields.locals = {i};
  kvbuild::Local p;
  p.name = u"p";
  p.type = u"u_pt";
  creates.locals = {i, p};
  c.routines = {routine(u"next", u"long",
                        "SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_CONST_LONG 1L\nSM_ADD_LONG\nSM_STORE_RETURN_VAL 1\n"
                        "SM_RETURN\n"),
                calls, fields, creates};
  kvbuild::Class& pt = g.add_class(u"u_pt", u"nonvisualobject");
  pt.fields = {count};
  return g;
}

// A session on a library with u_acc, an instance of it and the loops' routine ids.
struct World {
  World() {
    if (!lib.open(kVm, kLib, acc_group(), kvbuild::compiled_entry_name(u"u_acc", kvbuild::kObjUserObject))) return;
    s = lib.s;
    const std::uint16_t w = ob_type_reference(s, lib.g, u"u_acc");
    cls = ob_get_runtime_class(s, lib.g, w);
    OB_OBJECT_LOCAL* made = nullptr;
    if (!cls || OB_OBJECT_LOCAL::create(s, lib.g, w, nullptr, &made) < 0 || !made) return;
    object = made;
    holder = object;
    ob_insert_instance_ref(s, object, &holder);
    node = {ot_word(object), 0x0D00, w};
    calls = find(w, u"calls");
    fields = find(w, u"fields");
    creates = find(w, u"creates");
  }
  ~World() {
    if (holder) ob_clear_instance_ref(s, &holder);
    lib.close();
    kvvm::ob::install_seams(nullptr);
  }
  std::uint16_t find(std::uint16_t w, const char16_t* name) {
    void* group = lib.g;
    std::uint16_t cw = w, id = 0xFFFF;
    OT_DATA_NODE probe = node;
    rt_routine_srch_core(s, &group, &cw, name, &probe, 1, 0, nullptr, &id, nullptr, nullptr, nullptr, nullptr);
    return id;
  }
  bool ready() const { return object && calls != 0xFFFF && fields != 0xFFFF && creates != 0xFFFF; }
  // On the instance when one is given (a creation by name sees the classes
  // of its class's group first).
  std::int32_t run(std::uint16_t routine, OB_OBJECT* on = nullptr) {
    OT_DATA_NODE arg = node, result{};
    if (kvvm::ob::invoke_routine(s, cls, on, routine, 1, &arg, &result) < 0) return -1;
    return static_cast<std::int32_t>(result.value);
  }

  static constexpr const char16_t* kVm = u"G:\\vm.kvd";
  static constexpr const char16_t* kLib = u"G:\\acc.kvd";
  kvbench::LibrarySession lib;
  ob_this* s = nullptr;
  OB_RUNTIME_CLASS* cls = nullptr;
  OB_OBJECT* object = nullptr;
  void* holder = nullptr;  // the benchmark's reference to the instance
  OT_DATA_NODE node{};
  std::uint16_t calls = 0xFFFF, fields = 0xFFFF, creates = 0xFFFF;
};

// The loop of a routine run on the instance each iteration; the field keeps
// its count from one run to the next.
enum class Loop { kCalls, kFields, kCreates };
void run_loop(benchmark::State& state, Loop loop) {
  kvp::testing::ScratchDrive drive{u'G'};
  World world;
  if (!world.ready()) return state.SkipWithError("the u_acc group did not load");
  const std::uint16_t routine = loop == Loop::kCalls ? world.calls : loop == Loop::kFields ? world.fields : world.creates;
  std::int32_t value = 0;
  OB_OBJECT* on = loop == Loop::kCreates ? world.object : nullptr;
  for (auto _ : state) benchmark::DoNotOptimize(value = world.run(routine, on));
  if (value != (loop == Loop::kFields ? state.iterations() : 1) * kN)
    state.SkipWithError(("wrong count " + std::to_string(value)).c_str());
  state.SetItemsProcessed(state.iterations() * kN);
}
void BM_Method_Calls(benchmark::State& state) { run_loop(state, Loop::kCalls); }
void BM_Field_ReadWrite(benchmark::State& state) { run_loop(state, Loop::kFields); }
void BM_Create_ByName(benchmark::State& state) { run_loop(state, Loop::kCreates); }

void lua_loop(benchmark::State& state, const char* text) {
  kvbench::run_lua(state, text, kN);
  state.SetItemsProcessed(state.iterations() * kN);
}
void BM_Method_Lua(benchmark::State& state) { lua_loop(state, kLuaCalls); }
void BM_Field_Lua(benchmark::State& state) { lua_loop(state, kLuaFields); }
void BM_Create_Lua(benchmark::State& state) { lua_loop(state, kLuaCreates); }

BENCHMARK(BM_Method_Calls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Method_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Field_ReadWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Field_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Create_ByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Create_Lua)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  reporter.ratio_line("o.next(i) method calls / the same in Lua 5.4", "BM_Method_Calls", "BM_Method_Lua", 3);
  reporter.ratio_line("o.count = o.count + 1 field reads and writes / the same in Lua 5.4", "BM_Field_ReadWrite",
                      "BM_Field_Lua", 3);
  // A creation makes what a Lua table of one field is (a record and its
  // field) and also registers the instance with its class's group and runs
  // its constructor event, about one call's work: the goal is the method
  // call's.
  reporter.ratio_line("p = create u_pt creations by name / a table made by a constructor function in Lua 5.4",
                      "BM_Create_ByName", "BM_Create_Lua", 3);
  return reporter.exit_code();
}
