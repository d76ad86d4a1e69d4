// Reading one row of the primary buffer back from the database by its key
// columns: its updatable and timestamp columns replace the row's items and
// the row counts as unchanged.
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "base/strings/kvstgstr.h"
#include "engine/data/retrieve/rpconnect.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/retrieve/rpreselect.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpmessage.h"
#include "platform/ui/msgbox.h"

namespace {

constexpr std::int32_t kMsgRowChanged = 99;
constexpr std::int32_t kHexBytes = 16383;  // the longest binary value the interface gives as hexadecimal text

bool selected(const RPColumnInfo& c) {
  if (c.flags2 & RP_COLUMN_FREE) return false;
  if (c.type == RP_TYPE_TIMESTAMP) return true;
  return (c.flags2 & RP_COLUMN_UPDATE) && !c.compute && c.type != RP_TYPE_BLOB;
}

std::u16string column_name(KvDbRequest* block, const char16_t* dbName) {
  std::u16string name(dbName ? dbName : u"");
  const std::size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos) name = name.substr(dot + 1);
  if (block && !block->noDelimit) {
    char16_t out[KVDB_NAME_SIZE * 2] = {};
    if (DBI_DelimitReservedWord(block, name.c_str(), out, KVDB_NAME_SIZE * 2) == 0 && out[0]) return out;
  }
  return name;
}

// Numbers go out locale-independent at full precision, through the
// interface's own numeric conversion.
std::u16string number_literal(KvDbRequest* block, double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  char16_t text[256] = {};
  std::size_t n = static_cast<std::size_t>(res.ptr - buf);
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char16_t>(buf[i]);
  if (block) DBI_NumericString(block, text, 256, u'.', 0, 0);
  return text;
}

std::u16string literal(KvDbRequest* block, std::uint8_t type, const void* v) {
  switch (type) {
    case RP_TYPE_CHAR: {
      std::u16string out = u"'";
      for (const char16_t* p = static_cast<const char16_t*>(v); *p; ++p) {
        if (*p == u'\'') out += u'\'';
        out += *p;
      }
      return out + u"'";
    }
    case RP_TYPE_NUMBER: return number_literal(block, *static_cast<const double*>(v));
    case RP_TYPE_REAL: return number_literal(block, *static_cast<const float*>(v));
    case RP_TYPE_LONG: return number_literal(block, *static_cast<const std::int32_t*>(v));
    case RP_TYPE_ULONG: return number_literal(block, *static_cast<const std::uint32_t*>(v));
    case RP_TYPE_DECIMAL: {
      char16_t text[SHDEC_TEXT_SIZE + 2] = {};
      shDecToAscii(text, static_cast<const SHDEC*>(v));
      return text;
    }
    case RP_TYPE_DATETIME:
    case RP_TYPE_DATE:
    case RP_TYPE_TIME: {
      if (!block) return u"";
      SHTime t = *static_cast<const SHTime*>(v);
      if (type == RP_TYPE_DATE) t.hour = SHTIME_NO_TIME;
      if (type == RP_TYPE_TIME) t.year = SHTIME_NO_DATE;
      char16_t text[128] = {};
      return DBI_DateString(block, &t, text, 128) == 0 ? std::u16string(text) : std::u16string();
    }
    default: return u"";
  }
}

// Hexadecimal text of binary data as the database's binary literal; as a
// quoted text where the interface has none (the select then finds no row).
std::u16string binary_literal(KvDbRequest* block, const char16_t* hex) {
  if (block) {
    std::u16string out;
    const bool given = tblBinaryLiteral(block, hex, out) == 0 && !out.empty();
    block->status = 0;
    if (given) return out;
  }
  return literal(block, RP_TYPE_CHAR, hex);
}

std::int32_t report(RPInstance* r, KvDbRequest* block, std::int32_t id, const std::u16string& statement) {
  tblShowDbError(r, block, id, statement);
  if (block) DBI_Cancel(block);
  return -1;
}

}  // namespace

std::u16string tblBuildReselectStatement(RPInstance* r, std::int32_t row) {
  RPDataTable* t = r->dataTable;
  KvDbRequest* block = static_cast<KvDbRequest*>(t->transaction);
  RPDataBuffer* b = t->primaryBuffer;
  std::u16string s = u"SELECT ";
  bool first = true;
  for (std::uint16_t c = 1; c < t->columnCount; ++c) {
    if (!selected(t->columns[c])) continue;
    if (!first) s += u", ";
    first = false;
    s += column_name(block, t->columns[c].dbName);
  }
  // An owner-qualified table keeps its owner (never the column rule's last part).
  const std::u16string table(t->updateTable ? t->updateTable : u"");
  s += u" FROM " + (table.find(u'.') == std::u16string::npos ? column_name(block, t->updateTable) : table);
  s += u" WHERE ";
  for (std::uint16_t k = 0; t->keyColumns && k < t->keyColumns->count; ++k) {
    const std::int16_t c = t->keyColumns->columns[k];
    if (!t->IsValidColumn(c)) continue;
    if (k) s += u" AND ";
    s += column_name(block, t->columns[c].dbName);
    bool isCopy = false;
    void* v = b->GetItemValue(row, c, true, &isCopy);
    if (!v) {
      s += u" IS NULL";
    } else if ((t->columns[c].flags1 & RP_COLUMN_BINARYHEX) && t->columns[c].type == RP_TYPE_CHAR) {
      s += u" = " + binary_literal(block, static_cast<const char16_t*>(v));
    } else {
      s += u" = " + literal(block, t->columns[c].type, v);
    }
    if (isCopy) b->FreeItemCopy(row, c, v);
  }
  return s;
}

std::int32_t tblReselectRow(RPInstance* r, std::int32_t n) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || t->sourceKind != RP_SOURCE_SQL || !t->updateTable || !t->primaryBuffer || n < 1 ||
      n > t->primaryBuffer->rowCount)
    return 0;
  RPWaitCursor wait(r);
  // The transaction the owner attached, else a private connection for the
  // time of the reselect.
  RPConnectionScope connection(r);
  if (rpInstanceLost(r)) return 0;
  KvDbRequest* block = connection.Block();
  if (!block) return 0;
  const std::int32_t row = n - 1;
  RPNotifyArgs preview;
  preview.word[1] = 2;
  preview.word[2] = 1;
  preview.word[5] = n;
  preview.statement = tblBuildReselectStatement(r, row);
  const std::int16_t answer = rpNotifyOwner(r, RP_NOTIFY_SQL_PREVIEW, &preview);
  if (rpInstanceLost(r)) return 0;
  if (answer == 0 && block->eventHook) {
    KvDbEventArgs record{1, preview.statement.c_str(), nullptr};
    block->eventHook(block, &record, KVDB_EVENT_PREVIEW);
  }
  const std::u16string statement = preview.statement;
  block->status = 0;
  DBI_Prepare(block, statement.c_str(), 1);
  if (block->status != 0) return report(r, block, RP_MSG_SELECT_ERROR, statement);
  shlist* columns = nullptr;
  DBI_Describe(block, 1, &columns);
  if (block->status != 0) {
    report(r, block, RP_MSG_SELECT_ERROR, statement);
    return 0;
  }

  // The selected columns are the report's columns that the binder pairs.
  std::vector<std::uint16_t> picked;
  for (std::uint16_t c = 1; c < t->columnCount; ++c) {
    if (selected(t->columns[c])) picked.push_back(c);
  }
  std::size_t i = 0;
  bool bound = true;
  for (void* e = shlist_get_first(block->columns); e && bound; e = shlist_get_next(block->columns), ++i) {
    auto* d = static_cast<KvDbColumnDesc*>(e);
    if (i >= picked.size()) break;
    RPColumnInfo& col = t->columns[picked[i]];
    const std::int32_t it = d->type;
    std::int32_t length = 0;
    const bool numeric = (it >= 3 && it <= 6) || it == 11 || it == 16 || it == 17 || (it >= 19 && it <= 23) || it == 25;
    if (it == KVDB_TYPE_BLOB && col.type == RP_TYPE_CHAR && (col.flags1 & RP_COLUMN_BINARYHEX)) {
      // Long binary data as hexadecimal text, as the retrieve reads it.
      d->type = 1;
      d->binaryKind = KVDB_BINARY_HEX;
      length = 2 * (2 * kHexBytes + 2);
    } else if ((it == 1 || it == 2 || it == 14) && col.type == RP_TYPE_CHAR) {
      if (it == 14) col.flags2 |= RP_COLUMN_NOWHERECLAUSE;
      d->type = 1;
      length = 2 * (d->length > 0 ? d->length : 1);
    } else if ((it == 1 || it == 2) && d->binaryKind != KVDB_BINARY_HEX &&
               (col.type == RP_TYPE_NUMBER || col.type == RP_TYPE_DECIMAL)) {
      d->type = 1;  // a numeric column described as text: read as a number below
      length = 2 * (d->length > 82 ? d->length : 82);
    } else if (numeric && col.type == RP_TYPE_NUMBER) {
      d->type = 3, length = 80;
    } else if (numeric && col.type == RP_TYPE_DECIMAL) {
      d->type = 4, d->scale = col.decimals, length = 80;
    } else if (numeric && col.type == RP_TYPE_REAL) {
      d->type = 21, length = 80;
    } else if (numeric && col.type == RP_TYPE_LONG) {
      d->type = 22, length = 80;
    } else if (numeric && col.type == RP_TYPE_ULONG) {
      d->type = 20, length = 80;
    } else if ((it == 7 && (col.type == RP_TYPE_DATE || col.type == RP_TYPE_DATETIME)) ||
               (it == 8 && (col.type == RP_TYPE_TIME || col.type == RP_TYPE_DATETIME)) ||
               (it == 9 && (col.type == RP_TYPE_DATETIME || col.type == RP_TYPE_TIME || col.type == RP_TYPE_DATE))) {
      length = d->length > 12 ? d->length : 12;
    } else if (it == 18 && col.type == RP_TYPE_TIMESTAMP) {
      length = 64;
    } else {
      bound = false;
      break;
    }
    auto* buffer = static_cast<std::uint8_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(length + 4), r->pool));
    if (!buffer) {
      bound = false;
      break;
    }
    std::memset(buffer, 0, static_cast<std::size_t>(length) + 4);
    d->bindBuffer = buffer;
    d->value = buffer + 4;
    d->valueLength = length;
    d->indicatorSize = 4;
  }
  if (!bound || i < picked.size()) {
    tblFreeBindBuffers(r, block->columns);
    report(r, block, RP_MSG_COLUMNS_MISMATCH, statement);
    return 0;
  }
  std::int32_t result = 0;
  DBI_Execute(block, 1, nullptr);
  if (block->status != 0) {
    report(r, block, RP_MSG_SELECT_ERROR, statement);
  } else {
    shlist* list = block->columns;
    DBI_FetchNext(block, &list);
    // The values first: a text that does not read as its numeric column
    // leaves the row as it was.
    std::vector<void*> values;
    bool bad = false;
    if (block->status == 0) {
      std::size_t k = 0;
      for (void* e = shlist_get_first(block->columns); e && k < picked.size() && !bad;
           e = shlist_get_next(block->columns), ++k) {
        auto* d = static_cast<KvDbColumnDesc*>(e);
        const std::uint16_t c = picked[k];
        std::int32_t indicator = -1;
        std::memcpy(&indicator, d->bindBuffer, 4);
        void* value = nullptr;
        if (indicator >= 0) {
          const std::uint8_t type = t->columns[c].type;
          if ((type == RP_TYPE_NUMBER || type == RP_TYPE_DECIMAL) && d->type == KVDB_TYPE_CHAR) {
            value = tblNumberFromText(r, type, d, &bad);
          } else if (type == RP_TYPE_CHAR || type == RP_TYPE_TIMESTAMP) {
            const auto* text = static_cast<const char16_t*>(d->value);
            std::int32_t len = 0;
            while (len < d->valueLength / 2 && text[len]) ++len;
            auto* copy = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(len + 1) * 2, r->pool));
            if (copy) {
              std::memcpy(copy, text, static_cast<std::size_t>(len) * 2);
              copy[len] = 0;
            }
            value = copy;
          } else {
            const std::uint32_t size = type == RP_TYPE_NUMBER ? 8 : type == RP_TYPE_DECIMAL ? 16
                                       : (type == RP_TYPE_REAL || type == RP_TYPE_LONG || type == RP_TYPE_ULONG) ? 4 : 12;
            value = kvstg_alc(r->storage, size, r->pool);
            if (value) std::memcpy(value, d->value, size);
          }
        }
        values.push_back(value);
      }
      if (bad) {
        for (void* v : values)
          if (v) kvstg_fee(r->storage, v);
        report(r, block, RP_MSG_COLUMNS_MISMATCH, statement);
        tblFreeBindBuffers(r, block->columns);
        return 0;
      }
    }
    if (block->status == 0) {
      RPDataBuffer* b = t->primaryBuffer;
      for (std::size_t k = 0; k < values.size(); ++k) {
        const std::uint16_t c = picked[k];
        b->FreeItem(row, c);
        b->StoreItem(row, c, values[k]);
        b->BumpChangeCount(row);
      }
      b->ClearModified(row);
      b->ClearKeyModified(row);
      if (b->Header(row)->originals) b->FreeOriginals(row);
      result = 1;
    } else if (block->status == KVDB_END_OF_ROWS) {
      char16_t* text = rpLoadMessage(r->storage, nullptr, kMsgRowChanged);
      std::u16string copy = text ? text : u"";
      if (text) kvstg_fee(r->storage, text);
      const std::size_t m = copy.size() < KVDB_MESSAGE_SIZE - 1 ? copy.size() : KVDB_MESSAGE_SIZE - 1;
      std::memcpy(block->message, copy.c_str(), m * 2);
      block->message[m] = 0;
      block->status = -3;
      report(r, block, RP_MSG_SELECT_ERROR, statement);
    } else {
      report(r, block, RP_MSG_SELECT_ERROR, statement);
    }
    DBI_Cancel(block);
  }
  tblFreeBindBuffers(r, block->columns);
  return result;
}
