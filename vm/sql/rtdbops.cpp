// The embedded-SQL opcodes: each takes its operands from its operand words
// and the expression stack, calls the run time, and frees what it popped.
#include <cstring>

#include "vm/interp/rthandlers.h"
#include "vm/sql/rtdbseams.h"
#include "vm/sql/rtdbstmt.h"

using namespace kvvm::sql;

namespace {

// Carries SQL instructions from the interpreter to the embedded-SQL run time. A static object
// installs sm_db as the handler; it puts trace events around a statement when SQL tracing is on
// and leaves the work to run_statement. That function selects by opcode, pops the operands and
// makes one run-time call. The expression stack is the shared state: the order of pops in each
// case must mirror the order in which the operands were pushed, or later operands are misread.
constexpr std::uint32_t kTraceSql = 0x10;
constexpr std::int32_t kTraceActivity = 4;

// The low half comes first: ip[1] = 2 and ip[2] = 1 give 65538. The cast before the shift keeps a
// high half of 0x8000 or more out of the sign bit.
std::uint32_t word32(const std::uint16_t* ip) {
  return static_cast<std::uint32_t>(ip[1]) | (static_cast<std::uint32_t>(ip[2]) << 16);
}

// exprStackTop points one past the last slot, so the top operand is the slot below it. A slot must
// be there, as nothing here tests for an empty stack.
void* pop_object(ob_this* s) {
  auto* t = static_cast<OT_EXPR_SLOT*>(s->exprStackTop) - 1;
  s->exprStackTop = t;
  return reinterpret_cast<void*>(t->node.value);
}

// Returns a copy, because the next push may reuse the slot.
OT_DATA_NODE pop_node(ob_this* s) {
  auto* t = static_cast<OT_EXPR_SLOT*>(s->exprStackTop) - 1;
  s->exprStackTop = t;
  return t->node;
}

// Declaring one of these pops the values, so its place among the other pops matters. The array
// lives until the case returns, after the run-time call, and copying is barred because two owners
// would free it twice.
struct HostArgs {
  ob_this* s;
  OT_DATA_NODE* nodes;
  HostArgs(ob_this* session, std::uint32_t count) : s(session), nodes(rtdb_pop_host_args(session, count)) {}
  ~HostArgs() {
    if (nodes) kvstg_fee(s->storage, nodes);
  }
  HostArgs(const HostArgs&) = delete;
  HostArgs& operator=(const HostArgs&) = delete;
};

// Calls the run time for one statement; false when it left nothing to do
// (the two large-object opcodes).
std::int32_t run_statement(ob_this* s, const std::uint16_t* ip) {
  const std::uint16_t op = ip[0];
  // Operands are popped in separate statements, not inside the call's argument list, because C++
  // does not fix the order in which arguments are evaluated.
  switch (op) {
    case 5: return rtdb_start(s, pop_object(s));
    case 6: return rtdb_commit(s, pop_object(s));
    case 7: return rtdb_rollback(s, pop_object(s));
    case 8: return rtdb_stop(s, pop_object(s));
    case 9: {
      void* transaction = pop_object(s);
      void* cursor = rtdb_pop_stmt_operand(s);
      return rtdb_close(s, transaction, cursor);
    }
    // The host values lie on top here, above the transaction, and their count is in ip[1] because
    // no 32-bit operand comes before it.
    case 10: case 13: {
      HostArgs inputs(s, ip[1]);
      void* transaction = pop_object(s);
      void* record = rtdb_pop_stmt_operand(s);
      return op == 10 ? rtdb_open(s, ip[1], inputs.nodes, transaction, record)
                      : rtdb_execute(s, ip[1], inputs.nodes, transaction, record);
    }
    case 11: case 12: case 15: {
      void* transaction = pop_object(s);
      HostArgs inputs(s, ip[3]);
      const auto f = op == 11 ? rtdb_delete : op == 12 ? rtdb_update : rtdb_insert;
      return f(s, word32(ip), ip[3], inputs.nodes, transaction);
    }
    case 14: {
      void* transaction = pop_object(s);
      void* cursor = rtdb_pop_stmt_operand(s);
      HostArgs into(s, ip[3]);
      return rtdb_fetch(s, word32(ip), ip[3], into.nodes, transaction, cursor);
    }
    // The inputs lie above the targets, so they are popped first, each with its own count.
    case 16: case 26: {
      void* transaction = pop_object(s);
      HostArgs inputs(s, ip[3]);
      HostArgs into(s, ip[4]);
      const auto f = op == 16 ? rtdb_select : rtdb_selectblob;
      return f(s, word32(ip), ip[3], ip[4], inputs.nodes, into.nodes, transaction) ? 1 : 0;
    }
    // No transaction is popped: PREPARE left it in the staging area.
    case 21: {
      HostArgs inputs(s, ip[3]);
      void* staging = pop_object(s);
      return rtdb_executedyn(s, word32(ip), ip[3], inputs.nodes, staging);
    }
    case 22: {
      void* transaction = pop_object(s);
      const auto* text = static_cast<const char16_t*>(rtdb_pop_stmt_operand(s));
      void* staging = pop_object(s);
      return rtdb_prepare(s, staging, text, transaction);
    }
    case 23: case 24: {
      void* staging = pop_object(s);
      void* record = rtdb_pop_stmt_operand(s);
      HostArgs inputs(s, ip[3]);
      return op == 23 ? rtdb_opendyn(s, word32(ip), ip[3], inputs.nodes, staging, record)
                      : rtdb_execdynproc(s, word32(ip), ip[3], inputs.nodes, staging, record);
    }
    case 25: {
      void* description = pop_object(s);
      void* staging = pop_object(s);
      return rtdb_describe(s, staging, description);
    }
    case 27: {
      void* transaction = pop_object(s);
      HostArgs inputs(s, ip[3]);
      // The whole node is taken, not just its pointer, and the local keeps it alive while the call
      // uses its address.
      const OT_DATA_NODE blob = pop_node(s);
      return rtdb_updateblob(s, word32(ip), ip[3], inputs.nodes, transaction, &blob) ? 1 : 0;
    }
    case 450: case 455: {
      void* transaction = pop_object(s);
      void* cursor = rtdb_pop_stmt_operand(s);
      HostArgs inputs(s, ip[3]);
      return op == 450 ? rtdb_deletewithcurs(s, word32(ip), ip[3], inputs.nodes, transaction, cursor)
                       : rtdb_updatewithcurs(s, word32(ip), ip[3], inputs.nodes, transaction, cursor);
    }
    case 451: {
      void* transaction = pop_object(s);
      const auto* text = static_cast<const char16_t*>(rtdb_pop_stmt_operand(s));
      return rtdb_executeimmed(s, text, transaction);
    }
    // No count is read and no host values are popped; the description object is passed in their
    // place.
    case 452: case 453: case 454: {
      void* staging = pop_object(s);
      void* record = rtdb_pop_stmt_operand(s);
      void* description = pop_object(s);
      const auto f = op == 452 ? rtdb_execdynwithdesc : op == 453 ? rtdb_fetchwithdesc : rtdb_opendynwithdesc;
      return f(s, word32(ip), staging, record, description);
    }
    default: return 0;
  }
}

std::uint32_t sm_db(ob_this* run, const std::uint16_t* ip, ob_this* s, OT_EXPR_SLOT* result, std::int32_t) {
  (void)run, (void)result;
  const std::uint16_t op = ip[0];
  // These two raise an error before any tracing, and nothing is popped for them.
  if (op == 28 || op == 29) {
    seams().raise(s, RTDB_MSG_NOOP, nullptr);
    return 0;
  }
  // Read once, so that the start and end events stay paired even if the options change while the
  // statement runs.
  const bool traced = (seams().trace_options(s) & kTraceSql) != 0;
  if (traced) seams().trace_event(s, kTraceActivity, 1, op);
  const std::int32_t r = run_statement(s, ip);
  if (traced) seams().trace_event(s, kTraceActivity, 2, op);
  return static_cast<std::uint32_t>(r);
}

// The constructor runs during static initialization, possibly before statics in other source files
// are built, so install_sql_opcodes must not depend on those.
struct Registrar {
  Registrar() { kvvm::rt::install_sql_opcodes(sm_db); }
} g_registrar;

}  // namespace
