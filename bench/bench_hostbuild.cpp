// The host interfaces of the second build against the calls they wrap:
// 10^5 AddDataDoubleDouble through the graph-function interface against the
// same number of direct engine calls with ready records (over a counting
// engine), and 100 Connect/Disconnect pairs of the transaction-function
// interface against raw DBI_LogIn/DBI_Connect/DBI_Disconnect over SQLite.
#include <cstdio>

#include "bench/ratio_reporter.h"
#include "bench/sqlite_folder.h"
#include "engine/hostbuild/graphfuncs.h"
#include "engine/hostbuild/rptransfuncs.h"
#include "vm/values/ottools.h"

namespace {

constexpr int kPoints = 100000;
constexpr int kConnections = 100;

// Filled by main before the benchmarks run, since both transaction benchmarks build their connect
// string from it.
kvbench::SqliteFolder gDb;
std::int64_t gInserted = 0;

// Starts from the table of missing_engine and replaces only the five calls set below, so that the
// time measured is that of the path to the engine and not of real graph work.
kvengine::bgr::Operations counting_engine() {
  kvengine::bgr::Operations o = kvengine::bgr::missing_engine();
  // The graph is just a 16-byte block from the caller's storage context. It goes when that context
  // ends, which is why DestroyGraph has nothing to release.
  o.ReCreateGraph = [](std::intptr_t, kvstg_context* c, void*) {
    return static_cast<BGRGraph*>(kvstg_alc(c, 16, nullptr));
  };
  o.DestroyGraph = [](BGRGraph*) -> std::int32_t { return 0; };
  o.GetHWND = [](BGRGraph*, kvp::HWND* w) -> std::int32_t {
    *w = nullptr;
    return 0;
  };
  o.GetGraphType = [](BGRGraph*) -> std::int32_t { return 1; };
  o.InsertItemObData = [](BGRGraph*, std::int32_t, std::int32_t, OT_DATA_NODE* r, std::int32_t n) -> std::int32_t {
    // Reads the last record so that the compiler cannot drop the building of the records; n must
    // be at least 1.
    benchmark::DoNotOptimize(r[n - 1].value);
    // The running count serves as the result and lets each benchmark check that no point was lost.
    return static_cast<std::int32_t>(++gInserted);
  };
  return o;
}
// Installed by address in main, so it has to outlive the runs, as a namespace-scope object does.
const kvengine::bgr::Operations gEngine = counting_engine();

void BM_GraphInterface(benchmark::State& state) {
  IKV_GraphFunctions* g = nullptr;
  CreateGraphFunctions(&g);
  if (!g || !g->vtbl->Create(g, nullptr)) {
    state.SkipWithError("no graph");
    return;
  }
  // The library may call this function several times with different iteration counts, so the count
  // starts again each time. Three iterations must then give exactly 300,000 points.
  gInserted = 0;
  for (auto _ : state) {
    std::int32_t r = 0;
    for (int i = 0; i < kPoints; ++i) g->vtbl->AddDataDoubleDouble(g, 1, i * 0.5, i, &r);
    benchmark::DoNotOptimize(r);
  }
  if (gInserted != static_cast<std::int64_t>(state.iterations()) * kPoints) state.SkipWithError("points lost");
  state.SetItemsProcessed(gInserted);
  g->vtbl->Destroy(g);
}

void BM_GraphDirect(benchmark::State& state) {
  kvstg_context* c = kvstg_begin_nofast(0);
  // Goes through the table that main installed, so both graph benchmarks end in the same counting
  // call.
  BGRGraph* graph = kvengine::bgr::ops().ReCreateGraph(0, c, nullptr);
  gInserted = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i) {
      double value = i * 0.5, category = i;
      // The records hold the addresses of the two locals, not their values, so they are good only
      // while this pass of the loop lasts. The category comes first, the value second.
      OT_DATA_NODE records[2] = {{reinterpret_cast<std::uintptr_t>(&category), 0x0D00, OT_DOUBLE},
                                 {reinterpret_cast<std::uintptr_t>(&value), 0x0D00, OT_DOUBLE}};
      benchmark::DoNotOptimize(kvengine::bgr::ops().InsertItemObData(graph, 1, 0, records, 2));
    }
  }
  if (gInserted != static_cast<std::int64_t>(state.iterations()) * kPoints) state.SkipWithError("points lost");
  state.SetItemsProcessed(gInserted);
  // Also releases the graph block, which was taken from this context.
  kvstg_end(c);
}

void BM_TransactionInterface(benchmark::State& state) {
  IRP_TransactionFunctions* t = nullptr;
  RP_CreateTransactionFunctions(&t);
  // Built once, outside the timing; info.dbparm points into this string, so it must live through
  // the whole loop.
  const std::u16string parm = u"ConnectString='" + gDb.connect + u"'";
  for (auto _ : state) {
    for (int i = 0; i < kConnections; ++i) {
      RPTransactionInfo info{};
      info.dbms = u"ODBC";
      info.dbparm = parm.c_str();
      KvDbRequest* block = nullptr;
      t->vtbl->Connect(t, &info, &block);
      if (!block) {
        state.SkipWithError("connect failed");
        break;
      }
      // Each connection is closed before the next is opened, so the pairs never overlap.
      t->vtbl->Disconnect(t, block, &info);
    }
  }
  t->vtbl->Destroy(t);
}

void BM_TransactionRaw(benchmark::State& state) {
  const std::u16string parm = u"ConnectString='" + gDb.connect + u"'";
  for (auto _ : state) {
    for (int i = 0; i < kConnections; ++i) {
      // Each connection gets its own storage context, and opening and ending it counts in the raw
      // time.
      kvstg_context* ctx = kvstg_begin(0);
      KvDbRequest* block = nullptr;
      DBI_LogIn(ctx, u"ODBC", u"", u"", u"", parm.c_str(), 0, &block);
      // A log-in can fail with no block or with a block whose status is not 0, so both are tested.
      if (!block || block->status != 0) {
        state.SkipWithError("log-in failed");
        // The break skips the kvstg_end at the foot of the loop, so the context is ended here.
        kvstg_end(ctx);
        break;
      }
      DBI_Connect(block, u"", u"", u"", u"");
      DBI_Disconnect(block);
      kvstg_end(ctx);
    }
  }
}

BENCHMARK(BM_GraphInterface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransactionInterface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransactionRaw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The database and the engine table must both be in place before reporter.run; the folder is
  // removed only once the runs are over.
  gDb.make("kvbenchhost");
  kvengine::bgr::install(&gEngine);
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  gDb.remove();
  // Goals: the graph interface converts each point on its way (four direct calls); the
  // transaction interface is one call over the raw interface and its work.
  reporter.ratio_line("graph interface / direct engine call, 10^5 points", "BM_GraphInterface", "BM_GraphDirect", 4);
  reporter.ratio_line("transaction interface / raw DBI, 100 connections", "BM_TransactionInterface",
                      "BM_TransactionRaw", 1.1);
  return reporter.exit_code();
}
