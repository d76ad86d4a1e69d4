#pragma once
// Call state of a session, kept in the session context's runtimeState: the
// stack of call records, the finished call's result slot, the flag that a
// result was set and the interpreter's run context. The return slot of the running call is the context's
// returnRecord; the argument block is its argList, argPassing and argNext.
#include <cstdint>
#include <cstring>
#include <vector>

#include "vm/values/ottools.h"

namespace kvvm::ot {

struct CallRecord {
  void* previousInstance;
  OT_EXPR_SLOT returnSlot;
  // The return slot of the record below this one (null for the first): the
  // running call's once this one is popped. Records stay where they are made.
  OT_EXPR_SLOT* belowSlot;
};

struct SessionState {
  // Call records; the deque keeps each record in place while others are pushed.
  std::vector<CallRecord*> records;
  std::uint32_t depth = 0;  // records in use; records past it are kept for reuse
  std::uint32_t made = 0;   // records made (the size of records)
  OT_EXPR_SLOT* callResult = nullptr;
  std::uint32_t returnSet = 0;
  // The interpreter's run context of the session, made and freed by the interpreter.
  void* interp = nullptr;
  void (*freeInterp)(void*) = nullptr;
  // The library cache of external functions (in the root session of a tree).
  void* dlls = nullptr;
  void (*freeDlls)(void*) = nullptr;
};

// The state of a session, made on first use; released by ot_free_expr_stack
// (which the end of a session calls).
SessionState& make_state(ob_this* s);
inline SessionState& state(ob_this* s) {
  if (s->runtimeState) [[likely]]
    return *static_cast<SessionState*>(s->runtimeState);
  return make_state(s);
}
void release_state(ob_this* s);

// The call records (the object manager's ob_set_curr_rtinst_and_return and
// ob_unset_curr_rtinst_and_return until they land there), pushed and popped
// in place by the door around each call.
[[gnu::noinline, gnu::cold]] void add_call_record(SessionState& st);
// The push answers the session's state, which lives as long as the session:
// a caller that pops in the same call gives it back to the pop.
inline SessionState& push_call_record(ob_this* s, void* instance) {
  SessionState& st = state(s);
  if (st.depth == st.made) [[unlikely]]
    add_call_record(st);
  CallRecord* r = st.records[st.depth++];
  r->previousInstance = s->currentInstance;
  // The empty return slot in one store: a null of any type, no room, no group.
  r->returnSlot = OT_EXPR_SLOT{{0, 0x1D01, OT_ANY}, {}, 0, 0};
  s->currentInstance = instance;
  st.callResult = nullptr;
  s->returnRecord = &r->returnSlot;
  return st;
}
inline void pop_call_record(ob_this* s, SessionState& st) {
  if (!st.depth) return;
  CallRecord* r = st.records[--st.depth];
  st.callResult = &r->returnSlot;
  s->currentInstance = r->previousInstance;
  s->returnRecord = r->belowSlot;
}
inline void pop_call_record(ob_this* s) { pop_call_record(s, state(s)); }

inline OT_EXPR_SLOT* return_slot(ob_this* s) { return static_cast<OT_EXPR_SLOT*>(s->returnRecord); }

}  // namespace kvvm::ot
