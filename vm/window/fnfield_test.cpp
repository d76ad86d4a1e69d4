// The control record and its readers: dispatch by system class, the shared
// readers, the kind readers' enumerations and arrays, refresh and freeing.
#include "vm/window/fnfield.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "base/contracts/richtext.h"
#include "vm/sysfunc/fnunits.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fntask.h"

namespace {

using fntest::Object;

// Narrows each 16-bit unit to one char, which is enough for the ASCII names used here. A null
// pointer becomes "(null)", so a missing string and an empty one compare as different.
std::string str(const char16_t* s) {
  if (!s) return "(null)";
  std::string out;
  for (; *s; ++s) out += static_cast<char>(*s);
  return out;
}

// Shared fixture. The recording seams are installed before the session and the array builder
// exist, and the array builder takes the session's address, so the order of the three members
// matters: they are built top down and torn down in reverse.
class Readers : public ::testing::Test {
 protected:
  // Fills a zeroed record for an object that must have a reader. What the record points to belongs
  // to the caller, who hands it to free() at the end of the case.
  CTLDATA read(Object& o, std::uint32_t classId) {
    CTLDATA r{};
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return the record. The class number is added to the failure text.
    EXPECT_EQ(FN_FieldGetRecord(&session_.s, &o, classId, &r), 1) << classId;
    return r;
  }
  // An unchecked cast of the creation block: the caller names the block type that matches the
  // class it read, for example FN_WINDOW_CREATE for a window.
  template <typename T>
  static T* create(const CTLDATA& r) {
    return static_cast<T*>(r.createData);
  }
  // Takes the record by reference so that the pointers cleared by the release can be checked
  // afterwards. Inside the fixture this name hides the C library's free.
  void free(CTLDATA& r) { FN_FieldRecordFree(&session_.s, &r); }

  fntest::SeamScope seams_{fntest::recording_seams()};
  fntest::Session session_;
  fntest::Arrays arrays_{&session_.s};
};

// One row per class with a reader. The four drawing classes share kind 8 and have no window class,
// so their records carry a null className.
TEST_F(Readers, EverySystemClassHasItsReaderKindAndWindowClass) {
  const struct {
    std::uint32_t classId;
    std::int32_t kind;
    const char16_t* windowClass;  // null: no window
  } cases[] = {
      {16512, 7, u"FNUDO3120"},         {16517, 0, u"FNWND3120"},         {16522, 2, u"kvrp120"},
      {16523, 2, u"kvrp120"},           {16540, 1, u"button"},            {16541, 1, u"button"},
      {16542, 1, u"button"},            {16543, 1, u"button"},            {16546, 3, u"combobox"},
      {16547, 3, u"combobox"},          {16548, 1, u"button"},            {16549, 0, u"button"},
      {16550, 14, u"msctls_progress32"}, {16551, 6, u"scrollbar"},        {16552, 6, u"msctls_trackbar32"},
      {16553, 8, nullptr},              {16554, 5, u"listbox"},           {16555, 5, u"listbox"},
      {16557, 12, u"KVListView32_100"}, {16558, 0, u"mdiclient"},         {16561, 4, u"edit"},
      {16562, 8, nullptr},              {16566, 9, u"button"},            {16567, 9, u"button"},
      {16568, 1, u"button"},            {16569, 8, nullptr},              {16570, 11, u"KVRICHTEXT"},
      {16571, 8, nullptr},              {16572, 4, u"edit"},              {16573, 1, u"button"},
      {16574, 10, u"KVTabControl32_100"}, {16576, 13, u"KVTreeView32_100"}, {16577, 14, u"msctls_progress32"},
      {16578, 6, u"scrollbar"},         {16579, 6, u"msctls_trackbar32"}, {16580, 4, u"KVEDIT120"},
      {16581, 1, u"button"},            {16582, 1, u"button"},            {16694, 16, u"SysMonthCal32"},
      {16695, 15, u"button"},           {16696, 18, u"BUTTON"},           {16697, 19, u"BUTTON"},
      {16698, 17, u"SysDateTimePick32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.classId);
    Object o;
    CTLDATA r = read(o, c.classId);
    EXPECT_EQ(r.classId, c.classId);
    EXPECT_EQ(r.object, &o);
    EXPECT_EQ(FN_CtlKindOfClass(c.classId), c.kind);
    // Going through str() lets a null className match a null row, since both turn into "(null)".
    EXPECT_EQ(str(r.className), str(c.windowClass));
    free(r);
    // The release also nulls the pointers it gave up, so a record that has been freed no longer
    // refers to its old blocks.
    EXPECT_EQ(r.className, nullptr);
    EXPECT_EQ(r.createData, nullptr);
    EXPECT_EQ(r.runData, nullptr);
  }
  // Classes without a reader keep only the class and the object.
  for (std::uint32_t classId : {16513u, 16559u, 16600u, 16699u, 100u}) {
    // The numbers cover the application, the menu, a gap inside the range, the number after the
    // last class, and 100, which lies below the base of 16512.
    Object o;
    CTLDATA r{};
    // A value left over from earlier use: the 0 expected below shows that the record is cleared
    // even when no reader runs.
    r.style = 7;
    EXPECT_EQ(FN_FieldGetRecord(&session_.s, &o, classId, &r), 0) << classId;
    EXPECT_EQ(r.style, 0u);
    EXPECT_EQ(r.object, &o);
    // Kind 0 is also the code of windows, group boxes and the MDI client, so it does not tell by
    // itself that a class has no reader. The return value of FN_FieldGetRecord does.
    EXPECT_EQ(FN_CtlKindOfClass(classId), 0);
  }
}

TEST_F(Readers, StylesFollowTheKindAndItsAttributes) {
  struct Case {
    const char* name;
    std::uint32_t classId;
    // A plain function pointer is enough because the lambdas capture nothing. Each one sets
    // attributes on a fresh object before it is read.
    void (*set)(Object&);
    std::uint32_t style;
    std::uint32_t exStyle;
  };
  // Rows are best read in pairs. Response and popup windows expect the same word. The list box has
  // 0x44000181, and attribute 37 takes out 0x80 and adds 0x7000 to the extended style. The default
  // button ends in 1, and setting attribute 27 to 1 makes that 0x0B.
  const Case cases[] = {
      {"response window", 16517, [](Object& o) { o.integer(22, 3).boolean(10, true); }, 0x86000000, 0},
      {"popup window", 16517, [](Object& o) { o.integer(22, 2).boolean(10, true); }, 0x86000000, 0},
      {"child window", 16517, [](Object& o) { o.integer(22, 1).boolean(10, true); }, 0x46000000, 0},
      {"main window", 16517, [](Object& o) { o.integer(22, 0).boolean(10, true).boolean(2, true); }, 0x16000000, 0},
      {"mdi frame", 16517,
       [](Object& o) { o.integer(22, 4).boolean(10, true).boolean(11, true).boolean(21, true).boolean(39, true).boolean(41, true); },
       0x06C00000, 0x7200},
      {"data store", 16523, [](Object&) {}, 0x46000400, 0},
      {"visible hscrollbar", 16551, [](Object& o) { o.boolean(2, true); }, 0x54000000, 0},
      {"flat default button", 16543, [](Object& o) { o.boolean(23, true).boolean(26, true).integer(27, 1); },
       0x4400000B, 0},
      {"default button", 16543, [](Object& o) { o.boolean(23, true).boolean(26, true); }, 0x44000001, 0},
      {"3-state check box", 16542, [](Object& o) { o.boolean(25, true).boolean(30, true); }, 0x44000005, 0},
      {"auto check box", 16542, [](Object& o) { o.boolean(25, true).boolean(27, true); }, 0x44000003, 0},
      {"rtl list box", 16554, [](Object& o) { o.boolean(25, true).boolean(37, true); }, 0x44000101, 0x7000},
      {"list box", 16554, [](Object& o) { o.boolean(25, true); }, 0x44000181, 0},
      {"rowpane resizable", 16522, [](Object& o) { o.boolean(14, true).boolean(24, true).boolean(27, true); },
       0x46000001, 0},
      {"disabled sle", 16572, [](Object& o) { o.boolean(36, true); }, 0x4C000000, 0},
      {"list view", 16557,
       [](Object& o) {
         for (std::uint32_t f : {26u, 31u, 34u, 36u, 37u, 38u, 39u}) o.boolean(f, true);
         o.integer(50, 1);
       },
       0x44000001, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object o;
    c.set(o);
    CTLDATA r = read(o, c.classId);
    // The streamed value repeats the word in hexadecimal, as the failure text would otherwise show
    // it in decimal only.
    EXPECT_EQ(r.style, c.style) << std::hex << r.style;
    EXPECT_EQ(r.exStyle, c.exStyle) << std::hex << r.exStyle;
    free(r);
  }
}

TEST_F(Readers, RowpaneBorderAndDataStoreText) {
  Object rp;
  rp.boolean(24, true).boolean(25, false).integer(29, 5).text(26, u"").text(17, u"d_emp");
  CTLDATA r = read(rp, FN_CLASS_ROWPANE);
  // The border code is derived and not copied: attribute 29 holds 5, yet the code comes out as 3
  // with attribute 24 on and 25 off.
  EXPECT_EQ(r.borderCode, 3);
  // A blank icon name is replaced by the stock name, so the creation block does not carry an empty
  // one.
  EXPECT_EQ(str(create<FN_RP_CREATE>(r)->iconName), "appicon!");
  EXPECT_EQ(str(create<FN_RP_CREATE>(r)->dataObjectName), "d_emp");
  // This class gets no run-time block, so a null runData is its normal state and not a sign of a
  // failed read.
  EXPECT_EQ(r.runData, nullptr);
  free(r);

  Object ds;
  ds.text(1, u"d_dept");
  CTLDATA d = read(ds, FN_CLASS_DATASTORE);
  // The text of a data store is an empty string and not null. ASSERT guards the dereference on the
  // next line.
  ASSERT_NE(d.text, nullptr);
  EXPECT_EQ(d.text[0], 0);
  EXPECT_EQ(str(create<FN_RP_CREATE>(d)->dataObjectName), "d_dept");
  // A data store has no place or font of its own, so these members keep the zeros from the
  // clearing.
  EXPECT_EQ(d.x + d.width + d.font.lfHeight, 0);
  free(d);
  EXPECT_EQ(d.text, nullptr);
}

TEST_F(Readers, FontsAreCutDefaultedOrLeftToTheSystem) {
  struct Case {
    const char* name;
    void (*set)(Object&);
    std::int32_t height;
    std::u16string face;
    std::uint8_t charset;
    std::uint8_t pitchFamily;
  };
  // Attribute 17 is the pitch and 18 the family, which goes into the upper four bits: 2 and 3 give
  // 3 * 16 + 2 = 0x32, while 9 and 9 are out of range and give 0. A face of 40 characters is cut
  // to 31, leaving room for the terminator. An empty face becomes Tahoma, but an object with no
  // font attributes at all keeps an empty face and gets height -1.
  const Case cases[] = {
      {"all zero", [](Object&) {}, -1, u"", 0, 0},
      {"empty face", [](Object& o) { o.integer(14, -12).integer(15, 700).integer(16, 2).text(19, u""); }, -12,
       u"Tahoma", 0, 0},
      {"pitch and family", [](Object& o) { o.integer(17, 2).integer(18, 3).text(19, u"Arial").integer(16, 1); }, 0,
       u"Arial", 1, 0x32},
      {"other pitch", [](Object& o) { o.integer(17, 9).integer(18, 9).text(19, u"Arial"); }, 0, u"Arial", 0, 0},
      {"long face", [](Object& o) { o.text(19, std::u16string(40, u'x')); }, 0, std::u16string(31, u'x'), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object o;
    c.set(o);
    CTLDATA r = read(o, FN_CLASS_COMMANDBUTTON);
    EXPECT_EQ(r.font.lfHeight, c.height);
    // Building the string from the array stops at the first zero, so the long-face row also proves
    // that the cut name is terminated.
    EXPECT_EQ(std::u16string(r.font.lfFaceName), c.face);
    EXPECT_EQ(r.font.lfCharSet, c.charset);
    EXPECT_EQ(r.font.lfPitchAndFamily, c.pitchFamily);
    free(r);
  }
}

TEST_F(Readers, GeometryIsWrittenBackOnlyWhenThePixelsDoNotGiveItBack) {
  // The readers convert with the virtual machine's one conversion.
  EXPECT_EQ(kvvm::fn::default_seams().convert_units, &FN_ConvertUnits);
  Object o;
  // Attributes 6 to 9 are x, y, width and height. At 96 pixels per inch a horizontal unit is 7/32
  // pixel and a vertical one 1/4 pixel. So x = 10 gives 2.19, stored as 2, and height = 5 gives
  // 1.25, stored as 1.
  o.integer(6, 10).integer(7, 384).integer(8, 439).integer(9, 5);
  CTLDATA r = read(o, FN_CLASS_COMMANDBUTTON);
  // 96 pixels per inch: a horizontal unit is 7/3072 inch, a vertical 1/384.
  EXPECT_EQ(r.x, 2);
  // 384 / 4 = 96 exactly, and 96 * 4 gives 384 back, so y needs no correction.
  EXPECT_EQ(r.y, 96);
  EXPECT_EQ(r.width, 96);
  EXPECT_EQ(r.height, 1);
  // Two pixels convert back to 2 * 32 / 7 = 9.14, or 9, which differs from the 10 that was read.
  // The attribute is therefore changed to what the pixels stand for.
  EXPECT_TRUE(o.written(6));
  EXPECT_EQ(o.int_at(6), 9);
  EXPECT_FALSE(o.written(7));
  // A width of 439 gives 96 pixels, and 96 * 32 / 7 = 438.86 rounds to 439 again. Such a value is
  // left alone although the conversion was not exact.
  EXPECT_FALSE(o.written(8));
  EXPECT_TRUE(o.written(9));
  EXPECT_EQ(o.int_at(9), 4);
  free(r);
}

TEST_F(Readers, DragPointerAndIconNamesHaveTheirDefaults) {
  Object w;
  w.text(11, u"").text(27, u"").text(26, u"");
  CTLDATA r = read(w, FN_CLASS_WINDOW);
  // A blank pointer name becomes null, unlike the icon name below, which gets a stock name.
  EXPECT_EQ(r.pointerName, nullptr);
  EXPECT_EQ(str(create<FN_WINDOW_CREATE>(r)->iconName), "appicon!");
  free(r);
  Object b;
  // For a button, attribute 11 is the drag icon and 22 the pointer. Only the blank one is
  // replaced, and a given name passes through unchanged.
  b.text(11, u"").text(22, u"Hand!");
  CTLDATA c = read(b, FN_CLASS_COMMANDBUTTON);
  EXPECT_EQ(str(c.dragIconName), "none!");
  EXPECT_EQ(str(c.pointerName), "Hand!");
  free(c);
}

TEST_F(Readers, EnumerationsOutOfRangeAreWrittenBackAsZero) {
  // A row whose value equals after is in range and must stay untouched. The other rows expect the
  // reset to 0.
  struct Case {
    const char* name;
    std::uint32_t classId;
    std::uint32_t field;
    std::int16_t value;
    std::int16_t after;
  };
  // For the edit justification and the trackbar tick marks, a row with the accepted value 2 stands
  // beside one with a rejected value, so that the reset cannot swallow valid settings.
  const Case cases[] = {
      {"edit justify", FN_CLASS_MULTILINEEDIT, 33, 3, 0},
      {"edit right", FN_CLASS_MULTILINEEDIT, 33, 2, 2},
      {"static justify", FN_CLASS_STATICTEXT, 27, 3, 0},
      {"picture button htextalign", FN_CLASS_PICTUREBUTTON, 31, 5, 0},
      {"trackbar tickmarks", FN_CLASS_HTRACKBAR, 23, 7, 0},
      {"trackbar both", FN_CLASS_HTRACKBAR, 23, 2, 2},
      {"tab justify", FN_CLASS_TAB, 38, 3, 0},
      {"ink edit alignment", FN_CLASS_INKEDIT, 14, 4, 0},
      {"ole custom alignment", FN_CLASS_OLECUSTOMCONTROL, 37, 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object o;
    o.integer(c.field, c.value);
    CTLDATA r = read(o, c.classId);
    EXPECT_EQ(o.int_at(c.field), c.after);
    // The attribute may be written only when its value changes, so an accepted value must not be
    // marked as written.
    EXPECT_EQ(o.written(c.field), c.value != c.after);
    if (c.classId == FN_CLASS_MULTILINEEDIT) {
      // The style has to be built from the corrected value: a justification of 3 leaves the low
      // two bits at 0, not 3.
      EXPECT_EQ(r.style & 0x3u, static_cast<std::uint32_t>(c.after));
    }
    if (c.classId == FN_CLASS_HTRACKBAR) {
      EXPECT_EQ(create<FN_TRACKBAR_CREATE>(r)->tickMarks, c.after);
      // Tick marks of 2 set only 0x8 within the mask, and the rejected 7 leaves the whole mask
      // clear, like a plain 0.
      EXPECT_EQ(r.style & 0x1Cu, c.after == 2 ? 0x8u : 0u);
    }
    if (c.classId == FN_CLASS_TAB) {
      EXPECT_EQ(r.style & 0x20u, 0x20u);
    }
    free(r);
  }
}

TEST_F(Readers, ArraysKeepTheirTerminatorsAndDropTheEmptyCases) {
  Object list;
  // An array whose single element is 0 or an empty text counts as no array, so the block gets null
  // pointers and not a list of one blank item.
  list.array(31, arrays_.ints({0})).array(32, arrays_.texts({u""}));
  CTLDATA a = read(list, FN_CLASS_LISTBOX);
  EXPECT_EQ(create<FN_LISTBOX_CREATE>(a)->tabStops, nullptr);
  EXPECT_EQ(create<FN_LISTBOX_CREATE>(a)->items, nullptr);
  free(a);

  Object pictures;
  pictures.array(31, arrays_.ints({8}))
      .array(32, arrays_.texts({u"one", u"two"}))
      .array(38, arrays_.ints({1, 2, 3}))
      .array(39, arrays_.texts({u"a.bmp"}));
  CTLDATA b = read(pictures, FN_CLASS_PICTURELISTBOX);
  // The picture list box uses the same creation block type as the plain list box, with the picture
  // members filled in as well.
  const auto* c = create<FN_LISTBOX_CREATE>(b);
  ASSERT_NE(c->tabStops, nullptr);
  // The tab stops start with their count: one stop at 8 is stored as 1, 8.
  EXPECT_EQ(c->tabStops[0], 1);
  EXPECT_EQ(c->tabStops[1], 8);
  ASSERT_NE(c->itemPictureIndex, nullptr);
  // The picture indexes carry no count and end with 32767 instead, so three values take four
  // places. Code that walks them must stop at that mark.
  EXPECT_EQ((std::vector<std::int32_t>(c->itemPictureIndex, c->itemPictureIndex + 4)),
            (std::vector<std::int32_t>{1, 2, 3, 32767}));
  ASSERT_NE(c->items, nullptr);
  EXPECT_EQ(str(c->items[0]), "one");
  EXPECT_EQ(str(c->items[1]), "two");
  // The item texts end with a null pointer, as do the picture names below.
  EXPECT_EQ(c->items[2], nullptr);
  EXPECT_EQ(str(c->pictureNames[0]), "a.bmp");
  EXPECT_EQ(c->pictureNames[1], nullptr);
  EXPECT_EQ(b.style & 0x50u, 0x50u);
  free(b);

  Object drop;
  // The items of a drop-down list stand at attribute 36, not 32 as in a list box, but the rule for
  // a single blank text is the same.
  drop.array(36, arrays_.texts({u""}));
  CTLDATA d = read(drop, FN_CLASS_DROPDOWNLISTBOX);
  EXPECT_EQ(create<FN_DROPDOWN_CREATE>(d)->items, nullptr);
  free(d);
}

TEST_F(Readers, EditMaskSpinTurnsTheCalendarOff) {
  Object o;
  // Both switches are set on purpose, 46 for spin and 51 for the calendar. They exclude each other
  // and spin wins.
  o.boolean(46, true).boolean(51, true);
  CTLDATA r = read(o, FN_CLASS_EDITMASK);
  const auto* c = create<FN_EDITMASK_CREATE>(r);
  EXPECT_EQ(c->spin, 1);
  EXPECT_EQ(c->dropDownCalendar, 0);
  // The losing switch is also turned off in the object, so that the attribute agrees with the
  // control that gets made.
  EXPECT_EQ(o.int_at(51), 0);
  EXPECT_EQ(r.style & 0x84u, 0x84u);
  free(r);
}

// The rich-text control reads the block as its own creation block: each
// value stands where the control looks for it (the tabs-visible switch in
// its control-characters word, the tab bar as its status bar), and the
// switches it does not read keep their words.
TEST_F(Readers, TheRichTextBlockIsTheControlsCreationBlock) {
  Object o;
  o.boolean(23, true).boolean(27, true).integer(41, 250).integer(42, 500).integer(43, 750).integer(44, 1000);
  o.text(22, u"HyperLink!").text(45, u"Letter").boolean(46, true);
  o.boolean(29, true).boolean(31, true).boolean(36, true).integer(40, 7);
  CTLDATA r = read(o, FN_CLASS_RICHTEXTEDIT);
  ASSERT_NE(r.createData, nullptr);
  // Reading the block through the control's own type is the point of the test: if a member moved
  // on either side, the values below would land in the wrong words.
  const RPRichTextOptions& seen = *create<RPRichTextOptions>(r);
  const std::int32_t words[] = {seen.returnsVisible, seen.spacesVisible, seen.controlCharsVisible, seen.showRuler,
                                seen.showStatusBar,  seen.showButtonBar, seen.undoDepth};
  // Compared as one list, so that a failure shows the whole row and a shift by one word is easy to
  // spot.
  EXPECT_EQ(std::vector<std::int32_t>(std::begin(words), std::end(words)),
            (std::vector<std::int32_t>{1, 0, 1, 0, 1, 0, 7}));
  EXPECT_EQ(seen.hScrollBar, 1);
  EXPECT_EQ(seen.wordWrap, 1);
  // The margins arrive in the order left, top, right, bottom and in the units of the attributes,
  // with no conversion to pixels. Four different values make a swap visible.
  EXPECT_EQ(seen.marginLeft, 250);
  EXPECT_EQ(seen.marginTop, 500);
  EXPECT_EQ(seen.marginRight, 750);
  EXPECT_EQ(seen.marginBottom, 1000);
  EXPECT_EQ(seen.displayOnly, 1);
  EXPECT_EQ(str(seen.pointerName), "HyperLink!");
  EXPECT_EQ(str(seen.documentName), "Letter");
  // The block points at the font inside the record itself, so it depends on the record staying in
  // place for as long as the block is used.
  EXPECT_EQ(seen.logFont, &r.font);
  EXPECT_EQ(seen.measure, 0);
  EXPECT_EQ(seen.paperSize, 0);
  EXPECT_EQ(seen.bodyRtf, nullptr);
  EXPECT_EQ(seen.computeList, nullptr);
  free(r);
}

TEST_F(Readers, MonthCalendarSelectsAtMost360DaysWithoutChangingTheAttribute) {
  Object o;
  // 400 exceeds the limit of 360. Only the creation block is capped, while an enumeration out of
  // range would be corrected in the object too.
  o.integer(31, 400);
  CTLDATA r = read(o, FN_CLASS_MONTHCALENDAR);
  EXPECT_EQ(create<FN_MONTHCAL_CREATE>(r)->maxSelectCount, 360);
  EXPECT_EQ(o.int_at(31), 400);
  EXPECT_FALSE(o.written(31));
  EXPECT_EQ(create<FN_MONTHCAL_CREATE>(r)->noTodaySection, 1);
  EXPECT_EQ(r.style & 0x18u, 0x18u);
  free(r);
}

TEST_F(Readers, DatePickerTakesNowWithoutAValueAndWholeDaysAsLimits) {
  // 2026-03-04 17:30:15 UTC, read in UTC.
  const char* tz = std::getenv("TZ");
  // The value is copied before the variable is changed, because setenv may invalidate the pointer
  // that getenv returned. That pointer later serves only to tell an unset variable from an empty
  // one.
  const std::string savedTz = tz ? tz : "";
  ::setenv("TZ", "UTC", 1);
  kvp::clock::set_fixed_time(1772645415);
  Object o;
  // An upper limit with a time of day and a fraction in it, so that the cut to a whole day can be
  // seen.
  SHTime max{123, 126, 11, 31, 17, 30, 0};
  o.time(24, max).integer(53, 0).integer(28, 0);
  CTLDATA r = read(o, FN_CLASS_DATEPICKER);
  const auto* c = create<FN_DATEPICKER_CREATE>(r);
  // The year counts from 1900 and the month from 0, so March 2026 is 126 and 2.
  EXPECT_EQ(c->value.year, 126);
  EXPECT_EQ(c->value.month, 2);
  EXPECT_EQ(c->value.day, 4);
  EXPECT_EQ(c->value.hour, 17);
  EXPECT_EQ(c->value.minute, 30);
  EXPECT_EQ(c->value.second, 15);
  EXPECT_EQ(c->read, 1);
  // The current moment is not only used for the control but also stored in the object, and both
  // copies must match byte for byte.
  ASSERT_TRUE(o.written(26));
  const auto* stored = ot_ptr<SHTime>(&o.at(26));
  EXPECT_EQ(std::memcmp(stored, &c->value, sizeof(SHTime)), 0);
  ASSERT_TRUE(o.written(24));
  const auto* limit = ot_ptr<SHTime>(&o.at(24));
  // Hour, minute, second and microseconds are all cut to 0 and the limit is written back, while
  // its day stays 31.
  EXPECT_EQ(limit->hour + limit->minute + limit->second + limit->microseconds, 0);
  EXPECT_EQ(limit->day, 31);
  EXPECT_EQ(c->maxDate.hour, 0);
  // Attribute 25 was not set, so there is no time of day to cut and nothing is written.
  EXPECT_FALSE(o.written(25));
  // The calendar font's weight 0 reads as normal.
  EXPECT_EQ(c->calendarFont.lfWeight, 400);
  EXPECT_EQ(o.int_at(36), 400);
  free(r);
  kvp::clock::clear_fixed_time();
  if (tz) {
    ::setenv("TZ", savedTz.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
}

TEST_F(Readers, ARefreshKeepsTheRunTimeBlockOfEveryKind) {
  FnTaskState state{};
  state.appActive = 1;
  session_.s.windowState = &state;
  // The classes listed here are ones that get a run-time block, which the check on run below
  // relies on.
  for (std::uint32_t classId : {FN_CLASS_WINDOW, FN_CLASS_USEROBJECT, FN_CLASS_PICTUREBUTTON, FN_CLASS_EDITMASK,
                                FN_CLASS_DROPDOWNLISTBOX, FN_CLASS_TREEVIEW, FN_CLASS_GRAPH, FN_CLASS_INKEDIT,
                                FN_CLASS_INKPICTURE}) {
    SCOPED_TRACE(classId);
    Object o;
    o.text(12, u"before");
    CTLDATA r = read(o, classId);
    // The address is kept to show that the refresh hands back the very same block and not an equal
    // copy.
    void* run = r.runData;
    ASSERT_NE(run, nullptr);
    static_cast<std::uintptr_t*>(run)[0] = 0;
    o.text(12, u"after");
    EXPECT_EQ(FN_FieldRecordRefresh(&session_.s, &r), 1);
    EXPECT_EQ(r.runData, run);
    // The creation block, unlike the run-time one, need not keep its address. It only has to exist
    // after the refresh.
    EXPECT_NE(r.createData, nullptr);
    free(r);
  }
  // The state lives on this function's stack while the session belongs to the fixture, so the link
  // is cut before the state goes away.
  session_.s.windowState = nullptr;
}

TEST_F(Readers, GraphsWithoutAPieObjectLabelPiesLikeTheTitle) {
  Object title(16), graph;
  // The 7 in attribute 11 is no valid alignment: it reads as 0 and is written back as 0, as
  // checked below. Attribute 14 is the escapement and passes through as 900.
  title.integer(0, -10).text(5, u"Arial").longint(8, 255).integer(11, 7).integer(14, 900);
  // Only a title object is attached, so the pie attributes have no source of their own. The two
  // sort orders test both sides of the range: 3 is reset to 0, and 2 is kept.
  graph.object(25, &title).integer(38, 3).integer(39, 2);
  CTLDATA r = read(graph, FN_CLASS_GRAPH);
  const auto* g = create<FN_GRAPH_CREATE>(r);
  EXPECT_EQ(std::memcmp(&g->pieAttrs, &g->titleAttrs, sizeof g->pieAttrs), 0);
  EXPECT_EQ(g->titleAttrs.color, 255u);
  EXPECT_EQ(g->titleAttrs.alignment, 0);
  EXPECT_EQ(title.int_at(11), 0);
  EXPECT_EQ(g->titleAttrs.font.lfEscapement, 900);
  EXPECT_EQ(g->seriesSort, 0);
  EXPECT_EQ(g->categorySort, 2);
  // An axis without a label gets an empty string and not null.
  ASSERT_NE(g->seriesAxis.label, nullptr);
  EXPECT_EQ(g->seriesAxis.label[0], 0);
  ASSERT_NE(g->legendAttrs.format, nullptr);
  // The run-time block holds the address of the title object itself, stored as an integer, not a
  // copy of its attributes.
  EXPECT_EQ(static_cast<FN_GRAPH_RUN*>(r.runData)->field[1], reinterpret_cast<std::uintptr_t>(&title));
  free(r);
}

TEST_F(Readers, DrawingObjectsConvertCornersOnTheirOwnAxes) {
  Object o;
  // Attribute 12 is the corner height and 13 the corner width: 384 / 4 = 96 and 3072 * 7 / 32 =
  // 672. With the axes swapped they would come out as 84 and 768.
  o.integer(5, 8).integer(12, 384).integer(13, 3072);
  CTLDATA r = read(o, FN_CLASS_ROUNDRECTANGLE);
  const auto* c = create<FN_DRAWOBJ_CREATE>(r);
  EXPECT_EQ(c->lineThickness, 2);
  EXPECT_EQ(c->cornerHeight, 96);
  EXPECT_EQ(c->cornerWidth, 672);
  EXPECT_EQ(r.className, nullptr);
  free(r);
}

TEST_F(Readers, ABlankMenuNameDropsTheWindowsMenu) {
  Object menu, window;
  // A name made of spaces alone counts as blank.
  window.text(13, u"   ").object(14, &menu);
  EXPECT_EQ(FN_WndCheckMenuName(&session_.s, &window), nullptr);
  EXPECT_TRUE(menu.destroyed);
  // Either form of an emptied slot is accepted: one marked null or one whose value is 0.
  EXPECT_TRUE(ot_is_null(&window.at(14)) || window.at(14).value == 0);
  ASSERT_TRUE(window.written(13));
  // The spaces are replaced by an empty string in the object, so the name stays non-null.
  EXPECT_EQ(ot_ptr<char16_t>(&window.at(13))[0], 0);

  Object kept, named;
  // Spaces around a real name do not make it blank, so this menu survives.
  named.text(13, u" m_main ").object(14, &kept);
  EXPECT_EQ(FN_WndCheckMenuName(&session_.s, &named), &kept);
  EXPECT_FALSE(kept.destroyed);
}

TEST_F(Readers, TheApplicationsTextsNeedARunningApplication) {
  Object app(13);
  app.text(8, u"Orders");
  // Without a window state in the session there is no application to ask, and the result is null.
  EXPECT_EQ(FN_FieldGetAppString(&session_.s, 8), nullptr);
  FnTaskState state{};
  session_.s.windowState = &state;
  state.appObject = &app;
  // Setting the application object is not enough: the state must also be marked active.
  EXPECT_EQ(FN_FieldGetAppString(&session_.s, 8), nullptr);
  state.appActive = 1;
  EXPECT_EQ(str(FN_FieldGetAppString(&session_.s, 8)), "Orders");
  // An attribute that was not set gives null even while the application runs.
  EXPECT_EQ(FN_FieldGetAppString(&session_.s, 9), nullptr);
  session_.s.windowState = nullptr;
}

}  // namespace
