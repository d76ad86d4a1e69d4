// The string functions on a text of 1 MB (524,288 UTF-16 units): Pos of a
// word near its end, Mid of most of it and Replace of ten units near its
// start, each through its handler with the session's argument block and
// value pool, against std::u16string find, substr and replace of the same
// text in the same run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "bench/ratio_reporter.h"
#include "vm/objmgr/objapi.h"
#include "vm/sysfunc/fnstring.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"

namespace {

constexpr std::size_t kUnits = 512 * 1024;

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

BENCHMARK(BM_Pos)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Find)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Substr)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Replace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdReplace)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  reporter.ratio_line("Pos on 1 MB / std::u16string::find", "BM_Pos", "BM_Find", 2);
  reporter.ratio_line("Mid of 500,000 units / std::u16string::substr", "BM_Mid", "BM_Substr", 2);
  reporter.ratio_line("Replace on 1 MB / std::u16string::replace", "BM_Replace", "BM_StdReplace", 2);
  return reporter.exit_code();
}
