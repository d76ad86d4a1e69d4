#pragma once
// Measuring the texts of generated pages: the screen font of a style's
// font text (its face between the first two double quotes; none without)
// selected into a screen context for the measurement.
#include <cstdint>

#include "platform/gdi/types.h"

struct RPWebFont {
  const char16_t* fontText = nullptr;
  std::int32_t points = 0;
  std::int32_t weight = 0;
  bool italic = false, underline = false, strikeOut = false;
};

// The font for the context (height: the points at the
// context's vertical resolution, negated); none without a quoted face.
kvp::HFONT rpCreateWebFont(kvp::HDC dc, const RPWebFont& font);

// A screen context with the font selected while it lives; dc() is
// none when the context or the font could not be made.
class RPWebMeasureContext {
 public:
  explicit RPWebMeasureContext(const RPWebFont& font);
  ~RPWebMeasureContext();
  RPWebMeasureContext(const RPWebMeasureContext&) = delete;
  RPWebMeasureContext& operator=(const RPWebMeasureContext&) = delete;
  kvp::HDC dc() const { return font_ ? dc_ : nullptr; }
  // The one-line extent of the text in pixels; false when not measured.
  bool Extent(const char16_t* text, kvp::gdi::Size* pixels) const;

 private:
  kvp::HDC dc_ = nullptr;
  kvp::HFONT font_ = nullptr;
  kvp::HGDIOBJ old_ = nullptr;
};
