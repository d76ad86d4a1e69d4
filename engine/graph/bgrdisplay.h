#pragma once
// Display attributes of graph texts and values: alignment, autosize, font,
// colour override, and the display format with the data type it is
// compiled for (the compiled mask is made on first use). What values need
// of them: the defaults, copies, and setting and compiling the format.
#include <cstdint>

#include "base/contracts/bgr_records.h"
#include "engine/graph/bgrstyle.h"
#include "platform/gdi/types.h"

class BGRDisplayAttr : public BGRElement {
 public:
  static constexpr std::int32_t kCompiledUnits = 512;  // 1024 bytes

  // From the text defaults: left, bottom, autosized, the default font,
  // format type 1 with the default format "[General]".
  explicit BGRDisplayAttr(BGROwner owner);
  // A copy with the source's style, or with a given style.
  BGRDisplayAttr(BGROwner owner, const BGRDisplayAttr& source);
  BGRDisplayAttr(BGROwner owner, const BGRDisplayAttr& source, BGRColorSet* style);
  ~BGRDisplayAttr() override;

  // The clicked-object code of display attributes ("Display Definition").
  std::int32_t ClickedKind() const override { return 50; }

  // 0 compiled (and stored with store set), 1 unchanged, -1 no text, -2 the
  // text does not compile for the type.
  std::int32_t SetFormat(const char16_t* format, std::int32_t type, bool store = true);
  // 1 when the text compiles for the type.
  static std::int32_t CheckFormat(const char16_t* format, std::int32_t type);
  // The compiled mask of the display format, made now if needed; none when
  // the format does not compile.
  const char16_t* CompiledFormat();
  const char16_t* Format() const { return format_ ? format_->Raw() : nullptr; }
  const char16_t* Expression() const { return expression_ ? expression_->Raw() : u""; }
  // A copy of the text (null: empty); -1 when it cannot be kept.
  std::int32_t SetExpression(const char16_t* text);

  // The caller's record: alignment, autosize, font (height 0 when
  // autosized), format and expression texts (the attribute's own), colours
  // and fill of the style (0 without style). 0.
  std::int32_t GetBlock(BGRDisplayAttrBlock* block) const;
  // Alignment (1 and 2 kept, others left), autosize, font, the format
  // compiled for the type, the expression when given, the colours and the
  // fill (on a style of its own). 0; -1 for no block.
  std::int32_t SetBlock(const BGRDisplayAttrBlock* block, std::int32_t type);

  // Measuring in the attribute device context. The height of one line.
  std::int32_t LineHeight(kvp::HDC attrDc, kvp::HDC drawDc);
  // The widest line and the lines' height of the decoded text: 0; 1 for
  // an empty text (sizes 0); -1 when the font cannot be selected, -2 when
  // the character widths cannot be read.
  std::int32_t MeasureText(kvp::HDC attrDc, kvp::HDC drawDc, const char16_t* text, std::int32_t* width,
                           std::int32_t* height);
  // The box around the text rotated by the font's escapement (normalised to
  // 0 to 3599 tenths of a degree); 1 with sizes 0 for an empty text.
  std::int32_t MeasureRotated(kvp::HDC attrDc, kvp::HDC drawDc, const char16_t* text, std::int32_t* width,
                              std::int32_t* height);
  // The reference point (in: the box's top left) from which the text drawn
  // with BeginText's alignment is centred in the box: 0; 1 empty text, -2
  // not measured.
  std::int32_t PlaceText(kvp::HDC attrDc, kvp::HDC drawDc, const char16_t* text, std::int32_t boxWidth,
                         std::int32_t boxHeight, std::int32_t* x, std::int32_t* y);
  // Moves a reference point down (along the rotation) by lines - 1 lines;
  // -1 when lines < 1.
  std::int32_t LineOffset(kvp::HDC attrDc, kvp::HDC drawDc, std::int32_t lines, std::int32_t* x, std::int32_t* y);
  // The length of the line at the angle (radians) through (x, y) inside the
  // box (0, 0, width, height).
  static std::int32_t RotatedSpan(double angle, std::int32_t x, std::int32_t y, std::int32_t width,
                                  std::int32_t height);
  // The room for the text along its rotation from the reference point.
  std::int32_t AvailableWidth(kvp::HDC attrDc, kvp::HDC drawDc, std::int32_t x, std::int32_t y, std::int32_t boxX,
                              std::int32_t boxY, std::int32_t boxWidth, std::int32_t boxHeight);
  // The text decoded and cut to its first line's characters that fit:
  // 0; -1 no text, -2 no font, -3 no character widths.
  std::int32_t TruncateToFit(kvp::HDC attrDc, kvp::HDC drawDc, std::int32_t x, std::int32_t y, std::int32_t boxX,
                             std::int32_t boxY, std::int32_t boxWidth, std::int32_t boxHeight, char16_t* text);
  // Scales the font height so that the rotated text fits the box: 0; -1
  // not autosized, -2 an empty box, -3 nothing measured.
  std::int32_t FitFontToBox(kvp::HDC attrDc, kvp::HDC drawDc, const char16_t* text, std::int32_t boxWidth,
                            std::int32_t boxHeight);
  // Selects the font, colours and alignment (88: the attribute's own) into
  // the drawing context until EndText; one text at a time. The second form
  // keeps the font's orientation.
  std::int32_t BeginText(kvp::HDC attrDc, kvp::HDC drawDc, std::int32_t horizontal, std::int32_t vertical,
                         bool keepOrientation = false);
  std::int32_t EndText(kvp::HDC attrDc, kvp::HDC drawDc);

  std::int32_t horizontalAlignment = 0;
  std::int32_t verticalAlignment = 1;
  std::int32_t autosize = 1;
  kvp::gdi::LogFont font{};
  std::int32_t formatType = 1;
  std::uint32_t textColor = 0;

 private:
  void CopyFrom(const BGRDisplayAttr& source);

  BGRString* format_ = nullptr;
  BGRString* expression_ = nullptr;
  char16_t* compiled_ = nullptr;
  bool compiledOk_ = false;
};

// Decodes the tilde escapes of a graph text into out, which holds at least
// the text's length + 1 units (decoding never lengthens a text): ~n line
// feed, ~t tab, ~r return, ~b backspace, ~f and ~v vertical tab, ~h and up
// to two hex digits (0-9, A-F), ~o and up to three octal digits, ~ and up to
// three decimal digits (codes modulo 256), any other character after a
// tilde as itself. The decoded length; attr may be null.
std::int32_t BGRDecodeEscapes(const BGRDisplayAttr* attr, char16_t* out, const char16_t* in);
// 1 + the line feeds of the decoded text (1 for an empty or null text).
std::int32_t BGRCountLines(const BGRDisplayAttr* attr, const char16_t* text);

// The text defaults: the default font (face "Tahoma", or the profile value
// of section "Graph", key "FontName") and the default format "[General]".
const kvp::gdi::LogFont& bgrDefaultFont();
const char16_t* bgrDefaultFormat();
// Reads the defaults again (after a profile change).
void bgrResetTextDefaults();
// Between these (nested), text measuring keeps the character widths of the
// last font measured in a context; a paint brackets itself with them.
void bgrBeginMeasuring();
void bgrEndMeasuring();
