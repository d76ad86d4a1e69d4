// Tree-view work against plain containers in the same run: 20,000 sorted
// inserts (TVI_SORT) against std::multiset inserts of the same keys, and
// expanding every item of a 100,000-item tree against a walk over the same
// shape held in vectors.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "base/controls/treeview/treeview.h"
#include "bench/ratio_reporter.h"
#include "platform/user/user.h"

namespace {

namespace usr = kvp::usr;

bool g_failed = false;
constexpr int kSorted = 20000;
constexpr int kNodes = 100000;

std::vector<std::u16string> keys() {
  std::vector<std::u16string> out;
  std::uint32_t x = 12345;
  for (int i = 0; i < kSorted; ++i) {
    x = x * 1103515245u + 12345u;
    std::u16string s;
    for (int k = 0; k < 6; ++k) s.push_back(static_cast<char16_t>(u'a' + (x >> (k * 4 + 4)) % 26));
    out.push_back(s);
  }
  return out;
}

// The class is registered when the library is attached.
kvp::HWND make_tree() {
  return usr::create_window(0, u"KVTreeView32_100", u"", kvp::WS_OVERLAPPED | TVS_HASLINES, 0, 0, 300, 300, nullptr,
                            nullptr, nullptr, nullptr);
}

HTREEITEM insert(kvp::HWND tree, HTREEITEM parent, HTREEITEM after, const char16_t* text) {
  TVINSERTSTRUCTW is{};
  is.hParent = parent;
  is.hInsertAfter = after;
  is.item.mask = TVIF_TEXT;
  is.item.pszText = const_cast<char16_t*>(text);
  return reinterpret_cast<HTREEITEM>(usr::send_message(tree, TVM_INSERTITEMW, 0, reinterpret_cast<kvp::LPARAM>(&is)));
}

void Tree_SortedInsert(benchmark::State& state) {
  const auto k = keys();
  for (auto _ : state) {
    kvp::HWND tree = make_tree();
    if (!tree) {
      g_failed = true;
      break;
    }
    for (const auto& s : k) {
      if (!insert(tree, TVI_ROOT, TVI_SORT, s.c_str())) g_failed = true;
    }
    if (usr::send_message(tree, TVM_GETCOUNT, 0, 0) != kSorted) {
      std::fprintf(stderr, "sorted insert: count %d\n", static_cast<int>(usr::send_message(tree, TVM_GETCOUNT, 0, 0)));
      g_failed = true;
    }
    state.PauseTiming();
    usr::destroy_window(tree);
    state.ResumeTiming();
  }
}

void Multiset_Insert(benchmark::State& state) {
  const auto k = keys();
  for (auto _ : state) {
    std::multiset<std::u16string> set;
    for (const auto& s : k) set.insert(s);
    benchmark::DoNotOptimize(set.size());
  }
}

// A tree of 100,000 items: 100 roots of 9 children of 110 grandchildren.
void build(kvp::HWND tree) {
  for (int r = 0, n = 0; r < 100; ++r) {
    HTREEITEM root = insert(tree, TVI_ROOT, TVI_LAST, u"root");
    ++n;
    for (int c = 0; c < 9; ++c) {
      HTREEITEM child = insert(tree, root, TVI_LAST, u"child");
      ++n;
      for (int g = 0; g < 110; ++g, ++n) insert(tree, child, TVI_LAST, u"leaf");
    }
  }
}

void Tree_ExpandAll(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    kvp::HWND tree = make_tree();
    if (!tree) {
      g_failed = true;
      state.ResumeTiming();
      break;
    }
    build(tree);
    state.ResumeTiming();
    KVTreeView_ExpandAll(tree, TVI_ROOT);
    state.PauseTiming();
    TVITEMW tv{};
    tv.mask = TVIF_STATE;
    tv.hItem = reinterpret_cast<HTREEITEM>(usr::send_message(tree, TVM_GETNEXTITEM, KV_TVGN_LASTFULL, 0));
    tv.hItem = reinterpret_cast<HTREEITEM>(usr::send_message(tree, TVM_GETNEXTITEM, TVGN_PARENT,
                                                             reinterpret_cast<kvp::LPARAM>(tv.hItem)));
    usr::send_message(tree, TVM_GETITEMW, 0, reinterpret_cast<kvp::LPARAM>(&tv));
    if (!(tv.state & TVIS_EXPANDED) || usr::send_message(tree, TVM_GETCOUNT, 0, 0) != kNodes) {
      std::fprintf(stderr, "expand all: state %x count %d\n", tv.state, static_cast<int>(usr::send_message(tree, TVM_GETCOUNT, 0, 0)));
      g_failed = true;
    }
    usr::destroy_window(tree);
    state.ResumeTiming();
  }
}

struct Node {
  std::vector<Node> children;
  bool expanded = false;
};

void Vector_ExpandWalk(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Node> roots(100);
    for (Node& r : roots) {
      r.children.resize(9);
      for (Node& c : r.children) c.children.resize(110);
    }
    state.ResumeTiming();
    std::vector<Node*> stack;
    for (Node& r : roots) stack.push_back(&r);
    while (!stack.empty()) {
      Node* n = stack.back();
      stack.pop_back();
      n->expanded = true;
      for (Node& c : n->children) stack.push_back(&c);
    }
    benchmark::DoNotOptimize(roots.front().expanded);
  }
}

// The inserts (some 3 and 6 ms a round) agree within a percent or two from
// one repetition to the next.
constexpr auto Inserts = &kvbench::short_repetitions<benchmark::kMillisecond>;
BENCHMARK(Tree_SortedInsert)->Apply(Inserts);
BENCHMARK(Multiset_Insert)->Apply(Inserts);
// Each expansion needs a fresh tree, built and destroyed outside the timed
// part, and the build takes a hundred times the expansion: left to choose,
// the library ran thousands of iterations for half a second of expansions
// and spent minutes building trees. A fixed count keeps the run short (at
// 100 a repetition the builds still took 20 s of the run); the walk runs the
// same count over the same shape. At 20 or 50 rounds a repetition the walk
// runs some 15 percent faster a round than at 100 and the expansion some 5
// percent slower (the line 1.6 where it read 1.3), well within its goal.
constexpr int kExpandIterations = 20;
BENCHMARK(Tree_ExpandAll)->Unit(benchmark::kMillisecond)->Iterations(kExpandIterations)->Repetitions(kvbench::kRepetitions);
BENCHMARK(Vector_ExpandWalk)->Unit(benchmark::kMillisecond)->Iterations(kExpandIterations)->Repetitions(kvbench::kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  std::printf("\n");
  if (g_failed) reporter.fail("tree-view work");
  // Goals: a sorted insert finds its place among its siblings in as many
  // comparisons as the multiset's, each of them case-folded, and makes three
  // blocks (the item, its text, its handle's entry) to the multiset's two,
  // through one message: three times the multiset. Expanding visits every item
  // as the vector walk does, and only the 1,000 items with children change
  // state, each with its two notifications to the parent: five times the walk.
  reporter.ratio_line("20k TVI_SORT inserts / multiset", "Tree_SortedInsert", "Multiset_Insert", 3);
  reporter.ratio_line("ExpandAll 100k / vector walk", "Tree_ExpandAll", "Vector_ExpandWalk", 5);
  return reporter.exit_code();
}
