#pragma once
// The table, column and index descriptions that the design tools hand to
// the DDL requests of the ODBC interface (a shlist of DbTableDesc in the
// request's first input argument).
#include <cstdint>

#include "base/containers/shlist.h"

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

}  // extern "C"
