#pragma once
// Gradient, picture and translucent fills of report backgrounds and shapes,
// translucent pictures and text, and snapshots of windows as picture records.
// The report engine lays out OS_FILL and hands it over by pointer, within the
// process only.
#include <cstdint>

#include "base/export.h"
#include "base/image/osimage.h"
#include "platform/gdi/types.h"

extern "C" {

// Colour words: a COLORREF in the low 24 bits unless one of these bits says
// otherwise, tested in this order.
enum : std::uint32_t {
  OSFILL_COLOR_WINDOW = 0x40000000u,
  OSFILL_COLOR_APPWORKSPACE = 0x10000000u,
  OSFILL_COLOR_TRANSPARENT = 0x20000000u,  // the window colour, and in fills: draws nothing
  OSFILL_COLOR_BTNFACE = 0x04000000u,
  OSFILL_COLOR_WINDOWTEXT = 0x02000000u,
  OSFILL_COLOR_INDEXED = 0x08000000u,  // the low 16 bits name a colour
};

// Brush modes, picture modes and shapes.
enum : std::int16_t {
  OSFILL_SOLID = 0,
  OSFILL_HORIZONTAL = 1,
  OSFILL_VERTICAL = 2,
  OSFILL_ANGLE = 3,
  OSFILL_ANGLE_SCALED = 4,
  OSFILL_RADIAL = 5,
  OSFILL_PICTURE = 6,
};
enum : std::int16_t {
  OSFILL_PIC_NATURAL = 0,
  OSFILL_PIC_FIT_WIDTH = 1,
  OSFILL_PIC_FIT_HEIGHT = 2,
  OSFILL_PIC_FIT_INSIDE = 3,
  OSFILL_PIC_STRETCH = 4,
  OSFILL_PIC_TILE = 5,
  OSFILL_PIC_TILE_FLIP_X = 6,
  OSFILL_PIC_TILE_FLIP_Y = 7,
  OSFILL_PIC_TILE_FLIP_XY = 8,
};
enum : std::int32_t { OSFILL_SHAPE_RECT = 0, OSFILL_SHAPE_ROUNDRECT = 1, OSFILL_SHAPE_ELLIPSE = 2 };

#pragma pack(push, 2)
struct OS_FILL {
  std::int16_t brushmode;
  std::int32_t color;
  std::int16_t transparency;
  std::int32_t gradientColor;
  std::int16_t gradientTransparency;
  std::int16_t gradientAngle;
  std::int16_t repetitionMode;  // 0 by count, 1 by length
  std::int32_t repetitionCount;
  std::int32_t repetitionLength;  // report units
  std::int16_t gradientFocus;     // percent
  std::int16_t gradientScale;
  std::int16_t gradientSpread;
  const char16_t* pictureFile;
  std::int16_t pictureMode;
  std::int16_t pictureScaleX;  // percent
  std::int16_t pictureScaleY;
  std::int16_t pictureClipLeft;  // percent of the picture
  std::int16_t pictureClipRight;
  std::int16_t pictureClipTop;
  std::int16_t pictureClipBottom;
  std::int16_t pictureBlur;  // not used
  std::int16_t pictureTransparency;
  OS_IMAGE* picture;
};
#pragma pack(pop)

// The graphics object of a translucent-text sequence.
struct OS_FILL_GRAPHICS {
  void* graphics;       // the platform's graphics object on the target DC
  std::int32_t status;  // the last failing status of the blend
};

KVSHARED_API void osFillBrushWithRotate(kvp::HDC hdc, const OS_FILL* fill, const kvp::gdi::Rect* rect,
                                        std::int32_t shape, float unitsX, float unitsY, std::int32_t cornerWidth,
                                        std::int32_t cornerHeight, double angle, double centreX, double centreY);
KVSHARED_API void osFillBrush(kvp::HDC hdc, const OS_FILL* fill, const kvp::gdi::Rect* rect, std::int32_t shape,
                              float unitsX, float unitsY, std::int32_t cornerWidth, std::int32_t cornerHeight);
KVSHARED_API std::int32_t osRequiresFillBrush(const OS_FILL* fill);
KVSHARED_API std::int32_t osHasAlpha(const OS_FILL* fill);

KVSHARED_API void osFillImage(kvp::HDC hdc, OS_IMAGE* image, const kvp::gdi::Rect* rect, std::int16_t transparency,
                              std::int32_t useKey, kvp::COLORREF key);
KVSHARED_API void osFillGetTextTranslucentHDC(kvp::HDC hdc, std::uintptr_t* token, OS_FILL_GRAPHICS** graphics,
                                              kvp::HGDIOBJ* oldBitmap, kvp::HBITMAP* bitmap, kvp::HDC* memoryDC,
                                              const kvp::gdi::Rect* rect, kvp::gdi::Rect* textRect,
                                              kvp::HGDIOBJ* oldFont, kvp::COLORREF* key);
KVSHARED_API std::int32_t osFillBltTextTranslucentHDC(OS_FILL_GRAPHICS* graphics, kvp::HGDIOBJ oldBitmap,
                                                      kvp::HBITMAP bitmap, const kvp::gdi::Rect* rect,
                                                      kvp::HDC memoryDC, kvp::HGDIOBJ oldFont, kvp::COLORREF key,
                                                      std::int16_t transparency);
KVSHARED_API std::int32_t osFillClearTextTranslucentHDC(std::uintptr_t token, OS_FILL_GRAPHICS* graphics,
                                                        kvp::HBITMAP bitmap);

// A picture record (kind 0) of what the window shows, non-client area
// included, clipped to the screen; of the whole screen for a null window.
KVSHARED_API OS_IMAGE* osImageCreateWindow(const OS_IMAGE_PARMS* parms, kvp::HWND hwnd);

}  // extern "C"
