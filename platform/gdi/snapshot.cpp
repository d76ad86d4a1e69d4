// PNG through libpng, snapshots and golden comparisons.
#include "platform/gdi/snapshot.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/windowdc.h"

namespace kvp::gdi {

// Packs the pixels (0xRRGGBB) into tight byte rows and lets libpng write them to memory. Missing
// output, an empty size or fewer pixels than width * height is refused; surplus pixels are
// ignored.
bool encode_png(const Pixels& pixels, std::vector<std::uint8_t>* out, const std::vector<std::uint8_t>* alpha) {
  if (!out || pixels.width <= 0 || pixels.height <= 0 ||
      pixels.px.size() < static_cast<std::size_t>(pixels.width) * pixels.height)
    return false;
  // An alpha plane shorter than the pixels is ignored, and a plain RGB picture is written.
  const bool hasAlpha = alpha && alpha->size() >= pixels.px.size();
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(pixels.width);
  img.height = static_cast<png_uint_32>(pixels.height);
  img.format = hasAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  const int channels = hasAlpha ? 4 : 3;
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(pixels.width) * pixels.height * channels);
  for (std::size_t i = 0; i < pixels.px.size() && i < static_cast<std::size_t>(pixels.width) * pixels.height; ++i) {
    const std::uint32_t p = pixels.px[i];
    rows[i * channels] = static_cast<std::uint8_t>(p >> 16);
    rows[i * channels + 1] = static_cast<std::uint8_t>(p >> 8);
    rows[i * channels + 2] = static_cast<std::uint8_t>(p);
    if (hasAlpha) rows[i * channels + 3] = (*alpha)[i];
  }
  png_alloc_size_t size = 0;
  // With no buffer libpng only reports the size needed; the second call then writes into a buffer
  // of that size. The row stride of 0 means rows without padding, as built above.
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, rows.data(), 0, nullptr)) return false;
  out->resize(size);
  if (!png_image_write_to_memory(&img, out->data(), &size, 0, rows.data(), 0, nullptr)) return false;
  // The second call sets size to the bytes written, so the vector ends with the picture.
  out->resize(size);
  return true;
}

// Decodes into a local buffer first, so a refused picture leaves out and alpha as they were.
bool decode_png(const std::uint8_t* bytes, std::size_t size, Pixels* out, std::vector<std::uint8_t>* alpha) {
  // The PNG signature alone takes 8 bytes.
  if (!bytes || !out || size < 8) return false;
  png_image img;
  // libpng expects the structure zeroed, with the version set, before reading begins.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes, size)) return false;
  // The header gives the size before any pixel memory is taken. The cap is 2^26 pixels, 256 MiB at
  // 4 bytes each: 8192 x 8192 just passes, 16384 x 8192 does not. The product is taken in 64 bits
  // so it cannot wrap.
  if (img.width == 0 || img.height == 0 || img.width > 32768 || img.height > 32768 ||
      static_cast<std::uint64_t>(img.width) * img.height > (std::uint64_t{1} << 26)) {
    // A started read holds libpng state that has to be released when it is abandoned.
    png_image_free(&img);
    return false;
  }
  // On a little-endian machine the bytes B, G, R, A read as the word 0xAARRGGBB, so the loop below
  // gets the colour with a mask and the alpha with a shift.
  img.format = PNG_FORMAT_BGRA;
  std::vector<std::uint32_t> buf(static_cast<std::size_t>(img.width) * img.height);
  if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) {
    png_image_free(&img);
    return false;
  }
  out->width = static_cast<std::int32_t>(img.width);
  out->height = static_cast<std::int32_t>(img.height);
  out->px.resize(buf.size());
  if (alpha) alpha->resize(buf.size());
  for (std::size_t i = 0; i < buf.size(); ++i) {
    out->px[i] = buf[i] & 0xFFFFFF;
    if (alpha) (*alpha)[i] = static_cast<std::uint8_t>(buf[i] >> 24);
  }
  return true;
}

bool save_png(const Pixels& pixels, const std::string& path) {
  std::vector<std::uint8_t> bytes;
  // Encoding comes before opening, so a picture that cannot be encoded does not truncate an
  // existing file.
  if (!encode_png(pixels, &bytes)) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so the file is closed even after a short write; its result also reports
  // data that failed to flush.
  return std::fclose(f) == 0 && ok;
}

bool load_png(const std::string& path, Pixels* out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  // An empty file arrives here with size 0 and is refused by the length check.
  return decode_png(bytes.data(), bytes.size(), out);
}

bool snapshot_png(HDC hdc, const std::string& path) {
  Pixels p;
  return read_pixels(hdc, &p) && save_png(p, path);
}

bool snapshot_window_png(HWND window, const std::string& path) {
  Pixels p;
  return window_pixels(window, &p) && save_png(p, path);
}

namespace {

// Read from the environment at each call, so a test can switch dumping on and off while running.
// An empty value counts as unset.
std::string dump_folder() {
  const char* d = std::getenv("KV_DUMP_PNG");
  return d && *d ? std::string(d) : std::string();
}

// Gives the label for dumped pictures: "shots/menu.png" becomes "menu". A name that is just ".png"
// is kept whole.
std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string b = slash == std::string::npos ? path : path.substr(slash + 1);
  if (b.size() > 4 && b.compare(b.size() - 4, 4, ".png") == 0) b.resize(b.size() - 4);
  return b;
}

}  // namespace

CompareResult compare_pixels(const Pixels& actual, const Pixels& expected, int tolerance, std::int64_t allowedPixels,
                             const std::string& name) {
  CompareResult r;
  const std::string dump = dump_folder();
  // Both pictures are kept before the size check, so a size mismatch can be looked at too.
  if (!dump.empty()) {
    save_png(actual, dump + "/" + name + ".png");
    save_png(expected, dump + "/" + name + ".expected.png");
  }
  // Pictures of different sizes are not compared by pixel: match stays false and no diff image is
  // written.
  if (actual.width != expected.width || actual.height != expected.height) {
    r.message = "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + " against " +
                std::to_string(expected.width) + "x" + std::to_string(expected.height);
    return r;
  }
  Pixels diff;
  diff.width = actual.width;
  diff.height = actual.height;
  diff.px.resize(actual.px.size());
  for (std::size_t i = 0; i < actual.px.size(); ++i) {
    const std::uint32_t a = actual.px[i], e = expected.px[i];
    int d = 0;
    // The distance of two pixels is their largest channel difference, not the sum: 0x102030
    // against 0x10283A differs by 0, 8 and 10, so d is 10.
    for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((e >> s) & 0xFF)));
    r.maxDelta = std::max(r.maxDelta, d);
    // A difference equal to the tolerance still passes.
    if (d > tolerance) {
      ++r.differing;
      diff.px[i] = 0xFF0000;
    } else {
      // A faded copy of the expected picture.
      const std::uint32_t g = (((e >> 16) & 0xFF) + ((e >> 8) & 0xFF) + (e & 0xFF)) / 3;
      // The grey mean 0 to 255 is squeezed into 192 to 255, so the faded picture stays light and
      // cannot be mistaken for a red mark.
      const std::uint32_t v = 192 + g / 4;
      diff.px[i] = (v << 16) | (v << 8) | v;
    }
  }
  r.match = r.differing <= allowedPixels;
  if (!r.match) {
    const std::string folder = dump.empty() ? std::string("/tmp") : dump;
    r.diffPath = folder + "/" + name + ".diff.png";
    save_png(diff, r.diffPath);
    r.message = std::to_string(r.differing) + " pixels differ (largest difference " + std::to_string(r.maxDelta) +
                "); see " + r.diffPath;
  }
  return r;
}

CompareResult compare_golden(const Pixels& actual, const std::string& goldenPath, int tolerance,
                             std::int64_t allowedPixels) {
  const char* update = std::getenv("KV_UPDATE_GOLDEN");
  // Only the exact value "1" rewrites the golden file. No comparison is made then, and match tells
  // whether the file was written.
  if (update && std::strcmp(update, "1") == 0) {
    CompareResult r;
    r.match = save_png(actual, goldenPath);
    r.message = r.match ? "golden written" : "golden not written: " + goldenPath;
    return r;
  }
  Pixels expected;
  // A golden file that is absent or does not decode fails the comparison rather than passing it.
  if (!load_png(goldenPath, &expected)) {
    CompareResult r;
    r.message = "no golden picture " + goldenPath;
    return r;
  }
  return compare_pixels(actual, expected, tolerance, allowedPixels, base_name(goldenPath));
}

}  // namespace kvp::gdi
