// 10 000 category inserts into a sorted graph category list, against the
// same keys inserted in order into a std::vector of strings; 2 000 boxes
// ordered by depth through a graph canvas's paint list, against
// std::stable_sort of the same keys; and a line graph of 10 series of
// 1 000 points shown after a change, against the same polylines stroked
// straight with cairo, and shown again unchanged (the cached picture)
// against shown after a change.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <cairo.h>

#include "bench/ratio_reporter.h"
#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgrgraph.h"
#include "engine/graph/bgrseams.h"
#include "engine/graph/bgrtestgraph.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"

namespace {

constexpr int kInserts = 10000;

// The keys in a scattered order, some of them twice.
std::vector<std::u16string> Keys() {
  std::vector<std::u16string> keys;
  std::uint32_t x = 12345;
  for (int i = 0; i < kInserts; ++i) {
    // A linear congruential step that wraps modulo 2^32. The fixed seed gives both insert
    // benchmarks the same keys in the same order.
    x = x * 1103515245u + 12345u;
    // The shift drops the low bits, which repeat with short periods in such a generator. The first
    // step gives 13884438 after the shift, and modulo 8000 the key "k4438". Drawing 10000 keys
    // from 8000 possible ones makes at least 2000 of them repeats.
    const std::string k = "k" + std::to_string((x >> 8) % (kInserts * 4 / 5));
    keys.emplace_back(k.begin(), k.end());
  }
  return keys;
}

void BM_GraphCategoryInserts(benchmark::State& state) {
  const std::vector<std::u16string> keys = Keys();
  for (auto _ : state) {
    // Each iteration starts with an empty list in a new graph, so creating and destroying the
    // graph is part of the measured time.
    kvstg_context* storage = kvstg_begin(0);
    BGRGraph* g = BGR_CreateGraph(0, storage, nullptr, 400, 300);
    // Every way out of the loop body ends the storage, and where a graph exists it is destroyed
    // first, as it was created in that storage.
    if (!g) {
      kvstg_end(storage);
      return state.SkipWithError("no graph");
    }
    for (const std::u16string& k : keys) {
      // A repeated key has to return 1 or more as well, or the benchmark would stop at the first
      // duplicate.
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
      // Repeats are dropped, so the vector ends with the distinct keys only. The end test comes
      // first because the iterator may not be dereferenced there.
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
    // All four fields are cut from one random number. The ranges are x 0 to 299, y 0 to 199, z 0
    // to 399 and deep 1 to 40, the added 1 keeping every box from being flat.
    boxes.push_back({static_cast<std::int32_t>((r >> 4) % 300), static_cast<std::int32_t>((r >> 12) % 200),
                     static_cast<std::int32_t>((r >> 16) % 400), static_cast<std::int32_t>((r >> 8) % 40 + 1)});
  }
  return boxes;
}

// Building the canvas and its shapes is left out of the timing; the loop measures only the
// ordering of a fixed set of shapes.
void BM_CanvasDepthOrder(benchmark::State& state) {
  kvstg_context* storage = kvstg_begin(0);
  kvstg_pool* pool = kvstg_new_pool(storage);
  const BGROwner owner{storage, pool};
  auto* canvas = bgrNew<BGRCanvas>(owner);
  BGRViewInputs view;
  view.plotWidth = 400;
  view.plotHeight = 300;
  view.depth = 400;
  // The centre is half the plot's width and height, 400 x 300.
  view.centreX = 200;
  view.centreY = 150;
  canvas->view.Build(view);
  for (const Box& b : Boxes()) {
    // The upper edge lies at z and the lower one at z + deep, so the shape spans the same depths
    // as the key made from this box in BM_StableSortDepths.
    BGRVertex* v[5] = {bgrpaint::MakeVertex(canvas, b.x, b.y, b.z), bgrpaint::MakeVertex(canvas, b.x + 20, b.y, b.z),
                       bgrpaint::MakeVertex(canvas, b.x + 20, b.y + 20, b.z + b.deep),
                       bgrpaint::MakeVertex(canvas, b.x, b.y + 20, b.z + b.deep), nullptr};
    // The ring is closed by repeating the first vertex, which is why five are passed for four
    // corners.
    v[4] = v[0];
    bgrNew<BGRPolygon3DShape>(owner, canvas, nullptr, v, 5);
  }
  for (auto _ : state) {
    bgrpaint::Order(canvas);
    benchmark::DoNotOptimize(canvas->depthList);
  }
  state.SetItemsProcessed(state.iterations() * kBoxes);
  // The canvas was allocated from this storage, so it has to go before the storage ends.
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
    // A fresh copy each time, so that every iteration sorts the scattered order and not an already
    // sorted one; the copy is timed too.
    std::vector<Key> sorted = keys;
    // Farthest first: the larger maxZ leads, and on a tie the larger minZ. {50, 30} goes before
    // {50, 20}, and equal keys stay in the order of the boxes.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Key& a, const Key& b) {
      return a.maxZ > b.maxZ || (a.maxZ == b.maxZ && a.minZ > b.minZ);
    });
    benchmark::DoNotOptimize(sorted.data());
  }
  state.SetItemsProcessed(state.iterations() * kBoxes);
}

constexpr int kSeries = 10;
constexpr int kPoints = 1000;

// Used by the graph and by the cairo baseline, so both draw the same curves. Series s stays
// between 10 + s and 90 + s, so all values lie between 11 and 100.
double PointValue(int s, int i) { return 50 + 40 * std::sin(i * 0.05 + s) + s; }

// A line graph of the benchmark's series shown into a memory picture.
struct LineGraph {
  // The anchor and item tables are installed before the graph is created, and the previous ones
  // are kept for the destructor. Storage and screen are already set by their member initialisers
  // when this body runs.
  LineGraph() {
    host = BGRTestHost::Table();
    items = BGRTestRow::Table();
    BGRTestRow::fallback = u"L";
    previousHost = kvgraph::install_anchors(&host);
    previousItems = kvgraph::install_items(&items);
    g = BGR_CreateGraph(0, storage, nullptr, 400, 300);
    g->SetGraphType(11);
    // Series are numbered from 1 and named "A" to "J".
    for (int s = 1; s <= kSeries; ++s) {
      const std::u16string name(1, static_cast<char16_t>(u'A' + s - 1));
      g->CreateSeries(name.c_str(), 0);
      for (int i = 0; i < kPoints; ++i) {
        // The offset gives every category six digits, "100000" to "100999", so that their order as
        // text is also their order as numbers; without it "10" would sort before "2".
        const std::string c = std::to_string(100000 + i);
        bgrInsertNumber(g, s, 0, PointValue(s, i), std::u16string(c.begin(), c.end()).c_str());
      }
    }
    dc = kvp::gdi::create_compatible_dc(screen);
    // Made compatible with the screen, not with dc: by GDI's rules a new memory context holds a
    // monochrome bitmap, and a picture compatible with it would be monochrome too.
    picture = kvp::gdi::create_compatible_bitmap(screen, 400, 300);
    old = kvp::gdi::select_object(dc, picture);
  }
  // The old bitmap is selected back so that the picture is free to be deleted. The graph goes
  // before its storage, and the previous tables return last, so the graph is destroyed with the
  // tables it was created under.
  ~LineGraph() {
    kvp::gdi::select_object(dc, old);
    kvp::gdi::delete_object(picture);
    kvp::gdi::delete_dc(dc);
    kvp::gdi::release_dc(nullptr, screen);
    BGR_DestroyGraph(g);
    kvstg_end(storage);
    kvgraph::install_anchors(previousHost);
    kvgraph::install_items(previousItems);
  }
  bool Show() { return BGR_ShowGraph(g, dc, 0, 0, 400, 300) == 0; }

  kvgraph::AnchorOperations host{};
  kvgraph::ItemOperations items{};
  const kvgraph::AnchorOperations* previousHost = nullptr;
  const kvgraph::ItemOperations* previousItems = nullptr;
  kvstg_context* storage = kvstg_begin(0);
  BGRGraph* g = nullptr;
  kvp::HDC screen = kvp::gdi::get_dc(nullptr);
  kvp::HDC dc = nullptr;
  kvp::HBITMAP picture = nullptr;
  kvp::HGDIOBJ old = nullptr;
};

void BM_LineGraphShownAfterAChange(benchmark::State& state) {
  LineGraph line;
  std::int32_t polylines = 0;
  for (auto _ : state) {
    // Marks the graph as changed, so that the following show draws it anew. Without this the loop
    // would measure the kept picture, as BM_LineGraphShownUnchanged does.
    line.g->Touch();
    if (!line.Show()) return state.SkipWithError("show failed");
  }
  // Parts are counted from 1. This counts every part that has shapes, whatever its kind, so the
  // check below is a lower bound of one for each series.
  for (std::int32_t i = 1; i <= line.g->canvas->parts->Count(); ++i)
    polylines += static_cast<BGRPartObject*>(line.g->canvas->parts->Get(i))->shapes != nullptr;
  if (polylines < kSeries) state.SkipWithError("the lines were not drawn");
  state.SetItemsProcessed(state.iterations() * kSeries * kPoints);
}

void BM_LineGraphShownUnchanged(benchmark::State& state) {
  LineGraph line;
  // The first show draws the picture and stays outside the timing.
  if (!line.Show()) return state.SkipWithError("show failed");
  for (auto _ : state)
    if (!line.Show()) return state.SkipWithError("show failed");
  // One draw in total, the untimed one, shows that every timed show used the kept picture.
  if (line.g->draws != 1) state.SkipWithError("drawn again");
  state.SetItemsProcessed(state.iterations() * kSeries * kPoints);
}

void BM_CairoPolylines(benchmark::State& state) {
  // The same points over the same plot, one stroked path a series.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 300);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // The surface is reused, so painting it white also clears the lines of the previous iteration.
    cairo_paint(cr);
    cairo_set_line_width(cr, 1);
    for (int s = 1; s <= kSeries; ++s) {
      cairo_set_source_rgb(cr, s * 0.1, 0, 1 - s * 0.1);
      for (int i = 0; i < kPoints; ++i) {
        // Point 0 falls at x = 40 and point 999 at x = 360. A value of 100 gives y = 60 and one of
        // 11 gives y = 238, since y grows downwards, so the lines stay inside the 400 x 300
        // surface.
        const double x = 40 + i * 320.0 / (kPoints - 1), y = 260 - PointValue(s, i) * 2;
        if (i == 0)
          cairo_move_to(cr, x, y);
        else
          cairo_line_to(cr, x, y);
      }
      // Stroking also clears the path, so the next series starts a new one.
      cairo_stroke(cr);
    }
    cairo_destroy(cr);
    // Finishes any pending drawing, which cairo requires before the pixel data is accessed
    // directly.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations() * kSeries * kPoints);
}

BENCHMARK(BM_LineGraphShownAfterAChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineGraphShownUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoPolylines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphCategoryInserts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasDepthOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableSortDepths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorSortedInserts)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Goals: inserts no slower than a sorted vector's; the depth order at most 200 sorts
  // of the keys (it also places each box); a changed graph within 12 times stroking
  // its lines alone; an unchanged one a hundredth of a changed one (its picture is kept).
  reporter.ratio_line("10k sorted category inserts / std::vector sorted inserts", "BM_GraphCategoryInserts",
                      "BM_VectorSortedInserts", 1);
  reporter.ratio_line("2k boxes through the canvas's depth order / std::stable_sort of the keys", "BM_CanvasDepthOrder",
                      "BM_StableSortDepths", 200);
  reporter.ratio_line("10x1000-point line graph shown after a change / the polylines stroked with cairo",
                      "BM_LineGraphShownAfterAChange", "BM_CairoPolylines", 12);
  // Both sides are the graph's own shows, so this measures what keeping the picture saves, not
  // speed against cairo.
  reporter.ratio_line("the line graph shown unchanged (cached picture) / shown after a change",
                      "BM_LineGraphShownUnchanged", "BM_LineGraphShownAfterAChange", 0.01);
  return reporter.exit_code();
}
