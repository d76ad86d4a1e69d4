// The message loop's first look at a message for the in-place active
// ActiveX controls of script windows: keyboard and mouse input goes to the
// active control first, focus, UI activation and in-place activation follow
// the user's clicks and tabs between controls, and some mouse messages on
// the controls become their script events.
#include "base/render/ctldata.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/user.h"
#include "vm/ole/site/fnoleclientsite.h"
#include "vm/ole/site/kvroisite.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnsync.h"
#include "vm/window/fnwndopen.h"

// The in-place Rowpane object's release (vm/builtins/windows), where it is linked.
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_OleInPlaceQuery(ob_this* s, std::uintptr_t windowOrMessage);

namespace {

namespace usr = kvp::usr;

constexpr std::uint32_t kFocusGained = 16, kFocusLost = 17;
// Asks the active control of a window to leave UI activity.
constexpr std::uint32_t kLeaveUIActivity = 1370;
constexpr kvp::LPARAM kSelectAll = static_cast<std::int32_t>(0xFFFE0000u);

// The record of the window, else of its nearest ancestor that has one.
CTLDATA* control_of(kvp::HWND w) {
  for (; w; w = usr::get_parent(w)) {
    if (CTLDATA* r = FN_GetCtlData(w)) return r;
  }
  return nullptr;
}
bool is_custom(const CTLDATA* r) { return r && r->classId == FN_CLASS_OLECUSTOMCONTROL; }
ob_this* task_of(const CTLDATA* r) { return static_cast<ob_this*>(r->task); }

void focus_to(kvp::HWND w) {
  if (!w) return;
  if (usr::send_message(w, kvp::WM_GETDLGCODE, 0, 0) & kvp::DLGC_HASSETSEL)
    usr::send_message(w, kvp::EM_SETSEL, 0, kSelectAll);
  usr::set_focus(w);
}

// The control leaves UI activity and its parent hears that it lost the focus.
void leave_ui(CTLDATA* c) {
  if (KVROICONTROL* site = FN_OleSiteOf(c)) KVROI_ControlUIDeactivate(site);
  FN_CtlNotifyCommand(c->hwnd, kFocusLost);
}

// The task's in-place Rowpane object and in-place control of the window let go.
void end_in_place(ob_this* task, kvp::HWND window) {
  if (!task) return;
  if (FN_OleInPlaceQuery) FN_OleInPlaceQuery(task, 0);
  FN_OleInPlaceDeactivate(task, window, 0, 0);
}

kvp::HWND first_of_chain(kvp::HWND parent) {
  CTLDATA* pr = FN_GetCtlData(parent);
  const std::uintptr_t* f = pr ? kvvm::fn::win_field(pr, FN_WINRUN_FIRST_CONTROL) : nullptr;
  return f ? reinterpret_cast<kvp::HWND>(*f) : nullptr;
}

std::int32_t button_down(const usr::Message& m) {
  CTLDATA* f = control_of(usr::get_focus());
  CTLDATA* c = control_of(m.hwnd);
  if (is_custom(c) && f != c) {
    usr::set_focus(m.hwnd);
    FN_CtlNotifyCommand(c->hwnd, kFocusGained);
  }
  if (c && is_custom(f) && f != c) leave_ui(f);
  // A click away from the focus control ends what is active in place there;
  // a click inside it leaves its object active.
  if (f && f != c && task_of(f)) {
    CTLDATA* parent = FN_GetCtlData(usr::get_parent(f->hwnd));
    end_in_place(task_of(f), parent && parent->classId == FN_CLASS_MDICLIENT ? f->hwnd : usr::get_parent(f->hwnd));
  }
  return 0;
}

std::int32_t tab_key(const usr::Message& m) {
  CTLDATA* c = control_of(m.hwnd);
  if (!c) return 0;
  if (usr::send_message(m.hwnd, kvp::WM_GETDLGCODE, m.wParam, reinterpret_cast<kvp::LPARAM>(&m)) &
      kvp::DLGC_WANTTAB)
    return 0;
  kvp::HWND next = usr::get_key_state(kvp::VK_SHIFT) < 0 ? c->hwndTabPrev : c->hwndTabNext;
  if (!next) next = first_of_chain(usr::get_parent(c->hwnd));
  CTLDATA* n = control_of(next);
  bool consumed = false;
  if (is_custom(n) && n != c) {
    KVROICONTROL* site = FN_OleSiteOf(n);
    std::int32_t ok = 0;
    if (site && KVROI_ControlGetOKToSetFocus(site, &ok) == 0 && ok && KVROI_ControlUIActivate(site) == 0) {
      consumed = true;
      FN_CtlNotifyCommand(n->hwnd, kFocusGained);
    }
  }
  if (is_custom(c) && n != c) {
    if (KVROICONTROL* site = FN_OleSiteOf(c)) KVROI_ControlUIDeactivate(site);
    end_in_place(task_of(c), usr::get_parent(c->hwnd));
    FN_CtlNotifyCommand(c->hwnd, kFocusLost);
    if (!consumed) focus_to(next);
    return 1;
  }
  if (consumed) return 1;
  if (c->classId == FN_CLASS_TREEVIEW && usr::get_key_state(kvp::VK_CONTROL) >= 0) {
    focus_to(next);
    return 1;
  }
  return 0;
}

}  // namespace

extern "C" {

std::int32_t FN_OlePreTranslateMessage(kvp::usr::Message* msg) {
  if (!msg || !msg->hwnd) return 0;
  const usr::Message& m = *msg;
  const bool input = (m.message >= kvp::WM_KEYFIRST && m.message <= kvp::WM_KEYFIRST + 8) ||
                     (m.message >= kvp::WM_MOUSEFIRST && m.message <= kvp::WM_MOUSEFIRST + 9);
  if (input) {
    CTLDATA* c = control_of(m.hwnd);
    KVROICONTROL* site = is_custom(c) ? FN_OleSiteOf(c) : nullptr;
    if (site && KVROI_ControlInPlaceTranslateAccel(site, msg) != 0) return 1;
  }
  auto event = [&](std::uint16_t token) {
    CTLDATA* c = control_of(m.hwnd);
    if (is_custom(c)) FN_TriggerWndEvent(c->hwnd, m.wParam, m.lParam, token);
    return 0;
  };
  switch (m.message) {
    case kvp::WM_LBUTTONDBLCLK:
      return event(FN_EVT_bndoubleclicked);
    case kvp::WM_LBUTTONUP:
      return event(FN_EVT_bnclicked);
    case kvp::WM_RBUTTONDOWN:
      return event(FN_EVT_rbuttondown);
    case kvp::WM_RBUTTONUP:
      return event(FN_EVT_rbuttonup);
    case kvp::WM_LBUTTONDOWN:
      return button_down(m);
    case kvp::WM_KEYDOWN:
      return m.wParam == kvp::VK_TAB ? tab_key(m) : 0;
    case kLeaveUIActivity: {
      CTLDATA* c = control_of(m.hwnd);
      if (is_custom(c)) leave_ui(c);
      return 1;
    }
    default:
      return 0;
  }
}

}  // extern "C"
