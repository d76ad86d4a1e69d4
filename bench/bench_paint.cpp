// Painting 1,000 rows of 10 columns through the paint service: each cell
// selects its column's font, pen, brush and text colour and draws its text.
// With the shared caches every GDI object is made once; the baseline is the
// same pass with the cached objects released after every row, so that each
// row makes them again.
#include <cstdint>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/control/rppaint.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/instance/rpinstance.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"

namespace {

constexpr int kRows = 1000;
constexpr int kColumns = 10;

std::u16string Report() {
  std::u16string s = u"release 12;\ntable(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\n";
  for (int i = 0; i < kColumns; ++i) {
    const std::u16string n = std::u16string(1, static_cast<char16_t>(u'0' + i));
    s += u"text(band=detail x=\"" + n + u"0\" y=\"1\" height=\"10\" width=\"40\" text=\"cell\" name=t" + n +
         u" font.face=\"Arial\" font.height=\"-" + std::u16string(1, static_cast<char16_t>(u'8' + i % 2)) + u"\")\n";
    s += u"rectangle(band=detail x=\"" + n + u"0\" y=\"1\" height=\"10\" width=\"40\" name=r" + n +
         u" pen.style=\"0\" pen.width=\"1\" pen.color=\"" + n + u"1" +
         u"\" brush.hatch=\"6\" brush.color=\"255\")\n";
  }
  return s;
}

struct Fixture {
  Fixture() {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r = rpCompile(Report().c_str(), error, nullptr, 0);
    for (const char16_t* e = error; *e; ++e) problem += *e < 128 ? static_cast<char>(*e) : '?';
    if (r && r->report->Init() != 1) problem = "the report did not initialise";
    if (!r || !problem.empty()) {
      r = nullptr;
      return;
    }
    for (int i = 0; i < kColumns; ++i) {
      const std::u16string n = std::u16string(1, static_cast<char16_t>(u'0' + i));
      auto* t = static_cast<RPTextDef*>(r->report->FindObjectByName((u"t" + n).c_str())->definition);
      auto* b = static_cast<RPRectDef*>(r->report->FindObjectByName((u"r" + n).c_str())->definition);
      fonts.push_back(t->font);
      pens.push_back(&b->pen);
      brushes.push_back(&b->brush);
    }
    service = new RPPaintService(r->report);
    dc = kvp::gdi::create_compatible_dc(nullptr);
    bitmap = kvp::gdi::create_bitmap(400, 20, 1, 32, nullptr);
    old = kvp::gdi::select_object(dc, bitmap);
  }
  ~Fixture() {
    if (!r) return;
    kvp::gdi::select_object(dc, old);
    kvp::gdi::delete_object(bitmap);
    kvp::gdi::delete_dc(dc);
    service->ReleasePaintObjects(0);
    delete service;
    r->report->Destroy();
  }
  // One pass; false when a cell drew nothing.
  bool Paint(bool release) {
    bool drawn = true;
    for (int row = 0; row < kRows; ++row) {
      RPPaintContext ctx;
      ctx.dc = dc;
      for (int c = 0; c < kColumns; ++c) {
        service->SelectPen(pens[c], &ctx);
        service->SelectBrush(brushes[c], &ctx, 0);
        kvp::gdi::rectangle(dc, c * 40, 0, c * 40 + 40, 20);
        service->SelectFont(fonts[c], &ctx, 0, 0);
        service->SelectTextColor(c, &ctx);
        kvp::gdi::Rect cell{c * 40, 0, c * 40 + 40, 20};
        drawn = kvp::gdi::draw_text(dc, u"cell", 4, &cell, 0x20) > 0 && drawn;
      }
      if (release) service->ReleasePaintObjects(0);
    }
    return drawn;
  }
  RPInstance* r = nullptr;
  std::string problem;
  RPPaintService* service = nullptr;
  std::vector<RPFontRecord*> fonts;
  std::vector<RPPenBlock*> pens;
  std::vector<RPBrushBlock*> brushes;
  kvp::HDC dc = nullptr;
  kvp::HBITMAP bitmap = nullptr;
  kvp::HGDIOBJ old = nullptr;
};

void run(benchmark::State& state, bool release) {
  Fixture f;
  if (!f.r) return state.SkipWithError(("the report did not compile: " + f.problem).c_str());
  for (auto _ : state) {
    if (!f.Paint(release)) return state.SkipWithError("a cell drew nothing");
  }
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

void BM_PaintSharedCaches(benchmark::State& state) { run(state, false); }
void BM_PaintRecreatedPerRow(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_PaintSharedCaches)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintRecreatedPerRow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  rpLibraryEntry(nullptr, RP_MODULE_ATTACH);
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.ratio_line("paint 1000 rows x 10 columns with shared caches / objects made again every row",
                      "BM_PaintSharedCaches", "BM_PaintRecreatedPerRow", 0);
  return reporter.exit_code();
}
