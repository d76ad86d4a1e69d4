// The string functions on a text of 1 MB (524,288 UTF-16 units): Pos of a
// word near its end, Mid of most of it and Replace of ten units near its
// start, each through its handler with the session's argument block and
// value pool, against std::u16string find, substr and replace of the same
// text in the same run. And FileReadEx reading a 100 MB UTF-8 file line by
// line into a string variable, against std::getline over the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/memory/kvstg.h"
#include "bench/ratio_reporter.h"
#include "vm/objmgr/objapi.h"
#include "platform/file/file.h"
#include "vm/sysfunc/fnfile.h"
#include "vm/sysfunc/fnstring.h"
#include "vm/window/fntask.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"

namespace {

constexpr std::size_t kUnits = 512 * 1024;
constexpr std::int32_t kEndOfFile = -100;  // FileReadEx at the end of the file

const std::u16string& subject() {
  static const std::u16string text = [] {
    std::u16string t;
    t.reserve(kUnits);
    const std::u16string piece = u"the quick brown fox jumps over the lazy dog ";
    while (t.size() + piece.size() < kUnits - 16) t += piece;
    t += u"needle";
    t.resize(kUnits, u'.');
    return t;
  }();
  return text;
}

struct Session {
  Session() : storage(kvstg_begin(0)), s(ob_mgr_init(nullptr, storage)) { kvvm::ot::push_call_record(s, nullptr); }
  ~Session() {
    kvvm::ot::pop_call_record(s);
    ob_mgr_terminate(s);
    kvstg_end(storage);
  }
  // Calls the handler and frees the text it gave.
  void call(std::int32_t (*h)(ob_this*, std::uint32_t), std::vector<OT_DATA_NODE>& args) {
    ot_set_arglist(s, args.data(), nullptr);
    h(s, static_cast<std::uint32_t>(args.size()));
    const OT_EXPR_SLOT* r = kvvm::ot::return_slot(s);
    if (r->node.type == OT_STRING && r->node.value) {
      benchmark::DoNotOptimize(ot_ptr<char16_t>(&r->node)[0]);
      kvvm::ot::free_block(s, ot_ptr<void>(&r->node));
    } else {
      benchmark::DoNotOptimize(r->node.value);
    }
  }
  kvstg_context* storage;
  ob_this* s;
};

OT_DATA_NODE text_arg(const char16_t* t) { return {reinterpret_cast<std::uintptr_t>(t), 0x0C00, OT_STRING}; }
OT_DATA_NODE long_arg(std::int32_t v) { return {static_cast<std::uint32_t>(v), 0x1D00, OT_LONG}; }

void BM_Pos(benchmark::State& state) {
  Session session;
  for (auto _ : state) {
    std::vector<OT_DATA_NODE> args{text_arg(subject().c_str()), text_arg(u"needle")};
    session.call(fnPos, args);
  }
}
void BM_Find(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(subject().find(u"needle"));
}

void BM_Mid(benchmark::State& state) {
  Session session;
  for (auto _ : state) {
    std::vector<OT_DATA_NODE> args{text_arg(subject().c_str()), long_arg(1000), long_arg(500000)};
    session.call(fnMid, args);
  }
}
void BM_Substr(benchmark::State& state) {
  for (auto _ : state) {
    std::u16string part = subject().substr(999, 500000);
    benchmark::DoNotOptimize(part.data());
  }
}

void BM_Replace(benchmark::State& state) {
  Session session;
  for (auto _ : state) {
    std::vector<OT_DATA_NODE> args{text_arg(subject().c_str()), long_arg(1000), long_arg(10), text_arg(u"XYZ")};
    session.call(fnReplace, args);
  }
}
void BM_StdReplace(benchmark::State& state) {
  for (auto _ : state) {
    std::u16string copy = subject();
    copy.replace(999, 10, u"XYZ");
    benchmark::DoNotOptimize(copy.data());
  }
}

// ---- FileReadEx ----

std::int64_t g_bigFileLines = 0;  // the lines big_file() wrote

// Removes the file at exit. It keeps its own copy of the name: big_file's
// name is made after this object and so is destroyed before it.
struct FileRemover {
  ~FileRemover() {
    if (!path.empty()) std::remove(path.c_str());
  }
  std::string path;
} remover;

// A UTF-8 file of 100 MB with a byte-order mark: lines of 20 to 140
// characters, some of them beyond ASCII, CR LF line ends.
const std::string& big_file() {
  static const std::string path = [] {
    std::string p = "/tmp/kv_bench_readex_" + std::to_string(::getpid()) + ".txt";
    remover.path = p;
    std::ofstream out(p, std::ios::binary);
    out << "\xEF\xBB\xBF";
    std::size_t written = 3;
    std::uint32_t seed = 12345;
    std::string line;
    while (written < 100u * 1024 * 1024) {
      seed = seed * 1103515245u + 12345u;
      const std::size_t n = 20 + (seed >> 16) % 121;
      line.clear();
      for (std::size_t i = 0; i < n; ++i) line += i % 37 == 5 ? "\xC3\xA9" : std::string(1, static_cast<char>('a' + i % 26));
      line += "\r\n";
      out << line;
      written += line.size();
      ++g_bigFileLines;
    }
    return p;
  }();
  return path;
}

void BM_FileReadEx(benchmark::State& state) {
  const std::optional<std::u16string> name = kvp::file::from_host_path(big_file());
  if (!name) {
    state.SkipWithError("no name for the file");
    return;
  }
  Session session;
  FnTaskState task{};
  task.storage = session.storage;
  session.s->windowState = &task;
  std::int64_t lines = 0;
  for (auto _ : state) {
    std::vector<OT_DATA_NODE> open{text_arg(name->c_str()), {0, 0x0500, OT_INTEGER}, {0, 0x0500, OT_INTEGER}};
    ot_set_arglist(session.s, open.data(), nullptr);
    fnFileOpen(session.s, 3);
    const auto number = static_cast<std::int16_t>(kvvm::ot::return_slot(session.s)->node.value);
    if (number < 1) {
      state.SkipWithError("FileOpen failed");
      break;
    }
    // The variable keeps the last line read; each read replaces it. A call
    // takes its by-value arguments, so the file number is given anew each
    // time, as the interpreter pushes it for every call.
    OT_DATA_NODE variable{0, 0x0C01, OT_STRING};
    lines = 0;
    std::int32_t got = 0;
    for (;;) {
      OT_DATA_NODE read[] = {{static_cast<std::uint16_t>(number), 0x0500, OT_INTEGER}, variable};
      ot_set_arglist(session.s, read, nullptr);
      fnFileReadEx(session.s, 2);
      variable = read[1];
      got = static_cast<std::int32_t>(kvvm::ot::return_slot(session.s)->node.value);
      if (got < 0) break;
      ++lines;
    }
    if (variable.value) kvvm::ot::free_block(session.s, ot_ptr<void>(&variable));
    std::vector<OT_DATA_NODE> close{{static_cast<std::uint16_t>(number), 0x0500, OT_INTEGER}};
    ot_set_arglist(session.s, close.data(), nullptr);
    fnFileClose(session.s, 1);
    // a read that fails, or an end before the last line, is no measurement
    if (got != kEndOfFile || lines != g_bigFileLines) {
      const std::string why = "FileReadEx gave " + std::to_string(got) + " after " + std::to_string(lines) + " of " +
                              std::to_string(g_bigFileLines) + " lines";
      state.SkipWithError(why.c_str());
      break;
    }
  }
  session.s->windowState = nullptr;
  state.counters["lines"] = static_cast<double>(lines);
}

void BM_Getline(benchmark::State& state) {
  std::int64_t lines = 0;
  for (auto _ : state) {
    std::ifstream in(big_file(), std::ios::binary);
    std::string line;
    lines = 0;
    while (std::getline(in, line)) {
      benchmark::DoNotOptimize(line.data());
      ++lines;
    }
  }
  state.counters["lines"] = static_cast<double>(lines);
}

BENCHMARK(BM_Pos)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Find)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Substr)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Replace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdReplace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileReadEx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Getline)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  reporter.ratio_line("Pos on 1 MB / std::u16string::find", "BM_Pos", "BM_Find", 2);
  reporter.ratio_line("Mid of 500,000 units / std::u16string::substr", "BM_Mid", "BM_Substr", 2);
  reporter.ratio_line("Replace on 1 MB / std::u16string::replace", "BM_Replace", "BM_StdReplace", 2);
  reporter.ratio_line("FileReadEx lines of 100 MB UTF-8 / std::getline", "BM_FileReadEx/iterations:3",
                      "BM_Getline/iterations:3", 3);
  return reporter.exit_code();
}
