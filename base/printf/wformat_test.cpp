/*
 * Checks the formatter by comparing whole results with literal texts. Most cases go through fmt,
 * which makes a fresh string per call, and s8, which turns it into UTF-8 so that failures print
 * readably. Options are varied to reach pointer sizes, floating point and the hook, and the last
 * test covers the fixed-buffer form.
 */
#include "base/printf/wformat.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/kernel/kernel.h"

namespace {

using namespace kvshared::format;

std::u16string fmt(const Options& o, const char16_t* f, ...) {
  va_list ap;
  va_start(ap, f);
  std::u16string out;
  vformat(out, f, ap, o);
  va_end(ap);
  return out;
}

// Formats with default options: no floats, no pointer size, no hook.
#define F(...) fmt(Options{}, __VA_ARGS__)

std::string s8(const std::u16string& s) { return kvp::text::to_utf8(s); }

TEST(Format, Integers) {
  EXPECT_EQ(s8(F(u"%d|%5d|%-5d|%05d|%+d|% d|%i", 42, 42, 42, 42, 42, 42, -42)), "42|   42|42   |00042|+42| 42|-42");
  EXPECT_EQ(s8(F(u"%x %X %#x %#X %o %#o %u", 255, 255, 255, 0, 8, 8, 4294967295u)), "ff FF 0xff 0 10 010 4294967295");
  // Zero with precision 0 prints nothing, and in %-08d the left flag overrides the zero flag.
  EXPECT_EQ(s8(F(u"%.3d|%.0d|%8.3d|%-08d|", 7, 0, -7, 5)), "007||    -007|5       |");
  // 65537 keeps only its low 16 bits, giving 1.
  EXPECT_EQ(s8(F(u"%ld %lu %hd %hu", -1, 4000000000u, 65535, 65537)), "-1 4000000000 -1 1");
  EXPECT_EQ(s8(F(u"%I64d %lld %I64x %I32d", LLONG_MIN, 1234567890123LL, 0x1234567890ULL, -5)),
            "-9223372036854775808 1234567890123 1234567890 -5");
  EXPECT_EQ(s8(F(u"%*d|%-*d|%.*d", 4, 7, 3, 7, 2, 7)), "   7|7  |07");
  EXPECT_EQ(s8(F(u"%d", INT_MIN)), "-2147483648");
}

TEST(Format, TextsCharactersAndPointers) {
  EXPECT_EQ(s8(F(u"[%s|%.2s|%-4s|%4s]", u"abc", u"abc", u"ab", u"ab")), "[abc|ab|ab  |  ab]");
  EXPECT_EQ(s8(F(u"[%S|%hs|%ls|%ws]", "n8", "h8", u"l16", u"w16")), "[n8|h8|l16|w16]");
  EXPECT_EQ(s8(F(u"%c%C%hc%lc", u'\u00e9', 'x', 'y', u'z')), "\xc3\xa9xyz");
  EXPECT_EQ(s8(F(u"%s %S", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr))),
            "(null) (null)");
  EXPECT_EQ(s8(F(u"%p", reinterpret_cast<void*>(0xBEEF))), "0000BEEF");
  Options wide;
  wide.pointer_size = true;
  EXPECT_EQ(s8(fmt(wide, u"%p %Id", reinterpret_cast<void*>(0xBEEF), static_cast<std::intptr_t>(-3))),
            "000000000000BEEF -3");
}

TEST(Format, WindowTextSubsetAndExtensions) {
  // No floating point, no %n; unknown conversions show their character.
  int untouched = 7;
  // %d gets 3 only because %n consumes its pointer.
  EXPECT_EQ(s8(F(u"100%% %f %q %n%d", 1.5, &untouched, 3)), "100% f q 3");
  EXPECT_EQ(untouched, 7);
  EXPECT_EQ(s8(F(u"end %")), "end %");
  EXPECT_EQ(s8(F(u"end %-5")), "end %-5");

  Options o;
  o.floats = true;
  // 2.25 is an exact tie and rounds to the even digit, 2.2; 1.235e+04 is already wider than 8.
  EXPECT_EQ(s8(fmt(o, u"%.2f|%8.3e|%g|%-6.1f|", 3.14159, 12345.678, 0.5, 2.25)), "3.14|1.235e+04|0.5|2.2   |");

  // A hook adds a conversion, taking its own arguments.
  o.hook = [](void* ctx, const Spec& spec, va_list* ap, std::u16string& out) {
    // Declining leaves %d to the formatter, so the counter ends at 2.
    if (spec.conversion != u'Q') return false;
    *static_cast<int*>(ctx) += 1;
    const int v = va_arg(*ap, int);
    pad(out, v ? u"yes" : u"no", spec);
    return true;
  };
  int calls = 0;
  o.hook_context = &calls;
  // The 9 reaches %d because the hook's reads moved the shared list past 1 and 0.
  EXPECT_EQ(s8(fmt(o, u"%Q,%4Q,%d", 1, 0, 9)), "yes,  no,9");
  EXPECT_EQ(calls, 2);
}

TEST(Format, BoundedForm) {
  std::u16string big(2000, u'a');
  char16_t buf[kWindowTextUnits];
  auto bounded = [&](const char16_t* f, ...) {
    va_list ap;
    va_start(ap, f);
    std::size_t n = vformat_to(buf, kWindowTextUnits, f, ap);
    va_end(ap);
    return n;
  };
  // 2000 units are cut to 1023, leaving the last place for the terminator.
  EXPECT_EQ(bounded(u"%s", big.c_str()), 1023u);
  EXPECT_EQ(buf[1023], 0);
  EXPECT_EQ(bounded(u"x=%d", 5), 3u);
  // The buffer still holds old units after the new terminator, where this comparison stops.
  EXPECT_EQ(std::u16string(buf), u"x=5");
}

}  // namespace
