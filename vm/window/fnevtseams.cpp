// The defaults of the procedures' seams: each reports the missing part and
// does nothing.
#include "vm/window/fnevtseams.h"

#include <atomic>
#include <string>

#include "base/render/menu/menurecords.h"
#include "vm/export.h"
#include "vm/ext/kvni.h"
#include "vm/window/fnaccess.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fndrag.h"
#include "vm/window/fnkeys.h"
#include "vm/window/fnradio.h"
#include "vm/window/fnseams.h"
#include "vm/ole/site/kvroisite.h"
#include "platform/user/input.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnengine.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnownerdraw.h"
#include "base/render/drawservice.h"

// Defined by the toolbar manager (vm/toolbars).
extern "C" KVVM_API __attribute__((weak)) fn_toolthis* FN_ToolBarFromWnd(kvp::HWND window);
// Weak like the declarations around it: where the toolbar manager is not linked the address is
// null, so a handler has to test it before the call.
extern "C" KVVM_API __attribute__((weak)) void FN_ToolBarActivate(fn_toolthis* tb, std::int32_t active);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolSetDestroy(fn_toolthis* tb, kvp::HWND owner);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolBarSize(fn_toolthis* tb, std::uint32_t flags);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolBarSysColors(kvp::HWND bar);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolBarApplyColors(ob_this* s, OB_OBJECT* menu, fn_toolthis* tb);

namespace usr = kvp::usr;


// The window built-ins (vm/builtins/windows), which the window layer's own
// tests may leave out.
extern "C" KVVM_API __attribute__((weak)) void FN_MessageClearParms(ob_this* s);
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_TabSetCurSel(ob_this* s, CTLDATA* tab, std::int32_t index);
extern "C" KVVM_API __attribute__((weak)) void FN_OleInPlaceResizeBorder(ob_this* s, std::int32_t frame);
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_OleInPlaceQuery(ob_this* s, std::uintptr_t windowOrMessage);
extern "C" KVVM_API __attribute__((weak)) void FN_OleInPlaceWindowActivate(ob_this* s, kvp::HWND window,
                                                                         std::int32_t frame, std::int32_t active);
// The guarded message mapping of visual extension objects (vm/ext).
extern "C" __attribute__((weak)) std::uint16_t ObQsppGetEventID(IKV_VisualNativeObject* native, void* window,
                                                                std::uint32_t message, std::uintptr_t wParam,
                                                                std::intptr_t lParam);
// The DDE built-ins (vm/builtins/services).
extern "C" KVVM_API __attribute__((weak)) void FN_DdeOnInitiate(kvp::HWND w, kvp::WPARAM wp, kvp::LPARAM lp);
// The DDE handlers are expected to be linked as a group: d_dde tests FN_DdeOnInitiate alone before
// it calls any of them.
extern "C" KVVM_API __attribute__((weak)) void FN_DdeOnTerminate(kvp::HWND w, kvp::WPARAM wp);
extern "C" KVVM_API __attribute__((weak)) void FN_DdeOnAck(kvp::HWND w, kvp::WPARAM wp, kvp::LPARAM lp);
extern "C" KVVM_API __attribute__((weak)) void FN_DdeOnAdvise(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp);
extern "C" KVVM_API __attribute__((weak)) void FN_DdeOnUnadvise(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp,
                                                               kvp::LPARAM lp);
extern "C" KVVM_API __attribute__((weak)) void FN_DdeOnData(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp);
extern "C" KVVM_API __attribute__((weak)) void FN_DdeOnRequest(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp,
                                                              kvp::LPARAM lp);
extern "C" KVVM_API __attribute__((weak)) void FN_DdeOnPoke(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp);
extern "C" KVVM_API __attribute__((weak)) void FN_DdeOnExecute(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp,
                                                              kvp::LPARAM lp);

// The OLE container's controls (vm/ole/site), where they are linked.
__attribute__((weak)) std::int32_t FN_OleInPlacePointTest(ob_this* s, kvp::gdi::Point screen);
__attribute__((weak)) std::int32_t FN_OleActivate(CTLDATA* record, std::int32_t kind);
__attribute__((weak)) void FN_OleUIActivate(CTLDATA* record);
extern "C" {
// The functions of a control's site return a status, 0 for success, and give their answer through
// the out pointer. Callers here check both.
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlGetOKToSetFocus(KVROICONTROL* site, std::int32_t* out);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlDoDragDrop(KVROICONTROL* site);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlInPlaceDeactivate(KVROICONTROL* site);
KVVM_API __attribute__((weak)) std::uint32_t KVROI_ControlGetIROIControlSite(KVROICONTROL* site, IROIClientSite** out);
KVVM_API __attribute__((weak)) std::int32_t KVROI_ControlEatsReturn(KVROICONTROL* site, std::int32_t* out);
KVVM_API __attribute__((weak)) std::int32_t KVROI_ControlEatsEscape(KVROICONTROL* site, std::int32_t* out);
KVVM_API __attribute__((weak)) std::int32_t KVROI_ControlReflectMessage(KVROICONTROL* site, kvp::HWND window,
                                                                       std::uint32_t message, kvp::WPARAM wParam,
                                                                       kvp::LPARAM lParam, kvp::LRESULT* result);
}

namespace kvvm::fn {
namespace {

// Finds the session that a missing part is reported to. A null window gives a null session, so
// handlers may pass on what they were given.
ob_this* session_of(kvp::HWND window) { return window ? FN_WndGetTaskContext(window) : nullptr; }
// The same for a control's record, whose task field holds the session as an untyped pointer.
ob_this* session_of(CTLDATA* r) { return r ? static_cast<ob_this*>(r->task) : nullptr; }

// Fits FN_CtlMnemonicKey to the seam's signature; the third argument is not used.
std::int32_t mnemonic(kvp::HWND w, kvp::WPARAM c, std::int32_t) { return FN_CtlMnemonicKey(w, c); }
// The search needs the group's parent and the button's own record, so both are fetched here from
// the one window the seam passes.
kvp::HWND radio_next(kvp::HWND w, std::int32_t key) { return FN_RadioNextInGroup(usr::get_parent(w), key, FN_GetCtlData(w)); }
// The site of an OLE control's record (null when it has none).
KVROICONTROL* ole_site(CTLDATA* r) { return reinterpret_cast<KVROICONTROL*>(run_value(r, FN_OLERUN_SITE)); }
// Enter or Escape taken by the custom control itself (a site that cannot
// tell leaves the key to the window).
std::int32_t d_ole_eats_key(CTLDATA* r, std::int32_t key) {
  // Both functions must be linked even though one key needs only one of them. The 0 returned after
  // the report leaves the key to the window.
  if (!KVROI_ControlEatsReturn || !KVROI_ControlEatsEscape) {
    missing(session_of(r), u"the OLE layer's controls");
    return 0;
  }
  std::int32_t eats = 0;
  KVROICONTROL* site = ole_site(r);
  if (!site) return 0;
  // Any key other than Escape is treated as Enter, so callers should pass only these two.
  const std::int32_t status = key == kvp::VK_ESCAPE ? KVROI_ControlEatsEscape(site, &eats)
                                                    : KVROI_ControlEatsReturn(site, &eats);
  // Reduces the answer to 0 or 1: a failed status counts as not eaten, whatever was stored in
  // eats.
  return status == 0 && eats ? 1 : 0;
}
void drag_end(kvp::HWND w) { FN_DragEnd(w); }
void d_accessible(kvp::HWND w, kvp::LPARAM id) { FN_CtlGetAccessible(w, id); }
// The pictures of a bar window of the toolbar manager mapped to the
// system's colours; other windows that keep something in their user data
// are left alone.
void d_toolbar(kvp::HWND w) {
  // Tested before the class name is fetched, so the missing manager is reported for any window
  // that arrives here, not just for bars.
  if (!FN_ToolBarSysColors) return missing(session_of(w), u"the toolbar manager");
  const std::u16string kind = usr::get_class_name(w);
  // The class name must match exactly, including case, before the window is handed over as a bar.
  if (kind == u"FNFLOATBAR120" || kind == u"FNFIXEDBAR120") FN_ToolBarSysColors(w);
}
// The toolbar manager of the window, when it is linked; false when not.
bool manager(kvp::HWND w, fn_toolthis** tb) {
  // True means only that the manager is linked. *tb may still be null for a window without
  // toolbars, so callers test both the result and the pointer.
  if (!FN_ToolBarFromWnd) {
    missing(session_of(w), u"the toolbar manager");
    return false;
  }
  *tb = FN_ToolBarFromWnd(w);
  return true;
}
void d_toolbar_activate(kvp::HWND w, std::int32_t active) {
  fn_toolthis* tb = nullptr;
  // Three conditions, of which only the first is reported when it fails: the manager is linked,
  // the window has toolbars, and this particular function is present.
  if (manager(w, &tb) && tb && FN_ToolBarActivate) FN_ToolBarActivate(tb, active);
}
void d_toolbar_layout(kvp::HWND w) {
  fn_toolthis* tb = nullptr;
  if (manager(w, &tb) && tb && FN_ToolBarSize) FN_ToolBarSize(tb, 0);
}
void d_toolbar_destroy(kvp::HWND w) {
  fn_toolthis* tb = nullptr;
  // The window goes along as the owner, next to the toolbar record that was looked up from it.
  if (manager(w, &tb) && tb && FN_ToolSetDestroy) FN_ToolSetDestroy(tb, w);
}
void d_toolbar_colors(kvp::HWND w, void* menu) {
  // Checks its own function first and then goes through manager(), which tests the lookup
  // function; either one missing is reported and ends the call.
  if (!FN_ToolBarApplyColors) return missing(session_of(w), u"the toolbar manager");
  fn_toolthis* tb = nullptr;
  if (manager(w, &tb) && tb) FN_ToolBarApplyColors(session_of(w), static_cast<OB_OBJECT*>(menu), tb);
}
std::int32_t d_inplace_query(ob_this* s, kvp::HWND w) {
  // The one in-place handler that reports nothing when its function is absent; it answers 1
  // instead.
  return FN_OleInPlaceQuery ? FN_OleInPlaceQuery(s, reinterpret_cast<std::uintptr_t>(w)) : 1;
}
// The OLE container's in-place deactivation (vm/ole/site), where linked.
std::int32_t d_inplace_deactivate(ob_this* s, kvp::HWND w, kvp::HWND second, std::int32_t flags) {
  // Without the OLE container the report is made and 1 returned, not the 0 that d_inplace_hit
  // gives in the same case.
  if (!FN_OleInPlaceDeactivate) {
    missing(s, u"the in-place deactivation of an OLE control (FN_OleInPlaceDeactivate)");
    return 1;
  }
  // The order changes here: the seam takes the second window before the flags, while the function
  // takes the flags first and the window last, as an LPARAM.
  return FN_OleInPlaceDeactivate(s, w, flags, reinterpret_cast<kvp::LPARAM>(second));
}
// A frame (frame flag 1) or a document window (0) resized or activated:
// the in-place frame operations of the window built-ins, where linked.
std::int32_t frame_flag(kvp::HWND w) { return FN_WndKind(FN_GetCtlData(w)) == 4 ? 1 : 0; }
void d_inplace_resize(kvp::HWND w) {
  if (!FN_OleInPlaceResizeBorder) return missing(session_of(w), u"the OLE in-place object");
  // A window without a session is passed over silently; only the missing function is reported.
  if (ob_this* s = session_of(w)) FN_OleInPlaceResizeBorder(s, frame_flag(w));
}
void d_inplace_activate(kvp::HWND w, std::int32_t active) {
  if (!FN_OleInPlaceWindowActivate) return missing(session_of(w), u"the OLE in-place object");
  // Passes the window itself as well as its frame flag, unlike the resize call, which identifies
  // the window by session and flag alone.
  if (ob_this* s = session_of(w)) FN_OleInPlaceWindowActivate(s, w, frame_flag(w), active);
}
std::int32_t d_inplace_hit(ob_this* s, kvp::gdi::Point screen) {
  if (FN_OleInPlacePointTest) return FN_OleInPlacePointTest(s, screen);
  // Reached only when the point test is not linked; the 0 below then stands for no hit.
  missing(s, u"the OLE in-place object");
  return 0;
}
void d_ole_activate(CTLDATA* r, std::int32_t code) {
  if (FN_OleActivate) FN_OleActivate(r, code);
  else missing(session_of(r), u"the OLE layer's controls");
}
void d_ole_ui_activate(CTLDATA* r) {
  if (FN_OleUIActivate) FN_OleUIActivate(r);
  else missing(session_of(r), u"the OLE layer's controls");
}
// Sends one of four notifications to the container's interface of the control's site: fetch the
// interface, call the method that the code selects, release it.
void d_ole_code(CTLDATA* r, std::int32_t code) {
  if (!KVROI_ControlGetIROIControlSite) return missing(session_of(r), u"the OLE layer's controls");
  KVROICONTROL* site = ole_site(r);
  IROIClientSite* container = nullptr;
  // Leaves before the Release below whenever no interface was obtained: no site, a failed status
  // or a null result.
  if (!site || KVROI_ControlGetIROIControlSite(site, &container) != 0 || !container) return;
  std::int32_t err = 0;
  // The code picks the method and is also its first argument, so code 8 becomes OnSave(8, &err).
  // Other codes call nothing. The value stored in err is not read.
  switch (code) {
    case 6: container->OnNotify(code, &err); break;
    case 7: container->OnViewChange(code, &err); break;
    case 8: container->OnSave(code, &err); break;
    case 9: container->OnRename(code, &err); break;
    default: break;
  }
  // Gives back the interface obtained above. It stands after the switch so that codes which call
  // nothing release it too.
  container->Release();
}
void d_ole_doc_deactivate(CTLDATA* r) {
  if (!KVROI_ControlInPlaceDeactivate) return missing(session_of(r), u"the OLE layer's controls");
  // A record without a site has nothing to deactivate and is no error, so nothing is reported.
  if (KVROICONTROL* site = ole_site(r)) KVROI_ControlInPlaceDeactivate(site);
}
void d_ole_drag(CTLDATA* r) {
  if (!KVROI_ControlDoDragDrop) return missing(session_of(r), u"the OLE layer's controls");
  if (KVROICONTROL* site = ole_site(r)) KVROI_ControlDoDragDrop(site);
}
std::int32_t d_ole_focus(CTLDATA* r) {
  if (!KVROI_ControlGetOKToSetFocus) {
    missing(session_of(r), u"the OLE layer's controls");
    return 0;
  }
  std::int32_t ok = 0;
  KVROICONTROL* site = ole_site(r);
  // 1 needs all three: a site, a successful status and a nonzero answer. Anything else refuses the
  // focus with 0.
  return site && KVROI_ControlGetOKToSetFocus(site, &ok) == 0 && ok ? 1 : 0;
}
// A notification to the control's window goes on to the object's in-place
// window as the message plus 0x2000; the container does not use its answer.
void d_ole_reflect(CTLDATA* r, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (!KVROI_ControlReflectMessage) return missing(session_of(r), u"the OLE layer's controls");
  kvp::LRESULT answer = 0;
  // The site is looked up first, so r->hwnd is read only for a record that has one. The answer
  // variable exists because the call wants a place to store it.
  if (KVROICONTROL* site = ole_site(r)) KVROI_ControlReflectMessage(site, r->hwnd, m, wp, lp, &answer);
}
kvp::LRESULT d_dde(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  // One test stands for all nine DDE handlers; the cases below call theirs without a further
  // check.
  if (!FN_DdeOnInitiate) {
    missing(session_of(w), u"the DDE service");
    return 0;
  }
  // The handlers differ in what they take: initiate, terminate and acknowledge do without the
  // message number, and terminate gets no lParam either.
  switch (m) {
    case kvp::WM_DDE_INITIATE: FN_DdeOnInitiate(w, wp, lp); break;
    case kvp::WM_DDE_TERMINATE: FN_DdeOnTerminate(w, wp); break;
    case kvp::WM_DDE_ADVISE: FN_DdeOnAdvise(w, m, wp, lp); break;
    case kvp::WM_DDE_UNADVISE: FN_DdeOnUnadvise(w, m, wp, lp); break;
    case kvp::WM_DDE_ACK: FN_DdeOnAck(w, wp, lp); break;
    case kvp::WM_DDE_DATA: FN_DdeOnData(w, m, wp, lp); break;
    case kvp::WM_DDE_REQUEST: FN_DdeOnRequest(w, m, wp, lp); break;
    case kvp::WM_DDE_POKE: FN_DdeOnPoke(w, m, wp, lp); break;
    case kvp::WM_DDE_EXECUTE: FN_DdeOnExecute(w, m, wp, lp); break;
    default: break;
  }
  // The result is 0 for every message, handled or not, since the DDE handlers return nothing.
  return 0;
}
void d_clear_parms(ob_this* s) {
  if (!FN_MessageClearParms) return missing(s, u"the Message object's parameters");
  FN_MessageClearParms(s);
}
// The drawing services of the shared library (the themed look of check
// boxes, radio buttons and flat buttons).
CCTRL_DrawService* d_draw_new(std::int32_t which, kvp::HWND w) { return FN_CtlDrawServiceNew(which, w); }
// Ends a service made by d_draw_new; the pointer must not be used afterwards. Null is allowed, as
// delete ignores it.
void d_draw_destroy(CCTRL_DrawService* service) { delete service; }
void d_draw_hover(CCTRL_DrawService* service, std::int32_t on) {
  // A null service is accepted here and in the handlers below, so a control without one needs no
  // test of its own.
  if (service) service->SetMouseHover(on);
}
void d_draw_pressed(CCTRL_DrawService* service, std::int32_t on) {
  if (service) service->SetMousePressed(on);
}
void d_draw_pre(CCTRL_DrawService* service, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (service) service->PreMessageProcess(m, wp, lp);
}
// Without a service the answer is 0, not hovering.
std::int32_t d_draw_is_hovering(CCTRL_DrawService* service) { return service ? service->IsMouseHovering() : 0; }
// The service is ignored: the question goes to a static function, so the answer does not depend on
// the control, and null may be passed.
std::int32_t d_draw_themes_on(CCTRL_DrawService*) { return KVXPThemeHelp::IsXpThemeSupported(); }
std::int32_t d_palette(CTLDATA* r, kvp::HDC dc, std::int32_t foreground) {
  return FN_OwnerPicturePalette(r, dc, foreground);
}
void d_animate(CTLDATA* r) { FN_OwnerAnimationTick(r); }
// The engine's BGR_SetBkColor on the record's graph; a graph control
// without a graph has nothing to colour.
void d_graph_color(CTLDATA* r, std::uint32_t colour) {
  // The class is checked before the run value is read as a graph pointer. A null record, another
  // class or an empty slot all end as a null graph.
  void* graph = r && r->classId == FN_CLASS_GRAPH ? reinterpret_cast<void*>(run_value(r, FN_GRAPHRUN_GRAPH)) : nullptr;
  if (!graph) return;
  using SetBk = std::int32_t (*)(void*, std::uint32_t);
  // The entry is null both when the engine is not bound and when the library lacks the export, and
  // both are reported alike. The engine is not loaded from here.
  if (auto set = reinterpret_cast<SetBk>(engine_graph_entry(GraphEntry::SetBkColor))) set(graph, colour);
  else missing(session_of(r), u"the graph engine (BGR_SetBkColor)");
}
std::uint16_t d_ext_event_id(CTLDATA* r, void* native, kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (!ObQsppGetEventID) {
    missing(session_of(r), u"the events of visual extension objects");
    // The token for no event, so the caller can treat the message as one that the object does not
    // map.
    return FN_TOKEN_NONE;
  }
  // Two casts on purpose: native must hold an IKV_NativeObject pointer, so it is turned back into
  // exactly that type first. The second cast can then adjust the address for the derived
  // interface; a direct cast from void* could not.
  return ObQsppGetEventID(static_cast<IKV_VisualNativeObject*>(static_cast<IKV_NativeObject*>(native)), w, m,
                          static_cast<std::uintptr_t>(wp), static_cast<std::intptr_t>(lp));
}
void d_tab_select(CTLDATA* r, std::int32_t index) {
  if (!FN_TabSetCurSel) return missing(session_of(r), u"the tab selection");
  // The session comes from the tab's own record. The value returned by FN_TabSetCurSel is dropped,
  // as the seam returns nothing.
  FN_TabSetCurSel(session_of(r), r, index);
}

// KV_FN_EVT_SEAMS is the single list of the seams; applying KV_SEAM_DEFAULT to it fills the table
// with the functions above, and the registration below walks the same list.
constexpr EvtSeams kDefaults = {KV_FN_EVT_SEAMS(KV_SEAM_DEFAULT)};

// Points to the table in use and starts at kDefaults, so evt_seams() has a table to return even
// before anything is installed.
std::atomic<const EvtSeams*> g_seams{&kDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::fn::EvtSeams", KV_FN_EVT_SEAMS, *g_seams.load(), kDefaults);

}  // namespace

// Gives the built-in table whatever is installed at the moment.
const EvtSeams& default_evt_seams() { return kDefaults; }
// The acquire load pairs with the exchange below, so the entries written to a table before it was
// installed are visible here. A reference kept by the caller goes on naming the old table after
// another is installed.
const EvtSeams& evt_seams() { return *g_seams.load(std::memory_order_acquire); }
// Stores the pointer and copies nothing, so the table must stay alive and unchanged while it is
// installed. Null brings the defaults back.
const EvtSeams* install_evt_seams(const EvtSeams* table) {
  // The previous table is returned in the same atomic step, so a caller can install it again
  // later; for the first caller that is kDefaults, not null.
  return g_seams.exchange(table ? table : &kDefaults, std::memory_order_acq_rel);
}

}  // namespace kvvm::fn
