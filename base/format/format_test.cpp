/*
 * Compiles display masks such as #,##0.00 into a buffer and then formats dates, numbers and
 * strings through that buffer, comparing the text with literal expectations. The helpers dt, num
 * (with dbl on top of it) and str do both steps, place a guard unit behind the output, and can
 * hand back the colour that the formatter returns. A request number picks a section of the mask: 0
 * goes by the value, 1 takes the null section and 2 the one after it. Locale settings and the
 * fixed clock are shared by the whole process, so a test that changes them restores them at its
 * end.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <string>
#include <vector>

#include "base/format/shformat.h"
#include "base/locale/intl.h"
#include "base/locale/settings.h"
#include "base/locale/test_settings.h"
#include "platform/clock/clock.h"

namespace {

// Separates the key=value pairs of a culture text, as in sDecimal=, followed by a tab and
// sThousand=.
constexpr char16_t kTab = u'\t';

// Cuts each unit down to one char, so non-ASCII text is garbled. Good enough for labelling a
// failed check, not for comparing results.
std::string narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

SHTime date_time(int y, int mo, int d, int h, int mi, int s, int us = 0) {
  SHTime t;
  shdtBuildTime(&t, y, mo, d, h, mi, s, us);
  return t;
}
// The hour is overwritten after the build, so the value starts as a valid midnight and then counts
// as having no time. Time fields of such a value print as question marks.
SHTime date_only(int y, int mo, int d) {
  SHTime t = date_time(y, mo, d, 0, 0, 0);
  t.hour = SHTIME_NO_TIME;
  return t;
}
// 1900-01-01 is only there to give shdtBuildTime a complete date; the year is then replaced by the
// no-date marker.
SHTime time_only(int h, int mi, int s, int us = 0) {
  SHTime t = date_time(1900, 1, 1, h, mi, s, us);
  t.year = SHTIME_NO_DATE;
  return t;
}

// The check is an EXPECT because ASSERT cannot be used in a function that returns a value. After a
// failure the caller still goes on to format with this buffer.
std::vector<char16_t> compiled_dt(const char16_t* mask) {
  std::vector<char16_t> c(200);
  EXPECT_EQ(shformatCmplDateTimeMask(c.data(), mask, 200), SHFORMAT_OK) << narrow(mask);
  return c;
}

// The size counts characters without the terminator. With size 5 the buffer has 7 units: 0 to 4
// for text, 5 for the terminator, and 6 as a guard that must still be 0xFFFF afterwards.
std::u16string dt(const char16_t* mask, const SHTime* value, int request = 0, int size = 100,
                  const SHFormatNames* names = nullptr, int* color = nullptr) {
  const std::vector<char16_t> c = compiled_dt(mask);
  std::vector<char16_t> out(size + 2, 0xFFFF);
  const int rc = shformatDateTimeWeb(out.data(), size, c.data(), value, request, names);
  // The formatter's return value is the colour of the section it used, 0 when that section names
  // none.
  if (color) *color = rc;
  EXPECT_EQ(out[size + 1], 0xFFFF) << "wrote past size + 1";
  return out.data();
}

// A null value or a missing half prints question marks, and literals and separators stay. For
// names their number doesn't follow the mask: ddd gives three but dddd two, mmm two but mmmm
// three. Hour 0 shows as 12 with an AM/PM marker and as 0 without one.
TEST(FormatDateTime, Fields) {
  const SHTime d = date_time(2004, 2, 9, 13, 30, 7, 123456);
  const SHTime leap = date_only(2004, 2, 29);
  const SHTime midnight = time_only(0, 5, 0);
  const SHTime noon = time_only(12, 0, 0);
  const SHTime dateOnly = date_only(2004, 2, 9);
  const struct {
    const char16_t* mask;
    const SHTime* value;
    const char16_t* text;
  } cases[] = {
      {u"dd/mm/yyyy", &d, u"09/02/2004"},
      {u"dd/mm/yyyy", nullptr, u"?\?/?\?/????"},
      {u"m/d/yy", &d, u"2/9/04"},
      {u"h:mm AM/PM", &midnight, u"12:05 AM"},
      {u"h:mm AM/PM", &d, u"1:30 PM"},
      {u"hh:mm am/pm", &noon, u"12:00 pm"},
      {u"h:mm a/p", &midnight, u"12:05 a"},
      {u"hh:mm A/P", nullptr, u"??:?? ?"},
      {u"dddd", &leap, u"Sunday"},
      {u"ddd mmm mmmm", &leap, u"Sun Feb February"},
      {u"ddd|dddd|mmm|mmmm|yy", nullptr, u"???|??|??|???|??"},
      {u"hh:mm:ss.fff", &d, u"13:30:07.123"},
      {u"hh:mm:ss.fff", &dateOnly, u"??:??:??.???"},
      {u"h:m:s.ffffff", &midnight, u"0:5:0.000000"},
      {u"'Day' d 'of' yyyy", &d, u"Day 9 of 2004"},
  };
  for (const auto& c : cases) EXPECT_EQ(dt(c.mask, c.value), c.text) << narrow(c.mask);
}

// Date masks hold the value section first, then the one for request 1, then the one for request 2.
TEST(FormatDateTime, SectionsColorsAndSize) {
  const SHTime d = date_time(2004, 2, 9, 13, 30, 7);
  int color = -1;
  EXPECT_EQ(dt(u"[RED]dd;[BLUE]'none';'other'", &d, 0, 100, nullptr, &color), u"09");
  // Red sits in the low byte of a colour number and blue in the third: [RED] is 255, [BLUE] is 255
  // * 65536 = 16711680.
  EXPECT_EQ(color, 255);
  EXPECT_EQ(dt(u"[RED]dd;[BLUE]'none';'other'", nullptr, 1, 100, nullptr, &color), u"none");
  EXPECT_EQ(color, 16711680);
  EXPECT_EQ(dt(u"[RED]dd;[BLUE]'none';'other'", nullptr, 2, 100, nullptr, &color), u"other");
  // The third section has no colour key and doesn't inherit one from the sections before it.
  EXPECT_EQ(color, 0);
  EXPECT_EQ(dt(u"dd", nullptr, 1), u"");  // no null section
  // The cut falls after five characters of the result, separators included, and the text is still
  // terminated.
  EXPECT_EQ(dt(u"dd/mm/yyyy", &d, 0, 5), u"09/02");
  EXPECT_EQ(dt(u"dd/mm/yyyy", &d, 0, 0), u"");
}

TEST(FormatDateTime, NamesTableAndCurrentTime) {
  const SHTime d = date_only(2004, 2, 29);
  // The ten entries without an initializer are null, which is what the fallback needs. February is
  // index 1.
  const char16_t* months[12] = {u"Jänner", u"Februar"};
  // Day tables start with Sunday, and 29 February 2004 is one, so index 0 is used.
  const char16_t* days[7] = {u"So"};
  // The second member serves mmmm and the third ddd. The outer two are null, so dddd and mmm print
  // the built-in Sunday and Feb.
  const SHFormatNames names{nullptr, months, days, nullptr};
  // Null tables and null entries fall back to the built-in names.
  EXPECT_EQ(dt(u"ddd dddd, d. mmmm mmm", &d, 0, 100, &names), u"So Sunday, 29. Februar Feb");

  // The fixed instant is turned into local time, so the expected hour holds only with a known
  // zone.
  setenv("TZ", "UTC", 1);
  kvp::clock::set_fixed_time(1076331907);  // 2004-02-09 13:05:07
  // [CURRENT] makes the clock stand in for the null value, which would otherwise print question
  // marks.
  EXPECT_EQ(dt(u"[CURRENT]yyyy-mm-dd hh:mm:ss", nullptr), u"2004-02-09 13:05:07");
  char16_t date[SHDT_STRING_SIZE], time[SHDT_STRING_SIZE];
  EXPECT_EQ(shdtString(date, time), 0);
  EXPECT_EQ(std::u16string(date), u"2/9/04");  // the default short date m/d/yy
  EXPECT_EQ(std::u16string(time), u"13:05:07");
  // Either half can be left out by passing null for its buffer.
  EXPECT_EQ(shdtString(nullptr, time), 0);
  // Without this, later tests in the same process would go on seeing the 2004 time. The checks
  // above don't end the test when they fail, so this line is still reached.
  kvp::clock::clear_fixed_time();
}

// Kind 1 gives date and time, 2 the date, 3 the time, and 0 the date as well. iDate sets the
// order: 1 puts the day first, 2 the year, and an absent or unknown value such as 5 the month. The
// separator is a dash in each case.
TEST(FormatDateTime, FixedNumericForm) {
  namespace s = kvshared::locale::settings;
  const SHTime d = date_time(2004, 2, 9, 13, 5, 7);
  char16_t out[SHDT_PARSE_TO_STRING_SIZE];
  const struct {
    const char16_t* iDate;
    int kind;
    const char16_t* text;
  } cases[] = {
      {nullptr, 1, u"02-09-2004 13:05:07"}, {nullptr, 2, u"02-09-2004"},        {nullptr, 3, u"13:05:07"},
      {u"1", 1, u"09-02-2004 13:05:07"},    {u"1", 0, u"09-02-2004"},           {u"2", 1, u"2004-02-09 13:05:07"},
      {u"2", 2, u"2004-02-09"},             {u"5", 2, u"02-09-2004"},
  };
  for (const auto& c : cases) {
    // No kvshared_intl() follows, unlike in the separator and currency tests: the new iDate has to
    // count at the very next call.
    s::write_profile_string(u"win.ini", u"intl", u"iDate", c.iDate);
    EXPECT_EQ(shdtParseToString(&d, out, c.kind), out);
    EXPECT_EQ(std::u16string(out), c.text) << c.kind;
  }
  s::write_profile_string(u"win.ini", u"intl", u"iDate", nullptr);
  // A null value gives an empty text here, not question marks as with a mask.
  EXPECT_EQ(std::u16string(shdtParseToString(nullptr, out, 1)), u"");
}

// Numbers: compile (with the culture text when one is given) and format.
template <class F>
std::u16string num(const char16_t* mask, F format, int request = 0, const char16_t* culture = nullptr,
                   int size = 100, int* color = nullptr) {
  std::vector<char16_t> c(1100, 0);
  // The culture goes to both steps on purpose: a text section takes its thousands separator while
  // compiling, other sections while formatting.
  EXPECT_EQ(shformatCmplNumericMaskWeb(c.data(), mask, 1100, culture), SHFORMAT_OK) << narrow(mask);
  std::vector<char16_t> out(size + 2, 0xFFFF);
  const int rc = format(out.data(), size, c.data(), request, culture);
  if (color) *color = rc;
  EXPECT_EQ(out[size + 1], 0xFFFF) << "wrote past size + 1";
  return out.data();
}

std::u16string dbl(const char16_t* mask, double v, int request = 0, const char16_t* culture = nullptr,
                   int size = 100, int* color = nullptr) {
  return num(
      mask,
      [v](char16_t* o, int s, const char16_t* m, int r, const char16_t* cu) {
        return shformatDoubleWeb(o, s, m, v, r, cu);
      },
      request, culture, size, color);
}

// Rounding goes half away from zero and comes after the percent scaling: 0.256 becomes 25.6 and
// prints 26%, -0.0125 becomes -1.25 and prints -1.3%. A carry can move the exponent: 99999 is
// 9.9999E+4, which rounds to 10.0 and prints 1.0E+5. Three integer places before an E keep three
// digits there, so 12345 is 123.45E+2 and prints 123.5E+2.
TEST(FormatDouble, Masks) {
  // Masks with dashes between digit runs fill from the right and pad with zeros even for #, so 12
  // prints 000-00-0012. [GENERAL] switches to an exponent between 1e15 and 1e16 for large values,
  // and between 0.00001 and 1e-6 for small ones.
  const struct {
    const char16_t* mask;
    double value;
    const char16_t* text;
  } cases[] = {
      {u"#,##0.00", 1234.5, u"1,234.50"},
      {u"#,##0.00", -1234.5, u"-1,234.50"},  // no second section: a minus before the digits
      {u"#,##0.00;(#,##0.00)", -1234.5, u"(1,234.50)"},
      {u"#,##0.00", 0, u"0.00"},
      {u"#,##0", 1234567890123.0, u"1,234,567,890,123"},
      {u"0,000", 5, u"0,005"},  // separators also among the leading zeros
      {u"0.##", 0.5, u"0.5"},
      {u"0.##", 2, u"2."},
      {u"#.##", 0.5, u".5"},
      {u"#.##", -0.5, u"-.5"},
      {u"00.0#", 1.25, u"01.25"},
      {u"0%", 0.256, u"26%"},
      {u"0.0%", -0.0125, u"-1.3%"},
      {u"0.00", 2.675, u"2.68"},  // 2.67499999... in binary: the fuzz rounds it up
      {u"0.00", 1.005, u"1.01"},
      {u"0", 2.5, u"3"},
      {u"0", -2.5, u"-3"},
      {u"0.00E+00", 12345, u"1.23E+04"},
      {u"0.00E+00", 0.000123, u"1.23E-04"},
      {u"0.00E+00", -12345, u"-1.23E+04"},
      {u"0.00E-00", 12345, u"1.23E04"},
      {u"0.00E+00", 0, u"0.00E+00"},
      {u"0.0#E+0", 99999, u"1.0E+5"},
      {u"##0.0E+0", 12345, u"123.5E+2"},
      {u"0.################", 0.1 + 0.2, u"0.3"},
      {u"[GENERAL]", 1e20, u"1.0E+20"},
      {u"[GENERAL]", 1.5e20, u"1.5E+20"},
      {u"[GENERAL]", 1e-6, u"1.0E-6"},
      {u"[GENERAL]", 0.00001, u"0.00001"},
      {u"[GENERAL]", 123.456, u"123.456"},
      {u"[GENERAL]", -2.5, u"-2.5"},
      {u"[GENERAL]", 0, u"0"},
      {u"[GENERAL]", 1e16, u"1.0E+16"},
      {u"[GENERAL]", 1e15, u"1000000000000000"},
      {u"###-##-####", 123456789, u"123-45-6789"},
      {u"###-##-####", 1234567890, u"1234-56-7890"},  // extra digits go to the first run
      {u"###-##-####", 12, u"000-00-0012"},
      {u"###-##-####", -123456789, u"-123-45-6789"},
      {u"00.00 kg", 1.5, u"01.50 kg"},
      {u"00.00 kg", 123.456, u"123.46 kg"},
      {u"$#,##0.00", 1234.5, u"$1,234.50"},
      {u"'n='0", 7, u"n=7"},
  };
  for (const auto& c : cases) EXPECT_EQ(dbl(c.mask, c.value), c.text) << narrow(c.mask) << " " << c.value;
}

// Number masks run positive, negative, zero, null, second, so request 1 means the fourth section
// here, not the second as for dates. A negative section gets the magnitude: the minus in -1.3 is
// the literal in the mask.
TEST(FormatDouble, SectionsAndColors) {
  const char16_t* mask = u"[BLUE]0.0;-[RED]0.0;'zero';'null';'second'";
  int color = -1;
  EXPECT_EQ(dbl(mask, 1.25, 0, nullptr, 100, &color), u"1.3");
  EXPECT_EQ(color, 16711680);
  EXPECT_EQ(dbl(mask, -1.25, 0, nullptr, 100, &color), u"-1.3");
  EXPECT_EQ(color, 255);
  EXPECT_EQ(dbl(mask, 0, 0, nullptr, 100, &color), u"zero");
  EXPECT_EQ(color, 0);
  EXPECT_EQ(dbl(mask, 5, 1), u"null");
  // Requests 1 and 2 override the value; the 5 plays no part in choosing the section or in its
  // text.
  EXPECT_EQ(dbl(mask, 5, 2), u"second");
  EXPECT_EQ(dbl(u"0.0", 5, 1), u"");  // no null section
  EXPECT_EQ(dbl(u"0.0;0.0", 0), u"0.0");  // no zero section: the first one
}

TEST(FormatDouble, SizeAndCulture) {
  // Separators count towards the size: 1,234.50 is cut after three characters, the comma among
  // them.
  EXPECT_EQ(dbl(u"#,##0.00", 1234.5, 0, nullptr, 3), u"1,2");
  EXPECT_EQ(dbl(u"#,##0.00", 1234.5, 0, nullptr, 0), u"");
  const std::u16string culture = std::u16string(u"sDecimal=,") + kTab + u"sThousand=.";
  // In the mask the comma and point keep their roles whatever the culture; only the characters
  // written are swapped.
  EXPECT_EQ(dbl(u"#,##0.00", 1234.5, 0, culture.c_str()), u"1.234,50");
  EXPECT_EQ(dbl(u"[GENERAL]", 1.5, 0, culture.c_str()), u"1,5");
  // Zero grouping turns separators off although the mask asks for them.
  EXPECT_EQ(dbl(u"#,##0", 1234567, 0, u"sGrouping=0"), u"1234567");
  // A text section writes the culture's thousands separator when compiled.
  EXPECT_EQ(dbl(u"0,000 x", 1234, 0, culture.c_str()), u"1.234 x");
}

TEST(FormatDouble, ProcessWideSeparators) {
  namespace s = kvshared::locale::settings;
  s::write_profile_string(u"win.ini", u"intl", u"sDecimal", u",");
  s::write_profile_string(u"win.ini", u"intl", u"sThousand", u".");
  // Written separators are expected to take effect after this refresh. dbl passes no culture here,
  // so the process-wide values apply.
  kvshared_intl();
  EXPECT_EQ(dbl(u"#,##0.00", -1234.5), u"-1.234,50");
  s::write_profile_string(u"win.ini", u"intl", u"sDecimal", nullptr);
  s::write_profile_string(u"win.ini", u"intl", u"sThousand", nullptr);
  // The refresh is needed after the removal too, or the comma and point would stay swapped for
  // later tests. The check below confirms the defaults are back.
  kvshared_intl();
  EXPECT_EQ(dbl(u"#,##0.00", -1234.5), u"-1,234.50");
}

// Irregular grouping needs both halves: the compile call that records the positions and the
// request that uses them. For #,##,##0 the groups from the right are 3, then 2, and the 2 repeats
// past the mask's length: 1234567890 splits into 890, 67, 45, 23 and 1.
TEST(FormatDouble, SeparatorPositions) {
  std::vector<char16_t> c(200, 0);
  // ASSERT ends the test here, since the calls below would otherwise format with a mask that
  // failed to compile.
  ASSERT_EQ(shformatCmplNumericMaskWebCommasPos(c.data(), u"#,##,##0.00", 200, nullptr), SHFORMAT_OK);
  char16_t out[100];
  shformatDouble(out, 99, c.data(), 1234567890.5, SHFMT_REQUEST_COMMAS_POS);
  EXPECT_EQ(std::u16string(out), u"1,23,45,67,890.50");
  shformatDouble(out, 99, c.data(), 4567.5, SHFMT_REQUEST_COMMAS_POS);
  EXPECT_EQ(std::u16string(out), u"4,567.50");
  // With too few digits for a group, no separator may appear between the minus and the digits.
  shformatDouble(out, 99, c.data(), -12.5, SHFMT_REQUEST_COMMAS_POS);
  EXPECT_EQ(std::u16string(out), u"-12.50");
  // A regular grouping records nothing: the locale's grouping applies.
  ASSERT_EQ(shformatCmplNumericMaskWebCommasPos(c.data(), u"#,##0", 200, nullptr), SHFORMAT_OK);
  shformatDouble(out, 99, c.data(), 1234567, SHFMT_REQUEST_COMMAS_POS);
  EXPECT_EQ(std::u16string(out), u"1,234,567");
}

TEST(FormatOtherNumbers, FloatLonglongDecimal) {
  std::vector<char16_t> c(200, 0);
  char16_t out[100];
  // Recompiles into the one shared buffer, so each call replaces the mask for the format calls
  // that follow it.
  auto mask = [&](const char16_t* m) { EXPECT_EQ(shformatCmplNumericMask(c.data(), m, 200), SHFORMAT_OK); };

  const float tenth = 0.1f, pi = 3.14159f, big = 16777216.0f;
  mask(u"0.00");
  shformatReal(out, 99, c.data(), &tenth, 0);
  EXPECT_EQ(std::u16string(out), u"0.10");
  // A null pointer formats as zero under request 0; the null section is used only when asked for.
  shformatReal(out, 99, c.data(), nullptr, 0);
  EXPECT_EQ(std::u16string(out), u"0.00");
  mask(u"[GENERAL]");
  // Widened to double, this float is about 3.1415901, so the formatter has to limit itself to
  // float precision to print 3.14159.
  shformatReal(out, 99, c.data(), &pi, 0);
  EXPECT_EQ(std::u16string(out), u"3.14159");
  shformatReal(out, 99, c.data(), &big, 0);
  EXPECT_EQ(std::u16string(out), u"16777216");

  mask(u"#,##0");
  // The magnitude of INT64_MIN doesn't fit a signed 64-bit integer, so simply negating the value
  // would overflow.
  shformatLonglong(out, 99, c.data(), INT64_MIN, 0);
  EXPECT_EQ(std::u16string(out), u"-9,223,372,036,854,775,808");
  mask(u"0%");
  shformatLonglong(out, 99, c.data(), 12, 0);
  EXPECT_EQ(std::u16string(out), u"1200%");
  mask(u"###-##-####");
  shformatLonglong(out, 99, c.data(), 1234567890, 0);
  EXPECT_EQ(std::u16string(out), u"1234-56-7890");

  SHDEC d;
  mask(u"#,##0.00");
  shAsciiToDec(&d, u"1234.5");
  shformatDecimal(out, 99, c.data(), &d, 0);
  EXPECT_EQ(std::u16string(out), u"1,234.50");
  shAsciiToDec(&d, u"-0.005");
  shformatDecimal(out, 99, c.data(), &d, 0);
  EXPECT_EQ(std::u16string(out), u"-0.01");  // half away from zero
  shformatDecimal(out, 99, c.data(), nullptr, 0);
  EXPECT_EQ(std::u16string(out), u"0.00");
  mask(u"[GENERAL]");
  shAsciiToDec(&d, u"1234.50");
  shformatDecimal(out, 99, c.data(), &d, 0);
  EXPECT_EQ(std::u16string(out), u"1234.50");  // the scale shows
  shAsciiToDec(&d, u"0.0050");
  shformatDecimal(out, 99, c.data(), &d, 0);
  EXPECT_EQ(std::u16string(out), u"0.0050");
  // Thirty digits exceed both a 64-bit integer and the precision of a double, so a detour through
  // either would show here.
  shAsciiToDec(&d, u"123456789012345678901234567890");
  shformatDecimal(out, 99, c.data(), &d, 0);
  EXPECT_EQ(std::u16string(out), u"123456789012345678901234567890");
  mask(u"0.00E+00");
  shAsciiToDec(&d, u"0.000123");
  shformatDecimal(out, 99, c.data(), &d, 0);
  EXPECT_EQ(std::u16string(out), u"1.23E-04");
  mask(u"0.0%");
  shAsciiToDec(&d, u"0.12345");
  shformatDecimal(out, 99, c.data(), &d, 0);
  EXPECT_EQ(std::u16string(out), u"12.3%");
}

std::u16string text(int v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// Array indexes are the iCurrency and iNegCurr values. All 4 * 16 pairs run with both digit
// counts, which also shows that neither setting disturbs the other's sign.
TEST(FormatCurrency, EveryPositiveAndNegativeForm) {
  // Expected texts written out from the currency tables, for 1234.5.
  static const char16_t* const kPositive[4] = {u"€1,234.50", u"1,234.50€", u"€ 1,234.50", u"1,234.50 €"};
  static const char16_t* const kNegative[16] = {
      u"(€1,234.50)", u"-€1,234.50",  u"€-1,234.50",  u"€1,234.50-",  u"(1,234.50€)",  u"-1,234.50€",
      u"1,234.50-€",  u"1,234.50€-",  u"-1,234.50 €", u"-€ 1,234.50", u"1,234.50 €-",  u"€ 1,234.50-",
      u"€ -1,234.50", u"1,234.50 -€", u"(€ 1,234.50)", u"(1,234.50 €)"};
  for (const int digits : {2, 0}) {
    for (int pos = 0; pos < 4; ++pos) {
      for (int neg = 0; neg < 16; ++neg) {
        const std::u16string c = u"sCurrency=€\tiCurrency=" + text(pos) + u"\tiNegCurr=" + text(neg) +
                                 u"\tiCurrDigits=" + text(digits);
        std::u16string wantPos = kPositive[pos], wantNeg = kNegative[neg];
        // Without decimals 1234.5 rounds up to 1,235. The 8 replaced characters are the length of
        // 1,234.50, so the symbol, sign and spaces around the number stay.
        if (digits == 0) {
          wantPos.replace(wantPos.find(u"1,234.50"), 8, u"1,235");
          wantNeg.replace(wantNeg.find(u"1,234.50"), 8, u"1,235");
        }
        EXPECT_EQ(dbl(u"[currency]", 1234.5, 0, c.c_str()), wantPos) << pos << " " << neg << " " << digits;
        EXPECT_EQ(dbl(u"[currency]", -1234.5, 0, c.c_str()), wantNeg) << pos << " " << neg << " " << digits;
      }
    }
  }
  // Values outside the tables count as 0; the second section takes the negative form.
  EXPECT_EQ(dbl(u"[currency]", -5, 0, u"iNegCurr=16\tiCurrency=7"), u"($5.00)");
  EXPECT_EQ(dbl(u"#;[CURRENCY]", -5, 0, u"iNegCurr=1"), u"-$5.00");
}

TEST(FormatCurrency, ProcessWideSettings) {
  namespace s = kvshared::locale::settings;
  // Same form numbers as in the tables above: 3 puts the symbol after a space, and 8 adds a
  // leading minus to that.
  s::write_profile_string(u"win.ini", u"intl", u"sCurrency", u"kr");
  s::write_profile_string(u"win.ini", u"intl", u"iCurrency", u"3");
  s::write_profile_string(u"win.ini", u"intl", u"iNegCurr", u"8");
  kvshared_intl();
  EXPECT_EQ(dbl(u"[currency]", 1234.5), u"1,234.50 kr");
  EXPECT_EQ(dbl(u"[currency]", -1234.5), u"-1,234.50 kr");
  // All three keys have to go before the refresh, or later currency tests would inherit kr or its
  // layout.
  for (const char16_t* k : {u"sCurrency", u"iCurrency", u"iNegCurr"}) s::write_profile_string(u"win.ini", u"intl", k, nullptr);
  kvshared_intl();
}

// Uses the same guard unit as dt, but the compiled mask must fit 100 units, terminator included.
std::u16string str(const char16_t* mask, const char16_t* value, int request = 0, int size = 100,
                   int* color = nullptr) {
  char16_t c[100];
  EXPECT_EQ(shformatCmplStringMask(c, mask, 100), SHFORMAT_OK);
  std::vector<char16_t> out(size + 2, 0xFFFF);
  const int rc = shformatString(out.data(), size, c, value, request);
  if (color) *color = rc;
  EXPECT_EQ(out[size + 1], 0xFFFF);
  return out.data();
}

// Each @ takes one character from the left. Missing characters print as spaces, so abc gives abc-
// and two spaces, and surplus ones are dropped. A null value under request 0 acts like an empty
// string.
TEST(FormatString, Masks) {
  EXPECT_EQ(str(u"@@@-@@", u"abcde"), u"abc-de");
  EXPECT_EQ(str(u"@@@-@@", u"abc"), u"abc-  ");
  EXPECT_EQ(str(u"@@@-@@", u"abcdefg"), u"abc-de");
  EXPECT_EQ(str(u"@@@-@@", nullptr), u"   -  ");
  EXPECT_EQ(str(u"@@@-@@", u"abcde", 0, 4), u"abc-");
  int color = -1;
  // [general] inserts the whole value, whatever its length, between the literals around it.
  EXPECT_EQ(str(u"[RED]<[general]>;'none'", u"xyz", 0, 100, &color), u"<xyz>");
  EXPECT_EQ(color, 255);
  EXPECT_EQ(str(u"[RED]<[general]>;'none'", nullptr, 1), u"none");
  EXPECT_EQ(str(u"@", u"abc", 2), u"");  // no such section
  EXPECT_EQ(str(u"", u"abcdef", 0, 4), u"abcd");  // no section: the value itself
  EXPECT_EQ(str(u"", u"abcdef", 1), u"");
  char16_t out[10];
  // A null mask is accepted: the value is copied as it is, and the colour is 0.
  EXPECT_EQ(shformatString(out, 9, nullptr, u"plain", 0), 0);
  EXPECT_EQ(std::u16string(out), u"plain");
}

}  // namespace
