// The common control handling and the keyboard navigation of controls.
#include "vm/window/fnkeys.h"

#include "platform/gdi/gdi.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fndrag.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnevtseams.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnwindowwnd.h"
#include "vm/window/fnwndopen.h"

namespace usr = kvp::usr;

namespace {

// The result of the last mnemonic search of WM_SYSCHAR, per thread.
thread_local std::int32_t t_sysChar = 0;

// The tab control's messages and its item record.
constexpr std::uint32_t kTcmGetItemCount = 0x1304;
constexpr std::uint32_t kTcmGetCurSel = 0x130B;
constexpr std::uint32_t kTcmGetItemW = 0x133C;
// Passed to the control by address, so the order and size of the fields are part of the message
// and must not change.
struct TabItem {
  std::uint32_t mask;
  std::uint32_t state;
  std::uint32_t stateMask;
  char16_t* text;
  std::int32_t textMax;
  std::int32_t image;
  kvp::LPARAM param;
};

// The state is a signed value whose top bit means "down", hence the test for a negative number.
// The low toggle bit does not count.
bool key_down(std::int32_t key) { return usr::get_key_state(key) < 0; }

// A control with a transparent background follows what lies behind it.
// A user object has its background applied again; a picture drops the
// background it kept from behind it.
void refresh_transparent(kvp::HWND window, CTLDATA* r) {
  // This bit of the background colour marks it as transparent; controls without it need no
  // refresh.
  if (!(r->backColor & 0x20000000u)) return;
  switch (r->classId) {
    case FN_CLASS_USEROBJECT:
      // Applying the background again needs both the script object and the session. Without them
      // the control is only repainted.
      if (r->object && r->task) FN_FieldUpdate(static_cast<ob_this*>(r->task), r->object, 20, 0);
      usr::invalidate_rect(window, nullptr, true);
      break;
    case FN_CLASS_PICTURE:
    case FN_CLASS_PICTUREBUTTON:
    case FN_CLASS_PICTUREHYPERLINK: {
      // f is an index into the run-time block, counted in pointer-sized fields. Picture buttons
      // keep the background in another field than pictures and picture hyperlinks, which share
      // one.
      const std::uint32_t f = r->classId == FN_CLASS_PICTUREBUTTON ? FN_PICBUTTONRUN_PARENT_BACKGROUND
                                                                   : FN_PICTURERUN_PARENT_BACKGROUND;
      auto* kept = r->runData ? static_cast<std::uintptr_t*>(r->runData) + f : nullptr;
      // The field is cleared once the bitmap is deleted, so a second refresh does not delete the
      // same handle again.
      if (kept && *kept) {
        kvp::gdi::delete_object(reinterpret_cast<kvp::HGDIOBJ>(*kept));
        *kept = 0;
      }
      usr::invalidate_rect(window, nullptr, true);
      break;
    }
    // Nothing is kept for these classes, so a repaint with the background erased is enough.
    case FN_CLASS_STATICTEXT:
    case FN_CLASS_MULTILINEEDIT:
    case FN_CLASS_SINGLELINEEDIT:
    case FN_CLASS_TAB:
    case FN_CLASS_EDITMASK: usr::invalidate_rect(window, nullptr, true); break;
    default: break;
  }
}

// The first control of the tab chain of the control's parent window.
kvp::HWND first_of_chain(kvp::HWND parent) {
  CTLDATA* pr = FN_GetCtlData(parent);
  // Null when the parent has no record or no such field; tab_key then leaves the focus where it
  // is.
  const std::uintptr_t* f = pr ? kvvm::fn::win_field(pr, FN_WINRUN_FIRST_CONTROL) : nullptr;
  return f ? reinterpret_cast<kvp::HWND>(*f) : nullptr;
}

// The group box of a radio button (its run-time block's first field).
kvp::HWND group_box_of(CTLDATA* r) {
  if (r->classId != FN_CLASS_RADIOBUTTON || !r->runData) return nullptr;
  return reinterpret_cast<kvp::HWND>(*static_cast<const std::uintptr_t*>(r->runData));
}

std::int32_t tab_key(kvp::HWND window, CTLDATA* r, kvp::LPARAM lParam) {
  // A radio button without a tab position of its own hands the key to its group box, and the move
  // then starts from the box's neighbours in the chain.
  if (r->tabOrder == 0) {
    if (kvp::HWND box = group_box_of(r); box && usr::is_window(box))
      return FN_CtlNavigateKey(box, kvp::WM_KEYDOWN, kvp::VK_TAB, lParam);
  }
  kvp::HWND target = key_down(kvp::VK_SHIFT) ? r->hwndTabPrev : r->hwndTabNext;
  // Wraps round: Tab on the last control, which has no next one, goes to the first of the parent's
  // chain.
  if (!target) target = first_of_chain(usr::get_parent(window));
  if (target && usr::is_window(target)) {
    CTLDATA* tr = FN_GetCtlData(target);
    // The Rowpane is told before the focus arrives. A chain that leads back to the same control
    // sends nothing.
    if (tr && tr->classId == FN_CLASS_ROWPANE && target != window) {
      usr::send_message(target, kvvm::fn::FN_MSG_ROWPANE_TAB_IN, 0, 0);
      usr::invalidate_rect(target, nullptr, false);
    }
    usr::set_focus(target);
  }
  // Counts as handled even when no target was found, so the key does not go on to the parent.
  return 1;
}

}  // namespace

extern "C" {

std::int32_t FN_CtlCommonBody(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  CTLDATA* r = FN_GetCtlData(window);
  // Without a record the window is not, or no longer, an attached control, and its procedure
  // carries on by itself.
  if (!r) return 0;
  const kvvm::fn::EvtSeams& ev = kvvm::fn::evt_seams();
  switch (message) {
    case kvp::WM_PAINT:
      // Posted, so the parent acts after this paint message. WM_WINDOWPOSCHANGING sends the same
      // message instead, and the parent acts before the move goes on.
      usr::post_message(usr::get_parent(window), FN_WM_OVERLAP_CHANGED, 0, reinterpret_cast<kvp::LPARAM>(window));
      return 0;
    case kvp::WM_SYSCOLORCHANGE:
      if (ob_this* s = FN_WndGetTaskContext(window)) FN_CtlResCreate(s, r);
      // The system sends this message to top-level windows only, so it has to be passed down by
      // hand. Returning true keeps the enumeration going.
      usr::enum_child_windows(window, [](kvp::HWND c) {
        usr::send_message(c, kvp::WM_SYSCOLORCHANGE, 0, 0);
        return true;
      });
      return 0;
    case kvp::WM_CANCELMODE: FN_DragCancel(window); return 0;
    case kvp::WM_CAPTURECHANGED: FN_DragCheckCapture(window); return 0;
    case kvp::WM_WINDOWPOSCHANGING:
      usr::send_message(usr::get_parent(window), FN_WM_OVERLAP_CHANGED, 0, reinterpret_cast<kvp::LPARAM>(window));
      refresh_transparent(window, r);
      return 0;
    // The last message a window gets. Only the property goes here; the record itself is not freed.
    case kvp::WM_NCDESTROY: usr::remove_prop(window, kCtlDataProperty); return 0;
    case kvp::WM_NCMOUSEMOVE:
      if (FN_MouseMoved(window, message, wParam, lParam)) FN_NoteUserInput(window);
      return 0;
    case kvp::WM_NCLBUTTONDOWN:
    case kvp::WM_NCRBUTTONDOWN:
    case kvp::WM_NCMBUTTONDOWN:
    case kvp::WM_RBUTTONDOWN:
    case kvp::WM_MBUTTONDOWN: FN_NoteUserInput(window); return 0;
    case kvp::WM_KEYDOWN: return ev.navigate_key(window, message, wParam, lParam);
    case kvp::WM_CHAR: return ev.mnemonic_key(window, wParam, 0);
    case kvp::WM_SYSKEYDOWN: {
      // The parent's answer is turned round: 0 from the parent becomes 1, which ends the control's
      // handling. The flag is cleared so that an earlier key's mnemonic cannot affect this one.
      const kvp::LRESULT answer = usr::send_message(usr::get_parent(window), message, wParam, lParam);
      t_sysChar = 0;
      return answer == 0 ? 1 : 0;
    }
    case kvp::WM_SYSCHAR: t_sysChar = ev.mnemonic_key(window, wParam, 1); return t_sysChar;
    // Default handling of a system character can raise WM_SYSCOMMAND for the menu. If WM_SYSCHAR
    // found a mnemonic and stored 1, this command returns 1 and is swallowed; the flag is then 0,
    // so the next command passes.
    case kvp::WM_SYSCOMMAND: {
      const std::int32_t swallowed = t_sysChar;
      t_sysChar = 0;
      return swallowed;
    }
    case kvp::WM_MOUSEMOVE:
      if (FN_MouseMoved(window, message, wParam, lParam)) FN_NoteUserInput(window);
      return FN_DragMove(window, lParam);
    case kvp::WM_LBUTTONDOWN:
      FN_NoteUserInput(window);
      // Without automatic dragging the press returns 0 and reaches the control as usual.
      return ev.drag_auto(window) ? FN_DragBegin(window, lParam) : 0;
    case kvp::WM_LBUTTONDBLCLK: return ev.drag_auto(window);
    case kvp::WM_LBUTTONUP:
    case kvp::WM_RBUTTONUP: FN_DragDrop(window); return 0;
    case FN_WM_REPAINT: refresh_transparent(window, r); return 0;
    default: return 0;
  }
}

std::int32_t FN_CtlNavigateKey(kvp::HWND window, std::uint32_t message, kvp::WPARAM key, kvp::LPARAM lParam) {
  CTLDATA* r = FN_GetCtlData(window);
  if (!r) return 0;
  const auto vk = static_cast<std::int32_t>(key);
  if (vk == kvp::VK_TAB && !key_down(kvp::VK_CONTROL)) return tab_key(window, r, lParam);
  if (vk == kvp::VK_TAB) {
    // When there is no tab control to cycle, the key falls through to the parent below.
    if (FN_TabCycleKey(r)) return 1;
  } else if (r->classId == FN_CLASS_RADIOBUTTON &&
             (vk == kvp::VK_LEFT || vk == kvp::VK_UP || vk == kvp::VK_RIGHT || vk == kvp::VK_DOWN)) {
    if (kvp::HWND next = kvvm::fn::evt_seams().radio_next(window, vk)) {
      usr::set_focus(next);
      return 1;
    }
  } else if (r->classId == FN_CLASS_OLECUSTOMCONTROL && (vk == kvp::VK_RETURN || vk == kvp::VK_ESCAPE)) {
    // The OLE control wants Enter or Escape for itself, so 0 lets its procedure have the key and
    // the parent's default or cancel button is not pressed.
    if (kvvm::fn::evt_seams().ole_eats_key(r, vk)) return 0;
  }
  return usr::send_message(usr::get_parent(window), message, key, lParam) != 0 ? 1 : 0;
}

CTLDATA* FN_TabFindInWindow(CTLDATA* window) {
  if (!window) return nullptr;
  // The links can hold -1 as well as null; both end the list, and following -1 would read an
  // invalid address.
  for (CTLDATA* c = window->firstChild; c && c != reinterpret_cast<CTLDATA*>(-1); c = c->nextSibling) {
    if (c->classId == FN_CLASS_TAB) return c;
    // Searched in depth before the next sibling: a user object holding tab A, followed by tab B,
    // gives A.
    if (c->classId == FN_CLASS_USEROBJECT) {
      if (CTLDATA* inner = FN_TabFindInWindow(c)) return inner;
    }
  }
  return nullptr;
}

std::int32_t FN_TabCycleKey(CTLDATA* record) {
  CTLDATA* tab = nullptr;
  // Climbs from the control through its parents. A tab control met on the way wins, so a control
  // inside a page cycles that tab; otherwise the first tab of the enclosing window is taken.
  for (CTLDATA* r = record; r && r->hwnd; r = FN_GetCtlData(usr::get_parent(r->hwnd))) {
    if (r->classId == FN_CLASS_TAB) {
      tab = r;
      break;
    }
    if (r->classId == FN_CLASS_WINDOW) {
      tab = FN_TabFindInWindow(r);
      break;
    }
  }
  if (!tab || !tab->hwnd) return 0;
  const auto count = static_cast<std::int32_t>(usr::send_message(tab->hwnd, kTcmGetItemCount, 0, 0));
  if (count < 2) return 0;
  const std::int32_t step = key_down(kvp::VK_SHIFT) ? -1 : 1;
  std::int32_t at = static_cast<std::int32_t>(usr::send_message(tab->hwnd, kTcmGetCurSel, 0, 0));
  // The bound ends the loop even when no page can be selected; by then each page has been asked at
  // least once.
  for (std::int32_t refused = 0; refused <= count; ++refused) {
    // Adding count before the second remainder keeps the index from going negative. With 3 tabs,
    // going back from 0 gives (-1 + 3) % 3 = 2, and going on from 2 gives 0.
    at = ((at + step) % count + count) % count;
    // The state starts at 0, so a tab whose query is not answered counts as not visible and is
    // skipped.
    TabItem item{kvvm::fn::FN_TCIF_VISIBLE | kvvm::fn::FN_TCIF_DISABLED, 0, 0, nullptr, 0, 0, 0};
    usr::send_message(tab->hwnd, kTcmGetItemW, static_cast<kvp::WPARAM>(at), reinterpret_cast<kvp::LPARAM>(&item));
    const bool visible = (item.state & kvvm::fn::FN_TCIF_VISIBLE) != 0;
    const bool disabled = (item.state & kvvm::fn::FN_TCIF_DISABLED) != 0;
    if (visible && !disabled) {
      kvvm::fn::evt_seams().tab_select(tab, at);
      break;
    }
  }
  return 1;
}

}  // extern "C"
