// Axis scaling: numeric ranges, steps and divisions from the data, the
// calendar units of date-time axes, and values mapped to pixels.
#include <gtest/gtest.h>

#include "engine/graph/bgrtestgraph.h"

namespace {

struct Graph : BGRTestGraph {
  BGRAxis* value() const { return bgrAxis(g, BGR_AXIS_VALUE); }
};

TEST(GraphScaling, NumericRangesStepsAndDivisions) {
  // majorDivs 0 leaves the count to the scaling. For -20 to 80 the unit is 50, so the ends go to
  // -50 and 100 and the three steps of 50 meet zero.
  struct Case {
    const char* what;
    double low, high;
    std::int16_t majorDivs;
    double min, max, step;
    std::int16_t n;
  } cases[] = {
      {"3 to 47", 3, 47, 0, 0, 50, 10, 5},
      {"-20 to 80: zero on a tick", -20, 80, 0, -50, 100, 50, 3},
      {"all 0", 0, 0, 0, 0, 10, 5, 2},
      {"all negative: the maximum is 0", -70, -12, 0, -70, 0, 10, 7},
      {"MajorDivs 3", 3, 47, 3, 0, 50, 50.0 / 3 - 0.0000000333, 3},
      {"a range below 1 (first digit 3: half units)", 0.12, 0.37, 0, 0, 0.5, 0.125, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh graph for each case, since scaling overwrites the axis's range and steps.
    Graph g;
    BGRAxis* a = g.value();
    a->majorDivs = c.majorDivs;
    BGRNumberValue lo(g.g->Owner(), nullptr, c.low), hi(g.g->Owner(), nullptr, c.high);
    ASSERT_EQ(a->AutoScaleNumber(&lo, &hi), 0);
    EXPECT_NEAR(a->minVal, c.min, 1e-9);
    EXPECT_NEAR(a->maxVal, c.max, 1e-9);
    // Looser than the ends because steps are rounded to seven decimals: 50 / 3 is stored as
    // 16.6666667.
    EXPECT_NEAR(a->majorStep, c.step, 1e-6);
    EXPECT_EQ(a->divisions, c.n);
  }
}

TEST(GraphScaling, PixelsOfValues) {
  Graph g;
  BGRAxis* a = g.value();
  a->minVal = 0;
  a->maxVal = 50;
  // Pixels running downward, from 100 to 0, check the rounding for a negative direction.
  EXPECT_EQ(a->ValueToPixel(100, 0, 25), 50);
  EXPECT_EQ(a->ValueToPixel(100, 0, 80), 0);  // beyond the maximum: p1
  // Below the minimum the value stops at p0.
  EXPECT_EQ(a->ValueToPixel(0, 200, -5), 0);
  // 12.5 / 50 * 200, with no pixel rounding.
  EXPECT_DOUBLE_EQ(a->ValueToPosition(0, 200, 12.5), 50.0);
  // Log 10 from 1 to 1000: 0 lies at the place of 1; 100 two thirds up.
  a->scaleType = 1;
  a->minVal = 1;
  a->maxVal = 1000;
  EXPECT_EQ(a->ValueToPixel(0, 300, 100), 200);
  EXPECT_EQ(a->ValueToPixel(0, 300, 0), a->ValueToPixel(0, 300, 1));
  // With the range starting at 10, the place of 1 is no longer on the axis, so 0 falls back to p0.
  a->minVal = 10;
  EXPECT_EQ(a->ValueToPixel(0, 300, 0), 0);
  EXPECT_EQ(a->LogMinorPosition(0, 100, 2), 30);
  EXPECT_EQ(a->LogMinorPosition(0, 100, 10), 100);
  a->majorTic = 3;
  a->majorTicLength = 4;
  std::int32_t x = 0, y = 0;
  a->MajorTicExtent(50, 1, &x, &y);
  EXPECT_EQ(x, 46);
  EXPECT_EQ(y, 54);
  a->majorTic = 2;
  // Style 2 with side -1 reaches only toward lower pixels, so the far end stays at 50.
  a->MajorTicExtent(50, -1, &x, &y);
  EXPECT_EQ(x, 46);
  EXPECT_EQ(y, 50);
}

// Takes a calendar year and a month from 1, and stores years since 1900 and months from 0: July
// 1995 becomes 95 and 6. Year 0 makes a clock time without a date, and SHTIME_NO_TIME as the hour
// a date without a time.
SHTime At(int year, int month, int day, int hour) {
  SHTime t{};
  t.year = static_cast<std::int16_t>(year ? year - 1900 : SHTIME_NO_DATE);
  t.month = static_cast<std::uint8_t>(month - 1);
  t.day = static_cast<std::uint8_t>(day);
  t.hour = static_cast<std::uint8_t>(hour);
  return t;
}

TEST(GraphScaling, CalendarUnitsOfDateTimeAxes) {
  // 10 days exceed the 8 that a step of 1 allows and get 2; 200 days are 7 months by 1; 6 years
  // are 2191 days, past the limit of 1461 for months.
  struct Case {
    const char* what;
    std::int32_t type;
    SHTime low, high;
    std::int32_t unit, step;
  } cases[] = {
      {"10 days", BGR_DATE, At(1995, 1, 1, SHTIME_NO_TIME), At(1995, 1, 11, SHTIME_NO_TIME), 3, 2},
      {"200 days", BGR_DATE, At(1995, 1, 1, SHTIME_NO_TIME), At(1995, 7, 20, SHTIME_NO_TIME), 2, 1},
      {"6 years", BGR_DATE, At(1990, 1, 1, SHTIME_NO_TIME), At(1996, 1, 1, SHTIME_NO_TIME), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Graph g;
    BGRAxis* a = bgrAxis(g.g, BGR_AXIS_CATEGORY);
    // Set before scaling, which chooses its units by the axis's data type.
    ASSERT_EQ(bgrSetAxisDataType(g.g, BGR_AXIS_CATEGORY, c.type), 0);
    BGRDateTimeValue lo(g.g->Owner(), nullptr, &c.low), hi(g.g->Owner(), nullptr, &c.high);
    ASSERT_EQ(a->AutoScaleDateTime(&lo, &hi), 0);
    EXPECT_EQ(a->calendarUnit, c.unit);
    EXPECT_EQ(a->majorStep, c.step);
  }

  // 09:00 to 17:00 on a Time axis: from 00:00 to 20:00 by 4 hours.
  Graph g;
  BGRAxis* a = bgrAxis(g.g, BGR_AXIS_CATEGORY);
  ASSERT_EQ(bgrSetAxisDataType(g.g, BGR_AXIS_CATEGORY, BGR_TIME), 0);
  const SHTime nine = At(0, 1, 1, 9), five = At(0, 1, 1, 17);
  BGRDateTimeValue lo(g.g->Owner(), nullptr, &nine), hi(g.g->Owner(), nullptr, &five);
  // Without a high value automatic scaling has no range to take and answers 1.
  EXPECT_EQ(a->AutoScaleDateTime(&lo, nullptr), 1);
  ASSERT_EQ(a->AutoScaleDateTime(&lo, &hi), 0);
  SHTime from{}, to{};
  a->minValue->GetDateTime(&from);
  a->maxValue->GetDateTime(&to);
  EXPECT_EQ(from.hour, 0);
  // 17 rounded up to a multiple of 4; the start at 0 comes from clearing the minimum's clock time.
  EXPECT_EQ(to.hour, 20);
  EXPECT_EQ(a->calendarUnit, 4);
  EXPECT_EQ(a->majorStep, 4);
  EXPECT_EQ(a->divisions, 5);
  // 9 of 20 hours over 200 pixels. The value passed in still reads 09:00 although the axis's own
  // minimum was cleared.
  EXPECT_EQ(a->PositionOf(0, 200, &lo), 90);

  // 16:30 on a 4-hour step ends at 20:00, not at 16:00 below the data.
  SHTime halfPast = At(0, 1, 1, 16);
  halfPast.minute = 30;
  BGRDateTimeValue late(g.g->Owner(), nullptr, &halfPast);
  ASSERT_EQ(a->AutoScaleDateTime(&lo, &late), 0);
  a->maxValue->GetDateTime(&to);
  EXPECT_EQ(to.hour, 20);
  EXPECT_EQ(to.minute, 0);

  // A RoundTo below 1 would make a step of 0: the step is at least 1.
  a->roundTo = 0.5;
  // RoundTo is used only with a unit code from 1 to 7; 4 is hours.
  a->roundToUnit = 4;
  ASSERT_EQ(a->AutoScaleDateTime(&lo, &hi), 0);
  EXPECT_EQ(a->majorStep, 1);
  EXPECT_GT(a->divisions, 0);
}

TEST(GraphScaling, TheGraphScalesItsAxesFromItsData) {
  Graph g;
  g.g->CreateSeries(u"a", 0);
  g.g->CreateSeries(u"b", 0);
  bgrInsertNumber(g.g, 1, 0, 30, u"x");
  bgrInsertNumber(g.g, 2, 0, 45, u"x");
  bgrInsertNumber(g.g, 1, 0, -10, u"y");
  ASSERT_EQ(g.g->ScaleAxes(), 0);
  // 45 goes up to the next ten; the negative item makes this a range with zero inside it.
  EXPECT_EQ(g.value()->maxVal, 50);
  EXPECT_LT(g.value()->minVal, 0);
  g.g->stacked = 1;
  // Same data scaled again: only the stacked flag differs, so the higher maximum comes from the
  // totals.
  ASSERT_EQ(g.g->ScaleAxes(), 0);
  EXPECT_GE(g.value()->maxVal, 75);  // 30 + 45 stacked
}

}  // namespace
