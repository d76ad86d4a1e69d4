#include "engine/web/rpwebgraph.h"

#include <vector>

#include "engine/definition/objects/rpgob.h"
#include "engine/definition/rpobject.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"

namespace gdi = kvp::gdi;

namespace {

// The bytes of a row of a DIB: padded to a multiple of four.
std::uint32_t dib_stride(std::int32_t width, std::uint16_t depth) {
  return ((static_cast<std::uint32_t>(width) * depth + 31) / 32) * 4;
}

}  // namespace

bool rpGraphFillsClientArea(const RPInstance* r, const RPObjectDef* object) {
  return r && object && (object->flags & RP_GOB_SIZETODISPLAY) && r->paintClientWidth > 0 && r->paintClientHeight != 0;
}

std::int32_t rpConvertToDIBSection(kvp::HBITMAP* handle) {
  if (!handle || !*handle) return 0;
  kvp::HBITMAP given = *handle;
  kvp::HDC screen = gdi::get_dc(nullptr);
  if (!screen) return 0;
  // The header with room for a full colour table behind it.
  std::vector<std::uint8_t> block(sizeof(gdi::BitmapInfoHeader) + 1024 * sizeof(gdi::RgbQuad));
  auto* info = reinterpret_cast<gdi::BitmapInfo*>(block.data());
  info->bmiHeader.biSize = sizeof(gdi::BitmapInfoHeader);
  kvp::HBITMAP copy = nullptr;
  if (gdi::get_dib_bits(screen, given, 0, 0, nullptr, info, kvp::DIB_RGB_COLORS) != 0 && info->bmiHeader.biWidth > 0 &&
      info->bmiHeader.biHeight != 0) {
    gdi::BitmapInfoHeader& h = info->bmiHeader;
    if (h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 24 && h.biBitCount != 32) h.biBitCount = 32;
    h.biCompression = 0;
    const std::int32_t rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    h.biSizeImage = dib_stride(h.biWidth, h.biBitCount) * static_cast<std::uint32_t>(rows);
    std::vector<std::uint8_t> bits(h.biSizeImage);
    if (gdi::get_dib_bits(screen, given, 0, static_cast<std::uint32_t>(rows), bits.data(), info, kvp::DIB_RGB_COLORS) !=
        0)
      copy = gdi::create_di_bitmap(screen, &h, kvp::CBM_INIT, bits.data(), info, kvp::DIB_RGB_COLORS);
  }
  gdi::release_dc(nullptr, screen);
  if (!copy) return 0;  // the bitmap given stays
  gdi::BitmapDesc desc{};
  if (gdi::get_object(copy, sizeof desc, &desc) == 0 || desc.bmBits) {
    gdi::delete_object(given);
    *handle = copy;
    return 0;
  }
  // A section of the copy's size and depth, the copy drawn into it.
  std::vector<std::uint8_t> sectionBlock(sizeof(gdi::BitmapInfoHeader) + 256 * sizeof(gdi::RgbQuad));
  auto* sectionInfo = reinterpret_cast<gdi::BitmapInfo*>(sectionBlock.data());
  gdi::BitmapInfoHeader& s = sectionInfo->bmiHeader;
  s.biSize = sizeof(gdi::BitmapInfoHeader);
  s.biWidth = desc.bmWidth;
  s.biHeight = desc.bmHeight;
  s.biPlanes = 1;
  s.biBitCount = desc.bmBitsPixel;
  s.biClrUsed = desc.bmBitsPixel <= 8 ? 1u << desc.bmBitsPixel : 0;
  void* sectionBits = nullptr;
  kvp::HBITMAP section = gdi::create_dib_section(nullptr, sectionInfo, kvp::DIB_RGB_COLORS, &sectionBits, nullptr, 0);
  kvp::HBITMAP final = copy;
  std::int32_t result = 0;
  if (section) {
    kvp::HDC from = gdi::create_compatible_dc(nullptr), to = gdi::create_compatible_dc(nullptr);
    bool copied = false;
    if (from && to) {
      kvp::HGDIOBJ oldFrom = gdi::select_object(from, copy), oldTo = gdi::select_object(to, section);
      if (desc.bmBitsPixel <= 8) {
        std::vector<gdi::RgbQuad> colors(static_cast<std::size_t>(1) << desc.bmBitsPixel);
        const std::uint32_t n =
            gdi::get_dib_color_table(from, 0, static_cast<std::uint32_t>(colors.size()), colors.data());
        for (std::uint32_t i = 0; i < n; ++i) colors[i].rgbReserved = 0;
        if (n) gdi::set_dib_color_table(to, 0, n, colors.data());
      }
      copied = gdi::bit_blt(to, 0, 0, desc.bmWidth, desc.bmHeight, from, 0, 0, kvp::SRCCOPY);
      gdi::select_object(from, oldFrom);
      gdi::select_object(to, oldTo);
    }
    if (from) gdi::delete_dc(from);
    if (to) gdi::delete_dc(to);
    if (copied) {
      gdi::delete_object(copy);
      final = section;
      result = 1;
    } else {
      gdi::delete_object(section);
    }
  }
  gdi::delete_object(given);
  *handle = final;
  return result;
}

std::u16string rpStoreGraphPicture(RPInstance* r, RPObjectDef* object, std::int32_t width, std::int32_t height,
                                   std::int32_t row, RPWebPictureStore store, void* context) {
  RPRowpane* report = r ? r->report : nullptr;
  if (!report || !object || width <= 0 || height <= 0) return {};
  std::u16string address;
  kvp::HDC screen = gdi::get_dc(nullptr);
  kvp::HDC memory = screen ? gdi::create_compatible_dc(screen) : nullptr;
  kvp::HBITMAP bitmap = memory ? gdi::create_compatible_bitmap(screen, width, height) : nullptr;
  if (bitmap) {
    kvp::HGDIOBJ old = gdi::select_object(memory, bitmap);
    const gdi::Rect area{0, 0, width, height};
    const std::uint32_t painting = r->stateFlags & RP_STATE_GRAPH_PAINTING;
    r->stateFlags &= ~RP_STATE_GRAPH_PAINTING;
    if (RPGob* gob = report->FindGob(object)) report->PaintGraph(gob, memory, &area);
    r->stateFlags |= painting;
    gdi::select_object(memory, old);
    if (store) {
      rpConvertToDIBSection(&bitmap);
      char16_t buffer[1024] = {};
      if (store(context, bitmap, object->name ? object->name : u"", row, buffer, 1024) != 0) {
        buffer[1023] = 0;
        address = buffer;
      }
    }
    gdi::delete_object(bitmap);
  }
  if (memory) gdi::delete_dc(memory);
  if (screen) gdi::release_dc(nullptr, screen);
  return address;
}
