#pragma once
// Menus: menu bars and popup menus, their items, the menu bar drawn in a
// window's non-client area, the menu loop that shows popups and takes the
// keyboard and the mouse while it runs, and accelerator tables.
//
// Menu handles are 32-bit values from a table of their own; a handle whose
// menu was destroyed answers as no menu (0, false or -1 by the call) with
// ERROR_INVALID_MENU_HANDLE. Destroying a menu destroys its submenus;
// removing an item keeps them.
//
// The menu loop: a tracked popup (track_popup_menu) or the menu bar
// (F10, Alt, Alt+letter, a press on the bar) runs one nested loop of the
// thread (ModalKind::Menu). Its owner hears WM_ENTERMENULOOP, WM_INITMENU,
// WM_INITMENUPOPUP for each popup opened (its "#32768" window exists from
// just before this message until just after WM_UNINITMENUPOPUP),
// WM_MEASUREITEM once for each owner-drawn item, WM_DRAWITEM while a popup
// paints, WM_MENUSELECT as the selection moves (wParam's high word 0xFFFF
// with a null menu when the loop closes), WM_MENUCHAR for a letter no item
// takes, WM_ENTERIDLE (MSGF_MENU) when the queue runs dry, and
// WM_EXITMENULOOP; then the chosen command is posted as WM_COMMAND (system
// menus: WM_SYSCOMMAND). Headless, the loop asks the Menu responder
// (modal.h) once when idle: it injects input or calls driver::menu_choose;
// with no answer the loop closes with nothing chosen.
#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/gdi/types.h"
#include "platform/kernel/errors.h"
#include "platform/user/controls/controls.h"
#include "platform/user/sysparams.h"
#include "platform/user/user.h"

namespace kvp {

// ---- Item flags of the older calls (insert_menu, append_menu, modify_menu, state) ----
constexpr std::uint32_t MF_INSERT = 0x00000000;
constexpr std::uint32_t MF_CHANGE = 0x00000080;
constexpr std::uint32_t MF_APPEND = 0x00000100;
constexpr std::uint32_t MF_DELETE = 0x00000200;
constexpr std::uint32_t MF_REMOVE = 0x00001000;
constexpr std::uint32_t MF_BYCOMMAND = 0x00000000;
constexpr std::uint32_t MF_BYPOSITION = 0x00000400;
constexpr std::uint32_t MF_SEPARATOR = 0x00000800;
constexpr std::uint32_t MF_ENABLED = 0x00000000;
constexpr std::uint32_t MF_GRAYED = 0x00000001;
constexpr std::uint32_t MF_DISABLED = 0x00000002;
constexpr std::uint32_t MF_UNCHECKED = 0x00000000;
constexpr std::uint32_t MF_CHECKED = 0x00000008;
constexpr std::uint32_t MF_USECHECKBITMAPS = 0x00000200;
constexpr std::uint32_t MF_STRING = 0x00000000;
constexpr std::uint32_t MF_BITMAP = 0x00000004;
constexpr std::uint32_t MF_OWNERDRAW = 0x00000100;
constexpr std::uint32_t MF_POPUP = 0x00000010;
constexpr std::uint32_t MF_MENUBARBREAK = 0x00000020;
constexpr std::uint32_t MF_MENUBREAK = 0x00000040;
constexpr std::uint32_t MF_UNHILITE = 0x00000000;
constexpr std::uint32_t MF_HILITE = 0x00000080;
constexpr std::uint32_t MF_DEFAULT = 0x00001000;
constexpr std::uint32_t MF_SYSMENU = 0x00002000;
constexpr std::uint32_t MF_HELP = 0x00004000;
constexpr std::uint32_t MF_RIGHTJUSTIFY = 0x00004000;
constexpr std::uint32_t MF_MOUSESELECT = 0x00008000;
constexpr std::uint32_t MF_END = 0x00000080;  // last item of a level in a menu template

// ---- Item types and states (MenuItemInfo) ----
constexpr std::uint32_t MFT_STRING = MF_STRING;
constexpr std::uint32_t MFT_BITMAP = MF_BITMAP;
constexpr std::uint32_t MFT_MENUBARBREAK = MF_MENUBARBREAK;
constexpr std::uint32_t MFT_MENUBREAK = MF_MENUBREAK;
constexpr std::uint32_t MFT_OWNERDRAW = MF_OWNERDRAW;
constexpr std::uint32_t MFT_RADIOCHECK = 0x00000200;
constexpr std::uint32_t MFT_SEPARATOR = MF_SEPARATOR;
constexpr std::uint32_t MFT_RIGHTORDER = 0x00002000;
constexpr std::uint32_t MFT_RIGHTJUSTIFY = MF_RIGHTJUSTIFY;
constexpr std::uint32_t MFS_GRAYED = 0x00000003;
constexpr std::uint32_t MFS_DISABLED = MFS_GRAYED;
constexpr std::uint32_t MFS_CHECKED = MF_CHECKED;
constexpr std::uint32_t MFS_HILITE = MF_HILITE;
constexpr std::uint32_t MFS_ENABLED = MF_ENABLED;
constexpr std::uint32_t MFS_UNCHECKED = MF_UNCHECKED;
constexpr std::uint32_t MFS_UNHILITE = MF_UNHILITE;
constexpr std::uint32_t MFS_DEFAULT = MF_DEFAULT;

// MenuItemInfo::fMask.
constexpr std::uint32_t MIIM_STATE = 0x00000001;
constexpr std::uint32_t MIIM_ID = 0x00000002;
constexpr std::uint32_t MIIM_SUBMENU = 0x00000004;
constexpr std::uint32_t MIIM_CHECKMARKS = 0x00000008;
constexpr std::uint32_t MIIM_TYPE = 0x00000010;
constexpr std::uint32_t MIIM_DATA = 0x00000020;
constexpr std::uint32_t MIIM_STRING = 0x00000040;
constexpr std::uint32_t MIIM_BITMAP = 0x00000080;
constexpr std::uint32_t MIIM_FTYPE = 0x00000100;

// MenuInfo::fMask and dwStyle.
constexpr std::uint32_t MIM_MAXHEIGHT = 0x00000001;
constexpr std::uint32_t MIM_BACKGROUND = 0x00000002;
constexpr std::uint32_t MIM_HELPID = 0x00000004;
constexpr std::uint32_t MIM_MENUDATA = 0x00000008;
constexpr std::uint32_t MIM_STYLE = 0x00000010;
constexpr std::uint32_t MIM_APPLYTOSUBMENUS = 0x80000000;
constexpr std::uint32_t MNS_NOCHECK = 0x80000000;
constexpr std::uint32_t MNS_MODELESS = 0x40000000;
constexpr std::uint32_t MNS_DRAGDROP = 0x20000000;
constexpr std::uint32_t MNS_AUTODISMISS = 0x10000000;
constexpr std::uint32_t MNS_NOTIFYBYPOS = 0x08000000;
constexpr std::uint32_t MNS_CHECKORBMP = 0x04000000;

// get_menu_default_item flags.
constexpr std::uint32_t GMDI_USEDISABLED = 0x0001;
constexpr std::uint32_t GMDI_GOINTOPOPUPS = 0x0002;

// track_popup_menu flags.
constexpr std::uint32_t TPM_LEFTBUTTON = 0x0000;
constexpr std::uint32_t TPM_RECURSE = 0x0001;
constexpr std::uint32_t TPM_RIGHTBUTTON = 0x0002;
constexpr std::uint32_t TPM_LEFTALIGN = 0x0000;
constexpr std::uint32_t TPM_CENTERALIGN = 0x0004;
constexpr std::uint32_t TPM_RIGHTALIGN = 0x0008;
constexpr std::uint32_t TPM_TOPALIGN = 0x0000;
constexpr std::uint32_t TPM_VCENTERALIGN = 0x0010;
constexpr std::uint32_t TPM_BOTTOMALIGN = 0x0020;
constexpr std::uint32_t TPM_HORIZONTAL = 0x0000;
constexpr std::uint32_t TPM_VERTICAL = 0x0040;
constexpr std::uint32_t TPM_NONOTIFY = 0x0080;
constexpr std::uint32_t TPM_RETURNCMD = 0x0100;
constexpr std::uint32_t TPM_NOANIMATION = 0x4000;
constexpr std::uint32_t TPM_LAYOUTRTL = 0x8000;

// WM_MENUCHAR answers (high word).
constexpr std::uint32_t MNC_IGNORE = 0;
constexpr std::uint32_t MNC_CLOSE = 1;
constexpr std::uint32_t MNC_EXECUTE = 2;
constexpr std::uint32_t MNC_SELECT = 3;

// WM_ENTERIDLE sources.
constexpr std::uint32_t MSGF_DIALOGBOX = 0;
constexpr std::uint32_t MSGF_MENU = 2;

constexpr std::uint32_t WM_MENURBUTTONUP = 0x0122;
constexpr std::uint32_t WM_UNINITMENUPOPUP = 0x0125;
constexpr std::uint32_t WM_MENUCOMMAND = 0x0126;
constexpr std::uint32_t WM_NEXTMENU = 0x0213;

// Item bitmaps that stand for the system menu and the buttons of a
// maximised MDI child on a menu bar.
inline HBITMAP const HBMMENU_SYSTEM = reinterpret_cast<HBITMAP>(std::intptr_t{1});
inline HBITMAP const HBMMENU_MBAR_RESTORE = reinterpret_cast<HBITMAP>(std::intptr_t{2});
inline HBITMAP const HBMMENU_MBAR_MINIMIZE = reinterpret_cast<HBITMAP>(std::intptr_t{3});
inline HBITMAP const HBMMENU_MBAR_CLOSE = reinterpret_cast<HBITMAP>(std::intptr_t{5});

// Accelerator flags.
constexpr std::uint8_t FVIRTKEY = 0x01;
constexpr std::uint8_t FNOINVERT = 0x02;
constexpr std::uint8_t FSHIFT = 0x04;
constexpr std::uint8_t FCONTROL = 0x08;
constexpr std::uint8_t FALT = 0x10;

// Owner-draw states of menu items beside those of the controls.
constexpr std::uint32_t ODS_GRAYED = 0x0002;
constexpr std::uint32_t ODS_DEFAULT = 0x0020;
constexpr std::uint32_t ODS_HOTLIGHT = 0x0040;
constexpr std::uint32_t ODS_INACTIVE = 0x0080;
constexpr std::uint32_t ODS_NOACCEL = 0x0100;

using HACCEL = void*;

namespace usr {

constexpr std::uint32_t ERROR_MENU_ITEM_NOT_FOUND = 1456;
constexpr std::uint32_t ERROR_INVALID_ACCEL_HANDLE = 1403;
constexpr std::uint32_t ERROR_POPUP_ALREADY_ACTIVE = 1446;

// MENUITEMINFOW, in the platform's field order. cbSize is the size of this
// record, or that size less hbmpItem's field.
struct MenuItemInfo {
  std::uint32_t cbSize;
  std::uint32_t fMask;
  std::uint32_t fType;
  std::uint32_t fState;
  std::uint32_t wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  std::uintptr_t dwItemData;
  char16_t* dwTypeData;
  std::uint32_t cch;
  HBITMAP hbmpItem;
};

// MENUINFO.
struct MenuInfo {
  std::uint32_t cbSize;
  std::uint32_t fMask;
  std::uint32_t dwStyle;
  std::uint32_t cyMax;
  HBRUSH hbrBack;
  std::uint32_t dwContextHelpID;
  std::uintptr_t dwMenuData;
};

// TPMPARAMS: the area the popup must not cover.
struct TpmParams {
  std::uint32_t cbSize;
  Rect rcExclude;
};

// ACCEL: six bytes (flags, a pad byte, key, command).
struct Accel {
  std::uint8_t fVirt;
  std::uint8_t pad;
  std::uint16_t key;
  std::uint16_t cmd;
};
static_assert(sizeof(Accel) == 6);

// ---- Menus -----------------------------------------------------------------------

KVP_API HMENU create_menu();
KVP_API HMENU create_popup_menu();
// Destroys the menu and its submenus (a menu shown by a running loop closes).
KVP_API bool destroy_menu(HMENU menu);
KVP_API bool is_menu(HMENU menu);

// Items are addressed by position (byPosition, MF_BYPOSITION) or by command
// id; by command, submenus are searched depth first and the item found in the
// deepest menu visited first is taken. A position past the end appends.
KVP_API bool insert_menu_item(HMENU menu, std::uint32_t item, bool byPosition, const MenuItemInfo* info);
KVP_API bool set_menu_item_info(HMENU menu, std::uint32_t item, bool byPosition, const MenuItemInfo* info);
// Fills the fields fMask asks for; with MIIM_STRING or MIIM_TYPE on a text
// item, copies at most cch - 1 units and sets cch to the text's length (a
// null dwTypeData only asks for the length).
KVP_API bool get_menu_item_info(HMENU menu, std::uint32_t item, bool byPosition, MenuItemInfo* info);
// newItem is the command id, or the submenu with MF_POPUP; text is the text
// (MF_STRING), the bitmap (MF_BITMAP) or the item data (MF_OWNERDRAW).
KVP_API bool insert_menu(HMENU menu, std::uint32_t position, std::uint32_t flags, std::uintptr_t newItem,
                         const char16_t* text);
KVP_API bool append_menu(HMENU menu, std::uint32_t flags, std::uintptr_t newItem, const char16_t* text);
KVP_API bool modify_menu(HMENU menu, std::uint32_t position, std::uint32_t flags, std::uintptr_t newItem,
                         const char16_t* text);
// Deleting destroys the item's submenu; removing keeps it.
KVP_API bool delete_menu(HMENU menu, std::uint32_t position, std::uint32_t flags);
KVP_API bool remove_menu(HMENU menu, std::uint32_t position, std::uint32_t flags);
// Copies at most size - 1 units and a terminator; the number copied (the
// text's length for a null buffer), 0 for a missing item.
KVP_API std::int32_t get_menu_string(HMENU menu, std::uint32_t item, char16_t* buffer, std::int32_t size,
                                     std::uint32_t flags);
KVP_API std::int32_t get_menu_item_count(HMENU menu);  // -1 for a stale handle
// The id by position: -1 for a submenu item or a missing position.
KVP_API std::uint32_t get_menu_item_id(HMENU menu, std::int32_t position);
KVP_API HMENU get_sub_menu(HMENU menu, std::int32_t position);
// The state and type bits (a submenu item: its item count in the high byte
// and MF_POPUP), or 0xFFFFFFFF for a missing item.
KVP_API std::uint32_t get_menu_state(HMENU menu, std::uint32_t item, std::uint32_t flags);
// The previous MF_GRAYED/MF_DISABLED (or MF_CHECKED) bits, -1 (0xFFFFFFFF)
// for a missing item.
KVP_API std::uint32_t enable_menu_item(HMENU menu, std::uint32_t item, std::uint32_t enable);
KVP_API std::uint32_t check_menu_item(HMENU menu, std::uint32_t item, std::uint32_t check);
// Checks `check` as a radio item and unchecks the rest of first..last.
KVP_API bool check_menu_radio_item(HMENU menu, std::uint32_t first, std::uint32_t last, std::uint32_t check,
                                   std::uint32_t flags);
// -1 (0xFFFFFFFF) clears the default.
KVP_API bool set_menu_default_item(HMENU menu, std::uint32_t item, bool byPosition);
KVP_API std::uint32_t get_menu_default_item(HMENU menu, bool byPosition, std::uint32_t flags);
KVP_API bool hilite_menu_item(HWND window, HMENU menu, std::uint32_t item, std::uint32_t flags);
KVP_API bool set_menu_info(HMENU menu, const MenuInfo* info);
KVP_API bool get_menu_info(HMENU menu, MenuInfo* info);
// Repaints the menu bar of the window.
KVP_API bool draw_menu_bar(HWND window);
// The window's system menu, made on first use (revert: back to the default,
// answering null).
KVP_API HMENU get_system_menu(HWND window, bool revert);
// A menu template (the MENU resource of tools/kvrc: a header of two 16-bit
// zeros, then items of flags, an id unless MF_POPUP, a zero-terminated
// text; MF_END closes a level). Null for a template that does not parse.
KVP_API HMENU load_menu_indirect(const void* menuTemplate, std::size_t size);
KVP_API HMENU load_menu(HINSTANCE instance, const char16_t* name);
// The item's rectangle on the screen while its menu is shown (a menu bar:
// always), false otherwise.
KVP_API bool get_menu_item_rect(HWND window, HMENU menu, std::uint32_t position, Rect* out);

// ---- The menu loop -----------------------------------------------------------------

// Shows a popup menu at a screen point and runs the loop; with TPM_RETURNCMD
// the chosen id (0: none), else true when the menu was shown (the choice is
// posted). exclude: an area (screen coordinates) the popup keeps clear of.
KVP_API std::int32_t track_popup_menu(HMENU menu, std::uint32_t flags, std::int32_t x, std::int32_t y,
                                      std::int32_t reserved, HWND owner, const Rect* ignored);
KVP_API std::int32_t track_popup_menu_ex(HMENU menu, std::uint32_t flags, std::int32_t x, std::int32_t y,
                                         HWND owner, const TpmParams* params);
// Closes the menu loop of the calling thread.
KVP_API bool end_menu();

// ---- Accelerators -------------------------------------------------------------------------

KVP_API HACCEL create_accelerator_table(const Accel* entries, std::int32_t count);
KVP_API bool destroy_accelerator_table(HACCEL table);
// Copies up to count entries; with a null output, the table's entry count.
KVP_API std::int32_t copy_accelerator_table(HACCEL table, Accel* out, std::int32_t count);
// A key message matching an entry sends WM_COMMAND (high word 1) or, for an
// id of the window's system menu, WM_SYSCOMMAND to the window, and answers
// true. An entry whose command is a grayed item of the window's menu sends
// nothing but still takes the key.
KVP_API bool translate_accelerator(HWND window, HACCEL table, const Message* message);

namespace driver {
// Chooses the item with this command id in the open menus of the calling
// thread's menu loop, as a click would; false when no loop runs or no
// enabled item has the id.
KVP_API bool menu_choose(std::uint32_t id);
}  // namespace driver

}  // namespace usr
}  // namespace kvp
