#pragma once
// The list view "KVListView32_100": items with labels, images, states and
// caller values, and columns with sub-item texts. It speaks the platform
// list view's messages, records and notifications (wide forms).
#include <cstdint>

#include "base/export.h"
#include "platform/user/controls/controls.h"
#include "platform/user/user.h"

// The platform's list-view comparison: two caller values and the sort value.
using KVLVCompare = std::int32_t (*)(kvp::LPARAM first, kvp::LPARAM second, kvp::LPARAM value);

// The private sort message: lParam points to this record.
constexpr std::uint32_t KVLVM_SORTITEMS = 0x10C8;
struct KVListViewSort {
  KVLVCompare compare;
  kvp::LPARAM value;
};

// The notifications, records and messages the list view speaks beyond the
// platform layer's common list-view set (the platform's numbers).
constexpr std::uint32_t LVN_BEGINDRAG = static_cast<std::uint32_t>(-109);
constexpr std::uint32_t LVN_BEGINRDRAG = static_cast<std::uint32_t>(-111);
constexpr std::uint32_t LVN_KEYDOWN = static_cast<std::uint32_t>(-155);
constexpr std::uint32_t LVN_BEGINLABELEDITW = static_cast<std::uint32_t>(-175);
constexpr std::uint32_t LVN_ENDLABELEDITW = static_cast<std::uint32_t>(-176);
constexpr std::uint32_t LV_NM_RETURN = static_cast<std::uint32_t>(-4);
constexpr std::uint32_t LV_NM_SETFOCUS = static_cast<std::uint32_t>(-7);
constexpr std::uint32_t LV_NM_KILLFOCUS = static_cast<std::uint32_t>(-8);

constexpr std::uint32_t LVM_GETITEMRECT = 0x100E, LVM_GETITEMPOSITION = 0x1010, LVM_HITTEST = 0x1012,
                        LVM_ENSUREVISIBLE = 0x1013, LVM_SCROLL = 0x1014, LVM_REDRAWITEMS = 0x1015,
                        LVM_ARRANGE = 0x1016, LVM_GETEDITCONTROL = 0x1018, LVM_SETCOLUMNWIDTH = 0x101E,
                        LVM_GETHEADER = 0x101F, LVM_CREATEDRAGIMAGE = 0x1021, LVM_GETVIEWRECT = 0x1022,
                        LVM_GETTOPINDEX = 0x1027, LVM_GETCOUNTPERPAGE = 0x1028, LVM_GETORIGIN = 0x1029,
                        LVM_UPDATE = 0x102A, LVM_SETITEMPOSITION32 = 0x1031, LVM_GETITEMSPACING = 0x1033,
                        LVM_SETEXTENDEDLISTVIEWSTYLE = 0x1036, LVM_GETEXTENDEDLISTVIEWSTYLE = 0x1037,
                        LVM_GETISEARCHSTRINGW = 0x1075, LVM_EDITLABELW = 0x1076, LVM_SETBKIMAGEW = 0x108A,
                        LVM_GETBKIMAGEW = 0x108B;

// LVHITTESTINFO.
struct LvHitTestInfo {
  kvp::gdi::Point pt;
  std::uint32_t flags;
  std::int32_t iItem;
  std::int32_t iSubItem;
};
// NMLVKEYDOWN, packed as the platform packs it.
#pragma pack(push, 1)
struct NmLvKeyDown {
  kvp::NmHdr hdr;
  std::uint16_t wVKey;
  std::uint32_t flags;
};
#pragma pack(pop)
// LVBKIMAGEW: the source in ulFlags (0 none, 1 a bitmap, 2 a named picture).
struct LvBkImage {
  std::uint32_t ulFlags;
  kvp::HBITMAP hbm;
  char16_t* pszImage;
  std::uint32_t cchImageMax;
  std::int32_t xOffsetPercent;
  std::int32_t yOffsetPercent;
};

extern "C" {

KVSHARED_API kvp::LRESULT KVListViewProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                         kvp::LPARAM lParam);
KVSHARED_API kvp::LRESULT KVListViewEditProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                             kvp::LPARAM lParam);
KVSHARED_API kvp::LRESULT KVListView_SortItems(kvp::HWND window, KVLVCompare compare, kvp::LPARAM value);
KVSHARED_API std::int32_t KVListView_Register(kvp::HINSTANCE instance);
KVSHARED_API void KVListView_Unregister(kvp::HINSTANCE instance);

}  // extern "C"
