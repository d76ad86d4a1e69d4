#pragma once
// Users, groups and their statements: every statement and list query is a
// syntax template of the interface's ini file; the statements are built into
// the request's statement list and, by the operations that say so, run on
// the connection and discarded.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "odbc/catalog/odbcat.h"
#include "odbc/export.h"
#include "platform/user/user.h"

namespace kvodb {

constexpr std::uint32_t kMsgDeleteUser = 6136;
constexpr std::uint32_t kMsgDeleteGroup = 6137;
constexpr std::uint32_t kStrTableSecurity = 4810;
constexpr std::uint32_t kStrMaintainUsers = 4811;
constexpr std::uint32_t kStrMaintainGroups = 4812;
constexpr std::uint32_t kMsgNotIdentifier = 1247;

// The query of a template in the request's pool, "&sqlsub" (the first one)
// replaced by the substitute with its single quotes doubled; null when the
// template is absent.
char16_t* odb_expand_query_template(KvDbRequest* r, const char16_t* key, const char16_t* substitute);

// One statement each into the statement list; the answer is its widest
// line. Nothing runs.
void odb_build_add_user(KvDbRequest* r, std::u16string_view user, std::u16string_view password);
void odb_build_change_user(KvDbRequest* r, std::u16string_view user, std::u16string_view password);
void odb_build_default_authority(KvDbRequest* r, std::u16string_view user, std::u16string_view password);
void odb_build_delete_user(KvDbRequest* r, std::u16string_view user);
void odb_build_add_group(KvDbRequest* r, std::u16string_view group);
void odb_build_delete_group(KvDbRequest* r, std::u16string_view group);
void odb_build_add_members(KvDbRequest* r, std::u16string_view user, std::u16string_view group);
void odb_build_delete_members(KvDbRequest* r, std::u16string_view user, std::u16string_view group);

// Build and run; the statement list is discarded in every case. The
// deletes ask first (No: result -1 and no message).
void odb_create_user(void* window, KvDbRequest* r, std::u16string_view user, std::u16string_view password);
void odb_change_user_password(void* window, KvDbRequest* r, std::u16string_view user, std::u16string_view password);
void odb_add_group(void* window, KvDbRequest* r, std::u16string_view group);
void odb_delete_user(void* window, KvDbRequest* r, std::u16string_view user);
void odb_delete_group(void* window, KvDbRequest* r, std::u16string_view group);
// One statement per user of the list (zero-terminated names), run together.
void odb_add_members(void* window, KvDbRequest* r, std::u16string_view group, shlist* users);
void odb_delete_members(void* window, KvDbRequest* r, std::u16string_view group, shlist* users);

// Sets the connection's administrator flag ("Y" or "N") from "DBASupportSyntax".
void odb_check_dba_support(KvDbRequest* r, Connection* c);
// The names a list query returns (PUBLIC and the "KVSystemOwner" names left
// out, lower case for mixed-case identifiers), as a list of pool texts;
// null when the template is absent. odb_collect_user_names asks "SelectUsers".
shlist* odb_collect_names(KvDbRequest* r, const char16_t* key, const char16_t* substitute);
shlist* odb_collect_user_names(KvDbRequest* r);

// The menu insertion of the menu layer in its least form: a text item by position.
bool KV_InsertMenu(void* menu, std::uint32_t position, std::uint32_t command, const char16_t* text);
// Request 72: the security entries into the host's menu (in measureWindow).
void odb_add_security_menu(KvDbRequest* r, Connection* c);
// Requests 299, 303 and 311: the templates for users, groups and table
// security are there.
std::int32_t odb_user_capability(KvDbRequest* r);
std::int32_t odb_group_capability(KvDbRequest* r);
std::int32_t odb_security_capability(KvDbRequest* r);

// ---- object queries, triggers and events ----
// The text of a query or statement template with the object's name and
// owner, the trigger's name and the id of the record in input1; the result
// code is -1 when the build stopped at a placeholder without a value.
// Values in a string literal of the template have their quotes doubled.
std::u16string odb_build_object_query(KvDbRequest* r, const char16_t* key, std::u16string_view name,
                                      std::u16string_view owner);
std::int32_t odb_triggers_supported(KvDbRequest* r, Connection* c);         // 354
std::int32_t odb_delete_trigger_supported(KvDbRequest* r, Connection* c);   // 357
void odb_get_triggers(KvDbRequest* r, Connection* c);        // 355: input1 a DbTableDesc
void odb_get_trigger_syntax(KvDbRequest* r, Connection* c);  // 356: input1 a DbTriggerDesc
void odb_delete_trigger(KvDbRequest* r, Connection* c);      // 353
void odb_get_sys_events(KvDbRequest* r, Connection* c);      // 360: answer a list of DbEventDesc
void odb_get_event_text(KvDbRequest* r, Connection* c);      // 361: input1 a DbEventDesc
void odb_get_event_schedule(KvDbRequest* r, Connection* c, DbEventDesc* event);
void odb_delete_event(KvDbRequest* r, Connection* c);        // 352: input1 the event's name

// ---- privileges of a table ----
// Privileges in the order of the record's words: insert, delete, update,
// select, references, alter; each a state (1 granted, -1 not, 0 not read)
// and an inherited flag (1 from a group).
enum OdbPrivilege : std::int32_t { kPrivInsert, kPrivDelete, kPrivUpdate, kPrivSelect, kPrivReferences, kPrivAlter };
// One column of the selected table: initial and inherited insert, update,
// select and references, then the wanted insert, update, select and
// references; then the name.
struct OdbColumnPrivilegeEntry {
  std::int16_t words[12];
  char16_t name[130];
};
// What the table security dialog reads and keeps for one grantee.
struct OdbSecurityRecord {
  KvDbRequest* request;
  char16_t table[260];         // "owner.table" or "table"
  std::int16_t privileges[12]; // state and inherited flag per privilege
  shlist* columns;             // OdbColumnPrivilegeEntry, or null
};
// The owner and table of the record's table text (the block's user name as
// the owner when it has none; no owner when tables are not qualified).
void odb_split_table(KvDbRequest* r, std::u16string_view text, std::u16string* owner, std::u16string* table);
// Through SQLTablePrivileges and SQLColumnPrivileges; the first failing
// return code, or 0.
SQLRETURN odb_read_privileges_odbc(KvDbRequest* r, std::u16string_view owner, std::u16string_view table,
                                   std::u16string_view grantee, OdbSecurityRecord* record);
// Through the system tables of the embedded database, groups included.
SQLRETURN odb_read_privileges_catalog(KvDbRequest* r, std::u16string_view owner, std::u16string_view table,
                                      std::u16string_view grantee, OdbSecurityRecord* record);
// Adds the ids of the user's groups (directly or through other groups, at
// most three levels) to ids.
SQLRETURN odb_collect_user_groups(KvDbRequest* r, std::vector<std::int16_t>* ids, std::int16_t user);
// The record's column list made anew from SQLColumns.
void odb_load_table_columns(OdbSecurityRecord* record);

// ---- data sources (no connection needed) ----
// Request 234: the data sources (DbDataSource) in the answer, or none.
void odb_list_data_sources(KvDbRequest* r);
// Request 227: the name of a data source the user picks (at once when
// there is one) as a pool text in the answer, or none.
void odb_select_data_source(KvDbRequest* r);
// Request 235: the installer's configuration call with the KvDbConfigArgs
// of input1; the result code is its answer, 1 done or 0.
void odb_config_data_source(KvDbRequest* r);

// Request 271: on the embedded database, the user of input1 with the
// password of input2 made an administrator as the default administrator,
// which then loses its connect authority (not when the user is "DBA").
void odb_create_admin_user(KvDbRequest* r, Connection* c);
// The connect text of those connections, each value between braces.
std::u16string odb_admin_connect_string(std::u16string_view dsn, std::u16string_view user,
                                        std::u16string_view password);

// The requests of this module; false when the code is not one of them.
bool odb_dispatch_admin(KvDbRequest* r, Connection* c);

}  // namespace kvodb

// The dialog procedure of the data-source selection (template 6001).
KVODB_EXTERN_C std::intptr_t ODBC_DataSourceProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                                 kvp::LPARAM lParam);
