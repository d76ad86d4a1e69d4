/*
 * Checks the locale text services in three ways: against tables of expected answers, against an
 * ICU collator built beside the code, and, for both forms of sort key, against lstrcmp itself. A
 * test pins a locale first and only then compares, maps or builds keys, since the pin decides
 * which collators and codeset answer. The pin belongs to the whole process, so the shared fixture
 * drops it after each test. Generated texts come from fixed seeds, so a failing pair comes back on
 * the next run.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

class TextTest : public ::testing::Test {
 protected:
  // Null empties the pin and moves its counter, so data a thread kept for the pinned locale is not
  // handed to the next test.
  void TearDown() override { kvp::text::set_user_locale(nullptr); }
};

// lstrcmp and memcmp promise only a sign, so results are brought to -1, 0 or 1 before they are
// matched.
int sign(int v) { return (v > 0) - (v < 0); }

TEST_F(TextTest, CollationFollowsThePinnedLocale) {
  struct Case {
    const char* locale;
    const char16_t* a;
    const char16_t* b;
    // Case is a tertiary difference: "a" against "A" gives -1 here but 0 below, where the collator
    // stops at secondary strength.
    int cased;
    int nocase;
  } cases[] = {
      {"en_US.UTF-8", u"apple", u"Banana", -1, -1},  // letters before case
      {"en_US.UTF-8", u"a", u"A", -1, 0},            // lower case first, equal without case
      {"en_US.UTF-8", u"\u00e4", u"b", -1, -1},      // a-umlaut sorts with a
      {"sv_SE.UTF-8", u"\u00e4", u"z", 1, 1},        // in Swedish after z
      {"C", u"abc", u"abc", 0, 0},
  };
  for (const auto& c : cases) {
    kvp::text::set_user_locale(c.locale);
    EXPECT_EQ(sign(kvp::text::lstrcmp(c.a, c.b)), c.cased) << c.locale;
    EXPECT_EQ(sign(kvp::text::lstrcmpi(c.a, c.b)), c.nocase) << c.locale;
  }
  // Nulls are settled before a collator is asked: null against an empty text is 0 - 1 = -1.
  EXPECT_LT(kvp::text::lstrcmp(nullptr, u""), 0);
  EXPECT_EQ(kvp::text::lstrcmp(nullptr, nullptr), 0);
}

// Texts of ASCII characters compare without case exactly as the locale's
// collator compares them at that strength: letters of both cases, digits,
// punctuation, spaces and control characters (which weigh nothing), in texts
// of different lengths.
TEST_F(TextTest, AsciiTextsCompareWithoutCaseAsTheCollatorDoes) {
  const char16_t alphabet[] = u"aAbBzZ09_- .,\x01\x1f~";
  std::uint32_t seed = 12345;
  // Unsigned arithmetic wraps at 32 bits by rule; the shift keeps the upper half, because the low
  // bits of such a generator repeat quickly.
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (const char* locale : {"en_US.UTF-8", "sv_SE.UTF-8", "C"}) {
    kvp::text::set_user_locale(locale);
    UErrorCode status = U_ZERO_ERROR;
    // Cut as the code under test cuts it: "en_US.UTF-8" gives "en_US", while "C" has no dot, stays
    // whole and selects the root collator.
    const std::string base(locale, std::strcspn(locale, "."));
    std::unique_ptr<icu::Collator> oracle(
        icu::Collator::createInstance(base == "C" ? icu::Locale::getRoot() : icu::Locale(base.c_str()), status));
    ASSERT_TRUE(U_SUCCESS(status) && oracle);
    oracle->setStrength(icu::Collator::SECONDARY);
    std::vector<std::u16string> texts = {u"", u"f", u"F", u"ff", u"of_add", u"OF_ADD", u"of-add", u"ofadd", u"a\x01b", u"ab"};
    for (int i = 0; i < 300; ++i) {
      std::u16string t;
      // Zero to five characters. The array's size counts its terminator, so one less keeps a zero
      // from ending a text early.
      for (std::uint32_t n = next() % 6; n > 0; --n) t += alphabet[next() % (std::size(alphabet) - 1)];
      texts.push_back(t);
    }
    for (const auto& a : texts) {
      for (const auto& b : texts) {
        // ICU calls do nothing when handed a status that already holds a failure.
        status = U_ZERO_ERROR;
        const UCollationResult r = oracle->compare(a.c_str(), -1, b.c_str(), -1, status);
        const int expected = r == UCOL_LESS ? -1 : r == UCOL_EQUAL ? 0 : 1;
        ASSERT_EQ(sign(kvp::text::lstrcmpi(a.c_str(), b.c_str())), expected) << locale;
      }
    }
  }
}

// Without a pin the process locale holds, however often it changes and on
// whichever thread asks.
TEST_F(TextTest, TheProcessLocaleIsFollowedAsItChanges) {
  // Copied at once, because later setlocale calls may overwrite the text behind the pointer.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  EXPECT_EQ(kvp::text::multibyte_codeset(), "US-ASCII");
  // Nothing changed since the last call, so this one can be answered from what the thread kept.
  EXPECT_EQ(kvp::text::multibyte_codeset(), "US-ASCII");
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  EXPECT_EQ(kvp::text::multibyte_codeset(), "UTF-8");
  // A new thread starts with nothing kept and has to look the locale up itself.
  std::thread([] { EXPECT_EQ(kvp::text::multibyte_codeset(), "UTF-8"); }).join();
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  EXPECT_EQ(kvp::text::user_locale(), "C.UTF-8") << "the collation's name with a codeset stands";
  ASSERT_NE(std::setlocale(LC_COLLATE, "C"), nullptr);
  EXPECT_EQ(kvp::text::user_locale(), "C");
  kvp::text::set_user_locale("sv_SE.UTF-8");
  EXPECT_EQ(kvp::text::user_locale(), "sv_SE.UTF-8");
  // The pin is shared, unlike the kept data, so another thread sees it too.
  std::thread([] { EXPECT_EQ(kvp::text::user_locale(), "sv_SE.UTF-8"); }).join();
  kvp::text::set_user_locale(nullptr);
  EXPECT_EQ(kvp::text::user_locale(), "C");
  // The fixture drops only the pin; the process locale has to be put back here.
  std::setlocale(LC_ALL, before.c_str());
}

// Collation keys order every pair as lstrcmp does, in each locale.
TEST_F(TextTest, CollationKeysOrderAsLstrcmp) {
  const char16_t* texts[] = {u"", u"a", u"A", u"ab", u"Ab", u"abc", u"b", u"Banana", u"apple", u"\u00e4", u"z",
                             u"\u00e9t\u00e9", u"ete", u"a b", u"a-b", u"\U0001F600", u"10", u"9", u"\u4E2D"};
  for (const char* locale : {"en_US.UTF-8", "sv_SE.UTF-8", "C"}) {
    kvp::text::set_user_locale(locale);
    // Made after the pin, because the constructor takes the collator then in force and holds it.
    const kvp::text::CollationKeys keys;
    std::string bytes;
    // Offset and length of each key; pointers would dangle when the string grows.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> at;
    for (const char16_t* t : texts) {
      const auto from = static_cast<std::uint32_t>(bytes.size());
      at.emplace_back(from, keys.append(t, &bytes));
      // append first grows the string by a generous guess (16 bytes for an empty text), so this
      // checks that it cut the rest off.
      ASSERT_EQ(bytes.size(), from + at.back().second);
    }
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      for (std::size_t j = 0; j < std::size(texts); ++j) {
        const std::uint32_t n = std::min(at[i].second, at[j].second);
        int r = std::memcmp(bytes.data() + at[i].first, bytes.data() + at[j].first, n);
        // Equal over the shorter length: the shorter key goes first, so lengths 3 and 5 give 0 - 1
        // = -1.
        if (!r) r = (at[i].second > at[j].second) - (at[i].second < at[j].second);
        EXPECT_EQ(sign(r), sign(kvp::text::lstrcmp(texts[i], texts[j]))) << locale << " " << i << " " << j;
      }
    }
  }
}

// The ASCII keys order every pair of ASCII texts as lstrcmp does, ignorable
// control characters and case included; locales that tailor ASCII letters
// (Danish aa, Czech ch, Turkish i) have no such form.
TEST_F(TextTest, AsciiKeysOrderAsLstrcmp) {
  std::vector<std::u16string> texts = {u"", u"a", u"A", u"aa", u"Aa", u"aA", u"ab", u"a b", u"a-b", u"ab\x01",
                                       u"\x01", u"\t", u"10", u"9", u"ch", u"cz", u"h", u"i", u"I", u"W", u"w",
                                       u"#%", u"%#", u"zz~", u"Z"};
  std::uint32_t seed = 7;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  const char16_t common[] = u" -.,09AZaz";
  for (int i = 0; i < 250; ++i) {
    std::u16string t;
    for (std::uint32_t k = next() % 8; k > 0; --k) {
      // One draw decides everything: 80 leaves 2 modulo 3, so it takes common[26 % 10], 'A', moved
      // on by 80 / 30 = 2 to 'C'. The highest result is 'z' + 2, still ASCII. A multiple of 3
      // gives 1 to 127, never the terminator.
      const std::uint32_t pick = next();
      t.push_back(pick % 3 ? static_cast<char16_t>(common[pick / 3 % 10] + (pick / 30 % 3))
                           : static_cast<char16_t>(1 + pick / 3 % 127));
    }
    texts.push_back(t);
  }
  struct Case {
    const char* locale;
    // Whether the weights table can be built. Canadian French has none because it compares accents
    // from the end of the text, a setting ascii_weights refuses.
    bool form;
  } cases[] = {{"C", true},        {"en_US.UTF-8", true}, {"de_DE.UTF-8", true}, {"fr_CA.UTF-8", false},
               {"da_DK.UTF-8", false}, {"cs_CZ.UTF-8", false}, {"tr_TR.UTF-8", false}};
  for (const Case& c : cases) {
    kvp::text::set_user_locale(c.locale);
    const kvp::text::CollationKeys keys;
    ASSERT_EQ(keys.ascii_form(), c.form) << c.locale;
    std::string bytes;
    std::uint32_t length = 0;
    // Refused in each locale, and before the string is resized, so it stays empty.
    EXPECT_FALSE(keys.append_ascii(u"\u00e9", &bytes, &length));
    EXPECT_TRUE(bytes.empty());
    if (!c.form) {
      EXPECT_FALSE(keys.append_ascii(u"a", &bytes, &length));
      continue;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> at;
    for (const std::u16string& t : texts) {
      const auto from = static_cast<std::uint32_t>(bytes.size());
      // A text without weights still gets both level separators: u"" and u"\x01" each give 0 + 0 +
      // 2 = 2 bytes and compare equal.
      ASSERT_TRUE(keys.append_ascii(t.c_str(), &bytes, &length));
      ASSERT_EQ(bytes.size(), from + length);
      at.emplace_back(from, length);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
      for (std::size_t j = 0; j < texts.size(); ++j) {
        const std::uint32_t n = std::min(at[i].second, at[j].second);
        int r = std::memcmp(bytes.data() + at[i].first, bytes.data() + at[j].first, n);
        if (!r) r = (at[i].second > at[j].second) - (at[i].second < at[j].second);
        ASSERT_EQ(sign(r), sign(kvp::text::lstrcmp(texts[i].c_str(), texts[j].c_str())))
            << c.locale << " " << i << " " << j;
      }
    }
  }
}

TEST_F(TextTest, CaseMappingKeepsLengthAndFollowsTurkish) {
  kvp::text::set_user_locale("en_US.UTF-8");
  std::u16string s = u"Stra\u00dfe \u00e9t\u00e9 i";
  // Written in place through data(), which works because mapping never changes the length.
  kvp::text::char_upper(s.data());
  EXPECT_EQ(s, u"STRA\u00dfE \u00c9T\u00c9 I");  // sharp s has no one-unit upper case
  kvp::text::char_lower(s.data());
  EXPECT_EQ(s, u"stra\u00dfe \u00e9t\u00e9 i");
  kvp::text::set_user_locale("tr_TR.UTF-8");
  EXPECT_EQ(kvp::text::char_upper(u'i'), u'\u0130');
  EXPECT_EQ(kvp::text::char_lower(u'I'), u'\u0131');
  EXPECT_EQ(kvp::text::char_upper(static_cast<char16_t*>(nullptr)), nullptr);
}

TEST_F(TextTest, MultibyteFormOfTheLocalesCodeset) {
  struct Case {
    const char* locale;
    const char16_t* text;
    std::string bytes;  // "" with ok false: not convertible
    bool ok;
  } cases[] = {
      {"en_US.UTF-8", u"A\u00e9", "A\xc3\xa9", true},
      {"de_DE.ISO-8859-1", u"A\u00e9", "A\xe9", true},
      {"de_DE.ISO-8859-1", u"\u20ac", "", false},
      {"C", u"A", "A", true},
      {"C", u"\u00e9", "", false},
  };
  for (const auto& c : cases) {
    kvp::text::set_user_locale(c.locale);
    // A null buffer only measures: the accented text needs 1 + 2 = 3 bytes in UTF-8 but 2 in
    // ISO-8859-1.
    std::int64_t need = kvp::text::to_multibyte(c.text, nullptr, 0);
    if (!c.ok) {
      EXPECT_EQ(need, -1) << c.locale;
      continue;
    }
    ASSERT_EQ(need, static_cast<std::int64_t>(c.bytes.size())) << c.locale;
    // One byte more than needed leaves room for the terminator.
    std::string out(static_cast<std::size_t>(need) + 1, '\x7f');
    EXPECT_EQ(kvp::text::to_multibyte(c.text, out.data(), out.size()), need);
    EXPECT_EQ(out.substr(0, c.bytes.size()), c.bytes);
    // For "A" the size is 0 with a buffer given, which is refused rather than taken as measuring.
    EXPECT_EQ(kvp::text::to_multibyte(c.text, out.data(), c.bytes.size() - 1), -1);  // too small
  }
}

}  // namespace
