/*
 * Exercises the property set through its COM-style interface: numbers kept as decimal text,
 * case-sensitive names, shared value objects, enumeration and annotations. Each test runs on its
 * own newly created set, so no property carries over between tests. Failures of a lookup are
 * checked as negative results, not as one particular code.
 */
#include "base/propset/propset.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/values/test_support.h"

namespace {

using kvtest::make_string;
using kvtest::Ref;
using kvtest::text_of;

class PropertySetTest : public ::testing::Test {
 protected:
  // A fatal failure here makes the framework skip the test body, so the bodies use the set without
  // checking it.
  void SetUp() override { ASSERT_EQ(KV_CreatePropertySet(set_.out()), kvp::S_OK); }
  std::u16string text(const char16_t* name) {
    Ref<kvp::IUnknown> v;
    if (set_->GetProperty(make_string(name).get(), v.out()) < 0) return u"<none>";
    Ref<ISH_String> s;
    EXPECT_EQ(v->QueryInterface(IID_ISH_String, reinterpret_cast<void**>(s.out())), kvp::S_OK);
    return text_of(s.get());
  }
  Ref<ISH_PropertySet> set_;
};

TEST_F(PropertySetTest, LongPropertiesAreDecimalText) {
  ASSERT_EQ(set_->SetLongProperty(make_string(u"Width").get(), -7), kvp::S_OK);
  EXPECT_EQ(text(u"Width"), u"-7");
  std::int32_t v = 0;
  EXPECT_EQ(set_->GetLongProperty(make_string(u"Width").get(), &v), kvp::S_OK);
  EXPECT_EQ(v, -7);

  // Reading stops at the first unit that is no digit: "12px" stores 12 yet fails, "px" stores 0
  // and fails. A leading space is skipped, and empty text counts as a successful 0.
  struct Case {
    const char16_t* text;
    kvp::HRESULT result;
    std::int32_t value;
  } cases[] = {{u"12px", kvp::E_FAIL, 12}, {u" 5", kvp::S_OK, 5}, {u"px", kvp::E_FAIL, 0}, {u"", kvp::S_OK, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(set_->SetProperty(make_string(u"P").get(), make_string(c.text).get()), kvp::S_OK);
    // 99 is none of the expected values, so a call that leaves the output untouched is caught.
    v = 99;
    EXPECT_EQ(set_->GetLongProperty(make_string(u"P").get(), &v), c.result);
    EXPECT_EQ(v, c.value);
  }
  v = 99;
  EXPECT_LT(set_->GetLongProperty(make_string(u"Missing").get(), &v), 0);
  EXPECT_EQ(v, 0);
}

TEST_F(PropertySetTest, NamesKeepTheirCaseAndValuesAreShared) {
  Ref<ISH_String> value = make_string(u"shared");
  ASSERT_EQ(set_->SetProperty(make_string(u"Width").get(), value.get()), kvp::S_OK);
  // Were case ignored, this would replace "shared" and the next check would read "3".
  ASSERT_EQ(set_->SetLongProperty(make_string(u"width").get(), 3), kvp::S_OK);
  EXPECT_EQ(text(u"Width"), u"shared");
  EXPECT_EQ(text(u"width"), u"3");
  Ref<kvp::IUnknown> got;
  ASSERT_EQ(set_->GetProperty(make_string(u"Width").get(), got.out()), kvp::S_OK);
  // Compares object identity, not text; both sides are IUnknown pointers before the cast to void*,
  // so the addresses are comparable.
  EXPECT_EQ(static_cast<void*>(got.get()), static_cast<void*>(static_cast<kvp::IUnknown*>(value.get())));

  Ref<ISH_EnumUnknown> names;
  ASSERT_EQ(set_->GetNames(names.out()), kvp::S_OK);
  // A set keeps the check independent of the enumeration order.
  std::set<std::u16string> seen;
  kvp::IUnknown* u = nullptr;
  while (names->Next(1, &u, nullptr) == kvp::S_OK) {
    seen.insert(text_of(static_cast<ISH_String*>(u)));
    u->Release();
  }
  EXPECT_EQ(seen, (std::set<std::u16string>{u"Width", u"width"}));
}

TEST_F(PropertySetTest, AnnotationsBelongToProperties) {
  Ref<ISH_String> note;
  EXPECT_LT(set_->GetAnnotation(make_string(u"Width").get(), note.out()), 0);
  EXPECT_FALSE(note);
  // Annotating a missing name fails and does not create the property.
  EXPECT_LT(set_->SetAnnotation(make_string(u"Width").get(), make_string(u"n").get()), 0);

  ASSERT_EQ(set_->SetLongProperty(make_string(u"Width").get(), 1), kvp::S_OK);
  ASSERT_EQ(set_->GetAnnotation(make_string(u"Width").get(), note.out()), kvp::S_OK);
  EXPECT_EQ(text_of(note.get()), u"");
  ASSERT_EQ(set_->SetAnnotation(make_string(u"Width").get(), make_string(u"pixels").get()), kvp::S_OK);
  ASSERT_EQ(set_->GetAnnotation(make_string(u"Width").get(), note.out()), kvp::S_OK);
  EXPECT_EQ(text_of(note.get()), u"pixels");

  // Removing the property takes its annotation; a new property starts without one.
  ASSERT_EQ(set_->RemoveProperty(make_string(u"Width").get()), kvp::S_OK);
  EXPECT_LT(set_->RemoveProperty(make_string(u"Width").get()), 0);
  ASSERT_EQ(set_->SetLongProperty(make_string(u"Width").get(), 2), kvp::S_OK);
  ASSERT_EQ(set_->GetAnnotation(make_string(u"Width").get(), note.out()), kvp::S_OK);
  EXPECT_EQ(text_of(note.get()), u"");
}

}  // namespace
