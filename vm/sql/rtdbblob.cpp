// SELECTBLOB and UPDATEBLOB: the statement text taken apart into the
// column, the table and the rest that the interface's read-blob and
// write-blob requests need, the syntax shown to sqlpreview, the transfer.
#include "vm/sql/rtdbblob.h"

#include <cstring>

#include "vm/interp/rtenvir.h"
#include "vm/sql/rtdbhost.h"
#include "vm/sql/rtdbseams.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"
#include "vm/values/ottools.h"

namespace kvvm::sql {
namespace {

char16_t lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

std::size_t find_nocase(const std::u16string& text, std::u16string_view word) {
  if (word.size() > text.size()) return std::u16string::npos;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < word.size() && lower(text[i + k]) == word[k]) ++k;
    if (k == word.size()) return i;
  }
  return std::u16string::npos;
}

// From `from`, up to the first blank outside single quotes.
std::u16string word_at(const std::u16string& text, std::size_t from) {
  bool quoted = false;
  std::size_t i = from;
  for (; i < text.size(); ++i) {
    if (text[i] == u'\'') quoted = !quoted;  // two in a row close and open again
    else if (text[i] == u' ' && !quoted) break;
  }
  return text.substr(from, i - from);
}

std::size_t skip_blanks(const std::u16string& text, std::size_t i) {
  while (i < text.size() && text[i] == u' ') ++i;
  return i;
}

}  // namespace

std::u16string blob_column_expression(const std::u16string& text) {
  std::size_t start = text.find(u' ');
  if (start == std::u16string::npos) return {};
  start = skip_blanks(text, start + 1);
  bool quoted = false;
  std::int32_t depth = 0;
  std::size_t i = start;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (c == u'(') ++depth;
    else if (c == u')') --depth;
    else if (depth <= 0 && c == u',') break;
    else if (depth <= 0 && c == u' ') {
      const std::size_t next = skip_blanks(text, i);
      if (next >= text.size() || text[next] != u'(') break;
    }
  }
  return text.substr(start, i - start);
}

std::u16string blob_select_edit(std::u16string& text) {
  const std::size_t at = find_nocase(text, u" from ");
  if (at == std::u16string::npos) return {};
  for (std::size_t i = 0; i < at; ++i) text[i] = u' ';
  return word_at(text, skip_blanks(text, at + 6));
}

void blob_update_edit(std::u16string& text, std::u16string* table, std::u16string* column) {
  table->clear();
  column->clear();
  const std::size_t blank = text.find(u' ');
  const std::size_t set = find_nocase(text, u" set ");
  if (blank == std::u16string::npos || set == std::u16string::npos) return;
  *table = word_at(text, skip_blanks(text, blank + 1));
  *column = word_at(text, set + 5);
  for (std::size_t i = 0; i < 10 && i < text.size(); ++i) text[i] = u' ';
  std::memcpy(text.data(), u"from", 8);
  const std::size_t eq = text.find(u'=', set);
  const std::size_t end = eq == std::u16string::npos ? text.size() : std::min(text.size(), eq + 4);
  for (std::size_t i = set; i < end; ++i) text[i] = u' ';
}

}  // namespace kvvm::sql

using namespace kvvm::sql;

namespace {

std::u16string cut(std::u16string text, std::size_t units) { return text.size() > units ? text.substr(0, units) : text; }

// The preview of a blob statement: non-zero stops it.
bool stopped(ob_this* s, void* transaction, KvDbRequest* block, std::int32_t code, const std::u16string& syntax) {
  if (!block->eventHook) return false;
  KvDbEventArgs a{code, syntax.c_str(), nullptr};
  if (!block->eventHook(block, &a, KVDB_EVENT_PREVIEW)) return false;
  block->sqlCode = KVDB_SQL_ERROR;
  block->status = KVDB_STOPPED;
  const char16_t* m = kvvm::rt::message_text(RTDB_MSG_PREVIEW_STOPPED);
  seams().set_long(s, transaction, RTDB_F_SQLCODE, KVDB_SQL_ERROR);
  seams().set_long(s, transaction, RTDB_F_SQLDBCODE, KVDB_STOPPED);
  seams().set_long(s, transaction, RTDB_F_SQLNROWS, 0);
  seams().set_text(s, transaction, RTDB_F_SQLERRTEXT, m ? m : u"");
  return true;
}

// The text with the inputs in place as literals (the text itself without inputs).
std::u16string substituted(ob_this* s, RTDB_TRANS_ENTRY* e, const char16_t* sql, const std::uint16_t* positions,
                           const OT_DATA_NODE* inputs, std::uint32_t count, bool skipFirst) {
  if (!count || !positions) return sql ? sql : u"";
  char16_t* t = rtdb_substitute_host_args(s, e->request, sql, positions, inputs, count, skipFirst ? 1 : 0, 0, e);
  std::u16string out = t ? t : u"";
  if (t) kvstg_fee(s->storage, t);
  return out;
}

}  // namespace

extern "C" {

std::int32_t rtdb_selectblob_text(ob_this* s, void* transaction, const char16_t* sql, const std::uint16_t* positions,
                                  const OT_DATA_NODE* inputs, std::uint32_t count, OT_DATA_NODE* target,
                                  OT_DATA_NODE* indicator) {
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (!e) return 1;
  KvDbRequest* block = e->request;
  std::u16string text = substituted(s, e, sql, positions, inputs, count, false);
  const std::u16string column = blob_column_expression(text);
  const std::u16string table = blob_select_edit(text);
  if (!target || target->type != OT_BLOB || ot_is_array(target)) {
    rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, RTDB_MSG_NOT_BLOB, sql);
    return 1;
  }
  const std::u16string syntax = cut(u"SELECTBLOB " + column + u" " + text, 1023);
  if (stopped(s, transaction, block, 1, syntax)) return 1;
  block->blobTransfer = 1;
  void* blob = nullptr;
  DBI_ReadBlob(block, s->storage, s->lvaluePool, column.c_str(), table.c_str(), text.c_str(), &blob);
  char16_t* saved = block->statement;
  block->statement = const_cast<char16_t*>(syntax.c_str());
  const bool failed = rtdb_status_from_request(s, block, transaction, 1) != 0;
  block->statement = saved;
  if (!failed) {
    OT_DATA_NODE v{ot_word(blob), static_cast<std::uint16_t>(OT_STORE_POINTER | (blob ? 0 : OT_STYLE_NULL)),
                   OT_BLOB};
    ot_set_lvalue(s, OB_NO_GROUP, target, &v, 0);
    // The indicator: -1 for no blob, else 0 (as SELECT INTO sets it).
    if (indicator) {
      OT_DATA_NODE i{blob ? 0u : static_cast<std::uint32_t>(-1), 0x0500, OT_INTEGER};
      ot_set_lvalue(s, OB_NO_GROUP, indicator, &i, 0);
    }
  } else if (blob) {
    kvstg_fee(s->storage, blob);
  }
  block->blobTransfer = 0;
  DBI_Cancel(block);
  return 1;
}

std::int32_t rtdb_updateblob_text(ob_this* s, void* transaction, const char16_t* sql, const std::uint16_t* positions,
                                  const OT_DATA_NODE* inputs, std::uint32_t count, const OT_DATA_NODE* value) {
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (!e) return 1;
  KvDbRequest* block = e->request;
  std::u16string text = sql ? sql : u"";
  std::u16string table, column;
  blob_update_edit(text, &table, &column);
  text = substituted(s, e, text.c_str(), positions, inputs, count, true);
  if (!value || value->type != OT_BLOB || ot_is_array(value)) {
    rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, RTDB_MSG_NOT_BLOB, sql);
    return 1;
  }
  const void* data = ot_is_null(value) ? nullptr : ot_get_valptr(s, value);
  std::uint32_t length = 0;
  if (data) std::memcpy(&length, data, 4);
  if (!data || (length == 0 && send(block, KVDB_REQ_BLOB_EMPTY_OK) == 0)) {
    rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, RTDB_MSG_EMPTY_BLOB, sql);
    return 1;
  }
  const std::size_t found = find_nocase(text, u"where ");
  const std::size_t where = found == std::u16string::npos ? text.size() : found;
  const std::u16string syntax = cut(u"UPDATEBLOB " + table + u" set " + column + u" = ? " + text.substr(where), 1023);
  if (stopped(s, transaction, block, 4, syntax)) return 1;
  block->blobTransfer = 1;
  DBI_WriteBlob(block, s->storage, s->lvaluePool, column.c_str(), table.c_str(), text.c_str(), data);
  char16_t* saved = block->statement;
  block->statement = const_cast<char16_t*>(syntax.c_str());
  rtdb_status_from_request(s, block, transaction, 1);
  block->statement = saved;
  block->blobTransfer = 0;
  if (block->status != KVDB_OK) DBI_Cancel(block);
  return 1;
}

}  // extern "C"
