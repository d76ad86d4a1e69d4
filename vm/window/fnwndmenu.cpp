// The window procedure's menu work: the colours of contemporary menus from
// their menu objects, the items the MDI client adds to a menu drawn by the
// renderer as well, and the refresh of those items when a sheet becomes
// active.
#include "vm/window/fnwndmenu.h"

#include <string>

#include "base/containers/shlist.h"
#include "base/memory/kvstg.h"
#include "base/render/menu/menurecords.h"
#include "base/render/menu/menurenderer.h"
#include "platform/gdi/gdi.h"
#include "platform/user/controls/controls.h"
#include "platform/user/menu/menu.h"
#include "platform/user/timer.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnevtseams.h"
#include "vm/window/fninit.h"
#include "vm/window/fnseams.h"
#include "vm/window/fnwndopen.h"

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;

namespace {

// Attributes of menu objects.
constexpr std::uint32_t kMenuTextColor = 24;
constexpr std::uint32_t kMenuBackColor = 25;
constexpr std::uint32_t kMenuHighlightColor = 26;
constexpr std::uint32_t kTitleBackColor = 36;
constexpr std::uint32_t kBitmapBackColor = 37;
constexpr std::uint32_t kTitleGradient = 41;
constexpr std::uint32_t kSeparatorType = 0x800;
constexpr std::uint16_t kSeparatorId = 2048;
constexpr std::int32_t kTextMax = 80;

rtmen* record_at(kvp::HMENU menu, std::int32_t position) {
  usr::MenuItemInfo info{};
  info.cbSize = sizeof info;
  info.fMask = kvp::MIIM_DATA;
  if (!usr::get_menu_item_info(menu, static_cast<std::uint32_t>(position), true, &info)) return nullptr;
  return reinterpret_cast<rtmen*>(info.dwItemData);
}

// A maximized sheet's menu starts with the sheet's system menu.
bool starts_with_system_menu(kvp::HMENU menu) {
  kvp::HMENU sub = usr::get_sub_menu(menu, 0);
  return sub && usr::get_menu_item_id(sub, 0) == static_cast<std::int32_t>(kvp::SC_RESTORE);
}

kvp::COLORREF color_of(ob_this* s, OB_OBJECT* o, std::uint32_t attr) {
  return kvvm::fn::seams().color_to_rgb(ob_get_ulong_field(s, o, attr));
}

// Whether an item of the menu or of its submenus still draws with the record.
bool in_use(kvp::HMENU menu, const rtmen* record, int depth = 0) {
  const std::int32_t count = menu && depth < 16 ? usr::get_menu_item_count(menu) : 0;
  for (std::int32_t i = 0; i < count; ++i) {
    if (record_at(menu, i) == record) return true;
    if (kvp::HMENU sub = usr::get_sub_menu(menu, i); sub && in_use(sub, record, depth + 1)) return true;
  }
  return false;
}

void free_record(kvstg_context* storage, rtmen* r) {
  if (r->text) kvstg_fee(storage, r->text);
  kvstg_fee(storage, r);
}

// The owner's adopted records leave the list and are freed; a record an
// item of either menu still draws with stays until that item is gone.
void forget_unused(ob_this* s, shlist* list, kvp::HWND owner, kvp::HMENU first, kvp::HMENU second) {
  void* e = shlist_get_first(list);
  while (e) {
    auto* item = static_cast<rtmen*>(e);
    if (item->owner == owner && !in_use(first, item) && !in_use(second, item)) {
      shlist_remove(list);
      free_record(s->storage, item);
      e = shlist_get_curr(list);
    } else {
      e = shlist_get_next(list);
    }
  }
}

}  // namespace

extern "C" {

std::int32_t FN_MenuDrawItem(kvp::HWND, void* item) {
  auto* di = static_cast<kvp::DrawItemStruct*>(item);
  auto* record = di && di->CtlType == kvp::ODT_MENU ? reinterpret_cast<rtmen*>(di->itemData) : nullptr;
  if (!record || !record->renderer) return 0;
  record->renderer->OnDrawItem(record, di);
  return 1;
}

std::int32_t FN_MenuMeasureItem(kvp::HWND, void* item) {
  auto* mi = static_cast<kvp::MeasureItemStruct*>(item);
  auto* record = mi && mi->CtlType == kvp::ODT_MENU ? reinterpret_cast<rtmen*>(mi->itemData) : nullptr;
  if (!record || !record->renderer) return 0;
  record->renderer->OnMeasureItem(record, mi);
  return 1;
}

void FN_MenuApplyColors(kvp::HWND window, kvp::HMENU menu, std::int32_t topLevel) {
  const std::int32_t count = menu ? usr::get_menu_item_count(menu) : 0;
  if (count <= 0) return;
  rtmen* first = record_at(menu, starts_with_system_menu(menu) ? 1 : 0);
  if (!first || !first->renderer) return;
  KVBaseMenuRenderer* renderer = first->renderer;
  ob_this* s = FN_WndGetTaskContext(window);
  if (s && first->object) {
    OB_OBJECT* o = first->object;
    renderer->SetTextColor(color_of(s, o, kMenuTextColor));
    renderer->SetTextBKColor(color_of(s, o, kMenuBackColor));
    renderer->SetMenuBarColor(color_of(s, o, kMenuBackColor));
    renderer->SetHighlightColor(color_of(s, o, kMenuHighlightColor), 1);
    if (auto* contemporary = dynamic_cast<KVContempMenuRenderer*>(renderer)) {
      contemporary->SetTitleBarColor(color_of(s, o, kTitleBackColor), ob_get_int_field(s, o, kTitleGradient));
      contemporary->ResetTitleBarText();
    }
    renderer->SetBitmapBKColor(color_of(s, o, kBitmapBackColor), 1);
  }
  if (topLevel) {
    kvp::HBRUSH brush = gdi::create_solid_brush(renderer->GetMenuBarColor());
    usr::MenuInfo info{};
    info.cbSize = sizeof info;
    info.fMask = kvp::MIM_BACKGROUND;
    info.hbrBack = brush;
    usr::set_menu_info(menu, &info);
    if (kvp::HBRUSH old = renderer->GetMenuBarBrush()) gdi::delete_object(old);
    renderer->SetMenuBarBrush(brush);
    usr::draw_menu_bar(window);
  }
  CTLDATA* r = FN_GetCtlData(window);
  std::uintptr_t* toolbar = r ? kvvm::fn::win_field(r, FN_WINRUN_TOOLBAR) : nullptr;
  if (toolbar && *toolbar) kvvm::fn::evt_seams().toolbar_colors(window, first->object);
  for (std::int32_t i = 0; i < count; ++i) {
    if (kvp::HMENU sub = usr::get_sub_menu(menu, i)) FN_MenuApplyColors(window, sub, 0);
  }
}

void FN_MenuAdoptSystemItems(ob_this* session, kvp::HMENU menu) {
  FnTaskState* task = kvvm::fn::task_state(session);
  const std::int32_t count = menu ? usr::get_menu_item_count(menu) : 0;
  rtmen* first = count > 0 ? record_at(menu, 0) : nullptr;
  if (!task || !first || !first->renderer) return;
  if (!task->adoptedMenuItems) task->adoptedMenuItems = shlist_new(session->storage, nullptr);
  for (std::int32_t i = 0; i < count; ++i) {
    usr::MenuItemInfo info{};
    info.cbSize = sizeof info;
    info.fMask = kvp::MIIM_FTYPE | kvp::MIIM_ID | kvp::MIIM_DATA;
    if (!usr::get_menu_item_info(menu, static_cast<std::uint32_t>(i), true, &info)) continue;
    if (info.wID == 0xFFFFFFFFu || (info.fType & kvp::MFT_OWNERDRAW)) continue;
    auto* item = static_cast<rtmen*>(kvstg_alc(session->storage, sizeof(rtmen), nullptr));
    if (!item) return;
    *item = rtmen{};
    item->renderer = first->renderer;
    item->owner = first->owner;
    item->position = i;
    if (info.wID == 0) {
      item->flags = kSeparatorType;
      item->id = kSeparatorId;
    } else {
      item->id = static_cast<std::uint16_t>(info.wID);
      char16_t text[kTextMax + 1] = {};
      const std::int32_t n = usr::get_menu_string(menu, static_cast<std::uint32_t>(i), text, kTextMax + 1,
                                                  kvp::MF_BYPOSITION);
      item->text = static_cast<char16_t*>(kvstg_alc(session->storage, static_cast<std::uint32_t>(n + 1) * 2, nullptr));
      if (item->text) std::char_traits<char16_t>::copy(item->text, text, static_cast<std::size_t>(n) + 1);
    }
    usr::MenuItemInfo drawn{};
    drawn.cbSize = sizeof drawn;
    drawn.fMask = kvp::MIIM_FTYPE | kvp::MIIM_DATA;
    drawn.fType = info.fType | kvp::MFT_OWNERDRAW;
    drawn.dwItemData = reinterpret_cast<std::uintptr_t>(item);
    usr::set_menu_item_info(menu, static_cast<std::uint32_t>(i), true, &drawn);
    if (!task->adoptedMenuItems || !shlist_addafter(task->adoptedMenuItems, item)) {
      free_record(session->storage, item);
      return;
    }
  }
  if (auto* contemporary = dynamic_cast<KVContempMenuRenderer*>(first->renderer)) {
    contemporary->ResetTitleBarText();
    contemporary->ResetData();
  }
}

void FN_MdiMenuRefresh(kvp::HWND sheet) {
  const bool running = usr::kill_timer(sheet, FN_MDI_MENU_TIMER);
  kvp::HWND frame = usr::get_parent(usr::get_parent(sheet));
  ob_this* s = FN_WndGetTaskContext(frame);
  FnTaskState* task = kvvm::fn::task_state(s);
  if (!task) return;
  if (running && task->adoptedMenuItems) {
    forget_unused(s, task->adoptedMenuItems, sheet, usr::get_menu(frame), usr::get_menu(sheet));
  } else if (!task->adoptedMenuItems) {
    task->adoptedMenuItems = shlist_new(s->storage, nullptr);
  }
  FN_MenuAdoptSystemItems(s, usr::get_menu(frame));
  FN_MenuAdoptSystemItems(s, usr::get_menu(sheet));
}

void FN_MdiMenuForgetSheet(ob_this* session, kvp::HWND sheet) {
  FnTaskState* task = kvvm::fn::task_state(session);
  if (!task || !task->adoptedMenuItems) return;
  forget_unused(session, task->adoptedMenuItems, sheet, usr::get_menu(usr::get_parent(usr::get_parent(sheet))),
                nullptr);
}

}  // extern "C"
