// A generated component's member call: invokeByName of a function with three
// long arguments through the instance object (the thread bound to the
// session, the call lock, the argument and value objects, the result
// wrapped as a value object) against rtRoutineExec of the same routine on
// the same object with the argument nodes in hand, in the same run; and
// against the floor of such a call. Each of a call's seven values (the
// three arguments' values, the copies that the by-value arguments hold, and
// the result) holds its session with a reference, and a session's count is
// interlocked since sessions are handed between threads: a call takes and
// drops seven references of a count that other threads step too, fourteen
// interlocked steps, about 60 ns on the 15-core machine of the goals, more
// than the routine's own run. None of them can be left out: a by-value
// argument may outlive its source and either may be dropped on another
// thread, so the copy cannot borrow its source's (plain) hold; the values
// are made before the call and the result is handed out, so none can
// borrow the call's; and a count that its own thread steps plainly cannot
// tell, when another thread drops the last reference, whether the session
// has ended, without a fence on every plain step (as dear as the
// interlocked one) or without leaving the session's end to the thread that
// made the reference, which may never run again. The call also binds the
// session to the calling thread and holds the instance's lock. The floor is
// the routine run directly with those: the thread bound, a lock taken and
// released, and fourteen interlocked steps of one count.
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <string>

#include "base/heap/kvheap.h"
#include "bench/add3_calls.h"
#include "bench/ratio_reporter.h"
#include "bench/vm_library.h"
#include "vm/ext/component/kvi.h"
#include "vm/ext/component/kvi_testing.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rttask.h"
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
  // The same with the floor of a call around it: the thread bound to the
  // session, a lock held, and the seven values' takes and drops of a
  // reference, in the order of a call (six before it, the result's at its
  // end, all seven dropped after).
  std::int32_t floor() {
    for (int i = 0; i < 6; ++i) {
      counted.fetch_add(1);
      benchmark::ClobberMemory();
    }
    std::int32_t sum = -1;
    {
      const kvvm::rt::TaskSlots saved = kvvm::rt::task_slots();
      rt_move_thread(s);
      std::lock_guard<std::recursive_mutex> held(lock);
      sum = direct();
      counted.fetch_add(1);
      kvvm::rt::task_slots() = saved;
    }
    for (int i = 0; i < 7; ++i) {
      counted.fetch_sub(1);
      benchmark::ClobberMemory();
    }
    return sum;
  }

  kvbench::LibrarySession lib;
  ob_this* s = nullptr;
  void* object = nullptr;
  std::uint16_t routine = 0xFFFF;
  Ref<IKVIInstance> instance;
  Ref<IKVIString> name;
  IKVISession* session = nullptr;
  bool ready = false;
  std::atomic<std::uint32_t> counted{1};
  std::recursive_mutex lock;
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
void BM_Component_Floor(benchmark::State& state) {
  run_calls(state, [](World& w) { return w.floor(); });
}

BENCHMARK(BM_Component_InvokeByName)->Repetitions(kvbench::kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_Component_RoutineExec)->Repetitions(kvbench::kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_Component_Floor)->Repetitions(kvbench::kRepetitions)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  reporter.ratio_line("invokeByName with 3 arguments / rtRoutineExec of the same routine", "BM_Component_InvokeByName",
                      "BM_Component_RoutineExec", 3);
  reporter.ratio_line("invokeByName with 3 arguments / its floor: the routine run bound and locked, fourteen interlocked steps",
                      "BM_Component_InvokeByName", "BM_Component_Floor", 2);
  return reporter.exit_code();
}
