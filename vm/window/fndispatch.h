#pragma once
// The road from a window message to a script event: the object's event for
// the message's token (or its "kvm_other" event), the Message object set
// before it runs, the call level raised around it, the original window
// procedure called unless the script handled the message; the triggers by
// which native code fires an event on an object, a window or by
// virtual-table id; and FN_EventDispatch, the common last step, which builds
// the event's arguments by the token's argument shape, runs the event and
// copies back by-reference arguments.
//
// Trigger results: 0 the event ran, 1 the class has no script for it, 2
// refused (no object, events suspended, object-manager mode 5 or 9); other
// values come from the routine call.
#include <cstdint>

#include "base/seams/seams.h"
#include "base/render/ctldata.h"
#include "platform/user/user.h"
#include "vm/export.h"
#include "vm/values/ottools.h"

struct ob_this;
class OB_OBJECT;

constexpr std::uint16_t FN_TOKEN_NONE = 0xFFFF;
// The long parameter of a list view's sort event: the 1-based numbers of
// the two items compared, whole.
struct FN_LVSORTITEMS {
  std::int32_t item1;
  std::int32_t item2;
};

constexpr std::uint32_t FN_TRIGGER_RAN = 0;
constexpr std::uint32_t FN_TRIGGER_NO_SCRIPT = 1;
constexpr std::uint32_t FN_TRIGGER_REFUSED = 2;

extern "C" {

KVVM_API kvp::LRESULT FN_CtlProcessMessage(kvp::WNDPROC original, kvp::HWND window, std::uint32_t message,
                                           kvp::WPARAM wParam, kvp::LPARAM lParam, std::uint16_t token);
KVVM_API kvp::LRESULT FN_CtlRunEvent(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam,
                                     std::uint16_t token, std::int32_t* handled);
// DefWindowProcW directly, any other procedure through CallWindowProcW; 0
// without a procedure.
KVVM_API kvp::LRESULT FN_CtlCallProc(kvp::WNDPROC proc, kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                     kvp::LPARAM lParam);
KVVM_API std::uint32_t FN_TriggerObjectEvent(ob_this* session, OB_OBJECT* object, kvp::WPARAM wParam,
                                             kvp::LPARAM lParam, std::uint16_t token);
KVVM_API std::uint32_t FN_TriggerWndEvent(kvp::HWND window, kvp::WPARAM wParam, kvp::LPARAM lParam,
                                          std::uint16_t token);
KVVM_API std::uint32_t FN_TriggerVtableEvent(ob_this* session, OB_OBJECT* object, std::uint16_t eventId);
// rtRoutineExec's result (0 when the routine ran), or 2 without an object.
// Control notifications that reach a window: WM_COMMAND, WM_HSCROLL and
// WM_VSCROLL (the long parameter is the control's window), WM_NOTIFY.
KVVM_API kvp::LRESULT FN_CtlCommand(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
KVVM_API kvp::LRESULT FN_CtlNotify(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
KVVM_API void FN_CtlBeforeNotifyEvent(ob_this* session, CTLDATA* record, kvp::WPARAM wParam, kvp::LPARAM lParam);
KVVM_API std::int32_t FN_CtlAfterNotifyEvent(ob_this* session, CTLDATA* record, kvp::WPARAM wParam,
                                             kvp::LPARAM lParam);
// The engine's notification of a data store: with a long parameter (a
// window) as a WM_COMMAND of that window; otherwise the data store's event
// for the Rowpane code in the word parameter's high word, its non-zero
// answer handed back to the engine. The session is the data store's task.
KVVM_API kvp::LRESULT FN_RPNotifyDataStore(void* unused, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam,
                                           void* block, OB_OBJECT* dataStore);
// Fires a token on a window's controls, parents before children.
KVVM_API void FN_TriggerEventAll(kvp::HWND window, std::uint16_t token);
KVVM_API std::uint32_t FN_EventDispatch(ob_this* session, OB_OBJECT* object, kvp::WPARAM wParam, kvp::LPARAM lParam,
                                        std::uint16_t token, std::uint16_t eventId);

}  // extern "C"

namespace kvvm::fn {

// What the road needs of the object manager, the interpreter and the
// controls' own services. The defaults call the object manager and the
// routine-call door, and the Rowpane engine's block and answer go through
// the bound engine (without one they report that it is missing and give
// nothing); the helpers of controls that are not built (list hit tests,
// tree-view item handles) report that they are missing and give nothing.
// X(entry, type, default, kind); the defaults are fndispatch.cpp's.
#define KV_FN_DISPATCH_SEAMS(X)                                                                                      \
  /* The class event id of a token for the object's class; 0xFFFF for none. */                                       \
  X(event_id, std::uint16_t(ob_this* session, OB_OBJECT* object, std::uint16_t token), d_event_id, KV_SEAM_REAL)     \
  /* The class event of an event name (lower case) and its system event */                                           \
  /* token (0xFFFF for a user event): 0xFFFF when the class has none. */                                             \
  X(event_by_name, std::uint16_t(ob_this* session, OB_OBJECT* object, const char16_t* name, std::uint16_t* token),   \
    d_event_by_name, KV_SEAM_REAL)                                                                                   \
  /* Whether the object's class has a routine under a virtual-table id. */                                           \
  X(has_vtable_routine, bool(ob_this* session, OB_OBJECT* object, std::uint16_t eventId),                            \
    d_has_vtable_routine, KV_SEAM_REAL)                                                                              \
  /* Runs the event routine: rtRoutineExec's result. */                                                              \
  X(run_event,                                                                                                       \
    std::uint32_t(ob_this* session, OB_OBJECT* object, std::uint16_t eventId, OT_DATA_NODE* args,                    \
                  std::uint32_t count),                                                                              \
    d_run_event, KV_SEAM_REAL)                                                                                       \
  /* The return value of the routine that ran last, as a long. */                                                    \
  X(return_value, std::int32_t(ob_this* session), d_return_value, KV_SEAM_REAL)                                      \
  /* The Rowpane engine (its external functions): the notification block of */                                       \
  /* the notification it is sending (one pointer-sized word per argument: */                                         \
  /* numbers, text addresses, column words), or null; the answer to a */                                             \
  /* notification. */                                                                                                \
  X(notify_args, const std::uintptr_t*(ob_this* session, kvp::HWND window, OB_OBJECT* object),                       \
    d_notify_args, KV_SEAM_REAL)                                                                                     \
  X(set_rc, void(ob_this* session, kvp::HWND window, void* object, std::int32_t result), d_set_rc, KV_SEAM_REAL)     \
  /* The event token that a native-extension user object gives a */                                                  \
  /* notification, 0xFFFF when it maps none. */                                                                      \
  X(user_object_event,                                                                                               \
    std::uint16_t(ob_this* session, CTLDATA* record, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam), \
    d_user_object_event, KV_SEAM_REAL)                                                                               \
  /* The column object of a word of the engine's block (the object the */                                            \
  /* engine made for the notification), or null; it goes after the event */                                          \
  /* unless the script keeps it. */                                                                                  \
  X(column_object, OB_OBJECT*(ob_this* session, OB_OBJECT* rowpane, std::uintptr_t word),                            \
    d_column_object, KV_SEAM_REAL)                                                                                   \
  /* The 0-based index of the item of a list control under the mouse */                                              \
  /* position of the message in hand, -1 for none. */                                                                \
  X(item_at_mouse, std::int32_t(ob_this* session, CTLDATA* record),                                                  \
    d_item_at_mouse, KV_SEAM_REAL)                                                                                   \
  /* The row and the engine's object under the mouse position of the */                                             \
  /* message in hand, in a Rowpane control (FN_RPGetPointerObject). */                                               \
  X(rowpane_at_mouse, void(ob_this* session, OB_OBJECT* rowpane, OB_OBJECT** object, std::int32_t* row),             \
    d_rowpane_at_mouse, KV_SEAM_WEAK(FN_RPGetPointerObject, "the Rowpane built-ins are not in the program"))         \
  /* Opens an address in the default browser (shRunDefltBrowser). */                                                 \
  X(open_url, std::int32_t(const char16_t* address), shRunDefltBrowser, KV_SEAM_REAL)                                \
  /* The runtime's handle of a tree-view item (0 for none). */                                                       \
  X(tree_item, std::int32_t(ob_this* session, CTLDATA* record, void* item),                                          \
    d_tree_item, KV_SEAM_WEAK(FN_TreeViewGetItem, "the control built-ins are not in the program"))

struct DispatchSeams {
  KV_FN_DISPATCH_SEAMS(KV_SEAM_MEMBER)
};
// FN_EventDispatch with the object's control record already found (or null).
std::uint32_t event_dispatch(ob_this* session, OB_OBJECT* object, CTLDATA* record, kvp::WPARAM wParam,
                             kvp::LPARAM lParam, std::uint16_t token, std::uint16_t eventId);

// The class handle of an object's class: false when it has none.
bool object_class(ob_this* session, OB_OBJECT* object, std::uint32_t* handle);
// The system class of an object's class or its nearest system ancestor; 0
// for none.
std::uint16_t system_class(ob_this* session, OB_OBJECT* object);

const DispatchSeams& default_dispatch_seams();
const DispatchSeams& dispatch_seams();
const DispatchSeams* install_dispatch_seams(const DispatchSeams* table);  // null restores the defaults

}  // namespace kvvm::fn
