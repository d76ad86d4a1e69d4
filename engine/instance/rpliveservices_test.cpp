// What the data store and the engine utilities learn from a live report
// through the instance layer's services: the width of the report, display
// formats and the fixed forms of an edit mask, the pages across of print
// and preview, autosized group headers as laid out, and blob cells in
// change blobs.
#include "engine/api/rpliveservices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/memory/kvstg.h"
#include "engine/control/rpinkpic.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/rpgroup.h"
#include "engine/data/update/rpitem.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/definition/util/rpunits.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/util/rphittest.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/report_window_fixture.h"
#include "engine/instance/rpeditor.h"
#include "engine/styles/rplabel.h"

namespace {

using window_fixture::ReportWindowTest;
namespace usr = kvp::usr;

class LiveServices : public ReportWindowTest {
 protected:
  static void SetUpTestSuite() {
    ReportWindowTest::SetUpTestSuite();
    rpInstallLabelStyle();
    rpInstallEditors();
    rpInstallControlDataServices();
    rpInstallInstanceServices();
  }
  static void TearDownTestSuite() {
    rpSetInstanceServices(nullptr);
    rpSetDataServices(nullptr);
    ReportWindowTest::TearDownTestSuite();
  }
  std::u16string Take(RPInstance* r, char16_t* text) {
    std::u16string s = text ? text : u"<none>";
    if (text) kvstg_fee(r->storage, text);
    return s;
  }
};

// The bands of a report in pixels, without header, summary and footer.
std::u16string Bands(const std::u16string& rowpane = u"", const std::u16string& detail = u"20") {
  return u"rowpane(units=1 " + rowpane + u")\nheader(height=0)\nsummary(height=0)\nfooter(height=0)\ndetail(height=" +
         detail + u")\n";
}

std::u16string Report(const std::u16string& rowpane, const std::u16string& objects) {
  return Def(Bands(rowpane) + u"table(column=(type=char(10) name=a dbname=\"a\") "
                              u"column=(type=char(10) name=b dbname=\"b\") retrieve=\"select a, b from t\")\n" +
             objects);
}

// The right edge of the visible objects: Init and rpComputeReportWidth agree;
// an invisible object counts as nothing, a line by its farther end.
TEST_F(LiveServices, TheReportWidthIsTheRightEdgeOfItsVisibleObjects) {
  const std::u16string twoColumns =
      u"column(band=detail id=1 x=\"10\" y=\"0\" height=\"20\" width=\"200\" name=a_c)\n"
      u"column(band=detail id=2 x=\"300\" y=\"0\" height=\"20\" width=\"100\" name=b_c)\n";
  // The compile widens the report by every object it places.
  struct Case {
    const char16_t* more;
    std::int32_t compiled, width;
  } cases[] = {
      {u"", 400, 400},
      {u"text(band=detail text=\"x\" x=\"500\" y=\"0\" height=\"20\" width=\"100\" visible=\"0\" name=t_1)\n", 600,
       400},
      {u"line(band=detail x1=\"700\" y1=\"0\" x2=\"20\" y2=\"10\" name=l_1)\n", 700, 700},
  };
  for (const Case& k : cases) {
    RPInstance* r = Open(Report(u"", twoColumns + k.more), 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->reportWidth, k.compiled) << Ascii(k.more);
    r->reportWidth = 0;
    rpComputeReportWidth(r);
    EXPECT_EQ(r->reportWidth, k.width) << Ascii(k.more);
    usr::destroy_window(window_);
  }
}

// Three labels across with an object that fills its cell: three labels and
// the two spaces between them.
TEST_F(LiveServices, ALabelReportIsAsWideAsItsLabelsAcross) {
  const std::u16string label =
      u"processing=2 label.width=200 label.height=20 label.rows=1 label.rows.spacing=0 label.columns=3 "
      u"label.columns.spacing=20 label.topdown=no";
  RPInstance* r = Open(Report(label, u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"200\" name=a_c)\n"),
                       3);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->reportWidth, 3 * 200 + 2 * 20);
}

TEST_F(LiveServices, ColumnFormatsShowTheItems) {
  const std::u16string text = Def(
      Bands() + u"table(column=(type=char(10) name=code dbname=\"code\") column=(type=number name=n dbname=\"n\") "
      u"column=(type=datetime name=d dbname=\"d\") retrieve=\"select code, n, d from t\")\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"60\" format=\"@@-@@\" name=code_c)\n"
      u"column(band=detail id=2 x=\"70\" y=\"0\" height=\"20\" width=\"60\" format=\"0.00\" name=n_c)\n"
      u"column(band=detail id=3 x=\"140\" y=\"0\" height=\"20\" width=\"60\" format=\"yyyy-mm-dd\" name=d_c)\n");
  RPInstance* r = Open(text, 0);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
  const double n = 3.14159;
  SHTime d{};
  shdtBuildTime(&d, 2004, 3, 5, 10, 0, 0, 250000);
  ASSERT_EQ(tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_CHAR, 1, 1, u"abcd"), 0);
  ASSERT_EQ(tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, 1, 2, &n), 0);
  ASSERT_EQ(tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_DATETIME, 1, 3, &d), 0);
  const char16_t* shown[] = {u"ab-cd", u"3.14", u"2004-03-05"};
  for (std::int32_t c = 1; c <= 3; ++c) {
    RPGob* object = r->report->FindGob(r->dataTable->columns[c].object);
    EXPECT_EQ(Take(r, rpGetItemText(r, 0, object)), shown[c - 1]) << c;
    char16_t* formatted = nullptr;
    std::int32_t length = 0;
    ASSERT_EQ(r->report->GetItemFormatted(1, c, &formatted, RP_BUFFER_PRIMARY, 0, 0, &length), 0) << c;
    EXPECT_EQ(Take(r, formatted), shown[c - 1]) << c;
  }
  // Edited in place, a formatted edit column shows its value as it is.
  RPGob* number = r->report->FindGob(r->dataTable->columns[2].object);
  r->dataTable->currentRow = 0;
  r->dataTable->currentColumn = 0;
  for (std::int32_t i = 0; i < r->dataTable->tabObjectCount; ++i)
    if (r->dataTable->tabOrder[i] == number) r->dataTable->currentColumn = static_cast<std::int16_t>(i);
  EXPECT_EQ(Take(r, rpGetCurrentItemText(r)), u"3.14159");
}

// The current editor of an edit-mask column asks for the fixed forms.
TEST_F(LiveServices, AnEditMaskEditorTakesTheFixedForms) {
  const std::u16string text = Def(
      Bands() + u"table(column=(type=datetime name=d dbname=\"d\") retrieve=\"select d from t\")\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"160\" editmask.mask=\"yyyy-mm-dd hh:mm\" "
      u"tabsequence=10 name=d_c)\n");
  RPInstance* r = Open(text, 0);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
  SHTime d{};
  shdtBuildTime(&d, 2004, 3, 5, 10, 0, 0, 250000);
  ASSERT_EQ(tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_DATETIME, 1, 1, &d), 0);
  RPGob* column = r->report->FindGob(r->dataTable->columns[1].object);
  auto* editors = dynamic_cast<RPEditStyleService*>(rpEditorService(r->report));
  ASSERT_NE(editors, nullptr);
  EXPECT_EQ(rpInstanceServices().CurrentEditFlags(r), 0u);
  const std::u16string plain = Take(r, rpGetItemText(r, 0, column));
  EXPECT_NE(plain, u"2004-03-05 10:00:00:250000");
  editors->SetCurrentCell(0, 0, 0, 0, -1, 0);
  ASSERT_GE(editors->currentEntry, 0);
  EXPECT_EQ(rpInstanceServices().CurrentEditFlags(r) & RP_EDIT_STYLE_MASK, RP_EDIT_EDITMASK);
  EXPECT_EQ(Take(r, rpGetItemText(r, 0, column)), u"2004-03-05 10:00:00:250000");
}

// In a grid a point finds the column of the grid column under it, also
// below the column object in its row: the grid's cells fill the rows.
TEST_F(LiveServices, AGridFindsTheColumnOfItsGridCell) {
  const std::u16string objects =
      u"column(band=detail id=1 x=\"2\" y=\"0\" height=\"16\" width=\"60\" tabsequence=10 name=a_c)\n"
      u"column(band=detail id=2 x=\"64\" y=\"0\" height=\"16\" width=\"80\" tabsequence=20 name=b_c)\n";
  struct Case {
    const char16_t* style;
    std::int32_t below;  // the answer for a point below the object
  } cases[] = {{u"processing=1 grid.lines=0", 1}, {u"processing=0", 0}};
  for (const Case& k : cases) {
    RPInstance* r = Open(Report(k.style, objects), 3, kvp::WS_VSCROLL, 300, 200);
    ASSERT_NE(r, nullptr);
    r->dataTable->currentColumn = 0;
    kvp::gdi::Rect row{};
    ASSERT_TRUE(rpGetRowRect(r, &row, 1));
    const std::int32_t x = rpToClientX(r, 64 + 40, 0);
    for (std::int32_t dy : {8, 18}) {
      std::int32_t found = -1, tab = -1;
      const std::int32_t answer = rpRowColFromPoint(r, x, row.top + dy, &found, &tab);
      EXPECT_EQ(answer, dy == 8 ? 1 : k.below) << Ascii(k.style) << " " << dy;
      if (answer != 1) continue;
      EXPECT_EQ(found, 1);
      EXPECT_EQ(r->dataTable->tabOrder[tab]->definition->name, std::u16string(u"b_c"));
    }
    usr::destroy_window(window_);
  }
}

// A report 2,000 pixels wide on pages 800 pixels wide: three pages across
// in print preview and while printing; on the screen one.
TEST_F(LiveServices, PagesAcrossFollowThePageOfPreviewAndPrint) {
  RPInstance* r =
      Open(Report(u"", u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"2000\" name=a_c)\n"), 1);
  ASSERT_NE(r, nullptr);
  std::int32_t width = 0, page = 0, across = 0;
  rpGetReportPixelWidth(r, &width, &page, &across);
  EXPECT_EQ(width, 2000);
  EXPECT_EQ(across, 1 + (2000 - 1) / rpClientWidth(r));
  r->stateFlags |= RP_STATE_PRINT_PREVIEW;
  r->previewPageWidth = 900;
  r->pixelMargin[0] = 60;
  r->pixelMargin[2] = 40;
  rpGetReportPixelWidth(r, &width, &page, &across);
  EXPECT_EQ(page, 800);
  EXPECT_EQ(across, 3);
  // Newspaper columns lay the page out once.
  r->printColumns = 2;
  rpGetReportPixelWidth(r, nullptr, nullptr, &across);
  EXPECT_EQ(across, 1);
  r->printColumns = 0;
  r->stateFlags &= ~RP_STATE_PRINT_PREVIEW;
  // While printing the page is the client less the right margin.
  r->SetPrintingFlag(true);
  rpGetReportPixelWidth(r, nullptr, &page, &across);
  r->SetPrintingFlag(false);
  EXPECT_EQ(page, rpClientWidth(r) - 40);
  EXPECT_EQ(across, (2000 + page - 1) / page);
}

// A group header that sizes itself to a text on three lines is as high as
// the layout measured it, where it is painted and where it is hit.
TEST_F(LiveServices, AnAutosizedGroupHeaderIsAsHighAsItsLayout) {
  const std::u16string text = Report(u"",
      u"group(level=1 header.height=20 trailer.height=0 header.height.autosize=yes by=(1))\n"
      u"text(band=header.1 text=\"alpha beta gamma\" x=\"0\" y=\"0\" height=\"20\" width=\"40\" "
      u"height.autosize=yes name=lines_t font.face=\"Arial\" font.height=\"-10\")\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=a_c)\n");
  RPInstance* r = Open(text, 2, kvp::WS_VSCROLL, 200, 400);
  ASSERT_NE(r, nullptr);
  tblSetItemString(r, 1, 1, u"row 1");  // both rows in one group
  tblBuildGroups(r, 1);
  Relayout(r);
  const RPGroupBreak* b = rpRowGroupBreak(rpRowSlotAt(r, 0));
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->headerHeights, nullptr);
  const std::int32_t laidOut = b->headerHeights[0];
  EXPECT_GE(laidOut, 3 * 12);  // three lines of text
  EXPECT_EQ(rpGroupHeaderHeightForRow(r, r->groups, 0), rpPixelsToUnitsY(r, laidOut));
  EXPECT_EQ(rpGroupHeaderHeightForRow(r, r->groups, 1), rpPixelsToUnitsY(r, laidOut));  // from its group's start
  // The lowest pixel of the header band finds the band.
  RPObjectDef* object = nullptr;
  std::int32_t row = -2;
  RPBandDef* band = nullptr;
  std::int16_t offset = 0;
  const std::int32_t y = rpToClientY(r, b->headerPosition, r->detail) + laidOut - 1;
  rpHitTest(r, 160, y, &object, &row, &band, &offset, 0);
  EXPECT_EQ(band, r->groups->headerBand);
  EXPECT_EQ(row, 0);
}

// The ink an ink picture's control handed back travels in the change blob
// and reaches the same cell of the report that applies it.
TEST_F(LiveServices, ChangedInkTravelsInTheChangeBlob) {
  const std::u16string text = Def(
      Bands(u"", u"40") + u"table(column=(type=long key=yes name=id dbname=\"id\") column=(type=blob name=ink dbname=\"ink\") "
      u"retrieve=\"select id from t\" update=\"t\")\n"
      u"inkpic(band=detail id=2 x=\"0\" y=\"0\" height=\"40\" width=\"100\" table=\"t\" keyclause=\"id = :id\" "
      u"backimage=\"\" name=ink_p)\n");
  Compiled a(text), b(text);
  ASSERT_TRUE(a && b) << Ascii(a.error) << Ascii(b.error);
  ASSERT_EQ(a->report->Init(), 1);
  ASSERT_EQ(b->report->Init(), 1);
  for (RPInstance* r : {a.r, b.r}) {
    ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
    const std::int32_t id = 7;
    ASSERT_EQ(tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_LONG, 1, 1, &id), 0);
  }
  const std::vector<std::uint8_t> ink = {1, 2, 3, 4, 5, 6};
  RPInkPictures& pictures = rpInkPictures();
  ASSERT_EQ(pictures.TakeData(pictures.Item(a.r, 0, 2), ink), 1);

  std::uint8_t* blob = nullptr;
  std::int32_t rows = 0;
  const std::int32_t length = a->report->GetChanges(&blob, nullptr, &rows);
  ASSERT_GT(length, 0);
  // The blob's record: present, the length of the block (its own count and
  // the bytes), the count in machine order, the bytes and a closing 0.
  std::vector<std::uint8_t> record = {0, 0, 0, 0, static_cast<std::uint8_t>(ink.size() + 4)};
  const auto count = static_cast<std::uint32_t>(ink.size());
  std::uint8_t own[4];
  std::memcpy(own, &count, 4);
  record.insert(record.end(), own, own + 4);
  record.insert(record.end(), ink.begin(), ink.end());
  record.push_back(0);
  const std::vector<std::uint8_t> all(blob, blob + length);
  EXPECT_NE(std::search(all.begin(), all.end(), record.begin(), record.end()), all.end());

  EXPECT_EQ(b->report->SetChanges(blob, length, nullptr), 0);
  kvstg_fee(a->storage, blob);
  const RPInkPictureItem* taken = pictures.Find(b.r, 0, 2);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->ink, ink);
  EXPECT_TRUE(taken->modified);
  // Ink that did not change stays out of the blob.
  pictures.ResetModified(a.r);
  blob = nullptr;
  const std::int32_t unchanged = a->report->GetChanges(&blob, nullptr, &rows);
  ASSERT_GT(unchanged, 0);
  const std::vector<std::uint8_t> second(blob, blob + unchanged);
  EXPECT_EQ(std::search(second.begin(), second.end(), ink.begin(), ink.end()), second.end());
  kvstg_fee(a->storage, blob);
  pictures.DestroyAll(a.r);
  pictures.DestroyAll(b.r);
}

}  // namespace
