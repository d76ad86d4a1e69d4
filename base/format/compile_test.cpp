#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "base/format/shformat.h"
#include "base/locale/intl.h"
#include "base/locale/settings.h"
#include "base/locale/test_settings.h"

namespace {

using Compiler = int (*)(char16_t*, const char16_t*, int);
constexpr int ANY = -1;  // a unit whose value the test leaves open
constexpr char16_t kTab = u'\t';

struct Compiled {
  int rc;
  std::vector<int> units;
};

Compiled compile(Compiler fn, const char16_t* mask, int size = 200) {
  std::vector<char16_t> buf(size + 1, 0xFFFF);
  Compiled c{fn(buf.data(), mask, size), {}};
  if (c.rc == SHFORMAT_OK)
    for (int i = 0; buf[i]; ++i) c.units.push_back(buf[i]);
  EXPECT_EQ(buf[size], 0xFFFF) << "wrote past the size";
  return c;
}

Compiled compile_web(int (*fn)(char16_t*, const char16_t*, int, const char16_t*), const char16_t* mask,
                     const std::u16string& culture) {
  char16_t buf[400];
  Compiled c{fn(buf, mask, 400, culture.c_str()), {}};
  if (c.rc == SHFORMAT_OK)
    for (int i = 0; buf[i]; ++i) c.units.push_back(buf[i]);
  return c;
}

void expect_units(const Compiled& c, const std::vector<int>& want, const char16_t* mask) {
  ASSERT_EQ(c.rc, SHFORMAT_OK) << std::string(mask, mask + std::u16string_view(mask).size());
  ASSERT_EQ(c.units.size(), want.size()) << std::string(mask, mask + std::u16string_view(mask).size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] == ANY) continue;
    EXPECT_EQ(c.units[i], want[i]) << "unit " << i;
  }
}

int cmpl_dt(char16_t* o, const char16_t* m, int s) { return shformatCmplDateTimeMask(o, m, s); }
int cmpl_num(char16_t* o, const char16_t* m, int s) { return shformatCmplNumericMask(o, m, s); }
int cmpl_str(char16_t* o, const char16_t* m, int s) { return shformatCmplStringMask(o, m, s); }

TEST(DateTimeMask, Units) {
  const struct {
    const char16_t* mask;
    std::vector<int> units;
  } cases[] = {
      {u"mm/dd/yyyy", {29, 2, '/', 6, '/', 10, 28}},
      {u"h:mm AM/PM", {29, 13, ':', 16, ' ', 19, 28}},          // minute after an hour, 12-hour clock
      {u"mm:ss", {29, 16, ':', 18, 28}},                       // "s" three places on
      {u"m:ss", {29, 15, ':', 18, 28}},
      {u"MMM D, YY", {29, 3, ' ', 5, ',', ' ', 9, 28}},        // letters in any case
      {u"hh:mm:ss.fff", {29, 12, ':', 16, ':', 18, '.', 26, 3, 28}},
      {u"h;hh a/p", {29, 13, 28, 30, 14, ' ', 22, 28}},        // AM/PM reaches back into earlier sections
      {u"am/pm h", {29, 20, ' ', 13, 28}},
      {u"[RED]d;[CURRENT]'it''s'\\x\"q\"", {29, 23, '2', '5', '5', 24, 5, 28, 30, 25, 'i', 't', '\'', 's', 'x', 'q', 28}},
      {u"[12]ffffff", {29, 23, '1', '2', 24, 26, 6, 28}},
  };
  for (const auto& c : cases) expect_units(compile(cmpl_dt, c.mask), c.units, c.mask);
}

TEST(DateTimeMask, Errors) {
  const struct {
    const char16_t* mask;
    int rc;
  } cases[] = {
      {u"yyy", 11},      {u"y", 11},       {u"yyyyy", 11},   {u"hhh", 12},        {u"mmmmm", 9},
      {u"hh:mmm", 14},   {u"ddddd", 10},   {u"sss", 13},     {u"fffffff", 16},    {u"Am/Pm", 15},
      {u"at", 15},       {u"d;d;d;d", 3},  {u"", 7},         {u"d;", 7},          {u"'abc", 7},
      {u"\"abc", 7},     {u"d\\", 7},      {u"[RED", 7},     {u"[12x]", 2},       {u"[NOSUCH]", 5},
      {u"[]", 5},        {u"[ABCDEFGHIJKLMNOPQRST]", 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compile(cmpl_dt, c.mask).rc, c.rc) << std::string(c.mask, c.mask + std::u16string_view(c.mask).size());
}

TEST(DateTimeMask, LocaleKeywordsFromTheCultureText) {
  const std::u16string culture = std::u16string(u"sShortDate=dd.MM.yyyy") + kTab + u"sTime=." + kTab +
                                 u"sLongDate=dddd, d. mmmm yyyy";
  expect_units(compile_web(shformatCmplDateTimeMaskWeb, u"[SHORTDATE] [time]", culture),
               {29, 6, '.', 2, '.', 10, ' ', 12, '.', 16, '.', 18, 28}, u"[SHORTDATE] [time]");
  expect_units(compile_web(shformatCmplDateTimeMaskWeb, u"[general]", culture), {29, 6, '.', 2, '.', 10, 28},
               u"[general]");
  expect_units(compile_web(shformatCmplDateTimeMaskWeb, u"[LONGDATE]", culture),
               {29, 8, ',', ' ', 5, '.', ' ', 4, ' ', 10, 28}, u"[LONGDATE]");

  // A date separator that begins with a quote: the quotes of the short date
  // are doubled twice, so that a quoted quote survives the compilation.
  const std::u16string quoted = std::u16string(u"sDate='") + kTab + u"sShortDate=d'm";
  expect_units(compile_web(shformatCmplDateTimeMaskWeb, u"[SHORTDATE]", quoted), {29, 5, '\'', 1, 28},
               u"quoted separator");
  const std::u16string quotedTime = std::u16string(u"sTime='");
  expect_units(compile_web(shformatCmplDateTimeMaskWeb, u"[TIME]", quotedTime),
               {29, 12, '\'', 16, '\'', 18, 28}, u"quoted time separator");

  // A locale mask that names a locale mask again is refused, not followed.
  EXPECT_EQ(compile_web(shformatCmplDateTimeMaskWeb, u"[SHORTDATE]", u"sShortDate=[SHORTDATE]").rc, 5);
  // A broken locale mask reports its own error.
  EXPECT_EQ(compile_web(shformatCmplDateTimeMaskWeb, u"[SHORTDATE]", u"sShortDate=yyy").rc, 11);
}

TEST(DateTimeMask, LocaleKeywordsFromTheUserSettings) {
  // Nothing set: the defaults m/d/yy, mmmm d, yyyy and :.
  expect_units(compile(cmpl_dt, u"[SHORTDATE]|[LONGDATE]|[TIME]"),
               {29, 1, '/', 5, '/', 9, '|', 4, ' ', 5, ',', ' ', 10, '|', 12, ':', 16, ':', 18, 28}, u"defaults");
  namespace s = kvshared::locale::settings;
  s::write_profile_string(u"win.ini", u"intl", u"sShortDate", u"yyyy-mm-dd");
  s::Key key;
  ASSERT_TRUE(s::open_key(s::kCurrentUser, u"Control Panel\\International", true, &key));
  s::set_string(key, u"sShortDate", u"");  // empty: the profile is read and stored back
  s::close_key(key);
  expect_units(compile(cmpl_dt, u"[SHORTDATE]"), {29, 10, '-', 2, '-', 6, 28}, u"from win.ini");
  ASSERT_TRUE(s::open_key(s::kCurrentUser, u"Control Panel\\International", true, &key));
  s::set_string(key, u"sShortDate", u"m/d/yy");
  s::close_key(key);
  s::write_profile_string(u"win.ini", u"intl", u"sShortDate", nullptr);
}

TEST(NumericMask, Units) {
  const struct {
    const char16_t* mask;
    std::vector<int> units;
  } cases[] = {
      {u"#,##0.00;[RED](#,##0.00)",
       {27, 17, ANY, 5, 2, 4, 9, 7, 3, 1, 18, 28, 17, ANY, 10, '2', '5', '5', 11, '(', 5, 2, 4, 9, 7, 3, 1, ')', 18}},
      {u"0.00E+00", {27, 16, ANY, 20, 2, 1, 9, 21, 3, 1, 'E', 2, 22, 3, 1, 18}},
      {u"#,##0.0e-#", {27, 16, ANY, 19, 2, 4, 9, 21, 2, 1, 'e', 3, 22, 1, 2, 18}},
      {u"###-##-####",
       {27, 14, 10, 23, 2, 1, 23, 2, 1, 23, 2, 1, '-', 23, 2, 1, 23, 2, 1, '-', 23, 2, 1, 23, 2, 1, 23, 2, 1, 23, 2, 1,
        18}},
      {u"0%", {27, 15, ANY, 6, 2, 1, '%', 18}},
      {u"[GENERAL];[english]0", {27, 17, ANY, 13, 18, 28, 17, ANY, 12, 6, 2, 1, 18}},
      {u"$#,##0;-$0", {27, 17, ANY, '$', 5, 2, 4, 18, 28, 17, ANY, '-', '$', 6, 2, 1, 18}},
      {u"'n='0 \\x", {27, 17, ANY, 'n', '=', 6, 2, 1, ' ', 'x', 18}},
      // A second digit run turns a plain section into a text section.
      {u"00 #", {27, 14, 4, 23, 3, 1, ' ', 23, 2, 1, 18}},
      // In a text section "," is the thousands separator and "." code 9.
      {u"0,0.0 kg", {27, 14, 4, 23, 2, 1, ',', 23, 2, 1, 9, 23, 2, 1, ' ', 'k', 'g', 18}},
      {u"0;0;0;0;0", {27, 17, ANY, 6, 2, 1, 18, 28, 17, ANY, 6, 2, 1, 18, 29, 17, ANY, 6, 2, 1, 18, 30, 17, ANY, 6,
                      2, 1, 18, 31, 17, ANY, 6, 2, 1, 18}},
  };
  for (const auto& c : cases) expect_units(compile(cmpl_num, c.mask), c.units, c.mask);
}

TEST(NumericMask, Errors) {
  const struct {
    const char16_t* mask;
    int rc;
  } cases[] = {
      {u"0.0.0", 6},    {u"0%%", 4},          {u"0E+0%", 4},       {u"0%E+0", 4},  {u"0;0;0;0;0;0", 3},
      {u"[NOSUCH]", 5}, {u"[ABCDEFGHIJKLMNOPQRST]", 5},        {u"[1a]", 2},   {u"0;", 7},
      {u"", 7},         {u"'x", 7},           {u"0\\", 7},         {u"[RED", 7},
      {u"0.00 00", 4},  // a text section cannot keep the fraction already written
      {u"0;0;0;[currency]", 5},
      // Control characters, which the compiled form uses as its codes.
      {u"\x05n", 4},   {u"0 '\x05'", 4},     {u"0\\\x17", 4},       {u"0\t0", 4},  {u"0;\x01", 4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compile(cmpl_num, c.mask).rc, c.rc) << std::string(c.mask, c.mask + std::u16string_view(c.mask).size());
}

TEST(NumericMask, SeparatorPositions) {
  auto positions = [](const char16_t* mask) {
    return compile_web(shformatCmplNumericMaskWebCommasPos, mask, u"");
  };
  // Irregular grouping: commas after 1 and 3 placeholders, 2 apart.
  expect_units(positions(u"#,##,##0"), {27, 17, ANY, 5, 3, 2, 4, 3, 2, 6, 18}, u"#,##,##0");
  // Regular grouping and a single comma record only the unit 1.
  expect_units(positions(u"#,###,##0"), {27, 17, ANY, 5, 1, 2, 7, 18}, u"#,###,##0");
  expect_units(positions(u"#,##0.00"), {27, 17, ANY, 5, 1, 2, 4, 9, 7, 3, 1, 18}, u"#,##0.00");
  EXPECT_EQ(positions(u"\x05n").rc, SHFORMAT_BAD_CHARACTER);
  // The plain compiler never writes the list.
  expect_units(compile(cmpl_num, u"#,##,##0"), {27, 17, ANY, 5, 2, 6, 18}, u"plain");
}

TEST(StringMask, UnitsAndErrors) {
  expect_units(compile(cmpl_str, u"@@@-@@"), {29, 1, 1, 1, '-', 1, 1, 5}, u"@@@-@@");
  expect_units(compile(cmpl_str, u""), {5}, u"empty");
  expect_units(compile(cmpl_str, u"[general];'(@)'\\@;[blue]@"),
               {29, 2, 5, 30, '(', '@', ')', '@', 5, 31, 3, '1', '6', '7', '1', '1', '6', '8', '0', 4, 1, 5}, u"mix");
  expect_units(compile(cmpl_str, u"'open"), {29, 'o', 'p', 'e', 'n', 5}, u"open quote");
  EXPECT_EQ(compile(cmpl_str, u"@;@;@;@").rc, 3);
  EXPECT_EQ(compile(cmpl_str, u"[nosuch]@").rc, 5);
  EXPECT_EQ(compile(cmpl_str, u"[9x]").rc, 2);
}

TEST(Compilers, BufferTooSmall) {
  // "mm/dd/yyyy" compiles to 7 units and the terminator.
  EXPECT_EQ(compile(cmpl_dt, u"mm/dd/yyyy", 8).rc, SHFORMAT_OK);
  EXPECT_EQ(compile(cmpl_dt, u"mm/dd/yyyy", 7).rc, SHFORMAT_TOO_LARGE);
  EXPECT_EQ(compile(cmpl_dt, u"[LONGDATE]", 5).rc, SHFORMAT_TOO_LARGE);  // the insertion does not fit
  EXPECT_EQ(compile(cmpl_num, u"#,##0.00", 12).rc, SHFORMAT_OK);
  EXPECT_EQ(compile(cmpl_num, u"#,##0.00", 11).rc, SHFORMAT_TOO_LARGE);
  EXPECT_EQ(compile(cmpl_num, u"###-##-####", 20).rc, SHFORMAT_TOO_LARGE);
  EXPECT_EQ(compile(cmpl_str, u"@@@-@@", 9).rc, SHFORMAT_OK);
  EXPECT_EQ(compile(cmpl_str, u"@@@-@@", 8).rc, SHFORMAT_TOO_LARGE);
  EXPECT_EQ(compile(cmpl_str, u"", 1).rc, SHFORMAT_TOO_LARGE);

  // A failed compilation leaves an empty mask behind, never an unterminated one.
  for (Compiler fn : {cmpl_dt, cmpl_num, cmpl_str}) {
    char16_t buf[6];
    std::fill(std::begin(buf), std::end(buf), u'x');
    EXPECT_EQ(fn(buf, u"mm/dd/yyyy;@@@@@@@@", 6), SHFORMAT_TOO_LARGE);
    EXPECT_EQ(buf[0], 0);
  }
}

TEST(CurrencyMask, WholeMaskGivesTwoSections) {
  kvshared_intl();
  const Compiled c = compile(cmpl_num, u"[currency]");
  // '$'#,##0.00 and ('$'#,##0.00)
  expect_units(c,
               {27, 17, ANY, '$', 5, 2, 4, 9, 7, 3, 1, 18, 28, 17, ANY, '(', '$', 5, 2, 4, 9, 7, 3, 1, ')', 18},
               u"[currency]");
  // Elsewhere the first and third sections take the positive mask, the second the negative one.
  expect_units(compile(cmpl_num, u"[CURRENCY];[CURRENCY];[CURRENCY] "),
               {27, 17, ANY, '$', 5, 2, 4, 9, 7, 3, 1, 18, 28, 17, ANY, '(', '$', 5, 2, 4, 9, 7, 3, 1, ')', 18,
                29, 17, ANY, '$', 5, 2, 4, 9, 7, 3, 1, ' ', 18},
               u"three sections");
}

TEST(CurrencyMask, InsertionThatNoLongerFitsTheWorkingText) {
  // The working text holds 999 characters. A long currency symbol makes the
  // inserted mask 30 characters in place of the 10 of the key.
  const std::u16string culture = u"sCurrency=ABCDEFGHIJKLMNOPQRST";
  std::vector<char16_t> out(3000);
  for (const int blanks : {969, 970}) {
    const std::u16string mask = u"[currency]" + std::u16string(blanks, u' ');
    const int rc = shformatCmplNumericMaskWeb(out.data(), mask.c_str(), 3000, culture.c_str());
    EXPECT_EQ(rc, blanks == 969 ? SHFORMAT_OK : SHFORMAT_TOO_LARGE) << blanks;
  }
  // Repeated insertions stop at the same limit.
  std::u16string many;
  for (int i = 0; i < 100; ++i) many += u"[currency]";
  EXPECT_EQ(shformatCmplNumericMaskWeb(out.data(), many.c_str(), 3000, culture.c_str()), SHFORMAT_TOO_LARGE);
}

TEST(ErrorString, Texts) {
  const struct {
    int code;
    const char16_t* text;
  } cases[] = {
      {0, u"Format is valid."},
      {1, u"Format too large."},
      {2, u"Invalid color specified in format."},
      {3, u"Too many sections specified in format."},
      {4, u"Bad character in format."},
      {5, u"Unknown key specified in format, as in [xxx] where xxx is unknown."},
      {6, u"Too many periods found in format."},
      {7, u"Unexpected end of format string."},
      {8, u"Invalid format."},
      {9, u"Month should be specified using m, mm, mmm or mmmm."},
      {10, u"Day should be specified using d, dd, ddd or dddd."},
      {11, u"Year should be specified using yy or yyyy."},
      {12, u"Hour should be specified using h or hh."},
      {13, u"Seconds should be specified using s or ss"},
      {14, u"Minutes should be specified using m or mm"},
      {15, u"Time should be specified using AM/PM, am/pm, a/p or A/P."},
      {16, u"Fractions of a second should be specified using f to ffffff."},
      {17, u"Invalid format."},
      {-1, u"Invalid format."},
  };
  for (const auto& c : cases) {
    char16_t out[SHFORMAT_ERROR_TEXT_SIZE];
    const int n = shformatErrorString(out, c.code);
    EXPECT_EQ(std::u16string(out), c.text) << c.code;
    EXPECT_EQ(n, static_cast<int>(std::u16string_view(c.text).size()));
  }
}

}  // namespace
