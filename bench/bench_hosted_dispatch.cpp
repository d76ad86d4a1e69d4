// A hosted component's method call as the application server makes it: the
// dispatch of a method with three long arguments, read from the request
// stream (the component host's memory stream) by the server marshalling,
// run in the instance's session and answered on the stream, against
// rtRoutineExec of the same routine on an object of the same class with the
// argument nodes in hand, in the same run.
#include <benchmark/benchmark.h>

#include <string>

#include "base/extcall/extcall.h"
#include "base/heap/kvheap.h"
#include "bench/add3_calls.h"
#include "bench/ratio_reporter.h"
#include "bench/vm_library.h"
#include "vm/ext/zeph/testing/zeph_stream_testing.h"
#include "vm/ext/zeph/zephhost.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obprocmgr.h"
#include "vm/values/ottools.h"

namespace {

constexpr const char16_t* kVm = u"G:\\vm.kvd";
constexpr const char16_t* kLib = u"G:\\comp.kvd";

using StandinSet = void (*)(const char16_t*, const char16_t* const*, std::uint32_t);

ob_this* g_session = nullptr;

// A session on a library with n_comp; the component pkg/comp of that class
// from the repository's stand-in, one instance of it initialised (its
// session is this one), and an object of the class for the direct call.
struct World {
  World() {
    // The class's create and destroy events have nothing to run here.
    lib.seams.invoke_static = [](ob_this* c, OB_RUNTIME_CLASS* cls, OB_OBJECT* i, std::uint16_t routine,
                                 std::uint32_t n, OB_VALUE* args, OB_VALUE* result) {
      return routine <= 1 ? 0x00040C51 : kvvm::ob::invoke_routine(c, cls, i, routine, n, args, result);
    };
    if (!lib.open(kVm, kLib, kvbench::add3_group(u"n_comp"), kvbuild::compiled_entry_name(u"n_comp", kvbuild::kObjUserObject))) {
      return;
    }
    s = g_session = lib.s;
    // The process manager's sessions are this session.
    calls = kvvm::ob::default_session_calls();
    calls.make_session = [](void*, const char16_t*, std::uint32_t, const char16_t* const*, std::int32_t,
                            kvp::IUnknown*, kvp::IUnknown** out) -> kvp::HRESULT {
      OB_LOCAL_SESSION* local = ob_get_local_classes(g_session);
      local->AddRef();
      *out = local;
      return 0;
    };
    calls.end = [](kvp::IUnknown*) {};
    previousCalls = kvvm::ob::install_session_calls(&calls);
    std::int32_t ok = 0, loaded = 0;
    standin = os_openlib(u"kvzeph120.dll", &ok, &loaded);
    if (!standin) return;
    auto set = reinterpret_cast<StandinSet>(os_get_funcptr(u"kvzeph120_standin_set", standin));
    if (!set) return;
    const char16_t* pairs[] = {kvvm::zeph::kPropAppName, u"shop", kvvm::zeph::kPropClass, u"n_comp",
                               kvvm::zeph::kPropLibraryList, kLib};
    set(u"pkg/comp", pairs, 3);
    component = new_ZephComponent(u"pkg/comp");
    if (!component) return;
    instance = component->createInstance(component);
    if (!instance) return;
    zephtest::MemoryStream first;
    ZephRequest8 start{nullptr, "$"};
    instance->dispatch(instance, &first, &start, kvvm::zeph::kCodeFirst);
    if (first.errorCode() != 0) return;
    if (!rt_create_obinst(s, u"n_comp", &object) || !object) return;
    OT_DATA_NODE probe[3] = {{1, 0x1C00, OT_LONG}, {2, 0x1C00, OT_LONG}, {3, 0x1C00, OT_LONG}};
    if (!rtRoutineSearch(s, target(), u"add3", probe, 3, 0, &routine)) return;
    ready = true;
  }
  ~World() {
    if (instance) {
      zephtest::MemoryStream last;
      ZephRequest8 end{nullptr, "$"};
      instance->dispatch(instance, &last, &end, kvvm::zeph::kCodeLast);
    }
    if (component) {
      component->component->release();
      KvHeap_free(component);
    }
    if (standin) os_closelib(standin);
    if (previousCalls) kvvm::ob::install_session_calls(previousCalls);
    lib.close();
    kvvm::ob::install_seams(nullptr);
  }
  RT_CALL_TARGET target() const { return RT_CALL_TARGET{0, object, 0, 0}; }

  // As the server calls it: the arguments on the request stream, the
  // dispatch, the result read from the reply: the sum, or -1.
  std::int32_t hosted() {
    zephtest::MemoryStream stream;
    for (std::int32_t v : {1, 2, 3}) stream.writeLong(v);
    ZephRequest8 request{nullptr, "add3"};
    instance->dispatch(instance, &stream, &request, 2);
    std::int32_t sum = -1;
    if (stream.errorCode() != 0 || stream.readLong(&sum) != 0) return -1;
    return sum;
  }
  // The routine run directly: the sum, or -1.
  std::int32_t direct() { return kvbench::exec_add3(s, object, routine); }

  kvbench::LibrarySession lib;
  kvvm::ob::SessionCalls calls{};
  const kvvm::ob::SessionCalls* previousCalls = nullptr;
  kvp::HMODULE standin = nullptr;
  ZephComponentRecord* component = nullptr;
  ZephInstanceRecord* instance = nullptr;
  ob_this* s = nullptr;
  void* object = nullptr;
  std::uint16_t routine = 0xFFFF;
  bool ready = false;
};

template <typename Call>
void run_calls(benchmark::State& state, Call call) {
  kvbench::run_add3_calls<World>(state, call, "the component did not load or initialise");
}

void BM_Hosted_Dispatch(benchmark::State& state) {
  run_calls(state, [](World& w) { return w.hosted(); });
}
void BM_Hosted_RoutineExec(benchmark::State& state) {
  run_calls(state, [](World& w) { return w.direct(); });
}

BENCHMARK(BM_Hosted_Dispatch)->Repetitions(kvbench::kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_Hosted_RoutineExec)->Repetitions(kvbench::kRepetitions)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  reporter.ratio_line("hosted dispatch of a method with 3 arguments / rtRoutineExec of the same routine",
                      "BM_Hosted_Dispatch", "BM_Hosted_RoutineExec", 4);
  return reporter.exit_code();
}
