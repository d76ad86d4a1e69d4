// Equality of values, arrays and structures, with the null rule.
#include "vm/values/otquery.h"

#include <cmath>
#include <functional>

#include "vm/values/ot_class_testing.h"
#include "vm/values/otarray.h"

namespace ottest {
namespace {

using Equality = ClassValueTest;

TEST_F(Equality, ArraysCompareItemByItemAndStopAtANull) {
  auto with_null = [&](std::initializer_list<std::int16_t> values, std::uint32_t nullAt) {
    void* a = ints(values);
    ot_array_index(s_, a, nullAt)->style |= OT_STYLE_NULL;
    return a;
  };
  struct Case {
    const char* what;
    std::function<void*()> a, b;
    std::int32_t equal, null;
  };
  const Case cases[] = {
      {"two missing arrays", [] { return nullptr; }, [] { return nullptr; }, 1, 0},
      {"missing and empty", [] { return nullptr; }, [&] { return anys({}); }, 0, 0},
      {"3 and 4 items", [&] { return ints({1, 2, 3}); }, [&] { return ints({1, 2, 3, 4}); }, 0, 0},
      {"equal integers", [&] { return ints({1, 2, 3}); }, [&] { return ints({1, 2, 3}); }, 1, 0},
      {"a difference before the null", [&] { return ints({1, 2}); }, [&] { return with_null({9, 2}, 1); }, 0, 0},
      {"a null first", [&] { return with_null({1, 2}, 0); }, [&] { return ints({9, 2}); }, -1, 1},
      {"any arrays by the first item's type", [&] { return anys({{7, 0x0500, OT_INTEGER}, {0x10005, 0x1D00, OT_LONG}}); },
       [&] { return anys({{7, 0x0500, OT_INTEGER}, {5, 0x1D00, OT_LONG}}); }, 1, 0},
      {"texts by case", [&] { return anys({text(u"abc")}); }, [&] { return anys({text(u"ABC")}); }, 0, 0},
  };
  for (const Case& k : cases) {
    void* a = k.a();
    void* b = k.b();
    std::int32_t null = 0;
    const std::int32_t eq = ot_is_array_eq(s_, a, b, &null);
    EXPECT_EQ(null, k.null) << k.what;
    if (!null) {
      EXPECT_EQ(eq, k.equal) << k.what;
    }
    ot_free_array_value(s_, a);
    ot_free_array_value(s_, b);
  }
}

TEST_F(Equality, StructuresCompareFieldsRecursively) {
  const std::uint16_t st = word(g_, u"u_s");
  OB_OBJECT* x = make(u"u_s");
  OB_OBJECT* y = make(u"u_s");
  ASSERT_TRUE(x && y);
  const std::uint32_t i = field(u"u_s", u"i"), r = field(u"u_s", u"r"), n = r + 1;  // n follows r
  const std::uint16_t nt = word(g_, u"u_n");
  OB_OBJECT* nested[] = {make(u"u_n"), make(u"u_n")};
  int k = 0;
  for (OB_OBJECT* o : {x, y}) {
    const OT_DATA_NODE inner{ot_word(nested[k++]), 0x0C04, nt};
    o->setField(n, &inner);
    const OT_DATA_NODE five{5, 0x0500, OT_INTEGER};
    o->setField(i, &five);
    const float one = 1.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &one, 4);
    const OT_DATA_NODE real{bits, 0x0900, OT_REAL};
    o->setField(r, &real);
  }
  const OT_DATA_NODE a{ot_word(x), 0x0C04, st}, b{ot_word(y), 0x0C04, st};
  std::int32_t null = 0;
  EXPECT_EQ(ot_is_struct_eq(s_, &a, &b, &null), 1);
  EXPECT_EQ(null, 0);
  EXPECT_EQ(ot_is_value_eq(&a, s_, &b, &null), 1) << "structure values compare by content";

  // A nested structure whose member is null stops the comparison with null.
  std::uint32_t last = 0;
  nested[0]->getFieldCount(&last);
  OT_DATA_NODE member{};
  nested[0]->getField(last - 1, &member);  // its own field x
  ASSERT_EQ(member.type, OT_INTEGER);
  member.style |= OT_STYLE_NULL;
  nested[0]->setField(last - 1, &member);
  ot_is_struct_eq(s_, &a, &b, &null);
  EXPECT_EQ(null, 1) << "the answer means nothing then";

  // Not a number is equal to nothing, itself included.
  const float nan = std::nanf("");
  std::uint32_t bits;
  std::memcpy(&bits, &nan, 4);
  const OT_DATA_NODE real{bits, 0x0900, OT_REAL};
  x->setField(r, &real);
  y->setField(r, &real);
  null = 0;
  EXPECT_EQ(ot_is_struct_eq(s_, &a, &b, &null), 0);

  // Plain objects are equal only as one instance.
  OB_OBJECT* p = make(u"u_p");
  OB_OBJECT* q = make(u"u_p");
  const std::uint16_t pt = word(g_, u"u_p");
  const OT_DATA_NODE pa{ot_word(p), 0x0C00, pt}, pb{ot_word(q), 0x0C00, pt};
  null = 0;
  EXPECT_EQ(ot_is_value_eq(&pa, s_, &pa, &null), 1);
  EXPECT_EQ(ot_is_value_eq(&pa, s_, &pb, &null), 0);
  for (OB_OBJECT* o : {x, y, p, q}) ob_destroy_rtinst(s_, o);
}

}  // namespace
}  // namespace ottest
