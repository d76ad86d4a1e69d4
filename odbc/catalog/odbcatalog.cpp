// The extended-attribute catalog: its five tables in the user's database,
// created on a dialog connect where they are missing, with their indexes,
// the grant to everybody and the default formats and edit masks; the tests
// of catalog names.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "odbc/catalog/odbcat.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"

namespace kvodb {
namespace {

// The position in this list is the table number k used throughout: columns_of_table and
// index_of_table switch on it, and create_one gives tables 0, 2 and 4 special treatment.
// Reordering the names means changing all of these together.
constexpr const char16_t* kTables[] = {u"kvcattbl", u"kvcatcol", u"kvcatfmt", u"kvcatvld", u"kvcatedt"};
// The same names as views, their lengths known: every listed table is
// checked against them.
constexpr std::u16string_view kTableNames[] = {kTables[0], kTables[1], kTables[2], kTables[3], kTables[4]};
// A name added to kTables alone stops the build here, because kTableNames lists its entries one by
// one. The loops that count to 5 are not covered by this check.
static_assert(std::size(kTableNames) == std::size(kTables));

// The values index kCandidates in pick, so the order here and the order of the lists there must
// agree.
enum Logical { kFixed, kVariable, kSmall, kInteger };

// One way to store a logical type: sqlType is looked up among the driver's types, toolType goes
// into the column description, and precision becomes the column length for the two number types.
// Character entries carry 0 because their length comes from ColumnSpec.
struct Candidate {
  SQLSMALLINT sqlType;
  std::int32_t toolType;
  std::int32_t precision;
};

// One column of a catalog table: its logical type, width (0: the type's)
// and whether it is required.
struct ColumnSpec {
  const char16_t* name;
  Logical type;
  // The negative values are markers, not widths: the name lengths depend on the connected driver,
  // so create_one puts the real numbers in their place.
  std::int32_t width;  // -1 T, -2 O, -3 C
  bool required;
};
constexpr std::int32_t kT = -1, kO = -2, kC = -3;

// The order matters more here than in the other tables: create_one cuts this list at the first
// type the driver lacks, so the name and owner columns that the index needs stand at the front.
std::vector<ColumnSpec> tbl_columns() {
  std::vector<ColumnSpec> v = {{u"kvt_tnam", kFixed, kT, true}, {u"kvt_tid", kInteger, 0, false},
                               {u"kvt_ownr", kFixed, kO, true}};
  static const char16_t* const kFonts[3][7] = {
      {u"kvd_fhgt", u"kvd_fwgt", u"kvd_fitl", u"kvd_funl", u"kvd_fchr", u"kvd_fptc", u"kvd_ffce"},
      {u"kvh_fhgt", u"kvh_fwgt", u"kvh_fitl", u"kvh_funl", u"kvh_fchr", u"kvh_fptc", u"kvh_ffce"},
      {u"kvl_fhgt", u"kvl_fwgt", u"kvl_fitl", u"kvl_funl", u"kvl_fchr", u"kvl_fptc", u"kvl_ffce"}};
  // Three fonts of seven columns each, between the three leading columns and the closing comment
  // column, make 3 + 21 + 1 = 25 columns.
  for (auto& f : kFonts) {
    v.push_back({f[0], kSmall, 0, false});
    v.push_back({f[1], kSmall, 0, false});
    v.push_back({f[2], kFixed, 1, false});
    v.push_back({f[3], kFixed, 1, false});
    v.push_back({f[4], kSmall, 0, false});
    v.push_back({f[5], kSmall, 0, false});
    v.push_back({f[6], kFixed, 18, false});
  }
  v.push_back({u"kvt_cmnt", kVariable, 254, false});
  return v;
}

std::vector<ColumnSpec> col_columns() {
  return {{u"kvc_tnam", kFixed, kT, true},    {u"kvc_tid", kInteger, 0, false},    {u"kvc_ownr", kFixed, kO, true},
          {u"kvc_cnam", kFixed, kC, true},    {u"kvc_cid", kSmall, 0, false},      {u"kvc_labl", kVariable, 254, false},
          {u"kvc_lpos", kSmall, 0, false},    {u"kvc_hdr", kVariable, 254, false}, {u"kvc_hpos", kSmall, 0, false},
          {u"kvc_jtfy", kSmall, 0, false},    {u"kvc_mask", kVariable, 31, false}, {u"kvc_case", kSmall, 0, false},
          {u"kvc_hght", kSmall, 0, false},    {u"kvc_wdth", kSmall, 0, false},     {u"kvc_ptrn", kVariable, 31, false},
          {u"kvc_bmap", kFixed, 1, false},    {u"kvc_init", kVariable, 254, false}, {u"kvc_cmnt", kVariable, 254, false},
          {u"kvc_edit", kVariable, 31, false}, {u"kvc_tag", kVariable, 254, false}};
}

// Any number other than 0 to 3 gives the edit mask table. create_one fills tables 2 and 4 with
// inserts that name no columns, so the column order of those two must match the order of the
// values there.
std::vector<ColumnSpec> columns_of_table(int k) {
  switch (k) {
    case 0: return tbl_columns();
    case 1: return col_columns();
    case 2:
      return {{u"kvf_name", kVariable, 30, true}, {u"kvf_frmt", kVariable, 254, false},
              {u"kvf_type", kSmall, 0, false}, {u"kvf_cntr", kInteger, 0, false}};
    case 3:
      return {{u"kvv_name", kVariable, 30, true}, {u"kvv_vald", kVariable, 254, false}, {u"kvv_type", kSmall, 0, false},
              {u"kvv_cntr", kInteger, 0, false}, {u"kvv_msg", kVariable, 254, false}};
    default:
      return {{u"kve_name", kVariable, 30, true}, {u"kve_edit", kVariable, 254, false}, {u"kve_type", kSmall, 0, false},
              {u"kve_cntr", kInteger, 0, false},  {u"kve_seqn", kSmall, 0, true},       {u"kve_flag", kInteger, 0, false},
              {u"kve_work", kFixed, 32, false}};
  }
}

// Index name, key columns (composite and single) and uniqueness.
struct IndexSpec {
  const char16_t* name;
  std::vector<const char16_t*> key;
  std::vector<const char16_t*> single;
  bool singleUnique;
};
// The composite key is used when conCatIndex is set, the single column otherwise. singleUnique
// counts just for the single column: a format or rule name stands once in its table, while an edit
// style has several lines under one name, told apart by kve_seqn. fileManager affects nothing but
// table 0.
IndexSpec index_of_table(int k, bool fileManager) {
  switch (k) {
    case 0: return {u"kvcatt_x", {u"kvt_tnam", u"kvt_ownr"}, {u"kvt_tnam"}, fileManager};
    case 1: return {u"kvcatc_x", {u"kvc_tnam", u"kvc_ownr", u"kvc_cnam"}, {u"kvc_tnam"}, false};
    case 2: return {u"kvcatf_x", {u"kvf_name"}, {u"kvf_name"}, true};
    case 3: return {u"kvcatv_x", {u"kvv_name"}, {u"kvv_name"}, true};
    default: return {u"kvcate_x", {u"kve_name", u"kve_seqn"}, {u"kve_name"}, false};
  }
}

// Each text is stored as both the name and the format of its row, so it must fit the 30 characters
// of kvf_name. create_one puts it between single quotes as it is, so it must not contain one.
const char16_t* const kFormats81[] = {u"[General]",  u"0",    u"0.00",   u"#,##0",   u"#,##0.00",
                                      u"$#,##0;($#,##0)", u"$#,##0;[RED]($#,##0)", u"$#,##0.00;($#,##0.00)",
                                      u"$#,##0.00;[RED]($#,##0.00)", u"0%", u"0.00%", u"0.00E+00"};
// These go into the same table as the list above, but with 84 instead of 81 in kvf_type.
const char16_t* const kFormats84[] = {u"m/d/yy", u"d-mmm-yy", u"d-mmm", u"mmm-yy",
                                      u"h:mm AM/PM", u"h:mm:ss AM/PM", u"h:mm:ss", u"m/d/yy h:mm"};
// The mask serves as both kve_name and kve_edit of its default row, and work goes to kve_work.
struct Mask {
  const char16_t* mask;
  const char16_t* work;
};
const Mask kMasks[] = {
    {u"###,###.00", u"10"}, {u"#####", u"10"}, {u"###-##-####", u"00"}, {u"MM/DD/YY", u"20"}, {u"DD/MM/YY", u"20"},
    {u"MM/DD/YYYY", u"20"}, {u"DD/MM/YYYY", u"20"}, {u"DD/MMM/YY", u"20"}, {u"JJJ/YY", u"20"}, {u"JJJ/YYYY", u"20"},
    {u"HH:MM:SS", u"30"}, {u"HH:MM:SS:FFF", u"30"}, {u"HH:MM:SS:FFFFFF", u"30"}, {u"MM/DD/YY HH:MM:SS", u"40"},
    {u"DD/MM/YY HH:MM:SS", u"40"}, {u"MM/DD/YYYY HH:MM:SS", u"40"}, {u"DD/MM/YYYY HH:MM:SS", u"40"},
    {u"DD/MMM/YY HH:MM:SS", u"40"}, {u"JJJ/YY HH:MM:SS", u"40"}, {u"JJJ/YYYY HH:MM:SS", u"40"},
    {u"DD/MM/YY HH:MM:SS:FFFFFF", u"40"},
};

bool type_supported(Connection* c, SQLSMALLINT type) {
  for (const DriverType& t : odb_type_list(c))
    if (t.sqlType == type) return true;
  return false;
}

// The candidate of a logical type: the first the driver lists, else the last.
Candidate pick(Connection* c, Logical type) {
  // Each list stands in order of preference. The precision is filled in just for the decimal
  // types, which need a digit count: 5 for a small number, 10 for an integer.
  static const std::vector<Candidate> kCandidates[] = {
      {{SQL_CHAR, 1, 0}, {SQL_VARCHAR, 2, 0}, {SQL_WCHAR, 1, 0}},
      {{SQL_VARCHAR, 2, 0}, {SQL_CHAR, 1, 0}, {SQL_WVARCHAR, 2, 0}},
      {{SQL_SMALLINT, 6, 0}, {SQL_INTEGER, 5, 0}, {SQL_DOUBLE, 3, 0}, {SQL_DECIMAL, 4, 5}, {SQL_NUMERIC, 4, 5}},
      {{SQL_INTEGER, 5, 0}, {SQL_DOUBLE, 3, 0}, {SQL_DECIMAL, 4, 10}, {SQL_NUMERIC, 4, 10}},
  };
  const auto& list = kCandidates[type];
  // The loop leaves out the last entry, which is returned untested when nothing before it is
  // supported. A driver with SQL_INTEGER but no SQL_SMALLINT gives SQL_INTEGER for kSmall; one
  // that lists none of the character types gives SQL_WCHAR for kFixed, so a caller that cares must
  // test the result again.
  for (std::size_t i = 0; i + 1 < list.size(); ++i)
    if (type_supported(c, list[i].sqlType)) return list[i];
  return list.back();
}

// A failed call and a reported 0 look the same to the caller; for the name lengths, create_one
// takes 0 as no known limit and falls back to its own widths.
SQLUSMALLINT info_small(Connection* c, SQLUSMALLINT what) {
  SQLUSMALLINT v = 0;
  return SQL_SUCCEEDED(SQLGetInfoW(c->dbc, what, &v, sizeof v, nullptr)) ? v : 0;
}

// Decides whether an owner can stand in a statement without quotes. The ranges are ASCII, so a
// blank, a dot or an accented letter is refused, as is an empty text.
bool identifier(std::u16string_view s) {
  if (s.empty()) return false;
  for (char16_t ch : s)
    if (!((ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9') || ch == u'_' ||
          ch == u'$' || ch == u'#'))
      return false;
  return true;
}

std::u16string upper_if(Connection* c, std::u16string s) {
  // Other answers, including the 0 of a failed query, leave the name as it is.
  if (info_small(c, SQL_IDENTIFIER_CASE) == SQL_IC_UPPER) s = upper(s);
  return s;
}

// The statements in the request's list run and then dropped.
SQLRETURN run_list(KvDbRequest* r, Connection* c) {
  SQLRETURN rc = odb_execute_statements(r, c);
  // The list is dropped after a failure too, so the statements of one step are not run again with
  // those of the next.
  odb_discard_statements(r);
  return rc;
}

// Storage for one table description, its columns and index.
struct Description {
  DbTableDesc table{};
  std::vector<DbColumnDesc> columns;
  // Owns the texts that table.owner and the column names point to.
  std::vector<std::u16string> names;
  DbIndexDesc index{};
  shlist* tables = nullptr;
  KvDbRequest* r;
  explicit Description(KvDbRequest* request) : r(request) {}
  ~Description() { clear(); }
  // Deletes the lists; the descriptions they point to stay, so hand can build new lists from them.
  void clear() {
    if (table.columns) shlist_delete(table.columns);
    if (table.indexes) shlist_delete(table.indexes);
    if (tables) shlist_delete(tables);
    table.columns = table.indexes = nullptr;
    tables = nullptr;
  }
  // Points the request's first input argument at this description.
  void hand(std::vector<DbColumnDesc*> cols, bool withIndex) {
    // The lists of an earlier call go first: create_one calls this once with all columns for the
    // table, and again with the key columns for the index.
    clear();
    table.columns = shlist_new(r->storage, r->pool);
    for (DbColumnDesc* d : cols) shlist_insert(table.columns, d);
    if (withIndex) {
      table.indexes = shlist_new(r->storage, r->pool);
      shlist_insert(table.indexes, &index);
    }
    tables = shlist_new(r->storage, r->pool);
    shlist_insert(tables, &table);
    // The pointer dangles once this object is destroyed; odb_catalog_create puts the caller's
    // input1 back at its end.
    r->input1 = reinterpret_cast<std::intptr_t>(tables);
  }
};

SQLRETURN create_one(KvDbRequest* r, Connection* c, int k, const std::u16string& ownerText, bool ownersInUse) {
  // The steps build on each other: table, index, grant, default rows. Up to the grant, a failed
  // step returns at once. The caller has set the quote characters to 0, because ownerText already
  // carries its quotes.
  Description d(r);
  copy_text(d.table.name, 131, kTables[k]);
  // Pointers into these strings are kept, and growth of the vector could move a short string
  // together with its text. One owner and at most 25 column names stay well below 64.
  d.names.reserve(64);
  d.names.push_back(ownerText);
  d.table.owner = d.names.back().data();
  // Name widths from the driver.
  std::int32_t tableLen = info_small(c, SQL_MAX_TABLE_NAME_LEN);
  std::int32_t ownerLen = info_small(c, SQL_MAX_OWNER_NAME_LEN);
  // One more than the driver's longest name: a limit of 128 gives 129, which is also the width
  // when the driver reports none.
  std::int32_t T = tableLen > 0 ? tableLen + 1 : 129;
  // Without an owner limit the table width is taken, so limits of 0 and 64 give 65 for the owner;
  // with neither known it is 31.
  std::int32_t O = ownerLen > 0 ? ownerLen + 1 : tableLen > 0 ? T : 31;
  std::int32_t C = odb_max_column_length(c);
  std::vector<ColumnSpec> specs = columns_of_table(k);
  d.columns.resize(specs.size());
  std::vector<DbColumnDesc*> cols;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const ColumnSpec& s = specs[i];
    Candidate cand = pick(c, s.type);
    // pick may return a last resort that was not tested, hence the second look. For the other
    // tables that last resort is used as it is.
    if (k == 0 && !type_supported(c, cand.sqlType)) break;  // the table list ends at a type the driver lacks
    DbColumnDesc& col = d.columns[i];
    std::memset(static_cast<void*>(&col), 0, sizeof col);
    d.names.push_back(s.name);
    col.name = d.names.back().data();
    col.sqlType = cand.sqlType;
    col.toolType = cand.toolType;
    col.length = s.width == kT ? T : s.width == kO ? O : s.width == kC ? C : s.width;
    // Number columns have width 0 in the specification, so their length comes from the candidate:
    // 10 for an integer stored as SQL_DECIMAL, 0 for one stored as SQL_INTEGER.
    if (s.type == kSmall || s.type == kInteger) {
      col.length = cand.precision;
      col.scale = 0;
    }
    // With KVNoRequiredFields set to YES, the required columns are created nullable as well.
    col.nullMode = s.required && !c->noRequiredFields ? KVDB_NULL_MODE_NOT_NULL : KVDB_NULL_MODE_NULL;
    cols.push_back(&col);
  }
  // CREATE TABLE.
  d.hand(cols, false);
  DBI_DeleteSyntaxList(r);
  // The dispatch reports through r->status and not through a return value, so the status is tested
  // before run_list executes what is in the request's list.
  r->opCode = 139;
  odb_dispatch_more(r, c);
  if (r->status != KVDB_OK) return SQL_ERROR;
  SQLRETURN rc = run_list(r, c);
  if (!SQL_SUCCEEDED(rc)) return rc;
  // The index.
  IndexSpec ix = index_of_table(k, c->fileManager);
  // With KVCatNdxIsTblName set to YES the index takes the name of its table.
  copy_text(d.index.name, 259, c->ndxIsTblName ? kTables[k] : ix.name);
  d.index.ascending = 1;
  // A composite key is made unique for each table, as it names one row in full. A single column is
  // unique just where index_of_table says so: two owners may each have a table of the same name.
  d.index.unique = c->conCatIndex ? 1 : ix.singleUnique;
  copy_text(d.index.owner, 259, ownerText);
  std::vector<DbColumnDesc*> keyCols;
  // The outer loop runs over the key, so the index columns keep the key's order and not the
  // table's. The names are looked up among the columns really created.
  for (const char16_t* name : c->conCatIndex ? ix.key : ix.single)
    for (DbColumnDesc* col : cols)
      if (view(col->name) == name) keyCols.push_back(col);
  // The table description now lists the key columns alone, together with the index.
  d.hand(keyCols, true);
  r->opCode = 140;
  odb_dispatch_more(r, c);
  if (r->status != KVDB_OK) return SQL_ERROR;
  rc = run_list(r, c);
  if (!SQL_SUCCEEDED(rc)) return rc;
  // The grant to everybody, where the DBMS has one.
  if (rc == SQL_SUCCESS && c->kind != kDbmsMySql && odb_get_syntax_option(r, u"GrantTablePrivilege", nullptr, nullptr)) {
    OdbPrivilegeChange g{};
    copy_text(g.table, 130, kTables[k]);
    // Otherwise the owner stays empty from the initialisation of g.
    if (ownersInUse) copy_text(g.owner, 130, ownerText);
    g.users = shlist_new(r->storage, r->pool);
    g.privileges = shlist_new(r->storage, r->pool);
    // The list takes non-const pointers, but these are literals and must not be written to.
    shlist_insert(g.users, const_cast<char16_t*>(u"PUBLIC"));
    shlist_insert(g.privileges, const_cast<char16_t*>(u"ALL"));
    g.kind = u'G';
    odb_table_privilege(r, &g, false);
    shlist_delete(g.users);
    shlist_delete(g.privileges);
    if (r->status != KVDB_OK) return SQL_ERROR;
    rc = run_list(r, c);
    if (!SQL_SUCCEEDED(rc)) return rc;
  }
  // The default rows of the formats and edit masks.
  if (k == 2 || k == 4) {
    // With no owner and a driver that stores names in upper case, kvcatfmt becomes KVCATFMT.
    std::u16string target = upper_if(c, (ownerText.empty() ? u"" : ownerText + u".") + kTables[k]);
    DBI_DeleteSyntaxList(r);
    auto add = [&](const std::u16string& text) {
      // The size is in bytes: two for each character and two for the terminator, so 10 characters
      // take 22. The copy is needed because the list holds the pointer until run_list has executed
      // the text.
      auto* copy = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(text.size() * 2 + 2), r->pool));
      if (!copy) return;
      copy_text(copy, text.size() + 1, text);
      if (!r->statementList) r->statementList = shlist_new(r->storage, r->pool);
      shlist_insert(r->statementList, copy);
    };
    if (k == 2) {
      // The values go in by position: name, format, type, counter. The format 0% gives: values
      // ('0%', '0%', 81, 0).
      for (const char16_t* f : kFormats81) add(u"insert into " + target + u" values ('" + f + u"', '" + f + u"', 81, 0)");
      for (const char16_t* f : kFormats84) add(u"insert into " + target + u" values ('" + f + u"', '" + f + u"', 84, 0)");
    } else {
      // After the name and the mask come type 90, counter 1, sequence 1, flag 32 and the work
      // text, in the column order of kvcatedt.
      for (const Mask& m : kMasks)
        add(u"insert into " + target + u" values ('" + m.mask + u"', '" + m.mask + u"', 90, 1, 1, 32, '" + m.work + u"')");
    }
    // A failed insert leaves the catalog usable: it is reported as information.
    SQLRETURN inserted = run_list(r, c);
    if (!SQL_SUCCEEDED(inserted)) {
      // The message is saved before it is cleared below, and the status goes back to OK so that
      // the caller does not take the table for missing.
      c->catalogInfo = view(r->message);
      r->status = KVDB_OK;
      r->sqlCode = KVDB_SQL_OK;
      r->message[0] = 0;
    }
  }
  // This is the result of the index or grant step; a failed insert does not show in it.
  return rc;
}

// SQLTables for one name and one fetch: SQL_SUCCESS when a row came,
// SQL_NO_DATA when none, else the error.
SQLRETURN table_exists(KvDbRequest* r, Connection* c, const std::u16string& qualifier, const std::u16string& owner,
                       std::u16string name) {
  SQLHSTMT st = SQL_NULL_HSTMT;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st);
  if (!report(r, rc, SQL_HANDLE_DBC, c->dbc)) return rc;
  // SQLTablesW takes non-const text, so it gets copies; name is already one, being passed by
  // value.
  std::u16string q = qualifier, o = owner;
  // A null pointer leaves the qualifier or owner out of the search, so the table is then looked
  // for under all of them.
  rc = SQLTablesW(st, q.empty() ? nullptr : reinterpret_cast<SQLWCHAR*>(q.data()), q.empty() ? 0 : SQL_NTS,
                  o.empty() ? nullptr : reinterpret_cast<SQLWCHAR*>(o.data()), o.empty() ? 0 : SQL_NTS,
                  reinterpret_cast<SQLWCHAR*>(name.data()), SQL_NTS, nullptr, 0);
  if (SQL_SUCCEEDED(rc)) rc = SQLFetch(st);
  // SQL_NO_DATA is an answer here, not an error, so nothing is reported for it.
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) report(r, rc, SQL_HANDLE_STMT, st);
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  // SQL_SUCCESS_WITH_INFO is folded into SQL_SUCCESS because odb_catalog_create compares with that
  // value.
  return SQL_SUCCEEDED(rc) ? SQL_SUCCESS : rc;
}

}  // namespace

std::u16string odb_catalog_qualifier(KvDbRequest* r, std::u16string_view defaultOwner) {
  std::u16string owner = odb_catalog_owner(r);
  // A configured catalog owner comes first; the default is used just where the driver uses table
  // owners. With neither the result is empty, without a dot, so it can be put before a table name
  // as it is.
  if (owner.empty() && odb_table_owner_usage(r)) owner = defaultOwner;
  if (owner.empty()) return {};
  char16_t q = odb_identifier_quote_char(r);
  std::u16string text;
  if (q) {
    text.push_back(q);
    // A quote character inside the name is doubled: with the double quote, the owner a"b becomes
    // "a""b" and then gets its dot.
    for (char16_t ch : owner) {
      text.push_back(ch);
      if (ch == q) text.push_back(ch);
    }
    text.push_back(q);
  } else {
    text = owner;
  }
  return text + u".";
}

const std::u16string& odb_catalog_owner(KvDbRequest* r) {
  Connection* c = connection_of(r);
  if (!c->catalogOwnerRead) {
    // The flag is set even if no owner is found, so an empty result is remembered too and the
    // options are not searched again on this connection.
    c->catalogOwnerRead = true;
    std::u16string v;
    // The connection's own parameter text wins over the option.
    if (!parm_value(r->dbParm, u"KVCatalogOwner", v)) v = odb_get_option_string(r, u"KVCatalogOwner");
    c->catalogOwner = v;
  }
  return c->catalogOwner;
}

void odb_connection_setup(KvDbRequest* r, Connection* c) {
  // The flag makes odb_dialog_connect return without creating anything and odb_write_edit_style
  // refuse to write.
  if (odb_option_equals(r, u"KVNoCatalog", u"YES")) r->catalogUnavailable = 1;
  std::u16string readOnly;
  // Either source is enough, and the driver is asked just when the option does not settle it.
  // Nothing here sets the flag back to 0.
  if (odb_option_equals(r, u"KVReadOnly", u"YES") ||
      (SQL_SUCCEEDED(info_text(c, SQL_DATA_SOURCE_READ_ONLY, &readOnly)) && readOnly == u"Y"))
    r->readOnly = 1;
}

namespace {

// The driver's warning that a GRANT granted, or a REVOKE revoked, nothing
// (SQLSTATE 01007 or 01006): the statement ran, its work was not done.
bool privilege_refused(SQLHSTMT st) {
  // The warning need not be the first record, so the records are read from number 1 until the
  // driver has no more.
  for (SQLSMALLINT k = 1;; ++k) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // The text itself is not used. A message cut to this buffer gives SQL_SUCCESS_WITH_INFO, which
    // still counts as a record read.
    SQLWCHAR text[8];
    const SQLRETURN rc = SQLGetDiagRecW(SQL_HANDLE_STMT, st, k, state, &native, text, 8, &length);
    if (!SQL_SUCCEEDED(rc)) return false;
    const std::u16string_view s(reinterpret_cast<const char16_t*>(state), 5);
    if (s == u"01007" || s == u"01006") return true;
  }
}

}  // namespace

SQLRETURN odb_execute_statements(KvDbRequest* r, Connection* c) {
  // An empty list is a success and costs no statement handle.
  if (!r->statementList) return SQL_SUCCESS;
  SQLHSTMT st = SQL_NULL_HSTMT;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st);
  if (!report(r, rc, SQL_HANDLE_DBC, c->dbc)) return rc;
  // The position is kept in the list itself, so nothing inside the loop may walk the same list.
  for (void* e = shlist_get_first(r->statementList); e; e = shlist_get_next(r->statementList)) {
    rc = exec_direct_text(c, st, view(static_cast<const char16_t*>(e)));
    // Turning the warning into an error takes it through the failure branch below, which reports
    // it and stops the run.
    if (rc == SQL_SUCCESS_WITH_INFO && privilege_refused(st)) rc = SQL_ERROR;
    // The driver's text is read before the statement is closed, which clears it.
    if (!SQL_SUCCEEDED(rc)) {
      report(r, rc, SQL_HANDLE_STMT, st);
      break;
    }
    // The same handle runs the next statement, so a result left open by this one must be closed
    // first.
    SQLFreeStmt(st, SQL_CLOSE);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return rc;
}

void odb_catalog_create(KvDbRequest* r, Connection* c) {
  // Leaves before any field of the request is changed; from here on each path must reach the
  // restoring lines at the end.
  if (!c) return fail(r, kMsgNoRecord);
  // The request's layout and width fields, and the quote characters, come back afterwards.
  const std::uint8_t noLayout = r->noLayout;
  const std::int16_t startWidth = r->startWidth;
  void* window = r->measureWindow;
  const std::intptr_t input1 = r->input1;
  r->catalogCreating = 1;
  r->noLayout = 1;
  r->measureWindow = nullptr;
  const char16_t quote = odb_identifier_quote_char(r);
  const std::int32_t ownerLength = odb_table_owner_usage(r);
  // This is a reference to the connection's own text, so what is stored in c->catalogOwner further
  // down shows through it in the later tests.
  const std::u16string& catalogOwner = odb_catalog_owner(r);
  c->qualifierIsOwner = odb_option_equals(r, u"KVQualifierIsOwner", u"YES") == 1;
  std::u16string owner;
  bool ownersInUse = false;
  if (ownerLength == 0 && catalogOwner.empty()) {
    owner.clear();
  } else if (!catalogOwner.empty()) {
    owner = catalogOwner;
    ownersInUse = true;
  } else {
    // No owner is configured but the driver uses owners: the login name is taken, then the name
    // the driver gives for the user.
    owner = view(r->logId);
    if (owner.empty()) {
      char16_t name[256] = {};
      if (SQL_SUCCEEDED(odb_get_user_name(r, name, 256))) owner = name;
    }
    // Kept on the connection so that odb_catalog_qualifier later finds the tables under the owner
    // they were created with.
    c->catalogOwner = owner;
    ownersInUse = !owner.empty();
  }
  std::u16string ownerText = owner;
  SQLRETURN rc = SQL_SUCCESS;
  if (!owner.empty() && (ownerLength > 0 || !catalogOwner.empty())) {
    if (quote) {
      ownerText = std::u16string(1, quote);
      for (char16_t ch : owner) {
        ownerText.push_back(ch);
        if (ch == quote) ownerText.push_back(ch);
      }
      ownerText.push_back(quote);
    } else if (!identifier(owner)) {
      // Without quote characters only an identifier can stand as the owner.
      fail(r, kMsgNoCatalog);
      rc = SQL_ERROR;
    }
  }
  bool flagsRead = false;
  // The search gets the bare owner, since SQLTables takes names and not statement text; ownerText
  // with its quotes is for the statements. The owner goes into one of the two arguments and the
  // other stays empty.
  const std::u16string qualifier = c->qualifierIsOwner ? owner : u"";
  const std::u16string testOwner = c->qualifierIsOwner ? u"" : owner;
  for (int k = 0; k < 5 && SQL_SUCCEEDED(rc); ++k) {
    SQLRETURN found = table_exists(r, c, qualifier, testOwner, kTables[k]);
    // The driver may store the names in upper case, so a miss is tried again that way, unless it
    // says that it stores them in lower case.
    if (found == SQL_NO_DATA && info_small(c, SQL_IDENTIFIER_CASE) != SQL_IC_LOWER)
      found = table_exists(r, c, qualifier, testOwner, upper(kTables[k]));
    // An existing table is left as it is: index, grant and default rows belong to a table created
    // in this run.
    if (found == SQL_SUCCESS) continue;
    if (found != SQL_NO_DATA) {
      rc = found;
      break;
    }
    // Nothing can be created on a read-only connection. The catalog is marked as unavailable, but
    // rc stays a success and no error is raised.
    if (r->readOnly) {
      r->catalogUnavailable = 1;
      break;
    }
    // The options matter just for creating, so they are read at the first missing table and not at
    // all when the tables are there. The composite index is on unless its option says NO; the
    // other three are off unless theirs say YES.
    if (!flagsRead) {
      flagsRead = true;
      c->conCatIndex = !odb_option_equals(r, u"KVConCatIndex", u"NO");
      c->ndxIsTblName = odb_option_equals(r, u"KVCatNdxIsTblName", u"YES") == 1;
      c->fileManager = odb_option_equals(r, u"KVFileManager", u"YES") == 1;
      c->noRequiredFields = odb_option_equals(r, u"KVNoRequiredFields", u"YES") == 1;
    }
    // The owner text carries its own quotes: names go out bare.
    const std::int32_t savedQuote = c->quoteChar;
    const char16_t savedRequestQuote = r->quoteChar;
    c->quoteChar = 0;
    r->quoteChar = 0;
    rc = create_one(r, c, k, ownerText, ownersInUse);
    c->quoteChar = savedQuote;
    r->quoteChar = savedRequestQuote;
    if (!SQL_SUCCEEDED(rc)) {
      std::u16string driver;
      info_text(c, SQL_DRIVER_NAME, &driver);
      // For a driver whose name begins with KVXML, in any case, a table that cannot be created is
      // passed over: the error is cleared and the next table is tried.
      if (driver.size() >= 5 && equals_nocase(std::u16string_view(driver).substr(0, 5), u"KVXML")) {
        rc = SQL_SUCCESS;
        r->status = KVDB_OK;
        r->message[0] = 0;
        continue;
      }
      // A more exact error already in the request is kept; the general one fills in where there is
      // none.
      if (r->status == KVDB_OK) fail(r, kMsgNoCatalog);
      break;
    }
  }
  // The starting value also stands for a driver that does not answer, and then no transaction is
  // ended here.
  SQLUINTEGER autocommit = SQL_AUTOCOMMIT_ON;
  SQLGetConnectAttrW(c->dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr);
  // In manual mode the new tables would otherwise stay uncommitted. A failure rolls back what is
  // still open in the transaction.
  if (autocommit == SQL_AUTOCOMMIT_OFF)
    SQLEndTran(SQL_HANDLE_DBC, c->dbc, SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA ? SQL_COMMIT : SQL_ROLLBACK);
  DBI_DeleteSyntaxList(r);
  r->noLayout = noLayout;
  r->startWidth = startWidth;
  r->measureWindow = window;
  // input1 points at lists that create_one has already deleted, so it must not be left as it is.
  r->input1 = input1;
  r->catalogCreating = 0;
  r->answer = 0;
}

void odb_dialog_connect(KvDbRequest* r, Connection* c) {
  if (!c->connected) return fail(r, kMsgNoConnection);
  if (r->catalogUnavailable) return;
  // On this call input1 is the parent window and input2 the caption. Both are read before
  // odb_catalog_create, which uses input1 for its own lists.
  void* parent = reinterpret_cast<void*>(r->input1);
  std::u16string caption(view(reinterpret_cast<const char16_t*>(r->input2)));
  kvp::HCURSOR before = kvp::usr::set_cursor(kvp::usr::load_stock_cursor(kvp::IDC_WAIT));
  odb_catalog_create(r, c);
  kvp::usr::set_cursor(before);
  if (r->status == KVDB_OK) return;
  std::u16string text = message(kMsgNoCatalog);
  copy_text(r->message, KVDB_MESSAGE_SIZE, text);
  kvp::usr::message_box(parent, text, caption, kvp::MB_ICONEXCLAMATION);
  // A failed catalog does not fail the connect: the user is told, the flag keeps later calls from
  // trying again, and the request goes back to OK.
  r->catalogUnavailable = 1;
  r->status = KVDB_OK;
  r->sqlCode = KVDB_SQL_OK;
  r->message[0] = 0;
}

namespace {

// The catalog table's name as the statements write it.
std::u16string catalog_table(KvDbRequest* r, const char16_t* table) {
  return odb_catalog_qualifier(r, view(r->userId)) + table;
}

// Runs a catalog query and hands each row's values to f (texts, or null).
template <class F>
bool read_rows(KvDbRequest* r, Connection* c, const std::u16string& sql, SQLUSMALLINT columns, F f) {
  SQLHSTMT st = SQL_NULL_HSTMT;
  if (!report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st), SQL_HANDLE_DBC, c->dbc)) return false;
  bool ok = report(r, exec_direct_text(c, st, sql), SQL_HANDLE_STMT, st);
  while (ok) {
    SQLRETURN rc = SQLFetch(st);
    if (rc == SQL_NO_DATA) break;
    if (!(ok = report(r, rc, SQL_HANDLE_STMT, st))) break;
    std::vector<std::u16string> values;
    for (SQLUSMALLINT k = 1; k <= columns; ++k) {
      // Room for 511 characters and the terminator; the widest catalog columns outside the name
      // columns hold 254.
      SQLWCHAR v[512] = {};
      SQLLEN ind = 0;
      if (!(ok = report(r, SQLGetData(st, k, SQL_C_WCHAR, v, sizeof v, &ind), SQL_HANDLE_STMT, st))) break;
      // A null value becomes an empty text, so f cannot tell the two apart. Trailing blanks go
      // because fixed-width columns come back padded: kve_work holds 10 followed by 30 blanks, and
      // the row gets 10.
      std::u16string text = ind == SQL_NULL_DATA ? u"" : std::u16string(view(reinterpret_cast<const char16_t*>(v)));
      while (!text.empty() && text.back() == u' ') text.pop_back();
      values.push_back(text);
    }
    // f sees complete rows alone, so it may index the values up to the number of columns without a
    // check.
    if (ok) f(values);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return ok;
}

// Reads an optional minus sign and the digits after it, and stops at the first other character:
// 81.0 gives 81, and an empty text, as from a null column, gives 0.
std::int32_t number(const std::u16string& v) {
  std::int64_t n = 0;
  std::size_t i = v.size() > 0 && v[0] == u'-' ? 1 : 0;
  for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9' && n < 0x7FFFFFFF; ++i) n = n * 10 + (v[i] - u'0');
  return static_cast<std::int32_t>(!v.empty() && v[0] == u'-' ? -n : n);
}

// The columns every catalog table of formats, rules and edit lines begins
// with: name, text, type and counter.
Connection::CatalogRow catalog_row(const std::vector<std::u16string>& v) {
  // Needs at least four values, in the order in which the three selects of odb_read_catalog_table
  // begin.
  Connection::CatalogRow row;
  row.name = v[0];
  row.text = v[1];
  row.type = number(v[2]);
  row.counter = number(v[3]);
  return row;
}

// The edit-style lines as the block's list, for the layer's style lookup.
void publish_edit_lines(KvDbRequest* r, Connection* c) {
  // The old lines go first, and for each the text before the line that points to it. The pointer
  // is then cleared, so a failed allocation below leaves no list rather than a deleted one.
  if (r->editLines) {
    for (void* e = shlist_get_first(r->editLines); e; e = shlist_get_next(r->editLines)) {
      auto* line = static_cast<KvDbEditLine*>(e);
      if (line->text) kvstg_fee(r->storage, line->text);
      kvstg_fee(r->storage, line);
    }
    shlist_delete(r->editLines);
    r->editLines = nullptr;
  }
  shlist* list = shlist_new(r->storage, r->pool);
  if (!list) return;
  for (const Connection::CatalogRow& row : c->editLines) {
    auto* line = static_cast<KvDbEditLine*>(kvstg_alc(r->storage, sizeof(KvDbEditLine), r->pool));
    if (!line) break;
    // Fields not set below are zero, and text is a null pointer until its own storage is there.
    std::memset(static_cast<void*>(line), 0, sizeof *line);
    copy_text(line->name, std::size(line->name), row.name);
    line->text = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(row.text.size() * 2 + 2), r->pool));
    if (line->text) copy_text(line->text, row.text.size() + 1, row.text);
    line->type = row.type;
    line->counter = row.counter;
    line->sequence = row.sequence;
    line->flags = row.flags;
    copy_text(line->work, std::size(line->work), row.extra);
    shlist_insert(list, line);
  }
  // The request gets the list once it is filled.
  r->editLines = list;
}

}  // namespace

void odb_read_catalog_table(KvDbRequest* r, Connection* c, std::int32_t code) {
  // The answer is the number of entries read, and it stays 0 when the query fails.
  r->answer = 0;
  if (!c) return fail(r, kMsgNoRecord);
  using Row = Connection::CatalogRow;
  // 89 reads the formats and 90 the rules; any other code reads the edit lines, as
  // odb_write_edit_style does with 215. Each branch empties its store first, so after a failure
  // the earlier entries are gone.
  if (code == 89) {
    c->formats.clear();
    if (read_rows(r, c, u"select kvf_name, kvf_frmt, kvf_type, kvf_cntr from " + catalog_table(r, u"kvcatfmt"), 4,
                  [&](const std::vector<std::u16string>& v) {
                    Row row = catalog_row(v);
                    // Keyed by name: a second row of the same name replaces the first, and the
                    // answer counts distinct names.
                    c->formats[row.name] = row;
                  }))
      r->answer = static_cast<std::intptr_t>(c->formats.size());
  } else if (code == 90) {
    c->rules.clear();
    if (read_rows(r, c,
                  u"select kvv_name, kvv_vald, kvv_type, kvv_cntr, kvv_msg from " + catalog_table(r, u"kvcatvld"), 5,
                  [&](const std::vector<std::u16string>& v) {
                    Row row = catalog_row(v);
                    row.extra = v[4];
                    c->rules.push_back(row);
                  }))
      r->answer = static_cast<std::intptr_t>(c->rules.size());
  } else {
    c->editLines.clear();
    // The order keeps the lines of one style together and in sequence.
    if (read_rows(r, c,
                  u"select kve_name, kve_edit, kve_type, kve_cntr, kve_seqn, kve_flag, kve_work from " +
                      catalog_table(r, u"kvcatedt") + u" order by kve_name, kve_seqn",
                  7, [&](const std::vector<std::u16string>& v) {
                    Row row = catalog_row(v);
                    row.sequence = number(v[4]);
                    row.flags = number(v[5]);
                    row.extra = v[6];
                    c->editLines.push_back(row);
                  })) {
      r->answer = static_cast<std::intptr_t>(c->editLines.size());
      // Published after a complete read alone; otherwise the request keeps its previous list.
      publish_edit_lines(r, c);
    }
  }
}

void odb_write_edit_style(KvDbRequest* r, Connection* c) {
  r->answer = 0;
  if (!c) return fail(r, kMsgNoRecord);
  const std::u16string name(view(reinterpret_cast<const char16_t*>(r->input1)));
  // 30 is the width of kve_name.
  if (name.empty() || name.size() > 30) return fail(r, kMsgBadStyleName);
  if (r->catalogUnavailable || r->readOnly) return fail(r, kMsgNoCatalog);
  // Makes an SQL text constant, with each single quote inside doubled: it's becomes 'it''s'.
  auto literal = [](std::u16string_view text) {
    std::u16string out = u"'";
    for (char16_t ch : text) {
      out.push_back(ch);
      if (ch == u'\'') out.push_back(ch);
    }
    return out + u"'";
  };
  auto number_text = [](std::int32_t n) {
    std::string t = std::to_string(n);
    return std::u16string(t.begin(), t.end());
  };
  const std::u16string table = catalog_table(r, u"kvcatedt");
  // The old lines are deleted before the new ones are inserted, so the style is replaced as a
  // whole. A null or empty list leaves the delete alone and so removes the style.
  std::vector<std::u16string> statements{u"delete from " + table + u" where kve_name = " + literal(name)};
  auto* lines = reinterpret_cast<shlist*>(r->input2);
  for (void* e = lines ? shlist_get_first(lines) : nullptr; e; e = shlist_get_next(lines)) {
    // The line's own name is not used: each row is written under the name from input1.
    auto* line = static_cast<const KvDbEditLine*>(e);
    statements.push_back(u"insert into " + table +
                         u" (kve_name, kve_edit, kve_type, kve_cntr, kve_seqn, kve_flag, kve_work) values (" +
                         literal(name) + u", " + literal(view(line->text)) + u", " + number_text(line->type) + u", " +
                         number_text(line->counter) + u", " + number_text(line->sequence) + u", " +
                         number_text(line->flags) + u", " + literal(view(line->work)) + u")");
  }
  // The delete and the inserts are one transaction: a line the table refuses
  // leaves the style's old lines in place, not a style without lines.
  SQLUINTEGER autocommit = SQL_AUTOCOMMIT_ON;
  SQLGetConnectAttrW(c->dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr);
  // True when autocommit was off already or could be switched off here. If the driver refuses,
  // each statement commits by itself and end_transaction has nothing to end.
  const bool manual =
      autocommit == SQL_AUTOCOMMIT_OFF ||
      SQL_SUCCEEDED(SQLSetConnectAttrW(c->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
  auto end_transaction = [&](bool commit) {
    const SQLRETURN done = manual ? SQLEndTran(SQL_HANDLE_DBC, c->dbc, commit ? SQL_COMMIT : SQL_ROLLBACK) : SQL_SUCCESS;
    // A failed commit is reported, so that the status test after it sees the failure. The result
    // of a rollback is not, which keeps the error that caused it.
    if (commit) report(r, done, SQL_HANDLE_DBC, c->dbc);
    // Switched back on just where this method switched it off; a connection that was in manual
    // mode stays there.
    if (manual && autocommit != SQL_AUTOCOMMIT_OFF)
      SQLSetConnectAttrW(c->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  };
  SQLHSTMT st = SQL_NULL_HSTMT;
  // Even with nothing executed the transaction is ended, because that is what brings autocommit
  // back.
  if (!report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st), SQL_HANDLE_DBC, c->dbc)) return end_transaction(false);
  SQLRETURN rc = SQL_SUCCESS;
  for (const std::u16string& sql : statements) {
    rc = exec_direct_text(c, st, sql);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {  // a delete of no rows is no failure
      report(r, rc, SQL_HANDLE_STMT, st);
      break;
    }
    SQLFreeStmt(st, SQL_CLOSE);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  // The request's status decides and not rc, which may be SQL_NO_DATA after a delete that found
  // nothing.
  const bool ok = r->status == KVDB_OK;
  end_transaction(ok);
  if (r->status != KVDB_OK) return;
  // The connection's lines read again, so that the style reads back as written.
  odb_read_catalog_table(r, c, 215);
  // Replaces the count set by the read above with the number of lines written, leaving out the
  // delete: three lines make four statements and the answer 3.
  r->answer = static_cast<std::intptr_t>(statements.size() - 1);
}

std::int32_t odb_is_system_table(KvDbRequest* r, std::u16string_view table, std::u16string_view owner) {
  // The catalog's own tables count as system tables under any owner. The comparison is exact,
  // including upper and lower case.
  for (std::u16string_view t : kTableNames)
    if (table == t) return 1;
  // Other tables are judged by their owner alone; an empty owner matches nothing.
  return !owner.empty() && odb_word_in_list(r, owner) ? 1 : 0;
}

std::int32_t odb_is_system_table_among(std::u16string_view table, std::u16string_view owner,
                                       std::u16string_view systemOwners) {
  // The same test as odb_is_system_table without a request: the caller passes the system owners as
  // a text.
  for (std::u16string_view t : kTableNames)
    if (table == t) return 1;
  return !owner.empty() && odb_word_among(systemOwners, owner) ? 1 : 0;
}

std::int32_t odb_is_catalog_column(std::u16string_view column, std::u16string_view table) {
  for (int k = 0; k < 5; ++k) {
    if (table != kTables[k]) continue;
    // Checks the full column list of that one table, including columns that create_one may have
    // left out for lack of a type.
    for (const ColumnSpec& s : columns_of_table(k))
      if (column == s.name) return 1;
  }
  return 0;
}

}  // namespace kvodb
