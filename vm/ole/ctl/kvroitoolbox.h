#pragma once
// The toolbox pictures of ActiveX controls: a control's picture is the
// bitmap resource its registry entry "ToolboxBitmap32" names ("file,id"),
// kept once loaded in a per-user cache in the registry. A picture block is a
// 32-bit byte count followed by a packed device-independent bitmap (header,
// colour table, pixels); blocks are heap blocks freed with KvHeap_free.
#include <cstdint>

#include "platform/gdi/types.h"
#include "platform/kernel/kernel.h"
#include "vm/export.h"

struct KVOLE_ClassRecord;

// This library's default picture of a control.
inline constexpr std::uint32_t KVROI_DEFAULT_CONTROL_PICTURE = 32337;

extern "C" {

// The bitmap resource of a module (this library for null), else this
// library's default picture; null when neither can be had.
KVVM_API void* KVROI_GetBitmapInfo(std::uint32_t resourceId, kvp::HMODULE module);
// The cached picture of a class (its class id text), or null.
KVVM_API void* KVROI_GetBMPInfoFromRegistry(const char16_t* clsid);
// Keeps the picture for the class: the registry's result.
KVVM_API std::int32_t KVROI_SaveBMPInfoToRegistry(const char16_t* clsid, const void* block);
// A bitmap of the picture whose background takes the colour. An empty
// rectangle receives the picture's size; a rectangle of another size gets
// the picture stretched into it when the picture is larger, else centred
// on light grey.
KVVM_API kvp::HBITMAP KVROI_MakeToolboxPicture(const void* block, kvp::gdi::Rect* rect, kvp::COLORREF background);
// The picture of a toolbox entry ("file,id") made with the window colour
// into *out; the picture block (freed by the caller), or null.
KVVM_API void* KVROI_LoadToolboxEntry(const char16_t* entry, kvp::HBITMAP* out, kvp::gdi::Rect* rect);

// The consumer of the registered controls (KVOLE_EnumClassesByClsid) that
// fills a list box: one item per display name, "name\tclass id\tserver\t
// toolbox entry", with the control's picture as its data (the list's owner
// deletes them); the picture's height plus 3, or 0 for a name listed already.
// A picture loaded from a toolbox entry is kept in the cache.
KVVM_API std::int32_t KVROI_ControlAddToListBox(kvp::HWND list, KVOLE_ClassRecord* record);
// Draws one item of that list (an owner-draw request): its picture, then the
// name in the selection's or the window's colours; the list's horizontal
// extent grows to the name.
KVVM_API void KVROI_ProcessDrawOCXList(kvp::HWND page, const void* drawItem);

}  // extern "C"

namespace kvvm::ole {

// The process's default control picture (this library's bitmap 32337 on the
// window colour), made once; the control list draws it for controls that
// have no picture of their own. Null when it cannot be made.
kvp::HBITMAP default_control_picture();

}  // namespace kvvm::ole
