#pragma once
// Fonts and text through pango, with the project's own font configuration:
// only the installed Liberation and DejaVu faces, hinting off, never the
// user's fonts. Face names map to them: Arial, Helv, MS Sans Serif, Tahoma,
// MS Shell Dlg -> Liberation Sans; Times New Roman -> Liberation Serif;
// Courier New, Lucida Console -> Liberation Mono; anything else, and glyphs
// a face lacks, -> DejaVu Sans. Glyph advances are whole device pixels and
// are not kerned, so extents add up.
#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/gdi/types.h"

namespace kvp {

constexpr std::int32_t FW_DONTCARE = 0;
constexpr std::int32_t FW_THIN = 100;
constexpr std::int32_t FW_LIGHT = 300;
constexpr std::int32_t FW_NORMAL = 400;
constexpr std::int32_t FW_MEDIUM = 500;
constexpr std::int32_t FW_SEMIBOLD = 600;
constexpr std::int32_t FW_BOLD = 700;
constexpr std::int32_t FW_HEAVY = 900;

constexpr std::uint8_t ANSI_CHARSET = 0;
constexpr std::uint8_t DEFAULT_CHARSET = 1;
constexpr std::uint8_t SYMBOL_CHARSET = 2;
constexpr std::uint8_t OEM_CHARSET = 255;

constexpr std::uint8_t OUT_DEFAULT_PRECIS = 0;
constexpr std::uint8_t OUT_TT_PRECIS = 4;
constexpr std::uint8_t OUT_TT_ONLY_PRECIS = 7;
constexpr std::uint8_t CLIP_DEFAULT_PRECIS = 0;
constexpr std::uint8_t DEFAULT_QUALITY = 0;
constexpr std::uint8_t DRAFT_QUALITY = 1;
constexpr std::uint8_t PROOF_QUALITY = 2;
constexpr std::uint8_t NONANTIALIASED_QUALITY = 3;
constexpr std::uint8_t ANTIALIASED_QUALITY = 4;
constexpr std::uint8_t CLEARTYPE_QUALITY = 5;

constexpr std::uint8_t DEFAULT_PITCH = 0;
constexpr std::uint8_t FIXED_PITCH = 1;
constexpr std::uint8_t VARIABLE_PITCH = 2;
constexpr std::uint8_t FF_DONTCARE = 0x00;
constexpr std::uint8_t FF_ROMAN = 0x10;
constexpr std::uint8_t FF_SWISS = 0x20;
constexpr std::uint8_t FF_MODERN = 0x30;
constexpr std::uint8_t FF_SCRIPT = 0x40;
constexpr std::uint8_t FF_DECORATIVE = 0x50;

constexpr std::uint8_t TMPF_FIXED_PITCH = 0x01;  // set for variable pitch, as the platform has it
constexpr std::uint8_t TMPF_VECTOR = 0x02;
constexpr std::uint8_t TMPF_TRUETYPE = 0x04;
constexpr std::uint8_t TMPF_DEVICE = 0x08;

constexpr std::uint32_t RASTER_FONTTYPE = 0x0001;
constexpr std::uint32_t DEVICE_FONTTYPE = 0x0002;
constexpr std::uint32_t TRUETYPE_FONTTYPE = 0x0004;

constexpr std::uint32_t ETO_OPAQUE = 0x0002;
constexpr std::uint32_t ETO_CLIPPED = 0x0004;
constexpr std::uint32_t ETO_GLYPH_INDEX = 0x0010;
constexpr std::uint32_t ETO_RTLREADING = 0x0080;
constexpr std::uint32_t ETO_IGNORELANGUAGE = 0x1000;
constexpr std::uint32_t ETO_PDY = 0x2000;

constexpr std::uint32_t DT_TOP = 0x00000000;
constexpr std::uint32_t DT_LEFT = 0x00000000;
constexpr std::uint32_t DT_CENTER = 0x00000001;
constexpr std::uint32_t DT_RIGHT = 0x00000002;
constexpr std::uint32_t DT_VCENTER = 0x00000004;
constexpr std::uint32_t DT_BOTTOM = 0x00000008;
constexpr std::uint32_t DT_WORDBREAK = 0x00000010;
constexpr std::uint32_t DT_SINGLELINE = 0x00000020;
constexpr std::uint32_t DT_EXPANDTABS = 0x00000040;
constexpr std::uint32_t DT_TABSTOP = 0x00000080;
constexpr std::uint32_t DT_NOCLIP = 0x00000100;
constexpr std::uint32_t DT_EXTERNALLEADING = 0x00000200;
constexpr std::uint32_t DT_CALCRECT = 0x00000400;
constexpr std::uint32_t DT_NOPREFIX = 0x00000800;
constexpr std::uint32_t DT_INTERNAL = 0x00001000;
constexpr std::uint32_t DT_EDITCONTROL = 0x00002000;
constexpr std::uint32_t DT_PATH_ELLIPSIS = 0x00004000;
constexpr std::uint32_t DT_END_ELLIPSIS = 0x00008000;
constexpr std::uint32_t DT_MODIFYSTRING = 0x00010000;
constexpr std::uint32_t DT_RTLREADING = 0x00020000;
constexpr std::uint32_t DT_WORD_ELLIPSIS = 0x00040000;
constexpr std::uint32_t DT_NOFULLWIDTHCHARBREAK = 0x00080000;
constexpr std::uint32_t DT_HIDEPREFIX = 0x00100000;
constexpr std::uint32_t DT_PREFIXONLY = 0x00200000;

namespace gdi {

struct EnumLogFontEx {
  LogFont elfLogFont;
  char16_t elfFullName[64];
  char16_t elfStyle[32];
  char16_t elfScript[32];
};

struct NewTextMetricEx {
  TextMetric tm;
  std::uint32_t ntmFlags;
  std::uint32_t ntmSizeEM;
  std::uint32_t ntmCellHeight;
  std::uint32_t ntmAvgWidth;
  std::uint32_t fsUsb[4];
  std::uint32_t fsCsb[2];
};

// font points at an EnumLogFontEx, metrics at a NewTextMetricEx.
using FontEnumProc = int (*)(const LogFont* font, const TextMetric* metrics, std::uint32_t fontType,
                             std::intptr_t lParam);

struct DrawTextParams {
  std::uint32_t cbSize;
  std::int32_t iTabLength;
  std::int32_t iLeftMargin;
  std::int32_t iRightMargin;
  std::uint32_t uiLengthDrawn;
};

KVP_API HFONT create_font_indirect(const LogFont* font);
KVP_API HFONT create_font(std::int32_t height, std::int32_t width, std::int32_t escapement, std::int32_t orientation,
                          std::int32_t weight, std::uint32_t italic, std::uint32_t underline, std::uint32_t strikeOut,
                          std::uint32_t charSet, std::uint32_t outPrecision, std::uint32_t clipPrecision,
                          std::uint32_t quality, std::uint32_t pitchAndFamily, const char16_t* face);

// Metrics of the DC's font, in logical units.
KVP_API bool get_text_metrics(HDC hdc, TextMetric* out);
// The face name (the name asked for, or the face it resolved to when none
// was asked for); returns the length written (count includes the terminator).
KVP_API int get_text_face(HDC hdc, int count, char16_t* out);
// The family a font resolves to ("Liberation Sans" ...).
KVP_API std::u16string resolved_face(const LogFont& font);

// A count of -1 takes text up to its terminator.
KVP_API bool get_text_extent_point32(HDC hdc, const char16_t* text, int count, Size* out);
KVP_API bool get_text_extent_point(HDC hdc, const char16_t* text, int count, Size* out);
// GetTabbedTextExtentW: the width (low word) and height (high word) of a text
// whose tabs advance to the tab stops given (none: every eight average
// character widths; one: every that many pixels); 0 on failure.
KVP_API std::uint32_t get_tabbed_text_extent(HDC hdc, const char16_t* text, int count, int tabCount,
                                             const std::int32_t* tabStops);
// fit receives how many characters fit in maxExtent (when fit is given);
// dx the extent after each character.
KVP_API bool get_text_extent_ex_point(HDC hdc, const char16_t* text, int count, int maxExtent, int* fit, int* dx,
                                      Size* out);
KVP_API bool get_char_width32(HDC hdc, std::uint32_t first, std::uint32_t last, std::int32_t* widths);

KVP_API bool text_out(HDC hdc, std::int32_t x, std::int32_t y, const char16_t* text, int count);
// dx: the advance of each character in logical units (pairs with ETO_PDY).
KVP_API bool ext_text_out(HDC hdc, std::int32_t x, std::int32_t y, std::uint32_t options, const Rect* rect,
                          const char16_t* text, std::uint32_t count, const std::int32_t* dx);
KVP_API int set_text_character_extra(HDC hdc, int extra);
KVP_API int get_text_character_extra(HDC hdc);
// Spreads extra logical units over the count break characters of the next text.
KVP_API bool set_text_justification(HDC hdc, int extra, int count);

// Faces by family (an empty face name: one entry per family). Returns the
// last answer of the procedure (1 when nothing was enumerated).
KVP_API int enum_font_families_ex(HDC hdc, const LogFont* font, FontEnumProc proc, std::intptr_t lParam,
                                  std::uint32_t flags);

// Text in a rectangle with the system's line breaker: word wrapping (a word
// too long for a line is broken), single lines, ellipses, tabs, "&"
// prefixes, alignment, right-to-left reading and measuring (DT_CALCRECT).
// Returns the height of the text (the offset of its bottom from the top of
// the rectangle with DT_VCENTER or DT_BOTTOM), 0 on failure.
KVP_API int draw_text(HDC hdc, const char16_t* text, int count, Rect* rect, std::uint32_t format);
KVP_API int draw_text_ex(HDC hdc, char16_t* text, int count, Rect* rect, std::uint32_t format, DrawTextParams* params);

}  // namespace gdi
}  // namespace kvp
