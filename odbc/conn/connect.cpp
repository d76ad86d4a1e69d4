// Log-in, disconnect and transactions of the ODBC interface.
#include <cstring>

#include "odbc/catalog/odbcat.h"
#include "odbc/conn/odb.h"
#include "platform/kernel/kernel.h"

namespace kvodb {
namespace {

bool has_key(std::u16string_view connect, std::u16string_view key) {
  std::u16string u = upper(connect);
  std::u16string k = upper(key) + u"=";
  std::size_t at = 0;
  while ((at = u.find(k, at)) != std::u16string::npos) {
    if (at == 0 || u[at - 1] == u';' || u[at - 1] == u' ') return true;
    ++at;
  }
  return false;
}

// A value put into a connect string: braced when it holds a separator.
std::u16string connect_value(std::u16string_view v) {
  if (v.find_first_of(u";{}= ") == std::u16string_view::npos) return std::u16string(v);
  std::u16string r = u"{";
  for (char16_t ch : v) {
    r.push_back(ch);
    if (ch == u'}') r.push_back(u'}');
  }
  r.push_back(u'}');
  return r;
}

}  // namespace

std::int32_t dbms_kind(std::u16string_view name) {
  std::u16string n = upper(name);
  auto has = [&](std::u16string_view w) { return n.find(w) != std::u16string::npos; };
  if (has(u"SQL SERVER") && !has(u"MICROSOFT")) return kDbmsServerFamily;
  if (has(u"CORVID") || has(u"PELLUCID SQL")) return kDbmsEmbedded;
  if (has(u"ORACLE")) return kDbmsOracle;
  if (has(u"MICROSOFT SQL SERVER")) return kDbmsMsSql;
  if (has(u"DB2")) return kDbmsDb2;
  if (has(u"INFORMIX")) return kDbmsInformix;
  if (has(u"ACCESS")) return kDbmsAccess;
  if (has(u"MYSQL")) return kDbmsMySql;
  if (has(u"INGRES")) return kDbmsIngres;
  if (has(u"LOTUS NOTES")) return kDbmsLotusNotes;
  if (has(u"SQLITE")) return kDbmsSqlite;
  if (has(u"POSTGRES")) return kDbmsPostgres;
  if (has(u"MARIADB")) return kDbmsMariaDb;
  return kDbmsOther;
}

void login(KvDbRequest* r) {
  if (r->connection) terminate(r);
  SQLHENV env = environment();
  if (!env) return fail(r, kMsgNoEnvironment);
  auto* c = new Connection;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &c->dbc))) {
    delete c;
    return fail(r, kMsgNoConnection);
  }
  r->connection = c;

  // The connect string: the connection parameter ConnectString, or the
  // server as a data-source name; the log-in id and password are added
  // unless the string has its own.
  std::u16string connect;
  if (!parm_value(r->dbParm, u"ConnectString", connect)) {
    std::u16string_view server = view(r->serverName);
    if (!server.empty()) connect = u"DSN=" + connect_value(server);
  }
  if (!view(r->logId).empty() && !has_key(connect, u"UID")) connect += u";UID=" + connect_value(view(r->logId));
  if (!view(r->logPass).empty() && !has_key(connect, u"PWD")) connect += u";PWD=" + connect_value(view(r->logPass));

  apply_parms(r, c);

  connect.reserve(connect.size() + 40);  // the options below go in without a copy of the password
  auto driver_connect = [&] {
    return SQLDriverConnectW(c->dbc, nullptr, reinterpret_cast<SQLWCHAR*>(connect.data()), SQL_NTS, nullptr, 0,
                             nullptr, SQL_DRIVER_NOPROMPT);
  };
  SQLRETURN rc = driver_connect();
  std::u16string text;
  if (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(info_text(c, SQL_DBMS_NAME, &text))) c->dbmsName = text;
  c->kind = dbms_kind(c->dbmsName);
  if (SQL_SUCCEEDED(rc) && c->kind == kDbmsMariaDb) {
    // MariaDB's driver is connected again through its 8-bit call, its texts
    // in UTF-8 (its wide calls take a text's UTF-8 length for its count of
    // characters and read past the text), and counting the rows an UPDATE
    // found (option bit 2) rather than those it changed, as the updater's
    // check of one row a statement needs.
    SQLDisconnect(c->dbc);
    if (!has_key(connect, u"OPTION")) connect += u";OPTION=2";
    if (!has_key(connect, u"CHARSET")) connect += u";CHARSET=utf8mb4";
    std::string bytes = kvp::text::to_utf8(connect);
    rc = SQLDriverConnect(c->dbc, nullptr, reinterpret_cast<SQLCHAR*>(bytes.data()), SQL_NTS, nullptr, 0, nullptr,
                          SQL_DRIVER_NOPROMPT);
    std::fill(bytes.begin(), bytes.end(), '\0');
  }
  // The connect string holds the password: it is not kept anywhere.
  std::fill(connect.begin(), connect.end(), u'\0');
  if (!report(r, rc, SQL_HANDLE_DBC, c->dbc)) {
    if (r->status == KVDB_NO_DATA) fail(r, kMsgNoConnection);
    return;
  }
  c->connected = true;
  r->connected = 1;
  r->nativeHandle = c->dbc;
  choose_text_path(c);
  if (c->kind == kDbmsMariaDb) {
    c->narrow = true;
    c->utf8Parameters = true;
    // Text literals as standard SQL writes them: a backslash is a letter,
    // not an escape, so that the literals the system makes keep their text.
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st))) {
      exec_direct_text(c, st, u"SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')");
      SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
  }
  if (c->kind == kDbmsPostgres) {
    // The same on a PostgreSQL server set to take backslash escapes in text
    // literals: a value's backslash before a quote would end its literal
    // early, and the binary literals ('\x...') would mean other bytes.
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st))) {
      exec_direct_text(c, st, u"SET standard_conforming_strings = on");
      SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
  }
  text.clear();
  if (SQL_SUCCEEDED(info_text(c, SQL_IDENTIFIER_QUOTE_CHAR, &text)) && !text.empty() && text[0] != u' ')
    r->quoteChar = text[0];
  odb_connection_setup(r, c);
}

void copy_block(KvDbRequest* r) {
  if (r->connection) terminate(r);
  auto* source = reinterpret_cast<KvDbRequest*>(r->input1);
  Connection* from = source ? connection_of(source) : nullptr;
  if (!from || !from->connected) return fail(r, kMsgNoConnection);
  auto* c = new Connection;
  c->dbc = from->dbc;
  c->borrowed = true;
  c->connected = true;
  c->narrow = from->narrow;
  c->utf8Parameters = from->utf8Parameters;
  c->kind = from->kind;
  c->dbmsName = from->dbmsName;
  c->overrides = from->overrides;
  c->procedureCalls = from->procedureCalls;
  c->odbcLevel = from->odbcLevel;
  r->connection = c;
  r->connected = 1;
  r->nativeHandle = c->dbc;
  // What the statements on the copy take from their block: the quoting, the
  // owning session and its event callback (the preview of each statement).
  r->quoteChar = source->quoteChar;
  r->quoteStyle = source->quoteStyle;
  r->decimalSeparator = source->decimalSeparator;
  r->session = source->session;
  r->eventHook = source->eventHook;
}

void disconnect(KvDbRequest* r, Connection* c) {
  free_stmt(c);
  if (c->connected && !c->borrowed) {
    SQLRETURN rc = SQLDisconnect(c->dbc);
    if (rc == SQL_ERROR) {
      // An open transaction keeps some drivers connected: end it first.
      SQLEndTran(SQL_HANDLE_DBC, c->dbc, SQL_ROLLBACK);
      rc = SQLDisconnect(c->dbc);
    }
    report(r, rc, SQL_HANDLE_DBC, c->dbc);
  }
  c->connected = false;
  r->connected = 0;
}

void terminate(KvDbRequest* r) {
  Connection* c = connection_of(r);
  if (!c) return;
  free_stmt(c);
  if (c->borrowed) c->dbc = SQL_NULL_HDBC;
  if (c->connected && c->dbc) {
    SQLEndTran(SQL_HANDLE_DBC, c->dbc, SQL_ROLLBACK);
    SQLDisconnect(c->dbc);
  }
  if (c->dbc) SQLFreeHandle(SQL_HANDLE_DBC, c->dbc);
  delete c;
  r->connection = nullptr;
  r->connected = 0;
  r->nativeHandle = nullptr;
}

void transaction(KvDbRequest* r, Connection* c, std::int32_t code) {
  if (code == KVDB_REQ_START_TRAN) {
    report(r,
           SQLSetConnectAttrW(c->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
           SQL_HANDLE_DBC, c->dbc);
    return;
  }
  // The end of a unit of work closes the statement's cursor; automatic
  // commit holds again until the next start.
  if (c->stmt) SQLFreeStmt(c->stmt, SQL_CLOSE);
  c->executed = false;
  SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, c->dbc, code == KVDB_REQ_COMMIT ? SQL_COMMIT : SQL_ROLLBACK);
  if (!report(r, rc, SQL_HANDLE_DBC, c->dbc)) return;
  report(r, SQLSetConnectAttrW(c->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
         SQL_HANDLE_DBC, c->dbc);
}

void fill_user(KvDbRequest* r, Connection* c) {
  if (!view(r->userId).empty()) return;
  std::u16string name;
  if (!SQL_SUCCEEDED(info_text(c, SQL_USER_NAME, &name)) || name.empty()) return;
  auto* copy = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(name.size() * 2 + 2), r->pool));
  if (!copy) return;
  copy_text(copy, name.size() + 1, name);
  if (r->userId) kvstg_fee(r->storage, r->userId);
  r->userId = copy;
}

void apply_parms(KvDbRequest* r, Connection* c) {
  // DisableBind: statements carry their values as literals.
  std::u16string value;
  if (parm_value(r->dbParm, u"DisableBind", value) && value != u"0") {
    c->overrides[KVDB_REQ_BIND_MODE] = 0;
    c->overrides[KVDB_REQ_BIND_STYLE] = 0;
    c->overrides[297] = 0;
  } else {
    c->overrides.erase(KVDB_REQ_BIND_MODE);
    c->overrides.erase(KVDB_REQ_BIND_STYLE);
    c->overrides.erase(297);
  }
}

void db_handle(KvDbRequest* r, Connection* c) {
  switch (r->handleKind) {
    case KVDB_HANDLE_CONNECTION:
      r->answer = reinterpret_cast<std::intptr_t>(c->dbc);
      break;
    case KVDB_HANDLE_ENVIRONMENT:
      r->answer = reinterpret_cast<std::intptr_t>(environment());
      break;
    case KVDB_HANDLE_STATEMENT:
      r->answer = reinterpret_cast<std::intptr_t>(c->stmt);
      break;
    default:
      break;  // the caller's preset stands
  }
}

void pool_reactivate(KvDbRequest* r, Connection* c) {
  connection_usable(r, c);
  if (r->answer) {
    r->answer = 0;
    return;
  }
  fail(r, kMsgUnusable);
  r->answer = KVDB_ERROR;
}

void pool_return(KvDbRequest* r, Connection* c) {
  // The next user of the connection starts with no open unit of work.
  free_stmt(c);
  if (c->connected) {
    SQLEndTran(SQL_HANDLE_DBC, c->dbc, SQL_ROLLBACK);
    SQLSetConnectAttrW(c->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  }
  r->answer = 0;
}

void connection_usable(KvDbRequest* r, Connection* c) {
  // A failure of the connection itself (SQLSTATE class 08) leaves it unusable.
  r->answer = (c->connected && !(c->lastState[0] == u'0' && c->lastState[1] == u'8')) ? 1 : 0;
}

}  // namespace kvodb
