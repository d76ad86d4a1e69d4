/*
 * Supplies the shared vocabulary of a GDI-style drawing layer: handles, packed colours, numeric
 * selectors and plain records that callers fill in and drawing code reads. Apart from the small
 * colour helpers it has no behaviour, and it holds no state. Handle names such as HPEN and HBRUSH
 * are the same void* type, so the compiler cannot tell a pen from a brush and the OBJ_ numbers
 * have to do so at run time. Selectors are plain integers too, and several groups reuse the same
 * values, so a constant means something only next to the parameter or field it belongs to.
 */
#pragma once
// Handles, records and constants of the drawing layer. Records keep the
// platform's field order; constants keep its names and numbers.
#include <cstdint>

#include "platform/ui/input.h"

namespace kvp {

// Handles are small 32-bit values from a table, carried in a pointer.
using HDC = void*;
using HGDIOBJ = void*;
using HPEN = void*;
using HBRUSH = void*;
using HFONT = void*;
using HBITMAP = void*;
using HRGN = void*;
using HPALETTE = void*;
using HICON = HCURSOR;
using HENHMETAFILE = void*;
using COLORREF = std::uint32_t;

// Red sits in the low byte and blue in the third, the reverse of the usual 0xRRGGBB notation:
// rgb(255, 128, 0) gives 0x000080FF. The top byte stays zero, which keeps plain colours apart from
// palette_index values.
constexpr COLORREF rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr std::uint8_t get_r(COLORREF c) { return static_cast<std::uint8_t>(c & 0xFF); }
constexpr std::uint8_t get_g(COLORREF c) { return static_cast<std::uint8_t>((c >> 8) & 0xFF); }
constexpr std::uint8_t get_b(COLORREF c) { return static_cast<std::uint8_t>((c >> 16) & 0xFF); }
// The 1 in the top byte marks the low 16 bits as a palette slot, so palette_index(5) is
// 0x01000005. Resolve such a value to a real colour before calling get_r and its siblings, which
// would read the slot number as red.
constexpr COLORREF palette_index(std::uint16_t i) { return 0x01000000u | i; }
// Cannot collide with a colour from rgb(), whose largest value is white at 0x00FFFFFF.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// ---- Object types (get_object_type) -----------------------------------------
constexpr std::uint32_t OBJ_PEN = 1;
constexpr std::uint32_t OBJ_BRUSH = 2;
constexpr std::uint32_t OBJ_DC = 3;
constexpr std::uint32_t OBJ_METADC = 4;
constexpr std::uint32_t OBJ_PAL = 5;
constexpr std::uint32_t OBJ_FONT = 6;
constexpr std::uint32_t OBJ_BITMAP = 7;
constexpr std::uint32_t OBJ_REGION = 8;
constexpr std::uint32_t OBJ_METAFILE = 9;
constexpr std::uint32_t OBJ_MEMDC = 10;
constexpr std::uint32_t OBJ_EXTPEN = 11;
constexpr std::uint32_t OBJ_ENHMETADC = 12;
constexpr std::uint32_t OBJ_ENHMETAFILE = 13;

// ---- Stock objects -----------------------------------------------------------
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int OEM_FIXED_FONT = 10;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEVICE_DEFAULT_FONT = 14;
constexpr int DEFAULT_PALETTE = 15;
constexpr int SYSTEM_FIXED_FONT = 16;
constexpr int DEFAULT_GUI_FONT = 17;
// The DC brush and DC pen have no fixed colour; they take the one currently set in the DC, as
// vector_stroke does through dcPenColor.
constexpr int DC_BRUSH = 18;
constexpr int DC_PEN = 19;

// ---- Pens ----------------------------------------------------------------------
constexpr std::uint32_t PS_SOLID = 0;
constexpr std::uint32_t PS_DASH = 1;
constexpr std::uint32_t PS_DOT = 2;
constexpr std::uint32_t PS_DASHDOT = 3;
constexpr std::uint32_t PS_DASHDOTDOT = 4;
constexpr std::uint32_t PS_NULL = 5;
constexpr std::uint32_t PS_INSIDEFRAME = 6;
constexpr std::uint32_t PS_USERSTYLE = 7;
constexpr std::uint32_t PS_ALTERNATE = 8;
// A pen style word packs four independent fields, each with its own mask. PS_GEOMETRIC |
// PS_JOIN_MITER | PS_ENDCAP_FLAT | PS_DASH is 0x00012201, and masking it with PS_JOIN_MASK gives
// back 0x2000.
constexpr std::uint32_t PS_STYLE_MASK = 0x0000000F;
// Round caps, round joins and the cosmetic type are all zero, so they cannot be tested with a
// bitwise and; mask the field and compare it with the constant.
constexpr std::uint32_t PS_ENDCAP_ROUND = 0x00000000;
constexpr std::uint32_t PS_ENDCAP_SQUARE = 0x00000100;
constexpr std::uint32_t PS_ENDCAP_FLAT = 0x00000200;
constexpr std::uint32_t PS_ENDCAP_MASK = 0x00000F00;
constexpr std::uint32_t PS_JOIN_ROUND = 0x00000000;
constexpr std::uint32_t PS_JOIN_BEVEL = 0x00001000;
constexpr std::uint32_t PS_JOIN_MITER = 0x00002000;
constexpr std::uint32_t PS_JOIN_MASK = 0x0000F000;
constexpr std::uint32_t PS_COSMETIC = 0x00000000;
constexpr std::uint32_t PS_GEOMETRIC = 0x00010000;
constexpr std::uint32_t PS_TYPE_MASK = 0x000F0000;

// ---- Brushes -------------------------------------------------------------------
constexpr std::uint32_t BS_SOLID = 0;
constexpr std::uint32_t BS_NULL = 1;
constexpr std::uint32_t BS_HOLLOW = BS_NULL;
constexpr std::uint32_t BS_HATCHED = 2;
constexpr std::uint32_t BS_PATTERN = 3;
constexpr std::uint32_t BS_DIBPATTERN = 5;
constexpr std::uint32_t BS_DIBPATTERNPT = 6;
constexpr std::uint32_t HS_HORIZONTAL = 0;
constexpr std::uint32_t HS_VERTICAL = 1;
constexpr std::uint32_t HS_FDIAGONAL = 2;
constexpr std::uint32_t HS_BDIAGONAL = 3;
constexpr std::uint32_t HS_CROSS = 4;
constexpr std::uint32_t HS_DIAGCROSS = 5;

// ---- Regions -------------------------------------------------------------------
constexpr int ERROR_REGION = 0;  // GDI's ERROR result of region calls
// An empty region is 1, not 0, so a plain truth test on a result tells whether the call worked,
// not whether any area is left.
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;
// The fill modes differ where outlines overlap. With two nested squares drawn in the same
// direction, ALTERNATE leaves the inner one as a hole and WINDING fills it.
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;

// ---- Modes -----------------------------------------------------------------------
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Each code minus one is a truth table indexed by 2 * pen bit + destination bit. R2_COPYPEN is 13,
// and 12 is binary 1100: the result is 1 exactly where the pen bit is 1. R2_XORPEN is 7, and 6 is
// binary 0110.
constexpr int R2_BLACK = 1;
constexpr int R2_NOTMERGEPEN = 2;
constexpr int R2_MASKNOTPEN = 3;
constexpr int R2_NOTCOPYPEN = 4;
constexpr int R2_MASKPENNOT = 5;
constexpr int R2_NOT = 6;
constexpr int R2_XORPEN = 7;
constexpr int R2_NOTMASKPEN = 8;
constexpr int R2_MASKPEN = 9;
constexpr int R2_NOTXORPEN = 10;
constexpr int R2_NOP = 11;
constexpr int R2_MERGENOTPEN = 12;
constexpr int R2_COPYPEN = 13;
constexpr int R2_MERGEPENNOT = 14;
constexpr int R2_MERGEPEN = 15;
constexpr int R2_WHITE = 16;

// MM_TEXT maps one unit to one pixel with y growing downwards; the fixed metric, English and twips
// modes have y growing upwards, so heights change sign between them.
constexpr int MM_TEXT = 1;
constexpr int MM_LOMETRIC = 2;
constexpr int MM_HIMETRIC = 3;
constexpr int MM_LOENGLISH = 4;
constexpr int MM_HIENGLISH = 5;
constexpr int MM_TWIPS = 6;
constexpr int MM_ISOTROPIC = 7;
constexpr int MM_ANISOTROPIC = 8;

constexpr int GM_COMPATIBLE = 1;
constexpr int GM_ADVANCED = 2;
constexpr std::uint32_t MWT_IDENTITY = 1;
constexpr std::uint32_t MWT_LEFTMULTIPLY = 2;
constexpr std::uint32_t MWT_RIGHTMULTIPLY = 3;

constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

constexpr int AD_COUNTERCLOCKWISE = 1;
constexpr int AD_CLOCKWISE = 2;

constexpr std::uint32_t LAYOUT_RTL = 0x00000001;
constexpr std::uint32_t LAYOUT_BITMAPORIENTATIONPRESERVED = 0x00000008;

// Text alignment.
constexpr std::uint32_t TA_NOUPDATECP = 0;
constexpr std::uint32_t TA_UPDATECP = 1;
constexpr std::uint32_t TA_LEFT = 0;
constexpr std::uint32_t TA_RIGHT = 2;
// Contains the TA_RIGHT bit, just as TA_BASELINE (24) contains TA_BOTTOM (8). Testing a single bit
// would take centred text for right-aligned; mask with the widest value of the group and compare.
constexpr std::uint32_t TA_CENTER = 6;
constexpr std::uint32_t TA_TOP = 0;
constexpr std::uint32_t TA_BOTTOM = 8;
constexpr std::uint32_t TA_BASELINE = 24;
constexpr std::uint32_t TA_RTLREADING = 256;
// All ones instead of zero, because zero is a valid alignment: left, top, no position update.
constexpr std::uint32_t GDI_ERROR = 0xFFFFFFFFu;

// ---- Raster operations -------------------------------------------------------------
constexpr std::uint32_t SRCCOPY = 0x00CC0020;
constexpr std::uint32_t SRCPAINT = 0x00EE0086;
constexpr std::uint32_t SRCAND = 0x008800C6;
constexpr std::uint32_t SRCINVERT = 0x00660046;
constexpr std::uint32_t SRCERASE = 0x00440328;
constexpr std::uint32_t NOTSRCCOPY = 0x00330008;
constexpr std::uint32_t NOTSRCERASE = 0x001100A6;
constexpr std::uint32_t MERGECOPY = 0x00C000CA;
constexpr std::uint32_t MERGEPAINT = 0x00BB0226;
constexpr std::uint32_t PATCOPY = 0x00F00021;
constexpr std::uint32_t PATPAINT = 0x00FB0A09;
constexpr std::uint32_t PATINVERT = 0x005A0049;
constexpr std::uint32_t DSTINVERT = 0x00550009;
constexpr std::uint32_t BLACKNESS = 0x00000042;
constexpr std::uint32_t WHITENESS = 0x00FF0062;
// This and CAPTUREBLT are flags combined with a raster operation. They lie above the truth table
// byte, so strip them before comparing a code with SRCCOPY and the like.
constexpr std::uint32_t NOMIRRORBITMAP = 0x80000000;
constexpr std::uint32_t CAPTUREBLT = 0x40000000;

// Alpha blending.
constexpr std::uint8_t AC_SRC_OVER = 0x00;
// Source pixels carry their own alpha, and their colour channels must already be multiplied by it.
constexpr std::uint8_t AC_SRC_ALPHA = 0x01;

// ---- Device-independent bitmaps --------------------------------------------------------
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::uint32_t DIB_RGB_COLORS = 0;
// The colour table then holds 16-bit palette indexes instead of RgbQuad entries, which changes its
// size in bytes.
constexpr std::uint32_t DIB_PAL_COLORS = 1;
constexpr std::uint32_t CBM_INIT = 0x04;

// ---- Device capabilities -----------------------------------------------------------------
constexpr int DRIVERVERSION = 0;
constexpr int TECHNOLOGY = 2;
constexpr int HORZSIZE = 4;
constexpr int VERTSIZE = 6;
// HORZRES and VERTRES count pixels of the printable area, HORZSIZE and VERTSIZE give the same area
// in millimetres, and the PHYSICAL values describe the whole sheet with its margins.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMBRUSHES = 16;
constexpr int NUMPENS = 18;
constexpr int NUMMARKERS = 20;
constexpr int NUMFONTS = 22;
constexpr int NUMCOLORS = 24;
constexpr int PDEVICESIZE = 26;
constexpr int CURVECAPS = 28;
constexpr int LINECAPS = 30;
constexpr int POLYGONALCAPS = 32;
constexpr int TEXTCAPS = 34;
constexpr int CLIPCAPS = 36;
constexpr int RASTERCAPS = 38;
constexpr int ASPECTX = 40;
constexpr int ASPECTY = 42;
constexpr int ASPECTXY = 44;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int SIZEPALETTE = 104;
constexpr int NUMRESERVED = 106;
constexpr int COLORRES = 108;
constexpr int PHYSICALWIDTH = 110;
constexpr int PHYSICALHEIGHT = 111;
constexpr int PHYSICALOFFSETX = 112;
constexpr int PHYSICALOFFSETY = 113;
constexpr int SCALINGFACTORX = 114;
constexpr int SCALINGFACTORY = 115;
constexpr int VREFRESH = 116;
// Vertical comes before horizontal here, unlike the other pairs.
constexpr int DESKTOPVERTRES = 117;
constexpr int DESKTOPHORZRES = 118;
constexpr int BLTALIGNMENT = 119;
constexpr int SHADEBLENDCAPS = 120;

constexpr int DT_PLOTTER = 0;
constexpr int DT_RASDISPLAY = 1;
constexpr int DT_RASPRINTER = 2;
constexpr int DT_METAFILE = 5;

constexpr int RC_BITBLT = 0x0001;
constexpr int RC_BANDING = 0x0002;
constexpr int RC_SCALING = 0x0004;
constexpr int RC_BITMAP64 = 0x0008;
constexpr int RC_DI_BITMAP = 0x0080;
constexpr int RC_PALETTE = 0x0100;
constexpr int RC_DIBTODEV = 0x0200;
constexpr int RC_STRETCHBLT = 0x0800;
constexpr int RC_STRETCHDIB = 0x2000;
// The SB_ bits answer SHADEBLENDCAPS, not RASTERCAPS; SB_CONST_ALPHA has the same value as
// RC_BITBLT.
constexpr int SB_CONST_ALPHA = 0x00000001;
constexpr int SB_PIXEL_ALPHA = 0x00000002;

// ---- Records ---------------------------------------------------------------------------------
namespace gdi {

struct Point {
  std::int32_t x;
  std::int32_t y;
};

struct Size {
  std::int32_t cx;
  std::int32_t cy;
};

// Left, top, right, bottom; right and bottom are outside.
struct Rect {
  // Width is right - left with no extra one: left 10 and right 14 cover columns 10 to 13.
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
};

// A point maps to x * eM11 + y * eM21 + eDx and x * eM12 + y * eM22 + eDy. With both diagonal
// terms 2, eDx 10 and the rest 0, (3, 4) becomes (16, 8).
struct XForm {
  float eM11;
  float eM12;
  float eM21;
  float eM22;
  float eDx;
  float eDy;
};

struct LogPen {
  std::uint32_t lopnStyle;
  // Only x carries the width; y is ignored.
  Point lopnWidth;
  COLORREF lopnColor;
};

struct LogBrush {
  std::uint32_t lbStyle;
  COLORREF lbColor;
  std::uintptr_t lbHatch;  // hatch style, or the pattern bitmap / packed DIB of pattern brushes
};

struct ExtLogPen {
  std::uint32_t elpPenStyle;
  std::uint32_t elpWidth;
  std::uint32_t elpBrushStyle;
  COLORREF elpColor;
  std::uintptr_t elpHatch;
  std::uint32_t elpNumEntries;
  std::uint32_t elpStyleEntry[16];
};

// Counts the terminating null, so a face name has at most 31 code units.
constexpr int LF_FACESIZE = 32;

struct LogFont {
  // A positive height asks for the full cell, a negative one for the character height without
  // internal leading.
  std::int32_t lfHeight;
  std::int32_t lfWidth;
  std::int32_t lfEscapement;
  std::int32_t lfOrientation;
  std::int32_t lfWeight;
  std::uint8_t lfItalic;
  std::uint8_t lfUnderline;
  std::uint8_t lfStrikeOut;
  std::uint8_t lfCharSet;
  std::uint8_t lfOutPrecision;
  std::uint8_t lfClipPrecision;
  std::uint8_t lfQuality;
  std::uint8_t lfPitchAndFamily;
  char16_t lfFaceName[LF_FACESIZE];
};

struct TextMetric {
  // Ascent plus descent. Internal leading is already inside it, while external leading is extra
  // space to add between lines.
  std::int32_t tmHeight;
  std::int32_t tmAscent;
  std::int32_t tmDescent;
  std::int32_t tmInternalLeading;
  std::int32_t tmExternalLeading;
  std::int32_t tmAveCharWidth;
  std::int32_t tmMaxCharWidth;
  std::int32_t tmWeight;
  std::int32_t tmOverhang;
  std::int32_t tmDigitizedAspectX;
  std::int32_t tmDigitizedAspectY;
  char16_t tmFirstChar;
  char16_t tmLastChar;
  char16_t tmDefaultChar;
  char16_t tmBreakChar;
  std::uint8_t tmItalic;
  std::uint8_t tmUnderlined;
  std::uint8_t tmStruckOut;
  std::uint8_t tmPitchAndFamily;
  std::uint8_t tmCharSet;
};

// Blue comes first in memory, the opposite of both COLORREF and PaletteEntry, so entries must be
// converted field by field and not copied as bytes.
struct RgbQuad {
  std::uint8_t rgbBlue;
  std::uint8_t rgbGreen;
  std::uint8_t rgbRed;
  std::uint8_t rgbReserved;
};

struct BitmapInfoHeader {
  std::uint32_t biSize;
  std::int32_t biWidth;
  // Positive means the first row in memory is the bottom one, negative means it is the top one.
  // Uncompressed rows are padded to four bytes: 5 pixels at 24 bits take 15 bytes and occupy 16.
  std::int32_t biHeight;
  std::uint16_t biPlanes;
  std::uint16_t biBitCount;
  std::uint32_t biCompression;
  std::uint32_t biSizeImage;
  std::int32_t biXPelsPerMeter;
  std::int32_t biYPelsPerMeter;
  std::uint32_t biClrUsed;
  std::uint32_t biClrImportant;
};

// A header followed by its colour table (or the three masks of BI_BITFIELDS);
// callers allocate room for as many entries as the header needs.
struct BitmapInfo {
  BitmapInfoHeader bmiHeader;
  // Declared with one entry but used as a variable tail: a full 8-bit table needs room for 255
  // more than sizeof covers.
  RgbQuad bmiColors[1];
};

// The description of a bitmap (get_object).
struct BitmapDesc {
  std::int32_t bmType;
  std::int32_t bmWidth;
  std::int32_t bmHeight;
  std::int32_t bmWidthBytes;
  std::uint16_t bmPlanes;
  std::uint16_t bmBitsPixel;
  void* bmBits;
};

struct DibSection {
  // Placed first, so the start of a DibSection can be read as a BitmapDesc.
  BitmapDesc dsBm;
  BitmapInfoHeader dsBmih;
  std::uint32_t dsBitfields[3];
  void* dshSection;
  std::uint32_t dsOffset;
};

struct PaletteEntry {
  std::uint8_t peRed;
  std::uint8_t peGreen;
  std::uint8_t peBlue;
  std::uint8_t peFlags;
};

struct LogPalette {
  std::uint16_t palVersion;
  std::uint16_t palNumEntries;
  PaletteEntry palPalEntry[1];
};

struct BlendFunction {
  std::uint8_t BlendOp;
  std::uint8_t BlendFlags;
  // Scales the whole source on top of any per-pixel alpha; 255 leaves the source as it is.
  std::uint8_t SourceConstantAlpha;
  std::uint8_t AlphaFormat;
};

struct IconInfo {
  bool fIcon;
  std::uint32_t xHotspot;
  std::uint32_t yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
};


}  // namespace gdi
}  // namespace kvp
