// Statements of the ODBC interface: prepare, bound parameters, execute,
// describe, column binding and fetching.
#include <cstring>

#include "odbc/catalog/odbcat.h"
#include "odbc/conn/odb.h"
#include "platform/kernel/kernel.h"

namespace kvodb {

namespace {

void put_time(SHTime* t, std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
              std::int32_t minute, std::int32_t second, std::int32_t micro) {
  t->microseconds = micro;
  t->year = static_cast<std::int16_t>(year);
  t->month = static_cast<std::uint8_t>(month);
  t->day = static_cast<std::uint8_t>(day);
  t->hour = static_cast<std::uint8_t>(hour);
  t->minute = static_cast<std::uint8_t>(minute);
  t->second = static_cast<std::uint8_t>(second);
}

// Bytes a fixed-size value of the type needs in the caller's buffer; 0 for
// texts and blobs.
std::int32_t fixed_size(std::int32_t type) {
  switch (type) {
    case KVDB_TYPE_DOUBLE:
    case 16:
    case KVDB_TYPE_BIGINT:
    case KVDB_TYPE_LONGLONG:
      return 8;
    case KVDB_TYPE_DECIMAL:
    case 25:
      return static_cast<std::int32_t>(sizeof(SHDEC));
    case KVDB_TYPE_LONG:
    case KVDB_TYPE_LONG32:
    case KVDB_TYPE_ULONG:
    case KVDB_TYPE_REAL:
      return 4;
    case KVDB_TYPE_INT:
    case KVDB_TYPE_UINT:
      return 2;
    case KVDB_TYPE_BYTE:
      return 1;
    case KVDB_TYPE_DATE:
    case KVDB_TYPE_TIME:
    case KVDB_TYPE_DATETIME:
      return static_cast<std::int32_t>(sizeof(SHTime));
    default:
      return 0;
  }
}

bool is_text(std::int32_t type) {
  return type == KVDB_TYPE_CHAR || type == KVDB_TYPE_TEXT || type == KVDB_TYPE_LONGTEXT ||
         type == KVDB_TYPE_TIMESTAMP;
}

// The bytes a text's buffer takes for each described character: a letter
// outside the basic plane is two UTF-16 units, so a column's length of them
// fits as one of plain letters does.
constexpr std::int32_t kTextBytesPerChar = 4;

// The capacity of a descriptor's value area: what its owner says, else the
// rule by which the data store sizes its bind buffers.
std::int32_t desc_capacity(const KvDbColumnDesc* d) {
  if (d->valueLength > 0) return d->valueLength;
  std::int32_t len = d->length > 0 ? d->length : 0;
  switch (d->type) {
    case KVDB_TYPE_CHAR:
    case KVDB_TYPE_TEXT:
    case KVDB_TYPE_LONGTEXT:
      return kTextBytesPerChar * len;
    case KVDB_TYPE_DATE:
    case KVDB_TYPE_TIME:
    case KVDB_TYPE_DATETIME:
      return len > 12 ? len : 12;
    case KVDB_TYPE_TIMESTAMP:
      return 64;
    default:
      return len > 80 ? len : 80;
  }
}

Target target_of(KvDbColumnDesc* d) {
  Target t;
  t.type = d->type;
  t.value = d->value;
  t.capacity = desc_capacity(d);
  t.indicator = static_cast<std::int32_t*>(d->bindBuffer);
  t.truncated = &d->truncated;
  t.binaryKind = d->binaryKind;
  return t;
}

Target target_of(RTDB_COLUMN_BUF* b) {
  Target t;
  t.type = b->type;
  t.value = b->data;
  t.capacity = b->length;
  t.indicator = b->indicator;
  t.truncated = &b->truncated;
  return t;
}

// The targets of a fetch, kept in the connection so that each fetch reuses
// the same storage. *asBound tells whether the stages have each target's
// type and capacity at its place, one stage a target.
const std::vector<Target>& targets(KvDbRequest* r, Connection* c, bool vm, bool* asBound) {
  std::vector<Target>& out = c->targets;
  std::size_t n = 0;
  if (vm) {
    const std::size_t count = c->vmColumns && c->vmCount > 0 ? static_cast<std::size_t>(c->vmCount) : 0;
    out.resize(count);
    for (; n < count; ++n) out[n] = target_of(&c->vmColumns[n]);
  } else if (shlist* list = r->columns; list && list->first) {
    // The list's nodes in order up to a null element, read in place; the
    // cursor ends where a walk with shlist_get_next leaves it.
    if (list->count > 0 && out.size() < static_cast<std::size_t>(list->count))
      out.resize(static_cast<std::size_t>(list->count));
    Target* o = out.data();
    std::size_t room = out.size();
    shlist_node* node = list->first;
    for (;;) {
      list->current = node;
      if (!node->element) break;
      if (n == room) {  // more nodes than the list counts
        out.push_back(Target{});
        o = out.data();
        room = out.size();
      }
      o[n++] = target_of(static_cast<KvDbColumnDesc*>(node->element));
      if (node == list->last) {
        list->current = nullptr;
        break;
      }
      node = node->next;
    }
  }
  out.resize(n);
  const Stage* st = c->stages.data();
  bool same = n == c->stages.size();
  for (std::size_t i = 0; same && i < n; ++i) same = st[i].type == out[i].type && st[i].capacity == out[i].capacity;
  *asBound = same;
  return out;
}

// Binds the statement's columns to stages for these targets, once per
// target set (the same list with the same types and sizes: asBound from
// targets).
bool bind_for(KvDbRequest* r, Connection* c, const std::vector<Target>& ts, bool asBound, const void* owner) {
  if (asBound && c->boundFor == owner && c->boundCount == ts.size()) return true;
  SQLFreeStmt(c->stmt, SQL_UNBIND);
  c->stages.assign(ts.size(), Stage{});
  for (std::size_t i = 0; i < ts.size(); ++i) {
    Stage& s = c->stages[i];
    if (!stage_for(s, ts[i])) continue;
    s.kind = store_kind(s, ts[i]);
    SQLRETURN rc = SQLBindCol(c->stmt, static_cast<SQLUSMALLINT>(i + 1), s.ctype, s.data.data(),
                              static_cast<SQLLEN>(s.data.size()), &s.ind);
    if (!report(r, rc, SQL_HANDLE_STMT, c->stmt)) {
      c->boundFor = nullptr;
      return false;
    }
  }
  c->boundFor = owner;
  c->boundCount = ts.size();
  return true;
}

// Whether a run-time fetch finds the column records its columns were last
// bound for as they were: the same records, each with the place, type and
// size its target and stage hold. Then the targets and the binding stand
// as they are, which is what reading them afresh would find.
bool vm_binding_stands(const Connection* c) {
  const RTDB_COLUMN_BUF* b = c->vmColumns;
  const std::size_t n = b && c->vmCount > 0 ? static_cast<std::size_t>(c->vmCount) : 0;
  if (!n || c->boundFor != b || c->boundCount != n || c->targets.size() != n || c->stages.size() != n) return false;
  const Target* t = c->targets.data();
  const Stage* st = c->stages.data();
  for (std::size_t i = 0; i < n; ++i) {
    if (t[i].type != b[i].type || t[i].value != b[i].data || t[i].capacity != b[i].length ||
        t[i].indicator != b[i].indicator || t[i].truncated != &b[i].truncated || t[i].binaryKind != 0 ||
        st[i].type != b[i].type || st[i].capacity != b[i].length)
      return false;
  }
  return true;
}

// Reads the targets and binds the columns for them.
bool bind_targets(KvDbRequest* r, Connection* c, bool vm, const void* owner) {
  if (vm && vm_binding_stands(c)) return true;
  bool asBound = false;
  const std::vector<Target>& ts = targets(r, c, vm, &asBound);
  return bind_for(r, c, ts, asBound, owner);
}

SQLSMALLINT sql_type_of(std::int32_t type) {
  switch (type) {
    case KVDB_TYPE_DOUBLE: return SQL_DOUBLE;
    case KVDB_TYPE_DECIMAL: return SQL_DECIMAL;
    case KVDB_TYPE_LONG:
    case KVDB_TYPE_LONG32: return SQL_INTEGER;
    case KVDB_TYPE_INT:
    case KVDB_TYPE_BYTE: return SQL_SMALLINT;
    case KVDB_TYPE_UINT: return SQL_INTEGER;
    case KVDB_TYPE_ULONG:
    case KVDB_TYPE_BIGINT:
    case KVDB_TYPE_LONGLONG: return SQL_BIGINT;
    case KVDB_TYPE_REAL: return SQL_REAL;
    case KVDB_TYPE_DATE: return SQL_TYPE_DATE;
    case KVDB_TYPE_TIME: return SQL_TYPE_TIME;
    case KVDB_TYPE_DATETIME: return SQL_TYPE_TIMESTAMP;
    case KVDB_TYPE_BLOB: return SQL_VARBINARY;
    default: return SQL_WVARCHAR;
  }
}

}  // namespace

std::int32_t type_code(SQLSMALLINT sqlType, SQLULEN size, std::int32_t* length, std::int32_t* binaryKind) {
  constexpr SQLULEN kLongest = 32766;
  SQLULEN chars = size == 0 || size > kLongest ? kLongest : size;
  *binaryKind = 0;
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
      *length = static_cast<std::int32_t>(chars + 1);
      return KVDB_TYPE_CHAR;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
      *length = static_cast<std::int32_t>(chars + 1);
      return KVDB_TYPE_LONGTEXT;
    case SQL_DOUBLE:
    case SQL_FLOAT:
      *length = 8;
      return KVDB_TYPE_DOUBLE;
    case SQL_REAL:
      *length = 4;
      return KVDB_TYPE_REAL;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      *length = static_cast<std::int32_t>(sizeof(SHDEC));
      return KVDB_TYPE_DECIMAL;
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIT:
      *length = 4;
      return KVDB_TYPE_LONG;
    case SQL_BIGINT:
      *length = 8;
      return KVDB_TYPE_BIGINT;
    case SQL_TYPE_DATE:
    case SQL_DATE:
      *length = 12;
      return KVDB_TYPE_DATE;
    case SQL_TYPE_TIME:
    case SQL_TIME:
      *length = 12;
      return KVDB_TYPE_TIME;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
      *length = 12;
      return KVDB_TYPE_DATETIME;
    case SQL_BINARY:
    case SQL_VARBINARY:
      if (size > 0 && size <= 16383) {
        // Short binary data travels as hexadecimal text.
        *binaryKind = KVDB_BINARY_HEX;
        *length = static_cast<std::int32_t>(2 * size + 2);
        return KVDB_TYPE_CHAR;
      }
      *length = static_cast<std::int32_t>(chars + 4);
      return KVDB_TYPE_BLOB;
    case SQL_LONGVARBINARY:
      *length = static_cast<std::int32_t>(chars + 4);
      return KVDB_TYPE_BLOB;
    case SQL_GUID:
      *length = 37;
      return KVDB_TYPE_CHAR;
    default:
      *length = static_cast<std::int32_t>(chars + 1);
      return KVDB_TYPE_CHAR;
  }
}

bool stage_for(Stage& s, const Target& t) {
  s.type = t.type;
  s.capacity = t.capacity;
  s.hex = false;
  std::size_t bytes = 0;
  if (t.binaryKind == KVDB_BINARY_HEX && is_text(t.type)) {
    // Each byte becomes two characters; room for the terminator.
    s.ctype = SQL_C_BINARY;
    s.hex = true;
    bytes = t.capacity >= 6 ? static_cast<std::size_t>(t.capacity - 2) / 4 : 1;
    s.data.assign(bytes, 0);
    return true;
  }
  switch (t.type) {
    case KVDB_TYPE_CHAR:
    case KVDB_TYPE_TEXT:
    case KVDB_TYPE_LONGTEXT:
    case KVDB_TYPE_TIMESTAMP:
      // Twice the target's room: a text of as many letters as the target
      // has units, every one a surrogate pair, reaches the interface whole
      // and is cut here, not by the driver (MariaDB's reads past a buffer
      // of its own when it cuts a wide text).
      s.ctype = SQL_C_WCHAR;
      bytes = t.capacity >= 2 ? 2 * static_cast<std::size_t>(t.capacity) : 2;
      break;
    case KVDB_TYPE_DOUBLE:
    case 16: s.ctype = SQL_C_DOUBLE; bytes = 8; break;
    case KVDB_TYPE_DECIMAL:
    case 25: s.ctype = SQL_C_CHAR; bytes = 80; break;  // a number's text is ASCII
    case KVDB_TYPE_LONG:
    case KVDB_TYPE_LONG32: s.ctype = SQL_C_SLONG; bytes = 4; break;
    case KVDB_TYPE_INT: s.ctype = SQL_C_SSHORT; bytes = 2; break;
    case KVDB_TYPE_UINT: s.ctype = SQL_C_USHORT; bytes = 2; break;
    case KVDB_TYPE_ULONG: s.ctype = SQL_C_ULONG; bytes = 4; break;
    case KVDB_TYPE_BYTE: s.ctype = SQL_C_UTINYINT; bytes = 1; break;
    case KVDB_TYPE_REAL: s.ctype = SQL_C_FLOAT; bytes = 4; break;
    case KVDB_TYPE_BIGINT:
    case KVDB_TYPE_LONGLONG: s.ctype = SQL_C_SBIGINT; bytes = 8; break;
    case KVDB_TYPE_DATE: s.ctype = SQL_C_TYPE_DATE; bytes = sizeof(SQL_DATE_STRUCT); break;
    case KVDB_TYPE_TIME: s.ctype = SQL_C_TYPE_TIME; bytes = sizeof(SQL_TIME_STRUCT); break;
    case KVDB_TYPE_DATETIME: s.ctype = SQL_C_TYPE_TIMESTAMP; bytes = sizeof(SQL_TIMESTAMP_STRUCT); break;
    case KVDB_TYPE_BLOB:
      s.ctype = SQL_C_BINARY;
      bytes = t.capacity > 4 ? static_cast<std::size_t>(t.capacity - 4) : 1;
      break;
    default:
      return false;
  }
  s.data.assign(bytes, 0);
  return true;
}

StoreKind store_kind(const Stage& s, const Target& t) {
  const std::int32_t need = fixed_size(t.type);
  if (need > 0 && t.capacity < need) return StoreKind::TooSmall;
  switch (s.ctype) {
    case SQL_C_WCHAR:
      if (!is_text(t.type)) return StoreKind::DecimalText;
      return t.capacity / 2 == 0 ? StoreKind::TooSmall : StoreKind::Text;
    case SQL_C_CHAR:
      return is_text(t.type) ? StoreKind::Copy : StoreKind::DecimalChars;
    case SQL_C_TYPE_DATE: return StoreKind::Date;
    case SQL_C_TYPE_TIME: return StoreKind::Time;
    case SQL_C_TYPE_TIMESTAMP: return StoreKind::Timestamp;
    case SQL_C_BINARY:
      if (s.hex) return StoreKind::Hex;
      return t.capacity < 4 ? StoreKind::TooSmall : StoreKind::Binary;
    default: return StoreKind::Copy;
  }
}

void store(const Stage& s, const Target& t) { store_as(store_kind(s, t), s, t); }

void store_as(StoreKind kind, const Stage& s, const Target& t) {
  if (s.ind == SQL_NULL_DATA) {
    if (t.indicator) *t.indicator = -1;
    return;
  }
  if (t.indicator) *t.indicator = 0;
  if (!t.value) return;
  auto cut = [&]() {
    if (t.truncated) *t.truncated = 1;
  };
  // The kinds of a text and of a whole number, row after row, by tests
  // before the switch's table, which a row's work in the driver has put out
  // of the cache by the next row.
  if (kind == StoreKind::Text) {
    // The driver wrote at most the stage's bytes, terminated; a longer
    // value shows in its length. A length short of what the driver wrote
    // (a driver that miscounts multi-byte texts) ends at its terminator.
    const std::size_t units = t.capacity / 2;
    std::size_t have = s.ind == SQL_NO_TOTAL || s.ind < 0 ? units : static_cast<std::size_t>(s.ind) / 2;
    if (have < units) {
      const auto* text = reinterpret_cast<const char16_t*>(s.data.data());
      const std::size_t staged = s.data.size() / 2 < units ? s.data.size() / 2 : units;
      while (have < staged && text[have] != 0) ++have;
    }
    if (have >= units) {
      // Cut between letters: never after the first half of a surrogate pair.
      have = units - 1;
      const auto* text = reinterpret_cast<const char16_t*>(s.data.data());
      if (have > 0 && text[have - 1] >= 0xD800 && text[have - 1] <= 0xDBFF) --have;
      cut();
    }
    std::memcpy(t.value, s.data.data(), have * 2);
    static_cast<char16_t*>(t.value)[have] = 0;
    return;
  }
  if (kind == StoreKind::Copy) {
    const std::size_t n =
        s.data.size() < static_cast<std::size_t>(t.capacity) ? s.data.size() : static_cast<std::size_t>(t.capacity);
    // The usual widths copied in line.
    if (n == 8)
      std::memcpy(t.value, s.data.data(), 8);
    else if (n == 4)
      std::memcpy(t.value, s.data.data(), 4);
    else
      std::memcpy(t.value, s.data.data(), n);
    return;
  }
  switch (kind) {
    case StoreKind::Text:
    case StoreKind::Copy:
      return;  // stored above
    case StoreKind::TooSmall:
      cut();
      return;
    case StoreKind::DecimalText:
    case StoreKind::DecimalChars: {
      char16_t text[81];
      const bool wide = kind == StoreKind::DecimalText;
      std::size_t have = s.ind < 0 ? 0 : static_cast<std::size_t>(s.ind) / (wide ? 2 : 1);
      if (have > 80) have = 80;
      if (have > s.data.size() / (wide ? 2 : 1)) have = s.data.size() / (wide ? 2 : 1);
      if (wide)
        std::memcpy(text, s.data.data(), have * 2);
      else
        for (std::size_t i = 0; i < have; ++i) text[i] = s.data[i];
      text[have] = 0;
      SHDEC dec;
      if (!shAsciiToDec(&dec, text)) std::memset(&dec, 0, sizeof dec);
      std::memcpy(t.value, &dec, sizeof dec);
      return;
    }
    case StoreKind::Date: {
      SQL_DATE_STRUCT d;
      std::memcpy(&d, s.data.data(), sizeof d);
      SHTime v;
      put_time(&v, d.year - 1900, d.month - 1, d.day, SHTIME_NO_TIME, 0, 0, 0);
      std::memcpy(t.value, &v, sizeof v);
      return;
    }
    case StoreKind::Time: {
      SQL_TIME_STRUCT d;
      std::memcpy(&d, s.data.data(), sizeof d);
      SHTime v;
      put_time(&v, SHTIME_NO_DATE, 0, 1, d.hour, d.minute, d.second, 0);
      std::memcpy(t.value, &v, sizeof v);
      return;
    }
    case StoreKind::Timestamp: {
      SQL_TIMESTAMP_STRUCT d;
      std::memcpy(&d, s.data.data(), sizeof d);
      SHTime v;
      put_time(&v, d.year - 1900, d.month - 1, d.day, d.hour, d.minute, d.second,
               static_cast<std::int32_t>(d.fraction / 1000));
      std::memcpy(t.value, &v, sizeof v);
      return;
    }
    case StoreKind::Hex: {
      std::size_t units = t.capacity / 2;
      std::size_t have = s.ind == SQL_NO_TOTAL || s.ind < 0 ? s.data.size() : static_cast<std::size_t>(s.ind);
      if (have > s.data.size()) {
        have = s.data.size();
        cut();
      }
      if (units < 2 * have + 1) {
        have = units > 0 ? (units - 1) / 2 : 0;
        cut();
      }
      auto* out = static_cast<char16_t*>(t.value);
      static const char16_t kDigits[] = u"0123456789ABCDEF";
      for (std::size_t i = 0; i < have; ++i) {
        out[2 * i] = kDigits[s.data[i] >> 4];
        out[2 * i + 1] = kDigits[s.data[i] & 15];
      }
      if (units > 0) out[2 * have] = 0;
      return;
    }
    case StoreKind::Binary: {
      std::uint32_t room = static_cast<std::uint32_t>(t.capacity - 4);
      std::uint32_t have = s.ind == SQL_NO_TOTAL || s.ind < 0 ? room : static_cast<std::uint32_t>(s.ind);
      if (have > room) {
        have = room;
        cut();
      }
      if (have > s.data.size()) have = static_cast<std::uint32_t>(s.data.size());
      std::memcpy(t.value, &have, 4);
      std::memcpy(static_cast<std::uint8_t*>(t.value) + 4, s.data.data(), have);
      return;
    }
  }
}

bool alloc_stmt(KvDbRequest* r, Connection* c) {
  free_stmt(c);
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &c->stmt);
  if (!report(r, rc, SQL_HANDLE_DBC, c->dbc)) {
    c->stmt = SQL_NULL_HSTMT;
    return false;
  }
  // Scrollable where the driver allows it, for the fetches in other directions.
  SQLSetStmtAttrW(c->stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0);
  return true;
}

void free_stmt(Connection* c) {
  if (c->stmt) {
    SQLFreeStmt(c->stmt, SQL_CLOSE);
    SQLFreeHandle(SQL_HANDLE_STMT, c->stmt);
  }
  c->stmt = SQL_NULL_HSTMT;
  c->prepared = false;
  c->preparedText.clear();
  c->columnsKnown = false;
  c->noResultSet = false;
  c->executed = false;
  c->stages.clear();
  c->boundFor = nullptr;
  c->boundCount = 0;
  c->vmColumns = nullptr;
  c->vmCount = 0;
  c->params.clear();
  c->resultSet = 0;
  c->procedureCall = false;
  c->procState = 0;
  c->procParamsRead = false;
  c->procParamKinds.clear();
  c->procName.clear();
}

bool stage_param(const Connection* c, const RTDB_INPUT_PARM* p, ParamStage& st, ParamForm& form) {
  SQLSMALLINT& ctype = form.ctype;
  SQLSMALLINT& sqlType = form.sqlType;
  SQLULEN& column = form.column;
  SQLSMALLINT& digits = form.digits;
  ctype = SQL_C_WCHAR;
  sqlType = sql_type_of(p->type);
  column = 0;
  digits = 0;
  bool null = p->length < 0 || !p->value;
  st.data.clear();
  auto put = [&](const void* data, std::size_t bytes) {
    st.data.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + bytes);
  };
  switch (p->type) {
    case KVDB_TYPE_DOUBLE:
      ctype = SQL_C_DOUBLE;
      if (!null) put(p->value, 8);
      break;
    case KVDB_TYPE_LONG:
    case KVDB_TYPE_LONG32:
      ctype = SQL_C_SLONG;
      if (!null) put(p->value, 4);
      break;
    case KVDB_TYPE_ULONG:
      ctype = SQL_C_ULONG;
      if (!null) put(p->value, 4);
      break;
    case KVDB_TYPE_INT:
      ctype = SQL_C_SSHORT;
      if (!null) put(p->value, 2);
      break;
    case KVDB_TYPE_UINT:
      ctype = SQL_C_USHORT;
      if (!null) put(p->value, 2);
      break;
    case KVDB_TYPE_BYTE:
      ctype = SQL_C_UTINYINT;
      if (!null) put(p->value, 1);
      break;
    case KVDB_TYPE_REAL:
      ctype = SQL_C_FLOAT;
      if (!null) put(p->value, 4);
      break;
    case KVDB_TYPE_BIGINT:
    case KVDB_TYPE_LONGLONG:
      ctype = SQL_C_SBIGINT;
      if (!null) put(p->value, 8);
      break;
    case KVDB_TYPE_DECIMAL: {
      ctype = SQL_C_WCHAR;
      char16_t text[SHDEC_TEXT_SIZE] = {};
      if (!null) {
        SHDEC dec;
        std::memcpy(&dec, p->value, sizeof dec);
        if (!shDecToAscii(text, &dec)) return false;
      }
      std::u16string_view v = view(text);
      put(v.data(), v.size() * 2);
      column = 38;
      digits = static_cast<SQLSMALLINT>(p->scale & 31);
      break;
    }
    case KVDB_TYPE_DATE:
    case KVDB_TYPE_TIME:
    case KVDB_TYPE_DATETIME: {
      SHTime t{};
      if (!null) std::memcpy(&t, p->value, sizeof t);
      if (p->type == KVDB_TYPE_DATE) {
        ctype = SQL_C_TYPE_DATE;
        SQL_DATE_STRUCT d{static_cast<SQLSMALLINT>(t.year + 1900), static_cast<SQLUSMALLINT>(t.month + 1),
                          static_cast<SQLUSMALLINT>(t.day)};
        put(&d, sizeof d);
        column = 10;
      } else if (p->type == KVDB_TYPE_TIME) {
        ctype = SQL_C_TYPE_TIME;
        SQL_TIME_STRUCT d{t.hour, t.minute, t.second};
        put(&d, sizeof d);
        column = 8;
      } else {
        ctype = SQL_C_TYPE_TIMESTAMP;
        SQL_TIMESTAMP_STRUCT d{static_cast<SQLSMALLINT>(t.year + 1900), static_cast<SQLUSMALLINT>(t.month + 1),
                               static_cast<SQLUSMALLINT>(t.day), t.hour, t.minute, t.second,
                               static_cast<SQLUINTEGER>(t.microseconds) * 1000u};
        put(&d, sizeof d);
        column = 26;
        digits = 6;
      }
      break;
    }
    case KVDB_TYPE_BLOB: {
      ctype = SQL_C_BINARY;
      if (!null) {
        std::uint32_t count = 0;
        std::memcpy(&count, p->value, 4);
        // The record's buffer size bounds what is read of the blob.
        if (p->bufferSize > 0 && count > static_cast<std::uint32_t>(p->bufferSize) - 4u)
          count = p->bufferSize >= 4 ? static_cast<std::uint32_t>(p->bufferSize) - 4u : 0u;
        put(static_cast<const std::uint8_t*>(p->value) + 4, count);
      }
      column = st.data.size() ? st.data.size() : 1;
      break;
    }
    default: {  // texts
      ctype = SQL_C_WCHAR;
      std::u16string_view v;
      if (!null) {
        const auto* text = static_cast<const char16_t*>(p->value);
        std::size_t limit = p->bufferSize > 0 ? static_cast<std::size_t>(p->bufferSize) / 2 : SIZE_MAX;
        std::size_t n = 0;
        while (n < limit && text[n]) ++n;
        v = std::u16string_view(text, n);
      }
      if (p->binaryKind == KVDB_BINARY_HEX) {
        // Hexadecimal text of binary data goes to the driver as the bytes.
        ctype = SQL_C_BINARY;
        sqlType = SQL_VARBINARY;
        std::vector<std::uint8_t> bytes;
        auto hex = [](char16_t ch) -> int {
          if (ch >= u'0' && ch <= u'9') return ch - u'0';
          if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
          if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
          return -1;
        };
        // A digit left over is no byte: refused like any other letter, not dropped.
        if (v.size() % 2) return false;
        for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
          int hi = hex(v[i]), lo = hex(v[i + 1]);
          if (hi < 0 || lo < 0) return false;
          bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        }
        st.data = bytes;
        column = bytes.empty() ? 1 : bytes.size();
      } else if (c && c->utf8Parameters) {
        ctype = SQL_C_CHAR;
        const std::string bytes = kvp::text::to_utf8(v);
        put(bytes.data(), bytes.size());
        column = v.empty() ? 1 : v.size();
      } else {
        put(v.data(), v.size() * 2);
        column = v.empty() ? 1 : v.size();
      }
      break;
    }
  }
  std::size_t length = st.data.size();  // the value's bytes, before padding
  // A text keeps a terminator after its length, for a driver that reads
  // past the length it is given.
  if (ctype == SQL_C_WCHAR) st.data.resize(length + 2, 0);
  if (ctype == SQL_C_CHAR) st.data.resize(length + 1, 0);
  if (st.data.size() < 2) st.data.resize(2, 0);  // a valid address for empty and null values
  st.ind = null ? SQL_NULL_DATA : static_cast<SQLLEN>(length);
  return true;
}

bool bind_param(KvDbRequest* r, Connection* c, SQLHSTMT stmt, SQLUSMALLINT number, const RTDB_INPUT_PARM* p,
                ParamStage& st) {
  ParamForm form;
  if (!stage_param(c, p, st, form)) return false;
  const SQLSMALLINT ctype = form.ctype;
  const SQLSMALLINT sqlType = form.sqlType;
  const SQLULEN column = form.column;
  const SQLSMALLINT digits = form.digits;
  const auto bufferLength = static_cast<SQLLEN>(st.data.size());
  // The driver reads the data and its length at each execute: a binding
  // like the last one stands as it is.
  if (st.bound && st.ctype == ctype && st.sqlType == sqlType && st.column == column && st.digits == digits &&
      st.address == st.data.data() && st.bufferLength == bufferLength)
    return true;
  st.bound = false;
  SQLRETURN rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, ctype, sqlType, column, digits, st.data.data(),
                                  bufferLength, &st.ind);
  if (!report(r, rc, SQL_HANDLE_STMT, stmt)) return false;
  st.bound = true;
  st.ctype = ctype;
  st.sqlType = sqlType;
  st.column = column;
  st.digits = digits;
  st.address = st.data.data();
  st.bufferLength = bufferLength;
  return true;
}

void bind_parms(KvDbRequest* r, Connection* c) {
  if (!c->stmt) return fail(r, kMsgNoStatement);
  // The same number of parameters on the same statement keeps its bindings
  // where they have not changed; any other list starts afresh.
  const std::size_t count = r->inputParms ? static_cast<std::size_t>(shlist_get_count(r->inputParms)) : 0;
  if (count == 0 || count != c->params.size()) {
    SQLFreeStmt(c->stmt, SQL_RESET_PARAMS);
    c->params.clear();
  }
  if (!r->inputParms) return;
  c->params.resize(count);
  SQLUSMALLINT n = 0;
  for (void* e = shlist_get_first(r->inputParms); e; e = shlist_get_next(r->inputParms)) {
    if (!bind_param(r, c, c->stmt, static_cast<SQLUSMALLINT>(n + 1), static_cast<RTDB_INPUT_PARM*>(e),
                    c->params[n])) {
      // A list bound only partly starts afresh next time.
      SQLFreeStmt(c->stmt, SQL_RESET_PARAMS);
      c->params.clear();
      if (r->status == KVDB_OK) fail(r, kMsgDriverError, u"07006");
      return;
    }
    ++n;
  }
}

void prepare(KvDbRequest* r, Connection* c, bool withParms) {
  if (!alloc_stmt(r, c)) return;
  std::u16string_view text = view(r->statement);
  if (text.empty()) return fail(r, kMsgNoStatement);
  SQLRETURN rc = prepare_text(c, c->stmt, text);
  if (!report(r, rc, SQL_HANDLE_STMT, c->stmt)) return;
  c->prepared = true;
  c->preparedText = text;
  if (withParms) {
    auto* cursor = reinterpret_cast<const char16_t*>(r->input1);
    if (cursor && *cursor) set_cursor_name(c, c->stmt, view(cursor));
    bind_parms(r, c);
  }
}

namespace {

// A procedure's text: "execute NAME(...)" or "exec NAME(...)" as the
// driver's call escape, any other text as it stands.
std::u16string call_escape(std::u16string_view text) {
  std::u16string body(text);
  while (!body.empty() && body.front() == u' ') body.erase(0, 1);
  for (std::u16string_view kw : {u"execute ", u"exec "})
    if (body.size() > kw.size() && equals_nocase(std::u16string_view(body).substr(0, kw.size()), kw))
      return u"{call " + body.substr(kw.size()) + u"}";
  return body;
}

// The procedure's name: what follows "{call " up to "(", a blank or "}".
std::u16string procedure_name(const std::u16string& call) {
  const std::size_t at = call.find(u"call ");
  if (at == std::u16string::npos) return {};
  const std::size_t from = at + 5, to = call.find_first_of(u"( }", from);
  return call.substr(from, to == std::u16string::npos ? std::u16string::npos : to - from);
}

}  // namespace

void proc_prepare(KvDbRequest* r, Connection* c) {
  // An optional leading number of at most five digits picks the result set.
  std::u16string_view text = view(r->statement);
  std::size_t i = 0;
  std::int32_t set = 0;
  while (i < text.size() && i < 5 && text[i] >= u'0' && text[i] <= u'9') set = set * 10 + (text[i++] - u'0');
  if (i > 0 && i < text.size() && text[i] == u' ') text.remove_prefix(i);
  else set = 0;
  if (r->input1 > 0) set = static_cast<std::int32_t>(r->input1);
  std::u16string body = call_escape(text);
  char16_t* saved = r->statement;
  std::u16string holder = body;
  r->statement = holder.data();
  prepare(r, c, false);
  r->statement = saved;
  if (c->prepared) c->preparedText = view(saved);
  c->resultSet = set;
  c->procedureCall = c->prepared;
  c->procName = procedure_name(body);
}

namespace {

// Whether a request's statement names the prepared one: none or an empty
// text, or the same text. One pass that stops at the first unit that
// differs (the terminator included), so that a statement run once per row
// is neither measured nor read twice.
bool names_prepared(const char16_t* given, std::u16string_view prepared) {
  if (!given || !*given) return true;
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    if (given[i] != prepared[i]) return false;
  }
  return given[prepared.size()] == 0;
}

}  // namespace

void execute(KvDbRequest* r, Connection* c) {
  SQLRETURN rc;
  // A text other than the prepared one runs directly.
  if (c->prepared && c->stmt && names_prepared(r->statement, c->preparedText)) {
    if (!c->noResultSet) SQLFreeStmt(c->stmt, SQL_CLOSE);
    rc = SQLExecute(c->stmt);
    if (SQL_SUCCEEDED(rc) && !c->columnsKnown) {
      SQLSMALLINT columns = -1;
      c->columnsKnown = true;
      c->noResultSet = SQL_SUCCEEDED(SQLNumResultCols(c->stmt, &columns)) && columns == 0 && c->resultSet <= 1 &&
                       !c->procedureCall;
    }
  } else {
    if (!alloc_stmt(r, c)) return;
    std::u16string_view text = view(r->statement);
    if (text.empty()) return fail(r, kMsgNoStatement);
    rc = exec_direct_text(c, c->stmt, text);
  }
  c->executed = false;
  if (!report(r, rc, SQL_HANDLE_STMT, c->stmt)) return;
  c->executed = true;
  // On to the procedure's result set that the fetches read: none left
  // gives no rows; an error the procedure raised on the way fails the
  // execute.
  for (std::int32_t k = 1; k < c->resultSet; ++k) {
    rc = SQLMoreResults(c->stmt);
    if (rc == SQL_NO_DATA) c->executed = false;
    if (SQL_SUCCEEDED(rc)) continue;
    if (rc != SQL_NO_DATA) {
      c->executed = false;
      report(r, rc, SQL_HANDLE_STMT, c->stmt);
    }
    break;
  }
}

void execute_direct(KvDbRequest* r, Connection* c) {
  if (!alloc_stmt(r, c)) return;
  auto* cursor = reinterpret_cast<const char16_t*>(r->input1);
  if (cursor && *cursor) set_cursor_name(c, c->stmt, view(cursor));
  std::u16string_view text = view(r->statement);
  if (text.empty()) return fail(r, kMsgNoStatement);
  // The run time's EXECUTE of a declared procedure: its text as a call.
  if (r->input2) {
    const std::u16string call = call_escape(text);
    c->executed = report(r, exec_direct_text(c, c->stmt, call), SQL_HANDLE_STMT, c->stmt);
    c->procedureCall = c->executed;
    c->procName = procedure_name(call);
    return;
  }
  c->executed = report(r, exec_direct_text(c, c->stmt, text), SQL_HANDLE_STMT, c->stmt);
}

void describe(KvDbRequest* r, Connection* c) {
  if (!c->stmt) return fail(r, kMsgNoStatement);
  SQLSMALLINT count = 0;
  if (!report(r, SQLNumResultCols(c->stmt, &count), SQL_HANDLE_STMT, c->stmt)) return;
  if (r->columns) DBI_CleanUpColumnList(r);
  shlist* list = shlist_new(r->storage, r->pool);
  if (!list) return fail(r, kMsgNoRecord);
  for (SQLSMALLINT i = 1; i <= count; ++i) {
    std::u16string n;
    SQLSMALLINT sqlType = 0, scale = 0, nullable = 0;
    SQLULEN size = 0;
    SQLRETURN rc = describe_column(c, c->stmt, static_cast<SQLUSMALLINT>(i), &n, &sqlType, &size, &scale, &nullable);
    if (!report(r, rc, SQL_HANDLE_STMT, c->stmt)) break;
    auto* d = static_cast<KvDbColumnDesc*>(kvstg_alc(r->storage, sizeof(KvDbColumnDesc), r->pool));
    if (!d) break;
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    d->name = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(n.size() * 2 + 2), r->pool));
    if (d->name) copy_text(d->name, n.size() + 1, n);
    d->sqlType = sqlType;
    d->type = type_code(sqlType, size, &d->length, &d->binaryKind);
    if (d->binaryKind == KVDB_BINARY_HEX) d->binaryLength = (d->length - 2) / 2;
    if (sqlType == SQL_SMALLINT || sqlType == SQL_INTEGER) {
      SQLLEN isUnsigned = SQL_FALSE;
      if (SQL_SUCCEEDED(SQLColAttributeW(c->stmt, static_cast<SQLUSMALLINT>(i), SQL_DESC_UNSIGNED, nullptr, 0,
                                         nullptr, &isUnsigned)) &&
          isUnsigned == SQL_TRUE) {
        d->type = sqlType == SQL_SMALLINT ? KVDB_TYPE_UINT : KVDB_TYPE_ULONG;
        d->length = sqlType == SQL_SMALLINT ? 2 : 4;
      }
    }
    d->precision = static_cast<std::int32_t>(size);
    d->scale = scale;
    d->nullable = nullable == SQL_NULLABLE ? KVDB_NULLABLE : 0;
    d->indicatorSize = 4;
    SQLLEN autoValue = SQL_FALSE;
    if (SQL_SUCCEEDED(SQLColAttributeW(c->stmt, static_cast<SQLUSMALLINT>(i), SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0,
                                       nullptr, &autoValue)))
      d->identity = autoValue == SQL_TRUE ? 1 : 0;
    std::u16string table;
    if (SQL_SUCCEEDED(column_text(c, c->stmt, static_cast<SQLUSMALLINT>(i), SQL_DESC_TABLE_NAME, &table)))
      copy_text(d->table, KVDB_TABLE_SIZE, table);
    shlist_insert(list, d);
  }
  r->columns = list;
  r->described = 1;
  // A procedure's described result: its column count stays in the block.
  if (c->procedureCall) {
    c->procState = 1;
    r->startWidth = static_cast<std::int16_t>(count);
  }
}

void bind_columns(KvDbRequest* r, Connection* c) {
  if (!c->stmt) return fail(r, kMsgNoStatement);
  c->vmColumns = nullptr;
  c->vmCount = 0;
  bind_targets(r, c, false, r->columns);
}

void fetch(KvDbRequest* r, Connection* c, SQLSMALLINT orientation, bool vm) {
  if (!c->stmt) return fail(r, kMsgNoStatement);
  if (!bind_targets(r, c, vm, vm ? static_cast<const void*>(c->vmColumns) : static_cast<const void*>(r->columns)))
    return;
  const std::vector<Target>& ts = c->targets;
  SQLRETURN rc = orientation == SQL_FETCH_NEXT ? SQLFetch(c->stmt) : SQLFetchScroll(c->stmt, orientation, 0);
  if (rc == SQL_NO_DATA) {
    r->status = KVDB_END_OF_ROWS;
    r->sqlCode = KVDB_SQL_NOT_FOUND;
    return;
  }
  if (!report(r, rc, SQL_HANDLE_STMT, c->stmt)) return;
  const std::size_t n = ts.size() < c->stages.size() ? ts.size() : c->stages.size();
  const Target* t = ts.data();
  const Stage* s = c->stages.data();
  std::int32_t cut = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (t[i].truncated) *t[i].truncated = 0;
    if (s[i].data.empty()) continue;
    store_as(s[i].kind, s[i], t[i]);
    if (t[i].truncated && *t[i].truncated) ++cut;
  }
  r->truncated += cut;
  if (!cut) return;
  // The row came, with a value cut to fit: result 2 and the driver's
  // warning (01004), or the interface's text when the driver gave none.
  const std::int32_t dbCode = r->dbCode;
  if (rc == SQL_SUCCESS_WITH_INFO) report(r, SQL_ERROR, SQL_HANDLE_STMT, c->stmt);
  else copy_text(r->message, KVDB_MESSAGE_SIZE, message(kMsgTruncated));
  r->dbCode = dbCode;
  r->status = kFetchCut;
  r->sqlCode = KVDB_SQL_OK;
}

void rows(KvDbRequest* r, Connection* c) {
  // No statement ran since the last close or end of a unit of work: no rows.
  if (!c->stmt || !c->executed) return;
  SQLLEN n = 0;
  if (report(r, SQLRowCount(c->stmt, &n), SQL_HANDLE_STMT, c->stmt)) r->answer = static_cast<std::intptr_t>(n);
}

void cancel(KvDbRequest*, Connection* c) {
  if (!c->stmt) return;
  SQLFreeStmt(c->stmt, SQL_CLOSE);
  c->executed = false;
  SQLFreeStmt(c->stmt, SQL_UNBIND);
  c->stages.clear();
  c->boundFor = nullptr;
  c->boundCount = 0;
  c->vmColumns = nullptr;
  c->vmCount = 0;
}

void release(KvDbRequest*, Connection* c) { free_stmt(c); }

namespace {

// The driver's ODBC behaviour level: 2 for a driver of ODBC 2, else 3.
std::int32_t odbc_level(Connection* c) {
  if (c->odbcLevel == 0) {
    std::u16string version;
    c->odbcLevel = SQL_SUCCEEDED(info_text(c, SQL_DRIVER_ODBC_VER, &version)) && version.size() >= 2 &&
                           version[0] == u'0' && version[1] < u'3'
                       ? 2
                       : 3;
  }
  return c->odbcLevel;
}

// The parameter descriptors of the current procedure that carry result
// values (input-output parameters and result columns).
std::int32_t result_parameters(Connection* c) {
  if (!c->procParamsRead) {
    c->procParamsRead = true;
    SQLHSTMT st = SQL_NULL_HSTMT;
    std::u16string name = c->procName, owner;
    std::size_t dot = name.find(u'.');
    if (dot != std::u16string::npos) owner = name.substr(0, dot), name = name.substr(dot + 1);
    if (!name.empty() && SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st))) {
      if (SQL_SUCCEEDED(SQLProcedureColumnsW(st, nullptr, 0,
                                             owner.empty() ? nullptr : reinterpret_cast<SQLWCHAR*>(owner.data()),
                                             owner.empty() ? 0 : SQL_NTS, reinterpret_cast<SQLWCHAR*>(name.data()),
                                             SQL_NTS, nullptr, 0)))
        while (SQL_SUCCEEDED(SQLFetch(st))) {
          SQLSMALLINT kind = 0;
          SQLLEN ind = 0;
          if (SQL_SUCCEEDED(SQLGetData(st, 5, SQL_C_SSHORT, &kind, 0, &ind)) && ind != SQL_NULL_DATA)
            c->procParamKinds.push_back(kind);
        }
      SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
  }
  std::int32_t n = 0;
  for (std::int16_t kind : c->procParamKinds)
    if (kind == SQL_PARAM_INPUT_OUTPUT || kind == SQL_RESULT_COL) ++n;
  return n;
}

}  // namespace

void select_items(KvDbRequest* r, Connection* c) {
  r->answer = 0;
  if (!c->stmt) return fail(r, kMsgNoStatement);
  SQLSMALLINT count = 0;
  const bool procedure = c->procedureCall;
  if (procedure && odb_option_equals(r, u"KVNewSPInvocation", u"YES") == 1) {
    if (c->procState != 0) {
      r->answer = r->startWidth;
      if (r->copyCount) r->secondCount = r->startWidth;
      return;
    }
    if (report(r, SQLNumResultCols(c->stmt, &count), SQL_HANDLE_STMT, c->stmt)) r->answer = count;
    return;
  }
  if (procedure && c->procState == 2 && result_parameters(c) > 0) {
    r->answer = result_parameters(c);
    return;
  }
  if (!report(r, SQLNumResultCols(c->stmt, &count), SQL_HANDLE_STMT, c->stmt)) return;
  if (count != 0 || !procedure) {
    r->answer = count;
    return;
  }
  if (odbc_level(c) == 2) {
    if (result_parameters(c) > 0) {
      if (c->procState == 0) c->procState = 1;
      r->answer = result_parameters(c);
    }
    return;
  }
  // A procedure whose first result has no columns: the next results, until
  // one has columns or none is left. A failing step ends the request.
  for (;;) {
    SQLRETURN rc = SQLMoreResults(c->stmt);
    if (rc == SQL_NO_DATA) {
      c->executed = false;
      return;
    }
    if (rc == SQL_SUCCESS_WITH_INFO) {
      char16_t state[6] = {};
      SQLINTEGER native = 0;
      std::u16string text;
      diag_record(c, SQL_HANDLE_STMT, c->stmt, state, &native, &text);
      std::memcpy(c->lastState, state, sizeof c->lastState);
      if (std::u16string_view(state, 5) != u"01004") {
        r->status = KVDB_ERROR;
        r->sqlCode = KVDB_SQL_ERROR;
        copy_text(r->message, KVDB_MESSAGE_SIZE, text);
        return;
      }
    } else if (!report(r, rc, SQL_HANDLE_STMT, c->stmt)) {
      return;
    }
    if (!report(r, SQLNumResultCols(c->stmt, &count), SQL_HANDLE_STMT, c->stmt)) return;
    if (count != 0) {
      r->answer = count;
      return;
    }
  }
}

void select_info(KvDbRequest* r, Connection* c) {
  if (!c->stmt) return fail(r, kMsgNoStatement);
  auto* cols = reinterpret_cast<RTDB_COLUMN_BUF*>(r->input1);
  std::int32_t count = static_cast<std::int32_t>(r->input2);
  for (std::int32_t i = 0; cols && i < count; ++i) {
    SQLSMALLINT sqlType = 0, scale = 0, nullable = 0;
    SQLULEN size = 0;
    if (!report(r, describe_column(c, c->stmt, static_cast<SQLUSMALLINT>(i + 1), nullptr, &sqlType, &size, &scale,
                                   &nullable),
                SQL_HANDLE_STMT, c->stmt) &&
        r->status == KVDB_ERROR)
      return;
    r->status = KVDB_OK;
    r->sqlCode = KVDB_SQL_OK;
    r->message[0] = 0;
    std::int32_t length = 0, binaryKind = 0;
    RTDB_COLUMN_BUF& b = cols[i];
    b.type = type_code(sqlType, size, &length, &binaryKind);
    if (b.type == KVDB_TYPE_LONGTEXT) b.type = KVDB_TYPE_CHAR;
    b.sqlType = sqlType;
    b.described = length;
    b.length = (b.type == KVDB_TYPE_CHAR) ? kTextBytesPerChar * length : length;
    b.scale = scale;
    b.nullable = nullable == SQL_NULLABLE ? 1 : 0;
  }
}

void bind_select(KvDbRequest* r, Connection* c) {
  if (!c->stmt) return fail(r, kMsgNoStatement);
  c->vmColumns = reinterpret_cast<RTDB_COLUMN_BUF*>(r->input1);
  c->vmCount = static_cast<std::int32_t>(r->input2);
  // The fetch that follows binds the columns for these buffers: it reads
  // their places afresh, and the buffers of the last fetch again, with
  // their types and sizes, keep the columns bound.
}

}  // namespace kvodb
