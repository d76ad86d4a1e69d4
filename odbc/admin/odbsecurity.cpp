// The table security dialog (the privileges of groups and users on one
// table, granted and revoked with Apply) and the column security dialog
// that chooses the columns an update is granted on.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "odbc/admin/odbadmin.h"
#include "odbc/catalog/odbcat.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/user.h"

namespace kvodb {
namespace {

constexpr std::uint32_t kDialogColumns = 6080;
constexpr std::int32_t kListGrantees = 6011;
constexpr std::int32_t kListTables = 6061;
constexpr std::int32_t kButtonColumns = 6068;
constexpr std::int32_t kListColumns = 6081;
constexpr std::int32_t kTextTable = 6082;
constexpr std::int32_t kTextOwner = 6083;
// Keys under which each dialog keeps its record. Attaching, looking up and closing must use the
// same key, or the dialog procedure finds no record and ignores its commands.
constexpr const char16_t* kSecurityProperty = u"ODBC_SECURITY_DILOG";
constexpr const char16_t* kColumnProperty = u"ODBC_COLUMN_DILOG";

// The privilege boxes and the privilege each shows, in the order Apply
// walks them; Update last.
struct PrivilegeBox {
  std::int32_t id;
  std::int32_t privilege;
  const char16_t* word;
};
// Each word goes unchanged into the privilege list of a grant or revoke, so it must be the SQL
// keyword. The Update entry must have the same id as kBoxUpdate, since the code picks it out by
// that id.
constexpr PrivilegeBox kBoxes[] = {{6062, kPrivAlter, u"ALTER"},           {6063, kPrivDelete, u"DELETE"},
                                   {6064, kPrivInsert, u"INSERT"},         {6065, kPrivReferences, u"REFERENCES"},
                                   {6066, kPrivSelect, u"SELECT"},         {6067, kPrivUpdate, u"UPDATE"}};
constexpr std::int32_t kBoxUpdate = 6067;

// Column entry words: initial and inherited update, and the wanted update.
constexpr int kInitialUpdate = 2;
constexpr int kInheritedUpdate = 3;
constexpr int kWantedUpdate = 9;

// The list box answers with a negative value on error, which counts as nothing selected.
std::int32_t grantees_selected(kvp::HWND dialog) {
  return static_cast<std::int32_t>(std::max<kvp::LRESULT>(0, odb_item_message(dialog, kListGrantees, kvp::LB_GETSELCOUNT)));
}

// Removes one leading star: "*staff" becomes "staff". The list shows the star, but the name must
// go without it into catalog lookups and statements.
std::u16string_view without_star(std::u16string_view name) {
  return !name.empty() && name.front() == u'*' ? name.substr(1) : name;
}

// The size is in bytes and includes the terminator: "abc" takes (3 + 1) * 2 = 8. Returns null when
// the storage has no room.
char16_t* pool_copy(KvDbRequest* r, std::u16string_view text) {
  auto* p = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((text.size() + 1) * 2), r->pool));
  if (p) copy_text(p, text.size() + 1, text);
  return p;
}

// The list gets its own copy, so the caller may pass a view into text that lives only for the
// call.
void add_name(KvDbRequest* r, shlist* list, std::u16string_view name) {
  if (char16_t* p = pool_copy(r, name)) shlist_insert(list, p);
}

// Calls each with an entry and its position, counted from 0; a null list gives no calls. The
// column dialog uses this position as the list box index, so both must keep the same order. A
// return inside the callback only moves on to the next column.
template <class Each>
void for_each_column(OdbAdminDialogRecord* record, Each each) {
  shlist* list = record->list;
  std::int32_t index = 0;
  for (void* e = list ? shlist_get_first(list) : nullptr; e; e = shlist_get_next(list))
    each(static_cast<OdbColumnPrivilegeEntry*>(e), index++);
}

// Sets 0 and not -1, and the difference matters in Apply: 0 means the state is not known, so an
// unchecked box still sends a revoke, while -1 means there is nothing to revoke.
void clear_words(OdbAdminDialogRecord* record) {
  std::fill(std::begin(record->privileges), std::end(record->privileges), std::int16_t{0});
  for_each_column(record, [](OdbColumnPrivilegeEntry* e, std::int32_t) { std::fill(std::begin(e->words), std::end(e->words), std::int16_t{0}); });
}

// Enabling here ignores inherited privileges, so it must run before odb_show_grantee_privileges,
// which disables the boxes of those again.
void enable_choices(kvp::HWND dialog, bool on) {
  odb_enable_item(dialog, kvp::IDOK, on);
  odb_enable_item(dialog, kButtonColumns, on);
  for (const PrivilegeBox& box : kBoxes) odb_enable_item(dialog, box.id, on);
}

void all_boxes(kvp::HWND dialog, std::uint32_t state) {
  for (const PrivilegeBox& box : kBoxes) kvp::usr::check_dlg_button(dialog, box.id, state);
}

void odb_fill_table_list(kvp::HWND dialog, KvDbRequest* r) {
  shlist* tables = nullptr;
  // On failure the list box simply stays empty.
  if (DBI_DatabaseLoad(r, &tables) != KVDB_OK || !tables) return;
  const std::u16string_view me = view(r->userId);
  for (void* e = shlist_get_first(tables); e; e = shlist_get_next(tables)) {
    auto* t = static_cast<const DbTableDesc*>(e);
    if (t->system) continue;
    std::u16string line;
    const std::u16string_view owner = view(t->owner);
    // The user's own tables are listed without an owner, and odb_split_table puts the user back in
    // when the line is chosen. For user ann, her table shows as "orders" and bob's as
    // "bob.orders".
    if (!owner.empty() && owner != me) line = std::u16string(owner) + u".";
    line += view(t->name);
    if (line.size() > 395) line.resize(395);
    odb_item_message(dialog, kListTables, kvp::LB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(line.c_str()));
  }
  DBI_FreeTableList(r, tables);
}

void odb_fill_security_dialog(kvp::HWND dialog, OdbAdminDialogRecord* record) {
  KvDbRequest* r = record->block;
  // An option value of exactly 1 selects the SelectTableUsers query; any other answer falls back
  // to SelectUsers.
  const char16_t* key = odb_get_syntax_option(r, u"SelectTableUsers", nullptr, nullptr) == 1 ? u"SelectTableUsers"
                                                                                             : u"SelectUsers";
  if (char16_t* query = odb_expand_query_template(r, key, nullptr)) {
    odb_fill_name_list(r, kvp::usr::get_dlg_item(dialog, kListGrantees), query);
    kvstg_fee(r->storage, query);
  }
  odb_fill_table_list(dialog, r);
  // The dialog opens in steps: the table list waits for a selected grantee, and the boxes and
  // buttons wait for a chosen table.
  odb_enable_item(dialog, kListTables, false);
  enable_choices(dialog, false);
}

// Reads the privileges of the first selected grantee on the chosen table and shows them in the
// boxes. With no table chosen it does nothing, so a grantee may be selected first.
void odb_show_grantee_privileges(kvp::HWND dialog, OdbAdminDialogRecord* record) {
  if (!record->name[0]) return;
  KvDbRequest* r = record->block;
  OdbWaitCursor wait;
  // The readers set column words but never reset them, so without this the columns of the previous
  // grantee would remain marked.
  clear_words(record);
  std::vector<std::int32_t> grantees = odb_selected_items(dialog, kListGrantees);
  if (grantees.empty()) return;
  const std::u16string grantee(without_star(odb_list_text(dialog, kListGrantees, grantees.front())));
  std::u16string owner, table;
  odb_split_table(r, view(record->name), &owner, &table);
  Connection* c = connection_of(r);
  // The embedded database is read through its system tables because only that route finds
  // privileges that come from groups.
  const SQLRETURN rc = c && c->kind == kDbmsEmbedded ? odb_read_privileges_catalog(r, owner, table, grantee, record)
                                                     : odb_read_privileges_odbc(r, owner, table, grantee, record);
  if (!SQL_SUCCEEDED(rc)) {
    // The readers report what the driver said; the boxes stay as they were.
    if (r->status == KVDB_OK) fail(r, kMsgInternal);
    return;
  }
  // Words 1 and -1 give a checked box that can be changed, -1 and -1 an unchecked one. Words 1 and
  // 1 give a checked box that is disabled, because the privilege comes from a group and not from a
  // grant to this grantee alone.
  for (const PrivilegeBox& box : kBoxes) {
    kvp::usr::check_dlg_button(dialog, box.id,
                               record->privileges[2 * box.privilege] == 1 ? kvp::BST_CHECKED : kvp::BST_UNCHECKED);
    odb_enable_item(dialog, box.id, record->privileges[2 * box.privilege + 1] != 1);
  }
}

// With several grantees no single state would be true, so the boxes turn grey, which Apply reads
// as leave alone. They are all enabled, since the locks belonged to one grantee.
void odb_security_mixed_state(kvp::HWND dialog, OdbAdminDialogRecord* record) {
  OdbWaitCursor wait;
  clear_words(record);
  all_boxes(dialog, kvp::BST_INDETERMINATE);
  for (const PrivilegeBox& box : kBoxes) odb_enable_item(dialog, box.id, true);
}

// Changes only the wanted words. The initial ones stay, so Apply still sends just the columns that
// differ.
void odb_set_all_columns_update(OdbAdminDialogRecord* record, bool update) {
  for_each_column(record, [&](OdbColumnPrivilegeEntry* e, std::int32_t) { e->words[kWantedUpdate] = update ? 1 : 0; });
}

void grantee_selection(kvp::HWND dialog, OdbAdminDialogRecord* record) {
  const std::int32_t n = grantees_selected(dialog);
  odb_enable_item(dialog, kListTables, n > 0);
  if (n == 0) {
    enable_choices(dialog, false);
    odb_item_message(dialog, kListTables, kvp::LB_SETCURSEL, static_cast<kvp::WPARAM>(-1));
    // An empty name means no table is chosen, which makes Apply and the privilege display return
    // at once.
    record->name[0] = 0;
    clear_words(record);
    all_boxes(dialog, kvp::BST_INDETERMINATE);
  } else if (n == 1) {
    odb_show_grantee_privileges(dialog, record);
  } else if (n == 2 && record->granteeCount < 2) {
    odb_security_mixed_state(dialog, record);
  }
  // Stored last, because the test above needs the count from before. Going from one grantee to two
  // greys the boxes; going from three back to two keeps what the user has set since.
  record->granteeCount = static_cast<std::int16_t>(n);
}

void table_selection(kvp::HWND dialog, OdbAdminDialogRecord* record) {
  const kvp::LRESULT at = odb_item_message(dialog, kListTables, kvp::LB_GETCURSEL);
  if (at < 0) return;
  // The name must be stored first: both the column query and the privilege readers take the table
  // from the record.
  copy_text(record->name, std::size(record->name), odb_list_text(dialog, kListTables, at));
  odb_load_table_columns(record);
  enable_choices(dialog, true);
  const std::int32_t n = grantees_selected(dialog);
  if (n == 1) odb_show_grantee_privileges(dialog, record);
  else if (n > 1) odb_security_mixed_state(dialog, record);
}

// Works out the next state itself. For one grantee a box goes from unchecked to checked and back.
// For several it goes from unchecked to grey, then checked, then unchecked, so the user can return
// to leaving a privilege alone. From grey the next state is checked in both cases.
void privilege_click(kvp::HWND dialog, OdbAdminDialogRecord* record, std::int32_t id) {
  const std::int32_t n = grantees_selected(dialog);
  if (n == 0) return;
  const std::uint32_t state = kvp::usr::is_dlg_button_checked(dialog, id);
  std::uint32_t next;
  if (n > 1 && state == kvp::BST_UNCHECKED) next = kvp::BST_INDETERMINATE;
  else if (state == kvp::BST_INDETERMINATE) next = kvp::BST_CHECKED;
  else next = state == kvp::BST_CHECKED ? kvp::BST_UNCHECKED : kvp::BST_CHECKED;
  kvp::usr::check_dlg_button(dialog, id, next);
  // Grey leaves the wanted words alone, as Apply does not look at the columns while the Update box
  // is grey.
  if (id == kBoxUpdate && next != kvp::BST_INDETERMINATE) odb_set_all_columns_update(record, next == kvp::BST_CHECKED);
}

void choose_columns(kvp::HWND dialog, OdbAdminDialogRecord* record) {
  // The column dialog counts selected columns in granteeCount, so the real count is put aside here
  // and restored at the end. Otherwise grantee_selection would compare against a number of
  // columns.
  const std::int16_t grantees = record->granteeCount;
  record->result[0] = 0;
  record->granteeCount = 0;
  record->columnMode = 1;
  odb_run_dialog(kDialogColumns, dialog, &ODBC_ColumnBoxProc, reinterpret_cast<std::intptr_t>(record));
  // A "Y" says that some column's wanted update differs from its initial one. The box is then
  // checked if at least one column was selected and unchecked if none was; without "Y" it keeps
  // its state.
  if (record->result[0] == u'Y')
    kvp::usr::check_dlg_button(dialog, kBoxUpdate, record->granteeCount > 0 ? kvp::BST_CHECKED : kvp::BST_UNCHECKED);
  record->result[0] = 0;
  record->granteeCount = grantees;
}

void reset_change(KvDbRequest* r, OdbPrivilegeChange* change, std::u16string_view owner, std::u16string_view table) {
  copy_text(change->table, std::size(change->table), table);
  copy_text(change->owner, std::size(change->owner), owner);
  // Fresh lists for each Apply, so that names from an earlier one are not sent again. A list that
  // could not be created is null, which Apply checks before use.
  for (shlist** list : {&change->users, &change->privileges, &change->updateColumns}) {
    odb_free_names(r, *list);
    *list = shlist_new(r->storage, r->pool);
  }
}

void odb_collect_selected_grantees(kvp::HWND dialog, KvDbRequest* r, OdbPrivilegeChange* change) {
  for (std::int32_t at : odb_selected_items(dialog, kListGrantees))
    add_name(r, change->users, without_star(odb_list_text(dialog, kListGrantees, at)));
}

// Compares the boxes with the privileges read earlier, sorts the differences into one grant and
// one revoke, builds the statements for both and only then executes them. Boxes that match what is
// already held produce nothing.
void odb_apply_table_security(kvp::HWND dialog, OdbAdminDialogRecord* record) {
  if (!record->name[0] || !record->grant || !record->revoke) return;
  KvDbRequest* r = record->block;
  // A reading failure not shown yet is shown before the statements run.
  odb_show_pending_error(dialog, r);
  OdbWaitCursor wait;
  std::u16string owner, table;
  odb_split_table(r, view(record->name), &owner, &table);
  OdbPrivilegeChange* grant = record->grant;
  OdbPrivilegeChange* revoke = record->revoke;
  reset_change(r, grant, owner, table);
  reset_change(r, revoke, owner, table);
  if (!grant->users || !grant->privileges || !grant->updateColumns || !revoke->users || !revoke->privileges ||
      !revoke->updateColumns)
    return fail(r, kMsgInternal);
  // For a privilege known as 1, unchecked sends a revoke and checked sends nothing; for -1 it is
  // the reverse, with a grant for checked. For 0, as with several grantees, either state sends its
  // statement. Grey fits neither test.
  for (const PrivilegeBox& box : kBoxes) {
    if (box.id == kBoxUpdate) continue;
    const std::uint32_t state = kvp::usr::is_dlg_button_checked(dialog, box.id);
    const std::int16_t known = record->privileges[2 * box.privilege];
    if (state == kvp::BST_UNCHECKED && known != -1) add_name(r, revoke->privileges, box.word);
    else if (state == kvp::BST_CHECKED && known != 1) add_name(r, grant->privileges, box.word);
  }
  // Update is compared column by column. With column a initially 1 and wanted 0, and b initially 0
  // and wanted 1, a goes to the revoke and b to the grant. The word UPDATE is added only to a
  // change that has such columns.
  if (kvp::usr::is_dlg_button_checked(dialog, kBoxUpdate) != kvp::BST_INDETERMINATE) {
    for_each_column(record, [&](OdbColumnPrivilegeEntry* e, std::int32_t) {
      if (e->words[kWantedUpdate] == e->words[kInitialUpdate]) return;
      add_name(r, e->words[kWantedUpdate] == 1 ? grant->updateColumns : revoke->updateColumns, view(e->name));
    });
    if (shlist_get_count(revoke->updateColumns) > 0) add_name(r, revoke->privileges, u"UPDATE");
    if (shlist_get_count(grant->updateColumns) > 0) add_name(r, grant->privileges, u"UPDATE");
  }
  // Cleared so that the status after the loop tells only whether building these statements worked.
  r->status = KVDB_OK;
  r->message[0] = 0;
  void* savedWindow = r->measureWindow;
  r->measureWindow = dialog;
  r->noLayout = 1;
  bool built = false;
  for (OdbPrivilegeChange* change : {grant, revoke}) {
    // A change without privileges is skipped, so its user list stays empty and no statement is
    // built for it.
    if (shlist_get_count(change->privileges) == 0) continue;
    odb_collect_selected_grantees(dialog, r, change);
    odb_table_privilege(r, change, false);
    if (r->status != KVDB_OK) break;
    built = true;
  }
  r->measureWindow = savedWindow;
  r->noLayout = 0;
  // If either change fails to build, what was built for the other is thrown away too, and nothing
  // is executed.
  if (r->status != KVDB_OK) return odb_discard_statements(r);
  if (!built) return;
  if (Connection* c = connection_of(r)) odb_execute_statements(r, c);
  odb_discard_statements(r);
}

// ---- Column Security ----

void fill_column_dialog(kvp::HWND dialog, OdbAdminDialogRecord* record) {
  KvDbRequest* r = record->block;
  const std::u16string_view text = view(record->name);
  const std::size_t dot = text.find(u'.');
  std::u16string owner(dot == std::u16string_view::npos ? view(r->userId) : text.substr(0, dot));
  if (!odb_table_owner_usage(r)) owner.clear();
  const std::u16string table(dot == std::u16string_view::npos ? text : text.substr(dot + 1));
  kvp::usr::set_dlg_item_text(dialog, kTextOwner, owner.c_str());
  kvp::usr::set_dlg_item_text(dialog, kTextTable, table.c_str());
  // Cuts the caption to 199 characters before the suffix is added, so the mode is still shown
  // after a long caption.
  std::u16string title = kvp::usr::get_window_text(dialog).substr(0, 199);
  title += record->columnMode == 1 ? u" - Update" : u" - Select";
  kvp::usr::set_window_text(dialog, title.c_str());
  for_each_column(record, [&](OdbColumnPrivilegeEntry* e, std::int32_t) {
    kvp::LRESULT at = odb_item_message(dialog, kListColumns, kvp::LB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(e->name));
    // Marks the columns already wanted, including choices from an earlier visit that Apply has not
    // sent yet. Other modes start with nothing selected.
    if (record->columnMode == 1 && e->words[kWantedUpdate] == 1)
      odb_item_message(dialog, kListColumns, kvp::LB_SETSEL, 1, at);
  });
  // Selecting rows can scroll the list box, so it is moved back to the top.
  odb_item_message(dialog, kListColumns, kvp::LB_SETTOPINDEX, 0);
}

// Takes the selection into the wanted updates; the names of the columns
// whose update comes from a group and that were deselected.
std::u16string odb_apply_column_selection(kvp::HWND dialog, OdbAdminDialogRecord* record) {
  OdbWaitCursor wait;
  record->firstLocked = 0;
  const std::vector<std::int32_t> selected = odb_selected_items(dialog, kListColumns);
  std::u16string locked;
  bool anyLocked = false;
  const bool update = record->columnMode == 1;
  for_each_column(record, [&](OdbColumnPrivilegeEntry* e, std::int32_t index) {
    // Compares the list position with the selected row numbers, which works because
    // fill_column_dialog added the rows in list order.
    const bool on = std::find(selected.begin(), selected.end(), index) != selected.end();
    if (on) ++record->granteeCount;
    if (!update) return;
    // An inherited update cannot be dropped for this grantee alone, so the wanted word stays as it
    // is and the name is collected for the message. Only the first such row is remembered, for
    // scrolling.
    if (!on && e->words[kInheritedUpdate] == 1) {
      if (!anyLocked) record->firstLocked = static_cast<std::int16_t>(index);
      // Stops adding names once the text has reached 30000 characters; later locked columns still
      // count as locked.
      if (locked.size() < 30000) {
        if (anyLocked) locked += u",\n\r";
        locked += view(e->name);
      }
      anyLocked = true;
    } else {
      e->words[kWantedUpdate] = on ? 1 : 0;
    }
    if (e->words[kWantedUpdate] != e->words[kInitialUpdate]) record->result[0] = u'Y';
  });
  return locked;
}

void column_ok(kvp::HWND dialog, OdbAdminDialogRecord* record) {
  const std::u16string locked = odb_apply_column_selection(dialog, record);
  // With nothing locked the wanted words are already updated and the dialog can close. Otherwise
  // it stays open with the locked columns selected again.
  if (locked.empty()) return odb_close_dialog(dialog, kColumnProperty, 0);
  kvp::HWND list = kvp::usr::get_dlg_item(dialog, kListColumns);
  // Redrawing is off while rows are selected, so the list is painted once and does not flicker.
  kvp::usr::send_message(list, kvp::WM_SETREDRAW, 0, 0);
  if (record->columnMode == 1)
    for_each_column(record, [&](OdbColumnPrivilegeEntry* e, std::int32_t index) {
      if (e->words[kInheritedUpdate] == 1) kvp::usr::send_message(list, kvp::LB_SETSEL, 1, index);
    });
  kvp::usr::send_message(list, kvp::WM_SETREDRAW, 1, 0);
  kvp::usr::send_message(list, kvp::LB_SETTOPINDEX, static_cast<kvp::WPARAM>(record->firstLocked), 0);
  // The template is cut before the names go in, so the limit of 255 does not shorten the list of
  // columns.
  std::u16string text = message(kMsgLockedColumns).substr(0, 255);
  const std::size_t at = text.find(u"%s");
  if (at != std::u16string::npos) text.replace(at, 2, locked);
  kvp::usr::message_box(dialog, text, u"Database Painter", kvp::MB_ICONSTOP);
}

void close_security(kvp::HWND dialog, OdbAdminDialogRecord* record) {
  odb_free_dialog_lists(record);
  odb_close_dialog(dialog, kSecurityProperty, 0);
}

// Zeroing leaves the three lists null until reset_change creates them. Returns null when there is
// no storage, and Apply then does nothing.
OdbPrivilegeChange* new_change(KvDbRequest* r, char16_t kind) {
  auto* change = static_cast<OdbPrivilegeChange*>(kvstg_alc(r->storage, sizeof(OdbPrivilegeChange), r->pool));
  if (!change) return nullptr;
  std::memset(static_cast<void*>(change), 0, sizeof *change);
  change->kind = static_cast<std::int16_t>(kind);
  return change;
}

}  // namespace
}  // namespace kvodb

using namespace kvodb;

KVODB_EXTERN_C std::intptr_t ODBC_SecurityBoxProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                                  kvp::LPARAM lParam) {
  if (message == kvp::WM_INITDIALOG) {
    // Only WM_INITDIALOG carries the record in lParam. Later messages find it through the property
    // attached here.
    auto* record = reinterpret_cast<OdbAdminDialogRecord*>(lParam);
    odb_attach_dialog_parameter(dialog, kSecurityProperty, record);
    // Both changes are made once per dialog and reused by each Apply, which refills their lists.
    record->grant = new_change(record->block, u'G');
    record->revoke = new_change(record->block, u'R');
    odb_fill_security_dialog(dialog, record);
    odb_show_pending_error(dialog, record->block);
    DBI_DialogBoxCenter(dialog);
    return 1;
  }
  auto* record = static_cast<OdbAdminDialogRecord*>(odb_dialog_parameter(dialog, kSecurityProperty));
  // Windows sends some messages before WM_INITDIALOG, when no record is attached yet, so a null
  // record means not handled.
  if (!record || message != kvp::WM_COMMAND) return 0;
  const std::int32_t id = kvp::loword(wParam);
  const std::uint16_t code = kvp::hiword(wParam);
  switch (id) {
    case kListGrantees:
      if (code == kvp::LBN_SELCHANGE) grantee_selection(dialog, record);
      return 1;
    case kListTables:
      if (code == kvp::LBN_SELCHANGE) table_selection(dialog, record);
      return 1;
    case kButtonColumns: return choose_columns(dialog, record), 1;
    // Applies without closing, so the user can go on with other grantees or tables; the dialog
    // closes through Cancel.
    case kvp::IDOK:
      odb_apply_table_security(dialog, record);
      odb_show_pending_error(dialog, record->block);
      return 1;
    case kvp::IDCANCEL: return close_security(dialog, record), 1;
    default:
      for (const PrivilegeBox& box : kBoxes)
        if (box.id == id && code == kvp::BN_CLICKED) return privilege_click(dialog, record, id), 1;
      return 0;
  }
}

KVODB_EXTERN_C std::intptr_t ODBC_ColumnBoxProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                                kvp::LPARAM lParam) {
  if (message == kvp::WM_INITDIALOG) {
    auto* record = reinterpret_cast<OdbAdminDialogRecord*>(lParam);
    odb_attach_dialog_parameter(dialog, kColumnProperty, record);
    fill_column_dialog(dialog, record);
    DBI_DialogBoxCenter(dialog);
    return 1;
  }
  auto* record = static_cast<OdbAdminDialogRecord*>(odb_dialog_parameter(dialog, kColumnProperty));
  if (!record || message != kvp::WM_COMMAND) return 0;
  switch (kvp::loword(wParam)) {
    // Closes the dialog only if column_ok finds no deselected inherited column.
    case kvp::IDOK: return column_ok(dialog, record), 1;
    // Closes without reading the selection in the list box.
    case kvp::IDCANCEL: return odb_close_dialog(dialog, kColumnProperty, 0), 1;
    default: return 0;
  }
}
