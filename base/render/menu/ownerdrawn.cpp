// The owner-drawn menu interface: the process-wide switch, the records of
// this layer and their release, the default renderer of the development
// environment's menus, the host's item pictures, and the stand-ins for the
// platform's menu calls.
#include "base/render/menu/ownerdrawn.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/controls/imagelist/imagelist.h"
#include "base/install/install.h"
#include "base/memory/kvstg.h"
#include "base/render/menu/menurenderer.h"
#include "base/strings/kvtext.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/user/timer.h"

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;
using kvp::HMENU;
using kvp::HWND;
using usr::MenuItemInfo;

namespace {

constexpr std::uint32_t kRefreshColours = 0x2 | 0x4;
constexpr std::uint32_t kForceStyle = 0x10000;
constexpr std::uint32_t kExcluded[] = {102, 103, 300, 1010};

struct State {
  kvstg_context* storage = nullptr;  // non-null: the style is on
  kvstg_pool* pool = nullptr;
  tagThis* host = nullptr;
  HMENU tracked = nullptr;
  HWND trackedOwner = nullptr;
  kvp::WNDPROC previous = nullptr;
  kvp::COLORREF barColour = 0;
  kvp::COLORREF pictureBK = 0;
  kvp::HBRUSH formBrush = nullptr;
};

State& state() {
  static State s;
  return s;
}

bool on() { return state().storage != nullptr; }

bool refresh_colours() { return state().host && (state().host->flags & kRefreshColours); }

bool excluded(std::uint32_t id) { return std::find(std::begin(kExcluded), std::end(kExcluded), id) != std::end(kExcluded); }

// Renderers made by one call, held until it returns: the records made meanwhile
// keep them alive, and one that no record took goes with the holder.
class Made {
 public:
  Made() = default;
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;
  ~Made() {
    for (KVBaseMenuRenderer* r : held_) r->Release();
  }
  KVContempMenuRenderer* make(HMENU menu, bool menuBar) {
    State& s = state();
    auto* r = new KVContempMenuRenderer;
    r->AddRef();
    held_.push_back(r);
    r->SetKVThis(s.host);
    r->SetIDEMenu(1);
    r->SetFontFamily(u"Tahoma");
    r->SetFontPointSize(8);
    r->SetShowBitmaps(1);
    r->SetShowTitleBar(0);
    r->SetTitleBarGradient(1);
    r->SetBitmapBKGradient(1);
    r->SetBitmapWidth(16);
    if (!s.barColour) s.barColour = r->GetMenuBarColor();
    if (!s.pictureBK) s.pictureBK = r->GetBitmapBKColor();
    r->Init(menu, menuBar ? 1 : 0);
    if (menuBar) r->SetMenuBarRenderer(1);
    return r;
  }

 private:
  std::vector<KVBaseMenuRenderer*> held_;
};

char16_t* copy_text(const char16_t* text) {
  if (!text || !*text) return nullptr;
  const std::size_t n = std::min<std::size_t>(std::char_traits<char16_t>::length(text),
                                              kvshared::menu::kMenuTextCapacity - 1);
  auto* copy = static_cast<char16_t*>(
      kvstg_alc(state().storage, static_cast<std::uint32_t>((n + 1) * sizeof(char16_t)), state().pool));
  if (!copy) return nullptr;
  std::memcpy(copy, text, n * sizeof(char16_t));
  copy[n] = 0;
  return copy;
}

void set_record_text(rtmen* record, const char16_t* text) {
  if (record->text) kvstg_fee(state().storage, record->text);
  record->text = copy_text(text);
}

rtmen* make_record(KVBaseMenuRenderer* renderer, std::uint32_t id, std::uint32_t type, const char16_t* text) {
  auto* record = static_cast<rtmen*>(kvstg_alc(state().storage, sizeof(rtmen), state().pool));
  if (!record) return nullptr;
  std::memset(record, 0, sizeof *record);
  record->id = static_cast<std::uint16_t>(id);
  record->attr1 = record->attr2 = record->attr3 = 1;
  record->flags = static_cast<std::uint16_t>(type);
  record->renderer = renderer;
  renderer->AddRef();
  record->text = copy_text(text);
  kvshared::menu::register_record(record);
  return record;
}

rtmen* record_of(std::uintptr_t data) { return kvshared::menu::find_record(data); }

// The item's information with a text buffer of the capacity.
struct Item {
  MenuItemInfo info{};
  char16_t text[kvshared::menu::kMenuTextCapacity] = {};
  bool read(HMENU menu, std::uint32_t item, bool byPosition, std::uint32_t mask) {
    info = MenuItemInfo{};
    info.cbSize = sizeof info;
    info.fMask = mask;
    text[0] = 0;
    info.dwTypeData = text;
    info.cch = kvshared::menu::kMenuTextCapacity;
    return usr::get_menu_item_info(menu, item, byPosition, &info);
  }
  bool owner_drawn() const { return info.fType & kvp::MFT_OWNERDRAW; }
};

constexpr std::uint32_t kAll = kvp::MIIM_STATE | kvp::MIIM_ID | kvp::MIIM_SUBMENU | kvp::MIIM_TYPE | kvp::MIIM_DATA;

// The record's item data and type cleared, the record freed, and its
// renderer's reference given back. Records whose renderer belongs to the
// window layer are left to it.
void release_record(rtmen* record, HMENU menu, std::uint32_t item, bool byPosition, bool clearItem) {
  KVBaseMenuRenderer* renderer = record->renderer;
  if (!renderer->IsIDEMenu()) return;
  renderer->RemoveBitmap(record->id);
  kvshared::menu::unregister_record(record);
  if (record->text) kvstg_fee(state().storage, record->text);
  kvstg_fee(state().storage, record);
  if (clearItem) {
    MenuItemInfo info{};
    info.cbSize = sizeof info;
    info.fMask = kvp::MIIM_DATA | kvp::MIIM_FTYPE;
    usr::set_menu_item_info(menu, item, byPosition, &info);
  }
  renderer->Release();
}

// The host's picture for a command id, or null.
kvp::HICON host_picture(std::uint32_t id) {
  tagThis* host = state().host;
  if (!host || !host->service) return nullptr;
  void* face = nullptr;
  if (kvp::FAILED(host->service->QueryService(IID_KVHostCommandImages, &face)) || !face) return nullptr;
  auto* images = static_cast<KVHostCommandImages*>(face);
  const std::int32_t index = images->ImageIndex(id);
  images->Release();
  face = nullptr;
  if (kvp::FAILED(host->service->QueryService(IID_KVHostImageLists, &face)) || !face) return nullptr;
  auto* lists = static_cast<KVHostImageLists*>(face);
  void* list = lists->ImageList();
  kvp::HICON icon = index >= 0 && list ? KVImageList_GetIcon(list, index, 0) : nullptr;
  lists->Release();
  return icon;
}

// The host's picture under fetchId, stored under addId.
void give_picture(KVBaseMenuRenderer* renderer, std::uint32_t fetchId, std::uint32_t addId) {
  if (excluded(addId)) return;
  renderer->RemoveBitmap(fetchId);
  if (kvp::HICON icon = host_picture(fetchId)) {
    renderer->AddBitmap(icon, addId);
    gdi::destroy_icon(icon);
  }
}

// No items, or every item carries a record with a live renderer. With the
// host's colour bits, each renderer met takes the process-wide colours.
bool rendered(HMENU menu) {
  const std::int32_t count = usr::get_menu_item_count(menu);
  bool all = true;
  for (std::int32_t pos = 0; pos < count; ++pos) {
    MenuItemInfo info{};
    info.cbSize = sizeof info;
    info.fMask = kvp::MIIM_DATA;
    rtmen* record = usr::get_menu_item_info(menu, pos, true, &info) ? record_of(info.dwItemData) : nullptr;
    if (!record) {
      all = false;
      continue;
    }
    if (refresh_colours()) {
      if (state().barColour) record->renderer->SetMenuBarColor(state().barColour);
      if (state().pictureBK) record->renderer->SetBitmapBKColor(state().pictureBK, 0);
    }
  }
  return all;
}

KVBaseMenuRenderer* first_renderer(HMENU menu) {
  const std::int32_t count = usr::get_menu_item_count(menu);
  for (std::int32_t pos = 0; pos < count; ++pos) {
    MenuItemInfo info{};
    info.cbSize = sizeof info;
    info.fMask = kvp::MIIM_DATA;
    if (!usr::get_menu_item_info(menu, pos, true, &info)) continue;
    if (rtmen* record = record_of(info.dwItemData)) return record->renderer;
  }
  return nullptr;
}

bool names_submenu(const MenuItemInfo& info) { return (info.fMask & kvp::MIIM_SUBMENU) && info.hSubMenu; }

// The text the information carries, or null.
const char16_t* info_text(const MenuItemInfo& info) {
  if (!(info.fMask & (kvp::MIIM_TYPE | kvp::MIIM_STRING)) || !info.dwTypeData) return nullptr;
  if ((info.fMask & kvp::MIIM_TYPE) && (info.fType & (kvp::MFT_BITMAP | kvp::MFT_SEPARATOR | kvp::MFT_OWNERDRAW))) {
    return nullptr;
  }
  return info.dwTypeData;
}

// Makes the item at a position of a bar owner-drawn with a record of the
// renderer (no id, no picture).
void bar_item(KVBaseMenuRenderer* renderer, HMENU bar, std::int32_t pos, Item& item) {
  if (item.info.hSubMenu && item.text[0]) KV_RenderPopupMenu(item.info.hSubMenu, u"");
  rtmen* record = make_record(renderer, 0, item.info.fType | kvp::MFT_OWNERDRAW, item.text);
  if (!record) return;
  record->topLevel = 1;
  MenuItemInfo set{};
  set.cbSize = sizeof set;
  set.fMask = kvp::MIIM_TYPE | kvp::MIIM_DATA;
  set.fType = item.info.fType | kvp::MFT_OWNERDRAW;
  set.dwItemData = reinterpret_cast<std::uintptr_t>(record);
  usr::set_menu_item_info(bar, pos, true, &set);
}

void release_items(HMENU menu) {
  const std::int32_t count = usr::get_menu_item_count(menu);
  for (std::int32_t pos = count - 1; pos >= 0; --pos) {
    MenuItemInfo info{};
    info.cbSize = sizeof info;
    info.fMask = kvp::MIIM_SUBMENU | kvp::MIIM_DATA;
    if (!usr::get_menu_item_info(menu, pos, true, &info)) continue;
    // A submenu's own item gives its record back too, so that its renderer
    // does not outlive the menu.
    if (info.hSubMenu) release_items(info.hSubMenu);
    if (rtmen* record = record_of(info.dwItemData)) {
      release_record(record, menu, pos, true, true);
    }
  }
}

// Puts the owner window's own procedure back.
void unhook_owner() {
  State& s = state();
  if (s.trackedOwner && s.previous) {
    usr::set_window_long_ptr(s.trackedOwner, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(s.previous));
  }
  s.tracked = nullptr;
  s.trackedOwner = nullptr;
  s.previous = nullptr;
}

kvp::LRESULT popup_owner_proc(HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  if ((message == kvp::WM_DRAWITEM || message == kvp::WM_MEASUREITEM) && lParam &&
      *reinterpret_cast<const std::uint32_t*>(lParam) == kvp::ODT_MENU) {
    if (message == kvp::WM_DRAWITEM) {
      KV_MenuDrawItem(reinterpret_cast<kvp::DrawItemStruct*>(lParam), wParam);
    } else {
      KV_MenuMeasureItem(reinterpret_cast<kvp::MeasureItemStruct*>(lParam), wParam);
    }
    return 0;
  }
  const kvp::WNDPROC previous = state().previous;
  if (message == kvp::WM_UNINITMENUPOPUP && state().tracked &&
      reinterpret_cast<HMENU>(wParam) == state().tracked) {
    unhook_owner();
  }
  if (!previous) return usr::def_window_proc(window, message, wParam, lParam);
  return usr::call_window_proc(previous, window, message, wParam, lParam);
}

// One tracked popup at a time: an owner already hooked keeps its first
// saved procedure.
void hook_owner(HWND owner, HMENU menu) {
  State& s = state();
  if (!owner || s.previous) return;
  s.previous = reinterpret_cast<kvp::WNDPROC>(
      usr::set_window_long_ptr(owner, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&popup_owner_proc)));
  s.trackedOwner = s.previous ? owner : nullptr;
  s.tracked = s.previous ? menu : nullptr;
}

// A popup that closed without WM_UNINITMENUPOPUP (it never opened) leaves
// no hook behind.
void after_tracking(HMENU menu) {
  if (state().tracked == menu) unhook_owner();
}

}  // namespace

extern "C" {

std::int32_t KV_InitContempMenus(tagThis* host) {
  State& s = state();
  if (s.storage) {
    s.host = host;
    return 1;
  }
  // The platform layer reports NT 5.1 or later, so the NT 5.0 exclusion
  // never applies here.
  if (OS_UtilGetProfInt(u"kv", u"XPStyleTB", 1) == 0 && !(host && (host->flags & kForceStyle))) return 0;
  s.storage = kvstg_begin(4096);
  if (!s.storage) return 0;
  s.pool = kvstg_new_pool(s.storage);
  s.host = host;
  return 1;
}

std::int32_t KV_RenderPopupMenu(HMENU menu, const char16_t* title) {
  if (!on()) return 0;
  const std::int32_t count = usr::get_menu_item_count(menu);
  if (count < 0) return 0;
  if (rendered(menu)) return 1;
  Made made;
  KVBaseMenuRenderer* renderer = made.make(menu, false);
  for (std::int32_t pos = 0; pos < count; ++pos) {
    Item item;
    if (!item.read(menu, pos, true, kAll)) continue;
    if (item.info.dwItemData && item.owner_drawn()) continue;
    if (item.info.hSubMenu && item.text[0]) KV_RenderPopupMenu(item.info.hSubMenu, title);
    rtmen* record = make_record(renderer, item.info.wID, item.info.fType | kvp::MFT_OWNERDRAW, item.text);
    if (!record) continue;
    if (!excluded(item.info.wID)) {
      const std::uint32_t fetch =
          item.info.dwItemData ? static_cast<std::uint32_t>(item.info.dwItemData) : item.info.wID;
      give_picture(renderer, fetch, item.info.wID);
    }
    MenuItemInfo set{};
    set.cbSize = sizeof set;
    set.fMask = kvp::MIIM_TYPE | kvp::MIIM_DATA;
    set.fType = item.info.fType | kvp::MFT_OWNERDRAW;
    set.dwItemData = reinterpret_cast<std::uintptr_t>(record);
    usr::set_menu_item_info(menu, pos, true, &set);
  }
  return count;
}

std::int32_t KV_RenderMenuBar(HMENU bar, const char16_t* kind) {
  if (!on()) return 0;
  const std::int32_t count = usr::get_menu_item_count(bar);
  if (count < 0) return 0;
  State& s = state();
  Made made;
  if (refresh_colours() && kind && std::u16string_view(kind) == u"FORM") {
    usr::MenuInfo mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = kvp::MIM_BACKGROUND;
    mi.hbrBack = gdi::create_solid_brush(s.barColour);
    if (usr::set_menu_info(bar, &mi)) {
      if (s.formBrush) gdi::delete_object(s.formBrush);
      s.formBrush = mi.hbrBack;
    } else {
      gdi::delete_object(mi.hbrBack);
    }
    // Items without data take the renderer made last for the bar.
    KVBaseMenuRenderer* current = nullptr;
    for (std::int32_t pos = 0; pos < count; ++pos) {
      Item item;
      if (!item.read(bar, pos, true, kAll)) continue;
      if (!item.info.dwItemData) {
        if (!current) current = made.make(bar, true);
        bar_item(current, bar, pos, item);
      } else if (rtmen* record = item.owner_drawn() ? record_of(item.info.dwItemData) : nullptr) {
        current = made.make(bar, true);
        if (!record->renderer->IsIDEMenu()) {
          record->renderer->SetMenuBarColor(s.barColour);
          record->renderer->SetBitmapBKColor(s.pictureBK, 0);
          if (item.info.hSubMenu) KV_RenderPopupMenu(item.info.hSubMenu, u"");
        }
      }
    }
    return count;
  }
  KVBaseMenuRenderer* renderer = made.make(bar, true);
  for (std::int32_t pos = 0; pos < count; ++pos) {
    Item item;
    if (!item.read(bar, pos, true, kAll)) continue;
    if (item.info.dwItemData && item.owner_drawn()) continue;
    bar_item(renderer, bar, pos, item);
  }
  return count;
}

std::int32_t KV_MenuDrawItem(kvp::DrawItemStruct* draw, kvp::WPARAM wParam) {
  if (!on()) return 1;
  if (wParam != 0 || !draw || !draw->itemData || draw->itemData == static_cast<std::uintptr_t>(-1)) return 0;
  rtmen* record = record_of(draw->itemData);
  if (!record) return 0;
  try {
    record->renderer->OnDrawItem(record, draw);
  } catch (...) {
    return 0;
  }
  return 1;
}

std::int32_t KV_MenuMeasureItem(kvp::MeasureItemStruct* measure, kvp::WPARAM wParam) {
  if (!on()) return 1;
  if (wParam != 0 || !measure || !measure->itemData || measure->itemData == static_cast<std::uintptr_t>(-1)) return 0;
  rtmen* record = record_of(measure->itemData);
  if (!record) return 0;
  try {
    record->renderer->OnMeasureItem(record, measure);
  } catch (...) {
    return 0;
  }
  return 1;
}

std::int32_t KV_TrackPopupMenu(HMENU menu, std::uint32_t flags, std::int32_t x, std::int32_t y,
                               std::int32_t reserved, HWND owner, const gdi::Rect* rect) {
  if (!on()) return usr::track_popup_menu(menu, flags, x, y, reserved, owner, rect);
  KV_RenderPopupMenu(menu, u" ");
  hook_owner(owner, menu);
  const std::int32_t result = usr::track_popup_menu(menu, flags, x, y, reserved, owner, rect);
  after_tracking(menu);
  return result;
}

std::int32_t KV_TrackPopupMenuEx(HMENU menu, std::uint32_t flags, std::int32_t x, std::int32_t y, HWND owner,
                                 const usr::TpmParams* params) {
  if (!on()) return usr::track_popup_menu_ex(menu, flags, x, y, owner, params);
  hook_owner(owner, menu);
  KV_RenderPopupMenu(menu, u" ");
  const std::int32_t result = usr::track_popup_menu_ex(menu, flags, x, y, owner, params);
  after_tracking(menu);
  return result;
}

std::int32_t KV_InsertMenu(HMENU menu, std::uint32_t position, std::uint32_t flags, std::uintptr_t newItem,
                           const char16_t* text) {
  return usr::insert_menu(menu, position, flags, newItem, text) ? 1 : 0;
}

std::int32_t KV_InsertMenuItem(HMENU menu, std::uint32_t item, std::int32_t byPosition, MenuItemInfo* info) {
  if (!on() || !info) return usr::insert_menu_item(menu, item, byPosition != 0, info) ? 1 : 0;
  if (names_submenu(*info)) {
    KV_RenderPopupMenu(info->hSubMenu, u"");
    return usr::insert_menu_item(menu, item, byPosition != 0, info) ? 1 : 0;
  }
  Made made;
  KVBaseMenuRenderer* renderer = nullptr;
  std::uint32_t at = item;
  const std::int32_t count = usr::get_menu_item_count(menu);
  if (count < 0) return 0;
  if (count == 0) {
    renderer = made.make(menu, false);
    bool ok;
    if (info->fMask & kvp::MIIM_TYPE) {
      ok = usr::append_menu(menu, info->fState | info->fType, info->wID, info_text(*info));
    } else {
      ok = usr::insert_menu_item(menu, item, byPosition != 0, info);
    }
    if (!ok) return 0;
    if (byPosition) at = 0;  // the menu's only item
  } else {
    renderer = first_renderer(menu);
    if (!renderer) return usr::insert_menu_item(menu, item, byPosition != 0, info) ? 1 : 0;
    if (!usr::insert_menu_item(menu, item, byPosition != 0, info)) return 0;
  }
  const std::uint32_t id = (info->fMask & kvp::MIIM_ID) ? info->wID : 0;
  rtmen* record = make_record(renderer, id, info->fType, info_text(*info));
  if (!record) return 0;
  info->fType = (info->fType & kvp::MFT_SEPARATOR) ? (kvp::MFT_OWNERDRAW | kvp::MFT_SEPARATOR) : kvp::MFT_OWNERDRAW;
  info->fMask |= kvp::MIIM_DATA | kvp::MIIM_FTYPE;
  info->dwItemData = reinterpret_cast<std::uintptr_t>(record);
  return usr::set_menu_item_info(menu, at, byPosition != 0, info) ? 1 : 0;
}

std::int32_t KV_SetMenuItemInfo(HMENU menu, std::uint32_t item, std::int32_t byPosition, const MenuItemInfo* given) {
  const bool byPos = byPosition != 0;
  const bool ok = usr::set_menu_item_info(menu, item, byPos, given);
  if (!on() || !given || given->fMask == kvp::MIIM_STATE) return ok ? 1 : 0;
  if (names_submenu(*given)) {
    KV_RenderPopupMenu(given->hSubMenu, u"");
    return usr::set_menu_item_info(menu, item, byPos, given) ? 1 : 0;
  }
  // The item as the call left it: its id and type stand where the
  // information names none.
  Item current;
  if (!current.read(menu, item, byPos, kvp::MIIM_DATA | kvp::MIIM_STRING | kvp::MIIM_ID | kvp::MIIM_FTYPE)) {
    return ok ? 1 : 0;
  }
  rtmen* old = record_of(current.info.dwItemData);
  Made made;
  KVBaseMenuRenderer* renderer = old ? old->renderer : first_renderer(menu);
  if (!renderer) renderer = made.make(menu, false);
  MenuItemInfo info = *given;
  const char16_t* text = info_text(info);
  if (!text) text = old && old->text ? old->text : current.text;
  const std::uint32_t id = current.info.wID;
  rtmen* record = make_record(renderer, id, 0, text);
  if (!record) return ok ? 1 : 0;
  // The new record holds the renderer before the old one lets it go.
  if (old) release_record(old, menu, item, byPos, false);
  give_picture(renderer, id, id);
  if (!(info.fMask & (kvp::MIIM_TYPE | kvp::MIIM_FTYPE))) info.fType = current.info.fType;
  info.fMask |= kvp::MIIM_TYPE | kvp::MIIM_DATA;
  info.fType |= kvp::MFT_OWNERDRAW;
  record->flags = static_cast<std::uint16_t>(info.fType);
  info.dwItemData = reinterpret_cast<std::uintptr_t>(record);
  return usr::set_menu_item_info(menu, item, byPos, &info) ? 1 : 0;
}

std::int32_t KV_ModifyMenu(HMENU menu, std::uint32_t item, std::uint32_t flags, std::uintptr_t newId,
                           const char16_t* newText) {
  if (!on()) return usr::modify_menu(menu, item, flags, newId, newText) ? 1 : 0;
  const bool byPos = flags & kvp::MF_BYPOSITION;
  Item it;
  if (!it.read(menu, item, byPos, kvp::MIIM_ID | kvp::MIIM_SUBMENU | kvp::MIIM_TYPE | kvp::MIIM_DATA)) return 0;
  if (flags & kvp::MF_POPUP) {
    it.info.hSubMenu = reinterpret_cast<HMENU>(newId);
    if (newText) {
      if (rtmen* record = it.owner_drawn() ? record_of(it.info.dwItemData) : nullptr) set_record_text(record, newText);
      it.info.dwTypeData = const_cast<char16_t*>(newText);
    }
    return KV_SetMenuItemInfo(menu, item, byPos, &it.info);
  }
  if (!it.info.dwItemData) {
    usr::modify_menu(menu, item, flags, newId, newText);
    const std::uint32_t at = byPos ? item : static_cast<std::uint32_t>(newId);
    Item again;
    if (!again.read(menu, at, byPos, kAll)) return 0;
    return KV_SetMenuItemInfo(menu, at, byPos, &again.info);
  }
  rtmen* record = record_of(it.info.dwItemData);
  if (!record) return 0;
  set_record_text(record, newText);
  KVBaseMenuRenderer* renderer = record->renderer ? record->renderer : first_renderer(menu);
  if (!renderer) return 0;
  const auto id = static_cast<std::uint32_t>(newId);
  if (byPos || id != item) {
    if (!excluded(id)) {
      renderer->RemoveBitmap(record->id);
      if (kvp::HICON icon = host_picture(id)) {
        renderer->AddBitmap(icon, id);
        gdi::destroy_icon(icon);
      }
    }
  }
  record->id = static_cast<std::uint16_t>(id);
  MenuItemInfo info{};
  info.cbSize = sizeof info;
  info.fMask = kvp::MIIM_ID;
  info.wID = id;
  return usr::set_menu_item_info(menu, item, byPos, &info) ? 1 : 0;
}

std::int32_t KV_AppendMenu(HMENU menu, std::uint32_t flags, std::uintptr_t newId, const char16_t* text) {
  if (!on() || !rendered(menu)) return usr::append_menu(menu, flags, newId, text) ? 1 : 0;
  const std::int32_t count = usr::get_menu_item_count(menu);
  if (count < 0) return 0;
  MenuItemInfo info{};
  info.cbSize = sizeof info;
  if (flags & kvp::MF_POPUP) {
    info.fMask = kvp::MIIM_ID | kvp::MIIM_SUBMENU;
    info.hSubMenu = reinterpret_cast<HMENU>(newId);
    info.wID = static_cast<std::uint32_t>(newId);
    if (refresh_colours() && text && *text) {
      info.fMask |= kvp::MIIM_TYPE;
      info.fType = kvp::MFT_STRING;
      info.dwTypeData = const_cast<char16_t*>(text);
    }
    KV_RenderPopupMenu(info.hSubMenu, u"");
    return KV_InsertMenuItem(menu, static_cast<std::uint32_t>(count + 1), 1, &info);
  }
  info.fMask = kvp::MIIM_ID | kvp::MIIM_TYPE;
  if (flags & kvp::MF_SEPARATOR) {
    info.fType = kvp::MFT_SEPARATOR;
  } else {
    info.wID = static_cast<std::uint32_t>(newId);
    info.fType = kvp::MFT_STRING;
    info.dwTypeData = const_cast<char16_t*>(text);
    if (flags & (kvp::MF_DISABLED | kvp::MF_GRAYED)) {
      info.fMask |= kvp::MIIM_STATE;
      info.fState = flags & (kvp::MF_DISABLED | kvp::MF_GRAYED);
    }
  }
  return KV_InsertMenuItem(menu, static_cast<std::uint32_t>(count), 1, &info);
}

std::int32_t KV_DeleteMenu(HMENU menu, std::uint32_t position, std::uint32_t flags) {
  if (on()) {
    const bool byPos = flags & kvp::MF_BYPOSITION;
    MenuItemInfo info{};
    info.cbSize = sizeof info;
    info.fMask = kvp::MIIM_DATA;
    if (usr::get_menu_item_info(menu, position, byPos, &info)) {
      if (rtmen* record = record_of(info.dwItemData)) release_record(record, menu, position, byPos, true);
    }
  }
  return usr::delete_menu(menu, position, flags) ? 1 : 0;
}

std::int32_t KV_DestroyMenu(HMENU menu) {
  if (on()) release_items(menu);
  return usr::destroy_menu(menu) ? 1 : 0;
}

std::int32_t KV_GetMenuString(HMENU menu, std::uint32_t item, char16_t* buffer, std::int32_t size,
                              std::uint32_t flags) {
  if (on()) {
    MenuItemInfo info{};
    info.cbSize = sizeof info;
    info.fMask = kvp::MIIM_DATA;
    if (usr::get_menu_item_info(menu, item, flags & kvp::MF_BYPOSITION, &info) && info.dwItemData) {
      rtmen* record = record_of(info.dwItemData);
      if (!record || !record->text) return 0;
      const auto length = static_cast<std::int32_t>(std::char_traits<char16_t>::length(record->text));
      if (!buffer || size <= 0) return length;
      const std::int32_t n = std::min(length, size - 1);
      std::memcpy(buffer, record->text, static_cast<std::size_t>(n) * sizeof(char16_t));
      buffer[n] = 0;
      return n;
    }
  }
  return usr::get_menu_string(menu, item, buffer, size, flags);
}

char16_t* KV_GetMenuText(char16_t* buffer, const MenuItemInfo* info) {
  rtmen* record = info ? record_of(info->dwItemData) : nullptr;
  if (!record || !buffer) return nullptr;
  if (!record->text) {
    buffer[0] = 0;
    return nullptr;
  }
  const std::size_t n = std::min<std::size_t>(std::char_traits<char16_t>::length(record->text),
                                              kvshared::menu::kMenuTextCapacity - 1);
  std::memcpy(buffer, record->text, n * sizeof(char16_t));
  buffer[n] = 0;
  return buffer;
}

std::uint32_t KV_FindMenuMnemonic(HMENU menu, char16_t character) {
  const std::int32_t count = usr::get_menu_item_count(menu);
  for (std::int32_t pos = 0; pos < count; ++pos) {
    MenuItemInfo info{};
    info.cbSize = sizeof info;
    info.fMask = kvp::MIIM_FTYPE | kvp::MIIM_DATA;
    if (!usr::get_menu_item_info(menu, pos, true, &info)) continue;
    if (!(info.fType & kvp::MFT_OWNERDRAW) || !info.dwItemData) continue;
    rtmen* record = record_of(info.dwItemData);
    if (!record || !record->text) continue;
    const std::u16string_view text(record->text);
    const std::size_t amp = text.find(u'&');
    if (amp == std::u16string_view::npos || amp + 1 >= text.size()) continue;
    if (kvshared::text::to_lower(text[amp + 1]) == character) return static_cast<std::uint32_t>(pos) & 0xFFFFu;
  }
  return 0xFFFFu;
}

void KV_RefreshIDEMDIMenu(HWND window, HMENU menu) {
  if (!on()) {
    usr::kill_timer(window, kvshared::menu::kRefreshTimerId);
    return;
  }
  if (!refresh_colours()) usr::kill_timer(window, kvshared::menu::kRefreshTimerId);
  KV_RenderPopupMenu(menu, u"");
}

}  // extern "C"
