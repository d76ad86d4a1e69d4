#pragma once
// Host values into statement texts.
#include <cstdint>
#include <vector>

#include "vm/sql/rtdb.h"

extern "C" {

// The text with each input put in place of its reference (positions: two
// 16-bit character positions per input, where the reference starts and
// where the text resumes; with skipFirst the first pair is left out). With
// marker style 0 the values go in as literals; otherwise as markers (1
// ":n", 2 "?", others "@Parmn") with a parameter record each in the entry's
// input list. A new text in the session's storage context, null without
// memory.
KVVM_API char16_t* rtdb_substitute_host_args(ob_this* s, KvDbRequest* block, const char16_t* sql,
                                             const std::uint16_t* positions, const OT_DATA_NODE* inputs,
                                             std::uint32_t count, std::int32_t skipFirst, std::int32_t markerStyle,
                                             RTDB_TRANS_ENTRY* entry);

}  // extern "C"

extern "C" {

// The one path of statement texts to the database: sqlpreview, prepare or
// execute (with bound parameters when the entry has them), sqlreturndata,
// the outcome with rows. True on success.
KVVM_API std::int32_t rtdb_exec_sql(ob_this* s, KvDbRequest* block, const char16_t* cursorName, void* transaction,
                                    const char16_t* text, std::int32_t execute, RTDB_TRANS_ENTRY* entry);
// EXECUTE IMMEDIATE.
KVVM_API std::int32_t rtdb_executeimmed(ob_this* s, const char16_t* text, void* transaction);

}  // extern "C"

namespace kvvm::sql {

// The interface type code of a value type: of an input parameter, or of a
// column buffer (texts differ).
std::int32_t type_code(std::uint16_t type, bool column);

// The "?" placeholders outside quoted strings (single quotes always, double
// quotes only with a non-zero quote style); each one's position pair
// (p, p + 1) appended to positions when given.
std::int32_t count_placeholders(const char16_t* text, std::int32_t quoteStyle, std::vector<std::uint16_t>* positions);

}  // namespace kvvm::sql

constexpr std::int32_t RTDB_MSG_NOT_PREPARED = 20520;
constexpr std::int32_t RTDB_MSG_MISMATCH = 25713;

extern "C" {

// PREPARE into a staging area (nothing is sent) and EXECUTE of the prepared
// text with host values in place of its placeholders.
KVVM_API std::int32_t rtdb_prepare(ob_this* s, void* staging, const char16_t* text, void* transaction);
KVVM_API std::int32_t rtdb_executedyn(ob_this* s, std::uint32_t statement, std::uint32_t count,
                                      const OT_DATA_NODE* inputs, void* staging);

}  // extern "C"

constexpr std::int32_t RTDB_MSG_COLUMN_MISMATCH = 25705;
constexpr std::int32_t RTDB_MSG_MORE_ROWS = 25706;

// An INTO target: the place that receives a column, or the indicator
// variable of the target before it.
struct RTDB_INTO {
  OT_DATA_NODE* place;
  bool indicator;
};

extern "C" {

// SELECT INTO over a statement text whose host values are in place.
KVVM_API std::int32_t rtdb_select_text(ob_this* s, void* transaction, const char16_t* sql, const RTDB_INTO* into,
                                       std::uint32_t count);

}  // extern "C"

constexpr std::int32_t RTDB_MSG_CURSOR_OPEN = 25703;
constexpr std::int32_t RTDB_MSG_CURSOR_NOT_OPEN = 25012;
constexpr std::int32_t RTDB_MSG_PROC_NOT_RUN = 25013;
constexpr std::int32_t RTDB_MSG_NO_SCROLL = 25714;

namespace kvvm::sql {
// Closes every cursor and procedure of a connected transaction.
void close_all_cursors(ob_this* s, RTDB_TRANS_ENTRY* entry);
// The same for a transaction that gives its block back to whoever made it:
// each cursor's own block is cancelled and disconnected, its buffers freed,
// and nothing is sent to the transaction's block.
void drop_all_cursors(ob_this* s, RTDB_TRANS_ENTRY* entry);
}  // namespace kvvm::sql

extern "C" {

// Cursors over statement texts whose host values are in place, told apart
// by name and declaration identity. Directions: 2 first, 3 prior, 4 last,
// others next.
KVVM_API std::int32_t rtdb_open_text(ob_this* s, void* transaction, const char16_t* name, std::uint32_t identity,
                                     const char16_t* sql);
KVVM_API std::int32_t rtdb_fetch_text(ob_this* s, void* transaction, const char16_t* name, std::uint32_t identity,
                                      std::int32_t direction, const RTDB_INTO* into, std::uint32_t count);
KVVM_API std::int32_t rtdb_close_text(ob_this* s, void* transaction, const char16_t* name, std::uint32_t identity);

}  // extern "C"

extern "C" {

// INSERT, UPDATE and DELETE: the inputs substituted with the entry's marker
// style when there are any, the text sent with execute 1.
KVVM_API std::int32_t rtdb_execsql_text(ob_this* s, void* transaction, const char16_t* sql,
                                        const std::uint16_t* positions, const OT_DATA_NODE* inputs,
                                        std::uint32_t count);

}  // extern "C"
