// Object geometry, sliding, hit testing, the mouse cursor and help.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/expr/rpattr.h"
#include "engine/expr/rpeval.h"
#include "engine/expr/util/gob_fixture.h"
#include "engine/expr/util/fakeinst.h"
#include "engine/expr/util/rpgeometry.h"
#include "engine/expr/util/rphelp.h"
#include "engine/expr/util/rphittest.h"
#include "engine/expr/util/rpslide.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/ui/help.h"

namespace {

using kvp::gdi::Point;
using kvp::gdi::Rect;

// ---------------------------------------------------------------- objects under a point

TEST(Geometry, LinesAreHitWithinEightPixelsOfTheirCourse) {
  Gobs g;
  // A diagonal line: within 8 pixels of its course, not 9.
  RPBandDef band{};
  RPLineDef* line = g.Line(&band, 0, 0, 100, 100);
  // A horizontal line: its one-pixel box is widened to 4 pixels beyond each
  // side of the 2 pixels it gets first.
  RPBandDef flat{};
  RPLineDef* horizontal = g.Line(&flat, 10, 50, 200, 50);
  struct Case {
    RPBandDef* band;
    Point p;
    RPLineDef* found;
  } cases[] = {
      {&band, {50, 50}, line},  {&band, {50, 58}, line},        {&band, {42, 50}, line},
      {&band, {50, 59}, nullptr}, {&band, {90, 10}, nullptr},   // the far corner of its box
      {&flat, {100, 50}, horizontal}, {&flat, {100, 54}, horizontal}, {&flat, {100, 45}, horizontal},
      {&flat, {100, 56}, nullptr},  {&flat, {10, 50}, horizontal}, {&flat, {9, 50}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.p.x) + "," + std::to_string(c.p.y));
    EXPECT_EQ(rpFindObjectInBand(g.r(), c.band->firstObject, c.p, nullptr), c.found);
  }
}

TEST(Geometry, GroupBoxesAreTestedLastAndHiddenObjectsNever) {
  Gobs g;
  RPBandDef band{};
  RPGroupBoxDef* box = g.Add<RPGroupBoxDef>(&band, RP_GOB_GROUPBOX, 0, 0, 200, 100);
  RPTextDef* inside = g.Text(&band, 20, 20, 50, 20);
  RPTextDef* hidden = g.Text(&band, 100, 20, 50, 20);
  g.Hide(hidden);
  RPCrosstabDef crosstab{};
  crosstab.kind = RP_GOB_CROSSTAB;
  crosstab.prev = band.lastObject;
  band.lastObject->next = &crosstab;
  Rect rc{};
  EXPECT_EQ(rpFindObjectInBand(g.r(), band.firstObject, Point{30, 30}, &rc), inside);
  EXPECT_EQ(rc.left, 20);
  EXPECT_EQ(rc.bottom, 40);
  EXPECT_EQ(rpFindObjectInBand(g.r(), band.firstObject, Point{5, 90}, nullptr), box);
  EXPECT_EQ(rpFindObjectInBand(g.r(), band.firstObject, Point{110, 30}, nullptr), box);  // the hidden text
  EXPECT_EQ(rpFindObjectInBand(g.r(), band.firstObject, Point{300, 30}, nullptr), nullptr);
  crosstab.prev->next = nullptr;
}

TEST(Geometry, RectanglesSharingAnEdgeOverlap) {
  const Rect a{0, 0, 10, 10};
  EXPECT_TRUE(rpRectsIntersect(a, Rect{10, 0, 20, 10}));
  EXPECT_TRUE(rpRectsIntersect(a, Rect{0, 10, 10, 20}));
  EXPECT_FALSE(rpRectsIntersect(a, Rect{11, 0, 20, 10}));
  EXPECT_FALSE(rpRectsIntersect(a, Rect{0, 11, 10, 20}));
  EXPECT_FALSE(rpRectsIntersect(Rect{0, 11, 10, 20}, a));
}

// ---------------------------------------------------------------- sliding

TEST(Sliding, LeftPastHiddenNeighboursByTheirWholeWidth) {
  Gobs g(3);
  RPBandDef* band = g.detail();
  RPTextDef* left = g.Text(band, 10, 0, 40, 20);
  RPTextDef* right = g.Text(band, 60, 0, 30, 20, RP_GOB_SLIDELEFT);
  EXPECT_EQ(rpSlideObjectX(g.r(), right, right->x, 0), 60);  // the neighbour keeps its width
  g.Hide(left);
  EXPECT_EQ(rpSlideObjectX(g.r(), right, right->x, 0), 20);  // 60 less its 40
  // An object above, not beside, does not push.
  RPTextDef* apart = g.Text(band, 100, 40, 30, 20, RP_GOB_SLIDELEFT);
  EXPECT_EQ(rpSlideObjectX(g.r(), apart, apart->x, 0), 100);
}

TEST(Sliding, UpPastAutosizingNeighboursAbove) {
  struct Case {
    std::uint16_t mode;
    bool autosize;
    std::int32_t neighbourX;
    std::int32_t expected;
  } cases[] = {
      {RP_GOB_SLIDE_DIRECTLYABOVE, true, 0, 0},     // hidden right above: moves up to it
      {RP_GOB_SLIDE_DIRECTLYABOVE, true, 300, 50},  // horizontally apart: stays
      {RP_GOB_SLIDE_ALLABOVE, true, 300, 0},        // anywhere above: moves
      {RP_GOB_SLIDE_ALLABOVE, false, 0, 50},        // nothing above can change height: stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Gobs g(2);
    RPBandDef* band = g.detail();
    RPTextDef* above = g.Text(band, c.neighbourX, 0, 50, 40, c.autosize ? RP_GOB_HEIGHT_AUTOSIZE : 0);
    RPTextDef* below = g.Text(band, 0, 50, 50, 20, c.mode);
    g.Hide(above);
    EXPECT_EQ(rpSlideObjectY(g.r(), below, below->y, 0), c.expected);
  }
}

TEST(Sliding, APassComputesEachValueOnce) {
  Gobs g(2);
  RPBandDef* band = g.detail();
  RPTextDef* left = g.Text(band, 10, 0, 40, 20);
  RPTextDef* right = g.Text(band, 60, 0, 30, 20, RP_GOB_SLIDELEFT);
  g.Hide(left);
  RPSlidingObject s(g.r());
  ASSERT_EQ(s.MarkBandPass(band, true), 1);
  EXPECT_EQ(s.MarkBandPass(band, true), 0);  // already running
  const std::int32_t before = RPSlidingObject::computations;
  EXPECT_EQ(s.SlideX(right, right->x, 0), 20);
  EXPECT_EQ(s.SlideX(right, right->x, 0), 20);
  EXPECT_EQ(RPSlidingObject::computations - before, 1);
  s.MarkBandPass(band, false);
  EXPECT_EQ(s.SlideX(right, right->x, 0), 20);  // outside a pass: computed again
  EXPECT_EQ(RPSlidingObject::computations - before, 2);
}

TEST(Sliding, AnObjectLeavesTheAboveListOfTheObjectsAboveIt) {
  Gobs g(1);
  RPBandDef* band = g.detail();
  RPTextDef* top = g.Text(band, 0, 0, 50, 20, RP_GOB_HEIGHT_AUTOSIZE | RP_GOB_SLIDE_ALLABOVE);
  RPTextDef* bottom = g.Text(band, 0, 30, 50, 20, RP_GOB_HEIGHT_AUTOSIZE | RP_GOB_SLIDE_ALLABOVE);
  RPSlidingObject s(g.r());
  // top's list holds bottom only when bottom lies above it: it does not.
  s.FindAboveNeighbours(top, 0);
  s.FindAboveNeighbours(bottom, 30);
  EXPECT_EQ(rpSlideWork(g.r(), top)->above, nullptr);
  EXPECT_NE(rpSlideWork(g.r(), bottom)->above, nullptr);
}

// ---------------------------------------------------------------- hit testing

// Three shown rows of 20 pixels below a 20-pixel header, a 40-pixel footer.
struct Window : Gobs {
  explicit Window(std::int32_t rows = 6, std::int32_t across = 1, std::int32_t height = 20)
      : Gobs(rows, height, across) {
    header.height = 20;
    r()->header = &header;
    footer.height = 40;
    r()->footer = &footer;
    t.table.firstPageRow = 0;
    t.table.lastPageRow = across > 1 ? rows - 1 : 2;
  }
  RPBandDef footer{};
};

TEST(HitTest, BandsRowsAndTheClientEdge) {
  Window w;
  RPColumnDef* column = w.Column(w.detail(), 10, 0, 50, 20);
  RPObjectDef* o = nullptr;
  std::int32_t row = -2;
  RPBandDef* band = nullptr;
  std::int16_t offset = -1;
  EXPECT_EQ(rpHitTest(w.r(), 20, 45, &o, &row, &band, &offset, 0), 1);  // row 1 (40 to 60)
  EXPECT_EQ(o, column);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(band, w.detail());
  EXPECT_EQ(w.r()->view.mouseRow, 1);
  EXPECT_EQ(rpHitTest(w.r(), 100, 45, &o, &row, &band, &offset, 0), 0);
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(rpHitTest(w.r(), 100, 5, &o, &row, &band, &offset, 0), 0);
  EXPECT_EQ(band, &w.header);
  // The client height is still inside (the footer); a pixel beyond finds nothing.
  EXPECT_EQ(rpHitTest(w.r(), 100, 300, &o, &row, &band, &offset, 0), 0);
  EXPECT_EQ(band, &w.footer);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(rpHitTest(w.r(), 100, 301, &o, &row, &band, &offset, 0), 0);
  EXPECT_EQ(band, nullptr);
  EXPECT_EQ(row, -1);
  EXPECT_EQ(rpRowFromY(w.r(), 0, 45), 1);
  EXPECT_EQ(rpRowFromY(w.r(), 0, 5), 0);
  EXPECT_EQ(rpRowFromY(w.r(), 0, 290), 2);
}

TEST(HitTest, TheRowResizeAreaNeedsRowResizingAndAFixedDetailHeight) {
  const std::int32_t frame = kvp::gdi::get_system_metrics(kvp::SM_CYFRAME);
  ASSERT_GT(frame, 0);
  const std::int32_t y = 60 - frame;  // within the frame height above row 1's bottom
  struct Case {
    std::int16_t rowResize;
    std::int16_t autosize;
    std::int32_t answer;
  } cases[] = {{1, 0, -1}, {0, 0, 0}, {1, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Window w;
    w.r()->rowResize = c.rowResize;
    w.detail()->heightAutosize = c.autosize;
    EXPECT_EQ(rpHitTest(w.r(), 100, y, nullptr, nullptr, nullptr, nullptr, 0), c.answer);
    rpSetCursorForPoint(w.r(), 100, y);
    EXPECT_EQ(w.r()->view.dragMode, c.answer == -1 ? RP_DRAG_ROWRESIZE : RP_DRAG_NONE);
  }
}

TEST(HitTest, RowsAcrossAddressTheColumnsOwnRow) {
  Window w(9, 3);
  RPColumnDef* second = w.Column(w.detail(), 60, 0, 50, 20);
  second->rowInDetail = 1;
  // Rows 3 to 5 share the line at 20 (client 40 to 60): whichever of them
  // the point matched, the column of offset 1 shows row 4.
  std::int32_t row = -1;
  RPObjectDef* o = nullptr;
  EXPECT_EQ(rpHitTest(w.r(), 70, 45, &o, &row, nullptr, nullptr, 0), 1);
  EXPECT_EQ(o, second);
  EXPECT_EQ(row, 4);
}

// ---------------------------------------------------------------- cursors

struct RecordingCursors : RPEvalServices {
  RecordingCursors() : previous(rpSetEvalServices(this)) {}
  ~RecordingCursors() override { rpSetEvalServices(previous); }
  void* StockCursor(RPInstance*, std::uint32_t id) override {
    asked.push_back("stock " + std::to_string(id));
    return Handle(id);
  }
  void* LoadCursorFile(RPInstance*, const char16_t* name) override {
    asked.push_back("file " + std::string(name, name + std::char_traits<char16_t>::length(name)));
    return Handle(1000 + asked.size());
  }
  void* ClassCursor(RPInstance*) override {
    asked.push_back("class");
    return Handle(1);
  }
  static void* Handle(std::uintptr_t v) { return reinterpret_cast<void*>(v); }
  RPEvalServices* previous;
  std::vector<std::string> asked;
};

TEST(Cursor, ObjectBandReportAndClassCursorsInTurn) {
  Window w;
  w.r()->cursorTracking = 1;
  RPColumnDef* column = w.Column(w.detail(), 10, 0, 50, 20, RP_GOB_MOVEABLE);
  RecordingCursors cursors;
  rpReleaseCursorCache(w.r());
  // The object's pointer, with the move mode of a moveable object.
  column->pointer = w.Text(u"HAND.CUR");
  rpSetCursorForPoint(w.r(), 20, 45);
  EXPECT_EQ(cursors.asked.back(), "file HAND.CUR");
  EXPECT_EQ(w.r()->view.dragMode, RP_DRAG_MOVE);
  EXPECT_EQ(w.r()->view.mouseObject, column);
  // Without one, the band's.
  column->pointer = nullptr;
  w.detail()->pointer = w.Text(u"Cross!");
  rpSetCursorForPoint(w.r(), 20, 45);
  EXPECT_EQ(cursors.asked.back(), "stock " + std::to_string(kvp::IDC_CROSS));
  // Without either, the report's; without that, the window class's.
  w.detail()->pointer = nullptr;
  w.r()->pointer = w.Text(u"ibeam!");
  rpSetCursorForPoint(w.r(), 20, 45);
  EXPECT_EQ(cursors.asked.back(), "stock " + std::to_string(kvp::IDC_IBEAM));
  w.r()->pointer = nullptr;
  cursors.asked.clear();
  rpSetCursorForPoint(w.r(), 20, 45);
  EXPECT_EQ(cursors.asked, std::vector<std::string>{"class"});
  EXPECT_EQ(kvp::usr::get_cursor(), RecordingCursors::Handle(1));
}

TEST(Cursor, ResizeHandlesAndDragsInProgress) {
  Window w(3, 1, 100);
  w.r()->cursorTracking = 1;
  w.Column(w.detail(), 100, 0, 100, 100, RP_GOB_RESIZEABLE);
  RecordingCursors cursors;
  rpReleaseCursorCache(w.r());
  const std::int32_t fx = kvp::gdi::get_system_metrics(kvp::SM_CXFRAME);
  ASSERT_GT(fx, 1);
  rpSetCursorForPoint(w.r(), 99, 170);  // left of the object in row 1 (120 to 220), mid-height
  EXPECT_EQ(w.r()->view.dragMode, RP_DRAG_LEFT);
  EXPECT_EQ(cursors.asked.back(), "stock " + std::to_string(kvp::IDC_SIZEWE));
  // A drag in mode 7 keeps its cursor wherever the mouse goes.
  w.r()->view.dragging = 1;
  w.r()->view.dragMode = RP_DRAG_BOTTOMLEFT;
  for (Point p : {Point{0, 0}, Point{390, 290}, Point{150, 45}}) {
    rpSetCursorForPoint(w.r(), p.x, p.y);
    EXPECT_EQ(cursors.asked.back(), "stock " + std::to_string(kvp::IDC_SIZENESW));
  }
  EXPECT_EQ(w.r()->view.dragMode, RP_DRAG_BOTTOMLEFT);
}

// ---------------------------------------------------------------- help

struct HtmlHelpCall {
  std::u16string file;
  std::uint32_t command;
  std::uintptr_t data;
  std::u16string keywords;
};
std::vector<HtmlHelpCall> g_htmlCalls;

void* RecordHtmlHelp(void*, const char16_t* file, std::uint32_t command, std::uintptr_t data) {
  HtmlHelpCall call{file, command, data, {}};
  if (command == RP_HH_KEYWORD_LOOKUP) {
    const auto* link = reinterpret_cast<const RPHelpKeywordLink*>(data);
    EXPECT_EQ(link->size, 32);
    EXPECT_EQ(link->indexOnFail, 1);
    if (link->keywords) call.keywords = link->keywords;
  }
  g_htmlCalls.push_back(call);
  return nullptr;
}

TEST(Help, HtmlHelpForCompiledAndHtmlFilesWinHelpOtherwise) {
  Gobs g;
  RPInstance* r = g.r();
  EXPECT_EQ(rpShowHelp(r, u"x"), 0);  // no help file
  char16_t chm[] = u"Guide.CHM>main";
  r->helpFile = chm;
  EXPECT_EQ(rpShowHelp(r, nullptr), 0);  // the viewer's library is not there
  rpSetHtmlHelpEntry(RecordHtmlHelp);
  g_htmlCalls.clear();
  kvp::usr::clear_win_help_log();
  struct Case {
    const char16_t* file;
    std::int16_t kind;
    const char16_t* topic;
    bool html;
    std::uint32_t command;
  } cases[] = {
      {u"Guide.CHM>main", 0, nullptr, true, RP_HH_DISPLAY_TOPIC},
      {u"x.html", 1, u"42", true, RP_HH_HELP_CONTEXT},
      {u"x.htm", 2, u"sort", true, RP_HH_KEYWORD_LOOKUP},
      {u"x.htmlx", 0, nullptr, false, kvp::HELP_CONTENTS},
      {u"a.hlp", 2, nullptr, false, kvp::HELP_PARTIALKEY},
      {u"a.hlp", 1, u"17", false, kvp::HELP_CONTEXT},
  };
  for (const Case& c : cases) {
    std::u16string file = c.file;
    r->helpFile = file.data();
    r->helpCommand = c.kind;
    const std::size_t html = g_htmlCalls.size(), win = kvp::usr::win_help_log().size();
    EXPECT_EQ(rpShowHelp(r, c.topic), c.html ? 1 : 0);
    if (c.html) {
      ASSERT_EQ(g_htmlCalls.size(), html + 1);
      EXPECT_EQ(g_htmlCalls.back().file, file);  // the whole text, window name included
      EXPECT_EQ(g_htmlCalls.back().command, c.command);
      if (c.kind == 1) {
        EXPECT_EQ(g_htmlCalls.back().data, 42u);
      }
      if (c.kind == 2) {
        EXPECT_EQ(g_htmlCalls.back().keywords, u"sort");
      }
    } else {
      const auto log = kvp::usr::win_help_log();
      ASSERT_EQ(log.size(), win + 1);
      EXPECT_EQ(log.back().file, file);
      EXPECT_EQ(log.back().command, c.command);
      if (c.command == kvp::HELP_PARTIALKEY) {
        EXPECT_EQ(log.back().text, u"");
      }
      if (c.command == kvp::HELP_CONTEXT) {
        EXPECT_EQ(log.back().data, 17u);
      }
    }
  }
  rpSetHtmlHelpEntry(nullptr);
  r->helpFile = nullptr;
}

}  // namespace
