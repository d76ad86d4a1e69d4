// Event records: made from a built-in's arguments, resolved against the
// target's class, run at once or carried by a posted-event request.
#include "base/seams/seams.h"
#include "vm/window/fntrig.h"

#include <atomic>
#include <string>

#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "platform/kernel/kernel.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/typedef/tdtrigevent.h"
#include "vm/values/otargs.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnrequest.h"
#include "vm/window/fnrun.h"
#include "vm/window/fnseams.h"
#include "vm/window/fntoken.h"

// The catalogue's table, in kvvm's generated dispatch table.
extern "C" KVVM_API __attribute__((weak)) const TdTrigEvent* td_trig_events(std::uint32_t* count);

namespace {

using kvvm::fn::task_state;

// Default lookup for events given by number. It finds the number's name in the catalogue for the
// target's system class, then looks that name up in the target's own class. The result is the
// class's event number, with the system event in token; FN_TOKEN_NONE as the result means there is
// no such event.
std::uint16_t from_catalogue(ob_this* s, OB_OBJECT* target, std::uint32_t value, std::uint16_t* token) {
  *token = FN_TOKEN_NONE;
  // The table function is a weak symbol and its address is null when nothing defines it, so it has
  // to be tested before use.
  if (!td_trig_events) {
    kvvm::fn::missing(s, u"the TrigEvent table of the system classes");
    return FN_TOKEN_NONE;
  }
  const TdTrigEvent* t = kvvm::fn::trig_event_find(kvvm::fn::system_class(s, target), value);
  if (!t) return FN_TOKEN_NONE;
  // The event of that name in the target's own class: its number there, and
  // the system event it is mapped to (the table's when the class has none).
  const std::uint16_t number = kvvm::fn::dispatch_seams().event_by_name(s, target, t->name, token);
  if (*token == FN_TOKEN_NONE) *token = t->token;
  return number;
}
// Atomic because the lookup can be exchanged while another thread resolves an event. It is never
// null: installing null puts the default back.
std::atomic<kvvm::fn::TrigEventLookup> g_trigEvents{from_catalogue};

// The reference list is given the address of the record's own target field. A record must
// therefore stay where it was allocated, and FN_EventRecordFree has to take the field off the list
// before the memory goes.
void hold(FnEventRecord* r, OB_OBJECT* target) {
  r->target = target;
  if (target) target->ob_reflist_add(reinterpret_cast<void**>(&r->target), 0, __FILE__, __LINE__);
}

// The null test matters because a string-typed value can itself be null, and then there is no text
// to copy.
bool is_text(const OT_DATA_NODE* v) { return v && v->type == OT_STRING && !ot_is_null(v); }

// The posted-event request: runs its record when the session's loop
// reaches it; a request dropped or failed frees the record.
class PostedEvent final : public KvInterfaceBase {
 public:
  explicit PostedEvent(FnEventRecord* record) : record_(record) {}
  kvp::HRESULT execute(ob_this*) override {
    // The record is taken out of the request before it runs, because fnHandleTriggerEventMsg frees
    // it on each of its paths. Left in place, it would be freed a second time by the destructor.
    FnEventRecord* r = record_;
    record_ = nullptr;
    fnHandleTriggerEventMsg(r);
    return 0;
  }
  kvp::HRESULT abort(ob_this*) override {
    drop();
    return 0;
  }
  void cancel(ob_this*) override { drop(); }
  std::int32_t isSynchronous() override { return 0; }
  std::int32_t isLocal() override { return 1; }
  std::int32_t isReply() override { return 0; }

 protected:
  // Protected, so the object goes through its reference count and not through a direct delete. The
  // drop here covers a request released without having been run, aborted or cancelled.
  ~PostedEvent() override { drop(); }

 private:
  void drop() {
    if (record_) FN_EventRecordFree(record_);
    // Clearing the pointer makes a second drop harmless, as when a cancelled request is later
    // destroyed.
    record_ = nullptr;
  }
  FnEventRecord* record_;
};

// The pages of a tab: the records of its child controls in sibling order.
template <typename F>
void each_page(FnEventRecord* tab, F&& f) {
  CTLDATA* r = FN_GetCtlDataFromObject(tab->session, tab->target);
  // The sibling chain may end in null or in a pointer of value -1, and both have to stop the loop.
  // A tab without a control record has no pages.
  for (CTLDATA* page = r ? r->firstChild : nullptr;
       page && page != reinterpret_cast<CTLDATA*>(static_cast<std::intptr_t>(-1)); page = page->nextSibling) {
    if (page->object) f(page->object);
  }
}

// The record of a built-in's call: the receiver and up to three arguments.
// False (and a null result of the type) when the receiver, the event or the
// long parameter is null.
bool record_from_call(ob_this* s, std::uint32_t argCount, std::uint16_t resultType, FnEventRecord** out) {
  *out = nullptr;
  // Arguments are taken from the session one after another, so these three reads must stay in the
  // order of the call.
  const OT_DATA_NODE* event = argCount > 0 ? ot_get_next_evaled_arg(s) : nullptr;
  const OT_DATA_NODE* word = argCount > 1 ? ot_get_next_evaled_arg(s) : nullptr;
  const OT_DATA_NODE* longParm = argCount > 2 ? ot_get_next_evaled_arg(s) : nullptr;
  const OT_DATA_NODE zero{0, OT_STORE_LONG, OT_LONG};
  // A word given without a long parameter gets a long of 0. It must be an actual zero value and
  // not a null one, since a null long parameter makes FN_EventRecordMake refuse the call.
  if (word && !longParm) longParm = &zero;
  *out = FN_EventRecordMake(s, static_cast<OB_OBJECT*>(s->currentInstance), event, word, longParm);
  if (!*out) ot_set_return_null(s, resultType);
  return *out != nullptr;
}

void return_integer(ob_this* s, std::int32_t v) {
  // The result is stored as 16 bits, so -1 goes in as 0xFFFF.
  const OT_DATA_NODE r{static_cast<std::uint16_t>(v & 0xFFFF), OT_STORE_SHORT, OT_INTEGER};
  ot_set_return_val(s, &r);
}
void return_boolean(ob_this* s, bool v) {
  const OT_DATA_NODE r{v ? 1u : 0u, OT_STORE_SHORT, OT_BOOLEAN};
  ot_set_return_val(s, &r);
}

bool refused_mode(ob_this* s) {
  switch (ob_get_mode(s)) {
    case 1: case 5: case 6: case 8: case 9: return true;
    default: return false;
  }
}

}  // namespace

namespace kvvm::fn {

// Answers the lookup that was in place, so that a caller can install it again afterwards.
TrigEventLookup install_trig_event_lookup(TrigEventLookup lookup) {
  return g_trigEvents.exchange(lookup ? lookup : from_catalogue);
}

KV_SEAM_REGISTER_ONE(g_lookupRegistration, "kvvm::fn::install_trig_event_lookup", "lookup",
                     g_trigEvents.load() == &from_catalogue,
                     KV_SEAM_WEAK(td_trig_events, "the generated TrigEvent table is not in the program"));

const TdTrigEvent* trig_event_find(std::uint16_t classWord, std::uint32_t value) {
  std::uint32_t count = 0;
  const TdTrigEvent* table = td_trig_events ? td_trig_events(&count) : nullptr;
  // A class word of 0 stands for no system class, so the loop does not start and nothing is found,
  // whatever the table holds.
  for (std::uint32_t i = 0; i < count && classWord; ++i) {
    if (table[i].classWord == classWord && table[i].value == value) return &table[i];
  }
  return nullptr;
}

}  // namespace kvvm::fn

FnEventRecord* FN_EventRecordMake(ob_this* session, OB_OBJECT* target, const OT_DATA_NODE* event,
                                  const OT_DATA_NODE* word, const OT_DATA_NODE* longParm) {
  // Null arguments are treated differently: a null event or long parameter refuses the record,
  // while a null word is accepted and becomes 0 further down.
  if (!session || !target || !event || ot_is_null(event) || (longParm && ot_is_null(longParm))) return nullptr;
  auto* r = static_cast<FnEventRecord*>(kvstg_alc(session->storage, sizeof(FnEventRecord), nullptr));
  if (!r) return nullptr;
  *r = FnEventRecord{};
  r->session = session;
  r->classEvent = FN_TOKEN_NONE;
  r->token = FN_TOKEN_NONE;
  if (is_text(event)) {
    r->eventName = kvstg_strdup(session->storage, ot_ptr<const char16_t>(event), nullptr);
  } else {
    // Only the low 16 bits of an event number count, so 65537 is the same event as 1.
    r->eventValue = static_cast<std::uint16_t>(event->value & 0xFFFF);
  }
  if (word) {
    // The long parameter is looked at only when a word is present, so the flag covers both.
    // Without it the record runs its event without parameters.
    r->flags |= FN_EVREC_PARAMS;
    r->wordParm = ot_is_null(word) ? 0 : static_cast<std::int32_t>(word->value & 0xFFFFFFFFu);
    if (is_text(longParm)) {
      r->flags |= FN_EVREC_LONG_TEXT;
      r->longParm = reinterpret_cast<std::intptr_t>(kvstg_strdup(session->storage, ot_ptr<const char16_t>(longParm), nullptr));
    } else if (longParm) {
      // Keeps the low 32 bits and reads them as signed, so 0xFFFFFFFF becomes -1 and stays -1 in
      // the wider field.
      r->longParm = static_cast<std::int32_t>(longParm->value & 0xFFFFFFFFu);
    }
  }
  hold(r, target);
  return r;
}

FnEventRecord* FN_EventRecordCopy(const FnEventRecord* from, OB_OBJECT* target) {
  if (!from || !target) return nullptr;
  ob_this* s = from->session;
  auto* r = static_cast<FnEventRecord*>(kvstg_alc(s->storage, sizeof(FnEventRecord), nullptr));
  if (!r) return nullptr;
  *r = *from;
  // The copy is meant for another object, whose class may number the event differently, so it has
  // to be resolved afresh.
  r->classEvent = r->token = FN_TOKEN_NONE;
  // The assignment above copied the pointers too. Name and text are duplicated so that each record
  // can free its own.
  if (from->eventName) r->eventName = kvstg_strdup(s->storage, from->eventName, nullptr);
  if (from->flags & FN_EVREC_LONG_TEXT) {
    r->longParm = reinterpret_cast<std::intptr_t>(
        kvstg_strdup(s->storage, reinterpret_cast<const char16_t*>(from->longParm), nullptr));
  }
  hold(r, target);
  return r;
}

void FN_EventRecordFree(FnEventRecord* r) {
  if (!r) return;
  ob_this* s = r->session;
  // The list knows the address of a field inside the record, so this has to come before the
  // record's memory is released.
  if (r->target) r->target->ob_reflist_remove(reinterpret_cast<void**>(&r->target));
  if (r->eventName) kvstg_fee(s->storage, r->eventName);
  // The flag decides whether longParm is an owned text or a plain number; freeing it without this
  // test would treat a number as an address.
  if ((r->flags & FN_EVREC_LONG_TEXT) && r->longParm) kvstg_fee(s->storage, reinterpret_cast<void*>(r->longParm));
  kvstg_fee(s->storage, r);
}

bool FN_EventRecordResolve(FnEventRecord* r) {
  if (!r || !r->target) return false;
  if (r->eventName) {
    std::u16string lower(r->eventName);
    // Lowers A to Z by adding 32, so "Clicked" is looked up as "clicked". Letters outside that
    // range stay as they are.
    for (char16_t& c : lower) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    r->classEvent = kvvm::fn::dispatch_seams().event_by_name(r->session, r->target, lower.c_str(), &r->token);
  } else {
    r->classEvent = g_trigEvents.load(std::memory_order_acquire)(r->session, r->target, r->eventValue, &r->token);
  }
  return r->classEvent != FN_TOKEN_NONE;
}

// Takes over the record on each path, so the caller must not touch it afterwards. The answer is 1
// when the event ran and returned 0, 0 when the session's mode refuses, and -1 for an unknown
// event, a refusal or another event result.
std::int32_t FN_TriggerEventRecord(FnEventRecord* r) {
  if (!r) return -1;
  if (refused_mode(r->session)) {
    FN_EventRecordFree(r);
    return 0;
  }
  if (!FN_EventRecordResolve(r)) {
    FN_EventRecordFree(r);
    return -1;
  }
  return fnHandleTriggerEventMsg(r) == 0 ? 1 : -1;
}

bool FN_PostEventRecord(FnEventRecord* r) {
  if (!r) return false;
  // Resolved when posted, not when run, so an unknown event is reported to the caller at once.
  // From here on the request owns the record.
  if (!FN_EventRecordResolve(r)) {
    FN_EventRecordFree(r);
    return false;
  }
  ob_this* s = r->session;
  auto* request = new PostedEvent(r);
  if (!request) {
    FN_EventRecordFree(r);
    return false;
  }
  request->AddRef();  // the queue's
  if (ob_add_request(s, request) < 0) {
    request->Release();  // a refused request frees its record
    return false;
  }
  return true;
}

std::int32_t FN_TabTriggerEventRecord(FnEventRecord* r) {
  if (!r) return -1;
  bool ran = false;
  // Each page gets its own copy, because running an event uses up its record. The call stands on
  // the right of |=, so the remaining pages still get the event after one has succeeded.
  each_page(r, [&](OB_OBJECT* page) { ran |= FN_TriggerEventRecord(FN_EventRecordCopy(r, page)) == 1; });
  FN_EventRecordFree(r);
  return ran ? 1 : -1;
}

bool FN_TabPostEventRecord(FnEventRecord* r) {
  if (!r) return false;
  bool last = false;
  // The answer is that of the last page with an object: if the first post succeeds and the second
  // fails, the result is false. Without pages it stays false.
  each_page(r, [&](OB_OBJECT* page) { last = FN_PostEventRecord(FN_EventRecordCopy(r, page)); });
  FN_EventRecordFree(r);
  return last;
}

extern "C" {

std::int32_t fnTriggerEvent(ob_this* s, std::uint32_t argCount) {
  FnEventRecord* r = nullptr;
  if (!record_from_call(s, argCount, OT_INTEGER, &r)) return 1;
  // Checked here as well as in FN_TriggerEventRecord, because the built-in then returns no value
  // at all, where the record call would answer 0. The arguments have been read by then, so a null
  // one still gives a null result.
  if (refused_mode(s)) {
    FN_EventRecordFree(r);
    ot_no_return_val(s);
    return 1;
  }
  return_integer(s, FN_TriggerEventRecord(r));
  return 1;
}

std::int32_t fnPostEvent(ob_this* s, std::uint32_t argCount) {
  FnEventRecord* r = nullptr;
  if (record_from_call(s, argCount, OT_BOOLEAN, &r)) return_boolean(s, FN_PostEventRecord(r));
  return 1;
}

std::int32_t fnTCTabTriggerEvent(ob_this* s, std::uint32_t argCount) {
  FnEventRecord* r = nullptr;
  if (record_from_call(s, argCount, OT_INTEGER, &r)) return_integer(s, FN_TabTriggerEventRecord(r));
  return 1;
}

std::int32_t fnTCTabPostEvent(ob_this* s, std::uint32_t argCount) {
  FnEventRecord* r = nullptr;
  if (record_from_call(s, argCount, OT_BOOLEAN, &r)) return_boolean(s, FN_TabPostEventRecord(r));
  return 1;
}

// Runs a resolved record and frees it, whatever the outcome. Both the immediate call and the
// posted request end here, so neither may use the record afterwards.
std::uint32_t fnHandleTriggerEventMsg(FnEventRecord* r) {
  if (!r) return FN_TRIGGER_REFUSED;
  ob_this* s = r->session;
  FnTaskState* task = task_state(s);
  // A suspended session or a missing target refuses: nothing ran.
  if (!r->target || (task && task->eventsSuspended)) {
    FN_EventRecordFree(r);
    return FN_TRIGGER_REFUSED;
  }
  CTLDATA* record = FN_GetCtlDataFromObject(s, r->target);
  kvp::HWND saved = nullptr;
  if (record && task) {
    // While the event runs, the task's current window is the one the target belongs to: its own
    // handle for a window, the parent's for a control. The old value is restored afterwards, so
    // nested triggers unwind correctly.
    saved = task->currentWindow;
    task->currentWindow = record->classId == FN_CLASS_WINDOW ? record->hwnd : record->hwndParent;
  }
  std::uint32_t result = 0;
  std::uint32_t textToken = 0;
  const bool params = (r->flags & FN_EVREC_PARAMS) != 0;
  if (params && task && task->messageObject) {
    // The script's field has 32 bits, so a number is cut to that width. A text replaces it with a
    // token, which is 0 if the token table is full.
    std::int32_t longValue = static_cast<std::int32_t>(r->longParm);
    // A text reaches the script as a token, never as its address.
    if (r->flags & FN_EVREC_LONG_TEXT) longValue = static_cast<std::int32_t>(textToken = FN_TokenAdd(reinterpret_cast<const void*>(r->longParm)));
    ob_set_long_field(s, task->messageObject, FN_MSG_WORDPARM, r->wordParm);
    ob_set_long_field(s, task->messageObject, FN_MSG_LONGPARM, longValue);
  }
  // With parameters and a valid system event the record takes the route of a real window message.
  // Otherwise the class's event runs directly with no arguments, even if it is mapped to a system
  // event.
  if (params && r->token != FN_TOKEN_NONE && r->token < FN_SYSEVT_COUNT) {
    result = FN_EventDispatch(s, r->target, static_cast<kvp::WPARAM>(r->wordParm), r->longParm, r->token,
                              r->classEvent);
  } else {
    result = kvvm::fn::dispatch_seams().run_event(s, r->target, r->classEvent, nullptr, 0);
  }
  // The token is valid only while the event runs. A script that keeps one gets nothing from it
  // later: the first token of slot 0 is 0x00100001, and after its release the slot's next one is
  // 0x00200001.
  if (textToken) FN_TokenRelease(textToken);
  if (record && task) task->currentWindow = saved;
  FN_EventRecordFree(r);
  return result;
}

std::int32_t FN_PostedRoutine(ob_this* session, OB_OBJECT* object, kvp::LPARAM call) {
  FnTaskState* task = task_state(session);
  if (!task) return 0;
  CTLDATA* r = FN_GetCtlDataFromObject(session, object);
  // Picks the object's window by the same rule as a triggered event. If that is missing or closed,
  // the frame window is tried, and after it the message goes to the calling thread's own queue.
  kvp::HWND target = r ? (r->classId == FN_CLASS_WINDOW ? r->hwnd : r->hwndParent) : nullptr;
  if (!target || !kvp::usr::is_window(target)) target = task->frameWindow;
  if (target && kvp::usr::is_window(target)) {
    return kvp::usr::post_message(target, FN_WM_POSTED_ROUTINE, 0, call) ? 1 : 0;
  }
  return kvp::usr::post_thread_message(kvp::kernel::current_thread_id(), FN_WM_POSTED_ROUTINE, 0, call) ? 1 : 0;
}

std::int32_t FN_SendMessageQueued(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  // A window that belongs to a session gets the message through that session's request queue, in
  // turn with its other requests; another window gets an ordinary post. In both cases 1 means
  // queued, not handled.
  if (ob_this* s = FN_WndGetTaskContext(window)) {
    auto* request = new FnDeferredSend(window, message, wParam, lParam);
    if (!request) return 0;
    // This reference is the queue's. If the queue refuses the request, the Release below gives it
    // back and so disposes of the request.
    request->AddRef();
    if (ob_add_request(s, request) < 0) {
      request->Release();
      return 0;
    }
    return 1;
  }
  return kvp::usr::post_message(window, message, wParam, lParam) ? 1 : 0;
}

}  // extern "C"
