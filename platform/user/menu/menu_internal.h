#pragma once
// What the menu sources share: the menu table (under the window manager's
// lock), item lookup, measuring and painting, and the links to the menu loop
// that the default window procedure and the window host use.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/user/internal.h"
#include "platform/user/menu/menu.h"

namespace kvp::usr::menu {

struct Item {
  std::uint32_t type = 0;   // MFT_ bits
  std::uint32_t state = 0;  // MFS_ bits
  std::uint32_t id = 0;
  std::uint32_t submenu = 0;
  HBITMAP checked = nullptr;
  HBITMAP unchecked = nullptr;
  std::uintptr_t data = 0;
  std::u16string text;
  bool hasText = false;
  HBITMAP bitmap = nullptr;
  // Measured size (owner-drawn items ask their owner once).
  bool measured = false;
  std::int32_t width = 0, height = 0;
  Rect rect{};  // laid out: popup client coordinates, or bar coordinates of the window
};

struct Menu {
  std::uint32_t self = 0;
  bool popup = false;
  std::vector<Item> items;
  std::uint32_t style = 0;  // MNS_ bits
  std::uint32_t maxHeight = 0;
  HBRUSH background = nullptr;
  std::uint32_t helpId = 0;
  std::uintptr_t data = 0;
  std::uint32_t sysOwner = 0;  // the window whose system menu this is
  std::uint32_t shownIn = 0;   // the popup window that shows it
  std::uint32_t barOf = 0;     // the window whose bar was last laid out with it
};

struct Table {
  detail::HandleTable<Menu> menus;
  detail::HandleTable<std::vector<Accel>> accels;
  std::unordered_map<std::uint32_t, std::uint32_t> systemMenus;  // window -> menu
};

Table& table();  // lock held
Menu* get(HMENU menu);  // lock held; null (and ERROR_INVALID_MENU_HANDLE) for a stale handle
Menu* get(std::uint32_t menu);
inline std::uint32_t hv(HMENU m) { return detail::hv(m); }
inline HMENU hm(std::uint32_t v) { return reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(v)); }

// Finds an item by position or (depth first through submenus) by command id.
struct Found {
  Menu* menu = nullptr;
  std::size_t index = 0;
};
Found find_item(Menu* menu, std::uint32_t item, bool byPosition);

// The mnemonic of an item's text: the unit after a single '&', folded to
// lower case, or 0.
char16_t mnemonic(const std::u16string& text);
bool selectable(const Item& item);  // not a separator

// ---- Measuring and painting (lock not held) ---------------------------------------

// Sizes the items of a popup (asking the owner for owner-drawn ones) and lays
// them out in columns; the client size.
Size layout_popup(HMENU menu, HWND owner);
// Paints a shown popup into its window's DC; selected is the highlighted
// position or -1.
void paint_popup(HMENU menu, HWND owner, HDC hdc, const Rect& client, std::int32_t selected);
// Lays out the bar of a window in window coordinates (bar: the strip) and
// paints it when hdc is not null.
void layout_bar(HWND window, HMENU menu, const Rect& bar, HDC hdc, std::int32_t selected);
// The bar strip of a window in window coordinates (empty without a bar).
Rect bar_strip(HWND window);
// The font of menus (the caller deletes it); the bold form for default items.
HFONT menu_font(bool bold);

// ---- The loop (lock not held) ---------------------------------------------------------

// WM_SYSCOMMAND SC_KEYMENU (key: 0 for F10 and Alt, ' ' for the system menu,
// else the letter) and SC_MOUSEMENU (a press on the bar at a screen point).
void key_menu(HWND window, char16_t key);
void mouse_menu(HWND window, Point screen);
// The bar position the loop highlights in this window, or -1.
std::int32_t bar_selection(HWND window);
// A menu was destroyed: a loop that shows it closes.
void menu_destroyed(std::uint32_t menu);

}  // namespace kvp::usr::menu
