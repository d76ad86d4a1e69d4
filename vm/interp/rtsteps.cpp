// The translation of routines into steps, and the untraced loop that runs them.
#include "vm/interp/rtsteps.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "base/memory/kvstg.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtdebug.h"
#include "vm/interp/rtdyncall.h"
#include "vm/interp/rthandlers.h"
#include "vm/interp/rtinplace.h"
#include "vm/interp/rtloops.h"
#include "vm/interp/rtrun.h"
#include "vm/interp/rtseams.h"
#include "vm/interp/rtstackops.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"
#include "vm/trace/trhook.h"
#include "vm/values/otseams.h"

namespace kvvm::rt {
namespace {

using namespace kvvm::rt::inplace;

}  // namespace

std::atomic<int> g_translated_runs{-1};

bool read_translated_runs() {
  const char* plain = std::getenv("KV_PLAIN_RUN_LOOP");
  const int on = plain && plain[0] == '1' && !plain[1] ? 0 : 1;
  g_translated_runs.store(on, std::memory_order_relaxed);
  return on != 0;
}

void set_translated_runs(bool on) { g_translated_runs.store(on ? 1 : 0, std::memory_order_relaxed); }

namespace {

// ---------------------------------------------------------------- steps

enum class Op : std::uint8_t {
  End,        // the end of the code: the run ends there
  Stop,       // the rest is left to the table loop (an instruction it cannot take)
  Plain,      // the stored instruction's handler
  PushConst,  // k
  Pop,
  Jump,  // to
  JumpTrue,
  JumpFalse,
  Return,
  PushLocal,    // register a
  PushLocalLv,  // register a
  IntCompare,   // kind, rel
  ToLongLong,   // opcode, depth b
  IntStep,      // mask, kind: a record named directly (mode 0)
  IntCompound,  // mask, kind: likewise
  IntArith,     // mask, kind, type, style
  LongLongCompound,  // opcode: in place in its common case, else its handler
  PopNPush,          // b slots popped, the result slot pushed (SM_POP_N_TIMES)
  AssignWord,        // mask: a word-sized assignment to a record named directly (mode 0)
  AssignThrough,     // a word-sized assignment through a packet: its handler, the locals' records kept
  // Fused steps, with the single steps they stand for kept after the
  // routine's steps, which run instead whenever the fused form cannot (a
  // register not known yet, an uncommon case, a call site not filled), and
  // then resume after the fused step.
  CompareLocal,      // a local, a constant, an integer comparison
  CompareLocalJump,  // the same and the jump on its answer
  StepLocal,         // a local's lvalue and its integer step
  StepCompareJump,   // a local's step, then a local compared with a constant and the jump
  AssignLocal,       // a local's lvalue, a local b, perhaps widened, a compound assignment
  AddWidenedLocal,   // the same when it adds a widened integer to a longlong
  ArithLocalConst,   // a local, a constant, integer arithmetic
  ArithLocals,       // the locals a and b, integer arithmetic
  ClassCall,         // SM_PUSH_FUNC_CLASS and the class call that takes its class
  ClassCallFill,     // SM_PUSH_FUNC_CLASS by its handler, filling the call site
  DotCall,           // a static object or event call: through its site's answer, else as its handler, filling it
  Create,            // SM_CREATE: of the class its site kept for the name, else as its handler, filling it
  FieldLocal,        // a local, a field constant, SM_DOT or SM_DOT_LV: the field of the local's object
  SetLocal,          // a local's lvalue, a constant, a word-sized assignment
  FieldAssign,       // a field of a local's object given a word-sized value: rel says which (field_assign)
  CopyLocal,         // a local's lvalue, a local b, a word-sized assignment
  Unfused,           // a fused jump to where no step starts: its singles always
  Resume,            // after a fused step's singles: back to the step after it
  StoreReturn,       // SM_STORE_RETURN_VAL with a value: a whole number in place, else its handler
  // Fused returns: a value stored in the return slot (SM_STORE_RETURN_VAL
  // with a value) and SM_RETURN, the value computed in the same step.
  ReturnLocal,        // a local's value: in place while returns_as_is holds for it, else by the singles
  ReturnArith,        // integer arithmetic of the two top slots
  ReturnArithConst,   // integer arithmetic of a local and a constant
  ReturnArithLocals,  // integer arithmetic of the locals a and b
  ArithClassCall,     // a local and a constant's integer arithmetic as the last argument of a class call
  PopAssign,          // SM_POP_N_TIMES (b) and a word-sized assignment (mask) of its result to the lvalue beneath
  DotCallLocals,      // a local's object, kind (0 or 1) locals b as its arguments, and a DotCall on it
  Count,
};

// The loop reads the steps one after another, so their size is what a run
// streams through the cache. Word and step indices take 16 bits (a block's
// code is at most 65,535 bytes, a translation has fewer than kNoStep
// steps), a fused step's singles are found by their index, and the fields
// are packed by their width; a jump keeps its step's address, which the
// loop's next read needs at once.
struct Step {
  Op op;
  std::uint8_t kind;  // comparison kind, or the integer operation
  std::uint8_t rel;   // comparison relation; of a call, whether its result is taken as a record (takes_record)
  // How a fused step reads an integer local (or widens it) as 64 bits, and
  // a fused jump's choice: taken on a null, or when the local lies within
  // the range as `inside` says. Of a call through a site, the next step that
  // the call's step carries out when the call gives a whole number: 1 an
  // SM_POP_N_TIMES (PopNPush), 2 one with the assignment after it (PopAssign),
  // 3 one with the arithmetic and the return after it (ReturnArith).
  std::uint8_t shift;
  bool onNull, inside;
  std::uint16_t a;            // register of the (first) local
  std::uint16_t b;            // register of the second local, a conversion's depth, a pop count, a class call's arguments
  std::uint16_t opcode;       // the stored opcode a fallback hands to its handler (and of a class call)
  std::uint16_t convert;      // an assignment's widening to longlong, or 0; a class call's routine
  std::uint16_t style, type;  // integer arithmetic's result, in a record's order
  std::uint16_t at;           // word index of the step's first instruction
  std::uint16_t last;         // word index of its last instruction
  std::uint16_t next;         // word index after it
  std::uint16_t to;           // a jump's step (its stored target until the translation is made), or a call's site
  std::uint16_t alone;        // a fused step's singles: the step they start at
  std::uint32_t mask;         // integer width
  std::uint32_t delta;        // an integer step's one, in its width; a field opcode's constant; an addend
  union {
    std::uint32_t flip;    // a fused integer read's (Widening)
    std::uint32_t field;   // a field assignment's field read (rel 2): its field opcode's constant
    std::uint32_t factor;  // a local's arithmetic with a constant: the multiplier (put_local_arith)
  };
  std::uint64_t need;  // the registers a fused step reads: when one is not known yet its singles run
  const Step* target;  // set in the translation itself: the step a jump goes to (to's)
  union {
    OT_DATA_NODE k;  // a pushed constant
    struct {
      std::uint64_t lo, span;  // a fused comparison's answer: whether value - lo <= span (unsigned)
    } range;
  };
};
static_assert(sizeof(Step) <= 72, "the loop streams its steps: a wider one slows every run");

// How a step reads an integer record's value of a width as 64 bits without
// a branch: the width's top bit flipped (for an unsigned width) and the value
// sign-extended, which keeps the order of the values; adding the bias back
// gives the value itself.
struct Widening {
  std::uint8_t shift;  // 64 less the width
  std::uint64_t flip;  // the width's top bit for an unsigned width, else 0
  std::int64_t bias() const { return static_cast<std::int64_t>(flip); }
};
inline std::int64_t ordered(std::uintptr_t value, std::uint8_t shift, std::uint64_t flip) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(value) ^ flip) << shift) >> shift;
}
constexpr Widening widening(std::uint8_t bits, bool sign) {
  return {static_cast<std::uint8_t>(64 - bits), sign ? 0 : std::uint64_t{1} << (bits - 1)};
}
constexpr Widening widening_of(IntCompare kind) {
  switch (kind) {
    case IntCompare::Int: return widening(16, true);
    case IntCompare::UInt: return widening(16, false);
    case IntCompare::Long: return widening(32, true);
    default: return widening(32, false);
  }
}
constexpr Widening widening_of_cnv(std::uint16_t op) {
  return op == 491   ? widening(16, true)
         : op == 492 ? widening(16, false)
         : op == 493 ? widening(32, true)
         : op == 494 ? widening(32, false)
                     : widening(8, false);
}
// A local's integer step: the low bits of its word moved by one in their
// width. (The whole word is read and written: a store of its low half alone
// would not pass to the word's next read.)
inline void step_in_place(OT_DATA_NODE* c, std::uint32_t mask, std::uint32_t delta) {
  c->value = (c->value & ~static_cast<std::uintptr_t>(mask)) | ((static_cast<std::uint32_t>(c->value) + delta) & mask);
}

// A local's integer arithmetic with a constant (a fused step's): the
// operation as a multiplier (factor) and an addend (delta), a sum 1 and
// the constant, a difference 1 and its negative, a product the constant and
// 0, which give the same bits in the width; the constant's null flag is in
// the result's style.
void set_arith_const(Step& s, const IntArith& a, const OT_DATA_NODE& k) {
  const auto v = static_cast<std::uint32_t>(k.value);
  s.mask = a.mask;
  s.kind = a.op;
  s.type = a.type;
  s.style = static_cast<std::uint16_t>(a.style | (ot_is_null(&k) ? OT_STYLE_NULL : 0));
  s.factor = a.op == 2 ? v : 1;
  s.delta = a.op == 0 ? v : a.op == 1 ? 0u - v : 0;
}
// The slot t given what put_var and put_int_arith give for the record v of
// the group g and the step's constant (set_arith_const): the record's
// other bits kept, the result's style and type, no flags.
inline void put_local_arith(OT_EXPR_SLOT* t, const OT_DATA_NODE& v, std::uint16_t g, const Step& s) {
  std::uint64_t words[2];
  std::memcpy(&words[0], &v.value, 8);
  std::memcpy(&words[1], reinterpret_cast<const char*>(&v) + 8, 8);
  const std::uint32_t r = (static_cast<std::uint32_t>(words[0]) * s.factor + s.delta) & s.mask;
  words[0] = (words[0] & ~std::uint64_t{s.mask}) | r;
  static_assert(offsetof(Step, type) == offsetof(Step, style) + 2 && offsetof(OT_DATA_NODE, type) == 10);
  std::uint32_t styleType;
  std::memcpy(&styleType, &s.style, 4);
  styleType |= words[1] & OT_STYLE_NULL;
  words[1] = (words[1] & ~std::uint64_t{0xFFFFFFFF}) | styleType;
  std::memcpy(&t->node.value, &words[0], 8);
  std::memcpy(reinterpret_cast<char*>(&t->node) + 8, &words[1], 8);
  t->groupId = g;
  t->flags = 0;
}

// A slot copied word by word (a string copy of its bytes costs more than
// the slot's five words).
inline void copy_slot(OT_EXPR_SLOT* to, const OT_EXPR_SLOT* from) {
  static_assert(sizeof(OT_EXPR_SLOT) == 40);
  const auto* f = reinterpret_cast<const char*>(from);
  auto* t = reinterpret_cast<char*>(to);
  std::uint64_t w0, w1, w2, w3, w4;
  std::memcpy(&w0, f, 8);
  std::memcpy(&w1, f + 8, 8);
  std::memcpy(&w2, f + 16, 8);
  std::memcpy(&w3, f + 24, 8);
  std::memcpy(&w4, f + 32, 8);
  std::memcpy(t, &w0, 8);
  std::memcpy(t + 8, &w1, 8);
  std::memcpy(t + 16, &w2, 8);
  std::memcpy(t + 24, &w3, 8);
  std::memcpy(t + 32, &w4, 8);
}

// A comparison of a local with the constant k, and the jump after it, as
// one range test: the relation holds when the local lies within [lo, hi]
// (for <> when it lies outside); a jump on true is taken when the relation
// holds and neither is null, one on false when it fails or either is null.
void set_compare_jump(Step& s, IntCompare kind, std::uint8_t rel, const OT_DATA_NODE& k, bool onTrue) {
  const Widening w = widening_of(kind);
  const std::int64_t c = int_operand(k, kind) - w.bias();  // as ordered() reads it
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t lo[6] = {c, c, c + 1, kMin, c, kMin};
  const std::int64_t hi[6] = {c, c, kMax, c - 1, kMax, c};
  s.shift = w.shift;
  s.flip = static_cast<std::uint32_t>(w.flip);
  s.range.lo = static_cast<std::uint64_t>(lo[rel]);
  s.range.span = static_cast<std::uint64_t>(hi[rel]) - static_cast<std::uint64_t>(lo[rel]);
  const bool holdsInside = rel != 1;
  s.onNull = !onTrue;
  s.inside = onTrue ? holdsInside : !holdsInside;
}

// What a call site keeps. A class call's: the runtime class of the class
// that SM_PUSH_FUNC_CLASS resolves for the calling class, and the routine
// entry of the call, as the session's loader sees them. An object call's
// (SM_DOTFUNCCALL and its typed forms, static or of an event): for objects
// of one runtime class, what the call resolved to without a search. A site
// keeps a record for each answer it was given (an object call's for each
// class of object it met), up to kSiteAnswers. A record never changes once a
// site shows it but for its stamp: the look-up stamp under which its answer
// holds, moved on when a later look-up gave the same answer. A creation's
// (SM_CREATE): for a current group and the group of the current object's
// class, the class its name led to and what its creation needs of it.
constexpr std::uint32_t kDirectArguments = 8;  // the most a direct call copies
constexpr std::uint32_t kSiteAnswers = 8;      // the most records a site keeps

struct CallTarget {
  std::atomic<std::uint64_t> stamp;
  CallTarget* older;       // the record the site kept before, freed with the translation
  const void* loader;      // group ids are the loader's own
  const void* systemGroup;
  std::uint32_t currClass;
  OB_RUNTIME_CLASS* cls;  // a class call's class; the class an object call names, or null
  // An object call's: the object's runtime class, the routine, and the
  // session's rebind check, which decides whether a call searches.
  OB_RUNTIME_CLASS* objectClass;
  std::uint16_t routineId;
  bool rebindCheck;
  RoutineEntry routine;
  // A script routine with code, for a call of at most kDirectArguments:
  // called directly, its arguments checked against the passing modes of its
  // first formals.
  bool direct;
  std::uint8_t modeCount;
  std::uint8_t modes[kDirectArguments];
  // A creation's: its current group, the group its name was looked up in
  // first, the session's mode (which the search by name reads), and the
  // class found.
  const void* currGroup;
  const OB_GROUP_DATA* scope;
  std::int32_t mode;
  kvvm::ob::CreationClass made;
  // The class a direct call's run makes current, as run_block takes it from
  // the routine's class entry through the seam's default, read when the
  // record was kept (runClassKnown); an entry that names no class leaves it
  // to the run.
  std::uint32_t runClass;
  bool runClassKnown;
  // The routine's own part of runs_kept: a function (not an event) whose
  // entry names its routine.
  bool keptRun;
  // A class call the site may evaluate in place of the call (leaf_call),
  // read when the record was kept: the routine's entry, its table of locals
  // with the table's change mark, and its block, whose translation marks
  // its entry step; the call's arguments all by value, and the routine
  // declared in the group of its class. Null when the call is not one.
  const OB_ROUTINE_ENTRY* leafRoutine;
  const OB_LOOKUP_TABLE* leafTable;
  std::uint64_t leafMark;
  const PcodeBlock* leafBlock;

  bool answers(const CallTarget& o) const {
    return loader == o.loader && systemGroup == o.systemGroup && currClass == o.currClass && cls == o.cls &&
           currGroup == o.currGroup && scope == o.scope && mode == o.mode && made == o.made &&
           objectClass == o.objectClass && routineId == o.routineId && rebindCheck == o.rebindCheck &&
           routine.codeIndex == o.routine.codeIndex && routine.kind == o.routine.kind &&
           routine.returnType == o.routine.returnType && routine.isEvent == o.routine.isEvent &&
           routine.name == o.routine.name && routine.declaringGroup == o.routine.declaringGroup &&
           routine.classEntry == o.routine.classEntry && routine.prototype == o.routine.prototype &&
           routine.moduleId == o.routine.moduleId && direct == o.direct && modeCount == o.modeCount &&
           std::memcmp(modes, o.modes, modeCount) == 0;
  }
};
// Shared by every thread that runs the routine: a record is published with
// its contents, the newest first, and read only when its stamp is the one
// in force.
struct CallSite {
  std::atomic<CallTarget*> target;

  // The record whose answer holds under the stamp and fits the call.
  template <typename Fits>
  const CallTarget* find(std::uint64_t stamp, Fits fits) const {
    for (const CallTarget* t = target.load(std::memory_order_acquire); t; t = t->older)
      if (t->stamp.load(std::memory_order_acquire) == stamp && fits(*t)) return t;
    return nullptr;
  }
};

constexpr std::uint16_t kNoStep = 0xFFFF;
constexpr std::uint32_t kRegisters = 64;  // locals named by register; the others by their handlers

// A routine's translation, in one block: this record, its steps, the
// register table, the map from code words to steps, the class call sites,
// and (for a block without a pool) a copy of the code it was made from.
struct Translation {
  const std::uint16_t* code;
  std::uint32_t codeSize;  // bytes
  std::uint32_t steps;
  std::uint32_t registers;
  // What a class call site may evaluate in place of the call (a call of a
  // leaf): the main steps, of the first 32, that read nothing but locals
  // named by register and constants, cannot raise, call, allocate or write
  // anything, and either return or go on to another step (leafSteps below,
  // a bit per step); the local indices those steps read (leafLocals, a bit
  // per index, each below 32). A walk from the entry through them that
  // reaches a return is the call's whole run; one that reaches any other
  // step leaves the call to the door, nothing done. (Both fill room the
  // record has anyway: the fields every run reads keep their places.)
  std::uint32_t leafLocals;
  std::uint64_t all;  // a bit for each register
  std::uint32_t sites;
  // No step leaves the loop's own code (leaves_loop).
  bool stays;
  // The steps that may leave it are class calls, apart from the fused
  // steps' singles (so also when it stays).
  bool callsOnly;
  // Whether the entry step is one a class call site may evaluate in place
  // of the call, and whether every step reachable from it is (leafSteps).
  bool leafEntry;
  bool leaf;
  Step* step;
  const Step* entry;     // the step at the code's start, where a run starts
  std::uint16_t* local;  // the local variable of each register
  std::uint16_t* map;    // per code word, the step that starts there, or kNoStep
  CallSite* site;
  std::uint16_t* copy;   // null for a block of a group
  // Kept by a session (blocks without a pool): the block, its runs under way
  // and when it last ran.
  const PcodeBlock* block;
  std::uint32_t running;
  std::uint32_t leafSteps;
  std::uint64_t used;
};

// Whether a step may run code other than the loop's own: a handler, the
// table loop, a call, a creation, a field access through the object manager.
constexpr bool leaves_loop(Op op) {
  switch (op) {
    case Op::Stop:
    case Op::Plain:
    case Op::AssignThrough:
    case Op::ClassCall:
    case Op::ArithClassCall:
    case Op::ClassCallFill:
    case Op::DotCall:
    case Op::DotCallLocals:
    case Op::Create:
    case Op::FieldLocal:
    case Op::FieldAssign:
      return true;
    default:
      return false;
  }
}

// Whether a step is one a call site may evaluate in place of the call,
// given its locals (leaf_reads): a comparison of a local with a constant and
// the jump on it (a range test; a null takes its own way), a jump, and the
// fused returns of a local or of integer arithmetic (a sum, difference or
// product in the width, which wraps and never raises) of locals and
// constants. Their uncommon cases (a local's value that is not returned as
// it stands) are the site's to refuse.
constexpr bool leaf_op(Op op) {
  switch (op) {
    case Op::CompareLocalJump:
    case Op::Jump:
    case Op::ReturnLocal:
    case Op::ReturnArithConst:
    case Op::ReturnArithLocals:
      return true;
    default:
      return false;
  }
}
// The registers a leaf step reads, a bit each.
inline std::uint64_t leaf_reads(const Step& s) {
  switch (s.op) {
    case Op::CompareLocalJump:
    case Op::ReturnLocal:
    case Op::ReturnArithConst:
      return std::uint64_t{1} << s.a;
    case Op::ReturnArithLocals:
      return (std::uint64_t{1} << s.a) | (std::uint64_t{1} << s.b);
    default:
      return 0;
  }
}

template <typename T>
std::size_t aligned(std::size_t n) {
  return (n + alignof(T) - 1) / alignof(T) * alignof(T);
}

class Translator {
 public:
  explicit Translator(const PcodeBlock* b) : code_(b->code), length_(code_length(b)), words_(length_ / 2) {}

  // The translation in a block from the pool (a heap block without one); null without memory.
  Translation* make(kvstg_pool* pool, bool keepCode);
  // A translation's leaf marks (Translation::leafSteps and the rest).
  void mark_leaf(Translation& t) const;

 private:
  std::uint32_t length_of(std::uint32_t w) const { return 1 + static_cast<std::uint32_t>(kOperandWords[code_[w]]); }
  // Whether an instruction at w may stand inside a fused step: one the sweep
  // reached that no jump, catch, finally or gosub return lands on.
  bool inner(std::uint32_t w) const { return w < stop_ && start_[w] && !entry_[w]; }
  void sweep();
  std::uint16_t register_of(std::uint16_t local);
  Step single(std::uint32_t w);
  // The steps from the instruction at w: the word after the last instruction they take.
  std::uint32_t emit_at(std::uint32_t w);
  std::uint32_t fused(const Step& head, std::uint32_t end);
  // Whether the instructions from w push a local, push a constant that is
  // not null, compare them as integers and jump on the answer to a word: if
  // so the step s compares that local (its register in *reg) and jumps, and
  // *end is the word after the jump.
  bool compare_jump(std::uint32_t w, Step& s, std::uint16_t* reg, std::uint32_t* end);
  // Whether the instructions from w give a field of a local's object a
  // word-sized value (SM_DOT_LV 1 and the assignment's mode 2): a constant
  // (rel 0, in k), another local's (rel 1, register b), or a field of the
  // same local's object (constant in field) with a constant added, taken or
  // multiplied (rel 2); *end is the word after the assignment.
  bool field_assign(std::uint32_t w, Step& s, std::uint32_t* end);
  // Whether the instructions from w store a value in the return slot and
  // return (SM_STORE_RETURN_VAL with a value, SM_RETURN), neither a place
  // control comes to other than from the one before: if so *last is the
  // return's word and *end the word after it.
  bool returns_at(std::uint32_t w, std::uint32_t* last, std::uint32_t* end) const;
  // Whether the instruction at w is a class call that takes the class
  // SM_PUSH_FUNC_CLASS pushed and that a kept site may make.
  bool class_call_at(std::uint32_t w) const;
  // The fused step of SM_PUSH_FUNC_CLASS and the class call after it,
  // whose first instruction is at h.at: its first single that is
  // SM_PUSH_FUNC_CLASS fills the call site.
  std::uint32_t class_call(Step& h, std::uint32_t push, std::uint32_t call);
  // Whether the instruction at w is an object call that a kept site may make
  // (static, neither posted nor dynamic).
  bool dot_call_at(std::uint32_t w) const {
    const std::uint16_t op = code_[w];
    return (op == 44 || op == 333 || op == 334 || op == 369 || op == 539) &&
           !(code_[w + 4] & (kCallPosted | kCallDynamic));
  }
  // Whether the instructions from w push a local (the object), then for a
  // call of one argument another local, and make an object call on it: if
  // so s has the argument's register in b and their count in kind, and *end
  // is the word after the call.
  bool dot_call_locals(std::uint32_t w, Step& s, std::uint32_t* end);
  // The fused step h that ends with the object call at h.last, its single
  // of the call the site's own.
  std::uint32_t object_call(Step& h, std::uint32_t end);
  std::uint32_t operand32(std::uint32_t w) const {
    return static_cast<std::uint32_t>(code_[w + 1]) | (static_cast<std::uint32_t>(code_[w + 2]) << 16);
  }

  const std::uint16_t* code_;
  const std::uint32_t length_;
  const std::uint32_t words_;
  std::uint32_t stop_ = 0;  // where the sweep stopped
  std::vector<std::uint8_t> start_, entry_;
  std::vector<Step> steps_;
  std::size_t main_ = 0;  // the steps before the singles
  std::vector<std::uint16_t> locals_;
  std::vector<std::uint16_t> map_;
  std::uint32_t sites_ = 0;
  struct Aside {
    std::uint32_t fused;  // the step they stand for
    std::vector<Step> singles;
  };
  std::vector<Aside> aside_;
};

// Marks every instruction start up to the first that cannot be run (an
// opcode beyond the table, an instruction past the end of the code), and the
// instructions that control comes to other than from the one before.
void Translator::sweep() {
  start_.assign(words_ + 1, 0);
  entry_.assign(words_ + 1, 0);
  auto land = [&](std::uint32_t offset) {
    if (!(offset & 1) && offset / 2 < words_) entry_[offset / 2] = 1;
  };
  entry_[0] = 1;
  std::uint32_t w = 0;
  while (2 * w < length_) {
    const std::uint16_t op = code_[w];
    if (op >= SM_OPCODE_COUNT || 2 * (w + length_of(w)) > length_) break;
    start_[w] = 1;
    switch (op) {
      case 2:
      case 3:
      case 4: land(code_[w + 1]); break;
      case 485:  // SM_PUSH_TRY: the catch and finally locations
        land(code_[w + 1]);
        land(code_[w + 2]);
        break;
      case 489:  // SM_GOSUB: its target and the return after it
        land(code_[w + 1]);
        land(2 * (w + length_of(w)));
        break;
      default: break;
    }
    w += length_of(w);
  }
  stop_ = w;
}

std::uint16_t Translator::register_of(std::uint16_t local) {
  for (std::size_t r = 0; r < locals_.size(); ++r)
    if (locals_[r] == local) return static_cast<std::uint16_t>(r);
  if (locals_.size() >= kRegisters) return kNoStep;
  locals_.push_back(local);
  return static_cast<std::uint16_t>(locals_.size() - 1);
}

// The step of the one instruction at w.
Step Translator::single(std::uint32_t w) {
  const std::uint16_t op = code_[w];
  const std::uint16_t* ip = code_ + w;
  Step s{};
  s.op = Op::Plain;
  s.opcode = op;
  s.at = s.last = w;
  s.next = w + length_of(w);
  switch (kInPlace[op]) {
    case kReturn: s.op = Op::Return; break;
    case kJump: s.op = Op::Jump; s.to = ip[1]; break;
    case kJumpTrue: s.op = Op::JumpTrue; s.to = ip[1]; break;
    case kJumpFalse: s.op = Op::JumpFalse; s.to = ip[1]; break;
    case kPushShort:
    case kPushLong: {
      OT_EXPR_SLOT c{};
      if (kInPlace[op] == kPushShort) put_const_short(&c, op, ip[1]);
      else put_const_long(&c, op, ip + 1);
      s.op = Op::PushConst;
      s.k = c.node;
      break;
    }
    case kPop: s.op = Op::Pop; break;
    case kPushLocal:
    case kPushLocalLv:
      s.a = register_of(ip[1]);
      if (s.a != kNoStep) s.op = op == 30 ? Op::PushLocal : Op::PushLocalLv;
      break;
    case kIntCompare:
      s.op = Op::IntCompare;
      s.kind = static_cast<std::uint8_t>(kIntCompares[op].kind);
      s.rel = kIntCompares[op].rel;
      break;
    case kToLongLong: s.op = Op::ToLongLong; s.b = ip[1]; break;
    case kIntStep:
      if (ip[1] == 0) {
        s.op = Op::IntStep;
        s.mask = kIntSteps[op].mask;
        s.kind = kIntSteps[op].op;
      }
      break;
    case kIntCompound:
      if (ip[1] == 0) {
        s.op = Op::IntCompound;
        s.mask = kIntCompounds[op].mask;
        s.kind = kIntCompounds[op].op;
      }
      break;
    case kIntArith:
      s.op = Op::IntArith;
      s.mask = kIntAriths[op].mask;
      s.kind = kIntAriths[op].op;
      s.type = kIntAriths[op].type;
      s.style = kIntAriths[op].style;
      break;
    case kLongLongCompound:
      if (ip[1] == 0) s.op = Op::LongLongCompound;
      break;
    default:
      if (op == 315) {
        s.op = Op::PopNPush;
        s.b = ip[1];
      } else if (op == 1 && ip[1]) {
        s.op = Op::StoreReturn;
      } else if (word_assign_of(op) && ip[1] == 0) {
        s.op = Op::AssignWord;
        s.mask = word_assign_of(op);
      } else if (word_assign_of(op)) {
        s.op = Op::AssignThrough;
      }
      break;
  }
  return s;
}

bool Translator::returns_at(std::uint32_t w, std::uint32_t* last, std::uint32_t* end) const {
  if (!inner(w) || code_[w] != 1 || !code_[w + 1]) return false;
  const std::uint32_t r = w + length_of(w);
  if (!inner(r) || kInPlace[code_[r]] != kReturn) return false;
  *last = r;
  *end = r + length_of(r);
  return true;
}

bool Translator::class_call_at(std::uint32_t w) const {
  if (!inner(w)) return false;
  const std::uint16_t call = code_[w];
  return (call == 445 || call == 446 || call == 447 || call == 448 || call == 540) && !(code_[w + 3] & kCallPosted);
}

std::uint32_t Translator::class_call(Step& h, std::uint32_t push, std::uint32_t call) {
  h.opcode = code_[call];
  h.rel = takes_record(h.opcode);
  h.last = call;
  h.to = sites_++;
  // The call's routine and its count of arguments, which the loop would read from the code.
  h.convert = code_[call + 1];
  h.b = code_[call + 2];
  const std::uint32_t end = fused(h, call + length_of(call));
  Aside& a = aside_.back();
  for (std::uint32_t w = h.at, i = 0; w < end; w += length_of(w), ++i) {
    if (w != push) continue;
    a.singles[i].op = Op::ClassCallFill;
    a.singles[i].to = h.to;
  }
  return end;
}

bool Translator::dot_call_locals(std::uint32_t w, Step& s, std::uint32_t* end) {
  std::uint32_t call = w + length_of(w);
  std::uint16_t args = 0;
  if (inner(call) && code_[call] == 30) {
    s.b = register_of(code_[call + 1]);
    if (s.b == kNoStep) return false;
    call += length_of(call);
    args = 1;
  }
  if (!inner(call) || !dot_call_at(call) || code_[call + 3] != args) return false;
  if (args) s.need |= std::uint64_t{1} << s.b;
  s.kind = static_cast<std::uint8_t>(args);
  s.opcode = code_[call];
  s.rel = takes_record(s.opcode);
  s.last = call;
  *end = call + length_of(call);
  return true;
}

std::uint32_t Translator::object_call(Step& h, std::uint32_t end) {
  h.to = sites_++;
  fused(h, end);
  Step& call = aside_.back().singles.back();
  call.op = Op::DotCall;
  call.rel = h.rel;
  call.to = h.to;
  return end;
}

// A fused step, and the single steps of its instructions, from its first up to end, put aside.
std::uint32_t Translator::fused(const Step& head, std::uint32_t end) {
  Step f = head;
  f.next = end;
  Aside aside{static_cast<std::uint32_t>(steps_.size()), {}};
  steps_.push_back(f);
  for (std::uint32_t w = head.at; w < end; w += length_of(w)) aside.singles.push_back(single(w));
  aside_.push_back(std::move(aside));
  return end;
}

bool Translator::compare_jump(std::uint32_t w, Step& s, std::uint16_t* reg, std::uint32_t* end) {
  if (code_[w] != 30) return false;
  const std::uint32_t w2 = w + length_of(w);
  if (!inner(w2)) return false;
  const std::uint8_t k2 = kInPlace[code_[w2]];
  const std::uint32_t w3 = w2 + length_of(w2);
  if ((k2 != kPushShort && k2 != kPushLong) || !inner(w3)) return false;
  const std::uint16_t op3 = code_[w3];
  const std::uint32_t w4 = w3 + length_of(w3);
  if (kInPlace[op3] != kIntCompare || kIntCompares[op3].kind == IntCompare::LongLong || !inner(w4)) return false;
  const std::uint8_t jump = kInPlace[code_[w4]];
  const OT_DATA_NODE k = single(w2).k;
  if ((jump != kJumpTrue && jump != kJumpFalse) || (code_[w4 + 1] & 1) || ot_is_null(&k)) return false;
  const std::uint16_t r = register_of(code_[w + 1]);
  if (r == kNoStep) return false;
  set_compare_jump(s, kIntCompares[op3].kind, kIntCompares[op3].rel, k, jump == kJumpTrue);
  s.to = code_[w4 + 1];
  s.last = w4;
  s.need |= std::uint64_t{1} << r;
  *reg = r;
  *end = w4 + length_of(w4);
  return true;
}

bool Translator::field_assign(std::uint32_t w, Step& s, std::uint32_t* end) {
  const std::uint32_t w2 = w + length_of(w), w3 = w2 + length_of(w2), w4 = w3 + length_of(w3);
  if (code_[w3] != 290 || code_[w3 + 1] != 1 || !inner(w4)) return false;
  const auto constant = [&](std::uint32_t at) {
    const std::uint8_t k = kInPlace[code_[at]];
    return k == kPushShort || k == kPushLong;
  };
  std::uint32_t wa = w4 + length_of(w4);
  if (constant(w4)) {
    s.rel = 0;
    s.k = single(w4).k;
  } else if (code_[w4] != 30) {
    return false;
  } else if (const std::uint32_t w5 = wa; code_[w4 + 1] == code_[w + 1] && inner(w5) && code_[w5] == 32) {
    const std::uint32_t w6 = w5 + length_of(w5), w7 = w6 + length_of(w6), w8 = w7 + length_of(w7);
    if (!inner(w6) || code_[w6] != 39 || code_[w6 + 1] != 0 || !inner(w7) || !constant(w7) || !inner(w8) ||
        kInPlace[code_[w8]] != kIntArith)
      return false;
    s.rel = 2;
    s.field = operand32(w5);
    s.k = single(w7).k;
    s.mask = kIntAriths[code_[w8]].mask;
    s.kind = kIntAriths[code_[w8]].op;
    s.type = kIntAriths[code_[w8]].type;
    s.style = kIntAriths[code_[w8]].style;
    wa = w8 + length_of(w8);
  } else {
    s.b = register_of(code_[w4 + 1]);
    if (s.b == kNoStep) return false;
    s.rel = 1;
    s.need |= std::uint64_t{1} << s.b;
  }
  if (!inner(wa) || !word_assign_of(code_[wa]) || code_[wa + 1] != 2) return false;
  s.opcode = code_[wa];
  s.delta = operand32(w2);
  s.last = wa;
  *end = wa + length_of(wa);
  return true;
}

// The step (and for a fused one its singles) of the instruction at w.
std::uint32_t Translator::emit_at(std::uint32_t w) {
  map_[w] = static_cast<std::uint16_t>(steps_.size());
  const std::uint16_t op = code_[w];
  const std::uint16_t* ip = code_ + w;
  const std::uint32_t w2 = w + length_of(w);
  Step h{};
  h.at = w;
  if (op == 30 || op == 285) {
    h.a = register_of(ip[1]);
    if (h.a != kNoStep && inner(w2)) {
      h.need = std::uint64_t{1} << h.a;
      const std::uint16_t op2 = code_[w2];
      const std::uint32_t w3 = w2 + length_of(w2);
      const std::uint8_t k2 = kInPlace[op2];
      std::uint32_t end;
      if (op == 30 && compare_jump(w, h, &h.a, &end)) {
        h.op = Op::CompareLocalJump;
        return fused(h, end);
      }
      std::uint32_t last;
      if (op == 30 && returns_at(w2, &last, &end)) {
        h.op = Op::ReturnLocal;
        h.last = last;
        return fused(h, end);
      }
      if (op == 30 && (k2 == kPushShort || k2 == kPushLong) && inner(w3)) {
        const std::uint16_t op3 = code_[w3];
        const std::uint32_t w4 = w3 + length_of(w3);
        h.k = single(w2).k;
        if (kInPlace[op3] == kIntCompare && kIntCompares[op3].kind != IntCompare::LongLong) {
          h.op = Op::CompareLocal;
          h.kind = static_cast<std::uint8_t>(kIntCompares[op3].kind);
          h.rel = kIntCompares[op3].rel;
          h.last = w3;
          return fused(h, w4);
        }
        if (kInPlace[op3] == kIntArith) {
          h.op = Op::ArithLocalConst;
          set_arith_const(h, kIntAriths[op3], h.k);
          h.last = w3;
          if (returns_at(w4, &last, &end)) {
            h.op = Op::ReturnArithConst;
            h.last = last;
            return fused(h, end);
          }
          // The value as the argument of a class call at once.
          if (inner(w4) && code_[w4] == 444 && class_call_at(w4 + length_of(w4))) {
            h.op = Op::ArithClassCall;
            return class_call(h, w4, w4 + length_of(w4));
          }
          return fused(h, w4);
        }
      }
      // A field of a local's object given a value at once.
      if (op == 30 && op2 == 32 && inner(w3) && field_assign(w, h, &end)) {
        h.op = Op::FieldAssign;
        return fused(h, end);
      }
      // A field of a local's object: the local, the field's constant, the read or the lvalue.
      if (op == 30 && op2 == 32 && inner(w3) && (code_[w3] == 39 || code_[w3] == 290)) {
        h.op = Op::FieldLocal;
        h.delta = static_cast<std::uint32_t>(code_[w2 + 1]) | (static_cast<std::uint32_t>(code_[w2 + 2]) << 16);
        h.last = w3;
        return fused(h, w3 + length_of(w3));
      }
      // An object call on a local's object, its argument (if any) another local's value.
      if (op == 30 && dot_call_locals(w, h, &end)) {
        h.op = Op::DotCallLocals;
        return object_call(h, end);
      }
      if (op == 30 && op2 == 30 && inner(w3) && kInPlace[code_[w3]] == kIntArith) {
        h.b = register_of(ip[3]);
        if (h.b != kNoStep) {
          const std::uint16_t op3 = code_[w3];
          h.op = Op::ArithLocals;
          h.need |= std::uint64_t{1} << h.b;
          h.mask = kIntAriths[op3].mask;
          h.kind = kIntAriths[op3].op;
          h.type = kIntAriths[op3].type;
          h.style = kIntAriths[op3].style;
          h.last = w3;
          if (returns_at(w3 + length_of(w3), &last, &end)) {
            h.op = Op::ReturnArithLocals;
            h.last = last;
            return fused(h, end);
          }
          return fused(h, w3 + length_of(w3));
        }
      }
      // A local given a constant of a word-sized type.
      if (op == 285 && (k2 == kPushShort || k2 == kPushLong) && inner(w3) && word_assign_of(code_[w3]) &&
          code_[w3 + 1] == 0) {
        h.op = Op::SetLocal;
        h.k = single(w2).k;
        h.mask = word_assign_of(code_[w3]);
        h.last = w3;
        return fused(h, w3 + length_of(w3));
      }
      if (op == 285 && k2 == kIntStep && ip[3] == 0) {
        h.op = Op::StepLocal;
        h.mask = kIntSteps[op2].mask;
        h.kind = kIntSteps[op2].op;
        h.delta = (h.kind == 0 ? 1u : 0xFFFFFFFFu) & h.mask;
        h.last = w2;
        // A loop's step and test: the counter moved, then compared.
        if (inner(w3) && compare_jump(w3, h, &h.b, &end)) {
          h.op = Op::StepCompareJump;
          return fused(h, end);
        }
        return fused(h, w3);
      }
      if (op == 285 && op2 == 30 && inner(w3)) {
        h.b = register_of(ip[3]);
        std::uint32_t wa = w3;
        if (h.b != kNoStep && kInPlace[code_[w3]] == kToLongLong && code_[w3 + 1] == 1) {
          h.convert = code_[w3];
          const Widening wide = widening_of_cnv(h.convert);
          h.shift = wide.shift;
          h.flip = static_cast<std::uint32_t>(wide.flip);
          wa = w3 + length_of(w3);
        }
        const std::uint8_t ka = inner(wa) ? kInPlace[code_[wa]] : 0;
        if (h.b != kNoStep && (ka == kLongLongCompound || (ka == kIntCompound && !h.convert)) &&
            code_[wa + 1] == 0) {
          h.op = h.convert && code_[wa] == 519 ? Op::AddWidenedLocal : Op::AssignLocal;
          h.need |= std::uint64_t{1} << h.b;
          h.opcode = code_[wa];
          h.mask = ka == kIntCompound ? kIntCompounds[code_[wa]].mask : 0;
          h.kind = ka == kIntCompound ? kIntCompounds[code_[wa]].op : 0;
          h.last = wa;
          return fused(h, wa + length_of(wa));
        }
        // A local given another's value of a word-sized type.
        if (h.b != kNoStep && !h.convert && word_assign_of(code_[w3]) && code_[w3 + 1] == 0) {
          h.op = Op::CopyLocal;
          h.need |= std::uint64_t{1} << h.b;
          h.mask = word_assign_of(code_[w3]);
          h.last = w3;
          return fused(h, w3 + length_of(w3));
        }
      }
    }
  }
  if (op == 444 && class_call_at(w2)) {
    h.op = Op::ClassCall;
    return class_call(h, w, w2);
  }
  if (op == 315 && inner(w2) && word_assign_of(code_[w2]) && code_[w2 + 1] == 0) {
    Step p = single(w);
    p.op = Op::PopAssign;
    p.mask = word_assign_of(code_[w2]);
    p.last = w2;
    return fused(p, w2 + length_of(w2));
  }
  // Integer arithmetic of the two top slots returned.
  if (std::uint32_t last, end; kInPlace[op] == kIntArith && returns_at(w2, &last, &end)) {
    Step r = single(w);
    r.op = Op::ReturnArith;
    r.last = last;
    return fused(r, end);
  }
  if (dot_call_at(w)) {
    Step d = single(w);
    d.op = Op::DotCall;
    d.rel = takes_record(d.opcode);
    d.to = sites_++;
    steps_.push_back(d);
    return w2;
  }
  if (op == 45) {
    Step c = single(w);
    c.op = Op::Create;
    c.to = sites_++;
    steps_.push_back(c);
    return w2;
  }
  steps_.push_back(single(w));
  return w2;
}

Translation* Translator::make(kvstg_pool* pool, bool keepCode) {
  sweep();
  map_.assign(words_ + 1, kNoStep);
  for (std::uint32_t w = 0; w < stop_;) w = emit_at(w);
  // A call whose result SM_POP_N_TIMES takes next, alone or for an
  // assignment, carries that step out itself (shift).
  for (std::size_t i = 0; i + 1 < steps_.size(); ++i) {
    Step& c = steps_[i];
    const Step& after = steps_[i + 1];
    const bool call =
        c.op == Op::ClassCall || c.op == Op::ArithClassCall || c.op == Op::DotCall || c.op == Op::DotCallLocals;
    if (!call || after.at != c.next) continue;
    c.shift = after.op == Op::PopNPush ? 1 : after.op == Op::PopAssign ? 2 : 0;
    // The sum (difference, product) of the slot beneath and the result returned at once.
    if (c.shift == 1 && i + 2 < steps_.size() && steps_[i + 2].op == Op::ReturnArith && steps_[i + 2].at == after.next)
      c.shift = 3;
  }
  // The closing step: the code's end, or where the table loop takes over.
  Step last{};
  last.op = 2 * stop_ >= length_ ? Op::End : Op::Stop;
  last.at = last.last = last.next = stop_;
  if (stop_ <= words_) map_[stop_] = static_cast<std::uint16_t>(steps_.size());
  steps_.push_back(last);
  main_ = steps_.size();
  // The singles after them, each fused step's followed by its way back.
  for (Aside& a : aside_) {
    steps_[a.fused].alone = static_cast<std::uint32_t>(steps_.size());
    for (const Step& single : a.singles) steps_.push_back(single);
    Step back{};
    back.op = Op::Resume;
    back.at = back.last = back.next = steps_[a.fused].next;
    back.to = a.fused + 1;
    steps_.push_back(back);
  }
  if (steps_.size() >= kNoStep) return nullptr;
  // Jumps to where no step starts are left to the jump's handler, and a
  // fused jump to its singles.
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    Step& s = steps_[i];
    const bool jump = s.op == Op::Jump || s.op == Op::JumpTrue || s.op == Op::JumpFalse;
    const bool fusedJump = s.op == Op::CompareLocalJump || s.op == Op::StepCompareJump;
    if (!jump && !fusedJump) continue;
    const std::uint32_t target = s.to;
    if (!(target & 1) && target / 2 < words_ && map_[target / 2] != kNoStep) {
      s.to = map_[target / 2];
    } else {
      s.op = jump ? Op::Plain : Op::Unfused;
    }
  }
  const std::size_t words = keepCode ? words_ : 0;
  const std::size_t stepsAt = aligned<Step>(sizeof(Translation));
  const std::size_t localsAt = stepsAt + steps_.size() * sizeof(Step);
  const std::size_t mapAt = localsAt + locals_.size() * sizeof(std::uint16_t);
  const std::size_t sitesAt = aligned<CallSite>(mapAt + map_.size() * sizeof(std::uint16_t));
  const std::size_t copyAt = sitesAt + sites_ * sizeof(CallSite);
  const std::size_t size = copyAt + words * sizeof(std::uint16_t);
  if (size > 0x7FFFFFFF) return nullptr;
  void* room = pool ? kvstg_alc(nullptr, static_cast<std::uint32_t>(size), pool) : ::operator new(size, std::nothrow);
  if (!room) return nullptr;
  auto* bytes = static_cast<std::uint8_t*>(room);
  auto* t = new (room) Translation{};
  t->code = code_;
  t->codeSize = length_;
  t->steps = static_cast<std::uint32_t>(steps_.size());
  t->registers = static_cast<std::uint32_t>(locals_.size());
  t->all = t->registers >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << t->registers) - 1;
  t->sites = sites_;
  t->stays = std::none_of(steps_.begin(), steps_.end(), [](const Step& st) { return leaves_loop(st.op); });
  t->callsOnly = std::none_of(steps_.begin(), steps_.begin() + main_, [](const Step& st) {
    return leaves_loop(st.op) && st.op != Op::ClassCall && st.op != Op::ArithClassCall;
  });
  t->step = reinterpret_cast<Step*>(bytes + stepsAt);
  std::memcpy(static_cast<void*>(t->step), steps_.data(), steps_.size() * sizeof(Step));
  t->entry = t->step + map_[0];
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    Step& s = t->step[i];
    const bool jump = s.op == Op::Jump || s.op == Op::JumpTrue || s.op == Op::JumpFalse || s.op == Op::Resume ||
                      s.op == Op::CompareLocalJump || s.op == Op::StepCompareJump;
    s.target = jump ? t->step + s.to : nullptr;
  }
  t->local = reinterpret_cast<std::uint16_t*>(bytes + localsAt);
  if (!locals_.empty()) std::memcpy(t->local, locals_.data(), locals_.size() * sizeof(std::uint16_t));
  mark_leaf(*t);
  t->map = reinterpret_cast<std::uint16_t*>(bytes + mapAt);
  std::memcpy(t->map, map_.data(), map_.size() * sizeof(std::uint16_t));
  t->site = reinterpret_cast<CallSite*>(bytes + sitesAt);
  for (std::uint32_t i = 0; i < sites_; ++i) new (&t->site[i]) CallSite{nullptr};
  t->copy = keepCode ? reinterpret_cast<std::uint16_t*>(bytes + copyAt) : nullptr;
  if (keepCode && words) std::memcpy(t->copy, code_, words * sizeof(std::uint16_t));
  return t;
}

// ---------------------------------------------------------------- where translations are kept

// Translations are made one at a time: a block of a group may be first run
// by sessions of several threads at once.
std::mutex& translation_lock() {
  static std::mutex m;
  return m;
}

// The translations a session keeps for blocks without a pool, the most
// recently run last in use.
struct SessionTranslations {
  static constexpr std::size_t kKept = 32;
  std::vector<Translation*> kept;
  std::uint64_t clock = 0;
  ~SessionTranslations() {
    for (Translation* t : kept) free_translation(t);
  }
  // A translation of the heap and the site records it made.
  static void free_translation(Translation* t) {
    for (std::uint32_t i = 0; i < t->sites; ++i) {
      for (CallTarget* r = t->site[i].target.load(std::memory_order_relaxed); r;) {
        CallTarget* older = r->older;
        ::operator delete(r);
        r = older;
      }
    }
    ::operator delete(t);
  }
};

void free_kept(void* p) { delete static_cast<SessionTranslations*>(p); }

SessionTranslations& session_translations(RunContext& rc) {
  if (!rc.translations) {
    rc.translations = new SessionTranslations;
    rc.freeTranslations = free_kept;
  }
  return *static_cast<SessionTranslations*>(rc.translations);
}

bool same_code(const Translation* t, const PcodeBlock* b) {
  return t->code == b->code && t->codeSize == code_length(b);
}

// The first run's translation of a block of a group, kept in the block's
// first owned block.
[[gnu::noinline]] Translation* make_group_translation(const PcodeBlock* b) {
  auto* cell = const_cast<void**>(&b->extra[0]);
  std::lock_guard<std::mutex> hold(translation_lock());
  auto* t = static_cast<Translation*>(std::atomic_ref<void*>(*cell).load(std::memory_order_acquire));
  if (t) return same_code(t, b) ? t : nullptr;
  t = Translator(b).make(b->pool, false);
  if (t) std::atomic_ref<void*>(*cell).store(t, std::memory_order_release);
  return t;
}

// The translation of a block of a group, made on its first run.
inline Translation* group_translation(const PcodeBlock* b) {
  auto* cell = const_cast<void**>(&b->extra[0]);
  auto* t = static_cast<Translation*>(std::atomic_ref<void*>(*cell).load(std::memory_order_acquire));
  if (t && same_code(t, b)) return t;
  if (t) return nullptr;  // the block's code was changed in place: the session's own translation
  return make_group_translation(b);
}

// The session's translation of a block without a pool, checked against the code.
Translation* session_translation(RunContext& rc, const PcodeBlock* b) {
  SessionTranslations& k = session_translations(rc);
  const std::uint32_t words = code_length(b) / 2;
  for (Translation* t : k.kept) {
    if (t->block == b && same_code(t, b) && (!words || std::memcmp(t->copy, b->code, words * 2) == 0)) {
      t->used = ++k.clock;
      return t;
    }
  }
  Translation* t = Translator(b).make(nullptr, true);
  if (!t) return nullptr;
  t->block = b;
  t->used = ++k.clock;
  if (k.kept.size() >= SessionTranslations::kKept) {
    // The one run longest ago that no run of the session is in.
    auto old = k.kept.end();
    for (auto it = k.kept.begin(); it != k.kept.end(); ++it)
      if (!(*it)->running && (old == k.kept.end() || (*it)->used < (*old)->used)) old = it;
    if (old != k.kept.end()) {
      SessionTranslations::free_translation(*old);
      k.kept.erase(old);
    }
  }
  k.kept.push_back(t);
  return t;
}

// ---------------------------------------------------------------- the loop

inline void publish(RunContext& rc, ob_this* stack, std::uint32_t word, OT_EXPR_SLOT* top) {
  rc.pc = 2 * word;
  stack->exprStackTop = top;
}

// Whether the answers a class call site keeps are the ones the seams in
// force would give: the class look-ups of SM_PUSH_FUNC_CLASS are the object
// manager's own.
bool call_sites_hold() {
  const Seams& rt = seams();
  const Seams& rd = default_seams();
  const kvvm::ot::Seams& ot = kvvm::ot::seams();
  const kvvm::ot::Seams& od = kvvm::ot::default_seams();
  return rt.class_entry == rd.class_entry && rt.func_indirect == rd.func_indirect && ot.group_data == od.group_data &&
         ot.group_id == od.group_id && ot.get_const == od.get_const;
}

// Whether run_kept may run the routine of an entry, as far as the entry says.
bool kept_routine(const RoutineEntry& e) {
  return !e.isEvent && e.classEntry && e.kind <= 1 && e.codeIndex != 0xFFFF;
}

// An answer the site gives from now on: the record it keeps with the same
// answer, its stamp moved on, else a new one while the site keeps fewer
// than kSiteAnswers.
void keep(CallSite& site, const CallTarget& answer, std::uint64_t stamp, kvstg_pool* pool) {
  std::lock_guard<std::mutex> hold(translation_lock());
  // Read under the same stamp as the answer: a change of the class moves it.
  std::uint16_t groupId = OB_NO_GROUP, classWord = OB_NO_CLASS;
  const bool classKnown =
      runtime_class_ids_inline(answer.routine.classEntry, &groupId, &classWord) && groupId != OB_NO_GROUP;
  const std::uint32_t runClass =
      classKnown ? static_cast<std::uint32_t>(groupId) | (static_cast<std::uint32_t>(classWord) << 16) : 0;
  // A leaf's call is evaluated at its site only with the class of its run known.
  const bool leaf = classKnown && answer.leafRoutine;
  const OB_ROUTINE_ENTRY* const leafRoutine = leaf ? answer.leafRoutine : nullptr;
  const OB_LOOKUP_TABLE* const leafTable = leaf ? answer.leafTable : nullptr;
  const std::uint64_t leafMark = leaf ? answer.leafMark : 0;
  const PcodeBlock* const leafBlock = leaf ? answer.leafBlock : nullptr;
  CallTarget* now = site.target.load(std::memory_order_relaxed);
  std::uint32_t kept = 0;
  for (CallTarget* r = now; r; r = r->older, ++kept) {
    if (r->answers(answer) && r->runClassKnown == classKnown && r->runClass == runClass &&
        r->leafRoutine == leafRoutine && r->leafTable == leafTable && r->leafMark == leafMark &&
        r->leafBlock == leafBlock) {
      r->stamp.store(stamp, std::memory_order_release);
      return;
    }
  }
  if (kept >= kSiteAnswers) return;
  void* room = pool ? kvstg_alc(nullptr, sizeof(CallTarget), pool) : ::operator new(sizeof(CallTarget), std::nothrow);
  if (!room) return;
  auto* made = new (room) CallTarget{};
  made->older = now;
  made->loader = answer.loader;
  made->systemGroup = answer.systemGroup;
  made->currClass = answer.currClass;
  made->cls = answer.cls;
  made->objectClass = answer.objectClass;
  made->routineId = answer.routineId;
  made->rebindCheck = answer.rebindCheck;
  made->routine = answer.routine;
  made->direct = answer.direct;
  made->modeCount = answer.modeCount;
  std::memcpy(made->modes, answer.modes, sizeof made->modes);
  made->currGroup = answer.currGroup;
  made->scope = answer.scope;
  made->mode = answer.mode;
  made->made = answer.made;
  made->runClass = runClass;
  made->runClassKnown = classKnown;
  made->keptRun = kept_routine(answer.routine);
  made->leafRoutine = leafRoutine;
  made->leafTable = leafTable;
  made->leafMark = leafMark;
  made->leafBlock = leafBlock;
  made->stamp.store(stamp, std::memory_order_relaxed);
  site.target.store(made, std::memory_order_release);
}

// A class call's leaf fields (CallTarget::leafRoutine and the rest) for a
// call of count arguments: when each goes by value, the routine is declared
// in its class's group and its translation (made here if the routine has
// none yet) marks its entry step.
void fill_leaf(CallTarget& answer, std::uint32_t count) {
  if (count > answer.modeCount || !translated_runs()) return;
  for (std::uint32_t i = 0; i < count; ++i)
    if (answer.modes[i] != OB_PASS_VALUE) return;
  auto* d = static_cast<OB_TYPE_DESCRIPTOR*>(answer.routine.classEntry);
  if (!d || !answer.cls || answer.routine.declaringGroup != answer.cls->group) return;
  std::int32_t flag = 0;
  OB_ROUTINE_ENTRY* r = ob_fetch_routine(d, answer.routine.codeIndex, &flag);
  if (!r || !r->record || !r->record->inUse || !r->pcode || !r->pcode->pool || !r->locals.lookup) return;
  // An entry for each argument in the routine's table of locals.
  const OB_LOOKUP_TABLE* table = r->locals.lookup;
  if (!table->entries || std::min(table->highWater, table->allocated) < count) return;
  const Translation* t = group_translation(r->pcode);
  if (!t || !t->leafEntry) return;
  answer.leafRoutine = r;
  answer.leafTable = r->locals.lookup;
  answer.leafMark = r->locals.lookup->changes;
  answer.leafBlock = r->pcode;
}

// Fills the call site of a class call whose SM_PUSH_FUNC_CLASS just pushed
// its class: the answer invoke_routine would look up, when the call is one
// that invoke_known makes. The record comes from the block's pool (blocks of
// groups) or the heap (the session's translations).
void fill_site(ob_this* s, const RunContext& rc, const Translation& t, const Step& st, const std::uint16_t* code,
               std::uint64_t stamp, kvstg_pool* pool) {
  const auto* pushed = static_cast<const OT_EXPR_SLOT*>(s->exprStackTop) - 1;
  const auto* entry = ot_ptr<OB_TYPE_DESCRIPTOR>(&pushed->node);
  OB_RUNTIME_CLASS* cls = entry ? entry->runtimeClass : nullptr;
  if (!cls || !cls->group || cls->functionTable) return;
  const std::uint16_t* call = code + st.next;  // the class call after SM_PUSH_FUNC_CLASS
  CallTarget answer{};
  answer.loader = s->groupLoader;
  answer.systemGroup = s->systemGroup;
  answer.currClass = rc.currClass;
  answer.cls = cls;
  if (!kvvm::ob::call_routine_entry(s, cls->group->groupId, cls->classWord, call[1], &answer.routine) ||
      answer.routine.kind == 3)
    return;
  answer.direct = answer.routine.kind <= 1 && answer.routine.codeIndex != 0xFFFF && call[2] <= kDirectArguments;
  answer.modeCount =
      static_cast<std::uint8_t>(kvvm::ob::passing_modes(answer.routine, answer.modes, kDirectArguments));
  if (answer.direct) fill_leaf(answer, call[2]);
  keep(t.site[st.to], answer, stamp, pool);
}

// Whether the door may run a kept site's routine by run_kept: a function
// (not an event) whose entry names its routine (keptRun, answered when the
// site kept it), while nothing traces the call or its lines, no breakpoint
// or watch list exists, no run is pending and routines run translated. Else
// dispatch and rt_run_pcode choose.
// watched: the recorder and debugger list seams are their defaults, as the
// run's seam answer says.
[[gnu::always_inline]] inline bool runs_kept(ob_this* s, const RunContext& rc, const CallTarget& t, bool watched) {
  if (!t.keptRun || !translated_runs()) return false;
  if (kvvm::trace::wants(s, 1) || (s->trace && s->trace->active)) return false;
  // The seams' defaults read inline: without a debug state the debugger has no lists.
  if (watched) [[likely]] {
    if (s->profilingTrace && s->tracingActive && seams().recorder_wants_lines(s)) return false;
    if (s->mode == OB_MODE_PENDING_RUN) return false;
    return !rc.debug || !debugger_lists(s);
  }
  const Seams& sm = seams();
  const bool recording = sm.recorder_on == session_recorder_on ? s->profilingTrace && s->tracingActive
                                                                : sm.recorder_on(s);
  if (recording && sm.recorder_wants_lines(s)) return false;
  if (s->mode == OB_MODE_PENDING_RUN) return false;
  if (sm.debugger_lists == debugger_lists) return !rc.debug || !debugger_lists(s);
  return !sm.debugger_lists(s);
}

// What the seams in force let a run's calls skip. A run asks at its first
// call (a run that makes none, a leaf of a recursion, never asks); a run that
// a kept call of another run started takes that run's answer, since no seam
// table is changed under a running call: the caller goes on with its answer
// after the call as well.
struct SeamUse {
  // The answers the class call sites keep are the ones the seams would give.
  bool hold;
  // A direct call gives the routine's entry to the door as run_routine
  // does when the door's routine-entry seam is the object manager's own.
  bool direct;
  // The door opens, runs and closes a direct call's routine without its
  // seams while they are the object manager's own.
  bool own;
  // An object call's kept answer skips the object manager's static invoke
  // and class look-ups: only while they are its own.
  bool dots;
  // A creation by name's kept class skips its look-ups: while the class
  // seams the creation reads are the object manager's own.
  bool creates;
  // The window layer's suspension seam is its default, which answers that
  // nothing is suspended: a direct call does not ask it. The window layer
  // binds its own in the product; that one is asked by every call.
  bool unsuspended;
  // The recorder's and the debugger lists' seams are their defaults: a
  // direct call reads what they read inline.
  bool watched;
  // The class-entry seam is its default: a kept call site's class of the
  // run stands for the seam's answer.
  bool ownIds;
  // A class call site may evaluate a call of a leaf in place of the call
  // (leaf_call): the door is the object manager's own, the suspension,
  // class-entry and variable seams their defaults.
  bool leaves;
};

[[gnu::noinline]] SeamUse seam_use() {
  SeamUse a{};
  a.hold = call_sites_hold();
  a.direct = a.hold && call_seams().routine_entry == kvvm::ob::call_routine_entry;
  a.own = a.direct && own_door();
  const bool ownClasses = kvvm::ob::seams().class_indirect == kvvm::ob::default_seams().class_indirect;
  a.dots = a.hold && kvvm::ob::seams().invoke_static == kvvm::ob::invoke_routine && ownClasses;
  a.creates = a.hold && ownClasses;
  a.unsuspended = call_seams().suspended == default_call_seams().suspended;
  a.watched = seams().recorder_on == session_recorder_on && seams().debugger_lists == debugger_lists;
  a.ownIds = seams().class_entry_ids == runtime_class_ids;
  a.leaves = a.own && a.unsuspended && a.ownIds && seams().local_var == innermost_local_var;
  return a;
}

// seam_use's answer in into, for a run's first call: apart from the loop.
[[gnu::noinline]] const SeamUse* ask_seam_use(SeamUse* into) {
  *into = seam_use();
  return into;
}

// Armed: the run's jump buffer is published in task slot 0. A run that is
// not arms it (armed_steps) before a step that may leave the loop's own
// code, and goes on from that step; the armed form has no such check.
// Calls: a run that is not armed makes its kept class calls unarmed (a
// translation whose only such steps are class calls); without it every
// class call arms first, and the run has none of their unarmed code.
template <bool Armed = true, bool Calls = false>
std::uint32_t run_steps(ob_this* s, RunContext& rc, const PcodeBlock* b, ob_this* stack, OT_EXPR_SLOT* result,
                        const Translation& t);

// What a run answers when control came back to the jump buffer it armed.
constexpr std::uint32_t kJumpedBack = 2;

// The steps from the published program counter on, with the run's jump
// buffer published in task slot 0 (of the thread's slots, given) and armed.
[[gnu::noinline]] std::uint32_t armed_steps(ob_this* s, RunContext& rc, const PcodeBlock* b, ob_this* stack,
                                            OT_EXPR_SLOT* result, const Translation& t, TaskSlots& slots) {
  RunJump jump;
  slots.task[0] = &jump;
  if (setjmp(jump.buffer) != 0) return kJumpedBack;
  return run_steps<true>(s, rc, b, stack, result, t);
}
std::uint32_t armed_steps(ob_this* s, RunContext& rc, const PcodeBlock* b, ob_this* stack, OT_EXPR_SLOT* result,
                          const Translation& t) {
  return armed_steps(s, rc, b, stack, result, t, task_slots());
}

// table_loop likewise.
[[gnu::noinline]] std::uint32_t armed_table(ob_this* s, RunContext& rc, const PcodeBlock* b, ob_this* stack,
                                            OT_EXPR_SLOT* result) {
  RunJump jump;
  task_slots().task[0] = &jump;
  if (setjmp(jump.buffer) != 0) return kJumpedBack;
  return table_loop(s, rc, b, stack, result);
}

// translated_loop likewise.
[[gnu::noinline]] std::uint32_t armed_loop(ob_this* s, RunContext& rc, const PcodeBlock* b, ob_this* stack,
                                           OT_EXPR_SLOT* result, TaskSlots& slots) {
  RunJump jump;
  slots.task[0] = &jump;
  if (setjmp(jump.buffer) != 0) return kJumpedBack;
  return translated_loop(s, rc, b, stack, result);
}

// A local's record as the variable seam gives it: while the seam is its
// default, the object manager's answer read inline.
[[gnu::always_inline]] inline OT_DATA_NODE* local_record(ob_this* s, std::uint16_t index, std::uint16_t* groupId) {
  const auto read = seams().local_var;
  if (read == innermost_local_var) [[likely]]
    return kvvm::ob::innermost_local_inline(s, index, groupId);
  return read(s, index, groupId);
}
// local_record out of the loop, for the uncommon answers of a fused step's
// first look-up: the loop keeps nothing of its inline look-up's reads for it.
[[gnu::noinline, gnu::cold]] OT_DATA_NODE* asked_local_record(ob_this* s, std::uint16_t index, std::uint16_t* groupId) {
  return local_record(s, index, groupId);
}

// The translated loop of a kept call's run, as rt_run_pcode's untraced run
// makes it, with the run's jump buffer published in task slot 0 and armed
// before anything but the loop's own code runs. A routine whose steps all
// stay in the loop (pushes, pops, jumps, arithmetic and comparisons in
// place, the return: a leaf such as a getter) reaches no code that could
// read the slot or jump to it, so its run arms the buffer only if an
// uncommon case takes a step to its handler. kJumpedBack when control came
// back to the buffer.
[[gnu::always_inline]] inline std::uint32_t guarded_steps(ob_this* s, RunContext& rc, const PcodeBlock* b,
                                                          ob_this* stack, OT_EXPR_SLOT* result, TaskSlots& slots) {
  // translated_loop's way to a block of a group's translation, taken here.
  if (b->pool && !rc.pendingException && !s->haltFlag) {
    if (Translation* t = group_translation(b)) {
      // A variable seam other than the object manager's own is code outside the loop too.
      if (seams().local_var == innermost_local_var) {
        if (t->stays) return run_steps<false>(s, rc, b, stack, result, *t);
        if (t->callsOnly) return run_steps<false, true>(s, rc, b, stack, result, *t);
      }
      return armed_steps(s, rc, b, stack, result, *t, slots);
    }
  }
  return armed_loop(s, rc, b, stack, result, slots);
}

// A run owes its jump buffer from its start until its first nested run
// ends: the end of any run sets task slot 0 to null, and the outer run goes
// on without a published buffer. A run that is not armed and owes it (its
// owes word set) arms before a step that may leave the loop's own code; a
// class call that runs kept does not: up to the callee's own run it runs
// only this system's code. What may run other code while the caller still
// owes, a failure raised or a call's end whose callee never ran its loop,
// runs under a buffer published and armed for the caller (run_armed), and
// a jump back to it ends the caller's run as a jump to its own would.

// What run_kept answers when control came back to the buffer run_armed
// published: nothing after the jump was done.
constexpr std::uint32_t kKeptJumpedBack = 0x100;
// Added to run_kept's answer for an owing caller that still owes.
constexpr std::uint32_t kKeptOwes = 0x200;
// direct_call's answers to an owing caller beside 1 and 0: the caller arms
// and makes the step again (nothing was done); the calling run ends as
// jumped; added to 1 or 0, the caller still owes.
constexpr std::int32_t kCallNotMade = -1;
constexpr std::int32_t kCallJumpedBack = 2;
constexpr std::int32_t kCallOwes = 4;

// Runs f with a buffer published in task slot 0 and armed in place of the
// calling run's: -1 when control came back to it, else whether the caller
// still owes. A run that began and ended in f left the slot null, as the
// caller's own buffer would be now: the caller owes nothing more. Else the
// slot gets back what it held.
template <typename F>
[[gnu::noinline]] int run_armed(F& f) {
  RunJump jump;
  TaskSlots& slots = task_slots();
  void* const before = slots.task[0];
  slots.task[0] = &jump;
  if (setjmp(jump.buffer) != 0) return -1;
  f();
  if (slots.task[0] != &jump) return 0;
  slots.task[0] = before;
  return 1;
}

// The door's run of a kept site's routine when runs_kept holds: what
// dispatch, its run of a script routine through the object manager's own
// seams and rt_run_pcode do, step for step, in one activation: the call
// record and the call level, the routine opened with its arguments, its
// group current, the run set up, its translation run and the run given
// back, the routine closed. RT_CALL_RAN, RT_CALL_NOTHING or RT_CALL_FAILED;
// for an owing caller (owing) with kKeptOwes added while it still owes (the
// routine's run ran no loop), or kKeptJumpedBack when control came back to
// run_armed's buffer.
template <bool Owing = false, bool Door = false>
std::uint32_t run_kept(ob_this* s, RunContext& rc, std::uint16_t gid, std::uint16_t routineId, OT_DATA_NODE* args,
                       std::uint32_t count, void* instance, const RoutineEntry& e, const std::uint32_t* runClass);

// run_kept's end: the group turned back, the routine closed, the call level
// and the call record given back. With Door (the door's own call of a kept
// entry), a level's end asks for no collection that would not start, as
// the door's dispatch does.
template <bool Door = false>
[[gnu::always_inline]] inline std::uint32_t end_kept(ob_this* s, RunContext& rc, const PcodeBlock* block,
                                                     const kvvm::ob::DoorTurn& turn, std::uint16_t gid,
                                                     std::int32_t r, std::uint16_t routineId,
                                                     kvvm::ot::SessionState& calls) {
  std::uint32_t ran = RT_CALL_NOTHING;
  if (block) {
    if (turn.group) kvvm::ob::turn_group_back(s, turn.group, gid, turn.kept);
    // The debugger hears of watches on the routine's locals while they still live.
    if (rc.debug && debugger_lists(s)) rt_dbg_watch_scope_end(s);
    kvvm::ob::close_door_activation(s);
    ran = r < 0 ? RT_CALL_FAILED : RT_CALL_RAN;
  }
  if (s->callLevel == 0) {
    if (s->exprStackBase) s->exprStackTop = s->exprStackBase;
    if (routineId > 1) call_seams().collect_garbage(s, 0);
  } else {
    s->callLevel--;
    if (s->callLevel == 0 || (!rc.levelStack.empty() && s->callLevel == rc.levelStack.back())) {
      if constexpr (Door) {
        if (rc.pendingException || call_seams().collect_garbage != run_collection || !ob_collection_idle(s))
          hit_level_0(s, rc);
      } else {
        hit_level_0(s, rc);
      }
    }
  }
  kvvm::ot::pop_call_record(s, calls);
  return ran;
}

// end_kept for a caller that still owes its buffer: the close may free what
// the routine held, and a level's end collects.
[[gnu::noinline, gnu::cold]] std::uint32_t end_kept_owed(ob_this* s, RunContext& rc, const PcodeBlock* block,
                                                         const kvvm::ob::DoorTurn& turn, std::uint16_t gid,
                                                         std::int32_t r, std::uint16_t routineId,
                                                         kvvm::ot::SessionState& calls) {
  std::uint32_t ran = RT_CALL_NOTHING;
  auto f = [&] { ran = end_kept(s, rc, block, turn, gid, r, routineId, calls); };
  const int owes = run_armed(f);
  return owes < 0 ? kKeptJumpedBack : owes ? ran | kKeptOwes : ran;
}

template <bool Owing, bool Door>
std::uint32_t run_kept(ob_this* s, RunContext& rc, std::uint16_t gid, std::uint16_t routineId, OT_DATA_NODE* args,
                       std::uint32_t count, void* instance, const RoutineEntry& e, const std::uint32_t* runClass) {
  kvvm::ot::SessionState& calls = kvvm::ot::push_call_record(s, instance);
  s->callLevel++;
  // The routine opened, its line written and its group turned to in one
  // (the turn is read only once a block answered).
  kvvm::ob::DoorTurn turn;
  const PcodeBlock* block = kvvm::ob::open_kept_call(s, args, count, e, gid, &turn);
  std::int32_t r = 0;
  bool looped = false;
  if (block) {
    r = run_block(s, rc, e.classEntry, block, [&](ob_this* stack, OT_EXPR_SLOT* result, bool* jumped, TaskSlots& slots) {
          // The run's end sets task slot 0 to null: the caller owes nothing more.
          if constexpr (Owing) looped = true;
          const std::uint32_t status = guarded_steps(s, rc, block, stack, result, slots);
          if (status != kJumpedBack) [[likely]]
            return status;
          *jumped = true;
          return std::uint32_t{1};
        }, runClass);
  }
  if constexpr (Owing) {
    if (!looped) [[unlikely]]
      return end_kept_owed(s, rc, block, turn, gid, r, routineId, calls);
  }
  return end_kept<Door>(s, rc, block, turn, gid, r, routineId, calls);
}

// A failure raised for a caller that still owes its buffer (direct_call):
// 0, with kCallOwes added while it still owes, or kCallJumpedBack.
[[gnu::noinline, gnu::cold]] std::int32_t raise_owed(ob_this* s, std::int32_t code, OB_OBJECT_LOCAL* instance) {
  auto f = [&] {
    if (!instance)
      call_failure(s, code);
    else
      kvvm::ob::static_call_error(s, code);
  };
  const int owes = run_armed(f);
  return owes < 0 ? kCallJumpedBack : owes ? kCallOwes : 0;
}

// A call through a kept site of a script routine with code: what
// invoke_known, run_routine and routine_exec do for it, with the routine's
// entry and passing modes from the site. For an object call the instance is
// held for the call and a failure is reported as the instance's static
// invoke reports it. 1, or 0 with the failure raised. A caller that is not
// armed and owes its buffer says so (owing): the call then answers
// kCallNotMade unless it runs kept, kCallOwes added while the caller still
// owes, or kCallJumpedBack.
template <bool Owing = false>
std::int32_t direct_call(ob_this* s, RunContext& rc, const CallTarget& t, std::uint16_t routine, std::uint16_t count,
                         const SeamUse& use, OB_OBJECT_LOCAL* instance = nullptr) {
  const bool own = use.own;
  bool owing = Owing;
  if constexpr (Owing) {
    if (!(own && runs_kept(s, rc, t, use.watched))) [[unlikely]]
      return kCallNotMade;
  }
  auto failed = [&](std::int32_t code) {
    if (Owing && owing) [[unlikely]]
      return raise_owed(s, code, instance);
    if (!instance) return call_failure(s, code);
    kvvm::ob::static_call_error(s, code);
    return 0;
  };
  OT_DATA_NODE values[kDirectArguments];
  const auto* args = static_cast<const OT_EXPR_SLOT*>(s->exprStackTop) - count;
  for (std::uint32_t i = 0; i < count; ++i) values[i] = args[i].node;
  // A value passed by value fits unless it is a reference packet; the other modes are asked.
  for (std::uint32_t i = 0; i < count && i < t.modeCount; ++i) {
    const bool byValue = t.modes[i] == OB_PASS_VALUE && (values[i].style & OT_STYLE_REFKIND) != OT_STYLE_REFPKT;
    if (!byValue && !kvvm::ob::mode_fits(values[i], t.modes[i], false)) return failed(OB_E_FAIL);
  }
  OB_RUNTIME_CLASS* cls = t.cls ? t.cls : t.objectClass;
  void* hold = instance;
  if (instance) instance->ob_reflist_hold(&hold);
  std::uint32_t ran;
  {
    // Built in place: a jump back to run_armed's buffer passes over its end,
    // as a jump to the caller's own buffer would.
    alignas(CallScope) unsigned char room[sizeof(CallScope)];
    CallScope* scope = new (room) CallScope(s, rc, 0, use.unsuspended);
    // An owing caller's call read runs_kept just before: nothing since (the
    // arguments' copy and check, the scope's halt and suspension words)
    // changes what it reads.
    ran = own && (Owing || runs_kept(s, rc, t, use.watched))
              ? run_kept<Owing>(s, rc, cls->group->groupId, routine, count ? values : nullptr, count, instance,
                                t.routine, t.runClassKnown && use.ownIds ? &t.runClass : nullptr)
              : dispatch(s, rc, cls->group->groupId, cls->classWord, routine, count ? values : nullptr, count,
                         instance, t.routine, t.routine.isEvent ? 2 : 1, own);
    if constexpr (Owing) {
      if (ran & (kKeptJumpedBack | kKeptOwes)) [[unlikely]] {
        if (ran == kKeptJumpedBack) return kCallJumpedBack;
        ran &= ~kKeptOwes;
      } else {
        owing = false;
      }
    }
    scope->~CallScope();
  }
  if (instance) instance->ob_reflist_let_go(&hold);
  // A routine that ran answers 0 (ran_answer's first case, read inline).
  std::int32_t answer = ran == RT_CALL_RAN ? 0 : kvvm::ob::ran_answer(ran, t.routine);
  if (answer >= 0 && s->stopFlag) answer = OB_E_FAIL;
  if (answer < 0) return failed(answer);
  return Owing && owing ? 1 + kCallOwes : 1;
}

// direct_call from a translated run, whose seam answer the runs inside the
// call take (rc.keptSeams holds it for the call). The call is the stack
// session's: its run context is the run's own (given) when the run's
// session is the stack's.
[[gnu::always_inline]] inline std::int32_t direct_call_of_run(ob_this* s, RunContext& own, ob_this* stack,
                                                              const SeamUse& seams, const CallTarget& t,
                                                              std::uint16_t routine, std::uint16_t count,
                                                              OB_OBJECT_LOCAL* instance = nullptr,
                                                              bool owing = false) {
  RunContext& rc = stack == s ? own : run_context(stack);
  rc.keptSeams = &seams;
  const std::int32_t made = owing ? direct_call<true>(stack, rc, t, routine, count, seams, instance)
                                  : direct_call<false>(stack, rc, t, routine, count, seams, instance);
  rc.keptSeams = nullptr;
  return made;
}

// A class call of a leaf evaluated at its site (defined after the loops' code).
bool leaf_call(ob_this* s, RunContext& rc, const SeamUse& u, const CallTarget& k, std::uint16_t count,
               const OT_EXPR_SLOT* top);

// A FieldAssign step carried out at once; false, with nothing done, for a
// value or an object that the handlers would take another way. Apart from
// the loop, whose locals it would crowd.
[[gnu::noinline]] bool field_assign(ob_this* s, const Step& st, OT_DATA_NODE* const* record) {
  OT_EXPR_SLOT v{};
  if (st.rel == 0) {
    v.node = st.k;
  } else if (st.rel == 1) {
    v.node = *record[st.b];
  } else {
    if (!field_value_in_place(s, *record[st.a], st.field, &v.node)) return false;
    put_int_arith(&v, st.k, {st.mask, st.kind, st.type, st.style});
  }
  return field_assign_in_place(s, *record[st.a], st.delta, st.opcode, v.node);
}

template <typename Kept>
class Running {
 public:
  explicit Running(Kept* t) : t_(t) {
    if (t_) ++t_->running;
  }
  ~Running() {
    if (t_) --t_->running;
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  Kept* t_;
};

// The run over the steps. As in the plain loop, the program counter (here
// the step) and the stack top live in locals and are written back before
// anything else may look at them; opcodes carried out in place neither raise
// nor halt; a local's record, once the variable seam gave it, is kept until
// the next handler runs (a class call through a kept site and an assignment
// through a packet keep them: they leave this routine's frame where it
// was). A handler that moves the program counter where no step starts
// leaves the rest of the run to the table loop.
template <bool Armed, bool Calls>
[[gnu::noinline]] std::uint32_t run_steps(ob_this* s, RunContext& rc, const PcodeBlock* b, ob_this* stack,
                                          OT_EXPR_SLOT* result, const Translation& t) {
  // The block's code, the steps and the code's length are read where a
  // step needs them: in locals, every run would set them up and the loop
  // keep them on its frame.
  // How the run's calls may use their sites: the seams' answer, asked at
  // the run's first call (or the calling run's). Only the steps that have a
  // site ask.
  // Inside a kept call the calling run's answer holds (rc.keptSeams);
  // else it is asked for once, apart: each call reads it inline.
  const SeamUse* use = nullptr;
  SeamUse asked;
  auto site_use = [&]() __attribute__((always_inline)) -> const SeamUse& {
    if (!use) [[unlikely]] {
      const auto* given = static_cast<const SeamUse*>(rc.keptSeams);
      use = given ? given : ask_seam_use(&asked);
    }
    return *use;
  };
  OT_DATA_NODE* record[kRegisters];
  std::uint16_t group[kRegisters];
  std::uint64_t known = 0;
  auto* top = static_cast<OT_EXPR_SLOT*>(stack->exprStackTop);
  std::uint32_t status = 1;
  // Not armed: whether the run still owes its buffer (no nested run ended yet).
  bool owes = !Armed;
  const void* resume = nullptr;  // the known form of a fused step that learns its first register
  const Step* st = t.entry;
  if (const std::uint32_t w = rc.pc / 2) [[unlikely]] {
    if (w >= t.codeSize / 2 || t.map[w] == kNoStep) {
      if constexpr (!Armed) return armed_steps(s, rc, b, stack, result, t);
      return table_loop(s, rc, b, stack, result);
    }
    st = t.step + t.map[w];
  }
  // Two tables: while every register's record is known the fused steps
  // skip their check.
  static const void* const kChecked[] = {
      &&l_end, &&l_stop, &&l_plain, &&l_push_const, &&l_pop, &&l_jump, &&l_jump_true, &&l_jump_false, &&l_return,
      &&l_push_local, &&l_push_local_lv, &&l_int_compare, &&l_to_longlong, &&l_int_step, &&l_int_compound,
      &&l_int_arith, &&l_longlong_compound, &&l_pop_n_push, &&l_assign_word, &&l_assign_through, &&l_compare_local,
      &&l_compare_local_jump, &&l_step_local, &&l_step_compare_jump, &&l_assign_local, &&l_add_widened_local,
      &&l_arith_local_const, &&l_arith_locals, &&l_class_call, &&l_class_call_fill, &&l_dot_call, &&l_create, &&l_field_local,
      &&l_set_local, &&l_field_assign, &&l_copy_local, &&l_unfused, &&l_jump, &&l_store_return,
      &&l_return_local, &&l_return_arith, &&l_return_arith_const, &&l_return_arith_locals, &&l_arith_class_call,
      &&l_pop_assign, &&l_dot_call_locals,
  };
  static const void* const kKnown[] = {
      &&l_end, &&l_stop, &&l_plain, &&l_push_const, &&l_pop, &&l_jump, &&l_jump_true, &&l_jump_false, &&l_return,
      &&l_push_local_known, &&l_push_local_known, &&l_int_compare, &&l_to_longlong, &&l_int_step, &&l_int_compound,
      &&l_int_arith, &&l_longlong_compound, &&l_pop_n_push, &&l_assign_word, &&l_assign_through,
      &&l_compare_local_known, &&l_compare_local_jump_known, &&l_step_local_known, &&l_step_compare_jump_known,
      &&l_assign_local_known, &&l_add_widened_local_known, &&l_arith_local_const_known, &&l_arith_locals_known,
      &&l_class_call, &&l_class_call_fill, &&l_dot_call, &&l_create, &&l_field_local_known, &&l_set_local_known,
      &&l_field_assign_known, &&l_copy_local_known, &&l_unfused, &&l_jump, &&l_store_return,
      &&l_return_local_known, &&l_return_arith, &&l_return_arith_const_known, &&l_return_arith_locals_known,
      &&l_arith_class_call_known, &&l_pop_assign, &&l_dot_call_locals_known,
  };
  static_assert(sizeof kChecked / sizeof kChecked[0] == static_cast<std::size_t>(Op::Count));
  static_assert(sizeof kKnown / sizeof kKnown[0] == static_cast<std::size_t>(Op::Count));
  // The registers the first step reads, looked up before it as its learn
  // would look them up there (nothing runs in between): the object
  // manager's common answer only, which sees nothing of the run. A register
  // it does not answer stays unknown, for the step's learn and its singles.
  const std::uint64_t all = t.all;
  if (const std::uint64_t need = st->need) [[likely]] {
    std::uint16_t g;
    std::uint32_t count;
    OB_LOOKUP_TABLE* table =
        seams().local_var == innermost_local_var ? kvvm::ob::innermost_locals_common(s, &g, &count) : nullptr;
    auto take = [&](int r) __attribute__((always_inline)) {
      const std::uint16_t index = t.local[r];
      if (index >= count) [[unlikely]]
        return;
      OB_LOOKUP_ENTRY& e = table->entries[index];
      if (kvvm::ob::ref_kind(e.value.style) == kvvm::ob::kRefGlobalIndirect) [[unlikely]]
        return;
      record[r] = &e.value;
      group[r] = g;
      known |= std::uint64_t{1} << r;
    };
    if (table) [[likely]] {
      // Most steps read one register: the others apart.
      take(__builtin_ctzll(need));
      if (std::uint64_t rest = need & (need - 1)) [[unlikely]] {
        do {
          take(__builtin_ctzll(rest));
          rest &= rest - 1;
        } while (rest);
      }
    }
  }
  const void* const* labels = known == all ? kKnown : kChecked;
#define KV_NEXT() goto* labels[static_cast<std::uint8_t>(st->op)]
#define KV_KNOWN(r) ((known >> (r)) & 1)
#define KV_ALL_KNOWN() ((known & st->need) == st->need)
#define KV_SINGLES()         \
  do {                       \
    st = t.step + st->alone; \
    KV_NEXT();               \
  } while (0)
// A fused step whose registers are not all known: its first push asks the
// variable seam (learn), then the step goes on as known, or by its singles.
#define KV_KNOWN_OR_LEARN(known)        \
  do {                                  \
    if (!KV_ALL_KNOWN()) [[unlikely]] { \
      resume = &&known;                 \
      goto learn;                       \
    }                                   \
  } while (0)
// A step that may leave the loop's own code, in a run whose buffer is not
// armed and still owed: the run goes on from the step with its buffer armed.
#define KV_ARM()                                        \
  do {                                                  \
    if constexpr (!Armed) {                             \
      if (owes) {                                       \
        publish(rc, stack, st->at, top);                \
        return armed_steps(s, rc, b, stack, result, t); \
      }                                                 \
    }                                                   \
  } while (0)
#define KV_FORGET()                   \
  do {                                \
    known = 0;                        \
    labels = all ? kChecked : kKnown; \
  } while (0)
  KV_NEXT();

l_end:
  publish(rc, stack, st->at, top);
  return 1;
l_stop:
  KV_ARM();
  publish(rc, stack, st->at, top);
  return table_loop(s, rc, b, stack, result);
l_return:
  rc.returnFlag = 1;
  publish(rc, stack, st->next, top);
  return 1;
l_push_const:
  top->flags = 0;
  top->node = st->k;
  ++top;
  ++st;
  KV_NEXT();
l_pop:
  --top;
  ++st;
  KV_NEXT();
l_jump:
  st = st->target;
  KV_NEXT();
l_jump_true:
  --top;
  st = jumps_on_true(top) ? st->target : st + 1;
  KV_NEXT();
l_jump_false:
  --top;
  st = jumps_on_false(top) ? st->target : st + 1;
  KV_NEXT();
l_push_local:
l_push_local_lv: {
  const std::uint16_t r = st->a;
  if (!KV_KNOWN(r)) [[unlikely]] {
    // As the handler: the seam sees the run as a handler would.
    std::uint16_t g = OB_NO_GROUP;
    publish(rc, stack, st->next, top);
    OT_DATA_NODE* found = local_record(s, t.local[r], &g);
    if (found) {
      if (st->op == Op::PushLocal) put_var(top++, found, g);
      else put_var_lv(top++, found, g);
      if (!rc.pendingException && !s->haltFlag) [[likely]] {
        record[r] = found;
        group[r] = g;
        known |= std::uint64_t{1} << r;
        if (known == all) labels = kKnown;
        ++st;
        KV_NEXT();
      }
      stack->exprStackTop = top;
    }
    status = found ? 1 : 0;
    KV_FORGET();
    goto handled;
  }
}
l_push_local_known: {
  const std::uint16_t r = st->a;
  if (st->op == Op::PushLocal) put_var(top++, record[r], group[r]);
  else put_var_lv(top++, record[r], group[r]);
  ++st;
  KV_NEXT();
}
l_int_compare:
  put_int_compare(top - 2, top - 1, {static_cast<IntCompare>(st->kind), st->rel});
  --top;
  ++st;
  KV_NEXT();
l_to_longlong:
  put_cnv_to_longlong(top - st->b, st->opcode);
  ++st;
  KV_NEXT();
l_int_step:
  --top;
  if (auto* c = ot_ptr<OT_DATA_NODE>(&top->node)) put_int_step(c, {st->mask, st->kind});
  ++st;
  KV_NEXT();
l_int_compound:
  top -= 2;
  if (auto* c = ot_ptr<OT_DATA_NODE>(&top->node)) put_int_compound(c, top + 1, {st->mask, st->kind});
  ++st;
  KV_NEXT();
l_int_arith:
  put_int_arith(top - 2, top - 1, {st->mask, st->kind, st->type, st->style});
  --top;
  ++st;
  KV_NEXT();
l_longlong_compound:
  if (!longlong_compound_in_place(ot_ptr<OT_DATA_NODE>(&(top - 2)->node), top - 1, st->opcode)) goto l_plain;
  top -= 2;
  ++st;
  KV_NEXT();
l_pop_n_push: {
  top -= st->b;
  *top = *result;
  const OT_DATA_NODE& n = top->node;
  if (!ot_is_array(&n) && (n.type == OT_DOUBLE || n.type == OT_DECIMAL || n.type == OT_LONGLONG) &&
      n.value == ot_word(result->room))
    top->node.value = ot_word(top->room);
  ++top;
  ++st;
  KV_NEXT();
}
l_store_return: {
  // A whole number or a boolean (or any null or array) goes to the return
  // slot as the handler's ot_set_return_from_slot puts it: as it stands.
  const OT_EXPR_SLOT* v = top - 1;
  if (!returns_as_is(v->node)) goto l_plain;
  --top;
  if (auto* slot = kvvm::ot::return_slot(s)) {
    slot->groupId = v->groupId;
    slot->node = v->node;
    kvvm::ot::state(s).returnSet = 1;
  }
  ++st;
  KV_NEXT();
}
// SM_POP_N_TIMES and a word-sized assignment of the result it pushes (a
// whole number, which the pop pushes as it stands), else by the singles.
l_pop_assign: {
  if (!whole_word(result->node)) [[unlikely]] {
    KV_SINGLES();
  }
  top -= st->b;
  if (auto* c = ot_ptr<OT_DATA_NODE>(&(top - 1)->node)) put_word_assign(c, result->node, st->mask);
  --top;
  ++st;
  KV_NEXT();
}
l_assign_word:
  top -= 2;
  if (auto* c = ot_ptr<OT_DATA_NODE>(&top->node)) put_word_assign(c, top[1].node, st->mask);
  ++st;
  KV_NEXT();
l_compare_local: {
  KV_KNOWN_OR_LEARN(l_compare_local_known);
l_compare_local_known:
  const OT_DATA_NODE& v = *record[st->a];
  const auto kind = static_cast<IntCompare>(st->kind);
  const bool value = int_relation(int_operand(v, kind), int_operand(st->k, kind), st->rel);
  const bool null = ot_is_null(&v) || ot_is_null(&st->k);
  top->node = {value ? 1u : 0u, static_cast<std::uint16_t>(0x0500 | (null ? OT_STYLE_NULL : 0)), OT_BOOLEAN};
  top->groupId = group[st->a];
  top->flags = 0;
  ++top;
  ++st;
  KV_NEXT();
}
// The fused comparison and jump on the local of register r. Each way on has
// its own branch: a step chosen by a conditional move would put the next
// step's reads on the comparison's path. A null local, the uncommon case,
// is tested apart, so the common way runs straight on.
#define KV_COMPARE_JUMP(r)                                                                                  \
  do {                                                                                                      \
    const OT_DATA_NODE& v = *record[r];                                                                     \
    const bool inside =                                                                                     \
        static_cast<std::uint64_t>(ordered(v.value, st->shift, st->flip)) - st->range.lo <= st->range.span; \
    if (ot_is_null(&v)) [[unlikely]] {                                                                      \
      if (st->onNull) {                                                                                     \
        st = st->target;                                                                                    \
        KV_NEXT();                                                                                          \
      }                                                                                                     \
    } else if (inside == st->inside) {                                                                      \
      st = st->target;                                                                                      \
      KV_NEXT();                                                                                            \
    }                                                                                                       \
    ++st;                                                                                                   \
  } while (0)
l_compare_local_jump:
  KV_KNOWN_OR_LEARN(l_compare_local_jump_known);
l_compare_local_jump_known:
  KV_COMPARE_JUMP(st->a);
  KV_NEXT();
l_step_local:
  KV_KNOWN_OR_LEARN(l_step_local_known);
l_step_local_known:
  step_in_place(record[st->a], st->mask, st->delta);
  ++st;
  KV_NEXT();
l_step_compare_jump:
  KV_KNOWN_OR_LEARN(l_step_compare_jump_known);
l_step_compare_jump_known:
  step_in_place(record[st->a], st->mask, st->delta);
  KV_COMPARE_JUMP(st->b);
  KV_NEXT();
#undef KV_COMPARE_JUMP
l_assign_local: {
  KV_KNOWN_OR_LEARN(l_assign_local_known);
l_assign_local_known:
  OT_DATA_NODE* c = record[st->a];
  if (st->mask) {
    put_int_compound(c, *record[st->b], {st->mask, st->kind});
  } else {
    OT_EXPR_SLOT v;
    put_var(&v, record[st->b], group[st->b]);
    if (st->convert) put_cnv_to_longlong(&v, st->convert);
    // Its uncommon cases (an overflow, a null) by the singles, the handler last.
    if (!longlong_compound_in_place(c, &v, st->opcode)) [[unlikely]] {
      KV_SINGLES();
    }
  }
  ++st;
  KV_NEXT();
}
l_add_widened_local: {
  // A longlong local holding its own block, plus an integer local widened:
  // what SM_ADDASSIGN_LONGLONG does in place; a null, another record or an
  // overflow by the singles.
  KV_KNOWN_OR_LEARN(l_add_widened_local_known);
l_add_widened_local_known:
  OT_DATA_NODE* c = record[st->a];
  const OT_DATA_NODE* v = record[st->b];
  std::int64_t sum;
  if (c->type != OT_LONGLONG ||
      (c->style & (OT_STYLE_NULL | OT_STYLE_ARRAY | OT_STYLE_STORAGE)) != OT_STORE_POINTER || !c->value ||
      ot_is_null(v)) [[unlikely]] {
    KV_SINGLES();
  }
  {
    std::int64_t held;
    std::memcpy(&held, reinterpret_cast<const void*>(c->value), 8);
    if (__builtin_add_overflow(held, ordered(v->value, st->shift, st->flip) + static_cast<std::int64_t>(st->flip), &sum)) [[unlikely]] {
      KV_SINGLES();
    }
    std::memcpy(reinterpret_cast<void*>(c->value), &sum, 8);
  }
  ++st;
  KV_NEXT();
}
l_arith_local_const:
  KV_KNOWN_OR_LEARN(l_arith_local_const_known);
l_arith_local_const_known:
  put_local_arith(top, *record[st->a], group[st->a], *st);
  ++top;
  ++st;
  KV_NEXT();
l_arith_locals:
  KV_KNOWN_OR_LEARN(l_arith_locals_known);
l_arith_locals_known:
  put_var(top, record[st->a], group[st->a]);
  put_int_arith(top, *record[st->b], {st->mask, st->kind, st->type, st->style});
  ++top;
  ++st;
  KV_NEXT();
// The fused returns: the value goes to the return slot as l_store_return
// puts a whole number there, then the run ends as at l_return.
#define KV_RETURN(value, groupOf)                     \
  do {                                                \
    if (auto* slot = kvvm::ot::return_slot(s)) {      \
      slot->groupId = (groupOf);                      \
      slot->node = (value);                           \
      kvvm::ot::state(s).returnSet = 1;               \
    }                                                 \
    rc.returnFlag = 1;                                \
    publish(rc, stack, st->next, top);                \
    return 1;                                         \
  } while (0)
// A call through its site made (one that failed goes to call_failed): its
// result taken, and as handled goes on, with the step after it carried out
// here (shift) when the result is a whole number.
#define KV_CALL_MADE()                                                                            \
  do {                                                                                            \
    if (!take_whole_result(st->rel, stack, result)) [[unlikely]] {                                \
      status = take_call_result(st->opcode, stack, result);                                      \
      goto handled;                                                                               \
    }                                                                                             \
    status = 1;                                                                                   \
    if (!st->shift || rc.pendingException || s->haltFlag || rc.returnFlag || rc.pc != 2 * st->next) \
      goto handled;                                                                               \
    const std::uint8_t then = st->shift;                                                          \
    ++st;                                                                                         \
    top = static_cast<OT_EXPR_SLOT*>(stack->exprStackTop) - st->b;                                \
    if (then == 1) {                                                                              \
      copy_slot(top, result);                                                                     \
      ++top;                                                                                      \
    } else if (then == 3) {                                                                       \
      /* The result is the right operand as the pop would push it: a whole number. */            \
      ++st;                                                                                       \
      OT_EXPR_SLOT* const l = top - 1;                                                            \
      put_int_arith(l, result->node, {st->mask, st->kind, st->type, st->style});                  \
      top = l;                                                                                    \
      KV_RETURN(l->node, l->groupId);                                                             \
    } else {                                                                                      \
      if (auto* c = ot_ptr<OT_DATA_NODE>(&(top - 1)->node)) put_word_assign(c, result->node, st->mask); \
      --top;                                                                                      \
    }                                                                                             \
    ++st;                                                                                         \
    KV_NEXT();                                                                                    \
  } while (0)
// A class call through its kept site, else by its singles; push is the
// fused step's own argument, pushed once the site's answer is found.
#define KV_CLASS_CALL(push)                                                                                     \
  do {                                                                                                          \
    if constexpr (!Armed && !Calls) {                                                                           \
      publish(rc, stack, st->at, top);                                                                          \
      return armed_steps(s, rc, b, stack, result, t);                                                           \
    }                                                                                                           \
    auto fits = [&](const CallTarget& k) {                                                                      \
      return k.currClass == rc.currClass && k.loader == s->groupLoader && k.systemGroup == s->systemGroup;      \
    };                                                                                                          \
    const SeamUse& u = site_use();                                                                              \
    const CallTarget* target = u.hold ? t.site[st->to].find(kvvm::ob::lookup_stamp(), fits) : nullptr;          \
    /* What SM_PUSH_FUNC_CLASS pushed the class call pops at once: the */                                      \
    /* arguments stay for the pop opcode that follows. */                                                       \
    const std::uint16_t routine = st->convert, count = st->b;                                                   \
    const bool singles = !target || (st->opcode != 445 && stack->mode == OB_MODE_MINIMAL);                      \
    const bool direct =                                                                                         \
        !singles && u.direct && target->direct && stack->executableKind != 1;                                   \
    /* A run that owes its buffer arms it unless the call runs kept: at */                                     \
    /* the step's start, where the armed run can take it up (a single */                                       \
    /* step's place is none). */                                                                                \
    if constexpr (!Armed) {                                                                                     \
      if (owes && !direct) {                                                                                    \
        publish(rc, stack, st->at, top);                                                                        \
        return armed_steps(s, rc, b, stack, result, t);                                                         \
      }                                                                                                         \
    }                                                                                                           \
    if (singles) KV_SINGLES();                                                                                  \
    OT_EXPR_SLOT* const before = top;                                                                           \
    push;                                                                                                       \
    publish(rc, stack, st->next, top);                                                                          \
    if (direct) {                                                                                               \
      /* A leaf's call evaluated here: as a call made, the caller owing nothing. */                             \
      if (target->leafRoutine && stack == s && leaf_call(s, rc, u, *target, count, top)) {                     \
        owes = false;                                                                                           \
        KV_CALL_MADE();                                                                                         \
      }                                                                                                         \
      const std::int32_t r = direct_call_of_run(s, rc, stack, u, *target, routine, count, nullptr, owes);      \
      if constexpr (!Armed) {                                                                                   \
        if (r == 1) [[likely]] {                                                                                \
          owes = false;                                                                                         \
        } else {                                                                                                \
          if (r == kCallJumpedBack) return kJumpedBack;                                                         \
          if (r == kCallNotMade) {                                                                              \
            /* Nothing was done: the step again, armed. */                                                      \
            publish(rc, stack, st->at, before);                                                                 \
            return armed_steps(s, rc, b, stack, result, t);                                                     \
          }                                                                                                     \
          owes = (r & kCallOwes) != 0;                                                                          \
          if (!(r & 1)) goto call_failed;                                                                       \
        }                                                                                                       \
      } else if (r != 1) [[unlikely]] {                                                                         \
        goto call_failed;                                                                                       \
      }                                                                                                         \
    } else if (class_call_known(stack, target->cls, routine, count, target->routine) != 1) [[unlikely]] {       \
      goto call_failed;                                                                                         \
    }                                                                                                           \
    KV_CALL_MADE();                                                                                             \
  } while (0)
// Armed inside when the call does not run kept.
l_class_call:
  KV_CLASS_CALL((void)0);
// The argument is the arithmetic's value, in the slot the call reads.
l_arith_class_call:
  KV_KNOWN_OR_LEARN(l_arith_class_call_known);
l_arith_class_call_known:
  KV_CLASS_CALL({
    put_local_arith(top, *record[st->a], group[st->a], *st);
    ++top;
  });
#undef KV_CLASS_CALL
l_return_local:
  KV_KNOWN_OR_LEARN(l_return_local_known);
l_return_local_known: {
  const OT_DATA_NODE& v = *record[st->a];
  if (!returns_as_is(v)) [[unlikely]] {
    KV_SINGLES();
  }
  KV_RETURN(v, group[st->a]);
}
// Integer arithmetic gives a whole number or a null: a value returns_as_is takes.
l_return_arith: {
  OT_EXPR_SLOT* const l = top - 2;
  put_int_arith(l, top - 1, {st->mask, st->kind, st->type, st->style});
  top = l;
  KV_RETURN(l->node, l->groupId);
}
l_return_arith_const:
  KV_KNOWN_OR_LEARN(l_return_arith_const_known);
l_return_arith_const_known: {
  OT_EXPR_SLOT v;
  put_local_arith(&v, *record[st->a], group[st->a], *st);
  KV_RETURN(v.node, v.groupId);
}
l_return_arith_locals:
  KV_KNOWN_OR_LEARN(l_return_arith_locals_known);
l_return_arith_locals_known: {
  OT_EXPR_SLOT v;
  put_var(&v, record[st->a], group[st->a]);
  put_int_arith(&v, *record[st->b], {st->mask, st->kind, st->type, st->style});
  KV_RETURN(v.node, v.groupId);
}
l_set_local:
  KV_KNOWN_OR_LEARN(l_set_local_known);
l_set_local_known:
  put_word_assign(record[st->a], st->k, st->mask);
  ++st;
  KV_NEXT();
l_field_assign: {
  KV_ARM();
  KV_KNOWN_OR_LEARN(l_field_assign_known);
l_field_assign_known:
  KV_ARM();
  // No handler runs: the locals' records stay known.
  if (!field_assign(s, *st, record)) [[unlikely]] {
    KV_SINGLES();
  }
  ++st;
  KV_NEXT();
}
l_copy_local:
  KV_KNOWN_OR_LEARN(l_copy_local_known);
l_copy_local_known:
  put_word_assign(record[st->a], *record[st->b], st->mask);
  ++st;
  KV_NEXT();
l_field_local:
  KV_ARM();
  KV_KNOWN_OR_LEARN(l_field_local_known);
l_field_local_known:
  KV_ARM();
  // No handler runs: the local's record stays known.
  stack->exprStackTop = top;
  if (!field_in_place(s, stack, b->code + st->last, *record[st->a], st->delta)) [[unlikely]] {
    KV_SINGLES();
  }
  top = static_cast<OT_EXPR_SLOT*>(stack->exprStackTop);
  ++st;
  KV_NEXT();
learn: {
  // The first push of a fused step asks for its local's record as the push
  // asks for it (a handler before made it unknown); what the push does after
  // a failed or raising answer is done for it, the rest by the singles. A
  // step that still needs a register not known goes by its singles, whose
  // first push now takes the record known.
  // (The translation made every fused step that learns begin with its
  // push of register a.)
  const std::uint16_t r = st->a;
  if (KV_KNOWN(r)) KV_SINGLES();
  std::uint16_t g = OB_NO_GROUP;
  // The object manager's common answer, read inline, sees nothing of the
  // run; any other is asked as the push asks.
  OT_DATA_NODE* found = seams().local_var == innermost_local_var ? kvvm::ob::innermost_local_common(s, t.local[r], &g)
                                                                 : nullptr;
  if (!found) [[unlikely]] {
    const Step* const push = t.step + st->alone;
    publish(rc, stack, push->next, top);
    std::uint16_t asked = OB_NO_GROUP;
    found = asked_local_record(s, t.local[r], &asked);
    g = asked;
    if (!found || rc.pendingException || s->haltFlag) {
      st = push;
      if (found) {
        if (st->op == Op::PushLocal) put_var(top++, found, g);
        else put_var_lv(top++, found, g);
        stack->exprStackTop = top;
      }
      status = found ? 1 : 0;
      KV_FORGET();
      goto handled;
    }
  }
  record[r] = found;
  group[r] = g;
  known |= std::uint64_t{1} << r;
  if (known == all) labels = kKnown;
  if (!KV_ALL_KNOWN()) KV_SINGLES();
  goto* resume;
}
l_unfused:
  KV_SINGLES();
// An object call on the object a local holds, with its argument a local's
// value: through the site's answer the pushes and the call, else by the
// singles, whose call fills the site.
l_dot_call_locals:
  KV_ARM();
  KV_KNOWN_OR_LEARN(l_dot_call_locals_known);
l_dot_call_locals_known: {
  KV_ARM();
  // The calling run's context: the run's own when the stack's session is the run's.
  const RunContext& calling = stack == s ? rc : run_context(stack);
  const SeamUse& u = site_use();
  OB_OBJECT_LOCAL* object = u.dots ? keeps_dot_calls(stack, ot_ptr<OB_OBJECT>(record[st->a])) : nullptr;
  auto fits = [&](const CallTarget& k) {
    return k.objectClass == object->runtimeClass && k.currClass == calling.currClass &&
           k.loader == stack->groupLoader && k.systemGroup == stack->systemGroup &&
           k.rebindCheck == (calling.rebindCheck != 0);
  };
  const CallTarget* target = object ? t.site[st->to].find(kvvm::ob::lookup_stamp(), fits) : nullptr;
  if (!target || stack->mode == OB_MODE_MINIMAL) [[unlikely]] {
    KV_SINGLES();
  }
  // The object and the argument on the stack, as the pushes leave them.
  put_var(top++, record[st->a], group[st->a]);
  if (st->kind) put_var(top++, record[st->b], group[st->b]);
  publish(rc, stack, st->next, top);
  const std::uint16_t count = st->kind;
  if (u.direct && target->direct && stack->executableKind != 1) {
    if (direct_call_of_run(s, rc, stack, u, *target, target->routineId, count, object) != 1) [[unlikely]]
      goto call_failed;
  } else {
    const DotCallAnswer kept{target->objectClass, target->cls, target->routineId, target->routine};
    if (dot_call_known(object, kept, count) != 1) [[unlikely]]
      goto call_failed;
  }
  KV_CALL_MADE();
}
l_dot_call: {
  KV_ARM();
  // What ot_process_dotfunccall reads: the object beneath the arguments
  // and the calling class of the stack's run.
  const std::uint16_t* ip = b->code + st->at;
  const std::uint16_t count = ip[3];
  const RunContext& calling = stack == s ? rc : run_context(stack);
  const SeamUse& u = site_use();
  // A slot that holds no object (a count that is not what was pushed) goes
  // to ot_process_dotfunccall's refusal.
  OB_OBJECT_LOCAL* object = u.dots && object_slot(stack, top - count - 1)
                                ? keeps_dot_calls(stack, ot_ptr<OB_OBJECT>(&(top - count - 1)->node))
                                : nullptr;
  auto fits = [&](const CallTarget& k) {
    return k.objectClass == object->runtimeClass && k.currClass == calling.currClass &&
           k.loader == stack->groupLoader && k.systemGroup == stack->systemGroup &&
           k.rebindCheck == (calling.rebindCheck != 0);
  };
  const CallTarget* target = object ? t.site[st->to].find(kvvm::ob::lookup_stamp(), fits) : nullptr;
  publish(rc, stack, st->next, top);
  if (target && stack->mode != OB_MODE_MINIMAL) {
    if (u.direct && target->direct && stack->executableKind != 1) {
      if (direct_call_of_run(s, rc, stack, u, *target, target->routineId, count, object) != 1) [[unlikely]]
        goto call_failed;
    } else {
      const DotCallAnswer kept{target->objectClass, target->cls, target->routineId, target->routine};
      if (dot_call_known(object, kept, count) != 1) [[unlikely]]
        goto call_failed;
    }
    KV_CALL_MADE();
  }
  // As sm_call, the site filled from what the call resolved to.
  const std::uint64_t stamp = kvvm::ob::lookup_stamp();
  CallTarget answer{};
  answer.loader = stack->groupLoader;
  answer.systemGroup = stack->systemGroup;
  answer.currClass = calling.currClass;
  answer.rebindCheck = calling.rebindCheck != 0;
  DotCallAnswer resolved{};
  bool kept = false;
  if (stack->mode == OB_MODE_MINIMAL) {
    status = 0;
  } else {
    const std::uint32_t constRef = static_cast<std::uint32_t>(ip[1]) | (static_cast<std::uint32_t>(ip[2]) << 16);
    status = dot_call(stack, constRef, count, ip[4], u.dots ? &resolved : nullptr, &kept) == 1
                 ? take_result(st->opcode, st->rel, stack, result)
                 : 0;
  }
  KV_FORGET();
  if (kept && status == 1 && !rc.pendingException && !s->haltFlag && rc.pc == 2 * st->next) {
    answer.objectClass = resolved.objectClass;
    answer.cls = resolved.cls;
    answer.routineId = resolved.routine;
    answer.routine = resolved.entry;
    answer.direct = answer.routine.kind <= 1 && answer.routine.codeIndex != 0xFFFF && count <= kDirectArguments;
    answer.modeCount =
        static_cast<std::uint8_t>(kvvm::ob::passing_modes(answer.routine, answer.modes, kDirectArguments));
    keep(t.site[st->to], answer, stamp, b->pool && !t.copy ? b->pool : nullptr);
  }
  goto handled;
}
l_class_call_fill: {
  KV_ARM();
  const std::uint64_t stamp = kvvm::ob::lookup_stamp();
  publish(rc, stack, st->next, top);
  status = SM_OPCODE_TABLE[st->opcode].handler(s, b->code + st->at, stack, result, 0);
  KV_FORGET();
  if (site_use().hold && status == 1 && !rc.pendingException && !s->haltFlag && rc.pc == 2 * st->next)
    fill_site(s, rc, t, *st, b->code, stamp, b->pool && !t.copy ? b->pool : nullptr);
  goto handled;
}
l_assign_through:
  KV_ARM();
  // The value goes into a field or an item through its packet: nothing of
  // the routine's locals moves, so their records stay known.
  publish(rc, stack, st->next, top);
  status = SM_OPCODE_TABLE[st->opcode].handler(s, b->code + st->at, stack, result, 0);
  if (status == 1 && !rc.pendingException && !s->haltFlag && rc.pc == 2 * st->next) [[likely]] {
    top = static_cast<OT_EXPR_SLOT*>(stack->exprStackTop);
    ++st;
    KV_NEXT();
  }
  KV_FORGET();
  goto handled;
l_plain:
  KV_ARM();
  publish(rc, stack, st->next, top);
  status = SM_OPCODE_TABLE[st->opcode].handler(s, b->code + st->at, stack, result, 0);
  KV_FORGET();
  goto handled;
// A call through a site that failed (KV_CALL_MADE's calls).
call_failed:
  status = 0;
// The table loop from the published program counter; armed first in a run
// that still owes its buffer (a kept call whose callee ran no loop came here).
#define KV_TABLE_LOOP()                                                      \
  do {                                                                       \
    if constexpr (!Armed) {                                                  \
      if (owes) [[unlikely]]                                                 \
        return armed_table(s, rc, b, stack, result);                         \
    }                                                                        \
    return table_loop(s, rc, b, stack, result);                              \
  } while (0)
handled:
  if (rc.pendingException || s->haltFlag) [[unlikely]] {
    bool leave = false;
    status = after_instruction(s, rc, status, &leave);
    if (leave) return status;
    if (rc.pendingException && !rc.returnFlag && status == 1) KV_TABLE_LOOP();
  }
  if (rc.returnFlag || status != 1) return status;
  top = static_cast<OT_EXPR_SLOT*>(stack->exprStackTop);
  if (rc.pc == 2 * st->next) [[likely]] {
    ++st;
    KV_NEXT();
  }
  // A handler that moved the program counter.
  {
    const std::uint32_t pc = rc.pc;
    if ((pc & 1) || pc / 2 >= t.codeSize / 2 || t.map[pc / 2] == kNoStep) KV_TABLE_LOOP();
    st = t.step + t.map[pc / 2];
    KV_NEXT();
  }
// Apart from the steps above, whose code it would spread.
l_create: {
  KV_ARM();
  // A handler's work either way: the constructor event runs script.
  const SeamUse& u = site_use();
  const std::uint16_t* ip = b->code + st->at;
  OB_GROUP_DATA* scope = u.creates ? creation_scope(s) : nullptr;
  auto fits = [&](const CallTarget& k) {
    return k.currGroup == s->currentGroup && k.scope == scope && k.mode == s->mode && k.loader == s->groupLoader &&
           k.systemGroup == s->systemGroup;
  };
  const CallTarget* target = u.creates ? t.site[st->to].find(kvvm::ob::lookup_stamp(), fits) : nullptr;
  publish(rc, stack, st->next, top);
  if (target) {
    status = create_found(s, ip, stack, target->made);
    KV_FORGET();
    goto handled;
  }
  const std::uint64_t stamp = kvvm::ob::lookup_stamp();
  CallTarget answer{};
  answer.loader = s->groupLoader;
  answer.systemGroup = s->systemGroup;
  answer.currGroup = s->currentGroup;
  answer.scope = scope;
  answer.mode = s->mode;
  status = create_by_name(s, ip, stack, u.creates ? &answer.made : nullptr);
  KV_FORGET();
  if (answer.made.group && status == 1 && !rc.pendingException && !s->haltFlag && rc.pc == 2 * st->next)
    keep(t.site[st->to], answer, stamp, b->pool && !t.copy ? b->pool : nullptr);
  goto handled;
}
#undef KV_CALL_MADE
#undef KV_RETURN
#undef KV_KNOWN_OR_LEARN
#undef KV_ARM
#undef KV_TABLE_LOOP
#undef KV_SINGLES
#undef KV_FORGET
#undef KV_ALL_KNOWN
#undef KV_KNOWN
#undef KV_NEXT
}

}  // namespace

std::uint32_t translated_loop(ob_this* s, RunContext& rc, const PcodeBlock* b, ob_this* stack,
                              OT_EXPR_SLOT* result) {
  if (rc.pendingException || s->haltFlag || (rc.pc & 1)) return table_loop(s, rc, b, stack, result);
  if (b->pool) {
    if (Translation* t = group_translation(b)) return run_steps(s, rc, b, stack, result, *t);
  }
  Translation* t = session_translation(rc, b);
  if (!t) return plain_loop(s, rc, b, stack, result);
  Running<Translation> running(t);
  return run_steps(s, rc, b, stack, result, *t);
}

// rt_run_pcode's run of a block that it would run translated and untraced,
// as run_kept runs one: the run's jump buffer armed only for a block whose
// steps may leave the loop's own code.
std::int32_t run_translated(ob_this* s, RunContext& rc, void* classEntry, const PcodeBlock* block) {
  return run_block(s, rc, classEntry, block, [&](ob_this* stack, OT_EXPR_SLOT* result, bool* jumped, TaskSlots& slots) {
    const std::uint32_t status = guarded_steps(s, rc, block, stack, result, slots);
    if (status != kJumpedBack) [[likely]]
      return status;
    *jumped = true;
    return std::uint32_t{1};
  });
}

std::uint32_t run_door_kept(ob_this* s, RunContext& rc, std::uint16_t gid, std::uint16_t routineId,
                            OT_DATA_NODE* args, std::uint32_t count, void* instance, const RoutineEntry& e) {
  return run_kept<false, true>(s, rc, gid, routineId, args, count, instance, e, nullptr);
}

void free_session_translations(RunContext& rc) {
  if (rc.translations && rc.freeTranslations) rc.freeTranslations(rc.translations);
  rc.translations = nullptr;
}

}  // namespace kvvm::rt

namespace kvvm::rt {
namespace {

// A class call of a leaf evaluated at its site, in place of direct_call
// (the call's arguments on the stack below top, published): what the call
// would give when the routine's run is a walk over the steps its
// translation marks from its entry to a return, with the arguments as its
// locals. The door's run would then be run_kept's, which runs nothing but
// this system's code on the way: the call record pushed and popped with the
// result in its return slot, the call level raised and lowered again, the
// routine's frame opened and closed, its group turned to and back, its run
// set up and given back. The site leaves what each of them leaves visible,
// and only when none of them would do more: no seam asked, no trace line,
// no level reached, no room to be made on the stack or for a call record,
// every argument by value with nothing of its own to copy, the routine
// declared in its class's group, which is the caller's and bound, the
// routine's locals and code as the record kept them. The frame the door
// would have kept spare and the last routine it opened are its caches
// only, which the next opening fills. False, with nothing done, for any
// other call and for a walk that meets a step not marked (the door then
// makes the call). The walk is apart from the rest (leaf_return), so that
// a call whose walk meets a step of the routine's own costs little.
bool leaf_return(ob_this* s, RunContext& rc, const CallTarget& k, const Step* st, const OT_EXPR_SLOT* args,
                 std::uint32_t countWatched);

[[gnu::noinline]] bool leaf_call(ob_this* s, RunContext& rc, const SeamUse& u, const CallTarget& k, std::uint16_t count,
                                 const OT_EXPR_SLOT* top) {
  if (!u.leaves) return false;
  // The routine's translation as its run would take it (checked against
  // the code at the return).
  const auto* t = static_cast<const Translation*>(
      std::atomic_ref<void*>(*const_cast<void**>(&k.leafBlock->extra[0])).load(std::memory_order_acquire));
  if (!t || !t->leafEntry) return false;
  // The walk over the steps the translation marks, as the routine's run
  // takes them: a comparison or a jump goes on, a return ends it, any
  // other step is the door's. A local the arguments become has its
  // argument's value and null (the opening takes them, with its storage,
  // into the formal's entry), which is all a comparison reads; a step that
  // reads any other local is the door's.
  const OT_EXPR_SLOT* args = top - count;
  const Step* st = t->entry;
  for (std::uint32_t left = 64; left; --left) {
    if (st->op == Op::CompareLocalJump) {
      const std::uint16_t i = t->local[st->a];
      if (i >= count) [[unlikely]]
        return false;
      const OT_DATA_NODE& v = args[i].node;
      const bool inside =
          static_cast<std::uint64_t>(ordered(v.value, st->shift, st->flip)) - st->range.lo <= st->range.span;
      st = (ot_is_null(&v) ? st->onNull : inside == st->inside) ? st->target : st + 1;
    } else if (st->op == Op::Jump) {
      st = st->target;
    } else if (st->op == Op::ReturnLocal || st->op == Op::ReturnArithConst || st->op == Op::ReturnArithLocals) {
      return leaf_return(s, rc, k, st, args, 2u * count + (u.watched ? 1 : 0));
    } else {
      return false;
    }
  }
  return false;
}

// leaf_call's walk that reached a return (st): the call's result, and the
// rest of what the call leaves, once nothing on the door's way would do
// more. The call's count of arguments (below args) and whether the seam
// answer says watched, in one word: count * 2 + watched.
[[gnu::noinline]] bool leaf_return(ob_this* s, RunContext& rc, const CallTarget& k, const Step* st,
                                   const OT_EXPR_SLOT* args, std::uint32_t countWatched) {
  if (s->haltFlag || s->stopFlag || rc.pendingException) return false;
  const std::uint32_t count = countWatched >> 1;
  const PcodeBlock* b = k.leafBlock;
  const auto* t = static_cast<const Translation*>(
      std::atomic_ref<void*>(*const_cast<void**>(&b->extra[0])).load(std::memory_order_relaxed));
  // The code the translation was made from; the locals the return reads among the arguments.
  if (!same_code(t, b) || t->local[st->a] >= count || (st->op == Op::ReturnArithLocals && t->local[st->b] >= count))
    return false;
  // The routine, its locals and its code as the record kept them.
  const OB_ROUTINE_ENTRY* r = k.leafRoutine;
  const OB_LOOKUP_TABLE* table = r->locals.lookup;
  if (table != k.leafTable || table->changes != k.leafMark || r->pcode != b) return false;
  // (The table has an entry for each argument, which its mark keeps so: fill_leaf.)
  // Each argument becomes its local as the opening makes it: the formal's
  // entry with the argument's value, storage and null; none owns data of
  // its own to be copied.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint16_t formal = table->entries[i].value.style, style = args[i].node.style;
    if (!(formal & OB_STYLE_INUSE) || kvvm::ob::ref_kind(formal) == kvvm::ob::kRefGlobalIndirect ||
        (style & OT_STYLE_REFKIND) || ((style & OB_STYLE_STORAGE) == (3 << 10) && args[i].node.value))
      return false;
  }
  auto local = [&](std::uint16_t reg) __attribute__((always_inline)) {
    const std::uint16_t i = t->local[reg];
    OT_DATA_NODE v = table->entries[i].value;
    constexpr std::uint16_t taken = OB_STYLE_STORAGE | OB_STYLE_NULL;
    v.value = args[i].node.value;
    v.style = static_cast<std::uint16_t>(v.style ^ ((v.style ^ args[i].node.style) & taken));
    return v;
  };
  // Each local's group is the frame's: the declaring group's.
  auto* group = static_cast<OB_GROUP_DATA*>(k.routine.declaringGroup);
  const std::uint16_t gid = group->groupId;
  OT_EXPR_SLOT out;
  if (st->op == Op::ReturnLocal) {
    out.node = local(st->a);
    out.groupId = gid;
    if (!returns_as_is(out.node)) return false;
  } else if (st->op == Op::ReturnArithConst) {
    put_local_arith(&out, local(st->a), gid, *st);
  } else if (st->op == Op::ReturnArithLocals) {
    const OT_DATA_NODE a = local(st->a), v = local(st->b);
    put_var(&out, &a, gid);
    put_int_arith(&out, v, {st->mask, st->kind, st->type, st->style});
  } else {
    return false;
  }
  // Nothing on the door's way does more than the site does.
  if (!runs_kept(s, rc, k, (countWatched & 1) != 0)) return false;
  if (!kvvm::ob::TraceScope::surely_quiet(s)) return false;
  const std::int32_t level = s->callLevel;
  if (level <= 0 || (!rc.levelStack.empty() && level == rc.levelStack.back())) return false;
  // The routine's group (its class's, kept so) is the caller's, bound in the table.
  if (s->currentGroup != group || gid == OB_NO_GROUP || gid >= s->groupTableSize) return false;
  const OB_GROUP_ENTRY& e = static_cast<const OB_GROUP_ENTRY*>(s->groupTable)[gid];
  if (!e.ref || e.ref->loadState == 1 || e.ref->data != group) return false;
  // The caller's routine is the innermost frame's (the close makes it so);
  // a call record is ready; the stack has the routine's room.
  const auto* held = static_cast<const kvvm::ob::RoutineFrames*>(s->routineFrames);
  if (!held || held->frames.empty() || s->currentRoutine != &held->frames.back()->copy) return false;
  kvvm::ot::SessionState& calls = kvvm::ot::state(s);
  if (calls.depth >= calls.made) return false;
  if (!s->exprStackBase || stack_depth(s) + static_cast<std::uint64_t>(b->maxStack) > s->exprStackSize) return false;
  // A call state kept at the call's level: the close reaches a level.
  ++s->callLevel;
  const bool stateLevel = ob_is_at_call_state_level(s) != 0;
  --s->callLevel;
  if (stateLevel) return false;
  // The call record as the pop leaves it, the result in its return slot.
  kvvm::ot::CallRecord* record = calls.records[calls.depth];
  record->previousInstance = s->currentInstance;
  // (As the push and the return write it: the value, no room, its group, no flags.)
  OT_EXPR_SLOT& slot = record->returnSlot;
  slot.node = out.node;
  std::memset(slot.room, 0, sizeof slot.room);
  slot.groupId = out.groupId;
  slot.flags = 0;
  calls.callResult = &record->returnSlot;
  calls.returnSet = 1;
  s->returnRecord = record->belowSlot;
  // What the group's turn and the run leave.
  s->groupSearchResult = 0;
  rc.currLine = 0xFFFF;
  rc.tracedLine = 0xFFFF;
  rc.lineIndex = 0;
  rc.redirectPc = -1;
  rc.returnFlag = 0;
  rc.keptSeams = nullptr;
  task_slots().task[0] = nullptr;
  ++rc.leafCalls;
  return true;
}

// The leaf marks of a translation whose steps, jump targets and locals are
// in place: a step is marked when leaf_op takes it and each local it reads
// has an index below 32; the routine is a leaf when the walk from its entry
// meets marked steps only (every step of it a return or a jump to a step).
void Translator::mark_leaf(Translation& t) const {
  const std::size_t main = std::min<std::size_t>(main_, 32);
  for (std::size_t i = 0; i < main; ++i) {
    const Step& s = t.step[i];
    if (!leaf_op(s.op)) continue;
    std::uint32_t locals = 0;
    bool named = true;
    for (std::uint64_t r = leaf_reads(s); r; r &= r - 1) {
      const std::uint16_t index = t.local[__builtin_ctzll(r)];
      if (index >= 32) named = false;
      else locals |= std::uint32_t{1} << index;
    }
    if (!named) continue;
    t.leafSteps |= std::uint32_t{1} << i;
    t.leafLocals |= locals;
  }
  const auto at = static_cast<std::size_t>(t.entry - t.step);
  t.leafEntry = at < 32 && ((t.leafSteps >> at) & 1);
  if (!t.leafEntry) return;
  // The steps the walk reaches, each a marked one.
  std::uint32_t reached = std::uint32_t{1} << at, left = reached;
  while (left) {
    const std::size_t i = static_cast<std::size_t>(__builtin_ctz(left));
    left &= left - 1;
    const Step& s = t.step[i];
    std::size_t next[2];
    std::size_t n = 0;
    if (s.op == Op::CompareLocalJump) next[n++] = i + 1;
    if (s.op == Op::CompareLocalJump || s.op == Op::Jump) next[n++] = static_cast<std::size_t>(s.target - t.step);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t j = next[k];
      if (j >= 32 || !((t.leafSteps >> j) & 1)) return;
      if (!((reached >> j) & 1)) {
        reached |= std::uint32_t{1} << j;
        left |= std::uint32_t{1} << j;
      }
    }
  }
  t.leaf = true;
}

}  // namespace

LeafMark leaf_mark_of(const PcodeBlock* b) {
  LeafMark m{};
  Translation* t = Translator(b).make(nullptr, false);
  if (!t) return m;
  m.made = true;
  m.entry = t->leafEntry;
  m.leaf = t->leaf;
  m.locals = t->leafLocals;
  SessionTranslations::free_translation(t);
  return m;
}

}  // namespace kvvm::rt
