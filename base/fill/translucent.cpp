// Pictures drawn at an opacity, and translucent text drawn through a memory
// DC blended onto its target.
#include <new>

#include "base/fill/fill_internal.h"
#include "base/fill/osfill.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"

using namespace kvp;
namespace gp = kvp::gdiplus;

extern "C" {

void osFillImage(HDC hdc, OS_IMAGE* image, const gdi::Rect* rect, std::int16_t transparency, std::int32_t useKey,
                 COLORREF key) {
  if (!hdc || !image || !rect) return;
  kvfill::Session session;
  gp::GpImageAttributes* ia = kvfill::attributes(transparency, useKey ? &key : nullptr);
  const std::int32_t w = rect->right - rect->left, h = rect->bottom - rect->top;
  const gp::RectF dest{static_cast<float>(rect->left), static_cast<float>(rect->top), static_cast<float>(w),
                       static_cast<float>(h)};
  gp::GpGraphics* g = nullptr;
  gp::GpImage* img = nullptr;
  if (gp::create_from_hdc(hdc, &g) == gp::Ok) {
    if (image->bitmap) {
      gp::image_from_hbitmap(image->bitmap, nullptr, &img);
    } else {
      // Records without device bitmap are drawn at their display size into
      // the rectangle's size, so what passes its right and bottom is cut.
      img = kvfill::drawn_image(image, w, h);
      gp::set_page_unit(g, gp::UnitPixel);
    }
    if (img) {
      gp::draw_image_rect_rect(
          g, img, dest, {0, 0, static_cast<float>(gp::image_width(img)), static_cast<float>(gp::image_height(img))},
          gp::UnitPixel, ia);
    }
  }
  gp::dispose_image(img);
  gp::delete_graphics(g);
  gp::dispose_image_attributes(ia);
}

void osFillGetTextTranslucentHDC(HDC hdc, std::uintptr_t* token, OS_FILL_GRAPHICS** graphics, HGDIOBJ* oldBitmap,
                                 HBITMAP* bitmap, HDC* memoryDC, const gdi::Rect* rect, gdi::Rect* textRect,
                                 HGDIOBJ* oldFont, COLORREF* key) {
  if (!token || !graphics || !oldBitmap || !bitmap || !memoryDC || !rect || !textRect || !oldFont || !key) return;
  *graphics = nullptr;
  *oldBitmap = nullptr;
  *bitmap = nullptr;
  *memoryDC = nullptr;
  *oldFont = nullptr;
  *textRect = {0, 0, 0, 0};
  gp::startup(token);
  const COLORREF text = gdi::get_text_color(hdc);
  HGDIOBJ font = gdi::get_current_object(hdc, OBJ_FONT);
  const int extra = gdi::get_text_character_extra(hdc);
  *key = (text & 0xFFFFFF) == 0xFFFFFF ? 0 : 0xFFFFFF;
  // Without a graphics object the DC is still made, so the caller's text
  // calls work; the blend then draws nothing.
  if (auto* g = new (std::nothrow) OS_FILL_GRAPHICS{nullptr, 0}) {
    gp::GpGraphics* on = nullptr;
    if (gp::create_from_hdc(hdc, &on) == gp::Ok) {
      gp::set_page_unit(on, gp::UnitPixel);
      g->graphics = on;
      *graphics = g;
    } else {
      delete g;
    }
  }
  const std::int32_t w = rect->right - rect->left, h = rect->bottom - rect->top;
  *memoryDC = gdi::create_compatible_dc(hdc);
  *bitmap = gdi::create_compatible_bitmap(hdc, w, h);
  *oldBitmap = gdi::select_object(*memoryDC, *bitmap);
  HBRUSH keyBrush = gdi::create_solid_brush(*key);
  HGDIOBJ before = gdi::select_object(*memoryDC, keyBrush);
  gdi::pat_blt(*memoryDC, 0, 0, w, h, PATCOPY);
  gdi::select_object(*memoryDC, before);
  gdi::delete_object(keyBrush);
  gdi::set_bk_mode(*memoryDC, TRANSPARENT);
  gdi::set_text_color(*memoryDC, text);
  if (extra >= 0) gdi::set_text_character_extra(*memoryDC, extra);
  *oldFont = gdi::select_object(*memoryDC, font);
  *textRect = {0, 0, w, h};
}

std::int32_t osFillBltTextTranslucentHDC(OS_FILL_GRAPHICS* graphics, HGDIOBJ oldBitmap, HBITMAP bitmap,
                                         const gdi::Rect* rect, HDC memoryDC, HGDIOBJ oldFont, COLORREF key,
                                         std::int16_t transparency) {
  if (memoryDC) {
    if (oldFont) gdi::select_object(memoryDC, oldFont);
    if (oldBitmap) gdi::select_object(memoryDC, oldBitmap);
    gdi::delete_dc(memoryDC);
  }
  if (!graphics || !graphics->graphics || !rect) return gp::InvalidParameter;
  gp::GpImageAttributes* ia = kvfill::attributes(transparency, &key);
  gp::GpImage* img = nullptr;
  gp::Status status = gp::image_from_hbitmap(bitmap, nullptr, &img);
  if (status == gp::Ok) {
    status = gp::draw_image_rect_rect(
        static_cast<gp::GpGraphics*>(graphics->graphics), img,
        {static_cast<float>(rect->left), static_cast<float>(rect->top), static_cast<float>(rect->right - rect->left),
         static_cast<float>(rect->bottom - rect->top)},
        {0, 0, static_cast<float>(gp::image_width(img)), static_cast<float>(gp::image_height(img))}, gp::UnitPixel, ia);
  }
  if (status != gp::Ok) graphics->status = status;
  gp::dispose_image(img);
  gp::dispose_image_attributes(ia);
  return status;
}

std::int32_t osFillClearTextTranslucentHDC(std::uintptr_t token, OS_FILL_GRAPHICS* graphics, HBITMAP bitmap) {
  if (bitmap) gdi::delete_object(bitmap);
  if (graphics) {
    gp::delete_graphics(static_cast<gp::GpGraphics*>(graphics->graphics));
    delete graphics;
  }
  gp::shutdown(token);
  return gp::Ok;
}

}  // extern "C"
