// Cursors and icons by file name, from the application's libraries or the
// file system: the image that fits the system size and the display's depth
// is picked from the icon-file directory and made into a handle here, so
// that files and library entries are served alike. Every entry, header,
// colour table, bits and mask is checked to lie inside the data.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/image/image_internal.h"
#include "base/image/osimage.h"
#include "base/image/resources.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/res/resources.h"
#include "platform/ui/msgbox.h"

namespace kvshared::image {
namespace {

using kvp::gdi::BitmapInfoHeader;

// Reads low byte first whatever the alignment, with no bounds check: callers must know that the
// bytes are there.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) { return u16(p) | (static_cast<std::uint32_t>(u16(p + 2)) << 16); }

struct Entry {
  std::uint8_t width, height, colours;
  std::uint16_t planes, bits;  // hot spot x and y of a cursor
  std::uint32_t size, offset;
};

// The directory has 6 bytes of header, then 16 for each entry, so entry 2 starts at byte 38. The
// caller checks first that the entry lies within the data.
Entry entry_at(const std::uint8_t* d, int i) {
  const std::uint8_t* e = d + 6 + 16 * i;
  return {e[0], e[1], e[2], u16(e + 4), u16(e + 6), u32(e + 8), u32(e + 12)};
}

// Written as a subtraction because offset plus size could wrap: 0xFFFFFFF0 plus 0x20 gives 0x10 in
// 32 bits and would pass. The first test keeps the subtraction from going below zero.
bool entry_inside(const Entry& e, std::uint32_t size) {
  return e.offset <= size && e.size <= size - e.offset;
}

// Puts the name in place of the first %s of the text, or nothing if name is null. Does nothing at
// all when show is false, so callers need not test it.
void message(kvp::HWND owner, bool show, std::uint32_t id, const char16_t* name, std::uint32_t icon) {
  if (!show) return;
  std::u16string text(kvp::res::find_string(resource_module(), id));
  const std::size_t at = text.find(u"%s");
  if (at != std::u16string::npos) text.replace(at, 2, name ? name : u"");
  kvp::usr::message_box(owner, text, u"", icon | kvp::MB_OK);
}

// The bytes of a cursor or icon: library entries first, then the file.
bool read_bytes(kvstg_context* ctx, kvstg_pool* pool, const char16_t* name, const char16_t** libraries,
                bool libraryOnly, Block* out) {
  // Without a name or a library list the search goes straight to the file, unless libraryOnly
  // forbids that. On success the caller has to release out->data with kvstg_fee.
  if (name && *name && libraries && read_library_entry(ctx, pool, name, libraries, nullptr, out)) return true;
  return !libraryOnly && read_file(ctx, pool, name, out);
}

// A DIB image of an icon file: its header, table, colour bits and mask.
struct Image {
  // Points into info, so an Image must not be copied: the copy's header would still refer to the
  // first object's vector. colour and mask point into the file's bytes, which must stay allocated
  // for as long as the Image is used.
  BitmapInfoHeader* header = nullptr;  // copy with room for its table, height halved
  std::vector<std::uint8_t> info;
  const std::uint8_t* colour = nullptr;
  const std::uint8_t* mask = nullptr;
  std::int32_t width = 0, height = 0;
  std::uint32_t colourStride = 0, maskStride = 0;
};

// Checks everything before it writes to im, so a false return leaves im as it was. tableEntries is
// the caller's idea of the colour count and is ignored above 8 bits, where no table is expected.
bool parse_image(const std::uint8_t* d, const Entry& e, std::uint32_t tableEntries, Image* im) {
  const std::uint8_t* p = d + e.offset;
  if (e.size < 40 || u32(p) != 40) return false;
  const auto w = static_cast<std::int32_t>(u32(p + 4)), h2 = static_cast<std::int32_t>(u32(p + 8));
  const std::uint16_t bits = u16(p + 14);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  if (w <= 0 || w > 256 || h2 <= 0 || h2 > 512 || u32(p + 16) != kvp::BI_RGB) return false;
  // The header's height covers the colour bits and the mask together, so 64 means an icon 32 high.
  // That is also why the limit above is 512 and not 256, and a height of 1 leaves nothing.
  const std::int32_t h = h2 / 2;
  if (h == 0) return false;
  if (bits <= 8 && tableEntries > (1u << bits)) return false;
  if (bits > 8) tableEntries = 0;
  const std::uint64_t colourStride = ((static_cast<std::uint64_t>(w) * bits + 31) / 32) * 4;
  const std::uint64_t maskStride = ((static_cast<std::uint64_t>(w) + 31) / 32) * 4;
  // Summed in 64 bits so that it cannot wrap. A 32 by 32 image at 4 bits with 16 colours needs 40
  // + 64 + 16 * 32 + 4 * 32 = 744 bytes.
  const std::uint64_t need = 40 + std::uint64_t{tableEntries} * 4 + colourStride * h + maskStride * h;
  if (need > e.size) return false;
  // A private copy, because the height, size and colour count are changed below while the source
  // bytes stay as they were read.
  im->info.assign(p, p + 40 + tableEntries * 4);
  im->header = reinterpret_cast<BitmapInfoHeader*>(im->info.data());
  im->header->biHeight = h;
  im->header->biSizeImage = static_cast<std::uint32_t>(colourStride * h);
  im->header->biClrUsed = tableEntries;
  im->colour = p + 40 + tableEntries * 4;
  im->mask = im->colour + colourStride * h;
  im->width = w;
  im->height = h;
  im->colourStride = static_cast<std::uint32_t>(colourStride);
  im->maskStride = static_cast<std::uint32_t>(maskStride);
  return true;
}

// The mask as a monochrome bitmap, rows top first.
kvp::HBITMAP mask_bitmap(const Image& im) {
  // DIB rows are padded to four bytes, create_bitmap wants two: at width 16 a source row has 4
  // bytes and a target row 2. Only the shorter length is copied, and the rows are turned over on
  // the way.
  const std::size_t stride = ((static_cast<std::size_t>(im.width) + 15) / 16) * 2;
  std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(im.height), 0);
  const std::size_t copy = std::min<std::size_t>(stride, im.maskStride);
  for (std::int32_t y = 0; y < im.height; ++y) {
    std::memcpy(rows.data() + static_cast<std::size_t>(y) * stride,
                im.mask + static_cast<std::size_t>(im.height - 1 - y) * im.maskStride, copy);
  }
  return kvp::gdi::create_bitmap(im.width, im.height, 1, 1, rows.data());
}

// The palette is needed only while the bits are converted, so it is released here. The bitmap,
// which may be null, belongs to the caller.
kvp::HBITMAP colour_bitmap(kvstg_context* ctx, kvstg_pool* pool, kvp::HWND window, const Image& im) {
  kvp::HDC hdc = kvp::gdi::get_dc(window);
  kvp::HPALETTE pal = osDibPalette(ctx, pool, im.header);
  kvp::HBITMAP bm = device_bitmap(hdc, im.header, im.colour, pal);
  if (pal) kvp::gdi::delete_object(pal);
  kvp::gdi::release_dc(window, hdc);
  return bm;
}

}  // namespace
}  // namespace kvshared::image

using namespace kvshared::image;

extern "C" {

kvp::HCURSOR osLoadCursor(kvstg_context* ctx, kvstg_pool* pool, kvp::HWND window, const char16_t* name,
                          std::int32_t showMessages, const char16_t** libraries, std::int32_t libraryOnly) {
  const bool show = showMessages != 0;
  // Animated cursors are handed to the system by file name; the libraries, libraryOnly and the
  // messages play no part for them.
  if (has_extension(name, u"ani")) return kvp::gdi::load_cursor_from_file(name);
  Block b;
  if (!read_bytes(ctx, pool, name, libraries, libraryOnly != 0, &b)) {
    message(window, show, kStrCursorOpen, name, kvp::MB_ICONEXCLAMATION);
    return nullptr;
  }
  kvp::HCURSOR cursor = nullptr;
  const std::uint8_t* d = b.data;
  if (b.size < 6) {
    message(window, show, kStrCursorOpen, name, kvp::MB_ICONEXCLAMATION);
    kvstg_fee(ctx, b.data);
    return nullptr;
  }
  const int wantW = kvp::gdi::get_system_metrics(kvp::SM_CXCURSOR);
  // The metric that follows SM_CXCURSOR is the cursor height.
  const int wantH = kvp::gdi::get_system_metrics(kvp::SM_CXCURSOR + 1);
  const int count = u16(d + 4);
  int taken = -1;
  for (int i = 0; i < count; ++i) {
    // All entries are checked, not just the one taken, so a single entry outside the data fails
    // the whole load.
    if (6 + 16u * (i + 1) > b.size || !entry_inside(entry_at(d, i), b.size)) {
      message(window, show, kStrCursorOpen, name, kvp::MB_ICONEXCLAMATION);
      kvstg_fee(ctx, b.data);
      return nullptr;
    }
    const Entry e = entry_at(d, i);
    if (taken < 0 && e.width == static_cast<std::uint8_t>(wantW) && e.height == static_cast<std::uint8_t>(wantH)) {
      taken = i;
    }
  }
  // With an empty directory this stays -1, which the test of taken below turns into the invalid
  // message.
  if (taken < 0) taken = count - 1;  // none of the size: the last
  Image im;
  bool valid = u16(d + 2) == 2 && taken >= 0;
  Entry e{};
  if (valid) {
    e = entry_at(d, taken);
    std::uint8_t ew = e.width, eh = e.height;
    // An entry that states no size is accepted as having the wanted one. A last entry that states
    // some other size is refused just below.
    if (ew == 0 && eh == 0) {
      ew = static_cast<std::uint8_t>(wantW);
      eh = static_cast<std::uint8_t>(wantH);
    }
    valid = ew == static_cast<std::uint8_t>(wantW) && eh == static_cast<std::uint8_t>(wantH);
    if (valid) {
      // The colour depth sits at byte 14 of the image header, so it is read only when the entry is
      // long enough. The shift is made for depths up to 8 only, as a file can hold any 16-bit
      // value here; parse_image refuses the odd ones.
      const std::uint16_t bits = e.size >= 16 ? u16(d + e.offset + 14) : 0;
      const std::uint32_t table = bits <= 8 ? (1u << bits) : 0;
      valid = parse_image(d, e, table, &im);
    }
  }
  if (!valid) {
    message(window, show, kStrCursorInvalid, name, kvp::MB_ICONSTOP);
    kvstg_fee(ctx, b.data);
    return nullptr;
  }
  if (im.header->biBitCount == 1) {
    // Monochrome: the colour bits and the mask, top row first.
    const std::size_t stride = ((static_cast<std::size_t>(im.width) + 15) / 16) * 2;
    std::vector<std::uint8_t> xorBits(stride * static_cast<std::size_t>(im.height), 0), andBits(xorBits.size(), 0);
    // At one bit per pixel the colour rows and the mask rows have the same stride, so one length
    // serves both.
    const std::size_t copy = std::min<std::size_t>(stride, im.colourStride);
    for (std::int32_t y = 0; y < im.height; ++y) {
      const std::size_t src = static_cast<std::size_t>(im.height - 1 - y);
      std::memcpy(xorBits.data() + static_cast<std::size_t>(y) * stride, im.colour + src * im.colourStride, copy);
      std::memcpy(andBits.data() + static_cast<std::size_t>(y) * stride, im.mask + src * im.maskStride, copy);
    }
    cursor = kvp::gdi::create_cursor(nullptr, e.planes, e.bits, im.width, im.height, andBits.data(), xorBits.data());
  } else {
    kvp::HBITMAP colour = colour_bitmap(ctx, pool, window, im);
    kvp::HBITMAP mask = mask_bitmap(im);
    if (colour && mask) {
      // False makes it a cursor, for which the entry's planes and bits are the hot spot. The
      // system copies both bitmaps, so they are deleted below whether or not a cursor was made.
      const kvp::gdi::IconInfo info{false, e.planes, e.bits, mask, colour};
      cursor = kvp::gdi::create_icon_indirect(&info);
    }
    if (colour) kvp::gdi::delete_object(colour);
    if (mask) kvp::gdi::delete_object(mask);
  }
  kvstg_fee(ctx, b.data);
  return cursor;
}

kvp::HICON osLoadIconEx(kvstg_context* ctx, kvstg_pool* pool, kvp::HWND window, const char16_t* name,
                        std::int32_t showMessages, const char16_t** libraries, std::int32_t width,
                        std::int32_t height, std::int32_t libraryOnly) {
  const bool show = showMessages != 0;
  Block b;
  const char16_t** libs = name && *name ? libraries : nullptr;
  if (!read_bytes(ctx, pool, name, libs, libraryOnly != 0, &b)) {
    message(window, show, kStrIconOpen, name, kvp::MB_ICONEXCLAMATION);
    return nullptr;
  }
  const std::uint8_t* d = b.data;
  // For every failure once the bytes have been read: it reports, releases them and returns null.
  // Not to be used after the final kvstg_fee.
  auto fail = [&](std::uint32_t id, std::uint32_t icon) -> kvp::HICON {
    message(window, show, id, name, icon);
    kvstg_fee(ctx, b.data);
    return nullptr;
  };
  if (b.size < 6) return fail(kStrIconOpen, kvp::MB_ICONEXCLAMATION);
  kvp::HDC screen = kvp::gdi::get_dc(window);
  const int depth = kvp::gdi::get_device_caps(screen, kvp::BITSPIXEL);
  kvp::gdi::release_dc(window, screen);
  const int count = u16(d + 4);
  int chosen = 0, chosenDepth = -1;
  bool exactSeen = false;
  int nearest = 65535;
  for (int i = 0; i < count; ++i) {
    if (6 + 16u * (i + 1) > b.size || !entry_inside(entry_at(d, i), b.size)) return fail(kStrIconOpen, kvp::MB_ICONEXCLAMATION);
    const Entry e = entry_at(d, i);
    // Sizes are compared as bytes because the directory stores 256 as 0; a request for 256 is cut
    // to 0 as well and so matches.
    if (e.width == static_cast<std::uint8_t>(width) && e.height == static_cast<std::uint8_t>(height)) {
      const int bits = e.size >= 16 ? u16(d + e.offset + 14) : 0;
      // Size and depth both fit, so the search ends and the remaining entries are not looked at.
      if (bits == depth) {
        chosen = i;
        break;
      }
      // A depth below the display's is never given up for one above it;
      // ties keep the earlier entry.
      const bool replace = !exactSeen || (chosenDepth > depth && bits < depth) ||
                           ((chosenDepth > depth) == (bits > depth) &&
                            std::abs(bits - depth) < std::abs(chosenDepth - depth));
      // On a 16-bit display, 32 followed by 4 ends with 4, and 4 followed by 8 ends with 8, while
      // 8 followed by 24 stays with 8. The first entry of the right size replaces whatever the
      // nearest-width search had picked.
      if (replace) {
        chosen = i;
        chosenDepth = bits;
      }
      exactSeen = true;
    } else if (!exactSeen && std::abs(e.width - width) < nearest) {
      nearest = std::abs(e.width - width);
      chosen = i;
    }
  }
  // Tested after the loop, so a directory that runs past the data is reported as a failure to
  // open, and a sound one of the wrong type or without entries as invalid.
  if (u16(d + 2) != 1 || count == 0) return fail(kStrIconInvalid, kvp::MB_ICONSTOP);
  const Entry e = entry_at(d, chosen);
  // The colour table: the entry's count, else the header's, else the full table.
  std::uint32_t table = e.colours;
  // The header's colour count lies in bytes 32 to 35, hence the 36. If that is zero too, a 4-bit
  // image is taken to have all 16 colours. The value matters because the colour bits start right
  // after the table.
  if (table == 0 && e.size >= 36) table = u32(d + e.offset + 32);
  const std::uint16_t bits = e.size >= 16 ? u16(d + e.offset + 14) : 0;
  if (table == 0 && bits <= 8) table = 1u << bits;
  Image im;
  if (!parse_image(d, e, table, &im)) return fail(kStrIconInvalid, kvp::MB_ICONSTOP);
  kvp::HBITMAP colour = colour_bitmap(ctx, pool, window, im);
  kvp::HBITMAP mask = mask_bitmap(im);
  kvp::HICON icon = nullptr;
  if (colour && mask) {
    // True makes it an icon, for which the system ignores the two hot spot values.
    const kvp::gdi::IconInfo info{true, 0, 0, mask, colour};
    icon = kvp::gdi::create_icon_indirect(&info);
  }
  if (colour) kvp::gdi::delete_object(colour);
  if (mask) kvp::gdi::delete_object(mask);
  kvstg_fee(ctx, b.data);
  return icon;
}

kvp::HICON osLoadIcon(kvstg_context* ctx, kvstg_pool* pool, kvp::HWND window, const char16_t* name,
                      std::int32_t showMessages, const char16_t** libraries, std::int32_t libraryOnly) {
  return osLoadIconEx(ctx, pool, window, name, showMessages, libraries, kvp::gdi::get_system_metrics(kvp::SM_CXICON),
                      kvp::gdi::get_system_metrics(kvp::SM_CXICON + 1), libraryOnly);
}

// Hands out the entry's bytes as they are, unchecked. The caller owns them and releases them with
// kvstg_fee; size is left untouched when null is returned.
void* osLoadIconInfoFromLibrary(kvstg_context* ctx, kvstg_pool* pool, const char16_t** libraries, const char16_t* name,
                                std::int32_t* size) {
  Block b;
  if (!read_library_entry(ctx, pool, name, libraries, nullptr, &b)) return nullptr;
  if (size) *size = static_cast<std::int32_t>(b.size);
  return b.data;
}

kvp::HICON osLoadIconFromLibs(kvstg_context* ctx, kvstg_pool* pool, const char16_t* name, const char16_t** libraries) {
  Block b;
  if (!read_library_entry(ctx, pool, name, libraries, nullptr, &b)) return nullptr;
  kvp::HICON icon = nullptr;
  if (b.size >= 6) {
    const std::uint32_t count = u16(b.data + 4);
    // Steps over the directory to the first image, without using the entries' offsets: with 3
    // entries that is byte 54. The count has 16 bits, so the product cannot overflow.
    const std::uint32_t skip = 6 + 16 * count;
    if (b.size > skip) {
      icon = kvp::gdi::create_icon_from_resource_ex(b.data + skip, b.size - skip, true, 0x30000,
                                                    kvp::gdi::get_system_metrics(kvp::SM_CXICON),
                                                    kvp::gdi::get_system_metrics(kvp::SM_CXICON + 1), 0);
    }
  }
  // The handle does not depend on the bytes, so they are released whether or not an icon was made.
  kvstg_fee(ctx, b.data);
  return icon;
}

}  // extern "C"
