// Retrieving 100 000 rows of six columns from SQLite into a report, in
// memory and disk storage, against a raw SQLBindCol/SQLFetch loop over the
// same statement; and the time to the first page under retrieve as needed
// against a raw execute with as many fetches as that page has rows.
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/dbi/dbi.h"
#include "bench/compiled_report.h"
#include "bench/ratio_reporter.h"
#include "bench/sqlite_folder.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"

namespace {

constexpr int kRows = 100000;
constexpr char16_t kSelect[] = u"select id, name, amount, price, day, note from rows";

kvbench::SqliteFolder gDb;
using kvbench::u16;

void setup() {
  gDb.make("kvbenchretrieve");
  kvstg_context* ctx = kvstg_begin(0);
  KvDbRequest* b = gDb.log_in_or_exit(ctx);
  DBI_Execute(b, 0,
              u"create table rows (id integer, name varchar(32), amount double, price numeric(10,2), day date, "
              u"note varchar(40))");
  DBI_StartTran(b);
  for (int i = 0; i < kRows; ++i) {
    const std::string n = std::to_string(i);
    std::u16string text = u"insert into rows values (" + u16(n) + u", 'name " + u16(n) + u"', " +
                          u16(std::to_string(i * 1.5)) + u", " + u16(std::to_string(i % 1000)) + u".25, '2024-0" +
                          u16(std::to_string(1 + i % 9)) + u"-1" + u16(std::to_string(i % 10)) + u"', " +
                          (i % 3 ? u"'note'" : u"NULL") + u")";
    DBI_Execute(b, 0, text.c_str());
  }
  DBI_Commit(b);
  DBI_Disconnect(b);
  kvstg_end(ctx);
}

// The owner: a row area of 600 pixels for retrieve as needed.
struct Owner : RPReportOwner {
  std::int16_t Notify(RPInstance*, std::int32_t, RPNotifyArgs*) override { return 0; }
  std::int32_t RowAreaHeight(RPInstance*) override { return 600; }
} gOwner;

// The rows of the first page under retrieve as needed (set by main).
std::int64_t gFirstPageRows = 0;

struct Report : kvbench::CompiledReport {
  explicit Report(const char16_t* options) {
    const std::u16string text =
        u"release 12;\ndetail(height=80)\ntable(column=(type=long name=id dbname=\"id\") column=(type=char(32) name=name dbname=\"name\") "
        u"column=(type=number name=amount dbname=\"amount\") column=(type=decimal(2) name=price dbname=\"price\") "
        u"column=(type=date name=day dbname=\"day\") column=(type=char(40) name=note dbname=\"note\") retrieve=\"" +
        std::u16string(kSelect) + u"\" " + options + u")";
    char16_t error[300] = {};
    r = rpCompile(text.c_str(), error, nullptr, 0);
    if (!r) {
      std::string message;
      for (const char16_t* p = error; *p; ++p) message += static_cast<char>(*p < 128 ? *p : '?');
      std::fprintf(stderr, "compile failed: %s\n", message.c_str());
    }
  }
};

// Fetches at most `limit` rows of each execute (every row: -1).
void RawOdbc(benchmark::State& state, std::int64_t limit) {
  kvbench::RawConnection raw(gDb.connect);
  if (!raw.ok) {
    state.SkipWithError("no connection");
    return;
  }
  SQLHDBC dbc = raw.dbc;
  std::int64_t rows = 0;
  const std::int64_t each = limit < 0 ? kRows : limit;
  for (auto _ : state) {
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    std::u16string q = kSelect;
    SQLPrepareW(stmt, reinterpret_cast<SQLWCHAR*>(q.data()), SQL_NTS);
    SQLINTEGER id;
    SQLWCHAR name[33], note[41];
    SQLCHAR price[34];  // a number's text is ASCII: read as 8-bit text, as the engine reads it
    double amount;
    SQL_DATE_STRUCT day;
    SQLLEN ind[6];
    SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 4, &ind[0]);
    SQLBindCol(stmt, 2, SQL_C_WCHAR, name, sizeof name, &ind[1]);
    SQLBindCol(stmt, 3, SQL_C_DOUBLE, &amount, 8, &ind[2]);
    SQLBindCol(stmt, 4, SQL_C_CHAR, price, sizeof price, &ind[3]);
    SQLBindCol(stmt, 5, SQL_C_TYPE_DATE, &day, sizeof day, &ind[4]);
    SQLBindCol(stmt, 6, SQL_C_WCHAR, note, sizeof note, &ind[5]);
    SQLExecute(stmt);
    std::int64_t n = 0;
    while (n < each && SQL_SUCCEEDED(SQLFetch(stmt))) {
      benchmark::DoNotOptimize(id);
      ++n;
    }
    rows += n;
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }
  if (rows != static_cast<std::int64_t>(state.iterations()) * each) state.SkipWithError("wrong count");
  state.SetItemsProcessed(rows);
}

void Retrieve(benchmark::State& state, const char16_t* options, bool firstPage) {
  kvstg_context* ctx = kvstg_begin(0);
  KvDbRequest* b = gDb.log_in(ctx);
  RPReportOwner* previous = rpSetReportOwner(&gOwner);
  Report report(options);
  if (!report.r || !b) {
    state.SkipWithError("no report or connection");
    rpSetReportOwner(previous);
    if (b) DBI_Disconnect(b);
    kvstg_end(ctx);
    return;
  }
  report.r->dataTable->transaction = b;
  std::int64_t rows = 0;
  for (auto _ : state) {
    const std::int32_t n = tblRetrieve(report.r, nullptr);
    // Under retrieve as needed the rows of the first page are in the buffer.
    rows += firstPage ? report.r->dataTable->primaryBuffer->rowCount : n;
    if (firstPage) tblCancelRetrieve(report.r);
  }
  const std::int64_t each = firstPage ? gFirstPageRows : kRows;
  if (rows != static_cast<std::int64_t>(state.iterations()) * each) state.SkipWithError("wrong count");
  state.SetItemsProcessed(rows);
  rpSetReportOwner(previous);
  DBI_Disconnect(b);
  kvstg_end(ctx);
}

void BM_RawOdbc(benchmark::State& state) { RawOdbc(state, -1); }
void BM_RawFirstPage(benchmark::State& state) { RawOdbc(state, gFirstPageRows); }
void BM_RetrieveMemory(benchmark::State& state) { Retrieve(state, u"", false); }
void BM_RetrieveDisk(benchmark::State& state) { Retrieve(state, u"data.storage=disk", false); }
void BM_FirstPageAsNeeded(benchmark::State& state) { Retrieve(state, u"retrieve.asneeded=yes", true); }

BENCHMARK(BM_RawOdbc)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions);
BENCHMARK(BM_RetrieveMemory)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions);
BENCHMARK(BM_RetrieveDisk)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions);
BENCHMARK(BM_RawFirstPage)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions);
BENCHMARK(BM_FirstPageAsNeeded)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  setup();
  {
    RPReportOwner* previous = rpSetReportOwner(&gOwner);
    Report page(u"retrieve.asneeded=yes");
    if (page.r) gFirstPageRows = rpRetrieveRowsNeeded(page.r);
    rpSetReportOwner(previous);
  }
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  std::printf("first page: %lld rows\n", static_cast<long long>(gFirstPageRows));
  reporter.ratio_line("retrieve, memory / raw fetch", "BM_RetrieveMemory", "BM_RawOdbc", 1.25);
  reporter.ratio_line("retrieve, disk / raw fetch", "BM_RetrieveDisk", "BM_RawOdbc", 2);
  reporter.ratio_line("first page as needed / raw execute and first-page fetches", "BM_FirstPageAsNeeded",
                      "BM_RawFirstPage", 1.25);
  // Goal: a first page fetched as needed is never slower than fetching every row.
  reporter.ratio_line("first page as needed / raw fetch of all rows", "BM_FirstPageAsNeeded", "BM_RawOdbc", 1);
  gDb.remove();
  return reporter.exit_code();
}
