#include "base/utf8/kvutf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"

namespace {

std::string bytes_of(const char* s) { return s ? std::string(s) : std::string(); }

std::string hex_bytes(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string from_hex_bytes(const std::string& h) {
  std::string out;
  if (h == "-") return out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

std::u16string from_hex_units(const std::string& h) {
  std::u16string out;
  if (h == "-") return out;
  for (std::size_t i = 0; i + 3 < h.size(); i += 4) out.push_back(static_cast<char16_t>(std::stoi(h.substr(i, 4), nullptr, 16)));
  return out;
}

std::string per_unit(const std::u16string& text) {
  const std::int32_t n = kvstg_UCS2toUTF8(nullptr, text.c_str(), 0);
  std::string out(static_cast<std::size_t>(n) + 1, '\x7F');
  EXPECT_EQ(kvstg_UCS2toUTF8(out.data(), text.c_str(), 0), n);
  EXPECT_EQ(out[static_cast<std::size_t>(n)], '\0');
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string plain(const std::u16string& text) {
  char* p = unistr2UTF8(text.c_str(), nullptr);
  std::string out = bytes_of(p);
  KvHeap_free(p);
  return out;
}

// The decoded text; the decoder into a caller's buffer must agree.
std::u16string decoded(const std::string& bytes, std::int32_t n = 0) {
  char16_t* p = UTF82unistr(bytes.c_str(), nullptr, nullptr, 0, n);
  std::u16string out = p ? std::u16string(p) : std::u16string();
  KvHeap_free(p);
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : std::strlen(bytes.c_str());
  std::u16string into(count + 1, u'\x7F');
  const std::size_t units = UTF82unibuf(into.data(), bytes.data(), count);
  EXPECT_EQ(into[count], u'\x7F');  // nothing is written past the room
  EXPECT_EQ(into.substr(0, units), out);
  return out;
}

TEST(Utf8, SurrogatePairPerUnitAndAsCharacter) {
  const std::u16string smile = u"\xD83D\xDE00";
  EXPECT_EQ(hex_bytes(per_unit(smile)), "EDA0BDEDB880");
  EXPECT_EQ(hex_bytes(plain(smile)), "F09F9880");
  EXPECT_EQ(decoded("\xF0\x9F\x98\x80"), smile);
  EXPECT_EQ(hex_bytes(per_unit(u"\u00E9\u20AC")), "C3A9E282AC");
}

TEST(Utf8, SingleUnitHelpers) {
  char buf[4] = {};
  EXPECT_EQ(unicode2UTF8(buf, u'A'), 1);
  EXPECT_EQ(unicode2UTF8(buf, 0x7FF), 2);
  EXPECT_EQ(unicode2UTF8(buf, 0xFFFD), 3);
  EXPECT_EQ(hex_bytes(std::string(buf, 3)), "EFBFBD");
  std::memset(buf, 0x55, sizeof buf);
  EXPECT_EQ(unicode2UTF8(buf, 0xFFFE), -1);
  EXPECT_EQ(unicode2UTF8(buf, 0xFFFF), -1);
  EXPECT_EQ(buf[0], 0x55);

  struct Case {
    const char* bytes;
    std::int32_t result;
    char16_t unit;
  } cases[] = {
      {"A", 1, u'A'},
      {"\xC3\xA9", 2, 0xE9},
      {"\xE2\x82\xAC", 3, 0x20AC},
      {"\xF0\x9F\x98\x80", -1, 0},  // lead of a four-byte sequence
      {"\x80", -1, 0},              // stray continuation
      {"\xC3", -1, 0},              // continuation missing
      {"\xE2\x82", -1, 0},
      {"\xC3\x41", -1, 0},          // not 10xxxxxx
  };
  for (const Case& c : cases) {
    char16_t unit = 0x1234;
    EXPECT_EQ(UTF82unicode(&unit, c.bytes), c.result) << hex_bytes(c.bytes);
    EXPECT_EQ(unit, c.result < 0 ? char16_t(0x1234) : c.unit) << hex_bytes(c.bytes);
  }
}

TEST(Utf8, DecodeStopsAndKeepsWhatItHas) {
  struct Case {
    std::string bytes;
    std::int32_t n;
    std::u16string expect;
  } cases[] = {
      {"ab\xC3", 0, u"ab"},                 // cut off by the end
      {std::string("ab\xE2\x82\0z", 6), 6, u"ab"},  // cut off by a terminator, n beyond it
      {"abcdef", 3, u"abc"},                // n bytes only
      {"a\xF8zz", 0, u"a"},                 // lead byte of no accepted form
      {"a\xF4\x80\x80\x80z", 0, u"a"},     // 0xF4 is not 111100xx
      {"a\x80z", 0, u"a"},                  // stray continuation
      {"a\xC3z", 0, u"a"},                  // continuation not 10xxxxxx
      {"\xC1\x81", 0, u"A"},                // overlong forms are accepted
      {"\xF0\x80\x81\x81", 0, u"A"},       // even as four bytes: one unit
      {"", 0, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(decoded(c.bytes, c.n), c.expect) << hex_bytes(c.bytes);
  EXPECT_EQ(UTF82unistr(nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(unistr2UTF8(nullptr, nullptr), nullptr);
}

TEST(Utf8, PrefixedBlock) {
  auto* block = reinterpret_cast<std::uint8_t*>(UTF82unistr("abc", nullptr, nullptr, 1, 0));
  ASSERT_NE(block, nullptr);
  EXPECT_GE(KvHeap_size(block), 12u);
  std::uint32_t count = 0;
  std::memcpy(&count, block, 4);
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(block + 4)), u"abc");
  KvHeap_free(block);
}

TEST(Utf8, ResultsInStorageContext) {
  kvstg_context* context = kvstg_begin(0);
  ASSERT_NE(context, nullptr);
  kvstg_pool* pool = kvstg_new_pool(context);

  char* u8 = unistr2UTF8(u"h\u00E9", context);
  ASSERT_NE(u8, nullptr);
  EXPECT_EQ(hex_bytes(u8), "68C3A9");
  EXPECT_GE(kvstg_sz(context, u8), 7u);  // three bytes a character and one

  char16_t* text = UTF82unistr("h\xC3\xA9", context, pool, 0, 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"h\u00E9");
  auto* block = reinterpret_cast<std::uint8_t*>(UTF82unistr("abc", context, pool, 1, 0));
  ASSERT_NE(block, nullptr);
  std::uint32_t count = 0;
  std::memcpy(&count, block, 4);
  EXPECT_EQ(count, 6u);
  kvstg_fee(context, u8);
  kvstg_free_pool(context, pool);  // releases text and block
  kvstg_end(context);
}

TEST(Utf8, UnitDecoderCountsSequences) {
  // One unit per sequence; four-byte and impossible leads give one unit too.
  EXPECT_EQ(kvstg_UTF8toUCS2(nullptr, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x80\xFF", 0), 6);
  char16_t out[8] = {};
  EXPECT_EQ(kvstg_UTF8toUCS2(out, "a\xC3\xA9\xED\xA0\xBD", 0), 3);
  EXPECT_EQ(std::u16string(out), u"a\u00E9\xD83D");
  EXPECT_EQ(kvstg_UTF8toUCS2(out, "ab\xE2\x82", 0), 2);  // cut off by the end
  EXPECT_EQ(std::u16string(out), u"ab");
  EXPECT_EQ(kvstg_UTF8toUCS2(out, nullptr, 0), 0);
  EXPECT_EQ(kvstg_UCS2toUTF8(nullptr, nullptr, 0), 0);
}

// Generated by testdata/gen_utf8_table.py from Python's own codecs.
TEST(Utf8, MatchesPythonCodecs) {
  std::ifstream in(KV_UTF8_TESTDATA "/utf8_table.tsv");
  ASSERT_TRUE(in) << "missing " KV_UTF8_TESTDATA "/utf8_table.tsv";
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string units, perunit, plainHex, back;
    fields >> units >> perunit >> plainHex >> back;
    const std::u16string text = from_hex_units(units);
    EXPECT_EQ(hex_bytes(per_unit(text)), perunit == "-" ? "" : perunit) << units;
    EXPECT_EQ(hex_bytes(plain(text)), plainHex == "-" ? "" : plainHex) << units;
    // Every unit comes back from its own sequence.
    std::vector<char16_t> round(text.size() + 1);
    EXPECT_EQ(kvstg_UTF8toUCS2(round.data(), from_hex_bytes(perunit).c_str(), 0), static_cast<std::int32_t>(text.size()));
    EXPECT_EQ(std::u16string(round.data()), text) << units;
    EXPECT_EQ(decoded(from_hex_bytes(plainHex)), from_hex_units(back)) << units;
    ++rows;
  }
  EXPECT_GT(rows, 0);
}

}  // namespace

namespace {

// Runs of ASCII go through in blocks: a character that is not ASCII, or a
// zero byte, at any place of a run must stop the block where a unit-by-unit
// conversion would.
TEST(Utf8, LongAsciiRunsWithABreakAtEveryPlace) {
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      std::u16string text(length, u'a');
      for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char16_t>(u'a' + i % 26);
      if (at < length) text[at] = u'\u00e9';
      char* utf8 = unistr2UTF8(text.c_str(), nullptr);
      ASSERT_NE(utf8, nullptr);
      std::string expected;
      for (char16_t c : text) {
        char unit[4];
        expected.append(unit, static_cast<std::size_t>(unicode2UTF8(unit, c)));
      }
      EXPECT_EQ(bytes_of(utf8), expected) << length << " " << at;
      char16_t* back = UTF82unistr(utf8, nullptr, nullptr, 0, 0);
      EXPECT_EQ(std::u16string(back), text) << length << " " << at;
      KvHeap_free(back);

      // A zero byte inside the counted bytes ends the text there.
      std::string withZero = expected;
      if (at < withZero.size()) withZero[at] = '\0';
      char16_t* cut = UTF82unistr(withZero.data(), nullptr, nullptr, 0, static_cast<std::int32_t>(withZero.size()));
      EXPECT_EQ(std::u16string(cut), text.substr(0, at < withZero.size() ? at : text.size())) << length << " " << at;
      KvHeap_free(cut);
      KvHeap_free(utf8);
    }
  }
}

}  // namespace
