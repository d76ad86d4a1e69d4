// The criteria report of the retrieval-criteria dialog: a generated grid
// report with one column per column of the base report.
#include <cstring>
#include <string>
#include <vector>

#include "base/controls/propsheet/propsheet.h"
#include "base/render/winutil.h"
#include "base/strings/kvstgstr.h"
#include "base/contracts/rpinterfaces.h"
#include "engine/dialogs/rpdialogs.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/binary/rpbin.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rprequest.h"
#include "engine/expr/util/rphelp.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/instance/rpinstance.h"
#include "engine/definition/rplive.h"
#include "platform/dl/dl.h"
#include "platform/kernel/kernel.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/user.h"

#include "engine/control/rpctrlwnd.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/instance/rpquerymode.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/ui/msgbox.h"

// ---------------------------------------------------------------- the criteria report

namespace {

// The font facts of the criteria report's style text.
struct CriteriaFont {
  // These values hold when there is no font or no device context to measure it with.
  std::int32_t height = -8;
  std::int32_t italic = 0, underline = 0, charset = 0, pitch = 1, family = 2;
  std::u16string face = u"Tahoma";
};

// Reads the facts of a font by selecting it into a screen device context. The font stays the
// caller's.
CriteriaFont measure(kvp::HFONT font) {
  CriteriaFont f;
  if (!font) return f;
  kvp::HDC dc = kvp::gdi::get_dc(nullptr);
  if (!dc) return f;
  kvp::HGDIOBJ old = kvp::gdi::select_object(dc, font);
  kvp::gdi::TextMetric tm{};
  if (kvp::gdi::get_text_metrics(dc, &tm)) {
    const std::int32_t dpi = kvp::gdi::get_device_caps(dc, kvp::LOGPIXELSY);
    // Pixels without the internal leading, turned into points and made negative like the default:
    // (16 - 3) * 72 / 96 is 9 after rounding down, so the height is -9.
    f.height = dpi > 0 ? -((tm.tmHeight - tm.tmInternalLeading) * 72 / dpi) : -8;
    f.italic = tm.tmItalic;
    f.underline = tm.tmUnderlined;
    f.charset = tm.tmCharSet;
    // The low bit of tmPitchAndFamily is set for a variable pitch, despite its Windows name. So 0
    // becomes pitch 1, fixed, and 1 becomes pitch 2, variable.
    f.pitch = 1 + (tm.tmPitchAndFamily & 1);
    // The family sits in the upper four bits: 0x20 becomes 2. Families without a case become 0.
    switch (tm.tmPitchAndFamily & 0xF0) {
      case 0x10: f.family = 1; break;
      case 0x20: f.family = 2; break;
      case 0x30: f.family = 3; break;
      case 0x40: f.family = 4; break;
      case 0x50: f.family = 5; break;
      default: f.family = 0; break;
    }
    char16_t face[51] = {};
    if (kvp::gdi::get_text_face(dc, 51, face) > 0) f.face = face;
  }
  // The old font goes back before the device context is released, which leaves the caller's font
  // free of it.
  kvp::gdi::select_object(dc, old);
  kvp::gdi::release_dc(nullptr, dc);
  return f;
}

void* zeroed(RPInstance* r, std::size_t bytes) {
  void* p = kvstg_alc(r->storage, static_cast<std::uint32_t>(bytes), r->pool);
  if (p) std::memset(p, 0, bytes);
  return p;
}

std::u16string decimal(std::int64_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// Copies up to 511 characters and a terminator, so the target needs room for 512. Longer names are
// cut, and a null source gives an empty field.
void copy_field(char16_t* to, const char16_t* from) {
  std::size_t i = 0;
  for (; from && from[i] && i < 511; ++i) to[i] = from[i];
  to[i] = 0;
}

}  // namespace

// Describes a grid report with the base report's columns and has its syntax generated. The caller
// frees the text to the storage of the base instance; null means that there is nothing to describe
// or that it failed.
char16_t* RPQueryModeHelper::BuildCriteriaReport(const char16_t* source, kvp::HFONT font) {
  RPInstance* r = report_ ? report_->instance : nullptr;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!r || !t || !source) return nullptr;
  // Entry 0 of the column table is not a report column, so a columnCount of 4 stands for columns 1
  // to 3.
  const std::int32_t n = t->columnCount > 0 ? t->columnCount - 1 : 0;
  // RPSyntaxDesc already contains one column, hence n - 1 more: 3 columns need room for 2 extra,
  // and none or one need no more than the struct itself.
  const std::size_t bytes = sizeof(RPSyntaxDesc) + sizeof(RPSyntaxDescColumn) * static_cast<std::size_t>(n > 0 ? n - 1 : 0);
  auto* desc = static_cast<RPSyntaxDesc*>(zeroed(r, bytes));
  if (!desc) return nullptr;
  desc->columnCount = static_cast<std::int16_t>(n);
  // The headings show the report's column names.
  std::vector<std::u16string> headings(static_cast<std::size_t>(n > 0 ? n : 0));
  for (std::int32_t c = 1; c <= n; ++c) {
    RPSyntaxDescColumn& d = desc->columns[c - 1];
    const RPColumnInfo& info = t->columns[c];
    // The generated name goes by number. rpCriteriaAttributes later puts the real database name in
    // its place and counts on the same numbering for the column_N_t headings.
    copy_field(d.dbName, (u"column_" + decimal(c)).c_str());
    // A column without a name of its own goes by its database name.
    copy_field(d.name, info.name && *info.name ? info.name : info.dbName);
    headings[c - 1] = rpSynWordCap(d.name);
    // Points into the headings vector. That was given its full size beforehand and does not grow,
    // so the pointers hold until the syntax has been made.
    d.header = headings[c - 1].c_str();
    d.type = info.type;
    d.length = info.itemLength;
    d.decimals = info.decimals;
  }
  const CriteriaFont f = measure(font);
  // Ends in an open "color=", so that the text and the column style can each add their colour and
  // go on from there.
  const std::u16string fontText = u"font.height=" + decimal(f.height) + u" font.weight=400 font.italic=" +
                                  decimal(f.italic) + u" font.underline=" + decimal(f.underline) + u" font.charset=" +
                                  decimal(f.charset) + u" font.pitch=" + decimal(f.pitch) + u" font.family=" +
                                  decimal(f.family) + u" font.face=\"" + f.face + u"\" color=";
  const std::u16string style =
      u"rowpane(color= " + decimal(kvp::gdi::get_sys_color(kvp::COLOR_BTNFACE)) + u" units=2) text(" + fontText +
      decimal(kvp::gdi::get_sys_color(kvp::COLOR_WINDOWTEXT)) + u" ) column(" + fontText +
      decimal(kvp::gdi::get_sys_color(kvp::COLOR_WINDOWTEXT)) + u" Background.Color=" +
      decimal(kvp::gdi::get_sys_color(kvp::COLOR_WINDOW)) + u" Background.Mode=2)  style(type=grid)";
  // The error text is not passed on; a caller sees a failure as a null syntax.
  char16_t error[256] = {};
  char16_t* syntax = rpSyntaxFromDesc(r->storage, r->pool, desc, source, nullptr, style.c_str(), error);
  // Released whether or not the syntax was made, and not before, as the generator reads it.
  kvstg_fee(r->storage, desc);
  return syntax;
}



// ---------------------------------------------------------------- the criteria attributes

namespace {

namespace usr = kvp::usr;

// Turns an answer into a string of its own and returns the original to the report's storage. A
// null answer becomes an empty string.
std::u16string describe(RPRowpane* report, const std::u16string& request) {
  char16_t* text = rpDescribeRequest(report, request.c_str());
  std::u16string out = text ? text : u"";
  if (text) kvstg_fee(report->instance->storage, text);
  return out;
}

// The data values of a check box's values text: the part after the tab of
// each entry (a doubled slash is one slash), at most three, each ended by
// "/".
std::u16string checkbox_values(const std::u16string& values) {
  // With "Yes\tY/No\tN/" the result is "Y/N/". An entry without a tab is its own data value.
  std::u16string out, entry;
  int taken = 0;
  auto take = [&] {
    const std::size_t tab = entry.find(u'\t');
    // Empty entries are skipped and do not use up one of the three places.
    if (taken < 3 && !entry.empty()) {
      out += (tab == std::u16string::npos ? entry : entry.substr(tab + 1)) + u"/";
      ++taken;
    }
    entry.clear();
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Looked at before the single slash, otherwise a doubled slash would end the entry.
    if (values[i] == u'/' && i + 1 < values.size() && values[i + 1] == u'/') {
      entry += u'/';
      ++i;
    } else if (values[i] == u'/') {
      take();
    } else {
      entry += values[i];
    }
  }
  // The last entry need not end in a slash; after a final slash this call finds nothing to add.
  take();
  return out;
}

// The closing blank separates this attribute from the next in the text.
std::u16string quoted(const char16_t* text) { return u"\"" + rpSynEscapedText(text) + u"\" "; }

}  // namespace

// Writes the modify text that turns the generated columns into criteria fields resembling the base
// report's edit styles. It changes nothing itself; target is asked for widths only. firstColumn
// receives the first column that takes part and has a column object, or 0.
std::u16string rpCriteriaAttributes(RPInstance* base, RPRowpane* target, std::int32_t* firstColumn) {
  std::u16string out;
  if (firstColumn) *firstColumn = 0;
  RPDataTable* t = base ? base->dataTable : nullptr;
  if (!t || !target) return out;
  for (std::int32_t n = 1; n < t->columnCount; ++n) {
    const RPColumnInfo& info = t->columns[n];
    // Columns are addressed by number, which works whatever their names are.
    const std::u16string c = u"#" + decimal(n);
    // Replaces the generated column_N, so the criteria are tied to the base report's database
    // column.
    out += c + u".dbname=" + quoted(info.dbName);
    // A column that takes no part stays in the report, so the numbers still match, but it is
    // hidden and cannot be reached with Tab.
    if (!(info.flags2 & RP_COLUMN_CRITERIA) || !info.dbName || !*info.dbName) {
      out += c + u".visible=0 " + c + u".tabsequence=0 ";
      continue;
    }
    // Without a column object there is no edit style to carry over, so the column gets the
    // override setting and none of the rest.
    if (!info.object || info.object->kind != RP_GOB_COLUMN) {
      out += c + u".criteria.override_edit=yes ";
      continue;
    }
    const auto* d = static_cast<const RPColumnDef*>(info.object);
    if (firstColumn && !*firstColumn) *firstColumn = n;
    out += c + u".alignment=0 column_" + decimal(n) + u"_t.alignment=0 ";
    const std::u16string width = describe(target, c + u".width");
    std::int32_t shown = 0;
    std::size_t i = 0;
    // Reads the leading digits and stops once the number has reached 100000, so a long answer
    // cannot overflow.
    for (; i < width.size() && width[i] >= u'0' && width[i] <= u'9' && shown < 100000; ++i)
      shown = shown * 10 + (width[i] - u'0');
    // A width of 640 is raised to 1000. An answer that does not begin with a digit leaves i at 0
    // and the width untouched.
    if (i > 0 && shown < 1000) out += c + u".width=1000 ";
    // One word holds both the style, under the mask, and single option bits. The bits tested below
    // are read along with the style they belong to.
    const std::uint32_t word = d->editStyle;
    const std::uint32_t style = word & RP_EDIT_STYLE_MASK;
    const bool override = (d->columnFlags & RP_COLFLAG_OVERRIDE_EDIT) != 0;
    const bool codeTable = (word & (1u << 23)) != 0;  // edit.codetable
    const bool values = info.values && *info.values;
    bool marked = false;
    // Styles with a fixed list of values become a drop-down list that also accepts typing, so a
    // criterion need not be one of the listed values.
    if ((style == RP_EDIT_EDIT && codeTable) || style == RP_EDIT_DDLB || style == RP_EDIT_CHECKBOX ||
        style == RP_EDIT_RADIOBUTTONS) {
      // With the override flag no list is made, and the column gets the override setting at the
      // end instead.
      if (!override) {
        out += c + u".ddlb.limit=0 " + c + u".ddlb.allowedit=yes " + c + u".ddlb.case=any ";
        out += c + u".ddlb.autohscroll=yes " + c + u".ddlb.useasborder=no ";
        if (style == RP_EDIT_DDLB && (word & (1u << 31))) out += c + u".ddlb.sorted=yes ";
        out += c + ((word & (1u << 28)) ? u".ddlb.vscrollbar=yes " : u".ddlb.vscrollbar=no ");
        if (values) {
          // A check box's list shows the data values, since those are what a criterion is compared
          // with; other lists are taken over unchanged.
          const std::u16string text = style == RP_EDIT_CHECKBOX ? checkbox_values(info.values) : info.values;
          out += c + u".values=" + quoted(text.c_str());
        }
      }
    } else if (style == RP_EDIT_EDIT || style == RP_EDIT_EDITMASK) {
      // Plain edits and edit masks get the override setting even without the flag.
      marked = true;
    } else if (style == RP_EDIT_DDRP && !override) {
      // The style record may be missing; the names are then left out and the width in percent is
      // 0.
      const auto* dd = static_cast<const RPDdrpRecord*>(d->styleRecord);
      out += c + u".ddrp.limit=0 " + c + u".ddrp.allowedit=yes " + c + u".ddrp.case=any ";
      out += c + u".ddrp.autohscroll=yes " + c + u".ddrp.useasborder=no " + c + u".ddrp.autoretrieve=yes ";
      if (dd && dd->dataColumn && *dd->dataColumn) out += c + u".ddrp.datacolumn=" + quoted(dd->dataColumn);
      if (dd && dd->displayColumn && *dd->displayColumn)
        out += c + u".ddrp.displaycolumn=" + quoted(dd->displayColumn);
      out += c + ((word & (1u << 25)) ? u".ddrp.hscrollbar=yes " : u".ddrp.hscrollbar=no ");
      out += c + ((word & (1u << 24)) ? u".ddrp.hsplitscroll=yes " : u".ddrp.hsplitscroll=no ");
      if (dd && dd->name && *dd->name) out += c + u".ddrp.name=" + quoted(dd->name);
      out += c + u".ddrp.percentwidth=" + decimal(dd ? dd->percentWidth : 0) + u" ";
      out += c + ((word & (1u << 29)) ? u".ddrp.vscrollbar=yes " : u".ddrp.vscrollbar=no ");
    }
    // A required column shows itself by an underlined heading. rpCriteriaAccept later refuses to
    // go on while such a column is empty.
    if (d->columnFlags & RP_COLFLAG_CRITERIA_REQUIRED)
      out += c + u".criteria.required=yes column_" + decimal(n) + u"_t.font.underline=1 ";
    // Both reasons meet here, so the setting is written once for a column.
    if (override || marked) out += c + u".criteria.override_edit=yes ";
  }
  return out;
}

// ---------------------------------------------------------------- the criteria dialog

namespace {

// Window property with the CriteriaContext, used by the modal dialog and the property page alike.
// rpCriteriaAccept depends on it.
constexpr char16_t kProperty[] = u"PQRYDLG";
enum : std::int32_t { kFrame = 110, kCriteriaReport = 111, kHelp = 112 };
// Codes the criteria report sends in the high word of WM_COMMAND when Tab, Shift+Tab or Enter
// should act on the surrounding dialog.
enum : std::uint16_t { kNotifyTabOut = 2304, kNotifyBackTabOut = 2305, kNotifyEnter = 2308 };
constexpr std::uint32_t kCriteriaReportStyle = 0x56B00003;

// What the modal dialog and the property page share while the criteria are edited. The dialog
// keeps it on the stack, the page in the base instance's storage. The select text is borrowed and
// must outlive the context; result is owned and freed to the instance's storage or handed on.
struct CriteriaContext {
  RPInstance* instance;
  const char16_t* select;   // the base report's SELECT
  char16_t* result;         // the SELECT with the criteria (the instance's pool), none yet
  // Null until rpCriteriaReportBuild has made the window; rpCriteriaAccept then finds no instance
  // and refuses.
  kvp::HWND report;         // the criteria report
  void* parentContext;
  const char16_t* secondSyntax;
  kvp::HBRUSH brush;
  bool ownDialog;           // the modal dialog; false for the property page
};


RPInstance* criteria_instance(const CriteriaContext* c) {
  return c && c->report ? rpInstanceOfWindow(c->report) : nullptr;
}

// Applies a modify text. An error text is freed and not reported, so a failed change is passed
// over quietly.
void modify(RPRowpane* report, const std::u16string& text) {
  if (text.empty()) return;
  if (char16_t* error = rpModifyApply(report, text.c_str())) kvstg_fee(report->instance->storage, error);
}

// Blank data keeps no criteria.
bool only_breaks(const char16_t* text) {
  // A null text counts as blank too.
  for (const char16_t* p = text; p && *p; ++p)
    if (*p != u'\t' && *p != u'\r' && *p != u'\n' && *p != u' ') return false;
  return true;
}

void import_kept(RPInstance* base, kvp::HWND report) {
  if (!base->keptCriteria || !*base->keptCriteria) return;
  RPImportRequest request{base->keptCriteria, 2, 0, 0, 0, 0, 0};
  // Sent and not posted: the request lies on this stack and must have been read when the call
  // returns.
  usr::send_message(report, 1328, 0, reinterpret_cast<kvp::LPARAM>(&request));
}

// After the criteria attributes: an arrow at the right of every column
// heading whose column drops a list down.
void add_drop_down_marks(RPRowpane* criteria, std::int32_t columns) {
  std::u16string marks;
  for (std::int32_t n = 1; n < columns; ++n) {
    const std::u16string c = u"#" + decimal(n);
    // Asks two attributes in one request; the answers come back on separate lines. Two question
    // marks mean that the column has neither kind of list, and it gets no mark.
    const std::u16string styles = describe(criteria, c + u".ddlb.autohscroll " + c + u".ddrp.autohscroll");
    const std::size_t tab = styles.find(u'\n');
    const std::u16string first = styles.substr(0, tab);
    const std::u16string second = tab == std::u16string::npos ? u"" : styles.substr(tab + 1);
    if (first == u"?" && second == u"?") continue;
    const std::u16string x = describe(criteria, c + u".x");
    marks += u"create text(band=header color='0' alignment='1' border='0' y='20' height='125' width='500' "
             u"font.face='Wingdings' font.height='-8' font.weight='400' font.family='0' font.pitch='2' "
             u"font.charset='2' background.mode='1'x='" + x + u"' text='~242' background.color='" +
             decimal(kvp::gdi::get_sys_color(kvp::COLOR_WINDOW)) + u"') ";
  }
  // The marks are collected and created in one go.
  modify(criteria, marks);
}

// The criteria settings of the base report on a criteria report: its
// columns' attributes, the drop-down marks, the base's transaction, query
// mode with the kept criteria, the first column that takes part current.
void apply_criteria(RPInstance* base, RPInstance* target) {
  RPRowpane* p = target->report;
  std::int32_t first = 0;
  // Must come before the marks, which find their columns by the list attributes set here.
  modify(p, rpCriteriaAttributes(base, p, &first));
  add_drop_down_marks(p, base->dataTable->columnCount);
  RPDataTable* t = base->dataTable;
  // A table that shares its data may have no transaction of its own; the one of the share owner is
  // used then.
  void* transaction = t->transaction ? t->transaction
                      : t->shareOwner && t->shareOwner->dataTable ? t->shareOwner->dataTable->transaction
                                                                   : nullptr;
  if (transaction) p->SetTransObject(transaction);
  // Comes before the import, so the kept text lands in rows that already hold criteria.
  modify(p, u"rowpane.querymode=yes");
  if (target->window) import_kept(base, static_cast<kvp::HWND>(target->window));
  // With no column taking part there is none to make current.
  if (first) p->SetCurrentRowCol(1, first);
}

}  // namespace

// Stores the criteria as text in the keeper, where import_kept finds them the next time. Blank
// criteria clear what was kept, and that is a success as well; 0 means that one of the instances
// cannot be used.
std::int32_t rpCriteriaKeep(RPInstance* keeper, RPInstance* criteria) {
  if (!keeper || !criteria || !rpLiveContains(keeper) || !rpLiveContains(criteria) || !criteria->report ||
      !criteria->dataTable || !criteria->dataTable->primaryBuffer)
    return 0;
  // Only the rows up to the last one that holds a criterion.
  RPDataBuffer* primary = criteria->dataTable->primaryBuffer;
  const std::int32_t rows = primary->rowCount;
  // The data request covers the buffer's rows, so the count is lowered just for that request. The
  // minimum keeps it from growing past the rows that exist.
  primary->rowCount = std::min(rows, RPQueryModeHelper(criteria->report).CountCriteriaRows());
  char16_t* data = rpDescribeRequest(criteria->report, u"rowpane.data");
  // Put back at once, before anything else can see the shortened buffer.
  primary->rowCount = rows;
  if (keeper->keptCriteria) kvstg_fee(keeper->storage, keeper->keptCriteria);
  // The two instances have separate storages: the text read belongs to the criteria report, the
  // kept copy to the keeper.
  keeper->keptCriteria = data && !only_breaks(data) ? kvstg_strdup(keeper->storage, data, keeper->pool) : nullptr;
  if (data) kvstg_fee(criteria->storage, data);
  return 1;
}

// Gives another report the criteria settings of source. Both must still be live, as the pointers
// come from outside.
std::int32_t rpCriteriaCopy(RPInstance* source, RPInstance* target) {
  if (!source || !target || !rpLiveContains(source) || !rpLiveContains(target) || !source->dataTable ||
      !target->report)
    return 0;
  apply_criteria(source, target);
  return 1;
}

// Makes the criteria report and puts it where the frame control lies: syntax from the base report,
// compiling, window, settings. Until the window exists a failure leaves c->report as it was.
bool rpCriteriaReportBuild(kvp::HWND dialog, void* context) {
  auto* c = static_cast<CriteriaContext*>(context);
  RPInstance* r = c ? c->instance : nullptr;
  if (!r || !r->report || !r->dataTable) return false;
  if (!r->helpFile || !*r->helpFile) usr::show_window(usr::get_dlg_item(dialog, kHelp), kvp::SW_HIDE);
  // A page takes the font of the property sheet it lies on.
  kvp::HWND fontOf = c->ownDialog ? usr::get_dlg_item(dialog, kvp::IDOK) : usr::get_parent(dialog);
  auto font = reinterpret_cast<kvp::HFONT>(usr::send_message(fontOf, kvp::WM_GETFONT, 0, 0));
  // Built from the SELECT of the context, which may differ from the one the base report holds.
  char16_t* syntax = RPQueryModeHelper(r->report).BuildCriteriaReport(c->select, font);
  if (!syntax) return false;
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* n = rpCompile(syntax, error, r->session, 0);
  // The compiled instance no longer needs the text, and a failed compile needs it freed too.
  kvstg_fee(r->storage, syntax);
  if (!n) return false;
  if (r->libraryCount > 0 && r->libraryOwned)
    rpBuildLibraryList(n, r->libraryOwned, r->libraryCount);
  kvp::HWND frame = usr::get_dlg_item(dialog, kFrame);
  kvp::gdi::Rect box{};
  usr::get_window_rect(frame, &box);
  // The frame's rectangle comes in screen coordinates, while a child window is placed in the
  // dialog's own.
  kvp::gdi::Point corners[2] = {{box.left, box.top}, {box.right, box.bottom}};
  usr::map_window_points(nullptr, dialog, corners, 2);
  auto* window = static_cast<kvp::HWND>(rpCreateWindow(nullptr, u"", kCriteriaReportStyle, corners[0].x, corners[0].y,
                                                       corners[1].x - corners[0].x, corners[1].y - corners[0].y,
                                                       dialog, kCriteriaReport, nullptr, n));
  // Without a window nobody else would release the compiled instance.
  if (!window) {
    rpFree(n);
    return false;
  }
  c->report = window;
  // Needs the window: the kept criteria are imported by a message to it.
  apply_criteria(r, n);
  // A criterion beginning with a colon names a column of the parent context.
  if (c->parentContext)
    RPQueryModeHelper(n->report).SetParentContext(static_cast<const RPExprCompileContext*>(c->parentContext));
  // Placing it right behind the frame in the window order gives the report the frame's turn in the
  // Tab order. The frame has done its work and is hidden next.
  usr::set_window_pos(window, frame, 0, 0, 0, 0,
                      kvp::SWP_NOSIZE | kvp::SWP_NOMOVE | kvp::SWP_NOACTIVATE | kvp::SWP_SHOWWINDOW);
  usr::show_window(frame, kvp::SW_HIDE);
  usr::set_focus(window);
  return true;
}

// Takes the criteria over if they are complete: required columns are checked, the SELECT is
// fetched into c->result, and the criteria are kept in the base instance. On false the dialog must
// stay open.
bool rpCriteriaAccept(kvp::HWND dialog) {
  auto* c = static_cast<CriteriaContext*>(usr::get_prop(dialog, kProperty));
  RPInstance* q = criteria_instance(c);
  if (!q || !q->report || !q->dataTable) return false;
  RPInstance* r = c->instance;
  // Goes first, since the report can refuse here; a negative answer stops before anything is read.
  if (usr::send_message(c->report, 1338, 0, 0) < 0) return false;
  // A required column without a value.
  RPQueryModeHelper helper(q->report);
  std::int32_t row = 0, column = 0;
  const char16_t* name = nullptr;
  if (helper.FindRequiredViolation(&row, &column, &name, 0, 1)) {
    // The message names the column by its heading. Quotes around the answer are removed, so "Name"
    // is shown as Name.
    std::u16string heading = describe(q->report, std::u16string(name ? name : u"") + u"_t.text");
    if (heading.size() >= 2 && heading.front() == u'"' && heading.back() == u'"') heading = heading.substr(1, heading.size() - 2);
    // An empty answer or one beginning with an exclamation mark is no heading. The base report's
    // column name is used then, or the name found with the violation, with its words capitalised
    // in place.
    if (heading.empty() || heading[0] == u'!') {
      std::u16string words = r->dataTable && column > 0 && column < r->dataTable->columnCount &&
                                     r->dataTable->columns[column].name
                                 ? r->dataTable->columns[column].name
                                 : (name ? name : u"");
      kvstg_str_wordcap(words.data());
      heading = words;
    }
    usr::message_box(dialog, rpDialogMessage(r, 33, heading.c_str()), rpDialogTitle(r, 159), 0x2030);
    // Leads the user to the cell that is missing before the focus returns to the report.
    q->report->SetCurrentRowCol(row, column);
    q->report->ScrollToRow(row);
    usr::set_focus(c->report);
    return false;
  }
  // The SELECT with the criteria and the sort the report holds.
  char16_t* select = nullptr;
  // The text is allocated in the criteria report's storage and has to be freed there, on the
  // failing path as well.
  if (usr::send_message(c->report, 1339, 0, reinterpret_cast<kvp::LPARAM>(&select)) < 0 || !select) {
    if (select) kvstg_fee(q->storage, select);
    return false;
  }
  const std::u16string statement = select;
  kvstg_fee(q->storage, select);
  // The property page can accept several times, so an earlier result is released first.
  if (c->result) kvstg_fee(r->storage, c->result);
  // Copied into the base instance's storage, because the criteria report and its storage do not
  // outlive the dialog.
  c->result = statement.empty() ? nullptr : kvstg_strdup(r->storage, statement.c_str(), r->pool);
  rpCriteriaKeep(r, q);
  return true;
}

std::intptr_t rpQryDlgProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  auto* c = static_cast<CriteriaContext*>(usr::get_prop(dialog, kProperty));
  switch (message) {
    case kvp::WM_INITDIALOG:
      c = reinterpret_cast<CriteriaContext*>(lParam);
      usr::set_prop(dialog, kProperty, c);
      rpCriteriaReportBuild(dialog, c);
      shCenterWindow(dialog);
      // Zero leaves the focus on the criteria report, where the build has put it.
      return 0;
    case kvp::WM_CTLCOLORDLG:
    case kvp::WM_CTLCOLORSTATIC:
      return c ? rpDialogColor(wParam, c->brush) : 0;
    case kvp::WM_COMMAND: {
      if (!c) return 0;
      const auto id = static_cast<std::int32_t>(wParam & 0xFFFF);
      const auto code = static_cast<std::uint16_t>(wParam >> 16);
      switch (id) {
        case kvp::IDOK:
          // The dialog closes with 1 only after the criteria were taken over; otherwise it stays
          // open for correction.
          if (rpCriteriaAccept(dialog)) {
            usr::remove_prop(dialog, kProperty);
            usr::end_dialog(dialog, 1);
          }
          return 1;
        case kvp::IDCANCEL:
          usr::remove_prop(dialog, kProperty);
          usr::end_dialog(dialog, 0);
          return 1;
        case kHelp:
          rpShowHelp(c->instance, c->instance->helpRetrieveCriteria);
          return 1;
        // The report handles its own keys, so leaving it by Tab or Shift+Tab has to be carried out
        // here. Enter does the same as OK.
        case kCriteriaReport:
          if (code == kNotifyTabOut) usr::set_focus(usr::get_dlg_item(dialog, kvp::IDOK));
          else if (code == kNotifyBackTabOut) usr::set_focus(usr::get_dlg_item(dialog, kvp::IDCANCEL));
          else if (code == kNotifyEnter) {
            // The report leaves the Enter to the dialog.
            rpSetRC(c->report, 1, nullptr);
            if (rpCriteriaAccept(dialog)) {
              usr::remove_prop(dialog, kProperty);
              usr::end_dialog(dialog, 1);
            }
          }
          return 1;
        default: return 0;
      }
    }
    default: return 0;
  }
}

// Finds the control behind a window and opens its criteria dialog. Null stands for no report, no
// memory, and for what the control answers with null, such as Cancel.
char16_t* rpQryDialog(void* window, const char16_t* select, void* parentContext, const char16_t* initialCriteria,
                      const char16_t* secondSyntax) {
  RPInstance* r = window ? rpInstanceOfWindow(window) : nullptr;
  auto* control = r && r->report ? static_cast<IRPRowpaneCtrl*>(r->control) : nullptr;
  if (!control) return nullptr;
  // The dialog takes over its SELECT: it works on a copy of the host's.
  char16_t* copy = select ? kvstg_strdup(r->storage, select, r->pool) : nullptr;
  // Without this, a failed copy would look like a call without a SELECT.
  if (select && !copy) return nullptr;
  return control->CriteriaDialog(copy, parentContext, initialCriteria, secondSyntax);
}

namespace {

// The criteria dialog over the base report's SELECT (freed here in any
// case): the SELECT with the criteria, with a parent context the criteria
// data instead; none on Cancel. A report that cannot take criteria (a
// union, a nested select, a nested report) is told so with message 37.
char16_t* criteria_dialog(RPRowpaneCtrl* control, char16_t* select, void* parentContext,
                          const char16_t* initialCriteria, const char16_t* secondSyntax) {
  RPInstance* r = control && control->report ? control->report->instance : nullptr;
  // Frees the SELECT on each way out, the early returns included. It is declared before the
  // context that points to the text, so the text is still there while the dialog runs.
  struct Owned {
    RPInstance* r;
    char16_t* text;
    ~Owned() {
      if (r && text) kvstg_fee(r->storage, text);
    }
  } owned{r, select};
  if (!r || !r->dataTable || (r->optionFlags & RP_OPTION_NOUSERPROMPT)) return nullptr;
  // Asked before any window is made; the user gets the message instead of a dialog that could not
  // work.
  if (RPQueryModeHelper(r->report).CanChangeQueryMode(nullptr, r) != 1) {
    usr::message_box(static_cast<kvp::HWND>(r->window), rpDialogMessage(r, 37), rpDialogTitle(r, 159), 0x2030);
    return nullptr;
  }
  RPWaitCursor wait(r);
  // The initial criteria replace the kept ones, which apply_criteria then imports into the new
  // report.
  if (parentContext && initialCriteria) {
    if (r->keptCriteria) kvstg_fee(r->storage, r->keptCriteria);
    r->keptCriteria = kvstg_strdup(r->storage, initialCriteria, r->pool);
  }
  // Without a given SELECT the one of the report itself is used, which is borrowed and not freed.
  CriteriaContext c{r,       select ? select : r->dataTable->retrieveText, nullptr, nullptr, parentContext,
                    secondSyntax, kvp::gdi::create_solid_brush(kvp::gdi::get_sys_color(kvp::COLOR_BTNFACE)), true};
  const std::intptr_t answer = rpDialogRunModal(r, 16, rpQryDlgProc, &c);
  if (c.brush) kvp::gdi::delete_object(c.brush);
  if (answer != 1) {
    if (c.result) kvstg_fee(r->storage, c.result);
    return nullptr;
  }
  // The caller owns the text returned and frees it to the instance's storage.
  if (!parentContext) return c.result;
  if (c.result) kvstg_fee(r->storage, c.result);
  // No criteria come back as an empty text, so that null still means Cancel.
  return kvstg_strdup(r->storage, r->keptCriteria ? r->keptCriteria : u"", r->pool);
}

// ---------------------------------------------------------------- the criteria page of a property sheet

// The base instance of a page record, none when its window is gone.
RPInstance* page_base(const RPCriteriaPage* page) {
  // The record holds a window and not an instance, and the base may be closed while the page is
  // open. So the window is checked before the instance is looked up.
  if (!page || !page->baseWindow || !usr::is_window(static_cast<kvp::HWND>(page->baseWindow))) return nullptr;
  RPInstance* r = rpInstanceOfWindow(page->baseWindow);
  return r && rpLiveContains(r) && r->report && r->dataTable ? r : nullptr;
}

// The page's dialog context, made on first use in the base instance's
// storage; with a parent context the caller's criteria become the kept ones.
CriteriaContext* page_context(RPCriteriaPage* page, RPInstance* base) {
  // Reused when the report is built again, so the caller's criteria below are taken in once and do
  // not overwrite later changes.
  if (page->dialogContext) return static_cast<CriteriaContext*>(page->dialogContext);
  auto* c = static_cast<CriteriaContext*>(kvstg_alc(base->storage, sizeof(CriteriaContext), base->pool));
  if (!c) return nullptr;
  *c = CriteriaContext{base,  page->select ? page->select : base->dataTable->retrieveText, nullptr, nullptr,
                       page->parentContext, page->secondSyntax,
                       kvp::gdi::create_solid_brush(kvp::gdi::get_sys_color(kvp::COLOR_BTNFACE)), false};
  if (page->parentContext && page->criteria && *page->criteria) {
    if (base->keptCriteria) kvstg_fee(base->storage, base->keptCriteria);
    base->keptCriteria = kvstg_strdup(base->storage, *page->criteria, base->pool);
  }
  page->dialogContext = c;
  return c;
}

// Clears the record's pointer first, which makes a second call do nothing. The brush is deleted in
// any case, the memory only while its instance is live.
void page_context_free(RPCriteriaPage* page) {
  auto* c = static_cast<CriteriaContext*>(page->dialogContext);
  if (!c) return;
  page->dialogContext = nullptr;
  if (c->brush) kvp::gdi::delete_object(c->brush);
  if (rpLiveContains(c->instance)) {
    if (c->result) kvstg_fee(c->instance->storage, c->result);
    kvstg_fee(c->instance->storage, c);
  }
}

// The criteria report made (again) on the page.
bool page_build(kvp::HWND dialog, RPCriteriaPage* page) {
  RPInstance* base = page_base(page);
  CriteriaContext* c = base ? page_context(page, base) : nullptr;
  if (!c) return false;
  // The old report goes before a new one is made in the same place under the same control id.
  if (c->report && usr::is_window(c->report)) usr::destroy_window(c->report);
  c->report = nullptr;
  // rpCriteriaAccept looks for the context there.
  usr::set_prop(dialog, kProperty, c);
  return rpCriteriaReportBuild(dialog, c);
}

// Tells the sheet that the page has no open changes, which turns its Apply button off again.
void page_unchanged(kvp::HWND dialog) {
  usr::send_message(usr::get_parent(dialog), PSM_UNCHANGED, reinterpret_cast<kvp::WPARAM>(dialog), 0);
}

// Handles the sheet's notifications. Where a result counts, it is left in DWLP_MSGRESULT, as the
// dialog procedure's own return value just says whether the message was handled.
std::intptr_t page_notify(kvp::HWND dialog, RPCriteriaPage* page, const kvp::NmHdr* header) {
  kvp::HWND sheet = usr::get_parent(dialog);
  auto* c = static_cast<CriteriaContext*>(page->dialogContext);
  switch (header->code) {
    case PSN_HELP: {
      // The help library is loaded for this one call and may be absent; the request counts as
      // handled either way.
      if (kvp::HMODULE help = kvp::dl::load_library(u"kvsys120.dll")) {
        using HelpFn = std::int32_t (*)(std::intptr_t, std::int32_t);
        if (auto f = reinterpret_cast<HelpFn>(kvp::dl::get_proc_address(help, "KV_HelpForDialogEx")))
          f(page->helpArgument, 200);
        kvp::dl::free_library(help);
      }
      return 1;
    }
    case PSN_KILLACTIVE:
    case PSN_APPLY: {
      if (!usr::is_window_visible(sheet) || !c) return 0;
      const bool applyOn = KVPropSheet_IsApplyEnabled(dialog) != 0;
      // Nothing has changed and the criteria were already handed back, so they need not be checked
      // again.
      if (!applyOn && (page->flags & RP_CRITERIA_PAGE_HANDED_BACK)) return 1;
      if (!rpCriteriaAccept(dialog)) {
        usr::set_window_long_ptr(dialog, kvp::DWLP_MSGRESULT, 1);  // stay on the page
        return 1;
      }
      // Leaving the page checks and keeps the criteria as well, but only Apply with open changes
      // calls the host.
      if (header->code == PSN_APPLY && applyOn) {
        if (page->apply) page->apply(page);
        page_unchanged(dialog);
      }
      usr::set_window_long_ptr(dialog, kvp::DWLP_MSGRESULT, 0);
      return 1;
    }
    case PSN_SETACTIVE:
      // Builds the report on the first visit, or again when the host has asked for it. The flags
      // are settled before the build, so a failed one is not repeated on the next visit.
      if (!(page->flags & RP_CRITERIA_PAGE_BUILT) || (page->flags & RP_CRITERIA_PAGE_REBUILD)) {
        page->flags = static_cast<std::uint8_t>((page->flags | RP_CRITERIA_PAGE_BUILT) & ~RP_CRITERIA_PAGE_REBUILD);
        if (!page_base(page)) return 0;
        page_build(dialog, page);
      }
      // Filling the report can count as a change; without a real one the page is marked as
      // unchanged.
      if (!KVPropSheet_IsApplyEnabled(dialog)) page_unchanged(dialog);
      return 1;
    default: return 0;
  }
}

}  // namespace

// Dialog procedure of the criteria page. The page record comes with WM_INITDIALOG and is stored on
// the window; the context is made on it by page_build and released at WM_DESTROY.
std::intptr_t RP_PSXcritDlgProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  auto* page = static_cast<RPCriteriaPage*>(shPropGet(dialog));
  // Once the base report is gone the page answers nothing. WM_NCDESTROY still passes, so that
  // shPropRelease below sees the last message.
  if (page && !page_base(page) && message != kvp::WM_NCDESTROY) return 0;
  std::intptr_t answer = 0;
  switch (message) {
    case kvp::WM_INITDIALOG: {
      const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
      page = sheetPage ? reinterpret_cast<RPCriteriaPage*>(sheetPage->lParam) : nullptr;
      if (!page) return 0;
      shPropSet(dialog, page);
      page->flags = static_cast<std::uint8_t>((page->flags | RP_CRITERIA_PAGE_BUILT) & ~RP_CRITERIA_PAGE_REBUILD);
      if (!page_base(page)) return 0;
      page_build(dialog, page);
      page_unchanged(dialog);
      answer = 1;
      break;
    }
    case kvp::WM_NOTIFY:
      if (page && lParam) answer = page_notify(dialog, page, reinterpret_cast<const kvp::NmHdr*>(lParam));
      break;
    case kvp::WM_COMMAND: {
      // The sheet's change filter sees each command before the report's own notifications are
      // sorted out, since it decides whether the page has changed.
      KVPropSheet_ChangeFilter(dialog, message, wParam, lParam);
      auto* c = page ? static_cast<CriteriaContext*>(page->dialogContext) : nullptr;
      if (!c || static_cast<std::int32_t>(wParam & 0xFFFF) != kCriteriaReport) break;
      kvp::HWND sheet = usr::get_parent(dialog);
      const auto code = static_cast<std::uint16_t>(wParam >> 16);
      // OK and Cancel belong to the sheet and not to the page, unlike in the modal dialog.
      if (code == kNotifyTabOut) usr::set_focus(usr::get_dlg_item(sheet, kvp::IDOK));
      else if (code == kNotifyBackTabOut) usr::set_focus(usr::get_dlg_item(sheet, kvp::IDCANCEL));
      else if (code == kNotifyEnter) {
        rpSetRC(c->report, 1, nullptr);
        // Posted, because OK can destroy the page while the report is still inside its
        // notification.
        usr::post_message(sheet, kvp::WM_COMMAND, kvp::IDOK, 0);
      }
      answer = 1;
      break;
    }
    case kvp::WM_CTLCOLORDLG:
    case kvp::WM_CTLCOLORSTATIC: {
      auto* c = page ? static_cast<CriteriaContext*>(page->dialogContext) : nullptr;
      answer = c ? rpDialogColor(wParam, c->brush) : 0;
      break;
    }
    case kvp::WM_DESTROY:
      // The property goes before the context it points to is freed.
      if (page) {
        usr::remove_prop(dialog, kProperty);
        page_context_free(page);
      }
      break;
    default: break;
  }
  // Runs after the handling, because the cases above still need the page record.
  shPropRelease(dialog, message);
  return answer;
}

// Hands the kept criteria back to the host by replacing its string in the host's storage. The
// pointer returned is that same string and not a second copy; null means none are kept or the page
// cannot be used.
char16_t* rpInvokeCriteriaUpdate(RPCriteriaPage* page) {
  RPInstance* base = page_base(page);
  if (!base || !page->criteria || !page->storage) return nullptr;
  if (*page->criteria) kvstg_fee(page->storage, *page->criteria);
  *page->criteria = base->keptCriteria ? kvstg_strdup(page->storage, base->keptCriteria, page->pool) : nullptr;
  // Lets page_notify skip an unchanged page from now on.
  page->flags |= RP_CRITERIA_PAGE_HANDED_BACK;
  return *page->criteria;
}

namespace {

// Puts the functions into the shared tables during static initialisation, so other code reaches
// them without calling them by name.
[[maybe_unused]] const bool g_installed = [] {
  rpCtrlDialogs().criteria = criteria_dialog;
  RPDialogServices& services = rpDialogServices();
  services.criteriaReport = [](RPRowpane* report, const char16_t* source, kvp::HFONT font) {
    return RPQueryModeHelper(report).BuildCriteriaReport(source, font);
  };
  services.copyCriteria = rpCriteriaCopy;
  services.keepCriteria = rpCriteriaKeep;
  return true;
}();

}  // namespace
