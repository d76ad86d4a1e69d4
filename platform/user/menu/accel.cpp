// Accelerator tables and their translation of key messages into commands.
#include "platform/user/menu/menu_internal.h"

namespace kvp::usr {

using namespace detail;

namespace {
// Keeps accelerator tables as shared vectors behind handles and turns matching key messages into
// commands. Callers copy the shared pointer under the lock and then work without it, so a table
// destroyed while its command is being handled stays alive until the loop is done with it. The
// first entry that matches decides the outcome, and its command is sent after the menu lock has
// been released.
std::shared_ptr<std::vector<Accel>> table_of(HACCEL table) {
  Lock lock;
  return menu::table().accels.get_shared(hv(table));
}
// The high bit tells whether the key is held; the toggle bit is masked away.
bool down(std::int32_t vk) { return (get_key_state(vk) & 0x8000) != 0; }
}  // namespace

HACCEL create_accelerator_table(const Accel* entries, std::int32_t count) {
  if (!entries || count <= 0) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The entries are copied, so the caller may free its array at once.
  auto t = std::make_shared<std::vector<Accel>>(entries, entries + count);
  Lock lock;
  const std::uint32_t h = menu::table().accels.add(std::move(t));
  if (!h) set_error(ERROR_NOT_ENOUGH_MEMORY);
  return reinterpret_cast<HACCEL>(static_cast<std::uintptr_t>(h));
}

bool destroy_accelerator_table(HACCEL table) {
  Lock lock;
  if (!menu::table().accels.remove(hv(table))) {
    set_error(ERROR_INVALID_ACCEL_HANDLE);
    return false;
  }
  return true;
}

std::int32_t copy_accelerator_table(HACCEL table, Accel* out, std::int32_t count) {
  auto t = table_of(table);
  if (!t) {
    set_error(ERROR_INVALID_ACCEL_HANDLE);
    return 0;
  }
  // Without a buffer the result is the number of entries, which lets a caller size its array
  // first.
  if (!out) return static_cast<std::int32_t>(t->size());
  const std::int32_t n = std::min<std::int32_t>(count, static_cast<std::int32_t>(t->size()));
  for (std::int32_t i = 0; i < n; ++i) out[i] = (*t)[static_cast<std::size_t>(i)];
  // A negative count copies nothing and is reported as 0.
  return n < 0 ? 0 : n;
}

// Returns true when the message was consumed, even if no command was sent; the caller should then
// neither translate nor dispatch it.
bool translate_accelerator(HWND window, HACCEL table, const Message* message) {
  if (!message) return false;
  auto t = table_of(table);
  if (!t) {
    set_error(ERROR_INVALID_ACCEL_HANDLE);
    return false;
  }
  if (!is_window(window)) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  const std::uint32_t msg = message->message;
  const bool keyDown = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
  const bool character = msg == WM_CHAR || msg == WM_SYSCHAR;
  if (!keyDown && !character) return false;
  const bool shift = down(VK_SHIFT), ctrl = down(VK_CONTROL), alt = down(VK_MENU);
  const auto key = static_cast<std::uint32_t>(message->wParam);
  for (const Accel& a : *t) {
    if (a.fVirt & FVIRTKEY) {
      if (!keyDown || a.key != key) continue;
      // Modifiers must match exactly: an entry for Ctrl+S ignores Ctrl+Shift+S, so both can stand
      // in one table.
      if (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != ctrl ||
          ((a.fVirt & FALT) != 0) != alt) {
        continue;
      }
    } else {
      if (!character || a.key != key) continue;
      // Character entries don't look at Shift or Ctrl, since the character already reflects them.
      // Alt is told by the message kind.
      if (((a.fVirt & FALT) != 0) != (msg == WM_SYSCHAR)) continue;
    }
    // A grayed item of the window's menu takes the key and sends nothing.
    bool grayed = false, sys = false;
    {
      Lock lock;
      if (Window* w = win(window)) {
        if (!(w->style & WS_CHILD) && w->id) {
          menu::Found f = menu::find_item(menu::table().menus.get(static_cast<std::uint32_t>(w->id)), a.cmd, false);
          if (f.menu) grayed = (f.menu->items[f.index].state & (MF_GRAYED | MF_DISABLED)) != 0;
        }
        // The system menu is looked up second, so an id present in both menus takes its grayed
        // state from here and goes out as a system command.
        auto it = menu::table().systemMenus.find(w->self);
        if (it != menu::table().systemMenus.end()) {
          menu::Found f = menu::find_item(menu::table().menus.get(it->second), a.cmd, false);
          if (f.menu) {
            sys = true;
            grayed = (f.menu->items[f.index].state & (MF_GRAYED | MF_DISABLED)) != 0;
          }
        }
      }
    }
    // Covers system command ids that the window's system menu doesn't hold, or a window that has
    // no such menu yet.
    if (!sys && a.cmd >= SC_SIZE) sys = true;  // the system commands
    if (!grayed) {
      if (sys) {
        send_message(window, WM_SYSCOMMAND, a.cmd, 0);
      } else {
        // The 1 in the high word marks the command as coming from an accelerator; a menu choice
        // has 0 there.
        send_message(window, WM_COMMAND, make_wparam(a.cmd, 1), 0);
      }
    }
    return true;
  }
  return false;
}

}  // namespace kvp::usr
