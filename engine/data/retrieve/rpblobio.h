#pragma once
// The blob requests of the objects that show blob columns (table blobs and
// ink pictures): key clauses whose column references take the values of a
// row, the statement texts around them, and the reads and writes through
// the database interface.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/seams/seams.h"

struct RPInstance;
struct RPObjectDef;
struct RPPaintContext;
class RPGob;
struct KvDbRequest;
struct RPColumnInfo;
class RPDataBuffer;

// Appends a value of a column type as an SQL literal (date literals through
// the database interface of the block; none writes no date).
void rpSqlLiteral(RPInstance* instance, KvDbRequest* block, std::uint8_t type, const void* value,
                  std::u16string& out);

// The key clause of a blob object appended to the text, each column
// reference replaced by the value of that column in the row (from 0) of the
// buffer, as an SQL literal: ":name" or ":#name" names a column, ":#n"
// numbers one (1 to the column count less one). Text in single quotes is
// copied as it stands, and any other colon is an ordinary character. False
// when a reference names no column: it is left out of the text, which then
// selects other rows than the key meant.
bool rpBlobParseKey(RPInstance* instance, KvDbRequest* block, const char16_t* keyClause, RPDataBuffer* buffer,
                    std::int32_t row, std::u16string& out);
// A name delimited for the database of the block; when the database gives
// nothing, the name itself cut to the limit.
std::u16string rpBlobDelimitedName(KvDbRequest* block, const char16_t* name, std::size_t limit);
// The delimited database name of a blob column: the name after its last ".".
std::u16string rpBlobColumnName(KvDbRequest* block, const RPColumnInfo& column);
// The text of a blob read or write: " FROM " table " WHERE " and the key
// clause of the row. A key clause that names a column the report lacks is
// refused: the text then holds the clause as written, and the read or
// write fails with `refusal` as the block's message.
struct RPBlobStatement {
  std::u16string text;
  std::u16string refusal;
};
RPBlobStatement rpBlobStatement(RPInstance* instance, KvDbRequest* block, const char16_t* table,
                                const char16_t* keyClause, RPDataBuffer* buffer, std::int32_t row);
// Reads a blob column's value for the statement of rpBlobStatement: the
// block's result (a key that selects no row reads as no blob, *blob none; a
// refused key KVDB_ERROR). The blob is the caller's (the instance's pool).
std::int32_t rpBlobRead(RPInstance* instance, KvDbRequest* block, const RPColumnInfo& column, const char16_t* table,
                        const RPBlobStatement& statement, void** blob);
// Writes a blob (a 32-bit count and the bytes) for the statement: 1, or 0
// with result -4 in the block and "UPDATEBLOB " and the text in
// *statementText; a key that selects no row fails with message 32, a
// refused key with its refusal, and nothing is written.
std::int32_t rpBlobWrite(RPInstance* instance, KvDbRequest* block, const RPColumnInfo& column, const char16_t* table,
                         const RPBlobStatement& statement, const void* data, std::u16string* statementText);

// What the cells of a kind of blob object do at the user's and the
// painter's request, installed by the layer that makes their items; a kind
// without them does nothing (0).
// X(entry, type, default, kind); none until the OLE columns and the ink pictures install theirs.
#define RP_BLOB_CELL_OPS(X)                                                                                          \
  /* Activates the object of a cell (row from 0) with a verb, making one in */                                       \
  /* an empty cell first: 1, or 0. */                                                                                \
  X(activate, std::int32_t(RPInstance* instance, std::int32_t row, std::int32_t column, std::int32_t verb),          \
    nullptr, KV_SEAM_STANDIN("the cells of that kind are not in the program"))                                       \
  /* Shows the object of a cell (row from 0) in a paint pass: 1, or 0. */                                            \
  X(paint, std::int32_t(RPInstance* instance, RPPaintContext* context, std::int32_t row, RPGob* object),             \
    nullptr, KV_SEAM_STANDIN("the cells of that kind are not in the program"))                                       \
  /* The object of an item saved itself (the report window heard of it): */                                          \
  /* its data go into the item's file and the item and its row count as */                                           \
  /* changed. */                                                                                                     \
  X(saved, void(RPInstance* instance, void* item),                                                                   \
    nullptr, KV_SEAM_STANDIN("the cells of that kind are not in the program"))                                       \
  /* The data of a cell (buffer id, row from 0, the row's item or none) as a */                                      \
  /* change blob carries them: false when the cell has none to carry. */                                             \
  X(changeBytes,                                                                                                     \
    bool(RPInstance* instance, std::int32_t buffer, std::int32_t row, std::int32_t column, void* item,               \
      std::vector<std::uint8_t>* out),                                                                               \
    nullptr, KV_SEAM_STANDIN("the cells of that kind are not in the program"))                                       \
  /* A change blob's data given to a cell: false when the cell took none. */                                         \
  X(takeBytes,                                                                                                       \
    bool(RPInstance* instance, std::int32_t buffer, std::int32_t row, std::int32_t column,                           \
      const std::uint8_t* bytes, std::size_t count),                                                                 \
    nullptr, KV_SEAM_STANDIN("the cells of that kind are not in the program"))                                       \
  /* The mouse moved over the object in a row (from 0): the cell shows the */                                        \
  /* object's pointer. */                                                                                            \
  X(pointer, void(RPInstance* instance, std::int32_t row, RPObjectDef* object),                                      \
    nullptr, KV_SEAM_STANDIN("the cells of that kind are not in the program"))

struct RPBlobCellOps {
  RP_BLOB_CELL_OPS(KV_SEAM_MEMBER)
};
void rpSetBlobCellOps(std::uint8_t objectKind, const RPBlobCellOps& ops);
// The installed operations of the kind, none when it has none.
const RPBlobCellOps* rpBlobCellOps(std::uint8_t objectKind);
