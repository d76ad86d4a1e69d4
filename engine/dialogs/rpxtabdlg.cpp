// The crosstab definition dialog: the source columns and the crosstab's
// columns, rows and values in four small list reports; items are dragged
// between them, edited by a double click, and handed to the crosstab
// builder as three texts.
#include <string>
#include <vector>

#include "base/render/winutil.h"
#include "base/strings/kvstgstr.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/update/rpitem.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rputil.h"
#include "engine/dialogs/rpdialogs.h"
#include "engine/dialogs/rplistdlg.h"
#include "engine/expr/rpexpr.h"
#include "engine/expr/util/rphelp.h"
#include "engine/instance/rpinstance.h"
#include "engine/styles/crosstab/rpxtbuild.h"
#include "engine/styles/crosstab/rpxtclass.h"
#include "engine/styles/crosstab/rpxtdef.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/scroll.h"
#include "platform/user/user.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;
using namespace rplist;

namespace {

// The window property that holds the CrosstabContext between messages.
constexpr char16_t kProperty[] = u"CRFDILOG";
enum : std::int32_t {
  kHelp = 110, kColumns = 111, kRows = 112, kValues = 113, kSource = 114, kRebuild = 118,
};
// The lists that accept a drop. The source list is not among them, so a release over it counts as
// no target.
constexpr std::int32_t kTargets[] = {kColumns, kRows, kValues};

// The crosstab's three lists.
struct Lists {
  // Copies of this struct are shallow: Of and Into pass bare pointers and free nothing. For each
  // set of trees just one holder may call Free.
  RPAttrValue* columns = nullptr;
  RPAttrValue* rows = nullptr;
  RPAttrValue* values = nullptr;
  static Lists Of(const RPCrosstabDef* x) { return Lists{x->columns, x->rows, x->values}; }
  void Into(RPCrosstabDef* x) const {
    x->columns = columns;
    x->rows = rows;
    x->values = values;
  }
  // The pointers are nulled as they are freed, so a second call on the same object does nothing.
  void Free(RPInstance* r) {
    for (RPAttrValue** v : {&columns, &rows, &values}) {
      if (*v) rpExprFree(r, *v);
      *v = nullptr;
    }
  }
};

// crosstab_dialog fills the first eight fields by position, so their order here must match its
// initializer.
struct CrosstabContext {
  RPInstance* instance;
  RPCrosstabDef* crosstab;
  RPDataTable* own;     // the instance's own table
  RPDataTable* source;  // the crosstab's source table
  std::int32_t dpi;
  kvp::HCURSOR cursor;
  kvp::HFONT font;
  kvp::HBRUSH brush;
  bool dragging = false;
  std::int32_t from = 0;  // the list a drag started in
  std::int32_t row = 0;   // the dragged row
  // Set once the dialog is closing; it tells rpCrosstabDlgProc not to put the instance's own table
  // back.
  bool ended = false;
  // what OK hands to the builder
  std::u16string columns{}, rows{}, values{};
  bool rebuild = false;
};

bool lists_filled(kvp::HWND dialog) {
  // Counts rows whether they are blank or not; accept tests the texts themselves.
  for (std::int32_t id : kTargets)
    if (row_count(dialog, id) < 1) return false;
  return true;
}

void enable_ok(kvp::HWND dialog) { usr::enable_window(usr::get_dlg_item(dialog, kvp::IDOK), lists_filled(dialog)); }

void fill_list(kvp::HWND dialog, std::int32_t id, const RPAttrValue* list) {
  // Anything but an expression list leaves the control empty. An item without text still gets a
  // row of its own, so the row count equals the item count.
  const auto* l = list && list->kind == RP_KIND_EXPRLIST ? static_cast<const RPExprListValue*>(list) : nullptr;
  for (std::uint16_t i = 0; l && i < l->count; ++i)
    insert_row(dialog, id, 0, {l->items[i] && l->items[i]->text ? trimmed(l->items[i]->text) : u""});
}

// The drop target under the cursor (0 none) and the place on it; the
// marker shows on the target only.
std::int32_t track_drop(kvp::HWND dialog, CrosstabContext* c, DropPlace* place) {
  std::int32_t target = 0;
  // The loop goes on after a hit, because the remaining lists must have their markers hidden when
  // the cursor has moved from one list to another.
  for (std::int32_t id : kTargets) {
    kvp::gdi::Point at{};
    if (!target && cursor_in(usr::get_dlg_item(dialog, id), &at)) {
      target = id;
      *place = drop_place(list_of(dialog, id), at.y, c->dpi);
      show_marker(dialog, id, place->slot);
    } else {
      hide_marker(dialog, id);
    }
  }
  return target;
}

void begin_drag(kvp::HWND dialog, CrosstabContext* c, std::int32_t id) {
  const auto row = static_cast<std::int32_t>(usr::send_dlg_item_message(dialog, id, 1336, 0, 0));
  // An answer outside the rows, as over an empty list, starts no drag.
  if (row < 1 || row > row_count(dialog, id)) return;
  usr::send_dlg_item_message(dialog, id, 1333, 1, row);
  rpSetRC(usr::get_dlg_item(dialog, id), 1, nullptr);
  c->dragging = true;
  c->from = id;
  c->row = row;
  // Keeps the mouse moves and the button release coming to the dialog while the cursor is over the
  // lists or outside the window, so that the drag is ended by drop.
  usr::set_capture(dialog);
  DropPlace place;
  track_drop(dialog, c, &place);
}

bool ends_with_for_crosstab(const std::u16string& text, std::size_t* at) {
  static const std::u16string tail = u" for crosstab)";
  if (text.size() < tail.size()) return false;
  const std::size_t start = text.size() - tail.size();
  for (std::size_t i = 0; i < tail.size(); ++i) {
    // Only the letters A to Z are folded, so " FOR CROSSTAB)" matches as well; the blanks must
    // match exactly. The position is written only on a match.
    char16_t a = text[start + i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (a != tail[i]) return false;
  }
  *at = start;
  return true;
}

// A value's expression: what lies between its first "(" (and the blanks
// after it) and its closing " for crosstab)"; empty when it has neither.
std::u16string value_expression(const std::u16string& text) {
  // In "sum(salary for crosstab)" the bracket is at 3 and the 14 characters of the tail start at
  // 10, so the 6 characters from 4 on are returned: "salary".
  const std::size_t open = text.find(u'(');
  std::size_t end = 0;
  if (open == std::u16string::npos || !ends_with_for_crosstab(text, &end)) return u"";
  std::size_t start = open + 1;
  while (start < text.size() && text[start] == u' ') ++start;
  // In "sum( for crosstab)" the skipped blank already belongs to the tail: start is 5 and end is
  // 4. Without the test the length would wrap around and the tail would be returned.
  return start < end ? text.substr(start, end - start) : u"";
}

// An item dropped into the values: a sum of a number, a count of anything
// else (a text that does not compile too, after the compiler's message).
std::u16string value_of(RPInstance* r, const std::u16string& text) {
  RPAttrValue* tree = rpExprCompileReport(r, text.c_str(), RP_KIND_ANYTYPE, 0);
  // The kind is read before the tree is freed; 0 stands for a failed compile and leads to a count.
  const std::int16_t kind = tree ? tree->kind : 0;
  if (tree) rpExprFree(r, tree);
  const bool number = kind == RP_KIND_NUMBER || kind == RP_KIND_NUMATTR || kind == RP_KIND_DECIMAL;
  // A numeric "salary" becomes "sum(salary for crosstab)", a character "dept" becomes "count(dept
  // for crosstab)". value_expression undoes this form, so the two must agree on the tail.
  return (number ? u"sum(" : u"count(") + text + u" for crosstab)";
}

void drop(kvp::HWND dialog, CrosstabContext* c) {
  usr::release_capture();
  c->dragging = false;
  usr::send_dlg_item_message(dialog, c->from, 1333, 0, c->row);
  DropPlace place;
  const std::int32_t target = track_drop(dialog, c, &place);
  RPInstance* from = list_of(dialog, c->from);
  // Read before any row is moved or deleted, while c->row still points at the dragged item.
  const std::u16string text = item_text(from, c->row, 1);
  if (target && target == c->from) {
    // A drop on either edge of the dragged row changes nothing: for row 2 these are the places
    // before 2 and before 3.
    if (place.row != c->row && place.row != c->row + 1 && from)
      from->report->RowsMove(c->row, c->row, RP_BUFFER_PRIMARY, from, place.row, RP_BUFFER_PRIMARY, 1);
  } else if (target == kValues) {
    // The text changes form on its way: it is wrapped in an aggregate when it enters the values
    // and unwrapped when it leaves them. Between columns and rows, or from the source to either,
    // it is passed on as it is.
    insert_row(dialog, kValues, place.row, {value_of(c->instance, trimmed(text))});
  } else if (target && c->from == kValues) {
    const std::u16string expression = value_expression(trimmed(text));
    if (!expression.empty()) insert_row(dialog, target, place.row, {expression});
  } else if (target) {
    insert_row(dialog, target, place.row, {text});
  }
  // A row taken from the crosstab's lists leaves them unless it stayed on
  // its own list; the source columns keep theirs.
  if (c->from != kSource && target != c->from) usr::send_dlg_item_message(dialog, c->from, 1307, 0, c->row);
  for (std::int32_t id : kTargets) hide_marker(dialog, id);
  // A drop can fill the last empty list or empty one, so the OK button is set again after the rows
  // have changed.
  enable_ok(dialog);
}

void edit_item(kvp::HWND dialog, CrosstabContext* c, std::int32_t id) {
  RPInstance* q = list_of(dialog, id);
  const auto row = static_cast<std::int32_t>(usr::send_dlg_item_message(dialog, id, 1336, 0, 0));
  if (!q || row < 1 || row > row_count(dialog, id)) return;
  usr::send_dlg_item_message(dialog, id, 1333, 1, row);
  RPInstance* r = c->instance;
  char16_t* expression = kvstg_strdup(r->storage, item_text(q, row, 1).c_str(), r->pool);
  // Remembers the copy made here, because the expression dialog may replace the pointer. A
  // replaced pointer means two buffers to free, an unchanged one only one.
  char16_t* given = expression;
  if (expression && rpRunExpressionDialog(r, dialog, nullptr, &expression, false, false) == 1 && expression)
    tblSetItemValue(q, 0, RP_TYPE_CHAR, row, 1, expression);
  if (expression && expression != given) kvstg_fee(r->storage, expression);
  if (given) kvstg_fee(r->storage, given);
  usr::send_dlg_item_message(dialog, id, 1333, 0, row);
}

std::u16string joined(kvp::HWND dialog, std::int32_t id) {
  RPInstance* q = list_of(dialog, id);
  std::u16string out;
  for (std::int32_t row = 1, rows = row_count(dialog, id); q && row <= rows; ++row) {
    const std::u16string item = trimmed(item_text(q, row, 1));
    // Blank rows are left out, so no empty item gets between two commas: "dept", "" and "year"
    // give "dept, year".
    if (item.empty()) continue;
    if (!out.empty()) out += u", ";
    out += item;
  }
  return out;
}

void end_crosstab(kvp::HWND dialog, CrosstabContext* c, std::intptr_t result) {
  // Must be set before control returns to rpCrosstabDlgProc, which reads it right after the
  // message to choose the table that stays.
  c->ended = true;
  usr::remove_prop(dialog, kProperty);
  usr::end_dialog(dialog, result);
}

void accept(kvp::HWND dialog, CrosstabContext* c) {
  // The OK command posted for the Enter key arrives here even while the button is disabled, so the
  // lists are tested again.
  if (!lists_filled(dialog)) return;
  c->columns = joined(dialog, kColumns);
  c->rows = joined(dialog, kRows);
  c->values = joined(dialog, kValues);
  // Lists made up of blank rows pass the row count but join to nothing; the dialog then beeps and
  // stays open.
  if (c->columns.empty() || c->rows.empty() || c->values.empty()) {
    usr::message_beep(0);
    return;
  }
  // The check box is read while the window still exists; the caller sees only the context.
  c->rebuild = usr::send_dlg_item_message(dialog, kRebuild, kvp::BM_GETCHECK, 0, 0) == 1;
  end_crosstab(dialog, c, 1);
}

std::intptr_t on_message(kvp::HWND dialog, CrosstabContext* c, std::uint32_t message, kvp::WPARAM wParam,
                         kvp::LPARAM) {
  switch (message) {
    case kvp::WM_INITDIALOG: {
      RPInstance* r = c->instance;
      if (!r->helpFile || !*r->helpFile) usr::show_window(usr::get_dlg_item(dialog, kHelp), kvp::SW_HIDE);
      for (std::uint16_t n = 1; c->source && n < c->source->columnCount; ++n)
        insert_row(dialog, kSource, 0, {CrosstabSourceColumnLabel(c->source->columns[n].name, 149)});
      for (std::int32_t id : {kSource, kColumns, kRows, kValues}) hide_marker(dialog, id);
      for (std::int32_t id : kTargets) size_marker(dialog, id, c->dpi);
      // At this point the crosstab holds the lists that crosstab_dialog compiled over the source
      // columns, and their item texts become the rows.
      fill_list(dialog, kColumns, c->crosstab->columns);
      fill_list(dialog, kRows, c->crosstab->rows);
      fill_list(dialog, kValues, c->crosstab->values);
      usr::send_dlg_item_message(dialog, kRebuild, kvp::BM_SETCHECK, c->crosstab->dynamic ? 1 : 0, 0);
      for (std::int32_t id : {115, 116, 117})
        usr::send_dlg_item_message(dialog, id, kvp::WM_SETFONT, reinterpret_cast<kvp::WPARAM>(c->font), 0);
      // Comes after the lists are filled, since it looks at their row counts.
      enable_ok(dialog);
      shCenterWindow(dialog);
      return 1;
    }
    case kvp::WM_CTLCOLORDLG:
    case kvp::WM_CTLCOLORSTATIC:
      return rpDialogColor(wParam, c->brush);
    case kvp::WM_SETCURSOR:
    case kvp::WM_MOUSEMOVE:
      usr::set_cursor(c->dragging && c->cursor ? c->cursor : usr::load_stock_cursor(kvp::IDC_ARROW));
      if (message == kvp::WM_MOUSEMOVE && c->dragging) {
        DropPlace place;
        track_drop(dialog, c, &place);
      }
      // The nonzero result for WM_SETCURSOR has to go through DWLP_MSGRESULT; it keeps default
      // handling from replacing the cursor set above.
      usr::set_window_long_ptr(dialog, kvp::DWLP_MSGRESULT, 1);
      return 1;
    case kvp::WM_LBUTTONUP:
      if (c->dragging) drop(dialog, c);
      return 1;
    case kvp::WM_COMMAND: {
      const auto id = static_cast<std::int32_t>(wParam & 0xFFFF);
      const auto code = static_cast<std::uint16_t>(wParam >> 16);
      switch (id) {
        case kvp::IDOK: accept(dialog, c); return 1;
        case kvp::IDCANCEL: end_crosstab(dialog, c, 0); return 1;
        case kHelp: rpShowHelp(c->instance, u"HELP.TYPEID.SETCROSSTAB"); return 1;
        case kSource:
        case kColumns:
        case kRows:
        case kValues:
          if (code == kNotifyClick) {
            // All four lists can start a drag, the source included; editing is left to the other
            // three, as the source rows only name columns.
            begin_drag(dialog, c, id);
          } else if (code == kNotifyDoubleClick && id != kSource) {
            edit_item(dialog, c, id);
          } else if (code == kNotifyEnter) {
            rpSetRC(usr::get_dlg_item(dialog, id), 1, nullptr);
            // Posted rather than sent, so the list finishes its own notification before accept may
            // close the dialog around it.
            usr::post_message(dialog, kvp::WM_COMMAND, kvp::IDOK,
                              reinterpret_cast<kvp::LPARAM>(usr::get_dlg_item(dialog, kvp::IDOK)));
          }
          return 1;
        default: return 0;
      }
    }
    default: return 0;
  }
}

}  // namespace

std::intptr_t rpCrosstabDlgProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  auto* c = static_cast<CrosstabContext*>(usr::get_prop(dialog, kProperty));
  if (message == kvp::WM_INITDIALOG) {
    c = reinterpret_cast<CrosstabContext*>(lParam);
    usr::set_prop(dialog, kProperty, c);
  }
  // Messages that come before WM_INITDIALOG, or after end_crosstab has removed the property, are
  // left to default handling and do not touch the table.
  if (!c) return 0;
  // The items compile over the source columns; the instance's own table
  // comes back unless the dialog ended (the caller goes on over the source).
  c->instance->dataTable = c->source;
  const std::intptr_t answer = on_message(dialog, c, message, wParam, lParam);
  // After the end the source table stays in place: on OK the builder runs with it, on Cancel
  // crosstab_dialog puts the own table back.
  if (!c->ended) c->instance->dataTable = c->own;
  return answer;
}

namespace {

// The crosstab's lists compiled over the source columns, each non-empty.
bool compile_lists(RPInstance* r, const RPCrosstabDef* x, Lists* out) {
  RPExprCompileContext* env = rpExprCreateContext(r);
  auto one = [&](const RPAttrValue* v) -> RPAttrValue* {
    // Compiles anew from the text of the old list and leaves the crosstab's own trees untouched,
    // so a failure here costs nothing.
    if (!env || !v || !v->text) return nullptr;
    char16_t error[RP_EXPR_ERROR_SIZE] = {};
    RPAttrValue* list = rpExprCompile(env, v->text, RP_KIND_EXPRLIST, 0, error);
    // A result of another kind or without items is freed at once and counts as a failure, so
    // callers may rely on a filled expression list.
    if (list && (list->kind != RP_KIND_EXPRLIST || static_cast<RPExprListValue*>(list)->count == 0)) {
      rpExprFree(r, list);
      return nullptr;
    }
    return list;
  };
  out->columns = one(x->columns);
  out->rows = one(x->rows);
  out->values = one(x->values);
  // All three or none: when one is missing, the others are freed and out is left with null
  // pointers.
  if (out->columns && out->rows && out->values) return true;
  out->Free(r);
  return false;
}

void refresh(RPInstance* r) {
  auto* window = static_cast<kvp::HWND>(r->window);
  // Nothing is drawn without a window or once the instance is no longer live.
  if (!window || !rpLiveContains(r)) return;
  if (r->report) r->report->UpdateScrollBars();
  // Scrolls to the top after the scroll bars have been adjusted, then repaints the whole window at
  // once instead of waiting for the next paint message.
  usr::send_message(window, kvp::WM_VSCROLL, kvp::SB_TOP, 0);
  usr::invalidate_rect(window, nullptr, true);
  usr::update_window(window);
}

std::int32_t crosstab_dialog(RPRowpaneCtrl* control) {
  RPInstance* r = control && control->report ? control->report->instance : nullptr;
  auto* report = r ? dynamic_cast<RPCrosstabReport*>(r->report) : nullptr;
  // Zero is the answer for anything that is not a live crosstab report as well as for an instance
  // that allows no prompts, the same as for Cancel.
  if (!report || r->processing != RP_STYLE_CROSSTAB || (r->optionFlags & RP_OPTION_NOUSERPROMPT)) return 0;
  RPCrosstabDef* x = CrosstabFindObject(r);
  if (!x) return 0;
  RPWaitCursor wait(r);
  // The source table: the one the crosstab kept, else one fetched now,
  // which it keeps from then on.
  if (!report->sourceTable) report->sourceTable = report->RetrieveSource();
  RPDataTable* source = report->sourceTable;
  RPDataTable* own = r->dataTable;
  if (!source) return 0;

  CrosstabContext c{r, x, own, source, screen_dpi(), nullptr, nullptr, nullptr};
  // The source table stands in only while the names are refreshed and the lists compiled. It is
  // taken out again before the failure message and before the modal run, where the dialog
  // procedure does its own exchange.
  r->dataTable = source;
  rpRefreshColumnNames(r);
  Lists shown;
  // Once the compiled lists are put into the crosstab, this copy is the only reference to the old
  // trees. Each path that goes on with the instance has to free them or put them back.
  const Lists kept = Lists::Of(x);
  const bool compiled = compile_lists(r, x, &shown);
  r->dataTable = own;
  if (!compiled) {
    // compile_lists created a context while the source table was in place, so one is created again
    // over the own table.
    rpExprCreateContext(r);
    usr::message_box(static_cast<kvp::HWND>(r->window), rpDialogMessage(r, 38), rpDialogTitle(r, 159), 0x2030);
    return 0;
  }
  // For the time of the dialog the crosstab holds the lists compiled here.
  shown.Into(x);
  c.font = dialog_font(c.dpi);
  c.brush = gdi::create_solid_brush(gdi::get_sys_color(kvp::COLOR_BTNFACE));
  c.cursor = usr::load_stock_cursor(kvp::IDC_ARROW);
  const std::intptr_t answer = rpDialogRunModal(r, 19, rpCrosstabDlgProc, &c);
  if (c.font) gdi::delete_object(c.font);
  if (c.brush) gdi::delete_object(c.brush);

  std::int32_t result = 0;
  if (answer >= 1) {
    x->dynamic = c.rebuild ? 1 : 0;
    // The builder takes over the lists the crosstab holds (freed once it
    // succeeded, put back when it failed).
    const std::int32_t built = CrosstabRedefine(r, own, source, c.columns.c_str(), c.values.c_str(), c.rows.c_str());
    // The instance may be gone after the builder has run; then neither it nor its crosstab may be
    // used, and the call ends without a refresh.
    if (!rpLiveContains(r)) return 0;
    if (built >= 0) {
      // kept is const and Free nulls its pointers, hence the copy. The new definition no longer
      // needs the old trees.
      Lists old = kept;
      old.Free(r);
      result = 1;
    } else {
      // The lists compiled for the dialog are freed before the old ones go back, otherwise the
      // pointers to them would be overwritten and lost.
      Lists failed = Lists::Of(x);
      failed.Free(r);
      kept.Into(x);
    }
  } else {
    Lists failed = Lists::Of(x);
    failed.Free(r);
    kept.Into(x);
    // A cancelled dialog has left the source table in the instance; the own one must be back
    // before the context is created over it.
    r->dataTable = own;
    rpExprCreateContext(r);
  }
  refresh(r);
  return result;
}

// The comma expression sets the hook during static initialization and yields the true that is
// stored.
[[maybe_unused]] const bool g_installed = (rpCtrlDialogs().crosstab = crosstab_dialog, true);

}  // namespace
