#pragma once
// The text engine's inner interface for the line breaker.
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/internal.h"

namespace kvp::gdi::detail {

// The DC's font as drawn: resolved face, size in device pixels and metrics.
struct TextFont {
  std::string family;
  std::int32_t weight = 400;
  bool italic = false, underline = false, strike = false;
  bool antialias = true;
  bool wingdings = false;
  bool marlett = false;  // the glyphs of menus and caption buttons
  double em = 12;      // device pixels
  double angle = 0;    // radians, counter-clockwise
  std::uint8_t pitchFamily = 0;
  bool fixed = false;
  // Device pixels.
  std::int32_t ascent = 0, descent = 0, internalLeading = 0, externalLeading = 0, aveWidth = 0, maxWidth = 0;
  double scaleX = 1, scaleY = 1;  // device units per logical unit
  double stretch = 1;             // horizontal scale of a font with a width (lfWidth)
};

bool text_font(const DC& dc, TextFont& out);
// Advances of each UTF-16 unit in logical units (0 for the later units of a
// cluster), character extra and justification included.
void text_advances(const DC& dc, const TextFont& f, std::u16string_view text, std::vector<std::int32_t>& out);

}  // namespace kvp::gdi::detail
