// What a drop-down list with pictures, a month calendar with bold days, a
// report-view list and a tree with state pictures look like, against
// pictures kept in testdata (within a tolerance).
#include "base/controls/imagelist/imagelist.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/paint.h"
#include "vm/builtins/controls/ctl_testing.h"
#include "vm/builtins/controls/fncalendar.h"
#include "vm/builtins/controls/fncontrols.h"
#include "vm/builtins/controls/view_testing.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fnowner.h"

namespace {

using ctltest::Control;

SHTime day(int year, int month, int d) {
  SHTime t{};
  shdtBuildTime(&t, year, month, d, 0, 0, 0, 0);
  return t;
}

// Pictures of one colour each: red, then green, then blue.
std::int32_t coloured_picture(ob_this*, OB_OBJECT*, std::int32_t, kvp::HWND, const char16_t*, std::int32_t* width,
                              std::int32_t* height, std::uint32_t*, void* current, void** made) {
  *width = 16;
  *height = 20;
  // The list is made on the first call, when there is no current one. Later calls get it back
  // through current and append to it, so picture numbers keep counting up.
  if (!current) *made = KVImageList_Create(16, 20, ILC_COLOR32, 4, 4);
  auto* images = static_cast<HKVIMAGELIST>(current ? current : *made);
  // A COLORREF holds red in its lowest byte, so 0x0000FF is red and 0xFF0000 is blue.
  const kvp::COLORREF colours[] = {0x0000FF, 0x00FF00, 0xFF0000};
  kvp::HDC screen = kvp::gdi::create_compatible_dc(nullptr);
  kvp::HBITMAP b = kvp::gdi::create_bitmap(16, 20, 1, 32, nullptr);
  kvp::HGDIOBJ old = kvp::gdi::select_object(screen, b);
  const kvp::gdi::Rect all{0, 0, 16, 20};
  // The count before the add picks the colour: 0 gives red, 1 green, 2 blue, and a fourth picture
  // would be red again. The name argument plays no part.
  kvp::HBRUSH brush = kvp::gdi::create_solid_brush(colours[KVImageList_GetImageCount(images) % 3]);
  kvp::gdi::fill_rect(screen, &all, brush);
  kvp::gdi::delete_object(brush);
  // The bitmap has to leave the device context before the list reads it and before either of them
  // is deleted.
  kvp::gdi::select_object(screen, old);
  kvp::gdi::delete_dc(screen);
  KVImageList_Add(images, b, nullptr);
  kvp::gdi::delete_object(b);
  // The count after the add is the number of the new picture, counted from 1, which is what the
  // items refer to.
  return KVImageList_GetImageCount(images);
}

class SnapshotTest : public ctltest::CtlTest {
 protected:
  // A mismatch is reported with EXPECT, not ASSERT, so the caller still runs the lines after it
  // that release its drawing objects and put the seams back.
  void expect_like(const kvp::gdi::Pixels& shown, const char* name) {
    const kvp::gdi::CompareResult r =
        kvp::gdi::compare_golden(shown, std::string(KV_CONTROLS_TESTDATA) + "/" + name, 8, 30);
    EXPECT_TRUE(r.match) << r.message;
  }
};

TEST_F(SnapshotTest, DropDownListWithPictures) {
  kvvm::fn::CtlSeams seams = kvvm::fn::default_ctl_seams();
  seams.image_list_add = coloured_picture;
  // What gets installed is a pointer to the local copy above. The previous set comes back as the
  // result and is put back in the last line, before the copy goes out of scope.
  const kvvm::fn::CtlSeams* old = kvvm::fn::install_ctl_seams(&seams);
  Control& pdd = control(FN_CLASS_DROPDOWNPICTURELISTBOX, u"combobox",
                         kvp::CBS_DROPDOWNLIST | kvp::CBS_OWNERDRAWFIXED | kvp::CBS_HASSTRINGS, 140, 120);
  CTLDATA* r = record_of(pdd);
  r->backColor = 0xFFFFFF;
  for (const char16_t* name : {u"Red!", u"Green!", u"Blue!"}) ASSERT_GT(int_on(pdd, fnPDDAddPicture, {str(name)}), 0);
  EXPECT_EQ(int_on(pdd, fnPDDAddItem, {str(u"Apples"), i16(1)}), 1);
  EXPECT_EQ(int_on(pdd, fnPDDAddItem, {str(u"Pears"), i16(2)}), 2);
  // Index 0 appends: with two items in the list the expected result is position 3, not 1.
  EXPECT_EQ(int_on(pdd, fnPDDInsertItem, {str(u"Plums"), i16(3), i16(0)}), 3);
  const auto height = static_cast<std::int32_t>(send(pdd, kvp::CB_GETITEMHEIGHT));
  // The pictures are 20 high, so a lower row would cut them off.
  ASSERT_GE(height, 20);

  // The items as the window layer draws them into the list.
  kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  kvp::gdi::BitmapInfo bi{};
  bi.bmiHeader.biSize = 40;
  bi.bmiHeader.biWidth = 120;
  // A negative height makes the bitmap top-down, so item 0 is in the first rows of memory. It has
  // room for exactly three items.
  bi.bmiHeader.biHeight = -3 * height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  kvp::HBITMAP surface = kvp::gdi::create_dib_section(dc, &bi, 0, &bits, nullptr, 0);
  kvp::HGDIOBJ before = kvp::gdi::select_object(dc, surface);
  for (std::uint32_t i = 0; i < 3; ++i) {
    kvp::DrawItemStruct di{};
    di.CtlType = kvp::ODT_COMBOBOX;
    di.itemID = i;
    di.itemAction = kvp::ODA_DRAWENTIRE;
    // The middle item is drawn selected, so one picture covers both the plain and the highlighted
    // look.
    di.itemState = i == 1 ? kvp::ODS_SELECTED : 0;
    di.hwndItem = window_of(pdd);
    di.hDC = dc;
    // Item i fills the band from i * height to (i + 1) * height; with a height of 20, item 1
    // covers rows 20 to 40.
    di.rcItem = kvp::gdi::Rect{0, static_cast<std::int32_t>(i) * height, 120, static_cast<std::int32_t>(i + 1) * height};
    di.itemData = static_cast<std::uintptr_t>(send(pdd, kvp::CB_GETITEMDATA, i));
    FN_OwnerDraw(s_, r, &di);
  }
  kvp::gdi::Pixels shown;
  ASSERT_TRUE(kvp::gdi::read_pixels(dc, &shown));
  expect_like(shown, "dropdown_pictures.png");
  // The surface is taken out of the context before it is deleted, since GDI does not delete a
  // bitmap that is still selected.
  kvp::gdi::select_object(dc, before);
  kvp::gdi::delete_object(surface);
  kvp::gdi::delete_dc(dc);
  kvvm::fn::install_ctl_seams(old);
}

TEST_F(SnapshotTest, MonthCalendarWithBoldDays) {
  Control& mc = control(FN_CLASS_MONTHCALENDAR, u"SysMonthCal32", kvp::MCS_DAYSTATE | kvp::MCS_MULTISELECT, 190, 190);
  CTLDATA* r = record_of(mc);
  r->kind = 16;
  // The create block is set up by hand here and cleared by the next statement, so no field is read
  // before it has a value.
  r->createData = kvstg_alc(s_->storage, sizeof(FN_MONTHCAL_CREATE), nullptr);
  *static_cast<FN_MONTHCAL_CREATE*>(r->createData) = FN_MONTHCAL_CREATE{};
  send(mc, kvp::MCM_SETMAXSELCOUNT, 31);
  // Today is pinned to a fixed date. With the clock's date the marked day, and so the picture,
  // would change from run to run.
  const SHTime today = day(2026, 12, 30);
  ASSERT_EQ(int_on(mc, fnMCSetToday, {time_value(OT_DATE, today)}), 0);
  ASSERT_EQ(int_on(mc, fnMCSetSelectedRange, {time_value(OT_DATE, day(2026, 12, 7)), time_value(OT_DATE, day(2026, 12, 9))}),
            0);
  // The 15th passes the optional third argument and the 24th below leaves it out, so both forms of
  // the call end up in the picture.
  ASSERT_EQ(int_on(mc, fnMCSetBoldDate, {time_value(OT_DATE, day(2026, 12, 15)), boolean(true), i16(1)}), 0);
  ASSERT_EQ(int_on(mc, fnMCSetBoldDate, {time_value(OT_DATE, day(2026, 12, 24)), boolean(true)}), 0);
  // Invalidating and then updating makes the window paint at once, before its pixels are read.
  kvp::usr::invalidate_rect(window_of(mc), nullptr, true);
  kvp::usr::update_window(window_of(mc));
  kvp::gdi::Pixels shown;
  ASSERT_TRUE(kvp::gdi::window_pixels(window_of(mc), &shown));
  expect_like(shown, "month_calendar_bold.png");
}

class ViewSnapshotTest : public viewtest::ViewTest {
 protected:
  // The ASSERT needs a void function and leaves this helper alone, so the calling test goes on
  // after it.
  void expect_shown(Control& o, const char* name) {
    kvp::usr::invalidate_rect(window_of(o), nullptr, true);
    kvp::usr::update_window(window_of(o));
    kvp::gdi::Pixels shown;
    ASSERT_TRUE(kvp::gdi::window_pixels(window_of(o), &shown));
    const kvp::gdi::CompareResult r =
        kvp::gdi::compare_golden(shown, std::string(KV_CONTROLS_TESTDATA) + "/" + name, 8, 30);
    EXPECT_TRUE(r.match) << r.message;
  }
};

TEST_F(ViewSnapshotTest, ReportViewWithThreeColumns) {
  Control& o = control(FN_CLASS_LISTVIEW, u"KVListView32_100", 1, 240, 110);
  record_of(o)->kind = 12;
  block_for<FN_LISTVIEW_CREATE>(record_of(o));
  const std::pair<const char16_t*, std::int32_t> columns[] = {{u"Name", 0}, {u"Size", 2}, {u"Kind", 1}};
  for (const auto& [title, alignment] : columns)
    ASSERT_GT(int_on(o, fnLVAddColumn, {str(title), i16(alignment), i16(260)}), 0);
  // Tabs split a row into its columns. The row for beta has no third part, and the call after the
  // loop fills that cell with "link".
  for (const char16_t* row : {u"alpha\t12\tfile", u"beta\t7", u"gamma\t130\tfolder"})
    ASSERT_GT(int_on(o, fnLVAddItem, {str(row), i16(0)}), 0);
  ASSERT_EQ(int_on(o, fnLVSetItem2, {i16(2), i16(3), str(u"link")}), 1);
  expect_shown(o, "listview_report.png");
}

TEST_F(ViewSnapshotTest, TreeWithStatePictures) {
  Control& o = control(FN_CLASS_TREEVIEW, u"KVTreeView32_100", TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, 180, 120);
  record_of(o)->kind = 13;
  block_for<FN_TREEVIEW_CREATE>(record_of(o));
  // Attribute 49 is the one add_picture passes on for the state list, so these values have to be
  // set before the first state picture is added.
  o.integer(49, 16).integer(50, 16);
  // The first state picture is number 1 although the list then holds two images, because
  // add_picture puts a filler at position 0.
  ASSERT_EQ(int_on(o, fnTVAddStatePicture, {str(u"Help!")}), 1);
  ASSERT_EQ(int_on(o, fnTVAddStatePicture, {str(u"Exit!")}), 2);
  // Level 2 gets state picture 2 while the tree is still empty, so it reaches First and Second
  // when they are inserted. Top, on level 1, gets none.
  ASSERT_EQ(int_on(o, fnTVSetLevelPictures, {i16(2), i16(0), i16(0), i16(2), i16(0)}), 1);
  const std::int32_t top = long_on(o, fnTVInsertItemLast, {lng(0), str(u"Top"), i16(0)});
  long_on(o, fnTVInsertItemLast, {lng(top), str(u"First"), i16(0)});
  long_on(o, fnTVInsertItemLast, {lng(top), str(u"Second"), i16(0)});
  fntest::Object& item = structure(16);
  // Field 13 is the state picture and field 10 the label, as in the field enum of fntview.cpp.
  // This top-level item brings its own state picture.
  item.integer(13, 1).text(10, u"Checked");
  long_on(o, fnTVInsertItemLast, {lng(0), object_arg(&item)});
  ASSERT_EQ(int_on(o, fnTVExpandItem, {lng(top)}), 1);
  expect_shown(o, "treeview_state.png");
}

}  // namespace
