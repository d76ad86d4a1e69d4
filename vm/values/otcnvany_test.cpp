// Conversions of values held by any to typed values, and the checks compiled
// code makes before it takes enumerations and objects out of an any.
#include <cstring>
#include <functional>
#include <string>

#include "vm/interp/rtengine.h"
#include "vm/values/otany.h"
#include "vm/values/otarray.h"
#include "vm/values/ot_class_testing.h"

namespace ottest {
namespace {

class AnyConversions : public ClassValueTest {
 protected:
  void SetUp() override {
    ClassValueTest::SetUp();
    s_->exprStackBase = stack_;
    s_->exprStackSize = 4;
    s_->exprStackTop = stack_;
  }
  void TearDown() override {
    s_->exprStackBase = s_->exprStackTop = nullptr;
    s_->exprStackSize = 0;
    ClassValueTest::TearDown();
  }
  OT_DATA_NODE chars(const char16_t* text) {
    OT_DATA_NODE r{0, 0x0D00, OT_STRING};
    ot_create_chararray_from_string(s_, text, &r);
    return r;
  }
  OT_DATA_NODE bytes(std::initializer_list<std::uint8_t> values) {
    void* a = kvvm::ot::seams().array_create_static(s_, 1, static_cast<std::int32_t>(values.size()), 0x0500, OT_BYTE);
    std::uint32_t i = 0;
    for (std::uint8_t v : values) *kvvm::ot::seams().array_item(s_, a, i++, false) = {v, 0x0500, OT_BYTE};
    return {ot_word(a), 0x2D00, OT_BYTE};
  }
  // Runs the instruction on a stack holding the record under one other slot.
  std::uint32_t convert(std::vector<std::uint16_t> ins, const OT_DATA_NODE& held) {
    stack_[0] = {};
    stack_[0].node = held;
    stack_[1] = {};
    stack_[1].node = {99, 0x0500, OT_INTEGER};
    s_->exprStackTop = stack_ + 2;
    ins.insert(ins.begin() + 1, 2);  // the slot below the top
    ins.resize(3, 0);
    const std::uint32_t status = kvvm::rt::call_opcode(ins[0], s_, ins.data(), s_, &result_);
    EXPECT_EQ(s_->exprStackTop, static_cast<void*>(stack_ + 2));
    EXPECT_EQ(stack_[1].node.value, 99u);
    return status;
  }
  const OT_DATA_NODE& slot() { return stack_[0].node; }

  OT_EXPR_SLOT stack_[4]{};
  OT_EXPR_SLOT result_{};
};

TEST_F(AnyConversions, ToSimpleTypes) {
  struct Case {
    const char* what;
    std::uint16_t op;
    std::function<OT_DATA_NODE()> held;
    std::int32_t error;
    std::function<bool(ob_this*, const OT_DATA_NODE&)> check;
  };
  auto word = [](std::uint32_t v, std::uint16_t style, std::uint16_t type) {
    return [=] { return OT_DATA_NODE{v, style, type}; };
  };
  auto is = [](std::int64_t v, std::uint16_t type) {
    return [=](ob_this* s, const OT_DATA_NODE& r) { return r.type == type && ot_get_longlong_value(s, &r) == v; };
  };
  auto text_is = [](const char16_t* want) {
    return [=](ob_this*, const OT_DATA_NODE& r) {
      return r.type == OT_STRING && r.style == 0x0D00 && ot_ptr<char16_t>(&r) && std::u16string(ot_ptr<char16_t>(&r)) == want;
    };
  };
  auto any = [](ob_this*, const OT_DATA_NODE&) { return true; };
  const Case cases[] = {
      {"long 70000 to integer", 346, word(70000, 0x1D00, OT_LONG), 0, is(4464, OT_INTEGER)},
      {"double -2.7 to integer", 346, [this] { return dbl(-2.7); }, 0, is(-2, OT_INTEGER)},
      {"decimal 2.5 to integer", 346, [this] { return dec(u"2.5"); }, 0, is(3, OT_INTEGER)},
      {"byte 200 to long", 348, word(200, 0x0500, OT_BYTE), 0, is(200, OT_LONG)},
      {"byte 200 to decimal", 350, word(200, 0x0500, OT_BYTE), 0,
       [](ob_this* s, const OT_DATA_NODE& r) { return r.type == OT_DECIMAL && ot_get_double_value(s, &r) == 200.0; }},
      {"long -1 to longlong", 544, word(0xFFFFFFFFu, 0x1D00, OT_LONG), 0, is(-1, OT_LONGLONG)},
      {"real 2.5 to double", 352, [] {
         const float f = 2.5f;
         std::uint32_t bits;
         std::memcpy(&bits, &f, 4);
         return OT_DATA_NODE{bits, 0x0900, OT_REAL};
       }, 0,
       [](ob_this* s, const OT_DATA_NODE& r) { return r.type == OT_DOUBLE && ot_get_double_value(s, &r) == 2.5; }},
      {"a null double to long keeps the null bit", 348, [this] { auto r = dbl(5); r.style |= 1; return r; }, 0,
       [](ob_this*, const OT_DATA_NODE& r) { return r.type == OT_LONG && r.style == 0x1D01; }},
      {"long to long stays", 348, word(7, 0x1D00, OT_LONG), 0, is(7, OT_LONG)},
      {"string to integer", 346, [this] { return text(u"12"); }, 20519, any},
      {"never-assigned any to integer", 346, word(0, 0x0401, OT_ANY), 20591, any},
      {"never-assigned any to string", 353, word(0, 0x0401, OT_ANY), 20591, any},
      {"void to long", 348, word(0, 0x0001, OT_VOID), 20563, any},
      {"array of integers to long", 348, [this] { return OT_DATA_NODE{ot_word(ints({1, 2})), 0x2D00, OT_INTEGER}; },
       20529, any},
      {"array of integers to blob", 355, [this] { return OT_DATA_NODE{ot_word(ints({1, 2})), 0x2D00, OT_INTEGER}; },
       20529, any},
      {"array of bytes to blob", 355, [this] { return bytes({1, 2, 3}); }, 0,
       [](ob_this*, const OT_DATA_NODE& r) {
         return r.type == OT_BLOB && r.style == 0x0D00 && ot_blob_size(ot_ptr<void>(&r)) == 3 &&
                ot_blob_bytes(ot_ptr<void>(&r))[2] == 3;
       }},
      {"string to blob", 355, [this] { return text(u"A"); }, 0,
       [](ob_this*, const OT_DATA_NODE& r) { return r.type == OT_BLOB && ot_blob_size(ot_ptr<void>(&r)) == 2; }},
      {"void to blob", 355, word(0, 0x2001, OT_VOID), 20563, any},
      {"character array to string", 353, [this] { return chars(u"hey"); }, 0, text_is(u"hey")},
      {"character to string", 353, word(u'x', 0x0500, OT_CHARACTER), 0, text_is(u"x")},
      {"a null character to string", 353, word(u'x', 0x0501, OT_CHARACTER), 0,
       [](ob_this*, const OT_DATA_NODE& r) { return r.type == OT_STRING && r.style == 0x0D01 && !r.value; }},
      {"number to string", 353, word(5, 0x1D00, OT_LONG), 20519, any},
      {"\"abc\" to character", 359, [this] { return text(u"abc"); }, 0,
       [](ob_this*, const OT_DATA_NODE& r) { return r.type == OT_CHARACTER && r.value == u'a' && r.style == 0x0500; }},
      {"\"\" to character", 359, [this] { return text(u""); }, 0,
       [](ob_this*, const OT_DATA_NODE& r) { return r.type == OT_CHARACTER && r.value == 0; }},
      {"boolean to boolean", 354, word(1, 0x0500, OT_BOOLEAN), 0,
       [](ob_this*, const OT_DATA_NODE& r) { return r.type == OT_BOOLEAN && r.value == 1; }},
      {"long to boolean", 354, word(1, 0x1D00, OT_LONG), 20519, any},
      {"string to date", 356, [this] { return text(u"2004-01-05"); }, 20519, any},
  };
  for (const Case& k : cases) {
    OT_DATA_NODE held = k.held();
    const OT_DATA_NODE before = held;
    EXPECT_EQ(convert({k.op}, held), 1u) << k.what;
    EXPECT_EQ(errors(), k.error ? std::vector<std::int32_t>{k.error} : std::vector<std::int32_t>{}) << k.what;
    if (k.error) {
      EXPECT_EQ(slot().value, before.value) << k.what << ": the slot stays";
    }
    EXPECT_TRUE(k.check(s_, slot())) << k.what;
    // The test owns what it made and what the conversion made.
    OT_DATA_NODE out = slot();
    if (before.style & OT_STYLE_ARRAY) ot_free_array_value(s_, ot_ptr<void>(&before));
    else if (before.type == OT_STRING || before.type == OT_DOUBLE || before.type == OT_DECIMAL)
      if (before.value != out.value) ob_free_value(s_, ot_ptr<void>(&before));
    if (!(out.style & OT_STYLE_ARRAY) && (out.type == OT_STRING || out.type == OT_BLOB || out.type == OT_DOUBLE ||
                                          out.type == OT_DECIMAL || out.type == OT_LONGLONG) &&
        out.value && out.value != ot_word(stack_[0].room))
      ob_free_value(s_, ot_ptr<void>(&out));
  }
}

TEST_F(AnyConversions, ToEnumerationsAndObjects) {
  const std::uint16_t color = word(g_, u"e_color");
  const std::uint16_t plain = word(g_, u"u_v"), other = word(g_, u"u_p"), autoinst = word(g_, u"u_n");
  ASSERT_NE(color, 0);
  // Enumerations: the same enumeration passes, anything else fails, never 20591.
  EXPECT_EQ(convert({361, color}, {1, 0x0402, color}), 1u);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(ot_check_any_enum_type(s_, &slot(), g_, color), 1);
  convert({361, color}, {1, 0x1D00, OT_LONG});
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20519});
  EXPECT_EQ(ot_check_any_enum_type(s_, &slot(), g_, color), 1) << "the error call's answer";
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20519});
  convert({361, color}, {0, 0x0401, OT_ANY});
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20519});
  convert({361, color}, {0, 0x0001, OT_VOID});
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20563});
  convert({361, color}, {ot_word(ints({1})), 0x2D00, OT_INTEGER});
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20529});
  ot_free_array_value(s_, ot_ptr<void>(&slot()));

  // Objects of the class pass unchanged; auto-instantiated ones are copied.
  OB_OBJECT* v = make(u"u_v");
  EXPECT_EQ(convert({362, plain}, {ot_word(v), 0x0D00, plain}), 1u);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(slot().value, ot_word(v));
  EXPECT_EQ(ot_check_any_object_type(s_, &slot(), g_, plain), 1);
  EXPECT_TRUE(errors().empty());
  convert({362, other}, {ot_word(v), 0x0D00, plain});
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20519});
  EXPECT_EQ(slot().value, ot_word(v));
  ot_check_any_object_type(s_, &slot(), g_, other);
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20519});
  EXPECT_EQ(convert({362, plain}, {0, 0x0D01, plain}), 1u) << "no instance passes";
  EXPECT_TRUE(errors().empty());
  OB_OBJECT* n = make(u"u_n");
  OT_DATA_NODE holder{ot_word(n), 0x0D00, autoinst};  // a variable holds it
  kvvm::ot::seams().add_reference(s_, n, &holder, true);
  EXPECT_EQ(convert({362, autoinst}, {ot_word(n), 0x0D00, autoinst}), 1u);
  EXPECT_EQ(errors(), std::vector<std::int32_t>{});
  EXPECT_NE(slot().value, ot_word(n)) << "a copy, never shared through the any";
  ASSERT_NE(slot().value, 0u);
  // A one-dimensional array fills an instance; two dimensions are refused.
  OT_DATA_NODE one{ot_word(ints({7})), 0x2D00, OT_INTEGER};
  EXPECT_EQ(ot_check_any_object_type(s_, &one, g_, autoinst), 1);
  EXPECT_EQ(ot_check_any_object_type(s_, &one, g_, plain), 1) << "the error call's answer";
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20529});
  EXPECT_EQ(convert({362, autoinst}, one), 1u);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(slot().type, autoinst);
  EXPECT_EQ(slot().style, 0x0D00);
  auto* filled = ot_ptr<OB_OBJECT>(&slot());
  ASSERT_NE(filled, nullptr);
  OB_VALUE x{};
  ASSERT_EQ(filled->getField(field(u"u_n", u"x"), &x), 0);
  EXPECT_EQ(static_cast<std::int16_t>(x.value), 7);
  const std::int32_t bounds[4] = {1, 2, 1, 2};
  void* square = ot_array_create_bounded(s_, 4, ot_class_hndl(1, OT_INTEGER), 0x0500, 2, bounds);
  convert({362, autoinst}, {ot_word(square), 0x2D00, OT_INTEGER});
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20561});
  ot_free_array_value(s_, square);
  convert({362, plain}, {5, 0x1D00, OT_LONG});
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20519});
}

// Strings, characters and character arrays of typed values, and the free flag.
TEST_F(AnyConversions, StringsAndCharacters) {
  char16_t* t = ob_dup_string(s_, u"xyz");
  EXPECT_EQ(convert({162, 1}, {ot_word(t), 0x0D00, OT_STRING}), 1u);
  EXPECT_EQ(slot().value, u'x');
  EXPECT_EQ(slot().type, OT_CHARACTER);
  EXPECT_EQ(slot().style, 0x0500);  // the text was freed: the sanitizer build sees a leak otherwise
  EXPECT_EQ(convert({162, 0}, {0, 0x0D01, OT_STRING}), 1u);
  EXPECT_EQ(slot().value, 0u);
  EXPECT_EQ(slot().style, 0x0501);
  EXPECT_EQ(convert({163}, {u'q', 0x0500, OT_CHARACTER}), 1u);
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&slot())), u"q");
  ob_free_value(s_, ot_ptr<void>(&slot()));
  t = ob_dup_string(s_, u"ab");
  EXPECT_EQ(convert({164, 1}, {ot_word(t), 0x0D00, OT_STRING}), 1u);
  EXPECT_TRUE(ot_is_array(&slot()));
  EXPECT_EQ(slot().type, OT_CHARACTER);
  const OT_DATA_NODE array = slot();
  EXPECT_EQ(convert({165}, array), 1u);
  EXPECT_FALSE(ot_is_array(&slot()));
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&slot())), u"ab");
  ob_free_value(s_, ot_ptr<void>(&slot()));
  ot_free_array_value(s_, ot_ptr<void>(&array));
  // A bounded character array: the bounds above the text (the lower one on
  // top) are popped first.
  stack_[0].node = {ot_word(ob_dup_string(s_, u"abcdef")), 0x0D00, OT_STRING};
  stack_[1].node = {4, 0x1D00, OT_LONG};
  stack_[2].node = {2, 0x1D00, OT_LONG};
  s_->exprStackTop = stack_ + 3;
  const std::uint16_t bounded[] = {465, 3, 1};
  EXPECT_EQ(kvvm::rt::call_opcode(465, s_, bounded, s_, &result_), 1u);
  EXPECT_EQ(s_->exprStackTop, static_cast<void*>(stack_ + 1));
  ASSERT_TRUE(ot_is_array(&slot()));
  EXPECT_EQ(ot_array_num_items(s_, ot_ptr<void>(&slot())), 3u);
  EXPECT_EQ(ot_array_index(s_, ot_ptr<void>(&slot()), 0)->value, u'a');
  ot_free_array_value(s_, ot_ptr<void>(&slot()));
  EXPECT_TRUE(errors().empty());
}

}  // namespace
}  // namespace ottest
