// The filter and expression dialogs of the report control: an edit for the
// text, the expression functions and the report's columns to insert from,
// operator buttons, and a check of the text before it is handed back.
#include "engine/dialogs/rpdialogs.h"

#include <string>
#include <string_view>

#include "base/render/winutil.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/info/rpinforecords.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/expr/rpexpr.h"
#include "engine/expr/util/rphelp.h"
#include "engine/instance/rpinstance.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/user.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

namespace {

// Each dialog keeps the pointer to its context as a window property under one of these names. The
// same name must be used to set, look up and remove it.
constexpr char16_t kFilterProperty[] = u"FLTDILOG";
constexpr char16_t kExprProperty[] = u"CMPDILOG";

// Template items.
enum : std::int32_t {
  // The two templates number their items independently, so one id can mean different things: 110
  // is the "<=" button in the filter dialog but the edit in the expression dialog, and 114 is help
  // in one and "+" in the other. An id is only meaningful together with its own dialog procedure.
  kFilterEdit = 103, kFilterVerify = 104, kFilterFunctions = 105, kFilterColumns = 106, kFilterHelp = 114,
  kExprEdit = 110, kExprVerify = 111, kExprColumns = 112, kExprFunctions = 113, kExprHelp = 122,
};



// An empty string counts as blank too, since the loop then finds nothing to object to.
bool blank(const std::u16string& s) {
  for (char16_t c : s)
    if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') return false;
  return true;
}

char16_t* pool_copy(RPInstance* r, const std::u16string& s) {
  // The size is in bytes and includes the terminator: "ab" takes (2 + 1) * 2 = 6. The result is
  // null when the allocation fails, and whoever ends up with the copy has to release it with
  // kvstg_fee.
  auto* p = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((s.size() + 1) * 2), r->pool));
  if (p) std::char_traits<char16_t>::copy(p, s.c_str(), s.size() + 1);
  return p;
}

// The columns the dialogs list: the data columns that are not computed,
// not free and not blobs.
bool listed(const RPColumnInfo& c) {
  return !c.compute && !(c.flags2 & RP_COLUMN_FREE) && c.type != RP_TYPE_BLOB;
}

// The digits and the minus sign are plain ASCII, so widening them one char at a time gives correct
// UTF-16.
std::u16string number(std::int32_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// The part of a database name after its last "." (else its last ")").
std::u16string short_db_name(const char16_t* dbName) {
  const std::u16string s = dbName ? dbName : u"";
  // "Orders.Total" gives "Total". A name with neither mark is returned whole, and a null name
  // gives an empty string.
  std::size_t at = s.rfind(u'.');
  if (at == std::u16string::npos) at = s.rfind(u')');
  return at == std::u16string::npos ? s : s.substr(at + 1);
}

void add_string(kvp::HWND list, const std::u16string& text) {
  usr::send_message(list, kvp::LB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(text.c_str()));
}

std::u16string list_text(kvp::HWND list, kvp::LRESULT index) {
  // The list box answers a bad index with a negative value, which must be caught before it is
  // turned into a size.
  const kvp::LRESULT n = usr::send_message(list, kvp::LB_GETTEXTLEN, static_cast<kvp::WPARAM>(index), 0);
  if (n < 0) return u"";
  // LB_GETTEXT also writes a terminator, which the reported length does not count, hence the extra
  // character.
  std::u16string text(static_cast<std::size_t>(n) + 1, u'\0');
  usr::send_message(list, kvp::LB_GETTEXT, static_cast<kvp::WPARAM>(index), reinterpret_cast<kvp::LPARAM>(text.data()));
  // The length reported by LB_GETTEXTLEN may be larger than the text really is, so the string is
  // cut at the terminator actually written.
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

// Replaces the edit's selection by the text and selects the placeholder
// [first, last) inside it (nothing when it is empty).
void insert_text(kvp::HWND edit, const std::u16string& text, std::size_t first, std::size_t last) {
  std::uint32_t start = 0;
  // The start has to be read before the replacement, because afterwards the caret stands behind
  // the new text and the insertion point is lost.
  usr::send_message(edit, kvp::EM_GETSEL, reinterpret_cast<kvp::WPARAM>(&start), 0);
  // The 1 makes the replacement undoable in the edit.
  usr::send_message(edit, kvp::EM_REPLACESEL, 1, reinterpret_cast<kvp::LPARAM>(text.c_str()));
  if (last > first) {
    // The range is relative to the inserted text, so the insertion point is added. With the caret
    // at 10 and "Sum(x)" going in, first is 4 and last is 5, and characters 14 to 15 end up
    // selected, ready to be typed over.
    usr::send_message(edit, kvp::EM_SETSEL, start + first, start + last);
    usr::send_message(edit, kvp::EM_SCROLLCARET, 0, 0);
  }
  usr::set_focus(edit);
}

// The characters between the first "(" and the first ")" after it.
bool parenthesised(const std::u16string& text, std::size_t* first, std::size_t* last) {
  // The outputs are written only on success, so callers set both to 0 beforehand. For "Now()" the
  // result is true with first equal to last, which insert_text treats as no placeholder.
  const std::size_t open = text.find(u'(');
  if (open == std::u16string::npos) return false;
  const std::size_t close = text.find(u')', open + 1);
  if (close == std::u16string::npos) return false;
  *first = open + 1;
  *last = close;
  return true;
}

// The text an operator button puts in, none for another id.
struct OperatorButton {
  std::int32_t id;
  const char16_t* text;
};
// The blanks around each operator keep it apart from the text at the caret. A lone parenthesis has
// no partner in the same string, so nothing is selected after it goes in.
constexpr OperatorButton kFilterOperators[] = {{107, u" < "}, {108, u" > "}, {109, u" >= "},
                                               {110, u" <= "}, {112, u" ( "}, {113, u" ) "}};
constexpr OperatorButton kExprOperators[] = {{114, u" + "}, {115, u" - "}, {116, u" ( "},
                                             {117, u" * "}, {118, u" / "}, {119, u" ) "}};
// The array size is deduced from the argument, so both tables can grow without a separate count to
// maintain.
template <std::size_t N>
const char16_t* operator_text(const OperatorButton (&buttons)[N], std::int32_t id) {
  for (const OperatorButton& b : buttons)
    if (b.id == id) return b.text;
  return nullptr;
}

// The context lives on the stack of the function that runs the dialog. Once the property is gone,
// messages that still arrive during closing find a null context and are left to the default
// handling.
void end_dialog(kvp::HWND dialog, const char16_t* property, std::intptr_t result) {
  usr::remove_prop(dialog, property);
  usr::end_dialog(dialog, result);
}

// A click on a list entry: a column inserts its name (or its number), a
// function its text; the list's selection is cleared after.
void insert_entry(kvp::HWND dialog, std::int32_t listId, std::int32_t editId, bool columns, bool filter) {
  kvp::HWND list = usr::get_dlg_item(dialog, listId);
  const kvp::LRESULT index = usr::send_message(list, kvp::LB_GETCURSEL, 0, 0);
  // No selection is reported as a negative index.
  if (index < 0) return;
  std::u16string text = list_text(list, index);
  if (columns) {
    // Only the ASCII letters count here. A name that starts with one goes in between blanks, so
    // "Total" becomes " Total ".
    const bool letter = !text.empty() && ((text[0] >= u'a' && text[0] <= u'z') || (text[0] >= u'A' && text[0] <= u'Z'));
    text = letter ? u" " + text + u" " : u" #" + number(static_cast<std::int32_t>(index) + 1) + u" ";
  }
  kvp::HWND edit = usr::get_dlg_item(dialog, editId);
  // Both routes end in insert_text; they differ in how the placeholder to select is found.
  if (filter) rpFilterDlgInsertText(edit, text.c_str());
  else rpExprDlgInsertText(edit, text.c_str());
  // An index of -1 removes the selection. LB_SETCURSEL sends no LBN_SELCHANGE, so this does not
  // start another insertion.
  usr::send_message(list, kvp::LB_SETCURSEL, static_cast<kvp::WPARAM>(-1), 0);
}

// WM_COMMAND carries the notification code in the high word and the control's id in the low word.
bool list_clicked(kvp::WPARAM wParam) { return (wParam >> 16) == kvp::LBN_SELCHANGE; }

}  // namespace

kvp::HMODULE rpDialogModule() {
  // The address of a static variable lies in the module this code is linked into, which tells that
  // module apart from the program that loaded it. The dialog templates are looked up there.
  static const int anchor = 0;
  return kvp::kernel::module_of(&anchor);
}

std::u16string rpDialogMessage(RPInstance* r, std::int32_t id, const char16_t* argument) {
  // The loaded text is copied and released at once, so callers hold an ordinary string and have
  // nothing to free. A message that cannot be loaded becomes an empty string.
  char16_t* text = rpLoadMessage(r->storage, r->pool, id, argument);
  std::u16string out = text ? text : u"";
  if (text) kvstg_fee(r->storage, text);
  return out;
}

std::u16string rpDialogTitle(RPInstance* r, std::int32_t fallback) {
  // A title set on the instance wins over the message with the fallback id; an empty title counts
  // as not set.
  return r->messageTitle && *r->messageTitle ? std::u16string(r->messageTitle) : rpDialogMessage(r, fallback);
}

std::intptr_t rpDialogRunModal(RPInstance* r, std::uint32_t id, kvp::DLGPROC procedure, void* context) {
  auto* w = static_cast<kvp::HWND>(r->window);
  // An instance without a window runs the dialog without an owner, and then nothing is disabled or
  // enabled.
  kvp::HWND top = w ? rpGetTopLevelParent(w, false) : nullptr;
  if (top) usr::enable_window(top, false);
  const std::intptr_t answer =
      usr::dialog_box_param(rpDialogModule(), id, top, procedure, reinterpret_cast<kvp::LPARAM>(context));
  // This runs whatever the answer is, including when the dialog could not be created; otherwise
  // the report's window would stay dead to input.
  if (top) usr::enable_window(top, true);
  return answer;
}

std::intptr_t rpDialogColor(kvp::WPARAM dc, kvp::HBRUSH brush) {
  // The text background gets the same system colour the brush was made from, so labels do not
  // stand out as boxes. The brush is returned because Windows takes the result of the colour
  // messages as the background brush; it still belongs to the context.
  gdi::set_bk_color(reinterpret_cast<kvp::HDC>(dc), gdi::get_sys_color(kvp::COLOR_BTNFACE));
  return reinterpret_cast<std::intptr_t>(brush);
}

// ---------------------------------------------------------------- inserting

void rpFilterDlgInsertText(kvp::HWND edit, const char16_t* given) {
  // A null text is treated as empty, so all it does is delete the current selection.
  const std::u16string text = given ? given : u"";
  std::size_t first = 0, last = 0;
  // The answer can be ignored: without a pair of parentheses both positions stay 0 and nothing is
  // selected.
  parenthesised(text, &first, &last);
  insert_text(edit, text, first, last);
}

void rpExprDlgInsertText(kvp::HWND edit, const char16_t* given) {
  const std::u16string text = given ? given : u"";
  std::size_t first = 0, last = 0;
  // A column reference takes precedence over parentheses. In " #12 " the "#" is at 1 and the next
  // blank at 4, so "#12" is selected and can be replaced by another column. If no end is found,
  // nothing is selected.
  const std::size_t hash = text.find(u'#');
  if (hash != std::u16string::npos) {
    std::size_t end = text.find(u' ', hash);
    if (end == std::u16string::npos) end = text.find(u',', hash);
    if (end == std::u16string::npos) end = text.find(u')');
    if (end != std::u16string::npos && end > hash) {
      first = hash;
      last = end;
    }
  } else {
    parenthesised(text, &first, &last);
  }
  insert_text(edit, text, first, last);
}

// ---------------------------------------------------------------- the filter dialog

namespace {

// Created by run_filter_dialog on its stack and handed to the dialog procedure through
// WM_INITDIALOG. It carries the input in and the verified text out.
struct FilterContext {
  RPInstance* instance;
  RPDataTable* table;
  char16_t* result;  // the verified text, in the instance's pool
  kvp::HBRUSH brush;
};

// Without the syntax information interface no filter text checks as valid.
std::int32_t no_filter_check(RPExprCompileContext* env) {
  constexpr std::u16string_view kText = u"The filter check is not in the program";
  // The strict comparison leaves room for the terminator, which is written separately because a
  // string_view copy does not include it.
  static_assert(kText.size() < RP_EXPR_ERROR_SIZE);
  std::char_traits<char16_t>::copy(env->error, kText.data(), kText.size());
  env->error[kText.size()] = 0;
  return 0;
}

// The check is called through this pointer, which is never null: rpSetFilterCheck puts the default
// back when it is given null.
RPFilterCheck g_filterCheck = no_filter_check;
KV_SEAM_REGISTER_ONE(g_filterCheckRegistration, "rpSetFilterCheck", "filterCheck", g_filterCheck == no_filter_check,
                     KV_SEAM_STANDIN("the syntax information interface is not in the program"));

// The filter text is valid (or empty, which is no filter); an error is
// shown owned by the dialog.
bool verify_filter(kvp::HWND dialog, FilterContext* c, std::u16string* text) {
  *text = usr::get_dlg_item_text(dialog, kFilterEdit);
  // White space alone is accepted and reduced to an empty string, so OK then hands back an empty
  // text rather than a null pointer.
  if (blank(*text)) {
    text->clear();
    return true;
  }
  RPInstance* r = c->instance;
  RPExprCompileContext* env = rpExprCreateTableContextFor(r, c->table, nullptr);
  // Failing to create the context refuses the text without a message from here; on OK the user
  // only hears the beep.
  if (!env) return false;
  // The context only borrows the characters, so the string must stay unchanged until the context
  // is destroyed.
  env->text = text->c_str();
  const bool valid = g_filterCheck(env) != 0;
  // The error text is stored inside the context, so it has to be shown before the context is
  // destroyed.
  if (!valid) usr::message_box(dialog, env->error, rpDialogTitle(r, 161), kvp::MB_ICONEXCLAMATION);
  rpExprDestroyContext(env);
  return valid;
}

void fill_columns(kvp::HWND list, RPDataTable* t, bool filter) {
  // Counting starts at 1, so entry 0 is never listed: a columnCount of 4 covers columns 1 to 3. A
  // null table leaves the list empty.
  for (std::int32_t n = 1; t && n < t->columnCount; ++n) {
    const RPColumnInfo& c = t->columns[n];
    if (!listed(c)) continue;
    // An unnamed column 3 with the database name "Orders.Total" appears as "#3=Total" in the
    // filter dialog and as "#3" in the expression dialog.
    if (c.name && *c.name) add_string(list, c.name);
    else if (filter) add_string(list, u"#" + number(n) + u"=" + short_db_name(c.dbName));
    else add_string(list, u"#" + number(n));
  }
}

}  // namespace

RPFilterCheck rpSetFilterCheck(RPFilterCheck check) {
  const RPFilterCheck previous = g_filterCheck;
  g_filterCheck = check ? check : no_filter_check;
  // The default is reported as null, so passing the returned value back in restores the earlier
  // state in either case.
  return previous == no_filter_check ? nullptr : previous;
}

std::intptr_t rpFilterDlgProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  // Windows sends some messages before WM_INITDIALOG, when the property is not set yet. The
  // context is null then, and the branches below test for that.
  auto* c = static_cast<FilterContext*>(usr::get_prop(dialog, kFilterProperty));
  switch (message) {
    case kvp::WM_INITDIALOG: {
      c = reinterpret_cast<FilterContext*>(lParam);
      usr::set_prop(dialog, kFilterProperty, c);
      RPInstance* r = c->instance;
      if (!r->helpFile || !*r->helpFile) usr::show_window(usr::get_dlg_item(dialog, kFilterHelp), kvp::SW_HIDE);
      if (c->table && c->table->filter && c->table->filter->text)
        usr::set_dlg_item_text(dialog, kFilterEdit, c->table->filter->text);
      fill_columns(usr::get_dlg_item(dialog, kFilterColumns), c->table, true);
      rpInfoFunctions(r->storage, usr::get_dlg_item(dialog, kFilterFunctions), 0, nullptr, nullptr);
      shCenterWindow(dialog);
      // A true result lets Windows give the focus to the first control.
      return 1;
    }
    case kvp::WM_CTLCOLORDLG:
    case kvp::WM_CTLCOLORSTATIC:
      return c ? rpDialogColor(wParam, c->brush) : 0;
    case kvp::WM_COMMAND: {
      if (!c) return 0;
      const auto id = static_cast<std::int32_t>(wParam & 0xFFFF);
      kvp::HWND edit = usr::get_dlg_item(dialog, kFilterEdit);
      std::u16string text;
      switch (id) {
        case kvp::IDOK:
          // When the text is refused the dialog stays open with the text as typed, so it can be
          // corrected.
          if (!verify_filter(dialog, c, &text)) {
            usr::message_beep(0);
            return 1;
          }
          // The edit disappears with the dialog, so the text is copied into the pool first;
          // run_filter_dialog picks it up from the context.
          c->result = pool_copy(c->instance, text);
          end_dialog(dialog, kFilterProperty, 1);
          return 1;
        case kvp::IDCANCEL:
          end_dialog(dialog, kFilterProperty, 0);
          return 1;
        case kFilterVerify:
          // A blank text passes as well, so verifying an empty edit also shows the success
          // message.
          if (verify_filter(dialog, c, &text))
            usr::message_box(dialog, rpDialogMessage(c->instance, 160), rpDialogTitle(c->instance, 161), kvp::MB_ICONEXCLAMATION);
          return 1;
        case kFilterHelp:
          rpShowHelp(c->instance, c->instance->helpSetFilter);
          return 1;
        case kFilterColumns:
        case kFilterFunctions:
          // The list sends other notifications under the same id, such as focus changes; they are
          // taken as handled but insert nothing.
          if (list_clicked(wParam)) insert_entry(dialog, id, kFilterEdit, id == kFilterColumns, true);
          return 1;
        default:
          if (const char16_t* op = operator_text(kFilterOperators, id)) {
            rpFilterDlgInsertText(edit, op);
            return 1;
          }
          return 0;
      }
    }
    default: return 0;
  }
}

namespace {

std::int32_t run_filter_dialog(RPRowpaneCtrl* control, char16_t** filter) {
  RPInstance* r = control ? (control && control->report ? control->report->instance : nullptr) : nullptr;
  // Cleared before any early return, so the caller sees null whenever no filter was accepted.
  if (filter) *filter = nullptr;
  if (!r || !r->dataTable) return 0;
  FilterContext c{r, r->dataTable, nullptr, gdi::create_solid_brush(gdi::get_sys_color(kvp::COLOR_BTNFACE))};
  const std::intptr_t answer = rpDialogRunModal(r, 7, rpFilterDlgProc, &c);
  if (c.brush) gdi::delete_object(c.brush);
  // Covers cancelling and also the -1 Windows returns when the dialog cannot be created.
  if (answer != 1) {
    if (c.result) kvstg_fee(r->storage, c.result);
    return 0;
  }
  // The text passes to the caller, who then has to release it; if the caller asked for none it is
  // released here.
  if (filter) *filter = c.result;
  else if (c.result) kvstg_fee(r->storage, c.result);
  return 1;
}

}  // namespace

// ---------------------------------------------------------------- the expression dialog

namespace {

struct ExpressionContext {
  RPInstance* instance;
  RPDataTable* table;
  const char16_t* caption;
  char16_t* expression;  // in: the caller's text (none: OK refuses); out: the new text
  bool emptyAllowed;
  bool condition;  // a true/false expression
  kvp::HBRUSH brush;
};

// The text compiles (or is empty where that is allowed); verify shows that
// it does.
bool check_expression(kvp::HWND dialog, ExpressionContext* c, bool verify, std::u16string* text) {
  RPInstance* r = c->instance;
  *text = usr::get_dlg_item_text(dialog, kExprEdit);
  if (!blank(*text)) {
    // Compiling is the whole check: the tree is thrown away at once. A condition must compile as a
    // yes/no value, any other expression may have any type.
    RPAttrValue* tree = rpExprCompileReport(r, text->c_str(), c->condition ? RP_KIND_YESNO : RP_KIND_ANYTYPE, 1);
    if (!tree) return false;
    rpExprFree(r, tree);
    if (verify) usr::message_box(dialog, rpDialogMessage(r, 166), rpDialogTitle(r, 161), kvp::MB_ICONEXCLAMATION);
    return true;
  }
  text->clear();
  // A blank text is acceptable only if the caller allows it, and is accepted silently even when
  // verifying. Otherwise the user is told, and OK keeps the dialog open.
  if (c->emptyAllowed) return true;
  usr::message_box(dialog, rpDialogMessage(r, 167), rpDialogTitle(r, 161), kvp::MB_ICONEXCLAMATION);
  return false;
}

}  // namespace

std::intptr_t rpModifyExprDlgProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  auto* c = static_cast<ExpressionContext*>(usr::get_prop(dialog, kExprProperty));
  switch (message) {
    case kvp::WM_INITDIALOG: {
      c = reinterpret_cast<ExpressionContext*>(lParam);
      usr::set_prop(dialog, kExprProperty, c);
      RPInstance* r = c->instance;
      if (!r->helpFile || !*r->helpFile) usr::show_window(usr::get_dlg_item(dialog, kExprHelp), kvp::SW_HIDE);
      if (c->expression) usr::set_dlg_item_text(dialog, kExprEdit, c->expression);
      if (c->caption) usr::set_window_text(dialog, c->caption);
      kvp::HWND columns = usr::get_dlg_item(dialog, kExprColumns);
      // The list must be filled before the loop below measures its entries.
      fill_columns(columns, c->table, false);
      // The list scrolls as far as its widest name.
      kvp::HDC dc = gdi::get_dc(columns);
      std::int32_t widest = 0;
      // Without a device context the loop does not run and the extent stays 0. The width is in
      // pixels, as LB_SETHORIZONTALEXTENT expects.
      for (kvp::LRESULT i = 0, n = usr::send_message(columns, kvp::LB_GETCOUNT, 0, 0); dc && i < n; ++i) {
        const std::u16string name = list_text(columns, i);
        gdi::Size size{};
        if (gdi::get_text_extent_point32(dc, name.c_str(), static_cast<int>(name.size()), &size) && size.cx > widest)
          widest = size.cx;
      }
      if (dc) gdi::release_dc(columns, dc);
      usr::send_message(columns, kvp::LB_SETHORIZONTALEXTENT, static_cast<kvp::WPARAM>(widest), 0);
      rpInfoFunctions(r->storage, usr::get_dlg_item(dialog, kExprFunctions), 0, nullptr, nullptr);
      shCenterWindow(dialog);
      return 1;
    }
    case kvp::WM_CTLCOLORDLG:
    case kvp::WM_CTLCOLORSTATIC:
      return c ? rpDialogColor(wParam, c->brush) : 0;
    case kvp::WM_COMMAND: {
      if (!c) return 0;
      const auto id = static_cast<std::int32_t>(wParam & 0xFFFF);
      kvp::HWND edit = usr::get_dlg_item(dialog, kExprEdit);
      std::u16string text;
      switch (id) {
        case kvp::IDOK:
          // The check comes first, so its message appears even when the caller passed no text.
          // With a null incoming text OK is refused however valid the edit is.
          if (!check_expression(dialog, c, false, &text) || !c->expression) {
            usr::message_beep(0);
            return 1;
          }
          // An empty text gets here only if emptyAllowed is set, and is handed back as null,
          // unlike in the filter dialog.
          c->expression = text.empty() ? nullptr : pool_copy(c->instance, text);
          end_dialog(dialog, kExprProperty, 1);
          return 1;
        case kvp::IDCANCEL:
          end_dialog(dialog, kExprProperty, 0);
          return 1;
        case kExprVerify:
          // Only the messages matter here; the result and the text are dropped, and the dialog
          // stays open.
          check_expression(dialog, c, true, &text);
          return 1;
        case kExprHelp:
          rpShowHelp(c->instance, c->instance->helpSetSortExpr);
          return 1;
        case kExprColumns:
        case kExprFunctions:
          if (list_clicked(wParam)) insert_entry(dialog, id, kExprEdit, id == kExprColumns, false);
          return 1;
        default:
          if (const char16_t* op = operator_text(kExprOperators, id)) {
            rpExprDlgInsertText(edit, op);
            return 1;
          }
          return 0;
      }
    }
    default: return 0;
  }
}

std::int16_t rpRunExpressionDialog(RPInstance* r, kvp::HWND owner, const char16_t* caption, char16_t** expression,
                                   bool emptyAllowed, bool condition) {
  // Where prompting is switched off the dialog counts as cancelled, and the caller's text is left
  // alone.
  if (!r || !expression || (r->optionFlags & RP_OPTION_NOUSERPROMPT)) return 0;
  ExpressionContext c{r,       r->dataTable, caption, *expression, emptyAllowed, condition,
                       gdi::create_solid_brush(gdi::get_sys_color(kvp::COLOR_BTNFACE))};
  // The caller supplies the owner, so this does not go through rpDialogRunModal, which works the
  // owner out from the instance's window.
  const std::intptr_t answer =
      usr::dialog_box_param(rpDialogModule(), 18, owner, rpModifyExprDlgProc, reinterpret_cast<kvp::LPARAM>(&c));
  if (c.brush) gdi::delete_object(c.brush);
  // On any answer but OK the caller's pointer keeps its old value. After OK it is replaced without
  // the old text being freed, so a caller that owns the old text must keep its own pointer to it.
  if (answer != 1) return 0;
  *expression = c.expression;
  return 1;
}

namespace {

std::int32_t expression_dialog(RPRowpaneCtrl* control, void* owner, char16_t** expression) {
  // A control without a report gives a null instance, which the callee turns into 0. Null as the
  // caption keeps the title from the template.
  return rpRunExpressionDialog((control && control->report ? control->report->instance : nullptr), static_cast<kvp::HWND>(owner), nullptr, expression, false, false);
}

std::int32_t condition_dialog(RPRowpaneCtrl* control, void* owner, char16_t** expression) {
  return rpRunExpressionDialog((control && control->report ? control->report->instance : nullptr), static_cast<kvp::HWND>(owner), nullptr, expression, false, true);
}

// The lambda runs during static initialisation and enters the three dialogs in the control's
// table, through which the control reaches them. The constant exists only to trigger it, so it is
// marked as possibly unused.
[[maybe_unused]] const bool g_installed = [] {
  RPCtrlDialogs& d = rpCtrlDialogs();
  d.filter = run_filter_dialog;
  d.expression = expression_dialog;
  d.condition = condition_dialog;
  return true;
}();

}  // namespace
