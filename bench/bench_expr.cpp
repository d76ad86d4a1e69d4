// Expression evaluation per row against hand-written C++ doing the same:
// arithmetic, IF, date functions and a text column against a constant.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/memory/kvstg.h"
#include "bench/ratio_reporter.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpeval.h"
#include "engine/expr/rpexpr.h"

namespace {

constexpr std::int32_t kRows = 10000;

// A report with a number, a long, a text and a date column over kRows rows.
struct Table {
  // Assembles the report by hand, without compiling a definition. Columns, counts and owner links
  // are set before rpCreateTableBuffers gets the table, and the expression context comes last,
  // over the finished table.
  Table() {
    storage = kvstg_begin(0);
    r.storage = storage;
    r.rowsPerDetail = 1;
    r.dpiX = r.dpiX2 = r.dpiY = r.dpiY2 = 96;
    cols.assign(5, RPColumnInfo{});
    // Column 0 is the row header, so the data columns are 1 to 4. The same numbers index the row
    // items in the hand-written reads.
    cols[0].type = RP_TYPE_ROWHEADER;
    cols[0].itemLength = 26;
    const std::uint8_t types[] = {RP_TYPE_NUMBER, RP_TYPE_LONG, RP_TYPE_CHAR, RP_TYPE_DATE};
    // Static because the column infos keep pointers to these names after the constructor has
    // returned.
    static char16_t names[4][8] = {u"price", u"qty", u"name", u"day"};
    for (int i = 0; i < 4; ++i) {
      cols[i + 1].type = types[i];
      cols[i + 1].itemLength = types[i] == RP_TYPE_CHAR ? 21 : 8;
      cols[i + 1].name = names[i];
    }
    // Points into cols, which must not grow from here on. Together with t.owner and r.dataTable,
    // which point at members of this object, it also means a Table can't be copied or moved.
    t.columns = cols.data();
    t.columnCount = 5;
    t.rowSlotCount = 1;
    t.owner = &r;
    t.currentRow = -1;
    t.currentColumn = -1;
    r.dataTable = &t;
    rpCreateTableBuffers(&r, &t);
    RPDataBuffer* b = t.primaryBuffer;
    static const char16_t* kNames[] = {u"Anna", u"Bert", u"Carl", u"Dora"};
    for (std::int32_t i = 0; i < kRows; ++i) {
      // Prices run from 1.5 to 97.5 and quantities from 0 to 12, so the condition qty > 6 goes
      // both ways.
      const double p = 1.5 + i % 97;
      const std::int32_t q = i % 13;
      SHTime d{};
      // Days stop at 28 and so exist in every month. Row 13 gets 14 February 2013.
      shdtBuildTime(&d, 2000 + i % 20, 1 + i % 12, 1 + i % 28, 0, 0, 0, 0);
      // Marks the value as a date without a time. It must follow shdtBuildTime, which fills in the
      // hour.
      d.hour = SHTIME_NO_TIME;
      b->PutItem(i, 1, Value(p));
      b->PutItem(i, 2, Value(q));
      const char16_t* n = kNames[i % 4];
      // Ten bytes are four char16_t letters and the terminator. A longer name would lose its end
      // and its terminator.
      auto* text = static_cast<char16_t*>(kvstg_alc(storage, 10, nullptr));
      std::memcpy(text, n, 10);
      b->PutItem(i, 3, text);
      b->PutItem(i, 4, Value(d));
    }
    env = rpExprCreateTableContextFor(&r, &t, nullptr);
  }
  // Storage goes last, because the item blocks in the buffers were allocated from it.
  ~Table() {
    rpExprDestroyContext(env);
    rpDestroyTableBuffers(&r);
    kvstg_end(storage);
  }
  // Copies the raw bytes into a block from storage, so T must be trivially copyable. The block is
  // never freed singly; it lives as long as storage.
  template <typename T>
  void* Value(const T& v) {
    void* block = kvstg_alc(storage, sizeof(T), nullptr);
    std::memcpy(block, &v, sizeof(T));
    return block;
  }
  // Gives null when the text doesn't compile; the error text is dropped.
  const RPExprNode* Compile(const char16_t* text) {
    char16_t error[RP_EXPR_ERROR_SIZE];
    RPAttrValue* v = rpExprCompile(env, text, 175, 0, error);
    return v ? v->expr : nullptr;
  }

  kvstg_context* storage;
  RPInstance r{};
  RPDataTable t{};
  std::vector<RPColumnInfo> cols;
  RPExprCompileContext* env = nullptr;
};

// Built on first use and shared by all cases, so an expression and its C++ counterpart read the
// same rows. That first use always falls before a timed loop.
Table& table() {
  static Table t;
  return t;
}

// Both sides of a pair go through this loop, so its cost is in both times. Results are summed and
// handed to DoNotOptimize, otherwise the compiler could drop the work.
template <typename F>
void Rows(benchmark::State& state, F per_row) {
  Table& t = table();
  for (auto _ : state) {
    double sum = 0;
    for (std::int32_t row = 0; row < kRows; ++row) sum += per_row(t, row);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

RPExprContext Frame(Table& t, std::int32_t row) { return RPExprContext{&t.r, &t.t, row, RP_BUFFER_PRIMARY}; }

// Hand-written reads of the same items.
double price(Table& t, std::int32_t row) {
  double v;
  std::memcpy(&v, rpRowItems(t.t.primaryBuffer->rows[row])[1], sizeof v);
  return v;
}
std::int32_t qty(Table& t, std::int32_t row) {
  std::int32_t v;
  std::memcpy(&v, rpRowItems(t.t.primaryBuffer->rows[row])[2], sizeof v);
  return v;
}

// The tree is compiled once, outside the timing; only evaluation is measured, including the making
// of a frame per row. Row 7 has price 8.5 and qty 7: 59.5 + 1.5 - 4.25 = 56.75.
void BM_ExprArithmetic(benchmark::State& state) {
  const RPExprNode* tree = table().Compile(u"price * qty + 1.5 - price / 2");
  Rows(state, [&](Table& t, std::int32_t row) {
    const RPExprContext f = Frame(t, row);
    return rpEvalDouble(tree, &f);
  });
}
void BM_CppArithmetic(benchmark::State& state) {
  Rows(state, [](Table& t, std::int32_t row) {
    const double p = price(t, row);
    const double q = qty(t, row);
    // No row holds this value, so the branch is never taken, but the hand-written side pays for a
    // null test too.
    if (p == RP_NULL_NUMBER) return RP_NULL_NUMBER;
    return p * q + 1.5 - p / 2;
  });
}

// Row 6 has qty 6 and keeps its price of 7.5; row 7 has qty 7 and gives 8.5 * 0.9 = 7.65.
void BM_ExprIf(benchmark::State& state) {
  const RPExprNode* tree = table().Compile(u"if(qty > 6, price * 0.9, price)");
  Rows(state, [&](Table& t, std::int32_t row) {
    const RPExprContext f = Frame(t, row);
    return rpEvalDouble(tree, &f);
  });
}
void BM_CppIf(benchmark::State& state) {
  Rows(state, [](Table& t, std::int32_t row) { return qty(t, row) > 6 ? price(t, row) * 0.9 : price(t, row); });
}

void BM_ExprDate(benchmark::State& state) {
  const RPExprNode* tree = table().Compile(u"year(day) * 100 + month(relativedate(day, 30))");
  Rows(state, [&](Table& t, std::int32_t row) {
    const RPExprContext f = Frame(t, row);
    return rpEvalDouble(tree, &f);
  });
}
void BM_CppDate(benchmark::State& state) {
  Rows(state, [](Table& t, std::int32_t row) {
    SHTime d;
    std::memcpy(&d, rpRowItems(t.t.primaryBuffer->rows[row])[4], sizeof d);
    SHTime later;
    shdtRelativeDate(&later, &d, 30);
    // SHTime counts years from 1900 and months from 0, hence the two corrections. Row 1 is 2
    // February 2001; thirty days later is 4 March, so the result is 200103.
    return (d.year + 1900) * 100.0 + later.month + 1;
  });
}

void BM_ExprTextEquals(benchmark::State& state) {
  const RPExprNode* tree = table().Compile(u"name = 'Carl'");
  Rows(state, [&](Table& t, std::int32_t row) {
    const RPExprContext f = Frame(t, row);
    // The comparison is evaluated with rpEvalGeneric and its result turned into a double for the
    // sum in Rows.
    return static_cast<double>(rpEvalGeneric(tree, &f));
  });
}
void BM_CppTextEquals(benchmark::State& state) {
  Rows(state, [](Table& t, std::int32_t row) {
    // The view finds its length by the terminator stored with each name. One row in four matches,
    // so a pass sums to 2500.
    const auto* s = static_cast<const char16_t*>(rpRowItems(t.t.primaryBuffer->rows[row])[3]);
    return std::u16string_view(s) == u"Carl" ? 1.0 : 0.0;
  });
}

// Each case is some 10 to 600 us, its repetitions within a few percent of
// each other.
constexpr auto Case = &kvbench::short_repetitions<benchmark::kMicrosecond>;

// The part after BM_Expr or BM_Cpp must be the same within a pair and appear in main's list, which
// builds the names to compare from it.
BENCHMARK(BM_ExprArithmetic)->Apply(Case);
BENCHMARK(BM_CppArithmetic)->Apply(Case);
BENCHMARK(BM_ExprIf)->Apply(Case);
BENCHMARK(BM_CppIf)->Apply(Case);
BENCHMARK(BM_ExprDate)->Apply(Case);
BENCHMARK(BM_CppDate)->Apply(Case);
BENCHMARK(BM_ExprTextEquals)->Apply(Case);
BENCHMARK(BM_CppTextEquals)->Apply(Case);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  // Each pair gets its own line with a limit of 5, and exit_code is asked for only after the last
  // one.
  for (const char* k : {"Arithmetic", "If", "Date", "TextEquals"})
    reporter.ratio_line(std::string(k) + ": expression / hand-written C++", std::string("BM_Expr") + k,
                        std::string("BM_Cpp") + k, 5);
  return reporter.exit_code();
}
