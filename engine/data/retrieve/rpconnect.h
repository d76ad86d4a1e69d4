#pragma once
// The report's own database connection: a private connection opened from
// the connection values the owner set on the data-source object, its
// transactions and statements, and the description of a result set from
// the definition's own columns.
#include <cstdint>
#include <string>

#include "base/dbi/dbi.h"

struct RPInstance;
struct RPDataTable;

// Notification: connection values are missing (the owner may attach a
// transaction object in answer).
inline constexpr std::int32_t RP_NOTIFY_CONNECT_VALUES = 2341;

// Messages of a connection.
enum : std::int32_t {
  RP_MSG_CANNOT_CONNECT = 50,   // "Cannot connect!\r\n\r\n%s"
  RP_MSG_NO_TRANSACTION = 81,   // "Database transaction information not available. ..."
  RP_MSG_CONNECT_TITLE = 159,   // "Rowpane Error"
};

// Words of a connection context (nine pointer-sized words).
inline constexpr int RP_CONNECT_WORDS = 9;
inline constexpr int RP_CONNECT_INSTANCE = 0;
inline constexpr int RP_CONNECT_TRANSACTION = 5;
inline constexpr int RP_CONNECT_CURSOR = 6;

// Opens the connection of the instance's data source into the context: the
// context, or none on failure (reported: the owner's database-error
// notification and the message box) or when the source needs no
// connection. Without the seven connection values the owner is asked
// (2341) for a transaction object; an attached one is then used.
void** tblConnect(RPInstance* instance, void** context);
// Cancels and closes the context's cursor, then closes its transaction.
// Always 1.
std::int32_t tblDisconnect(void** context);

// A connection context for one operation: the transaction the owner
// attached to the instance's table, else a private connection opened now
// and closed with the scope. Block() is none when neither could be had; the
// caller asks rpInstanceLost right after making the scope, as the owner may
// have been asked for a transaction.
class RPConnectionScope {
 public:
  explicit RPConnectionScope(RPInstance* instance);
  ~RPConnectionScope();
  RPConnectionScope(const RPConnectionScope&) = delete;
  RPConnectionScope& operator=(const RPConnectionScope&) = delete;
  KvDbRequest* Block() const { return static_cast<KvDbRequest*>(words[RP_CONNECT_TRANSACTION]); }
  void* words[RP_CONNECT_WORDS] = {};

 private:
  bool own_ = false;
};
// One transaction request on the context's transaction: 1 when its result
// code is 0 afterwards, else 0.
std::int32_t tblStartTransaction(void** context);
std::int32_t tblCommit(void** context);
std::int32_t tblRollback(void** context);
// Prepares the text and, only when that succeeded, executes it: 1 when the
// final result code is 0, else 0.
std::int32_t tblExecuteSql(void** context, const char16_t* text);
// Asks the block's interface for hexadecimal text of binary data as the
// database's binary literal (request 379). Gives the block's result code and
// leaves the block's status as the request left it; literal is empty when the
// interface has no binary literals.
std::int32_t tblBinaryLiteral(KvDbRequest* block, const char16_t* hex, std::u16string& literal);
// Describes the result set prepared on the block: from the definition's
// columns [first, end) when useDefinition is set, the report is not a
// crosstab and the interface asks for it (attribute 275), else by the
// database. Gives the block's result code.
std::int32_t tblDescribeResult(RPInstance* instance, KvDbRequest* block, std::int32_t first, std::int32_t end,
                               std::int32_t useDefinition);
// Zeroed column descriptors of the interface for the table's columns in
// [first, end) that are neither computed, blob nor free slots, made in the
// storage context and pool: a new list, or none when a column has a type
// the interface cannot describe (the list is then freed).
shlist* tblDescribeColumns(RPDataTable* table, std::int32_t first, std::int32_t end, kvstg_context* storage,
                           kvstg_pool* pool);
