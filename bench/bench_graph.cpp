// 10 000 category inserts into a sorted graph category list, against the
// same keys inserted in order into a std::vector of strings; and 2 000
// boxes ordered by depth through a graph canvas's paint list, against
// std::stable_sort of the same keys.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgrgraph.h"

namespace {

constexpr int kInserts = 10000;

// The keys in a scattered order, some of them twice.
std::vector<std::u16string> Keys() {
  std::vector<std::u16string> keys;
  std::uint32_t x = 12345;
  for (int i = 0; i < kInserts; ++i) {
    x = x * 1103515245u + 12345u;
    const std::string k = "k" + std::to_string((x >> 8) % (kInserts * 4 / 5));
    keys.emplace_back(k.begin(), k.end());
  }
  return keys;
}

void BM_GraphCategoryInserts(benchmark::State& state) {
  const std::vector<std::u16string> keys = Keys();
  for (auto _ : state) {
    kvstg_context* storage = kvstg_begin(0);
    BGRGraph* g = BGR_CreateGraph(0, storage, nullptr, 400, 300);
    if (!g) {
      kvstg_end(storage);
      return state.SkipWithError("no graph");
    }
    for (const std::u16string& k : keys) {
      if (g->categories->InsertText(k.c_str(), 0, true) < 1) {
        BGR_DestroyGraph(g);
        kvstg_end(storage);
        return state.SkipWithError("insert failed");
      }
    }
    benchmark::DoNotOptimize(g->categories->Count());
    BGR_DestroyGraph(g);
    kvstg_end(storage);
  }
  state.SetItemsProcessed(state.iterations() * kInserts);
}

void BM_VectorSortedInserts(benchmark::State& state) {
  const std::vector<std::u16string> keys = Keys();
  for (auto _ : state) {
    std::vector<std::u16string> sorted;
    for (const std::u16string& k : keys) {
      auto at = std::lower_bound(sorted.begin(), sorted.end(), k);
      if (at == sorted.end() || *at != k) sorted.insert(at, k);
    }
    benchmark::DoNotOptimize(sorted.size());
  }
  state.SetItemsProcessed(state.iterations() * kInserts);
}

constexpr int kBoxes = 2000;

// The front faces of boxes in a scattered order of depth, at z from 0 to
// 399 and 1 to 40 deep.
struct Box {
  std::int32_t x, y, z, deep;
};
std::vector<Box> Boxes() {
  std::vector<Box> boxes;
  std::uint32_t r = 777;
  for (int i = 0; i < kBoxes; ++i) {
    r = r * 1103515245u + 12345u;
    boxes.push_back({static_cast<std::int32_t>((r >> 4) % 300), static_cast<std::int32_t>((r >> 12) % 200),
                     static_cast<std::int32_t>((r >> 16) % 400), static_cast<std::int32_t>((r >> 8) % 40 + 1)});
  }
  return boxes;
}

void BM_CanvasDepthOrder(benchmark::State& state) {
  kvstg_context* storage = kvstg_begin(0);
  kvstg_pool* pool = kvstg_new_pool(storage);
  const BGROwner owner{storage, pool};
  auto* canvas = bgrNew<BGRCanvas>(owner);
  BGRViewInputs view;
  view.plotWidth = 400;
  view.plotHeight = 300;
  view.depth = 400;
  view.centreX = 200;
  view.centreY = 150;
  canvas->view.Build(view);
  for (const Box& b : Boxes()) {
    BGRVertex* v[5] = {bgrpaint::MakeVertex(canvas, b.x, b.y, b.z), bgrpaint::MakeVertex(canvas, b.x + 20, b.y, b.z),
                       bgrpaint::MakeVertex(canvas, b.x + 20, b.y + 20, b.z + b.deep),
                       bgrpaint::MakeVertex(canvas, b.x, b.y + 20, b.z + b.deep), nullptr};
    v[4] = v[0];
    bgrNew<BGRPolygon3DShape>(owner, canvas, nullptr, v, 5);
  }
  for (auto _ : state) {
    bgrpaint::Order(canvas);
    benchmark::DoNotOptimize(canvas->depthList);
  }
  state.SetItemsProcessed(state.iterations() * kBoxes);
  bgrDelete(canvas);
  kvstg_end(storage);
}

void BM_StableSortDepths(benchmark::State& state) {
  struct Key {
    std::int32_t maxZ, minZ;
  };
  std::vector<Key> keys;
  for (const Box& b : Boxes()) keys.push_back({b.z + b.deep, b.z});
  for (auto _ : state) {
    std::vector<Key> sorted = keys;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Key& a, const Key& b) {
      return a.maxZ > b.maxZ || (a.maxZ == b.maxZ && a.minZ > b.minZ);
    });
    benchmark::DoNotOptimize(sorted.data());
  }
  state.SetItemsProcessed(state.iterations() * kBoxes);
}

BENCHMARK(BM_GraphCategoryInserts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasDepthOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableSortDepths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorSortedInserts)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.ratio_line("10k sorted category inserts / std::vector sorted inserts", "BM_GraphCategoryInserts",
                      "BM_VectorSortedInserts", 0);
  reporter.ratio_line("2k boxes through the canvas's depth order / std::stable_sort of the keys", "BM_CanvasDepthOrder",
                      "BM_StableSortDepths", 0);
  return reporter.exit_code();
}
