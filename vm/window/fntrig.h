#pragma once
// Events that scripts fire themselves: the event record that TriggerEvent,
// PostEvent, TabTriggerEvent and TabPostEvent share, how a record is made,
// resolved against the target's class and run, the posted-event request
// that carries it through the session's request queue; and the deferred
// routine call and the deferred send of the same unit.
#include <cstdint>

#include "platform/user/user.h"
#include "vm/export.h"
#include "vm/values/ottools.h"

struct ob_this;
struct TdTrigEvent;
class OB_OBJECT;

// Flags of an event record.
constexpr std::uint8_t FN_EVREC_PARAMS = 1;    // parameters were given
constexpr std::uint8_t FN_EVREC_LONG_TEXT = 2; // the long parameter is a text (a copy)

struct FnEventRecord {
  ob_this* session;        // the session that made it
  OB_OBJECT* target;       // held with a reference
  std::uint32_t eventValue;  // the TrigEvent value when named by value, else 0
  char16_t* eventName;     // a copy of the name when named by text, else null
  std::uint16_t classEvent;  // the event of the target's class, once resolved
  std::uint8_t flags;
  std::int32_t wordParm;
  std::intptr_t longParm;  // a number, or the copy of the text (FN_EVREC_LONG_TEXT)
  std::uint16_t token;     // the system event of the class event, 0xFFFF for none
};

extern "C" {

// The built-ins TriggerEvent, PostEvent, TabTriggerEvent and TabPostEvent
// (receiver: the current object; arguments: event, and optionally word and
// long parameter): 1, their result set (null when an argument is null).
KVVM_API std::int32_t fnTriggerEvent(ob_this* session, std::uint32_t argCount);
KVVM_API std::int32_t fnPostEvent(ob_this* session, std::uint32_t argCount);
KVVM_API std::int32_t fnTCTabTriggerEvent(ob_this* session, std::uint32_t argCount);
KVVM_API std::int32_t fnTCTabPostEvent(ob_this* session, std::uint32_t argCount);
// Runs a record and frees it: 0 when the event ran, 2 for no record, a
// suspended session or no target, else the routine call's result.
KVVM_API std::uint32_t fnHandleTriggerEventMsg(FnEventRecord* record);
// Posts the deferred routine call (message 0x808) to the object's window
// (a control's parent, a window itself), else the frame, else the thread:
// 1, or 0 without session or window-layer state.
KVVM_API std::int32_t FN_PostedRoutine(ob_this* session, OB_OBJECT* object, kvp::LPARAM call);
// Queues a deferred send to the session of a runtime window, or posts the
// message to any other window: nonzero when queued or posted.
KVVM_API std::int32_t FN_SendMessageQueued(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                           kvp::LPARAM lParam);

}  // extern "C"

// A record from a built-in's arguments: the event (a text names it, any
// other value is a TrigEvent value), and optionally the word parameter and
// the long parameter (a number or a text). Null for a null receiver, event
// or long parameter.
FnEventRecord* FN_EventRecordMake(ob_this* session, OB_OBJECT* target, const OT_DATA_NODE* event,
                                  const OT_DATA_NODE* word, const OT_DATA_NODE* longParm);
// A copy for another target (its own reference and texts).
FnEventRecord* FN_EventRecordCopy(const FnEventRecord* record, OB_OBJECT* target);
void FN_EventRecordFree(FnEventRecord* record);
// Finds the class event: true when the target's class has it.
bool FN_EventRecordResolve(FnEventRecord* record);

// TriggerEvent: 1 when the event ran with result 0, -1 otherwise (the record
// is consumed). In object-manager modes 1, 5, 6, 8 and 9 nothing runs: 0.
std::int32_t FN_TriggerEventRecord(FnEventRecord* record);
// PostEvent: true when the event was queued (the record is consumed).
bool FN_PostEventRecord(FnEventRecord* record);
// TabTriggerEvent and TabPostEvent over the tab's pages (the record is
// consumed): 1 when an event ran on a page, else -1; the queue result of
// the last page.
std::int32_t FN_TabTriggerEventRecord(FnEventRecord* record);
bool FN_TabPostEventRecord(FnEventRecord* record);

namespace kvvm::fn {

// The TrigEvent table: the class event that bears a TrigEvent value's name
// for the target's system class (0xFFFF when the target's class has none)
// and its system event (0xFFFF for none). The default searches the table
// that the catalogue of system classes makes and finds the event of that
// name in the target's class; where kvvm's generated table is not linked it
// reports that and finds none.
using TrigEventLookup = std::uint16_t (*)(ob_this* session, OB_OBJECT* target, std::uint32_t value,
                                          std::uint16_t* token);
TrigEventLookup install_trig_event_lookup(TrigEventLookup lookup);  // null restores the default
// The first record of the table for a system class and a value, or null.
const TdTrigEvent* trig_event_find(std::uint16_t classWord, std::uint32_t value);

}  // namespace kvvm::fn
