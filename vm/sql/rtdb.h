#pragma once
// The embedded-SQL run time: transaction objects and their connections, the
// outcome of every statement in the object's status fields and events, the
// transaction pool of a root session, and database procedure calls.
//
// Database failures never raise script errors: they land in the transaction
// object's fields (sqlcode, sqldbcode, sqlnrows, sqlerrtext) and its dberror
// event. Only a null transaction object and broken calls raise.
#include <cstdint>

#include "base/dbi/dbi.h"
#include "vm/export.h"
#include "vm/objmgr/objapi.h"

struct OT_DATA_NODE;

// Fields of class transaction, by object-manager index.
enum : std::uint16_t {
  RTDB_F_DBMS = 1,
  RTDB_F_DATABASE = 2,
  RTDB_F_USERID = 3,
  RTDB_F_DBPASS = 4,
  RTDB_F_LOGID = 5,
  RTDB_F_LOGPASS = 6,
  RTDB_F_SERVERNAME = 7,
  RTDB_F_SQLCODE = 8,
  RTDB_F_SQLNROWS = 9,
  RTDB_F_SQLDBCODE = 10,
  RTDB_F_SQLERRTEXT = 11,
  RTDB_F_LOCK = 12,
  RTDB_F_AUTOCOMMIT = 13,
  RTDB_F_DBPARM = 14,
  RTDB_F_SQLRETURNDATA = 15,
};
// The application object's field that frees interface libraries with their connection.
constexpr std::uint16_t RTDB_APP_FREEDBLIBRARIES = 12;

// Event kinds of a transaction object.
enum : std::int32_t {
  RTDB_EVENT_DBNOTIFICATION = 0,
  RTDB_EVENT_DBERROR = 1,
  RTDB_EVENT_SQLPREVIEW = 2,
};

// Messages of kvvm's string table.
enum : std::int32_t {
  RTDB_MSG_NULL_OBJECT = 20502,
  RTDB_MSG_UNSUPPORTED_ARG = 20510,
  RTDB_MSG_NO_RPC = 25006,
  RTDB_MSG_NO_ARRAYS = 25007,
  RTDB_MSG_MAX_SIZE = 25009,
  RTDB_MSG_EMPTY = 25011,
  RTDB_MSG_NOT_CONNECTED = 25708,
  RTDB_MSG_ALREADY_CONNECTED = 25709,
  RTDB_MSG_POOL_LIMIT = 25718,
  RTDB_MSG_PREVIEW_STOPPED = 25962,
};

// Broadcast of a dropped connection to Rowpane controls and data stores.
constexpr std::uint32_t RTDB_BROADCAST_MESSAGE = 0x546;
constexpr std::uint32_t RTDB_CLASS_ROWPANE = 0x408A;
constexpr std::uint32_t RTDB_CLASS_DATASTORE = 0x408B;

// One connected transaction object of a session.
struct RTDB_TRANS_ENTRY {
  std::int32_t autocommit;          // true: no transaction is started after connect, commit, rollback
  std::int32_t positioned;          // attribute 95
  std::int32_t attribute86;
  std::int32_t positionedOnCursor;  // attribute 112
  char16_t defaultText[2];          // " ": a PREPARE without text
  void* transaction;                // the script instance
  KvDbRequest* request;
  shlist* cursors;                  // open cursors and executed procedures
  std::int32_t lateDescribe;        // attribute 157
  std::int32_t separatePrepare;     // attribute 175
  std::int32_t external;            // bound with rtdb_set_transaction: never disconnected here
  std::int32_t markerStyle;         // attribute 223
  shlist* inputParms;
  std::int32_t quoteStyle;
  void* attributes;                 // the IDBI_Attributes of the block's attribute object, or null
};

// What the database layer hands the event callback.
using RTDB_TRANS_EVENT_ARGS = KvDbEventArgs;

extern "C" {

// Statements: 1 unless said otherwise.
KVVM_API std::int32_t rtdb_start(ob_this* s, void* transaction);
KVVM_API std::int32_t rtdb_stop(ob_this* s, void* transaction);
KVVM_API std::int32_t rtdb_commit(ob_this* s, void* transaction);
KVVM_API std::int32_t rtdb_rollback(ob_this* s, void* transaction);

KVVM_API RTDB_TRANS_ENTRY* rtdb_transaction_resolve(ob_this* s, void* transaction, std::int32_t mustBeConnected);
KVVM_API void* rtdb_transaction_reverse_resolve(ob_this* s, KvDbRequest* request);
KVVM_API RTDB_TRANS_ENTRY* rtdb_find_trans_entry(ob_this* s, void* transaction, std::int32_t report);
KVVM_API std::int32_t rtdb_set_transaction(ob_this* s, void* transaction, KvDbRequest* request,
                                           std::int32_t autocommit);
KVVM_API std::int32_t rtdb_reset_autocommit(ob_this* s, RTDB_TRANS_ENTRY* entry, std::int32_t autocommit);
// The destroy routine of class transaction, a handler of the system classes' dispatch table.
KVVM_API std::int32_t fnDestroyTrans(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t rtdb_close_trans_pool(ob_this* s);

// Outcomes.
KVVM_API std::int32_t rtdb_status_from_request(ob_this* s, KvDbRequest* request, void* transaction,
                                               std::int32_t withRows);
KVVM_API void rtdb_set_sql_status(ob_this* s, void* transaction, std::int32_t sqlcode, std::int32_t sqldbcode,
                                  std::int32_t sqlnrows, std::int32_t messageId, const char16_t* text);
KVVM_API std::int32_t rtdb_fire_trans_event(ob_this* s, void* transaction, const RTDB_TRANS_EVENT_ARGS* args,
                                            std::int32_t kind);
KVVM_API std::int32_t rtdb_trans_event_callback(KvDbRequest* request, void* args, std::int32_t kind);

// The transaction pool.
KVVM_API std::int32_t rtdb_set_trans_pool(ob_this* s, std::uint32_t argCount);
KVVM_API KvDbRequest* rtdb_pool_connect(ob_this* root, const char16_t* dbms, const char16_t* servername,
                                        const char16_t* logid, const char16_t* logpass, const char16_t* dbparm,
                                        const char16_t* database, const char16_t* userid, const char16_t* dbpass,
                                        const char16_t* lock, void* transaction, std::int32_t* newConnection);
KVVM_API void rtdb_pool_release(ob_this* root, KvDbRequest* request);

}  // extern "C"
