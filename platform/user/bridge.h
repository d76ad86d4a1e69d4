#pragma once
// The bridge between the window managers of the user's processes: a per-user
// folder (XDG_RUNTIME_DIR/kvplatform, else /tmp/kvplatform-<uid>, made 0700
// and refused unless the user owns it and nobody else may write in it) that
// holds the table of global atoms and one socket endpoint per process that
// publishes windows.
#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/user/user.h"

namespace kvp::usr {

// The folder (made on first use); tests set their own (empty: the default).
KVP_API std::u16string bridge_folder();
KVP_API void set_bridge_folder(const std::u16string& folder);

}  // namespace kvp::usr

namespace kvp::usr {

// The lParam of WM_COPYDATA.
struct CopyDataStruct {
  std::uintptr_t dwData;
  std::uint32_t cbData;
  void* lpData;
};

// Blocks of WM_COPYDATA larger than this are refused before they are read.
constexpr std::uint32_t kCopyDataLimit = 64u << 20;
// A send to a window of another process without a time-out of its own gives
// up after this long.
constexpr std::uint32_t kBridgeSendTimeout = 30000;

// Makes a top-level window of this process reachable from the user's other
// processes (starting this process's endpoint). Only published windows can
// be found or sent to from outside. A window of this process named in the
// wParam of a WM_COPYDATA or WM_DDE_ message sent or posted to another
// process is published with it, so that the partner can answer.
KVP_API bool publish_window(HWND window);
KVP_API bool unpublish_window(HWND window);

// The process whose window sent the WM_COPYDATA (or other message) being
// handled on this thread; 0 when it came from this process.
KVP_API std::uint32_t bridged_sender_pid();
inline std::uint32_t copydata_sender_pid() { return bridged_sender_pid(); }

// The process of a window: this process's id for its own windows, the
// peer's for a foreign window's handle, 0 for a handle that is neither.
KVP_API std::uint32_t window_process_id(HWND window);

// What crosses to other processes: WM_NULL, WM_CLOSE, WM_SYSCOMMAND,
// WM_COPYDATA (the record and its block copied), the WM_DDE_ messages (a
// global block named in one is copied into the receiver, which owns the
// copy; atoms cross as they are, being global), and messages from WM_USER
// up whose parameters are plain numbers. Other messages carry pointers and
// fail (ERROR_INVALID_PARAMETER). A peer that has gone makes the send fail
// at once (ERROR_INVALID_WINDOW_HANDLE); a stuck one, after the time-out
// (ERROR_TIMEOUT). While a send waits, the thread handles the messages sent
// to it, so the partner may answer during the send.

}  // namespace kvp::usr
