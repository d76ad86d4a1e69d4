// A built-in that reads three arguments and sets a result, called as a
// script's call reaches it, against a direct call of the same function,
// measured in the same run:
// - through the dispatch table: the class's run is searched for the method
//   id and the handler called with the arguments as the built-in argument
//   block;
// - through a static invocation of the runtime class (what a script's call
//   of a global function costs: call record, current group, argument block).
// Prints the ratios; no goal is set.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "bench/ratio_reporter.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/otargs.h"
#include "vm/values/otstate.h"

namespace {

std::int32_t sum_of_three(ob_this* s, std::uint32_t) {
  std::int32_t isNull = 0;
  std::int32_t total = ot_get_longarg(s, &isNull);
  total += ot_get_longarg(s, &isNull);
  total += ot_get_longarg(s, &isNull);
  OT_DATA_NODE r{static_cast<std::uint32_t>(total), 0x1D00, OT_LONG};
  ot_set_return_val(s, &r);
  return 1;
}

// A session, a class whose run holds 400 methods (as the graph control's
// does) with the built-in at id 300, and three long arguments.
struct Setup {
  kvstg_context* storage = kvstg_begin(0);
  ob_this* s = ob_mgr_init(nullptr, storage);
  std::vector<OB_NATIVE_ENTRY> table;
  OB_RUNTIME_CLASS cls{};
  OT_DATA_NODE args[3] = {{1, 0x1C00, OT_LONG}, {2, 0x1C00, OT_LONG}, {3, 0x1C00, OT_LONG}};

  Setup() {
    table.push_back({0, nullptr});
    for (std::uint16_t id = 0; id < 400; ++id) table.push_back({id, id == 300 ? &sum_of_three : nullptr});
    const OB_CLASS_DESCRIPTOR run{0x40D0, 400, 1, 401, 0};
    cls.classWord = 0x40D0;
    cls.ancestor = 0xC000;
    cls.functionTable = table.data();
    std::memcpy(cls.classDescriptor, &run, sizeof run);
  }
  ~Setup() {
    ob_mgr_terminate(s);
    kvstg_end(storage);
  }
};

// A session of its own for each way of calling.
Setup& setup(int which) {
  static Setup* s[3] = {new Setup, new Setup, new Setup};
  return *s[which];
}

void BM_Builtin_Direct(benchmark::State& state) {
  Setup& b = setup(0);
  kvvm::ot::push_call_record(b.s, nullptr);
  for (auto _ : state) {
    ot_set_arglist(b.s, b.args, nullptr);
    benchmark::DoNotOptimize(sum_of_three(b.s, 3));
  }
  kvvm::ot::pop_call_record(b.s);
}

void BM_Builtin_Table(benchmark::State& state) {
  Setup& b = setup(1);
  kvvm::ot::push_call_record(b.s, nullptr);
  for (auto _ : state) {
    ot_set_arglist(b.s, b.args, nullptr);
    OB_NATIVE_HANDLER h = kvvm::ob::native_handler(b.s, &b.cls, 300);
    benchmark::DoNotOptimize(h(b.s, 3));
  }
  kvvm::ot::pop_call_record(b.s);
}

void BM_Builtin_Invoke(benchmark::State& state) {
  Setup& b = setup(2);
  OT_DATA_NODE result{};
  for (auto _ : state) {
    if (ob_runtime_class_invoke_static(&b.cls, b.s, nullptr, 300, 3, b.args, &result) != 0) {
      state.SkipWithError("the invocation failed");
      break;
    }
    benchmark::DoNotOptimize(result.value);
  }
  if (result.value != 6) state.SkipWithError(("wrong result " + std::to_string(result.value) + " type " + std::to_string(result.type)).c_str());
}

BENCHMARK(BM_Builtin_Direct);
BENCHMARK(BM_Builtin_Table);
BENCHMARK(BM_Builtin_Invoke);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  // Goal: the table adds one indirect call and its argument checks to the direct call: at most twice it.
  reporter.ratio_line("built-in of three arguments through the dispatch table vs a direct call", "BM_Builtin_Table",
                      "BM_Builtin_Direct", 2);
  // Goal: the invocation also builds its argument list: at most four direct calls.
  reporter.ratio_line("the same through a static invocation vs a direct call", "BM_Builtin_Invoke",
                      "BM_Builtin_Direct", 4);
  return reporter.exit_code();
}
