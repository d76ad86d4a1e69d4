// Row operations and the change blob of a data store over 100 000 rows:
// RowsMove and RowsDiscard against the same pointer moves on a std::vector,
// and writing and reading the change blob against a plain field-by-field
// serialisation of the same rows; GetColumnNumber over a report of 500
// columns against a case-free linear scan of the same names.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "bench/ratio_reporter.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/rpinstance.h"

namespace {

constexpr int kRows = 100000;
const char16_t* kReport =
    u"release 12;\ntable(column=(type=long name=n dbname=\"n\") column=(type=char(10) name=s dbname=\"s\") "
    u"retrieve=\"select n, s from t\")";

// A window-less data store of kRows changed rows (n = row, s = "row").
class Store {
 public:
  Store() {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r = rpCompile(kReport, error, nullptr, 0);
    if (!r || r->report->Init() != 1) {
      r = nullptr;
      return;
    }
    Fill(kRows);
  }
  ~Store() {
    if (r && r->report) r->report->Destroy();
  }
  void Fill(int rows) {
    RPDataBuffer* p = r->dataTable->primaryBuffer;
    for (int i = p->rowCount; i < rows; ++i) {
      auto* n = static_cast<std::int32_t*>(kvstg_alc(r->storage, 4, r->pool));
      *n = i;
      p->PutItem(i, 1, n);
      p->PutItem(i, 2, kvstg_alc(r->storage, 8, r->pool));
      std::memcpy(p->GetItem(i, 2), u"row", 8);
      p->Header(i)->status = RP_ROW_MODIFIED;
    }
  }
  std::int32_t First() const { return *static_cast<std::int32_t*>(r->dataTable->primaryBuffer->GetItem(0, 1)); }
  RPInstance* r = nullptr;
};

void BM_RowsMove(benchmark::State& state) {
  Store s;
  if (!s.r) return state.SkipWithError("no data store");
  for (auto _ : state) {
    // The second half before the first, and back.
    if (s.r->report->RowsMove(kRows / 2 + 1, kRows, 0, nullptr, 1, 0, 1) != 0 ||
        s.r->report->RowsMove(kRows / 2 + 1, kRows, 0, nullptr, 1, 0, 1) != 0)
      return state.SkipWithError("RowsMove failed");
  }
  if (s.First() != 0) state.SkipWithError("the rows are out of order");
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_VectorRotate(benchmark::State& state) {
  std::vector<void*> rows(kRows);
  for (int i = 0; i < kRows; ++i) rows[i] = &rows[i];
  for (auto _ : state) {
    std::rotate(rows.begin(), rows.begin() + kRows / 2, rows.end());
    std::rotate(rows.begin(), rows.begin() + kRows / 2, rows.end());
    benchmark::DoNotOptimize(rows.data());
  }
  if (rows[0] != &rows[0]) state.SkipWithError("the baseline is out of order");
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RowsDiscard(benchmark::State& state) {
  Store s;
  if (!s.r) return state.SkipWithError("no data store");
  for (auto _ : state) {
    // The first thousand rows go and come back at the end.
    if (s.r->report->RowsDiscard(1, 1000, 0) != 0) return state.SkipWithError("RowsDiscard failed");
    state.PauseTiming();
    s.Fill(kRows);
    state.ResumeTiming();
  }
  if (s.r->report->RowCount() != kRows) state.SkipWithError("rows lost");
  state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_VectorErase(benchmark::State& state) {
  std::vector<void*> rows(kRows);
  for (auto _ : state) {
    rows.erase(rows.begin(), rows.begin() + 1000);
    state.PauseTiming();
    rows.resize(kRows);
    state.ResumeTiming();
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_BlobWriteRead(benchmark::State& state) {
  Store from;
  if (!from.r) return state.SkipWithError("no data store");
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::uint8_t* blob = nullptr;
    std::int32_t rows = 0;
    const std::int32_t n = from.r->report->GetChanges(&blob, nullptr, &rows);
    if (n < 0 || rows != kRows) return state.SkipWithError("GetChanges failed");
    state.PauseTiming();
    Store* to = new Store;
    to->r->report->RowsDiscard(1, kRows, 0);
    state.ResumeTiming();
    const std::int32_t applied = to->r->report->SetChanges(blob, n, nullptr);
    state.PauseTiming();
    const bool ok = applied == 0 && to->r->report->RowCount() == kRows;
    delete to;
    kvstg_fee(from.r->storage, blob);
    bytes = static_cast<std::size_t>(n);
    state.ResumeTiming();
    if (!ok) return state.SkipWithError("SetChanges failed");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The same rows as plain records: status, id, the long and the text, each
// written big-endian field by field and read back.
void BM_PlainSerialise(benchmark::State& state) {
  struct Row {
    std::uint16_t status;
    std::int32_t id, n;
    std::u16string s;
  };
  std::vector<Row> rows(kRows);
  for (int i = 0; i < kRows; ++i) rows[i] = Row{RP_ROW_MODIFIED, i + 1, i, u"row"};
  auto put32 = [](std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  };
  auto get32 = [](const std::uint8_t*& p) {
    const std::uint32_t v = static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    p += 4;
    return v;
  };
  for (auto _ : state) {
    std::vector<std::uint8_t> b;
    for (const Row& r : rows) {
      b.push_back(static_cast<std::uint8_t>(r.status >> 8));
      b.push_back(static_cast<std::uint8_t>(r.status));
      put32(b, static_cast<std::uint32_t>(r.id));
      put32(b, static_cast<std::uint32_t>(r.n));
      put32(b, static_cast<std::uint32_t>(r.s.size() + 1));
      for (char16_t c : r.s) {
        b.push_back(static_cast<std::uint8_t>(c >> 8));
        b.push_back(static_cast<std::uint8_t>(c));
      }
      b.push_back(0);
      b.push_back(0);
    }
    std::vector<Row> back(kRows);
    const std::uint8_t* p = b.data();
    for (Row& r : back) {
      r.status = static_cast<std::uint16_t>(p[0] << 8 | p[1]);
      p += 2;
      r.id = static_cast<std::int32_t>(get32(p));
      r.n = static_cast<std::int32_t>(get32(p));
      const std::uint32_t units = get32(p);
      for (std::uint32_t u = 0; u + 1 < units; ++u, p += 2) r.s.push_back(static_cast<char16_t>(p[0] << 8 | p[1]));
      p += 2;
    }
    if (back.back().n != kRows - 1) return state.SkipWithError("the baseline read wrong");
    benchmark::DoNotOptimize(back.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// A report of 500 columns named col0 to col499.
constexpr int kColumns = 500;
std::u16string wide_report() {
  std::u16string text = u"release 12;\ntable(";
  for (int i = 0; i < kColumns; ++i) {
    const std::string n = "col" + std::to_string(i);
    const std::u16string name(n.begin(), n.end());
    text += u"column=(type=long name=" + name + u" dbname=\"" + name + u"\") ";
  }
  return text + u"retrieve=\"select col0 from t\")";
}

// The names as a caller spells them: upper case.
std::vector<std::u16string> asked_names() {
  std::vector<std::u16string> names;
  for (int i = 0; i < kColumns; ++i) {
    const std::string n = "COL" + std::to_string(i);
    names.emplace_back(n.begin(), n.end());
  }
  return names;
}

void BM_GetColumnNumber(benchmark::State& state) {
  const std::u16string text = wide_report();
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(text.c_str(), error, nullptr, 0);
  if (!r || r->report->Init() != 1) return state.SkipWithError("no report");
  const std::vector<std::u16string> names = asked_names();
  bool right = true;
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const std::u16string& n : names) sum += r->report->GetColumnNumber(n.c_str());
    right = right && sum == std::int64_t{kColumns} * (kColumns + 1) / 2;
    benchmark::DoNotOptimize(sum);
  }
  r->report->Destroy();
  if (!right) return state.SkipWithError("a column was not found");
  state.SetItemsProcessed(state.iterations() * kColumns);
}

void BM_LinearNameScan(benchmark::State& state) {
  std::vector<std::u16string> columns;
  for (int i = 0; i < kColumns; ++i) {
    const std::string n = "col" + std::to_string(i);
    columns.emplace_back(n.begin(), n.end());
  }
  const std::vector<std::u16string> names = asked_names();
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  bool right = true;
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const std::u16string& n : names) {
      for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::u16string& c = columns[i];
        if (c.size() == n.size() && std::equal(c.begin(), c.end(), n.begin(), [&](char16_t a, char16_t b) {
              return a == lower(b);
            })) {
          sum += static_cast<std::int64_t>(i + 1);
          break;
        }
      }
    }
    right = right && sum == std::int64_t{kColumns} * (kColumns + 1) / 2;
    benchmark::DoNotOptimize(sum);
  }
  if (!right) return state.SkipWithError("the baseline missed a column");
  state.SetItemsProcessed(state.iterations() * kColumns);
}

BENCHMARK(BM_RowsMove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorRotate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsDiscard)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VectorErase)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlobWriteRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSerialise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetColumnNumber)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinearNameScan)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  rpLibraryEntry(nullptr, RP_MODULE_ATTACH);
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Goals: a move is a rotation of the row list (a quarter over std::rotate); a discard
  // also frees the rows it erases (eight erases); the change blob carries each row's
  // state beside its values (five plain serialisations); a column look-up by name is
  // no slower than the plain scan it replaces.
  reporter.ratio_line("RowsMove of half of 100k rows, twice / std::rotate", "BM_RowsMove", "BM_VectorRotate", 1.25);
  reporter.ratio_line("RowsDiscard of 1000 of 100k rows / vector erase", "BM_RowsDiscard", "BM_VectorErase", 8);
  reporter.ratio_line("change blob write and read, 100k rows / plain serialisation", "BM_BlobWriteRead",
                      "BM_PlainSerialise", 5);
  reporter.ratio_line("GetColumnNumber of 500 names / linear case-free scan", "BM_GetColumnNumber",
                      "BM_LinearNameScan", 1);
  return reporter.exit_code();
}
