// The dynamic description area: inputs stored by their value's type, and
// outputs read by the described type, with the bounds and nulls of each.
#include "vm/builtins/services/fndynparm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/decimal/shdec.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/objapi.h"
#include "vm/sysfunc/fn_testing.h"
#include "vm/window/fn_testing.h"

namespace {

// Runs the dynamic parameter built-ins against a receiver whose fields are filled with real
// arrays, one per value type for the inputs and one for the outputs. SetUp builds the arrays
// through make and hangs them on area_; the tests reach single items through at and
// describe_output, run a handler with call, and then look at the result or at the item the handler
// wrote. Arrays are remembered in arrays_ so that TearDown can free them.
class DynamicParms : public fntest::SysFuncTest {
 protected:
  void SetUp() override {
    SysFuncTest::SetUp();
    // Three inputs and three outputs of every type.
    area_.array(FN_DDA_INPARMTYPE, make(OT_INTEGER, 3));
    area_.array(FN_DDA_OUTPARMTYPE, make(OT_INTEGER, 3));
    const std::uint16_t types[] = {OT_INTEGER, OT_LONG, OT_REAL, OT_DOUBLE, OT_DECIMAL, OT_STRING, OT_BOOLEAN,
                                   OT_UINT, OT_ULONG, OT_DATE, OT_TIME, OT_DATETIME, OT_LONGLONG, OT_BYTE};
    // k is the type code and types[k - 1] the type behind it, so long long is code 13, its inputs
    // in field 2 + 13 = 15 and its outputs in field 18 + 13 = 31. The string outputs get two items
    // instead of three, which puts output 3 past the end of that one array.
    for (std::uint32_t k = 1; k <= 14; ++k) {
      area_.array(FN_DDA_INPARMTYPE + k, make(types[k - 1], 3));
      area_.array(FN_DDA_OUTPARMTYPE + k, make(types[k - 1], k == 6 ? 2 : 3));
    }
  }
  void TearDown() override {
    // Freeing goes through s_, so it comes before the base class takes its state down.
    for (OB_NARRAY* a : arrays_) ob_narray_free(s_, a);
    SysFuncTest::TearDown();
  }
  OB_NARRAY* make(std::uint16_t type, std::uint32_t count) {
    // These types fit in the node's own 16-bit value; the others are held by pointer.
    const bool inline_ = type == OT_INTEGER || type == OT_BOOLEAN || type == OT_UINT || type == OT_BYTE;
    OB_NARRAY* a = ob_narray_create_dynamic(s_, nullptr, OB_NO_GROUP, type, sizeof(OT_DATA_NODE),
                                            inline_ ? OT_STORE_SHORT : OT_STORE_POINTER, 0, inline_ ? 1 : 0, nullptr);
    // Items start as nulls of the array's type, so an output no test has set reads as null.
    for (std::uint32_t i = 0; i < count; ++i)
      *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i, 1)) = OT_DATA_NODE{0, OT_STYLE_NULL, type};
    arrays_.push_back(a);
    return a;
  }
  // Takes the 1-based index a script uses and returns the item itself, so a test can both set it
  // and look at it.
  OT_DATA_NODE& at(std::uint32_t field, std::uint32_t index) {
    return *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, ot_ptr<OB_NARRAY>(&area_.at(field)), index - 1, 0));
  }
  // Sets the type code and the value together: describe_output(2, 5, v) puts 5 in item 2 of field
  // 18 and v in item 2 of field 23.
  void describe_output(std::uint32_t index, std::int16_t type, OT_DATA_NODE value) {
    at(FN_DDA_OUTPARMTYPE, index) = OT_DATA_NODE{static_cast<std::uint16_t>(type), OT_STORE_SHORT, OT_INTEGER};
    at(FN_DDA_OUTPARMTYPE + static_cast<std::uint32_t>(type), index) = value;
  }
  std::int16_t input_type(std::uint32_t index) { return static_cast<std::int16_t>(at(FN_DDA_INPARMTYPE, index).value); }

  fntest::Object area_{33};
  std::vector<OB_NARRAY*> arrays_;
};

TEST_F(DynamicParms, InputsAreStoredByTheirValuesType) {
  // The number needs more than 32 bits, so comparing all eight stored bytes also shows that
  // nothing was cut off.
  call(fnSetDynamicParm, {i16(1), ll(1234567890123)}, &area_);
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(input_type(1), 13);
  std::int64_t stored = 0;
  std::memcpy(&stored, ot_get_valptr(s_, &at(FN_DDA_INPARMTYPE + 13, 1)), 8);
  EXPECT_EQ(stored, 1234567890123);

  // A null still has a type: code 6 is recorded and the null itself goes to the string array.
  call(fnSetDynamicParm, {i16(2), null(OT_STRING)}, &area_);
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(input_type(2), 6);
  EXPECT_TRUE(ot_is_null(&at(FN_DDA_INPARMTYPE + 6, 2)));

  call(fnSetDynamicParm, {i16(3), blob("x")}, &area_);
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(input_type(3), 0);  // refused, and the type says so
  call(fnSetDynamicParm, {i16(4), i16(1)}, &area_);
  EXPECT_EQ(int_value(), -1);  // above the bound
  call(fnSetDynamicParm, {null(OT_INTEGER), i16(1)}, &area_);
  EXPECT_TRUE(is_null());
}

TEST_F(DynamicParms, OutputsAreReadByTheirDescribedType) {
  // 200 read as a signed byte would come out as -56.
  describe_output(1, 14, OT_DATA_NODE{200, OT_STORE_SHORT, OT_BYTE});
  describe_output(2, 5, dec(u"12.75"));
  // The node holds -7 as the unsigned word 65529; the getter has to give the sign back.
  describe_output(3, 1, OT_DATA_NODE{static_cast<std::uint16_t>(-7), OT_STORE_SHORT, OT_INTEGER});
  call(fnGetDynamicNumber, {i16(1)}, &area_);
  EXPECT_EQ(double_value(), 200.0);
  call(fnGetDynamicNumber, {i16(2)}, &area_);
  EXPECT_EQ(double_value(), 12.75);
  call(fnGetDynamicNumber, {i16(3)}, &area_);
  EXPECT_EQ(double_value(), -7.0);
  call(fnGetDynamicNumber, {i16(4)}, &area_);
  EXPECT_FALSE(is_null());
  EXPECT_EQ(double_value(), 0.0);
  call(fnGetDynamicNumber, {null(OT_INTEGER)}, &area_);
  EXPECT_TRUE(is_null());

  // A decimal of an integer output is 0.00, not null.
  call(fnGetDynamicDecimal, {i16(3)}, &area_);
  EXPECT_FALSE(is_null());
  SHDEC d{};
  std::memcpy(&d, result_.room, sizeof d);
  // Starts at -1 so that the 0.0 expected below can only come from the conversion.
  double asDouble = -1;
  shDecToDouble(&asDouble, &d);
  EXPECT_EQ(asDouble, 0.0);
  EXPECT_EQ(d.scale, 2);
  call(fnGetDynamicDecimal, {i16(2)}, &area_);
  std::memcpy(&d, result_.room, sizeof d);
  shDecToDouble(&asDouble, &d);
  EXPECT_EQ(asDouble, 12.75);

  // Strings ignore the described type and are bounded by their own array.
  at(FN_DDA_OUTPARMTYPE + 6, 1) = str(u"first");
  call(fnGetDynamicString, {i16(1)}, &area_);
  EXPECT_EQ(text(), u"first");
  // Item 2 exists and is null, so the result is null; item 3 lies beyond the two strings and gives
  // an empty text instead.
  call(fnGetDynamicString, {i16(2)}, &area_);
  EXPECT_TRUE(is_null());
  call(fnGetDynamicString, {i16(3)}, &area_);
  EXPECT_FALSE(is_null());
  EXPECT_EQ(text(), u"");

  // A date output that carries a time part: the same record, hour 255.
  SHTime t{};
  // Years count from 1900, so this is 2026.
  t.year = 126;
  t.month = 11;
  t.day = 29;
  t.hour = 13;
  t.minute = 14;
  t.second = 15;
  // Output 1 is still described as type 14, yet the date is found, because the getter goes to the
  // date array in field 28.
  at(FN_DDA_OUTPARMTYPE + 10, 1) = time_value(OT_DATE, t);
  call(fnGetDynamicDate, {i16(1)}, &area_);
  EXPECT_EQ(type(), OT_DATE);
  const SHTime got = time_result();
  EXPECT_EQ(got.year, 126);
  EXPECT_EQ(got.day, 29);
  EXPECT_EQ(got.minute, 14);
  EXPECT_EQ(got.hour, 255);
  at(FN_DDA_OUTPARMTYPE + 11, 1) = time_value(OT_TIME, t);
  call(fnGetDynamicTime, {i16(1)}, &area_);
  EXPECT_EQ(static_cast<std::uint16_t>(time_result().year), 0x8001);
  EXPECT_EQ(time_result().hour, 13);
  call(fnGetDynamicDateTime, {i16(9)}, &area_);  // above the bound: 1900-01-01 00:00:00
  EXPECT_EQ(time_result().year, 0);
  EXPECT_EQ(time_result().day, 1);
  call(fnGetDynamicDateTime, {i16(2)}, &area_);  // a null item
  EXPECT_TRUE(is_null());
}

}  // namespace
