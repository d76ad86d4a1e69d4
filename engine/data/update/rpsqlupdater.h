#pragma once
// Writing a report's changes back to its database: the update driver and
// the SQL updater with its generated DELETE, INSERT and UPDATE statements
// (literals or bind markers), stored-procedure methods, row-count checks and
// identity fetch-back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/dbi/dbi.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/definition/rprecords.h"

// Notifications of an update.
enum : std::int32_t {
  RP_NOTIFY_UPDATE_START = 1024,
  RP_NOTIFY_UPDATE_END = 1025,
};

// Messages of an update.
enum : std::int32_t {
  RP_MSG_UPDATE_FAILED = 55,  // "%s\r\n\r\nNo changes made to database.\r\n\r\n%s"
  RP_MSG_NO_UPDATE = 87,      // "Rowpane does not have UPDATE capability."
  RP_MSG_ROW_CHANGED = 88,    // "Row changed between retrieve and update."
  RP_MSG_KEY_NOT_UNIQUE = 89, // "Key is not unique."
  RP_MSG_NO_KEY_COLUMNS = 113, // "Table %s has no key columns: ..."
};

// Writes the pending changes of the report: 0 all written; -1 not
// updatable (message 87 unless the environment code is 0x20000), or a
// failure (reported); -9 refused by the owner at update start; -17 when a
// web-service method failed (reported). Any web-service method among the
// three makes the update go through the web-service updater. With
// keepFlags 0 every row is reset afterwards (not modified, no originals,
// the delete buffer emptied); otherwise rows keep their flags and the
// written mark.
std::int32_t tblUpdate(RPInstance* instance, std::int32_t keepFlags, std::int32_t noAccept);

// Resets the update flags of every row: statuses cleared, originals and
// written marks dropped, the delete buffer emptied.
void tblResetUpdate(RPInstance* instance);

class RPSqlUpdater {
 public:
  RPSqlUpdater(RPInstance* instance, RPDataTable* table);
  ~RPSqlUpdater();
  RPSqlUpdater(const RPSqlUpdater&) = delete;
  RPSqlUpdater& operator=(const RPSqlUpdater&) = delete;

  // 1 when the updater can run: on the transaction the owner attached, or
  // on a private connection with a transaction started (committed or
  // rolled back by Run, closed by Run or the destructor).
  std::int32_t Prepare();
  // The report was destroyed: the updater touches it no more.
  void Abandon();
  // 0 when every change was written, -1 otherwise (reported).
  std::int32_t Run(std::int32_t keepFlags);

  std::int32_t inserted = 0;
  std::int32_t updated = 0;
  std::int32_t deleted = 0;

 private:
  struct Bound {
    std::int32_t type;   // interface type
    bool null;
    std::vector<std::uint8_t> value;  // bytes of the value (text: UTF-16 with terminator)
    std::int32_t length;              // characters of a text
    std::int32_t scale;
    std::int32_t binaryHex;
  };

  void BeginStatement(std::u16string_view head, std::u16string_view tail);
  bool DeleteRow(RPDataBuffer* b, std::int32_t row);
  bool InsertRow(RPDataBuffer* b, std::int32_t row);
  bool UpdateRow(RPDataBuffer* b, std::int32_t row, bool keyChange);
  bool ProcedureRow(std::int32_t op, RPDataBuffer* b, std::int32_t row, char kind);
  std::optional<bool> ByMethod(std::int32_t op, RPDataBuffer* b, std::int32_t row, char kind, std::int32_t refusal);
  // 0 failed or stopped, 1 executed, 2 skipped by the owner.
  std::int32_t Execute(char kind, bool reusable);
  std::int32_t Executed(char kind);
  bool ReselectTimestamp(RPDataBuffer* b, std::int32_t row);
  void StoreTimestamp(RPDataBuffer* b, std::int32_t row, const std::u16string& text);
  bool CheckRowCount();
  bool FetchIdentity(RPDataBuffer* b, std::int32_t row);
  void KeepBefore(RPDataBuffer* b, std::int32_t row, std::int32_t column);
  void PutBack();
  void DropBefore();
  // The WHERE of a DELETE or UPDATE; false, with nothing written, when it
  // would hold no condition. `nulls` counts the IS NULL conditions.
  bool AppendWhere(RPDataBuffer* b, std::int32_t row, std::int32_t* nulls);
  bool AppendValue(RPDataBuffer* b, std::int32_t row, std::int32_t column, bool original, bool bind);
  bool AppendHexLiteral(const char16_t* hex);
  void AppendTimestampValue(RPDataBuffer* b, std::int32_t row);
  void ReleasePrepared();
  bool FillParms();
  void ReportDbError();
  bool EndUnit(bool commit);
  void ReportMessage(std::int32_t id);
  bool InsertWritesEveryColumn();
  bool IsNull(RPDataBuffer* b, std::int32_t row, std::int32_t column, bool original);
  void FailWith(std::int32_t messageId, std::int32_t code, const char16_t* argument = nullptr);

  RPInstance* r_;
  RPDataTable* t_;
  void* connection_[9] = {};
  bool own_ = false;  // the connection is the updater's own
  bool unit_ = false;  // a unit of work the run opened on the owner's transaction
  KvDbRequest* block_ = nullptr;
  std::u16string text_;
  std::u16string scratch_;
  std::vector<Bound> bound_;
  std::vector<std::vector<std::uint8_t>> spare_;  // value buffers of earlier bound values
  std::vector<std::uint16_t> columns_;            // the columns of the row's statement
  RPNotifyArgs preview_;                          // the preview notification's record
  std::int32_t bindStyle_ = 0;
  bool datetimeUnusable_ = false;
  bool decimalForm_ = false;
  char16_t decimalSeparator_ = 0;
  std::u16string table_;
  std::vector<std::u16string> names_;  // per column: its SQL name, empty when never written
  std::int32_t timestampColumn_ = 0;
  std::u16string timestampName_;
  bool timestampQuoted_ = false;
  std::int32_t identityColumn_ = 0;
  bool keysInPlace_ = false;
  std::int16_t updateWhere_ = 0;
  std::u16string prepared_;  // the statement prepared on the block, "" when none
  shlist* parms_ = nullptr;
  // parms_'s records in order, with the bytes of each one's value buffer.
  struct Record {
    RTDB_INPUT_PARM* record;
    std::size_t size;
  };
  std::vector<Record> records_;
  std::int32_t insertCoversTable_ = -1;  // learned once: 1 every column of the table, 0 not
  std::int32_t buffer_ = 0;  // the buffer being written (0 primary, 1 delete, 2 filter)
  std::int32_t row_ = 0;     // the row being written, from 1; 0 outside
  std::u16string failure_;               // a message of the updater's own in place of the block's
  // The items this run gave values back from the database (identities,
  // procedure outputs, timestamps), each with a copy of its value before.
  struct Fetched {
    RPDataBuffer* buffer;
    std::int32_t row;
    std::int32_t column;
    void* before;
  };
  std::vector<Fetched> fetched_;
};
