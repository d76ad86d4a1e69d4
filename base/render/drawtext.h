#pragma once
// Text of Rowpane objects: shWinDrawText lays horizontal text out in lines
// (word wrapping that knows East Asian spaces and ideographs, alignment,
// justification, a fixed line step, measuring on a second DC, and the
// optional wrap-up of words wider than the line); shDrawText draws text
// rotated by the escapement of its font.
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/export.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"

// Flags of shWinDrawText.
constexpr std::uint32_t SHWDT_CENTER = 0x1;
constexpr std::uint32_t SHWDT_RIGHT = 0x2;
constexpr std::uint32_t SHWDT_NOBOTTOM = 0x100;
constexpr std::uint32_t SHWDT_FIXEDSTEP = 0x200;
constexpr std::uint32_t SHWDT_MEASURE = 0x400;
constexpr std::uint32_t SHWDT_JUSTIFY = 0x1000;

extern "C" {

// Draws the zero-terminated text (count is not used) in lines from the top
// of rect; answers the height used. clip (when given, and not measuring or
// without a bottom limit) clips drawing to rect within it. With reference,
// lines are broken on that DC against referenceWidth. extraLineSpacing adds
// a fraction of a pixel to each line, carried from line to line.
KVSHARED_API std::int32_t shWinDrawText(kvp::HDC dc, const char16_t* text, std::int32_t count, kvp::gdi::Rect* rect,
                                        std::uint32_t flags, kvp::HRGN clip, kvp::HDC reference,
                                        double referenceWidth, double extraLineSpacing);
// Draws text in lines rotated about a centre by the font's escapement. The
// anchor x: flag 2 left, 4 centre, 8 right; the centre x: 0x80 left, 0x40
// centre, 0x100 right; the centre y: 0x800 top, 0x400 middle, 0x200 bottom;
// 0x1000 shrinks the font (font's height changes) until the text fits.
// Answers 1 for an empty text, 0 when the line tables cannot be made, else
// the number of line slots.
KVSHARED_API std::int32_t shDrawText(kvp::HDC dc, const char16_t* text, kvp::gdi::Rect* rect,
                                     kvp::gdi::LogFont* font, std::uint32_t flags, kvp::HDC measure);

}  // extern "C"

namespace kvshared::render {

// The width of text[0, count) as the line breaker measures it.
using TextMeasure = std::function<std::int32_t(const char16_t* text, std::int32_t count)>;

// One line found by the breaker: text[start, end) is drawn (trailing blanks
// removed); next is where the following line starts looking.
struct TextLine {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t next = 0;
  std::int32_t spaces = 0;  // separators inside [start, end)
  bool hard = false;        // ended at a carriage return or line feed
  bool blank = false;       // no segment: an empty line between two breaks
};

// The next line of text from pos (after the line that ended with prevHard,
// or the first one) within width, of which used is taken already.
TextLine next_text_line(std::u16string_view text, std::size_t pos, bool first, bool prevHard, std::int32_t width,
                        std::int32_t used, const TextMeasure& measure);

// For tests: the wrap-up and escapement settings, read from kv.ini once otherwise.
void set_text_modes(int wrapUp, int escapement);

}  // namespace kvshared::render
