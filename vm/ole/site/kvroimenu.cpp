// Menu merging of in-place activation: the container's groups of an
// object's shared menu, showing and taking back the shared menu in single
// document and MDI frames, and the menus put back when the object leaves UI
// activity.
#include "vm/ole/site/kvroimenu.h"

#include <cstring>

#include "base/memory/kvstg.h"
#include "platform/user/menu/menu.h"
#include "platform/user/sysparams.h"
#include "vm/ole/site/kvroicontrol.h"

using kvp::HRESULT;
namespace usr = kvp::usr;

namespace {

// Group widths of the container: File, Container and Window.
constexpr int kFileGroup = 0, kContainerGroup = 2, kWindowGroup = 4;

// Folds only the ASCII letters, so "MDIClient" matches "MDICLIENT". Both strings must end
// together: "MDICLIENTX" agrees for nine characters and still fails.
bool same_class_blind(const std::u16string& a, const char16_t* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - u'a' + u'A');
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - u'a' + u'A');
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

}  // namespace

// The entries go before the table that points to them. The popups they name are left alone, and
// clearing the pointer makes a second call harmless.
void KVROICONTROL::FreeMenuTable() {
  if (!m_pMenuTable) return;
  if (m_pMenuTable->entries) kvstg_fee(m_storage, m_pMenuTable->entries);
  kvstg_fee(m_storage, m_pMenuTable);
  m_pMenuTable = nullptr;
}

HRESULT KVROICONTROL::MdiClient(kvp::HWND frame, kvp::HWND* out) {
  *out = nullptr;
  // Looks only at the frame's direct children, in sibling order, and takes the first match.
  for (kvp::HWND w = usr::get_window(frame, kvp::GW_CHILD); w; w = usr::get_window(w, kvp::GW_HWNDNEXT)) {
    std::u16string name = usr::get_class_name(w);
    if (name.size() > 128) name.resize(128);
    if (same_class_blind(name, u"MDICLIENT")) {
      *out = w;
      return kvp::S_OK;
    }
  }
  return kvp::E_FAIL;
}

// Builds a fresh table of the container's items, then inserts them in three passes: file, merge,
// window. The table outlives the call because SetMenu and RestoreMenus read its window popup and
// RemoveMenus finds the inserted items by it. Without a shared menu only the table is built and
// the widths are zeroed.
HRESULT KVROICONTROL::InsertMenus(kvp::HMENU shared, kvp::OLEMENUGROUPWIDTHS* widths) {
  std::int32_t mdi = 0;
  IsMDI(&mdi);
  FreeMenuTable();
  m_pMenuTable = static_cast<KVROI_MenuTable*>(kvstg_alc(m_storage, sizeof(KVROI_MenuTable), m_pool));
  if (!m_pMenuTable) return kvp::E_FAIL;
  *m_pMenuTable = {};
  KVROI_MenuTable& table = *m_pMenuTable;
  std::int32_t count = 0, err = 0;
  if (m_pClientSite) {
    m_pClientSite->GetMenuEntryCount(&count, &err);
    if (err != 0 || count < 0) count = 0;
  }
  // At the limit of 16383 the doubled room is 32766 entries, and the count itself still fits the
  // signed 16 bits.
  if (count > 0x3FFF) count = 0x3FFF;  // the table's count is 16 bits; room is twice the count
  table.count = static_cast<std::int16_t>(count);
  if (table.count > 0) {
    const auto bytes = static_cast<std::uint32_t>(sizeof(KVROI_MenuEntry) * 2 * table.count);
    table.entries = static_cast<KVROI_MenuEntry*>(kvstg_alc(m_storage, bytes, m_pool));
    if (!table.entries) {
      table.count = 0;
    } else {
      // Entries the client site leaves unfilled keep a null popup, which the insertion passes
      // skip.
      std::memset(table.entries, 0, bytes);
      err = 0;
      m_pClientSite->GetMenuEntries(table.entries, &err);
      if (err < 0) {
        table.count = 0;
        kvstg_fee(m_storage, table.entries);
        table.entries = nullptr;
      }
    }
  }
  // Only the container's three groups are written; slots 1, 3 and 5 belong to the object and keep
  // their values.
  if (widths) widths->width[kFileGroup] = widths->width[kContainerGroup] = widths->width[kWindowGroup] = 0;
  if (!shared) return kvp::S_OK;
  std::uint32_t at = 0;
  auto insert = [&](const KVROI_MenuEntry& e) {
    KVROI_MenuEntry copy = e;
    // Ends the text inside the buffer even if the client site filled all 128 characters. It is
    // done on a copy, so the table's entry stays as delivered.
    copy.text[127] = 0;
    usr::insert_menu(shared, at, kvp::MF_BYPOSITION | kvp::MF_POPUP | (copy.flags & 0xFF),
                     reinterpret_cast<std::uintptr_t>(copy.popup), copy.text);
  };
  KVROI_MenuEntry* entries = table.entries;
  const std::int32_t n = entries ? table.count : 0;
  for (std::int32_t i = 0; i < n; ++i) {
    if (!entries[i].popup || entries[i].mergeOption != KVROI_MERGE_FILE) continue;
    insert(entries[i]);
    if (widths) widths->width[kFileGroup] = 1;
    // Merge items start behind the file item, or at 0 when there is none. A file item, two merge
    // items and a window item land at 0, 1, 2 and 3, with widths 1, 2, 1 in an MDI frame and 1, 3,
    // 0 in a single document frame.
    at = 1;
    break;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    if (!entries[i].popup || entries[i].mergeOption != KVROI_MERGE_MERGE) continue;
    insert(entries[i]);
    ++at;
    if (widths) ++widths->width[kContainerGroup];
  }
  for (std::int32_t i = 0; i < n; ++i) {
    if (!entries[i].popup || entries[i].mergeOption != KVROI_MERGE_WINDOW) continue;
    insert(entries[i]);
    // Kept for WM_MDISETMENU, which needs the window popup beside the menu bar.
    table.windowMenu = entries[i].popup;
    if (widths) {
      if (mdi) widths->width[kWindowGroup] = 1;
      else ++widths->width[kContainerGroup];
    }
    break;
  }
  return kvp::S_OK;
}

HRESULT KVROICONTROL::SetMenu(kvp::HMENU shared, void* descriptor, kvp::HWND activeObject) {
  // With nothing merged there is no saved menu to put back, so a call with two nulls is already
  // done.
  if (!shared && !descriptor && !m_menusMerged) return kvp::S_OK;
  std::int32_t mdi = 0;
  kvp::HWND frame = nullptr, client = nullptr;
  // Everything that can fail is looked up before any state changes, so a failure here leaves the
  // saved menu and the merged flag intact.
  if (IsMDI(&mdi) != 0 || FrameWindow(&frame) != 0 || !frame) return kvp::E_FAIL;
  if (mdi && MdiClient(frame, &client) != kvp::S_OK) return kvp::E_FAIL;
  const bool merging = shared || descriptor;
  kvp::HMENU show = nullptr;
  if (merging) {
    // A second SetMenu while merged keeps the frame's own menu saved first.
    if (!m_menusMerged) m_hSavedMenu = usr::get_menu(frame);
    m_hwndInPlace = activeObject;
    show = shared;
  } else {
    show = m_hSavedMenu;
    m_hSavedMenu = nullptr;
    m_hwndInPlace = nullptr;
  }
  if (mdi) {
    // The MDI client takes the new bar together with its window popup from the table, so this must
    // run before RemoveMenus frees the table.
    if (m_pMenuTable)
      usr::send_message(client, kvp::WM_MDISETMENU, reinterpret_cast<kvp::WPARAM>(show),
                        reinterpret_cast<kvp::LPARAM>(m_pMenuTable->windowMenu));
  } else if (show) {
    usr::set_menu(frame, show);
  }
  m_menusMerged = merging;
  // Neither way of changing the menu is relied on to repaint the bar, and WM_MDISETMENU in
  // particular requires this call.
  usr::draw_menu_bar(frame);
  // A descriptor turns on OLE's routing of menu messages between frame and object; null turns it
  // off.
  return kvp::ole::ole_set_menu_descriptor(descriptor, frame, activeObject, nullptr, nullptr);
}

HRESULT KVROICONTROL::RemoveMenus(kvp::HMENU shared) {
  if (!shared) return kvp::S_OK;
  if (!m_pMenuTable) return kvp::E_FAIL;
  const KVROI_MenuTable& table = *m_pMenuTable;
  // Runs from the last item down, because removing one shifts those behind it. With items 1 and 2
  // to remove, going upward would move item 2 to position 1 and pass over it.
  for (std::int32_t i = usr::get_menu_item_count(shared) - 1; i >= 0; --i) {
    kvp::HMENU sub = usr::get_sub_menu(shared, i);
    if (!sub) continue;
    for (std::int32_t k = 0; table.entries && k < table.count; ++k) {
      // Items are recognised by popup handle, not position, since the object has put its own
      // groups between them. They are removed rather than deleted, as the popups are the
      // container's.
      if (table.entries[k].popup == sub) {
        usr::remove_menu(shared, static_cast<std::uint32_t>(i), kvp::MF_BYPOSITION);
        break;
      }
    }
  }
  // The table goes last: the loop needs it, and so does an MDI frame's menu restoring, which has
  // to come earlier.
  FreeMenuTable();
  return kvp::S_OK;
}

HRESULT KVROICONTROL::RestoreMenus() {
  // Does the same as SetMenu with nulls and may follow it: once the flag is cleared, this returns
  // at once.
  if (!m_menusMerged) return kvp::S_OK;
  std::int32_t mdi = 0;
  kvp::HWND frame = nullptr, client = nullptr;
  if (IsMDI(&mdi) != 0 || FrameWindow(&frame) != 0 || !frame) return kvp::E_FAIL;
  if (mdi && MdiClient(frame, &client) != kvp::S_OK) return kvp::E_FAIL;
  kvp::HMENU saved = m_hSavedMenu;
  // The saved handle is dropped as it is put back, so the next merge saves the frame's menu anew.
  m_hSavedMenu = nullptr;
  m_hwndInPlace = nullptr;
  if (mdi) {
    if (m_pMenuTable)
      usr::send_message(client, kvp::WM_MDISETMENU, reinterpret_cast<kvp::WPARAM>(saved),
                        reinterpret_cast<kvp::LPARAM>(m_pMenuTable->windowMenu));
  } else if (saved) {
    usr::set_menu(frame, saved);
  }
  m_menusMerged = false;
  usr::draw_menu_bar(frame);
  return kvp::ole::ole_set_menu_descriptor(nullptr, frame, nullptr, nullptr, nullptr);
}
