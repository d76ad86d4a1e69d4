// Painting 1,000 rows of 10 columns through the paint service: each cell
// selects its column's font, pen, brush and text colour and draws its text.
// With the shared caches every GDI object is made once; the baseline is the
// same pass with the cached objects released after every row, so that each
// row makes them again.
//
// Repainting a report: the whole report visit over 40 visible rows of 10
// columns on an image surface, per row against the same visit over 10 rows,
// and against playing back the metafile that one such visit recorded.
#include <cstdint>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/control/rppagelayout.h"
#include "engine/control/rppaint.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpscreen.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpinstance.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/text.h"

namespace {

constexpr int kRows = 1000;
// Object names and x positions are built from one digit, u'0' + i, so ten is the most columns the
// two report builders can name; an eleventh would give ':'.
constexpr int kColumns = 10;

// Builds the report source whose objects only supply fonts, pens and brushes; Fixture::Paint
// places the cells itself, so the overlapping x positions here do not matter. Column 3 gives t3
// with font height -9 and r3 with pen colour 31: the heights alternate between -8 and -9, each pen
// colour differs, and the brush is the same throughout.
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

// A null r is the sign of a failed set-up: the constructor then makes no service or DC, the
// destructor does nothing, and run() reports the text in problem.
struct Fixture {
  Fixture() {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r = rpCompile(Report().c_str(), error, nullptr, 0);
    // The compiler's message becomes a narrow string for SkipWithError, with '?' for anything
    // outside ASCII. Any text at all counts as failure below, even when an instance came back.
    for (const char16_t* e = error; *e; ++e) problem += *e < 128 ? static_cast<char>(*e) : '?';
    if (r && r->report->Init() != 1) problem = "the report did not initialise";
    if (!r || !problem.empty()) {
      r = nullptr;
      return;
    }
    for (int i = 0; i < kColumns; ++i) {
      const std::u16string n = std::u16string(1, static_cast<char16_t>(u'0' + i));
      // The casts rest on the names Report() gives out: t0 to t9 are text objects, r0 to r9
      // rectangles.
      auto* t = static_cast<RPTextDef*>(r->report->FindObjectByName((u"t" + n).c_str())->definition);
      auto* b = static_cast<RPRectDef*>(r->report->FindObjectByName((u"r" + n).c_str())->definition);
      fonts.push_back(t->font);
      // Pens and brushes are addresses inside the rectangle definitions, so they hold only while
      // the report lives.
      pens.push_back(&b->pen);
      brushes.push_back(&b->brush);
    }
    service = new RPPaintService(r->report);
    dc = kvp::gdi::create_compatible_dc(nullptr);
    // Ten cells of 40 pixels make 400 by 20, a single row; each row is painted over the one before
    // it.
    bitmap = kvp::gdi::create_bitmap(400, 20, 1, 32, nullptr);
    old = kvp::gdi::select_object(dc, bitmap);
  }
  // The old bitmap goes back first, because GDI does not want a bitmap deleted while a DC holds
  // it. The service was built on the report, so it goes before the report is destroyed.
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
        // The draw stands left of && so that it still runs after an earlier cell has failed; the
        // other way round, one failure would skip the remaining draws and shorten the pass.
        drawn = kvp::gdi::draw_text(dc, u"cell", 4, &cell, 0x20) > 0 && drawn;
      }
      if (release) service->ReleasePaintObjects(0);
    }
    return drawn;
  }
  RPInstance* r = nullptr;
  std::string problem;
  RPPaintService* service = nullptr;
  // These three lists run in parallel: index c is column c in each.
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
  // Items are cells, 1000 * 10 = 10000 for each iteration.
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

// ---------------------------------------------------------------- repainting a report

constexpr int kRowHeight = 20;

// Stands in for a window: the engine asks it for the pane size, and RowsFixture sets the height
// from the number of rows wanted.
class Screen : public RPScreen {
 public:
  RPPaneGeometry PaneGeometry(RPInstance*) override { return {width, height, 0, 0, false}; }
  std::int32_t width = 800, height = 0;
};

// Ten bound columns, in a detail band whose literal height of 20 has to agree with kRowHeight, or
// the pane would not hold the intended number of rows. Alignment cycles through 0, 1 and 2.
std::u16string RowReport() {
  std::u16string s = u"release 12;\ntable(";
  for (int i = 0; i < kColumns; ++i) {
    const std::u16string n(1, static_cast<char16_t>(u'0' + i));
    s += u"column=(type=char(12) name=c" + n + u" dbname=\"c" + n + u"\") ";
  }
  s += u"retrieve=\"select * from t\")\nrowpane(units=1)\ndetail(height=20)\n";
  for (int i = 0; i < kColumns; ++i) {
    const std::u16string n(1, static_cast<char16_t>(u'0' + i));
    const std::u16string id(1, static_cast<char16_t>(u'1' + i));
    // Ids count from 1, so the last is 10 and must be spelled out: u'1' + 9 is ':' and not a
    // digit.
    s += u"column(band=detail id=" + (i == 9 ? std::u16string(u"10") : id) + u" x=\"" + n + u"0\" y=\"2\" height=\"16\" " +
         u"width=\"75\" name=col" + n + u" font.face=\"Arial\" font.height=\"-9\" alignment=\"" +
         std::u16string(1, static_cast<char16_t>(u'0' + i % 3)) + u"\")\n";
  }
  return s;
}

// Holds a filled report and an image surface just high enough for the visible rows: 40 rows give
// 40 * 20 = 800 pixels, 10 give 200. Unlike Fixture, its destructor tests each resource by itself,
// as the constructor can stop early with the screen already set.
struct RowsFixture {
  explicit RowsFixture(int visible) {
    screen.height = visible * kRowHeight;
    previous = rpSetScreen(&screen);
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r = rpCompile(RowReport().c_str(), error, nullptr, 0);
    if (r && r->report->Init() != 1) r = nullptr;
    if (!r) return;
    service = new RPPaintService(r->report);
    // 200 rows are more than either pane shows, so the page is full in both cases. Rows count from
    // 0 here and columns from 1.
    for (int row = 0; row < 200; ++row) {
      tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
      for (int c = 1; c <= kColumns; ++c) tblSetItemString(r, row, c, u"value 12345");
    }
    // Layout and visible rows are worked out after the rows are in; Paint later reads the page's
    // first and last row from the data table.
    rpRunLayout(r->report, 0, 1);
    rpUpdateVisibleRows(r);
    service->SetClientSize(static_cast<std::int16_t>(screen.width), static_cast<std::int16_t>(screen.height));
    dc = kvp::gdi::create_compatible_dc(nullptr);
    bitmap = kvp::gdi::create_bitmap(screen.width, screen.height, 1, 32, nullptr);
    old = kvp::gdi::select_object(dc, bitmap);
  }
  ~RowsFixture() {
    if (metafile) kvp::gdi::delete_enh_meta_file(metafile);
    if (dc) {
      kvp::gdi::select_object(dc, old);
      kvp::gdi::delete_object(bitmap);
      kvp::gdi::delete_dc(dc);
    }
    if (service) {
      service->ReleasePaintObjects(0);
      delete service;
    }
    if (r) r->report->Destroy();
    // The registered screen is a member of this object, so the former one is put back before the
    // members go, even when compiling failed.
    rpSetScreen(previous);
  }
  // The rows painted by one report visit (0 when it failed).
  std::int32_t Paint(kvp::HDC into) {
    RPPaintContext ctx;
    ctx.dc = into;
    // ctx is a local, so the former context is restored before returning, whether the visit
    // succeeded or not; otherwise the service would keep a pointer to a dead object.
    RPPaintContext* before = service->SetPaintContext(&ctx);
    const std::int32_t ok = r->report->Accept(service->GetVisitor());
    service->SetPaintContext(before);
    // Both ends are included: rows 0 to 39 give 39 - 0 + 1 = 40.
    return ok ? r->dataTable->lastPageRow - r->dataTable->firstPageRow + 1 : 0;
  }
  bool Record() {
    // Win32 takes this frame in hundredths of a millimetre. At four pixels to the millimetre, 800
    // pixels become 800 * 100 / 4 = 20000, which is 200 mm.
    const kvp::gdi::Rect frame{0, 0, screen.width * 100 / 4, screen.height * 100 / 4};
    kvp::HDC recorder = kvp::gdi::create_enh_meta_file(dc, nullptr, &frame, nullptr);
    if (!recorder) return false;
    const std::int32_t rows = Paint(recorder);
    // The recorder is closed even when no row was painted, and the handle is kept in the member so
    // that the destructor frees it.
    metafile = kvp::gdi::close_enh_meta_file(recorder);
    return rows > 0 && metafile;
  }
  Screen screen;
  RPScreen* previous = nullptr;
  RPInstance* r = nullptr;
  RPPaintService* service = nullptr;
  kvp::HDC dc = nullptr;
  kvp::HBITMAP bitmap = nullptr;
  kvp::HGDIOBJ old = nullptr;
  kvp::HENHMETAFILE metafile = nullptr;
};

// Compiling, filling and layout happen in the fixture, outside the timed loop, which holds just
// the visit. Items are the rows the last visit reported, not the number asked for.
void repaint(benchmark::State& state, int visible) {
  RowsFixture f(visible);
  if (!f.r) return state.SkipWithError("the report did not compile");
  std::int32_t rows = 0;
  for (auto _ : state) {
    rows = f.Paint(f.dc);
    if (rows <= 0) return state.SkipWithError("the report visit painted no row");
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_RepaintReport40Rows(benchmark::State& state) { repaint(state, 40); }
void BM_RepaintReport10Rows(benchmark::State& state) { repaint(state, 10); }
// Records one visit before timing starts, then plays it back onto the same surface at its full
// size. Playback returns no row count, hence the literal 40 for the items.
void BM_ReplayRecordedRepaint40Rows(benchmark::State& state) {
  RowsFixture f(40);
  if (!f.r || !f.Record()) return state.SkipWithError("no metafile was recorded");
  const kvp::gdi::Rect all{0, 0, f.screen.width, f.screen.height};
  for (auto _ : state) {
    if (!kvp::gdi::play_enh_meta_file(f.dc, f.metafile, &all)) return state.SkipWithError("playback failed");
  }
  state.SetItemsProcessed(state.iterations() * 40);
}

BENCHMARK(BM_RepaintReport40Rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintReport10Rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplayRecordedRepaint40Rows)->Unit(benchmark::kMicrosecond);

void BM_PaintSharedCaches(benchmark::State& state) { run(state, false); }
void BM_PaintRecreatedPerRow(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_PaintSharedCaches)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintRecreatedPerRow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The fixtures compile their reports inside the benchmarks, so the library is attached before
  // any of them runs.
  rpLibraryEntry(nullptr, RP_MODULE_ATTACH);
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  // The reporter has to see the runs first, since the lines below look up their times by benchmark
  // name; renaming a function means changing its string here too.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Goal: shared caches are never slower than objects made again every row.
  reporter.ratio_line("paint 1000 rows x 10 columns with shared caches / objects made again every row",
                      "BM_PaintSharedCaches", "BM_PaintRecreatedPerRow", 1);
  // Per row: a visit over 40 rows against one over 10 (the fixed cost of a
  // visit spread over more rows), and the visit against its playback.
  const double per40 = reporter.seconds("BM_RepaintReport40Rows") / 40, per10 = reporter.seconds("BM_RepaintReport10Rows") / 10;
  // Skips the line unless both times are positive, which also keeps per10 from being a zero
  // divisor. For example, 400 us over 40 rows and 150 us over 10 give 10 / 15 = 0.667.
  if (per40 > 0 && per10 > 0)
    std::printf("repaint per row, 40 rows / 10 rows: %.2f us / %.2f us = %.3f\n", per40 * 1e6, per10 * 1e6, per40 / per10);
  // Goal: playback draws the same calls with no report work: four playbacks.
  reporter.ratio_line("repaint 40 rows x 10 columns / play back its metafile", "BM_RepaintReport40Rows",
                      "BM_ReplayRecordedRepaint40Rows", 4);
  return reporter.exit_code();
}
