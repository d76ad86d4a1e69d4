// The OLE site: lifetime, the close sequence and after-load set-up, verbs
// and in-place activation, creating, opening and saving its object, and
// drawing and sizing.
#include "vm/ole/site/kvroicontrol.h"

#include <cstring>

#include "base/memory/kvstg.h"
#include "platform/clipboard/clipboard.h"
#include "platform/com/classobj.h"
#include "platform/com/runtime.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"
#include "platform/kernel/kernel.h"
#include "platform/ole/ole.h"
#include "platform/registry/registry.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "vm/ole/kvoleappdata.h"
#include "vm/ole/kvroiapp.h"
#include "vm/ole/kvroidocwnd.h"
#include "vm/ole/kvroihost.h"
#include "vm/ole/kvroistorage.h"
#include "vm/ole/server/kvolesyntax.h"
#include "vm/ole/site/kvroiinkpic.h"
#include "vm/ole/site/kvroiscope.h"
#include "vm/ole/site/kvroisite.h"

// The declaration of a control's events for its owner's script class, where
// the development environment's services are linked.
extern "C" KVVM_API __attribute__((weak)) std::int32_t KVOLE_EnumClassSyntax(const char16_t* clsid,
                                                                             KVOLEENUMSYNTAX* request);

using kvp::HRESULT;
using kvp::gdi::Rect;
using namespace kvvm::ole;

// The development environment's icon pictures (vm/ole/ctl), where they are
// linked: a picture's metafile and block. The second build has none.
extern "C" KVVM_API __attribute__((weak)) void KVROI_FreeIconPicture(kvp::HGLOBAL picture);
// The Insert Object dialog (vm/ole/ctl), where it is linked. The second
// build has none.
extern "C" KVVM_API __attribute__((weak)) std::uint32_t KVROI_UIInsertObject(KVROI_OLEUIINSERTOBJECT* record);

namespace {

// Structured storage demands exclusive sharing for storages and streams opened inside another
// storage, so this mode serves for members as well as for whole files.
constexpr std::uint32_t kStorageMode = kvp::STGM_READWRITE | kvp::STGM_SHARE_EXCLUSIVE;
// The create flag replaces an existing element of the same name, so inserting again under a member
// name discards what was stored there.
constexpr std::uint32_t kCreateMode = kStorageMode | kvp::STGM_CREATE;
// A HIMETRIC unit is a hundredth of a millimetre, and an inch has 25.4 millimetres.
constexpr std::int32_t kHimetricPerInch = 2540;

using kvvm::ole::detail::query;
using kvvm::ole::detail::WaitCursor;

// The pointer is set to null after the release, so the clean-up paths can run over the same
// members repeatedly without releasing twice.
template <class T>
void release(T*& face) {
  if (face) face->Release();
  face = nullptr;
}

std::int32_t width_of(const Rect& r) { return r.right - r.left; }
std::int32_t height_of(const Rect& r) { return r.bottom - r.top; }
// Only the all-zero rectangle counts as empty, meaning one not set yet. A rectangle such as 5, 5,
// 5, 5 has no area but is not empty here.
bool empty_rect(const Rect& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }
bool same_rect(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Pixels per logical inch of a window's DC (96 without a window).
void dpi_of(kvp::HWND window, std::int32_t* x, std::int32_t* y) { kvvm::ole::device_dpi(window, x, y); }

// The product is formed in 64 bits so that large extents do not overflow, and half the divisor is
// added to round. At 96 dpi, 100 units give (9600 + 1270) / 2540 = 4 pixels.
std::int32_t himetric_to_pixels(std::int32_t v, std::int32_t dpi) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(v) * dpi + kHimetricPerInch / 2) / kHimetricPerInch);
}
// The inverse, rounded the same way: 100 pixels at 96 dpi give (254000 + 48) / 96 = 2646 units.
// The dpi must not be 0, which device_dpi ensures by putting 96 in its place.
std::int32_t pixels_to_himetric(std::int32_t v, std::int32_t dpi) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(v) * kHimetricPerInch + dpi / 2) / dpi);
}

// A string object is made even for null or empty text, because methods such as Insert and Open
// call Assign on these names without testing the pointer.
void copy_name(SCPPSTRING*& name, kvstg_context* storage, kvstg_pool* pool, const char16_t* text) {
  name = new (storage, pool) SCPPSTRING(storage, pool);
  if (name && text && text[0]) name->Assign(text);
}

}  // namespace

// ---- Construction and destruction ----

KVROICONTROL::KVROICONTROL(kvstg_context* storage, kvstg_pool* pool, const KVROI_ControlCreateInfo* info)
    : SCPPOBJECT(storage, pool) {
  // Each interface is a separate part that reaches the site through this back pointer. The
  // destructor sets it to null again, and a part called after that must answer without a site, as
  // the drop target does.
  for (KVROISITEPART* part : std::initializer_list<KVROISITEPART*>{&m_clientSite, &m_adviseSink, &m_inPlaceSite,
                                                                   &m_inPlaceFrame, &m_inPlaceUIWindow, &m_ambient,
                                                                   &m_extended, &m_controlSite, &m_eventSink,
                                                                   &m_propertySink, &m_dropTarget, &m_linkContainer,
                                                                   &m_frameRoom})
    part->m_site = this;
  m_inPlaceUIWindow.m_isFrame = false;
  m_extended.m_extender = true;
  if (info) {
    m_pfnNotify = info->notify;
    m_notifyData = info->notifyData;
    m_obThis = info->session;
    m_pClientSite = info->clientSite;
    // This hold on the script object needs a session; the destructor gives it back through
    // let_go_object.
    if (info->object && *info->object && m_obThis) host::hold_object(m_obThis, *info->object, &m_obInst);
  }
  copy_name(m_pDisplayName, storage, pool, info ? info->displayName : nullptr);
  copy_name(m_pContainerAppName, storage, pool, info ? info->containerAppName : nullptr);
  copy_name(m_pThirdName, storage, pool, nullptr);
  copy_name(m_pMemberName, storage, pool, nullptr);
  copy_name(m_pServerAppName, storage, pool, info ? info->serverAppName : nullptr);
  copy_name(m_pSourceFileName, storage, pool, nullptr);
  copy_name(m_pDocFileName, storage, pool, nullptr);
  m_refCount = 1;
  // The reference is taken before the next two calls, since both ask the container: one for its
  // mode, the other for its document window.
  if (m_pClientSite) m_pClientSite->AddRef();
  IsDesignMode();
  EnterDocument();
  m_lifeState = 1;
  // The format record must agree with the display type before any object is made, because the
  // creating calls pass it on.
  RebuildDrawAspect();
  m_constructState = KVOLEAPPLICATIONDATA::Current() ? 1 : 2;
}

KVROICONTROL::~KVROICONTROL() {
  // This state marks the destruction. ComRelease sees it and does not start another close when the
  // object drops its last references, and ComputeExtent leaves the design-mode sizing out.
  m_constructState = 12;
  // A window must not keep a target whose site is gone.
  m_isDropTarget = 0;
  // With the flag cleared just before, this call takes the branch that revokes the registration
  // and drops the held drag data.
  if (m_dropWindow || m_pDragData) SetIsDropTarget();
  // The object is closed while the parts still know their site, because letting it go can call
  // back into the sinks and the in-place parts.
  CloseObject();
  ReleaseDispatcher();
  KVROI_InkPictureFree(this);
  UnsubClassIPWindow();
  for (KVROISITEPART* part : std::initializer_list<KVROISITEPART*>{&m_clientSite, &m_adviseSink, &m_inPlaceSite,
                                                                   &m_inPlaceFrame, &m_inPlaceUIWindow, &m_ambient,
                                                                   &m_extended, &m_controlSite, &m_eventSink,
                                                                   &m_propertySink, &m_dropTarget, &m_linkContainer,
                                                                   &m_frameRoom})
    part->m_site = nullptr;
  m_isDropTarget = 0;
  release(m_pClientSite);
  // The libraries can be unloaded only after the object and its interfaces were released, which
  // CloseObject did above.
  kvp::com::co_free_unused_libraries();
  m_lifeState = 3;
  LeaveStorageObject();
  if (m_pSelection) kvstg_fee(m_storage, m_pSelection);
  FreeMenuTable();
  for (SCPPSTRING* name : {m_pDisplayName, m_pContainerAppName, m_pThirdName, m_pMemberName, m_pServerAppName,
                           m_pSourceFileName, m_pDocFileName})
    delete name;
  LeaveDocument();
  host::let_go_object(m_obThis, &m_obInst);
}

// Registers the site with its document window, if the container has one. A failure is not
// reported; m_docWindow is set only after a successful registration, and LeaveDocument uses it to
// tell whether there is something to undo.
void KVROICONTROL::EnterDocument() {
  KVROIAPPLICATION* app = KVROI_GetThreadData();
  kvp::HWND window = nullptr;
  if (!app || DocWindow(&window) != 0 || !window) return;
  m_registration = app->RegisterSite(window, &m_clientSite);
  if (m_registration > 0) m_docWindow = window;
}

void KVROICONTROL::LeaveDocument() {
  KVROIAPPLICATION* app = KVROI_GetThreadData();
  if (!app || !m_docWindow) return;
  if (KVROIDOCWINDOW* doc = app->GetDocWindow(app->FindDocWindow(m_docWindow))) {
    doc->RemoveControl(&m_clientSite);
    // The document window's entry lives as long as it has controls, so the last site to leave
    // removes it.
    if (doc->ControlCount() == 0) app->RemoveDocWindow(m_docWindow);
  }
  m_docWindow = nullptr;
}

void KVROICONTROL::LeaveStorageObject() {
  if (!m_pStorageObject) return;
  // The handle is copied and the member cleared before the unlinking, so that a call back into the
  // site during it finds no link left and cannot unlink a second time.
  const std::uint32_t handle = m_pStorageObject;
  m_pStorageObject = 0;
  KVROI_StorageUnlinkSite(handle, reinterpret_cast<KVROICONTROL*>(this));
}

// This count belongs to the COM parts and does not delete the site. When it falls to 0 the site
// only closes its object, unless it is already being destroyed. The result is held at 0 when the
// count goes below.
std::uint32_t KVROICONTROL::ComRelease() {
  const std::int32_t left = --m_comRefCount;
  if (left < 1 && m_constructState != 12 && m_lifeState != 3) CloseObject();
  return left < 0 ? 0 : static_cast<std::uint32_t>(left);
}

// The interfaces are members rather than base classes, so each identifier is mapped to its part by
// hand. IUnknown is answered by the client site part, which gives the site one steady identity,
// and a plain IOleWindow by the in-place site. All of them share the site's COM count.
HRESULT KVROICONTROL::QueryInterface(kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  void* face = nullptr;
  if (iid == kvp::IID_IUnknown || iid == kvp::IID_IOleClientSite) face = static_cast<kvp::IOleClientSite*>(&m_clientSite);
  else if (iid == kvp::IID_IAdviseSink) face = static_cast<kvp::IAdviseSink*>(&m_adviseSink);
  else if (iid == kvp::IID_IOleInPlaceFrame) face = static_cast<kvp::IOleInPlaceFrame*>(&m_inPlaceFrame);
  else if (iid == kvp::IID_IOleInPlaceUIWindow) face = static_cast<kvp::IOleInPlaceUIWindow*>(&m_inPlaceUIWindow);
  else if (iid == kvp::IID_IOleInPlaceSite || iid == kvp::IID_IOleWindow)
    face = static_cast<kvp::IOleInPlaceSite*>(&m_inPlaceSite);
  else if (iid == kvp::IID_IDispatch) face = static_cast<kvp::IDispatch*>(&m_ambient);
  else if (iid == kvp::IID_IOleControlSite) face = static_cast<kvp::IOleControlSite*>(&m_controlSite);
  else if (iid == kvp::IID_IDropTarget) face = static_cast<kvp::IDropTarget*>(&m_dropTarget);
  *out = face;
  // The output is already null at this point and no reference was taken.
  if (!face) return kvp::E_NOINTERFACE;
  ComAddRef();
  return kvp::S_OK;
}

// ---- Container callbacks ----

std::int32_t KVROICONTROL::Callback(HRESULT, std::int32_t err, std::int32_t status) const {
  // Only a positive err makes a query fail; the HRESULT is ignored. An err of 3 yields the given
  // status, while 0 and -1 both yield 0.
  return err > 0 ? status : 0;
}

// Each use expands to the whole body of a query: no container gives the status at once, otherwise
// the container's slot is called with err as the last argument and Callback judges it.
#define KVROI_ASK(slot, status, ...)                         \
  do {                                                       \
    if (!m_pClientSite) return status;                       \
    std::int32_t err = 0;                                    \
    const HRESULT hr = m_pClientSite->slot(__VA_ARGS__, &err); \
    return Callback(hr, err, status);                        \
  } while (0)

std::int32_t KVROICONTROL::Window(kvp::HWND* out) { KVROI_ASK(Window, kNoWindow, out); }
std::int32_t KVROICONTROL::FrameWindow(kvp::HWND* out) { KVROI_ASK(FrameWindow, kNoFrameWindow, out); }
std::int32_t KVROICONTROL::Rectangle(Rect* out) { KVROI_ASK(Rectangle, kNoRectangle, out); }
std::int32_t KVROICONTROL::ScrolledRectangle(Rect* out) { KVROI_ASK(ScrolledRectangle, kNoScrolledRectangle, out); }
std::int32_t KVROICONTROL::ClippingRectangle(Rect* out) { KVROI_ASK(ClippingRectangle, kNoClipRectangle, out); }
std::int32_t KVROICONTROL::IsMDI(std::int32_t* out) { KVROI_ASK(IsMDI, kNoIsMdi, out); }
std::int32_t KVROICONTROL::InPlaceAccelerators(void** table, std::uint32_t* count) {
  KVROI_ASK(InPlaceAccelerators, kNoAccelerators, table, count);
}
std::int32_t KVROICONTROL::PreferSiteWindow(std::int32_t* out) {
  KVROI_ASK(PreferSiteWindow, kNoPreferSiteWindow, out);
}
#undef KVROI_ASK

// A container that answers without error but names no window makes the method fall back to the
// parent of the site's window. The result can be 0 with a null window, so callers have to test
// both.
std::int32_t KVROICONTROL::DocWindow(kvp::HWND* out) {
  *out = nullptr;
  if (!m_pClientSite) return kNoContainerWindow;
  std::int32_t err = 0;
  m_pClientSite->DocWindow(out, &err);
  if (err > 0) return kNoContainerWindow;
  if (*out) return 0;
  kvp::HWND window = nullptr;
  if (Window(&window) != 0) return kNoContainerWindow;
  *out = window ? kvp::usr::get_parent(window) : nullptr;
  return 0;
}

// Refreshes m_designMode from the container, and for that reason many operations begin with it.
// Without a container, or with one that reports an error, the site counts as being in design mode,
// which keeps AfterLoad from activating the object.
std::int32_t KVROICONTROL::IsDesignMode() {
  m_designMode = 1;
  if (!m_pClientSite) return kNoDesignMode;
  std::int32_t flag = 1, err = 0;
  m_pClientSite->IsDesignMode(&flag, &err);
  if (err > 0) return kNoDesignMode;
  m_designMode = flag ? 1 : 0;
  return 0;
}

std::int32_t KVROICONTROL::InvalidateContainer() {
  if (!m_pClientSite) return -99;
  std::int32_t err = 0;
  m_pClientSite->Invalidate(&err);
  return err;
}

// The callback is chosen by a pointer to member, so callbacks with one code share the null test.
// What the container reports back is dropped.
void KVROICONTROL::TellContainer(HRESULT (IROIClientSite::*slot)(std::int32_t, std::int32_t*), std::int32_t code) {
  if (!m_pClientSite) return;
  std::int32_t err = 0;
  (m_pClientSite->*slot)(code, &err);
}

// The message is posted, not sent, so the caller goes on before the script side handles it. The
// code travels in the last parameter, and a window already destroyed is skipped.
void KVROICONTROL::PostNotify(std::int32_t code) {
  if (!m_obInst || !m_obThis) return;
  kvp::HWND window = host::object_window(m_obThis, m_obInst);
  if (window && kvp::usr::is_window(window)) kvp::usr::post_message(window, kNotifyMessage, 0, code);
}

// ---- Clear, unload and the close sequence ----

void KVROICONTROL::CloseObject() {
  // Closing releases references and runs messages, either of which can lead back here, for example
  // through ComRelease. The flag turns such a nested call into nothing.
  if (m_closing) return;
  m_closing = true;
  // The forced form is needed because a plain deactivation leaves a control in place.
  InPlaceDeactivate(true);
  // A deactivation that failed keeps this pointer, so it is let go here in any case.
  release(m_pInPlaceObject);
  if (IsSelected()) {
    // Select frees m_pSelection when no object is present, so it has to work on a copy. With
    // objectPresent at 0 it also rebuilds a present verb menu without the object.
    KVROI_MenuInfo record = *m_pSelection;
    record.objectPresent = 0;
    Select(&record);
  }
  if (m_pOleObject && m_dataAdvise) {
    // The data connection is ended while the object is still there to take the call; its number is
    // worthless afterwards.
    if (kvp::IDataObject* data = query<kvp::IDataObject>(m_pOleObject, kvp::IID_IDataObject)) {
      data->DUnadvise(m_dataAdvise);
      data->Release();
    }
  }
  m_dataAdvise = 0;
  // Only a running object that is not a control is closed, and without saving. Whoever wants to
  // keep changes must call Save before this.
  if (m_pOleObject && !m_isOCX && kvp::ole::ole_is_running(m_pOleObject)) m_pOleObject->Close(kvp::OLECLOSE_NOSAVE);
  // AfterLoad asks for the older view interface only when the newer one is missing, so normally
  // one of the two is set. A null sink ends the view's notifications to the site.
  for (kvp::IViewObject* view : {static_cast<kvp::IViewObject*>(m_pViewObject2), m_pViewObject}) {
    if (!view) continue;
    RebuildDrawAspect();
    view->SetAdvise(m_formatEtc.dwAspect, 0, nullptr);
  }
  release(m_pViewObject2);
  release(m_pViewObject);
  if (m_pOleObject) {
    if (m_viewAdvise) m_pOleObject->Unadvise(m_viewAdvise);
    m_viewAdvise = 0;
    kvp::usr::Message msg{};
    // Pending messages of this one kind are delivered, for any window of the thread, while the
    // object still exists; after the release below their handlers could no longer rely on it.
    while (kvp::usr::peek_message(&msg, nullptr, kDrainMessage, kDrainMessage, kvp::PM_REMOVE)) {
      kvp::usr::translate_message(&msg);
      kvp::usr::dispatch_message(&msg);
    }
    // The event connection goes before the object does, because it is undone through the object's
    // own connection point.
    DisconnectEvents();
    // The object keeps no callback into the site once it is let go.
    m_pOleObject->SetClientSite(nullptr);
    release(m_pOleLink);
    release(m_pOleObject);
    if (KVOLEAPPLICATIONDATA* data = KVOLEAPPLICATIONDATA::Current()) --data->m_openObjects;
  }
  // The storages are released after the object that may still use them, and the inner control
  // storage before the one that contains it.
  release(m_pControlStorage);
  release(m_pOleStorage);
  if (m_pSourceFileName) m_pSourceFileName->Empty();
  if (m_pDocFileName) m_pDocFileName->Empty();
  InvalidateCache();
  m_inPlaceActive = 0;
  m_uiActive = 0;
  m_closing = false;
}

std::int32_t KVROICONTROL::Unload(bool force, std::int32_t* kept) {
  if (kept) *kept = 0;
  IsDesignMode();
  // A control outside design mode survives an unforced unload; any other object, or any unload in
  // design mode, is closed. Only a forced one also forgets that the site held a control, so the
  // next object starts as an ordinary one.
  if (m_designMode || force || !m_isOCX) {
    CloseObject();
    if (force) m_isOCX = 0;
  }
  LeaveStorageObject();
  InvalidateContainer();
  return 0;
}

// Returns the site to an empty state in which it can take another object. Creating and opening
// methods call it before they start and again when they fail, so a failure leaves no half-made
// object behind.
std::int32_t KVROICONTROL::Clear(bool forScript) {
  LeaveStorageObject();
  // In state 3, which the destructor sets after closing the object, there is nothing left to
  // unload.
  if (m_lifeState != 3) Unload(true, nullptr);
  if (forScript) {
    if (m_pClientSite) {
      std::int32_t err = 0;
      m_pClientSite->OnObjectCleared(&err);
    }
    if (m_pThirdName) m_pThirdName->Empty();
  }
  DisconnectDispatcher();
  // The site can be used again from here, the same state the constructor sets.
  m_lifeState = 1;
  kvp::com::co_free_unused_libraries();
  return 0;
}

// ---- After-load set-up ----

std::int32_t KVROICONTROL::AfterLoad(bool updatePosition) {
  if (!m_pOleObject) return kNoObject;
  // CloseObject lowers this count when it lets the object go.
  if (KVOLEAPPLICATIONDATA* data = KVOLEAPPLICATIONDATA::Current()) ++data->m_openObjects;
  m_miscStatus = 0;
  m_pOleObject->GetMiscStatus(kvp::DVASPECT_CONTENT, &m_miscStatus);
  // The control interface is asked for once; events and the registered size mode matter only for
  // an object that has it.
  if (m_isOCX && !m_pOleControl) {
    m_pOleControl = query<kvp::IOleControl>(m_pOleObject, kvp::IID_IOleControl);
    if (m_pOleControl) {
      ConnectEvents();
      ReadSizeMode();
    }
  }
  // With this environment variable set, objects are started during the load instead of at first
  // use.
  if (kvp::kernel::get_env(u"KVPreLoadControl") && !kvp::ole::ole_is_running(m_pOleObject)) {
    WaitCursor wait;
    kvp::ole::ole_run(m_pOleObject);
  }
  const std::int32_t properties = SetUpOCXProperties();
  // Failing properties end the load of a control only. An ordinary object often has no automation
  // and goes on.
  if (properties != 0 && m_isOCX) return properties;
  m_pViewObject2 = query<kvp::IViewObject2>(m_pOleObject, kvp::IID_IViewObject2);
  if (!m_pViewObject2) m_pViewObject = query<kvp::IViewObject>(m_pOleObject, kvp::IID_IViewObject);
  if (kvp::IViewObject* view = m_pViewObject2 ? m_pViewObject2 : m_pViewObject)
    view->SetAdvise(m_formatEtc.dwAspect, 0, &m_adviseSink);
  // The connection number is kept so that CloseObject can end the connection.
  m_pOleObject->Advise(&m_adviseSink, &m_viewAdvise);
  // Marking the object as contained keeps an embedding from staying alive through outside
  // references alone. A link has a kind of 1 and is left out, since its source belongs to another
  // document.
  if (m_linkKind == 0) kvp::ole::ole_set_contained_object(m_pOleObject, 1);
  if (kvp::IDataObject* data = query<kvp::IDataObject>(m_pOleObject, kvp::IID_IDataObject)) {
    // The sink is told that data changed without receiving the data itself, which spares rendering
    // on each change.
    data->DAdvise(&m_formatEtc, kvp::ADVF_NODATA, &m_adviseSink, &m_dataAdvise);
    data->Release();
  }
  ComputeExtent();
  if (updatePosition) SetPositionRect();
  RebuildDrawAspect();
  // An object that is invisible at run time is not activated on sight, even if it asks to be
  // active when visible.
  const bool whenVisible = (m_miscStatus & kvp::OLEMISC_ACTIVATEWHENVISIBLE) &&
                           !(m_miscStatus & kvp::OLEMISC_INVISIBLEATRUNTIME);
  IsDesignMode();
  // Display type 2 asks for activation whatever the object's own flags say. In design mode neither
  // reason counts.
  if ((whenVisible || m_displayType == 2) && !m_designMode) {
    if (!kvp::ole::ole_is_running(m_pOleObject)) {
      WaitCursor wait;
      kvp::ole::ole_run(m_pOleObject);
    }
    kvp::HWND window = nullptr;
    Rect rect{};
    std::int32_t prefer = 1;
    // A control for which the container does not prefer the site window is placed in the client
    // area of that window; everything else goes into the document window at the scrolled
    // rectangle.
    if (m_isOCX && PreferSiteWindow(&prefer) == 0 && prefer == 0) {
      if (Window(&window) == 0 && window) kvp::usr::get_client_rect(window, &rect);
    } else if (DocWindow(&window) == 0) {
      ScrolledRectangle(&rect);
    }
    // Without a window the activation is skipped, and its result is not looked at: the load counts
    // as successful either way.
    if (window) m_pOleObject->DoVerb(kvp::OLEIVERB_INPLACEACTIVATE, nullptr, &m_clientSite, -1, window, &rect);
  }
  ApplyLinkUpdateOption();
  return 0;
}

// A class can ask for size mode 1 through its registry key. A missing key, another type or another
// first character leaves m_sizeMode as it is.
void KVROICONTROL::ReadSizeMode() {
  kvp::CLSID clsid{};
  if (!m_pOleObject || kvp::FAILED(m_pOleObject->GetUserClassID(&clsid))) return;
  const std::u16string path = u"CLSID\\" + kvp::guid_to_string(clsid) + u"\\DisplayMode";
  kvp::HKEY key{};
  if (kvp::reg::open_key(kvp::HKEY_CLASSES_ROOT, path.c_str(), 0, kvp::KEY_READ, &key) != 0) return;
  char16_t mode[8]{};
  // The size offered is one character short of the buffer, 14 of 16 bytes, so the zeroed last
  // element ends the text whatever the registry returns.
  std::uint32_t type = 0, size = sizeof mode - sizeof(char16_t);
  if (kvp::reg::query_value(key, u"SizeMode", &type, mode, &size) == 0 && type == kvp::REG_SZ && mode[0] == u'1')
    m_sizeMode = 1;
  kvp::reg::close_key(key);
}

// A storage without a loaded object counts as well, so the answer can be 1 while GetIUnknown still
// fails.
std::int32_t KVROICONTROL::HasBinary(std::int32_t* out) const {
  if (out) *out = m_pOleObject || m_pOleStorage ? 1 : 0;
  return 0;
}

// The pointer is handed out with a reference added, which the caller gives back through
// ReleaseNativePointer. On failure the output is null.
std::int32_t KVROICONTROL::GetIUnknown(kvp::IUnknown** out) {
  if (!out) return kNoObject;
  *out = m_pOleObject;
  if (!m_pOleObject) return kNoObject;
  m_pOleObject->AddRef();
  return 0;
}

std::int32_t KVROICONTROL::ReleaseNativePointer(kvp::IUnknown* pointer) {
  if (!pointer) return kNoObject;
  pointer->Release();
  return 0;
}

void KVROICONTROL::SetIROIClientSite(IROIClientSite* site) {
  // The new reference is taken before the old one is dropped, so setting the same container again
  // cannot destroy it in between.
  if (site) site->AddRef();
  release(m_pClientSite);
  m_pClientSite = site;
}

std::int32_t KVROICONTROL::SetHostNames() {
  if (!m_pOleObject) return kNoObject;
  m_pOleObject->SetHostNames(m_pContainerAppName ? m_pContainerAppName->TextOrEmpty() : u"",
                             m_pDisplayName ? m_pDisplayName->TextOrEmpty() : u"");
  return 0;
}

std::int32_t KVROICONTROL::AddVerbsToMenu(const KVROI_MenuInfo* record) {
  if (!record) return 0;
  // A record without an object passes null, so the menu is built for no object.
  kvp::ole::ole_ui_add_verb_menu(record->objectPresent ? m_pOleObject : nullptr, nullptr, record->menu,
                                 static_cast<std::uint32_t>(record->position),
                                 static_cast<std::uint32_t>(record->firstVerb),
                                 static_cast<std::uint32_t>(record->lastVerb), &m_hVerbMenu);
  return 0;
}

// Keeps a private copy of the record while an object is selected. A second selection reuses the
// block, and a record without an object frees it. If the allocation fails, the selection is simply
// not remembered.
std::int32_t KVROICONTROL::Select(const KVROI_MenuInfo* record) {
  if (!record) return kNoObject;
  if (record->menuPresent) AddVerbsToMenu(record);
  if (record->objectPresent) {
    if (!m_pSelection) m_pSelection = static_cast<KVROI_MenuInfo*>(kvstg_alc(m_storage, sizeof(KVROI_MenuInfo), m_pool));
    if (m_pSelection) *m_pSelection = *record;
  } else if (m_pSelection) {
    kvstg_fee(m_storage, m_pSelection);
    m_pSelection = nullptr;
  }
  return 0;
}

// ---- Verbs and in-place activation ----

std::int32_t KVROICONTROL::Activate(KVROI_ActivateInfo* request) {
  if (!request || !m_pOleObject) return kNoSite;
  std::int32_t verb = 0;
  // A mapping of 1 is not an error but the request to deactivate, and negative values are returned
  // as they are.
  const std::int32_t mapped = verb_of_kind(request->kind, request->verb, &verb);
  if (mapped == 1) return InPlaceDeactivate(false);
  if (mapped != 0) return mapped;
  // For a control the requested verb is replaced by its properties verb, so activating it shows
  // its property pages.
  if (m_isOCX) verb = -7;
  // Tenths of a millimetre (y up) to device pixels.
  std::int32_t dx = 96, dy = 96;
  dpi_of(nullptr, &dx, &dy);
  Rect& p = request->position;
  // An inch has 254 tenths of a millimetre. At 96 dpi a left of 254 becomes 96 pixels, and a top
  // of -508 becomes 508 * 96 / 254 = 192, because the y axis turns over. The caller's record is
  // changed in place.
  p = Rect{p.left * dx / 254, -p.top * dy / 254, p.right * dx / 254, -p.bottom * dy / 254};
  SetPositionRect();
  HRESULT hr = m_pOleObject->DoVerb(verb, request->message, &m_clientSite, -1, request->parent, &p);
  // A control that has no properties verb shows its pages through the site.
  if (kvp::FAILED(hr) && verb == -7 && m_isOCX) hr = ShowPropertyPages();
  if (kvp::SUCCEEDED(hr)) {
    // An object activated in place is locked running once; the flag keeps the locks paired with
    // the unlock in InPlaceDeactivate.
    if (verb == kvp::OLEIVERB_INPLACEACTIVATE && !m_lockedRunning) {
      kvp::ole::ole_lock_running(m_pOleObject, 1, 0);
      m_lockedRunning = true;
    }
    if (verb == -7) TellContainer(&IROIClientSite::OnSave, 8);
    return 0;
  }
  // Known answers get a status of their own, and any other failure becomes the general one.
  switch (hr) {
    case static_cast<HRESULT>(0x80040065u): return kVerbBadIndex;  // DV_E_LINDEX
    case kvp::E_NOTIMPL: return kVerbNotImpl;
    case kvp::OLEOBJ_E_NOVERBS: return kNoVerbs;
    default: return kVerbFailed;
  }
}

std::int32_t KVROICONTROL::DoVerb(std::int32_t verb) {
  if (!m_pOleObject) return kVerbNotNow;
  kvp::HWND window = nullptr;
  Window(&window);
  // The rectangle is relative to the site's own window, so it starts at 0, 0 and keeps only the
  // size of m_rcPos.
  const Rect r{0, 0, width_of(m_rcPos), height_of(m_rcPos)};
  const HRESULT hr = m_pOleObject->DoVerb(verb, nullptr, &m_clientSite, 0, window, &r);
  return kvp::FAILED(hr) ? kVerbNotNow : 0;
}

std::int32_t KVROICONTROL::UIDeactivate() {
  if (m_pInPlaceObject) m_pInPlaceObject->UIDeactivate();
  return 0;
}

// Takes the object out of its in-place state, user interface first. Without force a control stops
// there and stays active in place, keeping its window.
std::int32_t KVROICONTROL::InPlaceDeactivate(bool force) {
  if (!m_pInPlaceObject) return 0;
  UIDeactivate();
  if (!force && m_isOCX) return 0;
  // While it deactivates, the object can report back to the site; the flag keeps such a report
  // from starting the sequence again.
  if (m_deactivating) return 0;
  m_deactivating = true;
  // The window gets its own procedure back before the object is told to deactivate, since that
  // usually destroys the window.
  UnsubClassIPWindow();
  if (kvp::FAILED(m_pInPlaceObject->InPlaceDeactivate())) {
    m_deactivating = false;
    return kCannotDeactivate;
  }
  release(m_pInPlaceObject);
  m_inPlaceActive = 0;
  // The last argument lets the object close when this was the final lock on it.
  if (m_lockedRunning && m_pOleObject) kvp::ole::ole_lock_running(m_pOleObject, 0, 1);
  m_lockedRunning = false;
  m_deactivating = false;
  if (m_pClientSite) {
    std::int32_t err = 0;
    // The container is told last, when the pointer and the flags already show the inactive state.
    m_pClientSite->OnInPlaceDeactivated(&err);
  }
  return 0;
}

std::int32_t KVROICONTROL::SubClassIPWindow(kvp::HWND window) {
  // One window at a time is subclassed; a further request counts as done until UnsubClassIPWindow
  // has run.
  if (m_pfnOldWndProc) return 0;
  constexpr std::int32_t kNoBlock = -6138, kBlockLocked = -6139;
  kvp::HGLOBAL block = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE | kvp::GMEM_SHARE, 2 * sizeof(void*));
  if (!block) return kNoBlock;
  auto* words = static_cast<void**>(kvp::gmem::global_lock(block));
  if (!words) {
    kvp::gmem::global_free(block);
    return kBlockLocked;
  }
  // The block hangs on the window as a property, holding the site in its first word and the
  // earlier procedure in its second. It is attached before the procedure changes so that it can be
  // found from the window from then on.
  kvp::usr::set_prop(window, kvvm::ole::kSubclassProperty, block);
  const auto old = reinterpret_cast<kvp::WNDPROC>(kvp::usr::set_window_long_ptr(
      window, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&KVROI_OLEIPSubClass)));
  words[0] = this;
  words[1] = reinterpret_cast<void*>(old);
  kvp::gmem::global_unlock(block);
  m_pfnOldWndProc = old;
  m_hSubclassData = block;
  m_hwndSubclassed = window;
  return 0;
}

void KVROICONTROL::UnsubClassIPWindow() {
  if (!m_pfnOldWndProc) return;
  // A window that no longer exists is not touched, as its property and procedure went with it. The
  // block is freed in both cases, and clearing m_pfnOldWndProc allows the next subclassing.
  if (kvp::usr::is_window(m_hwndSubclassed)) {
    kvp::usr::set_window_long_ptr(m_hwndSubclassed, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(m_pfnOldWndProc));
    kvp::usr::remove_prop(m_hwndSubclassed, kvvm::ole::kSubclassProperty);
  }
  kvp::gmem::global_free(m_hSubclassData);
  m_pfnOldWndProc = nullptr;
  m_hSubclassData = nullptr;
  m_hwndSubclassed = nullptr;
}

std::int32_t KVROICONTROL::InPlaceWindowActivated(std::int32_t frame, std::int32_t activate) {
  // Activation changes reach the object only while its user interface is active, as a frame or a
  // document event depending on the first argument.
  if (m_uiActive && m_pInPlaceActiveObject) {
    if (frame) m_pInPlaceActiveObject->OnFrameWindowActivate(activate);
    else m_pInPlaceActiveObject->OnDocWindowActivate(activate);
  }
  return 0;
}

std::int32_t KVROICONTROL::InPlaceResizeBorder(std::int32_t flag, const Rect* border) {
  if (!m_uiActive || !m_pInPlaceActiveObject) return 0;
  std::int32_t mdi = 0;
  IsMDI(&mdi);
  // Outside an MDI frame there is just one window to share the border, so the object is told that
  // the frame changed, whatever flag came in.
  m_pInPlaceActiveObject->ResizeBorder(border, &m_inPlaceUIWindow, mdi ? flag : 1);
  Rect r{};
  // A new border can move the visible area, so the object's rectangles are set again with the
  // border as the clip.
  if (ScrolledRectangle(&r) == 0) InPlaceSetObjectRects(&r, border);
  return 0;
}

std::int32_t KVROICONTROL::InPlaceSetObjectRects(const Rect* position, const Rect* clip) {
  // Without a clip the position itself limits the drawing.
  if (m_pInPlaceObject && position) m_pInPlaceObject->SetObjectRects(position, clip ? clip : position);
  return 0;
}

std::int32_t KVROICONTROL::InPlaceTranslateAccel(kvp::usr::Message* msg) {
  // Only an exact S_OK means the object consumed the key. S_FALSE is a success code too, but gives
  // 0, so the caller goes on handling the message.
  return m_pInPlaceActiveObject && m_pInPlaceActiveObject->TranslateAccelerator(msg) == kvp::S_OK ? 1 : 0;
}

// Takes a point in client coordinates of the document window. With no in-place window the answer
// is 1, and so it is for a point outside the clipping rectangle.
std::int32_t KVROICONTROL::PointInIPWindow(std::int32_t x, std::int32_t y) {
  if (!m_pInPlaceObject || !m_hwndInPlace) return 1;
  Rect screen{};
  kvp::usr::get_window_rect(m_hwndInPlace, &screen);
  kvp::HWND doc = nullptr;
  DocWindow(&doc);
  // The window's rectangle comes in screen coordinates and is moved into the document window's.
  // Without a document window it is compared as it stands.
  kvp::gdi::Point corners[2] = {{screen.left, screen.top}, {screen.right, screen.bottom}};
  if (doc) {
    kvp::usr::screen_to_client(doc, &corners[0]);
    kvp::usr::screen_to_client(doc, &corners[1]);
  }
  Rect clip{};
  if (ClippingRectangle(&clip) == 0 &&
      (x < clip.left || x > clip.right || y < clip.top || y > clip.bottom))
    return 1;
  // The right and bottom edges do not belong to the window: with corners 10, 10 and 110, 60 the
  // point 109, 59 is inside and 110, 59 is not.
  return x >= corners[0].x && x < corners[1].x && y >= corners[0].y && y < corners[1].y ? 1 : 0;
}

std::int32_t KVROICONTROL::GetControlWindow(kvp::HWND* out) {
  if (!out || !m_pInPlaceObject) return kNoInPlaceWindow;
  return kvp::SUCCEEDED(m_pInPlaceObject->GetWindow(out)) ? 0 : kNoInPlaceWindow;
}

HRESULT KVROICONTROL::GetWindowContext(kvp::IOleInPlaceFrame** frame, kvp::IOleInPlaceUIWindow** doc, Rect* position,
                                       Rect* clip, kvp::OLEINPLACEFRAMEINFO* info) {
  // The interface outputs are cleared first, so an early failure leaves the object no stray
  // pointer to release.
  if (frame) *frame = nullptr;
  if (doc) *doc = nullptr;
  Rect pos{}, cl{};
  std::int32_t mdi = 0, prefer = 1;
  kvp::HWND frameWindow = nullptr;
  void* accelerators = nullptr;
  std::uint32_t count = 0;
  if (ScrolledRectangle(&pos) != 0 || ClippingRectangle(&cl) != 0) return kvp::E_FAIL;
  const bool ownWindow = m_isOCX && PreferSiteWindow(&prefer) == 0 && prefer == 0;
  if (ownWindow) {
    // A control in its own site window needs coordinates relative to that window: 100, 50, 300,
    // 150 becomes 0, 0, 200, 100.
    pos = Rect{0, 0, width_of(pos), height_of(pos)};
    cl = Rect{0, 0, width_of(cl), height_of(cl)};
  }
  // All queries that can fail come before the references are handed out, so no failing return
  // leaves a count raised. Missing accelerators are no failure: the table stays null with a count
  // of 0.
  if (IsMDI(&mdi) != 0 || FrameWindow(&frameWindow) != 0) return kvp::E_FAIL;
  InPlaceAccelerators(&accelerators, &count);
  if (frame) {
    // The object releases this reference and the one below when it is finished with the
    // interfaces.
    m_inPlaceFrame.AddRef();
    *frame = &m_inPlaceFrame;
  }
  if (doc) {
    m_inPlaceUIWindow.AddRef();
    *doc = &m_inPlaceUIWindow;
  }
  if (position) *position = pos;
  if (clip) *clip = cl;
  if (info) {
    info->fMDIApp = mdi;
    info->hwndFrame = frameWindow;
    info->haccel = accelerators;
    info->cAccelEntries = count;
  }
  return kvp::S_OK;
}

// ---- Storages and objects ----

std::int32_t KVROICONTROL::ContainerStorage(kvp::IStorage** out) {
  *out = m_pStorageObject ? KVROI_StorageGetStorage(m_pStorageObject) : nullptr;
  // The pointer is borrowed from the linked storage object; callers here use it without releasing
  // it.
  return *out ? 0 : -6054;
}

// Gives the next object an empty storage: a member of the container's storage when one is linked
// and a member name is set, otherwise a temporary file that vanishes on release. Any storage held
// before is dropped first.
std::int32_t KVROICONTROL::NewObjectStorage() {
  release(m_pOleStorage);
  kvp::IStorage* parent = nullptr;
  ContainerStorage(&parent);
  if (parent && m_pMemberName && !m_pMemberName->IsEmpty()) {
    if (kvp::FAILED(parent->CreateStorage(m_pMemberName->Text(), kCreateMode, 0, 0, &m_pOleStorage)))
      return kNewStorageInParent;
    return 0;
  }
  if (kvp::FAILED(kvp::stg::create_docfile(nullptr, kCreateMode | kvp::STGM_DELETEONRELEASE, 0, &m_pOleStorage)))
    return kNewTempStorage;
  return 0;
}

// The shared last step of a successful insert, open or paste: the object learns the names for its
// title, the container repaints, and then it is told of the new object.
std::int32_t KVROICONTROL::Finish() {
  SetHostNames();
  InvalidateContainer();
  if (m_pClientSite) {
    std::int32_t err = 0;
    m_pClientSite->OnObjectInserted(&err);
  }
  return 0;
}

std::int32_t KVROICONTROL::RunInsertDialog(KVROI_InsertInfo* request, KVROI_OLEUIINSERTOBJECT* record) {
  if constexpr (kSecondBuild) {
    return kInsertDialogError;
  } else {
    // The dialog is a weak symbol, so its address is null where it is not linked and must be
    // tested before the call.
    if (!KVROI_UIInsertObject) return kInsertDialogError;
    KVROI_PrepareInsertRecord(record, reinterpret_cast<kvp::HWND>(static_cast<std::uintptr_t>(request->owner)),
                              ~request->pageMask, request->helpOwner);
    record->asIcon = m_displayType == 0 ? 1 : 0;
    const std::uint32_t answer = KVROI_UIInsertObject(record);
    if (record->owner) kvp::usr::update_window(record->owner);
    // A cancelled dialog gives 1 instead of a negative error. Insert returns it before it clears
    // anything, so the site keeps the object it had.
    if (answer == 2) return 1;
    if (answer != 1) return kInsertDialogError;
    // The user's choice of an icon becomes display type 0 and is written back to the caller's
    // record as well.
    m_displayType = record->asIcon ? 0 : 1;
    request->displayType = m_displayType;
    return 0;
  }
}

std::int32_t KVROICONTROL::Insert(KVROI_InsertInfo* request) {
  if (!KVROI_GetThreadData()) return kTaskNotInit;
  if (!request) return kNoSite;
  // Without a file name the user chooses what to insert.
  KVROI_OLEUIINSERTOBJECT record{};
  const bool chosen = !request->fileName[0];
  if (chosen) {
    if (const std::int32_t s = RunInsertDialog(request, &record)) return s;
  }
  Clear(true);
  IsDesignMode();
  // The member name and the storage link must both be in place before the object is created, as
  // NewObjectStorage decides by them where the object will live.
  m_pMemberName->Assign(request->memberName);
  if (request->storage) {
    m_pStorageObject = request->storage;
    KVROI_StorageLinkSite(request->storage, reinterpret_cast<KVROICONTROL*>(this));
  }
  std::int32_t status = 0;
  {
    WaitCursor wait;
    // An empty item name is passed as null, which stands for the whole file rather than a part of
    // it.
    status = chosen ? CreateFromInsertResult(&record)
                    : CreateFromDialog(request->fileName, request->itemName[0] ? request->itemName : nullptr,
                                       request->link != 0);
  }
  if (status != 0) {
    // The failed attempt is undone completely, including the link to the container's storage.
    Clear(true);
    return status;
  }
  return Finish();
}

std::int32_t KVROICONTROL::CreateFromDialog(const char16_t* file, const char16_t* item, bool link) {
  IsDesignMode();
  m_linkKind = link ? 1 : 0;
  if (!file || !file[0]) return kInsertFileNotFound;
  m_pSourceFileName->Assign(file);
  if (const std::int32_t s = NewObjectStorage()) return s;
  std::int32_t status = 0;
  if (link) {
    void* made = nullptr;
    const HRESULT hr = kvp::ole::ole_create_link_to_file(file, item, kvp::IID_IOleObject, kvp::OLERENDER_DRAW,
                                                         &m_formatEtc, nullptr, m_pOleStorage, &made);
    // With an item given, failing to bind to the source is reported as an item that was not found.
    // Without one, each failure means the file was not found. Any other failure, or no object, is
    // the general creation error.
    if (item && hr == kvp::OLE_E_CANT_BINDTOSOURCE) status = kInsertItemNotFound;
    else if (!item && kvp::FAILED(hr)) status = kInsertFileNotFound;
    else if (kvp::FAILED(hr) || !made) status = kCreateFailed;
    if (status == 0) {
      m_pOleObject = static_cast<kvp::IOleObject*>(made);
      // The link interface is kept beside the object and released with it in CloseObject.
      m_pOleLink = query<kvp::IOleLink>(m_pOleObject, kvp::IID_IOleLink);
    }
  } else {
    void* made = nullptr;
    const HRESULT hr = kvp::ole::ole_create_from_file(file, kvp::IID_IOleObject, &m_clientSite, m_pOleStorage, &made);
    if (hr == kvp::STG_E_FILENOTFOUND) status = kInsertFileNotFound;
    else if (kvp::FAILED(hr) || !made) status = kCreateFailed;
    else m_pOleObject = static_cast<kvp::IOleObject*>(made);
  }
  if (status != 0) {
    // The storage made for this object is given up, as nothing was put into it that could be used.
    release(m_pOleStorage);
    return status;
  }
  return AfterLoad(true);
}

std::int32_t KVROICONTROL::InsertClass(const KVROI_InsertClassInfo* request) {
  if (!KVROI_GetThreadData()) return kTaskNotInit;
  if (!request) return kNoSite;
  Clear(true);
  IsDesignMode();
  // The member name is taken over only together with a storage in which it can name something.
  if (request->storage) {
    m_pMemberName->Assign(request->memberName);
    m_pStorageObject = request->storage;
    KVROI_StorageLinkSite(request->storage, reinterpret_cast<KVROICONTROL*>(this));
  }
  WaitCursor wait;
  const std::int32_t status = CreateFromClassName(request->className);
  if (status != 0) {
    Clear(true);
    return status;
  }
  return Finish();
}

std::int32_t KVROICONTROL::CreateFromClassName(const char16_t* name) {
  IsDesignMode();
  m_linkKind = 0;
  m_pSourceFileName->Empty();
  if (const std::int32_t s = NewObjectStorage()) return s;
  if (!name || !name[0]) return kInvalidClassName;
  kvp::CLSID clsid{};
  // The text may be a programmatic name or a class identifier in its string form; the second
  // reading is tried only when the first fails.
  if (kvp::FAILED(kvp::com::clsid_from_prog_id(name, &clsid)) && kvp::FAILED(kvp::com::clsid_from_string(name, &clsid)))
    return kInvalidClassName;
  void* object = nullptr;
  if (kvp::FAILED(kvp::ole::ole_create(clsid, kvp::IID_IOleObject, kvp::OLERENDER_DRAW, &m_formatEtc, &m_clientSite,
                                       m_pOleStorage, &object)))
    return kCreateFailed;
  m_pOleObject = static_cast<kvp::IOleObject*>(object);
  return AfterLoad(true);
}

namespace {
// The control storage inside an object's storage, and the stream that names
// the class of a control kept only in its stream.
constexpr char16_t kControlStorage[] = u"KVOCXSTORAGE";
constexpr char16_t kStreamInitClass[] = u"KVSUPPORTISTREAMINIT";
// The presence of this stream is what makes LoadOleObject treat a storage as holding a control.
constexpr char16_t kStateStream[] = u"\x03KVOCXSTREAM";
constexpr std::int32_t kNoControlStorage = -6209, kControlStorageOpen = -6210, kControlStorageCreate = -6208,
                       kNoControlClass = -6170, kControlCreate = -6172, kNoDefaultHandler = -6196,
                       kInsertCreate = -6197, kInsertRun = -6200;
constexpr std::uint32_t OLEMISC_SETCLIENTSITEFIRST = 0x20000;
}  // namespace

// Makes a new control, initialises it, saves its first state and runs it. On failure m_pOleObject
// may already be set; the callers up the line empty the site with Clear.
std::int32_t KVROICONTROL::InsertOleControl(const kvp::CLSID& requested) {
  IsDesignMode();
  // A class may be registered to be replaced by a newer one.
  kvp::CLSID clsid = requested;
  kvp::CLSID converted{};
  if (kvp::SUCCEEDED(kvp::com::ole_get_auto_convert(requested, &converted))) clsid = converted;
  void* made = nullptr;
  if (kvp::FAILED(kvp::com::co_create_instance(clsid, nullptr, kvp::CLSCTX_INPROC_SERVER, kvp::IID_IOleObject, &made)) ||
      !made)
    return kInsertCreate;
  m_pOleObject = static_cast<kvp::IOleObject*>(made);
  m_miscStatus = 0;
  m_pOleObject->GetMiscStatus(kvp::DVASPECT_CONTENT, &m_miscStatus);
  // Such a control reads the container's settings through its site while it initialises, so the
  // site has to be set before InitNew. Others get it after their state exists.
  const bool siteFirst = (m_miscStatus & OLEMISC_SETCLIENTSITEFIRST) != 0;
  if (siteFirst) m_pOleObject->SetClientSite(&m_clientSite);
  // Storage persistence is preferred, and stream initialisation is tried only for a control that
  // does not offer it. A control with neither goes on without being initialised.
  if (auto* persist = query<kvp::IPersistStorage>(m_pOleObject, kvp::IID_IPersistStorage)) {
    std::int32_t s = 0;
    if (!m_pOleStorage) s = kNoControlStorage;
    else if (kvp::FAILED(m_pOleStorage->CreateStorage(kControlStorage, kCreateMode, 0, 0, &m_pControlStorage)))
      s = kControlStorageCreate;
    if (s == 0) {
      persist->InitNew(m_pControlStorage);
      kvp::CLSID own{};
      // The class is written into the control's storage because LoadOleControl reads it from there
      // to know what to create.
      if (kvp::SUCCEEDED(m_pOleObject->GetUserClassID(&own))) kvp::ole::write_class_stg(m_pControlStorage, own);
      try {
        // A first save that fails or throws does not stop the insertion; the state is written
        // again by a later SaveTo.
        kvp::ole::ole_save(persist, m_pControlStorage, 0);
      } catch (...) {
      }
    }
    persist->Release();
    if (s != 0) return s;
  } else if (auto* init = query<kvp::IPersistStreamInit>(m_pOleObject, kvp::IID_IPersistStreamInit)) {
    init->InitNew();
    init->Release();
  }
  if (!siteFirst) m_pOleObject->SetClientSite(&m_clientSite);
  if (kvp::FAILED(kvp::ole::ole_run(m_pOleObject))) {
    // The user sees this failure directly, and the caller gets the status as well.
    kvp::usr::message_box(kvp::usr::get_active_window(), u"OLE Control Initial 'OleRun' Failed", u"Insert OLE Control",
                         kvp::MB_OK);
    return kInsertRun;
  }
  // The control's presentation is cached from its own data, first thing.
  if (auto* cache = query<kvp::IOleCache>(m_pOleObject, kvp::IID_IOleCache)) {
    kvp::FORMATETC format{0, nullptr, kvp::DVASPECT_CONTENT, -1, kvp::TYMED_NULL};
    std::uint32_t connection = 0;
    try {
      cache->Cache(&format, kvp::ADVF_PRIMEFIRST, &connection);
      if (auto* data = query<kvp::IDataObject>(m_pOleObject, kvp::IID_IDataObject)) {
        // Filling the cache from the control's data gives it a picture before it has been drawn.
        // An exception from the cache is swallowed, since the control works without one.
        cache->InitCache(data);
        data->Release();
      }
    } catch (...) {
    }
    cache->Release();
  }
  return 0;
}

std::int32_t KVROICONTROL::LoadOleControl() {
  IsDesignMode();
  // Each early failure also records state 8 in the site, so the status and the state stay
  // together.
  auto fail = [this](std::int32_t status) {
    m_constructState = 8;
    return status;
  };
  if (!m_pOleStorage) return fail(kNoControlStorage);
  release(m_pControlStorage);
  if (kvp::FAILED(m_pOleStorage->OpenStorage(kControlStorage, nullptr, kStorageMode, nullptr, 0, &m_pControlStorage)))
    return fail(kControlStorageOpen);
  // The storage's class, converted when the class is registered to be
  // replaced (the storage then names the new class).
  kvp::CLSID clsid{};
  if (kvp::FAILED(kvp::com::ole_do_auto_convert(m_pControlStorage, &clsid)) &&
      kvp::FAILED(kvp::ole::read_class_stg(m_pControlStorage, &clsid)))
    return fail(kNoControlClass);
  void* made = nullptr;
  HRESULT hr = kvp::com::co_create_instance(clsid, nullptr, kvp::CLSCTX_INPROC_SERVER, kvp::IID_IOleObject, &made);
  if (kvp::FAILED(hr)) {
    // A control kept only in its stream names its class there.
    kvp::IStream* named = nullptr;
    if (kvp::SUCCEEDED(m_pControlStorage->OpenStream(kStreamInitClass, nullptr, kStorageMode, 0, &named)) && named) {
      // The class read here replaces the one from the storage, and hr takes the result of the
      // second attempt, which the test below then judges.
      if (kvp::SUCCEEDED(kvp::ole::read_class_stm(named, &clsid)))
        hr = kvp::com::co_create_instance(clsid, nullptr, kvp::CLSCTX_INPROC_SERVER, kvp::IID_IOleObject, &made);
      named->Release();
    }
  }
  if (kvp::FAILED(hr) || !made) {
    // A class that is no longer registered keeps its saved data through the
    // default handler.
    if (hr != kvp::REGDB_E_CLASSNOTREG) return fail(kControlCreate);
    made = nullptr;
    if (kvp::FAILED(kvp::ole::ole_create_default_handler(clsid, nullptr, kvp::IID_IOleObject, &made)) || !made)
      return fail(kNoDefaultHandler);
  }
  m_pOleObject = static_cast<kvp::IOleObject*>(made);
  m_miscStatus = 0;
  m_pOleObject->GetMiscStatus(kvp::DVASPECT_CONTENT, &m_miscStatus);
  // The control knows its site before its state is loaded, so it can ask for the container's
  // settings during the load.
  m_pOleObject->SetClientSite(&m_clientSite);
  // The load is the state's: a control whose set-up fails afterwards (one
  // without automation, as the default handler) stays in the site.
  const std::int32_t state = LoadControlState(nullptr, nullptr);
  const std::int32_t after = AfterLoad(false);
  // Either failure is recorded in the site, though only the state's is returned.
  if (state != 0 || after != 0) m_constructState = 8;
  return state;
}

std::int32_t KVROICONTROL::CreateFromInsertResult(const KVROI_OLEUIINSERTOBJECT* result) {
  if (!result) return kNoSite;
  IsDesignMode();
  m_linkKind = result->link ? 1 : 0;
  // The source name is remembered only for an object made from a file; for a new one it is emptied
  // so that no earlier name remains.
  if (!result->createNew && result->file) m_pSourceFileName->Assign(result->file);
  else m_pSourceFileName->Empty();
  if (const std::int32_t s = NewObjectStorage()) return s;
  void* made = nullptr;
  HRESULT hr = kvp::E_FAIL;
  if (result->insertControl) {
    m_isOCX = 1;
    // This sets m_pOleObject itself and leaves made null, which is why made is copied below only
    // when it is set.
    if (const std::int32_t s = InsertOleControl(result->clsid)) return s;
    hr = kvp::S_OK;
  } else if (result->createFromFile && result->file) {
    // Objects of files come from compound files that hold one.
    if (result->link) {
      hr = kvp::ole::ole_create_link_to_file(result->file, nullptr, kvp::IID_IOleObject, kvp::OLERENDER_DRAW, nullptr,
                                             nullptr, m_pOleStorage, &made);
      if (kvp::SUCCEEDED(hr) && made)
        m_pOleLink = query<kvp::IOleLink>(static_cast<kvp::IOleObject*>(made), kvp::IID_IOleLink);
    } else {
      hr = kvp::ole::ole_create_from_file(result->file, kvp::IID_IOleObject, &m_clientSite, m_pOleStorage, &made);
    }
  } else {
    hr = kvp::ole::ole_create(result->clsid, kvp::IID_IOleObject, kvp::OLERENDER_DRAW, nullptr, &m_clientSite,
                              m_pOleStorage, &made);
  }
  if (kvp::FAILED(hr)) return kCreateFailed;
  if (made) m_pOleObject = static_cast<kvp::IOleObject*>(made);
  if (!m_pOleObject) return kCreateFailed;
  if (result->asIcon && result->iconPicture) {
    // The type is changed before AfterLoad, which registers and measures with the aspect it sets.
    // The picture handle belongs to this method by now and is freed.
    SetDisplayType(0);
    kvp::gmem::global_free(result->iconPicture);
  }
  return AfterLoad(true);
}

std::int32_t KVROICONTROL::InsertFromDialogResult(const KVROI_OLEUIINSERTOBJECT* result, void* target) {
  // A missing result leaves the present object alone, while from the next line on the site is
  // emptied.
  if (!result) return kNoSite;
  Clear(true);
  IsDesignMode();
  std::int32_t status = 0;
  {
    WaitCursor wait;
    status = CreateFromInsertResult(result);
  }
  if (status != 0) {
    Clear(true);
    return status;
  }
  // Script classes are the virtual machine's: the second build, which has
  // none, does not reach for kvvm's declaration of events.
  if constexpr (!kSecondBuild) {
    // The function is a weak symbol and may be null. The events are declared only after the
    // control was created, and the answer does not affect the insertion.
    if (target && KVOLE_EnumClassSyntax) {
      std::u16string clsid = kvp::guid_to_string(result->clsid);
      // A class identifier in braces has 38 characters, so this limit does not shorten it.
      if (clsid.size() > 50) clsid.resize(50);
      KVOLEENUMSYNTAX request{6, nullptr, target, 0, nullptr, nullptr};
      KVOLE_EnumClassSyntax(clsid.c_str(), &request);
    }
  }
  return Finish();
}

std::int32_t KVROICONTROL::LoadOleObject() {
  IsDesignMode();
  if (m_pOleStorage) {
    kvp::IStream* state = nullptr;
    if (kvp::SUCCEEDED(m_pOleStorage->OpenStream(kStateStream, nullptr, kvp::STGM_READ | kvp::STGM_SHARE_EXCLUSIVE, 0,
                                                 &state)) &&
        state) {
      // The stream was opened only to see whether it exists, and is released at once because it is
      // held exclusively and the control's load needs it.
      state->Release();
      m_isOCX = 1;
      return LoadOleControl();
    }
  }
  void* object = nullptr;
  if (kvp::FAILED(kvp::ole::ole_load(m_pOleStorage, kvp::IID_IOleObject, &m_clientSite, &object)) || !object)
    return kLoadFailed;
  m_pOleObject = static_cast<kvp::IOleObject*>(object);
  // The position is not pushed to a loaded object, unlike a newly created one: it keeps the size
  // it was saved with.
  return AfterLoad(false);
}

// Opens an object either from a file of its own or, when the request names a storage, from a
// member of that storage. The site is emptied first, so after a failure it stays empty.
std::int32_t KVROICONTROL::Open(const KVROI_OpenInfo* request) {
  if (!KVROI_GetThreadData()) return kTaskNotInit;
  if (!request) return kNoSite;
  Clear(true);
  m_pMemberName->Assign(request->name);
  IsDesignMode();
  WaitCursor wait;
  if (!request->storage) {
    m_linkKind = 0;
    // An OLE 1 file opens only when the caller lets it be converted.
    if (kvp::stg::is_storage_file(request->name) != kvp::S_OK) {
      if (!request->convert) return kInvalidFormat;
      // The conversion rewrites the file under the same name, so the code below opens it like any
      // compound file.
      const std::int32_t converted = ConvertOle1FileToOle2(request->name);
      if (converted < 0) return converted;
    }
    if (kvp::FAILED(kvp::stg::open_storage(request->name, nullptr, kStorageMode, nullptr, 0, &m_pOleStorage)))
      return kOpenDocFile;
    const std::int32_t s = LoadOleObject();
    if (s < 0) {
      Clear(true);
      return s;
    }
    // The file names are set after the load has succeeded; a failed open leaves them empty through
    // Clear.
    m_pDocFileName->Assign(request->name);
    m_pSourceFileName->Assign(request->name);
    return Finish();
  }
  m_pStorageObject = request->storage;
  KVROI_StorageLinkSite(request->storage, reinterpret_cast<KVROICONTROL*>(this));
  m_linkKind = 0;
  kvp::IStorage* parent = nullptr;
  std::int32_t s = ContainerStorage(&parent);
  // The missing parent gets its own status in place of the one ContainerStorage returned.
  if (!parent) s = kNoOpenStorage;
  else if (kvp::FAILED(parent->OpenStorage(request->name, nullptr, kStorageMode, nullptr, 0, &m_pOleStorage)))
    s = kNoSubStorage;
  else
    s = LoadOleObject();
  // Only negative statuses undo the open. A positive one goes on to Finish and the method returns
  // what Finish does.
  if (s < 0) {
    Clear(true);
    return s;
  }
  return Finish();
}

std::int32_t KVROICONTROL::Save(std::int32_t sameAsLoad) { return SaveTo(sameAsLoad, m_pOleStorage); }

// Writes the object to the given storage, which may be the site's own or a foreign one, as
// GetBinary passes. A control saves its state first and falls back to an ordinary save only when
// that does not succeed. Without an object there is nothing to save and the result is 0.
std::int32_t KVROICONTROL::SaveTo(std::int32_t sameAsLoad, kvp::IStorage* storage) {
  if (!m_pOleObject) return 0;
  if (!storage) return kNoObject;
  // The earlier value is put back at the end, because the save may run while a resize already has
  // the flag set.
  const bool resizing = m_resizing;
  m_resizing = true;
  std::int32_t status = 0;
  std::int32_t stateStatus = 0;
  kvp::IStorage* target = storage;
  kvp::IStorage* controlStorage = nullptr;
  if (m_isOCX) {
    stateStatus = SaveControlState(m_pOleObject, storage);
    if (storage == m_pOleStorage && m_pControlStorage) {
      controlStorage = m_pControlStorage;
      // The added reference lets the one release at the end serve for both the held and the newly
      // opened control storage.
      controlStorage->AddRef();
    } else if (storage != m_pOleStorage) {
      // In a foreign storage an existing control storage is reused. Only one that is created here
      // is filled at once, since it holds nothing yet.
      if (kvp::FAILED(storage->OpenStorage(kControlStorage, nullptr, kStorageMode, nullptr, 0, &controlStorage)) &&
          kvp::SUCCEEDED(storage->CreateStorage(kControlStorage, kCreateMode, 0, 0, &controlStorage)) &&
          controlStorage) {
        // A control storage made now receives the control.
        kvp::CLSID own{};
        m_pOleObject->GetUserClassID(&own);
        if (auto* persist = query<kvp::IPersistStorage>(m_pOleObject, kvp::IID_IPersistStorage)) {
          persist->Save(controlStorage, 0);
          kvp::ole::write_class_stg(controlStorage, own);
          persist->Release();
        } else if (auto* init = query<kvp::IPersistStreamInit>(m_pOleObject, kvp::IID_IPersistStreamInit)) {
          kvp::IStream* named = nullptr;
          if (kvp::SUCCEEDED(controlStorage->CreateStream(kStreamInitClass, kCreateMode, 0, 0, &named)) && named) {
            // A control without storage persistence leaves just its class in this stream, which
            // LoadOleControl reads when the class in the storage does not create one.
            kvp::ole::write_class_stm(named, own);
            named->Commit(kvp::STGC_DEFAULT);
            named->Release();
          }
          init->Release();
        }
      }
    }
    if (controlStorage) target = controlStorage;
  }
  if (!m_isOCX || stateStatus != 0) {
    kvp::IPersistStorage* persist = query<kvp::IPersistStorage>(m_pOleObject, kvp::IID_IPersistStorage);
    if (!persist) {
      status = kNoSaveSupport;
    } else {
      HRESULT hr = kvp::E_FAIL;
      try {
        hr = kvp::ole::ole_save(persist, target, sameAsLoad);
      } catch (...) {
      }
      // Objects that do not implement saving answer with one of these two codes, which are
      // accepted as success. After a save the null argument returns the object to normal use with
      // the storage it already has.
      if (kvp::FAILED(hr) && hr != kvp::E_NOTIMPL && hr != kvp::E_UNEXPECTED) status = kSaveFailed;
      else persist->SaveCompleted(nullptr);
      persist->Release();
    }
  }
  if (status == 0) {
    // The inner storage is committed before the one that contains it; in the other order the outer
    // commit would not yet include the inner changes.
    target->Commit(kvp::STGC_DEFAULT);
    if (target != storage) storage->Commit(kvp::STGC_DEFAULT);
  }
  if (controlStorage) controlStorage->Release();
  m_resizing = resizing;
  // For a control the outcome of its state counts, even if the ordinary save succeeded in its
  // place.
  if (m_isOCX && status == 0) return stateStatus;
  return status;
}

// Copies the stored object to a new place and makes that its home from then on: a file of its own,
// or a member of the given storage.
std::int32_t KVROICONTROL::SaveAs(const KVROI_SaveAsInfo* request) {
  if (!request) return kNoSite;
  if (!m_pOleObject || !m_pOleStorage) return kNoObject;
  if (m_pMemberName->Assign(request->name) != 0) return -4145;
  if (!request->storage) {
    kvp::IStorage* target = nullptr;
    if (kvp::FAILED(kvp::stg::create_docfile(request->name, kCreateMode, 0, &target))) return kSaveFileCreate;
    // The present storage is copied whole, so streams that the object itself does not write are
    // carried along too. Until this has worked, the site keeps its old storage.
    if (kvp::FAILED(m_pOleStorage->CopyTo(0, nullptr, nullptr, target))) {
      target->Release();
      return kSaveFileCopy;
    }
    release(m_pOleStorage);
    m_pOleStorage = target;
    if (kvp::IPersistStorage* persist = query<kvp::IPersistStorage>(m_pOleObject, kvp::IID_IPersistStorage)) {
      kvp::ole::ole_save(persist, target, 0);
      // This hands the object the new storage, after which its later saves no longer refer to the
      // released one.
      persist->SaveCompleted(target);
      persist->Release();
    }
    if (kvp::FAILED(target->Commit(kvp::STGC_DEFAULT))) {
      // The old storage is already gone at this point, so the site cannot go back to it and is
      // emptied.
      Clear(true);
      return kSaveFileCommit;
    }
    // The object now lives in its own file and no longer takes part in the container's storage.
    LeaveStorageObject();
    return 0;
  }
  kvp::IStorage* parent = KVROI_StorageGetStorage(request->storage);
  if (!parent) return -6064;
  kvp::IStorage* member = nullptr;
  if (kvp::FAILED(parent->CreateStorage(request->name, kCreateMode, 0, 0, &member))) return -6065;
  const HRESULT copied = m_pOleStorage->CopyTo(0, nullptr, nullptr, member);
  // The member is released before it is opened again below, because exclusive sharing does not
  // allow two open copies.
  member->Release();
  if (kvp::FAILED(copied)) return -6066;
  release(m_pOleStorage);
  if (kvp::FAILED(parent->OpenStorage(request->name, nullptr, kStorageMode, nullptr, 0, &m_pOleStorage))) {
    // The copy exists but could not be reopened, so the site has an object without a storage; the
    // state records that.
    m_constructState = 7;
    return -6030;
  }
  if (kvp::IPersistStorage* persist = query<kvp::IPersistStorage>(m_pOleObject, kvp::IID_IPersistStorage)) {
    persist->SaveCompleted(m_pOleStorage);
    persist->Release();
  }
  // The earlier link is removed before the new handle is stored, as LeaveStorageObject works on
  // the member that is overwritten next.
  LeaveStorageObject();
  m_pStorageObject = request->storage;
  KVROI_StorageLinkSite(request->storage, reinterpret_cast<KVROICONTROL*>(this));
  return 0;
}

// Attaches a loaded object to its member in a parent storage that was opened anew, without loading
// the object again. It relies on the member name set when the object was inserted, opened or
// saved.
std::int32_t KVROICONTROL::OpenObjectStorage(kvp::IStorage* parent) {
  if (!parent || !m_pMemberName || m_pMemberName->IsEmpty()) return -4146;
  release(m_pOleStorage);
  if (kvp::FAILED(parent->OpenStorage(m_pMemberName->Text(), nullptr, kStorageMode, nullptr, 0, &m_pOleStorage))) {
    m_constructState = 7;
    return -6030;
  }
  if (kvp::IPersistStorage* persist = query<kvp::IPersistStorage>(m_pOleObject, kvp::IID_IPersistStorage)) {
    // The object gave up its earlier storage and must be told of the new one before it can save
    // again.
    persist->SaveCompleted(m_pOleStorage);
    persist->Release();
  }
  return 0;
}

// Saves the object to a storage in memory and returns the bytes of that compound file in a movable
// global block that the caller owns. The output stays null on every failure.
std::int32_t KVROICONTROL::GetBinary(kvp::HGLOBAL* out) {
  *out = nullptr;
  if (!m_pOleObject) return kNoObject;
  kvp::IStorage* image = nullptr;
  if (kvp::FAILED(kvp::stg::create_memory_storage(kCreateMode, &image))) return kBlobSave;
  std::int32_t status = SaveTo(0, image);
  std::vector<std::uint8_t> bytes;
  // The image is taken after SaveTo has committed, so it contains the finished state.
  if (status == 0 && kvp::FAILED(kvp::stg::storage_image(image, &bytes))) status = kBlobSave;
  image->Release();
  if (status != 0) return status;
  kvp::HGLOBAL block = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE | kvp::GMEM_SHARE, bytes.size());
  void* to = block ? kvp::gmem::global_lock(block) : nullptr;
  if (!to) {
    if (block) kvp::gmem::global_free(block);
    return kBlobLock;
  }
  std::memcpy(to, bytes.data(), bytes.size());
  kvp::gmem::global_unlock(block);
  *out = block;
  return 0;
}

// Loads an object from the bytes of a compound file in memory. The held storage is replaced only
// after the bytes proved to be one; otherwise the site is unchanged and CreateFromBlob can try its
// conversions. Positive statuses are turned into 0.
std::int32_t KVROICONTROL::CreateFromImage(const void* bytes, std::uint32_t count) {
  kvp::IStorage* storage = nullptr;
  if (kvp::FAILED(kvp::stg::open_memory_storage(bytes, count, kStorageMode, &storage))) return kBlobStorage;
  IsDesignMode();
  m_linkKind = 0;
  release(m_pOleStorage);
  m_pOleStorage = storage;
  const std::int32_t s = LoadOleObject();
  return s < 0 ? s : 0;
}

// The blob starts with a 4-byte count, followed by that many bytes of object data. A count of 5
// therefore means 9 bytes in all. A null blob or a count of 0 just empties the site and succeeds.
std::int32_t KVROICONTROL::SetBinary(const void* blob) {
  Clear(true);
  if (!blob) return 0;
  std::uint32_t count = 0;
  // The count is copied out byte by byte because the blob need not be aligned for a 32-bit read.
  std::memcpy(&count, blob, sizeof count);
  if (count == 0) return 0;
  const std::int32_t s = CreateFromBlob(static_cast<const std::uint8_t*>(blob) + sizeof count, count);
  if (s != 0) {
    Clear(true);
    return s;
  }
  return Finish();
}

std::int32_t KVROICONTROL::ClassName(bool full, char16_t* buffer, std::uint32_t length) {
  if (!m_pOleObject) return kNoSite;
  char16_t* name = nullptr;
  if (kvp::FAILED(m_pOleObject->GetUserType(full ? kvp::USERCLASSTYPE_FULL : kvp::USERCLASSTYPE_SHORT, &name)) ||
      !name)
    return full ? -6123 : -6124;
  std::uint32_t i = 0;
  // The length counts characters, and a longer name is cut. The closing zero is written when the
  // name leaves room for it.
  for (; buffer && i < length && name[i]; ++i) buffer[i] = name[i];
  if (buffer && i < length) buffer[i] = 0;
  // The object allocated the name with the task allocator, and the caller of GetUserType has to
  // free it.
  kvp::com::co_task_mem_free(name);
  return 0;
}

// Returns the container's storage, not the object's own one in m_pOleStorage. The pointer is
// borrowed or null.
kvp::IStorage* KVROICONTROL::GetOleStorage() {
  kvp::IStorage* s = nullptr;
  ContainerStorage(&s);
  return s;
}

// ---- Clipboard ----

namespace {

// Whether the clipboard's data object passes the query (false when the
// clipboard cannot be read).
bool clipboard_offers(kvp::HRESULT (*query)(kvp::IDataObject*)) {
  kvp::IDataObject* data = nullptr;
  if (kvp::FAILED(kvp::ole::ole_get_clipboard(&data)) || !data) return false;
  // Only S_OK counts: the library's other success codes, such as the one for a static picture, do
  // not make the contents pasteable here.
  const bool offered = query(data) == kvp::S_OK;
  data->Release();
  return offered;
}

}  // namespace

std::int32_t KVROICONTROL::CanPaste(std::int32_t* out) {
  // The setting 1 forbids embedding and 0 forbids linking, as CanPasteLink shows; any other value
  // permits both. The setting is tested first, so the clipboard is not opened needlessly.
  if (out) *out = m_contentsAllowed != 1 && clipboard_offers(kvp::ole::ole_query_create_from_data) ? 1 : 0;
  return 0;
}

std::int32_t KVROICONTROL::ClassIDAsString(std::u16string* out) {
  if (!m_pOleObject) return kNoObject;
  kvp::CLSID clsid{};
  // The identifier comes from the object itself, so an emulated class reports what the user sees.
  if (kvp::FAILED(m_pOleObject->GetUserClassID(&clsid))) return -6142;
  *out = kvp::guid_to_string(clsid);
  return out->empty() ? -6145 : 0;
}

// Builds the standard object descriptor: a fixed part of 52 bytes followed by the type name and
// the source name, both found by byte offsets from the start. The caller owns the block and gets
// null without an object or memory.
kvp::HGLOBAL KVROICONTROL::ObjectDescriptor(const char16_t* sourceOfCopy) {
  if (!m_pOleObject) return nullptr;
  kvp::CLSID clsid{};
  m_pOleObject->GetUserClassID(&clsid);
  kvp::SIZEL extent{};
  m_pOleObject->GetExtent(m_formatEtc.dwAspect, &extent);
  std::uint32_t status = 0;
  m_pOleObject->GetMiscStatus(m_formatEtc.dwAspect, &status);
  char16_t* type = nullptr;
  if (kvp::FAILED(m_pOleObject->GetUserType(kvp::USERCLASSTYPE_FULL, &type))) type = nullptr;
  auto length = [](const char16_t* t) {
    std::size_t n = 0;
    while (t && t[n]) ++n;
    return n;
  };
  // Without a given source the type name is used, and without that an empty text.
  const char16_t* source = sourceOfCopy && sourceOfCopy[0] ? sourceOfCopy : (type ? type : u"");
  const std::size_t typeChars = length(type) + 1, sourceChars = length(source) + 1;
  constexpr std::uint32_t kFixed = 52;
  // For the type "Chart" and the source "App", with their closing zeros, this is 52 + (6 + 4) * 2
  // = 72 bytes.
  const std::size_t size = kFixed + (typeChars + sourceChars) * sizeof(char16_t);
  kvp::HGLOBAL block = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE | kvp::GMEM_SHARE | kvp::GMEM_ZEROINIT, size);
  auto* bytes = block ? static_cast<std::uint8_t*>(kvp::gmem::global_lock(block)) : nullptr;
  if (bytes) {
    auto put32 = [bytes](std::size_t at, std::uint32_t v) { std::memcpy(bytes + at, &v, 4); };
    put32(0, static_cast<std::uint32_t>(size));
    std::memcpy(bytes + 4, &clsid, sizeof clsid);
    put32(20, m_formatEtc.dwAspect);
    put32(24, static_cast<std::uint32_t>(extent.cx));
    put32(28, static_cast<std::uint32_t>(extent.cy));
    put32(32, 0);
    put32(36, 0);
    put32(40, status);
    put32(44, kFixed);
    // The source name follows the type name: with "Chart" it starts at 52 + 6 * 2 = 64.
    put32(48, static_cast<std::uint32_t>(kFixed + typeChars * sizeof(char16_t)));
    // A missing type name leaves its place zeroed by the allocation, which reads as an empty text.
    if (type) std::memcpy(bytes + kFixed, type, typeChars * sizeof(char16_t));
    std::memcpy(bytes + kFixed + typeChars * sizeof(char16_t), source, sourceChars * sizeof(char16_t));
    kvp::gmem::global_unlock(block);
  }
  // The type name is freed last because source may point to it.
  if (type) kvp::com::co_task_mem_free(type);
  return block;
}

// Puts a copy on the clipboard rather than the object itself, so later changes or the clearing
// after a cut do not affect what is pasted. The copy is made from the object's own data into a
// temporary storage.
std::int32_t KVROICONTROL::ClipboardCopy() {
  if (!m_pOleObject) return kNoObject;
  kvp::IStorage* storage = nullptr;
  if (kvp::FAILED(kvp::stg::create_docfile(nullptr, kCreateMode | kvp::STGM_DELETEONRELEASE, 0, &storage)))
    return -1;
  kvp::IDataObject* data = query<kvp::IDataObject>(m_pOleObject, kvp::IID_IDataObject);
  if (!data) {
    storage->Release();
    return -1;
  }
  void* made = nullptr;
  const HRESULT hr =
      kvp::ole::ole_create_from_data(data, kvp::IID_IOleObject, kvp::OLERENDER_DRAW, nullptr, nullptr, storage, &made);
  data->Release();
  if (kvp::FAILED(hr) || !made) {
    storage->Release();
    return -1;
  }
  auto* copy = static_cast<kvp::IOleObject*>(made);
  // The copy is started before it is saved, so that its server takes part in writing the storage.
  if (!kvp::ole::ole_is_running(copy)) {
    WaitCursor wait;
    kvp::ole::ole_run(copy);
  }
  if (kvp::IPersistStorage* persist = query<kvp::IPersistStorage>(copy, kvp::IID_IPersistStorage)) {
    const HRESULT saved = kvp::ole::ole_save(persist, storage, 1);
    if (kvp::SUCCEEDED(saved)) persist->SaveCompleted(nullptr);
    persist->Release();
    // A copy whose server does not implement saving is still accepted, because its storage was
    // filled when it was created.
    if (kvp::FAILED(saved) && saved != kvp::E_NOTIMPL) {
      copy->Release();
      storage->Release();
      return kSaveFailed;
    }
  }
  storage->Commit(kvp::STGC_DEFAULT);
  // This interface keeps the copy alive after the next line releases the other pointer to it.
  kvp::IDataObject* copyData = query<kvp::IDataObject>(copy, kvp::IID_IDataObject);
  copy->Release();
  KVOLEAPPLICATIONDATA* app = KVOLEAPPLICATIONDATA::Current();
  kvp::HGLOBAL descriptor = ObjectDescriptor(m_pContainerAppName ? m_pContainerAppName->Text() : nullptr);
  // The data, the application record and the descriptor are all needed; if one is missing,
  // whatever was made is given back here.
  if (!copyData || !app || !descriptor) {
    if (copyData) copyData->Release();
    if (descriptor) kvp::gmem::global_free(descriptor);
    storage->Release();
    return kNotOnClipboard;
  }
  if (kvp::FAILED(app->m_clipHolder.PutOnClipboard(copyData, storage, descriptor, false))) {
    copyData->Release();
    return kNotOnClipboard;
  }
  return 0;
}

std::int32_t KVROICONTROL::ClipboardCut() {
  const std::int32_t s = ClipboardCopy();
  // The site is emptied only after the copy has reached the clipboard, so a failed cut loses
  // nothing.
  if (s == 0) Clear(true);
  return s;
}

std::int32_t KVROICONTROL::CanPasteLink(std::int32_t* out) {
  if (out) *out = m_contentsAllowed != 0 && clipboard_offers(kvp::ole::ole_query_link_from_data) ? 1 : 0;
  return 0;
}

std::int32_t KVROICONTROL::CanPasteSpecial(std::int32_t* out) {
  const bool embed = m_contentsAllowed != 1 && clipboard_offers(kvp::ole::ole_query_create_from_data);
  const bool link = m_contentsAllowed != 0 && clipboard_offers(kvp::ole::ole_query_link_from_data);
  if (out) *out = embed || link ? 1 : 0;
  return 0;
}

// Makes the object from clipboard or drag data, as a link or an embedding. The caller must have
// emptied the site before and clears it again when the status is not 0.
std::int32_t KVROICONTROL::CreateFromData(kvp::IDataObject* data, bool link) {
  IsDesignMode();
  m_linkKind = link ? 1 : 0;
  if (const std::int32_t s = NewObjectStorage()) return s;
  void* made = nullptr;
  const HRESULT hr =
      link ? kvp::ole::ole_create_link_from_data(data, kvp::IID_IOleObject, kvp::OLERENDER_DRAW, &m_formatEtc,
                                                 &m_clientSite, m_pOleStorage, &made)
           : kvp::ole::ole_create_from_data(data, kvp::IID_IOleObject, kvp::OLERENDER_DRAW, &m_formatEtc,
                                            &m_clientSite, m_pOleStorage, &made);
  if (kvp::FAILED(hr) || !made) {
    release(m_pOleStorage);
    return kDataCreateFailed;
  }
  m_pOleObject = static_cast<kvp::IOleObject*>(made);
  m_pOleLink = query<kvp::IOleLink>(m_pOleObject, kvp::IID_IOleLink);
  // Data that was to be embedded can itself hold a link. The kind then follows the object that was
  // made, so that AfterLoad does not mark it as contained.
  if (m_pOleLink) m_linkKind = 1;
  else if (link) return kDataNotALink;
  return AfterLoad(true);
}

// Does what Finish does except for setting the host names; the linking and special pastes end with
// it.
std::int32_t KVROICONTROL::Inserted() {
  InvalidateContainer();
  if (m_pClientSite) {
    std::int32_t err = 0;
    m_pClientSite->OnObjectInserted(&err);
  }
  return 0;
}

namespace {

// Pastes from the clipboard: the site is emptied first, so a failed paste
// leaves it empty.
template <class Query>
std::int32_t paste(KVROICONTROL* site, Query query, bool link) {
  site->Clear(true);
  kvp::IDataObject* data = nullptr;
  if (kvp::FAILED(kvp::ole::ole_get_clipboard(&data)) || !data) return kNoClipboard;
  // The query runs first so that data of no use is told apart from a failed creation. The
  // clipboard's object is released in both cases.
  const std::int32_t status = query(data) != kvp::S_OK ? kNothingToPaste : site->CreateFromData(data, link);
  data->Release();
  if (status != 0) site->Clear(true);
  return status;
}

}  // namespace

std::int32_t KVROICONTROL::ClipboardPaste() {
  // A status other than 0 means the site was already emptied by paste, and the container is not
  // told of an object.
  if (const std::int32_t s = paste(this, kvp::ole::ole_query_create_from_data, false)) return s;
  return Finish();
}

std::int32_t KVROICONTROL::ClipboardPasteLink() {
  if (const std::int32_t s = paste(this, kvp::ole::ole_query_link_from_data, true)) return s;
  return Inserted();
}

// Lets the user choose the form to paste. Unlike the plain paste, the site is emptied only after
// the dialog was accepted, so cancelling keeps the present object.
std::int32_t KVROICONTROL::ClipboardPasteSpecial(kvp::HWND* owner) {
  kvp::IDataObject* data = nullptr;
  if (kvp::FAILED(kvp::ole::ole_get_clipboard(&data)) || !data) return kNothingToPaste;
  auto format = [](const char16_t* name) {
    return static_cast<kvp::CLIPFORMAT>(kvp::clip::register_clipboard_format(name));
  };
  const kvp::CLIPFORMAT descriptor = format(u"Object Descriptor"), embedded = format(u"Embedded Object"),
                        linkSource = format(u"Link Source"), linkDescriptor = format(u"Link Source Descriptor");
  using kvp::ole::OLEUIPASTE_LINKANYTYPE, kvp::ole::OLEUIPASTE_PASTE;
  // The dialog puts the name of the data's type in place of each %s.
  auto entry = [](kvp::CLIPFORMAT f, std::uint32_t tymed, std::uint32_t flags) {
    return kvp::ole::OLEUIPASTEENTRY{{f, nullptr, kvp::DVASPECT_CONTENT, -1, tymed}, u"%s", u"%s", flags, 0};
  };
  // The two link entries accept any link type listed in linkTypes, so each of them can also be
  // pasted as a link.
  kvp::ole::OLEUIPASTEENTRY entries[] = {
      entry(descriptor, kvp::TYMED_HGLOBAL, OLEUIPASTE_PASTE),
      entry(embedded, kvp::TYMED_ISTORAGE, OLEUIPASTE_PASTE),
      entry(linkSource, kvp::TYMED_HGLOBAL, OLEUIPASTE_PASTE | OLEUIPASTE_LINKANYTYPE),
      entry(linkDescriptor, kvp::TYMED_HGLOBAL, OLEUIPASTE_PASTE | OLEUIPASTE_LINKANYTYPE),
  };
  std::uint32_t linkTypes[] = {linkSource, linkDescriptor};
  kvp::ole::OLEUIPASTESPECIAL request{};
  request.cbStruct = 84;
  request.dwFlags = kvp::ole::PSF_SELECTPASTE;
  request.hWndOwner = owner ? *owner : nullptr;
  request.lpSrcDataObj = data;
  request.arrPasteEntries = entries;
  // The two counts must match the arrays above; a new entry or link type has to be counted here as
  // well.
  request.cPasteEntries = 4;
  request.arrLinkTypes = linkTypes;
  request.cLinkTypes = 2;
  const std::uint32_t answer = kvp::ole::ole_ui_paste_special(&request);
  if (request.hWndOwner) kvp::usr::update_window(request.hWndOwner);
  if (answer != kvp::ole::OLEUI_OK) {
    data->Release();
    // Cancelling has its own status so that a caller can tell it from a failure of the dialog.
    return answer == kvp::ole::OLEUI_CANCEL ? kDialogCancelled : kPasteSpecialFailed;
  }
  Clear(true);
  std::int32_t status = CreateFromData(data, request.fLink != 0);
  // There is no presentation cache to keep the icon the user chose in.
  if (request.hMetaPict) {
    // The picture must be freed exactly once: by the icon function where it is linked, otherwise
    // as a plain global block.
    bool freed = false;
    if constexpr (!kSecondBuild) {
      if (KVROI_FreeIconPicture) {
        KVROI_FreeIconPicture(request.hMetaPict);
        freed = true;
      }
    }
    if (!freed) kvp::gmem::global_free(request.hMetaPict);
  }
  data->Release();
  if (status != 0) {
    Clear(true);
    return status;
  }
  return Inserted();
}

namespace {

// The drop source of a drag the site started: Escape cancels, letting the
// button go drops, and the container may show its own cursor for the effect.
class DragSource final : public kvp::IDropSource {
 public:
  // The pointer to the container is not counted. That is enough because the object exists only
  // during DoDragDrop, while the site holds its own reference.
  explicit DragSource(IROIClientSite* client) : client_(client) {}
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_, {{&kvp::IID_IUnknown, this}, {&kvp::IID_IDropSource, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override { return refs_.release(); }  // lives on the caller's stack
  kvp::HRESULT QueryContinueDrag(std::int32_t escape, std::uint32_t keys) override {
    if (escape) return kvp::DRAGDROP_S_CANCEL;
    // Either mouse button keeps the drag going, so the drop happens once neither is held.
    return keys & (kvp::MK_LBUTTON | kvp::MK_RBUTTON) ? kvp::S_OK : kvp::DRAGDROP_S_DROP;
  }
  kvp::HRESULT GiveFeedback(std::uint32_t effect) override {
    if (!client_) return kvp::DRAGDROP_S_USEDEFAULTCURSORS;
    std::int32_t err = 0;
    kvp::HRESULT hr = kvp::E_FAIL;
    // The effects are tested in a fixed order: a value with both move and copy asks the container
    // for the move cursor.
    if (effect & kvp::DROPEFFECT_MOVE) hr = client_->MoveCursor(&err);
    else if (effect & kvp::DROPEFFECT_COPY) hr = client_->CopyCursor(&err);
    else if (effect & kvp::DROPEFFECT_LINK) hr = client_->LinkCursor(&err);
    // Without a matching effect, or when the container does not answer S_OK, the system's cursors
    // are used.
    return hr == kvp::S_OK ? kvp::S_OK : kvp::DRAGDROP_S_USEDEFAULTCURSORS;
  }

 private:
  kvp::RefCount refs_;
  IROIClientSite* client_;
};

// What a drag carries: the object as "Embedded Object" (a saved copy in a
// storage of its own), and, for a link, its source as "Link Source".
class DragData final : public kvp::IDataObject {
 public:
  // Both pointers are borrowed and stay valid until Forget is called, which DoDragDrop does before
  // the site can let the object go.
  DragData(kvp::IOleObject* object, kvp::IOleLink* link) : object_(object), link_(link) {}
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_, {{&kvp::IID_IUnknown, this}, {&kvp::IID_IDataObject, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    // Unlike the drag source this object lives on the heap, because a drop target may keep its
    // reference after the drag.
    return kvp::release_ref(refs_, [this] { delete this; });
  }
  kvp::HRESULT GetData(kvp::FORMATETC* f, kvp::STGMEDIUM* m) override {
    if (!f || !m) return kvp::E_INVALIDARG;
    // This test also ensures that the pointer needed below is set: the link format passes only
    // with link_, and the object format only with object_. After Forget each request ends here.
    if (QueryGetData(f) != kvp::S_OK) return kvp::DV_E_FORMATETC;
    *m = kvp::STGMEDIUM{};
    if (f->cfFormat == Format(u"Link Source")) {
      char16_t* name = nullptr;
      if (kvp::FAILED(link_->GetSourceDisplayName(&name)) || !name) return kvp::E_FAIL;
      m->tymed = kvp::TYMED_HGLOBAL;
      m->hGlobal = kvp::ole::link_source_block(name);
      kvp::com::co_task_mem_free(name);
      return m->hGlobal ? kvp::S_OK : kvp::E_OUTOFMEMORY;
    }
    kvp::IStorage* copy = nullptr;
    if (kvp::FAILED(kvp::stg::create_memory_storage(kvp::STGM_READWRITE | kvp::STGM_SHARE_EXCLUSIVE, &copy)))
      return kvp::E_OUTOFMEMORY;
    kvp::HRESULT hr = kvp::E_NOINTERFACE;
    // The object is saved when the data is asked for, so the target gets its state at that moment.
    // SaveCompleted follows even a failed save to return the object to normal use.
    if (kvp::IPersistStorage* persist = query<kvp::IPersistStorage>(object_, kvp::IID_IPersistStorage)) {
      hr = kvp::ole::ole_save(persist, copy, 0);
      persist->SaveCompleted(nullptr);
      persist->Release();
    }
    if (kvp::FAILED(hr)) {
      copy->Release();
      return hr;
    }
    // The reference to the storage passes to the receiver, who releases it with the medium.
    m->tymed = kvp::TYMED_ISTORAGE;
    m->pstg = copy;
    return kvp::S_OK;
  }
  kvp::HRESULT GetDataHere(kvp::FORMATETC*, kvp::STGMEDIUM*) override { return kvp::E_NOTIMPL; }
  kvp::HRESULT QueryGetData(kvp::FORMATETC* f) override {
    if (!f) return kvp::E_INVALIDARG;
    // The medium is a set of bits, so a request that also allows other media is accepted as long
    // as the storage is among them.
    if (object_ && f->cfFormat == Format(u"Embedded Object") && (f->tymed & kvp::TYMED_ISTORAGE)) return kvp::S_OK;
    if (link_ && f->cfFormat == Format(u"Link Source") && (f->tymed & kvp::TYMED_HGLOBAL)) return kvp::S_OK;
    return kvp::DV_E_FORMATETC;
  }
  kvp::HRESULT GetCanonicalFormatEtc(kvp::FORMATETC*, kvp::FORMATETC*) override { return kvp::E_NOTIMPL; }
  kvp::HRESULT SetData(kvp::FORMATETC*, kvp::STGMEDIUM*, std::int32_t) override { return kvp::E_NOTIMPL; }
  kvp::HRESULT EnumFormatEtc(std::uint32_t, kvp::IEnumFORMATETC** out) override {
    if (out) *out = nullptr;
    return kvp::E_NOTIMPL;
  }
  kvp::HRESULT DAdvise(kvp::FORMATETC*, std::uint32_t, kvp::IAdviseSink*, std::uint32_t*) override {
    return kvp::OLE_E_ADVISENOTSUPPORTED;
  }
  kvp::HRESULT DUnadvise(std::uint32_t) override { return kvp::OLE_E_NOCONNECTION; }
  kvp::HRESULT EnumDAdvise(kvp::IEnumSTATDATA** out) override {
    if (out) *out = nullptr;
    return kvp::OLE_E_ADVISENOTSUPPORTED;
  }
  // A drop target that keeps the data object past the drag gets nothing more.
  void Forget() {
    object_ = nullptr;
    link_ = nullptr;
  }

 private:
  static kvp::CLIPFORMAT Format(const char16_t* name) {
    return static_cast<kvp::CLIPFORMAT>(kvp::clip::register_clipboard_format(name));
  }
  kvp::RefCount refs_;
  kvp::IOleObject* object_;
  kvp::IOleLink* link_;
};

}  // namespace

// Runs a drag of the site's object until it is dropped or cancelled. A drop as a move empties the
// site and returns kDragMoved; a copy leaves the object and returns 0.
std::int32_t KVROICONTROL::DoDragDrop() {
  if (!m_pOleObject) return kNoObject;
  // While this is set, the site's own DragEnter refuses, so the object cannot be dropped onto the
  // site it came from.
  m_dragStarted = true;
  auto* data = new DragData(m_pOleObject, m_pOleLink);
  DragSource source(m_pClientSite);
  std::uint32_t effect = kvp::DROPEFFECT_NONE;
  const HRESULT hr = kvp::ole::do_drag_drop(data, &source, kvp::DROPEFFECT_COPY | kvp::DROPEFFECT_MOVE, &effect);
  // The data object loses its pointers before the site might be cleared, since a target can hold
  // it longer than this call.
  data->Forget();
  data->Release();
  m_dragStarted = false;
  if (hr == kvp::DRAGDROP_S_DROP) {
    if (!(effect & kvp::DROPEFFECT_MOVE)) return 0;
    Clear(true);
    return kDragMoved;
  }
  if (hr == kvp::DRAGDROP_S_CANCEL) return kDragCancelled;
  return kvp::SUCCEEDED(hr) ? 0 : static_cast<std::int32_t>(hr);
}

// ---- Drop target ----

namespace {

// The effect that the keys held ask for.
std::uint32_t effect_of_keys(std::uint32_t keys) {
  // No key or Shift alone means move, Ctrl means copy, and Ctrl with Shift means link.
  if (!(keys & kvp::MK_CONTROL)) return kvp::DROPEFFECT_MOVE;
  return keys & kvp::MK_SHIFT ? kvp::DROPEFFECT_LINK : kvp::DROPEFFECT_COPY;
}

}  // namespace

// Brings the registration in line with m_isDropTarget, which the caller sets beforehand. Repeating
// it with the same flag changes nothing, as m_dropWindow shows whether a registration exists.
std::int32_t KVROICONTROL::SetIsDropTarget() {
  kvp::HWND window = nullptr;
  const std::int32_t found = Window(&window);
  if (m_isDropTarget) {
    if (found != 0 || !window) return kNoDropWindow;
    if (m_dropWindow) return 0;
    // The outside lock holds the drop target part while it is registered. Each lock needs its
    // unlock, which follows a failed registration at once and otherwise the revoking.
    kvp::com::co_lock_object_external(&m_dropTarget, true, false);
    const HRESULT hr = kvp::ole::register_drag_drop(window, &m_dropTarget);
    if (kvp::FAILED(hr)) {
      kvp::com::co_lock_object_external(&m_dropTarget, false, true);
      return static_cast<std::int32_t>(hr);
    }
    m_dropWindow = window;
    return 0;
  }
  release(m_pDragData);
  if (m_dropWindow) {
    // The window it was registered on, whatever the container answers now.
    kvp::ole::revoke_drag_drop(m_dropWindow);
    m_dropWindow = nullptr;
    kvp::com::co_lock_object_external(&m_dropTarget, false, true);
  }
  return found != 0 ? kNoDropWindow : 0;
}

// Decides whether this drag may drop here. Holding the data object in m_pDragData marks an
// accepted drag: DragOver and Drop refuse when it is not set.
HRESULT KVROICONTROL::DragEnter(kvp::IDataObject* data, std::uint32_t keys, std::uint32_t* effect) {
  release(m_pDragData);
  if (!effect) return kvp::E_INVALIDARG;
  if (m_dragStarted) {
    *effect = kvp::DROPEFFECT_NONE;
    return kvp::S_OK;
  }
  if (m_pClientSite) {
    std::int32_t err = 0;
    // A container that cannot answer leaves the effect as the drag has it.
    if (kvp::FAILED(m_pClientSite->OnDragEnter(2, &err))) return kvp::S_OK;
    // Any err other than 0 is the container's refusal, and the data is not kept, so the rest of
    // this drag is refused too.
    if (err != 0) {
      *effect = kvp::DROPEFFECT_NONE;
      return kvp::S_OK;
    }
  }
  *effect = effect_of_keys(keys);
  if (data) {
    data->AddRef();
    m_pDragData = data;
  }
  kvp::HWND window = nullptr;
  if (Window(&window) != 0 || !window) return kvp::E_FAIL;
  kvp::usr::bring_window_to_top(window);
  kvp::usr::update_window(window);
  return kvp::S_OK;
}

HRESULT KVROICONTROL::DragOver(std::uint32_t keys, std::uint32_t* effect) {
  if (!effect) return kvp::E_INVALIDARG;
  // The drag was refused on entry or has ended, so no effect is offered and the container is not
  // asked.
  if (!m_pDragData) {
    *effect = kvp::DROPEFFECT_NONE;
    return kvp::S_OK;
  }
  if (m_pClientSite) {
    std::int32_t err = 0;
    if (kvp::FAILED(m_pClientSite->OnDragOver(3, &err))) return kvp::S_OK;
    if (err != 0) {
      *effect = kvp::DROPEFFECT_NONE;
      return kvp::S_OK;
    }
  }
  *effect = effect_of_keys(keys);
  return kvp::S_OK;
}

HRESULT KVROICONTROL::DragLeave() {
  // A drag that was not accepted leaves without a word to the container.
  if (!m_pDragData) return kvp::S_OK;
  if (m_pClientSite) {
    std::int32_t err = 0;
    m_pClientSite->OnDragLeave(4, &err);
  }
  release(m_pDragData);
  return kvp::S_OK;
}

HRESULT KVROICONTROL::Drop(kvp::IDataObject* data, std::uint32_t keys, std::uint32_t* effect) {
  if (!effect) return kvp::E_INVALIDARG;
  *effect = kvp::DROPEFFECT_NONE;
  if (!m_pDragData) return kvp::E_FAIL;
  // The held reference only marked the accepted drag; the object is made from the data passed in.
  release(m_pDragData);
  if (!data) return kvp::E_FAIL;
  if (m_pClientSite) {
    std::int32_t err = 0;
    // A container that fails or objects ends the drop without an object. The effect is already
    // none, so the source keeps its data.
    if (kvp::FAILED(m_pClientSite->OnDrop(&err)) || err != 0) return kvp::S_OK;
  }
  // The same keys that make effect_of_keys answer with a link, so the object made agrees with the
  // effect reported.
  const bool link = (keys & kvp::MK_CONTROL) && (keys & kvp::MK_SHIFT);
  Clear(true);
  if (CreateFromData(data, link) != 0) {
    Clear(true);
    return kvp::E_FAIL;
  }
  Finish();
  *effect = effect_of_keys(keys);
  return kvp::S_OK;
}

HRESULT KVROIDROPTARGET::QueryInterface(kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  // The site has detached its parts by now, so there is no object left to answer for.
  if (!m_site) return kvp::E_FAIL;
  if (iid == kvp::IID_IUnknown || iid == kvp::IID_IDropTarget) {
    *out = static_cast<kvp::IDropTarget*>(this);
    AddRef();
    return kvp::S_OK;
  }
  return m_site->QueryInterface(iid, out);
}
// The part has no count of its own: references to it count for the site, and are ignored once the
// site is gone.
std::uint32_t KVROIDROPTARGET::AddRef() { return m_site ? m_site->ComAddRef() : 0; }
std::uint32_t KVROIDROPTARGET::Release() { return m_site ? m_site->ComRelease() : 0; }
HRESULT KVROIDROPTARGET::DragEnter(kvp::IDataObject* data, std::uint32_t keys, kvp::gdi::Point, std::uint32_t* effect) {
  return m_site ? m_site->DragEnter(data, keys, effect) : kvp::E_FAIL;
}
HRESULT KVROIDROPTARGET::DragOver(std::uint32_t keys, kvp::gdi::Point, std::uint32_t* effect) {
  return m_site ? m_site->DragOver(keys, effect) : kvp::E_FAIL;
}
HRESULT KVROIDROPTARGET::DragLeave() { return m_site ? m_site->DragLeave() : kvp::E_FAIL; }
HRESULT KVROIDROPTARGET::Drop(kvp::IDataObject* data, std::uint32_t keys, kvp::gdi::Point, std::uint32_t* effect) {
  return m_site ? m_site->Drop(data, keys, effect) : kvp::E_FAIL;
}

// ---- Drawing and sizing ----

void KVROICONTROL::RebuildDrawAspect() {
  // Display type 0 shows the object as an icon, delivered as a metafile picture; all others show
  // its content with no medium set.
  if (m_displayType == 0) {
    m_formatEtc.dwAspect = kvp::DVASPECT_ICON;
    m_formatEtc.tymed = kvp::TYMED_MFPICT;
  } else {
    m_formatEtc.dwAspect = kvp::DVASPECT_CONTENT;
    m_formatEtc.tymed = kvp::TYMED_NULL;
  }
}

std::int32_t KVROICONTROL::SetDisplayType(std::int32_t type) {
  // A control is not shown as an icon and keeps its type.
  if (m_isOCX || type == m_displayType) return 0;
  m_displayType = type;
  if (m_pOleObject) {
    // The picture in the cache shows the other aspect and must be drawn again.
    m_cacheDirty = true;
    RebuildDrawAspect();
    InvalidateContainer();
  }
  return 0;
}

std::int32_t KVROICONTROL::ComputeExtent() {
  // The size is worked out in design mode, except during destruction, and at run time only for
  // size mode 1.
  if (!m_pOleObject || (!(m_designMode && m_constructState != 12) && m_sizeMode != 1)) return 0;
  kvp::SIZEL extent{};
  m_pOleObject->GetExtent(m_formatEtc.dwAspect, &extent);
  Rect pos{};
  ScrolledRectangle(&pos);
  kvp::HWND doc = nullptr;
  DocWindow(&doc);
  std::int32_t dx = 96, dy = 96;
  dpi_of(doc, &dx, &dy);
  // At 96 dpi an extent of 5080 by 2540 is 192 by 96 pixels; placed at 10, 20 it gives 10, 20,
  // 202, 116.
  m_rcNatural = Rect{pos.left, pos.top, pos.left + himetric_to_pixels(extent.cx, dx),
                     pos.top + himetric_to_pixels(extent.cy, dy)};
  // In mode 0 the site takes the object's natural size and offers it to the container, which may
  // change the rectangle. Otherwise the container's rectangle stands and the natural size is only
  // remembered for drawing.
  if (m_sizeMode == 0) {
    m_rcPos = m_rcNatural;
    if (m_pClientSite) {
      std::int32_t err = 0;
      m_pClientSite->OnObjectExtent(&m_rcPos, &err);
    }
  } else {
    m_rcPos = pos;
  }
  return 0;
}

std::int32_t KVROICONTROL::SetPositionRect() {
  // Only a control or an object with an active user interface follows the container's rectangle.
  if (!m_uiActive && !m_isOCX) return 0;
  Rect pos{}, clip{};
  if (const std::int32_t s = ScrolledRectangle(&pos)) return s;
  if (const std::int32_t s = ClippingRectangle(&clip)) return s;
  const bool changed = !same_rect(pos, m_rcPos);
  // The first rectangle is only recorded: there is no earlier size it could differ from, so the
  // object is not resized, unless the resize flag asks for it.
  if (empty_rect(m_rcPos) && !m_resizeFlag) {
    m_rcPos = pos;
    return 0;
  }
  if (!changed) return 0;
  m_rcPos = pos;
  m_resizeFlag = 0;
  return SetExtent();
}

// Passes the site's size to the object in its own units. An icon keeps its size whatever the site
// does.
std::int32_t KVROICONTROL::SetExtent() {
  if (m_displayType == 0 || !m_pOleObject) return 0;
  m_resizing = true;
  // Many servers accept a new extent only while they run, so the object is started first.
  if (!kvp::ole::ole_is_running(m_pOleObject)) {
    WaitCursor wait;
    kvp::ole::ole_run(m_pOleObject);
  }
  kvp::HWND doc = nullptr;
  DocWindow(&doc);
  std::int32_t dx = 96, dy = 96;
  dpi_of(doc, &dx, &dy);
  kvp::SIZEL size{pixels_to_himetric(width_of(m_rcPos), dx), pixels_to_himetric(height_of(m_rcPos), dy)};
  m_pOleObject->SetExtent(m_formatEtc.dwAspect, &size);
  // An object active in place also has to move its window, which the in-place part takes care of.
  m_inPlaceSite.OnPosRectChange(&m_rcPos);
  std::int32_t status = 0;
  if (!m_isOCX) {
    m_pOleObject->Update();
  } else {
    kvp::SIZEL back{};
    m_pOleObject->GetExtent(m_formatEtc.dwAspect, &back);
    // A control may keep a size of its own. The extent is read back, and if it differs the site
    // adapts to it where ComputeExtent applies and reports the refusal.
    if (back.cx == size.cx && back.cy == size.cy) {
      m_pOleObject->Update();
    } else {
      ComputeExtent();
      status = kExtentRefused;
    }
  }
  m_resizing = false;
  return status;
}

void KVROICONTROL::ViewChanged() {
  // An object with an active user interface paints itself, and a change reported while the site is
  // drawing would otherwise ask for one repaint after another.
  if (m_uiActive || m_drawing) return;
  m_cacheDirty = true;
  InvalidateContainer();
}

// With no bitmap left, the next Draw renders the object anew.
void KVROICONTROL::InvalidateCache() {
  if (m_hCacheBitmap) kvp::gdi::delete_object(m_hCacheBitmap);
  m_hCacheBitmap = nullptr;
}

// Paints the object from a cached bitmap, which is rendered only when it is missing, outdated or
// of another size. An object with an active user interface is left to paint itself.
std::int32_t KVROICONTROL::Draw(const KVROI_DrawInfo* request) {
  if (!request || !request->dc) return kNoSite;
  if (m_uiActive || m_drawing || !m_pOleObject) return 0;
  m_drawing = true;
  const std::int32_t technology = kvp::gdi::get_device_caps(request->dc, kvp::TECHNOLOGY);
  // Printers and metafiles get the object's own drawing commands, since a bitmap of screen pixels
  // would lose their finer resolution.
  if (technology == kvp::DT_RASPRINTER || technology == kvp::DT_METAFILE) {
    kvp::ole::ole_draw(m_pOleObject, m_formatEtc.dwAspect, request->dc, &request->rect);
    m_drawing = false;
    return 0;
  }
  Rect target = request->rect;
  if (m_sizeMode == 1 && !m_isOCX) {
    if (empty_rect(m_rcNatural)) ComputeExtent();
    // In size mode 1 an ordinary object is drawn at its natural size from the origin, whatever
    // rectangle was requested.
    target = Rect{0, 0, width_of(m_rcNatural), height_of(m_rcNatural)};
  }
  // The interfaces can be missing when the object did not offer them at load time, so they are
  // asked for once more.
  if (!m_pViewObject2 && !m_pViewObject) {
    m_pViewObject2 = query<kvp::IViewObject2>(m_pOleObject, kvp::IID_IViewObject2);
    if (!m_pViewObject2) m_pViewObject = query<kvp::IViewObject>(m_pOleObject, kvp::IID_IViewObject);
  }
  kvp::IViewObject* view = m_pViewObject2 ? m_pViewObject2 : m_pViewObject;
  if (!view) {
    m_drawing = false;
    return 0;
  }
  const std::int32_t w = width_of(target), h = height_of(target);
  if (m_hCacheBitmap && (m_cacheDirty || w != m_cacheWidth || h != m_cacheHeight)) InvalidateCache();
  // The mark is cleared before the rendering below, which makes the cache current again.
  m_cacheDirty = false;
  kvp::HDC memory = kvp::gdi::create_compatible_dc(request->dc);
  if (!m_hCacheBitmap && w > 0 && h > 0 && memory) {
    m_hCacheBitmap = kvp::gdi::create_compatible_bitmap(request->dc, w, h);
    m_cacheWidth = w;
    m_cacheHeight = h;
    if (m_hCacheBitmap) {
      void* old = kvp::gdi::select_object(memory, m_hCacheBitmap);
      // The bitmap starts with arbitrary contents and the object need not paint all of it, so it
      // is filled with the background colour of the target first.
      kvp::HBRUSH brush = kvp::gdi::create_solid_brush(kvp::gdi::get_bk_color(request->dc));
      const Rect all{0, 0, w, h};
      kvp::gdi::fill_rect(memory, &all, brush);
      kvp::gdi::delete_object(brush);
      const kvp::RECTL bounds{0, 0, w, h};
      view->Draw(m_formatEtc.dwAspect, -1, nullptr, nullptr, nullptr, memory, &bounds, nullptr, nullptr, 0);
      // A bitmap can be selected into only one device context and cannot be deleted while
      // selected, so the earlier one is put back after each use.
      kvp::gdi::select_object(memory, old);
    }
  }
  if (m_hCacheBitmap && memory) {
    void* old = kvp::gdi::select_object(memory, m_hCacheBitmap);
    // If the bitmap or the memory context could not be made, nothing is copied and the method
    // still returns 0.
    kvp::gdi::bit_blt(request->dc, target.left, target.top, m_cacheWidth, m_cacheHeight, memory, 0, 0, kvp::SRCCOPY);
    kvp::gdi::select_object(memory, old);
  }
  if (memory) kvp::gdi::delete_dc(memory);
  m_drawing = false;
  return 0;
}

// Translates a request's kind into an OLE verb. Kind 6 passes the request's own number through, so
// a number of 2 stays 2, and kind 8 answers 1, which Activate takes as the order to deactivate in
// place.
std::int32_t kvvm::ole::verb_of_kind(std::uint32_t kind, std::int16_t requestVerb, std::int32_t* verb) {
  switch (kind) {
    case 0: *verb = kvp::OLEIVERB_OPEN; return 0;
    case 1: *verb = kvp::OLEIVERB_SHOW; return 0;
    case 2: *verb = kvp::OLEIVERB_HIDE; return 0;
    case 3: *verb = kvp::OLEIVERB_UIACTIVATE; return 0;
    case 4:
    case 7: *verb = kvp::OLEIVERB_PRIMARY; return 0;
    case 5: *verb = kvp::OLEIVERB_DISCARDUNDOSTATE; return 0;
    case 6: *verb = requestVerb; return 0;
    case 8: return 1;
    default: return kBadActivation;
  }
}

// Both values are positive in any case, falling back to 96 without a device context or with a
// senseless answer, so callers may divide by them.
void kvvm::ole::device_dpi(kvp::HWND window, std::int32_t* x, std::int32_t* y) {
  kvp::HDC dc = kvp::gdi::get_dc(window);
  *x = dc ? kvp::gdi::get_device_caps(dc, kvp::LOGPIXELSX) : 96;
  *y = dc ? kvp::gdi::get_device_caps(dc, kvp::LOGPIXELSY) : 96;
  if (dc) kvp::gdi::release_dc(window, dc);
  if (*x <= 0) *x = 96;
  if (*y <= 0) *y = 96;
}
