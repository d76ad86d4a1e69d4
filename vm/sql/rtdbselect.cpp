// SELECT INTO: the statement described into column buffers, one row
// fetched into the INTO targets, a second row refused.
#include <algorithm>
#include <cstring>
#include <vector>

#include "vm/sql/rtdbhost.h"
#include "vm/sql/rtdbseams.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"
#include "vm/values/ottools.h"

namespace {

// The value of a fetched column as a record of the target's type, read
// within the column's buffer.
OT_DATA_NODE column_value(ob_this* s, const RTDB_COLUMN_BUF& c, std::uint16_t type) {
  const auto* b = static_cast<const std::uint8_t*>(c.data);
  const auto size = static_cast<std::size_t>(c.length);
  auto bits = [&](std::size_t n) {
    std::uint64_t x = 0;
    std::memcpy(&x, b, std::min(n, size));
    return x;
  };
  switch (type) {
    case OT_INTEGER: case OT_UINT: return {static_cast<std::uint16_t>(bits(2)), 0x0500, type};
    case OT_BOOLEAN: return {bits(2) ? 1u : 0u, 0x0500, type};
    case OT_BYTE: return {static_cast<std::uint8_t>(bits(1)), 0x0500, type};
    case OT_LONG: case OT_ULONG: case OT_REAL: return {static_cast<std::uint32_t>(bits(4)), 0x1D00, type};
    case OT_DOUBLE: case OT_LONGLONG: case OT_DECIMAL: case OT_DATE: case OT_TIME: case OT_DATETIME: {
      const std::size_t n = type == OT_DECIMAL ? sizeof(SHDEC) : (type == OT_DOUBLE || type == OT_LONGLONG) ? 8
                                                                                                            : sizeof(SHTime);
      std::uint8_t copy[16] = {};
      std::memcpy(copy, b, std::min(n, size));
      return {ot_word(kvvm::ot::dup_bytes(s, copy, static_cast<std::uint32_t>(n))), 0x0D00, type};
    }
    case OT_BLOB: {
      std::uint32_t n = 0;
      std::memcpy(&n, b, std::min<std::size_t>(4, size));
      n = static_cast<std::uint32_t>(std::min<std::size_t>(n, size >= 4 ? size - 4 : 0));
      void* blob = kvvm::ot::alloc_blob(s, n);
      if (blob) {
        std::memcpy(blob, &n, 4);
        std::memcpy(static_cast<std::uint8_t*>(blob) + 4, b + 4, n);
      }
      return {ot_word(blob), 0x0D00, type};
    }
    default: {
      // Text up to its terminator or the end of the buffer, whichever comes first.
      const auto* t = reinterpret_cast<const char16_t*>(b);
      std::size_t n = 0;
      while (2 * (n + 1) <= size && t[n]) ++n;
      const std::u16string text(t, n);
      if (type == OT_CHARACTER) return {n ? text[0] : 0u, 0x0500, type};
      return {ot_word(kvvm::ot::dup_string(s, text.c_str())), 0x0D00, OT_STRING};
    }
  }
}

void write_row(ob_this* s, const std::vector<RTDB_COLUMN_BUF>& cols, const RTDB_INTO* into, std::uint32_t count) {
  std::size_t column = 0;
  for (std::uint32_t i = 0; i < count && column < cols.size(); ++i, ++column) {
    OT_DATA_NODE* target = into[i].place;
    const RTDB_COLUMN_BUF& c = cols[column];
    const bool isNull = c.indicator && *c.indicator == -1;
    if (isNull) {
      OT_DATA_NODE n{0, static_cast<std::uint16_t>(0x0C00 | OT_STYLE_NULL), target->type};
      ot_set_lvalue(s, OB_NO_GROUP, target, &n, 0);
    } else {
      OT_DATA_NODE v = column_value(s, c, target->type);
      ot_set_lvalue(s, OB_NO_GROUP, target, &v, 0);
    }
    if (i + 1 < count && into[i + 1].indicator) {
      ++i;
      OT_DATA_NODE ind{static_cast<std::uint16_t>(c.indicator ? *c.indicator : 0), 0x0500, OT_INTEGER};
      ot_set_lvalue(s, OB_NO_GROUP, into[i].place, &ind, 0);
    }
  }
}

// The column buffers of a described statement.
struct Buffers {
  std::vector<RTDB_COLUMN_BUF> cols;
  std::vector<std::vector<std::uint8_t>> data;
  std::vector<std::int32_t> indicators;
};

// Describes the executed statement into new buffers; false without result
// columns or when the separate execute fails.
bool describe(ob_this* s, KvDbRequest* block, RTDB_TRANS_ENTRY* e, void* transaction, Buffers* b) {
  std::int32_t described = 0;
  DBI_GetSelectItems(block, &described);
  *b = Buffers{};
  if (described <= 0) return false;
  const auto n = static_cast<std::size_t>(described);
  b->cols.assign(n, RTDB_COLUMN_BUF{});
  b->data.resize(n);
  b->indicators.assign(n, 0);
  DBI_GetSelectInfo(block, b->cols.data(), described);
  for (std::size_t i = 0; i < n; ++i) {
    b->data[i].assign(static_cast<std::size_t>(std::max(b->cols[i].length, 40)) + 2, 0);
    b->cols[i].data = b->data[i].data();
    b->cols[i].length = static_cast<std::int32_t>(b->data[i].size() - 2);  // a terminator's room kept
    b->cols[i].indicator = &b->indicators[i];
  }
  if (e->separatePrepare) {
    kvvm::sql::send(block, KVDB_REQ_EXECUTE_PREPARED);
    if (rtdb_status_from_request(s, block, transaction, 0) != 0) {
      *b = Buffers{};
      return false;
    }
  }
  return true;
}

// Buffers made at the first FETCH of a cursor opened without result
// columns: one per target; texts as long as the interface's longest text
// (request 169) and one more, others 40 bytes.
void late_buffers(KvDbRequest* block, Buffers* b, const RTDB_INTO* into, std::uint32_t count) {
  const auto longest = static_cast<std::int32_t>(kvvm::sql::send(block, 169));
  *b = Buffers{};
  for (std::uint32_t i = 0; i < count; ++i) {
    if (into[i].indicator) continue;
    const std::uint16_t type = into[i].place->type;
    const bool text = type == OT_STRING || type == OT_CHARACTER;
    const std::int32_t size = text ? 2 * (std::max(longest, 0) + 1) : 40;
    b->cols.push_back(RTDB_COLUMN_BUF{});
    b->data.emplace_back(static_cast<std::size_t>(size) + 2, 0);
  }
  b->indicators.assign(b->cols.size(), 0);
  for (std::size_t i = 0; i < b->cols.size(); ++i) {
    b->cols[i].data = b->data[i].data();
    b->cols[i].length = static_cast<std::int32_t>(b->data[i].size() - 2);
    b->cols[i].indicator = &b->indicators[i];
  }
}

std::uint32_t targets_of(const RTDB_INTO* into, std::uint32_t count) {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < count; ++i) n += into[i].indicator ? 0 : 1;
  return n;
}

// Binds the buffers to the targets' types and fetches one row in the
// direction into them; true when a row came.
bool fetch_row(ob_this* s, KvDbRequest* block, void* transaction, Buffers* b, const RTDB_INTO* into,
               std::uint32_t count, std::int32_t direction) {
  std::size_t column = 0;
  for (std::uint32_t i = 0; i < count; ++i)
    if (!into[i].indicator && column < b->cols.size())
      b->cols[column++].type = kvvm::sql::type_code(into[i].place->type, true);
  DBI_BindSelectBuffer(block, b->cols.data(), static_cast<std::int32_t>(b->cols.size()));
  switch (direction) {
    case 2: DBI_FetchFirst(block); break;
    case 3: DBI_FetchPrev(block); break;
    case 4: DBI_FetchLast(block); break;
    default: DBI_RuntimeFetchNext(block); break;
  }
  if (rtdb_status_from_request(s, block, transaction, 1) != 0 || block->sqlCode != KVDB_SQL_OK) return false;
  write_row(s, b->cols, into, count);
  return true;
}

}  // namespace

using namespace kvvm::sql;

struct RTDB_CURSOR {
  Buffers buffers;
  KvDbRequest* block;        // its own, or null: the transaction's
  std::int32_t kind;         // 1 cursor, 3 procedure
  std::u16string name;
  std::uint32_t identity;
};

namespace {

RTDB_CURSOR* find_cursor(RTDB_TRANS_ENTRY* e, const char16_t* name, std::uint32_t identity) {
  if (!e->cursors) return nullptr;
  for (void* c = shlist_get_first(e->cursors); c; c = shlist_get_next(e->cursors)) {
    auto* k = static_cast<RTDB_CURSOR*>(c);
    if (k->identity == identity && k->name == (name ? name : u"")) return k;
  }
  return nullptr;
}

void close_cursor(RTDB_TRANS_ENTRY* e, RTDB_CURSOR* k) {
  for (void* c = shlist_get_first(e->cursors); c; c = shlist_get_next(e->cursors)) {
    if (c != k) continue;
    shlist_remove(e->cursors);
    break;
  }
  DBI_Cancel(k->block ? k->block : e->request);
  if (k->block) DBI_Disconnect(k->block);
  delete k;
  if (shlist_get_count(e->cursors) == 0) {
    shlist_delete(e->cursors);
    e->cursors = nullptr;
  }
}

void not_open(ob_this* s, void* transaction, std::int32_t id) {
  rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, id, nullptr);
}

}  // namespace

namespace kvvm::sql {

void close_all_cursors(ob_this*, RTDB_TRANS_ENTRY* e) {
  while (e && e->cursors && shlist_get_count(e->cursors) > 0)
    close_cursor(e, static_cast<RTDB_CURSOR*>(shlist_get_first(e->cursors)));
}

}  // namespace kvvm::sql

extern "C" {

std::int32_t rtdb_open_text(ob_this* s, void* transaction, const char16_t* name, std::uint32_t identity,
                            const char16_t* sql) {
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (!e) return 1;
  if (!e->request->eventHook) e->request->eventHook = rtdb_trans_event_callback;
  if (find_cursor(e, name, identity)) {
    not_open(s, transaction, RTDB_MSG_CURSOR_OPEN);
    return 1;
  }
  auto* k = new RTDB_CURSOR{{}, nullptr, 1, name ? name : u"", identity};
  if (!e->cursors) e->cursors = shlist_new(s->storage, nullptr);
  shlist_insert(e->cursors, k);
  DBI_CursorConnect(e->request, &k->block);
  KvDbRequest* block = k->block ? k->block : e->request;
  const bool ok = rtdb_exec_sql(s, block, k->name.c_str(), transaction, sql, 0, e) &&
                  (describe(s, block, e, transaction, &k->buffers) || e->lateDescribe);
  if (!ok) close_cursor(e, k);
  return 1;
}

std::int32_t rtdb_fetch_text(ob_this* s, void* transaction, const char16_t* name, std::uint32_t identity,
                             std::int32_t direction, const RTDB_INTO* into, std::uint32_t count) {
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (!e) return 1;
  const std::int32_t ask = direction == 2 ? 158 : direction == 3 ? 159 : direction == 4 ? 163 : 0;
  if (ask && send(e->request, ask) == 0) {
    not_open(s, transaction, RTDB_MSG_NO_SCROLL);
    return 1;
  }
  RTDB_CURSOR* k = find_cursor(e, name, identity);
  if (!k) {
    not_open(s, transaction, RTDB_MSG_CURSOR_NOT_OPEN);
    return 1;
  }
  KvDbRequest* block = k->block ? k->block : e->request;
  if (k->buffers.cols.empty() && e->lateDescribe) late_buffers(block, &k->buffers, into, count);
  if (k->buffers.cols.empty()) {
    rtdb_set_sql_status(s, transaction, KVDB_SQL_NOT_FOUND, 0, 0, RTDB_MSG_EMPTY, nullptr);
    return 1;
  }
  if (k->buffers.cols.size() != targets_of(into, count)) {
    rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, RTDB_MSG_COLUMN_MISMATCH, block->statement);
    block->sqlCode = KVDB_SQL_ERROR;
    return 1;
  }
  fetch_row(s, block, transaction, &k->buffers, into, count, direction);
  return 1;
}

std::int32_t rtdb_close_text(ob_this* s, void* transaction, const char16_t* name, std::uint32_t identity) {
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (!e) return 1;
  RTDB_CURSOR* k = find_cursor(e, name, identity);
  if (!k) {
    not_open(s, transaction, RTDB_MSG_PROC_NOT_RUN);
    return 1;
  }
  close_cursor(e, k);
  rtdb_set_sql_status(s, transaction, 0, 0, 0, RTDB_MSG_EMPTY, nullptr);
  return 1;
}

std::int32_t rtdb_select_text(ob_this* s, void* transaction, const char16_t* sql, const RTDB_INTO* into,
                              std::uint32_t count) {
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (!e) return 1;
  KvDbRequest* block = e->request;
  Buffers b;
  if (rtdb_exec_sql(s, block, nullptr, transaction, sql, 0, e) && describe(s, block, e, transaction, &b)) {
    if (b.cols.size() != targets_of(into, count)) {
      rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, RTDB_MSG_COLUMN_MISMATCH, block->statement);
      block->sqlCode = KVDB_SQL_ERROR;
    } else if (fetch_row(s, block, transaction, &b, into, count, 0)) {
      DBI_RuntimeFetchNext(block);
      if (block->status == KVDB_OK && block->sqlCode == KVDB_SQL_OK)
        rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, RTDB_MSG_MORE_ROWS, sql);
    }
  }
  DBI_Cancel(block);
  return 1;
}

}  // extern "C"
