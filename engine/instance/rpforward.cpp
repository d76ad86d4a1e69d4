// The report's forwarders to its paint and editor services, painting with
// a given paint context, the printing scale, and measuring text.
#include <algorithm>
#include <string>

#include "base/contracts/rpimportrequest.h"
#include "base/memory/kvstg.h"
#include "base/runtime_env/runtime_env.h"
#include "base/seams/seams.h"
#include "engine/data/retrieve/rpblobio.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpservices.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpctrlif.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpserviceif.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace {

// Longest text, in UTF-16 units, from which MeasureTextLines takes the mnemonics out. A text of
// 255 units is still stripped; one of 256 is measured with its "&" signs counted.
constexpr std::int32_t kMnemonicLimit = 255;

// Takes a length instead of relying on a terminator, so that one line in the middle of a longer
// text can be measured in place. A failed measurement gives 0 by 0, which the callers use like any
// other size.
kvp::gdi::Size extent(kvp::HDC dc, const char16_t* text, std::size_t length) {
  kvp::gdi::Size size{};
  if (!kvp::gdi::get_text_extent_point32(dc, text, static_cast<int>(length), &size)) size = {};
  return size;
}

// The text as shown with mnemonics: every single "&" gone, "&&" one "&".
std::u16string without_mnemonics(const char16_t* text) {
  // Traced for "Save && E&xit": the pair gives one "&", the single sign before "x" is dropped, and
  // the result is "Save & Exit".
  std::u16string out;
  for (const char16_t* p = text; *p; ++p) {
    if (*p == u'&') {
      // Reading p[1] stays inside the text, because *p is "&" and so at worst p[1] is the
      // terminator. An "&" at the very end is therefore treated as a single one and dropped.
      if (p[1] == u'&') {
        out += u'&';
        // Steps over the second sign of the pair, so that it can't begin another pair: "&&&x"
        // gives "&x", the third "&" being a single one.
        ++p;
      }
      continue;
    }
    out += *p;
  }
  return out;
}

}  // namespace

// The lookup behind the paint forwarders below. A null report, an empty slot and a service without
// this interface all give null, so one null test covers the three cases. The forwarders look the
// service up on each call and keep no pointer to it.
IRPPaintService* rpPaintService(const RPRowpane* report) {
  return report ? dynamic_cast<IRPPaintService*>(report->Service(RPServiceSlot::PaintService)) : nullptr;
}

// The cell editor's interface is looked for in the EditStyle2 slot. The column edit styles are a
// different interface, which edit_styles further down finds through rpFindService.
IRPEditorService* rpEditorService(const RPRowpane* report) {
  return report ? dynamic_cast<IRPEditorService*>(report->Service(RPServiceSlot::EditStyle2)) : nullptr;
}

IRPPrinterService* rpPrinterService(const RPRowpane* report) {
  return report ? dynamic_cast<IRPPrinterService*>(report->Service(RPServiceSlot::PrintContext)) : nullptr;
}

IRPScrollerService* rpScrollerService(const RPRowpane* report) {
  return report ? dynamic_cast<IRPScrollerService*>(report->Service(RPServiceSlot::Service4)) : nullptr;
}

IRPGridService* rpGridService(const RPRowpane* report) {
  return report ? dynamic_cast<IRPGridService*>(report->Service(RPServiceSlot::Service7)) : nullptr;
}

namespace {
// One runner for the whole process, not one per report; the report is handed to it as an argument
// on each call.
RPLayoutRunner g_layout = nullptr;
KV_SEAM_REGISTER_ONE(g_layoutRunnerRegistration, "rpSetLayoutRunner", "layoutRunner", g_layout == nullptr,
                     KV_SEAM_STANDIN("none is installed"));
}  // namespace

// The previous runner is given back so that a caller can install its own for a while and then
// restore the former one. Null is accepted and takes the runner out again.
RPLayoutRunner rpSetLayoutRunner(RPLayoutRunner runner) {
  RPLayoutRunner previous = g_layout;
  g_layout = runner;
  return previous;
}

// Answers -1 when no runner is installed, and otherwise whatever the runner answers.
std::int32_t RPRowpane::RunLayout(std::int32_t first, std::int32_t second) {
  return g_layout ? g_layout(this, first, second) : -1;
}

// ---------------------------------------------------------------- printer, scroller, grid

std::int32_t RPRowpane::PrintJob(std::int32_t showCancel, kvp::HDC outside, std::int32_t dialog) {
  // A missing service gives -1 here, but Print and PrintWithDialog test for the service first and
  // answer 0 in that case. A direct caller of PrintJob therefore sees a different code for the
  // same condition.
  IRPPrinterService* s = rpPrinterService(this);
  return s ? s->PrintJob(showCancel, outside, dialog) : -1;
}
namespace {
// Used by PrintWithDialog alone, for a datastore that has no window of its own.
RPProxyPrinter g_proxyPrinter = nullptr;
KV_SEAM_REGISTER_ONE(g_proxyPrinterRegistration, "rpSetProxyPrinter", "proxyPrinter", g_proxyPrinter == nullptr,
                     KV_SEAM_STANDIN("none is installed"));
}  // namespace

RPProxyPrinter rpSetProxyPrinter(RPProxyPrinter printer) {
  RPProxyPrinter previous = g_proxyPrinter;
  g_proxyPrinter = printer;
  return previous;
}

// Prints without the dialog (last argument 0). The answer is -1 for a report with no instance or
// with a nested one, 0 when there is no printer service, and otherwise the result of PrintJob.
std::int32_t RPRowpane::Print(std::int32_t showCancel, kvp::HDC outside) {
  if (!instance || rpIsNestedInstance(instance)) return -1;
  if (!rpPrinterService(this)) return 0;
  return PrintJob(showCancel, outside, 0);
}

std::int32_t RPRowpane::PrintWithDialog(std::int32_t showCancel, kvp::HDC outside) {
  if (!instance || rpIsNestedInstance(instance)) return -1;
  // Tested before the printer service is looked for, so a windowless datastore can print through
  // the proxy even if it has no such service. A datastore that does have a window takes the
  // ordinary path below.
  if ((instance->style & RP_CSTYLE_DATASTORE) && !instance->window)
    return g_proxyPrinter ? g_proxyPrinter(this, showCancel, outside) : -1;
  if (!rpPrinterService(this)) return 0;
  return PrintJob(showCancel, outside, 1);
}

std::int32_t RPRowpane::PrintCancel() {
  IRPPrinterService* s = rpPrinterService(this);
  return s ? s->PrintCancel() : -1;
}
// Like the other scroller forwarders that give a value, this answers 0 without a service. A caller
// can't tell that 0 from a 0 the service itself returned.
std::int32_t RPRowpane::ScrollToRow(std::int32_t row) {
  IRPScrollerService* s = rpScrollerService(this);
  return s ? s->ScrollToRow(row) : 0;
}
std::int32_t RPRowpane::ScrollByCommand(std::int32_t command) {
  IRPScrollerService* s = rpScrollerService(this);
  return s ? s->ScrollByCommand(command) : 0;
}
void RPRowpane::UpdateScrollBars() {
  if (IRPScrollerService* s = rpScrollerService(this)) s->UpdateScrollBars();
}
std::int32_t RPRowpane::HandleScrollMessage(std::uint32_t message, std::int32_t argument) {
  IRPScrollerService* s = rpScrollerService(this);
  return s ? s->HandleScrollMessage(message, argument) : 0;
}
std::int32_t RPRowpane::NavigationKey(std::uint32_t key, std::int32_t modifiers) {
  IRPScrollerService* s = rpScrollerService(this);
  return s ? s->NavigationKey(key, modifiers) : 0;
}
std::int32_t RPRowpane::SpreadSheetIsGrid() {
  IRPGridService* s = rpGridService(this);
  return s ? s->IsGrid() : 0;
}

// ---------------------------------------------------------------- paint service

std::int32_t RPRowpane::PaintWithContext(RPPaintContext* context) {
  // Paints by sending the paint service's visitor through the report. Neither GetVisitor nor
  // Accept takes the context as an argument, so it has to be set in the service before the visit
  // starts.
  IRPPaintService* s = rpPaintService(this);
  if (!s) return 0;
  RPPaintContext* previous = s->SetPaintContext(context);
  const std::int32_t result = Accept(s->GetVisitor());
  // Puts back the context that was in place before, so that a paint started in the middle of
  // another one leaves the outer paint with its own context.
  s->SetPaintContext(previous);
  return result;
}

void RPRowpane::DrawRowFocusIndicator(RPPaintContext* context) {
  if (IRPPaintService* s = rpPaintService(this)) {
    s->SetPaintContext(context);
    s->DrawRowFocusIndicator();
  }
}

// Fills one rectangle with a plain colour through the service's SetBackground. The dc is not
// passed on, and the answer is 0 whether or not anything was drawn.
std::int32_t RPRowpane::PaintBackground(kvp::HDC dc, std::int32_t color, const kvp::gdi::Rect* rect) {
  IRPPaintService* s = rpPaintService(this);
  if (!s || !instance) return 0;
  (void)dc;
  RPBackgroundBlock background{};
  background.color = color;
  // Stands in for a null rect: the whole client area, from 0,0 to the client width and height. It
  // is a named local because SetBackground takes a pointer, which must stay valid during the call.
  const kvp::gdi::Rect whole{0, 0, rpClientWidth(instance), rpClientHeight(instance)};
  s->SetBackground(&background, nullptr, rect ? rect : &whole, 0.0, 0.0, 0.0);
  return 0;
}

void RPRowpane::ReleasePaintObjects(std::int32_t keepScreenFonts) {
  if (IRPPaintService* s = rpPaintService(this)) s->ReleasePaintObjects(keepScreenFonts);
}
void RPRowpane::SelectObjectFont(RPFontRecord* font, RPPaintContext* context, std::int32_t measure,
                                 std::int32_t force) {
  if (IRPPaintService* s = rpPaintService(this)) s->SelectFont(font, context, measure, force);
}
// Without a service the answer is 0 and out is left as the caller had it, so the result has to be
// checked before the font description is used.
std::int32_t RPRowpane::MakeLogFont(RPFontRecord* font, kvp::gdi::LogFont* out, kvp::HDC dc) {
  IRPPaintService* s = rpPaintService(this);
  return s ? s->BuildLogFont(font, out, dc) : 0;
}
void RPRowpane::SetObjectTextColor(std::int32_t color, RPPaintContext* context) {
  if (IRPPaintService* s = rpPaintService(this)) s->SelectTextColor(color, context);
}
std::int32_t RPRowpane::CheckBoxClick(std::int32_t x, std::int32_t y) {
  IRPPaintService* s = rpPaintService(this);
  return s ? s->CheckBoxClick(x, y) : 0;
}
// The rectangle is not written when there is no service. The same goes for GetDropDownEditRect,
// GetRadioButtonTextRect, GetBorderRect and GetBorderSize.
std::int32_t RPRowpane::GetCheckBoxTextRect(std::int32_t row, std::int32_t column, kvp::gdi::Rect* out) {
  IRPPaintService* s = rpPaintService(this);
  return s ? s->GetCheckBoxTextRect(row, column, out) : 0;
}
std::int32_t RPRowpane::InvalidateCheckBox(const kvp::gdi::Rect* item, RPGob* column, std::int32_t withText) {
  IRPPaintService* s = rpPaintService(this);
  return s ? s->InvalidateCheckBox(item, column, withText) : 0;
}
// Ends in the service's DropDownButtonClick, so it is not to be taken for a mere test of the
// position.
std::int32_t RPRowpane::DropDownButtonHitTest(std::int32_t x, std::int32_t y) {
  IRPPaintService* s = rpPaintService(this);
  return s ? s->DropDownButtonClick(x, y) : 0;
}
std::int32_t RPRowpane::GetDropDownEditRect(std::int32_t row, std::int32_t column, kvp::gdi::Rect* out,
                                            std::int32_t minimumHeight) {
  IRPPaintService* s = rpPaintService(this);
  return s ? s->GetDropDownEditRect(row, column, out, minimumHeight) : 0;
}
std::int32_t RPRowpane::InvalidateControlRect(const kvp::gdi::Rect* rect, std::int32_t erase) {
  IRPPaintService* s = rpPaintService(this);
  return s ? s->InvalidateControlRect(rect, erase) : 0;
}
std::int32_t RPRowpane::MoveDropDownList(std::int32_t style, const kvp::gdi::Rect* item, std::int32_t listHeight,
                                         std::int32_t minimumHeight) {
  IRPPaintService* s = rpPaintService(this);
  return s ? s->MoveDropDownList(style, item, listHeight, minimumHeight) : 0;
}
// The order of arguments changes on the way: the code comes first here and last in
// ShowDropDownList.
std::int32_t RPRowpane::OpenCloseDropDown(std::int32_t code, void* popup, void* edit) {
  IRPPaintService* s = rpPaintService(this);
  return s ? s->ShowDropDownList(popup, edit, code) : 0;
}
std::int32_t RPRowpane::RepositionDropDownList(std::int32_t minimumHeight) {
  IRPPaintService* s = rpPaintService(this);
  return s ? s->RepositionDropDownList(minimumHeight) : 0;
}
std::int32_t RPRowpane::RadioButtonClick(std::int32_t x, std::int32_t y) {
  IRPPaintService* s = rpPaintService(this);
  return s ? s->RadioButtonClick(x, y) : 0;
}
std::int32_t RPRowpane::GetRadioButtonTextRect(std::int32_t row, std::int32_t column, kvp::gdi::Rect* out) {
  IRPPaintService* s = rpPaintService(this);
  return s ? s->GetRadioButtonTextRect(row, column, out) : 0;
}
std::int32_t RPRowpane::InvalidateRadioButtons(const kvp::gdi::Rect* item, RPGob* column, std::int32_t withText) {
  IRPPaintService* s = rpPaintService(this);
  return s ? s->InvalidateRadioButtons(item, column, withText) : 0;
}
void RPRowpane::DrawBorder(RPPaintContext* context, RPGob* object, const kvp::gdi::Rect* rect, std::int32_t style,
                           const kvp::gdi::Rect* excluded) {
  if (IRPPaintService* s = rpPaintService(this)) s->DrawBorder(context, object, rect, style, excluded);
}
// Reaches the service's DrawBevel. Four colours are expected, but the array parameter is only a
// pointer, so the compiler doesn't check the count.
void RPRowpane::FillGradient(kvp::HDC dc, std::int32_t step, const kvp::gdi::Rect* outer,
                             const kvp::gdi::Rect* inner, const kvp::gdi::Rect* excluded,
                             const std::int32_t colors[4]) {
  if (IRPPaintService* s = rpPaintService(this)) s->DrawBevel(dc, step, outer, inner, excluded, colors);
}
std::int32_t RPRowpane::GetBorderRect(std::int32_t style, const kvp::gdi::Rect* in, kvp::gdi::Rect* out) {
  IRPPaintService* s = rpPaintService(this);
  return s ? s->InflateByBorder(style, in, out) : 0;
}
std::int32_t RPRowpane::GetBorderSize(std::int32_t style, kvp::gdi::Rect* out, kvp::gdi::Size* size) {
  IRPPaintService* s = rpPaintService(this);
  return s ? s->GetBorderThickness(style, out, size) : 0;
}

// ---------------------------------------------------------------- editor service

void RPRowpane::EditorMoveToCell(std::int32_t row, std::int32_t entry, std::int32_t flag) {
  // Moves the editor to another cell in three steps: a text still pending for the old cell is
  // thrown away, the service moves, and the window is marked for redrawing. Without an editor
  // service none of this happens, and the pending text is kept.
  IRPEditorService* s = rpEditorService(this);
  if (!s) return;
  // A script's text that was never accepted stays with the cell it was for.
  if (instance && instance->pendingEditText) {
    // Has to come before MoveToCell, otherwise the text would still be pending while the editor is
    // already at the new cell. The text is given back to the instance's own storage.
    kvstg_fee(instance->storage, instance->pendingEditText);
    // Cleared at once, since the null test above is what keeps a second move from freeing the same
    // text again.
    instance->pendingEditText = nullptr;
  }
  s->MoveToCell(row, entry, flag);
  // A null rectangle stands for the whole client area, and true asks for the background to be
  // erased as well. An instance without a window, such as a datastore, has nothing to redraw.
  if (instance && instance->window) kvp::usr::invalidate_rect(static_cast<kvp::HWND>(instance->window), nullptr, true);
}

void RPRowpane::EditorSetText() {
  if (IRPEditorService* s = rpEditorService(this)) s->SetText();
}

// ---------------------------------------------------------------- bands, scale, text

void RPRowpane::ResetBands() {
  // Makes the objects of the report's bands drop their attributes, through InvalidateAttributes. A
  // missing band counts as an empty one, so the calls below need no null tests of their own.
  auto reset = [](RPBand* band) {
    for (RPGob* o = band ? band->first : nullptr; o; o = o->next) o->InvalidateAttributes();
  };
  // Headers form a chain and are walked one by one, while detail, summary and footer are single
  // bands. The bands of the groups hang on the groups, not on this chain, and get their own loop
  // below.
  for (RPBand* b = firstHeader; b; b = b->next) reset(b);
  reset(detail);
  reset(summary);
  reset(footer);
  for (RPGroup* g = firstGroup; g; g = g->next) {
    reset(g->headerBand);
    reset(g->trailerBand);
  }
}

// Factor by which horizontal sizes grow when printing: the first number of the pair over the
// second. With 600 and 96 it is 6.25.
double RPRowpane::HorizontalPrintScale() const {
  // Outside printing the scale is 1.0, which leaves sizes as they are. The same answer covers a
  // second number of 0, which would otherwise be a division by zero.
  if (!instance || !(instance->stateFlags & RP_STATE_PRINTING) || instance->printScaleX[1] == 0) return 1.0;
  // The cast comes before the division, so that the fraction is kept: 600 over 96 would be 6 in
  // whole numbers.
  return static_cast<double>(instance->printScaleX[0]) / instance->printScaleX[1];
}

// Same rule as the horizontal scale but with its own pair of numbers, since a device can have
// different resolutions in the two directions.
double RPRowpane::VerticalPrintScale() const {
  if (!instance || !(instance->stateFlags & RP_STATE_PRINTING) || instance->printScaleY[1] == 0) return 1.0;
  return static_cast<double>(instance->printScaleY[0]) / instance->printScaleY[1];
}

// Distance from one line to the next for the font now selected in the dc, so the font must be
// selected beforehand. A tmHeight of 16 with an external leading of 2 gives 18. If the metrics
// can't be read the answer is 0, which a caller must not divide by.
std::int32_t RPRowpane::GetFontLineHeight(kvp::HDC dc) const {
  kvp::gdi::TextMetric tm{};
  if (!kvp::gdi::get_text_metrics(dc, &tm)) return 0;
  return tm.tmHeight + tm.tmExternalLeading;
}

// Measures a text with the font selected in the dc, in one of three ways: line by line if it holds
// a carriage return, without its mnemonic signs if that is asked for and the length allows it, or
// else as it stands. Null and empty texts give 0 by 0. Either output pointer may be null.
void RPRowpane::MeasureTextLines(kvp::HDC dc, const char16_t* text, std::int32_t* width, std::int32_t* height,
                                 std::int32_t mnemonics) const {
  std::int32_t w = 0, h = 0;
  const std::u16string all = text ? std::u16string(text) : std::u16string();
  if (!all.empty()) {
    // Tested first, so a text of several lines is measured with its "&" signs even when mnemonics
    // is set. Only the carriage return separates lines; a line feed after it stays at the start of
    // the next piece and is measured with it.
    if (all.find(u'\r') != std::u16string::npos) {
      std::int32_t lines = 0;
      std::size_t start = 0;
      for (;;) {
        const std::size_t end = all.find(u'\r', start);
        // The last piece has no carriage return after it and runs to the end of the text. In
        // "ab\rabcd" the pieces are 0 to 2 and 3 to 7.
        const std::size_t stop = end == std::u16string::npos ? all.size() : end;
        const kvp::gdi::Size s = extent(dc, all.data() + start, stop - start);
        w = std::max(w, s.cx);
        h = std::max(h, s.cy);
        // Empty pieces count too: "ab\r" is two lines, the second one empty.
        ++lines;
        if (end == std::u16string::npos) break;
        // Goes past the carriage return. If that was the last character, start equals the size of
        // the text, which find accepts, and the next round measures an empty piece and ends the
        // loop.
        start = end + 1;
      }
      // Each line is given the height of the tallest one. Pieces 20 and 45 wide and both 16 high
      // give 45 by 32.
      h *= lines;
    } else if (mnemonics && all.size() > 1 && all.size() <= kMnemonicLimit && all.find(u'&') != std::u16string::npos) {
      // Reached only for a text of 2 to 255 units with an "&" in it. A lone "&" is thus measured
      // as the sign itself and not as an empty text.
      const std::u16string shown = without_mnemonics(all.c_str());
      const kvp::gdi::Size s = extent(dc, shown.data(), shown.size());
      w = s.cx;
      h = s.cy;
    } else {
      const kvp::gdi::Size s = extent(dc, all.data(), all.size());
      w = s.cx;
      h = s.cy;
    }
  }
  // Written on every path, so the caller gets 0 for an empty text and never keeps an old value.
  if (width) *width = w;
  if (height) *height = h;
}

// Mode 1 is MM_TEXT in GDI: one logical unit is one device pixel, and y grows downwards.
void RPRowpane::SetMapModeText(kvp::HDC dc) const { kvp::gdi::set_map_mode(dc, 1); }

// ---------------------------------------------------------------- print proxy

std::intptr_t RPRowpane::ProxyNotify(void* window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                                     void* session, void* object) {
  (void)session;
  (void)object;
  // Hands a notification of a print proxy's window on to the instance the proxy prints for. The
  // owner is read from a property of the proxy's window, and its callback is called with the
  // owner's own window, session and script object. That is why the session and object passed in
  // are not used.
  auto* w = static_cast<kvp::HWND>(window);
  RPInstance* proxy = window && kvp::usr::is_window(w) ? rpInstanceOfWindow(window) : nullptr;
  auto* owner = proxy ? static_cast<RPInstance*>(kvp::usr::get_prop(w, RP_PRINT_PROXY_OWNER)) : nullptr;
  // The property holds a bare pointer that may outlive its instance, so the owner must be found
  // among the live ones before any of its fields is read. The order of the tests matters for that
  // reason. An event that can't be delivered is answered with 0.
  if (!proxy || !owner || !rpLiveContains(owner) || !owner->notifyFunc) return 0;
  // The event's arguments were filled in on the proxy, and the owner's callback is to find them on
  // its own instance.
  std::copy(std::begin(proxy->notifyArgs), std::end(proxy->notifyArgs), std::begin(owner->notifyArgs));
  // Cleared before the call, so that an answer left from an earlier event isn't taken for the
  // answer to this one.
  owner->notifyAnswer = 0;
  const std::intptr_t result =
      owner->notifyFunc(owner->window, message, wParam, lParam, owner->session, owner->scriptObject);
  // The owner's script may have destroyed either instance.
  if (rpLiveContains(owner)) {
    // The script's answer goes back to the proxy, where the sender of the event looks at its own
    // instance. The owner is tested first because its answer is read here, and the proxy because
    // it is written.
    if (rpLiveContains(proxy)) proxy->notifyAnswer = owner->notifyAnswer;
    // The answer belonged to the proxy's event, so nothing of it stays behind on the owner.
    owner->notifyAnswer = 0;
  }
  return result;
}

// ---------------------------------------------------------------- renderer, OLE columns, ink pictures

std::int32_t RPRowpane::SaveAs(void* request) {
  IRPRenderService* s = rpFindService<IRPRenderService>(this);
  return s ? s->SaveAs(request) : -1;
}

// Each refusal has its own code: -14 without an instance, -13 for a crosstab, -1 when no render
// service is found. Any other value comes from the service.
std::int32_t RPRowpane::ImportData(std::int32_t kind, void* data) {
  if (!instance) return -14;
  if (instance->IsProcessing(RP_STYLE_CROSSTAB)) return -13;
  IRPRenderService* s = rpFindService<IRPRenderService>(this);
  return s ? s->Import(kind, data) : -1;
}

// Runs an import only if the request is marked for it or the session allows a user interface. A
// refusal gives 0, and an import that does run gives the codes of ImportData, so a negative value
// means that it was tried.
std::int32_t RPRowpane::ImportStringIfAllowed(void* request) {
  const auto* q = static_cast<const RPImportRequest*>(request);
  if (!q || !instance) return 0;
  constexpr std::uint16_t kMarked = 0xC1;
  // All the bits of the mask must be set, not just one of them: a source kind of 0xC5 passes, 0xC0
  // does not. The cast limits the test to the low 16 bits.
  const bool marked = (static_cast<std::uint16_t>(q->sourceKind) & kMarked) == kMarked;
  ob_this* session = instance->session;
  // An instance without a session counts as allowed. The session is asked only when there is one.
  const bool allowed = !session || !rpEngineServices().SessionNoUserInterface(session);
  // The mark outweighs the session: a marked request is imported even where the session has no
  // user interface.
  return marked || allowed ? ImportData(0, request) : 0;
}

// Activates the OLE object in one cell. It gives -5 without data, -1 for a row outside the primary
// buffer, and -2 for a column that doesn't exist or holds no blob; the rest is decided by whoever
// does the activation.
std::int32_t RPRowpane::OleActivate(std::int32_t row, std::int32_t column, std::int32_t verb) {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return -5;
  RPDataTable* t = r->dataTable;
  // Rows count from 1 here, so the last valid one equals the row count. With an empty buffer every
  // row is refused.
  if (row < 1 || row > t->BufferRowCount(RP_BUFFER_PRIMARY)) return -1;
  if (!t->IsValidColumn(column)) return -2;
  // The column number must have passed IsValidColumn before it is used as an index here.
  if (const std::uint8_t type = t->columns[column].type; type != RP_TYPE_BLOB && type != RP_TYPE_BLOB2) return -2;
  // A column service comes first and its answer is returned unchanged. The cell operations below
  // are used only if the report has no such service.
  if (IRPOleColumnService* s = rpFindService<IRPOleColumnService>(this)) return s->Activate(row, column, verb);
  const RPBlobCellOps* ops = rpBlobCellOps(RP_GOB_TABLEBLOB);
  // These operations count rows from 0, while the service above counts from 1: row 3 is passed as
  // 2. Missing operations and a failed activation both give -1, the same code as a row out of
  // range.
  return ops && ops->activate && ops->activate(r, row - 1, column, verb) ? 1 : -1;
}

namespace {

// An ink-picture column object of the report.
bool is_ink_column(const RPGob* column) {
  // Accepts null and an object without a definition, so the ink methods can pass on whatever
  // column they were given.
  return column && column->definition && column->definition->kind == RP_GOB_INKPIC;
}

}  // namespace

// Gives -1 both when there is no ink service and when the object isn't an ink picture. The three
// save methods below follow the same rule.
std::int32_t RPRowpane::ResetInk(RPGob* column, std::int32_t row) {
  IRPInkService* s = rpFindService<IRPInkService>(this);
  return s && is_ink_column(column) ? s->Reset(column, row) : -1;
}

// A null file name is refused here with -1 and never reaches the service.
std::int32_t RPRowpane::SaveInk(RPGob* column, std::int32_t row, const char16_t* file, std::int32_t format) {
  IRPInkService* s = rpFindService<IRPInkService>(this);
  return s && is_ink_column(column) && file ? s->Save(column, row, file, format) : -1;
}

std::int32_t RPRowpane::SaveInkBlob(RPGob* column, std::int32_t row, void** block) {
  // Cleared before anything is tested, so that the caller finds null and not an old pointer if the
  // call is refused with -1.
  if (block) *block = nullptr;
  IRPInkService* s = rpFindService<IRPInkService>(this);
  return s && is_ink_column(column) && block ? s->SaveBlob(column, row, block) : -1;
}

std::int32_t RPRowpane::SaveInkPicture(RPGob* column, std::int32_t row, const char16_t* file, std::int32_t format) {
  IRPInkService* s = rpFindService<IRPInkService>(this);
  return s && is_ink_column(column) && file ? s->SavePicture(column, row, file, format) : -1;
}

// ---------------------------------------------------------------- editor service: the current cell

std::int32_t RPRowpane::EnterMakesNewLine() {
  IRPEditorService* s = rpEditorService(this);
  return s ? s->EnterMakesNewLine() : 0;
}
void RPRowpane::SetEditorCell(std::int32_t row, std::int32_t entry, std::int32_t notify, std::int32_t rowChange,
                              std::int32_t oldRow, std::int32_t focus) {
  if (IRPEditorService* s = rpEditorService(this)) s->SetCurrentCell(row, entry, notify, rowChange, oldRow, focus);
}
// Null means that there is no editor service, which a caller must keep apart from an empty text.
char16_t* RPRowpane::GetEditorText() {
  IRPEditorService* s = rpEditorService(this);
  return s ? s->GetEditorText() : nullptr;
}
std::int32_t RPRowpane::EditorTextLength() {
  IRPEditorService* s = rpEditorService(this);
  return s ? s->GetTextLength() : 0;
}
void RPRowpane::HideEditor() {
  if (IRPEditorService* s = rpEditorService(this)) s->HideEditor();
}
void RPRowpane::CreateEditor() {
  if (IRPEditorService* s = rpEditorService(this)) s->CreateEditor();
}
void RPRowpane::CreateColumnEditor(RPGob* column, std::int32_t recreate) {
  if (IRPEditorService* s = rpEditorService(this)) s->CreateColumnEditor(column, recreate);
}
void RPRowpane::PlaceEditor(RPPaintContext* context) {
  if (IRPEditorService* s = rpEditorService(this)) s->PlaceEditor(context);
}
// Passes the point to the service's ClickCalendarButton, so this is a click at that place rather
// than a move of the editor.
void RPRowpane::MoveEditorToPoint(std::int32_t x, std::int32_t y) {
  if (IRPEditorService* s = rpEditorService(this)) s->ClickCalendarButton(x, y);
}
void RPRowpane::DrawCellFocus(kvp::HDC dc) {
  if (IRPEditorService* s = rpEditorService(this)) s->DrawCurrentFocusRect(dc);
}
void RPRowpane::EditorSetTextLimit(std::int32_t limit) {
  if (IRPEditorService* s = rpEditorService(this)) s->SetTextLimit(limit);
}
// Calls the service's InvalidateCellFrame for the cell; the text in the editor is not touched from
// here.
void RPRowpane::EditorRefreshCell(std::int32_t row, std::int32_t entry) {
  if (IRPEditorService* s = rpEditorService(this)) s->InvalidateCellFrame(row, entry);
}
void RPRowpane::FillDropDownList(RPCodeTable* table, void* list, std::int32_t entry) {
  if (IRPEditorService* s = rpEditorService(this)) s->FillDropDownList(table, list, entry);
}

// ---------------------------------------------------------------- ink and rich-text editors

void RPRowpane::InkEditSetup(RPGob* column) {
  if (auto* s = rpFindService<IRPInkEditService>(this)) s->InkEditSetup(column);
}
void RPRowpane::InkEditApplyProperties(void* window, RPGob* column) {
  if (auto* s = rpFindService<IRPInkEditService>(this)) s->ApplyInkProperties(window, column);
}

void RPRowpane::RichTextEdit(void* first, void* second) {
  // Comes before the lookup, so a blocked report doesn't get an editor service made for it either.
  if (flags & RP_REPORT_RICHTEXT_BLOCKED) return;
  auto* editor = dynamic_cast<IRPRichTextEditing*>(Service(RPServiceSlot::RichTextEditor));
  // The slot is looked at again without the cast to tell an empty slot from one that holds a
  // service of another type. Only an empty slot is filled; replacing an existing service would
  // lose it.
  if (!editor && !Service(RPServiceSlot::RichTextEditor) && rpObjectHooks().createService) {
    // Made on first use by the layer that has one.
    RPRuntimeService* made = rpObjectHooks().createService(this, RPServiceSlot::RichTextEditor);
    editor = dynamic_cast<IRPRichTextEditing*>(made);
    // Kept in the report's slot, so that the next call finds it and makes no second one. A service
    // without the editing interface is stored nowhere and has to be deleted here; deleting null,
    // if none was made, does nothing.
    if (editor) services[static_cast<int>(RPServiceSlot::RichTextEditor)] = made;
    else delete made;
  }
  if (editor) editor->Edit(first, second);
}

// ---------------------------------------------------------------- column edit styles

namespace {
// Shared by the edit-style forwarders below, each of which has to deal with null itself.
IRPEditStyleService* edit_styles(const RPRowpane* p) { return rpFindService<IRPEditStyleService>(p); }
}  // namespace

// The table to go on with is the one returned. Without a service that is null and not the table
// passed in, so a caller should test the result before it overwrites its only pointer.
RPCodeTable* RPRowpane::GrowCodeTable(RPCodeTable* table, std::int32_t index, const char16_t* text,
                                      std::int32_t side) {
  IRPEditStyleService* s = edit_styles(this);
  return s ? s->SetCodeTablePair(table, index, text, side) : nullptr;
}
// Without a service the text is null and isNull is not written, so the flag means something only
// if the caller set it beforehand.
char16_t* RPRowpane::ChildReportValue(RPGob* column, std::int32_t row, std::int32_t* isNull) {
  IRPEditStyleService* s = edit_styles(this);
  return s ? s->GetDropDownDataText(column, row, isNull) : nullptr;
}
std::int32_t RPRowpane::GetDropDownDisplayText(char16_t* buffer, std::int32_t row, RPGob* column,
                                               std::int32_t format) {
  IRPEditStyleService* s = edit_styles(this);
  return s ? s->GetDropDownDisplayText(buffer, row, column, format) : 0;
}
// What comes back is the answer of the service's FindDropDownRow, not an expression; 0 also stands
// for a missing service.
std::int32_t RPRowpane::BuildFindExpression(const char16_t* value, RPGob* column, std::int32_t side) {
  IRPEditStyleService* s = edit_styles(this);
  return s ? s->FindDropDownRow(value, column, side) : 0;
}
std::int32_t RPRowpane::FilterDropDownList(void* childWindow, const char16_t* typed) {
  IRPEditStyleService* s = edit_styles(this);
  return s ? s->SearchDropDownAsTyped(childWindow, typed) : 0;
}
std::int32_t RPRowpane::FilterDropDownListUpper(void* childWindow, char16_t* text) {
  IRPEditStyleService* s = edit_styles(this);
  return s ? s->FindDropDownPrefix(childWindow, text) : 0;
}
std::int32_t RPRowpane::MatchesKeptName(const char16_t* name) {
  IRPEditStyleService* s = edit_styles(this);
  return s ? s->IsDropDownNamed(name) : 0;
}
void RPRowpane::RetrieveDropDownReports(RPGob* column) {
  if (IRPEditStyleService* s = edit_styles(this)) s->RetrieveDropDownReports(column);
}
// A text the caller gave away is never lost: without a service it comes back
// as not found.
char16_t* RPRowpane::DisplayToDataValue(char16_t* display, std::int32_t column) {
  IRPEditStyleService* s = edit_styles(this);
  return s ? s->DisplayToData(display, column) : display;
}
std::int32_t RPRowpane::FormatColumnValue(char16_t* buffer, std::int32_t row, std::int32_t column) {
  IRPEditStyleService* s = edit_styles(this);
  return s ? s->FormatColumnValue(buffer, row, column) : 0;
}
RPCodeTable* RPRowpane::BuildCodeTable(std::int32_t column) {
  IRPEditStyleService* s = edit_styles(this);
  return s ? s->BuildCodeTable(column) : nullptr;
}
// Follows the same rule as DisplayToDataValue: without a service the caller gets its own text back
// and still has it to look after. Nothing is freed in this method itself.
char16_t* RPRowpane::FreeCodeTableTexts(RPGob* column, char16_t* display) {
  IRPEditStyleService* s = edit_styles(this);
  return s ? s->DropDownDisplayToData(column, display) : display;
}

// ---------------------------------------------------------------- printer, scroller and grid

std::int32_t RPRowpane::PrinterMarginHitTest(std::int32_t x, std::int32_t y, void** cursor) {
  IRPPrinterService* s = rpPrinterService(this);
  return s ? s->MarginHitTest(x, y, cursor) : 0;
}
std::int32_t RPRowpane::PrinterComputeMetrics(kvp::HDC dc) {
  IRPPrinterService* s = rpPrinterService(this);
  return s ? s->ComputeMetrics(dc) : 0;
}
std::int32_t RPRowpane::PrinterSetClip(kvp::HDC dc, const kvp::gdi::Rect* area) {
  IRPPrinterService* s = rpPrinterService(this);
  return s ? s->SetClip(dc, area) : 0;
}
std::int32_t RPRowpane::ScrollPosition() {
  IRPScrollerService* s = rpScrollerService(this);
  return s ? s->ScrollPosition() : 0;
}
std::int32_t RPRowpane::OnHScroll(std::int32_t pane, std::int32_t code, std::int32_t position) {
  IRPScrollerService* s = rpScrollerService(this);
  return s ? s->OnHScroll(pane, code, position) : 0;
}
std::int32_t RPRowpane::OnVScroll(std::int32_t code, std::int32_t position) {
  IRPScrollerService* s = rpScrollerService(this);
  return s ? s->OnVScroll(code, position) : 0;
}
std::int32_t RPRowpane::ScrollTo(std::int32_t code) {
  IRPScrollerService* s = rpScrollerService(this);
  return s ? s->ScrollTo(code) : 0;
}
std::int32_t RPRowpane::SetSplit(std::int32_t position) {
  IRPScrollerService* s = rpScrollerService(this);
  return s ? s->SetSplit(position) : 0;
}
std::int32_t RPRowpane::SpreadSheetColumnAt(std::int32_t x, std::int32_t y) {
  IRPGridService* s = rpGridService(this);
  return s ? s->ColumnAt(x, y) : 0;
}
// Feeds the service's TrackHeaderDrag, with release telling it whether the button was let go. The
// press itself goes through SpreadSheetPress.
std::int32_t RPRowpane::SpreadSheetClick(std::int32_t x, std::int32_t release) {
  IRPGridService* s = rpGridService(this);
  return s ? s->TrackHeaderDrag(x, release) : 0;
}
std::int32_t RPRowpane::SpreadSheetPaint(RPPaintContext* context) {
  IRPGridService* s = rpGridService(this);
  return s ? s->Paint(context) : 0;
}
std::int32_t RPRowpane::LayoutNestedGrid(RPInstance* nested, std::int32_t width) {
  IRPGridService* s = rpGridService(this);
  return s ? s->LayoutNestedGrid(nested, width) : 0;
}
std::intptr_t RPRowpane::SpreadSheetCursorAt(std::int32_t x, std::int32_t y) {
  IRPGridService* s = rpGridService(this);
  return s ? s->CursorAt(x, y) : 0;
}
std::int32_t RPRowpane::SpreadSheetPress(std::int32_t x, std::int32_t y) {
  IRPGridService* s = rpGridService(this);
  return s ? s->HeaderPress(x, y) : 0;
}
std::int32_t RPRowpane::SpreadSheetRelease(std::int32_t x) {
  IRPGridService* s = rpGridService(this);
  return s ? s->HeaderRelease(x) : 0;
}
std::int32_t RPRowpane::SpreadSheetAlignScroll(std::int32_t request, std::int32_t pane, std::int32_t delta) {
  IRPGridService* s = rpGridService(this);
  return s ? s->AlignHorizontalScroll(request, pane, delta) : 0;
}
// The list is handed on as it is. It isn't emptied here, and without a service it keeps what it
// held while the answer is 0.
std::int32_t RPRowpane::SpreadSheetColumnsInRect(const kvp::gdi::Rect& rect, std::vector<RPGob*>* list,
                                                 std::int32_t first, std::int32_t last) {
  IRPGridService* s = rpGridService(this);
  return s ? s->CollectColumnsInRect(rect, list, first, last) : 0;
}
std::int32_t RPRowpane::SpreadSheetGridRight(std::int16_t pane) {
  IRPGridService* s = rpGridService(this);
  return s ? s->GridRight(pane) : 0;
}
// The live engine services ask the same question of the grid after a Modify and take any value
// other than 0 as a yes.
std::int32_t RPRowpane::SpreadSheetColumnVisibility(RPObjectDef* definition) {
  IRPGridService* s = rpGridService(this);
  return s ? s->ColumnVisibilityChanged(definition) : 0;
}

// ---------------------------------------------------------------- control object

namespace {
// The environment code of the shared library in which a report without a
// control window still takes a selection.
constexpr std::uint32_t kSelectionEnvironment = 65538;
// The control is taken for an IRPRowpaneCtrl without a check at run time, so whoever sets the
// instance's control must store exactly that interface. No instance or no control gives null.
IRPRowpaneCtrl* control_of(const RPRowpane* p) {
  return p->instance ? static_cast<IRPRowpaneCtrl*>(p->instance->control) : nullptr;
}
}  // namespace

void RPRowpane::CtrlResetObjectList() {
  if (IRPRowpaneCtrl* c = control_of(this)) c->ClearSelection();
}
void RPRowpane::CtrlSetDCColors(RPPaintContext* context, RPGob* object, std::int32_t row) {
  if (IRPRowpaneCtrl* c = control_of(this)) c->PrepareSelectedItemPaint(context, object, row);
}
std::int32_t RPRowpane::CtrlSetSelection(const char16_t* selection) {
  // With a control its answer counts and the environment is not asked. Without one nothing is
  // selected, and the line below only decides which code the caller sees.
  if (IRPRowpaneCtrl* c = control_of(this)) return c->SetSelection(selection);
  return KV_RT_GetEnvironment() == kSelectionEnvironment ? 1 : 0;
}
char16_t* RPRowpane::CtrlGetSelection() {
  IRPRowpaneCtrl* c = control_of(this);
  return c ? c->GetSelection() : nullptr;
}
char16_t* RPRowpane::CtrlGetSelectedData() {
  IRPRowpaneCtrl* c = control_of(this);
  return c ? c->GetSelectedData() : nullptr;
}

namespace {
// Describe and Modify of the report's selection items reach the control
// object through the forwarders above.
char16_t* selection_text(RPRowpane* report, std::int16_t data) {
  // A data value other than 0 asks for the selected data, 0 for the description of the selection.
  // Null comes back if there is no report or no control.
  if (!report) return nullptr;
  return data ? report->CtrlGetSelectedData() : report->CtrlGetSelection();
}
std::int32_t set_selection(RPRowpane* report, const char16_t* text) {
  return report ? report->CtrlSetSelection(text) : 0;
}
// The variable exists for its initializer: the comma expression sets both hooks while the
// program's static objects are set up, so no installing call is needed. Its value is never read.
[[maybe_unused]] const bool g_selectionHooks =
    (rpObjectHooks().selectionText = selection_text, rpObjectHooks().setSelection = set_selection, true);
}  // namespace

// ---------------------------------------------------------------- graph and OLE objects

std::int32_t RPRowpane::PaintGraph(RPGob* object, kvp::HDC dc, const kvp::gdi::Rect* rect) {
  // The object's class decides here, not its kind: anything without the graph interface gives 0
  // and is not painted.
  auto* graph = dynamic_cast<IRPGraphObject*>(object);
  return graph ? graph->PaintGraph(this, dc, rect) : 0;
}

namespace {

// Calls the operation of every object of a kind that has the interface.
template <class T>
void for_each_object(RPRowpane* report, std::int16_t kind, std::int32_t flag,
                     void (T::*operation)(RPRowpane*, std::int32_t)) {
  // The callback is a plain function with a single context pointer and so can't capture anything.
  // The report, the flag and the operation travel in this struct, which lives on the stack and is
  // valid only during the walk.
  struct Walk {
    RPRowpane* report;
    std::int32_t flag;
    void (T::*operation)(RPRowpane*, std::int32_t);
  } walk{report, flag, operation};
  report->ForEachObjectOfKind(&walk, [](RPGob* o, void* c) -> std::int32_t {
    auto* w = static_cast<Walk*>(c);
    // The kind has already narrowed the choice, but an object of that kind need not have the
    // interface; one that lacks it is passed over.
    if (auto* object = dynamic_cast<T*>(o)) (object->*(w->operation))(w->report, w->flag);
    return 0;
  }, kind);
}

}  // namespace

void RPRowpane::DestroyGraphCaches(std::int32_t flag) {
  for_each_object(this, RP_GOB_GRAPH, flag, &IRPGraphObject::DestroyGraphs);
  // Cleared after the graphs are gone, so that the state no longer claims cached ones. The other
  // state bits stay, and a report without an instance has no state to change.
  if (instance) instance->stateFlags &= ~RP_STATE_GRAPHS_CACHED;
}

std::int32_t RPRowpane::PaintOleObject(RPGob* object, kvp::HDC dc, const kvp::gdi::Rect* rect) {
  auto* ole = dynamic_cast<IRPOleObject*>(object);
  return ole ? ole->PaintOle(this, dc, rect) : 0;
}

// Same walk as for the graphs, but there is no state flag to clear afterwards.
void RPRowpane::DestroyOleControls(std::int32_t flag) {
  for_each_object(this, RP_GOB_OLE, flag, &IRPOleObject::DestroyControls);
}

// An object without the OLE interface is passed over in silence, and with no return value the
// caller can't learn whether anything was saved.
void RPRowpane::SaveOleObject(RPGob* object, std::int32_t flag) {
  if (auto* ole = dynamic_cast<IRPOleObject*>(object)) ole->SaveToFile(this, flag);
}
