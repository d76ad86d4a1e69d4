#pragma once
// Colour values, the task's shared GDI resources (fonts, brushes, bitmaps,
// icons and pointers, one object per kind and key with a use count), the
// stock picture, icon and pointer names with their four loaders, and the
// pictures of image lists and tab items.
#include <cstdint>

#include "base/seams/seams.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;
struct shlist;
struct CTLDATA;
class OB_OBJECT;

// Kinds of shared resources.
enum : std::int32_t {
  FN_RES_BITMAP = 1,
  FN_RES_BRUSH = 2,
  FN_RES_CURSOR = 3,
  FN_RES_FONT = 4,
  FN_RES_ICON = 5,
  FN_RES_SMALLICON = 6,
  FN_RES_BITMAP3D = 7,  // a picture on the button face colour
};

// Flag bits of a colour value.
constexpr std::uint32_t FN_COLOR_WINDOW = 0x40000000u;
constexpr std::uint32_t FN_COLOR_TRANSPARENT = 0x20000000u;
constexpr std::uint32_t FN_COLOR_APPWORKSPACE = 0x10000000u;
constexpr std::uint32_t FN_COLOR_INDEX = 0x08000000u;
constexpr std::uint32_t FN_COLOR_BTNFACE = 0x04000000u;
constexpr std::uint32_t FN_COLOR_WINDOWTEXT = 0x02000000u;

// One shared object of the task's resource list.
struct FnResource {
  std::int32_t kind;
  std::int32_t systemOwned;  // a stock system or module object: never destroyed
  void* handle;
  std::int32_t useCount;
  std::uint32_t transColor;  // bitmaps: the colour drawn transparent
  void* key;                 // a name copy; a brush's key value; a font description copy
};

// The task's resource list: the records in the order of their first
// acquisition, and an index of them by kind and key and by handle, oldest
// first, through which lookups and releases find a record at once.
struct FnResourceList {
  shlist* records;
  void* index;
};

// A row of a stock name table.
struct FnStockName {
  const char16_t* name;
  std::uint16_t id;
};

constexpr std::int32_t FN_STOCK_PICTURE_COUNT = 471;
constexpr std::int32_t FN_STOCK_ICON_COUNT = 37;
constexpr std::int32_t FN_STOCK_POINTER_COUNT = 15;
// Resources of the runtime's own module outside the tables.
constexpr std::uint16_t FN_RES_NOSYMBOL = 300;   // pointer and icon
constexpr std::uint16_t FN_RES_HYPERLINK = 301;  // pointer
constexpr std::uint16_t FN_RES_OPEN_PICTURE = 2300;
constexpr std::uint16_t FN_RES_TOOLBAR_PATTERN = 102;

extern "C" {

// ---- Colours ----
KVVM_API std::uint32_t FN_ColorToRGB(std::uint32_t color);
KVVM_API std::uint32_t FN_ResGetColor(std::uint32_t color);
// A brush for a brush key: the null brush with bit 29, solid for a top byte
// of 0, a hatch of style (top byte - 1) otherwise.
KVVM_API kvp::HBRUSH FN_CreateColorBrush(std::uint32_t key);

// ---- Shared resources ----
KVVM_API kvp::HBITMAP FN_ResCreateBitmap(ob_this* s, kvp::HWND window, const char16_t* name,
                                         std::int32_t librariesOnly);
KVVM_API kvp::HBITMAP FN_ResCreateBitmap3D(ob_this* s, kvp::HWND window, const char16_t* name,
                                           std::int32_t stockOnly);
KVVM_API kvp::HBITMAP FN_ResCreateBitmapFromIcon(ob_this* s, kvp::HWND window, const char16_t* name,
                                                 std::int32_t notUsed, std::int32_t stockOnly);
KVVM_API kvp::HICON FN_ResCreateIcon(ob_this* s, kvp::HWND window, const char16_t* name, std::int32_t notUsed1,
                                     std::int32_t notUsed2);
KVVM_API kvp::HICON FN_ResListAdd(ob_this* s, kvp::HWND window, const char16_t* name, std::int32_t librariesOnly,
                                  std::int32_t stockOnly);
KVVM_API kvp::HICON FN_ResCreateSmallIcon(ob_this* s, kvp::HWND window, const char16_t* name,
                                          std::int32_t librariesOnly, std::int32_t stockOnly);
KVVM_API kvp::HCURSOR FN_ResCreateCursor(ob_this* s, kvp::HWND window, const char16_t* name,
                                         std::int32_t librariesOnly);
KVVM_API kvp::HBRUSH FN_ResCreateBrush(ob_this* s, std::uint32_t key);
// The character set may be changed in the caller's description.
KVVM_API kvp::HFONT FN_ResCreateFont(ob_this* s, kvp::gdi::LogFont* font);
// 1 when the handle belongs to a record whose count was above 0, else 0.
KVVM_API std::int32_t FN_ResRelease(ob_this* s, void* handle);
KVVM_API std::int32_t FN_ResDestroy(ob_this* s, void* handle);
KVVM_API std::uint32_t FN_ResGetTransColor(ob_this* s, kvp::HWND window, const char16_t* name,
                                           std::int32_t buttonFace);
// The first (oldest) record of that kind and key: names compared exactly,
// brush keys by value, font descriptions byte for byte.
KVVM_API FnResource* FN_ResTableFind(FnResourceList* list, std::int32_t kind, const void* key);
KVVM_API kvp::HICON FN_ResCopyIcon(void* notUsed, kvp::HICON icon);
// The raw icon entry of that name in the application's libraries (a block
// of the session's storage context), or null.
KVVM_API void* FN_ResReadIconData(ob_this* s, const char16_t* name, std::int32_t* size);
KVVM_API kvp::HBITMAP FN_ResCreateStockBitmap3D(ob_this* s, kvp::HWND window, const char16_t* name);

// ---- Stock names and loaders ----
KVVM_API kvp::HBITMAP FN_ResLoadBitmap(ob_this* s, kvp::HWND window, const char16_t* name, std::int32_t* stock,
                                       std::uint32_t* transColor, std::int32_t librariesOnly,
                                       std::int32_t stockOnly);
KVVM_API kvp::HCURSOR FN_ResLoadCursor(ob_this* s, kvp::HWND window, const char16_t* name, std::int32_t* stock,
                                       std::int32_t librariesOnly);
KVVM_API kvp::HICON FN_ResLoadIcon(ob_this* s, kvp::HWND window, const char16_t* name, std::int32_t* stock,
                                   std::int32_t librariesOnly, std::int32_t stockOnly);
KVVM_API kvp::HICON FN_ResLoadSmallIcon(ob_this* s, kvp::HWND window, const char16_t* name, std::int32_t* stock,
                                        std::int32_t librariesOnly, std::int32_t stockOnly);
KVVM_API std::uint16_t FN_ResGetBitmapID(const char16_t* name);
KVVM_API std::uint16_t FN_ResGetIconID(const char16_t* name);
KVVM_API std::uint16_t FN_ResGetCursorID(const char16_t* name);
KVVM_API const char16_t* FN_ResGetBitmapName(std::int32_t index);
KVVM_API const FnStockName* FN_ResGetBitmapTable(std::int32_t* count);
KVVM_API const FnStockName* FN_ResGetIconTable(std::int32_t* count);
KVVM_API const FnStockName* FN_ResGetCursorTable(std::int32_t* count);

// ---- Control records ----
KVVM_API void FN_CtlRebuildBrush(ob_this* s, CTLDATA* record);
KVVM_API void FN_CtlRebuildCursor(ob_this* s, CTLDATA* record);
KVVM_API void FN_CtlRebuildFont(ob_this* s, CTLDATA* record, std::int32_t redraw);
KVVM_API void FN_CtlRebuildIcon(ob_this* s, CTLDATA* record);

}  // extern "C"

namespace kvvm::fn {

// What the resources ask of the drawing helpers; tests install recording
// tables, the defaults are the shared library's.
// X(entry, type, default, kind); the defaults are fnres.cpp's.
#define KV_FN_RES_SEAMS(X)                                                                                           \
  X(create_font, kvp::HFONT(const kvp::gdi::LogFont* font), shCreateFontIndirect, KV_SEAM_REAL)                      \
  /* Every pixel of one colour replaced by another in a new 32-bit bitmap; */                                        \
  /* the given one is deleted. */                                                                                    \
  X(replace_color, kvp::HBITMAP(kvp::HBITMAP bitmap, kvp::COLORREF from, kvp::COLORREF to, kvp::HDC dc),             \
    shReplaceColor, KV_SEAM_REAL)                                                                                    \
  /* The first pixel of a 32-bit copy; the bitmap is deleted when asked. */                                          \
  X(background_color, std::uint32_t(kvp::HBITMAP bitmap, std::int32_t deleteSource),                                 \
    shGetBackgroundColor, KV_SEAM_REAL)                                                                              \
  /* The screen's bits per pixel and the desktop's vertical pixels per inch. */                                      \
  X(screen_bits, std::int32_t(), d_screen_bits, KV_SEAM_REAL)                                                        \
  X(screen_dpi_y, std::int32_t(), d_screen_dpi_y, KV_SEAM_REAL)

struct ResSeams {
  KV_FN_RES_SEAMS(KV_SEAM_MEMBER)
};
const ResSeams& res_seams();
const ResSeams& default_res_seams();
const ResSeams* install_res_seams(const ResSeams* table);  // null restores the defaults

}  // namespace kvvm::fn
