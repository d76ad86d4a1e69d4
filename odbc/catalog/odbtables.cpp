// Table lists from the driver's catalog (SQLTables): every table the
// connection's table criteria admit, the tables matching one name, and the
// lookup of the tables a key refers to.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "odbc/catalog/odbcat.h"

namespace kvodb {
namespace {

constexpr std::int32_t kCatText = 256;     // characters of a bound catalog column
constexpr std::int32_t kListRowsMax = 100; // rows per fetch while a table list runs
// new_table and the index list cut longer names to this many characters.
constexpr std::size_t kNameMax = 128;

// Owns one statement handle, so each early return of the functions below frees it, and its cursor
// with it. A copy would free the handle twice; pass st.h on instead.
struct Stmt {
  SQLHSTMT h = SQL_NULL_HSTMT;
  ~Stmt() {
    if (h) SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
};

// The connection's block factor, read once from the connection parameter
// "Block" (0 when absent or not a number).
std::int32_t block_factor(KvDbRequest* r, Connection* c) {
  // A negative factor means "not read yet". Callers overwrite the field for the length of one
  // request and must put the old value back, since nothing reads the parameter again.
  if (c->blockFactor < 0) {
    std::u16string v;
    std::int32_t n = 0;
    if (parm_value(r->dbParm, u"Block", v))
      for (char16_t ch : v) {
        // The first character that is no digit ends the number, so "50x" gives 50. The bound keeps
        // the sum within 32 bits: 100000000 may still take one digit, a larger value none.
        if (ch < u'0' || ch > u'9' || n > 100000000) break;
        n = n * 10 + (ch - u'0');
      }
    c->blockFactor = n;
  }
  return c->blockFactor;
}

// The word the driver uses for a table, kept on the connection after the first question.
// odb_table_list accepts it as a table type beside the standard ones.
const std::u16string& table_term(Connection* c) {
  if (c->tableTerm.empty()) {
    std::u16string t;
    if (!SQL_SUCCEEDED(info_text(c, SQL_TABLE_TERM, &t)) || t.empty()) t = u"Table";
    c->tableTerm = t;
  }
  return c->tableTerm;
}

// The four table criteria of "TableCriteria": name, "," owner, "," types;
// no qualifier pattern is kept there.
void table_criteria(KvDbRequest* r, std::u16string out[4]) {
  // "'T%','joe','TABLE','VIEW'" gives T% as name, joe as owner and 'TABLE','VIEW' as types. The
  // types keep their quotes and commas, a form SQLTables accepts; out[2] stays empty.
  std::u16string v;
  if (!parm_value(r->dbParm, u"TableCriteria", v)) return;
  auto strip = [](std::u16string s) {
    if (s.size() >= 2 && s.front() == u'\'' && s.back() == u'\'') s = s.substr(1, s.size() - 2);
    return s;
  };
  std::size_t a = v.find(u',');
  out[0] = strip(v.substr(0, a));
  if (a == std::u16string::npos) return;
  std::size_t b = v.find(u',', a + 1);
  out[1] = strip(v.substr(a + 1, b == std::u16string::npos ? std::u16string::npos : b - a - 1));
  if (b != std::u16string::npos) out[3] = v.substr(b + 1);
}

// An empty text becomes a null pointer, which the catalog calls take as "no restriction"; an empty
// string would ask for objects without an owner or qualifier. The pointer is good only while s is
// left unchanged.
SQLWCHAR* arg(std::u16string& s) { return s.empty() ? nullptr : reinterpret_cast<SQLWCHAR*>(s.data()); }
SQLSMALLINT arg_len(const std::u16string& s) { return s.empty() ? 0 : SQL_NTS; }

SQLRETURN tables_call(SQLHSTMT st, std::u16string& qualifier, std::u16string& owner, std::u16string& name,
                      std::u16string& types) {
  return SQLTablesW(st, arg(qualifier), arg_len(qualifier), arg(owner), arg_len(owner), arg(name), arg_len(name),
                    arg(types), arg_len(types));
}

void trim_right(std::u16string& s) {
  while (!s.empty() && s.back() == u' ') s.pop_back();
}

// Only A to Z change and the length stays the same, which odb_lookup_tables needs when it writes
// the lowered owner over the first copy.
void lower_in_place(std::u16string& s) {
  for (char16_t& ch : s)
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
}

// One catalog row as read.
struct Row {
  std::u16string qualifier, owner, name, type;
  // These tell NULL from an empty text, as both leave the strings empty. row_owner falls back to
  // the log id for a NULL.
  bool qualifierNull = true, ownerNull = true;
};

// Whether the driver reports qualifiers, asked once for a whole list.
bool reports_qualifiers(Connection* c) {
  // A length of 0 means that the driver has no qualifiers or does not know a limit. A failed
  // question counts as "no" as well.
  SQLUSMALLINT qlen = 0;
  return SQL_SUCCEEDED(SQLGetInfoW(c->dbc, SQL_MAX_QUALIFIER_NAME_LEN, &qlen, sizeof qlen, nullptr)) && qlen > 0;
}

// The owner of a listed table by the connection's owner rules; reports
// says whether the driver reports qualifiers (asked only when the
// qualifier is the owner).
std::u16string row_owner(KvDbRequest* r, const Row& row, bool qualifierIsOwner, bool reports, bool owners) {
  // Where the qualifier is the owner, the owner column is not consulted at all: a row without a
  // usable qualifier belongs to the log id, even if the driver filled in an owner.
  if (qualifierIsOwner) {
    if (reports && !row.qualifierNull) return row.qualifier;
    return std::u16string(view(r->logId));
  }
  if (owners && !row.ownerNull && !row.owner.empty()) return row.owner;
  return std::u16string(view(r->logId));
}

// A zero-terminated copy of `text` from the request's pool.
char16_t* pool_text(KvDbRequest* r, std::u16string_view text) {
  // Two bytes a character and one more for the zero. The copy goes by size, so zeros inside the
  // text survive, which odb_unique_key_columns uses for its block of names. The result is null
  // when the pool gives no memory.
  auto* p = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((text.size() + 1) * 2), r->pool));
  if (p) {
    std::memcpy(p, text.data(), text.size() * 2);
    p[text.size()] = 0;
  }
  return p;
}

// The texts a column description owns.
std::array<char16_t*, 11> column_texts(DbColumnDesc* d) {
  // Descriptions are zeroed when made, so a text that was not set is null and is skipped by the
  // callers. A new owned text of the description must be added here to be freed.
  return {d->name,    d->typeName,   d->defaultValue, d->comment, d->label,    d->heading,
          d->format,  d->validation, d->initial,      d->editStyle, nullptr};
}

// Frees a list of descriptions: each one's own texts (`texts` lists them),
// the description, then the list.
template <class Desc, class Texts>
void free_descriptions(KvDbRequest* r, shlist* list, Texts texts) {
  // A null list is accepted, so error paths may call this before their list exists.
  if (!list) return;
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
    auto* d = static_cast<Desc*>(e);
    for (char16_t* text : texts(d))
      if (text) kvstg_fee(r->storage, text);
    kvstg_fee(r->storage, d);
  }
  shlist_delete(list);
}

// The zeroed description leaves the comment null for free_tables. The caller owns the result until
// it inserts it in a list, and a non-null result has an owner text.
DbTableDesc* new_table(KvDbRequest* r, std::u16string_view name, const std::u16string& owner) {
  auto* t = static_cast<DbTableDesc*>(kvstg_alc(r->storage, sizeof(DbTableDesc), r->pool));
  if (!t) return nullptr;
  std::memset(static_cast<void*>(t), 0, sizeof *t);
  copy_text(t->name, kNameMax + 1, name.substr(0, kNameMax));
  t->owner = pool_text(r, owner);
  return t->owner ? t : nullptr;
}

void free_tables(KvDbRequest* r, shlist* list) {
  free_descriptions<DbTableDesc>(r, list,
                                 [](DbTableDesc* t) { return std::array<char16_t*, 2>{t->owner, t->comment}; });
}

// Binds the first four result columns column-wise for rows rows per fetch.
struct Binding {
  // Left unfilled: the driver writes each fetched row's texts, and only a
  // fetched row whose indicator is not null is read.
  std::unique_ptr<SQLWCHAR[]> text[4];
  // The driver keeps the addresses of these buffers and of fetched after bind, so the object must
  // stay where it is until the last fetch.
  std::vector<SQLLEN> ind[4];
  SQLULEN fetched = 0;
  std::int32_t rows = 1;
  bool bind(SQLHSTMT st, std::int32_t n, std::int32_t width) {
    rows = n;
    // For a single row the block attributes are left alone, so a driver without block fetches
    // still works.
    if (n > 1) {
      if (!SQL_SUCCEEDED(SQLSetStmtAttrW(st, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0)) ||
          !SQL_SUCCEEDED(SQLSetStmtAttrW(st, SQL_ATTR_ROW_ARRAY_SIZE,
                                         reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(n)), 0)))
        return false;
    }
    // The result is not looked at, which is why odb_table_list takes the count as 1, not from
    // fetched, when it reads single rows.
    SQLSetStmtAttrW(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    for (SQLUSMALLINT k = 0; k < 4; ++k) {
      // Rows lie one after the other at width + 1 characters each. With a width of 256, row 2
      // starts at character 514, which is how row() finds it.
      text[k].reset(new SQLWCHAR[static_cast<std::size_t>(n) * static_cast<std::size_t>(width + 1)]);
      ind[k].assign(static_cast<std::size_t>(n), 0);
      if (!SQL_SUCCEEDED(SQLBindCol(st, static_cast<SQLUSMALLINT>(k + 1), SQL_C_WCHAR, text[k].get(),
                                    static_cast<SQLLEN>((width + 1) * sizeof(SQLWCHAR)), ind[k].data())))
        return false;
    }
    width_ = width;
    return true;
  }
  Row row(std::size_t i) const {
    Row out;
    std::u16string* fields[4] = {&out.qualifier, &out.owner, &out.name, &out.type};
    for (int k = 0; k < 4; ++k) {
      // The buffers are not cleared between fetches, so the text of a NULL field would be a
      // leftover. The field stays empty, and its flag stays true.
      if (ind[k][i] == SQL_NULL_DATA) continue;
      const auto* p = reinterpret_cast<const char16_t*>(&text[k][i * (width_ + 1)]);
      std::size_t n = 0;
      while (n < width_ && p[n]) ++n;  // the driver ends each text within its width
      fields[k]->assign(p, n);
      if (k == 0) out.qualifierNull = false;
      if (k == 1) out.ownerNull = false;
    }
    return out;
  }
  std::size_t width_ = 0;
};

}  // namespace

// In a catalog argument '_' stands for any one character, so "my_tab" would match "myxtab" too;
// with the escape character '\' it becomes "my\_tab". Without an escape character, or from 256
// characters on, the name goes back as it came.
std::u16string odb_escape_pattern(KvDbRequest* r, std::u16string_view name) {
  char16_t escape = odb_search_escape_char(r);
  std::u16string out(name);
  if (!escape || name.size() >= 256 || name.find_first_of(u"_%") == std::u16string_view::npos) return out;
  out.clear();
  for (char16_t ch : name) {
    if (ch == u'_' || ch == u'%') out.push_back(escape);
    out.push_back(ch);
  }
  return out;
}

// The comparison is exact, case included. Blanks before an entry are skipped, so "ALIAS, NICKNAME"
// holds "NICKNAME"; an empty entry matches nothing.
std::int32_t odb_in_table_list_type(KvDbRequest* r, std::u16string_view type) {
  std::u16string list = odb_get_option_string(r, u"TableListType");
  std::size_t i = 0;
  while (i <= list.size()) {
    while (i < list.size() && list[i] == u' ') ++i;
    std::size_t e = list.find(u',', i);
    std::u16string_view entry = std::u16string_view(list).substr(i, e == std::u16string::npos ? std::u16string::npos : e - i);
    if (!entry.empty() && entry == type) return 1;
    if (e == std::u16string::npos) break;
    i = e + 1;
  }
  return 0;
}

// On success r->answer carries the list, to be released with odb_free_table_list. A failure and a
// list without tables both answer 0.
void odb_table_list(KvDbRequest* r, Connection* c) {
  r->answer = 0;
  if (!c) return fail(r, kMsgNoRecord);
  // From here on each way out goes through finish, which puts this and the block factor back. A
  // plain return would leave the connection with the list's own block size.
  shlist* savedColumns = r->columns;
  const std::int32_t savedBlock = block_factor(r, c);
  // A configured factor from 1 to 100 is used as it is; 0 and 500 both become 100.
  const std::int32_t rows = savedBlock >= 1 && savedBlock <= kListRowsMax ? savedBlock : kListRowsMax;
  c->blockFactor = rows;
  c->listRowset = rows;
  const std::u16string& term = table_term(c);
  const bool qualifierIsOwner = odb_option_equals(r, u"KVQualifierIsOwner", u"YES") == 1;
  const bool reports = qualifierIsOwner && reports_qualifiers(c);
  const bool owners = odb_table_owner_usage(r) != 0;
  const std::u16string systemOwners = odb_system_owner_list(r);
  const bool trim = odb_option_equals(r, u"KVTrimCatCharColumns", u"YES") == 1;
  const bool dots = odb_table_dot(r) != 0;
  const bool mixed = odb_identifier_case(r) == SQL_IC_MIXED;
  shlist* list = nullptr;
  bool ok = false;
  auto finish = [&]() {
    // A list that was cut short by an error is freed whole, so the caller does not take part of
    // the catalog for all of it.
    if (!ok || !list || shlist_get_first(list) == nullptr) {
      free_tables(r, list);
      r->answer = 0;
    } else {
      r->answer = reinterpret_cast<std::intptr_t>(list);
    }
    c->blockFactor = savedBlock;
    r->columns = savedColumns;
  };
  Stmt st;
  if (!report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h), SQL_HANDLE_DBC, c->dbc)) return finish();
  std::u16string qualifier, owner, name, types;
  const char16_t* tableArg = r->opCode == 8 ? r->tableName : nullptr;
  if (tableArg && *tableArg) {
    std::u16string full(view(tableArg)), ownerArg(view(r->owner));
    std::size_t dot = full.find(u'.');
    // "joe.orders" is split at its first dot into owner joe and name orders. The owner is cut to
    // 126 characters and replaces the one in the request.
    if (dot != std::u16string::npos) {
      ownerArg = full.substr(0, dot < 126 ? dot : 126);
      full = full.substr(dot + 1);
    }
    // When the connection uses neither form of owner, the owner is dropped and the name alone
    // restricts the list.
    if (qualifierIsOwner)
      qualifier = odb_escape_pattern(r, ownerArg);
    else if (owners)
      owner = odb_escape_pattern(r, ownerArg);
    name = odb_escape_pattern(r, full);
  } else {
    std::u16string criteria[4];
    table_criteria(r, criteria);
    // The criteria are patterns by intent, so their wildcards go to the driver without an escape,
    // unlike the table name above.
    name = criteria[0];
    owner = criteria[1];
    qualifier = criteria[2];
    types = criteria[3];
  }
  if (qualifier.empty() && c->kind == kDbmsMariaDb) {
    // MariaDB's databases are its catalogs and it has no owners: a list
    // without a qualifier is the connection's database, not every one of
    // the server.
    SQLWCHAR current[130] = {};
    SQLINTEGER length = 0;
    // The size is in bytes and leaves out the last unit, so the zeroed array keeps a terminator
    // whatever the driver writes.
    if (SQL_SUCCEEDED(SQLGetConnectAttrW(c->dbc, SQL_ATTR_CURRENT_CATALOG, current, sizeof current - 2, &length)))
      qualifier = std::u16string(reinterpret_cast<const char16_t*>(current));
  }
  if (!report(r, tables_call(st.h, qualifier, owner, name, types), SQL_HANDLE_STMT, st.h)) return finish();
  Binding b;
  if (!b.bind(st.h, rows, kCatText)) {
    report(r, SQL_ERROR, SQL_HANDLE_STMT, st.h);
    return finish();
  }
  list = shlist_new(r->storage, r->pool);
  bool informed = false;
  for (;;) {
    SQLRETURN rc = SQLFetch(st.h);
    if (rc == SQL_NO_DATA) break;
    // Only the first fetch with information adds its text to catalogInfo. Later ones fall through
    // both branches, and their rows are read as usual.
    if (rc == SQL_SUCCESS_WITH_INFO && !informed) {
      informed = true;
      char16_t state[6] = {};
      SQLINTEGER native = 0;
      std::u16string text;
      diag_record(c, SQL_HANDLE_STMT, st.h, state, &native, &text);
      c->catalogInfo += text + u"\r\nRetrieving System Table Catalog information";
    } else if (!SQL_SUCCEEDED(rc)) {
      report(r, rc, SQL_HANDLE_STMT, st.h);
      return finish();
    }
    SQLULEN got = rows > 1 ? b.fetched : 1;
    for (SQLULEN i = 0; i < got; ++i) {
      Row row = b.row(i);
      if (!dots && row.name.find(u'.') != std::u16string::npos) continue;
      // Blanks go before the owner is chosen and the name is tested, so that padded catalog
      // columns compare equal to the names they stand for.
      if (trim) trim_right(row.qualifier), trim_right(row.name), trim_right(row.owner);
      std::u16string tableOwner = row_owner(r, row, qualifierIsOwner, reports, owners);
      const std::u16string_view type = row.type;
      std::int32_t system = 0, isView = 0, synonym = 0;
      // A type outside the known ones is kept only if it is the driver's own word for a table or
      // is listed in TableListType; the row is skipped otherwise.
      if (equals_nocase(type, u"TABLE")) {
        // the common case first, a table of the user's
      } else if (equals_nocase(type, u"SYSTEM TABLE")) {
        system = 1;
      } else if (equals_nocase(type, u"SYSTEM VIEW")) {
        system = isView = 1;
      } else if (equals_nocase(type, u"VIEW") || equals_nocase(type, u"MATERIALIZED VIEW")) {
        isView = 1;
      } else if (equals_nocase(type, u"SYNONYM")) {
        synonym = 1;
      } else if (row.type != term && !odb_in_table_list_type(r, row.type)) {
        continue;
      }
      // The test sees name and owner as the catalog spells them, so it has to come before they are
      // put in lower case.
      if (!system && odb_is_system_table_among(row.name, tableOwner, systemOwners)) system = 1;
      if (mixed) lower_in_place(tableOwner), lower_in_place(row.name);
      DbTableDesc* t = new_table(r, row.name, tableOwner);
      if (!t) {
        fail(r, kMsgInternal);
        return finish();
      }
      t->view = isView;
      t->system = system;
      t->synonym = synonym;
      shlist_insert(list, t);
    }
  }
  ok = true;
  finish();
}

void odb_free_table_list(KvDbRequest* r, shlist* list) { free_tables(r, list); }

// For a single description that is in no list; free_descriptions does the same for those that are.
void odb_free_column_copy(KvDbRequest* r, DbColumnDesc* column) {
  if (!column) return;
  for (char16_t* text : column_texts(column))
    if (text) kvstg_fee(r->storage, text);
  kvstg_fee(r->storage, column);
}

// Appends the tables a key refers to onto the caller's list. The answer is 0 when the rows were
// read to their end and 1 for a failure; tables added before a failure stay in the list, which
// remains the caller's.
std::int32_t odb_lookup_tables(shlist* list, const DbKeyDesc* key, KvDbRequest* r) {
  Connection* c = connection_of(r);
  if (!c || !list || !key) return 1;
  Stmt st;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h))) return 1;
  const bool qualifierIsOwner = odb_option_equals(r, u"KVQualifierIsOwner", u"YES") == 1;
  const bool reports = qualifierIsOwner && reports_qualifiers(c);
  const bool owners = odb_table_owner_usage(r) != 0;
  const std::u16string systemOwners = odb_system_owner_list(r);
  const bool mixed = odb_identifier_case(r) == SQL_IC_MIXED;
  // The names come from a key and mean one table, so their wildcards are escaped before SQLTables
  // reads them as patterns.
  std::u16string qualifier, owner, name = odb_escape_pattern(r, view(key->refTable)), types;
  std::u16string keyOwner = odb_escape_pattern(r, view(key->refOwner));
  if (qualifierIsOwner)
    qualifier = keyOwner;
  else if (!keyOwner.empty())
    owner = keyOwner;
  if (!SQL_SUCCEEDED(tables_call(st.h, qualifier, owner, name, types))) return 1;
  Binding b;
  // One row per fetch is enough for the few tables of one name, so row(0) below is the current row
  // each time.
  if (!b.bind(st.h, 1, kCatText - 1)) return 1;
  for (;;) {
    SQLRETURN rc = SQLFetch(st.h);
    if (rc == SQL_NO_DATA) return 0;
    if (!SQL_SUCCEEDED(rc)) return 1;
    Row row = b.row(0);
    std::u16string tableOwner = row_owner(r, row, qualifierIsOwner, reports, owners);
    DbTableDesc* t = new_table(r, row.name, tableOwner);
    if (!t) return 1;
    t->system = row.type == u"System Table";
    t->view = row.type == u"View";
    if (!t->system && odb_is_system_table_among(row.name, tableOwner, systemOwners)) t->system = 1;
    // The description already holds its copies, so both are lowered in place. The system test has
    // used the catalog's spelling by then.
    if (mixed) {
      lower_in_place(tableOwner);
      for (char16_t* p = t->name; *p; ++p)
        if (*p >= u'A' && *p <= u'Z') *p = static_cast<char16_t>(*p - u'A' + u'a');
      // The copy fits because t->owner was allocated for this same text and lowering does not
      // change its length.
      std::memcpy(t->owner, tableOwner.c_str(), (tableOwner.size() + 1) * 2);
    }
    shlist_insert(list, t);
  }
}

}  // namespace kvodb

// ---- column lists ----
namespace kvodb {
namespace {

void free_columns(KvDbRequest* r, shlist* list) {
  free_descriptions<DbColumnDesc>(r, list, column_texts);
}

// Compares without regard to case and gives the first match; descriptions without a name are
// passed over.
DbColumnDesc* column_named(shlist* columns, std::u16string_view name) {
  for (void* e = shlist_get_first(columns); e; e = shlist_get_next(columns)) {
    auto* d = static_cast<DbColumnDesc*>(e);
    if (d->name && equals_nocase(view(d->name), name)) return d;
  }
  return nullptr;
}

// The rows of a block of the column and default reads: a value outside 1 to
// 25 (none included) counts as 25.
constexpr std::int32_t kColumnRowsMax = 25;
std::int32_t column_rows(std::int32_t block) { return block >= 1 && block <= kColumnRowsMax ? block : kColumnRowsMax; }

// Result columns bound by column for a block of rows: texts of a number of
// characters (and a terminator), 16- and 32-bit numbers.
class BlockBinding {
 public:
  // The width is in bytes with the terminator, so 256 characters take 514. The readers below take
  // a column by its place in this order, counted from 0, not by its number in the result.
  void text(SQLUSMALLINT number, std::size_t chars) { cols_.push_back({number, SQL_C_WCHAR, (chars + 1) * 2}); }
  void small(SQLUSMALLINT number) { cols_.push_back({number, SQL_C_SSHORT, sizeof(SQLSMALLINT)}); }
  void integer(SQLUSMALLINT number) { cols_.push_back({number, SQL_C_SLONG, sizeof(SQLINTEGER)}); }
  // The columns must be declared before this call, as one added later is not bound. The driver
  // writes to fetched_ and to the column buffers at each fetch, so the object may not move in
  // between.
  bool bind(SQLHSTMT st, std::int32_t rows) {
    if (!SQL_SUCCEEDED(SQLSetStmtAttrW(st, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttrW(st, SQL_ATTR_ROW_ARRAY_SIZE,
                                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(rows)), 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttrW(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0)))
      return false;
    for (Col& c : cols_) {
      c.data.assign(c.width * static_cast<std::size_t>(rows), 0);
      // Starting at NULL makes a row the driver has not filled read as empty or 0.
      c.ind.assign(static_cast<std::size_t>(rows), SQL_NULL_DATA);
      if (!SQL_SUCCEEDED(SQLBindCol(st, c.number, c.ctype, c.data.data(), static_cast<SQLLEN>(c.width), c.ind.data())))
        return false;
    }
    return true;
  }
  std::size_t fetched() const { return static_cast<std::size_t>(fetched_); }
  // Whether the text of column k in row i did not fit its buffer.
  bool cut(std::size_t k, std::size_t i) const {
    // The indicator holds the value's full length in bytes, without the terminator. In a width of
    // 2048, 1023 characters need 2046 + 2 and fit; 1024 need 2050 and are cut. A NULL is negative
    // and does not count as cut.
    const SQLLEN n = cols_[k].ind[i];
    return n == SQL_NO_TOTAL || (n >= 0 && static_cast<std::size_t>(n) + 2 > cols_[k].width);
  }
  // The k-th bound column of row i; empty or 0 for NULL.
  bool null(std::size_t k, std::size_t i) const { return cols_[k].ind[i] == SQL_NULL_DATA; }
  std::u16string text_at(std::size_t k, std::size_t i) const {
    if (null(k, i)) return {};
    const Col& c = cols_[k];
    const auto* t = reinterpret_cast<const char16_t*>(c.data.data() + c.width * i);
    std::size_t n = 0;
    while (n + 1 < c.width / 2 && t[n]) ++n;
    return std::u16string(t, n);
  }
  // Meant for columns declared with small or integer. NULL comes back as 0, so where 0 is a value
  // of its own the caller has to ask null() as well.
  std::int32_t number_at(std::size_t k, std::size_t i) const {
    if (null(k, i)) return 0;
    const Col& c = cols_[k];
    // The two number types differ in size, so the read has to follow the bound type. memcpy turns
    // the raw bytes into a number without an assumption on alignment.
    if (c.ctype == SQL_C_SSHORT) {
      SQLSMALLINT v = 0;
      std::memcpy(&v, c.data.data() + c.width * i, sizeof v);
      return v;
    }
    SQLINTEGER v = 0;
    std::memcpy(&v, c.data.data() + c.width * i, sizeof v);
    return v;
  }

 private:
  struct Col {
    SQLUSMALLINT number;
    SQLSMALLINT ctype;
    std::size_t width;  // bytes of one row's value
    std::vector<std::uint8_t> data{};
    std::vector<SQLLEN> ind{};
  };
  std::vector<Col> cols_;
  SQLULEN fetched_ = 0;
};

// The default a server of the maker's family writes for a default of its
// own functions, as the tool writes it (compared without regard to case).
std::u16string server_default(std::u16string_view text) {
  static const std::pair<std::u16string_view, std::u16string_view> kPairs[] = {
      {u"(user_name())", u"USER"},   {u"(suser_sname())", u"SYSTEM_USER"}, {u"(user_id())", u"USER_ID()"},
      {u"(host_id())", u"HOST_ID()"}, {u"(host_name())", u"HOST_NAME()"},   {u"(db_id())", u"DB_ID()"},
      {u"(db_name())", u"DB_NAME()"}, {u"(getdate())", u"CURRENT_TIMESTAMP"}, {u"(null)", u"NULL"},
      {u"", u""}};
  // Only the whole text is compared: "(getdate())" becomes CURRENT_TIMESTAMP, while
  // "(getdate()+1)" goes back as it is.
  for (const auto& [server, stored] : kPairs)
    if (equals_nocase(text, server)) return std::u16string(stored);
  return std::u16string(text);
}

// A text column of the current row; false for NULL or a failure. Cut says
// whether the value did not fit in capacity characters.
bool get_text(SQLHSTMT st, SQLUSMALLINT column, std::int32_t capacity, std::u16string* out, bool* cut = nullptr) {
  // The extra unit, zeroed like the rest, is for the terminator. On NULL or failure *out is not
  // touched, so a caller that ignores the answer keeps what it put there.
  std::vector<SQLWCHAR> buffer(static_cast<std::size_t>(capacity) + 1, 0);
  SQLLEN ind = 0;
  SQLRETURN rc = SQLGetData(st, column, SQL_C_WCHAR, buffer.data(),
                            static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR)), &ind);
  if (!SQL_SUCCEEDED(rc) || ind == SQL_NULL_DATA) return false;
  *out = std::u16string(view(reinterpret_cast<const char16_t*>(buffer.data())));
  if (cut) *cut = rc == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(buffer.size() - 1) * 2);
  return true;
}

SQLSMALLINT get_small(SQLHSTMT st, SQLUSMALLINT column, bool* isNull = nullptr) {
  SQLSMALLINT v = 0;
  SQLLEN ind = 0;
  SQLRETURN rc = SQLGetData(st, column, SQL_C_SSHORT, &v, sizeof v, &ind);
  // NULL and a failed read both return 0, which can also be a real value, such as SQL_CASCADE for
  // a delete rule. A caller that must tell them apart passes isNull.
  if (isNull) *isNull = !SQL_SUCCEEDED(rc) || ind == SQL_NULL_DATA;
  return SQL_SUCCEEDED(rc) && ind != SQL_NULL_DATA ? v : 0;
}

// The query of a syntax template with the table and owner in place; empty
// when the template is missing or cannot be expanded.
std::u16string catalog_query(KvDbRequest* r, Connection* c, const char16_t* key, std::u16string_view table,
                             std::u16string_view owner) {
  if (odb_get_syntax_option(r, key, nullptr, nullptr) != 1) return {};
  std::u16string query;
  // The queries made here are extras: if one cannot be built, status, code and message are put
  // back, and the request does not show an error for a part its caller can do without.
  std::int32_t status = r->status, sqlCode = r->sqlCode;
  std::u16string kept(view(r->message));
  if (odb_object_query(r, c, key, kTemplateCapacity, table, owner, &query)) {
    query.clear();
    r->status = status, r->sqlCode = sqlCode;
    copy_text(r->message, KVDB_MESSAGE_SIZE, kept);
  }
  return query;
}

}  // namespace

// A missing template, a failed statement or an unknown name leaves the columns unmarked and
// reports nothing. Names come from the first column of the query's result.
void odb_mark_identity_columns(KvDbRequest* r, shlist* columns, std::u16string_view owner, std::u16string_view table) {
  Connection* c = connection_of(r);
  std::u16string query = catalog_query(r, c, u"GetCatalogIdentity", table, owner);
  if (query.empty()) return;
  const bool trim = odb_option_equals(r, u"KVTrimCharColumns", u"YES") == 1;
  Stmt st;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h))) return;
  if (!SQL_SUCCEEDED(exec_direct_text(c, st.h, query))) return;
  while (SQL_SUCCEEDED(SQLFetch(st.h))) {
    std::u16string name;
    if (!get_text(st.h, 1, 129, &name)) continue;
    if (trim) trim_right(name);
    if (DbColumnDesc* d = column_named(columns, name)) d->identity = 1;
  }
}

// The answer 2 means that a default was cut, or may have been, and that the caller should read
// again with 32767. Each other end, failures included, answers 0 and keeps the defaults stored so
// far.
std::int32_t odb_read_column_defaults(shlist* columns, std::u16string_view owner, std::u16string_view table,
                                      std::int32_t maxLength, KvDbRequest* r) {
  Connection* c = connection_of(r);
  const bool serverFamily = upper(c->dbmsName).find(u"SQL SERVER") != std::u16string::npos;
  std::u16string query = catalog_query(r, c, u"SelectDefault", table, owner);
  if (query.empty()) return 0;
  Stmt st;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h))) return 0;
  if (!SQL_SUCCEEDED(exec_direct_text(c, st.h, query))) return 0;
  // Both columns as texts of the maximum less one: a driver may describe a
  // default shorter than it is, and a default cut at the first maximum is
  // read again with the larger one.
  const std::size_t size = static_cast<std::size_t>(maxLength - 1);
  BlockBinding b;
  b.text(1, size);
  b.text(2, size);
  if (!b.bind(st.h, column_rows(block_factor(r, c)))) return 0;
  for (;;) {
    SQLRETURN rc = SQLFetch(st.h);
    if (!SQL_SUCCEEDED(rc)) return 0;
    for (std::size_t i = 0; i < b.fetched(); ++i) {
      // A default cut at the first maximum: read again with the larger one.
      if (maxLength != 32767 && (rc == SQL_SUCCESS_WITH_INFO || b.cut(1, i))) return 2;
      if (b.null(0, i) || b.null(1, i)) continue;
      DbColumnDesc* d = column_named(columns, b.text_at(0, i));
      if (!d) continue;
      // On the second reading the first one's defaults are already in place, so each is freed
      // before its replacement is stored.
      if (d->defaultValue) kvstg_fee(r->storage, d->defaultValue);
      const std::u16string value = b.text_at(1, i);
      d->defaultValue = pool_text(r, serverFamily ? server_default(value) : value);
    }
  }
}

// Expects the table's description in r->input1. Each column points back to it, so the table must
// outlive the list that r->answer carries.
void odb_table_columns(KvDbRequest* r, Connection* c) {
  r->answer = 0;
  if (!c) return fail(r, kMsgNoRecord);
  auto* table = reinterpret_cast<DbTableDesc*>(r->input1);
  if (!table) return fail(r, kMsgNoColumns, u"");
  const std::u16string tableName(view(table->name));
  shlist* savedColumns = r->columns;
  // The block factor of this request, given back at its end.
  const std::int32_t savedBlock = block_factor(r, c);
  const std::int32_t block = column_rows(savedBlock);
  c->blockFactor = block;
  // Gives the factor back on each return after this line. Until then odb_read_column_defaults,
  // called below, finds the factor set here through block_factor.
  struct Restore {
    Connection* c;
    std::int32_t block;
    ~Restore() { c->blockFactor = block; }
  } restore{c, savedBlock};
  shlist* list = nullptr;
  // list is still null for the first failures, which free_columns accepts. The request ends with
  // the message for a table without columns, whatever went wrong.
  auto failed = [&]() {
    free_columns(r, list);
    r->answer = 0;
    r->columns = savedColumns;
    fail(r, kMsgNoColumns, tableName);
  };
  const bool qualifierIsOwner = odb_option_equals(r, u"KVQualifierIsOwner", u"YES") == 1;
  const bool owners = odb_table_owner_usage(r) != 0;
  const bool mixed = odb_identifier_case(r) == SQL_IC_MIXED;
  std::u16string ownerArg(view(r->owner));
  std::u16string qualifier, owner, name = odb_escape_pattern(r, tableName);
  // The qualifier goes in without escapes, since SQLColumns takes it as a plain name; owner and
  // table name are patterns there and are escaped.
  if (qualifierIsOwner)
    qualifier = ownerArg;
  else if (owners && !(equals_nocase(c->dbmsName, u"Retrieve") && ownerArg == u"public"))
    owner = odb_escape_pattern(r, ownerArg);
  // Oracle keeps names written without quotes in upper case, and the catalog call compares them as
  // stored.
  if (c->kind == kDbmsOracle) owner = upper(owner), name = upper(name);
  Stmt st;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h))) return failed();
  if (!SQL_SUCCEEDED(SQLColumnsW(st.h, arg(qualifier), arg_len(qualifier), arg(owner), arg_len(owner), arg(name),
                                 arg_len(name), nullptr, 0)))
    return failed();
  list = shlist_new(r->storage, r->pool);
  const bool system = table->system != 0;
  const bool catalogTable = tableName.rfind(u"kv", 0) == 0;
  const bool timestampName = odb_option_equals(r, u"SQLSrvrTSName", u"YES") == 1;
  const bool msSql = c->kind == kDbmsMsSql;
  BlockBinding b;
  // Columns 1 to 11 are bound in order, so index k below is result column k + 1: text_at(3) is the
  // column's name and null(10) asks about its nullability.
  for (SQLUSMALLINT k = 1; k <= 3; ++k) b.text(k, 129);
  b.text(4, kCatText);
  b.small(5);
  b.text(6, kCatText);
  b.integer(7);
  b.integer(8);
  b.small(9);
  b.small(10);
  b.small(11);
  if (!b.bind(st.h, column_rows(block))) return failed();
  bool informed = false;
  std::int32_t number = 0;
  for (;;) {
    SQLRETURN rc = SQLFetch(st.h);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) return failed();
    if (rc == SQL_SUCCESS_WITH_INFO && !informed) {
      informed = true;
      char16_t state[6] = {};
      SQLINTEGER native = 0;
      std::u16string text;
      diag_record(c, SQL_HANDLE_STMT, st.h, state, &native, &text);
      // Kept for the first such fetch only. The rows that came with it are used like the others.
      c->catalogInfo += text + u"\r\nRetrieving System Table Catalog information";
    }
    for (std::size_t row = 0; row < b.fetched(); ++row) {
      std::u16string columnName = b.text_at(3, row), typeName = b.text_at(5, row);
      SQLSMALLINT dataType = static_cast<SQLSMALLINT>(b.number_at(4, row));
      std::int32_t precision = b.number_at(6, row);
      std::int32_t length = b.number_at(7, row);
      SQLSMALLINT scale = static_cast<SQLSMALLINT>(b.number_at(8, row));
      const bool nullableNull = b.null(10, row);
      SQLSMALLINT nullable = static_cast<SQLSMALLINT>(b.number_at(10, row));
      auto* d = static_cast<DbColumnDesc*>(kvstg_alc(r->storage, sizeof(DbColumnDesc), r->pool));
      if (!d) return failed();
      std::memset(static_cast<void*>(d), 0, sizeof *d);
      if (mixed) lower_in_place(columnName);
      d->name = pool_text(r, columnName);
      // Numbers run from 1 across all blocks in the order the driver gives the columns; the count
      // at the end also shows whether there were any.
      d->columnNumber = ++number;
      d->table = table;
      d->sqlType = dataType;
      const DriverType* type = odb_type_from_name(c, typeName);
      // The driver's type table, found by the type's name, overrides the number reported with the
      // column. For an unknown name the reported number stays and toolType remains 0.
      if (type) d->sqlType = type->sqlType, d->toolType = type->toolType;
      // A length of 0 is replaced by the configured maximum for its kind of type, if that is
      // positive. This has to happen before the length is stored and used below.
      if (msSql && length == 0) {
        std::int32_t limit = 0;
        if (dataType == SQL_VARCHAR || dataType == SQL_WVARCHAR) odb_get_option_int(r, u"KVMaxTextSize", &limit, 0);
        if (dataType == SQL_VARBINARY) odb_get_option_int(r, u"KVMaxBlobSize", &limit, 0);
        if (limit > 0) length = limit;
      }
      const bool takesLength = type ? type->hasLength : odb_type_has_length(c, dataType);
      if (takesLength) d->hasLength = 1, d->length = length;
      if (timestampName && columnName == u"timestamp") {
        d->toolType = 18;
        d->length = 64;
      } else if (d->toolType == 14) {
        // A binary value is counted as text, two characters a byte: a length of 8 gives 19. The
        // length in bytes is kept apart in binaryWidth.
        if (d->sqlType == SQL_BINARY || d->sqlType == SQL_VARBINARY) {
          d->binaryWidth = length;
          d->length = 2 * length + 3;
        } else {
          d->length = 32767;
        }
      } else if (d->hasLength && precision != 0) {
        // The size the driver reports in characters or digits replaces the length in bytes: a wide
        // text column of 20 characters may report 40 bytes and still gets 20.
        d->length = precision;
      }
      // An unknown nullability gives 0, the same as NULL, and so is neither of the two stated
      // modes.
      d->nullMode = nullableNull ? 0 : nullable == SQL_NULLABLE ? KVDB_NULL_MODE_NULL
                                     : nullable == SQL_NO_NULLS ? KVDB_NULL_MODE_NOT_NULL : 0;
      d->scale = scale;
      // "decimal" with length 10 and scale 2 becomes "decimal(10,2)" if the type's parameters have
      // a comma, "char" with 5 becomes "char(5)". In "varchar () for bit data" the number goes
      // between the parentheses: "varchar (20) FOR BIT DATA".
      if (!typeName.empty() && typeName[0] != u' ') {
        std::u16string text = typeName;
        if (d->length != 0) {
          std::u16string n;
          for (char c16 : std::to_string(d->length)) n.push_back(static_cast<char16_t>(c16));
          if (equals_nocase(typeName, u"character () for bit data") || equals_nocase(typeName, u"varchar () for bit data")) {
            text = typeName.substr(0, typeName.find(u'(') + 1) + n + u") FOR BIT DATA";
          } else {
            text += u"(" + n;
            if (type && type->createParams.find(u',') != std::u16string::npos) {
              text += u",";
              for (char c16 : std::to_string(d->scale)) text.push_back(static_cast<char16_t>(c16));
            }
            text += u")";
          }
        }
        d->typeName = pool_text(r, text);
      }
      // In a system table each column is a system column, except where the table's name starts
      // with "kv": there odb_is_catalog_column decides for each one.
      if (system) d->systemColumn = !catalogTable || odb_is_catalog_column(columnName, tableName);
      shlist_insert(list, d);
    }
  }
  // SQLColumns succeeds with no rows for a table it does not know, so an empty result is treated
  // as a failure.
  if (!number) return failed();
  std::u16string identityOwner = qualifierIsOwner || owners ? ownerArg : u"";
  // Identity marks and defaults are matched to columns by name, so both steps need the finished
  // list.
  odb_mark_identity_columns(r, list, identityOwner, tableName);
  // The second call cannot ask for another reading, because the answer 2 is not given at a maximum
  // of 32767.
  if (odb_read_column_defaults(list, identityOwner, tableName, 1024, r) == 2)
    odb_read_column_defaults(list, identityOwner, tableName, 32767, r);
  table->columnCount = number;
  r->columns = savedColumns;
  r->answer = reinterpret_cast<std::intptr_t>(list);
}

}  // namespace kvodb

// ---- keys ----
namespace kvodb {
namespace {

// The number of column slots allocated for a key. Whoever fills them checks against it, because
// the slots do not grow.
constexpr std::int32_t kKeySlots = 32;

// The owner and qualifier arguments of the key calls.
void key_arguments(KvDbRequest* r, Connection* c, std::u16string ownerText, std::u16string* qualifier,
                   std::u16string* owner, std::u16string* table) {
  // The names are not escaped here, as the key and statistics calls take them as plain names and
  // not as patterns.
  if (ownerText.empty()) ownerText = view(r->logId);
  if (odb_option_equals(r, u"KVQualifierIsOwner", u"YES") == 1)
    *qualifier = ownerText;
  else if (odb_table_owner_usage(r) != 0)
    *owner = ownerText;
  if (c->kind == kDbmsOracle) *owner = upper(*owner), *qualifier = upper(*qualifier), *table = upper(*table);
}

SQLRETURN primary_keys(SQLHSTMT st, std::u16string& qualifier, std::u16string& owner, std::u16string& table) {
  return SQLPrimaryKeysW(st, arg(qualifier), arg_len(qualifier), arg(owner), arg_len(owner), arg(table),
                         arg_len(table));
}

SQLRETURN statistics(SQLHSTMT st, std::u16string& qualifier, std::u16string& owner, std::u16string& table,
                     SQLUSMALLINT which) {
  // SQL_ENSURE asks the driver for current statistics, even if it has to collect them first.
  return SQLStatisticsW(st, arg(qualifier), arg_len(qualifier), arg(owner), arg_len(owner), arg(table),
                        arg_len(table), which, SQL_ENSURE);
}

// An empty key with its 32 column slots, or null when the pool has no room
// (nothing is left allocated then).
DbKeyDesc* new_key(KvDbRequest* r) {
  auto* key = static_cast<DbKeyDesc*>(kvstg_alc(r->storage, sizeof(DbKeyDesc), r->pool));
  auto* slots = static_cast<std::int32_t*>(kvstg_alc(r->storage, kKeySlots * sizeof(std::int32_t), r->pool));
  // Either allocation may have failed, so each is freed only if it was made. The zeros set below
  // matter: 0 in a slot means "no column", as in column_position.
  if (!key || !slots) {
    if (key) kvstg_fee(r->storage, key);
    if (slots) kvstg_fee(r->storage, slots);
    return nullptr;
  }
  std::memset(static_cast<void*>(key), 0, sizeof *key);
  std::memset(slots, 0, kKeySlots * sizeof(std::int32_t));
  key->columns = slots;
  return key;
}

// Positions count from 1 in list order; 0 means an unknown name or no list. They agree with
// columnNumber as long as the list keeps the order odb_table_columns gave it.
std::int32_t column_position(shlist* columns, std::u16string_view name) {
  std::int32_t k = 0;
  for (void* e = columns ? shlist_get_first(columns) : nullptr; e; e = shlist_get_next(columns)) {
    ++k;
    auto* d = static_cast<DbColumnDesc*>(e);
    if (d->name && equals_nocase(view(d->name), name)) return k;
  }
  return 0;
}

// Versions begin with two digits, as in "01.00". The question matters because the key list of ODBC
// 1 has no column for the key's name, and odb_primary_key must not read one.
bool driver_is_v1(Connection* c) {
  std::u16string dm, drv;
  info_text(c, SQL_ODBC_VER, &dm);
  info_text(c, SQL_DRIVER_ODBC_VER, &drv);
  return dm.rfind(u"01", 0) == 0 || drv.rfind(u"01", 0) == 0;
}

}  // namespace

// Answers 1 as soon as one row can be fetched. A driver that cannot list keys gives 0 without an
// error, the same as a table without a key.
void odb_has_primary_key(KvDbRequest* r, Connection* c) {
  r->answer = 0;
  if (!c) return fail(r, kMsgNoRecord);
  auto* t = reinterpret_cast<DbTableDesc*>(r->input1);
  if (!t) return;
  std::u16string qualifier, owner, table(view(t->name));
  key_arguments(r, c, std::u16string(view(t->owner)), &qualifier, &owner, &table);
  Stmt st;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h))) return;
  if (!SQL_SUCCEEDED(primary_keys(st.h, qualifier, owner, table))) return;
  // Success with information is a row as well.
  r->answer = SQL_SUCCEEDED(SQLFetch(st.h)) ? 1 : 0;
}

// The key is allocated at the first row, so a table without a primary key ends with the answer 0
// and no error. A non-null answer is a key with its own block of column slots.
void odb_primary_key(KvDbRequest* r, Connection* c) {
  r->answer = 0;
  if (!c) return fail(r, kMsgNoRecord);
  auto* t = reinterpret_cast<DbTableDesc*>(r->input1);
  std::u16string qualifier, owner, table(view(r->tableName));
  std::u16string ownerText(view(r->owner));
  if (ownerText.empty()) ownerText = view(r->logId);
  key_arguments(r, c, ownerText, &qualifier, &owner, &table);
  Stmt st;
  if (!report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h), SQL_HANDLE_DBC, c->dbc)) return;
  if (!report(r, primary_keys(st.h, qualifier, owner, table), SQL_HANDLE_STMT, st.h)) return;
  const bool named = !driver_is_v1(c);
  DbKeyDesc* key = nullptr;
  std::vector<std::pair<SQLSMALLINT, std::int32_t>> rows;  // key position, column number
  // The slots are freed first, since their address is read from the key.
  auto discard = [&]() {
    if (key) {
      kvstg_fee(r->storage, key->columns);
      kvstg_fee(r->storage, key);
    }
    key = nullptr;
  };
  for (;;) {
    SQLRETURN rc = SQLFetch(st.h);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) {
      // A read that fails is an error, never "no primary key".
      report(r, rc, SQL_HANDLE_STMT, st.h);
      discard();
      return;
    }
    std::u16string column, keyName;
    get_text(st.h, 4, 255, &column);
    if (!key) {
      key = new_key(r);
      if (!key) return fail(r, kMsgInternal);
      // The name column is read only if the driver has it. A missing or empty name is replaced by
      // the string table's text.
      if (!named || !get_text(st.h, 6, 254, &keyName) || keyName.empty()) keyName = message(kStrPrimary);
      copy_text(key->name, sizeof key->name / sizeof key->name[0], keyName);
      key->table = t;
    }
    // The table's column list must have been read before. A column not found there is left out and
    // not counted, so a request without a table yields a key with no columns.
    std::int32_t position = column_position(t ? t->columns : nullptr, column);
    if (position && key->columnCount < kKeySlots) {
      rows.push_back({get_small(st.h, 5), position});
      ++key->columnCount;
    }
  }
  // In key order: some drivers give the rows in table order.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  // Rows (2, column 5) and (1, column 3) give the slots 3, 5. There are at most 32 rows here, as
  // the loop above stopped collecting at that count.
  for (std::size_t i = 0; i < rows.size(); ++i) key->columns[i] = rows[i].second;
  r->answer = reinterpret_cast<std::intptr_t>(key);
}

// Answers a block of names, each with its zero, and an empty name at the end. The primary key is
// preferred; without one the first unique index is taken.
void odb_unique_key_columns(KvDbRequest* r, Connection* c) {
  r->answer = 0;
  if (!c) return fail(r, kMsgNoRecord);
  std::u16string qualifier, owner, table(view(r->tableName));
  key_arguments(r, c, std::u16string(view(r->owner)), &qualifier, &owner, &table);
  std::u16string block;
  // Each name is written only when it and the closing empty name still fit.
  auto add = [&](const std::u16string& name) {
    // The 2 covers the name's own zero and the closing one.
    if (block.size() + name.size() + 2 > static_cast<std::size_t>(kUniqueKeyBlock)) return;
    block += name;
    block.push_back(u'\0');
  };
  {
    // The inner block frees this statement before the second is allocated, which matters to a
    // driver that allows only one active at a time. A failed key call is not reported, since the
    // index is still to be tried.
    Stmt st;
    if (!report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h), SQL_HANDLE_DBC, c->dbc)) return;
    if (SQL_SUCCEEDED(primary_keys(st.h, qualifier, owner, table))) {
      std::vector<std::pair<SQLSMALLINT, std::u16string>> rows;
      for (;;) {
        SQLRETURN rc = SQLFetch(st.h);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) {
          // Part of a key would not identify a row, so it is dropped, and the search goes on with
          // the unique indexes.
          rows.clear();
          break;
        }
        std::u16string name;
        if (get_text(st.h, 4, 255, &name)) rows.push_back({get_small(st.h, 5), name});
      }
      std::stable_sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      for (const auto& row : rows) add(row.second);
    }
  }
  if (block.empty()) {
    Stmt st;
    if (!report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h), SQL_HANDLE_DBC, c->dbc)) return;
    if (!report(r, statistics(st.h, qualifier, owner, table, SQL_INDEX_UNIQUE), SQL_HANDLE_STMT, st.h)) return;
    std::u16string index;
    bool started = false;
    for (;;) {
      SQLRETURN rc = SQLFetch(st.h);
      if (rc == SQL_NO_DATA) break;
      if (!report(r, rc, SQL_HANDLE_STMT, st.h)) return;
      SQLSMALLINT type = get_small(st.h, 7);
      std::u16string name, column;
      get_text(st.h, 6, 255, &name);
      get_text(st.h, 9, 255, &column);
      if (!started) {
        // Rows with figures on the table itself name no index; those ahead of the first index are
        // passed over.
        if (type == SQL_TABLE_STAT) continue;
        started = true;
        index = name;
        add(column);
        continue;
      }
      // The driver lists the rows of one index together, so the first other name ends it. Without
      // this stop the columns of several indexes would run into one key.
      if (type == SQL_TABLE_STAT || !equals_nocase(name, index)) break;
      add(column);
    }
  }
  if (block.empty()) return;
  block.push_back(u'\0');
  // pool_text writes a zero of its own, so the last one is left off here: "a", zero, "b", zero
  // goes in, and the copy has the closing empty name.
  r->answer = reinterpret_cast<std::intptr_t>(pool_text(r, block.substr(0, block.size() - 1)));
}

}  // namespace kvodb

namespace kvodb {

// The keys come from the query of the KVFKeyListSyntax template if there is one, else from
// SQLForeignKeys, and both feed the same loop. That loop joins the rows, one for each column, into
// keys; r->answer carries the list, or 0 when there are none.
void odb_foreign_keys(KvDbRequest* r, Connection* c) {
  r->answer = 0;
  if (!c) return fail(r, kMsgNoRecord);
  auto* t = reinterpret_cast<DbTableDesc*>(r->input1);
  std::u16string ownerText(view(r->owner));
  if (ownerText.empty()) ownerText = view(r->logId);
  std::u16string qualifier, owner, table(view(r->tableName));
  key_arguments(r, c, ownerText, &qualifier, &owner, &table);
  const bool mixed = odb_identifier_case(r) == SQL_IC_MIXED;
  const bool owners = odb_table_owner_usage(r) != 0;
  std::u16string query;
  const bool byQuery = odb_get_syntax_option(r, u"KVFKeyListSyntax", nullptr, nullptr) == 1;
  if (byQuery && odb_object_query(r, c, u"KVFKeyListSyntax", 1025, view(r->tableName), ownerText, &query)) return;
  const bool trim = odb_option_equals(r, byQuery ? u"KVTrimCharColumns" : u"KVTrimCatCharColumns", u"YES") == 1;
  Stmt st;
  if (!report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h), SQL_HANDLE_DBC, c->dbc)) return;
  // The table is passed as the referring side, in the last three pairs of arguments, so the result
  // holds the keys it has and not the keys that point to it.
  SQLRETURN rc = byQuery ? exec_direct_text(c, st.h, query)
                         : SQLForeignKeysW(st.h, nullptr, 0, nullptr, 0, nullptr, 0, arg(qualifier), arg_len(qualifier),
                                           arg(owner), arg_len(owner), arg(table), arg_len(table));
  // A driver or server that cannot list foreign keys is treated as a table without them, so the
  // request is set back to success.
  if (!SQL_SUCCEEDED(rc)) {
    r->status = KVDB_OK, r->sqlCode = KVDB_SQL_OK, r->message[0] = 0;
    return;
  }
  // Result columns by their numbers in the driver's key list, or 1 to 7 of the query.
  const SQLUSMALLINT refOwnerCol = byQuery ? 1 : 2, refTableCol = byQuery ? 2 : 3, columnCol = byQuery ? 3 : 8,
                     seqCol = byQuery ? 4 : 9, deleteCol = byQuery ? 6 : 11, nameCol = byQuery ? 7 : 12;
  shlist* list = shlist_new(r->storage, r->pool);
  DbKeyDesc* current = nullptr;
  std::int32_t unnamed = 0;
  // Works on a copy and changes it only for mixed-case connections. Stored names have passed
  // through it, so names compared with them must as well.
  auto lower = [&](std::u16string s) {
    if (mixed) lower_in_place(s);
    return s;
  };
  for (;;) {
    rc = SQLFetch(st.h);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) {
      // What was read stays; the failure is passed on as information.
      report(r, rc, SQL_HANDLE_STMT, st.h);
      c->catalogInfo += std::u16string(view(r->message));
      r->status = KVDB_OK, r->sqlCode = KVDB_SQL_OK;
      break;
    }
    std::u16string refOwner, refTable, column, keyName;
    // The columns are read in ascending number, since a driver need not support SQLGetData in any
    // other order.
    bool refOwnerSet = get_text(st.h, refOwnerCol, 128, &refOwner);
    get_text(st.h, refTableCol, 128, &refTable);
    get_text(st.h, columnCol, 128, &column);
    SQLSMALLINT seq = get_small(st.h, seqCol);
    bool deleteNull = false;
    SQLSMALLINT rule = get_small(st.h, deleteCol, &deleteNull);
    get_text(st.h, nameCol, 128, &keyName);
    if (trim) trim_right(keyName), trim_right(refTable);
    DbKeyDesc* key = nullptr;
    if (current && !keyName.empty() && equals_nocase(view(current->name), lower(keyName))) key = current;
    // SQLForeignKeys sorts by the referenced table and then by position, so the rows of two keys
    // to one table can alternate. Looking at the last key alone would split them; the whole list
    // is searched.
    if (!key && !byQuery && !keyName.empty())
      for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
        auto* k = static_cast<DbKeyDesc*>(e);
        if (view(k->refTable) == lower(refTable) && equals_nocase(view(k->name), lower(keyName))) key = k;
      }
    // Rows of one unnamed key follow each other, its positions counting up.
    if (!key && current && keyName.empty() && seq > 1 && view(current->refTable) == lower(refTable)) key = current;
    if (!key) {
      key = new_key(r);
      if (!key) return fail(r, kMsgInternal);
      std::u16string name = lower(keyName);
      // Keys without a name are numbered in the order they are met: "[foreign key 1]", "[foreign
      // key 2]".
      if (name.empty()) {
        std::string n = "[foreign key " + std::to_string(++unnamed) + "]";
        name.assign(n.begin(), n.end());
      }
      copy_text(key->name, sizeof key->name / sizeof key->name[0], name);
      key->table = t;
      // The referenced owner counts only if the connection uses owners and the row has one; the
      // log id stands in otherwise.
      std::u16string ro = refOwnerSet && !refOwner.empty() && owners ? refOwner : std::u16string(view(r->logId));
      copy_text(key->refOwner, sizeof key->refOwner / sizeof key->refOwner[0], lower(ro));
      copy_text(key->refTable, sizeof key->refTable / sizeof key->refTable[0], lower(refTable));
      // SQL_CASCADE has the value 0, which is also what get_small returns for NULL. Without this
      // test a key with no stated rule would appear to cascade. Rules other than these three set
      // no mark.
      if (!deleteNull) {
        if (rule == SQL_RESTRICT) key->deleteRule[0] = 1;
        if (rule == SQL_CASCADE) key->deleteRule[1] = 1;
        if (rule == SQL_SET_NULL) key->deleteRule[2] = 1;
      }
      shlist_insert(list, key);
    }
    current = key;
    // Key positions outside the 32 slots are ignored.
    if (seq < 1 || seq > kKeySlots) continue;
    // Position 2 fills slot 1. An unknown column leaves 0 in its slot but is counted, so the later
    // positions keep their places.
    key->columns[seq - 1] = column_position(t ? t->columns : nullptr, column);
    ++key->columnCount;
  }
  if (!shlist_get_first(list)) {
    shlist_delete(list);
    return;
  }
  r->answer = reinterpret_cast<std::intptr_t>(list);
}

}  // namespace kvodb

namespace kvodb {

// One description is made for each index from rows that hold one column each. Expects the table in
// r->input1, with its columns read if column numbers are wanted; r->answer is the list, or 0.
void odb_table_indexes(KvDbRequest* r, Connection* c) {
  r->answer = 0;
  if (!c) return fail(r, kMsgNoRecord);
  auto* t = reinterpret_cast<DbTableDesc*>(r->input1);
  if (!t) return;
  std::u16string qualifier, owner, table(view(t->name));
  std::u16string ownerText(view(r->owner));
  // Unlike key_arguments, an empty owner is not replaced by the log id here; it goes to the driver
  // as no restriction.
  if (odb_option_equals(r, u"KVQualifierIsOwner", u"YES") == 1)
    qualifier = ownerText;
  else if (odb_table_owner_usage(r) != 0)
    owner = ownerText;
  if (c->kind == kDbmsOracle) owner = upper(owner), qualifier = upper(qualifier), table = upper(table);
  const bool mixed = odb_identifier_case(r) == SQL_IC_MIXED;
  Stmt st;
  if (!report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h), SQL_HANDLE_DBC, c->dbc)) return;
  if (!report(r, statistics(st.h, qualifier, owner, table, SQL_INDEX_ALL), SQL_HANDLE_STMT, st.h)) return;
  shlist* list = shlist_new(r->storage, r->pool);
  DbIndexDesc* current = nullptr;
  std::int32_t count = 0;
  auto drop = [&]() {
    // The lambda returns the name array by reference, so no copy of it is made for each index.
    // Slots not filled are null and are skipped.
    free_descriptions<DbIndexDesc>(r, list, [](DbIndexDesc* ix) -> auto& { return ix->columnNames; });
  };
  for (;;) {
    SQLRETURN rc = SQLFetch(st.h);
    if (rc == SQL_NO_DATA) break;
    // An incomplete index list is dropped whole, and the answer stays 0.
    if (!SQL_SUCCEEDED(rc)) return drop();
    SQLSMALLINT type = get_small(st.h, 7);
    if (type == SQL_TABLE_STAT) continue;
    std::u16string indexQualifier, name, column, rowTable, collation;
    bool qualifierSet = get_text(st.h, 5, 256, &indexQualifier);
    get_text(st.h, 6, 256, &name);
    get_text(st.h, 3, 256, &rowTable);
    get_text(st.h, 9, 256, &column);
    get_text(st.h, 10, 1, &collation);
    bool nonUniqueNull = false;
    SQLSMALLINT nonUnique = get_small(st.h, 4, &nonUniqueNull);
    SQLSMALLINT position = get_small(st.h, 8);
    if (mixed) lower_in_place(name);
    // Only the index before is compared, which is enough because SQLStatistics gives the rows of
    // one index together.
    if (!current || !equals_nocase(view(current->name), name)) {
      current = static_cast<DbIndexDesc*>(kvstg_alc(r->storage, sizeof(DbIndexDesc), r->pool));
      if (!current) return drop(), fail(r, kMsgInternal);
      std::memset(static_cast<void*>(current), 0, sizeof *current);
      copy_text(current->name, kNameMax + 1, std::u16string_view(name).substr(0, kNameMax));
      std::u16string o = qualifierSet ? indexQualifier : std::u16string(view(t->owner));
      if (mixed) lower_in_place(o);
      copy_text(current->owner, sizeof current->owner / sizeof current->owner[0], o);
      // NULL reads as 0, which would mean unique, so it is ruled out first.
      current->unique = !nonUniqueNull && nonUnique == 0;
      current->clustered = type == SQL_INDEX_CLUSTERED;
      // A driver that reports no order leaves the text empty, and the index counts as ascending.
      // The first row of the index decides for all of its columns.
      current->ascending = collation != u"D";
      shlist_insert(list, current);
      ++count;
    }
    // Names are copied only when the request asks for them, and only for the first 32 columns, the
    // number of slots this code fills.
    if (r->keyColumnNames && current->columnCount < 32)
      current->columnNames[current->columnCount] = pool_text(r, column);
    ++current->columnCount;
    // Position 2 goes to slot 1. The table's name is compared because the column number is looked
    // up in the list of this table alone.
    if (position >= 1 && position <= 32 && equals_nocase(view(t->name), rowTable))
      current->columnNumbers[position - 1] = column_position(t->columns, column);
  }
  if (!count) {
    shlist_delete(list);
    return;
  }
  // Set only on success, so after a failure or an empty result the table keeps the count it had.
  t->indexCount = count;
  r->answer = reinterpret_cast<std::intptr_t>(list);
}

}  // namespace kvodb
