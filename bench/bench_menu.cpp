// Owner-drawn menu items against plain text drawing, measured in the same
// run: OnDrawItem of the contemporary renderer for 1,000 items (picture
// column, text with shortcut) against DrawText of the same 1,000 texts.
// The line compares medians of repetitions run in one random order, so that
// a spell of other work on the machine falls on both sides alike.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/render/menu/menurenderer.h"
#include "bench/ratio_reporter.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"

namespace {

using namespace kvp;
using namespace kvp::gdi;

constexpr int kItems = 1000;
constexpr int kWidth = 220, kHeight = 22;

bool g_failed = false;

std::vector<std::u16string>& texts() {
  static std::vector<std::u16string> t = [] {
    std::vector<std::u16string> v;
    for (int i = 0; i < kItems; ++i) {
      std::string s = "Item " + std::to_string(i) + "\tCtrl+" + std::to_string(i % 10);
      v.emplace_back(s.begin(), s.end());
    }
    return v;
  }();
  return t;
}

struct Surface {
  HDC dc = create_compatible_dc(nullptr);
  HBITMAP bitmap = create_bitmap(kWidth, kHeight, 1, 32, nullptr);
  HGDIOBJ old = select_object(dc, bitmap);
  ~Surface() {
    select_object(dc, old);
    delete_object(bitmap);
    delete_dc(dc);
  }
  // Whether the last item left any dark pixel.
  bool inked() const {
    Pixels p;
    if (!read_pixels(dc, &p)) return false;
    for (std::uint32_t v : p.px) {
      if ((v & 0xFF) < 0x60) return true;
    }
    return false;
  }
};

void Menu_OnDrawItem(benchmark::State& state) {
  Surface s;
  auto* r = new KVContempMenuRenderer;
  r->AddRef();
  r->SetShowBitmaps(1);
  r->SetTextColor(0);
  std::vector<rtmen> items(kItems);
  for (int i = 0; i < kItems; ++i) {
    items[i].id = static_cast<std::uint16_t>(i);
    items[i].text = texts()[i].data();
    items[i].pictureTransparent = -1;
  }
  for (auto _ : state) {
    for (int i = 0; i < kItems; ++i) {
      DrawItemStruct d{};
      d.CtlType = 1;
      d.itemID = static_cast<std::uint32_t>(i);
      d.itemState = i % 7 == 0 ? 1u : 0u;
      d.hDC = s.dc;
      d.rcItem = Rect{0, 0, kWidth, kHeight};
      r->OnDrawItem(&items[i], &d);
    }
    benchmark::ClobberMemory();
  }
  if (!s.inked()) {
    g_failed = true;
    state.SkipWithError("no text drawn");
  }
  r->Release();
  state.SetItemsProcessed(state.iterations() * kItems);
}

void Platform_DrawText(benchmark::State& state) {
  Surface s;
  HBRUSH white = create_solid_brush(rgb(255, 255, 255));
  LogFont lf{};
  lf.lfHeight = -11;
  const char16_t face[] = u"Tahoma";
  for (int i = 0; face[i]; ++i) lf.lfFaceName[i] = face[i];
  HFONT font = create_font_indirect(&lf);
  HGDIOBJ oldFont = select_object(s.dc, font);
  for (auto _ : state) {
    for (int i = 0; i < kItems; ++i) {
      Rect rc{0, 0, kWidth, kHeight};
      fill_rect(s.dc, &rc, white);
      draw_text(s.dc, texts()[i].c_str(), -1, &rc, DT_SINGLELINE | DT_VCENTER | DT_EXPANDTABS);
    }
    benchmark::ClobberMemory();
  }
  if (!s.inked()) {
    g_failed = true;
    state.SkipWithError("no text drawn");
  }
  select_object(s.dc, oldFont);
  delete_object(font);
  delete_object(white);
  state.SetItemsProcessed(state.iterations() * kItems);
}

BENCHMARK(Menu_OnDrawItem)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions);
BENCHMARK(Platform_DrawText)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  texts();
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  std::printf("\n");
  reporter.summary_line("OnDrawItem / DrawText", "Menu_OnDrawItem", "Platform_DrawText", g_failed, 34, "ms", 3);
  if (g_failed) reporter.fail("menu drawing");
  // Goal: an item draws its text, its accelerator and its check or bitmap: four texts.
  reporter.ratio_line("OnDrawItem / DrawText", "Menu_OnDrawItem", "Platform_DrawText", 4);
  return reporter.exit_code();
}
