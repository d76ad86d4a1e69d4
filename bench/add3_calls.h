#pragma once
// The routine add3(long a, long b, long c) of the benchmarks of component
// calls, its run through rtRoutineExec (their baseline) and the loop that
// runs one call of a world per iteration, each of which must give 1 + 2 + 3.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/file/scratch_drive.h"
#include "tools/libbuilder/group.h"
#include "vm/interp/rtcall.h"
#include "vm/values/ottools.h"

namespace kvbench {

// A user-object group of one class, from nonvisualobject, with add3.
inline kvbuild::Group add3_group(const char16_t* name) {
  kvbuild::Group g;
  g.name = name;
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& c = g.add_class(name, u"nonvisualobject");
  kvbuild::Routine r;
  r.name = u"add3";
  for (const char16_t* n : {u"a", u"b", u"c"}) {
    kvbuild::Arg a;
    a.name = n;
    a.type = u"long";
    r.args.push_back(a);
  }
  r.return_type = u"long";
  r.assembly =
      "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_LOCAL_VAR local:b\nSM_ADD_LONG\nSM_PUSH_LOCAL_VAR local:c\n"
      "SM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  c.routines = {r};
  return g;
}

// add3(1, 2, 3) on the object run directly: the sum, or -1.
inline std::int32_t exec_add3(ob_this* s, void* object, std::uint16_t routine) {
  OT_DATA_NODE args[3] = {{1, 0x1C00, OT_LONG}, {2, 0x1C00, OT_LONG}, {3, 0x1C00, OT_LONG}};
  if (rtRoutineExec(s, RT_CALL_TARGET{0, object, 0, 0}, args, 3, routine, 0, 1) != RT_CALL_RAN) return -1;
  OT_DATA_NODE* value = rtReturnValGet(s);
  const std::int32_t sum = value ? ot_get_long_value(s, value) : -1;
  if (value) rtReturnValFree(s);
  return sum;
}

// Runs one of the world's calls per iteration on a scratch drive G:.
template <typename World, typename Call>
void run_add3_calls(benchmark::State& state, Call call, const char* notReady) {
  kvp::testing::ScratchDrive drive{u'G'};
  World world;
  if (!world.ready) return state.SkipWithError(notReady);
  std::int32_t sum = 6;
  for (auto _ : state) {
    const std::int32_t got = call(world);
    if (got != 6) sum = got;
    benchmark::DoNotOptimize(sum);
  }
  if (sum != 6) state.SkipWithError(("wrong sum " + std::to_string(sum)).c_str());
  state.SetItemsProcessed(state.iterations());
}

}  // namespace kvbench
