// Recursive fib(25) through class calls: a function of a loaded group that
// calls itself twice per step through SM_PUSH_FUNC_CLASS and SM_CLASS_CALL,
// its result taken up by SM_POP_N_TIMES, against the same recursion in the
// Lua 5.4 interpreter, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "bench/lua_baseline.h"
#include "bench/ratio_reporter.h"
#include "bench/vm_library.h"
#include "platform/file/scratch_drive.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypes.h"

namespace {

constexpr std::int32_t kN = 25;
constexpr std::int32_t kFib = 75025;

const char* const kFibCode =
    "SM_PUSH_LOCAL_VAR local:n\n"
    "SM_PUSH_CONST_LONG 2L\n"
    "SM_LT_LONG\n"
    "SM_JUMPFALSE rec\n"
    "SM_PUSH_LOCAL_VAR local:n\n"
    "SM_STORE_RETURN_VAL 1\n"
    "SM_RETURN\n"
    "rec:\n"
    "SM_PUSH_LOCAL_VAR local:n\n"
    "SM_PUSH_CONST_LONG 1L\n"
    "SM_SUB_LONG\n"
    "SM_PUSH_FUNC_CLASS vt:fib class:u_fib\n"
    "SM_CLASS_CALL vt:fib 1 0\n"
    "SM_POP_N_TIMES 1\n"
    "SM_PUSH_LOCAL_VAR local:n\n"
    "SM_PUSH_CONST_LONG 2L\n"
    "SM_SUB_LONG\n"
    "SM_PUSH_FUNC_CLASS vt:fib class:u_fib\n"
    "SM_CLASS_CALL vt:fib 1 0\n"
    "SM_POP_N_TIMES 1\n"
    "SM_ADD_LONG\n"
    "SM_STORE_RETURN_VAL 1\n"
    "SM_RETURN\n";

const char* const kLua =
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end return fib(25)";

kvbuild::Group fib_group() {
  kvbuild::Group g;
  g.name = u"u_fib";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& c = g.add_class(u"u_fib", u"userobject");
  kvbuild::Routine r;
  r.name = u"fib";
  kvbuild::Arg n;
  n.name = u"n";
  n.type = u"long";
  r.args = {n};
  r.return_type = u"long";
  r.assembly = kFibCode;
  c.routines = {r};
  return g;
}

// A session on a library with the class u_fib and its runtime class.
struct World {
  World() {
    if (!lib.open(kVm, kLib, fib_group(), kvbuild::compiled_entry_name(u"u_fib", kvbuild::kObjUserObject))) return;
    s = lib.s;
    const std::uint16_t w = ob_type_reference(s, lib.g, u"u_fib");
    cls = ob_get_runtime_class(s, lib.g, w);
    void* group = lib.g;
    std::uint16_t cw = w;
    OT_DATA_NODE probe{1, 0x1C00, OT_LONG};
    rt_routine_srch_core(s, &group, &cw, u"fib", &probe, 1, 0, nullptr, &routine, nullptr, nullptr, nullptr, nullptr);
  }
  ~World() {
    lib.close();
    kvvm::ob::install_seams(nullptr);
  }
  bool ready() const { return cls && routine != 0xFFFF; }
  std::int32_t fib(std::int32_t n) {
    OT_DATA_NODE arg{static_cast<std::uint32_t>(n), 0x1C00, OT_LONG}, result{};
    if (kvvm::ob::invoke_routine(s, cls, nullptr, routine, 1, &arg, &result) < 0) return -1;
    return static_cast<std::int32_t>(result.value);
  }

  static constexpr const char16_t* kVm = u"G:\\vm.kvd";
  static constexpr const char16_t* kLib = u"G:\\fib.kvd";
  kvbench::LibrarySession lib;
  ob_this* s = nullptr;
  OB_RUNTIME_CLASS* cls = nullptr;
  std::uint16_t routine = 0xFFFF;
};

void BM_Fib_ClassCalls(benchmark::State& state) {
  kvp::testing::ScratchDrive drive{u'G'};
  World world;
  if (!world.ready()) return state.SkipWithError("the fib group did not load");
  std::int32_t value = 0;
  for (auto _ : state) benchmark::DoNotOptimize(value = world.fib(kN));
  if (value != kFib) state.SkipWithError(("wrong fib " + std::to_string(value)).c_str());
}

void BM_Fib_Lua(benchmark::State& state) { kvbench::run_lua(state, kLua, kFib); }

BENCHMARK(BM_Fib_ClassCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fib_Lua)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  reporter.ratio_line("recursive fib(25) through class calls / the same in Lua 5.4", "BM_Fib_ClassCalls", "BM_Fib_Lua",
                      3);
  return reporter.exit_code();
}
