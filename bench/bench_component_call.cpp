// A generated component's member call: invokeByName of a function with three
// long arguments through the instance object (the thread bound to the
// session, the call lock, the argument and value objects, the result
// wrapped as a value object) against rtRoutineExec of the same routine on
// the same object with the argument nodes in hand, in the same run.
#include <benchmark/benchmark.h>

#include <string>

#include "base/heap/kvheap.h"
#include "bench/add3_calls.h"
#include "bench/ratio_reporter.h"
#include "bench/vm_library.h"
#include "vm/ext/component/kvi.h"
#include "vm/ext/component/kvi_testing.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/values/ottools.h"

namespace {

constexpr const char16_t* kVm = u"G:\\vm.kvd";
constexpr const char16_t* kLib = u"G:\\comp.kvd";

using kvitest::Ref;

// A session on a library with u_comp, one object of it, and that object as
// a generated component's instance of a session over the runtime.
struct World {
  World() {
    // The class's create and destroy events have nothing to run here.
    lib.seams.invoke_static = [](ob_this* c, OB_RUNTIME_CLASS* cls, OB_OBJECT* i, std::uint16_t routine,
                                 std::uint32_t n, OB_VALUE* args, OB_VALUE* result) {
      return routine <= 1 ? 0x00040C51 : kvvm::ob::invoke_routine(c, cls, i, routine, n, args, result);
    };
    if (!lib.open(kVm, kLib, kvbench::add3_group(u"u_comp"), kvbuild::compiled_entry_name(u"u_comp", kvbuild::kObjUserObject))) {
      return;
    }
    s = lib.s;
    if (!rt_create_obinst(s, u"u_comp", &object) || !object) return;
    OT_DATA_NODE probe[3] = {{1, 0x1C00, OT_LONG}, {2, 0x1C00, OT_LONG}, {3, 0x1C00, OT_LONG}};
    if (!rtRoutineSearch(s, target(), u"add3", probe, 3, 0, &routine)) return;
    Ref<IKVISessionRuntime> runtime;
    if (CreateKVISessionRuntime(s, runtime.out()) != KVI_OK) return;
    if (runtime->createInstance(static_cast<OB_OBJECT*>(object), instance.out()) != KVI_OK) return;
    if (CreateKVIString(u"add3", name.out()) != KVI_OK) return;
    if (instance->getSession(&session) != KVI_OK || !session) return;
    ready = true;
  }
  ~World() {
    // The component's objects go before their runtime.
    if (session) session->release();
    auto drop = [](auto& held) {
      if (held.p) held.p->release();
      held.p = nullptr;
    };
    drop(name);
    drop(instance);
    lib.close();
    kvvm::ob::install_seams(nullptr);
  }
  RT_CALL_TARGET target() const { return RT_CALL_TARGET{0, object, 0, 0}; }

  // Through the instance object, as generated code calls it: three new
  // values and by-value arguments, the call, the result read: the sum, or -1.
  std::int32_t through_instance() {
    Ref<IKVIValue> values[3];
    Ref<IKVIArgument> arguments[3];
    for (int i = 0; i < 3; ++i) {
      if (CreateKVIValue(KVI_TYPE_LONG, session, values[i].out()) != KVI_OK || values[i]->setLong(i + 1) != KVI_OK ||
          CreateKVIArgument(values[i].p, 1, arguments[i].out()) != KVI_OK) {
        return -1;
      }
    }
    IKVIArgument* args[] = {arguments[0].p, arguments[1].p, arguments[2].p};
    Ref<IKVIValue> result;
    Ref<IKVIException> failure;
    std::int32_t failed = -1;
    std::int32_t sum = -1;
    if (instance->invokeByName(name.p, args, 3, result.out(), failure.out(), &failed) == KVI_OK && result.p) {
      result->getLong(&sum);
    }
    return sum;
  }
  // The routine run directly: the sum, or -1.
  std::int32_t direct() { return kvbench::exec_add3(s, object, routine); }

  kvbench::LibrarySession lib;
  ob_this* s = nullptr;
  void* object = nullptr;
  std::uint16_t routine = 0xFFFF;
  Ref<IKVIInstance> instance;
  Ref<IKVIString> name;
  IKVISession* session = nullptr;
  bool ready = false;
};

template <typename Call>
void run_calls(benchmark::State& state, Call call) {
  kvbench::run_add3_calls<World>(state, call, "the component's class did not load");
}

void BM_Component_InvokeByName(benchmark::State& state) {
  run_calls(state, [](World& w) { return w.through_instance(); });
}
void BM_Component_RoutineExec(benchmark::State& state) {
  run_calls(state, [](World& w) { return w.direct(); });
}

BENCHMARK(BM_Component_InvokeByName)->Repetitions(kvbench::kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_Component_RoutineExec)->Repetitions(kvbench::kRepetitions)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  reporter.ratio_line("invokeByName with 3 arguments / rtRoutineExec of the same routine", "BM_Component_InvokeByName",
                      "BM_Component_RoutineExec", 3);
  return reporter.exit_code();
}
