#include "engine/instance/rpgrid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "base/runtime_env/runtime_env.h"
#include "base/strings/kvstgstr.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/control/rpgridlines.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rptaborder.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rputil.h"
#include "engine/instance/report_window_fixture.h"
#include "engine/instance/rpscroller.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/test_support.h"
#include "platform/user/scroll.h"

namespace {

using namespace window_fixture;

// A grid of three columns under their header texts: emp_id at 2 (60
// wide), emp_name at 64 (80), salary at 146 (70).
std::u16string Grid(const std::u16string& options = u"grid.lines=0 grid.columnmove=yes",
                    const std::u16string& salaryVisible = u"1") {
  return Def(u"table(column=(type=char(20) name=emp_id dbname=\"emp_id\") "
             u"column=(type=char(20) name=emp_name dbname=\"emp_name\") "
             u"column=(type=char(20) name=salary dbname=\"salary\") retrieve=\"select emp_id, emp_name, salary from e\")\n"
             u"rowpane(units=1 processing=1 " + options + u")\nheader(height=20)\ndetail(height=20 color=\"16777215\")\n"
             u"text(band=header x=\"2\" y=\"0\" height=\"16\" width=\"60\" text=\"Id\" name=emp_id_t)\n"
             u"text(band=header x=\"64\" y=\"0\" height=\"16\" width=\"80\" text=\"Name\" name=emp_name_t)\n"
             u"column(band=detail id=1 x=\"2\" y=\"0\" height=\"16\" width=\"60\" tabsequence=30 name=emp_id)\n"
             u"column(band=detail id=2 x=\"64\" y=\"0\" height=\"16\" width=\"80\" tabsequence=20 name=emp_name)\n"
             u"column(band=detail id=3 x=\"146\" y=\"0\" height=\"16\" width=\"70\" tabsequence=10 name=salary "
             u"visible=\"" + salaryVisible + u"\")\n");
}

class GridColumns : public ReportWindowTest {
 protected:
  RPSpreadSheet* Sheet(RPInstance* r) { return dynamic_cast<RPSpreadSheet*>(rpGridService(r->report)); }
  std::u16string Names(RPObjectList* list) {
    std::u16string out;
    for (std::int32_t i = 0; i < list->count; ++i) out += std::u16string(list->ObjectAt(i)->definition->name) + u" ";
    return out;
  }
  std::u16string Selection(RPInstance* r) {
    char16_t* text = static_cast<IRPRowpaneCtrl*>(r->control)->GetSelection();
    std::u16string out = text ? text : u"(none)";
    if (text) kvstg_fee(r->storage, text);
    return out;
  }
  std::u16string SelectedData(RPInstance* r) {
    char16_t* text = static_cast<IRPRowpaneCtrl*>(r->control)->GetSelectedData();
    std::u16string out = text ? text : u"(none)";
    if (text) kvstg_fee(r->storage, text);
    return out;
  }
  void Mouse(std::uint32_t message, std::int32_t x, std::int32_t y, kvp::WPARAM keys = 0) {
    usr::send_message(window_, message, keys, static_cast<kvp::LPARAM>((y << 16) | (x & 0xFFFF)));
  }
  std::int32_t Width(RPObjectList* list, std::int32_t i) { return list->ElementWidth(i); }
  std::int32_t Left(RPObjectList* list, std::int32_t i) { return list->ElementLeft(i); }
};

// ---------------------------------------------------------------- the column list

TEST_F(GridColumns, TheListIsLaidOutInXOrderAndRenumbersTheTabOrder) {
  RPInstance* r = Open(Grid(), 6);
  ASSERT_TRUE(r);
  RPObjectList* list = rpObjectList(r);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 3);
  EXPECT_EQ(Names(list), u"emp_id emp_name salary ");
  EXPECT_EQ(list->walked, 3);
  // The header texts stand in their columns.
  ASSERT_EQ(list->SubListCount(0), 2);
  EXPECT_EQ(std::u16string(list->FirstOf(0)->definition->name), u"emp_id_t");
  // Side by side from 2 with a gap of 2; the tab order follows.
  EXPECT_EQ(Left(list, 1), 2 + 60 + 2);
  EXPECT_EQ(Left(list, 2), 2 + 60 + 2 + 80 + 2);
  RPInstanceServices& s = rpInstanceServices();
  EXPECT_EQ(s.TabSequence(list->ObjectAt(0)), 10);
  EXPECT_EQ(s.TabSequence(list->ObjectAt(1)), 20);
  EXPECT_EQ(s.TabSequence(list->ObjectAt(2)), 30);
  EXPECT_EQ(r->dataTable->tabOrder[0], list->ObjectAt(0));

  // A trailing column with the constant visible 0 is not walked; one in the
  // middle is.
  RPGob* objects[3] = {list->ObjectAt(0), list->ObjectAt(1), list->ObjectAt(2)};
  RPAttrValue* visible = objects[2]->definition->visible;
  ASSERT_NE(visible, nullptr);
  const std::int32_t kept = visible->constant.integer;
  visible->constant.integer = visible->current.integer = 0;
  list->TrimWalkedCount();
  EXPECT_EQ(list->walked, 2);
  RPGob* middle[3] = {objects[0], objects[2], objects[1]};
  list->Init(middle, 3);
  list->TrimWalkedCount();
  EXPECT_EQ(list->walked, 3);
  visible->constant.integer = visible->current.integer = kept;
  list->Init(objects, 3);
  list->BuildSubLists(nullptr, false);

  // Moving the first column before the second is refused; before the third
  // it moves.
  list->current = 0;
  list->target = 1;
  EXPECT_EQ(list->MoveCurrentToTarget(), 0);
  list->target = 2;
  EXPECT_EQ(list->MoveCurrentToTarget(), 1);
  EXPECT_EQ(Names(list), u"emp_name emp_id salary ");
  EXPECT_EQ(Left(list, 0), 2);
  EXPECT_EQ(s.TabSequence(list->ObjectAt(0)), 10);
}

TEST_F(GridColumns, AModifyOfPositionsOrVisibilityTakesTheListAlong) {
  RPInstance* r = Open(Grid(), 2);
  ASSERT_TRUE(r);
  RPObjectList* list = rpObjectList(r);
  char16_t* error = rpModifyApply(r->report, u"emp_id.x=500");
  EXPECT_EQ(error, nullptr) << Ascii(error ? error : u"");
  list = rpObjectList(r);
  EXPECT_EQ(Names(list), u"emp_name salary emp_id ");
  EXPECT_EQ(Left(list, 0), 2);
  // A column made hidden goes to the end and is not walked.
  error = rpModifyApply(r->report, u"emp_name.visible=0");
  EXPECT_EQ(error, nullptr) << Ascii(error ? error : u"");
  list = rpObjectList(r);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Names(list), u"salary emp_id emp_name ");
  EXPECT_EQ(list->walked, 2);
  // A width goes through the layout: the next column follows.
  error = rpModifyApply(r->report, u"salary.width=100");
  EXPECT_EQ(error, nullptr) << Ascii(error ? error : u"");
  list = rpObjectList(r);
  EXPECT_EQ(Left(list, 1), 2 + 100 + 2);
  // A destroyed header text leaves its column's objects, also when the
  // list is built again from the old one.
  std::int32_t id = 0;
  while (id < list->count && std::u16string(list->ObjectAt(id)->definition->name) != u"emp_id") ++id;
  ASSERT_LT(id, list->count);
  const std::int32_t before = list->SubListCount(id);
  list->current = list->target = 0;
  error = rpModifyApply(r->report, u"destroy emp_id_t");
  EXPECT_EQ(error, nullptr) << Ascii(error ? error : u"");
  list = rpObjectList(r);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->SubListCount(id), before - 1);
  for (RPGob* o = list->FirstOf(id); o; o = list->NextOf(id))
    EXPECT_NE(std::u16string(o->definition->name ? o->definition->name : u""), u"emp_id_t");
}

TEST_F(GridColumns, AnXWithAnExpressionKeepsItsExpressionAfterALayout) {
  RPInstance* r = Open(Grid(), 2);
  ASSERT_TRUE(r);
  RPObjectList* list = rpObjectList(r);
  RPAttrValue** x = rpObjectXPlace(list->ObjectAt(2)->definition);
  ASSERT_TRUE(x && *x);
  const std::u16string text = u"146\t146 + 0";
  (*x)->text = kvstg_strdup(r->storage, text.c_str(), r->pool);
  list->Layout(false);
  const std::u16string after((*x)->text);
  EXPECT_EQ(after, u"146\t146 + 0");
  rpSetObjectPixels(r, x, 150);
  EXPECT_EQ(std::u16string((*x)->text), u"150\t146 + 0");
  EXPECT_EQ((*x)->constant.integer, 150);
}

// ---------------------------------------------------------------- the header mouse

TEST_F(GridColumns, HeaderBordersResizeCellsMoveAndHiddenColumnsReopen) {
  RPInstance* r = Open(Grid(), 3);
  ASSERT_TRUE(r);
  RPSpreadSheet* sheet = Sheet(r);
  RPObjectList* list = rpObjectList(r);
  ASSERT_TRUE(sheet && list);
  const std::int32_t cx = gdi::get_system_metrics(kvp::SM_CXFRAME);
  const std::int32_t border = rpToClientX(r, Left(list, 0) + Width(list, 0), 0);
  // The resize zone is cx pixels right of a border; inside the cell near
  // its border a press moves the column when moving is permitted.
  struct Case {
    std::int32_t x;
    std::intptr_t cursor;
    std::int16_t current, mode;
  } cases[] = {{border, RP_GRID_RESIZE_CURSOR, 0, 0},
               {border + cx, RP_GRID_RESIZE_CURSOR, 0, 0},
               {border - 1, 0, 0, 1},
               {border + cx + 1, 0, 1, 1},
               {border - cx - 10, 0, 0, 1}};
  for (const Case& k : cases) {
    EXPECT_EQ(sheet->CursorAt(k.x, 5), k.cursor) << k.x;
    EXPECT_EQ(list->current, k.current) << k.x;
    EXPECT_EQ(list->mode, k.mode) << k.x;
  }
  EXPECT_EQ(sheet->CursorAt(border, 25), 0);  // below the header
  EXPECT_EQ(list->current, -1);

  // A drag of the second column's border past its left edge hides it; the
  // third column follows it left.
  const std::int32_t second = rpToClientX(r, Left(list, 1) + Width(list, 1), 0);
  const std::int32_t thirdBefore = Left(list, 2);
  codes.clear();
  Mouse(kvp::WM_MOUSEMOVE, second + 1, 5);
  Mouse(kvp::WM_LBUTTONDOWN, second + 1, 5);
  EXPECT_EQ(list->tracking, 1);
  Mouse(kvp::WM_MOUSEMOVE, 30, 5);
  Mouse(kvp::WM_LBUTTONUP, 30, 5);
  EXPECT_EQ(list->tracking, 0);
  EXPECT_EQ(Width(list, 1), 0);
  EXPECT_EQ(Left(list, 2), thirdBefore - 80);
  EXPECT_EQ(codes, (std::vector<std::int32_t>{2357, 2358}));
  // Reopened from the right half of its left neighbour's border.
  EXPECT_EQ(sheet->CursorAt(border + 1, 5), RP_GRID_RESIZE_CURSOR);
  EXPECT_EQ(list->current, 1);
  EXPECT_EQ(sheet->CursorAt(border - 1, 5), 0);
  EXPECT_EQ(list->current, 0);
  Mouse(kvp::WM_MOUSEMOVE, border + 1, 5);
  Mouse(kvp::WM_LBUTTONDOWN, border + 1, 5);
  Mouse(kvp::WM_LBUTTONUP, border + 42, 5);
  EXPECT_EQ(Width(list, 1), 40);
  EXPECT_EQ(Left(list, 2), thirdBefore - 40);
}

TEST_F(GridColumns, AResizeMovesTheNestedReportsOverTheColumnAndShiftsTheRest) {
  // Nested reports over emp_name (64..144), over salary and far right.
  RPInstance* r = Open(Grid() + u"summary(height=20)\n"
                                u"report(band=summary dataobject=\"c\" x=\"100\" y=\"0\" height=\"16\" width=\"30\" name=n1)\n"
                                u"report(band=summary dataobject=\"c\" x=\"180\" y=\"0\" height=\"16\" width=\"20\" name=n2)\n"
                                u"report(band=summary dataobject=\"c\" x=\"400\" y=\"0\" height=\"16\" width=\"20\" name=n3)\n",
                       2);
  ASSERT_TRUE(r);
  RPObjectList* list = rpObjectList(r);
  ASSERT_TRUE(list);
  auto x_of = [&](const char16_t* name) {
    RPGob* o = r->report->FindObjectByName(name);
    return o ? rpAttrPixels(r, *rpObjectXPlace(o->definition)) : -1;
  };
  auto width_of = [&](const char16_t* name) {
    RPGob* o = r->report->FindObjectByName(name);
    return o ? rpAttrPixels(r, *rpObjectWidthPlace(o->definition)) : -1;
  };
  const std::int32_t n1 = x_of(u"n1"), n2 = x_of(u"n2"), n3 = x_of(u"n3");
  const std::int32_t border = rpToClientX(r, Left(list, 1) + Width(list, 1), 0);
  Mouse(kvp::WM_MOUSEMOVE, border + 1, 5);
  Mouse(kvp::WM_LBUTTONDOWN, border + 1, 5);
  Mouse(kvp::WM_LBUTTONUP, border + 20, 5);
  ASSERT_EQ(Width(list, 1), 100);
  EXPECT_EQ(x_of(u"n1"), n1 + 20);
  EXPECT_EQ(width_of(u"n1"), 30);
  EXPECT_EQ(x_of(u"n2"), n2 + 20);  // once, with its column
  EXPECT_EQ(x_of(u"n3"), n3);
}

TEST_F(GridColumns, NarrowingAColumnThatSizesItsHeightLaysTheRowsOutAgain) {
  std::u16string text = Grid();
  auto replace = [&](const std::u16string& from, const std::u16string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::u16string::npos);
    text.replace(at, from.size(), to);
  };
  replace(u"detail(height=20 ", u"detail(height=20 height.autosize=yes ");
  replace(u"tabsequence=30 name=emp_id)", u"tabsequence=30 height.autosize=yes name=emp_id)");
  RPInstance* r = Open(text, 3);
  ASSERT_TRUE(r);
  RPObjectList* list = rpObjectList(r);
  ASSERT_TRUE(list);
  const std::int32_t before = rpRowSlotAt(r, 0)->height;
  const std::int32_t border = rpToClientX(r, Left(list, 0) + Width(list, 0), 0);
  Mouse(kvp::WM_MOUSEMOVE, border + 1, 5);
  Mouse(kvp::WM_LBUTTONDOWN, border + 1, 5);
  Mouse(kvp::WM_LBUTTONUP, border - 45, 5);
  ASSERT_EQ(Width(list, 0), 15);
  // "row 1" no longer fits on one line of the narrow column.
  EXPECT_GT(rpRowSlotAt(r, 0)->height, before);
  EXPECT_EQ(rpRowSlotAt(r, 1)->top, rpRowSlotAt(r, 0)->top + rpRowSlotAt(r, 0)->height);
}

TEST_F(GridColumns, TheReportsGridForwardersReachTheGrid) {
  RPInstance* r = Open(Grid(), 3);
  ASSERT_TRUE(r);
  RPRowpane* report = r->report;
  RPObjectList* list = rpObjectList(r);
  ASSERT_TRUE(list);
  const std::int32_t border = rpToClientX(r, Left(list, 0) + Width(list, 0), 0);
  EXPECT_EQ(report->SpreadSheetCursorAt(border, 5), RP_GRID_RESIZE_CURSOR);
  Rect row{};
  ASSERT_TRUE(rpGetRowRect(r, &row, 1));
  const std::int32_t nameX = rpToClientX(r, Left(list, 1), 0) + 10;
  ASSERT_GT(r->dataTable->tabObjectCount, 0);
  r->dataTable->currentColumn = 0;  // a current cell in the tab order
  EXPECT_EQ(report->SpreadSheetColumnAt(nameX, row.top + 8), 2);
  EXPECT_EQ(report->SpreadSheetColumnAt(nameX, 5), 0);  // the header
  EXPECT_EQ(report->SpreadSheetGridRight(0),
            std::min(rpToClientX(r, Left(list, 2) + Width(list, 2), 0), rpClientWidth(r)));
  std::vector<RPGob*> columns;
  EXPECT_EQ(report->SpreadSheetColumnsInRect(Rect{nameX, row.top + 2, nameX + 5, row.top + 6}, &columns, 1, 1), 1);
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_EQ(columns[0], list->ObjectAt(1));
  EXPECT_EQ(report->SpreadSheetColumnVisibility(list->ObjectAt(1)->definition), 0);
  // The grid is painted by the grid-lines painter, and fails without one.
  {
    gdi::test_support::Canvas canvas(300, 200);
    RPPaintContext c;
    c.dc = canvas.dc();
    EXPECT_EQ(report->SpreadSheetPaint(&c), 1);
    Rect first{};
    ASSERT_TRUE(rpGetRowRect(r, &first, 0));
    EXPECT_NE(canvas.at(30, first.bottom - 1), 0xFFFFFFu);
    RPSpreadSheetPainter installed = rpSetSpreadSheetPainter(nullptr);
    EXPECT_EQ(report->SpreadSheetPaint(&c), -1);
    rpSetSpreadSheetPainter(installed);
  }
  // A header drag through the report: press, track, release.
  EXPECT_EQ(report->SpreadSheetPress(border + 1, 5), 1);
  report->SpreadSheetClick(border + 10, 0);
  report->SpreadSheetRelease(border + 10);
  EXPECT_EQ(list->tracking, 0);
  EXPECT_EQ(Width(list, 0), 70);
  // A report without a grid answers 0 throughout.
  RPInstance* plain = Open(Def(u"table(column=(type=char(20) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
                               u"rowpane(units=1)\ndetail(height=20)\n"
                               u"column(band=detail id=1 x=\"2\" y=\"0\" height=\"16\" width=\"60\" tabsequence=10 name=a)\n"),
                           2);
  ASSERT_TRUE(plain);
  RPRowpane* other = plain->report;
  EXPECT_EQ(other->SpreadSheetCursorAt(60, 5), 0);
  EXPECT_EQ(other->SpreadSheetColumnAt(10, 10), 0);
  EXPECT_EQ(other->SpreadSheetGridRight(0), 0);
  EXPECT_EQ(other->SpreadSheetPress(60, 5), 0);
  RPPaintContext c;
  EXPECT_EQ(other->SpreadSheetPaint(&c), 0);
}

TEST_F(GridColumns, LinesModesDecideWhetherTheHeaderDrags) {
  struct Case {
    const char16_t* options;
    bool preview;
    bool active;
  } cases[] = {{u"grid.lines=1", false, false},
               {u"grid.lines=2", false, true},
               {u"grid.lines=2", true, false},
               {u"grid.lines=3", false, false},
               {u"grid.lines=3", true, true}};
  for (const Case& k : cases) {
    RPInstance* r = Open(Grid(k.options), 2);
    ASSERT_TRUE(r);
    if (k.preview) r->stateFlags |= RP_STATE_PRINT_PREVIEW;
    RPObjectList* list = rpObjectList(r);
    const std::int32_t border = rpToClientX(r, Left(list, 0) + Width(list, 0), 0);
    EXPECT_EQ(Sheet(r)->CursorAt(border + 1, 5), k.active ? RP_GRID_RESIZE_CURSOR : 0) << Ascii(k.options);
    Mouse(kvp::WM_LBUTTONDOWN, border + 1, 5);
    EXPECT_EQ(list->tracking, k.active ? 1 : 0) << Ascii(k.options);
    Mouse(kvp::WM_LBUTTONUP, border + 1, 5);
    r->stateFlags &= ~RP_STATE_PRINT_PREVIEW;
  }
}

TEST_F(GridColumns, AHeaderPressSelectsTheColumnShiftExtendsCtrlAdds) {
  RPInstance* empty = Open(Grid(), 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(Sheet(empty)->ColumnSelectionText(1, false, false), u"1/0/emp_name");

  RPInstance* r = Open(Grid(), 4);
  ASSERT_TRUE(r);
  RPSpreadSheet* sheet = Sheet(r);
  RPObjectList* list = rpObjectList(r);
  // A press inside the name column's header cell selects it.
  const std::int32_t inside = rpToClientX(r, Left(list, 1) + 20, 0);
  Mouse(kvp::WM_MOUSEMOVE, inside, 5);
  Mouse(kvp::WM_LBUTTONDOWN, inside, 5);
  Mouse(kvp::WM_LBUTTONUP, inside, 5);
  EXPECT_EQ(Selection(r), u"1/4/emp_name");
  EXPECT_EQ(sheet->ColumnSelectionText(2, true, false), u"1/4/emp_name;1/4/salary");
  EXPECT_EQ(sheet->ColumnSelectionText(0, false, true), u"1/4/emp_name;1/4/emp_id/emp_id/emp_name");
  static_cast<IRPRowpaneCtrl*>(r->control)->SetSelection(sheet->ColumnSelectionText(0, false, true).c_str());
  EXPECT_EQ(Selection(r), u"1/4/emp_id/emp_name");
}

TEST_F(GridColumns, LineRightStopsAtTheLastColumnsRightEnd) {
  RPInstance* r = Open(Grid(), 3, kvp::WS_VSCROLL | kvp::WS_HSCROLL, 120, 200);
  ASSERT_TRUE(r);
  RPObjectList* list = rpObjectList(r);
  const std::int32_t end = Left(list, 2) + Width(list, 2);
  // Only as far as the last column's right end.
  for (int i = 0; i < 40; ++i) usr::send_message(window_, kvp::WM_HSCROLL, kvp::SB_LINERIGHT, 0);
  EXPECT_LE(r->view.scrollX, end + 2 - r->scroll.visibleWidth[0]);
  EXPECT_GE(r->view.scrollX + r->scroll.visibleWidth[0], end);
}

TEST_F(GridColumns, ANestedGridOfNoWidthIsOneStrip) {
  RPInstance* r = Open(Grid(), 1);
  ASSERT_TRUE(r);
  // A data store or a window of no size has a client width of 0.
  usr::move_window(window_, 0, 0, 0, 0, false);
  EXPECT_GT(Sheet(r)->LayoutNestedGrid(r, 37), 0);
  RPObjectList* list = rpObjectList(r);
  EXPECT_EQ(Left(list, 0), 2);
  EXPECT_EQ(Left(list, 1), 2 + Width(list, 0) + 2);
}

// ---------------------------------------------------------------- cell selection

TEST_F(GridColumns, SelectionTextsRoundTripAndGiveTheSelectedData) {
  RPInstance* r = Open(Grid(), 8);
  ASSERT_TRUE(r);
  auto* control = static_cast<IRPRowpaneCtrl*>(r->control);
  ASSERT_EQ(control->SetSelection(u"2/4/emp_id/emp_name;7/7/salary"), 1);
  EXPECT_EQ(Selection(r), u"2/4/emp_id/emp_name;7/7/salary");
  EXPECT_EQ(SelectedData(r), u"row 2\tb\r\nrow 3\tb\r\nrow 4\tb\r\n");
  // Bad texts leave the selection as it was.
  for (const char16_t* bad : {u"9/9/salary", u"2/4/nothing", u"2/4", u"2/x/salary", u"2/4/salary;", u"0/1/salary"}) {
    const std::int32_t taken = control->SetSelection(bad);
    if (std::u16string(bad) == u"2/4/salary;") {
      EXPECT_EQ(taken, 1);  // a trailing ";" ends the text
      control->SetSelection(u"2/4/emp_id/emp_name;7/7/salary");
      continue;
    }
    EXPECT_EQ(taken, 0) << Ascii(bad);
    EXPECT_EQ(Selection(r), u"2/4/emp_id/emp_name;7/7/salary") << Ascii(bad);
  }
  // Names come back in x order; ranges over the same rows merge.
  ASSERT_EQ(control->SetSelection(u"3/3/salary;3/3/emp_id"), 1);
  EXPECT_EQ(Selection(r), u"3/3/emp_id/salary");
  // Selected cells paint white on black.
  ASSERT_EQ(control->SetSelection(u"2/2/emp_id"), 1);
  gdi::test_support::Canvas canvas(300, 200);
  EXPECT_EQ(rpPaintDC(window_, canvas.dc(), nullptr), 1);
  RPObjectList* list = rpObjectList(r);
  const std::int32_t x = rpToClientX(r, list->ElementLeft(0) + list->ElementWidth(0) - 3, 0);
  Rect second{}, first{};
  rpGetRowRect(r, &second, 1);
  rpGetRowRect(r, &first, 0);
  EXPECT_EQ(canvas.at(x, second.top + 8), 0x000000u);
  EXPECT_EQ(canvas.at(x, first.top + 8), 0xFFFFFFu);
  ASSERT_EQ(control->SetSelection(u""), 1);
  EXPECT_EQ(Selection(r), u"");
}

TEST_F(GridColumns, TheSelectionIsReadAndSetThroughTheReportAttributes) {
  RPInstance* r = Open(Grid(), 8);
  ASSERT_TRUE(r);
  tblSetItemString(r, 6, 3, u"700");
  auto describe = [&](RPInstance* x, const char16_t* item) {
    char16_t* answer = rpDescribeRequest(x->report, item);
    std::u16string out = answer ? answer : u"(none)";
    if (answer) kvstg_fee(x->storage, answer);
    return out;
  };
  auto modify = [&](RPInstance* x, const char16_t* request) {
    char16_t* error = rpModifyApply(x->report, request);
    std::u16string out = error ? error : u"";
    if (error) kvstg_fee(x->storage, error);
    return out;
  };
  EXPECT_EQ(modify(r, u"rowpane.selected=\"2/4/emp_id/emp_name;7/7/salary\""), u"");
  EXPECT_EQ(describe(r, u"rowpane.selected"), u"2/4/emp_id/emp_name;7/7/salary");
  EXPECT_EQ(describe(r, u"rowpane.selected.data"), u"row 2\tb\r\nrow 3\tb\r\nrow 4\tb\r\n700");
  // A text the control refuses fails the Modify and keeps the selection.
  for (const char16_t* bad : {u"rowpane.selected=\"9/9/salary\"", u"rowpane.selected=\"2/4/nothing\""}) {
    EXPECT_NE(modify(r, bad), u"") << Ascii(bad);
    EXPECT_EQ(describe(r, u"rowpane.selected"), u"2/4/emp_id/emp_name;7/7/salary") << Ascii(bad);
  }
  // Together with other items; an empty text clears the selection.
  EXPECT_EQ(describe(r, u"rowpane.selected rowpane.name"), u"2/4/emp_id/emp_name;7/7/salary\nrowpane");
  EXPECT_EQ(modify(r, u"rowpane.selected=\"\""), u"");
  EXPECT_EQ(describe(r, u"rowpane.selected"), u"");
  EXPECT_EQ(describe(r, u"rowpane.selected.data"), u"");

  // A data store has no control object: no selection to describe, and a
  // selection it could not keep is refused.
  Compiled compiled(Grid());
  ASSERT_TRUE(compiled) << Ascii(compiled.error);
  RPInstance* store = compiled.r;
  for (int i = 0; i < 8; ++i) tblInsertRow(store, 0, RP_BUFFER_PRIMARY, 0);
  EXPECT_EQ(describe(store, u"rowpane.selected"), u"");
  EXPECT_EQ(describe(store, u"rowpane.selected.data"), u"");
  if (KV_RT_GetEnvironment() != 65538) { EXPECT_NE(modify(store, u"rowpane.selected=\"2/2/emp_id\""), u""); }
}

TEST_F(GridColumns, TheMouseSelectsCellsCtrlAddsAndEqualRangesMergeOnRelease) {
  RPInstance* r = Open(Grid(u"grid.lines=1 selected.mouse=yes"), 8);
  ASSERT_TRUE(r);
  r->stateFlags |= RP_STATE_SELECTED_MOUSE;
  RPObjectList* list = rpObjectList(r);
  auto cell_x = [&](std::int32_t i) { return rpToClientX(r, Left(list, i) + 5, 0); };
  auto row_y = [&](std::int32_t row) { return 20 + row * 20 + 5; };
  Mouse(kvp::WM_LBUTTONDOWN, cell_x(0), row_y(1));
  Mouse(kvp::WM_MOUSEMOVE, cell_x(1), row_y(2));
  Mouse(kvp::WM_LBUTTONUP, cell_x(1), row_y(2));
  EXPECT_EQ(Selection(r), u"2/3/emp_id/emp_name");
  // Ctrl adds a range over the same rows: merged when the button is up.
  Mouse(kvp::WM_LBUTTONDOWN, cell_x(2), row_y(1), 0x8);
  Mouse(kvp::WM_MOUSEMOVE, cell_x(2), row_y(2), 0x8);
  Mouse(kvp::WM_LBUTTONUP, cell_x(2), row_y(2), 0x8);
  EXPECT_EQ(Selection(r), u"2/3/emp_id/emp_name/salary");
  // Shift extends the last range; a plain press starts over.
  Mouse(kvp::WM_LBUTTONDOWN, cell_x(2), row_y(4), 0x4);
  Mouse(kvp::WM_LBUTTONUP, cell_x(2), row_y(4), 0x4);
  EXPECT_EQ(Selection(r), u"2/5/emp_id/emp_name/salary");
  Mouse(kvp::WM_LBUTTONDOWN, cell_x(1), row_y(0));
  Mouse(kvp::WM_LBUTTONUP, cell_x(1), row_y(0));
  EXPECT_EQ(Selection(r), u"1/1/emp_name");
  r->stateFlags &= ~RP_STATE_SELECTED_MOUSE;
}

// ---------------------------------------------------------------- grid lines

class GridLines : public GridColumns {
 protected:
  // The grid over a white canvas (the update region: all, or the rectangle).
  void Paint(RPInstance* r, gdi::test_support::Canvas& canvas, const Rect* update = nullptr,
             bool patternRects = false) {
    RPPaintContext c;
    c.dc = canvas.dc();
    c.patternRects = patternRects;
    if (update) c.paintClip = gdi::create_rect_rgn_indirect(update);
    EXPECT_EQ(rpPaintGridLines(r->report, &c), 1);
    if (c.paintClip) gdi::delete_object(c.paintClip);
  }
  // The row bottoms and column borders of the first rows (client pixels).
  std::int32_t RowLine(RPInstance* r, std::int32_t row) {
    Rect rect{};
    rpGetRowRect(r, &rect, row);
    return rect.bottom - 1;
  }
  std::int32_t ColumnLine(RPInstance* r, std::int32_t i) {
    RPObjectList* list = rpObjectList(r);
    return rpToClientX(r, list->ElementLeft(i), 0) + list->ElementWidth(i);
  }
};

TEST_F(GridLines, ModesColoursAndTheUpdateRegionDecideWhichLinesAreDrawn) {
  const std::uint32_t face = gdi::get_sys_color(kvp::COLOR_BTNFACE);
  const std::uint32_t shadow = gdi::get_sys_color(kvp::COLOR_BTNSHADOW);
  const std::uint32_t white = 0xFFFFFF;
  struct Case {
    const char16_t* options;
    bool printing;
    std::uint32_t background;  // of the detail band
    std::uint32_t line;        // at a row bottom; white: none
  } cases[] = {{u"grid.lines=0", false, face, shadow}, {u"grid.lines=0", false, white, face},
               {u"grid.lines=0", true, face, 0},       {u"grid.lines=1", false, face, white},
               {u"grid.lines=3", false, face, white},  {u"grid.lines=3", true, face, 0},
               {u"grid.lines=2", true, face, white}};
  for (const Case& k : cases) {
    RPInstance* r = Open(Grid(k.options), 5);
    ASSERT_TRUE(r);
    r->detail->backgroundValues[1]->constant.integer = static_cast<std::int32_t>(k.background);
    r->detail->backgroundValues[1]->current.integer = static_cast<std::int32_t>(k.background);
    if (k.printing) r->stateFlags |= RP_STATE_PRINTING;
    gdi::test_support::Canvas canvas(300, 200);
    Paint(r, canvas);
    EXPECT_EQ(canvas.at(30, RowLine(r, 0)), k.line) << Ascii(k.options) << k.printing;
    EXPECT_EQ(canvas.at(ColumnLine(r, 0), 30), k.line) << Ascii(k.options) << k.printing;
    EXPECT_EQ(canvas.at(30, RowLine(r, 0) - 3), white);
    // On paper the grid is closed at the top and on the left; on the
    // screen it is open.
    const std::int32_t left = rpToClientX(r, 0, 0);
    EXPECT_EQ(canvas.at(30, 0), k.printing ? k.line : white) << Ascii(k.options) << k.printing;
    EXPECT_EQ(canvas.at(left, 30), k.printing ? k.line : white) << Ascii(k.options) << k.printing;
    r->stateFlags &= ~RP_STATE_PRINTING;
  }
}

// On paper the lines go to the printer's rectangle escape when the job
// found one; a device without the escape (here a memory canvas) gets none.
TEST_F(GridLines, OnPaperTheLinesGoByThePrintersRectangleEscapeWhenItHasOne) {
  RPInstance* r = Open(Grid(u"grid.lines=0"), 5);
  ASSERT_TRUE(r);
  r->stateFlags |= RP_STATE_PRINTING;
  for (bool escape : {false, true}) {
    gdi::test_support::Canvas canvas(300, 200);
    Paint(r, canvas, nullptr, escape);
    EXPECT_EQ(canvas.at(30, RowLine(r, 0)) == 0xFFFFFFu, escape) << escape;
  }
  r->stateFlags &= ~RP_STATE_PRINTING;
}

TEST_F(GridLines, OnlyLinesMeetingTheUpdateRegionAndNoneForAHiddenColumn) {
  RPInstance* r = Open(Grid(), 6);
  ASSERT_TRUE(r);
  r->detail->backgroundValues[1]->constant.integer = r->detail->backgroundValues[1]->current.integer = 0xFFFFFF;
  const std::uint32_t face = gdi::get_sys_color(kvp::COLOR_BTNFACE);
  // An update region over the third row only.
  const Rect third{0, RowLine(r, 2) - 5, 300, RowLine(r, 2) + 1};
  {
    gdi::test_support::Canvas canvas(300, 200);
    Paint(r, canvas, &third);
    EXPECT_EQ(canvas.at(30, RowLine(r, 2)), face);
    EXPECT_EQ(canvas.at(30, RowLine(r, 0)), 0xFFFFFFu);
    EXPECT_EQ(canvas.at(30, RowLine(r, 4)), 0xFFFFFFu);
  }
  {
    r->optionFlags |= RP_OPTION_PAINT_ALL_LINES;
    gdi::test_support::Canvas canvas(300, 200);
    Paint(r, canvas, &third);
    EXPECT_EQ(canvas.at(30, RowLine(r, 0)), face);
    EXPECT_EQ(canvas.at(30, RowLine(r, 4)), face);
    r->optionFlags &= ~RP_OPTION_PAINT_ALL_LINES;
  }
  // A column of width 0 has no line at its border.
  RPObjectList* list = rpObjectList(r);
  const std::int32_t hiddenBorder = ColumnLine(r, 1);
  rpSetObjectPixels(r, rpObjectWidthPlace(list->ObjectAt(1)->definition), 0);
  rpSetObjectPixels(r, rpObjectXPlace(list->ObjectAt(1)->definition), hiddenBorder - 1);
  gdi::test_support::Canvas canvas(300, 200);
  Paint(r, canvas);
  EXPECT_EQ(canvas.at(hiddenBorder - 1, RowLine(r, 0) - 5), 0xFFFFFFu);
  EXPECT_EQ(canvas.at(ColumnLine(r, 0), RowLine(r, 0) - 5), face);
}

TEST_F(GridLines, RowsAcrossGetOneLinePerRowBand) {
  RPInstance* r = Open(Grid(), 6);
  ASSERT_TRUE(r);
  r->detail->backgroundValues[1]->constant.integer = r->detail->backgroundValues[1]->current.integer = 0xFFFFFF;
  const std::uint32_t face = gdi::get_sys_color(kvp::COLOR_BTNFACE);
  auto lines = [&](std::int32_t across) {
    r->rowsPerDetail = across;
    Relayout(r);
    gdi::test_support::Canvas canvas(300, 300);
    Paint(r, canvas);
    int n = 0;
    for (int y = 21; y < 300; ++y) n += canvas.at(30, y) == face;
    return n;
  };
  EXPECT_EQ(lines(1), 6);
  EXPECT_EQ(lines(3), 2);  // two row bands of three rows
  r->rowsPerDetail = 1;
}

TEST_F(GridLines, GroupBandsTheSummaryAndHeaderBandsGetTheirLines) {
  RPInstance* r = Open(Grid() + u"summary(height=20)\ngroup(level=1 by=(2) header.height=20 trailer.height=20)\n", 3,
                       kvp::WS_VSCROLL, 300, 400);
  ASSERT_TRUE(r);
  ASSERT_NE(r->report->firstGroup, nullptr);
  // One group over the three rows (their emp_name is the same).
  tblBuildGroups(r, 0);
  Relayout(r);
  const std::uint32_t face = gdi::get_sys_color(kvp::COLOR_BTNFACE);
  gdi::test_support::Canvas canvas(300, 400);
  ASSERT_EQ(rpPaintDC(window_, canvas.dc(), nullptr), 1);
  Rect first{}, last{};
  ASSERT_TRUE(rpGetRowRect(r, &first, 0));
  ASSERT_TRUE(rpGetRowRect(r, &last, 2));
  const std::int32_t header = r->report->SumBandHeights();
  ASSERT_GE(first.top, header + 19);  // under the group's header
  // Under the header, the group header, every row, the trailer and the
  // summary; nothing between them.
  for (std::int32_t y : {header - 1, first.top - 1, first.bottom - 1, last.bottom - 1, last.bottom + 19,
                         last.bottom + 39})
    EXPECT_EQ(canvas.at(200, y), face) << y;
  for (std::int32_t y : {first.top - 5, last.bottom + 10, last.bottom + 30}) EXPECT_EQ(canvas.at(200, y), 0xFFFFFFu) << y;
  // The last column's border runs down to the summary's bottom.
  EXPECT_EQ(canvas.at(ColumnLine(r, 2), last.bottom + 35), face);
}

TEST_F(GridLines, AHeadingOverSeveralColumnsKeepsItsBandWhole) {
  // The second header band holds one heading over the first two columns
  // (the same text in each) and another over the third.
  RPInstance* r = Open(Grid() + u"header[2](height=20)\n"
                                u"text(band=header[2] x=\"2\" y=\"0\" height=\"16\" width=\"60\" text=\"Person\" name=p1)\n"
                                u"text(band=header[2] x=\"64\" y=\"0\" height=\"16\" width=\"80\" text=\"Person\" name=p2)\n"
                                u"text(band=header[2] x=\"146\" y=\"0\" height=\"16\" width=\"70\" text=\"Pay\" name=p3)\n",
                       2);
  ASSERT_TRUE(r);
  r->detail->backgroundValues[1]->constant.integer = r->detail->backgroundValues[1]->current.integer = 0xFFFFFF;
  RPBand* second = r->report->firstHeader ? r->report->firstHeader->next : nullptr;
  ASSERT_NE(second, nullptr);
  const std::uint32_t face = gdi::get_sys_color(kvp::COLOR_BTNFACE);
  gdi::test_support::Canvas canvas(300, 200);
  Paint(r, canvas);
  const std::int32_t top = r->report->GetBandOffset(second);
  const std::int32_t bottom = r->report->SumBandHeights();
  const std::int32_t firstBand = r->report->GetBandOffset(r->report->firstHeader);
  // Between the bands, under every column.
  EXPECT_EQ(canvas.at(30, top - 1), face);
  EXPECT_EQ(canvas.at(100, top - 1), face);
  // In the band of the shared heading no border between its two columns;
  // in the other header band and below the header there is one.
  const std::int32_t shared = ColumnLine(r, 0), apart = ColumnLine(r, 1);
  EXPECT_EQ(canvas.at(shared, top + 8), 0xFFFFFFu);
  EXPECT_EQ(canvas.at(apart, top + 8), face);
  EXPECT_EQ(canvas.at(shared, firstBand + 8), face);
  EXPECT_EQ(canvas.at(shared, bottom + 8), face);
}

TEST_F(GridLines, UnderRepeatingValuesTheLineRunsOnlyWhereTheValueChanges) {
  RPInstance* r = Open(Grid() + u"sparse(names=\"emp_name\")\n", 4);
  ASSERT_TRUE(r);
  // The compile prepares the report, which parses the sparse names.
  ASSERT_EQ(r->sparseCount, 1);
  r->detail->backgroundValues[1]->constant.integer = r->detail->backgroundValues[1]->current.integer = 0xFFFFFF;
  // Every row's emp_name is "b": rows 1 and 2 repeat it, row 3 does not.
  tblSetItemString(r, 3, 2, u"c");
  const std::uint32_t face = gdi::get_sys_color(kvp::COLOR_BTNFACE);
  gdi::test_support::Canvas canvas(300, 200);
  Paint(r, canvas);
  const std::int32_t name = 100, id = 30, salary = 180;
  for (std::int32_t row : {0, 1}) {
    EXPECT_EQ(canvas.at(name, RowLine(r, row)), 0xFFFFFFu) << row;
    EXPECT_EQ(canvas.at(id, RowLine(r, row)), face) << row;
    EXPECT_EQ(canvas.at(salary, RowLine(r, row)), face) << row;
  }
  EXPECT_EQ(canvas.at(name, RowLine(r, 2)), face);
  // The salary segment starts the inset left of its column, right of the
  // emp_name border.
  RPObjectList* list = rpObjectList(r);
  const std::int32_t salaryLeft = rpToClientX(r, list->ElementLeft(2), 0);
  ASSERT_EQ(rpGridLineInset(r), 2);
  EXPECT_EQ(canvas.at(salaryLeft - 1, RowLine(r, 0)), face);
  EXPECT_EQ(canvas.at(salaryLeft - 3, RowLine(r, 0)), 0xFFFFFFu);
}

// The dark pixels of each row's emp_name cell as the window shows it.
std::vector<std::int64_t> NameInk(RPInstance* r, const gdi::Pixels& shown, int rows) {
  RPObjectList* list = rpObjectList(r);
  const std::int32_t left = rpToClientX(r, list->ElementLeft(1), 0);
  const std::int32_t right = left + list->ElementWidth(1);
  std::vector<std::int64_t> ink;
  for (int row = 0; row < rows; ++row) {
    Rect cell{};
    rpGetRowRect(r, &cell, row);
    std::int64_t dark = 0;
    for (std::int32_t y = cell.top + 1; y < cell.bottom - 1 && y < shown.height; ++y)
      for (std::int32_t x = left + 1; x < right - 1 && x < shown.width; ++x) dark += (shown.at(x, y) & 0xFF) < 0x80;
    ink.push_back(dark);
  }
  return ink;
}

TEST_F(GridColumns, ASparseColumnPaintsARepeatedValueOnceAndModifyChangesTheList) {
  RPInstance* r = Open(Grid() + u"sparse(names=\"emp_name\")\n", 4);
  ASSERT_TRUE(r);
  // Rows 0 to 2 hold "b", row 3 "c".
  tblSetItemString(r, 3, 2, u"c");
  usr::invalidate_rect(window_, nullptr, true);
  std::vector<std::int64_t> ink = NameInk(r, Shown(), 4);
  EXPECT_GT(ink[0], 0);
  EXPECT_EQ(ink[1], 0);
  EXPECT_EQ(ink[2], 0);
  EXPECT_GT(ink[3], 0);
  RPGob* id = r->report->FindObjectByName(u"emp_id");
  RPGob* named = r->report->FindObjectByName(u"emp_name");
  ASSERT_TRUE(id && named);
  EXPECT_EQ(id->definition->flags & RP_OBJECT_SPARSE, 0);

  // An empty list shows every value and unmarks the column; naming it again
  // suppresses the repeats once more.
  RPObjectDef* name = named->definition;
  EXPECT_EQ(rpModify(window_, u"rowpane.sparse=\"\""), nullptr);
  EXPECT_EQ(r->sparseCount, 0);
  EXPECT_EQ(name->flags & (RP_OBJECT_SPARSE | RP_OBJECT_SUPPRESSED), 0);
  usr::invalidate_rect(window_, nullptr, true);
  ink = NameInk(r, Shown(), 4);
  for (int row = 0; row < 4; ++row) EXPECT_GT(ink[row], 0) << row;
  EXPECT_EQ(rpModify(window_, u"rowpane.sparse=\"emp_name\""), nullptr);
  EXPECT_EQ(r->sparseCount, 1);
  usr::invalidate_rect(window_, nullptr, true);
  ink = NameInk(r, Shown(), 4);
  EXPECT_GT(ink[0], 0);
  EXPECT_EQ(ink[1], 0);
  EXPECT_GT(ink[3], 0);
  // A destroyed object leaves the list before the next paint.
  EXPECT_EQ(rpModify(window_, u"destroy emp_name"), nullptr);
  EXPECT_EQ(r->sparseCount, 0);
  usr::invalidate_rect(window_, nullptr, true);
  Shown();
}

}  // namespace
