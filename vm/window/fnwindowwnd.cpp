// The runtime window procedure: a script window's messages by message.
#include "vm/window/fnwindowwnd.h"

#include <string>
#include <utility>

#include "base/controls/look3d/look3d.h"
#include "base/install/install.h"
#include "base/locale/intl.h"
#include "base/render/menu/menurecords.h"
#include "platform/gdi/devcaps.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/kernel/kernel.h"
#include "platform/profile/profile.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/menu/menu.h"
#include "platform/user/paint.h"
#include "platform/user/timer.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obroutine.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fncolor.h"
#include "vm/window/fncreate.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fndraw.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnevtseams.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnhelpbar.h"
#include "vm/window/fninit.h"
#include "vm/window/fnmenu.h"
#include "vm/window/fnmsgmap.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnrun.h"
#include "vm/window/fnseams.h"
#include "vm/window/fnsync.h"
#include "vm/window/fntrig.h"
#include "vm/window/fnwndmenu.h"
#include "vm/window/fnwndmgr.h"
#include "vm/window/fnwndopen.h"

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;
using kvvm::fn::evt_seams;
using kvvm::fn::win_field;

namespace {

// Attributes of windows and controls.
constexpr std::uint32_t kAttrVisible = 2;
// These indexes go to the FN_WndSync calls for WM_MOVE and WM_SIZE, so the script object's fields
// follow the real window.
constexpr std::uint32_t kAttrX = 6;
constexpr std::uint32_t kAttrY = 7;
constexpr std::uint32_t kAttrWidth = 8;
constexpr std::uint32_t kAttrHeight = 9;
// Both are read as integer fields in close_animation; a zero style or a time of zero or less means
// no animation.
constexpr std::uint32_t kAttrCloseAnimation = 47;
constexpr std::uint32_t kAttrAnimationTime = 48;

// The version-5 control flag, read on the first message of the process.
bool& ver5_read() {
  // The flag is a static handed out by reference, so reset_window_proc_settings can clear it and
  // make the next ver5() read the profile again.
  static bool read = false;
  return read;
}
bool ver5() {
  static bool value = false;
  if (!ver5_read()) {
    // A missing key counts as 0, which leaves the flag off. The result is cached, so a later
    // profile change has no effect until the reset.
    value = OS_UtilGetProfInt(u"kv", u"UseVer5Control", 0) != 0;
    ver5_read() = true;
  }
  return value;
}

// The activate-window setting of the ini file named like the executable;
// -1 until read at the first WM_CREATE.
std::int16_t g_activateWnd = -1;
// Builds the ini path from the executable path and reads one integer from it. on_ncactivate
// compares the result with 0, so until this has run (-1) its early exit for disabled windows stays
// off.
void read_activate_setting() {
  if (g_activateWnd != -1) return;
  // Stored before the path is known, so a failed path lookup leaves the default 0 and is not tried
  // again at the next WM_CREATE.
  g_activateWnd = 0;
  std::u16string path = kvp::kernel::executable_path();
  if (path.empty()) return;
  // The extension of the file name is replaced; a name without one (as
  // executables here have) gets it added.
  const std::size_t slash = path.find_last_of(u"/\\");
  // A dot counts as the start of an extension when it lies after the last slash. In C:/a.b/app the
  // dot is at 4 and the slash at 6, so the name is kept whole and becomes C:/a.b/app.ini;
  // C:/a/app.exe becomes C:/a/app.ini.
  const std::size_t dot = path.rfind(u'.');
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) path.resize(dot);
  path += u".ini";
  g_activateWnd = static_cast<std::int16_t>(
      kvp::profile::get_private_profile_int(u"KVWnd", u"KV_ACTIVATE_WND", 0, path.c_str()));
}

std::uint32_t g_ocmClose = 0;
// The id of a registered message is fixed while the system runs but not known at build time, so it
// is fetched at first use and kept. A failed registration gives 0 and is tried again at the next
// call.
std::uint32_t ocm_close() {
  if (!g_ocmClose) g_ocmClose = usr::register_window_message(u"OCM_ActiveXDocClose");
  return g_ocmClose;
}

// Reads a run-time field of a window record. A null record or a field that win_field does not
// supply reads as 0, so callers can test flags and handles without checking the record first.
std::uintptr_t field(CTLDATA* r, std::uint32_t i) {
  const std::uintptr_t* f = r ? win_field(r, i) : nullptr;
  return f ? *f : 0;
}
// The counterpart of field(): a write to a null record or to a field that win_field does not
// supply is dropped silently.
void set(CTLDATA* r, std::uint32_t i, std::uintptr_t v) {
  if (std::uintptr_t* f = r ? win_field(r, i) : nullptr) *f = v;
}
kvp::HWND hwnd_at(CTLDATA* r, std::uint32_t i) { return reinterpret_cast<kvp::HWND>(field(r, i)); }

// Gives null for a null record, so the callers that need a session test this one result for both
// cases.
ob_this* session_of(CTLDATA* r) { return r ? static_cast<ob_this*>(r->task) : nullptr; }

// The table of system messages is asked first; the custom lookup is reached when it has no token
// for the message.
std::uint16_t window_token(std::uint32_t message) {
  const std::uint16_t token = FN_SysEvtFromMsg(message);
  return token != FN_TOKEN_NONE ? token : FN_SysEvtFromCustom(message);
}

// The shared way out of the window procedure: FN_CtlProcessMessage gets the event token of the
// message and FN_WndProc as the procedure to go with it. Handlers that return without calling this
// skip that step altogether.
kvp::LRESULT common(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return FN_CtlProcessMessage(FN_WndProc, w, m, wp, lp, window_token(m));
}

void fire(kvp::HWND w, kvp::WPARAM wp, kvp::LPARAM lp, std::uint16_t token) { FN_TriggerWndEvent(w, wp, lp, token); }

// Covers presses of the three buttons in the client and the non-client area; double clicks and
// releases do not count.
bool is_button_down(std::uint32_t m) {
  return m == kvp::WM_NCLBUTTONDOWN || m == kvp::WM_NCRBUTTONDOWN || m == kvp::WM_NCMBUTTONDOWN ||
         m == kvp::WM_LBUTTONDOWN || m == kvp::WM_RBUTTONDOWN || m == kvp::WM_MBUTTONDOWN;
}

// The focus window, walked up to the first runtime window or control below
// the window, becomes its remembered focus.
void save_focus(kvp::HWND window, CTLDATA* r) {
  // When the focus is in another window or nowhere, the earlier remembered focus stays as it was.
  kvp::HWND focus = usr::get_focus();
  if (!focus || !usr::is_child(window, focus)) return;
  for (kvp::HWND w = focus; w && w != window; w = usr::get_parent(w)) {
    // The focus can be in an inner window that has no runtime record. The nearest ancestor with a
    // record is stored then, because FN_WndRestoreFocus works with what is remembered here.
    if (FN_GetCtlData(w)) {
      set(r, FN_WINRUN_FOCUS, reinterpret_cast<std::uintptr_t>(w));
      return;
    }
  }
}

// The MDI client of a frame: its child with the dialog id 2000.
kvp::HWND mdi_client(kvp::HWND frame) { return usr::get_dlg_item(frame, FN_MDI_CLIENT_ID); }

// The MDI client when every sheet without owner is minimized (or there is
// none), else null.
kvp::HWND client_if_all_iconic(kvp::HWND frame) {
  kvp::HWND client = mdi_client(frame);
  if (!client) return nullptr;
  for (kvp::HWND c = usr::get_window(client, kvp::GW_CHILD); c; c = usr::get_window(c, kvp::GW_HWNDNEXT)) {
    // Owned children are skipped because the MDI client also holds the title windows of minimized
    // sheets, which are owned by their sheet and are not iconic themselves. Counting them would
    // make the result null whenever a sheet is minimized.
    if (!usr::get_window(c, kvp::GW_OWNER) && !usr::is_iconic(c)) return nullptr;
  }
  return client;
}

// Records in the task state which window is current. For a frame that is its active sheet, or the
// frame itself while no sheet is open; other kinds are recorded directly.
void note_active(kvp::HWND window, CTLDATA* r, std::int32_t kind) {
  FnTaskState* task = FN_WndGetRuntime(window);
  if (!task) return;
  if (kind == FN_KIND_FRAME) {
    kvp::HWND client = mdi_client(window);
    // A frame without an MDI client leaves the client recorded earlier in place.
    task->mdiClient = client ? client : task->mdiClient;
    auto sheet = client ? reinterpret_cast<kvp::HWND>(usr::send_message(client, kvp::WM_MDIGETACTIVE, 0, 0)) : nullptr;
    task->currentWindow = sheet ? sheet : window;
  } else {
    task->currentWindow = window;
  }
  (void)r;
}

// Each Rowpane control or data store with an engine instance among the
// window's children (inside user objects too) is asked: false when one
// refuses.
bool rowpanes_agree(kvp::HWND parent) {
  for (kvp::HWND c = usr::get_window(parent, kvp::GW_CHILD); c; c = usr::get_window(c, kvp::GW_HWNDNEXT)) {
    CTLDATA* r = FN_GetCtlData(c);
    if (!r) continue;
    // User objects are containers, so the search goes down into them. An empty one has nothing to
    // ask and counts as agreement.
    if (r->classId == FN_CLASS_USEROBJECT && usr::get_window(c, kvp::GW_CHILD)) {
      if (!rowpanes_agree(c)) return false;
    } else if ((r->classId == FN_CLASS_ROWPANE || r->classId == FN_CLASS_DATASTORE) &&
               usr::get_window_long_ptr(c, 0) != 0) {
      // WM_QUERYENDSESSION serves as the question here, with zero as the refusal. The first
      // refusal ends the search, so the children after it are not asked.
      if (usr::send_message(c, kvp::WM_QUERYENDSESSION, 0, 0) == 0) return false;
    }
  }
  return true;
}

// The windows of the run opened with this window as parent.
template <class F>
void each_opened_child(kvp::HWND window, F f) {
  // Calls f for the windows FN_WndListWindows returns, leaving out the window itself, until f
  // returns false. Without a session f is not called at all, which close_query treats as
  // agreement.
  ob_this* s = FN_WndGetTaskContext(window);
  if (!s) return;
  std::int32_t count = 0;
  kvp::HWND* list = FN_WndListWindows(s, window, &count);
  for (std::int32_t i = 0; i < count; ++i) {
    // The list is a snapshot, and f can run script that closes windows further down in it, so each
    // handle is tested again just before its turn.
    if (list[i] != window && usr::is_window(list[i]) && !f(list[i])) break;
  }
  // The list comes from the session's storage and belongs to the caller, so it goes back to the
  // same storage, also after an early stop.
  if (list) kvstg_fee(s->storage, list);
}

// The close query: the window's closequery event, its data controls, the
// windows opened from it. True when the window may close.
bool close_query(kvp::HWND window, CTLDATA* r) {
  set(r, FN_WINRUN_IN_CLOSE_QUERY, 1);
  // The event runs without a window procedure behind it, so a nonzero result comes from the
  // closequery handling and means that the window must stay open. The flag around the call marks
  // the time in which that script runs.
  const kvp::LRESULT refused = FN_CtlProcessMessage(nullptr, window, kvp::WM_CLOSE, 0, 0, FN_EVT_closequery);
  set(r, FN_WINRUN_IN_CLOSE_QUERY, 0);
  if (refused) return false;
  // The order matters to the user: the window's own script decides first, then its data controls,
  // then the opened windows. The first refusal ends the query, so the later ones are not bothered
  // with questions.
  if (!rowpanes_agree(window)) return false;
  bool agreed = true;
  each_opened_child(window, [&](kvp::HWND child) {
    // Windows that were opened from this one but do not lie inside it are passed over. Returning
    // agreed as false also stops the enumeration at the first refusal.
    if (usr::is_child(window, child) && usr::send_message(child, kvp::WM_QUERYENDSESSION, 0, 0) == 0) agreed = false;
    return agreed;
  });
  return agreed;
}

// Runs after the close was agreed and before FN_WndClose, because the animation needs the window
// and its object to exist still.
void close_animation(kvp::HWND window, CTLDATA* r) {
  ob_this* s = session_of(r);
  if (!s || !r->object) return;
  const std::int32_t style = ob_get_int_field(s, r->object, kAttrCloseAnimation);
  const std::int32_t time = ob_get_int_field(s, r->object, kAttrAnimationTime);
  if (!style || time <= 0) return;
  kvp::HWND parent = usr::get_parent(window);
  CTLDATA* pr = parent ? FN_GetCtlData(parent) : nullptr;
  const std::int32_t kind = FN_WndKind(r);
  if (pr && pr->runData && r->runData) {
    const std::int32_t pk = FN_WndKind(pr);
    // The layered style is added for windows whose parent is a frame or a sheet, and for main and
    // response windows that have a runtime parent. It must be set before the animation starts.
    if (pk == FN_KIND_FRAME || pk == FN_KIND_SHEET || kind == FN_KIND_MAIN || kind == FN_KIND_RESPONSE) {
      usr::set_window_long(window, kvp::GWL_EXSTYLE,
                           usr::get_window_long(window, kvp::GWL_EXSTYLE) | static_cast<std::int32_t>(kvp::WS_EX_LAYERED));
    }
  }
  gdi::Rect rect{};
  // The rectangle is taken before the animation, since the parent has to repaint this area
  // afterwards.
  usr::get_window_rect(window, &rect);
  usr::animate_window(window, static_cast<std::uint32_t>(time), FN_WndAnimationFlags(style, 0));
  if (parent) {
    // The rectangle is passed as two points, its top left and bottom right corner, and converted
    // from screen to parent coordinates, which invalidate_rect and redraw_window expect.
    usr::map_window_points(nullptr, parent, reinterpret_cast<gdi::Point*>(&rect), 2);
    usr::invalidate_rect(parent, &rect, true);
    usr::redraw_window(parent, &rect, nullptr,
                       kvp::RDW_INVALIDATE | kvp::RDW_ERASE | kvp::RDW_ALLCHILDREN | kvp::RDW_UPDATENOW | kvp::RDW_FRAME);
  }
}

// Closes in steps, and a refusal on the way returns 1 with the window still open: in-place objects
// first, then the close query, the animation and FN_WndClose. While the window is already closing
// a further WM_CLOSE is swallowed, so a nested close does not start the sequence twice.
kvp::LRESULT on_close(kvp::HWND window, CTLDATA* r) {
  if (field(r, FN_WINRUN_CLOSING)) return 0;
  if (ob_this* s = session_of(r)) {
    if (!evt_seams().ole_inplace_query(s, window)) return 1;
    if (!evt_seams().ole_inplace_deactivate(s, window, nullptr, 16)) return 1;
  }
  FN_WndBroadcastChildren(window, ocm_close(), 0, 0);
  // The window sends itself the query, which comes back through FN_WindowWnd to close_query. A
  // window that agrees goes on to common(), so the answer seen here is the one that common()
  // returned.
  if (usr::send_message(window, kvp::WM_QUERYENDSESSION, 0, 0) == 0) return 1;
  if (r) close_animation(window, r);
  FN_WndClose(window);
  // After a successful FN_WndClose the handle is gone and must not be used; a window that still
  // exists gets the WM_CLOSE passed to FN_WndProc.
  if (!usr::is_window(window)) return 0;
  return FN_WndProc(window, kvp::WM_CLOSE, 0, 0);
}

// Finds the menu item or control that help was asked for and triggers its help event. The request
// counts as handled when that script ran and returned 0; otherwise it goes on to common(), also
// when no target was found.
kvp::LRESULT on_help(kvp::HWND window, CTLDATA* r, kvp::WPARAM wp, kvp::LPARAM lp) {
  const auto* info = reinterpret_cast<const FN_HELPINFO*>(lp);
  ob_this* s = session_of(r);
  if (!info || !s) return common(window, kvp::WM_HELP, wp, lp);
  // Packs the position as mouse messages do, x in the low and y in the high word: x 300 and y 200
  // give 0x00C8012C. The masks keep a negative x on a second monitor from spilling into y.
  const kvp::LPARAM pos = static_cast<kvp::LPARAM>((info->mousePos.x & 0xFFFF) | ((info->mousePos.y & 0xFFFF) << 16));
  std::uint32_t ran = FN_TRIGGER_REFUSED;
  if (info->contextType == FN_HELPINFO_MENUITEM) {
    rtmen* item = FN_MenuFindItemById(s, static_cast<std::uint32_t>(info->controlId));
    // An entry that opens a submenu may not be found by id, so the menu handle is tried as the
    // second key.
    if (!item && info->itemHandle) item = FN_MenuFindPopup(s, window, static_cast<kvp::HMENU>(info->itemHandle));
    if (item && item->object) ran = FN_TriggerObjectEvent(s, item->object, 0, pos, FN_EVT_help);
  } else if (CTLDATA* target = info->itemHandle ? FN_GetCtlData(static_cast<kvp::HWND>(info->itemHandle)) : nullptr) {
    if (target->object) ran = FN_TriggerObjectEvent(s, target->object, 0, pos, FN_EVT_help);
  }
  if (ran == FN_TRIGGER_RAN && kvvm::fn::dispatch_seams().return_value(s) == 0) return 0;
  return common(window, kvp::WM_HELP, wp, lp);
}

kvp::LRESULT on_ncactivate(kvp::HWND window, CTLDATA* r, std::int32_t kind, kvp::WPARAM wp, kvp::LPARAM lp) {
  // With the setting at 0, a window that would lose its active caption to a disabled window
  // answers 0, which refuses the change for WM_NCACTIVATE. Main windows and frames are exempt.
  if (kind != FN_KIND_MAIN && kind != FN_KIND_FRAME && g_activateWnd == 0 && wp == 0 && lp != 0) {
    const auto other = reinterpret_cast<kvp::HWND>(lp);
    if (usr::get_window_long(other, kvp::GWL_STYLE) & static_cast<std::int32_t>(kvp::WS_DISABLED)) return 0;
  }
  // The default handling comes first, so the caption is already drawn in its new state when the
  // script events run.
  const kvp::LRESULT result = FN_WndProc(window, kvp::WM_NCACTIVATE, wp, lp);
  // Child windows and sheets are not top-level windows and so get no WM_ACTIVATE from the system;
  // their activate and deactivate events are raised from this message instead.
  if (kind == FN_KIND_CHILD || kind == FN_KIND_SHEET) {
    if (wp) {
      fire(window, wp, lp, FN_EVT_activate);
      // The activate script may have closed the window, so its stored pointer is tested before the
      // window is noted as current and given the focus.
      if (usr::get_window_long_ptr(window, 0) != 0) {
        note_active(window, r, kind);
        FN_WndRestoreFocus(window);
      }
    } else {
      fire(window, wp, lp, FN_EVT_deactivate);
    }
  } else if (kind == FN_KIND_MAIN || kind == FN_KIND_FRAME) {
    evt_seams().toolbar_activate(window, wp != 0);
  }
  return result;
}

// Lower and upper case of a character for the "&" search.
char16_t fold(char16_t c, bool upper) {
  // Works on the letters A to Z alone, where the two cases lie 32 apart: q (113) becomes Q (81).
  // Other characters, digits and accented letters included, come back unchanged.
  if (upper) return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// Owner-drawn menu items have no text the system could search, so the typed key is matched here
// against the "&" marks in the items' own texts. Without a match the message takes the common way.
kvp::LRESULT on_menuchar(kvp::HWND window, kvp::WPARAM wp, kvp::LPARAM lp) {
  const auto menu = reinterpret_cast<kvp::HMENU>(lp);
  if (menu) {
    const char16_t typed = static_cast<char16_t>(wp & 0xFFFF);
    const char16_t lower[3] = {u'&', fold(typed, false), 0};
    const char16_t upper[3] = {u'&', fold(typed, true), 0};
    std::int32_t first = 0;
    // With a maximized sheet the menu bar starts with the sheet's system menu, recognised by
    // Restore as its first entry. It has no runtime item behind it, so the search starts at 1.
    if (kvp::HMENU sub = usr::get_sub_menu(menu, 0)) {
      if (usr::get_menu_item_id(sub, 0) == kvp::SC_RESTORE) first = 1;
    }
    const std::int32_t count = usr::get_menu_item_count(menu);
    for (std::int32_t i = first; i < count; ++i) {
      usr::MenuItemInfo info{};
      info.cbSize = sizeof info;
      info.fMask = kvp::MIIM_DATA;
      if (!usr::get_menu_item_info(menu, static_cast<std::uint32_t>(i), true, &info)) continue;
      const auto* item = reinterpret_cast<const rtmen*>(info.dwItemData);
      // Item data that is missing or has no renderer ends the whole search, not just this step.
      if (!item || !item->renderer) break;
      if (item->text) {
        const std::u16string_view text(item->text);
        // The reply holds the item's position in the low word and the action in the high word.
        // Typing s with "&Save" at position 2 gives 0x00020002, which makes the system run that
        // item; i therefore has to count from the real start of the menu.
        if (text.find(lower) != std::u16string_view::npos || text.find(upper) != std::u16string_view::npos)
          return static_cast<kvp::LRESULT>((static_cast<std::uint32_t>(i) & 0xFFFF) | (kvp::MNC_EXECUTE << 16));
      }
    }
  }
  return common(window, kvp::WM_MENUCHAR, wp, lp);
}

// Shared by WM_PAINT and WM_PRINTCLIENT, so a printed window shows the same content as a painted
// one. A minimized window gets its background from the default procedure first and then the icon
// on top.
void paint(kvp::HWND window, kvp::HDC dc) {
  if (usr::is_iconic(window)) {
    kvp::usr::def_window_proc(window, kvp::WM_ICONERASEBKGND, reinterpret_cast<kvp::WPARAM>(dc), 0);
    FN_WndPaintIcon(window, dc);
  } else {
    FN_DrawObjectsPaint(window, dc);
  }
}

// Sets the window up, then runs the constructor and open events. Script can close the window at
// either point, so the record is compared again after each event before it is used.
kvp::LRESULT on_create(kvp::HWND window, std::int32_t, kvp::LPARAM lp) {
  KVC_SubClassMain3D(window);
  const std::int32_t made = FN_WndCreateSetup(window, lp);
  // A result of -1 from WM_CREATE makes the creation of the window fail. A negative result of the
  // setup skips the events but still lets the window come into being.
  if (made == 0) return -1;
  if (made > 0) {
    CTLDATA* r = FN_GetCtlData(window);
    const std::int32_t kind = FN_WndKind(r);
    if (kind != FN_KIND_RESPONSE) set(r, FN_WINRUN_OPENING, 1);
    FN_TriggerEventAll(window, FN_EVT_constructor);
    // The open event is left out when the constructor script closed the window or its record is no
    // longer the same.
    if (FN_GetCtlData(window) == r && r) {
      ob_this* s = session_of(r);
      set(r, FN_WINRUN_OPEN_EVENT, 1);
      // The open event of a response window runs on a pushed call state. The push and the pop
      // depend on the same two values, so they stay balanced.
      if (kind == FN_KIND_RESPONSE && s) ob_push_call_state(s);
      fire(window, 0, 0, FN_EVT_open);
      if (kind == FN_KIND_RESPONSE && s) ob_pop_call_state(s);
      if (FN_GetCtlData(window) == r) set(r, FN_WINRUN_OPEN_EVENT, 0);
    }
  }
  read_activate_setting();
  usr::send_message(window, kvp::WM_CHANGEUISTATE, kvp::make_wparam(kvp::UIS_INITIALIZE, 0), 0);
  // Comes after the initialize request, which can hide the focus rectangles; with the flag set
  // they are made visible from the start.
  if (ver5())
    usr::send_message(window, kvp::WM_CHANGEUISTATE, kvp::make_wparam(kvp::UIS_CLEAR, kvp::UISF_HIDEFOCUS), 0);
  return 0;
}

// A frame's micro-help bar at the bottom, its toolbars and its MDI client
// in the rest: through the toolbar manager when the frame has one.
void mdi_layout(kvp::HWND frame, CTLDATA* r) {
  ob_this* s = session_of(r);
  // Must come first: the height subtracted further down is the one that belongs to the resized
  // help bar.
  FN_HelpBarSize(s, frame);
  if (kvvm::fn::seams().toolbar_from_window(s, frame)) {
    kvvm::fn::wnd_seams().toolbar_size(s, frame, 0);
    return;
  }
  kvp::HWND client = mdi_client(frame);
  if (!client) return;
  gdi::Rect area{};
  usr::get_client_rect(frame, &area);
  // With a client area 600 high and a help bar of 20 the MDI client gets 580. A frame only 10 high
  // would give -10, which is raised to 0 in the call.
  if (field(r, FN_WINRUN_HELP_WINDOW)) area.bottom -= static_cast<std::int32_t>(field(r, FN_WINRUN_HELP_HEIGHT));
  usr::move_window(client, 0, 0, area.right, area.bottom > 0 ? area.bottom : 0, true);
}

kvp::LRESULT on_size(kvp::HWND window, CTLDATA* r, std::int32_t kind, kvp::WPARAM wp, kvp::LPARAM lp) {
  // State and size are stored in the object before the size event, so its script reads the new
  // values.
  FN_WndSyncState(window, static_cast<std::uint32_t>(wp));
  FN_WndSyncSize(window, kAttrWidth, kAttrHeight);
  if (r && r->classId == FN_CLASS_WINDOW && !field(r, FN_WINRUN_NO_RESIZE_EVENT)) fire(window, wp, lp, FN_EVT_size);
  // A minimized window has no useful client area, so toolbars, MDI client and scroll ranges keep
  // their last layout.
  if (wp != kvp::SIZE_MINIMIZED && r) {
    if (kind == FN_KIND_FRAME) {
      mdi_layout(window, r);
    } else if (kind == FN_KIND_MAIN) {
      if (field(r, FN_WINRUN_TOOLBAR)) evt_seams().toolbar_layout(window);
    } else {
      evt_seams().ole_inplace_resize(window);
    }
    if (r->style & (kvp::WS_HSCROLL | kvp::WS_VSCROLL)) FN_WndSetScrollRanges(session_of(r), r);
  }
  // Sheets need the default MDI handling of WM_SIZE, which keeps the frame's menu and caption
  // right when a sheet is maximized or restored.
  return kind == FN_KIND_SHEET ? FN_WndProc(window, kvp::WM_SIZE, wp, lp) : 0;
}

// Moves the activation state between script and system. Leaving saves the focus before the
// deactivate event; entering notes the current window before the activate event and restores the
// focus after it, so script sees the new state and can still close the window.
kvp::LRESULT on_activate(kvp::HWND window, CTLDATA* r, std::int32_t kind, kvp::WPARAM wp, kvp::LPARAM) {
  if (field(r, FN_WINRUN_CLOSING) || kind == FN_KIND_CHILD) return 0;
  // The low word holds the activation kind, the high word whether the window is minimized, so the
  // mask is needed for a right comparison.
  const bool active = (wp & 0xFFFF) != kvp::WA_INACTIVE;
  if (kind == FN_KIND_FRAME) evt_seams().ole_inplace_activate(window, active);
  if (!active) {
    save_focus(window, r);
    evt_seams().drag_end(window);
    fire(window, wp, 0, FN_EVT_deactivate);
    return 0;
  }
  note_active(window, r, kind);
  fire(window, wp, 0, FN_EVT_activate);
  if (!usr::is_window(window)) return 0;
  // A frame whose sheets are all minimized has no control to return to, so the MDI client gets the
  // focus itself.
  kvp::HWND client = kind == FN_KIND_FRAME ? client_if_all_iconic(window) : nullptr;
  if (client) {
    usr::set_focus(client);
  } else {
    FN_WndRestoreFocus(window);
  }
  // Matters on displays with 256 colors, where the palette has to be realized again. The message
  // is posted, so it is handled after the activation is finished.
  if (kind == FN_KIND_RESPONSE && gdi::get_device_caps(nullptr, kvp::NUMCOLORS) == 256)
    usr::post_message(window, kvp::WM_QUERYNEWPALETTE, 0, 0);
  return 0;
}

kvp::LRESULT on_syscolorchange(kvp::HWND window, CTLDATA* r, kvp::WPARAM wp, kvp::LPARAM lp) {
  KVC_SysColorChange();
  if (r) FN_CtlResCreate(session_of(r), r);
  FN_MenuApplyColors(window, usr::get_menu(window), 1);
  for (kvp::HWND c = usr::get_window(window, kvp::GW_CHILD); c; c = usr::get_window(c, kvp::GW_HWNDNEXT)) {
    // Children with no user data are passed over; the others get toolbar, menu and message in
    // turn.
    if (usr::get_window_long_ptr(c, kvp::GWLP_USERDATA) == 0) continue;
    evt_seams().toolbar_repaint(c);
    FN_MenuApplyColors(c, usr::get_menu(c), 0);
    // The system tells top-level windows alone about a color change, so the message has to be
    // handed down to the children here.
    usr::send_message(c, kvp::WM_SYSCOLORCHANGE, wp, lp);
  }
  return common(window, kvp::WM_SYSCOLORCHANGE, wp, lp);
}

// Passes palette messages down. In a frame the active sheet has the first claim on the palette; if
// it answers nonzero the matter is settled, otherwise the sheets are told of a change in its name.
kvp::LRESULT on_palette(kvp::HWND window, std::int32_t kind, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (kind == FN_KIND_FRAME) {
    kvp::HWND client = mdi_client(window);
    if (client && m == kvp::WM_QUERYNEWPALETTE) {
      auto sheet = reinterpret_cast<kvp::HWND>(usr::send_message(client, kvp::WM_MDIGETACTIVE, 0, 0));
      if (sheet && usr::send_message(sheet, m, wp, lp)) return 1;
      FN_WndSendToTopChildren(client, kvp::WM_PALETTECHANGED, reinterpret_cast<kvp::WPARAM>(sheet), 0);
    } else if (client) {
      FN_WndSendToTopChildren(client, m, wp, lp);
    }
  } else if (m == kvp::WM_QUERYNEWPALETTE || reinterpret_cast<kvp::HWND>(wp) != window) {
    if (FN_WndBroadcastChildren(window, m, wp, lp)) return 1;
  }
  return common(window, m, wp, lp);
}

kvp::LRESULT on_keydown(kvp::HWND window, kvp::WPARAM wp, kvp::LPARAM lp) {
  // The script event runs before the default button is looked up, so a button that the script has
  // just enabled or disabled is judged in its new state.
  fire(window, wp, lp, FN_EVT_keydown);
  FN_NoteUserInput(window);
  return FN_WndDefaultButtonKey(window, static_cast<std::uint32_t>(wp));
}

bool overlaps(const gdi::Rect& a, const gdi::Rect& b) {
  // The comparisons are strict, so rectangles that merely touch do not overlap: with one ending at
  // 10 and the next starting at 10, 10 < 10 is false.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

gdi::Rect client_on_screen(kvp::HWND w) {
  gdi::Rect r{};
  usr::get_client_rect(w, &r);
  usr::map_window_points(w, nullptr, reinterpret_cast<gdi::Point*>(&r), 2);
  return r;
}

// The part of a drop-down list box painted at the moment: its edit or its
// list.
kvp::HWND paint_target(kvp::HWND control) {
  CTLDATA* r = FN_GetCtlData(control);
  if (!r || (r->classId != FN_CLASS_DROPDOWNLISTBOX && r->classId != FN_CLASS_DROPDOWNPICTURELISTBOX) || !r->runData)
    return control;
  const auto* run = static_cast<const std::uintptr_t*>(r->runData);
  kvp::HWND part = nullptr;
  // The slot in the run data holds a color message; the one for the edit selects the edit part,
  // other values select the list.
  if (run[4] == kvp::WM_CTLCOLOREDIT) {
    part = usr::find_window_ex(control, nullptr, u"Edit", nullptr);
  } else {
    part = usr::find_window_ex(control, nullptr, u"ComboLBox", nullptr);
  }
  // A part that is not found as a child falls back to the control itself, so callers get a usable
  // window in either case.
  return part ? part : control;
}

}  // namespace

namespace kvvm::fn {
// Marks both cached settings as unread: the flag is read again by the next message, the activate
// setting by the next WM_CREATE.
void reset_window_proc_settings() {
  ver5_read() = false;
  g_activateWnd = -1;
}
}  // namespace kvvm::fn

extern "C" {

// Tells real pointer movement from the mouse messages that the system also sends for a resting
// pointer, for example when a window appears under it. Without this test such messages would count
// as input and hold off the idle event.
std::int32_t FN_MouseMoved(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  if (message != kvp::WM_MOUSEMOVE && message != kvp::WM_NCMOUSEMOVE) return 0;
  static thread_local bool seen = false;
  static thread_local gdi::Point last{};
  gdi::Point p{kvp::get_x_lparam(lParam), kvp::get_y_lparam(lParam)};
  // WM_MOUSEMOVE carries client coordinates and WM_NCMOUSEMOVE screen coordinates. Converting the
  // first kind makes the stored point comparable across both messages and across the windows of
  // the thread.
  if (message == kvp::WM_MOUSEMOVE) usr::client_to_screen(window, &p);
  // A move with a button held counts as movement even at the same point, so dragging is treated as
  // input.
  const bool held = message == kvp::WM_MOUSEMOVE && (wParam & (kvp::MK_LBUTTON | kvp::MK_RBUTTON | kvp::MK_MBUTTON));
  const bool moved = !seen || held || p.x != last.x || p.y != last.y;
  seen = true;
  last = p;
  return moved ? 1 : 0;
}

void FN_NoteUserInput(kvp::HWND window) {
  FnTaskState* task = FN_WndGetRuntime(window);
  // The time is noted while the idle timer runs; otherwise nothing is stored.
  if (task && task->idleTimerOn) task->lastInputTick = usr::get_tick_count();
}

// Enter presses the window's default button and Escape its cancel button. The result is 1 when a
// button was pressed and 0 when the key has no such use.
std::int32_t FN_WndDefaultButtonKey(kvp::HWND window, std::uint32_t key) {
  if (key != static_cast<std::uint32_t>(kvp::VK_RETURN) && key != static_cast<std::uint32_t>(kvp::VK_ESCAPE)) return 0;
  // A negative key state means that the key is down; with Ctrl held, Enter and Escape are left
  // alone.
  if (usr::get_key_state(kvp::VK_CONTROL) < 0) return 0;
  CTLDATA* r = FN_GetCtlData(window);
  kvp::HWND button = hwnd_at(r, key == static_cast<std::uint32_t>(kvp::VK_RETURN) ? FN_WINRUN_DEFAULT : FN_WINRUN_CANCEL);
  if (!button || !usr::is_window(button) || !usr::is_window_enabled(button) || !usr::is_window_visible(button))
    return 0;
  // The button is pressed by a space key played to it. The key-down is sent and takes effect at
  // once, while the character and the key-up are posted in this order, so the click follows from
  // the message queue.
  usr::send_message(button, kvp::WM_KEYDOWN, kvp::VK_SPACE, 0);
  usr::post_message(button, kvp::WM_CHAR, kvp::VK_SPACE, 0);
  usr::post_message(button, kvp::WM_KEYUP, kvp::VK_SPACE, 0);
  return 1;
}

void FN_ToolBarClosePopup(kvp::HWND window) {
  auto* tb = reinterpret_cast<fn_toolthis*>(field(FN_GetCtlData(window), FN_WINRUN_TOOLBAR));
  if (!tb || !tb->dropDownWnd) return;
  // The handle is cleared before the popup is told to close, so a nested call during that WM_CLOSE
  // finds nothing left to do.
  kvp::HWND popup = std::exchange(tb->dropDownWnd, nullptr);
  if (usr::is_window(popup)) usr::send_message(popup, kvp::WM_CLOSE, 0, 0);
}

// Closes open lists among the children and goes down into tab controls and user objects by calling
// itself. Owned windows are left out.
void FN_CloseDropDowns(kvp::HWND window) {
  for (kvp::HWND c = usr::get_window(window, kvp::GW_CHILD); c; c = usr::get_window(c, kvp::GW_HWNDNEXT)) {
    if (usr::get_window(c, kvp::GW_OWNER)) continue;
    const std::u16string name = usr::get_class_name(c);
    if (name == u"ComboBox") {
      // The drop-down bit is 2 and the drop-down-list style is 3, so this one test covers both; a
      // simple combo box (1) has no list to close.
      if (usr::get_window_long(c, kvp::GWL_STYLE) & static_cast<std::int32_t>(kvp::CBS_DROPDOWN))
        usr::send_message(c, kvp::CB_SHOWDROPDOWN, 0, 0);
    } else if (name == u"kvrp120") {
      usr::send_message(c, 1346, 0, 0);
    } else if (name == u"KVTabControl32_100" || name.starts_with(u"FNUDO")) {
      FN_CloseDropDowns(c);
    }
  }
}

// Draws into a control's device context what lies behind that control: first the window's
// background, then the overlapping siblings beneath it. This is how a control can look
// transparent.
void FN_WndPaintBehind(kvp::HWND window, kvp::HDC dc, kvp::HWND control) {
  if (!dc || !control) return;
  kvp::HWND target = paint_target(control);
  const gdi::Rect targetRect = client_on_screen(target);
  const gdi::Rect own = client_on_screen(window);
  gdi::Point old{};
  // Shifts the origin so that the window's content lands where the control sits. With the window's
  // client area at (100,100) and the target at (130,150) the offset is (-30,-50), and window point
  // (30,50) falls on (0,0).
  gdi::offset_viewport_org_ex(dc, own.left - targetRect.left, own.top - targetRect.top, &old);
  if (CTLDATA* r = FN_GetCtlData(window)) {
    FN_WndEraseBkgnd(session_of(r), r, dc);
  }
  gdi::set_viewport_org_ex(dc, old.x, old.y, nullptr);
  // Goes from the bottom of the z-order up to the control, so higher siblings are drawn over lower
  // ones and those above the control are left out.
  kvp::HWND sibling = usr::get_window(control, kvp::GW_HWNDLAST);
  for (; sibling && sibling != control; sibling = usr::get_window(sibling, kvp::GW_HWNDPREV)) {
    CTLDATA* sr = FN_GetCtlData(sibling);
    if (!sr) continue;
    gdi::Rect wr{};
    usr::get_window_rect(sibling, &wr);
    if (!overlaps(wr, targetRect)) continue;
    // The offset uses the sibling's whole window rectangle, not its client area, because the print
    // flags include the frame. The origin is put back after each sibling, since the offsets would
    // otherwise add up.
    gdi::offset_viewport_org_ex(dc, wr.left - targetRect.left, wr.top - targetRect.top, &old);
    std::uint32_t flags = kvp::PRF_CHECKVISIBLE | kvp::PRF_NONCLIENT | kvp::PRF_CLIENT | kvp::PRF_CHILDREN | kvp::PRF_OWNED;
    // Siblings with this bit in their color are printed without erasing, so that what has been
    // drawn beneath them stays visible.
    if (!(sr->backColor & 0x20000000u)) flags |= kvp::PRF_ERASEBKGND;
    usr::send_message(sibling, kvp::WM_PRINT, reinterpret_cast<kvp::WPARAM>(dc), static_cast<kvp::LPARAM>(flags));
    gdi::set_viewport_org_ex(dc, old.x, old.y, nullptr);
  }
}

// The reverse of FN_WndPaintBehind: goes from the top of the z-order down to the control, and the
// overlapping siblings above it are asked to repaint, since what they show behind them has
// changed. The request is posted, so it is handled later and not in the middle of the current
// painting.
void FN_WndOverlapChanged(kvp::HWND window, kvp::HWND control) {
  if (!control) return;
  const gdi::Rect area = client_on_screen(control);
  kvp::HWND sibling = usr::get_window(control, kvp::GW_HWNDFIRST);
  for (; sibling && sibling != control; sibling = usr::get_window(sibling, kvp::GW_HWNDNEXT)) {
    if (!FN_GetCtlData(sibling) || !usr::is_child(window, sibling)) continue;
    gdi::Rect wr{};
    usr::get_window_rect(sibling, &wr);
    if (overlaps(wr, area)) usr::post_message(sibling, FN_WM_REPAINT, 0, 0);
  }
}

// Dispatches a message to its handler. A case that breaks goes on to common() at the end, which
// triggers the event and runs the default procedure; a case that returns has given the final
// answer itself. Keep this difference in mind when adding a case: returning early takes the common
// handling away.
kvp::LRESULT FN_WindowWnd(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  (void)ver5();
  CTLDATA* r = FN_GetCtlData(window);
  const std::int32_t kind = FN_WndKind(r);
  // A press elsewhere in the window closes an open toolbar drop-down before the press itself is
  // handled.
  if (is_button_down(message) && r && r->runData && kind != FN_KIND_POPUP && kind != FN_KIND_RESPONSE)
    FN_ToolBarClosePopup(window);
  const auto& ev = evt_seams();
  switch (message) {
    case kvp::WM_CREATE: return on_create(window, kind, lParam);
    case kvp::WM_DESTROY: {
      // The destructor event comes first, while the window's record and its children still exist.
      // FN_WndDestroyed comes last, after common() has been through, and the result is kept across
      // it.
      FN_TriggerEventAll(window, FN_EVT_destructor);
      if (kind == FN_KIND_FRAME || kind == FN_KIND_SHEET) ev.toolbar_destroy(window);
      if (kvvm::fn::version4()) {
        usr::send_message(window, kvp::WM_SETICON, kvp::ICON_BIG, 0);
        usr::send_message(window, kvp::WM_SETICON, kvp::ICON_SMALL, 0);
      }
      const kvp::LRESULT result = common(window, message, wParam, lParam);
      FN_WndDestroyed(window);
      return result;
    }
    case kvp::WM_MOVE: FN_WndSyncPosition(window, kAttrX, kAttrY); break;
    case kvp::WM_SIZE: return on_size(window, r, kind, wParam, lParam);
    case kvp::WM_ACTIVATE: return on_activate(window, r, kind, wParam, lParam);
    case kvp::WM_SETFOCUS: FN_WndRestoreFocus(window); break;
    case kvp::WM_ENABLE:
      if (kind == FN_KIND_SHEET) usr::send_message(usr::get_parent(window), kvp::WM_MDIREFRESHMENU, 0, 0);
      break;
    case kvp::WM_PAINT: {
      usr::PaintStruct ps{};
      kvp::HDC dc = usr::begin_paint(window, &ps);
      paint(window, dc);
      usr::end_paint(window, &ps);
      break;
    }
    case kvp::WM_PRINTCLIENT:
      if (wParam) paint(window, reinterpret_cast<kvp::HDC>(wParam));
      break;
    case kvp::WM_ICONERASEBKGND: {
      // The background has to be erased before the icon is drawn, or the erasing would wipe the
      // icon out.
      const kvp::LRESULT result = common(window, message, wParam, lParam);
      FN_WndPaintIcon(window, reinterpret_cast<kvp::HDC>(wParam));
      return result;
    }
    case kvp::WM_CLOSE: return on_close(window, r);
    case kvp::WM_QUERYENDSESSION:
      if (!close_query(window, r)) return 0;
      break;
    case kvp::WM_ENDSESSION:
      // A wParam of 0 means that the session end was called off, so the close events are left out.
      if (wParam) {
        each_opened_child(window, [](kvp::HWND child) {
          fire(child, 0, 0, FN_EVT_close);
          return true;
        });
      }
      break;
    case kvp::WM_ERASEBKGND:
      // Erasing is skipped for a minimized window because paint() fetches the icon background
      // itself.
      if (usr::is_iconic(window)) return 1;
      if (r && FN_WndEraseBkgnd(session_of(r), r, reinterpret_cast<kvp::HDC>(wParam))) return 1;
      break;
    case kvp::WM_SYSCOLORCHANGE: return on_syscolorchange(window, r, wParam, lParam);
    case kvp::WM_SHOWWINDOW:
      // The visible attribute is updated before the event, so the script reads the new state.
      FN_WndSyncVisible(window, kAttrVisible, wParam ? 1 : 0);
      fire(window, wParam, lParam, wParam ? FN_EVT_showwindow : FN_EVT_hidewindow);
      return FN_WndProc(window, message, wParam, lParam);
    case kvp::WM_SETTINGCHANGE: {
      kvshared_intl();
      if (ob_this* s = session_of(r)) FN_WndBroadcast(s, FN_CLASS_EDITMASK, message, wParam, lParam);
      usr::redraw_window(window, nullptr, nullptr,
                         kvp::RDW_INVALIDATE | kvp::RDW_ERASE | kvp::RDW_ALLCHILDREN | kvp::RDW_UPDATENOW | kvp::RDW_FRAME);
      break;
    }
    case kvp::WM_SETCURSOR:
      if ((lParam & 0xFFFF) == kvp::HTCLIENT) {
        auto under = reinterpret_cast<kvp::HWND>(wParam);
        CTLDATA* ur = FN_GetCtlData(under);
        // The MDI client fills the frame's middle, so over it the cursor of the frame's record is
        // used.
        if (ur && ur->classId == FN_CLASS_MDICLIENT) ur = FN_GetCtlData(usr::get_parent(under));
        kvp::HCURSOR cursor = ur && ur->hCursor ? ur->hCursor
                                                : reinterpret_cast<kvp::HCURSOR>(usr::get_class_long_ptr(under, kvp::GCLP_HCURSOR));
        if (cursor) {
          usr::set_cursor(cursor);
          // Returning 1 tells the system that the cursor is set; otherwise the default handling
          // would put the class cursor back.
          return 1;
        }
      }
      break;
    case kvp::WM_DRAWITEM: {
      std::int32_t handled = 0;
      // Script has the first word. After it come menu items and then owner-drawn controls, and the
      // first that handles the item ends the chain.
      const kvp::LRESULT result = FN_CtlRunEvent(window, message, wParam, lParam, FN_EVT_drawitem, &handled);
      if (handled) return result;
      if (FN_MenuDrawItem(window, reinterpret_cast<void*>(lParam))) return 1;
      // The owner-drawn controls (static texts, pictures, ...) of the
      // window and of its tab pages, which hand the message up.
      if (FN_OwnerDrawDispatch(window, reinterpret_cast<kvp::DrawItemStruct*>(lParam))) return 1;
      break;
    }
    case kvp::WM_MEASUREITEM:
      if (FN_MenuMeasureItem(window, reinterpret_cast<void*>(lParam))) return 1;
      break;
    case kvp::WM_DELETEITEM:
      if (FN_OwnerDeleteItem(reinterpret_cast<kvp::DeleteItemStruct*>(lParam))) return 1;
      break;
    case kvp::WM_QUERYDRAGICON: return r ? reinterpret_cast<kvp::LRESULT>(r->hIconLarge) : 0;
    case kvp::WM_GETOBJECT: ev.get_accessible(window, lParam); break;
    case kvp::WM_NOTIFY: {
      const kvp::LRESULT result = FN_CtlNotify(window, message, wParam, lParam);
      if (result) return result;
      break;
    }
    case kvp::WM_INPUTLANGCHANGEREQUEST: {
      kvp::HWND focus = usr::get_focus();
      // The focus child gets the request as well. The test against the window itself keeps it from
      // sending the message to itself without end.
      if (focus && focus != window && usr::is_child(window, focus)) usr::send_message(focus, message, wParam, lParam);
      break;
    }
    case kvp::WM_HELP: return on_help(window, r, wParam, lParam);
    case kvp::WM_NCACTIVATE: return on_ncactivate(window, r, kind, wParam, lParam);
    case kvp::WM_NCMOUSEMOVE:
      if (FN_MouseMoved(window, message, wParam, lParam)) FN_NoteUserInput(window);
      break;
    case kvp::WM_NCLBUTTONDOWN:
      FN_NoteUserInput(window);
      FN_CloseDropDowns(window);
      break;
    case kvp::WM_NCRBUTTONDOWN:
    case kvp::WM_NCMBUTTONDOWN:
    case kvp::WM_MBUTTONDOWN: FN_NoteUserInput(window); break;
    case kvp::WM_KEYDOWN: return on_keydown(window, wParam, lParam);
    case kvp::WM_SYSKEYDOWN:
      fire(window, wParam, lParam, FN_EVT_syskeydown);
      FN_NoteUserInput(window);
      usr::send_message(window, kvp::WM_CHANGEUISTATE, kvp::make_wparam(kvp::UIS_INITIALIZE, 0), 0);
      break;
    case kvp::WM_COMMAND: {
      kvp::LRESULT result = 0;
      // A nonzero lParam is the handle of the control that sent the command; commands from menus
      // and accelerators have 0 there.
      if (lParam) {
        result = FN_CtlCommand(window, message, wParam, lParam);
      } else {
        // Repaints what the closed menu had covered before the menu script runs, which may take
        // long.
        usr::redraw_window(window, nullptr, nullptr, kvp::RDW_INVALIDATE | kvp::RDW_UPDATENOW | kvp::RDW_FRAME);
        result = FN_WndMenuMessage(window, message, wParam, lParam);
      }
      // The command's script may have closed the window, so the handle is tested before it is used
      // again.
      if (!ver5() && usr::is_window(window))
        usr::send_message(window, kvp::WM_CHANGEUISTATE, kvp::make_wparam(kvp::UIS_INITIALIZE, 0), 0);
      if (result) return result;
      break;
    }
    case kvp::WM_SYSCOMMAND: {
      // The system uses the low four bits of the command for itself, so 0xF063 must be reduced to
      // 0xF060 to be recognised as SC_CLOSE.
      const std::uint32_t cmd = static_cast<std::uint32_t>(wParam) & 0xFFF0;
      if (cmd == kvp::SC_KEYMENU && usr::is_iconic(window) &&
          !(usr::get_window_long(window, kvp::GWL_STYLE) & static_cast<std::int32_t>(kvp::WS_SYSMENU))) {
        usr::show_window(window, kvp::SW_RESTORE);
        return 0;
      }
      if (cmd == kvp::SC_CLOSE) {
        if (ob_this* s = session_of(r)) ev.message_clear_parms(s);
      } else if (cmd == kvp::SC_MINIMIZE) {
        // The focus is remembered now, because minimizing takes it away from the control.
        save_focus(window, r);
      }
      break;
    }
    case kvp::WM_TIMER:
      // This timer id is reserved for the refresh that WM_MDIACTIVATE requests; other ids reach
      // the script as timer events.
      if (wParam == FN_MDI_MENU_TIMER) {
        FN_MdiMenuRefresh(window);
      } else {
        fire(window, wParam, lParam, FN_EVT_timer);
      }
      return 0;
    case kvp::WM_HSCROLL:
    case kvp::WM_VSCROLL:
      if (lParam) return FN_CtlCommand(window, message, wParam, lParam);
      // Without a control handle the message comes from the window's own scroll bars. The position
      // is the high word read as signed: 0xFFF6 is -10.
      FN_WndScroll(session_of(r), window, message == kvp::WM_VSCROLL ? 1 : 0, static_cast<std::int32_t>(wParam & 0xFFFF),
                   static_cast<std::int16_t>((wParam >> 16) & 0xFFFF));
      break;
    case kvp::WM_INITMENUPOPUP:
      // The high word is nonzero for the system menu, which has no runtime items to prepare.
      if (((lParam >> 16) & 0xFFFF) == 0) {
        if (const std::int32_t result = FN_WndMenuMessage(window, message, wParam, lParam)) return result;
      }
      break;
    case kvp::WM_MENUSELECT: {
      // A nonzero result of the script event ends the handling, and the menu code does not see the
      // message.
      const kvp::LRESULT result = FN_CtlRunEvent(window, message, wParam, lParam, FN_EVT_menuselect, nullptr);
      if (result) return result;
      return FN_WndMenuMessage(window, message, wParam, lParam);
    }
    case kvp::WM_MENUCHAR: return on_menuchar(window, wParam, lParam);
    case kvp::WM_CTLCOLORMSGBOX:
    case kvp::WM_CTLCOLOREDIT:
    case kvp::WM_CTLCOLORLISTBOX:
    case kvp::WM_CTLCOLORBTN:
    case kvp::WM_CTLCOLORDLG:
    case kvp::WM_CTLCOLORSCROLLBAR:
    case kvp::WM_CTLCOLORSTATIC:
      if (kvp::HBRUSH brush = FN_CtlColorMessage(nullptr, reinterpret_cast<kvp::HWND>(lParam),
                                                 reinterpret_cast<kvp::HDC>(wParam), message))
        return reinterpret_cast<kvp::LRESULT>(brush);
      break;
    case kvp::WM_MOUSEMOVE:
      // The idle time is reset for real movement, while the mousemove event is raised for every
      // message.
      if (FN_MouseMoved(window, message, wParam, lParam)) FN_NoteUserInput(window);
      fire(window, wParam, lParam, FN_EVT_mousemove);
      return 0;
    case kvp::WM_LBUTTONDOWN:
      FN_NoteUserInput(window);
      FN_CloseDropDowns(window);
      fire(window, wParam, lParam, FN_EVT_lbuttondown);
      if (ob_this* s = session_of(r); s && ev.ole_inplace_query(s, nullptr)) ev.ole_inplace_deactivate(s, window, nullptr, 0);
      return 0;
    case kvp::WM_LBUTTONUP:
      // One release raises two events, first the button-up and then the click.
      fire(window, wParam, lParam, FN_EVT_lbuttonup);
      fire(window, wParam, lParam, FN_EVT_lbuttonclk);
      return 0;
    case kvp::WM_LBUTTONDBLCLK: fire(window, wParam, lParam, FN_EVT_lbuttondblclk); return 0;
    case kvp::WM_RBUTTONDOWN:
      fire(window, wParam, lParam, FN_EVT_rbuttondown);
      FN_NoteUserInput(window);
      return 0;
    case kvp::WM_PARENTNOTIFY:
      if ((wParam & 0xFFFF) == kvp::WM_LBUTTONDOWN) {
        const gdi::Point at{kvp::get_x_lparam(lParam), kvp::get_y_lparam(lParam)};
        kvp::HWND child = usr::child_window_from_point(window, at);
        ob_this* s = session_of(r);
        if (s && child && child != window && FN_GetCtlData(child)) {
          gdi::Point p = at;
          usr::client_to_screen(window, &p);
          // A press in a runtime child ends in-place editing unless it hit the in-place object.
          // The hit test takes screen coordinates, hence the conversion above.
          if (!ev.ole_inplace_hit(s, p)) ev.ole_inplace_deactivate(s, window, nullptr, 0);
        }
      }
      break;
    case kvp::WM_MDIACTIVATE:
      // Both the sheet losing and the sheet gaining activation get this message, and lParam names
      // the one that gains it. The first saves its focus, the second restores it.
      if (reinterpret_cast<kvp::HWND>(lParam) == window) {
        FN_WndMdiActivate(window);
        FN_WndRestoreFocus(window);
      } else {
        save_focus(window, r);
      }
      // The menu refresh is put off by 50 milliseconds. Setting a timer with the same id again
      // restarts it, so quick changes back and forth lead to one refresh after the last.
      usr::set_timer(window, FN_MDI_MENU_TIMER, 50, nullptr);
      break;
    case kvp::WM_QUERYNEWPALETTE:
    case kvp::WM_PALETTECHANGED: return on_palette(window, kind, message, wParam, lParam);
    case kvp::WM_DDE_ADVISE:
    case kvp::WM_DDE_UNADVISE:
    case kvp::WM_DDE_DATA:
    case kvp::WM_DDE_REQUEST:
    case kvp::WM_DDE_POKE:
    // These messages end with the DDE code, while initiate, terminate and acknowledge also go on
    // to common().
    case kvp::WM_DDE_EXECUTE: ev.dde_message(window, message, wParam, lParam); return 0;
    case kvp::WM_DDE_INITIATE:
    case kvp::WM_DDE_TERMINATE:
    case kvp::WM_DDE_ACK: ev.dde_message(window, message, wParam, lParam); break;
    case FN_WM_FOCUS: usr::set_focus(reinterpret_cast<kvp::HWND>(wParam)); return 0;
    case FN_WM_DRAGDROP: fire(window, 0, 0, FN_EVT_dragdrop); return 0;
    case FN_WM_DRAGENTER: fire(window, 0, 0, FN_EVT_dragenter); return 0;
    case FN_WM_DRAGLEAVE: fire(window, 0, 0, FN_EVT_dragleave); return 0;
    case FN_WM_DRAGWITHIN: fire(window, 0, 0, FN_EVT_dragwithin); return 0;
    case FN_WM_POSTED_EVENT:
      // lParam carries a pointer to the event record, so an empty message is ignored.
      if (lParam) fnHandleTriggerEventMsg(reinterpret_cast<FnEventRecord*>(lParam));
      return 0;
    case FN_WM_POSTED_ROUTINE: FN_RunPostedCall(session_of(r), lParam); return 0;
    case FN_WM_REDRAW_MENU: usr::draw_menu_bar(window); break;
    case FN_WM_DESTROY_MENU:
      if (lParam) usr::destroy_menu(reinterpret_cast<kvp::HMENU>(lParam));
      break;
    case FN_WM_PAINT_BACKGROUND:
      FN_WndPaintBehind(window, reinterpret_cast<kvp::HDC>(wParam), reinterpret_cast<kvp::HWND>(lParam));
      break;
    case FN_WM_OVERLAP_CHANGED: FN_WndOverlapChanged(window, reinterpret_cast<kvp::HWND>(lParam)); break;
    default: break;
  }
  return common(window, message, wParam, lParam);
}

}  // extern "C"
