// Arrays: conversions between shapes and element types, copies, resets and
// arrays filled into objects.
#include "vm/values/otarray.h"

#include <functional>
#include <string>

#include "vm/values/ot_class_testing.h"
#include "vm/values/otassign.h"

namespace ottest {
namespace {

using ValueArrays = ClassValueTest;

// Positions count from zero whatever the array's lower bound: for an array converted to bounds 1
// to 3, item 0 is the first value.
OT_DATA_NODE* item(ob_this* s, void* a, std::uint32_t i) { return ot_array_index(s, a, i); }

// Each case pairs a conversion with the one error it should raise, 0 for none, and a check on the
// result. The loop at the end runs them all in the same way, so a new shape or type needs just
// another entry.
TEST_F(ValueArrays, ConversionsReshapeAndRetypeTheItems) {
  // Lower bound, then upper bound: {1, 3} spans 3 items and {1, 8} spans 8, the same counts that
  // are passed beside them.
  const std::int32_t three[] = {1, 3}, eight[] = {1, 8};
  struct Case {
    const char* what;
    std::function<void*()> convert;
    std::int32_t error;
    std::function<bool(void*)> check;
  };
  // Compares type and storage as well as the number, so items that kept their integer form fail
  // here even when their values are equal.
  auto longs = [&](void* a, std::initializer_list<std::int32_t> want) {
    if (!a || ot_array_num_items(s_, a) != want.size() || ot_array_class_id(s_, a) != OT_LONG) return false;
    std::uint32_t i = 0;
    for (std::int32_t w : want) {
      const OT_DATA_NODE* r = item(s_, a, i++);
      if (r->type != OT_LONG || ot_storage(r) != OT_STORE_LONG || ot_get_long_value(s_, r) != w) return false;
    }
    return true;
  };
  const Case cases[] = {
      {"5 integers into 3 longs", [&] { return ot_convert_bounded_to_bounded(s_, ints({1, 2, 3, 4, 5}), OT_LONG, 3, 1, three, 1); },
       0, [&](void* a) { return longs(a, {1, 2, 3}); }},
      {"5 integers into 8 longs", [&] { return ot_convert_bounded_to_bounded(s_, ints({1, 2, 3, 4, 5}), OT_LONG, 8, 1, eight, 1); },
       0, [&](void* a) { return longs(a, {1, 2, 3, 4, 5, 0, 0, 0}) && !ot_is_null(item(s_, a, 7)); }},
      {"integers into an unbounded array of doubles",
       [&] { return ot_convert_bounded_to_unbounded(s_, ints({7, -2}), OT_DOUBLE); }, 0,
       [&](void* a) {
         // Position 1 holds the second source value, so -2 has to arrive as the double -2.0 with
         // its sign kept.
         return ot_is_array_unbounded(s_, a) && ot_get_double_value(s_, item(s_, a, 1)) == -2.0 &&
                item(s_, a, 1)->type == OT_DOUBLE;
       }},
      {"characters of an any array into strings",
       [&] {
         // The third character differs from the others by the null bit in its style (0x0501
         // against 0x0500). It has to stay a null string and not become an empty one.
         return ot_convert_unbounded_to_unbounded(
             s_, anys({{u'a', 0x0500, OT_CHARACTER}, {u'b', 0x0500, OT_CHARACTER}, {0, 0x0501, OT_CHARACTER}}), OT_STRING);
       },
       0,
       [&](void* a) {
         return std::u16string(ot_ptr<char16_t>(item(s_, a, 0))) == u"a" &&
                std::u16string(ot_ptr<char16_t>(item(s_, a, 1))) == u"b" && ot_is_null(item(s_, a, 2));
       }},
      {"an any array holding a string into integers",
       [&] {
         // Two items already fit and the third is text, yet the conversion fails as a whole: no
         // partly filled array comes back.
         return ot_convert_unbounded_to_bounded(
             s_, anys({{1, 0x0500, OT_INTEGER}, {2, 0x0500, OT_INTEGER}, text(u"x")}), OT_INTEGER, 3, 1, three);
       },
       20540, [](void* a) { return a == nullptr; }},
      {"a null any gives null items", [&] {
         // The record is null and holds no array, but the result still has the three items asked
         // for, checked at its first and last place.
         OT_DATA_NODE any{0, 0x0401, OT_ANY};
         return ot_convert_any_to_bounded(s_, &any, OT_INTEGER, 3, 1, three);
       },
       0, [&](void* a) { return ot_is_null(item(s_, a, 0)) && ot_is_null(item(s_, a, 2)); }},
      {"an any holding no array", [&] {
         OT_DATA_NODE any{5, 0x0500, OT_INTEGER};
         return ot_convert_any_to_unbounded(s_, &any, OT_INTEGER);
       },
       20547, [](void* a) { return a == nullptr; }},
      {"a string in an any into characters", [&] {
         // The text sets the length: "hi" gives 2 items although the bounds ask for 3. The record
         // keeps its text through the conversion, so it is freed here.
         OT_DATA_NODE any = text(u"hi");
         void* a = ot_convert_any_to_bounded(s_, &any, OT_CHARACTER, 3, 1, three);
         ot_free_val_ptr(s_, &any);
         return a;
       },
       0, [&](void* a) { return ot_array_num_items(s_, a) == 2 && item(s_, a, 1)->value == u'i'; }},
      {"a missing array", [&] { return ot_convert_bounded_to_bounded(s_, nullptr, OT_LONG, 3, 1, three, 0); }, 20609,
       [](void* a) { return a == nullptr; }},
  };
  for (const Case& k : cases) {
    // Drops errors left from before, so the comparison below sees those of this conversion alone.
    errors();
    void* made = k.convert();
    EXPECT_TRUE(k.check(made)) << k.what;
    EXPECT_EQ(errors(), k.error ? std::vector<std::int32_t>{k.error} : std::vector<std::int32_t>{}) << k.what;
    // Failing cases arrive here with a null array.
    ot_free_array_value(s_, made);
  }
}

TEST_F(ValueArrays, CopiesOwnTheirTextsAndResetsKeepTheClass) {
  void* a = anys({text(u"one"), text(u"two")});
  // Set before the copy is made, so that the copy can be seen to carry the flag over.
  ot_array_set_free_data(s_, a, 1);
  void* b = ot_copy_array(s_, a);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ot_array_free_data(s_, b), 1);
  // Different addresses show that the texts were duplicated. With shared ones, the read after the
  // first array is freed would touch released memory.
  EXPECT_NE(item(s_, a, 0)->value, item(s_, b, 0)->value);
  ot_free_array_value(s_, a);
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(item(s_, b, 1))), u"two") << "the copy outlives the original";

  OT_DATA_NODE r{ot_word(b), 0x2D00, OT_ANY};
  // The reset puts another array, of the same class, into the record and does not free b, which is
  // why b is cleared and freed by itself below.
  EXPECT_EQ(ot_reset_array(s_, &r, 4), 1);
  EXPECT_NE(r.value, ot_word(b));
  EXPECT_EQ(ot_array_num_items(s_, ot_ptr<void>(&r)), 4u);
  EXPECT_EQ(ot_array_class_hndl(s_, ot_ptr<void>(&r)), ot_array_class_hndl(s_, b));
  ot_clear_array_items(s_, b, 1);
  EXPECT_EQ(ot_array_num_items(s_, b), 0u);
  ot_free_array_value(s_, b);
  ot_free_array(s_, &r);
  EXPECT_EQ(r.value, 0u);

  errors();
  EXPECT_EQ(ot_copy_array(s_, nullptr), nullptr);
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20609});
}

TEST_F(ValueArrays, ArraysFillObjectsFieldByField) {
  const std::uint16_t p = word(g_, u"u_p");
  // Items go to fields in order: 9 lands in a and "bee" in b.
  void* fits = anys({{9, 0x0500, OT_INTEGER}, text(u"bee")});
  void* o = ot_convert_array_to_object(s_, fits, p);
  ASSERT_NE(o, nullptr);
  OT_DATA_NODE f{};
  static_cast<OB_OBJECT*>(o)->getField(field(u"u_p", u"a"), &f);
  // An integer occupies the low 16 bits of the value word, so the rest is masked off before
  // comparing.
  EXPECT_EQ(f.value & 0xFFFF, 9u);
  static_cast<OB_OBJECT*>(o)->getField(field(u"u_p", u"b"), &f);
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&f)), u"bee");
  ob_destroy_rtinst(s_, static_cast<OB_OBJECT*>(o));

  // Three items are one more than the class takes (20548), and text in place of the first field's
  // integer does not convert (20549). In both cases the source array remains the test's to free.
  struct Case {
    std::function<void*()> array;
    std::int32_t error;
  } cases[] = {
      {[&] { return ints({1, 2, 3}); }, 20548},
      {[&] { return anys({text(u"no"), text(u"bee")}); }, 20549},
  };
  for (const Case& k : cases) {
    errors();
    void* a = k.array();
    EXPECT_EQ(ot_convert_array_to_object(s_, a, p), nullptr);
    EXPECT_EQ(errors(), std::vector<std::int32_t>{k.error});
    ot_free_array_value(s_, a);
  }

  // An any array of arrays becomes an array of filled objects.
  void* rows = kvvm::ot::seams().array_create_dynamic(s_, 0x0400, OT_ANY);
  *kvvm::ot::seams().array_item(s_, rows, 0, true) = OT_DATA_NODE{ot_word(fits), 0x2D00, OT_ANY};
  // The earlier conversion left fits intact, so it serves again as the single row. Two objects are
  // asked for, which leaves the second without a source.
  OT_DATA_NODE any{ot_word(rows), 0x2D00, OT_ANY};
  const std::int32_t two[] = {1, 2};
  errors();
  void* objects = ot_convert_any_to_bounded(s_, &any, p, 2, 1, two);
  ASSERT_NE(objects, nullptr);
  EXPECT_TRUE(errors().empty());
  OB_OBJECT* first = ot_ptr<OB_OBJECT>(item(s_, objects, 0));
  ASSERT_NE(first, nullptr);
  first->getField(field(u"u_p", u"a"), &f);
  EXPECT_EQ(f.value & 0xFFFF, 9u);
  EXPECT_NE(item(s_, objects, 1)->value, 0u) << "an item past the source's gets an unfilled instance";
  ot_free_array_value(s_, objects);
  ot_free_array_value(s_, rows);
}

}  // namespace
}  // namespace ottest
