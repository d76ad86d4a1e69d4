// Values between scripts and VARIANTs, and the dispatcher driving the test
// automation server: connects, late-bound calls with typed and by-reference
// arguments, retries, locale fallback, the status box of the layer's codes,
// and the message filter during calls into busy servers.
#include "vm/ole/auto/kvoleauto_testing.h"

#include <algorithm>

#include "base/decimal/shdec.h"
#include "platform/file/scratch_drive.h"
#include "platform/storage/storage.h"
#include "platform/user/controls/controls.h"

namespace {

using namespace oleautotest;

// Drives the value converters and the dispatcher exports with fixed inputs and checks exact
// results. The first tests call the converters directly, in both directions. Later ones attach a
// dispatcher to the test server or to a small COM object, make a call, and read the outcome from
// result(), result_text() or the server's log. Dispatcher failures come back as one packed status,
// a signed code in the high word and a signed script result in the low, so checks shift or mask
// out the half they want. The layer table and the registered message filter outlive a test, so
// tests that replace them put them back.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Fills the whole 64-bit union member whatever the type, so a narrow type reads its low bytes and
// the rest may be zero. An I2 of -7 is passed as 0xFFF9, not sign-extended, which makes the
// converter do the widening itself.
Variant variant_of(VARTYPE vt, std::int64_t bits) {
  Variant v{};
  v.vt = vt;
  v.llVal = bits;
  return v;
}
Variant double_variant(VARTYPE vt, double d) {
  Variant v{};
  v.vt = vt;
  v.dblVal = d;
  return v;
}

// The target node's type before the call matters as well as the VARIANT's: an untyped node takes
// the type the VARIANT implies, while one already typed decimal steers a double into a decimal.
TEST_F(OleAuto, IncomingVariantsBecomeTheirScriptTypes) {
  struct Case {
    const char* what;
    Variant in;
    std::uint16_t type;
    std::int64_t expect;  // integral value read back
  };
  const Case cases[] = {
      {"I2", variant_of(VT_I2, static_cast<std::uint16_t>(-7)), OT_INTEGER, -7},
      {"UI2 is an integer", variant_of(VT_UI2, 9), OT_INTEGER, 9},
      {"I4", variant_of(VT_I4, 123456), OT_LONG, 123456},
      {"UI4 is a long", variant_of(VT_UI4, 77), OT_LONG, 77},
      {"BOOL true", variant_of(VT_BOOL, static_cast<std::uint16_t>(VARIANT_TRUE)), OT_BOOLEAN, 1},
      {"BOOL false", variant_of(VT_BOOL, 0), OT_BOOLEAN, 0},
      {"I1 sign-extended", variant_of(VT_I1, 0xFE), OT_CHARACTER, -2},
      {"UI1", variant_of(VT_UI1, 0xFE), OT_BYTE, 254},
      {"I8", variant_of(VT_I8, 1LL << 40), OT_LONGLONG, 1LL << 40},
  };
  for (const Case& c : cases) {
    OT_DATA_NODE n{};
    ASSERT_EQ(KVOLE_VariantToObData(s_, &c.in, &n, 0), 0) << c.what;
    EXPECT_EQ(n.type, c.type) << c.what;
    // Characters and booleans are read from the low 16 bits of the node as a signed value; the I1
    // 0xFE must have been widened to 0xFFFE there to read as -2, while the UI1 0xFE stays 254.
    const std::int64_t got = c.type == OT_CHARACTER || c.type == OT_BOOLEAN ? static_cast<std::int16_t>(n.value & 0xFFFF)
                                                                            : ot_get_longlong_value(s_, &n);
    EXPECT_EQ(got, c.expect) << c.what;
    ot_free_val_ptr(s_, &n);
  }
  // A double into a decimal variable stays a decimal; anywhere else it is a double.
  Variant r8 = double_variant(VT_R8, 2.5);
  // The two nodes differ in their declared type alone, and both receive the same 2.5, so a
  // difference in the resulting type can come from nothing but the target.
  OT_DATA_NODE dec{0, 0x0C3E, OT_DECIMAL}, any{};
  ASSERT_EQ(KVOLE_VariantToObData(s_, &r8, &dec, 0), 0);
  ASSERT_EQ(KVOLE_VariantToObData(s_, &r8, &any, 0), 0);
  EXPECT_EQ(dec.type, OT_DECIMAL);
  EXPECT_EQ(ot_get_double_value(s_, &dec), 2.5);
  EXPECT_EQ(any.type, OT_DOUBLE);
  EXPECT_EQ(ot_get_double_value(s_, &any), 2.5);
  // The wider and unsized integers and decimals, exactly; a value past its
  // script type's range, or a kind without one, is refused and the record kept.
  Decimal d12345{};
  // The value is Lo64 divided by ten to the scale: 12345 with scale 3 is 12.345, the number it is
  // compared with below.
  d12345.scale = 3;
  d12345.Lo64 = 12345;
  Variant decimal{};
  set_variant_decimal(&decimal, d12345);
  const struct {
    const char* what;
    Variant in;
    std::int32_t result;
    std::uint16_t type;
    std::int64_t value;
  } more[] = {
      {"UI8 2^40 is a longlong", variant_of(VT_UI8, 1LL << 40), 0, OT_LONGLONG, 1LL << 40},
      {"INT -5 is an integer", variant_of(VT_INT, 0xFFFFFFFB), 0, OT_INTEGER, -5},
      {"UINT 7 is an unsignedinteger", variant_of(VT_UINT, 7), 0, OT_UINT, 7},
      {"UI8 past a longlong", variant_of(VT_UI8, -1), kTypeNotSupported, OT_LONG, 41},
      {"INT past an integer", variant_of(VT_INT, 40000), kTypeNotSupported, OT_LONG, 41},
      {"UINT past an unsignedinteger", variant_of(VT_UINT, 65536), kTypeNotSupported, OT_LONG, 41},
      {"a record", variant_of(VT_RECORD, 0), kTypeNotSupported, OT_LONG, 41},
  };
  for (const auto& c : more) {
    SCOPED_TRACE(c.what);
    // Starting from a long of 41 makes a refusal visible: type and value must both be untouched.
    // The refused values sit past the range: UI8 -1 is 2^64-1 against a limit of 2^63-1, 40000
    // passes 32767, and 65536 passes 65535 by one.
    OT_DATA_NODE n = lng(41);
    ASSERT_EQ(KVOLE_VariantToObData(s_, &c.in, &n, 0), c.result);
    EXPECT_EQ(n.type, c.type);
    // Integers and unsigned integers are read from the low 16 bits, once signed and once not, so
    // stray high bits in the node do not affect the comparison.
    const std::int64_t got = c.type == OT_INTEGER ? static_cast<std::int16_t>(n.value & 0xFFFF)
                             : c.type == OT_UINT  ? static_cast<std::int64_t>(n.value & 0xFFFF)
                                                  : ot_get_longlong_value(s_, &n);
    EXPECT_EQ(got, c.value);
    ot_free_val_ptr(s_, &n);
  }
  OT_DATA_NODE fromDecimal = lng(41);
  ASSERT_EQ(KVOLE_VariantToObData(s_, &decimal, &fromDecimal, 0), 0);
  ASSERT_EQ(fromDecimal.type, OT_DECIMAL);
  SHDEC twelve{};
  ASSERT_NE(shAsciiToDec(&twelve, u"12.345"), nullptr);
  EXPECT_EQ(shCompareDec(ot_ptr<const SHDEC>(&fromDecimal), &twelve), 0);
  ot_free_val_ptr(s_, &fromDecimal);
  // By reference, the same.
  std::int32_t minusFive = -5;
  Variant byRef{};
  byRef.vt = VT_BYREF | VT_INT;
  // The VARIANT holds the address of the local variable, not its value, so the variable has to
  // stay alive until the conversion is done.
  byRef.plVal = &minusFive;
  OT_DATA_NODE viaRef{};
  ASSERT_EQ(KVOLE_VariantToObData(s_, &byRef, &viaRef, 0), 0);
  EXPECT_EQ(static_cast<std::int16_t>(viaRef.value & 0xFFFF), -5);
  // A string, with a null BSTR as an empty one.
  Variant bstr{};
  bstr.vt = VT_BSTR;
  bstr.bstrVal = ole::sys_alloc_string(u"h\u00e9llo");
  OT_DATA_NODE s{};
  ASSERT_EQ(KVOLE_VariantToObData(s_, &bstr, &s, 0), 0);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&s)), u"h\u00e9llo");
  com::variant_clear(&bstr);
  bstr.vt = VT_BSTR;
  ASSERT_EQ(KVOLE_VariantToObData(s_, &bstr, &s, 0), 0);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&s)), u"");
}

// Whole days count from 30 December 1899 and the fraction is the time of day: 2.5 is two days
// later, 1 January 1900, at noon, and 36526.75 is 1 January 2000 at 18:00.
TEST_F(OleAuto, DatesCrossAsDaysSince1899) {
  struct Case {
    double ole;
    int year, month, day, hour, minute;
  };
  for (const Case& c : {Case{0.0, 1899, 12, 30, 0, 0}, Case{2.5, 1900, 1, 1, 12, 0}, Case{36526.75, 2000, 1, 1, 18, 0}}) {
    SHTime t{};
    date_from_ole(c.ole, &t);
    // SHTime counts years from 1900 and months from 0, while its day starts at 1. Day zero is
    // therefore held as year -1, month 11, day 30.
    EXPECT_EQ(t.year + 1900, c.year) << c.ole;
    EXPECT_EQ(t.month + 1, c.month) << c.ole;
    EXPECT_EQ(t.day, c.day) << c.ole;
    EXPECT_EQ(t.hour, c.hour) << c.ole;
    EXPECT_EQ(t.minute, c.minute) << c.ole;
  }
  SHTime day{}, six{};
  shdtBuildTime(&day, 1900, 1, 1, 0, 0, 0, 0);
  EXPECT_EQ(date_to_ole(day, OT_DATETIME), 2.0);
  shdtBuildTime(&six, 1900, 1, 1, 6, 0, 0, 0);
  // The same moment, 1 January 1900 at 06:00, would be 2.25 in full. The type argument picks the
  // part that is kept: a time keeps the fraction 0.25, a date keeps the whole 2.0.
  EXPECT_EQ(date_to_ole(six, OT_TIME), 0.25);
  EXPECT_EQ(date_to_ole(six, OT_DATE), 2.0);
}

TEST_F(OleAuto, OutgoingValuesTakeTheirVariantTypes) {
  Variant v{};
  OT_DATA_NODE yes{1, OT_STORE_SHORT, OT_BOOLEAN};
  ASSERT_EQ(KVOLE_ObDataToVariant(s_, &yes, &v, nullptr), 0);
  EXPECT_EQ(v.vt, VT_BOOL);
  // VARIANT_TRUE is -1, all bits set, so the script's 1 has to be translated and not copied.
  EXPECT_EQ(v.boolVal, VARIANT_TRUE);
  // The node still says long and holds 0; its flags alone mark it null, and null has to win over
  // the declared type.
  OT_DATA_NODE null{0, 0x1C01, OT_LONG};
  ASSERT_EQ(KVOLE_ObDataToVariant(s_, &null, &v, nullptr), 0);
  EXPECT_EQ(v.vt, VT_NULL);
  OT_DATA_NODE t = text(u"abc");
  ASSERT_EQ(KVOLE_ObDataToVariant(s_, &t, &v, nullptr), 0);
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(v.bstrVal), u"abc");
  // The VARIANT owns the string made for it, so it is cleared before being used for the next
  // conversion.
  com::variant_clear(&v);

  // A blob of five bytes goes as bytes 0..4, and comes back as a blob.
  void* blob = ob_alloc_blob(s_, 5);
  std::memcpy(ot_blob_bytes(blob), "\x01\x02\x03\x04\x05", 5);
  OT_DATA_NODE b{ot_word(blob), OT_STORE_POINTER, OT_BLOB};
  ASSERT_EQ(KVOLE_ObDataToVariant(s_, &b, &v, nullptr), 0);
  ASSERT_EQ(v.vt, VT_ARRAY | VT_UI1);
  // Both bounds start at -1, a value neither check accepts, so a bounds call that fails without
  // writing cannot pass for the right answer.
  std::int32_t lo = -1, hi = -1;
  com::safe_array_get_lbound(v.parray, 1, &lo);
  com::safe_array_get_ubound(v.parray, 1, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 4);
  OT_DATA_NODE back{};
  // The last argument is 1 here and 0 in the other conversions of these tests; with it the byte
  // array is expected back as a blob.
  ASSERT_EQ(KVOLE_VariantToObData(s_, &v, &back, 1), 0);
  ASSERT_EQ(back.type, OT_BLOB);
  EXPECT_EQ(ot_blob_size(ot_ptr<void>(&back)), 5u);
  EXPECT_EQ(std::memcmp(ot_blob_bytes(ot_ptr<void>(&back)), "\x01\x02\x03\x04\x05", 5), 0);
  com::variant_clear(&v);
}

TEST_F(OleAuto, ArraysKeepTheirOrderAndShape) {
  // A script array 1 to 3 goes out as 0 to 2, items in order.
  const std::int32_t bounds[] = {1, 3};
  void* a = ot_array_create_bounded(s_, 3, ot_class_hndl(0xFFFF, OT_LONG), 0, 1, bounds);
  ASSERT_NE(a, nullptr);
  // Items are addressed from 0 in storage order whatever the script bounds are, so item 0 here is
  // the script's element 1.
  for (std::uint32_t i = 0; i < 3; ++i) *ot_array_index(s_, a, i) = lng(static_cast<std::int32_t>(10 + i));
  OT_DATA_NODE array{ot_word(a), std::uint16_t{0x2C00}, OT_LONG};
  Variant v{};
  ASSERT_EQ(KVOLE_ObDataToVariant(s_, &array, &v, nullptr), 0);
  ASSERT_EQ(v.vt, VT_ARRAY | VT_I4);
  for (std::int32_t i = 0; i < 3; ++i) {
    std::int32_t got = 0;
    ASSERT_EQ(com::safe_array_get_element(v.parray, &i, &got), S_OK);
    EXPECT_EQ(got, 10 + i);
  }
  com::variant_clear(&v);

  // A shape past the platform's array size goes as the converter's failure,
  // no array with bounds and no data.
  const std::int32_t huge[] = {1, 65536, 1, 65536, 1, 65536, 1, 65536};
  // Four dimensions of 65536 make 2^64 items, a count that wraps to 0 in 64 bits. A converter that
  // multiplied without checking would take the array for an empty one.
  void* big = ot_array_create_bounded(s_, 0, ot_class_hndl(0xFFFF, OT_LONG), 0, 4, huge);
  ASSERT_NE(big, nullptr);
  OT_DATA_NODE bigNode{ot_word(big), std::uint16_t{0x2C00}, OT_LONG};
  EXPECT_EQ(KVOLE_ObDataToVariant(s_, &bigNode, &v, nullptr), kCreateSafeArrayFailed);
  // The VARIANT must be left empty as well as the call failing, so that a later clear finds no
  // half-made array to free.
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(v.parray, nullptr);
  ot_free_array_value(s_, big);

  // A 2 x 3 safe array comes in with its first index varying fastest.
  SafeArrayBound sb[2] = {{2, 1}, {3, 1}};
  SafeArray* sa = com::safe_array_create(VT_I4, 2, sb);
  for (std::int32_t j = 1; j <= 3; ++j)
    for (std::int32_t i = 1; i <= 2; ++i) {
      const std::int32_t idx[2] = {i, j};
      // The value spells out its position, first index in the tens and second in the units, so the
      // order expected below (11, 21, 12, 22, 13, 23) shows directly which index moves faster.
      const std::int32_t value = 10 * i + j;
      com::safe_array_put_element(sa, idx, &value);
    }
  Variant in{};
  in.vt = VT_ARRAY | VT_I4;
  // From here the VARIANT owns the safe array; clearing it at the end of the test releases the
  // array, which is not destroyed separately.
  in.parray = sa;
  OT_DATA_NODE grid{};
  ASSERT_EQ(KVOLE_VariantToObData(s_, &in, &grid, 0), 0);
  ASSERT_TRUE(ot_is_array(&grid));
  void* g = ot_ptr<void>(&grid);
  ASSERT_EQ(ot_array_num_items(s_, g), 6u);
  const std::int32_t order[] = {11, 21, 12, 22, 13, 23};
  for (std::uint32_t k = 0; k < 6; ++k) EXPECT_EQ(ot_get_long_value(s_, ot_array_index(s_, g, k)), order[k]) << k;
  OB_ARRAY_INFO* info = ob_get_array_info(s_, &grid);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->dims, 2u);
  EXPECT_EQ(info->bounds[1].upper, 3u);
  // The array description is a heap block handed to the caller, who frees it once its fields have
  // been read.
  KvHeap_free(info);
  // An empty VARIANT into an array variable empties it and makes it null.
  Variant nothing{};
  ASSERT_EQ(KVOLE_VariantToObData(s_, &nothing, &grid, 0), 0);
  EXPECT_TRUE(ot_is_null(&grid));
  com::variant_clear(&in);
}

TEST_F(OleAuto, ClassNamesResolveByProgIdAndClassIdText) {
  CLSID id{};
  EXPECT_EQ(resolve_class_name(u"KvTest.Auto", &id), S_OK);
  EXPECT_EQ(id, kvtest::CLSID_KvTestAuto);
  // Reset so that the second lookup has to fill the id itself and cannot pass on what the first
  // one left.
  id = {};
  EXPECT_EQ(resolve_class_name(u"CLSID:CCCC1299-CCCC-1000-8000-080009AC61A9", &id), S_OK);
  EXPECT_EQ(id, kvtest::CLSID_KvTestAuto);
  EXPECT_TRUE(FAILED(resolve_class_name(u"No.Such.Class", &id)));

  ASSERT_EQ(KVROI_DispatcherCreate(&d_), 0u);
  KVROI_ConnectInfo bad{u"No.Such.Class", nullptr, nullptr};
  // The packed status: the code high, the script's result low.
  EXPECT_EQ(KVROI_DispatcherOpenNew(d_, &bad), 0xEFECFFFEu);
  EXPECT_EQ(KVROI_GetActiveObjectCount(), 0);
  KVROI_ConnectInfo good{u"clsid:CCCC1299-CCCC-1000-8000-080009AC61A9", nullptr, nullptr};
  EXPECT_EQ(KVROI_DispatcherOpenNew(d_, &good), 0u) << "a failed connect leaves the object ready for the next";
  EXPECT_EQ(KVROI_GetActiveObjectCount(), 1);
  // No object of the class runs, and remote activation is not available.
  KVROI_ConnectInfo running{u"KvTest.Auto", nullptr, nullptr};
  // The dispatcher is still connected from the step before. This open fails with -5 in the low
  // word, and the count then falls from 1 to 0: the old connection is given up even though no new
  // one replaces it.
  EXPECT_EQ(KVROI_DispatcherOpen(d_, &running) & 0xFFFF, 0xFFFBu);
  EXPECT_EQ(KVROI_GetActiveObjectCount(), 0);
  KVROI_ConnectInfo remote{u"KvTest.Auto", nullptr, u"elsewhere"};
  EXPECT_EQ(KVROI_DispatcherOpenNewRemote(d_, &remote) & 0xFFFF, 0xFFF6u);
  KVROI_ConnectInfo noHost{u"KvTest.Auto", nullptr, nullptr};
  EXPECT_EQ(KVROI_DispatcherOpenNewRemote(d_, &noHost) & 0xFFFF, 0xFFF5u);
  // A null dispatcher is answered with a status, not a crash: 0xF018 is -4072 and 0xFFF7 is -9.
  EXPECT_EQ(KVROI_DispatcherCallMethod(nullptr, nullptr), 0xF018FFF7u);
}

// A server described by one method whose line passes 1000 characters.
class LongMember final : public IDispatch {
 public:
  // Builds a type description holding a single dispatch method. A failure on the way leaves info_
  // null, which described() reports, because a constructor has no result to return.
  LongMember() {
    ICreateTypeLib* lib = nullptr;
    if (FAILED(com::create_type_lib(SYS_WIN32, u"long.tlb", &lib)) || !lib) return;
    ICreateTypeInfo* made = nullptr;
    if (SUCCEEDED(lib->CreateTypeInfo(u"DLong", TKIND_DISPATCH, &made)) && made) {
      ELEMDESC param{};
      param.tdesc.vt = VT_BSTR;
      FUNCDESC f{};
      f.memid = 1;
      f.funckind = FUNC_DISPATCH;
      f.invkind = INVOKE_FUNC;
      f.callconv = CC_STDCALL;
      f.cParams = 1;
      f.lprgelemdescParam = &param;
      f.elemdescFunc.tdesc.vt = VT_VOID;
      // The listed line would be "Long(string " with 12 characters, the 1100 of the parameter name
      // and a closing bracket, 1113 in all, well past the 1000 where it is cut.
      std::u16string method = u"Long", parameter(1100, u'p');
      char16_t* names[] = {method.data(), parameter.data()};
      made->AddFuncDesc(0, &f);
      made->SetFuncAndParamNames(0, names, 2);
      made->LayOut();
      void* p = nullptr;
      // QueryInterface hands out a reference of its own, which info_ keeps until the destructor;
      // the creating interface and the library can then be released here.
      if (SUCCEEDED(made->QueryInterface(IID_ITypeInfo, &p))) info_ = static_cast<ITypeInfo*>(p);
      made->Release();
    }
    lib->Release();
  }
  ~LongMember() {
    if (info_) info_->Release();
  }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&IID_IDispatch, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    // The last release deletes the object, so it has to be made with new and never placed on the
    // stack.
    return release_ref(refs_, [this] { delete this; });
  }
  HRESULT GetTypeInfoCount(std::uint32_t* n) override { return *n = 1, S_OK; }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo** out) override {
    if (!info_) return E_FAIL;
    // The caller receives its own reference and releases it independently of the one held by the
    // member.
    info_->AddRef();
    *out = info_;
    return S_OK;
  }
  // Listing members needs the type description alone, so looking up names and invoking can stay
  // unimplemented without affecting the test.
  HRESULT GetIDsOfNames(REFIID, char16_t**, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, std::uint16_t, DISPPARAMS*, Variant*, EXCEPINFO*, std::uint32_t*) override {
    return E_NOTIMPL;
  }
  bool described() const { return info_ != nullptr; }

 private:
  RefCount refs_;
  ITypeInfo* info_ = nullptr;
};

// The development environment's lists: a server's members by kind, the
// registered classes, and a second OLEObject on the same server.
TEST_F(OleAuto, TheServersMembersAndTheRegisteredClassesAreListed) {
  HWND box = usr::create_window(0, u"listbox", u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(box, nullptr);
  // Reads the list box back row by row. LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT
  // also writes; that null lands on the string's own terminator, so the buffer needs no extra
  // character.
  auto lines = [&] {
    std::vector<std::u16string> out;
    for (LRESULT i = 0; i < usr::send_message(box, LB_GETCOUNT, 0, 0); ++i) {
      std::u16string line(static_cast<std::size_t>(usr::send_message(box, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0)), u' ');
      usr::send_message(box, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
      out.push_back(line);
    }
    return out;
  };
  ASSERT_EQ(KVROI_DispatcherCreate(&d_), 0u);
  // The last field chooses the kind of member: 0 lists methods and 2 lists property reads.
  const KVROI_ListBoxInfo methods{box, 0, 0}, reads{box, 0, 2}, noWindow{nullptr, 0, 0};
  EXPECT_EQ(KVROI_DispatcherListBox(d_, &methods) >> 16, 0xE82Bu) << "-6101: not connected";
  KVROI_ConnectInfo info{u"KvTest.Auto", nullptr, nullptr};
  ASSERT_EQ(KVROI_DispatcherOpenNew(d_, &info), 0u);
  EXPECT_EQ(KVROI_DispatcherListBox(d_, nullptr) >> 16, 0xF016u) << "-4074";
  EXPECT_EQ(KVROI_DispatcherListBox(d_, &noWindow) >> 16, 0xF015u) << "-4075";
  // A row put in beforehand shows that a listing replaces the old contents: the comparison below
  // is with the exact rows, so a leftover "old" would fail it.
  usr::send_message(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"old"));
  ASSERT_EQ(KVROI_DispatcherListBox(d_, &methods), 0u);
  using Lines = std::vector<std::u16string>;
  EXPECT_EQ(lines(), (Lines{u"Concat(string a, string b)", u"Add(long a, long b)", u"Scale(double x, double f)",
                            u"NextDay(datetime d)", u"Sum( values)", u"Bump(REF long n, REF string s)",
                            u"Fail(string text)", u"FailLater(string text)", u"Die()"}));
  ASSERT_EQ(KVROI_DispatcherListBox(d_, &reads), 0u);
  EXPECT_EQ(lines(), (Lines{u"Value()"}));
  // Described by a dispatched interface: its property reads, then its variables.
  const auto describeByLook =
      reinterpret_cast<KvTestAutoDescribeByLookFn>(dl::get_proc_address(module_, "KvTestAuto_DescribeByLook"));
  describeByLook(1);
  // The status is stored and checked only after the server's switch is turned back, because a
  // failing ASSERT leaves the test at once and would leave the server describing itself the other
  // way.
  const std::uint32_t listed = KVROI_DispatcherListBox(d_, &reads);
  describeByLook(0);
  ASSERT_EQ(listed, 0u);
  EXPECT_EQ(lines(), (Lines{u"Caption()", u"BorderStyle"}));

  // A line past 1000 characters is cut there.
  auto* described = new LongMember();
  ASSERT_TRUE(described->described());
  // A second dispatcher carries the long method, so that d_ keeps its connection to the test
  // server for the steps further down.
  KVROIDISPATCHER* longer = nullptr;
  ASSERT_EQ(KVROI_DispatcherCreate(&longer), 0u);
  ASSERT_EQ(KVROI_DispatcherAssign(longer, described), 0u);
  ASSERT_EQ(KVROI_DispatcherListBox(longer, &methods), 0u);
  const Lines cut = lines();
  ASSERT_EQ(cut.size(), 1u);
  // 1000 characters of the line are kept and three dots follow, which gives 1003.
  EXPECT_EQ(cut[0].size(), 1003u);
  EXPECT_EQ(cut[0].substr(0, 12), u"Long(string ");
  EXPECT_EQ(cut[0].substr(1000), u"...");
  KVROI_DispatcherDestroy(longer);
  // Gives up the test's own reference; the dispatcher that also used the object has already been
  // destroyed.
  described->Release();

  // The registered classes do not depend on a connection, so a null dispatcher is accepted here.
  ASSERT_EQ(KVROI_DispatcherClassNameListBox(nullptr, box, 0), 0u);
  const Lines classes = lines();
  EXPECT_EQ(std::count(classes.begin(), classes.end(), u"KvTest.Auto.1"), 1);
  EXPECT_EQ(usr::send_message(box, LB_GETCURSEL, 0, 0), 0) << "the first is selected";
  usr::destroy_window(box);

  OB_OBJECT* second = nullptr;
  ASSERT_EQ(KVROI_DispatcherCreateObInst(d_, s_, &second), 0u);
  ASSERT_NE(second, nullptr);
  KVROIDISPATCHER* other = dispatcher_of(s_, second);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->Dispatch(), d_->Dispatch()) << "the same server";
  // The log is emptied first, so the Invoke entry looked for below must come from the call made
  // through the second object.
  reinterpret_cast<KvTestAutoClearLogFn>(dl::get_proc_address(module_, "KvTestAuto_ClearLog"))();
  OT_DATA_NODE args[2] = {lng(1), lng(2)};
  KVROI_CallInfo add{s_, u"Add", 2, args};
  ASSERT_EQ(KVROI_DispatcherCallMethod(other, &add), 0u);
  EXPECT_NE(log().find("Invoke 2 1 2"), std::string::npos) << log();
  // The second dispatcher was reached through this object and is not destroyed on its own;
  // destroying the instance ends its use.
  ob_destroy_obinst(s_, second);
}

// Open with a file name alone binds the object the file's moniker names:
// the compound file's class (or the extension's), loaded from the file, and
// an item of it.
TEST_F(OleAuto, AFileNameConnectsThroughItsMoniker) {
  kvp::testing::ScratchDrive drive(u'T');
  const std::u16string compound = drive.root() + u"a.tst", plain = drive.root() + u"b.tst";
  IStorage* root = nullptr;
  ASSERT_EQ(stg::create_docfile(compound.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root), S_OK);
  // The class id stored in the file's root is what ties a.tst to the test server; b.tst has no
  // such record and depends on the registry entry for its extension.
  ASSERT_EQ(root->SetClass(kvtest::CLSID_KvTestAuto), S_OK);
  ASSERT_EQ(root->Commit(0), S_OK);
  // The file was opened for exclusive use, so it has to be closed before the open under test can
  // read it.
  root->Release();
  std::ofstream(drive.host() + "/b.tst") << "not a compound file";
  HKEY ext{};
  ASSERT_EQ(reg::create_key(HKEY_CLASSES_ROOT, u".tst", 0, KEY_ALL_ACCESS, &ext, nullptr), 0);
  const std::u16string progId = u"KvTest.Auto";
  // The registry size is in bytes and includes the terminator: 11 characters and the null make 12,
  // times 2 is 24.
  reg::set_value(ext, nullptr, REG_SZ, progId.c_str(), static_cast<std::uint32_t>((progId.size() + 1) * 2));
  reg::close_key(ext);

  ASSERT_EQ(KVROI_DispatcherCreate(&d_), 0u);
  // Opens by file name with no class name, then asks the server for its Value. Failures come back
  // as bracketed text, so one comparison covers both outcomes and a mismatch prints the code: a
  // high word of 0xEFE4 reads as "<open -4124>".
  auto value_after_open = [&](const std::u16string& name) -> std::u16string {
    KVROI_ConnectInfo info{nullptr, name.c_str(), nullptr};
    const std::uint32_t opened = KVROI_DispatcherOpen(d_, &info);
    if (opened) return u"<open " + wide(std::to_string(static_cast<std::int16_t>(opened >> 16))) + u">";
    KVROI_PropertyInfo get{s_, nullptr, u"Value", 0, nullptr};
    if (KVROI_DispatcherGetProperty(d_, &get) != 0) return u"<no value>";
    return result_text();
  };
  EXPECT_EQ(value_after_open(compound), compound) << "loaded from the file";
  EXPECT_EQ(KVROI_GetActiveObjectCount(), 1);
  EXPECT_EQ(value_after_open(compound + u"!item1"), u"item1");
  EXPECT_NE(log().find("GetObject item1"), std::string::npos) << log();
  EXPECT_EQ(value_after_open(plain), plain) << "the extension's class";
  EXPECT_EQ(value_after_open(drive.root() + u"missing.tst"), u"<open -4124>");
  // An exclamation mark separates the file from an item in it; with nothing after it the open
  // fails with a different code from that of a missing file.
  EXPECT_EQ(value_after_open(compound + u"!"), u"<open -4123>");
  EXPECT_EQ(KVROI_GetActiveObjectCount(), 0) << "a failed open leaves the dispatcher disconnected";
}

// Covers the path from names and script values to the server and back, then the separate code for
// each way a call can fail.
TEST_F(OleAuto, MethodsAndPropertiesRunWithConvertedArguments) {
  connect();
  // The text "12" has to become a long before the server adds it to 30, and the name is given in
  // lower case although the server lists Add.
  OT_DATA_NODE args[2] = {text(u"12"), lng(30)};
  KVROI_CallInfo add{s_, u"add", 2, args};
  ASSERT_EQ(KVROI_DispatcherCallMethod(d_, &add), 0u);
  EXPECT_EQ(ot_get_long_value(s_, result()), 42) << "typed by the method's description";

  OT_DATA_NODE words[2] = {text(u"ab"), text(u"cd")};
  KVROI_CallInfo concat{s_, u"Concat", 2, words};
  ASSERT_EQ(KVROI_DispatcherCallMethod(d_, &concat), 0u);
  EXPECT_EQ(result_text(), u"abcd");

  OT_DATA_NODE value = text(u"kept");
  KVROI_PropertyInfo put{s_, &value, u"Value", 0, nullptr};
  ASSERT_EQ(KVROI_DispatcherSetProperty(d_, &put), 0u);
  // A read passes null where a write passes its value; the answer arrives in the result.
  KVROI_PropertyInfo get{s_, nullptr, u"Value", 0, nullptr};
  ASSERT_EQ(KVROI_DispatcherGetProperty(d_, &get), 0u);
  EXPECT_EQ(result_text(), u"kept");
  // A property called like a method is reached through the property-get retry.
  KVROI_CallInfo asMethod{s_, u"Value", 0, nullptr};
  ASSERT_EQ(KVROI_DispatcherCallMethod(d_, &asMethod), 0u);
  EXPECT_EQ(result_text(), u"kept");

  // Failures by kind.
  KVROI_CallInfo unknown{s_, u"NoSuchMethod", 0, nullptr};
  EXPECT_EQ(KVROI_DispatcherCallMethod(d_, &unknown) >> 16, 0xF012u);  // -4078
  OT_DATA_NODE one[1] = {lng(1)};
  // One argument for a method that takes two. The call is also tried as a property, and the code
  // of that second attempt must not replace the more useful first one.
  KVROI_CallInfo tooFew{s_, u"Add", 1, one};
  // The retries as a property find no such member: the method call's own
  // failure stands, a wrong count (-4132) and a wrong type (-4133).
  EXPECT_EQ(KVROI_DispatcherCallMethod(d_, &tooFew) >> 16, 0xEFDCu);
  OT_DATA_NODE wrongType[2] = {text(u"abc"), lng(1)};
  KVROI_CallInfo badType{s_, u"Add", 2, wrongType};
  EXPECT_EQ(KVROI_DispatcherCallMethod(d_, &badType) >> 16, 0xEFDBu);
  KVROI_PropertyInfo getUnknown{s_, nullptr, u"Nothing", 0, nullptr};
  EXPECT_EQ(KVROI_DispatcherGetProperty(d_, &getUnknown) >> 16, 0xF00Au);  // -4086
  OT_DATA_NODE reason = text(u"broken");
  KVROI_CallInfo fail{s_, u"Fail", 1, &reason};
  EXPECT_EQ(KVROI_DispatcherCallMethod(d_, &fail) >> 16, 0xF011u);  // -4079
  // The server's exception details stay with the dispatcher after the failed call, so they can be
  // read here. A null string is replaced by an empty one, since building a u16string from a null
  // pointer is undefined.
  const EXCEPINFO& e = d_->Notify().excepinfo;
  EXPECT_EQ(std::u16string(e.bstrSource ? e.bstrSource : u""), u"KvTest.Auto") << "kept for the error report";
  EXPECT_EQ(std::u16string(e.bstrDescription ? e.bstrDescription : u""), u"broken");
}

TEST_F(OleAuto, ByReferenceArgumentsComeBackIntoTheirVariables) {
  connect();
  OT_DATA_NODE n = lng(4), t = text(u"hey");
  // Each packet refers to a script variable, and the argument carries the packet together with the
  // variable's type. The variables have to outlive the call, which writes 5 over the 4 and "hey!"
  // over "hey".
  OB_REFPKT* pn = ot_build_simple_refpak(s_, &n, 0xFFFF);
  OB_REFPKT* pt = ot_build_simple_refpak(s_, &t, 0xFFFF);
  OT_DATA_NODE args[2] = {{ot_word(pn), OT_STYLE_REFPKT, OT_LONG}, {ot_word(pt), OT_STYLE_REFPKT, OT_STRING}};
  KVROI_CallInfo bump{s_, u"Bump", 2, args};
  ASSERT_EQ(KVROI_DispatcherCallMethod(d_, &bump), 0u);
  EXPECT_EQ(ot_get_long_value(s_, &n), 5);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&t)), u"hey!");
  // The packets belong to the test and are freed once the results have been read; the call does
  // not consume them.
  ot_free_refpak(s_, pn);
  ot_free_refpak(s_, pt);
}

TEST_F(OleAuto, AStatementCallAsksForNoResult) {
  connect();
  // Three arguments are passed to a method of two and the call still succeeds: the last, of type
  // kCallTypeEnum, marks how the call was made and is not sent to the server. The result is then a
  // null integer, not 3.
  OT_DATA_NODE args[3] = {lng(1), lng(2), {0, 0x0402, kCallTypeEnum}};
  KVROI_CallInfo add{s_, u"Add", 3, args};
  ASSERT_EQ(KVROI_DispatcherCallMethod(d_, &add), 0u);
  EXPECT_TRUE(ot_is_null(result()));
  EXPECT_EQ(result()->type, OT_INTEGER);
}

TEST_F(OleAuto, ANameThatFailsUnderTheLocaleIsFoundUnderAFallbackWhichIsKept) {
  connect();
  reinterpret_cast<KvTestAutoAcceptLocaleFn>(dl::get_proc_address(module_, "KvTestAuto_AcceptLocale"))(0);
  // The dispatcher starts at 1033 while the server has been set to 0, so the first lookup of Add
  // fails. After the fallback works the dispatcher reports 0, and later calls can begin with the
  // locale that succeeded.
  d_->SetLocale(1033, 0);
  OT_DATA_NODE args[2] = {lng(1), lng(2)};
  KVROI_CallInfo add{s_, u"Add", 2, args};
  ASSERT_EQ(KVROI_DispatcherCallMethod(d_, &add), 0u);
  EXPECT_EQ(ot_get_long_value(s_, result()), 3);
  EXPECT_EQ(d_->GetLCID(), 0u);
}

TEST_F(OleAuto, TheStatusBoxShowsTheCodeItsTextAndTheUserValue) {
  // Boxes pile up in a shared log, so it is emptied first and the counts below are exact.
  usr::clear_message_box_log();
  // The code is shown without its sign and the user value with it: 0xF018 is -4072 and appears as
  // 4072, while 0xFFF7 appears as -9.
  EXPECT_EQ(KVROI_ErrorMessage(nullptr, 0xF018FFF7u), 1);
  std::vector<usr::MessageBoxRecord> boxes = usr::message_box_log();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"KV Remote Object");
  EXPECT_EQ(boxes[0].text, u"Facility Error:\n 4072 - Null KVROIDISPATCHER pointer!\n\nUser Error:\n-9");
  // A high word of all ones: the code is the low word, the user value 0.
  EXPECT_EQ(KVROI_ErrorMessage(nullptr, 0xFFFFF058u), 1);
  boxes = usr::message_box_log();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, u"Facility Error:\n 4008 - Invalid Parameter - Null KVROICONTROL Pointer!\n\nUser Error:\n0");
  // Codes of the OLE family show nothing.
  EXPECT_EQ(KVROI_ErrorMessage(nullptr, 0xE88FFFF7u), 1);
  EXPECT_EQ(usr::message_box_log().size(), 2u);
  EXPECT_EQ(KVROI_ErrorMessage(nullptr, 0), 0);
  // Texts are found for a negative code and for a positive one.
  EXPECT_EQ(std::u16string(code_text(-6247)), u"KVOLE_CoerceVTypeToKVType Cannot convert variant to KV type");
  EXPECT_EQ(std::u16string(code_text(6004)), u"KVROI_FireKVErrorEvent Script not implemented");
}

TEST_F(OleAuto, TheInboundServerExceptionNamesItsMessage) {
  EXCEPINFO e{};
  EXPECT_EQ(KVROI_PopulateOLEException(nullptr, &e, nullptr, 7), 0);
  // The exception code is the message number plus 1000, so 7 becomes 1007.
  EXPECT_EQ(e.wCode, 1007);
  EXPECT_EQ(e.scode, DISP_E_EXCEPTION);
  EXPECT_EQ(std::u16string(e.bstrDescription), u"No method was found matching the name and argument list.");
  EXPECT_EQ(std::u16string(e.bstrSource), u"Kyvanestrand");
  EXPECT_EQ(std::u16string(e.bstrHelpFile), u"");
  // The strings are allocated for the caller, who frees each one; the empty help file is freed in
  // the same way.
  ole::sys_free_string(e.bstrDescription);
  ole::sys_free_string(e.bstrSource);
  ole::sys_free_string(e.bstrHelpFile);
  // With no record to fill, the function still returns 0, so the return value alone does not show
  // that a record was written.
  EXPECT_EQ(KVROI_PopulateOLEException(nullptr, nullptr, nullptr, 7), 0);
}

TEST_F(OleAuto, WithoutTheThreadLayerNoDispatcherIsMadeAndTheExportStartsIt) {
  KVROI_Term();
  ASSERT_EQ(KVROI_GetThreadData(), nullptr);
  KVROIDISPATCHER* d = nullptr;
  // The internal function does not start a missing layer; it fails and leaves the pointer null.
  // Starting on demand belongs to the exported call below.
  EXPECT_EQ(CreateDispatcher(s_, nullptr, &d), kLayerNotStarted);
  EXPECT_EQ(d, nullptr);
  ASSERT_EQ(KVROI_DispatcherCreate(&d), 0u) << "the export starts the layer first";
  EXPECT_NE(KVROI_GetThreadData(), nullptr);
  KVROI_DispatcherDestroy(d);
  // A layer that cannot start: the export fails with its status.
  static constexpr LayerOps kBroken{[] { return 0xEFFCFFF7u; }, [] { return false; }, [] { return kLayerNotStarted; },
                                    [] {}, [] { return kDefaultAutomationTimeout; }, [](std::uint32_t) {},
                                    [] { return false; }};
  // The table is static because installing stores its address and copies nothing. Its entries have
  // to follow the order of the operations list, since it is filled by position.
  install_layer_ops(&kBroken);
  // The start's status must come through unchanged. EXPECT is used and not ASSERT, so that a
  // mismatch still reaches the next line, which puts the defaults back for the tests that follow.
  EXPECT_EQ(KVROI_DispatcherCreate(&d), 0xEFFCFFF7u);
  install_layer_ops(nullptr);
}

}  // namespace

// ---- The message filter during calls into busy servers ----

namespace {

using namespace kvp;
using namespace oleautotest;

// A filter registered before ours: it counts the pending messages it is asked about.
class EarlierFilter final : public IMessageFilter {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&IID_IMessageFilter, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete this; });
  }
  std::uint32_t HandleInComingCall(std::uint32_t, HTASK, std::uint32_t, INTERFACEINFO*) override { return 0; }
  std::uint32_t RetryRejectedCall(HTASK, std::uint32_t, std::uint32_t) override { return 0xFFFFFFFFu; }
  // Answers differently from the WAITNOPROCESS that the layer's filter gives by itself, so the
  // test can tell from the answer alone which filter replied.
  std::uint32_t MessagePending(HTASK, std::uint32_t, std::uint32_t) override {
    ++asked;
    return PENDINGMSG_WAITDEFPROCESS;
  }
  int asked = 0;

 private:
  RefCount refs_;
};

TEST_F(OleAuto, TheLayersMessageFilterRetriesRefusedCallsWithinTheTimeOutAndCancelsLongerWaits) {
  // Waiting runs on simulated time, so five seconds of refusals do not hold up the test.
  kvp::testing::VirtualClock clock;
  ASSERT_NE(com::thread_message_filter(), nullptr) << "the thread's OLE start-up registered it";
  ASSERT_EQ(KVROI_DispatcherCreate(&d_), 0u);
  // The object's SetAutomationTimeOut sets the time-out the filter reads.
  const std::uint32_t timeout = 1000;
  layer().set_timeout(timeout);
  // Refused for five seconds: retried at once, then every 300 ms, cancelled after one second.
  auto* refusing = new kvp::testing::BusyServer(5000, 0);
  ASSERT_EQ(KVROI_DispatcherAssign(d_, refusing), 0u);
  KVROI_CallInfo call{s_, u"Anything", 0, nullptr};
  EXPECT_EQ(KVROI_DispatcherCallMethod(d_, &call) >> 16, 0xF011u);  // -4079
  // This refers to the log kept inside the server object, which therefore must not be released
  // before the checks are finished.
  const auto& asked = refusing->asked();
  ASSERT_FALSE(asked.empty());
  std::size_t k = 0;
  // Walks the refusals up to the first cancelling answer, 0xFFFFFFFF. In COM an answer below 100
  // means retry at once and a larger one is the wait in milliseconds, so 0 applies through 300 ms
  // and a 300 ms wait after that.
  for (; k < asked.size() && asked[k].answer != 0xFFFFFFFFu; ++k) {
    EXPECT_TRUE(asked[k].retry);
    EXPECT_LE(asked[k].elapsed, timeout);
    EXPECT_EQ(asked[k].answer, asked[k].elapsed < 301 ? 0u : 300u) << asked[k].elapsed;
  }
  // The loop also ends when the log runs out; this makes sure that a cancel was really found
  // before it is read.
  ASSERT_LT(k, asked.size());
  EXPECT_GT(asked[k].elapsed, timeout);
  // Waits come in steps of 300 ms, so the first question after the limit can come as late as 1300
  // ms and no later.
  EXPECT_LE(asked[k].elapsed, timeout + 300);
  // Working longer than the time-out: the call is cancelled.
  auto* slow = new kvp::testing::BusyServer(0, 4000);
  ASSERT_EQ(KVROI_DispatcherAssign(d_, slow), 0u);
  EXPECT_EQ(KVROI_DispatcherCallMethod(d_, &call) >> 16, 0xF011u);
  ASSERT_FALSE(slow->asked().empty());
  EXPECT_EQ(slow->asked().back().answer, PENDINGMSG_CANCELCALL);
  EXPECT_GT(slow->asked().back().elapsed, timeout);
  // The dispatcher lets go of its server before the test gives up its own references to both.
  KVROI_DispatcherClear(d_);
  refusing->Release();
  slow->Release();
  // A time-out of 0 or less restores the default.
  ASSERT_EQ(KVROI_Term(), 0u);
  EXPECT_EQ(com::thread_message_filter(), nullptr) << "the layer's end revokes it";
  // The layer is started again so that the thread is not left without one after the check above.
  ASSERT_EQ(KVROI_Init(), 0u);
}

// The filter is called directly with chosen elapsed times, so no real call or wait is needed to
// cross the three-second mark.
TEST_F(OleAuto, TheMessageFilterThrowsAwayInputOnlyAfterThreeSecondsAndDefersToAnEarlierFilter) {
  usr::WindowClass wc{};
  wc.proc = usr::def_window_proc;
  wc.className = u"KvOleFilterTest";
  usr::register_class(wc);
  HWND w = usr::create_window(0, u"KvOleFilterTest", u"", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                              nullptr);
  ASSERT_NE(w, nullptr);
  std::uint32_t timeout = kDefaultAutomationTimeout;
  usr::Message m{};
  {
    // The filter receives the address of the time-out, not its value, so the variable is declared
    // outside the block and outlives it.
    KVOLEMessageFilter filter(&timeout);
    usr::post_message(w, WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(filter.MessagePending(nullptr, 2000, PENDINGTYPE_TOPLEVEL), PENDINGMSG_WAITNOPROCESS);
    // PM_NOREMOVE looks without taking the message, which leaves the same click in the queue for
    // the 3500 ms case to remove.
    EXPECT_TRUE(usr::peek_message(&m, w, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE)) << "kept in the first seconds";
    EXPECT_EQ(filter.MessagePending(nullptr, 3500, PENDINGTYPE_TOPLEVEL), PENDINGMSG_WAITNOPROCESS);
    EXPECT_FALSE(usr::peek_message(&m, w, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE)) << "thrown away later";
    EXPECT_EQ(filter.RetryRejectedCall(nullptr, timeout + 1, 0), 0xFFFFFFFFu);
  }
  {
    // A filter registered before ours keeps receiving MessagePending.
    IMessageFilter* layers = nullptr;
    auto* earlier = new EarlierFilter;
    // Registering hands back the filter that was active, here the layer's own, and it is kept so
    // that it can be registered again at the end.
    ASSERT_EQ(com::co_register_message_filter(earlier, &layers), S_OK);
    {
      // The inner block ends this filter's life while the earlier one still exists; the earlier
      // filter is released only afterwards.
      KVOLEMessageFilter filter(&timeout);
      ASSERT_EQ(filter.Register(), S_OK);
      // WAITDEFPROCESS can have come only from the earlier filter, and its counter confirms that
      // it was asked exactly once.
      EXPECT_EQ(filter.MessagePending(nullptr, 10, PENDINGTYPE_TOPLEVEL), PENDINGMSG_WAITDEFPROCESS);
      EXPECT_EQ(earlier->asked, 1);
    }
    earlier->Release();
    // Puts the layer's filter back, since the registration belongs to the thread and would carry
    // over into later tests.
    com::co_register_message_filter(layers, nullptr);
  }
  usr::destroy_window(w);
}

}  // namespace
