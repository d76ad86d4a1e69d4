// The scaling of the axes at the start of every paint: numeric ranges with
// their steps and divisions (linear and logarithmic), calendar units and
// steps of date-time axes, and the mapping of values to pixels.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/graph/bgrgraph.h"

namespace {

bool is_datetime(std::int32_t type) { return type == BGR_DATETIME || type == BGR_DATE || type == BGR_TIME; }

// Rounds to seven decimals, halves upward: 50 / 3 becomes 16.6666667.
double r7(double x) { return std::floor(x * 10000000 + 0.5) * 0.0000001; }

double number_of(BGRValue* v) {
  double d = 0;
  if (v) v->GetNumber(&d);
  return d;
}

// The division count derived from the range: large counts are reduced by
// their smallest factor, small ones doubled.
std::int16_t division_count(double range, double unit) {
  // Rounded to the nearest whole count: a range of 50 with unit 10 gives 5, and 90 with unit 10
  // gives 9, which the loop cuts to 3.
  std::int32_t n = static_cast<std::int32_t>(range / unit + 0.5);
  // A range of a single unit would have no inner tick, so it is cut into four: 0 to 0.5 with unit
  // 0.5 gets steps of 0.125.
  if (n == 1) n = 4;
  while (n > 7) {
    if (n % 2 == 0)
      n /= 2;
    else if (n % 3 == 0)
      n /= 3;
    else if (n % 5 == 0)
      n /= 5;
    else if (n % 7 == 0)
      n /= 7;
    else
      n = 5;
    while (2 * n < 5) n *= 2;
  }
  return static_cast<std::int16_t>(n);
}

// The unit of a range: a power of ten by the position of its decimal point
// (as the C library's fixed-point conversion writes it with seven fraction
// digits), refined by its first digit on linear axes.
double unit_of(double range, std::int32_t scaleType) {
  // On a base 10 axis the range is already a count of decades, so the unit is one decade.
  if (scaleType == 1) return 1.0;
  if (!(range > 0)) return 1.0;
  int d = 0, sign = 0;
  char digits[400];
  // d is the place of the decimal point relative to the first digit written: 47 gives digits
  // starting with 4 and d = 2.
  if (fcvt_r(range, 7, &d, &sign, digits, sizeof digits) != 0) return 1.0;
  const int f = digits[0] - '0';
  // For 47, d = 2 gives 10; for 100, d = 3 gives 100, which the first digit 1 then halves to 50.
  double u = d >= 2 ? std::pow(10.0, d - 1) : d >= -1 ? 1.0 : std::pow(10.0, d + 1);
  if (scaleType == 0) {
    // For 0.37, d is 0 and the first digit 3, so the unit 1 becomes 0.5.
    if (d < 1) {
      if (f == 1) u *= 0.1;
      if (f == 2) u *= 0.2;
      if (f == 3) u *= 0.5;
    } else if (f >= 1 && f <= 3) {
      u *= 0.5;
    }
  }
  return u;
}

// A step for a span: 6 gives 1, 30 gives 5, 200 gives 50. The cast drops fractions, so a span of 1
// gives 0, and the caller has to raise that to a usable step.
std::int32_t nice(double v) {
  if (!(v > 0)) return 0;
  const double p = std::pow(10.0, std::trunc(std::log10(v)));
  const double r = v / p;
  const double factor = r > 8 ? 2 : r > 4 ? 1 : r > 1.6 ? 0.5 : 0.2;
  return static_cast<std::int32_t>(factor * p);
}

bool has_date(const SHTime& t) { return t.year != SHTIME_NO_DATE; }
bool has_time(const SHTime& t) { return t.hour != SHTIME_NO_TIME; }

// Sets the hour to 0 and thereby gives the value a clock time, midnight, even if it had none.
// Callers leave it out on Date axes, whose values would otherwise stop being pure dates.
void clear_time(SHTime* t) {
  t->hour = 0;
  t->minute = 0;
  t->second = 0;
  t->microseconds = 0;
}

// Days between the dates (0 unless both have one) and seconds between the
// clock times (0 unless both have one).
std::int32_t days_between(const SHTime& high, const SHTime& low) {
  return has_date(high) && has_date(low) ? shdtDiffDate(&high, &low) : 0;
}
std::int32_t seconds_between(const SHTime& high, const SHTime& low) {
  return has_time(high) && has_time(low) ? shdtDiffTime(&high, &low) : 0;
}

// The amount to add so that a count becomes a multiple of a step.
std::int32_t up_to_multiple(std::int32_t count, std::int32_t step) {
  // The second modulo brings negative counts into range: 17 with step 4 needs 3, and -3 with step
  // 4 also needs 3 to reach 0. The step must not be 0.
  const std::int32_t r = ((count % step) + step) % step;
  return r ? step - r : 0;
}

}  // namespace

// Values without a logarithm answer 0, the same as the value 1; log_zero tells the two apart for
// the mapping to pixels.
double BGRAxis::ToScale(double v) const {
  switch (scaleType) {
    case 0: return v;
    case 1: return v > 0 ? std::log10(v) : 0.0;
    case 2: return v > 0 ? std::log(v) : 0.0;
    default: return 0.0;
  }
}

double BGRAxis::FromScale(double v) const {
  switch (scaleType) {
    case 0: return v;
    case 1: return std::pow(10.0, v);
    case 2: return std::exp(v);
    default: return 0.0;
  }
}

// Reckons in scale units, which are logarithms on log axes, and converts back only when it stores
// the ends. With autoScale off the stored ends stay as they are and only divisions and steps are
// derived.
std::int32_t BGRAxis::AutoScaleNumber(BGRValue* low, BGRValue* high) {
  if (dataType != BGR_NUMBER || (kind == BGR_AXIS_CATEGORY && graph->baseKind != BGR_KIND_SCATTER))
    return ScaleByDataType(low, high);
  const bool linear = scaleType == 0;
  double min, max;
  if (!autoScale) {
    max = ToScale(maxVal);
    min = ToScale(minVal);
  } else {
    min = ToScale(number_of(low));
    max = ToScale(number_of(high));
    // An automatic range takes in 0, so data from 3 to 47 starts at 0 and data from -70 to -12
    // ends at 0. On a log axis this is the place of 1.
    if (min > 0) min = 0;
    if (max < 0) max = 0;
    if (min == max) {
      min *= 0.5;
      max *= 2;
    }
    // Data of nothing but zeros still needs a span: 0 to 10 on a linear axis, one unit of the
    // exponent on a log axis.
    if (min == 0 && max == 0) max = linear ? 10 : 1;
  }
  double range = max - min;
  double u = unit_of(range, scaleType);
  if (autoScale && roundTo > 0) {
    u = ToScale(roundTo);
    // RoundTo 1 has the logarithm 0, which can't serve as a unit because its reciprocal is taken
    // below.
    if (u == 0) u = roundTo;
  }
  if (autoScale) {
    // Truncating after adding almost 1 rounds away from zero yet keeps exact multiples: with unit
    // 10, 47 gives 5.69999 and so 50, while 50 gives 5.99999 and stays 50.
    max = std::trunc(max * (1 / u) + 0.99999) * u;
    min = std::trunc(min * (1 / u) - 0.99999) * u;
    if (min == 0 && max == 0) max = ToScale(100);
    range = max - min;
  }
  // A count set by the user wins over the derived one.
  std::int16_t n = majorDivs > 0 ? majorDivs : division_count(range, u);
  double s;
  if (!autoScale) {
    s = r7(range / (n > 0 ? n : 5) + 0.000000000001);
  } else if (min >= 0 || max <= 0) {
    s = n > 0 ? r7(range / n + 0.000000000001) : 0;
  } else {
    // Zero falls on a tick: the divisions are shared out on both sides.
    n = std::max<std::int16_t>(n, 2);
    // r is the exact share of divisions above zero and k the whole number given to them. For -50
    // to 100 in 3 divisions, r is 2 and k is 2, so the step is 50.
    const double r = n / range * max;
    const std::int32_t k = static_cast<std::int32_t>(r + 0.5);
    if (k == n) {
      // All divisions would fall above zero, so one is kept for the negative side: -10 to 80 in 3
      // divisions gives r = 2.67 and k = 3, hence a step of 40 and a minimum of -40. The next case
      // mirrors this.
      s = max / (n - 1);
      min = -s;
    } else if (k == 0) {
      s = -min / (n - 1);
      max = s;
    } else if (k < r) {
      // The side that lost by the rounding sets the step, so both ends still hold the data: -60 to
      // 50 in 5 divisions gives r = 2.27 and k = 2, a step of 25 and a minimum of -75.
      s = max / k;
      min = -(n - k) * s;
    } else {
      s = -min / (n - k);
      max = k * s;
    }
  }
  if (autoScale) {
    maxVal = FromScale(max);
    minVal = FromScale(min);
  }
  divisions = n;
  // Kept in scale units: on a base 10 axis a step of 1 is a factor of ten.
  majorStep = s;
  minorStep = minorDivs > 0 ? r7(s / minorDivs + 0.000000000001) : 0;
  return 0;
}

// Answers 1 when the axis can't be scaled as date-time. Otherwise it fixes the ends, picks a
// calendar unit and step from the span, widens the maximum to that step and counts the divisions.
// The unit codes are 1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second and 7 microsecond.
std::int32_t BGRAxis::AutoScaleDateTime(BGRValue* low, BGRValue* high) {
  if (autoScale || !minValue || !maxValue) {
    if (!low || !high) return 1;
    BGRValue* a = bgrRemakeValue(low, Owner(), valueAttr);
    BGRValue* b = bgrRemakeValue(high, Owner(), valueAttr);
    // Both new ends are checked before the old ones go, so a failure here leaves the axis with the
    // range it had.
    if (!a || !b || !is_datetime(a->Kind()) || !is_datetime(b->Kind())) {
      bgrDelete(a);
      bgrDelete(b);
      return 1;
    }
    bgrDelete(minValue);
    bgrDelete(maxValue);
    minValue = a;
    maxValue = b;
    SHTime* t = nullptr;
    // The axis starts at midnight of the first day: data from 09:00 begins at 00:00.
    if (dataType != BGR_DATE && minValue->GetDateTimePointer(&t) == 0 && t) clear_time(t);
  }
  auto* lo = static_cast<BGRDateTimeValue*>(minValue);
  auto* hi = static_cast<BGRDateTimeValue*>(maxValue);
  SHTime* minT = nullptr;
  SHTime* maxT = nullptr;
  // The pointers reach into the axis's own values: writing through maxT changes maxValue, and what
  // hi->Add... does shows in maxT.
  lo->GetDateTimePointer(&minT);
  hi->GetDateTimePointer(&maxT);
  if (!minT || !maxT) return 1;
  // Equal ends would give a span of 0, so a Time axis gets 12 hours and the others 6 days.
  if (lo->Compare(hi) == 0) {
    if (dataType == BGR_TIME)
      hi->AddHours(12);
    else
      hi->AddDays(6);
  }
  const bool date = dataType == BGR_DATE;
  std::int32_t D = days_between(*maxT, *minT);
  std::int32_t C = seconds_between(*maxT, *minT);
  std::int32_t unit = 0, step = 0;
  // RoundTo counts only together with a valid unit code; otherwise the span decides.
  if (roundTo > 0 && roundToUnit >= 1 && roundToUnit <= 7) {
    step = static_cast<std::int32_t>(roundTo);
    unit = roundToUnit;
  } else if (dataType != BGR_TIME && D > 1461) {
    unit = 1;
    // Six years from 1 January 1990 are 2191 days: (2191 - 2 - 1) / 365 + 1 = 6, and nice(6) is a
    // step of 1 year.
    step = nice((D - ((D / 365) % 4) - 1) / 365 + 1);
  } else if (dataType != BGR_TIME && D > 122) {
    unit = 2;
    // 200 days give 1 + 6 = 7 months, hence a step of 1.
    const std::int32_t m = 1 + static_cast<std::int32_t>((D - 1) / 30.5);
    step = m <= 8 ? 1 : m <= 16 ? 2 : m <= 32 ? 4 : 6;
  } else if (dataType != BGR_TIME && (D > 4 || date)) {
    // A Date axis stops at days however short its span, since its values carry no clock time to
    // divide.
    unit = 3;
    step = D <= 8 ? 1 : D <= 16 ? 2 : D <= 28 ? 4 : D <= 56 ? 7 : 14;
  } else {
    const std::int32_t S = D * 86400 + C;
    if (S > 14400) {
      unit = 4;
      // Rounds up to whole hours: 17 hours are 61200 seconds and give 17, hence a step of 4.
      const std::int32_t h = (S - 1) / 3600 + 1;
      step = h > 48 ? 12 : h > 32 ? 6 : h > 16 ? 4 : h > 8 ? 2 : 1;
    } else if (S > 240) {
      unit = 5;
      const std::int32_t m = (S - 1) / 60 + 1;
      step = m > 160 ? 30 : m > 40 ? 10 : m > 16 ? 5 : m > 8 ? 2 : 1;
    } else if (S > 4) {
      unit = 6;
      step = S > 160 ? 30 : S > 40 ? 10 : S > 16 ? 5 : S > 8 ? 2 : 1;
    } else {
      unit = 7;
      step = nice(static_cast<double>(S) * 1000000 - minT->microseconds + maxT->microseconds);
    }
  }
  // A step below 1 (a RoundTo below 1, a span of a few microseconds) would
  // divide by zero below.
  if (step < 1) step = 1;

  // The ends rounded to the unit: the maximum up to the next step.
  switch (unit) {
    case 1: {
      if (!date) clear_time(minT);
      minT->month = 0;
      minT->day = 1;
      if (!date) clear_time(maxT);
      // Months count from 0 and days from 1, so this asks whether the maximum is already 1
      // January. March 1996 moves on to 1 January 1997.
      if (maxT->month != 0 || maxT->day != 1) hi->AddYears(1);
      maxT->month = 0;
      maxT->day = 1;
      hi->AddYears(up_to_multiple(maxT->year - minT->year, step));
      break;
    }
    case 2: {
      if (!date) clear_time(minT);
      minT->day = 1;
      // Goes down to a multiple of the step counted from January: with step 4, June (5) becomes
      // May (4).
      minT->month = static_cast<std::uint8_t>(minT->month - minT->month % step);
      if (!date) clear_time(maxT);
      if (maxT->day != 1) {
        // The day is set to 1 before the month is added, so the addition never starts from a day
        // the next month lacks, such as 31 January.
        maxT->day = 1;
        hi->AddMonths(1);
      }
      hi->AddMonths(up_to_multiple(maxT->month, step));
      break;
    }
    case 3: {
      if (!date) {
        clear_time(minT);
        clear_time(maxT);
      }
      // Days are counted from the minimum, not from a calendar boundary: a span of 11 days with
      // step 2 grows to 12.
      hi->AddDays(up_to_multiple(days_between(*maxT, *minT), step));
      break;
    }
    case 4: {
      const bool cut = maxT->minute || maxT->second || maxT->microseconds;
      maxT->minute = maxT->second = 0;
      maxT->microseconds = 0;
      // What was cleared lies beyond the hour: the next step above holds it.
      const std::int32_t add = up_to_multiple(maxT->hour, step);
      // 17:00 with step 4 needs 3 hours. 16:30 has an hour that is already a multiple, so the
      // minutes cut off cost a whole step and the end is 20:00.
      hi->AddHours(add ? add : cut ? step : 0);
      break;
    }
    case 5: {
      const bool cut = maxT->second || maxT->microseconds;
      maxT->second = 0;
      maxT->microseconds = 0;
      const std::int32_t add = up_to_multiple(maxT->minute, step);
      hi->AddMinutes(add ? add : cut ? step : 0);
      break;
    }
    case 6: {
      const bool cut = maxT->microseconds != 0;
      maxT->microseconds = 0;
      const std::int32_t add = up_to_multiple(maxT->second, step);
      hi->AddSeconds(add ? add : cut ? step : 0);
      break;
    }
    case 7: hi->AddMicroseconds(up_to_multiple(maxT->microseconds, step)); break;
    default: break;
  }

  if (majorDivs != 0) {
    divisions = majorDivs;
  } else {
    // Measured again because the rounding has moved the ends: 00:00 to 20:00 is 72000 seconds, 20
    // hours, and with step 4 makes 5 divisions.
    D = days_between(*maxT, *minT);
    C = seconds_between(*maxT, *minT);
    // 64 bits, since more than 24855 days of seconds exceed 32.
    const std::int64_t S = dataType == BGR_TIME ? C : static_cast<std::int64_t>(D) * 86400 + C;
    std::int64_t count = 0;
    switch (unit) {
      case 1: count = maxT->year - minT->year; break;
      case 2: count = (maxT->year - minT->year) * 12 - minT->month + maxT->month; break;
      case 3: count = D; break;
      case 4: count = S / 3600; break;
      case 5: count = S / 60; break;
      case 6: count = S; break;
      case 7: count = S * 1000000 + maxT->microseconds; break;
      default: break;
    }
    divisions = static_cast<std::int16_t>(count / step);
  }
  majorStep = step;
  // PositionOf measures by this unit, so it has to match the rounded ends.
  calendarUnit = unit;
  if (minorDivs > 0) minorStep = static_cast<double>(step) / minorDivs;
  return 0;
}

namespace {

// The logarithmic place of values at or below zero: that of 1 when the
// range reaches it.
bool log_zero(const BGRAxis& a, double v, double* t) {
  // True tells the caller to answer p0. False lets it go on with t, which is either untouched or
  // moved to the place of 1.
  if (a.scaleType == 0 || v > 0) return false;
  if (a.ToScale(a.minVal) <= 0 && a.ToScale(a.maxVal) >= 0) {
    *t = a.ToScale(a.FromScale(0));
    return false;
  }
  return true;
}

}  // namespace

std::int32_t BGRAxis::ValueToPixel(std::int32_t p0, std::int32_t p1, double v) const {
  double t = ToScale(v);
  if (log_zero(*this, v, &t)) return p0;
  const double a = ToScale(minVal), b = ToScale(maxVal);
  if (b - a == 0) return p0;
  // Values outside the range stop at its ends; min and max keep the bounds in order even if the
  // axis runs from high to low.
  t = std::clamp(t, std::min(a, b), std::max(a, b));
  // The cast truncates toward zero, so the half must point the way the pixels run: from 100 to 0
  // the middle is -50 - 0.5, cut to -50, which gives pixel 50.
  const double h = p0 > p1 ? -0.5 : 0.5;
  return p0 + static_cast<std::int32_t>((t - a) / (b - a) * (p1 - p0) + h);
}

// Neither rounds nor clamps, unlike ValueToPixel: 100 on a range of 0 to 50 over pixels 0 to 200
// lands at 400.
double BGRAxis::ValueToPosition(std::int32_t p0, std::int32_t p1, double v) const {
  double t = ToScale(v);
  if (log_zero(*this, v, &t)) return p0;
  const double a = ToScale(minVal), b = ToScale(maxVal);
  if (b - a == 0) return p0;
  return p0 + (t - a) / (b - a) * (p1 - p0);
}

// Numbers go through ValueToPixel, everything else is placed as a date-time between the stored
// ends. A missing or unreadable value or end answers p0.
std::int32_t BGRAxis::PositionOf(std::int32_t p0, std::int32_t p1, BGRValue* value) const {
  if (!value) return p0;
  double n = 0;
  if (value->Kind() == BGR_NUMBER && value->GetNumber(&n) == 0) return ValueToPixel(p0, p1, n);
  SHTime v{}, lo{}, hi{};
  if (value->GetDateTime(&v) != 0 || !minValue || !maxValue || minValue->GetDateTime(&lo) != 0 ||
      maxValue->GetDateTime(&hi) != 0)
    return p0;
  if (value->Compare(minValue) == -1) return p0;
  if (value->Compare(maxValue) == 1) return p1;
  const auto measure = [&](const SHTime& a, const SHTime& b) -> double {
    switch (calendarUnit) {
      case 1: return days_between(a, b);
      // Months count as equal lengths and the day is left out, so all days of a month share one
      // place. Years are measured in days and keep the place within the year.
      case 2: return (a.year * 12.0 + a.month) - (b.year * 12.0 + b.month);
      case 3: return days_between(a, b) * 86400.0 + seconds_between(a, b);
      default:
        return days_between(a, b) * 86400.0 + seconds_between(a, b) +
               (has_time(a) && has_time(b) ? (a.microseconds - b.microseconds) * 0.000001 : 0.0);
    }
  };
  const double offset = measure(v, lo), span = measure(hi, lo);
  if (std::fabs(span) < 0.0000001) return p0;
  const double h = p0 > p1 ? -0.5 : 0.5;
  return p0 + static_cast<std::int32_t>(offset / span * (p1 - p0) + h);
}

// p0 and p1 enclose one decade and n is the multiple of its start. The table holds log10 of 2 to
// 9, so n = 2 over 100 pixels lies at 30; a smaller n is the decade's start, a larger its end.
std::int32_t BGRAxis::LogMinorPosition(std::int32_t p0, std::int32_t p1, std::int32_t n) const {
  static constexpr double kLog[8] = {0.301029995, 0.477121254, 0.602059991, 0.698970004,
                                     0.77815125,  0.84509804,  0.903089987, 0.95424509};
  if (n < 2) return p0;
  if (n > 9) return p1;
  return p0 + static_cast<std::int32_t>(std::lround((p1 - p0) * kLog[n - 2]));
}

namespace {

// Style 1 draws toward lower pixels when side is 1, style 2 toward lower pixels when side is -1,
// style 3 both ways; other styles leave no length. At 50 with length 4, style 3 spans 46 to 54.
// Either result pointer may be null.
void tic_extent(std::int32_t style, std::int32_t length, std::int32_t p, std::int32_t side, std::int32_t* a,
                std::int32_t* b) {
  std::int32_t lo = p, hi = p;
  if (style == 1) {
    lo = side == 1 ? p - length : p;
    hi = side == 1 ? p : p + length;
  } else if (style == 2) {
    lo = side == -1 ? p - length : p;
    hi = side == -1 ? p : p + length;
  } else if (style == 3) {
    lo = p - length;
    hi = p + length;
  }
  if (a) *a = lo;
  if (b) *b = hi;
}

}  // namespace

void BGRAxis::MajorTicExtent(std::int32_t p, std::int32_t side, std::int32_t* a, std::int32_t* b) const {
  tic_extent(majorTic, majorTicLength, p, side, a, b);
}

void BGRAxis::MinorTicExtent(std::int32_t p, std::int32_t side, std::int32_t* a, std::int32_t* b) const {
  tic_extent(minorTic, minorTicLength, p, side, a, b);
}

std::int32_t BGRGraph::ScaleAxes() {
  BGRAxis* value = axes[BGR_AXIS_VALUE];
  BGRAxis* category = axes[BGR_AXIS_CATEGORY];
  const bool linear = value->scaleType == 0;
  const BGRDataExtents e = bgrDataExtents(this, !linear);
  if (stacked) {
    const BGRStackTotals t = bgrStackTotals(this);
    // A stack reaches as far as the sums of its parts, so the totals replace the single values;
    // the category axis below still uses the plain extents.
    BGRNumberValue lo(Owner(), graphAttr, t.smallestNegative);
    BGRNumberValue hi(Owner(), graphAttr, t.largestPositive);
    value->AutoScaleNumber(&lo, &hi);
  } else {
    value->AutoScaleNumber(e.lowValue, e.highValue);
  }
  category->AutoScaleNumber(e.lowCategory, e.highCategory);
  // Series(1) must exist for its label to be read, hence the count check.
  if (threeD && SeriesCount() > 0) axes[BGR_AXIS_SERIES]->AutoScaleNumber(Series(1)->label, Series(SeriesCount())->label);
  return 0;
}

namespace {

// Writes a number into row 1 of the anchor.
void put_number(BGRGraph* g, std::int16_t column, double value) {
  // Column 0 means the anchor doesn't have this item, and it is skipped without an error.
  const std::int16_t at = g->AnchorColumn(column);
  if (!at) return;
  BGRNumberValue v(g->Owner(), g->graphAttr, value);
  v.WriteItem(g->anchor, 1, at);
}

}  // namespace

// Uses the total kept for the paint while it is known, and otherwise sums the data again on each
// call.
double BGRGraph::GraphTotal() const { return paintTotalKnown ? paintTotal : bgrStackTotals(this).total; }

// Fills row 1 of the anchor with the series' label, number, sum and share of the graph. Answers -1
// before writing anything if the anchor, the series or its label is missing.
std::int32_t BGRGraph::AnchorSetSeries(std::int32_t n) {
  BGRSeries* s = Series(n);
  if (!anchor || !s || !s->label) return -1;
  if (const std::int16_t at = AnchorColumn(5)) s->label->WriteItem(anchor, 1, at);
  put_number(this, 19, n);
  const double sum = bgrSeriesTotals(this, n).sum;
  const double total = GraphTotal();
  put_number(this, 9, sum);
  // No share without a graph sum: 0, never the last series' share.
  put_number(this, 14, total != 0 ? sum / total : 0.0);
  return 0;
}

std::int32_t BGRGraph::AnchorSetCategory(std::int32_t n) {
  BGRValue* c = categories->Get(n);
  if (!anchor || !c) return -1;
  if (const std::int16_t at = AnchorColumn(6)) c->WriteItem(anchor, 1, at);
  put_number(this, 20, n);
  double sum = 0;
  // Adds this category's item over all series, so the share below is the category's part of the
  // whole graph.
  for (std::int32_t s = 1; s <= SeriesCount(); ++s) sum += bgrItemSumValue(this, s, n);
  const double total = GraphTotal();
  put_number(this, 10, sum);
  put_number(this, 15, total > 0 ? sum / total : 0.0);
  return 0;
}
