// Control notifications that reach a window (WM_COMMAND, the scroll
// messages, WM_NOTIFY) become events of the control's object; the hooks
// before and after such an event; firing a token on a window's controls.
#include <string>

#include "base/controls/listview/listview.h"
#include "base/controls/treeview/treeview.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/scroll.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rtevthnd.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obvalue.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnmsgmap.h"
#include "vm/window/fndrag.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnradio.h"
#include "vm/window/fnrequest.h"
#include "vm/window/fnrun.h"
#include "vm/window/fnseams.h"
#include "vm/window/fnsync.h"
#include "vm/window/fntrig.h"


// The tab pages of the window built-ins, which the window layer's own tests
// may leave out.
extern "C" KVVM_API __attribute__((weak)) void FN_TabSelChange(ob_this* s, CTLDATA* tab);
constexpr std::uint32_t kTcnSelChange = static_cast<std::uint32_t>(-551);

// The frame side of a Rowpane's in-place OLE object (vm/builtins/windows),
// which the window layer's own tests may leave out: the engine's
// notifications 0x926 to 0x930 of a Rowpane control.
extern "C" KVVM_API __attribute__((weak)) void FN_RPOleInPlaceActivate(kvp::HWND rowpane);
extern "C" KVVM_API __attribute__((weak)) void FN_RPOleInPlaceDeactivate(kvp::HWND rowpane);
extern "C" KVVM_API __attribute__((weak)) void FN_RPOleMenuGroupCount(kvp::HWND rowpane);
extern "C" KVVM_API __attribute__((weak)) void FN_RPOleMenuGroups(kvp::HWND rowpane);
extern "C" KVVM_API __attribute__((weak)) void FN_RPOleHostFrame(kvp::HWND rowpane);

namespace {
using RowpaneOleStep = void (*)(kvp::HWND);
RowpaneOleStep rowpane_ole_step(std::uint16_t code) {
  switch (code) {
    case 0x926: return FN_RPOleInPlaceActivate;
    case 0x927: return FN_RPOleInPlaceDeactivate;
    case 0x928: return FN_RPOleMenuGroupCount;
    case 0x929: return FN_RPOleMenuGroups;
    case 0x930: return FN_RPOleHostFrame;
    default: return nullptr;
  }
}
bool is_rowpane_ole_code(std::uint16_t code) { return (code >= 0x926 && code <= 0x929) || code == 0x930; }
}  // namespace

// The date controls' notification support (vm/builtins/controls), which not
// every test of the window layer links.
extern "C" KVVM_API __attribute__((weak)) void FN_MonthCalGetDayState(CTLDATA* record, kvp::NmDayState* notification);
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_MonthCalSelChange(CTLDATA* record,
                                                                            const kvp::NmSelChange* notification);
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_DatePickerDropDown(CTLDATA* record);
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_DatePickerCloseUp(CTLDATA* record);
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_DatePickerChanged(CTLDATA* record,
                                                                            const kvp::NmDateTimeChange* notification);

// The list-view and tree-view support (vm/builtins/controls), which not
// every test of the window layer links.
extern "C" KVVM_API __attribute__((weak)) void FN_ListViewGetDispInfo(kvp::NmLvDispInfo* info);
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_ListViewDeleteItem(const kvp::NmListView* notification);
extern "C" KVVM_API __attribute__((weak)) void FN_ListViewKeyDown(const NmLvKeyDown* notification);
extern "C" KVVM_API __attribute__((weak)) void FN_ListViewEndLabelEdit(const kvp::NmLvDispInfo* info);
extern "C" KVVM_API __attribute__((weak)) void FN_ListViewDragMove(kvp::HWND listView);
extern "C" KVVM_API __attribute__((weak)) void FN_TreeViewGetDispInfo(NMTVDISPINFOW* info);
extern "C" KVVM_API __attribute__((weak)) void FN_TreeViewDeleteNotify(const NMTREEVIEWW* notification);
extern "C" KVVM_API __attribute__((weak)) void FN_TreeViewKeyDown(const NMTVKEYDOWN* notification);
extern "C" KVVM_API __attribute__((weak)) void FN_TreeViewExpandNotify(const NMTREEVIEWW* notification,
                                                                       std::uint16_t* token);
extern "C" KVVM_API __attribute__((weak)) void FN_TreeViewEndLabelEdit(const NMTVDISPINFOW* info);

namespace {

using kvvm::fn::dispatch_seams;
using kvvm::fn::task_state;

constexpr std::uint32_t kTextAttr = 27;  // text of drop-down lists and edits
constexpr std::int32_t kCodeSelChange = 1, kCodeEditChange = 5, kCodeEditUpdate = 6, kCodeEnUpdate = 1024;
constexpr std::int32_t kCodeAutoSkip = 2307;
constexpr std::uint16_t kEnKillFocus = 512;      // an edit's EN_KILLFOCUS
constexpr std::uint32_t kCodeEditModified = 1548;  // the runtime's own: an edit's text was changed

using kvvm::fn::set_text;

std::u16string window_text(kvp::HWND w) {
  const auto n = static_cast<std::int32_t>(kvp::usr::send_message(w, kvp::WM_GETTEXTLENGTH, 0, 0));
  std::u16string text(n > 0 ? static_cast<std::size_t>(n) : 0, u'\0');
  if (n > 0) {
    kvp::usr::send_message(w, kvp::WM_GETTEXT, static_cast<kvp::WPARAM>(n + 1), reinterpret_cast<kvp::LPARAM>(text.data()));
  }
  return text;
}

bool is_dropdown(const CTLDATA* r) { return r->kind == 3; }
bool is_edit(const CTLDATA* r) { return r->kind == 4; }

// The event of a control's notification code, by its kind.
std::uint16_t command_token(ob_this* s, CTLDATA* r, std::uint32_t message, kvp::WPARAM w, kvp::LPARAM l,
                            std::int32_t code) {
  if (r->kind == 7) {
    const std::uint16_t own = dispatch_seams().user_object_event(s, r, message, w, l);
    if (own != FN_TOKEN_NONE) return own;
  }
  return FN_SysEvtFromCommand(r->kind, code);
}

// Runs a control's event on its object around the call level: the event's
// return value, 0 when none ran.
kvp::LRESULT fire(ob_this* s, CTLDATA* r, kvp::WPARAM w, kvp::LPARAM l, std::uint16_t token) {
  FnTaskState* task = task_state(s);
  if (!task || task->eventsSuspended || !r->object) return 0;
  if (task->messageObject) ob_set_long_field(s, task->messageObject, FN_MSG_RETURNVALUE, 0);
  OB_OBJECT* object = r->object;
  OB_OBJECT* held = object;  // the event may destroy the control
  object->ob_reflist_add(reinterpret_cast<void**>(&held), 0, __FILE__, __LINE__);
  kvp::LRESULT result = 0;
  {
    FnCallLevelGuard level(s);
    if (FN_TriggerObjectEvent(s, object, w, l, token) == FN_TRIGGER_RAN) result = dispatch_seams().return_value(s);
  }
  if (held) held->ob_reflist_remove(reinterpret_cast<void**>(&held));
  return result;
}

// A script exception left pending by the event is reported now when the
// call level is back at the innermost loop's mark.
void report_pending(ob_this* s) {
  kvvm::rt::RunContext& rc = kvvm::rt::run_context(s);
  if (!rc.pendingException || (s->stateFlags & OB_STATE_TERMINATING)) return;
  const std::int32_t mark = rc.levelStack.empty() ? 0 : rc.levelStack.back();
  if (s->callLevel == mark) rt_handle_uncaught_exception(s);
}

kvp::LPARAM packed(kvp::gdi::Point p) {
  return static_cast<kvp::LPARAM>((static_cast<std::uint32_t>(p.y & 0xFFFF) << 16) | static_cast<std::uint32_t>(p.x & 0xFFFF));
}

// A list view or tree view that drags itself starts dragging where its
// begin-drag notification says; a tree view selects the item first.
void begin_drag(CTLDATA* r, const kvp::NmHdr* h) {
  if (!r->hwnd) return;
  if (r->classId == FN_CLASS_LISTVIEW && (h->code == LVN_BEGINDRAG || h->code == LVN_BEGINRDRAG)) {
    if (FN_DragIsAuto(r->hwnd)) FN_DragBegin(r->hwnd, packed(reinterpret_cast<const kvp::NmListView*>(h)->ptAction));
  } else if (r->classId == FN_CLASS_TREEVIEW && (h->code == TVN_BEGINDRAGW || h->code == TVN_BEGINRDRAGW)) {
    const auto* nm = reinterpret_cast<const NMTREEVIEWW*>(h);
    const auto item = reinterpret_cast<kvp::LPARAM>(nm->itemNew.hItem);
    if (kvp::usr::send_message(r->hwnd, TVM_GETNEXTITEM, TVGN_CARET, 0) != item) {
      kvp::usr::send_message(r->hwnd, TVM_SELECTITEM, TVGN_CARET, item);
    }
    if (FN_DragIsAuto(r->hwnd)) FN_DragBegin(r->hwnd, packed(nm->ptDrag));
  }
}

}  // namespace

extern "C" {

void FN_CtlBeforeNotifyEvent(ob_this* s, CTLDATA* r, kvp::WPARAM w, kvp::LPARAM) {
  if (!s || !r || !r->object) return;
  const auto code = static_cast<std::int16_t>((w >> 16) & 0xFFFF);
  if (is_dropdown(r) && r->hwnd) {
    if (code == kCodeSelChange) {
      const auto sel = static_cast<std::int32_t>(kvp::usr::send_message(r->hwnd, kvp::CB_GETCURSEL, 0, 0));
      if (sel >= 0) {
        const auto n = static_cast<std::int32_t>(kvp::usr::send_message(r->hwnd, kvp::CB_GETLBTEXTLEN, sel, 0));
        std::u16string text(n > 0 ? static_cast<std::size_t>(n) : 0, u'\0');
        if (n > 0) kvp::usr::send_message(r->hwnd, kvp::CB_GETLBTEXT, sel, reinterpret_cast<kvp::LPARAM>(text.data()));
        set_text(s, r->object, kTextAttr, text);
      }
    } else if (code == kCodeEditChange || code == kCodeEditUpdate) {
      set_text(s, r->object, kTextAttr, window_text(r->hwnd));
    }
  } else if (is_edit(r) && r->hwnd && code == kCodeEnUpdate) {
    set_text(s, r->object, kTextAttr, window_text(r->hwnd));
  } else if (r->classId == FN_CLASS_INKEDIT && r->hwnd && code == 768) {
    // An ink edit's text is that of its first child window (EN_CHANGE).
    if (kvp::HWND child = kvp::usr::get_window(r->hwnd, kvp::GW_CHILD)) set_text(s, r->object, 36, window_text(child));
  } else if (r->classId == FN_CLASS_RADIOBUTTON && code == 0) {
    // The runtime's groups check automatic buttons, not the native control.
    FN_RadioCheckGroup(r, 1);
  } else if (r->kind == 6) {
    // Scroll bars keep their position in attribute 18, track bars in 17;
    // the scroll code is the low word, the position the high word.
    const bool track = r->classId == FN_CLASS_HTRACKBAR || r->classId == FN_CLASS_VTRACKBAR;
    const std::uint32_t position = track ? 17 : 18;
    const std::uint16_t scroll = static_cast<std::uint16_t>(w & 0xFFFF);
    const auto at = static_cast<std::int16_t>((w >> 16) & 0xFFFF);
    if (scroll == 4 || scroll == 5) {
      ob_set_int_field(s, r->object, position, at);
      if (scroll == 5 && !track && r->hwnd) kvp::usr::set_scroll_pos(r->hwnd, kvp::SB_CTL, at, true);
    } else if (track && scroll <= 3 && r->hwnd) {
      ob_set_int_field(s, r->object, position,
                       static_cast<std::int16_t>(kvp::usr::send_message(r->hwnd, kvp::TBM_GETPOS, 0, 0)));
    }
  }
  FnTaskState* task = task_state(s);
  if (task && task->messageObject) {
    ob_set_int_field(s, task->messageObject, FN_MSG_PROCESSED, 0);
    ob_set_long_field(s, task->messageObject, FN_MSG_RETURNVALUE, 0);
  }
}

std::int32_t FN_CtlAfterNotifyEvent(ob_this* s, CTLDATA* r, kvp::WPARAM w, kvp::LPARAM l) {
  if (!s || !r) return 0;
  const auto code = static_cast<std::int16_t>((w >> 16) & 0xFFFF);
  // A hyperlink's click opens its address.
  if (code == 0 && r->createData) {
    const char16_t* url = nullptr;
    if (r->classId == FN_CLASS_STATICHYPERLINK) url = static_cast<const FN_STATIC_CREATE*>(r->createData)->url;
    if (r->classId == FN_CLASS_PICTUREHYPERLINK) url = static_cast<const FN_PICTURE_CREATE*>(r->createData)->url;
    if (url && *url) dispatch_seams().open_url(url);
  }
  // A Rowpane control's Enter key (code 2308) would answer 1 when the
  // window shows a default button; windows keep no default button yet.
  if (is_dropdown(r) && code == kCodeSelChange && r->object) {
    FnTaskState* task = task_state(s);
    if (task && !task->eventsSuspended &&
        FN_TriggerObjectEvent(s, r->object, w, l, FN_EVT_cbnmodified) == FN_TRIGGER_RAN) {
      return dispatch_seams().return_value(s);
    }
  }
  return 0;
}

kvp::LRESULT FN_CtlCommand(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  const auto control = reinterpret_cast<kvp::HWND>(lParam);
  CTLDATA* r = FN_GetCtlData(control);
  ob_this* s = r ? static_cast<ob_this*>(r->task) : FN_WndGetTaskContext(window);
  if (!r || !s) return 0;
  const std::uint16_t word = message == kvp::WM_COMMAND ? static_cast<std::uint16_t>((wParam >> 16) & 0xFFFF)
                                                        : static_cast<std::uint16_t>(wParam & 0xFFFF);
  const auto code = static_cast<std::int16_t>(word);
  if (message == kvp::WM_COMMAND && r->classId == FN_CLASS_ROWPANE && is_rowpane_ole_code(word)) {
    if (RowpaneOleStep step = rowpane_ole_step(word)) step(control);
    else kvvm::fn::missing(s, u"the frame side of in-place objects");
    return 0;
  }
  // An edit that loses the focus with its text changed hears of the change
  // first (its modified event, once a completed change).
  if (message == kvp::WM_COMMAND && r->kind == 4 && word == kEnKillFocus && r->hwnd)
    FN_CtlNotifyIfModified(control, control, kCodeEditModified);
  const std::uint16_t token = command_token(s, r, message, wParam, lParam, r->kind == 2 ? word : code);
  // The edit mask's auto-skip: a Tab press, after Shift is let go.
  if (r->classId == FN_CLASS_EDITMASK && code == kCodeAutoSkip && r->hwnd) {
    std::uint8_t keys[256] = {};
    kvp::usr::get_keyboard_state(keys);
    keys[kvp::VK_SHIFT] = 0;
    kvp::usr::set_keyboard_state(keys);
    FN_SendMessageQueued(r->hwnd, kvp::WM_KEYDOWN, kvp::VK_TAB, 0);
    FN_SendMessageQueued(r->hwnd, kvp::WM_KEYUP, kvp::VK_TAB, 0);
  }
  if (token == FN_SYSEVT_NONE || !r->object) return 0;
  // A drop on the list view the drag began on moves its selected items.
  if (r->classId == FN_CLASS_LISTVIEW && token == FN_EVT_lvndragdrop && r->hwnd) {
    if (!FN_ListViewDragMove) kvvm::fn::missing(s, u"the list-view support");
    else FN_ListViewDragMove(r->hwnd);
  }
  FN_CtlBeforeNotifyEvent(s, r, wParam, lParam);
  kvp::LRESULT result = fire(s, r, wParam, lParam, token);
  report_pending(s);
  if (FN_WndListContains(s, r) && r->object) {
    const std::int32_t after = FN_CtlAfterNotifyEvent(s, r, wParam, lParam);
    if (after) result = after;
    if (r->kind == 2 && result) dispatch_seams().set_rc(s, r->hwnd, nullptr, static_cast<std::int32_t>(result));
  }
  return result;
}

kvp::LRESULT FN_CtlNotify(kvp::HWND, std::uint32_t, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  const auto* header = reinterpret_cast<const kvp::NmHdr*>(lParam);
  CTLDATA* r = header ? FN_GetCtlData(header->hwndFrom) : nullptr;
  ob_this* s = r ? static_cast<ob_this*>(r->task) : nullptr;
  if (!s) return 0;
  begin_drag(r, header);
  // A tab shows its newly selected page before the script hears of it.
  if (r->classId == FN_CLASS_TAB && header->code == kTcnSelChange && FN_TabSelChange) FN_TabSelChange(s, r);
  const auto code = static_cast<std::int32_t>(header->code);
  std::uint16_t token = FN_SYSEVT_NONE;
  if (r->kind == 7) token = dispatch_seams().user_object_event(s, r, kvp::WM_NOTIFY, wParam, lParam);
  if (token == FN_SYSEVT_NONE) token = FN_SysEvtFromNotify(r->kind, code);
  // The date controls keep their stored values in step first; a change that
  // repeats the stored value fires no event.
  auto* calendarRun = r->classId == FN_CLASS_MONTHCALENDAR ? static_cast<std::uintptr_t*>(r->runData) : nullptr;
  if (r->classId == FN_CLASS_MONTHCALENDAR && header->code == kvp::MCN_GETDAYSTATE) {
    if (!FN_MonthCalGetDayState) kvvm::fn::missing(s, u"the day states of month calendars");
    else FN_MonthCalGetDayState(r, reinterpret_cast<kvp::NmDayState*>(lParam));
    return 0;
  }
  if (r->classId == FN_CLASS_MONTHCALENDAR && header->code == kvp::MCN_SELCHANGE) {
    if (!FN_MonthCalSelChange) kvvm::fn::missing(s, u"the stored selection of month calendars");
    else if (!FN_MonthCalSelChange(r, reinterpret_cast<const kvp::NmSelChange*>(lParam))) return 0;
    if (calendarRun && calendarRun[FN_MCRUN_IN_EVENT]) return 0;  // a datechanged event runs already
  }
  if (r->classId == FN_CLASS_DATEPICKER) {
    const bool built = FN_DatePickerDropDown && FN_DatePickerCloseUp && FN_DatePickerChanged;
    if (!built && (header->code == kvp::DTN_DROPDOWN || header->code == kvp::DTN_CLOSEUP ||
                   header->code == kvp::DTN_DATETIMECHANGE))
      kvvm::fn::missing(s, u"the drop-down and change support of date pickers");
    else if (header->code == kvp::DTN_DROPDOWN) FN_DatePickerDropDown(r);
    else if (header->code == kvp::DTN_CLOSEUP) FN_DatePickerCloseUp(r);
    else if (header->code == kvp::DTN_DATETIMECHANGE &&
             !FN_DatePickerChanged(r, reinterpret_cast<const kvp::NmDateTimeChange*>(lParam)))
      return 0;
  }
  // List views and tree views: display data, keys and expansion before
  // the event; deleted items' records after it, whether or not it ran.
  const bool listView = r->classId == FN_CLASS_LISTVIEW, treeView = r->classId == FN_CLASS_TREEVIEW;
  const bool views = FN_ListViewGetDispInfo && FN_TreeViewGetDispInfo;
  if ((listView || treeView) && !views) {
    kvvm::fn::missing(s, u"the list-view and tree-view support");
  } else if (listView) {
    if (header->code == kvp::LVN_GETDISPINFOW) FN_ListViewGetDispInfo(reinterpret_cast<kvp::NmLvDispInfo*>(lParam));
    else if (header->code == LVN_KEYDOWN) FN_ListViewKeyDown(reinterpret_cast<const NmLvKeyDown*>(lParam));
  } else if (treeView) {
    if (header->code == TVN_GETDISPINFOW) FN_TreeViewGetDispInfo(reinterpret_cast<NMTVDISPINFOW*>(lParam));
    else if (header->code == TVN_KEYDOWN) FN_TreeViewKeyDown(reinterpret_cast<const NMTVKEYDOWN*>(lParam));
    else if (header->code == TVN_ITEMEXPANDINGW || header->code == TVN_ITEMEXPANDEDW)
      FN_TreeViewExpandNotify(reinterpret_cast<const NMTREEVIEWW*>(lParam), &token);
  }
  const bool deleted = views && ((listView && header->code == kvp::LVN_DELETEITEM) ||
                                 (treeView && header->code == TVN_DELETEITEMW));
  auto free_deleted = [&] {
    if (!deleted) return;
    if (listView) FN_ListViewDeleteItem(reinterpret_cast<const kvp::NmListView*>(lParam));
    else FN_TreeViewDeleteNotify(reinterpret_cast<const NMTREEVIEWW*>(lParam));
  };
  if (token == FN_SYSEVT_NONE || !r->object) {
    free_deleted();
    return 0;
  }
  const bool calendarEvent = calendarRun && token == FN_EVT_mcdatechanged;
  if (calendarEvent) calendarRun[FN_MCRUN_IN_EVENT] = 1;
  kvp::LRESULT result = fire(s, r, wParam, lParam, token);
  if (calendarEvent && FN_WndListContains(s, r)) calendarRun[FN_MCRUN_IN_EVENT] = 0;
  free_deleted();
  switch (token) {
    case FN_EVT_lvnendlabeledit:
      if (!result && views) FN_ListViewEndLabelEdit(reinterpret_cast<const kvp::NmLvDispInfo*>(lParam));
      break;
    case FN_EVT_tvnendlabeledit:
      if (!result && views) FN_TreeViewEndLabelEdit(reinterpret_cast<const NMTVDISPINFOW*>(lParam));
      if (result) result = 0;
      break;
    case FN_EVT_dtpvaluechanged:
    case FN_EVT_dtpuserstring:
      result = 0;
      break;
    default: break;
  }
  return result;
}

kvp::LRESULT FN_RPNotifyDataStore(void*, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam, void*,
                                  OB_OBJECT* dataStore) {
  if (lParam) {
    const auto control = reinterpret_cast<kvp::HWND>(lParam);
    return FN_CtlCommand(kvp::usr::get_parent(control), message, wParam, lParam);
  }
  // A data store without window: its record is found through the task's
  // list; without a given object, the object whose built-in is running.
  ob_this* s = rt_get_current_this();
  OB_OBJECT* object = dataStore ? dataStore : (s ? static_cast<OB_OBJECT*>(s->currentInstance) : nullptr);
  CTLDATA* r = s && object ? FN_GetCtlDataFromObject(s, object) : nullptr;
  const std::uint16_t token = FN_SysEvtFromCommand(2, static_cast<std::uint16_t>((wParam >> 16) & 0xFFFF));
  if (!r || token == FN_SYSEVT_NONE) return 0;
  FN_CtlBeforeNotifyEvent(s, r, wParam, 0);
  kvp::LRESULT result = fire(s, r, wParam, 0, token);
  const std::int32_t after = FN_CtlAfterNotifyEvent(s, r, wParam, 0);
  if (after) result = after;
  if (result) dispatch_seams().set_rc(s, r->hwnd, ob_get_underlying_object(s, object), static_cast<std::int32_t>(result));
  return result;
}

void FN_TriggerEventAll(kvp::HWND window, std::uint16_t token) {
  CTLDATA* r = FN_GetCtlData(window);
  ob_this* s = r ? static_cast<ob_this*>(r->task) : nullptr;
  if (!s) return;
  if (r->classId != FN_CLASS_WINDOW && r->object) FN_TriggerObjectEvent(s, r->object, 0, 0, token);
  const auto* end = reinterpret_cast<CTLDATA*>(static_cast<std::intptr_t>(-1));
  for (CTLDATA* c = r->firstChild; c && c != end; c = c->nextSibling) {
    if (!c->hwnd) continue;
    if (c->classId == FN_CLASS_USEROBJECT || c->classId == FN_CLASS_TAB) {
      FN_TriggerEventAll(c->hwnd, token);  // fires on itself, then on its children
    } else if (c->object) {
      FN_TriggerObjectEvent(s, c->object, 0, 0, token);
    }
  }
}

}  // extern "C"

namespace kvvm::fn {

const char16_t* set_text(ob_this* s, OB_OBJECT* object, std::uint32_t field, std::u16string_view text) {
  char16_t* copy = ob_alloc_string(s, static_cast<std::uint32_t>(text.size() + 1));  // with the terminator
  if (!copy) return nullptr;
  std::char_traits<char16_t>::copy(copy, text.data(), text.size());
  copy[text.size()] = 0;
  const OT_DATA_NODE value{ot_word(copy), OT_STORE_POINTER, OT_STRING};
  ob_set_field(s, object, field, &value);
  OT_DATA_NODE now{};
  ob_get_field(s, object, field, &now);
  return now.type == OT_STRING && !ot_is_null(&now) ? ot_ptr<const char16_t>(&now) : nullptr;
}

}  // namespace kvvm::fn
