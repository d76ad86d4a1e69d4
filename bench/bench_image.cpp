// GIF and JPEG decoding of the picture records against giflib's DGifSlurp
// and a plain libjpeg decode, in the same run, on pictures made here: a
// 640 x 480 GIF of 256 colours and a 640 x 480 JPEG of quality 85. The
// records' decode includes making the device bitmap. Prints pictures per
// second and the ratios.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#include "base/image/osimage.h"
#include "base/memory/kvstg.h"
#include "bench/ratio_reporter.h"
#include "platform/gdi/gdi.h"

namespace {

constexpr int kW = 640, kH = 480;

std::uint8_t sample(int x, int y, int c) {
  return static_cast<std::uint8_t>((x * (c + 1) + y * (3 - c) + ((x / 16) ^ (y / 16)) * 40) & 0xFF);
}

std::vector<std::uint8_t> make_gif() {
  std::vector<std::uint8_t> out;
  int err = 0;
  GifFileType* g = EGifOpen(&out, [](GifFileType* f, const GifByteType* b, int n) {
    auto* o = static_cast<std::vector<std::uint8_t>*>(f->UserData);
    o->insert(o->end(), b, b + n);
    return n;
  }, &err);
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                                              static_cast<GifByteType>(i * 7)};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(g, kW, kH, 8, 0, map);
  EGifPutImageDesc(g, 0, 0, kW, kH, false, nullptr);
  std::vector<GifPixelType> row(kW);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) row[static_cast<std::size_t>(x)] = sample(x, y, 0) / 8 * 8 + (x / 32) % 8;
    EGifPutLine(g, row.data(), kW);
  }
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}

std::vector<std::uint8_t> make_jpeg() {
  jpeg_compress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = kW;
  c.image_height = kH;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(kW * 3);
  while (c.next_scanline < c.image_height) {
    const int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < kW; ++x) {
      for (int k = 0; k < 3; ++k) row[static_cast<std::size_t>(x * 3 + k)] = sample(x, y, k);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<std::uint8_t> out(buf, buf + size);
  free(buf);
  jpeg_destroy_compress(&c);
  return out;
}

const std::vector<std::uint8_t>& gif() {
  static const auto g = make_gif();
  return g;
}
const std::vector<std::uint8_t>& jpeg() {
  static const auto j = make_jpeg();
  return j;
}

void decode_record(benchmark::State& state, std::int32_t (*decode)(kvstg_context*, kvstg_pool*, kvp::HDC,
                                                                     const void*, std::uint32_t, OS_IMAGE*),
                   const std::vector<std::uint8_t>& data) {
  kvstg_context* ctx = kvstg_begin(0);
  kvp::HDC screen = kvp::gdi::create_dc(u"DISPLAY", nullptr, nullptr, nullptr);
  for (auto _ : state) {
    auto* image = static_cast<OS_IMAGE*>(kvstg_alc(ctx, sizeof(OS_IMAGE), nullptr));
    std::memset(image, 0, sizeof *image);
    image->context = ctx;
    if (!decode(ctx, nullptr, screen, data.data(), static_cast<std::uint32_t>(data.size()), image)) {
      state.SkipWithError("decode failed");
    }
    osImageDestroy(image);
  }
  state.SetItemsProcessed(state.iterations());
  kvp::gdi::delete_dc(screen);
  kvstg_end(ctx);
}

void Record_Gif(benchmark::State& state) { decode_record(state, osGifDecode, gif()); }
void Record_Jpeg(benchmark::State& state) { decode_record(state, osJpegDecode, jpeg()); }

struct Reader {
  const std::vector<std::uint8_t>* data;
  std::size_t at;
};

void Giflib_Slurp(benchmark::State& state) {
  for (auto _ : state) {
    Reader r{&gif(), 0};
    int err = 0;
    GifFileType* g = DGifOpen(&r, [](GifFileType* f, GifByteType* b, int n) {
      auto* rd = static_cast<Reader*>(f->UserData);
      const int k = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(n), rd->data->size() - rd->at));
      std::memcpy(b, rd->data->data() + rd->at, static_cast<std::size_t>(k));
      rd->at += static_cast<std::size_t>(k);
      return k;
    }, &err);
    if (!g || DGifSlurp(g) != GIF_OK) state.SkipWithError("giflib failed");
    benchmark::DoNotOptimize(g->SavedImages);
    DGifCloseFile(g, &err);
  }
  state.SetItemsProcessed(state.iterations());
}

void Libjpeg_Decode(benchmark::State& state) {
  std::vector<JSAMPLE> pixels(static_cast<std::size_t>(kW) * kH * 3);
  for (auto _ : state) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr e{};
    d.err = jpeg_std_error(&e);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg().data(), static_cast<unsigned long>(jpeg().size()));
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      JSAMPROW r = pixels.data() + static_cast<std::size_t>(d.output_scanline) * kW * 3;
      jpeg_read_scanlines(&d, &r, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(Record_Gif)->Unit(benchmark::kMillisecond);
BENCHMARK(Giflib_Slurp)->Unit(benchmark::kMillisecond);
BENCHMARK(Record_Jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(Libjpeg_Decode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& r = reporter.rates();
  auto pair = [&](const char* label, const char* ours, const char* base) {
    const auto a = r.find(ours), b = r.find(base);
    if (a == r.end() || b == r.end()) return;
    std::printf("%-6s %12.1f %12.1f  pictures/s  ratio %.2f\n", label, a->second, b->second, a->second / b->second);
  };
  std::printf("\n%-6s %12s %12s\n", "", "records", "baseline");
  pair("GIF", "Record_Gif", "Giflib_Slurp");
  pair("JPEG", "Record_Jpeg", "Libjpeg_Decode");
  reporter.ratio_line("GIF records / giflib", "Record_Gif", "Giflib_Slurp", 1.25);
  reporter.ratio_line("JPEG records / libjpeg", "Record_Jpeg", "Libjpeg_Decode", 1.25);
  return reporter.exit_code();
}
