// The print job of a report: pages with their copies, ranges, panels and
// newspaper columns, the abort dialog and procedure, the notifications to
// the owner and the screen view restored.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/memory/kvstg.h"
#include "base/print/printers.h"
#include "base/render/winutil.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/control/rppagelayout.h"
#include "engine/control/rppaint.h"
#include "engine/control/rpprinter.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/rpfixedscreen.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpunits.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/util/rplayout.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"
#include "platform/kernel/kernel.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/menu/menu.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

namespace {

// Runs one print job in a single call on the thread of the window. RunJob gets a device context,
// keeps a picture of the control, switches the instance to printer measures, prints copies, pages,
// panels and columns in nested loops, and then puts the screen view back. While it runs,
// pump_messages keeps windows alive, and the dialog and abort procedures talk to the loops only
// through the shared cancel flag of rpPrintState. Paint requests for the window meanwhile go to
// snapshot_painter, which must have been installed by rpInstallPrinterPainter.
constexpr std::uint32_t kEventStart = 8, kEventPage = 9, kEventEnd = 11;
constexpr std::int32_t kAbortText = 147;

std::u16string num(std::int64_t n) { return kvp::text::from_utf8(std::to_string(n)); }

// ---------------------------------------------------------------- the snapshot shown while printing

struct Snapshot {
  // The instance is only the key for the lookup. The bitmap belongs to the entry, so whoever
  // erases the entry deletes the bitmap first.
  RPInstance* instance;
  kvp::HBITMAP bitmap;
  std::int32_t width, height;
};
// Holds at most one entry per instance, since RunJob turns away a report that is already printing.
std::vector<Snapshot> g_snapshots;
// The instances being printed, with the moment their job began.
std::vector<std::pair<const RPInstance*, SHTime>> g_jobStarts;
// The painter that was installed before snapshot_painter; it serves the windows that have no
// picture here.
RPWindowPainter g_nextPainter = nullptr;

// A report window being printed shows the picture taken before the job.
std::int32_t snapshot_painter(RPRowpane* report, kvp::HDC dc, const gdi::Rect* rect) {
  RPInstance* r = report ? report->instance : nullptr;
  auto it = std::find_if(g_snapshots.begin(), g_snapshots.end(), [r](const Snapshot& s) { return s.instance == r; });
  // A null report ends here as well: no entry has a null instance, so the search fails and r is
  // not dereferenced.
  if (it == g_snapshots.end() || !r->window) return g_nextPainter ? g_nextPainter(report, dc, rect) : -1;
  auto* window = static_cast<kvp::HWND>(r->window);
  usr::PaintStruct ps{};
  // Without a context from the caller, the window's own paint cycle is opened here and must be
  // closed below, or the update region would stay invalid.
  const bool began = !dc;
  if (began) dc = usr::begin_paint(window, &ps);
  if (dc) {
    kvp::HDC source = gdi::create_compatible_dc(dc);
    kvp::HGDIOBJ old = gdi::select_object(source, it->bitmap);
    gdi::bit_blt(dc, 0, 0, it->width, it->height, source, 0, 0, kvp::SRCCOPY);
    // The bitmap has to leave the memory context before that context goes, because it is selected
    // again at the next paint and deleted later.
    gdi::select_object(source, old);
    gdi::delete_dc(source);
  }
  if (began) usr::end_paint(window, &ps);
  return 1;
}

// Takes every waiting message of the thread; a quit cancels the job and
// is posted again.
void pump_messages() {
  RPPrintProcessState& state = rpPrintState();
  usr::Message m{};
  // The flag is tested before the queue is touched, so after a cancel the remaining messages stay
  // for the outer message loop.
  while (!state.cancel && usr::peek_message(&m, nullptr, 0, 0, kvp::PM_REMOVE)) {
    if (m.message == kvp::WM_QUIT) {
      state.cancel = 1;
      usr::post_thread_message(kvp::kernel::current_thread_id(), kvp::WM_QUIT, m.wParam, m.lParam);
      break;
    }
    // Keyboard handling such as Tab, Enter and Escape in the dialog happens inside this call; a
    // message it has handled must not be dispatched a second time.
    if (state.abortDialog && usr::is_dialog_message(state.abortDialog, &m)) continue;
    usr::translate_message(&m);
    usr::dispatch_message(&m);
  }
}

// The abort dialog: a centred text (147) and a Cancel button.
std::vector<std::uint8_t> abort_template() {
  // The template leaves out WS_VISIBLE, so the dialog stays hidden until RunJob has set its title.
  // Sizes are in dialog units: the button at 94 with width 32 has its middle at 110, half of the
  // 220.
  usr::DialogTemplate t;
  t.style = kvp::WS_POPUP | kvp::WS_CAPTION | kvp::WS_SYSMENU | kvp::DS_MODALFRAME | kvp::DS_SETFONT;
  t.cx = 220;
  t.cy = 44;
  t.pointSize = 8;
  t.face = u"Tahoma";
  usr::DialogItemTemplate text;
  text.style = kvp::WS_CHILD | kvp::WS_VISIBLE | kvp::SS_CENTER;
  text.x = 55;
  text.y = 6;
  text.cx = 120;
  text.cy = 12;
  text.id = kAbortText;
  text.className = usr::NameOrId{true, 0x0082, {}};
  usr::DialogItemTemplate button;
  button.style = kvp::WS_CHILD | kvp::WS_VISIBLE | kvp::WS_TABSTOP | kvp::BS_DEFPUSHBUTTON;
  button.x = 94;
  button.y = 22;
  button.cx = 32;
  button.cy = 14;
  button.id = kvp::IDCANCEL;
  button.className = usr::NameOrId{true, 0x0080, {}};
  button.title = usr::NameOrId{false, 0, u"Cancel"};
  t.items = {text, button};
  return usr::build_dialog_template(t);
}

// What one job holds outside the instance: let go on every way out, also
// when the owner destroyed the report during a notification.
struct JobResources {
  kvp::HDC dc = nullptr;
  // Only a context made by the job is deleted; one handed in by the caller stays the caller's.
  bool ownDC = false;
  bool documentOpen = false;
  kvp::HWND abortDialog = nullptr;
  RPInstance* snapshotOf = nullptr;
  RPFixedClientScreen* screen = nullptr;
  ~JobResources() {
    delete screen;
    // The Cancel button destroys the window itself, so the handle may be stale by now.
    if (abortDialog && usr::is_window(abortDialog)) usr::destroy_window(abortDialog);
    rpPrintState().abortDialog = nullptr;
    if (ownDC && dc) {
      if (documentOpen) kvp::print::abort_doc(dc);
      kvp::print::delete_printer_dc(dc);
    }
    auto it = std::find_if(g_snapshots.begin(), g_snapshots.end(),
                           [this](const Snapshot& s) { return s.instance == snapshotOf; });
    // After a normal end RunJob has already cleared these fields, and the destructor then finds
    // only the owned context to delete.
    if (snapshotOf && it != g_snapshots.end()) {
      gdi::delete_object(it->bitmap);
      g_snapshots.erase(it);
    }
  }
};

// The view state the job changes.
struct SavedView {
  // Filled before the first change for the printer. The preview member holds just that one flag
  // bit, so it can be ORed back into the state flags.
  RPViewState view;
  RPScrollState scroll;
  std::int32_t layoutHeight;
  std::int32_t firstPageRow, lastPageRow;
  std::int16_t dpiX2, dpiY2;
  std::uint32_t preview;
};

std::int32_t row_top(RPInstance* r, std::int32_t row) {
  const RPRowSlot* s = rpRowSlotAt(r, row);
  return s ? s->top : 0;
}

}  // namespace

// Finds an entry only between the point where RunJob adds it and the point where it erases it;
// otherwise the answer is false and the output stays untouched.
bool rpPrintJobStart(const RPInstance* instance, SHTime* out) {
  for (const auto& [r, started] : g_jobStarts) {
    if (r == instance) {
      *out = started;
      return true;
    }
  }
  return false;
}

RPPrintProcessState& rpPrintState();

std::int32_t RPPrinter::PrintJob(std::int32_t showCancel, kvp::HDC outside, std::int32_t withDialog) {
  RPInstance* r = Instance();
  if (!r) return -1;
  return rpArmed(r, [&] { return RunJob(showCancel, outside, withDialog); });
}

// Answers 0 for a finished job and -1 for a refused, failed or cancelled one; a rich-text control
// gets the context itself as the answer. Three sources feed the job: a caller's context with its
// document handled by the caller, a caller's context continuing a hand-over, where the document is
// opened here, and a context created here.
std::int32_t RPPrinter::RunJob(std::int32_t showCancel, kvp::HDC outside, std::int32_t withDialog) {
  RPInstance* r = Instance();
  RPPrintProcessState& state = rpPrintState();
  const bool continues = (r->stateFlags & RP_STATE_PRINT_CONTINUES) != 0;
  // A report already printing takes no second job (a nested one would
  // leak the first one's snapshot, save the printer's view as the screen's
  // and clear its cancel); neither does one while a hand-over goes on.
  if (r->stateFlags & RP_STATE_PRINTING) return -1;
  if (state.abortDialog && continues) return -1;
  // The flag is shared by all jobs, so it is reset only after the refusals above.
  state.cancel = 0;

  JobResources job;
  bool outsideJob = false;
  int savedOutside = 0;
  void* jobDefaults = nullptr;
  std::size_t defaultsSize = 0;
  if (outside && !continues) {
    outsideJob = true;
    job.dc = outside;
    DropResolved();
    std::u16string driver, device, port;
    {
      char16_t buffer[256] = {};
      char16_t *dr = nullptr, *de = nullptr, *po = nullptr;
      if (PRP_GetPrinterInfoEx(&dr, &de, &po, buffer, 255) && de)
        SetResolved(dr ? dr : u"", de, po ? po : u"");
    }
    std::size_t size = 0;
    void* block = BuildDevMode(0, &jobDefaults, &size);
    defaultsSize = size;
    // The caller's context takes the report's settings only with the override flag. In that case
    // jobDefaults is kept so that undo_outside can bring the earlier settings back; without the
    // flag it is freed at once and undo_outside does nothing.
    if ((r->printFlags & RP_PRINT_OVERRIDEPRINTJOB) && block) kvp::print::reset_dc(outside, block, size);
    if (block) kvstg_fee(r->storage, block);
    if (!(r->printFlags & RP_PRINT_OVERRIDEPRINTJOB) && jobDefaults) {
      kvstg_fee(r->storage, jobDefaults);
      jobDefaults = nullptr;
    }
    DropResolved();
    // A job on the caller's context shows no abort dialog, whatever was asked for.
    showCancel = 0;
  } else if (outside) {
    job.dc = outside;
  } else {
    job.dc = withDialog ? RunPrintDialog() : CreatePrinterDC(1);
    job.ownDC = job.dc != nullptr;
  }
  // Clears the pointer after use, so a second call is harmless.
  auto undo_outside = [&] {
    if (jobDefaults) {
      kvp::print::reset_dc(outside, jobDefaults, defaultsSize);
      kvstg_fee(r->storage, jobDefaults);
      jobDefaults = nullptr;
    }
  };
  // Nothing of the view has changed yet, so leaving needs no restoring.
  if (!job.dc) {
    DropResolved();
    return -1;
  }
  if (r->IsProcessing(RP_STYLE_RICHTEXT)) {
    // The rich-text control prints on the context handed over.
    if (outsideJob) r->stateFlags |= RP_STATE_PRINT_CONTINUES;
    // The context goes out as the return value; with ownership left on, the destructor would
    // delete it on the way out.
    job.ownDC = false;
    return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(job.dc));
  }

  // The page geometry, checked before anything of the view changes.
  const std::int32_t pageWidth = gdi::get_device_caps(job.dc, kvp::HORZRES);
  const std::int32_t pageHeight = gdi::get_device_caps(job.dc, kvp::VERTRES);
  auto* window = static_cast<kvp::HWND>(r->window);
  kvp::HDC windowDC = window ? gdi::get_dc(window) : nullptr;
  // The picture and the later restoring need a window. The caller's context has not been saved
  // yet, so putting its settings back is enough.
  if (!windowDC) {
    undo_outside();
    DropResolved();
    return -1;
  }
  // Saved after the last early return, which leaves a single place below that has to restore it.
  if (outsideJob) savedOutside = gdi::save_dc(outside);

  // The snapshot of the control, shown while the job runs.
  usr::update_window(window);
  gdi::Rect client{};
  usr::get_client_rect(window, &client);
  const std::int32_t snapW = std::min(client.right, gdi::get_device_caps(windowDC, kvp::HORZRES));
  const std::int32_t snapH = std::min(client.bottom, gdi::get_device_caps(windowDC, kvp::VERTRES));
  // If no bitmap can be made, the job still runs, and paint requests fall through to the next
  // painter.
  if (kvp::HBITMAP bitmap = gdi::create_compatible_bitmap(windowDC, snapW, snapH)) {
    kvp::HDC memory = gdi::create_compatible_dc(windowDC);
    kvp::HGDIOBJ old = gdi::select_object(memory, bitmap);
    gdi::stretch_blt(memory, 0, 0, snapW, snapH, windowDC, 0, 0, snapW, snapH, kvp::SRCCOPY);
    gdi::select_object(memory, old);
    gdi::delete_dc(memory);
    g_snapshots.push_back({r, bitmap, snapW, snapH});
    job.snapshotOf = r;
  }
  gdi::release_dc(window, windowDC);

  // Printing from here on.
  SavedView saved{r->view, r->scroll, r->layoutHeight,
                  r->dataTable ? r->dataTable->firstPageRow : -1, r->dataTable ? r->dataTable->lastPageRow : -1,
                  r->dpiX2, r->dpiY2, r->stateFlags & RP_STATE_PRINT_PREVIEW};
  // The preview bit was copied into saved just above; clearing it any earlier would lose it.
  r->stateFlags |= RP_STATE_PRINTING;
  r->stateFlags &= ~RP_STATE_PRINT_PREVIEW;
  r->printFlags &= ~RP_PRINT_CANCEL;
  r->printAbort = 0;
  // The entry is added first and its time is then written in place, so no separate copy of the
  // moment is kept.
  g_jobStarts.push_back({r, {}});
  shdtNow(&g_jobStarts.back().second);
  // From here until the saved values return, the instance carries the printer's resolution, and
  // the unit conversions for the page follow it.
  r->dpiX2 = static_cast<std::int16_t>(gdi::get_device_caps(job.dc, kvp::LOGPIXELSX));
  r->dpiY2 = static_cast<std::int16_t>(gdi::get_device_caps(job.dc, kvp::LOGPIXELSY));
  // One logical unit is one device pixel, which the pixel arithmetic below relies on.
  gdi::set_map_mode(job.dc, kvp::MM_TEXT);
  kvp::HWND focus = usr::get_focus();
  const bool enabled = usr::is_window_enabled(window);
  // The job dispatches messages while it prints, so the window is disabled to keep the user from
  // changing the report halfway. A window that was already disabled is left so at the end, too.
  if (enabled) usr::enable_window(window, false);
  report->ReleasePaintObjects(rpIsNestedInstance(r) ? 0 : 1);
  report->ResetBands();

  if (showCancel && !(r->optionFlags & RP_OPTION_NOUSERPROMPT)) {
    const std::vector<std::uint8_t> tmpl = abort_template();
    // A modeless dialog, because the loops below must go on while it is open; its messages arrive
    // through pump_messages.
    job.abortDialog = usr::create_dialog_indirect_param(nullptr, tmpl.data(), tmpl.size(), window, &rpPrtAbortDlg, 0);
    if (job.abortDialog) {
      usr::set_window_text(job.abortDialog, (u"Print: " + std::u16string(r->printDevice ? r->printDevice : u"") +
                                             u" on " + std::u16string(r->printPort ? r->printPort : u""))
                                                .c_str());
      usr::show_window(job.abortDialog, kvp::SW_SHOW);
    }
    // Published here so that the message pump and the page loop can reach it; the dialog procedure
    // clears it on Cancel.
    state.abortDialog = job.abortDialog;
  }

  // The page: margins, the printable client and the layout for it.
  r->view.scrollX = r->view.scrollY = r->view.originX = r->view.splitOffset = 0;
  r->view.dataHeight = 0;
  r->scroll.split = 0;
  ComputePageMargins(job.dc, pageHeight, pageWidth);
  // The margins are ordered left, top, right, bottom. A page 4800 wide with 150 on each side
  // leaves a client width of 4500; margins wider than the page give 0, not a negative size.
  const std::int32_t left = r->pixelMargin[0], top = r->pixelMargin[1];
  const std::int32_t clientW = std::max(0, pageWidth - left - r->pixelMargin[2]);
  const std::int32_t clientH = std::max(0, pageHeight - top - r->pixelMargin[3]);
  // The client area of the report being printed is the printable part of
  // the page.
  job.screen = new RPFixedClientScreen(r, clientW, clientH);
  if (IRPPaintService* s = rpPaintService(report))
    s->SetClientSize(static_cast<std::int16_t>(std::min(clientW, 32767)), static_cast<std::int16_t>(std::min(clientH, 32767)));
  // A report whose rows own nested reports readies their bands for the
  // printer first.
  if (r->optionFlags & RP_OPTION_NESTED) report->NestedPrepareForPrint(0);
  {
    RPLayout layout(report, job.dc, 1);
    if (report->detail) layout.VisitDetailBand(report->detail);
  }
  // The pixels of data that fit on one page; the page count, the column tops and the sub-pages are
  // all built on it.
  const std::int32_t H = rpDataAreaHeight(r);

  // Page count.
  const std::int32_t rows = rpPrimaryRowCount(r);
  const std::int32_t D = report->detail && report->detail->definition
                             ? rpUnitsToPixelsY(r, report->detail->definition->height)
                             : 0;
  std::int32_t P = 0;
  std::int64_t T = 0;
  // With H = 1000 and rows ending at 2500, rounding gives T = 3 * 1000 - 1000 = 2000 and P = (2000
  // + 1000) / 1000 = 3. Rows ending exactly at 2000 give T = 1000 and P = 2, so no blank page
  // follows. The sums are 64-bit because long reports could overflow 32.
  if (rows > 0 && H > 0) {
    const RPRowSlot* last = rpRowSlotAt(r, rows - 1);
    T = last ? std::int64_t{last->top} + last->height : 0;
    const std::int32_t summaryHeight =
        report->summary && report->summary->definition ? rpUnitsToPixelsY(r, report->summary->definition->height) : 0;
    T += summaryHeight;
    // T becomes the top of the last page.
    const bool rounded = report->firstGroup || D > 0;
    if (rounded) T = (T + H - 1) / H * H - H;
    if (T < 0) T = 0;
    if (D > H) {
      // A row taller than the page: one page a detail, printed in sub-pages.
      if (r->IsProcessing(RP_STYLE_LABEL)) P = r->pageLayout ? r->pageLayout->lastIndex + 1 : 0;
      else P = rows / std::max<std::int32_t>(r->rowsPerDetail, 1) + (summaryHeight > 0 ? 1 : 0);
    } else {
      P = static_cast<std::int32_t>(rounded ? (T + H) / H : (T + H - 1) / H);
    }
  }
  // An empty report still prints one page.
  if (P < 1) P = 1;
  r->layoutHeight = static_cast<std::int32_t>(std::min<std::int64_t>(T + H, INT32_MAX));

  // Panels across, newspaper columns down.
  const std::int16_t columns = std::max<std::int16_t>(r->printColumns, 1);
  std::int32_t W = 0, R = 0;
  if (r->IsProcessing(RP_STYLE_LABEL)) {
    W = 1;
  } else if (columns < 2) {
    W = clientW;
    R = rpUnitsToPixelsX(r, r->reportWidth);
  } else {
    W = R = rpUnitsToPixelsX(r, r->printColumnsWidth);
  }
  std::int32_t step = H;
  if (columns >= 2) {
    // A sheet uses up one data height for each column, so 5 pages in 2 columns become (5 + 1) / 2
    // = 3 sheets.
    step = columns * H;
    P = std::max(1, (P + columns - 1) / columns);
  }
  std::int32_t result = 0;
  if (W <= 0) {
    // A panel of no width would never cover the report.
    result = -1;
    // The job does not return here: the flag keeps the loops from running, and the code after them
    // still restores the view.
    state.cancel = 1;
  }
  // Rounded up to whole panels: a report 2500 wide on a client of 1000 gives 3000, hence the
  // offsets 0, 1000 and 2000.
  const std::int32_t covered = W > 0 ? std::max(W, (R + W - 1) / W * W) : 0;

  // The document.
  if (!outsideJob && result == 0) {
    // The procedure has to be set before the document starts, or the spooler would not call it for
    // this job.
    kvp::print::set_abort_proc(job.dc, &rpPrtAbortProc);
    std::u16string name = r->printDocumentName && r->printDocumentName[0] ? r->printDocumentName : u"Rowpane";
    if (name.size() > 255) name.resize(255);
    kvp::gdi::DocInfo doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = name.c_str();
    std::u16string output;
    if (withDialog && r->printFileName && r->printFileName[0]) {
      output = r->printFileName;
      doc.lpszOutput = output.c_str();
    }
    // A document that failed to start leaves documentOpen false, so it is neither ended nor
    // aborted later.
    if (kvp::print::start_doc(job.dc, &doc) < 1) state.cancel = 1;
    else job.documentOpen = true;
    // The file name counts for one job only; doc points to the local copy, so the stored string
    // can be freed.
    if (!output.empty()) {
      kvstg_fee(r->storage, r->printFileName);
      r->printFileName = nullptr;
    }
  }

  if (result == 0 && rpEventWanted(r, 1, kEventStart)) {
    r->notifyArgs[0] = P;
    report->NotifyOwner(RP_NOTIFY_PRINT_START);
  }
  // Ranges and copies are read after the start notification, so a copy count the owner changes
  // there still takes effect.
  std::vector<RPPageRange> ranges;
  ParsePageRanges(&ranges);
  const std::int16_t copies = std::max<std::int16_t>(r->printCopies, 1);
  const bool driverCopies =
      copies > 1 && (r->printFlags & RP_PRINT_DRIVER_COPIES) && !(r->optionFlags & RP_OPTION_PRINT_COLLATE);
  // When the driver multiplies the pages, the copy loop starts at its last value and runs once:
  // for 3 copies from 3 to 3, otherwise from 1 to 3.
  const std::int32_t firstCopy = driverCopies ? copies : 1;
  RPDataTable* t = r->dataTable;
  std::int32_t printed = 0;
  RPPaintContext context;
  context.dc = job.dc;
  const std::uint32_t patternEscape = kvp::DRAWPATTERNRECT;
  const bool patternRects =
      kvp::print::escape(job.dc, kvp::QUERYESCSUPPORT, sizeof patternEscape, &patternEscape, nullptr) > 0;
  // Marks details that need several sheets each; it changes both the page tops and the search for
  // rows below.
  const bool tall = !rpIsNestedInstance(r) && H > 0 && D > H && rows > 0;
  RPPrinter* printer = this;
  auto* service = dynamic_cast<RPPaintService*>(rpPaintService(report));
  // One sheet: the newspaper columns of the page part from the top y and
  // the horizontal offset.
  const auto print_part = [&](std::int64_t pageY, std::int32_t offset) {
    kvp::print::start_page(job.dc);
    gdi::set_map_mode(job.dc, kvp::MM_TEXT);
    // Each sheet starts with a fresh context, so nothing the painter noted on the sheet before
    // carries over.
    context = RPPaintContext{};
    context.dc = job.dc;
    context.patternRects = patternRects;
    for (std::int16_t c = 1; c <= columns; ++c) {
      r->printColumn = c;
      // Objects that hide in the snaked columns print in the first only.
      if (service) service->newspaperColumn = columns >= 2 ? c : 0;
      const std::int32_t columnLeft = left + (c - 1) * (columns >= 2 ? W : 0);
      const std::int32_t columnRight = std::min(pageWidth, columnLeft + (columns >= 2 ? W : clientW));
      // With H = 1000 and two columns, the second sheet starts at 2000 and its second column at
      // 3000.
      const std::int64_t y0 = pageY + std::int64_t{c - 1} * H;
      // Stops at a column beyond the right edge of the page, or at a later column that would start
      // below the top of the last page.
      if (columnRight <= columnLeft || (c > 1 && y0 > T)) break;
      // The rows that start on this page part; on a part of its own, the
      // row that runs on from the part before.
      std::int32_t first = -1, lastRow = -1;
      // Relies on row tops that ascend, since the walk ends at the first row below the part. For a
      // tall row from 0 to 2500 and y0 = 1000, the row starts earlier but reaches past 1000, so it
      // becomes the first row.
      for (std::int32_t row = 0; row < rows; ++row) {
        const std::int32_t y = row_top(r, row);
        if (y < y0) {
          const RPRowSlot* slot = rpRowSlotAt(r, row);
          if (tall && slot && std::int64_t{y} + slot->height > y0) first = lastRow = row;
          continue;
        }
        if (y >= y0 + H) break;
        if (first < 0) first = row;
        lastRow = row;
      }
      if (t) {
        // Without a row on the part, both ends name the last row, or -1 for an empty table.
        // Further down than the first page they are set to the row count, which lies past the end.
        t->firstPageRow = first >= 0 ? first : (rows > 0 ? rows - 1 : -1);
        t->lastPageRow = first >= 0 ? lastRow : t->firstPageRow;
        if (first < 0 && rows > 0 && y0 > 0) t->firstPageRow = t->lastPageRow = rows;  // nothing on it
      }
      // The position is set before the page search, which works on the instance and gets no
      // position as an argument.
      r->view.scrollY = static_cast<std::int32_t>(y0);
      r->view.scrollX = offset;
      if (RPPageLayout* layout = r->pageLayout) {
        layout->pageHeight = H;
        layout->printPosition = static_cast<std::int32_t>(y0);
        layout->printOffset = 0;
      }
      if (rpFindCurrentPage(r)) rpRecalcAggregates(r);
      // The page part prints from its own top: a row taller than the page
      // goes on from where the part before it ended.
      r->view.scrollY = static_cast<std::int32_t>(y0);
      // Filled before the origin moves and the clip narrows, so the margins are covered too. With
      // several columns only the strip of this column is filled, otherwise the second fill would
      // wipe out the first column.
      if (r->displayFlags & RP_DISPLAY_PRINT_BACKGROUND)
        printer->FillReportBackground(job.dc,
                                      {columns >= 2 ? columnLeft : 0, 0, columns >= 2 ? columnRight : pageWidth,
                                       pageHeight},
                                      false);
      // The painter draws from 0,0 while the origin shifts the output to the column, and the clip
      // keeps it off the neighbours. The clip is given in logical units, so it must follow the
      // origin; restoring undoes both for the next column.
      const int level = gdi::save_dc(job.dc);
      gdi::set_viewport_org_ex(job.dc, columnLeft, top, nullptr);
      gdi::intersect_clip_rect(job.dc, 0, 0, columnRight - columnLeft, clientH);
      report->PaintWithContext(&context);
      gdi::restore_dc(job.dc, level);
      pump_messages();
    }
    if (kvp::print::end_page(job.dc) < 0) state.cancel = 1;
    // Counts sheets, so panels, sub-pages and repeated copies each add one; copies made by the
    // driver do not.
    ++printed;
  };
  // Copies form the outer loop, so the pages come out as 1, 2, 3, 1, 2, 3.
  for (std::int32_t copy = firstCopy; copy <= copies && !state.cancel; ++copy) {
    for (std::int32_t p = 1; p <= P; ++p) {
      if (state.cancel) break;
      r->printPage = p;
      if (!rpPageSelected(p, ranges, r->printRangeInclude)) continue;
      if (rpEventWanted(r, 1, kEventPage)) {
        r->notifyArgs[0] = p;
        r->notifyArgs[1] = copy;
        // A non-zero answer of the owner skips this page only, and the job goes on with the next.
        if (report->NotifyOwner(RP_NOTIFY_PRINT_PAGE) != 0) continue;
      }
      pump_messages();
      // Read again after the pump, since a press of Cancel there destroys the dialog and clears
      // the handle.
      if (state.abortDialog) {
        std::u16string text = u"Preparing page " + num(p) + u" of " + num(P) + u".";
        if (copies > 1 && !driverCopies) text += u" Copy " + num(copy) + u".";
        usr::set_dlg_item_text(state.abortDialog, kAbortText, text.c_str());
      }
      r->printPanel = 0;
      // The top of the page: a taller row's pages start at the row.
      const std::int64_t pageTop =
          tall ? row_top(r, std::min(rows - 1, (p - 1) * std::max<std::int32_t>(r->rowsPerDetail, 1)))
               : std::int64_t{p - 1} * step;
      for (std::int32_t offset = 0; offset < covered && !state.cancel; offset += W) {
        for (std::int32_t sub = 0; !state.cancel; ++sub) {
          const std::int64_t subTop = pageTop + std::int64_t{sub} * H;
          print_part(subTop, offset);
          // With D = 2500 and H = 1000 the loop prints sub-pages 0, 1 and 2 and stops, as 3 * 1000
          // covers the row. Other reports leave after one pass.
          if (!tall || std::int64_t{sub + 1} * H >= D) break;
        }
        ++r->printPanel;
      }
    }
  }

  if (outsideJob) {
    undo_outside();
    gdi::restore_dc(outside, savedOutside);
  }
  // Sent after a cancel as well, while a document opened here is still open, with the sheets
  // actually printed.
  if (rpEventWanted(r, 1, kEventEnd)) {
    r->notifyArgs[0] = printed;
    report->NotifyOwner(RP_NOTIFY_PRINT_END);
  }
  r->printPage = 0;
  if (job.documentOpen) {
    if (state.cancel) kvp::print::abort_doc(job.dc);
    else kvp::print::end_doc(job.dc);
    // Cleared so that the destructor does not abort a document that is already closed.
    job.documentOpen = false;
  }
  if (job.abortDialog && usr::is_window(job.abortDialog)) usr::destroy_window(job.abortDialog);
  job.abortDialog = nullptr;
  state.abortDialog = nullptr;
  delete job.screen;
  job.screen = nullptr;

  // The screen again.
  report->ReleasePaintObjects(rpIsNestedInstance(r) ? 0 : 1);
  report->ResetBands();
  DropResolved();
  r->view = saved.view;
  r->scroll = saved.scroll;
  r->dpiX2 = saved.dpiX2;
  r->dpiY2 = saved.dpiY2;
  // Clearing the continue flag too makes the next call on a caller's context a new job again.
  r->stateFlags = (r->stateFlags & ~(RP_STATE_PRINTING | RP_STATE_PRINT_CONTINUES)) | saved.preview;
  r->printFlags &= ~RP_PRINT_CANCEL;
  r->printColumn = r->printPanel = 0;
  if (auto* service = dynamic_cast<RPPaintService*>(rpPaintService(report))) service->newspaperColumn = 0;
  r->printAbort = 0;
  std::erase_if(g_jobStarts, [r](const auto& j) { return j.first == r; });
  std::fill(std::begin(r->pixelMargin), std::end(r->pixelMargin), 0);
  // Nothing made for the printer's resolution stays for the screen; the
  // nested reports leave the printing state too.
  report->ReleasePaintObjects(0);
  report->ResetBands();
  if (r->optionFlags & RP_OPTION_NESTED) report->NestedPrepareForPrint(1);
  if (saved.preview) ComputePreviewMetrics();
  if (IRPPaintService* s = rpPaintService(report)) {
    gdi::Rect now{};
    usr::get_client_rect(window, &now);
    s->SetClientSize(static_cast<std::int16_t>(now.right), static_cast<std::int16_t>(now.bottom));
  }
  // Runs only now that resolution, view and client size are those of the window, so the rows are
  // measured for the screen.
  report->RunLayout(0, 1);
  if (t) {
    t->firstPageRow = saved.firstPageRow;
    t->lastPageRow = saved.lastPageRow;
  }
  rpUpdateVisibleRows(r);
  report->UpdateScrollBars();
  // The picture stays until the layout is the screen's again; the repaint requested below then
  // reaches the normal painter.
  auto it = std::find_if(g_snapshots.begin(), g_snapshots.end(), [r](const Snapshot& s) { return s.instance == r; });
  if (it != g_snapshots.end()) {
    gdi::delete_object(it->bitmap);
    g_snapshots.erase(it);
  }
  job.snapshotOf = nullptr;
  if (enabled) usr::enable_window(window, true);
  usr::invalidate_rect(window, nullptr, true);
  usr::update_window(window);
  // The window that had the focus may have been destroyed while messages were dispatched.
  if (focus && usr::is_window(focus)) usr::set_focus(focus);
  return state.cancel ? -1 : result;
}

// ---------------------------------------------------------------- the abort dialog and procedure

std::intptr_t rpPrtAbortDlg(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM, kvp::LPARAM lParam) {
  switch (message) {
    case kvp::WM_INITDIALOG:
      if (lParam) usr::set_window_text(dialog, reinterpret_cast<const char16_t*>(lParam));
      if (kvp::HMENU menu = usr::get_system_menu(dialog, false))
        usr::enable_menu_item(menu, kvp::SC_CLOSE, kvp::MF_BYCOMMAND | kvp::MF_GRAYED);
      shCenterWindow(dialog);
      return 1;
    case kvp::WM_COMMAND:
      usr::destroy_window(dialog);
      rpPrintState().cancel = 1;
      rpPrintState().abortDialog = nullptr;
      return 1;
    default: return 0;
  }
}

// Called by the system while it spools. An answer of false makes it give up the job, and pumping
// here keeps Cancel responsive during long output.
bool rpPrtAbortProc(kvp::HDC, int) {
  RPPrintProcessState& state = rpPrintState();
  if (state.cancel) return false;
  pump_messages();
  return !state.cancel;
}

std::intptr_t rpPrintObject(RPInstance* instance, std::intptr_t showCancel, kvp::HDC dc) {
  if (!instance || !instance->report) return 0;
  return instance->report->Print(static_cast<std::int32_t>(showCancel), dc);
}

// Can be called repeatedly. Without the comparison a second call would store snapshot_painter as
// its own successor, and a window without a picture would recurse without end.
void rpInstallPrinterPainter() {
  RPWindowPainter current = rpSetWindowPainter(nullptr);
  if (current == snapshot_painter) {
    rpSetWindowPainter(current);
    return;
  }
  g_nextPainter = current;
  rpSetWindowPainter(snapshot_painter);
}
