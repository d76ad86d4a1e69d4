/*
 * Feeds tables of keys to the two culture readers and compares both the result code and the
 * output, so a failed lookup is also seen to leave the default behind. The codes stand as plain
 * numbers: 0 is found, -1 not found, -2 bad and -3 too long.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/locale/culture.h"

namespace {

constexpr const char16_t* kCulture = u"iDate=1\tsDate=.\tsTime=!t:!!\tsList=a!xb!t\tsNone\tsCurrency=EUR12";

struct StrCase {
  const char16_t* culture;
  const char16_t* key;
  // Counts the terminator and must not exceed the 32 units of dest in the test below.
  int size;
  int rc;
  const char16_t* text;
};

TEST(Culture, StringValues) {
  const StrCase cases[] = {
      {kCulture, u"sDate", 20, 0, u"."},
      {kCulture, u"iDate", 20, 0, u"1"},
      {kCulture, u"Date", 20, -1, u"dflt"},        // not found inside "iDate" or "sDate"
      {kCulture, u"sTime", 20, 0, u"\t:!"},       // escapes
      {kCulture, u"sList", 20, 0, u"a!xb!t"},     // an unknown escape ends the replacing
      {kCulture, u"sNone", 20, -2, u"dflt"},      // no "="
      {kCulture, u"sCurrency", 5, -3, u"dflt"},   // five characters do not fit in five
      {kCulture, u"sCurrency", 6, 0, u"EUR12"},
      {kCulture, u"sCurrency", 3, -3, u"df"},     // the default is cut to the destination
      {kCulture, u"sMissing", 20, -1, u"dflt"},
      {u"", u"sDate", 20, -1, u"dflt"},
      {nullptr, u"sDate", 20, -2, u"dflt"},
      {u"sDate=", u"sDate", 20, 0, u""},
  };
  for (const StrCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.key, c.key + std::u16string(c.key).size()) << " in " << c.size);
    char16_t dest[32] = {u'?'};
    EXPECT_EQ(getCultureValueStr(c.culture, c.key, u"dflt", dest, c.size), c.rc);
    EXPECT_EQ(std::u16string(dest), c.text);
  }
}

TEST(Culture, IntegerValues) {
  // The value of "d" needs 11 units with its terminator but the integer reader's buffer has 10, so
  // the text lookup fails and -1 comes back. "e" is found but has no digit, hence -2.
  const char16_t* culture = u"a=12ab\tb=ab\tc= -7\td=1234567890\te=";
  struct {
    const char16_t* key;
    int rc;
    int value;
  } cases[] = {
      {u"a", 0, 12}, {u"b", -2, 99}, {u"c", 0, -7},
      {u"d", -1, 99},  // more than 9 characters
      {u"e", -2, 99}, {u"f", -1, 99},
  };
  for (const auto& c : cases) {
    int v = 0;
    EXPECT_EQ(getCultureValueInt(culture, c.key, 99, &v), c.rc);
    EXPECT_EQ(v, c.value);
  }
  int v = 0;
  // The text reader calls a null culture bad (-2), but the integer reader turns any failed lookup
  // into -1.
  EXPECT_EQ(getCultureValueInt(nullptr, u"a", 5, &v), -1);
  EXPECT_EQ(v, 5);
}

}  // namespace
