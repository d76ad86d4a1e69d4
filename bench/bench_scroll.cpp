// Scrolling a report window: 1,000 line-downs, 100 page-downs and two
// thumb drags (to the middle and to the end) over 100,000 rows of 20
// pixels, against the same over 1,000 rows: the cost of a scroll must not
// grow with the rows (a ratio near 1). And one line-down repainted by
// ScrollDC with its uncovered strip, against the same step shown by
// invalidating the whole control.
#include <cstdint>
#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/control/rppagelayout.h"
#include "engine/control/rppaint.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpscroller.h"
#include "platform/user/paint.h"
#include "platform/user/scroll.h"
#include "platform/user/user.h"

namespace {

namespace usr = kvp::usr;

constexpr char16_t kReport[] =
    u"release 12;\ntable(column=(type=char(12) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
    u"rowpane(units=1)\ndetail(height=20 color=\"16777215\")\n"
    u"column(band=detail id=1 x=\"0\" y=\"2\" height=\"16\" width=\"120\" name=a font.face=\"Arial\")\n";

kvp::LRESULT owner_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return usr::def_window_proc(w, m, wp, lp);
}

struct Window {
  explicit Window(int rows) {
    usr::WindowClass wc{};
    wc.proc = owner_proc;
    wc.className = u"kvbenchscrollowner";
    usr::register_class(wc);
    parent = usr::create_window(0, wc.className, u"", kvp::WS_OVERLAPPEDWINDOW | kvp::WS_VISIBLE, 0, 0, 400, 500,
                                nullptr, nullptr, nullptr, nullptr);
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r = rpCompile(kReport, error, nullptr, 0);
    if (!r || !parent) return;
    window = static_cast<kvp::HWND>(rpCreateWindow(nullptr, u"", kvp::WS_CHILD | kvp::WS_VISIBLE | kvp::WS_VSCROLL,
                                                   0, 0, 300, 400, parent, 1, nullptr, r));
    if (!window) return;
    for (int i = 0; i < rows; ++i) {
      tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
      tblSetItemString(r, i, 1, u"value 12345");
    }
    rpRunLayout(r->report, 0, 1);
    rpUpdateVisibleRows(r);
    r->report->UpdateScrollBars();
    usr::update_window(window);
  }
  ~Window() {
    if (parent) usr::destroy_window(parent);
  }
  bool ok() const { return window && r && r->scroll.vMax > 0; }
  void vscroll(std::uint32_t code, std::int32_t position = 0) {
    usr::send_message(window, kvp::WM_VSCROLL, code | (static_cast<std::uint32_t>(position) << 16), 0);
  }
  kvp::HWND parent = nullptr;
  kvp::HWND window = nullptr;
  RPInstance* r = nullptr;
};

// The scroll steps of one iteration; false when the view did not move.
bool scroll_steps(Window& w) {
  w.vscroll(kvp::SB_TOP);
  for (int i = 0; i < 1000; ++i) w.vscroll(kvp::SB_LINEDOWN);
  const bool moved = w.r->view.scrollY == 1000 * 20;
  for (int i = 0; i < 100; ++i) w.vscroll(kvp::SB_PAGEDOWN);
  w.vscroll(kvp::SB_THUMBPOSITION, RP_SCROLL_RANGE / 2);
  w.vscroll(kvp::SB_THUMBPOSITION, RP_SCROLL_RANGE);
  usr::validate_rect(w.window, nullptr);
  return moved || w.r->view.scrollY == w.r->scroll.vMax;
}

void scrolls(benchmark::State& state, int rows) {
  Window w(rows);
  if (!w.ok()) return state.SkipWithError("the report window did not scroll");
  for (auto _ : state) {
    if (!scroll_steps(w)) return state.SkipWithError("a line-down did not move the view");
  }
  state.SetItemsProcessed(state.iterations() * 1102);
}

void BM_Scroll100kRows(benchmark::State& state) { scrolls(state, 100000); }
void BM_Scroll1kRows(benchmark::State& state) { scrolls(state, 1000); }

// One line-down shown: through ScrollDC and the strip, or the whole control
// invalidated for the same step.
void repaint(benchmark::State& state, bool scrollDc) {
  Window w(1000);
  if (!w.ok()) return state.SkipWithError("the report window did not scroll");
  for (auto _ : state) {
    if (w.r->view.scrollY >= w.r->scroll.vMax) w.vscroll(kvp::SB_TOP);
    const std::int32_t before = w.r->view.scrollY;
    if (scrollDc) {
      w.vscroll(kvp::SB_LINEDOWN);
    } else {
      w.r->view.scrollY += 20;
      rpUpdateVisibleRows(w.r);
      usr::invalidate_rect(w.window, nullptr, true);
    }
    usr::update_window(w.window);
    if (w.r->view.scrollY != before + 20) return state.SkipWithError("the view did not move one row");
  }
}

void BM_LineDownScrollDC(benchmark::State& state) { repaint(state, true); }
void BM_LineDownFullInvalidate(benchmark::State& state) { repaint(state, false); }

BENCHMARK(BM_Scroll100kRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scroll1kRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineDownScrollDC)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LineDownFullInvalidate)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  rpLibraryEntry(nullptr, RP_MODULE_ATTACH);
  rpInstallPaintService();
  rpInstallScroller();
  rpInstallLayout();
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  // Goals: scrolling does not grow with the rows (a quarter over a thousandth of them);
  // a line-down by ScrollDC is within half over a full invalidation of the control.
  reporter.ratio_line("1,000 line-downs, 100 page-downs, 2 thumb drags: 100,000 rows / 1,000 rows",
                      "BM_Scroll100kRows", "BM_Scroll1kRows", 1.25);
  reporter.ratio_line("a line-down through ScrollDC and its strip / the whole control invalidated",
                      "BM_LineDownScrollDC", "BM_LineDownFullInvalidate", 1.5);
  return reporter.exit_code();
}
