#pragma once
// The table, column and index descriptions that the design tools hand to
// the DDL requests of the ODBC interface (a shlist of DbTableDesc in the
// request's first input argument), and that the catalog requests fill.
#include <cstdint>

#include "base/containers/shlist.h"
#include "base/datetime/shtime.h"
#include "platform/gdi/types.h"

extern "C" {

// Null modes of a column.
constexpr std::int32_t KVDB_NULL_MODE_NULL = 20;
constexpr std::int32_t KVDB_NULL_MODE_NOT_NULL = 21;

struct DbColumnDesc {
  char16_t* name;            // the (new) column name
  char16_t* typeName;        // the DBMS type name, or null
  std::int32_t length;
  std::int32_t sqlType;      // the ODBC SQL type
  std::int32_t toolType;     // the interface type code
  std::int32_t scale;
  std::int32_t nullMode;     // 20 nullable, 21 not null, else neither
  char16_t* oldName;         // the previous name (rename)
  std::int32_t identity;     // an identity (auto-increment) column
  char16_t* defaultValue;    // the default value's text, or null
  // Set by the column lists of the interface:
  std::int32_t columnNumber; // from 1, in the driver's order
  std::int32_t hasLength;    // the type takes a length
  struct DbTableDesc* table; // the table the column belongs to
  std::int32_t binaryWidth;  // the declared byte width of a binary column
  std::int32_t systemColumn; // a column of a system table
  // The extended attributes of the catalog (kvcatcol); texts are copies in
  // the request's pool, null when the catalog has none.
  char16_t* comment;
  char16_t* label;
  std::int32_t labelPosition;
  char16_t* heading;
  std::int32_t headingPosition;
  std::int32_t justification;
  char16_t* format;          // display format
  std::int32_t caseKind;
  std::int32_t height;
  std::int32_t width;
  char16_t* validation;      // validation rule
  char16_t* initial;         // initial value
  std::int32_t picture;      // the value names a picture file
  char16_t catalogTable[129];  // the table of the catalog row that filled the column
  char16_t* editStyle;       // edit style name (empty when the row gives blanks)
};

struct DbIndexDesc {
  char16_t name[259];
  std::int32_t ascending;
  std::int32_t unique;
  std::int32_t clustered;
  char16_t owner[259];
  // Set by the index list of the interface:
  std::int32_t columnCount;       // key columns
  std::int32_t columnNumbers[32]; // by key position 1 to 32
  char16_t* columnNames[32];      // in the order the rows came, when asked for
};

struct DbTableDesc {
  char16_t name[131];
  char16_t* owner;           // null or empty when none
  shlist* columns;           // DbColumnDesc in table order
  shlist* indexes;           // DbIndexDesc
  char16_t* oldName;         // the previous name (rename)
  std::int32_t view;         // the object is a view
  shlist* triggers;
  std::int32_t system;       // a system table or view (table lists)
  std::int32_t synonym;      // a synonym (table lists)
  std::int32_t columnCount;  // written by the column list
  std::int32_t indexCount;   // written by the index list
  // The extended attributes of the catalog (kvcattbl): the data, heading
  // and label fonts, and the comment (a copy in the request's pool).
  kvp::gdi::LogFont dataFont;
  kvp::gdi::LogFont headingFont;
  kvp::gdi::LogFont labelFont;
  char16_t* comment;
  std::int32_t attributesRead;  // the table-schema object read the catalog for it
  // Set by DBI_TableExplode: the primary key, or null, and the foreign keys.
  struct DbKeyDesc* primaryKey;
  shlist* foreignKeys;          // DbKeyDesc
};

// An entry of a column hash (a shhash of 259 buckets, each entry its own
// key): the column name in key form, the table and owner the entry stands
// for (an empty table: any table), and the description to fill.
constexpr std::uint32_t KVDB_COLUMN_HASH_BUCKETS = 259;
struct DbColumnHashEntry {
  char16_t key[129];
  char16_t table[129];
  char16_t owner[129];
  DbColumnDesc* column;
};

// A primary or foreign key of a table.
struct DbKeyDesc {
  char16_t name[129];
  std::int32_t columnCount;
  std::int32_t* columns;      // 1-based positions in the owning table's column list
  DbTableDesc* table;         // the owning table
  char16_t refTable[129];     // foreign keys: the referenced table
  char16_t refOwner[129];     // and its owner, empty when none
  std::uint8_t deleteRule[3]; // rule 1, 2 and 3
  std::uint8_t changed;       // the caller edited the key
  DbKeyDesc* partner;         // set by the interface while it pairs old and new keys
};

// A trigger of a table (laid out as the procedure list's entries, so that a
// trigger can stand in that list).
struct DbTriggerDesc {
  char16_t name[256];
  std::int32_t id;            // the DBMS's number of the trigger
  char16_t* owner;            // the owning table's owner, or null
  std::int32_t procedureNumber;
  std::int32_t trigger;       // 1
  DbTableDesc* table;         // the owning table
  char16_t* text;             // CR LF line ends; null until read
};

// One ODBC data source (request 234): two texts of the request's pool.
struct DbDataSource {
  char16_t* name;
  char16_t* description;
};

// One schedule of an event.
struct DbEventSchedule {
  std::int16_t value2;
  std::int16_t value6;
  std::int32_t value7;
  std::int32_t value9;
  SHTime startTime;           // hour 255 when none
  SHTime stopTime;
  SHTime startDate;           // hour 255 and year -32767 when none
  char16_t name[129];
  char16_t unit[11];
};

// An event (a scheduled or system-triggered procedure) of the database.
struct DbEventDesc {
  char16_t name[256];
  std::int32_t id;
  char16_t* owner;
  char16_t flag1;
  char16_t flag2;
  char16_t type[30];
  char16_t* text[5];          // texts 1 to 4 with CR LF line ends; text 5 is released with them
  shlist* schedules;          // DbEventSchedule, or null
};

}  // extern "C"
