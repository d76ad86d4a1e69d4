#pragma once
// The compiled statement records of embedded SQL and the entry points that
// the SQL opcodes call with them.
//
// A record (RTDB_SQL_STMT) is 56 bytes in the constant pool of the group
// whose code runs; its offsets name further items of that pool. The record
// is read in place; its group travels beside it (the record's own 32-bit
// group word cannot hold an address here), and the only field written back
// is the column count found when a result is described.
#include <cstdint>
#include <vector>

#include "vm/sql/rtdbhost.h"

// Byte offsets of the record's fields.
enum : std::uint32_t {
  RTDB_STMT_INTO_FLAGS = 4,
  RTDB_STMT_INNER = 8,
  RTDB_STMT_NAME = 12,
  RTDB_STMT_POSITIONS = 16,
  RTDB_STMT_TEXT = 24,
  RTDB_STMT_DYNAMIC = 28,
  RTDB_STMT_DIRECTION = 36,
  RTDB_STMT_INPUTS = 40,
  RTDB_STMT_COLUMNS = 44,
  RTDB_STMT_IDENTITY = 48,
  RTDB_STMT_GROUP = 52,
  RTDB_STMT_SIZE = 56,
};
constexpr std::uint32_t RTDB_STMT_DYNAMIC_MARK = 0xFFFF;
// INTO flag words.
constexpr std::uint16_t RTDB_INTO_HAS_INDICATOR = 0x0001;
constexpr std::uint16_t RTDB_INTO_OWNS_PACKET = 0x0002;

constexpr std::int32_t RTDB_MSG_PROC_RUN = 25704;
constexpr std::int32_t RTDB_MSG_NO_POSITIONED = 25712;
constexpr std::int32_t RTDB_MSG_NO_DESCRIPTOR = 25715;
constexpr std::int32_t RTDB_MSG_NOOP = 25010;

namespace kvvm::sql {

// One record and the group whose pool its offsets resolve in.
struct Stmt {
  ob_this* s = nullptr;
  std::uint8_t* record = nullptr;
  void* group = nullptr;

  explicit operator bool() const { return record != nullptr; }
  std::uint32_t word(std::uint32_t at) const;
  std::uint16_t half(std::uint32_t at) const;
  // The pool item a 32-bit field names (its top bit masked off); null for 0.
  void* item(std::uint32_t at) const;
  const char16_t* text() const { return static_cast<const char16_t*>(item(RTDB_STMT_TEXT)); }
  const char16_t* name() const { return static_cast<const char16_t*>(item(RTDB_STMT_NAME)); }
  const std::uint16_t* positions() const { return static_cast<const std::uint16_t*>(item(RTDB_STMT_POSITIONS)); }
  const std::uint16_t* into_flags() const { return static_cast<const std::uint16_t*>(item(RTDB_STMT_INTO_FLAGS)); }
  Stmt inner() const;
  bool dynamic() const { return word(RTDB_STMT_DYNAMIC) == RTDB_STMT_DYNAMIC_MARK; }
  std::uint32_t identity() const { return word(RTDB_STMT_IDENTITY); }
  void set_columns(std::uint16_t count) const;
};

// The record at a constant-pool offset of the current group, and a record
// given by its address (cursor and procedure variables).
Stmt stmt_at(ob_this* s, std::uint32_t offset);
Stmt stmt_of(ob_this* s, void* record);

// The INTO targets of a statement: the place each reference names, the
// indicator variables marked by the flag word before them. A list of up to
// kKept targets lies in the object itself (a FETCH row after row makes no
// block for it).
class IntoTargets {
 public:
  IntoTargets(ob_this* s, const OT_DATA_NODE* into, std::uint32_t count, const std::uint16_t* flags);
  IntoTargets(const IntoTargets&) = delete;
  IntoTargets& operator=(const IntoTargets&) = delete;
  const RTDB_INTO* data() const { return list_; }
  const RTDB_INTO& operator[](std::size_t i) const { return list_[i]; }

 private:
  static constexpr std::uint32_t kKept = 16;
  RTDB_INTO kept_[kKept];
  std::vector<RTDB_INTO> more_;
  RTDB_INTO* list_;
};
// Frees the packets of the targets whose flag word says so and of every
// indicator variable.
void release_into(ob_this* s, const OT_DATA_NODE* into, std::uint32_t count, const std::uint16_t* flags);

// The transaction of a statement on a cursor: the staging area's (null after
// raising 20520) for a cursor declared over one, else the object given.
void* cursor_transaction(ob_this* s, const Stmt& cursor, void* transactionOrStaging);

// Whether the cursor added last to the entry is a procedure, and whether it
// has a block of its own that is this block.
bool last_is_procedure(const RTDB_TRANS_ENTRY* e, const KvDbRequest* block, bool* ownBlock);

// Cursors (kind 1) and procedures (kind 3) of a connected transaction.
struct OpenArgs {
  const char16_t* name;
  std::uint32_t identity;
  std::int32_t kind;
  const char16_t* sql;
  const std::uint16_t* positions;  // null: the text is sent as it is
  const OT_DATA_NODE* inputs;
  std::uint32_t count;
  bool dynamic;  // a dynamic text that inserts, updates or deletes is not described
};
// Opens (executes): the number of result columns, or -1 after reporting.
std::int32_t open_cursor(ob_this* s, RTDB_TRANS_ENTRY* e, void* transaction, const OpenArgs& a);
// Whether the interface fetches in the direction (2 first, 3 prior, 4 last,
// others next); reports 25714 when not.
bool check_direction(ob_this* s, RTDB_TRANS_ENTRY* e, void* transaction, std::int32_t direction);
// Fetches one row into the targets: the cursor's column count afterwards
// (it changes when the next result set is described), -1 after reporting.
std::int32_t fetch_cursor(ob_this* s, RTDB_TRANS_ENTRY* e, void* transaction, const char16_t* name,
                          std::uint32_t identity, std::int32_t direction, const RTDB_INTO* into, std::uint32_t count);
// The open cursor's column count and the interface's type code of each
// column as described; -1 when it is not open.
std::int32_t cursor_columns(RTDB_TRANS_ENTRY* e, const char16_t* name, std::uint32_t identity,
                            std::vector<std::int32_t>* types);
// The request block of an open cursor (its own or the transaction's).
KvDbRequest* cursor_block(RTDB_TRANS_ENTRY* e, const char16_t* name, std::uint32_t identity, bool* found);
bool close_named(ob_this* s, RTDB_TRANS_ENTRY* e, void* transaction, const char16_t* name, std::uint32_t identity);
// Whether every INTO slot names a place (a reference packet): a slot that
// names none refuses the statement before anything is sent, with the
// outcome of a column mismatch (25705) and the syntax given.
bool into_places(ob_this* s, void* transaction, const RTDB_INTO* into, std::uint32_t count,
                 const char16_t* syntax);
// SELECT INTO: the described column count, -1 when nothing was described.
std::int32_t select_into(ob_this* s, RTDB_TRANS_ENTRY* e, void* transaction, const char16_t* sql,
                         const RTDB_INTO* into, std::uint32_t count);

}  // namespace kvvm::sql

extern "C" {

KVVM_API OT_DATA_NODE* rtdb_pop_host_args(ob_this* s, std::uint32_t count);
KVVM_API void* rtdb_pop_stmt_operand(ob_this* s);

KVVM_API std::int32_t rtdb_select(ob_this* s, std::uint32_t statement, std::uint32_t inputCount,
                                  std::uint32_t intoCount, const OT_DATA_NODE* inputs, const OT_DATA_NODE* into,
                                  void* transaction);
KVVM_API std::int32_t rtdb_insert(ob_this* s, std::uint32_t statement, std::uint32_t count,
                                  const OT_DATA_NODE* inputs, void* transaction);
KVVM_API std::int32_t rtdb_update(ob_this* s, std::uint32_t statement, std::uint32_t count,
                                  const OT_DATA_NODE* inputs, void* transaction);
KVVM_API std::int32_t rtdb_delete(ob_this* s, std::uint32_t statement, std::uint32_t count,
                                  const OT_DATA_NODE* inputs, void* transaction);
KVVM_API std::int32_t rtdb_updatewithcurs(ob_this* s, std::uint32_t statement, std::uint32_t count,
                                          const OT_DATA_NODE* inputs, void* transaction, void* cursor);
KVVM_API std::int32_t rtdb_deletewithcurs(ob_this* s, std::uint32_t statement, std::uint32_t count,
                                          const OT_DATA_NODE* inputs, void* transaction, void* cursor);
KVVM_API std::int32_t rtdb_open(ob_this* s, std::uint32_t count, const OT_DATA_NODE* inputs, void* transaction,
                                void* cursor);
KVVM_API std::int32_t rtdb_execute(ob_this* s, std::uint32_t count, const OT_DATA_NODE* inputs, void* transaction,
                                   void* procedure);
KVVM_API std::int32_t rtdb_fetch(ob_this* s, std::uint32_t statement, std::uint32_t intoCount,
                                 const OT_DATA_NODE* into, void* transaction, void* cursor);
KVVM_API std::int32_t rtdb_close(ob_this* s, void* transaction, void* cursor);
KVVM_API std::int32_t rtdb_selectblob(ob_this* s, std::uint32_t statement, std::uint32_t inputCount,
                                      std::uint32_t intoCount, const OT_DATA_NODE* inputs, const OT_DATA_NODE* into,
                                      void* transaction);
KVVM_API std::int32_t rtdb_updateblob(ob_this* s, std::uint32_t statement, std::uint32_t count,
                                      const OT_DATA_NODE* inputs, void* transaction, const OT_DATA_NODE* blob);

// Dynamic cursors and procedures over a staging area, and description areas.
KVVM_API std::int32_t rtdb_opendyn(ob_this* s, std::uint32_t statement, std::uint32_t count,
                                   const OT_DATA_NODE* inputs, void* staging, void* cursor);
KVVM_API std::int32_t rtdb_execdynproc(ob_this* s, std::uint32_t statement, std::uint32_t count,
                                       const OT_DATA_NODE* inputs, void* staging, void* procedure);
KVVM_API std::int32_t rtdb_opendynwithdesc(ob_this* s, std::uint32_t statement, void* staging, void* cursor,
                                           void* description);
KVVM_API std::int32_t rtdb_execdynwithdesc(ob_this* s, std::uint32_t statement, void* staging, void* procedure,
                                           void* description);
KVVM_API std::int32_t rtdb_describe(ob_this* s, void* staging, void* description);
KVVM_API std::int32_t rtdb_fetchwithdesc(ob_this* s, std::uint32_t statement, void* staging, void* cursor,
                                         void* description);

}  // extern "C"
