// Attribute changes of menu items: the native menu that holds the item,
// its renderer and its toolbar button follow.
#include "base/render/menu/menurenderer.h"
#include "platform/user/menu/menu.h"
#include "platform/user/sysparams.h"
#include "platform/user/user.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fnseams.h"
#include "vm/window/fnwndopen.h"

// The menu functions of the toolbar and menu layer, when linked.
extern "C" KVVM_API __attribute__((weak)) void FN_MenuShowItem(ob_this* session, rtmen* record, std::int32_t visible);
// Weak, so its address is null when no definition is linked, and FN_FieldUpdateMenu tests it
// before the call. The last argument is the reverse of the enabled attribute: an item that is on
// is passed 0.
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_MenuEnableItem(ob_this* session, rtmen* record,
                                                                          std::int32_t disable);

namespace usr = kvp::usr;
using kvvm::fn::Attrs;

namespace {

// With this flag set, identifier() gives a position in container, otherwise a command id in menu.
// The menu handle, the number and the by-position flag of a call have to be chosen together.
constexpr std::uint16_t kOpensSubmenu = 0x10;
constexpr std::uint32_t kText = 3, kChecked = 5, kDefault = 6;

bool right_to_left(const rtmen* m) {
  // The owner can be -1 as well as null, and neither is a window whose style can be read.
  const kvp::HWND owner = m->owner;
  if (!owner || owner == reinterpret_cast<kvp::HWND>(-1)) return false;
  return (static_cast<std::uint32_t>(usr::get_window_long(owner, kvp::GWL_EXSTYLE)) & kvp::WS_EX_RIGHT) != 0;
}
kvp::HWND owner_window(const rtmen* m) {
  return m->owner && m->owner != reinterpret_cast<kvp::HWND>(-1) ? m->owner : nullptr;
}

// The menu bar of an MDI frame (or of a sheet) begins with the system menu
// of a maximised sheet: a first item without text, or, drawn by a
// renderer, a first item with a system command id.
bool bar_starts_with_sheet_menu(const rtmen* m) {
  kvp::HWND owner = owner_window(m);
  if (!m->topLevel || !owner || !m->container) return false;
  CTLDATA* record = FN_GetCtlData(owner);
  // An owner without a record gets kind -1, so that it counts as neither frame nor sheet.
  const std::int32_t kind = record ? FN_WndKind(record) : -1;
  if (kind != FN_KIND_FRAME && kind != FN_KIND_SHEET) return false;
  if (usr::get_menu_item_count(m->container) <= 0) return false;
  if (m->renderer) return usr::get_menu_item_id(m->container, 0) > 0xEFFF && usr::get_sub_menu(m->container, 0);
  // Only the length counts here, so room for one character and the terminator is enough.
  char16_t text[2] = {};
  return usr::get_menu_string(m->container, 0, text, 2, kvp::MF_BYPOSITION) == 0;
}

// The item's place in its native menu: the command id, or the position of
// an item that opens a submenu.
std::uint32_t identifier(const rtmen* m) {
  if (!(m->flags & kOpensSubmenu)) return m->id;
  // The position in the record does not count the sheet's system menu. An item at position 2 is
  // addressed as 3 while that menu stands first in the bar.
  return static_cast<std::uint32_t>(m->position) + (bar_starts_with_sheet_menu(m) ? 1 : 0);
}

// Windows does not repaint a menu bar by itself when its items change, so item_text and
// item_default end here. Items below the top level need no bar drawn.
void redraw_bar(const rtmen* m) {
  if (m->topLevel && owner_window(m)) usr::draw_menu_bar(m->owner);
}

void item_text(ob_this* s, rtmen* m) {
  const Attrs a(s, m->object);
  const char16_t* text = a.text(kText);
  // The record's text stands in the item's attribute, as when it was made.
  m->text = const_cast<char16_t*>(text);
  // For a hidden item only the record changes; the native menu is left alone.
  if (!m->visible) return;
  // modify_menu replaces the whole state of the item, so grey, check and default marks have to be
  // passed again with the text or they would be lost.
  const std::uint32_t grey = m->enabled ? 0 : kvp::MF_GRAYED;
  const std::uint32_t place = identifier(m);
  if (m->flags & kOpensSubmenu) {
    usr::modify_menu(m->container, place, kvp::MF_BYPOSITION | kvp::MF_POPUP | grey,
                     reinterpret_cast<std::uintptr_t>(m->submenu), text ? text : u"");
  } else {
    const std::uint32_t flags = kvp::MF_STRING | (a.on(kChecked) ? kvp::MF_CHECKED : 0) |
                                (a.on(kDefault) ? kvp::MF_DEFAULT : 0) | grey;
    usr::modify_menu(m->menu, place, kvp::MF_BYCOMMAND | flags, m->id, text ? text : u"");
  }
  // The modify_menu call above made the item a plain text item. Where a renderer draws it, the
  // owner-draw type and the pointer to the record have to be set again.
  if (m->renderer || (m->parent && m->parent->renderer)) {
    usr::MenuItemInfo info{};
    info.cbSize = sizeof info;
    info.fMask = kvp::MIIM_FTYPE | kvp::MIIM_DATA;
    info.fType = kvp::MFT_OWNERDRAW | (right_to_left(m) ? kvp::MFT_RIGHTORDER | kvp::MFT_RIGHTJUSTIFY : 0);
    info.dwItemData = reinterpret_cast<std::uintptr_t>(m);
    const bool byPosition = (m->flags & kOpensSubmenu) != 0;
    usr::set_menu_item_info(byPosition ? m->container : m->menu, place, byPosition, &info);
  }
  redraw_bar(m);
}

void item_check(ob_this* s, rtmen* m) {
  const Attrs a(s, m->object);
  // An item that opens a submenu cannot stay checked: the attribute is written back to 0. The
  // toolbar is told in every case, also for a hidden item.
  if (m->flags & kOpensSubmenu) {
    if (a.on(kChecked)) a.set16(kChecked, 0);
  } else if (m->visible) {
    usr::check_menu_item(m->menu, m->id, kvp::MF_BYCOMMAND | (a.on(kChecked) ? kvp::MF_CHECKED : kvp::MF_UNCHECKED));
  }
  kvvm::fn::field_seams().toolbar_menu_item(s, m, kChecked);
}

void item_default(ob_this* s, rtmen* m) {
  if (!m->visible) return;
  const bool byPosition = (m->flags & kOpensSubmenu) != 0;
  kvp::HMENU holder = byPosition ? m->container : m->menu;
  if (!Attrs(s, m->object).on(kDefault)) {
    usr::MenuItemInfo info{};
    info.cbSize = sizeof info;
    info.fMask = kvp::MIIM_STATE;
    // The default is cleared only if this item holds it; otherwise turning the attribute off here
    // would take the default from another item of the same menu.
    if (usr::get_menu_item_info(holder, identifier(m), byPosition, &info) && (info.fState & kvp::MFS_DEFAULT)) {
      usr::set_menu_default_item(holder, 0xFFFFFFFFu, false);
    }
  } else {
    const std::int32_t shift = bar_starts_with_sheet_menu(m) ? 1 : 0;
    usr::set_menu_default_item(m->container, static_cast<std::uint32_t>(m->position + shift), true);
  }
  redraw_bar(m);
}

// The item's picture in its renderer, made again from menuimage.
void item_image(ob_this* s, rtmen* m) {
  if (!m->renderer || m->topLevel) return;
  // The picture is filed under the command id, or under the key when the id is 0. The cast through
  // 32 bits keeps a negative key from being sign-extended: -1 becomes 0xFFFFFFFF.
  m->renderer->RemoveBitmap(m->id ? m->id : static_cast<std::uintptr_t>(static_cast<std::uint32_t>(m->key)));
  m->pictureTransparent = -1;
  FN_FieldGetEnhancedMN(s, m->object, m);
}

// The title bar belongs to the menu that holds the item, so the text goes to the parent's
// renderer. Items of one menu share that title, and the last one assigned stays.
void item_title(ob_this* s, rtmen* m) {
  rtmen* holder = m->parent;
  if (!holder || !holder->renderer) return;
  auto* renderer = static_cast<KVContempMenuRenderer*>(holder->renderer);
  renderer->ResetTitleBarText();
  const char16_t* text = Attrs(s, m->object).text(35);
  renderer->SetTitleBarText(text ? text : u"");
}

}  // namespace

// Dispatches on the attribute number; one without a case changes nothing.
void FN_FieldUpdateMenu(ob_this* s, rtmen* m, std::uint32_t n) {
  if (!m || !m->object) return;
  const auto& h = kvvm::fn::field_seams();
  switch (n) {
    case 2:
      if (!FN_MenuShowItem) return kvvm::fn::missing(s, u"the menu layer (FN_MenuShowItem)");
      FN_MenuShowItem(s, m, Attrs(s, m->object).on(n) ? 1 : 0);
      break;
    case kText: item_text(s, m); break;
    case 4:
      if (!FN_MenuEnableItem) return kvvm::fn::missing(s, u"the menu layer (FN_MenuEnableItem)");
      FN_MenuEnableItem(s, m, Attrs(s, m->object).on(n) ? 0 : 1);
      break;
    case kChecked: item_check(s, m); break;
    case kDefault: item_default(s, m); break;
    case 22: item_image(s, m); break;
    case 35: item_title(s, m); break;
    case 40: m->animation = Attrs(s, m->object).i16(n); break;
    case 11: case 12: case 13: case 14: case 15: case 16: case 17: case 18: case 46: case 49: case 51:
      h.toolbar_menu_item(s, m, n);
      break;
    default: break;
  }
}
