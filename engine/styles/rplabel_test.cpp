// The label style: cells of a page, the copies of the designed objects and
// their removal.
#include "engine/styles/rplabel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/definition/compile_fixture.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/rpreportclass.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/control/rppaint.h"
#include "engine/definition/roundtrip_fixture.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/rplive.h"
#include "engine/instance/rpengineservices.h"
#include "platform/gdi/test_support.h"

namespace {

// Runs each test with the label style's report maker installed and puts back the maker that was in
// force before.
class LabelTest : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    // Setting null is the way to learn the former maker, which rpInstallLabelStyle would replace
    // without handing it back.
    previous_ = rpSetLabelReportMaker(nullptr);
    rpInstallLabelStyle();
  }
  void TearDown() override {
    rpSetLabelReportMaker(previous_);
    CompileTest::TearDown();
  }
  // A label report with a column and a text in its detail band.
  std::unique_ptr<Compiled> Labels(const std::u16string& label, const std::u16string& objects = kObjects) {
    // The caller has to keep the returned object for as long as it uses the instance inside it.
    // The header, footer and summary have heights of their own, so a test can see them fall to 0.
    auto c = std::make_unique<Compiled>(Def(
        u"rowpane(processing=2 " + label + u") "
        u"header(height=40) footer(height=30) summary(height=20) detail(height=100) "
        u"table(column=(type=char(10) name=a dbname=\"a\")) " + objects));
    // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_TRUE(*c) << Ascii(c->error);
    return c;
  }
  // Keeps the order of the band's list, so an index tells both the designed object and the cell.
  static std::vector<RPObjectDef*> Copies(RPInstance* r) {
    std::vector<RPObjectDef*> out;
    for (RPObjectDef* d = r->detail->firstObject; d; d = d->next)
      if (d->flags & RP_GOB_STYLE_OWN) out.push_back(d);
    return out;
  }
  // The column fits its cell and has a visibility to restore; the text, 500 wide, has to be cut.
  static constexpr char16_t kObjects[] =
      u"column(band=detail id=1 x=\"10\" y=\"5\" height=\"20\" width=\"50\" name=a_box visible=\"1\") "
      u"text(band=detail text=\"To\" x=\"0\" y=\"30\" height=\"20\" width=\"500\" name=to_t) ";
  RPLabelReportMaker previous_ = nullptr;
};

TEST_F(LabelTest, CellsFollowTheFillOrder) {
  auto c = Labels(u"label.width=100 label.height=50 label.rows=10 label.columns=3 label.rows.spacing=4 "
                  u"label.columns.spacing=6");
  RPInstance* r = c->r;
  EXPECT_EQ(rpLabelCellsPerPage(r), 30);
  // Ten rows filled top down put index 10 at the head of the second column; three columns filled
  // across put index 4 in row 1, column 1.
  struct Case {
    std::int16_t topDown;
    std::int32_t index, row, column;
  } cases[] = {{0, 4, 1, 1}, {1, 4, 4, 0}, {0, 29, 9, 2}, {1, 29, 9, 2}, {1, 10, 0, 1}, {0, 0, 0, 0}};
  for (const Case& k : cases) {
    r->labelTopDown = k.topDown;
    const RPLabelCell cell = rpLabelCell(r, k.index);
    EXPECT_EQ(cell.row, k.row) << k.topDown << "/" << k.index;
    EXPECT_EQ(cell.column, k.column) << k.topDown << "/" << k.index;
    // One step is label plus spacing: 100 + 6 across and 50 + 4 down.
    EXPECT_EQ(cell.left, 106 * k.column);
    EXPECT_EQ(cell.top, 54 * k.row);
  }
  // No columns or rows: one cell; more than the cap: the cap, not a
  // wrapped 16-bit product.
  struct Count {
    std::int16_t columns, rows;
    std::int32_t cells;
  } counts[] = {{0, 10, 1}, {3, 0, 1}, {-2, 5, 1}, {200, 200, RP_LABEL_MAX_CELLS}, {181, 181, 32761}};
  for (const Count& k : counts) {
    r->labelColumns = k.columns;
    r->labelRows = k.rows;
    EXPECT_EQ(rpLabelCellsPerPage(r), k.cells) << k.columns << "x" << k.rows;
  }
}

TEST_F(LabelTest, SetUpCopiesEachDesignedObjectIntoEveryCell) {
  auto c = Labels(u"label.width=100 label.height=50 label.rows=10 label.columns=3 label.rows.spacing=4 "
                  u"label.columns.spacing=6");
  RPInstance* r = c->r;
  ASSERT_NE(dynamic_cast<RPLabelReport*>(r->report), nullptr);
  r->report->SetupRowVisibility();
  EXPECT_EQ(r->rowsPerDetail, 30);
  EXPECT_NE(r->stateFlags & RP_STATE_PRINT_PREVIEW, 0u);
  EXPECT_EQ(r->header->height, 0);
  EXPECT_EQ(r->footer->height, 0);
  EXPECT_EQ(r->summary->height, 0);
  EXPECT_EQ(r->detail->height, 54 * 10);
  const std::vector<RPObjectDef*> copies = Copies(r);
  // Two designed objects times 30 cells.
  ASSERT_EQ(copies.size(), 60u);
  // The column's copies come first, cell by cell, each bound to its row.
  for (std::int32_t i = 0; i < 30; ++i) {
    auto* col = static_cast<RPColumnDef*>(copies[i]);
    ASSERT_EQ(col->kind, RP_GOB_COLUMN);
    EXPECT_EQ(col->rowInDetail, i);
    const RPLabelCell cell = rpLabelCell(r, i);
    EXPECT_EQ(col->x->constant.integer, 10 + cell.left) << i;
    EXPECT_EQ(col->y->constant.integer, 5 + cell.top) << i;
    EXPECT_EQ(col->width->constant.integer, 50);
    EXPECT_EQ(col->runtime->number, i + 1);
  }
  // The text is wider than its cell: cut at the cell's right limit.
  auto* text = static_cast<RPTextDef*>(copies[30 + 4]);
  // This is the text in cell 4, at row 1, column 1, whose left edge is 106. Its right limit is 106
  // + 100 + 1 = 207, which leaves a width of 101.
  ASSERT_EQ(text->kind, RP_GOB_TEXT);
  EXPECT_EQ(text->x->constant.integer, 106);
  EXPECT_EQ(text->width->constant.integer, 101);
  EXPECT_NE(text->visible, nullptr);
  // The designed objects are hidden, and the report holds one graphic
  // object per copy.
  RPObjectDef* designed = r->detail->firstObject;
  ASSERT_NE(designed->visible, nullptr);
  EXPECT_EQ(std::u16string(designed->visible->text), u"0");
  std::size_t gobs = 0;
  for (RPGob* o = r->report->detail->first; o; o = o->next) ++gobs;
  // The 60 copies and the two designed objects, which keep their graphic objects while hidden.
  EXPECT_EQ(gobs, 62u);
}

// The text starts at 150 in cells 100 wide. In the second cell it lands at 250 with a limit of
// 201, so nothing of it is left there either.
TEST_F(LabelTest, AnObjectBeyondItsCellIsHidden) {
  auto c = Labels(u"label.width=100 label.height=50 label.rows=1 label.columns=2",
                  u"text(band=detail text=\"x\" x=\"150\" y=\"0\" height=\"20\" width=\"30\" name=far_t) "
                  u"line(band=detail x1=\"0\" y1=\"10\" x2=\"400\" y2=\"10\" name=rule_l) ");
  RPInstance* r = c->r;
  r->report->SetupRowVisibility();
  const std::vector<RPObjectDef*> copies = Copies(r);
  ASSERT_EQ(copies.size(), 4u);
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(copies[i]->visible, nullptr);
    EXPECT_EQ(std::u16string(copies[i]->visible->text), u"0") << i;
  }
  // A line is cut to its cell, never hidden.
  auto* line = static_cast<RPLineDef*>(copies[3]);
  // The second cell starts at 100, and the line's far end, moved to 500, is cut to 100 + 100 + 1.
  EXPECT_EQ(line->x1->constant.integer, 100);
  EXPECT_EQ(line->x2->constant.integer, 201);
  EXPECT_EQ(line->y1->constant.integer, 10);
}

// A picture's copies share its file name but not its loaded image.
TEST_F(LabelTest, PicturesAreCopiedWithoutTheirImage) {
  auto c = Labels(u"label.width=100 label.height=50 label.rows=1 label.columns=3",
                  u"bitmap(band=detail filename=\"logo.png\" x=\"5\" y=\"5\" height=\"20\" width=\"20\" name=logo) ");
  RPInstance* r = c->r;
  auto* designed = static_cast<RPBitmapDef*>(r->detail->firstObject);
  // The address of a local variable stands for a loaded image; the test compares it and nothing
  // may load or free it.
  int marker = 0;
  designed->image = &marker;  // as if loaded
  r->report->SetupRowVisibility();
  const std::vector<RPObjectDef*> copies = Copies(r);
  ASSERT_EQ(copies.size(), 3u);
  for (RPObjectDef* d : copies) {
    auto* copy = static_cast<RPBitmapDef*>(d);
    EXPECT_EQ(copy->image, nullptr);
    EXPECT_EQ(copy->filename, designed->filename);
  }
  // The third cell starts at 200, as there is no spacing, and the picture lies 5 units inside it.
  EXPECT_EQ(static_cast<RPBitmapDef*>(copies[2])->x->constant.integer, 205);
  r->report->FreeStyleResources();
  EXPECT_EQ(designed->image, &marker);
  // Cleared before the report goes away, so that its clean-up does not meet the address of a local
  // variable.
  designed->image = nullptr;
}

// Zero columns still count as one cell, yet nothing is copied, because copying depends on the
// product and not on the count.
TEST_F(LabelTest, NoColumnsMakeOneCellAndNoCopies) {
  auto c = Labels(u"label.width=100 label.height=50 label.rows=10 label.columns=0");
  RPInstance* r = c->r;
  r->report->SetupRowVisibility();
  EXPECT_EQ(r->rowsPerDetail, 1);
  EXPECT_TRUE(Copies(r).empty());
}

TEST_F(LabelTest, RemovalRestoresTheDesignedObjectsAndTheSyntaxKeepsTheirVisibility) {
  auto c = Labels(u"label.width=100 label.height=50 label.rows=2 label.columns=2");
  RPInstance* r = c->r;
  r->report->SetupRowVisibility();
  ASSERT_EQ(Copies(r).size(), 8u);
  // Written while the copies exist: the designed objects with their own
  // visibility, no copies.
  const std::u16string written = roundtrip::Write(r);
  auto count = [&](const std::u16string& what) {
    std::size_t n = 0;
    for (auto at = written.find(what); at != std::u16string::npos; at = written.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(u"column("), 1u) << Ascii(written);
  EXPECT_EQ(count(u"text("), 1u);
  // The column's own visibility appears once. A hidden designed object written as it stands would
  // show up as the 0 counted next.
  EXPECT_EQ(count(u"visible=\"1\""), 1u);
  EXPECT_EQ(count(u"visible=\"0\""), 0u);
  r->report->FreeStyleResources();
  EXPECT_TRUE(Copies(r).empty());
  std::size_t gobs = 0;
  for (RPGob* o = r->report->detail->first; o; o = o->next) ++gobs;
  // The copies' graphic objects went with them; those of the two designed objects remain.
  EXPECT_EQ(gobs, 2u);
  ASSERT_NE(r->detail->firstObject->visible, nullptr);
  EXPECT_EQ(std::u16string(r->detail->firstObject->visible->text), u"1");
  // A second set-up after the removal makes the copies again.
  r->report->SetupRowVisibility();
  EXPECT_EQ(Copies(r).size(), 8u);
}

// A Modify of the label settings makes the copies again for the new cells.
TEST_F(LabelTest, AModifiedLayoutMakesTheCopiesAgain) {
  // The Modify below relies on these services to lay the report out again; the test takes them out
  // at its end.
  rpInstallLiveServices();
  auto c = Labels(u"label.width=100 label.height=50 label.rows=2 label.columns=2");
  RPInstance* r = c->r;
  r->report->SetupRowVisibility();
  ASSERT_EQ(Copies(r).size(), 8u);
  char16_t* error = rpModifyApply(r->report, u"rowpane.label.columns=3");
  EXPECT_EQ(error, nullptr);
  // An error text is allocated from the instance's storage, so it is given back there.
  if (error) kvstg_fee(r->storage, error);
  EXPECT_EQ(r->rowsPerDetail, 6);
  // Six cells times two objects. Had the first eight copies stayed, there would be 20.
  EXPECT_EQ(Copies(r).size(), 12u);
  rpSetEngineServices(nullptr);
}

// The outlines of a page's cells: one per cell in the shape asked for.
TEST_F(LabelTest, OutlinesAreDrawnPerCell) {
  using kvp::gdi::test_support::Canvas;
  // Counts the black pixels in one pixel column, so a vertical outline shows up as a count above
  // 0.
  auto blacks = [](const Canvas& canvas, int x) {
    int n = 0;
    for (int y = 0; y < canvas.height(); ++y) n += canvas.at(x, y) == kvp::gdi::test_support::kBlack;
    return n;
  };
  struct Case {
    const char16_t* label;
    bool secondCell;  // an outline down the second cell's left edge
  } cases[] = {
      {u"units=1 label.width=100 label.height=50 label.rows=2 label.columns=2 label.columns.spacing=10 "
       u"label.shape=rectangle", true},
      {u"units=1 label.width=100 label.height=50 label.rows=2 label.columns=0 label.columns.spacing=10 "
       u"label.shape=rectangle", false},
  };
  for (const Case& k : cases) {
    auto c = Labels(k.label);
    Canvas canvas(300, 300);
    RPPaintContext context;
    context.dc = canvas.dc();
    // No set-up is needed first: drawing takes its geometry from the label settings of the
    // instance.
    c->r->report->DrawSheetShape(0, &context);
    EXPECT_GT(blacks(canvas, 0), 0) << Ascii(k.label);
    // The second cell starts at 100 + 10 = 110, and x = 105 lies in the gap between the cells.
    // With label.columns=0 there is one cell and nothing at 110.
    EXPECT_EQ(blacks(canvas, 110) > 0, k.secondCell) << Ascii(k.label);
    EXPECT_EQ(blacks(canvas, 105), 0) << Ascii(k.label);
  }
}

}  // namespace
