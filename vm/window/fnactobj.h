#pragma once
// Control records and the task's window list: binding a record to its
// native window and its task, the lookups from a window handle or a script
// object to the record and on to the task's session and window-layer state,
// and the task-wide operations over the list (broadcast, counts, window
// lists, information arrays for hosts, detaching a destroyed window,
// enabling the other windows around a response window, closing them all).
//
// Everything runs on the task's thread and takes no lock. Lookups answer
// null (or 0) instead of failing. Arrays handed out are blocks of the task's
// storage context, freed by the caller with kvstg_fee; an empty result is a
// count of 0 and no array.
#include <cstdint>

#include "base/render/ctldata.h"
#include "vm/export.h"
#include "vm/values/ottools.h"
#include "vm/window/fntask.h"

struct ob_this;
class OB_OBJECT;

// The window-information record handed to hosts, in the field order of its
// 74-byte stored form with pointer-sized name and value fields; the zero
// fields stay zero.
struct FN_WNDINFO {
  std::uint16_t reserved0;
  const char16_t* name;    // the window's class name, or the menu's name
  std::uint16_t reserved1;
  std::uint16_t classId;   // 0x4085 window, 0x40AF menu
  OT_DATA_NODE value;      // the value record of the global variable of that name
  std::uint8_t reserved2[56];
};

extern "C" {

KVVM_API CTLDATA* FN_GetCtlData(kvp::HWND window);
KVVM_API ob_this* FN_WndGetTaskContext(kvp::HWND window);
KVVM_API ob_this* FN_WndGetTaskContextEx(kvp::HWND window);
KVVM_API FnTaskState* FN_WndGetRuntime(kvp::HWND window);
// Kinds 0 and 1: the session context; 2: the window-layer state; 3 and 4:
// the record; others: null.
KVVM_API void* FN_GetWndInfo(kvp::HWND window, std::int32_t kind);
KVVM_API CTLDATA* FN_WndListFind(ob_this* session, kvp::HWND window);
KVVM_API std::int32_t FN_WndIsListed(ob_this* session, kvp::HWND window);
KVVM_API CTLDATA* FN_WndListContains(ob_this* session, CTLDATA* record);
KVVM_API CTLDATA* FN_GetCtlDataFromObject(ob_this* session, OB_OBJECT* object);

KVVM_API CTLDATA* FN_CtlAttach(ob_this* session, CTLDATA* record, kvp::HWND parent);
KVVM_API void FN_WndBroadcast(ob_this* session, std::uint32_t classId, std::uint32_t message, kvp::WPARAM wParam,
                              kvp::LPARAM lParam);
KVVM_API std::int32_t FN_WndCountOpen(ob_this* session);
KVVM_API std::int32_t FN_WndCountChildren(ob_this* session, kvp::HWND window);
KVVM_API kvp::HWND* FN_WndListWindows(ob_this* session, kvp::HWND parent, std::int32_t* count);
KVVM_API kvp::HWND* FN_WndListByKind(ob_this* session, std::int32_t windowKind, std::int32_t* count);
KVVM_API FN_WNDINFO* FN_WndInfoList(ob_this* session, std::int32_t* count);
KVVM_API FN_WNDINFO* FN_WndMenuInfoList(ob_this* session, std::int32_t* count);
// 1 when no record other than data stores remains listed, else 0. A window
// without a record is tolerated: its controls are still detached.
KVVM_API std::int32_t FN_WndDetach(ob_this* session, kvp::HWND window);
// Frees the detached control records whose windows are gone (every one of
// them with all, when the run ends).
KVVM_API void FN_WndFreeDetached(ob_this* session, std::int32_t all);
KVVM_API void FN_WndEnableOthers(ob_this* session, kvp::HWND window, std::int32_t enable);
KVVM_API void FN_WndModalDisable(kvp::HWND window);
KVVM_API void FN_WndCloseAll(ob_this* session, std::int32_t halt);

}  // extern "C"

// Fields of a window's run-time block (FN_WINDOW_RUN) that the window layer
// shares.
enum : std::uint32_t {
  FN_WINRUN_KIND = 0,               // 0 main, 1 child, 2 popup, 3 response, 4 MDI frame, 5 sheet
  FN_WINRUN_CLOSING = 1,            // the window's close processing has begun
  FN_WINRUN_CLOSED_BY_RUNTIME = 2,  // the runtime, not the user, closes it
};

// A window's kind from its record; 0 for a window without a run-time block.
std::int32_t FN_WndKind(const CTLDATA* record);
// Takes an attached record off the task's list and its window again without
// freeing it (a window refused during its creation): false when not listed.
bool FN_CtlUnattach(ob_this* session, CTLDATA* record);
// Binds the record to the window ("CTLDATA" property); a null record
// removes the binding.
void FN_CtlSetProperty(kvp::HWND window, CTLDATA* record);
// Destroys the object that a control's script object holds in the given
// attribute (a Rowpane's `object` 30, a data store's 2), when there is one.
void FN_CtlDestroyFieldObject(CTLDATA* record, std::uint32_t attribute);

namespace kvvm::fn {

// The opener of a window holds the window's record while it has the
// window made and shown: a window closed meanwhile (by a script in its own
// Open event) is detached as usual, but its record stays allocated until
// the hold ends. Holds nest (a window opened from another's Open event);
// they belong to the thread that opens.
void hold_window_record(CTLDATA* record);
// Whether the task let the held record go (its window was detached).
bool window_record_detached(const CTLDATA* record);
// Ends the hold and frees the record when it was detached meanwhile.
void release_window_record(ob_this* session, CTLDATA* record);

}  // namespace kvvm::fn
