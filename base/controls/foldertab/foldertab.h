#pragma once
// The folder-tab control "KVTabCtrl120": a strip of equally wide tabs across
// the top of a window, each owning one child window (its folder), of which
// only the selected tab's folder is shown.
#include <cstdint>

#include "base/export.h"
#include "platform/user/user.h"

// Messages (wParam the tab's key).
constexpr std::uint32_t KVTAB_ADDTAB = 1224, KVTAB_REMOVETAB = 1225, KVTAB_SETFOLDER = 1226, KVTAB_REFRESH = 1227,
                        KVTAB_SELECTTAB = 1228, KVTAB_BROADCAST = 1229, KVTAB_GETSELECTED = 1230,
                        KVTAB_SENDTOSELECTED = 1231;
// Notifications to the parent (wParam the key, lParam the tab record) and the folders' layout message.
constexpr std::uint32_t KVTAB_N_SELCHANGING = 1244, KVTAB_N_CREATEFOLDER = 1245, KVTAB_LAYOUT = 1246;

// The caller's tab record (32 bytes on the platform's 32-bit layout: the
// text, flags, key, the tab rectangle and the folder window).
struct KVTabCtrlItem {
  char16_t* text;
  std::uint32_t flags;  // 0x1 selected, 0x200 a folder was given
  std::uint32_t key;
  std::int32_t left, top, right, bottom;
  kvp::HWND folder;
};

// What KVTabMsgAllChildren receives: an unread field, then the message to send.
struct KVTabBroadcast {
  std::uint32_t unused;
  std::uint32_t message;
  kvp::WPARAM wParam;
  kvp::LPARAM lParam;
};

extern "C" {

KVSHARED_API kvp::LRESULT kvTabProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
KVSHARED_API std::int32_t KVTabMsgAllChildren(kvp::HWND window, kvp::LPARAM broadcast);
KVSHARED_API std::int32_t KVTabCloseChildWindows(kvp::HWND window, kvp::LPARAM unused);
KVSHARED_API std::int32_t KVTabShowChildWindows(kvp::HWND window, kvp::LPARAM command);
KVSHARED_API std::int32_t kvTabHardLink(void);

}  // extern "C"

namespace kvshared::foldertab {

// 1 when the class registered under the module; the reverse, with the class's brush.
std::int32_t KVTabCtrl_Register(kvp::HINSTANCE module);
void KVTabCtrl_Unregister(kvp::HINSTANCE module);

}  // namespace kvshared::foldertab
