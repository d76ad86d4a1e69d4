/*
 * Turns window messages into calls on a report. rpWinProc finds the live instance whose pointer
 * sits in the window's extra bytes, runs the work under rpArmed and passes the message to the
 * control object kept in the instance, which answers it directly, through the installable handler
 * table, or by calling the report. WM_CREATE makes the control and binds it to an instance; until
 * that pointer is stored, the control can be found through a window property. Numbers from 1024 up
 * that HandleMessage does not know go on to PrivateMessage, the numbered interface for row, sort,
 * print and save requests. Painter, loader, dialogs and handlers are module-wide pointers set
 * through rpSet functions, and the code has a fallback for each while it is not installed. Calls
 * that can run owner code may destroy the report, so liveness is tested again after many of them.
 */
#include "engine/control/rpctrlwnd.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "base/containers/shlist.h"
#include "base/contracts/rpinterfaces.h"
#include "base/dbi/dbi.h"
#include "base/heap/kvheap.h"
#include "base/locale/intl.h"
#include "base/memory/kvstg.h"
#include "base/render/winutil.h"
#include "base/seams/seams.h"
#include "base/strings/kvstgstr.h"
#include "engine/control/rpaccessible.h"
#include "engine/control/rpolestate.h"
#include "engine/data/retrieve/rpblobio.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/rpsort.h"
#include "engine/data/update/rpshare.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/rpviewport.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/rprefresh.h"
#include "engine/expr/util/rphittest.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpgrid.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpserviceif.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/scroll.h"
#include "platform/user/timer.h"

// The OLE objects' in-place exports, when they are linked (they always are
// in the shipped library).
#pragma weak rpOleIPactivate
#pragma weak rpOleDeactivate

namespace {

namespace usr = kvp::usr;
using kvp::HWND;
using kvp::LPARAM;
using kvp::LRESULT;
using kvp::WPARAM;

// OnCreate stores the control under this name before an instance is bound. If binding fails, the
// property is the one remaining way to reach the control, and WM_NCDESTROY deletes it from there.
constexpr const char16_t* kControlProperty = u"Rowpane_Control_Property";

// Mode and option bits of the instance read here.
constexpr std::uint32_t kModeRedrawPending = 0x400;
// While this bit is set, WM_CLOSE answers 1, WM_QUERYENDSESSION answers 0, and timers other than
// the attribute timers get default processing.
constexpr std::uint32_t kModeBusy = 0x4000000;
constexpr std::uint32_t kModeEditChanged = RP_STATE_EDIT_CHANGED;
// OnCreate clears these as its last change to the state. 0x2000000 is the same bit as
// kModeHoldsCapture, so a new window starts out holding no mouse capture.
constexpr std::uint32_t kModeClearedAtCreation = 0x2000 | 0x8000 | 0x2000000;
constexpr std::uint32_t kOptionLeftButtonDown = 0x1;
constexpr std::uint32_t kOptionNoRichTextWindow = 0x80;
constexpr std::uint32_t kOptionSplitPending = 0x8000000;
constexpr std::uint32_t kOptionVerticalSplit = 0x80000000u;

// Notifications sent from here.
constexpr std::int16_t kNotifyRightButtonDown = 2314;
constexpr std::int16_t kNotifyHitTest = 2336;
constexpr std::int16_t kNotifyNcRightButtonDown = 2337;
constexpr std::int16_t kNotifyNcLeftButtonDown = 2339;
constexpr std::int16_t kNotifyNcLeftDoubleClick = 2340;
constexpr std::uint32_t kEventRightButtonDown = 0x20;

constexpr std::uint32_t kMessageParentChanged = 2061;
constexpr std::uint32_t kMessageOleDeactivateRetry = 1360;
// The report window of an object active in place was activated or left.
constexpr std::int16_t kNotifyOleWindowInactive = 2353, kNotifyOleWindowActive = 2354;
constexpr std::uint32_t kMessageInsertRow = 1312;
constexpr std::int32_t kWheelNotch = 120;
constexpr std::uint32_t kMK_CONTROL = 0x0008;

// Child ids of the split scroll bars and boxes.
constexpr std::int32_t kSplitChildren[] = {1, 2, 3, 4, 5};

// Null until a loader is installed. OnCreate then gets no instance for a window named by its title
// and leaves the window to default processing.
RPEntryLoader g_loader = nullptr;
KV_SEAM_REGISTER_ONE(g_entryLoaderRegistration, "rpSetEntryLoader", "entryLoader", g_loader == nullptr,
                     KV_SEAM_STANDIN("none is installed"));
// Null until a painter is installed; Paint then just validates the update region and answers -1.
RPWindowPainter g_painter = nullptr;
KV_SEAM_REGISTER_ONE(g_windowPainterRegistration, "rpSetWindowPainter", "windowPainter", g_painter == nullptr,
                     KV_SEAM_STANDIN("none is installed"));
RPQueryEditorMaker g_queryEditors = nullptr;
KV_SEAM_REGISTER_ONE(g_queryEditorMakerRegistration, "rpSetQueryEditorMaker", "queryEditorMaker", g_queryEditors == nullptr,
                     KV_SEAM_STANDIN("none is installed"));
RPThemeHook g_themeHook = nullptr;
KV_SEAM_REGISTER_ONE(g_themeHookRegistration, "rpSetThemeHook", "themeHook", g_themeHook == nullptr,
                     KV_SEAM_STANDIN("none is installed"));
// Stands in while no handler table is installed, so g_handlers is never null and the message code
// calls through it without a test.
RPCtrlHandlers g_defaultHandlers;
RPCtrlHandlers* g_handlers = &g_defaultHandlers;
KV_SEAM_REGISTER_ONE(g_ctrlHandlersRegistration, "rpSetCtrlHandlers", "ctrlHandlers", g_handlers == &g_defaultHandlers,
                     KV_SEAM_STANDIN("the base answers as if the part were absent"));

// Mode bits read here.
constexpr std::uint32_t kModePendingShow = 0x800;
// Same bit as in kModeClearedAtCreation. It lets WM_CANCELMODE release a capture the report holds,
// and makes WM_SETCURSOR choose the report's cursor even outside the client area.
constexpr std::uint32_t kModeHoldsCapture = 0x2000000;
// Event bits of the owner's first word.
constexpr std::uint32_t kEventRightButtonUp = 0x10;
constexpr std::uint32_t kEventRightDoubleClick = 0x40;
constexpr std::uint32_t kEventKeyDown = 0x40000;
constexpr std::int16_t kNotifyRightButtonUp = 2315;
constexpr std::int16_t kNotifyRightDoubleClick = 1282;
constexpr std::int16_t kNotifySysChar = 2322;
constexpr std::int16_t kNotifyKey = 2326;
constexpr std::uint32_t kMessageFocusLeft = 1370;
// The timer id is this base plus the index in attributeTimers: id 102 belongs to
// attributeTimers[2]. Ids outside that range go to the Timer handler.
constexpr std::int32_t kAttributeTimerBase = 100;

// The cast to 16 signed bits matters: while the mouse is captured, a point left of the client area
// arrives as a large unsigned word, and 0xFFFF must read as -1, not 65535. high_y does the same
// for the upper word.
std::int32_t low_x(LPARAM l) { return static_cast<std::int16_t>(l & 0xFFFF); }
std::int32_t high_y(LPARAM l) { return static_cast<std::int16_t>((l >> 16) & 0xFFFF); }

// OnCreate writes the pointer at offset 0. Checking it against the live list makes a window whose
// instance is not yet complete, or already gone, answer null, so callers need just the one null
// test.
RPInstance* instance_of(HWND window) {
  if (!window || !usr::is_window(window)) return nullptr;
  auto* r = reinterpret_cast<RPInstance*>(usr::get_window_long_ptr(window, 0));
  return rpLiveContains(r) ? r : nullptr;
}

// Compares four bytes, the terminating zero included. The pointer must not be null; both callers
// test that first.
bool has_tag(const void* p) {
  const auto* b = static_cast<const char*>(p);
  return b[0] == 'k' && b[1] == 'r' && b[2] == 'p' && b[3] == 0;
}

// Changes just the ASCII letters, which is enough for the comparisons with ASCII names made here.
std::u16string lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return s;
}

// "library(entry)" or "library": the library file and the entry.
std::pair<std::u16string, std::u16string> library_entry(const std::u16string& title) {
  // "sales.dll(d_list)" gives "sales.dll" and "d_list". Without a bracket the whole title is the
  // library and the entry stays empty.
  std::u16string library = title, entry;
  if (const std::size_t open = title.find(u'('); open != std::u16string::npos) {
    library = title.substr(0, open);
    // A missing closing bracket is tolerated: the entry then runs to the end of the title.
    const std::size_t close = title.find(u')', open + 1);
    entry = title.substr(open + 1, close == std::u16string::npos ? std::u16string::npos : close - open - 1);
  }
  // The two short names are matched without regard to case, while any other library name is passed
  // on exactly as written.
  const std::u16string l = lower(library);
  if (l == u"rpo") library = u"kvrpo120.dll";
  else if (l == u"typ") library = u"kvvm.dll";
  return {library, entry};
}

// Sends a notification to the owner: its answer.
std::int32_t notify(RPInstance* r, std::int16_t code) { return r && r->report ? r->report->NotifyOwner(code) : 0; }

// The comma expression calls the setter for its effect and yields true, so both registrations
// happen while the module's statics are initialised, with no explicit call needed.
[[maybe_unused]] const bool g_procedureInstalled = (rpSetReportWindowProc(&rpWinProc), true);
[[maybe_unused]] const bool g_makerInstalled =
    (rpSetControlMaker([]() -> IRPRowpaneCtrl* { return RPRowpaneCtrl::Create(); }), true);

}  // namespace

// Like the other setters here, it hands back what was installed before, so a caller can put that
// back later.
RPEntryLoader rpSetEntryLoader(RPEntryLoader loader) {
  RPEntryLoader previous = g_loader;
  g_loader = loader;
  return previous;
}

// Answers null rather than exposing the built-in default. Passing that null back selects the
// default again, so restoring works in both cases.
RPCtrlHandlers* rpSetCtrlHandlers(RPCtrlHandlers* handlers) {
  RPCtrlHandlers* previous = g_handlers == &g_defaultHandlers ? nullptr : g_handlers;
  g_handlers = handlers ? handlers : &g_defaultHandlers;
  return previous;
}

RPThemeHook rpSetThemeHook(RPThemeHook hook) {
  RPThemeHook previous = g_themeHook;
  g_themeHook = hook;
  return previous;
}

RPWindowPainter rpSetWindowPainter(RPWindowPainter painter) {
  RPWindowPainter previous = g_painter;
  g_painter = painter;
  return previous;
}

namespace {
RPViewportPainterMaker g_viewportMaker = nullptr;
KV_SEAM_REGISTER_ONE(g_viewportPainterMakerRegistration, "rpSetViewportPainterMaker", "viewportPainterMaker", g_viewportMaker == nullptr,
                     KV_SEAM_STANDIN("none is installed"));
}  // namespace

RPViewportPainterMaker rpSetViewportPainterMaker(RPViewportPainterMaker maker) {
  RPViewportPainterMaker previous = g_viewportMaker;
  g_viewportMaker = maker;
  return previous;
}

// ---------------------------------------------------------------- the crosstab's picture

namespace gdi = kvp::gdi;

namespace {

// The entry owns its bitmap: rpDropCrosstabSnapshot deletes it together with the entry. The
// instance pointer is a key for lookup and is not dereferenced through this list.
struct CrosstabSnapshot {
  const RPInstance* instance;
  kvp::HBITMAP bitmap;
  std::int32_t width, height;
};
std::vector<CrosstabSnapshot> g_crosstabSnapshots;

// Gives the end iterator when the instance has no picture. The iterator must be used before the
// vector grows or shrinks.
std::vector<CrosstabSnapshot>::iterator crosstab_snapshot(const RPInstance* r) {
  return std::find_if(g_crosstabSnapshots.begin(), g_crosstabSnapshots.end(),
                      [r](const CrosstabSnapshot& s) { return s.instance == r; });
}

}  // namespace

void rpTakeCrosstabSnapshot(RPInstance* r) {
  // Dropping the old picture first keeps at most one entry per instance. It also means that a
  // failure further down leaves no picture rather than an outdated one.
  rpDropCrosstabSnapshot(r);
  auto* window = r ? static_cast<kvp::HWND>(r->window) : nullptr;
  if (!window || !kvp::usr::is_window(window)) return;
  kvp::gdi::Rect client{};
  kvp::usr::get_client_rect(window, &client);
  // An empty client area, as with a minimised window, has nothing to copy.
  if (client.right <= 0 || client.bottom <= 0) return;
  kvp::HDC dc = gdi::get_dc(window);
  if (!dc) return;
  // Made compatible with the window's DC, not with the memory DC: a new memory DC holds a
  // monochrome one-pixel bitmap, and a bitmap matched to it would lose the colours.
  kvp::HBITMAP bitmap = gdi::create_compatible_bitmap(dc, client.right, client.bottom);
  if (bitmap) {
    kvp::HDC memory = gdi::create_compatible_dc(dc);
    kvp::HGDIOBJ old = gdi::select_object(memory, bitmap);
    gdi::bit_blt(memory, 0, 0, client.right, client.bottom, dc, 0, 0, kvp::SRCCOPY);
    // The bitmap has to leave the memory DC before that DC is deleted, because later users must be
    // able to select it into a DC of their own.
    gdi::select_object(memory, old);
    gdi::delete_dc(memory);
    g_crosstabSnapshots.push_back({r, bitmap, client.right, client.bottom});
  }
  // Reached whether or not the bitmap could be made, so the window's DC is given back on both
  // paths.
  gdi::release_dc(window, dc);
}

// Harmless when there is no picture. The instance is compared by address, so it need not be usable
// any more.
void rpDropCrosstabSnapshot(const RPInstance* r) {
  auto it = crosstab_snapshot(r);
  if (it == g_crosstabSnapshots.end()) return;
  gdi::delete_object(it->bitmap);
  g_crosstabSnapshots.erase(it);
}

// The handle is lent, not given: the list keeps ownership, and the next take or drop for this
// instance deletes it. Without a picture the two sizes are left untouched.
kvp::HBITMAP rpCrosstabSnapshot(const RPInstance* r, std::int32_t* width, std::int32_t* height) {
  auto it = crosstab_snapshot(r);
  if (it == g_crosstabSnapshots.end()) return nullptr;
  if (width) *width = it->width;
  if (height) *height = it->height;
  return it->bitmap;
}

// ---------------------------------------------------------------- data services

namespace {

// A report in query mode does not count as sharing here, since its buffers then hold criteria and
// not rows.
bool shares(const RPInstance* r) {
  return r && r->dataTable && r->dataTable->sharers && !(r->stateFlags & RP_STATE_QUERYMODE) && rpLiveContains(r);
}

// Lets the data layer reach the window, the editor and the dialogs through the RPDataServices
// interface. It has no fields, so one object serves all reports, and each method works from the
// instance it is given.
class ControlDataServices final : public RPDataServices {
 public:
  // On a page (printed or previewed): the header bands, the footer and a
  // detail row together are higher than the page's printable height.
  bool BandsExceedPage(RPInstance* r) override {
    if (!r || !(r->stateFlags & (RP_STATE_PRINTING | RP_STATE_PRINT_PREVIEW))) return false;
    // Printing is tested first and wins when both bits are set. For a preview the margins are
    // taken off: a page of 1100 pixels with margins of 50 and 50 leaves 1000.
    const std::int32_t page = (r->stateFlags & RP_STATE_PRINTING)
                                  ? rpClientHeight(r)
                                  : r->previewPageHeight - r->pixelMargin[1] - r->pixelMargin[3];
    if (page <= 0) return false;
    // Added in 64 bits so that very high bands cannot wrap. Bands exactly as high as the page
    // still fit, because the comparison is strict.
    const std::int64_t bands = std::int64_t{rpDetailTop(r)} + rpBandHeightPixels(r, r->footer) +
                               rpBandHeightPixels(r, r->detail);
    return bands > page;
  }
  // The text pending in the in-place editor goes through the data store's
  // acceptance (validation, conversion and the item notifications).
  bool AcceptText(RPInstance* r) override {
    // With no table or no table object there is nothing to validate, and that counts as accepted.
    RPDataTable* t = r ? r->dataTable : nullptr;
    return !t || !t->tableObject || t->tableObject->AcceptText(nullptr, -1) != 0;
  }
  bool EditorText(RPInstance* r, std::u16string* text) override {
    // False means that no editor is open. An open but empty editor answers true with an empty
    // text, so the two cases stay apart.
    if (!r || !r->report || !rpEditorService(r->report) || !rpEditorService(r->report)->EditWindow()) return false;
    char16_t* held = r->report->GetEditorText();
    if (text) *text = held ? held : u"";
    // GetEditorText hands over a block from the instance's storage; it is copied above and must go
    // back to the same storage.
    if (held) kvstg_fee(r->storage, held);
    return true;
  }
  // The control's criteria dialog rewrites the SELECT of the retrieval.
  bool PromptCriteria(RPInstance* r, char16_t** select) override {
    auto* control = r ? static_cast<IRPRowpaneCtrl*>(r->control) : nullptr;
    RPDataTable* t = r ? r->dataTable : nullptr;
    if (!control || !t || !t->retrieveText || !select) return false;
    // The dialog gets a copy because CriteriaDialog takes over the text passed to it and may free
    // it. The table's own retrieveText stays as it was.
    char16_t* given = kvstg_strdup(r->storage, t->retrieveText, r->pool);
    if (!given) return false;
    *select = control->CriteriaDialog(given, nullptr, nullptr, nullptr);
    // A null answer, which is also what comes back when no criteria dialog is installed, is
    // reported as no new SELECT.
    return *select != nullptr;
  }
  // The control's arguments dialog asks for the missing arguments.
  bool PromptArguments(RPInstance* r, RPRetrieveArgs** arguments) override {
    auto* control = r ? static_cast<IRPRowpaneCtrl*>(r->control) : nullptr;
    // Both are required: the dialog's answer 1 and an argument block. The -1 of a dialog that is
    // not installed therefore reads as declined.
    return control && control->RetrievalArgumentsDialog(arguments) == 1 && *arguments;
  }
  void CrosstabSnapshot(RPInstance* r, bool take) override {
    if (take) rpTakeCrosstabSnapshot(r);
    else rpDropCrosstabSnapshot(r);
  }
  void RetrieveDropDownReports(RPInstance* r) override {
    if (r && r->report) r->report->RetrieveDropDownReports(nullptr);
  }
  // While the owner is in query mode its buffers hold the criteria rows and
  // its own rows are kept aside: the sharing reports keep showing those.
  void RowsToSharers(RPInstance* r) override {
    if (!shares(r)) return;
    tblPassRowsToSharers(r);
  }
  void NotifySharers(RPInstance* r, std::int32_t row) override {
    (void)row;
    if (!shares(r)) return;
    r->dataTable->NotifySharers();
    // Each sharing report shows them from the top.
    for (void* e = shlist_get_first(r->dataTable->sharers); e; e = shlist_get_next(r->dataTable->sharers)) {
      // The list nodes are the sharing instances themselves, so a node converts directly.
      auto* s = static_cast<RPInstance*>(e);
      auto* w = static_cast<HWND>(s->window);
      // Sharers without a window and datastores, which have nothing on screen, are passed over.
      if (w && !(s->style & RP_CSTYLE_DATASTORE) && usr::is_window(w))
        usr::send_message(w, kvp::WM_VSCROLL, kvp::SB_TOP, 0);
    }
  }
  void Refresh(RPInstance* r) override {
    if (!r || !r->report || !rpLiveContains(r)) return;
    // The order matters: layout decides the positions, the visible rows follow from them, and the
    // scroll bars need both before the window is asked to repaint.
    r->report->RunLayout(0, 1);
    rpUpdateVisibleRows(r);
    r->report->UpdateScrollBars();
    auto* w = static_cast<HWND>(r->window);
    if (w && !(r->style & RP_CSTYLE_DATASTORE) && usr::is_window(w)) usr::invalidate_rect(w, nullptr, false);
  }
  void ShowFromFirstRow(RPInstance* r) override {
    if (!r || !r->report || !rpLiveContains(r)) return;
    auto* w = static_cast<HWND>(r->window);
    if (w && !(r->style & RP_CSTYLE_DATASTORE) && usr::is_window(w)) usr::send_message(w, kvp::WM_VSCROLL, kvp::SB_TOP, 0);
    // The scroll message above is handled before send_message returns and may run owner code, so
    // the instance is looked up again before its editor is moved to the first cell.
    if (rpLiveContains(r)) r->report->SetEditorCell(0, 0, 0, 1, -1, 0);
  }
};

ControlDataServices g_dataServices;

}  // namespace

void rpInstallControlDataServices() {
  // The data layer keeps a pointer to this object, which is static and so outlives the reports.
  rpSetDataServices(&g_dataServices);
  // A sort or filter set without a text asks the control's dialogs.
  rpSortFilterPrompts().sort = [](RPInstance* r, char16_t** text) {
    auto* control = r ? static_cast<IRPRowpaneCtrl*>(r->control) : nullptr;
    // The answer 1 alone is not enough; a text must have come back too. SortDialog itself sets the
    // text to null first, so a leftover value cannot pass.
    return control && control->SortDialog(text) == 1 && *text;
  };
  rpSortFilterPrompts().filter = [](RPInstance* r, char16_t** text) {
    // Unlike SortDialog, FilterDialog does not clear its output, so the text is set to null here
    // before the dialog is asked.
    auto* control = r ? static_cast<IRPRowpaneCtrl*>(r->control) : nullptr;
    *text = nullptr;
    return control && control->FilterDialog(text) == 1 && *text;
  };
}

// ---------------------------------------------------------------- the dialogs

namespace {
// Value-initialised, so each dialog starts as null, and the methods below test their own entry
// before calling it.
RPCtrlDialogs g_ctrlDialogs{};
constexpr RPCtrlDialogs kNoCtrlDialogs{};
KV_SEAM_REGISTER(g_dialogRegistration, "rpCtrlDialogs", RP_CTRL_DIALOGS, g_ctrlDialogs, kNoCtrlDialogs);
}  // namespace

// Gives the table itself, not a copy: installing a dialog means assigning to a member of the
// result.
RPCtrlDialogs& rpCtrlDialogs() {
  RPCtrlDialogs& dialogs = g_ctrlDialogs;
  return dialogs;
}

std::int32_t RPRowpaneCtrl::FilterDialog(char16_t** filter) {
  // -1 stands for a dialog that is not installed. The prompts above look for 1, so they treat it
  // like a cancelled dialog.
  return rpCtrlDialogs().filter ? rpCtrlDialogs().filter(this, filter) : -1;
}
std::int32_t RPRowpaneCtrl::ExpressionDialog(void* owner, char16_t** expression) {
  return rpCtrlDialogs().expression ? rpCtrlDialogs().expression(this, owner, expression) : -1;
}
std::int32_t RPRowpaneCtrl::ConditionDialog(void* owner, char16_t** expression) {
  return rpCtrlDialogs().condition ? rpCtrlDialogs().condition(this, owner, expression) : -1;
}
// Takes over the SELECT text: an installed dialog receives it, and without one it is freed here. A
// caller must not use the pointer again after the call.
char16_t* RPRowpaneCtrl::CriteriaDialog(char16_t* select, void* parentContext, const char16_t* initialCriteria,
                                         const char16_t* secondSyntax) {
  if (rpCtrlDialogs().criteria) return rpCtrlDialogs().criteria(this, select, parentContext, initialCriteria, secondSyntax);
  // Without the dialogs nothing is asked: the SELECT is dropped, no criteria.
  RPInstance* r = Instance();
  if (select && r) kvstg_fee(r->storage, select);
  return nullptr;
}
std::int32_t RPRowpaneCtrl::CrosstabDialog() {
  return rpCtrlDialogs().crosstab ? rpCtrlDialogs().crosstab(this) : -1;
}
std::int32_t RPRowpaneCtrl::SortDialog(char16_t** sort) {
  if (sort) *sort = nullptr;
  return rpCtrlDialogs().sort ? rpCtrlDialogs().sort(this, sort) : -1;
}
std::int32_t RPRowpaneCtrl::ParseArrayArgument(RPRetrieveArgs* block, std::int32_t index, const char16_t* text) {
  return rpCtrlDialogs().parseArray ? rpCtrlDialogs().parseArray(this, block, index, text) : -1;
}
std::int32_t RPRowpaneCtrl::RetrievalArgumentsDialog(RPRetrieveArgs** arguments) {
  return rpCtrlDialogs().arguments ? rpCtrlDialogs().arguments(this, arguments) : -1;
}

// ---------------------------------------------------------------- the object

void* RPRowpaneCtrl::operator new(std::size_t bytes) noexcept {
  // The allocation function is noexcept, so when it returns null the new expression skips the
  // constructor and yields null. That is why rpWinProc tests the result of Create.
  return KvHeap_malloc(static_cast<std::uint32_t>(bytes));
}
// Must stay paired with the allocation above, as both use the same heap.
void RPRowpaneCtrl::operator delete(void* block) noexcept { KvHeap_free(block); }

RPRowpaneCtrl* RPRowpaneCtrl::Create() { return new RPRowpaneCtrl(); }

// Deletes the viewport painter and the object drag and destroys the popup and tooltip windows. The
// report is not freed from here; it is the report's own destruction that ends the control.
RPRowpaneCtrl::~RPRowpaneCtrl() {
  // Clients may still hold the accessible object: it lets go of the report.
  if (accessible) accessible->Disconnect();
  accessible = nullptr;
  ClosePopup();
  delete viewportPainter;
  viewportPainter = nullptr;
  delete objectDrag;
  // The tooltip window may already be gone by now, so the handle is checked before it is
  // destroyed.
  if (tooltip && usr::is_window(tooltip)) usr::destroy_window(tooltip);
}

// Null until Attach has set the report, so callers must expect that.
RPInstance* RPRowpaneCtrl::Instance() const { return report ? report->instance : nullptr; }

// ---------------------------------------------------------------- the page view

bool RPRowpaneCtrl::ViewportActive() const { return rpViewport3DActive(Instance()); }

RPViewportPainter* RPRowpaneCtrl::CreateViewportPainter() {
  // Made on first need and then kept; the destructor deletes it. While no maker is installed the
  // field stays null and the next call tries again.
  if (!viewportPainter && g_viewportMaker && report) viewportPainter = g_viewportMaker(report, this);
  return viewportPainter;
}

std::intptr_t RPRowpaneCtrl::PaintViewport() {
  RPViewportPainter* painter = CreateViewportPainter();
  usr::PaintStruct ps{};
  // begin_paint and end_paint run even without a painter, because they validate the update region.
  // Without them Windows would send WM_PAINT over and over.
  kvp::HDC dc = usr::begin_paint(window, &ps);
  if (painter && dc) painter->Paint(dc);
  usr::end_paint(window, &ps);
  return painter ? 1 : 0;
}

void RPRowpaneCtrl::ViewportMouseMove(std::int32_t x, std::int32_t y) {
  // Does not create the painter: mouse events before the first paint or hold are dropped.
  if (viewportPainter) viewportPainter->MouseMove(x, y);
}

void RPRowpaneCtrl::ViewportClick(std::int32_t x, std::int32_t y) {
  if (viewportPainter) viewportPainter->Click(x, y);
}

void RPRowpaneCtrl::RefreshViewport() {
  // Without a painter there is no picture to refresh; the next paint makes one from the current
  // state.
  if (!viewportPainter) return;
  viewportPainter->Refresh();
  if (window) usr::invalidate_rect(window, nullptr, false);
}

void RPRowpaneCtrl::ResizeViewport() {
  if (!viewportPainter) return;
  viewportPainter->Resize();
  if (window) usr::invalidate_rect(window, nullptr, true);
}

// ---------------------------------------------------------------- button actions

namespace {

constexpr std::int16_t kNotifyButtonClicking = 2355;
constexpr std::int16_t kNotifyButtonClicked = 2356;

// A Modify request that never marks the definition as changed.
void modify_keep_syntax_flag(RPRowpane* report, const char16_t* request) {
  // Saves the one bit, applies the request, then puts the bit back. If it was clear before and the
  // request sets it, it ends up clear again; the other state bits keep what the request did to
  // them.
  RPInstance* r = report->instance;
  const std::uint32_t kept = r->stateFlags & RP_STATE_SYNTAX_MODIFIED;
  // A returned error text is released and otherwise ignored, so a rejected request has no visible
  // effect for the button.
  if (char16_t* error = rpModifyApply(report, request)) kvstg_fee(r->storage, error);
  // A request can run owner code that destroys the report, and writing the flags of a dead
  // instance would touch freed memory.
  if (rpLiveContains(r)) r->stateFlags = (r->stateFlags & ~RP_STATE_SYNTAX_MODIFIED) | kept;
}

bool describes_as(RPRowpane* report, const char16_t* request, const char16_t* answer) {
  RPInstance* r = report->instance;
  char16_t* text = rpDescribeRequest(report, request);
  // A request that yields no text counts as different from the answer.
  const bool same = text && std::u16string(text) == answer;
  if (text) kvstg_fee(r->storage, text);
  return same;
}

}  // namespace

// Runs the action of a button object between two notifications: the first lets the owner veto, the
// second reports the result. Answers -1 when the object is not a button, 0 when it is disabled or
// vetoed, and otherwise what the action gave; -2 marks a row action on a report without tab
// columns.
std::int32_t RPRowpaneCtrl::DoButtonAction(RPGob* button) {
  RPInstance* r = Instance();
  if (!r || !button || !button->definition || button->definition->kind != RP_GOB_BUTTON) return -1;
  auto* d = static_cast<RPButtonDef*>(button->definition);
  if (!(d->flags & RP_BUTTON_ENABLED)) return 0;
  RPRowpane* p = report;
  RPDataTable* t = r->dataTable;
  const std::int32_t action = d->action ? rpEvalLongAttr(r, d->action) : 0;
  const bool events = !(d->flags & RP_BUTTON_SUPPRESSEVENTS);
  // Rows are counted from 0 inside and from 1 for the owner. Current row 4 becomes 5, while no
  // current row (-1) or no table becomes 0.
  const std::int32_t eventRow = (t ? std::max(t->currentRow, -1) : -1) + 1;
  if (events) {
    // The arguments have to be in place before notify, as the owner reads them while it handles
    // the notification.
    r->notifyArgs[0] = eventRow;
    r->notifyArgs[1] = 0;
    if (notify(r, kNotifyButtonClicking) != 0) return 0;
  }
  // A report that shares another's rows may have no transaction of its own, so the share owner's
  // is used. It stays null when neither has one, and the commits and rollbacks below are then
  // skipped.
  auto* transaction =
      static_cast<KvDbRequest*>(t && t->transaction ? t->transaction
                                : t && t->shareOwner && t->shareOwner->dataTable ? t->shareOwner->dataTable->transaction
                                                                                  : nullptr);
  const bool query = (r->stateFlags & RP_STATE_QUERYMODE) != 0;
  const bool detail = d->band == r->detail;
  const bool tabbed = t && t->tabObjectCount > 0;
  // Stops painting while rows or modes change in bulk. Each call with false needs its matching
  // call with true, or the window would stay frozen.
  auto redraw = [&](bool on) {
    usr::send_message(window, kvp::WM_SETREDRAW, on ? 1 : 0, 0);
    if (on) usr::invalidate_rect(window, nullptr, true);
  };
  std::int32_t result = 0;
  switch (action) {
    case 1:
    case 2:
      // In query mode the rows are criteria, so nothing is retrieved and the result stays 0.
      if (!query) {
        result = p->Retrieve(nullptr, -1);
        if (transaction && p->RowCount() > 0) DBI_Commit(transaction);
      }
      break;
    case 3:
      if (transaction && p->RowCount() > 0) {
        p->DBCancel();
        DBI_RollBack(transaction);
      }
      break;
    case 4: result = static_cast<std::int32_t>(SendMessage(1318, 0, 0)); break;
    case 5: result = static_cast<std::int32_t>(SendMessage(1319, 0, 0)); break;
    case 6: result = p->ScrollToRow(1); break;
    case 7: result = p->ScrollToRow(99999999); break;
    case 8:
    case 9:
      // A null text leads to the sort or filter prompt. A negative answer, such as a cancelled
      // dialog, leaves the rows alone and the result at 0.
      if ((action == 8 ? p->SetSort(nullptr) : p->SetFilter(nullptr)) >= 0) {
        redraw(false);
        result = action == 8 ? p->Sort() : p->Filter();
        // Groups depend on the order and choice of rows, so they are computed again before the
        // window is painted.
        p->GroupCalc();
        redraw(true);
      }
      break;
    case 10:
      if (!tabbed) {
        result = -2;
      } else if (detail) {
        result = p->DeleteRow(eventRow, 0);
      } else {
        // Outside the detail band the button belongs to no row, so 0 is passed. The answer is not
        // kept and the result stays 0.
        p->DeleteRow(0, 0);
      }
      break;
    case 11:
    case 12: {
      if (!tabbed) {
        result = -2;
        break;
      }
      redraw(false);
      // Action 11 passes 0. Action 12 passes the current row counted from 1: current row 4 gives
      // 5, and no current row gives 0.
      const std::int32_t before = action == 11 ? 0 : detail ? eventRow : (t->currentRow >= 0 ? t->currentRow + 1 : 0);
      result = p->InsertRow(before, 0, 0);
      // InsertRow answers the new row's number. Grouping comes before scrolling, so that the
      // scroll works with the final group layout.
      if (result > 0) {
        p->GroupCalc();
        p->ScrollToRow(result);
        SendMessage(1325, 0, 0);
      }
      redraw(true);
      break;
    }
    case 13:
      if (!tabbed) {
        result = -2;
      } else if (!query && transaction) {
        // The answer "?" means that no update table is set, so the user is told before any row is
        // sent.
        if (describes_as(p, u"rowpane.table.updatetable", u"?")) {
          usr::message_box(window, u"Rowpane does not have UPDATE capability.",
                           r->messageTitle ? r->messageTitle : u"Rowpane Error", kvp::MB_OK | kvp::MB_ICONSTOP);
        } else {
          // Text still in the editor is stored first; otherwise the update would miss the last
          // edit.
          if (t->tableObject) t->tableObject->AcceptText(nullptr, -1);
          // A failed update is rolled back as a whole, so no part of it stays in the open
          // transaction. The result is -1 then, and 1 after a commit.
          if (p->Update(0, 0) < 0) {
            DBI_RollBack(transaction);
            result = -1;
          } else {
            DBI_Commit(transaction);
            result = 1;
          }
        }
      }
      break;
    case 14:
      // Text the table refuses stops the save: the result is 1 and nothing is written.
      if (t && t->tableObject && !t->tableObject->AcceptText(nullptr, -1)) {
        result = 1;
      } else if (SendMessage(1305, 0, 0) == -1) {
        usr::message_box(window, u"Save Rows As failed.", r->messageTitle ? r->messageTitle : u"Rowpane Error",
                         kvp::MB_OK | kvp::MB_ICONSTOP);
      }
      break;
    case 15:
      if (shIsThereAPrinter()) p->Print(0, nullptr);
      break;
    case 16:
      // Flips the preview: the request is chosen as the opposite of the present state. Without a
      // printer nothing happens.
      if (shIsThereAPrinter())
        modify_keep_syntax_flag(p, (r->stateFlags & RP_STATE_PRINT_PREVIEW) ? u"rowpane.print.preview=no"
                                                                             : u"rowpane.print.preview=yes");
      break;
    case 17:
      // The rulers belong to the preview, so this toggle works just while the preview is on.
      if (shIsThereAPrinter() && (r->stateFlags & RP_STATE_PRINT_PREVIEW))
        modify_keep_syntax_flag(p, (r->stateFlags & RP_STATE_PREVIEW_RULERS) ? u"rowpane.print.preview.rulers=no"
                                                                              : u"rowpane.print.preview.rulers=yes");
      break;
    case 18:
      if (!query) {
        redraw(false);
        modify_keep_syntax_flag(p, u"rowpane.querymode=yes");
        redraw(true);
      } else {
        modify_keep_syntax_flag(p, u"rowpane.querymode=no");
      }
      break;
    case 19: {
      redraw(false);
      // Read before any request, because the requests below change the option.
      const bool querySort = (r->optionFlags & RP_OPTION_QUERYSORT) != 0;
      // Outside query mode the sort line is switched on, and when the option was already set query
      // mode is entered first. Inside query mode the button simply flips the option.
      if (!query) {
        if (querySort) modify_keep_syntax_flag(p, u"rowpane.querymode=yes");
        modify_keep_syntax_flag(p, u"rowpane.querysort=yes");
      } else {
        modify_keep_syntax_flag(p, querySort ? u"rowpane.querysort=no" : u"rowpane.querysort=yes");
      }
      redraw(true);
      break;
    }
    case 20:
      redraw(false);
      modify_keep_syntax_flag(p, u"rowpane.querysort=no");
      modify_keep_syntax_flag(p, u"rowpane.queryclear=yes");
      redraw(true);
      break;
    default: break;
  }
  // The action may have destroyed the report; in that case there is no owner left to notify.
  if (events && rpLiveContains(r)) {
    r->notifyArgs[0] = eventRow;
    r->notifyArgs[1] = result;
    r->notifyArgs[2] = 0;
    notify(r, kNotifyButtonClicked);
  }
  return result;
}

// Binds window, instance and control to each other. The window is kept even without an instance,
// but the report is then left unset and Instance answers null.
std::int32_t RPRowpaneCtrl::Attach(void* w, RPInstance* r) {
  window = static_cast<HWND>(w);
  if (!r) return 0;
  report = r->report;
  // Stored as the interface pointer. Code that reads the field must cast to IRPRowpaneCtrl first
  // and then to RPRowpaneCtrl, as rpWinProc does, because the two addresses may differ.
  r->control = static_cast<IRPRowpaneCtrl*>(this);
  if (RPDataTable* t = r->dataTable) {
    t->owner = r;
    // A table that already has its buffers keeps them, and with them its rows.
    if (!t->primaryBuffer) rpCreateTableBuffers(r, t);
  }
  return 0;
}

std::int32_t RPRowpaneCtrl::Paint(kvp::HDC dc, const kvp::gdi::Rect* rect) {
  // A null dc asks for the window itself to be painted, as WM_PAINT does; WM_PRINTCLIENT passes
  // its own dc and rectangle.
  if (g_painter && report) return g_painter(report, dc, rect);
  // Nothing paints yet: a window's update region is still taken, so that
  // no WM_PAINT loops.
  if (!dc && window) {
    usr::PaintStruct ps{};
    usr::begin_paint(window, &ps);
    usr::end_paint(window, &ps);
  }
  return -1;
}

void RPRowpaneCtrl::InvalidateFocusFrame() {
  // Any answer other than kNotHandled means the handler took care of the marks. Otherwise the
  // whole window is painted again.
  if (g_handlers->Call(*this, RPCtrlHandler::FocusMarks, 0, 0, 0) != RPCtrlHandlers::kNotHandled) return;
  if (window) usr::invalidate_rect(window, nullptr, false);
}

// Answers -5 when the window has no live instance. The order below matters, because
// UpdateSplitScrollBars and UpdateScrollBars work from the stored style.
std::int32_t RPRowpaneCtrl::SetWindowStyle(std::uint32_t style) {
  RPInstance* r = instance_of(window);
  if (!r) return -5;
  // The exclusive or gives the bits that differ, and the mask keeps just those that decide which
  // scroll bar children exist.
  const std::uint32_t changed = (r->style ^ style) & (RP_CSTYLE_HSCROLL | kvp::WS_HSCROLL | kvp::WS_VSCROLL);
  r->style = style;
  if (changed) {
    UpdateSplitScrollBars();
    if (!(style & kvp::WS_VSCROLL)) r->optionFlags &= ~kOptionVerticalSplit;
  }
  // An empty range hides the window's own vertical bar. That is wanted when the style drops the
  // bar, and also when child 1 exists, because a child bar then takes its place.
  if (!(style & kvp::WS_VSCROLL) || usr::get_dlg_item(window, 1)) usr::set_scroll_range(window, kvp::SB_VERT, 0, 0, true);
  if (!(style & kvp::WS_HSCROLL)) usr::set_scroll_range(window, kvp::SB_HORZ, 0, 0, true);
  if (report) report->UpdateScrollBars();
  usr::invalidate_rect(window, nullptr, true);
  return 0;
}

// Brings the child bars and boxes in line with the current style. It can be repeated freely:
// existing children are kept and missing ones are not destroyed twice.
void RPRowpaneCtrl::UpdateSplitScrollBars() {
  RPInstance* r = Instance();
  if (!r || !window) return;
  r->optionFlags &= ~kOptionSplitPending;
  auto child = [&](std::int32_t id, const char16_t* cls, std::uint32_t style) {
    if (usr::get_dlg_item(window, id)) return;
    // For a child window the menu parameter carries the child id, by which get_dlg_item finds it.
    // The size is zero and WS_VISIBLE is not given, so nothing shows yet.
    usr::create_window(0, cls, u"", kvp::WS_CHILD | kvp::WS_CLIPSIBLINGS | kvp::WS_CLIPCHILDREN | style, 0, 0, 0, 0,
                       window, reinterpret_cast<kvp::HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
  };
  auto destroy = [&](std::int32_t id) {
    if (HWND w = usr::get_dlg_item(window, id)) usr::destroy_window(w);
  };
  // Both style bits are needed for split scrolling; with either one missing, all five children go.
  if ((r->style & RP_CSTYLE_HSCROLL) && (r->style & kvp::WS_HSCROLL)) {
    child(1, u"scrollbar", 0);
    child(2, u"scrollbar", 0);
    child(4, u"static", 0);
    if (r->style & kvp::WS_VSCROLL) {
      r->optionFlags &= ~kOptionVerticalSplit;
      // Style 1 makes the scroll bar vertical; the two horizontal ones above use 0.
      child(3, u"scrollbar", 1);
      child(5, u"static", 0);
    } else {
      destroy(3);
      destroy(5);
    }
    return;
  }
  for (std::int32_t id : kSplitChildren) destroy(id);
}

std::intptr_t RPRowpaneCtrl::SendMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  RPInstance* r = Instance();
  if (r && has_tag(r) && r->IsProcessing(RP_STYLE_RICHTEXT)) return usr::send_message(window, message, wParam, lParam);
  // The direct call skips any procedure placed over the window. Reports with rich text processing
  // use the normal dispatch above instead, so such a procedure sees the message.
  return rpWinProc(window, message, wParam, lParam);
}

RPQueryEditorMaker rpSetQueryEditorMaker(RPQueryEditorMaker maker) { return std::exchange(g_queryEditors, maker); }

std::intptr_t RPRowpaneCtrl::CreateQuerySortEditors(void* module) {
  return g_queryEditors && report ? g_queryEditors(report, module) : -1;
}

// Closes the popup when it belongs to this key and answers 0; otherwise the key comes back
// unchanged. Key 0 means no popup and so never matches.
std::intptr_t RPRowpaneCtrl::ClosePopupFor(std::intptr_t key) {
  return key != 0 && key == popupKey ? ClosePopup() : key;
}

std::intptr_t RPRowpaneCtrl::ClosePopup() {
  // Cleared before the window is destroyed, so that a ClosePopupFor reached from messages sent
  // during the destruction finds no match.
  popupKey = 0;
  if (popupWindow && usr::is_window(popupWindow)) usr::destroy_window(popupWindow);
  popupWindow = nullptr;
  return 0;
}

// Climbs to the outermost parent and compares the file name of the module that registered its
// class.
bool RPRowpaneCtrl::IsInDialogEditor() const {
  HWND top = window;
  while (top && usr::get_parent(top)) top = usr::get_parent(top);
  if (!top) return false;
  auto* module = reinterpret_cast<kvp::HMODULE>(usr::get_class_long_ptr(top, kvp::GCLP_HMODULE));
  const std::u16string path = kvp::kernel::module_path(module);
  const std::size_t cut = path.find_last_of(u"\\:/");
  // "C:\tools\DLGEDIT.EXE" becomes "dlgedit.exe"; a path without a separator is used whole.
  const std::u16string name = lower(cut == std::u16string::npos ? path : path.substr(cut + 1));
  return name == u"dlgedit.exe";
}

// Drops a part-turned wheel notch, so a key or click in between makes the next wheel turn start
// counting from zero.
void RPRowpaneCtrl::EndHover() { wheelRemainder = 0; }

// ---------------------------------------------------------------- creation

LRESULT RPRowpaneCtrl::OnCreate(HWND w, const usr::CreateStruct* create) {
  // Done before anything can fail, so that the window can give the control back for deletion at
  // WM_NCDESTROY.
  usr::set_prop(w, kControlProperty, this);
  const auto style = static_cast<std::uint32_t>(create ? create->style : 0);
  void* parameter = create ? create->createParams : nullptr;
  if (style & RP_CSTYLE_HOLDER) {
    if (!parameter) return usr::def_window_proc(w, kvp::WM_CREATE, 0, reinterpret_cast<LPARAM>(create));
    // A holder window passes an array of pointers, and the instance is its fourth element.
    parameter = static_cast<void**>(parameter)[3];
  }
  RPInstance* r = nullptr;
  bool fromLibrary = false;
  // A caller may pass a ready instance, recognised by its tag. In the other cases the window title
  // names the library and entry to load.
  if (!(style & RP_CSTYLE_LIBRARY_ENTRY) && parameter && has_tag(parameter)) {
    r = static_cast<RPInstance*>(parameter);
  } else {
    const auto [library, entry] = library_entry(usr::get_window_text(w));
    r = g_loader ? g_loader(library.c_str(), entry.c_str(), nullptr) : nullptr;
    fromLibrary = true;
  }
  // The control stays in the window property here, and the window goes on without an instance.
  // rpWinProc then gives its messages default processing until WM_NCDESTROY deletes the control.
  if (!r || !r->report) return usr::def_window_proc(w, kvp::WM_CREATE, 0, reinterpret_cast<LPARAM>(create));

  window = w;
  // Comes first because the later steps work through the control's report and window fields.
  Attach(w, r);
  r->report->CreateExportObjects();
  r->window = w;
  // The low word and the scroll-bar styles (the window's own bits follow
  // the bars as they show and hide).
  r->style = (style & 0xFFFF) | (style & (kvp::WS_HSCROLL | kvp::WS_VSCROLL));
  if (r->style & RP_CSTYLE_DATASTORE) r->optionFlags |= kOptionNoRichTextWindow;
  r->optionFlags &= ~kOptionVerticalSplit;
  usr::set_scroll_range(w, kvp::SB_HORZ, 0, 0, false);
  usr::set_scroll_range(w, kvp::SB_VERT, 0, 0, false);
  // instance_of needs both this pointer and a live record. Storing it before rpCompleteInstance
  // lets messages sent during the remaining steps reach the control.
  usr::set_window_long_ptr(w, 0, reinterpret_cast<std::intptr_t>(r));
  // Metrics, event masks, separators, the refresh timer; the record is live.
  rpCompleteInstance(r);
  if (style & RP_CSTYLE_CHILD) r->style |= RP_CSTYLE_ROWFOCUS;
  if (r->style & RP_CSTYLE_ROWFOCUS) r->report->SetRowFocusIndicator(0, 1, nullptr);
  if (r->style & RP_CSTYLE_HSCROLL) UpdateSplitScrollBars();
  // Nested reports are not laid out here.
  if (!(r->optionFlags & RP_OPTION_NESTED)) r->report->RunLayout(0, 1);
  const std::int32_t rows = r->dataTable ? r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
  // Posted rather than sent, so the rows are inserted after creation has finished.
  if (fromLibrary && IsInDialogEditor() && rows == 0) {
    // The dialog editor shows two empty rows.
    usr::post_message(w, kMessageInsertRow, 0, 0);
    usr::post_message(w, kMessageInsertRow, 0, 0);
  } else if (rows > 0) {
    r->stateFlags |= kModeRedrawPending;
  }
  r->stateFlags &= ~kModeClearedAtCreation;
  wheelRemainder = 0;
  return 0;
}

// ---------------------------------------------------------------- the window procedure

LRESULT rpWinProc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  // Answered before the instance lookup, because Windows sends this before WM_CREATE. The zero
  // minimum lets the report be smaller than the system's usual smallest window.
  if (message == kvp::WM_GETMINMAXINFO) {
    if (auto* info = reinterpret_cast<usr::MinMaxInfo*>(lParam)) {
      info->ptMinTrackSize = {0, 0};
      info->ptMaxTrackSize = {32767, 32767};
    }
    return 0;
  }
  RPInstance* r = instance_of(window);
  if (!r) {
    if (message == kvp::WM_CREATE) {
      if (HWND parent = usr::get_parent(window))
        usr::post_message(parent, kMessageParentChanged, reinterpret_cast<WPARAM>(window), 0);
      RPRowpaneCtrl* control = RPRowpaneCtrl::Create();
      // Without memory for the control the window is still created, but it has no report.
      if (!control) return 0;
      return control->OnCreate(window, reinterpret_cast<const usr::CreateStruct*>(lParam));
    }
    if (message == kvp::WM_NCDESTROY) {
      // A creation that failed after the property was set.
      if (auto* control = static_cast<RPRowpaneCtrl*>(usr::remove_prop(window, kControlProperty))) delete control;
    }
    return usr::def_window_proc(window, message, wParam, lParam);
  }
  // A datastore has no visible surface, so ordinary window messages get default processing.
  // Numbers from 1024 up, the private requests, still reach the control, as do WM_DESTROY and
  // WM_SIZE.
  if ((r->style & RP_CSTYLE_DATASTORE) && message < 1024 && message != kvp::WM_DESTROY && message != kvp::WM_SIZE)
    return usr::def_window_proc(window, message, wParam, lParam);
  LRESULT result = 0;
  // The guarded function answers 32 bits, while a message answer can be as wide as a pointer, so
  // the answer travels through the captured result.
  const std::int32_t guarded = rpArmed(r, [&]() -> std::int32_t {
    if (message == kvp::WM_NCHITTEST) {
      // The owner is asked first; 0 leaves the hit test to Windows.
      const std::int32_t answer = notify(r, kNotifyHitTest);
      result = answer ? answer : usr::def_window_proc(window, message, wParam, lParam);
      return 0;
    }
    auto* control = static_cast<RPRowpaneCtrl*>(static_cast<IRPRowpaneCtrl*>(r->control));
    result = control ? control->HandleMessage(message, wParam, lParam)
                     : usr::def_window_proc(window, message, wParam, lParam);
    return 0;
  });
  // A negative value means the guarded work was broken off, and the caller gets -1 instead of a
  // half-made answer.
  return guarded < 0 ? -1 : result;
}

// Answers 0 when the window has no control; otherwise it passes on what Paint gave.
std::int32_t rpPaintDC(HWND window, kvp::HDC dc, const kvp::gdi::Rect* rect) {
  RPRowpaneCtrl* control = nullptr;
  return rpCtrlOfWindow(window, &control) ? control->Paint(dc, rect) : 0;
}

std::int32_t rpCtrlOfWindow(HWND window, RPRowpaneCtrl** out) {
  if (!out) return 0;
  // The output is written in both cases, null included, so a caller need not clear it beforehand.
  RPInstance* r = instance_of(window);
  *out = r && r->control ? static_cast<RPRowpaneCtrl*>(static_cast<IRPRowpaneCtrl*>(r->control)) : nullptr;
  return *out ? 1 : 0;
}

void rpBroadcastToChildren(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  // Returning true keeps the enumeration going. Each child has handled the message before the next
  // one gets it.
  usr::enum_child_windows(window, [&](HWND child) {
    usr::send_message(child, message, wParam, lParam);
    return true;
  });
}

// ---------------------------------------------------------------- messages

LRESULT RPRowpaneCtrl::HandleMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  RPInstance* r = Instance();
  // Kept in a local because handling a message can free this object; after WM_DESTROY, for
  // instance, the window handle is still needed for default processing.
  HWND w = window;
  if (!r) return usr::def_window_proc(w, message, wParam, lParam);
  const bool busy = (r->stateFlags & kModeBusy) != 0;
  // A right-button event for the owner: the handlers fill the arguments
  // (the point, the row and object under it) when they are installed.
  auto mouse_event = [&](std::int16_t code) -> LRESULT {
    // Handlers that leave the event alone lead to a plain notification without the filled
    // arguments.
    const std::intptr_t answer =
        g_handlers->Call(*this, RPCtrlHandler::NotifyMouseButton, code, low_x(lParam), high_y(lParam));
    return answer == RPCtrlHandlers::kNotHandled ? notify(r, code) : answer;
  };
  auto forget_click = [&]() {
    r->view.foundRow = -1;
    r->view.foundObject = nullptr;
  };
  // An OLE object active in place is deactivated before the window closes:
  // 0 when it let go, 1 (keep the window) when it refused.
  auto in_place = [&]() { return (r->oleFlags & RP_OLE_INPLACE_ACTIVE) != 0; };
  auto ole_close = [&]() -> LRESULT {
    // The weak symbol has a null address when the OLE part is not linked; the close then goes
    // ahead as if no object were active.
    if (!in_place() || !rpOleDeactivate) return 0;
    return rpOleDeactivate(w, 0, w) ? 0 : 1;
  };
  // The page view takes the mouse event that selects its pages (1 left
  // down, 2 left up, 3 right down, 4 right up, 5 left and 6 right double
  // click) before the report's own handling.
  auto viewport_click = [&](std::int32_t code) {
    const RPViewport3DRecord* v = rpViewport3D(r);
    if (ViewportActive() && v->numbers[RP_V3D_CURRENT_PAGE_ON_CLICK] == code)
      ViewportClick(low_x(lParam), high_y(lParam));
  };
  auto owner_first = [&](std::int16_t code) -> LRESULT {
    // A nonzero answer means the owner dealt with the event, and Windows does not act on it.
    const std::int32_t answer = notify(r, code);
    return answer ? answer : usr::def_window_proc(w, message, wParam, lParam);
  };
  switch (message) {
    case kvp::WM_DESTROY: {
      trackingSuspended = 1;
      // The instance frees this object: nothing of it is used afterwards.
      report->Destroy();
      return usr::def_window_proc(w, message, wParam, lParam);
    }
    case kvp::WM_PAINT:
      if (ViewportActive()) return PaintViewport();
      // The window layer tells the overlapping siblings (the engine without
      // the virtual machine has one window more between them).
      if (HWND parent = usr::get_parent(w)) {
#if defined(KV_SECOND_BUILD)
        if (HWND outer = usr::get_parent(parent)) parent = outer;
#endif
        usr::post_message(parent, kMessageParentChanged, reinterpret_cast<WPARAM>(w), 0);
      }
      if (r->stateFlags & kModeRedrawPending) r->stateFlags &= ~kModeRedrawPending;
      if (r->IsProcessing(RP_STYLE_RICHTEXT)) return usr::def_window_proc(w, message, wParam, lParam);
      Paint(nullptr, nullptr);
      return 0;
    case kvp::WM_CLOSE: return busy ? 1 : ole_close();  // never destroys the window
    case kvp::WM_SETTINGCHANGE:
      kvshared_intl();
      return usr::def_window_proc(w, message, wParam, lParam);
    case kvp::WM_QUERYENDSESSION: return busy ? 0 : in_place() ? ole_close() : 1;
    // Claims the background as erased, so Windows does not fill it before each paint, which would
    // flicker.
    case kvp::WM_ERASEBKGND: return 1;
    // 1 + 2 + 4: the control wants the arrow keys, Tab and all other keys, so a surrounding dialog
    // does not use them for navigation.
    case kvp::WM_GETDLGCODE: return 7;
    case kvp::WM_NCLBUTTONDOWN: return owner_first(kNotifyNcLeftButtonDown);
    case kvp::WM_NCLBUTTONDBLCLK: return owner_first(kNotifyNcLeftDoubleClick);
    case kvp::WM_NCRBUTTONDOWN: return owner_first(kNotifyNcRightButtonDown);
    case kvp::WM_MOVE: return Handler(RPCtrlHandler::Move, message, wParam, lParam, lParam, wParam);
    case kvp::WM_SIZE: {
      const LRESULT answer = Handler(RPCtrlHandler::Size, message, wParam, lParam, lParam, wParam);
      // The Size handler may have ended the report, so it is checked before the page view is
      // resized.
      if (ViewportActive() && rpLiveContains(r)) {
        ResizeViewport();
        usr::invalidate_rect(w, nullptr, true);
      }
      return answer;
    }
    case kvp::WM_ACTIVATE:
      if (r->style & (0x10 | 0x40)) return 3;
      if (in_place() && rpOleIPactivate) {
        // Inactive or minimised: the object's frame lets go of its tools.
        const bool away = (wParam & 0xFFFF) == 0 || ((wParam >> 16) & 0xFFFF) != 0;
        rpOleIPactivate(w, away ? 0 : 1);
        // Activating the object runs the object's own code, which may close the report.
        if (!rpLiveContains(r)) return 0;
        notify(r, away ? kNotifyOleWindowInactive : kNotifyOleWindowActive);
        if (!rpLiveContains(r)) return 0;
      }
      return usr::def_window_proc(w, message, wParam, lParam);
    case kMessageOleDeactivateRetry: {
      // A deactivation the object refused, tried once more; the window
      // that waited for it is closed when it let go.
      if (!rpOleDeactivate) return 0;
      const std::int32_t done = rpOleDeactivate(w, 1, nullptr);
      const auto closing = reinterpret_cast<HWND>(lParam);
      if (done == 1 && closing && usr::is_window(closing)) usr::post_message(closing, kvp::WM_CLOSE, 0, 0);
      return 0;
    }
    case kvp::WM_SETFOCUS: return Handler(RPCtrlHandler::SetFocus, message, wParam, lParam, wParam);
    case kvp::WM_KILLFOCUS: return Handler(RPCtrlHandler::KillFocus, message, wParam, lParam, wParam);
    case kvp::WM_ENABLE:
      Handler(RPCtrlHandler::Enable, message, wParam, lParam, wParam);
      return 0;
    case kvp::WM_SETREDRAW: return Handler(RPCtrlHandler::SetRedraw, message, wParam, lParam, wParam);
    case kvp::WM_SHOWWINDOW:
      // On hiding, the editor goes too and the paint objects are released; wParam is nonzero when
      // the window is about to be shown.
      if (!wParam) {
        g_handlers->Call(*this, RPCtrlHandler::HideEditor, 0, 0, 0);
        report->ReleasePaintObjects(0);
      } else {
        r->stateFlags &= ~kModePendingShow;
      }
      return usr::def_window_proc(w, message, wParam, lParam);
    case kvp::WM_CANCELMODE:
      if (r->stateFlags & kModeHoldsCapture) {
        kvp::usr::release_capture();
        r->stateFlags &= ~kModeHoldsCapture;
      }
      return 0;
    case kvp::WM_SETCURSOR:
      // Hit code 1 is the client area. Answering 1 stops Windows from setting its own cursor over
      // the chosen one.
      if ((r->stateFlags & kModeHoldsCapture) || (lParam & 0xFFFF) == 1) {
        kvp::gdi::Point p{};
        usr::get_cursor_pos(&p);
        usr::screen_to_client(w, &p);
        rpSetCursorForPoint(r, p.x, p.y);
        return 1;
      }
      return usr::def_window_proc(w, message, wParam, lParam);
    case kvp::WM_MOUSEACTIVATE: {
      // 3 tells Windows not to activate the window for this click, though the click itself is
      // still delivered.
      if (r->style & (0x10 | 0x40)) return 3;
      const auto hit = static_cast<std::int16_t>(lParam & 0xFFFF);
      // Codes 6 and 7 are the horizontal and vertical scroll bars. Tracking stays suspended
      // through the focus change and default processing below, then resumes.
      if (hit == 6 || hit == 7) trackingSuspended = 1;
      // Posted before the focus moves, while get_focus still names the window that is about to
      // lose it.
      if (HWND focus = usr::get_focus()) usr::post_message(focus, kMessageFocusLeft, 0, 0);
      usr::set_focus(w);
      const LRESULT answer = usr::def_window_proc(w, message, wParam, lParam);
      trackingSuspended = 0;
      return answer;
    }
    case kvp::WM_WINDOWPOSCHANGING:
      // Sent, not posted, so the parent handles it before the new position takes effect.
      if (HWND parent = usr::get_parent(w)) usr::send_message(parent, kMessageParentChanged, reinterpret_cast<WPARAM>(w), 0);
      return 0;
    case kvp::WM_KEYDOWN: {
      // Shift counts 1 and Ctrl 2, so both together give 3.
      const std::int32_t shift = (usr::get_key_state(kvp::VK_SHIFT) < 0 ? 1 : 0) +
                                 (usr::get_key_state(kvp::VK_CONTROL) < 0 ? 2 : 0);
      if (r->eventFlags[0] & kEventKeyDown) {
        // Key and modifiers must be stored before the notification, during which the owner can ask
        // for them.
        lastKey = static_cast<std::int32_t>(wParam);
        lastShift = shift;
        if (notify(r, kNotifyKey) != 0) {
          EndHover();
          return 1;
        }
      }
      // Keys the handlers leave alone move the current cell or scroll.
      std::intptr_t answer = g_handlers->Call(*this, RPCtrlHandler::KeyDown, lParam, static_cast<std::intptr_t>(wParam), 0);
      if (answer == RPCtrlHandlers::kNotHandled) {
        // Navigation also wants Alt, which adds 4: Ctrl with Alt gives 6.
        const std::int32_t modifiers = shift + (usr::get_key_state(kvp::VK_MENU) < 0 ? 4 : 0);
        answer = report->NavigationKey(static_cast<std::uint32_t>(wParam), modifiers)
                     ? 0
                     : usr::def_window_proc(w, message, wParam, lParam);
      }
      // A key can lead to the window being closed, so the handle is tested before painting and
      // before this object is touched.
      if (usr::is_window(w)) {
        usr::update_window(w);
        EndHover();
      }
      return answer;
    }
    case kvp::WM_CHAR: {
      const LRESULT answer = Handler(RPCtrlHandler::Char, message, wParam, lParam, lParam, wParam);
      EndHover();
      return answer;
    }
    case kvp::WM_SYSCHAR: {
      const std::intptr_t taken = g_handlers->Call(*this, RPCtrlHandler::SysChar, wParam, 0, 0);
      LRESULT answer = 0;
      if (taken == RPCtrlHandlers::kNotHandled || taken == 0) {
        // Holds the character just for the length of the notification and is reset to 0 right
        // after it.
        pendingSysChar = static_cast<std::int16_t>(wParam);
        // When the owner takes the key, the next WM_SYSCOMMAND is dropped once.
        if (notify(r, kNotifySysChar) != 0) swallowSysCommand = true;
        else answer = usr::def_window_proc(w, message, wParam, lParam);
        pendingSysChar = 0;
      }
      EndHover();
      return answer;
    }
    case kvp::WM_COMMAND:
      return Handler(RPCtrlHandler::Command, message, wParam, lParam, lParam, wParam & 0xFFFF, (wParam >> 16) & 0xFFFF);
    case 1349: {
      // An access key from outside: the control takes the focus when it matched.
      const std::intptr_t taken = g_handlers->Call(*this, RPCtrlHandler::SysChar, wParam, 0, 0);
      swallowSysCommand = false;
      if (taken == RPCtrlHandlers::kNotHandled) return 0;
      if (taken && usr::is_window(w)) usr::set_focus(w);
      return taken;
    }
    case kvp::WM_SYSCOMMAND:
      // Works once: the flag is cleared as it is used, so later system commands go through.
      if (swallowSysCommand) {
        swallowSysCommand = false;
        return 0;
      }
      return usr::def_window_proc(w, message, wParam, lParam);
    case kvp::WM_TIMER: {
      const auto id = static_cast<std::int64_t>(wParam);
      if (id >= kAttributeTimerBase && id < kAttributeTimerBase + static_cast<std::int64_t>(attributeTimers.size())) {
        // Windows timers repeat until killed, so this makes an attribute timer fire once.
        usr::kill_timer(w, wParam);
        RPAttributeTimer& t = attributeTimers[static_cast<std::size_t>(id - kAttributeTimerBase)];
        t.done[0] = t.done[1] = 1;
        rpEvalObjectAttributes(r, t.object, t.row, 1);
        return 0;
      }
      if (busy) return usr::def_window_proc(w, message, wParam, lParam);
      return Handler(RPCtrlHandler::Timer, message, wParam, lParam, lParam, wParam);
    }
    case kvp::WM_CTLCOLOREDIT:
    case kvp::WM_CTLCOLORLISTBOX:
    case kvp::WM_CTLCOLORSTATIC: {
      const std::intptr_t kind = message == kvp::WM_CTLCOLOREDIT ? 1 : message == kvp::WM_CTLCOLORLISTBOX ? 2 : 6;
      const std::intptr_t answer = g_handlers->Call(*this, RPCtrlHandler::CtlColor, lParam, wParam, kind);
      // 0 means the handler offered no brush, so the system's default colours apply.
      return answer == 0 || answer == RPCtrlHandlers::kNotHandled ? usr::def_window_proc(w, message, wParam, lParam)
                                                                  : answer;
    }
    case kvp::WM_MOUSEMOVE: {
      if (ViewportActive() && rpViewport3D(r)->numbers[RP_V3D_REFRESH_ON_MOUSEOVER] >= 1)
        ViewportMouseMove(low_x(lParam), high_y(lParam));
      // A header drag of the grid, then the cell selection, follow the mouse.
      RPObjectList* list = rpObjectList(r);
      // While a header drag is running it takes each move for itself; neither the selection nor
      // the handlers see it.
      if (list && list->tracking) {
        report->SpreadSheetClick(low_x(lParam), 0);
        return 0;
      }
      report->SpreadSheetCursorAt(low_x(lParam), high_y(lParam));
      // All three must hold: the left button is down, selecting by mouse is on, and a selection
      // has been started.
      if ((r->optionFlags & kOptionLeftButtonDown) && (r->stateFlags & RP_STATE_SELECTED_MOUSE) && hasSelection)
        SelectionExtend(low_x(lParam), high_y(lParam));
      return Handler(RPCtrlHandler::MouseMove, message, wParam, lParam, lParam, wParam);
    }
    case kvp::WM_LBUTTONDOWN: {
      viewport_click(1);
      r->optionFlags |= kOptionLeftButtonDown;
      // A press the grid takes for a header drag goes no further, so it neither starts a selection
      // nor reaches the handler.
      if (report->SpreadSheetPress(low_x(lParam), high_y(lParam))) return 0;
      // 0x4 is the Shift key and kMK_CONTROL the Ctrl key as reported with the click.
      if (r->stateFlags & RP_STATE_SELECTED_MOUSE)
        SelectionStart(low_x(lParam), high_y(lParam), (wParam & 0x4) != 0, (wParam & kMK_CONTROL) != 0);
      const LRESULT answer =
          Handler(RPCtrlHandler::LButtonDown, message, wParam, lParam, low_x(lParam), high_y(lParam));
      if (usr::is_window(w)) usr::update_window(w);
      EndHover();
      return answer;
    }
    case kvp::WM_LBUTTONUP:
      viewport_click(2);
      // Cleared before the drag test, so that ending a header drag does not leave the button
      // marked as down.
      r->optionFlags &= ~kOptionLeftButtonDown;
      if (RPObjectList* list = rpObjectList(r); list && list->tracking) {
        report->SpreadSheetRelease(low_x(lParam));
        return 0;
      }
      if ((r->stateFlags & RP_STATE_SELECTED_MOUSE) && hasSelection) SelectionEnd();
      return Handler(RPCtrlHandler::LButtonUp, message, wParam, lParam, low_x(lParam), high_y(lParam));
    case kvp::WM_LBUTTONDBLCLK: {
      viewport_click(5);
      const LRESULT answer =
          Handler(RPCtrlHandler::LButtonDblClk, message, wParam, lParam, low_x(lParam), high_y(lParam));
      EndHover();
      return answer;
    }
    case kvp::WM_RBUTTONDOWN:
      viewport_click(3);
      if (r->eventFlags[0] & kEventRightButtonDown) return mouse_event(kNotifyRightButtonDown);
      forget_click();
      return 0;
    case kvp::WM_RBUTTONUP: {
      viewport_click(4);
      const LRESULT answer = (r->eventFlags[0] & kEventRightButtonUp) ? mouse_event(kNotifyRightButtonUp) : 0;
      if (!(r->eventFlags[0] & kEventRightButtonUp)) forget_click();
      // With 0 the message goes to default processing, which is what raises the context menu
      // request.
      return answer ? answer : usr::def_window_proc(w, message, wParam, lParam);
    }
    case kvp::WM_RBUTTONDBLCLK: {
      viewport_click(6);
      const LRESULT answer = (r->eventFlags[0] & kEventRightDoubleClick) ? mouse_event(kNotifyRightDoubleClick) : 0;
      if (!(r->eventFlags[0] & kEventRightDoubleClick)) forget_click();
      if (usr::is_window(w)) EndHover();
      return answer;
    }
    case kvp::WM_THEMECHANGED:
    case kvp::WM_MOUSELEAVE:
      if (!g_themeHook) return usr::def_window_proc(w, message, wParam, lParam);
      g_themeHook(report, w, message);
      return 0;
    case kvp::WM_MBUTTONDOWN: EndHover(); return 0;
    case kvp::WM_MBUTTONUP: return 0;
    case kvp::WM_QUERYNEWPALETTE:
    case kvp::WM_PALETTECHANGED:
      // A palette change this window caused itself is ignored; answering it would set off another
      // change without end.
      if (message == kvp::WM_PALETTECHANGED && reinterpret_cast<HWND>(wParam) == w) return 0;
      return Handler(RPCtrlHandler::PaletteMessage, message, wParam, lParam, message);
    case kvp::WM_PRINTCLIENT: {
      // Marks that painting goes to a foreign dc. It has to be reset on both ways out.
      printingClient = 1;
      const kvp::gdi::Rect all{0, 0, 1024, 1024};
      if (r->IsProcessing(RP_STYLE_RICHTEXT)) {
        printingClient = 0;
        return usr::def_window_proc(w, message, wParam, lParam);
      }
      Paint(reinterpret_cast<kvp::HDC>(wParam), &all);
      printingClient = 0;
      return 0;
    }
    case kvp::WM_MOUSEWHEEL:
      if (r->IsProcessing(3) || r->IsProcessing(6)) return 0;
      return OnMouseWheel(wParam, lParam);
    case kvp::WM_HSCROLL: {
      const auto code = static_cast<std::int32_t>(wParam & 0xFFFF);
      const auto position = static_cast<std::int32_t>((wParam >> 16) & 0xFFFF);
      const HWND bar = reinterpret_cast<HWND>(lParam);
      // Child 2 is the bar of the second pane. The window's own bar arrives with a null handle and
      // counts as pane 0.
      const std::int32_t pane = bar && bar == usr::get_dlg_item(w, 2) ? 1 : 0;
      // Given straight to default processing, so the control's SetRedraw handler does not run.
      // While the thumb is dragged, painting stops during the scroll and one full repaint follows.
      if (code == static_cast<std::int32_t>(kvp::SB_THUMBTRACK)) usr::def_window_proc(w, kvp::WM_SETREDRAW, 0, 0);
      report->OnHScroll(pane, code, position);
      if (code == static_cast<std::int32_t>(kvp::SB_THUMBTRACK)) {
        usr::def_window_proc(w, kvp::WM_SETREDRAW, 1, 0);
        usr::invalidate_rect(w, nullptr, false);
        usr::update_window(w);
      }
      return 0;
    }
    case kvp::WM_VSCROLL:
      report->OnVScroll(static_cast<std::int32_t>(wParam & 0xFFFF), static_cast<std::int32_t>((wParam >> 16) & 0xFFFF));
      return 0;
    case 2062:
      // An overlapping sibling changed: the page view's picture is made
      // again; a translucent background is painted again over it.
      if (ViewportActive()) {
        RefreshViewport();
        usr::invalidate_rect(w, nullptr, false);
      } else if (r->back.transparency > 0) {
        usr::invalidate_rect(w, nullptr, false);
      }
      return 0;
    case 1372:
      // Hold the page view's pages (made now when the settings ask for it).
      if (ViewportActive() && CreateViewportPainter()) viewportPainter->Hold();
      return 0;
    case 1025:
      report->Prepare();
      report->UpdateScrollBars();
      return 0;
    default: break;
  }
  // Set by PrivateMessage. A separate flag is needed because 0 is a valid answer to many private
  // requests.
  bool handled = false;
  const LRESULT answer = PrivateMessage(message, wParam, lParam, &handled);
  return handled ? answer : usr::def_window_proc(w, message, wParam, lParam);
}

LRESULT RPRowpaneCtrl::Handler(RPCtrlHandler handler, std::uint32_t message, WPARAM wParam, LPARAM lParam,
                               std::intptr_t a, std::intptr_t b, std::intptr_t c) {
  const std::intptr_t answer = g_handlers->Call(*this, handler, a, b, c);
  // Just kNotHandled leads to default processing; an answer of 0 from a handler is final.
  return answer == RPCtrlHandlers::kNotHandled ? usr::def_window_proc(window, message, wParam, lParam) : answer;
}

LRESULT RPRowpaneCtrl::OnMouseWheel(WPARAM wParam, LPARAM) {
  RPInstance* r = Instance();
  const std::int32_t lines = shMouseWheelScrollLines();
  // The upper word is signed: 0xFF88 is -120, one notch towards the user.
  const auto delta = static_cast<std::int16_t>((wParam >> 16) & 0xFFFF);
  const bool upward = delta > 0;
  if (wParam & kMK_CONTROL) {
    // Ctrl and the wheel zoom by ten percent a notch.
    const bool preview = (r->stateFlags & RP_STATE_PRINT_PREVIEW) != 0;
    const char16_t* path = preview ? u"rowpane.print.preview.zoom" : u"rowpane.zoom";
    std::int32_t zoom = 100;
    if (char16_t* text = rpDescribeRequest(report, path)) {
      // An empty or unreadable answer counts as 100.
      std::int32_t value = 0;
      const char16_t* c = text;
      // Reads leading digits and stops at the first other character. The bound on value keeps the
      // number below a million, so it cannot overflow.
      for (; *c >= u'0' && *c <= u'9' && value < 100000; ++c) value = value * 10 + (*c - u'0');
      if (c != text) zoom = value;
      kvstg_fee(r->storage, text);
    }
    // One message changes the zoom by ten whatever the size of the delta: from 100 to 110 or to
    // 90.
    zoom += upward ? 10 : -10;
    const std::string request =
        std::string(preview ? "rowpane.print.preview.zoom=" : "rowpane.zoom=") + std::to_string(zoom);
    const std::u16string wide(request.begin(), request.end());
    // Read before the zoom changes, because the new layout may move it. The scroll below counts
    // from 1, so first row 9 is restored as row 10.
    const std::int32_t first = r->dataTable ? r->dataTable->firstPageRow : 0;
    if (char16_t* error = rpModifyApply(report, wide.c_str())) kvstg_fee(r->storage, error);
    SendMessage(1315, 0, first + 1);
    return 0;
  }
  // Fine wheels send parts of a notch, and the rest is carried over. Three upward deltas of 50 add
  // up to 50, 100 and 150: the third makes one step and leaves 30.
  std::int32_t units = wheelRemainder + delta;
  units = std::abs(units);
  // A negative line count is the system setting for scrolling a page per notch. A count of 0 sends
  // no line scrolls at all.
  const bool pageMode = lines < 0;
  const std::int32_t steps = units / kWheelNotch;
  for (std::int32_t i = 0; i < steps; ++i) {
    if (pageMode) {
      usr::send_message(window, kvp::WM_VSCROLL, upward ? kvp::SB_PAGEUP : kvp::SB_PAGEDOWN, 0);
      continue;
    }
    // With three lines a notch, the window scrolls three times with painting off and is painted
    // once.
    usr::send_message(window, kvp::WM_SETREDRAW, 0, 0);
    for (std::int32_t l = 0; l < lines; ++l)
      usr::send_message(window, kvp::WM_VSCROLL, upward ? kvp::SB_LINEUP : kvp::SB_LINEDOWN, 0);
    usr::send_message(window, kvp::WM_SETREDRAW, 1, 0);
    usr::invalidate_rect(window, nullptr, false);
    usr::update_window(window);
  }
  const std::int32_t left = units % kWheelNotch;
  wheelRemainder = static_cast<std::int16_t>(upward ? left : -left);
  return 0;
}

// Answers the numbered requests a host sends to the window. The message counts as handled unless
// the default case clears the flag, so a new case need not set it.
LRESULT RPRowpaneCtrl::PrivateMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam, bool* handled) {
  RPInstance* r = Instance();
  RPRowpane* p = report;
  *handled = true;
  // row and text are two readings of the same lParam; which one holds depends on the message.
  const auto row = static_cast<std::int32_t>(lParam);
  const auto text = reinterpret_cast<const char16_t*>(lParam);
  switch (message) {
    case 1302:
      p->EditorSetText();
      // Cleared after the text is set, so that setting it does not leave the editor marked as
      // changed.
      r->stateFlags &= ~kModeEditChanged;
      return 0;
    case 1304: return p->Update(static_cast<std::int32_t>(wParam), row);
    case 1306: return p->Retrieve(reinterpret_cast<RPRetrieveArgs*>(wParam), row);
    case 1307: return p->DeleteRow(row, 0);
    case 1308: return p->Sort();
    case 1309: return p->SetSort(text);
    case 1310: return p->Filter();
    case 1311: return p->SetFilter(text);
    case 1312: return p->InsertRow(row, 0, 0);
    case 1313: return p->GetCurrentRow();
    case 1314: return p->GetCurrentColumn();
    case 1315: return p->ScrollToRow(row);
    case 1316:
    case 1317:
    case 1318:
    case 1319:
    case 1324:
    case 1326: return p->ScrollByCommand(static_cast<std::int32_t>(message));
    case 1325:
    case 1327:
    case 1348: return p->HandleScrollMessage(message, row);
    case 1320: return p->RowCount();
    case 1321: return p->DeletedCount();
    case 1322: return p->FilteredCount();
    case 1323: return p->ModifiedCount();
    case 1328: return p->ImportData(static_cast<std::int32_t>(wParam), reinterpret_cast<void*>(lParam));
    case 1329: return p->Reset();
    case 1359: return p->ImportStringIfAllowed(reinterpret_cast<void*>(lParam));
    case 1330: return p->SetColumnTabOrder(static_cast<std::int32_t>(wParam), row, nullptr);
    // The cast keeps the lower 16 bits with their sign, so -1 stays -1; the same is done for the
    // other requests cast this way.
    case 1333: return static_cast<std::int16_t>(p->SelectRow(row, static_cast<std::int32_t>(wParam), 1));
    case 1334: return p->GetSelectedRow(row);
    case 1335: return p->GetClickedColumn();
    case 1336: return p->GetClickedRow();
    case 1337: return p->IsSelected(row);
    case 1339: return p->GetSQLSelect(reinterpret_cast<char16_t**>(lParam));
    case 1340: return p->instance ? -1 : -5;
    case 1341: return p->SetSQLSelect(text);
    case 1342: return p->ReselectRow(row);
    case 1343: return static_cast<std::int16_t>(p->GetBorderStyle(static_cast<std::int16_t>(wParam)));
    case 1344: return static_cast<std::int16_t>(p->SetBorderStyle(static_cast<std::int32_t>(wParam), row));
    case 1345:
      return static_cast<std::int16_t>(p->SetRowFocusIndicator(row, static_cast<std::intptr_t>(wParam), nullptr));
    case 1350:
      // Resets the connection just when the transaction passed in is the one the table is using.
      if (r->dataTable && reinterpret_cast<void*>(lParam) == r->dataTable->transaction) p->ResetTransObject();
      return 0;
    case 1303: {
      auto* dc = reinterpret_cast<kvp::HDC>(lParam);
      // Bit 16 asks for the print dialog and bit 1 is passed on as a flag: 17 sets both.
      return (wParam & 16) ? p->PrintWithDialog(static_cast<std::int32_t>(wParam & 1), dc)
                           : p->Print(static_cast<std::int32_t>(wParam & 1), dc);
    }
    case 1366: {
      if (rpIsNestedInstance(r)) return -1;
      std::int32_t result = 0;
      // Anything but 1 from the dialog counts as cancelled, prints nothing and leaves the result
      // at 0.
      if (PrintDialog(0) == 1)
        result = p->PrintJob(static_cast<std::int32_t>(wParam), reinterpret_cast<kvp::HDC>(lParam), 0);
      // Callers learn the job's result just for rich text reports; for the others the answer is 0
      // either way.
      return r->IsProcessing(RP_STYLE_RICHTEXT) ? result : 0;
    }
    case 1351: return p->PrintCancel();
    case 1352:
      // A blob cell's object saved itself.
      if (const RPBlobCellOps* ops = rpBlobCellOps(RP_GOB_TABLEBLOB); ops && ops->saved)
        ops->saved(r, reinterpret_cast<void*>(lParam));
      return 0;
    case 1353: return reinterpret_cast<LRESULT>(p->GetCurrentObjectHandle());
    case 1354: return reinterpret_cast<LRESULT>(p->FindGraphByName(text));
    case 1357: return r->dataTable ? r->dataTable->tabObjectCount : 0;
    case 1358: return r->dataTable ? static_cast<std::int32_t>(r->dataTable->flags) : 0;
    case 1305: {
      // A nonzero lParam points to the caller's own save-as block, which is used as it stands.
      if (lParam) return p->SaveAs(reinterpret_cast<void*>(lParam));
      // A save-as block with an empty file name, the type given and 8 as
      // its options word.
      RPSaveAsBlock block{};
      block.type = static_cast<std::int32_t>(wParam);
      block.options = 8;
      return p->SaveAs(&block);
    }
    case 1362: return RunTestCommand(static_cast<std::int32_t>(wParam));
    case 1363:
      r->hostCallback[0] = reinterpret_cast<RPHostCallback>(lParam);
      return 0;
    case 1364: {
      // The message text, cut to fit: never a unit past the buffer.
      auto* buffer = reinterpret_cast<char16_t*>(lParam);
      const auto length = static_cast<std::int32_t>(wParam);
      const char16_t* message16 = r->dataTable ? r->dataTable->lastDbMessage : nullptr;
      // The buffer is left untouched when there is no message, so a caller should clear it
      // beforehand.
      if (buffer && length > 0 && message16) {
        const std::u16string m(message16);
        // One unit is kept for the terminator: with a buffer of 10 and a message of 25 units, 9
        // are copied. The zero fill before the copy supplies the end mark.
        const std::size_t n = std::min<std::size_t>(m.size(), static_cast<std::size_t>(length - 1));
        std::fill_n(buffer, length, u'\0');
        std::copy_n(m.data(), n, buffer);
      }
      // The answer is the current row counted from 1, whatever happened to the text; 0 means no
      // current row or no table.
      return (r->dataTable ? std::max(r->dataTable->currentRow, -1) : -1) + 1;
    }
    case 1365: return (r->style & RP_CSTYLE_CHILD) ? 1 : 0;
    default: *handled = false; return 0;
  }
}
