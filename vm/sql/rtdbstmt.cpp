// The compiled statements: SELECT INTO, INSERT, UPDATE, DELETE, the cursor
// and procedure statements, the positioned statements, the blob statements,
// and the host arguments the SQL opcodes pop for them.
#include "vm/sql/rtdbstmt.h"

#include <cstring>

#include "vm/objmgr/obobject.h"
#include "vm/sql/rtdbblob.h"
#include "vm/sql/rtdbseams.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"

namespace kvvm::sql {

namespace {

// Turns constant-pool offsets and record addresses into Stmt views, gathers the inputs and INTO
// places, and hands text and arguments to the execution, cursor and blob helpers. The popping
// functions move operands off the expression stack first; an entry point then finds the
// transaction's entry, substitutes inputs into the text if need be, sends it and cleans up.
// Substituted text comes from s->storage and is freed here once the statement has run. SELECT,
// FETCH, OPEN, CLOSE and the positioned statements return 1 even when they fail, because the
// outcome is reported through the transaction's status or a raised error.
constexpr std::uint32_t kOffsetMask = 0x7FFFFFFF;
constexpr std::uint32_t kInGroup = 0x80000000;
constexpr std::uint16_t kStagingTransaction = 3;

// Records and what they name lie in the group's pool, whatever the offset's
// top bit says.
void* const_at(ob_this* s, void* group, std::uint32_t offset) {
  // Masking comes before the zero test, so 0x80000000 means no item just as 0 does. Offsets 0x40
  // and 0x80000040 both reach get_const as 0x80000040.
  offset &= kOffsetMask;
  return offset ? kvvm::ot::seams().get_const(s, group, offset | kInGroup) : nullptr;
}

}  // namespace

// A Stmt without a record reads as zero, so its text, name and positions come out null and
// dynamic() is false; callers can read through an empty inner() without testing it first.
std::uint32_t Stmt::word(std::uint32_t at) const {
  std::uint32_t v = 0;
  if (record) std::memcpy(&v, record + at, 4);
  return v;
}

std::uint16_t Stmt::half(std::uint32_t at) const {
  std::uint16_t v = 0;
  if (record) std::memcpy(&v, record + at, 2);
  return v;
}

void* Stmt::item(std::uint32_t at) const { return record ? const_at(s, group, word(at)) : nullptr; }

// The inner record keeps its parent's group, since its own offsets resolve in the same pool.
// Offset 0 gives an empty Stmt.
Stmt Stmt::inner() const { return Stmt{s, static_cast<std::uint8_t*>(item(RTDB_STMT_INNER)), group}; }

// Writes into the pool record itself, so the count outlives this Stmt and shows in later views of
// the same record.
void Stmt::set_columns(std::uint16_t count) const {
  if (record) std::memcpy(record + RTDB_STMT_COLUMNS, &count, 2);
}

Stmt stmt_at(ob_this* s, std::uint32_t offset) {
  return Stmt{s, static_cast<std::uint8_t*>(const_at(s, s->currentGroup, offset)), s->currentGroup};
}

// The address carries no group, so the record's offsets are resolved in the group that is current
// at this call.
Stmt stmt_of(ob_this* s, void* record) { return Stmt{s, static_cast<std::uint8_t*>(record), s->currentGroup}; }

// Two counters run side by side: i walks the slots, target walks the flag words, and an indicator
// uses up a slot but no flag word. With flags {1, 0} and three slots, slot 0 is a target, slot 1
// its indicator, and slot 2 is governed by flags[1].
IntoTargets::IntoTargets(ob_this* s, const OT_DATA_NODE* into, std::uint32_t count, const std::uint16_t* flags)
    : list_(kept_) {
  // The count is in slots, indicators included: 20 targets with two indicators need 22 entries and
  // go to the vector. list_ may point into this object, which is why it must not be copied.
  if (count > kKept) {
    more_.assign(count, RTDB_INTO{nullptr, false});
    list_ = more_.data();
  }
  RTDB_INTO* out = list_;
  for (std::uint32_t i = 0; i < count; ++i) out[i] = RTDB_INTO{nullptr, false};
  std::uint32_t target = 0;
  for (std::uint32_t i = 0; i < count; ++i, ++target) {
    auto place = [&](std::uint32_t k) {
      // A slot that holds no reference packet keeps a null place; into_places later refuses the
      // statement because of it.
      return ot_is_refpkt(&into[k]) ? kvvm::ot::packet_record(s, reinterpret_cast<void*>(into[k].value)) : nullptr;
    };
    out[i].place = place(i);
    // The bound on i + 1 keeps an indicator flag on the last slot from reading past the list.
    if (flags && (flags[target] & RTDB_INTO_HAS_INDICATOR) && i + 1 < count) {
      ++i;
      out[i] = RTDB_INTO{place(i), true};
    }
  }
}

// Must step through slots and flag words exactly as the IntoTargets constructor does, or the wrong
// packets are freed. With flags {2, 1} and three slots, slot 0 is freed by its own flag, slot 1 is
// kept and slot 2 is freed as an indicator. Call it after the targets have been written, since
// their places were looked up from these packets.
void release_into(ob_this* s, const OT_DATA_NODE* into, std::uint32_t count, const std::uint16_t* flags) {
  std::uint32_t target = 0;
  auto free_packet = [&](std::uint32_t k) {
    if (ot_is_refpkt(&into[k])) ot_free_refpak(s, reinterpret_cast<OB_REFPKT*>(into[k].value));
  };
  for (std::uint32_t i = 0; i < count; ++i, ++target) {
    const std::uint16_t flag = flags ? flags[target] : 0;
    if (flag & RTDB_INTO_OWNS_PACKET) free_packet(i);
    if ((flag & RTDB_INTO_HAS_INDICATOR) && i + 1 < count) free_packet(++i);
  }
}

// Null has two meanings. For a dynamic cursor an error has already been raised and the caller must
// stop; for any other cursor it is the caller's own null handed back with nothing raised. Callers
// therefore test dynamic() together with the null.
void* cursor_transaction(ob_this* s, const Stmt& cursor, void* transactionOrStaging) {
  if (!cursor.dynamic()) return transactionOrStaging;
  if (!transactionOrStaging) {
    seams().raise(s, RTDB_MSG_NULL_OBJECT, nullptr);
    return nullptr;
  }
  void* transaction = seams().get_object(s, transactionOrStaging, kStagingTransaction);
  if (!transaction) seams().raise(s, RTDB_MSG_NOT_PREPARED, nullptr);
  return transaction;
}

}  // namespace kvvm::sql

using namespace kvvm::sql;

namespace {

// The text with the inputs in place, or null when there are none.
char16_t* substitute(ob_this* s, RTDB_TRANS_ENTRY* e, KvDbRequest* block, const char16_t* sql,
                     const std::uint16_t* positions, const OT_DATA_NODE* inputs, std::uint32_t count) {
  // Null tells the caller to send the record's own text and to free nothing. A record without
  // positions takes this path even when inputs were popped.
  if (!count || !positions) return nullptr;
  return rtdb_substitute_host_args(s, block, sql, positions, inputs, count, 0, e->markerStyle, e);
}

std::int32_t execute_statement(ob_this* s, std::uint32_t statement, std::uint32_t count,
                               const OT_DATA_NODE* inputs, void* transaction) {
  const Stmt st = stmt_at(s, statement);
  return rtdb_execsql_text(s, transaction, st.text(), st.positions(), inputs, count);
}

// UPDATE or DELETE WHERE CURRENT OF the cursor.
std::int32_t positioned(ob_this* s, std::uint32_t statement, std::uint32_t count, const OT_DATA_NODE* inputs,
                        void* transactionOrStaging, void* cursor) {
  // The cursor comes as a record address, while the statement below comes as a pool offset.
  const Stmt cur = stmt_of(s, cursor);
  void* transaction = cursor_transaction(s, cur, transactionOrStaging);
  if (!transaction && cur.dynamic()) return 1;
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (!e) return 1;
  // Support is tested before the cursor is looked up, so an interface without positioned
  // statements reports that even when the cursor is not open.
  if (!e->positioned) {
    rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, RTDB_MSG_NO_POSITIONED, nullptr);
    return 1;
  }
  bool found = false;
  KvDbRequest* block = cursor_block(e, cur.name(), cur.identity(), &found);
  if (!found) {
    rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, RTDB_MSG_CURSOR_NOT_OPEN, nullptr);
    return 1;
  }
  KvDbRequest* own = nullptr;
  // Unless the statement may run on the cursor's block, a separate one is requested. Getting the
  // transaction's own request back counts as having none, so that the disconnect below cannot
  // close the transaction's connection.
  if (!e->positionedOnCursor) {
    DBI_CursorConnect(e->request, &own);
    if (own == e->request) own = nullptr;
    block = own ? own : e->request;
  }
  const Stmt st = stmt_at(s, statement);
  char16_t* text = substitute(s, e, block, st.text(), st.positions(), inputs, count);
  // The cursor's name goes along with the text. The substituted copy must live until this call
  // returns and is freed right after it.
  rtdb_exec_sql(s, block, cur.name(), transaction, text ? text : st.text(), 1, e);
  if (text) kvstg_fee(s->storage, text);
  if (own) DBI_Disconnect(own);
  return 1;
}

// Shared by OPEN (kind 1) and EXECUTE (kind 3): the variable's record supplies name, identity,
// text and positions, so no separate statement offset is needed.
std::int32_t open_declared(ob_this* s, std::uint32_t count, const OT_DATA_NODE* inputs, void* transaction,
                           void* record, std::int32_t kind) {
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (!e) return 1;
  const Stmt cur = stmt_of(s, record);
  const std::int32_t columns = open_cursor(
      s, e, transaction, OpenArgs{cur.name(), cur.identity(), kind, cur.text(), cur.positions(), inputs, count, false});
  // A negative result was already reported, and the record then keeps its earlier count.
  if (columns >= 0) cur.set_columns(static_cast<std::uint16_t>(columns));
  return 1;
}

}  // namespace

extern "C" {

// Returns one block that the caller frees with a single kvstg_fee: the nodes, followed by 16 bytes
// of room per node. For three arguments the rooms start after three nodes and take 48 bytes.
OT_DATA_NODE* rtdb_pop_host_args(ob_this* s, std::uint32_t count) {
  if (!count) return nullptr;
  // The nodes, then room for the values held inside their slots: a script
  // run while the statement runs (sqlpreview) pushes over the popped slots.
  const std::size_t nodes = count * sizeof(OT_DATA_NODE);
  auto* out = static_cast<OT_DATA_NODE*>(kvstg_alc(s->storage, static_cast<std::uint32_t>(nodes + 16 * count), nullptr));
  auto* base = static_cast<OT_EXPR_SLOT*>(s->exprStackTop) - count;
  // The slots are dropped before the allocation is tested, so the stack depth is the same whether
  // or not it succeeded.
  s->exprStackTop = base;
  if (!out) return nullptr;
  auto* rooms = reinterpret_cast<std::uint8_t*>(out) + nodes;
  // Starts at the lowest slot, which puts the arguments in the order they were pushed.
  for (std::uint32_t i = 0; i < count; ++i) {
    out[i] = base[i].node;
    // A value pointing at its own slot's room would still point into the stack after the copy, so
    // the 16 bytes move too and the pointer is turned to them. Other values are copied unchanged.
    if (out[i].value == ot_word(base[i].room)) {
      std::memcpy(rooms + 16 * i, base[i].room, 16);
      out[i].value = ot_word(rooms + 16 * i);
    }
  }
  return out;
}

void* rtdb_pop_stmt_operand(ob_this* s) {
  auto* t = static_cast<OT_EXPR_SLOT*>(s->exprStackTop) - 1;
  s->exprStackTop = t;
  // For constant storage the value is a pool offset, resolved in the slot's own group if that has
  // data and otherwise in the current one. Any other value is already the address.
  if (ot_storage(&t->node) != OT_STORE_CONST) return reinterpret_cast<void*>(t->node.value);
  void* group = t->groupId != OB_NO_GROUP ? kvvm::ot::seams().group_data(s, t->groupId) : nullptr;
  return kvvm::ot::seams().get_const(s, group ? group : s->currentGroup, static_cast<std::uint32_t>(t->node.value));
}

std::int32_t rtdb_select(ob_this* s, std::uint32_t statement, std::uint32_t inputCount, std::uint32_t intoCount,
                         const OT_DATA_NODE* inputs, const OT_DATA_NODE* into, void* transaction) {
  const Stmt st = stmt_at(s, statement);
  const std::uint16_t* flags = st.into_flags();
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  const Stmt inner = st.inner();
  const IntoTargets targets(s, into, intoCount, flags);
  // The places are checked before any text is built or sent. A missing entry skips the check, and
  // both cases still reach release_into below.
  if (e && into_places(s, transaction, targets.data(), intoCount, inner.text())) {
    // The inner record's positions take precedence; the outer record's serve when it has none.
    const std::uint16_t* positions = inner.positions() ? inner.positions() : st.positions();
    char16_t* text = substitute(s, e, e->request, inner.text(), positions, inputs, inputCount);
    const std::int32_t described =
        select_into(s, e, transaction, text ? text : inner.text(), targets.data(), intoCount);
    if (described >= 0) inner.set_columns(static_cast<std::uint16_t>(described));
    if (text) kvstg_fee(s->storage, text);
  }
  release_into(s, into, intoCount, flags);
  return 1;
}

std::int32_t rtdb_insert(ob_this* s, std::uint32_t statement, std::uint32_t count, const OT_DATA_NODE* inputs,
                         void* transaction) {
  return execute_statement(s, statement, count, inputs, transaction);
}

std::int32_t rtdb_update(ob_this* s, std::uint32_t statement, std::uint32_t count, const OT_DATA_NODE* inputs,
                         void* transaction) {
  return execute_statement(s, statement, count, inputs, transaction);
}

std::int32_t rtdb_delete(ob_this* s, std::uint32_t statement, std::uint32_t count, const OT_DATA_NODE* inputs,
                         void* transaction) {
  return execute_statement(s, statement, count, inputs, transaction);
}

std::int32_t rtdb_updatewithcurs(ob_this* s, std::uint32_t statement, std::uint32_t count,
                                 const OT_DATA_NODE* inputs, void* transaction, void* cursor) {
  return positioned(s, statement, count, inputs, transaction, cursor);
}

std::int32_t rtdb_deletewithcurs(ob_this* s, std::uint32_t statement, std::uint32_t count,
                                 const OT_DATA_NODE* inputs, void* transaction, void* cursor) {
  return positioned(s, statement, count, inputs, transaction, cursor);
}

std::int32_t rtdb_open(ob_this* s, std::uint32_t count, const OT_DATA_NODE* inputs, void* transaction, void* cursor) {
  return open_declared(s, count, inputs, transaction, cursor, 1);
}

std::int32_t rtdb_execute(ob_this* s, std::uint32_t count, const OT_DATA_NODE* inputs, void* transaction,
                          void* procedure) {
  return open_declared(s, count, inputs, transaction, procedure, 3);
}

std::int32_t rtdb_fetch(ob_this* s, std::uint32_t statement, std::uint32_t intoCount, const OT_DATA_NODE* into,
                        void* transactionOrStaging, void* cursor) {
  const Stmt st = stmt_at(s, statement);
  const std::uint16_t* flags = st.into_flags();
  const Stmt cur = stmt_of(s, cursor);
  void* transaction = cursor_transaction(s, cur, transactionOrStaging);
  // A dynamic cursor whose transaction could not be found has already raised its error, so no
  // entry is looked up. There is no early return here, because the INTO packets must still be
  // released.
  RTDB_TRANS_ENTRY* e = transaction || !cur.dynamic() ? statement_entry(s, transaction) : nullptr;
  if (e) {
    const IntoTargets targets(s, into, intoCount, flags);
    const std::int32_t columns = fetch_cursor(s, e, transaction, cur.name(), cur.identity(),
                                              static_cast<std::int16_t>(st.half(RTDB_STMT_DIRECTION)),
                                              targets.data(), intoCount);
    // The count can change during a fetch: when one result set ends and the next is described, the
    // new count is stored.
    if (columns >= 0) cur.set_columns(static_cast<std::uint16_t>(columns));
  }
  release_into(s, into, intoCount, flags);
  return 1;
}

std::int32_t rtdb_close(ob_this* s, void* transactionOrStaging, void* cursor) {
  const Stmt cur = stmt_of(s, cursor);
  void* transaction = cursor_transaction(s, cur, transactionOrStaging);
  if (!transaction && cur.dynamic()) return 1;
  if (RTDB_TRANS_ENTRY* e = statement_entry(s, transaction)) close_named(s, e, transaction, cur.name(), cur.identity());
  return 1;
}

std::int32_t rtdb_selectblob(ob_this* s, std::uint32_t statement, std::uint32_t inputCount, std::uint32_t intoCount,
                             const OT_DATA_NODE* inputs, const OT_DATA_NODE* into, void* transaction) {
  const Stmt st = stmt_at(s, statement);
  const std::uint16_t* flags = st.into_flags();
  const Stmt inner = st.inner();
  const IntoTargets targets(s, into, intoCount, flags);
  // A blob select uses the first target alone, plus slot 1 if the flags mark it as that target's
  // indicator. A second plain target is left untouched, though its packet is still released by its
  // flag.
  OT_DATA_NODE* target = intoCount ? targets[0].place : nullptr;
  OT_DATA_NODE* indicator = intoCount > 1 && targets[1].indicator ? targets[1].place : nullptr;
  const std::uint16_t* positions = inner.positions() ? inner.positions() : st.positions();
  rtdb_selectblob_text(s, transaction, inner.text(), positions, inputs, inputCount, target, indicator);
  release_into(s, into, intoCount, flags);
  return 1;
}

std::int32_t rtdb_updateblob(ob_this* s, std::uint32_t statement, std::uint32_t count, const OT_DATA_NODE* inputs,
                             void* transaction, const OT_DATA_NODE* blob) {
  const Stmt st = stmt_at(s, statement);
  return rtdb_updateblob_text(s, transaction, st.text(), st.positions(), inputs, count, blob);
}

}  // extern "C"
