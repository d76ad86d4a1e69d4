#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "base/image/osimage.h"
#include "base/install/install.h"
#include "base/render/theme_standin.h"
#include "engine/control/rpctrldraw.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/control/rppagelayout.h"
#include "engine/control/rppaint.h"
#include "engine/control/rprender.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/expr/util/rpunits.h"
#include "engine/data/rplayout.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rpscreen.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rplive.h"
#include "platform/file/scratch_drive.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/test_support.h"
#include "platform/user/testing/testing.h"
#include "platform/user/timer.h"
#include "platform/user/user.h"

namespace {

namespace gdi = kvp::gdi;
using gdi::Rect;
using gdi::test_support::Canvas;

constexpr char16_t kTable[] =
    u"table(column=(type=char(20) name=a dbname=\"a\") column=(type=number name=n dbname=\"n\") "
    u"retrieve=\"select a, n from t\")\nrowpane(units=1)\n";

// A client area of a fixed size, split or not, without a window.
class FixedScreen : public RPScreen {
 public:
  RPPaneGeometry PaneGeometry(RPInstance*) override { return {width, height, split, 0, false}; }
  std::int32_t width = 200, height = 300, split = 0;
};

// What reached the renderer: the text, its cell and format, the text
// colour of the device context at that moment and the operation.
struct Drawn {
  std::u16string text;
  Rect cell;
  std::uint32_t format;
  std::uint32_t color;
  int operation;
};

class RecordingRenderer : public RPScreenRenderer {
 public:
  using RPScreenRenderer::RPScreenRenderer;
  std::int32_t DrawTextFull(kvp::HDC dc, const char16_t* text, std::int32_t count, Rect* rect, std::uint32_t format,
                            std::int32_t a, std::int32_t b, kvp::HRGN clip, kvp::HDC measure, double width,
                            double factor) override {
    Note(dc, text, rect, format, 0);
    return RPScreenRenderer::DrawTextFull(dc, text, count, rect, format, a, b, clip, measure, width, factor);
  }
  std::int32_t DrawTextSimple(kvp::HDC dc, const char16_t* text, std::int32_t count, Rect* rect, std::uint32_t format,
                              std::int32_t a, std::int32_t b) override {
    Note(dc, text, rect, format, 1);
    return RPScreenRenderer::DrawTextSimple(dc, text, count, rect, format, a, b);
  }
  std::int32_t DrawTextRotated(kvp::HDC dc, const char16_t* text, std::int32_t count, Rect* rect, std::uint32_t format,
                               std::int32_t a, std::int32_t b, const gdi::LogFont* font) override {
    Note(dc, text, rect, format, 2);
    return RPScreenRenderer::DrawTextRotated(dc, text, count, rect, format, a, b, font);
  }
  std::vector<std::u16string> Texts() const {
    std::vector<std::u16string> out;
    for (const Drawn& d : drawn) out.push_back(d.text);
    return out;
  }
  std::vector<Drawn> drawn;

 private:
  void Note(kvp::HDC dc, const char16_t* text, const Rect* rect, std::uint32_t format, int op) {
    drawn.push_back({text ? text : u"", rect ? *rect : Rect{}, format, gdi::get_text_color(dc), op});
  }
};

// The bands the report visit reached, in order; an abort can be made to
// happen while the detail band is painted.
class BandLog : public RPPaintService {
 public:
  using RPPaintService::RPPaintService;
  std::int32_t VisitBackgroundBand(RPBand* b) override { return Seen("background", RPPaintService::VisitBackgroundBand(b)); }
  std::int32_t VisitHeaderBand(RPBand* b) override { return Seen("header", RPPaintService::VisitHeaderBand(b)); }
  std::int32_t VisitDetailBand(RPBand* b) override {
    if (abortInDetail) instance()->printAbort = -1;
    return Seen("detail", RPPaintService::VisitDetailBand(b));
  }
  std::int32_t VisitFooterBand(RPBand* b) override { return Seen("footer", RPPaintService::VisitFooterBand(b)); }
  std::int32_t VisitForegroundBand(RPBand* b) override {
    return Seen("foreground", RPPaintService::VisitForegroundBand(b));
  }
  std::int32_t Seen(const char* band, std::int32_t result) {
    log += (log.empty() ? "" : " ") + std::string(band);
    return result;
  }
  std::string log;
  bool abortInDetail = false;
};

std::string g_gridLog;
std::int32_t recording_grid(RPRowpane*, RPPaintContext*) {
  g_gridLog += "grid";
  return 1;
}

class ReportPaint : public CompileTest {
 protected:
  static void SetUpTestSuite() {
    rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH);
    rpInstallPaintService();
    rpInstallLayout();
  }
  static void TearDownTestSuite() {
    rpSetWindowPainter(nullptr);
    rpSetLayoutRunner(nullptr);
    rpObjectHooks().createService = nullptr;
    rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_DETACH);
  }
  void SetUp() override {
    CompileTest::SetUp();
    kvp::testing::reset_all();
    previousScreen_ = rpSetScreen(&screen);
    rpResetRotatedTextAnchorMode();
  }
  void TearDown() override {
    rpSetScreen(previousScreen_);
    rpSetGridPainter(nullptr);
    kvp::testing::reset_all();
    CompileTest::TearDown();
  }
  // Rows of (text, number), laid out on the screen.
  static void Rows(RPInstance* r, const std::vector<std::u16string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), static_cast<std::int32_t>(i) + 1);
      ASSERT_EQ(tblSetItemString(r, static_cast<std::int32_t>(i), 1, texts[i].c_str()), 0);
    }
    if (r->groups) tblBuildGroups(r, 0);
    Lay(r);
  }
  static void Lay(RPInstance* r) {
    rpRunLayout(r->report, 0, 1);
    rpUpdateVisibleRows(r);
  }
  // One paint of the report into a canvas (the update region: all of it,
  // or the rectangle).
  void PaintInto(RPPaintService& service, RPInstance* r, Canvas& canvas, const Rect* update = nullptr,
                 std::int16_t pane = 0) {
    service.SetClientSize(static_cast<std::int16_t>(screen.width), static_cast<std::int16_t>(screen.height));
    RPPaintContext ctx;
    ctx.dc = canvas.dc();
    ctx.rightPane = pane;
    if (update) ctx.paintClip = gdi::create_rect_rgn_indirect(update);
    RPPaintContext* previous = service.SetPaintContext(&ctx);
    result = r->report->Accept(service.GetVisitor());
    service.SetPaintContext(previous);
    if (ctx.paintClip) gdi::delete_object(ctx.paintClip);
  }
  FixedScreen screen;
  RPScreen* previousScreen_ = nullptr;
  std::int32_t result = -2;
};

std::u16string Number(int n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

std::u16string Compute(const std::u16string& band, const std::u16string& name, int x, int y,
                       const std::u16string& expression, const std::u16string& extra = u"") {
  return u"compute(band=" + band + u" x=\"" + Number(x) + u"\" y=\"" + Number(y) +
         u"\" height=\"16\" width=\"60\" expression=\"" + expression + u"\" name=" + name + u" " + extra + u")\n";
}

std::u16string Column(const std::u16string& attrs, int height = 40) {
  return u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"" + Number(height) +
         u"\" width=\"80\" tabsequence=10 name=a_col " + attrs + u")\n";
}

// ---------------------------------------------------------------- the report visit

TEST_F(ReportPaint, BandsGoInOrderAndAnAbortLeavesFooterGridAndForegroundUnpainted) {
  Compiled c(Def(std::u16string(kTable) + u"header(height=10)\ndetail(height=20)\nfooter(height=10)\n" +
                 Compute(u"foreground", u"f1", 0, 0, u"'front'") + Compute(u"background", u"b1", 0, 0, u"'back'")));
  ASSERT_TRUE(c) << Ascii(c.error);
  rpSetGridPainter(recording_grid);
  struct Case {
    bool abort;
    std::int16_t processing;
    const char* bands;
    const char* grid;
  } cases[] = {
      {false, 0, "background header detail footer foreground", ""},
      {false, 1, "background header detail footer foreground", "grid"},
      {true, 1, "background header detail", ""},
  };
  for (const Case& k : cases) {
    BandLog service(c->report);
    service.abortInDetail = k.abort;
    c->processing = k.processing;
    c->printAbort = 0;
    g_gridLog.clear();
    Canvas canvas(200, 300);
    PaintInto(service, c.r, canvas);
    EXPECT_EQ(service.log, k.bands) << k.abort;
    EXPECT_EQ(g_gridLog, k.grid);
    EXPECT_EQ(result, 1);
  }
  c->printAbort = 0;
  // Without the grid layer a grid-like report says it was not fully painted.
  rpSetGridPainter(nullptr);
  c->processing = 1;
  BandLog service(c->report);
  Canvas canvas(200, 300);
  PaintInto(service, c.r, canvas);
  EXPECT_EQ(result, 0);
  c->processing = 0;
}

TEST_F(ReportPaint, AnEmptyCrosstabPaintsNothingButStartsWaitingAnimations) {
  Compiled c(Def(std::u16string(kTable) + u"header(height=10)\ndetail(height=20)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  kvp::testing::register_test_class(u"kvpaintowner", kvp::testing::handler_proc);
  kvp::HWND w = kvp::usr::create_window(0, u"kvpaintowner", u"", 0, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  c->window = w;
  c->processing = RP_STYLE_CROSSTAB;
  BandLog service(c->report);
  RPObjectDef* someObject = reinterpret_cast<RPObjectDef*>(&service);
  ASSERT_EQ(service.FindAnimatedImage(someObject, 0, nullptr, 1), 0);
  c->animatedImages[0].delay = 70;
  EXPECT_EQ(c->animatedImages[0].pending, 1);
  Canvas canvas(200, 300);
  PaintInto(service, c.r, canvas);
  EXPECT_EQ(service.log, "");
  EXPECT_EQ(c->animatedImages[0].pending, 0);
  EXPECT_TRUE(kvp::usr::kill_timer(w, 100));   // started once, with the entry's index
  EXPECT_FALSE(kvp::usr::kill_timer(w, 100));
  c->processing = 0;
  c->window = nullptr;
  kvp::usr::destroy_window(w);
}

TEST_F(ReportPaint, OnlyObjectsInTheUpdateRegionAndOfTheFirstNewspaperColumnAreDrawn) {
  Compiled c(Def(std::u16string(kTable) + u"header(height=40)\ndetail(height=20)\n" +
                 Compute(u"header", u"left", 0, 0, u"'left'") + Compute(u"header", u"right", 100, 0, u"'right'") +
                 Compute(u"header", u"snaked", 0, 20, u"'snaked'", u"hidesnaked=1")));
  ASSERT_TRUE(c) << Ascii(c.error);
  const Rect leftHalf{0, 0, 80, 40};
  struct Case {
    const Rect* update;
    std::int32_t newspaperColumn;
    std::vector<std::u16string> drawn;
  } cases[] = {
      {nullptr, 0, {u"left", u"right", u"snaked"}},
      {&leftHalf, 0, {u"left", u"snaked"}},
      {nullptr, 1, {u"left", u"right", u"snaked"}},
      {nullptr, 2, {u"left", u"right"}},
  };
  for (const Case& k : cases) {
    RPPaintService service(c->report);
    RecordingRenderer renderer(c.r);
    service.renderer = &renderer;
    service.newspaperColumn = k.newspaperColumn;
    Canvas canvas(200, 300);
    PaintInto(service, c.r, canvas, k.update);
    EXPECT_EQ(renderer.Texts(), k.drawn) << k.newspaperColumn;
  }
}

TEST_F(ReportPaint, TheRightPaneOfASplitReportClipsToItsSecondRegion) {
  Compiled c(Def(std::u16string(kTable) + u"header(height=20 color=\"255\")\ndetail(height=20)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  screen.split = 100;
  const std::int32_t start = 100 + gdi::get_system_metrics(kvp::SM_CXFRAME) * 5 / 4 - 1;
  for (std::int16_t pane : {0, 1}) {
    RPPaintService service(c->report);
    Canvas canvas(200, 300);
    PaintInto(service, c.r, canvas, nullptr, pane);
    EXPECT_EQ(canvas.at(50, 10), pane ? 0xFFFFFFu : 0x0000FFu) << pane;
    EXPECT_EQ(canvas.at(start + 2, 10), pane ? 0x0000FFu : 0xFFFFFFu) << pane;
  }
}

// ---------------------------------------------------------------- the detail band

constexpr char16_t kGroups[] =
    u"header(height=10)\ndetail(height=20 color=\"255\")\nsummary(height=15 color=\"65280\")\n"
    u"group(level=1 by=(1) header.height=12 trailer.height=8 header.color=\"16711680\" trailer.color=\"65535\")\n";

TEST_F(ReportPaint, GroupsTheirRowsAndTheSummaryPaintDownTheScreen) {
  Compiled c(Def(std::u16string(kTable) + kGroups + Compute(u"header.1", u"head", 0, 0, u"a", u"background.mode=\"1\"") +
                 Compute(u"summary", u"total", 100, 0, u"'total'", u"background.mode=\"1\"")));
  ASSERT_TRUE(c) << Ascii(c.error);
  {
    // No rows: nothing of the detail band, not even the summary.
    RPPaintService service(c->report);
    Canvas canvas(200, 300);
    PaintInto(service, c.r, canvas);
    for (int y = 10; y < 60; ++y) EXPECT_EQ(canvas.at(50, y), 0xFFFFFFu) << y;
  }
  Rows(c.r, {u"x", u"x", u"y"});
  RPPaintService service(c->report);
  RecordingRenderer renderer(c.r);
  service.renderer = &renderer;
  Canvas canvas(200, 300);
  PaintInto(service, c.r, canvas);
  // Header 10, group header 12, two rows, trailer 8, group header, row,
  // trailer, summary.
  const std::uint32_t blue = 0xFF0000, red = 0x0000FF, yellow = 0x00FFFF, green = 0x00FF00;
  const std::pair<int, std::uint32_t> probes[] = {{15, blue},  {30, red},   {50, red},    {65, yellow},
                                                  {75, blue},  {90, red},   {105, yellow}, {115, green}};
  for (const auto& [y, colour] : probes) EXPECT_EQ(canvas.at(50, y), colour) << y;

  EXPECT_EQ(renderer.Texts(), (std::vector<std::u16string>{u"x", u"y", u"total"}));

  // The summary waits for the last row of the buffer (the row after the
  // last on the screen is painted too while it begins in the window).
  c->dataTable->lastPageRow = 0;
  Canvas partial(200, 300);
  PaintInto(service, c.r, partial);
  EXPECT_NE(partial.at(50, 115), green);

  // Scrolled into the first group: its header is painted again for the
  // first row on the screen.
  c->view.scrollY = 42;
  rpUpdateVisibleRows(c.r);
  ASSERT_EQ(c->dataTable->firstPageRow, 1);
  renderer.drawn.clear();
  Canvas scrolled(200, 300);
  PaintInto(service, c.r, scrolled);
  ASSERT_FALSE(renderer.drawn.empty());
  EXPECT_EQ(renderer.drawn[0].text, u"x");
  c->view.scrollY = 0;
}

TEST_F(ReportPaint, PageSeparatorsOnTheScreenOnlyAndHighlightOnlyForOneRowPerDetail) {
  Compiled c(Def(std::u16string(kTable) + u"header(height=10)\ndetail(height=20 color=\"255\")\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  Rows(c.r, {u"a", u"b", u"c"});
  rpRowSlotAt(c.r, 2)->page = rpRowSlotAt(c.r, 1)->page + 1;
  Rect third{};
  ASSERT_EQ(rpGetRowRect(c.r, &third, 2), 1);
  const std::uint32_t light = gdi::get_sys_color(kvp::COLOR_3DLIGHT), shadow = gdi::get_sys_color(kvp::COLOR_BTNSHADOW);
  struct Case {
    std::uint32_t state, display;
    bool lines;
  } cases[] = {
      {0, 0, true},
      {RP_STATE_PRINT_PREVIEW, 0, false},
      {RP_STATE_PRINTING, 0, false},
      {0, RP_DISPLAY_HIDEGRAYLINE, false},
  };
  for (const Case& k : cases) {
    c->stateFlags |= k.state;
    c->displayFlags |= k.display;
    rpLiveAdd(c.r);
    RPPaintService service(c->report);
    Canvas canvas(200, 300);
    PaintInto(service, c.r, canvas);
    rpLiveRemove(c.r);
    c->stateFlags &= ~k.state;
    c->displayFlags &= ~k.display;
    if (k.lines) {
      EXPECT_EQ(canvas.at(50, third.top), light);
      EXPECT_EQ(canvas.at(50, third.top + 1), shadow);
    } else {
      EXPECT_NE(canvas.at(50, third.top), light) << k.state << " " << k.display;
    }
  }
  // A selected row in the highlight colour, unless rows share a detail or
  // the report is nested.
  rpRowSlotAt(c.r, 2)->page = rpRowSlotAt(c.r, 1)->page;
  rpRowSlotAt(c.r, 0)->state |= 0x8000;
  Rect first{};
  ASSERT_EQ(rpGetRowRect(c.r, &first, 0), 1);
  const std::uint32_t highlight = gdi::get_sys_color(kvp::COLOR_HIGHLIGHT);
  struct Highlight {
    std::int32_t rowsPerDetail;
    std::uint32_t option;
    std::uint32_t colour;
  } highlights[] = {{1, 0, highlight}, {2, 0, 0x0000FF}, {1, RP_OPTION_NESTED, 0xFFFFFF}};
  for (const Highlight& k : highlights) {
    c->rowsPerDetail = k.rowsPerDetail;
    c->optionFlags |= k.option;
    RPPaintService service(c->report);
    service.SetClientSize(200, 300);
    service.CreateBandRegions();  // a nested report paints in its host's regions
    Canvas canvas(200, 300);
    PaintInto(service, c.r, canvas);
    c->optionFlags &= ~k.option;
    c->rowsPerDetail = 1;
    EXPECT_EQ(canvas.at(50, first.top + 5), k.colour) << k.rowsPerDetail << " " << k.option;
    service.FreeBandRegions();
  }
}

// ---------------------------------------------------------------- columns and computed fields

TEST_F(ReportPaint, ColumnTextFormatsByStyleDirectionHeightAndDevice) {
  struct Case {
    std::u16string attrs;
    int height;
    bool printing;
    std::uint32_t format;
  } cases[] = {
      {u"", 40, false, 0x810},
      {u"edit.autohscroll=yes", 40, false, 0x800},
      {u"alignment=\"2\"", 40, false, 0x811},
      {u"alignment=\"1\"", 40, false, 0x812},
      {u"righttoleft=1", 40, false, 0x20812},
      {u"", 12, false, 0x820},   // under one and a half lines: one line
      {u"", 12, true, 0x824},    // centred on paper
  };
  for (const Case& k : cases) {
    Compiled c(Def(std::u16string(kTable) + u"detail(height=50)\n" +
                   Column(k.attrs + u" font.face=\"Arial\" font.height=\"-10\"", k.height)));
    ASSERT_TRUE(c) << Ascii(c.error) << Ascii(k.attrs);
    Rows(c.r, {u"v"});
    RPPaintService service(c->report);
    RecordingRenderer renderer(c.r);
    service.renderer = &renderer;
    c->SetPrintingFlag(k.printing);
    rpLiveAdd(c.r);  // a print pass stops for an instance that is gone
    Canvas canvas(200, 300);
    PaintInto(service, c.r, canvas);
    rpLiveRemove(c.r);
    c->SetPrintingFlag(false);
    ASSERT_EQ(renderer.drawn.size(), 1u) << Ascii(k.attrs);
    EXPECT_EQ(renderer.drawn[0].format, k.format) << Ascii(k.attrs) << " " << k.height;
    EXPECT_EQ(renderer.drawn[0].text, u"v");
  }
}

TEST_F(ReportPaint, TextColourIsTheHighlightThenTheFormatsThenTheColourAttribute) {
  Compiled c(Def(u"table(column=(type=number name=n dbname=\"n\") retrieve=\"select n from t\")\nrowpane(units=1)\n"
                 u"detail(height=30)\n"
                 u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"80\" name=n color=\"255\")\n"
                 u"column(band=detail id=1 x=\"90\" y=\"0\" height=\"20\" width=\"80\" name=n2 color=\"255\" "
                 u"format=\"[blue]0.0\")\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  ASSERT_EQ(tblInsertRow(c.r, 0, RP_BUFFER_PRIMARY, 0), 1);
  const double five = 5;
  ASSERT_EQ(tblSetItemValue(c.r, 0, RP_TYPE_NUMBER, 1, 1, &five), 0);  // rows from 1
  Lay(c.r);
  for (bool selected : {false, true}) {
    if (selected) rpRowSlotAt(c.r, 0)->state |= 0x8000;
    RPPaintService service(c->report);
    RecordingRenderer renderer(c.r);
    service.renderer = &renderer;
    Canvas canvas(200, 300);
    PaintInto(service, c.r, canvas);
    ASSERT_EQ(renderer.drawn.size(), 2u);
    const std::uint32_t highlight = gdi::get_sys_color(kvp::COLOR_HIGHLIGHTTEXT);
    EXPECT_EQ(renderer.drawn[0].color, selected ? highlight : 0x0000FFu);
    EXPECT_EQ(renderer.drawn[1].color, selected ? highlight : 0xFF0000u);
    EXPECT_EQ(renderer.drawn[1].text, u"5.0");
  }
}

TEST_F(ReportPaint, DefinitionsQuerySortBlanksAndDropDownArrows) {
  Compiled c(Def(std::u16string(kTable) + u"detail(height=50)\n" + Column(u"") +
                 u"column(band=detail id=1 x=\"90\" y=\"0\" height=\"40\" width=\"80\" tabsequence=20 name=dd "
                 u"ddlb.limit=0 ddlb.allowedit=no)\n" +
                 Compute(u"detail", u"lit", 0, 42, u"'k'")));
  ASSERT_TRUE(c) << Ascii(c.error);
  Rows(c.r, {u"(abc"});
  auto texts = [&]() {
    RPPaintService service(c->report);
    RecordingRenderer renderer(c.r);
    service.renderer = &renderer;
    Canvas canvas(200, 300);
    PaintInto(service, c.r, canvas);
    return renderer.Texts();
  };
  EXPECT_EQ(texts(), (std::vector<std::u16string>{u"(abc", u"(abc", u"k"}));
  c->stateFlags |= RP_STATE_SHOW_DEFINITION;
  EXPECT_EQ(texts(), (std::vector<std::u16string>{u"a_col", u"dd", u"'k'"}));
  c->stateFlags &= ~RP_STATE_SHOW_DEFINITION;
  // A drop-down that uses its arrow as border paints the whole cell itself.
  if (!c->report->nameTable) c->report->Prepare();
  ASSERT_NE(c->report->FindObjectByName(u"dd"), nullptr);
  auto* dd = static_cast<RPColumnDef*>(c->report->FindObjectByName(u"dd")->definition);
  dd->editStyle |= 0x4000000u;
  EXPECT_EQ(texts(), (std::vector<std::u16string>{u"(abc", u"k"}));
  dd->editStyle &= ~0x4000000u;
  // Query-sort mode shows a text that begins with "(" as a blank on row 0.
  c->stateFlags |= RP_STATE_QUERYMODE;
  c->optionFlags |= RP_OPTION_QUERYSORT;
  const std::vector<std::u16string> shown = texts();
  c->stateFlags &= ~RP_STATE_QUERYMODE;
  c->optionFlags &= ~RP_OPTION_QUERYSORT;
  ASSERT_GE(shown.size(), 1u);
  EXPECT_EQ(shown[0], u" ");
}

TEST_F(ReportPaint, AnAnimatedPictureOfAComputedFieldRunsOnItsFrameTimer) {
  kvp::testing::ScratchDrive drive;
  const std::string header = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00", 19);
  const std::string frame = std::string("\x21\xf9\x04\x00\x0a\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                                        "\x02\x02\x44\x01\x00", 23);
  const std::string loop = std::string("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  drive.put("moving.gif", header + loop + frame + frame + "\x3b");
  Compiled c(Def(std::u16string(kTable) + u"detail(height=30)\n" +
                 Compute(u"detail", u"pic", 0, 0, u"bitmap('C:\\moving.gif')")));
  ASSERT_TRUE(c) << Ascii(c.error);
  Rows(c.r, {u"a"});
  kvp::testing::register_test_class(u"kvpaintowner", kvp::testing::handler_proc);
  kvp::HWND w = kvp::usr::create_window(0, u"kvpaintowner", u"", 0, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  c->window = w;
  RPPaintService service(c->report);
  for (int paint = 0; paint < 2; ++paint) {
    Canvas canvas(200, 300);
    PaintInto(service, c.r, canvas);
    ASSERT_EQ(c->animatedCount, 1);  // kept between paints
    EXPECT_EQ(c->animatedImages[0].delay, 100);
    EXPECT_EQ(c->animatedImages[0].pending, 0);
    // The timer is started by the paint that made the entry.
    EXPECT_EQ(kvp::usr::kill_timer(w, 100), paint == 0);
  }
  osImageDestroy(static_cast<OS_IMAGE*>(c->animatedImages[0].image));
  c->animatedCount = 0;
  c->window = nullptr;
  kvp::usr::destroy_window(w);
}

// ---------------------------------------------------------------- rotated text

TEST_F(ReportPaint, RotatedTextTurnsAboutTheAnchorOfItsMode) {
  struct Case {
    const char16_t* mode;
    std::int32_t left, top, right, bottom, alignment;
    double x, y;
  } cases[] = {
      {nullptr, 10, 20, 50, 60, 0, 10, 60},  // no value: bottom-left
      {nullptr, 10, 20, 50, 60, 1, 50, 20},
      {nullptr, 0, 0, 5, 5, 2, 2, 2},
      {u"1", 10, 20, 50, 60, 0, 30, 20},     // every alignment: mid-top
      {u"1", 10, 20, 50, 60, 1, 30, 20},
      {u"1", 0, 0, 5, 5, 2, 2, 0},
  };
  for (const Case& k : cases) {
    OS_UtilPutProfStr(u"KV", u"KVESCAPEMENTMODE", k.mode ? k.mode : u"");
    rpResetRotatedTextAnchorMode();
    double x = -1, y = -1;
    rpRotatedTextAnchor(k.left, k.top, k.right, k.bottom, k.alignment, &x, &y);
    EXPECT_EQ(x, k.x) << k.alignment;
    EXPECT_EQ(y, k.y) << k.alignment;
  }
  OS_UtilPutProfStr(u"KV", u"KVESCAPEMENTMODE", u"");
  rpResetRotatedTextAnchorMode();
}

// ---------------------------------------------------------------- the control window

TEST_F(ReportPaint, TheControlWindowPaintsThroughThePaintService) {
  rpSetScreen(previousScreen_);
  kvp::testing::register_test_class(u"kvpaintowner", kvp::testing::handler_proc);
  kvp::HWND parent =
      kvp::usr::create_window(0, u"kvpaintowner", u"", kvp::WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  const std::u16string text = Def(std::u16string(kTable) + u"header(height=20 color=\"255\")\ndetail(height=20)\n");
  RPInstance* r = rpCompile(text.c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr) << Ascii(error);
  auto* w = static_cast<kvp::HWND>(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 200, 100, parent, 1, nullptr, r));
  ASSERT_NE(w, nullptr);
  Canvas canvas(200, 100);
  EXPECT_EQ(rpPaintDC(w, canvas.dc(), nullptr), 1);
  EXPECT_EQ(canvas.at(50, 10), 0x0000FFu);
  EXPECT_EQ(canvas.at(50, 50), 0xFFFFFFu);
  // Only the rectangle asked for.
  Canvas part(200, 100);
  const Rect left{0, 0, 40, 100};
  EXPECT_EQ(rpPaintDC(w, part.dc(), &left), 1);
  EXPECT_EQ(part.at(20, 10), 0x0000FFu);
  EXPECT_EQ(part.at(100, 10), 0xFFFFFFu);
  kvp::usr::destroy_window(parent);
  EXPECT_FALSE(rpLiveContains(r));
  rpSetScreen(&screen);
}

}  // namespace

namespace {

std::u16string ReadFixture(const char* name) {
  std::FILE* f = std::fopen((std::string(KV_FIXTURES) + "/" + name).c_str(), "rb");
  std::u16string text;
  if (!f) return text;
  for (int ch; (ch = std::fgetc(f)) != EOF;) text += static_cast<char16_t>(ch);
  std::fclose(f);
  return text;
}

// The reference of a paint drawn with cairo: white, the band fills at the
// places the row layout gives, in the platform's pixel order.
struct Reference {
  Reference(int w, int h)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h)), cr(cairo_create(surface)), width(w), height(h) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  }
  ~Reference() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  void Fill(const Rect& r, std::uint32_t colorref) {
    cairo_set_source_rgb(cr, (colorref & 0xFF) / 255.0, ((colorref >> 8) & 0xFF) / 255.0,
                         ((colorref >> 16) & 0xFF) / 255.0);
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(cr);
  }
  gdi::Pixels Pixels() {
    cairo_surface_flush(surface);
    gdi::Pixels p;
    p.width = width;
    p.height = height;
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::uint32_t rgb = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF;
        p.px.push_back(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
      }
    return p;
  }
  cairo_surface_t* surface;
  cairo_t* cr;
  int width, height;
};

TEST_F(ReportPaint, FreeformGroupsOverTwoHundredRowsMatchTheirGeometry) {
  Compiled c(ReadFixture("freeform_groups.krs"));
  ASSERT_TRUE(c) << Ascii(c.error);
  screen.width = 800;
  screen.height = 600;
  for (std::int32_t i = 0; i < 200; ++i) {
    ASSERT_EQ(tblInsertRow(c.r, 0, RP_BUFFER_PRIMARY, 0), i + 1);
    const std::string region = "Region " + std::to_string(i / 50), customer = "Customer " + std::to_string(i / 5);
    ASSERT_EQ(tblSetItemString(c.r, i, 1, std::u16string(region.begin(), region.end()).c_str()), 0);
    ASSERT_EQ(tblSetItemString(c.r, i, 2, std::u16string(customer.begin(), customer.end()).c_str()), 0);
  }
  tblBuildGroups(c.r, 0);
  Lay(c.r);
  RPPaintService service(c->report);
  RecordingRenderer renderer(c.r);
  service.renderer = &renderer;
  Canvas canvas(800, 600);
  PaintInto(service, c.r, canvas);
  ASSERT_EQ(result, 1);

  // The reference: the region headers' fill wherever a region starts,
  // inside the detail area; the cells that got text are compared for ink
  // only.
  const std::int32_t detailTop = rpDetailTop(c.r), footerTop = rpFooterTop(c.r);
  const RPGroupDef* region = c->groups;
  ASSERT_NE(region, nullptr);
  const std::int32_t headerHeight = rpUnitsToPixelsY(c.r, rpGroupHeaderHeightForRow(c.r, region, 0));
  Reference reference(800, 600);
  std::vector<Rect> fills;
  const std::int32_t first = c->dataTable->firstPageRow, last = c->dataTable->lastPageRow + 1;
  const std::uint32_t light = gdi::get_sys_color(kvp::COLOR_3DLIGHT), shadow = gdi::get_sys_color(kvp::COLOR_BTNSHADOW);
  const RPGroupDef* customer = region->next;
  ASSERT_NE(customer, nullptr);
  for (std::int32_t i = first; i <= last && i < 200; ++i) {
    const RPRowSlot* slot = rpRowSlotAt(c.r, i);
    const auto* b = static_cast<const RPGroupBreak*>(slot->groupBreak);
    const std::int32_t starting = b && b->starting ? b->starting->level : -1;
    // Where a page of the layout begins on the screen the region header is
    // shown again above the row (the customer header only where a customer
    // starts), two pixels higher, with the two separator lines at its top.
    const bool newPage = i > first && slot->page != rpRowSlotAt(c.r, i - 1)->page;
    std::int32_t offset;
    if (newPage || i == first) {
      const bool customerStarts = starting >= 0 && starting <= 1;
      offset = slot->top - headerHeight -
               (customerStarts ? rpUnitsToPixelsY(c.r, rpGroupHeaderHeightForRow(c.r, customer, i)) : 0);
    } else if (starting == 0) {
      offset = b->headerPosition;
    } else {
      continue;
    }
    const std::int32_t top = offset - c->view.scrollY + detailTop - (newPage ? 2 : 0);
    const Rect area{0, std::max(top - 1, detailTop - 1), 800,
                    std::min(top + headerHeight - 1 + (newPage ? 2 : 0), footerTop)};
    if (area.bottom <= area.top) continue;
    reference.Fill(area, 0xF0F0F0);
    fills.push_back(area);
    if (newPage) {
      reference.Fill(Rect{0, top - 1, 800, top}, light);
      if (top < footerTop) reference.Fill(Rect{0, top, 800, top + 1}, shadow);
    }
  }
  ASSERT_FALSE(fills.empty());
  gdi::Pixels actual = canvas.pixels(), expected = reference.Pixels();
  for (const Drawn& d : renderer.drawn) {
    bool ink = false;
    // The cell with the room of a box border.
    for (int y = std::max(d.cell.top - 2, 0); y < std::min(d.cell.bottom + 2, 600); ++y)
      for (int x = std::max(d.cell.left - 2, 0); x < std::min(d.cell.right + 2, 800); ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * 800 + x;
        const std::uint32_t p = actual.px[at];
        ink = ink || ((p & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 && ((p >> 16) & 0xFF) < 0x80);
        actual.px[at] = expected.px[at];  // text is not part of the fill comparison
      }
    if (!d.text.empty() && d.text != u" ") EXPECT_TRUE(ink) << Ascii(d.text);
  }
  // Exact probes in every fill, white between them.
  for (const Rect& f : fills)
    if (f.bottom - f.top > 4) EXPECT_EQ(canvas.at(5, (f.top + f.bottom) / 2 + 1), 0xF0F0F0u) << f.top;
  const std::string actualPng = KV_CONTROL_OUT "/freeform_groups_actual.png",
                    expectedPng = KV_CONTROL_OUT "/freeform_groups_expected.png";
  const gdi::CompareResult compared = gdi::compare_pixels(actual, expected, 0, 0, "freeform_groups");
  if (!compared.match) {
    gdi::save_png(canvas.pixels(), actualPng);
    gdi::save_png(expected, expectedPng);
  }
  EXPECT_TRUE(compared.match) << compared.message << " (" << actualPng << ", " << expectedPng << ")";
  // The customer totals of the trailers are numbers, right aligned.
  bool totals = false;
  for (const Drawn& d : renderer.drawn) {
    if (d.text != u"0") continue;
    totals = true;
    EXPECT_EQ(d.format & 0x2u, 0x2u);
  }
  EXPECT_TRUE(totals);
}

}  // namespace

namespace {

using kvshared::render::testing::ThemeStandin;

TEST_F(ReportPaint, ThemeChangesMakeOrDropTheThemedDrawingAndTheMouseLeavingEndsItsHotItem) {
  rpSetScreen(previousScreen_);
  kvp::testing::register_test_class(u"kvpaintowner", kvp::testing::handler_proc);
  kvp::HWND parent = kvp::usr::create_window(0, u"kvpaintowner", u"", kvp::WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                             nullptr, nullptr, nullptr, nullptr);
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  const std::u16string text = Def(std::u16string(kTable) + u"detail(height=20)\n");
  RPInstance* r = rpCompile(text.c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr) << Ascii(error);
  auto* w = static_cast<kvp::HWND>(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 200, 100, parent, 1, nullptr, r));
  ASSERT_NE(w, nullptr);
  auto* service = dynamic_cast<RPPaintService*>(rpPaintService(r->report));
  ASSERT_NE(service, nullptr);
  ThemeStandin::set_active(1);
  EXPECT_EQ(rpWinProc(w, kvp::WM_THEMECHANGED, 0, 0), 0);
  ASSERT_NE(service->themed, nullptr);
  service->themed->hotRect = Rect{0, 0, 10, 10};
  service->themed->hotRow = 3;
  EXPECT_EQ(rpWinProc(w, kvp::WM_MOUSELEAVE, 0, 0), 0);
  EXPECT_EQ(service->themed->hotRow, -1);
  EXPECT_EQ(service->themed->hotRect.right, 0);
  ThemeStandin::set_active(0);
  rpWinProc(w, kvp::WM_THEMECHANGED, 0, 0);
  EXPECT_EQ(service->themed, nullptr);
  ThemeStandin::clear();
  kvp::usr::destroy_window(parent);
  rpSetScreen(&screen);
}

}  // namespace
