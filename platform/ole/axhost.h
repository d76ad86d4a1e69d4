#pragma once
// ActiveX control hosting in a window (the class library's control
// hosting): a host object is attached to a container window, creates a
// control by its programmatic identifier or class id text, gives it the
// host as its client site, activates it in place over the window's client
// area and keeps it until the window is destroyed. The host subclasses the
// container window while it is attached: the control follows the window's
// size and takes the focus the window gets; other messages go to the
// window's procedure from before.
#include <cstdint>

#include "platform/com/com.h"
#include "platform/export.h"
#include "platform/storage/storage.h"
#include "platform/user/user.h"

namespace kvp::ole {

// {B6EA2051-048A-11D1-82B9-00C04FB9942E}
inline constexpr IID IID_IAxWinHostWindow = {0xB6EA2051, 0x048A, 0x11D1, {0x82, 0xB9, 0x00, 0xC0, 0x4F, 0xB9, 0x94, 0x2E}};

// The host of one container window.
class IAxWinHostWindow : public IUnknown {
 public:
  // Creates the control (a new reference in *control when asked) and
  // keeps it; a control held before is released first.
  virtual HRESULT CreateControlEx(const char16_t* name, HWND window, IStream* stream, IUnknown** control,
                                  REFIID sinkIid, IUnknown* sink) = 0;
  // The held control's interface.
  virtual HRESULT QueryControl(REFIID iid, void** out) = 0;

 protected:
  ~IAxWinHostWindow() = default;
};

// Makes the hosting available (registers what hosting needs); true.
KVP_API bool ax_win_init();
// The host attached to a window: a new reference, or E_FAIL without one.
KVP_API HRESULT ax_get_host(HWND window, IAxWinHostWindow** out);
// Attaches a host to the window and creates the control in it: the host
// and the control as new references when asked. CO_E_CLASSSTRING for an
// unknown name; the creation's failure otherwise (the host stays).
KVP_API HRESULT ax_create_control_ex(const char16_t* name, HWND window, IStream* stream, IUnknown** container,
                                     IUnknown** control, REFIID sinkIid, IUnknown* sink);
// Attaches a host to the window (or takes the one attached) and gives it a
// control made elsewhere, which it keeps as it keeps a created one (the
// host takes a reference of its own): the host as a new reference when
// asked. E_INVALIDARG without a control or a window.
KVP_API HRESULT ax_attach_control(IUnknown* control, HWND window, IUnknown** container);
// The host object that a window procedure installed by hosting stands for,
// or null for any other procedure.
KVP_API IUnknown* ax_host_of_proc(WNDPROC proc, HWND window);
// The window procedure of hosting: runs the host's messages and hands the
// others to the procedure the host replaced (host is what
// ax_host_of_proc answered).
KVP_API LRESULT ax_host_window_proc(IUnknown* host, HWND window, std::uint32_t message, WPARAM wParam,
                                    LPARAM lParam);

}  // namespace kvp::ole
