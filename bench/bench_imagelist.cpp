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

BENCHMARK(ImageList_DrawTransparent);
BENCHMARK(ImageList_DrawBlend50);
BENCHMARK(Plain_BitBlt);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  const auto print = [&](const char* label, const char* ours, const char* base) {
    reporter.summary_line(label, ours, base, g_failed, 32, "us", 2);
  };
  std::printf("\n");
  print("masked DrawEx / BitBlt", "ImageList_DrawTransparent", "Plain_BitBlt");
  print("50 % blend DrawEx / BitBlt", "ImageList_DrawBlend50", "Plain_BitBlt");
  return 0;
}
