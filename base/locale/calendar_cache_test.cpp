/*
 * Drives the calendar cache through its public accessors and compares what it returns with known
 * locale data, while a wrapper counts how often the cache goes to its source. A source reaches the
 * cache through the process-wide set_locale_source, so a guard object installs it for the length
 * of one test. The tests use the fixed tables, ICU and a fake source that offers more than the
 * cache will hold. The last two tests leave the cache aside and check the pattern conversion and
 * the choice of the default lcid, the latter through the LC_ALL variable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/locale/calendar_cache.h"
#include "base/locale/locale_source.h"
#include "platform/kernel/kernel.h"

namespace {

using namespace kvshared::locale;

// A null pointer becomes the text "(null)", so a missing value fails the comparison with a
// readable message; building a u16string from null would be undefined.
std::u16string str(const char16_t* s) { return s == nullptr ? u"(null)" : s; }

// Counts the reads that reach the source underneath.
class CountingSource : public LocaleSource {
 public:
  explicit CountingSource(LocaleSource& inner) : inner_(inner) {}
  // The comma operator counts first and forwards second, so a read that the inner source refuses
  // is counted too.
  bool defaults(std::uint32_t l, std::uint32_t c, LocaleDefaults& o) override { return ++defaults_, inner_.defaults(l, c, o); }
  bool names(std::uint32_t l, std::uint32_t c, LocaleNames& o) override { return ++names_, inner_.names(l, c, o); }
  bool enumerate(std::uint32_t l, std::uint32_t c, FormatList f,
                 const std::function<bool(std::u16string_view)>& add) override {
    return ++enumerations_, inner_.enumerate(l, c, f, add);
  }
  int defaults_ = 0, names_ = 0, enumerations_ = 0;

 private:
  LocaleSource& inner_;
};

// Ties the process-wide source to a scope. Declare it after the source and before the cache:
// destruction runs in reverse, so the cache goes first, then the source is uninstalled, and only
// then does the source itself die.
class UseSource {
 public:
  explicit UseSource(LocaleSource& s) { set_locale_source(&s); }
  ~UseSource() {
    // Runs even when a failed ASSERT_ returns early, so no pointer to a source on this test's
    // stack stays installed for the next test.
    set_locale_source(nullptr);
    set_default_lcids(0, 0);
  }
};

TEST(CalendarCache, LoadsOnceAndAnswersFromTheFixedTables) {
  CountingSource src(fixed_locale_source());
  UseSource use(src);
  LocaleCalendarCache cache;
  // Before the first load the accessors give null, even the ones that return arrays, and refresh
  // reports 0.
  EXPECT_FALSE(cache.loaded());
  EXPECT_EQ(cache.short_date_format(), nullptr);
  EXPECT_EQ(cache.day_names(), nullptr);
  int pos = 0;
  EXPECT_EQ(cache.next_time_format(&pos), nullptr);
  EXPECT_EQ(cache.refresh(), 0);

  EXPECT_EQ(cache.load(kLcidGerman, kCalendarGregorian), 1);
  // The same locale and calendar again: it succeeds without a read, which the counts below prove.
  // One load costs one defaults read, one names read and three enumerations, one for each
  // FormatList value.
  EXPECT_EQ(cache.load(kLcidGerman, kCalendarGregorian), 1);
  EXPECT_EQ(src.defaults_, 1);
  EXPECT_EQ(src.names_, 1);
  EXPECT_EQ(src.enumerations_, 3);

  EXPECT_EQ(str(cache.short_date_format()), u"dd.MM.yyyy");
  EXPECT_EQ(str(cache.long_date_format()), u"dddd, d. MMMM yyyy");
  EXPECT_EQ(str(cache.time_format()), u"HH:mm:ss");
  EXPECT_EQ(cache.am_designator(), nullptr);  // German has none
  EXPECT_EQ(str(cache.day_names()[0]), u"Montag");
  EXPECT_EQ(str(cache.day_abbreviations()[6]), u"So");
  EXPECT_EQ(str(cache.month_names()[2]), u"M\u00e4rz");
  // The thirteenth month slot is an empty string in the fixed table, and the cache hands out an
  // empty string as null.
  EXPECT_EQ(cache.month_names()[12], nullptr);
  EXPECT_EQ(cache.two_digit_year_max(), 2029);
  std::vector<std::u16string> times;
  // The enumeration state lives in pos, which the caller must set to 0 to start over; each hit
  // moves it on by one.
  pos = 0;
  while (const char16_t* f = cache.next_time_format(&pos)) times.push_back(f);
  EXPECT_EQ(times, (std::vector<std::u16string>{u"HH:mm:ss", u"H:mm:ss", u"HH.mm.ss", u"HH.mm' Uhr '"}));

  // Another locale replaces everything.
  EXPECT_EQ(cache.load(kLcidEnglishUS, kCalendarGregorian), 1);
  EXPECT_EQ(src.defaults_, 2);
  EXPECT_EQ(str(cache.short_date_format()), u"M/d/yyyy");
  EXPECT_EQ(str(cache.am_designator()), u"AM");
  pos = 0;
  EXPECT_EQ(str(cache.next_short_date_format(&pos)), u"M/d/yyyy");
  EXPECT_EQ(pos, 1);

  // Refresh re-reads the default formats only for the user's default locale.
  set_default_lcids(kLcidGerman, kLcidGerman);
  // The cache still holds English while German is the default, so the call succeeds but the count
  // stays at 2.
  EXPECT_EQ(cache.refresh(), 1);
  EXPECT_EQ(src.defaults_, 2);
  set_default_lcids(kLcidEnglishUS, kLcidEnglishUS);
  EXPECT_EQ(cache.refresh(), 1);
  // Now the loaded locale is the default: the defaults are read a third time, while the names stay
  // at the two reads made by the two loads.
  EXPECT_EQ(src.defaults_, 3);
  EXPECT_EQ(src.names_, 2);

  cache.release();
  EXPECT_FALSE(cache.loaded());
  EXPECT_EQ(cache.month_names(), nullptr);
  cache.release();  // releasing twice does nothing
}

TEST(CalendarCache, AnUnknownLocaleLeavesEverythingEmpty) {
  UseSource use(fixed_locale_source());
  LocaleCalendarCache cache;
  // The fixed tables have no entry for 1036, so each read returns false. The cache still counts as
  // loaded, and day_names() gives an array whose entries are null, unlike the null array before a
  // load.
  cache.load(1036, kCalendarGregorian);
  EXPECT_TRUE(cache.loaded());
  EXPECT_EQ(cache.short_date_format(), nullptr);
  EXPECT_EQ(cache.day_names()[0], nullptr);
  int pos = 0;
  EXPECT_EQ(cache.next_long_date_format(&pos), nullptr);
  // No source supplied this number, so it is the cache's own fallback.
  EXPECT_EQ(cache.two_digit_year_max(), 2029);
}

// A locale with many, long and empty short-date formats and its own year window.
class CrowdedSource : public LocaleSource {
 public:
  bool defaults(std::uint32_t, std::uint32_t, LocaleDefaults& o) override {
    o.shortDate = u"d/M/yy";
    o.twoDigitYearMax = 2049;
    return true;
  }
  bool names(std::uint32_t, std::uint32_t, LocaleNames&) override { return false; }
  bool enumerate(std::uint32_t, std::uint32_t, FormatList f,
                 const std::function<bool(std::u16string_view)>& add) override {
    if (f == FormatList::kTime) return false;  // the system refuses
    // Starts again for each list, so afterwards it tells how many strings the last list that was
    // not refused had offered, not a total.
    offered_ = 0;
    for (int i = 0; i < 20; ++i) {
      ++offered_;
      // Index 0 gives "fa", 1 an empty string, 2 a run of 600 letters, and 3 onwards "fd", "fe"
      // and so on up to "ft" at 19.
      std::u16string s = i == 1 ? u"" : i == 2 ? std::u16string(600, u'd') : u"f" + std::u16string(1, u'a' + i);
      if (!add(s)) break;
    }
    return true;
  }
  int offered_ = 0;
};

TEST(CalendarCache, KeepsFifteenFormatsOfAtMost511Characters) {
  CrowdedSource src;
  UseSource use(src);
  LocaleCalendarCache cache;
  cache.load(1033, 1);
  std::vector<std::u16string> got;
  int pos = 0;
  while (const char16_t* f = cache.next_short_date_format(&pos)) got.push_back(f);
  // Index 0, index 2 and indexes 3 to 15 make 1 + 1 + 13 = 15 kept formats. The last is index 15,
  // "fp". With the skipped empty one that is 16 offered, so the callback already returns false on
  // taking the fifteenth format, not on the one after it.
  ASSERT_EQ(got.size(), 15u);
  EXPECT_EQ(got[0], u"fa");
  EXPECT_EQ(got[1], std::u16string(511, u'd'));  // the empty one is skipped
  EXPECT_EQ(got[14], u"fp");
  EXPECT_EQ(src.offered_, 16);  // the enumeration stops once the table is full
  pos = 0;
  // A refused enumeration leaves its list empty and does not spoil the other lists.
  EXPECT_EQ(cache.next_time_format(&pos), nullptr);
  EXPECT_EQ(cache.two_digit_year_max(), 2049);
  EXPECT_EQ(cache.am_designator(), nullptr);
}

TEST(IcuSource, PicturesOfEnglishAndGerman) {
  CountingSource src(icu_locale_source());
  UseSource use(src);
  LocaleCalendarCache cache;
  cache.load(kLcidEnglishUS, kCalendarGregorian);
  cache.load(kLcidEnglishUS, kCalendarGregorian);
  // One defaults read, one names read and three enumerations; the second load of the same pair
  // adds nothing.
  EXPECT_EQ(src.defaults_ + src.names_ + src.enumerations_, 5);  // one load's reads
  EXPECT_EQ(str(cache.short_date_format()), u"M/d/yyyy");
  EXPECT_EQ(str(cache.long_date_format()), u"dddd, MMMM d, yyyy");
  EXPECT_EQ(str(cache.time_format()), u"h:mm:ss tt");
  EXPECT_EQ(str(cache.am_designator()), u"AM");
  EXPECT_EQ(str(cache.day_names()[0]), u"Monday");
  EXPECT_EQ(str(cache.day_abbreviations()[6]), u"Sun");
  EXPECT_EQ(str(cache.month_names()[0]), u"January");
  EXPECT_EQ(cache.month_names()[12], nullptr);
  int pos = 0;
  // ICU's short date is offered twice, first with the year widened to four digits and then as it
  // stands, hence this order.
  EXPECT_EQ(str(cache.next_short_date_format(&pos)), u"M/d/yyyy");
  EXPECT_EQ(str(cache.next_short_date_format(&pos)), u"M/d/yy");

  cache.load(kLcidGerman, kCalendarGregorian);
  EXPECT_EQ(str(cache.short_date_format()), u"dd.MM.yyyy");
  EXPECT_EQ(str(cache.long_date_format()), u"dddd, d. MMMM yyyy");
  EXPECT_EQ(str(cache.time_format()), u"HH:mm:ss");
  EXPECT_EQ(str(cache.month_names()[11]), u"Dezember");
  EXPECT_EQ(str(cache.day_names()[6]), u"Sonntag");
}

// Each row pins one conversion rule: a lone y becomes yyyy, E turns into d, L into M, G into gg, k
// into H and a into tt. A zone field vanishes with the blank before it, a direction mark is
// dropped, a narrow no-break space becomes a plain one, and an unclosed quote is closed. Quoted
// text passes through untouched, and widen turns yy into yyyy.
TEST(IcuSource, PatternsBecomePictures) {
  const struct {
    std::u16string_view icu;
    bool widen;
    std::u16string_view picture;
  } cases[] = {
      {u"h:mm:ss\u202fa", false, u"h:mm:ss tt"},
      {u"d 'de' MMMM 'de' y", false, u"d 'de' MMMM 'de' yyyy"},
      {u"dd.MM.yy", false, u"dd.MM.yy"},
      {u"dd.MM.yy", true, u"dd.MM.yyyy"},
      {u"EEEE, d. LLLL y G", false, u"dddd, d. MMMM yyyy gg"},
      {u"EEE, MMM d", false, u"ddd, MMM d"},
      {u"HH:mm:ss zzzz", false, u"HH:mm:ss"},
      {u"kk 'o''clock'", false, u"HH 'o''clock'"},
      {u"''h", false, u"''h"},
      {u"\u200fd/M/y", false, u"d/M/yyyy"},
      {u"'open", false, u"'open'"},
  };
  for (const auto& c : cases) EXPECT_EQ(picture_from_icu_pattern(c.icu, c.widen), c.picture);
}

TEST(DefaultLocale, FromTheEnvironmentUnlessSet) {
  const char* saved = kvp::kernel::get_env8("LC_ALL");
  // Copied before LC_ALL is changed, so the restore does not depend on the old pointer still being
  // valid. From here on saved only tells a set variable from an unset one.
  const std::string keep = saved ? saved : "";
  // The codeset and the modifier after the locale name must not disturb the lookup.
  kvp::kernel::set_env(u"LC_ALL", u"de_DE.UTF-8@euro");
  EXPECT_EQ(user_default_lcid(), kLcidGerman);
  kvp::kernel::set_env(u"LC_ALL", u"C");
  EXPECT_EQ(user_default_lcid(), kLcidEnglishUS);
  // LC_ALL is still "C" here, so these results show that explicit lcids win over the environment.
  set_default_lcids(1036, 1031);
  EXPECT_EQ(user_default_lcid(), 1036u);
  EXPECT_EQ(system_default_lcid(), 1031u);
  set_default_lcids(0, 0);
  // A variable that was unset before is removed again rather than left empty, which later readers
  // could tell apart.
  if (saved)
    kvp::kernel::set_env(u"LC_ALL", std::u16string(keep.begin(), keep.end()));
  else
    kvp::kernel::set_env(u"LC_ALL", std::nullopt);
  EXPECT_EQ(icu_locale_name(1031), "de_DE");
  EXPECT_EQ(lcid_of_locale_name("en_US"), 1033u);
}

}  // namespace
