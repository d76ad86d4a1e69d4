// The drawing layer against straight cairo and pango, in the same run: a
// grid of 40 x 10 text cells (background, clipped text) and a ternary blit
// of 512 x 512 pixels with a pattern, each in repetitions run in one random
// order. Prints cells and pixels per second and the ratios of the medians.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/pango_canvas.h"
#include "bench/ratio_reporter.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"

namespace {

using namespace kvp;
using namespace kvp::gdi;

constexpr int kCols = 40, kRows = 10, kCellW = 64, kCellH = 20;
// 40 x 64 by 10 x 20, a surface of 2560 x 200 pixels.
constexpr int kWidth = kCols * kCellW, kHeight = kRows * kCellH;
constexpr int kBlt = 512;

// The same texts in both encodings, built once so that neither benchmark times a conversion. The
// cell at row r and column c is at index r * kCols + c.
struct Cells {
  std::vector<std::u16string> wide;
  std::vector<std::string> narrow;
  Cells() {
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        char buf[32];
        // Row 3, column 7 reads "R3 C7 12.50". The text is plain ASCII, so widening it char by
        // char below gives correct UTF-16.
        std::snprintf(buf, sizeof buf, "R%d C%d 12.50", r, c);
        narrow.emplace_back(buf);
        wide.emplace_back(narrow.back().begin(), narrow.back().end());
      }
    }
  }
};

// Built on the first call, which both text benchmarks make before their timed loops.
const Cells& cells() {
  static const Cells c;
  return c;
}

void Gdi_TextGrid(benchmark::State& state) {
  HDC dc = create_compatible_dc(nullptr);
  HBITMAP bm = create_bitmap(kWidth, kHeight, 1, 32, nullptr);
  select_object(dc, bm);
  // By GDI's convention a negative height asks for characters of 13 pixels rather than for a line
  // of that height.
  HFONT font = create_font(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
  select_object(dc, font);
  set_text_color(dc, rgb(0, 0, 0));
  const Cells& t = cells();
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        // Row 2, column 3 covers x from 192 to 256 and y from 40 to 60.
        const Rect cell{c * kCellW, r * kCellH, (c + 1) * kCellW, (r + 1) * kCellH};
        set_bk_color(dc, (r + c) % 2 ? rgb(255, 255, 255) : rgb(230, 240, 255));
        const std::u16string& s = t.wide[static_cast<std::size_t>(r * kCols + c)];
        // A single call fills the cell with the background colour and clips the text to it, the
        // work that takes the cairo version a clip, a paint and a layout.
        ext_text_out(dc, cell.left + 2, cell.top + 2, ETO_OPAQUE | ETO_CLIPPED, &cell, s.data(),
                     static_cast<std::uint32_t>(s.size()), nullptr);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kCols * kRows);
  // The context goes first because the bitmap and the font are still selected into it, and GDI's
  // rule is not to delete an object while it is selected.
  delete_dc(dc);
  delete_object(bm);
  delete_object(font);
}

void Cairo_TextGrid(benchmark::State& state) {
  kvbench::PangoCanvas canvas(kWidth, kHeight);
  cairo_t* cr = canvas.cr;
  PangoLayout* layout = canvas.layout;
  const Cells& t = cells();
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        const double x = c * kCellW, y = r * kCellH;
        // cairo_clip can only narrow the current clip. Without the save and restore around each
        // cell, the second cell would intersect with the first and nothing more would be drawn.
        cairo_save(cr);
        cairo_rectangle(cr, x, y, kCellW, kCellH);
        cairo_clip(cr);
        // The same chequer as in Gdi_TextGrid: white where r + c is odd, pale blue where it is
        // even.
        if ((r + c) % 2) {
          cairo_set_source_rgb(cr, 1, 1, 1);
        } else {
          cairo_set_source_rgb(cr, 230 / 255.0, 240 / 255.0, 1);
        }
        // Paints the clip region only, so this fills one cell and not the whole surface.
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, x + 2, y + 2);
        const std::string& s = t.narrow[static_cast<std::size_t>(r * kCols + c)];
        pango_layout_set_text(layout, s.data(), static_cast<int>(s.size()));
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kCols * kRows);
}

// Ternary blit: (source AND pattern) OR (destination AND NOT source), code 0xE2.
void Gdi_TernaryBlt(benchmark::State& state) {
  HDC src = create_compatible_dc(nullptr), dst = create_compatible_dc(nullptr);
  HBITMAP sb = create_bitmap(kBlt, kBlt, 1, 32, nullptr), db = create_bitmap(kBlt, kBlt, 1, 32, nullptr);
  select_object(src, sb);
  select_object(dst, db);
  // The brush selected into the destination is the pattern operand of the blit.
  HBRUSH hatch = create_hatch_brush(HS_DIAGCROSS, rgb(200, 30, 30));
  select_object(dst, hatch);
  Rect all{0, 0, kBlt, kBlt};
  HBRUSH grey = create_hatch_brush(HS_CROSS, rgb(90, 90, 90));
  // The source gets a hatch of its own before timing starts, so the blit meets both kinds of
  // source pixel.
  fill_rect(src, &all, grey);
  for (auto _ : state) {
    // With pattern, source and destination written as 0xF0, 0xCC and 0xAA, the formula gives 0xC0
    // | 0x22 = 0xE2, the byte in bits 16 to 23 here. Repeating the blit on its own result changes
    // no pixel, so every iteration after the first sees the same destination.
    bit_blt(dst, 0, 0, kBlt, kBlt, src, 0, 0, 0x00E20746);
  }
  state.SetItemsProcessed(state.iterations() * kBlt * kBlt);
  delete_dc(src);
  delete_dc(dst);
  delete_object(sb);
  delete_object(db);
  delete_object(hatch);
  delete_object(grey);
}

// A plain copy of the same area, with no pattern and no reading of the destination, so it does
// less per pixel than the ternary blit it is compared with.
void Cairo_Blt(benchmark::State& state) {
  cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kBlt, kBlt);
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kBlt, kBlt);
  cairo_t* cr = cairo_create(dst);
  // SOURCE replaces the destination's pixels instead of blending over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  for (auto _ : state) {
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_paint(cr);
    cairo_surface_flush(dst);
  }
  state.SetItemsProcessed(state.iterations() * kBlt * kBlt);
  cairo_destroy(cr);
  cairo_surface_destroy(src);
  cairo_surface_destroy(dst);
}

// Each case is some 0.02 to 2 ms, its repetitions within a few percent of
// each other.
constexpr auto Case = &kvbench::short_repetitions<benchmark::kMillisecond>;
BENCHMARK(Gdi_TextGrid)->Apply(Case);
BENCHMARK(Cairo_TextGrid)->Apply(Case);
BENCHMARK(Gdi_TernaryBlt)->Apply(Case);
BENCHMARK(Cairo_Blt)->Apply(Case);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  // A run's name carries its repetitions after the benchmark's.
  auto rate = [&](const std::string& name) {
    // Takes the first run whose name starts with the given one. None of the four benchmark names
    // is a prefix of another; a new one has to keep to that or it could be mistaken for its
    // neighbour.
    for (const auto& [run, perSecond] : reporter.rates()) {
      if (run.rfind(name, 0) == 0) return perSecond;
    }
    // Stands for "not run", which pair skips. It must be written as a double, since the lambda's
    // return type is deduced from both returns.
    return 0.0;
  };
  auto pair = [&](const char* label, const char* ours, const char* base, const char* unit) {
    const double a = rate(ours), b = rate(base);
    if (a <= 0 || b <= 0) return;
    // Rates are divided here, so above 1 means the drawing layer is the faster.
    std::printf("%-12s %14.0f %14.0f  %s/s  ratio %.2f\n", label, a, b, unit, a / b);
  };
  std::printf("\n%-12s %14s %14s\n", "", "drawing layer", "cairo/pango");
  pair("text cells", "Gdi_TextGrid", "Cairo_TextGrid", "cells");
  pair("blit", "Gdi_TernaryBlt", "Cairo_Blt", "pixels");
  reporter.ratio_line("text cells, drawing layer / cairo-pango", "Gdi_TextGrid", "Cairo_TextGrid", 1.25);
  reporter.ratio_line("blit, drawing layer / cairo", "Gdi_TernaryBlt", "Cairo_Blt", 2.0);
  return reporter.exit_code();
}
