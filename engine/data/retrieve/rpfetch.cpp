#include "engine/data/retrieve/rpfetch.h"

#include "base/seams/seams.h"
#include "base/trace/shdbg.h"
#include "engine/definition/rpdatasource.h"

#include <charconv>
#include <climits>
#include <iterator>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "base/strings/kvstgstr.h"
#include "engine/data/retrieve/rpconnect.h"
#include "engine/data/retrieve/rpcrosstabsource.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/rpfilter.h"
#include "engine/data/rpsort.h"
#include "engine/data/source/rpgenname.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpstorage.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/util/rplayout.h"
#include "platform/ui/msgbox.h"

namespace {

using Traits = std::char_traits<char16_t>;

constexpr std::int32_t kAttrBindMode = 223;
constexpr std::int32_t kAttrExtraNumeric = 393;
constexpr std::int32_t kAllRows = INT_MAX;
constexpr std::int32_t kFetchOwned = 3;
constexpr std::int32_t kNumberTextUnits = 82;
// The bytes of a text's bind buffer for each described character: a letter
// outside the basic plane takes two UTF-16 units, so a column's length of
// such letters must fit as well as one of plain letters.
constexpr std::int32_t kTextBytesPerChar = 4;
constexpr std::int32_t kHexBytes = 16383;  // the longest binary value the interface gives as hexadecimal text
constexpr std::int32_t kRewriteSize = 32768;  // units of the host's statement rewrite
// Status of a fetch whose text value did not read as its numeric column.
constexpr std::int32_t kValueMismatch = -49;
// A fetched row that could not be kept (no memory, or the spill file refused
// its records): the retrieval stops with a select error.
constexpr std::int32_t kRowNotStored = -50;

RPReportOwner* g_owner = nullptr;
// None installed: the instance layer's owner of the report.
KV_SEAM_REGISTER_ONE(g_reportOwnerRegistration, "rpSetReportOwner", "reportOwner", g_owner == nullptr,
                     KV_SEAM_REAL);

// The owner installed, else the instance's own owner window or callback.
RPReportOwner* owner() { return g_owner ? g_owner : rpInstanceOwner(); }

KvDbRequest* transaction_in_use(RPDataTable* t) { return static_cast<KvDbRequest*>(t->retrieveTransaction); }

KvDbRequest* fetch_block(RPDataTable* t) {
  return t->cursorBlock ? static_cast<KvDbRequest*>(t->cursorBlock) : transaction_in_use(t);
}

bool takes_part(const RPColumnInfo& c) {
  return !c.compute && c.type != RP_TYPE_BLOB && !(c.flags2 & RP_COLUMN_FREE);
}

bool is_numeric(std::int32_t type) {
  switch (type) {
    case 3: case 4: case 5: case 6: case 11: case 16: case 17: case 19: case 20: case 21: case 22: case 23: case 25:
      return true;
    default:
      return false;
  }
}

std::int32_t max_of(std::int32_t a, std::int32_t b) { return a > b ? a : b; }

// The value length of a text's bind buffer for the described characters (at
// least one unit; a length beyond what a block can hold asks for the
// largest, which the pool then refuses).
std::int32_t text_room(std::int32_t described) {
  constexpr std::int32_t kMost = (INT_MAX - 4) / kTextBytesPerChar;
  return max_of(kTextBytesPerChar * (described < kMost ? described : kMost), 2);
}

// The interface type and value length a result column is bound with for a
// report column of the type (none: 0 for the type).
bool bind_for(RPColumnInfo* column, KvDbColumnDesc* d, std::int32_t extraNumeric, std::int32_t* length) {
  const std::int32_t described = d->length > 0 ? d->length : 0;
  const std::int32_t it = d->type;
  if (!column) {  // beyond the report's columns
    if (it == 1 || it == 2 || it == 14) {
      d->type = 1;
      *length = text_room(described);
      return true;
    }
    if (is_numeric(it)) { d->type = 3; *length = 80; return true; }
    if (it == 7 || it == 8 || it == 9) { *length = max_of(12, described); return true; }
    if (it == 18) { *length = 64; return true; }
    return false;
  }
  const std::uint8_t ct = column->type;
  if (it == KVDB_TYPE_BLOB && ct == RP_TYPE_CHAR && (column->flags1 & RP_COLUMN_BINARYHEX)) {
    // Binary data described as long (PostgreSQL's bytea) reads into a
    // column held as hexadecimal text as short binary data does: two digits
    // a byte, for as many bytes as the described size or the interface's
    // longest hexadecimal text hold.
    const std::int32_t bytes = described > 4 && described - 4 <= kHexBytes ? described - 4 : kHexBytes;
    d->type = KVDB_TYPE_CHAR;
    d->binaryKind = KVDB_BINARY_HEX;
    *length = 2 * (2 * bytes + 2);
    return true;
  }
  if (it == 1 || it == 2 || it == 14) {
    if (ct != RP_TYPE_CHAR) {
      // Some drivers describe a declared decimal column as text: fetch it
      // as text; each value must then read as a number (item_from).
      if (it == 14 || d->binaryKind == KVDB_BINARY_HEX || (ct != RP_TYPE_DECIMAL && ct != RP_TYPE_NUMBER)) return false;
      d->type = 1;
      *length = max_of(2 * described, 2 * kNumberTextUnits);
      return true;
    }
    if (it == 14) column->flags2 |= RP_COLUMN_NOWHERECLAUSE;
    d->type = 1;
    *length = text_room(described);
    return true;
  }
  if (is_numeric(it)) {
    switch (ct) {
      case RP_TYPE_NUMBER: d->type = 3; *length = max_of(80, described); return true;
      case RP_TYPE_LONG: d->type = 22; *length = 80; return true;
      case RP_TYPE_ULONG: d->type = 20; *length = 80; return true;
      case RP_TYPE_REAL: d->type = 21; *length = 80; return true;
      case RP_TYPE_DECIMAL: d->type = 4; d->scale = column->decimals; *length = max_of(80, described); return true;
      default:
        if (it == 5 && extraNumeric) { *length = 80; return true; }
        return false;
    }
  }
  if (it == 7 && (ct == RP_TYPE_DATE || ct == RP_TYPE_DATETIME)) { *length = max_of(12, described); return true; }
  if (it == 8 && (ct == RP_TYPE_TIME || ct == RP_TYPE_DATETIME)) { *length = max_of(12, described); return true; }
  if (it == 9 && (ct == RP_TYPE_DATETIME || ct == RP_TYPE_TIME || ct == RP_TYPE_DATE)) {
    *length = max_of(12, described);
    return true;
  }
  if (it == 18 && ct == RP_TYPE_TIMESTAMP) { *length = 64; return true; }
  return false;
}

// The fetched text of a value area, never read past its length.
std::u16string fetched_text(const KvDbColumnDesc* d) {
  const auto* text = static_cast<const char16_t*>(d->value);
  const std::int32_t units = d->valueLength / 2;
  std::int32_t n = 0;
  while (n < units && text[n]) ++n;
  return std::u16string(text, static_cast<std::size_t>(n));
}

// A number written as text: blanks around, an optional sign, digits with an
// optional fraction, an optional exponent. The plain ASCII form, or false.
bool number_text(const std::u16string& in, std::string* out) {
  std::size_t b = 0, e = in.size();
  while (b < e && in[b] == u' ') ++b;
  while (e > b && in[e - 1] == u' ') --e;
  out->clear();
  std::size_t i = b, digits = 0;
  auto digit = [&](std::size_t k) { return k < e && in[k] >= u'0' && in[k] <= u'9'; };
  if (i < e && (in[i] == u'+' || in[i] == u'-')) out->push_back(static_cast<char>(in[i++]));
  while (digit(i)) { out->push_back(static_cast<char>(in[i++])); ++digits; }
  if (i < e && in[i] == u'.') {
    out->push_back('.');
    ++i;
    while (digit(i)) { out->push_back(static_cast<char>(in[i++])); ++digits; }
  }
  if (!digits) return false;
  if (i < e && (in[i] == u'e' || in[i] == u'E')) {
    out->push_back('e');
    ++i;
    if (i < e && (in[i] == u'+' || in[i] == u'-')) out->push_back(static_cast<char>(in[i++]));
    if (!digit(i)) return false;
    while (digit(i)) out->push_back(static_cast<char>(in[i++]));
  }
  return i == e;
}

// The number a fetched text gives, as an item of the type (number or
// decimal) in a block of the size that make(size) gives; none, with *bad
// set, for a text that is no number.
template <typename Make>
void* number_from_text(std::uint8_t type, const KvDbColumnDesc* d, bool* bad, Make make) {
  std::string ascii;
  if (!number_text(fetched_text(d), &ascii)) {
    *bad = true;
    return nullptr;
  }
  double number = 0;
  const auto [end, ec] = std::from_chars(ascii.data() + (ascii[0] == '+' ? 1 : 0), ascii.data() + ascii.size(), number);
  if (ec != std::errc() || end != ascii.data() + ascii.size()) {
    *bad = true;
    return nullptr;
  }
  if (type == RP_TYPE_NUMBER) {
    void* out = make(8);
    if (out) std::memcpy(out, &number, 8);
    return out;
  }
  SHDEC dec{};
  const std::u16string wide(ascii.begin(), ascii.end());
  if (ascii.find('e') != std::string::npos || !shAsciiToDec(&dec, wide.c_str())) {
    if (!shDoubleToDec(&dec, &number)) {
      *bad = true;
      return nullptr;
    }
  }
  void* out = make(sizeof(SHDEC));
  if (out) std::memcpy(out, &dec, sizeof dec);
  return out;
}

}  // namespace

void* tblNumberFromText(RPInstance* r, std::uint8_t type, const KvDbColumnDesc* d, bool* bad) {
  return number_from_text(type, d, bad, [r](std::uint32_t n) { return kvstg_alc(r->storage, n, r->pool); });
}

namespace {

// A new item of the report column's type from a fetched value area: a
// block the row kept from the retrieval before (spares) when it has one for
// the column, else a new one.
void* item_from(RPInstance* r, std::uint8_t type, const KvDbColumnDesc* d, bool* bad, RPDataBuffer* spares,
                std::int32_t column) {
  auto block = [&](std::uint32_t n) -> void* {
    void* kept = spares ? spares->TakeSpareItem(column, type, n) : nullptr;
    return kept ? kept : kvstg_alc(r->storage, n, r->pool);
  };
  if ((type == RP_TYPE_NUMBER || type == RP_TYPE_DECIMAL) && d->type == KVDB_TYPE_CHAR)
    return number_from_text(type, d, bad, block);
  const void* v = d->value;
  auto copy = [&](std::uint32_t n) -> void* {
    void* out = block(n);
    if (out) std::memcpy(out, v, n);
    return out;
  };
  switch (type) {
    case RP_TYPE_CHAR:
    case RP_TYPE_TIMESTAMP: {
      // The value area holds a zero-terminated text; never read past it.
      const auto* text = static_cast<const char16_t*>(v);
      const std::int32_t units = d->valueLength / 2;
      std::int32_t n = 0;
      while (n < units && text[n]) ++n;
      auto* out = static_cast<char16_t*>(block(static_cast<std::uint32_t>((n + 1) * 2)));
      if (out) {
        Traits::copy(out, text, static_cast<std::size_t>(n));
        out[n] = 0;
      }
      return out;
    }
    case RP_TYPE_NUMBER: return copy(8);
    case RP_TYPE_DATETIME:
    case RP_TYPE_DATE:
    case RP_TYPE_TIME: return copy(sizeof(SHTime));
    case RP_TYPE_DECIMAL: return copy(sizeof(SHDEC));
    case RP_TYPE_REAL:
    case RP_TYPE_LONG:
    case RP_TYPE_ULONG: return copy(4);
    default: return nullptr;
  }
}

std::int32_t indicator_of(const KvDbColumnDesc* d) {
  std::int32_t v = -1;
  if (d->bindBuffer) std::memcpy(&v, d->bindBuffer, 4);
  return v;
}

// 0 when the row is stored; kValueMismatch when a value did not read as its
// column, kRowNotStored when a value could not be kept (nothing more is
// stored either way).
std::int32_t copy_fetched_row(RPInstance* r, RPDataTable* t, std::int32_t index, shlist* columns) {
  RPDataBuffer* b = t->primaryBuffer;
  RPDataBuffer* spares = b->HasSpares() && b->owner == r && index == b->rowCount ? b : nullptr;
  if (spares) spares->ReadySpareRow();
  void* e = shlist_get_first(columns);
  bool made = false;
  // Once the first item has made the row, a row in memory takes the others
  // in place (what StoreItem does for it).
  void** items = nullptr;
  for (std::uint16_t c = 1; c < t->columnCount && e; ++c) {
    const RPColumnInfo& col = t->columns[c];
    if (!takes_part(col)) continue;
    auto* d = static_cast<KvDbColumnDesc*>(e);
    bool bad = false;
    void* value = indicator_of(d) >= 0 ? item_from(r, col.type, d, &bad, spares, c) : nullptr;
    if (bad) return kValueMismatch;
    if (items) {
      items[c] = value;
    } else if (b->PutItem(index, c, value) == 1) {
      made = true;
      if (b->storageMode == RP_STORAGE_MEMORY) items = rpRowItems(b->rows[index]);
    } else {
      if (value) kvstg_fee(r->storage, value);
      return kRowNotStored;
    }
    e = shlist_get_next(columns);
  }
  if (!made && b->PutItem(index, 1, nullptr) != 1) return kRowNotStored;
  return 0;
}

// The select error of a row that could not be kept, in the database's text.
void tell_row_not_stored(KvDbRequest* block) {
  static constexpr char16_t kText[] = u"The fetched row could not be stored: out of memory or disk space.";
  std::char_traits<char16_t>::copy(block->message, kText, std::min<std::size_t>(std::size(kText), KVDB_MESSAGE_SIZE));
  block->message[KVDB_MESSAGE_SIZE - 1] = 0;
  block->dbCode = 0;
}

RPRetrieveDbiSql* strategy_of(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  RPRetrieveBase* s = t && t->tableObject ? t->tableObject->strategy.get() : nullptr;
  return s && s->GetKind() != RP_RETRIEVE_WEBSERVICE ? static_cast<RPRetrieveDbiSql*>(s) : nullptr;
}

// ---------------------------------------------------------------- strategy operations

// The transaction the owner attached, else a private connection of the
// report's own connection values.
std::int16_t op_connect(RPRetrieveDbiSql* self, RPInstance* r) {
  for (void*& w : self->connection) w = nullptr;
  if (self->table && self->table->transaction) {
    self->connection[RP_CONNECT_INSTANCE] = r;
    self->connection[RP_CONNECT_TRANSACTION] = self->table->transaction;
  } else {
    tblConnect(r, self->connection);
  }
  return 0;
}

std::int16_t op_disconnect(RPRetrieveDbiSql* self, RPInstance*) {
  if (!self->table) return 0;
  self->table->retrieveTransaction = nullptr;
  if (!self->table->transaction && self->connection[RP_CONNECT_TRANSACTION]) tblDisconnect(self->connection);
  return 0;
}

std::int16_t op_report_error(RPRetrieveDbiSql* self, std::int32_t id) {
  RPDataTable* t = self->table;
  KvDbRequest* block = t ? fetch_block(t) : nullptr;
  if (!block) block = static_cast<KvDbRequest*>(self->connection[5]);
  return tblShowDbError(self->instance, block, id, self->statement);
}

// The rows of one fetch reach a spill file as one batch of writes; none when
// the instance went during the fetch.
class SpillBatch {
 public:
  explicit SpillBatch(RPInstance* r) : r_(r) { tblBeginSpillBatch(r); }
  ~SpillBatch() {
    if (!rpInstanceLost(r_)) tblEndSpillBatch(r_);
  }
  SpillBatch(const SpillBatch&) = delete;
  SpillBatch& operator=(const SpillBatch&) = delete;

 private:
  RPInstance* r_;
};

void op_fetch(RPRetrieveDbiSql* self, RPInstance* r, std::int32_t limit, std::int32_t repaint, std::int32_t events) {
  RPDataTable* t = self->table;
  KvDbRequest* block = fetch_block(t);
  if (!block) return;
  const SpillBatch batch(r);
  t->flags |= RP_TABLE_FETCHING;
  block->status = 0;
  block->fetchState = kFetchOwned;
  bool limited = false;
  for (;;) {
    if (limit-- <= 0) {
      limited = true;
      break;
    }
    shlist* columns = block->columns;
    DBI_FetchNext(block, &columns);
    if (block->status != 0) break;
    const std::int32_t index = t->primaryBuffer->rowCount;
    if (const std::int32_t failed = copy_fetched_row(r, t, index, block->columns)) {
      DBI_Cancel(block);
      block->status = failed;
      break;
    }
    if (t->blobCount) {
      block->fetchState = 0;
      const std::int32_t read = rpDataServices().ReadBlobs(r, block, index);
      block->fetchState = kFetchOwned;
      if (!read) {
        if (block->status != KVDB_END_OF_ROWS) break;
        block->status = 0;
      }
    }
    if (!events) continue;
    if (repaint) {
      rpDataServices().Refresh(r);
      if (t->sharers) rpDataServices().RowsToSharers(r);
    }
    // Other messages run meanwhile (never inside a continuation): a quit
    // message or a cancel request ends the rows here.
    if (!(t->flags & RP_TABLE_ROWS_PENDING)) {
      const bool quit = rpDataServices().PumpMessages(r);
      if (rpInstanceLost(r)) return;
      if (quit || (t->flags & RP_TABLE_CANCEL)) {
        DBI_Cancel(block);
        block->status = KVDB_END_OF_ROWS;
        break;
      }
    }
    // events: the retrieval sends a retrieve-row notification per row.
    RPNotifyArgs args;
    args.word[1] = t->primaryBuffer->rowCount;
    const std::int16_t answer = rpNotifyOwner(r, RP_NOTIFY_RETRIEVE_ROW, &args);
    if (rpInstanceLost(r)) return;
    if (answer != 0 || (t->flags & RP_TABLE_CANCEL)) {
      DBI_Cancel(block);
      block->status = KVDB_END_OF_ROWS;
    }
    if (block->status != 0) break;
  }
  if (!limited) {
    block->fetchState = 0;
    tblFreeBindBuffers(r, block->columns);
    // Rows exhausted: the statement is closed. A procedure's further result
    // sets are dropped so; and a driver lets go of what it kept of the rows
    // (a static cursor keeps the whole result, as much again as the rows
    // hold here), which an attached transaction would otherwise keep until
    // its next statement.
    if (block->status == KVDB_END_OF_ROWS) {
      DBI_Cancel(block);
      block->status = KVDB_END_OF_ROWS;
    }
  }
  t->flags &= ~RP_TABLE_FETCHING;
}

void op_cancel(RPRetrieveDbiSql* self, RPInstance* r) {
  RPDataTable* t = self->table;
  if (!t) return;
  t->flags &= ~RP_TABLE_ROWS_PENDING;
  KvDbRequest* block = fetch_block(t);
  if (!block) return;
  block->yield = 0;
  block->fetchState = 0;
  t->flags &= ~RP_TABLE_CANCEL;
  tblFreeBindBuffers(r, block->columns);
  DBI_Cancel(block);
  op_disconnect(self, r);
  t->cursorBlock = nullptr;
  if (!(t->flags & RP_TABLE_FETCHING)) {
    RPNotifyArgs args;
    rpNotifyOwner(r, RP_NOTIFY_RETRIEVE_END, &args);
    if (rpInstanceLost(r)) return;
    t->flags &= ~RP_TABLE_ROW_NOTIFY;
  }
}

std::int16_t op_continue(RPRetrieveDbiSql* self, RPInstance* r, std::int32_t allRows) {
  RPDataTable* t = self->table;
  KvDbRequest* block = t ? fetch_block(t) : nullptr;
  if (!t || !(t->flags & RP_TABLE_ROWS_PENDING) || !block || (t->flags & RP_TABLE_FETCHING)) return 0;
  const std::int32_t events = (t->flags & RP_TABLE_ROW_NOTIFY) ? 1 : 0;
  RPWaitCursor wait(r);
  op_fetch(self, r, allRows ? kAllRows : rpRetrieveRowsNeeded(r), events, events);
  if (rpInstanceWasLost()) return -1;
  if (t->HasFilter()) tblFilter(r, 0, 0);
  // The report-wide aggregates cover the rows fetched now.
  rpRedraw(r);
  if (t->sharers) rpDataServices().NotifySharers(r, 1);
  if (block->status == 0) return 1;
  t->flags &= ~(RP_TABLE_ROWS_PENDING | RP_TABLE_CANCEL);
  block->yield = 0;
  std::int16_t result = 1;
  if (block->status == kValueMismatch) {
    block->status = KVDB_ERROR;
    result = op_report_error(self, RP_MSG_COLUMNS_MISMATCH);
  } else if (block->status == kRowNotStored) {
    block->status = KVDB_ERROR;
    tell_row_not_stored(block);
    result = op_report_error(self, RP_MSG_SELECT_ERROR);
  } else if (block->status != KVDB_END_OF_ROWS) {
    result = op_report_error(self, RP_MSG_SELECT_ERROR);
  }
  if (rpInstanceWasLost()) return -1;
  rpDataServices().RetrieveDropDownReports(r);
  op_disconnect(self, r);
  RPNotifyArgs args;
  args.word[1] = t->primaryBuffer->rowCount + (t->filterBuffer ? t->filterBuffer->rowCount : 0);
  rpNotifyOwner(r, RP_NOTIFY_RETRIEVE_END, &args);
  if (rpInstanceLost(r)) return -1;
  t->flags &= ~RP_TABLE_ROW_NOTIFY;
  return result;
}

constexpr std::int16_t kCrosstabProcessing = 4;

std::int16_t op_execute(RPRetrieveDbiSql* self, RPInstance* r, void* argBlock, std::int32_t repaint,
                        std::int32_t events, std::int32_t rebuild) {
  RPDataTable* t = self->table;
  if (!t) return 0;
  if (t->flags & RP_TABLE_ROWS_PENDING) op_cancel(self, r);
  if (events) t->flags |= RP_TABLE_ROW_NOTIFY; else t->flags &= ~RP_TABLE_ROW_NOTIFY;
  t->flags &= ~RP_TABLE_CANCEL;
  op_connect(self, r);
  if (rpInstanceLost(r)) return 0;
  auto* transaction = static_cast<KvDbRequest*>(self->connection[RP_CONNECT_TRANSACTION]);
  if (!transaction) return 0;
  if (events) {
    const bool quit = rpDataServices().PumpMessages(r);
    if (rpInstanceLost(r)) return 0;
    if (quit) t->flags |= RP_TABLE_CANCEL;
  }
  if (t->flags & RP_TABLE_CANCEL) {
    t->flags &= ~RP_TABLE_CANCEL;
    op_disconnect(self, r);
    return 0;
  }
  t->retrieveTransaction = transaction;
  const bool procedure = self->GetKind() == RP_RETRIEVE_PROCEDURE;
  std::int16_t result = 0;
  auto finish = [&](std::int16_t value) {
    transaction->yield = 0;
    self->statement.clear();
    t->flags &= ~(RP_TABLE_ROWS_PENDING | RP_TABLE_CANCEL);
    op_disconnect(self, r);
    return value;
  };

  std::int32_t bindMode = 0;
  if (!procedure && !(t->columns[0].flags2 & RP_COLUMN_CRITERIA)) {
    transaction->opCode = kAttrBindMode;
    bindMode = static_cast<std::int16_t>(DBI_AttrInfo(transaction));
    transaction->answer = 0;
  }
  char16_t* text = nullptr;
  shlist* parms = nullptr;
  const std::int32_t built = tblPrepareRetrieveText(t, &text, static_cast<RPRetrieveArgs*>(argBlock), transaction,
                                                    bindMode, &parms);
  if (built == RP_STATEMENT_NO_ARGUMENTS) return finish(0);
  if (built != RP_STATEMENT_OK || !text) {
    if (parms) DBI_ReleaseInputParms(transaction, parms);
    return finish(op_report_error(self, RP_MSG_BAD_ARGUMENTS));
  }
  self->statement = text;
  kvstg_fee(r->storage, text);
  // The host may replace the statement before the owner previews it.
  if (r->sqlRewrite) {
    std::u16string rewritten(kRewriteSize, u'\0');
    if (r->sqlRewrite(r, self->statement.c_str(), rewritten.data(), kRewriteSize)) {
      rewritten.back() = u'\0';
      self->statement = rewritten.c_str();
    }
    if (rpInstanceLost(r)) return 0;
  }

  // The owner may look at the statement, replace it, run it itself (an
  // empty text) or stop the retrieval.
  RPNotifyArgs preview;
  preview.word[1] = preview.word[2] = 1;
  preview.statement = self->statement;
  const std::int16_t answer = rpNotifyOwner(r, RP_NOTIFY_SQL_PREVIEW, &preview);
  if (rpInstanceLost(r)) return 0;
  if (answer != 0) {
    if (parms) DBI_ReleaseInputParms(transaction, parms);
    return finish(answer);
  }
  if (transaction->eventHook) {
    KvDbEventArgs record{1, self->statement.c_str(), nullptr};
    transaction->eventHook(transaction, &record, KVDB_EVENT_PREVIEW);
  }
  self->statement = preview.statement;
  KvDbRequest* block = transaction;
  block->status = 0;
  if (events) block->yield = 1;
  const bool empty = self->statement.empty();
  if (!empty) {
    if (procedure) {
      tblPrepareProcedure(block, self->statement.c_str());
    } else if (parms) {
      DBI_PrepareWithParms(block, self->statement.c_str(), parms, nullptr);
      parms = nullptr;
    } else {
      DBI_Prepare(block, self->statement.c_str(), 1);
    }
  }
  if (parms) DBI_ReleaseInputParms(transaction, parms);
  block->yield = 0;
  if (block->status != 0) return finish(op_report_error(self, RP_MSG_SELECT_ERROR));
  if (t->flags & RP_TABLE_CANCEL) return finish(0);
  if (!empty) {
    // The report's own column descriptions when the interface asks for them.
    tblDescribeResult(r, block, 1, t->columnCount, 1);
    if (block->status != 0) return finish(op_report_error(self, RP_MSG_SELECT_ERROR));
  }
  // A crosstab fetches its source rows into a table of the described
  // columns; its own table gets the crosstab made from them.
  RPCrosstabSource crosstab(self, r, r->processing == kCrosstabProcessing && !rebuild && !empty);
  if (crosstab.active) {
    std::int32_t tables = 1;
    if (!procedure) {
      shlist* from = nullptr;
      if (DBI_ParseFrom(block, self->statement.c_str(), &from, &tables) != 0 || tables < 1) tables = 1;
      if (from) DBI_FreePrepList(block, from);
      block->status = 0;
    }
    if (!crosstab.Begin(block->columns, tables)) {
      DBI_Cancel(block);
      return finish(op_report_error(self, RP_MSG_COLUMNS_MISMATCH));
    }
    t = self->table;
  }
  block->opCode = kAttrExtraNumeric;
  const std::int32_t extra = static_cast<std::int32_t>(DBI_AttrInfo(block));
  block->answer = 0;
  if (!tblBindColumns(r, block->columns, extra)) {
    tblFreeBindBuffers(r, block->columns);
    DBI_Cancel(block);
    return finish(op_report_error(self, RP_MSG_COLUMNS_MISMATCH));
  }
  if (empty) {
    DBI_DynamicBind(block);
  } else {
    DBI_Execute(block, 1, nullptr);
  }
  if (block->status != 0) {
    tblFreeBindBuffers(r, block->columns);
    return finish(op_report_error(self, RP_MSG_SELECT_ERROR));
  }
  result = 1;
  // A crosstab is made from all of its source rows.
  const bool asNeeded =
      (t->flags & RP_TABLE_RETRIEVE_ASNEEDED) && !(r->optionFlags & RP_OPTION_NESTED) && !crosstab.active;
  const std::int32_t before = t->primaryBuffer->rowCount;
  op_fetch(self, r, asNeeded ? rpRetrieveRowsNeeded(r) : kAllRows, repaint, events);
  if (rpInstanceWasLost()) return 0;
  if (block->status == 0 && asNeeded) {
    t->flags |= RP_TABLE_ROWS_PENDING;
    return 1;
  }
  if (block->status == kValueMismatch || block->status == kRowNotStored) {
    if (before == 0) tblEmptyTable(r, 1);
    const bool mismatch = block->status == kValueMismatch;
    block->status = KVDB_ERROR;
    if (!mismatch) tell_row_not_stored(block);
    return finish(op_report_error(self, mismatch ? RP_MSG_COLUMNS_MISMATCH : RP_MSG_SELECT_ERROR));
  }
  if (block->status != KVDB_END_OF_ROWS) result = op_report_error(self, RP_MSG_SELECT_ERROR);
  if (rpInstanceWasLost()) return 0;
  if (crosstab.active && block->status == KVDB_END_OF_ROWS) {
    if (!crosstab.Calculate()) return 0;  // the owner destroyed the report meanwhile
    t = self->table;
  }
  rpDataServices().RetrieveDropDownReports(r);
  return finish(result);
}

KV_SEAM_REGISTER(g_dbiRegistration, "rpRetrieveDbiOps", RP_RETRIEVE_DBI_OPS, rpRetrieveDbiOps,
                 rpRetrieveDbiDefaults);
KV_SEAM_REGISTER(g_wsRegistration, "rpRetrieveWSOps", RP_RETRIEVE_WS_OPS, rpRetrieveWSOps, rpRetrieveWSDefaults);

[[maybe_unused]] const bool g_installed = [] {
  rpRetrieveDbiOps = RPRetrieveDbiOps{op_cancel, op_connect, op_disconnect, op_execute, op_fetch, op_report_error,
                                      op_continue};
  return true;
}();

}  // namespace

// ---------------------------------------------------------------- owner

RPReportOwner* rpSetReportOwner(RPReportOwner* owner) {
  RPReportOwner* previous = g_owner;
  g_owner = owner;
  return previous;
}

bool rpOwnerHandles(RPInstance* r, std::int32_t code) { return owner()->Handles(r, code); }

std::int16_t rpNotifyOwner(RPInstance* r, std::int32_t code, RPNotifyArgs* args) {
  if (!owner()->Handles(r, code)) return 0;
  // Start, end and preview belong to the top-level report.
  if ((r->optionFlags & RP_OPTION_NESTED) &&
      (code == RP_NOTIFY_RETRIEVE_START || code == RP_NOTIFY_RETRIEVE_END || code == RP_NOTIFY_SQL_PREVIEW))
    return 0;
  return owner()->Notify(r, code, args);
}

// ---------------------------------------------------------------- binding

std::int32_t tblBindColumns(RPInstance* r, shlist* columns, std::int32_t extraNumeric) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !columns) return 0;
  std::uint16_t c = 1;
  for (void* e = shlist_get_first(columns); e; e = shlist_get_next(columns)) {
    auto* d = static_cast<KvDbColumnDesc*>(e);
    while (c < t->columnCount && !takes_part(t->columns[c])) ++c;
    RPColumnInfo* column = c < t->columnCount ? &t->columns[c++] : nullptr;
    std::int32_t length = 0;
    if (!bind_for(column, d, extraNumeric, &length)) return 0;
    auto* buffer = static_cast<std::uint8_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(length + 4), r->pool));
    if (!buffer) return 0;
    std::memset(buffer, 0, static_cast<std::size_t>(length) + 4);
    d->bindBuffer = buffer;
    d->value = buffer + 4;
    d->valueLength = length;
    d->indicatorSize = 4;
  }
  return 1;
}

void tblFreeBindBuffers(RPInstance* r, shlist* columns) {
  if (!r || !columns) return;
  for (void* e = shlist_get_first(columns); e; e = shlist_get_next(columns)) {
    auto* d = static_cast<KvDbColumnDesc*>(e);
    if (d->bindBuffer) kvstg_fee(r->storage, d->bindBuffer);
    d->bindBuffer = nullptr;
    d->value = nullptr;
  }
}

// ---------------------------------------------------------------- errors

std::int16_t tblShowDbError(RPInstance* r, KvDbRequest* block, std::int32_t id, const std::u16string& statement) {
  if (!r) return 0;
  RPDataTable* t = r->dataTable;
  const char16_t* dbText = block ? block->message : u"";
  char16_t* text = id == RP_MSG_SELECT_ERROR ? rpLoadMessage(r->storage, nullptr, id, dbText)
                                             : rpLoadMessage(r->storage, nullptr, id);
  RPNotifyArgs args;
  args.word[1] = block ? block->dbCode : 0;
  args.message = text ? text : u"";
  args.statement = statement;
  if (t) t->lastDbError = block ? block->dbCode : 0;
  const std::int16_t answer = rpNotifyOwner(r, RP_NOTIFY_DB_ERROR, &args);
  if (rpInstanceLost(r)) return 0;  // the texts went with the report's storage
  if (answer != 1 && answer != 3 && !(r->optionFlags & RP_OPTION_NOUSERPROMPT)) {
    char16_t* title = r->messageTitle ? nullptr : rpLoadMessage(r->storage, nullptr, RP_MSG_ERROR_TITLE);
    rpDataServices().MessageBox(r, text ? text : u"", r->messageTitle ? r->messageTitle : title ? title : u"",
                                kvp::MB_TASKMODAL | kvp::MB_ICONEXCLAMATION | kvp::MB_OK);
    if (rpInstanceLost(r)) return 0;
    if (title) kvstg_fee(r->storage, title);
  }
  if (answer != 2 && answer != 3 && block && block->eventHook) {
    KvDbEventArgs record{block->dbCode, text, statement.c_str()};
    block->eventHook(block, &record, KVDB_EVENT_ERROR);
  }
  if (text) kvstg_fee(r->storage, text);
  return 0;
}

std::int32_t tblProcedureResultSet(const char16_t* text, const char16_t** rest) {
  const char16_t* p = text ? text : u"";
  while (*p == u' ') ++p;
  std::int32_t digits = 0, value = 0;
  const char16_t* q = p;
  while (*q >= u'0' && *q <= u'9' && digits < 6) {
    value = value * 10 + (*q++ - u'0');
    ++digits;
  }
  if (digits == 0 || digits > 5 || (*q != u' ' && *q != 0)) {
    *rest = p;
    return 0;
  }
  while (*q == u' ') ++q;
  *rest = q;
  return value;
}

// ---------------------------------------------------------------- driver

std::int32_t rpRetrieveRowsNeeded(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !(t->flags & RP_TABLE_RETRIEVE_ASNEEDED) || (r->optionFlags & RP_OPTION_NESTED) || r->groups ||
      (t->sortKeys && t->sortKeys->count) || t->HasFilter() || !r->detail)
    return kAllRows;
  const std::int32_t band = rpUnitsToPixelsY(r, r->detail->height);
  const std::int32_t area = owner()->RowAreaHeight(r);
  if (band < 1 || area <= 0) return kAllRows;
  const std::int64_t across = r->rowsPerDetail > 0 ? r->rowsPerDetail : 1;
  const std::int64_t rows = static_cast<std::int64_t>(area / band) * across + 1;
  return rows > kAllRows ? kAllRows : static_cast<std::int32_t>(rows);
}

std::int32_t tblContinueRetrieve(RPInstance* r, std::int32_t allRows) {
  RPRetrieveDbiSql* s = strategy_of(r);
  rpTakeInstanceLost();
  const std::int32_t result = s ? s->ContinueRetrieve(r, allRows) : 0;
  return rpTakeInstanceLost() ? -1 : result;
}

void tblCancelRetrieve(RPInstance* r) {
  if (RPRetrieveDbiSql* s = strategy_of(r)) s->Cancel(r);
}

namespace {
RPCrosstabSourceTyper g_sourceTyper = nullptr;

bool has_crosstab_object(const RPInstance* r) {
  for (const RPObjectDef* d = r->foreground ? r->foreground->firstObject : nullptr; d; d = d->next)
    if (d->kind == RP_GOB_CROSSTAB) return true;
  return false;
}
}  // namespace

RPCrosstabSourceTyper rpSetCrosstabSourceTyper(RPCrosstabSourceTyper typer) {
  const RPCrosstabSourceTyper previous = g_sourceTyper;
  g_sourceTyper = typer;
  return previous;
}

RPCrosstabSource::RPCrosstabSource(RPRetrieveBase* self, RPInstance* r, bool crosstab)
    : active(crosstab && r->report && has_crosstab_object(r)), self_(self), r_(r), own_(self->table) {}

RPCrosstabSource::~RPCrosstabSource() {
  // A report its owner destroyed meanwhile took the table with its pool.
  if (!source_ || rpInstanceWasLost()) return;
  // Not calculated: the source goes, the crosstab keeps its table.
  r_->dataTable = source_;
  rpDestroyTableBuffers(r_);
  r_->dataTable = own_;
  self_->table = own_;
  for (std::uint16_t c = 1; c < source_->columnCount; ++c) {
    kvstg_fee(r_->storage, source_->columns[c].name);
    kvstg_fee(r_->storage, source_->columns[c].dbName);
  }
  kvstg_fee(r_->storage, source_->columns);
  kvstg_fee(r_->storage, source_);
}

bool RPCrosstabSource::Begin(shlist* described, std::int32_t tables) {
  source_ = described ? tblCreateResultTable(r_, described, tables) : nullptr;
  if (!source_) return false;
  if (g_sourceTyper) g_sourceTyper(r_, source_, own_);
  r_->dataTable = source_;
  if (!rpCreateTableBuffers(r_, source_)) {
    r_->dataTable = own_;
    return false;
  }
  source_->owner = own_->owner;
  self_->table = source_;
  return true;
}

bool RPCrosstabSource::Calculate() {
  RPDataTable* rows = source_;
  source_ = nullptr;  // the report keeps it from here on
  r_->dataTable = rows;
  self_->table = own_;
  r_->report->CalcData(own_);
  if (rpInstanceLost(r_)) return false;
  if (r_->dataTable == rows) {
    // A report without the crosstab style took nothing.
    r_->dataTable = own_;
    source_ = rows;
  }
  return true;
}

RPDataTable* tblCreateResultTable(RPInstance* r, shlist* described, std::int32_t tables) {
  RPDataTable* current = r ? r->dataTable : nullptr;
  if (!r) return nullptr;
  const std::int32_t n = described ? shlist_get_count(described) : 0;
  if (n < 0 || n > 1000) return nullptr;
  auto alloc = [&](std::size_t bytes) -> void* {
    void* p = kvstg_alc(r->storage, static_cast<std::uint32_t>(bytes), r->pool);
    if (p) std::memset(p, 0, bytes);
    return p;
  };
  auto* t = static_cast<RPDataTable*>(alloc(sizeof(RPDataTable)));
  auto* columns = t ? static_cast<RPColumnInfo*>(alloc(sizeof(RPColumnInfo) * static_cast<std::size_t>(n + 1))) : nullptr;
  if (!columns) return nullptr;
  t->columns = columns;
  t->columnCount = t->addedCount = static_cast<std::uint16_t>(n + 1);
  t->rowSlotCount = 1;
  t->currentColumn = -1;
  t->currentRow = -1;
  t->owner = r;
  columns[0].type = RP_TYPE_ROWHEADER;
  columns[0].itemLength = 26;
  if (current) {
    t->transaction = current->transaction;
    t->retrieveTransaction = current->retrieveTransaction;
    t->cursorBlock = current->cursorBlock;
    t->arguments = current->arguments;
    t->bindVariables = current->bindVariables;
    t->lastArguments = current->lastArguments;
    t->retrieveText = current->retrieveText;
    t->sourceKind = current->sourceKind;
    t->webService = current->webService;
  }
  // Names from the description, made unique in order of their clashes.
  std::vector<std::u16string> names;
  std::int32_t c = 1;
  for (void* e = shlist_get_first(described); e && c <= n; e = shlist_get_next(described), ++c) {
    const auto* d = static_cast<const KvDbColumnDesc*>(e);
    RPColumnInfo& col = columns[c];
    col.id = c;
    col.dbName = kvstg_strdup(r->storage, d->name ? d->name : u"", r->pool);
    char16_t* generated = rpGenTableName(r->storage, r->pool, 0, -1, 1, d, tables, 0, c);
    std::u16string base = generated ? generated : u"column";
    if (generated) kvstg_fee(r->storage, generated);
    std::u16string name = base;
    for (std::int32_t k = 2; std::find(names.begin(), names.end(), name) != names.end(); ++k) {
      const std::string digits = std::to_string(k);
      name = base + u"_" + std::u16string(digits.begin(), digits.end());
    }
    names.push_back(name);
    col.name = kvstg_strdup(r->storage, name.c_str(), r->pool);
    switch (d->type) {
      case 1: case 2: case 14: col.type = RP_TYPE_CHAR; break;
      case 3: case 16: col.type = RP_TYPE_NUMBER; break;
      case 4: case 17: case 23: case 25: col.type = RP_TYPE_DECIMAL; break;
      case 5: case 6: case 11: case 22: col.type = RP_TYPE_LONG; break;
      case 7: col.type = RP_TYPE_DATE; break;
      case 8: col.type = RP_TYPE_TIME; break;
      case 9: col.type = RP_TYPE_DATETIME; break;
      case 18: col.type = RP_TYPE_TIMESTAMP; break;
      case 19: case 20: col.type = RP_TYPE_ULONG; break;
      case 21: col.type = RP_TYPE_REAL; break;
      default: col.type = RP_TYPE_BLOB; ++t->blobCount; break;
    }
    if (col.type == RP_TYPE_CHAR) {
      col.itemLength = d->length > 1 ? d->length : 2;  // described with the terminator, as char(n) keeps n + 1
    } else if (col.type == RP_TYPE_DECIMAL) {
      col.itemLength = 16;
      col.decimals = static_cast<std::uint8_t>(d->scale >= 0 && d->scale <= 30 ? d->scale : 30);
    } else {
      col.itemLength = col.type == RP_TYPE_NUMBER ? 8 : col.type == RP_TYPE_BLOB || col.type == RP_TYPE_TIMESTAMP ? 0
                       : (col.type == RP_TYPE_LONG || col.type == RP_TYPE_ULONG || col.type == RP_TYPE_REAL) ? 4 : 12;
    }
  }
  return t;
}

std::int32_t tblFillResultTable(RPInstance* r, RPDataTable* t, KvDbRequest* block) {
  if (!r || !t || !block) return 0;
  // Binding reads the instance's table.
  RPDataTable* own = r->dataTable;
  r->dataTable = t;
  std::int32_t ok = rpCreateTableBuffers(r, t) ? 1 : 0;
  if (ok) {
    block->opCode = kAttrExtraNumeric;
    const std::int32_t extra = static_cast<std::int32_t>(DBI_AttrInfo(block));
    block->answer = 0;
    ok = tblBindColumns(r, block->columns, extra);
  }
  if (ok) {
    block->status = 0;
    DBI_Execute(block, 1, nullptr);
    ok = block->status == 0 ? 1 : 0;
  }
  while (ok) {
    shlist* columns = block->columns;
    DBI_FetchNext(block, &columns);
    if (block->status != 0) {
      ok = block->status == KVDB_END_OF_ROWS ? 1 : 0;
      break;
    }
    const std::int32_t index = t->primaryBuffer->rowCount;
    if (copy_fetched_row(r, t, index, block->columns) != 0 ||
        (t->blobCount && !rpDataServices().ReadBlobs(r, block, index) && block->status != KVDB_END_OF_ROWS)) {
      DBI_Cancel(block);
      ok = 0;
    }
  }
  if (ok) block->status = 0;
  tblFreeBindBuffers(r, block->columns);
  r->dataTable = own;
  return ok;
}

char16_t* rpGetExceedPageMessage(void* window, kvstg_context* storage, kvstg_pool* pool) {
  RPInstance* r = window ? rpEngineServices().WindowInstance(window) : nullptr;
  if (!r || !storage || !rpDataServices().BandsExceedPage(r)) return nullptr;
  return rpLoadMessage(storage, pool, RP_MSG_BANDS_EXCEED_PAGE);
}

std::int32_t rpFreeBlob(void* window, void* block) {
  RPInstance* r = window ? rpEngineServices().WindowInstance(window) : nullptr;
  if (!r || !r->storage) return -5;
  if (block) kvstg_fee(r->storage, block);
  return 0;
}

std::int32_t tblPrepareProcedure(KvDbRequest* block, const char16_t* text) {
  const char16_t* rest = nullptr;
  const std::int32_t set = tblProcedureResultSet(text, &rest);
  return DBI_ProcPrepare(block, rest, set ? set : 1);
}

namespace {

// Empties the table; with keep the primary buffer's rows stay for the rows
// of the retrieval that follows (RPDataBuffer::SpareAllRows).
void empty_table(RPInstance* r, bool keep) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t) return;
  for (RPDataBuffer* b : {static_cast<RPDataBuffer*>(t->deleteBuffer), static_cast<RPDataBuffer*>(t->filterBuffer),
                          t->primaryBuffer}) {
    if (!b || !b->rows) continue;
    const bool owned = b->ownsRows;
    if (!(keep && b == t->primaryBuffer && b->SpareAllRows())) b->FreeAllRows();
    if (owned && b->Id() != RP_BUFFER_PRIMARY) kvstg_fee(r->storage, b->rows);
    if (b->Id() == RP_BUFFER_FILTER) {
      // The filter and its flags outlive the rows.
      auto* f = static_cast<RPFilterBuffer*>(b);
      const std::int32_t changed = f->filterChanged, exact = f->exactText;
      f->DetachRows();
      f->filterChanged = changed;
      f->exactText = exact;
    } else {
      b->DetachRows();
    }
  }
  t->lastRowId = 0;
  t->emptiedWord = 0;
  if (t->spillFile) tblTruncateSpillFile(r);
  // The sharing reports stop showing the rows that went.
  if (t->sharers) rpDataServices().RowsToSharers(r);
}

}  // namespace

void tblEmptyTable(RPInstance* r, std::int32_t redraw) {
  (void)redraw;  // the painting layer redraws what it shows
  empty_table(r, false);
}

namespace {
// The report went while control was outside the engine.
std::int32_t abandoned() {
  rpTakeInstanceLost();
  return -1;
}
}  // namespace

std::int32_t tblRetrieve(RPInstance* r, RPRetrieveArgs* arguments, std::int32_t rowNotify) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->primaryBuffer || t->sourceKind == RP_SOURCE_NONE) return -1;
  rpTakeInstanceLost();
  const bool queryMode = (r->stateFlags & RP_STATE_QUERYMODE) != 0;
  RPNotifyArgs start;
  const std::int16_t answer = rpNotifyOwner(r, RP_NOTIFY_RETRIEVE_START, &start);
  if (rpInstanceLost(r)) return abandoned();
  if (answer == 1) return RP_CANCELLED;
  if (!arguments && t->arguments && t->arguments->count) {
    // Declared arguments and none given: the user is asked for them.
    RPRetrieveArgs* prompted = nullptr;
    const bool given = rpDataServices().PromptArguments(r, &prompted);
    if (rpInstanceLost(r)) return abandoned();
    if (!given || !prompted) {
      RPNotifyArgs end;
      end.word[1] = t->primaryBuffer->rowCount + (t->filterBuffer ? t->filterBuffer->rowCount : 0);
      rpNotifyOwner(r, RP_NOTIFY_RETRIEVE_END, &end);
      rpTakeInstanceLost();
      return -1;
    }
    arguments = prompted;
  }
  if (!tblSetRetrieveArgs(r, arguments)) return -1;
  // Criteria asked for: the retrieval runs the SELECT the prompt gives.
  char16_t* criteriaSelect = nullptr;
  if ((t->columns[0].flags2 & RP_COLUMN_CRITERIA) && !rpDataServices().PromptCriteria(r, &criteriaSelect)) {
    if (rpInstanceLost(r)) return abandoned();
    return -1;
  }
  if (rpInstanceLost(r)) return abandoned();
  // Its ":name" variables bind to the arguments as the report's own do.
  struct SelectInPlace {
    RPInstance* r;
    char16_t* select = nullptr;  // in the stored form
    RPBindVariableList* variables = nullptr;
    char16_t* keptText = nullptr;
    RPBindVariableList* keptVariables = nullptr;
    bool placed = false;
    ~SelectInPlace() {
      if (!select || !rpDataServices().InstanceAlive(r)) return;
      if (placed) {
        r->dataTable->retrieveText = keptText;
        r->dataTable->bindVariables = keptVariables;
      }
      for (std::uint16_t i = 0; variables && i < variables->count; ++i) {
        if (variables->entries[i].text) kvstg_fee(r->storage, variables->entries[i].text);
        if (variables->entries[i].text2) kvstg_fee(r->storage, variables->entries[i].text2);
      }
      if (variables && variables->entries) kvstg_fee(r->storage, variables->entries);
      if (variables) kvstg_fee(r->storage, variables);
      kvstg_fee(r->storage, select);
    }
  } inPlace{r};
  if (criteriaSelect) {
    inPlace.select = rpScanBindVariables(r->storage, r->pool, criteriaSelect, &inPlace.variables);
    kvstg_fee(r->storage, criteriaSelect);
    if (!inPlace.select || !rpBindVariables(inPlace.variables, t->arguments)) return -1;
    inPlace.keptText = t->retrieveText;
    inPlace.keptVariables = t->bindVariables;
    t->retrieveText = inPlace.select;
    t->bindVariables = inPlace.variables;
    inPlace.placed = true;
  }
  // Retrieve anew (the rows' blocks kept for the fetched rows, but for a
  // crosstab, whose rows are rebuilt); any other answer appends.
  if (answer == 0) empty_table(r, r->processing != 4);
  // A top-level crosstab's window keeps showing what it showed while the
  // crosstab is rebuilt; the picture goes when the retrieval ends, however
  // it ends.
  struct CrosstabPicture {
    RPInstance* r = nullptr;
    void Drop() {
      if (r) rpDataServices().CrosstabSnapshot(r, false);
      r = nullptr;
    }
    ~CrosstabPicture() { Drop(); }
  } picture;
  if (r->processing == 4 && !rpInstanceServices().IsNestedReport(r)) {
    rpDataServices().CrosstabSnapshot(r, true);
    picture.r = r;
  }
  RPRetrieveDbiSql* s = strategy_of(r);
  const bool events =
      rowNotify == RP_RETRIEVE_NOTIFY_AS_OWNER ? owner()->Handles(r, RP_NOTIFY_RETRIEVE_ROW) : rowNotify != 0;
  std::int16_t result = 0;
  {
    RPWaitCursor wait(r);
    if (s && (t->sourceKind == RP_SOURCE_SQL || t->sourceKind == RP_SOURCE_PROCEDURE)) {
      result = s->Execute(r, t->lastArguments, 0, events ? 1 : 0, 0);
    } else if (t->sourceKind == RP_SOURCE_WEBSERVICE && t->tableObject && t->tableObject->strategy) {
      result = t->tableObject->strategy->Execute(r, t->lastArguments, 0, events ? 1 : 0, 0);
    }
  }
  if (rpTakeInstanceLost()) return -1;  // the report is gone: nothing more is touched
  // The rows kept from before that the fetched ones did not take go now.
  if (r->dataTable && r->dataTable->primaryBuffer) r->dataTable->primaryBuffer->DropSpares();
  picture.Drop();
  if (result == 1) {
    tblSort(r, 0);
    // The group breaks (and the groups' aggregates) of the rows as sorted.
    rpRebuildGroups(r, 1);
    if (t->HasFilter()) tblFilter(r, 0, 0);
    if (r->processing == 4) rpDataServices().BuildCrosstab(r, 0);
  }
  // The report-wide aggregates hold the rows as they now stand (none when
  // the retrieval failed after the table was emptied).
  rpRedraw(r);
  rpDataServices().Refresh(r);
  if (!queryMode && r->processing != RP_STYLE_RICHTEXT) rpDataServices().ShowFromFirstRow(r);
  if (rpInstanceLost(r)) return abandoned();
  if (t->sharers) rpDataServices().NotifySharers(r, 1);
  if (!(t->flags & RP_TABLE_ROWS_PENDING)) {
    RPNotifyArgs end;
    end.word[1] = t->primaryBuffer->rowCount + (t->filterBuffer ? t->filterBuffer->rowCount : 0);
    rpNotifyOwner(r, RP_NOTIFY_RETRIEVE_END, &end);
    if (rpInstanceLost(r)) return abandoned();
    t->flags &= ~RP_TABLE_ROW_NOTIFY;
  }
  return result == 1 ? t->primaryBuffer->rowCount : -1;
}
