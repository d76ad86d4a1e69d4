#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>

#include <memory>
#include <string>
#include <vector>

#include "base/image/osimage.h"
#include "base/install/install.h"
#include "base/render/theme_standin.h"
#include "engine/control/rpctrldraw.h"
#include "engine/control/rpctrlhandlers.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/control/rpgridlines.h"
#include "engine/control/rppagelayout.h"
#include "engine/control/rppaint.h"
#include "engine/control/rprender.h"
#include "engine/control/rptreepaint.h"
#include "engine/control/scene_testing.h"
#include "engine/data/rpgroup.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/util/rpgeometry.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpserviceif.h"
#include "engine/styles/rptree.h"
#include "platform/file/scratch_drive.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/test_support.h"
#include "platform/gdi/text.h"
#include "platform/user/testing/testing.h"
#include "platform/user/timer.h"
#include "platform/user/user.h"

namespace {

namespace gdi = kvp::gdi;
using gdi::Rect;
using gdi::test_support::Canvas;

// The definitions built on this table measure in pixels: a header of height 10 followed by rows of
// height 20 puts the first row at y 10 to 30, which is what the probes rely on. Column 1 is the
// text a and column 2 the number n. Bands and objects are appended after the last newline.
constexpr char16_t kTable[] =
    u"table(column=(type=char(20) name=a dbname=\"a\") column=(type=number name=n dbname=\"n\") "
    u"retrieve=\"select a, n from t\")\nrowpane(units=1)\n";

// A client area of a fixed size, split or not, without a window.
class FixedScreen : public RPScreen {
 public:
  // Width, height and split are read at each call, so a test can change the members between two
  // paints. PaintInto hands the same width and height to the service, which keeps both views of
  // the client area equal.
  RPPaneGeometry PaneGeometry(RPInstance*) override { return {width, height, split, 0, false}; }
  // What was given to be painted again (the whole window: an empty
  // rectangle).
  void Invalidate(RPInstance*, const Rect* rect) override { invalidated.push_back(rect ? *rect : Rect{}); }
  // A split of 0 is the unsplit report; the pane test sets 100 to divide the area at that x.
  std::int32_t width = 200, height = 300, split = 0;
  // Grows with each call until a test clears it, so a test clears it just before the change it
  // wants to watch and then looks at the last entry.
  std::vector<Rect> invalidated;
};

// What reached the renderer: the text, its cell and format, the text
// colour of the device context at that moment and the operation.
struct Drawn {
  std::u16string text;
  Rect cell;
  std::uint32_t format;
  // Taken from the device context when the call arrives. The painter may select another colour for
  // the next object, so it could not be read back after the paint.
  std::uint32_t color;
  // 0 for DrawTextFull, 1 for DrawTextSimple and 2 for DrawTextRotated, as the three overrides
  // pass it to Note.
  int operation;
};

// Notes each text call and then lets the base class draw it, so one paint can be checked both by
// its calls and by its pixels. The note is taken first because the rectangle is passed by a
// writable pointer: what is recorded is the cell asked for, whatever the drawing does to it. A
// test assigns it to the service's renderer before painting and keeps it alive for the length of
// the paint.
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
  // The texts in the order they were drawn. Blank strings stay in the list, so a comparison with a
  // literal vector checks count, order and blanks together.
  std::vector<std::u16string> Texts() const {
    std::vector<std::u16string> out;
    for (const Drawn& d : drawn) out.push_back(d.text);
    return out;
  }
  std::vector<Drawn> drawn;

 private:
  // Copies what the pointers refer to, since they need not outlive the call. A null text is stored
  // as an empty string and a null rectangle as an empty one. The text is read up to its
  // terminating zero; count is not consulted.
  void Note(kvp::HDC dc, const char16_t* text, const Rect* rect, std::uint32_t format, int op) {
    drawn.push_back({text ? text : u"", rect ? *rect : Rect{}, format, gdi::get_text_color(dc), op});
  }
};

// The bands the report visit reached, in order; an abort can be made to
// happen while the detail band is painted.
class BandLog : public RPPaintService {
 public:
  using RPPaintService::RPPaintService;
  // The base visit is an argument of Seen, so it has run to its end before Seen appends the name.
  // The log therefore lists bands in the order they were finished, and a band whose visit is not
  // called leaves no entry.
  std::int32_t VisitBackgroundBand(RPBand* b) override { return Seen("background", RPPaintService::VisitBackgroundBand(b)); }
  std::int32_t VisitHeaderBand(RPBand* b) override { return Seen("header", RPPaintService::VisitHeaderBand(b)); }
  std::int32_t VisitDetailBand(RPBand* b) override {
    // Set before the base paints the band, so the detail visit itself still happens and is logged;
    // it is the walk over the following bands that has to notice the flag.
    if (abortInDetail) instance()->printAbort = -1;
    return Seen("detail", RPPaintService::VisitDetailBand(b));
  }
  std::int32_t VisitFooterBand(RPBand* b) override { return Seen("footer", RPPaintService::VisitFooterBand(b)); }
  std::int32_t VisitForegroundBand(RPBand* b) override {
    return Seen("foreground", RPPaintService::VisitForegroundBand(b));
  }
  std::int32_t Seen(const char* band, std::int32_t result) {
    // The separating space is written only when something is already logged, which gives
    // "background header" without a blank at either end.
    log += (log.empty() ? "" : " ") + std::string(band);
    return result;
  }
  std::string log;
  bool abortInDetail = false;
};

// The grid painter is installed as a plain function without an object of its own, so its trace
// goes to a global. Each case clears it before painting; otherwise the text of an earlier case
// would still be there.
std::string g_gridLog;
std::int32_t recording_grid(RPRowpane*, RPPaintContext*) {
  g_gridLog += "grid";
  // Returning 1 reports the grid as painted, which lets the visit as a whole end with 1.
  return 1;
}

class ReportPaint : public CompileTest {
 protected:
  static void SetUpTestSuite() {
    // The library is attached once for the whole suite, and the paint service and layout hooks are
    // installed after that. The address is an arbitrary non-null module handle; the detach in
    // TearDownTestSuite passes the same one.
    rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH);
    rpInstallPaintService();
    rpInstallLayout();
  }
  static void TearDownTestSuite() {
    // The hooks are taken out while the library is still attached, in the reverse of the order of
    // set-up, so that after the detach none of them leads to the paint service or the layout.
    rpSetWindowPainter(nullptr);
    rpSetLayoutRunner(nullptr);
    rpObjectHooks().createService = nullptr;
    rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_DETACH);
  }
  void SetUp() override {
    CompileTest::SetUp();
    kvp::testing::reset_all();
    // The previous screen is kept for TearDown and for the tests that need the real window
    // geometry.
    previousScreen_ = rpSetScreen(&screen);
    // Makes the anchor mode be determined anew, so that a mode chosen by another test's profile
    // string does not carry over.
    rpResetRotatedTextAnchorMode();
  }
  void TearDown() override {
    // The installed screen is a member of this test object. It has to be uninstalled before the
    // object is destroyed, or the global pointer would refer to a dead screen during the next
    // test.
    rpSetScreen(previousScreen_);
    rpSetGridPainter(nullptr);
    kvp::testing::reset_all();
    CompileTest::TearDown();
  }
  // Rows of (text, number), laid out on the screen.
  static void Rows(RPInstance* r, const std::vector<std::u16string>& texts) {
    // Inserting before row 0 appends, which is why the returned row numbers run 1, 2, 3. The
    // insert answers with a number counted from 1, while tblSetItemString takes the row counted
    // from 0: the first pass gets 1 back and then fills row 0. An ASSERT here leaves only this
    // helper, not the calling test.
    for (std::size_t i = 0; i < texts.size(); ++i) {
      ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), static_cast<std::int32_t>(i) + 1);
      ASSERT_EQ(tblSetItemString(r, static_cast<std::int32_t>(i), 1, texts[i].c_str()), 0);
    }
    // Group breaks are built before the layout, because the layout has to leave room for the
    // headers and trailers at those breaks. A report without groups skips the step.
    if (r->groups) tblBuildGroups(r, 0);
    Lay(r);
  }
  static void Lay(RPInstance* r) {
    // Positions first, then the range of visible rows, which is derived from them. After a change
    // of scroll position alone, repeating the second step is enough, as the scrolling test does.
    rpRunLayout(r->report, 0, 1);
    rpUpdateVisibleRows(r);
  }
  // One paint of the report into a canvas (the update region: all of it,
  // or the rectangle).
  void PaintInto(RPPaintService& service, RPInstance* r, Canvas& canvas, const Rect* update = nullptr,
                 std::int16_t pane = 0) {
    // The service gets its client size afresh for each paint, since some tests enlarge the screen
    // after the fixture was set up. The values pass through 16-bit integers, so they must stay
    // below 32768.
    service.SetClientSize(static_cast<std::int16_t>(screen.width), static_cast<std::int16_t>(screen.height));
    RPPaintContext ctx;
    ctx.dc = canvas.dc();
    ctx.rightPane = pane;
    // Without an update rectangle the context keeps its default clip, which means everything. The
    // region made here belongs to this function and is deleted once the visit is over.
    if (update) ctx.paintClip = gdi::create_rect_rgn_indirect(update);
    // The context lives on this stack frame. The service holds a pointer to it only for the length
    // of the visit, so the previous context has to go back before the function returns.
    RPPaintContext* previous = service.SetPaintContext(&ctx);
    result = r->report->Accept(service.GetVisitor());
    service.SetPaintContext(previous);
    if (ctx.paintClip) gdi::delete_object(ctx.paintClip);
  }
  FixedScreen screen;
  RPScreen* previousScreen_ = nullptr;
  // Starts as -2, which is neither the 1 of a full paint nor the 0 of an incomplete one, so a test
  // that reads it without having painted fails.
  std::int32_t result = -2;
};

// Widening byte by byte is enough, because decimal digits and the minus sign are ASCII.
std::u16string Number(int n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// Height and width are fixed at 16 and 60, so a field at x 100 covers 100 to 160; the region and
// probe tests count on that. The expression stands inside double quotes, so string literals within
// it are written with single quotes. Further attributes go into extra, just before the closing
// parenthesis.
std::u16string Compute(const std::u16string& band, const std::u16string& name, int x, int y,
                       const std::u16string& expression, const std::u16string& extra = u"") {
  return u"compute(band=" + band + u" x=\"" + Number(x) + u"\" y=\"" + Number(y) +
         u"\" height=\"16\" width=\"60\" expression=\"" + expression + u"\" name=" + name + u" " + extra + u")\n";
}

// Bound to column id 1, the text a, and 80 pixels wide at the top left of the detail band. The
// height is a parameter because it decides between wrapped and single-line text.
std::u16string Column(const std::u16string& attrs, int height = 40) {
  return u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"" + Number(height) +
         u"\" width=\"80\" tabsequence=10 name=a_col " + attrs + u")\n";
}

// ---------------------------------------------------------------- the report visit

TEST_F(ReportPaint, BandsGoInOrderAndAnAbortLeavesFooterGridAndForegroundUnpainted) {
  // The foreground and the background get one field each, and the foreground's comes first in the
  // source, so the logged order cannot simply be the order of definition.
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
    // Processing 1 is the style for which the visit calls the grid painter after the footer; with
    // 0 the painter is installed but not called. In the abort case processing is 1 as well, so its
    // empty grid log is due to the abort alone.
    c->processing = k.processing;
    c->printAbort = 0;
    g_gridLog.clear();
    Canvas canvas(200, 300);
    PaintInto(service, c.r, canvas);
    EXPECT_EQ(service.log, k.bands) << k.abort;
    EXPECT_EQ(g_gridLog, k.grid);
    EXPECT_EQ(result, 1);
  }
  // The last case left the abort flag at -1, and with it the next paint would again stop after the
  // detail band.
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
  // The report has no picture object, so the service's own address serves as the owner under which
  // the animation entry is filed. The call answers 0, the index of the new entry, and leaves it
  // pending until a paint starts it.
  RPObjectDef* someObject = reinterpret_cast<RPObjectDef*>(&service);
  ASSERT_EQ(service.FindAnimatedImage(someObject, 0, nullptr, 1), 0);
  // A pending entry needs a frame delay before its timer can run. Entry 0 runs on timer 100, so
  // the first kill_timer below succeeds, and the second shows that there was only one.
  c->animatedImages[0].delay = 70;
  EXPECT_EQ(c->animatedImages[0].pending, 1);
  Canvas canvas(200, 300);
  PaintInto(service, c.r, canvas);
  EXPECT_EQ(service.log, "");
  EXPECT_EQ(c->animatedImages[0].pending, 0);
  EXPECT_TRUE(kvp::usr::kill_timer(w, 100));   // started once, with the entry's index
  EXPECT_FALSE(kvp::usr::kill_timer(w, 100));
  c->processing = 0;
  // The window is detached from the instance before it is destroyed, so the instance does not hold
  // a dead handle while it is torn down at the end of the test.
  c->window = nullptr;
  kvp::usr::destroy_window(w);
}

TEST_F(ReportPaint, OnlyObjectsInTheUpdateRegionAndOfTheFirstNewspaperColumnAreDrawn) {
  Compiled c(Def(std::u16string(kTable) + u"header(height=40)\ndetail(height=20)\n" +
                 Compute(u"header", u"left", 0, 0, u"'left'") + Compute(u"header", u"right", 100, 0, u"'right'") +
                 Compute(u"header", u"snaked", 0, 20, u"'snaked'", u"hidesnaked=1")));
  ASSERT_TRUE(c) << Ascii(c.error);
  // The fields are 60 wide: "left" and "snaked" cover x 0 to 60 and "right" covers 100 to 160. An
  // update rectangle ending at x 80 therefore touches the first two and misses the third.
  const Rect leftHalf{0, 0, 80, 40};
  struct Case {
    const Rect* update;
    // Columns 0 and 1 both draw the field marked hidesnaked; from column 2 on it is left out,
    // while the unmarked fields repeat.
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
  // The second region begins behind the split bar, whose width follows from the window frame
  // metric. Multiplying before dividing keeps the integer rounding in place: with a frame of 4
  // this is 100 + 5 - 1 = 104, and the probe lies at 106.
  const std::int32_t start = 100 + gdi::get_system_metrics(kvp::SM_CXFRAME) * 5 / 4 - 1;
  for (std::int16_t pane : {0, 1}) {
    RPPaintService service(c->report);
    Canvas canvas(200, 300);
    PaintInto(service, c.r, canvas, nullptr, pane);
    // Colours are 0x00BBGGRR, so the definition's 255 is red. Each pane must colour its own side
    // and leave the canvas white on the other, hence the two mirrored expectations.
    EXPECT_EQ(canvas.at(50, 10), pane ? 0xFFFFFFu : 0x0000FFu) << pane;
    EXPECT_EQ(canvas.at(start + 2, 10), pane ? 0x0000FFu : 0xFFFFFFu) << pane;
  }
}

// ---------------------------------------------------------------- the detail band

constexpr char16_t kGroups[] =
    u"header(height=10)\ndetail(height=20 color=\"255\")\nsummary(height=15 color=\"65280\")\n"
    u"group(level=1 by=(1) header.height=12 trailer.height=8 header.color=\"16711680\" trailer.color=\"65535\")\n";

TEST_F(ReportPaint, GroupsTheirRowsAndTheSummaryPaintDownTheScreen) {
  // Both fields have background mode 1, so the band's colour shows through them. This matters for
  // the group header field, which spans x 0 to 60 and so includes the probe column at x 50.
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
  // With the heights above, the edges fall at 10, 22, 42, 62, 70, 82, 102, 110 and 125. The probes
  // 15, 30, 50, 65, 75, 90, 105 and 115 each lie inside one strip, so a strip that is missing or
  // of the wrong height shifts a colour.
  const std::pair<int, std::uint32_t> probes[] = {{15, blue},  {30, red},   {50, red},    {65, yellow},
                                                  {75, blue},  {90, red},   {105, yellow}, {115, green}};
  for (const auto& [y, colour] : probes) EXPECT_EQ(canvas.at(50, y), colour) << y;

  // The group header field shows column a once per group, so the two rows with "x" give a single
  // "x". The summary's text comes last.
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
  // A page break is made between the second and third row by raising the third row's page number
  // directly. The two separator lines are then expected at the top edge of that row.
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
    // The printing case needs the instance among the live ones while it paints. Adding and
    // removing it in each case keeps the list as it was.
    rpLiveAdd(c.r);
    RPPaintService service(c->report);
    Canvas canvas(200, 300);
    PaintInto(service, c.r, canvas);
    rpLiveRemove(c.r);
    // Flags are taken back right after the paint and before the checks, so each case starts from
    // the plain screen state whatever the previous one set.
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
  // The three expectations differ on purpose: the highlight colour for one row per detail, the
  // band's own red when two rows share a detail, and the white of the untouched canvas for a
  // nested report.
  struct Highlight {
    std::int32_t rowsPerDetail;
    std::uint32_t option;
    std::uint32_t colour;
  } highlights[] = {{1, 0, highlight}, {2, 0, 0x0000FF}, {1, RP_OPTION_NESTED_SCOPE, 0xFFFFFF}};
  for (const Highlight& k : highlights) {
    c->rowsPerDetail = k.rowsPerDetail;
    c->optionFlags |= k.option;
    RPPaintService service(c->report);
    service.SetClientSize(200, 300);
    // The service gets its band regions before the visit in all three cases, and they are released
    // after the probe. The nested case depends on this, because such a report does not make
    // regions of its own.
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
    // The values are DrawText flags: 0x800 no prefix characters, 0x10 word wrap, 0x1 centred, 0x2
    // right aligned, 0x20 single line, 0x4 vertically centred and 0x20000 right-to-left reading.
    // So alignment 2 gives 0x800 + 0x10 + 0x1 = 0x811, and automatic horizontal scrolling takes
    // the word wrap away and leaves 0x800.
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
    // The font is fixed so that the height rule has a known threshold: characters 10 pixels high
    // put one and a half lines at 15 or more, so a cell of 12 lies under it and one of 40 well
    // above.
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
  // Both columns show the same number and carry the same red colour attribute; only the second has
  // a format that names a colour. Any difference between them in the unselected pass therefore
  // comes from the format.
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
    // The selected bit is set and not cleared, so the unselected pass has to come first.
    if (selected) rpRowSlotAt(c.r, 0)->state |= 0x8000;
    RPPaintService service(c->report);
    RecordingRenderer renderer(c.r);
    service.renderer = &renderer;
    Canvas canvas(200, 300);
    PaintInto(service, c.r, canvas);
    ASSERT_EQ(renderer.drawn.size(), 2u);
    const std::uint32_t highlight = gdi::get_sys_color(kvp::COLOR_HIGHLIGHTTEXT);
    EXPECT_EQ(renderer.drawn[0].color, selected ? highlight : 0x0000FFu);
    // Unselected, "[blue]" in the format wins over the red attribute and gives 0xFF0000, blue in
    // 0x00BBGGRR order. Selected, the highlight text colour wins over both.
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
  // Each call paints with a new service and renderer, so the list holds just the texts of that
  // paint under the flags set at the moment.
  auto texts = [&]() {
    RPPaintService service(c->report);
    RecordingRenderer renderer(c.r);
    service.renderer = &renderer;
    Canvas canvas(200, 300);
    PaintInto(service, c.r, canvas);
    return renderer.Texts();
  };
  EXPECT_EQ(texts(), (std::vector<std::u16string>{u"(abc", u"(abc", u"k"}));
  // With the definition shown, a column draws its name and a computed field the source of its
  // expression, quotes included, in place of the row's values.
  c->stateFlags |= RP_STATE_SHOW_DEFINITION;
  EXPECT_EQ(texts(), (std::vector<std::u16string>{u"a_col", u"dd", u"'k'"}));
  c->stateFlags &= ~RP_STATE_SHOW_DEFINITION;
  // A drop-down that uses its arrow as border paints the whole cell itself.
  if (!c->report->nameTable) c->report->Prepare();
  ASSERT_NE(c->report->FindObjectByName(u"dd"), nullptr);
  auto* dd = static_cast<RPColumnDef*>(c->report->FindObjectByName(u"dd")->definition);
  // The style bit is set in the compiled definition itself. The drop-down's text then no longer
  // reaches the renderer, which leaves the plain column and the computed field in the list.
  dd->editStyle |= 0x4000000u;
  EXPECT_EQ(texts(), (std::vector<std::u16string>{u"(abc", u"k"}));
  dd->editStyle &= ~0x4000000u;
  // Query-sort mode shows a text that begins with "(" as a blank on row 0.
  c->stateFlags |= RP_STATE_QUERYMODE;
  c->optionFlags |= RP_OPTION_QUERYSORT;
  // The result is kept and both flags are cleared before the first ASSERT, so a failure there does
  // not leave the instance in query mode. Both flags are needed together to bring up this display.
  const std::vector<std::u16string> shown = texts();
  c->stateFlags &= ~RP_STATE_QUERYMODE;
  c->optionFlags &= ~RP_OPTION_QUERYSORT;
  ASSERT_GE(shown.size(), 1u);
  EXPECT_EQ(shown[0], u" ");
}

// A one-pixel GIF of two frames a tenth of a second each, looping.
std::string MovingGif() {
  // The lengths are given explicitly because the pieces contain zero bytes; built from the pointer
  // alone, each string would end at the first of them.
  const std::string header = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00", 19);
  const std::string frame = std::string("\x21\xf9\x04\x00\x0a\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                                        "\x02\x02\x44\x01\x00", 23);
  const std::string loop = std::string("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  return header + loop + frame + frame + "\x3b";
}

TEST_F(ReportPaint, AnAnimatedPictureOfAComputedFieldOrAPictureObjectRunsOnItsFrameTimer) {
  kvp::testing::ScratchDrive drive;
  // The scratch drive serves the file as C:\moving.gif, the name used by both definitions. It is
  // declared outside the loop so that the file exists for both of them.
  drive.put("moving.gif", MovingGif());
  for (const std::u16string& object :
       {Compute(u"detail", u"pic", 0, 0, u"bitmap('C:\\moving.gif')"),
        std::u16string(u"bitmap(band=detail x=\"10\" y=\"5\" width=\"20\" height=\"20\" "
                       u"filename=\"C:\\moving.gif\" name=p)\n")}) {
    Compiled c(Def(std::u16string(kTable) + u"detail(height=30)\n" + object));
    ASSERT_TRUE(c) << Ascii(c.error);
    Rows(c.r, {u"a"});
    kvp::testing::register_test_class(u"kvpaintowner", kvp::testing::handler_proc);
    kvp::HWND w =
        kvp::usr::create_window(0, u"kvpaintowner", u"", 0, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    c->window = w;
    RPPaintService service(c->report);
    // Both paints share the instance and the service, since the animation entry lives on the
    // instance. The second paint must find that entry and neither add another nor start its timer
    // again.
    for (int paint = 0; paint < 2; ++paint) {
      Canvas canvas(200, 300);
      PaintInto(service, c.r, canvas);
      ASSERT_EQ(c->animatedCount, 1);  // kept between paints
      EXPECT_EQ(c->animatedImages[0].delay, 100);
      EXPECT_EQ(c->animatedImages[0].pending, 0);
      // The timer is started by the paint that made the entry.
      EXPECT_EQ(kvp::usr::kill_timer(w, 100), paint == 0) << Ascii(object);
    }
    // The decoded image is destroyed here, and setting the count to 0 keeps the instance from
    // using the entry afterwards. The window is likewise detached before it goes.
    osImageDestroy(static_cast<OS_IMAGE*>(c->animatedImages[0].image));
    c->animatedCount = 0;
    c->window = nullptr;
    kvp::usr::destroy_window(w);
  }
}

// ---------------------------------------------------------------- rotated text

TEST_F(ReportPaint, RotatedTextTurnsAboutTheAnchorOfItsMode) {
  struct Case {
    const char16_t* mode;
    std::int32_t left, top, right, bottom, alignment;
    // Without a mode the anchor depends on the alignment: 0 takes left and bottom, 1 takes right
    // and top, 2 takes the middle. Mode 1 takes the middle of the width and the top for all three.
    // Halves are cut to whole pixels although the results are doubles: the middle of 0 to 5 is 2,
    // not 2.5.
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
    // Called after each change of the profile string, so that the new setting takes effect on the
    // next call.
    rpResetRotatedTextAnchorMode();
    // Both start at -1, a value no case expects, so an output that is left unwritten shows up.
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
  // A real window has to answer with its own geometry, so the fixed screen is set aside for this
  // test and put back at the end.
  rpSetScreen(previousScreen_);
  kvp::testing::register_test_class(u"kvpaintowner", kvp::testing::handler_proc);
  kvp::HWND parent =
      kvp::usr::create_window(0, u"kvpaintowner", u"", kvp::WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  const std::u16string text = Def(std::u16string(kTable) + u"header(height=20 color=\"255\")\ndetail(height=20)\n");
  RPInstance* r = rpCompile(text.c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr) << Ascii(error);
  // The instance is handed to the new window, and from here on its life follows the window's. The
  // parent's destruction below takes the child window along, after which the instance is no longer
  // among the live ones.
  auto* w = static_cast<kvp::HWND>(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 200, 100, parent, 1, nullptr, r));
  ASSERT_NE(w, nullptr);
  Canvas canvas(200, 100);
  // A null rectangle asks for the whole client area; the second paint passes one and must leave
  // everything right of x 40 white.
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

std::u16string ReadFixture(const char* name) { return ReadDefinitionFile(std::string(KV_FIXTURES) + "/" + name); }

// The reference of a paint drawn with cairo: white, the band fills at the
// places the row layout gives, in the platform's pixel order.
struct Reference {
  // The surface starts out white over its whole area, as a fresh canvas does, so only the fills
  // have to be drawn.
  Reference(int w, int h)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h)), cr(cairo_create(surface)), width(w), height(h) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  }
  ~Reference() {
    // The context draws on the surface, so it is released first.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  void Fill(const Rect& r, std::uint32_t colorref) {
    // Takes the platform's 0x00BBGGRR apart: the low byte is red. 65280, for example, is 0x00FF00
    // and becomes 0, 1, 0. Rectangles with whole-number edges cover full pixels, so cairo adds no
    // blended edge.
    cairo_set_source_rgb(cr, (colorref & 0xFF) / 255.0, ((colorref >> 8) & 0xFF) / 255.0,
                         ((colorref >> 16) & 0xFF) / 255.0);
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(cr);
  }
  gdi::Pixels Pixels() {
    // Cairo may hold drawing back; the flush has to come before the memory of the surface is read.
    cairo_surface_flush(surface);
    gdi::Pixels p;
    p.width = width;
    p.height = height;
    // Rows are stepped by the surface's stride in bytes, which may be larger than width times
    // four.
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // Cairo's and the platform's pixels are both 0x00RRGGBB.
        p.px.push_back(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
      }
    return p;
  }
  // Declared before the context on purpose: members are initialised in the order of declaration,
  // and the context is created from the surface.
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
    // Integer division makes the groups: 50 rows share a region and 5 a customer, which gives 4
    // regions and 40 customers over 200 rows.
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
  // One row past the last visible one is included, because a row that begins in the window is
  // painted even when it counts as beyond the page.
  const std::int32_t first = c->dataTable->firstPageRow, last = c->dataTable->lastPageRow + 1;
  const std::uint32_t light = gdi::get_sys_color(kvp::COLOR_3DLIGHT), shadow = gdi::get_sys_color(kvp::COLOR_BTNSHADOW);
  const RPGroupDef* customer = region->next;
  ASSERT_NE(customer, nullptr);
  for (std::int32_t i = first; i <= last && i < 200; ++i) {
    const RPRowSlot* slot = rpRowSlotAt(c.r, i);
    const auto* b = static_cast<const RPGroupBreak*>(slot->groupBreak);
    // The outermost group that starts at this row, or -1 when none does. Level 0 is the region and
    // level 1 the customer. A new region also starts a new customer, which is why both 0 and 1
    // count as a customer start below.
    const std::int32_t starting = b && b->starting ? b->starting->level : -1;
    // Where a page of the layout begins on the screen the region header is
    // shown again above the row (the customer header only where a customer
    // starts), two pixels higher, with the two separator lines at its top.
    const bool newPage = i > first && slot->page != rpRowSlotAt(c.r, i - 1)->page;
    std::int32_t offset;
    if (newPage || i == first) {
      const bool customerStarts = starting >= 0 && starting <= 1;
      // A header repeated above a row has no stored position, so it is worked back from the row's
      // top: the region header's height is taken off, and the customer header's too if one stands
      // between them.
      offset = slot->top - headerHeight -
               (customerStarts ? rpUnitsToPixelsY(c.r, rpGroupHeaderHeightForRow(c.r, customer, i)) : 0);
    } else if (starting == 0) {
      offset = b->headerPosition;
    } else {
      continue;
    }
    // Turns a layout position into a client position: scroll offset off, top of the detail area
    // on. On a new page it is two pixels higher, and the fill becomes two taller to make room for
    // the separator lines.
    const std::int32_t top = offset - c->view.scrollY + detailTop - (newPage ? 2 : 0);
    // The fill is cut to the detail area between header and footer, as the paint is. A header
    // scrolled out completely leaves an empty area and is skipped.
    const Rect area{0, std::max(top - 1, detailTop - 1), 800,
                    std::min(top + headerHeight - 1 + (newPage ? 2 : 0), footerTop)};
    if (area.bottom <= area.top) continue;
    reference.Fill(area, 0xF0F0F0);
    fills.push_back(area);
    if (newPage) {
      // Drawn after the fill, because both lines lie inside the filled area and would be covered
      // by it. The second line is left out when it would fall into the footer.
      reference.Fill(Rect{0, top - 1, 800, top}, light);
      if (top < footerTop) reference.Fill(Rect{0, top, 800, top + 1}, shadow);
    }
  }
  ASSERT_FALSE(fills.empty());
  gdi::Pixels actual = canvas.pixels(), expected = reference.Pixels();
  gdi::save_png(actual, "/tmp/screen_scene.png");
  // The cells with the room of a box border, and the header's rule (a
  // rectangle with a five-pixel pen) are not part of the fill comparison.
  std::vector<Rect> masked;
  for (const Drawn& d : renderer.drawn) {
    // Each text cell is widened by two pixels for its border and clamped to the 800 by 600
    // picture, so the pixel loops cannot index outside it.
    const Rect cell{std::max(d.cell.left - 2, 0), std::max(d.cell.top - 2, 0), std::min(d.cell.right + 2, 800),
                    std::min(d.cell.bottom + 2, 600)};
    // A pixel counts as ink when red, green and blue are all below 0x80. The glyph shapes are not
    // compared, only that something dark was drawn where a non-blank text was sent.
    bool ink = false;
    for (int y = cell.top; y < cell.bottom; ++y)
      for (int x = cell.left; x < cell.right; ++x) {
        const std::uint32_t p = actual.px[static_cast<std::size_t>(y) * 800 + x];
        ink = ink || ((p & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 && ((p >> 16) & 0xFF) < 0x80);
      }
    if (!d.text.empty() && d.text != u" " && cell.bottom > cell.top) {
      EXPECT_TRUE(ink) << Ascii(d.text);
    }
    masked.push_back(cell);
  }
  RPObjectDef* ruleObject = nullptr;
  // Searches the objects of every header band for the rule by its name and stops at the first
  // match. The reference does not draw this object, so its place must be known in order to mask
  // it.
  for (RPBand* b = c->report->firstHeader; b && !ruleObject; b = b->next)
    for (RPGob* o = b->first; o && !ruleObject; o = o->next)
      if (o->definition && o->definition->name && std::u16string(o->definition->name) == u"r_1") ruleObject = o->definition;
  ASSERT_NE(ruleObject, nullptr);
  Rect rule{};
  ASSERT_TRUE(rpObjectClientRect(c.r, ruleObject, 0, &rule));
  EXPECT_EQ(canvas.at((rule.left + rule.right) / 2, (rule.top + rule.bottom) / 2), 0u);
  // A pen of five pixels reaches two beyond the middle line on either side; three are masked, over
  // the full width.
  masked.push_back({0, std::max(rule.top - 3, 0), 800, rule.bottom + 3});
  for (const Rect& m : masked)
    for (int y = m.top; y < m.bottom; ++y)
      for (int x = m.left; x < m.right; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * 800 + x;
        // Copying the expected pixel over the actual one takes it out of the comparison, so that
        // everything else can be compared exactly.
        actual.px[at] = expected.px[at];
      }
  // Exact probes in every fill, white between them.
  for (const Rect& f : fills)
    if (f.bottom - f.top > 4 && (f.top > rule.bottom + 3 || f.bottom < rule.top - 3)) {
      // Probes the canvas, not the masked copy, since the copy could already hold reference pixels
      // here. Fills of four pixels or less and those near the rule are passed over.
      EXPECT_EQ(canvas.at(5, (f.top + f.bottom) / 2 + 1), 0xF0F0F0u) << f.top;
    }
  const std::string actualPng = KV_CONTROL_OUT "/freeform_groups_actual.png",
                    expectedPng = KV_CONTROL_OUT "/freeform_groups_expected.png";
  const gdi::CompareResult compared = gdi::compare_pixels(actual, expected, 0, 0, "freeform_groups");
  if (!compared.match) {
    // Saves the canvas as painted, without the masks, so that the picture shows texts and borders
    // when the mismatch is looked into.
    gdi::save_png(canvas.pixels(), actualPng);
    gdi::save_png(expected, expectedPng);
  }
  EXPECT_TRUE(compared.match) << compared.message << " (" << actualPng << ", " << expectedPng << ")";
  // The customer totals of the trailers are numbers in their "#,##0.00"
  // format, right aligned.
  bool totals = false;
  for (const Drawn& d : renderer.drawn) {
    // The rows were given only a region and a customer, so all sums are zero and a total reads
    // "0.00". The flag makes sure that at least one such text was checked.
    if (d.text != u"0.00") continue;
    totals = true;
    EXPECT_EQ(d.format & 0x2u, 0x2u);
  }
  EXPECT_TRUE(totals);
}


TEST_F(ReportPaint, AnOrdersGridOverTwoHundredRowsMatchesItsGeometry) {
  Compiled c(ReadFixture("orders_grid.krs"));
  ASSERT_TRUE(c) << Ascii(c.error);
  screen.width = 800;
  screen.height = 600;
  // Without the rows the definition carries.
  while (c->dataTable->primaryBuffer->rowCount > 0) ASSERT_EQ(tblDeleteRow(c.r, 1, RP_BUFFER_PRIMARY), 1);
  for (std::int32_t i = 0; i < 200; ++i) {
    ASSERT_EQ(tblInsertRow(c.r, 0, RP_BUFFER_PRIMARY, 0), i + 1);
    const std::u16string customer = u"Customer " + Number(i % 7);
    // The amounts grow by 1000 and keep a fraction, so each row has its own text and the format
    // must show both thousands separator and decimals: row index 4 gives 4000.25, drawn as
    // "4,000.25".
    const double id = i + 1, amount = i * 1000 + 0.25;
    // The day runs from 10 to 27, which has two digits and exists in every month.
    const SHTime day{0, 124, 2, static_cast<std::uint8_t>(10 + i % 18), SHTIME_NO_TIME, 0, 0};
    // The two setters count rows differently: tblSetItemValue from 1, tblSetItemString from 0. Row
    // i of the loop is therefore i + 1 here and i on the next line.
    ASSERT_EQ(tblSetItemValue(c.r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, i + 1, 1, &id), 0);
    ASSERT_EQ(tblSetItemString(c.r, i, 2, customer.c_str()), 0);
    ASSERT_EQ(tblSetItemValue(c.r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, i + 1, 3, &amount), 0);
    ASSERT_EQ(tblSetItemValue(c.r, RP_BUFFER_PRIMARY, RP_TYPE_DATE, i + 1, 4, &day), 0);
    ASSERT_EQ(tblSetItemString(c.r, i, 5, i % 2 ? u"Y" : u"N"), 0);
  }
  Lay(c.r);
  // Installs the grid line painter that a grid report needs to count as fully painted; without one
  // the visit ends with 0. TearDown takes it out again.
  rpInstallGridLines();
  RPPaintService service(c->report);
  RecordingRenderer renderer(c.r);
  service.renderer = &renderer;
  Canvas canvas(800, 600);
  PaintInto(service, c.r, canvas);
  ASSERT_EQ(result, 1);

  // The texts: every row on the screen with its number, its customer, its
  // amount in "#,##0.00" and its day in the short date form.
  const std::int32_t first = c->dataTable->firstPageRow, last = c->dataTable->lastPageRow;
  ASSERT_EQ(first, 0);
  ASSERT_GE(last, 4);
  // The amounts are picked out of all drawn texts by the left edge of their column, 558, and by
  // lying below the header, which ends at 80. They arrive in row order, so the index is the row.
  std::vector<std::u16string> amounts;
  for (const Drawn& d : renderer.drawn)
    if (d.cell.left == 558 && d.cell.top > 80) amounts.push_back(d.text);
  ASSERT_GE(amounts.size(), 5u);
  EXPECT_EQ(amounts[0], u"0.25");
  EXPECT_EQ(amounts[1], u"1,000.25");
  EXPECT_EQ(amounts[4], u"4,000.25");

  // The reference: white, the header band's grey across the top; the cells
  // that got text are compared for ink and alignment only.
  const std::int32_t detailTop = rpDetailTop(c.r);
  ASSERT_EQ(detailTop, 80);
  Reference reference(800, 600);
  // 12632256 is 0xC0C0C0. All three bytes are equal, so the byte order makes no difference here.
  reference.Fill(Rect{0, 0, 800, detailTop}, 12632256);
  gdi::Pixels actual = canvas.pixels(), expected = reference.Pixels();
  gdi::save_png(actual, "/tmp/screen_scene.png");
  // Finds the horizontal extent of the dark pixels in a cell. The limits start at 800 and -1, so a
  // cell without ink gives false and each dark pixel narrows them. The cell is clamped to the
  // picture first.
  const auto ink = [&](const Rect& cell, int* leftmost, int* rightmost) {
    *leftmost = 800;
    *rightmost = -1;
    for (int y = std::max<int>(cell.top, 0); y < std::min<int>(cell.bottom, 600); ++y)
      for (int x = std::max<int>(cell.left, 0); x < std::min<int>(cell.right, 800); ++x) {
        const std::uint32_t p = actual.px[static_cast<std::size_t>(y) * 800 + x];
        if ((p & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 && ((p >> 16) & 0xFF) < 0x80) {
          *leftmost = std::min(*leftmost, x);
          *rightmost = std::max(*rightmost, x);
        }
      }
    return *rightmost >= 0;
  };
  std::vector<Rect> masked;
  for (const Drawn& d : renderer.drawn) {
    const Rect cell{std::max(d.cell.left - 2, 0), std::max(d.cell.top - 2, 0), std::min(d.cell.right + 2, 800),
                    std::min(d.cell.bottom + 2, 600)};
    if (cell.bottom <= cell.top || cell.right <= cell.left) continue;
    masked.push_back(cell);
    // A cell that is cut by the footer or the right edge is still masked, but not required to show
    // ink, because its text may be hidden.
    if (d.cell.bottom > rpFooterTop(c.r) || d.cell.right > 800 || d.text.empty()) continue;
    int left = 0, right = 0;
    EXPECT_TRUE(ink(d.cell, &left, &right)) << Ascii(d.text);
    // The order number stands at the right of its cell, the customer at
    // the left of its box.
    if (d.cell.left == 9 && d.cell.top > detailTop) { EXPECT_GE(right, d.cell.right - 4) << Ascii(d.text); }
  }
  // The customers' drop-down boxes, drawn by their edit style: a frame
  // round the cell, the text at its left, the button at its right.
  for (std::int32_t i = first; i <= last; ++i) {
    // Rows of this report are 76 pixels high. For row 1 the top is 80 + 76 = 156, and its
    // drop-down cell runs from 160 to 228.
    const std::int32_t top = detailTop + i * 76;
    const Rect cell{138, top + 4, 549, top + 72};
    int left = 0, right = 0;
    // Only the first 120 pixels are searched, so the button at the right end of the box cannot
    // pass for the customer's text.
    EXPECT_TRUE(ink(Rect{cell.left, cell.top, cell.left + 120, cell.bottom}, &left, &right)) << i;
    EXPECT_LE(left, cell.left + 6) << i;
    EXPECT_EQ(canvas.at(cell.left - 2, (cell.top + cell.bottom) / 2), 0u) << i;
    // Three pixels are added on each side so that the mask takes in the frame, which lies two
    // pixels outside the cell.
    masked.push_back(Rect{cell.left - 3, cell.top - 3, cell.right + 3, cell.bottom + 3});
  }
  for (const Rect& m : masked)
    for (int y = m.top; y < m.bottom; ++y)
      for (int x = m.left; x < m.right; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * 800 + x;
        actual.px[at] = expected.px[at];
      }
  // Exact probes: the header's grey, the white between the columns.
  EXPECT_EQ(canvas.at(3, 40), 0xC0C0C0u);
  EXPECT_EQ(canvas.at(600, 120), 0xFFFFFFu);
  const std::string actualPng = KV_CONTROL_OUT "/orders_grid_actual.png",
                    expectedPng = KV_CONTROL_OUT "/orders_grid_expected.png";
  const gdi::CompareResult compared = gdi::compare_pixels(actual, expected, 0, 0, "orders_grid");
  if (!compared.match) {
    gdi::save_png(canvas.pixels(), actualPng);
    gdi::save_png(expected, expectedPng);
  }
  EXPECT_TRUE(compared.match) << compared.message << " (" << actualPng << ", " << expectedPng << ")";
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
  // The window's own service is needed here, not a new one, since the theme messages act on that
  // one. The pointer is valid only until the window is destroyed.
  auto* service = dynamic_cast<RPPaintService*>(rpPaintService(r->report));
  ASSERT_NE(service, nullptr);
  ThemeStandin::set_active(1);
  EXPECT_EQ(rpWinProc(w, kvp::WM_THEMECHANGED, 0, 0), 0);
  ASSERT_NE(service->themed, nullptr);
  // A hot item is set by hand in place of a mouse move. Leaving the window must reset the row to
  // -1 and empty the rectangle.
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

// ---------------------------------------------------------------- drawn objects, pictures, trees

namespace {

// Builds an object in the header band, which is painted without any rows, so tests using it need
// neither data nor a layout. The kind is the keyword of the definition language; extra carries
// name, pen, brush and the like.
std::u16string Box(const std::u16string& kind, int x, int y, int w, int h, const std::u16string& extra) {
  return kind + u"(band=header x=\"" + Number(x) + u"\" y=\"" + Number(y) + u"\" width=\"" + Number(w) +
         u"\" height=\"" + Number(h) + u"\" " + extra + u")\n";
}

constexpr std::uint32_t kYellow = 0x00FFFF, kRed = 0x0000FF, kGreen = 0x00FF00, kBlack = 0;

// An instance that releases its GDI objects after each object keeps no
// pen, brush or font handle once painted, and paints the same picture: the
// next object that needs one makes it again.
TEST_F(ReportPaint, ReleasingGdiObjectsAfterEachObjectKeepsNoHandlesAndPaintsAlike) {
  const std::u16string pen = u"pen.color=\"0\" pen.width=\"1\" ";
  const std::u16string text =
      Def(std::u16string(kTable) + u"header(height=200 color=\"16777215\")\n" +
          Box(u"rectangle", 10, 10, 40, 30, pen + u"brush.hatch=\"3\" brush.color=\"255\" name=r1") +
          Box(u"rectangle", 60, 10, 40, 30, pen + u"brush.hatch=\"3\" brush.color=\"255\" name=r2") +
          u"line(band=header x1=\"10\" y1=\"60\" x2=\"150\" y2=\"60\" " + pen + u"name=l1)\n" +
          Box(u"text", 10, 80, 80, 20, u"text=\"Words\" name=t1") +
          Box(u"groupbox", 10, 110, 120, 60, u"text=\"Box\" border=\"2\" name=g1"));
  std::vector<gdi::Pixels> pictures;
  for (const std::int16_t release : {0, 1}) {
    Compiled c(text);
    ASSERT_TRUE(c) << Ascii(c.error);
    c->gdiCache = release;
    RPPaintService service(c->report);
    Canvas canvas(200, 200);
    PaintInto(service, c.r, canvas);
    ASSERT_EQ(result, 1);
    pictures.push_back(canvas.pixels());
    // Counts the cache entries that still hold a handle, not the entries themselves; an entry can
    // remain in its list with a null handle after the release.
    int pens = 0, brushes = 0, fonts = 0;
    for (const RPPenEntry* e = c->penCache; e; e = e->next) pens += e->pen != nullptr;
    for (const RPBrushEntry* e = c->brushCache; e; e = e->next) brushes += e->brush != nullptr;
    for (const RPFontEntry* e = c->fontCache; e; e = e->next) fonts += e->screen != nullptr;
    EXPECT_EQ(pens > 0, release == 0) << pens;
    EXPECT_EQ(brushes > 0, release == 0) << brushes;
    EXPECT_EQ(fonts > 0, release == 0) << fonts;
    // The pass that keeps its handles releases them here, before the instance goes.
    service.ReleasePaintObjects(0);
  }
  EXPECT_EQ(pictures[0].px, pictures[1].px);
  EXPECT_EQ(pictures[1].at(60, 20), 0u);  // the second rectangle's outline
}

TEST_F(ReportPaint, ShapesFillByTheirBrushHatch) {
  struct Case {
    const char16_t* kind;
    const char16_t* brush;
    // The band is yellow, so yellow inside the shape means it was not filled. The value 536871167
    // is 0x200000FF, the red of 255 with a flag above the colour bytes that marks it transparent.
    std::uint32_t inside;
  } cases[] = {
      {u"rectangle", u"brush.hatch=\"7\" brush.color=\"255\"", kYellow},    // the outline only
      {u"rectangle", u"brush.hatch=\"8\" brush.color=\"255\"", kRed},       // solid in the brush colour
      {u"rectangle", u"brush.hatch=\"8\" brush.color=\"536871167\"", kYellow},  // a transparent colour: hollow
      {u"rectangle", u"brush.hatch=\"6\" brush.color=\"65280\"", kGreen},
      {u"ellipse", u"brush.hatch=\"8\" brush.color=\"255\"", kRed},
      {u"roundrectangle", u"brush.hatch=\"8\" brush.color=\"255\" ellipsewidth=\"30\" ellipseheight=\"30\"", kRed},
  };
  for (const Case& k : cases) {
    Compiled c(Def(std::u16string(kTable) + u"header(height=100 color=\"65535\")\n" +
                   Box(k.kind, 10, 10, 60, 40, std::u16string(k.brush) + u" pen.color=\"0\" pen.width=\"1\" name=s")));
    ASSERT_TRUE(c) << Ascii(c.error);
    RPPaintService service(c->report);
    Canvas canvas(200, 300);
    PaintInto(service, c.r, canvas);
    // The shape covers x 10 to 70 and y 10 to 50, so this is its centre.
    EXPECT_EQ(canvas.at(40, 30), k.inside) << Ascii(k.kind) << " " << Ascii(k.brush);
    EXPECT_EQ(canvas.at(5, 30), kYellow);  // the band around it
    if (std::u16string(k.kind) == u"rectangle") {
      EXPECT_EQ(canvas.at(10, 30), kBlack) << Ascii(k.brush);  // the pen's outline
    } else {
      EXPECT_EQ(canvas.at(11, 11), kYellow) << Ascii(k.kind);  // outside the curved corner
    }
  }
}

TEST_F(ReportPaint, AThinnerPenHasTheWholeWindowPaintedAgain) {
  Compiled c(Def(std::u16string(kTable) + u"header(height=100 color=\"65535\")\n" +
                 u"line(band=header x1=\"10\" y1=\"50\" x2=\"150\" y2=\"50\" pen.width=\"4\" pen.color=\"0\" name=l)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPPaintService service(c->report);
  Canvas canvas(200, 300);
  PaintInto(service, c.r, canvas);
  EXPECT_EQ(canvas.at(80, 51), kBlack);  // four pixels wide
  // Forgets what was recorded up to now, so that the last entry below comes from the change of the
  // pen.
  screen.invalidated.clear();
  // The change names its object as "l", so the name lookup has to be up to date before it is
  // applied.
  c->report->RebuildNameHashes();
  char16_t* error = rpModifyApply(c->report, u"l.pen.width=1");
  EXPECT_TRUE(!error || !error[0]) << Ascii(error ? error : u"");
  ASSERT_FALSE(screen.invalidated.empty());
  const Rect all{};
  const Rect& asked = screen.invalidated.back();
  EXPECT_TRUE(asked.left == all.left && asked.top == all.top && asked.right == all.right && asked.bottom == all.bottom);
  // Painted again over everything: no trace of the wide line is left.
  PaintInto(service, c.r, canvas);
  // The second paint goes into the same canvas, over the wide line. If the band were not filled
  // again, the black of the first paint would still stand at 48 and 51.
  EXPECT_EQ(canvas.at(80, 50), kBlack);
  EXPECT_EQ(canvas.at(80, 51), kYellow);
  EXPECT_EQ(canvas.at(80, 48), kYellow);
}

TEST_F(ReportPaint, ALineSlidesByItsLeftmostEnd) {
  // An invisible text left of the line's leftmost end lets it slide left
  // by the text's width; a second one between the two ends is not left of
  // the line.
  Compiled c(Def(std::u16string(kTable) + u"header(height=100 color=\"65535\")\n" +
                 Box(u"text", 0, 40, 50, 20, u"text=\"a\" visible=\"0\" name=t1") +
                 u"line(band=header x1=\"120\" y1=\"50\" x2=\"80\" y2=\"50\" pen.width=\"1\" pen.color=\"0\" "
                 u"slideleft=yes name=l)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPPaintService service(c->report);
  Canvas canvas(200, 300);
  PaintInto(service, c.r, canvas);
  // The line is defined from 120 back to 80, so its leftmost end is 80. The hidden text is 50
  // wide, which moves the line to 30 to 70; the probes lie just inside both ends.
  EXPECT_EQ(canvas.at(31, 50), kBlack);
  EXPECT_EQ(canvas.at(69, 50), kBlack);
  EXPECT_EQ(canvas.at(100, 50), kYellow);  // nothing where it was defined
}

TEST_F(ReportPaint, AGroupBoxCaptionWithoutBackgroundShowsTheBandBetweenTheFrameHalves) {
  for (const bool opaque : {false, true}) {
    // A blank caption: the gap it opens in the frame holds no ink.
    Compiled c(Def(std::u16string(kTable) + u"header(height=100 color=\"65535\")\n" +
                   Box(u"groupbox", 10, 10, 150, 60,
                       std::u16string(u"text=\"   \" border=\"2\" name=g ") +
                           (opaque ? u"background.mode=\"0\" background.color=\"16711680\"" : u""))));
    ASSERT_TRUE(c) << Ascii(c.error);
    RPPaintService service(c->report);
    Canvas canvas(200, 300);
    PaintInto(service, c.r, canvas);
    // The frame's top line, right of the caption.
    std::int32_t line = -1;
    // The height of the frame's top line depends on the caption's font, so it is searched for,
    // going down at x 150 where the caption does not reach. It must lie below the box's top at 10.
    for (std::int32_t y = 5; y < 40 && line < 0; ++y)
      if (canvas.at(150, y) == kBlack) line = y;
    ASSERT_GT(line, 10) << opaque;
    // x 22 lies in the gap that the blank caption opens in the line: blue with an opaque
    // background, the band's yellow without. x 80 is past the caption, where the line goes on.
    EXPECT_EQ(canvas.at(22, line), opaque ? 0xFF0000u : kYellow) << opaque;  // between the frame's halves
    EXPECT_EQ(canvas.at(80, line), kBlack) << opaque;
  }
}

// On a selected row a group box's caption takes the highlight colour and
// its own background is left out (the row's highlight shows).
TEST_F(ReportPaint, AGroupBoxOnASelectedRowIsHighlighted) {
  Compiled c(Def(u"table(column=(type=number name=n dbname=\"n\") retrieve=\"select n from t\")\nrowpane(units=1)\n"
                 u"detail(height=80 color=\"65535\")\n"
                 u"groupbox(band=detail x=\"10\" y=\"5\" height=\"60\" width=\"150\" text=\"Box\" border=\"2\" "
                 u"color=\"255\" background.mode=\"0\" background.color=\"16711680\" name=g)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  ASSERT_EQ(tblInsertRow(c.r, 0, RP_BUFFER_PRIMARY, 0), 1);
  Lay(c.r);
  for (const bool selected : {false, true}) {
    // The bit stays set, so the plain row is painted first and the selected one second.
    if (selected) rpRowSlotAt(c.r, 0)->state |= 0x8000;
    RPPaintService service(c->report);
    RecordingRenderer renderer(c.r);
    service.renderer = &renderer;
    Canvas canvas(200, 300);
    PaintInto(service, c.r, canvas);
    ASSERT_EQ(renderer.Texts(), std::vector<std::u16string>{u"Box"});
    EXPECT_EQ(renderer.drawn[0].color, selected ? gdi::get_sys_color(kvp::COLOR_HIGHLIGHTTEXT) : 0x0000FFu);
    // Inside the frame: the box's blue, or on the selected row not.
    EXPECT_EQ(canvas.at(80, 45) == 0xFF0000u, !selected) << selected;
  }
}

// With themes a button is drawn in the theme's state: normal, hot under
// the mouse, pressed while held; a group box's frame is the theme's.
TEST_F(ReportPaint, ThemedButtonsShowTheirStateAndGroupBoxesTheThemesFrame) {
  rpSetScreen(previousScreen_);
  // Installs the mouse handling that makes the button hot and pressed. It is taken out again at
  // the end, before the theme is switched off and the window destroyed.
  rpInstallControlHandlers();  // the mouse over the window
  kvp::testing::register_test_class(u"kvpaintowner", kvp::testing::handler_proc);
  kvp::HWND parent = kvp::usr::create_window(0, u"kvpaintowner", u"", kvp::WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                             nullptr, nullptr, nullptr, nullptr);
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  const std::u16string text =
      Def(std::u16string(kTable) + u"header(height=90)\ndetail(height=20)\n" +
          Box(u"button", 10, 10, 60, 24, u"text=\"Go\" action=\"0\" name=b") +
          Box(u"groupbox", 100, 10, 80, 60, u"text=\"G\" border=\"2\" name=g"));
  RPInstance* r = rpCompile(text.c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr) << Ascii(error);
  auto* w = static_cast<kvp::HWND>(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 200, 100, parent, 1, nullptr, r));
  ASSERT_NE(w, nullptr);
  kvshared::render::testing::ThemeStandin::set_active(1);
  rpWinProc(w, kvp::WM_THEMECHANGED, 0, 0);
  auto states = [&]() {
    // Empties the log first, so the returned text describes one paint only and an earlier state
    // cannot satisfy a later check.
    kvshared::render::testing::ThemeStandin::clear();
    Canvas canvas(200, 100);
    rpWinProc(w, kvp::WM_PRINTCLIENT, reinterpret_cast<kvp::WPARAM>(canvas.dc()), 0);
    return kvshared::render::testing::ThemeStandin::log();
  };
  const auto has = [](const std::string& log, const char* call) { return log.find(call) != std::string::npos; };
  std::string log = states();
  // A log entry holds the theme class, the part, the state and the rectangle. Part 1 is the
  // button, with state 1 normal, 2 hot and 3 pressed. The rectangle 10 10 70 34 is the defined
  // position plus a width of 60 and a height of 24.
  EXPECT_TRUE(has(log, "Background Button 1 1 10 10 70 34")) << log;
  EXPECT_TRUE(has(log, "Background Button 4 1 100 ")) << log;  // the group box
  // The message carries y in the high half and x in the low one, so this is the point 20, 20,
  // inside the button.
  rpWinProc(w, kvp::WM_MOUSEMOVE, 0, (20 << 16) | 20);
  log = states();
  EXPECT_TRUE(has(log, "Background Button 1 2 10 10 70 34")) << log;
  rpWinProc(w, kvp::WM_LBUTTONDOWN, 1, (20 << 16) | 20);
  log = states();
  EXPECT_TRUE(has(log, "Background Button 1 3 10 10 70 34")) << log;
  rpWinProc(w, kvp::WM_LBUTTONUP, 0, (20 << 16) | 20);
  rpSetCtrlHandlers(nullptr);
  kvshared::render::testing::ThemeStandin::set_active(0);
  rpWinProc(w, kvp::WM_THEMECHANGED, 0, 0);
  kvshared::render::testing::ThemeStandin::clear();
  kvp::usr::destroy_window(parent);
  rpSetScreen(&screen);
}

// A themed button's face: the theme's own unless the report shows
// background colours on themed buttons; then the theme draws the frame
// round the face, which shows the button's background or, when that is
// not filled, the band under it.
TEST_F(ReportPaint, ThemedButtonFacesShowTheirBackgroundOnlyWhenTheReportAsks) {
  rpSetScreen(previousScreen_);
  kvp::testing::register_test_class(u"kvpaintowner", kvp::testing::handler_proc);
  kvp::HWND parent = kvp::usr::create_window(0, u"kvpaintowner", u"", kvp::WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                             nullptr, nullptr, nullptr, nullptr);
  kvshared::render::testing::ThemeStandin::set_active(1);
  constexpr std::uint32_t kTheme = 0xC81414;  // the stand-in's push button in its normal state
  struct Case {
    const char16_t *rowpane, *background;
    std::uint32_t face;
  } cases[] = {{u"", u"background.mode=\"0\" background.color=\"255\"", kTheme},
               {u" showbackcoloronxp=yes", u"background.mode=\"0\" background.color=\"255\"", kRed},
               {u" showbackcoloronxp=yes", u"background.mode=\"1\"", kGreen}};
  for (const Case& k : cases) {
    const std::u16string text =
        Def(u"table(column=(type=char(20) name=a dbname=\"a\") retrieve=\"select a from t\")\nrowpane(units=1" +
            std::u16string(k.rowpane) + u")\nheader(height=90 color=\"65280\")\ndetail(height=20)\n" +
            Box(u"button", 10, 10, 60, 24, u"text=\"Go\" action=\"0\" " + std::u16string(k.background) + u" name=b"));
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(text.c_str(), error, nullptr, 0);
    ASSERT_NE(r, nullptr) << Ascii(error);
    auto* w =
        static_cast<kvp::HWND>(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 200, 100, parent, 1, nullptr, r));
    ASSERT_NE(w, nullptr);
    // Every window gets the message for itself, because themed drawing belongs to the paint
    // service of one report.
    rpWinProc(w, kvp::WM_THEMECHANGED, 0, 0);
    Canvas canvas(200, 100);
    rpWinProc(w, kvp::WM_PRINTCLIENT, reinterpret_cast<kvp::WPARAM>(canvas.dc()), 0);
    // The theme's content rectangle is the button less 2 pixels a side.
    EXPECT_EQ(canvas.at(14, 14), k.face) << Ascii(k.rowpane) << Ascii(k.background);
    // The button starts at x 10 and its content at 12, so x 11 lies in the frame, which has the
    // theme's colour in all three cases.
    EXPECT_EQ(canvas.at(11, 20), kTheme) << Ascii(k.rowpane) << Ascii(k.background);
    // Closes the window of this case, and its instance with it, before the next one is created
    // under the same parent.
    kvp::usr::destroy_window(w);
  }
  kvshared::render::testing::ThemeStandin::set_active(0);
  kvshared::render::testing::ThemeStandin::clear();
  kvp::usr::destroy_window(parent);
  rpSetScreen(&screen);
}

// A graph object whose build paints the report again.
class ReenteringGraph : public RPGob, public IRPGraphObject {
 public:
  explicit ReenteringGraph(RPObjectDef* d) : RPGob(d) {}
  std::int16_t Describe(RPRequestContext*, const char16_t*) override { return 1; }
  std::int16_t Modify(RPRequestContext*, const char16_t*) override { return 1; }
  void WriteSyntax(RPRequestContext*) override {}
  std::int32_t Accept(IRPVisitor* visitor) override { return visitor->VisitGraph(this); }
  void* EngineGraph(RPRowpane*, bool) override { return nullptr; }
  void DestroyGraphs(RPRowpane*, std::int32_t) override {}
  std::int32_t PaintGraph(RPRowpane*, kvp::HDC, const Rect*) override {
    ++builds;
    // The limit keeps the test finite: if the service did not refuse the inner visit, the builds
    // would stop at 5 and the expected count of 1 would fail, instead of the recursion running on.
    if (builds < 5) service->VisitGraph(this);
    return 1;
  }
  RPPaintService* service = nullptr;
  int builds = 0;
};

TEST_F(ReportPaint, AGraphPaintedFromInsideItsOwnBuildIsSkipped) {
  Compiled c(Def(std::u16string(kTable) + u"header(height=100)\n" + Box(u"rectangle", 10, 10, 40, 40, u"name=s")));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPPaintService service(c->report);
  // The graph borrows the rectangle's definition, as the visit needs an object with a compiled
  // definition and place. It is set to null at the end, since it belongs to the report and not to
  // this object.
  ReenteringGraph graph(c->report->firstHeader->first->definition);
  graph.service = &service;
  Canvas canvas(200, 300);
  RPPaintContext ctx;
  ctx.dc = canvas.dc();
  RPPaintContext* previous = service.SetPaintContext(&ctx);
  EXPECT_EQ(service.VisitGraph(&graph), 1);
  EXPECT_EQ(graph.builds, 1);
  // The mark set during a build must be lifted when the build ends, otherwise the graph would be
  // painted once and then skipped for good.
  EXPECT_EQ(service.VisitGraph(&graph), 1);  // the mark is gone afterwards
  EXPECT_EQ(graph.builds, 2);
  service.SetPaintContext(previous);
  graph.definition = nullptr;
}

TEST_F(ReportPaint, ATextOnPaperRunsPastItsBoxUnlessPrintedTextIsClipped) {
  Compiled c(Def(std::u16string(kTable) + u"header(height=100)\n" +
                 Box(u"text", 10, 10, 60, 40, u"text=\"one two three four five six\" name=t") +
                 Box(u"text", 10, 60, 60, 40, u"text=\"boxed\" border=\"2\" name=b")));
  ASSERT_TRUE(c) << Ascii(c.error);
  struct Case {
    bool printing, clip;
    std::uint32_t noclip;  // of the borderless text
  } cases[] = {{false, false, 0}, {true, false, 0x100}, {true, true, 0}};
  for (const Case& k : cases) {
    c->stateFlags = k.printing ? c->stateFlags | RP_STATE_PRINTING : c->stateFlags & ~RP_STATE_PRINTING;
    c->printFlags = k.clip ? c->printFlags | RP_PRINT_CLIPTEXT : c->printFlags & ~RP_PRINT_CLIPTEXT;
    RPPaintService service(c->report);
    RecordingRenderer renderer(c.r);
    service.renderer = &renderer;
    Canvas canvas(200, 300);
    RPPaintContext ctx;
    ctx.dc = canvas.dc();
    RPPaintContext* previous = service.SetPaintContext(&ctx);
    // The objects are visited directly, without the walk through the bands, so the printing flag
    // affects only the text visit under test. That requires the context to be set by hand.
    for (RPGob* o = c->report->firstHeader->first; o; o = o->next) EXPECT_EQ(service.VisitText(o), 1);
    service.SetPaintContext(previous);
    ASSERT_EQ(renderer.drawn.size(), 2u);
    // The mask keeps 0x10 for word wrap and 0x100 for no clipping. On paper without the clip
    // option the borderless text gives 0x110, in the other cases 0x10.
    EXPECT_EQ(renderer.drawn[0].format & 0x110u, 0x10u | k.noclip) << k.printing << k.clip;  // word-wrapped
    EXPECT_EQ(renderer.drawn[1].format & 0x100u, 0u);  // a text with a border keeps to its box
  }
  c->stateFlags &= ~RP_STATE_PRINTING;
}

}  // namespace

namespace {

// A solid picture of a colour as PNG bytes.
std::string SolidPng(int w, int h, std::uint32_t colorref) {
  gdi::Pixels p;
  p.width = w;
  p.height = h;
  // Swaps the outer bytes, because Pixels holds 0x00RRGGBB: red 0x0000FF becomes 0xFF0000, green
  // stays in the middle.
  const std::uint32_t rgb = ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
  p.px.assign(static_cast<std::size_t>(w * h), rgb);
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(gdi::encode_png(p, &bytes));
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(ReportPaint, PicturesAreMadeOnceUnlessTheirNameChangesByRow) {
  kvp::testing::ScratchDrive drive;
  drive.put("red.png", SolidPng(20, 20, kRed));
  // The same file is named twice, once plainly and once through an expression after "~t". Both
  // must paint the same picture; only the first may be kept, since an expression could give
  // another name for the next row.
  for (const char16_t* name : {u"C:\\red.png", u"C:\\red.png~t'C:\\red.png'"}) {
    const bool expression = std::u16string(name).find(u'~') != std::u16string::npos;
    Compiled c(Def(std::u16string(kTable) + u"detail(height=30 color=\"65535\")\n" +
                   u"bitmap(band=detail x=\"10\" y=\"5\" width=\"20\" height=\"20\" filename=\"" + name +
                   u"\" name=p)\n"));
    ASSERT_TRUE(c) << Ascii(c.error);
    Rows(c.r, {u"a", u"b"});
    RPPaintService service(c->report);
    Canvas canvas(200, 300);
    PaintInto(service, c.r, canvas);
    const auto* d = static_cast<RPBitmapDef*>(c->report->detail->first->definition);
    // Kept in the definition after the paint only when it is the same for
    // every row.
    EXPECT_EQ(d->image != nullptr, !expression) << Ascii(name);
    const std::int32_t top = rpDetailTop(c.r);
    // Rows are 30 high and the picture stands at 5 to 25 in each, so 15 and 45 are its middles in
    // the first and second row. x 40 lies to the right of it.
    EXPECT_EQ(canvas.at(20, top + 15), kRed) << Ascii(name);
    EXPECT_EQ(canvas.at(20, top + 45), kRed) << Ascii(name);  // the second row
    EXPECT_EQ(canvas.at(40, top + 15), kYellow);
  }
}

TEST_F(ReportPaint, PictureTransparencyRunsFromPlainToInvisible) {
  kvp::testing::ScratchDrive drive;
  drive.put("red.png", SolidPng(20, 20, kRed));
  for (int transparency : {0, 100}) {
    Compiled c(Def(std::u16string(kTable) + u"header(height=60 color=\"65535\")\n" +
                   Box(u"bitmap", 10, 10, 20, 20,
                       u"filename=\"C:\\red.png\" transparency=\"" + Number(transparency) + u"\" name=p")));
    ASSERT_TRUE(c) << Ascii(c.error);
    RPPaintService service(c->report);
    Canvas canvas(200, 300);
    PaintInto(service, c.r, canvas);
    EXPECT_EQ(canvas.at(20, 20), transparency == 0 ? kRed : kYellow) << transparency;
  }
}

TEST_F(ReportPaint, ButtonsStayOffPaperAndPreviewUnlessAsked) {
  Compiled c(Def(std::u16string(kTable) + u"header(height=60)\n" +
                 Box(u"button", 10, 10, 80, 24, u"text=\"Go\" action=\"0\" name=b")));
  ASSERT_TRUE(c) << Ascii(c.error);
  struct Case {
    std::uint32_t state, display;
    bool drawn;
  } cases[] = {
      {0, 0, true},
      {RP_STATE_PRINTING, 0, false},
      {RP_STATE_PRINTING, RP_DISPLAY_PRINT_BUTTONS, true},
      {RP_STATE_PRINT_PREVIEW, RP_DISPLAY_PRINT_BUTTONS, false},
      {RP_STATE_PRINT_PREVIEW, RP_DISPLAY_PREVIEW_BUTTONS, true},
  };
  // The compiled flags are kept and each case adds its bits to them, so no case inherits from the
  // one before.
  const std::uint32_t state = c->stateFlags, display = c->displayFlags;
  for (const Case& k : cases) {
    c->stateFlags = state | k.state;
    c->displayFlags = display | k.display;
    RPPaintService service(c->report);
    RecordingRenderer renderer(c.r);
    service.renderer = &renderer;
    Canvas canvas(200, 300);
    RPPaintContext ctx;
    ctx.dc = canvas.dc();
    RPPaintContext* previous = service.SetPaintContext(&ctx);
    // The visit answers 1 for a button it drew and 0 for one it left out, so the return value and
    // the renderer's record must agree.
    EXPECT_EQ(service.VisitButton(c->report->firstHeader->first), k.drawn ? 1 : 0);
    service.SetPaintContext(previous);
    EXPECT_EQ(renderer.Texts() == std::vector<std::u16string>{u"Go"}, k.drawn) << k.state << " " << k.display;
  }
  c->stateFlags = state;
  c->displayFlags = display;
}

TEST_F(ReportPaint, ADisabledButtonIsGreyedWithEmbossedText) {
  std::vector<gdi::Pixels> faces;
  for (const bool enabled : {true, false}) {
    Compiled c(Def(std::u16string(kTable) + u"header(height=80)\n" +
                   Box(u"button", 10, 10, 60, 40,
                       std::u16string(u"text=\"Go\" action=\"3\" defaultpicture=yes vtextalign=\"1\" name=b enabled=") +
                           (enabled ? u"yes" : u"no"))));
    ASSERT_TRUE(c) << Ascii(c.error);
    RPPaintService service(c->report);
    RecordingRenderer renderer(c.r);
    service.renderer = &renderer;
    Canvas canvas(200, 300);
    PaintInto(service, c.r, canvas);
    // An enabled button's text goes through the renderer; a disabled
    // one's is drawn twice, white and grey.
    EXPECT_EQ(renderer.drawn.size(), enabled ? 1u : 0u);
    // The button covers 10 to 70 by 10 to 50; the scan stays two pixels inside so that its border
    // does not count. Near-white from 0xE8 up is accepted for the light text, while the grey must
    // match the system colour exactly.
    bool white = false, grey = false;
    const std::uint32_t grayText = gdi::get_sys_color(kvp::COLOR_GRAYTEXT);
    for (int y = 12; y < 48; ++y)
      for (int x = 12; x < 68; ++x) {
        const std::uint32_t p = canvas.at(x, y);
        white = white || ((p & 0xFF) >= 0xE8 && ((p >> 8) & 0xFF) >= 0xE8 && ((p >> 16) & 0xFF) >= 0xE8);
        grey = grey || canvas.at(x, y) == grayText;
      }
    if (!enabled) {
      EXPECT_TRUE(white);
      EXPECT_TRUE(grey);
    }
    faces.push_back(canvas.pixels());
  }
  EXPECT_NE(faces[0].px, faces[1].px);  // the picture is greyed
}

}  // namespace

namespace {

// Tree reports of the tree style: a root (a) over three groups (n) with
// their rows, laid out from the rows. Headers and rows are 20 pixels high,
// so the nodes lie one under the other, 20 pixels each, in this order:
// 0 root; 1, 4, 6 groups; 2, 3, 5, 7 leaves.
class TreePaint : public ReportPaint {
 protected:
  void SetUp() override {
    // The tree style is installed after the base set-up, and its painting is taken out before the
    // base tear-down.
    ReportPaint::SetUp();
    rpInstallTreeStyle();
  }
  void TearDown() override {
    rpSetTreePainting(nullptr);
    ReportPaint::TearDown();
  }
  // The report compiled with the tree's settings given, its rows laid out.
  std::unique_ptr<Compiled> Tree(const std::u16string& settings) {
    auto c = std::make_unique<Compiled>(
        Def(std::u16string(kTable) + u"detail(height=20)\ngroup(level=1 by=(1) header.height=20)\n"
            u"group(level=2 by=(2) header.height=20)\n"
            u"tree(indent=20 defaultexpandtolevel=3 showconnectlines=yes showleafnodeconnectlines=yes " + settings +
            u")\n"));
    EXPECT_TRUE(*c) << Ascii(c->error);
    // On a failed compile the object is returned as it is, for the caller's ASSERT to stop on;
    // this function returns a value, so it cannot use ASSERT itself.
    if (!*c) return c;
    RPInstance* r = c->r;
    // Rows 0 and 1 share group "1", rows 2 and 3 have one each, and all four have the same root.
    // This gives one root, three groups and four leaves, eight nodes in all.
    const char16_t* groups[4] = {u"1", u"1", u"2", u"3"};
    for (std::int32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), i + 1);
      EXPECT_EQ(tblSetItemString(r, i, 1, u"root"), 0);
      EXPECT_EQ(tblSetItemString(r, i, 2, groups[i]), 0);
    }
    tblBuildGroups(r, 0);
    Lay(r);
    for (int i = 0; i < 8; ++i) {
      const RPTreeNode* n = rpTreeOf(r)->Nodes().FindNode(kRow[i], kLevel[i]);
      EXPECT_TRUE(n && n->top == 20 * i && n->height == 20) << "node " << i;
    }
    return c;
  }
  // Dereferences without a check; Tree has already looked up all eight nodes.
  static const RPTreeNode& Node(RPInstance* r, int i) { return *rpTreeOf(r)->Nodes().FindNode(kRow[i], kLevel[i]); }
  // The tree drawn over rows first to last of a fresh canvas.
  void Draw(RPInstance* r, Canvas& canvas, std::int32_t first, std::int32_t last) {
    // Calls the tree drawing directly instead of visiting the report, which allows any range of
    // rows to be painted and leaves the rest of the canvas white.
    RPPaintService service(r->report);
    service.SetClientSize(static_cast<std::int16_t>(screen.width), static_cast<std::int16_t>(screen.height));
    RPPaintContext ctx;
    ctx.dc = canvas.dc();
    RPPaintContext* previous = service.SetPaintContext(&ctx);
    EXPECT_EQ(service.PaintTreeLines(first, last), 1);
    service.SetPaintContext(previous);
  }
  // Client y of a node's centre.
  static std::int32_t Y(RPInstance* r, int node) { return rpToClientY(r, Node(r, node).top + 10, r->detail); }
  // Read together with kLevel: node i is found by its row and its level. Node 4, for example, is
  // the group that starts at row 2 on level 1, and node 5 the leaf of the same row.
  static constexpr int kRow[8] = {0, 0, 0, 1, 2, 2, 3, 3};
  static constexpr int kLevel[8] = {0, 1, 2, 2, 1, 2, 1, 2};
};

constexpr std::uint32_t kLine = 0x7A7A7A, kWhite = 0xFFFFFF;

TEST_F(TreePaint, LinesAreDottedOnTheScreenAndSolidOnPaper) {
  auto c = Tree(u"");
  ASSERT_TRUE(*c);
  RPInstance* r = c->r;
  // Both pairs of resolutions are made equal, so that the printing pass lies at the same pixels as
  // the screen pass and one set of probes serves both.
  r->dpiX2 = r->dpiX;
  r->dpiY2 = r->dpiY;
  const std::int32_t y = Y(r, 3);  // the second leaf of the first group
  for (const bool paper : {false, true}) {
    r->stateFlags = paper ? r->stateFlags | RP_STATE_PRINTING : r->stateFlags & ~RP_STATE_PRINTING;
    Canvas canvas(200, 300);
    Draw(r, canvas, 0, 3);
    // From the group's x (36) to the leaf's (56) along the leaf's y.
    EXPECT_EQ(canvas.at(46, y), kLine) << paper;
    // Neighbouring pixels tell the styles apart: a dotted line colours 46 and leaves 47 white, a
    // solid one colours both.
    EXPECT_EQ(canvas.at(47, y), paper ? kLine : kWhite) << paper;
  }
  r->stateFlags &= ~RP_STATE_PRINTING;
}

TEST_F(TreePaint, TheDefinitionHidesAllLinesOrThoseToChildlessNodes) {
  struct Case {
    const char16_t* settings;
    bool toLeaf, toGroup;
  } cases[] = {{u"", true, true},
               {u"showconnectlines=no", false, false},
               {u"showleafnodeconnectlines=no", false, true}};
  for (const Case& k : cases) {
    auto c = Tree(k.settings);
    ASSERT_TRUE(*c);
    RPInstance* r = c->r;
    const std::int32_t leafY = Y(r, 3), groupY = Y(r, 4), boxY = Y(r, 1);
    Canvas canvas(200, 300);
    Draw(r, canvas, 0, 3);
    EXPECT_EQ(canvas.at(46, leafY) == kLine, k.toLeaf) << Ascii(k.settings);
    EXPECT_EQ(canvas.at(20, groupY) == kLine, k.toGroup) << Ascii(k.settings);  // root (16) to group
    bool box = false;
    // Looks three pixels above the centre, off the connecting line, for a pixel that is neither
    // white nor the line's grey.
    for (int x = 32; x <= 40; ++x) box = box || (canvas.at(x, boxY - 3) != kWhite && canvas.at(x, boxY - 3) != kLine);
    EXPECT_TRUE(box) << "the group's expand box stays";
  }
}

TEST_F(TreePaint, GroupsReachingBeyondThePaintedRowsRunToTheAreasEdges) {
  auto c = Tree(u"");
  ASSERT_TRUE(*c);
  RPInstance* r = c->r;
  {
    // The second group's line starts at the top: its previous sibling
    // began above the first row painted.
    Canvas canvas(200, 300);
    // Painting starts at row 2, the second group. The scan goes down the root's line at x 16 and
    // must meet it within the first two pixels; two because a dotted line may begin with a gap.
    Draw(r, canvas, 2, 3);
    std::int32_t top = 0;
    for (; top < Y(r, 4) && canvas.at(16, top) != kLine; ++top) {
    }
    EXPECT_LE(top, 1);
  }
  {
    // The second group's next sibling lies below the last row painted: the
    // root's line runs on to the bottom.
    Canvas canvas(200, 300);
    Draw(r, canvas, 0, 2);
    // The eight nodes end at y 160, so a line at 250 can only be one that runs on to the edge.
    // With row 3 included the last sibling is reached and the same place stays white.
    EXPECT_EQ(canvas.at(16, 250), kLine);
    Canvas whole(200, 300);
    Draw(r, whole, 0, 3);
    EXPECT_EQ(whole.at(16, 250), kWhite);
  }
}

// The width of the expand box of a node: the run of non-white pixels a
// few pixels above its centre.
std::int32_t BoxWidth(const Canvas& canvas, std::int32_t x, std::int32_t y) {
  // Walks outwards from x until a white pixel or the canvas edge. The start should lie within the
  // box; at a spot with white on both sides the result is 1.
  std::int32_t left = x, right = x;
  while (left > 0 && canvas.at(left - 1, y) != kWhite) --left;
  while (right < canvas.width() - 1 && canvas.at(right + 1, y) != kWhite) ++right;
  return right - left + 1;
}

TEST_F(TreePaint, IconsBoxesAndTheirSizesAtTwiceTheZoom) {
  kvp::testing::ScratchDrive drive;
  drive.put("node.png", SolidPng(16, 16, kRed));
  {
    // No level records: no icon, the box is still drawn.
    auto c = Tree(u"showtreenodeicon=yes");
    ASSERT_TRUE(*c);
    Canvas canvas(200, 300);
    Draw(c->r, canvas, 0, 3);
    const std::int32_t y = Y(c->r, 1);
    EXPECT_EQ(canvas.at(56, y), kWhite);  // where the first group's icon would be
    EXPECT_EQ(BoxWidth(canvas, 36, y - 4), 9);
  }
  // The root's level names no icon for an expanded node; the groups' does.
  auto c = Tree(u"showtreenodeicon=yes level=(collapsedtreenodeIconname=\"C:\\node.png\") "
                u"level=(expandedtreenodeiconname=\"C:\\node.png\")");
  ASSERT_TRUE(*c);
  RPInstance* r = c->r;
  const std::int32_t y = Y(r, 1);
  {
    Canvas canvas(200, 300);
    Draw(r, canvas, 0, 3);
    // The first level record belongs to the root and names only a collapsed icon, the second to
    // the groups and names an expanded one. All nodes are expanded, so the group shows its icon
    // and the root's place stays empty.
    EXPECT_EQ(canvas.at(56, y), kRed);
    EXPECT_EQ(canvas.at(36, Y(r, 0)), kWhite);  // the root's icon place
  }
  {
    // Only the zoom changes; the layout is not run again, so y from before still holds while the
    // sizes across double.
    r->zoom = 200;
    RPPaintService service(r->report);
    EXPECT_EQ(service.TreeUnitsAt100(9), 18);
    EXPECT_EQ(service.TreeUnitsAt100(16), 32);
    EXPECT_EQ(service.TreeUnitsAt100(5), 10);
    Canvas canvas(400, 300);
    screen.width = 400;
    Draw(r, canvas, 0, 3);
    // The first group at x 2 x 20 + 32, its icon centred 40 further.
    EXPECT_EQ(BoxWidth(canvas, 72, y - 9), 18);
    // The icon is 32 wide at this zoom and covers 96 to 128 around 112, so the two probes lie just
    // inside its edges.
    EXPECT_EQ(canvas.at(112 - 15, y), kRed);
    EXPECT_EQ(canvas.at(112 + 14, y), kRed);
    r->zoom = 100;
  }
}

}  // namespace

namespace {

// The nested-report layer as a fake (replaced by the presentation styles'
// nested reports): one child for every master row, its frame at a given
// x, and a painter that takes less height than the object defines.
class FakeNested : public RPNestedServices {
 public:
  // The same child answers for each row and band, since only the painting around it is tested.
  RPInstance* Resolve(RPInstance*, RPGob*, std::int32_t, RPBand*) override { return child; }
  std::int32_t FrameX(RPInstance*) override { return x; }
  bool Paint(RPInstance*, RPGob*, std::int32_t row, RPPaintContext*, const Rect& rect, Rect* frame) override {
    // Records the master row and the rectangle offered. The frame handed back is only 15 high,
    // less than the defined 40, so a border drawn round the frame can be told from one drawn round
    // the object.
    painted.push_back({row, rect});
    *frame = {rect.left, rect.top, rect.right, rect.top + 15};
    return true;
  }
  RPInstance* child = nullptr;
  std::int32_t x = 10;
  std::vector<std::pair<std::int32_t, Rect>> painted;
};

TEST_F(ReportPaint, NestedReportsPaintPerMasterRowWithTheirBorderRoundWhatTheyTook) {
  Compiled master(Def(std::u16string(kTable) + u"detail(height=60)\n" +
                      u"report(band=detail dataobject=\"d_child\" x=\"10\" y=\"5\" height=\"40\" width=\"100\" "
                      u"border=\"2\" name=inner)\n"));
  Compiled child(Def(std::u16string(kTable) + u"detail(height=20)\n"));
  ASSERT_TRUE(master && child) << Ascii(master.error);
  FakeNested nested;
  nested.child = child.r;
  RPNestedServices* previous = rpSetNestedServices(&nested);
  {
    // No rows: no nested report is painted.
    RPPaintService service(master->report);
    Canvas canvas(200, 300);
    PaintInto(service, master.r, canvas);
    EXPECT_TRUE(nested.painted.empty());
  }
  // The fake is taken out while the rows are inserted and laid out, and put back for the paint, so
  // the layout does not ask it for the child.
  rpSetNestedServices(previous);
  Rows(master.r, {u"a"});
  rpSetNestedServices(&nested);
  {
    // 32768 is one more than a signed 16-bit coordinate can hold; a nested report whose frame lies
    // there is not painted.
    nested.x = 32768;
    RPPaintService service(master->report);
    Canvas canvas(200, 300);
    PaintInto(service, master.r, canvas);
    EXPECT_TRUE(nested.painted.empty());
  }
  nested.x = 10;
  RPPaintService service(master->report);
  Canvas canvas(200, 300);
  PaintInto(service, master.r, canvas);
  ASSERT_EQ(nested.painted.size(), 1u);
  const Rect rect = nested.painted[0].second;
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.bottom - rect.top, 40);
  // The frame's bottom line lies where the child ended, not at the
  // defined height.
  EXPECT_EQ(canvas.at(50, rect.top + 15), kBlack);
  EXPECT_EQ(canvas.at(50, rect.top + 40), kWhite);
  // The fake is a local object, so the former services must be back in place before it goes out of
  // scope.
  rpSetNestedServices(previous);
}

}  // namespace

namespace {

// The free-form report of drawn objects, a picture and a button painted at
// 640 x 480 against a reference drawn with cairo from the definition's
// coordinates.
TEST_F(ReportPaint, DrawnObjectsMatchAReferenceFromTheirDefinition) {
  kvp::testing::ScratchDrive drive;
  drive.put("blue.png", scene_testing::BluePng());
  // The screen takes the scene's size before the paint, because PaintInto passes it on as the
  // client size; it must match the canvas, or the report would be cut off.
  screen.width = scene_testing::kWidth;
  screen.height = scene_testing::kHeight;
  // Compiled after the picture was put on the drive, so the file the definition names is there
  // when it is needed.
  Compiled c(scene_testing::Definition(KV_FIXTURES));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPPaintService service(c->report);
  Canvas canvas(scene_testing::kWidth, scene_testing::kHeight);
  PaintInto(service, c.r, canvas);
  ASSERT_EQ(result, 1);
  const gdi::Pixels painted = canvas.pixels();
  const gdi::CompareResult compared = scene_testing::CompareWithReference(painted, "drawn_objects");
  if (!compared.match) {
    gdi::save_png(painted, KV_CONTROL_OUT "/drawn_objects_actual.png");
    gdi::save_png(scene_testing::Reference(), KV_CONTROL_OUT "/drawn_objects_expected.png");
  }
  EXPECT_TRUE(compared.match) << compared.message;
  // A second check beside the comparison: Probe answers with text, and an empty answer means it
  // had nothing to report about the painted pixels.
  EXPECT_EQ(scene_testing::Probe(painted), "");
}

}  // namespace
