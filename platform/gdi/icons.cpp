// Icons and cursors, image loading, and the system's own images.
#include "platform/gdi/icons.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/file/file.h"
#include "platform/gdi/dib_internal.h"
#include "platform/gdi/draw_internal.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/res/resources.h"
#include "platform/ui/input.h"

namespace kvp::gdi {

using namespace detail;

namespace {

// Turns icon and cursor data from files, module resources, caller bitmaps and built-in drawings
// into Icon records, hands out handles to them and draws them. The sources meet in make_icon,
// which pairs a colour bitmap with a monochrome mask; resizing and drawing work from that pair.
// load_image is the general way in: it consults the map of shared images, lets load_uncached pick
// file, system or resource data, then marks and stores a shared result. Bitmaps take the same
// route but stay ordinary bitmap objects.
std::uint16_t rd16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Builds the value byte by byte, lowest first, so neither the alignment of p nor the host's byte
// order matters. The bytes 28 00 00 00 give 40. The caller must have checked that four bytes are
// there.
std::uint32_t rd32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::shared_ptr<Icon> icon_of(HICON h) { return get<Icon>(h, OBJ_ICON); }

// A copy of a bitmap's pixels as a new bitmap record.
std::shared_ptr<Bitmap> copy_bitmap(const Bitmap& src, bool mono) {
  // Source and copy are each stepped by their own stride, since the source's rows may be laid out
  // differently. For a monochrome copy each pixel is reduced through mono_of.
  auto b = make_bitmap(src.width, src.height, mono);
  for (std::int32_t y = 0; y < src.height; ++y) {
    for (std::int32_t x = 0; x < src.width; ++x) {
      const std::uint32_t p = src.px[static_cast<std::ptrdiff_t>(y) * src.stride + x];
      b->px[static_cast<std::ptrdiff_t>(y) * b->stride + x] = mono ? mono_of(p) : p;
    }
  }
  return b;
}

// Nearest-neighbour scaling, with no blending of pixels. Each target position maps back by a
// floored division: going from 32 to 48 columns, column 47 reads 47 * 32 / 48 = 31, so the index
// stays inside the source. The products are 64-bit so that large sizes don't overflow. The result
// is a new bitmap even when the size is unchanged.
std::shared_ptr<Bitmap> scaled(const Bitmap& src, std::int32_t w, std::int32_t h, bool mono) {
  if (w == src.width && h == src.height) return copy_bitmap(src, mono);
  auto b = make_bitmap(w, h, mono);
  for (std::int32_t y = 0; y < h; ++y) {
    const std::int32_t sy = static_cast<std::int32_t>(static_cast<std::int64_t>(y) * src.height / h);
    for (std::int32_t x = 0; x < w; ++x) {
      const std::int32_t sx = static_cast<std::int32_t>(static_cast<std::int64_t>(x) * src.width / w);
      b->px[static_cast<std::ptrdiff_t>(y) * b->stride + x] = src.px[static_cast<std::ptrdiff_t>(sy) * src.stride + sx];
    }
  }
  return b;
}

HICON add_icon(std::shared_ptr<Icon> icon) { return add_object(std::move(icon)); }

// An icon from a colour image (straight alpha when alpha is set) and a mask
// (white = transparent), both width x height.
std::shared_ptr<Icon> make_icon(std::shared_ptr<Bitmap> color, std::shared_ptr<Bitmap> mask, bool alpha, bool isIcon,
                                std::uint32_t hx, std::uint32_t hy) {
  auto i = std::make_shared<Icon>();
  i->isIcon = isIcon;
  i->width = color->width;
  i->height = color->height;
  i->color = std::move(color);
  i->mask = std::move(mask);
  i->alpha = alpha;
  // An icon's hot spot is its centre, 16,16 for 32 x 32, whatever the caller passed; only cursors
  // keep hx and hy.
  i->hotX = isIcon ? static_cast<std::uint32_t>(i->width / 2) : hx;
  i->hotY = isIcon ? static_cast<std::uint32_t>(i->height / 2) : hy;
  return i;
}

// Returns a new record in either case. When the size is unchanged or not positive, that record
// still shares the source's colour and mask bitmaps, so they must not be written through it.
std::shared_ptr<Icon> resize_icon(const Icon& src, std::int32_t w, std::int32_t h) {
  if (w <= 0 || h <= 0 || (w == src.width && h == src.height)) return std::make_shared<Icon>(src);
  auto i = std::make_shared<Icon>(src);
  i->color = scaled(*src.color, w, h, false);
  i->mask = scaled(*src.mask, w, h, true);
  // The hot spot moves with the picture: 8 in a 32-pixel width becomes 12 at 48. The lower bound
  // of 1 avoids a division by zero.
  i->hotX = static_cast<std::uint32_t>(static_cast<std::int64_t>(src.hotX) * w / std::max(1, src.width));
  i->hotY = static_cast<std::uint32_t>(static_cast<std::int64_t>(src.hotY) * h / std::max(1, src.height));
  i->width = w;
  i->height = h;
  // The scaled record is an object of its own, so the marks that protect the source from being
  // destroyed don't carry over.
  i->shared = false;
  i->stock = false;
  return i;
}

// One image of an icon resource: a DIB whose height counts colour and mask,
// or PNG bytes.
std::shared_ptr<Icon> parse_icon_image(const std::uint8_t* p, std::size_t size, bool isIcon, std::uint32_t hx,
                                       std::uint32_t hy) {
  // Eight bytes cover the four signature bytes tested next; the DIB branch makes its own, larger
  // size check.
  if (!p || size < 8) return nullptr;
  if (p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G') {
    Pixels px;
    std::vector<std::uint8_t> alpha;
    if (!decode_png(p, size, &px, &alpha)) return nullptr;
    auto color = make_bitmap(px.width, px.height, false);
    auto mask = make_bitmap(px.width, px.height, true);
    for (std::size_t k = 0; k < px.px.size(); ++k) {
      color->px[k] = (static_cast<std::uint32_t>(alpha[k]) << 24) | px.px[k];
      // Only fully transparent pixels become white in the mask. A pixel with alpha 1 already
      // counts as opaque there, so the partial alpha lives in the colour bitmap alone.
      mask->px[k] = alpha[k] ? 0 : 0xFFFFFF;
    }
    return make_icon(color, mask, true, isIcon, hx, hy);
  }
  // The header's own length field must cover at least the 40-byte form and lie within the data,
  // which makes the fixed offsets used below readable.
  if (size < 40 || rd32(p) < 40 || rd32(p) > size) return nullptr;
  // The header with the colour part's own height.
  std::vector<std::uint8_t> head(p, p + size);
  // The stored height counts colour rows and mask rows together, so 64 means a 32-row picture.
  // Zero, odd and negative heights are refused, the last ruling out top-down images.
  const auto fullHeight = static_cast<std::int32_t>(rd32(p + 8));
  if (fullHeight <= 0 || fullHeight % 2) return nullptr;
  const std::int32_t h = fullHeight / 2;
  // The halved height is written back in little-endian order, into the copy only, because the
  // input is const. Without it the format check would expect twice the colour rows.
  head[8] = static_cast<std::uint8_t>(h);
  head[9] = static_cast<std::uint8_t>(h >> 8);
  head[10] = static_cast<std::uint8_t>(h >> 16);
  head[11] = static_cast<std::uint8_t>(h >> 24);
  // Icons' headers often leave the image size and colour counts loose.
  DibFormat f;
  std::size_t hs = 0;
  if (!dib_format_checked(head.data(), head.size(), f, hs)) return nullptr;
  if (f.compression != BI_RGB && f.compression != BI_BITFIELDS) return nullptr;
  const std::size_t colorBytes = static_cast<std::size_t>(f.rowBytes) * f.height;
  // Mask rows are padded to whole 32-bit words: a width of 48 gives (79 / 32) * 4 = 8 bytes, where
  // 6 would hold the bits.
  const std::size_t maskRow = static_cast<std::size_t>(((f.width + 31) / 32) * 4);
  if (size - hs < colorBytes) return nullptr;
  auto color = make_bitmap(f.width, f.height, false);
  if (!dib_decode(f, p + hs, colorBytes, 0, static_cast<std::uint32_t>(f.height), color->px, color->stride, nullptr)) {
    return nullptr;
  }
  auto mask = make_bitmap(f.width, f.height, true);
  const std::uint8_t* m = p + hs + colorBytes;
  // Data that ends before a complete mask is still accepted; every pixel then counts as opaque in
  // the mask.
  const bool hasMask = size - hs - colorBytes >= maskRow * f.height;
  for (std::int32_t y = 0; y < f.height; ++y) {
    // The mask is stored bottom row first. With 32 rows, y = 0 reads stored row 31.
    const std::uint8_t* row = m + maskRow * static_cast<std::size_t>(f.height - 1 - y);
    for (std::int32_t x = 0; x < f.width; ++x) {
      // The leftmost pixel is the highest bit of its byte: x = 10 tests 0x80 >> 2 = 0x20 in byte
      // 1. A set bit means transparent.
      const bool transparent = hasMask && (row[x / 8] & (0x80 >> (x % 8)));
      mask->px[static_cast<std::ptrdiff_t>(y) * mask->stride + x] = transparent ? 0xFFFFFF : 0;
    }
  }
  bool alpha = false;
  // A 32-bit image counts as having alpha only when some pixel has a nonzero top byte. With all of
  // them zero, taking them as alpha would make the whole picture invisible, so the mask decides
  // instead.
  if (f.bpp == 32) {
    for (std::int32_t k = 0; k < f.width * f.height && !alpha; ++k) alpha = (color->px[k] >> 24) != 0;
  }
  if (!alpha) {
    // With no usable alpha the top bytes are cleared, leaving plain 0x00RRGGBB values.
    for (std::int32_t k = 0; k < f.width * f.height; ++k) color->px[k] &= 0xFFFFFF;
  }
  return make_icon(color, mask, alpha, isIcon, hx, hy);
}

// One form for two kinds of directory. Entries of icon files carry size and offset of the image in
// the same data; entries of resource directories carry the id of a separate resource. The fields
// of the other kind stay zero.
struct DirEntry {
  std::int32_t width, height;
  std::uint16_t bpp;
  std::uint16_t hotX, hotY;
  std::uint32_t size, offset;
  std::uint16_t id;
};

// The entry that fits the wanted size best, the deepest of equal fits.
int best_entry(const std::vector<DirEntry>& entries, std::int32_t cx, std::int32_t cy) {
  // The result is -1 only for an empty list, so callers check for that before they index with it.
  int best = -1;
  std::int64_t bestDiff = INT64_MAX;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const DirEntry& e = entries[i];
    const std::int64_t d = std::abs(e.width - cx) + std::abs(e.height - cy);
    // The distance is the sum of both differences. For a wanted 32 x 32, entries of 16 x 16 and 48
    // x 48 are both 32 away, and the deeper one wins. An entry deeper than 32 bits doesn't win a
    // tie, and on equal depth the earlier entry stays.
    if (d < bestDiff || (d == bestDiff && best >= 0 && e.bpp > entries[static_cast<std::size_t>(best)].bpp && e.bpp <= 32)) {
      best = static_cast<int>(i);
      bestDiff = d;
    }
  }
  return best;
}

std::int32_t default_width(bool isIcon) { return get_system_metrics(isIcon ? SM_CXICON : SM_CXCURSOR); }
std::int32_t default_height(bool isIcon) { return get_system_metrics(isIcon ? SM_CYICON : SM_CYCURSOR); }

std::shared_ptr<Icon> from_ico(const std::uint8_t* p, std::size_t size, bool isIcon, std::int32_t cx, std::int32_t cy,
                               std::uint32_t flags) {
  // The six-byte header holds a zero word, the type (1 for icons, 2 for cursors) and the number of
  // entries.
  if (!p || size < 6 || rd16(p) != 0) return nullptr;
  const std::uint16_t type = rd16(p + 2), count = rd16(p + 4);
  // Dividing the remaining bytes by the 16-byte entry size proves that every entry can be read:
  // two entries need at least 38 bytes.
  if ((type != 1 && type != 2) || count == 0 || (size - 6) / 16 < count) return nullptr;
  std::vector<DirEntry> entries;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint8_t* e = p + 6 + 16 * i;
    DirEntry d{};
    // The size fields are one byte wide, so 0 stands for 256.
    d.width = e[0] ? e[0] : 256;
    d.height = e[1] ? e[1] : 256;
    d.hotX = rd16(e + 4);
    d.hotY = rd16(e + 6);
    // The word at offset 6 is the depth in an icon file but the vertical hot spot in a cursor
    // file. Cursor entries therefore all have depth 0, and the first of equal fits is taken.
    d.bpp = type == 1 ? rd16(e + 6) : 0;
    d.size = rd32(e + 8);
    d.offset = rd32(e + 12);
    // The offset is tested first so that size - d.offset cannot wrap. A bad entry is skipped, and
    // the others can still be used.
    if (d.offset > size || d.size > size - d.offset) continue;  // an entry beyond the data
    entries.push_back(d);
  }
  if (entries.empty()) return nullptr;
  std::int32_t wantW = cx, wantH = cy;
  // Both dimensions must be positive to count as a wish; otherwise the system size or the first
  // usable entry's size steers the choice.
  if (wantW <= 0 || wantH <= 0) {
    if (flags & LR_DEFAULTSIZE) {
      wantW = default_width(isIcon);
      wantH = default_height(isIcon);
    } else {
      wantW = entries[0].width;
      wantH = entries[0].height;
    }
  }
  const int k = best_entry(entries, wantW, wantH);
  const DirEntry& e = entries[static_cast<std::size_t>(k)];
  auto icon = parse_icon_image(p + e.offset, e.size, type == 1 ? isIcon : false, e.hotX, e.hotY);
  if (!icon) return nullptr;
  // The type word in the data decides whether this is an icon or a cursor, not the isIcon the
  // caller asked with.
  icon->isIcon = type == 1;
  if (type == 2) {
    icon->hotX = e.hotX;
    icon->hotY = e.hotY;
  }
  // Scaled only when the caller named a full size or asked for the default one. Otherwise the
  // chosen image keeps its own size.
  if ((cx > 0 && cy > 0) || (flags & LR_DEFAULTSIZE)) icon = resize_icon(*icon, wantW, wantH);
  return icon;
}

// The first icon chunk of an animated cursor (RIFF "ACON", LIST "fram").
std::shared_ptr<Icon> from_ani(const std::uint8_t* p, std::size_t size, std::int32_t cx, std::int32_t cy,
                               std::uint32_t flags) {
  if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "ACON", 4) != 0) return nullptr;
  // The length in a RIFF header leaves out its first 8 bytes, hence the 8 added. The smaller of
  // this and the real size bounds the scan, so an overlong length cannot lead past the data.
  const std::size_t end = std::min<std::size_t>(size, static_cast<std::size_t>(rd32(p + 4)) + 8);
  std::size_t pos = 12;
  int depth = 0;
  while (pos + 8 <= end && depth < 64) {
    const std::uint8_t* c = p + pos;
    const std::uint32_t len = rd32(c + 4);
    // Written as a subtraction because the loop condition already guarantees pos + 8 <= end, so it
    // cannot wrap.
    if (len > end - pos - 8) return nullptr;
    if (std::memcmp(c, "LIST", 4) == 0 && len >= 4) {
      // Skips the list's id, length and type, 12 bytes, and goes on with its children as if they
      // stood at the top level. After the last child the scan simply reaches the list's next
      // sibling.
      pos += 12;  // into the list
      // Counts the lists entered so far and is never lowered; the loop gives up at 64.
      ++depth;
      continue;
    }
    if (std::memcmp(c, "icon", 4) == 0) return from_ico(c + 8, len, false, cx, cy, flags);
    // Chunks are padded to an even length: a chunk of 5 bytes advances 8 + 5 + 1 = 14.
    pos += 8 + len + (len & 1);
  }
  return nullptr;
}

// Pixels of an icon as straight ARGB, and which pixels invert.
void icon_image(const Icon& i, std::vector<std::uint32_t>& argb, std::vector<std::uint8_t>& invert) {
  // The results are packed, i.width values to a row, while the two bitmaps are read by their own
  // strides.
  const std::size_t n = static_cast<std::size_t>(i.width) * i.height;
  argb.assign(n, 0);
  invert.assign(n, 0);
  for (std::int32_t y = 0; y < i.height; ++y) {
    for (std::int32_t x = 0; x < i.width; ++x) {
      const std::size_t k = static_cast<std::size_t>(y) * i.width + x;
      const std::uint32_t c = i.color->px[static_cast<std::ptrdiff_t>(y) * i.color->stride + x];
      // With alpha present the mask isn't consulted, and no pixel is marked as inverting.
      if (i.alpha) {
        argb[k] = c;
        continue;
      }
      const bool transparent = (i.mask->px[static_cast<std::ptrdiff_t>(y) * i.mask->stride + x] & 0xFFFFFF) != 0;
      if (!transparent) {
        // Without alpha there are three cases: mask black gives an opaque colour, mask white over
        // a coloured pixel gives inversion, and mask white over black stays 0, fully transparent.
        argb[k] = 0xFF000000u | (c & 0xFFFFFF);
      } else if (c & 0xFFFFFF) {
        invert[k] = 1;
      }
    }
  }
}

HBITMAP bitmap_handle(std::shared_ptr<Bitmap> b) { return add_object(std::move(b)); }

}  // namespace

// ---- Creating ------------------------------------------------------------------------------------------

HICON create_icon_indirect(const IconInfo* info) {
  if (!info || !info->hbmMask) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto mask = get<Bitmap>(info->hbmMask, OBJ_BITMAP);
  auto color = info->hbmColor ? get<Bitmap>(info->hbmColor, OBJ_BITMAP) : nullptr;
  // A null colour handle is allowed and selects the monochrome form below. A colour handle that
  // doesn't resolve to a bitmap is an error.
  if (!mask || (info->hbmColor && !color)) {
    set_error(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  SurfaceUse mu(mask, false);
  SurfaceUse cu(color, false);
  std::shared_ptr<Icon> icon;
  if (color) {
    // The icon gets copies of the pixels, so the caller may change or delete its bitmaps
    // afterwards.
    auto c = copy_bitmap(*color, false);
    bool alpha = false;
    // The top byte is read as alpha only when the source has 32 bits per pixel, and it counts only
    // when some pixel has it set.
    if (color->bits_pixel() == 32) {
      for (std::int32_t k = 0; k < c->width * c->height && !alpha; ++k) alpha = (c->px[k] >> 24) != 0;
    }
    if (!alpha) {
      for (auto& v : c->own) v &= 0xFFFFFF;
    }
    // A mask of another size is stretched to the colour bitmap's size, as an icon's two bitmaps
    // must match pixel for pixel.
    auto m = scaled(*mask, c->width, c->height, true);
    icon = make_icon(c, m, alpha, info->fIcon, info->xHotspot, info->yHotspot);
  } else {
    // The mask's upper half is the AND mask, the lower half the XOR image.
    const std::int32_t w = mask->width, h = mask->height / 2;
    // A 32 x 64 mask yields a 32 x 32 image. A height of 1 halves to 0 and is refused.
    if (h <= 0) {
      set_error(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto m = make_bitmap(w, h, true), c = make_bitmap(w, h, false);
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        m->px[static_cast<std::ptrdiff_t>(y) * w + x] = mono_of(mask->px[static_cast<std::ptrdiff_t>(y) * mask->stride + x]);
        c->px[static_cast<std::ptrdiff_t>(y) * w + x] = mono_of(mask->px[static_cast<std::ptrdiff_t>(y + h) * mask->stride + x]);
      }
    }
    icon = make_icon(c, m, false, info->fIcon, info->xHotspot, info->yHotspot);
    icon->color->mono = false;
  }
  if (!info->fIcon) {
    icon->hotX = info->xHotspot;
    icon->hotY = info->yHotspot;
  }
  return add_icon(icon);
}

// Hands out two new bitmaps, which the caller must delete. They are copies, so drawing on them
// doesn't alter the icon.
bool get_icon_info(HICON handle, IconInfo* out) {
  auto i = icon_of(handle);
  if (!i || !out) return false;
  out->fIcon = i->isIcon;
  out->xHotspot = i->hotX;
  out->yHotspot = i->hotY;
  auto color = copy_bitmap(*i->color, false);
  if (!i->alpha) {
    // Clearing the top bytes means that passing the result back to create_icon_indirect finds no
    // alpha and goes by the mask again.
    for (auto& v : color->own) v &= 0xFFFFFF;
  }
  out->hbmColor = bitmap_handle(color);
  out->hbmMask = bitmap_handle(copy_bitmap(*i->mask, true));
  return true;
}

HICON create_icon(HMODULE, std::int32_t width, std::int32_t height, std::uint8_t planes, std::uint8_t bitsPixel,
                  const std::uint8_t* andBits, const std::uint8_t* xorBits) {
  if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || !andBits || !xorBits) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HBITMAP mask = create_bitmap(width, height, 1, 1, andBits);
  const bool mono = planes * bitsPixel == 1;
  HBITMAP color = create_bitmap(width, height, 1, mono ? 1 : 32, xorBits);
  IconInfo info{true, 0, 0, mask, color};
  HICON icon = create_icon_indirect(&info);
  // create_icon_indirect has copied the pixels by now, so the temporary bitmaps go whether or not
  // an icon came back.
  delete_object(mask);
  delete_object(color);
  return icon;
}

HCURSOR create_cursor(HMODULE, std::int32_t hotX, std::int32_t hotY, std::int32_t width, std::int32_t height,
                      const void* andBits, const void* xorBits) {
  if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || !andBits || !xorBits) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HBITMAP mask = create_bitmap(width, height, 1, 1, andBits);
  HBITMAP color = create_bitmap(width, height, 1, 1, xorBits);
  // Negative hot spots become 0 before the cast; otherwise -1 would turn into 4294967295.
  IconInfo info{false, static_cast<std::uint32_t>(std::max(0, hotX)), static_cast<std::uint32_t>(std::max(0, hotY)), mask,
                color};
  HCURSOR c = create_icon_indirect(&info);
  delete_object(mask);
  delete_object(color);
  return c;
}

HICON create_icon_from_resource_ex(const std::uint8_t* bytes, std::uint32_t size, bool icon, std::uint32_t,
                                   std::int32_t cx, std::int32_t cy, std::uint32_t flags) {
  std::uint32_t hx = 0, hy = 0;
  if (!icon) {
    // A cursor resource has its hot spot, two 16-bit words, in front of the image. They are taken
    // off here so that parse_icon_image finds the header at the start.
    if (!bytes || size < 4) return nullptr;
    hx = rd16(bytes);
    hy = rd16(bytes + 2);
    bytes += 4;
    size -= 4;
  }
  auto i = parse_icon_image(bytes, size, icon, hx, hy);
  if (!i) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The default size is used only when neither dimension is given. With just one of them positive,
  // the image keeps the size it was stored in.
  if (cx <= 0 && cy <= 0 && (flags & LR_DEFAULTSIZE)) {
    cx = default_width(icon);
    cy = default_height(icon);
  }
  if (cx > 0 && cy > 0) i = resize_icon(*i, cx, cy);
  return add_icon(i);
}

int lookup_icon_id_from_directory_ex(const std::uint8_t* p, std::size_t size, bool icon, std::int32_t cx,
                                     std::int32_t cy, std::uint32_t) {
  if (!p || size < 6) return 0;
  const std::uint16_t count = rd16(p + 4);
  // Entries here are 14 bytes, two fewer than in a file, because they end in a 16-bit id in place
  // of a 32-bit offset. Three entries need 6 + 42 = 48 bytes.
  if ((size - 6) / 14 < count) return 0;
  std::vector<DirEntry> entries;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint8_t* e = p + 6 + 14 * i;
    DirEntry d{};
    if (icon) {
      d.width = e[0] ? e[0] : 256;
      d.height = e[1] ? e[1] : 256;
    } else {
      // Cursor entries store 16-bit sizes, and the height counts colour and mask together, so 64
      // means 32 rows.
      d.width = rd16(e);
      d.height = rd16(e + 2) / 2;
    }
    d.bpp = rd16(e + 6);
    d.id = rd16(e + 12);
    entries.push_back(d);
  }
  if (entries.empty()) return 0;
  // Each missing dimension is replaced on its own, so a caller may give just a width.
  if (cx <= 0) cx = default_width(icon);
  if (cy <= 0) cy = default_height(icon);
  return entries[static_cast<std::size_t>(best_entry(entries, cx, cy))].id;
}

HICON icon_from_file_bytes(const std::uint8_t* bytes, std::size_t size, bool icon, std::int32_t cx, std::int32_t cy,
                           std::uint32_t flags) {
  std::shared_ptr<Icon> i;
  // The length test comes first so that the comparison has its bytes. Anything without the RIFF
  // mark, shorter data included, is tried as an icon or cursor file.
  if (size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0) {
    i = from_ani(bytes, size, cx, cy, flags);
  } else {
    i = from_ico(bytes, size, icon, cx, cy, flags);
  }
  if (!i) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return add_icon(i);
}

bool destroy_icon(HICON handle) {
  auto i = icon_of(handle);
  if (!i) {
    set_error(ERROR_INVALID_HANDLE);
    return false;
  }
  // A shared handle may be held by other callers and by the map of shared images, so destroying it
  // reports success but leaves it in place.
  if (i->shared) return true;
  remove_object(handle);
  return true;
}

bool destroy_cursor(HCURSOR cursor) { return destroy_icon(cursor); }

// The copy is a separate record that refers to the same two bitmaps. Its marks are cleared so that
// destroy_icon really removes it, even when the original is shared.
HICON copy_icon(HICON handle) {
  auto i = icon_of(handle);
  if (!i) return nullptr;
  auto c = std::make_shared<Icon>(*i);
  c->shared = false;
  c->stock = false;
  return add_icon(c);
}

// Each output pointer may be null and is then skipped. Nothing is written when the handle isn't an
// icon.
bool icon_size(HICON handle, std::int32_t* width, std::int32_t* height, std::int32_t* hotX, std::int32_t* hotY) {
  auto i = icon_of(handle);
  if (!i) return false;
  if (width) *width = i->width;
  if (height) *height = i->height;
  if (hotX) *hotX = static_cast<std::int32_t>(i->hotX);
  if (hotY) *hotY = static_cast<std::int32_t>(i->hotY);
  return true;
}

// ---- Drawing -----------------------------------------------------------------------------------------------

bool draw_icon_ex(HDC hdc, std::int32_t x, std::int32_t y, HICON handle, std::int32_t cx, std::int32_t cy,
                  std::uint32_t, HBRUSH brush, std::uint32_t flags) {
  auto dc = dc_of(hdc);
  auto i = icon_of(handle);
  if (!dc || !i) return false;
  // Each zero dimension is settled separately, by the system size with DI_DEFAULTSIZE and by the
  // icon's own size otherwise.
  if (cx == 0) cx = (flags & DI_DEFAULTSIZE) ? default_width(i->isIcon) : i->width;
  if (cy == 0) cy = (flags & DI_DEFAULTSIZE) ? default_height(i->isIcon) : i->height;
  // DI_NORMAL consists of the mask bit and the image bit. With neither set there is nothing to
  // draw, and the brush isn't applied either.
  if (!(flags & DI_NORMAL)) return false;
  if (brush) {
    Rect r{x, y, x + cx, y + cy};
    fill_rect(hdc, &r, brush);
  }
  std::vector<std::uint32_t> argb;
  std::vector<std::uint8_t> invert;
  icon_image(*i, argb, invert);
  // A vector DC gets the colours and an alpha plane as one image in place of raster operations on
  // its contents. Pixels that would invert have alpha 0 in argb, so they leave no trace here.
  if (dc->kind == DcKind::Vector) {
    std::vector<std::uint8_t> alpha(argb.size());
    std::vector<std::uint32_t> rgb(argb.size());
    for (std::size_t k = 0; k < argb.size(); ++k) {
      alpha[k] = static_cast<std::uint8_t>(argb[k] >> 24);
      rgb[k] = argb[k] & 0xFFFFFF;
    }
    const Rect d = device_rect(*dc, x, y, x + cx, y + cy);
    vector_image(*dc, d, rgb.data(), i->width, i->width, i->height, alpha.data());
    return true;
  }
  HDC mem = create_compatible_dc(hdc);
  // Copying a monochrome bitmap to a colour DC turns black bits into the text colour and white
  // bits into the background colour. Black and white must therefore be set for the mask to act as
  // a plain AND pattern. Both colours are put back at the end.
  const COLORREF text = set_text_color(hdc, 0);
  const COLORREF bk = set_bk_color(hdc, 0xFFFFFF);
  if ((flags & DI_NORMAL) == DI_NORMAL && i->alpha) {
    // Premultiplied source-over.
    auto pm = make_bitmap(i->width, i->height, false);
    // One running index serves argb and the new bitmap, which relies on make_bitmap packing its
    // rows to the width.
    for (std::size_t k = 0; k < argb.size(); ++k) {
      const std::uint32_t a = argb[k] >> 24, c = argb[k];
      // alpha_blend wants premultiplied channels. Adding 127 rounds to nearest: 100 at alpha 130
      // gives 13127 / 255 = 51.
      auto ch = [&](int s) { return (((c >> s) & 0xFF) * a + 127) / 255; };
      pm->px[k] = (a << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
    }
    HBITMAP h = bitmap_handle(pm);
    HGDIOBJ old = select_object(mem, h);
    alpha_blend(hdc, x, y, cx, cy, mem, 0, 0, i->width, i->height, BlendFunction{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
    select_object(mem, old);
    delete_object(h);
  } else {
    // The mask ANDed in, the image XORed over it.
    HBITMAP mh = bitmap_handle(copy_bitmap(*i->mask, true));
    auto colour = copy_bitmap(*i->color, false);
    for (auto& v : colour->own) v &= 0xFFFFFF;
    HBITMAP ch = bitmap_handle(colour);
    HGDIOBJ old = select_object(mem, mh);
    // ANDing the mask keeps the target where it is white and blackens it where it is black. With
    // DI_MASK alone the mask is copied as a picture.
    if (flags & DI_MASK) stretch_blt(hdc, x, y, cx, cy, mem, 0, 0, i->width, i->height, (flags & DI_IMAGE) ? SRCAND : SRCCOPY);
    select_object(mem, ch);
    // XOR puts the colours onto the blackened area and leaves the target alone where the image is
    // black. White image under white mask inverts: 0x336699 becomes 0xCC9966. Swapping the two
    // steps would spoil the opaque part.
    if (flags & DI_IMAGE) stretch_blt(hdc, x, y, cx, cy, mem, 0, 0, i->width, i->height, (flags & DI_MASK) ? SRCINVERT : SRCCOPY);
    // Neither bitmap may still be selected when it is deleted; selecting ch released mh, and this
    // releases ch.
    select_object(mem, old);
    delete_object(mh);
    delete_object(ch);
  }
  set_text_color(hdc, text);
  set_bk_color(hdc, bk);
  delete_dc(mem);
  return true;
}

bool draw_icon(HDC hdc, std::int32_t x, std::int32_t y, HICON icon) {
  return draw_icon_ex(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

// ---- The system's images ------------------------------------------------------------------------------------

namespace {

// Draws an image twice: in colour (on black) and as its mask (black where
// opaque, on white).
template <class F>
std::shared_ptr<Icon> art(std::int32_t w, std::int32_t h, bool isIcon, std::uint32_t hx, std::uint32_t hy, F&& draw) {
  // The callback runs twice on the same DC, first with false for the colours and then with true
  // for the mask. It must cover the same area in both passes and leave none of its own objects
  // selected.
  HDC dc = create_compatible_dc(nullptr);
  HBITMAP cb = create_bitmap(w, h, 1, 32, nullptr);
  HBITMAP mb = create_bitmap(w, h, 1, 32, nullptr);
  HGDIOBJ old = select_object(dc, cb);
  Rect all{0, 0, w, h};
  fill_rect(dc, &all, static_cast<HBRUSH>(get_stock_object(BLACK_BRUSH)));
  draw(dc, false);
  select_object(dc, mb);
  fill_rect(dc, &all, static_cast<HBRUSH>(get_stock_object(WHITE_BRUSH)));
  draw(dc, true);
  select_object(dc, old);
  delete_dc(dc);
  auto color = copy_bitmap(*get<Bitmap>(cb, OBJ_BITMAP), false);
  // The mask is drawn on a 32-bit bitmap, so both passes use the same drawing code, and becomes
  // monochrome only in this copy.
  auto mask = copy_bitmap(*get<Bitmap>(mb, OBJ_BITMAP), true);
  delete_object(cb);
  delete_object(mb);
  // The picture goes by its mask, so whatever the drawing calls left in the top bytes is removed.
  for (auto& v : color->own) v &= 0xFFFFFF;
  auto i = make_icon(color, mask, false, isIcon, hx, hy);
  if (!isIcon) {
    i->hotX = hx;
    i->hotY = hy;
  }
  return i;
}

// Pen and brush of a shape: in the mask pass everything is black.
void shape_tools(HDC dc, bool mask, COLORREF fill, COLORREF line, int width, HPEN* pen, HBRUSH* brush) {
  *pen = create_pen(PS_SOLID, width, mask ? 0 : line);
  *brush = create_solid_brush(mask ? 0 : fill);
  // Both tools stay selected until release_tools, which has to be called before another pair is
  // made or the DC is deleted.
  select_object(dc, *pen);
  select_object(dc, *brush);
}

void release_tools(HDC dc, HPEN pen, HBRUSH brush) {
  // Stock objects take the tools' place first, because a pen or brush must not be deleted while it
  // is selected.
  select_object(dc, get_stock_object(BLACK_PEN));
  select_object(dc, get_stock_object(WHITE_BRUSH));
  delete_object(pen);
  delete_object(brush);
}

void glyph(HDC dc, bool mask, const char16_t* text, COLORREF color, const Rect& r, std::int32_t height) {
  // Nothing is drawn for the mask: the text lies on a shape that has already made its area opaque.
  if (mask) return;
  HFONT f = create_font(height, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0, u"Arial");
  HGDIOBJ old = select_object(dc, f);
  set_bk_mode(dc, TRANSPARENT);
  set_text_color(dc, color);
  Rect rr = r;
  draw_text(dc, text, -1, &rr, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  select_object(dc, old);
  delete_object(f);
}

// The lambdas capture pen and brush by reference. That works because art runs both passes before
// it returns. An unknown id gives null, which load_uncached passes on as a failure.
std::shared_ptr<Icon> system_icon(std::uintptr_t id) {
  HPEN pen;
  HBRUSH brush;
  switch (id) {
    case IDI_APPLICATION:
    case IDI_WINLOGO:
      return art(32, 32, true, 16, 16, [&](HDC dc, bool mask) {
        shape_tools(dc, mask, rgb(255, 255, 255), 0, 1, &pen, &brush);
        rectangle(dc, 2, 4, 30, 28);
        release_tools(dc, pen, brush);
        // The caption bar lies inside the rectangle, whose area is already opaque in the mask, so
        // it is needed in the colour pass only.
        if (!mask) {
          Rect bar{3, 5, 29, 10};
          fill_rect(dc, &bar, get_sys_color_brush(COLOR_ACTIVECAPTION));
        }
      });
    case IDI_HAND:
      return art(32, 32, true, 16, 16, [&](HDC dc, bool mask) {
        shape_tools(dc, mask, rgb(220, 0, 0), rgb(128, 0, 0), 1, &pen, &brush);
        ellipse(dc, 1, 1, 31, 31);
        release_tools(dc, pen, brush);
        if (!mask) {
          HPEN x = create_pen(PS_SOLID, 4, rgb(255, 255, 255));
          HGDIOBJ o = select_object(dc, x);
          move_to_ex(dc, 10, 10, nullptr);
          line_to(dc, 21, 21);
          move_to_ex(dc, 21, 10, nullptr);
          line_to(dc, 10, 21);
          select_object(dc, o);
          delete_object(x);
        }
      });
    case IDI_QUESTION:
    case IDI_ASTERISK:
      return art(32, 32, true, 16, 16, [&](HDC dc, bool mask) {
        shape_tools(dc, mask, rgb(0, 64, 200), rgb(0, 0, 128), 1, &pen, &brush);
        ellipse(dc, 1, 1, 31, 31);
        release_tools(dc, pen, brush);
        // The two icons share the blue disc and differ only in this character.
        glyph(dc, mask, id == IDI_QUESTION ? u"?" : u"i", rgb(255, 255, 255), Rect{1, 1, 31, 31}, -24);
      });
    case IDI_EXCLAMATION:
      return art(32, 32, true, 16, 16, [&](HDC dc, bool mask) {
        shape_tools(dc, mask, rgb(255, 220, 0), 0, 1, &pen, &brush);
        const Point tri[] = {{16, 1}, {31, 29}, {1, 29}};
        polygon(dc, tri, 3);
        release_tools(dc, pen, brush);
        glyph(dc, mask, u"!", 0, Rect{1, 8, 31, 30}, -20);
      });
    case IDI_SHIELD:
      return art(32, 32, true, 16, 16, [&](HDC dc, bool mask) {
        shape_tools(dc, mask, rgb(0, 64, 200), 0, 1, &pen, &brush);
        const Point shield[] = {{4, 3}, {28, 3}, {28, 16}, {16, 30}, {4, 16}};
        polygon(dc, shield, 5);
        release_tools(dc, pen, brush);
        if (!mask) {
          Rect q{16, 4, 28, 16};
          HBRUSH y = create_solid_brush(rgb(255, 220, 0));
          fill_rect(dc, &q, y);
          delete_object(y);
        }
      });
    default: return nullptr;
  }
}

// Arrow shapes of the cursors: black with a white edge.
std::shared_ptr<Icon> arrow_cursor(const Point* pts, int n, std::uint32_t hx, std::uint32_t hy) {
  std::vector<Point> v(pts, pts + n);
  return art(32, 32, false, hx, hy, [&](HDC dc, bool mask) {
    HPEN pen;
    HBRUSH brush;
    shape_tools(dc, mask, 0, rgb(255, 255, 255), 1, &pen, &brush);
    polygon(dc, v.data(), static_cast<int>(v.size()));
    release_tools(dc, pen, brush);
  });
}

// Each inner list is one open line. A closed outline has to repeat its first point, as the box of
// IDC_ICON does.
std::shared_ptr<Icon> lines_cursor(std::vector<std::vector<Point>> lines, std::uint32_t hx, std::uint32_t hy) {
  return art(32, 32, false, hx, hy, [&](HDC dc, bool mask) {
    // White wide under black thin, opaque in both passes.
    for (int pass = 0; pass < 2; ++pass) {
      // The wide pen makes a one-pixel border on each side of the thin one. In the mask pass it is
      // black too, so the white border isn't cut away as transparent.
      HPEN p = create_pen(PS_SOLID, pass == 0 ? 3 : 1, pass == 0 && !mask ? rgb(255, 255, 255) : 0);
      HGDIOBJ o = select_object(dc, p);
      for (const auto& l : lines) polyline(dc, l.data(), static_cast<int>(l.size()));
      select_object(dc, o);
      delete_object(p);
    }
  });
}

std::shared_ptr<Icon> system_cursor(std::uintptr_t id) {
  // The tip is the first point, which is why the hot spot passed with it is 0,0.
  static const Point kArrow[] = {{0, 0}, {0, 17}, {4, 13}, {7, 20}, {10, 19}, {7, 12}, {12, 12}};
  switch (id) {
    case IDC_ARROW: return arrow_cursor(kArrow, 7, 0, 0);
    case IDC_UPARROW: {
      static const Point up[] = {{8, 0}, {16, 8}, {11, 8}, {11, 24}, {5, 24}, {5, 8}, {0, 8}};
      return arrow_cursor(up, 7, 8, 0);
    }
    case IDC_WAIT:
    case IDC_APPSTARTING: {
      static const Point glass[] = {{8, 4}, {24, 4}, {17, 16}, {24, 28}, {8, 28}, {15, 16}};
      return arrow_cursor(glass, 6, 16, 16);
    }
    case IDC_HAND: {
      static const Point hand[] = {{5, 0}, {8, 0}, {8, 8}, {16, 9}, {17, 20}, {14, 24}, {6, 24}, {1, 14}, {5, 13}};
      return arrow_cursor(hand, 9, 5, 0);
    }
    case IDC_IBEAM: return lines_cursor({{{12, 6}, {20, 6}}, {{16, 6}, {16, 26}}, {{12, 26}, {20, 26}}}, 16, 16);
    case IDC_CROSS: return lines_cursor({{{16, 4}, {16, 29}}, {{4, 16}, {29, 16}}}, 16, 16);
    // The first line is the shaft and the other two are the heads at its ends. The hot spot is the
    // middle of the picture, as for the other sizing cursors.
    case IDC_SIZEWE: return lines_cursor({{{4, 16}, {28, 16}}, {{8, 12}, {4, 16}, {8, 20}}, {{24, 12}, {28, 16}, {24, 20}}}, 16, 16);
    case IDC_SIZENS: return lines_cursor({{{16, 4}, {16, 28}}, {{12, 8}, {16, 4}, {20, 8}}, {{12, 24}, {16, 28}, {20, 24}}}, 16, 16);
    case IDC_SIZENWSE:
      return lines_cursor({{{6, 6}, {26, 26}}, {{6, 12}, {6, 6}, {12, 6}}, {{20, 26}, {26, 26}, {26, 20}}}, 16, 16);
    case IDC_SIZENESW:
      return lines_cursor({{{26, 6}, {6, 26}}, {{20, 6}, {26, 6}, {26, 12}}, {{6, 20}, {6, 26}, {12, 26}}}, 16, 16);
    case IDC_SIZE:
    case IDC_SIZEALL:
      return lines_cursor({{{16, 3}, {16, 29}}, {{3, 16}, {29, 16}}, {{12, 7}, {16, 3}, {20, 7}}, {{12, 25}, {16, 29}, {20, 25}},
                           {{7, 12}, {3, 16}, {7, 20}}, {{25, 12}, {29, 16}, {25, 20}}},
                          16, 16);
    case IDC_NO:
      return lines_cursor({{{16, 4}, {24, 8}, {28, 16}, {24, 24}, {16, 28}, {8, 24}, {4, 16}, {8, 8}, {16, 4}}, {{8, 8}, {24, 24}}}, 16, 16);
    case IDC_HELP: return arrow_cursor(kArrow, 7, 0, 0);
    case IDC_ICON: return lines_cursor({{{8, 8}, {24, 8}, {24, 24}, {8, 24}, {8, 8}}}, 16, 16);
    default: return nullptr;
  }
}

void cell_box(HDC dc, const Rect& cell, bool radio, bool pushed, int check, COLORREF checkColor) {
  Rect r = cell;
  if (radio) {
    HPEN shadow = create_pen(PS_SOLID, 1, get_sys_color(COLOR_BTNSHADOW));
    HBRUSH face = create_solid_brush(get_sys_color(pushed ? COLOR_BTNFACE : COLOR_WINDOW));
    HGDIOBJ op = select_object(dc, shadow), ob = select_object(dc, face);
    ellipse(dc, r.left, r.top, r.right - 1, r.bottom - 1);
    select_object(dc, op);
    select_object(dc, ob);
    delete_object(shadow);
    delete_object(face);
    if (check) {
      HBRUSH dot = create_solid_brush(checkColor);
      HGDIOBJ o2 = select_object(dc, dot), p2 = select_object(dc, get_stock_object(NULL_PEN));
      // The dot runs from 4 to 9 in each direction, which centres it in a 13-pixel cell.
      ellipse(dc, r.left + 4, r.top + 4, r.left + 9, r.top + 9);
      select_object(dc, o2);
      select_object(dc, p2);
      delete_object(dot);
    }
    return;
  }
  // BF_ADJUST shrinks r to the inside of the edge, so the fill and the tick below are placed
  // relative to the interior and leave the edge alone.
  draw_edge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  fill_rect(dc, &r, get_sys_color_brush(pushed ? COLOR_BTNFACE : COLOR_WINDOW));
  if (check) {
    HPEN p = create_pen(PS_SOLID, 1, checkColor);
    HGDIOBJ o = select_object(dc, p);
    // The same tick is drawn three times, each one pixel lower, which makes its strokes three
    // pixels high.
    for (int k = 0; k < 3; ++k) {
      const Point mark[] = {{r.left + 1, r.top + 3 + k}, {r.left + 3, r.top + 5 + k}, {r.left + 8, r.top + k}};
      polyline(dc, mark, 3);
    }
    select_object(dc, o);
    delete_object(p);
  }
}

void button_face(HDC dc, const Rect& r) {
  Rect e = r;
  draw_edge(dc, &e, EDGE_RAISED, BF_RECT | BF_MIDDLE);
}

void triangle(HDC dc, const Point* p) {
  HGDIOBJ ob = select_object(dc, get_sys_color_brush(COLOR_BTNTEXT));
  HGDIOBJ op = select_object(dc, get_stock_object(NULL_PEN));
  polygon(dc, p, 3);
  select_object(dc, ob);
  select_object(dc, op);
}

HBITMAP system_bitmap(std::uintptr_t id) {
  std::int32_t w = 16, h = 16;
  if (id == OBM_CHECKBOXES) {
    // Four columns and three rows of 13-pixel cells.
    w = 52;
    h = 39;
  } else if (id == OBM_BTNCORNERS) {
    w = h = 5;
  } else if (id == OBM_MNARROW) {
    w = h = 8;
  }
  // Unknown ids are turned away before a bitmap or DC exists, so this return has nothing to
  // release.
  switch (id) {
    case OBM_CHECKBOXES:
    case OBM_CHECK:
    case OBM_UPARROW:
    case OBM_DNARROW:
    case OBM_RGARROW:
    case OBM_LFARROW:
    case OBM_CLOSE:
    case OBM_REDUCE:
    case OBM_ZOOM:
    case OBM_RESTORE:
    case OBM_COMBO:
    case OBM_MNARROW:
    case OBM_SIZE:
    case OBM_BTNCORNERS: break;
    default: return nullptr;
  }
  HBITMAP bm = create_bitmap(w, h, 1, 32, nullptr);
  HDC dc = create_compatible_dc(nullptr);
  HGDIOBJ old = select_object(dc, bm);
  Rect all{0, 0, w, h};
  fill_rect(dc, &all, get_sys_color_brush(id == OBM_CHECK || id == OBM_MNARROW ? COLOR_WINDOW : COLOR_BTNFACE));
  switch (id) {
    case OBM_CHECKBOXES:
      // Four columns (plain, checked, pushed, pushed and checked) by three
      // rows (check box, radio button, three-state box), 13 x 13 each.
      for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 4; ++col) {
          // Row 1, column 3 is the cell from 39,13 to 52,26: a radio button that is both pushed
          // and checked.
          const Rect cell{col * 13, row * 13, col * 13 + 13, row * 13 + 13};
          const bool checked = col == 1 || col == 3;
          cell_box(dc, cell, row == 1, col >= 2, checked ? 1 : 0,
                   row == 2 ? get_sys_color(COLOR_BTNSHADOW) : get_sys_color(COLOR_WINDOWTEXT));
        }
      }
      break;
    case OBM_CHECK: cell_box(dc, Rect{2, 2, 15, 15}, false, false, 1, 0); break;
    case OBM_UPARROW:
    case OBM_DNARROW:
    case OBM_RGARROW:
    case OBM_LFARROW:
    case OBM_COMBO: {
      button_face(dc, all);
      Point t[3];
      if (id == OBM_UPARROW) {
        t[0] = {4, 10}, t[1] = {12, 10}, t[2] = {8, 6};
      } else if (id == OBM_DNARROW || id == OBM_COMBO) {
        t[0] = {4, 6}, t[1] = {12, 6}, t[2] = {8, 10};
      } else if (id == OBM_RGARROW) {
        t[0] = {6, 4}, t[1] = {6, 12}, t[2] = {10, 8};
      } else {
        t[0] = {10, 4}, t[1] = {10, 12}, t[2] = {6, 8};
      }
      triangle(dc, t);
      break;
    }
    case OBM_MNARROW: {
      const Point t[] = {{2, 0}, {2, 8}, {6, 4}};
      triangle(dc, t);
      break;
    }
    case OBM_CLOSE:
    case OBM_REDUCE:
    case OBM_ZOOM:
    case OBM_RESTORE: {
      button_face(dc, all);
      HPEN p = create_pen(PS_SOLID, 2, get_sys_color(COLOR_BTNTEXT));
      HGDIOBJ o = select_object(dc, p);
      // With no brush the rectangles are outlines, and the button face drawn before stays visible
      // inside them.
      HGDIOBJ b = select_object(dc, get_stock_object(NULL_BRUSH));
      if (id == OBM_CLOSE) {
        move_to_ex(dc, 4, 4, nullptr);
        line_to(dc, 11, 11);
        move_to_ex(dc, 11, 4, nullptr);
        line_to(dc, 4, 11);
      } else if (id == OBM_REDUCE) {
        move_to_ex(dc, 4, 11, nullptr);
        line_to(dc, 10, 11);
      } else if (id == OBM_ZOOM) {
        rectangle(dc, 4, 3, 12, 12);
      } else {
        rectangle(dc, 6, 3, 12, 9);
        rectangle(dc, 3, 6, 9, 12);
      }
      select_object(dc, o);
      select_object(dc, b);
      delete_object(p);
      break;
    }
    case OBM_SIZE: {
      // Three pairs of diagonal ridges towards the bottom-right corner, a
      // highlight line above each shadow pair.
      HPEN light = create_pen(PS_SOLID, 1, get_sys_color(COLOR_BTNHIGHLIGHT));
      HPEN shade = create_pen(PS_SOLID, 1, get_sys_color(COLOR_BTNSHADOW));
      HGDIOBJ o = select_object(dc, shade);
      for (int k = 0; k < 3; ++k) {
        // d takes the values 3, 7 and 11. For 3 the shadow lines run from (15,3) to (2,16) and
        // from (15,4) to (3,16), and the highlight runs from (15,2) to (1,16).
        const int d = 4 * k + 3;
        for (int line = 0; line < 2; ++line) {
          move_to_ex(dc, w - 1, d + line, nullptr);
          line_to(dc, d + line - 1, h);
        }
        select_object(dc, light);
        move_to_ex(dc, w - 1, d - 1, nullptr);
        line_to(dc, d - 2, h);
        select_object(dc, shade);
      }
      select_object(dc, o);
      delete_object(light);
      delete_object(shade);
      break;
    }
    case OBM_BTNCORNERS: {
      HGDIOBJ b = select_object(dc, get_stock_object(BLACK_BRUSH));
      ellipse(dc, 0, 0, 5, 5);
      select_object(dc, b);
      break;
    }
    default: break;
  }
  // The bitmap is selected out before the DC goes, so the caller receives a handle that is free to
  // be selected elsewhere.
  select_object(dc, old);
  delete_dc(dc);
  return bm;
}

// Shared images: one handle per name, never destroyed.
struct SharedKey {
  HMODULE module;
  // Just one of name and text is in use: numbers below 0x10000 go into name with text empty,
  // strings go into text with name 0. The string is copied because the caller's buffer may not
  // outlive the entry.
  std::uintptr_t name;
  std::u16string text;
  std::uint32_t type;
  std::int32_t cx, cy;
  // Every field takes part, so the same picture asked for at two sizes has two entries. A new
  // field must be added to both tuples.
  bool operator<(const SharedKey& o) const {
    return std::tie(module, name, text, type, cx, cy) < std::tie(o.module, o.name, o.text, o.type, o.cx, o.cy);
  }
};

std::mutex& shared_lock() {
  static std::mutex m;
  return m;
}
// Allocated once and never freed, so it outlives other statics. Callers hold shared_lock while
// they use it.
std::map<SharedKey, void*>& shared_images() {
  static auto* m = new std::map<SharedKey, void*>();
  return *m;
}

// Icons and cursors get the flag that destroy_icon looks at; other objects, such as bitmaps, are
// marked as stock instead.
void mark_shared(void* h) {
  if (auto i = icon_of(h)) {
    i->shared = true;
    return;
  }
  if (auto o = get_object_ptr(h)) o->stock = true;
}

bool read_file_bytes(const char16_t* name, std::vector<std::uint8_t>& out) {
  std::optional<std::string> path = kvp::file::host_path(name);
  if (!path) return false;
  std::FILE* f = std::fopen(path->c_str(), "rb");
  if (!f) {
    set_error(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::uint8_t buf[65536];
  std::size_t n;
  // Reads in pieces until nothing more comes, so the length need not be known first. The bytes are
  // appended to whatever out already holds.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    out.insert(out.end(), buf, buf + n);
    if (out.size() > (std::size_t{1} << 28)) break;
  }
  std::fclose(f);
  return true;
}

void map_colors(HBITMAP h, std::uint32_t flags) {
  auto b = get<Bitmap>(h, OBJ_BITMAP);
  if (!b || b->mono) return;
  SurfaceUse use(b, true);
  // The first pixel names the transparent colour. It must be read before the loop, which may
  // overwrite that very pixel on its first step.
  const std::uint32_t first = b->px[0] & 0xFFFFFF;
  for (std::int32_t y = 0; y < b->height; ++y) {
    for (std::int32_t x = 0; x < b->width; ++x) {
      std::uint32_t& p = b->px[static_cast<std::ptrdiff_t>(y) * b->stride + x];
      const std::uint32_t c = p & 0xFFFFFF;
      // This test comes before the grey mapping, so a picture whose first pixel is 0xC0C0C0 has
      // that grey turned into the window colour even when both flags are set.
      if ((flags & LR_LOADTRANSPARENT) && c == first) {
        p = (p & 0xFF000000u) | to_pixel(get_sys_color(COLOR_WINDOW));
        continue;
      }
      if (flags & LR_LOADMAP3DCOLORS) {
        // Just these three exact greys are replaced; neighbouring shades stay as they are. The top
        // byte is kept.
        if (c == 0x808080) p = (p & 0xFF000000u) | to_pixel(get_sys_color(COLOR_3DSHADOW));
        else if (c == 0xC0C0C0) p = (p & 0xFF000000u) | to_pixel(get_sys_color(COLOR_3DFACE));
        else if (c == 0xDFDFDF) p = (p & 0xFF000000u) | to_pixel(get_sys_color(COLOR_3DLIGHT));
      }
    }
  }
}

void* load_uncached(HMODULE instance, const char16_t* name, std::uint32_t type, std::int32_t cx, std::int32_t cy,
                    std::uint32_t flags) {
  const auto id = reinterpret_cast<std::uintptr_t>(name);
  // A value below 0x10000 is a number carried in the pointer and must not be read as a string.
  const bool isId = id < 0x10000;
  if (flags & LR_LOADFROMFILE) {
    if (isId) return nullptr;
    std::vector<std::uint8_t> bytes;
    if (!read_file_bytes(name, bytes)) return nullptr;
    if (type == IMAGE_BITMAP) {
      HBITMAP b = create_bitmap_from_bmp_file(bytes.data(), bytes.size(), (flags & LR_CREATEDIBSECTION) != 0);
      if (b && (flags & (LR_LOADMAP3DCOLORS | LR_LOADTRANSPARENT))) map_colors(b, flags);
      return b;
    }
    return icon_from_file_bytes(bytes.data(), bytes.size(), type == IMAGE_ICON, cx, cy, flags);
  }
  // Without a module only the system's numbered images can be meant, so a string name fails.
  if (!instance) {
    if (!isId) return nullptr;
    if (type == IMAGE_BITMAP) return system_bitmap(id);
    std::shared_ptr<Icon> i = type == IMAGE_ICON ? system_icon(id) : system_cursor(id);
    if (!i) return nullptr;
    if ((cx > 0 && cy > 0) || (flags & LR_DEFAULTSIZE)) {
      // Reached with one dimension missing only when the default size was asked for; the missing
      // one then comes from the system metrics.
      i = resize_icon(*i, cx > 0 ? cx : default_width(type == IMAGE_ICON), cy > 0 ? cy : default_height(type == IMAGE_ICON));
    }
    return add_icon(i);
  }
  std::size_t size = 0;
  if (type == IMAGE_BITMAP) {
    // Bitmaps are found by number or by name.
    const void* p = isId ? res::find_binary(instance, RT_BITMAP, static_cast<std::uint32_t>(id), &size)
                         : res::find_resource(instance, reinterpret_cast<const char16_t*>(std::uintptr_t{RT_BITMAP}),
                                              name, &size);
    if (!p) return nullptr;
    HBITMAP b = create_bitmap_from_packed_dib(p, size, (flags & LR_CREATEDIBSECTION) != 0);
    if (b && (flags & (LR_LOADMAP3DCOLORS | LR_LOADTRANSPARENT))) map_colors(b, flags);
    return b;
  }
  if (!isId) return nullptr;  // icons and cursors are found by number
  const bool isIcon = type == IMAGE_ICON;
  const void* dir = res::find_binary(instance, isIcon ? RT_GROUP_ICON : RT_GROUP_CURSOR, static_cast<std::uint32_t>(id), &size);
  if (!dir) return nullptr;
  // Icons take two lookups: the group directory yields the id of the best-fitting image, and that
  // id finds the image itself. Zero means that no entry was found.
  const int entry = lookup_icon_id_from_directory_ex(static_cast<const std::uint8_t*>(dir), size, isIcon, cx, cy, flags);
  if (!entry) return nullptr;
  // size now becomes the image's length, so the directory's length must have been used before this
  // call.
  const void* img = res::find_binary(instance, isIcon ? RT_ICON : RT_CURSOR, static_cast<std::uint32_t>(entry), &size);
  if (!img) return nullptr;
  return create_icon_from_resource_ex(static_cast<const std::uint8_t*>(img), static_cast<std::uint32_t>(size), isIcon,
                                      0x30000, cx, cy, flags);
}

}  // namespace

void* load_image(HMODULE instance, const char16_t* name, std::uint32_t type, std::int32_t cx, std::int32_t cy,
                 std::uint32_t flags) {
  if (type > IMAGE_CURSOR || !name) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto id = reinterpret_cast<std::uintptr_t>(name);
  // The system's own images are shared even when the caller doesn't ask for it. A file counts as
  // shared only with LR_SHARED.
  const bool shared = (flags & LR_SHARED) || (!instance && !(flags & LR_LOADFROMFILE));
  SharedKey key{instance, id < 0x10000 ? id : 0, id < 0x10000 ? std::u16string() : std::u16string(name), type, cx, cy};
  if (shared) {
    std::lock_guard<std::mutex> g(shared_lock());
    auto it = shared_images().find(key);
    // A stored handle is returned only while it still resolves to an object. Otherwise the image
    // is loaded again and replaces the entry.
    if (it != shared_images().end() && get_object_ptr(it->second)) return it->second;
  }
  void* h = load_uncached(instance, name, type, cx, cy, flags);
  if (h && type == IMAGE_BITMAP && (flags & LR_MONOCHROME)) {
    if (auto b = get<Bitmap>(h, OBJ_BITMAP)) {
      SurfaceUse use(b, false);
      auto mono = copy_bitmap(*b, true);
      // The old handle goes once its pixels are copied; b still keeps the bitmap record alive to
      // the end of this block.
      delete_object(h);
      h = add_object(mono);
    }
  }
  if (h && shared) {
    // Marked before the handle enters the map, so a caller who finds it there cannot destroy it
    // for the others.
    mark_shared(h);
    std::lock_guard<std::mutex> g(shared_lock());
    shared_images()[key] = h;
  }
  return h;
}

HICON load_icon(HMODULE instance, const char16_t* name) {
  // The key records the 0 x 0 passed here, so a later request that spells out the same size in
  // pixels gets an entry and a handle of its own.
  return load_image(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED);
}
HCURSOR load_cursor(HMODULE instance, const char16_t* name) {
  return load_image(instance, name, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE | LR_SHARED);
}
// No sharing is asked for, so a module's bitmap is loaded anew on each call and belongs to the
// caller. With a null module the result is a shared system bitmap.
HBITMAP load_bitmap(HMODULE instance, const char16_t* name) { return load_image(instance, name, IMAGE_BITMAP, 0, 0, 0); }
HCURSOR load_cursor_from_file(const char16_t* file) {
  // LR_LOADFROMFILE keeps the null module from being taken as a request for a system image.
  return load_image(nullptr, file, IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE);
}

void* copy_image(void* image, std::uint32_t type, std::int32_t cx, std::int32_t cy, std::uint32_t flags) {
  if (type == IMAGE_BITMAP) {
    auto b = get<Bitmap>(image, OBJ_BITMAP);
    if (!b) return nullptr;
    SurfaceUse use(b, false);
    // A dimension that isn't positive keeps the source's value. A monochrome source stays
    // monochrome even without the flag.
    auto c = scaled(*b, cx > 0 ? cx : b->width, cy > 0 ? cy : b->height, b->mono || (flags & LR_MONOCHROME));
    return add_object(c);
  }
  auto i = icon_of(image);
  if (!i) return nullptr;
  return add_icon(resize_icon(*i, cx > 0 ? cx : i->width, cy > 0 ? cy : i->height));
}

}  // namespace kvp::gdi
