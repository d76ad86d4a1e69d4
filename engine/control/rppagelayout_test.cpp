#include "engine/control/rppagelayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data/rpgroup.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpserviceif.h"
#include "platform/gdi/gdi.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"

namespace {

// Two string columns shared by most of the reports; each test appends its own rowpane, bands,
// groups and objects. Column 1 is the one Rows fills, which is why the groups here are declared
// by=(1).
constexpr char16_t kTable[] =
    u"table(column=(type=char(10) name=a dbname=\"a\") column=(type=char(10) name=b dbname=\"b\") "
    u"retrieve=\"select a, b from t\")\n";

// An object whose contents need a given height.
class Grown : public RPGob {
 public:
  // The definition is borrowed from a compiled object, so position, declared height and flags stay
  // those of the report source and only the needed height is made up.
  Grown(RPObjectDef* d, std::int32_t h) : RPGob(d), needed(h) {}
  std::int16_t Describe(RPRequestContext*, const char16_t*) override { return 1; }
  std::int16_t Modify(RPRequestContext*, const char16_t*) override { return 1; }
  void WriteSyntax(RPRequestContext*) override {}
  // Presents itself to visitors as a text, so a pass handles it the way it would handle the text
  // object it stands in for.
  std::int32_t Accept(IRPVisitor* v) override { return v->VisitText(this); }
  // The last-rows bit is read at the moment of the call, because the pass clears it before it
  // returns. The vector gets one entry per measurement, in the order the rows are measured.
  std::int32_t NeededHeight(RPInstance* r) override {
    if (lastRows) lastRows->push_back((r->layoutFlags & RP_LAYOUT_LAST_ROWS) != 0);
    return needed;
  }
  std::int32_t needed;
  // Not owned; null means no recording. The vector has to outlive the pass that measures this
  // object.
  std::vector<bool>* lastRows = nullptr;
};

// The band's objects replaced by one object for the life of the guard.
struct OnlyObject {
  // The two ends of the list are saved before the body overwrites them. The band's own objects
  // keep their links to one another, so restoring the ends is enough to bring the whole list back.
  OnlyObject(RPBand* band, RPGob* object) : band(band), first(band->first), last(band->last) {
    band->first = band->last = object;
    // Ends the list after this one object, whatever the object was linked to before.
    object->next = nullptr;
  }
  // The object is not owned. Declaring it before the guard makes it die after the guard, so the
  // band does not point at a destroyed object.
  ~OnlyObject() {
    band->first = first;
    band->last = last;
  }
  RPBand* band;
  RPGob* first;
  RPGob* last;
};

// Adds to the compile fixture what most tests below need: finding an object by name, filling rows,
// and reading the result back as a short string.
class Layout : public CompileTest {
 protected:
  // Some tests change these two switches through the environment. Removing them is not enough:
  // rpEnvForget has to follow, as it does after each setenv below, so that the next test reads the
  // environment again.
  void TearDown() override {
    unsetenv("KV_NoPageBreakForNestedReport");
    unsetenv("KV_ForcePrintLineBreakSame");
    rpEnvForget();
    CompileTest::TearDown();
  }
  // The lookup needs the name table, so Prepare runs first when the report has none yet. Most
  // callers dereference the result directly, so the name must exist in the report source.
  static RPGob* Find(const Compiled& c, const char16_t* name) {
    if (!c->report->nameTable) c->report->Prepare();
    return c->report->FindObjectByName(name);
  }
  // Appends one row per string and stores the string in column 1. The insert returns the new row's
  // number counted from 1, while tblSetItemString takes the row counted from 0, hence i + 1 in one
  // check and i in the other.
  static void Rows(RPInstance* r, const std::vector<const char16_t*>& groups) {
    for (std::size_t i = 0; i < groups.size(); ++i) {
      ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), static_cast<std::int32_t>(i) + 1);
      ASSERT_EQ(tblSetItemString(r, static_cast<std::int32_t>(i), 1, groups[i]), 0);
    }
    // Group breaks depend on the stored values, so they are built once after the last value is
    // set. A report without groups skips this.
    if (r->groups) tblBuildGroups(r, 0);
  }
  // Each row's page and top, "page:top".
  static std::string Pages(RPInstance* r) {
    // Rows are separated by one space with none at the end: two rows of 20 on one page read "1:0
    // 1:20". The tests compare the whole string, so a wrong page or top in one row shows next to
    // its neighbours.
    std::ostringstream out;
    for (std::int32_t i = 0; i < rpPrimaryRowCount(r); ++i) {
      const RPRowSlot* s = rpRowSlotAt(r, i);
      out << (i ? " " : "") << s->page << ":" << s->top;
    }
    return out.str();
  }
};

// ---------------------------------------------------------------- measuring

TEST_F(Layout, BandsKeepTheRoomBelowTheirLowestObject) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=40 height.autosize=yes)\n"
                 u"text(band=detail x=\"0\" y=\"0\" height=\"30\" width=\"40\" text=\"t\" name=t1)\n"
                 u"line(band=detail x1=\"0\" y1=\"40\" x2=\"40\" y2=\"10\" name=l1)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPLayout layout(c->report, nullptr, 0);
  RPBand* detail = c->report->detail;
  // A line from 40 up to 10 ends at 41.
  EXPECT_EQ(layout.VisitLine(Find(c, u"l1")), 41);
  RPObjectDef* d = Find(c, u"t1")->definition;
  // The expected height is the larger of the band's 40 and the needed height plus the gap of 10:
  // 60 + 10 = 70, while 5 + 10 = 15 falls back to 40. Without the flag the needed height is not
  // used.
  struct Case {
    std::uint16_t flags;
    std::int32_t needed, height;
  } cases[] = {
      {0x800, 60, 70},  // grows to 60 and keeps the 10 below it
      {0x800, 5, 40},   // never less than the band
      {0, 60, 40},      // the height does not follow the contents
  };
  for (const Case& k : cases) {
    // The original flags are kept and put back at the end of the turn, because the definition is
    // shared by the three cases and the last one depends on the bit being clear.
    const std::uint16_t saved = d->flags;
    d->flags = static_cast<std::uint16_t>(saved | k.flags);
    Grown grown(d, k.needed);
    OnlyObject only(detail, &grown);
    // Both outputs start at -1, a value the checks do not accept, so a call that failed to write
    // them would show.
    c->layoutGap = -1;
    std::int32_t crossing = -1;
    // The 50 is the limit for the crossing answer: a height of 70 goes past it and gives 1, a
    // height of 40 does not and gives 0.
    EXPECT_EQ(layout.MeasureBandRow(detail, 0, nullptr, 50, &crossing), k.height) << k.needed;
    EXPECT_EQ(crossing, k.height > 50 ? 1 : 0);
    EXPECT_EQ(c->layoutGap, 10);
    d->flags = saved;
  }
}

// Three states of one instance in sequence: no rows, rows with drawing switched off, and drawing
// on again. The order matters, since the last step shows that the pending mark left by the second
// one is taken away by a real pass.
TEST_F(Layout, NoRowsOrSuspendedRedrawLayNothingOut) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  // A stale height, so the check for 0 proves that the pass wrote it and did not simply leave it
  // alone.
  c->layoutHeight = 99;
  RPLayout layout(c->report, nullptr, 0);
  EXPECT_EQ(layout.VisitDetailBand(c->report->detail), 0);
  EXPECT_EQ(c->layoutHeight, 0);
  EXPECT_EQ(rpInstanceServices().PageLayout(c.r), nullptr);  // no page table
  Rows(c.r, {u"x", u"y"});
  // With drawing off the pass returns 0 and leaves a pending bit instead of a layout, so there is
  // still no page table although the report now has two rows.
  c->stateFlags |= RP_STATE_DRAWING_OFF;
  EXPECT_EQ(layout.VisitDetailBand(c->report->detail), 0);
  EXPECT_NE(c->layoutFlags & RP_LAYOUT_PENDING, 0u);
  EXPECT_EQ(rpInstanceServices().PageLayout(c.r), nullptr);  // only marked
  c->stateFlags &= ~RP_STATE_DRAWING_OFF;
  // Two rows of 20 give 40. The return value is the laid-out height, and the pending bit is
  // cleared by the same call.
  EXPECT_EQ(layout.VisitDetailBand(c->report->detail), 40);
  EXPECT_EQ(c->layoutFlags & RP_LAYOUT_PENDING, 0u);
  EXPECT_EQ(Pages(c.r), "1:0 1:20");
}

// ---------------------------------------------------------------- pagination

TEST_F(Layout, PrintedPagesBreakRowsAndGroups) {
  // The group asks for a new page and restarts the page numbering, so one run covers both kinds of
  // break: the one forced by the page length and the one forced by a group.
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20)\n"
                 u"group(level=1 by=(1) header.height=10 newpage=yes resetpagecount=yes)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  Rows(c.r, {u"a", u"a", u"a", u"a", u"b", u"b"});
  c->SetPrintingFlag(true);
  // Pages are 60 high. Header and two rows take 10 + 20 + 20 = 50 and a third row would end at 70,
  // so row 2 moves to 60, where the repeated header puts it at 70.
  c->view.dataHeight = 60;
  RPLayout layout(c->report, nullptr, 0);
  layout.VisitDetailBand(c->report->detail);
  // Page 1: header, rows 0 and 1; page 2: the repeated header, rows 2 and 3;
  // the second group opens page 3, its numbering starting at 1 again.
  EXPECT_EQ(Pages(c.r), "1:10 1:30 2:70 2:90 3:130 3:150");
  // The number within the group counts on over the length break, so row 3 is on its group's second
  // page, and starts at 1 again with row 4, which opens group "b".
  EXPECT_EQ(rpRowSlotPageInGroup(rpRowSlotAt(c.r, 3)), 2);
  EXPECT_EQ(rpRowSlotPageInGroup(rpRowSlotAt(c.r, 4)), 1);
  RPPageLayout* pages = rpInstanceServices().PageLayout(c.r);
  ASSERT_NE(pages, nullptr);
  // lastIndex is the index of the last record, not a count, so 2 means three records. It is
  // asserted because the next lines index records 1 and 2 directly.
  ASSERT_EQ(pages->lastIndex, 2);
  EXPECT_EQ(pages->pages[1].firstRow, 2);
  EXPECT_EQ(pages->pages[1].lastRow, 3);
  EXPECT_EQ(pages->pages[2].resetFlag, 1);
  EXPECT_EQ(pages->pages[2].breakFlag, 1);
  for (std::int32_t i = 0; i <= pages->lastIndex; ++i) EXPECT_EQ(pages->pages[i].pageCount, 1);
  // Page 3 starts at 120: a header of 10 and two rows of 20 end at 170. The height includes the
  // unused foot of the pages before it.
  EXPECT_EQ(c->layoutHeight, 170);
  c->SetPrintingFlag(false);
}

// Both reasons for a break meet at row 3. The three rows of 20 end exactly at the page height of
// 60, and the header is 0 high, so a second break would show as row 3 landing on page 3 at 120.
TEST_F(Layout, ANewPageGroupAtTheTopOfAPageMakesNoEmptyPage) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20)\n"
                 u"group(level=1 by=(1) header.height=0 newpage=yes resetpagecount=yes)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  Rows(c.r, {u"a", u"a", u"a", u"b"});
  c->SetPrintingFlag(true);
  c->view.dataHeight = 60;
  RPLayout layout(c->report, nullptr, 0);
  layout.VisitDetailBand(c->report->detail);
  // Row 3 starts page 2 by the page length and its group asks for a new
  // page: one break, numbering from 1.
  EXPECT_EQ(Pages(c.r), "1:0 1:20 1:40 2:60");
  // The break made by the page length still counts as the new group's first page, because the
  // group's reset applies to it as well.
  EXPECT_EQ(rpRowSlotPageInGroup(rpRowSlotAt(c.r, 3)), 1);
  c->SetPrintingFlag(false);
}

// Covers rows of 150 on pages of 60, where one row needs three pages and the next one may not
// start on the page the last one ended on.
TEST_F(Layout, RowsTallerThanThePageCoverThePagesBelowThem) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=150)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  // The same step repeats for each row: row 1 runs from 180 to 330 over pages 4 to 6, and row 2
  // starts at the next boundary, 360, on page 7.
  Rows(c.r, {u"a", u"b", u"c"});
  c->SetPrintingFlag(true);
  c->view.dataHeight = 60;
  RPLayout layout(c->report, nullptr, 0);
  layout.VisitDetailBand(c->report->detail);
  // Row 0 covers pages 1 to 3 and ends 30 into page 3; row 1 starts on a
  // new page (4) below it.
  EXPECT_EQ(Pages(c.r), "1:0 4:180 7:360");
  c->SetPrintingFlag(false);
}

// With several rows side by side a line, not a row, is the unit that moves down the page, and the
// last line may be partly empty.
TEST_F(Layout, TheLastRowsOfAnNUpReportAreTheLastLineOnly) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20 height.autosize=yes)\n"
                 u"text(band=detail x=\"0\" y=\"0\" height=\"20\" width=\"40\" text=\"t\" name=t1)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  // Seven rows at three to a line make lines of 3, 3 and 1. Each line is 20 high, which gives the
  // tops 0, 20 and 40 and a height of 60.
  c->rowsPerDetail = 3;
  Rows(c.r, {u"1", u"2", u"3", u"4", u"5", u"6", u"7"});
  RPObjectDef* d = Find(c, u"t1")->definition;
  // The object must follow its contents, since the pass has to call NeededHeight for the last-rows
  // bit to be recorded.
  d->flags |= 0x800;
  std::vector<bool> lastRows;
  Grown grown(d, 20);
  grown.lastRows = &lastRows;
  OnlyObject only(c->report->detail, &grown);
  RPLayout layout(c->report, nullptr, 0);
  layout.VisitDetailBand(c->report->detail);
  // Rows share their line's top; the last line is row 6 alone.
  EXPECT_EQ(Pages(c.r), "1:0 1:0 1:0 1:20 1:20 1:20 1:40");
  // One entry per row, seven in all, and the bit is set only for row 6. A full last line would
  // have set it for more than one row.
  EXPECT_EQ(lastRows, (std::vector<bool>{false, false, false, false, false, false, true}));
  EXPECT_EQ(c->layoutHeight, 60);
  EXPECT_EQ(c->layoutFlags & RP_LAYOUT_LAST_ROWS, 0u);  // cleared at the end
}

// The same rows are laid out three times with the switch on, off and unset. The band is 40 high
// with a gap of 20 under its object, so a row can overflow the page by its gap alone.
TEST_F(Layout, KeepingRowsWhoseObjectsFitDependsOnTheBreakSwitch) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=40 height.autosize=yes)\n"
                 u"text(band=detail x=\"0\" y=\"0\" height=\"20\" width=\"40\" text=\"t\" name=t1)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  Rows(c.r, {u"a", u"b"});
  RPObjectDef* d = Find(c, u"t1")->definition;
  d->flags |= 0x800;
  Grown grown(d, 20);
  OnlyObject only(c->report->detail, &grown);
  c->SetPrintingFlag(true);
  // Row 0 ends at 40, and row 1 would end at 80 on a page of 70. With the switch at "1" it stays
  // at 40; otherwise it starts page 2 at 70.
  c->view.dataHeight = 70;
  // Row 1 needs 40 with its gap of 20, 30 are left: its object (20) fits.
  struct Case {
    const char* value;
    const char* pages;
  } cases[] = {{"1", "1:0 1:40"}, {"0", "1:0 2:70"}, {nullptr, "1:0 2:70"}};
  for (const Case& k : cases) {
    // The last argument lets a later value replace an earlier one, which the second turn needs.
    if (k.value) setenv("KV_NoPageBreakForNestedReport", k.value, 1);
    else unsetenv("KV_NoPageBreakForNestedReport");
    // Must come after the environment is changed and before the pass, so that the pass reads this
    // turn's value and not one remembered from the turn before.
    rpEnvForget();
    RPLayout layout(c->report, nullptr, 0);
    layout.VisitDetailBand(c->report->detail);
    EXPECT_EQ(Pages(c.r), k.pages) << (k.value ? k.value : "unset");
  }
  c->SetPrintingFlag(false);
}

// Rows of a report without groups, fixed or sizing themselves: each one
// that no longer fits starts a page, the last one keeping room for the
// summary below it.
TEST_F(Layout, RowsWithoutGroupsStartAPageWhereTheyNoLongerFit) {
  // Fixed and self-sizing rows must give identical results here, since the text fits its band in
  // both. A fresh report is compiled per turn because the autosize option is part of the source
  // text.
  for (const bool autosize : {false, true}) {
    Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20" +
                   (autosize ? u" height.autosize=yes" : u"") +
                   u")\nsummary(height=20)\n"
                   u"text(band=summary x=\"0\" y=\"0\" height=\"20\" width=\"40\" text=\"s\" name=s1)\n"
                   u"text(band=detail x=\"0\" y=\"0\" height=\"20\" width=\"40\" text=\"t\" name=t1)\n"));
    ASSERT_TRUE(c) << Ascii(c.error);
    Rows(c.r, {u"a", u"b", u"c", u"d"});
    c->SetPrintingFlag(true);
    // On pages of 50, rows 0 and 1 end at 40 and row 2 moves to 50. Row 3 would run from 70 to 90,
    // inside page 2, but the summary's 20 would take it to 110, past 100, so it opens page 3.
    c->view.dataHeight = 50;
    RPLayout layout(c->report, nullptr, 0);
    layout.VisitDetailBand(c->report->detail);
    // Row 3 would fit, but not with the summary.
    EXPECT_EQ(Pages(c.r), "1:0 1:20 2:50 3:100") << autosize;
    RPPageLayout* pages = rpInstanceServices().PageLayout(c.r);
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->lastIndex, 2);
    // One entry per page record: rows 0 and 1, then row 2 alone, then row 3 alone. Adjacent
    // records leave no row out and share none.
    const std::int32_t firstRows[] = {0, 2, 3}, lastRows[] = {1, 2, 3};
    for (std::int32_t i = 0; i <= 2; ++i) {
      EXPECT_EQ(pages->pages[i].firstRow, firstRows[i]) << i;
      EXPECT_EQ(pages->pages[i].lastRow, lastRows[i]) << i;
      // The first record begins the report and is not the result of a break, so its flag is 0
      // while the later ones have 1.
      EXPECT_EQ(pages->pages[i].breakFlag, i ? 1 : 0) << i;
      EXPECT_EQ(pages->pages[i].pageCount, 1) << i;
    }
    // No group restarts the numbering, so the page number within the group equals the page number,
    // 3.
    EXPECT_EQ(rpRowSlotPageInGroup(rpRowSlotAt(c.r, 3)), 3);
    // Row 3 starts at 100 and is 20 high. The summary influenced the break but is not part of this
    // height.
    EXPECT_EQ(c->layoutHeight, 120);
    EXPECT_EQ(c->layoutFlags & RP_LAYOUT_LAST_ROWS, 0u);
    c->SetPrintingFlag(false);
  }
}

// A fixed band's rows on pages that hold no whole number of them, laid out
// again after the band's height changed: every pass places the rows by the
// height it finds, and the page table follows (a row taller than the page
// spans two; after a first row given its own height past the page's foot,
// the next rows go on on the page it ended on).
TEST_F(Layout, FixedRowsFollowTheBandsHeightFromPassToPass) {
  // One instance goes through five passes with different heights, so a page table or row position
  // left over from an earlier pass would show up in the next comparison.
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  Rows(c.r, {u"a", u"b", u"c", u"d", u"e"});
  c->SetPrintingFlag(true);
  c->view.dataHeight = 50;
  // Each record: its first and last rows, the pages it spans and the pages before it.
  auto records = [&] {
    // Builds text such as "0-1x2@0": rows 0 to 1, spanning two pages, with no page before them.
    std::ostringstream out;
    const RPPageLayout* pages = rpInstanceServices().PageLayout(c.r);
    // A missing table gives an empty string, which then fails the comparison instead of crashing
    // the test.
    for (std::int32_t i = 0; pages && pages->pages && i <= pages->lastIndex; ++i) {
      const RPPageRecord& p = pages->pages[i];
      out << (i ? " " : "") << p.firstRow << "-" << p.lastRow << "x" << p.pageCount << "@" << p.pagesBefore;
    }
    return out.str();
  };
  // With rows of 70 on pages of 50, a row covers two pages and the next starts at 100, then 200,
  // up to 400, so the height is 470. In the fourth case row 0 ends at 70 and row 1 fits on that
  // second page up to 90; row 2 would end at 110 and moves to 100. The last case repeats the first
  // to show that nothing of the own height remains.
  struct Case {
    std::int32_t height;
    std::int32_t firstRowHeight;  // the first row's own height, 0 for none
    const char* pages;
    const char* records;
    std::int32_t layoutHeight;
  } cases[] = {
      {20, 0, "1:0 1:20 2:50 2:70 3:100", "0-1x1@0 2-3x1@1 4-4x1@2", 120},
      {30, 0, "1:0 2:50 3:100 4:150 5:200", "0-0x1@0 1-1x1@1 2-2x1@2 3-3x1@3 4-4x1@4", 230},
      {70, 0, "1:0 3:100 5:200 7:300 9:400", "0-0x2@0 1-1x2@2 2-2x2@4 3-3x2@6 4-4x2@8", 470},
      {20, 70, "1:0 2:70 3:100 3:120 4:150", "0-1x2@0 2-3x1@2 4-4x1@3", 170},
      {20, 0, "1:0 1:20 2:50 2:70 3:100", "0-1x1@0 2-3x1@1 4-4x1@2", 120},
  };
  // Fetched once and used in each pass; no row is inserted or deleted in between.
  RPRowSlot* first = rpRowSlotAt(c.r, 0);
  for (const Case& k : cases) {
    // The height is changed in the definition without compiling again, so the pass has to read it
    // anew.
    c->report->detail->definition->height = k.height;
    if (k.firstRowHeight) {
      // A row's own height takes the instance's bit, the row's bit and the value in the slot.
      // Going back clears just the two bits: the slot keeps its 70, and the last case shows that
      // it is then not used.
      c->stateFlags |= RP_STATE_VARIABLE_HEIGHTS;
      first->state |= RP_ROW_OWN_HEIGHT;
      first->spare = static_cast<std::uint16_t>(k.firstRowHeight);
    } else {
      c->stateFlags &= ~RP_STATE_VARIABLE_HEIGHTS;
      first->state &= static_cast<std::uint16_t>(~RP_ROW_OWN_HEIGHT);
    }
    RPLayout layout(c->report, nullptr, 0);
    layout.VisitDetailBand(c->report->detail);
    EXPECT_EQ(Pages(c.r), k.pages) << k.height;
    EXPECT_EQ(records(), k.records) << k.height;
    EXPECT_EQ(c->layoutHeight, k.layoutHeight) << k.height;
    // The conditional applies to the whole test on its left: row 0 is compared with its own height
    // where it has one, and the other rows with the band's.
    for (std::int32_t i = 0; i < rpPrimaryRowCount(c.r); ++i)
      EXPECT_EQ(rpRowSlotAt(c.r, i)->height, i == 0 && k.firstRowHeight ? k.firstRowHeight : k.height)
          << k.height << " row " << i;
  }
  c->SetPrintingFlag(false);
}

// A row measures the room below its objects itself when their place is an
// expression of the row: here the object of row "x" stands so low that
// the band keeps none.
TEST_F(Layout, RowsMeasureTheRoomBelowObjectsPlacedByAnExpression) {
  // The y property holds a default, then ~t, then an expression evaluated per row, so one object
  // sits at 30 in rows with "x" and at 0 elsewhere. A gap measured once for the band would be
  // wrong for one of them.
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=40 height.autosize=yes)\n"
                 u"text(band=detail x=\"0\" y=\"0~tif(a = 'x', 30, 0)\" height=\"20\" width=\"40\" text=\"t\" "
                 u"name=t1)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  // By its declared height of 20, the object ends at 50 in row "x", below the band's 40, so no
  // room remains and the row is 30 + 60 = 90. In row "y" it ends at 20 and leaves 20, so the row
  // is 80. The tops are 0, 90 and 170, and the end is 170 + 90 = 260.
  Rows(c.r, {u"x", u"y", u"x"});
  RPObjectDef* d = Find(c, u"t1")->definition;
  d->flags |= 0x800;
  // More than the declared 20, so the object grows in each row and the effect of the gap can be
  // told apart from the band's minimum height.
  Grown grown(d, 60);
  OnlyObject only(c->report->detail, &grown);
  RPLayout layout(c->report, nullptr, 0);
  layout.VisitDetailBand(c->report->detail);
  // Row "x": 30 + 60; row "y": 0 + 60 and the 20 below it.
  EXPECT_EQ(Pages(c.r), "1:0 1:90 1:170");
  EXPECT_EQ(c->layoutHeight, 260);
}

// In preview the rows are measured in printer units and then stored in zoomed screen pixels. The
// test uses unequal resolutions and a zoom other than 100 so that a missing factor changes the
// result.
TEST_F(Layout, PreviewPositionsAreScaledBackToTheScreen) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=60)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  Rows(c.r, {u"a", u"b", u"c"});
  c->stateFlags |= RP_STATE_PRINT_PREVIEW;
  // High enough to hold the three rows in printer pixels, 3 x 375 = 1125, so no page break
  // disturbs the tops.
  c->view.dataHeight = 5000;
  c->dpiY = 96;    // the screen
  c->dpiY2 = 600;  // the printer
  c->previewZoom = 50;
  RPLayout layout(c->report, nullptr, 0);
  layout.VisitDetailBand(c->report->detail);
  // A row is 60 screen pixels, 375 on the printer; shown at 375 x 96 / 600
  // x 50 / 100 = 30.
  EXPECT_EQ(rpRowSlotAt(c.r, 1)->top, 30);
  EXPECT_EQ(rpRowSlotAt(c.r, 1)->height, 30);
  EXPECT_EQ(rpRowSlotAt(c.r, 2)->top, 60);
  // The slot carries a mark that its values are preview pixels, which tells them apart from
  // positions in plain layout units.
  EXPECT_TRUE(rpRowSlotPreviewPixels(rpRowSlotAt(c.r, 2)));
  EXPECT_NE(c->stateFlags & RP_STATE_PRINT_PREVIEW, 0u);  // back in preview
  // The printing bit must not remain after a preview pass, and the page height set above has to
  // read the same as before.
  EXPECT_EQ(c->stateFlags & RP_STATE_PRINTING, 0u);
  EXPECT_EQ(c->view.dataHeight, 5000);
}

}  // namespace

namespace {

// The page table and the rows' pages of a printed report of three group
// levels over 57 rows, as text.
TEST_F(Layout, PageTableOfAThreeGroupReportMatchesItsGolden) {
  // Three nested levels with different header and trailer heights, a suppressed header and a
  // numbering reset give many combinations at once, too many to write out by hand, so the result
  // is compared with a stored text.
  Compiled c(Def(u"table(column=(type=char(10) name=a dbname=\"a\") column=(type=char(10) name=b dbname=\"b\") "
                 u"column=(type=char(10) name=c dbname=\"c\") retrieve=\"select a, b, c from t\")\n"
                 u"rowpane(units=1)\ndetail(height=20)\n"
                 u"group(level=1 by=(1) header.height=10 trailer.height=6 newpage=yes resetpagecount=yes)\n"
                 u"group(level=2 by=(2) header.height=8 trailer.height=4 header.suppress=yes)\n"
                 u"group(level=3 by=(3) header.height=5 trailer.height=0)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  // The three columns change at different rates: every 19, every 5 and every 2 rows. At row 19
  // only the first column changes, from "Ad9" to "Bd9", so the outer group ends while the values
  // of the inner ones stay the same.
  for (std::int32_t i = 0; i < 57; ++i) {
    // Inserted and filled by hand because Rows sets column 1 alone.
    ASSERT_EQ(tblInsertRow(c.r, 0, RP_BUFFER_PRIMARY, 0), i + 1);
    const std::u16string a(1, static_cast<char16_t>(u'A' + i / 19));
    const std::u16string b(1, static_cast<char16_t>(u'a' + i / 5));
    const std::u16string cc(1, static_cast<char16_t>(u'0' + i / 2 % 10));
    ASSERT_EQ(tblSetItemString(c.r, i, 1, a.c_str()), 0);
    ASSERT_EQ(tblSetItemString(c.r, i, 2, b.c_str()), 0);
    ASSERT_EQ(tblSetItemString(c.r, i, 3, cc.c_str()), 0);
  }
  // Has to follow the loop: the breaks of the three levels come from the values just stored.
  tblBuildGroups(c.r, 0);
  c->SetPrintingFlag(true);
  c->view.dataHeight = 200;
  RPLayout layout(c->report, nullptr, 0);
  layout.VisitDetailBand(c->report->detail);
  c->SetPrintingFlag(false);
  std::ostringstream out;
  const RPPageLayout* pages = rpInstanceServices().PageLayout(c.r);
  ASSERT_NE(pages, nullptr);
  for (std::int32_t i = 0; i <= pages->lastIndex; ++i) {
    // This text format is part of the golden file. Changing a label, the order or the spacing here
    // makes the comparison fail although the layout is the same.
    const RPPageRecord& p = pages->pages[i];
    out << "page " << p.layoutValue << ": rows " << p.firstRow << "-" << p.lastRow << " pages " << p.pageCount
        << " start " << p.startY << " before " << p.pagesBefore << " since-reset " << p.pagesSinceReset
        << " reset " << p.resetFlag << " break " << p.breakFlag << "\n";
  }
  // The page records alone would not show a row at the wrong height inside its page, so each row's
  // position is written as well.
  for (std::int32_t i = 0; i < rpPrimaryRowCount(c.r); ++i) {
    const RPRowSlot* s = rpRowSlotAt(c.r, i);
    out << "row " << i << ": top " << s->top << " height " << s->height << " page " << s->page << " in-group "
        << rpRowSlotPageInGroup(s) << "\n";
  }
  out << "height " << c->layoutHeight << "\n";
  const std::string golden = KV_CONTROL_TESTDATA "/page_table.txt";
  std::ifstream in(golden);
  // Reads the file character by character, spaces and line ends included. A file that cannot be
  // opened gives an empty string.
  const std::string expected((std::istreambuf_iterator<char>(in)), {});
  // With no golden the actual text is written to the output directory, as a candidate to check and
  // copy. The test still fails in that run, because the actual text ends with a height line and so
  // cannot be empty.
  if (expected.empty()) std::ofstream(KV_CONTROL_OUT "/page_table.txt") << out.str();
  EXPECT_EQ(out.str(), expected) << "actual written to " KV_CONTROL_OUT "/page_table.txt when the golden is missing";
}

}  // namespace

namespace {

// ---------------------------------------------------------------- nested reports

TEST(NestedLayout, StartPositionOnTheParentsPage) {
  // Calls the position arithmetic directly, without a compiled report: the result is expected to
  // follow from the link and the place alone.
  RPNestedLink link;
  link.pageY = 100;
  link.holderY = 50;
  link.virtualY = 1000;
  // The expected values are written as the sums they come from. The first case gives page y 150 %
  // 140 + 10 = 20, page top 50 + 10 + 5 = 65, virtual y 1000 + 50 + 10 = 1060 and, by whole
  // division, page offset 1060 / 140 = 7.
  struct Case {
    std::int32_t breakSwitch;
    bool compositeNested, placedAfter;
    // A value of -1 means the entry did not slide, and startY is then -1 too. When it did, the
    // link's y values drop out: 300 is rounded up to 3 x 140 = 420, while 280 = 2 x 140 already is
    // a boundary and stays.
    std::int32_t slidY;
    bool breaks;
    std::int32_t pageY, pageTop, virtualY, pageOffset, startY;
  } cases[] = {
      // 100 + 50 reach past a page of 140: the parent's page breaks first.
      {0, false, false, -1, true, 150 % 140 + 10, 50 + 10 + 5, 1060, 1060 / 140, -1},
      {1, false, false, -1, false, 150 % 140 + 10, 50 + 10 + 5, 1060, 1060 / 140, -1},
      // Inside a nested composite parent: below where it starts on the page.
      {1, true, false, -1, false, 20, 50 + 10 + 20, 1060, 1060 / 140, -1},
      // After another entry: the page top leaves out the holder's y.
      {1, false, true, -1, false, 20, 10 + 5, 1060, 1060 / 140, -1},
      // Slid: the next page boundary at or after the slid y, plus the header.
      {1, false, true, 300, false, 10, 10, 420 + 10, 430 / 140, 420},
      {1, false, true, 280, false, 10, 10, 280 + 10, 290 / 140, 280},
  };
  for (const Case& k : cases) {
    // Built anew per case, so a field set for one case cannot carry over. The header of 10, the
    // page of 140 and the inherited headers of 5 are common to the six cases.
    RPNestedPlace place;
    place.headerHeight = 10;
    place.pageHeight = 140;
    place.breakSwitch = k.breakSwitch;
    place.inheritedHeaders = 5;
    place.parentCompositeNested = k.compositeNested;
    place.placedAfter = k.placedAfter;
    place.slidY = k.slidY;
    const RPNestedStart s = rpNestedStartPosition(link, place);
    // The break goes with the switch: the first two cases have the same numbers and differ only in
    // this answer.
    EXPECT_EQ(s.parentBreaks, k.breaks);
    EXPECT_EQ(s.pageY, k.pageY);
    EXPECT_EQ(s.pageTop, k.pageTop);
    EXPECT_EQ(s.virtualY, k.virtualY);
    EXPECT_EQ(s.pageOffset, k.pageOffset);
    EXPECT_EQ(s.startY, k.startY);
  }
}

// Nested-report services that record what the layout asks.
struct RecordingNested : RPNestedServices {
  RPNestedLink parentLink;
  RPInstance* parent = nullptr;
  RPInstance* child = nullptr;
  // Rows count from 0, so the default of -1 matches none and each row then resolves to the child.
  std::int32_t unresolvable = -1;
  std::vector<std::string> log;
  // Only the parent instance has a link here; for another instance the answer is null.
  RPNestedLink* LinkOf(RPInstance* r) override { return r == parent ? &parentLink : nullptr; }
  RPInstance* Resolve(RPInstance*, RPGob*, std::int32_t row, RPBand*) override {
    return row == unresolvable ? nullptr : child;
  }
  // Reports failure on purpose. The pass then has no child for this row and must go on without
  // calling ComputeHeight for it.
  bool Retrieve(RPInstance*, RPGob*, std::int32_t row, kvp::HDC) override {
    log.push_back("retrieve " + std::to_string(row));
    return false;
  }
  // The link's positions are written down at the moment of the call, because the pass restores
  // them afterwards and they could not be checked later. The height of 0 leaves the parent's rows
  // at their own size.
  std::int32_t ComputeHeight(RPInstance*, RPGob* object, std::int32_t row) override {
    log.push_back(Ascii(object->definition->name) + " " + std::to_string(row) + " at " +
                  std::to_string(parentLink.pageY) + "," + std::to_string(parentLink.virtualY));
    return 0;
  }
};

// One nested report sits in the detail and one in a footer that sizes itself, so the log shows
// both the per-row calls and the single call for the footer, with its row number.
TEST_F(Layout, NestedReportsOfTheBandsAreLaidOutForTheirRows) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20)\nfooter(height=30 height.autosize=yes)\n"
                 u"report(band=detail dataobject=\"d_child\" x=\"0\" y=\"0\" height=\"20\" width=\"40\" name=inrow)\n"
                 u"report(band=footer dataobject=\"d_child\" x=\"0\" y=\"0\" height=\"20\" width=\"40\" name=atfoot)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  Compiled child(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20)\n"));
  ASSERT_TRUE(child);
  Rows(c.r, {u"a", u"b", u"c"});
  c->optionFlags |= 0x2000000u;  // reports in its bands
  RecordingNested nested;
  nested.parent = c.r;
  nested.child = child.r;
  // Makes row 1 the one whose child cannot be resolved, between two rows that work, to show that
  // the pass continues after it.
  nested.unresolvable = 1;
  RPNestedServices* previous = rpSetNestedServices(&nested);
  RPLayout layout(c->report, nullptr, 0);
  layout.VisitDetailBand(c->report->detail);
  // The services object is a local, so the earlier one is put back before the checks and well
  // before the object goes out of scope.
  rpSetNestedServices(previous);
  // Row 1 has no child and none could be retrieved: skipped. The
  // autosizing footer's report sees page y and virtual y 0.
  EXPECT_EQ(nested.log, (std::vector<std::string>{"inrow 0 at 0,0", "retrieve 1", "inrow 2 at 40,40", "atfoot 2 at 0,0"}));
  // The last row starts at 40. The footer's call saw 0, so finding 40 here shows that the
  // temporary value was taken back.
  EXPECT_EQ(nested.parentLink.pageY, 40);  // put back after each child
  EXPECT_EQ(nested.parentLink.flags & RP_LINK_IN_LAYOUT, 0);
}

}  // namespace

namespace {

// A chain child -> parent -> root of nested reports.
struct Chain : RPNestedServices {
  RPInstance* child = nullptr;
  RPInstance* parent = nullptr;
  RPNestedLink childLink, parentLink;
  // The root has no link of its own, and the null answer is what ends the climb from child to
  // parent. In tests that set only the child, the climb ends at the child's parent.
  RPNestedLink* LinkOf(RPInstance* r) override {
    if (r == child) return &childLink;
    if (r == parent) return &parentLink;
    return nullptr;
  }
};

// A nested report's pages also have to hold the headers and footers of the reports around it, but
// only of ancestors that are nested themselves. The two cases differ just in that one bit of the
// parent.
TEST_F(Layout, NestedAncestorsKeepTheirHeadersAndFootersOnEveryPage) {
  Compiled root(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20)\n"));
  Compiled parent(Def(std::u16string(kTable) + u"rowpane(units=1)\nheader(height=15)\ndetail(height=20)\nfooter(height=10)\n"));
  Compiled child(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20)\n"));
  ASSERT_TRUE(root && parent && child);
  Rows(child.r, {u"1", u"2", u"3", u"4", u"5", u"6"});
  child->optionFlags |= 0x1000000u;  // laid out as a nested report
  child->SetPrintingFlag(true);
  // Chosen so that five rows fit exactly when nothing else takes room: 1 + 5 x 20 = 101. The
  // parent's footer then makes the difference of one row.
  child->view.dataHeight = 101;
  Chain chain;
  chain.child = child.r;
  chain.parent = parent.r;
  chain.childLink.parent = parent.r;
  chain.parentLink.parent = root.r;
  RPNestedServices* previous = rpSetNestedServices(&chain);
  // With the nested parent, row 4 would end at 101, and 10 of footer makes 111, so it breaks. Page
  // 2 starts at 101, and 16 + 1 of headers put the row at 118; two rows end at 158. Without it,
  // row 5 is the first to break, at 101 + 1 = 102.
  struct Case {
    bool parentNested;
    const char* pages;
    std::int32_t height;
  } cases[] = {
      // Header bands count a pixel more each: the child's empty header 1,
      // the parent's 16. The parent's footer (10) pulls the break a row
      // earlier, its header starts the next page below it.
      {true, "1:1 1:21 1:41 1:61 2:118 2:138", 158},
      {false, "1:1 1:21 1:41 1:61 1:81 2:102", 122},
  };
  for (const Case& k : cases) {
    // The pass answers through this link, so it is reset for each case and its parent set again;
    // otherwise the first case's height could hide a missing answer in the second.
    chain.childLink = RPNestedLink{};
    chain.childLink.parent = parent.r;
    if (k.parentNested) parent->optionFlags |= 0x1000000u;
    else parent->optionFlags &= ~0x1000000u;
    RPLayout layout(child->report, nullptr, 0);
    layout.VisitDetailBand(child->report->detail);
    EXPECT_EQ(Pages(child.r), k.pages);
    EXPECT_EQ(chain.childLink.height, k.height);  // answered through the link
    EXPECT_EQ(child->layoutHeight, 0);             // not the report's own height
  }
  rpSetNestedServices(previous);
  child->SetPrintingFlag(false);
}

}  // namespace

namespace {

// The holder's declared height limits the rows of the report inside it unless the holder may grow.
// The same child is laid out under both settings.
TEST_F(Layout, RowsOfAReportHeldInTheParentsDetailGetTheHoldersRoom) {
  Compiled parent(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=40)\n"
                      u"report(band=detail dataobject=\"d_child\" x=\"0\" y=\"0\" height=\"12\" width=\"40\" name=holder)\n"));
  Compiled child(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20)\nfooter(height=7)\n"));
  ASSERT_TRUE(parent && child) << Ascii(parent.error);
  Rows(child.r, {u"1", u"2", u"3"});
  child->optionFlags |= 0x1000000u;
  child->view.dataHeight = 1000;
  Chain chain;
  chain.child = child.r;
  // chain.parent stays null in this test, so the outer report has no link and counts as the
  // outermost.
  RPNestedServices* previous = rpSetNestedServices(&chain);
  RPGob* holder = Find(parent, u"holder");
  ASSERT_NE(holder, nullptr);
  for (const bool grows : {false, true}) {
    chain.childLink = RPNestedLink{};
    chain.childLink.parent = parent.r;
    chain.childLink.holder = holder;
    // The holder's definition is changed for one pass and put back right after it, before the
    // checks, so the next turn starts from the declared flags.
    const std::uint16_t saved = holder->definition->flags;
    if (grows) holder->definition->flags |= 0x800;
    RPLayout layout(child->report, nullptr, 0);
    layout.VisitDetailBand(child->report->detail);
    holder->definition->flags = saved;
    // A holder 12 high keeps the rows to 12; one that grows leaves them 20.
    EXPECT_EQ(Pages(child.r), grows ? "1:1 1:21 1:41" : "1:1 1:13 1:25");
    // Three rows of 12 below the header's 1 end at 37, three of 20 at 61, and the footer's 7 is
    // added in both cases.
    EXPECT_EQ(chain.childLink.height, (grows ? 61 : 37) + 7);  // its footer included
  }
  rpSetNestedServices(previous);
}

}  // namespace

namespace {

// A tree whose row 1 is an expanded node: it takes no room.
struct Tree : RPTreeNodes {
  std::int32_t resets = 0;
  std::vector<std::string> nodes;
  bool IsTree(RPInstance*) override { return true; }
  // Disagrees with the three rows the test inserts, which is what makes the pass call Reset.
  std::int32_t RowCount(RPInstance*) override { return 2; }  // out of date
  void Reset(RPInstance*) override { ++resets; }
  // False for row 1 only, which marks it as the expanded node.
  bool IsNodeLeafOrCollapsed(RPInstance*, std::int32_t row) override { return row != 1; }
  // Recorded as row, y and height, so "1:20+0" is row 1 at 20 with no height.
  void SetRowNode(RPInstance*, std::int32_t row, std::int32_t y, std::int32_t height) override {
    nodes.push_back(std::to_string(row) + ":" + std::to_string(y) + "+" + std::to_string(height));
  }
};

// A row without height must still get a position and still be reported to the tree. Row 1 and row
// 2 therefore share the top 20, and the total is two rows, 40.
TEST_F(Layout, TreeRowsOfExpandedNodesTakeNoRoom) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  Rows(c.r, {u"a", u"b", u"c"});
  Tree tree;
  RPTreeNodes* previous = rpSetTreeNodes(&tree);
  RPLayout layout(c->report, nullptr, 0);
  layout.VisitDetailBand(c->report->detail);
  rpSetTreeNodes(previous);
  EXPECT_EQ(tree.resets, 1);  // its table counted other rows
  EXPECT_EQ(Pages(c.r), "1:0 1:20 1:20");
  EXPECT_EQ(rpRowSlotAt(c.r, 1)->height, 0);
  EXPECT_EQ(tree.nodes, (std::vector<std::string>{"0:0+20", "1:20+0", "2:20+20"}));
  EXPECT_EQ(c->layoutHeight, 40);
}

}  // namespace

namespace {

// What an object in a group header needs may depend on where it stands, so a header repeated after
// a break has to be measured at its new place. The link carries that place while the measuring
// runs.
TEST_F(Layout, NestedGroupHeadersAreMeasuredAgainWhereTheNewPagePutsThem) {
  Compiled parent(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=40)\n"));
  Compiled child(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20)\n"
                     u"group(level=1 by=(1) header.height=10 header.height.autosize=yes)\n"
                     u"text(band=header.1 x=\"0\" y=\"0\" height=\"10\" width=\"40\" text=\"h\" name=h1)\n"));
  ASSERT_TRUE(parent && child) << Ascii(child.error);
  Rows(child.r, {u"a", u"a", u"a", u"a", u"a", u"a"});
  child->optionFlags |= 0x1000000u;
  child->SetPrintingFlag(true);
  child->view.dataHeight = 100;
  Chain chain;
  chain.child = child.r;
  chain.childLink.parent = parent.r;
  RPNestedServices* previous = rpSetNestedServices(&chain);
  // The header's object records where the link says the page stands.
  struct Header : Grown {
    using Grown::Grown;
    // Reads the link during the call and records page y and virtual y as "1/101". The pointer to
    // the chain must be set before the pass, since the inherited constructor does not take it.
    std::int32_t NeededHeight(RPInstance* r) override {
      seen.push_back(std::to_string(chain->childLink.pageY) + "/" + std::to_string(chain->childLink.virtualY));
      return Grown::NeededHeight(r);
    }
    Chain* chain = nullptr;
    std::vector<std::string> seen;
  };
  RPObjectDef* d = Find(child, u"h1")->definition;
  d->flags |= 0x800;
  Header header(d, 10);
  header.chain = &chain;
  RPGroup* group = child->report->firstGroup;
  // The guard below dereferences the group's header band, so a report compiled without its group
  // stops here.
  ASSERT_NE(group, nullptr);
  OnlyObject only(group->headerBand, &header);
  RPLayout layout(child->report, nullptr, 0);
  layout.VisitDetailBand(child->report->detail);
  rpSetNestedServices(previous);
  child->SetPrintingFlag(false);
  // Rows 0 to 3 fill the first page below the header; row 4 breaks and the
  // header is measured again at the top of the second page.
  ASSERT_FALSE(header.seen.empty());
  // The second page starts at 100 and the child's empty header takes 1. The position is therefore
  // 1 on the page and 101 in the whole report.
  EXPECT_EQ(header.seen.back(), "1/101");
  // Exactly one measurement at that place: row 5 follows on the same page and must not cause
  // another.
  EXPECT_EQ(std::count(header.seen.begin(), header.seen.end(), "1/101"), 1);
  // The first page has 1 + 10 of headers, so its rows start at 11 and row 3 ends at 91. Row 4
  // would end at 111, so it goes below the repeated header, at 101 + 10 = 111.
  EXPECT_EQ(Pages(child.r), "1:11 1:31 1:51 1:71 2:111 2:131");
}

}  // namespace

namespace {

// The counterpart for trailers: the row that ends a group must fit together with the trailer, and
// the trailer's height is taken again when the two move to a new page.
TEST_F(Layout, NestedGroupTrailersAreMeasuredAgainAfterABreak) {
  Compiled parent(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=40)\n"));
  Compiled child(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20)\n"
                     u"group(level=1 by=(1) header.height=0 trailer.height=10 trailer.height.autosize=yes)\n"
                     u"text(band=trailer.1 x=\"0\" y=\"0\" height=\"10\" width=\"40\" text=\"t\" name=t1)\n"));
  ASSERT_TRUE(parent && child) << Ascii(child.error);
  // Five rows of "a" bring the group's end to the foot of page 1, and the single "b" gives a row
  // after the trailer whose top shows the room the trailer took.
  Rows(child.r, {u"a", u"a", u"a", u"a", u"a", u"b"});
  child->optionFlags |= 0x1000000u;
  child->SetPrintingFlag(true);
  child->view.dataHeight = 100;
  Chain chain;
  chain.child = child.r;
  chain.childLink.parent = parent.r;
  RPNestedServices* previous = rpSetNestedServices(&chain);
  struct Trailer : Grown {
    using Grown::Grown;
    std::int32_t NeededHeight(RPInstance* r) override {
      // Page y alone is enough here, since it goes back to 1 when the page changes.
      seen.push_back(std::to_string(chain->childLink.pageY));
      return Grown::NeededHeight(r);
    }
    Chain* chain = nullptr;
    std::vector<std::string> seen;
  };
  RPObjectDef* d = Find(child, u"t1")->definition;
  d->flags |= 0x800;
  Trailer trailer(d, 10);
  trailer.chain = &chain;
  OnlyObject only(child->report->firstGroup->trailerBand, &trailer);
  RPLayout layout(child->report, nullptr, 0);
  layout.VisitDetailBand(child->report->detail);
  rpSetNestedServices(previous);
  child->SetPrintingFlag(false);
  // Row 4 ends group "a" and breaks (81 + 20 + 10 > 100): its trailer is
  // measured before the break and again on the new page, at its top (1).
  ASSERT_GE(trailer.seen.size(), 2u);
  // The second to last entry is the repeated measurement for group "a"; the end of group "b" at
  // row 5 adds one more after it.
  EXPECT_EQ(trailer.seen[trailer.seen.size() - 2], "1");
  // Row 4 stands at 101 and ends at 121, the trailer's 10 follows, and so row 5 is at 131.
  EXPECT_EQ(Pages(child.r), "1:1 1:21 1:41 1:61 2:101 2:131");
}

}  // namespace

namespace {

// A composite root whose placement list holds an entry above the child.
struct Placed : Chain {
  // True by default, so the child counts as placed below another entry and has to find its start
  // from the holder's y.
  bool after = true;
  bool PlacedAfterAnother(RPInstance*, RPInstance*, RPGob*) override { return after; }
};

// In a composite root a child marked for a new page starts at a page boundary and claims the page.
// The holder stands at 230, which is no multiple of the page height of 100, so the start has to be
// rounded up.
TEST_F(Layout, NestedReportsOfACompositeRootStartOnTheirPageAndFillIt) {
  Compiled root(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=400)\n"
                    u"report(band=detail dataobject=\"d_child\" x=\"0\" y=\"230\" height=\"20\" width=\"40\" "
                    u"name=holder)\n"));
  Compiled child(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20)\nfooter(height=7)\n"));
  ASSERT_TRUE(root && child) << Ascii(root.error);
  // Set on the instance after compiling; the source text describes an ordinary report.
  root->processing = RP_STYLE_COMPOSITE;
  Rows(child.r, {u"1", u"2"});
  child->optionFlags |= 0x1000000u;
  child->SetPrintingFlag(true);
  child->view.dataHeight = 100;
  // The nest flags belong to the report kind of definition, so the general definition pointer is
  // cast to it. The object found must be the nested report itself.
  auto* holder = static_cast<RPReportDef*>(Find(root, u"holder")->definition);
  Placed chain;
  chain.child = child.r;
  RPNestedServices* previous = rpSetNestedServices(&chain);
  // The start is 300, on page 4, and the rows run from 301 to 341. Filling the page gives 400 -
  // 300 = 100; with the trailing footer of 7 the end is 348, which gives 48.
  struct Case {
    std::uint16_t nestFlags;
    const char* pages;
    std::int32_t height;
    bool filled;
  } cases[] = {
      // Starts on the page boundary after the holder's 230, below its 1 of
      // header, and fills the rest of that page.
      {RP_NEST_NEWPAGE, "4:301 4:321", 100, true},
      // Its footer trails it: it ends below the footer.
      {RP_NEST_NEWPAGE | RP_NEST_TRAIL_FOOTER, "4:301 4:321", 48, false},
  };
  for (const Case& k : cases) {
    chain.childLink = RPNestedLink{};
    chain.childLink.parent = root.r;
    chain.childLink.holder = Find(root, u"holder");
    chain.childLink.holderY = 230;
    holder->nestFlags = k.nestFlags;
    RPLayout layout(child->report, nullptr, 0);
    layout.VisitDetailBand(child->report->detail);
    EXPECT_EQ(Pages(child.r), k.pages);
    EXPECT_EQ(chain.childLink.height, k.height);
    // The flag is not cleared between the two cases, so the second one also shows that a pass
    // takes it back when the page is not filled.
    EXPECT_EQ((root->layoutFlags & RP_LAYOUT_COLUMN_FILLED) != 0, k.filled);
  }
  rpSetNestedServices(previous);
  child->SetPrintingFlag(false);
  root->layoutFlags = 0;
}

// With two columns the page number in a row slot counts columns, so two consecutive numbers can
// share the same tops.
TEST_F(Layout, NestedReportsFillNewspaperColumnsBeforeTheNextPage) {
  Compiled parent(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=40)\n"));
  ASSERT_TRUE(parent);
  // A fifth row would end at 1 + 5 x 20 = 101, past 100, so a column holds four. Six rows end at
  // 41 in the second column, yet the height is the full 100. Ten rows reach the third column at
  // 101, and its second row ends at 141.
  struct Case {
    std::vector<const char16_t*> rows;
    const char* pages;
    std::int32_t height;
  } cases[] = {
      // Four rows a column; the second column starts at the top again, the
      // third goes to the next page below the header. The report reaches at
      // least to the foot of its first column.
      {{u"1", u"2", u"3", u"4", u"5", u"6"}, "1:1 1:21 1:41 1:61 2:1 2:21", 100},
      {{u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10"},
       "1:1 1:21 1:41 1:61 2:1 2:21 2:41 2:61 3:101 3:121", 141},
  };
  for (const Case& k : cases) {
    // A new child per case, because the number of rows differs and Rows only adds to what is
    // there.
    Compiled child(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20)\n"));
    ASSERT_TRUE(child);
    Rows(child.r, k.rows);
    child->optionFlags |= 0x1000000u;
    child->printColumns = 2;
    child->SetPrintingFlag(true);
    child->view.dataHeight = 100;
    Chain chain;
    chain.child = child.r;
    chain.childLink.parent = parent.r;
    RPNestedServices* previous = rpSetNestedServices(&chain);
    RPLayout layout(child->report, nullptr, 0);
    layout.VisitDetailBand(child->report->detail);
    rpSetNestedServices(previous);
    child->SetPrintingFlag(false);
    EXPECT_EQ(Pages(child.r), k.pages);
    EXPECT_EQ(chain.childLink.height, k.height);
  }
}

}  // namespace

namespace {

// A tree of type 1 whose group nodes the test hides or expands.
struct GroupTree : RPTreeNodes {
  // Switches the second group's node between hidden and merely expanded; the other answers are the
  // same for both cases.
  bool hideSecond = false;
  std::vector<std::string> nodes;
  bool IsTree(RPInstance*) override { return true; }
  std::int32_t TreeType(RPInstance*) override { return 1; }
  bool IsGroupNodeHidden(RPInstance*, std::int32_t row, std::int32_t) override { return hideSecond && row == 2; }
  bool IsGroupNodeLeafOrCollapsed(RPInstance*, std::int32_t row, std::int32_t) override { return row != 2; }
  // Row 1 is the last row of group "a", so declaring it invisible takes away that group's trailer.
  bool IsRowVisible(RPInstance*, std::int32_t row, std::int32_t) override { return row != 1; }
  // The level is recorded as it is passed, counted from 0: the group declared as level 1 appears
  // as "0.0" and "2.0".
  void SetGroupNode(RPInstance*, std::int32_t row, std::int32_t level, std::int32_t y, std::int32_t height) override {
    nodes.push_back(std::to_string(row) + "." + std::to_string(level) + ":" + std::to_string(y) + "+" +
                    std::to_string(height));
  }
};

TEST_F(Layout, TypeOneTreesPlaceTheirGroupNodes) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20)\n"
                 u"group(level=1 by=(1) header.height=10 trailer.height=5)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  Rows(c.r, {u"a", u"a", u"b"});
  // Group "a" has its header to 10 and rows at 10 and 30, ending at 50. With the header of "b"
  // shown, row 2 is at 60, ends at 80 and gets a trailer of 5, which makes 85. With it hidden, the
  // row is at 50 and the total 75.
  struct Case {
    bool hideSecond;
    const char* pages;
    const char* secondNode;
    std::int32_t height;
  } cases[] = {
      // Group "a" ends at row 1, which is not visible: no trailer. Row 2's
      // node is expanded: placed with no height, its header still placed.
      {false, "1:10 1:30 1:60", "2.0:50+0", 85},
      // Row 2's node is hidden: its header takes no room.
      {true, "1:10 1:30 1:50", "2.0:50+0", 75},
  };
  for (const Case& k : cases) {
    // A new tree per case, so its list of nodes starts empty and can be compared as a whole.
    GroupTree tree;
    tree.hideSecond = k.hideSecond;
    RPTreeNodes* previous = rpSetTreeNodes(&tree);
    RPLayout layout(c->report, nullptr, 0);
    layout.VisitDetailBand(c->report->detail);
    rpSetTreeNodes(previous);
    EXPECT_EQ(Pages(c.r), k.pages);
    EXPECT_EQ(tree.nodes, (std::vector<std::string>{"0.0:0+10", k.secondNode}));
    EXPECT_EQ(c->layoutHeight, k.height);
  }
}

}  // namespace

namespace {

// A printer that records what the preview pass asks of it.
struct RecordingPrinter : RPPrinterLayout {
  std::vector<std::string> log;
  // Hands over a newly created memory context. The pass that asked for it deletes it at its end,
  // so nothing is kept here.
  kvp::HDC MeasureDC(RPInstance*) override {
    log.push_back("dc");
    return kvp::gdi::create_compatible_dc(nullptr);
  }
  // Answers 0 for success, as SetClip does, where the base class answers -1.
  std::int32_t ComputeMetrics(RPRowpane*) override {
    log.push_back("metrics");
    return 0;
  }
  std::int32_t SetClip(RPRowpane*, RPBand*, std::int32_t kind) override {
    log.push_back("clip " + std::to_string(kind));
    return 0;
  }
};

// The same preview runs once with a printer installed and once without. Both must produce a
// layout, and only the first may add to the log.
TEST_F(Layout, PreviewAsksThePrinterForItsContextMetricsAndClips) {
  // Without a printer there is none to ask: nothing answers success.
  RPPrinterLayout& base = rpPrinterLayout();
  EXPECT_EQ(base.MeasureDC(nullptr), nullptr);
  EXPECT_EQ(base.ComputeMetrics(nullptr), -1);
  EXPECT_EQ(base.SetClip(nullptr, nullptr, 3), -1);

  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\nheader(height=10)\ndetail(height=20 height.autosize=yes)\n"
                 u"footer(height=10)\ntext(band=detail x=\"0\" y=\"0\" height=\"20\" width=\"40\" text=\"t\" name=t1)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  Rows(c.r, {u"a", u"b"});
  kvp::testing::register_test_class(u"kvlayoutwindow", kvp::testing::handler_proc);
  kvp::HWND w = kvp::usr::create_window(0, u"kvlayoutwindow", u"", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  // The instance keeps the handle without owning it. It is cleared again before the window is
  // destroyed, so no dead handle stays in the report.
  c->window = w;
  c->stateFlags |= RP_STATE_PRINT_PREVIEW;
  c->view.dataHeight = 500;
  RecordingPrinter printer;
  // The casts give both elements of the list one type. The null entry goes through the same setter
  // and leaves the base printer answering.
  for (RPPrinterLayout* installed : {static_cast<RPPrinterLayout*>(&printer), static_cast<RPPrinterLayout*>(nullptr)}) {
    RPPrinterLayout* previous = rpSetPrinterLayout(installed);
    RPLayout layout(c->report, nullptr, 1);
    layout.VisitDetailBand(c->report->detail);
    rpSetPrinterLayout(previous);
    // Laid out either way: the base printer's missing context leaves the
    // window's to measure with.
    EXPECT_GT(c->layoutHeight, 0);
    EXPECT_NE(c->stateFlags & RP_STATE_PRINT_PREVIEW, 0u);
  }
  // One request each, in this order: the metrics, then the context, then the three clips. The
  // second turn adds nothing, since that printer was no longer installed.
  EXPECT_EQ(printer.log, (std::vector<std::string>{"metrics", "dc", "clip 1", "clip 2", "clip 3"}));
  c->window = nullptr;
  kvp::usr::destroy_window(w);
}

}  // namespace

namespace {

// A nested report held in a header or footer cannot use the height of the page, so that band's
// height takes its place. The view height of 1000 set below would otherwise hold the three rows on
// one page.
TEST_F(Layout, NestedReportsInTheParentsHeaderOrFooterTakeThatBandAsThePage) {
  Compiled parent(Def(std::u16string(kTable) + u"rowpane(units=1)\nheader(height=50)\ndetail(height=40)\nfooter(height=30)\n"
                      u"report(band=header dataobject=\"d_child\" x=\"0\" y=\"0\" height=\"20\" width=\"40\" name=inhead)\n"
                      u"report(band=footer dataobject=\"d_child\" x=\"0\" y=\"0\" height=\"20\" width=\"40\" name=infoot)\n"));
  ASSERT_TRUE(parent) << Ascii(parent.error);
  // Held in the header the page is 51: row 2 would end at 61 and moves to 51 + 1 = 52. In the
  // footer the page is 30: a second row would end at 41, so each row gets its own page, at 1, 31
  // and 61.
  struct Case {
    const char16_t* holder;
    bool autosize;
    const char* pages;
  } cases[] = {
      // The page is the parent's headers (50 and a pixel), or its footer.
      {u"inhead", false, "1:1 1:21 2:52"},
      {u"infoot", false, "1:1 2:31 3:61"},
      // A band that sizes itself takes the whole report.
      {u"inhead", true, "1:1 1:21 1:41"},
      {u"infoot", true, "1:1 1:21 1:41"},
  };
  for (const Case& k : cases) {
    Compiled child(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20)\n"));
    ASSERT_TRUE(child);
    Rows(child.r, {u"1", u"2", u"3"});
    child->optionFlags |= 0x1000000u;
    child->SetPrintingFlag(true);
    child->view.dataHeight = 1000;
    Chain chain;
    chain.child = child.r;
    chain.childLink.parent = parent.r;
    chain.childLink.holder = Find(parent, k.holder);
    // The setting is changed on the band's definition, which belongs to the parent shared by the
    // four cases. It is therefore switched off again after each pass.
    RPBandDef* band = chain.childLink.holder->definition->band;
    band->heightAutosize = k.autosize;
    RPNestedServices* previous = rpSetNestedServices(&chain);
    RPLayout layout(child->report, nullptr, 0);
    layout.VisitDetailBand(child->report->detail);
    rpSetNestedServices(previous);
    band->heightAutosize = false;
    EXPECT_EQ(Pages(child.r), k.pages) << Ascii(k.holder) << " " << k.autosize;
  }
}

}  // namespace

namespace {

struct CountingScroller : IRPScrollerService {
  std::int32_t updates = 0;
  std::int32_t ScrollToRow(std::int32_t) override { return 0; }
  std::int32_t ScrollByCommand(std::int32_t) override { return 0; }
  // Counts the calls; the other two members are there because the interface requires them.
  void UpdateScrollBars() override { ++updates; }
};

// A row higher than the view makes the pass refresh the scroll bars itself, but just as long as
// the scroller has not worked out its ranges.
TEST_F(Layout, RowsTallerThanTheScreenUpdateTheScrollBars) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20 height.autosize=yes)\n"
                 u"text(band=detail x=\"0\" y=\"0\" height=\"20\" width=\"40\" text=\"t\" name=t1)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  Rows(c.r, {u"a", u"b"});
  c->view.dataHeight = 100;
  RPObjectDef* d = Find(c, u"t1")->definition;
  d->flags |= 0x800;
  CountingScroller scroller;
  // The report keeps a plain pointer to the local scroller, so the slot is emptied at the end of
  // the test.
  c->report->services[static_cast<int>(RPServiceSlot::Service4)] = &scroller;
  // Only until the scroller has computed its ranges.
  struct Case {
    std::int32_t needed;
    bool ranges;
    std::int32_t updates;
  } cases[] = {{90, false, 0}, {150, false, 1}, {150, true, 0}};
  for (const Case& k : cases) {
    Grown grown(d, k.needed);
    OnlyObject only(c->report->detail, &grown);
    scroller.updates = 0;
    // Set for the last case and not cleared inside the loop, so cases without ranges have to come
    // before it.
    if (k.ranges) c->scroll.flags |= RP_SCROLL_RANGES;
    RPLayout layout(c->report, nullptr, 0);
    layout.VisitDetailBand(c->report->detail);
    EXPECT_EQ(scroller.updates, k.updates) << k.needed << " " << k.ranges;
  }
  c->scroll.flags &= ~RP_SCROLL_RANGES;
  c->report->services[static_cast<int>(RPServiceSlot::Service4)] = nullptr;
}

}  // namespace

namespace {

// A graph draws its rows as one picture, so a nested graph is laid out as a single row as high as
// its holder, 55, and not as the detail's 20.
TEST_F(Layout, NestedGraphReportsAreOneRowOfTheirHoldersHeight) {
  Compiled parent(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=100)\n"
                      u"report(band=detail dataobject=\"d_graph\" x=\"0\" y=\"0\" height=\"55\" width=\"40\" name=holder)\n"));
  Compiled child(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20)\n"));
  ASSERT_TRUE(parent && child) << Ascii(parent.error);
  Rows(child.r, {u"1", u"2", u"3"});
  child->optionFlags |= 0x1000000u;
  child->processing = RP_STYLE_GRAPH;
  child->view.dataHeight = 1000;
  Chain chain;
  chain.child = child.r;
  chain.childLink.parent = parent.r;
  chain.childLink.holder = Find(parent, u"holder");
  RPNestedServices* previous = rpSetNestedServices(&chain);
  RPLayout layout(child->report, nullptr, 0);
  layout.VisitDetailBand(child->report->detail);
  rpSetNestedServices(previous);
  EXPECT_EQ(rpRowSlotAt(child.r, 0)->height, 55);
  // Page 0 is the value of a slot the pass did not reach; placed rows have pages from 1.
  EXPECT_EQ(rpRowSlotAt(child.r, 1)->page, 0);  // the pass stopped after the first row
  // The empty header's 1 comes on top of the row, as in other nested reports.
  EXPECT_EQ(chain.childLink.height, 1 + 55);
}

}  // namespace

namespace {

// The context for breaking lines exists just while a pass runs, so the test looks at it from
// inside a measurement, where the text would use it.
TEST_F(Layout, PrintedTextsBreakLinesOnTheScreensContextWithTheSwitch) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20 height.autosize=yes)\n"
                 u"text(band=detail x=\"0\" y=\"0\" height=\"20\" width=\"40\" text=\"t\" name=t1)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  Rows(c.r, {u"a"});
  kvp::testing::register_test_class(u"kvlayoutwindow", kvp::testing::handler_proc);
  kvp::HWND w = kvp::usr::create_window(0, u"kvlayoutwindow", u"", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  c->window = w;
  c->view.dataHeight = 500;
  RPObjectDef* d = Find(c, u"t1")->definition;
  d->flags |= 0x800;
  struct Seeing : Grown {
    using Grown::Grown;
    std::int32_t NeededHeight(RPInstance* r) override {
      // Sampled here because the context is given back before the pass returns and could not be
      // seen afterwards.
      held = rpLineBreakDC(r) != nullptr;
      return Grown::NeededHeight(r);
    }
    bool held = false;
  };
  // Both conditions are needed: the switch at "1" and printing. The other two cases each drop one
  // of them.
  struct Case {
    const char* value;
    bool printing, held;
  } cases[] = {{"1", true, true}, {"0", true, false}, {"1", false, false}};
  for (const Case& k : cases) {
    setenv("KV_ForcePrintLineBreakSame", k.value, 1);
    rpEnvForget();
    c->SetPrintingFlag(k.printing);
    // A new object per case, so a pass that did not measure it would leave the value at false.
    Seeing seeing(d, 20);
    OnlyObject only(c->report->detail, &seeing);
    RPLayout layout(c->report, nullptr, 0);
    layout.VisitDetailBand(c->report->detail);
    EXPECT_EQ(seeing.held, k.held) << k.value << " " << k.printing;
    EXPECT_EQ(rpLineBreakDC(c.r), nullptr);  // given back at the end
  }
  c->SetPrintingFlag(false);
  c->window = nullptr;
  kvp::usr::destroy_window(w);
}

}  // namespace

namespace {

// The break records kept with the rows must hold the same positions the pass used for headers and
// trailers, as these are not stored in the row slots' tops.
TEST_F(Layout, GroupBreaksKeepWhereTheirHeadersAndTrailersStart) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20)\n"
                 u"group(level=1 by=(1) header.height=10 trailer.height=5)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  // The header of "a" is at 0 and its rows run from 10 to 50, where the trailer starts. The header
  // of "b" is at 55, row 2 runs from 65 to 85, and its trailer ends at 90.
  Rows(c.r, {u"a", u"a", u"b"});
  RPLayout layout(c->report, nullptr, 0);
  layout.VisitDetailBand(c->report->detail);
  std::string seen;
  for (std::int32_t i = 0; i < 3; ++i)
    if (const RPGroupBreak* gb = rpRowGroupBreak(rpRowSlotAt(c.r, i)))
      seen += std::to_string(i) + ":" + (gb->starting ? std::to_string(gb->headerPosition) : "-") + "/" +
              (gb->ending ? std::to_string(gb->afterRowY) : "-") + " ";
  // Row 0 only opens a group and row 1 only ends one, so the other half shows as a dash. Row 2
  // does both. The text ends with a space because one is added after each entry.
  EXPECT_EQ(seen, "0:0/- 1:-/50 2:55/85 ");
  EXPECT_EQ(c->layoutHeight, 90);
}

}  // namespace

namespace {

// While a nested preview is measured, its context is reachable through the link; once the pass has
// deleted it, the link must be empty again.
TEST_F(Layout, ANestedPassLendsItsOwnContextThroughTheLinkOnlyWhileItRuns) {
  Compiled parent(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=40)\n"));
  Compiled child(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20 height.autosize=yes)\n"
                     u"text(band=detail x=\"0\" y=\"0\" height=\"20\" width=\"40\" text=\"t\" name=t1)\n"));
  ASSERT_TRUE(parent && child) << Ascii(child.error);
  Rows(child.r, {u"1"});
  child->optionFlags |= 0x1000000u;
  child->stateFlags |= RP_STATE_PRINT_PREVIEW;
  child->view.dataHeight = 500;
  Chain chain;
  chain.child = child.r;
  chain.childLink.parent = parent.r;
  struct Seeing : Grown {
    using Grown::Grown;
    std::int32_t NeededHeight(RPInstance* r) override {
      // Taken during measurement, the one moment at which the loan can be observed.
      lent = link->dc != nullptr;
      return Grown::NeededHeight(r);
    }
    RPNestedLink* link = nullptr;
    bool lent = false;
  };
  RPObjectDef* d = Find(child, u"t1")->definition;
  d->flags |= 0x800;
  Seeing seeing(d, 20);
  // Must be set before the pass, since NeededHeight follows the pointer without a test.
  seeing.link = &chain.childLink;
  OnlyObject only(child->report->detail, &seeing);
  RecordingPrinter printer;
  RPPrinterLayout* previousPrinter = rpSetPrinterLayout(&printer);
  RPNestedServices* previous = rpSetNestedServices(&chain);
  RPLayout layout(child->report, nullptr, 0);
  layout.VisitDetailBand(child->report->detail);
  rpSetNestedServices(previous);
  rpSetPrinterLayout(previousPrinter);
  EXPECT_TRUE(seeing.lent);                  // the printer's context, while the pass runs
  EXPECT_EQ(chain.childLink.dc, nullptr);    // deleted with the pass: not left in the link
  EXPECT_EQ(printer.log, (std::vector<std::string>{"dc"}));  // nested: no metrics, no clips
}

}  // namespace

namespace {

// Looks at a view lower than a single row, where a page is either the view's height or at least
// one row.
TEST_F(Layout, AScreenPageHoldsARowOnceTheScrollerHasItsRanges) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20)\n"
                 u"group(level=1 by=(1) header.height=0)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  Rows(c.r, {u"a", u"a", u"a"});
  c->view.dataHeight = 10;  // less than a row
  // Without ranges the pages are 10 long, so rows of 20 start at 0, 10 and 20. With them a page is
  // stretched to the row's 20, and the tops become 0, 20 and 40.
  struct Case {
    bool ranges;
    const char* pages;
  } cases[] = {
      {false, "1:0 2:10 3:20"},  // each row starts inside the one before
      {true, "1:0 2:20 3:40"},
  };
  for (const Case& k : cases) {
    // Both directions are set explicitly, so the result does not depend on the order of the cases.
    if (k.ranges) c->scroll.flags |= RP_SCROLL_RANGES;
    else c->scroll.flags &= ~RP_SCROLL_RANGES;
    RPLayout layout(c->report, nullptr, 0);
    layout.VisitDetailBand(c->report->detail);
    EXPECT_EQ(Pages(c.r), k.pages) << k.ranges;
  }
  c->scroll.flags &= ~RP_SCROLL_RANGES;
}

// The four combinations of the two options. Two rows of 20 fill the view of 40, so the tops are
// the same with and without paging and only the page numbers tell the difference.
TEST_F(Layout, GroupsPageTheScreenUnlessThePageLineIsHiddenAndNoHeaderRepeats) {
  struct Case {
    bool hideGrayLine, suppress;
    const char* pages;
  } cases[] = {
      {false, false, "1:0 1:20 2:40 2:60"},
      {false, true, "1:0 1:20 2:40 2:60"},
      {true, false, "1:0 1:20 2:40 2:60"},
      {true, true, "1:0 1:20 1:40 1:60"},  // the page only wraps
  };
  // Both options are part of the source text, so a report is compiled for each combination.
  for (const Case& k : cases) {
    Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1" + (k.hideGrayLine ? u" hidegrayline=yes" : u"") +
                   u")\ndetail(height=20)\ngroup(level=1 by=(1) header.height=0" +
                   (k.suppress ? u" header.suppress=yes" : u"") + u")\n"));
    ASSERT_TRUE(c) << Ascii(c.error);
    Rows(c.r, {u"a", u"a", u"a", u"a"});
    c->view.dataHeight = 40;
    RPLayout layout(c->report, nullptr, 0);
    layout.VisitDetailBand(c->report->detail);
    EXPECT_EQ(Pages(c.r), k.pages) << k.hideGrayLine << k.suppress;
  }
}

// A row that a break moved below repeated headers keeps a record of their heights. Rows that stay
// where the flow puts them have none, and neither does row 0, although it opens both groups.
TEST_F(Layout, ARowThatABreakPutsOnANewPageKeepsItsRepeatedHeadersHeights) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20)\n"
                 u"group(level=1 by=(1) header.height=10 header.height.autosize=yes)\n"
                 u"group(level=2 by=(2) header.height=5)\n"
                 u"text(band=header.1 x=\"0\" y=\"0\" height=\"10\" width=\"40\" text=\"h\" name=h1)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  Rows(c.r, {u"a", u"a", u"a", u"a", u"a"});
  RPObjectDef* d = Find(c, u"h1")->definition;
  d->flags |= 0x800;
  // More than the declared 10, so the record is shown to hold the measured height and not the
  // declared one.
  Grown header(d, 12);  // the header needs 12
  OnlyObject only(c->report->firstGroup->headerBand, &header);
  c->SetPrintingFlag(true);
  c->view.dataHeight = 80;
  // Row 2 ends at 77 and row 3 would end at 97 on a page of 80. It therefore goes to 80 + 17 = 97
  // on page 2, and row 4 follows at 117. The second pass must give the same result with the
  // records of the first in place.
  for (int pass = 0; pass < 2; ++pass) {  // the second pass replaces the records
    RPLayout layout(c->report, nullptr, 0);
    layout.VisitDetailBand(c->report->detail);
    // 17 of headers, then rows 0 to 2; row 3 opens page 2 below them again.
    EXPECT_EQ(Pages(c.r), "1:17 1:37 1:57 2:97 2:117");
    for (std::int32_t i = 0; i < 5; ++i) {
      const RPGroupHeaderHeights* h = rpRowSlotHeaderHeights(rpRowSlotAt(c.r, i));
      if (i != 3) {
        EXPECT_EQ(h, nullptr) << i;
        continue;
      }
      ASSERT_NE(h, nullptr);
      // Asserted before the heights are read: one entry per group level, the outer one first, with
      // the total being their sum, 12 + 5 = 17.
      ASSERT_EQ(h->count, 2);
      EXPECT_EQ(h->heights[0], 12);
      EXPECT_EQ(h->heights[1], 5);
      EXPECT_EQ(h->total, 17);
    }
  }
  c->SetPrintingFlag(false);
}

// The width a graph was laid out for is stored on the instance, and where it comes from depends on
// the mode.
TEST_F(Layout, AGraphReportKeepsTheWidthItWasLaidOutFor) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  Rows(c.r, {u"a"});
  c->processing = RP_STYLE_GRAPH;
  c->printOriginX = 20;
  c->pixelMargin[0] = 30;
  c->printerPageWidth = 400;  // measured for this printer
  c->printerPageHeight = 500;
  // The order matters: the second case has no window and expects the 300 left by the first.
  // Printing gives 300 - 20 = 280, and preview gives 400 - 30 - 20 = 350 from the printer's page.
  struct Case {
    std::uint32_t mode;
    std::int16_t client;
    std::int32_t width;
  } cases[] = {
      {0, 300, 300},                       // the window
      {0, -1, 300},                        // no window, no width: kept
      {RP_STATE_PRINTING, 300, 280},       // the page, less the origin
      {RP_STATE_PRINT_PREVIEW, 300, 350},  // the printer's page less the preview offset and the origin
  };
  kvp::testing::register_test_class(u"kvlayoutwindow", kvp::testing::handler_proc);
  for (const Case& k : cases) {
    kvp::HWND w = k.client < 0 ? nullptr
                               : kvp::usr::create_window(0, u"kvlayoutwindow", u"", 0, 0, 0, k.client, 100, nullptr,
                                                         nullptr, nullptr, nullptr);
    // Tells a window that could not be created from the case that deliberately has none.
    ASSERT_TRUE(w || k.client < 0);
    c->window = w;
    // Clears both mode bits before setting this case's, so that printing and preview are not on
    // together, and leaves the other state bits alone.
    c->stateFlags = (c->stateFlags & ~(RP_STATE_PRINTING | RP_STATE_PRINT_PREVIEW)) | k.mode;
    c->view.dataHeight = 100;
    RPLayout layout(c->report, nullptr, 0);
    layout.VisitDetailBand(c->report->detail);
    EXPECT_EQ(c->graphLayoutWidth, k.width) << k.mode << " " << k.client;
    // Detached first, so the instance does not hold the handle of a destroyed window in the next
    // turn.
    c->window = nullptr;
    if (w) kvp::usr::destroy_window(w);
  }
  c->stateFlags &= ~(RP_STATE_PRINTING | RP_STATE_PRINT_PREVIEW);
}

// Writes to the same log as its base, so the order between this call and the others can be
// checked.
struct BandsPrinter : RecordingPrinter {
  std::int32_t PrepareBandsForPaint(RPRowpane*) override {
    log.push_back("bands");
    return 0;
  }
};

// A preview without a window takes another path from the one with a window: the bands are readied
// through PrepareBandsForPaint, and no clips are requested.
TEST_F(Layout, APreviewWithoutAWindowReadiesItsBandsAndMeasuresThePrinterOnce) {
  EXPECT_EQ(rpPrinterLayout().PrepareBandsForPaint(nullptr), -1);  // no printer, nothing readied
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=20 height.autosize=yes)\n"
                 u"text(band=detail x=\"0\" y=\"0\" height=\"20\" width=\"40\" text=\"t\" name=t1)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  Rows(c.r, {u"a", u"b"});
  c->stateFlags |= RP_STATE_PRINT_PREVIEW;
  c->view.dataHeight = 500;
  BandsPrinter printer;
  RPPrinterLayout* previous = rpSetPrinterLayout(&printer);
  // The second pass starts with the printer's page already known, and still needs a context of its
  // own for measuring.
  for (int pass = 0; pass < 2; ++pass) {
    RPLayout layout(c->report, nullptr, 0);
    layout.VisitDetailBand(c->report->detail);
  }
  rpSetPrinterLayout(previous);
  // No window: no clips during the pass, the bands readied after it; the
  // page measured on the printer's context is kept for the next pass.
  EXPECT_EQ(printer.log, (std::vector<std::string>{"dc", "bands", "dc", "bands"}));
  EXPECT_GT(c->printerPageHeight, 0);
  // The pass may work with other page values inside, but the view height set by the test has to be
  // there again at the end.
  EXPECT_EQ(c->view.dataHeight, 500);
  c->stateFlags &= ~RP_STATE_PRINT_PREVIEW;
}

}  // namespace
