// Printing a 100-page grid report to PDF: the report control's print job
// (pages laid out, each row's columns and grid lines painted through the
// paint service, the PDF written by the platform's spooler) in pages per
// second, against the same pages written straight into the PDF surface: a
// vector DC of the same printer, each page carrying the same cell texts in
// the same font at the same places and the same grid lines, with no report
// in between.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/contracts/rpinterfaces.h"
#include "bench/ratio_reporter.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/control/rpgridlines.h"
#include "engine/control/rppagelayout.h"
#include "engine/control/rppaint.h"
#include "engine/control/rpprinter.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpengineservices.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpscroller.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/gdi/vector.h"
#include "platform/kernel/kernel.h"
#include "platform/print/spooler.h"
#include "platform/profile/profile.h"
#include "platform/user/user.h"

namespace {

namespace fs = std::filesystem;
namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

constexpr int kPages = 100;
constexpr int kColumns = 5;
constexpr int kRowHeight = 20;
constexpr int kColumnWidth = 120;

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::u16string Num(int n) { return U16(std::to_string(n)); }

// A grid report in pixels: a header of column labels, a detail band of
// five text columns.
std::u16string GridReport() {
  std::u16string s = u"release 12;\ntable(";
  for (int i = 1; i <= kColumns; ++i)
    s += u"column=(type=char(16) name=c" + Num(i) + u" dbname=\"c" + Num(i) + u"\") ";
  s += u"retrieve=\"select * from t\")\nrowpane(units=1 processing=1)\nheader(height=24)\ndetail(height=" +
       Num(kRowHeight) + u")\n";
  for (int i = 1; i <= kColumns; ++i) {
    const std::u16string x = Num((i - 1) * kColumnWidth);
    s += u"text(band=header x=\"" + x + u"\" y=\"2\" height=\"18\" width=\"" + Num(kColumnWidth - 4) +
         u"\" text=\"Column " + Num(i) + u"\" name=c" + Num(i) + u"_t font.face=\"Arial\" font.height=\"-9\")\n";
    s += u"column(band=detail id=" + Num(i) + u" x=\"" + x + u"\" y=\"2\" height=\"16\" width=\"" +
         Num(kColumnWidth - 4) + u"\" name=c" + Num(i) + u" font.face=\"Arial\" font.height=\"-9\")\n";
  }
  return s;
}

std::u16string Cell(int row, int column) { return u"row " + Num(row + 1) + u" col " + Num(column); }

// The report in a control window of an owner window, printers in a profile
// of this run's own: "Office" writes PDF files into the run's folder.
struct Fixture {
  Fixture() {
    dir = fs::temp_directory_path() / ("kvbenchprint-" + std::to_string(kvp::kernel::current_process_id()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    output = U16((dir / "office.pdf").string());
    kvp::profile::set_profile_file(U16((dir / "win.ini").string()));
    kvp::profile::write_profile_string(u"devices", u"Office", (u"winspool," + output).c_str());
    kvp::profile::write_profile_string(u"windows", u"device", (u"Office,winspool," + output).c_str());
    kvp::print::set_spool_folder(U16(dir.string()));
    usr::WindowClass wc{};
    wc.proc = usr::def_window_proc;
    wc.className = u"kvbenchprintowner";
    usr::register_class(wc);
    owner = usr::create_window(0, u"kvbenchprintowner", u"", kvp::WS_OVERLAPPEDWINDOW | kvp::WS_VISIBLE, 0, 0, 800, 600,
                               nullptr, nullptr, nullptr, nullptr);
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r = rpCompile(GridReport().c_str(), error, nullptr, 0);
    for (const char16_t* e = error; *e; ++e) problem += *e < 128 ? static_cast<char>(*e) : '?';
    if (!r) return;
    window = static_cast<kvp::HWND>(rpCreateWindow(nullptr, u"", kvp::WS_CHILD | kvp::WS_VISIBLE | kvp::WS_VSCROLL, 0,
                                                   0, 700, 500, owner, 1, nullptr, r));
    if (!window) {
      problem = "no control window";
      return;
    }
    // As many rows as fill the pages: rows per page from one job of a
    // thousand rows, then checked by a job of the final count.
    AddRows(1000);
    const int first = PrintOnce();
    if (first < 2) {
      problem = "a thousand rows printed " + std::to_string(first) + " pages";
      return;
    }
    rowsPerPage = (1000 + first - 1) / first;
    for (int tries = 0; tries < 4; ++tries) {
      AddRows(rowsPerPage * kPages - Rows());
      const int pages = PrintOnce();
      if (pages == kPages) break;
      if (tries == 3) problem = std::to_string(Rows()) + " rows printed " + std::to_string(pages) + " pages";
      rowsPerPage += pages > kPages ? -1 : 1;
    }
  }
  ~Fixture() {
    if (window && usr::is_window(window)) usr::destroy_window(window);
    if (owner) usr::destroy_window(owner);
    kvp::print::set_spool_folder(u"");
    kvp::profile::set_profile_file(u"");
    fs::remove_all(dir);
  }
  int Rows() const { return r->dataTable && r->dataTable->primaryBuffer ? r->dataTable->primaryBuffer->rowCount : 0; }
  void AddRows(int n) {
    for (int i = 0; i < n; ++i) {
      const int row = Rows();
      tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
      for (int c = 1; c <= kColumns; ++c) tblSetItemString(r, row, c, Cell(row, c).c_str());
    }
    while (n < 0 && Rows() > 0) {
      tblDeleteRow(r, Rows() - 1, RP_BUFFER_PRIMARY);
      ++n;
    }
    rpRunLayout(r->report, 0, 1);
    rpUpdateVisibleRows(r);
  }
  // One job; the pages of its PDF, -1 when it failed.
  int PrintOnce() {
    kvp::print::clear_job_log();
    if (r->report->Print(0, nullptr) != 0) return -1;
    const auto log = kvp::print::job_log();
    return log.empty() || log.back().aborted ? -1 : log.back().pages;
  }
  fs::path dir;
  std::u16string output;
  kvp::HWND owner = nullptr;
  kvp::HWND window = nullptr;
  RPInstance* r = nullptr;
  int rowsPerPage = 0;
  std::string problem;
};

Fixture* g_fixture = nullptr;

void BM_PrintGridReportToPdf(benchmark::State& state) {
  Fixture& f = *g_fixture;
  if (!f.r || !f.problem.empty()) return state.SkipWithError(("no report to print: " + f.problem).c_str());
  for (auto _ : state) {
    if (f.PrintOnce() != kPages) return state.SkipWithError("the job did not print every page");
  }
  state.SetItemsProcessed(state.iterations() * kPages);
}

// The same pages without the report: the vector DC of a printer of the
// same page, the cell texts in the same font, the grid lines under them.
void BM_WritePagesStraightToPdf(benchmark::State& state) {
  Fixture& f = *g_fixture;
  if (!f.r || !f.problem.empty()) return state.SkipWithError(("no pages to write: " + f.problem).c_str());
  kvp::HDC dc = kvp::print::create_printer_dc(u"winspool", u"Office", f.output.c_str(), nullptr, 0);
  if (!dc) return state.SkipWithError("no printer DC");
  const int dpi = gdi::get_device_caps(dc, kvp::LOGPIXELSY);
  const auto px = [dpi](int pixels) { return pixels * dpi / 96; };
  kvp::HFONT font = gdi::create_font(-px(12), 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  const std::u16string file = U16((f.dir / "straight.pdf").string());
  for (auto _ : state) {
    gdi::DocInfo doc{static_cast<std::int32_t>(sizeof(gdi::DocInfo)), u"pages", file.c_str(), nullptr, 0};
    if (kvp::print::start_doc(dc, &doc) < 1) return state.SkipWithError("start_doc failed");
    kvp::HGDIOBJ old = gdi::select_object(dc, font);
    for (int page = 0; page < kPages; ++page) {
      kvp::print::start_page(dc);
      for (int c = 1; c <= kColumns; ++c) {
        const std::u16string label = u"Column " + Num(c);
        gdi::text_out(dc, px((c - 1) * kColumnWidth), px(2), label.c_str(), static_cast<int>(label.size()));
      }
      for (int i = 0; i < f.rowsPerPage; ++i) {
        const int row = page * f.rowsPerPage + i;
        const int y = px(24 + i * kRowHeight);
        for (int c = 1; c <= kColumns; ++c) {
          const std::u16string text = Cell(row, c);
          gdi::text_out(dc, px((c - 1) * kColumnWidth), y + px(2), text.c_str(), static_cast<int>(text.size()));
        }
        gdi::move_to_ex(dc, 0, y + px(kRowHeight) - 1, nullptr);
        gdi::line_to(dc, px(kColumns * kColumnWidth), y + px(kRowHeight) - 1);
      }
      for (int c = 1; c <= kColumns; ++c) {
        gdi::move_to_ex(dc, px(c * kColumnWidth) - 1, 0, nullptr);
        gdi::line_to(dc, px(c * kColumnWidth) - 1, px(24 + f.rowsPerPage * kRowHeight));
      }
      kvp::print::end_page(dc);
    }
    gdi::select_object(dc, old);
    if (kvp::print::end_doc(dc) < 1) return state.SkipWithError("end_doc failed");
  }
  gdi::delete_object(font);
  kvp::print::delete_printer_dc(dc);
  state.SetItemsProcessed(state.iterations() * kPages);
}

BENCHMARK(BM_PrintGridReportToPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePagesStraightToPdf)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH);
  rpInstallPaintService();
  rpInstallScroller();
  rpInstallLayout();
  rpInstallGridLines();
  rpInstallLiveServices();
  rpInstallPrinter();
  int code = 0;
  {
    Fixture fixture;
    g_fixture = &fixture;
    benchmark::Initialize(&argc, argv);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Goal: the spooler and device context add their bookkeeping to the same PDF writing:
    // three fifths over it.
    reporter.ratio_line("print a 100-page grid report to PDF / write the same pages straight to PDF",
                        "BM_PrintGridReportToPdf", "BM_WritePagesStraightToPdf", 1.6);
    code = reporter.exit_code();
    g_fixture = nullptr;
  }
  rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_DETACH);
  return code;
}
