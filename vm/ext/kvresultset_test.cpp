// The result-set adapters: a native set read through IKV_ResultSet, and the
// accessor that reads an IKV_ResultSet back into native deliveries.
#include "vm/ext/kvresultset.h"

#include <gtest/gtest.h>

#include <string>

#include "base/valobj/valobj.h"
#include "vm/ext/testing/kvni_resultset.h"

namespace {

using kvnitest::Column;
using kvnitest::Item;
using kvnitest::Recorder;
using kvnitest::TableSet;
using kvvm::ext::new_result_set_accessor;
using kvvm::ext::new_result_set_adapter;

// Takes over the maker's reference and releases it at the end of the scope.
template <typename T>
struct Ref {
  T* p;
  // Adds no reference, so the pointer must come fresh from its maker and must not be null; the
  // destructor releases it unchecked.
  explicit Ref(T* made) : p(made) {}
  // A copy would release the same reference twice.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { p->Release(); }
  T* operator->() const { return p; }
};

// The item holds the exact bytes or text the native set delivers, so the far end can be compared
// byte for byte.
struct Case {
  const char* what;
  std::uint16_t type;
  Item delivered;
};

// Several values sit where a conversion could lose something: 65535 and 4000000000 do not fit the
// signed types of their size, and 1.5 and -2.25 are exact in binary. Blobs are absent because the
// accessor delivers no value for them.
std::vector<Case> every_type() {
  return {
      {"integer", 1, Item::of(std::int16_t{-5})},
      {"unsigned integer", 9, Item::of(std::uint16_t{65535})},
      {"long", 2, Item::of(std::int32_t{-70000})},
      {"boolean", 7, Item::of(std::int32_t{1})},
      {"unsigned long", 10, Item::of(std::uint32_t{4000000000u})},
      {"real", 3, Item::of(1.5f)},
      {"double", 4, Item::of(-2.25)},
      {"decimal", 5, Item::text(u"-123.45")},
      {"string of 300 characters", 6, Item::text(std::u16string(300, u'x') + u"end")},
      {"date", 12, Item::of(KVDateRecord{2024, 2, 29, 0})},
      {"time", 13, Item::of(KVTimeRecord{12, 30, 15, 0, 250000})},
      {"date-time", 14, Item::of(KVDateTimeRecord{{1999, 12, 31, 0}, {23, 59, 58, 0, 999999}})},
  };
}

// Every type crosses a native set, its COM adapter and the accessor over
// that adapter unchanged; null items stay null.
TEST(ResultSetAdapters, EveryTypeCrossesBothAdaptersUnchanged) {
  // Lives on the stack, so both adapters must be gone before it is; the inner block sees to that.
  TableSet native;
  const std::vector<Case> cases = every_type();
  native.rows.resize(2);
  for (const Case& c : cases) {
    native.columns.push_back({u"c", c.type, 10});
    // Row 1 holds the values and row 2 a null for every column.
    native.rows[0].push_back(c.delivered);
    native.rows[1].push_back(std::nullopt);
  }
  {
    // The accessor takes its own reference to this adapter, so the adapter is freed only after
    // both holders have let go.
    Ref<IKV_ResultSet> set(new_result_set_adapter(&native));
    Ref<IKV_ResultSetAccessor> accessor(new_result_set_accessor(set.p));
    EXPECT_EQ(accessor->GetRowCount(), 2);
    ASSERT_EQ(accessor->GetColumnCount(), static_cast<std::int32_t>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // Columns count from 1, so case 0 is column 1.
      const auto column = static_cast<std::int32_t>(i + 1);
      Recorder value(cases[i].type);
      ASSERT_EQ(accessor->GetItemData(1, column, &value), 1) << cases[i].what;
      ASSERT_EQ(value.got, Recorder::Got::Value) << cases[i].what;
      // The size must match too, so an integer has to come back in 2 bytes and not widened.
      EXPECT_EQ(value.item.size, cases[i].delivered.size) << cases[i].what;
      EXPECT_EQ(value.item.bytes, cases[i].delivered.bytes) << cases[i].what;
      Recorder null(cases[i].type);
      ASSERT_EQ(accessor->GetItemData(2, column, &null), 1) << cases[i].what;
      EXPECT_EQ(null.got, Recorder::Got::Null) << cases[i].what;
    }
  }
  EXPECT_EQ(native.refs, 0u) << "the last releases let go of the native set";
}

// The COM adapter answers each column only through the operation of its
// type, and gives value objects of the values delivered.
TEST(ResultSetAdapters, TheComFormChecksTypesAndMakesValueObjects) {
  TableSet native;
  // The last column has type code 8, which neither adapter handles.
  native.columns = {{u"when", 12, 8}, {u"name", 6, 20}, {u"count", 9, 2}, {u"picture", 11, 0}, {u"odd", 8, 0}};
  native.rows = {{Item::of(KVDateRecord{2024, 3, 1, 0}), Item::text(u"Ann"), Item::of(std::uint16_t{40000}),
                  Item::of(std::int32_t{0}), Item::of(std::int32_t{0})}};
  Ref<IKV_ResultSet> set(new_result_set_adapter(&native));

  ISH_String* name = nullptr;
  // Starting at -1 shows that the adapter really writes the zeros expected below.
  std::int32_t r1 = -1, r2 = -1, width = 0;
  std::uint16_t type = 0;
  ASSERT_EQ(set->GetColumnInfo(2, &name, &r1, &type, &width, &r2), kvp::S_OK);
  const char16_t* text = nullptr;
  name->GetText(&text);
  EXPECT_EQ(std::u16string(text), u"name");
  name->Release();
  EXPECT_EQ(type, 6);
  EXPECT_EQ(width, 20);
  EXPECT_EQ(r1, 0);
  EXPECT_EQ(r2, 0);

  ISH_Date* date = nullptr;
  ASSERT_EQ(set->GetDate(1, 1, &date), kvp::S_OK);
  std::int32_t y = 0, m = 0, d = 0;
  date->GetYear(&y);
  date->GetMonth(&m);
  date->GetDay(&d);
  date->Release();
  // Checks three parts at once: 2024 * 10000 + 3 * 100 + 1 is 20240301.
  EXPECT_EQ(y * 10000 + m * 100 + d, 20240301);

  double number = 0;
  std::int32_t isNull = -1;
  ASSERT_EQ(set->GetDouble(1, 3, &number, &isNull), kvp::S_OK);
  EXPECT_EQ(number, 40000.0) << "unsigned integers stay unsigned";
  EXPECT_EQ(isNull, 0);

  ISH_String* wrong = nullptr;
  EXPECT_EQ(set->GetString(1, 1, &wrong), kvp::E_INVALIDARG);
  EXPECT_EQ(wrong, nullptr);
  EXPECT_EQ(set->GetDouble(1, 2, &number, &isNull), kvp::E_INVALIDARG);
  // The adapter's own type list refuses column 9 before the native set is asked. Row 5 in the next
  // check gets past it and is refused by the native set, hence the other error code.
  EXPECT_EQ(set->GetDate(1, 9, &date), kvp::E_INVALIDARG) << "no such column";
  EXPECT_EQ(set->GetDate(5, 1, &date), kvp::E_FAIL) << "no such row";

  // The accessor: blobs are read without a value, unknown types not at all.
  Ref<IKV_ResultSetAccessor> accessor(new_result_set_accessor(set.p));
  Recorder blob(11), odd(8);
  EXPECT_EQ(accessor->GetItemData(1, 4, &blob), 1);
  EXPECT_EQ(blob.got, Recorder::Got::Nothing);
  EXPECT_EQ(accessor->GetItemData(1, 5, &odd), 0);
  EXPECT_EQ(odd.got, Recorder::Got::Nothing);
  // Not initialised, so the comparison below also relies on the accessor ending the name. The
  // buffer must have this full size, as the call is not told its length.
  char16_t buffer[kvni::kColumnNameSize];
  ASSERT_EQ(accessor->GetColumnMetaData(1, buffer, &type, &width), kvp::S_OK);
  EXPECT_EQ(std::u16string(buffer), u"when");
  EXPECT_EQ(type, 12);
  EXPECT_EQ(width, 8);
}

}  // namespace
