// Collection and routine choice: a forced collection over 10 000 and 100 000
// instances of which 10 % are garbage (the rest are chains from held roots)
// against a plain mark-sweep of the same graph over std containers, of nodes
// of one link and of nodes of 37 value records; choosing
// one of 20 overloads of five arguments by their ranks against comparing the
// exact signatures of the same 20 candidates.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/containers/shlist.h"
#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "bench/ratio_reporter.h"
#include "bench/vm_library.h"
#include "platform/file/scratch_drive.h"
#include "tools/libbuilder/group.h"
#include "tools/libbuilder/library.h"
#include "tools/libbuilder/typedef_group.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypes.h"
#include "vm/values/ottools.h"

namespace {

constexpr int kChain = 9;       // instances per held chain; one loose instance per chain
constexpr int kCandidates = 20;
constexpr int kArgs = 5;
constexpr std::uint16_t kArgTypes[] = {OT_INTEGER, OT_LONG, OT_DOUBLE, OT_STRING, OT_DECIMAL};
const char16_t* const kArgNames[] = {u"integer", u"long", u"double", u"string", u"decimal"};

// The last candidate takes exactly the call's types; candidate k before it
// differs at position k mod 5 by one of four other types, so that every
// candidate is ranked before the exact one is reached.
constexpr std::uint16_t kOtherTypes[] = {OT_BOOLEAN, OT_DATE, OT_TIME, OT_DATETIME};
const char16_t* const kOtherNames[] = {u"boolean", u"date", u"time", u"datetime"};
std::uint16_t candidate_type(int k, int p) {
  return k != kCandidates - 1 && p == k % kArgs ? kOtherTypes[k / kArgs] : kArgTypes[p];
}
const char16_t* type_name(std::uint16_t t) {
  for (int i = 0; i < kArgs; ++i) {
    if (kArgTypes[i] == t) return kArgNames[i];
  }
  for (int i = 0; i < 4; ++i) {
    if (kOtherTypes[i] == t) return kOtherNames[i];
  }
  return u"any";
}

kvbuild::Group bench_group() {
  kvbuild::Group g;
  g.name = u"u_n";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& n = g.add_class(u"u_n", u"userobject");
  kvbuild::Field x;
  x.name = u"x";
  x.type = u"any";
  n.fields.push_back(x);
  for (int k = 0; k < kCandidates; ++k) {
    kvbuild::Routine r;
    r.name = u"f";
    for (int p = 0; p < kArgs; ++p) {
      kvbuild::Arg a;
      a.name = std::u16string(u"a") + static_cast<char16_t>(u'0' + p);
      a.type = type_name(candidate_type(k, p));
      r.args.push_back(a);
    }
    r.assembly = "SM_RETURN\n";
    n.routines.push_back(r);
  }
  return g;
}

// A session on a library with the class u_n, its group locked, instances
// created without constructor scripts.
struct World {
  World() {
    lib.seams.invoke_static = [](ob_this*, OB_RUNTIME_CLASS*, OB_OBJECT*, std::uint16_t, std::uint32_t, OB_VALUE*,
                                 OB_VALUE*) { return 0x00040C51; };
    const bool opened = lib.open(kVm, kLib, bench_group(), u"u_n.udo");
    s = lib.s;
    g = lib.g;
    if (!opened || ob_lock_group(s, g->groupId, 0) != 1) {
      g = nullptr;
      return;
    }
    w = ob_type_reference(s, g, u"u_n");
    std::uint16_t type = 0;
    ob_type_field_search(s, g, w, u"x", &type, &field);
    s->runtimeSwitch = 1;
  }
  ~World() {
    if (g) ob_destroy_group_instances(s, g);
    lib.close();
  }
  bool ready() const { return g && w != OB_NO_CLASS && field != 0xFFFF; }
  std::size_t alive() {
    std::size_t n = 0;
    if (shlist* l = ob_get_group_instlist_as_shlist(s, g->groupId)) {
      for (void* p = shlist_get_first(l); p; p = shlist_get_next(l)) ++n;
      ob_delete_instlist_shlist(s, l);
    }
    return n;
  }

  static constexpr const char16_t* kVm = u"G:\\vm.kvd";
  static constexpr const char16_t* kLib = u"G:\\gc.kvd";
  kvp::testing::ScratchDrive drive{u'G'};
  kvbench::LibrarySession lib;
  ob_this* s = nullptr;
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = OB_NO_CLASS;
  std::uint16_t field = 0xFFFF;
};

World& world() {
  static World w;
  return w;
}

// Held chains of kChain instances and one loose instance per chain; the
// holders of the chains' roots.
std::vector<void*> make_graph(World& wd, int instances) {
  std::vector<void*> holders;
  const int chains = instances / (kChain + 1);
  holders.reserve(static_cast<std::size_t>(chains));
  for (int c = 0; c < chains; ++c) {
    OB_OBJECT* previous = nullptr;
    for (int i = 0; i < kChain; ++i) {
      OB_OBJECT_LOCAL* o = nullptr;
      OB_OBJECT_LOCAL::create(wd.s, wd.g, wd.w, nullptr, &o);
      if (!o) return {};
      if (previous) {
        const OT_DATA_NODE v{ot_word(static_cast<OB_OBJECT*>(o)), 0x0D00, wd.w};
        previous->setField(wd.field, &v);
      } else {
        holders.push_back(static_cast<OB_OBJECT*>(o));
      }
      previous = o;
    }
    OB_OBJECT_LOCAL* loose = nullptr;
    OB_OBJECT_LOCAL::create(wd.s, wd.g, wd.w, nullptr, &loose);
  }
  return holders;
}

void BM_Collect(benchmark::State& state) {
  World& wd = world();
  if (!wd.ready()) return state.SkipWithError("no class to collect");
  const int instances = static_cast<int>(state.range(0));
  const std::size_t survivors = static_cast<std::size_t>(instances / (kChain + 1) * kChain);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<void*> holders = make_graph(wd, instances);
    for (void*& h : holders) ob_insert_instance_ref(wd.s, static_cast<OB_OBJECT*>(h), &h);
    state.ResumeTiming();
    ob_run_garbage_collection(wd.s, 1);
    state.PauseTiming();
    const std::size_t alive = wd.alive();
    // The group's instances go while it still lists them, so that the
    // next iteration's start on a fresh instance list, as the baseline's
    // on a fresh vector: cleared first, each holder would take its chain
    // with it, and the emptied list would keep its slots, which the next
    // iteration's instances would take in the order their predecessors
    // left them. Each iteration would then read an order of its own, more
    // scattered than the last's. A destroyed holder's place reads null.
    ob_destroy_group_instances(wd.s, wd.g);
    for (void*& h : holders) ob_clear_instance_ref(wd.s, &h);
    // The holders' block goes here too, not at the end of the loop's body
    // (see the baseline's teardown).
    std::vector<void*>().swap(holders);
    state.ResumeTiming();
    if (alive != survivors) return state.SkipWithError("the collection kept the wrong instances");
  }
  state.SetItemsProcessed(state.iterations() * instances);
}

// The same graph as heap nodes in a vector, marked from the roots with an
// explicit stack and swept by deleting the unmarked nodes.
struct Node {
  Node* next = nullptr;
  bool marked = false;
  std::uint64_t payload[6] = {};
  Node* link() const { return next; }
  void set_link(Node* n) { next = n; }
  template <typename Push>
  void each_reference(Push&& push) const {
    push(next);
  }
};

// A node of as many value records as an instance of the bench class has (37),
// each a word and a type; the mark reads the type of every record and follows
// the one that refers to a node.
struct RecordNode {
  struct Record {
    std::uintptr_t value = 0;
    std::uint16_t style = 0;
    std::uint16_t type = 0;
  };
  static constexpr int kRecords = 37;
  static constexpr std::uint16_t kReference = 0x4001;
  Record records[kRecords];
  bool marked = false;
  void set_link(RecordNode* n) {
    records[kRecords - 1].value = reinterpret_cast<std::uintptr_t>(n);
    records[kRecords - 1].type = kReference;
  }
  template <typename Push>
  void each_reference(Push&& push) const {
    for (const Record& r : records)
      if (r.type == kReference && r.value) push(reinterpret_cast<RecordNode*>(r.value));
  }
};

template <typename N>
void std_mark_sweep(benchmark::State& state) {
  const int instances = static_cast<int>(state.range(0));
  const std::size_t survivors = static_cast<std::size_t>(instances / (kChain + 1) * kChain);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<N>> heap;
    std::vector<N*> roots;
    std::vector<N*> stack;
    heap.reserve(static_cast<std::size_t>(instances));
    for (int c = 0; c < instances / (kChain + 1); ++c) {
      N* previous = nullptr;
      for (int i = 0; i < kChain; ++i) {
        heap.push_back(std::make_unique<N>());
        if (previous) {
          previous->set_link(heap.back().get());
        } else {
          roots.push_back(heap.back().get());
        }
        previous = heap.back().get();
      }
      heap.push_back(std::make_unique<N>());
    }
    // The mark stack is ready before the walk, as the collection's lists
    // are: made in the walk, its block would come from the allocator's
    // state at that moment (a large request first merges every small block
    // freed before it), which is none of the walk's work.
    stack.reserve(roots.size() + 1);
    state.ResumeTiming();
    for (auto& n : heap) n->marked = false;
    stack.assign(roots.begin(), roots.end());
    while (!stack.empty()) {
      N* n = stack.back();
      stack.pop_back();
      if (!n || n->marked) continue;
      n->marked = true;
      n->each_reference([&](N* next) { stack.push_back(next); });
    }
    std::size_t kept = 0;
    for (auto& n : heap) {
      if (n->marked) {
        heap[kept++] = std::move(n);
      } else {
        n.reset();
      }
    }
    heap.resize(kept);
    benchmark::DoNotOptimize(heap.data());
    // Deleting the survivors is the teardown, untimed as the collection's is,
    // and so is the giving back of the vectors' blocks: freed at the end of
    // the loop's body, a block of 64 KB or more (the vector of 10k or 100k
    // pointers, the stack) makes the C allocator merge every node the
    // teardown freed before it and give pages back, up to twice the walk's
    // own time, and how much depended on what the process had allocated
    // before (0.74 ms alone against 1.0 ms after the collection, 100k).
    state.PauseTiming();
    std::vector<std::unique_ptr<N>>().swap(heap);
    std::vector<N*>().swap(roots);
    std::vector<N*>().swap(stack);
    state.ResumeTiming();
    if (kept != survivors) return state.SkipWithError("the sweep kept the wrong nodes");
  }
  state.SetItemsProcessed(state.iterations() * instances);
}

void BM_StdMarkSweep(benchmark::State& state) { std_mark_sweep<Node>(state); }
void BM_StdMarkSweepRecords(benchmark::State& state) { std_mark_sweep<RecordNode>(state); }

void BM_MatchOverloads(benchmark::State& state) {
  World& wd = world();
  if (!wd.ready()) return state.SkipWithError("no class to search");
  OB_ARG_DESC args[kArgs];
  for (int p = 0; p < kArgs; ++p) args[p] = OB_ARG_DESC{kArgTypes[p], OB_NO_GROUP, 0, 0, nullptr};
  for (auto _ : state) {
    OB_GROUP_DATA* g = wd.g;
    std::uint16_t w = wd.w, pi = 0, vi = 0;
    std::int32_t status = -1;
    OB_PROTO_ELEMENT* e = ob_type_proto_search(wd.s, &g, &w, u"f", 0, 0, args, kArgs, &status, &pi, &vi, 1);
    if (!e || status != 0) return state.SkipWithError("no overload chosen");
    benchmark::DoNotOptimize(e);
  }
  state.SetItemsProcessed(state.iterations());
}

// The candidates' names and signatures, compared exactly with the call's.
void BM_ExactSignatureCompare(benchmark::State& state) {
  struct Candidate {
    std::u16string name;
    std::vector<std::uint16_t> types;
  };
  std::vector<Candidate> candidates;
  for (int k = 0; k < kCandidates; ++k) {
    Candidate c{u"f", {}};
    for (int p = 0; p < kArgs; ++p) c.types.push_back(candidate_type(k, p));
    candidates.push_back(c);
  }
  const std::u16string name = u"f";
  const std::vector<std::uint16_t> wanted(kArgTypes, kArgTypes + kArgs);
  for (auto _ : state) {
    int found = -1;
    for (int k = 0; k < kCandidates && found < 0; ++k) {
      if (candidates[k].name == name && candidates[k].types == wanted) found = k;
    }
    if (found != kCandidates - 1) return state.SkipWithError("no candidate matched");
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations());
}

// The median of kRepetitions, reported alone (see the note below).
void medians_in_order(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMicrosecond)->Repetitions(kvbench::kRepetitions)->ReportAggregatesOnly(true);
}

// A collection or mark-sweep of 10k and then 100k, five iterations a
// repetition.
void sizes_in_order(benchmark::internal::Benchmark* b) {
  medians_in_order(b);
  b->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
}

}  // namespace

// Each collection and mark-sweep figure is the median of its repetitions:
// a single run of five read a spell of other work on the machine on one
// side or the other. The repetitions run in order, each benchmark's
// together, not interleaved: a collection's instances are made from the
// run-time heap, which the blocks of 100k instances once freed leave
// scattered, so that a 10k collection after a 100k one reads other memory
// than one before it (up to ten times slower), and which ran first would
// decide its figure.
BENCHMARK(BM_Collect)->Apply(sizes_in_order);
BENCHMARK(BM_StdMarkSweep)->Apply(sizes_in_order);
BENCHMARK(BM_StdMarkSweepRecords)->Apply(sizes_in_order);
BENCHMARK(BM_MatchOverloads)->Apply(medians_in_order);
BENCHMARK(BM_ExactSignatureCompare)->Apply(medians_in_order);

int main(int argc, char** argv) {
  KvHeap_init();
  // The session is made before any benchmark runs: its library's loading
  // leaves the process's allocator in another state (whether freeing the
  // baseline's nodes gives their pages back), which a baseline run before
  // the first collection would otherwise not see.
  world();
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  // Goals: the baseline walks one-pointer nodes, while an instance holds 37 field
  // records: 20 times it at 10k instances, where both fit the cache. At 100k the
  // baseline's 8 MB still fit the last-level cache and the instances' 100 MB do
  // not, and a collection reads about nine lines of each instance (every used mark
  // is cleared and set again): reading those lines alone, in the walk's order and
  // prefetched 64 ahead, takes 15 times the baseline on a 32 MB cache. 20 leaves
  // room for destroying the tenth that is garbage, as at 10k.
  reporter.ratio_line("collection of 10k instances / std mark-sweep", "BM_Collect/10000/iterations:5",
                      "BM_StdMarkSweep/10000/iterations:5", 20);
  reporter.ratio_line("collection of 100k instances / std mark-sweep", "BM_Collect/100000/iterations:5",
                      "BM_StdMarkSweep/100000/iterations:5", 20);
  // Goals: the peer walks nodes of as many records as an instance, so what is
  // left is the instance's own work: its class and group, the slot list of the
  // group and the destruction of the garbage through the instance operations.
  reporter.ratio_line("collection of 10k instances / std mark-sweep of 37-record nodes",
                      "BM_Collect/10000/iterations:5", "BM_StdMarkSweepRecords/10000/iterations:5", 5);
  reporter.ratio_line("collection of 100k instances / std mark-sweep of 37-record nodes",
                      "BM_Collect/100000/iterations:5", "BM_StdMarkSweepRecords/100000/iterations:5", 5);
  // Goal: the choice finds its candidates by name among the class's 63 routines and
  // ranks them; ten exact compares of the 20 ready signatures. A thread keeps the
  // choices it made for each class, name and argument types, so that a repeated
  // call reads its kept slot (a first call of its kind costs the full ranking).
  reporter.ratio_line("overload choice of 20 x 5 / exact signature compare", "BM_MatchOverloads",
                      "BM_ExactSignatureCompare", 10);
  return reporter.exit_code();
}
