/*
 * Gives callers a flat C interface in which a list handle, a zero-based index and a style word
 * choose what is drawn. A list comes from KVImageList_Create, KVImageList_LoadImage or
 * KVImageList_Merge and goes back through KVImageList_Destroy. DragEnter, DragMove, DragLeave and
 * EndDrag take no list, so the drag in progress is state kept behind the interface. BeginDrag
 * therefore comes before them and EndDrag last.
 */
#pragma once
// Image lists: images of one size, each with an optional transparency mask,
// drawn by index, with overlays, 25 % and 50 % blends, merging and the
// drag-image protocol. The platform has no image-list functions, so these
// exports always run their own implementation. Handles are opaque; an
// unknown or destroyed handle is refused (null or 0).
#include <cstdint>

#include "base/export.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/user/user.h"

using HKVIMAGELIST = void*;

constexpr std::uint32_t ILC_MASK = 0x0001;
constexpr std::uint32_t ILC_COLOR24 = 0x0018;
constexpr std::uint32_t ILC_COLOR32 = 0x0020;
constexpr std::uint32_t ILC_COLORDDB = 0x00FE;
constexpr std::uint32_t ILD_NORMAL = 0x0000;
constexpr std::uint32_t ILD_TRANSPARENT = 0x0001;
constexpr std::uint32_t ILD_BLEND25 = 0x0002;
constexpr std::uint32_t ILD_BLEND50 = 0x0004;
constexpr std::uint32_t ILD_MASK = 0x0010;
constexpr std::uint32_t ILD_IMAGE = 0x0020;
// A plain colour has a zero top byte, so neither this value nor CLR_DEFAULT can be mistaken for
// one.
constexpr std::uint32_t CLR_NONE = 0xFFFFFFFFu;
constexpr std::uint32_t CLR_DEFAULT = 0xFF000000u;
// Puts the overlay number above the low byte that holds the ILD flags, so the two can be combined
// with |: overlay 1 gives 0x0100, and with ILD_BLEND50 0x0104. The number is not range-checked
// here.
inline constexpr std::uint32_t kv_index_to_overlay_mask(std::uint32_t i) { return i << 8; }

// Callers pass a pointer to this struct across the C boundary, so its layout is part of the
// interface. Dropping the unused fields would shift rcImage.
struct KVImageInfo {
  kvp::HBITMAP hbmImage;
  kvp::HBITMAP hbmMask;
  std::int32_t unused1;
  std::int32_t unused2;
  kvp::gdi::Rect rcImage;
};

extern "C" {

KVSHARED_API HKVIMAGELIST KVImageList_Create(std::int32_t cx, std::int32_t cy, std::uint32_t flags,
                                             std::int32_t initial, std::int32_t grow);
KVSHARED_API std::int32_t KVImageList_Destroy(HKVIMAGELIST list);
KVSHARED_API std::int32_t KVImageList_GetImageCount(HKVIMAGELIST list);
// The result is the index of the first image added, or -1 on refusal. A wide bitmap is cut into
// images of the list's width: 20 pixels at width 8 add two.
KVSHARED_API std::int32_t KVImageList_Add(HKVIMAGELIST list, kvp::HBITMAP image, kvp::HBITMAP mask);
KVSHARED_API std::int32_t KVImageList_AddMasked(HKVIMAGELIST list, kvp::HBITMAP image, kvp::COLORREF maskColor);
KVSHARED_API std::int32_t KVImageList_Replace(HKVIMAGELIST list, std::int32_t i, kvp::HBITMAP image, kvp::HBITMAP mask);
KVSHARED_API std::int32_t KVImageList_ReplaceIcon(HKVIMAGELIST list, std::int32_t i, kvp::HICON icon);
// Later images move down by one, so indices held by a caller go stale. Index -1 empties the list.
KVSHARED_API std::int32_t KVImageList_Remove(HKVIMAGELIST list, std::int32_t i);
// Returns the colour that was set before.
KVSHARED_API kvp::COLORREF KVImageList_SetBkColor(HKVIMAGELIST list, kvp::COLORREF color);
KVSHARED_API kvp::COLORREF KVImageList_GetBkColor(HKVIMAGELIST list);
KVSHARED_API std::int32_t KVImageList_SetOverlayImage(HKVIMAGELIST list, std::int32_t i, std::int32_t overlay);
KVSHARED_API std::int32_t KVImageList_Draw(HKVIMAGELIST list, std::int32_t i, kvp::HDC dc, std::int32_t x,
                                           std::int32_t y, std::uint32_t style);
KVSHARED_API std::int32_t KVImageList_DrawEx(HKVIMAGELIST list, std::int32_t i, kvp::HDC dc, std::int32_t x,
                                             std::int32_t y, std::int32_t width, std::int32_t height,
                                             kvp::COLORREF background, kvp::COLORREF foreground, std::uint32_t style);
KVSHARED_API kvp::HICON KVImageList_GetIcon(HKVIMAGELIST list, std::int32_t i, std::uint32_t style);
KVSHARED_API HKVIMAGELIST KVImageList_LoadImage(kvp::HMODULE module, const char16_t* name, std::int32_t cx,
                                                std::int32_t grow, kvp::COLORREF maskColor, std::uint32_t type,
                                                std::uint32_t flags);
// Makes a new list that the caller destroys; the offsets may be negative.
KVSHARED_API HKVIMAGELIST KVImageList_Merge(HKVIMAGELIST list1, std::int32_t i1, HKVIMAGELIST list2,
                                            std::int32_t i2, std::int32_t dx, std::int32_t dy);
KVSHARED_API std::int32_t KVImageList_GetIconSize(HKVIMAGELIST list, std::int32_t* cx, std::int32_t* cy);
KVSHARED_API std::int32_t KVImageList_SetIconSize(HKVIMAGELIST list, std::int32_t cx, std::int32_t cy);
KVSHARED_API std::int32_t KVImageList_GetImageInfo(HKVIMAGELIST list, std::int32_t i, KVImageInfo* info);
KVSHARED_API std::int32_t KVImageList_BeginDrag(HKVIMAGELIST list, std::int32_t i, std::int32_t hotX,
                                                std::int32_t hotY);
KVSHARED_API std::int32_t KVImageList_DragEnter(kvp::HWND lock, std::int32_t x, std::int32_t y);
// Returns 0 when the position has not changed.
KVSHARED_API std::int32_t KVImageList_DragMove(std::int32_t x, std::int32_t y);
KVSHARED_API std::int32_t KVImageList_DragShowNolock(std::int32_t show);
KVSHARED_API std::int32_t KVImageList_DragLeave(kvp::HWND lock);
KVSHARED_API void KVImageList_EndDrag(void);
KVSHARED_API std::int32_t KVImageList_SetDragCursorImage(HKVIMAGELIST list, std::int32_t i, std::int32_t dx,
                                                         std::int32_t dy);
KVSHARED_API HKVIMAGELIST KVImageList_GetDragImage(kvp::gdi::Point* position, kvp::gdi::Point* hotspot);

}  // extern "C"
