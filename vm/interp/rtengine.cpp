// The run loop, the opcode table and its accessors, the line look-ups.
#include "vm/interp/rtengine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "vm/interp/rtdebug.h"
#include "vm/interp/rthandlers.h"
#include "vm/interp/rtinplace.h"
#include "vm/interp/rtloops.h"
#include "vm/interp/rtrun.h"
#include "vm/interp/rtseams.h"
#include "vm/interp/rtsteps.h"
#include "vm/interp/rtstackops.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/obinternal.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"

namespace kvvm::rt {
namespace {

void free_run_context(void* p) {
  auto* rc = static_cast<RunContext*>(p);
  if (rc->debug && rc->freeDebug) rc->freeDebug(rc->debug);
  if (rc->callCheck && rc->freeCallCheck) rc->freeCallCheck(rc->callCheck);
  if (rc->translations && rc->freeTranslations) rc->freeTranslations(rc->translations);
  // The end of the session let go of the objects; only the records are left.
  for (OT_DATA_NODE* hold : rc->thrownHolds) delete hold;
  delete rc;
}

}  // namespace

RunContext& make_run_context(ob_this* s) {
  auto& st = kvvm::ot::state(s);
  if (!st.interp) {
    st.interp = new RunContext;
    st.freeInterp = free_run_context;
  }
  return *static_cast<RunContext*>(st.interp);
}

}  // namespace kvvm::rt

// ---------------------------------------------------------------- the table

extern "C" {

const SM_OPCODE_RECORD SM_OPCODE_TABLE[SM_OPCODE_COUNT] = {
#define SM_OPCODE(number, name, operands, effect) {kvvm::rt::handler_of(number), operands, effect},
#include "vm/interp/smopcodes.inc"
#undef SM_OPCODE
};

}  // extern "C"

namespace {

const char16_t* const kOpcodeNames[SM_OPCODE_COUNT] = {
#define SM_OPCODE(number, name, operands, effect) u## #name,
#include "vm/interp/smopcodes.inc"
#undef SM_OPCODE
};

using kvvm::rt::LineEntry;
using kvvm::rt::PcodeBlock;
using kvvm::rt::RunContext;

bool wants(ob_this* s, std::int32_t traceClass) {
  const ShDbgContext* t = s->trace;
  if (!t || !t->active || !t->classes || t->count <= 0) return false;
  return std::binary_search(t->classes, t->classes + t->count, traceClass);
}

// The line-table entry with the greatest offset not above an offset; -1 when none.
std::int32_t line_entry_at(const PcodeBlock* b, std::uint32_t offset) {
  if (!b || !b->lines || !b->lineCount) return -1;
  std::int32_t lo = 0, hi = b->lineCount - 1, found = -1;
  while (lo <= hi) {
    std::int32_t mid = (lo + hi) / 2;
    if (b->lines[mid].offset == offset) return mid;
    if (b->lines[mid].offset < offset) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

}  // namespace

namespace kvvm::rt {

std::uint32_t line_before(const PcodeBlock* b, std::uint32_t resume) {
  const std::int32_t e = line_entry_at(b, resume ? resume - 1 : 0);
  return e < 0 ? 0 : b->lines[e].line;
}

SM_HANDLER opcode_handler(std::uint16_t opcode) {
  return opcode < SM_OPCODE_COUNT ? SM_OPCODE_TABLE[opcode].handler : nullptr;
}
std::int32_t opcode_effect(std::uint16_t opcode) {
  return opcode < SM_OPCODE_COUNT ? SM_OPCODE_TABLE[opcode].effect : 0;
}
std::uint32_t call_opcode(std::uint16_t opcode, ob_this* run, const std::uint16_t* ip, ob_this* stack,
                          OT_EXPR_SLOT* result) {
  SM_HANDLER h = opcode_handler(opcode);
  return h ? h(run, ip, stack, result, 0) : 0;
}

void unwind_stack(ob_this* s, std::uint32_t depth) {
  while (stack_depth(s) > depth) {
    OT_EXPR_SLOT* top = static_cast<OT_EXPR_SLOT*>(s->exprStackTop) - 1;
    if ((top->flags & OT_SLOT_OWNS_PACKET) && ot_is_refpkt(&top->node) && top->node.value) {
      seams().free_refpak(s, ot_ptr<void>(&top->node));
    }
    top->node.value = 0;
    top->flags = 0;
    s->exprStackTop = top;
  }
}

void internal_check(ob_this* s, const char16_t* text, std::uint32_t line) {
  (void)line;
  kvvm::ot::seams().internal_error(s, text, "rtengine", line);
}

}  // namespace kvvm::rt

// Grows the stack by max(maximum stack, 20) slots; inline values are re-aimed
// at their new rooms. On failure the old stack and capacity stay.
bool kvvm::rt::grow_stack(ob_this* s, std::uint16_t maxStack) {
  std::uint32_t depth = kvvm::rt::stack_depth(s);
  std::uint64_t capacity = static_cast<std::uint64_t>(s->exprStackSize) + std::max<std::uint32_t>(maxStack, 20);
  while (capacity < static_cast<std::uint64_t>(depth) + maxStack) capacity += std::max<std::uint32_t>(maxStack, 20);
  if (capacity * sizeof(OT_EXPR_SLOT) > 0x7FFFFFFFull) return false;
  auto* old = static_cast<OT_EXPR_SLOT*>(s->exprStackBase);
  void* grown = seams().realloc_stack(s, old, static_cast<std::uint32_t>(capacity * sizeof(OT_EXPR_SLOT)));
  if (!grown) return false;
  auto* base = static_cast<OT_EXPR_SLOT*>(grown);
  if (old && base != old) {
    for (std::uint32_t i = 0; i < depth; ++i) {
      OT_DATA_NODE& n = base[i].node;
      bool inlineType = n.type == OT_DOUBLE || n.type == OT_DECIMAL || n.type == OT_LONGLONG;
      if (!ot_is_array(&n) && inlineType && ot_storage(&n) == OT_STORE_POINTER && !ot_is_null(&n) &&
          n.value == ot_word(old[i].room)) {
        n.value = ot_word(base[i].room);
      }
    }
  }
  std::memset(base + depth, 0, (capacity - depth) * sizeof(OT_EXPR_SLOT));
  s->exprStackBase = base;
  s->exprStackTop = base + depth;
  s->exprStackSize = static_cast<std::uint32_t>(capacity);
  return true;
}

namespace {

using kvvm::rt::seams;
using namespace kvvm::rt::inplace;


// The catch-and-finally search: 1 when a block takes the exception, else 0.
std::int32_t catch_and_finally(ob_this* s, RunContext& rc) {
  if (rc.tryStack.empty() || rc.tryStack.back().level != s->callLevel) {
    kvvm::ot::push_call_record(s, nullptr);
    ot_set_return_null(s, OT_ANY);
    kvvm::ot::pop_call_record(s);
    return 0;
  }
  kvvm::rt::TryRecord& t = rc.tryStack.back();
  rc.heldException = rc.pendingException;
  rc.pendingException = nullptr;
  switch (t.state) {
    case 0:
      t.state = 1;
      kvvm::rt::unwind_stack(s, t.depth);
      rc.pc = t.catchLoc;
      OB_TRACE(s, 30, u"Jumping to Catch block.\n");
      break;
    case 1:
      t.state = 2;
      rc.pc = t.finallyLoc;
      OB_TRACE(s, 30, u"Jumping to Finally block.\n");
      break;
    case 2: t.state = 3; break;
    default: break;
  }
  rc.searchFound = true;
  return 1;
}

}  // namespace

namespace kvvm::rt {

// One instruction's bookkeeping after its handler: the exception and halt checks.
std::uint32_t after_instruction(ob_this* s, RunContext& rc, std::uint32_t status, bool* leave) {
  if (rc.pendingException) {
    status = 1;
    if (!catch_and_finally(s, rc)) *leave = true;
  }
  if (s->haltFlag) status = 0;
  return status;
}

// The checks of fits in the order it makes them, with the opcode read once.
std::uint32_t table_loop(ob_this* s, RunContext& rc, const PcodeBlock* b, ob_this* stack, OT_EXPR_SLOT* result) {
  std::uint32_t status = 1;
  const std::uint16_t* code = b->code;
  while (!rc.returnFlag && status == 1) {
    const std::uint32_t length = kvvm::rt::code_length(b);
    const std::uint32_t pc = rc.pc;
    if (pc >= length) break;
    if (pc + 2 > length) {
      kvvm::rt::internal_check(s, u"Instruction runs past the end of the code", __LINE__);
      return 0;
    }
    const std::uint16_t* ip = code + pc / 2;
    const std::uint16_t op = *ip;
    if (op >= SM_OPCODE_COUNT) {
      kvvm::rt::internal_check(s, u"Unknown opcode", __LINE__);
      return 0;
    }
    const SM_OPCODE_RECORD& rec = SM_OPCODE_TABLE[op];
    const std::uint32_t next = pc + 2 + 2 * static_cast<std::uint32_t>(rec.operands);
    if (next > length) {
      kvvm::rt::internal_check(s, u"Instruction runs past the end of the code", __LINE__);
      return 0;
    }
    rc.pc = next;
    status = rec.handler(s, ip, stack, result, 0);
    if (rc.pendingException || s->haltFlag) {
      bool leave = false;
      status = after_instruction(s, rc, status, &leave);
      if (leave) break;
    }
  }
  return status;
}

}  // namespace kvvm::rt

namespace {

using namespace kvvm::rt::inplace;
using kvvm::rt::after_instruction;
using kvvm::rt::table_loop;

const char16_t* const kTraceFormats[6] = {
    u"Executing pcode #%d (%s) at line %d\n",
    u"Executing pcode #%d (%s %d) at\tline %d\n",
    u"Executing pcode #%d (%s %d\t%d)\tat line\t%d\n",
    u"Executing pcode #%d (%s %d\t%d %d) at line %d\n",
    u"Executing pcode #%d (%s %d\t%d %d %d) at line %d\n",
    u"Executing pcode #%d (%s %d\t%d %d %d %d) at line %d\n",
};

void trace_step(ob_this* s, RunContext& rc, const PcodeBlock* b) {
  std::int32_t entry = line_entry_at(b, rc.pc);
  std::uint32_t line = 0;
  if (entry >= 0) {
    rc.lineIndex = static_cast<std::uint32_t>(entry);
    line = b->lines[entry].line;
  }
  const std::uint16_t* ip = b->code + rc.pc / 2;
  std::uint16_t op = *ip;
  if (op < SM_OPCODE_COUNT && wants(s, 34)) {
    const std::uint16_t* w = ip + 1;
    int pcv = static_cast<int>(rc.pc), ln = static_cast<int>(line);
    const char16_t* name = kOpcodeNames[op];
    switch (SM_OPCODE_TABLE[op].operands) {
      case 0: OB_TRACE(s, 34, kTraceFormats[0], pcv, name, ln); break;
      case 1: OB_TRACE(s, 34, kTraceFormats[1], pcv, name, int(w[0]), ln); break;
      case 2: OB_TRACE(s, 34, kTraceFormats[2], pcv, name, int(w[0]), int(w[1]), ln); break;
      case 3: OB_TRACE(s, 34, kTraceFormats[3], pcv, name, int(w[0]), int(w[1]), int(w[2]), ln); break;
      case 4: OB_TRACE(s, 34, kTraceFormats[4], pcv, name, int(w[0]), int(w[1]), int(w[2]), int(w[3]), ln); break;
      default:
        OB_TRACE(s, 34, kTraceFormats[5], pcv, name, int(w[0]), int(w[1]), int(w[2]), int(w[3]), int(w[4]), ln);
        break;
    }
  } else if (line != rc.tracedLine) {
    OB_TRACE(s, 31, u"Executing instruction at line %d\n", static_cast<int>(line));
    if (seams().recorder_on(s) && seams().recorder_wants_lines(s)) seams().record_line(s, line);
  }
  rc.tracedLine = line;
}

// The records that the untraced loop's pushes of local variables were given,
// by variable, until the next handler runs. Between handlers the loop runs
// only opcodes carried out in place, which change what records hold but
// never which record the variable seam answers for a variable, so a push of
// a variable met again takes the record without asking the seam.
class LocalRecords {
 public:
  struct Known {
    OT_DATA_NODE* record;
    std::uint16_t index;
    std::uint16_t groupId;
  };
  // The record kept for the variable, or null.
  const Known* find(std::uint16_t index) const {
    const std::uint32_t k = index % kSize;
    return ((valid_ >> k) & 1) && known_[k].index == index ? &known_[k] : nullptr;
  }
  void keep(std::uint16_t index, OT_DATA_NODE* record, std::uint16_t groupId) {
    const std::uint32_t k = index % kSize;
    known_[k] = {record, index, groupId};
    valid_ |= 1u << k;
  }
  void forget() { valid_ = 0; }

 private:
  static constexpr std::uint32_t kSize = 16;
  std::uint32_t valid_ = 0;
  Known known_[kSize];
};

// Pushes of known locals that the untraced loop met since the last handler,
// by the instruction, each with the sequence it starts, decoded: the code
// and the records it names stay as they are until a handler runs, so that
// a push met again runs its sequence without reading the code or asking
// LocalRecords. A push that starts no sequence is kept too (None).
struct Sequence {
  enum Kind : std::uint8_t { None, Compare, Step, Assign };
  const std::uint16_t* at;  // the push
  OT_DATA_NODE* record;     // the pushed local's
  union {
    OT_DATA_NODE* value;     // Assign: the local pushed second
    const std::uint16_t* to;  // Compare: where the jump goes (an even offset)
  };
  OT_DATA_NODE constant;  // Compare: the constant pushed
  // Step, and Assign's integer form: the kvvm::rt::IntStore (0: a longlong assignment).
  std::uint32_t storeMask;
  std::uint8_t storeOp;
  kvvm::rt::IntCompare compareKind;  // Compare: the kvvm::rt::IntCompareOp
  std::uint8_t compareRel;
  std::uint16_t groupId, valueGroupId;
  std::uint16_t convert;  // Assign: the conversion to longlong, or 0
  std::uint16_t assign;   // Assign: the compound assignment
  Kind kind;
  std::uint8_t jump;   // Compare: 0, or kJumpTrue or kJumpFalse after the comparison
  std::uint8_t words;  // the sequence's length, to the jump when there is one
};
// Made with no stores: the loop's set-up counts in short runs.
static_assert(sizeof(Sequence) <= 64 && std::is_trivially_default_constructible_v<Sequence>);
class Sequences {
 public:
  // The sequence kept for the push at ip, or null.
  const Sequence* find(const std::uint16_t* ip) const {
    const std::uint32_t k = slot(ip);
    return ((valid_ >> k) & 1) && kept_[k].at == ip ? &kept_[k] : nullptr;
  }
  // The room for the sequence of the push at ip, in place of any kept there.
  Sequence& make(const std::uint16_t* ip) {
    const std::uint32_t k = slot(ip);
    valid_ |= 1u << k;
    kept_[k].at = ip;
    return kept_[k];
  }
  void forget() { valid_ = 0; }

 private:
  static constexpr std::uint32_t kSize = 8;
  static std::uint32_t slot(const std::uint16_t* ip) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ip) >> 1) % kSize;
  }
  std::uint32_t valid_ = 0;
  Sequence kept_[kSize];
};

// The word index of an instruction of the code.
inline std::uint32_t word_of(const std::uint16_t* code, const std::uint16_t* ip) {
  return static_cast<std::uint32_t>(ip - code);
}
// The untraced loop's program counter (a word index) and stack top written back.
inline void publish(RunContext& rc, ob_this* stack, std::uint32_t w, OT_EXPR_SLOT* top) {
  rc.pc = 2 * w;
  stack->exprStackTop = top;
}
[[gnu::cold]] std::uint32_t check_failed(ob_this* s, RunContext& rc, ob_this* stack, std::uint32_t w, OT_EXPR_SLOT* top,
                                         const char16_t* text) {
  publish(rc, stack, w, top);
  kvvm::rt::internal_check(s, text, __LINE__);
  return 0;
}

// The sequence that a push of a known local at ip starts (op its opcode,
// left the code's words from ip), decoded into q as the loop would carry
// its instructions out one by one:
// - SM_PUSH_LOCAL_VAR, a push of a short or long constant, an integer
//   comparison, and perhaps SM_JUMPTRUE or SM_JUMPFALSE;
// - SM_PUSH_LOCAL_VAR_LV and an integer increment or decrement of the
//   record (mode 0);
// - SM_PUSH_LOCAL_VAR_LV, SM_PUSH_LOCAL_VAR of a known local, perhaps its
//   conversion to longlong, and an integer or longlong compound assignment
//   to the record (mode 0).
void recognise(Sequence& q, const std::uint16_t* code, const std::uint16_t* ip, std::uint16_t op, std::uint32_t left,
               const LocalRecords::Known& known, const LocalRecords& locals) {
  q.record = known.record;
  q.groupId = known.groupId;
  q.kind = Sequence::None;
  if (left < 5) return;
  const std::uint16_t n = ip[2];
  if (op == 30) {
    const std::uint32_t kw = kInPlace[n] == kPushShort ? 2 : kInPlace[n] == kPushLong ? 3 : 0;
    if (!kw || left < 3 + kw || kInPlace[ip[2 + kw]] != kIntCompare) return;
    OT_EXPR_SLOT c;
    if (kw == 2) kvvm::rt::put_const_short(&c, n, ip[3]);
    else kvvm::rt::put_const_long(&c, n, ip + 3);
    q.constant = c.node;
    q.compareKind = kIntCompares[ip[2 + kw]].kind;
    q.compareRel = kIntCompares[ip[2 + kw]].rel;
    q.kind = Sequence::Compare;
    q.words = static_cast<std::uint8_t>(3 + kw);
    const std::uint8_t j = left >= 5 + kw ? kInPlace[ip[3 + kw]] : 0;
    // A jump to an odd offset is left to the loop.
    q.jump = (j == kJumpTrue || j == kJumpFalse) && !(ip[4 + kw] & 1) ? j : 0;
    if (q.jump) q.to = code + ip[4 + kw] / 2;
    return;
  }
  if (kInPlace[n] == kIntStep && ip[3] == 0) {
    q.storeMask = kIntSteps[n].mask;
    q.storeOp = kIntSteps[n].op;
    q.kind = Sequence::Step;
    q.words = 5;
    return;
  }
  const LocalRecords::Known* value = n == 30 ? locals.find(ip[3]) : nullptr;
  if (!value || left < 7) return;
  std::uint32_t a = 4;  // the assignment's word
  q.convert = 0;
  if (kInPlace[ip[4]] == kToLongLong && ip[5] == 1) {
    q.convert = ip[4];
    a = 6;
    if (left < 9) return;
  }
  const std::uint8_t ak = kInPlace[ip[a]];
  if (ip[a + 1] != 0 || !(ak == kLongLongCompound || (ak == kIntCompound && !q.convert))) return;
  q.value = value->record;
  q.valueGroupId = value->groupId;
  q.assign = ip[a];
  q.storeMask = ak == kIntCompound ? kIntCompounds[ip[a]].mask : 0;
  q.storeOp = ak == kIntCompound ? kIntCompounds[ip[a]].op : 0;
  q.kind = Sequence::Assign;
  q.words = static_cast<std::uint8_t>(a + 3);
}

// The conversion cnv of the pushed slot v to longlong and a longlong
// compound assignment of it to the record c: false, with the conversion
// done, when the assignment is left to its handler.
template <std::uint16_t cnv>
[[gnu::always_inline]] inline bool widen_and_assign(OT_DATA_NODE* c, OT_EXPR_SLOT* v, std::uint16_t assign) {
  kvvm::rt::put_cnv_to_longlong(v, cnv);
  return kvvm::rt::longlong_compound_in_place(c, v, assign);
}

// The loop when nothing traces, records or debugs the run: table_loop with
// the commonest opcodes carried out in place.
// - The program counter (as a word index) and the stack top live in locals
//   and are written back before anything else can look at them: a handler,
//   a seam, an internal check, the end of the loop.
// - An instruction that starts at least the longest instruction's length
//   before the end of the code fits whatever its opcode; only the last few
//   instructions of a routine take table_loop's checks one by one.
// - Opcodes carried out in place without a seam neither raise nor halt, so
//   the exception and halt checks follow handlers and seams only. An opcode
//   whose uncommon case may raise (an overflow, a reference packet) is
//   carried out in place only in its common case, and by its handler else.
//   A run entered with either pending, one left with an exception pending
//   after its catch-and-finally search, and one sent to an odd offset go on
//   in table_loop.
// - A push of a local variable asks the variable seam only for a variable
//   not met since the last handler (LocalRecords).
// Not inlined into guarded_loop, whose setjmp would keep the locals in memory.
[[gnu::noinline]] std::uint32_t fast_loop(ob_this* s, RunContext& rc, const PcodeBlock* b, ob_this* stack,
                                          OT_EXPR_SLOT* result) {
  if (rc.pendingException || s->haltFlag || (rc.pc & 1)) return table_loop(s, rc, b, stack, result);
  const std::uint16_t* const code = b->code;
  const std::uint32_t length = kvvm::rt::code_length(b);
  // Instructions starting below this word index fit.
  const std::uint32_t roomy = length / 2 >= kLongestInstruction ? length / 2 - kLongestInstruction + 1 : 0;
  const std::uint16_t* ip = code + rc.pc / 2;  // the instruction in hand
  auto* top = static_cast<OT_EXPR_SLOT*>(stack->exprStackTop);
  // The code's whole words: an instruction at w fits when its last word is below.
  const std::uint32_t words = length / 2;
  const std::uint16_t* const end = code + words;
  LocalRecords locals;
  Sequences sequences;
  for (;;) {
    if (ip >= code + roomy) [[unlikely]] {
      const auto w = static_cast<std::uint32_t>(ip - code);
      if (2 * w >= length) break;
      if (w >= words || (code[w] < SM_OPCODE_COUNT && w + 1 + static_cast<std::uint32_t>(kOperandWords[code[w]]) > words))
        return check_failed(s, rc, stack, w, top, u"Instruction runs past the end of the code");
    }
    std::uint16_t op = *ip;
    std::uint32_t target;
    std::uint32_t status;
    switch (kInPlace[op]) {
      case kByHandler:
        break;
      case kReturn:
        rc.returnFlag = 1;
        publish(rc, stack, word_of(code, ip) + 1, top);
        return 1;
      case kJumpTrue:
        --top;
        if (!kvvm::rt::jumps_on_true(top)) {
          ip += 2;
          continue;
        }
        target = ip[1];
        goto jump;
      case kJumpFalse:
        --top;
        if (!kvvm::rt::jumps_on_false(top)) {
          ip += 2;
          continue;
        }
        target = ip[1];
        goto jump;
      case kJump:
        target = ip[1];
        goto jump;
      case kPushShort:
        kvvm::rt::put_const_short(top++, op, ip[1]);
        ip += 2;
        continue;
      case kPushLong:
        kvvm::rt::put_const_long(top++, op, ip + 1);
        ip += 3;
        continue;
      case kPop:
        --top;
        ip += 1;
        continue;
      case kPushLocal:
      case kPushLocalLv: {
        const Sequence* kept = sequences.find(ip);
        if (!kept) [[unlikely]] {
          const LocalRecords::Known* known = locals.find(ip[1]);
          if (!known) goto ask;
          Sequence& made = sequences.make(ip);
          recognise(made, code, ip, op, static_cast<std::uint32_t>(end - ip), *known, locals);
          kept = &made;
        }
        const Sequence& q = *kept;
        switch (q.kind) {
          case Sequence::None:
            if (op == 30) kvvm::rt::put_var(top++, q.record, q.groupId);
            else kvvm::rt::put_var_lv(top++, q.record, q.groupId);
            ip += 2;
            continue;
          case Sequence::Compare:
            kvvm::rt::put_var(top, q.record, q.groupId);
            top[1].flags = 0;
            top[1].node.value = q.constant.value;
            top[1].node.style = q.constant.style;
            top[1].node.type = q.constant.type;
            kvvm::rt::put_int_compare(top, top + 1, {q.compareKind, q.compareRel});
            ip += q.words;
            if (!q.jump) {
              ++top;
              continue;
            }
            if (q.jump == kJumpTrue ? kvvm::rt::jumps_on_true(top) : kvvm::rt::jumps_on_false(top)) {
              ip = q.to;
              continue;
            }
            ip += 2;
            continue;
          case Sequence::Step:
            kvvm::rt::put_var_lv(top, q.record, q.groupId);
            kvvm::rt::put_int_step(q.record, {q.storeMask, q.storeOp});
            ip += 5;
            continue;
          case Sequence::Assign: {
            kvvm::rt::put_var_lv(top, q.record, q.groupId);
            kvvm::rt::put_var(top + 1, q.value, q.valueGroupId);
            bool done = true;
            switch (q.convert) {
              case 0:
                if (q.storeMask) kvvm::rt::put_int_compound(q.record, top + 1, {q.storeMask, q.storeOp});
                else done = kvvm::rt::longlong_compound_in_place(q.record, top + 1, q.assign);
                break;
              case 491: done = widen_and_assign<491>(q.record, top + 1, q.assign); break;
              case 492: done = widen_and_assign<492>(q.record, top + 1, q.assign); break;
              case 493: done = widen_and_assign<493>(q.record, top + 1, q.assign); break;
              case 494: done = widen_and_assign<494>(q.record, top + 1, q.assign); break;
              default: done = widen_and_assign<564>(q.record, top + 1, q.assign); break;
            }
            if (done) {
              ip += q.words;
              continue;
            }
            // Its uncommon case: the handler, with the stack as the steps before left it.
            top += 2;
            ip += q.words - 3;
            op = *ip;
            goto by_handler;
          }
        }
        __builtin_unreachable();
      }
      ask: {
        std::uint16_t groupId = OB_NO_GROUP;
        // As the handler: the seam sees the run as a handler would; a look-up
        // neither returns nor moves the program counter.
        publish(rc, stack, word_of(code, ip) + 2, top);
        OT_DATA_NODE* r = seams().local_var(s, ip[1], &groupId);
        if (r) {
          if (op == 30) kvvm::rt::put_var(top++, r, groupId);
          else kvvm::rt::put_var_lv(top++, r, groupId);
          if (!rc.pendingException && !s->haltFlag) [[likely]] {
            locals.keep(ip[1], r, groupId);
            ip += 2;
            continue;
          }
          stack->exprStackTop = top;
        }
        status = r ? 1 : 0;
        goto handled;
      }
      case kIntCompare:
        kvvm::rt::put_int_compare(top - 2, top - 1, kIntCompares[op]);
        --top;
        ip += 1;
        continue;
      case kToLongLong:
        kvvm::rt::put_cnv_to_longlong(top - ip[1], op);
        ip += 2;
        continue;
      case kIntStep:
        if (ip[1] != 0) break;
        --top;
        if (auto* c = ot_ptr<OT_DATA_NODE>(&top->node)) kvvm::rt::put_int_step(c, kIntSteps[op]);
        ip += 3;
        continue;
      case kIntCompound:
        if (ip[1] != 0) break;
        top -= 2;
        if (auto* c = ot_ptr<OT_DATA_NODE>(&top->node)) kvvm::rt::put_int_compound(c, top + 1, kIntCompounds[op]);
        ip += 3;
        continue;
      case kIntArith:
        kvvm::rt::put_int_arith(top - 2, top - 1, kIntAriths[op]);
        --top;
        ip += 1;
        continue;
      case kLongLongCompound:
        if (ip[1] != 0 || !kvvm::rt::longlong_compound_in_place(ot_ptr<OT_DATA_NODE>(&(top - 2)->node), top - 1, op))
          break;
        top -= 2;
        ip += 3;
        continue;
      case kBeyondTable:
        return check_failed(s, rc, stack, word_of(code, ip), top, u"Unknown opcode");
      default:
        __builtin_unreachable();
    }
  by_handler:
    publish(rc, stack, word_of(code, ip) + 1 + static_cast<std::uint32_t>(kOperandWords[op]), top);
    status = SM_OPCODE_TABLE[op].handler(s, ip, stack, result, 0);
  handled:
    locals.forget();
    sequences.forget();
    if (rc.pendingException || s->haltFlag) [[unlikely]] {
      bool leave = false;
      status = after_instruction(s, rc, status, &leave);
      if (leave) return status;
      if (rc.pendingException && !rc.returnFlag && status == 1) return table_loop(s, rc, b, stack, result);
    }
    if (rc.returnFlag || status != 1) return status;
    target = rc.pc;
    top = static_cast<OT_EXPR_SLOT*>(stack->exprStackTop);
  jump:
    // A jump, or a handler that may have moved the program counter.
    if (target & 1) [[unlikely]] {
      rc.pc = target;
      stack->exprStackTop = top;
      return table_loop(s, rc, b, stack, result);
    }
    ip = code + target / 2;
  }
  publish(rc, stack, word_of(code, ip), top);
  return 1;
}

}  // namespace

std::uint32_t kvvm::rt::plain_loop(ob_this* s, RunContext& rc, const PcodeBlock* b, ob_this* stack,
                                   OT_EXPR_SLOT* result) {
  return fast_loop(s, rc, b, stack, result);
}

namespace {

// Not inlined into guarded_loop either, for the same reason as fast_loop.
[[gnu::noinline]] std::uint32_t slow_loop(ob_this* s, RunContext& rc, const PcodeBlock* b, ob_this* stack,
                                          OT_EXPR_SLOT* result, bool traced) {
  std::uint32_t status = 1;
  // rc.pc as the loop last read it, read again after whatever may move it.
  // The advance is stored, not added to rc.pc in memory: the step after a
  // handler does not wait on a load and a store of the step before.
  std::uint32_t pc = rc.pc;
  while (!rc.returnFlag && pc < kvvm::rt::code_length(b) && status == 1) {
    // An instruction that runs off the end of the code stops at its length
    // (an unknown opcode is reported after the hook).
    const std::uint32_t length = kvvm::rt::code_length(b);
    const std::uint16_t* ip = b->code + pc / 2;
    const std::uint16_t op = pc + 2 <= length ? *ip : 0;
    const std::uint32_t operands = op < SM_OPCODE_COUNT ? SM_OPCODE_TABLE[op].operands : 0;
    if (pc + 2 > length || pc + 2 + 2 * operands > length) {
      kvvm::rt::internal_check(s, u"Instruction runs past the end of the code", __LINE__);
      return 0;
    }
    // The trace and the hook (and a stop callback of the hook's) see the
    // run as it stands; the advance below is from rc.pc as they leave it.
    if (traced) {
      trace_step(s, rc, b);
      pc = rc.pc;
    }
    if (!(rc.debuggerGate[0] == 0 && rc.debuggerGate[1] != 0)) {
      // The debugger's own hook answers 1 at its gate: it is called past it only.
      const auto hook = seams().debugger_hook;
      if (hook != &rt_dbg_hook || kvvm::rt::hook_passes_gate(rc, b, rc.currClass)) {
        status = hook(s, rc.currClass, b, ip);
        pc = rc.pc;
      }
    }
    if (rc.redirectPc != -1) [[unlikely]] {
      rc.pc = static_cast<std::uint32_t>(rc.redirectPc);
      rc.redirectPc = -1;
      pc = rc.pc;
      continue;
    }
    if (op >= SM_OPCODE_COUNT) {
      kvvm::rt::internal_check(s, u"Unknown opcode", __LINE__);
      return 0;
    }
    // The operand count read above: the advance does not wait on the
    // table again.
    const SM_OPCODE_RECORD& rec = SM_OPCODE_TABLE[op];
    const std::uint32_t next = pc + 2 + 2 * operands;
    rc.pc = next;
    if (status != 1) break;
    const std::uint32_t line = rc.currLine;
    status = rec.handler(s, ip, stack, result, 0);
    rc.currLine = line;
    if (rc.pendingException || s->haltFlag) [[unlikely]] {
      bool leave = false;
      status = after_instruction(s, rc, status, &leave);
      if (leave) break;
    }
    pc = rc.pc;
  }
  return status;
}

// Runs the loop with the run's jump buffer published in task slot 0. Control
// that comes back to the buffer counts as a stopped run that went on.
std::uint32_t guarded_loop(ob_this* s, RunContext& rc, const PcodeBlock* b, ob_this* stack, OT_EXPR_SLOT* result,
                           bool slow, bool traced, bool* jumped, kvvm::rt::TaskSlots& slots) {
  kvvm::rt::RunJump jump;
  slots.task[0] = &jump;
  if (setjmp(jump.buffer) != 0) {
    *jumped = true;
    return 1;
  }
  if (slow) return slow_loop(s, rc, b, stack, result, traced);
  return kvvm::rt::translated_runs() ? kvvm::rt::translated_loop(s, rc, b, stack, result)
                                     : fast_loop(s, rc, b, stack, result);
}

}  // namespace

extern "C" {

std::int32_t rt_semfun_args_index(std::uint16_t opcode) {
  return opcode < SM_OPCODE_COUNT ? SM_OPCODE_TABLE[opcode].operands : 0;
}

const char16_t* rt_pcode_name_index(std::uint16_t opcode) {
  return opcode < SM_OPCODE_COUNT ? kOpcodeNames[opcode] : nullptr;
}

std::int32_t ob_get_pcode_stack_effect(ob_this* s, const std::uint16_t* ins) {
  std::uint16_t op = ins[0];
  if (op >= SM_OPCODE_COUNT) return 0;
  std::int32_t e = SM_OPCODE_TABLE[op].effect;
  if (e != SM_EFFECT_COMPUTED) return e;
  std::int32_t op1 = 0, op2 = 0, op3 = 0, op4 = 0;
  std::int32_t n = SM_OPCODE_TABLE[op].operands;
  if (n > 0) op1 = ins[1];
  if (n > 1) op2 = ins[2];
  if (n > 2) op3 = ins[3];
  if (n > 3) op4 = ins[4];
  switch (op) {
    case 1: return op1 ? -1 : 0;
    case 10:
    case 13: return -2 - op1;
    case 11:
    case 12:
    case 15:
    case 21: return -1 - op3;
    case 14:
    case 23:
    case 24:
    case 27:
    case 450:
    case 455: return -2 - op3;
    case 16:
    case 26: return -1 - op3 - op4;
    case 315: return 1 - op1;
    case 427:
    case 429:
    case 458: return -2 * op2;
    case 433: return op3 ? -3 : -2;
    case 434:
    case 435: return 1 - op3;
    case 440:
    case 441: return op1 == 2 ? -1 : 0;
    default:
      OB_TRACE(s, 0, u"Internal Error: Missing case in ob_get_pcode_stack_effect\n");
      kvvm::ot::seams().internal_error(s, u"Missing case in ob_get_pcode_stack_effect", "rtengine", 231);
      return SM_EFFECT_COMPUTED;
  }
}

std::int32_t rt_run_pcode(ob_this* s, void* classEntry, const PcodeBlock* block) {
  RunContext& rc = kvvm::rt::run_context(s);
  return kvvm::rt::run_block(s, rc, classEntry, block,
                             [&](ob_this* stack, OT_EXPR_SLOT* result, bool* jumped, kvvm::rt::TaskSlots& slots) {
                               // 6. The loop's mode.
                               // The session's trace watches the lines only when it records them.
                               const bool traced = (s->trace && s->trace->active && (wants(s, 31) || wants(s, 34))) ||
                                                   (seams().recorder_on(s) && seams().recorder_wants_lines(s));
                               const bool slow =
                                   traced || ob_get_mode(s) == OB_MODE_PENDING_RUN || seams().debugger_lists(s);
                               // 7. The jump buffer in task slot 0.
                               return guarded_loop(s, rc, block, stack, result, slow, traced, jumped, slots);
                             });
}

std::uint32_t rt_find_line_entry(ob_this* s) {
  RunContext& rc = kvvm::rt::run_context(s);
  std::int32_t e = line_entry_at(rc.currPcodeBlk, rc.pc);
  if (e < 0) return 0;
  rc.lineIndex = static_cast<std::uint32_t>(e);
  return rc.currPcodeBlk->lines[e].line;
}

std::uint32_t rt_find_line_entry_prev(ob_this* s) {
  RunContext& rc = kvvm::rt::run_context(s);
  std::int32_t e = line_entry_at(rc.currPcodeBlk, rc.pc ? rc.pc - 1 : 0);
  if (e < 0) return 0;
  rc.lineIndex = static_cast<std::uint32_t>(e);
  return rc.currPcodeBlk->lines[e].line;
}

std::uint32_t rt_get_curr_line_no(ob_this* s) { return kvvm::rt::run_context(s).currLine; }
void rt_set_curr_line_no(ob_this* s, std::uint32_t line) { kvvm::rt::run_context(s).currLine = line; }
std::uint32_t rt_get_curr_location(ob_this* s) { return kvvm::rt::run_context(s).tracedLine; }
void rt_set_curr_location(ob_this* s, std::uint32_t line) { kvvm::rt::run_context(s).tracedLine = line; }
std::uint32_t rt_get_resume_pcode(ob_this* s) { return kvvm::rt::run_context(s).pc; }
void rt_set_resume_pcode(ob_this* s, std::uint32_t position) { kvvm::rt::run_context(s).pc = position; }
void rt_notify_call_level(ob_this*, std::int32_t) {}
std::uint32_t rt_get_line_index(ob_this* s) { return kvvm::rt::run_context(s).lineIndex; }
void rt_set_line_index(ob_this* s, std::uint32_t index) { kvvm::rt::run_context(s).lineIndex = index; }
std::int32_t rt_get_next_line_no(ob_this* s) {
  RunContext& rc = kvvm::rt::run_context(s);
  const PcodeBlock* b = rc.currPcodeBlk;
  if (!b || !b->lines || rc.lineIndex + 1 >= b->lineCount) return -1;
  return b->lines[rc.lineIndex + 1].line;
}

}  // extern "C"
