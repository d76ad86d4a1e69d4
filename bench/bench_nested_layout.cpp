// The page layout of 500 master rows, each with a nested report of 10 rows
// (the nested definition carries its rows, so every master row gets a copy),
// against the layout of one flat report of 5000 rows; and the paint of those
// 500 masters, one master row and its nested report (its bands placed and
// clipped for the pass) to a window, against painting the same 5000 rows of
// the flat report ten to a window.
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "bench/ratio_reporter.h"
#include "bench/window_paint.h"
#include "engine/binary/rpbin.h"
#include "engine/control/rpctrlhandlers.h"
#include "engine/control/rpgridlines.h"
#include "engine/control/rppagelayout.h"
#include "engine/control/rppaint.h"
#include "engine/control/rpprinter.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpengineservices.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpscroller.h"
#include "engine/styles/nested/rpnested.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace {

constexpr int kMasters = 500;
constexpr int kNestedRows = 10;

const std::u16string kTable = u"table(column=(type=char(20) name=a dbname=\"a\") retrieve=\"select a from t\")\n";

std::u16string ChildDefinition() {
  std::u16string data = u"data(";
  for (int i = 0; i < kNestedRows; ++i) data += u"\"n" + std::u16string(1, char16_t(u'0' + i)) + u"\",";
  return u"release 12;\n" + kTable + u"rowpane(units=1)\ndetail(height=20)\n" +
         u"column(band=detail id=1 x=\"0\" y=\"0\" width=\"100\" height=\"18\" name=a)\n" + data + u")\n";
}

RPInstance* Compile(const std::u16string& text) {
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(text.c_str(), error, nullptr, 0);
  if (r && r->report->Init() != 1) r = nullptr;
  return r;
}

void Fill(RPInstance* r, int rows) {
  for (int i = 0; i < rows; ++i) {
    tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
    tblSetItemString(r, i, 1, u"row");
  }
}

// The child definition in a library of its own.
struct Library {
  Library() {
    ctx = kvstg_begin(0);
    path = (std::filesystem::temp_directory_path() / ("bench_nested_" + std::to_string(getpid()) + ".kvl")).string();
    name = std::u16string(path.begin(), path.end());
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* child = rpCompile(ChildDefinition().c_str(), error, nullptr, 0);
    if (!child || LMI_CreateLibrary(ctx, name.c_str(), u"bench") != 0) return;
    RPBinWriteContext w(child);
    ok = rpBinSaveInstance(&w, child) && rpBinWriteLibraryEntry(&w, ctx, name.c_str(), u"d_child") == 1;
    rpFree(child);
  }
  ~Library() {
    std::filesystem::remove(path);
    kvstg_end(ctx);
  }
  kvstg_context* ctx = nullptr;
  std::string path;
  std::u16string name;
  bool ok = false;
};

void BM_NestedLayout(benchmark::State& state) {
  Library library;
  if (!library.ok) return state.SkipWithError("no library");
  RPInstance* r = Compile(u"release 12;\n" + kTable + u"rowpane(units=1)\ndetail(height=220)\n" +
                          u"report(band=detail dataobject=\"d_child\" x=\"0\" y=\"0\" height=\"220\" width=\"200\" "
                          u"name=child)\n");
  if (!r) return state.SkipWithError("no master");
  const char16_t* libs[] = {library.name.c_str()};
  rpBuildLibraryList(r, libs, 1);
  Fill(r, kMasters);
  r->report->RunLayout(0, 1);  // every master row's nested report made
  std::int64_t rows = 0;
  for (auto _ : state) {
    r->report->RunLayout(0, 1);
    benchmark::DoNotOptimize(r->layoutHeight);
  }
  for (int i = 0; i < kMasters; ++i)
    if (NestedRowState* s = NestedReportGetRowItem(r, 0, i, r->detail)) rows += s->primary.count;
  state.counters["nested rows"] = static_cast<double>(rows);
  if (rows != kMasters * kNestedRows) state.SkipWithError("nested rows missing");
  r->report->Destroy();
}

void BM_FlatLayout(benchmark::State& state) {
  RPInstance* r = Compile(u"release 12;\n" + kTable + u"rowpane(units=1)\ndetail(height=20)\n" +
                          u"column(band=detail id=1 x=\"0\" y=\"0\" width=\"100\" height=\"18\" name=a)\n");
  if (!r) return state.SkipWithError("no report");
  Fill(r, kMasters * kNestedRows);
  for (auto _ : state) {
    r->report->RunLayout(0, 1);
    benchmark::DoNotOptimize(r->layoutHeight);
  }
  r->report->Destroy();
}

kvp::LRESULT owner_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

// A report in a window of 400 by `height` pixels, its rows filled and laid
// out; each step paints the window's rows from a scroll position.
struct Painted {
  Painted(const std::u16string& text, int rows, int height, const Library* library) {
    static const bool installed = [] {
      rpInstallPaintService();
      rpInstallScroller();
      rpInstallGridLines();
      rpInstallLiveServices();
      rpInstallControlHandlers();
      // A master with nested reports stands in preview: its page comes from
      // the printer service.
      rpInstallPrinter();
      kvp::usr::WindowClass wc{};
      wc.proc = owner_proc;
      wc.className = u"kvbenchnestedpaint";
      kvp::usr::register_class(wc);
      return true;
    }();
    (void)installed;
    parent = kvp::usr::create_window(0, u"kvbenchnestedpaint", u"", kvp::WS_OVERLAPPEDWINDOW | kvp::WS_VISIBLE, 0, 0,
                                     440, height + 40, nullptr, nullptr, nullptr, nullptr);
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r = rpCompile(text.c_str(), error, nullptr, 0);
    if (!r) return;
    window = static_cast<kvp::HWND>(
        rpCreateWindow(nullptr, u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 400, height, parent, 1, nullptr, r));
    if (!window) return;
    if (library) {
      const char16_t* libs[] = {library->name.c_str()};
      rpBuildLibraryList(r, libs, 1);
    }
    Fill(r, rows);
    rpRunLayout(r->report, 0, 1);
    rpUpdateVisibleRows(r);
  }
  ~Painted() {
    if (parent) kvp::usr::destroy_window(parent);
  }
  // The window's rows from the scroll position painted straight into its
  // device context.
  bool PaintAt(std::int32_t y) {
    r->view.scrollY = y;
    rpUpdateVisibleRows(r);
    return kvbench::PaintWindowDirect(r, window);
  }
  kvp::HWND parent = nullptr;
  kvp::HWND window = nullptr;
  RPInstance* r = nullptr;
};

void BM_NestedPaint(benchmark::State& state) {
  Library library;
  if (!library.ok) return state.SkipWithError("no library");
  Painted p(u"release 12;\n" + kTable + u"rowpane(units=1)\ndetail(height=220)\n" +
                u"report(band=detail dataobject=\"d_child\" x=\"0\" y=\"0\" height=\"220\" width=\"200\" "
                u"name=child)\n",
            kMasters, 220, &library);
  if (!p.window) return state.SkipWithError("no master window");
  for (auto _ : state)
    for (int i = 0; i < kMasters; ++i)
      if (!p.PaintAt(i * 220)) return state.SkipWithError("the paint failed");
  std::int64_t rows = 0;
  for (int i = 0; i < kMasters; ++i)
    if (NestedRowState* s = NestedReportGetRowItem(p.r, 0, i, p.r->detail)) rows += s->primary.count;
  if (rows != kMasters * kNestedRows) state.SkipWithError("nested rows missing");
}

void BM_FlatPaint(benchmark::State& state) {
  Painted p(u"release 12;\n" + kTable + u"rowpane(units=1)\ndetail(height=20)\n" +
                u"column(band=detail id=1 x=\"0\" y=\"0\" width=\"100\" height=\"18\" name=a)\n",
            kMasters * kNestedRows, 200, nullptr);
  if (!p.window) return state.SkipWithError("no window");
  for (auto _ : state)
    for (int i = 0; i < kMasters; ++i)
      if (!p.PaintAt(i * 200)) return state.SkipWithError("the paint failed");
}

BENCHMARK(BM_NestedLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  rpLibraryEntry(nullptr, RP_MODULE_ATTACH);
  rpInstallLayout();
  rpInstallNestedReports();
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Goals: nested rows are laid out per master (five flat layouts); the bands placed per
  // pass leave the paint no slower than a flat one.
  reporter.ratio_line("layout of 500 masters x 10 nested rows / flat 5000 rows", "BM_NestedLayout", "BM_FlatLayout",
                      5);
  reporter.ratio_line("paint of 500 masters x 10 nested rows, bands placed per pass / flat 5000 rows",
                      "BM_NestedPaint", "BM_FlatPaint", 1);
  return reporter.exit_code();
}
