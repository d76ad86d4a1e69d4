// ODBC data sources without a connection: their list, the choice of one in
// a small dialog, and their configuration through the installer library.
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "odbc/admin/odbadmin.h"
#include "platform/dl/dl.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/user.h"

namespace kvodb {
namespace {

constexpr std::uint32_t kDialogDataSources = 6001;
constexpr std::int32_t kComboDataSources = 6002;
constexpr const char16_t* kSelectionProperty = u"ODBC_DSN_DILOG";

// The selection record of the dialog.
struct DataSourceSelection {
  KvDbRequest* request;
  char16_t name[130];
};

char16_t* pool_text(KvDbRequest* r, std::u16string_view text) {
  auto* p = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((text.size() + 1) * 2), r->pool));
  if (p) copy_text(p, text.size() + 1, text);
  return p;
}

void free_data_sources(KvDbRequest* r, shlist* list) {
  if (!list) return;
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
    auto* d = static_cast<DbDataSource*>(e);
    if (d->name) kvstg_fee(r->storage, d->name);
    if (d->description) kvstg_fee(r->storage, d->description);
    kvstg_fee(r->storage, d);
  }
  shlist_delete(list);
}

kvp::HMODULE self() {
  static int anchor;
  return kvp::kernel::module_of(&anchor);
}

// The installer's configuration call, bound by name from its library.
using ConfigDataSource = int (*)(void* window, unsigned short request, const char16_t* driver,
                                 const char16_t* attributes);
ConfigDataSource installer_config() {
  static kvp::HMODULE library = nullptr;
  if (!library) {
    for (const char16_t* name : {u"odbcinst.dll", u"libodbcinst.so.2"})
      if ((library = kvp::dl::load_library(name))) break;
    if (!library) {
      kvp::usr::message_box(nullptr, u"The ODBC installer library could not be loaded.", u"ODBC Installer Error",
                            kvp::MB_ICONEXCLAMATION);
      return nullptr;
    }
  }
  return reinterpret_cast<ConfigDataSource>(kvp::dl::get_proc_address(library, "SQLConfigDataSourceW"));
}

}  // namespace

void odb_list_data_sources(KvDbRequest* r) {
  r->answer = 0;
  SQLHENV env = environment();
  if (!env) return fail(r, kMsgNoEnvironment);
  shlist* list = shlist_new(r->storage, r->pool);
  SQLWCHAR name[SQL_MAX_DSN_LENGTH + 1];
  SQLWCHAR description[256];
  SQLSMALLINT nameLength = 0, descriptionLength = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  while (list && SQL_SUCCEEDED(SQLDataSourcesW(env, direction, name, SQL_MAX_DSN_LENGTH + 1, &nameLength, description,
                                                256, &descriptionLength))) {
    direction = SQL_FETCH_NEXT;
    auto* d = static_cast<DbDataSource*>(kvstg_alc(r->storage, sizeof(DbDataSource), r->pool));
    if (!d) break;
    d->name = pool_text(r, view(reinterpret_cast<const char16_t*>(name)));
    d->description = pool_text(r, view(reinterpret_cast<const char16_t*>(description)));
    shlist_insert(list, d);
  }
  if (list && shlist_get_first(list)) r->answer = reinterpret_cast<std::intptr_t>(list);
  else free_data_sources(r, list);
}

void odb_select_data_source(KvDbRequest* r) {
  r->answer = 0;
  auto* record = static_cast<DataSourceSelection*>(kvstg_alc(r->storage, sizeof(DataSourceSelection), r->pool));
  if (!record) return;
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  record->request = r;
  std::u16string current;
  if (r->dbParm && parm_value(r->dbParm, u"ConnectString", current)) {
    std::u16string dsn;
    // The data source named in the connect string is the one offered first.
    if (parm_value(current.c_str(), u"DSN", dsn)) copy_text(record->name, std::size(record->name), dsn);
  }
  std::intptr_t result = 0;
  DBI_KVC_DialogBoxParam(self(), kDialogDataSources, kvp::usr::get_active_window(),
                         reinterpret_cast<std::intptr_t (*)(void*, std::uint32_t, std::uintptr_t, std::intptr_t)>(
                             &ODBC_DataSourceProc),
                         reinterpret_cast<std::intptr_t>(record), &result);
  if (result == 1) r->answer = reinterpret_cast<std::intptr_t>(pool_text(r, view(record->name)));
  kvstg_fee(r->storage, record);
}

void odb_config_data_source(KvDbRequest* r) {
  auto* args = reinterpret_cast<const KvDbConfigArgs*>(r->input1);
  r->status = 0;
  if (!args) return;
  ConfigDataSource config = installer_config();
  if (!config) return;
  r->status = config(args->window, args->request, args->driver, args->attributes) ? 1 : 0;
}

}  // namespace kvodb

KVODB_EXTERN_C std::intptr_t ODBC_DataSourceProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                                 kvp::LPARAM lParam) {
  using namespace kvp::usr;
  using kvodb::DataSourceSelection;
  switch (message) {
    case kvp::WM_INITDIALOG: {
      auto* record = reinterpret_cast<DataSourceSelection*>(lParam);
      set_prop(dialog, kvodb::kSelectionProperty, record);
      KvDbRequest* r = record->request;
      kvodb::odb_list_data_sources(r);
      auto* list = reinterpret_cast<shlist*>(r->answer);
      r->answer = 0;
      if (!list) return end_dialog(dialog, 0), 1;
      if (shlist_get_count(list) == 1) {
        auto* only = static_cast<DbDataSource*>(shlist_get_first(list));
        kvodb::copy_text(record->name, std::size(record->name), kvodb::view(only->name));
        kvodb::free_data_sources(r, list);
        return end_dialog(dialog, 1), 1;
      }
      kvp::HWND combo = get_dlg_item(dialog, kvodb::kComboDataSources);
      for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
        auto* d = static_cast<DbDataSource*>(e);
        send_message(combo, kvp::CB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(d->name));
        if (!record->name[0]) kvodb::copy_text(record->name, std::size(record->name), kvodb::view(d->name));
      }
      kvodb::free_data_sources(r, list);
      send_message(combo, kvp::CB_SELECTSTRING, static_cast<kvp::WPARAM>(-1), reinterpret_cast<kvp::LPARAM>(record->name));
      DBI_DialogBoxCenter(dialog);
      return 1;
    }
    case kvp::WM_COMMAND: {
      auto* record = static_cast<DataSourceSelection*>(get_prop(dialog, kvodb::kSelectionProperty));
      const std::int32_t id = kvp::loword(wParam);
      if (id == kvp::IDOK && record) {
        kvp::HWND combo = get_dlg_item(dialog, kvodb::kComboDataSources);
        kvp::LRESULT at = send_message(combo, kvp::CB_GETCURSEL, 0, 0);
        record->name[0] = 0;
        if (at >= 0 && send_message(combo, kvp::CB_GETLBTEXTLEN, static_cast<kvp::WPARAM>(at), 0) < 130)
          send_message(combo, kvp::CB_GETLBTEXT, static_cast<kvp::WPARAM>(at), reinterpret_cast<kvp::LPARAM>(record->name));
        return end_dialog(dialog, 1), 1;
      }
      if (id == kvp::IDCANCEL) return end_dialog(dialog, 0), 1;
      return 0;
    }
    default:
      return 0;
  }
}

// ---- the embedded database's first administrator ----
namespace kvodb {
namespace {


// "DSN=...;UID=...;PWD=..." with each value in braces ("}" doubled), so that
// no value can add keywords of its own.
std::u16string braced(std::u16string_view v) {
  std::u16string out = u"{";
  for (char16_t ch : v) {
    out.push_back(ch);
    if (ch == u'}') out.push_back(ch);
  }
  return out + u"}";
}

std::u16string delimited(std::u16string_view v) {
  std::u16string out = u"\"";
  for (char16_t ch : v) {
    out.push_back(ch);
    if (ch == u'"') out.push_back(ch);
  }
  return out + u"\"";
}

// The error of the environment, connection or statement into the block:
// the native code as the result (999 for 0) and the driver's text.
void admin_error(KvDbRequest* r, SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
  SQLWCHAR state[6] = {}, text[KVDB_MESSAGE_SIZE] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLErrorW(env, dbc, stmt, state, &native, text, KVDB_MESSAGE_SIZE, &length);
  r->status = native != 0 ? native : KVDB_ERROR;
  r->sqlCode = KVDB_SQL_ERROR;
  copy_text(r->message, KVDB_MESSAGE_SIZE, view(reinterpret_cast<const char16_t*>(text)));
}

// Connects as the user and runs the statements in order, each only after
// the one before succeeded; false after a reported failure.
bool run_as(KvDbRequest* r, SQLHENV env, SQLHDBC dbc, const std::u16string& dsn, std::u16string_view user,
            std::u16string_view password, const std::vector<std::u16string>& statements) {
  std::u16string connect = odb_admin_connect_string(dsn, user, password);
  kvp::HWND owner = kvp::usr::get_active_window();
  if (!owner) owner = kvp::usr::get_desktop_window();
  SQLRETURN rc = SQLDriverConnectW(dbc, owner, reinterpret_cast<SQLWCHAR*>(connect.data()), SQL_NTS, nullptr, 0,
                                   nullptr, SQL_DRIVER_COMPLETE);
  if (!SQL_SUCCEEDED(rc)) return admin_error(r, env, dbc, SQL_NULL_HSTMT), false;
  SQLHSTMT st = SQL_NULL_HSTMT;
  bool ok = SQL_SUCCEEDED(rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st));
  if (!ok) admin_error(r, env, dbc, SQL_NULL_HSTMT);
  for (std::size_t i = 0; ok && i < statements.size(); ++i) {
    std::u16string text = statements[i];
    if (!SQL_SUCCEEDED(SQLExecDirectW(st, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS))) {
      admin_error(r, env, dbc, st);
      ok = false;
    }
  }
  if (st) SQLFreeHandle(SQL_HANDLE_STMT, st);
  SQLDisconnect(dbc);
  return ok;
}

}  // namespace

std::u16string odb_admin_connect_string(std::u16string_view dsn, std::u16string_view user,
                                        std::u16string_view password) {
  return u"DSN=" + braced(dsn) + u";UID=" + braced(user) + u";PWD=" + braced(password);
}

void odb_create_admin_user(KvDbRequest* r, Connection* c) {
  const std::u16string user(view(reinterpret_cast<const char16_t*>(r->input1)));
  const std::u16string password(view(reinterpret_cast<const char16_t*>(r->input2)));
  SQLHENV env = environment();
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!env || !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) return fail(r, kMsgNoConnection);
  const std::u16string dsn = c ? odb_data_source_name(r) : std::u16string();
  // The default administrator's password is a setting of the interface.
  std::u16string defaultPassword = c ? odb_get_option_string(r, u"KVDefaultAdminPassword") : std::u16string();
  if (defaultPassword.empty()) defaultPassword = u"zvq";
  const bool granted =
      run_as(r, env, dbc, dsn, u"DBA", defaultPassword,
             {u"GRANT CONNECT TO " + delimited(user) + u" IDENTIFIED BY " + delimited(password),
              u"GRANT DBA TO " + delimited(user)});
  if (granted && !equals_nocase(user, u"DBA")) run_as(r, env, dbc, dsn, user, password, {u"REVOKE CONNECT FROM DBA"});
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

}  // namespace kvodb
