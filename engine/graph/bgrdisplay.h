#pragma once
// Display attributes of graph texts and values: alignment, autosize, font,
// colour override, and the display format with the data type it is
// compiled for (the compiled mask is made on first use). What values need
// of them: the defaults, copies, and setting and compiling the format.
#include <cstdint>

#include "engine/graph/bgrstyle.h"
#include "platform/gdi/types.h"

static_assert(sizeof(kvp::gdi::LogFont) == 92);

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
  virtual std::int32_t ClickedKind() const { return 50; }

  // 0 compiled (and stored with store set), 1 unchanged, -1 no text, -2 the
  // text does not compile for the type.
  std::int32_t SetFormat(const char16_t* format, std::int32_t type, bool store = true);
  // 1 when the text compiles for the type.
  static std::int32_t CheckFormat(const char16_t* format, std::int32_t type);
  // The compiled mask of the display format, made now if needed; none when
  // the format does not compile.
  const char16_t* CompiledFormat();
  const char16_t* Format() const { return format_ ? format_->Raw() : nullptr; }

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
