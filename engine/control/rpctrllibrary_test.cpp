// The shipped engine library paints its report windows: rpPaintDC reaches
// the paint service through the control object, not the failing default.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "engine/instance/hosted_ink_testing.h"
#include "base/contracts/retrieveargs.h"
#include "base/contracts/rpinterfaces.h"
#include "engine/definition/rprecords.h"
#include "base/print/testing/shipped_engine.h"
#include "platform/dl/dl.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/test_support.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "platform/kernel/kernel.h"
#include "platform/print/spooler.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <string>

namespace {

TEST(EngineLibraryPaint, ReportWindowsPaintTheirBands) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto compile = engine.compile;
  auto create = engine.create;
  auto paint = engine.get<std::int32_t (*)(void*, kvp::HDC, const kvp::gdi::Rect*)>("rpPaintDC");
  ASSERT_TRUE(compile && create && paint);
  char16_t error[300] = {};
  RPInstance* r = compile(
      u"release 12;\ntable(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
      u"rowpane(units=1)\nheader(height=20 color=\"255\")\ndetail(height=20)\n",
      error, nullptr, 0);
  ASSERT_NE(r, nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibpaintowner");
  void* window = engine.Window(parent, r);
  ASSERT_NE(window, nullptr);
  kvp::gdi::test_support::Canvas canvas(100, 50);
  EXPECT_EQ(paint(window, canvas.dc(), nullptr), 1);
  EXPECT_EQ(canvas.at(50, 10), 0x0000FFu);  // the header band's colour
  EXPECT_EQ(canvas.at(50, 40), 0xFFFFFFu);
  kvp::usr::destroy_window(parent);
}

// The shipped library scrolls through its scroller and draws the grid of a
// grid-style report: without them a scroll message answers 0 and a grid
// report paints no lines.
TEST(EngineLibraryPaint, ReportWindowsScrollAndDrawTheirGrid) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto paint = engine.get<std::int32_t (*)(void*, kvp::HDC, const kvp::gdi::Rect*)>("rpPaintDC");
  ASSERT_TRUE(engine.compile && engine.create && paint);
  char16_t error[300] = {};
  RPInstance* r = engine.compile(
      u"release 12;\ntable(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
      u"rowpane(units=1 processing=1 grid.lines=0)\nheader(height=10)\ndetail(height=10 color=\"16777215\")\n"
      u"column(band=detail id=1 x=\"2\" y=\"0\" height=\"10\" width=\"40\" tabsequence=10 name=a)\n",
      error, nullptr, 0);
  ASSERT_NE(r, nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibscrollowner");
  auto window = static_cast<kvp::HWND>(engine.Window(parent, r));
  ASSERT_NE(window, nullptr);
  for (int i = 0; i < 30; ++i) kvp::usr::send_message(window, 1312, 0, 0);
  EXPECT_GT(kvp::usr::send_message(window, 1315, 0, 20), 0);
  EXPECT_EQ(kvp::usr::send_message(window, 1313, 0, 0), 20);
  kvp::usr::send_message(window, 1324, 0, 0);
  kvp::gdi::test_support::Canvas canvas(100, 50);
  EXPECT_EQ(paint(window, canvas.dc(), nullptr), 1);
  // The column's right border, under the header and under the first row.
  const std::uint32_t line = kvp::gdi::get_sys_color(kvp::COLOR_BTNFACE);
  EXPECT_EQ(canvas.at(42, 15), line);
  EXPECT_EQ(canvas.at(20, 10), line);  // the header's bottom (10 and 1 a band)
  EXPECT_EQ(canvas.at(20, 19), line);  // under the first row
  kvp::usr::destroy_window(parent);
}

// The shipped library prints through its printer: a print message makes a
// job on the current printer, and preview takes its page from it.
TEST(EngineLibraryPaint, ReportWindowsPrintAndPreviewOnTheirPrinter) {
  namespace fs = std::filesystem;
  const fs::path dir = kvp::testing::make_scratch_folder("kvlibprint-");
  ASSERT_FALSE(dir.empty());
  const std::u16string port = kvp::text::from_utf8((dir / "office.pdf").string());
  kvp::profile::set_profile_file(kvp::text::from_utf8((dir / "win.ini").string()));
  kvp::profile::write_profile_string(u"devices", u"Office", (u"winspool," + port).c_str());
  kvp::profile::write_profile_string(u"windows", u"device", (u"Office,winspool," + port).c_str());
  kvp::print::clear_job_log();
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto modify = engine.get<char16_t* (*)(void*, const char16_t*)>("rpModify");
  ASSERT_TRUE(engine.compile && engine.create && modify);
  char16_t error[300] = {};
  RPInstance* r = engine.compile(
      u"release 12;\ntable(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
      u"rowpane(units=1)\ndetail(height=20)\n",
      error, nullptr, 0);
  ASSERT_NE(r, nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibprintowner");
  auto window = static_cast<kvp::HWND>(engine.Window(parent, r));
  ASSERT_NE(window, nullptr);
  // Printed from preview: the job ends by laying the preview out again,
  // which takes the page from the printer.
  EXPECT_EQ(modify(window, u"rowpane.print.preview=yes"), nullptr);
  EXPECT_EQ(kvp::usr::send_message(window, 1303, 0, 0), 0);
  const auto jobs = kvp::print::job_log();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].pages, 1);
  EXPECT_TRUE(jobs[0].ended);
  EXPECT_EQ(r->previewPageWidth, 816);  // Letter at 96 dpi
  kvp::usr::destroy_window(parent);
  kvp::profile::set_profile_file(u"");
  fs::remove_all(dir);
}

}  // namespace

// The shipped library paints a report with a page view through the
// outside chart library's viewport (its stand-in logs the calls): the
// window's paint builds the pages and renders the scene.
TEST(EngineLibraryPaint, APageViewIsRenderedByTheChartLibrary) {
  kvp::dl::set_library_double(u"kvD3DCHART120.dll", KV_D3D_FAKE);
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  ASSERT_TRUE(engine.compile && engine.create);
  char16_t error[300] = {};
  RPInstance* r = engine.compile(
      u"release 12;\ntable(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
      u"rowpane(units=1)\ndetail(height=20)\nviewport3d(quality=1 pages.width=100 pages.height=60 "
      u"pages.total.visible=\"2\")\n",
      error, nullptr, 0);
  ASSERT_NE(r, nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibviewowner");
  auto window = static_cast<kvp::HWND>(engine.Window(parent, r));
  ASSERT_NE(window, nullptr);
  kvp::usr::invalidate_rect(window, nullptr, false);
  kvp::usr::send_message(window, kvp::WM_PAINT, 0, 0);
  kvp::HMODULE fake = kvp::dl::load_library(u"kvD3DCHART120.dll");
  auto log = reinterpret_cast<const char* (*)()>(kvp::dl::get_proc_address(fake, "kvd3d_fake_log"));
  ASSERT_NE(log, nullptr);
  const std::string calls = log();
  EXPECT_NE(calls.find("CreateViewportI"), std::string::npos) << calls;
  EXPECT_NE(calls.find("SetPageI 1 100x60"), std::string::npos) << calls;
  EXPECT_NE(calls.find("RenderI"), std::string::npos) << calls;
  kvp::usr::destroy_window(parent);
  kvp::dl::free_library(fake);
  kvp::dl::set_library_double(u"kvD3DCHART120.dll", std::nullopt);
}

// The shipped library makes the in-place editors of a report's columns
// when its window is made: an edit window for a plain column and, for a
// column with a values list, an edit part and its pop-up list; the data
// store's code table comes from the library's edit styles; query mode
// brings the query-mode editors.
TEST(EngineLibraryEditors, ReportWindowsGetTheirColumnsEditors) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  ASSERT_TRUE(engine.compile && engine.create);
  char16_t error[300] = {};
  RPInstance* r = engine.compile(
      u"release 12;\ntable(column=(type=char(10) name=a dbname=\"a\") column=(type=char(10) name=b dbname=\"b\" "
      u"values=\"Yes\tY/No\tN/\") retrieve=\"select a, b from t\")\nrowpane(units=1)\ndetail(height=20)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"40\" tabsequence=10 name=a)\n"
      u"column(band=detail id=2 x=\"50\" y=\"0\" height=\"16\" width=\"40\" tabsequence=20 name=b ddlb.limit=0 "
      u"ddlb.allowedit=yes)\n",
      error, nullptr, 0);
  ASSERT_NE(r, nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibeditorowner");
  auto window = static_cast<kvp::HWND>(engine.Window(parent, r));
  ASSERT_NE(window, nullptr);
  kvp::HWND first = kvp::usr::get_dlg_item(window, 10);
  kvp::HWND second = kvp::usr::get_dlg_item(window, 11);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(kvp::usr::get_class_name(first), u"Edit");
  kvp::HWND list = kvp::usr::find_window_ex(nullptr, nullptr, u"kvrplb120", nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(kvp::usr::send_message(list, 1027, 0, 0), 2);  // the code table's two pairs
  // Query mode makes the query editor (id 9) and the query-sort static (7).
  auto modify = engine.get<char16_t* (*)(void*, const char16_t*)>("rpModify");
  ASSERT_TRUE(modify);
  EXPECT_EQ(modify(window, u"rowpane.querymode=yes"), nullptr);
  kvp::HWND query = kvp::usr::get_dlg_item(window, 9);
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(kvp::usr::get_class_name(query), u"Edit");
  ASSERT_NE(kvp::usr::get_dlg_item(window, 7), nullptr);
  EXPECT_EQ(kvp::usr::get_window_text(kvp::usr::get_dlg_item(window, 7)), u"(not sorted)");
  kvp::usr::destroy_window(parent);
}

// The shipped library makes an ink column's editor in a container of its
// own through the platform's control hosting: with the handwriting control
// registered, the column's settings reach the control.
TEST(EngineLibraryEditors, InkColumnsEditInAHostedInkControl) {
  kvink::testing::FakeFactory<HostedInkEdit> controls;  // outlives its registration
  kvink::testing::ScopedClassRegistry registry;
  ASSERT_TRUE(registry.Serve(kvp::CLSID_InkEdit, u"InkEd.InkEdit", &controls));
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibinkowner");
  kvp::HWND box = HostedInkColumn(engine, parent, controls);
  EXPECT_EQ(kvp::usr::get_class_name(box), u"KVInkEditContainer");
  ASSERT_EQ(controls.made.size(), 1u);
  EXPECT_EQ(controls.made.back()->Factoid, u"a|b");
  kvp::usr::destroy_window(parent);
}

namespace {

std::vector<std::uint32_t> g_ownerCodes;
kvp::LRESULT recording_owner(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_COMMAND) g_ownerCodes.push_back(static_cast<std::uint32_t>((wp >> 16) & 0xFFFF));
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

}  // namespace

// The shipped library answers its windows' messages with the control's own
// handlers: a resize and the focus reach the owner (the default handlers
// would leave both to the default window procedure, which tells nobody).
TEST(EngineLibraryHandlers, ReportWindowsTellTheirOwnerOfResizesAndTheFocus) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  ASSERT_TRUE(engine.compile && engine.create);
  char16_t error[300] = {};
  RPInstance* r = engine.compile(
      u"release 12;\ntable(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
      u"rowpane(units=1)\ndetail(height=20)\n",
      error, nullptr, 0);
  ASSERT_NE(r, nullptr);
  kvp::usr::WindowClass wc{};
  wc.proc = recording_owner;
  wc.className = u"kvlibhandlerowner";
  kvp::usr::register_class(wc);
  kvp::HWND parent = kvp::usr::create_window(0, u"kvlibhandlerowner", u"", kvp::WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                             nullptr, nullptr, nullptr, nullptr);
  auto window = static_cast<kvp::HWND>(engine.Window(parent, r));
  ASSERT_NE(window, nullptr);
  g_ownerCodes.clear();
  kvp::usr::set_window_pos(window, nullptr, 0, 0, 150, 80, kvp::SWP_NOMOVE | kvp::SWP_NOZORDER);
  kvp::usr::send_message(window, kvp::WM_SETFOCUS, 0, 0);
  EXPECT_NE(std::find(g_ownerCodes.begin(), g_ownerCodes.end(), 2320u), g_ownerCodes.end());
  EXPECT_NE(std::find(g_ownerCodes.begin(), g_ownerCodes.end(), 2310u), g_ownerCodes.end());
  kvp::usr::destroy_window(parent);
}

// The shipped library's external functions reach the built-in dialogs'
// converters and the criteria report: they would answer "not built".
TEST(EngineLibraryDialogs, TheExternalFunctionsBuildArgumentsAndCriteriaReports) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto make = engine.get<kvrp::IKV_RP_ExternalFunctions* (*)()>("CreateExternalFunctions");
  ASSERT_TRUE(engine.compile && make);
  char16_t error[300] = {};
  RPInstance* r = engine.compile(
      u"release 12;\ntable(column=(type=char(10) name=a dbname=\"t.a\") retrieve=\"select a from t where a = :s\" "
      u"arguments=((\"s\", string) (\"n\", numberlist)))\ndetail(height=20)\n",
      error, nullptr, 0);
  ASSERT_NE(r, nullptr);
  kvrp::IKV_RP_ExternalFunctions* x = make();
  ASSERT_NE(x, nullptr);
  const char16_t* texts[] = {u"abc", u"1 2.5"};
  RPRetrieveArgs* block = nullptr;
  EXPECT_EQ(x->vtbl->BuildRetrieveArgs(x, r, texts, 2, &block), 1);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(block->count, 2);
  EXPECT_EQ(block->entries[1].count, 2);
  EXPECT_EQ(*static_cast<double**>(block->entries[1].value)[1], 2.5);
  EXPECT_EQ(x->vtbl->FreeRetrieveArgs(x, r, block), 1);
  // Another count, or a value that is no number, gives no block.
  EXPECT_EQ(x->vtbl->BuildRetrieveArgs(x, r, texts, 1, &block), 1);
  EXPECT_EQ(block, nullptr);
  const char16_t* bad[] = {u"abc", u"1 x"};
  EXPECT_EQ(x->vtbl->BuildRetrieveArgs(x, r, bad, 2, &block), 1);
  EXPECT_EQ(block, nullptr);
  std::intptr_t syntax = 0;
  EXPECT_EQ(x->vtbl->BuildCriteriaReport(x, r, const_cast<char16_t*>(u"select a from t"), nullptr, &syntax), 1);
  ASSERT_NE(syntax, 0);
  EXPECT_NE(std::u16string(reinterpret_cast<const char16_t*>(syntax)).find(u"name=column_1"), std::u16string::npos);
  EXPECT_EQ(x->vtbl->CopyQuerySettings(x, r, nullptr), 0);
  x->vtbl->Destroy(x);
  auto release = engine.get<std::int32_t (*)(RPInstance*)>("rpFree");
  ASSERT_NE(release, nullptr);
  EXPECT_EQ(release(r), 1);
}

namespace {

// The shipped library's crosstab definition dialog is the control's own: a
// crosstab report without source rows to define it from answers 0, where
// the default of the control answers -1.
TEST(EngineLibraryDialogs, TheCrosstabDialogIsTheControls) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto dialog = engine.get<std::int32_t (*)(void*)>("rpCrosstabDLG");
  auto style = engine.get<std::int16_t (*)(void*, std::int32_t)>("rpStyleChange");
  ASSERT_TRUE(engine.compile && engine.create && dialog && style);
  char16_t error[300] = {};
  RPInstance* r = engine.compile(
      u"release 12;\nrowpane(units=0 processing=4)\n"
      u"table(column=(type=char(8) name=city dbname=\"city\") column=(type=number name=price dbname=\"price\")"
      u" retrieve=\"select city, price from sales\")\n"
      u"crosstab(crosstabonly = yes band = foreground columns = \"city\" rows = \"city\""
      u" values = \"sum(price for crosstab)\")\n",
      error, nullptr, 0);
  ASSERT_NE(r, nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibcrosstabowner");
  void* window = engine.Window(parent, r);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(style(window, 0), -5);  // the window has its control object
  EXPECT_EQ(dialog(window), 0);
  kvp::usr::destroy_window(parent);
}

}  // namespace

namespace {

// The shipped library paints a tree report compiled from its definition
// with the tree style's nodes, laid out from its rows: the picture, written
// as a PNG file and read back, shows the dotted connecting lines and the
// expand boxes where the nodes stand.
TEST(EngineLibraryPaint, ATreeReportShowsItsConnectingLinesAndExpandBoxes) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto paint = engine.get<std::int32_t (*)(void*, kvp::HDC, const kvp::gdi::Rect*)>("rpPaintDC");
  auto groups = engine.get<std::int16_t (*)(void*)>("rpGroupCalc");
  ASSERT_TRUE(engine.compile && engine.create && paint && groups);
  // Two roots (a = x, y); under x the groups p and q (b), q with two rows.
  // Headers and rows are 20 pixels high, one level indented 20 pixels.
  RPInstance* r = engine.Report(
      u"table(column=(type=char(10) name=a dbname=\"a\") column=(type=char(10) name=b dbname=\"b\") "
      u"retrieve=\"select a, b from t\")\nrowpane(units=1)\ndetail(height=20)\n"
      u"group(level=1 by=(1) header.height=20)\ngroup(level=2 by=(2) header.height=20)\n"
      u"tree(indent=20 defaultexpandtolevel=3 showconnectlines=yes showleafnodeconnectlines=yes)\n"
      u"column(band=detail id=2 x=\"100\" y=\"2\" height=\"16\" width=\"60\" name=b)\n"
      u"data(\"x\", \"p\", \"x\", \"q\", \"x\", \"q\", \"y\", \"r\")\n");
  ASSERT_NE(r, nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibtreeowner");
  void* window = engine.create(nullptr, u"", kvp::WS_CHILD, 0, 0, 200, 200, parent, 1, nullptr, r);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(groups(window), 0);
  kvp::gdi::test_support::Canvas canvas(200, 200);
  EXPECT_EQ(paint(window, canvas.dc(), nullptr), 1);
  const std::string file =
      (std::filesystem::temp_directory_path() / ("kvlibtree-" + std::to_string(::getpid()) + ".png")).string();
  ASSERT_TRUE(kvp::gdi::save_png(canvas.pixels(), file));
  kvp::gdi::Pixels png;
  ASSERT_TRUE(kvp::gdi::load_png(file, &png));
  std::filesystem::remove(file);
  ASSERT_EQ(png.width, 200);
  constexpr std::uint32_t kLine = 0x7A7A7A, kWhite = 0xFFFFFF;
  // Node centres: x 16 + 20 a level; y the middle of the node's 20 pixels.
  // Every second pixel of a line is drawn.
  auto dotted = [&](int x0, int y0, int x1, int y1) {
    for (int x = x0, y = y0; x <= x1 && y <= y1; x += x0 == x1 ? 0 : 1, y += y0 == y1 ? 0 : 1) {
      const bool on = ((x - x0) + (y - y0)) % 2 == 0;
      EXPECT_EQ(png.at(x, y), on ? kLine : kWhite) << x << "," << y;
    }
  };
  dotted(16, 16, 16, 68);   // root x down to its last group q, below x's box
  dotted(18, 70, 30, 70);   // across to q's box
  dotted(36, 36, 36, 48);   // group p down to its row
  dotted(38, 50, 56, 50);   // and across to the row (a leaf: to its centre)
  dotted(36, 76, 36, 108);  // q down past its first row to its second
  dotted(38, 110, 56, 110);
  // The expand boxes of the four group nodes, 9 pixels square; the rows
  // and the roots' gap have none and no line.
  for (const auto& [x, y] : {std::pair{16, 10}, {36, 30}, {36, 70}, {16, 130}, {36, 150}}) {
    EXPECT_NE(png.at(x - 4, y - 4), kWhite) << x << "," << y;
    EXPECT_NE(png.at(x + 4, y + 4), kWhite) << x << "," << y;
    EXPECT_EQ(png.at(x - 5, y - 5), kWhite) << x << "," << y;
  }
  for (int y = 115; y < 125; ++y) EXPECT_EQ(png.at(16, y), kWhite) << y;  // the roots are not joined
  EXPECT_EQ(png.at(56, 44), kWhite);  // a leaf has no box
  kvp::usr::destroy_window(parent);
}

}  // namespace
