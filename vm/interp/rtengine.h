#pragma once
// The byte-code interpreter: the run context of a session, the opcode table,
// the run loop and its accessors.
#include <csetjmp>
#include <cstdint>
#include <vector>

#include "vm/export.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obpcode.h"
#include "vm/values/ottools.h"
#include "vm/values/otstate.h"

struct OB_GROUP_DATA;

namespace kvvm::ob {
struct CreationClass;
}

namespace kvvm::rt {

// A routine's p-code block (the object manager's record): the code length
// the loop runs to is its size in bytes.
using LineEntry = OB_PCODE_LINE;
using PcodeBlock = OB_PCODE_BLOCK;
inline std::uint32_t code_length(const PcodeBlock* b) { return b->codeSize; }
// The line of the instruction before a resume position of a block, 0 when
// the block has no line there.
std::uint32_t line_before(const PcodeBlock* b, std::uint32_t resume);

struct TryRecord {
  std::uint32_t catchLoc;
  std::uint32_t finallyLoc;
  std::int32_t level;   // call level of the routine that pushed it
  std::uint32_t depth;  // expression-stack depth when pushed
  std::int32_t state;   // 0 try, 1 catch, 2 finally, 3 finally entered again
};
struct GosubRecord {
  std::uint32_t returnLoc;
  void* heldException;
  std::int32_t level;
};

// The session's error fields that the session context does not hold yet.
struct ErrorState {
  void* hook = nullptr;  // an RT_ERROR_HOOK (rtevthnd.h)
  // What the hook reports to, when its installer keeps it here (the
  // application server's call under way); the session's thread reads it.
  void* hookCall = nullptr;
  std::int32_t inSystemError = 0;
  std::uint32_t errorFlags = 0;     // 0x20: keep text and number while a throw is located
  std::int32_t errorSilence = 0;
  std::uint32_t callerContext = 0;
  std::uint32_t noDialogFlags = 0;  // bits 0 and 2: no message boxes
  std::uint32_t hostingContext = 0;
  std::int32_t compilerFlag = 0;    // the compiler context's flag word; 0 while none is attached
  // Set when an error that no script handled halted the run (the default
  // path of the uncaught-exception handler); cleared with the halt at the
  // run's start and stop.
  std::int32_t unhandledHalt = 0;
};
// The interpreter's fields of a session. halted is the context's haltFlag and
// call_level its callLevel.
struct RunContext {
  std::uint32_t pc = 0;
  std::uint32_t returnFlag = 0;
  std::uint32_t halting = 0;
  const PcodeBlock* currPcodeBlk = nullptr;
  std::int32_t redirectPc = -1;
  std::uint32_t currLine = 0xFFFF;
  std::uint32_t tracedLine = 0xFFFF;
  std::uint32_t lineIndex = 0;
  std::uint32_t currClass = 0;  // group id low half, class word high half
  void* pendingException = nullptr;
  void* heldException = nullptr;
  std::vector<TryRecord> tryStack;
  std::vector<GosubRecord> gosubStack;
  // Words that gate the debugger hook; nothing sets them.
  std::uint32_t debuggerGate[2] = {0, 0};
  // Set by the catch-and-finally search when it found a block in the run in hand.
  bool searchFound = false;
  // While a direct call of a translated run runs its routine: the calling
  // run's answer of what the seams let its calls skip, for the runs inside
  // the call to take (the translated loop's own record). Null otherwise.
  const void* keptSeams = nullptr;
  ErrorState err;
  std::vector<std::int32_t> levelStack;
  // The expression-stack index at which each nested run began, innermost
  // last: collection marks the stack from the innermost one up.
  std::vector<std::uint32_t> nestedStackBases;
  // Exception objects raised from message ids of 25000 and more (fatal errors).
  std::vector<void*> fatalExceptions;
  // The records that hold the objects a script threw: each a strong
  // referrer of its object from the throw until a catch clause takes it or
  // the run reports it, so that the thrower's variables may go as its
  // routine unwinds. A block of its own each, so that it never moves.
  std::vector<OT_DATA_NODE*> thrownHolds;
  bool raisingFatal = false;  // call levels that count as level 0 (nested loops)
  // While an exception object is being made: an error its making raises
  // (its class's create routine failing, say) makes no second one.
  bool makingException = false;
  // Whether calls and field reads check for classes regenerated since the
  // calling code was compiled: on for a new session, off in runtimes and
  // executables the window layer starts.
  bool rebindCheck = true;
  // The field owners: objects whose owned field value a plain field read
  // pushed while nothing else referred to them, each with the stack depth
  // its value was pushed at. A later read lets go of the owners whose values
  // are no longer on the stack (pushed at or above the place it pushes to),
  // so that a value still below keeps its object; the end of the session
  // lets go of the rest.
  struct DotOwner {
    void** cell;  // the referrer, a block of its own so that it never moves
    std::uint32_t depth;
  };
  std::vector<DotOwner> dotOwners;
  // The debugger's state of the session (rtdebug), made on first use.
  void* debug = nullptr;
  void (*freeDebug)(void*) = nullptr;
  // The prototype the call door checks arguments against, kept with its
  // room between calls (rtcall), made on first use.
  void* callCheck = nullptr;
  void (*freeCallCheck)(void*) = nullptr;
  // The translations of blocks without a pool that the session ran
  // (rtsteps), made on first use.
  void* translations = nullptr;
  void (*freeTranslations)(void*) = nullptr;
  // The class calls of leaves that their call sites evaluated in place of
  // the call (rtsteps), counted for tests.
  std::uint64_t leafCalls = 0;
};

// The session's run context, made on first use.
RunContext& make_run_context(ob_this* s);
inline RunContext& run_context(ob_this* s) {
  const auto* st = static_cast<const kvvm::ot::SessionState*>(s->runtimeState);
  if (st && st->interp) [[likely]]
    return *static_cast<RunContext*>(st->interp);
  return make_run_context(s);
}

void set_rebind_check(ob_this* s, bool on);
// Lets the field owners' objects go whose values were pushed at the depth
// or above; the end of a session calls it with 0.
void release_dot_owners(ob_this* s, std::uint32_t depth);
// Lets go of the holds of thrown objects that are no longer in flight
// (neither pending, nor held by a catch-clause search, nor set aside by a
// finally block); with all, of every hold (the end of a session).
void release_thrown_holds(ob_this* s, bool all);
// SM_DOT or SM_DOT_LV (the instruction at ip) on the object of a local
// variable whose access needs nothing of the handlers' work beside the field
// itself: a local instance of the session that something else holds, while
// no returned object is kept by an earlier read, and a field constant already
// resolved (or a session that does not check). The record or the packet is
// pushed on the stack s as the handler pushes it, with the object's and the
// constant's slots already popped; false leaves the access to the handlers,
// with nothing done.
bool field_in_place(ob_this* run, ob_this* s, const std::uint16_t* ip, const OT_DATA_NODE& object,
                    std::uint32_t constRef);
// The field's record read into value on the same terms, for SM_DOT 0.
bool field_value_in_place(ob_this* run, const OT_DATA_NODE& object, std::uint32_t constRef, OT_DATA_NODE* value);
// SM_DOT_LV 1 and then the word-sized assignment `assign` (mode 2) of value
// to the field on the same terms, the store as the packet would take it,
// without a packet; false does nothing.
bool field_assign_in_place(ob_this* run, const OT_DATA_NODE& object, std::uint32_t constRef, std::uint16_t assign,
                           const OT_DATA_NODE& value);
// SM_CREATE (the instruction at ip) as its handler makes it, telling in
// *found (when given) the class its name led to when that class may be
// created; create_found makes the object of a class found before, with no
// look-up by name. Both answer as the handler does. What a creation by name
// finds depends on the session's libraries and groups and on the group of
// the current object's class (creation_scope, null for none).
std::uint32_t create_by_name(ob_this* run, const std::uint16_t* ip, ob_this* s, kvvm::ob::CreationClass* found);
std::uint32_t create_found(ob_this* run, const std::uint16_t* ip, ob_this* s, const kvvm::ob::CreationClass& found);
OB_GROUP_DATA* creation_scope(ob_this* run);
// A word-sized assignment (SM_ASSIGN_INT, _UINT, _ENUM, _BYTE, _LONG, _ULONG
// or _FLOAT) of value through the packet p.
void assign_word_through(ob_this* run, void* p, std::uint16_t assign, const OT_DATA_NODE& value);

// Whether code of the current group may still use the compiled routine or
// field indexes of the class: the class's group is the current one or was
// loaded no later than the current group's references were stamped, and no
// ancestor lies in a newer group.
bool compiled_index_holds(ob_this* s, OB_GROUP_DATA* group, std::uint16_t classWord, OB_GROUP_DATA* current);

// The run's jump buffer, published in task slot 0 while the run is active.
struct RunJump {
  std::jmp_buf buffer;
};

// Whether rt_notify_call_level keeps anything of the level a pop leaves.
// It does not (the debugger reads the call level at each stop), so the
// object manager's pops leave it uncalled; whoever gives it work sets this.
inline constexpr bool kCallLevelKept = false;

}  // namespace kvvm::rt

using SM_HANDLER = std::uint32_t (*)(ob_this* run, const std::uint16_t* ip, ob_this* stack, OT_EXPR_SLOT* result,
                                     std::int32_t zero);

struct SM_OPCODE_RECORD {
  SM_HANDLER handler;
  std::int32_t operands;
  std::int32_t effect;  // -3 to 2, or 256: computed
};

constexpr std::uint16_t SM_OPCODE_COUNT = 583;
constexpr std::int32_t SM_EFFECT_COMPUTED = 256;

// Run results.
constexpr std::int32_t RT_RUN_OK = 0;
constexpr std::int32_t RT_RUN_STOPPED = static_cast<std::int32_t>(0x80040C61u);
constexpr std::int32_t RT_RUN_HALTED = static_cast<std::int32_t>(0x80040C62u);

extern "C" {

KVVM_API extern const SM_OPCODE_RECORD SM_OPCODE_TABLE[SM_OPCODE_COUNT];

KVVM_API std::int32_t rt_run_pcode(ob_this* s, void* classEntry, const kvvm::rt::PcodeBlock* block);
KVVM_API std::int32_t rt_semfun_args_index(std::uint16_t opcode);
KVVM_API const char16_t* rt_pcode_name_index(std::uint16_t opcode);
KVVM_API std::int32_t ob_get_pcode_stack_effect(ob_this* s, const std::uint16_t* instruction);

KVVM_API std::uint32_t rt_find_line_entry(ob_this* s);
KVVM_API std::uint32_t rt_find_line_entry_prev(ob_this* s);
KVVM_API std::uint32_t rt_get_curr_line_no(ob_this* s);
KVVM_API void rt_set_curr_line_no(ob_this* s, std::uint32_t line);
KVVM_API std::uint32_t rt_get_curr_location(ob_this* s);
KVVM_API void rt_set_curr_location(ob_this* s, std::uint32_t line);
// The position in the current p-code block at which the run resumes.
KVVM_API std::uint32_t rt_get_resume_pcode(ob_this* s);
KVVM_API void rt_set_resume_pcode(ob_this* s, std::uint32_t position);
// Told at every pop of a routine frame with the call level it leaves, while
// kvvm::rt::kCallLevelKept says it keeps it: the debugger reads the call
// level at each stop, so nothing is kept.
KVVM_API void rt_notify_call_level(ob_this* s, std::int32_t level);
KVVM_API std::uint32_t rt_get_line_index(ob_this* s);
KVVM_API void rt_set_line_index(ob_this* s, std::uint32_t index);
KVVM_API std::int32_t rt_get_next_line_no(ob_this* s);

}  // extern "C"

namespace kvvm::rt {

// The handler of an opcode, its table effect, and a call of it (not exported).
SM_HANDLER opcode_handler(std::uint16_t opcode);
std::int32_t opcode_effect(std::uint16_t opcode);
std::uint32_t call_opcode(std::uint16_t opcode, ob_this* run, const std::uint16_t* ip, ob_this* stack,
                          OT_EXPR_SLOT* result);

// Pops the slots above a depth, freeing each slot that owns its reference packet.
void unwind_stack(ob_this* s, std::uint32_t depth);
// The expression stack's depth in slots.
inline std::uint32_t stack_depth(const ob_this* s) {
  if (!s->exprStackBase) return 0;
  return static_cast<std::uint32_t>(static_cast<const OT_EXPR_SLOT*>(s->exprStackTop) -
                                    static_cast<const OT_EXPR_SLOT*>(s->exprStackBase));
}

}  // namespace kvvm::rt
