// Control records and the task's window list.
#include "vm/window/fnactobj.h"

#include <cstring>
#include <vector>

#include "base/containers/shlist.h"
#include "base/memory/kvstg.h"
#include "platform/user/input.h"
#include "platform/user/user.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnseams.h"

namespace {

using kvvm::fn::seams;
using kvvm::fn::task_state;

constexpr std::uint32_t kAttrHwnd = 0;      // __hwnd
constexpr std::uint32_t kAttrEnabled = 10;  // a window's enabled
constexpr std::uint32_t kAttrMenuName = 13; // a window's menuname
constexpr std::uint16_t kWindowClassId = 0x4085;
constexpr std::uint16_t kMenuClassId = 0x40AF;

// The property's key: the "CTLDATA" atom while the window layer runs (the
// same property, found without comparing names), else the name.
const char16_t* property_key() {
  const kvp::ATOM atom = kvvm::fn::ctldata_atom_fast();
  return atom ? reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(atom)) : kCtlDataProperty;
}

bool is_window_record(const CTLDATA* r) { return r->classId == FN_CLASS_WINDOW; }
bool is_datastore(const CTLDATA* r) { return r->classId == FN_CLASS_DATASTORE; }

shlist* window_list(ob_this* session) {
  FnTaskState* task = task_state(session);
  return task ? task->windowList : nullptr;
}

// The listed records in order, taken before a walk that may run script code
// (a destructor may attach or detach records and moves the list's cursor).
std::vector<CTLDATA*> snapshot(shlist* list) {
  std::vector<CTLDATA*> out;
  if (!list) return out;
  const shlist_node* saved = shlist_get_handle(list);
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) out.push_back(static_cast<CTLDATA*>(e));
  shlist_set_current(list, const_cast<shlist_node*>(saved));
  return out;
}

// Makes the record's node current; false when it is not listed.
bool seek(shlist* list, const CTLDATA* record) {
  if (!list) return false;
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
    if (e == record) return true;
  }
  return false;
}

bool listed(shlist* list, const CTLDATA* record) {
  if (!list) return false;
  const shlist_node* saved = shlist_get_handle(list);
  const bool found = seek(list, record);
  shlist_set_current(list, const_cast<shlist_node*>(saved));
  return found;
}

void drop_reference(CTLDATA* record) {
  if (record->object) record->object->ob_reflist_remove(reinterpret_cast<void**>(&record->object));
  record->object = nullptr;
}

// A detached child record whose window still carries it: kept (its
// resources already given back) until the window is gone, since the
// window's own WM_DESTROY and WM_NCDESTROY come after its parent's.
// The window records that openers on this thread hold, innermost last,
// each marked once the task has let it go.
struct Held {
  CTLDATA* record;
  bool detached;
};
thread_local std::vector<Held> t_held;

Held* held(const CTLDATA* r) {
  for (auto it = t_held.rbegin(); it != t_held.rend(); ++it) {
    if (it->record == r) return &*it;
  }
  return nullptr;
}

bool keep_until_destroyed(ob_this* session, FnTaskState* task, CTLDATA* r) {
  if (!r->hwnd || !kvp::usr::is_window(r->hwnd) || FN_GetCtlData(r->hwnd) != r) return false;
  if (!task->detachedRecords) task->detachedRecords = shlist_new(session->storage, nullptr);
  return task->detachedRecords && shlist_insert(task->detachedRecords, r);
}

// Grows a storage block by one element.
template <typename T>
bool append(ob_this* session, T*& array, std::int32_t& count, const T& value) {
  void* grown = array ? kvstg_realc(session->storage, array, static_cast<std::uint32_t>((count + 1) * sizeof(T)), nullptr)
                      : kvstg_alc(session->storage, sizeof(T), nullptr);
  if (!grown) return false;
  array = static_cast<T*>(grown);
  array[count++] = value;
  return true;
}

FN_WNDINFO info_record(const char16_t* name, std::uint16_t classId, const OT_DATA_NODE& value) {
  FN_WNDINFO r;
  std::memset(&r, 0, sizeof r);
  r.name = name;
  r.classId = classId;
  r.value = value;
  return r;
}

// The information records of the listed windows: one per window whose name
// (by nameOf) is not empty and names a global variable that is not null.
FN_WNDINFO* info_list(ob_this* session, std::int32_t* count, std::uint16_t classId,
                      const char16_t* (*nameOf)(ob_this*, OB_OBJECT*)) {
  FN_WNDINFO* out = nullptr;
  std::int32_t n = 0;
  for (CTLDATA* r : snapshot(window_list(session))) {
    if (!is_window_record(r) || !r->object) continue;
    const char16_t* name = nameOf(session, r->object);
    if (!name || !*name) continue;
    OT_DATA_NODE value{};
    if (!seams().global_var_value(session, name, &value) || ot_is_null(&value)) continue;
    if (!append(session, out, n, info_record(name, classId, value))) break;
  }
  if (count) *count = n;
  return out;
}

void enable(kvp::HWND window, std::int32_t flag) {
  if (window) kvp::usr::enable_window(window, flag != 0);
}

}  // namespace

std::int32_t FN_WndKind(const CTLDATA* record) {
  const auto* run = record ? static_cast<const FN_WINDOW_RUN*>(record->runData) : nullptr;
  return run ? static_cast<std::int16_t>(run->field[FN_WINRUN_KIND] & 0xFFFF) : 0;
}

extern "C" {

CTLDATA* FN_GetCtlData(kvp::HWND window) {
  // A handle that is not a window has no property.
  return window ? static_cast<CTLDATA*>(kvp::usr::get_prop(window, property_key())) : nullptr;
}

ob_this* FN_WndGetTaskContext(kvp::HWND window) {
  CTLDATA* r = FN_GetCtlData(window);
  return r ? static_cast<ob_this*>(r->task) : nullptr;
}
ob_this* FN_WndGetTaskContextEx(kvp::HWND window) { return FN_WndGetTaskContext(window); }

FnTaskState* FN_WndGetRuntime(kvp::HWND window) { return task_state(FN_WndGetTaskContext(window)); }

void* FN_GetWndInfo(kvp::HWND window, std::int32_t kind) {
  switch (kind) {
    case 0:
    case 1: return FN_WndGetTaskContext(window);
    case 2: return FN_WndGetRuntime(window);
    case 3:
    case 4: return FN_GetCtlData(window);
    default: return nullptr;
  }
}

CTLDATA* FN_WndListFind(ob_this* session, kvp::HWND window) {
  shlist* list = window_list(session);
  if (!list || !window) return nullptr;
  const shlist_node* saved = shlist_get_handle(list);
  CTLDATA* found = nullptr;
  for (void* e = shlist_get_first(list); e && !found; e = shlist_get_next(list)) {
    if (static_cast<CTLDATA*>(e)->hwnd == window) found = static_cast<CTLDATA*>(e);
  }
  shlist_set_current(list, const_cast<shlist_node*>(saved));
  return found;
}

std::int32_t FN_WndIsListed(ob_this* session, kvp::HWND window) { return FN_WndListFind(session, window) ? 1 : 0; }

CTLDATA* FN_WndListContains(ob_this* session, CTLDATA* record) {
  return record && listed(window_list(session), record) ? record : nullptr;
}

// A data store's attribute 0 is never set by the attach, so it leads to no
// window; a record found through a window must belong to the object.
CTLDATA* FN_GetCtlDataFromObject(ob_this* session, OB_OBJECT* object) {
  if (!object) return nullptr;
  const auto window = reinterpret_cast<kvp::HWND>(static_cast<std::uintptr_t>(ob_get_ulong_field(session, object, kAttrHwnd)));
  if (CTLDATA* r = FN_GetCtlData(window); r && r->object == object) return r;
  shlist* list = window_list(session);
  if (!list) return nullptr;
  const shlist_node* saved = shlist_get_handle(list);
  CTLDATA* found = nullptr;
  for (void* e = shlist_get_first(list); e && !found; e = shlist_get_next(list)) {
    if (static_cast<CTLDATA*>(e)->object == object) found = static_cast<CTLDATA*>(e);
  }
  shlist_set_current(list, const_cast<shlist_node*>(saved));
  return found;
}

CTLDATA* FN_CtlAttach(ob_this* session, CTLDATA* record, kvp::HWND parent) {
  FnTaskState* task = task_state(session);
  if (!task || !record) return nullptr;
  if (!task->windowList) {
    task->windowList = shlist_new(session->storage, nullptr);
    if (!task->windowList) return nullptr;
  }
  if (record->object) {
    if (!is_datastore(record)) {
      ob_set_ulong_field(session, record->object, kAttrHwnd,
                         static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(record->hwnd)));
    }
    // A data store stays collectable while its record exists.
    record->object->ob_reflist_add(reinterpret_cast<void**>(&record->object), is_datastore(record) ? 1 : 0,
                                   __FILE__, __LINE__);
  }
  record->kind = FN_CtlKindOfClass(record->classId, record->kind);
  record->hwndParent = parent;
  record->task = session;
  if (record->kind != 8 && record->hwnd) kvp::usr::set_prop(record->hwnd, property_key(), record);
  shlist_insert(task->windowList, record);
  return record;
}

void FN_WndBroadcast(ob_this* session, std::uint32_t classId, std::uint32_t message, kvp::WPARAM wParam,
                     kvp::LPARAM lParam) {
  // A control's answer may run script code that changes the list.
  for (CTLDATA* r : snapshot(window_list(session))) {
    if (r->classId != classId || !listed(window_list(session), r)) continue;
    if (r->hwnd) {
      kvp::usr::send_message(r->hwnd, message, wParam, lParam);
    } else if (is_datastore(r)) {
      seams().datastore_message(session, r, message, wParam, lParam);
    }
  }
}

std::int32_t FN_WndCountOpen(ob_this* session) {
  std::int32_t n = 0;
  for (CTLDATA* r : snapshot(window_list(session))) n += !is_datastore(r);
  return n;
}

std::int32_t FN_WndCountChildren(ob_this* session, kvp::HWND window) {
  std::int32_t n = 0;
  for (CTLDATA* r : snapshot(window_list(session))) {
    n += r->hwnd == window || (r->hwndParent == window && !is_window_record(r));
  }
  return n;
}

kvp::HWND* FN_WndListWindows(ob_this* session, kvp::HWND parent, std::int32_t* count) {
  kvp::HWND* out = nullptr;
  std::int32_t n = 0;
  for (CTLDATA* r : snapshot(window_list(session))) {
    if (is_window_record(r) && (!parent || r->hwndParent == parent) && !append(session, out, n, r->hwnd)) break;
  }
  if (count) *count = n;
  return out;
}

kvp::HWND* FN_WndListByKind(ob_this* session, std::int32_t windowKind, std::int32_t* count) {
  kvp::HWND* out = nullptr;
  std::int32_t n = 0;
  for (CTLDATA* r : snapshot(window_list(session))) {
    if (is_window_record(r) && FN_WndKind(r) == windowKind && !append(session, out, n, r->hwnd)) break;
  }
  if (count) *count = n;
  return out;
}

FN_WNDINFO* FN_WndInfoList(ob_this* session, std::int32_t* count) {
  return info_list(session, count, kWindowClassId, [](ob_this*, OB_OBJECT* o) -> const char16_t* {
    const char16_t* name = nullptr;
    return o->getClassName(&name) == 0 ? name : nullptr;
  });
}

FN_WNDINFO* FN_WndMenuInfoList(ob_this* session, std::int32_t* count) {
  return info_list(session, count, kMenuClassId, [](ob_this* s, OB_OBJECT* o) {
    return static_cast<const char16_t*>(ob_get_ptr_field(s, o, kAttrMenuName));
  });
}

std::int32_t FN_WndDetach(ob_this* session, kvp::HWND window) {
  FnTaskState* task = task_state(session);
  if (!task) return 0;
  FN_WndFreeDetached(session, 0);
  seams().menu_free(session, window);
  // The controls of the window, those of its tab pages and user objects
  // too (their parent is the page or the user object, still a window
  // inside this one while it is destroyed). Destroying an owned object runs
  // its destructor, which may detach or attach records: the walk goes over
  // a snapshot and skips what is no longer listed.
  for (CTLDATA* r : snapshot(task->windowList)) {
    // A record a destructor freed is no longer listed: look at it only when it is.
    if (!listed(task->windowList, r) || is_window_record(r)) continue;
    if (r->hwndParent != window && !(window && kvp::usr::is_child(window, r->hwndParent))) continue;
    if (r->ownsObject && r->object) seams().destroy_object(session, r->object);
    if (!seek(task->windowList, r)) continue;  // the destructor detached it
    // A Rowpane's object reference goes with its record: the control's own
    // WM_DESTROY comes after the window's, when the record has no object.
    if (r->classId == FN_CLASS_ROWPANE) FN_CtlDestroyFieldObject(r, 30);
    if (!seek(task->windowList, r)) continue;
    shlist_remove(task->windowList);
    drop_reference(r);
    if (r->kind == 8) {
      FN_FieldRecordFree(session, r);
    } else {
      seams().ctl_free(session, r);
    }
    if (!keep_until_destroyed(session, task, r)) kvstg_fee(session->storage, r);
  }
  // The window's own record; a window the runtime never attached has none.
  CTLDATA* own = FN_WndListFind(session, window);
  if (own) {
    drop_reference(own);
    seams().ctl_free(session, own);
    if (window) kvp::usr::remove_prop(window, property_key());
    seams().dde_free(session, own);
    if (seek(task->windowList, own)) shlist_remove(task->windowList);
    if (Held* h = held(own)) {
      h->detached = true;  // its opener frees it
    } else {
      kvstg_fee(session->storage, own);
    }
  }
  std::int32_t others = 0;
  for (CTLDATA* r : snapshot(task->windowList)) others += !is_datastore(r);
  if (task->windowList && shlist_get_count(task->windowList) == 0) {
    shlist_delete(task->windowList);
    task->windowList = nullptr;
  }
  return others == 0 ? 1 : 0;
}

void FN_WndFreeDetached(ob_this* session, std::int32_t all) {
  FnTaskState* task = task_state(session);
  if (!task || !task->detachedRecords) return;
  for (CTLDATA* r : snapshot(task->detachedRecords)) {
    if (!all && kvp::usr::is_window(r->hwnd) && FN_GetCtlData(r->hwnd) == r) continue;
    if (r->hwnd && FN_GetCtlData(r->hwnd) == r) kvp::usr::remove_prop(r->hwnd, property_key());
    if (seek(task->detachedRecords, r)) shlist_remove(task->detachedRecords);
    kvstg_fee(session->storage, r);
  }
  if (shlist_get_count(task->detachedRecords) == 0) {
    shlist_delete(task->detachedRecords);
    task->detachedRecords = nullptr;
  }
}

void FN_WndEnableOthers(ob_this* session, kvp::HWND window, std::int32_t flag) {
  FnTaskState* task = task_state(session);
  if (!task) return;
  for (CTLDATA* r : snapshot(task->windowList)) {
    if (!is_window_record(r) || r->hwnd == window || !r->object || FN_WndKind(r) == 5) continue;
    // A window whose script disabled it stays disabled.
    if (flag && !ob_get_int_field(session, r->object, kAttrEnabled)) continue;
    if (r->hwndParent == window) continue;
    enable(r->hwnd, flag);
  }
  if (window && seams().running_as_plugin(session)) {
    kvp::HWND w = window;
    while (w && (kvp::usr::get_window_long(w, kvp::GWL_STYLE) & kvp::WS_CHILD)) w = kvp::usr::get_parent(w);
    if (w && w != window) enable(w, flag);
  }
  enable(task->helperWindow, flag);
}

}  // extern "C"

void FN_CtlDestroyFieldObject(CTLDATA* record, std::uint32_t attribute) {
  auto* s = record ? static_cast<ob_this*>(record->task) : nullptr;
  if (!s || !record->object) return;
  OT_DATA_NODE* node = nullptr;
  if (record->object->getFieldPtr(attribute, &node) != 0 || !node || !node->value) return;
  if (auto* held = ot_ptr<OB_OBJECT>(node)) seams().destroy_object(s, held);
}

void FN_CtlSetProperty(kvp::HWND window, CTLDATA* record) {
  if (!window) return;
  if (record) {
    kvp::usr::set_prop(window, property_key(), record);
  } else {
    kvp::usr::remove_prop(window, property_key());
  }
}

bool FN_CtlUnattach(ob_this* session, CTLDATA* record) {
  FnTaskState* task = task_state(session);
  if (!task || !record || !seek(task->windowList, record)) return false;
  shlist_remove(task->windowList);
  drop_reference(record);
  if (record->hwnd && FN_GetCtlData(record->hwnd) == record) kvp::usr::remove_prop(record->hwnd, property_key());
  return true;
}

extern "C" {

void FN_WndModalDisable(kvp::HWND window) {
  CTLDATA* r = FN_GetCtlData(window);
  if (r && is_window_record(r) && FN_WndKind(r) == 3) FN_WndEnableOthers(static_cast<ob_this*>(r->task), window, 0);
}

void FN_WndCloseAll(ob_this* session, std::int32_t halt) {
  FnTaskState* task = task_state(session);
  if (!task) return;
  session->stateFlags |= OB_STATE_TERMINATING;
  if (halt) task->appActive = 0;
  task->eventsSuspended = halt ? 1 : 0;
  std::int32_t count = 0;
  kvp::HWND* windows = FN_WndListWindows(session, nullptr, &count);
  for (std::int32_t i = count - 1; i >= 0; --i) {
    if (!kvp::usr::is_window(windows[i])) continue;
    CTLDATA* r = FN_GetCtlData(windows[i]);
    auto* run = r ? static_cast<FN_WINDOW_RUN*>(r->runData) : nullptr;
    if (!run) continue;
    run->field[FN_WINRUN_CLOSED_BY_RUNTIME] = 1;
    kvp::usr::send_message(windows[i], kvp::WM_CLOSE, 0, 0);
  }
  if (windows) kvstg_fee(session->storage, windows);
}

}  // extern "C"

namespace kvvm::fn {

void hold_window_record(CTLDATA* record) {
  if (record) t_held.push_back({record, false});
}

bool window_record_detached(const CTLDATA* record) {
  const Held* h = held(record);
  return h && h->detached;
}

void release_window_record(ob_this* session, CTLDATA* record) {
  for (auto it = t_held.rbegin(); it != t_held.rend(); ++it) {
    if (it->record != record) continue;
    const bool detached = it->detached;
    t_held.erase(std::next(it).base());
    if (detached && session) kvstg_fee(session->storage, record);
    return;
  }
}

}  // namespace kvvm::fn
