#pragma once
// Users, groups and their statements: every statement and list query is a
// syntax template of the interface's ini file; the statements are built into
// the request's statement list and, by the operations that say so, run on
// the connection and discarded.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "odbc/catalog/odbcat.h"
#include "odbc/export.h"
#include "platform/ui/input.h"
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
// Calls each with every name of a list query, filtered as above; false
// after a reported failure.
bool odb_each_name(KvDbRequest* r, std::u16string_view query, const std::function<bool(std::u16string_view)>& each);
// The names of the query added to a list box; false when there is no
// query or it failed (reported).
bool odb_fill_name_list(KvDbRequest* r, kvp::HWND list, const char16_t* query);
// Frees a name list of odb_collect_names.
void odb_free_names(KvDbRequest* r, shlist* names);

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
// The parameter record of the administration dialogs: Maintain Groups
// keeps all user names in list, Table Security the column entries
// (OdbColumnPrivilegeEntry) of the selected table and its two change
// records; name holds the group, the user or the selected table
// ("owner.table" or "table"); the first unit of result is Column
// Security's change flag.
struct OdbAdminDialogRecord {
  KvDbRequest* block;
  shlist* list;
  OdbPrivilegeChange* grant;
  OdbPrivilegeChange* revoke;
  std::int16_t privileges[12];  // state and inherited flag per privilege
  std::int16_t granteeCount;    // Column Security: the selected columns
  std::int16_t columnMode;      // 1: update columns
  std::int16_t firstLocked;
  char16_t name[130];
  char16_t password[130];
  char16_t confirmation[130];
  char16_t result[130];
};
// The owner and table of the record's table text (the block's user name as
// the owner when it has none; no owner when tables are not qualified).
void odb_split_table(KvDbRequest* r, std::u16string_view text, std::u16string* owner, std::u16string* table);
// Through SQLTablePrivileges and SQLColumnPrivileges; the first failing
// return code, or 0.
SQLRETURN odb_read_privileges_odbc(KvDbRequest* r, std::u16string_view owner, std::u16string_view table,
                                   std::u16string_view grantee, OdbAdminDialogRecord* record);
// Through the system tables of the embedded database, groups included.
SQLRETURN odb_read_privileges_catalog(KvDbRequest* r, std::u16string_view owner, std::u16string_view table,
                                      std::u16string_view grantee, OdbAdminDialogRecord* record);
// Adds the ids of the user's groups (directly or through other groups, at
// most three levels) to ids.
SQLRETURN odb_collect_user_groups(KvDbRequest* r, std::vector<std::int16_t>* ids, std::int16_t user);
// The record's column list made anew from SQLColumns.
void odb_load_table_columns(OdbAdminDialogRecord* record);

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

// ---- the administration dialogs ----
constexpr std::uint32_t kMsgPasswordsDiffer = 1234;
constexpr std::uint32_t kMsgLockedColumns = 1235;
// The module whose dialog templates the dialogs use.
kvp::HMODULE odb_admin_module();
// A menu command of the security entries (input1 the parent window, input2
// the command id): 4811 Maintain Users, 4812 Maintain Groups, 4810 Table
// Security; other ids do nothing.
void odb_open_admin_dialog(KvDbRequest* r);
// The dialog's parameter kept in a window property of the dialog, and the
// closing of the dialog that drops it.
void odb_attach_dialog_parameter(kvp::HWND dialog, const char16_t* property, void* parameter);
void* odb_dialog_parameter(kvp::HWND dialog, const char16_t* property);
void odb_close_dialog(kvp::HWND dialog, const char16_t* property, std::intptr_t result);
// The block's error in a box owned by the dialog ("Database Painter"), then
// result 0 and no message; odb_show_pending_error only when there is one.
void odb_show_dialog_error(kvp::HWND dialog, KvDbRequest* r);
void odb_show_pending_error(kvp::HWND dialog, KvDbRequest* r);
// A zeroed record in the block's pool with the block set; freed with
// odb_free_dialog_record (its lists and change records too).
OdbAdminDialogRecord* odb_new_dialog_record(KvDbRequest* r);
void odb_free_dialog_record(OdbAdminDialogRecord* record);
void odb_free_dialog_lists(OdbAdminDialogRecord* record);
// Controls of a dialog: enabling, messages, a list box's text and its
// selected indexes.
void odb_enable_item(kvp::HWND dialog, std::int32_t id, bool on);
kvp::LRESULT odb_item_message(kvp::HWND dialog, std::int32_t id, std::uint32_t message, kvp::WPARAM w = 0,
                              kvp::LPARAM l = 0);
std::u16string odb_list_text(kvp::HWND dialog, std::int32_t id, kvp::LRESULT index);
std::vector<std::int32_t> odb_selected_items(kvp::HWND dialog, std::int32_t id);
// The wait cursor while an object lives.
struct OdbWaitCursor {
  OdbWaitCursor();
  ~OdbWaitCursor();
  kvp::HCURSOR before;
};
// Runs one of the interface's dialogs modally on the parent; its result.
std::intptr_t odb_run_dialog(std::uint32_t templateId, kvp::HWND parent,
                             std::intptr_t (*procedure)(kvp::HWND, std::uint32_t, kvp::WPARAM, kvp::LPARAM),
                             std::intptr_t parameter);

// The text of the procedure of input1 (a procedure or trigger entry of the
// procedure list) into its text, with CR LF line ends.
void odb_procedure_text(KvDbRequest* r, Connection* c);

// The requests of this module; false when the code is not one of them.
bool odb_dispatch_admin(KvDbRequest* r, Connection* c);

}  // namespace kvodb

// The dialog procedure of the data-source selection (template 6001).
KVODB_EXTERN_C std::intptr_t ODBC_DataSourceProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                                 kvp::LPARAM lParam);
// The user and group maintenance dialogs (templates 6010, 6020, 6030, 6040,
// 6050) and the table and column security dialogs (6060, 6080).
KVODB_EXTERN_C std::intptr_t ODBC_UserBoxProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                              kvp::LPARAM lParam);
KVODB_EXTERN_C std::intptr_t ODBC_NewUserBoxProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                                 kvp::LPARAM lParam);
KVODB_EXTERN_C std::intptr_t ODBC_ModifyUserBoxProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                                    kvp::LPARAM lParam);
KVODB_EXTERN_C std::intptr_t ODBC_GroupBoxProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                               kvp::LPARAM lParam);
KVODB_EXTERN_C std::intptr_t ODBC_NewGroupBoxProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                                  kvp::LPARAM lParam);
KVODB_EXTERN_C std::intptr_t ODBC_SecurityBoxProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                                  kvp::LPARAM lParam);
KVODB_EXTERN_C std::intptr_t ODBC_ColumnBoxProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                                kvp::LPARAM lParam);
