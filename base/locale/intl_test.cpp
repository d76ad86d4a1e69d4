/*
 * Checks the number and currency settings, the month and day names and the registry-backed locale
 * values against fixed expectations. The included test environment points the registry and win.ini
 * at a temporary folder, so what is written here stays apart from the user's settings. After a
 * round of profile writes the tests call kvshared_intl before they read the settings back. The
 * profile is shared by the whole program, so a test that writes entries also deletes them at its
 * end.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/locale/intl.h"
#include "base/locale/locale_value.h"
#include "base/locale/settings.h"
#include "base/locale/string_table.h"
#include "base/locale/test_settings.h"

namespace {

namespace s = kvshared::locale::settings;
using namespace kvshared::locale;

void set_intl(const char16_t* key, const char16_t* value) { s::write_profile_string(u"win.ini", u"intl", key, value); }

TEST(Intl, SettingsFromTheSystemProfile) {
  kvshared_intl();
  IntlSettings d = intl_settings();
  EXPECT_EQ(d.decimalSeparator, u'.');
  EXPECT_EQ(d.thousandsSeparator, u',');
  EXPECT_EQ(std::u16string(d.currency), u"$");
  EXPECT_EQ(d.currencyDigits, 2);
  EXPECT_EQ(d.grouping, 3);

  // The text may hold more than one character; the first one, a comma here, becomes the separator.
  set_intl(u"sDecimal", u",;");
  // An entry that is present but empty gives the separator 0, not the default comma.
  set_intl(u"sThousand", u"");
  // Twelve characters go in and the first nine are expected back, "012345678".
  set_intl(u"sCurrency", u"0123456789AB");
  set_intl(u"iCurrDigits", u"3");
  set_intl(u"iNegCurr", u"8");
  set_intl(u"sGrouping", u"3;0");
  set_intl(u"sMonGrouping", u"0");
  kvshared_intl();
  IntlSettings c = intl_settings();
  EXPECT_EQ(c.decimalSeparator, u',');
  EXPECT_EQ(c.thousandsSeparator, 0);
  EXPECT_EQ(std::u16string(c.currency), u"012345678");
  EXPECT_EQ(c.currencyDigits, 3);
  EXPECT_EQ(c.negativeCurrency, 8);
  EXPECT_EQ(c.grouping, 3);
  EXPECT_EQ(c.monetaryGrouping, 0);
  set_intl(u"sGrouping", u"2");
  kvshared_intl();
  EXPECT_EQ(grouping(), 3);  // anything but 0 counts as 3

  // A null value deletes the entry, so the next reading finds the defaults again.
  for (const char16_t* k : {u"sDecimal", u"sThousand", u"sCurrency", u"iCurrDigits", u"iNegCurr", u"sGrouping",
                            u"sMonGrouping"})
    set_intl(k, nullptr);
  kvshared_intl();
  EXPECT_EQ(decimal_separator(), u'.');
}

TEST(Intl, NamesFromTheStringTable) {
  std::set<std::uint32_t> ids;
  for (const auto& e : string_table()) ids.insert(e.id);
  // The month words fill 700-709 and 720-733, so the ten ids between them must be absent.
  for (std::uint32_t id = 700; id <= 771; ++id) EXPECT_EQ(ids.count(id), id >= 710 && id < 720 ? 0u : 1u) << id;

  // The words follow the ids across that gap: index 9 is string 709 and index 10 is string 720.
  const MonthWord* w = month_words();
  EXPECT_EQ(w[0].name, u"APR");
  EXPECT_EQ(w[0].month, 4);
  EXPECT_EQ(w[9].name, u"JANUARY");
  EXPECT_EQ(w[9].month, 1);
  EXPECT_EQ(w[10].name, u"JUL");
  EXPECT_EQ(w[10].month, 7);
  EXPECT_EQ(w[23].name, u"SEPTEMBER");
  EXPECT_EQ(w[23].month, 9);
  int total = 0;
  for (int i = 0; i < kMonthWordCount; ++i) total += w[i].month;
  EXPECT_EQ(total, 2 * 78);  // each month twice

  EXPECT_EQ(month_abbreviation(0), u"Jan");
  EXPECT_EQ(month_name(11), u"December");
  EXPECT_EQ(day_abbreviation(0), u"Sun");
  EXPECT_EQ(day_name(6), u"Saturday");
  // One past Saturday gives an empty text.
  EXPECT_EQ(day_name(7), u"");
}

TEST(LocaleValue, RegistryThenProfileThenDefault) {
  const std::u16string subkey(kInternationalKey);
  // Nothing anywhere: the default, which is then stored in the registry.
  EXPECT_EQ(locale_value(u"sShortDate", u"m/d/yy"), u"m/d/yy");
  s::Key k{};
  // Opened without create, so this also checks that the call above left the key in place.
  ASSERT_TRUE(s::open_key(s::kCurrentUser, subkey, false, &k));
  std::u16string stored;
  ASSERT_TRUE(s::query_string(k, u"sShortDate", 512, &stored));
  EXPECT_EQ(stored, u"m/d/yy");

  // A registry value wins over the profile.
  s::set_string(k, u"sDate", u"-");
  set_intl(u"sDate", u".");
  EXPECT_EQ(locale_value(u"sDate", u"/"), u"-");

  // An empty registry value falls back to the profile and is replaced by it.
  s::set_string(k, u"sTime", u"");
  set_intl(u"sTime", u".");
  EXPECT_EQ(locale_value(u"sTime", u":"), u".");
  ASSERT_TRUE(s::query_string(k, u"sTime", 512, &stored));
  EXPECT_EQ(stored, u".");
  s::close_key(k);

  // The destination takes size - 1 characters.
  char16_t small[4];
  // A size of 4 leaves room for three characters and the terminator.
  read_locale_value({s::kCurrentUser, subkey.c_str(), u"sLongDate", u"win.ini", u"intl", u"sLongDate",
                     u"mmmm d, yyyy", small, 4});
  EXPECT_EQ(std::u16string(small), u"mmm");
  set_intl(u"sDate", nullptr);
  set_intl(u"sTime", nullptr);
}

}  // namespace
