#include "base/render/realtext.h"

#include <gtest/gtest.h>

#include <string>

#include "base/locale/intl.h"
#include "base/locale/settings.h"
#include "base/locale/test_settings.h"

namespace {

namespace s = kvshared::locale::settings;

void set_intl(const char16_t* key, const char16_t* value) { s::write_profile_string(u"win.ini", u"intl", key, value); }

// The locale's separators for the life of a test.
struct Separators {
  Separators(const char16_t* decimal, const char16_t* thousands) {
    set_intl(u"sDecimal", decimal);
    set_intl(u"sThousand", thousands);
    kvshared_intl();
  }
  ~Separators() {
    set_intl(u"sDecimal", nullptr);
    set_intl(u"sThousand", nullptr);
    kvshared_intl();
  }
};

TEST(RealText, ValidationTable) {
  struct Case {
    const char16_t* text;
    int valid;
  } cases[] = {
      {u"-.5", 1},     {u" 12 ", 1},   {u"1.5E+308", 1}, {u"1e308", 1},  {u"1,,,2", 1}, {u"+3", 1},
      {u"1.5e-3", 1},  {u"\t7\t", 1},  {u"+", 0},        {u"e5", 0},     {u"1e", 0},    {u"1e+", 0},
      {u"1e1234", 0},  {u"1 2", 0},    {u"1e400", 0},    {u"1e-309", 0}, {u"", 0},      {u"   ", 0},
      {u".", 0},       {u"-", 0},      {u"1.2.3", 0},    {u"12a", 0},    {u"1e5x", 0},  {u"--1", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shIsValidReal(c.text), c.valid) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(shIsValidRealNoLocale(c.text), c.valid);
  }
  EXPECT_EQ(shIsValidReal(nullptr), 0);
}

TEST(RealText, CommaCultureAndNormalising) {
  Separators sep(u",", u".");
  EXPECT_EQ(shIsValidReal(u"1.234,5"), 1);
  EXPECT_EQ(shIsValidReal(u"1,2,3"), 0);
  // The caller's separators override the locale; NoLocale ignores it.
  EXPECT_EQ(shIsValidRealWeb(u"1,234.5", u'.', u','), 1);
  EXPECT_EQ(shIsValidRealNoLocale(u"1,234.5"), 1);
  EXPECT_EQ(shIsValidRealNoLocale(u"1.234,5"), 0);

  char16_t out[32];
  shNormalizeReal(out, u"1.234,5");
  EXPECT_EQ(std::u16string(out), u"1234.5");
  shNormalizeRealbyLocale(out, u"1.234,5");
  EXPECT_EQ(std::u16string(out), u"1234,5");
  // In place, and a character that is both separators is left out.
  char16_t same[] = u"1.2.3";
  shNormalizeRealWeb(same, same, u'.', u'.');
  EXPECT_EQ(std::u16string(same), u"123");
}

TEST(RealText, ParsePercentSpecification) {
  struct Case {
    const char16_t* spec;
    std::uint32_t flags;
    char16_t pad, size;
    int width, precision;
    char16_t conversion;
    std::size_t length;
  } cases[] = {
      {u"%-08.3lf!", 0x10102, u'0', u'l', 8, 3, u'f', 8},
      {u"%d", 0x20100, u' ', u' ', 0, 1, u'd', 2},
      {u"%+ 5s", 0x20101, u' ', u' ', 5, 1, u's', 5},
      {u"% #*.*hx", 0x0C, u' ', u'h', 0, 1, u'x', 8},
      {u"%.f", 0x10100, u' ', u' ', 0, 0, u'f', 3},
  };
  for (const Case& c : cases) {
    std::uint32_t flags = 0;
    char16_t pad = 0, size = 0, conversion = 0;
    std::int32_t width = -1, precision = -1;
    const char16_t* end = sh_parse_pct(c.spec, &flags, &pad, &size, &width, &precision, &conversion);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(pad, c.pad);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(precision, c.precision);
    EXPECT_EQ(conversion, c.conversion);
    EXPECT_EQ(static_cast<std::size_t>(end - c.spec), c.length);
  }
}

TEST(RealText, UnitConversion) {
  char16_t out[16];
  // Thousandths of an inch to display units at 96 dpi, and back.
  EXPECT_EQ(shKVUnitConvert(u"1.0", out, 16, 1, 1, nullptr), 8);
  EXPECT_EQ(std::u16string(out), u"439");
  EXPECT_EQ(shKVUnitConvert(u"439", out, 16, 8, 1, nullptr), 1);
  EXPECT_EQ(std::u16string(out), u"1.000");
  // Vertical: 1 inch is 96 pixels, (96 * 768 + 96) / 192 = 384 units.
  EXPECT_EQ(shKVUnitConvert(u" 1 ", out, 16, 1, 0, nullptr), 8);
  EXPECT_EQ(std::u16string(out), u"384");
  // Metric: 2.54 cm is 96 pixels.
  set_intl(u"iMeasure", u"0");
  EXPECT_EQ(shKVUnitConvert(u"439", out, 16, 8, 1, nullptr), 0);
  EXPECT_EQ(std::u16string(out), u"2.540");
  EXPECT_EQ(shKVUnitConvert(u"2.54", out, 16, 0, 1, nullptr), 8);
  EXPECT_EQ(std::u16string(out), u"439");
  set_intl(u"iMeasure", nullptr);
  // A fourth fraction digit of 5 or more rounds up.
  EXPECT_EQ(shKVUnitConvert(u"0.0105", out, 16, 1, 1, nullptr), 8);
  EXPECT_EQ(std::u16string(out), u"5");  // 11 thousandths -> 1 pixel -> 5 units

  // Bad arguments, and an answer that does not fit the buffer.
  EXPECT_EQ(shKVUnitConvert(nullptr, out, 16, 1, 1, nullptr), 999);
  EXPECT_EQ(shKVUnitConvert(u"1", out, 4, 1, 1, nullptr), 999);
  EXPECT_EQ(shKVUnitConvert(u"1", out, 16, 2, 1, nullptr), 999);
  EXPECT_EQ(shKVUnitConvert(u"1", out, 16, -1, 1, nullptr), 999);
  out[5] = u'#';
  EXPECT_EQ(shKVUnitConvert(u"99999", out, 5, 1, 1, nullptr), 999);
  EXPECT_EQ(out[5], u'#');
}

}  // namespace
