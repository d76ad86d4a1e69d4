// Picture records of what a window, or the whole screen, shows.
//
// A window's picture is taken from the window's own pixels (its surface,
// non-client area included), so windows that lie over it on the screen do not
// show in it; the part off the screen is cut off. A picture of the whole
// screen is a copy of the composed screen.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/fill/osfill.h"
#include "base/image/image_internal.h"
#include "base/memory/kvstg.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

using namespace kvp;

namespace {

// Copies what rect (screen coordinates, within the screen) shows into a
// bitmap compatible with the display.
HBITMAP take(HDC display, HWND hwnd, const gdi::Rect& window, const gdi::Rect& rect) {
  const std::int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
  HBITMAP bitmap = gdi::create_compatible_bitmap(display, w, h);
  if (!bitmap) return nullptr;
  HDC mem = gdi::create_compatible_dc(display);
  HGDIOBJ old = gdi::select_object(mem, bitmap);
  bool ok = true;
  if (!hwnd) {
    ok = gdi::bit_blt(mem, 0, 0, w, h, display, rect.left, rect.top, SRCCOPY);
  } else {
    gdi::Pixels own;
    ok = gdi::window_pixels(hwnd, &own);
    if (ok) {
      // The window's pixels start at its window rectangle's corner.
      const std::int32_t dx = rect.left - window.left, dy = rect.top - window.top;
      gdi::BitmapInfo info{};
      info.bmiHeader.biSize = 40;
      info.bmiHeader.biWidth = own.width;
      info.bmiHeader.biHeight = -own.height;
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      info.bmiHeader.biCompression = BI_RGB;
      ok = gdi::stretch_dib_bits(mem, -dx, -dy, own.width, own.height, 0, 0, own.width, own.height, own.px.data(),
                                 &info, DIB_RGB_COLORS, SRCCOPY) != 0;
    }
  }
  gdi::select_object(mem, old);
  gdi::delete_dc(mem);
  if (!ok) {
    gdi::delete_object(bitmap);
    return nullptr;
  }
  return bitmap;
}

HPALETTE screen_palette(HDC display) {
  std::int32_t count = gdi::get_device_caps(display, SIZEPALETTE);
  if (count == 0) count = gdi::get_device_caps(display, NUMCOLORS);
  if (count <= 0 || count > 0xFFFF) return nullptr;
  std::vector<std::uint8_t> block(sizeof(gdi::LogPalette) +
                                  sizeof(gdi::PaletteEntry) * static_cast<std::size_t>(count));
  auto* lp = reinterpret_cast<gdi::LogPalette*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = static_cast<std::uint16_t>(count);
  gdi::get_system_palette_entries(display, 0, static_cast<std::uint32_t>(count), lp->palPalEntry);
  return gdi::create_palette(lp);
}

// The device-independent copy: header, colour table and rows, from the
// record's context and pool.
void independent_copy(OS_IMAGE* image, HDC display) {
  gdi::BitmapDesc desc{};
  if (!gdi::get_object(image->bitmap, sizeof desc, &desc)) return;
  const auto planesBits = static_cast<std::uint16_t>(desc.bmPlanes * desc.bmBitsPixel);
  const std::uint16_t bits = planesBits <= 1 ? 1 : planesBits <= 4 ? 4 : planesBits <= 8 ? 8 : 24;
  const std::uint32_t table = bits == 1 ? 8 : bits == 4 ? 64 : bits == 8 ? 1024 : 0;

  HPALETTE pal = image->palette ? image->palette : static_cast<HPALETTE>(gdi::get_stock_object(DEFAULT_PALETTE));
  HPALETTE before = gdi::select_palette(display, pal, false);
  gdi::realize_palette(display);

  auto* header = static_cast<gdi::BitmapInfoHeader*>(kvstg_alc(image->context, 40 + table, image->pool));
  if (header) {
    std::memset(header, 0, 40 + table);
    header->biSize = 40;
    header->biWidth = desc.bmWidth;
    header->biHeight = desc.bmHeight;
    header->biPlanes = 1;
    header->biBitCount = bits;
    header->biCompression = BI_RGB;
    auto* info = reinterpret_cast<gdi::BitmapInfo*>(header);
    const auto rows = static_cast<std::uint16_t>(desc.bmHeight);
    std::uint8_t* pixels = nullptr;
    if (gdi::get_dib_bits(display, image->bitmap, 0, rows, nullptr, info, DIB_RGB_COLORS)) {
      std::uint64_t size = header->biSizeImage;
      if (size == 0) size = (static_cast<std::uint64_t>(bits) * desc.bmWidth + 31) / 32 * 4 * desc.bmHeight;
      if (size > 0 && size < 0x7FFFFFFF)
        pixels = static_cast<std::uint8_t*>(kvstg_alc(image->context, static_cast<std::uint32_t>(size), image->pool));
    }
    if (pixels && gdi::get_dib_bits(display, image->bitmap, 0, rows, pixels, info, DIB_RGB_COLORS) > 0) {
      image->header = header;
      image->bits = pixels;
      image->naturalWidth = header->biWidth;
      image->naturalHeight = header->biHeight;
    } else {
      if (pixels) kvstg_fee(image->context, pixels);
      kvstg_fee(image->context, header);
    }
  }
  gdi::select_palette(display, before, true);
  gdi::realize_palette(display);
}

}  // namespace

extern "C" {

OS_IMAGE* osImageCreateWindow(const OS_IMAGE_PARMS* parms, HWND hwnd) {
  if (!parms) return nullptr;
  OS_IMAGE* image = kvshared::image::new_image_record(parms);
  if (!image) return nullptr;

  HDC display = gdi::create_dc(u"DISPLAY", nullptr, nullptr, nullptr);
  if (!display) return image;
  const std::int32_t horz = gdi::get_device_caps(display, HORZRES), vert = gdi::get_device_caps(display, VERTRES);
  gdi::Rect window{0, 0, 0, 0};
  if (!hwnd) {
    window = {0, 0, horz, vert};
  } else if (usr::is_window_visible(hwnd)) {
    usr::update_window(hwnd);
    usr::Rect r{};
    if (usr::get_window_rect(hwnd, &r)) window = {r.left, r.top, r.right, r.bottom};
  }
  if (window.right > window.left && window.bottom > window.top) {
    const gdi::Rect rect{std::max(window.left, 0), std::max(window.top, 0), std::min(window.right, horz),
                         std::min(window.bottom, vert)};
    if (rect.right - rect.left > 0 && rect.bottom - rect.top > 0) {
      image->bitmap = take(display, hwnd, window, rect);
    }
  }
  if (image->bitmap) {
    image->palette = screen_palette(display);
    independent_copy(image, display);
  }
  gdi::delete_dc(display);
  return image;
}

}  // extern "C"
