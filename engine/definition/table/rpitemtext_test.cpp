/*
 * Checks the texts made from items against a small table of one char and one datetime column, with
 * a fake in place of the instance services. The tests set formats, flags and query mode in the
 * fake and rows, tab order and code tables in the table, then compare the returned text. Returned
 * blocks normally go through Take, which copies and frees them, so a test can compare plain
 * strings. The cases run from default and column formats through whole-report lookups to formats
 * compiled for the web.
 */
#include "engine/definition/table/rpitemtext.h"

#include <gtest/gtest.h>

#include <string>

#include "base/locale/test_settings.h"
#include "engine/data/table_fixture.h"
#include "engine/definition/util/fakeinst.h"
#include "platform/profile/profile.h"

namespace {

class ItemText : public ::testing::Test {
 protected:
  // The sTime entry is removed because DatesAndTimesWithoutAColumnFormat sets it to "." and does
  // not put it back; the expected texts elsewhere need the default separator.
  void SetUp() override {
    fake.SetDefaultFormats(nullptr, u"yyyy-mm-dd hh:mm:ss", u"yyyy-mm-dd", u"hh:mm:ss");
    kvp::profile::write_profile_string(u"intl", u"sTime", nullptr);
  }
  // The text, freed.
  std::u16string Take(char16_t* text) {
    // A null result becomes a marker of its own, so that "no text" and "an empty text" stay apart
    // in the comparisons.
    if (!text) return u"<none>";
    std::u16string s = text;
    kvstg_fee(t.context, text);
    return s;
  }
  std::u16string Format(const void* item, std::uint8_t type, RPGob* column = nullptr) {
    return Take(tblFormatItemText(t.r(), item, type, column, 0));
  }

  FakeInstanceServices fake;
  // Columns are numbered from 1 in these tests: 1 is the char column and 2 the datetime column.
  TestTable t{{RP_TYPE_CHAR}, {RP_TYPE_DATETIME}};
};

TEST_F(ItemText, DatesAndTimesWithoutAColumnFormat) {
  const SHTime midnight = TestTime(2004, 3, 5, 0, 0, 0, 0);
  const SHTime morning = TestTime(2004, 3, 5, 10, 0, 0, 250000);
  EXPECT_EQ(Format(&midnight, RP_TYPE_DATETIME), u"2004-03-05");  // the date format
  // The fraction loses its trailing zeros: 250000 microseconds print as 25, after the sTime
  // separator.
  EXPECT_EQ(Format(&morning, RP_TYPE_DATETIME), u"2004-03-05 10:00:00:25");
  SHTime time = TestTime(1900, 1, 1, 9, 5, 7, 120000);
  // The year marker makes this a time without a date; the month and day given above do not show.
  time.year = SHTIME_NO_DATE;
  EXPECT_EQ(Format(&time, RP_TYPE_TIME), u"09:05:07:12");
  kvp::profile::write_profile_string(u"intl", u"sTime", u".");
  // Only the separator before the fraction follows sTime; the colons between hours, minutes and
  // seconds stay.
  EXPECT_EQ(Format(&morning, RP_TYPE_DATETIME), u"2004-03-05 10:00:00.25");
  SHTime date = midnight;
  date.hour = SHTIME_NO_TIME;
  EXPECT_EQ(Format(&date, RP_TYPE_DATE), u"2004-03-05");

  // Edit flag 0x20 asks for the fixed forms.
  fake.currentEditFlags = 0x20;
  // The fixed form keeps six digits of fraction and its colon, although sTime is still "." here.
  EXPECT_EQ(Format(&morning, RP_TYPE_DATETIME), u"2004-03-05 10:00:00:250000");
  EXPECT_EQ(Format(&time, RP_TYPE_TIME), u"09:05:07:120000");
  date.month = 255;
  // A month of 255 prints as 00 in the fixed form rather than as a number out of range.
  EXPECT_EQ(Format(&date, RP_TYPE_DATE), u"2004-00-05");
  EXPECT_EQ(Format(nullptr, RP_TYPE_DATETIME), u"");
}

TEST_F(ItemText, NumbersInTheDefaultFormat) {
  // This value and the -1 below have the same 32 bits, so mixing up the signed and unsigned paths
  // would show in the texts.
  const std::uint32_t big = 4294967295u;
  const std::int32_t minus = -1;
  const double number = 1234.5;
  const float real = 2.5f;
  SHDEC dec{};
  shAsciiToDec(&dec, u"-0.25");
  EXPECT_EQ(Format(&big, RP_TYPE_ULONG), u"4294967295");
  EXPECT_EQ(Format(&minus, RP_TYPE_LONG), u"-1");
  EXPECT_EQ(Format(&number, RP_TYPE_NUMBER), u"1234.5");
  EXPECT_EQ(Format(&real, RP_TYPE_REAL), u"2.5");
  EXPECT_EQ(Format(&dec, RP_TYPE_DECIMAL), u"-0.25");
  EXPECT_EQ(Take(tblItemToRawText(t.r(), &big, RP_TYPE_ULONG)), u"4294967295");
  const SHTime morning = TestTime(2004, 3, 5, 10, 0, 0, 250000);
  EXPECT_EQ(Take(tblItemToRawText(t.r(), &morning, RP_TYPE_DATETIME)), u"2004-03-05 10:00:00:250000");
  EXPECT_EQ(Take(tblItemToRawText(t.r(), nullptr, RP_TYPE_NUMBER)), u"");
  RPBlobRecord blob{};
  EXPECT_EQ(Format(&blob, RP_TYPE_BLOB), u"");
}

TEST_F(ItemText, ColumnFormatsAndLongTexts) {
  TestGob column;
  fake.columns[&column].flags = 0x01;
  fake.columns[&column].format = u"@@-@@";
  fake.columns[&column].stringFormat = true;
  // The two rows differ, so the checks below can tell which one the format was evaluated for and
  // whether the evaluation row was restored.
  t.table.currentRow = 7;
  t.instance.evaluationRow = 3;
  EXPECT_EQ(Format(u"abcd", RP_TYPE_CHAR, &column), u"ab-cd");
  // The format is evaluated for the current row; the evaluation row is back.
  ASSERT_EQ(fake.formatRows.size(), 1u);
  EXPECT_EQ(fake.formatRows[0], 7);
  EXPECT_EQ(t.instance.evaluationRow, 3);
  // A text whose length, the format's and ten pass 255 is not cut.
  const std::u16string long_text(300, u'x');
  fake.columns[&column].format = u"<[GENERAL]>";
  // Here 300 units of text, 11 of format and ten more make 321, well past 255.
  EXPECT_EQ(Format(long_text.c_str(), RP_TYPE_CHAR, &column), u"<" + long_text + u">");
  EXPECT_EQ(Format(long_text.c_str(), RP_TYPE_CHAR), long_text);
  // Without the format flag the column's format is not asked for.
  fake.columns[&column].flags = 0;
  EXPECT_EQ(Format(u"abcd", RP_TYPE_CHAR, &column), u"abcd");
  // The two entries come from the "@@-@@" and "<[GENERAL]>" calls; neither the call without a
  // column nor the one with cleared flags added one.
  EXPECT_EQ(fake.formatRows.size(), 2u);
  fake.columns[&column].flags = 0x01;
  fake.columns[&column].format = u"dd/mm/yyyy";
  fake.columns[&column].stringFormat = false;
  const SHTime morning = TestTime(2004, 3, 5, 10, 0, 0, 250000);
  // The column's format wins over the default, so the time of 10:00 is not shown.
  EXPECT_EQ(Format(&morning, RP_TYPE_DATETIME, &column), u"05/03/2004");
}

TEST_F(ItemText, ItemsOfTheReport) {
  TestGob text, when;
  fake.columns[&text].number = 1;
  fake.columns[&when].number = 2;
  const SHTime midnight = TestTime(2004, 3, 5, 0, 0, 0, 0);
  ASSERT_EQ(t.AddRow({t.Text(u"first"), t.Value(midnight)}), 0);
  ASSERT_EQ(t.AddRow({nullptr, nullptr}), 1);
  EXPECT_EQ(Take(rpGetItemText(t.r(), 0, &text)), u"first");
  EXPECT_EQ(Take(rpGetItemText(t.r(), 0, &when)), u"2004-03-05");
  // The row exists but its item is null; the next line asks for a row that does not exist. Both
  // give an empty text.
  EXPECT_EQ(Take(rpGetItemText(t.r(), 1, &when)), u"");
  EXPECT_EQ(Take(rpGetItemText(t.r(), 5, &when)), u"");
  // This call takes the column number instead of the column object, and the fixed form writes out
  // the midnight that the display text drops.
  EXPECT_EQ(Take(tblGetItemRawText(t.r(), 0, 2)), u"2004-03-05 00:00:00:000000");

  // The current item: none without a tab order or a current row.
  EXPECT_EQ(rpGetCurrentItemText(t.r()), nullptr);
  RPGob* order[2] = {&text, &when};
  t.table.tabOrder = order;
  t.table.tabObjectCount = 2;
  // The current column is an index into the tab order and starts at 0, unlike the column numbers.
  t.table.currentColumn = 0;
  EXPECT_EQ(rpGetCurrentItemText(t.r()), nullptr);
  t.table.currentRow = 0;
  EXPECT_EQ(Take(rpGetCurrentItemText(t.r())), u"first");
  t.table.currentColumn = 1;
  fake.columns[&when].flags = 0x10;  // shows the raw value
  EXPECT_EQ(Take(rpGetCurrentItemText(t.r())), u"2004-03-05 00:00:00:000000");
  // A null item shows the code table's text for "null!".
  RPCodeTableEntry entries[2] = {{const_cast<char16_t*>(u"One"), const_cast<char16_t*>(u"1")},
                                 {const_cast<char16_t*>(u"(nothing)"), const_cast<char16_t*>(u"NULL!")}};
  // The entry is written "NULL!" in capitals, so the match with "null!" must ignore case.
  RPCodeTable codes{2, entries};
  t.cols[1].codeTable = &codes;
  t.table.currentColumn = 0;
  t.table.currentRow = 1;
  EXPECT_EQ(Take(rpGetCurrentItemText(t.r())), u"(nothing)");
  // The code table is a local, so the column lets go of it; the same null item then gives an empty
  // text.
  t.cols[1].codeTable = nullptr;
  EXPECT_EQ(Take(rpGetCurrentItemText(t.r())), u"");

  // In query mode items are criteria texts.
  fake.queryMode = true;
  char16_t* criteria = t.Text(u"> 5");
  // The slot owns its block, so the datetime is freed before the criteria text takes its place.
  kvstg_fee(t.context, rpRowItems(t.primary()->rows[0])[2]);
  rpRowItems(t.primary()->rows[0])[2] = criteria;
  EXPECT_EQ(Take(rpGetItemText(t.r(), 0, &when)), u"> 5");
  // The order array is a local of this test while the table lives on in the fixture, so the
  // pointer must not stay behind.
  t.table.tabOrder = nullptr;
  t.table.tabObjectCount = 0;
}

TEST_F(ItemText, WebFormats) {
  // Formats compile for the web with the report's locale setting.
  char16_t* compiled = rpCompileWebFormat(t.r(), u"#,##0.00", RP_TYPE_DECIMAL, 0);
  ASSERT_NE(compiled, nullptr);
  char16_t out[64];
  shformatDouble(out, 63, compiled, 1234.5, SHFMT_REQUEST_VALUE);
  // The compiled format adds the thousands separator and pads 1234.5 to two decimals.
  EXPECT_EQ(std::u16string(out), u"1,234.50");
  kvstg_fee(t.context, compiled);
  const std::u16string literal(60, u'z');
  compiled = rpCompileWebFormat(t.r(), literal.c_str(), RP_TYPE_CHAR, 0);
  ASSERT_NE(compiled, nullptr);
  shformatString(out, 63, compiled, u"q", SHFMT_REQUEST_VALUE);
  // The format is 60 literal characters with no place for the value, so "q" does not appear.
  EXPECT_EQ(std::u16string(out), std::u16string(60, u'z'));
  kvstg_fee(t.context, compiled);
  // Without a text, or when it does not compile: the default, none for char.
  EXPECT_EQ(rpCompileWebFormat(t.r(), nullptr, RP_TYPE_CHAR, 0), nullptr);
  // A blob takes no format, so even a given format text yields none.
  EXPECT_EQ(rpCompileWebFormat(t.r(), u"x", RP_TYPE_BLOB, 0), nullptr);
  compiled = rpCompileWebFormatAlt(t.r(), nullptr, RP_TYPE_DATE, 0);
  ASSERT_NE(compiled, nullptr);
  // The default comes back as a block of its own, which is why it is freed below.
  EXPECT_EQ(std::u16string(compiled), std::u16string(fake.DefaultFormat(t.r(), RPFormatKind::Date)));
  kvstg_fee(t.context, compiled);
}

}  // namespace
