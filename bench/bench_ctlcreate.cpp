// Control creation: FN_CtlCreateAll making the records and windows of 200
// single-line edits of a window (attributes read, the window made, its
// resources and initial state given) and freeing them again, against 200
// raw window creations of the same class and their destruction, in one run.
#include <benchmark/benchmark.h>

#include <deque>
#include <vector>

#include "base/memory/kvstg.h"
#include "bench/bench_fields.h"
#include "bench/ratio_reporter.h"
#include "platform/user/user.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/values/ottools.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnseams.h"
#include "vm/window/fntask.h"

namespace {

constexpr int kControls = 200;
constexpr std::uint16_t kWidth = 200, kHeight = 80;  // layout units
constexpr std::uint32_t kEditStyle = kvp::WS_CHILD | kvp::WS_CLIPSIBLINGS | kvp::WS_VISIBLE | 0x100;

// An object whose attributes are plain records.
class Fields : public kvbench::Fields {
 public:
  Fields() : kvbench::Fields(70, OT_DATA_NODE{0, OT_STORE_SHORT, OT_INTEGER}) {}
};

// The object_class function below captures nothing, so it recognises the window object through
// this pointer.
Fields* g_window = nullptr;

struct Fixture {
  Fixture() {
    kvp::usr::WindowClass wc{};
    wc.proc = kvp::usr::def_window_proc;
    wc.className = u"BenchCtlParent";
    kvp::usr::register_class(wc);
    s.storage = kvstg_begin(0);
    state.storage = s.storage;
    s.windowState = &state;
    parent = kvp::usr::create_window(0, u"BenchCtlParent", u"", 0, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    // The deque gets its full size before the loop takes addresses of its elements; the array
    // nodes point at them, so it must not be resized afterwards.
    controls.resize(kControls);
    array = ob_narray_create_dynamic(&s, nullptr, OB_NO_GROUP, OT_ANY, sizeof(OT_DATA_NODE), OT_STORE_POINTER, 0, 0,
                                     nullptr);
    for (int i = 0; i < kControls; ++i) {
      controls[i].set(2, OT_DATA_NODE{1, OT_STORE_SHORT, OT_BOOLEAN});  // visible, as the raw windows are
      // The edits take 40 x positions, 0 to 780 in steps of 20, and then start over: control 41 is
      // at 20 again. BM_RawWindows uses the same formula.
      controls[i].set(6, OT_DATA_NODE{static_cast<std::uint16_t>(i % 40 * 20), OT_STORE_SHORT, OT_INTEGER});
      controls[i].set(8, OT_DATA_NODE{kWidth, OT_STORE_SHORT, OT_INTEGER});
      controls[i].set(9, OT_DATA_NODE{kHeight, OT_STORE_SHORT, OT_INTEGER});
      *static_cast<OT_DATA_NODE*>(ob_narray_item(&s, array, static_cast<std::uint32_t>(i), 1)) =
          OT_DATA_NODE{ot_word(&controls[i]), OT_STORE_POINTER, 0x4000};
    }
    // Field 24 of the window holds the array of control objects, which is how FN_CtlCreateAll
    // reaches them from the window alone. The cast is needed because the two flags are promoted to
    // int when combined.
    window.set(24, OT_DATA_NODE{ot_word(array), static_cast<std::uint16_t>(std::uint16_t{OT_STORE_POINTER} | std::uint16_t{OT_STYLE_ARRAY}), OT_ANY});
    g_window = &window;
    // Starts from the default table and replaces just the class lookup: g_window is a window, any
    // other object a single-line edit. The table is a member because its address stays installed
    // for the fixture's lifetime.
    table = kvvm::fn::default_ctl_seams();
    table.object_class = [](ob_this*, OB_OBJECT* o) -> std::uint32_t {
      return o == g_window ? FN_CLASS_WINDOW : FN_CLASS_SINGLELINEEDIT;
    };
    kvvm::fn::install_ctl_seams(&table);
  }
  ~Fixture() {
    // Uninstalled first, since the table dies with this object. The array is freed while its
    // storage still exists, and the storage ends last.
    kvvm::fn::install_ctl_seams(nullptr);
    ob_narray_free(&s, array);
    kvp::usr::destroy_window(parent);
    s.windowState = nullptr;
    kvstg_end(s.storage);
  }
  ob_this s;
  FnTaskState state{};
  Fields window;
  std::deque<Fields> controls;
  OB_NARRAY* array = nullptr;
  kvp::HWND parent = nullptr;
  kvvm::fn::CtlSeams table{};
};

Fixture& fixture() {
  // Made on first use and shared by both benchmarks, so their windows have the same parent.
  static Fixture f;
  return f;
}

void BM_CtlCreateAll(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    CTLDATA* first = FN_CtlCreateAll(&f.s, &f.window, f.parent);
    // Null and FN_CTL_FAILED both count as failure; the second is not null and must not be walked
    // as a record.
    if (!first || first == FN_CTL_FAILED) {
      state.SkipWithError("the controls were not made");
      return;
    }
    int made = 0;
    for (CTLDATA* r = first; r; r = r->nextSibling) {
      // Adds 1 only for a record that has a window, is visible and has a positive width, so a run
      // that skipped part of the work cannot pass as a fast one.
      made += r->hwnd && (kvp::usr::get_window_long(r->hwnd, kvp::GWL_STYLE) & kvp::WS_VISIBLE) && r->width > 0;
      kvp::usr::destroy_window(r->hwnd);
      // The handle is cleared so that the record no longer names a destroyed window when
      // FN_CtlFreeAll gets it.
      r->hwnd = nullptr;
    }
    FN_CtlFreeAll(&f.s, first);
    // Tested after the records are freed, so leaving on a wrong count keeps none of them.
    if (made != kControls) {
      state.SkipWithError("a control has no visible window");
      return;
    }
  }
}

void BM_RawWindows(benchmark::State& state) {
  Fixture& f = fixture();
  // Allocated once outside the loop, so the baseline pays only for the windows.
  std::vector<kvp::HWND> made(kControls);
  // The pixel size the records get from their attributes.
  const std::int32_t w = kvvm::fn::seams().convert_units(kWidth, 3), h = kvvm::fn::seams().convert_units(kHeight, 4);
  for (auto _ : state) {
    for (int i = 0; i < kControls; ++i) {
      // The style the attribute readers give these edits.
      made[i] = kvp::usr::create_window(0, u"edit", u"", kEditStyle, i % 40 * 20, 0, w, h, f.parent, nullptr,
                                        nullptr, nullptr);
    }
    // All 200 windows exist before the first is destroyed, as in BM_CtlCreateAll. Here w is a
    // window handle and hides the width of the same name.
    for (kvp::HWND w : made) kvp::usr::destroy_window(w);
  }
}

BENCHMARK(BM_CtlCreateAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWindows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  // The benchmarks have to run first: the ratio line below is worked out from their measured
  // times.
  reporter.run(&argc, argv);
  reporter.ratio_line("200 single-line edits: FN_CtlCreateAll / raw window creation", "BM_CtlCreateAll",
                      "BM_RawWindows", 3);
  return reporter.exit_code();
}
