#pragma once
// Hooks of a thread's window-procedure calls (SetWindowsHookEx with
// WH_CALLWNDPROC for the calling thread): each hook sees a sent message
// just before its window's procedure runs and hands it on down the chain
// with call_next_hook_ex. The procedure that then runs is the window's
// procedure as the hooks left it.
#include <cstdint>

#include "platform/export.h"
#include "platform/user/user.h"

namespace kvp::usr {

constexpr std::int32_t WH_CALLWNDPROC = 4;
constexpr std::int32_t HC_ACTION = 0;

// What a WH_CALLWNDPROC hook gets as its long parameter.
struct CwpStruct {
  LPARAM lParam;
  WPARAM wParam;
  std::uint32_t message;
  HWND hwnd;
};

using HHOOK = void*;
using HOOKPROC = LRESULT (*)(std::int32_t code, WPARAM wParam, LPARAM lParam);

// Installs the hook at the head of the calling thread's chain. Only
// WH_CALLWNDPROC for the calling thread (thread 0 or its own id) is kept;
// anything else gives null.
KVP_API HHOOK set_windows_hook_ex(std::int32_t id, HOOKPROC proc, void* module, std::uint32_t thread);
KVP_API bool unhook_windows_hook_ex(HHOOK hook);
// The next hook of the chain after this one, or 0 when there is none.
KVP_API LRESULT call_next_hook_ex(HHOOK hook, std::int32_t code, WPARAM wParam, LPARAM lParam);

namespace detail {
// Runs the calling thread's chain for a sent message; false without hooks.
bool run_call_hooks(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// Whether the calling thread's chain has a hook.
bool has_call_hooks();
}  // namespace detail

}  // namespace kvp::usr
