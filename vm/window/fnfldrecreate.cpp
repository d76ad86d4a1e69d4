// A control whose changed attribute the native window cannot take in place
// gets a new window under the same control record: the new window is made
// first, from the object's attributes, and takes the old one's place in the
// z-order, its control id, its position, its focus, its list items and its
// roles as cancel and default button; only then does the old window go.
#include <cstring>
#include <vector>

#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/user.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fnengine.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fnseams.h"
#include "vm/window/fntask.h"
#include "vm/window/fnwndopen.h"

namespace usr = kvp::usr;

namespace {

constexpr std::uint32_t kWsVisible = 0x10000000;
constexpr std::uint32_t kSwpPlace =
    kvp::SWP_NOSIZE | kvp::SWP_NOMOVE | kvp::SWP_NOREDRAW | kvp::SWP_NOACTIVATE;
constexpr std::int32_t kSwShow = 5;

bool is_list(std::uint32_t c) { return c == FN_CLASS_LISTBOX || c == FN_CLASS_PICTURELISTBOX; }
bool is_combo(std::uint32_t c) { return c == FN_CLASS_DROPDOWNLISTBOX || c == FN_CLASS_DROPDOWNPICTURELISTBOX; }

// The script window that holds the control (its nearest ancestor with a
// window record), or null.
CTLDATA* holding_window(kvp::HWND control) {
  for (kvp::HWND w = control ? usr::get_parent(control) : nullptr; w; w = usr::get_parent(w)) {
    CTLDATA* r = FN_GetCtlData(w);
    if (r && r->classId == FN_CLASS_WINDOW) return r;
  }
  return nullptr;
}

// Every place of the window's run-time block that named the old window
// names the new one: the last focus, the first of the tab chain, the cancel
// button and both default-button places.
void move_places(CTLDATA* window, kvp::HWND from, kvp::HWND to) {
  for (std::uint32_t f : {FN_WINRUN_FOCUS, FN_WINRUN_FIRST_CONTROL, FN_WINRUN_CANCEL, FN_WINRUN_DEFAULT,
                          FN_WINRUN_INITIAL_DEFAULT}) {
    std::uintptr_t* p = window ? kvvm::fn::win_field(window, f) : nullptr;
    if (p && *p == reinterpret_cast<std::uintptr_t>(from)) *p = reinterpret_cast<std::uintptr_t>(to);
  }
}

bool focus_in(kvp::HWND w) {
  kvp::HWND f = usr::get_focus();
  return w && f && (f == w || usr::is_child(w, f));
}

// Releases what a record holds that the new window does not share:
// resources, blocks, owner objects and the drawing service.
void free_held(ob_this* s, CTLDATA* r) { FN_CtlFree(s, r); }

// The shared body of both re-creations.
std::int32_t recreate(ob_this* s, CTLDATA* record) {
  if (!s || !record) return 0;
  const bool store = record->classId == FN_CLASS_DATASTORE;
  const bool engine = store || record->classId == FN_CLASS_ROWPANE;
  const kvp::HWND old = record->hwnd;
  CTLDATA local = *record;
  // The new window gets resources, blocks and services of its own.
  local.className = nullptr;
  local.createData = nullptr;
  local.runData = nullptr;
  local.hFont = nullptr;
  local.hBackBrush = nullptr;
  local.hCursor = nullptr;
  local.hIconLarge = nullptr;
  local.hIconSmall = nullptr;
  local.drawService = nullptr;
  local.hwnd = nullptr;

  kvp::HWND parent = old ? usr::get_parent(old) : record->hwndParent;
  const bool hadFocus = old && focus_in(old);
  // A control of a main window keeps where it now stands (its window may
  // have scrolled it).
  bool keepPlace = false;
  usr::Point place{};
  if (old) {
    CTLDATA* p = FN_GetCtlData(parent);
    usr::Rect rect{};
    if (p && p->classId == FN_CLASS_WINDOW && FN_WndKind(p) == 0 && usr::get_window_rect(old, &rect)) {
      place = {rect.left, rect.top};
      keepPlace = usr::screen_to_client(parent, &place);
    }
  }
  if (!FN_FieldGetByClass(s, &local)) return 0;
  // The object attribute of the old engine instance is held until the new
  // instance stands; a data store without a window also keeps the old
  // instance itself, which nothing else destroys.
  OB_OBJECT* oldObject = engine && record->object ? ob_get_inst_field(s, record->object, store ? 2 : 30) : nullptr;
  void* oldObjectRef = oldObject;
  if (oldObject) ob_insert_instance_ref(s, oldObject, &oldObjectRef);
  void* oldInstance = store && !old && record->object ? ob_get_underlying_object(s, record->object) : nullptr;
  const std::uint32_t style = local.style;
  local.style &= ~kWsVisible;
  if (keepPlace) {
    local.x = place.x;
    local.y = place.y;
  }
  if (!FN_CtlCreate(s, &local, parent) || (!local.hwnd && !(store && !old))) {
    // Everything stays as it was; what the refill made goes again.
    free_held(s, &local);
    if (local.hwnd) usr::destroy_window(local.hwnd);
    if (oldObject) ob_clear_instance_ref_no_del(s, &oldObjectRef);
    if (oldInstance && record->object) ob_set_underlying_object(s, record->object, oldInstance);
    return 0;
  }
  local.style = style;
  const kvp::HWND made = local.hwnd;

  if (is_list(local.classId) || is_combo(local.classId)) {
    FN_FieldCopyListItems(s, record, made);
    if (is_combo(local.classId)) {
      usr::send_message(made, kvp::CB_SELECTSTRING, static_cast<kvp::WPARAM>(-1),
                        reinterpret_cast<kvp::LPARAM>(local.text ? local.text : u""));
    }
  }
  if (local.classId == FN_CLASS_RADIOBUTTON && local.runData && record->runData) {
    std::memcpy(local.runData, record->runData, 6 * sizeof(std::uintptr_t));
  }
  std::int32_t id = 0;
  if (old) {
    usr::set_window_pos(made, old, 0, 0, 0, 0, kSwpPlace);
    id = usr::get_dlg_ctrl_id(old);
    FN_CtlSetProperty(old, nullptr);
    // Only a window that runs the kind's procedure gets its own back.
    const auto current = reinterpret_cast<kvp::WNDPROC>(usr::get_window_long_ptr(old, kvp::GWL_WNDPROC));
    if (current && current == kvvm::fn::ctl_seams().kind_proc(record)) FN_CtlUnsubclass(s, record);
  }
  if (oldObject) {
    // It belonged to the old engine instance.
    ob_clear_instance_ref_no_del(s, &oldObjectRef);
    ob_destroy_rtinst(s, oldObject);
  }
  if (old && record->classId == FN_CLASS_ROWPANE) {
    usr::send_message(old, kvp::WM_SETICON, kvp::ICON_BIG, 0);
    usr::send_message(old, kvp::WM_SETICON, kvp::ICON_SMALL, 0);
  }
  if (oldInstance && kvvm::fn::engine_bound()) {
    kvvm::fn::engine_external()->DestroyInstance(static_cast<kvvm::rp::Engine>(oldInstance));
  }
  CTLDATA* window = holding_window(old ? old : made);
  if (old) move_places(window, old, made);
  if (hadFocus && window) *kvvm::fn::win_field(window, FN_WINRUN_FOCUS) = reinterpret_cast<std::uintptr_t>(made);
  free_held(s, record);
  if (old) usr::destroy_window(old);
  *record = local;

  if (!made) return 1;  // a data store without a window
  FN_CtlSetProperty(made, record);
  // A data store's attribute 0 is its proxy name.
  if (record->object && !store) {
    ob_set_ulong_field(s, record->object, 0, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(made)));
  }
  FN_CtlSubclass(s, record);
  if (record->tabOrder != 0) FN_CtlBuildTabChain(s, parent);
  if (id) usr::set_window_long(made, kvp::GWL_ID, id);
  if (style & kWsVisible) {
    usr::show_window(made, kSwShow);
    FN_CtlNotifyParent(made);
  }
  if (hadFocus) usr::set_focus(made);
  return 1;
}

}  // namespace

std::int32_t FN_FieldRecreateCtl(ob_this* s, CTLDATA* record) {
  if (record && (record->classId == FN_CLASS_MULTILINEEDIT || record->classId == FN_CLASS_EDITMASK))
    return FN_FieldRecreateEdit(s, record);
  return recreate(s, record);
}

// The edits take the same road: the new window exists before the old one
// goes, so a failed creation leaves the control as it was.
std::int32_t FN_FieldRecreateEdit(ob_this* s, CTLDATA* record) { return recreate(s, record); }

void FN_FieldCopyListItems(ob_this* s, CTLDATA* old, kvp::HWND made) {
  if (!old || !old->hwnd || !made) return;
  const bool combo = is_combo(old->classId);
  const std::uint32_t reset = combo ? kvp::CB_RESETCONTENT : kvp::LB_RESETCONTENT;
  const std::uint32_t count = combo ? kvp::CB_GETCOUNT : kvp::LB_GETCOUNT;
  const std::uint32_t length = combo ? kvp::CB_GETLBTEXTLEN : kvp::LB_GETTEXTLEN;
  const std::uint32_t text = combo ? kvp::CB_GETLBTEXT : kvp::LB_GETTEXT;
  const std::uint32_t add = combo ? kvp::CB_ADDSTRING : kvp::LB_ADDSTRING;
  const std::uint32_t getData = combo ? kvp::CB_GETITEMDATA : kvp::LB_GETITEMDATA;
  const std::uint32_t setData = combo ? kvp::CB_SETITEMDATA : kvp::LB_SETITEMDATA;
  const auto n = static_cast<std::uint16_t>(usr::send_message(old->hwnd, count, 0, 0));
  usr::send_message(made, reset, 0, 0);
  std::vector<char16_t> buffer;
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto len = usr::send_message(old->hwnd, length, i, 0);
    buffer.assign(static_cast<std::size_t>(len < 0 ? 0 : len) + 1, u'\0');
    if (len > 0) usr::send_message(old->hwnd, text, i, reinterpret_cast<kvp::LPARAM>(buffer.data()));
    const auto at = usr::send_message(made, add, 0, reinterpret_cast<kvp::LPARAM>(buffer.data()));
    const auto data = usr::send_message(old->hwnd, getData, i, 0);
    if (at != -1 && at != -2) usr::send_message(made, setData, static_cast<kvp::WPARAM>(at), data);
  }
  (void)s;
}

void FN_FieldReplaceSheetFocus(ob_this* s, kvp::HWND old, kvp::HWND made) {
  FnTaskState* task = s ? kvvm::fn::task_state(s) : nullptr;
  CTLDATA* frame = task && task->frameWindow ? FN_GetCtlData(task->frameWindow) : nullptr;
  if (!frame || FN_WndKind(frame) != 4) return;
  kvp::HWND client = usr::get_dlg_item(task->frameWindow, 2000);
  if (!client) return;
  for (kvp::HWND w = usr::get_window(client, kvp::GW_CHILD); w; w = usr::get_window(w, kvp::GW_HWNDNEXT)) {
    if (usr::get_window(w, kvp::GW_OWNER)) continue;
    CTLDATA* sheet = FN_GetCtlData(w);
    std::uintptr_t* focus = sheet && sheet->classId == FN_CLASS_WINDOW ? kvvm::fn::win_field(sheet, FN_WINRUN_FOCUS)
                                                                       : nullptr;
    if (focus && *focus == reinterpret_cast<std::uintptr_t>(old)) *focus = reinterpret_cast<std::uintptr_t>(made);
  }
}
