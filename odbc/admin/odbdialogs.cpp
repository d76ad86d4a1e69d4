// The user and group maintenance dialogs: Maintain Users with Create User
// and Change Password, Maintain Groups and Create Group, and what every
// administration dialog shares (its parameter in a window property, its
// error boxes, its record).
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "odbc/admin/odbadmin.h"
#include "odbc/catalog/odbcat.h"
#include "platform/kernel/kernel.h"
#include "platform/ole/ole.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/user.h"

namespace kvodb {
namespace {

constexpr std::uint32_t kDialogUsers = 6010;
constexpr std::uint32_t kDialogNewUser = 6020;
constexpr std::uint32_t kDialogModifyUser = 6030;
constexpr std::int32_t kListUsers = 6011;
constexpr std::int32_t kButtonNew = 6012;
constexpr std::int32_t kButtonModify = 6013;
constexpr std::int32_t kButtonDelete = 6014;
constexpr std::int32_t kEditUser = 6021;
constexpr std::int32_t kEditPassword = 6022;
constexpr std::int32_t kEditConfirmation = 6023;
constexpr std::int32_t kListMembers = 6042;
constexpr std::int32_t kButtonAddMembers = 6045;
constexpr std::int32_t kButtonDeleteMembers = 6046;
constexpr std::int32_t kEditGroup = 6051;

constexpr const char16_t* kUserProperty = u"ODBC_USER_DILOG";
constexpr const char16_t* kNewUserProperty = u"ODBC_NEWUSER_DILOG";
constexpr const char16_t* kModifyUserProperty = u"ODBC_MODUSER_DILOG";
constexpr const char16_t* kGroupProperty = u"ODBC_GROUP_DILOG";
constexpr const char16_t* kNewGroupProperty = u"ODBC_NEWGROUP_DILOG";
constexpr const char16_t* kPainterCaption = u"Database Painter";

bool present(KvDbRequest* r, const char16_t* key) { return odb_get_syntax_option(r, key, nullptr, nullptr) == 1; }

// At most capacity - 1 units of a control's text into out.
void read_item(kvp::HWND dialog, std::int32_t id, char16_t* out, std::size_t capacity) {
  copy_text(out, capacity, kvp::usr::get_dlg_item_text(dialog, id));
}

// ---- Maintain Users ----

void user_buttons(kvp::HWND dialog, KvDbRequest* r) {
  const bool selected = odb_item_message(dialog, kListUsers, kvp::LB_GETCURSEL) >= 0;
  odb_enable_item(dialog, kButtonDelete, selected && present(r, u"DeleteUser"));
  odb_enable_item(dialog, kButtonModify, selected && present(r, u"ChangeUser"));
}

void odb_fill_user_dialog(kvp::HWND dialog, KvDbRequest* r) {
  char16_t* query = odb_expand_query_template(r, u"SelectUsers", nullptr);
  odb_enable_item(dialog, kButtonDelete, false);
  odb_enable_item(dialog, kButtonModify, false);
  odb_enable_item(dialog, kButtonNew, present(r, u"AddUser"));
  if (query) {
    odb_fill_name_list(r, kvp::usr::get_dlg_item(dialog, kListUsers), query);
    kvstg_fee(r->storage, query);
  }
  odb_show_pending_error(dialog, r);
}

void new_user(kvp::HWND dialog, KvDbRequest* r) {
  OdbAdminDialogRecord* record = odb_new_dialog_record(r);
  if (!record) return;
  odb_run_dialog(kDialogNewUser, dialog, &ODBC_NewUserBoxProc, reinterpret_cast<std::intptr_t>(record));
  if (record->result[0]) {
    kvp::LRESULT at = odb_item_message(dialog, kListUsers, kvp::LB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(record->result));
    odb_item_message(dialog, kListUsers, kvp::LB_SETCURSEL, static_cast<kvp::WPARAM>(at));
    user_buttons(dialog, r);
  }
  odb_free_dialog_record(record);
}

void delete_user(kvp::HWND dialog, KvDbRequest* r) {
  kvp::LRESULT at = odb_item_message(dialog, kListUsers, kvp::LB_GETCURSEL);
  if (at < 0) return;
  const std::u16string user = odb_list_text(dialog, kListUsers, at);
  odb_delete_user(dialog, r, user);
  if (r->status == KVDB_OK) {
    odb_item_message(dialog, kListUsers, kvp::LB_DELETESTRING, static_cast<kvp::WPARAM>(at));
    odb_enable_item(dialog, kButtonDelete, false);
    odb_enable_item(dialog, kButtonModify, false);
  } else if (r->status != -1) {
    odb_show_dialog_error(dialog, r);
  }
}

void modify_user(kvp::HWND dialog, KvDbRequest* r) {
  kvp::LRESULT at = odb_item_message(dialog, kListUsers, kvp::LB_GETCURSEL);
  if (at < 0) return;
  OdbAdminDialogRecord* record = odb_new_dialog_record(r);
  if (!record) return;
  copy_text(record->name, std::size(record->name), odb_list_text(dialog, kListUsers, at));
  odb_run_dialog(kDialogModifyUser, dialog, &ODBC_ModifyUserBoxProc, reinterpret_cast<std::intptr_t>(record));
  odb_free_dialog_record(record);
}

// ---- Create User and Change Password ----

// OK of either: the passwords must agree; then the operation runs and a
// success ends the dialog with 1.
template <class Operation>
void confirm_password(kvp::HWND dialog, const char16_t* property, OdbAdminDialogRecord* record, Operation operation) {
  read_item(dialog, kEditPassword, record->password, 129);
  read_item(dialog, kEditConfirmation, record->confirmation, 129);
  if (view(record->password) != view(record->confirmation)) {
    const std::u16string text = message(kMsgPasswordsDiffer).substr(0, 100);
    kvp::usr::message_box(dialog, text, kPainterCaption, kvp::MB_ICONSTOP);
    record->password[0] = record->confirmation[0] = 0;
    kvp::usr::set_dlg_item_text(dialog, kEditPassword, u"");
    kvp::usr::set_dlg_item_text(dialog, kEditConfirmation, u"");
    kvp::usr::set_focus(kvp::usr::get_dlg_item(dialog, kEditPassword));
    return;
  }
  KvDbRequest* r = record->block;
  operation();
  if (r->status != KVDB_OK) return odb_show_dialog_error(dialog, r);
  copy_text(record->result, std::size(record->result), view(record->name));
  odb_close_dialog(dialog, property, 1);
}

void limit_password_fields(kvp::HWND dialog) {
  odb_item_message(dialog, kEditPassword, kvp::EM_LIMITTEXT, 129);
  odb_item_message(dialog, kEditConfirmation, kvp::EM_LIMITTEXT, 129);
}

// ---- Maintain Groups ----

void odb_fill_group_dialog(kvp::HWND dialog, OdbAdminDialogRecord* record) {
  KvDbRequest* r = record->block;
  odb_item_message(dialog, kListMembers, kvp::LB_RESETCONTENT);
  char16_t* query = odb_expand_query_template(r, u"SelectMembers", record->name);
  const bool filled = odb_fill_name_list(r, kvp::usr::get_dlg_item(dialog, kListMembers), query);
  if (query) kvstg_fee(r->storage, query);
  if (filled && !record->list) record->list = odb_collect_user_names(r);
  odb_item_message(dialog, kListUsers, kvp::LB_RESETCONTENT);
  shlist* users = record->list;
  for (void* e = users ? shlist_get_first(users) : nullptr; e; e = shlist_get_next(users)) {
    auto* name = static_cast<const char16_t*>(e);
    if (odb_item_message(dialog, kListMembers, kvp::LB_FINDSTRINGEXACT, static_cast<kvp::WPARAM>(-1),
                     reinterpret_cast<kvp::LPARAM>(name)) != kvp::LB_ERR)
      continue;
    if (view(name) == view(record->name)) continue;
    odb_item_message(dialog, kListUsers, kvp::LB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(name));
  }
}

// A selection in one list clears the other's and disables its button.
void group_selection(kvp::HWND dialog, KvDbRequest* r, std::int32_t list, std::int32_t button, const char16_t* key,
                     std::int32_t other, std::int32_t otherButton) {
  const bool any = odb_item_message(dialog, list, kvp::LB_GETSELCOUNT) > 0;
  odb_enable_item(dialog, button, any && present(r, key));
  if (!any) return;
  odb_item_message(dialog, other, kvp::LB_SETSEL, 0, static_cast<kvp::LPARAM>(-1));
  odb_enable_item(dialog, otherButton, false);
}

void change_members(kvp::HWND dialog, OdbAdminDialogRecord* record, std::int32_t list, bool add) {
  KvDbRequest* r = record->block;
  shlist* users = shlist_new(r->storage, r->pool);
  if (!users) return;
  for (std::int32_t at : odb_selected_items(dialog, list)) {
    copy_text(record->result, std::size(record->result), odb_list_text(dialog, list, at));
    const std::u16string_view name = view(record->result);
    auto* p = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((name.size() + 1) * 2), r->pool));
    if (!p) break;
    copy_text(p, name.size() + 1, name);
    shlist_insert(users, p);
  }
  if (add) odb_add_members(dialog, r, view(record->name), users);
  else odb_delete_members(dialog, r, view(record->name), users);
  odb_free_names(r, users);
  if (r->status != KVDB_OK) return;
  odb_fill_group_dialog(dialog, record);
  odb_item_message(dialog, kListUsers, kvp::LB_SETSEL, 0, static_cast<kvp::LPARAM>(-1));
  odb_item_message(dialog, kListMembers, kvp::LB_SETSEL, 0, static_cast<kvp::LPARAM>(-1));
  odb_enable_item(dialog, kButtonAddMembers, false);
  odb_enable_item(dialog, kButtonDeleteMembers, false);
}

void close_groups(kvp::HWND dialog, OdbAdminDialogRecord* record, std::intptr_t result) {
  odb_free_names(record->block, record->list);
  record->list = nullptr;
  odb_close_dialog(dialog, kGroupProperty, result);
}

}  // namespace

void odb_enable_item(kvp::HWND dialog, std::int32_t id, bool on) {
  kvp::usr::enable_window(kvp::usr::get_dlg_item(dialog, id), on);
}

kvp::LRESULT odb_item_message(kvp::HWND dialog, std::int32_t id, std::uint32_t message, kvp::WPARAM w, kvp::LPARAM l) {
  return kvp::usr::send_dlg_item_message(dialog, id, message, w, l);
}

std::u16string odb_list_text(kvp::HWND dialog, std::int32_t id, kvp::LRESULT index) {
  kvp::LRESULT length = odb_item_message(dialog, id, kvp::LB_GETTEXTLEN, static_cast<kvp::WPARAM>(index));
  if (length < 0) return {};
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  odb_item_message(dialog, id, kvp::LB_GETTEXT, static_cast<kvp::WPARAM>(index), reinterpret_cast<kvp::LPARAM>(text.data()));
  text.resize(view(text.c_str()).size());
  return text;
}

std::vector<std::int32_t> odb_selected_items(kvp::HWND dialog, std::int32_t id) {
  kvp::LRESULT count = odb_item_message(dialog, id, kvp::LB_GETSELCOUNT);
  if (count <= 0) return {};
  std::vector<std::int32_t> items(static_cast<std::size_t>(count));
  count = odb_item_message(dialog, id, kvp::LB_GETSELITEMS, items.size(), reinterpret_cast<kvp::LPARAM>(items.data()));
  items.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
  return items;
}

OdbWaitCursor::OdbWaitCursor() : before(kvp::usr::set_cursor(kvp::usr::load_stock_cursor(kvp::IDC_WAIT))) {}
OdbWaitCursor::~OdbWaitCursor() { kvp::usr::set_cursor(before); }

kvp::HMODULE odb_admin_module() {
  static int anchor;
  return kvp::kernel::module_of(&anchor);
}

void odb_attach_dialog_parameter(kvp::HWND dialog, const char16_t* property, void* parameter) {
  kvp::HGLOBAL block = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE, sizeof(void*));
  if (!block) return;
  if (auto* slot = static_cast<void**>(kvp::gmem::global_lock(block))) {
    *slot = parameter;
    kvp::gmem::global_unlock(block);
  }
  kvp::usr::set_prop(dialog, property, block);
}

void* odb_dialog_parameter(kvp::HWND dialog, const char16_t* property) {
  auto block = static_cast<kvp::HGLOBAL>(kvp::usr::get_prop(dialog, property));
  if (!block) return nullptr;
  auto* slot = static_cast<void**>(kvp::gmem::global_lock(block));
  void* parameter = slot ? *slot : nullptr;
  kvp::gmem::global_unlock(block);
  return parameter;
}

void odb_close_dialog(kvp::HWND dialog, const char16_t* property, std::intptr_t result) {
  if (auto block = static_cast<kvp::HGLOBAL>(kvp::usr::remove_prop(dialog, property))) kvp::gmem::global_free(block);
  kvp::usr::end_dialog(dialog, result);
}

void odb_show_dialog_error(kvp::HWND dialog, KvDbRequest* r) {
  kvp::usr::message_box(dialog, view(r->message), kPainterCaption, kvp::MB_ICONSTOP);
  r->status = KVDB_OK;
  r->message[0] = 0;
}

void odb_show_pending_error(kvp::HWND dialog, KvDbRequest* r) {
  if (r->status != KVDB_OK) odb_show_dialog_error(dialog, r);
}

OdbAdminDialogRecord* odb_new_dialog_record(KvDbRequest* r) {
  auto* record = static_cast<OdbAdminDialogRecord*>(kvstg_alc(r->storage, sizeof(OdbAdminDialogRecord), r->pool));
  if (!record) return nullptr;
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  record->block = r;
  return record;
}

void odb_free_dialog_lists(OdbAdminDialogRecord* record) {
  KvDbRequest* r = record->block;
  for (OdbPrivilegeChange** change : {&record->grant, &record->revoke}) {
    if (!*change) continue;
    for (shlist* list : {(*change)->users, (*change)->privileges, (*change)->updateColumns}) odb_free_names(r, list);
    kvstg_fee(r->storage, *change);
    *change = nullptr;
  }
  // The column entries of Table Security and the user names of Maintain
  // Groups are pool blocks alike.
  odb_free_names(r, record->list);
  record->list = nullptr;
}

void odb_free_dialog_record(OdbAdminDialogRecord* record) {
  if (!record) return;
  odb_free_dialog_lists(record);
  kvstg_fee(record->block->storage, record);
}

std::intptr_t odb_run_dialog(std::uint32_t templateId, kvp::HWND parent,
                             std::intptr_t (*procedure)(kvp::HWND, std::uint32_t, kvp::WPARAM, kvp::LPARAM),
                             std::intptr_t parameter) {
  std::intptr_t result = 0;
  DBI_KVC_DialogBoxParam(odb_admin_module(), templateId, parent,
                         reinterpret_cast<std::intptr_t (*)(void*, std::uint32_t, std::uintptr_t, std::intptr_t)>(procedure),
                         parameter, &result);
  return result;
}

void odb_open_admin_dialog(KvDbRequest* r) {
  auto parent = reinterpret_cast<kvp::HWND>(r->input1);
  const auto command = static_cast<std::uint32_t>(r->input2);
  if (command == kStrMaintainUsers) {
    odb_run_dialog(kDialogUsers, parent, &ODBC_UserBoxProc, reinterpret_cast<std::intptr_t>(r));
    return;
  }
  if (command != kStrMaintainGroups && command != kStrTableSecurity) return;
  OdbAdminDialogRecord* record = odb_new_dialog_record(r);
  if (!record) return;
  if (command == kStrMaintainGroups)
    odb_run_dialog(6040, parent, &ODBC_GroupBoxProc, reinterpret_cast<std::intptr_t>(record));
  else
    odb_run_dialog(6060, parent, &ODBC_SecurityBoxProc, reinterpret_cast<std::intptr_t>(record));
  odb_free_dialog_record(record);
}

}  // namespace kvodb

using namespace kvodb;

KVODB_EXTERN_C std::intptr_t ODBC_UserBoxProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                              kvp::LPARAM lParam) {
  if (message == kvp::WM_INITDIALOG) {
    auto* r = reinterpret_cast<KvDbRequest*>(lParam);
    odb_attach_dialog_parameter(dialog, kUserProperty, r);
    odb_fill_user_dialog(dialog, r);
    DBI_DialogBoxCenter(dialog);
    return 1;
  }
  auto* r = static_cast<KvDbRequest*>(odb_dialog_parameter(dialog, kUserProperty));
  if (!r || message != kvp::WM_COMMAND) return 0;
  switch (kvp::loword(wParam)) {
    case kListUsers:
      if (kvp::hiword(wParam) == kvp::LBN_SELCHANGE) user_buttons(dialog, r);
      return 1;
    case kButtonNew: return new_user(dialog, r), 1;
    case kButtonDelete: return delete_user(dialog, r), 1;
    case kButtonModify: return modify_user(dialog, r), 1;
    case kvp::IDOK: return odb_close_dialog(dialog, kUserProperty, 1), 1;
    case kvp::IDCANCEL: return odb_close_dialog(dialog, kUserProperty, 0), 1;
    default: return 0;
  }
}

KVODB_EXTERN_C std::intptr_t ODBC_NewUserBoxProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                                 kvp::LPARAM lParam) {
  if (message == kvp::WM_INITDIALOG) {
    odb_attach_dialog_parameter(dialog, kNewUserProperty, reinterpret_cast<void*>(lParam));
    kvp::usr::send_dlg_item_message(dialog, kEditUser, kvp::EM_LIMITTEXT, 129, 0);
    limit_password_fields(dialog);
    odb_enable_item(dialog, kvp::IDOK, false);
    DBI_DialogBoxCenter(dialog);
    return 1;
  }
  auto* record = static_cast<OdbAdminDialogRecord*>(odb_dialog_parameter(dialog, kNewUserProperty));
  if (!record || message != kvp::WM_COMMAND) return 0;
  switch (kvp::loword(wParam)) {
    case kEditUser:
      if (kvp::hiword(wParam) == kvp::EN_CHANGE)
        odb_enable_item(dialog, kvp::IDOK, kvp::usr::get_window_text_length(kvp::usr::get_dlg_item(dialog, kEditUser)) > 0);
      return 1;
    case kvp::IDOK:
      confirm_password(dialog, kNewUserProperty, record, [&]() {
        read_item(dialog, kEditUser, record->name, 129);
        odb_create_user(dialog, record->block, view(record->name), view(record->password));
      });
      return 1;
    case kvp::IDCANCEL: return odb_close_dialog(dialog, kNewUserProperty, 0), 1;
    default: return 0;
  }
}

KVODB_EXTERN_C std::intptr_t ODBC_ModifyUserBoxProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                                    kvp::LPARAM lParam) {
  if (message == kvp::WM_INITDIALOG) {
    auto* record = reinterpret_cast<OdbAdminDialogRecord*>(lParam);
    odb_attach_dialog_parameter(dialog, kModifyUserProperty, record);
    kvp::usr::set_dlg_item_text(dialog, kEditUser, record->name);
    limit_password_fields(dialog);
    DBI_DialogBoxCenter(dialog);
    return 1;
  }
  auto* record = static_cast<OdbAdminDialogRecord*>(odb_dialog_parameter(dialog, kModifyUserProperty));
  if (!record || message != kvp::WM_COMMAND) return 0;
  switch (kvp::loword(wParam)) {
    case kvp::IDOK:
      confirm_password(dialog, kModifyUserProperty, record, [&]() {
        odb_change_user_password(dialog, record->block, view(record->name), view(record->password));
      });
      return 1;
    case kvp::IDCANCEL: return odb_close_dialog(dialog, kModifyUserProperty, 0), 1;
    default: return 0;
  }
}

KVODB_EXTERN_C std::intptr_t ODBC_GroupBoxProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                               kvp::LPARAM lParam) {
  if (message == kvp::WM_INITDIALOG) {
    auto* record = reinterpret_cast<OdbAdminDialogRecord*>(lParam);
    odb_attach_dialog_parameter(dialog, kGroupProperty, record);
    odb_enable_item(dialog, kButtonAddMembers, false);
    odb_enable_item(dialog, kButtonDeleteMembers, false);
    odb_show_pending_error(dialog, record->block);
    odb_fill_group_dialog(dialog, record);
    DBI_DialogBoxCenter(dialog);
    return 1;
  }
  auto* record = static_cast<OdbAdminDialogRecord*>(odb_dialog_parameter(dialog, kGroupProperty));
  if (!record || message != kvp::WM_COMMAND) return 0;
  KvDbRequest* r = record->block;
  const bool selectionChange = kvp::hiword(wParam) == kvp::LBN_SELCHANGE;
  switch (kvp::loword(wParam)) {
    case kListUsers:
      if (selectionChange)
        group_selection(dialog, r, kListUsers, kButtonAddMembers, u"AddMembers", kListMembers, kButtonDeleteMembers);
      return 1;
    case kListMembers:
      if (selectionChange)
        group_selection(dialog, r, kListMembers, kButtonDeleteMembers, u"DeleteMembers", kListUsers, kButtonAddMembers);
      return 1;
    case kButtonAddMembers: return change_members(dialog, record, kListUsers, true), 1;
    case kButtonDeleteMembers: return change_members(dialog, record, kListMembers, false), 1;
    case kvp::IDOK: return close_groups(dialog, record, 1), 1;
    case kvp::IDCANCEL: return close_groups(dialog, record, 0), 1;
    default: return 0;
  }
}

KVODB_EXTERN_C std::intptr_t ODBC_NewGroupBoxProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                                  kvp::LPARAM lParam) {
  if (message == kvp::WM_INITDIALOG) {
    odb_attach_dialog_parameter(dialog, kNewGroupProperty, reinterpret_cast<void*>(lParam));
    kvp::usr::send_dlg_item_message(dialog, kEditGroup, kvp::EM_LIMITTEXT, 129, 0);
    odb_enable_item(dialog, kvp::IDOK, false);
    DBI_DialogBoxCenter(dialog);
    return 1;
  }
  auto* record = static_cast<OdbAdminDialogRecord*>(odb_dialog_parameter(dialog, kNewGroupProperty));
  if (!record || message != kvp::WM_COMMAND) return 0;
  switch (kvp::loword(wParam)) {
    case kEditGroup:
      if (kvp::hiword(wParam) == kvp::EN_CHANGE)
        odb_enable_item(dialog, kvp::IDOK, kvp::usr::get_window_text_length(kvp::usr::get_dlg_item(dialog, kEditGroup)) > 0);
      return 1;
    case kvp::IDOK:
      read_item(dialog, kEditGroup, record->result, 130);
      odb_add_group(dialog, record->block, view(record->result));
      if (record->block->status != KVDB_OK) {
        odb_show_dialog_error(dialog, record->block);
        record->result[0] = 0;
        return 1;
      }
      return odb_close_dialog(dialog, kNewGroupProperty, 1), 1;
    case kvp::IDCANCEL: return odb_close_dialog(dialog, kNewGroupProperty, 0), 1;
    default: return 0;
  }
}
