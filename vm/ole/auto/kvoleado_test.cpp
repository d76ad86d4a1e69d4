// The result-set bridge over a scripted recordset: items read by their
// field's ADO type, the types it refuses, nulls, dates on both sides of
// 1899-12-30, and a result set copied into a new recordset of the data
// factory.
#include "vm/ole/auto/kvoleado.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/valobj/valobj.h"
#include "base/values/values.h"
#include "vm/ole/auto/testing/fake_recordset.h"

namespace {

using namespace kvp;
using kvvm::ole::testing::FakeDataSpace;
using kvvm::ole::testing::FakeRecordset;

// The string is a fresh system allocation, so whoever ends up holding the variant has to clear it.
Variant text(const char16_t* t) {
  Variant v{};
  v.vt = VT_BSTR;
  v.bstrVal = kvp::ole::sys_alloc_string(t);
  return v;
}
// The type picks the union member that is written: VT_I4 fills lVal, VT_BOOL fills boolVal, and
// any other type fills dblVal. That suits VT_DATE, which is a double too; another integer type
// would need its own branch.
Variant number(VARTYPE vt, double d) {
  Variant v{};
  v.vt = vt;
  if (vt == VT_I4) v.lVal = static_cast<std::int32_t>(d);
  else if (vt == VT_BOOL) v.boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  else v.dblVal = d;
  return v;
}
// VT_NULL is a database null, unlike the VT_EMPTY of a variant that was never given a value.
Variant null_value() {
  Variant v{};
  v.vt = VT_NULL;
  return v;
}

// Releases the held reference at the end of the scope, also when an ASSERT_ macro leaves the test
// early. It is filled through &ref.p and has no copy guard: a copy would release the same
// reference twice, and filling it again would lose the first one.
template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
};

// Gives each test a new, empty registry folder, set before COM starts, so that class lookups do
// not depend on what the machine has registered. TearDown undoes the steps in reverse order.
class AdoBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/kv_oleado_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    // Widening char by char is enough because the path is plain ASCII.
    reg::set_registry_folder(std::u16string(folder_.begin(), folder_.end()));
    ASSERT_EQ(com::co_initialize(nullptr), S_OK);
  }
  void TearDown() override {
    com::co_uninitialize();
    reg::set_registry_folder(u"");
    std::error_code ignored;
    // The error_code overload reports a failed removal instead of throwing, so leftovers do not
    // fail a test.
    std::filesystem::remove_all(folder_, ignored);
  }
  // Name, Count, Flag, When (adDate), Stamp, Price, Odd (no ADO type):
  // one full row and one of nulls.
  static void orders(FakeRecordset* r) {
    r->columns = {{u"Name", 202, 20}, {u"Count", 3, 4},  {u"Flag", 11, 2}, {u"When", 7, 8},
                  {u"Stamp", 135, 16}, {u"Price", 131, 19}, {u"Odd", 999, 1}};
    // Price is supplied as text although the test reads it as a decimal, so the bridge has to
    // convert it.
    r->add_row({text(u"Ann"), number(VT_I4, 5), number(VT_BOOL, 1), number(VT_DATE, 2.5),
                number(VT_DATE, -1.25), text(u"12.50"), number(VT_I4, 1)});
    // Flag is false here, not null.
    r->add_row({null_value(), null_value(), number(VT_BOOL, 0), null_value(), null_value(), null_value(),
                null_value()});
  }
  std::string folder_;
};

TEST_F(AdoBridge, ARecordsetIsReadAsAResultSetByItsFieldTypes) {
  FakeRecordset recordset;
  orders(&recordset);
  Ref<IDispatch> d;
  // The fake lives on the stack and is declared before this reference, so the reference is
  // released before the fake is destroyed.
  d.p = recordset.dispatch();
  IKV_ADOResultSet* set = KVADO_NewRecordsetSink(d.p);
  std::int32_t rows = 0, columns = 0;
  ASSERT_EQ(set->GetRowCount(&rows), S_OK);
  ASSERT_EQ(set->GetColumnCount(&columns), S_OK);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(columns, 7);

  // Expected simple types in column order. When and Odd both give 0, yet GetColumnInfo still
  // succeeds for them; only reading their items is refused.
  const std::uint16_t simple[] = {6, 2, 7, 0, 14, 5, 0};
  for (std::int32_t c = 1; c <= columns; ++c) {
    std::uint16_t type = 99;
    std::int32_t width = 0, r1 = 9, r2 = 9;
    Ref<ISH_String> name;
    ASSERT_EQ(set->GetColumnInfo(c, &name.p, &r1, &type, &width, &r2), S_OK) << c;
    EXPECT_EQ(type, simple[c - 1]) << c;
    EXPECT_EQ(r1 + r2, 0);
    const char16_t* t = nullptr;
    name.p->GetText(&t);
    EXPECT_EQ(std::u16string(t), recordset.columns[c - 1].name);
  }
  // One past the last column. All outputs are null, so the call has to refuse without writing
  // through them.
  EXPECT_EQ(set->GetColumnInfo(8, nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);

  Ref<ISH_String> s;
  ASSERT_EQ(set->GetString(1, 1, &s.p), S_OK);
  const char16_t* t = nullptr;
  s.p->GetText(&t);
  EXPECT_EQ(std::u16string(t), u"Ann");
  double value = 7;
  std::int32_t isNull = 7;
  EXPECT_EQ(set->GetDouble(1, 2, &value, &isNull), S_OK);
  EXPECT_EQ(value, 5.0);
  EXPECT_EQ(isNull, 0);
  // VARIANT_TRUE is -1, and the number keeps that sign.
  EXPECT_EQ(set->GetDouble(1, 3, &value, &isNull), S_OK);
  EXPECT_EQ(value, -1.0) << "a true boolean";
  // A null reads as 0.0 with S_OK, so only isNull tells it from a real zero.
  EXPECT_EQ(set->GetDouble(2, 2, &value, &isNull), S_OK);
  EXPECT_EQ(value, 0.0);
  EXPECT_EQ(isNull, 1);
  Ref<ISH_Decimal> price;
  ASSERT_EQ(set->GetDecimal(1, 6, &price.p), S_OK);
  price.p->ToDouble(&value);
  EXPECT_EQ(value, 12.5);
  // A made-up address that must never be dereferenced or released; it shows that a null value
  // overwrites the output.
  ISH_String* none = reinterpret_cast<ISH_String*>(1);
  EXPECT_EQ(set->GetString(2, 1, &none), S_OK);
  EXPECT_EQ(none, nullptr) << "a null value";

  // Refusals: adDate is no type of any item; another operation's type
  // leaves the output alone; a number ADO does not define clears it; rows
  // and columns outside the recordset.
  ISH_String* untouched = reinterpret_cast<ISH_String*>(8);
  EXPECT_EQ(set->GetString(1, 4, &untouched), E_INVALIDARG);
  EXPECT_EQ(set->GetString(1, 2, &untouched), E_INVALIDARG);
  EXPECT_EQ(untouched, reinterpret_cast<ISH_String*>(8));
  ISH_DateTime* when = nullptr;
  EXPECT_EQ(set->GetDateTime(1, 4, &when), E_INVALIDARG);
  EXPECT_EQ(set->GetString(1, 7, &untouched), E_FAIL);
  EXPECT_EQ(untouched, nullptr);
  value = 3;
  EXPECT_EQ(set->GetDouble(1, 7, &value, &isNull), E_FAIL);
  EXPECT_EQ(value, 0.0);
  EXPECT_EQ(set->GetString(3, 1, &untouched), E_INVALIDARG);
  // Columns count from 1, so 0 is outside.
  EXPECT_EQ(set->GetString(1, 0, &untouched), E_INVALIDARG);

  // 1899-12-29 06:00 keeps its time of day.
  Ref<ISH_DateTime> stamp;
  // Stamp is -1.25: the whole part goes one day back from 1899-12-30 and .25 counts forward from
  // that midnight, giving 06:00 on the 29th. Plain addition would give 18:00 on the 28th.
  ASSERT_EQ(set->GetDateTime(1, 5, &stamp.p), S_OK);
  SHTime at{};
  ASSERT_EQ(CopyDateTimeToPSH_TIME(stamp.p, &at), S_OK);
  // SHTime counts years from 1900 and months from 0.
  EXPECT_EQ(at.year + 1900, 1899);
  EXPECT_EQ(at.month + 1, 12);
  EXPECT_EQ(at.day, 29);
  EXPECT_EQ(at.hour, 6);
  std::int32_t one = 0;
  EXPECT_EQ(set->Reserved13(&one), S_OK);
  EXPECT_EQ(one, 1);

  // The recordset goes back out as it came in.
  IDispatch* out = nullptr;
  ASSERT_EQ(set->GetRecordset(&out), S_OK);
  EXPECT_EQ(out, d.p);
  // No second reference is added here, so the single Release below balances both calls.
  EXPECT_EQ(set->GetRecordset(&out), S_OK);  // the same: nothing changes
  out->Release();
  set->Release();
}

// Day 0 is MJD 15018. For -3.75 the day is 15018 - 3 = 15015 and the time .75, so 15015.75; adding
// the signed value directly would give 15014.25.
TEST(AdoDates, AutomationDatesAndModifiedJulianDaysTurnIntoEachOther) {
  struct Case {
    double date, mjd;
  } cases[] = {{0.0, 15018.0}, {2.5, 15020.5}, {-1.25, 15017.25}, {-3.75, 15015.75}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(kvvm::ole::mjd_of_automation_date(c.date), c.mjd) << c.date;
    EXPECT_DOUBLE_EQ(kvvm::ole::automation_date_of_mjd(c.mjd), c.date) << c.mjd;
  }
}

// A result set of fixed rows, for copying into a recordset.
class Rows final : public IKV_ResultSet {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&IID_IKV_ResultSet, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override { return refs_.release(); }  // lives on the test's stack
  HRESULT GetRowCount(std::int32_t* out) override { return *out = 1, S_OK; }
  HRESULT GetColumnCount(std::int32_t* out) override { return *out = 5, S_OK; }
  // An unnamed long, a decimal, a blob, a datetime and a boolean.
  HRESULT GetColumnInfo(std::int32_t c, ISH_String** name, std::int32_t*, std::uint16_t* type, std::int32_t* width,
                        std::int32_t*) override {
    static const char16_t* names[] = {nullptr, u"price", u"photo", u"at", u"ok"};
    static const std::uint16_t types[] = {2, 5, 11, 14, 7};
    // Must come before the tables are indexed with c - 1.
    if (c < 1 || c > 5) return E_INVALIDARG;
    *name = nullptr;
    // The first column keeps a null name, which makes the copy invent one.
    if (names[c - 1]) CreateString(names[c - 1], name);
    *type = types[c - 1];
    *width = 8;
    return S_OK;
  }
  HRESULT GetString(std::int32_t, std::int32_t, ISH_String**) override { return E_INVALIDARG; }
  HRESULT GetDateTime(std::int32_t, std::int32_t, ISH_DateTime** out) override {
    SHTime t{};
    shMJDTimestampTodt(&t, 15017.0, 0.25);  // 1899-12-29 06:00
    return CreateDateTimeFromPSH_TIME(&t, out);
  }
  HRESULT GetDate(std::int32_t, std::int32_t, ISH_Date**) override { return E_INVALIDARG; }
  HRESULT GetTime(std::int32_t, std::int32_t, ISH_Time**) override { return E_INVALIDARG; }
  // Serves the long column with 41.9, whose fraction shows how it is converted, and the boolean
  // column with 1.0.
  HRESULT GetDouble(std::int32_t, std::int32_t c, double* out, std::int32_t* isNull) override {
    *out = c == 1 ? 41.9 : 1.0;
    *isNull = 0;
    return S_OK;
  }
  HRESULT GetDecimal(std::int32_t, std::int32_t, ISH_Decimal** out) override {
    return CreateDecimalFromLPTSTR(u"12.5", out);
  }
  HRESULT Reserved12(void*) override { return E_NOTIMPL; }
  HRESULT Reserved13(std::int32_t* out) override { return *out = 1, S_OK; }

 private:
  RefCount refs_;
};

TEST_F(AdoBridge, AResultSetBecomesADisconnectedRecordsetOfTheDataFactory) {
  Rows source;
  IDispatch* recordset = nullptr;
  // Has to run before the fake data space below exists, since the failure depends on no factory
  // being found.
  EXPECT_NE(KVADO_RecordsetFromResultSet(&source, &recordset), S_OK) << "no data factory on this machine";
  EXPECT_EQ(recordset, nullptr);

  FakeDataSpace rds;
  ASSERT_EQ(KVADO_RecordsetFromResultSet(&source, &recordset), S_OK);
  ASSERT_NE(recordset, nullptr);
  // A single entry, because the failed attempt came before this object was there to record it.
  EXPECT_EQ(rds.asked, std::vector<std::u16string>{u"RDSServer.DataFactory"});
  FakeRecordset& made = *rds.made;
  ASSERT_EQ(made.columns.size(), 5u);
  // The unnamed column is named after its 1-based position.
  const std::u16string names[] = {u"col1", u"price", u"photo", u"at", u"ok"};
  const std::int32_t types[] = {3, 5, 128, 135, 11};  // decimal as adDouble, blob as adBinary
  for (std::size_t c = 0; c < 5; ++c) {
    EXPECT_EQ(made.columns[c].name, names[c]);
    EXPECT_EQ(made.columns[c].type, types[c]);
  }
  ASSERT_EQ(made.rows.size(), 1u);
  const std::vector<Variant>& row = made.rows[0];
  EXPECT_EQ(row[0].vt, VT_I4);
  // Rounding would have given 42.
  EXPECT_EQ(row[0].lVal, 41) << "truncated toward zero";
  EXPECT_EQ(row[1].vt, VT_R8);
  EXPECT_EQ(row[1].dblVal, 12.5);
  // The blob column is created but its value is not carried over.
  EXPECT_EQ(row[2].vt, VT_EMPTY);
  EXPECT_EQ(row[3].vt, VT_R8);
  EXPECT_DOUBLE_EQ(row[3].dblVal, -1.25) << "1899-12-29 06:00 as an automation date";
  EXPECT_EQ(row[4].vt, VT_BOOL);
  // The source's 1.0 arrives as VARIANT_TRUE, which is -1.
  EXPECT_EQ(row[4].boolVal, VARIANT_TRUE);
  recordset->Release();

  // An ADO result set's CopyFrom takes the copy as its own recordset.
  IKV_ADOResultSet* sink = KVADO_NewRecordsetSink(nullptr);
  std::int32_t columns = 9;
  EXPECT_EQ(sink->GetColumnCount(&columns), S_OK);
  EXPECT_EQ(columns, 0) << "no recordset yet";
  // The parameter is a void*, so the compiler does no conversion to IKV_ResultSet*; the address
  // fits because that interface is the only base of Rows. The fake data space must still be alive,
  // as this builds another recordset.
  ASSERT_EQ(sink->Reserved12(&source), S_OK);
  EXPECT_EQ(sink->GetColumnCount(&columns), S_OK);
  EXPECT_EQ(columns, 5);
  sink->Release();
}

}  // namespace
