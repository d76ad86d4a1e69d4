#include "engine/web/rpwebmeasure.h"

#include <string>
#include <string_view>

#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"

namespace gdi = kvp::gdi;

kvp::HFONT rpCreateWebFont(kvp::HDC dc, const RPWebFont& font) {
  if (!dc || !font.fontText) return nullptr;
  const std::u16string_view text(font.fontText);
  const std::size_t open = text.find(u'"');
  const std::size_t close = open == std::u16string_view::npos ? open : text.find(u'"', open + 1);
  if (close == std::u16string_view::npos) return nullptr;
  const std::u16string face(text.substr(open + 1, close - open - 1));
  const std::int32_t height = -(font.points * gdi::get_device_caps(dc, kvp::LOGPIXELSY) / 72);
  return gdi::create_font(height, 0, 0, 0, font.weight, font.italic ? 1 : 0, font.underline ? 1 : 0,
                          font.strikeOut ? 1 : 0, 0, 8, 2, 2, 0, face.c_str());
}

RPWebMeasureContext::RPWebMeasureContext(const RPWebFont& font) {
  dc_ = gdi::get_dc(nullptr);
  font_ = rpCreateWebFont(dc_, font);
  if (font_) old_ = gdi::select_object(dc_, font_);
}

RPWebMeasureContext::~RPWebMeasureContext() {
  if (font_) {
    gdi::select_object(dc_, old_);
    gdi::delete_object(font_);
  }
  if (dc_) gdi::release_dc(nullptr, dc_);
}

bool RPWebMeasureContext::Extent(const char16_t* text, kvp::gdi::Size* pixels) const {
  return dc() && text && pixels && gdi::get_text_extent_point32(dc(), text, -1, pixels);
}
