// The sort dialog of the report control: the report's columns in one small
// report, the sort keys in another; keys are dragged in from the columns,
// moved, dragged out to remove them, edited by a double click, and checked
// before they are handed back as a sort text.
#include <string>
#include <vector>

#include "base/render/winutil.h"
#include "base/strings/kvstgstr.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/update/rpitem.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/dialogs/rpdialogs.h"
#include "engine/dialogs/rplistdlg.h"
#include "engine/expr/rpexpr.h"
#include "engine/expr/util/rphelp.h"
#include "engine/instance/rpinstance.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/user.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;
using namespace rplist;

// ---------------------------------------------------------------- the list definitions

namespace {

// The two small reports of the sort and crosstab dialogs, in thousandths
// of an inch with rows 166 high: one text per row ("crosstab"), or a key
// and its direction ("sort_expr"); r1 to r3 draw the insertion marker.
constexpr char16_t kMarker[] =
    u"rectangle(band=foreground x=\"0\" y=\"0\" height=\"10\" width=\"1000\" name=r1 visible=\"0\" "
    u"brush.color=\"0\" brush.hatch=\"6\" pen.color=\"0\" pen.style=\"0\" pen.width=\"5\" background.mode=\"2\" "
    u"background.color=\"0\")\n"
    u"rectangle(band=foreground x=\"0\" y=\"-52\" height=\"114\" width=\"20\" name=r2 visible=\"0\" "
    u"brush.color=\"0\" brush.hatch=\"6\" pen.color=\"0\" pen.style=\"0\" pen.width=\"5\" background.mode=\"2\" "
    u"background.color=\"0\")\n"
    u"rectangle(band=foreground x=\"980\" y=\"-52\" height=\"114\" width=\"20\" name=r3 visible=\"0\" "
    u"brush.color=\"0\" brush.hatch=\"6\" pen.color=\"0\" pen.style=\"0\" pen.width=\"5\" background.mode=\"2\" "
    u"background.color=\"0\")\n";

// The entry name must match exactly, case included. Any other name gives an empty text, which
// load_entry takes as a sign to pass the request on.
std::u16string list_definition(const char16_t* entry) {
  const std::u16string head =
      u"release 12;\r\nrowpane(units=2 color=16777215 processing=0)\r\nheader(height=0)\r\nsummary(height=0)\r\n"
      u"footer(height=0)\r\ndetail(height=166)\r\n";
  const std::u16string font = u"font.face=\"Tahoma\" font.height=\"-8\" font.weight=\"400\" font.family=\"2\" "
                              u"font.pitch=\"2\" font.charset=\"0\" background.mode=\"1\" color=\"0\"";
  if (std::u16string(entry) == u"crosstab") {
    return head + u"table(column=(type=char(400) name=item dbname=\"item\"))\r\n" +
           u"column(band=detail id=1 x=\"30\" y=\"10\" height=\"146\" width=\"3000\" border=\"0\" alignment=\"0\" "
           u"tabsequence=0 name=item " + font + u")\r\n" + kMarker;
  }
  if (std::u16string(entry) == u"sort_expr") {
    // The direction is a check box that stores "a" when on and "d" when off. These are the letters
    // begin_drag switches between and accept_keys reads, so they must change together.
    return head +
           u"table(column=(type=char(400) name=item dbname=\"item\") "
           u"column=(type=char(1) name=direction dbname=\"direction\" values=\"\ta/\td/\"))\r\n" +
           u"column(band=detail id=1 x=\"30\" y=\"10\" height=\"146\" width=\"1450\" border=\"0\" alignment=\"0\" "
           u"tabsequence=0 name=item " + font + u")\r\n" +
           u"column(band=detail id=2 x=\"1550\" y=\"10\" height=\"146\" width=\"300\" border=\"0\" alignment=\"0\" "
           u"tabsequence=0 name=direction checkbox.text=\"\" checkbox.on=\"a\" checkbox.off=\"d\" " + font +
           u")\r\n" + kMarker;
  }
  return u"";
}

// What rpSetEntryLoader returned when load_entry was installed at the end of this file; null means
// that there is no further loader to ask.
RPEntryLoader g_nextLoader = nullptr;

// The engine's own list definitions for the system class library's
// entries "crosstab" and "sort_expr"; any other entry is the next loader's.
RPInstance* load_entry(const char16_t* library, const char16_t* entry, ob_this* host) {
  const std::u16string lib = library ? library : u"";
  const std::u16string syntax = entry ? list_definition(entry) : u"";
  // Both the entry and the library have to match. A "crosstab" entry in another library still goes
  // to the next loader, and so does a null library or entry.
  if (!syntax.empty() && (lib == u"kvvm.dll" || lib == u"kvpanex.dll")) {
    // The compiler's message stays in this buffer; the caller sees only what rpCompile returns.
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    return rpCompile(syntax.c_str(), error, host, 0);
  }
  return g_nextLoader ? g_nextLoader(library, entry, host) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- the sort dialog

namespace {

// The window property through which the dialog procedure finds its SortContext again on later
// messages.
constexpr char16_t kSortProperty[] = u"PSORTDLG";
// Control ids of this dialog only: the crosstab dialog uses some of the same names and numbers for
// other controls.
enum : std::int32_t { kKeys = 111, kSource = 112, kHint1 = 113, kHint2 = 114, kSortHelp = 116 };

// Lives on the stack of sort_dialog for the length of the modal run; sort_dialog also creates and
// deletes the font and the brush. The two vectors run in parallel: directions[i] belongs to
// keys[i], so an entry must be added to both or to neither.
struct SortContext {
  RPInstance* instance;
  std::vector<std::u16string> keys{};  // in: the table's keys; out: the accepted ones
  std::vector<char16_t> directions{};  // 'a' or 'd'
  std::int32_t dpi = 96;
  kvp::HCURSOR cursor = nullptr;
  kvp::HFONT font = nullptr;
  kvp::HBRUSH brush = nullptr;
  bool dragging = false;
  std::int32_t source = 0;  // the list a drag started in
  std::int32_t row = 0;     // the dragged row
};

// The listed columns (not computed, not free, no blob): the name, or "#n"
// with the database name in a comment.
void fill_sources(kvp::HWND dialog, SortContext* c) {
  RPInstance* r = c->instance;
  RPDataTable* t = r->dataTable;
  // Column numbers start at 1, so entry 0 of the table is passed over, and a table with a
  // columnCount of 1 lists no columns.
  for (std::int32_t n = 1; t && n < t->columnCount; ++n) {
    const RPColumnInfo& info = t->columns[n];
    if (info.compute || (info.flags2 & RP_COLUMN_FREE) || info.type == RP_TYPE_BLOB) continue;
    std::u16string text;
    if (info.name && *info.name) {
      text = info.name;
    } else {
      text = u"#" + decimal(n);
      if (info.dbName && *info.dbName) text += u" /* " + std::u16string(info.dbName) + u" */";
    }
    insert_row(dialog, kSource, 0, {text});
  }
  // the named computed fields of the detail band
  for (RPObjectDef* o = r->detail ? r->detail->firstObject : nullptr; o; o = o->next) {
    if (o->kind == RP_GOB_COMPUTE && o->name && *o->name) insert_row(dialog, kSource, 0, {o->name});
  }
}

// The drop target under the cursor (0 none) and the place on it.
std::int32_t track_drop(kvp::HWND dialog, SortContext* c, DropPlace* place) {
  // Only the key list takes drops. The place is written only when the result is not 0, so callers
  // test the result before they use it. Each call also moves or hides the marker, which is why the
  // mouse moves can ignore the result.
  kvp::HWND keys = usr::get_dlg_item(dialog, kKeys);
  kvp::gdi::Point at{};
  if (!cursor_in(keys, &at)) {
    hide_marker(dialog, kKeys);
    return 0;
  }
  *place = drop_place(list_of(dialog, kKeys), at.y, c->dpi);
  show_marker(dialog, kKeys, place->slot);
  return kKeys;
}

void begin_drag(kvp::HWND dialog, SortContext* c, std::int32_t id) {
  RPInstance* q = list_of(dialog, id);
  if (!q || !q->dataTable) return;
  // A click on the direction of a key changes the direction, nothing more.
  const std::int32_t row = static_cast<std::int32_t>(usr::send_dlg_item_message(dialog, id, 1336, 0, 0));
  // An answer outside the rows, as over an empty list, starts no drag.
  if (row < 1 || row > row_count(dialog, id)) return;
  // A click on the direction of a key turns it over and drags nothing.
  if (id == kKeys && usr::send_dlg_item_message(dialog, id, 1335, 0, 0) == 2) {
    const std::u16string direction = item_text(q, row, 2);
    // "d" becomes "a"; anything else, an empty direction included, becomes "d".
    tblSetItemValue(q, 0, RP_TYPE_CHAR, row, 2, !direction.empty() && direction[0] == u'd' ? u"a" : u"d");
    return;
  }
  // The flag 1 sent here for the row is taken back with 0 in drop, which is why the context keeps
  // both the list and the row.
  usr::send_dlg_item_message(dialog, id, 1333, 1, row);
  rpSetRC(usr::get_dlg_item(dialog, id), 1, nullptr);
  c->dragging = true;
  c->source = id;
  c->row = row;
  // With the capture the dialog gets the mouse moves and the button release even while the cursor
  // is over a list or outside the window. Without it drop might not run and the drag would stay
  // open.
  usr::set_capture(dialog);
  DropPlace place;
  // Shows the marker at once, before the first mouse move.
  track_drop(dialog, c, &place);
}

// The start list and the target decide together: from keys to keys moves the row, from columns to
// keys inserts a copy with direction "a", from keys to anywhere else removes the key, and from
// columns to anywhere else changes nothing.
void drop(kvp::HWND dialog, SortContext* c) {
  usr::release_capture();
  c->dragging = false;
  usr::send_dlg_item_message(dialog, c->source, 1333, 0, c->row);
  DropPlace place;
  // The place is worked out afresh from the cursor at the release, not taken from the last mouse
  // move.
  const std::int32_t target = track_drop(dialog, c, &place);
  RPInstance* keys = list_of(dialog, kKeys);
  if (target == kKeys && c->source == kKeys) {
    // Dropping row 2 before row 2 or before row 3 leaves the order as it is, so neither calls
    // RowsMove.
    if (place.row != c->row && place.row != c->row + 1 && keys)
      keys->report->RowsMove(c->row, c->row, RP_BUFFER_PRIMARY, keys, place.row, RP_BUFFER_PRIMARY, 1);
  } else if (target == kKeys) {
    std::u16string text = item_text(list_of(dialog, c->source), c->row, 1);
    // The item column of the list is declared as char(400); the cut keeps a dropped text below
    // that.
    if (text.size() > 389) text.resize(389);
    insert_row(dialog, kKeys, place.row, {text, u"a"});
  } else if (c->source == kKeys) {
    usr::send_dlg_item_message(dialog, kKeys, 1307, 0, c->row);
  }
  // track_drop has just shown the marker again if the cursor was over the keys, so hiding it comes
  // last.
  hide_marker(dialog, kKeys);
}

void edit_key(kvp::HWND dialog, SortContext* c) {
  RPInstance* q = list_of(dialog, kKeys);
  const std::int32_t row = static_cast<std::int32_t>(usr::send_dlg_item_message(dialog, kKeys, 1336, 0, 0));
  if (!q || row < 1 || row > row_count(dialog, kKeys)) return;
  usr::send_dlg_item_message(dialog, kKeys, 1333, 1, row);
  RPInstance* r = c->instance;
  const std::u16string text = item_text(q, row, 1);
  // The expression dialog gets a copy from the instance's storage and may put another pointer in
  // its place. given remembers the first one, so that each buffer is freed once: both when the
  // pointer changed, just one when it did not.
  char16_t* expression = kvstg_strdup(r->storage, text.c_str(), r->pool);
  char16_t* given = expression;
  // The row is rewritten only for the answer 1 with an expression present; otherwise the key keeps
  // its text.
  if (expression && rpRunExpressionDialog(r, dialog, nullptr, &expression, false, false) == 1 && expression)
    tblSetItemValue(q, 0, RP_TYPE_CHAR, row, 1, expression);
  if (expression && expression != given) kvstg_fee(r->storage, expression);
  if (given) kvstg_fee(r->storage, given);
  usr::send_dlg_item_message(dialog, kKeys, 1333, 0, row);
}

// Every key that is not blank must compile; the keys in row order.
bool accept_keys(kvp::HWND dialog, SortContext* c) {
  // A negative answer stops the OK before any key is read, and the dialog stays open.
  if (usr::send_dlg_item_message(dialog, kKeys, 1338, 0, 0) < 0) return false;
  RPInstance* q = list_of(dialog, kKeys);
  RPInstance* r = c->instance;
  const std::int32_t rows = q ? row_count(dialog, kKeys) : 0;
  // Collected in locals first: when a later key fails, the context has not taken over half of the
  // list.
  std::vector<std::u16string> keys;
  std::vector<char16_t> directions;
  for (std::int32_t row = 1; row <= rows; ++row) {
    const std::u16string key = trimmed(item_text(q, row, 1));
    // A blank key is skipped together with its direction, which keeps the two vectors in step.
    if (key.empty()) continue;
    // The tree serves only as a test that the key compiles; what is handed back is the text.
    RPAttrValue* tree = rpExprCompileReport(r, key.c_str(), RP_KIND_ANYTYPE, 0);
    if (!tree) {
      usr::message_box(dialog, rpDialogMessage(r, 66), rpDialogTitle(r, 159), 0x2030);
      // Puts the user on the key that failed; the keys after it are not checked until the next OK.
      q->report->SetCurrentRowCol(row, 1);
      usr::set_focus(usr::get_dlg_item(dialog, kKeys));
      return false;
    }
    rpExprFree(r, tree);
    const std::u16string direction = item_text(q, row, 2);
    keys.push_back(key);
    // Anything that does not begin with "d" counts as "a", an empty direction too.
    directions.push_back(!direction.empty() && direction[0] == u'd' ? u'd' : u'a');
  }
  c->keys = keys;
  c->directions = directions;
  return true;
}

void end_sort(kvp::HWND dialog, std::intptr_t result) {
  // The property goes first, so that messages still arriving while the window closes find no
  // context and are left alone.
  usr::remove_prop(dialog, kSortProperty);
  usr::end_dialog(dialog, result);
}

}  // namespace

std::intptr_t RP_SortDlgProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  // Null before WM_INITDIALOG has set the property and again after end_sort, so the cases below
  // test it before use.
  auto* c = static_cast<SortContext*>(usr::get_prop(dialog, kSortProperty));
  switch (message) {
    case kvp::WM_INITDIALOG: {
      c = reinterpret_cast<SortContext*>(lParam);
      usr::set_prop(dialog, kSortProperty, c);
      RPInstance* r = c->instance;
      if (!r->helpFile || !*r->helpFile) usr::show_window(usr::get_dlg_item(dialog, kSortHelp), kvp::SW_HIDE);
      modify(dialog, kKeys, u"rowpane.color=67108864");
      // Place 0 appends, which keeps the rows in the order of the table's sort keys.
      for (std::size_t i = 0; i < c->keys.size(); ++i)
        insert_row(dialog, kKeys, 0, {c->keys[i], std::u16string(1, c->directions[i])});
      fill_sources(dialog, c);
      // The incoming keys are now rows of the list. From here on the vectors hold only what
      // accept_keys stores, and they stay empty on Cancel.
      c->keys.clear();
      c->directions.clear();
      for (std::int32_t id : {kHint1, kHint2})
        usr::send_dlg_item_message(dialog, id, kvp::WM_SETFONT, reinterpret_cast<kvp::WPARAM>(c->font), 0);
      hide_marker(dialog, kSource);
      hide_marker(dialog, kKeys);
      // Only the key list needs a marker of the right width, because drops land nowhere else.
      size_marker(dialog, kKeys, c->dpi);
      shCenterWindow(dialog);
      return 1;
    }
    case kvp::WM_CTLCOLORDLG:
    case kvp::WM_CTLCOLORSTATIC:
      return c ? rpDialogColor(wParam, c->brush) : 0;
    case kvp::WM_SETCURSOR:
    case kvp::WM_MOUSEMOVE:
      if (!c) return 0;
      kvp::usr::set_cursor(c->dragging && c->cursor ? c->cursor : usr::load_stock_cursor(kvp::IDC_ARROW));
      if (message == kvp::WM_MOUSEMOVE && c->dragging) {
        DropPlace place;
        track_drop(dialog, c, &place);
      }
      // A dialog procedure passes its result for these messages through DWLP_MSGRESULT. The
      // nonzero result for WM_SETCURSOR keeps default handling from setting another cursor over
      // the one chosen here.
      usr::set_window_long_ptr(dialog, kvp::DWLP_MSGRESULT, 1);
      return 1;
    case kvp::WM_LBUTTONUP:
      if (c && c->dragging) drop(dialog, c);
      return 1;
    case kvp::WM_COMMAND: {
      if (!c) return 0;
      const auto id = static_cast<std::int32_t>(wParam & 0xFFFF);
      const auto code = static_cast<std::uint16_t>(wParam >> 16);
      switch (id) {
        case kvp::IDOK:
          if (accept_keys(dialog, c)) end_sort(dialog, 1);
          return 1;
        case kvp::IDCANCEL: end_sort(dialog, 0); return 1;
        case kSortHelp: rpShowHelp(c->instance, c->instance->helpSetSort); return 1;
        case kKeys:
        case kSource:
          // A click starts a drag from either list, but only keys can be edited; a double click on
          // a source column does nothing.
          if (code == kNotifyClick) begin_drag(dialog, c, id);
          else if (code == kNotifyDoubleClick && id == kKeys) edit_key(dialog, c);
          return 1;
        default: return 0;
      }
    }
    default: return 0;
  }
}

namespace {

// The keys of the table, each a blank and "a" or "d" after it; " " for OK
// without keys, none for Cancel.
std::int32_t sort_dialog(RPRowpaneCtrl* control, char16_t** out) {
  RPInstance* r = control && control->report ? control->report->instance : nullptr;
  // Cleared before the first early return, so the caller finds null whenever no text is produced.
  if (out) *out = nullptr;
  if (!r || !r->dataTable || (r->optionFlags & RP_OPTION_NOUSERPROMPT)) return 0;
  RPWaitCursor wait(r);
  SortContext c{r};
  if (const RPSortKeys* keys = r->dataTable->sortKeys) {
    for (std::uint16_t i = 0; i < keys->count; ++i) {
      const RPAttrValue* e = keys->keys[i].expression;
      // A key without an expression text becomes an empty row, which accept_keys leaves out unless
      // it is filled in.
      c.keys.push_back(e && e->text ? e->text : u"");
      c.directions.push_back(keys->keys[i].order ? u'd' : u'a');
    }
  }
  c.dpi = screen_dpi();
  c.font = dialog_font(c.dpi);
  c.brush = gdi::create_solid_brush(gdi::get_sys_color(kvp::COLOR_BTNFACE));
  c.cursor = usr::load_stock_cursor(kvp::IDC_ARROW);
  const std::intptr_t answer = rpDialogRunModal(r, 14, RP_SortDlgProc, &c);
  // The controls use the font and the brush until the modal run is over, so they are deleted only
  // now. The cursor is a shared stock cursor and is not destroyed.
  if (c.font) gdi::delete_object(c.font);
  if (c.brush) gdi::delete_object(c.brush);
  if (answer != 1) return 0;
  std::u16string text;
  // The keys "dept" with "d" and "salary" with "a" give "dept d salary a ", with a blank after the
  // last direction too.
  for (std::size_t i = 0; i < c.keys.size(); ++i) text += c.keys[i] + u" " + std::u16string(1, c.directions[i]) + u" ";
  if (text.empty()) text = u" ";
  // Allocated from the instance's storage, so the text outlives the context on this stack.
  if (out) *out = kvstg_strdup(r->storage, text.c_str(), r->pool);
  return 1;
}

// Runs during static initialization: the dialog hook and the loader are in place without any call
// from elsewhere.
[[maybe_unused]] const bool g_installed = [] {
  rpCtrlDialogs().sort = sort_dialog;
  g_nextLoader = rpSetEntryLoader(load_entry);
  return true;
}();

}  // namespace
