// Date literals, blobs, procedure calls and identity values
// of the ODBC interface.
#include <cstdio>
#include <cstring>

#include "base/blob/kvblob.h"
#include "odbc/conn/odb.h"

namespace kvodb {

namespace {

std::u16string ascii(const char* s) { return std::u16string(s, s + std::strlen(s)); }

// A text literal with its single quotes doubled.
std::u16string literal(std::u16string_view v) {
  std::u16string r = u"'";
  for (char16_t ch : v) {
    r.push_back(ch);
    if (ch == u'\'') r.push_back(ch);
  }
  r.push_back(u'\'');
  return r;
}

bool starts_nocase(std::u16string_view text, std::u16string_view word) {
  return text.size() >= word.size() && equals_nocase(text.substr(0, word.size()), word);
}

std::u16string_view trimmed(std::u16string_view v) {
  while (!v.empty() && (v.front() == u' ' || v.front() == u'\t' || v.front() == u'\r' || v.front() == u'\n'))
    v.remove_prefix(1);
  while (!v.empty() && (v.back() == u' ' || v.back() == u'\t' || v.back() == u'\r' || v.back() == u'\n'))
    v.remove_suffix(1);
  return v;
}

// The part of a statement text from its "where" on (any case), or empty.
std::u16string_view where_part(std::u16string_view text) {
  std::u16string u = upper(text);
  for (std::size_t at = u.find(u"WHERE"); at != std::u16string::npos; at = u.find(u"WHERE", at + 1)) {
    bool before = at == 0 || u[at - 1] == u' ' || u[at - 1] == u'\t' || u[at - 1] == u'\n' || u[at - 1] == u'\r';
    bool after = at + 5 >= u.size() || u[at + 5] == u' ' || u[at + 5] == u'\t' || u[at + 5] == u'\n' ||
                 u[at + 5] == u'(' || u[at + 5] == u'\r';
    if (before && after) return text.substr(at);
  }
  return {};
}

bool run(KvDbRequest* r, SQLHSTMT stmt, std::u16string_view text) {
  return report(r, exec_direct_text(connection_of(r), stmt, text), SQL_HANDLE_STMT, stmt);
}

// Steps through the results a procedure made, to their end: an error the
// procedure raised after its first result is the call's failure.
bool to_last_result(KvDbRequest* r, SQLHSTMT stmt) {
  SQLRETURN rc;
  do rc = SQLMoreResults(stmt);
  while (SQL_SUCCEEDED(rc));
  return rc == SQL_NO_DATA || report(r, rc, SQL_HANDLE_STMT, stmt);
}

struct Statement {
  SQLHSTMT h = SQL_NULL_HSTMT;
  ~Statement() {
    if (h) SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
};

}  // namespace

void date_string(KvDbRequest* r, Connection* c) {
  const auto* t = reinterpret_cast<const SHTime*>(r->input1);
  if (!t) return fail(r, kMsgNoData);
  bool noDate = t->year == SHTIME_NO_DATE;
  bool noTime = t->hour == SHTIME_NO_TIME;
  char buf[64];
  if (noDate && noTime) {
    std::snprintf(buf, sizeof buf, "NULL");
  } else if (noTime) {
    std::snprintf(buf, sizeof buf, "{d '%04d-%02d-%02d'}", t->year + 1900, t->month + 1, t->day);
  } else if (noDate) {
    std::snprintf(buf, sizeof buf, "{t '%02d:%02d:%02d'}", t->hour, t->minute, t->second);
  } else if (t->microseconds) {
    std::snprintf(buf, sizeof buf, "{ts '%04d-%02d-%02d %02d:%02d:%02d.%06d'}", t->year + 1900, t->month + 1, t->day,
                  t->hour, t->minute, t->second, static_cast<int>(t->microseconds % 1000000));
  } else {
    std::snprintf(buf, sizeof buf, "{ts '%04d-%02d-%02d %02d:%02d:%02d'}", t->year + 1900, t->month + 1, t->day,
                  t->hour, t->minute, t->second);
  }
  c->answerText = ascii(buf);
  r->answer = reinterpret_cast<std::intptr_t>(c->answerText.c_str());
}

void read_blob(KvDbRequest* r, Connection* c) {
  auto* a = reinterpret_cast<KvDbBlobArgs*>(r->input1);
  if (!a || !a->column) return fail(r, kMsgNoStatement);
  std::u16string_view where = trimmed(view(a->where));
  std::u16string text = u"SELECT " + std::u16string(view(a->column)) + u" ";
  if (starts_nocase(where, u"from ")) {
    text += where;
  } else {
    text += u"FROM " + std::u16string(view(a->table));
    if (!where.empty()) text += (starts_nocase(where, u"where ") ? u" " : u" WHERE ") + std::u16string(where);
  }
  Statement st;
  if (!report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h), SQL_HANDLE_DBC, c->dbc)) return;
  r->blobTransfer = 1;
  if (!run(r, st.h, text)) {
    r->blobTransfer = 0;
    return;
  }
  SQLRETURN rc = SQLFetch(st.h);
  if (!report(r, rc, SQL_HANDLE_STMT, st.h)) {
    r->blobTransfer = 0;
    return;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[8192];
  bool null = false;
  for (;;) {
    SQLLEN ind = 0;
    rc = SQLGetData(st.h, 1, SQL_C_BINARY, chunk, sizeof chunk, &ind);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) {
      report(r, rc, SQL_HANDLE_STMT, st.h);
      r->blobTransfer = 0;
      return;
    }
    if (ind == SQL_NULL_DATA) {
      null = true;
      break;
    }
    std::size_t got = (ind == SQL_NO_TOTAL || ind > static_cast<SQLLEN>(sizeof chunk)) ? sizeof chunk
                                                                                       : static_cast<std::size_t>(ind);
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (rc == SQL_SUCCESS) break;
    if (bytes.size() > 0x7FFFFFF0u) {
      r->blobTransfer = 0;
      return fail(r, kMsgTruncated);
    }
  }
  r->blobTransfer = 0;
  if (null) return;
  auto* blob = static_cast<shBinary*>(kvstg_alc(a->storage, static_cast<std::uint32_t>(bytes.size() + 4), a->pool));
  if (!blob) return fail(r, kMsgNoRecord);
  blob->count = static_cast<std::uint32_t>(bytes.size());
  if (!bytes.empty()) std::memcpy(shBinary_bytes(blob), bytes.data(), bytes.size());
  a->data = blob;
  r->answer = reinterpret_cast<std::intptr_t>(blob);
}

void write_blob(KvDbRequest* r, Connection* c) {
  auto* a = reinterpret_cast<KvDbBlobArgs*>(r->input1);
  if (!a || !a->column || !a->table || !a->data) return fail(r, kMsgNoStatement);
  const auto* blob = static_cast<const shBinary*>(a->data);
  std::u16string text = u"UPDATE " + std::u16string(view(a->table)) + u" SET " + std::u16string(view(a->column)) +
                        u" = ? " + std::u16string(where_part(view(a->where)));
  Statement st;
  if (!report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h), SQL_HANDLE_DBC, c->dbc)) return;
  SQLLEN ind = static_cast<SQLLEN>(blob->count);
  std::uint8_t empty = 0;
  const void* bytes = blob->count ? static_cast<const void*>(shBinary_bytes(blob)) : &empty;
  SQLRETURN rc = SQLBindParameter(st.h, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY,
                                  blob->count ? blob->count : 1, 0, const_cast<void*>(bytes),
                                  static_cast<SQLLEN>(blob->count), &ind);
  if (!report(r, rc, SQL_HANDLE_STMT, st.h)) return;
  r->blobTransfer = 1;
  bool ran = run(r, st.h, text);
  r->blobTransfer = 0;
  if (!ran) {
    // A driver that reports an update of no row as "no data".
    if (r->status != KVDB_NO_DATA) return;
    r->status = KVDB_OK;
  } else {
    SQLLEN count = -1;
    if (!SQL_SUCCEEDED(SQLRowCount(st.h, &count)) || count != 0) return;
  }
  // No row matched: nothing was written, and the database code says so.
  r->sqlCode = KVDB_SQL_NOT_FOUND;
  r->dbCode = KVDB_SQL_NOT_FOUND;
  copy_text(r->message, KVDB_MESSAGE_SIZE, message(kMsgNoData));
}

void hex_literal(KvDbRequest* r, Connection* c) {
  auto* a = reinterpret_cast<KvDbLiteralArgs*>(r->input1);
  if (!a || !a->out || a->capacity <= 0) return fail(r, kMsgNoStatement);
  a->out[0] = 0;
  std::u16string_view hex = view(a->text);
  bool ok = hex.size() % 2 == 0;
  for (char16_t ch : hex)
    ok = ok && ((ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F'));
  std::u16string lit;
  if (c->kind == kDbmsPostgres) {
    // An untyped literal in the escape form that a bytea column takes.
    lit = u"'\\x";
    for (char16_t ch : hex) lit.push_back(ch >= u'A' && ch <= u'F' ? char16_t(ch + 32) : ch);
    lit += u"'";
  } else {
    lit = u"X'" + std::u16string(hex) + u"'";
  }
  if (!ok || lit.size() + 1 > static_cast<std::size_t>(a->capacity)) {
    r->answer = KVDB_ERROR;
    return fail(r, kMsgBadHex);
  }
  copy_text(a->out, static_cast<std::size_t>(a->capacity), lit);
}

void rpc_caps(KvDbRequest* r, Connection* c) {
  bool known = false;
  r->answer = attribute(r, c, KVDB_REQ_RPC_CAPS, &known);
  if (auto* caps = static_cast<OT_RPC_CAPS*>(r->capabilities)) {
    std::memset(caps, 0, sizeof *caps);
    caps->blobs = r->answer ? 1 : 0;
    caps->nullWidth = 4;
    caps->lengthWidth = 4;
  }
}

namespace {

// The bytes of a parameter's buffer. The run time gives the length of
// texts, blobs, decimals and dates only; a number's buffer is its type's.
std::int32_t bytes_of(const OT_RPC_PARM* p) {
  if (p->length > 0) return p->length;
  switch (p->type) {
    case KVDB_TYPE_INT:
    case KVDB_TYPE_UINT:
    case KVDB_TYPE_BYTE: return 2;
    case KVDB_TYPE_LONG:
    case KVDB_TYPE_LONG32:
    case KVDB_TYPE_ULONG:
    case KVDB_TYPE_REAL: return 4;
    case KVDB_TYPE_DOUBLE:
    case KVDB_TYPE_BIGINT:
    case KVDB_TYPE_LONGLONG: return 8;
    default: return 0;
  }
}

RTDB_INPUT_PARM input_of(const OT_RPC_PARM* p) {
  RTDB_INPUT_PARM in{};
  in.value = p->value;
  in.length = p->nullInd < 0 ? -1 : p->length;
  in.type = p->type;
  in.scale = p->scale;
  in.bufferSize = p->length;
  return in;
}

// MariaDB's driver gives a procedure's outputs back in the C types their
// inputs went with and never marks one NULL: a text comes back as UTF-8
// bytes in a wide buffer, a number whose input was NULL as the digits of
// its new value, and an output that the procedure set to NULL keeps the
// caller's value. There every by-reference parameter goes through a session
// variable of its own: set from its input, named in the call, then selected
// and read as a column is, NULL included.
void call_through_variables(KvDbRequest* r, Connection* c, const KvDbRpcArgs* a) {
  std::vector<OT_RPC_PARM*> parms;
  for (void* e = a->parms ? shlist_get_first(a->parms) : nullptr; e; e = shlist_get_next(a->parms))
    parms.push_back(static_cast<OT_RPC_PARM*>(e));
  std::u16string set, call = u"{call " + std::u16string(view(a->name)) + u"(", select;
  std::vector<OT_RPC_PARM*> byRef;
  for (std::size_t i = 0; i < parms.size(); ++i) {
    if (i) call += u", ";
    if (!parms[i]->byRef) {
      call += u"?";
      continue;
    }
    if (!parms[i]->value || bytes_of(parms[i]) <= 0) return fail(r, kMsgNoStatement);
    const std::string n = std::to_string(i + 1);
    const std::u16string name = u"@kv_rpc_" + std::u16string(n.begin(), n.end());
    set += (byRef.empty() ? u"SET " : u", ") + name + u" = ?";
    select += (byRef.empty() ? u"SELECT " : u", ") + name;
    call += name;
    byRef.push_back(parms[i]);
  }
  call += u")}";
  // One statement a step, each with the parameters of its markers; the
  // last, the reading, keeps its row.
  enum class Markers { None, ByReference, ByValue };
  auto step = [&](const std::u16string& text, Markers markers, Statement& st) {
    if (!report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h), SQL_HANDLE_DBC, c->dbc)) return false;
    std::vector<ParamStage> stages(parms.size());
    SQLUSMALLINT number = 1;
    for (std::size_t i = 0; i < parms.size(); ++i) {
      if (markers == Markers::None || (parms[i]->byRef != 0) != (markers == Markers::ByReference)) continue;
      const RTDB_INPUT_PARM in = input_of(parms[i]);
      if (!bind_param(r, c, st.h, number++, &in, stages[i])) {
        if (r->status == KVDB_OK) fail(r, kMsgDriverError, u"07006");
        return false;
      }
    }
    return run(r, st.h, text) && (markers == Markers::None || to_last_result(r, st.h));
  };
  Statement setting, calling, reading;
  if (!byRef.empty() && !step(set, Markers::ByReference, setting)) return;
  if (!step(call, Markers::ByValue, calling)) return;
  if (byRef.empty()) return;
  if (!step(select, Markers::None, reading)) return;
  if (!report(r, SQLFetch(reading.h), SQL_HANDLE_STMT, reading.h)) return;
  for (std::size_t k = 0; k < byRef.size(); ++k) {
    OT_RPC_PARM* p = byRef[k];
    std::int32_t indicator = 0;
    std::int32_t cut = 0;
    Target t;
    t.type = p->type;
    t.value = p->value;
    t.capacity = bytes_of(p);
    t.indicator = &indicator;
    t.truncated = &cut;
    Stage s;
    if (!stage_for(s, t)) return fail(r, kMsgNoStatement);
    SQLRETURN rc = SQLGetData(reading.h, static_cast<SQLUSMALLINT>(k + 1), s.ctype, s.data.data(),
                              static_cast<SQLLEN>(s.data.size()), &s.ind);
    if (!report(r, rc, SQL_HANDLE_STMT, reading.h)) return;
    store(s, t);
    p->nullInd = indicator < 0 ? -1 : 0;
    r->truncated += cut;
  }
  if (r->truncated) copy_text(r->message, KVDB_MESSAGE_SIZE, message(kMsgTruncated));
}

}  // namespace

void rpc_call(KvDbRequest* r, Connection* c) {
  auto* a = reinterpret_cast<KvDbRpcArgs*>(r->input1);
  if (!a || !a->name || !*a->name) return fail(r, kMsgNoStatement);
  bool withReturn = a->returnType >= 0 && a->returnBuffer && *a->returnBuffer && a->returnSize > 0;
  if (c->kind == kDbmsMariaDb && !withReturn) return call_through_variables(r, c, a);
  std::int32_t count = a->parms ? shlist_get_count(a->parms) : 0;
  std::u16string text = withReturn ? u"{? = call " : u"{call ";
  text += view(a->name);
  text += u"(";
  for (std::int32_t i = 0; i < count; ++i) text += i ? u", ?" : u"?";
  text += u")}";

  Statement st;
  if (!report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h), SQL_HANDLE_DBC, c->dbc)) return;
  // Every buffer goes to the driver with its own size: the driver cuts
  // longer values, and the cut is counted below.
  struct Out {
    void* buffer;
    std::int32_t size;
    std::int32_t type;
    SQLLEN ind;
    OT_RPC_PARM* parm;
    // A by-reference parameter or a date, time or byte result: the value
    // goes to the driver and comes back in the C type of its kind, through
    // the stage, and is stored into its target as a column's value is.
    bool staged = false;
    Stage stage;
  };
  std::vector<Out> outs;
  outs.reserve(static_cast<std::size_t>(count) + 1);
  std::vector<ParamStage> stages(static_cast<std::size_t>(count));
  SQLUSMALLINT number = 1;
  auto ctype_of = [](std::int32_t type) -> SQLSMALLINT {
    switch (type) {
      case KVDB_TYPE_DOUBLE: return SQL_C_DOUBLE;
      case KVDB_TYPE_LONG:
      case KVDB_TYPE_LONG32: return SQL_C_SLONG;
      case KVDB_TYPE_ULONG: return SQL_C_ULONG;
      case KVDB_TYPE_INT: return SQL_C_SSHORT;
      case KVDB_TYPE_UINT: return SQL_C_USHORT;
      case KVDB_TYPE_REAL: return SQL_C_FLOAT;
      case KVDB_TYPE_LONGLONG:
      case KVDB_TYPE_BIGINT: return SQL_C_SBIGINT;
      case KVDB_TYPE_BLOB: return SQL_C_BINARY;
      default: return SQL_C_WCHAR;
    }
  };
  auto sqltype_of = [](std::int32_t type) -> SQLSMALLINT {
    switch (type) {
      case KVDB_TYPE_DOUBLE: return SQL_DOUBLE;
      case KVDB_TYPE_LONG:
      case KVDB_TYPE_LONG32:
      case KVDB_TYPE_INT:
      case KVDB_TYPE_UINT: return SQL_INTEGER;
      case KVDB_TYPE_ULONG:
      case KVDB_TYPE_LONGLONG:
      case KVDB_TYPE_BIGINT: return SQL_BIGINT;
      case KVDB_TYPE_REAL: return SQL_REAL;
      case KVDB_TYPE_BLOB: return SQL_VARBINARY;
      case KVDB_TYPE_BYTE: return SQL_SMALLINT;
      case KVDB_TYPE_DATE: return SQL_TYPE_DATE;
      case KVDB_TYPE_TIME: return SQL_TYPE_TIME;
      case KVDB_TYPE_DATETIME: return SQL_TYPE_TIMESTAMP;
      default: return SQL_WVARCHAR;
    }
  };
  auto target_of = [](const Out& o, std::int32_t* indicator, std::int32_t* cut) {
    Target t;
    t.type = o.type;
    t.value = o.buffer;
    t.capacity = o.size;
    t.indicator = indicator;
    t.truncated = cut;
    return t;
  };
  const bool stagedResult = a->returnType == KVDB_TYPE_DATE || a->returnType == KVDB_TYPE_TIME ||
                            a->returnType == KVDB_TYPE_DATETIME || a->returnType == KVDB_TYPE_BYTE;
  if (withReturn && stagedResult) {
    outs.push_back({*a->returnBuffer, a->returnSize, a->returnType, 0, nullptr, true, {}});
    Out& o = outs.back();
    if (!stage_for(o.stage, target_of(o, nullptr, nullptr))) return fail(r, kMsgNoStatement);
    SQLRETURN rc = SQLBindParameter(st.h, number++, SQL_PARAM_OUTPUT, o.stage.ctype, sqltype_of(o.type), 0, 0,
                                    o.stage.data.data(), static_cast<SQLLEN>(o.stage.data.size()), &o.stage.ind);
    if (!report(r, rc, SQL_HANDLE_STMT, st.h)) return;
  } else if (withReturn) {
    std::int32_t size = a->returnSize;
    void* buffer = *a->returnBuffer;
    // A blob result keeps its first 4 bytes for the count.
    if (a->returnType == KVDB_TYPE_BLOB) {
      if (size <= 4) return fail(r, kMsgTruncated);
      buffer = static_cast<std::uint8_t*>(buffer) + 4;
      size -= 4;
    }
    outs.push_back({buffer, size, a->returnType, 0, nullptr, false, {}});
    Out& o = outs.back();
    SQLRETURN rc = SQLBindParameter(st.h, number++, SQL_PARAM_OUTPUT, ctype_of(o.type), sqltype_of(o.type),
                                    static_cast<SQLULEN>(size), 0, o.buffer, size, &o.ind);
    if (!report(r, rc, SQL_HANDLE_STMT, st.h)) return;
  }
  std::size_t k = 0;
  for (void* e = a->parms ? shlist_get_first(a->parms) : nullptr; e; e = shlist_get_next(a->parms), ++k) {
    auto* p = static_cast<OT_RPC_PARM*>(e);
    if (p->byRef) {
      if (!p->value || bytes_of(p) <= 0) return fail(r, kMsgNoStatement);
      outs.push_back({p->value, bytes_of(p), p->type, 0, p, true, {}});
      Out& o = outs.back();
      // The input as a value of its kind goes to the driver (a date as a
      // date, a blob's bytes without its count), in a buffer with room for
      // the output.
      const RTDB_INPUT_PARM in = input_of(p);
      ParamStage value;
      ParamForm form;
      if (!stage_param(c, &in, value, form) || !stage_for(o.stage, target_of(o, nullptr, nullptr)) ||
          form.ctype != o.stage.ctype)
        return fail(r, kMsgDriverError, u"07006");
      if (o.stage.data.size() < value.data.size()) o.stage.data.resize(value.data.size(), 0);
      std::memcpy(o.stage.data.data(), value.data.data(), value.data.size());
      o.stage.ind = value.ind;
      const bool sized = o.stage.ctype == SQL_C_WCHAR || o.stage.ctype == SQL_C_BINARY;
      SQLRETURN rc = SQLBindParameter(st.h, number++, SQL_PARAM_INPUT_OUTPUT, o.stage.ctype, form.sqlType,
                                      sized ? static_cast<SQLULEN>(p->length) : form.column, form.digits,
                                      o.stage.data.data(), static_cast<SQLLEN>(o.stage.data.size()), &o.stage.ind);
      if (!report(r, rc, SQL_HANDLE_STMT, st.h)) return;
    } else {
      const RTDB_INPUT_PARM in = input_of(p);
      if (!bind_param(r, c, st.h, number++, &in, stages[k])) return;
    }
  }
  if (!run(r, st.h, text)) return;
  if (!to_last_result(r, st.h)) return;
  for (Out& o : outs) {
    if (o.staged) {
      std::int32_t indicator = 0, cut = 0;
      store(o.stage, target_of(o, &indicator, &cut));
      if (o.parm) o.parm->nullInd = indicator < 0 ? -1 : 0;
      if (!o.parm && indicator < 0) *a->returnBuffer = nullptr;
      r->truncated += cut;
      continue;
    }
    if (o.parm) o.parm->nullInd = o.ind == SQL_NULL_DATA ? -1 : 0;
    if (o.ind == SQL_NULL_DATA) {
      if (!o.parm && a->returnBuffer) *a->returnBuffer = nullptr;
      continue;
    }
    bool wide = ctype_of(o.type) == SQL_C_WCHAR;
    std::size_t room = wide ? static_cast<std::size_t>(o.size / 2) * 2 - 2 : static_cast<std::size_t>(o.size);
    if (o.ind == SQL_NO_TOTAL || (o.ind >= 0 && static_cast<std::size_t>(o.ind) > room)) ++r->truncated;
    if (wide && o.size >= 2) static_cast<char16_t*>(o.buffer)[o.size / 2 - 1] = 0;
    if (!o.parm && o.type == KVDB_TYPE_BLOB) {
      std::uint32_t n = o.ind < 0 || static_cast<std::size_t>(o.ind) > room ? static_cast<std::uint32_t>(room)
                                                                            : static_cast<std::uint32_t>(o.ind);
      std::memcpy(*a->returnBuffer, &n, 4);
    }
  }
  if (r->truncated) copy_text(r->message, KVDB_MESSAGE_SIZE, message(kMsgTruncated));
}

void identity(KvDbRequest* r, Connection* c) {
  auto* a = reinterpret_cast<KvDbIdentityArgs*>(r->input1);
  if (!a) return fail(r, kMsgNoStatement);
  a->found = 0;
  std::u16string text;
  if (c->kind == kDbmsSqlite) {
    text = u"select last_insert_rowid()";
  } else if (c->kind == kDbmsPostgres) {
    if (a->table && *a->table && a->column && *a->column)
      text = u"select currval(pg_get_serial_sequence(" + literal(view(a->table)) + u", " +
             literal(view(a->column)) + u"))";
    else
      text = u"select lastval()";
  } else {
    text = u"select @@identity";
  }
  Statement st;
  if (!report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h), SQL_HANDLE_DBC, c->dbc)) return;
  if (!run(r, st.h, text)) return;
  if (!report(r, SQLFetch(st.h), SQL_HANDLE_STMT, st.h)) {
    if (r->status == KVDB_NO_DATA) {
      r->status = KVDB_OK;
      r->sqlCode = KVDB_SQL_OK;
      r->message[0] = 0;
    }
    return;
  }
  SQLBIGINT value = 0;
  SQLLEN ind = 0;
  if (!report(r, SQLGetData(st.h, 1, SQL_C_SBIGINT, &value, sizeof value, &ind), SQL_HANDLE_STMT, st.h)) return;
  if (ind == SQL_NULL_DATA || !a->buffer) return;
  Stage s;
  s.ind = 0;
  Target t;
  t.type = a->type;
  t.value = a->buffer;
  t.capacity = a->bufferLength;
  t.truncated = &r->truncated;
  switch (a->type) {
    case KVDB_TYPE_CHAR:
    case KVDB_TYPE_TEXT: {
      std::string n = std::to_string(static_cast<long long>(value));
      std::u16string w(n.begin(), n.end());
      s.ctype = SQL_C_WCHAR;
      s.data.assign(reinterpret_cast<const std::uint8_t*>(w.data()),
                    reinterpret_cast<const std::uint8_t*>(w.data() + w.size()));
      s.data.push_back(0);
      s.data.push_back(0);
      s.ind = static_cast<SQLLEN>(w.size() * 2);
      break;
    }
    case KVDB_TYPE_DOUBLE: {
      double d = static_cast<double>(value);
      s.ctype = SQL_C_DOUBLE;
      s.data.assign(reinterpret_cast<std::uint8_t*>(&d), reinterpret_cast<std::uint8_t*>(&d) + 8);
      break;
    }
    case KVDB_TYPE_DECIMAL: {
      std::string n = std::to_string(static_cast<long long>(value));
      std::u16string w(n.begin(), n.end());
      s.ctype = SQL_C_WCHAR;
      s.data.assign(reinterpret_cast<const std::uint8_t*>(w.data()),
                    reinterpret_cast<const std::uint8_t*>(w.data() + w.size()));
      s.ind = static_cast<SQLLEN>(w.size() * 2);
      break;
    }
    case KVDB_TYPE_BIGINT:
    case KVDB_TYPE_LONGLONG:
      s.ctype = SQL_C_SBIGINT;
      s.data.assign(reinterpret_cast<std::uint8_t*>(&value), reinterpret_cast<std::uint8_t*>(&value) + 8);
      break;
    default: {
      std::int32_t v = static_cast<std::int32_t>(value);
      s.ctype = SQL_C_SLONG;
      t.type = KVDB_TYPE_LONG;
      s.data.assign(reinterpret_cast<std::uint8_t*>(&v), reinterpret_cast<std::uint8_t*>(&v) + 4);
      break;
    }
  }
  store(s, t);
  a->found = r->truncated ? 0 : 1;
}

}  // namespace kvodb
