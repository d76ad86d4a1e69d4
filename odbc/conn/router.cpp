// The router of the ODBC interface, its string table, the ODBC environment,
// error mapping and the attribute answers.
#include <cstring>
#include <mutex>

#include "odbc/admin/odbadmin.h"
#include "odbc/catalog/odbcat.h"
#include "odbc/conn/odb.h"
#include "odbc/devtool/devtool.h"
#include "platform/res/resources.h"

namespace kvodb {
namespace {

const kvp::res::StringEntry kStrings[] = {
    {kMsgNoEnvironment, u"The ODBC environment could not be allocated."},
    {kMsgNoConnection, u"The allocation of the connection handle failed."},
    {kMsgNoRecord, u"The command extension block has not been allocated."},
    {kMsgInvalidHandle, u"An invalid ODBC handle was used."},
    {kMsgNoData, u"No data was found."},
    {kMsgUnknownRequest, u"The request %s is not supported by the ODBC interface."},
    {kMsgDriverError, u"SQLSTATE = %s"},
    {kMsgNoStatement, u"There is no statement to run."},
    {kMsgTruncated, u"A value was cut to fit its buffer."},
    {kMsgUnusable, u"The connection can no longer be used."},
    {kMsgBadHex, u"The binary value is not a hexadecimal text or its literal does not fit."},
};

}  // namespace
}  // namespace kvodb

KVP_RESOURCE_TABLES(kvodb::kStrings, sizeof kvodb::kStrings / sizeof kvodb::kStrings[0], nullptr, 0)

namespace kvodb {

std::u16string_view view(const char16_t* text) {
  if (!text) return {};
  std::size_t n = 0;
  while (text[n]) ++n;
  return {text, n};
}

std::u16string upper(std::u16string_view text) {
  std::u16string r(text);
  for (auto& ch : r)
    if (ch >= u'a' && ch <= u'z') ch = char16_t(ch - 32);
  return r;
}

// Folds a-z only, as upper does, without making the two upper-case copies:
// the ini readers compare every key of a section this way.
bool equals_nocase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x == y) continue;
    if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
    if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
    if (x != y) return false;
  }
  return true;
}

void copy_text(char16_t* out, std::size_t capacity, std::u16string_view text) {
  if (!out || capacity == 0) return;
  std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  if (n) std::memcpy(out, text.data(), n * 2);
  out[n] = 0;
}

bool parm_value(const char16_t* parms, std::u16string_view key, std::u16string& value) {
  std::u16string_view s = view(parms);
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == u' ' || s[i] == u',' || s[i] == u'\t')) ++i;
    std::size_t k = i;
    while (i < s.size() && s[i] != u'=' && s[i] != u',') ++i;
    std::u16string_view name = s.substr(k, i - k);
    while (!name.empty() && name.back() == u' ') name.remove_suffix(1);
    std::u16string v;
    if (i < s.size() && s[i] == u'=') {
      ++i;
      while (i < s.size() && s[i] == u' ') ++i;
      if (i < s.size() && (s[i] == u'\'' || s[i] == u'"')) {
        char16_t q = s[i++];
        while (i < s.size()) {
          if (s[i] == q) {
            if (i + 1 < s.size() && s[i + 1] == q) {
              v.push_back(q);
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          v.push_back(s[i++]);
        }
        while (i < s.size() && s[i] != u',') ++i;
      } else {
        while (i < s.size() && s[i] != u',') v.push_back(s[i++]);
        while (!v.empty() && v.back() == u' ') v.pop_back();
      }
    }
    if (!name.empty() && equals_nocase(name, key)) {
      value = v;
      return true;
    }
  }
  return false;
}

std::u16string message(std::uint32_t id) {
  return std::u16string(kvp::res::find_string(kvp::kernel::module_of(reinterpret_cast<const void*>(&message)), id));
}

void fail(KvDbRequest* request, std::uint32_t id, std::u16string_view argument) {
  request->status = KVDB_ERROR;
  request->sqlCode = KVDB_SQL_ERROR;
  std::u16string text = message(id);
  auto at = text.find(u"%s");
  if (at != std::u16string::npos) text.replace(at, 2, argument);
  copy_text(request->message, KVDB_MESSAGE_SIZE, text);
}

bool report(KvDbRequest* request, SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) {
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) return true;
  Connection* c = static_cast<Connection*>(request->connection);
  if (rc == SQL_NO_DATA) {
    request->status = KVDB_NO_DATA;
    request->sqlCode = KVDB_SQL_NOT_FOUND;
    copy_text(request->message, KVDB_MESSAGE_SIZE, message(kMsgNoData));
    return false;
  }
  if (rc == SQL_INVALID_HANDLE) {
    fail(request, kMsgInvalidHandle);
    return false;
  }
  char16_t state[6] = {};
  SQLINTEGER native = 0;
  std::u16string text;
  std::u16string body;
  if (handle && SQL_SUCCEEDED(diag_record(c, handleType, handle, state, &native, &text))) {
    std::u16string st(state, 5);
    body = message(kMsgDriverError);
    auto at = body.find(u"%s");
    if (at != std::u16string::npos) body.replace(at, 2, st);
    std::string n = std::to_string(native);
    body += u"\nNative error ";
    body.append(n.begin(), n.end());
    body += u"\n";
    body += text;
    if (c) std::memcpy(c->lastState, state, sizeof c->lastState);
    request->dbCode = native;
  } else {
    body = u"SQLSTATE = HY000";
  }
  request->status = KVDB_ERROR;
  request->sqlCode = KVDB_SQL_ERROR;
  copy_text(request->message, KVDB_MESSAGE_SIZE, body);
  return false;
}

std::int32_t odb_fetch_next(KvDbRequest* request, SQLHSTMT stmt) {
  SQLRETURN rc = SQLFetch(stmt);
  if (rc == SQL_SUCCESS) return 0;
  if (rc == SQL_NO_DATA) return 1;
  if (rc != SQL_SUCCESS_WITH_INFO) {
    report(request, rc, SQL_HANDLE_STMT, stmt);
    return KVDB_ERROR;
  }
  // The warning in the words of the error mapping; the row is good.
  std::int32_t dbCode = request->dbCode;
  report(request, SQL_ERROR, SQL_HANDLE_STMT, stmt);
  request->status = KVDB_OK;
  request->sqlCode = KVDB_SQL_OK;
  request->dbCode = dbCode;
  return 2;
}

namespace {
std::mutex gEnvLock;
SQLHENV gEnv = SQL_NULL_HENV;

struct EnvironmentOwner {
  ~EnvironmentOwner() { release_environment(); }
} gEnvOwner;
}  // namespace

void release_environment() {
  std::lock_guard<std::mutex> g(gEnvLock);
  if (gEnv) SQLFreeHandle(SQL_HANDLE_ENV, gEnv);
  gEnv = SQL_NULL_HENV;
}

SQLHENV environment() {
  std::lock_guard<std::mutex> g(gEnvLock);
  if (!gEnv) {
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return SQL_NULL_HENV;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    gEnv = env;
  }
  return gEnv;
}

Connection* connection_of(KvDbRequest* request) { return static_cast<Connection*>(request->connection); }

// Attribute and information answers: the connection parameters'
// (DisableBind) first, then the driver's own where it is asked, then the
// common table.
std::intptr_t attribute(KvDbRequest*, Connection* c, std::int32_t code, bool* known) {
  struct Answer {
    std::int32_t code;
    std::intptr_t value;
  };
  static const Answer kCommon[] = {
      {KVDB_REQ_BIND_MODE, 2},     // "?" markers
      {KVDB_REQ_BIND_STYLE, 2},
      // A procedure's parameters go as literals, as the host values of every
      // embedded statement do: the interface gives the run time no attribute
      // object, so the run time binds no parameter list (a "?" it wrote for
      // a procedure would reach the driver unbound).
      {297, 0},
      {378, 0},
      // Each cursor gets a block of its own (a copy, request 116): a
      // statement of its own on the transaction's connection, so that cursors
      // open at once each fetch their own rows and the statements run on the
      // transaction's block between two fetches leave the cursor alone.
      {KVDB_REQ_CURSOR_SEPARATE, 1},
      {KVDB_REQ_RP_CURSOR_ASK, 0},
      {KVDB_REQ_CURSOR_CONNECT, 0},
      {KVDB_REQ_POOL_ASK, 0},
      {KVDB_REQ_DESCRIBE_OUTPUT_ASK, 1},
      {KVDB_REQ_DESCRIBE_SEPARATE, 0},
      {KVDB_REQ_DESCRIBE_END, 0},
      {95, 0},                     // positioned statements
      {86, 0},
      {157, 0},                    // late column description
      {158, 1}, {159, 1}, {163, 1},  // fetch first, prior, last
      {169, 32767},                // longest text
      {221, 0},                    // decimals need DecimalString
      {250, 0},                    // numeric conversion
      {275, 0},                    // caller-described result columns
      {277, 0},                    // blob columns need their own connection
      {289, 1},                    // timestamp values are quoted
      {290, 0},
      {382, 1},                    // timestamp compared with "="
      {391, 1},                    // an empty blob may be written
      {392, 0},                    // binding rule
      {393, 0},                    // extra numeric type
      {394, 0},                    // comment removal option
  };
  if (code == KVDB_REQ_AUTOCOMMIT_ASK && c && c->dbc) {
    // The connection's own state: started transactions turn it off.
    SQLULEN mode = SQL_AUTOCOMMIT_OFF;
    *known = SQL_SUCCEEDED(SQLGetConnectAttrW(c->dbc, SQL_ATTR_AUTOCOMMIT, &mode, 0, nullptr));
    return *known && mode == SQL_AUTOCOMMIT_ON ? 1 : 0;
  }
  auto it = c ? c->overrides.find(code) : decltype(c->overrides.end()){};
  if (c && it != c->overrides.end()) {
    *known = true;
    return it->second;
  }
  if (code == KVDB_REQ_RPC_CAPS) {
    // Procedure calls where the driver offers them: the interface's call
    // is the driver's call escape.
    if (c && c->procedureCalls < 0 && c->dbc) {
      std::u16string offered;
      c->procedureCalls = SQL_SUCCEEDED(info_text(c, SQL_PROCEDURES, &offered)) && offered == u"Y" ? 1 : 0;
    }
    *known = true;
    return c && c->procedureCalls > 0 ? 1 : 0;
  }
  for (const auto& a : kCommon)
    if (a.code == code) {
      *known = true;
      return a.value;
    }
  *known = false;
  return 0;
}

namespace {

void dispatch(KvDbRequest* r) {
  const std::int32_t code = r->opCode;
  // The requests of the run time's FETCH, row after row, are told apart by
  // tests before the others: the switch's jump table below is out of the
  // cache again by the next row, after the driver's work for this one.
  if (code == KVDB_REQ_RUNTIME_FETCH || code == KVDB_REQ_BIND_SELECT || code == KVDB_REQ_ROWS) {
    Connection* c = connection_of(r);
    if (!c) return fail(r, kMsgNoRecord);
    if (code == KVDB_REQ_RUNTIME_FETCH) return fetch(r, c, SQL_FETCH_NEXT, true);
    if (code == KVDB_REQ_BIND_SELECT) return bind_select(r, c);
    return rows(r, c);
  }
  if (code == KVDB_REQ_LOGIN) {
    login(r);
    return;
  }
  if (code == KVDB_REQ_TERMINATE) {
    terminate(r);
    return;
  }
  if (code == KVDB_REQ_COPY_BLOCK) return copy_block(r);
  // Data sources need no connection.
  if (code == 234) return odb_list_data_sources(r);
  if (code == 227) return odb_select_data_source(r);
  if (code == 235) return odb_config_data_source(r);
  Connection* c = connection_of(r);
  if (!c) {
    fail(r, kMsgNoRecord);
    return;
  }
  switch (code) {
    case KVDB_REQ_CONNECT:
      return;  // the log-in made the connection
    case KVDB_REQ_CURSOR_LOGIN:
      return;  // a cursor's own log-in needs nothing more
    case KVDB_REQ_DISCONNECT:
      return disconnect(r, c);
    case KVDB_REQ_COMMIT:
    case KVDB_REQ_ROLLBACK:
    case KVDB_REQ_START_TRAN:
      return transaction(r, c, code);
    case KVDB_REQ_FILL_USER:
      return fill_user(r, c);
    case KVDB_REQ_CONN_USABLE:
      return connection_usable(r, c);
    case KVDB_REQ_PREPARE:
    case KVDB_REQ_DESCRIBE_PREPARE:
    case KVDB_REQ_DIRECT_PREPARE:
      return prepare(r, c, false);
    case KVDB_REQ_PREPARE_PARMS:
      return prepare(r, c, true);
    case KVDB_REQ_DIRECT_BIND:
      return bind_parms(r, c);
    case KVDB_REQ_PROC_PREPARE:
      return proc_prepare(r, c);
    case KVDB_REQ_DESCRIBE:
    case KVDB_REQ_DESCRIBE_OUTPUT:
      return describe(r, c);
    case KVDB_REQ_BIND:
      return bind_columns(r, c);
    case KVDB_REQ_EXECUTE:
    case KVDB_REQ_EXECUTE_PREPARED:
    case KVDB_REQ_DIRECT_EXECUTE:
      return execute(r, c);
    case KVDB_REQ_RUNTIME_EXECUTE:
      return execute_direct(r, c);
    case KVDB_REQ_FETCH_NEXT:
      return fetch(r, c, SQL_FETCH_NEXT, false);
    case KVDB_REQ_RUNTIME_FETCH:
      return fetch(r, c, SQL_FETCH_NEXT, true);
    case KVDB_REQ_FETCH_FIRST:
      return fetch(r, c, SQL_FETCH_FIRST, c->vmColumns != nullptr);
    case KVDB_REQ_FETCH_PREV:
      return fetch(r, c, SQL_FETCH_PRIOR, c->vmColumns != nullptr);
    case KVDB_REQ_FETCH_LAST:
      return fetch(r, c, SQL_FETCH_LAST, c->vmColumns != nullptr);
    case KVDB_REQ_ROWS:
      return rows(r, c);
    case KVDB_REQ_CANCEL:
      return cancel(r, c);
    case KVDB_REQ_DIRECT_RELEASE:
      return release(r, c);
    case KVDB_REQ_SELECT_ITEMS:
      return select_items(r, c);
    case KVDB_REQ_SELECT_INFO:
      return select_info(r, c);
    case KVDB_REQ_BIND_SELECT:
      return bind_select(r, c);
    case KVDB_REQ_DATE_STRING:
      return date_string(r, c);
    case KVDB_REQ_DECIMAL_STRING:
    case KVDB_REQ_NUMERIC_STRING:
      return;  // the texts already are in the form ODBC drivers take
    case KVDB_REQ_READ_BLOB:
      return read_blob(r, c);
    case KVDB_REQ_WRITE_BLOB:
      return write_blob(r, c);
    case KVDB_REQ_RPC_CAPS:
      return rpc_caps(r, c);
    case KVDB_REQ_RPC_CALL:
      return rpc_call(r, c);
    case KVDB_REQ_GET_IDENTITY:
      return identity(r, c);
    case KVDB_REQ_GET_TIMESTAMP:
      return;  // answer 0: no timestamp of its own
    case KVDB_REQ_DB_HANDLE:
      return db_handle(r, c);
    case KVDB_REQ_POOL_REACTIVATE:
      return pool_reactivate(r, c);
    case KVDB_REQ_POOL_RETURN:
      return pool_return(r, c);
    case KVDB_REQ_NEW_DBPARM:
      return apply_parms(r, c);
    case KVDB_REQ_ATTRIBUTE: {
      bool known = false;
      std::intptr_t value = attribute(r, c, r->attrArgument, &known);
      if (known) {
        r->answer = value;
        return;
      }
      std::string n = std::to_string(r->attrArgument);
      return fail(r, kMsgUnknownRequest, std::u16string(n.begin(), n.end()));
    }
    case KVDB_REQ_HEX_LITERAL:
      return hex_literal(r, c);
    default:
      break;
  }
  if (odb_dispatch_more(r, c)) return;
  if (odb_dispatch_admin(r, c)) return;
  if (odb_dispatch_devtool(r, c)) return;
  bool known = false;
  std::intptr_t value = attribute(r, c, code, &known);
  if (known) {
    r->answer = value;
    return;
  }
  std::string n = std::to_string(code);
  fail(r, kMsgUnknownRequest, std::u16string(n.begin(), n.end()));
}

}  // namespace
}  // namespace kvodb

extern "C" KVODB_API void KV_DB_Rout(KvDbRequest* request) {
  if (!request) return;
  request->truncated = 0;
  if (request->opCode != KVDB_REQ_DIRECT_RELEASE && request->opCode != 247) {
    request->status = KVDB_OK;
    request->sqlCode = KVDB_SQL_OK;
    // The handle request keeps the caller's preset for kinds it does not know.
    if (request->opCode != KVDB_REQ_DB_HANDLE) request->answer = 0;
    request->message[0] = 0;
  }
  try {
    kvodb::dispatch(request);
  } catch (...) {
    request->status = KVDB_ERROR;
    request->sqlCode = KVDB_SQL_ERROR;
    kvodb::copy_text(request->message, KVDB_MESSAGE_SIZE, u"Internal error of the ODBC interface.");
  }
}
