// ActiveX control hosting in a container window.
#include "platform/ole/axhost.h"

#include <atomic>

#include "platform/com/classobj.h"
#include "platform/ole/oleobject.h"
#include "platform/user/input.h"

namespace kvp::ole {
namespace {

constexpr const char16_t* kHostProperty = u"KvAxHostWindow";

// Declared ahead because Attach needs its address, while its body needs the complete AxHost.
LRESULT host_proc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);

// Ties one control to one window. References are held by the window, from Attach to WM_NCDESTROY,
// and by callers that asked for the host. The control sees the host as its client site.
class AxHost final : public IAxWinHostWindow, public IOleClientSite {
 public:
  explicit AxHost(HWND window) : window_(window) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // IUnknown is reached through IAxWinHostWindow, as COM requires the same identity pointer on
    // each query. The casts matter because the two bases sit at different addresses in the object.
    if (iid == IID_IUnknown || iid == IID_IAxWinHostWindow) *out = static_cast<IAxWinHostWindow*>(this);
    else if (iid == IID_IOleClientSite) *out = static_cast<IOleClientSite*>(this);
    else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    // The count is kept in a local because the object may be gone once it has reached zero.
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // Takes a CLSID string, creates the control and hands it to Keep. The window, stream and sink
  // arguments are not used. A failure before Keep leaves the control held so far in place.
  HRESULT CreateControlEx(const char16_t* name, HWND, IStream*, IUnknown** control, REFIID, IUnknown*) override {
    if (control) *control = nullptr;
    if (!name || !name[0]) return E_INVALIDARG;
    CLSID clsid{};
    HRESULT hr = com::clsid_from_string(name, &clsid);
    if (FAILED(hr)) return hr;
    IUnknown* made = nullptr;
    hr = com::co_create_instance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                 reinterpret_cast<void**>(&made));
    // Success without an object is turned into E_FAIL, so made is not null from here on.
    if (FAILED(hr) || !made) return FAILED(hr) ? hr : E_FAIL;
    Keep(made);
    if (control) {
      // The reference from creation now belongs to the host, so the caller needs one of its own.
      made->AddRef();
      *control = made;
    }
    return S_OK;
  }
  // Keeps a control made elsewhere (the host takes a reference of its own).
  void AttachControl(IUnknown* made) {
    // Taken before Keep, which releases the control held so far: if that is the same object, this
    // reference keeps it alive.
    made->AddRef();
    Keep(made);
  }
  HRESULT QueryControl(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return control_ ? control_->QueryInterface(iid, out) : E_NOINTERFACE;
  }

  HRESULT SaveObject() override { return E_NOTIMPL; }
  HRESULT GetMoniker(std::uint32_t, std::uint32_t, IUnknown** moniker) override {
    if (moniker) *moniker = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetContainer(IOleContainer** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT ShowObject() override { return S_OK; }
  HRESULT OnShowWindow(std::int32_t) override { return S_OK; }
  HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }

  // Attached to the window: the window holds a reference and runs the
  // host's procedure.
  void Attach() {
    // This reference is the window's and is dropped in Handle at WM_NCDESTROY.
    AddRef();
    // Stored before the procedure is replaced, because host_proc finds the host through this
    // property. The pointer goes in as IAxWinHostWindow, and host_of must cast it back the same
    // way.
    usr::set_prop(window_, kHostProperty, static_cast<IAxWinHostWindow*>(this));
    previous_ = reinterpret_cast<WNDPROC>(usr::get_window_long_ptr(window_, GWL_WNDPROC));
    usr::set_window_long_ptr(window_, GWL_WNDPROC, reinterpret_cast<std::intptr_t>(&host_proc));
    // The window's first message through the host.
    usr::send_message(window_, WM_NULL, 0, 0);
  }

  // Resizing is passed to the control and then on to the earlier procedure. Focus handed to the
  // control's window ends here. WM_NCDESTROY takes the host apart.
  LRESULT Handle(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
    const WNDPROC previous = previous_;
    if (message == WM_SIZE || message == WM_SETFOCUS) {
      // The control follows the window's client area and takes the focus
      // the window gets.
      IOleInPlaceObject* inPlace = InPlaceObject();
      if (inPlace) {
        HWND own = nullptr;
        if (message == WM_SIZE) {
          gdi::Rect client{};
          usr::get_client_rect(window, &client);
          inPlace->SetObjectRects(&client, &client);
        } else if (SUCCEEDED(inPlace->GetWindow(&own)) && own && own != window) {
          // Released before the focus moves, since set_focus can send messages that run other
          // code. A control whose window is the host window itself is left out, so the focus is
          // not set to where it already is.
          inPlace->Release();
          usr::set_focus(own);
          return 0;
        }
        inPlace->Release();
      }
    }
    if (message == WM_NCDESTROY) {
      // The window goes: its procedure back (when it is still ours), the
      // control closed and let go, the window's reference dropped.
      if (reinterpret_cast<WNDPROC>(usr::get_window_long_ptr(window, GWL_WNDPROC)) != previous)
        usr::set_window_long_ptr(window, GWL_WNDPROC, reinterpret_cast<std::intptr_t>(previous));
      usr::remove_prop(window, kHostProperty);
      // Done here and not left to the destructor: a control holding a reference to its site would
      // otherwise keep the host alive, and the host the control.
      DropControl();
      const LRESULT r = previous ? usr::call_window_proc(previous, window, message, wParam, lParam)
                                 : usr::def_window_proc(window, message, wParam, lParam);
      // May delete the host, so it comes after the last use of its members, and the result is
      // returned from a local.
      Release();
      return r;
    }
    return previous ? usr::call_window_proc(previous, window, message, wParam, lParam)
                    : usr::def_window_proc(window, message, wParam, lParam);
  }

 private:
  // Private, so a host can be destroyed only through Release.
  ~AxHost() { DropControl(); }
  // The held control becomes the window's: its client site is the host and
  // it is active in place over the window's client area.
  void Keep(IUnknown* made) {
    // Takes over the caller's reference to made and lets go of the earlier control first, so at
    // most one is held.
    DropControl();
    control_ = made;
    IOleObject* object = nullptr;
    if (SUCCEEDED(made->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object))) && object) {
      // The site is set before activation, so that the control can already reach its host while it
      // handles the verb. A control without IOleObject is still held and can be queried, but is
      // not activated.
      object->SetClientSite(static_cast<IOleClientSite*>(this));
      gdi::Rect client{};
      usr::get_client_rect(window_, &client);
      object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(this), 0, window_, &client);
      object->Release();
    }
  }
  // Returns a new reference that the caller must release, or null when there is no control or it
  // lacks the interface.
  IOleInPlaceObject* InPlaceObject() const {
    IOleInPlaceObject* inPlace = nullptr;
    if (!control_ || FAILED(control_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace))))
      return nullptr;
    return inPlace;
  }
  void DropControl() {
    if (!control_) return;
    IOleObject* object = nullptr;
    if (SUCCEEDED(control_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object))) && object) {
      // Closed while it still has its site, then detached, so the control keeps no pointer to a
      // host that may be going away.
      object->Close(OLECLOSE_NOSAVE);
      object->SetClientSite(nullptr);
      object->Release();
    }
    control_->Release();
    control_ = nullptr;
  }

  // Starts at 1 for the code that creates the host.
  std::atomic<std::uint32_t> refs_{1};
  HWND window_;
  WNDPROC previous_ = nullptr;
  IUnknown* control_ = nullptr;
};

// Adds no reference, and gives null for a window without the property. The inner cast repeats the
// type Attach stored, because a void pointer cannot be adjusted between bases.
AxHost* host_of(HWND window) {
  return static_cast<AxHost*>(static_cast<IAxWinHostWindow*>(usr::get_prop(window, kHostProperty)));
}

// The window's host (a new reference), attached first when it has none.
AxHost* attached_host(HWND window) {
  AxHost* host = host_of(window);
  if (host) {
    host->AddRef();
    return host;
  }
  host = new AxHost(window);
  // A new host leaves here with two references: one from construction for the caller, one taken by
  // Attach for the window.
  host->Attach();
  return host;
}

LRESULT host_proc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  AxHost* host = host_of(window);
  // The property is removed during WM_NCDESTROY, so a message arriving without it gets the default
  // handling.
  if (!host) return usr::def_window_proc(window, message, wParam, lParam);
  return host->Handle(window, message, wParam, lParam);
}

}  // namespace

bool ax_win_init() { return true; }

HRESULT ax_get_host(HWND window, IAxWinHostWindow** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  AxHost* host = window ? host_of(window) : nullptr;
  if (!host) return E_FAIL;
  // The caller owns this reference. A window that has no host yet gives E_FAIL and is not given
  // one here.
  host->AddRef();
  *out = host;
  return S_OK;
}

HRESULT ax_create_control_ex(const char16_t* name, HWND window, IStream* stream, IUnknown** container,
                             IUnknown** control, REFIID sinkIid, IUnknown* sink) {
  if (container) *container = nullptr;
  if (control) *control = nullptr;
  if (!window || !usr::is_window(window)) return E_INVALIDARG;
  AxHost* host = attached_host(window);
  const HRESULT hr = host->CreateControlEx(name, window, stream, control, sinkIid, sink);
  // The reference from attached_host passes to the caller, or is released when container is null,
  // leaving the window's own. This does not depend on hr, so container is filled even when
  // creating the control fails.
  if (container) *container = static_cast<IAxWinHostWindow*>(host);
  else host->Release();
  return hr;
}

HRESULT ax_attach_control(IUnknown* control, HWND window, IUnknown** container) {
  if (container) *container = nullptr;
  if (!control) return E_INVALIDARG;
  if (!window || !usr::is_window(window)) return E_INVALIDARG;
  AxHost* host = attached_host(window);
  // The host adds its own reference, so the caller still owns the one it came with.
  host->AttachControl(control);
  if (container) *container = static_cast<IAxWinHostWindow*>(host);
  else host->Release();
  return S_OK;
}

// Returns a borrowed pointer, with no reference added, and null when proc is not the host's
// procedure or the window has no host.
IUnknown* ax_host_of_proc(WNDPROC proc, HWND window) {
  if (proc != &host_proc || !window) return nullptr;
  return static_cast<IAxWinHostWindow*>(host_of(window));
}

LRESULT ax_host_window_proc(IUnknown* host, HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (!host) return usr::def_window_proc(window, message, wParam, lParam);
  // The cast is unchecked: host must be an AxHost's IUnknown reached through IAxWinHostWindow, as
  // ax_host_of_proc returns it. The message goes straight to Handle, without the property lookup.
  return static_cast<AxHost*>(static_cast<IAxWinHostWindow*>(host))->Handle(window, message, wParam, lParam);
}

}  // namespace kvp::ole
