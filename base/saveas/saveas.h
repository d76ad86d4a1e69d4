#pragma once
// Saving rows in the file formats of other programs.
//
// A caller asks CreateFileType for the writer of a type number, then drives
// it through its four operations: Begin once (which makes the save record and
// opens the output), Column once per column in column order, Value once per
// cell row by row, and End once (which closes the output and releases the
// save record, also after a failed Column or Value). The writer object is a
// plain heap block without destructor; the caller frees it with KvHeap_free
// when End has returned.
//
// The save record is also used directly by renderers of the engine through
// osSaveBegin32Web, InitDataExporter and osSaveEnd.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/export.h"
#include "base/files/osfile.h"
#include "base/memory/kvstg.h"

extern "C" {

// Value kinds of a column. Value gets a pointer whose target depends on the
// kind of the current column, or null for a missing value.
enum : std::uint8_t {
  OS_SAVE_TEXT = 1,      // zero-terminated UTF-16 text
  OS_SAVE_NUMBER = 2,    // double
  OS_SAVE_DATETIME = 3,  // SHTime (the SQL writer: ready-made UTF-16 literal)
  OS_SAVE_DATE = 4,      // SHTime (the SQL writer: ready-made UTF-16 literal)
  OS_SAVE_TIME = 5,      // SHTime (the SQL writer: ready-made UTF-16 literal)
  OS_SAVE_DECIMAL = 6,   // SHDEC
};

// Flags of the save record.
constexpr std::uint32_t OS_SAVE_HEADER = 0x1;   // a header row of column names, where the format has one
constexpr std::uint32_t OS_SAVE_NOFILE = 0x4;   // the begin functions open no file
constexpr std::uint32_t OS_SAVE_UNICODE = 0x8;  // kept for the writers of UTF-16 text

// Type numbers of CreateFileType; every number not listed gives the
// tab-separated text writer.
enum : std::uint32_t {
  OS_FILETYPE_EXCEL = 1,
  OS_FILETYPE_TEXT = 2,
  OS_FILETYPE_CSV = 3,
  OS_FILETYPE_SYLK = 4,
  OS_FILETYPE_WKS = 5,
  OS_FILETYPE_WK1 = 6,
  OS_FILETYPE_DIF = 7,
  OS_FILETYPE_DBASE2 = 8,
  OS_FILETYPE_DBASE3 = 9,
  OS_FILETYPE_SQL = 10,
  OS_FILETYPE_EXCEL5 = 11,
  OS_FILETYPE_XML = 12,
  OS_FILETYPE_EXCEL8 = 13,
  OS_FILETYPE_CLIPBOARD = 15,
  OS_FILETYPE_EXCEL2007 = 16,
  OS_FILETYPE_EXCEL2007_1 = 17,
};

// Room of the table name: 259 characters and the terminator.
constexpr int OS_SAVE_TABLE_NAME_SIZE = 260;
// Room of each compiled mask of the save record, in units.
constexpr int OS_SAVE_MASK_SIZE = 80;

// The entry of one column.
struct OS_SAVECOL {
  char16_t* name;         // a copy in the record's context and pool
  std::int32_t width;     // as given or as the writer adjusted it
  std::int32_t decimals;  // fraction digits (the dBase III writer only)
  std::uint8_t kind;      // OS_SAVE_TEXT ...
};

// The clipboard writer's text, kept in the room of the output file.
struct OS_SAVECLIP {
  char16_t* text;          // a block of the record's context, or null
  std::uint32_t capacity;  // bytes
  std::uint32_t length;    // units, without the terminator
};

// The save record, one per file being written; the column entries follow it
// in the same block.
struct OS_SAVE {
  kvstg_context* context;
  kvstg_pool* pool;
  void* storage;  // compound-file storage of the workbook writers, else null
  void* stream;   // their workbook stream, else null
  std::int32_t rowCount;     // data rows announced
  std::int32_t rowCounter;   // rows completed, a header row included where one is written
  std::int32_t widthTotal;   // sum of the recorded widths
  std::int32_t columnCount;
  std::int32_t columnIndex;  // the column of the next Column or Value call
  std::uint32_t fileKind;    // 0; 1 for the workbook writers, 16 or 17 for the 2007 export
  std::uint32_t flags;
  char16_t tableName[OS_SAVE_TABLE_NAME_SIZE];
  char16_t numberMask[OS_SAVE_MASK_SIZE];    // "[GENERAL]"
  char16_t dateMask[OS_SAVE_MASK_SIZE];      // "[SHORTDATE]"
  char16_t timeMask[OS_SAVE_MASK_SIZE];      // "[TIME]"
  char16_t dateTimeMask[OS_SAVE_MASK_SIZE];  // "[SHORTDATE] [TIME]"
  union {
    OS_FILE file;
    OS_SAVECLIP clip;
  } output;
  OS_SAVECOL columns[];  // columnCount entries
};

struct OS_FILETYPE;

// The operations of a writer, in the order of their slots.
struct OS_FILETYPE_OPS {
  OS_SAVE* (*Begin)(OS_FILETYPE* writer, kvstg_context* context, kvstg_pool* pool, const char16_t* fileName,
                    std::int32_t rowCount, std::int32_t columnCount, std::uint32_t flags, std::uint32_t encoding);
  // 1, or 0 on failure. The width is the length in characters of a text
  // column and the fraction digits of a decimal column; the low 8 bits of
  // kind are used.
  std::int32_t (*Column)(OS_FILETYPE* writer, OS_SAVE* save, const char16_t* name, std::int32_t width,
                         std::int32_t kind);
  // 1, or 0 on failure.
  std::int32_t (*Value)(OS_FILETYPE* writer, OS_SAVE* save, const void* value);
  // 1, or 0 when the closing writes failed.
  std::int32_t (*End)(OS_FILETYPE* writer, OS_SAVE* save);
};

// The writer object: its table of operations first; the writers keep their
// own fields behind it.
struct OS_FILETYPE {
  const OS_FILETYPE_OPS* ops;
};

// A new writer from KvHeap_malloc, or null when the heap has no room.
KVSHARED_API OS_FILETYPE* CreateFileType(std::uint32_t type);

// Save records. The file name may be null; a file is opened when it is given
// and OS_SAVE_NOFILE is clear. Null when the record cannot be made or the file
// cannot be created.
KVSHARED_API OS_SAVE* osSaveBegin(kvstg_context* context, kvstg_pool* pool, const char16_t* fileName,
                                  std::int32_t rowCount, std::int32_t columnCount, std::uint32_t flags,
                                  std::uint32_t encoding);
KVSHARED_API OS_SAVE* osSaveBegin32(kvstg_context* context, kvstg_pool* pool, const char16_t* fileName,
                                    std::int32_t rowCount, std::int32_t columnCount, std::uint32_t flags,
                                    std::uint32_t encoding);
// The masks are compiled for the web locale when one is given.
KVSHARED_API OS_SAVE* osSaveBegin32Web(kvstg_context* context, kvstg_pool* pool, const char16_t* fileName,
                                       std::int32_t rowCount, std::int32_t columnCount, std::uint32_t flags,
                                       std::uint32_t encoding, const char16_t* webLocale);
// osSaveBegin32Web that never opens a file: the name only gives the table name.
KVSHARED_API OS_SAVE* InitDataExporter(kvstg_context* context, kvstg_pool* pool, const char16_t* fileName,
                                       std::int32_t rowCount, std::int32_t columnCount, std::uint32_t flags,
                                       std::uint32_t encoding, const char16_t* webLocale);
// Releases the column names and the record; the output is not closed.
KVSHARED_API std::uint32_t osSaveEnd(OS_SAVE* save);

// A save that is written under a temporary name and moved over its target
// once it has succeeded names the pair for its time, and ends it with a null
// target: a writer that writes its file's own name into the file (the DIF
// title) writes the target's name, not the temporary one.
KVSHARED_API void osSaveReplacing(const char16_t* temporary, const char16_t* target);

}  // extern "C"

namespace kvshared::saveas {

// The text as the name of an XML element, as the XML writer names its
// elements: every character that an XML name cannot hold (":" among them)
// becomes "_", a "_" goes before a first character that cannot begin a
// name, and an empty text is "_". A name that is valid already comes back
// as it is.
KVSHARED_API std::u16string xml_name(std::u16string_view text);

}  // namespace kvshared::saveas
