// Attribute assignment reaching a live control: 10 000 assignments of x of a
// single-line edit through FN_FieldUpdate (the class's table, the record's
// lookup, the four geometry attributes read, converted and written back,
// the window moved and repainted), against 10 000 direct moves of the same
// window with set-window-pos, in one run.
#include <benchmark/benchmark.h>

#include "base/memory/kvstg.h"
#include "bench/bench_fields.h"
#include "bench/ratio_reporter.h"
#include "platform/user/user.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/values/ottools.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fntask.h"

namespace {

constexpr int kAssignments = 10000;

// A single-line edit's object: its attributes plain records, its class the
// system class of single-line edits.
class Edit : public kvbench::Fields {
 public:
  Edit() : kvbench::Fields(40, OT_DATA_NODE{0, OT_STORE_SHORT, OT_INTEGER}) { rc_.classWord = 0x40BC; }
  std::int32_t getClassRef(OB_RUNTIME_CLASS** out) override {
    *out = &rc_;
    return 0;
  }

 private:
  OB_RUNTIME_CLASS rc_{};
};

struct Fixture {
  Fixture() {
    kvp::usr::WindowClass wc{};
    wc.proc = kvp::usr::def_window_proc;
    wc.className = u"BenchFieldUpdate";
    kvp::usr::register_class(wc);
    storage = kvstg_begin(0);
    s.storage = storage;
    state.storage = storage;
    state.appActive = 1;
    s.windowState = &state;
    parent = kvp::usr::create_window(0, u"BenchFieldUpdate", u"", 0, 0, 0, 800, 600, nullptr, nullptr, nullptr,
                                     nullptr);
    control = kvp::usr::create_window(0, u"edit", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 80, 20, parent, nullptr,
                                      nullptr, nullptr);
    edit.set(8, OT_DATA_NODE{80, OT_STORE_SHORT, OT_INTEGER});
    edit.set(9, OT_DATA_NODE{40, OT_STORE_SHORT, OT_INTEGER});
    record.classId = FN_CLASS_SINGLELINEEDIT;
    record.object = &edit;
    record.hwnd = control;
    FN_CtlAttach(&s, &record, parent);
  }
  ~Fixture() {
    FN_CtlUnattach(&s, &record);
    kvp::usr::destroy_window(parent);
    s.windowState = nullptr;
    kvstg_end(storage);
  }
  kvstg_context* storage = nullptr;
  ob_this s;
  FnTaskState state{};
  Edit edit;
  CTLDATA record{};
  kvp::HWND parent = nullptr;
  kvp::HWND control = nullptr;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_FieldUpdateX(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    for (int i = 0; i < kAssignments; ++i) {
      f.edit.set(6, OT_DATA_NODE{static_cast<std::uint16_t>(i % 300), OT_STORE_SHORT, OT_INTEGER});
      FN_FieldUpdate(&f.s, &f.edit, 6, 0);
    }
  }
  kvp::usr::Rect r{};
  kvp::usr::get_window_rect(f.control, &r);
  if (f.record.x == 0 || r.right - r.left != f.record.width) state.SkipWithError("the control did not move");
}

void BM_SetWindowPos(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    for (int i = 0; i < kAssignments; ++i) {
      kvp::usr::set_window_pos(f.control, nullptr, i % 300, 0, 0, 0, kvp::SWP_NOSIZE | kvp::SWP_NOZORDER);
    }
  }
}

BENCHMARK(BM_FieldUpdateX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetWindowPos)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  reporter.ratio_line("10000 assignments of x: FN_FieldUpdate / set-window-pos", "BM_FieldUpdateX",
                      "BM_SetWindowPos", 5);
  return reporter.exit_code();
}
