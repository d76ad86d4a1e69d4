// A DDE GetRemote round trip between two script windows of one task (the
// client posts WM_DDE_REQUEST through a channel, the server's request event
// answers with SetDataDDE, the client's wait takes the data and assigns it)
// against a plain SendMessage round trip between the same two windows, in
// one run. The request event is a stand-in that calls SetDataDDE at once:
// the figure is the DDE road's own cost (atoms, the global block, the
// posted messages, the nested wait, the checks of the request).
#include <benchmark/benchmark.h>

#include <vector>

#include "base/memory/kvstg.h"
#include "base/render/ctldata.h"
#include "bench/bench_fields.h"
#include "bench/ratio_reporter.h"
#include "platform/user/user.h"
#include "vm/builtins/services/fndde.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/otargs.h"
#include "vm/values/otstate.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fntask.h"

namespace {

constexpr int kTrips = 1000;
constexpr std::uint32_t kPing = kvp::WM_USER + 7;

kvp::LRESULT proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  switch (m) {
    case kvp::WM_DDE_INITIATE: FN_DdeOnInitiate(w, wp, lp); return 0;
    case kvp::WM_DDE_TERMINATE: FN_DdeOnTerminate(w, wp); return 0;
    case kvp::WM_DDE_ACK: FN_DdeOnAck(w, wp, lp); return 0;
    case kvp::WM_DDE_DATA: FN_DdeOnData(w, m, wp, lp); return 0;
    case kvp::WM_DDE_REQUEST: FN_DdeOnRequest(w, m, wp, lp); return 0;
    case kPing: return static_cast<kvp::LRESULT>(wp + 1);
    default: return kvp::usr::def_window_proc(w, m, wp, lp);
  }
}

OT_DATA_NODE text(const char16_t* t) { return OT_DATA_NODE{ot_word(t), OT_STORE_POINTER, OT_STRING}; }

struct Fixture;
Fixture* g_fixture = nullptr;

struct Fixture {
  Fixture() {
    kvp::usr::WindowClass wc{};
    wc.proc = proc;
    wc.className = u"BenchDde";
    kvp::usr::register_class(wc);
    storage = kvstg_begin(0);
    s = ob_mgr_init(nullptr, storage);
    task = FN_Init(s, storage, nullptr, 1);
    s->windowState = task;
    task->ddeTimeout = 20000;
    client = window(clientObject);
    server = window(serverObject);
    g_fixture = this;
    static const kvvm::services::DdeSeams answer{[](kvp::HWND, std::uint16_t token) {
      if (token == FN_EVT_dderequest) g_fixture->call(fnSetDataDDE, {text(u"1234.5")});
    }};
    kvvm::services::install_dde_seams(&answer);
    task->currentWindow = server;
    call(fnStartServerDDE, {text(u"Bench"), text(u"Prices")});
    task->currentWindow = client;
    channel = call(fnOpenChannel, {text(u"Bench"), text(u"Prices")});
  }
  ~Fixture() {
    kvvm::services::install_dde_seams(nullptr);
    for (kvp::HWND w : {client, server}) {
      FN_WndDetach(s, w);
      kvp::usr::destroy_window(w);
    }
    FN_Uninit(s);
    ob_mgr_terminate(s);
    kvstg_end(storage);
  }
  kvp::HWND window(kvbench::Fields& o) {
    kvp::HWND w = kvp::usr::create_window(0, u"BenchDde", u"", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    auto* r = static_cast<CTLDATA*>(kvstg_alc(storage, sizeof(CTLDATA), nullptr));
    *r = CTLDATA{};
    r->classId = FN_CLASS_WINDOW;
    r->object = &o;
    r->hwnd = w;
    FN_CtlAttach(s, r, nullptr);
    return w;
  }
  std::int32_t call(std::int32_t (*h)(ob_this*, std::uint32_t), std::vector<OT_DATA_NODE> args) {
    std::vector<std::uint16_t> groups(args.size() + 1, 0);
    ot_set_arglist(s, args.empty() ? nullptr : args.data(), groups.data());
    kvvm::ot::push_call_record(s, nullptr);
    h(s, static_cast<std::uint32_t>(args.size()));
    // The result's value word (an integer's low 16 bits, a long whole).
    const auto v = static_cast<std::int32_t>(kvvm::ot::return_slot(s)->node.value);
    kvvm::ot::pop_call_record(s);
    return v;
  }
  kvstg_context* storage = nullptr;
  ob_this* s = nullptr;
  FnTaskState* task = nullptr;
  kvp::HWND client = nullptr, server = nullptr;
  std::int32_t channel = 0;
  kvbench::Fields clientObject{40, OT_DATA_NODE{0, OT_STORE_LONG, OT_LONG}};
  kvbench::Fields serverObject{40, OT_DATA_NODE{0, OT_STORE_LONG, OT_LONG}};
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_GetRemote(benchmark::State& state) {
  Fixture& f = fixture();
  std::int64_t ok = 0;
  for (auto _ : state) {
    for (int i = 0; i < kTrips; ++i) {
      OT_DATA_NODE target{0, OT_STYLE_NULL, OT_STRING};
      std::vector<OT_DATA_NODE> args{text(u"price"), target,
                                     OT_DATA_NODE{static_cast<std::uint32_t>(f.channel), OT_STORE_LONG, OT_LONG}};
      std::vector<std::uint16_t> groups(4, 0);
      ot_set_arglist(f.s, args.data(), groups.data());
      kvvm::ot::push_call_record(f.s, nullptr);
      fnGetRemote(f.s, 3);
      ok += static_cast<std::int16_t>(kvvm::ot::return_slot(f.s)->node.value) == 1;
      kvvm::ot::pop_call_record(f.s);
      ot_free_out_node(f.s, &args[1]);
    }
  }
  if (ok != static_cast<std::int64_t>(state.iterations()) * kTrips) state.SkipWithError("a GetRemote failed");
}

void BM_SendMessage(benchmark::State& state) {
  Fixture& f = fixture();
  std::int64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kTrips; ++i) sum += kvp::usr::send_message(f.server, kPing, static_cast<kvp::WPARAM>(i), 0);
  }
  benchmark::DoNotOptimize(sum);
}

BENCHMARK(BM_GetRemote)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendMessage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  // Goal: a trip is two posted messages, two waits, six atom operations and a global
  // block against one direct call of the procedure: 50 calls, 4 us a trip here.
  reporter.ratio_line("1,000 round trips: DDE GetRemote / SendMessage", "BM_GetRemote", "BM_SendMessage", 50);
  return reporter.exit_code();
}
