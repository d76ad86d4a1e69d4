/*
 * Exercises the engine's small shared services one at a time and compares return values, out
 * parameters and changed records with worked results. Tests that need a report build a TestTable
 * and, where the code asks the engine for facts such as column numbers, extents or page layouts,
 * fill a FakeInstanceServices first. Environment, profile and temporary folder belong to the whole
 * process, so the tests that change them put them back, and values that are read once must be
 * forgotten or read again after a change. Several tests lend local objects to the table; these are
 * declared after it and so die before it, which is why their pointers are cleared at the end.
 */
#include "engine/definition/util/rputil.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/locale/test_settings.h"
#include "engine/data/table_fixture.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/util/fakeinst.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/profile/profile.h"
#include "platform/text/testing/test_comma_locale.h"

namespace {

std::u16string Str(const char16_t* s) { return s ? std::u16string(s) : std::u16string(u"<none>"); }

TEST(EngineUtilities, HashTableSizes) {
  // The size stays above the count (6 gives 7, but 7 already gives 13) until it reaches 16381.
  // From there it no longer grows, so 20000 entries share 16381 slots.
  const std::pair<std::int32_t, std::uint32_t> cases[] = {
      {0, 7}, {6, 7}, {7, 13}, {16380, 16381}, {16381, 16381}, {20000, 16381}};
  for (auto [count, size] : cases) EXPECT_EQ(rpHashTableSize(count), size) << count;
}

TEST(EngineUtilities, EnvironmentSwitches) {
  // A function pointer in each row lets one loop cover three switches with different defaults: the
  // first answers 1 when unset, the other two 0. Text without a number counts as zero. The limit
  // on long values is one of length, not range: 1234567890 would fit in 32 bits, yet its ten
  // characters make it count as absent.
  struct Case {
    const char16_t* name;
    const char16_t* value;  // none: unset
    std::int32_t (*read)();
    std::int32_t expected;
  } cases[] = {
      {u"KV_NoPageBreakForNestedReport", u"1", rpEnvNoPageBreakForNested, 0},
      {u"KV_NoPageBreakForNestedReport", u"-5", rpEnvNoPageBreakForNested, 0},
      {u"KV_NoPageBreakForNestedReport", u"0", rpEnvNoPageBreakForNested, 1},
      {u"KV_NoPageBreakForNestedReport", u"abc", rpEnvNoPageBreakForNested, 1},
      {u"KV_NoPageBreakForNestedReport", nullptr, rpEnvNoPageBreakForNested, 1},
      {u"KV_NoPageBreakForNestedReport", u"1234567891", rpEnvNoPageBreakForNested, 1},  // too long: absent
      {u"RP_PUSH_CUT_CONTROL_TO_NEXT_PAGE", u"yes", rpEnvPushCutControlToNextPage, 1},
      {u"RP_PUSH_CUT_CONTROL_TO_NEXT_PAGE", u"YeS", rpEnvPushCutControlToNextPage, 1},
      {u"RP_PUSH_CUT_CONTROL_TO_NEXT_PAGE", u"YES1", rpEnvPushCutControlToNextPage, 0},
      {u"RP_PUSH_CUT_CONTROL_TO_NEXT_PAGE", u"Y", rpEnvPushCutControlToNextPage, 0},
      {u"RP_PUSH_CUT_CONTROL_TO_NEXT_PAGE", nullptr, rpEnvPushCutControlToNextPage, 0},
      {u"KV_ForcePrintLineBreakSame", u"3", rpEnvForcePrintLineBreakSame, 3},
      {u"KV_ForcePrintLineBreakSame", u"x", rpEnvForcePrintLineBreakSame, 0},
      {u"KV_ForcePrintLineBreakSame", nullptr, rpEnvForcePrintLineBreakSame, 0},
      {u"KV_ForcePrintLineBreakSame", u"1234567890", rpEnvForcePrintLineBreakSame, 0},
  };
  for (const Case& k : cases) {
    if (k.value) {
      kvp::kernel::set_env(k.name, std::u16string_view(k.value));
    } else {
      kvp::kernel::set_env(k.name, std::nullopt);
    }
    // Has to stand between setting and reading. Otherwise the third row, "0", would still get the
    // answer 0 kept from the first row instead of 1.
    rpEnvForget();
    // Five characters are enough to tell the switches apart in a failure message: "KV_No", "RP_PU"
    // and "KV_Fo".
    EXPECT_EQ(k.read(), k.expected) << std::string(k.name, k.name + 5) << " " << (k.value ? "set" : "unset");
  }
  // Each switch is read once: a later change is not seen.
  kvp::kernel::set_env(u"KV_ForcePrintLineBreakSame", u"4");
  rpEnvForget();
  EXPECT_EQ(rpEnvForcePrintLineBreakSame(), 4);
  kvp::kernel::set_env(u"KV_ForcePrintLineBreakSame", u"5");
  EXPECT_EQ(rpEnvForcePrintLineBreakSame(), 4);
  kvp::kernel::set_env(u"KV_ForcePrintLineBreakSame", std::nullopt);
  // Drops the remembered 4 as well; unsetting the variable alone would leave it in force for later
  // tests in the same process.
  rpEnvForget();
}

TEST(EngineUtilities, GrowingBufferFirstAppend) {
  kvstg_context* storage = kvstg_begin(0);
  // A null text with capacity and length 0 is a valid start, so a caller needs no first allocation
  // of its own. The append leaves 512 characters of room beyond the 10 it needs.
  char16_t* text = nullptr;
  std::uint32_t capacity = 0, length = 0;
  EXPECT_EQ(rpBufAppendUnchecked(storage, nullptr, &text, &capacity, &length, u"0123456789"), 10);
  EXPECT_EQ(capacity, 522u);  // 512 + 10
  EXPECT_EQ(Str(text), u"0123456789");
  kvstg_end(storage);
}

using kvshared::locale::testing::CommaLocale;

TEST_F(CommaLocale, DecimalPointOfNumberTexts) {
  // Guards the test's premise: under a locale whose decimal point is "." both functions leave the
  // text alone, and the checks below would say nothing about the replacement.
  ASSERT_EQ(std::localeconv()->decimal_point[0], ',');
  std::u16string text = u"1.5 2.5";
  rpFixDecimalPoint(text.data());
  // The second number keeps its point, because the replacement stops after the first hit. A text
  // with several numbers must therefore be passed number by number.
  EXPECT_EQ(text, u"1,5 2.5");
  text = u"1,5 2,5";
  rpFixDecimalPointWeb(text.data());
  EXPECT_EQ(text, u"1.5 2,5");
}

TEST(EngineUtilities, DecimalPointUnderTheCLocale) {
  std::u16string text = u"1.5";
  rpFixDecimalPoint(text.data());
  EXPECT_EQ(text, u"1.5");
  // Nothing to compare here: the check is that a null text is accepted and the call returns.
  rpFixDecimalPointWeb(nullptr);
}

TEST(EngineUtilities, EngineSeparatorsFromTheProfile) {
  // The extra "x" shows that just the first character of the profile value is taken.
  kvp::profile::write_profile_string(u"intl", u"sDecimal", u",x");
  kvp::profile::write_profile_string(u"intl", u"sThousand", u".");
  rpReadEngineSeparators();
  EXPECT_EQ(rpEngineDecimalPoint(), u',');
  EXPECT_EQ(rpEngineThousandsSeparator(), u'.');
  kvp::profile::write_profile_string(u"intl", u"sDecimal", nullptr);
  kvp::profile::write_profile_string(u"intl", u"sThousand", nullptr);
  // Reading again after the entries are gone proves the defaults and also leaves them as the
  // remembered separators for later tests.
  rpReadEngineSeparators();
  EXPECT_EQ(rpEngineDecimalPoint(), u'.');
  EXPECT_EQ(rpEngineThousandsSeparator(), u',');
}

TEST(EngineUtilities, TemporaryFiles) {
  TestTable t({{RP_TYPE_LONG}});
  char16_t* name = rpGetTempFileName(t.r());
  ASSERT_NE(name, nullptr);
  const std::u16string folder = kvp::file::temp_path();
  const std::u16string n = name;
  // Compares the folder plus three characters, since the rest of the name varies. It also relies
  // on the folder text ending in its separator.
  EXPECT_EQ(n.substr(0, folder.size() + 3), folder + u"KVR");
  EXPECT_NE(kvp::file::file_attributes(n), kvp::INVALID_FILE_ATTRIBUTES);  // created empty
  EXPECT_EQ(rpDeleteFile(t.r(), name), 0);
  EXPECT_EQ(kvp::file::file_attributes(n), kvp::INVALID_FILE_ATTRIBUTES);
  // Deleting a file that is already gone counts as a failure, so callers that may delete twice
  // must expect a non-zero answer.
  EXPECT_NE(rpDeleteFile(t.r(), name), 0);
  kvp::file::set_temp_path(u"C:\\no\\such\\folder\\");
  EXPECT_EQ(rpGetTempFileName(t.r()), nullptr);
  kvp::file::set_temp_path(std::nullopt);
}

TEST(EngineUtilities, DateFormatEditForm) {
  // Months, days, years, hours, minutes and seconds take their full forms,
  // the AM/PM marks become blanks, a literal section stays, a fraction
  // shows six digits; other codes and characters are kept.
  std::u16string format = {1, 3, 4, 5, 7, 8, 9, 11, 13, 14, 15, 17, 19, 20, 21, 22, 23, 1, 5, 24, 26, 3, u'-', 28};
  // Several codes fall together: 1, 3 and 4 all become 2, and 19 to 22 become 32, the blank.
  // Between 23 and 24 the 1 and 5 are literal text and stay. The 3 after 26 is a digit count, not
  // a code, so it becomes 6 where the same value near the start became 2.
  const std::u16string edit = {2, 2, 2, 6, 6, 6, 10, 12, 12, 12, 16, 18, 32, 32, 32, 32, 23, 1, 5, 24, 26, 6, u'-', 28};
  EXPECT_EQ(rpDateFormatToEditForm(format.data()), 1);
  EXPECT_EQ(format, edit);
  // The result reports a change, not success. Codes in edit form map to themselves, so a second
  // pass is harmless and answers 0.
  EXPECT_EQ(rpDateFormatToEditForm(format.data()), 0);  // already in edit form
  std::u16string open = {23, 1, 5};                      // a literal without its end
  EXPECT_EQ(rpDateFormatToEditForm(open.data()), 0);
  EXPECT_EQ(open, (std::u16string{23, 1, 5}));
  // The code 26 stands last, so the terminator follows where its digit count would be. Writing a 6
  // there would destroy the end of the text.
  std::u16string fraction = {26};
  EXPECT_EQ(rpDateFormatToEditForm(fraction.data()), 0);
  EXPECT_EQ(rpDateFormatToEditForm(nullptr), 0);
  char16_t empty[] = {0};
  EXPECT_EQ(rpDateFormatToEditForm(empty), 0);
}

TEST(EngineUtilities, TabStops) {
  FakeInstanceServices fake;
  TestTable t({{RP_TYPE_LONG}, {RP_TYPE_LONG}, {RP_TYPE_LONG}, {RP_TYPE_LONG}, {RP_TYPE_LONG}});
  RPObjectDef column2{}, named{};
  t.cols[2].object = &column2;
  fake.names[u"name_a"] = &named;
  // Of five entries two survive: column 2 has an object, and "Name_A" is found under its
  // lower-case key. Column 99 is out of range, "missing" is unknown and 0 yields no object; these
  // are skipped without leaving gaps in the list.
  std::u16string text = u"2\tName_A\t99\tmissing\t0";
  t.instance.sparseNames = text.data();
  rpParseTabStops(t.r());
  ASSERT_EQ(t.instance.sparseCount, 2);
  auto** list = static_cast<RPObjectDef**>(t.instance.sparseArray);
  EXPECT_EQ(list[0], &column2);
  EXPECT_EQ(list[1], &named);
  EXPECT_TRUE(column2.flags & 0x8000);
  // Parsing again replaces the list; an empty text leaves none.
  rpParseTabStops(t.r());
  // Still 2 and not 4, so the old list is dropped first, and the mark left on an object by the
  // first parse does not keep it out of the second.
  EXPECT_EQ(t.instance.sparseCount, 2);
  std::u16string none;
  t.instance.sparseNames = none.data();
  rpParseTabStops(t.r());
  EXPECT_EQ(t.instance.sparseCount, 0);
  EXPECT_EQ(t.instance.sparseArray, nullptr);
  t.instance.sparseNames = nullptr;
}

TEST(EngineUtilities, TabIndexOfNupDetails) {
  FakeInstanceServices fake;
  TestTable t({{RP_TYPE_LONG}, {RP_TYPE_LONG}});
  TestGob objects[4];
  RPGob* order[4] = {&objects[0], &objects[1], &objects[2], &objects[3]};
  // Tab order runs through both columns of the first row, then both of the second, so index 2 is
  // column 1 at row offset 1.
  const std::pair<std::int16_t, std::int32_t> fields[4] = {{1, 0}, {2, 0}, {1, 1}, {2, 1}};  // column, row offset
  for (int i = 0; i < 4; ++i) {
    fake.columns[order[i]].number = fields[i].first;
    fake.columns[order[i]].rowOffset = fields[i].second;
  }
  t.table.tabOrder = order;
  t.table.tabObjectCount = 4;
  fake.rowsAcross = 2;
  std::int32_t row = 0, out = 0;
  // Index 2 gives row 4 + 1 = 5 and column 1.
  rpTabIndexToRowCol(t.r(), 4, 2, &row, &out);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(out, 1);
  rpTabIndexToRowCol(t.r(), 4, 7, &row, &out);  // no such index: unchanged
  EXPECT_EQ(row, 4);
  EXPECT_EQ(out, 7);
  // Rows count from 0, so with two across row 5 has offset 1 in the detail that starts at row 4.
  // Column 2 at offset 1 is tab index 3.
  EXPECT_EQ(rpRowColToTabIndex(t.r(), 5, 2, &row, &out), 1);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(out, 3);
  EXPECT_EQ(rpRowColToTabIndex(t.r(), 5, 9, &row, &out), 0);
  // 65535 is outside the range of indexes, so it passes through with its row unchanged and still
  // counts as success, unlike the unknown column 9.
  EXPECT_EQ(rpRowColToTabIndex(t.r(), 5, 65535, &row, &out), 1);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(out, 65535);
  // With one row across there is no n-up detail, and the same call as above now leaves 2 as a
  // plain id.
  fake.rowsAcross = 1;
  rpTabIndexToRowCol(t.r(), 4, 2, &row, &out);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(out, 2);
  t.table.tabOrder = nullptr;
  t.table.tabObjectCount = 0;
}

TEST(EngineUtilities, ColumnEditFlags) {
  FakeInstanceServices fake;
  TestTable t({{RP_TYPE_LONG}});
  TestGob column;
  fake.columns[&column].editFlags = 0x11;
  // In state 0 query editing wins over protection for the flags, while in state 1 it is ignored.
  // Editability cannot be told from the flags alone: both RP_EDIT_QUERY rows have equal flags, yet
  // the protected one is not editable.
  struct Case {
    std::int32_t state;
    bool queryEdit;
    bool protect;
    std::uint32_t flags;
    std::int32_t editable;
  } cases[] = {
      {0, false, false, 0x11, 0},
      {0, true, false, RP_EDIT_QUERY, 1},
      {0, true, true, RP_EDIT_QUERY, 0},
      {0, false, true, RP_EDIT_PROTECTED, 1},
      {1, false, false, 0x11, 0},
      {1, true, true, RP_EDIT_PROTECTED, 1},
  };
  for (const Case& k : cases) {
    fake.queryState = k.state;
    fake.queryEdit = k.queryEdit;
    fake.columns[&column].queryProtected = k.protect;
    EXPECT_EQ(rpGetColumnEditFlags(t.r(), &column), k.flags) << k.state << k.queryEdit << k.protect;
    EXPECT_EQ(rpIsColumnEditable(t.r(), &column), k.editable) << k.state << k.queryEdit << k.protect;
  }
  EXPECT_EQ(rpGetColumnEditFlags(t.r(), nullptr), 0u);

  // Cells in query mode with a current column.
  TestGob other;
  fake.columns[&column].number = 1;
  fake.columns[&other].number = 2;
  fake.columns[&other].editFlags = 0x40;
  RPGob* order[2] = {&column, &other};
  t.table.tabOrder = order;
  t.table.tabObjectCount = 2;
  // Index 0 of the tab order, that is column 1. It decides which cell gets RP_EDIT_QUERY and which
  // RP_EDIT_QUERY_OTHER.
  t.table.currentColumn = 0;
  fake.queryMode = true;
  fake.queryEdit = true;
  fake.columns[&column].queryProtected = false;
  EXPECT_EQ(rpGetEditFlagsForCell(t.r(), 0, 1, &column), RP_EDIT_QUERY);
  EXPECT_EQ(rpGetEditFlagsForCell(t.r(), 0, 2, &other), RP_EDIT_QUERY_OTHER);
  fake.columns[&other].queryProtected = true;
  EXPECT_EQ(rpGetEditFlagsForCell(t.r(), 1, 2, &other), RP_EDIT_PROTECTED);
  fake.queryMode = false;
  // The column is still protected here, but outside query mode the cell falls back to the column's
  // own flags.
  EXPECT_EQ(rpGetEditFlagsForCell(t.r(), 1, 2, &other), 0x40u);
  t.table.tabOrder = nullptr;
  t.table.tabObjectCount = 0;
}

TEST(EngineUtilities, ReportWidthAndPagesAcross) {
  FakeInstanceServices fake;
  TestTable t({{RP_TYPE_LONG}});
  RPObjectDef text{}, line{}, hidden{}, invisible{}, crosstab{};
  text.kind = RP_GOB_TEXT;
  line.kind = RP_GOB_LINE;
  hidden.kind = RP_GOB_RECTANGLE;
  invisible.kind = RP_GOB_COLUMN;
  crosstab.kind = RP_GOB_CROSSTAB;
  RPObjectDef* chain[] = {&text, &line, &hidden, &invisible, &crosstab};
  for (int i = 0; i + 1 < 5; ++i) chain[i]->next = chain[i + 1];
  t.detail.firstObject = &text;
  // The text ends at 100 + 200 = 300, while the line ends at its own end point, 420. The three
  // objects after them are far wider, so counting any of them would change the result.
  fake.extents[&text] = {100, 200, 0};
  fake.extents[&line] = {50, 0, 420};
  fake.extents[&hidden] = {0, 9000, 0};
  fake.extents[&invisible] = {0, 8000, 0};
  fake.extents[&crosstab] = {0, 7000, 0};
  fake.hidden.insert(&hidden);
  fake.invisible.insert(&invisible);
  rpComputeReportWidth(t.r());
  EXPECT_EQ(t.instance.reportWidth, 420);

  t.instance.units = 1;
  fake.pageWidths = RPPageWidths{300, 20, 30, 100, true};
  std::int32_t width = 0, page = 0, across = 0;
  // Pages across are rounded up: 420 over a page of 100 gives 5. In print preview the page is 300
  // - 20 - 30 = 250 wide, which gives 2.
  rpGetReportPixelWidth(t.r(), &width, &page, &across);
  EXPECT_EQ(width, 420);
  EXPECT_EQ(page, 100);
  EXPECT_EQ(across, 5);
  t.instance.stateFlags = RP_STATE_PRINT_PREVIEW;
  rpGetReportPixelWidth(t.r(), &width, &page, &across);
  EXPECT_EQ(page, 250);
  EXPECT_EQ(across, 2);
  t.instance.processing = RP_STYLE_LABEL;
  // Null outputs are allowed when a caller needs one value. The label style answers 1 although the
  // width would still need two pages.
  rpGetReportPixelWidth(t.r(), nullptr, nullptr, &across);
  EXPECT_EQ(across, 1);
  t.detail.firstObject = nullptr;
}

TEST(EngineUtilities, CurrentPage) {
  FakeInstanceServices fake;
  TestTable t({{RP_TYPE_LONG}});
  for (int i = 0; i < 6; ++i) ASSERT_EQ(t.AddRow({nullptr}), i);
  // Three records of two rows each; the second spans pages 2 and 3.
  const std::int32_t rowPages[6] = {1, 1, 2, 2, 4, 4};
  // The row's stored page is where its record starts; the search combines it with the record's
  // page count.
  for (int i = 0; i < 6; ++i) rpRowHeader(t.primary()->rows[i])->rowSlots[0]->page = rowPages[i];
  RPPageRecord pages[3] = {{0, 1, 1, 0, 10, 0, 0, 0, 0}, {2, 3, 2, 0, 20, 0, 0, 0, 0}, {4, 5, 1, 0, 30, 0, 0, 0, 0}};
  RPPageLayout layout{pages, 2, 1, false, 1, 1, 0, 0, 0};
  EXPECT_EQ(rpCurrentPageNumber(t.r()), -1);
  EXPECT_EQ(rpFindCurrentPage(t.r()), nullptr);
  fake.layouts[t.r()] = &layout;
  EXPECT_EQ(rpCurrentPageNumber(t.r()), 3);  // p + q + 1
  // No row carries page 3. The record is found because its rows start on page 2 and it covers two
  // pages.
  EXPECT_EQ(rpFindCurrentPage(t.r()), &pages[1]);
  EXPECT_EQ(t.table.firstPageRow, 2);
  EXPECT_EQ(t.table.lastPageRow, 3);
  // One entry, so finding the page announces it, while asking for its number does not.
  ASSERT_EQ(fake.shownPages.size(), 1u);
  layout.columns = 2;  // pages in columns: c × p + q + 1
  EXPECT_EQ(rpCurrentPageNumber(t.r()), 4);
  EXPECT_EQ(rpFindCurrentPage(t.r()), &pages[2]);
  layout.pageOffset = 5;
  EXPECT_EQ(rpFindCurrentPage(t.r()), nullptr);  // page 8: no record holds it
  // While printing: (w + v) / h + 1, with h shared by the columns.
  t.instance.stateFlags = RP_STATE_PRINTING;
  layout.columns = 1;
  layout.pageHeight = 100;
  layout.printPosition = 30;
  layout.printOffset = 100;
  EXPECT_EQ(rpCurrentPageNumber(t.r()), 2);
  layout.columns = 2;
  // Two columns share the height of 100, so each page counts 50: 230 / 50 is 4 in whole numbers,
  // plus 1 makes page 5.
  EXPECT_EQ(rpCurrentPageNumber(t.r()), (2 * 100 + 30) / 50 + 1);
  // Out of date and not printing: page 1, the first record.
  t.instance.stateFlags = 0;
  layout.outOfDate = true;
  EXPECT_EQ(rpCurrentPageNumber(t.r()), 1);
  EXPECT_EQ(rpFindCurrentPage(t.r()), &pages[0]);
}

TEST(EngineUtilities, CurrentPageInsideAComposite) {
  FakeInstanceServices fake;
  TestTable t({{RP_TYPE_LONG}});
  ASSERT_EQ(t.AddRow({nullptr}), 0);
  rpRowHeader(t.primary()->rows[0])->rowSlots[0]->page = 4;  // s = 4
  // One record with three pages starting at the row's page 4, hence pages 4 to 6.
  RPPageRecord pages[1] = {{0, 0, 3, 0, 0, 0, 0, 0, 0}};
  RPPageLayout own{pages, 0, 1, false, 0, 0, 0, 0, 0};
  RPPageLayout compositeState{nullptr, 0, 1, false, 1, 0, 0, 0, 0};
  RPInstance composite{};
  fake.layouts[t.r()] = &own;
  fake.layouts[&composite] = &compositeState;
  // From here the page position comes from the composite's layout, while the records are still
  // searched in the report's own. Its pageIndex of 0 plays no part in the numbers below.
  fake.composite = &composite;
  EXPECT_EQ(rpCurrentPageNumber(t.r()), 4);  // p = 1 lies below s - 1
  EXPECT_EQ(rpFindCurrentPage(t.r()), &pages[0]);
  compositeState.pageIndex = 3;  // p = s - 1: the search uses s
  EXPECT_EQ(rpCurrentPageNumber(t.r()), 4);
  EXPECT_EQ(rpFindCurrentPage(t.r()), &pages[0]);
  compositeState.pageIndex = 5;
  // 5 + 1 = 6, the last page the record still covers.
  EXPECT_EQ(rpCurrentPageNumber(t.r()), 6);
  EXPECT_EQ(rpFindCurrentPage(t.r()), &pages[0]);  // pages 4 to 6
}

TEST(EngineUtilities, CrosstabColumnNamesAndPrivateValues) {
  FakeInstanceServices fake;
  TestTable t({{RP_TYPE_LONG}, {RP_TYPE_LONG}});
  fake.sourceNames = {u"first", u"second"};
  rpRefreshColumnNames(t.r());
  EXPECT_EQ(Str(t.cols[1].name), u"first");
  EXPECT_EQ(Str(t.cols[2].name), u"second");
  fake.sourceNames = {u"only"};
  rpRefreshColumnNames(t.r());
  // One name for two columns does not fit, so the earlier names stay. The fetched names are freed
  // all the same, which makes the count below 2.
  EXPECT_EQ(Str(t.cols[1].name), u"first");
  EXPECT_EQ(fake.sourceNamesFreed, 2);

  std::u16string text = u"shared";
  RPAttrValue shared{};
  shared.kind = 36;
  shared.flags = 0x8000;
  shared.text = text.data();
  shared.shared = 1;
  shared.current.integer = 12;
  shared.constant.integer = 34;
  RPAttrValue* place = &shared;
  // The place is passed by address because it is redirected to the copy; the shared value itself
  // stays as it was for its other users.
  ASSERT_TRUE(rpUnshareAttrValue(t.r(), &place, 0));
  ASSERT_NE(place, &shared);
  EXPECT_EQ(place->kind, 36);
  EXPECT_EQ(place->flags, 0x8000);
  EXPECT_EQ(Str(place->text), u"shared");
  // The text is copied too, not just the pointer, so a change to the private value cannot reach
  // the shared one.
  EXPECT_NE(place->text, shared.text);
  EXPECT_EQ(place->current.integer, 12);
  EXPECT_EQ(place->constant.integer, 34);
  EXPECT_EQ(place->shared, 0);
}

}  // namespace
