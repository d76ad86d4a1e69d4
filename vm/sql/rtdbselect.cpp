// SELECT INTO: the statement described into column buffers, one row
// fetched into the INTO targets, a second row refused.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "vm/sql/rtdbhost.h"
#include "vm/sql/rtdbseams.h"
#include "vm/sql/rtdbstmt.h"
#include "vm/values/otarray.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"
#include "vm/values/ottools.h"

namespace {

// The text of a fetched column: up to its terminator or the end of its
// buffer, whichever comes first.
std::u16string_view column_text(const RTDB_COLUMN_BUF& c) {
  const auto* t = static_cast<const char16_t*>(c.data);
  const std::size_t units = static_cast<std::size_t>(c.length < 0 ? 0 : c.length) / 2;
  std::size_t n = 0;
  // Four units at a time while four fit: a word with a zero unit stops it.
  constexpr std::uint64_t kLow = 0x0001000100010001u, kHigh = 0x8000800080008000u;
  for (; n + 4 <= units; n += 4) {
    std::uint64_t w;
    std::memcpy(&w, t + n, sizeof w);
    if ((w - kLow) & ~w & kHigh) break;
  }
  while (n < units && t[n]) ++n;
  return {t, n};
}

// The value of a fetched column as a record of the target's type, read
// within the column's buffer; out of line, so that the row loop keeps to the
// few registers of its long and text columns.
[[gnu::noinline]] OT_DATA_NODE any_value(ob_this* s, const RTDB_COLUMN_BUF& c, std::uint16_t type) {
  const auto* b = static_cast<const std::uint8_t*>(c.data);
  const auto size = static_cast<std::size_t>(c.length);
  auto bits = [&](std::size_t n) {
    std::uint64_t x = 0;
    if (size >= n) {
      // a whole value: a copy of known length, no call
      if (n == 4) {
        std::uint32_t v;
        std::memcpy(&v, b, 4);
        return std::uint64_t{v};
      }
      if (n == 2) {
        std::uint16_t v;
        std::memcpy(&v, b, 2);
        return std::uint64_t{v};
      }
    }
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
      const std::u16string_view t = column_text(c);
      const std::size_t n = t.size();
      if (type == OT_CHARACTER) return {n ? t[0] : 0u, 0x0500, type};
      char16_t* text = kvvm::ot::alloc_string(s, static_cast<std::uint32_t>(n + 1));
      if (text) {
        std::memcpy(text, t.data(), n * sizeof(char16_t));
        text[n] = 0;
      }
      return {ot_word(text), 0x0D00, OT_STRING};
    }
  }
}

// A long, the most common whole number, by a test before the switch's table.
OT_DATA_NODE column_value(ob_this* s, const RTDB_COLUMN_BUF& c, std::uint16_t type) {
  if (type != OT_LONG || c.length < 4) return any_value(s, c, type);
  std::uint32_t v;
  std::memcpy(&v, c.data, 4);
  return {v, 0x1D00, type};
}

// A character array target: an unbounded one is replaced by an array made
// from the text; a bounded one gets the characters up to its size or the
// first zero, or, for a null column, every item null.
[[gnu::noinline]] void write_chars(ob_this* s, OT_DATA_NODE* target, const RTDB_COLUMN_BUF& c, bool isNull) {
  const std::u16string text(column_text(c));
  void* array = reinterpret_cast<void*>(target->value);
  if (!array || ot_is_array_unbounded(s, array)) {
    OT_DATA_NODE made{};
    ot_create_chararray_from_string(s, isNull ? u"" : text.c_str(), &made);
    ot_assign_lvalue_array(s, target, reinterpret_cast<void*>(made.value), 0);
    return;
  }
  const std::uint32_t items = ot_array_num_items(s, array);
  for (std::uint32_t i = 0; i < items; ++i) {
    OT_DATA_NODE* item = ot_array_index(s, array, i);
    if (!item) break;
    if (isNull) {
      *item = {0, 0x0501, OT_CHARACTER};
    } else {
      if (i >= text.size()) break;
      *item = {text[i], 0x0500, OT_CHARACTER};
    }
  }
}

// A text column into a plain string variable goes into the variable's own
// block where its room allows (a fetch row after row makes no block), which
// leaves the variable as storing a new text would.
bool text_into_own_block(ob_this* s, OT_DATA_NODE* target, const RTDB_COLUMN_BUF& c) {
  if (target->type != OT_STRING || ot_is_array(target) || (target->style & OT_STYLE_REFKIND) != 0) return false;
  const std::u16string_view text = column_text(c);
  char16_t* own = kvvm::ot::own_text_room(s, target, static_cast<std::uint32_t>(text.size() + 1));
  if (!own) return false;
  std::memcpy(own, text.data(), text.size() * sizeof(char16_t));
  own[text.size()] = 0;
  return true;
}

void write_row(ob_this* s, const std::vector<RTDB_COLUMN_BUF>& cols, const RTDB_INTO* into, std::uint32_t count) {
  std::size_t column = 0;
  const std::size_t columns = cols.size();
  for (std::uint32_t i = 0; i < count && column < columns; ++i, ++column) {
    OT_DATA_NODE* target = into[i].place;
    const RTDB_COLUMN_BUF& c = cols[column];
    const bool isNull = c.indicator && *c.indicator == -1;
    if (!target) {
    } else if (target->type == OT_CHARACTER && ot_is_array(target)) {
      write_chars(s, target, c, isNull);
    } else if (isNull) {
      OT_DATA_NODE n{0, static_cast<std::uint16_t>(0x0C00 | OT_STYLE_NULL), target->type};
      ot_set_lvalue(s, OB_NO_GROUP, target, &n, 0);
    } else if (!text_into_own_block(s, target, c)) {
      OT_DATA_NODE v = column_value(s, c, target->type);
      ot_set_lvalue(s, OB_NO_GROUP, target, &v, 0);
    }
    if (i + 1 < count && into[i + 1].indicator) {
      ++i;
      OT_DATA_NODE ind{static_cast<std::uint16_t>(c.indicator ? *c.indicator : 0), 0x0500, OT_INTEGER};
      if (into[i].place) ot_set_lvalue(s, OB_NO_GROUP, into[i].place, &ind, 0);
    }
  }
}

// The column buffers of a described statement.
struct Buffers {
  std::vector<RTDB_COLUMN_BUF> cols;
  // The target type each column's type code was last made for, and the code.
  struct Coded {
    bool made;
    std::uint16_t type;
    std::int32_t code;
  };
  std::vector<Coded> coded;
  std::vector<std::vector<std::uint8_t>> data;
  std::vector<std::int32_t> indicators;
  std::vector<std::int32_t> described;  // the interface's type code of each column
};

// Describes the executed statement into new buffers; false without result
// columns or when the separate execute fails (execute: the entry's
// separate-prepare attribute asks for one).
bool describe(ob_this* s, KvDbRequest* block, RTDB_TRANS_ENTRY* e, void* transaction, Buffers* b,
              bool execute = true) {
  std::int32_t described = 0;
  DBI_GetSelectItems(block, &described);
  *b = Buffers{};
  if (described <= 0) return false;
  const auto n = static_cast<std::size_t>(described);
  b->cols.assign(n, RTDB_COLUMN_BUF{});
  b->data.resize(n);
  b->indicators.assign(n, 0);
  DBI_GetSelectInfo(block, b->cols.data(), described);
  for (const RTDB_COLUMN_BUF& c : b->cols) b->described.push_back(c.type);
  for (std::size_t i = 0; i < n; ++i) {
    b->data[i].assign(static_cast<std::size_t>(std::max(b->cols[i].length, 40)) + 2, 0);
    b->cols[i].data = b->data[i].data();
    b->cols[i].length = static_cast<std::int32_t>(b->data[i].size() - 2);  // a terminator's room kept
    b->cols[i].indicator = &b->indicators[i];
  }
  if (execute && e->separatePrepare) {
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

}  // namespace

namespace kvvm::sql {

bool into_places(ob_this* s, void* transaction, const RTDB_INTO* into, std::uint32_t count,
                 const char16_t* syntax) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (into[i].place) continue;
    rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, RTDB_MSG_COLUMN_MISMATCH, syntax);
    return false;
  }
  return true;
}

}  // namespace kvvm::sql

namespace {

// Whether a fetch gave a row: SQL code 0 with status 0, or with the status
// of a row whose value was cut to fit (the warning stays in the outcome).
constexpr std::int32_t kRowCut = 2;
bool row_came(const KvDbRequest* block) {
  return block->sqlCode == KVDB_SQL_OK && (block->status == KVDB_OK || block->status == kRowCut);
}

std::uint32_t targets_of(const RTDB_INTO* into, std::uint32_t count) {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < count; ++i) n += into[i].indicator ? 0 : 1;
  return n;
}

// Forgets the target types of the columns' codes (new buffers).
[[gnu::noinline]] void restart_codes(Buffers* b, std::size_t columns) {
  b->coded.assign(columns, Buffers::Coded{false, 0, 0});
}

// Binds the buffers to the targets' types and fetches one row in the
// direction into them; true when a row came.
bool fetch_row(ob_this* s, KvDbRequest* block, void* transaction, Buffers* b, const RTDB_INTO* into,
               std::uint32_t count, std::int32_t direction) {
  std::size_t column = 0;
  RTDB_COLUMN_BUF* cols = b->cols.data();
  const std::size_t columns = b->cols.size();
  if (b->coded.size() != columns) restart_codes(b, columns);
  Buffers::Coded* coded = b->coded.data();
  for (std::uint32_t i = 0; i < count; ++i) {
    if (into[i].indicator || column >= columns) continue;
    // a fetch into targets of the last one's types makes no code again
    const std::uint16_t type = into[i].place->type;
    Buffers::Coded& c = coded[column];
    if (!c.made || c.type != type) c = {true, type, kvvm::sql::type_code(type, true)};
    cols[column++].type = c.code;
  }
  DBI_BindSelectBuffer(block, cols, static_cast<std::int32_t>(columns));
  switch (direction) {
    case 2: DBI_FetchFirst(block); break;
    case 3: DBI_FetchPrev(block); break;
    case 4: DBI_FetchLast(block); break;
    default: DBI_RuntimeFetchNext(block); break;
  }
  rtdb_status_from_request(s, block, transaction, 1);
  if (!row_came(block)) return false;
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

constexpr std::int32_t kCursor = 1;
constexpr std::int32_t kProcedure = 3;
constexpr std::int32_t kProcMarkerStyle = 297;

// The cursor this thread found last, found again without a walk of the
// list while it holds: a script fetches one cursor row after row. Every
// close counts (a cursor is freed only by a close), so a found cursor that
// was closed since, here or on another thread, is never taken; nor is one of
// another list (an entry's list goes only with its last cursor's close).
std::atomic<std::uint64_t> g_closes{0};
struct LastCursor {
  const RTDB_TRANS_ENTRY* entry = nullptr;
  const shlist* list = nullptr;
  RTDB_CURSOR* cursor = nullptr;
  std::uint64_t closes = 0;
};
thread_local LastCursor t_lastCursor;

bool names_cursor(const RTDB_CURSOR* k, const char16_t* name, std::uint32_t identity) {
  return k->identity == identity && k->name == (name ? name : u"");
}

// The walk of the entry's list, out of line: the fetch that finds its cursor
// again stays short.
[[gnu::noinline]] RTDB_CURSOR* walk_cursors(RTDB_TRANS_ENTRY* e, const char16_t* name, std::uint32_t identity,
                                            std::uint64_t closes) {
  for (void* c = shlist_get_first(e->cursors); c; c = shlist_get_next(e->cursors)) {
    auto* k = static_cast<RTDB_CURSOR*>(c);
    if (!names_cursor(k, name, identity)) continue;
    t_lastCursor = {e, e->cursors, k, closes};
    return k;
  }
  return nullptr;
}

RTDB_CURSOR* find_cursor(RTDB_TRANS_ENTRY* e, const char16_t* name, std::uint32_t identity) {
  if (!e->cursors) return nullptr;
  const LastCursor& last = t_lastCursor;
  const std::uint64_t closes = g_closes.load(std::memory_order_acquire);
  if (last.cursor && last.entry == e && last.list == e->cursors && last.closes == closes &&
      names_cursor(last.cursor, name, identity))
    return last.cursor;
  return walk_cursors(e, name, identity, closes);
}

// With onTransaction false, a cursor that runs on the transaction's block
// leaves that block as it is.
void close_cursor(RTDB_TRANS_ENTRY* e, RTDB_CURSOR* k, bool onTransaction = true) {
  g_closes.fetch_add(1, std::memory_order_acq_rel);
  if (t_lastCursor.cursor == k) t_lastCursor = {};
  for (void* c = shlist_get_first(e->cursors); c; c = shlist_get_next(e->cursors)) {
    if (c != k) continue;
    shlist_remove(e->cursors);
    break;
  }
  if (k->block || onTransaction) DBI_Cancel(k->block ? k->block : e->request);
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

KvDbRequest* block_of(const RTDB_TRANS_ENTRY* e, const RTDB_CURSOR* k) { return k->block ? k->block : e->request; }

bool starts_nocase(const char16_t* text, const char16_t* word) {
  for (; *word; ++word, ++text) {
    const char16_t c = (*text >= u'A' && *text <= u'Z') ? char16_t(*text + 32) : *text;
    if (c != *word) return false;
  }
  return true;
}

}  // namespace

namespace kvvm::sql {

void close_all_cursors(ob_this*, RTDB_TRANS_ENTRY* e) {
  while (e && e->cursors && shlist_get_count(e->cursors) > 0)
    close_cursor(e, static_cast<RTDB_CURSOR*>(shlist_get_first(e->cursors)));
}

void drop_all_cursors(ob_this*, RTDB_TRANS_ENTRY* e) {
  while (e && e->cursors && shlist_get_count(e->cursors) > 0)
    close_cursor(e, static_cast<RTDB_CURSOR*>(shlist_get_first(e->cursors)), false);
}

bool last_is_procedure(const RTDB_TRANS_ENTRY* e, const KvDbRequest* block, bool* ownBlock) {
  *ownBlock = false;
  if (!e || !e->cursors) return false;
  const auto* k = static_cast<const RTDB_CURSOR*>(shlist_get_last(e->cursors));
  if (!k || k->kind != kProcedure) return false;
  *ownBlock = k->block && k->block == block;
  return true;
}

std::int32_t open_cursor(ob_this* s, RTDB_TRANS_ENTRY* e, void* transaction, const OpenArgs& a) {
  if (a.kind == kCursor && !e->request->eventHook) e->request->eventHook = rtdb_trans_event_callback;
  if (find_cursor(e, a.name, a.identity)) {
    not_open(s, transaction, a.kind == kProcedure ? RTDB_MSG_PROC_RUN : RTDB_MSG_CURSOR_OPEN);
    return -1;
  }
  auto* k = new RTDB_CURSOR{{}, nullptr, a.kind, a.name ? a.name : u"", a.identity};
  if (!e->cursors) e->cursors = shlist_new(s->storage, nullptr);
  shlist_insert(e->cursors, k);
  DBI_CursorConnect(e->request, &k->block);
  KvDbRequest* block = block_of(e, k);
  char16_t* substituted = nullptr;
  if (a.count && a.positions) {
    const std::int32_t style = a.kind == kProcedure ? static_cast<std::int32_t>(send(block, kProcMarkerStyle))
                                                    : e->markerStyle;
    substituted = rtdb_substitute_host_args(s, block, a.sql, a.positions, a.inputs, a.count, 0, style, e);
  }
  const char16_t* text = substituted ? substituted : a.sql;
  bool ok = rtdb_exec_sql(s, block, k->name.c_str(), transaction, text, 0, e);
  if (ok && a.dynamic && text &&
      (starts_nocase(text, u"insert") || starts_nocase(text, u"update") || starts_nocase(text, u"delete"))) {
    // Dynamic statements that change rows are open without result columns.
  } else if (ok && !describe(s, block, e, transaction, &k->buffers)) {
    ok = a.kind == kCursor && e->lateDescribe;
    if (!ok && a.kind == kProcedure && block->status == KVDB_OK && e->separatePrepare) {
      send(block, KVDB_REQ_EXECUTE_PREPARED);
      rtdb_status_from_request(s, block, transaction, 1);
    }
  }
  const std::int32_t columns = static_cast<std::int32_t>(k->buffers.cols.size());
  if (!ok) {
    const bool clean = block->status == KVDB_OK;
    close_cursor(e, k);
    if (a.kind == kProcedure && clean) {
      seams().set_long(s, transaction, RTDB_F_SQLCODE, KVDB_SQL_NOT_FOUND);
      seams().set_text(s, transaction, RTDB_F_SQLERRTEXT, u"");
    }
  }
  if (substituted) kvstg_fee(s->storage, substituted);
  return ok ? columns : -1;
}

bool check_direction(ob_this* s, RTDB_TRANS_ENTRY* e, void* transaction, std::int32_t direction) {
  const std::int32_t ask = direction == 2 ? 158 : direction == 3 ? 159 : direction == 4 ? 163 : 0;
  if (!ask || send(e->request, ask) != 0) return true;
  not_open(s, transaction, RTDB_MSG_NO_SCROLL);
  return false;
}

std::int32_t fetch_cursor(ob_this* s, RTDB_TRANS_ENTRY* e, void* transaction, const char16_t* name,
                          std::uint32_t identity, std::int32_t direction, const RTDB_INTO* into, std::uint32_t count) {
  if (!check_direction(s, e, transaction, direction)) return -1;
  RTDB_CURSOR* k = find_cursor(e, name, identity);
  if (!k) {
    not_open(s, transaction, RTDB_MSG_CURSOR_NOT_OPEN);
    return -1;
  }
  KvDbRequest* block = block_of(e, k);
  // One pass over the targets: each has its place, and how many take a column.
  std::uint32_t targets = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!into[i].place) {
      into_places(s, transaction, into, count, block->statement);  // reports the target without a place
      return -1;
    }
    targets += into[i].indicator ? 0 : 1;
  }
  if (k->buffers.cols.empty() && e->lateDescribe) late_buffers(block, &k->buffers, into, count);
  if (k->buffers.cols.empty()) {
    rtdb_set_sql_status(s, transaction, KVDB_SQL_NOT_FOUND, 0, 0, RTDB_MSG_EMPTY, nullptr);
    return -1;
  }
  if (k->buffers.cols.size() != targets) {
    rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, RTDB_MSG_COLUMN_MISMATCH, block->statement);
    block->sqlCode = KVDB_SQL_ERROR;
    return -1;
  }
  fetch_row(s, block, transaction, &k->buffers, into, count, direction);
  if (block->sqlCode == KVDB_SQL_NOT_FOUND && (k->kind == kProcedure || block->redescribeAtEnd)) {
    // The next result set of the statement, in new buffers.
    describe(s, block, e, transaction, &k->buffers, false);
  }
  return static_cast<std::int32_t>(k->buffers.cols.size());
}

std::int32_t cursor_columns(RTDB_TRANS_ENTRY* e, const char16_t* name, std::uint32_t identity,
                            std::vector<std::int32_t>* types) {
  RTDB_CURSOR* k = find_cursor(e, name, identity);
  if (!k) return -1;
  if (types) {
    types->clear();
    *types = k->buffers.described;
  }
  return static_cast<std::int32_t>(k->buffers.cols.size());
}

KvDbRequest* cursor_block(RTDB_TRANS_ENTRY* e, const char16_t* name, std::uint32_t identity, bool* found) {
  RTDB_CURSOR* k = find_cursor(e, name, identity);
  *found = k != nullptr;
  return k ? block_of(e, k) : nullptr;
}

bool close_named(ob_this* s, RTDB_TRANS_ENTRY* e, void* transaction, const char16_t* name, std::uint32_t identity) {
  RTDB_CURSOR* k = find_cursor(e, name, identity);
  if (!k) {
    not_open(s, transaction, RTDB_MSG_PROC_NOT_RUN);
    return false;
  }
  close_cursor(e, k);
  rtdb_set_sql_status(s, transaction, 0, 0, 0, RTDB_MSG_EMPTY, nullptr);
  return true;
}

std::int32_t select_into(ob_this* s, RTDB_TRANS_ENTRY* e, void* transaction, const char16_t* sql,
                         const RTDB_INTO* into, std::uint32_t count) {
  KvDbRequest* block = e->request;
  Buffers b;
  std::int32_t described = -1;
  if (rtdb_exec_sql(s, block, nullptr, transaction, sql, 0, e) && describe(s, block, e, transaction, &b)) {
    described = static_cast<std::int32_t>(b.cols.size());
    if (b.cols.size() != targets_of(into, count)) {
      rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, RTDB_MSG_COLUMN_MISMATCH, block->statement);
      block->sqlCode = KVDB_SQL_ERROR;
    } else if (fetch_row(s, block, transaction, &b, into, count, 0)) {
      DBI_RuntimeFetchNext(block);
      if (row_came(block))
        rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, RTDB_MSG_MORE_ROWS, sql);
    }
  }
  DBI_Cancel(block);
  return described;
}

}  // namespace kvvm::sql

extern "C" {

std::int32_t rtdb_open_text(ob_this* s, void* transaction, const char16_t* name, std::uint32_t identity,
                            const char16_t* sql) {
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (e) open_cursor(s, e, transaction, OpenArgs{name, identity, kCursor, sql, nullptr, nullptr, 0, false});
  return 1;
}

std::int32_t rtdb_fetch_text(ob_this* s, void* transaction, const char16_t* name, std::uint32_t identity,
                             std::int32_t direction, const RTDB_INTO* into, std::uint32_t count) {
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (e) fetch_cursor(s, e, transaction, name, identity, direction, into, count);
  return 1;
}

std::int32_t rtdb_close_text(ob_this* s, void* transaction, const char16_t* name, std::uint32_t identity) {
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (e) close_named(s, e, transaction, name, identity);
  return 1;
}

std::int32_t rtdb_select_text(ob_this* s, void* transaction, const char16_t* sql, const RTDB_INTO* into,
                              std::uint32_t count) {
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (e && into_places(s, transaction, into, count, sql)) select_into(s, e, transaction, sql, into, count);
  return 1;
}

}  // extern "C"
