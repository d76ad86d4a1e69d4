// The menu table and the calls that build, change and read menus.
#include <algorithm>
#include <cstring>

#include "platform/res/resources.h"
#include "platform/user/menu/menu_internal.h"

namespace kvp::usr {

using namespace detail;
using menu::Found;
using menu::Item;
using menu::Menu;

namespace menu {

// Holds all menus of the process in one handle table and implements the calls that create, edit,
// query and load them. Items refer to submenus by handle and not by pointer, so a destroyed
// submenu simply fails to resolve. Public calls take the lock, resolve the handle, find the item
// by position or by command id and change it in place. Calls that destroy menus collect the dead
// handles first and announce them after the lock is released.
Table& table() {
  static Table* t = new Table();  // lives as long as the process: windows may name menus at exit
  return *t;
}

// Sets the invalid-handle error on failure. Code that merely probes a handle asks the table
// directly and so leaves the last error alone. The pointer is good while the lock is held.
Menu* get(std::uint32_t handle) {
  Menu* m = table().menus.get(handle);
  if (!m) set_error(ERROR_INVALID_MENU_HANDLE);
  return m;
}
Menu* get(HMENU handle) { return get(hv(handle)); }

namespace {
// Searches depth first, and an item's submenu comes before the item itself, so with duplicate ids
// the one deeper down in an earlier popup wins. The depth limit of 64 ends the search should menus
// contain each other.
Found find_by_command(Menu* m, std::uint32_t id, int depth) {
  if (depth > 64) return {};
  for (std::size_t i = 0; i < m->items.size(); ++i) {
    Item& it = m->items[i];
    if (it.submenu) {
      if (Menu* sub = table().menus.get(it.submenu)) {
        Found f = find_by_command(sub, id, depth + 1);
        if (f.menu) return f;
      }
    }
    if (it.id == id) return {m, i};
  }
  return {};
}
}  // namespace

// Accepts a null menu and sets no error of its own. Positions refer to this menu alone, while
// command ids are searched through all submenus, so the menu in the result may differ from the one
// passed in.
Found find_item(Menu* m, std::uint32_t item, bool byPosition) {
  if (!m) return {};
  if (byPosition) {
    if (item >= m->items.size()) return {};
    return {m, item};
  }
  return find_by_command(m, item, 0);
}

// Gives the character after the first single &, or 0 if there is none. "Save && E&xit" yields x,
// since the doubled & is a literal one and is skipped. Just A to Z are lowered; other letters come
// back as written.
char16_t mnemonic(const std::u16string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    char16_t c = text[i + 1];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return c;
  }
  return 0;
}

// Grayed items can still be selected; separators alone are passed over.
bool selectable(const Item& item) { return !(item.type & MFT_SEPARATOR); }

}  // namespace menu

namespace {

bool text_type(std::uint32_t type) { return !(type & (MFT_BITMAP | MFT_SEPARATOR | MFT_OWNERDRAW)); }

// Accepts the structure with or without its last field, the item bitmap. Code that touches that
// field must check for the full size first.
bool valid_info_size(std::uint32_t cb) {
  return cb == sizeof(MenuItemInfo) || cb == sizeof(MenuItemInfo) - sizeof(HBITMAP);
}

// Unlinks the menu before visiting its submenus, so a menu reached twice, or one that contains
// itself, is found missing the second time and the recursion stops. The local reference keeps the
// items alive during the loop.
void destroy_locked(std::uint32_t handle, std::vector<std::uint32_t>* gone, int depth) {
  auto m = menu::table().menus.remove(handle);
  if (!m) return;
  gone->push_back(handle);
  if (depth > 64) return;
  for (const Item& it : m->items) {
    if (it.submenu) destroy_locked(it.submenu, gone, depth + 1);
  }
}

// Must run without the lock, after the handles have left the table.
void notify_destroyed(const std::vector<std::uint32_t>& gone) {
  for (std::uint32_t h : gone) menu::menu_destroyed(h);
}

// Applies the fields of a MenuItemInfo to an item (lock held).
bool apply_info(Item& it, const MenuItemInfo& info) {
  const std::uint32_t mask = info.fMask;
  if (mask & MIIM_SUBMENU) {
    const std::uint32_t sub = menu::hv(info.hSubMenu);
    if (sub) {
      // The submenu is resolved before any field changes, so a bad handle fails with the item
      // still as it was.
      Menu* s = menu::table().menus.get(sub);
      if (!s) {
        set_error(ERROR_INVALID_MENU_HANDLE);
        return false;
      }
      // A menu that is opened from an item is a popup from then on, whichever call created it.
      s->popup = true;
    }
    it.submenu = sub;
  }
  if (mask & MIIM_TYPE) {
    // This older mask sets type and content together: the data pointer is text for text items and
    // a bitmap handle for bitmap items. The newer masks below set type, text and bitmap
    // separately.
    it.type = info.fType;
    if (text_type(info.fType)) {
      // Records whether text was given at all, so an empty string differs from none; the bar draws
      // an item as a button when it has a bitmap and no text.
      it.hasText = info.dwTypeData != nullptr;
      it.text = info.dwTypeData ? std::u16string(info.dwTypeData) : std::u16string();
    } else if (info.fType & MFT_BITMAP) {
      it.bitmap = reinterpret_cast<HBITMAP>(info.dwTypeData);
    }
  }
  if (mask & MIIM_FTYPE) it.type = info.fType;
  if (mask & MIIM_STRING) {
    it.hasText = info.dwTypeData != nullptr;
    it.text = info.dwTypeData ? std::u16string(info.dwTypeData) : std::u16string();
  }
  if (mask & MIIM_STATE) it.state = info.fState;
  if (mask & MIIM_ID) it.id = info.wID;
  if (mask & MIIM_CHECKMARKS) {
    it.checked = info.hbmpChecked;
    it.unchecked = info.hbmpUnchecked;
  }
  if (mask & MIIM_DATA) it.data = info.dwItemData;
  if ((mask & MIIM_BITMAP) && info.cbSize == sizeof(MenuItemInfo)) it.bitmap = info.hbmpItem;
  // Whatever changed may affect the size, so an owner-drawn item is asked again at the next
  // layout.
  it.measured = false;
  return true;
}

// The item the older calls describe by flags.
bool item_from_flags(Item& it, std::uint32_t flags, std::uintptr_t newItem, const char16_t* text) {
  // Starts from a blank item, so nothing of an earlier one survives unless the caller copies it
  // over.
  it = Item{};
  it.type = flags & (MF_MENUBARBREAK | MF_MENUBREAK | MFT_RADIOCHECK | MFT_RIGHTORDER | MF_RIGHTJUSTIFY);
  it.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
  if (flags & MF_POPUP) {
    const auto sub = static_cast<std::uint32_t>(newItem);
    Menu* s = menu::table().menus.get(sub);
    if (!s) {
      set_error(ERROR_INVALID_MENU_HANDLE);
      return false;
    }
    s->popup = true;
    it.submenu = sub;
    // A popup item uses its submenu's handle as id, so it can also be found by that value in a
    // search by command.
    it.id = sub;
  } else {
    it.id = static_cast<std::uint32_t>(newItem);
  }
  if (flags & MF_SEPARATOR) {
    it.type |= MFT_SEPARATOR;
  } else if (flags & MF_OWNERDRAW) {
    it.type |= MFT_OWNERDRAW;
    // For owner-drawn items the text argument is an opaque value kept for the owner and is never
    // read as a string.
    it.data = reinterpret_cast<std::uintptr_t>(text);
  } else if (flags & MF_BITMAP) {
    it.type |= MFT_BITMAP;
    it.bitmap = reinterpret_cast<HBITMAP>(const_cast<char16_t*>(text));
  } else if (text) {
    it.text = text;
    it.hasText = true;
  }
  return true;
}

// The item `item` names in m, or no menu with ERROR_MENU_ITEM_NOT_FOUND set
// (lock held).
Found find_or_fail(Menu* m, std::uint32_t item, bool byPosition) {
  Found f = menu::find_item(m, item, byPosition);
  if (!f.menu) set_error(ERROR_MENU_ITEM_NOT_FOUND);
  return f;
}

// The item an item-information call names, or no menu with the error set
// when the handle, the information's size or the item is wrong (lock held).
Found info_item(HMENU handle, std::uint32_t item, bool byPosition, const MenuItemInfo* info) {
  Menu* m = menu::get(handle);
  if (!m) return {};
  if (!info || !valid_info_size(info->cbSize)) {
    set_error(ERROR_INVALID_PARAMETER);
    return {};
  }
  return find_or_fail(m, item, byPosition);
}

// Where an insertion goes: the menu and index (lock held).
bool insertion_point(Menu* m, std::uint32_t item, bool byPosition, Menu** into, std::size_t* index) {
  // The value with all bits set means the end in either mode. Positions past the end are clamped,
  // so 9 in a menu of three items gives index 3. A command id places the new item before the one
  // found, which may be in a submenu.
  if (byPosition || item == 0xFFFFFFFFu) {
    *into = m;
    *index = std::min<std::size_t>(item, m->items.size());
    return true;
  }
  Found f = find_or_fail(m, item, false);
  if (!f.menu) return false;
  *into = f.menu;
  *index = f.index;
  return true;
}

// The menu needs its own handle, which is not known until it has been added. The raw pointer taken
// before the move stays good because the table now owns the object and the lock is still held.
HMENU create(bool popup) {
  Lock lock;
  auto m = std::make_shared<Menu>();
  m->popup = popup;
  Menu* raw = m.get();
  const std::uint32_t h = menu::table().menus.add(std::move(m));
  if (!h) {
    set_error(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  raw->self = h;
  return menu::hm(h);
}

// Serves both ways of taking an item out; they differ in whether its submenu is destroyed or left
// alive for reuse under its own handle.
bool remove_item(HMENU handle, std::uint32_t position, std::uint32_t flags, bool destroySub) {
  std::vector<std::uint32_t> gone;
  {
    Lock lock;
    Menu* m = menu::get(handle);
    if (!m) return false;
    Found f = find_or_fail(m, position, (flags & MF_BYPOSITION) != 0);
    if (!f.menu) return false;
    // Read before the erase, which invalidates the item.
    const std::uint32_t sub = f.menu->items[f.index].submenu;
    f.menu->items.erase(f.menu->items.begin() + static_cast<std::ptrdiff_t>(f.index));
    if (destroySub && sub) destroy_locked(sub, &gone, 0);
  }
  // The block above has ended, so the lock is free when other parts hear of the destroyed menus.
  notify_destroyed(gone);
  return true;
}

}  // namespace

namespace detail {
void menu_window_freed(std::uint32_t window) {
  auto& sys = menu::table().systemMenus;
  auto it = sys.find(window);
  if (it == sys.end()) return;
  std::vector<std::uint32_t> gone;
  destroy_locked(it->second, &gone, 0);
  sys.erase(it);
}
}  // namespace detail

HMENU create_menu() { return create(false); }
HMENU create_popup_menu() { return create(true); }

// Destroys the menu with all its submenus. A submenu that should survive has to be detached with
// remove_menu first.
bool destroy_menu(HMENU handle) {
  std::vector<std::uint32_t> gone;
  {
    Lock lock;
    if (!menu::get(handle)) return false;
    destroy_locked(menu::hv(handle), &gone, 0);
    auto& sys = menu::table().systemMenus;
    for (auto it = sys.begin(); it != sys.end();) {
      // Drops any window's claim on this menu as its system menu, so the next request builds a new
      // one. Erasing returns the next iterator, hence no increment in the loop head.
      it = it->second == menu::hv(handle) ? sys.erase(it) : std::next(it);
    }
  }
  notify_destroyed(gone);
  return true;
}

bool is_menu(HMENU handle) {
  Lock lock;
  return menu::table().menus.get(menu::hv(handle)) != nullptr;
}

bool insert_menu_item(HMENU handle, std::uint32_t item, bool byPosition, const MenuItemInfo* info) {
  Lock lock;
  Menu* m = menu::get(handle);
  if (!m) return false;
  if (!info || !valid_info_size(info->cbSize)) {
    set_error(ERROR_INVALID_PARAMETER);
    return false;
  }
  Menu* into = nullptr;
  std::size_t index = 0;
  if (!insertion_point(m, item, byPosition, &into, &index)) return false;
  // The item is completed before it goes into the list, so a bad submenu handle leaves the menu
  // unchanged.
  Item it;
  if (!apply_info(it, *info)) return false;
  into->items.insert(into->items.begin() + static_cast<std::ptrdiff_t>(index), std::move(it));
  return true;
}

bool set_menu_item_info(HMENU handle, std::uint32_t item, bool byPosition, const MenuItemInfo* info) {
  Lock lock;
  Found f = info_item(handle, item, byPosition, info);
  if (!f.menu) return false;
  // Works on a copy and stores it just when everything was accepted, so a failed call changes
  // nothing.
  Item copy = f.menu->items[f.index];
  if (!apply_info(copy, *info)) return false;
  f.menu->items[f.index] = std::move(copy);
  return true;
}

// The mask selects which fields are filled; the others keep what the caller had in them.
bool get_menu_item_info(HMENU handle, std::uint32_t item, bool byPosition, MenuItemInfo* info) {
  Lock lock;
  Found f = info_item(handle, item, byPosition, info);
  if (!f.menu) return false;
  const Item& it = f.menu->items[f.index];
  const std::uint32_t mask = info->fMask;
  auto copy_text = [&]() {
    const auto len = static_cast<std::uint32_t>(it.text.size());
    // Without a buffer the length comes back, so a caller can ask once for the size and again for
    // the text. That length leaves out the terminator, so the second call needs one more.
    if (!info->dwTypeData || info->cch == 0) {
      info->cch = len;
      return;
    }
    // The count includes the terminator on the way in and excludes it on the way out: "Open" with
    // a count of 3 gives "Op" and 2.
    const std::uint32_t n = std::min(len, info->cch - 1);
    std::memcpy(info->dwTypeData, it.text.data(), n * sizeof(char16_t));
    info->dwTypeData[n] = 0;
    info->cch = n;
  };
  if (mask & (MIIM_TYPE | MIIM_FTYPE)) info->fType = it.type;
  if (mask & MIIM_TYPE) {
    if (text_type(it.type)) {
      copy_text();
    } else if (it.type & MFT_BITMAP) {
      info->dwTypeData = reinterpret_cast<char16_t*>(it.bitmap);
      info->cch = 0;
    }
  }
  if (mask & MIIM_STRING) {
    if (it.type & (MFT_SEPARATOR)) {
      info->cch = 0;
    } else {
      copy_text();
    }
  }
  if (mask & MIIM_STATE) info->fState = it.state;
  if (mask & MIIM_ID) info->wID = it.id;
  if (mask & MIIM_SUBMENU) info->hSubMenu = menu::hm(it.submenu);
  if (mask & MIIM_CHECKMARKS) {
    info->hbmpChecked = it.checked;
    info->hbmpUnchecked = it.unchecked;
  }
  if (mask & MIIM_DATA) info->dwItemData = it.data;
  // Written just when the caller's structure is the full size; with the shorter one this field
  // would lie beyond its end.
  if ((mask & MIIM_BITMAP) && info->cbSize == sizeof(MenuItemInfo)) info->hbmpItem = it.bitmap;
  return true;
}

// The position is a command id unless the flags say otherwise, and the id may lie in a submenu,
// which then receives the item.
bool insert_menu(HMENU handle, std::uint32_t position, std::uint32_t flags, std::uintptr_t newItem,
                 const char16_t* text) {
  Lock lock;
  Menu* m = menu::get(handle);
  if (!m) return false;
  Menu* into = nullptr;
  std::size_t index = 0;
  if (!insertion_point(m, position, (flags & MF_BYPOSITION) != 0, &into, &index)) return false;
  Item it;
  if (!item_from_flags(it, flags, newItem, text)) return false;
  into->items.insert(into->items.begin() + static_cast<std::ptrdiff_t>(index), std::move(it));
  return true;
}

bool append_menu(HMENU handle, std::uint32_t flags, std::uintptr_t newItem, const char16_t* text) {
  // Forces position mode with the end value, so the item goes last whatever mode the caller's
  // flags name.
  return insert_menu(handle, 0xFFFFFFFFu, (flags & ~MF_BYPOSITION) | MF_BYPOSITION, newItem, text);
}

// Replaces the whole item, state included, so a check mark is lost unless the flags repeat it.
bool modify_menu(HMENU handle, std::uint32_t position, std::uint32_t flags, std::uintptr_t newItem,
                 const char16_t* text) {
  std::vector<std::uint32_t> gone;
  {
    Lock lock;
    Menu* m = menu::get(handle);
    if (!m) return false;
    Found f = find_or_fail(m, position, (flags & MF_BYPOSITION) != 0);
    if (!f.menu) return false;
    Item it;
    // Built before the old item is touched; a bad submenu handle fails here and nothing has been
    // destroyed yet.
    if (!item_from_flags(it, flags, newItem, text)) return false;
    Item& old = f.menu->items[f.index];
    // The owner's data survives the replacement, except when the new item is owner-drawn and
    // brings its own.
    if (!(flags & MF_OWNERDRAW)) it.data = old.data;
    // The submenu an item no longer opens goes with it.
    if (old.submenu && old.submenu != it.submenu) destroy_locked(old.submenu, &gone, 0);
    old = std::move(it);
  }
  notify_destroyed(gone);
  return true;
}

// Destroys the item's submenu as well; remove_menu below keeps it.
bool delete_menu(HMENU menu, std::uint32_t position, std::uint32_t flags) {
  return remove_item(menu, position, flags, true);
}

bool remove_menu(HMENU menu, std::uint32_t position, std::uint32_t flags) {
  return remove_item(menu, position, flags, false);
}

std::int32_t get_menu_string(HMENU handle, std::uint32_t item, char16_t* buffer, std::int32_t size,
                             std::uint32_t flags) {
  Lock lock;
  Menu* m = menu::get(handle);
  if (!m) return 0;
  Found f = find_or_fail(m, item, (flags & MF_BYPOSITION) != 0);
  if (!f.menu) return 0;
  const std::u16string& text = f.menu->items[f.index].text;
  // A null buffer asks for the length alone.
  if (!buffer) return static_cast<std::int32_t>(text.size());
  if (size <= 0) return 0;
  // The size includes the terminator: "Close" in a buffer of 4 becomes "Clo" and the result is 3.
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1)));
  std::memcpy(buffer, text.data(), static_cast<std::size_t>(n) * sizeof(char16_t));
  buffer[n] = 0;
  return n;
}

std::int32_t get_menu_item_count(HMENU handle) {
  Lock lock;
  Menu* m = menu::get(handle);
  // A bad handle gives -1, which keeps it apart from an empty menu's 0.
  return m ? static_cast<std::int32_t>(m->items.size()) : -1;
}

std::uint32_t get_menu_item_id(HMENU handle, std::int32_t position) {
  Lock lock;
  Menu* m = menu::get(handle);
  if (!m || position < 0 || static_cast<std::size_t>(position) >= m->items.size()) return 0xFFFFFFFFu;
  const Item& it = m->items[static_cast<std::size_t>(position)];
  // Popup items report no id, although they hold their submenu's handle in that field.
  return it.submenu ? 0xFFFFFFFFu : it.id;
}

HMENU get_sub_menu(HMENU handle, std::int32_t position) {
  Lock lock;
  Menu* m = menu::get(handle);
  if (!m || position < 0 || static_cast<std::size_t>(position) >= m->items.size()) return nullptr;
  const std::uint32_t sub = m->items[static_cast<std::size_t>(position)].submenu;
  // The item may still name a submenu that was destroyed by itself; its handle no longer resolves
  // and the result is null.
  return menu::table().menus.get(sub) ? menu::hm(sub) : nullptr;
}

std::uint32_t get_menu_state(HMENU handle, std::uint32_t item, std::uint32_t flags) {
  Lock lock;
  Menu* m = menu::get(handle);
  // A null menu is fine here, the search then finds nothing.
  Found f = menu::find_item(m, item, (flags & MF_BYPOSITION) != 0);
  if (!f.menu) return 0xFFFFFFFFu;
  const Item& it = f.menu->items[f.index];
  std::uint32_t bits = (it.state | it.type) & 0xFFFF;
  if (it.submenu) {
    Menu* sub = menu::table().menus.get(it.submenu);
    const std::uint32_t count = sub ? static_cast<std::uint32_t>(sub->items.size()) : 0;
    // For a popup the second byte holds the number of items in it and the low byte the flags. A
    // plain popup with three items gives 0x0310. Counts wrap at 256, and flags above the low byte
    // are lost.
    bits = ((count & 0xFF) << 8) | ((bits | MF_POPUP) & 0xFF);
  }
  return bits;
}

namespace {

// Sets the state bits `mask` of an item to those of `flags` and gives the
// ones it had; 0xFFFFFFFF when there is no such item.
std::uint32_t replace_state_bits(HMENU handle, std::uint32_t item, std::uint32_t flags, std::uint32_t mask) {
  Lock lock;
  Menu* m = menu::get(handle);
  Found f = menu::find_item(m, item, (flags & MF_BYPOSITION) != 0);
  if (!f.menu) return 0xFFFFFFFFu;
  Item& it = f.menu->items[f.index];
  const std::uint32_t previous = it.state & mask;
  // Bits outside the mask are left alone, and flags outside it, such as the position flag, never
  // reach the item.
  it.state = (it.state & ~mask) | (flags & mask);
  return previous;
}

}  // namespace

// Passing neither flag enables the item, since both bits are replaced. The result is the earlier
// pair of bits.
std::uint32_t enable_menu_item(HMENU handle, std::uint32_t item, std::uint32_t enable) {
  return replace_state_bits(handle, item, enable, MF_GRAYED | MF_DISABLED);
}

std::uint32_t check_menu_item(HMENU handle, std::uint32_t item, std::uint32_t check) {
  return replace_state_bits(handle, item, check, MF_CHECKED);
}

// Checks one item of a range and unchecks the others, all in one menu.
bool check_menu_radio_item(HMENU handle, std::uint32_t first, std::uint32_t last, std::uint32_t check,
                           std::uint32_t flags) {
  Lock lock;
  Menu* m = menu::get(handle);
  if (!m) return false;
  const bool byPos = (flags & MF_BYPOSITION) != 0;
  Found a = menu::find_item(m, first, byPos), b = menu::find_item(m, last, byPos), c = menu::find_item(m, check, byPos);
  // All three must lie in the same menu, with the checked one inside the range. This is tested
  // before anything changes, so a failed call leaves the old mark in place.
  if (!a.menu || a.menu != b.menu || c.menu != a.menu || a.index > b.index || c.index < a.index || c.index > b.index) {
    set_error(ERROR_MENU_ITEM_NOT_FOUND);
    return false;
  }
  for (std::size_t i = a.index; i <= b.index; ++i) {
    Item& it = a.menu->items[i];
    if (i == c.index) {
      // The chosen item gets the radio bullet. The others lose just the check, so a bullet type
      // given earlier stays with them.
      it.type |= MFT_RADIOCHECK;
      it.state |= MFS_CHECKED;
    } else {
      it.state &= ~MFS_CHECKED;
    }
  }
  return true;
}

bool set_menu_default_item(HMENU handle, std::uint32_t item, bool byPosition) {
  Lock lock;
  Menu* m = menu::get(handle);
  if (!m) return false;
  Found f;
  // The value with all bits set clears the default and is no error; the search is skipped and no
  // item is marked afterwards.
  if (item != 0xFFFFFFFFu) {
    // The default item is one of this menu's own.
    if (byPosition) {
      f = menu::find_item(m, item, true);
    } else {
      for (std::size_t i = 0; i < m->items.size(); ++i) {
        if (m->items[i].id == item) {
          f = {m, i};
          break;
        }
      }
    }
    if (!f.menu) {
      set_error(ERROR_MENU_ITEM_NOT_FOUND);
      return false;
    }
  }
  // A menu has at most one default item after this call, so the bit is cleared everywhere before
  // it is set.
  for (Item& it : m->items) it.state &= ~MFS_DEFAULT;
  if (f.menu) m->items[f.index].state |= MFS_DEFAULT;
  for (Item& it : m->items) it.measured = false;
  return true;
}

// Follows default items downwards when asked to enter popups. The limit of 64 levels ends the walk
// if menus contain each other.
std::uint32_t get_menu_default_item(HMENU handle, bool byPosition, std::uint32_t flags) {
  Lock lock;
  Menu* m = menu::get(handle);
  for (int depth = 0; m && depth < 64; ++depth) {
    std::size_t i = 0;
    for (; i < m->items.size(); ++i) {
      if (m->items[i].state & MFS_DEFAULT) break;
    }
    if (i == m->items.size()) return 0xFFFFFFFFu;
    const Item& it = m->items[i];
    // A disabled default counts as none unless the caller accepts disabled items.
    if ((it.state & MFS_DISABLED) && !(flags & GMDI_USEDISABLED)) return 0xFFFFFFFFu;
    if (it.submenu && (flags & GMDI_GOINTOPOPUPS)) {
      Menu* sub = menu::table().menus.get(it.submenu);
      bool subHas = false;
      if (sub) {
        for (const Item& s : sub->items) subHas = subHas || (s.state & MFS_DEFAULT);
      }
      // Goes down just when the submenu has a default itself. Otherwise the popup item is the
      // answer, and not a failure.
      if (subHas) {
        m = sub;
        continue;
      }
    }
    // In position mode the index refers to the menu the walk ended in, which need not be the one
    // passed in.
    return byPosition ? static_cast<std::uint32_t>(i) : it.id;
  }
  return 0xFFFFFFFFu;
}

bool hilite_menu_item(HWND window, HMENU handle, std::uint32_t item, std::uint32_t flags) {
  {
    Lock lock;
    Menu* m = menu::get(handle);
    Found f = menu::find_item(m, item, (flags & MF_BYPOSITION) != 0);
    if (!f.menu) return false;
    Item& it = f.menu->items[f.index];
    it.state = (flags & MF_HILITE) ? (it.state | MFS_HILITE) : (it.state & ~MFS_HILITE);
  }
  // Outside the locked block, and skipped for menus that are not this window's bar, which have
  // nothing on screen to refresh here.
  if (get_menu(window) == handle) draw_menu_bar(window);
  return true;
}

namespace {
// Copies just the masked fields, and with the submenu flag repeats this for each level below. The
// depth limit guards against menus that contain each other.
void apply_menu_info(Menu* m, const MenuInfo& info, int depth) {
  if (info.fMask & MIM_BACKGROUND) m->background = info.hbrBack;
  if (info.fMask & MIM_STYLE) m->style = info.dwStyle;
  if (info.fMask & MIM_MAXHEIGHT) m->maxHeight = info.cyMax;
  if (info.fMask & MIM_HELPID) m->helpId = info.dwContextHelpID;
  if (info.fMask & MIM_MENUDATA) m->data = info.dwMenuData;
  if (!(info.fMask & MIM_APPLYTOSUBMENUS) || depth > 64) return;
  for (const Item& it : m->items) {
    if (Menu* sub = menu::table().menus.get(it.submenu)) apply_menu_info(sub, info, depth + 1);
  }
}
}  // namespace

bool set_menu_info(HMENU handle, const MenuInfo* info) {
  Lock lock;
  Menu* m = menu::get(handle);
  if (!m) return false;
  // The size must match exactly; unlike item information there is no shorter form.
  if (!info || info->cbSize != sizeof(MenuInfo)) {
    set_error(ERROR_INVALID_PARAMETER);
    return false;
  }
  apply_menu_info(m, *info, 0);
  return true;
}

bool get_menu_info(HMENU handle, MenuInfo* info) {
  Lock lock;
  Menu* m = menu::get(handle);
  if (!m) return false;
  if (!info || info->cbSize != sizeof(MenuInfo)) {
    set_error(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (info->fMask & MIM_BACKGROUND) info->hbrBack = m->background;
  if (info->fMask & MIM_STYLE) info->dwStyle = m->style;
  if (info->fMask & MIM_MAXHEIGHT) info->cyMax = m->maxHeight;
  if (info->fMask & MIM_HELPID) info->dwContextHelpID = m->helpId;
  if (info->fMask & MIM_MENUDATA) info->dwMenuData = m->data;
  return true;
}

bool draw_menu_bar(HWND window) {
  if (!is_window(window)) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // Invalidates the window with its frame and leaves the children out, since the bar lies in the
  // non-client area.
  return redraw_window(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
}

// Builds the system menu on first request and then returns the same one, so a program's changes to
// it last. Reverting destroys it and returns null; the next plain call builds a fresh standard
// menu.
HMENU get_system_menu(HWND window, bool revert) {
  std::uint32_t old = 0;
  {
    Lock lock;
    Window* w = win(window);
    if (!w) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    auto& sys = menu::table().systemMenus;
    auto it = sys.find(w->self);
    if (it != sys.end()) {
      if (menu::table().menus.get(it->second) && !revert) return menu::hm(it->second);
      old = it->second;
      sys.erase(it);
    }
  }
  // Called after the block so that the lock is free while the destruction is announced. The entry
  // is already gone from the map by then.
  if (old) destroy_menu(menu::hm(old));
  if (revert) return nullptr;
  const bool mdiChild = (get_window_long(window, GWL_EXSTYLE) & WS_EX_MDICHILD) != 0;
  HMENU m = create_popup_menu();
  if (!m) return nullptr;
  append_menu(m, MF_STRING, SC_RESTORE, u"&Restore");
  append_menu(m, MF_STRING, SC_MOVE, u"&Move");
  append_menu(m, MF_STRING, SC_SIZE, u"&Size");
  append_menu(m, MF_STRING, SC_MINIMIZE, u"Mi&nimize");
  append_menu(m, MF_STRING, SC_MAXIMIZE, u"Ma&ximize");
  append_menu(m, MF_SEPARATOR, 0, nullptr);
  // The part after the tab is drawn as the shortcut column. MDI children show Ctrl+F4 because
  // Alt+F4 belongs to the frame.
  append_menu(m, MF_STRING, SC_CLOSE, mdiChild ? u"&Close\tCtrl+F4" : u"&Close\tAlt+F4");
  if (mdiChild) {
    append_menu(m, MF_SEPARATOR, 0, nullptr);
    append_menu(m, MF_STRING, SC_NEXTWINDOW, u"Nex&t\tCtrl+F6");
  }
  Lock lock;
  // The lock was free while the items were added, so the window and the menu are looked up again
  // before they are tied together.
  Window* w = win(window);
  Menu* mm = menu::table().menus.get(menu::hv(m));
  if (!w || !mm) return nullptr;
  mm->sysOwner = w->self;
  // Recorded under the window's own handle, which is also the key the accelerator translation uses
  // to find the system menu.
  menu::table().systemMenus[w->self] = mm->self;
  return m;
}

namespace {

// Reads a byte buffer without ever passing its end. The position never exceeds the size, so the
// unsigned subtraction in the length check can't wrap; code that moves the position itself must
// keep to that.
struct TemplateReader {
  const std::uint8_t* p;
  std::size_t size;
  std::size_t at = 0;
  bool u16(std::uint16_t* out) {
    if (size - at < 2) return false;
    *out = static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
    at += 2;
    return true;
  }
  // Reads 16-bit units up to a zero. Text that runs to the end of the data without one is a
  // failure, not a shortened string.
  bool sz(std::u16string* out) {
    out->clear();
    for (;;) {
      std::uint16_t c;
      if (!u16(&c)) return false;
      if (!c) return true;
      out->push_back(static_cast<char16_t>(c));
    }
  }
};

// Reads items into one menu until one carries the end flag, calling itself for each popup. Data
// that stops before the end flag fails, and so does nesting past 32 levels, which bounds the
// recursion for any input.
bool read_level(TemplateReader& r, HMENU into, int depth) {
  if (depth > 32) return false;
  for (;;) {
    std::uint16_t flags, id = 0;
    std::u16string text;
    if (!r.u16(&flags)) return false;
    // Popup items have no id field in the data, so reading one would shift everything after it.
    if (!(flags & MF_POPUP) && !r.u16(&id)) return false;
    if (!r.sz(&text)) return false;
    // The end flag describes the template's structure and not the item, so it must not reach the
    // item's state.
    const std::uint32_t itemFlags = flags & ~(MF_END | MF_POPUP);
    if (flags & MF_POPUP) {
      HMENU sub = create_popup_menu();
      if (!sub) return false;
      if (!read_level(r, sub, depth + 1) ||
          !append_menu(into, itemFlags | MF_POPUP, reinterpret_cast<std::uintptr_t>(sub), text.c_str())) {
        // This submenu is not attached yet, so nobody else would destroy it. Those attached
        // earlier go with the top menu, which the caller destroys.
        destroy_menu(sub);
        return false;
      }
    } else if (id == 0 && text.empty() && !(flags & ~MF_END)) {
      // An entry with no id, no text and no flag besides the end flag stands for a separator.
      append_menu(into, MF_SEPARATOR, 0, nullptr);
    } else {
      append_menu(into, itemFlags, id, text.c_str());
    }
    if (flags & MF_END) return true;
  }
}

}  // namespace

HMENU load_menu_indirect(const void* menuTemplate, std::size_t size) {
  if (!menuTemplate) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  TemplateReader r{static_cast<const std::uint8_t*>(menuTemplate), size};
  std::uint16_t version, offset;
  // The header is two words: a version, which must be 0, and the number of bytes to skip after it.
  // For 20 bytes of data 4 are read by now, so an offset up to 16 is accepted.
  if (!r.u16(&version) || !r.u16(&offset) || version != 0 || offset > size - r.at) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  r.at += offset;
  HMENU m = create_menu();
  if (!m) return nullptr;
  // A header with nothing after it gives an empty menu, where the reader would report truncated
  // data.
  if (r.at == size) return m;
  if (!read_level(r, m, 0)) {
    // Destroys the half-built menu along with the popups already attached to it. The error is set
    // last, so that nothing in the clean-up can replace it.
    destroy_menu(m);
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return m;
}

HMENU load_menu(HINSTANCE instance, const char16_t* name) {
  std::size_t size = 0;
  // The resource type is a small integer passed in place of a name pointer; it is not an address
  // and must not be read through.
  const void* data = res::find_resource(instance, reinterpret_cast<const char16_t*>(std::uintptr_t{4}), name, &size);
  if (!data) {
    set_error(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return load_menu_indirect(data, size);
}

}  // namespace kvp::usr
