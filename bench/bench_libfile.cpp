// Library files: writing, reading and looking up 10,000 entries of 1 to 64 KB,
// and the file size against the payload, with two baselines over the same
// entries: one file per entry in a folder, and SQLite blobs in one table.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ftw.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/libfile/lmi.h"
#include "bench/ratio_reporter.h"
#include "base/memory/kvstg.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

namespace {

// Also the number of look-ups drawn, so one round of a look-up benchmark counts as 10,000 items.
constexpr int kEntries = 10000;
// Both the largest entry size and the size of the read buffers, so an entry fits a buffer whole
// and can be fetched in one call.
constexpr std::uint32_t kMaxSize = 64 * 1024;

// Owns its name but not its contents: the bytes are a slice of the shared pool, and the slices of
// different entries may overlap.
struct Entry {
  std::string name;
  std::uint32_t size;
  std::uint32_t from;  // where its bytes start in the shared pool
};

struct Data {
  std::vector<Entry> entries;
  std::vector<unsigned char> pool;
  // Sum of the entry sizes, used for the throughput figures and as the divisor of the size/payload
  // counters.
  std::uint64_t payload = 0;
  std::vector<std::size_t> lookups;  // random order of the entries
};

// Built on the first call and constant afterwards. The fixed seed gives the same sizes and
// contents on every run, and the three stores are filled from the same entries in the same order.
const Data& data() {
  static const Data d = [] {
    Data out;
    std::mt19937 rng(64);
    // Twice the largest size, so that no slice runs off the end: the last possible start is 65535
    // and the largest size 65536, which ends at 131071 of 131072 bytes.
    out.pool.resize(2 * kMaxSize);
    for (auto& b : out.pool) b = static_cast<unsigned char>(rng());
    for (int i = 0; i < kEntries; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "obj_%05d.srr", i);
      // The remainder runs from 0 to 64512, so sizes run from 1024 to 65536 with both ends
      // included.
      const std::uint32_t size = 1024 + rng() % (kMaxSize - 1024 + 1);
      out.entries.push_back({name, size, static_cast<std::uint32_t>(rng() % kMaxSize)});
      out.payload += size;
    }
    std::shuffle(out.entries.begin(), out.entries.end(), rng);  // written in no particular order
    // Drawn with replacement: an entry may be looked up several times in a round and another not
    // at all. The numbers index the entries as shuffled, not the digits in their names.
    for (int i = 0; i < kEntries; ++i) out.lookups.push_back(static_cast<std::size_t>(rng() % kEntries));
    return out;
  }();
  return d;
}

// The pointer stays good until the program exits, since the pool is static and is not resized once
// built. The SQLite bindings depend on this.
const unsigned char* bytes(const Entry& e) { return data().pool.data() + e.from; }

// A fresh folder under the temporary folder, removed at exit. The removal is
// registered once the path is made, so that it runs before the path's own
// destructor.
const std::string& folder() {
  static const std::string f = [] {
    // A writable array, because mkdtemp puts the chosen name in place of the X characters.
    char tmpl[] = "/tmp/kvbench_libXXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    return std::string(tmpl);
  }();
  // The value means nothing. A function-local static is initialised once, and that makes the exit
  // handler register once however often the folder is asked for.
  static const bool removed = [] {
    // FTW_DEPTH visits the contents before their folder, as remove fails on a folder that still
    // holds files. FTW_PHYS keeps the walk from following symbolic links out of the tree.
    std::atexit([] {
      ::nftw(folder().c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    });
    return true;
  }();
  static_cast<void>(removed);
  return f;
}

// A host path that cannot be mapped gives an empty string, not an error.
std::u16string windows(const std::string& host) {
  return kvp::file::from_host_path(host).value_or(std::u16string());
}

// Widens char by char, which is right for ASCII alone. The generated entry names are ASCII.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A file that cannot be examined counts as 0 bytes, which library() and database() take to mean
// that it has yet to be written.
std::uint64_t disk_bytes(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Allocated bytes under a folder (what the files really take on disk).
std::uint64_t allocated(const std::string& path) {
  // Static because nftw hands its callback no user pointer and a lambda without captures can still
  // reach a static. It is cleared on entry, so two calls must not overlap.
  static std::uint64_t total;
  total = 0;
  ::nftw(path.c_str(),
         [](const char*, const struct stat* st, int type, struct FTW*) {
           // st_blocks counts units of 512 bytes whatever the block size of the file system: a
           // 1500-byte file stored in one 4096-byte block has 8 of them and adds 4096. Folders are
           // left out by the type test.
           if (type == FTW_F) total += static_cast<std::uint64_t>(st->st_blocks) * 512;
           // Any other value would end the walk early.
           return 0;
         },
         16, FTW_PHYS);
  return total;
}

// ---- The library -------------------------------------------------------------------

const std::string kLibrary = "/lib.kvl";

// Starts by deleting the old file, so a repeated pass builds the library anew instead of replacing
// entries in it.
void write_library(const std::string& path) {
  ::unlink(path.c_str());
  kvstg_context* ctx = kvstg_begin(0);
  const std::u16string p = windows(path);
  if (LMI_CreateLibrary(ctx, p.c_str(), nullptr) != 0) std::abort();
  LmiLibrary* lib = LMI_OpenLibrary(ctx, p.c_str(), LMI_MODE_READWRITE, 64000);
  for (const Entry& e : data().entries) {
    const std::u16string name = u16(e.name);
    // The order of the conditions is the order of the work: open, write, close, with one entry
    // open on the handle at a time. The write must report the full size, the other two 0.
    if (LMI_OpenEntry(lib, name.c_str(), LMI_MODE_WRITE, nullptr) != 0 ||
        LMI_WriteEntry(lib, bytes(e), e.size) != static_cast<std::int32_t>(e.size) || LMI_CloseEntry(lib) != 0)
      std::abort();
  }
  // The library was opened on this context, so it is closed before the context ends.
  LMI_CloseLibrary(lib);
  kvstg_end(ctx);
}

void BM_LibraryWrite(benchmark::State& state) {
  const std::string path = folder() + kLibrary;
  for (auto _ : state) write_library(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data().payload));
  // Taken after the loop, from the file that the last pass left behind.
  state.counters["size/payload"] = static_cast<double>(disk_bytes(path)) / static_cast<double>(data().payload);
}

// Lets the read and look-up benchmarks run in any order or without the write benchmark: a file
// left by that one is reused, otherwise it is written here. Callers should ask for the path before
// their timed loop, as the first call may write the whole payload.
const std::string& library() {
  static const std::string path = [] {
    const std::string p = folder() + kLibrary;
    if (disk_bytes(p) == 0) write_library(p);
    return p;
  }();
  return path;
}

// Opening the library is not timed, but converting the names and opening and closing the entries
// are. Entries are read in the order they were written.
void BM_LibraryRead(benchmark::State& state) {
  kvstg_context* ctx = kvstg_begin(0);
  const std::u16string p = windows(library());
  LmiLibrary* lib = LMI_OpenLibrary(ctx, p.c_str(), LMI_MODE_READ, 64000);
  std::vector<unsigned char> buffer(kMaxSize);
  for (auto _ : state) {
    for (const Entry& e : data().entries) {
      const std::u16string name = u16(e.name);
      LMI_OpenEntry(lib, name.c_str(), LMI_MODE_READ, nullptr);
      if (LMI_ReadEntry(lib, buffer.data(), kMaxSize) != static_cast<std::int32_t>(e.size)) std::abort();
      LMI_CloseEntry(lib);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data().payload));
  LMI_CloseLibrary(lib);
  kvstg_end(ctx);
}

void BM_LibraryLookup(benchmark::State& state) {
  kvstg_context* ctx = kvstg_begin(0);
  const std::u16string p = windows(library());
  LmiLibrary* lib = LMI_OpenLibrary(ctx, p.c_str(), LMI_MODE_READ, 0);
  std::vector<std::u16string> names;
  // Converted ahead of the loop, so that the timed part is the look-up by name alone.
  for (std::size_t i : data().lookups) names.push_back(u16(data().entries[i].name));
  for (auto _ : state) {
    for (const auto& n : names) {
      LmiEntryInfo info{};
      if (LMI_EntryInformation(lib, n.c_str(), &info) != 0) std::abort();
      benchmark::DoNotOptimize(info.size);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
  LMI_CloseLibrary(lib);
  kvstg_end(ctx);
}

// ---- One file per entry ------------------------------------------------------------------

const std::string kFiles = "/files";

// The result of mkdir is ignored because the folder already exists from the second pass on.
// O_TRUNC then empties the old files before they are rewritten.
void write_files(const std::string& dir) {
  ::mkdir(dir.c_str(), 0777);
  for (const Entry& e : data().entries) {
    const std::string p = dir + "/" + e.name;
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A short write counts as a failure and is not continued.
    if (fd < 0 || ::write(fd, bytes(e), e.size) != static_cast<ssize_t>(e.size)) std::abort();
    ::close(fd);
  }
}

void BM_FilesWrite(benchmark::State& state) {
  const std::string dir = folder() + kFiles;
  for (auto _ : state) write_files(dir);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data().payload));
  // Uses allocated blocks, not file lengths, so the rounding up of every small file to whole
  // blocks shows in the ratio.
  state.counters["size/payload"] = static_cast<double>(allocated(dir)) / static_cast<double>(data().payload);
}

// Unlike library(), this writes the files on its first call even if the write benchmark has left a
// set.
const std::string& files() {
  static const std::string dir = [] {
    const std::string d = folder() + kFiles;
    write_files(d);
    return d;
  }();
  return dir;
}

void BM_FilesRead(benchmark::State& state) {
  const std::string& dir = files();
  std::vector<unsigned char> buffer(kMaxSize);
  for (auto _ : state) {
    for (const Entry& e : data().entries) {
      const int fd = ::open((dir + "/" + e.name).c_str(), O_RDONLY);
      if (fd < 0 || ::read(fd, buffer.data(), kMaxSize) != static_cast<ssize_t>(e.size)) std::abort();
      ::close(fd);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data().payload));
}

// The paths are joined beforehand and no file is opened: stat yields the size, the counterpart of
// the entry information asked of the library.
void BM_FilesLookup(benchmark::State& state) {
  const std::string& dir = files();
  std::vector<std::string> paths;
  for (std::size_t i : data().lookups) paths.push_back(dir + "/" + data().entries[i].name);
  for (auto _ : state) {
    for (const auto& p : paths) {
      struct stat st;
      if (::stat(p.c_str(), &st) != 0) std::abort();
      benchmark::DoNotOptimize(st.st_size);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paths.size()));
}

// ---- SQLite blobs -----------------------------------------------------------------------

const std::string kDatabase = "/blobs.db";

void write_sqlite(const std::string& path) {
  ::unlink(path.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
  // The primary key gives the table an index on the name, which the reads and look-ups search.
  sqlite3_exec(db, "CREATE TABLE entry(name TEXT PRIMARY KEY, data BLOB)", nullptr, nullptr, nullptr);
  // One transaction around the inserts. Without it SQLite would commit after every row, and the
  // commits would weigh on the measured time.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO entry VALUES(?, ?)", -1, &insert, nullptr);
  for (const Entry& e : data().entries) {
    // SQLITE_STATIC tells SQLite not to copy the bytes, so they must stay put until the step is
    // done. Name and contents both live in the static data.
    sqlite3_bind_text(insert, 1, e.name.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, bytes(e), static_cast<int>(e.size), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    // A statement that has been stepped must be reset before new values can be bound to it.
    sqlite3_reset(insert);
  }
  // Finalised before the close, since sqlite3_close refuses a connection that still has
  // statements.
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void BM_SqliteWrite(benchmark::State& state) {
  const std::string path = folder() + kDatabase;
  for (auto _ : state) write_sqlite(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data().payload));
  state.counters["size/payload"] = static_cast<double>(disk_bytes(path)) / static_cast<double>(data().payload);
}

// One read-only connection shared by the read and look-up benchmarks, which prepare and finalise
// their own statements on it.
sqlite3* database() {
  static sqlite3* db = [] {
    const std::string path = folder() + kDatabase;
    if (disk_bytes(path) == 0) write_sqlite(path);
    sqlite3* d = nullptr;
    sqlite3_open_v2(path.c_str(), &d, SQLITE_OPEN_READONLY, nullptr);
    return d;
  }();
  return db;
}

void BM_SqliteRead(benchmark::State& state) {
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(database(), "SELECT data FROM entry WHERE name = ?", -1, &select, nullptr);
  std::vector<unsigned char> buffer(kMaxSize);
  for (auto _ : state) {
    for (const Entry& e : data().entries) {
      sqlite3_bind_text(select, 1, e.name.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(select) != SQLITE_ROW) std::abort();
      const int n = sqlite3_column_bytes(select, 0);
      // Copied out so that the bytes end up in a buffer of the caller's, as in the other two read
      // benchmarks. The blob pointer is good only until the statement is reset or stepped again.
      std::copy_n(static_cast<const unsigned char*>(sqlite3_column_blob(select, 0)), n, buffer.data());
      if (n != static_cast<int>(e.size)) std::abort();
      sqlite3_reset(select);
    }
  }
  sqlite3_finalize(select);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data().payload));
}

void BM_SqliteLookup(benchmark::State& state) {
  sqlite3_stmt* select = nullptr;
  // For a blob, length() is its size in bytes, so the query answers with a size, as the other
  // look-ups do, and hands no contents over.
  sqlite3_prepare_v2(database(), "SELECT length(data) FROM entry WHERE name = ?", -1, &select, nullptr);
  for (auto _ : state) {
    for (std::size_t i : data().lookups) {
      sqlite3_bind_text(select, 1, data().entries[i].name.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(select) != SQLITE_ROW) std::abort();
      benchmark::DoNotOptimize(sqlite3_column_int(select, 0));
      sqlite3_reset(select);
    }
  }
  sqlite3_finalize(select);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * data().lookups.size()));
}

// A fixed count, as one pass is heavy: sizes average about 33 KB, so 10,000 entries come to some
// 333 MB.
BENCHMARK(BM_LibraryWrite)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FilesWrite)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SqliteWrite)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LibraryRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilesRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteRead)->Unit(benchmark::kMillisecond);
// The look-up lines, which have a goal, compare medians of repetitions run in
// one random order. A round of look-ups is some 8 to 60 ms, its repetitions
// within a percent or two of each other: a repetition of a tenth of a second
// is two to a dozen rounds, where the library's default half second made the
// look-ups half the benchmark.
constexpr auto Lookups = &kvbench::short_repetitions<benchmark::kMillisecond>;
BENCHMARK(BM_LibraryLookup)->Apply(Lookups);
BENCHMARK(BM_FilesLookup)->Apply(Lookups);
BENCHMARK(BM_SqliteLookup)->Apply(Lookups);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  std::printf("%d entries, %.1f MB of payload\n", kEntries, static_cast<double>(data().payload) / 1e6);
  for (const char* op : {"Write", "Read", "Lookup"}) {
    const double own = reporter.seconds_prefix(std::string("BM_Library") + op);
    const double files = reporter.seconds_prefix(std::string("BM_Files") + op);
    const double sqlite = reporter.seconds_prefix(std::string("BM_Sqlite") + op);
    // Skips the line when a figure is missing, for instance when a filter left that benchmark out,
    // and keeps the divisors from being zero.
    if (own > 0 && files > 0 && sqlite > 0) {
      std::printf("%-6s: the library takes %.2f times as long as one file per entry, %.2f times as long as SQLite\n",
                  op, own / files, own / sqlite);
    }
  }
  for (const char* op : {"Write", "Read", "Lookup"}) {
    // Goals: one file per entry needs no index and no journal (four times it for
    // writes and look-ups, twice for reads); the embedded database is the best peer
    // that keeps many entries in one file (a fifth over it for writes, no slower
    // for reads, half over for look-ups).
    const std::string o = op;
    reporter.ratio_line("library / one file per entry, " + o, "BM_Library" + o, "BM_Files" + o, o == "Read" ? 2 : 4);
    // The nested choice gives 1.5 for look-ups, 1.0 for reads and 1.25 for writes.
    reporter.ratio_line("library / SQLite, " + o, "BM_Library" + o, "BM_Sqlite" + o,
                        o == "Lookup" ? 1.5 : o == "Read" ? 1.0 : 1.25);
  }
  return reporter.exit_code();
}
