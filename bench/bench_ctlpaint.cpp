// A full repaint of a report window over a 1,000-row grid: through the
// control window's double buffer (the memory bitmap copied to the window
// in one piece) against the same report visit painted straight into the
// window's device context, in the same run. The line compares medians of
// repetitions run in one random order: a repaint takes some 1.5 ms, and a
// single run of each moved the line by a tenth with what else ran on the
// machine.
#include <cstdint>
#include <string>

#include "bench/ratio_reporter.h"
#include "bench/window_paint.h"
#include "engine/control/rpctrlhandlers.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/control/rpgridlines.h"
#include "engine/control/rppagelayout.h"
#include "engine/control/rppaint.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpengineservices.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpscroller.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace {

constexpr int kRows = 1000;
constexpr int kColumns = 6;

std::u16string GridReport() {
  std::u16string s = u"release 12;\ntable(";
  for (int i = 0; i < kColumns; ++i) {
    const std::u16string n(1, static_cast<char16_t>(u'0' + i));
    s += u"column=(type=char(12) name=c" + n + u" dbname=\"c" + n + u"\") ";
  }
  s += u"retrieve=\"select * from t\")\nrowpane(units=1 processing=1)\nheader(height=16)\ndetail(height=16)\n";
  for (int i = 0; i < kColumns; ++i) {
    const std::u16string n(1, static_cast<char16_t>(u'0' + i));
    const std::u16string id(1, static_cast<char16_t>(u'1' + i));
    s += u"column(band=detail id=" + id + u" x=\"" + std::u16string(1, static_cast<char16_t>(u'1' + i)) + u"00\" y=\"1\" " +
         u"height=\"14\" width=\"95\" tabsequence=" + id + u"0 name=col" + n + u" font.face=\"Arial\" font.height=\"-9\")\n";
  }
  return s;
}

kvp::LRESULT owner_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

struct Window {
  Window() {
    rpLibraryEntry(nullptr, RP_MODULE_ATTACH);
    rpInstallPaintService();
    rpInstallScroller();
    rpInstallLayout();
    rpInstallGridLines();
    rpInstallLiveServices();
    rpInstallControlHandlers();
    kvp::usr::WindowClass wc{};
    wc.proc = owner_proc;
    wc.className = u"kvbenchctlpaint";
    kvp::usr::register_class(wc);
    parent = kvp::usr::create_window(0, u"kvbenchctlpaint", u"", kvp::WS_OVERLAPPEDWINDOW | kvp::WS_VISIBLE, 0, 0,
                                     760, 620, nullptr, nullptr, nullptr, nullptr);
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r = rpCompile(GridReport().c_str(), error, nullptr, 0);
    if (!r) return;
    window = static_cast<kvp::HWND>(
        rpCreateWindow(nullptr, u"", kvp::WS_CHILD | kvp::WS_VISIBLE | kvp::WS_VSCROLL, 0, 0, 740, 600, parent, 1, nullptr, r));
    if (!window) return;
    for (int row = 0; row < kRows; ++row) {
      tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
      for (int c = 1; c <= kColumns; ++c) tblSetItemString(r, row, c, u"value 12345");
    }
    rpRunLayout(r->report, 0, 1);
    rpUpdateVisibleRows(r);
    r->report->UpdateScrollBars();
  }
  ~Window() {
    if (parent) kvp::usr::destroy_window(parent);
  }
  // The whole window painted through its paint message.
  bool Buffered() {
    kvp::usr::invalidate_rect(window, nullptr, false);
    kvp::usr::update_window(window);
    return rpLiveContains(r);
  }
  // The same visit straight into the window's device context.
  bool Direct() { return kvbench::PaintWindowDirect(r, window); }
  kvp::HWND parent = nullptr;
  kvp::HWND window = nullptr;
  RPInstance* r = nullptr;
};

Window& window() {
  static Window w;
  return w;
}

void BM_RepaintThroughDoubleBuffer(benchmark::State& state) {
  Window& w = window();
  if (!w.window) return state.SkipWithError("no report window");
  for (auto _ : state)
    if (!w.Buffered()) return state.SkipWithError("the window went away");
}

void BM_RepaintStraightIntoWindow(benchmark::State& state) {
  Window& w = window();
  if (!w.window) return state.SkipWithError("no report window");
  for (auto _ : state)
    if (!w.Direct()) return state.SkipWithError("the visit failed");
}

BENCHMARK(BM_RepaintThroughDoubleBuffer)->Unit(benchmark::kMicrosecond)->Repetitions(kvbench::kRepetitions);
BENCHMARK(BM_RepaintStraightIntoWindow)->Unit(benchmark::kMicrosecond)->Repetitions(kvbench::kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  // Goal: a double buffer adds one copy of the surface to the same drawing.
  reporter.ratio_line("full repaint of a 1000-row grid window: double buffer / straight into the window",
                      "BM_RepaintThroughDoubleBuffer", "BM_RepaintStraightIntoWindow", 1.25);
  return reporter.exit_code();
}
