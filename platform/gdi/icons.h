#pragma once
// Icons and cursors (from bits, icon-information records, resource bytes and
// .ico, .cur and .ani files), images loaded from files and resources, and the
// system's own icons, cursors and bitmaps, which this layer draws itself.
#include <cstddef>
#include <cstdint>

#include "platform/export.h"
#include "platform/gdi/types.h"
#include "platform/kernel/kernel.h"

namespace kvp {

// Stock icons, cursors (IDC_ARROW ... IDC_WAIT are in ui/input.h) and bitmaps,
// as small integers in the name argument.
constexpr std::uintptr_t IDI_APPLICATION = 32512;
constexpr std::uintptr_t IDI_HAND = 32513;
constexpr std::uintptr_t IDI_ERROR = IDI_HAND;
constexpr std::uintptr_t IDI_QUESTION = 32514;
constexpr std::uintptr_t IDI_EXCLAMATION = 32515;
constexpr std::uintptr_t IDI_WARNING = IDI_EXCLAMATION;
constexpr std::uintptr_t IDI_ASTERISK = 32516;
constexpr std::uintptr_t IDI_INFORMATION = IDI_ASTERISK;
constexpr std::uintptr_t IDI_WINLOGO = 32517;
constexpr std::uintptr_t IDI_SHIELD = 32518;

constexpr std::uintptr_t IDC_CROSS = 32515;
constexpr std::uintptr_t IDC_UPARROW = 32516;
constexpr std::uintptr_t IDC_SIZE = 32640;
constexpr std::uintptr_t IDC_ICON = 32641;
constexpr std::uintptr_t IDC_SIZENWSE = 32642;
constexpr std::uintptr_t IDC_SIZENESW = 32643;
constexpr std::uintptr_t IDC_SIZEWE = 32644;
constexpr std::uintptr_t IDC_SIZENS = 32645;
constexpr std::uintptr_t IDC_SIZEALL = 32646;
constexpr std::uintptr_t IDC_NO = 32648;
constexpr std::uintptr_t IDC_HAND = 32649;
constexpr std::uintptr_t IDC_APPSTARTING = 32650;
constexpr std::uintptr_t IDC_HELP = 32651;

constexpr std::uintptr_t OBM_CLOSE = 32754;
constexpr std::uintptr_t OBM_UPARROW = 32753;
constexpr std::uintptr_t OBM_DNARROW = 32752;
constexpr std::uintptr_t OBM_RGARROW = 32751;
constexpr std::uintptr_t OBM_LFARROW = 32750;
constexpr std::uintptr_t OBM_REDUCE = 32749;
constexpr std::uintptr_t OBM_ZOOM = 32748;
constexpr std::uintptr_t OBM_RESTORE = 32747;
constexpr std::uintptr_t OBM_COMBO = 32738;
constexpr std::uintptr_t OBM_MNARROW = 32739;
constexpr std::uintptr_t OBM_BTNCORNERS = 32758;
constexpr std::uintptr_t OBM_CHECKBOXES = 32759;
constexpr std::uintptr_t OBM_CHECK = 32760;
// The size grip of a status bar's bottom-right corner.
constexpr std::uintptr_t OBM_SIZE = 32766;

constexpr std::uint32_t IMAGE_BITMAP = 0;
constexpr std::uint32_t IMAGE_ICON = 1;
constexpr std::uint32_t IMAGE_CURSOR = 2;

constexpr std::uint32_t LR_DEFAULTCOLOR = 0x0000;
constexpr std::uint32_t LR_MONOCHROME = 0x0001;
constexpr std::uint32_t LR_LOADFROMFILE = 0x0010;
constexpr std::uint32_t LR_LOADTRANSPARENT = 0x0020;
constexpr std::uint32_t LR_DEFAULTSIZE = 0x0040;
constexpr std::uint32_t LR_LOADMAP3DCOLORS = 0x1000;
constexpr std::uint32_t LR_CREATEDIBSECTION = 0x2000;
constexpr std::uint32_t LR_SHARED = 0x8000;

constexpr std::uint32_t DI_MASK = 0x0001;
constexpr std::uint32_t DI_IMAGE = 0x0002;
constexpr std::uint32_t DI_NORMAL = 0x0003;
constexpr std::uint32_t DI_COMPAT = 0x0004;
constexpr std::uint32_t DI_DEFAULTSIZE = 0x0008;

// Resource types.
constexpr std::uint32_t RT_CURSOR = 1;
constexpr std::uint32_t RT_BITMAP = 2;
constexpr std::uint32_t RT_ICON = 3;
constexpr std::uint32_t RT_GROUP_CURSOR = 12;
constexpr std::uint32_t RT_GROUP_ICON = 14;

namespace gdi {

// A name that is a small integer (below 0x10000) is a resource id.
inline const char16_t* make_int_resource(std::uintptr_t id) { return reinterpret_cast<const char16_t*>(id); }

// Colour and mask bitmaps (a null colour bitmap: a monochrome icon whose mask
// holds the AND half above the XOR half). The bitmaps are copied.
KVP_API HICON create_icon_indirect(const IconInfo* info);
// New copies of the bitmaps, which the caller deletes.
KVP_API bool get_icon_info(HICON icon, IconInfo* out);
// Rows padded to 16 bits; xorBits of planes x bitsPixel 1 or 32.
KVP_API HICON create_icon(HMODULE instance, std::int32_t width, std::int32_t height, std::uint8_t planes,
                          std::uint8_t bitsPixel, const std::uint8_t* andBits, const std::uint8_t* xorBits);
KVP_API HCURSOR create_cursor(HMODULE instance, std::int32_t hotX, std::int32_t hotY, std::int32_t width,
                              std::int32_t height, const void* andBits, const void* xorBits);
// One image of an icon or cursor resource (a DIB with its mask, or PNG; a
// cursor's starts with its hot spot). cx, cy 0: its own size. Null when the
// bytes do not hold up.
KVP_API HICON create_icon_from_resource_ex(const std::uint8_t* bytes, std::uint32_t size, bool icon,
                                           std::uint32_t version, std::int32_t cx, std::int32_t cy, std::uint32_t flags);
// The id of the entry of a group-icon (or group-cursor) directory that fits
// the size best; 0 when none.
KVP_API int lookup_icon_id_from_directory_ex(const std::uint8_t* directory, std::size_t size, bool icon,
                                             std::int32_t cx, std::int32_t cy, std::uint32_t flags);
// An icon or cursor from the bytes of an .ico, .cur or .ani file (the first
// frame), at the given size (0: the entry's own; LR_DEFAULTSIZE: the system's).
KVP_API HICON icon_from_file_bytes(const std::uint8_t* bytes, std::size_t size, bool icon, std::int32_t cx,
                                   std::int32_t cy, std::uint32_t flags);
KVP_API bool destroy_icon(HICON icon);
KVP_API bool destroy_cursor(HCURSOR cursor);
KVP_API HICON copy_icon(HICON icon);
// The icon's size and hot spot.
KVP_API bool icon_size(HICON icon, std::int32_t* width, std::int32_t* height, std::int32_t* hotX, std::int32_t* hotY);

KVP_API bool draw_icon(HDC hdc, std::int32_t x, std::int32_t y, HICON icon);
// cx, cy 0: the icon's size (the system's with DI_DEFAULTSIZE); a brush
// fills the rectangle first.
KVP_API bool draw_icon_ex(HDC hdc, std::int32_t x, std::int32_t y, HICON icon, std::int32_t cx, std::int32_t cy,
                          std::uint32_t step, HBRUSH brush, std::uint32_t flags);

// IMAGE_BITMAP (a .bmp file or RT_BITMAP resource), IMAGE_ICON, IMAGE_CURSOR;
// a null instance names the system's images. Returns the handle or null.
KVP_API void* load_image(HMODULE instance, const char16_t* name, std::uint32_t type, std::int32_t cx, std::int32_t cy,
                         std::uint32_t flags);
KVP_API HICON load_icon(HMODULE instance, const char16_t* name);
KVP_API HCURSOR load_cursor(HMODULE instance, const char16_t* name);
KVP_API HBITMAP load_bitmap(HMODULE instance, const char16_t* name);
KVP_API HCURSOR load_cursor_from_file(const char16_t* file);
KVP_API void* copy_image(void* image, std::uint32_t type, std::int32_t cx, std::int32_t cy, std::uint32_t flags);

}  // namespace gdi
}  // namespace kvp
