#include "engine/data/retrieve/rpblobio.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

#include "base/datetime/shtime.h"
#include "base/dbi/dbi.h"
#include "base/decimal/shdec.h"
#include "base/seams/seams.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpmessage.h"

void rpSqlLiteral(RPInstance*, KvDbRequest* block, std::uint8_t type, const void* value, std::u16string& out) {
  if (!value) {
    out += u"NULL";
    return;
  }
  // Numbers are written with a period whatever the locale, in the shortest
  // form that reads back the same.
  auto number = [&](double v) {
    char text[64];
    const bool whole = std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15;
    const auto end = whole ? std::to_chars(text, text + sizeof text, v, std::chars_format::fixed).ptr
                           : std::to_chars(text, text + sizeof text, v).ptr;
    out.append(text, end);
  };
  switch (type) {
    case RP_TYPE_CHAR:
      out += u'\'';
      for (const char16_t* p = static_cast<const char16_t*>(value); *p; ++p) {
        if (*p == u'\'') out += u'\'';
        out += *p;
      }
      out += u'\'';
      break;
    case RP_TYPE_NUMBER: number(*static_cast<const double*>(value)); break;
    case RP_TYPE_LONG: number(*static_cast<const std::int32_t*>(value)); break;
    case RP_TYPE_ULONG: number(*static_cast<const std::uint32_t*>(value)); break;
    case RP_TYPE_REAL: number(*static_cast<const float*>(value)); break;
    case RP_TYPE_DECIMAL: {
      char16_t text[SHDEC_TEXT_SIZE + 2] = {};
      shDecToAscii(text, static_cast<const SHDEC*>(value));
      out += text;
      break;
    }
    case RP_TYPE_DATETIME:
    case RP_TYPE_DATE:
    case RP_TYPE_TIME: {
      if (!block) break;
      SHTime t = *static_cast<const SHTime*>(value);
      if (type == RP_TYPE_DATE) t.hour = SHTIME_NO_TIME;
      if (type == RP_TYPE_TIME) t.year = SHTIME_NO_DATE;
      char16_t text[128] = {};
      if (DBI_DateString(block, &t, text, 128) == 0) out += text;
      break;
    }
    default: break;
  }
}

namespace {

bool is_ascii_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool is_name_char(char16_t c) {
  return is_ascii_letter(c) || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$' || c >= 128;
}

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// The column a reference names: 0 for none.
std::int32_t referenced_column(const RPDataTable* t, std::u16string_view name) {
  if (!t || name.empty()) return 0;
  if (is_ascii_letter(name[0]) || name[0] >= 128) {
    for (std::int32_t c = 1; c < t->columnCount; ++c) {
      const char16_t* n = t->columns[c].name;
      if (!n) continue;
      std::size_t i = 0;
      while (i < name.size() && n[i] && lower(n[i]) == lower(name[i])) ++i;
      if (i == name.size() && !n[i]) return c;
    }
    return 0;
  }
  // A number: its leading decimal digits.
  std::int64_t number = 0;
  for (std::size_t i = 0; i < name.size() && name[i] >= u'0' && name[i] <= u'9' && number < 100000; ++i)
    number = number * 10 + (name[i] - u'0');
  return number >= 1 && number < t->columnCount ? static_cast<std::int32_t>(number) : 0;
}

}  // namespace

bool rpBlobParseKey(RPInstance* r, KvDbRequest* block, const char16_t* key, RPDataBuffer* buffer, std::int32_t row,
                    std::u16string& out) {
  if (!key) return true;
  bool resolved = true;
  const RPDataTable* t = r ? r->dataTable : nullptr;
  for (const char16_t* p = key; *p;) {
    if (*p == u'\'') {
      // Quoted text as it stands; a doubled quote does not end it.
      out += *p++;
      while (*p) {
        const char16_t c = *p++;
        out += c;
        if (c != u'\'') continue;
        if (*p != u'\'') break;
        out += *p++;
      }
      continue;
    }
    const char16_t next = p[1];
    if (*p != u':' || !(is_ascii_letter(next) || next >= 128 || next == u'#')) {
      out += *p++;
      continue;
    }
    p += next == u'#' ? 2 : 1;
    if (!*p) break;
    const char16_t* begin = p++;
    while (*p && is_name_char(*p)) ++p;
    const std::int32_t column = referenced_column(t, std::u16string_view(begin, static_cast<std::size_t>(p - begin)));
    if (!column) resolved = false;
    if (!column || !buffer) continue;
    bool copy = false;
    void* value = buffer->GetItemValue(row, column, false, &copy);
    rpSqlLiteral(r, block, t->columns[column].type, value, out);
    if (copy) buffer->FreeItemCopy(row, column, value);
  }
  return resolved;
}

std::u16string rpBlobDelimitedName(KvDbRequest* block, const char16_t* name, std::size_t limit) {
  const std::u16string raw = name ? name : u"";
  if (block && !block->noDelimit && !raw.empty()) {
    char16_t out[KVDB_NAME_SIZE * 4] = {};
    if (DBI_DelimitReservedWord(block, raw.c_str(), out, static_cast<std::int32_t>(std::size(out))) == 0 && out[0])
      return out;
  }
  return raw.substr(0, limit);
}

std::u16string rpBlobColumnName(KvDbRequest* block, const RPColumnInfo& column) {
  std::u16string name = column.dbName ? column.dbName : column.name ? column.name : u"";
  if (const std::size_t dot = name.rfind(u'.'); dot != std::u16string::npos) name.erase(0, dot + 1);
  return rpBlobDelimitedName(block, name.c_str(), 396);
}

RPBlobStatement rpBlobStatement(RPInstance* r, KvDbRequest* block, const char16_t* table, const char16_t* key,
                                RPDataBuffer* buffer, std::int32_t row) {
  RPBlobStatement out;
  out.text = u" FROM " + rpBlobDelimitedName(block, table, 267) + u" WHERE ";
  const std::size_t clause = out.text.size();
  if (!rpBlobParseKey(r, block, key, buffer, row, out.text)) {
    // Without the reference the clause would still select rows, but not the
    // row's own: other rows' blobs, or every row's.
    out.text.resize(clause);
    out.text += key;
    out.refusal = u"Blob key clause names no column of the report: " + std::u16string(key);
  }
  return out;
}

namespace {

// A refused key fails the request without reaching the database.
void refuse(KvDbRequest* block, const RPBlobStatement& statement, std::int32_t status) {
  block->status = status;
  block->sqlCode = KVDB_SQL_ERROR;
  block->dbCode = 0;
  const std::size_t n = std::min(statement.refusal.size(), KVDB_MESSAGE_SIZE - 1);
  std::copy_n(statement.refusal.begin(), n, block->message);
  block->message[n] = 0;
}

}  // namespace

std::int32_t rpBlobRead(RPInstance* r, KvDbRequest* block, const RPColumnInfo& column, const char16_t* table,
                        const RPBlobStatement& statement, void** blob) {
  *blob = nullptr;
  if (!r || !block) return KVDB_ERROR;
  if (!statement.refusal.empty()) {
    refuse(block, statement, KVDB_ERROR);
    return block->status;
  }
  const std::u16string name = rpBlobColumnName(block, column);
  const std::u16string from = rpBlobDelimitedName(block, table, 267);
  DBI_ReadBlob(block, r->storage, r->pool, name.c_str(), from.c_str(), statement.text.c_str(), blob);
  if (block->status == KVDB_NO_DATA) block->status = KVDB_OK;
  if (block->status != KVDB_OK && *blob) {
    kvstg_fee(r->storage, *blob);
    *blob = nullptr;
  }
  return block->status;
}

std::int32_t rpBlobWrite(RPInstance* r, KvDbRequest* block, const RPColumnInfo& column, const char16_t* table,
                         const RPBlobStatement& statement, const void* data, std::u16string* statementText) {
  if (!r || !block) return 0;
  if (!statement.refusal.empty()) {
    refuse(block, statement, -4);
    if (statementText) *statementText = u"UPDATEBLOB " + statement.text;
    return 0;
  }
  const std::u16string name = rpBlobColumnName(block, column);
  const std::u16string from = rpBlobDelimitedName(block, table, 267);
  const std::uint32_t empty = 0;
  DBI_WriteBlob(block, r->storage, r->pool, name.c_str(), from.c_str(), statement.text.c_str(), data ? data : &empty);
  if (block->status == KVDB_OK && block->dbCode != KVDB_SQL_NOT_FOUND) return 1;
  if (block->status == KVDB_OK) {
    // No row took the blob.
    char16_t* message = rpLoadMessage(r->storage, nullptr, RP_MSG_BLOB_WRITE);
    std::size_t n = 0;
    for (; message && message[n] && n + 1 < KVDB_MESSAGE_SIZE; ++n) block->message[n] = message[n];
    block->message[n] = 0;
    if (message) kvstg_fee(r->storage, message);
  }
  block->status = -4;
  if (statementText) *statementText = u"UPDATEBLOB " + statement.text;
  return 0;
}

namespace {
// By object kind (kinds are below 16).
RPBlobCellOps g_cellOps[16] = {};
// The kinds that have cells of their own, each with the operations it
// answers: a table blob is activated, painted and told of a save, an ink
// picture paints its cell.
const kvseam::Registration g_cellRegistration("rpSetBlobCellOps", [](kvseam::EntryVisit visit, void* data) {
  const char* why = "the cells of that kind are not in the program";
  visit(data, "tableblob.activate", !g_cellOps[RP_GOB_TABLEBLOB].activate, KV_SEAM_STANDIN(why));
  visit(data, "tableblob.saved", !g_cellOps[RP_GOB_TABLEBLOB].saved, KV_SEAM_STANDIN(why));
  visit(data, "tableblob.paint", !g_cellOps[RP_GOB_TABLEBLOB].paint, KV_SEAM_STANDIN(why));
  visit(data, "inkpicture.paint", !g_cellOps[RP_GOB_INKPIC].paint, KV_SEAM_STANDIN(why));
});
}  // namespace

void rpSetBlobCellOps(std::uint8_t kind, const RPBlobCellOps& ops) {
  if (kind < 16) g_cellOps[kind] = ops;
}

const RPBlobCellOps* rpBlobCellOps(std::uint8_t kind) {
  if (kind >= 16) return nullptr;
  const RPBlobCellOps& ops = g_cellOps[kind];
  return ops.activate || ops.paint || ops.saved || ops.changeBytes || ops.takeBytes || ops.pointer ? &ops : nullptr;
}
