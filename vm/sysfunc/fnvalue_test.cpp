// Tests on values (dates, times, numbers, null, objects), SetNull, SizeOf
// and the bounds of arrays.
#include <gtest/gtest.h>

#include "vm/objmgr/obarray.h"
#include "vm/sysfunc/fn_testing.h"
#include "vm/sysfunc/fnsystem.h"
#include "vm/values/otarray.h"
#include "vm/values/otseams.h"

namespace {

using namespace kvvm::sysfunc;

// Runs the value and array handlers on hand-built argument nodes and checks the type, value and
// null mark of what they return. A test passes its nodes to the inherited call and then reads the
// result through the fixture's accessors, or looks in args_ for what the handler did to its
// argument. Arrays are created by the tests themselves and freed by them at the end, since the
// handlers leave them in place.
class ValueTest : public fntest::SysFuncTest {
 protected:
  // Answers of a boolean handler: 1 true, 0 false, -1 null.
  int answer(fntest::Handler h, std::vector<OT_DATA_NODE> args) {
    // Null is tested first, so a null result comes back as -1 and is not mistaken for false.
    call(h, std::move(args));
    if (is_null()) return -1;
    EXPECT_EQ(type(), OT_BOOLEAN);
    return long_value() & 0xFFFF ? 1 : 0;
  }
  // The handlers recognise an array by the node's style and take its address from the value word,
  // so the type given here is that of the items.
  static OT_DATA_NODE array_node(void* array, std::uint16_t type) {
    return {ot_word(array), static_cast<std::uint16_t>(0x0D00 | OT_STYLE_ARRAY), type};
  }
};

TEST_F(ValueTest, TextsAreTestedAsDatesTimesAndNumbers) {
  struct Case {
    fntest::Handler h;
    const char16_t* text;
    int want;
  } cases[] = {
      {fnIsDate, u"1/5/2004", 1},  {fnIsDate, u"13/45/2004", 0}, {fnIsDate, u"soon", 0},
      {fnIsTime, u"10:30:15", 1},  {fnIsTime, u"25:61", 0},      {fnIsTime, u"", 0},
      {fnIsNumber, u"-.5", 1},     {fnIsNumber, u" 12 ", 1},     {fnIsNumber, u"", 0},
      {fnIsNumber, u"12a", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(answer(c.h, {str(c.text)}), c.want) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
  // A null text gives a null answer, whereas the empty text above gives false.
  for (fntest::Handler h : {fnIsDate, fnIsTime, fnIsNumber}) EXPECT_EQ(answer(h, {null(OT_STRING)}), -1);
}

TEST_F(ValueTest, IsNullIsNeverNullAndIsValidAsksForAnInstance) {
  EXPECT_EQ(answer(fnIsNull, {null(OT_LONG)}), 1);
  EXPECT_EQ(answer(fnIsNull, {lng(0)}), 0);
  EXPECT_EQ(answer(fnIsNull, {str(u"")}), 0);

  // The address of a local integer will do as an instance: fnIsValid only compares the value word
  // with 0. The two nodes after it, both with value 0, differ in the null mark alone, which is
  // tested first and turns false into null.
  int instance = 0;
  const std::uint16_t window = 0x4097;
  EXPECT_EQ(answer(fnIsValid, {OT_DATA_NODE{ot_word(&instance), 0x0500, window}}), 1);
  EXPECT_EQ(answer(fnIsValid, {OT_DATA_NODE{0, 0x0500, window}}), 0);
  EXPECT_EQ(answer(fnIsValid, {OT_DATA_NODE{0, 0x0501, window}}), -1);
  EXPECT_EQ(answer(fnIsValid, {lng(5)}), 0);
}

// Covers two ways of setting null: a simple value is freed and its word cleared, while an array
// keeps its address and gains the mark. With no argument there is no variable to change, and the
// result is -1.
TEST_F(ValueTest, SetNullReleasesTheValueAndMarksTheVariable) {
  call(fnSetNull, {str(u"text")});
  EXPECT_EQ(int_value(), 1);
  EXPECT_TRUE(ot_is_null(&args_[0]));
  EXPECT_EQ(args_[0].value, 0u);

  void* array = kvvm::ot::seams().array_create_static(s_, 1, 3, 0x0500, OT_LONG);
  ASSERT_NE(array, nullptr);
  call(fnSetNull, {array_node(array, OT_LONG)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_TRUE(ot_is_null(&args_[0]));
  EXPECT_TRUE(ot_is_array(&args_[0]));
  EXPECT_EQ(ot_ptr<void>(&args_[0]), array);  // the shape stays, its data gone
  EXPECT_EQ(answer(fnIsNull, {args_[0]}), 1);
  // SetNull emptied the array without releasing it, so it is still the test's to free.
  ot_free_array_value(s_, array);

  call(fnSetNull, {});
  EXPECT_EQ(int_value(), -1);
}

TEST_F(ValueTest, SizeOfIsZeroForAnyValue) {
  for (OT_DATA_NODE v : {lng(7), str(u"abc"), dbl(2.5)}) {
    call(fnSizeOf, {v});
    EXPECT_EQ(type(), OT_LONG);
    EXPECT_EQ(long_value(), 0);
  }
  call(fnSizeOf, {null(OT_STRING)});
  EXPECT_TRUE(is_null());
}

TEST_F(ValueTest, BoundsOfEachDimension) {
  // Pairs of lower and upper bound, one for each dimension: the upper bound of dimension 2 is at
  // index 2 * (2 - 1) + 1 = 3, which holds 10.
  const std::int32_t bounds[] = {-2, 4, 1, 10};
  void* grid = ot_array_create_bounded(s_, 70, ot_class_hndl(0xFFFF, OT_LONG), 0x0500, 2, bounds);
  ASSERT_NE(grid, nullptr);
  void* list = kvvm::ot::seams().array_create_dynamic(s_, 0x0D00, OT_STRING);
  // Asking for item 4, counted from 0, makes the list five items long, hence the upper bound of 5
  // expected below.
  ASSERT_NE(kvvm::ot::seams().array_item(s_, list, 4, true), nullptr);
  struct Case {
    fntest::Handler h;
    OT_DATA_NODE array;
    std::vector<OT_DATA_NODE> dim;
    std::int32_t want;
  } cases[] = {
      {fnLowerBound, array_node(grid, OT_LONG), {}, -2},
      {fnUpperBound, array_node(grid, OT_LONG), {}, 4},
      {fnLowerBound, array_node(grid, OT_LONG), {lng(2)}, 1},
      {fnUpperBound, array_node(grid, OT_LONG), {lng(2)}, 10},
      {fnUpperBound, array_node(grid, OT_LONG), {lng(3)}, -1},
      {fnLowerBound, array_node(grid, OT_LONG), {lng(0)}, -1},
      {fnLowerBound, array_node(list, OT_STRING), {}, 1},
      {fnUpperBound, array_node(list, OT_STRING), {}, 5},
      {fnLowerBound, lng(3), {}, -1},
  };
  for (const Case& c : cases) {
    std::vector<OT_DATA_NODE> args{c.array};
    args.insert(args.end(), c.dim.begin(), c.dim.end());
    call(c.h, args);
    // A missing dimension or a value that is no array gives -1, not null; null is kept for a null
    // argument, as the last two calls show.
    EXPECT_FALSE(is_null());
    EXPECT_EQ(long_value(), c.want) << (c.h == fnLowerBound ? "lower " : "upper ") << c.dim.size();
  }
  call(fnUpperBound, {array_node(grid, OT_LONG), null(OT_LONG)});
  EXPECT_TRUE(is_null());
  call(fnUpperBound, {null(OT_LONG)});
  EXPECT_TRUE(is_null());
  ot_free_array_value(s_, grid);
  ot_free_array_value(s_, list);
}

}  // namespace
