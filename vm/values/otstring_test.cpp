/*
 * Checks the text functions and the converter table of the value layer against written-out
 * results. The first fixture covers joining, character arrays, encodings and the locale's case and
 * order; the second covers the flat 22 by 22 table, the typed readers and byte swapping. Both work
 * on the session and storage that ValueTest provides, and blocks have to be given back to that
 * storage: the helpers of the first fixture free what they read, while the conversion tests free
 * the source block and the result separately. The locale is set without naming a session, so a
 * test that changes it puts null back at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "vm/values/ot_testing.h"

namespace ottest {
namespace {

class Texts : public ValueTest {
 protected:
  // Copies the content out and then frees the blob, so a result may be passed here once and must
  // not be a blob that the test still uses.
  std::vector<std::uint8_t> bytes(void* blob) {
    std::vector<std::uint8_t> v(ot_blob_bytes(blob), ot_blob_bytes(blob) + ot_blob_size(blob));
    kvstg_fee(storage_, blob);
    return v;
  }
  // Frees the array through ot_free_out_node, which also zeroes the record's value; the same
  // record can therefore take the next result.
  std::vector<char16_t> items(OT_DATA_NODE* r) {
    std::vector<char16_t> v;
    void* a = ot_ptr<void>(r);
    for (std::uint32_t i = 0; i < kvvm::ot::seams().array_count(s_, a); ++i)
      v.push_back(static_cast<char16_t>(kvvm::ot::seams().array_item(s_, a, i, false)->value));
    ot_free_out_node(s_, r);
    return v;
  }
  // A null text becomes "(null)", so an unexpected null shows up as a failed comparison and not as
  // a crash. Other texts are freed after copying.
  std::u16string take(char16_t* t) {
    std::u16string v = t ? t : u"(null)";
    if (t) kvstg_fee(storage_, t);
    return v;
  }
};

TEST_F(Texts, JoiningAndCharacterArrays) {
  EXPECT_EQ(take(ot_string_cat(s_, u"ab", nullptr)), u"ab");
  EXPECT_EQ(take(ot_string_cat(s_, nullptr, u"cd")), u"cd");
  EXPECT_EQ(take(ot_string_cat(s_, u"ab", u"cd")), u"abcd");
  EXPECT_EQ(ot_string_cat(s_, nullptr, nullptr), nullptr);
  // Unit 0 is its own terminator, so the text made from it is empty but not null.
  EXPECT_EQ(take(ot_get_string_from_char(s_, 0)), u"");

  // a, 0, b reads as "a".
  void* array = kvvm::ot::seams().array_create_dynamic(s_, 0x0500, OT_CHARACTER);
  const char16_t units[] = {u'a', 0, u'b'};
  // Asking with true creates the item. Only the value is set, since the reading of a character
  // array does not look at the style or type of its items.
  for (int i = 0; i < 3; ++i) kvvm::ot::seams().array_item(s_, array, i, true)->value = units[i];
  EXPECT_EQ(take(ot_get_string_from_chararray(s_, array)), u"a");
  kvvm::ot::seams().array_free(s_, array);
  EXPECT_EQ(take(ot_get_string_from_chararray(s_, nullptr)), u"");

  OT_DATA_NODE r{};
  ot_create_chararray_from_string(s_, u"xyz", &r);
  EXPECT_EQ(r.style, 0x2D00);
  EXPECT_EQ(r.type, OT_CHARACTER);
  EXPECT_EQ(items(&r), (std::vector<char16_t>{u'x', u'y', u'z'}));

  // Bounds 1 to 5 make five items: the seven-letter text loses f and g, the two-letter text gets
  // three zeros.
  const std::int32_t bounds[2] = {1, 5};
  ot_create_bounded_chararray_from_string(s_, u"abcdefg", bounds, &r);
  EXPECT_EQ(items(&r), (std::vector<char16_t>{u'a', u'b', u'c', u'd', u'e'}));
  ot_create_bounded_chararray_from_string(s_, u"ab", bounds, &r);
  EXPECT_EQ(items(&r), (std::vector<char16_t>{u'a', u'b', 0, 0, 0}));
}

TEST_F(Texts, EncodingsToBlobs) {
  // Encoding 0 depends on the user locale; with ISO 8859-1 the e-acute is the single byte E9,
  // where UTF-8 (encoding 2) needs C3 A9.
  kvp::text::set_user_locale("de_DE.ISO-8859-1");
  struct Case {
    const char16_t* text;
    int encoding;
    int terminator;
    std::vector<std::uint8_t> want;
  } cases[] = {
      {u"A", 3, 1, {0x00, 0x41, 0x00, 0x00}},
      {u"A", 1, 0, {0x41, 0x00}},
      {u"A", 2, 1, {0x41, 0x00}},
      {u"\u00e9", 2, 0, {0xC3, 0xA9}},
      {u"\u00e9", 0, 1, {0xE9, 0x00}},  // the locale's code page
      {u"\u20ac", 0, 0, {0x00}},        // not in the code page: one zero byte
      {u"A", 9, 0, {0x00}},             // unknown encoding
      {u"\ufeffA", 3, 0, {0xFF, 0xFE, 0x00, 0x41}},
  };
  // The last row shows that a leading byte order mark is not swapped with the rest: its bytes stay
  // FF FE while A becomes 00 41.
  for (const auto& c : cases) {
    EXPECT_EQ(bytes(ot_string_to_binary(s_, c.text, c.encoding, c.terminator)), c.want) << c.encoding;
  }
  kvp::text::set_user_locale(nullptr);

  void* a = kvvm::ot::alloc_blob(s_, 2);
  void* b = kvvm::ot::alloc_blob(s_, 1);
  ot_blob_bytes(a)[0] = 1, ot_blob_bytes(a)[1] = 2, ot_blob_bytes(b)[0] = 3;
  EXPECT_EQ(bytes(ot_binary_cat(s_, a, b)), (std::vector<std::uint8_t>{1, 2, 3}));
  OT_DATA_NODE blob{ot_word(a), 0x0C00, OT_BLOB};
  // This answer is blob a itself, so it is compared by address and not passed to bytes(), which
  // would free it before the release at the end.
  EXPECT_EQ(ot_any_to_binary(s_, &blob), a);  // the record's own blob
  OT_DATA_NODE str = owned_string(u"hi");
  EXPECT_EQ(bytes(ot_any_to_binary(s_, &str)), (std::vector<std::uint8_t>{'h', 0, 'i', 0}));
  OT_DATA_NODE bytesArray{};
  bytesArray.value = ot_word(kvvm::ot::seams().array_create_dynamic(s_, 0x0500, OT_BYTE));
  bytesArray.style = 0x2D00;
  bytesArray.type = OT_BYTE;
  // Writing item 1 of an empty array makes the count two. Item 0 then reads as zero and 0x1FF
  // keeps its low byte, hence 00 FF.
  kvvm::ot::seams().array_item(s_, ot_ptr<void>(&bytesArray), 1, true)->value = 0x1FF;
  EXPECT_EQ(bytes(ot_any_to_binary(s_, &bytesArray)), (std::vector<std::uint8_t>{0, 0xFF}));
  // An integer has no binary form here and gives null.
  OT_DATA_NODE i = held(OT_INTEGER, 1);
  EXPECT_EQ(ot_any_to_binary(s_, &i), nullptr);
  ot_free_out_node(s_, &bytesArray);
  kvstg_fee(storage_, a);
  kvstg_fee(storage_, b);
  ot_free_val_ptr(s_, &str);
}

TEST_F(Texts, CaseAndComparisonFollowTheLocale) {
  kvp::text::set_user_locale("en_US.UTF-8");
  std::u16string t = u"Ab\u00e9";
  ot_ansi_upper(s_, t.data());
  EXPECT_EQ(t, u"AB\u00c9");
  ot_ansi_lower(s_, t.data());
  EXPECT_EQ(t, u"ab\u00e9");
  // The order is the locale's and not that of the code units, in which B (0x42) would come before
  // a (0x61). The next check shows the lower-case letter first when only the case differs.
  EXPECT_LT(ot_ansi_strcmp(s_, u"a", u"B"), 0);
  EXPECT_LT(ot_ansi_strcmp(s_, u"a", u"A"), 0);
  kvp::text::set_user_locale(nullptr);
}

// Adds nothing to ValueTest; it gives the conversion tests a suite name of their own.
class Conversions : public ValueTest {};

TEST_F(Conversions, ThePresenceMatrix) {
  // The table is one flat array: the row is the source type, the column the target, 22 columns to
  // a row.
  auto has = [](int from, int to) { return OT_CONVERSION_TABLE[from * 22 + to] != nullptr; };
  const int numbers[] = {1, 2, 3, 4, 5, 9, 10, 20, 21};
  // Among these types each pair has a converter except a type with itself, so code that looks up
  // such a pair must expect a null entry.
  for (int a : numbers)
    for (int b : numbers) EXPECT_EQ(has(a, b), a != b) << a << "->" << b;
  // These types do have an entry for themselves, unlike the numeric ones above.
  for (int t : {11, 12, 13, 14, 15, 16, 17, 19}) EXPECT_TRUE(has(t, t)) << t;
  EXPECT_FALSE(has(6, 6));
  EXPECT_FALSE(has(18, 18));
  EXPECT_TRUE(has(6, 18));
  EXPECT_TRUE(has(18, 6));
  // Types 0, 7 and 8 appear neither as source nor as target.
  for (int t = 0; t < 22; ++t) {
    for (int none : {0, 7, 8}) {
      EXPECT_FALSE(has(none, t));
      EXPECT_FALSE(has(t, none));
    }
  }
  EXPECT_FALSE(has(6, 1));
  EXPECT_FALSE(has(12, 14));
}

TEST_F(Conversions, ValuesConvertInPlace) {
  // Narrowing keeps the low bits: 70000 - 65536 = 4464 and 300 - 256 = 44, while -5 as an unsigned
  // 16-bit number is 65531. A real is cut toward zero (-2.9 gives -2), but the decimal -7.9
  // becomes -8. The largest unsigned long has no exact float and reads back as 4294967296.
  struct Case {
    OT_DATA_NODE from;
    std::uint16_t to;
    double want;  // read back with the target's reader
    std::uint16_t style;
  } cases[] = {
      {held(OT_INTEGER, 0xFFFF), OT_ULONG, 4294967295.0, 0x1D00},
      {held(OT_INTEGER, 0xFFFF), OT_UINT, 65535, 0x0500},
      {held(OT_UINT, 65535), OT_LONG, 65535, 0x1D00},
      {held(OT_LONG, 70000, 0x1D00), OT_INTEGER, 4464, 0x0500},
      {held(OT_LONG, 300, 0x1D00), OT_BYTE, 44, 0x0500},
      {real(2.9f), OT_INTEGER, 2, 0x0500},
      {real(-2.9f), OT_LONG, -2, 0x1D00},
      {owned_double(1e20), OT_LONG, 0, 0x1D00},
      {held(OT_ULONG, 0xFFFFFFFFu, 0x1D00), OT_DOUBLE, 4294967295.0, 0x0D00},
      {held(OT_ULONG, 0xFFFFFFFFu, 0x1D00), OT_REAL, 4294967296.0, 0x0900},
      {owned_double(2.5), OT_DECIMAL, 2.5, 0x0D00},
      {owned_decimal(u"-7.9"), OT_LONGLONG, -8, 0x0D00},
      {owned_longlong(-5), OT_UINT, 65531, 0x0500},
      {held(OT_BYTE, 0x1FF), OT_INTEGER, 255, 0x0500},
  };
  for (auto& c : cases) {
    OT_DATA_NODE r = c.from;
    // For a value kept outside the record this is the address of its data. It must be noted before
    // the call, because the converter overwrites the value with the result.
    std::uintptr_t sourceBlock = ot_type_loc(s_, &r) ? r.value : 0;
    ASSERT_EQ(OT_CONVERSION_TABLE[r.type * 22 + c.to](s_, &r), 1);
    EXPECT_EQ(r.type, c.to);
    EXPECT_EQ(r.style, c.style) << c.from.type << "->" << c.to;
    if (c.to == OT_INTEGER)
      EXPECT_EQ(static_cast<std::int16_t>(ot_get_int_value(s_, &r)), c.want) << c.from.type;
    else
      EXPECT_EQ(ot_get_double_value(s_, &r), c.want) << c.from.type << "->" << c.to;
    if (sourceBlock) kvstg_fee(storage_, reinterpret_cast<void*>(sourceBlock));  // converters leave the source
    ot_free_val_ptr(s_, &r);
  }

  OT_DATA_NODE t = owned_string(u"xyz");
  // The text's address is noted first, since the record will hold a character afterwards and the
  // block could no longer be found through it.
  void* text = ot_ptr<void>(&t);
  OT_CONVERSION_TABLE[6 * 22 + 18](s_, &t);
  EXPECT_EQ(t.value, u'x');
  EXPECT_EQ(t.style, 0x0500);
  kvstg_fee(storage_, text);
  // An empty text converts to character 0.
  OT_DATA_NODE e = owned_string(u"");
  text = ot_ptr<void>(&e);
  OT_CONVERSION_TABLE[6 * 22 + 18](s_, &e);
  EXPECT_EQ(e.value, 0u);
  kvstg_fee(storage_, text);
  OT_DATA_NODE c = held(OT_CHARACTER, u'q');
  // The other direction makes a text block that the record owns and that has to be freed.
  OT_CONVERSION_TABLE[18 * 22 + 6](s_, &c);
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&c)), u"q");
  ot_free_val_ptr(s_, &c);

  SHTime when;
  shdtBuildTime(&when, 2020, 1, 2, 3, 4, 5, 6);
  // The record points at a local variable, so it must not be freed. Converting a date to a date
  // has to leave the record unchanged byte for byte.
  OT_DATA_NODE d{ot_word(&when), 0x0C00, OT_DATE}, before = d;
  OT_CONVERSION_TABLE[12 * 22 + 12](s_, &d);
  EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0);
}

// Numbers outside the target's range or not numbers at all convert without
// undefined behaviour (UBSan), both through the table and through the readers.
TEST_F(Conversions, OutOfRangeAndNotANumberConvertSafely) {
  // The values lie around the edges: 4294967296 is one above the largest unsigned 32-bit number
  // and -2147483649 one below the smallest signed one.
  const double sources[] = {1e20, -1e20, 4294967296.0, -2147483649.0, 1e300, std::nan(""), HUGE_VAL, -HUGE_VAL};
  const std::uint16_t targets[] = {OT_INTEGER, OT_UINT, OT_BYTE, OT_LONG, OT_ULONG, OT_LONGLONG, OT_REAL, OT_DECIMAL};
  for (double v : sources) {
    for (std::uint16_t to : targets) {
      for (bool single : {false, true}) {
        if (single && (v > 3.4e38 || v < -3.4e38)) continue;  // no such real
        OT_DATA_NODE r = single ? real(static_cast<float>(v)) : owned_double(v);
        std::uintptr_t sourceBlock = ot_type_loc(s_, &r) ? r.value : 0;
        // A real to a real, or a double to a type without an entry, has no converter; the record
        // then keeps its value.
        if (OT_CONVERTER f = OT_CONVERSION_TABLE[r.type * 22 + to]) f(s_, &r);
        if (sourceBlock) kvstg_fee(storage_, reinterpret_cast<void*>(sourceBlock));
        ot_free_val_ptr(s_, &r);
      }
      // The readers get a fresh record, because the converted one no longer holds the source
      // value.
      OT_DATA_NODE d = owned_double(v);
      (void)ot_get_int_value(s_, &d);
      (void)ot_get_long_value(s_, &d);
      (void)ot_get_uint_value(s_, &d);
      (void)ot_get_ulong_value(s_, &d);
      (void)ot_get_longlong_value(s_, &d);
      (void)ot_get_byte_value(s_, &d);
      (void)ot_get_float_value(s_, &d);
      ot_free_val_ptr(s_, &d);
    }
  }
  for (const char16_t* big : {u"99999999999999999999999999", u"-99999999999999999999999999", u"4294967296.5"}) {
    for (std::uint16_t to : targets) {
      OT_DATA_NODE r = owned_decimal(big);
      std::uintptr_t sourceBlock = ot_type_loc(s_, &r) ? r.value : 0;
      OT_CONVERTER f = OT_CONVERSION_TABLE[r.type * 22 + to];
      // Decimal to decimal has no entry, so the block is still the record's and is freed once,
      // through the record.
      if (!f) {
        ot_free_val_ptr(s_, &r);
        continue;
      }
      f(s_, &r);
      if (sourceBlock) kvstg_fee(storage_, reinterpret_cast<void*>(sourceBlock));
      ot_free_val_ptr(s_, &r);
    }
    OT_DATA_NODE d = owned_decimal(big);
    (void)ot_get_int_value(s_, &d);
    (void)ot_get_long_value(s_, &d);
    (void)ot_get_ulong_value(s_, &d);
    (void)ot_get_longlong_value(s_, &d);
    (void)ot_get_byte_value(s_, &d);
    ot_free_val_ptr(s_, &d);
  }
}

TEST_F(Conversions, SwappingUtf16Bytes) {
  // A is 0x0041 and becomes 0x4100. A first unit of 0xFEFF or 0xFFFE is left as it is while the
  // units after it are swapped. Null and empty texts answer -1.
  std::u16string a = u"A", bom = u"\ufeffA", reverse = u"\ufffeA";
  EXPECT_EQ(ot_swap_utf16_bytes(a.data()), 0);
  EXPECT_EQ(a[0], 0x4100);
  EXPECT_EQ(ot_swap_utf16_bytes(bom.data()), 0);
  EXPECT_EQ(bom, std::u16string(u"\ufeff\u4100"));
  ot_swap_utf16_bytes(reverse.data());
  EXPECT_EQ(reverse[0], 0xFFFE);
  std::u16string empty;
  EXPECT_EQ(ot_swap_utf16_bytes(empty.data()), -1);
  EXPECT_EQ(ot_swap_utf16_bytes(nullptr), -1);
}

}  // namespace
}  // namespace ottest
