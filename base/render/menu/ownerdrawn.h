#pragma once
// The owner-drawn menu interface: flat stand-ins for the platform's menu
// calls. While the contemporary menu style is on (KV_InitContempMenus), every
// item they touch becomes an owner-drawn item whose data is a menu-item
// record of this layer, painted by a contemporary renderer set up for the
// development environment; while it is off each one is the platform call
// alone. Item data is followed only when it is a registered record (of this
// layer or of the window layer) whose renderer is alive; anything else counts
// as no record.
#include <cstdint>

#include "base/export.h"
#include "base/render/menu/menurecords.h"
#include "platform/user/controls/controls.h"
#include "platform/user/menu/menu.h"

extern "C" {

// Turns the style on for the process: non-zero when it is on.
KVSHARED_API std::int32_t KV_InitContempMenus(tagThis* host);
// 0 when off, 1 when the menu was rendered already (or has no items), else
// its item count.
KVSHARED_API std::int32_t KV_RenderPopupMenu(kvp::HMENU menu, const char16_t* title);
KVSHARED_API std::int32_t KV_RenderMenuBar(kvp::HMENU bar, const char16_t* kind);
// 1 when off or handled, else 0 (also when the renderer failed).
KVSHARED_API std::int32_t KV_MenuDrawItem(kvp::DrawItemStruct* draw, kvp::WPARAM wParam);
KVSHARED_API std::int32_t KV_MenuMeasureItem(kvp::MeasureItemStruct* measure, kvp::WPARAM wParam);
KVSHARED_API std::int32_t KV_TrackPopupMenu(kvp::HMENU menu, std::uint32_t flags, std::int32_t x, std::int32_t y,
                                            std::int32_t reserved, kvp::HWND owner, const kvp::gdi::Rect* rect);
KVSHARED_API std::int32_t KV_TrackPopupMenuEx(kvp::HMENU menu, std::uint32_t flags, std::int32_t x, std::int32_t y,
                                              kvp::HWND owner, const kvp::usr::TpmParams* params);
KVSHARED_API std::int32_t KV_InsertMenu(kvp::HMENU menu, std::uint32_t position, std::uint32_t flags,
                                        std::uintptr_t newItem, const char16_t* text);
// Changes the caller's information: its type becomes owner-drawn and its
// data the new record.
KVSHARED_API std::int32_t KV_InsertMenuItem(kvp::HMENU menu, std::uint32_t item, std::int32_t byPosition,
                                            kvp::usr::MenuItemInfo* info);
KVSHARED_API std::int32_t KV_SetMenuItemInfo(kvp::HMENU menu, std::uint32_t item, std::int32_t byPosition,
                                             const kvp::usr::MenuItemInfo* info);
KVSHARED_API std::int32_t KV_ModifyMenu(kvp::HMENU menu, std::uint32_t item, std::uint32_t flags,
                                        std::uintptr_t newId, const char16_t* newText);
KVSHARED_API std::int32_t KV_AppendMenu(kvp::HMENU menu, std::uint32_t flags, std::uintptr_t newId,
                                        const char16_t* text);
KVSHARED_API std::int32_t KV_DeleteMenu(kvp::HMENU menu, std::uint32_t position, std::uint32_t flags);
KVSHARED_API std::int32_t KV_DestroyMenu(kvp::HMENU menu);
// At most size - 1 characters and a terminator; the count copied.
KVSHARED_API std::int32_t KV_GetMenuString(kvp::HMENU menu, std::uint32_t item, char16_t* buffer, std::int32_t size,
                                           std::uint32_t flags);
// The buffer holds kMenuTextCapacity characters: the record's text, cut to
// fit, and the buffer; null (buffer unchanged) without a record, null and an
// empty buffer for a record without text.
KVSHARED_API char16_t* KV_GetMenuText(char16_t* buffer, const kvp::usr::MenuItemInfo* info);
// Low 16 bits: the position of the first owner-drawn item whose lower-cased
// text has the character after its first "&", or 0xFFFF.
KVSHARED_API std::uint32_t KV_FindMenuMnemonic(kvp::HMENU menu, char16_t character);
KVSHARED_API void KV_RefreshIDEMDIMenu(kvp::HWND window, kvp::HMENU menu);

}  // extern "C"

namespace kvshared::menu {

constexpr std::int32_t kMenuTextCapacity = 260;
// The timer of the development environment's MDI menu refresh.
constexpr std::uintptr_t kRefreshTimerId = 669;

}  // namespace kvshared::menu
