// The debugger interface: debug sessions, breakpoints, stepping and watches.
#include "base/seams/seams.h"
#include "vm/interp/rtdebug.h"

#include <cstring>

#include "base/containers/shlist.h"
#include "base/trace/shdbg.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/obcompiler.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvarinfo.h"
#include "vm/values/otargs.h"
#include "vm/values/otstate.h"

// The window layer's count of open response windows, where it is linked.
extern "C" std::int32_t FN_RtRespCnt(ob_this* session) __attribute__((weak));

namespace kvvm::rt {
namespace {

// The session's debugger fields; the step mode is the context's own.
struct DebugState : DebugLists {
  RT_STOP_CALLBACK stop = nullptr;
  RT_WATCH_CALLBACK watch = nullptr;
  std::uint32_t context = 0;
  // The call level of the last reported stop. Stepping compares it with the current level to tell
  // the same routine from a deeper one or from a caller.
  std::int32_t stopLevel = 0;
  // The target line of step mode 4, set back to 0 once the hook reaches it.
  std::uint32_t runToLine = 0;
  // The frame of the last line the hook took up, whether it stopped there or not. It is only
  // compared, never followed, so it may outlive the frame.
  void* lastStopInstance = nullptr;
  std::uint32_t sessionFlag = 0;
};

// Process-wide serial counters; never locked (one session thread drives them).
std::uint32_t g_serial = 0;
// Watches are numbered apart from breakpoints and stops. Numbers start at 1, which leaves 0 free
// to mean that the caller wants one assigned.
std::uint32_t g_watchSerial = 0;

std::int32_t evaluate_default(ob_this* s, const char16_t* text, OT_DATA_NODE* value) {
  return static_cast<std::int32_t>(ob_cm_evaluate_expression(s, reinterpret_cast<std::intptr_t>(text),
                                                             reinterpret_cast<std::intptr_t>(value)));
}
// Never null: installing a null evaluator puts the default back, so it is called without a check.
ConditionEvaluator g_evaluate = evaluate_default;
KV_SEAM_REGISTER_ONE(g_registration, "kvvm::rt::install_condition_evaluator", "evaluate",
                     g_evaluate == &evaluate_default, KV_SEAM_REAL);

// The run context's debug word holds the state as its list heads.
DebugState& state_of(void* debug) { return *static_cast<DebugState*>(static_cast<DebugLists*>(debug)); }

// Creates the state on first use, so the result is always usable. Functions that merely ask
// whether a debugger is there read the debug word themselves, so that asking does not create one.
DebugState& dbg(ob_this* s) {
  RunContext& rc = run_context(s);
  if (!rc.debug) {
    // The pointer is stored as the base type so that debugger_lists can read the list heads
    // directly. Whoever needs the full state must cast back the same way, through state_of.
    rc.debug = static_cast<DebugLists*>(new DebugState);
    rc.freeDebug = free_debug_state;
  }
  return state_of(rc.debug);
}

// A class handle packs the group into the low half and the class word into the high half:
// 0x80010002 is class 0x8001 of group 2.
std::uint16_t group_of(std::uint32_t handle) { return static_cast<std::uint16_t>(handle & 0xFFFF); }
std::uint16_t class_of(std::uint32_t handle) { return static_cast<std::uint16_t>(handle >> 16); }

// For class word 0xC000 the group does not matter: 0xC0000001 and 0xC0000002 count as the same
// class.
bool same_class(std::uint32_t a, std::uint32_t b) {
  if (class_of(a) != class_of(b)) return false;
  return class_of(a) == 0xC000 || group_of(a) == group_of(b);
}

template <typename T>
T* alloc_record(ob_this* s) {
  // Records come from the session's storage and go back through free_record. The zero fill
  // matters: a null condition and a pass count of 0 make a plain breakpoint.
  void* p = kvstg_alc(s->storage, sizeof(T), nullptr);
  if (p) std::memset(p, 0, sizeof(T));
  return static_cast<T*>(p);
}
bool append(shlist* list, void* element) {
  // Moving to the last node first keeps the list in the order of insertion.
  shlist_get_last(list);
  return shlist_addafter(list, element) != 0;
}
void free_record(ob_this* s, void* p) {
  if (p) kvstg_fee(s->storage, p);
}

// Walks a list by its nodes, the next node taken before the element is
// handled, so that the element may leave the list.
template <typename F>
void each(shlist* list, F&& f) {
  if (!list || !list->first) return;
  shlist_node* n = list->first;
  for (;;) {
    // The end is recognised by the last pointer, not by a null link. A callback may remove its own
    // element, but not the following one, whose node is already in hand.
    shlist_node* next = n == list->last ? nullptr : n->next;
    if (!f(n->element)) return;
    if (!next) return;
    n = next;
  }
}
// Unlinks an element from the list (the first node that holds it): true when found.
bool unlink(shlist* list, void* element) {
  if (!list || !list->first) return false;
  shlist_node* n = list->first;
  for (;;) {
    if (n->element == element) {
      // shlist_remove works on the current node, so the node found is made current first. Only the
      // node goes; the element is still the caller's to free.
      shlist_set_current(list, n);
      shlist_remove(list);
      return true;
    }
    if (n == list->last) return false;
    n = n->next;
  }
}

// The compiled routine of a routine number of a class, without opening it.
OB_ROUTINE_ENTRY* find_routine(ob_this* s, std::uint32_t handle, std::uint16_t routine) {
  if (group_of(handle) == OB_NO_GROUP) return nullptr;
  OB_GROUP_DATA* g = ob_group_data(s, group_of(handle));
  if (!g) return nullptr;
  OB_TYPE_DESCRIPTOR* d = ob_get_class_entry(s, &g, class_of(handle));
  if (!d) return nullptr;
  // Opening a routine may change the session's current routine. It is put back, because lookups
  // also happen while a script is running.
  void* saved = s->currentRoutine;
  OB_ROUTINE_ENTRY* r = ob_open_routine(s, d, routine);
  s->currentRoutine = saved;
  return r;
}

// The shipped library always has the window layer; without it no response
// window is open.
std::int32_t response_count(ob_this* s) { return FN_RtRespCnt ? FN_RtRespCnt(s) : 0; }

// Only step over (mode 2) asks this. The bounds are inclusive, and a call instruction missing from
// the list would be stepped over without the checks in rt_next_stop_line.
bool is_call(std::uint16_t op) {
  return op == 19 || (op >= 41 && op <= 44) || (op >= 327 && op <= 334) || (op >= 366 && op <= 369) ||
         (op >= 445 && op <= 448) || (op >= 536 && op <= 540);
}

// The routine number of the running routine: its frame's module id.
std::uint16_t current_routine_number(ob_this* s) {
  const OB_ROUTINE_FRAME* f = kvvm::ob::current_frame(s);
  return f ? f->moduleId : 0xFFFF;
}

RT_BREAKPOINT* stop_record(ob_this* s, std::uint32_t handle, std::uint16_t routine, std::uint32_t line,
                           std::uint32_t id) {
  RT_BREAKPOINT* r = alloc_record<RT_BREAKPOINT>(s);
  if (!r) return nullptr;
  r->classHandle = handle;
  r->routine = routine;
  r->line = line;
  r->id = id;
  r->session = s;
  return r;
}

void release_snapshot(ob_this* s, RT_WATCHPOINT* w) {
  // Only pointer storage owns data. Clearing the record afterwards makes a second release
  // harmless.
  if (ot_storage(&w->snapshot) == OT_STORE_POINTER && w->snapshot.value) ot_free_out_node(s, &w->snapshot);
  w->snapshot = {};
}
void take_snapshot(ob_this* s, RT_WATCHPOINT* w) {
  w->snapshot = *w->variable;
  // A pointer value is duplicated; sharing it would let a change made in place alter the snapshot
  // as well and go unnoticed. The old snapshot must be released before this, or its data is lost.
  if (ot_storage(&w->snapshot) == OT_STORE_POINTER && w->snapshot.value)
    w->snapshot.value = ot_word(ot_dup_value_data(s, &w->snapshot));
}

bool unchanged(ob_this* s, const OT_DATA_NODE& a, const OT_DATA_NODE& b) {
  if (a.style != b.style || a.type != b.type) return false;
  if (ot_is_array(&a)) return a.value == b.value;
  switch (a.type) {
    case OT_INTEGER:
    case OT_BOOLEAN:
    case OT_UINT:
    // Only the low 16 bits count for these types: value words 0x10005 and 0x5 are equal.
    case OT_CHARACTER: return static_cast<std::uint16_t>(a.value) == static_cast<std::uint16_t>(b.value);
    case OT_LONG:
    case OT_ULONG: return static_cast<std::uint32_t>(a.value) == static_cast<std::uint32_t>(b.value);
    case OT_REAL: {
      float x, y;
      const auto wx = static_cast<std::uint32_t>(a.value), wy = static_cast<std::uint32_t>(b.value);
      // The bits are copied into floats so that the comparison is numeric: 0.0 and -0.0 are equal
      // although their bits differ.
      std::memcpy(&x, &wx, 4);
      std::memcpy(&y, &wy, 4);
      return x == y;
    }
    case OT_BYTE: return static_cast<std::uint8_t>(a.value) == static_cast<std::uint8_t>(b.value);
    case OT_DOUBLE:
    case OT_DECIMAL:
    case OT_STRING:
    case OT_BLOB:
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME:
    case OT_LONGLONG:
      // The data is compared only when both sides have some. Two nulls are unchanged; null against
      // data is a change.
      if (!a.value || !b.value) return a.value == b.value;
      return ot_compare_value_data(s, &a, &b) == 0;
    default:
      if (a.type < OT_SIMPLE_COUNT) return true;
      if (ot_storage(&a) == OT_STORE_POINTER) return a.value == b.value;
      return static_cast<std::uint16_t>(a.value) == static_cast<std::uint16_t>(b.value);
  }
}

void watch_announce(ob_this* s, RT_WATCHPOINT* w) {
  DebugState& d = dbg(s);
  if (d.watch) d.watch(w, d.context);
}

}  // namespace

bool debugger_lists(ob_this* s) {
  RunContext& rc = run_context(s);
  const auto* d = static_cast<const DebugLists*>(rc.debug);
  // True as soon as the lists exist, even if they are empty, since rt_start_debug creates both.
  return d && (d->breakpoints || d->watches);
}

bool debugger_stop_callback(ob_this* s) {
  RunContext& rc = run_context(s);
  if (!rc.debug) return false;
  const DebugState& d = state_of(rc.debug);
  return d.sessionFlag && d.stop;
}

// Returns the evaluator used until now, so that a caller can put it back later.
ConditionEvaluator install_condition_evaluator(ConditionEvaluator evaluator) {
  ConditionEvaluator old = g_evaluate;
  g_evaluate = evaluator ? evaluator : evaluate_default;
  return old;
}

// Stores the target only. The run starts when the step mode becomes 4, which a stop callback's
// reply does.
void set_run_to_line(ob_this* s, std::uint32_t line) { dbg(s).runToLine = line; }

void reset_breakpoint_hits(ob_this* s) {
  void* state = run_context(s).debug;
  if (!state) return;
  DebugState* d = &state_of(state);
  each(d->breakpoints, [](void* e) {
    static_cast<RT_BREAKPOINT*>(e)->hitCount = 0;
    return true;
  });
}

// The cast back to DebugState makes the delete match the new in dbg. The lists are not touched, as
// they live in the session's storage.
void free_debug_state(void* state) { delete &state_of(state); }

}  // namespace kvvm::rt

using namespace kvvm::rt;

extern "C" {

// ---------------------------------------------------------------- breakpoints

RT_BREAKPOINT* rt_create_breakpoint_record(ob_this* s, std::uint32_t classHandle, std::uint32_t line,
                                           std::uint16_t routine, const char16_t* condition, std::uint32_t passCount,
                                           std::uintptr_t userWord, std::uint32_t id) {
  RT_BREAKPOINT* r = stop_record(s, classHandle, routine, line, id ? id : ++g_serial);
  if (!r) return nullptr;
  // The text is not copied, so it must live as long as the breakpoint. Empty text counts as no
  // condition.
  if (condition && *condition) r->condition = condition;
  r->passCount = passCount;
  r->userWord = userWord;
  return r;
}

// Looks at the place only; conditions and pass counts are neither evaluated nor changed.
std::int32_t rt_find_breakpoint(ob_this* s, std::uint32_t classHandle, std::uint16_t routine, std::uint32_t line) {
  std::int32_t found = 0;
  each(dbg(s).breakpoints, [&](void* e) {
    const auto* b = static_cast<RT_BREAKPOINT*>(e);
    if (same_class(b->classHandle, classHandle) && b->routine == routine && b->line == line) found = 1;
    return !found;
  });
  return found;
}

std::int32_t rt_breakpoint_stops(ob_this* s, RT_BREAKPOINT* b, const char16_t** error) {
  if (error) *error = nullptr;
  // -1 failed (error set), 0 false, 1 true.
  auto decide = [&]() -> std::int32_t {
    OT_DATA_NODE value{};
    // The evaluator returns 0 for failure. A result of another type may own data and is released
    // before the error is reported.
    if (!g_evaluate(s, b->condition, &value)) {
      if (error) *error = u"Illegal Boolean Expression";
      return -1;
    }
    if (value.type != OT_BOOLEAN || ot_is_array(&value)) {
      ot_free_out_node(s, &value);
      if (error) *error = u"Unexpected Non-Boolean Expression";
      return -1;
    }
    return static_cast<std::uint16_t>(value.value) != 0 ? 1 : 0;
  };
  // With a pass count of 3, the first two hits answer 0 and the third answers 1 and starts the
  // count again, so the sixth stops too. When there is a condition, only passes on which it holds
  // are counted.
  if (b->passCount) {
    const std::int32_t holds = b->condition ? decide() : 1;
    // A condition that cannot be decided stops without being counted, so that the user sees the
    // error text. The return without a pass count does the same, since -1 is not 0.
    if (holds < 0) return 1;
    if (holds == 1 && ++b->hitCount == b->passCount) {
      b->hitCount = 0;
      return 1;
    }
    return 0;
  }
  if (!b->condition) return 1;
  return decide() != 0 ? 1 : 0;
}

RT_BREAKPOINT* rt_find_stopping_breakpoint(ob_this* s, std::uint32_t classHandle, std::uint16_t routine,
                                           std::uint32_t line, const char16_t** error) {
  const std::int32_t next = rt_get_next_line_no(s);
  RT_BREAKPOINT* candidate = nullptr;
  RT_BREAKPOINT* exact = nullptr;
  each(dbg(s).breakpoints, [&](void* e) {
    auto* b = static_cast<RT_BREAKPOINT*>(e);
    if (!same_class(b->classHandle, classHandle) || b->routine != routine) return true;
    if (b->line == line) {
      // This test may advance a hit count, so the search has side effects and should run once per
      // visit to a line. An exact match ends the walk and wins over a candidate.
      if (rt_breakpoint_stops(s, b, error)) exact = b;
    } else if (b->line > line && (next < 0 || b->line < static_cast<std::uint32_t>(next))) {
      if (rt_breakpoint_stops(s, b, error)) candidate = b;
    }
    return exact == nullptr;
  });
  return exact ? exact : candidate;
}

// Gives the line to stop at, or -1 for none, and also changes the step mode on calls and returns.
// Callers must therefore read the mode after this call, not before.
std::int32_t rt_next_stop_line(ob_this* s, std::uint16_t opcode, std::uint32_t classHandle, std::uint16_t routine) {
  DebugState& d = dbg(s);
  const std::int32_t next = rt_get_next_line_no(s);
  switch (s->debuggerStepMode) {
    case 2:
      if (is_call(opcode)) {
        if (next >= 0 && rt_find_breakpoint(s, classHandle, routine, static_cast<std::uint32_t>(next))) {
          // A breakpoint on the next line will stop there by itself, so the step is dropped.
          s->debuggerStepMode = 0;
        } else if (next < 0 && d.stopLevel >= s->callLevel) {
          // No line is left in this routine, so the step over turns into a step out.
          s->debuggerStepMode = 3;
          return -1;
        }
      }
      return next;
    case 3:
      // Opcode 0 is the return. With the last stop at level 3, a return at level 4 changes
      // nothing, but one at level 3 switches to mode 1, which stops at the next line the hook
      // takes up.
      if (opcode == 0 && d.stopLevel >= s->callLevel) s->debuggerStepMode = 1;
      return -1;
    case 4: return static_cast<std::int32_t>(d.runToLine);
    default: return next;
  }
}

void rt_notify_debugger_stop(ob_this* s, std::uint32_t reason) {
  DebugState& d = dbg(s);
  const OB_ROUTINE_FRAME* f = kvvm::ob::current_frame(s);
  // Without a frame there is no place to report, and without a callback nobody to tell.
  if (!f || !d.stop) return;
  // An error is raised once the loop has moved past the failing instruction:
  // its stop names that instruction's line, as the error's place does.
  const std::uint32_t line = reason == RT_STOP_ERROR ? rt_find_line_entry_prev(s) : rt_find_line_entry(s);
  const std::uint32_t handle = static_cast<std::uint32_t>(f->groupId) | (static_cast<std::uint32_t>(f->classId) << 16);
  RT_BREAKPOINT* r = stop_record(s, handle, f->moduleId, line,
                                 reason ? reason : ++g_serial);
  if (!r) return;
  const std::int32_t mode = ob_get_mode(s);
  // The callback runs in development mode; the mode found before is restored at the end.
  ob_set_mode(s, OB_MODE_DEVELOPMENT);
  const std::int32_t answer = d.stop(r, d.context);
  d.stopLevel = s->callLevel;
  free_record(s, r);
  // -1 ends stepping and 1 to 4 choose a step mode. Any other answer leaves the mode as it was,
  // unlike in the hook, which clears it first.
  if (answer == -1) s->debuggerStepMode = 0;
  else if (answer >= 1 && answer <= 4) s->debuggerStepMode = answer;
  ob_set_mode(s, mode);
}

std::int32_t rt_notify_debugger_return(ob_this* s, std::int32_t value) {
  // Open response windows add call levels of their own: level 3 with two of them counts as 1, the
  // outermost routine. Above 1 a caller is still running, and the value goes back unchanged.
  if (s->callLevel - response_count(s) > 1) return value;
  DebugState& d = dbg(s);
  if (d.stop) {
    // An all-zero record names no place and tells the debugger that the script has returned.
    RT_BREAKPOINT zero{};
    d.stop(&zero, d.context);
  }
  s->debuggerStepMode = 0;
  return 1;
}

// ---------------------------------------------------------------- the session

std::int32_t rt_start_debug(ob_this* s, const RT_DEBUG_CALLBACKS* callbacks, std::uint32_t context) {
  DebugState& d = dbg(s);
  // Existing lists are kept, so breakpoints survive a second start; only the callbacks and the
  // context are replaced.
  if (!d.breakpoints) d.breakpoints = shlist_new(s->storage, nullptr);
  if (!d.watches) d.watches = shlist_new(s->storage, nullptr);
  d.stop = callbacks ? callbacks->stop : nullptr;
  d.watch = callbacks ? callbacks->watch : nullptr;
  d.context = context;
  ob_begin_run(s);
  ob_set_mode(s, OB_MODE_DEVELOPMENT);
  d.sessionFlag = 1;
  // rt_stop_debug may have left the halt flag set, which would carry over into this run.
  s->haltFlag = 0;
  // No line has been seen yet, so the first one is not mistaken for a repeat.
  run_context(s).currLine = 0xFFFF;
  return 1;
}

std::int32_t rt_stop_debug(ob_this* s) {
  DebugState& d = dbg(s);
  std::int32_t answer = 0;
  if (d.breakpoints || d.watches) {
    // Watches release what they hold: instance references and data copies.
    while (d.watches && d.watches->count) rt_delete_watchpoint(s, static_cast<RT_WATCHPOINT*>(d.watches->first->element));
    if (d.breakpoints) shlist_deleteFree(d.breakpoints);
    if (d.watches) shlist_deleteFree(d.watches);
    d.breakpoints = nullptr;
    d.watches = nullptr;
    s->debuggerStepMode = 0;
    d.stop = nullptr;
    d.watch = nullptr;
    answer = 1;
  }
  // The halt flag is raised only when script code is still active; an idle session is not marked.
  if (s->callLevel > 0 || kvvm::ob::current_frame(s)) s->haltFlag = 1;
  ob_set_mode(s, OB_MODE_DEVELOPMENT);
  d.sessionFlag = 0;
  ob_end_run(s);
  return answer;
}

std::int32_t rt_is_line_executable(ob_this* s, std::uint32_t classHandle, std::uint16_t routine, std::uint32_t line) {
  const OB_ROUTINE_ENTRY* r = find_routine(s, classHandle, routine);
  const OB_PCODE_BLOCK* b = r ? r->pcode : nullptr;
  if (!b || !b->lines) return 0;
  std::uint32_t lo = 0, hi = b->lineCount;
  while (lo < hi) {
    const std::uint32_t mid = (lo + hi) / 2;
    if (b->lines[mid].line == line) return 1;
    if (b->lines[mid].line < line) lo = mid + 1;
    else hi = mid;
  }
  return 0;
}

std::int32_t rt_closest_executable_line(ob_this* s, std::uint32_t classHandle, std::uint16_t routine,
                                        std::uint32_t line) {
  const OB_ROUTINE_ENTRY* r = find_routine(s, classHandle, routine);
  if (!r) return -1;
  const OB_PCODE_BLOCK* b = r->pcode;
  // Without a line table the line is accepted as it is; only an unknown routine gives -1.
  if (!b || !b->lines || !b->lineCount) return static_cast<std::int32_t>(line);
  std::int32_t below = -1;
  for (std::uint32_t i = 0; i < b->lineCount; ++i) {
    if (b->lines[i].line == line) return static_cast<std::int32_t>(line);
    if (b->lines[i].line < line) below = b->lines[i].line;
  }
  return below >= 0 ? below : b->lines[0].line;
}

RT_BREAKPOINT* rt_breakpoint(ob_this* s, std::int32_t set, std::uint32_t classHandle, std::uint16_t routine,
                             std::uint32_t line, std::uint32_t passCount, const char16_t* condition,
                             std::uint32_t id) {
  DebugState& d = dbg(s);
  if (!d.breakpoints) return nullptr;
  // Clearing moves the line just as setting does: a breakpoint asked for on 7 and placed on 5 is
  // also cleared by asking for 7.
  const std::int32_t moved = rt_closest_executable_line(s, classHandle, routine, line);
  if (moved < 0) return nullptr;
  if (set) {
    RT_BREAKPOINT* b = rt_create_breakpoint_record(s, classHandle, static_cast<std::uint32_t>(moved), routine,
                                                   condition, passCount, 0, id);
    if (b && !append(d.breakpoints, b)) {
      free_record(s, b);
      return nullptr;
    }
    return b;
  }
  // Finds the first match only and removes it after the walk. Null is returned whether or not one
  // was found.
  RT_BREAKPOINT* gone = nullptr;
  each(d.breakpoints, [&](void* e) {
    auto* b = static_cast<RT_BREAKPOINT*>(e);
    if (same_class(b->classHandle, classHandle) && b->routine == routine &&
        b->line == static_cast<std::uint32_t>(moved))
      gone = b;
    return gone == nullptr;
  });
  if (gone && unlink(d.breakpoints, gone)) free_record(s, gone);
  return nullptr;
}

std::int32_t rt_translateStringToBreak(ob_this* s, const char16_t* className, const char16_t* groupName,
                                       std::uint16_t routine, std::uint32_t line, std::uint32_t id,
                                       RT_BREAKPOINT* out) {
  if (!out || !className || !groupName) return RT_E_FAIL;
  const char16_t* library = ob_grp_srch_in_appl(s, groupName);
  // The group is loaded if need be, since a class word means something only within its group. The
  // output is written only after both names are resolved, so a failure leaves it untouched.
  OB_GROUP_DATA* g = library ? ob_loader_load_group(s, library, groupName, OB_LOCK_UNLOCKED, 0) : nullptr;
  if (!g || g->groupId == OB_NO_GROUP) return RT_E_FAIL;
  const std::uint16_t cw = ob_type_reference(s, g, className);
  if (cw == OB_NO_CLASS) return RT_E_FAIL;
  *out = RT_BREAKPOINT{};
  out->classHandle = static_cast<std::uint32_t>(g->groupId) | (static_cast<std::uint32_t>(cw) << 16);
  out->routine = routine;
  out->line = line;
  out->id = id;
  out->session = s;
  return 0;
}

std::int32_t rt_translateBreakToString(ob_this* s, const RT_BREAKPOINT* r, const char16_t** className,
                                       const char16_t** groupName, std::uint16_t* routine, std::uint32_t* line,
                                       std::uint32_t* id) {
  // Each output is optional. The group name is borrowed from the session's group table, and a
  // group number beyond that table gives null.
  if (className) *className = ob_class_name(s, r->classHandle);
  if (groupName) {
    const std::uint16_t id = group_of(r->classHandle);
    *groupName = id < s->groupTableSize ? static_cast<const OB_GROUP_ENTRY*>(s->groupTable)[id].name : nullptr;
  }
  if (routine) *routine = r->routine;
  if (line) *line = r->line;
  if (id) *id = r->id;
  return 0;
}

std::int32_t rt_debug_break(ob_this* s, std::uint32_t) {
  if (dbg(s).stop) {
    // Set before the callback, so that an answer outside -1 and 1 to 4 leaves single stepping on.
    s->debuggerStepMode = 1;
    rt_notify_debugger_stop(s, RT_STOP_DEBUG_BREAK);
  }
  ot_no_return_val(s);
  return 1;
}

// ---------------------------------------------------------------- the hook

std::uint32_t rt_dbg_hook(ob_this* s, std::uint32_t classHandle, const PcodeBlock* block, const std::uint16_t* ip) {
  DebugState& d = dbg(s);
  // No lists means no debug session. The answer is 1 on every path but one: a callback reply of
  // -2.
  if (!d.breakpoints && !d.watches) return 1;
  // Class words 0x4000 to 0x7FFF, those with top bits 01, are passed over, as is code without a
  // line table.
  if (!block || !block->lines || !block->lineCount || (class_of(classHandle) >> 14) == 1) return 1;
  RunContext& rc = run_context(s);
  std::uint32_t answer = 1;
  // 1. The place.
  const std::uint32_t line = rt_find_line_entry(s);
  // The frame's address identifies the routine instance, so a recursive call that reaches the same
  // line counts as a new visit.
  void* instance = kvvm::ob::current_frame(s);
  const std::uint16_t routine = current_routine_number(s);
  // 2.
  const std::uint16_t op = *ip;
  // Must come before the repeat check below: a call or return may be a later instruction on a line
  // already seen, and its change of step mode would be missed.
  const std::int32_t nextStop = rt_next_stop_line(s, op, classHandle, routine);
  // 3. Once per line of a routine instance.
  if (line == rc.currLine && instance == d.lastStopInstance) {
    rc.currLine = line;
    return answer;
  }
  // 4.
  if (s->debuggerStepMode == 4 && static_cast<std::int32_t>(line) == nextStop) {
    // On the target line mode 4 becomes mode 2, and the stepping part below then reports the stop;
    // nextStop still holds the target line.
    s->debuggerStepMode = 2;
    d.runToLine = 0;
  }
  RT_BREAKPOINT* record = nullptr;
  // Tells records made here from breakpoints in the list, which must not be freed after the
  // callback.
  bool made = false;
  // 5. Watches.
  if (RT_WATCHPOINT* w = rt_dbg_check_watches(s)) {
    // A watch reports its negated number, so watch 5 arrives as 0xFFFFFFFB, and userWord carries
    // the watch itself. Breakpoints are not tried on this visit, so their hit counts stay.
    record = stop_record(s, classHandle, routine, line, w->id ? 0u - w->id : ++g_serial);
    if (record) record->userWord = reinterpret_cast<std::uintptr_t>(w);
    made = true;
    s->debuggerStepMode = 0;
  } else {
    // 6. Breakpoints.
    const char16_t* error = nullptr;
    RT_BREAKPOINT* b = rt_find_stopping_breakpoint(s, classHandle, routine, line, &error);
    // The line number can repeat here only in another frame. A deeper call reaching the same line
    // stops again; coming back to a caller on that line while running freely does not.
    if (b && (line != rc.currLine ||
              (d.stopLevel != s->callLevel && !(s->debuggerStepMode == 0 && d.stopLevel > s->callLevel)))) {
      record = b;
      s->debuggerStepMode = 0;
    }
    // 7. Stepping.
    if (!record) {
      const std::int32_t mode = s->debuggerStepMode;
      bool stepOver = mode == 2;
      if (mode == 1) {
        record = stop_record(s, classHandle, routine, line, RT_STOP_STEP);
        made = true;
      } else if (mode != 0 && op == 0) {
        // About to return from the outermost script routine while stepping.
        if (s->callLevel - response_count(s) <= 1) {
          record = stop_record(s, classHandle, 0, 0, 0);
          // Cleared whole, session and place included: the same no-place record that
          // rt_notify_debugger_return sends.
          if (record) std::memset(record, 0, sizeof *record);
          made = true;
        } else {
          // A return from a deeper routine is treated like a step over, whichever of the remaining
          // modes is on.
          stepOver = true;
        }
      }
      if (!record && stepOver) {
        // Still at the level of the last stop and on a new line. The branch after it covers a
        // routine that has returned: another frame at a lower level stops at its current line.
        if (d.stopLevel == s->callLevel && line != rc.currLine) {
          record = stop_record(s, classHandle, routine, nextStop < 0 ? line : static_cast<std::uint32_t>(nextStop),
                               RT_STOP_STEP);
          made = true;
        } else if (instance != d.lastStopInstance && d.stopLevel > s->callLevel) {
          record = stop_record(s, classHandle, routine, line, RT_STOP_STEP);
          made = true;
        }
      }
    }
  }
  if (record) {
    // 8. Routines 0 and 1 (the events of creation and destruction) take no step stops.
    if (record->id == RT_STOP_STEP && record->routine <= 1) {
      // The step mode is left alone, so stepping goes on and stops in the next routine that allows
      // it.
      free_record(s, record);
    } else {
      const std::int32_t mode = ob_get_mode(s);
      ob_set_mode(s, OB_MODE_DEVELOPMENT);
      const std::int32_t reply = d.stop ? d.stop(record, d.context) : 0;
      ob_set_mode(s, mode);
      // Records made for this stop live for the callback only.
      if (made) free_record(s, record);
      // Cleared before the reply is applied: a reply outside 1 to 4, or no callback at all, lets
      // the script run on to the next breakpoint or watch.
      s->debuggerStepMode = 0;
      d.stopLevel = s->callLevel;
      // 9.
      if (reply == -2) {
        answer = 0;
      } else if (reply >= 1 && reply <= 4) {
        s->debuggerStepMode = reply;
        // Stepping out of the outermost routine, or returning from it, leaves no caller line to
        // stop on, so the end is reported now. At deeper levels the call does nothing.
        if (reply == 3 || op == 0) rt_notify_debugger_return(s, 0);
      }
    }
  }
  // 10.
  rc.currLine = line;
  d.lastStopInstance = instance;
  return answer;
}

// ---------------------------------------------------------------- watches

RT_WATCHPOINT* rt_create_watch_on(ob_this* s, OT_DATA_NODE* variable, void* instance, std::uint32_t kind,
                                  std::uint32_t id) {
  DebugState& d = dbg(s);
  if (!d.watches || !variable) return nullptr;
  RT_WATCHPOINT* w = alloc_record<RT_WATCHPOINT>(s);
  if (!w) return nullptr;
  if (!append(d.watches, w)) {
    free_record(s, w);
    return nullptr;
  }
  // The watch points at the live value record and reads it on every check, so the record must stay
  // in place as long as the watch does.
  w->variable = variable;
  take_snapshot(s, w);
  w->id = id ? id : ++g_watchSerial;
  if (instance) {
    // Stays 1 after the reference is cleared, which is how rt_dbg_check_watches tells a destroyed
    // instance from a watch that never had one.
    w->instanceFlag = 1;
    w->instance = instance;
    // The object manager clears the reference when it destroys the instance;
    // the unused word marks a registered reference.
    if (kind == 3) {
      // The address inside the record is registered, so the record must not move, and the
      // reference must be withdrawn before the record is freed.
      ob_insert_inst_ref_dbg(s, static_cast<OB_OBJECT*>(instance), &w->instance, __FILE__, __LINE__);
      w->unused = 1;
    }
  }
  // Kind 0 is tied to the call level it was made at; 0 means that the watch has no scope to leave.
  w->scopeLevel = kind == 0 ? static_cast<std::uint32_t>(s->callLevel) : 0;
  return w;
}

RT_WATCHPOINT* rt_create_watchpoint(ob_this* s, const OB_VAR_INFO* record, std::uint32_t kind, std::uint32_t,
                                    std::uint32_t id) {
  if (!dbg(s).watches || !record) return nullptr;
  const bool field = (record->flags & OB_VINFO_FIELD) != 0;
  // Constants and indirect fields cannot be watched.
  if ((record->flags & OB_VINFO_CONSTANT) || (field && (record->flags & OB_VINFO_INDIRECT))) return nullptr;
  OT_DATA_NODE* variable = ob_var_info_value_ptr(s, record);
  if (!variable) return nullptr;
  if (record->itemFlag) {
    // Item numbers in the record count from 0, while ob_array_item is asked from 1: item 0 is
    // fetched as 1. An item of something that is not an array is refused.
    variable = ot_is_array(variable) ? ob_array_item(s, ot_ptr<void>(variable), record->itemNumber + 1) : nullptr;
    if (!variable) return nullptr;
  }
  return rt_create_watch_on(s, variable, field ? record->owner : nullptr, kind, id);
}

void rt_delete_watchpoint(ob_this* s, RT_WATCHPOINT* w) {
  DebugState& d = dbg(s);
  // unlink compares addresses only, so a watch that has already been deleted is not touched again.
  if (!w || !unlink(d.watches, w)) return;
  if (w->unused && w->instance) ob_clear_instance_ref(s, &w->instance);
  release_snapshot(s, w);
  free_record(s, w);
}

RT_WATCHPOINT* rt_find_watchpoint_for_watchid(ob_this* s, std::uint32_t id) {
  RT_WATCHPOINT* found = nullptr;
  each(dbg(s).watches, [&](void* e) {
    if (static_cast<RT_WATCHPOINT*>(e)->id == id) found = static_cast<RT_WATCHPOINT*>(e);
    return found == nullptr;
  });
  return found;
}

// Matches the address of the value record, not its contents: two variables with equal values are
// different watches.
RT_WATCHPOINT* rt_dbg_find_watch(ob_this* s, const OT_DATA_NODE* variable) {
  RT_WATCHPOINT* found = nullptr;
  each(dbg(s).watches, [&](void* e) {
    if (static_cast<RT_WATCHPOINT*>(e)->variable == variable) found = static_cast<RT_WATCHPOINT*>(e);
    return found == nullptr;
  });
  return found;
}

void rt_dbg_watch_scope_end(ob_this* s) {
  each(dbg(s).watches, [&](void* e) {
    auto* w = static_cast<RT_WATCHPOINT*>(e);
    // A watch made at level 3 is announced when the scope ends at level 3 or lower, not at 4. It
    // is not deleted here, but the callback may delete this one watch.
    if (w->scopeLevel && static_cast<std::int32_t>(w->scopeLevel) >= s->callLevel) watch_announce(s, w);
    return true;
  });
}

RT_WATCHPOINT* rt_dbg_check_watches(ob_this* s) {
  RT_WATCHPOINT* changed = nullptr;
  each(dbg(s).watches, [&](void* e) {
    auto* w = static_cast<RT_WATCHPOINT*>(e);
    // Tested before the variable is read, because a field's record goes away with its instance.
    // The watch may delete itself here, since the walk already holds the next node.
    if (w->instanceFlag && w->unused && !w->instance) {
      watch_announce(s, w);
      rt_delete_watchpoint(s, w);
      return true;
    }
    // One change is reported per call. Only that watch gets a new snapshot, so a second changed
    // variable keeps its old one and is found by the next check.
    if (!changed && !unchanged(s, *w->variable, w->snapshot)) {
      release_snapshot(s, w);
      take_snapshot(s, w);
      changed = w;
    }
    return true;
  });
  return changed;
}

// ---------------------------------------------------------------- the debug trace

void rt_dbg_outfile(const char16_t* target) {
  // These trace functions act on the current session and do nothing when there is none or it has
  // no trace.
  if (ob_this* s = rt_get_current_this(); s && s->trace) sh_dbg_outfile(s->trace, target);
}
void rt_dbg_set(std::int32_t traceClass) {
  if (ob_this* s = rt_get_current_this(); s && s->trace) sh_dbg_set(s->trace, traceClass);
}
void rt_dbg_del(std::int32_t traceClass) {
  if (ob_this* s = rt_get_current_this(); s && s->trace) sh_dbg_del(s->trace, traceClass);
}
void rt_dbg_on() {
  if (ob_this* s = rt_get_current_this(); s && s->trace) sh_dbg_on(s->trace);
}
void rt_dbg_off() {
  if (ob_this* s = rt_get_current_this(); s && s->trace) sh_dbg_off(s->trace);
}

}  // extern "C"
