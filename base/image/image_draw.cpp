// Drawing and printing image records: palettes, colour keys through the
// device's own transparency or masks, the two-pass mask print of monochrome
// printers, the disabled look, and the check-box and tree-state bitmaps.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "base/image/image_internal.h"
#include "base/image/osimage.h"
#include "base/image/resources.h"
#include "platform/gdi/devcaps.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gpimage.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"

namespace kvshared::image {
namespace {

using kvp::gdi::BitmapInfo;
using kvp::gdi::BitmapInfoHeader;

// Three tests, since a metafile can show itself by its object type or only by the technology its
// device reports. osPictureDraw asks this before it makes a memory DC.
bool is_metafile_dc(kvp::HDC hdc) {
  const std::uint32_t type = kvp::gdi::get_object_type(hdc);
  return type == kvp::OBJ_METADC || type == kvp::OBJ_ENHMETADC ||
         kvp::gdi::get_device_caps(hdc, kvp::TECHNOLOGY) == kvp::DT_METAFILE;
}

// Returns the palette that was selected before, for restore_palette. Without a palette in the
// record the DC is left alone and the result is null. The true argument selects it as a background
// palette, which maps to the colours already in use instead of claiming the system palette.
kvp::HPALETTE select_background_palette(OS_IMAGE* image, kvp::HDC hdc) {
  if (!image->palette) return nullptr;
  kvp::HPALETTE old = kvp::gdi::select_palette(hdc, image->palette, true);
  kvp::gdi::realize_palette(hdc);
  return old;
}

// Tests the record's palette and not the old handle, so image->palette must not change between the
// two calls or the selection and its undoing no longer match.
void restore_palette(OS_IMAGE* image, kvp::HDC hdc, kvp::HPALETTE old) {
  if (!image->palette) return;
  kvp::gdi::select_palette(hdc, old, true);
  kvp::gdi::realize_palette(hdc);
}

// Zero in the low 24 bits stands for "no colour set" and gives the window colour, so a stored
// black cannot be told apart from none.
kvp::COLORREF png_background(const OS_IMAGE* image) {
  const kvp::COLORREF c = image->colour & 0xFFFFFF;
  return c ? c : kvp::gdi::get_sys_color(kvp::COLOR_WINDOW);
}

void play_metafile(OS_IMAGE* image, kvp::HDC hdc, std::int32_t x, std::int32_t y) {
  if (!image->metafile) return;
  if (image->kind == OSIMG_KIND_WMF) {
    // The WMF player is an optional entry in the decoder table; while it is not filled in, the
    // picture is left out without an error.
    if (decoders().wmfDraw) decoders().wmfDraw(image->metafile, hdc, x, y, image->width, image->height);
  } else if (image->kind == OSIMG_KIND_EMF) {
    osEnhMetaFileDraw(image->metafile, hdc, x, y, image->width, image->height);
  }
}

void draw_gdiplus(OS_IMAGE* image, kvp::HDC hdc, std::int32_t x, std::int32_t y, bool keyed) {
  auto* b = static_cast<const kvp::gdiplus::GpBitmap*>(image->object);
  if (!b) return;
  // The colour key: the record's colour, opaque, as both bounds.
  const kvp::gdiplus::ARGB c = kvp::gdiplus::argb_of(image->colour & 0xFFFFFF);
  const kvp::gdiplus::ColorKey key{c, c};
  // The source is the whole bitmap at its own size and the target is the size in the record, so
  // the two may differ and the picture is scaled. Without a key pointer each pixel is painted.
  kvp::gdiplus::draw_image(hdc, b, x, y, image->width, image->height, 0, 0,
                           static_cast<std::int32_t>(kvp::gdiplus::bitmap_width(b)),
                           static_cast<std::int32_t>(kvp::gdiplus::bitmap_height(b)), keyed ? &key : nullptr);
}

// Colour-keyed printing on a monochrome printer: black out the opaque area,
// then paint the opaque pixels. Only uncompressed data with a colour table.
void mask_print(OS_IMAGE* image, kvp::HDC hdc, std::int32_t x, std::int32_t y) {
  BitmapInfoHeader* h = image->header;
  const auto* info = reinterpret_cast<const BitmapInfo*>(h);
  // The printing coordinates are cut to 16 bits, so values must stay within -32768 to 32767; 40000
  // would arrive as -25536.
  const std::int16_t x16 = static_cast<std::int16_t>(x), y16 = static_cast<std::int16_t>(y);
  const std::int16_t w16 = static_cast<std::int16_t>(image->width), h16 = static_cast<std::int16_t>(image->height);
  // Both passes work by rewriting the colour table. Data with more than 8 bits or with compression
  // is printed whole instead, with the key colour left in.
  if (h->biBitCount > 8 || h->biCompression != kvp::BI_RGB) {
    osPicturePrint(hdc, x16, y16, w16, h16, image->bits, info);
    return;
  }
  const int oldMode = kvp::gdi::set_stretch_blt_mode(hdc, kvp::COLORONCOLOR);
  // The table sits right behind the 40-byte header in the record's own memory, and info points to
  // that same memory. Changing the entries here is what changes the colours of the two blits, and
  // is why they are saved first.
  auto* table = reinterpret_cast<std::uint8_t*>(h) + 40;
  const std::uint32_t n = std::min<std::uint32_t>(osDibColorCount(h), 256);
  std::vector<std::uint8_t> saved(table, table + n * 4);
  const kvp::COLORREF key = image->colour & 0xFFFFFF;
  // Compares with the saved copy, because the live table is overwritten during both passes. Table
  // entries are stored blue, green, red, while a COLORREF has red in its low byte: the entry 0, 0,
  // 255 becomes 0x0000FF, pure red.
  auto keyed = [&](std::uint32_t i) {
    const kvp::COLORREF c = static_cast<kvp::COLORREF>(saved[i * 4 + 2]) |
                            (static_cast<kvp::COLORREF>(saved[i * 4 + 1]) << 8) |
                            (static_cast<kvp::COLORREF>(saved[i * 4]) << 16);
    return c == key;
  };
  auto set = [&](std::uint32_t i, std::uint8_t v) {
    std::memset(table + i * 4, v, 3);
    table[i * 4 + 3] = 0;
  };
  const std::int32_t sw = static_cast<std::int16_t>(h->biWidth);
  const std::int32_t sh = static_cast<std::int16_t>(h->biHeight < 0 ? -h->biHeight : h->biHeight);
  // First pass: key entries turn white and all others black. ANDed onto the page, white leaves the
  // paper as it is and black blots out the opaque area.
  for (std::uint32_t i = 0; i < n; ++i) set(i, keyed(i) ? 0xFF : 0x00);
  kvp::gdi::stretch_dib_bits(hdc, x16, y16, w16, h16, 0, 0, sw, sh, image->bits, info, kvp::DIB_RGB_COLORS,
                             kvp::SRCAND);
  // Second pass: key entries turn black and the others get their real colours back. ORed onto the
  // page, black changes nothing. On white paper a key pixel goes 1 & 1 = 1, then 1 | 0 = 1, while
  // an opaque black one goes 1 & 0 = 0, then 0 | 0 = 0.
  for (std::uint32_t i = 0; i < n; ++i) {
    if (keyed(i)) {
      set(i, 0x00);
    } else {
      std::memcpy(table + i * 4, saved.data() + i * 4, 4);
    }
  }
  kvp::gdi::stretch_dib_bits(hdc, x16, y16, w16, h16, 0, 0, sw, sh, image->bits, info, kvp::DIB_RGB_COLORS,
                             kvp::SRCPAINT);
  // Without this the record would keep the blackened key entries, and later drawing or printing
  // from its header would show them.
  std::memcpy(table, saved.data(), saved.size());
  kvp::gdi::set_stretch_blt_mode(hdc, oldMode);
}

// The Windows version the platform reports: NT 6.1.
struct PlatformVersion {
  bool nt;
  std::uint32_t major, minor;
};
constexpr PlatformVersion kPlatformVersion{true, 6, 1};

// True from 5.1 on: 5.0 fails both halves and 5.1 passes the second. The constant 6.1 passes on
// the major number alone, so osLoadRPTreeStateBitmap takes the shaded pictures.
bool xp_or_later() {
  static const bool xp =
      kPlatformVersion.nt && (kPlatformVersion.major > 5 || (kPlatformVersion.major == 5 && kPlatformVersion.minor > 0));
  return xp;
}

}  // namespace
}  // namespace kvshared::image

using namespace kvshared::image;

extern "C" {

// The image's palette stays selected in hdc afterwards. The result is the previous one, which the
// caller needs in order to select it back; null also comes back when there was no image or no
// palette and nothing was changed.
kvp::HPALETTE osImagePalette(OS_IMAGE* image, kvp::HDC hdc, std::int32_t) {
  if (!image || !image->palette) return nullptr;
  return select_background_palette(image, hdc);
}

void osPictureDraw(kvp::HDC hdc, kvp::HBITMAP bitmap, std::int32_t x, std::int32_t y, std::int32_t width,
                   std::int32_t height) {
  if (!hdc || !bitmap) return;
  // A null argument asks for a memory DC that matches the screen, used when the target only
  // records and has no surface of its own to match.
  kvp::HDC mem = kvp::gdi::create_compatible_dc(is_metafile_dc(hdc) ? nullptr : hdc);
  kvp::gdi::BitmapDesc d{};
  kvp::gdi::get_object(bitmap, sizeof d, &d);
  kvp::HGDIOBJ old = kvp::gdi::select_object(mem, bitmap);
  // Rows and columns that do not fit are dropped and not blended, so shrinking brings in no
  // colours that the bitmap lacks. The target keeps this mode after the call.
  kvp::gdi::set_stretch_blt_mode(hdc, kvp::COLORONCOLOR);
  kvp::gdi::set_stretch_blt_mode(mem, kvp::COLORONCOLOR);
  // Bit 0 of the layout marks a right-to-left target. There the source is read from column -1 to
  // shift the mirrored copy by one pixel; otherwise it starts at 0.
  const std::int32_t srcX = (kvp::gdi::get_layout(hdc) & 1) ? -1 : 0;
  kvp::gdi::stretch_blt(hdc, x, y, width, height, mem, srcX, 0, d.bmWidth, d.bmHeight, kvp::SRCCOPY);
  // The bitmap belongs to the caller, so it is taken out of the memory DC before that DC goes
  // away.
  kvp::gdi::select_object(mem, old);
  kvp::gdi::delete_dc(mem);
}

void osPicturePrint(kvp::HDC hdc, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                    const void* bits, const BitmapInfo* info) {
  if (!hdc || !info) return;
  std::int32_t sw, sh;
  // The old 12-byte header has 16-bit width and height at offsets 4 and 6. Read through biWidth,
  // the two would run together: 32 x 16 would give 0x00100020.
  if (info->bmiHeader.biSize == 12) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(info);
    sw = static_cast<std::int16_t>(p[4] | (p[5] << 8));
    sh = static_cast<std::int16_t>(p[6] | (p[7] << 8));
  } else {
    sw = static_cast<std::int16_t>(info->bmiHeader.biWidth);
    // A negative height marks rows stored top first. The stretch needs the plain number of rows,
    // so the sign is dropped here while the header keeps it.
    sh = static_cast<std::int16_t>(info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight
                                                                 : info->bmiHeader.biHeight);
  }
  kvp::gdi::set_stretch_blt_mode(hdc, kvp::COLORONCOLOR);
  kvp::gdi::stretch_dib_bits(hdc, x, y, width, height, 0, 0, sw, sh, bits, info, kvp::DIB_RGB_COLORS, kvp::SRCCOPY);
}

// Paints the bitmap at its own size, leaving out pixels of the given colour. It makes a mask from
// that colour, puts background and picture together in an off-screen copy, and sends the result to
// the target in one blit. The caller's bitmap is used as scratch space on the way, so it must be
// one that can be selected and written to.
void osDrawTransparentBitmap(kvp::HDC hdc, kvp::HBITMAP bitmap, std::int16_t x, std::int16_t y,
                             kvp::COLORREF transparent) {
  if (!hdc || !bitmap) return;
  kvp::HDC temp = kvp::gdi::create_compatible_dc(hdc);
  kvp::HGDIOBJ oldTemp = kvp::gdi::select_object(temp, bitmap);
  // The memory DC gets the target's mapping mode so that one width and height, converted to
  // logical units below, fits the blits on both sides.
  kvp::gdi::set_map_mode(temp, kvp::gdi::get_map_mode(hdc));
  kvp::gdi::BitmapDesc d{};
  kvp::gdi::get_object(bitmap, sizeof d, &d);
  kvp::gdi::Point size{d.bmWidth, d.bmHeight};
  kvp::gdi::dp_to_lp(temp, &size, 1);
  const std::int32_t w = size.x, h = size.y;

  kvp::HDC back = kvp::gdi::create_compatible_dc(hdc), object = kvp::gdi::create_compatible_dc(hdc);
  kvp::HDC work = kvp::gdi::create_compatible_dc(hdc), save = kvp::gdi::create_compatible_dc(hdc);
  kvp::HBITMAP bmBack = kvp::gdi::create_bitmap(w, h, 1, 1, nullptr);
  kvp::HBITMAP bmObject = kvp::gdi::create_bitmap(w, h, 1, 1, nullptr);
  kvp::HBITMAP bmWork = kvp::gdi::create_compatible_bitmap(hdc, w, h);
  kvp::HBITMAP bmSave = kvp::gdi::create_compatible_bitmap(hdc, w, h);
  kvp::HGDIOBJ oldBack = kvp::gdi::select_object(back, bmBack);
  kvp::HGDIOBJ oldObject = kvp::gdi::select_object(object, bmObject);
  kvp::HGDIOBJ oldWork = kvp::gdi::select_object(work, bmWork);
  kvp::HGDIOBJ oldSave = kvp::gdi::select_object(save, bmSave);

  // This copy has to come before the masking, which blacks out part of the caller's bitmap.
  kvp::gdi::bit_blt(save, 0, 0, w, h, temp, 0, 0, kvp::SRCCOPY);
  // The mask: 1 where the bitmap has the transparent colour.
  const kvp::COLORREF oldBk = kvp::gdi::set_bk_color(temp, transparent);
  kvp::gdi::bit_blt(object, 0, 0, w, h, temp, 0, 0, kvp::SRCCOPY);
  // The old background colour must be back before temp is masked below. When a one-bit source is
  // blitted into a colour DC, its 1 bits take that DC's background colour; with the key still set,
  // opaque pixels would be ANDed with the key instead of white.
  kvp::gdi::set_bk_color(temp, oldBk);
  kvp::gdi::bit_blt(back, 0, 0, w, h, object, 0, 0, kvp::NOTSRCCOPY);

  // For a key pixel the mask is 1: work keeps the target's pixel, temp becomes 0, and the OR gives
  // the target's pixel. For an opaque pixel the mask is 0: work becomes 0, temp keeps its colour,
  // and the OR gives the bitmap's pixel.
  kvp::gdi::bit_blt(work, 0, 0, w, h, hdc, x, y, kvp::SRCCOPY);
  kvp::gdi::bit_blt(work, 0, 0, w, h, object, 0, 0, kvp::SRCAND);
  kvp::gdi::bit_blt(temp, 0, 0, w, h, back, 0, 0, kvp::SRCAND);
  kvp::gdi::bit_blt(work, 0, 0, w, h, temp, 0, 0, kvp::SRCPAINT);
  kvp::gdi::bit_blt(hdc, x, y, w, h, work, 0, 0, kvp::SRCCOPY);
  // The caller's bitmap comes back unchanged.
  kvp::gdi::bit_blt(temp, 0, 0, w, h, save, 0, 0, kvp::SRCCOPY);

  kvp::gdi::select_object(back, oldBack);
  kvp::gdi::select_object(object, oldObject);
  kvp::gdi::select_object(work, oldWork);
  kvp::gdi::select_object(save, oldSave);
  kvp::gdi::select_object(temp, oldTemp);
  // A bitmap cannot be deleted while a DC holds it, hence the selections before this. The caller's
  // bitmap is not in the list, only the four made here.
  for (kvp::HBITMAP b : {bmBack, bmObject, bmWork, bmSave}) kvp::gdi::delete_object(b);
  for (kvp::HDC dc : {back, object, work, save, temp}) kvp::gdi::delete_dc(dc);
}

// Returns 1 once a record with a bitmap has gone through drawing. A metafile record returns 0 even
// when it was played, so 0 does not mean that nothing appeared.
std::int32_t osImageDraw(OS_IMAGE* image, kvp::HDC hdc, std::int32_t x, std::int32_t y) {
  if (!image || !hdc) return 0;
  if (!image->bitmap) {
    play_metafile(image, hdc, x, y);
    return 0;
  }
  kvp::HPALETTE oldPalette = select_background_palette(image, hdc);
  const bool transparent = (image->flags & OSIMG_TRANSPARENT) != 0;
  const bool deviceKeys = (kvp::gdi::get_device_caps(hdc, kvp::CAPS1) & kvp::C1_TRANSPARENT) != 0;
  auto opaque = [&] {
    if (image->kind == OSIMG_KIND_GDIPLUS) {
      // Pixels with alpha need something beneath them. Unless the flag says otherwise, the target
      // rectangle is filled first, so what was there before does not show through.
      if (!(image->flags & OSIMG_NO_BACKGROUND)) {
        kvp::HBRUSH brush = kvp::gdi::create_solid_brush(png_background(image));
        const kvp::gdi::Rect r{x, y, x + image->width, y + image->height};
        kvp::gdi::fill_rect(hdc, &r, brush);
        kvp::gdi::delete_object(brush);
      }
      draw_gdiplus(image, hdc, x, y, false);
    } else {
      osPictureDraw(hdc, image->bitmap, x, y, image->width, image->height);
    }
  };
  if (transparent && deviceKeys) {
    // The device leaves the colour out itself.
    const int oldMode = kvp::gdi::set_bk_mode(hdc, kvp::NEWTRANSPARENT);
    const kvp::COLORREF oldBk = kvp::gdi::set_bk_color(hdc, image->colour & 0xFFFFFF);
    opaque();
    kvp::gdi::set_bk_color(hdc, oldBk);
    kvp::gdi::set_bk_mode(hdc, oldMode);
  } else if (transparent) {
    if (image->kind == OSIMG_KIND_GDIPLUS) {
      draw_gdiplus(image, hdc, x, y, true);
    } else {
      // osDrawTransparentBitmap does not scale, so the bitmap is first brought to the record's
      // size. If no sized copy can be made, the original is drawn at its own size. Only the copy
      // is deleted here.
      kvp::HBITMAP sized = osPictureSize(hdc, image->bitmap, static_cast<std::uint16_t>(image->width),
                                         static_cast<std::uint16_t>(image->height));
      osDrawTransparentBitmap(hdc, sized ? sized : image->bitmap, static_cast<std::int16_t>(x),
                              static_cast<std::int16_t>(y), image->colour & 0xFFFFFF);
      if (sized) kvp::gdi::delete_object(sized);
    }
  } else {
    opaque();
  }
  restore_palette(image, hdc, oldPalette);
  return 1;
}

std::int32_t osImagePrint(OS_IMAGE* image, kvp::HDC hdc, std::int32_t x, std::int32_t y) {
  if (!image || !hdc) return 0;
  // Printing works from the raw bits and their header, not just the bitmap. A record that lacks
  // any of the three falls through to the metafile and GDI+ cases and returns 0.
  if (image->bitmap && image->bits && image->header) {
    kvp::HPALETTE oldPalette = select_background_palette(image, hdc);
    const auto* info = reinterpret_cast<const BitmapInfo*>(image->header);
    // Here a colour of 0 means no key, and the transparent flag is not consulted. The GDI+ case
    // further down goes by the flag instead.
    if (image->colour == 0) {
      osPicturePrint(hdc, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                     static_cast<std::int16_t>(image->width), static_cast<std::int16_t>(image->height), image->bits,
                     info);
    } else {
      const int bits = kvp::gdi::get_device_caps(hdc, kvp::BITSPIXEL);
      const int colours = kvp::gdi::get_device_caps(hdc, kvp::NUMCOLORS);
      // A device counts as colour if it has more than one bit per pixel, reports -1 (too many
      // colours to count), or has more than two. One bit with two colours fails all three and goes
      // to mask_print.
      if (bits > 1 || colours == -1 || colours > 2) {
        kvp::HDC mem = kvp::gdi::create_compatible_dc(hdc);
        kvp::HGDIOBJ old = kvp::gdi::select_object(mem, image->bitmap);
        const int oldMode = kvp::gdi::set_stretch_blt_mode(hdc, kvp::HALFTONE);
        const std::int32_t sh = image->header->biHeight < 0 ? -image->header->biHeight : image->header->biHeight;
        kvp::gdi::transparent_blt(hdc, x, y, image->width, image->height, mem, 0, 0, image->header->biWidth, sh,
                                  image->colour & 0xFFFFFF);
        kvp::gdi::set_stretch_blt_mode(hdc, oldMode);
        kvp::gdi::select_object(mem, old);
        kvp::gdi::delete_dc(mem);
      } else {
        mask_print(image, hdc, x, y);
      }
    }
    restore_palette(image, hdc, oldPalette);
    return 1;
  }
  if (image->kind == OSIMG_KIND_WMF || image->kind == OSIMG_KIND_EMF) {
    play_metafile(image, hdc, x, y);
  } else if (image->kind == OSIMG_KIND_GDIPLUS) {
    draw_gdiplus(image, hdc, x, y, (image->flags & OSIMG_TRANSPARENT) != 0);
  }
  return 0;
}

void osDisableSrcImage(kvstg_context*, kvstg_pool*, kvp::HDC hdc, std::int32_t left, std::int32_t top,
                       std::int32_t right, std::int32_t bottom) {
  const std::int32_t w = right - left, h = bottom - top;
  // Empty or reversed rectangles and sides above kMaxSide stop here, before w and h are used to
  // size the pixel buffer.
  if (!hdc || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return;
  kvp::HDC mem = kvp::gdi::create_compatible_dc(hdc);
  kvp::HBITMAP bm = kvp::gdi::create_compatible_bitmap(hdc, w, h);
  kvp::HGDIOBJ old = kvp::gdi::select_object(mem, bm);
  kvp::gdi::bit_blt(mem, 0, 0, w, h, hdc, left, top, kvp::SRCCOPY);
  // The bitmap must not be selected in a DC when get_dib_bits reads it.
  kvp::gdi::select_object(mem, old);

  const int deviceBits = kvp::gdi::get_device_caps(hdc, kvp::BITSPIXEL) * kvp::gdi::get_device_caps(hdc, kvp::PLANES);
  // Anything deeper than one bit is read back as 4 bits, which cuts the area to 16 colours.
  // Greying the picture then means changing 16 table entries and no pixels.
  const std::uint16_t bits = deviceBits <= 1 ? 1 : 4;
  std::vector<std::uint8_t> infoBytes(40 + 16 * 4);
  auto* info = reinterpret_cast<BitmapInfo*>(infoBytes.data());
  info->bmiHeader.biSize = 40;
  info->bmiHeader.biWidth = w;
  info->bmiHeader.biHeight = h;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = bits;
  info->bmiHeader.biCompression = kvp::BI_RGB;
  // Rows are padded to 32 bits. With w = 10 at 4 bits that is (40 + 31) / 32 = 2 words, or 8
  // bytes.
  const std::size_t stride = ((static_cast<std::size_t>(w) * bits + 31) / 32) * 4;
  std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(h));
  if (kvp::gdi::get_dib_bits(hdc, bm, 0, static_cast<std::uint32_t>(h), pixels.data(), info, kvp::DIB_RGB_COLORS)) {
    std::uint8_t* table = infoBytes.data() + 40;
    for (int i = 0; i < 16; ++i) {
      const int blue = table[i * 4], green = table[i * 4 + 1], red = table[i * 4 + 2];
      // The weights add up to 100, so white gives 25500 / 1600 = 15 and black 0. The next line
      // maps these to 240 and 90: dark parts are lifted and contrast shrinks, which makes the
      // disabled look.
      const int g = std::min(15, (11 * blue + 30 * red + 59 * green) / 1600);
      const auto grey = static_cast<std::uint8_t>(g * 10 + 90);
      table[i * 4] = table[i * 4 + 1] = table[i * 4 + 2] = grey;
      table[i * 4 + 3] = 0;
    }
    info->bmiHeader.biClrUsed = bits == 1 ? 2 : 16;
    kvp::gdi::set_dib_bits_to_device(hdc, left, top, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 0,
                                     0, 0, static_cast<std::uint32_t>(h), pixels.data(), info, kvp::DIB_RGB_COLORS);
  }
  kvp::gdi::delete_object(bm);
  kvp::gdi::delete_dc(mem);
}

// Cuts one box out of a grid of 4 columns and 3 rows. The high word of cell is the column and the
// low word the row: 0x00020001 is column 2, row 1, copied from (2 * cw, 1 * ch). The result is a
// new 32-bit bitmap that the caller deletes, or null when the grid cannot be loaded.
kvp::HBITMAP osLoadCheckBoxBitmap(std::uint32_t cell, kvp::COLORREF background, std::int32_t ownBitmap) {
  // kvshared's grid stands in only on platforms older than version 4.
  const bool own = ownBitmap && kPlatformVersion.major < 4;
  kvp::HBITMAP grid = own ? kvp::gdi::load_bitmap(resource_module(), kvp::gdi::make_int_resource(kCheckBoxBitmap))
                          : kvp::gdi::load_bitmap(nullptr, kvp::gdi::make_int_resource(kvp::OBM_CHECKBOXES));
  if (!grid) return nullptr;
  kvp::gdi::BitmapDesc d{};
  kvp::gdi::get_object(grid, sizeof d, &d);
  const std::int32_t cw = d.bmWidth / 4, ch = d.bmHeight / 3;
  const std::uint32_t column = cell >> 16, row = cell & 0xFFFF;
  kvp::HDC src = kvp::gdi::create_compatible_dc(nullptr), dst = kvp::gdi::create_compatible_dc(nullptr);
  kvp::HBITMAP out = kvp::gdi::create_bitmap(cw, ch, 1, 32, nullptr);
  kvp::HGDIOBJ os = kvp::gdi::select_object(src, grid);
  kvp::HGDIOBJ od = kvp::gdi::select_object(dst, out);
  kvp::HBRUSH brush = kvp::gdi::create_solid_brush(background);
  const kvp::gdi::Rect all{0, 0, cw, ch};
  kvp::gdi::fill_rect(dst, &all, brush);
  kvp::gdi::delete_object(brush);
  kvp::gdi::bit_blt(dst, 0, 0, cw, ch, src, static_cast<std::int32_t>(column) * cw,
                    static_cast<std::int32_t>(row) * ch, kvp::SRCCOPY);
  kvp::gdi::select_object(src, os);
  kvp::gdi::select_object(dst, od);
  kvp::gdi::delete_dc(src);
  kvp::gdi::delete_dc(dst);
  kvp::gdi::delete_object(grid);
  return out;
}

void osLoadCheckBoxBitmapSize(std::int16_t* height, std::int16_t* width) {
  // Worked out on the first call and kept for the life of the process. If the grid fails to load
  // that time, 0 x 0 is what later calls get too.
  static const std::pair<std::int16_t, std::int16_t> size = [] {
    std::pair<std::int16_t, std::int16_t> s{0, 0};
    // Column 1, row 0. Any cell would do, as they are all cut to the same size.
    if (kvp::HBITMAP b = osLoadCheckBoxBitmap(0x00010000, 0, 0)) {
      kvp::gdi::BitmapDesc d{};
      kvp::gdi::get_object(b, sizeof d, &d);
      // The pair holds height first, in the order of the function's parameters.
      s = {static_cast<std::int16_t>(d.bmHeight), static_cast<std::int16_t>(d.bmWidth)};
      kvp::gdi::delete_object(b);
    }
    return s;
  }();
  if (height) *height = size.first;
  if (width) *width = size.second;
}

kvp::HBITMAP osLoadRPTreeStateBitmap(std::int32_t plus) {
  const std::uint32_t id = xp_or_later() ? (plus ? kTreePlusShaded : kTreeMinusShaded)
                                         : (plus ? kTreePlusClassic : kTreeMinusClassic);
  return kvp::gdi::load_bitmap(resource_module(), kvp::gdi::make_int_resource(id));
}

}  // extern "C"
