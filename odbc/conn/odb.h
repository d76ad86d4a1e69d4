#pragma once
// The connection and execution side of the ODBC interface: the connection
// record, error mapping, statements, binding and fetching.
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/dbi/dbi.h"
#include "odbc/export.h"

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's wide characters are UTF-16");

extern "C" KVODB_API void KV_DB_Rout(KvDbRequest* request);

namespace kvodb {

// Messages of kvodb120's string table.
constexpr std::uint32_t kMsgNoEnvironment = 1200;
constexpr std::uint32_t kMsgNoConnection = 1201;
constexpr std::uint32_t kMsgNoRecord = 1202;
constexpr std::uint32_t kMsgInvalidHandle = 1206;
constexpr std::uint32_t kMsgNoData = 1207;
constexpr std::uint32_t kMsgUnknownRequest = 1209;
// 1210, 1211, 1216, 1217 and 1238 are default syntax templates.
constexpr std::uint32_t kMsgDriverError = 1240;
constexpr std::uint32_t kMsgNoStatement = 1241;
constexpr std::uint32_t kMsgTruncated = 1242;
constexpr std::uint32_t kMsgUnusable = 1243;
constexpr std::uint32_t kMsgBadHex = 1244;

// The result of a fetch whose row came with a value cut to fit its buffer
// (SQL code 0, the warning in the message).
constexpr std::int32_t kFetchCut = 2;

// DBMS kinds, tested on the upper-cased DBMS name in this order; the
// embedded and server databases this build is tested on keep kinds of their
// own above the list.
enum DbmsKind : std::int32_t {
  kDbmsOther = 0,
  kDbmsServerFamily = 1,   // "SQL SERVER" without "MICROSOFT"
  kDbmsEmbedded = 2,       // "CORVID" or "PELLUCID SQL"
  kDbmsOracle = 3,
  kDbmsMsSql = 4,          // "MICROSOFT SQL SERVER"
  kDbmsDb2 = 5,
  kDbmsInformix = 6,
  kDbmsAccess = 7,
  kDbmsMySql = 8,
  kDbmsIngres = 9,
  kDbmsLotusNotes = 10,
  kDbmsSqlite = 100,
  kDbmsPostgres = 101,
  kDbmsMariaDb = 102,
};
std::int32_t dbms_kind(std::u16string_view dbmsName);

// One entry of the driver's type list (SQLGetTypeInfo).
struct DriverType {
  std::u16string name;
  SQLSMALLINT sqlType = 0;
  std::int32_t toolType = 0;       // interface type code
  bool hasLength = false;          // the create parameters take a length
  bool hasScale = false;
  std::u16string createParams;
  SQLSMALLINT searchable = 0;
  bool autoIncrement = false;
};

// A section of the interface's ini file, read once per connection.
struct ProfileSection {
  std::u16string name;             // as asked for (exact case)
  std::u16string text;             // key=value lines, each zero-terminated, a second zero after the last
  std::int32_t length = 0;         // units of text; 0 for a missing or empty section
  // Where each line of text starts and how long its key is (up to its first
  // '='; kNoKey without one), in the order of the lines, made when the
  // section is read: a key look-up compares lengths before any text.
  struct Line {
    static constexpr std::uint32_t kNoKey = 0xFFFFFFFFu;
    std::uint32_t at = 0;
    std::uint32_t keyLength = kNoKey;
    std::uint32_t length = 0;
  };
  std::vector<Line> lines;
};

// One value moved between the driver and a caller's buffer.
struct Target {
  std::int32_t type = 0;         // interface type code
  void* value = nullptr;         // the caller's value area
  std::int32_t capacity = 0;     // its bytes
  std::int32_t* indicator = nullptr;
  std::int32_t* truncated = nullptr;
  std::int32_t binaryKind = 0;
};

// How a staged value moves into its target: decided by the stage's C type
// and the target's type and capacity, so once per binding.
enum class StoreKind : std::uint8_t {
  TooSmall,     // the target cannot hold a value of its type: marked cut
  Text,
  DecimalText,  // a decimal read as text, parsed into the record
  DecimalChars, // the same read as 8-bit characters
  Date,
  Time,
  Timestamp,
  Hex,          // binary data written as hexadecimal text
  Binary,       // a length word, then the bytes
  Copy,         // the staged bytes as they are
};

// The driver-side buffer a column is bound to.
struct Stage {
  SQLSMALLINT ctype = 0;
  bool hex = false;              // binary data written as hexadecimal text
  StoreKind kind = StoreKind::Copy;  // for the target it was bound for
  std::int32_t type = 0;
  std::int32_t capacity = 0;
  std::vector<std::uint8_t> data;
  SQLLEN ind = 0;
};

// A parameter value staged for the driver.
struct ParamStage {
  std::vector<std::uint8_t> data;
  SQLLEN ind = 0;
  // What the parameter was last bound with: the same again only refreshes
  // the data in place.
  bool bound = false;
  SQLSMALLINT ctype = 0;
  SQLSMALLINT sqlType = 0;
  SQLULEN column = 0;
  SQLSMALLINT digits = 0;
  const void* address = nullptr;
  SQLLEN bufferLength = 0;
};

struct Connection {
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;  // the statement of the current request
  bool prepared = false;
  std::u16string preparedText;      // the text the statement was prepared from
  // Learned at the prepared statement's first execute: it makes no result
  // set, so no cursor is left to close before the next execute.
  bool columnsKnown = false;
  bool noResultSet = false;
  // The statement ran and its result is still open: only then has it a row
  // count to ask for (a closed or ended unit of work has none).
  bool executed = false;
  bool connected = false;
  // The connection is another block's: this record is a cursor's copy of
  // it (request 116), a statement of its own on the same connection, and
  // never disconnects or frees the connection.
  bool borrowed = false;
  bool narrow = false;              // texts go to the driver as UTF-8 through its 8-bit calls
  bool utf8Parameters = false;      // text parameters go to the driver as UTF-8
  std::int32_t kind = kDbmsOther;
  std::u16string dbmsName;
  char16_t lastState[6] = {};
  std::map<std::int32_t, std::intptr_t> overrides;  // attribute answers set by the connection parameters
  // Whether the driver calls procedures (its SQL_PROCEDURES, "Y"): 1 or 0,
  // -1 until asked.
  std::int8_t procedureCalls = -1;
  // Bound result columns: what they were bound for.
  std::vector<Stage> stages;
  const void* boundFor = nullptr;
  std::size_t boundCount = 0;
  // The virtual machine's column records (request 55).
  RTDB_COLUMN_BUF* vmColumns = nullptr;
  std::int32_t vmCount = 0;
  std::vector<ParamStage> params;
  std::vector<Target> targets;     // of the current fetch
  std::int32_t resultSet = 0;      // the result set that fetches read (ProcPrepare)
  // The current statement is a procedure call (ProcPrepare); its result-set
  // state (0 none yet, 1 counted or described, 2 described by its
  // parameters) and the kinds of its parameter descriptors (SQLProcedureColumns,
  // read when first needed).
  bool procedureCall = false;
  std::int32_t procState = 0;
  bool procParamsRead = false;
  std::vector<std::int16_t> procParamKinds;
  std::u16string procName;
  std::int32_t odbcLevel = 0;      // the driver's ODBC behaviour level, 0 until read
  std::u16string answerText;       // the text an answer word points to
  // The ini file and the options read from it, each read once.
  bool iniRead = false;
  std::u16string iniPath;           // as the system names it (messages)
  std::string iniHost;              // the file read
  std::vector<ProfileSection> sections;
  bool dsnRead = false, dsnSection = false;
  std::u16string dataSourceName;
  bool versionedRead = false, versionedSection = false;
  std::u16string versionedName;
  bool syntaxRead = false;
  std::u16string syntaxSection;
  std::int32_t conformance = -1;
  std::int16_t identifierCase = 0;  // 0 until read
  std::int32_t quoteChar = -1;      // -1 until read; 0 none
  std::int32_t tableOwnerUsage = -1;
  std::int32_t maxTableLength = -1;
  std::int32_t escapeChar = -1;     // -1 until read; 0 none
  std::int32_t tableDot = -1;
  // Table lists: the block factor of the connection ("Block", 0 when none)
  // and the driver's table term, each read once.
  std::int32_t blockFactor = -1;
  std::u16string tableTerm;
  std::int32_t listRowset = 0;      // rows per fetch of the last table list
  bool deleteRulesRead = false;
  std::u16string deleteRules[3];
  std::int32_t answer194 = -1, answer232 = -1, answer354 = -1, answer357 = -1;
  bool typesRead = false;
  std::vector<DriverType> types;
  // The extended-attribute catalog.
  bool catalogOwnerRead = false;
  std::u16string catalogOwner;
  bool conCatIndex = true, ndxIsTblName = false, fileManager = false, noRequiredFields = false;
  bool qualifierIsOwner = false;
  std::u16string catalogInfo;       // what the creation could not do and went on without
  // Administration: the administrator flag ('Y', 'N', 0 not yet known) and
  // the user name the last check asked about.
  char16_t dbaFlag = 0;
  std::u16string currentUser;
  // The catalog's shared tables as last read (requests 89, 90, 215): text
  // columns, trailing blanks removed; numbers as read (0 for NULL).
  struct CatalogRow {
    std::u16string name, text, extra;  // extra: the rule's message, an edit line's work text
    std::int32_t type = 0, counter = 0, sequence = 0, flags = 0;
  };
  std::map<std::u16string, CatalogRow> formats;      // keyed by format name
  std::vector<CatalogRow> rules;                     // validation rules
  std::vector<CatalogRow> editLines;                 // by style name and line number
};

// Text helpers.
std::u16string_view view(const char16_t* text);
std::u16string upper(std::u16string_view text);
bool equals_nocase(std::u16string_view a, std::u16string_view b);
void copy_text(char16_t* out, std::size_t capacity, std::u16string_view text);
// The value of a connection parameter (Key=value or Key='value').
bool parm_value(const char16_t* parms, std::u16string_view key, std::u16string& value);
std::u16string message(std::uint32_t id);

// Results. fail: status 999, SQL code -1, the message. no_data: 100, 100, 1207.
void fail(KvDbRequest* request, std::uint32_t id, std::u16string_view argument = {});
// Turns an ODBC return code into the request's result (odb_report_error).
// Gives true for success (with or without information).
bool report(KvDbRequest* request, SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle);

// Fetches the next row of a statement into the buffers bound to it
// (odb_fetch_next): 0, 1 at the end of the rows, 2 for success with
// information with the driver's text in the message (the status stays 0
// for the caller to decide), else the error reported (999).
std::int32_t odb_fetch_next(KvDbRequest* request, SQLHSTMT stmt);

Connection* connection_of(KvDbRequest* request);
SQLHENV environment();
// Frees the ODBC environment (process detach; a later use makes it anew).
void release_environment();
std::intptr_t attribute(KvDbRequest* request, Connection* c, std::int32_t code, bool* known);

// The calls that carry text in their arguments: wide, or UTF-8 through the
// 8-bit calls on a narrow connection (a null connection is wide).
// choose_text_path probes a new connection and sets narrow.
void choose_text_path(Connection* c);
SQLRETURN exec_direct_text(const Connection* c, SQLHSTMT stmt, std::u16string_view text);
SQLRETURN prepare_text(const Connection* c, SQLHSTMT stmt, std::u16string_view text);
SQLRETURN set_cursor_name(const Connection* c, SQLHSTMT stmt, std::u16string_view name);
SQLRETURN describe_column(const Connection* c, SQLHSTMT stmt, SQLUSMALLINT column, std::u16string* name,
                          SQLSMALLINT* sqlType, SQLULEN* size, SQLSMALLINT* scale, SQLSMALLINT* nullable);
// A text field of a result column (SQLColAttribute).
SQLRETURN column_text(const Connection* c, SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                      std::u16string* out);
SQLRETURN info_text(const Connection* c, SQLUSMALLINT info, std::u16string* out);
// The first diagnostic record: its state (five characters and a terminator),
// native code and message.
SQLRETURN diag_record(const Connection* c, SQLSMALLINT handleType, SQLHANDLE handle, char16_t state[6],
                      SQLINTEGER* native, std::u16string* text);

// Connection requests.
void login(KvDbRequest* request);
void disconnect(KvDbRequest* request, Connection* c);
void terminate(KvDbRequest* request);
// Request 116: the request's block becomes a copy of the block in input1,
// sharing its connection with a statement of its own.
void copy_block(KvDbRequest* request);
void transaction(KvDbRequest* request, Connection* c, std::int32_t code);
void fill_user(KvDbRequest* request, Connection* c);
void connection_usable(KvDbRequest* request, Connection* c);
// The connection parameters that a live connection takes (login, 344).
void apply_parms(KvDbRequest* request, Connection* c);
void db_handle(KvDbRequest* request, Connection* c);
void pool_reactivate(KvDbRequest* request, Connection* c);
void pool_return(KvDbRequest* request, Connection* c);

// Statements.
bool alloc_stmt(KvDbRequest* request, Connection* c);
void free_stmt(Connection* c);
void prepare(KvDbRequest* request, Connection* c, bool withParms);
void bind_parms(KvDbRequest* request, Connection* c);
void execute(KvDbRequest* request, Connection* c);
void execute_direct(KvDbRequest* request, Connection* c);
void proc_prepare(KvDbRequest* request, Connection* c);
void describe(KvDbRequest* request, Connection* c);
void bind_columns(KvDbRequest* request, Connection* c);
void fetch(KvDbRequest* request, Connection* c, SQLSMALLINT orientation, bool vm);
void rows(KvDbRequest* request, Connection* c);
void cancel(KvDbRequest* request, Connection* c);
void release(KvDbRequest* request, Connection* c);
void select_items(KvDbRequest* request, Connection* c);
void select_info(KvDbRequest* request, Connection* c);
void bind_select(KvDbRequest* request, Connection* c);

// The driver type of a described column as an interface type code.
std::int32_t type_code(SQLSMALLINT sqlType, SQLULEN size, std::int32_t* length, std::int32_t* binaryKind);

// Other requests.
void date_string(KvDbRequest* request, Connection* c);
void read_blob(KvDbRequest* request, Connection* c);
void write_blob(KvDbRequest* request, Connection* c);
void rpc_caps(KvDbRequest* request, Connection* c);
void rpc_call(KvDbRequest* request, Connection* c);
void identity(KvDbRequest* request, Connection* c);
void hex_literal(KvDbRequest* request, Connection* c);

// How a staged parameter goes to the driver.
struct ParamForm {
  SQLSMALLINT ctype = 0;
  SQLSMALLINT sqlType = 0;
  SQLULEN column = 0;
  SQLSMALLINT digits = 0;
};
// Puts a parameter record's value into the stage in the C type it goes to
// the driver in (its data, then a terminator for texts; its indicator); false
// for a value that has no such form.
bool stage_param(const Connection* c, const RTDB_INPUT_PARM* p, ParamStage& stage, ParamForm& form);
// Binds one parameter record as parameter number (from 1).
bool bind_param(KvDbRequest* request, Connection* c, SQLHSTMT stmt, SQLUSMALLINT number, const RTDB_INPUT_PARM* p,
                ParamStage& stage);
// How store moves a value of this stage into this target.
StoreKind store_kind(const Stage& s, const Target& t);
// Moves a fetched or returned value into its target.
void store(const Stage& s, const Target& t);
// The same with the kind decided beforehand (store_kind of the same stage
// and a target of the same type and capacity).
void store_as(StoreKind kind, const Stage& s, const Target& t);
// Binds a column of the current statement for a target; false on failure.
bool stage_for(Stage& s, const Target& t);

}  // namespace kvodb
