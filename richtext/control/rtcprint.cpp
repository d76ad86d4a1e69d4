// Printing the control's document: the print settings it takes at creation,
// page ranges, copies and parity, one copy of the document per bound row,
// the engine's page notifications and the modeless progress dialog whose
// Cancel ends the job.
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "base/print/printers.h"
#include "base/render/winutil.h"
#include "platform/gdi/gdi.h"
#include "platform/print/spooler.h"
#include "platform/profile/profile.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/menu/menu.h"
#include "richtext/control/rtcexports.h"
#include "richtext/control/rtcfields.h"
#include "richtext/control/rtcinternal.h"

using namespace kvp;
using namespace kvp::com;
using namespace kvp::ole;
using namespace kvp::gmem;
namespace usr = kvp::usr;

namespace {

// One print job at a time in the process.
struct PrintProcessState {
  bool abort = false;
  HWND dialog = nullptr;
};
PrintProcessState g_job;

constexpr std::uint32_t kProgressDialog = 1006;
constexpr std::int32_t kProgressText = 2100;
constexpr std::int32_t kPrintStart = 2323, kBeforePage = 2324, kPrintEnd = 2325, kPreviewPages = 0x913;

// The text with each "%s" or "%ld" replaced by the next argument.
std::u16string fill(std::u16string text, std::initializer_list<std::u16string> args) {
  auto next = args.begin();
  for (std::size_t at = text.find(u'%'); at != std::u16string::npos && next != args.end();
       at = text.find(u'%', at)) {
    const std::size_t width = text.compare(at, 3, u"%ld") == 0 ? 3 : text.compare(at, 2, u"%s") == 0 ? 2 : 0;
    if (!width) {
      ++at;
      continue;
    }
    text.replace(at, width, *next);
    at += next->size();
    ++next;
  }
  return text;
}

std::u16string number(std::int32_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

bool has_text(const char16_t* s) { return s && *s; }

void replace_copy(RTCInstance* r, const char16_t*& field, const char16_t* text) {
  rtc_pool_free(r, const_cast<char16_t*>(field));
  field = rtc_pool_copy(r, text);
}

// The printer's own device mode, or empty when it cannot be had.
std::vector<std::uint8_t> printer_mode(print::PrinterHandle printer, const char16_t* device) {
  const std::int32_t size = print::document_properties(nullptr, printer, device, nullptr, 0, nullptr, 0, 0);
  if (size <= 0) return {};
  std::vector<std::uint8_t> mode(static_cast<std::size_t>(size), 0);
  if (print::document_properties(nullptr, printer, device, mode.data(), mode.size(), nullptr, 0, DM_OUT_BUFFER) < 0)
    return {};
  return mode;
}

// The process's job device mode (PRP_SetDevMode), or empty.
std::vector<std::uint8_t> process_mode() {
  const void* p = PRP_GetDevMode();
  if (!p) return {};
  DevMode dm{};
  std::memcpy(&dm, p, print::kDevModeSize);
  const std::size_t size = static_cast<std::size_t>(dm.dmSize) + dm.dmDriverExtra;
  if (dm.dmSize < print::kDevModeSize) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(p);
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

// A printer DC of the default printer with the settings' orientation, copies
// and collation; null when there is no default printer. withMode tells
// whether the printer itself applies the copies.
HDC default_printer_dc(const RTC_PrintSpec* settings, bool* withMode) {
  *withMode = false;
  const RTCDefaultPrinter p;
  if (!p.found) return nullptr;
  const char16_t* driver = p.driver;
  const char16_t* device = p.device;
  const char16_t* port = p.port;
  std::vector<std::uint8_t> mode;
  print::PrinterHandle printer = print::open_printer(device);
  if (printer) {
    mode = process_mode();
    const bool own = mode.empty();
    if (own) mode = printer_mode(printer, device);
    DevMode dm{};
    std::vector<std::uint8_t> extra;
    if (!mode.empty() && print::decode_devmode(mode.data(), mode.size(), &dm, &extra)) {
      if (settings->orientation == 1 || settings->orientation == 2) {
        dm.dmOrientation = settings->orientation == 1 ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        dm.dmFields |= DM_ORIENTATION;
      }
      dm.dmCopies = settings->copies;
      dm.dmCollate = static_cast<std::int16_t>(settings->collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE);
      dm.dmFields |= DM_COPIES | DM_COLLATE;
      mode = print::encode_devmode(dm, extra);
      if (own) {
        std::vector<std::uint8_t> merged(mode.size(), 0);
        if (print::document_properties(nullptr, printer, device, merged.data(), merged.size(), mode.data(),
                                       mode.size(), DM_IN_BUFFER | DM_OUT_BUFFER) >= 0)
          mode = std::move(merged);
      }
    } else {
      mode.clear();
    }
    print::close_printer(printer);
  }
  HDC dc = print::create_printer_dc(driver, device, port, mode.empty() ? nullptr : mode.data(), mode.size());
  *withMode = dc && !mode.empty();
  return dc;
}

// The print dialog: null when it was cancelled.
HDC dialog_printer_dc(RTCInstance* r, HWND control, RTC_PrintSpec* settings) {
  char16_t name[256] = {};
  PRP_DLGSETTINGS s{};
  s.range = 1;
  s.collate = static_cast<std::int16_t>(settings->collate ? 1 : 0);
  s.copies = settings->copies;
  s.orientation = settings->orientation;
  s.printerName = name;
  if (PRP_PrintDlg(control, &s) != 1 || !s.dc) {
    if (s.dc) gdi::delete_dc(s.dc);
    return nullptr;
  }
  settings->collate = s.collate;
  settings->copies = static_cast<std::int16_t>(s.copies);
  replace_copy(r, settings->printerName, name);
  char16_t entry[512] = {};
  profile::get_profile_string(u"devices", name, u"", entry, 512);
  if (*entry) {
    const std::u16string e = entry;
    const std::size_t comma = e.find(u',');
    replace_copy(r, settings->port, comma == std::u16string::npos ? u"" : e.substr(comma + 1).c_str());
  }
  return s.dc;
}

bool in_range(const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs, std::int32_t page) {
  if (pairs.empty()) return true;
  for (const auto& [first, last] : pairs)
    if (first <= page && page <= last) return true;
  return false;
}

std::intptr_t tell_engine(RTCInstance* r, std::int32_t code, std::intptr_t argument) {
  kvrp::IKV_RP_SemanticFunctions* e = rtc_engine();
  if (!e) return 0;
  std::intptr_t result = 0;
  e->vtbl->rprte_set_notifyarg(e, r->rowpaneHandle, 0, argument, &result);
  result = 0;
  e->vtbl->rprte_notify(e, r->rowpaneHandle, code, &result);
  return result;
}

}  // namespace

bool RTC_PrtParsePageRange(const char16_t* text, std::vector<std::pair<std::int32_t, std::int32_t>>* pairs) {
  pairs->clear();
  if (!text || !*text) return true;
  const char16_t* p = text;
  auto blanks = [&] {
    while (*p == u' ' || *p == u'\t') ++p;
  };
  auto read_number = [&](std::int32_t* out) {
    blanks();
    if (*p < u'0' || *p > u'9') return false;
    std::int64_t n = 0;
    while (*p >= u'0' && *p <= u'9') {
      n = n * 10 + (*p++ - u'0');
      if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
    }
    *out = static_cast<std::int32_t>(n);
    blanks();
    return true;
  };
  while (*p) {
    std::int32_t first = 0, last = 0;
    if (!read_number(&first)) return false;
    if (*p == u',') {
      pairs->emplace_back(first, first);
      ++p;
      continue;
    }
    if (!*p) {
      pairs->emplace_back(first, first);
      break;
    }
    if (*p != u'-') return false;
    ++p;
    if (!read_number(&last)) return false;
    pairs->emplace_back(first, last);
    if (*p == u',') ++p;
    else if (*p) return false;
  }
  return true;
}

RTC_API std::int32_t RTC_PrtAbortProc(HDC, std::int32_t) {
  if (g_job.abort) return 0;
  usr::Message m{};
  while (usr::peek_message(&m, nullptr, 0, 0, kvp::PM_REMOVE)) {
    if (m.message == kvp::WM_QUIT) {
      g_job.abort = true;
      usr::post_quit_message(0);
      return 0;
    }
    if (!g_job.dialog || !usr::is_dialog_message(g_job.dialog, &m)) {
      usr::translate_message(&m);
      usr::dispatch_message(&m);
    }
    if (g_job.abort) return 0;
  }
  return 1;
}

RTC_API std::intptr_t RTC_PrtAbortDlg(HWND dialog, std::uint32_t message, WPARAM, LPARAM lParam) {
  switch (message) {
    case kvp::WM_INITDIALOG:
      if (lParam) usr::set_window_text(dialog, reinterpret_cast<const char16_t*>(lParam));
      if (HMENU system = usr::get_system_menu(dialog, false)) usr::enable_menu_item(system, kvp::SC_CLOSE, kvp::MF_GRAYED);
      shCenterWindow(dialog);
      return 1;
    case kvp::WM_COMMAND:
      usr::destroy_window(dialog);
      g_job.abort = true;
      g_job.dialog = nullptr;
      return 1;
    default: return 0;
  }
}

namespace {
bool abort_proc(HDC dc, int code) { return RTC_PrtAbortProc(dc, code) != 0; }
}  // namespace

RTC_API std::int32_t RTC_Print(HWND control, HDC dc, RTC_PrintSpec* settings, std::int32_t noProgress) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !settings) return -1;
  CKVTxTextCtl* t = r->textHost;
  r->printing = 1;
  const std::u16string document = has_text(settings->documentName) ? settings->documentName : rtc_string(531);
  g_job.abort = false;
  g_job.dialog = nullptr;
  std::vector<std::pair<std::int32_t, std::int32_t>> pages;
  RTC_PrtParsePageRange(settings->pageRange, &pages);
  if (settings->copies < 1) settings->copies = 1;
  if (settings->noProgress) noProgress = 1;

  bool ownDc = false, withMode = false;
  if (!dc) {
    dc = settings->showPrintDialog ? dialog_printer_dc(r, control, settings) : default_printer_dc(settings, &withMode);
    if (!dc) {
      r->printing = 0;
      return -1;
    }
    ownDc = true;
    if (settings->showPrintDialog) withMode = true;
  }
  // copies the printer does not make itself are printed here
  std::int32_t passes = 1, repeats = 1;
  if (!withMode) (settings->collate ? passes : repeats) = settings->copies;

  if (!noProgress) {
    const std::u16string text = has_text(settings->printerName) && has_text(settings->port)
                                    ? fill(rtc_string(525), {settings->printerName, settings->port})
                                    : rtc_string(532);
    print::set_abort_proc(dc, &abort_proc);
    g_job.dialog = usr::create_dialog_param(r->hinstLibrary, kProgressDialog, control, &RTC_PrtAbortDlg,
                                            reinterpret_cast<LPARAM>(text.c_str()));
  }
  const bool ownJob = !settings->callerJob || ownDc;
  int saved = 0;
  // a job that cannot be started or a page that the printer refuses fails
  // the print; a cancel does not
  bool failed = false;
  if (ownJob) {
    gdi::DocInfo info{static_cast<std::int32_t>(sizeof(gdi::DocInfo)), document.c_str(), nullptr, nullptr, 0};
    if (print::start_doc(dc, &info) <= 0) failed = g_job.abort = true;
  } else {
    saved = gdi::save_dc(dc);
    gdi::set_window_org_ex(dc, 0, 0, nullptr);
    gdi::set_viewport_org_ex(dc, 0, 0, nullptr);
    gdi::set_map_mode(dc, kvp::MM_TEXT);
  }

  const std::int32_t pageCount = RTC_PageCount(control);
  r->printPageCount = pageCount;
  const bool bound = r->bound && r->rowpaneHandle;
  const bool byRow = rtc_presentation(r) || r->sharedData;
  std::int32_t rows = 1;
  const std::int32_t savedRow = r->currentRow;
  if (bound) {
    rows = std::max(1, rtc_row_count(r));
    r->currentRow = 1;
    RTC_IFRefreshRow(control, 0);
  }
  const std::int32_t pagesPerRow = pageCount / rows;
  const bool engineStyle = rtc_presentation(r) && r->rowpaneHandle;
  if (rtc_presentation(r)) tell_engine(r, kPrintStart, pageCount);

  for (std::int32_t pass = 0; pass < passes; ++pass) {
    std::int32_t inRow = 1;
    if (bound && pass > 0) {
      r->currentRow = 1;
      RTC_IFRefreshRow(control, 0);
    }
    for (std::int32_t p = 1; p <= pageCount; ++p) {
      r->printPage = p;
      const bool wanted = in_range(pages, p) && (settings->parity == 0 || (settings->parity == 1 && p % 2 == 1) ||
                                                 (settings->parity == 2 && p % 2 == 0));
      for (std::int32_t k = 0; wanted && k < repeats && !g_job.abort; ++k) {
        std::intptr_t skip = 0;
        if (engineStyle) {
          skip = tell_engine(r, kBeforePage, p);
          RTC_IFRefreshComputes(control, 0);
        }
        if (skip) continue;
        if (print::start_page(dc) <= 0) {
          failed = g_job.abort = true;
          break;
        }
        t->SetPrintDevice(dc);
        t->PrintPage(inRow);
        if (print::end_page(dc) <= 0 && !g_job.abort) {
          failed = g_job.abort = true;
          break;
        }
        if (g_job.dialog)
          usr::set_dlg_item_text(g_job.dialog, kProgressText, fill(rtc_string(524), {number(p), number(pageCount)}).c_str());
      }
      ++inRow;
      if (bound && byRow && inRow > pagesPerRow) {
        inRow = 1;
        ++r->currentRow;
        RTC_IFRefreshRow(control, 0);
      }
    }
  }

  if (ownJob) {
    if (g_job.abort) print::abort_doc(dc);
    else print::end_doc(dc);
  } else {
    gdi::restore_dc(dc, saved);
  }
  if (ownDc) print::delete_printer_dc(dc);
  if (rtc_presentation(r)) {
    if (kvrp::IKV_RP_SemanticFunctions* e = rtc_engine()) e->vtbl->rprte_printingmore_off(e, r->rowpaneHandle);
    tell_engine(r, kPrintEnd, 0);
  }
  if (bound) {
    r->currentRow = savedRow;
    RTC_IFRefreshRow(control, 1);
  }
  if (g_job.dialog) usr::destroy_window(g_job.dialog);
  g_job.dialog = nullptr;
  usr::send_message(control, kvp::WM_SETREDRAW, 1, 0);
  r->printing = 0;
  return failed ? -1 : 1;
}

void rtc_print_init_spec(RTCInstance* r) {
  RTC_PrintSpec& s = r->printSetup;
  s.copies = 1;
  s.collate = 1;
  s.pageRange = nullptr;
  s.parity = 0;
  s.callerJob = 0;
  s.paperSize = 0;
  s.paperSource = 0;
  s.orientation = 0;
  s.further1 = 0;
  s.noProgress = 0;
  const RTCDefaultPrinter p;
  if (!p.found) return;
  const char16_t* device = p.device;
  const char16_t* port = p.port;
  print::PrinterHandle printer = print::open_printer(device);
  if (!printer) return;
  const std::vector<std::uint8_t> mode = printer_mode(printer, device);
  DevMode dm{};
  if (!mode.empty() && print::decode_devmode(mode.data(), mode.size(), &dm, nullptr)) {
    s.paperSize = dm.dmPaperSize;
    s.orientation = dm.dmOrientation == 1 ? 2 : dm.dmOrientation == 2 ? 1 : 0;
    replace_copy(r, s.printerName, device);
    replace_copy(r, s.port, port ? port : u"");
  }
  print::close_printer(printer);
}

// RTCM_PRINT: the control's own print settings, with the caller's copies,
// collation, page range and dialog choice when it passes its own settings.
std::int32_t rtc_print_message(HWND control, RTCInstance* r, const RTC_PrintSpec* caller) {
  RTC_PrintSpec& s = r->printSetup;
  if (caller) {
    s.parity = 0;
    s.callerJob = 0;
    s.noProgress = 0;
    const RTCDefaultPrinter p;
    if (p.found) {
      replace_copy(r, s.printerName, p.device);
      replace_copy(r, s.port, p.port ? p.port : u"");
    }
    s.copies = caller->copies;
    s.collate = caller->collate;
    s.pageRange = caller->pageRange;
    s.further1 = caller->further1;
    s.showPrintDialog = caller->showPrintDialog;
  }
  return RTC_Print(control, nullptr, &s, s.further1);
}

// Message 1303 in presentation mode: the engine gives the printer and the
// settings of its Rowpane.
std::int32_t rtc_print_through_engine(HWND control, RTCInstance* r, WPARAM wp, LPARAM lp) {
  kvrp::IKV_RP_SemanticFunctions* e = rtc_engine();
  if (!e || !r->rowpaneHandle) return -1;
  std::intptr_t answer = 0;
  e->vtbl->CallOriginalWindowProc(e, r->rowpaneHandle, 1303, wp, lp, &answer);
  if (answer < 0) {
    // the engine found no printer, or its print dialog was cancelled
    e->vtbl->rprte_print_cleanup(e, r->rowpaneHandle);
    return -1;
  }
  const HDC dc = reinterpret_cast<HDC>(answer);
  RTC_PrintSpec settings{};
  e->vtbl->rprte_print_info(e, r->rowpaneHandle, &settings);
  const std::int32_t flag = lp ? 1 : static_cast<std::int32_t>(wp & 1);
  const std::int32_t result = RTC_Print(control, dc, &settings, flag);
  if (dc && !settings.callerJob) {
    if (print::is_printer_dc(dc)) print::delete_printer_dc(dc);
    else gdi::delete_dc(dc);
  }
  e->vtbl->rprte_print_cleanup(e, r->rowpaneHandle);
  return result;
}

RTC_API std::int32_t RTC_Preview(HWND control, std::int32_t show) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  CKVTxTextCtl* t = r->textHost;
  kvrp::IKV_RP_SemanticFunctions* e = rtc_presentation(r) && r->rowpaneHandle ? rtc_engine() : nullptr;
  if (!t->IsPreviewShown()) {
    const RTCDefaultPrinter p;
    if (p.found) t->SelectPrinter(p.device, PRP_GetDevMode());
  }
  const HWND bars[3] = {r->hwndStatusBar, r->hwndButtonBar, r->hwndRuler};
  if (show && !t->IsPreviewShown()) {
    if (!r->preview) r->preview = kvstg_alc(r->storage, 4 * sizeof(std::int32_t), r->pool);
    if (r->preview) RTC_GetMargins(control, static_cast<std::int32_t*>(r->preview));
    std::int32_t margins[4] = {r->printSetup.marginLeft, r->printSetup.marginRight, r->printSetup.marginTop,
                               r->printSetup.marginBottom};
    if (e) {
      RTC_PrintSpec settings{};
      e->vtbl->rprte_print_info(e, r->rowpaneHandle, &settings);
      margins[0] = settings.marginLeft, margins[1] = settings.marginRight, margins[2] = settings.marginTop, margins[3] = settings.marginBottom;
    }
    RTC_SetMargins(control, margins);
    for (HWND bar : bars)
      if (bar) usr::show_window(bar, kvp::SW_HIDE);
    t->ShowPreview(control, true);
  } else if (!show && t->IsPreviewShown()) {
    t->ShowPreview(control, false);
    std::int32_t margins[4] = {};
    RTC_GetMargins(control, margins);
    if (e) {
      e->vtbl->rprte_print_info_set_margins(e, r->rowpaneHandle, margins);
    } else {
      r->printSetup.marginLeft = margins[0], r->printSetup.marginRight = margins[1];
      r->printSetup.marginTop = margins[2], r->printSetup.marginBottom = margins[3];
    }
    const std::int32_t shown[3] = {r->showStatusBar, r->showButtonBar, r->showRuler};
    for (int k = 0; k < 3; ++k)
      if (bars[k] && shown[k]) usr::show_window(bars[k], kvp::SW_SHOW);
    if (r->preview) {
      RTC_SetMargins(control, static_cast<std::int32_t*>(r->preview));
      rtc_pool_free(r, r->preview);
      r->preview = nullptr;
    }
  }
  if (e) {
    e->vtbl->rprte_print_preview_set(e, r->rowpaneHandle, show ? 1 : 0);
    // the engine hears how many pages the preview holds: one document a row
    if (show) tell_engine(r, kPreviewPages, RTC_PageCount(control));
  }
  return 1;
}
