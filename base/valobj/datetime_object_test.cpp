/*
 * Checks the date-time objects through the exported factories, the three views and the copy
 * functions. Records are built with at, wrapped with make, and read back through record_of and
 * fields as text, so an expected value is one readable line. The fixture fixes the locale source
 * and the language for each test, because parsing and display both depend on them. Marker values
 * for a missing date or time are written into the records by hand.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "base/locale/locale_source.h"
#include "base/locale/test_settings.h"
#include "base/valobj/valobj.h"
#include "base/values/test_support.h"

namespace {

using kvtest::Ref;

SHTime at(int year, int month, int day, int hour, int minute, int second = 0, int micro = 0) {
  SHTime t{};
  // Callers give the full year and a month from 1; the record holds them as offsets, which fields
  // turns back for printing.
  shdtBuildTime(&t, year, month, day, hour, minute, second, micro);
  return t;
}

std::string fields(const SHTime& t) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d.%06d", t.year + 1900, t.month + 1, t.day, t.hour,
                t.minute, t.second, t.microseconds);
  return buf;
}

Ref<ISH_DateTime> make(const SHTime& t) {
  ISH_DateTime* d = nullptr;
  EXPECT_EQ(CreateDateTimeFromPSH_TIME(&t, &d), kvp::S_OK);
  // The Ref takes over the factory's reference, so a temporary from make releases its object at
  // the end of the full expression.
  return Ref<ISH_DateTime>(d);
}

SHTime record_of(ISH_DateTime* d) {
  SHTime t{};
  // Reads all fields in one call, whereas the views' getters give them one at a time.
  EXPECT_EQ(CopyDateTimeToPSH_TIME(d, &t), kvp::S_OK);
  return t;
}

// German as the user's and system's locale for the picture parser, the fixed
// locale tables, and the profile's date order left at month, day, year.
class DateTimeObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both settings are global to the process, so TearDown has to put them back or later tests
    // would run with German and the fixed tables.
    kvshared::locale::set_locale_source(&kvshared::locale::fixed_locale_source());
    kvshared::locale::set_default_lcids(kvshared::locale::kLcidGerman, kvshared::locale::kLcidGerman);
  }
  void TearDown() override {
    kvshared::locale::set_default_lcids(0, 0);
    kvshared::locale::set_locale_source(nullptr);
  }
};

TEST_F(DateTimeObjects, TextFactoriesTryBothParsersAndRefuseWhatNeitherReads) {
  Ref<ISH_DateTime> dt;
  // The month comes first here, the order of the profile. The fraction .5 is read as 500000
  // microseconds.
  ASSERT_EQ(CreateDateTimeFromLPTSTR(u"12/24/2004 18:30:15.5", dt.out()), kvp::S_OK);
  EXPECT_EQ(fields(record_of(dt.get())), "2004-12-24 18:30:15.500000");
  // The fixed-order parser reads 24 as a month and fails; the locale's
  // pictures read it.
  ASSERT_EQ(CreateDateTimeFromLPTSTR(u"24.12.2004 18:30:00", dt.out()), kvp::S_OK);
  EXPECT_EQ(fields(record_of(dt.get())), "2004-12-24 18:30:00.000000");

  Ref<ISH_Date> d;
  // The month name is German, so this text depends on the locale set by the fixture.
  ASSERT_EQ(CreateDateFromString(kvtest::make_string(u"24. Dezember 2004").get(), d.out()), kvp::S_OK);
  std::int32_t v = 0;
  d->GetDay(&v);
  EXPECT_EQ(v, 24);
  Ref<ISH_Time> t;
  ASSERT_EQ(CreateTimeFromLPTSTR(u"10:30:15", t.out()), kvp::S_OK);
  t->GetMinute(&v);
  EXPECT_EQ(v, 30);

  // The outputs start as non-null pointers, so the null checks show that a failed factory clears
  // them.
  ISH_DateTime* badDt = reinterpret_cast<ISH_DateTime*>(1);
  EXPECT_EQ(CreateDateTimeFromLPTSTR(u"not a date", &badDt), kvp::E_INVALIDARG);
  EXPECT_EQ(badDt, nullptr);
  ISH_Date* badD = reinterpret_cast<ISH_Date*>(1);
  // The order suits the German pictures, but February has no day 30, so neither parser accepts it.
  EXPECT_EQ(CreateDateFromLPTSTR(u"30.02.2004", &badD), kvp::E_INVALIDARG);
  EXPECT_EQ(badD, nullptr);
  ISH_Time* badT = reinterpret_cast<ISH_Time*>(1);
  EXPECT_EQ(CreateTimeFromString(kvtest::make_string(u"25:00").get(), &badT), kvp::E_INVALIDARG);
  EXPECT_EQ(badT, nullptr);
  EXPECT_EQ(CreateTimeFromLPTSTR(nullptr, &badT), kvp::E_INVALIDARG);
  EXPECT_EQ(CreateDateTimeFromPSH_TIME(nullptr, &badDt), kvp::E_INVALIDARG);
}

TEST_F(DateTimeObjects, AddIntervalCarriesBorrowsAndKeepsDaysInTheirMonth) {
  // The rows cover carries, borrows and the clamping of days. 15 January 2005 minus 13 months
  // borrows two years and lands in December 2003; 31 March 2004 minus one month is cut to 29
  // February. In the last row 7 is no known unit, so the value stays as it was.
  struct Case {
    SHTime from;
    std::int32_t unit, amount;
    const char* expected;
  } cases[] = {
      {at(2004, 12, 31, 10, 0), SHDT_UNIT_MONTH, 1, "2005-01-31 10:00:00.000000"},
      {at(2004, 12, 31, 10, 0), SHDT_UNIT_MONTH, 13, "2006-01-31 10:00:00.000000"},
      {at(2004, 1, 31, 10, 0), SHDT_UNIT_MONTH, 1, "2004-02-29 10:00:00.000000"},
      {at(2005, 1, 31, 10, 0), SHDT_UNIT_MONTH, 1, "2005-02-28 10:00:00.000000"},
      {at(2004, 3, 31, 10, 0), SHDT_UNIT_MONTH, -1, "2004-02-29 10:00:00.000000"},
      {at(2005, 1, 15, 10, 0), SHDT_UNIT_MONTH, -13, "2003-12-15 10:00:00.000000"},
      {at(2004, 2, 29, 10, 0), SHDT_UNIT_YEAR, 1, "2005-02-28 10:00:00.000000"},
      {at(2004, 2, 29, 10, 0), SHDT_UNIT_YEAR, -4, "2000-02-29 10:00:00.000000"},
      {at(2004, 12, 31, 10, 0), SHDT_UNIT_DAY, 1, "2005-01-01 10:00:00.000000"},
      {at(2004, 12, 31, 23, 30), SHDT_UNIT_MINUTE, 45, "2005-01-01 00:15:00.000000"},
      {at(2005, 1, 1, 0, 15), SHDT_UNIT_MINUTE, -45, "2004-12-31 23:30:00.000000"},
      {at(2005, 1, 1, 0, 0), SHDT_UNIT_HOUR, -1, "2004-12-31 23:00:00.000000"},
      {at(2005, 1, 1, 22, 0), SHDT_UNIT_HOUR, 50, "2005-01-04 00:00:00.000000"},
      {at(2005, 1, 1, 0, 0, 59), SHDT_UNIT_SECOND, 3601, "2005-01-01 01:01:00.000000"},
      {at(2005, 1, 1, 0, 0), SHDT_UNIT_SECOND, -86400, "2004-12-31 00:00:00.000000"},
      {at(2005, 1, 1, 0, 0), SHDT_UNIT_MICROSECOND, -1, "2004-12-31 23:59:59.999999"},
      {at(2005, 1, 1, 0, 0, 0, 999999), SHDT_UNIT_MICROSECOND, 2000001, "2005-01-01 00:00:03.000000"},
      {at(2005, 1, 1, 0, 0), 7, 5, "2005-01-01 00:00:00.000000"},
  };
  for (const Case& c : cases) {
    // The trace names the start value, unit and amount, since a failure inside the loop would not
    // tell which row it belongs to.
    SCOPED_TRACE(fields(c.from) + " unit " + std::to_string(c.unit) + " by " + std::to_string(c.amount));
    Ref<ISH_DateTime> moved;
    // The source object is a temporary that is gone after this statement; the moved value is an
    // object of its own and lives on.
    ASSERT_EQ(make(c.from)->AddInterval(c.unit, moved.out(), c.amount), kvp::S_OK);
    EXPECT_EQ(fields(record_of(moved.get())), c.expected);
  }
}

TEST_F(DateTimeObjects, AddIntervalThroughEachViewKeepsTheMarkers) {
  // A time without a date wraps within the day and stays without a date.
  SHTime timeOnly = at(1900, 1, 1, 23, 30);
  // The marker replaces the year of a complete record, so the time fields stay valid.
  timeOnly.year = SHTIME_NO_DATE;
  Ref<ISH_Time> t;
  ASSERT_EQ(CreateTimeFromPSH_TIME(&timeOnly, t.out()), kvp::S_OK);
  Ref<ISH_Time> later;
  // Minute 30 plus 45 is 75, giving 15 and one hour; hour 23 then becomes 0, and the carried day
  // is dropped for lack of a date.
  ASSERT_EQ(t->AddInterval(SHDT_UNIT_MINUTE, later.out(), 45), kvp::S_OK);
  SHTime r{};
  ASSERT_EQ(CopyTimeToPSH_TIME(later.get(), &r), kvp::S_OK);
  EXPECT_EQ(r.year, SHTIME_NO_DATE);
  EXPECT_EQ(r.hour, 0);
  EXPECT_EQ(r.minute, 15);
  // A date unit on a value without a date succeeds and hands out an unchanged copy.
  ASSERT_EQ(t->AddInterval(SHDT_UNIT_DAY, later.out(), 3), kvp::S_OK);
  ASSERT_EQ(CopyTimeToPSH_TIME(later.get(), &r), kvp::S_OK);
  EXPECT_EQ(r.year, SHTIME_NO_DATE);

  // A date without a time keeps its no-time marker under time units.
  SHTime dateOnly = at(2004, 12, 24, 0, 0);
  dateOnly.hour = SHTIME_NO_TIME;
  Ref<ISH_Date> d;
  ASSERT_EQ(CreateDateFromPSH_TIME(&dateOnly, d.out()), kvp::S_OK);
  Ref<ISH_Date> moved;
  // Thirty hours would reach the next day, but with no time to add to, the day stays 24 as well.
  ASSERT_EQ(d->AddInterval(SHDT_UNIT_HOUR, moved.out(), 30), kvp::S_OK);
  ASSERT_EQ(CopyDateToPSH_TIME(moved.get(), &r), kvp::S_OK);
  EXPECT_EQ(r.hour, SHTIME_NO_TIME);
  EXPECT_EQ(r.day, 24);
  // 24 December plus 8 days is 1 January, so checking the year alone shows the carry across the
  // month and year.
  ASSERT_EQ(d->AddInterval(SHDT_UNIT_DAY, moved.out(), 8), kvp::S_OK);
  std::int32_t v = 0;
  moved->GetYear(&v);
  EXPECT_EQ(v, 2005);
  EXPECT_EQ(d->AddInterval(SHDT_UNIT_DAY, nullptr, 1), kvp::E_INVALIDARG);
}

TEST_F(DateTimeObjects, DifferenceIsPerFieldAndCompareIsOrdered) {
  // The first value is later by date but earlier by time of day, so the date-time and time views
  // must order the pair in opposite ways.
  Ref<ISH_DateTime> a = make(at(2004, 2, 1, 10, 20, 30, 5)), b = make(at(2004, 1, 31, 12, 0, 30, 7));
  struct Case {
    std::int32_t unit, expected;
  } cases[] = {{SHDT_UNIT_YEAR, 0},   {SHDT_UNIT_MONTH, 1},  {SHDT_UNIT_DAY, -30},         {SHDT_UNIT_HOUR, -2},
               {SHDT_UNIT_MINUTE, 20}, {SHDT_UNIT_SECOND, 0}, {SHDT_UNIT_MICROSECOND, -2}, {9, 0}};
  for (const Case& c : cases) {
    // Starts at 99 so that an expected 0, as for the unknown unit 9, has to be written by the
    // call.
    std::int32_t v = 99;
    ASSERT_EQ(a->Difference(b.get(), c.unit, &v), kvp::S_OK);
    EXPECT_EQ(v, c.expected) << "unit " << c.unit;
  }
  std::int32_t v = 0;
  EXPECT_EQ(a->Difference(nullptr, 0, &v), kvp::E_INVALIDARG);
  EXPECT_EQ(a->Difference(b.get(), 0, nullptr), kvp::E_INVALIDARG);

  // Date-time by date first; time by time of day, then microseconds.
  a->Compare(b.get(), &v);
  EXPECT_EQ(v, 1);
  Ref<ISH_Time> ta, tb;
  a->GetTime(ta.out());
  b->GetTime(tb.out());
  ta->Compare(tb.get(), &v);
  EXPECT_EQ(v, -1);
  // Differs from the first value by one microsecond, which the date-time comparison must see and
  // the date comparison must ignore.
  Ref<ISH_DateTime> c = make(at(2004, 2, 1, 10, 20, 30, 6));
  a->Compare(c.get(), &v);
  EXPECT_EQ(v, -1);
  c->Compare(c.get(), &v);
  EXPECT_EQ(v, 0);
  Ref<ISH_Date> da, dc;
  a->GetDate(da.out());
  c->GetDate(dc.out());
  da->Compare(dc.get(), &v);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(da->Compare(nullptr, &v), kvp::E_INVALIDARG);
}

TEST_F(DateTimeObjects, ViewsShareOneObject) {
  // Raw pointers are used instead of Ref so that each Release and the count it returns can be
  // checked.
  ISH_DateTime* dt = nullptr;
  const SHTime t = at(2004, 12, 24, 18, 30, 15, 250);
  ASSERT_EQ(CreateDateTimeFromPSH_TIME(&t, &dt), kvp::S_OK);
  ISH_Date* date = nullptr;
  ASSERT_EQ(dt->GetDate(&date), kvp::S_OK);
  // The factory's reference and the date view's make 2, so releasing the first leaves 1.
  EXPECT_EQ(dt->Release(), 1u);  // the date view keeps the object alive
  std::int32_t v = 0;
  date->GetYear(&v);
  EXPECT_EQ(v, 2004);
  date->GetMonth(&v);
  EXPECT_EQ(v, 12);
  date->GetDayOfWeek(&v);
  EXPECT_EQ(v, 6);  // a Friday

  ISH_Time* time = nullptr;
  // The time view is reached from the date view and still finds hour 18, as the date view had the
  // full record behind it.
  ASSERT_EQ(date->QueryInterface(IID_ISH_Time, reinterpret_cast<void**>(&time)), kvp::S_OK);
  time->GetHour(&v);
  EXPECT_EQ(v, 18);
  time->GetSecond(&v);
  EXPECT_EQ(v, 15);
  time->GetMicrosecond(&v);
  EXPECT_EQ(v, 250);
  kvp::IUnknown* unk = nullptr;
  ASSERT_EQ(time->QueryInterface(kvp::IID_IUnknown, reinterpret_cast<void**>(&unk)), kvp::S_OK);
  ISH_DateTime* again = nullptr;
  ASSERT_EQ(time->QueryInterface(IID_ISH_DateTime, reinterpret_cast<void**>(&again)), kvp::S_OK);
  // The IUnknown pointer must be the same as the ISH_DateTime one, although both were asked for
  // through the time view.
  EXPECT_EQ(static_cast<void*>(unk), static_cast<void*>(again));
  // Four references are open at this point: date, time, unk and again. The releases therefore
  // return 3, 2, 1 and finally 0, which ends the object.
  EXPECT_EQ(again->Release(), 3u);
  EXPECT_EQ(unk->Release(), 2u);
  EXPECT_EQ(time->Release(), 1u);
  EXPECT_EQ(date->GetDay(nullptr), kvp::E_INVALIDARG);
  EXPECT_EQ(date->Release(), 0u);

  SHTime untouched = at(1999, 1, 1, 1, 1);
  // Copying from a null view succeeds without writing, so the year keeps 99, the stored form of
  // 1999.
  EXPECT_EQ(CopyDateToPSH_TIME(nullptr, &untouched), kvp::S_OK);
  EXPECT_EQ(untouched.year, 99);
}

TEST_F(DateTimeObjects, ToStringShowsWhatTheRecordHolds) {
  SHTime timeOnly = at(1900, 1, 1, 0, 5);
  timeOnly.year = SHTIME_NO_DATE;
  SHTime dayZero = at(2004, 12, 1, 0, 5);
  // Day 0 is set by hand; such a record is shown like one without a date, even though its year and
  // month are set.
  dayZero.day = 0;
  SHTime dateOnly = at(2004, 12, 24, 0, 0);
  dateOnly.hour = SHTIME_NO_TIME;
  SHTime nullValue = dateOnly;
  // With both markers set the time mask is chosen, and the missing time appears as question marks.
  nullValue.year = SHTIME_NO_DATE;
  // The default locale settings: short date m/d/yy, time hh:mm:ss. Only a
  // missing time or exact midnight shows the date alone.
  struct Case {
    // Half past midnight has hour 0 but keeps its time in the text, and so does a value one
    // microsecond after midnight. Only the exact midnight row shortens to the date, giving the
    // same text as the row without a time.
    SHTime value;
    const char16_t* text;
  } cases[] = {
      {at(2004, 12, 24, 18, 30), u"12/24/04 18:30:00"},
      {at(2004, 12, 24, 0, 30), u"12/24/04 00:30:00"},
      {at(2004, 12, 24, 0, 0, 0, 1), u"12/24/04 00:00:00"},
      {at(2004, 12, 24, 0, 0), u"12/24/04"},
      {dateOnly, u"12/24/04"},
      {timeOnly, u"00:05:00"},
      {dayZero, u"00:05:00"},
      {nullValue, u"??:??:??"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fields(c.value));
    Ref<ISH_ToString> ts;
    // The object from make is held only by a temporary; the reference obtained here keeps it alive
    // for the ToString call.
    ASSERT_EQ(make(c.value)->QueryInterface(IID_ISH_ToString, reinterpret_cast<void**>(ts.out())), kvp::S_OK);
    Ref<ISH_String> s;
    ASSERT_EQ(ts->ToString(s.out()), kvp::S_OK);
    EXPECT_EQ(kvtest::text_of(s.get()), c.text);
  }
}

}  // namespace
