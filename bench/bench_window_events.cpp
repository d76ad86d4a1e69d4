// The window runtime's road from a message to a script event: 100,000
// WM_MOUSEMOVE messages through FN_CtlProcessMessage to an object whose
// event runs and returns 0 (so each message also reaches the default
// procedure), against the same messages given straight to the default
// procedure, in one run. The event routine itself is a stand-in that
// returns at once: the figure is the road's own cost (event lookup, the
// Message object, the call level, the arguments in layout units, the
// current-window bookkeeping), with the window layer started.
// And the road of a message no script takes: 1,000,000 WM_MOVE through
// FN_CtlProcessMessage to an object whose class has neither the event nor
// kvm_other, against the same messages given straight to the native
// procedure. Most of the road's own cost there is finding the control
// record: one window-property lookup under the window manager's lock.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/memory/kvstg.h"
#include "bench/bench_fields.h"
#include "bench/ratio_reporter.h"
#include "platform/user/user.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/values/ottools.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnmsgmap.h"
#include "vm/window/fntask.h"

namespace {

constexpr int kMessages = 100000;
constexpr int kUnscripted = 1000000;

// An object whose attributes are plain records.
class Fields : public kvbench::Fields {
 public:
  Fields() : kvbench::Fields(40, OT_DATA_NODE{0, OT_STORE_LONG, OT_LONG}) {}
};

std::uint64_t g_runs = 0;

kvvm::fn::DispatchSeams stand_in() {
  kvvm::fn::DispatchSeams t = kvvm::fn::default_dispatch_seams();
  t.event_id = [](ob_this*, OB_OBJECT*, std::uint16_t token) -> std::uint16_t {
    return token == FN_EVT_mousemove ? 7 : FN_TOKEN_NONE;
  };
  t.run_event = [](ob_this*, OB_OBJECT*, std::uint16_t, OT_DATA_NODE*, std::uint32_t) -> std::uint32_t {
    ++g_runs;
    return 0;
  };
  t.return_value = [](ob_this*) { return 0; };
  return t;
}

struct Fixture {
  Fixture() {
    kvp::usr::WindowClass wc{};
    wc.proc = kvp::usr::def_window_proc;
    wc.className = u"BenchWindowEvents";
    kvp::usr::register_class(wc);
    s.storage = kvstg_begin(0);
    // The window layer runs, as it does for an application.
    FnTaskState* task = FN_Init(&s, s.storage, nullptr, 1);
    state = task ? task : &own;
    s.windowState = state;
    state->messageObject = &message;
    window = kvp::usr::create_window(0, u"BenchWindowEvents", u"", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                     nullptr);
    record = static_cast<CTLDATA*>(kvstg_alc(s.storage, sizeof(CTLDATA), nullptr));
    *record = CTLDATA{};
    record->classId = FN_CLASS_WINDOW;
    record->object = &object;
    record->hwnd = window;
    FN_CtlAttach(&s, record, nullptr);
    table = stand_in();
    kvvm::fn::install_dispatch_seams(&table);
  }
  ~Fixture() {
    kvvm::fn::install_dispatch_seams(nullptr);
    FN_WndDetach(&s, window);
    kvp::usr::destroy_window(window);
    state->messageObject = nullptr;
    if (state != &own) FN_Uninit(&s);
    kvstg_end(s.storage);
  }
  ob_this s;
  FnTaskState own{};
  FnTaskState* state = nullptr;
  Fields object, message;
  kvp::HWND window = nullptr;
  CTLDATA* record = nullptr;
  kvvm::fn::DispatchSeams table{};
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ProcessMessage(benchmark::State& state) {
  Fixture& f = fixture();
  const std::uint64_t before = g_runs;
  for (auto _ : state) {
    for (int i = 0; i < kMessages; ++i) {
      const auto l = static_cast<kvp::LPARAM>(((i & 0x3F) << 16) | (i & 0x7F));
      benchmark::DoNotOptimize(
          FN_CtlProcessMessage(kvp::usr::def_window_proc, f.window, kvp::WM_MOUSEMOVE, 0, l, FN_EVT_mousemove));
    }
  }
  if (g_runs - before != static_cast<std::uint64_t>(state.iterations()) * kMessages) {
    state.SkipWithError("an event did not run");
  }
}

void BM_DefaultProcedure(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    for (int i = 0; i < kMessages; ++i) {
      const auto l = static_cast<kvp::LPARAM>(((i & 0x3F) << 16) | (i & 0x7F));
      benchmark::DoNotOptimize(kvp::usr::def_window_proc(f.window, kvp::WM_MOUSEMOVE, 0, l));
    }
  }
}

void BM_ProcessMessageNoScript(benchmark::State& state) {
  Fixture& f = fixture();
  const std::uint64_t before = g_runs;
  for (auto _ : state) {
    for (int i = 0; i < kUnscripted; ++i) {
      const auto l = static_cast<kvp::LPARAM>(((i & 0x3F) << 16) | (i & 0x7F));
      benchmark::DoNotOptimize(FN_CtlProcessMessage(kvp::usr::def_window_proc, f.window, kvp::WM_MOVE, 0, l,
                                                    FN_SysEvtFromMsg(kvp::WM_MOVE)));
    }
  }
  if (g_runs != before) state.SkipWithError("an event ran");
}

void BM_NativeProcedure(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    for (int i = 0; i < kUnscripted; ++i) {
      const auto l = static_cast<kvp::LPARAM>(((i & 0x3F) << 16) | (i & 0x7F));
      benchmark::DoNotOptimize(kvp::usr::def_window_proc(f.window, kvp::WM_MOVE, 0, l));
    }
  }
}

BENCHMARK(BM_ProcessMessage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessMessageNoScript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeProcedure)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultProcedure)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  reporter.ratio_line("100,000 WM_MOUSEMOVE: event road / default procedure", "BM_ProcessMessage",
                      "BM_DefaultProcedure", 20);
  reporter.ratio_line("1,000,000 WM_MOVE without a script: event road / native procedure",
                      "BM_ProcessMessageNoScript", "BM_NativeProcedure", 16);
  return reporter.exit_code();
}
