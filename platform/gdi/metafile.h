#pragma once
// Enhanced metafiles: a recording DC that writes the records in their
// published layout (little-endian; header with bounds, frame in 0.01 mm and
// description), and a player for metafiles from any writer (records it does
// not know are skipped).
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/export.h"
#include "platform/gdi/types.h"

namespace kvp::gdi {

// The record types of enhanced metafiles.
enum EnhMetaRecord : std::uint32_t {
  EMR_HEADER = 1,
  EMR_POLYBEZIER = 2,
  EMR_POLYGON = 3,
  EMR_POLYLINE = 4,
  EMR_POLYBEZIERTO = 5,
  EMR_POLYLINETO = 6,
  EMR_POLYPOLYLINE = 7,
  EMR_POLYPOLYGON = 8,
  EMR_SETWINDOWEXTEX = 9,
  EMR_SETWINDOWORGEX = 10,
  EMR_SETVIEWPORTEXTEX = 11,
  EMR_SETVIEWPORTORGEX = 12,
  EMR_SETBRUSHORGEX = 13,
  EMR_EOF = 14,
  EMR_SETPIXELV = 15,
  EMR_SETMAPPERFLAGS = 16,
  EMR_SETMAPMODE = 17,
  EMR_SETBKMODE = 18,
  EMR_SETPOLYFILLMODE = 19,
  EMR_SETROP2 = 20,
  EMR_SETSTRETCHBLTMODE = 21,
  EMR_SETTEXTALIGN = 22,
  EMR_SETTEXTCOLOR = 24,
  EMR_SETBKCOLOR = 25,
  EMR_OFFSETCLIPRGN = 26,
  EMR_MOVETOEX = 27,
  EMR_SETMETARGN = 28,
  EMR_EXCLUDECLIPRECT = 29,
  EMR_INTERSECTCLIPRECT = 30,
  EMR_SAVEDC = 33,
  EMR_RESTOREDC = 34,
  EMR_SETWORLDTRANSFORM = 35,
  EMR_MODIFYWORLDTRANSFORM = 36,
  EMR_SELECTOBJECT = 37,
  EMR_CREATEPEN = 38,
  EMR_CREATEBRUSHINDIRECT = 39,
  EMR_DELETEOBJECT = 40,
  EMR_ELLIPSE = 42,
  EMR_RECTANGLE = 43,
  EMR_ROUNDRECT = 44,
  EMR_ARC = 45,
  EMR_CHORD = 46,
  EMR_PIE = 47,
  EMR_SELECTPALETTE = 48,
  EMR_CREATEPALETTE = 49,
  EMR_REALIZEPALETTE = 52,
  EMR_LINETO = 54,
  EMR_SETARCDIRECTION = 57,
  EMR_GDICOMMENT = 70,
  EMR_FILLRGN = 71,
  EMR_FRAMERGN = 72,
  EMR_INVERTRGN = 73,
  EMR_PAINTRGN = 74,
  EMR_EXTSELECTCLIPRGN = 75,
  EMR_BITBLT = 76,
  EMR_STRETCHBLT = 77,
  EMR_SETDIBITSTODEVICE = 80,
  EMR_STRETCHDIBITS = 81,
  EMR_EXTCREATEFONTINDIRECTW = 82,
  EMR_EXTTEXTOUTW = 84,
  EMR_POLYBEZIER16 = 85,
  EMR_POLYGON16 = 86,
  EMR_POLYLINE16 = 87,
  EMR_POLYBEZIERTO16 = 88,
  EMR_POLYLINETO16 = 89,
  EMR_POLYPOLYLINE16 = 90,
  EMR_POLYPOLYGON16 = 91,
  EMR_CREATEMONOBRUSH = 93,
  EMR_CREATEDIBPATTERNBRUSHPT = 94,
  EMR_EXTCREATEPEN = 95,
  EMR_ALPHABLEND = 114,
  EMR_TRANSPARENTBLT = 116,
};

// The header record as read back (the fields of the 108-byte form).
struct EnhMetaHeader {
  std::uint32_t iType;
  std::uint32_t nSize;
  Rect rclBounds;  // device units of the reference device, inclusive
  Rect rclFrame;   // 0.01 mm, inclusive
  std::uint32_t dSignature;
  std::uint32_t nVersion;
  std::uint32_t nBytes;
  std::uint32_t nRecords;
  std::uint16_t nHandles;
  std::uint16_t sReserved;
  std::uint32_t nDescription;
  std::uint32_t offDescription;
  std::uint32_t nPalEntries;
  Size szlDevice;
  Size szlMillimeters;
  std::uint32_t cbPixelFormat;
  std::uint32_t offPixelFormat;
  std::uint32_t bOpenGL;
  Size szlMicrometers;
};

constexpr std::uint32_t ENHMETA_SIGNATURE = 0x464D4520;

// reference: the device the picture is made for (the screen when null);
// frame: the picture's frame in 0.01 mm (from the drawing's bounds when null);
// description: "application\0title\0\0" or null. The file, when named, is
// written when the recording is closed.
KVP_API HDC create_enh_meta_file(HDC reference, const char16_t* file, const Rect* frame, const char16_t* description);
KVP_API HENHMETAFILE close_enh_meta_file(HDC hdc);
KVP_API bool delete_enh_meta_file(HENHMETAFILE metafile);
KVP_API HENHMETAFILE copy_enh_meta_file(HENHMETAFILE metafile, const char16_t* file);
// The bytes (all of them, or the size needed with a null buffer).
KVP_API std::uint32_t get_enh_meta_file_bits(HENHMETAFILE metafile, std::uint32_t size, std::uint8_t* out);
// A metafile from outside bytes; null when the header does not hold up.
KVP_API HENHMETAFILE set_enh_meta_file_bits(std::uint32_t size, const std::uint8_t* bytes);
KVP_API HENHMETAFILE get_enh_meta_file(const char16_t* file);
KVP_API std::uint32_t get_enh_meta_file_header(HENHMETAFILE metafile, std::uint32_t size, EnhMetaHeader* out);
// The description ("application\0title\0\0"), empty when there is none.
KVP_API std::u16string get_enh_meta_file_description(HENHMETAFILE metafile);
// Plays the records into rect (logical units of hdc), the frame mapped onto it.
KVP_API bool play_enh_meta_file(HDC hdc, HENHMETAFILE metafile, const Rect* rect);
// The type and size of every record, in order.
KVP_API std::vector<std::pair<std::uint32_t, std::uint32_t>> enh_meta_file_records(HENHMETAFILE metafile);

}  // namespace kvp::gdi
