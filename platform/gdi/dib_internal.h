#pragma once
// Device-independent bitmap formats: reading headers (trusted in-memory
// records and checked outside bytes) and converting rows to and from the
// 32-bit pixels drawing uses.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdi/internal.h"

namespace kvp::gdi::detail {

struct DibFormat {
  std::int32_t width = 0;
  std::int32_t height = 0;  // rows, positive
  bool topDown = false;
  std::uint16_t bpp = 0;
  std::uint32_t compression = BI_RGB;
  std::uint32_t masks[3] = {0, 0, 0};
  std::vector<std::uint32_t> palette;  // pixels of the colour table
  std::vector<RgbQuad> table;          // the table as given (RGB colours)
  std::int32_t rowBytes = 0;
  std::uint32_t sizeImage = 0;  // compressed data size
  BitmapInfoHeader header{};    // normalised 40-byte header
};

std::int32_t dib_row_bytes(std::int32_t width, std::uint32_t bpp);
// A trusted in-memory header and its table (DIB_PAL_COLORS through the DC's palette).
bool dib_format(const BitmapInfo* info, std::uint32_t usage, const DC* dc, DibFormat& out);
// Outside bytes: the header and table must fit in size; headerSize receives
// their length (where the bits start in a packed DIB).
bool dib_format_checked(const std::uint8_t* bytes, std::size_t size, DibFormat& out, std::size_t& headerSize);
// The bytes the rows need (uncompressed) or biSizeImage (compressed).
std::size_t dib_bits_size(const DibFormat& f, std::uint32_t lines);

// Decodes scans [start, start + lines) into out (width x height, top row
// first, untouched where the data leaves pixels undefined). bitsSize bounds
// every read. defined (optional) marks the pixels written (RLE skips).
bool dib_decode(const DibFormat& f, const std::uint8_t* bits, std::size_t bitsSize, std::uint32_t start,
                std::uint32_t lines, std::uint32_t* out, std::int32_t outStride, std::vector<std::uint8_t>* defined);
// Encodes scans [start, start + lines) from px into bits (uncompressed formats).
void dib_encode(const DibFormat& f, const std::uint32_t* px, std::int32_t stride, std::uint32_t start,
                std::uint32_t lines, std::uint8_t* bits);

// The default colour table of a depth (1: black, white; 4: the 16 VGA
// colours; 8: the halftone cube).
std::vector<RgbQuad> default_table(std::uint16_t bpp);

HGDIOBJ stock_bitmap();

}  // namespace kvp::gdi::detail
