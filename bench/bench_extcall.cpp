// A C function of four ints called through the external-call path (argument
// block, guarded call, return value) against a direct call of the same
// function through its pointer and against the foreign-call library's call
// through a call interface prepared once, in the same run.
#include <benchmark/benchmark.h>
#include <ffi.h>

#include <string>

#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "bench/ratio_reporter.h"
#include "bench/vm_session.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/otdll.h"
#include "vm/values/otstate.h"

namespace {

std::u16string library() {
  std::u16string n = u"C:";
  for (char c : std::string(KV_BENCHEXT_DIR) + "/kvbenchext.dll") n += c == '/' ? u'\\' : static_cast<char16_t>(c);
  return n;
}

using Session = kvbench::VmSession;

void BM_ExtCall_Path(benchmark::State& state) {
  Session session;
  const std::u16string lib = library();
  const OT_DLL_ARGDESC args[4] = {{OT_LONG, 0}, {OT_LONG, 0}, {OT_LONG, 0}, {OT_LONG, 0}};
  const OT_DLL_DECL decl{lib.c_str(), nullptr, OT_LONG, args, 4};
  void* bound = nullptr;
  kvvm::ot::push_call_record(session.s, nullptr);
  std::int32_t sum = 0;
  for (auto _ : state) {
    OT_DATA_NODE values[4] = {{1, 0x1D00, OT_LONG}, {2, 0x1D00, OT_LONG}, {3, 0x1D00, OT_LONG}, {4, 0x1D00, OT_LONG}};
    if (ot_run_dllfunccall(session.s, &decl, u"ext_add4", values, 4, &bound) != 1) {
      state.SkipWithError("the call failed");
      break;
    }
    sum = static_cast<std::int32_t>(kvvm::ot::return_slot(session.s)->node.value);
  }
  kvvm::ot::pop_call_record(session.s);
  if (sum != 10) state.SkipWithError("wrong sum");
}

void BM_ExtCall_Direct(benchmark::State& state) {
  Session session;
  const std::u16string lib = library();
  using Add4 = int (*)(int, int, int, int);
  auto f = reinterpret_cast<Add4>(ot_get_dll_funcptr_by_name(session.s, lib.c_str(), u"ext_add4"));
  if (!f) {
    state.SkipWithError("no entry point");
    return;
  }
  volatile int a = 1, b = 2, c = 3, d = 4;
  long long sum = 0;
  for (auto _ : state) sum += f(a, b, c, d);
  if (sum != 10 * static_cast<long long>(state.iterations())) state.SkipWithError("wrong sum");
}

void BM_ExtCall_Ffi(benchmark::State& state) {
  Session session;
  const std::u16string lib = library();
  void* f = ot_get_dll_funcptr_by_name(session.s, lib.c_str(), u"ext_add4");
  if (!f) {
    state.SkipWithError("no entry point");
    return;
  }
  ffi_type* types[4] = {&ffi_type_sint32, &ffi_type_sint32, &ffi_type_sint32, &ffi_type_sint32};
  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, 4, &ffi_type_sint32, types) != FFI_OK) {
    state.SkipWithError("no call interface");
    return;
  }
  std::int32_t a = 1, b = 2, c = 3, d = 4;
  void* values[4] = {&a, &b, &c, &d};
  long long sum = 0;
  for (auto _ : state) {
    ffi_sarg r = 0;
    ffi_call(&cif, FFI_FN(f), &r, values);
    sum += static_cast<std::int32_t>(r);
  }
  if (sum != 10 * static_cast<long long>(state.iterations())) state.SkipWithError("wrong sum");
}

BENCHMARK(BM_ExtCall_Path);
BENCHMARK(BM_ExtCall_Direct);
BENCHMARK(BM_ExtCall_Ffi);

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  // Goal: the path marshals the values, guards the call against faults and calls
  // through the foreign-call library, none of which the direct call does.
  reporter.ratio_line("4-int C function through the external-call path / direct call", "BM_ExtCall_Path",
                      "BM_ExtCall_Direct", 120);
  // Goal: beside the foreign-call library's own call the path adds the
  // values' conversion (for plain values straight into the words of a call
  // interface prepared once per shape; others through an argument block),
  // the fault guard and the result's conversion, each a short walk of four
  // values.
  reporter.ratio_line("4-int C function through the external-call path / ffi_call through a cif prepared once",
                      "BM_ExtCall_Path", "BM_ExtCall_Ffi", 4);
  return reporter.exit_code();
}
