// The string functions: the cutting and searching rules on their edges, the
// word and blank rules, the byte functions in a double-byte and in a
// three-byte code page, the right-to-left tests and the null rule.
#include "vm/sysfunc/fnstring.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/text/text.h"
#include "vm/sysfunc/fn_testing.h"
#include "vm/sysfunc/fnsysfunc.h"

namespace {

using fntest::narrow;

// Each helper runs one handler, checks that it returned 1, and then reads the result it left
// behind. The helpers check different things: text_of checks the type but not for null, long_of
// checks for null but not the type, and bool_of checks both.
class StringFunctions : public fntest::SysFuncTest {
 protected:
  void TearDown() override {
    // The byte-function tests switch the user locale. Undoing that here, even after a failed
    // assertion, keeps one test's code page out of the next.
    kvp::text::set_user_locale(nullptr);
    SysFuncTest::TearDown();
  }
  std::u16string text_of(fntest::Handler h, std::vector<OT_DATA_NODE> args) {
    EXPECT_EQ(call(h, std::move(args)), 1);
    EXPECT_EQ(type(), OT_STRING);
    return text();
  }
  std::int32_t long_of(fntest::Handler h, std::vector<OT_DATA_NODE> args) {
    EXPECT_EQ(call(h, std::move(args)), 1);
    EXPECT_FALSE(is_null());
    return long_value();
  }
  bool bool_of(fntest::Handler h, std::vector<OT_DATA_NODE> args) {
    EXPECT_EQ(call(h, std::move(args)), 1);
    EXPECT_EQ(type(), OT_BOOLEAN);
    EXPECT_FALSE(is_null());
    return result_.node.value != 0;
  }
};

TEST_F(StringFunctions, CuttingAndReplacingClampPositionsAndCounts) {
  // The arguments are built as text, then numbers, then replacement, which is the order Replace
  // takes; a null `with` adds no argument. The rows pin the clamping: Mid from 0 starts at the
  // first unit, Replace at 9 in "abc" appends, and a count of 0 at 2 inserts, giving "aXbc".
  struct Case {
    fntest::Handler h;
    const char16_t* s;
    std::vector<std::int32_t> numbers;
    const char16_t* with;
    const char16_t* expected;
  } cases[] = {
      {fnMid, u"abcdef", {0, 2}, nullptr, u"ab"},
      {fnMid, u"abc", {5}, nullptr, u""},
      {fnMid, u"abc", {2, -1}, nullptr, u""},
      {fnMid, u"abcdef", {3}, nullptr, u"cdef"},
      {fnMid, u"abcdef", {5, 99}, nullptr, u"ef"},
      {fnMidW, u"abcdef", {2, 3}, nullptr, u"bcd"},
      {fnLeft, u"abc", {-1}, nullptr, u""},
      {fnLeft, u"abc", {9}, nullptr, u"abc"},
      {fnRight, u"abc", {2}, nullptr, u"bc"},
      {fnRight, u"abc", {9}, nullptr, u"abc"},
      {fnReplace, u"abc", {0, 1}, u"X", u"Xbc"},
      {fnReplace, u"abc", {9, 2}, u"X", u"abcX"},
      {fnReplace, u"abc", {2, 0}, u"X", u"aXbc"},
      {fnReplace, u"abc", {2, 99}, u"X", u"aX"},
      {fnReplaceW, u"abc", {-4, -1}, u"X", u"Xabc"},
      {fnFill, u"ab", {5}, nullptr, u"ababa"},
      {fnFill, u"", {5}, nullptr, u""},
      {fnFill, u"x", {-3}, nullptr, u""},
      {fnFillW, u"xyz", {3}, nullptr, u"xyz"},
  };
  for (const Case& c : cases) {
    std::vector<OT_DATA_NODE> args{str(c.s)};
    for (std::int32_t n : c.numbers) args.push_back(lng(n));
    if (c.with) args.push_back(str(c.with));
    // The failure message reads numbers[0], so every row needs at least one number.
    EXPECT_EQ(narrow(text_of(c.h, args)), narrow(c.expected)) << narrow(c.s) << " " << c.numbers[0];
  }
  EXPECT_EQ(narrow(text_of(fnSpace, {lng(3)})), "   ");
  EXPECT_EQ(narrow(text_of(fnSpace, {lng(-3)})), "");
  EXPECT_EQ(narrow(text_of(fnReverse, {str(u"abc")})), "cba");
}

// Mid with a count copies its part while it looks for the text's end: for
// texts of 63 to 70 units (their end at every place of the copy's blocks),
// at every start and count inside and past the end, it gives the cut.
TEST_F(StringFunctions, MidCopiesThePartAtEveryPlaceOfTheText) {
  for (std::size_t length = 63; length <= 70; ++length) {
    std::u16string subject;
    // Letters repeat every 26 units and every seventh unit gets 0x100 added (i = 3 gives 0x144),
    // so a cut from a wrong place or a lost high byte shows up. No unit is zero, which would end
    // the text early.
    for (std::size_t i = 0; i < length; ++i) subject += static_cast<char16_t>(u'A' + i % 26 + (i % 7 == 3 ? 0x100 : 0));
    // Going three past the length makes both start and count run beyond the end.
    const auto most = static_cast<std::int32_t>(length) + 3;
    for (std::int32_t start = -1; start <= most; ++start) {
      for (std::int32_t count = -1; count <= most; ++count) {
        // The expected offset is clamped to the length because substr throws past it: start 66 in
        // 63 units gives offset 63 and so an empty text. Starts below 2 all mean the first unit.
        const std::size_t offset = std::min<std::size_t>(start < 2 ? 0 : static_cast<std::size_t>(start - 1), length);
        // The sign is tested before the cast, since -1 as a size_t would ask substr for the whole
        // rest.
        const std::u16string want = count <= 0 ? std::u16string() : subject.substr(offset, static_cast<std::size_t>(count));
        ASSERT_EQ(text_of(fnMid, {str(subject.c_str()), lng(start), lng(count)}), want) << length << " " << start << " " << count;
      }
    }
    // The largest count must mean "the rest" (offset 59 onwards); start plus count would not fit
    // in 32 signed bits.
    EXPECT_EQ(text_of(fnMid, {str(subject.c_str()), lng(60), lng(2147483647)}), subject.substr(59));
    EXPECT_EQ(text_of(fnMid, {str(subject.c_str()), lng(2147483647), lng(5)}), u"");
  }
}

TEST_F(StringFunctions, SearchingFromAStartAndBackwards) {
  // Results are one-based from the beginning of the text, whatever the start, and 0 means not
  // found: searching "c" from 4 in "abcabc" gives 6. Backwards from 4, "bc" is found at 2, because
  // the match at 5 begins after the start. An empty search text is never found.
  struct Case {
    fntest::Handler h;
    const char16_t* s;
    const char16_t* find;
    std::int32_t start;  // 0: no start argument
    std::int32_t expected;
  } cases[] = {
      {fnPos, u"abcabc", u"c", 4, 6},     {fnPos, u"abc", u"c", 4, 0},       {fnPos, u"abc", u"", 0, 0},
      {fnPos, u"abcabc", u"bc", 0, 2},    {fnPos, u"abc", u"c", -1, 0},      {fnPos, u"", u"a", 1, 0},
      {fnLastPos, u"abcabc", u"bc", 4, 2}, {fnLastPos, u"abcabc", u"bc", 0, 5}, {fnLastPos, u"abcabc", u"bc", 99, 5},
      {fnLastPos, u"abc", u"", 0, 0},     {fnLastPos, u"abc", u"a", -2, 0},  {fnPosW, u"aXa", u"a", 2, 3},
  };
  for (const Case& c : cases) {
    std::vector<OT_DATA_NODE> args{str(c.s), str(c.find)};
    // Zero stands for an absent argument, so a row cannot test an explicit start of 0.
    if (c.start) args.push_back(lng(c.start));
    EXPECT_EQ(long_of(c.h, args), c.expected) << narrow(c.s) << " / " << narrow(c.find) << " from " << c.start;
  }
}

TEST_F(StringFunctions, WordsStartAfterBlanksOnlyAndTrimsKeepTabsUnlessAllAreRemoved) {
  EXPECT_EQ(narrow(text_of(fnWordCap, {str(u"hELLO wORLD")})), "Hello World");
  // The tab does not begin a new word, so the c after it stays lower case, while the e after the
  // two spaces is raised.
  EXPECT_EQ(narrow(text_of(fnWordCap, {str(u"ab\tcD  eF")})), "Ab\tcd  Ef");
  // The trailing space goes, but the tab before it stops the trim. With the flag set, as in the
  // next check, the tab goes too.
  EXPECT_EQ(narrow(text_of(fnTrim, {str(u"  a b\t ")})), "a b\t");
  EXPECT_EQ(narrow(text_of(fnTrim, {str(u"  a b\t "), boolean(true)})), "a b");
  EXPECT_EQ(narrow(text_of(fnTrim, {str(u"\t a "), null(OT_BOOLEAN)})), "\t a");
  // The literal is split because a hex escape takes every hex digit that follows, and the letter a
  // is one. The ideographic space counts as a blank only in the remove-all mode tested here.
  EXPECT_EQ(narrow(text_of(fnLeftTrim, {str(u" \x3000" u"a "), boolean(true)})), "a ");
  // Without the flag the no-break space at the end stops the trim, so the ordinary space before it
  // survives as well.
  EXPECT_EQ(text_of(fnRightTrimW, {str(u" a \xA0"), boolean(false)}), u" a \xA0");
  EXPECT_EQ(narrow(text_of(fnRightTrim, {str(u" a \xA0"), boolean(true)})), " a");
  EXPECT_EQ(text_of(fnUpper, {str(u"ab\x00E9")}), u"AB\x00C9");
  EXPECT_EQ(narrow(text_of(fnLower, {str(u"AbC")})), "abc");
}

TEST_F(StringFunctions, PatternsThatFailToCompileMatchNothing) {
  EXPECT_TRUE(bool_of(fnMatch, {str(u"abc"), str(u"^a.c$")}));
  // A pattern without anchors may match anywhere inside the text.
  EXPECT_TRUE(bool_of(fnMatchW, {str(u"xxabc"), str(u"b")}));
  EXPECT_FALSE(bool_of(fnMatch, {str(u"abc"), str(u"[a")}));
  // An empty text gives false even for a pattern that could match nothing at all, and an empty
  // pattern gives false too.
  EXPECT_FALSE(bool_of(fnMatch, {str(u""), str(u"a*")}));
  EXPECT_FALSE(bool_of(fnMatch, {str(u"abc"), str(u"")}));
  // A long pattern outgrows its first program block.
  std::u16string longPattern;
  // Each of the forty sets consumes one character, so "abc" is too short to match while forty
  // letters b fit exactly.
  for (int i = 0; i < 40; ++i) longPattern += u"[a-c]";
  EXPECT_FALSE(bool_of(fnMatch, {str(u"abc"), str(longPattern.c_str())}));
  EXPECT_TRUE(bool_of(fnMatch, {str(std::u16string(40, u'b').c_str()), str(longPattern.c_str())}));
}

TEST_F(StringFunctions, CharacterCodes) {
  call(fnAsc, {str(u"Ab")});
  EXPECT_EQ(int_value(), 65);
  call(fnAsc, {str(u"")});
  EXPECT_EQ(int_value(), 0);
  call(fnChar, {lng(0x263A)});
  EXPECT_EQ(type(), OT_CHARACTER);
  // A character result is one UTF-16 unit in the low half of the word, hence the mask.
  EXPECT_EQ(result_.node.value & 0xFFFF, 0x263Au);
  // The blob's first two bytes are read as a little-endian unit: 0x41, 0x26 becomes 0x2641. The
  // explicit length fixes the blob at two bytes; the one-byte blob below is too short and gives 0.
  call(fnChar, {blob(std::string("\x41\x26", 2))});
  EXPECT_EQ(result_.node.value & 0xFFFF, 0x2641u);
  call(fnChar, {blob("A")});
  EXPECT_EQ(result_.node.value & 0xFFFF, 0u);
  call(fnChar, {boolean(true)});
  EXPECT_EQ(result_.node.value & 0xFFFF, 0u);
  call(fnCharA, {i16(65)});
  EXPECT_EQ(result_.node.value & 0xFFFF, u'A');
  // Only the low byte counts, and it is sign-extended: 0x1C1 leaves 0xC1, which becomes 0xFFC1.
  call(fnCharA, {lng(0x1C1)});
  EXPECT_EQ(result_.node.value & 0xFFFF, 0xFFC1u);
}

// Two double-byte characters of code page 936 take four bytes.
TEST_F(StringFunctions, ByteFunctionsCountBytesOfADoubleByteCodePage) {
  kvp::text::set_user_locale("zh_CN.GBK");
  const char16_t* two = u"\x4E2D\x6587";  // two ideographs
  EXPECT_EQ(long_of(fnLenA, {str(two)}), 4);
  EXPECT_EQ(long_of(fnLen, {str(two)}), 2);
  EXPECT_EQ(long_of(fnLenW, {str(two)}), 2);
  // The bytes are a at 1, the ideograph at 2 and 3, and b at 4, so two bytes from 2 are exactly
  // one character.
  EXPECT_EQ(narrow(text_of(fnMidA, {str(u"a\x4E2D" u"b"), lng(2), lng(2)})), narrow(u"\x4E2D"));
  EXPECT_EQ(narrow(text_of(fnLeftA, {str(u"a\x4E2D" u"b"), lng(3)})), narrow(u"a\x4E2D"));
  EXPECT_EQ(narrow(text_of(fnRightA, {str(u"a\x4E2D" u"b"), lng(1)})), "b");
  EXPECT_EQ(long_of(fnPosA, {str(u"\x4E2D" u"ab"), str(u"b")}), 4);
  // The text has four bytes, so a start of 5 lies past the end and finds nothing.
  EXPECT_EQ(long_of(fnPosA, {str(u"\x4E2D" u"ab"), str(u"b"), lng(5)}), 0);
  // Byte 3 is the a; its replacement takes two bytes, so the text may grow in bytes while keeping
  // its number of characters.
  EXPECT_EQ(narrow(text_of(fnReplaceA, {str(u"\x4E2D" u"ab"), lng(3), lng(1), str(u"\x6587")})), narrow(u"\x4E2D\x6587" u"b"));
  // The count is in bytes: four bytes hold two copies of a two-byte character.
  EXPECT_EQ(narrow(text_of(fnFillA, {str(u"\x4E2D"), lng(4)})), narrow(u"\x4E2D\x4E2D"));
  call(fnCharA, {lng(65)});
  EXPECT_EQ(result_.node.value & 0xFFFF, u'A');
  call(fnCharA, {str(u"\x4E2D")});  // a double-byte first character
  EXPECT_EQ(result_.node.value & 0xFFFF, 0u);
  // The code is that of the first byte alone, here the lead byte of the pair.
  call(fnAscA, {str(u"\x4E2D")});
  EXPECT_EQ(int_value(), 0xD6);
  // No form in the code page.
  EXPECT_EQ(long_of(fnLenA, {str(u"\x0E01")}), -1);
  EXPECT_EQ(long_of(fnPosA, {str(u"\x0E01"), str(u"a")}), -1);
  EXPECT_EQ(long_of(fnPosA, {str(u"\x0E01"), str(u"a"), lng(1)}), 0);
  EXPECT_EQ(narrow(text_of(fnMidA, {str(u"\x0E01"), lng(1)})), "");
  call(fnAscA, {str(u"\x0E01")});
  EXPECT_EQ(int_value(), -1);
}

// A code page whose characters take three bytes: the multibyte form is sized
// by counting, not by two bytes a unit.
TEST_F(StringFunctions, ByteFunctionsHoldThreeByteCharacters) {
  kvp::text::set_user_locale("en_US.UTF-8");
  // Forty characters of three bytes make 120 bytes, more than the 80 that two bytes a unit would
  // allow.
  const std::u16string euros(40, u'\x20AC');
  EXPECT_EQ(long_of(fnLenA, {str(euros.c_str())}), 120);
  EXPECT_EQ(narrow(text_of(fnLeftA, {str(euros.c_str()), lng(6)})), narrow(std::u16string(2, u'\x20AC')));
  // Byte 115 follows 38 whole characters (114 bytes), which leaves six bytes, or two characters.
  EXPECT_EQ(narrow(text_of(fnMidA, {str(euros.c_str()), lng(115)})), narrow(std::u16string(2, u'\x20AC')));
  // A blob argument is measured by its own bytes.
  EXPECT_EQ(long_of(fnLenA, {blob("abc")}), 3);
}

TEST_F(StringFunctions, RightToLeftTests) {
  const char16_t* alef = u"\x0627";
  // With no characters to object to, the "all" test holds for an empty text, while the "any" test
  // has nothing to find and fails.
  EXPECT_TRUE(bool_of(fnIsAllArabic, {str(u"")}));
  EXPECT_FALSE(bool_of(fnAnyArabic, {str(u"")}));
  EXPECT_TRUE(bool_of(fnIsAllArabic, {str(u"   ")}));
  EXPECT_TRUE(bool_of(fnIsArabic, {str(alef)}));
  // A Latin letter in front makes this test fail although an Arabic letter follows; the "any" test
  // below accepts the same arrangement in Hebrew.
  EXPECT_FALSE(bool_of(fnIsArabic, {str(u"a\x0627")}));
  EXPECT_TRUE(bool_of(fnAnyHebrew, {str(u"a\x05D0")}));
  EXPECT_FALSE(bool_of(fnIsAllHebrew, {str(u"a\x05D0")}));
  // Digits fail the plain "all" test, though blanks pass it; only the "and numbers" form admits
  // them.
  EXPECT_FALSE(bool_of(fnIsAllArabic, {str(u"\x0627" u"12")}));
  EXPECT_TRUE(bool_of(fnIsArabicAndNumbers, {str(u"\x0627" u"12")}));
  EXPECT_TRUE(bool_of(fnIsHebrewAndNumbers, {str(u"")}));
}

TEST_F(StringFunctions, ANullArgumentGivesANullResultOfTheResultType) {
  // The null stands in the first, middle or last place, and the result must still carry the
  // function's own type.
  struct Case {
    fntest::Handler h;
    std::vector<OT_DATA_NODE> args;
    std::uint16_t type;
  } cases[] = {
      {fnMid, {null(OT_STRING), lng(1)}, OT_STRING},
      {fnMid, {str(u"abc"), lng(1), null(OT_LONG)}, OT_STRING},
      {fnPos, {str(u"abc"), str(u"b"), null(OT_LONG)}, OT_LONG},
      {fnLastPos, {null(OT_STRING), str(u"b")}, OT_LONG},
      {fnReplace, {str(u"abc"), lng(1), lng(1), null(OT_STRING)}, OT_STRING},
      {fnFill, {str(u"a"), null(OT_LONG)}, OT_STRING},
      {fnLen, {null(OT_BLOB)}, OT_LONG},
      {fnAsc, {null(OT_STRING)}, OT_INTEGER},
      {fnChar, {null(OT_LONG)}, OT_CHARACTER},
      {fnMatch, {str(u"a"), null(OT_STRING)}, OT_BOOLEAN},
      {fnIsArabic, {null(OT_STRING)}, OT_BOOLEAN},
      {fnTrim, {null(OT_STRING), boolean(true)}, OT_STRING},
      {fnMidA, {null(OT_STRING), lng(1)}, OT_STRING},
  };
  for (const Case& c : cases) {
    // A null argument is no error: the handler still reports one result.
    ASSERT_EQ(call(c.h, c.args), 1);
    EXPECT_TRUE(is_null());
    EXPECT_EQ(type(), c.type);
  }
}

}  // namespace

namespace {

// Texts are measured eight units at a time from an aligned place: every
// start and every length up to a few blocks.
TEST(TextLength, EveryStartAndLength) {
  // With the buffer on a 16-byte boundary, starts 0 to 15 meet each of the eight unit offsets in a
  // block twice. The last terminator falls at 15 + 39 = 54, so the block around it stays well
  // inside the 80 units.
  alignas(16) char16_t buffer[80];
  for (std::size_t start = 0; start < 16; ++start) {
    for (std::size_t n = 0; n < 40; ++n) {
      // The refill wipes the previous terminator, which would otherwise end the longer text one
      // unit early.
      for (char16_t& c : buffer) c = u'x';
      buffer[start + n] = 0;
      EXPECT_EQ(kvvm::sysfunc::text_length(buffer + start), n) << start << " " << n;
    }
  }
}

}  // namespace
