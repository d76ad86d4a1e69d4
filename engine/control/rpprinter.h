#pragma once
// The printer of a report: its print settings turned into a printer device
// (driver, device and port, the device-mode block, the device context), the
// print dialog, the page ranges and the margins in device pixels; the print
// job with its copies, ranges, panels and newspaper columns, the abort
// dialog and procedure; the preview page with its rulers, margin marks and
// margin drags. Each report object owns one, made by the service maker
// that rpInstallPrinter chains in.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/definition/rpobject.h"
#include "engine/instance/rpserviceif.h"
#include "platform/gdi/types.h"
#include "platform/print/spooler.h"
#include "platform/user/user.h"

struct RPPaintContext;
struct SHTime;

// One page range of the page-range text (both inclusive).
struct RPPageRange {
  std::int32_t from;
  std::int32_t to;
};

// Ruler thickness and the other preview figures of the canvas.
struct RPPreviewMetrics {
  std::int32_t rulerH = 0;       // height of the horizontal rulers
  std::int32_t rulerV = 0;       // width of the vertical rulers
  std::int32_t offX = 0, offY = 0;  // unprintable offsets, screen pixels
  std::int32_t printableW = 0, printableH = 0;
  std::int32_t borderRight = 0, borderBottom = 0;
  std::int32_t paperW = 0, paperH = 0;  // unzoomed
  // The height a printed page leaves for the report inside its margins, in
  // printer pixels (what the page layout paginates the preview by).
  std::int32_t printerClientH = 0;
};

class RPPrinter final : public IRPPrinterService {
 public:
  explicit RPPrinter(RPRowpane* report) : report(report) {}
  ~RPPrinter() override;

  // IRPPrinterService.
  std::int32_t PrintCancel() override { return Cancel(); }
  std::int32_t MarginHitTest(std::int32_t x, std::int32_t y, void** cursor) override;
  std::int32_t ComputeMetrics(kvp::HDC dc) override;
  std::int32_t SetClip(kvp::HDC dc, const kvp::gdi::Rect* area) override;

  // The print job on a device context of the caller (or none): 0, -1.
  std::int32_t PrintJob(std::int32_t showCancel, kvp::HDC outside, std::int32_t withDialog) override;

  // Printer settings and the device.
  kvp::HDC CreatePrinterDC(std::int32_t allowPrompt);
  // A block of the instance's pool (kvstg_fee), and its size; none when no
  // block is needed or the driver failed. defaults: a second block with
  // the driver's defaults before any setting.
  void* BuildDevMode(std::int32_t allowPrompt, void** defaults, std::size_t* size = nullptr);
  kvp::HDC RunPrintDialog();
  // 1 valid or empty, 0 a syntax error (the ranges read before it kept).
  std::int32_t ParsePageRanges(std::vector<RPPageRange>* ranges);
  void ComputePageMargins(kvp::HDC dc, std::int32_t pageHeight, std::int32_t pageWidth);
  void SetDriverCopies(bool on);
  std::int32_t Cancel();
  std::int32_t UnitsToTenthsMmX(std::int32_t length);
  std::int32_t UnitsToTenthsMmY(std::int32_t length);

  // Preview.
  void ComputePreviewMetrics();
  std::int32_t ComputeZoomToFit(const RPPreviewMetrics& m);
  void PaintPreviewPage(RPPaintContext* context);
  // The report's background over a rectangle of a page: its fill
  // (gradient, picture, translucent colour) or its plain colour; nothing
  // for a transparent colour. The preview's paper shows white under a fill.
  void FillReportBackground(kvp::HDC dc, const kvp::gdi::Rect& rect, bool preview);
  std::int32_t SetBandClip(std::int32_t kind, RPBand* band);
  void* HitTestMargin(std::int32_t x, std::int32_t y);
  void BeginMarginDrag(std::int32_t x, std::int32_t y);
  void TrackMarginDrag(std::int32_t x, std::int32_t y);
  void EndMarginDrag(std::int32_t x, std::int32_t y);
  static std::int32_t TickLength(std::int32_t thickness, std::int32_t index, bool metric);
  // offset: the outer edge of the ruler the mark stands on.
  void DrawMarginMark(RPPaintContext* context, std::int32_t position, bool horizontal, std::int32_t offset);
  const RPPreviewMetrics& Metrics() const { return metrics_; }

  RPRowpane* report;
  // The margin handle under the pointer (11 left, 12 right, 13 top, 14
  // bottom; 0 none) and the tracking line.
  std::int16_t marginHandle = 0;
  std::int32_t trackPosition = 0, trackStart = 0;
  bool trackDrawn = false;

 private:
  RPInstance* Instance() const { return report ? report->instance : nullptr; }
  bool ResolvePrinter();
  void SetResolved(const std::u16string& driver, const std::u16string& device, const std::u16string& port);
  void DropResolved();
  std::int32_t RunJob(std::int32_t showCancel, kvp::HDC outside, std::int32_t withDialog);

  RPPreviewMetrics metrics_;
  // While a previewed sheet paints: the top of its page's rows, which the
  // view's scroll position holds besides the scroll into the sheet.
  std::int32_t sheetTop_ = 0;
  friend std::int32_t rpPaintPreviewSheet(RPRowpane* report, RPPaintContext* context);
  void* rulerFont_ = nullptr;
  void* backImage_ = nullptr;  // the report's background picture, loaded once
  void* cursors_[2] = {nullptr, nullptr};
};

// The printer of a report, or none.
RPPrinter* rpPrinterOf(const RPRowpane* report);
// Makes RPPrinter the reports' printer (chained before the service maker
// installed earlier); the library's entry calls it.
void rpInstallPrinter();
// The snapshot of a report being printed, painted in its window (part of
// rpInstallPrinter).
void rpInstallPrinterPainter();
// The pagination's printer seam answered by the reports' printers (part of
// rpInstallPrinter).
void rpInstallPrinterLayout();

// Paints the previewed sheet of a report through the context: the page
// shown, or with newspaper columns the pages of the sheet side by side,
// each in its column; the paint's answer.
std::int32_t rpPaintPreviewSheet(RPRowpane* report, RPPaintContext* context);

// The process's print state: the cancel flag and the abort dialog window.
struct RPPrintProcessState {
  std::int32_t cancel = 0;
  kvp::HWND abortDialog = nullptr;
};
RPPrintProcessState& rpPrintState();

// The page ranges of a text (1 valid or empty, 0 a syntax error).
std::int32_t rpParsePageRangeText(kvstg_context* storage, kvstg_pool* pool, const char16_t* text,
                                  std::vector<RPPageRange>* ranges);
// A page number selected by the ranges and the even/odd setting.
bool rpPageSelected(std::int32_t page, const std::vector<RPPageRange>& ranges, std::int16_t rangeInclude);

// When the print job of the instance began; false outside a job.
bool rpPrintJobStart(const RPInstance* instance, SHTime* out);

// The usable client width: in preview the page less the pixel margins,
// while printing the client less the left margin, else the client.
std::int32_t rpUsableClientWidth(RPInstance* instance);

// The exports of the print job and the dialogs.
extern "C" {
__attribute__((visibility("default"))) std::intptr_t rpPrintObject(RPInstance* instance, std::intptr_t showCancel,
                                                                    kvp::HDC dc);
__attribute__((visibility("default"))) std::intptr_t rpPrtAbortDlg(kvp::HWND dialog, std::uint32_t message,
                                                                    kvp::WPARAM wParam, kvp::LPARAM lParam);
__attribute__((visibility("default"))) bool rpPrtAbortProc(kvp::HDC dc, int error);
__attribute__((visibility("default"))) std::intptr_t RP_Print_Filename_Proc(kvp::HWND dialog, std::uint32_t message,
                                                                             kvp::WPARAM wParam, kvp::LPARAM lParam);
__attribute__((visibility("default"))) std::intptr_t RP_ImportDlgProc(kvp::HWND dialog, std::uint32_t message,
                                                                        kvp::WPARAM wParam, kvp::LPARAM lParam);
__attribute__((visibility("default"))) std::int32_t rpControlFlags(std::uint32_t, char16_t*, std::uint32_t);
__attribute__((visibility("default"))) std::int32_t rpControlInfo();
__attribute__((visibility("default"))) std::int32_t rpControlStyle(kvp::HWND, void*, void*, void*);
__attribute__((visibility("default"))) std::intptr_t rpControlStyleDlgProc(kvp::HWND, std::uint32_t, kvp::WPARAM,
                                                                            kvp::LPARAM);
}

// The import file dialog's filter list (NUL-separated pairs): text, CSV
// and XML for the shell program, also dBase for any other; the program's
// name for it (empty: the running program's).
std::u16string rpImportFileFilter();
void rpSetImportProgramName(const char16_t* name);

// Notifications of the print job and the preview.
inline constexpr std::int16_t RP_NOTIFY_PRINT_START = 2323;
inline constexpr std::int16_t RP_NOTIFY_PRINT_PAGE = 2324;
inline constexpr std::int16_t RP_NOTIFY_PRINT_END = 2325;
inline constexpr std::int16_t RP_NOTIFY_PRINT_MARGIN = 2329;
