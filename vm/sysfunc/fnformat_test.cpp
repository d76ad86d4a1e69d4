// Display formatting: String by type, its null rules and the address format
// (tokens only, refused in secure mode); FN_FormatData by type.
#include "vm/sysfunc/fnformat.h"

#include <gtest/gtest.h>

#include "vm/sysfunc/fn_testing.h"
#include "vm/window/fntoken.h"

namespace {

using fntest::narrow;

class Formatting : public fntest::SysFuncTest {
 protected:
  std::u16string string_of(std::vector<OT_DATA_NODE> args) {
    EXPECT_EQ(call(fnString, std::move(args)), 1);
    EXPECT_EQ(type(), OT_STRING);
    return text();
  }
  std::u16string format_data(const OT_DATA_NODE& v, std::int32_t capacity = 64, std::int32_t* answer = nullptr) {
    std::u16string out(static_cast<std::size_t>(capacity) + 1, u'#');
    const std::int32_t a = FN_FormatData(s_, &v, out.data(), capacity);
    if (answer) *answer = a;
    return out.c_str();
  }
};

TEST_F(Formatting, StringByType) {
  EXPECT_EQ(narrow(string_of({lng(42)})), "42");
  EXPECT_EQ(narrow(string_of({dbl(1234.5), str(u"#,##0.00")})), "1,234.50");
  EXPECT_EQ(narrow(string_of({ll(-9000000000LL)})), "-9000000000");
  EXPECT_EQ(narrow(string_of({dec(u"12.50"), str(u"0.0")})), "12.5");
  EXPECT_EQ(narrow(string_of({boolean(true)})), "true");
  EXPECT_EQ(narrow(string_of({boolean(false), str(u"@@-@@@")})), "fa-lse");
  EXPECT_EQ(narrow(string_of({str(u"abc"), str(u"<[general]>")})), "<abc>");
  EXPECT_EQ(narrow(string_of({str(u"abc")})), "abc");
  // A blob is decoded in its encoding (UTF-16LE unless told).
  EXPECT_EQ(narrow(string_of({blob(std::string("\xFF\xFE" "h\0i\0", 6))})), "hi");
  EXPECT_EQ(narrow(string_of({blob("hi"), i16(2)})), "hi");
  EXPECT_EQ(narrow(string_of({blob(std::string("\0h\0i", 4)), i16(3)})), "hi");
  call(fnFromUnicode, {blob(std::string("o\0k\0", 4))});
  EXPECT_EQ(text(), u"ok");
  // A datetime whose record is all zeros shows 1900-01-01 at midnight.
  EXPECT_EQ(narrow(string_of({time_value(OT_DATETIME, SHTime{}), str(u"yyyy-mm-dd hh:mm:ss")})),
            "1900-01-01 00:00:00");
  SHTime t{};
  shdtBuildTime(&t, 2021, 7, 4, 25, 0, 0, 0);  // an hour out of range clears the time
  EXPECT_EQ(narrow(string_of({time_value(OT_DATETIME, t), str(u"yyyy-mm-dd hh:mm")})), "2021-07-04 00:00");
  // An empty format counts as absent.
  EXPECT_EQ(string_of({time_value(OT_DATE, t), str(u"")}), string_of({time_value(OT_DATE, t), str(u"[SHORTDATE]")}));
  // Types without a text form give an empty text.
  EXPECT_EQ(narrow(string_of({OT_DATA_NODE{0, 0x0D00, OT_CURSOR}})), "");
  // So does an enumeration value (here rpbuffer's primary!): scripts compare
  // it with a constant of its enumeration instead.
  EXPECT_EQ(narrow(string_of({OT_DATA_NODE{0, static_cast<std::uint16_t>(std::uint16_t{OT_STORE_SHORT} | std::uint16_t{OT_STYLE_ENUM}),
                                           0x40F0}})),
            "");
}

TEST_F(Formatting, NullValuesTakeTheFormatsNullSection) {
  call(fnString, {null(OT_DATE)});
  EXPECT_TRUE(is_null());
  call(fnString, {null(OT_DATE), null(OT_STRING)});
  EXPECT_TRUE(is_null());
  EXPECT_EQ(narrow(string_of({null(OT_DATE), str(u"yyyy-mm-dd;'none'")})), "none");
  EXPECT_EQ(narrow(string_of({null(OT_LONG), str(u"0;(0);'zero';'nothing'")})), "nothing");
  EXPECT_EQ(narrow(string_of({null(OT_STRING), str(u"<[general]>;'none'")})), "none");
  call(fnString, {blob("ab"), null(OT_INTEGER)});
  EXPECT_TRUE(is_null());
}

// The room of the string formatter follows the text, past 16 bits.
TEST_F(Formatting, LongTextsKeepTheirLengthThroughAStringFormat) {
  const std::u16string longText(70000, u'x');
  EXPECT_EQ(string_of({str(longText.c_str()), str(u"<[general]>")}), u"<" + longText + u">");
}

// The format "address" resolves a token of the native-address table only;
// any other number gives an empty text, and secure mode refuses it.
TEST_F(Formatting, AddressFormatResolvesTokensOnly) {
  static const char16_t kText[] = u"held text";
  const std::uint32_t token = FN_TokenAdd(kText);
  ASSERT_NE(token, 0u);
  EXPECT_EQ(narrow(string_of({ulng(token), str(u"ADDRESS")})), "held text");
  EXPECT_EQ(narrow(string_of({ll(token), str(u"address")})), "held text");
  EXPECT_EQ(narrow(string_of({lng(0), str(u"address")})), "");
  // A number that is no token (here: the low half of a real address) reads nothing.
  EXPECT_EQ(narrow(string_of({ulng(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(kText))),
                              str(u"address")})),
            "");
  // The refusal raises its run-time error; with no exception object to be
  // made in this fixture the error call answers 0, and so does the handler.
  s_->secureModeFlags = 1;
  EXPECT_EQ(call(fnString, {ulng(token), str(u"address")}), 0);
  EXPECT_EQ(narrow(text()), "");
  s_->secureModeFlags = 0;
  EXPECT_EQ(call(fnString, {ulng(token), str(u"address")}), 1);
  FN_TokenRelease(token);
  EXPECT_EQ(narrow(string_of({ulng(token), str(u"address")})), "");
}

TEST_F(Formatting, TheOleDefaultTextComesThroughItsSeam) {
  static std::vector<void*> asked;
  asked.clear();
  const OT_DATA_NODE ole{0x1234, 0x0C00, 0x4099};
  // Until the OLE layer is built, the default reports it and gives an empty text.
  kvvm::ot::Seams objects = ottest::fake_seams();
  objects.class_name = [](ob_this*, void*, std::uint16_t) -> const char16_t* { return u"OLEObject"; };
  kvvm::ot::install_seams(&objects);
  EXPECT_EQ(narrow(string_of({ole})), "");
  EXPECT_EQ(objects_.internalErrors.size(), 1u);
  const kvvm::sysfunc::FormatSeams fake{[](ob_this*, void* instance, std::u16string* out) {
    asked.push_back(instance);
    *out = u"default text";
    return true;
  }};
  kvvm::sysfunc::install_format_seams(&fake);
  EXPECT_EQ(narrow(string_of({ole})), "default text");
  EXPECT_EQ(asked, std::vector<void*>{reinterpret_cast<void*>(0x1234)});
  // Another class is no OLE object.
  kvvm::ot::install_seams(&ottest::fake_seams());
  EXPECT_EQ(narrow(string_of({ole})), "");
  EXPECT_EQ(asked.size(), 1u);
  kvvm::sysfunc::install_format_seams(nullptr);
}

TEST_F(Formatting, FormatDataByType) {
  struct Case {
    OT_DATA_NODE v;
    const char* text;
  } cases[] = {
      {i16(-5), "-5"},          {lng(-70000), "-70000"},      {u16(65535), "65535"},
      {ulng(4000000000u), "4000000000"}, {byte(200), "200"}, {boolean(true), "true"},
      {OT_DATA_NODE{u'Z', 0x0500, OT_CHARACTER}, "Z"}, {null(OT_LONG), "null"}, {null(OT_BLOB), "null"},
  };
  for (const Case& c : cases) {
    std::int32_t answer = 0;
    EXPECT_EQ(narrow(format_data(c.v, 64, &answer)), c.text);
    EXPECT_EQ(answer, 1);
  }
  std::int32_t answer = 0;
  EXPECT_EQ(narrow(format_data(ll(-9000000000LL), 64, &answer)), "-9000000000");
  EXPECT_EQ(narrow(format_data(dbl(2.5), 64, &answer)), "2.5");
  EXPECT_EQ(narrow(format_data(str(u"abcdef"), 4, &answer)), "abcd");
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(narrow(format_data(blob("ab"), 64, &answer)), "");
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(narrow(format_data(OT_DATA_NODE{0, 0x0500, OT_ANY}, 64, &answer)), "");
  EXPECT_EQ(answer, 0);
}

}  // namespace
