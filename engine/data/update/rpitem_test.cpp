/*
 * Drives the typed item functions end to end on small fixture tables, comparing return codes,
 * stored values and the status kept in the row headers. Most tests write through tblSetItemValue
 * and read back through a different typed getter, so a conversion is seen from both sides. The API
 * takes 1-based rows while the buffer's own methods take 0-based ones, hence the shifts by one
 * when a test looks into a buffer. The last test uses disk storage and makes the write itself
 * fail.
 */
#include "engine/data/update/rpitem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "base/locale/test_settings.h"
#include "engine/data/table_fixture.h"
#include "engine/definition/util/fakeinst.h"
#include "platform/file/file.h"

namespace {

// With length 0 the getter hands out a new block, which is copied and then given back to the
// instance's storage. A null item comes back as "<null>", so it can't be mistaken for an empty
// text.
std::u16string Text(RPInstance* r, std::int32_t buffer, std::int32_t row, std::int32_t column, bool original = false) {
  char16_t* text = nullptr;
  std::int32_t length = 0;
  const std::int32_t rc = tblGetItemString(r, buffer, row, column, &text, original, 0, &length, nullptr, 0);
  if (rc == -6) return u"<null>";
  if (rc != 0 || !text) return u"<error>";
  std::u16string s = text;
  kvstg_fee(r->storage, text);
  return s;
}

// The kept original of a column as text: "<none>" without one.
std::u16string Original(RPDataBuffer* b, std::int32_t index, std::int32_t column) {
  // Has to be asked first: a null pointer from Original means that the kept original was itself
  // null, not that none was kept.
  if (!b->HasOriginal(index, column)) return u"<none>";
  void* o = b->Original(index, column);
  return o ? std::u16string(static_cast<char16_t*>(o)) : u"<null>";
}

// Walks two rows through a chain of operations. Each step starts from the state the one before it
// left, so steps can't be reordered or removed without working out the later expectations again.
TEST(ItemStatus, Transitions) {
  FakeInstanceServices fake;
  TestTable t({{RP_TYPE_CHAR, true}, {RP_TYPE_CHAR}});
  RPInstance* r = t.r();
  RPDataBuffer* b = t.primary();
  ASSERT_EQ(t.AddRow({t.Text(u"a"), t.Text(u"x")}), 0);
  ASSERT_EQ(t.AddRow({nullptr, nullptr}), 1);
  // Index 1 here is row 2 in the calls below.
  b->SetNew(1);  // an inserted row
  auto set = [&](std::int32_t row, std::int32_t column, const char16_t* v) {
    // The inner lambda copies its arguments, because it runs later in the loop, when this call's
    // parameters are gone.
    return [=] { return tblSetItemValue(r, 0, RP_TYPE_CHAR, row, column, v); };
  };
  auto item = [&](std::int32_t row, std::int32_t column, std::int32_t s) {
    return [=] { return tblSetItemStatus(r, 0, row, column, s); };
  };
  auto status = [&](std::int32_t row, std::int32_t s) { return [=] { return tblSetRowStatus(r, 0, row, s); }; };
  auto none = [] { return 0; };
  // What must hold after op has run: its return code, the row's status, the changed state of both
  // items, and the original and key flag of column 1, the key. For instance, with both items
  // changed, status 0 on item 1 drops its original and the key flag but leaves the row at 1, as
  // item 2 is still changed; status 0 on item 2 then brings the row to 0. Status 0 on a row at 3
  // gives 2, so the row stays new.
  struct Step {
    const char* what;
    std::function<std::int32_t()> op;
    std::int32_t row;
    std::int32_t result;
    std::int32_t rowStatus;
    std::int32_t item1, item2;
    const char16_t* original1;
    bool keyModified;
  } steps[] = {
      {"fetched", none, 1, 0, 0, 0, 0, u"<none>", false},
      {"first change of a key item", set(1, 1, u"b"), 1, 0, 1, 1, 0, u"a", true},
      {"second change keeps the first original", set(1, 1, u"c"), 1, 0, 1, 1, 0, u"a", true},
      {"item status 1 on a changed item", item(1, 1, 1), 1, 0, 1, 1, 0, u"a", true},
      {"item status 1 keeps the current value", item(1, 2, 1), 1, 0, 1, 1, 1, u"a", true},
      {"item status 0 on one of two", item(1, 1, 0), 1, 0, 1, 0, 1, u"<none>", false},
      {"item status 0 on the last", item(1, 2, 0), 1, 0, 0, 0, 0, u"<none>", false},
      {"change again", set(1, 2, u"y"), 1, 0, 1, 0, 1, u"<none>", false},
      // A new row's items count as changed when the row is and they hold a value.
      {"status 2 on datamodified", status(1, 2), 1, 0, 3, 1, 1, u"<none>", false},
      {"status 0 on newmodified", status(1, 0), 1, 0, 2, 0, 0, u"<none>", false},
      {"status 1", status(1, 1), 1, 0, 1, 0, 0, u"<none>", false},
      {"status 3", status(1, 3), 1, 0, 3, 1, 1, u"<none>", false},
      {"unknown row status", status(1, 4), 1, -5, 3, 1, 1, u"<none>", false},
      {"negative row status", status(1, -1), 1, -5, 3, 1, 1, u"<none>", false},
      {"unknown item status", item(1, 1, 2), 1, -5, 3, 1, 1, u"<none>", false},
      {"inserted", none, 2, 0, 2, 0, 0, u"<none>", false},
      {"change of an inserted row", set(2, 1, u"n"), 2, 0, 3, 1, 0, u"<none>", false},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(s.op(), s.result) << s.what;
    EXPECT_EQ(tblGetRowStatus(r, 0, s.row), s.rowStatus) << s.what;
    EXPECT_EQ(tblIsItemModified(r, 0, s.row, 1), s.item1) << s.what;
    EXPECT_EQ(tblIsItemModified(r, 0, s.row, 2), s.item2) << s.what;
    EXPECT_EQ(Original(b, s.row - 1, 1), s.original1) << s.what;
    // The key flag is read from the header, as the row status code of 0 to 3 doesn't show it.
    EXPECT_EQ((b->Header(s.row - 1)->status & RP_ROW_KEY_MODIFIED) != 0, s.keyModified) << s.what;
  }
  EXPECT_EQ(b->Header(1)->originals, nullptr);  // a new row keeps no originals
  // Counts the three value stores on row 1 (b, c and y); the item and row status calls in between
  // add nothing.
  EXPECT_EQ(b->Header(0)->changeCount, 3);
  EXPECT_TRUE(t.table.flags & RP_TABLE_POSITIONS_STALE);
  // Setting the item's status to 0 dropped the original "a" but did not bring it back: a status
  // reset is no undo.
  EXPECT_EQ(Text(r, 0, 1, 1), u"c");
  EXPECT_EQ(Text(r, 0, 1, 2), u"y");
}

TEST(ItemStatus, ArgumentsAreCheckedColumnBufferRow) {
  TestTable t({{RP_TYPE_CHAR}, {RP_TYPE_CHAR}});
  RPInstance* r = t.r();
  ASSERT_EQ(t.AddRow({t.Text(u"a"), nullptr}), 0);
  const char16_t* v = u"z";
  // Several cases have more than one bad argument, so that the code shows which check ran first:
  // 9, 99, 0 is wrong in all three and must give -2, while -1, 99, 1 has a good column and must
  // give -5.
  struct Case {
    std::int32_t buffer, row, column, expected;
  } cases[] = {
      {0, 1, 0, -2}, {0, 1, 3, -2}, {9, 99, 0, -2},  // the column first
      {3, 1, 1, -5}, {-1, 99, 1, -5},                // then the buffer
      {0, 0, 1, -1}, {0, 2, 1, -1},                  // then the row
      {1, 1, 1, -1},                                 // the delete buffer has no rows
  };
  for (const Case& k : cases) {
    EXPECT_EQ(tblSetItemStatus(r, k.buffer, k.row, k.column, 1), k.expected) << k.buffer << k.row << k.column;
    EXPECT_EQ(tblSetItemValue(r, k.buffer, RP_TYPE_CHAR, k.row, k.column, v), k.expected);
    // A marker value: a refused call must leave the caller's variable as it was.
    std::int32_t isNull = 7;
    EXPECT_EQ(tblIsItemNull(r, k.buffer, k.row, k.column, 0, &isNull), k.expected);
    EXPECT_EQ(isNull, 7);
  }
  // Without a column argument the order is buffer, then row; row 2 is one past the single row.
  EXPECT_EQ(tblSetRowStatus(r, 3, 1, 1), -5);
  EXPECT_EQ(tblSetRowStatus(r, 0, 0, 1), -1);
  EXPECT_EQ(tblSetRowStatus(r, 0, 2, 1), -1);
  EXPECT_EQ(tblGetRowStatus(r, 0, 2), -1);
  EXPECT_EQ(tblGetColumnType(r, 3), 65534);
  EXPECT_EQ(tblGetColumnType(r, 2), RP_TYPE_CHAR);
  // Nothing changed.
  EXPECT_EQ(tblGetRowStatus(r, 0, 1), 0);
  EXPECT_EQ(Text(r, 0, 1, 1), u"a");
}

// One row of ten columns, built afresh for each test, whose items are null until a test stores
// into them. The helpers work on row 1 of the primary buffer.
class TypedItems : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(t.AddRow({}), 0); }
  // The value travels as an untyped pointer, so kind alone tells the callee how to read it and T
  // must agree: 2 with double, 11 with float, 12 with int32, 13 with uint32. Texts don't go
  // through here, since for kind 1 the pointer passed is the text itself.
  template <typename T>
  std::int32_t Set(std::int32_t kind, std::int32_t column, const T& value) {
    return tblSetItemValue(t.r(), 0, kind, 1, column, &value);
  }
  double Double(std::int32_t column) {
    // If the read fails, this value is returned and the caller's comparison fails as well.
    double v = -12345;
    EXPECT_EQ(tblGetItemDouble(t.r(), 0, 1, column, &v, 0), 0);
    return v;
  }
  SHTime Time(std::int32_t column) {
    SHTime v{};
    EXPECT_EQ(tblGetItemDateTime(t.r(), 0, 1, column, &v, 0), 0);
    return v;
  }

  // Declared before the table, so it is constructed first and destroyed last.
  FakeInstanceServices fake;
  // 1 decimal(2), 2 long, 3 datetime, 4 date, 5 time, 6 number, 7 ulong, 8 char, 9 real, 10 blob
  TestTable t{{RP_TYPE_DECIMAL, false, 2}, {RP_TYPE_LONG}, {RP_TYPE_DATETIME}, {RP_TYPE_DATE}, {RP_TYPE_TIME},
              {RP_TYPE_NUMBER}, {RP_TYPE_ULONG}, {RP_TYPE_CHAR}, {RP_TYPE_REAL}, {RP_TYPE_BLOB}};
};

TEST_F(TypedItems, NumericConversions) {
  EXPECT_EQ(Set<std::int32_t>(12, 1, 5), 0);
  SHDEC d{}, five{};
  ASSERT_EQ(tblGetItemDecimal(t.r(), 0, 1, 1, &d, 0), 0);
  shLongToDec(&five, 5);
  EXPECT_EQ(shCompareDec(&d, &five), 0);
  EXPECT_EQ(Double(1), 5.0);
  SHDEC third{};
  shAsciiToDec(&third, u"0.333");
  EXPECT_EQ(Set(10, 1, third), 0);  // rounded to the column's two places
  EXPECT_EQ(Double(1), 0.33);

  // Fractions are cut toward zero, not rounded down: 3.9 gives 3 and -3.9 gives -3, where a floor
  // would give -4.
  EXPECT_EQ(Set(2, 2, 3.9), 0);
  EXPECT_EQ(Double(2), 3.0);
  EXPECT_EQ(Set(2, 2, -3.9), 0);
  EXPECT_EQ(Double(2), -3.0);
  EXPECT_EQ(Set(11, 2, 7.75f), 0);
  EXPECT_EQ(Double(2), 7.0);
  // 1.5 has an exact float form, so the trip through the real column can be compared with ==.
  EXPECT_EQ(Set(2, 9, 1.5), 0);
  EXPECT_EQ(Double(9), 1.5);
  EXPECT_EQ(Set<std::uint32_t>(13, 6, 4294967295u), 0);
  EXPECT_EQ(Double(6), 4294967295.0);

  // The largest unsigned long reads back as itself.
  EXPECT_EQ(Set<std::uint32_t>(13, 7, 4294967295u), 0);
  EXPECT_EQ(Double(7), 4294967295.0);
  // A second way out of the column: read as signed, the same 32 bits would come out as -1.
  ASSERT_EQ(tblGetItemDecimal(t.r(), 0, 1, 7, &d, 0), 0);
  char16_t text[SHDEC_TEXT_SIZE];
  shDecToAscii(text, &d);
  EXPECT_EQ(std::u16string(text), u"4294967295");
  EXPECT_EQ(Set(2, 7, 4294967295.0), 0);
  EXPECT_EQ(Double(7), 4294967295.0);
}

TEST_F(TypedItems, NumbersWithoutA32BitFormAreRefused) {
  // Known values to start from, so that a refused store that wrote anyway would show up below.
  EXPECT_EQ(Set<std::int32_t>(12, 2, 42), 0);
  EXPECT_EQ(Set<std::uint32_t>(13, 7, 7), 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The limits are tested one step outside: 2147483648 and -2147483649 for the long, -1 and
  // 4294967296 for the unsigned long. NaN needs its own cases, as it compares false with both
  // limits and would slip through a test that merely rejects values below or above them.
  struct Case {
    std::int32_t column;
    double value;
  } cases[] = {{2, 2147483648.0}, {2, -2147483649.0}, {2, 1e10}, {2, nan}, {2, -inf},
               {7, -1.0},         {7, 4294967296.0},  {7, nan}};
  for (const Case& k : cases) EXPECT_EQ(Set(2, k.column, k.value), -4) << k.value;
  // The floats stay well clear of the limits, because 2147483647 has no float form and rounds to
  // 2147483648.
  const struct {
    std::int32_t column;
    float value;
  } reals[] = {{2, 3e9f}, {2, -3e9f}, {2, std::numeric_limits<float>::quiet_NaN()}, {7, -1.0f}, {7, 5e9f}};
  for (const auto& k : reals) EXPECT_EQ(Set(11, k.column, k.value), -4) << k.value;
  EXPECT_EQ(Double(2), 42.0);
  EXPECT_EQ(Double(7), 7.0);
  EXPECT_EQ(tblGetRowStatus(t.r(), 0, 1), 1);  // from the two stores that were made
  // The range applies to the value after its fraction is cut: 2147483647.9 becomes 2147483647 and
  // is stored, and -2147483648.5 becomes -2147483648.
  EXPECT_EQ(Set(2, 2, 2147483647.9), 0);
  EXPECT_EQ(Double(2), 2147483647.0);
  EXPECT_EQ(Set(2, 2, -2147483648.5), 0);
  EXPECT_EQ(Double(2), -2147483648.0);
}

TEST_F(TypedItems, DatesTimesAndTheirMarks) {
  // Only the hour carries the no-time mark; minute 14, second 15 and the 77 microseconds stay
  // behind it. A date-time column must clear them all and store midnight.
  SHTime dateOnly = TestTime(2004, 3, 5, 13, 14, 15);
  dateOnly.hour = SHTIME_NO_TIME;
  dateOnly.microseconds = 77;
  EXPECT_EQ(Set(3, 3, dateOnly), 0);
  const SHTime stored = Time(3);
  EXPECT_EQ(stored.hour, 0);
  EXPECT_EQ(stored.minute, 0);
  EXPECT_EQ(stored.second, 0);
  EXPECT_EQ(stored.microseconds, 0);
  EXPECT_EQ(stored.day, 5);
  // A date column, by contrast, keeps the mark in the hour.
  EXPECT_EQ(Set(3, 4, dateOnly), 0);
  EXPECT_EQ(Time(4).hour, SHTIME_NO_TIME);
  // A time column drops the date and puts the no-date mark in the year.
  EXPECT_EQ(Set(5, 5, TestTime(2004, 3, 5, 13, 14, 15)), 0);
  const SHTime time = Time(5);
  EXPECT_EQ(time.year, SHTIME_NO_DATE);
  EXPECT_EQ(time.hour, 13);
  // Dates go only into date-time columns, numbers never into them.
  EXPECT_EQ(Set(3, 6, dateOnly), -4);
  EXPECT_EQ(Set(2, 3, 1.0), -4);
  SHTime out{};
  EXPECT_EQ(tblGetItemDateTime(t.r(), 0, 1, 6, &out, 0), -4);
  // The generic getter takes the kind before the row: kind 3, row 1, column 4.
  EXPECT_EQ(tblGetItemNumber(t.r(), 0, 3, 1, 4, &out, 0), 0);
  EXPECT_EQ(out.hour, SHTIME_NO_TIME);
}

TEST_F(TypedItems, NullsKindsAndTexts) {
  // An overflowed decimal is no value for a double.
  SHDEC d{};
  shAsciiToDec(&d, u"1.5");
  ASSERT_EQ(Set(10, 1, d), 0);
  // Sets the overflow mark straight in the stored item. Item slots are indexed by the 1-based
  // column, rows by a 0-based index.
  shDecSetOverflow(static_cast<SHDEC*>(rpRowItems(t.primary()->rows[0])[1]), 1);
  double v = 0;
  EXPECT_EQ(tblGetItemDouble(t.r(), 0, 1, 1, &v, 0), -6);
  EXPECT_EQ(tblGetItemDouble(t.r(), 0, 1, 2, &v, 0), -6);  // null
  EXPECT_EQ(tblGetItemDouble(t.r(), 0, 1, 8, &v, 0), -4);  // char

  // A text goes into a number column only in query mode.
  EXPECT_EQ(Set(2, 6, 2.0), 0);
  EXPECT_EQ(tblSetItemValue(t.r(), 0, 1, 1, 6, u"> 5"), -4);
  EXPECT_EQ(Double(6), 2.0);
  fake.queryMode = true;
  EXPECT_EQ(tblSetItemValue(t.r(), 0, 1, 1, 6, u"> 5"), 0);
  // Looked at in the slot itself, because the item now holds characters although its column is a
  // number.
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(rpRowItems(t.primary()->rows[0])[6])), u"> 5");
  fake.queryMode = false;

  // Kinds outside the family change nothing.
  const std::int32_t changes = t.primary()->Header(0)->changeCount;
  for (std::int32_t kind : {0, 6, 7, 8, 9, 14, -1}) EXPECT_EQ(Set(kind, 6, 9.0), 0) << kind;
  EXPECT_EQ(t.primary()->Header(0)->changeCount, changes);
  EXPECT_EQ(tblGetItemNumber(t.r(), 0, 12, 1, 2, &v, 0), 0);

  // Nulls.
  std::int32_t isNull = 0;
  // Storing null still checks the kind against the column: a double kind goes with the real
  // column, a text kind below doesn't.
  EXPECT_EQ(tblSetItemNull(t.r(), 0, 2, 1, 9), 0);
  EXPECT_EQ(tblIsItemNull(t.r(), 0, 1, 9, 0, &isNull), 0);
  EXPECT_EQ(isNull, 1);
  EXPECT_EQ(tblSetItemNull(t.r(), 0, 1, 1, 9), -4);  // a text kind into a real column
  EXPECT_EQ(Text(t.r(), 0, 1, 9), u"<null>");
  EXPECT_EQ(tblGetItemTextLength(t.r(), 0, 1, 9, 0), -6);
  EXPECT_EQ(tblGetItemTextLength(t.r(), 0, 1, 10, 0), -4);
  EXPECT_EQ(tblGetItemLength(t.r(), 0, 1, 10, 0), -2);  // blob: no length of its own
  // For a null text this length is 0, whereas tblGetItemTextLength reports a null item as -6.
  EXPECT_EQ(tblGetItemLength(t.r(), 0, 1, 8, 0), 0);
  EXPECT_EQ(tblGetItemLength(t.r(), 0, 1, 1, 0), 16);
  // A bad row gives -5 here, not the -1 of the other calls.
  EXPECT_EQ(tblGetItemLength(t.r(), 0, 2, 1, 0), -5);
  char16_t* none = nullptr;
  EXPECT_EQ(tblGetItemString(t.r(), 0, 1, 10, &none, 0, 0, nullptr, nullptr, 0), -4);
}

TEST_F(TypedItems, TextsAndOriginalLengths) {
  // The first text is put straight into the slot, past the store operation, so it counts as
  // unchanged; the store after it then keeps "hello" (5) as the original beside the current "hi"
  // (2).
  RPDataBuffer* b = t.primary();
  // A value from the database, then a change.
  rpRowItems(b->rows[0])[8] = t.Text(u"hello");
  EXPECT_EQ(tblSetItemValue(t.r(), 0, 1, 1, 8, u"hi"), 0);
  EXPECT_EQ(tblGetItemLength(t.r(), 0, 1, 8, 1), 5);
  EXPECT_EQ(tblGetItemLength(t.r(), 0, 1, 8, 0), 2);
  EXPECT_EQ(tblGetItemTextLength(t.r(), 0, 1, 8, 1), 5);
  EXPECT_EQ(Text(t.r(), 0, 1, 8, true), u"hello");
  std::int32_t isNull = 1;
  EXPECT_EQ(tblIsItemNull(t.r(), 0, 1, 8, 1, &isNull), 0);
  EXPECT_EQ(isNull, 0);

  // Into the caller's buffer the text always ends within the length.
  char16_t buffer[4] = {u'#', u'#', u'#', u'#'};
  // The getter takes the address of a pointer, so the array needs a pointer variable of its own.
  char16_t* into = buffer;
  std::int32_t length = 0;
  ASSERT_EQ(tblSetItemValue(t.r(), 0, 1, 1, 8, u"abcdef"), 0);
  // Length 3 leaves room for two characters and the terminator, so buffer[3] keeps its mark. The
  // reported 7 is the full six characters plus one, from which a caller can size a second try.
  EXPECT_EQ(tblGetItemString(t.r(), 0, 1, 8, &into, 0, 3, &length, nullptr, 0), 0);
  EXPECT_EQ(std::u16string(buffer), u"ab");
  EXPECT_EQ(buffer[3], u'#');
  EXPECT_EQ(length, 7);
  // Room for the terminator alone is still a success with an empty text.
  EXPECT_EQ(tblGetItemString(t.r(), 0, 1, 8, &into, 0, 1, &length, nullptr, 0), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(tblGetItemString(t.r(), 0, 1, 9, &into, 0, 4, &length, nullptr, 0), -6);  // null: an empty text
  EXPECT_EQ(buffer[0], 0);

  // Other types through their text.
  ASSERT_EQ(Set<std::int32_t>(12, 2, -42), 0);
  EXPECT_EQ(Text(t.r(), 0, 1, 2), u"-42");
  // Counts the three characters of "-42" without a terminator, unlike outLength above.
  EXPECT_EQ(tblGetItemTextLength(t.r(), 0, 1, 2, 0), 3);
}

TEST(TypedItemsOnDisk, AFailedWriteIsReportedAndChangesNothing) {
  TestTable t({{RP_TYPE_CHAR}}, RP_STORAGE_DISK);
  // Without a spill file the failing write below would have nothing to hit.
  ASSERT_NE(t.table.spillFile, nullptr);
  ASSERT_EQ(t.AddRow({t.Text(u"kept")}), 0);
  // Gives the item both a current value and an original, so that the failed store has two things
  // it could damage.
  ASSERT_EQ(tblSetItemValue(t.r(), 0, 1, 1, 1, u"first change"), 0);
  EXPECT_EQ(Text(t.r(), 0, 1, 1), u"first change");
  EXPECT_EQ(Text(t.r(), 0, 1, 1, true), u"kept");
  const std::int32_t changes = t.primary()->Header(0)->changeCount;
  // Reads pass through and writes fail with a full disk. The hook replaced here is kept so that it
  // can be put back.
  kvp::file::IoHook previous = kvp::file::set_io_hook(
      [](kvp::HFILE, bool write, std::uint32_t) -> std::optional<kvp::file::IoFault> {
        if (!write) return std::nullopt;
        return kvp::file::IoFault{0, kvp::ERROR_DISK_FULL};
      });
  // An EXPECT, not an ASSERT: an ASSERT would leave the test before the hook is restored, and
  // later writes would fail too.
  EXPECT_EQ(tblSetItemValue(t.r(), 0, 1, 1, 1, u"lost"), -1);
  kvp::file::set_io_hook(previous);
  EXPECT_EQ(Text(t.r(), 0, 1, 1), u"first change");
  EXPECT_EQ(Text(t.r(), 0, 1, 1, true), u"kept");
  EXPECT_EQ(t.primary()->Header(0)->changeCount, changes);
  EXPECT_EQ(tblGetRowStatus(t.r(), 0, 1), 1);
}

}  // namespace
