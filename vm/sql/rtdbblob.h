#pragma once
// SELECTBLOB and UPDATEBLOB over a statement text whose host values are
// already in place, and the text surgery they share with the compiled
// statements.
#include <string>

#include "vm/sql/rtdb.h"

constexpr std::int32_t RTDB_MSG_NOT_BLOB = 25716;
constexpr std::int32_t RTDB_MSG_EMPTY_BLOB = 25717;
constexpr std::int32_t KVDB_REQ_BLOB_EMPTY_OK = 391;  // answer non-zero: an empty blob may be written

namespace kvvm::sql {

// The column expression of "selectblob <expression> from ...": commas and
// blanks inside parentheses or single quotes do not end it, nor a blank
// before an opening parenthesis.
std::u16string blob_column_expression(const std::u16string& text);
// Blanks everything before " from " and answers the table name; without
// " from " the text stays and the name is empty.
std::u16string blob_select_edit(std::u16string& text);
// "updateblob <table> set <column> = ..." made "from <table> ... <rest>"
// (same length, so host-value positions stay), with its table and column.
void blob_update_edit(std::u16string& text, std::u16string* table, std::u16string* column);

}  // namespace kvvm::sql

extern "C" {

// The statement text with its host references at positions (two 16-bit
// character positions each; for UPDATEBLOB the first pair is the blob
// variable's), the inputs put in as literals. The target (and its
// indicator, or null) receive the blob read.
KVVM_API std::int32_t rtdb_selectblob_text(ob_this* s, void* transaction, const char16_t* sql,
                                           const std::uint16_t* positions, const OT_DATA_NODE* inputs,
                                           std::uint32_t count, OT_DATA_NODE* target, OT_DATA_NODE* indicator);
KVVM_API std::int32_t rtdb_updateblob_text(ob_this* s, void* transaction, const char16_t* sql,
                                           const std::uint16_t* positions, const OT_DATA_NODE* inputs,
                                           std::uint32_t count, const OT_DATA_NODE* value);

}  // extern "C"
