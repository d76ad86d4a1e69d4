// Options and syntax templates of the ODBC interface: which section of the
// ini file answers a key, the option readers with their cached answers, the
// driver's type list and the type text of a column.
#include <cstring>
#include <string>

#include "odbc/catalog/odbcat.h"

namespace kvodb {
namespace {

std::u16string info(Connection* c, SQLUSMALLINT what) {
  std::u16string text;
  if (!SQL_SUCCEEDED(info_text(c, what, &text))) text.clear();
  return text;
}

SQLUSMALLINT info_small(Connection* c, SQLUSMALLINT what, bool* ok = nullptr) {
  SQLUSMALLINT v = 0;
  SQLRETURN rc = SQLGetInfoW(c->dbc, what, &v, sizeof v, nullptr);
  if (ok) *ok = SQL_SUCCEEDED(rc);
  return SQL_SUCCEEDED(rc) ? v : 0;
}

// The section answers when reading its key list gives at least one key.
bool section_exists(Connection* c, std::u16string_view name) {
  return !name.empty() && odb_find_profile_section(c, name).length > 0;
}

std::u16string read_key(Connection* c, std::u16string_view section, const char16_t* key, std::int32_t capacity) {
  std::u16string buffer(static_cast<std::size_t>(capacity > 2 ? capacity : 2), u'\0');
  std::u16string name(section);
  std::int32_t n = odb_cached_profile_string(c, name.c_str(), key, buffer.data(), capacity - 1);
  buffer.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return buffer;
}

const char16_t* fallback_section(Connection* c) {
  switch (odb_sql_conformance(c)) {
    case 0: return u"MINIMUM_SYNTAX";
    case 1: return u"CORE_SYNTAX";
    case 2: return u"EXTENDED_SYNTAX";
    default: return nullptr;
  }
}

// The option sections in reading order: the data-source section when it
// exists, then the versioned DBMS section when it exists, else the DBMS one.
std::u16string option_value(KvDbRequest* r, Connection* c, const char16_t* key, std::int32_t capacity,
                            bool zeroIsAbsent) {
  const std::u16string& dsn = odb_data_source_name(r);
  if (c->dsnSection) {
    std::u16string v = read_key(c, dsn, key, capacity);
    if (!v.empty() && !(zeroIsAbsent && v == u"0")) return v;
  }
  const std::u16string& versioned = odb_versioned_dbms_section(r);
  return read_key(c, c->versionedSection ? versioned : c->dbmsName, key, capacity);
}

bool is_no(std::u16string_view v) { return equals_nocase(v, u"NO"); }

}  // namespace

const std::u16string& odb_data_source_name(KvDbRequest* r) {
  Connection* c = connection_of(r);
  if (!c->dsnRead) {
    c->dataSourceName = info(c, SQL_DATA_SOURCE_NAME);
    c->dsnSection = section_exists(c, c->dataSourceName);
    c->dsnRead = true;
  }
  return c->dataSourceName;
}

const std::u16string& odb_versioned_dbms_section(KvDbRequest* r) {
  Connection* c = connection_of(r);
  if (!c->versionedRead) {
    std::u16string version = info(c, SQL_DBMS_VER);
    std::size_t dot = version.find(u'.');
    if (dot != std::u16string::npos) version.resize(dot);
    c->versionedName = c->dbmsName + u" " + version;
    c->versionedSection = section_exists(c, c->versionedName);
    c->versionedRead = true;
  }
  return c->versionedName;
}

const std::u16string& odb_syntax_section_name(KvDbRequest* r) {
  Connection* c = connection_of(r);
  if (!c->syntaxRead) {
    std::u16string name;
    const std::u16string& dsn = odb_data_source_name(r);
    if (c->dsnSection) name = read_key(c, dsn, u"KVSyntax", 33);
    if (name.empty()) {
      const std::u16string& versioned = odb_versioned_dbms_section(r);
      name = read_key(c, c->versionedSection ? versioned : c->dbmsName, u"KVSyntax", 33);
    }
    if (name.size() > 31) name.resize(31);
    c->syntaxSection = name;
    c->syntaxRead = true;
  }
  return c->syntaxSection;
}

std::int32_t odb_sql_conformance(Connection* c) {
  if (c->conformance < 0) {
    bool ok = false;
    SQLUSMALLINT v = info_small(c, SQL_ODBC_SQL_CONFORMANCE, &ok);
    c->conformance = ok ? v : 0;
  }
  return c->conformance;
}

std::int32_t odb_get_syntax_option(KvDbRequest* r, const char16_t* key, std::u16string* value,
                                   std::u16string* section, std::int32_t capacity) {
  Connection* c = connection_of(r);
  if (value) value->clear();
  if (section) section->clear();
  if (!c) {
    fail(r, kMsgNoRecord);
    return 0;
  }
  std::u16string from = odb_syntax_section_name(r);
  const char16_t* fallback = fallback_section(c);
  bool inFallback = from.empty();
  if (inFallback) {
    if (!fallback) return 0;
    from = fallback;
  }
  std::u16string v;
  for (;;) {
    v = read_key(c, from, key, capacity);
    if (!v.empty() || inFallback || !fallback) break;
    from = fallback;
    inFallback = true;
  }
  // One blank says that the DBMS has no such statement.
  if (v.empty() || v == u" ") return 0;
  if (value) *value = v;
  if (section) *section = from;
  return 1;
}

std::u16string odb_get_option_string(KvDbRequest* r, const char16_t* key, std::int32_t capacity) {
  Connection* c = connection_of(r);
  if (!c) return {};
  return option_value(r, c, key, capacity, false);
}

void odb_get_option_int(KvDbRequest* r, const char16_t* key, std::int32_t* result, std::int32_t defaultValue) {
  Connection* c = connection_of(r);
  if (!c || !result) return;
  std::u16string v = option_value(r, c, key, 104, true);
  if (v.empty()) {
    *result = defaultValue;
    return;
  }
  std::int64_t n = 0;
  std::size_t i = 0;
  bool negative = !v.empty() && v[0] == u'-';
  if (negative) i = 1;
  while (i < v.size() && v[i] >= u'0' && v[i] <= u'9' && n < 0x7FFFFFFF) n = n * 10 + (v[i++] - u'0');
  *result = negative ? 0 : static_cast<std::int32_t>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n);
}

std::int32_t odb_option_equals(KvDbRequest* r, const char16_t* option, std::u16string_view word) {
  // The connection's own settings (its connection parameters) first.
  std::u16string v;
  if (!parm_value(r->dbParm, view(option), v)) v = odb_get_option_string(r, option);
  return equals_nocase(v, word) ? 1 : 0;
}

std::int32_t odb_template_has_placeholder(KvDbRequest* r, const char16_t* key, std::u16string_view text) {
  std::u16string value;
  if (!odb_get_syntax_option(r, key, &value, nullptr)) return 0;
  return value.find(text) != std::u16string::npos ? 1 : 0;
}

std::int16_t odb_identifier_case(KvDbRequest* r) {
  Connection* c = connection_of(r);
  if (c->identifierCase == 0) {
    std::u16string v = odb_get_option_string(r, u"IdentifierCase");
    if (equals_nocase(v, u"UPPER")) c->identifierCase = 1;
    else if (equals_nocase(v, u"LOWER")) c->identifierCase = 2;
    else if (equals_nocase(v, u"SENSITIVE")) c->identifierCase = 3;
    else if (equals_nocase(v, u"MIXED")) c->identifierCase = 4;
    else {
      switch (info_small(c, SQL_IDENTIFIER_CASE)) {
        case SQL_IC_UPPER: c->identifierCase = 1; break;
        case SQL_IC_LOWER: c->identifierCase = 2; break;
        case SQL_IC_SENSITIVE: c->identifierCase = 3; break;
        default: c->identifierCase = 4; break;
      }
    }
  }
  return c->identifierCase;
}

char16_t odb_identifier_quote_char(KvDbRequest* r) {
  Connection* c = connection_of(r);
  if (c->quoteChar < 0) {
    std::u16string v = odb_get_option_string(r, u"IdentifierQuoteChar");
    if (v.empty()) v = info(c, SQL_IDENTIFIER_QUOTE_CHAR);
    c->quoteChar = (!v.empty() && v[0] != u' ') ? v[0] : 0;
  }
  return static_cast<char16_t>(c->quoteChar);
}

std::int32_t odb_table_owner_usage(KvDbRequest* r) {
  Connection* c = connection_of(r);
  if (c->tableOwnerUsage < 0)
    c->tableOwnerUsage = is_no(odb_get_option_string(r, u"KVTableOwner")) ? 0 : info_small(c, SQL_MAX_OWNER_NAME_LEN);
  return c->tableOwnerUsage;
}

std::int32_t odb_max_table_length(KvDbRequest* r) {
  Connection* c = connection_of(r);
  if (c->maxTableLength < 0)
    c->maxTableLength = is_no(odb_get_option_string(r, u"KVTableOwner")) ? 0 : info_small(c, SQL_MAX_TABLE_NAME_LEN);
  return c->maxTableLength;
}

std::int32_t odb_max_column_length(Connection* c) {
  std::int32_t n = info_small(c, SQL_MAX_COLUMN_NAME_LEN);
  return n > 0 ? n + 1 : 129;
}

char16_t odb_search_escape_char(KvDbRequest* r) {
  Connection* c = connection_of(r);
  if (c->escapeChar < 0) {
    std::u16string v = is_no(odb_get_option_string(r, u"KVEscapeChar")) ? u"" : info(c, SQL_SEARCH_PATTERN_ESCAPE);
    c->escapeChar = v.empty() ? 0 : v[0];
  }
  return static_cast<char16_t>(c->escapeChar);
}

std::int32_t odb_table_dot(KvDbRequest* r) {
  Connection* c = connection_of(r);
  if (c->tableDot < 0) {
    std::int32_t v = 0;
    odb_get_option_int(r, u"KVTableDot", &v, 0);
    c->tableDot = v;
  }
  return c->tableDot;
}

std::u16string odb_system_owner_list(KvDbRequest* r) { return odb_get_option_string(r, u"KVSystemOwner", 2001); }

bool odb_word_among(std::u16string_view list, std::u16string_view word) {
  std::size_t at = 0;
  while (at <= list.size()) {
    std::size_t end = list.find(u',', at);
    if (end == std::u16string_view::npos) end = list.size();
    std::u16string_view item = list.substr(at, end - at);
    while (!item.empty() && item.front() == u' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == u' ') item.remove_suffix(1);
    if (!item.empty() && equals_nocase(item, word)) return true;
    at = end + 1;
  }
  return false;
}

std::int32_t odb_word_in_list(KvDbRequest* r, std::u16string_view word) {
  return odb_word_among(odb_system_owner_list(r), word) ? 1 : 0;
}

void odb_read_delete_rules(KvDbRequest* r, Connection* c) {
  c->deleteRulesRead = true;
  for (auto& rule : c->deleteRules) rule.clear();
  std::u16string list = odb_get_option_string(r, u"ForeignKeyDeleteRule", 2001);
  std::size_t at = 0;
  for (int k = 0; k < 3 && at <= list.size(); ++k) {
    std::size_t end = list.find(u',', at);
    if (end == std::u16string::npos) end = list.size();
    std::u16string_view entry(list.data() + at, end - at);
    std::size_t open = entry.find(u'(');
    std::size_t close = entry.rfind(u')');
    if (open != std::u16string_view::npos && close != std::u16string_view::npos && close > open)
      entry = entry.substr(open + 1, close - open - 1);
    while (!entry.empty() && entry.front() == u' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == u' ') entry.remove_suffix(1);
    if (entry.empty()) {
      for (auto& rule : c->deleteRules) rule.clear();
      return;
    }
    c->deleteRules[k] = std::u16string(entry.substr(0, 129));
    at = end + 1;
  }
}

SQLRETURN odb_get_user_name(KvDbRequest* r, char16_t* buffer, std::int32_t capacity) {
  Connection* c = connection_of(r);
  if (buffer && capacity > 0) buffer[0] = 0;
  if (!c) {
    fail(r, kMsgNoRecord);
    return SQL_ERROR;
  }
  std::u16string name;
  SQLRETURN rc = info_text(c, SQL_USER_NAME, &name);
  if (!SQL_SUCCEEDED(rc)) name.clear();
  if (name.empty()) name = u"public";
  if (odb_identifier_case(r) == 4)
    for (char16_t& ch : name)
      if (ch >= u'A' && ch <= u'Z') ch = char16_t(ch + 32);
  if (buffer && capacity > 0) copy_text(buffer, static_cast<std::size_t>(capacity), name);
  return SQL_SUCCEEDED(rc) ? rc : SQL_SUCCESS;
}

const std::vector<DriverType>& odb_type_list(Connection* c) {
  if (c->typesRead) return c->types;
  c->typesRead = true;
  SQLHSTMT st = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st))) return c->types;
  if (SQL_SUCCEEDED(SQLGetTypeInfoW(st, SQL_ALL_TYPES))) {
    while (SQL_SUCCEEDED(SQLFetch(st))) {
      DriverType t;
      SQLWCHAR text[256] = {};
      SQLLEN ind = 0;
      if (SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_WCHAR, text, sizeof text - 2, &ind)) && ind != SQL_NULL_DATA)
        t.name = std::u16string(view(reinterpret_cast<const char16_t*>(text)));
      SQLSMALLINT type = 0;
      if (SQL_SUCCEEDED(SQLGetData(st, 2, SQL_C_SSHORT, &type, 0, &ind))) t.sqlType = type;
      std::memset(text, 0, sizeof text);
      if (SQL_SUCCEEDED(SQLGetData(st, 6, SQL_C_WCHAR, text, sizeof text - 2, &ind)) && ind != SQL_NULL_DATA)
        t.createParams = std::u16string(view(reinterpret_cast<const char16_t*>(text)));
      SQLSMALLINT searchable = 0;
      if (SQL_SUCCEEDED(SQLGetData(st, 9, SQL_C_SSHORT, &searchable, 0, &ind)) && ind != SQL_NULL_DATA)
        t.searchable = searchable;
      SQLSMALLINT autoInc = 0;
      if (SQL_SUCCEEDED(SQLGetData(st, 12, SQL_C_SSHORT, &autoInc, 0, &ind)) && ind != SQL_NULL_DATA)
        t.autoIncrement = autoInc == SQL_TRUE;
      std::u16string params = upper(t.createParams);
      t.hasLength = params.find(u"LENGTH") != std::u16string::npos || params.find(u"PRECISION") != std::u16string::npos;
      t.hasScale = params.find(u"SCALE") != std::u16string::npos;
      std::int32_t length = 0, binaryKind = 0;
      t.toolType = type_code(t.sqlType, 0, &length, &binaryKind);
      if (!t.name.empty()) c->types.push_back(std::move(t));
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return c->types;
}

const DriverType* odb_type_from_name(Connection* c, std::u16string_view name) {
  for (const DriverType& t : odb_type_list(c))
    if (equals_nocase(t.name, name)) return &t;
  return nullptr;
}

bool odb_type_has_length(Connection* c, SQLSMALLINT sqlType) {
  for (const DriverType& t : odb_type_list(c))
    if (t.sqlType == sqlType) return t.hasLength;
  return false;
}

bool odb_map_column_type(KvDbRequest* r, const DbColumnDesc* column, std::u16string* text) {
  text->clear();
  Connection* c = connection_of(r);
  if (!c) {
    fail(r, kMsgNoRecord);
    return false;
  }
  const DriverType* type = column->typeName && *column->typeName ? odb_type_from_name(c, view(column->typeName))
                                                                 : nullptr;
  if (!type) {
    // The driver's first type of the column's ODBC type; an identity column
    // takes an auto-increment type of it when the driver lists one.
    for (const DriverType& t : odb_type_list(c)) {
      if (t.sqlType != column->sqlType) continue;
      if (!type) type = &t;
      if (column->identity && t.autoIncrement) {
        type = &t;
        break;
      }
    }
  }
  if (!type) return false;
  *text = type->name;
  if (type->hasLength) {
    std::string n = column->length > 0 ? std::to_string(column->length) : std::string("MAX");
    *text += u"(" + std::u16string(n.begin(), n.end());
    if (type->hasScale && column->length > 0) {
      std::string s = std::to_string(column->scale > 0 ? column->scale : 0);
      *text += u"," + std::u16string(s.begin(), s.end());
    }
    *text += u")";
  }
  return true;
}

void odb_syntax_pattern_error(const std::u16string& iniPath, const char16_t* key, KvDbRequest* r,
                              std::size_t capacity) {
  std::u16string text = message(kMsgPattern);
  auto at = text.find(u"%s");
  if (at != std::u16string::npos) text.replace(at, 2, iniPath);
  std::u16string_view k = view(key);
  if (!k.empty() && text.size() + k.size() < capacity) text += k;
  r->status = KVDB_ERROR;
  r->sqlCode = KVDB_SQL_ERROR;
  copy_text(r->message, capacity < KVDB_MESSAGE_SIZE ? capacity : KVDB_MESSAGE_SIZE, text);
}

void odb_discard_statements(KvDbRequest* r) { DBI_DeleteSyntaxList(r); }

}  // namespace kvodb
