// Retrieving 100 000 rows of six columns from SQLite into a report, in
// memory and disk storage, against a raw SQLBindCol/SQLFetch loop over the
// same statement; and the time to the first page under retrieve as needed
// against a raw execute with as many fetches as that page has rows.
//
// Memory: 1,000,000 rows of six columns (integer, two texts of 16 and 24
// characters, a date, a decimal, a double; about 78 bytes a row as
// tab-separated text) retrieved into a report in memory and in disk
// storage, against the same rows fetched into a std::vector of a plain
// struct of six values (std::string for the texts). Each figure is the
// growth of the resident memory of a process of its own (a child forked
// before any benchmark runs, so that no other work's freed memory is taken
// again), from before the connection to after the last row with the
// statement closed, divided by the rows: bytes held a row, everything the
// retrieval keeps included.
//
// The goals (memory storage at most twice the plain rows, disk storage no
// more than they) lie below what the engine's row layout itself takes: a
// row is one block of item slots, its header and its report's row slot
// (184 bytes), and in memory storage each item a block of its own in the
// instance's storage context, each block with the heap's 16-byte header in
// the heap's size classes (the texts are UTF-16). Those blocks alone, made
// straight from a storage context in a child of their own, are each
// storage mode's floor line (about 2.3 and 1.04 times the plain rows), and
// the retrieval is measured against them: all it keeps beyond the blocks
// of its rows (the statement's result once the rows are in, the row array,
// the report) stays within a tenth of them.
#include <malloc.h>
#include <sys/wait.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/dbi/dbi.h"
#include "bench/compiled_report.h"
#include "bench/ratio_reporter.h"
#include "bench/sqlite_folder.h"
#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"

namespace {

constexpr int kRows = 100000;
constexpr char16_t kSelect[] = u"select id, name, amount, price, day, note from rows";

constexpr int kMemoryRows = 1000000;
constexpr char16_t kMemorySelect[] = u"select id, name, note, day, price, amount from wide";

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
  // The rows of the memory lines, made by the database in one statement.
  DBI_Execute(b, 0,
              u"create table wide (id integer, name varchar(16), note varchar(24), day date, price numeric(10,2), "
              u"amount double)");
  DBI_StartTran(b);
  DBI_Execute(b, 0,
              u"insert into wide with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000000) "
              u"select i, printf('customer %07d', i), printf('delivery note no.%07d', i), "
              u"date('2024-01-01', '+' || (i % 700) || ' days'), (i % 100000) + 0.25, i * 1.5 from n");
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

// ---------------------------------------------------------------- memory

// Bytes resident in the process now.
double resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The plain row of the baseline: the six values as a C++ program keeps them.
struct PlainRow {
  std::int32_t id;
  std::string name;
  std::string note;
  SHTime day;
  SHDEC price;
  double amount;
};

std::string utf8_of(const SQLWCHAR* text) {
  std::string out;
  for (; *text; ++text) out += static_cast<char>(*text < 128 ? *text : '?');
  return out;
}

// The rows fetched into plain rows, held; their count.
std::int64_t plain_rows(std::vector<PlainRow>& rows) {
  kvbench::RawConnection raw(gDb.connect);
  if (!raw.ok) return 0;
  SQLHSTMT stmt;
  SQLAllocHandle(SQL_HANDLE_STMT, raw.dbc, &stmt);
  std::u16string q = kMemorySelect;
  SQLPrepareW(stmt, reinterpret_cast<SQLWCHAR*>(q.data()), SQL_NTS);
  SQLINTEGER id;
  SQLWCHAR name[17], note[25], price[34];
  double amount;
  SQL_DATE_STRUCT day;
  SQLLEN ind[6];
  SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 4, &ind[0]);
  SQLBindCol(stmt, 2, SQL_C_WCHAR, name, sizeof name, &ind[1]);
  SQLBindCol(stmt, 3, SQL_C_WCHAR, note, sizeof note, &ind[2]);
  SQLBindCol(stmt, 4, SQL_C_TYPE_DATE, &day, sizeof day, &ind[3]);
  SQLBindCol(stmt, 5, SQL_C_WCHAR, price, sizeof price, &ind[4]);
  SQLBindCol(stmt, 6, SQL_C_DOUBLE, &amount, 8, &ind[5]);
  SQLExecute(stmt);
  while (SQL_SUCCEEDED(SQLFetch(stmt))) {
    PlainRow row{id, utf8_of(name), utf8_of(note), SHTime{}, SHDEC{}, amount};
    row.day.year = static_cast<std::int16_t>(day.year - 1900);
    row.day.month = static_cast<std::uint8_t>(day.month - 1);
    row.day.day = static_cast<std::uint8_t>(day.day);
    row.day.hour = SHTIME_NO_TIME;
    std::u16string p(reinterpret_cast<const char16_t*>(price));
    shAsciiToDec(&row.price, p.c_str());
    rows.push_back(std::move(row));
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return static_cast<std::int64_t>(rows.size());
}

// The rows retrieved into a report of the storage options, held; their count.
std::int64_t report_rows(const char16_t* options, kvbench::CompiledReport& report) {
  kvstg_context* ctx = kvstg_begin(0);
  KvDbRequest* b = gDb.log_in(ctx);
  const std::u16string text =
      u"release 12;\ndetail(height=80)\ntable(column=(type=long name=id dbname=\"id\") "
      u"column=(type=char(16) name=name dbname=\"name\") column=(type=char(24) name=note dbname=\"note\") "
      u"column=(type=date name=day dbname=\"day\") column=(type=decimal(2) name=price dbname=\"price\") "
      u"column=(type=number name=amount dbname=\"amount\") retrieve=\"" +
      std::u16string(kMemorySelect) + u"\" " + options + u")";
  char16_t error[300] = {};
  report.r = rpCompile(text.c_str(), error, nullptr, 0);
  if (!report.r || !b) return 0;
  report.r->dataTable->transaction = b;
  return tblRetrieve(report.r, nullptr);
}

// The floor of the row layout: the blocks that the rows of the report are
// made of, allocated straight from a storage context as the retrieval
// allocates them, with nothing else: a row array, and for each row its block
// of item slots, header and row slot, and in memory storage (withItems) one
// block per item of the value's size. The blocks are kept in `floor`'s
// context; the row count.
std::int64_t floor_rows(bool withItems, kvstg_context*& ctx) {
  ctx = kvstg_begin(0);
  constexpr std::uint32_t kColumnSlots = 7;  // slot 0 and the six columns
  const auto rowBytes = static_cast<std::uint32_t>(rpRowSize(kColumnSlots) + sizeof(RPRowSlot*) + rpRowSlotSize(0));
  // The values' blocks: a long, the two texts with their terminators, a
  // date, a decimal, a double.
  const std::uint32_t itemBytes[] = {4, (16 + 1) * 2, (24 + 1) * 2, sizeof(SHTime), sizeof(SHDEC), 8};
  auto** rows = static_cast<void**>(kvstg_alc(ctx, sizeof(void*) * kMemoryRows, nullptr));
  if (!rows) return 0;
  for (std::int64_t i = 0; i < kMemoryRows; ++i) {
    auto** row = static_cast<void**>(kvstg_alc(ctx, rowBytes, nullptr));
    if (!row) return 0;
    std::memset(row, 0, rowBytes);
    if (withItems) {
      for (std::uint32_t c = 0; c < 6; ++c) {
        if (!(row[c + 1] = kvstg_alc(ctx, itemBytes[c], nullptr))) return 0;
        std::memset(row[c + 1], 1, itemBytes[c]);
      }
    }
    rows[i] = row;
  }
  return kMemoryRows;
}

// Bytes a row that a child process holds after making the rows of `kind`
// (0 plain, 1 memory storage, 2 disk storage, 3 the floor of memory storage,
// 4 that of disk storage); 0 when they were not all made.
double bytes_a_row(int kind) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return 0;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    const double before = resident_bytes();
    std::int64_t rows = 0;
    std::vector<PlainRow> plain;
    kvbench::CompiledReport report;
    RPReportOwner* previous = rpSetReportOwner(&gOwner);
    kvstg_context* floor = nullptr;
    if (kind == 0) rows = plain_rows(plain);
    else if (kind >= 3) rows = floor_rows(kind == 3, floor);
    else rows = report_rows(kind == 1 ? u"" : u"data.storage=disk", report);
    // The driver reads a result whole into the C library's heap and frees
    // it with the statement: those pages go back before the count, on both
    // sides alike, so that the figure is what the rows hold.
    malloc_trim(0);
    const double grown = resident_bytes() - before;
    const double each = rows == kMemoryRows ? grown / kMemoryRows : 0;
    if (write(pipeEnds[1], &each, sizeof each) != sizeof each) _exit(1);
    rpSetReportOwner(previous);
    // The rows and the report go with the process.
    _exit(0);
  }
  close(pipeEnds[1]);
  double each = 0;
  if (child < 0 || read(pipeEnds[0], &each, sizeof each) != sizeof each) each = 0;
  close(pipeEnds[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  return each;
}

void BM_RawOdbc(benchmark::State& state) { RawOdbc(state, -1); }
void BM_RawFirstPage(benchmark::State& state) { RawOdbc(state, gFirstPageRows); }
void BM_RetrieveMemory(benchmark::State& state) { Retrieve(state, u"", false); }
void BM_RetrieveDisk(benchmark::State& state) { Retrieve(state, u"data.storage=disk", false); }
void BM_FirstPageAsNeeded(benchmark::State& state) { Retrieve(state, u"retrieve.asneeded=yes", true); }

// The raw fetches and the first pages (some 70 to 95 ms) agree within a
// few percent from one repetition to the next: a repetition of a tenth of a
// second is one or two of them, where the library's default half second ran
// eight to ten. The retrieves keep the default: the first retrieve into a
// report takes longer than those after it, and at one or two a repetition
// the memory retrieve's line read some 5 percent higher.
constexpr auto Short = &kvbench::short_repetitions<benchmark::kMillisecond>;
BENCHMARK(BM_RawOdbc)->Apply(Short);
BENCHMARK(BM_RetrieveMemory)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions);
BENCHMARK(BM_RetrieveDisk)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions);
BENCHMARK(BM_RawFirstPage)->Apply(Short);
BENCHMARK(BM_FirstPageAsNeeded)->Apply(Short);

}  // namespace

int main(int argc, char** argv) {
  setup();
  // Before any benchmark has run: each child starts from the same heap.
  const double plainBytes = bytes_a_row(0);
  const double memoryBytes = bytes_a_row(1);
  const double diskBytes = bytes_a_row(2);
  const double memoryFloor = bytes_a_row(3);
  const double diskFloor = bytes_a_row(4);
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
  reporter.memory_line("memory of 10^6 retrieved rows, memory storage / plain C++ rows", memoryBytes, plainBytes,
                       "a row", 2);
  reporter.memory_line("memory of 10^6 retrieved rows, disk storage / plain C++ rows", diskBytes, plainBytes, "a row",
                       1);
  reporter.memory_line("memory of 10^6 retrieved rows, memory storage / its floor: the row and item blocks alone",
                       memoryBytes, memoryFloor, "a row", 1.1);
  reporter.memory_line("memory of 10^6 retrieved rows, disk storage / its floor: the row blocks alone", diskBytes,
                       diskFloor, "a row", 1.1);
  gDb.remove();
  return reporter.exit_code();
}
