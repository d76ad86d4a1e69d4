#pragma once
// The database interface layer.
//
// Every connection (and every cursor or blob connection of its own) is a
// request block, KvDbRequest. A DBI_ call writes its operation code and
// operands into the block, calls the router of the database interface
// library the block was bound to at log-in (its one export KV_DB_Rout), and
// reads the answer back from the same block.
//
// Two result words come back from every request:
//   status  - 0 success; 1 when a fetch finds no further row (or was
//             stopped); 100 no data outside a fetch; 999 an error, with the
//             text in `message` and the database's own code in `dbCode`;
//             -2 a statement stopped by the SQL preview hook.
//   sqlCode - 0 success, 100 not found / no more rows, -1 error.
// The data store reads `status`, the embedded-SQL run time reads `sqlCode`;
// an interface sets both.
//
// The interface library of a vendor is "kv" + the vendor's first three
// letters + "120.dll" ("ODBC": kvodb120.dll, the host file libkvodb120.so),
// looked for beside kvshared first, then along the loader's search path.
#include <cstddef>
#include <cstdint>

#include "base/containers/shlist.h"
#include "base/datetime/shtime.h"
#include "base/dbi/dbdesc.h"
#include "base/decimal/shdec.h"
#include "base/export.h"
#include "base/memory/kvstg.h"
#include "platform/kernel/kernel.h"

extern "C" {

struct KvDbRequest;

// The router of an interface library: KV_DB_Rout.
using KvDbRouter = void (*)(KvDbRequest* request);
// The transaction's event hook: (block, record, kind) -> the event's answer.
using KvDbEventHook = std::int32_t (*)(KvDbRequest* request, void* record, std::int32_t kind);

// Result words.
constexpr std::int32_t KVDB_OK = 0;
constexpr std::int32_t KVDB_END_OF_ROWS = 1;  // status of a fetch past the last row
constexpr std::int32_t KVDB_NO_DATA = 100;
constexpr std::int32_t KVDB_ERROR = 999;
constexpr std::int32_t KVDB_STOPPED = -2;     // stopped by the SQL preview hook
constexpr std::int32_t KVDB_SQL_OK = 0;
constexpr std::int32_t KVDB_SQL_NOT_FOUND = 100;
constexpr std::int32_t KVDB_SQL_ERROR = -1;

// Event kinds of the hook.
constexpr std::int32_t KVDB_EVENT_NOTIFY = 0;
constexpr std::int32_t KVDB_EVENT_ERROR = 1;
constexpr std::int32_t KVDB_EVENT_PREVIEW = 2;

// Log-in flags.
constexpr std::uint32_t KVDB_FREE_LIBRARY = 0x1000;  // load beside kvshared only; free with the block

// Request codes.
enum : std::int32_t {
  KVDB_REQ_COMMIT = 1,
  KVDB_REQ_DESCRIBE_PREPARE = 2,    // prepare a text for DBI_DescribeOutput
  KVDB_REQ_CONNECT = 3,
  KVDB_REQ_DISCONNECT = 4,
  KVDB_REQ_DIALOG_CONNECT = 67,     // input1: the parent window, input2: the caption
  KVDB_REQ_VIEW_TEXT = 97,          // tableName, owner -> answer: the text
  KVDB_REQ_DATABASE_LOAD = 7,       // -> answer: the table list (the criteria's tables)
  KVDB_REQ_TABLE_LOAD = 8,          // tableName, owner -> answer: the table list
  KVDB_REQ_UNIQUE_KEY = 61,         // tableName, owner -> answer: the key's column names
  KVDB_REQ_TABLE_COLUMNS = 9,       // input1: a table description, owner -> answer: its columns
  KVDB_REQ_TABLE_INDEXES = 10,      // input1: a table description -> answer: its indexes
  KVDB_REQ_PRIMARY_KEY = 199,       // tableName, owner, input1 -> answer: the key
  KVDB_REQ_FOREIGN_KEYS = 200,      // tableName, owner, input1 -> answer: the keys
  KVDB_REQ_COLUMN_ATTRIBUTES = 64,  // tableName, input1: a column, owner -> answer: a list with its copy
  KVDB_REQ_FIND_TABLE_ATTRIBUTES = 70,  // tableName, owner -> answer: the table list, its first filled
  KVDB_REQ_TABLE_ATTRIBUTES = 107,  // input1: a table description, filled
  KVDB_REQ_DESCRIBE_EXTRA_ASK = 109,  // answer non-zero: the interface reads a whole select list (110)
  KVDB_REQ_COLUMN_DICTIONARY = 110, // columnHash, input1: the FROM list
  KVDB_REQ_CATALOG_FORMATS = 89,
  KVDB_REQ_CATALOG_RULES = 90,
  KVDB_REQ_CATALOG_EDIT_STYLES = 215,
  KVDB_REQ_CATALOG_EDIT_STYLE_WRITE = 217,  // input1: the style name, input2: its KvDbEditLine list or null
  KVDB_REQ_ATTRIBUTE_INFO = 241,    // input1: a text the interface reports while it reads the catalog
  KVDB_REQ_DESCRIBE_OUTPUT = 5,     // describe it into the column list
  KVDB_REQ_ROLLBACK = 6,
  KVDB_REQ_PREPARE = 21,
  KVDB_REQ_DESCRIBE = 22,
  KVDB_REQ_FETCH_NEXT = 23,
  KVDB_REQ_BIND = 25,
  KVDB_REQ_EXECUTE_PREPARED = 26,
  KVDB_REQ_LOGIN = 35,
  KVDB_REQ_ROWS = 38,
  KVDB_REQ_DATE_STRING = 49,
  KVDB_REQ_CURSOR_CONNECT = 52,
  KVDB_REQ_SELECT_ITEMS = 53,
  KVDB_REQ_SELECT_INFO = 54,
  KVDB_REQ_BIND_SELECT = 55,
  KVDB_REQ_RUNTIME_FETCH = 56,
  KVDB_REQ_START_TRAN = 58,
  KVDB_REQ_CANCEL = 71,
  KVDB_REQ_PROC_PREPARE = 75,
  KVDB_REQ_RUNTIME_EXECUTE = 88,
  KVDB_REQ_EXECUTE = 102,
  KVDB_REQ_CURSOR_SEPARATE = 112,   // attribute: a cursor needs a connection of its own
  KVDB_REQ_CURSOR_LOGIN = 113,      // the log-in of a cursor's own connection is complete
  KVDB_REQ_COPY_BLOCK = 116,        // share the connection with a new block (input1)
  KVDB_REQ_READ_BLOB = 120,
  KVDB_REQ_WRITE_BLOB = 121,
  KVDB_REQ_FETCH_FIRST = 164,
  KVDB_REQ_FETCH_PREV = 165,
  KVDB_REQ_FETCH_LAST = 168,
  KVDB_REQ_FILL_USER = 171,
  KVDB_REQ_DELIMIT = 172,          // the name in tableName quoted, an owner before its first "." apart
  KVDB_REQ_DESCRIBE_SEPARATE = 175,
  KVDB_REQ_DESCRIBE_OUTPUT_ASK = 177,
  KVDB_REQ_DESCRIBE_END = 179,
  KVDB_REQ_RP_CURSOR_ASK = 203,
  KVDB_REQ_RP_CURSOR = 204,
  KVDB_REQ_TERMINATE = 219,
  KVDB_REQ_DECIMAL_STRING = 222,
  KVDB_REQ_BIND_MODE = 223,
  KVDB_REQ_PREPARE_PARMS = 224,
  KVDB_REQ_DB_HANDLE = 226,         // the native handle of the kind in handleKind, into answer
  KVDB_REQ_BIND_STYLE = 242,
  KVDB_REQ_DIRECT_PREPARE = 243,
  KVDB_REQ_DIRECT_BIND = 244,
  KVDB_REQ_DIRECT_EXECUTE = 245,
  KVDB_REQ_DIRECT_RELEASE = 246,
  KVDB_REQ_RPC_CALL = 248,
  KVDB_REQ_RPC_CAPS = 249,
  KVDB_REQ_NUMERIC_STRING = 291,
  KVDB_REQ_CONN_USABLE = 294,
  KVDB_REQ_POOL_ASK = 296,
  KVDB_REQ_POOL_REACTIVATE = 342,   // a pooled connection is taken again: answer 0 when usable, else 999
  KVDB_REQ_POOL_RETURN = 343,       // a connection goes back to the pool: its open unit of work is rolled back
  KVDB_REQ_NEW_DBPARM = 344,        // the connection parameters in dbParm changed on a live connection
  KVDB_REQ_ATTRIBUTE = 345,         // the answer of the attribute whose code is in attrArgument
  KVDB_REQ_AUTOCOMMIT_ASK = 395,    // attribute: each statement commits itself (no unit of work is open)
  KVDB_REQ_HEX_LITERAL = 379,       // binary data given as hexadecimal text as a literal (KvDbLiteralArgs)
  KVDB_REQ_GET_IDENTITY = 380,
  KVDB_REQ_GET_TIMESTAMP = 381,
};

// Interface type codes of values and columns.
enum : std::int32_t {
  KVDB_TYPE_CHAR = 1,       // UTF-16 text, zero-terminated
  KVDB_TYPE_TEXT = 2,       // UTF-16 text (parameters)
  KVDB_TYPE_DOUBLE = 3,     // 8-byte double
  KVDB_TYPE_DECIMAL = 4,    // SHDEC (columns); decimal scale in the record
  KVDB_TYPE_LONG = 5,       // 32-bit integer
  KVDB_TYPE_INT = 6,        // 16-bit integer
  KVDB_TYPE_DATE = 7,       // SHTime, hour 255
  KVDB_TYPE_TIME = 8,       // SHTime, year 0x8001
  KVDB_TYPE_DATETIME = 9,   // SHTime
  KVDB_TYPE_BYTE = 11,
  KVDB_TYPE_LONGTEXT = 14,  // long character data
  KVDB_TYPE_BLOB = 15,      // 32-bit byte count, then the bytes
  KVDB_TYPE_BIGINT = 17,    // 64-bit integer (columns)
  KVDB_TYPE_TIMESTAMP = 18, // 64-byte text
  KVDB_TYPE_UINT = 19,
  KVDB_TYPE_ULONG = 20,
  KVDB_TYPE_REAL = 21,      // 4-byte float
  KVDB_TYPE_LONG32 = 22,    // 32-bit integer
  KVDB_TYPE_LONGLONG = 23,  // 64-bit integer
};
constexpr std::int32_t KVDB_BINARY_HEX = -3;
constexpr std::int32_t KVDB_NULLABLE = 20;    // the nullability code of a column that accepts NULL  // binaryKind: binary data carried as hexadecimal text

constexpr std::size_t KVDB_MESSAGE_SIZE = 1024;
constexpr std::size_t KVDB_VENDOR_SIZE = 128;
constexpr std::size_t KVDB_NAME_SIZE = 131;
constexpr std::size_t KVDB_TABLE_SIZE = 338;

// The request block of one transaction or cursor. Made zeroed by DBI_LogIn
// in a sub-pool of its own; the texts are copies in that sub-pool.
struct KvDbRequest {
  char16_t message[KVDB_MESSAGE_SIZE];  // the database's or the interface's text, zero-terminated
  std::int32_t opCode;                  // the request or attribute code being asked
  std::int32_t status;                  // result code (above)
  std::int32_t status2;                 // second status word
  std::int32_t connected;               // non-zero once a connection exists
  std::intptr_t answer;                 // general argument and answer word (numbers and pointers)
  KvDbRouter router;
  kvp::HMODULE module;                  // the interface library
  char16_t vendor[KVDB_VENDOR_SIZE];
  // Log-in and connect texts.
  char16_t* logId;
  char16_t* serverName;
  char16_t* logPass;
  char16_t* statement;                  // the statement text of the request
  char16_t* database;
  char16_t* password;
  char16_t* userId;
  char16_t* lock;
  char16_t* dbParm;                     // the connection parameters
  std::int32_t errorCodeArg;            // the error code asked about by request 294
  shlist* columns;                      // KvDbColumnDesc list of the result set
  shlist* inputParms;                   // RTDB_INPUT_PARM list of a prepare with bound parameters;
                                        // released with the block
  std::int32_t sqlCode;
  std::int32_t dbCode;                  // the database's own error code
  std::int32_t truncated;               // values the last request had to cut to fit
  std::uint8_t blobTransfer;            // set while a blob moves
  std::uint8_t commitOnDisconnect;      // connection parameter "commitondisconnect" (default 1)
  std::uint8_t noDelimit;               // DBI_DelimitReservedWord does nothing
  std::uint8_t described;               // the column list is already described
  std::uint8_t componentOutcome;        // a component transaction decides the outcome
  char16_t* returnData;                 // return-data text, or null
  KvDbRequest* parent;                  // the block a cursor's block was made from
  KvDbRequest* blobConnection;          // second block for blob reads, or null
  void* session;                        // the owning session (set by the virtual machine)
  std::int32_t disconnectReason;        // -3 at the end of a run
  std::int32_t quoteStyle;              // 0: text literals in single quotes
  std::int32_t redescribeAtEnd;         // a fetch ending with SQL code 100 describes again
  void* attrObject;                     // the interface's attribute object, or null
  void* connectionObject;               // the database connection object, or null
  KvDbEventHook eventHook;              // null when none
  void* capabilities;                   // OT_RPC_CAPS lent for request 249
  void* connection;                     // the interface's connection record
  kvstg_context* storage;               // the block's storage context
  kvstg_pool* pool;                     // and its sub-pool
  std::int32_t fetchState;              // 3 while a fetch loop owns the block
  std::int32_t yield;                   // non-zero: queued work may run while a statement runs
  char16_t decimalSeparator;            // the database's ("," or ".")
  char16_t quoteChar;                   // the identifier quote character, 0 when none
  std::int32_t equalsNull;              // generate "= NULL" for null bound values
  std::uint32_t flags;                  // the log-in flags
  std::intptr_t input1;                 // first input argument of a request
  std::intptr_t input2;                 // second input argument
  char16_t* tableName;                  // table-name argument (object name of request 172)
  char16_t* owner;                      // owner argument
  char16_t* columnExpression;           // kept by DBI_GetColumnExpression until its next call
  shlist* statementList;                // generated statement texts
  char16_t* statementCopy;              // the layer's own copy of a statement text it was given;
                                        // a text a caller puts into `statement` stays the caller's
  void* nativeHandle;                   // the interface's native connection handle, set once connected
  std::int16_t handleKind;              // the handle kind asked by request 226
  std::int32_t attrArgument;            // the attribute code asked by request 345
  // Generated statements (the DDL requests): the window their lines are
  // measured on and the width they start at; the window and widest width
  // the last CREATE TABLE kept; no layout: each statement stays one line.
  // The second input argument (input2) has its own storage, apart from the
  // starting width.
  void* measureWindow;
  std::int16_t startWidth;
  void* keptWindow;
  std::int32_t widestWidth;
  std::uint8_t noLayout;
  std::uint8_t keyColumnNames;          // the key-column-names flag of request 10
  // Catalog flags of the connection: the extended-attribute catalog is not
  // used, the connection is read-only, the catalog is being created.
  std::uint8_t catalogUnavailable;
  std::uint8_t readOnly;
  std::uint8_t catalogCreating;
  // Extended attributes: the column hash of request 110 (a shhash of
  // DbColumnHashEntry), the catalog's edit-style lines read by request 215
  // (KvDbEditLine, in the block's pool), and whether DBI_DescribeExtra has
  // read the catalog's shared tables on this connection.
  void* columnHash;
  shlist* editLines;
  std::uint8_t catalogLoaded;
  // Request 53: the procedure-describe step's column count is in startWidth;
  // with copyCount set the answer is copied into secondCount as well.
  std::uint8_t copyCount;
  std::int32_t secondCount;
  // The table list of the connection as DBI_DatabaseLoad last read it.
  shlist* tableCache;
};

// One line of a catalog edit style (kvcatedt), trailing blanks removed.
struct KvDbEditLine {
  char16_t name[31];
  char16_t* text;            // the line's text
  std::int32_t type;         // style type code (90 an edit mask)
  std::int32_t counter;
  std::int32_t sequence;     // line number within the style, from 1
  std::int32_t flags;        // the first line's flags are the style word
  char16_t work[33];
};

// A catalog edit style as DBI_EditStyleInfo gives it. The style word's low
// byte is the kind (bit 0 edit, 1 drop-down list box, 2 check box, 3 radio
// buttons, 4 drop-down report, 5 edit mask, 6 ink edit, 7 rich edit), its
// high bits the kind's flags.
struct KvDbEditStyle {
  std::uint32_t style;
  char16_t* codeTable;       // code-table or check-box text, or null
  char16_t* report;          // drop-down report name, or null
  char16_t* displayColumn;   // also an edit mask's spin range
  char16_t* dataColumn;
  char16_t* format;          // format or mask
  std::int32_t focusRectangle;
  std::int16_t percentWidth;
  std::int16_t limit;
  std::int16_t accelerator;
  std::int16_t lines;
  std::uint32_t inkColor, inkHeight, inkWidth;
  std::int16_t penTip, transparency, rasterOperation;
  std::uint32_t inkFlags;
  char16_t* factoid;
  std::uint32_t recognitionTimer;
  std::int16_t inkMode;
  std::uint32_t inkEditFlags;
};

// The buffer of one generated statement (DBI_StartSyntax to DBI_EndSyntax).
// The text grows as it is written; in layout mode it is a run of
// 120-character lines, continuation lines beginning with seven blanks.
constexpr std::int32_t KVDB_SYNTAX_LINE = 120;
struct KvDbSyntax {
  char16_t* text;                       // zero-terminated
  std::int32_t length;
  std::int32_t capacity;                // units, the terminator included
  std::int32_t lineStart;               // where the current line begins
  std::int32_t widest;                  // the widest line measured (with ";"), or the starting width
  std::int32_t semicolonWidth;
  void* window;
  void* dc;                             // null with the no-layout flag
};

// One result column of the block's column list (the 816-byte descriptor of
// the interface). The owner of the bind buffer sets bindBuffer, value and
// valueLength; the interface never writes past value + valueLength.
struct KvDbColumnDesc {
  char16_t* name;            // as the statement gives it
  std::int32_t length;       // described length (characters with the terminator for texts)
  std::int32_t binaryKind;   // KVDB_BINARY_HEX for a character column carrying binary data
  std::int32_t type;         // interface type code; the owner may change it before binding
  std::int32_t precision;
  std::int32_t scale;        // decimal places
  std::int32_t nullable;     // KVDB_NULLABLE when the column accepts NULL, else 0
  std::int32_t isExpression;
  std::int32_t isAlias;
  void* value;               // the value area (the bind buffer + 4)
  void* bindBuffer;          // a 32-bit indicator (negative for NULL), then the value area
  std::int32_t indicatorSize;  // 4
  std::int32_t valueLength;  // bytes of the value area
  std::int32_t binaryLength; // byte length of binary data given as hexadecimal
  std::int32_t sqlType;      // the driver's type
  std::int32_t truncated;    // the last fetch cut the value to fit
  char16_t table[KVDB_TABLE_SIZE];
  // The extended attributes that DBI_DescribeExtra reads from the catalog;
  // texts are copies in the block's pool, null when the catalog has none.
  char16_t* label;
  std::int32_t labelPosition;    // 24 right of the column, else left
  char16_t* heading;             // control characters written as ~r, ~n and ~~
  std::int32_t headingAlignment; // 23 left, 24 right, 25 centre, else none
  std::int32_t alignment;        // 23 left, 24 right, 25 centre, else none
  char16_t* format;              // display format
  std::int32_t caseKind;         // 27 upper, 28 lower
  std::int32_t displayHeight;    // 64ths of the text height
  std::int32_t displayWidth;     // 32nds of the average character width
  char16_t* validation;          // validation rule
  char16_t* initial;             // initial value
  std::int32_t bitmap;           // the value is a picture file name
  char16_t* qualifier;           // owner or table written before the column's name, or null
  char16_t* editStyle;           // catalog edit style name, or null
  std::int32_t identity;         // an identity (auto-increment) column
  std::int32_t extraRead;        // the catalog was asked for this column
};

// A bound input parameter (one per marker), made zeroed in the block's
// storage context; a list of them handed to DBI_PrepareWithParms belongs to
// the interface from then on.
struct RTDB_INPUT_PARM {
  void* value;               // text, number, SHTime, SHDEC, blob; null for NULL
  std::int32_t length;       // -1 for NULL; else the value's length (texts are read to their terminator)
  std::int32_t length2;      // the length again (texts, blobs)
  std::int32_t type;         // interface type code
  std::int32_t binaryKind;   // KVDB_BINARY_HEX for binary data as hexadecimal text
  char16_t name[KVDB_NAME_SIZE];  // marker name, zero-terminated
  std::int32_t digits;       // number of digits (decimals)
  std::int32_t scale;        // fraction digits (decimals)
  std::int32_t bufferSize;   // bytes of the value buffer (0 for values of 2 to 8 bytes)
  std::int32_t maxLength;    // the column's item size
  void* buffer2;             // a second buffer, freed with the value buffer
};

// The column record of the virtual machine's result buffers (requests 53 to 56).
struct RTDB_COLUMN_BUF {
  void* data;                // the data buffer
  std::int32_t* indicator;   // -1 for NULL
  std::int32_t length;       // bytes of the data buffer
  std::int32_t type;         // interface type code
  // The interface's part.
  std::int32_t sqlType;
  std::int32_t described;    // described length
  std::int32_t scale;
  std::int32_t nullable;
  std::int32_t truncated;
  std::int32_t reserved[16];
};

// The capability record that request 249 fills (16-bit words).
struct OT_RPC_CAPS {
  std::uint16_t arrays;          // array parameters supported
  std::uint16_t arrayNulls;      // a null indicator per element
  std::uint16_t arrayLengths;    // a length per element
  std::uint16_t unused3;
  std::uint16_t blobs;           // blob parameters supported
  std::uint16_t blobLimited;
  std::uint16_t arrayLimited;
  std::uint16_t unused7;
  std::uint16_t maxBlob;
  std::uint16_t maxArray;
  std::uint16_t nullWidth;       // 1, 2 or 4
  std::uint16_t lengthWidth;     // 1, 2 or 4
  std::uint16_t unused[28];
};

struct OT_RPC_OUTPUT;

// A procedure parameter (the records of remote procedure calls and of
// stored-procedure updates), allocated zeroed from the block's pool.
struct OT_RPC_PARM {
  void* value;               // the data buffer
  std::int32_t nullInd;      // -1 for NULL, else 0
  std::int32_t length;       // bytes of the data buffer (texts, blobs, decimals, dates)
  std::int32_t scale;        // fraction digits (decimals)
  std::int32_t type;         // interface type code
  std::int16_t byRef;        // OUT or INOUT: the interface writes the value back
  std::int16_t isArray;
  std::int16_t decimalText;  // a decimal sent as text
  OT_RPC_OUTPUT* output;     // the virtual machine's output record, or null
  std::int32_t count;        // element count (arrays)
  void* nullArray;
  void* lengthArray;
  std::int32_t position;     // 1-based
  void* attached[3];         // buffers the interface may attach (freed with the record)
};
using KvDbProcParm = OT_RPC_PARM;

// The event record of the hook: the code, then two texts (either may be null).
struct KvDbEventArgs {
  std::int32_t code;
  const char16_t* text;
  const char16_t* syntax;
};

// Operands of the blob requests 120 and 121 (in input1).
struct KvDbBlobArgs {
  kvstg_context* storage;    // where a read blob goes
  kvstg_pool* pool;
  const char16_t* column;
  const char16_t* table;
  const char16_t* where;     // the statement text: "... from table where ..." or a WHERE clause
  const void* data;          // the blob to write (shBinary), or the one read
};

// Operands of request 235: the installer's configuration of a data source.
struct KvDbConfigArgs {
  void* window;
  std::uint16_t request;     // the installer's add, configure or remove code
  const char16_t* driver;    // the driver's description
  const char16_t* attributes;  // "key=value" pairs, each zero-terminated, a second zero after the last
};

// Operands of request 248.
struct KvDbRpcArgs {
  const char16_t* name;      // the procedure
  shlist* parms;             // OT_RPC_PARM list in position order
  std::int32_t returnType;   // interface type code of the result, -1 for none
  void** returnBuffer;       // the result buffer; cleared for a null result
  std::int32_t returnSize;   // its size in bytes
};

// Operands of request 380.
struct KvDbIdentityArgs {
  void* buffer;
  std::int32_t bufferLength;
  std::int32_t type;         // interface type code wanted
  const char16_t* table;
  const char16_t* column;
  std::int32_t precision;
  std::int32_t found;        // out
};

// Operands of request 379 (in input1): the hexadecimal text and the buffer
// the literal goes to.
struct KvDbLiteralArgs {
  const char16_t* text;
  char16_t* out;
  std::int32_t capacity;     // characters of out, the terminator included
};

// One FROM-clause entry of DBI_ParseFrom: the table and its owner with their
// delimiters removed, and the alias as written.
constexpr std::size_t KVDB_FROM_NAME_SIZE = 258;
struct KvDbFromItem {
  char16_t table[KVDB_FROM_NAME_SIZE];
  char16_t owner[KVDB_FROM_NAME_SIZE];  // empty when the name has none
  char16_t* alias;           // or null
};

// Parts of a dotted identifier.
struct KvDbIdentifier {
  char16_t column[KVDB_NAME_SIZE];
  char16_t table[KVDB_NAME_SIZE];
  char16_t owner[KVDB_NAME_SIZE];
  std::int32_t error;        // the name did not parse
};

// ---- connection and transactions ----
// Makes and binds a block, loads the vendor's interface library and logs in
// (requests 296, 35). The block always comes back (null only when no memory
// could be had); failures are in its status and message.
KVSHARED_API std::int32_t DBI_LogIn(kvstg_context* storage, const char16_t* vendor, const char16_t* server,
                                    const char16_t* logId, const char16_t* logPass, const char16_t* dbParm,
                                    std::uint32_t flags, KvDbRequest** block);
KVSHARED_API std::int32_t DBI_Connect(KvDbRequest* block, const char16_t* database, const char16_t* userId,
                                      const char16_t* password, const char16_t* lock);
// Disconnects (request 4) and releases the block.
KVSHARED_API std::int32_t DBI_Disconnect(KvDbRequest* block);
// Request 219, then frees the library (flag 0x1000), the texts and the block.
KVSHARED_API std::int32_t DBI_TerminateSQL(KvDbRequest* block);
KVSHARED_API std::int32_t DBI_StartTran(KvDbRequest* block);
KVSHARED_API std::int32_t DBI_Commit(KvDbRequest* block);
KVSHARED_API std::int32_t DBI_RollBack(KvDbRequest* block);
// A block for a cursor: null when the cursor shares the transaction's block.
KVSHARED_API std::int32_t DBI_CursorConnect(KvDbRequest* block, KvDbRequest** cursor);
KVSHARED_API std::int32_t DBI_RPCursorConnect(KvDbRequest* block, KvDbRequest** cursor);
// A second connection with the block's log-in data; null when it fails.
KVSHARED_API std::int32_t DBI_GetBlobConnect(KvDbRequest* block, KvDbRequest** blob);
// 1 when the connection takes part in a running component transaction (never here).
KVSHARED_API std::int32_t DBI_IsConnInServerTrans(KvDbRequest* block);
// Makes the statement-cache statistics the return-data text (empty: no cache).
KVSHARED_API std::int32_t DBI_SQLCacheStatistics(KvDbRequest* block, std::int32_t format);
// Handle kinds of DBI_DBHandle.
constexpr std::int16_t KVDB_HANDLE_CONNECTION = 0;
constexpr std::int16_t KVDB_HANDLE_ENVIRONMENT = 1;
constexpr std::int16_t KVDB_HANDLE_STATEMENT = 2;
constexpr std::int16_t KVDB_HANDLE_BLOCK = 100;  // the block itself; the interface is not asked
// The native handle of the kind: preset to the native connection handle
// (kind 0) or the block (other kinds), then asked of the interface
// (request 226) unless the kind is 100. Answer 0.
KVSHARED_API std::int32_t DBI_DBHandle(KvDbRequest* block, std::int16_t kind, void** handle);
// 1 when the connection was taken from a transaction server's pool; no such
// server runs here, so 0.
KVSHARED_API std::int32_t DBI_IsConnFromServer(KvDbRequest* block);
// New connection parameters for a live connection: kept as the block's
// dbParm ("commitondisconnect" and "DecimalSeparator" read again) and handed
// to the interface (request 344), which applies what it can change.
KVSHARED_API std::int32_t DBI_NewDBParm(KvDbRequest* block, const char16_t* dbParm);
// The text of kvshared's string table entry, formatted with the arguments
// (printf conversions; %s takes a UTF-16 text), in one static buffer of 250
// characters that the next call overwrites; longer texts are cut to 249.
// Empty for an unknown id.
constexpr std::size_t KVDB_LOAD_STRING_SIZE = 250;
KVSHARED_API const char16_t* DBI_LoadString(std::uint32_t id, ...);

// A connect from the connect dialog (request 67): the interface creates its
// catalog where missing; a failure is shown over the parent window under
// the caption, and the connection stays.
KVSHARED_API std::int32_t DBI_DialogConnect(KvDbRequest* block, void* parentWindow, const char16_t* caption);

// The text that defines a view (request 97), from its select keyword on,
// with CR LF line ends, in the block's storage context; null when there is
// none. A database that cannot give view texts answers a message as the text
// with database code 4.
KVSHARED_API std::int32_t DBI_ViewText(KvDbRequest* block, const char16_t* view, const char16_t* owner,
                                       char16_t** text);
// The tables of the database the connection's table criteria admit
// (request 7, read once per connection and kept by the block; each call
// gives a copy: name, owner and the system, view and synonym flags), and the
// tables matching a name, "owner.table" naming the owner (request 8): a
// list of the interface's table descriptions in the block's storage, or
// null when none matched. DBI_FreeTableList frees either.
KVSHARED_API std::int32_t DBI_DatabaseLoad(KvDbRequest* block, shlist** tables);
KVSHARED_API std::int32_t DBI_TableLoad(KvDbRequest* block, const char16_t* table, const char16_t* owner,
                                        shlist** tables);
// The names of the columns that identify a row of the table (request 61):
// the primary key's, else the first unique index's, one after another, each
// ended by a zero, the list by an empty name; null when there are none.
// Freed with DBI_FreeMem.
KVSHARED_API std::int32_t DBI_UniqueKey(KvDbRequest* block, const char16_t* table, const char16_t* owner,
                                        char16_t** keys);
KVSHARED_API void DBI_FreeMem(KvDbRequest* block, void* memory);
// A new text in the block's storage context with "~r" as CR, "~n" as LF and
// "~~" as "~".
KVSHARED_API std::int32_t DBI_Text2CtrlChars(KvDbRequest* block, const char16_t* text, char16_t** out);

// ---- the catalog ----
// The columns (request 9), indexes (10), primary key (199) and foreign keys
// (200) of a table description of a table list, into the description;
// stops at the first failure.
KVSHARED_API std::int32_t DBI_TableExplode(KvDbRequest* block, DbTableDesc* table);
// Frees a table list of DBI_DatabaseLoad, DBI_TableLoad or a table-schema
// object: the descriptions with their columns, indexes and keys.
KVSHARED_API void DBI_FreeTableList(KvDbRequest* block, shlist* tables);
// Completes the described select list of the block with the catalog's
// extended attributes: the catalog's rules, formats and edit styles are
// read once per connection, then the interface fills the columns of the
// statement's tables (request 110 where it answers request 109, else
// request 64 per column). Without a select list: 999 and "Where is my
// column list?!". *columns is the block's select list.
KVSHARED_API std::int32_t DBI_DescribeExtra(KvDbRequest* block, const char16_t* statement, shlist** columns);
// The catalog edit style of the name into a record of the block's pool;
// null when the catalog has no such style. The style's first line gives
// the style word (its flags), the limit (its counter) and the format, mask,
// check-box text or drop-down report name (its text); for a drop-down
// report lines 2 and 3 name the display and data columns, for the other
// kinds the further lines are the code table, each followed by "/".
KVSHARED_API std::int32_t DBI_EditStyleInfo(KvDbRequest* block, KvDbEditStyle** style, const char16_t* name);
// Table-schema objects: each table they describe is listed (request 8),
// exploded, and given the catalog's extended attributes once (request 107)
// unless the catalog is unavailable. The descriptions live until the object
// is released.
struct KvDbTableSchema;
KVSHARED_API std::int32_t CreateDBITableSchema(KvDbRequest* block, KvDbTableSchema** schema);
KVSHARED_API std::int32_t DBI_TableSchemaDescribe(KvDbTableSchema* schema, const char16_t* table,
                                                  const char16_t* owner, DbTableDesc** description);
KVSHARED_API void DBI_TableSchemaRelease(KvDbTableSchema* schema);

// ---- dialogs of the interfaces ----
// Moves the window to the centre of the screen without repainting.
KVSHARED_API std::int32_t DBI_DialogBoxCenter(void* window);
// Runs a modal dialog of the module's template; the dialog's result in
// *result. Always 0.
KVSHARED_API std::int32_t DBI_KVC_DialogBoxParam(void* instance, std::uint32_t templateId, void* parent,
                                                 std::intptr_t (*procedure)(void*, std::uint32_t, std::uintptr_t,
                                                                            std::intptr_t),
                                                 std::intptr_t parameter, std::intptr_t* result);

// ---- statements ----
KVSHARED_API std::int32_t DBI_Prepare(KvDbRequest* block, const char16_t* text, std::int32_t flag);
KVSHARED_API std::int32_t DBI_PrepareWithParms(KvDbRequest* block, const char16_t* text, shlist* parms,
                                               const char16_t* cursorName);
// An optional leading number of at most five digits picks the result set.
KVSHARED_API std::int32_t DBI_ProcPrepare(KvDbRequest* block, const char16_t* text, std::int32_t resultSet);
KVSHARED_API std::int32_t DBI_Describe(KvDbRequest* block, std::int32_t flag, shlist** columns);
KVSHARED_API std::int32_t DBI_DescribeOutput(KvDbRequest* block, const char16_t* text);
KVSHARED_API std::int32_t DBI_DynamicBind(KvDbRequest* block);
KVSHARED_API std::int32_t DBI_Execute(KvDbRequest* block, std::int32_t bind, const char16_t* text);
KVSHARED_API std::int32_t DBI_RuntimeExecute(KvDbRequest* block, const char16_t* cursorName,
                                             std::int32_t procedure, const char16_t* text);
KVSHARED_API std::int32_t DBI_Rows(KvDbRequest* block, std::int32_t* count);
KVSHARED_API std::int32_t DBI_Cancel(KvDbRequest* block);
// The new timestamp of the row just updated, as text; answer 0 when none.
KVSHARED_API std::int32_t DBI_GetTimestamp(KvDbRequest* block, char16_t* text, std::int32_t capacity);
KVSHARED_API std::int32_t DBI_GetIdentityValue(KvDbRequest* block, void* buffer, std::int32_t bufferLength,
                                               std::int32_t type, const char16_t* table, const char16_t* column,
                                               std::int32_t precision, std::int32_t* found);
KVSHARED_API void DBI_CleanUpColumnList(KvDbRequest* block);
KVSHARED_API void DBI_ReleaseInputParms(KvDbRequest* block, shlist* parms);
// Sends a request whose operands the caller has set (243 to 246, 249, ...).
KVSHARED_API std::int32_t DBI_Direct(KvDbRequest* block, std::int32_t code);

// ---- fetch ----
KVSHARED_API std::int32_t DBI_FetchNext(KvDbRequest* block, shlist** columns);
KVSHARED_API std::int32_t DBI_RuntimeFetchNext(KvDbRequest* block);
KVSHARED_API std::int32_t DBI_FetchFirst(KvDbRequest* block);
KVSHARED_API std::int32_t DBI_FetchPrev(KvDbRequest* block);
KVSHARED_API std::int32_t DBI_FetchLast(KvDbRequest* block);
KVSHARED_API std::int32_t DBI_GetSelectItems(KvDbRequest* block, std::int32_t* count);
KVSHARED_API std::int32_t DBI_GetSelectInfo(KvDbRequest* block, RTDB_COLUMN_BUF* columns, std::int32_t count);
KVSHARED_API std::int32_t DBI_BindSelectBuffer(KvDbRequest* block, RTDB_COLUMN_BUF* columns, std::int32_t count);

// ---- other ----
// The blob requests clear the request fields they set once answered. A write
// whose statement selects no row answers 0 with SQL code and database code 100.
KVSHARED_API std::int32_t DBI_ReadBlob(KvDbRequest* block, kvstg_context* storage, kvstg_pool* pool,
                                       const char16_t* column, const char16_t* table, const char16_t* where,
                                       void** blob);
KVSHARED_API std::int32_t DBI_WriteBlob(KvDbRequest* block, kvstg_context* storage, kvstg_pool* pool,
                                        const char16_t* column, const char16_t* table, const char16_t* where,
                                        const void* blob);
// 1 when the procedure ran.
KVSHARED_API std::int32_t DBI_RPC_DoCall(KvDbRequest* block, const char16_t* name, shlist* parms,
                                         std::int32_t returnType, void** returnBuffer, std::int32_t returnSize);
// The answer of the attribute or information request whose code is in opCode.
KVSHARED_API std::intptr_t DBI_AttrInfo(KvDbRequest* block);
KVSHARED_API std::intptr_t DBI_DatabaseInfo(KvDbRequest* block);

// ---- generated statements ----
// Opens a buffer of 120 characters per estimated line (it grows past that),
// takes the window's device context unless the block's no-layout flag is
// set, and starts the widest width at the starting width.
KVSHARED_API std::int32_t DBI_StartSyntax(KvDbRequest* block, std::int32_t estimatedLines, void* window,
                                          std::int16_t startWidth, KvDbSyntax** buffer);
// Appends count units of text (-1: to its terminator). 999 when no memory.
KVSHARED_API std::int32_t DBI_AppendSyntax(KvDbSyntax* buffer, const char16_t* text, std::int32_t count);
// Unless the no-layout flag is set: pads the current line to its
// 120-character boundary, measures each 120-character piece and keeps the
// widest width plus the width of ";"; with last 0 starts a continuation
// line of seven blanks. With last set (and always with no layout) the text
// ends there.
KVSHARED_API std::int32_t DBI_FinishLine(KvDbRequest* block, std::int32_t last, KvDbSyntax* buffer);
// Appends a copy of the buffer's text to the block's statement list (made on first use).
KVSHARED_API std::int32_t DBI_AddSyntaxLine(KvDbRequest* block, KvDbSyntax* buffer);
// Releases the device context and frees the buffer.
KVSHARED_API std::int32_t DBI_EndSyntax(KvDbRequest* block, KvDbSyntax* buffer);
// Frees every statement of the block's statement list and the list.
KVSHARED_API void DBI_DeleteSyntaxList(KvDbRequest* block);
// A new text in the context in which every CR, LF and CR LF reads CR LF.
KVSHARED_API char16_t* DBI_FormatWindowsEOL(kvstg_context* storage, const char16_t* text);

// ---- SQL text ----
// The engine's select syntax ("KVSELECT ...") as the database's SQL, in the
// pool; a text that already begins with "select" is copied. Null with
// message 140 in the block on a syntax error.
KVSHARED_API std::int32_t DBI_KVToSQL(const char16_t* text, kvstg_context* storage, kvstg_pool* pool,
                                      KvDbRequest* block, char16_t** sql);
// Finds the keyword (a whole word, any case) outside quotes and comments,
// with KVDB_KEY_TOP_LEVEL in flags also outside parentheses: *found points
// into the text or is null, *position is the character index or -1. Answer 1
// when found.
constexpr std::int32_t KVDB_KEY_TOP_LEVEL = 1;
KVSHARED_API std::int32_t DBI_LookForKeyWord(KvDbRequest* block, const char16_t* keyword, const char16_t* text,
                                             const char16_t** found, std::int32_t* position, std::int32_t flags);
// Where a WHERE clause would go: the position of "group" or "having"
// (whichever comes first) or else "order"; -1 when none.
KVSHARED_API std::int32_t DBI_ParseBasicSelect(KvDbRequest* block, const char16_t* text, std::int32_t* position);
// The FROM clause as a list of KvDbFromItem in the block's pool; a name
// longer than the entry holds fails the parse.
KVSHARED_API std::int32_t DBI_ParseFrom(KvDbRequest* block, const char16_t* text, shlist** items,
                                        std::int32_t* count);
KVSHARED_API void DBI_FreePrepList(KvDbRequest* block, shlist* items);
// In place, within capacity units: with separator "," the first "," becomes
// "."; with convert set, request 291 lets the interface rewrite the text.
KVSHARED_API std::int32_t DBI_NumericString(KvDbRequest* block, char16_t* text, std::int32_t capacity,
                                            char16_t separator, std::int32_t convert, std::int32_t flag);
// In place (the text holds SHDEC_TEXT_SIZE units).
KVSHARED_API std::int32_t DBI_DecimalString(KvDbRequest* block, char16_t* text);
// The database's whole literal of a date, time or date-time (request 49).
KVSHARED_API std::int32_t DBI_DateString(KvDbRequest* block, const SHTime* value, char16_t* text,
                                         std::int32_t capacity);
// The name delimited when it is a reserved word (or holds characters other
// than letters, digits and "_"), through request 172; else an empty text.
KVSHARED_API std::int32_t DBI_DelimitReservedWord(KvDbRequest* block, const char16_t* name, char16_t* out,
                                                  std::int32_t capacity);
// The whole text literal: in single quotes with each single quote doubled
// (quote style 0), or in double quotes with each double quote doubled.
// Timestamp texts go into statements through it too. A block of the
// request's storage context that the caller frees with kvstg_fee.
KVSHARED_API std::int32_t DBI_DoubleTheQuotes(KvDbRequest* block, const char16_t* text, char16_t** out);
// The expression of select-list item `column` (from 1), kept by the block.
KVSHARED_API std::int32_t DBI_GetColumnExpression(KvDbRequest* block, const char16_t* sql, std::int32_t column,
                                                  const char16_t** expression);
KVSHARED_API std::int32_t DBI_ParseIdentifier(KvDbRequest* block, KvDbIdentifier* parts, const char16_t* name);
// The text without its comments (-- to the line end, /* */), quotes kept.
// Option 0 also makes each run of blanks, tabs, CR and LF outside quotes one
// character, the run's first. 1 on success; 0 for a missing source, one of
// fewer than 2 or more than 1,048,575 characters, or a result that does not
// fit (out is then empty).
constexpr std::int32_t KVDB_COMMENTS_MAX = 1048575;
KVSHARED_API std::int32_t SQLST_RemoveComments(const char16_t* text, char16_t* out, std::int32_t capacity,
                                               std::int32_t option);

}  // extern "C"
