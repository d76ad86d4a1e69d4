#pragma once
// The debugger interface of a session: the debug session a host opens with
// its stop and watch callbacks, breakpoints with conditions and pass counts,
// stepping, watches on variables, and the hook the run loop's slow path calls
// before every instruction.
#include <cstdint>

#include "vm/export.h"
#include "vm/interp/rtengine.h"

struct shlist;

// A breakpoint, and the stop record handed to the host's stop callback.
struct RT_BREAKPOINT {
  std::uint32_t classHandle;  // group id low half, class word high half (0xC000: any group)
  std::uint16_t routine;      // the routine's number within its class
  std::uint32_t line;
  const char16_t* condition;  // kept by reference: the host keeps the text alive
  std::uint32_t passCount;
  std::uint32_t hitCount;
  std::uintptr_t userWord;    // a watch stop: the watch record
  std::uint32_t id;
  ob_this* session;
};

// A watch on one variable's value record.
struct RT_WATCHPOINT {
  OT_DATA_NODE snapshot;       // as last compared; owns a data copy in storage style 3
  OT_DATA_NODE* variable;      // the watched record
  std::uint32_t instanceFlag;  // 1 when the variable is a field of an instance
  void* instance;              // that instance; cleared when the instance is destroyed
  std::uint32_t unused;         // 1 when instance is a registered reference (watches of kind 3)
  std::uint32_t scopeLevel;    // a local's watch: the call level it was made at
  std::uint32_t id;
};

using RT_STOP_CALLBACK = std::int32_t (*)(RT_BREAKPOINT* stop, std::uint32_t context);
using RT_WATCH_CALLBACK = std::int32_t (*)(RT_WATCHPOINT* watch, std::uint32_t context);
struct RT_DEBUG_CALLBACKS {
  RT_STOP_CALLBACK stop;
  RT_WATCH_CALLBACK watch;
};

// Stop reasons of rt_notify_debugger_stop.
constexpr std::uint32_t RT_STOP_ERROR = 0x7FFFFFFD;
constexpr std::uint32_t RT_STOP_DEBUG_BREAK = 0x7FFFFFFE;
constexpr std::uint32_t RT_STOP_STEP = 0x7FFFFFFF;

constexpr std::int32_t RT_E_FAIL = static_cast<std::int32_t>(0x80004005u);

extern "C" {

// ---- Breakpoints and stops ----
KVVM_API RT_BREAKPOINT* rt_create_breakpoint_record(ob_this* s, std::uint32_t classHandle, std::uint32_t line,
                                                    std::uint16_t routine, const char16_t* condition,
                                                    std::uint32_t passCount, std::uintptr_t userWord,
                                                    std::uint32_t id);
KVVM_API std::int32_t rt_find_breakpoint(ob_this* s, std::uint32_t classHandle, std::uint16_t routine,
                                         std::uint32_t line);
// 1 to stop; a condition that cannot be decided stops with its error text.
KVVM_API std::int32_t rt_breakpoint_stops(ob_this* s, RT_BREAKPOINT* record, const char16_t** error);
KVVM_API RT_BREAKPOINT* rt_find_stopping_breakpoint(ob_this* s, std::uint32_t classHandle, std::uint16_t routine,
                                                    std::uint32_t line, const char16_t** error);
KVVM_API std::int32_t rt_next_stop_line(ob_this* s, std::uint16_t opcode, std::uint32_t classHandle,
                                        std::uint16_t routine);
KVVM_API void rt_notify_debugger_stop(ob_this* s, std::uint32_t reason);
KVVM_API std::int32_t rt_notify_debugger_return(ob_this* s, std::int32_t value);

// ---- The debug session ----
KVVM_API std::int32_t rt_start_debug(ob_this* s, const RT_DEBUG_CALLBACKS* callbacks, std::uint32_t context);
KVVM_API std::int32_t rt_stop_debug(ob_this* s);
KVVM_API std::int32_t rt_is_line_executable(ob_this* s, std::uint32_t classHandle, std::uint16_t routine,
                                            std::uint32_t line);
KVVM_API std::int32_t rt_closest_executable_line(ob_this* s, std::uint32_t classHandle, std::uint16_t routine,
                                                 std::uint32_t line);
KVVM_API RT_BREAKPOINT* rt_breakpoint(ob_this* s, std::int32_t set, std::uint32_t classHandle, std::uint16_t routine,
                                      std::uint32_t line, std::uint32_t passCount, const char16_t* condition,
                                      std::uint32_t id);
KVVM_API std::int32_t rt_translateStringToBreak(ob_this* s, const char16_t* className, const char16_t* groupName,
                                                std::uint16_t routine, std::uint32_t line, std::uint32_t id,
                                                RT_BREAKPOINT* out);
KVVM_API std::int32_t rt_translateBreakToString(ob_this* s, const RT_BREAKPOINT* record, const char16_t** className,
                                                const char16_t** groupName, std::uint16_t* routine,
                                                std::uint32_t* line, std::uint32_t* id);
// The script's DebugBreak function.
KVVM_API std::int32_t rt_debug_break(ob_this* s, std::uint32_t argCount);

// ---- The hook of the run loop's slow path: 1 to go on, 0 to stop ----
KVVM_API std::uint32_t rt_dbg_hook(ob_this* s, std::uint32_t classHandle, const kvvm::rt::PcodeBlock* block,
                                   const std::uint16_t* ip);

// ---- Watches ----
// A watch on the variable a record of the object manager describes; kind 0
// a local (announced when its routine returns), 3 a field of an instance
// (deleted when the instance is destroyed). Null when refused.
KVVM_API RT_WATCHPOINT* rt_create_watchpoint(ob_this* s, const struct OB_VAR_INFO* record, std::uint32_t kind,
                                             std::uint32_t unused, std::uint32_t id);
// The same on a value record itself.
KVVM_API RT_WATCHPOINT* rt_create_watch_on(ob_this* s, OT_DATA_NODE* variable, void* instance, std::uint32_t kind,
                                           std::uint32_t id);
KVVM_API void rt_delete_watchpoint(ob_this* s, RT_WATCHPOINT* watch);
KVVM_API RT_WATCHPOINT* rt_find_watchpoint_for_watchid(ob_this* s, std::uint32_t id);
KVVM_API RT_WATCHPOINT* rt_dbg_find_watch(ob_this* s, const OT_DATA_NODE* variable);
KVVM_API void rt_dbg_watch_scope_end(ob_this* s);
KVVM_API RT_WATCHPOINT* rt_dbg_check_watches(ob_this* s);

// ---- The session's debug trace ----
KVVM_API void rt_dbg_outfile(const char16_t* target);
KVVM_API void rt_dbg_set(std::int32_t traceClass);
KVVM_API void rt_dbg_del(std::int32_t traceClass);
KVVM_API void rt_dbg_on();
KVVM_API void rt_dbg_off();

}  // extern "C"

namespace kvvm::rt {

// Whether the session has a breakpoint list or a watch list (the loop's slow path).
bool debugger_lists(ob_this* s);
// Whether a debug session is open on the session with a stop callback: the
// debugger that an error's stop (rt_notify_debugger_stop) goes to.
bool debugger_stop_callback(ob_this* s);
// The list heads of the session's debugger state, which the run context's
// debug word points at (null until the debugger is first asked). The state
// itself is rtdebug's.
struct DebugLists {
  shlist* breakpoints = nullptr;
  shlist* watches = nullptr;
};
// Whether rt_dbg_hook, called now, would do more than answer 1 at its gate:
// a breakpoint or a watch list, a block with lines, a class that is not a
// system class. The slow loop asks it before each instruction and calls the
// hook only when it answers true; the lists are read where the hook reads
// them, so a debug session opened or closed by an instruction is seen at the
// next one.
inline bool hook_passes_gate(const RunContext& rc, const PcodeBlock* b, std::uint32_t classHandle) {
  const auto* d = static_cast<const DebugLists*>(rc.debug);
  if (!d || (!d->breakpoints && !d->watches)) return false;
  return b && b->lines && b->lineCount && (static_cast<std::uint16_t>(classHandle >> 16) >> 14) != 1;
}
// Evaluates a breakpoint's condition: 1 with the value when it compiled and
// ran, else 0. The default is the object manager's expression evaluator;
// tests install their own. Null restores the default.
using ConditionEvaluator = std::int32_t (*)(ob_this* s, const char16_t* text, OT_DATA_NODE* value);
ConditionEvaluator install_condition_evaluator(ConditionEvaluator evaluator);
// The line a step mode of 4 runs to, as the host asks before answering 4.
void set_run_to_line(ob_this* s, std::uint32_t line);
// Hit counts restart at every run start of a debug session.
void reset_breakpoint_hits(ob_this* s);
// Frees the session's debugger state (the end of the session).
void free_debug_state(void* state);

}  // namespace kvvm::rt
