// The privileges one grantee holds on one table: through the driver's
// catalog functions, or through the system tables of the embedded database,
// which also knows the grantee's groups.
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "odbc/admin/odbadmin.h"
#include "platform/ui/input.h"

namespace kvodb {
namespace {

// Owns one statement handle and frees it when the scope ends, so the early returns below need no
// cleanup of their own. The handle stays null until SQLAllocHandle fills it, and a null one is not
// freed. In "return report(...), rc" the report runs before the destructor, while the handle can
// still give its diagnostics.
struct Stmt {
  SQLHSTMT h = SQL_NULL_HSTMT;
  ~Stmt() {
    if (h) SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
};

// An empty name becomes a null pointer, which an ODBC catalog function reads as no restriction.
// The pointer leads into s, so s must outlive the call that uses it.
SQLWCHAR* arg(std::u16string& s) { return s.empty() ? nullptr : reinterpret_cast<SQLWCHAR*>(s.data()); }
// Goes with arg() for the same string: 0 beside the null pointer, otherwise SQL_NTS, which relies
// on the terminating zero of the string.
SQLSMALLINT arg_len(const std::u16string& s) { return s.empty() ? 0 : SQL_NTS; }

// Matches whole upper-case words only. Other words give -1, so a caller must test the result
// before it uses it as an index.
std::int32_t privilege_of(std::u16string_view word) {
  static const struct {
    const char16_t* name;
    std::int32_t privilege;
  } kWords[] = {{u"ALTER", kPrivAlter},   {u"DELETE", kPrivDelete}, {u"INSERT", kPrivInsert},
                {u"REFERENCES", kPrivReferences}, {u"SELECT", kPrivSelect}, {u"UPDATE", kPrivUpdate}};
  for (auto& w : kWords)
    if (word == w.name) return w.privilege;
  return -1;
}

// Compares names exactly, case included, and returns null when the column is not listed. The
// position of the walk is not held by the caller, since shlist_get_next takes only the list, so
// this must not be called from inside another walk over the same list.
OdbColumnPrivilegeEntry* column_named(shlist* columns, std::u16string_view name) {
  for (void* e = columns ? shlist_get_first(columns) : nullptr; e; e = shlist_get_next(columns)) {
    auto* c = static_cast<OdbColumnPrivilegeEntry*>(e);
    if (view(c->name) == name) return c;
  }
  return nullptr;
}

// Doubles each single quote so that the value can stand inside a quoted SQL string: O'Hara becomes
// O''Hara. The surrounding quotes are left to the caller.
std::u16string literal(std::u16string_view v) {
  std::u16string out;
  for (char16_t ch : v) {
    out.push_back(ch);
    if (ch == u'\'') out.push_back(ch);
  }
  return out;
}

std::u16string number(std::int32_t n) {
  std::string t = std::to_string(n);
  return std::u16string(t.begin(), t.end());
}

// The ids 3 and 7 give "3, 7". An empty vector gives empty text, which would turn the condition
// into "IN ()" and break the query, so callers must pass at least one id.
std::u16string id_list(const std::vector<std::int16_t>& ids) {
  std::u16string out;
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? u", " : u"") + number(ids[i]);
  return out;
}

// A one-column query of 16-bit ids.
SQLRETURN ids_of(KvDbRequest* r, Connection* c, const std::u16string& query, std::vector<std::int16_t>* out) {
  Stmt st;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h);
  // With no statement handle to ask, the diagnostics are read from the connection; the later
  // failures have a statement and use that.
  if (!SQL_SUCCEEDED(rc)) return report(r, rc, SQL_HANDLE_DBC, c->dbc), rc;
  if (!SQL_SUCCEEDED(rc = exec_direct_text(c, st.h, query))) return report(r, rc, SQL_HANDLE_STMT, st.h), rc;
  SQLSMALLINT id = 0;
  SQLLEN ind = 0;
  if (!SQL_SUCCEEDED(rc = SQLBindCol(st.h, 1, SQL_C_SSHORT, &id, 0, &ind))) return rc;
  for (;;) {
    rc = SQLFetch(st.h);
    if (rc == SQL_NO_DATA) return SQL_SUCCESS;
    if (!SQL_SUCCEEDED(rc)) return report(r, rc, SQL_HANDLE_STMT, st.h), rc;
    // A NULL leaves the bound buffer unwritten, so the indicator decides. Without this test the id
    // of the row before would be added again.
    out->push_back(ind == SQL_NULL_DATA ? -1 : id);
  }
}

// Takes the first row and drops the rest. Finding no row is not an error: the call succeeds with
// -1 in *id, and a caller that checks only the return code carries on with -1.
SQLRETURN one_id(KvDbRequest* r, Connection* c, const std::u16string& query, std::int16_t* id) {
  std::vector<std::int16_t> ids;
  SQLRETURN rc = ids_of(r, c, query, &ids);
  *id = ids.empty() ? -1 : ids.front();
  return rc;
}

// The "Y" columns of the table-permission query: select, insert, delete,
// update, alter, references.
SQLRETURN table_permissions(KvDbRequest* r, Connection* c, const std::u16string& query, OdbAdminDialogRecord* record, bool inherited) {
  // Turns the position of a result column into a privilege index. It must keep the order of the
  // select list in odb_read_privileges_catalog, or the flags land on the wrong privileges.
  static const std::int32_t kOrder[6] = {kPrivSelect, kPrivInsert, kPrivDelete, kPrivUpdate, kPrivAlter, kPrivReferences};
  Stmt st;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h);
  if (!SQL_SUCCEEDED(rc)) return report(r, rc, SQL_HANDLE_DBC, c->dbc), rc;
  if (!SQL_SUCCEEDED(rc = exec_direct_text(c, st.h, query))) return report(r, rc, SQL_HANDLE_STMT, st.h), rc;
  // Room for one character and its terminator per flag. SQLBindCol takes the buffer size in bytes,
  // hence the sizeof.
  SQLWCHAR flags[6][2] = {};
  SQLLEN ind[6] = {};
  for (SQLUSMALLINT k = 0; k < 6; ++k)
    if (!SQL_SUCCEEDED(rc = SQLBindCol(st.h, static_cast<SQLUSMALLINT>(k + 1), SQL_C_WCHAR, flags[k], sizeof flags[k], &ind[k])))
      return rc;
  for (;;) {
    rc = SQLFetch(st.h);
    if (rc == SQL_NO_DATA) return SQL_SUCCESS;
    if (!SQL_SUCCEEDED(rc)) return report(r, rc, SQL_HANDLE_STMT, st.h), rc;
    // Rows add up: a "Y" in one row is enough, and nothing here takes a privilege away, so a user
    // in two groups gets the union of both.
    for (int k = 0; k < 6; ++k)
      if (ind[k] != SQL_NULL_DATA && flags[k][0] == u'Y') {
        // Privilege p owns words 2p and 2p + 1: held, and held through a group. For p = 3 these
        // are words 6 and 7.
        record->privileges[2 * kOrder[k]] = 1;
        if (inherited) record->privileges[2 * kOrder[k] + 1] = 1;
      }
  }
}

// Expects a query whose first column is a column name, one row for each column the grantee may
// update.
SQLRETURN column_permissions(KvDbRequest* r, Connection* c, const std::u16string& query, OdbAdminDialogRecord* record, bool inherited) {
  Stmt st;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h);
  if (!SQL_SUCCEEDED(rc)) return report(r, rc, SQL_HANDLE_DBC, c->dbc), rc;
  if (!SQL_SUCCEEDED(rc = exec_direct_text(c, st.h, query))) return report(r, rc, SQL_HANDLE_STMT, st.h), rc;
  SQLWCHAR name[256] = {};
  SQLLEN ind = 0;
  if (!SQL_SUCCEEDED(rc = SQLBindCol(st.h, 1, SQL_C_WCHAR, name, sizeof name, &ind))) return rc;
  for (;;) {
    rc = SQLFetch(st.h);
    if (rc == SQL_NO_DATA) return SQL_SUCCESS;
    if (!SQL_SUCCEEDED(rc)) return report(r, rc, SQL_HANDLE_STMT, st.h), rc;
    if (ind == SQL_NULL_DATA) continue;
    OdbColumnPrivilegeEntry* entry = column_named(record->list, view(reinterpret_cast<const char16_t*>(name)));
    // Skipping comes before the table's update word is set, so that word is set here only together
    // with a listed column.
    if (!entry) continue;
    record->privileges[2 * kPrivUpdate] = 1;
    // Words 2 and 9 are the initial and the wanted update. Setting both keeps them equal, which
    // Apply reads as no change.
    entry->words[2] = entry->words[9] = 1;
    if (inherited) record->privileges[2 * kPrivUpdate + 1] = entry->words[3] = 1;
  }
}

}  // namespace

// Only the first dot splits: "ann.orders" gives ann and orders, "a.b.c" gives a and "b.c", and
// plain "orders" gets the request's user as owner.
void odb_split_table(KvDbRequest* r, std::u16string_view text, std::u16string* owner, std::u16string* table) {
  std::size_t dot = text.find(u'.');
  if (dot == std::u16string_view::npos) {
    *owner = view(r->userId);
    *table = text;
  } else {
    *owner = text.substr(0, dot);
    *table = text.substr(dot + 1);
  }
  // Comes last so that it also drops an owner written in the text.
  if (!odb_table_owner_usage(r)) owner->clear();
}

// Reads the table privileges and then, if the record has a column list, the column privileges.
// Neither catalog function takes a grantee, so the rows of other grantees come back too and are
// filtered out here. This route never marks a privilege as inherited.
SQLRETURN odb_read_privileges_odbc(KvDbRequest* r, std::u16string_view owner, std::u16string_view table,
                                   std::u16string_view grantee, OdbAdminDialogRecord* record) {
  Connection* c = connection_of(r);
  if (!c) return SQL_ERROR;
  // SQLTablePrivileges treats owner and table as search patterns, in which an underscore matches
  // any character: unescaped, ORDER_A would also bring the rows of ORDERXA.
  std::u16string escapedOwner = owner.empty() ? std::u16string() : odb_escape_pattern(r, owner);
  std::u16string escapedTable = odb_escape_pattern(r, table);
  SQLRETURN rc;
  {
    // The inner scope frees this statement before the column query allocates its own; some drivers
    // allow only one active statement on a connection.
    Stmt st;
    if (!SQL_SUCCEEDED(rc = SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h))) return rc;
    if (!SQL_SUCCEEDED(rc = SQLTablePrivilegesW(st.h, nullptr, 0, arg(escapedOwner), arg_len(escapedOwner),
                                                 arg(escapedTable), arg_len(escapedTable))))
      return report(r, rc, SQL_HANDLE_STMT, st.h), rc;
    SQLWCHAR who[255] = {}, what[255] = {};
    SQLLEN whoInd = 0, whatInd = 0;
    SQLBindCol(st.h, 5, SQL_C_WCHAR, who, sizeof who, &whoInd);
    SQLBindCol(st.h, 6, SQL_C_WCHAR, what, sizeof what, &whatInd);
    // Here -1 means that the privilege was not reported as held, so Apply has nothing to revoke
    // for it. The reset waits until the driver has accepted the call; an earlier failure leaves
    // the words as the caller set them.
    for (std::int16_t& w : record->privileges) w = -1;
    for (;;) {
      rc = SQLFetch(st.h);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) return report(r, rc, SQL_HANDLE_STMT, st.h), rc;
      if (whoInd == SQL_NULL_DATA || whatInd == SQL_NULL_DATA) continue;
      if (view(reinterpret_cast<const char16_t*>(who)) != grantee) continue;
      std::int32_t p = privilege_of(view(reinterpret_cast<const char16_t*>(what)));
      if (p >= 0) record->privileges[2 * p] = 1;
    }
  }
  if (!record->list) return SQL_SUCCESS;
  Stmt st;
  if (!SQL_SUCCEEDED(rc = SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h))) return rc;
  // SQLColumnPrivileges takes owner and table as plain names, so an escape character would count
  // as part of the name.
  std::u16string plainOwner(owner), plainTable(table);
  if (!SQL_SUCCEEDED(rc = SQLColumnPrivilegesW(st.h, nullptr, 0, arg(plainOwner), arg_len(plainOwner), arg(plainTable),
                                                arg_len(plainTable), nullptr, 0)))
    return report(r, rc, SQL_HANDLE_STMT, st.h), rc;
  SQLWCHAR column[255] = {}, who[255] = {}, what[255] = {};
  SQLLEN ind[3] = {};
  SQLBindCol(st.h, 4, SQL_C_WCHAR, column, sizeof column, &ind[0]);
  SQLBindCol(st.h, 6, SQL_C_WCHAR, who, sizeof who, &ind[1]);
  SQLBindCol(st.h, 7, SQL_C_WCHAR, what, sizeof what, &ind[2]);
  for (;;) {
    rc = SQLFetch(st.h);
    if (rc == SQL_NO_DATA) return SQL_SUCCESS;
    if (!SQL_SUCCEEDED(rc)) return report(r, rc, SQL_HANDLE_STMT, st.h), rc;
    if (ind[0] == SQL_NULL_DATA || ind[1] == SQL_NULL_DATA || ind[2] == SQL_NULL_DATA) continue;
    if (view(reinterpret_cast<const char16_t*>(who)) != grantee) continue;
    OdbColumnPrivilegeEntry* entry = column_named(record->list, view(reinterpret_cast<const char16_t*>(column)));
    if (!entry) continue;
    std::u16string_view p = view(reinterpret_cast<const char16_t*>(what));
    // Each privilege has two words in the entry, for update the initial and the wanted one. UPDATE
    // also sets the table's word, so a single updatable column is enough to show the Update box
    // checked.
    if (p == u"INSERT") entry->words[0] = entry->words[8] = 1;
    else if (p == u"REFERENCES") entry->words[6] = entry->words[11] = 1;
    else if (p == u"SELECT") entry->words[4] = entry->words[10] = 1;
    else if (p == u"UPDATE") record->privileges[2 * kPrivUpdate] = 1, entry->words[2] = entry->words[9] = 1;
  }
}

// Climbs the group membership one level per pass and appends what it finds to ids. If user 10 is
// in group 20, 20 in 30 and 30 in 40, the passes add 20, 30 and 40; three levels is the limit.
SQLRETURN odb_collect_user_groups(KvDbRequest* r, std::vector<std::int16_t>* ids, std::int16_t user) {
  Connection* c = connection_of(r);
  if (!c) return SQL_ERROR;
  std::vector<std::int16_t> members{user};
  for (int pass = 0; pass < 3; ++pass) {
    // Excluding the user and the groups already found keeps a membership cycle from adding the
    // same groups again in later passes.
    std::vector<std::int16_t> known{user};
    known.insert(known.end(), ids->begin(), ids->end());
    std::vector<std::int16_t> found;
    SQLRETURN rc = ids_of(r, c,
                          u"SELECT group_id from sys.sysgroup where group_member IN (" + id_list(members) +
                              u") and group_id NOT IN ( " + id_list(known) + u")",
                          &found);
    if (!SQL_SUCCEEDED(rc)) return rc;
    ids->insert(ids->end(), found.begin(), found.end());
    if (found.empty()) break;
    members = found;
  }
  return SQL_SUCCESS;
}

// Turns the names into ids, reads the rows granted to the grantee directly, then those of the
// grantee's groups, marking the latter as inherited. The second reading only adds to the first.
SQLRETURN odb_read_privileges_catalog(KvDbRequest* r, std::u16string_view owner, std::u16string_view table,
                                      std::u16string_view grantee, OdbAdminDialogRecord* record) {
  Connection* c = connection_of(r);
  if (!c) return SQL_ERROR;
  const std::u16string userQuery = u"SELECT user_id from sys.sysuserperms where user_name = '";
  std::int16_t granteeId = -1, ownerId = -1, tableId = -1;
  SQLRETURN rc = one_id(r, c, userQuery + literal(grantee) + u"'", &granteeId);
  if (!SQL_SUCCEEDED(rc)) return rc;
  if (!owner.empty() && owner != grantee) {
    if (!SQL_SUCCEEDED(rc = one_id(r, c, userQuery + literal(owner) + u"'", &ownerId))) return rc;
  } else {
    ownerId = granteeId;
  }
  // Different creators may own tables of the same name, so the creator's id is part of the
  // condition.
  if (!SQL_SUCCEEDED(rc = one_id(r, c, u"SELECT table_id from sys.systable where table_name = '" + literal(table) +
                                         u"' and creator = " + number(ownerId),
                                 &tableId)))
    return rc;
  for (std::int16_t& w : record->privileges) w = -1;
  const std::u16string tableQuery = u"SELECT selectauth, insertauth, deleteauth, updateauth, alterauth, referenceauth "
                                    u"from sys.systableperm where stable_id = " + number(tableId);
  const std::u16string columnQuery =
      u"SELECT column_name from sys.syscolperm a, sys.syscolumn b where a.table_id = " + number(tableId);
  // Both ids are joined so that a column name comes from the same table as its permission row.
  const std::u16string columnJoin = u" and a.column_id = b.column_id and a.table_id = b.table_id";
  if (!SQL_SUCCEEDED(rc = table_permissions(r, c, tableQuery + u" and grantee = " + number(granteeId), record, false)))
    return rc;
  if (record->list &&
      !SQL_SUCCEEDED(rc = column_permissions(r, c, columnQuery + u"  and grantee = " + number(granteeId) + columnJoin,
                                             record, false)))
    return rc;
  std::vector<std::int16_t> groups;
  if (!SQL_SUCCEEDED(rc = odb_collect_user_groups(r, &groups, granteeId))) return rc;
  // Stops here because an empty group list cannot be written as an IN condition.
  if (groups.empty()) return SQL_SUCCESS;
  if (!SQL_SUCCEEDED(rc = table_permissions(r, c, tableQuery + u" and grantee IN (" + id_list(groups) + u")", record, true)))
    return rc;
  if (record->list &&
      !SQL_SUCCEEDED(rc = column_permissions(r, c, columnQuery + u"  and grantee IN (" + id_list(groups) + u")" + columnJoin,
                                             record, true)))
    return rc;
  return SQL_SUCCESS;
}

// Rebuilds the column list for the table in record->name. The new entries carry names only; their
// privilege words stay 0 until one of the readers fills them.
void odb_load_table_columns(OdbAdminDialogRecord* record) {
  KvDbRequest* r = record->block;
  Connection* c = connection_of(r);
  if (!c) return;
  kvp::HCURSOR before = kvp::usr::set_cursor(kvp::usr::load_stock_cursor(kvp::IDC_WAIT));
  if (record->list) {
    for (void* e = shlist_get_first(record->list); e; e = shlist_get_next(record->list)) kvstg_fee(r->storage, e);
    shlist_delete(record->list);
  }
  // The new list is in place before the query runs, so a failure leaves it empty or partly filled
  // and never with the columns of the previous table.
  record->list = shlist_new(r->storage, r->pool);
  std::u16string owner, table;
  odb_split_table(r, view(record->name), &owner, &table);
  std::u16string escapedOwner = owner.empty() ? std::u16string() : odb_escape_pattern(r, owner);
  std::u16string escapedTable = odb_escape_pattern(r, table);
  Stmt st;
  SQLWCHAR name[129] = {};
  SQLLEN ind = 0;
  // The chain stops at the first step that fails, and each step reports against the handle that
  // holds its diagnostics.
  if (report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h), SQL_HANDLE_DBC, c->dbc) &&
      report(r, SQLColumnsW(st.h, nullptr, 0, arg(escapedOwner), arg_len(escapedOwner), arg(escapedTable),
                            arg_len(escapedTable), nullptr, 0),
             SQL_HANDLE_STMT, st.h) &&
      report(r, SQLBindCol(st.h, 4, SQL_C_WCHAR, name, sizeof name, &ind), SQL_HANDLE_STMT, st.h)) {
    for (;;) {
      SQLRETURN rc = SQLFetch(st.h);
      if (rc == SQL_NO_DATA) break;
      if (!report(r, rc, SQL_HANDLE_STMT, st.h)) break;
      if (ind == SQL_NULL_DATA) continue;
      auto* entry = static_cast<OdbColumnPrivilegeEntry*>(kvstg_alc(r->storage, sizeof(OdbColumnPrivilegeEntry), r->pool));
      // Leaves the loop and not the function, so that the cursor is still restored below.
      if (!entry) break;
      std::memset(static_cast<void*>(entry), 0, sizeof *entry);
      copy_text(entry->name, std::size(entry->name), view(reinterpret_cast<const char16_t*>(name)));
      shlist_insert(record->list, entry);
    }
  }
  kvp::usr::set_cursor(before);
}

}  // namespace kvodb
