// The second build's ink-control creation and the container window's
// procedure.
#include "engine/hostbuild/rpinkhost.h"

#include <string>

#include "platform/com/classobj.h"
#include "platform/com/dispatch.h"
#include "platform/kernel/kernel.h"
#include "platform/ole/axhost.h"
#include "platform/user/hooks.h"

namespace {

// The creating thread's hook while a control is being created.
thread_local kvp::usr::HHOOK t_hook = nullptr;

kvp::WNDPROC procedure_of(kvp::HWND window) {
  return reinterpret_cast<kvp::WNDPROC>(kvp::usr::get_window_long_ptr(window, kvp::GWL_WNDPROC));
}

}  // namespace

kvp::LRESULT InkHostCallWndProcHook(std::int32_t code, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  // Windows asks a hook to pass a negative code on without looking at the message, so lParam is
  // not read here.
  if (code < 0) return kvp::usr::call_next_hook_ex(t_hook, code, wParam, lParam);
  const auto* call = reinterpret_cast<const kvp::usr::CwpStruct*>(lParam);
  const kvp::HWND window = call ? call->hwnd : nullptr;
  // The hook sees messages for every window of the thread. The property marks the one container
  // that is being given a control; windows without it are left alone.
  void* saved = window ? kvp::usr::get_prop(window, kRPInkOriginalProcProperty) : nullptr;
  if (saved) {
    const kvp::WNDPROC current = procedure_of(window);
    // Until hosting has subclassed the container, its procedure still equals the saved one, and
    // after the switch it is InkHostWndProc. Neither has a host object to look up, so both are
    // passed over.
    if (current != &InkHostWndProc && reinterpret_cast<void*>(current) != saved) {
      // Hosting's procedure: the host object it stands for replaces it.
      if (kvp::IUnknown* host = kvp::ole::ax_host_of_proc(current, window)) {
        // The host is stored before the procedure changes, because InkHostWndProc reads it from
        // the property for every message. In the other order a message could arrive with no host
        // to run.
        kvp::usr::set_prop(window, kRPInkHostProperty, host);
        kvp::usr::set_window_long_ptr(window, kvp::GWL_WNDPROC, reinterpret_cast<std::intptr_t>(&InkHostWndProc));
      }
    }
  }
  return kvp::usr::call_next_hook_ex(t_hook, code, wParam, lParam);
}

kvp::LRESULT InkHostWndProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  auto* host = static_cast<kvp::IUnknown*>(kvp::usr::get_prop(window, kRPInkHostProperty));
  return kvp::ole::ax_host_window_proc(host, window, message, wParam, lParam);
}

bool rpInkHostCreateControl(kvp::HWND container, const kvp::CLSID& clsid, kvp::IUnknown** control) {
  if (control) *control = nullptr;
  std::u16string progId;
  if (!container || kvp::FAILED(kvp::com::prog_id_from_clsid(clsid, &progId)) || progId.empty()) return false;
  // This must be in place before the hook starts, which compares against it to tell whether
  // hosting has taken the window over yet.
  kvp::usr::set_prop(container, kRPInkOriginalProcProperty, reinterpret_cast<void*>(procedure_of(container)));
  t_hook = kvp::usr::set_windows_hook_ex(kvp::usr::WH_CALLWNDPROC, &InkHostCallWndProcHook, nullptr,
                                         kvp::kernel::current_thread_id());
  kvp::IUnknown* made = nullptr;
  const kvp::HRESULT hr = kvp::ole::ax_create_control_ex(progId.c_str(), container, nullptr, nullptr, &made,
                                                         kvp::IID_NULL, nullptr);
  if (t_hook) kvp::usr::unhook_windows_hook_ex(t_hook);
  t_hook = nullptr;
  kvp::usr::remove_prop(container, kRPInkOriginalProcProperty);
  // The reference that creation returned goes to the caller, or is released here when the caller
  // passed no place for it.
  if (control) *control = made;
  else if (made) made->Release();
  return hr >= 0;
}
