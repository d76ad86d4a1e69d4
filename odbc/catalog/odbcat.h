#pragma once
// The ini file of the ODBC interface and what is built from it: the section
// cache and profile readers, the options and syntax templates, the template
// language, and the table and column statements. Every function works on a
// request block whose connection record (odbc/conn) is set unless it says
// otherwise; the router reaches the request handlers through
// odb_dispatch_more.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/containers/shhash.h"
#include "base/dbi/dbdesc.h"
#include "odbc/conn/odb.h"

namespace kvodb {

// Messages and built-in templates of the string table.
constexpr std::uint32_t kMsgInternal = 1214;
constexpr std::uint32_t kMsgPattern = 1215;
constexpr std::uint32_t kMsgNotSupported = 1219;
constexpr std::uint32_t kStrCreateTable = 1210;
constexpr std::uint32_t kStrColumnElement = 1211;
constexpr std::uint32_t kStrDefault = 1238;
constexpr std::uint32_t kStrCreateIndex = 1216;
constexpr std::uint32_t kStrColumnIndex = 1217;
constexpr std::uint32_t kMsgNoCatalog = 1224;
constexpr std::uint32_t kMsgBadKeyColumn = 1245;
constexpr std::uint32_t kMsgBadStyleName = 1246;
constexpr std::uint32_t kMsgNoViews = 1220;
constexpr std::uint32_t kMsgNoColumns = 1230;
constexpr std::uint32_t kStrPrimary = 1237;
constexpr std::int32_t kUniqueKeyBlock = 4161;  // characters of request 61's name block

constexpr std::int32_t kTemplateCapacity = 513;  // a template holds at most 511 characters

// ---- the ini file and its sections ----
// The ini file's path (as the system names it) and the host file read:
// "kvodb120.ini" in the folder of the "InitPath" setting when it is there,
// else beside the interface library.
void odb_ini_path(std::u16string* path, std::string* host);
// The section, read on first use into the connection's cache (names exact).
const ProfileSection& odb_find_profile_section(Connection* c, std::u16string_view section);
// At most size - 2 characters and a terminator; the count. Without a
// connection record the file is read directly.
std::int32_t odb_get_profile_string(KvDbRequest* r, const char16_t* section, const char16_t* key, char16_t* buffer,
                                    std::int32_t size);
std::int16_t odb_get_profile_int(KvDbRequest* r, const char16_t* section, const char16_t* key,
                                 std::int16_t defaultValue);
bool odb_write_profile_string(KvDbRequest* r, const char16_t* section, const char16_t* key, const char16_t* value);
std::int32_t odb_cached_profile_string(Connection* c, const char16_t* section, const char16_t* key,
                                       char16_t* buffer, std::int32_t limit);
std::int32_t odb_cached_profile_int(Connection* c, const char16_t* section, const char16_t* key,
                                    std::int32_t defaultValue);
// The value after the keyword in a ';'-separated option text: the count of
// characters from the keyword's position to the end of the value, or -1.
std::int32_t odb_find_keyword_value(std::u16string_view keyword, std::u16string_view text, char16_t separator,
                                    std::u16string* value, std::int32_t* position);

// ---- options and templates ----
const std::u16string& odb_data_source_name(KvDbRequest* r);
const std::u16string& odb_versioned_dbms_section(KvDbRequest* r);
const std::u16string& odb_syntax_section_name(KvDbRequest* r);
std::int32_t odb_sql_conformance(Connection* c);
// 1 when the key has a template; the answering section into section.
std::int32_t odb_get_syntax_option(KvDbRequest* r, const char16_t* key, std::u16string* value,
                                   std::u16string* section, std::int32_t capacity = kTemplateCapacity);
std::u16string odb_get_option_string(KvDbRequest* r, const char16_t* key, std::int32_t capacity = kTemplateCapacity);
void odb_get_option_int(KvDbRequest* r, const char16_t* key, std::int32_t* result, std::int32_t defaultValue);
std::int32_t odb_option_equals(KvDbRequest* r, const char16_t* option, std::u16string_view word);
std::int32_t odb_template_has_placeholder(KvDbRequest* r, const char16_t* key, std::u16string_view text);
std::int16_t odb_identifier_case(KvDbRequest* r);
char16_t odb_identifier_quote_char(KvDbRequest* r);
std::int32_t odb_table_owner_usage(KvDbRequest* r);
std::int32_t odb_max_table_length(KvDbRequest* r);
std::int32_t odb_max_column_length(Connection* c);
char16_t odb_search_escape_char(KvDbRequest* r);
std::int32_t odb_table_dot(KvDbRequest* r);
std::int32_t odb_word_in_list(KvDbRequest* r, std::u16string_view word);
// The system owners' list ("KVSystemOwner"), and whether a word is one of
// a list's comma-separated words (blanks around each ignored, case-blind).
std::u16string odb_system_owner_list(KvDbRequest* r);
bool odb_word_among(std::u16string_view list, std::u16string_view word);
void odb_read_delete_rules(KvDbRequest* r, Connection* c);
SQLRETURN odb_get_user_name(KvDbRequest* r, char16_t* buffer, std::int32_t capacity);
// The driver's type list, read once.
const std::vector<DriverType>& odb_type_list(Connection* c);
// The DBMS type text of a column into text; false when no type matches.
bool odb_map_column_type(KvDbRequest* r, const DbColumnDesc* column, std::u16string* text);
const DriverType* odb_type_from_name(Connection* c, std::u16string_view name);
bool odb_type_has_length(Connection* c, SQLSMALLINT sqlType);
// Message 1215 with the ini path, the key appended when it fits.
void odb_syntax_pattern_error(const std::u16string& iniPath, const char16_t* key, KvDbRequest* r,
                              std::size_t capacity = KVDB_MESSAGE_SIZE);
void odb_discard_statements(KvDbRequest* r);

// ---- the template language ----
enum OdbTokenKind : std::int16_t {
  kTokWord = 1,
  kTokPlaceholder = 2,
  kTokElement = 3,
  kTokComment = 4,
  kTokQuoted = 5,
  kTokDot = 6,
};
constexpr std::size_t kTokenText = 256;
struct OdbTemplateToken {
  std::int16_t kind;
  std::int32_t repeat;        // the token carries a repeat group
  std::int32_t blankFollows;
  char16_t separator;         // of the repeat group
  char16_t text[kTokenText];  // "&" included for placeholders; an element's name alone
};
// The token list of a template (empty for an empty one), or null when the
// template is rejected. Freed with odb_free_tokens.
shlist* odb_tokenize_template(KvDbRequest* r, std::u16string_view text);
void odb_free_tokens(KvDbRequest* r, shlist* tokens);

// ---- statements of the catalog and the security administration ----
// A grant or revoke on one table ("R" revokes).
struct OdbPrivilegeChange {
  char16_t table[130];
  char16_t owner[130];       // empty when none
  shlist* users;             // zero-terminated names
  shlist* privileges;        // privilege words
  shlist* updateColumns;     // the columns an UPDATE is limited to, or null
  shlist* moreColumns;       // only sizes the buffer
  std::int16_t kind;
};
void odb_table_privilege(KvDbRequest* r, const OdbPrivilegeChange* change, bool lineEnds);
// The catalog tables made on a dialog connect where missing (request 67).
void odb_catalog_create(KvDbRequest* r, Connection* c);
// Connection set-up: the catalog unavailable ("KVNoCatalog") and the
// connection read-only ("KVReadOnly", or a read-only data source).
void odb_connection_setup(KvDbRequest* r, Connection* c);
void odb_dialog_connect(KvDbRequest* r, Connection* c);
const std::u16string& odb_catalog_owner(KvDbRequest* r);
// The owner part in front of a catalog table's name: the catalog owner, or
// defaultOwner when owners are in use, between identifier quotes (doubled
// inside) and followed by "."; empty when neither applies.
std::u16string odb_catalog_qualifier(KvDbRequest* r, std::u16string_view defaultOwner);
// Requests 89, 90 and 215: the formats, validation rules and edit-style
// lines of the catalog into the connection record; the row count answers.
void odb_read_catalog_table(KvDbRequest* r, Connection* c, std::int32_t code);
// Request 217: the edit style named in input1 replaced by the lines of
// input2 (KvDbEditLine; none deletes the style), committed unless the
// connection commits itself; the edit-style lines are read again. The
// answer is the number of lines written.
void odb_write_edit_style(KvDbRequest* r, Connection* c);
// Requests 42 and 47: the name is one of the catalog's.
std::int32_t odb_is_system_table(KvDbRequest* r, std::u16string_view table, std::u16string_view owner);
// The same with the system owners' list read once by the caller, for many
// tables in turn.
std::int32_t odb_is_system_table_among(std::u16string_view table, std::u16string_view owner,
                                       std::u16string_view systemOwners);
std::int32_t odb_is_catalog_column(std::u16string_view column, std::u16string_view table);
// Runs the request's statement list; the last return code.
SQLRETURN odb_execute_statements(KvDbRequest* r, Connection* c);

// The query that lists a table's foreign keys ("KVFKeyListSyntax") into
// the statement list; 0, or 1 after a reported failure.
std::int32_t odb_foreign_key_list_query(KvDbRequest* r, Connection* c);
// Runs a query and joins every column of every row into text (a null or
// empty value counts as one blank); false after a reported failure.
bool odb_run_text_query(KvDbRequest* r, Connection* c, std::u16string_view query, std::u16string* text);
// The text of a query template with the object's name and owner in place.
std::int32_t odb_object_query(KvDbRequest* r, Connection* c, const char16_t* key, std::int32_t capacity,
                              std::u16string_view name, std::u16string_view owner, std::u16string* query);

// ---- table lists ----
// The name with the driver's search-pattern escape before each "_" and "%"
// (unchanged without an escape character or from 256 characters on).
std::u16string odb_escape_pattern(KvDbRequest* r, std::u16string_view name);
// 1 when "TableListType" lists the type exactly.
std::int32_t odb_in_table_list_type(KvDbRequest* r, std::u16string_view type);
// Requests 7 and 8: the list of DbTableDesc into the answer, or none.
void odb_table_list(KvDbRequest* r, Connection* c);
// The tables named by a key's referenced table appended to list (request
// 210); non-zero after an ODBC failure.
std::int32_t odb_lookup_tables(shlist* list, const DbKeyDesc* key, KvDbRequest* r);

// Request 9: the columns of the table described in input1 into the answer,
// or none with message 1230.
void odb_table_columns(KvDbRequest* r, Connection* c);
// The identity columns named by "GetCatalogIdentity" flagged.
void odb_mark_identity_columns(KvDbRequest* r, shlist* columns, std::u16string_view owner, std::u16string_view table);
// The defaults of "SelectDefault" read into the columns, each at most
// maxLength - 1 characters; 2 when one was cut at that length, else 0.
std::int32_t odb_read_column_defaults(shlist* columns, std::u16string_view owner, std::u16string_view table,
                                      std::int32_t maxLength, KvDbRequest* r);

// Request 182: 1 when the table of input1 has a primary key.
void odb_has_primary_key(KvDbRequest* r, Connection* c);
// Request 199: the primary key of the table (tableName, owner; input1 its
// description with its columns) as one DbKeyDesc, or none.
void odb_primary_key(KvDbRequest* r, Connection* c);
// Request 10: the indexes of the table described in input1 (name, owner,
// columns), a list of DbIndexDesc, or none.
void odb_table_indexes(KvDbRequest* r, Connection* c);
// Request 200: the foreign keys of the table (tableName, owner; input1 its
// description with its columns), a list of DbKeyDesc, or none.
void odb_foreign_keys(KvDbRequest* r, Connection* c);
// Request 61: the names of the primary key's columns, else of the first
// unique index's, each zero-terminated, the block ended by an empty name.
void odb_unique_key_columns(KvDbRequest* r, Connection* c);

// A table list's descriptions and their texts, and the list.
void odb_free_table_list(KvDbRequest* r, shlist* list);
// A column description made by the interface, with its texts.
void odb_free_column_copy(KvDbRequest* r, DbColumnDesc* column);

// ---- extended attributes ----
// Request 107: the fonts and comment of the table described in input1 and
// the catalog's attributes of its columns.
void odb_table_attributes(KvDbRequest* r, Connection* c);
// Request 70: the table list of tableName and owner (as request 8), its
// first table filled from the catalog; none on error.
void odb_find_table_attributes(KvDbRequest* r, Connection* c);
// Request 64: a list holding a filled copy of the column in input1 of
// tableName and owner; none on error.
void odb_column_attributes(KvDbRequest* r, Connection* c);
// Request 110: the columns of the caller's column hash (columnHash) filled
// for the FROM list in input1; formats by their kvcatfmt name. The hash and
// its entries are freed on success.
void odb_column_dictionary_for_tables(KvDbRequest* r, Connection* c);
// Request 241: a catalog read's information text (input1) kept; asked
// without one, the kept text (once) in the answer.
void odb_attribute_info(KvDbRequest* r, Connection* c);
// The readers behind them. The column hash is freed on success.
void odb_read_table_dictionary(KvDbRequest* r, DbTableDesc* table);
void odb_read_column_dictionary(KvDbRequest* r, std::u16string_view table, shhash* hash, const DbColumnDesc* column);
void odb_apply_column_dictionary(KvDbRequest* r, Connection* c, shhash* hash, std::u16string_view query,
                                 std::int32_t formatMode);

// ---- request handlers ----
// The requests this module answers; false when the code is not one of them.
bool odb_dispatch_more(KvDbRequest* r, Connection* c);

}  // namespace kvodb
