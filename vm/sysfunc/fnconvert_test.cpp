// The conversion functions: numbers from texts (cut to their width, held to
// the 64-bit range), blobs and other types; dates and times with their
// defaults; blob editing and its raw layouts; text encodings.
#include "vm/sysfunc/fnconvert.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/decimal/shdec.h"
#include "base/locale/intl.h"
#include "base/locale/test_settings.h"
#include "platform/profile/profile.h"
#include "vm/sysfunc/fn_testing.h"
#include "vm/values/otarray.h"

namespace {

using fntest::narrow;

class Conversion : public fntest::SysFuncTest {
 protected:
  SHDEC dec_result() const {
    SHDEC d{};
    std::memcpy(&d, result_.room, sizeof d);
    return d;
  }
  std::u16string dec_text() const {
    char16_t out[SHDEC_TEXT_SIZE]{};
    const SHDEC d = dec_result();
    shDecToAscii(out, &d);
    return out;
  }
  static SHTime record(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int micro = 0) {
    SHTime t{};
    shdtBuildTime(&t, year, month, day, hour, minute, second, micro);
    return t;
  }
  void expect_time(const SHTime& t, int year, int month, int day, int hour, int minute, int second, int micro = 0) {
    ASSERT_FALSE(is_null());
    const SHTime r = time_result();
    EXPECT_EQ(r.year + 1900, year);
    EXPECT_EQ(r.month + 1, month);
    EXPECT_EQ(r.day, day);
    EXPECT_EQ(r.hour, hour);
    EXPECT_EQ(r.minute, minute);
    EXPECT_EQ(r.second, second);
    EXPECT_EQ(r.microseconds, micro);
    (void)t;
  }
};

TEST_F(Conversion, NumbersFromTexts) {
  call(fnInteger, {str(u"70000")});
  EXPECT_EQ(int_value(), 4464);
  call(fnInteger, {str(u"abc")});
  EXPECT_EQ(int_value(), 0);
  EXPECT_FALSE(is_null());
  call(fnInteger, {str(u" -12.9 ")});
  EXPECT_EQ(int_value(), -12);
  call(fnLonglong, {str(u"1e3")});
  EXPECT_EQ(longlong_value(), 1);
  call(fnLong, {str(u"1e3")});
  EXPECT_EQ(long_value(), 1000);
  call(fnByte, {str(u"257")});
  EXPECT_EQ(result_.node.value & 0xFF, 1u);
  call(fnDouble, {str(u"2.5e-3")});
  EXPECT_DOUBLE_EQ(double_value(), 0.0025);
  call(fnDec, {str(u"12.345")});
  EXPECT_EQ(narrow(dec_text()), "12.345");
  // A text of 101 characters is not read.
  call(fnDec, {str(std::u16string(101, u'1').c_str())});
  EXPECT_EQ(narrow(dec_text()), "0.00");
  call(fnDec, {str(std::u16string(100, u'1').c_str())});
  EXPECT_EQ(narrow(dec_text()), "0.00");  // valid, but beyond the decimal's 30 digits
  call(fnLong, {str(std::u16string(101, u'1').c_str())});
  EXPECT_EQ(long_value(), 0);
}

// The locale's separators: thousands are left out, its decimal separator read as the point.
TEST_F(Conversion, NumbersFromTextsFollowTheLocalesSeparators) {
  call(fnInteger, {str(u"12,345")});
  EXPECT_EQ(int_value(), 12345);
  kvp::profile::write_profile_string(u"intl", u"sDecimal", u",");
  kvp::profile::write_profile_string(u"intl", u"sThousand", u".");
  kvshared_intl();
  call(fnDouble, {str(u"1.234,5")});
  EXPECT_DOUBLE_EQ(double_value(), 1234.5);
  call(fnLong, {str(u"1.234,9")});
  EXPECT_EQ(long_value(), 1234);
  call(fnDec, {str(u"-1.234,50")});
  EXPECT_EQ(narrow(dec_text()), "-1234.50");
  kvp::profile::write_profile_string(u"intl", u"sDecimal", nullptr);
  kvp::profile::write_profile_string(u"intl", u"sThousand", nullptr);
  kvshared_intl();
}

// Numbers beyond the 64-bit range are held at its ends before they are cut.
TEST_F(Conversion, TextNumbersBeyondSixtyFourBitsSaturate) {
  call(fnLonglong, {str(u"99999999999999999999999")});
  EXPECT_EQ(longlong_value(), std::numeric_limits<std::int64_t>::max());
  call(fnLonglong, {str(u"-99999999999999999999999")});
  EXPECT_EQ(longlong_value(), std::numeric_limits<std::int64_t>::min());
  call(fnLonglong, {str(u"-9223372036854775808")});
  EXPECT_EQ(longlong_value(), std::numeric_limits<std::int64_t>::min());
  call(fnLong, {str(u"1e30")});
  EXPECT_EQ(long_value(), -1);  // the low 32 bits of the largest longlong
  call(fnInteger, {str(u"-1e300")});
  EXPECT_EQ(int_value(), 0);  // the low 16 bits of the smallest longlong
}

TEST_F(Conversion, NumbersFromBlobsAndOtherTypes) {
  const std::string four("\x01\x02\x03\x84", 4);
  call(fnLong, {blob(four)});
  EXPECT_EQ(static_cast<std::uint32_t>(long_value()), 0x84030201u);
  call(fnInteger, {blob(four)});
  EXPECT_EQ(static_cast<std::uint16_t>(int_value()), 0x0201u);
  call(fnDouble, {blob(four)});  // shorter than a double
  EXPECT_EQ(double_value(), 0.0);
  call(fnLong, {dbl(-7.9)});
  EXPECT_EQ(long_value(), -7);
  call(fnLong, {boolean(true)});
  EXPECT_EQ(long_value(), 0);
  call(fnDec, {boolean(true)});
  EXPECT_EQ(narrow(dec_text()), "0.00");
  call(fnLong, {null(OT_STRING)});
  EXPECT_TRUE(is_null());
  EXPECT_EQ(type(), OT_LONG);
  call(fnLong2, {i16(-1), i16(2)});
  EXPECT_EQ(long_value(), 0x2FFFF);
  call(fnLonglong2, {ulng(5), ulng(1)});
  EXPECT_EQ(longlong_value(), (std::int64_t{1} << 32) + 5);
}

TEST_F(Conversion, DatesAndTimesWithTheirDefaults) {
  call(fnDate, {i16(2021), i16(3), i16(15)});
  expect_time(time_result(), 2021, 3, 15, 0, 0, 0);
  call(fnDate, {i16(2021), null(OT_INTEGER), i16(1)});
  expect_time(time_result(), 1900, 1, 1, 0, 0, 0);
  call(fnDate, {i16(2021), i16(2), i16(30)});
  expect_time(time_result(), 1900, 1, 1, 0, 0, 0);
  call(fnDate, {null(OT_INTEGER), i16(1), i16(1)});
  EXPECT_TRUE(is_null());
  call(fnDate, {str(u"abc")});
  expect_time(time_result(), 1900, 1, 1, 0, 0, 0);
  call(fnDate, {time_value(OT_DATETIME, record(2020, 5, 6, 7, 8, 9, 10))});
  expect_time(time_result(), 2020, 5, 6, 0, 0, 0);

  call(fnTime, {i16(23), i16(59), i16(59), lng(999999)});
  expect_time(time_result(), 1900, 1, 0, 23, 59, 59, 999999);
  call(fnTime, {i16(24), i16(0), i16(0)});
  expect_time(time_result(), 1900, 1, 0, 0, 0, 0);
  call(fnTime, {i16(10), i16(300), i16(0)});
  expect_time(time_result(), 1900, 1, 0, 0, 0, 0);
  call(fnTime, {i16(10), i16(1), null(OT_INTEGER)});
  expect_time(time_result(), 1900, 1, 0, 0, 0, 0);
  call(fnTime, {str(u"abc")});
  expect_time(time_result(), 1900, 1, 0, 0, 0, 0);
  call(fnTime, {time_value(OT_DATETIME, record(2020, 5, 6, 7, 8, 9, 10))});
  expect_time(time_result(), 1900, 1, 0, 7, 8, 9, 10);

  call(fnDateTime, {str(u"abc")});
  EXPECT_TRUE(is_null());
  EXPECT_EQ(type(), OT_DATETIME);
  call(fnDateTime, {time_value(OT_DATE, record(2020, 5, 6)), time_value(OT_TIME, record(1900, 1, 0, 7, 8, 9, 10))});
  expect_time(time_result(), 2020, 5, 6, 7, 8, 9, 10);
  call(fnDateTime, {time_value(OT_DATE, record(2020, 5, 6)), null(OT_TIME)});
  EXPECT_TRUE(is_null());
  call(fnDateTime, {blob("short")});
  EXPECT_TRUE(is_null());
}

// The binary forms: a long is 4 bytes, a date-time the 12 bytes of its
// record, a decimal the 16 bytes of its record; and they read back.
TEST_F(Conversion, BlobEditWritesRawLayoutsInPlaceWithoutGrowing) {
  ASSERT_EQ(call(fnBlobEdit, {blob(std::string(4, '\0')), ulng(1), lng(0x04030201)}), 1);
  EXPECT_EQ(static_cast<std::uint32_t>(long_value()), 5u);
  {
    const void* b = ot_ptr<const void>(&args_[0]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ot_blob_bytes(b)), ot_blob_size(b)), "\x01\x02\x03\x04");
  }
  ASSERT_EQ(call(fnBlobEdit, {blob("abcd"), ulng(2), lng(0x04030201)}), 1);
  EXPECT_TRUE(is_null());
  {
    const void* b = ot_ptr<const void>(&args_[0]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ot_blob_bytes(b)), ot_blob_size(b)), "abcd");
  }
  call(fnBlobEdit, {blob("abcd"), ulng(0), byte(1)});
  EXPECT_TRUE(is_null());

  const SHTime when = record(2021, 12, 31, 23, 58, 57, 123456);
  call(fnBlobEdit, {blob(std::string(12, '\xEE')), ulng(1), time_value(OT_DATETIME, when)});
  EXPECT_EQ(static_cast<std::uint32_t>(long_value()), 13u);
  const void* b = ot_ptr<const void>(&args_[0]);
  const std::string dateBytes(reinterpret_cast<const char*>(ot_blob_bytes(b)), 12);
  EXPECT_EQ(dateBytes.substr(0, 11), std::string("\x40\xE2\x01\x00" "\x79\x00" "\x0B\x1F\x17\x3A\x39", 11));
  call(fnDateTime, {blob(dateBytes)});
  expect_time(time_result(), 2021, 12, 31, 23, 58, 57, 123456);

  call(fnBlobEdit, {blob(std::string(16, '\xEE')), ulng(1), dec(u"-12.34")});
  EXPECT_EQ(static_cast<std::uint32_t>(long_value()), 17u);
  const void* d = ot_ptr<const void>(&args_[0]);
  const std::string decBytes(reinterpret_cast<const char*>(ot_blob_bytes(d)), 16);
  EXPECT_EQ(decBytes, std::string("\xD2\x04\0\0" "\0\0\0\0" "\0\0\0\0" "\0\0" "\x01\x02", 16));
  call(fnDec, {blob(decBytes)});
  EXPECT_EQ(narrow(dec_text()), "-12.34");

  // A text with its terminator, in the encoding asked for.
  call(fnBlobEdit, {blob(std::string(4, '\xEE')), ulng(1), str(u"ab"), i16(2)});
  EXPECT_EQ(static_cast<std::uint32_t>(long_value()), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ot_blob_bytes(ot_ptr<const void>(&args_[0]))), 4),
            std::string("ab\0\xEE", 4));
  call(fnBlobEdit, {blob(std::string(4, '\0')), ulng(1), boolean(true)});
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ot_blob_bytes(ot_ptr<const void>(&args_[0]))), 4),
            std::string("\x01\0\0\0", 4));
}

TEST_F(Conversion, BlobBytes) {
  call(fnBlobMid, {blob("abcdef"), ulng(0), ulng(2)});
  EXPECT_EQ(blob_bytes(), "ab");
  call(fnBlobMid, {blob("abcdef"), ulng(5)});
  EXPECT_EQ(blob_bytes(), "ef");
  call(fnBlobMid, {blob("abc"), ulng(9)});
  EXPECT_EQ(blob_bytes(), "");
  EXPECT_FALSE(is_null());

  OT_DATA_NODE variable = byte(0);
  call(fnGetByte, {blob("xyz"), ulng(2), variable});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(args_[2].value, static_cast<std::uintptr_t>('y'));
  call(fnGetByte, {blob("xyz"), ulng(0), variable});
  EXPECT_EQ(int_value(), -1);
  call(fnGetByte, {blob("xyz"), ulng(4), variable});
  EXPECT_EQ(int_value(), -1);

  call(fnSetByte, {blob("xyz"), ulng(3), byte('!')});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ot_blob_bytes(ot_ptr<const void>(&args_[0]))), 3), "xy!");
  call(fnSetByte, {blob("xyz"), ulng(4), byte('!')});
  EXPECT_EQ(int_value(), -1);
  call(fnSetByte, {blob("xyz"), ulng(1), lng('!')});
  EXPECT_EQ(int_value(), -1);

  call(fnGetByteArray, {blob("a\xFF")});
  ASSERT_TRUE(ot_is_array(&result_.node));
  void* array = ot_ptr<void>(&result_.node);
  ASSERT_EQ(ot_array_num_items(s_, array), 2u);
  EXPECT_EQ(ot_array_index(s_, array, 0)->value, static_cast<std::uintptr_t>('a'));
  EXPECT_EQ(ot_array_index(s_, array, 1)->value, 0xFFu);
  call(fnGetByteArray, {null(OT_BLOB)});
  EXPECT_TRUE(is_null());
}

// A blob of at least 12 bytes is read as UTF-16 text first, then as the raw record.
TEST_F(Conversion, DatesFromTheTextOfABlob) {
  const std::u16string when = u"2021/03/15 10:11:12";
  call(fnDateTime, {blob(std::string(reinterpret_cast<const char*>(when.data()), when.size() * 2))});
  expect_time(time_result(), 2021, 3, 15, 10, 11, 12);
  call(fnTime, {blob(std::string(reinterpret_cast<const char*>(when.data()), when.size() * 2))});
  expect_time(time_result(), 2021, 3, 15, 10, 11, 12);
  call(fnDate, {blob(std::string(11, '\x01'))});
  expect_time(time_result(), 1900, 1, 1, 0, 0, 0);
}

TEST_F(Conversion, TextEncodings) {
  call(fnBlob, {str(u"")});
  EXPECT_FALSE(is_null());
  EXPECT_EQ(blob_bytes(), "");
  call(fnBlob, {str(u"ab")});
  EXPECT_EQ(blob_bytes(), std::string("a\0b\0", 4));
  call(fnBlob, {str(u"ab"), i16(3)});
  EXPECT_EQ(blob_bytes(), std::string("\0a\0b", 4));
  call(fnToUTF8, {str(u"\x20AC")});
  EXPECT_EQ(blob_bytes(), "\xE2\x82\xAC");
  // A character outside the code page: one zero byte.
  call(fnToAnsi, {str(u"a\x4E2D")});
  EXPECT_EQ(blob_bytes(), std::string(1, '\0'));
  call(fnFromUTF8, {blob("\xEF\xBB\xBF" "a\xE2\x82\xAC")});
  EXPECT_EQ(text(), u"a\x20AC");
  call(fnFromUTF8, {blob(std::string("ab\0cd", 5))});
  EXPECT_EQ(text(), u"ab");
  call(fnFromAnsi, {blob(std::string("ab\0cd", 5))});
  EXPECT_EQ(text(), u"ab");
  call(fnFromAnsi, {null(OT_BLOB)});
  EXPECT_TRUE(is_null());
  call(fnToUnicode, {null(OT_STRING)});
  EXPECT_TRUE(is_null());
  EXPECT_EQ(type(), OT_BLOB);
}

}  // namespace
