#pragma once
// Retrieving rows from a database: the retrieve driver, the owner's
// notifications of a retrieval, the run of the SQL and procedure strategies
// (statement, preview, prepare, describe, bind, execute) and the fetch loop
// into the primary buffer.
#include <cstdint>
#include <string>

#include "base/dbi/dbi.h"
#include "engine/data/retrieve/rpstatement.h"
#include "engine/definition/rpretrieve.h"
#include "engine/export.h"

// Notifications of a retrieval.
enum : std::int32_t {
  RP_NOTIFY_RETRIEVE_START = 768,
  RP_NOTIFY_RETRIEVE_END = 769,
  RP_NOTIFY_RETRIEVE_ROW = 770,
  RP_NOTIFY_DB_ERROR = 1536,
  RP_NOTIFY_SQL_PREVIEW = 2319,
};

// Messages of a retrieval.
enum : std::int32_t {
  RP_MSG_BANDS_EXCEED_PAGE = 40, // "Height of bands exceeds page. Increase paper size."
  RP_MSG_SELECT_ERROR = 48,      // "Select Error: %s"
  RP_MSG_COLUMNS_MISMATCH = 49,  // "Select Error: Column lists do not match."
  RP_MSG_BAD_ARGUMENTS = 68,     // "Arguments for select are invalid or incomplete."
};

// The argument words of a notification; the statement of the SQL preview,
// which the owner may replace (an empty text: the owner ran it).
struct RPNotifyArgs {
  std::intptr_t word[6] = {};
  std::u16string statement;
  std::u16string message;
};

// The owner of a report: the control or program that handles its
// notifications. Installed at run time; without one every notification is
// unhandled and answers 0.
class RPReportOwner {
 public:
  virtual ~RPReportOwner() = default;
  // Whether the owner handles the notification (its mask bit).
  virtual bool Handles(RPInstance* instance, std::int32_t code) { (void)instance; (void)code; return false; }
  virtual std::int16_t Notify(RPInstance* instance, std::int32_t code, RPNotifyArgs* args) = 0;
  // Pixels of the area the rows are shown in (0: unknown, every row is
  // fetched under retrieve-as-needed).
  virtual std::int32_t RowAreaHeight(RPInstance* instance) { (void)instance; return 0; }
};

RPReportOwner* rpSetReportOwner(RPReportOwner* owner);
// The owner's answer, 0 when it does not handle the notification.
std::int16_t rpNotifyOwner(RPInstance* instance, std::int32_t code, RPNotifyArgs* args);
// Whether the owner handles the notification (what the arguments need not
// be made for otherwise).
bool rpOwnerHandles(RPInstance* instance, std::int32_t code);
// The data store's owner over the real sender: taken in place of an
// absent owner, so that retrievals and updates notify the instance's owner
// window or callback.
RPReportOwner* rpInstanceOwner();
// The arguments of the SQL preview the instance has out (the innermost
// one), or none.
const RPNotifyArgs* rpPendingPreview(const RPInstance* instance);

// The rows a retrieve-as-needed fetch takes: what fills the row area once
// (detail bands in it times rows across, plus one), or every row
// (2147483647) when retrieval as needed is off, the report is nested, has
// groups, sort keys or a filter, or the area or the band height is unknown.
std::int32_t rpRetrieveRowsNeeded(RPInstance* instance);
// Continues or cancels a pending retrieve-as-needed result set.
std::int32_t tblContinueRetrieve(RPInstance* instance, std::int32_t allRows);
void tblCancelRetrieve(RPInstance* instance);

// Result of a retrieval cancelled by the owner.
inline constexpr std::int32_t RP_CANCELLED = -9;

// Retrieves the rows of the report: the number of primary rows, or -1 (an
// error has been reported) or -9 (the owner refused the retrieval).
// rowNotify: 1 a retrieve-row notification per row (the caller's owner
// scripts that event), 0 none (the fetch loop neither repaints nor asks
// for a cancel per row), RP_RETRIEVE_NOTIFY_AS_OWNER as the owner handles it.
inline constexpr std::int32_t RP_RETRIEVE_NOTIFY_AS_OWNER = -1;
std::int32_t tblRetrieve(RPInstance* instance, RPRetrieveArgs* arguments,
                         std::int32_t rowNotify = RP_RETRIEVE_NOTIFY_AS_OWNER);

// Bind buffers of the result columns for the report's columns: 1, or 0 when
// a result column does not fit its report column.
std::int32_t tblBindColumns(RPInstance* instance, shlist* columns, std::int32_t extraNumeric);
void tblFreeBindBuffers(RPInstance* instance, shlist* columns);
// A number or decimal item from a value the interface fetched as text (a
// declared numeric column some drivers describe as text): none, with *bad
// set, when the text is not a plain number.
void* tblNumberFromText(RPInstance* instance, std::uint8_t type, const KvDbColumnDesc* column, bool* bad);
// The database error report: message (48 with the block's text), the
// database-error notification, the message box unless the owner's answer
// (1 or 3) suppresses it. Gives 0.
std::int16_t tblShowDbError(RPInstance* instance, KvDbRequest* block, std::int32_t messageId,
                            const std::u16string& statement);
// A new data table (in the instance's pool, its buffers not yet made) for a
// described result set: one column per description with its type mapped,
// its database name and a generated name made unique ("_2", "_3", ...); the
// connection, arguments and retrieve text of the instance's table carried
// over. None when it cannot be made.
RPDataTable* tblCreateResultTable(RPInstance* instance, shlist* described, std::int32_t tables);
// Fills such a table with every row of the statement prepared and described
// on the block: buffers made, columns bound, executed and fetched to the
// end. 1, or 0 when binding, executing or a value failed (the database's
// message stays in the block; the rows fetched so far stay in the table).
std::int32_t tblFillResultTable(RPInstance* instance, RPDataTable* table, KvDbRequest* block);
// Frees a block the engine handed out from a report window's storage: 0, or
// -5 when the window holds no report.
KVPANE_EXTERN_C std::int32_t rpFreeBlob(void* window, void* block);
// Message 40 in the storage context and pool when the window holds a report
// whose bands are higher than its page; none otherwise.
KVPANE_EXTERN_C char16_t* rpGetExceedPageMessage(void* window, kvstg_context* storage, kvstg_pool* pool);
// Prepares a procedure text on the block: its leading number selects the
// result set (the first without one).
std::int32_t tblPrepareProcedure(KvDbRequest* block, const char16_t* text);
// Empties the three buffers (the filter stays), restarts row ids and cuts
// the spill file back to its magic.
void tblEmptyTable(RPInstance* instance, std::int32_t redraw);

// The leading result-set number of a procedure text ("2 exec p" runs p and
// takes its second result set): the number (0 without one) and the rest.
std::int32_t tblProcedureResultSet(const char16_t* text, const char16_t** rest);
