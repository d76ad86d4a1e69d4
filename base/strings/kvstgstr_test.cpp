/*
 * Checks the context strings and text helpers: copying, growing builds, in-place edits, number
 * parsing, the printable form, ANSI conversion and global memory with a stored handle. Tests on
 * StrTest get a fresh context from SetUp, and what they allocate there is mostly left for TearDown
 * to end, while heap copies and BSTRs are freed by hand. Several tests walk a table of cases
 * through one loop. The ANSI code page is shared by the whole process, so the test that changes it
 * does so through CodePageScope, which puts the old one back.
 */
#include "base/strings/kvstgstr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/heap/kvheap.h"
#include "platform/text/testing/test_comma_locale.h"
#include "base/strings/kvtext.h"
#include "platform/kernel/kernel.h"

namespace {

class StrTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx = kvstg_begin(0); }
  void TearDown() override { kvstg_end(ctx); }
  kvstg_context* ctx = nullptr;
};

// The ANSI code page for one test, restored afterwards.
struct CodePageScope {
  // Initialised before the constructor body runs, so it holds the page in use before the switch.
  std::string saved = kvshared::text::ansi_codepage();
  explicit CodePageScope(const char* name) { EXPECT_TRUE(kvshared::text::set_ansi_codepage(name)); }
  ~CodePageScope() { kvshared::text::set_ansi_codepage(saved); }
};

TEST_F(StrTest, CopiesLiveInTheContext) {
  kvstg_pool* pool = kvstg_new_pool(ctx);
  char16_t* a = kvstg_strdup(ctx, u"text", pool);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::u16string(a), u"text");
  EXPECT_GE(kvstg_sz(ctx, a), 10u);
  EXPECT_EQ(kvstg_strdup(ctx, nullptr, nullptr), nullptr);
  for (auto dup : {kvstg_unicodestrdup, kvstg_strtounicodedup, kvstg_unicodetostrdup}) {
    char16_t* e = dup(ctx, u"", nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e[0], 0);
  }
  char16_t* m = kvstg_strdup_malloc(u"heap");
  EXPECT_EQ(std::u16string(m), u"heap");
  KvHeap_free(m);
  kvstg_free_pool(ctx, pool);  // takes a with it
}

// Growth adds the text's length plus the larger of 512 and a quarter of the old capacity. From
// capacity 0, ten characters give 0 + 10 + 512 = 522; the return value is the new length, without
// the terminator.
TEST_F(StrTest, BuildGrowsByAQuarterOrAtLeast512) {
  char16_t* buf = nullptr;
  std::uint32_t cap = 0, len = 0;
  EXPECT_EQ(kvstg_str_build(ctx, nullptr, &buf, &cap, &len, u"0123456789"), 10u);
  EXPECT_EQ(cap, 522u);
  EXPECT_EQ(len, 10u);
  EXPECT_EQ(std::u16string(buf), u"0123456789");

  // 511 free places take a 511-character text only by growing.
  const std::u16string big(511, u'x');
  EXPECT_EQ(kvstg_str_build(ctx, nullptr, &buf, &cap, &len, u"a"), 11u);
  EXPECT_EQ(cap, 522u);
  // Eleven used places plus 511 fill all 522 and leave none for the terminator, so the buffer
  // grows to 522 + 511 + 512 = 1545.
  EXPECT_EQ(kvstg_str_build(ctx, nullptr, &buf, &cap, &len, big.c_str()), 522u);
  EXPECT_EQ(cap, 522u + 511 + 512);
  EXPECT_EQ(buf[522], 0);

  // A text longer than 512 plus a quarter of a large capacity.
  std::uint32_t cap2 = 4000, len2 = 3500;
  char16_t* buf2 = static_cast<char16_t*>(kvstg_alc(ctx, 8000, nullptr));
  const std::u16string thousand(1000, u'y');
  // 3500 + 1000 + 1 does not fit in 4000. A quarter of 4000 is 1000, more than 512, so the
  // capacity becomes 4000 + 1000 + 1000 = 6000.
  EXPECT_EQ(kvstg_str_build_huge(ctx, nullptr, &buf2, &cap2, &len2, thousand.c_str()), 4500u);
  EXPECT_EQ(cap2, 6000u);
  EXPECT_EQ(buf2[4500], 0);

  char16_t* cbuf = nullptr;
  std::uint32_t ccap = 0, clen = 0;
  EXPECT_EQ(kvstg_str_build_char(ctx, nullptr, &cbuf, &ccap, &clen, u'z'), 1u);
  // The one-character build adds a fixed 500 beside the character: 0 + 1 + 500.
  EXPECT_EQ(ccap, 501u);
  for (int i = 1; i < 499; ++i) kvstg_str_build_char(ctx, nullptr, &cbuf, &ccap, &clen, u'z');
  EXPECT_EQ(ccap, 501u);  // 499 used, 2 free
  kvstg_str_build_char(ctx, nullptr, &cbuf, &ccap, &clen, u'z');
  EXPECT_EQ(ccap, 501u);  // 500 used, 1 free
  // Character 501 would take the last place and leave none for the terminator, so the capacity
  // becomes 501 + 1 + 500 = 1002.
  kvstg_str_build_char(ctx, nullptr, &cbuf, &ccap, &clen, u'!');
  EXPECT_EQ(ccap, 1002u);
  EXPECT_EQ(clen, 501u);
  EXPECT_EQ(cbuf[500], u'!');
  EXPECT_EQ(cbuf[501], 0);
}

TEST_F(StrTest, EditingInPlace) {
  struct Case {
    std::u16string in;
    // One signature for the whole table: wordcap fits as it is, and captureless lambdas bind the
    // flag of the trims and the character to remove. Flag 0 leaves U+3000 and U+00A0 in place;
    // flag 1 strips them, and also tab, U+200B, U+FEFF and U+2005.
    char16_t* (*edit)(char16_t*);
    std::u16string out;
  } cases[] = {
      {u"hello-big_WORLD", kvstg_str_wordcap, u"Hello Big World"},
      {u"x\ty\nz\rw \u00E9T\u00C9", kvstg_str_wordcap, u"X\tY\nZ\rW \u00C9t\u00E9"},
      {u"  a b  ", [](char16_t* s) { return kvstg_str_trim(s, 0); }, u"a b"},
      {u"\u3000a\u00A0", [](char16_t* s) { return kvstg_str_trim(s, 0); }, u"\u3000a\u00A0"},
      {u"\u3000a\u00A0", [](char16_t* s) { return kvstg_str_trim(s, 1); }, u"a"},
      {u"\t\u200B\uFEFFa \u2005", [](char16_t* s) { return kvstg_str_trim(s, 1); }, u"a"},
      {u"  a  ", [](char16_t* s) { return kvstg_str_trim_left(s, 0); }, u"a  "},
      {u"  a  ", [](char16_t* s) { return kvstg_str_trim_right(s, 0); }, u"  a"},
      {u"    ", [](char16_t* s) { return kvstg_str_trim(s, 0); }, u""},
      {u"banana", [](char16_t* s) { return kvstg_str_remove_char(s, u'a'); }, u"bnn"},
  };
  for (Case& c : cases) {
    std::u16string work = c.in;
    EXPECT_EQ(std::u16string(c.edit(work.data())), c.out);
  }
  EXPECT_EQ(kvstg_str_trim(nullptr, 1), nullptr);
}

TEST_F(StrTest, CharactersMapAndCompareByLocale) {
  EXPECT_EQ(kvstg_ansitoupper(u'a'), u'A');
  EXPECT_EQ(kvstg_ansitoupper(u'\u00FF'), u'\u0178');
  EXPECT_EQ(kvstg_ansitolower(u'\u0416'), u'\u0436');
  EXPECT_EQ(kvstg_ansitoupper(u'1'), u'1');
  EXPECT_EQ(kvstg_ansitoupper(u'\u00DF'), u'\u00DF');  // no one-character upper case
  EXPECT_LT(kvstg_lchrcmp(u'a', u'b'), 0);
  EXPECT_LT(kvstg_lchrcmp(u'a', u'B'), 0);  // linguistic, not binary
  EXPECT_NE(kvstg_lchrcmp(u'a', u'A'), 0);
  EXPECT_EQ(kvstg_lchrcmpi(u'a', u'A'), 0);
  EXPECT_GT(kvstg_lchrcmpi(u'b', u'A'), 0);
  EXPECT_EQ(kvstg_lchrcmp(u'x', u'x'), 0);
}

// Parsing skips leading spaces, tab and U+3000 included, and stops at the first non-digit. Too
// large a value gives 4294967295 instead of wrapping, even with twenty nines, which pass 64 bits;
// twenty digits that are mostly zeros still read as 12, so the limit is on the value and not on
// the digit count.
TEST_F(StrTest, UnsignedDecimalsStopAtTheLargestValue) {
  struct Case {
    const char16_t* text;
    std::uint32_t value;
  } cases[] = {
      {u"  42x", 42},
      {u"-1", 0},
      {u"\t\u30007", 7},
      {u"", 0},
      {u"4294967295", 4294967295u},
      {u"4294967296", 4294967295u},
      {u"99999999999999999999", 4294967295u},
      {u"00000000000000000012", 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kvstg_atou_imp(c.text), c.value);
    EXPECT_EQ(kvstg_atoul_imp(c.text), c.value);
  }
  EXPECT_EQ(kvstg_atou_imp(nullptr), 0u);
}

// The width stays 32 bits even where the platform's long has 64. The unsigned form negates modulo
// 2^32, so -123 reads as 4294967296 - 123 = 4294967173. Base 0 takes the base from the prefix:
// 0x1F is hexadecimal and 017 is octal, 15. In 0xg the 0 alone is the number, so one character is
// used; base 1 is refused and uses none.
TEST_F(StrTest, WideConversionsAreThirtyTwoBit) {
  struct Case {
    const char16_t* text;
    std::int32_t base;
    std::int32_t value;
    std::uint32_t uvalue;
    std::size_t used;
  } cases[] = {
      {u"  -123abc", 10, -123, 4294967173u, 6},
      {u"0x1F", 16, 31, 31, 4},
      {u"0x1F", 0, 31, 31, 4},
      {u"017", 0, 15, 15, 3},
      {u"0xg", 16, 0, 0, 1},
      {u"zz", 36, 1295, 1295, 2},
      {u"2147483648", 10, INT32_MAX, 2147483648u, 10},
      {u"-2147483648", 10, INT32_MIN, 2147483648u, 11},
      {u"-2147483649", 10, INT32_MIN, 2147483647u, 11},
      {u"4294967296", 10, INT32_MAX, UINT32_MAX, 10},
      {u"x", 10, 0, 0, 0},
      {u"12", 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    char16_t* end = nullptr;
    EXPECT_EQ(kvstg_strtol_imp(c.text, &end, c.base), c.value) << std::string(c.text, c.text + 4);
    EXPECT_EQ(static_cast<std::size_t>(end - c.text), c.used);
    EXPECT_EQ(kvstg_strtoul_imp(c.text, &end, c.base), c.uvalue);
  }
  EXPECT_EQ(kvstg_atoi_imp(u" 77 "), 77);
  EXPECT_EQ(kvstg_atol_imp(u"-5"), -5);

  char16_t* end = nullptr;
  const char16_t* d = u" -1.5e3xyz";
  EXPECT_DOUBLE_EQ(kvstg_strtod_imp(d, &end), -1500.0);
  EXPECT_EQ(end - d, 7);
  EXPECT_DOUBLE_EQ(kvstg_atof_imp(u"2.25\u20AC"), 2.25);
  EXPECT_DOUBLE_EQ(kvstg_strtod_imp(u"abc", &end), 0.0);
  EXPECT_EQ(std::u16string(end), u"abc");
}

// Number texts read the same whatever the process's numeric locale: the
// decimal character is always ".", and a comma or a blank ends the number.
void expect_numbers_read_locale_free() {
  struct Case {
    const char16_t* text;
    double value;
    std::ptrdiff_t used;
  };
  const Case cases[] = {
      {u"3.14", 3.14, 4}, {u"-0.5", -0.5, 4}, {u"1e3", 1000.0, 3}, {u"1,5", 1.0, 1}, {u"12 345", 12.0, 2}, {u"", 0.0, 0},
  };
  for (const Case& c : cases) {
    char16_t* end = nullptr;
    EXPECT_EQ(kvstg_strtod_imp(c.text, &end), c.value) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(end - c.text, c.used);
    EXPECT_EQ(kvstg_atof_imp(c.text), c.value);
  }
}

TEST(NumberTexts, ReadUnderTheCLocale) { expect_numbers_read_locale_free(); }

using kvshared::locale::testing::CommaLocale;
// TEST_F pastes the fixture's name into a class name, so it needs the unqualified name from the
// using declaration.
TEST_F(CommaLocale, NumberTextsReadAsUnderTheCLocale) {
  // Stops here if the comma locale is not in force, since the checks below would then prove
  // nothing.
  ASSERT_EQ(std::strtod("3.14", nullptr), 3.0);  // the locale does take a comma
  expect_numbers_read_locale_free();
}

TEST_F(StrTest, HugePrimitives) {
  char16_t dst[8];
  std::memset(dst, 0x55, sizeof dst);
  kvstg_huge_strncpy(dst, u"abcdef", 3);
  EXPECT_EQ(std::u16string(dst, 4), std::u16string(u"abc\0", 4));
  EXPECT_EQ(dst[4], 0x5555);  // n + 1 characters written, no more
  kvstg_huge_strncpy(dst, u"ab", 5);
  EXPECT_EQ(std::u16string(dst, 6), std::u16string(u"ab\0\0\0\0", 6));

  const char16_t* s = u"hello world";
  EXPECT_EQ(kvstg_huge_strlen(s), 11u);
  EXPECT_EQ(kvstg_huge_strchr(s, u'o'), s + 4);
  // Unlike the C library's strchr, the terminator is not found.
  EXPECT_EQ(kvstg_huge_strchr(s, 0), nullptr);
  EXPECT_EQ(kvstg_huge_strstr(s, u"wor"), s + 6);
  EXPECT_EQ(kvstg_huge_strstr(s, u""), s);
  EXPECT_EQ(kvstg_huge_strstr(s, u"xyz"), nullptr);
  EXPECT_EQ(KVUNI_memchr(s, u'l', 11), s + 2);
  EXPECT_EQ(KVUNI_memchr(s, u'l', 2), nullptr);
  EXPECT_EQ(KVUNI_memchr(nullptr, u'l', 2), nullptr);

  unsigned char a[6] = {1, 2, 3, 4, 5, 6};
  kvstg_huge_memmove(a + 1, a, 5);  // overlapping, forwards
  EXPECT_EQ(std::memcmp(a, "\x01\x01\x02\x03\x04\x05", 6), 0);
  kvstg_huge_memmove(a, a + 1, 5);
  EXPECT_EQ(std::memcmp(a, "\x01\x02\x03\x04\x05\x05", 6), 0);
  const unsigned char x[3] = {1, 0xF0, 3}, y[3] = {1, 0x10, 9};
  // The result is the difference of the first unequal bytes, taken unsigned: 0xF0 - 0x10 = 0xE0.
  // Signed bytes would turn the order round.
  EXPECT_EQ(kvstg_huge_memcmp(x, y, 3), 0xE0);
  EXPECT_EQ(kvstg_huge_memcmp(y, x, 3), -0xE0);
  EXPECT_EQ(kvstg_huge_memcmp(x, y, 1), 0);
}

TEST_F(StrTest, RemoveDeletesAFile) {
  std::string path = ::testing::TempDir() + "kvstr_remove_\xC3\xA9.txt";
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  std::u16string wide;
  for (char16_t c : kvp::text::from_utf8(path)) wide += c;
  EXPECT_EQ(kvstg_remove_imp(wide.c_str()), 0);
  EXPECT_EQ(kvstg_remove_imp(wide.c_str()), -1);
}

// In the printable form U+00E9 becomes one byte, while U+20AC becomes six characters, its own code
// written out. A literal U+ is written as U+U+, so that it is not taken for the start of a code on
// the way back.
TEST_F(StrTest, PrintableFormRoundTrips) {
  struct Case {
    std::u16string text;
    std::string printable;
  } cases[] = {
      {u"\u20ACU+", "U+20ACU+U+"},
      {u"a\u00E9b", "a\xE9" "b"},
      {u"U+U+", "U+U+U+U+"},
      {u"UU+\u0100", "UU+U+U+0100"},
      {u"\uFFFF\u1234", "U+FFFFU+1234"},
      {u"", ""},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_EQ(std::string(kvstg_strtoprintable(out, c.text.c_str())), c.printable);
    char16_t back[64];
    EXPECT_EQ(std::u16string(kvstg_printabletostr(back, c.printable.c_str())), c.text);

    char* p = kvstg_strtoprintabledup(ctx, c.text.c_str(), nullptr);
    EXPECT_EQ(std::string(p), c.printable);
    // Six bytes for one character is the longest form, then comes the terminator; 16 leaves slack
    // for the allocator's rounding.
    EXPECT_LT(kvstg_sz(ctx, p), c.text.size() * 6 + 1 + 16);
    char16_t* t = kvstg_printabletostrdup(ctx, c.printable.c_str(), nullptr);
    EXPECT_EQ(std::u16string(t), c.text);
  }
  // Sequences that are not codes stand for themselves, also at the end.
  struct Loose {
    const char* printable;
    std::u16string text;
  } loose[] = {{"U+12", u"U+12"}, {"U+", u"U+"}, {"U+12g4", u"U+12g4"}, {"U+abcd", u"U+abcd"}, {"xU", u"xU"}};
  // Too few digits, a non-hexadecimal digit and lower-case digits each fail to make a code, and
  // the text must come through unchanged.
  for (const Loose& l : loose) {
    char16_t back[16];
    EXPECT_EQ(std::u16string(kvstg_printabletostr(back, l.printable)), l.text) << l.printable;
  }
  EXPECT_EQ(kvstg_strtoprintabledup(ctx, nullptr, nullptr), nullptr);
  EXPECT_EQ(kvstg_printabletostrdup(ctx, nullptr, nullptr), nullptr);
}

TEST_F(StrTest, AnsiIsWindows1252ByDefault) {
  // The first use of the code page reads this variable, so a value set outside could change the
  // expected bytes.
  ASSERT_EQ(std::getenv("KV_ANSI_CODEPAGE"), nullptr);
  char* ansi = kvstg_strtoansidup(ctx, u"\u20ACa\u00E9", nullptr);
  ASSERT_NE(ansi, nullptr);
  EXPECT_STREQ(ansi, "\x80" "a\xE9");
  char16_t* back = kvstg_ansitostrdup(ctx, ansi, nullptr);
  EXPECT_EQ(std::u16string(back), u"\u20ACa\u00E9");
  EXPECT_EQ(kvstg_strtoansidup(ctx, u"\u0416", nullptr), nullptr);  // not in the code page

  kvp::BSTR b = kvstg_ansitobstr("\x80z");
  EXPECT_EQ(kvp::ole::sys_string_len(b), 2u);
  EXPECT_EQ(b[0], u'\u20AC');
  kvp::ole::sys_free_string(b);
  kvp::BSTR w = kvstg_strtobstr(u"wide");
  EXPECT_EQ(kvp::ole::sys_string_byte_len(w), 8u);
  kvp::ole::sys_free_string(w);
  EXPECT_EQ(kvstg_unicodetobstr(nullptr), nullptr);
}

TEST_F(StrTest, ForcedConversionMarksBadBytes) {
  CodePageScope utf8("65001");
  char16_t out[8];
  std::int32_t failed = -1;
  EXPECT_EQ(mbstowcs_force(out, "a\xC3\xA9z", 8, &failed), 3u);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(std::u16string(out), u"a\u00E9z");

  // FF cannot start a character and the last C3 lacks its second byte, so each becomes a question
  // mark; failed is a flag, 1 and not 2.
  EXPECT_EQ(mbstowcs_force(out, "a\xFF\xC3\xA9\xC3", 8, &failed), 4u);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(std::u16string(out), u"a?\u00E9?");

  // At most max characters, terminated only when room remains.
  std::memset(out, 0x55, sizeof out);
  EXPECT_EQ(mbstowcs_force(out, "\xFF" "bcdef", 3, nullptr), 3u);
  EXPECT_EQ(std::u16string(out, 3), u"?bc");
  EXPECT_EQ(out[3], 0x5555);
  EXPECT_EQ(mbstowcs_force(out, "\xF0\x9F\x98\x80", 8, &failed), 2u);  // one character, two units
  EXPECT_EQ(failed, 0);

  EXPECT_EQ(kvstg_ansitostrdup(ctx, "\xFF", nullptr), nullptr);
  EXPECT_FALSE(kvshared::text::set_ansi_codepage("no-such-page"));
  // The rejected name left the page alone, and the number 65001 is stored under the converter name
  // it resolved to.
  EXPECT_EQ(kvshared::text::ansi_codepage(), "windows-65001");
}

// The block is handed out already locked once, which the lock count shows. Locking the handle
// gives the same pointer that kvstg_dde_alloc returned, so p stays usable across the lock and
// unlock pair; freeing through p also invalidates the handle.
TEST_F(StrTest, DdeMemoryKeepsItsHandleInFront) {
  void* p = kvstg_dde_alloc(100);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xAB, 100);
  kvp::HGLOBAL h = kvstg_dde_get_handle(p);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(kvp::gmem::global_flags(h) & kvp::GMEM_DDESHARE, kvp::GMEM_DDESHARE);
  EXPECT_EQ(kvp::gmem::global_flags(h) & kvp::GMEM_LOCKCOUNT, 1u);
  EXPECT_EQ(kvstg_dde_lock(h), p);
  EXPECT_EQ(kvstg_dde_unlock(h), 1);  // still locked once
  EXPECT_EQ(kvstg_dde_free(p), 1);
  EXPECT_EQ(kvp::gmem::global_flags(h), kvp::GMEM_INVALID_HANDLE);

  EXPECT_NE(kvstg_dde_alloc(65535), nullptr);
  EXPECT_EQ(kvstg_dde_alloc(65536), nullptr);
  EXPECT_EQ(kvstg_dde_free(nullptr), 0);
}

}  // namespace
