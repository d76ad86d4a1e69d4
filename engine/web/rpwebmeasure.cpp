#include "engine/web/rpwebmeasure.h"

#include <string>
#include <string_view>

#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"

namespace gdi = kvp::gdi;

kvp::HFONT rpCreateWebFont(kvp::HDC dc, const RPWebFontSpec& spec) {
  if (!dc || !spec.fontText) return nullptr;
  const std::u16string_view font(spec.fontText);
  const std::size_t open = font.find(u'"');
  const std::size_t close = open == std::u16string_view::npos ? open : font.find(u'"', open + 1);
  if (close == std::u16string_view::npos) return nullptr;
  const std::u16string face(font.substr(open + 1, close - open - 1));
  const std::int32_t height = -(spec.points * gdi::get_device_caps(dc, kvp::LOGPIXELSY) / 72);
  return gdi::create_font(height, 0, 0, 0, spec.weight, spec.italic ? 1 : 0, spec.underline ? 1 : 0,
                          spec.strikeOut ? 1 : 0, 0, 8, 2, 2, 0, face.c_str());
}

RPWebMeasureContext::RPWebMeasureContext(const RPWebFontSpec& spec) {
  dc_ = gdi::get_dc(nullptr);
  font_ = rpCreateWebFont(dc_, spec);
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
