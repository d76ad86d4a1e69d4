// Calls between sessions of one process, in the same run as what they stand
// for:
//   a synchronous call of a shared object through its remote object (the
//   request to the object's session and its thread, the values copied both
//   ways, the reply waited for) against the direct call of the same routine
//   on an object of the calling session, and against a token handed to
//   another thread and back (a call passes two threads in turn: the shared
//   object's session's thread, which runs it, and the caller, whom the reply
//   wakes; those two hand-offs alone take longer than 500 direct calls,
//   microseconds each where a direct call takes nanoseconds, so that the
//   line against the direct call cannot meet its goal however little the
//   call adds; the line against the hand-offs shows what it adds to them);
//   a 10,000-item array handed to the shared object (a copy of it, as an
//   argument passed by value is, transferred into the object's session)
//   against rtDataCopy of the same array in the calling session.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "bench/handoff_ring.h"
#include "bench/native_class.h"
#include "bench/ratio_reporter.h"
#include "bench/twice_calls.h"
#include "platform/file/scratch_drive.h"
#include "vm/dkv/remote/obobjrem.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obprocmgr.h"
#include "vm/objmgr/obshared.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otargs.h"
#include "vm/values/otstate.h"
#include "vm/values/ottools.h"

namespace {

constexpr const char16_t* kVm = u"G:\\vm.kvd";
constexpr const char16_t* kLib = u"G:\\svc.kvd";
constexpr std::uint32_t kItems = 10000;

// The shared object's routines: "twice" doubles a long, "count" answers the
// number of items of the array it is given (and lets it go, as a routine's
// frame does).
class Service final : public OB_OBJECT_BASE {
 public:
  explicit Service(ob_this* home) : home_(home) {}
  std::int32_t destroy(std::int32_t, std::int32_t) override {
    ob_reflist_clear();
    return 0;
  }
  std::int32_t invokeDynamic(OB_RUNTIME_CLASS*, std::int32_t, const char16_t* name, std::uint32_t count,
                             OT_DATA_NODE* args, OT_DATA_NODE* result) override {
    const std::u16string n = name;
    if (n == u"twice" && count == 1) {
      *result = {args[0].value * 2, 0x1D00, OT_LONG};
      return 0;
    }
    if (n == u"count" && count == 1 && ot_is_array(&args[0])) {
      auto* a = ot_ptr<OB_NARRAY>(&args[0]);
      *result = {ob_narray_count(home_, a), 0x1D00, OT_LONG};
      ob_narray_free(home_, a);
      return 0;
    }
    return static_cast<std::int32_t>(0x80004005u);
  }

 private:
  ob_this* home_;
};

// A session on a library with the class "svc", a shared object of it in a
// session of its own (through the registry's built-ins) and the remote
// object that stands for it, and an object of the same class here.
struct World {
  World() : session(kVm, kLib, u"svc", [](ob_this* c) -> OB_OBJECT_BASE* { return new Service(c); }) {
    if (!session.ready()) return;
    s = session.context();
    if (call(ob_SharedObjectRegister, {text(u"svc"), text(u"shared")}) != OB_SHARED_SUCCESS) return;
    const OT_DATA_NODE ref{ot_word(ot_build_simple_refpak(s, &held, OB_NO_GROUP)), OT_STYLE_REFPKT, OT_ANY};
    if (call(ob_SharedObjectGet, {text(u"shared"), ref}) != OB_SHARED_SUCCESS) return;
    remote = OB_OBJECT_REMOTE::of(reinterpret_cast<OB_OBJECT*>(held.value));
    local = new Service(s);
    ready = remote != nullptr;
  }
  ~World() {
    if (remote != nullptr) remote->destroy(0, 1);
    if (s != nullptr) ob_destroy_shared_objects(s);
    delete local;
  }
  OT_DATA_NODE text(const char16_t* t) { return {ot_word(ob_dup_string(s, t)), 0x0D00, OT_STRING}; }
  // A built-in called with the arguments: its "errorreturn" value.
  std::int32_t call(std::int32_t (*h)(ob_this*, std::uint32_t), std::vector<OT_DATA_NODE> args) {
    ot_set_arglist(s, args.data(), nullptr);
    kvvm::ot::push_call_record(s, nullptr);
    h(s, static_cast<std::uint32_t>(args.size()));
    const OT_DATA_NODE r = kvvm::ot::return_slot(s)->node;
    kvvm::ot::pop_call_record(s);
    return static_cast<std::int32_t>(r.value);
  }
  // An array of longs 0, 1, ... in this session.
  OB_NARRAY* items() {
    OB_NARRAY* a = ob_narray_create_dynamic(s, s->lvaluePool, OB_NO_GROUP, OT_LONG, sizeof(OT_DATA_NODE), 0x1D00, 0, 1,
                                            ob_array_item_init_callback);
    for (std::uint32_t i = 0; a != nullptr && i < kItems; ++i) {
      *static_cast<OT_DATA_NODE*>(ob_narray_item(s, a, i, 1)) = {i, 0x1D00, OT_LONG};
    }
    return a;
  }

  kvbench::NativeClassSession session;
  ob_this* s = nullptr;
  // The variable the shared object's remote object was stored in: the object
  // names it among its references and clears it when it goes, so it lives as
  // long as the remote object does.
  OT_DATA_NODE held{0, 0x0D01, OT_ANY};
  OB_OBJECT_REMOTE* remote = nullptr;
  Service* local = nullptr;
  bool ready = false;
};

template <typename Call>
void calls_of(benchmark::State& state, Call call) {
  kvp::testing::ScratchDrive drive{u'G'};
  World world;
  if (!world.ready) return state.SkipWithError("no shared object");
  kvbench::time_twice_calls(state, world, call);
}

void BM_Remote_Call(benchmark::State& state) {
  calls_of(state, [](World& w, OT_DATA_NODE* arg, OT_DATA_NODE* result) {
    return w.remote->invokeDynamic(nullptr, 0, u"twice", 1, arg, result);
  });
}
void BM_Direct_Call(benchmark::State& state) {
  calls_of(state, [](World& w, OT_DATA_NODE* arg, OT_DATA_NODE* result) {
    return ob_invoke_dynamic(w.local, nullptr, 0, u"twice", 1, arg, result);
  });
}

// The caller and one thread handing a token to each other: the two hand-offs
// of a synchronous call.
void BM_Handoffs_Ring2(benchmark::State& state) { kvbench::handoff_ring<2>(state); }

// Runs the work on an array of kItems longs once per iteration; the work
// says whether the array arrived whole.
template <typename Work>
void array_runs(benchmark::State& state, Work work) {
  kvp::testing::ScratchDrive drive{u'G'};
  World world;
  if (!world.ready) return state.SkipWithError("no shared object");
  OB_NARRAY* a = world.items();
  bool right = a != nullptr;
  for (auto _ : state) {
    if (!right) break;
    right = work(world, OT_DATA_NODE{ot_word(a), 0x2D00, OT_LONG});
  }
  if (a != nullptr) ob_narray_free(world.s, a);
  if (!right) state.SkipWithError("the array did not arrive whole");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
}

void BM_Remote_Array(benchmark::State& state) {
  array_runs(state, [](World& w, const OT_DATA_NODE& source) {
    // The argument is a copy, as a value passed to a routine is; the call lets it go.
    OT_DATA_NODE arg{}, result{};
    rtDataCopy(w.s, &arg, &source, 1);
    return w.remote->invokeDynamic(nullptr, 0, u"count", 1, &arg, &result) == 0 && result.value == kItems;
  });
}

void BM_Copy_Array(benchmark::State& state) {
  array_runs(state, [](World& w, const OT_DATA_NODE& source) {
    OT_DATA_NODE copy{};
    rtDataCopy(w.s, &copy, &source, 1);
    auto* made = ot_ptr<OB_NARRAY>(&copy);
    const bool whole = made != nullptr && made != ot_ptr<OB_NARRAY>(&source) && ob_narray_count(w.s, made) == kItems;
    if (made != nullptr && made != ot_ptr<OB_NARRAY>(&source)) ob_narray_free(w.s, made);
    return whole;
  });
}

// A case is some 7 ns to 170 us, its repetitions within a few percent of
// each other: a repetition of a tenth of a second is hundreds of iterations
// of the slowest, where the library's default half second only made the run
// five times as long.
void Case(benchmark::internal::Benchmark* b) {
  b->Repetitions(kvbench::kRepetitions)->MinTime(kvbench::kShortMinTime)->ReportAggregatesOnly(true)->UseRealTime();
}
BENCHMARK(BM_Remote_Call)->Apply(Case);
BENCHMARK(BM_Direct_Call)->Apply(Case);
BENCHMARK(BM_Handoffs_Ring2)->Apply(Case);
BENCHMARK(BM_Remote_Array)->Apply(Case);
BENCHMARK(BM_Copy_Array)->Apply(Case);

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  if (const auto p = reporter.pair("BM_Remote_Call", "BM_Direct_Call")) {
    std::printf("\nsynchronous calls of a shared object: %.0f per second\n", 1.0 / p.ours);
  }
  reporter.ratio_line("a synchronous call of a shared object / the same routine called in the session", "BM_Remote_Call",
                      "BM_Direct_Call", 500);
  reporter.ratio_line("a synchronous call of a shared object / a token handed to another thread and back",
                      "BM_Remote_Call", "BM_Handoffs_Ring2", 2);
  reporter.ratio_line("a 10,000-item array copied and handed to a shared object / rtDataCopy of it", "BM_Remote_Array",
                      "BM_Copy_Array", 4);
  return reporter.exit_code();
}
