// Rowpane text drawing and real-number input against baselines measured in
// the same run: shWinDrawText on 10,000 words against the platform's word
// wrapping (DT_WORDBREAK) and a raw pango layout; validating, normalising
// and reading 1,000,000 number texts against std::from_chars alone.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/render/drawtext.h"
#include "base/render/realtext.h"
#include "bench/pango_canvas.h"
#include "bench/ratio_reporter.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"

namespace {

using namespace kvp;
using namespace kvp::gdi;

// Three benchmarks lay out and draw the same words at the same width, and two more turn the same
// decimal texts into doubles. The inputs are built once, in a UTF-16 form for the functions
// measured and a narrow form for pango and std::from_chars, so both sides of a ratio work on equal
// data. Checks inside the loops raise a shared flag, which main passes to the summary and turns
// into a failure after the run.
constexpr int kWords = 10000;
constexpr int kWidth = 400, kHeight = 600;
constexpr int kNumbers = 1000000;

struct Texts {
  std::u16string words16;
  std::string words8;
  std::vector<std::u16string> numbers16;
  std::vector<std::string> numbers8;
  Texts() {
    static const char* const kWordList[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta",
                                            "iota", "kappa", "lambda", "mu"};
    for (int i = 0; i < kWords; ++i) {
      if (i) words8 += ' ';
      words8 += kWordList[i % 12];
    }
    // Widening unit by unit is correct only because the words are plain ASCII.
    words16.assign(words8.begin(), words8.end());
    numbers16.reserve(kNumbers);
    numbers8.reserve(kNumbers);
    char buf[32];
    for (int i = 0; i < kNumbers; ++i) {
      // The product is taken in long long because it passes the range of int: 999,999 * 7919 is
      // about 7.9 * 10^9. For i = 127 it is 1,005,713, which leaves 5713 and gives the text
      // "5713.127".
      std::snprintf(buf, sizeof buf, "%lld.%03d", (static_cast<long long>(i) * 7919) % 1000000, i % 1000);
      numbers8.emplace_back(buf);
      numbers16.emplace_back(numbers8.back().begin(), numbers8.back().end());
    }
  }
};
// Built on the first call and shared from then on; callers fetch it before their timed loops.
const Texts& texts() {
  static const Texts t;
  return t;
}

// A memory device context with a 32-bit bitmap and a font selected into it, so the drawing needs
// no window.
struct Surface {
  Surface() {
    dc = create_compatible_dc(nullptr);
    bitmap = create_bitmap(kWidth, kHeight, 1, 32, nullptr);
    select_object(dc, bitmap);
    // A negative height asks for a character height of 13 pixels, not a cell height.
    font = create_font(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
    select_object(dc, font);
    set_bk_mode(dc, TRANSPARENT);
  }
  ~Surface() {
    // The context goes first, since a GDI object must not be deleted while it is selected into
    // one.
    delete_dc(dc);
    delete_object(bitmap);
    delete_object(font);
  }
  HDC dc;
  HBITMAP bitmap;
  HFONT font;
};

// Once set it stays set, so one bad pass in any benchmark marks the whole run as failed.
bool g_failed = false;

void Render_WinDrawText(benchmark::State& state) {
  Surface s;
  const Texts& t = texts();
  for (auto _ : state) {
    // The rectangle is passed by pointer, so each pass starts from a fresh one.
    Rect r{0, 0, kWidth, kHeight};
    const std::int32_t h = shWinDrawText(s.dc, t.words16.c_str(), -1, &r, SHWDT_NOBOTTOM, nullptr, nullptr, 0, 0);
    // The whole text must come out taller than the bitmap. It has 55,833 characters, and to fit
    // into 600 pixels, or 46 lines of 13, each line would need over 1,200 of them in a width of
    // 400.
    if (h <= kHeight) g_failed = true;
    benchmark::DoNotOptimize(h);
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}

void Platform_DrawTextWordBreak(benchmark::State& state) {
  Surface s;
  const Texts& t = texts();
  for (auto _ : state) {
    Rect r{0, 0, kWidth, kHeight};
    const int h = draw_text(s.dc, t.words16.c_str(), -1, &r, DT_WORDBREAK | DT_NOCLIP);
    if (h <= kHeight) g_failed = true;
    benchmark::DoNotOptimize(h);
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}

void Pango_Layout(benchmark::State& state) {
  kvbench::PangoCanvas canvas(kWidth, kHeight);
  cairo_surface_t* surface = canvas.surface;
  cairo_t* cr = canvas.cr;
  PangoLayout* layout = canvas.layout;
  // Pango measures in units of 1/PANGO_SCALE, so the 400 pixels have to be scaled to wrap at the
  // same width as the other two.
  pango_layout_set_width(layout, kWidth * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  const Texts& t = texts();
  for (auto _ : state) {
    // Setting the text again discards the lines pango has cached; without it, later passes would
    // time the drawing alone.
    pango_layout_set_text(layout, t.words8.data(), static_cast<int>(t.words8.size()));
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, layout);
    cairo_surface_flush(surface);
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}

void Render_RealNumbers(benchmark::State& state) {
  const Texts& t = texts();
  for (auto _ : state) {
    double sum = 0;
    char16_t norm[64];
    char narrow[64];
    for (const std::u16string& s : t.numbers16) {
      // A rejected text counts as a failure, since every generated number is well formed.
      if (!shIsValidRealWeb(s.c_str(), u'.', u',')) {
        g_failed = true;
        continue;
      }
      shNormalizeRealWeb(norm, s.c_str(), u'.', u',');
      // std::from_chars reads char, so the normalised text is narrowed first. The loop stops at
      // the terminating zero or after 63 units, which keeps it inside the buffer; no terminator is
      // added because from_chars takes an end pointer.
      std::size_t n = 0;
      while (norm[n] && n < sizeof narrow - 1) {
        narrow[n] = static_cast<char>(norm[n]);
        ++n;
      }
      double v = 0;
      std::from_chars(narrow, narrow + n, v);
      sum += v;
    }
    // Keeps the sum alive, so that the compiler cannot drop the conversions.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kNumbers);
}

void FromChars_Numbers(benchmark::State& state) {
  const Texts& t = texts();
  for (auto _ : state) {
    double sum = 0;
    for (const std::string& s : t.numbers8) {
      double v = 0;
      // A value-initialised errc means success.
      if (std::from_chars(s.data(), s.data() + s.size(), v).ec != std::errc()) g_failed = true;
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kNumbers);
}

BENCHMARK(Render_WinDrawText)->Unit(benchmark::kMillisecond);
BENCHMARK(Platform_DrawTextWordBreak)->Unit(benchmark::kMillisecond);
BENCHMARK(Pango_Layout)->Unit(benchmark::kMillisecond);
BENCHMARK(Render_RealNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(FromChars_Numbers)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Builds the inputs before the first benchmark starts.
  texts();
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  const auto print = [&](const char* label, const char* ours, const char* base) {
    reporter.summary_line(label, ours, base, g_failed, 34, "ms", 3);
  };
  std::printf("\n");
  print("shWinDrawText / DrawText", "Render_WinDrawText", "Platform_DrawTextWordBreak");
  print("shWinDrawText / pango", "Render_WinDrawText", "Pango_Layout");
  print("real numbers / from_chars", "Render_RealNumbers", "FromChars_Numbers");
  // Comes after the run, when the loops have had their chance to set the flag.
  if (g_failed) reporter.fail("text drawing");
  // Goals: the text drawer breaks and measures lines itself before drawing them (two and a
  // half of the platform's drawing, five of a pango layout); numbers are read with their
  // locale's separators (three and a half of from_chars).
  reporter.ratio_line("shWinDrawText / DrawText", "Render_WinDrawText", "Platform_DrawTextWordBreak", 2.5);
  reporter.ratio_line("shWinDrawText / pango", "Render_WinDrawText", "Pango_Layout", 5);
  reporter.ratio_line("real numbers / from_chars", "Render_RealNumbers", "FromChars_Numbers", 3.5);
  return reporter.exit_code();
}
