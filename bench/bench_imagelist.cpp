// Image-list drawing against a plain BitBlt of the same size, in the same
// run: a masked 32 x 32 image drawn transparently and with the 50 % blend.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "base/controls/imagelist/imagelist.h"
#include "bench/ratio_reporter.h"

namespace {

using namespace kvp;
using namespace kvp::gdi;

constexpr int kSize = 32;
bool g_failed = false;

struct Scene {
  Scene() {
    dest = create_compatible_dc(nullptr);
    destBitmap = create_bitmap(256, 256, 1, 32, nullptr);
    select_object(dest, destBitmap);
    src = create_compatible_dc(nullptr);
    srcBitmap = create_bitmap(kSize, kSize, 1, 32, nullptr);
    select_object(src, srcBitmap);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) set_pixel_v(src, x, y, (x + y) % 5 ? rgb(200, 40, 40) : rgb(255, 0, 255));
    list = KVImageList_Create(kSize, kSize, ILC_MASK, 1, 1);
    if (KVImageList_AddMasked(list, srcBitmap, rgb(255, 0, 255)) != 0) g_failed = true;
  }
  ~Scene() {
    KVImageList_Destroy(list);
    delete_dc(dest);
    delete_dc(src);
    delete_object(destBitmap);
    delete_object(srcBitmap);
  }
  HDC dest, src;
  HBITMAP destBitmap, srcBitmap;
  HKVIMAGELIST list;
};

void ImageList_DrawTransparent(benchmark::State& state) {
  Scene s;
  for (auto _ : state) {
    if (!KVImageList_DrawEx(s.list, 0, s.dest, 10, 10, 0, 0, CLR_DEFAULT, CLR_DEFAULT, ILD_TRANSPARENT)) g_failed = true;
  }
  state.SetItemsProcessed(state.iterations());
}

void ImageList_DrawBlend50(benchmark::State& state) {
  Scene s;
  for (auto _ : state) {
    if (!KVImageList_DrawEx(s.list, 0, s.dest, 10, 10, 0, 0, CLR_DEFAULT, CLR_DEFAULT, ILD_BLEND50)) g_failed = true;
  }
  state.SetItemsProcessed(state.iterations());
}

void Plain_BitBlt(benchmark::State& state) {
  Scene s;
  for (auto _ : state) {
    if (!bit_blt(s.dest, 10, 10, kSize, kSize, s.src, 0, 0, SRCCOPY)) g_failed = true;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(ImageList_DrawTransparent)->Repetitions(kvbench::kRepetitions);
BENCHMARK(ImageList_DrawBlend50)->Repetitions(kvbench::kRepetitions);
BENCHMARK(Plain_BitBlt)->Repetitions(kvbench::kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  std::printf("\n");
  if (g_failed) reporter.fail("image-list drawing");
  // Goals: a masked image goes onto the surface in two raster operations of
  // its size, the mask's AND and the image's OR, each a BitBlt; composing the
  // image's pixels from the list's strip is one more pass of about a blit's
  // cost: three BitBlts. The 50 % blend chooses each pixel by the dither
  // pattern in that same pass: one BitBlt more.
  reporter.ratio_line("masked DrawEx / BitBlt", "ImageList_DrawTransparent", "Plain_BitBlt", 3);
  reporter.ratio_line("50 % blend DrawEx / BitBlt", "ImageList_DrawBlend50", "Plain_BitBlt", 4);
  return reporter.exit_code();
}
