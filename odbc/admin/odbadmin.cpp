// Users and groups of the connected database, through the templates of the
// interface's ini file: the statements that create, change and drop users
// and groups and change memberships, the administrator check, the name
// lists, the security entries of the host's menu and the capability answers.
#include "odbc/admin/odbadmin.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "odbc/catalog/odbout.h"
#include "platform/res/resources.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/menu/menu.h"

namespace kvodb {
namespace {

const kvp::res::StringEntry kStrings[] = {
    {kMsgDeleteUser, u"You are about to delete user %s. Are you sure?"},
    {kMsgDeleteGroup, u"You are about to delete group %s. Are you sure?"},
    {kStrTableSecurity, u"Table S&ecurity..."},
    {kStrMaintainUsers, u"Maintain &Users..."},
    {kStrMaintainGroups, u"Maintain &Groups..."},
    {kMsgNotIdentifier, u"The name %s can only be used when it is a plain identifier."},
    {kMsgPasswordsDiffer, u"Your passwords do not match. Please try again."},
    {kMsgLockedColumns,
     u"Update permission for Column(s) %s is assigned for the current user's group and cannot be removed."},
};

}  // namespace
}  // namespace kvodb

KVP_RESOURCE_TABLES(kvodb::kStrings, sizeof kvodb::kStrings / sizeof kvodb::kStrings[0], nullptr, 0)

namespace kvodb {
namespace {

bool present(KvDbRequest* r, const char16_t* key) { return odb_get_syntax_option(r, key, nullptr, nullptr) == 1; }

bool plain_identifier(std::u16string_view s) {
  if (s.empty()) return false;
  for (char16_t ch : s)
    if (!((ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9') || ch == u'_'))
      return false;
  return true;
}

std::u16string doubled_quotes(std::u16string_view s) {
  std::u16string out;
  for (char16_t ch : s) {
    out.push_back(ch);
    if (ch == u'\'') out.push_back(ch);
  }
  return out;
}

struct Values {
  std::u16string_view user, password, group;
  bool userPlaceholder = false, passwordPlaceholder = false, groupPlaceholder = false;
};

// One statement of a template into the statement list. The user form (add
// and change user) reduces doubled quotes of quoted strings and writes a
// value bare right after a single quote (its quotes doubled); every other
// value goes between identifier quotes.
bool build(KvDbRequest* r, const char16_t* key, bool userForm, const Values& v) {
  r->answer = 0;
  Connection* c = connection_of(r);
  if (!c) return fail(r, kMsgNoRecord), false;
  Out out(r, c, 20);
  std::u16string templ;
  if (!out.ok() || odb_get_syntax_option(r, key, &templ, nullptr) != 1) return fail(r, kMsgInternal), discard(r), false;
  Tokens tokens{r, odb_tokenize_template(r, templ)};
  auto pattern_error = [&]() {
    odb_syntax_pattern_error(c->iniPath, nullptr, r);
    discard(r);
    return false;
  };
  if (!tokens.list) return pattern_error();
  const char16_t quote = odb_identifier_quote_char(r);
  for (void* e = shlist_get_first(tokens.list); e; e = shlist_get_next(tokens.list)) {
    auto* t = static_cast<const OdbTemplateToken*>(e);
    switch (t->kind) {
      case kTokWord:
      case kTokComment:
        out.text(view(t->text));
        break;
      case kTokQuoted: {
        std::u16string_view text = view(t->text);
        if (!userForm) {
          out.text(text);
          break;
        }
        std::u16string reduced;
        for (std::size_t i = 0; i < text.size(); ++i) {
          reduced.push_back(text[i]);
          if (text[i] == u'\'' && i + 1 < text.size() && text[i + 1] == u'\'') ++i;
        }
        out.text(reduced);
        break;
      }
      case kTokPlaceholder: {
        std::u16string_view value;
        if (v.userPlaceholder && named(t, u"&UserID", true)) value = v.user;
        else if (v.passwordPlaceholder && named(t, u"&Password", true)) value = v.password;
        else if (v.groupPlaceholder && named(t, u"&GroupID", true)) value = v.group;
        else return pattern_error();
        const std::u16string written = out.written();
        if (userForm && !written.empty() && written.back() == u'\'') {
          out.text(doubled_quotes(value));
        } else if (quote) {
          out.text(quoted(quote, value));
        } else if (plain_identifier(value)) {
          out.text(value);
        } else {
          // Without identifier quotes only a plain identifier can stand as a name.
          fail(r, kMsgNotIdentifier, value);
          discard(r);
          return false;
        }
        break;
      }
      case kTokDot:
        continue;
      default:
        return pattern_error();
    }
    out.blank_if(t);
  }
  out.finish();
  if (!out.ok()) return fail(r, kMsgInternal), discard(r), false;
  return true;
}

Values user_values(std::u16string_view user, std::u16string_view password) {
  Values v;
  v.user = user;
  v.password = password;
  v.userPlaceholder = v.passwordPlaceholder = true;
  return v;
}

Values group_values(std::u16string_view group) {
  Values v;
  v.group = group;
  v.groupPlaceholder = true;
  return v;
}

Values member_values(std::u16string_view user, std::u16string_view group) {
  Values v;
  v.user = user;
  v.group = group;
  v.userPlaceholder = v.groupPlaceholder = true;
  return v;
}

// Builds with each statement on one line, measured on the caller's window,
// then runs the list unless the build failed; the list is discarded.
template <class Build>
void build_and_run(void* window, KvDbRequest* r, Build buildStatements) {
  Connection* c = connection_of(r);
  if (!c) return fail(r, kMsgNoRecord);
  r->status = KVDB_OK;
  r->sqlCode = KVDB_SQL_OK;
  r->message[0] = 0;
  void* savedWindow = r->measureWindow;
  r->measureWindow = window;
  r->noLayout = 1;
  buildStatements();
  r->measureWindow = savedWindow;
  r->noLayout = 0;
  if (r->status == KVDB_OK) odb_execute_statements(r, c);
  odb_discard_statements(r);
}

bool confirmed(void* window, KvDbRequest* r, std::uint32_t prompt, std::u16string_view name) {
  std::u16string text = message(prompt).substr(0, 100);
  auto at = text.find(u"%s");
  if (at != std::u16string::npos) text.replace(at, 2, name);
  const int answer = kvp::usr::message_box(static_cast<kvp::HWND>(window), text, name,
                                           kvp::MB_YESNO | kvp::MB_ICONQUESTION | kvp::MB_DEFBUTTON2);
  if (answer == kvp::IDYES) return true;
  r->status = -1;
  r->sqlCode = KVDB_SQL_OK;
  r->message[0] = 0;
  return false;
}

template <class Each>
void for_each_name(shlist* names, Each each) {
  for (void* e = names ? shlist_get_first(names) : nullptr; e; e = shlist_get_next(names))
    if (!each(view(static_cast<const char16_t*>(e)))) break;
}

}  // namespace

char16_t* odb_expand_query_template(KvDbRequest* r, const char16_t* key, const char16_t* substitute) {
  std::u16string templ;
  if (odb_get_syntax_option(r, key, &templ, nullptr, 4096) != 1) return nullptr;
  std::size_t at = templ.find(u"&sqlsub");
  if (substitute && at != std::u16string::npos) templ.replace(at, 7, doubled_quotes(view(substitute)));
  auto* p = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((templ.size() + 1) * 2), r->pool));
  if (p) copy_text(p, templ.size() + 1, templ);
  return p;
}

void odb_build_add_user(KvDbRequest* r, std::u16string_view user, std::u16string_view password) {
  build(r, u"AddUser", true, user_values(user, password));
}
void odb_build_change_user(KvDbRequest* r, std::u16string_view user, std::u16string_view password) {
  build(r, u"ChangeUser", true, user_values(user, password));
}
void odb_build_default_authority(KvDbRequest* r, std::u16string_view user, std::u16string_view password) {
  build(r, u"DefaultUserAuthority", false, user_values(user, password));
}
void odb_build_delete_user(KvDbRequest* r, std::u16string_view user) {
  Values v;
  v.user = user;
  v.userPlaceholder = true;
  build(r, u"DeleteUser", false, v);
}
void odb_build_add_group(KvDbRequest* r, std::u16string_view group) { build(r, u"AddGroup", false, group_values(group)); }
void odb_build_delete_group(KvDbRequest* r, std::u16string_view group) {
  build(r, u"DeleteGroup", false, group_values(group));
}
void odb_build_add_members(KvDbRequest* r, std::u16string_view user, std::u16string_view group) {
  build(r, u"AddMembers", false, member_values(user, group));
}
void odb_build_delete_members(KvDbRequest* r, std::u16string_view user, std::u16string_view group) {
  build(r, u"DeleteMembers", false, member_values(user, group));
}

void odb_create_user(void* window, KvDbRequest* r, std::u16string_view user, std::u16string_view password) {
  build_and_run(window, r, [&]() {
    odb_build_add_user(r, user, password);
    if (r->status == KVDB_OK && present(r, u"DefaultUserAuthority")) odb_build_default_authority(r, user, password);
  });
}

void odb_change_user_password(void* window, KvDbRequest* r, std::u16string_view user, std::u16string_view password) {
  build_and_run(window, r, [&]() { odb_build_change_user(r, user, password); });
}

void odb_add_group(void* window, KvDbRequest* r, std::u16string_view group) {
  build_and_run(window, r, [&]() { odb_build_add_group(r, group); });
}

void odb_delete_user(void* window, KvDbRequest* r, std::u16string_view user) {
  if (!confirmed(window, r, kMsgDeleteUser, user)) return;
  build_and_run(window, r, [&]() { odb_build_delete_user(r, user); });
}

void odb_delete_group(void* window, KvDbRequest* r, std::u16string_view group) {
  if (!confirmed(window, r, kMsgDeleteGroup, group)) return;
  build_and_run(window, r, [&]() { odb_build_delete_group(r, group); });
}

void odb_add_members(void* window, KvDbRequest* r, std::u16string_view group, shlist* users) {
  OdbWaitCursor wait;
  build_and_run(window, r, [&]() {
    for_each_name(users, [&](std::u16string_view user) {
      odb_build_add_members(r, user, group);
      return r->status == KVDB_OK;
    });
  });
}

void odb_delete_members(void* window, KvDbRequest* r, std::u16string_view group, shlist* users) {
  OdbWaitCursor wait;
  build_and_run(window, r, [&]() {
    for_each_name(users, [&](std::u16string_view user) {
      odb_build_delete_members(r, user, group);
      return r->status == KVDB_OK;
    });
  });
}

void odb_check_dba_support(KvDbRequest* r, Connection* c) {
  if (!c) return;
  char16_t name[129] = {};
  const std::int32_t status = r->status, sqlCode = r->sqlCode;
  const std::u16string kept(view(r->message));
  odb_get_user_name(r, name, 129);
  r->status = status, r->sqlCode = sqlCode;
  copy_text(r->message, KVDB_MESSAGE_SIZE, kept);
  c->currentUser = view(name);
  c->dbaFlag = u'N';
  char16_t* query = odb_expand_query_template(r, u"DBASupportSyntax", name);
  if (!query) return;
  SQLHSTMT st = SQL_NULL_HSTMT;
  if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st))) {
    if (SQL_SUCCEEDED(exec_direct_text(c, st, view(query))) && SQL_SUCCEEDED(SQLFetch(st))) c->dbaFlag = u'Y';
    SQLFreeHandle(SQL_HANDLE_STMT, st);
  }
  kvstg_fee(r->storage, query);
}

bool odb_each_name(KvDbRequest* r, std::u16string_view query, const std::function<bool(std::u16string_view)>& each) {
  Connection* c = connection_of(r);
  if (!c) return fail(r, kMsgNoRecord), false;
  const bool mixed = odb_identifier_case(r) == SQL_IC_MIXED;
  SQLHSTMT st = SQL_NULL_HSTMT;
  SQLWCHAR buffer[129] = {};
  SQLLEN ind = 0;
  bool ok = report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st), SQL_HANDLE_DBC, c->dbc);
  if (!ok) st = SQL_NULL_HSTMT;
  ok = ok && report(r, exec_direct_text(c, st, query), SQL_HANDLE_STMT, st) &&
       report(r, SQLBindCol(st, 1, SQL_C_WCHAR, buffer, sizeof buffer, &ind), SQL_HANDLE_STMT, st);
  while (ok) {
    SQLRETURN rc = SQLFetch(st);
    if (rc == SQL_NO_DATA) break;
    if (!(ok = report(r, rc, SQL_HANDLE_STMT, st))) break;
    if (ind == SQL_NULL_DATA) continue;
    std::u16string name(view(reinterpret_cast<const char16_t*>(buffer)));
    if (name == u"PUBLIC" || odb_word_in_list(r, name)) continue;
    if (mixed)
      for (char16_t& ch : name)
        if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
    if (!each(name)) break;
  }
  if (st) SQLFreeHandle(SQL_HANDLE_STMT, st);
  return ok;
}

shlist* odb_collect_names(KvDbRequest* r, const char16_t* key, const char16_t* substitute) {
  if (!connection_of(r)) return fail(r, kMsgNoRecord), nullptr;
  char16_t* query = odb_expand_query_template(r, key, substitute);
  if (!query) return nullptr;
  shlist* list = shlist_new(r->storage, r->pool);
  odb_each_name(r, view(query), [&](std::u16string_view name) {
    auto* p = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((name.size() + 1) * 2), r->pool));
    if (!p) return false;
    copy_text(p, name.size() + 1, name);
    shlist_insert(list, p);
    return true;
  });
  kvstg_fee(r->storage, query);
  return list;
}

bool odb_fill_name_list(KvDbRequest* r, kvp::HWND list, const char16_t* query) {
  if (!query) return false;
  return odb_each_name(r, view(query), [&](std::u16string_view name) {
    const std::u16string text(name);
    kvp::usr::send_message(list, kvp::LB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(text.c_str()));
    return true;
  });
}

void odb_free_names(KvDbRequest* r, shlist* names) {
  if (!names) return;
  for (void* e = shlist_get_first(names); e; e = shlist_get_next(names)) kvstg_fee(r->storage, e);
  shlist_delete(names);
}

shlist* odb_collect_user_names(KvDbRequest* r) { return odb_collect_names(r, u"SelectUsers", nullptr); }

bool KV_InsertMenu(void* menu, std::uint32_t position, std::uint32_t command, const char16_t* text) {
  return kvp::usr::insert_menu(static_cast<kvp::HMENU>(menu), position, kvp::MF_BYPOSITION | kvp::MF_STRING, command,
                               text);
}

std::int32_t odb_user_capability(KvDbRequest* r) {
  return present(r, u"SelectUsers") &&
                 (present(r, u"AddUser") || present(r, u"ChangeUser") || present(r, u"DeleteUser"))
             ? 1
             : 0;
}

std::int32_t odb_group_capability(KvDbRequest* r) {
  return present(r, u"SelectGroups") && present(r, u"SelectMembers") && present(r, u"SelectUsers") &&
                 (present(r, u"AddGroup") || present(r, u"DeleteGroup")) &&
                 (present(r, u"AddMembers") || present(r, u"DeleteMembers"))
             ? 1
             : 0;
}

std::int32_t odb_security_capability(KvDbRequest* r) {
  return present(r, u"RevokeTablePrivilege") && present(r, u"GrantTablePrivilege") &&
                 (present(r, u"SelectUsers") || present(r, u"SelectGroups"))
             ? 1
             : 0;
}

void odb_add_security_menu(KvDbRequest* r, Connection* c) {
  if (!c) return fail(r, kMsgNoRecord);
  if (c->dbaFlag != u'Y' && c->dbaFlag != u'N') odb_check_dba_support(r, c);
  void* menu = r->measureWindow;
  auto insert = [&](std::uint32_t id) { KV_InsertMenu(menu, 0, id, message(id).substr(0, 200).c_str()); };
  if (odb_group_capability(r)) insert(kStrMaintainGroups);
  if (odb_user_capability(r)) insert(kStrMaintainUsers);
  if (odb_security_capability(r)) insert(kStrTableSecurity);
}

bool odb_dispatch_admin(KvDbRequest* r, Connection* c) {
  switch (r->opCode) {
    case 72: return odb_add_security_menu(r, c), true;
    case 271: return odb_create_admin_user(r, c), true;
    case 354: return r->answer = odb_triggers_supported(r, c), true;
    case 357: return r->answer = odb_delete_trigger_supported(r, c), true;
    case 355: return odb_get_triggers(r, c), true;
    case 356: return odb_get_trigger_syntax(r, c), true;
    case 353: return odb_delete_trigger(r, c), true;
    case 360: return odb_get_sys_events(r, c), true;
    case 361: return odb_get_event_text(r, c), true;
    case 352: return odb_delete_event(r, c), true;
    case 299: return r->answer = odb_user_capability(r), true;
    case 303: return r->answer = odb_group_capability(r), true;
    case 311: return r->answer = odb_security_capability(r), true;
    // Deletes through the router: no owner window, the name in input1. A
    // refused deletion keeps its error.
    case 301: return odb_delete_user(nullptr, r, view(reinterpret_cast<const char16_t*>(r->input1))), true;
    case 305: return odb_delete_group(nullptr, r, view(reinterpret_cast<const char16_t*>(r->input1))), true;
    default: return false;
  }
}

}  // namespace kvodb
