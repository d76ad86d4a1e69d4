#pragma once
// PNG reading and writing, PNG snapshots of DCs and windows, and the golden
// comparison of tests: a pixel differs when a channel is further than the
// tolerance; a differing picture leaves a diff image (differences in red over
// a faded copy). With KV_DUMP_PNG set to a folder, every compared picture is
// kept there for a person to look at; KV_UPDATE_GOLDEN=1 rewrites the golden
// files instead of comparing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/gdi/gdi.h"

namespace kvp::gdi {

// 8-bit RGB (alpha given: RGBA) PNG bytes.
KVP_API bool encode_png(const Pixels& pixels, std::vector<std::uint8_t>* out, const std::vector<std::uint8_t>* alpha = nullptr);
// Checked decoding of outside bytes; alpha (optional) receives one byte a pixel.
KVP_API bool decode_png(const std::uint8_t* bytes, std::size_t size, Pixels* out, std::vector<std::uint8_t>* alpha = nullptr);
// Host paths.
KVP_API bool save_png(const Pixels& pixels, const std::string& path);
KVP_API bool load_png(const std::string& path, Pixels* out);
KVP_API bool snapshot_png(HDC hdc, const std::string& path);
KVP_API bool snapshot_window_png(HWND window, const std::string& path);

struct CompareResult {
  bool match = false;
  std::int64_t differing = 0;  // pixels beyond the tolerance
  int maxDelta = 0;            // the largest channel difference
  std::string diffPath;        // the diff image, when one was written
  std::string message;
};

// name labels the kept pictures (KV_DUMP_PNG) and the diff image.
KVP_API CompareResult compare_pixels(const Pixels& actual, const Pixels& expected, int tolerance,
                                     std::int64_t allowedPixels, const std::string& name);
KVP_API CompareResult compare_golden(const Pixels& actual, const std::string& goldenPath, int tolerance,
                                     std::int64_t allowedPixels);

}  // namespace kvp::gdi
