// Bitmaps and device-independent bitmaps: creation, formats, conversion of
// rows, reading packed DIBs and .bmp files from outside bytes.
#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "platform/gdi/dib_internal.h"

namespace kvp::gdi {
namespace detail {

namespace {

// Turns DIB headers, colour tables and pixel rows into bitmaps and back. A header is first parsed
// into a DibFormat, by dib_format from caller memory or by dib_format_checked from a byte range of
// known size; both end in finish_format, which validates it and derives the rest. dib_decode and
// dib_encode then convert between DIB rows and 32-bit pixels, 0xRRGGBB with row 0 at the top. A
// section keeps DIB bits beside such pixels, joined by sync_in and sync_out, unless both share one
// buffer.
constexpr std::int32_t kMaxSide = 32768;
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;

// Builds the value byte by byte, low byte first, so p needs no alignment.
std::uint16_t rd16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t rd32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Takes 64-bit sides so that neither the product nor a negated 32-bit side can overflow. The area
// limit is tighter than the two side limits together: 16384 x 16384 is exactly 2^28 and passes,
// 32768 x 32768 does not.
bool sane_size(std::int64_t w, std::int64_t h) { return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels; }

// Extracts the field under mask and scales it to 0..255. Narrow fields are scaled with rounding so
// that their maximum becomes 255: with mask 0x7C00, v = 0x4000 gives x = 16 and (16 * 255 + 15) /
// 31 = 132. Fields of eight bits or more keep their top eight. A zero mask means the channel is
// absent and reads as 0.
std::uint32_t channel(std::uint32_t v, std::uint32_t mask) {
  if (!mask) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  std::uint32_t x = (v & mask) >> shift;
  if (bits >= 8) return x >> (bits - 8);
  const std::uint32_t max = (1u << bits) - 1;
  return (x * 255 + max / 2) / max;
}

// The way back from channel: drops the low bits of an 8-bit value and moves the rest under the
// mask. 132 with mask 0x7C00 becomes 132 >> 3 = 16, then 0x4000 again. The final AND keeps a field
// from spilling into its neighbours.
std::uint32_t unchannel(std::uint32_t v8, std::uint32_t mask) {
  if (!mask) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  std::uint32_t x = bits >= 8 ? (v8 << (bits - 8)) : (v8 >> (8 - bits));
  return (x << shift) & mask;
}

std::uint32_t quad_pixel(const RgbQuad& q) {
  return (static_cast<std::uint32_t>(q.rgbRed) << 16) | (static_cast<std::uint32_t>(q.rgbGreen) << 8) | q.rgbBlue;
}

// 16-bit pixels default to five bits per channel with the top bit unused; every other depth gets
// 0xRRGGBB.
void default_masks(std::uint16_t bpp, std::uint32_t* m) {
  if (bpp == 16) {
    m[0] = 0x7C00;
    m[1] = 0x03E0;
    m[2] = 0x001F;
  } else {
    m[0] = 0xFF0000;
    m[1] = 0x00FF00;
    m[2] = 0x0000FF;
  }
}

// Common last step of both parsers. It expects size, depth, compression, masks and table to be
// set, refuses combinations that the row code cannot handle, and then derives rowBytes, palette
// and a fresh 40-byte header. On false these derived fields are not filled in, so the format must
// not be used.
bool finish_format(DibFormat& f) {
  if (!sane_size(f.width, f.height)) return false;
  switch (f.bpp) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return false;
  }
  switch (f.compression) {
    // Uncompressed rows have fixed layouts, so masks set earlier are overwritten here.
    case BI_RGB: default_masks(f.bpp, f.masks); break;
    case BI_RLE8:
      // Run-length data is decoded from the bottom row upwards, so a top-down picture is refused.
      if (f.bpp != 8 || f.topDown) return false;
      break;
    case BI_RLE4:
      if (f.bpp != 4 || f.topDown) return false;
      break;
    case BI_BITFIELDS:
      if (f.bpp != 16 && f.bpp != 32) return false;
      // Masks that are all zero count as not given.
      if (!f.masks[0] && !f.masks[1] && !f.masks[2]) default_masks(f.bpp, f.masks);
      break;
    default: return false;
  }
  f.rowBytes = dib_row_bytes(f.width, f.bpp);
  // Cleared first because create_dib_section runs this a second time on the same format; otherwise
  // the palette would hold its entries twice.
  f.palette.clear();
  for (const RgbQuad& q : f.table) f.palette.push_back(quad_pixel(q));
  BitmapInfoHeader& h = f.header;
  h = BitmapInfoHeader{};
  h.biSize = 40;
  h.biWidth = f.width;
  h.biHeight = f.topDown ? -f.height : f.height;
  h.biPlanes = 1;
  h.biBitCount = f.bpp;
  h.biCompression = f.compression;
  // Compressed data has no size that follows from the dimensions, so the header's figure is passed
  // on. For the rest the product fits 32 bits: at most 2^28 pixels of four bytes, plus row
  // padding.
  h.biSizeImage = f.compression == BI_RLE4 || f.compression == BI_RLE8
                      ? f.sizeImage
                      : static_cast<std::uint32_t>(f.rowBytes) * static_cast<std::uint32_t>(f.height);
  h.biClrUsed = f.bpp <= 8 ? static_cast<std::uint32_t>(f.table.size()) : 0;
  return true;
}

}  // namespace

// Rows are padded to whole 32-bit units. Three pixels of 24 bits are 72 bits: (72 + 31) / 32 = 3
// units, or 12 bytes, of which 9 carry pixels. The sum is made in 64 bits so that a wide row does
// not overflow before the division.
std::int32_t dib_row_bytes(std::int32_t width, std::uint32_t bpp) {
  return static_cast<std::int32_t>(((static_cast<std::int64_t>(width) * bpp + 31) / 32) * 4);
}

std::vector<RgbQuad> default_table(std::uint16_t bpp) {
  std::vector<RgbQuad> t;
  if (bpp == 1) {
    t.push_back({0, 0, 0, 0});
    t.push_back({255, 255, 255, 0});
  } else if (bpp == 4) {
    static const std::uint8_t vga[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                            {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                            {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                            {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    // The list above is written red, green, blue, while RgbQuad stores blue first.
    for (const auto& c : vga) t.push_back({c[2], c[1], c[0], 0});
  } else if (bpp == 8) {
    // A cube of six levels per channel, 0 to 255 in steps of 51, fills entries 0 to 215 with blue
    // changing fastest.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b)
          t.push_back({static_cast<std::uint8_t>(b * 51), static_cast<std::uint8_t>(g * 51),
                       static_cast<std::uint8_t>(r * 51), 0});
    // The 40 entries left are a grey ramp: entry 216 gives 0, entry 236 gives 20 * 255 / 39 = 130
    // and entry 255 gives 255.
    while (t.size() < 256) {
      const auto v = static_cast<std::uint8_t>((t.size() - 216) * 255 / 39);
      t.push_back({v, v, v, 0});
    }
  }
  return t;
}

// Parses a header in the caller's memory. No size is passed, so the header, its masks and its
// colour table must all be present and readable. dc matters only for DIB_PAL_COLORS and may be
// null. f is reset first, so nothing of an earlier format survives.
bool dib_format(const BitmapInfo* info, std::uint32_t usage, const DC* dc, DibFormat& f) {
  if (!info) return false;
  const BitmapInfoHeader& h = info->bmiHeader;
  f = DibFormat();
  const RgbQuad* table = info->bmiColors;
  if (h.biSize == 12) {
    // A core header: 16-bit width and height, 3-byte table entries.
    const auto* p = reinterpret_cast<const std::uint8_t*>(info);
    // Sign extension turns a core width or height above 32767 into a negative number, which
    // sane_size then refuses.
    f.width = static_cast<std::int16_t>(rd16(p + 4));
    const std::int32_t hh = static_cast<std::int16_t>(rd16(p + 6));
    f.height = hh;
    f.bpp = rd16(p + 10);
    if (f.bpp <= 8) {
      const std::uint8_t* t = p + 12;
      for (std::uint32_t i = 0; i < (1u << f.bpp); ++i) f.table.push_back({t[3 * i], t[3 * i + 1], t[3 * i + 2], 0});
    }
    return finish_format(f);
  }
  if (h.biSize < 40) return false;
  f.width = h.biWidth;
  // A negative height marks rows stored top to bottom; from here on height is positive and topDown
  // carries the order.
  f.topDown = h.biHeight < 0;
  f.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  f.bpp = h.biBitCount;
  f.compression = h.biCompression;
  f.sizeImage = h.biSizeImage;
  if (f.compression == BI_BITFIELDS) {
    // Headers of 52 bytes or more contain the masks at offset 40. Shorter ones are followed by
    // them, which for a 40-byte header is the same place.
    const auto* m = h.biSize >= 52 ? reinterpret_cast<const std::uint8_t*>(info) + 40
                                   : reinterpret_cast<const std::uint8_t*>(info) + h.biSize;
    f.masks[0] = rd32(m);
    f.masks[1] = rd32(m + 4);
    f.masks[2] = rd32(m + 8);
  }
  if (f.bpp <= 8 && f.bpp > 0) {
    // Zero means a full table. A larger claim is cut to what the depth can index: 300 entries at 8
    // bits become 256, and 0 entries at 4 bits become 16.
    std::uint32_t n = h.biClrUsed ? h.biClrUsed : (1u << f.bpp);
    n = std::min<std::uint32_t>(n, 1u << f.bpp);
    table = reinterpret_cast<const RgbQuad*>(reinterpret_cast<const std::uint8_t*>(info) + h.biSize);
    // Here the table is a list of 16-bit indexes into the DC's logical palette. An index with no
    // entry, or a DC without a palette, yields black instead of being skipped, so that later
    // entries keep their positions.
    if (usage == DIB_PAL_COLORS) {
      const auto* idx = reinterpret_cast<const std::uint16_t*>(table);
      const Palette* pal = dc ? dc->st.palette.get() : nullptr;
      for (std::uint32_t i = 0; i < n; ++i) {
        RgbQuad q{0, 0, 0, 0};
        if (pal && idx[i] < pal->entries.size()) {
          const PaletteEntry& e = pal->entries[idx[i]];
          q = {e.peBlue, e.peGreen, e.peRed, 0};
        }
        f.table.push_back(q);
      }
    } else {
      f.table.assign(table, table + n);
    }
  }
  return finish_format(f);
}

// Parses a header from bytes of known length and reads nothing beyond size. On success headerSize
// is the offset at which the pixel bits start, past masks and table; on failure it is left as it
// was. Only the header part is checked, so callers must still compare the bits with what remains.
bool dib_format_checked(const std::uint8_t* p, std::size_t size, DibFormat& f, std::size_t& headerSize) {
  f = DibFormat();
  // Twelve bytes are the shortest header, and enough for every fixed field read in the core
  // branch.
  if (!p || size < 12) return false;
  const std::uint32_t hs = rd32(p);
  std::size_t pos;
  if (hs == 12) {
    f.width = rd16(p + 4);
    f.height = rd16(p + 6);
    f.bpp = rd16(p + 10);
    pos = 12;
    if (f.bpp <= 8 && f.bpp > 0) {
      const std::size_t n = std::size_t{1} << f.bpp;
      if (size - pos < 3 * n) return false;
      for (std::size_t i = 0; i < n; ++i) f.table.push_back({p[pos + 3 * i], p[pos + 3 * i + 1], p[pos + 3 * i + 2], 0});
      pos += 3 * n;
    }
  } else {
    // At least 40 bytes in range covers the fixed fields up to offset 35, and hs <= size keeps
    // every later size - pos from wrapping around.
    if (hs < 40 || hs > size) return false;
    f.width = static_cast<std::int32_t>(rd32(p + 4));
    const auto hh = static_cast<std::int32_t>(rd32(p + 8));
    // This value has no positive counterpart in 32 bits, so it must be refused before the negation
    // below.
    if (hh == INT32_MIN) return false;
    f.topDown = hh < 0;
    f.height = hh < 0 ? -hh : hh;
    f.bpp = rd16(p + 14);
    f.compression = rd32(p + 16);
    f.sizeImage = rd32(p + 20);
    const std::uint32_t used = rd32(p + 32);
    pos = hs;
    if (f.compression == BI_BITFIELDS) {
      if (hs >= 52) {
        f.masks[0] = rd32(p + 40);
        f.masks[1] = rd32(p + 44);
        f.masks[2] = rd32(p + 48);
      } else {
        // The three masks come after a short header and must be stepped over, or the table would
        // be read from them.
        if (size - pos < 12) return false;
        f.masks[0] = rd32(p + pos);
        f.masks[1] = rd32(p + pos + 4);
        f.masks[2] = rd32(p + pos + 8);
        pos += 12;
      }
    }
    std::size_t n = 0;
    if (f.bpp <= 8 && f.bpp > 0) {
      n = used ? used : (std::size_t{1} << f.bpp);
    } else {
      n = used;  // an optional table, skipped
    }
    // Dividing the remaining bytes by four, instead of multiplying n, keeps a huge claimed count
    // from overflowing the test.
    if (n > 4096 || (size - pos) / 4 < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* q = p + pos + 4 * i;
      // Entries beyond the depth's range are not kept, yet pos below moves past all n of them, as
      // the bits begin after the whole table.
      if (f.bpp <= 8 && i < (std::size_t{1} << f.bpp)) f.table.push_back({q[0], q[1], q[2], 0});
    }
    pos += 4 * n;
  }
  if (!finish_format(f)) return false;
  // Compressed pixels can claim far more than their bytes hold: such a
  // picture is refused before its rows are allocated.
  if ((f.compression == BI_RLE4 || f.compression == BI_RLE8) &&
      static_cast<std::int64_t>(f.width) * f.height > std::max<std::int64_t>(std::int64_t{1} << 22, static_cast<std::int64_t>(size) * 1024)) {
    // The cap is the greater of 4194304 pixels and 1024 pixels per input byte, so 10000 bytes may
    // describe up to 10240000 pixels.
    return false;
  }
  headerSize = pos;
  return true;
}

// For compressed data lines has no effect: the size is the one the header states, which may be 0.
std::size_t dib_bits_size(const DibFormat& f, std::uint32_t lines) {
  if (f.compression == BI_RLE4 || f.compression == BI_RLE8) return f.sizeImage;
  return static_cast<std::size_t>(f.rowBytes) * lines;
}

namespace {

// Expands RLE4 or RLE8 data into out. The input is a series of byte pairs: a count above 0 repeats
// a value, a count of 0 introduces an escape. Pixels that the data skips are not written, so out
// keeps what it held there, and defined, if given, gets a 1 for each pixel that was written. False
// means that an escape was cut short; pixels decoded before it remain in out.
bool decode_rle(const DibFormat& f, const std::uint8_t* bits, std::size_t size, std::uint32_t* out,
                std::int32_t outStride, std::vector<std::uint8_t>* defined) {
  const bool four = f.compression == BI_RLE4;
  std::int32_t x = 0, y = f.height - 1;  // bottom-up
  std::size_t i = 0;
  auto put = [&](std::uint32_t index) {
    // Runs may go past the edge of the picture. Such pixels are dropped, but x still advances, as
    // the row changes only on an escape.
    if (x >= 0 && x < f.width && y >= 0 && y < f.height) {
      out[static_cast<std::ptrdiff_t>(y) * outStride + x] = index < f.palette.size() ? f.palette[index] : 0;
      if (defined) (*defined)[static_cast<std::size_t>(y) * f.width + x] = 1;
    }
    ++x;
  };
  // A pair needs two bytes. Data that ends without an end-of-bitmap mark counts as complete, and a
  // single leftover byte is ignored.
  while (i + 1 < size) {
    const std::uint8_t n = bits[i], c = bits[i + 1];
    i += 2;
    if (n > 0) {
      // In RLE4 the byte holds two colours used in turn, high half first: n = 5 with c = 0x12
      // gives 1, 2, 1, 2, 1.
      for (int k = 0; k < n; ++k) put(four ? ((k & 1) ? (c & 0x0F) : (c >> 4)) : c);
      continue;
    }
    if (c == 0) {  // end of line
      x = 0;
      --y;
    } else if (c == 1) {  // end of bitmap
      return true;
    } else if (c == 2) {  // delta
      if (i + 1 >= size) return false;
      // The two bytes move the position right and up; y falls because row 0 is the top one.
      x += bits[i];
      y -= bits[i + 1];
      i += 2;
    } else {  // absolute run of c pixels
      const std::size_t bytes = four ? (c + 1) / 2 : c;
      // Literal runs are padded to an even number of bytes: five RLE4 pixels take 3 bytes and
      // occupy 4.
      const std::size_t padded = (bytes + 1) & ~std::size_t{1};
      if (size - i < bytes) return false;
      for (int k = 0; k < c; ++k) put(four ? ((k & 1) ? (bits[i + k / 2] & 0x0F) : (bits[i + k / 2] >> 4)) : bits[i + k]);
      // The padding byte may be missing at the very end of the data, so the step is cut to what is
      // left.
      i += std::min(padded, size - i);
    }
    // Past the top row nothing more can be stored, so the rest of the data is not examined.
    if (y < 0) return true;
  }
  return true;
}

}  // namespace

namespace {

// Blue, green, red bytes into pixels (the rows never overlap the pixels, so
// the loop runs in vector registers).
KVP_PIXEL_CLONES void bgr_row(const std::uint8_t* __restrict row,
                                                               std::uint32_t* __restrict o, std::int32_t width) {
  for (std::int32_t x = 0; x < width; ++x) {
    const std::uint8_t* q = row + 3 * x;
    o[x] = (static_cast<std::uint32_t>(q[2]) << 16) | (static_cast<std::uint32_t>(q[1]) << 8) | q[0];
  }
}

// One uncompressed row of f into width pixels at o.
void decode_row(const DibFormat& f, const std::uint8_t* row, std::uint32_t* o) {
  // No case for other depths: finish_format lets only these six through. A colour index beyond the
  // palette gives 0, so a short table cannot cause a read outside it.
  switch (f.bpp) {
    case 8: {
      const std::uint32_t* table = f.palette.data();
      const std::size_t entries = f.palette.size();
      for (std::int32_t x = 0; x < f.width; ++x) o[x] = row[x] < entries ? table[row[x]] : 0;
      break;
    }
    case 1:
    case 4: {
      const std::uint32_t per = 8 / f.bpp, mask = (1u << f.bpp) - 1;
      for (std::int32_t x = 0; x < f.width; ++x) {
        const std::uint8_t byte = row[x / per];
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0; at 1 bit, x = 0 shifts by 7.
        const std::uint32_t idx = (byte >> (8 - f.bpp * (x % per + 1))) & mask;
        o[x] = idx < f.palette.size() ? f.palette[idx] : 0;
      }
      break;
    }
    case 16:
      for (std::int32_t x = 0; x < f.width; ++x) {
        const std::uint32_t v = rd16(row + 2 * x);
        o[x] = (channel(v, f.masks[0]) << 16) | (channel(v, f.masks[1]) << 8) | channel(v, f.masks[2]);
      }
      break;
    case 24: bgr_row(row, o, f.width); break;
    case 32:
      if (f.compression == BI_RGB) {
        // Copies the whole 32-bit unit, so the top byte survives; the masked branch below keeps
        // only the three colour channels.
        for (std::int32_t x = 0; x < f.width; ++x) o[x] = rd32(row + 4 * x);
      } else {
        for (std::int32_t x = 0; x < f.width; ++x) {
          const std::uint32_t v = rd32(row + 4 * x);
          o[x] = (channel(v, f.masks[0]) << 16) | (channel(v, f.masks[1]) << 8) | channel(v, f.masks[2]);
        }
      }
      break;
  }
}

}  // namespace

// Decodes lines scans into out, an image of f.height rows in which row 0 is the top one. bits
// points at scan number start, not at scan 0, and outStride counts pixels and may be negative.
// lines is cut at the picture's end. For compressed formats start and lines are ignored and the
// whole picture is decoded.
bool dib_decode(const DibFormat& f, const std::uint8_t* bits, std::size_t bitsSize, std::uint32_t start,
                std::uint32_t lines, std::uint32_t* out, std::int32_t outStride, std::vector<std::uint8_t>* defined) {
  if (!bits) return false;
  // The map is f.width wide whatever outStride is; callers must index it that way.
  if (defined) defined->assign(static_cast<std::size_t>(f.width) * f.height, 0);
  if (f.compression == BI_RLE4 || f.compression == BI_RLE8) {
    // A stated size of 0 means unknown, so all bytes given are used; otherwise the smaller figure
    // applies.
    return decode_rle(f, bits, std::min<std::size_t>(bitsSize, f.sizeImage ? f.sizeImage : bitsSize), out,
                      outStride, defined);
  }
  if (start >= static_cast<std::uint32_t>(f.height)) return false;
  lines = std::min<std::uint32_t>(lines, static_cast<std::uint32_t>(f.height) - start);
  // Checked before the first row is written, so a short buffer leaves out untouched. finish_format
  // has made rowBytes at least 4.
  if (bitsSize / static_cast<std::size_t>(f.rowBytes) < lines) return false;
  for (std::uint32_t s = 0; s < lines; ++s) {
    const std::uint32_t scan = start + s;
    // In a bottom-up picture of 10 rows, scan 0 is row 9 and scan 9 is row 0.
    const std::int32_t y = f.topDown ? static_cast<std::int32_t>(scan) : f.height - 1 - static_cast<std::int32_t>(scan);
    const std::uint8_t* row = bits + static_cast<std::size_t>(s) * f.rowBytes;
    std::uint32_t* o = out + static_cast<std::ptrdiff_t>(y) * outStride;
    if (defined) std::fill_n(defined->begin() + static_cast<std::ptrdiff_t>(y) * f.width, f.width, 1);
    decode_row(f, row, o);
  }
  return true;
}

// The reverse of dib_decode for uncompressed rows, with the same scan numbering. bits receives
// scan start first and must have room for rowBytes per line written. A start beyond the picture
// writes nothing.
void dib_encode(const DibFormat& f, const std::uint32_t* px, std::int32_t stride, std::uint32_t start,
                std::uint32_t lines, std::uint8_t* bits) {
  if (start >= static_cast<std::uint32_t>(f.height)) return;
  lines = std::min<std::uint32_t>(lines, static_cast<std::uint32_t>(f.height) - start);
  std::unordered_map<std::uint32_t, std::uint32_t> nearest;
  // Finds the palette entry with the smallest squared distance in red, green and blue; on a tie
  // the lowest index wins. Results are remembered for this call, so each distinct colour is
  // searched for once. An empty palette yields index 0.
  auto index_of = [&](std::uint32_t p) -> std::uint32_t {
    // The top byte is no part of the colour; left in, it would split one colour into several cache
    // entries.
    p &= 0xFFFFFF;
    auto it = nearest.find(p);
    if (it != nearest.end()) return it->second;
    std::uint32_t best = 0;
    std::int64_t bestD = INT64_MAX;
    for (std::uint32_t i = 0; i < f.palette.size(); ++i) {
      const std::uint32_t q = f.palette[i];
      const std::int64_t dr = static_cast<std::int64_t>((p >> 16) & 0xFF) - ((q >> 16) & 0xFF);
      const std::int64_t dg = static_cast<std::int64_t>((p >> 8) & 0xFF) - ((q >> 8) & 0xFF);
      const std::int64_t db = static_cast<std::int64_t>(p & 0xFF) - (q & 0xFF);
      const std::int64_t d = dr * dr + dg * dg + db * db;
      if (d < bestD) {
        bestD = d;
        best = i;
        if (d == 0) break;
      }
    }
    nearest.emplace(p, best);
    return best;
  };
  for (std::uint32_t s = 0; s < lines; ++s) {
    const std::uint32_t scan = start + s;
    const std::int32_t y = f.topDown ? static_cast<std::int32_t>(scan) : f.height - 1 - static_cast<std::int32_t>(scan);
    std::uint8_t* row = bits + static_cast<std::size_t>(s) * f.rowBytes;
    const std::uint32_t* p = px + static_cast<std::ptrdiff_t>(y) * stride;
    switch (f.bpp) {
      case 1:
      case 4:
      case 8: {
        // Needed because the indexes are ORed into the bytes below; it also clears the padding at
        // the row's end.
        std::memset(row, 0, static_cast<std::size_t>(f.rowBytes));
        const std::uint32_t per = 8 / f.bpp;
        for (std::int32_t x = 0; x < f.width; ++x) {
          const std::uint32_t idx = index_of(p[x]);
          row[x / per] = static_cast<std::uint8_t>(row[x / per] | (idx << (8 - f.bpp * (x % per + 1))));
        }
        break;
      }
      case 16:
        for (std::int32_t x = 0; x < f.width; ++x) {
          const std::uint32_t v = unchannel((p[x] >> 16) & 0xFF, f.masks[0]) | unchannel((p[x] >> 8) & 0xFF, f.masks[1]) |
                                  unchannel(p[x] & 0xFF, f.masks[2]);
          row[2 * x] = static_cast<std::uint8_t>(v);
          row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        // Zeroes the padding so that no old bytes remain in the output: three 16-bit pixels use 6
        // of 8 bytes.
        std::memset(row + 2 * f.width, 0, static_cast<std::size_t>(f.rowBytes - 2 * f.width));
        break;
      case 24:
        for (std::int32_t x = 0; x < f.width; ++x) {
          row[3 * x] = static_cast<std::uint8_t>(p[x]);
          row[3 * x + 1] = static_cast<std::uint8_t>(p[x] >> 8);
          row[3 * x + 2] = static_cast<std::uint8_t>(p[x] >> 16);
        }
        std::memset(row + 3 * f.width, 0, static_cast<std::size_t>(f.rowBytes - 3 * f.width));
        break;
      case 32:
        for (std::int32_t x = 0; x < f.width; ++x) {
          std::uint32_t v = p[x];
          // With masks only the masked bits are written. Plain 32-bit rows keep the pixel's top
          // byte, as decode_row does.
          if (f.compression == BI_BITFIELDS) {
            v = unchannel((p[x] >> 16) & 0xFF, f.masks[0]) | unchannel((p[x] >> 8) & 0xFF, f.masks[1]) |
                unchannel(p[x] & 0xFF, f.masks[2]);
          }
          row[4 * x] = static_cast<std::uint8_t>(v);
          row[4 * x + 1] = static_cast<std::uint8_t>(v >> 8);
          row[4 * x + 2] = static_cast<std::uint8_t>(v >> 16);
          row[4 * x + 3] = static_cast<std::uint8_t>(v >> 24);
        }
        break;
    }
  }
}

// ---- Bitmap records ------------------------------------------------------------------------

void Bitmap::allocate(std::int32_t w, std::int32_t h, bool isMono) {
  width = w;
  height = h;
  mono = isMono;
  own.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  // Taken only after assign, which may move the storage; a pointer from before would dangle.
  px = own.data();
  stride = w;
}

namespace {
// Rebuilds the format from the bitmap's own fields. The palette is derived from colors each time,
// so a table changed by set_dib_color_table takes effect at the next sync_in or sync_out.
DibFormat format_of(const Bitmap& b) {
  DibFormat f;
  f.width = b.width;
  f.height = b.height;
  f.topDown = b.topDown;
  f.bpp = b.bih.biBitCount;
  f.compression = b.bih.biCompression;
  std::memcpy(f.masks, b.masks, sizeof f.masks);
  f.table = b.colors;
  for (const RgbQuad& q : b.colors) f.palette.push_back(quad_pixel(q));
  f.rowBytes = b.rowBytes;
  return f;
}
}  // namespace

void Bitmap::sync_in() {
  // A direct section draws straight into its bits, so there is no second copy to refresh.
  if (!dib || direct) return;
  DibFormat f = format_of(*this);
  dib_decode(f, bits, static_cast<std::size_t>(rowBytes) * height, 0, static_cast<std::uint32_t>(height), px, stride,
             nullptr);
}

// Writes px back into the section's bits, the opposite of sync_in. Where the format is coarser
// than 32 bits this loses detail: colours become the nearest table entry or lose their low bits.
void Bitmap::sync_out() {
  if (!dib || direct) return;
  DibFormat f = format_of(*this);
  dib_encode(f, px, stride, 0, static_cast<std::uint32_t>(height), bits);
}

// Returns a bitmap filled with zeros that has no handle yet; add_object gives it one.
std::shared_ptr<Bitmap> make_bitmap(std::int32_t w, std::int32_t h, bool isMono) {
  auto b = std::make_shared<Bitmap>();
  b->allocate(w, h, isMono);
  return b;
}

// The result only points into the bitmap, so it must not outlive it, and its stride may be
// negative.
Raster raster_of(const Bitmap& b) { return Raster{b.px, b.stride, b.width, b.height, b.mono}; }

namespace {

// Builds a section from a finished format. ownBits holds the rows in DIB layout, and bits points
// into it and is what create_dib_section gives to the caller, so that vector must not be resized
// later.
std::shared_ptr<Bitmap> make_section(const DibFormat& f) {
  auto b = std::make_shared<Bitmap>();
  b->dib = true;
  b->width = f.width;
  b->height = f.height;
  b->topDown = f.topDown;
  b->bih = f.header;
  b->bih.biCompression = f.compression == BI_BITFIELDS ? BI_BITFIELDS : BI_RGB;
  b->colors = f.table;
  std::memcpy(b->masks, f.masks, sizeof b->masks);
  b->rowBytes = f.rowBytes;
  b->ownBits.assign(static_cast<std::size_t>(f.rowBytes) * f.height, 0);
  b->bits = b->ownBits.data();
  // Such rows already have the layout of px: 32-bit units, 0xRRGGBB, without padding. Plain BI_RGB
  // qualifies too, since finish_format gave it these masks.
  const bool standard32 =
      f.bpp == 32 && b->masks[0] == 0xFF0000 && b->masks[1] == 0xFF00 && b->masks[2] == 0xFF;
  if (standard32) {
    b->direct = true;
    auto* base = reinterpret_cast<std::uint32_t*>(b->bits);
    // In a bottom-up section row 0 is stored last, so px starts there and the stride is negative.
    // With width 4 and height 3, px is base + 8 and the stride -4, which puts row 2 at base.
    b->px = f.topDown ? base : base + static_cast<std::ptrdiff_t>(f.height - 1) * f.width;
    b->stride = f.topDown ? f.width : -f.width;
  } else {
    b->own.assign(static_cast<std::size_t>(f.width) * f.height, 0);
    b->px = b->own.data();
    b->stride = f.width;
    b->mono = false;
  }
  return b;
}

}  // namespace

}  // namespace detail

using namespace detail;

HBITMAP create_bitmap(std::int32_t width, std::int32_t height, std::uint32_t planes, std::uint32_t bitsPerPixel,
                      const void* bits) {
  // An empty size yields the shared stock bitmap instead of an error, and any bits passed are not
  // looked at.
  if (width == 0 || height == 0) return stock_bitmap();
  // Widened to 64 bits before abs, as the lowest 32-bit value has no positive form. Only sizes
  // that pass this test reach the 32-bit abs below.
  if (!sane_size(std::abs(static_cast<std::int64_t>(width)), std::abs(static_cast<std::int64_t>(height))) ||
      planes == 0 || planes > 32 || bitsPerPixel > 32) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  width = std::abs(width);
  height = std::abs(height);
  // Just one plane of one bit makes a monochrome bitmap; any other combination is stored with
  // 32-bit pixels.
  const bool isMono = planes * bitsPerPixel == 1;
  auto b = make_bitmap(width, height, isMono);
  HBITMAP h = add_object(b);
  if (h && bits) {
    // Rows are padded to 16 bits here, not to 32 as in a DIB: 17 monochrome pixels take 4 bytes.
    // set_bitmap_bits computes the same figure, and the two must agree or the last rows are left
    // unset.
    const std::int32_t rowBytes = ((width * (isMono ? 1 : 32) + 15) / 16) * 2;
    set_bitmap_bits(h, static_cast<std::uint32_t>(rowBytes * height), bits);
  }
  return h;
}

HBITMAP create_compatible_bitmap(HDC hdc, std::int32_t width, std::int32_t height) {
  auto dc = dc_of(hdc);
  if (!dc) return nullptr;
  if (width == 0 || height == 0) return stock_bitmap();
  // Monochrome only for a memory DC that holds a 1-bit bitmap; every other DC gets 32-bit pixels.
  const bool isMono = dc->kind == DcKind::Memory && dc->bitmap && (dc->bitmap->mono || dc->bitmap->bits_pixel() == 1);
  return create_bitmap(width, height, 1, isMono ? 1 : 32, nullptr);
}

HBITMAP create_discardable_bitmap(HDC hdc, std::int32_t width, std::int32_t height) {
  return create_compatible_bitmap(hdc, width, height);
}

// Creates a bitmap whose bits the caller can address directly. Compressed formats are refused,
// since such rows have no fixed place in memory. The last two parameters are not used. On failure
// to parse the format, *bits is set to null.
HBITMAP create_dib_section(HDC hdc, const BitmapInfo* info, std::uint32_t usage, void** bits, void*, std::uint32_t) {
  std::shared_ptr<DC> dc = hdc ? dc_of(hdc) : nullptr;
  DibFormat f;
  if (!dib_format(info, usage, dc.get(), f) || f.compression == BI_RLE4 || f.compression == BI_RLE8) {
    set_error(ERROR_INVALID_PARAMETER);
    if (bits) *bits = nullptr;
    return nullptr;
  }
  if (f.bpp <= 8 && f.table.empty()) f.table = default_table(f.bpp);
  finish_format(f);
  auto b = make_section(f);
  // The pointer refers to storage inside the bitmap and is valid only as long as the bitmap
  // exists.
  if (bits) *bits = b->bits;
  return add_object(b);
}

HBITMAP create_di_bitmap(HDC hdc, const BitmapInfoHeader* header, std::uint32_t init, const void* bits,
                         const BitmapInfo* info, std::uint32_t usage) {
  if (!header) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::int32_t w = header->biWidth, h = header->biHeight;
  if (header->biSize == 12) {
    // A core header holds 16-bit sizes at offsets 4 and 6, so the fields read above do not apply
    // to it.
    const auto* p = reinterpret_cast<const std::uint8_t*>(header);
    w = static_cast<std::int16_t>(rd16(p + 4));
    h = static_cast<std::int16_t>(rd16(p + 6));
  }
  if (h < 0) h = -h;
  // A device bitmap of the DC's format (monochrome for a 1-bit header on a
  // monochrome DC, colour otherwise).
  HBITMAP bm = create_compatible_bitmap(hdc, w, h);
  // Without a valid DC there is no format to follow, so a 32-bit bitmap is made.
  if (!bm) {
    bm = create_bitmap(w, h, 1, 32, nullptr);
    if (!bm) return nullptr;
  }
  // The number of rows set is not examined: if none can be decoded the caller still gets the
  // bitmap, with its pixels at zero.
  if ((init & CBM_INIT) && bits && info) set_dib_bits(hdc, bm, 0, static_cast<std::uint32_t>(h), bits, info, usage);
  return bm;
}

// Copies the pixels out from the top row down, rows padded to 16 bits. A null out asks for the
// full size in bytes; otherwise the result is the number of bytes written.
std::int32_t get_bitmap_bits(HBITMAP bitmap, std::int32_t size, void* out) {
  auto b = get<Bitmap>(bitmap, OBJ_BITMAP);
  if (!b || size < 0) return 0;
  SurfaceUse use(b, false);
  const std::uint16_t bpp = b->mono ? 1 : 32;
  const std::int32_t rowBytes = ((b->width * bpp + 15) / 16) * 2;
  const std::int32_t total = rowBytes * b->height;
  if (!out) return total;
  auto* o = static_cast<std::uint8_t*>(out);
  const std::int32_t n = std::min(size, total);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
  std::int32_t written = 0;
  for (std::int32_t y = 0; y < b->height && written < n; ++y) {
    std::fill(row.begin(), row.end(), 0);
    const std::uint32_t* p = b->px + static_cast<std::ptrdiff_t>(y) * b->stride;
    for (std::int32_t x = 0; x < b->width; ++x) {
      if (bpp == 1) {
        // Any pixel other than black sets its bit, with the leftmost pixel in the highest bit.
        if (p[x] & 0xFFFFFF) row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
      } else {
        std::memcpy(&row[4 * x], &p[x], 4);
      }
    }
    // The last row may be cut: with two 32-bit pixels per row and size 12, the first row gives 8
    // bytes and the second 4.
    const std::int32_t k = std::min(rowBytes, n - written);
    std::memcpy(o + written, row.data(), static_cast<std::size_t>(k));
    written += k;
  }
  return written;
}

// The counterpart of get_bitmap_bits, but it takes whole rows only. With 8-byte rows and size 12,
// one row is stored, the other 4 bytes are ignored and the result is 8.
std::int32_t set_bitmap_bits(HBITMAP bitmap, std::uint32_t size, const void* bits) {
  auto b = get<Bitmap>(bitmap, OBJ_BITMAP);
  if (!b || !bits) return 0;
  SurfaceUse use(b, true);
  const std::uint16_t bpp = b->mono ? 1 : 32;
  const std::int32_t rowBytes = ((b->width * bpp + 15) / 16) * 2;
  const auto* in = static_cast<const std::uint8_t*>(bits);
  std::uint32_t used = 0;
  for (std::int32_t y = 0; y < b->height && used + static_cast<std::uint32_t>(rowBytes) <= size; ++y) {
    std::uint32_t* p = b->px + static_cast<std::ptrdiff_t>(y) * b->stride;
    const std::uint8_t* row = in + used;
    for (std::int32_t x = 0; x < b->width; ++x) {
      if (bpp == 1) {
        p[x] = (row[x / 8] & (0x80 >> (x % 8))) ? 0xFFFFFFu : 0u;
      } else {
        std::memcpy(&p[x], row + 4 * x, 4);
      }
    }
    used += static_cast<std::uint32_t>(rowBytes);
  }
  return static_cast<std::int32_t>(used);
}

// Reads a bitmap as DIB rows in the format that info asks for, and completes info on the way. A
// depth of 0 asks only for the description; a null bits fills in the table and image size without
// copying pixels.
int get_dib_bits(HDC hdc, HBITMAP bitmap, std::uint32_t start, std::uint32_t lines, void* bits, BitmapInfo* info,
                 std::uint32_t usage) {
  auto b = get<Bitmap>(bitmap, OBJ_BITMAP);
  std::shared_ptr<DC> dc = hdc ? dc_of(hdc) : nullptr;
  if (!b || !info || info->bmiHeader.biSize < 40) {
    set_error(ERROR_INVALID_PARAMETER);
    return 0;
  }
  BitmapInfoHeader& h = info->bmiHeader;
  if (h.biBitCount == 0) {
    // Only the header: the bitmap's own format.
    h.biWidth = b->width;
    // A top-down section reports a negative height, so the caller can tell its row order.
    h.biHeight = b->dib && b->topDown ? -b->height : b->height;
    h.biPlanes = 1;
    h.biBitCount = b->bits_pixel();
    h.biCompression = b->dib ? b->bih.biCompression : BI_RGB;
    h.biSizeImage = static_cast<std::uint32_t>(dib_row_bytes(b->width, h.biBitCount)) * static_cast<std::uint32_t>(b->height);
    h.biClrUsed = 0;
    h.biClrImportant = 0;
    if (h.biCompression == BI_BITFIELDS) {
      // The masks follow the 40-byte header, so info needs room for 12 more bytes when the section
      // has masks.
      auto* m = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(info) + 40);
      std::memcpy(m, b->masks, sizeof b->masks);
    }
    return 1;
  }
  if (h.biWidth == 0) h.biWidth = b->width;
  if (h.biHeight == 0) h.biHeight = b->height;
  const std::uint16_t bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return 0;
  if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) return 0;
  // The colour table: the section's own, monochrome black and white, or the defaults.
  std::vector<RgbQuad> table;
  if (bpp <= 8) {
    if (b->dib && b->bih.biBitCount == bpp && !b->colors.empty()) {
      table = b->colors;
    } else if (b->mono && bpp == 1) {
      table = default_table(1);
    } else {
      table = default_table(bpp);
    }
    // The table is always full length, so the caller must provide for it: at 8 bits, 256 entries
    // of 4 bytes, or of 2 bytes when indexes are asked for.
    table.resize(std::size_t{1} << bpp, RgbQuad{0, 0, 0, 0});
    if (usage == DIB_RGB_COLORS) {
      std::copy(table.begin(), table.end(), info->bmiColors);
    } else {
      auto* idx = reinterpret_cast<std::uint16_t*>(info->bmiColors);
      // Entry i simply refers to index i; the actual colours stay in table for the conversion
      // below.
      for (std::size_t i = 0; i < table.size(); ++i) idx[i] = static_cast<std::uint16_t>(i);
    }
    // Zero stands for a full table, so dib_format below reads all the entries just written.
    h.biClrUsed = 0;
  } else if (h.biCompression == BI_BITFIELDS) {
    auto* m = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(info) + 40);
    // Masks left at zero are filled in and reported to the caller. For 16 bits this is the layout
    // with six bits of green, not the five that default_masks would choose.
    if (!m[0] && !m[1] && !m[2]) {
      if (bpp == 16) {
        m[0] = 0xF800;
        m[1] = 0x07E0;
        m[2] = 0x001F;
      } else {
        m[0] = 0xFF0000;
        m[1] = 0xFF00;
        m[2] = 0xFF;
      }
    }
  }
  const std::int32_t outRows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  h.biSizeImage = static_cast<std::uint32_t>(dib_row_bytes(h.biWidth, bpp)) * static_cast<std::uint32_t>(outRows);
  if (!bits) return static_cast<int>(std::min<std::uint32_t>(lines, static_cast<std::uint32_t>(b->height)));
  DibFormat f;
  BitmapInfo* useInfo = info;
  std::vector<std::uint8_t> copy;
  // info now holds indexes where dib_format expects colours, so the format is taken from a copy of
  // the header followed by the real table.
  if (bpp <= 8 && usage == DIB_PAL_COLORS) {
    copy.resize(40 + 4 * table.size());
    std::memcpy(copy.data(), info, 40);
    std::memcpy(copy.data() + 40, table.data(), 4 * table.size());
    useInfo = reinterpret_cast<BitmapInfo*>(copy.data());
  }
  if (!dib_format(useInfo, DIB_RGB_COLORS, dc.get(), f)) return 0;
  if (f.width != b->width || f.height != b->height) {
    // Only whole-width reads of the same height are supported.
    if (f.width != b->width) return 0;
  }
  SurfaceUse use(b, false);
  if (start >= static_cast<std::uint32_t>(f.height)) return 0;
  lines = std::min<std::uint32_t>(lines, static_cast<std::uint32_t>(std::min(f.height, b->height)) - start);
  // Rows of the bitmap map to scans of the same row order as the output.
  dib_encode(f, b->px, b->stride, start, lines, static_cast<std::uint8_t*>(bits));
  return static_cast<int>(lines);
}

// Stores DIB rows in a bitmap, converting to its pixel form. bits begins with scan start and must
// hold all the rows given, as its length is not known here. Returns the number of rows actually
// stored, which is lower than lines when some fall outside the bitmap.
int set_dib_bits(HDC hdc, HBITMAP bitmap, std::uint32_t start, std::uint32_t lines, const void* bits,
                 const BitmapInfo* info, std::uint32_t usage) {
  auto b = get<Bitmap>(bitmap, OBJ_BITMAP);
  std::shared_ptr<DC> dc = hdc ? dc_of(hdc) : nullptr;
  DibFormat f;
  if (!b || !bits || !dib_format(info, usage, dc.get(), f)) {
    set_error(ERROR_INVALID_PARAMETER);
    return 0;
  }
  SurfaceUse use(b, true);
  if (f.compression != BI_RLE4 && f.compression != BI_RLE8) {
    // Rows without compression go straight into the bitmap's rows: every
    // pixel of a row given is defined.
    if (start >= static_cast<std::uint32_t>(f.height)) return 0;
    lines = std::min<std::uint32_t>(lines, static_cast<std::uint32_t>(f.height) - start);
    const std::int32_t w = std::min(f.width, b->width);
    // decode_row writes f.width pixels, so it may write into the bitmap only if the row is wide
    // enough and needs no monochrome conversion; otherwise it goes through line.
    const bool direct = !b->mono && f.width <= b->width;
    std::vector<std::uint32_t> line(direct ? 0 : static_cast<std::size_t>(f.width));
    int done = 0;
    for (std::uint32_t s = 0; s < lines; ++s) {
      const std::uint32_t scan = start + s;
      const std::int32_t y = f.topDown ? static_cast<std::int32_t>(scan) : f.height - 1 - static_cast<std::int32_t>(scan);
      // Bottom-up rows are aligned at the bottom: in a bitmap of 10 rows, the last row of a 3-row
      // DIB, y = 2, lands on row 9. With a 12-row DIB, y = 0 gives -2 and is skipped.
      const std::int32_t ty = f.topDown ? y : y + (b->height - f.height);
      if (ty < 0 || ty >= b->height || w <= 0) continue;
      const std::uint8_t* row = static_cast<const std::uint8_t*>(bits) + static_cast<std::size_t>(s) * f.rowBytes;
      std::uint32_t* o = b->px + static_cast<std::ptrdiff_t>(ty) * b->stride;
      if (direct) {
        decode_row(f, row, o);
      } else {
        decode_row(f, row, line.data());
        for (std::int32_t x = 0; x < w; ++x) o[x] = b->mono ? mono_of(line[x]) : line[x];
      }
      ++done;
    }
    return done;
  }
  // Compressed pictures are decoded whole into a buffer first, as their data may leave pixels out.
  std::vector<std::uint32_t> tmp(static_cast<std::size_t>(f.width) * f.height, 0);
  const std::size_t size = f.compression == BI_RGB || f.compression == BI_BITFIELDS
                               ? static_cast<std::size_t>(f.rowBytes) * lines
                               : f.sizeImage;
  std::vector<std::uint8_t> defined;
  if (!dib_decode(f, static_cast<const std::uint8_t*>(bits), size, start, lines, tmp.data(), f.width, &defined)) return 0;
  const std::int32_t w = std::min(f.width, b->width), hgt = std::min(f.height, b->height);
  int done = 0;
  for (std::int32_t y = 0; y < f.height; ++y) {
    // The DIB's rows are placed bottom-aligned for a bottom-up DIB shorter than the bitmap.
    const std::int32_t ty = f.topDown ? y : y + (b->height - f.height);
    if (ty < 0 || ty >= b->height) continue;
    bool any = false;
    for (std::int32_t x = 0; x < w; ++x) {
      // Pixels that the data never set leave the bitmap's own content in place; without the map
      // they would turn black.
      if (!defined[static_cast<std::size_t>(y) * f.width + x]) continue;
      std::uint32_t p = tmp[static_cast<std::size_t>(y) * f.width + x];
      b->px[static_cast<std::ptrdiff_t>(ty) * b->stride + x] = b->mono ? mono_of(p) : p;
      any = true;
    }
    // A row counts only if at least one of its pixels was stored.
    if (any) ++done;
  }
  (void)hgt;
  return done;
}

// Copies part of the colour table of the section selected into the DC. The count is cut at the
// table's end; 0 means no section, no output pointer or a start past the end.
std::uint32_t get_dib_color_table(HDC hdc, std::uint32_t start, std::uint32_t count, RgbQuad* colors) {
  auto dc = dc_of(hdc);
  if (!dc || !dc->bitmap || !dc->bitmap->dib || !colors) return 0;
  const auto& t = dc->bitmap->colors;
  if (start >= t.size()) return 0;
  const std::uint32_t k = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(t.size()) - start);
  std::copy_n(t.begin() + start, k, colors);
  return k;
}

// Replaces entries but never lengthens the table. Only colors changes here; the stored indexes
// stay, so they take on the new colours when the section is next decoded.
std::uint32_t set_dib_color_table(HDC hdc, std::uint32_t start, std::uint32_t count, const RgbQuad* colors) {
  auto dc = dc_of(hdc);
  if (!dc || !dc->bitmap || !dc->bitmap->dib || !colors) return 0;
  auto& t = dc->bitmap->colors;
  if (start >= t.size()) return 0;
  const std::uint32_t k = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(t.size()) - start);
  std::copy_n(colors, k, t.begin() + start);
  return k;
}

bool set_bitmap_dimension_ex(HBITMAP bitmap, std::int32_t width, std::int32_t height, Size* old) {
  auto b = get<Bitmap>(bitmap, OBJ_BITMAP);
  if (!b) return false;
  if (old) *old = b->dimension;
  b->dimension = {width, height};
  return true;
}

bool get_bitmap_dimension_ex(HBITMAP bitmap, Size* out) {
  auto b = get<Bitmap>(bitmap, OBJ_BITMAP);
  if (!b || !out) return false;
  *out = b->dimension;
  return true;
}

// Offset of the pixel bits within a packed DIB, or 0 if the header is refused. It does not tell
// whether the bits themselves are complete.
std::size_t packed_dib_header_size(const void* bytes, std::size_t size) {
  DibFormat f;
  std::size_t hs = 0;
  if (!dib_format_checked(static_cast<const std::uint8_t*>(bytes), size, f, hs)) return 0;
  return hs;
}

HBITMAP create_bitmap_from_packed_dib(const void* bytes, std::size_t size, bool dibSection) {
  DibFormat f;
  std::size_t hs = 0;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  if (!dib_format_checked(p, size, f, hs)) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::size_t avail = size - hs;
  const bool rle = f.compression == BI_RLE4 || f.compression == BI_RLE8;
  // Uncompressed rows must all be there before anything is allocated, and the memcpy below relies
  // on this test. Compressed data may end early, so decode_rle judges it.
  if (!rle && avail < dib_bits_size(f, static_cast<std::uint32_t>(f.height))) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<Bitmap> b;
  // Compressed input becomes an ordinary bitmap even if a section was asked for.
  if (dibSection && !rle) {
    b = make_section(f);
    std::memcpy(b->bits, p + hs, static_cast<std::size_t>(f.rowBytes) * f.height);
    // Fills px from the bits just copied; a direct section has px in the same memory already.
    if (!b->direct) b->sync_in();
  } else {
    // Monochrome only if index 0 is black and index 1 white. A 1-bit picture with other colours,
    // or with these two swapped, is stored as 32-bit pixels so that its colours survive.
    b = make_bitmap(f.width, f.height, f.bpp == 1 && f.palette.size() == 2 && f.palette[0] == 0 &&
                                           (f.palette[1] & 0xFFFFFF) == 0xFFFFFF);
    if (!dib_decode(f, p + hs, avail, 0, static_cast<std::uint32_t>(f.height), b->px, b->stride, nullptr)) {
      set_error(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  return add_object(b);
}

// Checks the 14-byte file header, then hands the packed DIB behind it to
// create_bitmap_from_packed_dib.
HBITMAP create_bitmap_from_bmp_file(const void* bytes, std::size_t size, bool dibSection) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  if (!p || size < 14 + 12 || p[0] != 'B' || p[1] != 'M') {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::uint32_t offBits = rd32(p + 10);
  DibFormat f;
  std::size_t hs = 0;
  // Parsed here already because the end of the table must be known before offBits can be compared
  // with it.
  if (!dib_format_checked(p + 14, size - 14, f, hs)) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // With a 40-byte header and no table the bits are expected at 54. An offset of 70 means 16 bytes
  // to leave out; one that is below 54 or past the end of the file is ignored, and the bits are
  // taken from 54.
  if (offBits >= 14 + hs && offBits < size && offBits != 14 + hs) {
    // The bits lie elsewhere: rebuild a packed DIB of header, table and bits.
    std::vector<std::uint8_t> packed(p + 14, p + 14 + hs);
    packed.insert(packed.end(), p + offBits, p + size);
    return create_bitmap_from_packed_dib(packed.data(), packed.size(), dibSection);
  }
  return create_bitmap_from_packed_dib(p + 14, size - 14, dibSection);
}

// Makes a brush from a packed DIB in caller memory. As no size is given, the table and as many
// bits as the header claims must be readable. With no DC to supply a palette, DIB_PAL_COLORS
// entries come out black.
HBRUSH create_dib_pattern_brush_pt(const void* packedDib, std::uint32_t usage) {
  const auto* info = static_cast<const BitmapInfo*>(packedDib);
  DibFormat f;
  if (!info || !dib_format(info, usage, nullptr, f)) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::size_t tableBytes = 0;
  // Palette indexes take 2 bytes each, colours 4; the bits begin right after them.
  if (f.bpp <= 8) tableBytes = f.table.size() * (usage == DIB_PAL_COLORS ? 2 : 4);
  // The three masks lie outside a 40-byte header, so they have to be skipped here.
  if (f.compression == BI_BITFIELDS && info->bmiHeader.biSize == 40) tableBytes = 12;
  const auto* bits = reinterpret_cast<const std::uint8_t*>(packedDib) + info->bmiHeader.biSize + tableBytes;
  auto pat = make_bitmap(f.width, f.height, false);
  if (!dib_decode(f, bits, dib_bits_size(f, static_cast<std::uint32_t>(f.height)), 0,
                  static_cast<std::uint32_t>(f.height), pat->px, pat->stride, nullptr)) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = std::make_shared<Brush>();
  b->style = BS_DIBPATTERNPT;
  b->pattern = pat;
  return add_object(b);
}

}  // namespace kvp::gdi
