#pragma once
// Font creation with the face substitutes of "kvfnt110.ini", and the font
// lists of font dialogs: installed faces of the screen and the printer,
// their sizes and character sets, and the painting of face items.
#include <cstdint>
#include <string>

#include "base/export.h"
#include "base/memory/kvstg.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/user/controls/controls.h"
#include "platform/user/user.h"

// A face of a font list.
struct shFontFace {
  shFontFace* next;          // 0 in a copy handed out
  char16_t kind;             // 't' TrueType, 'p' printer device font, 'g' vector, 0 raster
  std::uint8_t charSet;
  std::uint8_t pitchAndFamily;
  char16_t faceName[32];
  std::int32_t scalable;     // 't', 'g', or vector metrics
};

struct shFontList {
  kvstg_context* context;
  kvstg_pool* pool;
  shFontFace* first;
  std::int32_t count;
  shFontFace* current;
  shFontFace* last;
  std::uint16_t sources;     // bit 0 the screen's faces, bit 1 the default printer's
  std::int32_t value;        // kept for the caller
  std::int32_t itemHeight;   // of the size drop-down
};

// The character-set keywords a face supports.
struct shFontCharsets {
  char16_t names[50][50];
  std::int32_t count;
};

extern "C" {

// CreateFontIndirect after substitution of the lowered face (at most 31
// characters); ANSI_CHARSET becomes DEFAULT_CHARSET.
KVSHARED_API kvp::HFONT shCreateFontIndirect(const kvp::gdi::LogFont* font);
// CreateFont with the lowered, substituted face; the character set as given.
KVSHARED_API kvp::HFONT shCreateFont(std::int32_t height, std::int32_t width, std::int32_t escapement,
                                     std::int32_t orientation, std::int32_t weight, std::uint32_t italic,
                                     std::uint32_t underline, std::uint32_t strikeOut, std::uint32_t charSet,
                                     std::uint32_t outPrecision, std::uint32_t clipPrecision, std::uint32_t quality,
                                     std::uint32_t pitchAndFamily, const char16_t* face);
// Empties the substitution table; later lookups find it empty. Null.
KVSHARED_API void* shFreeFontSubstituteList(void);
// Enumeration callback entering the (lowered) face without a target; 1.
KVSHARED_API int System_EnumFonts(const kvp::gdi::LogFont* font, const kvp::gdi::TextMetric* metrics,
                                  std::uint32_t fontType, std::intptr_t lParam);

KVSHARED_API std::int32_t shFontLogfontToPoint(kvp::HDC dc, const kvp::gdi::LogFont* font);
// The printer's DC by PRP_GetPrinterInfo, or null; device (300 units) gets
// the "Device" value of the "windows" section of the user profile.
KVSHARED_API kvp::HDC shGetPrinterDC(char16_t* device);
// 1 with the record filled when the face exists (bit 1 of flags: on the
// printer, falling back to the screen; bit 0: on the screen).
KVSHARED_API std::int32_t shGetFontInfoByFaceName(const char16_t* face, std::int32_t flags, shFontFace* record);

KVSHARED_API shFontList* shFontNew(kvstg_context* context, kvstg_pool* pool, std::int32_t value,
                                   std::int32_t itemHeight, std::uint16_t sources);
KVSHARED_API shFontFace* shFontRefresh(shFontList* list);
KVSHARED_API void shFontDelete(shFontList* list);
KVSHARED_API shFontFace* shFontSetCurrent(shFontList* list, const char16_t* face);
KVSHARED_API void shFontLoadFaces(shFontList* list, kvp::HWND box);
KVSHARED_API void shFontLoadPoints(shFontList* list, const char16_t* face, kvp::HWND box);
KVSHARED_API std::int32_t shFontLoadCharsets(const char16_t* face, shFontCharsets* list);
KVSHARED_API void shFontCharsetNew(shFontCharsets* list);
KVSHARED_API void shFontSetCombo(kvp::HWND combo, const char16_t* text);
KVSHARED_API void shFontMeasureItem(kvp::MeasureItemStruct* item, std::int32_t widthFactor, std::int32_t height);
KVSHARED_API std::int32_t shFontDrawItem(shFontList* list, const kvp::DrawItemStruct* item);

}  // extern "C"

namespace kvshared::render {

// The face a name resolves to after substitution (lowered, at most 31 units).
std::u16string substitute_face(std::u16string_view face);
// For tests: the settings file used in place of the one beside kvshared;
// an empty path restores that. Forgets the table, which is built again.
void set_font_settings_file(const std::u16string& path);

}  // namespace kvshared::render
