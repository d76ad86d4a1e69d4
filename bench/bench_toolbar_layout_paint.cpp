// Sixteen toolbars of sixty items docked at the top of a frame, laid out
// and painted on a memory surface, against one BitBlt of a surface of the
// same size.
#include <cstdint>

#include "base/memory/kvstg.h"
#include "bench/ratio_reporter.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/user.h"
#include "vm/toolbars/tbdock.h"
#include "vm/toolbars/tbmanager.h"
#include "vm/toolbars/tbpaint.h"

namespace {

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;

constexpr int kGroups = 16, kItems = 60;

kvp::LRESULT frame_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return usr::def_window_proc(w, m, wp, lp);
}

struct Fixture {
  Fixture() {
    usr::WindowClass wc{};
    wc.proc = frame_proc;
    wc.className = u"kvbenchtoolbarframe";
    usr::register_class(wc);
    frame = usr::create_window(0, wc.className, u"", kvp::WS_POPUP | kvp::WS_VISIBLE, 0, 0, 1600, 600, nullptr,
                               nullptr, nullptr, nullptr);
    storage = kvstg_begin(0);
    tb = FN_ToolBarInit(storage, nullptr, frame, 0);
    if (!tb) return;
    for (int g = 0; g < kGroups; ++g) {
      fn_toolgroupinfo info{};
      info.kind = FN_TB_FRAMEBAR;
      info.index = static_cast<std::uint16_t>(g);
      info.owner = frame;
      info.visible = 1;
      info.alignment = FN_TB_TOP;
      info.row = g;
      const std::uint16_t id = FN_ToolGroupCreate(tb, &info);
      for (int i = 0; i < kItems; ++i) {
        const auto cmd = static_cast<std::uint16_t>(1000 + g * kItems + i);
        FN_ToolItemAddBitmap(tb, id, i % 10 == 9 ? 0xFFFF : cmd, u"Item,tip",
                             i % 10 == 9 ? nullptr : gdi::create_bitmap(16, 16, 1, 32, nullptr));
      }
    }
    FN_ToolBarSize(tb, 8 | 2);
    bar = FN_ToolBarFindSide(tb, FN_TB_TOP);
    usr::get_client_rect(bar, &size);
    kvp::HDC screen = gdi::get_dc(nullptr);
    target = gdi::create_compatible_bitmap(screen, size.right, size.bottom);
    source = gdi::create_compatible_bitmap(screen, size.right, size.bottom);
    gdi::release_dc(nullptr, screen);
    dc = gdi::create_compatible_dc(nullptr);
    sourceDc = gdi::create_compatible_dc(nullptr);
    gdi::select_object(dc, target);
    gdi::select_object(sourceDc, source);
  }
  ~Fixture() {
    gdi::delete_dc(dc);
    gdi::delete_dc(sourceDc);
    gdi::delete_object(target);
    gdi::delete_object(source);
    if (tb) FN_ToolBarUninit(tb);
    usr::destroy_window(frame);
    kvstg_end(storage);
  }
  bool ok() const { return tb && bar && size.right > 0 && size.bottom > 0; }

  kvp::HWND frame = nullptr, bar = nullptr;
  kvstg_context* storage = nullptr;
  fn_toolthis* tb = nullptr;
  kvp::gdi::Rect size{};
  kvp::HBITMAP target = nullptr, source = nullptr;
  kvp::HDC dc = nullptr, sourceDc = nullptr;
};

Fixture* g_fixture = nullptr;
Fixture& fixture() {
  if (!g_fixture) g_fixture = new Fixture;
  return *g_fixture;
}

void BM_ToolbarLayoutAndPaint(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok()) return state.SkipWithError("the toolbars were not docked");
  for (auto _ : state) {
    FN_ToolBarLayoutBar(f.tb, f.bar, 0);
    FN_ToolBarPaint(f.bar, f.dc, 0);
  }
}

void BM_SurfaceBitBlt(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok()) return state.SkipWithError("the toolbars were not docked");
  for (auto _ : state) gdi::bit_blt(f.dc, 0, 0, f.size.right, f.size.bottom, f.sourceDc, 0, 0, kvp::SRCCOPY);
}

BENCHMARK(BM_ToolbarLayoutAndPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SurfaceBitBlt)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  delete g_fixture;  // before the window manager goes
  // Goal: each item is measured, placed and drawn where the baseline copies finished
  // pixels once.
  reporter.ratio_line("16 toolbars of 60 items laid out and painted / one BitBlt of a surface of the same size",
                      "BM_ToolbarLayoutAndPaint", "BM_SurfaceBitBlt", 40);
  return reporter.exit_code();
}
