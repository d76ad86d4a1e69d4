// The interface sub-objects of a site and the exported site interface.
#include "vm/ole/site/kvroisite.h"

#include "base/memory/kvstg.h"
#include "platform/com/runtime.h"
#include "platform/ui/input.h"
#include "vm/ole/kvoleappdata.h"
#include "vm/ole/kvroiapp.h"
#include "vm/ole/kvroidocwnd.h"
#include "vm/ole/kvroihost.h"
#include "vm/ole/site/kvroiscope.h"

using kvp::HRESULT;
using kvp::gdi::Rect;
using namespace kvvm::ole;

namespace {

// Read as two signed 16-bit halves this is -4008 and -9; the -9 is the code that packed() falls
// back to.
constexpr std::uint32_t kNullSite = 0xF058FFF7u;
constexpr HRESULT INPLACE_E_NOTOOLSPACE = static_cast<HRESULT>(0x800401A1u);

using kvvm::ole::detail::WaitCursor;

// The packed answer of a status, with the script codes that the entry tells apart.
std::uint32_t packed(std::int32_t status, std::initializer_list<std::pair<std::int32_t, std::int32_t>> codes = {}) {
  // Success stays a plain 0. Any other status gets code -9 unless the table names it: kVerbNotNow
  // from Activate becomes pack(kVerbNotNow, -5), while a status outside that table becomes
  // pack(status, -9).
  if (status == 0) return 0;
  std::int32_t code = -9;
  for (const auto& [from, to] : codes) {
    if (from == status) code = to;
  }
  return pack(status, code);
}

// The error slot of a container call, for the sub-objects that hand it on.
template <class Call>
HRESULT ask(KVROICONTROL* site, Call call) {
  // Without a container the call fails. Otherwise a positive err overrides the HRESULT, so S_OK
  // with err 5 gives E_FAIL, and E_NOTIMPL with err 0 turns into S_OK, so that a container may
  // leave a notice unhandled without failing the object.
  if (!site || !site->ClientSite()) return kvp::E_FAIL;
  std::int32_t err = 0;
  const HRESULT hr = call(site->ClientSite(), &err);
  return err > 0 ? kvp::E_FAIL : (hr == kvp::E_NOTIMPL ? kvp::S_OK : hr);
}

}  // namespace

// ---- IOleClientSite ----

HRESULT KVROICLIENTSITE::QueryInterface(kvp::REFIID iid, void** out) {
  // The sub-objects have no identity or count of their own: queries and references go to the site,
  // so an object holding this pointer holds a COM reference on the site.
  if (!m_site) return kvp::E_FAIL;
  return m_site->QueryInterface(iid, out);
}
std::uint32_t KVROICLIENTSITE::AddRef() { return m_site ? m_site->ComAddRef() : 0; }
std::uint32_t KVROICLIENTSITE::Release() { return m_site ? m_site->ComRelease() : 0; }
HRESULT KVROICLIENTSITE::SaveObject() {
  if (!m_site) return kvp::E_FAIL;
  const std::int32_t s = m_site->Save(1);
  // The container is told whether or not the save worked; only the return value carries the
  // outcome. The advise sink calls the same container method with 8 instead of 11.
  m_site->TellContainer(&IROIClientSite::OnSave, 11);
  return s == 0 ? kvp::S_OK : kvp::E_FAIL;
}
HRESULT KVROICLIENTSITE::GetMoniker(std::uint32_t, std::uint32_t, kvp::IUnknown** moniker) {
  // Clears the out pointer before refusing, so the object does not read a stale moniker.
  if (moniker) *moniker = nullptr;
  return kvp::E_NOTIMPL;
}
HRESULT KVROICLIENTSITE::GetContainer(kvp::IOleContainer** out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  KVROIAPPLICATION* app = KVROI_GetThreadData();
  // The container is found through the site's document window, which has to be set and registered
  // with this thread's application. Each missing link gives E_NOINTERFACE with the out pointer
  // already null.
  if (!m_site || !app || !m_site->m_docWindow) return kvp::E_NOINTERFACE;
  KVROIDOCWINDOW* doc = app->GetDocWindow(app->FindDocWindow(m_site->m_docWindow));
  KVROICONTAINER* container = doc ? doc->Container() : nullptr;
  if (!container) return kvp::E_NOINTERFACE;
  *out = container;
  return kvp::S_OK;
}
HRESULT KVROICLIENTSITE::ShowObject() { return kvp::S_OK; }
HRESULT KVROICLIENTSITE::OnShowWindow(std::int32_t) {
  // The show flag is ignored: opening and closing the object's own window both count as a change
  // of view.
  if (m_site) m_site->ViewChanged();
  return kvp::S_OK;
}
// The object's new extent, at the site's position, goes to its in-place
// rectangles: S_OK once passed on.
HRESULT KVROICLIENTSITE::RequestNewObjectLayout() {
  if (!m_site) return kvp::E_FAIL;
  kvp::IViewObject2* view = m_site->m_pViewObject2;
  if (!view) return kvp::E_FAIL;
  kvp::SIZEL extent{};
  // Index -1 asks for the whole content. The extent comes back in HIMETRIC units, 2540 to the
  // inch.
  const HRESULT hr = view->GetExtent(m_site->m_formatEtc.dwAspect, -1, nullptr, &extent);
  if (kvp::FAILED(hr)) return hr;
  kvp::HWND doc = nullptr;
  m_site->DocWindow(&doc);
  std::int32_t dx = 96, dy = 96;
  kvvm::ole::device_dpi(doc, &dx, &dy);
  const Rect& at = m_site->m_rcPos;
  // Multiplying before dividing keeps the fraction until the end. With left 10, an extent of 5080
  // and 96 dots per inch, the width is 5080 * 96 / 2540 = 192 and right is 202.
  const Rect position{at.left, at.top, at.left + extent.cx * dx / 2540, at.top + extent.cy * dy / 2540};
  Rect clip{};
  // Without a clip rectangle nothing is moved and the object is told so, whereas OnPosRectChange
  // falls back to the position itself.
  if (m_site->ClippingRectangle(&clip) != 0) return kvp::E_FAIL;
  m_site->InPlaceSetObjectRects(&position, &clip);
  return kvp::S_OK;
}

// ---- IAdviseSink ----

HRESULT KVROIADVISESINK::QueryInterface(kvp::REFIID iid, void** out) {
  if (!m_site) return kvp::E_FAIL;
  return m_site->QueryInterface(iid, out);
}
std::uint32_t KVROIADVISESINK::AddRef() { return m_site ? m_site->ComAddRef() : 0; }
std::uint32_t KVROIADVISESINK::Release() { return m_site ? m_site->ComRelease() : 0; }
void KVROIADVISESINK::OnDataChange(kvp::FORMATETC*, kvp::STGMEDIUM*) {
  // Changes that arrive while m_resizing is set are dropped, not kept for later. The same test
  // guards OnViewChange.
  if (m_site && !m_site->m_resizing) m_site->PostNotify(6);
}
void KVROIADVISESINK::OnViewChange(std::uint32_t, std::int32_t) {
  if (!m_site || m_site->m_resizing) return;
  // The site's own view is marked as changed before the container hears of it, so a container that
  // reacts at once finds the site up to date.
  m_site->ViewChanged();
  m_site->TellContainer(&IROIClientSite::OnViewChange, 7);
}
void KVROIADVISESINK::OnRename(kvp::IUnknown*) {
  // Unlike data and view changes, rename, save and close are passed on even during a resize.
  if (m_site) m_site->TellContainer(&IROIClientSite::OnRename, 9);
}
void KVROIADVISESINK::OnSave() {
  if (m_site) m_site->TellContainer(&IROIClientSite::OnSave, 8);
}
void KVROIADVISESINK::OnClose() {
  if (m_site) m_site->TellContainer(&IROIClientSite::OnClose, 10);
}

// ---- IOleInPlaceSite ----

HRESULT KVROIINPLACESITE::QueryInterface(kvp::REFIID iid, void** out) {
  if (!m_site) return kvp::E_FAIL;
  return m_site->QueryInterface(iid, out);
}
std::uint32_t KVROIINPLACESITE::AddRef() { return m_site ? m_site->ComAddRef() : 0; }
std::uint32_t KVROIINPLACESITE::Release() { return m_site ? m_site->ComRelease() : 0; }
HRESULT KVROIINPLACESITE::GetWindow(kvp::HWND* out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  if (!m_site) return kvp::E_FAIL;
  // Starting from 1 makes the document window the answer unless an ActiveX control's site replies
  // with an explicit 0; only then does the site's own window become the parent.
  std::int32_t prefer = 1;
  if (m_site->m_isOCX && m_site->PreferSiteWindow(&prefer) == 0 && prefer == 0)
    return m_site->Window(out) == 0 ? kvp::S_OK : kvp::E_FAIL;
  return m_site->DocWindow(out) == 0 ? kvp::S_OK : kvp::E_FAIL;
}
HRESULT KVROIINPLACESITE::ContextSensitiveHelp(std::int32_t) { return kvp::E_NOTIMPL; }
HRESULT KVROIINPLACESITE::CanInPlaceActivate() {
  if (!m_site) return kvp::E_FAIL;
  // Only an embedding shown as content activates in place.
  return m_site->m_linkKind != 1 && m_site->m_displayType != 0 ? kvp::S_OK : kvp::S_FALSE;
}
HRESULT KVROIINPLACESITE::OnInPlaceActivate() {
  if (!m_site) return kvp::E_FAIL;
  // The flag is set before the container is called, so code the container runs in response already
  // sees the site as active.
  m_site->m_inPlaceActive = 1;
  // Queried only when not yet held: OnInPlaceDeactivate keeps the pointer, so a second activation
  // reuses it and takes no further reference.
  if (!m_site->m_pInPlaceObject && m_site->m_pOleObject)
    m_site->m_pOleObject->QueryInterface(kvp::IID_IOleInPlaceObject,
                                         reinterpret_cast<void**>(&m_site->m_pInPlaceObject));
  // The container's answer is not used; the notice is reported as accepted even if the container
  // fails it.
  ask(m_site, [](IROIClientSite* c, std::int32_t* err) { return c->OnInPlaceActivate(err); });
  return kvp::S_OK;
}
HRESULT KVROIINPLACESITE::OnUIActivate() {
  if (!m_site) return kvp::E_FAIL;
  m_site->m_uiActive = 1;
  // An ActiveX control's activation only sets the flag and is not passed to the container, while
  // OnUIDeactivate is passed on for both kinds.
  if (!m_site->m_isOCX) ask(m_site, [](IROIClientSite* c, std::int32_t* err) { return c->OnUIActivate(err); });
  return kvp::S_OK;
}
HRESULT KVROIINPLACESITE::GetWindowContext(kvp::IOleInPlaceFrame** frame, kvp::IOleInPlaceUIWindow** doc,
                                           Rect* position, Rect* clip, kvp::OLEINPLACEFRAMEINFO* info) {
  return m_site ? m_site->GetWindowContext(frame, doc, position, clip, info) : kvp::E_FAIL;
}
HRESULT KVROIINPLACESITE::Scroll(kvp::gdi::Size) {
  // The distance is not handed on: the container's Scroll receives only the error slot.
  return ask(m_site, [](IROIClientSite* c, std::int32_t* err) { return c->Scroll(err); });
}
HRESULT KVROIINPLACESITE::OnUIDeactivate(std::int32_t) {
  if (!m_site) return kvp::E_FAIL;
  m_site->m_uiActive = 0;
  // Gives back the reference SetActiveObject took. Setting the pointer to null afterwards means
  // that a later SetActiveObject call does not release it a second time.
  if (m_site->m_pInPlaceActiveObject) m_site->m_pInPlaceActiveObject->Release();
  m_site->m_pInPlaceActiveObject = nullptr;
  ask(m_site, [](IROIClientSite* c, std::int32_t* err) { return c->OnUIDeactivate(err); });
  m_site->m_cacheDirty = true;
  // The container's menu comes back when the object's shared menu was shown.
  const HRESULT restored = m_site->m_isOCX ? kvp::S_OK : m_site->RestoreMenus();
  // The window is forgotten even when the menus could not be restored; that failure is still what
  // the object receives.
  m_site->m_hwndInPlace = nullptr;
  return restored;
}
HRESULT KVROIINPLACESITE::OnInPlaceDeactivate() {
  if (!m_site) return kvp::E_FAIL;
  // Clears only the active flag. The in-place object pointer stays for the next activation.
  m_site->m_inPlaceActive = 0;
  ask(m_site, [](IROIClientSite* c, std::int32_t* err) { return c->OnInPlaceDeactivate(err); });
  return kvp::S_OK;
}
HRESULT KVROIINPLACESITE::DiscardUndoState() {
  // Goes through ask, so a container that answers E_NOTIMPL still gives the object S_OK.
  return ask(m_site, [](IROIClientSite* c, std::int32_t* err) { return c->DiscardUndoState(err); });
}
HRESULT KVROIINPLACESITE::DeactivateAndUndo() {
  return ask(m_site, [](IROIClientSite* c, std::int32_t* err) { return c->DeactivateAndUndo(err); });
}
HRESULT KVROIINPLACESITE::OnPosRectChange(const Rect* position) {
  if (!m_site || !position) return kvp::E_FAIL;
  // The container is consulted only for an embedding with size mode 0, and its answer is not
  // looked at: the rectangles below are set in either case, because an object that asks for a new
  // position waits for that call.
  if (!m_site->m_isOCX && m_site->m_sizeMode == 0)
    ask(m_site, [position](IROIClientSite* c, std::int32_t* err) { return c->OnPosRectChange(position, err); });
  Rect clip{};
  // With no clipping rectangle, clipping to the requested position shows the object in full.
  if (m_site->ClippingRectangle(&clip) != 0) clip = *position;
  m_site->InPlaceSetObjectRects(position, &clip);
  return kvp::S_OK;
}

// ---- IOleInPlaceFrame and IOleInPlaceUIWindow ----

HRESULT KVROIINPLACEFRAME::QueryInterface(kvp::REFIID iid, void** out) {
  if (!m_site) return kvp::E_FAIL;
  if (!out) return kvp::E_POINTER;
  // One class serves as both the frame and the document window, told apart by m_isFrame. The
  // interfaces in this test derive from each other in a single line, so one pointer fits them all.
  // A document window asked for the frame interface passes the query to the site instead.
  if (iid == kvp::IID_IUnknown || iid == kvp::IID_IOleWindow || iid == kvp::IID_IOleInPlaceUIWindow ||
      (m_isFrame && iid == kvp::IID_IOleInPlaceFrame)) {
    *out = static_cast<kvp::IOleInPlaceFrame*>(this);
    AddRef();
    return kvp::S_OK;
  }
  // The room is a separate sub-object of the site. Adding the reference here is correct because
  // its Release drops the same site count.
  if (m_isFrame && iid == IID_IFNClientRoom) {
    *out = static_cast<IFNClientRoom*>(&m_site->m_frameRoom);
    AddRef();
    return kvp::S_OK;
  }
  return m_site->QueryInterface(iid, out);
}
std::uint32_t KVROIINPLACEFRAME::AddRef() { return m_site ? m_site->ComAddRef() : 0; }
std::uint32_t KVROIINPLACEFRAME::Release() { return m_site ? m_site->ComRelease() : 0; }
HRESULT KVROIINPLACEFRAME::GetWindow(kvp::HWND* out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  if (!m_site) return kvp::E_FAIL;
  return (m_isFrame ? m_site->FrameWindow(out) : m_site->DocWindow(out)) == 0 ? kvp::S_OK : kvp::E_FAIL;
}
HRESULT KVROIINPLACEFRAME::ContextSensitiveHelp(std::int32_t enter) {
  return ask(m_site, [enter](IROIClientSite* c, std::int32_t* err) { return c->ContextSensitiveHelp(enter, err); });
}
HRESULT KVROIINPLACEFRAME::GetBorder(Rect* out) {
  if (!out) return kvp::E_POINTER;
  // Copied to a local so that the lambda need not capture this.
  const bool frame = m_isFrame;
  return ask(m_site, [out, frame](IROIClientSite* c, std::int32_t* err) {
    return frame ? c->FrameRectangle(out, err) : c->WindowRectangle(out, err);
  });
}
HRESULT KVROIINPLACEFRAME::RequestBorderSpace(const Rect* widths) {
  // Absent widths are refused here, whereas SetBorderSpace takes them as giving up the space.
  if (!m_site || !m_site->ClientSite() || !widths) return INPLACE_E_NOTOOLSPACE;
  std::int32_t err = 0;
  if (m_isFrame) m_site->ClientSite()->CheckFrameBorder(widths, &err);
  else m_site->ClientSite()->CheckWindowBorder(widths, &err);
  // Only a positive err refuses; the HRESULT is not looked at. Nothing is stored yet, as this call
  // only asks and SetBorderSpace does the claiming.
  return err > 0 ? INPLACE_E_NOTOOLSPACE : kvp::S_OK;
}
HRESULT KVROIINPLACEFRAME::SetBorderSpace(const Rect* widths) {
  // No widths: the object keeps no space in the frame.
  if (!widths) {
    // Only the frame's widths are remembered, so for a document window this has no effect. The
    // container is not told in either case.
    if (m_site && m_isFrame) m_site->m_frameBorder = Rect{};
    return kvp::S_OK;
  }
  if (!m_site || !m_site->ClientSite()) return INPLACE_E_NOTOOLSPACE;
  std::int32_t err = 0;
  if (m_isFrame) m_site->ClientSite()->SetFrameBorder(widths, &err);
  else m_site->ClientSite()->SetWindowBorder(widths, &err);
  if (err > 0) return INPLACE_E_NOTOOLSPACE;
  // Stored only after the container agreed, because AdjustClientRect subtracts these widths from
  // the client area and refused space must not be taken from it.
  if (m_isFrame) m_site->m_frameBorder = *widths;
  return kvp::S_OK;
}

// ---- The frame's room for its client window ----

HRESULT KVROIFRAMEROOM::QueryInterface(kvp::REFIID iid, void** out) {
  if (!m_site) return kvp::E_FAIL;
  if (!out) return kvp::E_POINTER;
  // Asked for IUnknown, the room answers with itself, not with the site.
  if (iid == kvp::IID_IUnknown || iid == IID_IFNClientRoom) {
    *out = static_cast<IFNClientRoom*>(this);
    AddRef();
    return kvp::S_OK;
  }
  return m_site->QueryInterface(iid, out);
}
std::uint32_t KVROIFRAMEROOM::AddRef() { return m_site ? m_site->ComAddRef() : 0; }
std::uint32_t KVROIFRAMEROOM::Release() { return m_site ? m_site->ComRelease() : 0; }
HRESULT KVROIFRAMEROOM::GetWindow(kvp::HWND* out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  if (!m_site) return kvp::E_FAIL;
  return m_site->FrameWindow(out) == 0 ? kvp::S_OK : kvp::E_FAIL;
}
HRESULT KVROIFRAMEROOM::AdjustClientRect(Rect* room) {
  if (!room) return kvp::E_POINTER;
  if (!m_site) return kvp::E_FAIL;
  // The border holds widths, not coordinates. A room of 0, 0, 800, 600 with a border of 0, 30, 0,
  // 20 (left, top, right, bottom) shrinks to 0, 30, 800, 580.
  const Rect& b = m_site->m_frameBorder;
  room->left += b.left;
  room->top += b.top;
  room->right -= b.right;
  room->bottom -= b.bottom;
  return kvp::S_OK;
}
HRESULT KVROIINPLACEFRAME::SetActiveObject(kvp::IOleInPlaceActiveObject* object, const char16_t*) {
  if (!m_site) return kvp::E_FAIL;
  // The document window accepts the call without recording anything; the active object is tracked
  // through the frame alone.
  if (!m_isFrame) return kvp::S_OK;
  // The new reference is taken before the old one is released, so setting the same object again
  // cannot drop its last reference in between.
  if (object) object->AddRef();
  if (m_site->m_pInPlaceActiveObject) m_site->m_pInPlaceActiveObject->Release();
  m_site->m_pInPlaceActiveObject = object;
  // Reset first, so an object that fails GetWindow, or a null object, leaves no window of the
  // previous one behind.
  m_site->m_hwndInPlace = nullptr;
  if (object) object->GetWindow(&m_site->m_hwndInPlace);
  // The active object's window comes to the top among its siblings; an
  // ActiveX control's window keeps its place.
  if (m_site->m_hwndInPlace && !m_site->m_isOCX)
    kvp::usr::set_window_pos(m_site->m_hwndInPlace, kvp::HWND_TOP, 0, 0, 0, 0,
                             kvp::SWP_NOMOVE | kvp::SWP_NOSIZE | kvp::SWP_NOACTIVATE);
  return kvp::S_OK;
}
HRESULT KVROIINPLACEFRAME::InsertMenus(kvp::HMENU shared, kvp::OLEMENUGROUPWIDTHS* widths) {
  return m_site ? m_site->InsertMenus(shared, widths) : kvp::E_FAIL;
}
HRESULT KVROIINPLACEFRAME::SetMenu(kvp::HMENU shared, void* descriptor, kvp::HWND activeObject) {
  return m_site ? m_site->SetMenu(shared, descriptor, activeObject) : kvp::E_FAIL;
}
HRESULT KVROIINPLACEFRAME::RemoveMenus(kvp::HMENU shared) { return m_site ? m_site->RemoveMenus(shared) : kvp::E_FAIL; }
HRESULT KVROIINPLACEFRAME::SetStatusText(const char16_t* text) {
  return ask(m_site, [text](IROIClientSite* c, std::int32_t* err) { return c->SetStatusText(text, err); });
}
HRESULT KVROIINPLACEFRAME::EnableModeless(std::int32_t enable) {
  return ask(m_site, [enable](IROIClientSite* c, std::int32_t* err) { return c->EnableModeless(enable, err); });
}
HRESULT KVROIINPLACEFRAME::TranslateAccelerator(kvp::usr::Message* msg, std::uint16_t id) {
  if (!m_site || !m_site->ClientSite()) return kvp::S_FALSE;
  std::int32_t err = 0;
  const HRESULT hr = m_site->ClientSite()->TranslateAccelerator(msg, id, &err);
  // Stricter than ask: only S_OK with err 0 counts as handled. Everything else, E_NOTIMPL
  // included, gives S_FALSE, so the keystroke is not swallowed.
  return hr == kvp::S_OK && err == 0 ? kvp::S_OK : kvp::S_FALSE;
}

// ---- Exports ----

extern "C" {

std::uint32_t KVROI_ControlCreate(const KVROI_ControlCreateInfo* info, KVROICONTROL** out) {
  if (out) *out = nullptr;
  if (!out) return pack(kNoSite, -9);
  // The first control on a thread starts the layer. A failed start is returned as it is, and the
  // caller's pointer is already null by then.
  if (!KVROI_GetThreadData()) {
    const std::uint32_t started = KVROI_Init();
    if (started != 0) return started;
    // The run stops the layer it started for its controls.
    if (info && info->session) host::count_layer_start(info->session);
  }
  KVROIAPPLICATION* app = KVROI_GetThreadData();
  if (!app) return pack(kTaskNotInit, -9);
  auto* site = new (app->m_storage, app->m_pool) KVROICONTROL(app->m_storage, app->m_pool, info);
  if (!site) return pack(-6013, -9);
  // A constructor has no return value, so it leaves its failure in m_constructState; such a site
  // is deleted here and does not reach the caller.
  if (site->m_constructState == 2) {
    delete site;
    return pack(kTaskNotInit, -9);
  }
  *out = site;
  return 0;
}

std::uint32_t KVROI_ControlDestroy(KVROICONTROL* site) {
  if (!site) return kNullSite;
  const std::int32_t left = --site->m_refCount;
  // References that remain make the answer nonzero although nothing failed: with a count of 2 the
  // caller gets pack(1, -9) and the site lives on.
  if (left >= 1) return pack(left, -9);
  // Runs while the site is still whole, before the destructor. Unlike KVROI_ControlClear it passes
  // false.
  site->Clear(false);
  delete site;
  return 0;
}

std::uint32_t KVROI_ControlSetIROIClientSite(KVROICONTROL* site, IROIClientSite* client) {
  if (!site) return kNullSite;
  site->SetIROIClientSite(client);
  return 0;
}

std::uint32_t KVROI_ControlGetIROIControlSite(KVROICONTROL* site, IROIClientSite** out) {
  if (out) *out = nullptr;
  if (!site || !out) return kNullSite;
  *out = site->ClientSite();
  // The caller receives its own reference and has to release it. A site without a container gives
  // 0 with a null pointer, so success alone does not mean there is an interface.
  if (*out) (*out)->AddRef();
  return 0;
}

std::int32_t KVROI_ControlSetNotify(KVROICONTROL* site, void (*notify)(std::int32_t, std::uint32_t),
                                    std::uint32_t data) {
  // The signed exports such as this one give the plain status; the unsigned ones give the packed
  // form, here kNullSite.
  if (!site) return kNoSite;
  site->m_pfnNotify = notify;
  site->m_notifyData = data;
  return 0;
}

std::int32_t KVROI_ControlSetDisplayName(KVROICONTROL* site, const char16_t* name) {
  if (!site) return kNoSite;
  // A name that cannot be stored ends the call before the host names are set again, so the object
  // keeps hearing the old one. A site without a name buffer skips the storing but still sets the
  // host names.
  if (site->m_pDisplayName && site->m_pDisplayName->Assign(name) != 0) return -4143;
  site->SetHostNames();
  return 0;
}

std::uint32_t KVROI_ControlClear(KVROICONTROL* site) {
  if (!site) return kNullSite;
  // The previous cursor returns when this goes out of scope, after the result has been computed,
  // on each way out of the function.
  WaitCursor wait;
  return packed(site->Clear(true));
}

std::int32_t KVROI_ControlInvalidate(KVROICONTROL* site) {
  if (!site) return kNoSite;
  site->InvalidateCache();
  return 0;
}

std::uint32_t KVROI_ControlActivate(KVROICONTROL* site, KVROI_ActivateInfo* request) {
  if (!site) return kNullSite;
  WaitCursor wait;
  // Each verb failure has its own code, so a script can tell them apart; an unlisted status falls
  // back to -9.
  return packed(site->Activate(request), {{kNoObject, -1}, {kVerbNotNow, -5}, {kVerbBadIndex, -2},
                                          {kNoVerbs, -4}, {kVerbNotImpl, -3}});
}

std::uint32_t KVROI_ControlInsertClass(KVROICONTROL* site, const KVROI_InsertClassInfo* request) {
  if (!site) return kNullSite;
  WaitCursor wait;
  return packed(site->InsertClass(request), {{kInvalidClassName, -1}});
}

std::uint32_t KVROI_ControlOpen(KVROICONTROL* site, const KVROI_OpenInfo* request) {
  if (!site) return kNullSite;
  WaitCursor wait;
  // Two statuses share code -1 here; the status half of the packed answer still tells them apart.
  return packed(site->Open(request), {{-4126, -1}, {kInvalidFormat, -1}, {kNoOpenStorage, -2}});
}

std::uint32_t KVROI_ControlInPlaceDeactivate(KVROICONTROL* site) {
  return site ? packed(site->InPlaceDeactivate(false)) : kNullSite;
}

std::uint32_t KVROI_ControlInPlaceWindowActivated(KVROICONTROL* site, std::int32_t frame, std::int32_t activate) {
  return site ? packed(site->InPlaceWindowActivated(frame, activate)) : kNullSite;
}

std::uint32_t KVROI_ControlInPlaceResizeBorder(KVROICONTROL* site, std::int32_t flag, const Rect* border) {
  return site ? packed(site->InPlaceResizeBorder(flag, border)) : kNullSite;
}

std::uint32_t KVROI_ControlInPlaceSetObjectRects(KVROICONTROL* site, const Rect* position, const Rect* clip) {
  return site ? packed(site->InPlaceSetObjectRects(position, clip)) : kNullSite;
}

std::int32_t KVROI_ControlInPlaceTranslateAccel(KVROICONTROL* site, kvp::usr::Message* msg) {
  return site ? site->InPlaceTranslateAccel(msg) : 0;
}

std::int32_t KVROI_ControlPointInIPWindow(KVROICONTROL* site, std::int32_t x, std::int32_t y) {
  return site ? site->PointInIPWindow(x, y) : 0;
}

kvp::LRESULT KVROI_OLEIPSubClass(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  // The window property holds a global memory block of two pointers: the site, then the window
  // procedure that was in place before.
  auto* block = static_cast<kvp::HGLOBAL>(kvp::usr::get_prop(window, kvvm::ole::kSubclassProperty));
  auto* words = block ? static_cast<void**>(kvp::gmem::global_lock(block)) : nullptr;
  if (!words) return 0;
  auto* site = static_cast<KVROICONTROL*>(words[0]);
  const auto proc = reinterpret_cast<kvp::WNDPROC>(words[1]);
  // Both pointers are read out before the unlock, since the locked address must not be used
  // afterwards.
  kvp::gmem::global_unlock(block);
  // The container only gets to know of the focus change; its err is ignored and the message still
  // goes on to the previous procedure below.
  if (site && site->m_pClientSite && (message == kvp::WM_SETFOCUS || message == kvp::WM_KILLFOCUS)) {
    std::int32_t err = 0;
    if (message == kvp::WM_SETFOCUS) site->m_pClientSite->OnInPlaceSetFocus(&err);
    else site->m_pClientSite->OnInPlaceKillFocus(&err);
  }
  return proc ? kvp::usr::call_window_proc(proc, window, message, wParam, lParam) : 0;
}

std::uint32_t KVROI_ControlAddVerbsToMenu(KVROICONTROL* site, const KVROI_MenuInfo* record) {
  if (!site) return kNullSite;
  WaitCursor wait;
  return packed(site->AddVerbsToMenu(record), {{kNoObject, -1}});
}

std::uint32_t KVROI_ControlSelect(KVROICONTROL* site, const KVROI_MenuInfo* record) {
  // A missing site gets code -1 here, not the -9 held in kNullSite; the two save exports do the
  // same.
  if (!site) return pack(kNoSite, -1);
  return packed(site->Select(record), {{kNoObject, -1}});
}

std::uint32_t KVROI_ControlShow(KVROICONTROL* site, const KVROI_DrawInfo* request) {
  return site ? packed(site->Draw(request)) : kNullSite;
}

std::uint32_t KVROI_ControlDrawMode(KVROICONTROL* site, std::int32_t mode) {
  if (!site) return kNullSite;
  // Only stores the mode and starts no repaint, unlike KVROI_ControlSetSizeMode, which invalidates
  // the container.
  site->m_drawMode = mode;
  return 0;
}

std::uint32_t KVROI_ControlSetDisplayType(KVROICONTROL* site, std::int32_t type) {
  return site ? packed(site->SetDisplayType(type)) : kNullSite;
}

std::uint32_t KVROI_ControlGetDisplayType(KVROICONTROL* site, std::int32_t* out) {
  if (!site || !out) return kNullSite;
  *out = site->m_displayType;
  return 0;
}

std::uint32_t KVROI_ControlSetSizeMode(KVROICONTROL* site, std::int32_t mode) {
  if (!site) return kNullSite;
  site->m_sizeMode = mode;
  site->InvalidateContainer();
  return 0;
}

std::uint32_t KVROI_ControlSetResizeFlag(KVROICONTROL* site, std::int32_t flag) {
  if (!site) return kNullSite;
  site->m_resizeFlag = flag;
  return 0;
}

std::uint32_t KVROI_ControlGetIsOCX(KVROICONTROL* site, std::int32_t* out) {
  if (!site || !out) return kNullSite;
  *out = site->m_isOCX;
  return 0;
}

std::uint32_t KVROI_ControlGetInvisibleAtRuntime(KVROICONTROL* site, std::int32_t* out) {
  if (out) *out = 0;
  if (!site) return kNullSite;
  // Unlike its neighbours, this one reports a site without an object as an error, and it accepts a
  // null out, in which case it works only as that check.
  if (!site->m_pOleObject) return pack(kNoObject, -1);
  if (out) *out = (site->m_miscStatus & kvp::OLEMISC_INVISIBLEATRUNTIME) ? 1 : 0;
  return 0;
}

std::uint32_t KVROI_ControlGetIsButton(KVROICONTROL* site, std::int32_t* out) {
  if (out) *out = 0;
  if (!site || !out) return kNullSite;
  *out = (site->m_miscStatus & kvp::OLEMISC_ACTSLIKEBUTTON) ? 1 : 0;
  return 0;
}

std::uint32_t KVROI_ControlGetOKToSetFocus(KVROICONTROL* site, std::int32_t* out) {
  if (out) *out = 0;
  if (!site || !out) return kNullSite;
  // Any one of these bits refuses the focus: a control marked only as acting like a label gives 0.
  // Status bits of zero give 1.
  constexpr std::uint32_t kRefuse =
      kvp::OLEMISC_NOUIACTIVATE | kvp::OLEMISC_ACTSLIKELABEL | kvp::OLEMISC_INVISIBLEATRUNTIME;
  *out = (site->m_miscStatus & kRefuse) ? 0 : 1;
  return 0;
}

std::uint32_t KVROI_ControlGetIsExclusive(KVROICONTROL* site, std::int32_t* out) {
  if (out) *out = 0;
  if (!site || !out) return kNullSite;
  *out = site->m_isExclusive;
  return 0;
}

std::uint32_t KVROI_ControlGetIsTriState(KVROICONTROL* site, std::int32_t* out) {
  if (out) *out = 0;
  if (!site || !out) return kNullSite;
  *out = site->m_isTriState;
  return 0;
}

std::int32_t KVROI_ControlAttributeChanged(KVROICONTROL* site, std::int32_t attribute) {
  return site ? site->AttributeChanged(attribute) : 0;
}

std::int32_t KVROI_ControlWindowAttributeChanged(KVROICONTROL* site, std::int32_t attribute) {
  return site ? site->WindowAttributeChanged(attribute) : 0;
}

std::int32_t KVROI_ControlDisplayAsDefault(KVROICONTROL* site, std::int32_t flag) {
  return site ? site->DisplayAsDefault(flag) : 0;
}

std::int32_t KVROI_ControlFreezeEvents(KVROICONTROL* site, std::int32_t freeze) {
  return site ? site->FreezeEvents(freeze) : kNoSite;
}

std::int32_t KVROI_ControlEatsEscape(KVROICONTROL* site, std::int32_t* out) {
  if (out) *out = 0;
  return site && out ? site->EatsEscape(out) : kNoSite;
}

std::int32_t KVROI_ControlEatsReturn(KVROICONTROL* site, std::int32_t* out) {
  if (out) *out = 0;
  return site && out ? site->EatsReturn(out) : kNoSite;
}

std::int32_t KVROI_ControlTranslateAccelerator(KVROICONTROL* site, kvp::usr::Message* msg) {
  return site ? site->TranslateAccelerator(msg) : 0;
}

std::int32_t KVROI_ControlReflectMessage(KVROICONTROL* site, kvp::HWND, std::uint32_t message, kvp::WPARAM wParam,
                                         kvp::LPARAM lParam, kvp::LRESULT* result) {
  if (result) *result = 0;
  if (!site) return 0;
  // The colour messages form an unbroken range, so a range test covers them all; they are kept
  // apart because their answer is a brush.
  const bool colour = message >= kvp::WM_CTLCOLORMSGBOX && message <= kvp::WM_CTLCOLORSTATIC;
  switch (message) {
    case kvp::WM_COMMAND: case kvp::WM_DRAWITEM: case kvp::WM_MEASUREITEM: case kvp::WM_DELETEITEM:
    case kvp::WM_VKEYTOITEM: case kvp::WM_CHARTOITEM: case kvp::WM_COMPAREITEM: case kvp::WM_NOTIFY:
    case kvp::WM_HSCROLL: case kvp::WM_VSCROLL: case kvp::WM_PARENTNOTIFY:
      break;
    default:
      if (!colour) return 0;
  }
  kvp::HWND inPlace = nullptr;
  // Reflection needs a window. Without one the message counts as not handled and result stays 0.
  if (site->GetControlWindow(&inPlace) != 0 || !inPlace) return 0;
  // Reflected messages use the standard OLE control offset: WM_COMMAND, 0x0111, reaches the
  // control as 0x2111.
  const kvp::LRESULT answer = kvp::usr::send_message(inPlace, message + 0x2000, wParam, lParam);
  if (result) *result = answer;
  // A colour message answered with 0 brought no brush, so it is reported as not handled and the
  // caller can use its own colours. Other reflected messages count as handled whatever the answer.
  return colour && answer == 0 ? 0 : 1;
}

std::int32_t KVROI_ControlUserClassName(KVROICONTROL* site, char16_t* buffer, std::uint32_t length) {
  if (!site) return kNoSite;
  if (!site->m_pOleObject) return kvp::E_FAIL;
  const std::int32_t s = site->ClassName(true, buffer, length);
  // The particular reason is not kept: any failure to get the name becomes -6123.
  return s == 0 ? 0 : -6123;
}

std::uint32_t KVROI_ControlCanPaste(KVROICONTROL* site, std::int32_t* out) {
  if (!site) return kNullSite;
  return packed(site->CanPaste(out));
}

std::uint32_t KVROI_ControlClipboardCut(KVROICONTROL* site) {
  if (!site) return kNullSite;
  WaitCursor wait;
  const std::int32_t s = site->ClipboardCut();
  // Does not use packed(), because here each failure other than a missing object gets -2 and not
  // -9. Copy follows the same rule.
  return s == 0 ? 0 : pack(s, s == kNoObject ? -1 : -2);
}

std::uint32_t KVROI_ControlClipboardCopy(KVROICONTROL* site) {
  if (!site) return kNullSite;
  WaitCursor wait;
  const std::int32_t s = site->ClipboardCopy();
  return s == 0 ? 0 : pack(s, s == kNoObject ? -1 : -2);
}

std::uint32_t KVROI_ControlClipboardPaste(KVROICONTROL* site) {
  if (!site) return kNullSite;
  WaitCursor wait;
  return packed(site->ClipboardPaste(), {{kNothingToPaste, -1}});
}

std::uint32_t KVROI_ControlCanPasteLink(KVROICONTROL* site, std::int32_t* out) {
  if (!site) return kNullSite;
  return packed(site->CanPasteLink(out));
}

std::uint32_t KVROI_ControlCanPasteSpecial(KVROICONTROL* site, std::int32_t* out) {
  if (!site) return kNullSite;
  return packed(site->CanPasteSpecial(out));
}

std::uint32_t KVROI_ControlClipboardPasteLink(KVROICONTROL* site) {
  if (!site) return kNullSite;
  WaitCursor wait;
  return packed(site->ClipboardPasteLink(), {{kNothingToPaste, -1}});
}

std::uint32_t KVROI_ControlClipboardPasteSpecial(KVROICONTROL* site, kvp::HWND* owner) {
  if (!site) return kNullSite;
  WaitCursor wait;
  const std::int32_t s = site->ClipboardPasteSpecial(owner);
  // A cancelled dialog gets the positive code 1, which sets the user's choice apart from the
  // negative failure codes.
  if (s == kDialogCancelled) return pack(s, 1);
  return packed(s, {{kPasteSpecialFailed, -1}, {kNothingToPaste, -1}});
}

std::uint32_t KVROI_ControlDoDragDrop(KVROICONTROL* site) {
  if (!site) return kNullSite;
  const std::int32_t s = site->DoDragDrop();
  // Cancelled and moved are outcomes, not failures, and get positive codes 1 and 2; they are
  // caught before packed() would give them -9. No wait cursor is set here, as the drag runs its
  // own mouse loop.
  if (s == kDragCancelled) return pack(s, 1);
  if (s == kDragMoved) return pack(s, 2);
  return packed(s, {{kNoObject, -1}});
}

std::uint32_t KVROI_ControlSave(KVROICONTROL* site) {
  if (!site) return pack(kNoSite, -1);
  WaitCursor wait;
  // Tested up front so that an empty site is reported without starting a save.
  if (!site->m_pOleObject) return pack(kNoObject, -1);
  return packed(site->Save(1), {{kNoObject, -1}, {kNoSite, -1}});
}

std::uint32_t KVROI_ControlSaveSameStorage(KVROICONTROL* site, std::int32_t flag) {
  if (!site) return pack(kNoSite, -1);
  WaitCursor wait;
  if (!site->m_pOleObject) return pack(kNoObject, -1);
  return packed(site->Save(flag), {{kNoObject, -1}, {kNoSite, -1}});
}

std::uint32_t KVROI_ControlSaveAs(KVROICONTROL* site, const KVROI_SaveAsInfo* request) {
  if (!site) return kNullSite;
  WaitCursor wait;
  return packed(site->SaveAs(request), {{kNoObject, -1}, {-4100, -3}, {-4099, -4}, {-4059, -2}});
}

std::int32_t KVROI_ControlGetBinary(KVROICONTROL* site, KVROI_BinaryInfo* record) {
  if (!site) return kNoSite;
  if (!record) return -4074;
  *record = {};
  kvp::HGLOBAL block = nullptr;
  const std::int32_t s = site->GetBinary(&block);
  if (s != 0) return s;
  record->memory = block;
  // This is the size of the block as allocated, which can be larger than the size that was asked
  // for.
  record->count = static_cast<std::uint32_t>(kvp::gmem::global_size(block));
  // The block stays locked while the caller uses data, and the record owns it from here on. It has
  // to go back through KVROI_ControlFreeBinary, which unlocks and frees it.
  record->data = kvp::gmem::global_lock(block);
  return 0;
}

std::int32_t KVROI_ControlSetBinary(KVROICONTROL* site, const void* blob) {
  if (!site) return kNoSite;
  if (!blob) return -4074;
  return site->SetBinary(blob);
}

std::int32_t KVROI_ControlFreeBinary(KVROICONTROL* site, KVROI_BinaryInfo* record) {
  if (!site) return kNoSite;
  if (!record) return -4074;
  if (record->memory) {
    // The lock taken by KVROI_ControlGetBinary is undone before the block is freed. The record is
    // then emptied, so a second call on it does nothing, and the empty record left by a failed get
    // is accepted too.
    if (record->data) kvp::gmem::global_unlock(record->memory);
    kvp::gmem::global_free(record->memory);
  }
  *record = {};
  return 0;
}

std::int32_t KVROI_ControlHasBinary(KVROICONTROL* site, std::int32_t* out) {
  if (out) *out = 0;
  if (!site) return kNoSite;
  return site->HasBinary(out);
}

std::uint32_t KVROI_ControlGetContentsAllowed(KVROICONTROL* site, std::int32_t* out) {
  if (!site || !out) return kNullSite;
  *out = site->m_contentsAllowed;
  return 0;
}

std::uint32_t KVROI_ControlSetContentsAllowed(KVROICONTROL* site, std::int32_t value) {
  if (!site) return kNullSite;
  // Only recorded: the content already in the site is not checked against the new value.
  site->m_contentsAllowed = value;
  return 0;
}

std::uint32_t KVROI_ControlGetLinkUpdateOptions(KVROICONTROL* site, std::int32_t* out) {
  if (!site || !out) return kNullSite;
  *out = site->m_linkUpdateOptions;
  return 0;
}

std::uint32_t KVROI_ControlSetLinkUpdateOptions(KVROICONTROL* site, std::int32_t value) {
  if (!site) return kNullSite;
  site->m_linkUpdateOptions = value;
  return 0;
}

std::int32_t KVROI_ControlGetIUnknown(KVROICONTROL* site, kvp::IUnknown** out) {
  if (out) *out = nullptr;
  if (!site) return kNoSite;
  return site->GetIUnknown(out);
}

std::uint32_t KVROI_ControlsysGetOleIDataObject(KVROICONTROL* site, kvp::IDataObject** out) {
  constexpr std::int32_t kNoDataObject = -6141;
  if (out) *out = nullptr;
  if (!site || !out) return kNullSite;
  if (!site->m_pOleObject) return pack(kNoSite, -9);
  void* data = nullptr;
  // A query that reports success but gives no pointer is treated as a failure as well. On success
  // the reference belongs to the caller.
  if (kvp::FAILED(site->m_pOleObject->QueryInterface(kvp::IID_IDataObject, &data)) || !data)
    return pack(kNoDataObject, -9);
  *out = static_cast<kvp::IDataObject*>(data);
  return 0;
}

std::uint32_t KVROI_ControlGetDispatcher(KVROICONTROL* site, void**) { return site ? 0 : kNullSite; }

std::uint32_t KVROI_ControlInsert(KVROICONTROL* site, KVROI_InsertInfo* request) {
  if (!site) return kNullSite;
  const std::int32_t s = site->Insert(request);
  // A status of 1 is not an error. It is answered here with 1 in both halves, because packed()
  // would give it the failure code -9.
  if (s == 1) return 0x00010001u;
  return packed(s, {{kInsertFileNotFound, -1}, {kInsertItemNotFound, -2}});
}

std::uint32_t KVROI_ControlInsertFromDialogResult(KVROICONTROL* site, const KVROI_OLEUIINSERTOBJECT* result,
                                                 void* target) {
  return site ? packed(site->InsertFromDialogResult(result, target)) : kNullSite;
}

std::uint32_t KVROI_ControlGetDispatchObInst(KVROICONTROL* site, ob_this* session, OB_OBJECT** out) {
  if (out) *out = nullptr;
  if (!site || !session || !out) return kNullSite;
  return packed(site->GetDispatchObInst(session, out));
}

std::uint32_t KVROI_ControlSetIsDropTarget(KVROICONTROL* site, std::int32_t flag) {
  if (!site) return kNullSite;
  // Any nonzero flag becomes 1. The field is set before the call below, which takes no argument.
  site->m_isDropTarget = flag ? 1 : 0;
  return packed(site->SetIsDropTarget());
}

}  // extern "C"

std::uint32_t KVROI_ControlDoVerb(KVROICONTROL* site, std::int32_t verb) {
  return site ? packed(site->DoVerb(verb)) : kNullSite;
}

std::uint32_t KVROI_ControlUIActivate(KVROICONTROL* site) {
  // The same path as KVROI_ControlDoVerb, with the standard verb for activating the user
  // interface.
  return site ? packed(site->DoVerb(kvp::OLEIVERB_UIACTIVATE)) : kNullSite;
}

std::uint32_t KVROI_ControlUIDeactivate(KVROICONTROL* site) { return site ? packed(site->UIDeactivate()) : kNullSite; }

std::int32_t KVOLE_DeleteOleTaskMemory(void* block) {
  if (!block) return 0;
  kvp::IMalloc* allocator = nullptr;
  // The block must come from the COM task allocator, since it is freed with that allocator; 1 is
  // the only context this call accepts. A null block has already returned as success.
  if (kvp::FAILED(kvp::com::co_get_malloc(1, &allocator)) || !allocator) return -6164;
  allocator->Free(block);
  allocator->Release();
  return 0;
}

// These three give the plain status and set no wait cursor, unlike the exports that wrap the same
// site methods.
std::int32_t KVROI_SiteStorageSave(KVROICONTROL* site, std::int32_t flag) { return site ? site->Save(flag) : kNoSite; }
std::int32_t KVROI_SiteStorageReopen(KVROICONTROL* site, kvp::IStorage* parent) {
  return site ? site->OpenObjectStorage(parent) : kNoSite;
}
std::int32_t KVROI_SiteStorageClear(KVROICONTROL* site) { return site ? site->Clear(true) : kNoSite; }
