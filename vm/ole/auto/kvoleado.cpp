// Result sets over ADO recordsets, and recordsets built from result sets.
#include "vm/ole/auto/kvoleado.h"

#include <atomic>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/valobj/valobj.h"
#include "base/values/values.h"
#include "platform/com/classobj.h"
#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "platform/ole/ole.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/objapi.h"
#include "vm/ole/auto/kvoledisp.h"

namespace kvvm::ole {
namespace {

using kvp::HRESULT;
using kvp::IDispatch;
using kvp::Variant;

// ADO field types.
enum : std::int32_t {
  // These numbers are compared with the Type a recordset reports and are sent to CreateRecordSet,
  // so they are fixed by ADO and cannot be renumbered.
  adEmpty = 0, adSmallInt = 2, adInteger = 3, adSingle = 4, adDouble = 5, adCurrency = 6, adDate = 7, adBSTR = 8,
  adIDispatch = 9, adError = 10, adBoolean = 11, adVariant = 12, adIUnknown = 13, adDecimal = 14, adTinyInt = 16,
  adUnsignedTinyInt = 17, adUnsignedSmallInt = 18, adUnsignedInt = 19, adBigInt = 20, adUnsignedBigInt = 21,
  adFileTime = 64, adGUID = 72, adBinary = 128, adChar = 129, adWChar = 130, adNumeric = 131, adUserDefined = 132,
  adDBDate = 133, adDBTime = 134, adDBTimeStamp = 135, adChapter = 136, adDBFileTime = 137, adPropVariant = 138,
  adVarNumeric = 139, adVarChar = 200, adLongVarChar = 201, adVarWChar = 202, adLongVarWChar = 203,
  adVarBinary = 204, adLongVarBinary = 205,
};
constexpr std::int32_t adBookmarkFirst = 1;
// Simple types of result sets.
enum : std::uint16_t {
  // No simple type is 0, which leaves that value free for simple_type_of_ado to answer when an ADO
  // type has no counterpart.
  kInteger = 1, kLong = 2, kReal = 3, kDouble = 4, kDecimal = 5, kString = 6, kBoolean = 7, kUnsignedInteger = 9,
  kUnsignedLong = 10, kBlob = 11, kDate = 12, kTime = 13, kDateTime = 14, kLongLong = 20, kByte = 21,
};
// Days from the automation dates' day 0 to the Modified Julian Days' day 0.
constexpr double kMjdOfDateZero = 15018.0;

bool is_in(std::int32_t type, std::initializer_list<std::int32_t> types) {
  for (std::int32_t t : types)
    if (t == type) return true;
  return false;
}

// The types ADO defines: a field of one of them that an item operation
// does not take is the caller's mistake; any other number is a fault.
bool ado_defines(std::int32_t type) {
  // A type with a simple counterpart counts as defined, and the list adds others for which
  // simple_type_of_ado answers 0. adDate, for example, has no counterpart but is listed, so Item
  // refuses it with E_INVALIDARG and not with E_FAIL.
  return simple_type_of_ado(type) != 0 ||
         is_in(type, {adEmpty, adDate, adIDispatch, adError, adVariant, adIUnknown, adUnsignedBigInt, adFileTime,
                      adGUID, adUserDefined, adChapter, adDBFileTime, adPropVariant, adVarNumeric, adVarBinary,
                      adLongVarBinary});
}

// Owns one variant and clears it at the end of the scope, which frees a string or releases an
// object on early returns too. Copying is disabled because two copies would clear the same
// contents.
struct Var {
  Variant v{};
  Var() { kvp::com::variant_init(&v); }
  ~Var() { kvp::com::variant_clear(&v); }
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;
};

Variant i4(std::int32_t value) {
  Variant v{};
  v.vt = kvp::VT_I4;
  v.lVal = value;
  return v;
}
Variant i2(std::int16_t value) {
  Variant v{};
  v.vt = kvp::VT_I2;
  v.iVal = value;
  return v;
}
// The string is newly allocated, so the variant must be cleared by whoever ends up with it;
// variants passed to call are cleared there. Null text gives an empty string, not a null value, so
// callers that mean null must set VT_NULL themselves.
Variant bstr(const char16_t* text) {
  Variant v{};
  v.vt = kvp::VT_BSTR;
  v.bstrVal = kvp::ole::sys_alloc_string(text ? text : u"");
  return v;
}

// A call by name: arguments in their written order (the callee owns none
// of them; the caller clears them).
HRESULT call(IDispatch* d, const char16_t* name, std::uint16_t flags, std::vector<Variant> args, Variant* result,
             kvp::LCID invokeLocale = kvp::LOCALE_USER_DEFAULT) {
  if (!d) return kvp::E_POINTER;
  std::u16string text(name);
  char16_t* names[] = {text.data()};
  kvp::DISPID id = 0;
  HRESULT hr = d->GetIDsOfNames(kvp::IID_NULL, names, 1, kvp::LOCALE_SYSTEM_DEFAULT, &id);
  if (kvp::SUCCEEDED(hr)) {
    // Automation expects the arguments last to first: Move(row - 1, adBookmarkFirst) is sent as
    // {adBookmarkFirst, row - 1}. The reversed vector is a shallow copy that shares strings and
    // arrays with args, so it must not be cleared as well.
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    kvp::DISPID put = kvp::DISPID_PROPERTYPUT;
    kvp::DISPPARAMS params{reversed.data(), nullptr, static_cast<std::uint32_t>(reversed.size()), 0};
    if (flags & kvp::DISPATCH_PROPERTYPUT) {
      // A property put has to name its new value with DISPID_PROPERTYPUT. Since the arguments are
      // reversed, the last written one stands first, where the named argument belongs.
      params.rgdispidNamedArgs = &put;
      params.cNamedArgs = 1;
    }
    kvp::EXCEPINFO exception{};
    std::uint32_t argError = 0;
    hr = d->Invoke(id, kvp::IID_NULL, invokeLocale, flags, &params, result, &exception, &argError);
    // Invoke can fill in these strings when the called object raises an exception, and the caller
    // has to free them. The structure starts zeroed, so unused ones are null.
    kvp::ole::sys_free_string(exception.bstrSource);
    kvp::ole::sys_free_string(exception.bstrDescription);
    kvp::ole::sys_free_string(exception.bstrHelpFile);
  }
  // The vector was copied by value, but its strings and arrays are the caller's own, so this clear
  // uses them up. It also runs when the name lookup or the call failed; the caller must not clear
  // them again after that.
  for (Variant& a : args) kvp::com::variant_clear(&a);
  return hr;
}

// Asks for a property or a method, since an automation object may offer the member as either. The
// result is converted to a 32-bit integer whatever numeric type came back, and out is written on
// success alone.
HRESULT get_int(IDispatch* d, const char16_t* name, std::int32_t* out, std::vector<Variant> args = {}) {
  Var r, n;
  HRESULT hr = call(d, name, kvp::DISPATCH_PROPERTYGET | kvp::DISPATCH_METHOD, std::move(args), &r.v);
  if (kvp::SUCCEEDED(hr)) hr = kvp::com::variant_change_type(&n.v, &r.v, 0, kvp::VT_I4);
  if (kvp::SUCCEEDED(hr)) *out = n.v.lVal;
  return hr;
}

// An object property (a collection, an item of one): its IDispatch.
HRESULT get_object(IDispatch* d, const char16_t* name, IDispatch** out, std::vector<Variant> args = {}) {
  *out = nullptr;
  Var r;
  const HRESULT hr = call(d, name, kvp::DISPATCH_PROPERTYGET | kvp::DISPATCH_METHOD, std::move(args), &r.v);
  if (kvp::FAILED(hr)) return hr;
  // Both kinds are read through punkVal: the pointers share the variant's storage, and IDispatch
  // derives from IUnknown. An empty pointer is treated like a result that is no object.
  if ((r.v.vt != kvp::VT_DISPATCH && r.v.vt != kvp::VT_UNKNOWN) || !r.v.punkVal) return kvp::E_NOINTERFACE;
  // The query adds a reference for the caller, which is needed because r releases its own when it
  // goes out of scope.
  return r.v.punkVal->QueryInterface(kvp::IID_IDispatch, reinterpret_cast<void**>(out));
}

// Takes over a reference without adding one and releases it at the end of the scope; p is passed
// by address to calls that return an object. It must not be copied, since both copies would
// release the same reference.
template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
};

// The field of a column (from 1).
HRESULT field_of(IDispatch* recordset, std::int32_t column, IDispatch** out) {
  // Result set columns count from 1 and the Fields collection from 0, so column 1 asks for
  // Item(0). The caller checks the range beforehand and releases the field.
  Ref<IDispatch> fields;
  HRESULT hr = get_object(recordset, u"Fields", &fields.p);
  if (kvp::SUCCEEDED(hr)) hr = get_object(fields.p, u"Item", out, {i4(column - 1)});
  return hr;
}

HRESULT field_count(IDispatch* recordset, std::int32_t* out) {
  Ref<IDispatch> fields;
  HRESULT hr = get_object(recordset, u"Fields", &fields.p);
  if (kvp::SUCCEEDED(hr)) hr = get_int(fields.p, u"Count", out);
  return hr;
}

SHTime time_of_mjd(double mjd, std::uint16_t kind) {
  SHTime t{};
  // floor keeps the fraction between 0 and 1 for negative days too: 15020.5 splits into day 15020
  // and 0.5, and -0.25 into day -1 and 0.75. A date uses the day alone and a time the fraction
  // alone.
  const double day = std::floor(mjd), fraction = mjd - day;
  if (kind == kDate) shMJDDateTodt(&t, day);
  else if (kind == kTime) shMJDTimeTodt(&t, fraction);
  else shMJDTimestampTodt(&t, day, fraction);
  return t;
}

// Presents an ADO recordset as a result set by calling it by name through IDispatch. It holds one
// reference to the recordset in rs_, which may be null, and caches nothing: counts and types are
// asked for again on each call. Reading an item moves the recordset's current row, so whoever
// shares the recordset sees that move.
class RecordsetSink final : public IKV_ADOResultSet {
 public:
  RecordsetSink() = default;

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    if (!out) return kvp::E_POINTER;
    *out = nullptr;
    if (iid != kvp::IID_IUnknown && iid != IID_IKV_ResultSet && iid != IID_IKV_ADOResultSet)
      return kvp::E_NOINTERFACE;
    *out = static_cast<IKV_ADOResultSet*>(this);
    AddRef();
    return kvp::S_OK;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    // The new count is kept in a local because the object's members are gone after delete this.
    const std::uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  HRESULT GetRowCount(std::int32_t* out) override {
    if (!out) return kvp::E_POINTER;
    *out = 0;
    // Without a recordset the result set is empty: the count is 0 and the call succeeds.
    return rs_ ? get_int(rs_, u"RecordCount", out) : kvp::S_OK;
  }
  HRESULT GetColumnCount(std::int32_t* out) override {
    if (!out) return kvp::E_POINTER;
    *out = 0;
    return rs_ ? field_count(rs_, out) : kvp::S_OK;
  }
  HRESULT GetColumnInfo(std::int32_t column, ISH_String** name, std::int32_t* reserved1, std::uint16_t* type,
                        std::int32_t* width, std::int32_t* reserved2) override {
    if (reserved1) *reserved1 = 0;
    if (reserved2) *reserved2 = 0;
    std::int32_t count = 0;
    // This check also covers a missing recordset: the count is then 0, so any column is refused
    // before rs_ is used.
    if (const HRESULT hr = GetColumnCount(&count); kvp::FAILED(hr)) return hr;
    if (column < 1 || column - 1 >= count) return kvp::E_INVALIDARG;
    Ref<IDispatch> field;
    HRESULT hr = field_of(rs_, column, &field.p);
    std::int32_t ado = 0, size = 0;
    if (kvp::SUCCEEDED(hr)) hr = get_int(field.p, u"Type", &ado);
    if (kvp::SUCCEEDED(hr)) hr = get_int(field.p, u"DefinedSize", &size);
    if (kvp::FAILED(hr)) return hr;
    // The outputs are optional. A type without a simple counterpart is reported as 0 and is not an
    // error.
    if (type) *type = simple_type_of_ado(ado);
    // Only the low 16 bits of the size are kept, so a defined size of 0x7FFFFFFF, as a long text
    // field may report, becomes 65535.
    if (width) *width = size & 0xFFFF;
    if (name) {
      *name = nullptr;
      Var text, converted;
      hr = call(field.p, u"Name", kvp::DISPATCH_PROPERTYGET, {}, &text.v);
      if (kvp::SUCCEEDED(hr)) hr = kvp::com::variant_change_type(&converted.v, &text.v, 0, kvp::VT_BSTR);
      if (kvp::SUCCEEDED(hr)) hr = CreateString(converted.v.bstrVal ? converted.v.bstrVal : u"", name);
    }
    return hr;
  }

  HRESULT GetString(std::int32_t row, std::int32_t column, ISH_String** out) override {
    return Item(row, column, out, {adBSTR, adChar, adWChar, adVarChar, adLongVarChar, adVarWChar, adLongVarWChar},
                [&](const Variant& v) {
                  Var text;
                  HRESULT hr = kvp::com::variant_change_type(&text.v, &v, 0, kvp::VT_BSTR);
                  if (kvp::SUCCEEDED(hr)) hr = CreateString(text.v.bstrVal ? text.v.bstrVal : u"", out);
                  return hr;
                });
  }
  HRESULT GetDateTime(std::int32_t row, std::int32_t column, ISH_DateTime** out) override {
    return DateItem(row, column, out, adDBTimeStamp, kDateTime, CreateDateTimeFromPSH_TIME);
  }
  HRESULT GetDate(std::int32_t row, std::int32_t column, ISH_Date** out) override {
    return DateItem(row, column, out, adDBDate, kDate, CreateDateFromPSH_TIME);
  }
  HRESULT GetTime(std::int32_t row, std::int32_t column, ISH_Time** out) override {
    return DateItem(row, column, out, adDBTime, kTime, CreateTimeFromPSH_TIME);
  }
  HRESULT GetDouble(std::int32_t row, std::int32_t column, double* out, std::int32_t* isNull) override {
    if (!out) return kvp::E_POINTER;
    if (isNull) *isNull = 0;
    // Item reports a null value by clearing the pointer it was given. A double has no pointer to
    // clear, so place stands in for it: if it is null after a successful call, the value was null.
    // On other successes it still points to out.
    double* place = out;
    const HRESULT hr = Item(row, column, &place,
                            {adSmallInt, adInteger, adSingle, adDouble, adBoolean, adTinyInt, adUnsignedTinyInt,
                             adUnsignedSmallInt, adUnsignedInt},
                            [&](const Variant& v) {
                              Var number;
                              const HRESULT r = kvp::com::variant_change_type(&number.v, &v, 0, kvp::VT_R8);
                              if (kvp::SUCCEEDED(r)) *out = number.v.dblVal;
                              return r;
                            });
    // A null value: 0.0 and the null flag.
    if (hr == kvp::S_OK && !place) {
      *out = 0.0;
      if (isNull) *isNull = 1;
    }
    return hr;
  }
  HRESULT GetDecimal(std::int32_t row, std::int32_t column, ISH_Decimal** out) override {
    return Item(row, column, out, {adCurrency, adDecimal, adNumeric}, [&](const Variant& v) {
      // The value's text in the invariant form ("12.5").
      Var text;
      // Locale 1033 is US English, which writes the decimal point as a period whatever the user's
      // settings. Going through text instead of a double also keeps decimal digits that binary
      // would round, such as those of 0.1.
      HRESULT hr = kvp::com::variant_change_type_ex(&text.v, &v, 1033, 0, kvp::VT_BSTR);
      if (kvp::FAILED(hr)) return hr;
      SHDEC d{};
      if (!shAsciiToDec(&d, text.v.bstrVal ? text.v.bstrVal : u"")) return kvp::E_FAIL;
      return CreateDecimalFromPSH_DEC(&d, out);
    });
  }
  // The untyped pointer must have been an IKV_ResultSet* when it was passed; a pointer to another
  // interface of the same object would be cast wrongly.
  HRESULT Reserved12(void* source) override { return CopyFrom(static_cast<IKV_ResultSet*>(source)); }
  HRESULT Reserved13(std::int32_t* out) override {
    if (out) *out = 1;
    return kvp::S_OK;
  }

  HRESULT GetRecordset(IDispatch** inout) override {
    if (!inout) return kvp::E_POINTER;
    // inout is read as well as written, so the caller must set it to null or to a recordset it
    // owns. If it already holds this one, no reference is added. Otherwise the old one is released
    // and the new one gets a reference for the caller.
    if (*inout == rs_) return kvp::S_OK;
    if (*inout) (*inout)->Release();
    *inout = rs_;
    if (rs_) rs_->AddRef();
    return kvp::S_OK;
  }
  HRESULT SetRecordset(kvp::IUnknown* recordset) override {
    // The old recordset is let go first, so passing null leaves the result set empty.
    Forget();
    if (!recordset) return kvp::S_OK;
    return recordset->QueryInterface(kvp::IID_IDispatch, reinterpret_cast<void**>(&rs_));
  }
  HRESULT GetRecordsetDispatch(IDispatch** out) override {
    if (!out) return kvp::E_POINTER;
    *out = nullptr;
    // Having no recordset is an error here, whereas GetRecordset then gives null and S_OK.
    if (!rs_) return kvp::E_NOINTERFACE;
    return rs_->QueryInterface(kvp::IID_IDispatch, reinterpret_cast<void**>(out));
  }

 private:
  // The destructor is private, so the object cannot live on the stack or be deleted from outside;
  // it ends through Release.
  ~RecordsetSink() { Forget(); }
  void Forget() {
    if (rs_) rs_->Release();
    rs_ = nullptr;
  }

  // The automation date of a value as a Modified Julian Day.
  static HRESULT Mjd(const Variant& v, double* out) {
    Var number;
    const HRESULT hr = kvp::com::variant_change_type(&number.v, &v, 0, kvp::VT_R8);
    if (kvp::SUCCEEDED(hr)) *out = mjd_of_automation_date(number.v.dblVal);
    return hr;
  }

  // A date, time or date-time item: the automation date as a value object.
  template <class T>
  HRESULT DateItem(std::int32_t row, std::int32_t column, T** out, std::int32_t adoType, std::uint16_t kind,
                   HRESULT (*create)(const SHTime*, T**)) {
    // One ADO type is accepted for each kind, with no conversion between them: GetDate on an
    // adDBTimeStamp field gives E_INVALIDARG. The lambda may capture by reference because Item
    // calls it before returning.
    return Item(row, column, out, {adoType}, [&](const Variant& v) {
      double mjd = 0;
      if (const HRESULT hr = Mjd(v, &mjd); kvp::FAILED(hr)) return hr;
      const SHTime t = time_of_mjd(mjd, kind);
      return create(&t, out);
    });
  }

  // Reads the item of a row and column whose field has one of the types:
  // a null value gives a null output, others go through convert.
  template <class T, class Convert>
  HRESULT Item(std::int32_t row, std::int32_t column, T** out, std::initializer_list<std::int32_t> types,
               Convert convert) {
    if (!out) return kvp::E_POINTER;
    if (!rs_) return kvp::E_INVALIDARG;
    std::int32_t rows = 0, columns = 0, ado = 0;
    HRESULT hr = get_int(rs_, u"RecordCount", &rows);
    if (kvp::FAILED(hr)) return hr;
    // Rows and columns count from 1. Both are checked against the recordset's current counts
    // before the cursor is moved, so a bad index leaves the current row where it was.
    if (row < 1 || row > rows) return kvp::E_INVALIDARG;
    if (kvp::FAILED(hr = field_count(rs_, &columns))) return hr;
    if (column < 1 || column - 1 >= columns) return kvp::E_INVALIDARG;
    Ref<IDispatch> field;
    if (kvp::FAILED(hr = field_of(rs_, column, &field.p))) return hr;
    if (kvp::FAILED(hr = get_int(field.p, u"Type", &ado))) return hr;
    // The type is checked before the value is read. A type that ADO defines leaves the output
    // untouched; an unknown one clears it and fails.
    if (!is_in(ado, types)) {
      if (ado_defines(ado)) return kvp::E_INVALIDARG;
      Clear(out);
      return kvp::E_FAIL;
    }
    Var moved;
    // Move takes an offset from a bookmark, here the first row: row 1 moves by 0 and row 5 by 4.
    // Starting from the first row makes the result independent of where earlier reads left the
    // cursor.
    if (kvp::FAILED(hr = call(rs_, u"Move", kvp::DISPATCH_METHOD, {i4(row - 1), i4(adBookmarkFirst)}, &moved.v)))
      return hr;
    Var value;
    if (kvp::FAILED(hr = call(field.p, u"Value", kvp::DISPATCH_PROPERTYGET, {}, &value.v))) return hr;
    // Null is handled here for all getters, so the converters never see VT_NULL, which a type
    // conversion would reject.
    if (value.v.vt == kvp::VT_NULL) {
      *out = nullptr;
      return kvp::S_OK;
    }
    return convert(value.v);
  }
  // For a double the number itself is set to 0.0 and the pointer stays, since a null pointer is
  // how GetDouble recognises a null value. The template below serves the value objects and nulls
  // the pointer.
  static void Clear(double** out) { **out = 0.0; }
  template <class T>
  static void Clear(T** out) {
    *out = nullptr;
  }

  HRESULT CopyFrom(IKV_ResultSet* source);

  // The count starts at 0, so whoever creates the object must call AddRef before handing it out.
  std::atomic<std::uint32_t> refs_{0};
  IDispatch* rs_ = nullptr;
};

// The description of one column for CreateRecordSet: name, type, width, nullable.
kvp::SafeArray* column_description(const std::u16string& name, std::int32_t adoType, std::int32_t width) {
  kvp::SafeArray* a = kvp::com::safe_array_create_vector(kvp::VT_VARIANT, 0, 4);
  if (!a) return nullptr;
  Variant items[4] = {bstr(name.c_str()), i2(static_cast<std::int16_t>(adoType)), i2(static_cast<std::int16_t>(width)),
                      {}};
  items[3].vt = kvp::VT_BOOL;
  items[3].boolVal = kvp::VARIANT_TRUE;
  // The local items are cleared after each put, which relies on the array holding its own copy, as
  // safe arrays do. The loop variable doubles as the index, which is passed by address.
  for (std::int32_t i = 0; i < 4; ++i) {
    kvp::com::safe_array_put_element(a, &i, &items[i]);
    kvp::com::variant_clear(&items[i]);
  }
  return a;
}

// The value of a source item as the field takes it (VT_NULL for a null item).
HRESULT item_value(IKV_ResultSet* source, std::int32_t row, std::int32_t column, std::uint16_t type, Variant* out) {
  // The output is initialised first, so the caller may clear it whatever the result.
  kvp::com::variant_init(out);
  HRESULT hr = kvp::S_OK;
  switch (type) {
    case kInteger:
    case kLong:
    case kUnsignedInteger:
    case kUnsignedLong:
    case kByte:
    case kReal:
    case kDouble:
    case kBoolean:
    case kLongLong: {
      // All these types are read as a double and then narrowed to the field's form. The integer
      // kinds drop the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2.
      double d = 0;
      std::int32_t isNull = 0;
      if (kvp::FAILED(hr = source->GetDouble(row, column, &d, &isNull))) return hr;
      if (isNull) {
        out->vt = kvp::VT_NULL;
      } else if (type == kReal) {
        out->vt = kvp::VT_R4;
        out->fltVal = static_cast<float>(d);
      } else if (type == kDouble) {
        out->vt = kvp::VT_R8;
        out->dblVal = d;
      } else if (type == kBoolean) {
        out->vt = kvp::VT_BOOL;
        out->boolVal = d != 0 ? kvp::VARIANT_TRUE : kvp::VARIANT_FALSE;
      } else if (type == kLongLong) {
        out->vt = kvp::VT_I8;
        out->llVal = static_cast<std::int64_t>(std::trunc(d));
      } else {
        out->vt = kvp::VT_I4;
        out->lVal = static_cast<std::int32_t>(std::trunc(d));
      }
      return kvp::S_OK;
    }
    case kDecimal: {
      Ref<ISH_Decimal> v;
      if (kvp::FAILED(hr = source->GetDecimal(row, column, &v.p))) return hr;
      if (!v.p) {
        out->vt = kvp::VT_NULL;
        return kvp::S_OK;
      }
      SHDEC d{};
      double value = 0;
      // A decimal is passed on as a double because ado_type_of_simple creates the target field for
      // decimals as adDouble.
      if (kvp::FAILED(hr = CopyDecimalToPSH_DEC(v.p, &d))) return hr;
      shDecToDouble(&value, &d);
      out->vt = kvp::VT_R8;
      out->dblVal = value;
      return kvp::S_OK;
    }
    case kString: {
      Ref<ISH_String> v;
      if (kvp::FAILED(hr = source->GetString(row, column, &v.p))) return hr;
      const char16_t* text = nullptr;
      // A missing string object means a null item, while an object without text gives an empty
      // string through bstr.
      if (v.p) v.p->GetText(&text);
      if (!v.p) out->vt = kvp::VT_NULL;
      else *out = bstr(text);
      return kvp::S_OK;
    }
    case kDate:
    case kTime:
    case kDateTime: {
      SHTime t{};
      bool present = false;
      if (type == kDate) {
        Ref<ISH_Date> v;
        if (kvp::FAILED(hr = source->GetDate(row, column, &v.p))) return hr;
        // A date that is missing or cannot be converted leaves present false and is written as
        // null instead of stopping the copy. Times and date-times follow the same rule.
        present = v.p && kvp::SUCCEEDED(CopyDateToPSH_TIME(v.p, &t));
      } else if (type == kTime) {
        Ref<ISH_Time> v;
        if (kvp::FAILED(hr = source->GetTime(row, column, &v.p))) return hr;
        present = v.p && kvp::SUCCEEDED(CopyTimeToPSH_TIME(v.p, &t));
      } else {
        Ref<ISH_DateTime> v;
        if (kvp::FAILED(hr = source->GetDateTime(row, column, &v.p))) return hr;
        present = v.p && kvp::SUCCEEDED(CopyDateTimeToPSH_TIME(v.p, &t));
      }
      if (!present) {
        out->vt = kvp::VT_NULL;
        return kvp::S_OK;
      }
      double day = 0, fraction = 0;
      // The moment goes out as a number in automation form: 1 January 1900 is Modified Julian Day
      // 15020 and becomes 2.0.
      shdtToMJDTimestamp(&t, &day, &fraction);
      out->vt = kvp::VT_R8;
      out->dblVal = automation_date_of_mjd(day + fraction);
      return kvp::S_OK;
    }
    case kBlob: return kvp::S_OK;  // an empty value
    default: return kvp::E_FAIL;
  }
}

// The RDS data factory.
HRESULT data_factory(IDispatch** out) {
  *out = nullptr;
  // Creates the RDS data space in this process and lets it make the factory. The data space is
  // released on return; the factory has its own reference, which goes to the caller.
  kvp::CLSID clsid{};
  HRESULT hr = kvp::com::clsid_from_prog_id(u"RDS.DataSpace", &clsid);
  Ref<IDispatch> space;
  if (kvp::SUCCEEDED(hr))
    hr = kvp::com::co_create_instance(clsid, nullptr, kvp::CLSCTX_INPROC_SERVER, kvp::IID_IDispatch,
                                      reinterpret_cast<void**>(&space.p));
  if (kvp::SUCCEEDED(hr))
    hr = get_object(space.p, u"CreateObject", out, {bstr(u"RDSServer.DataFactory"), bstr(u"")});
  return hr;
}

// Works in three stages: describe the source's columns, have the factory create an empty recordset
// from that description, then add the rows item by item. hr runs through all stages, so the first
// failure skips the rest while the cleanup still runs.
HRESULT RecordsetSink::CopyFrom(IKV_ResultSet* source) {
  Forget();
  if (!source) return kvp::E_POINTER;
  std::int32_t columns = 0;
  HRESULT hr = source->GetColumnCount(&columns);
  if (kvp::FAILED(hr)) return hr;
  // The result is kept because a successful initialisation, including one on a thread already
  // initialised, must be matched by an uninitialise, and a failed one must not.
  const HRESULT com = kvp::com::co_initialize(nullptr);
  // A negative column count is treated as 0, so it cannot turn into a huge unsigned size. The
  // types are remembered here because the row stage needs them to pick the right getter.
  std::vector<std::uint16_t> types(static_cast<std::size_t>(columns > 0 ? columns : 0));
  kvp::SafeArray* described = kvp::com::safe_array_create_vector(kvp::VT_VARIANT, 0, types.size());
  if (!described) hr = kvp::E_OUTOFMEMORY;
  for (std::int32_t n = 1; kvp::SUCCEEDED(hr) && n <= columns; ++n) {
    Ref<ISH_String> name;
    std::int32_t r1 = 0, r2 = 0, width = 0;
    std::uint16_t type = 0;
    hr = source->GetColumnInfo(n, &name.p, &r1, &type, &width, &r2);
    if (kvp::FAILED(hr)) break;
    types[n - 1] = type;
    const char16_t* text = nullptr;
    if (name.p) name.p->GetText(&text);
    std::u16string title = text ? std::u16string(text) : std::u16string();
    // A column without a name object is called after its number, such as col3 for the third. The
    // digits are plain ASCII, so they can be widened character by character.
    if (!name.p) {
      const std::string digits = "col" + std::to_string(n);
      title.assign(digits.begin(), digits.end());
    }
    Variant column{};
    column.vt = kvp::VT_ARRAY | kvp::VT_VARIANT;
    column.parray = column_description(title, ado_type_of_simple(type), width);
    if (!column.parray) hr = kvp::E_OUTOFMEMORY;
    const std::int32_t index = n - 1;
    if (kvp::SUCCEEDED(hr)) hr = kvp::com::safe_array_put_element(described, &index, &column);
    // The description array was copied into described, so the local one is destroyed here, also
    // when the put failed.
    kvp::com::variant_clear(&column);
  }
  Ref<IDispatch> factory;
  if (kvp::SUCCEEDED(hr)) hr = data_factory(&factory.p);
  if (kvp::SUCCEEDED(hr)) {
    Variant all{};
    all.vt = kvp::VT_ARRAY | kvp::VT_VARIANT;
    all.parray = described;
    // call clears its arguments even when it fails, so the array is given up before the call.
    // Without this the cleanup below would destroy it a second time.
    described = nullptr;  // the argument owns it now
    Var made;
    hr = call(factory.p, u"CreateRecordSet", kvp::DISPATCH_METHOD, {all}, &made.v);
    if (kvp::SUCCEEDED(hr)) {
      if ((made.v.vt == kvp::VT_DISPATCH || made.v.vt == kvp::VT_UNKNOWN) && made.v.punkVal)
        hr = made.v.punkVal->QueryInterface(kvp::IID_IDispatch, reinterpret_cast<void**>(&rs_));
      else
        hr = kvp::E_NOINTERFACE;
    }
  }
  // Reached with a non-null array when describing the columns failed or no factory could be made.
  if (described) kvp::com::safe_array_destroy(described);
  std::int32_t rows = 0;
  if (kvp::SUCCEEDED(hr)) hr = source->GetRowCount(&rows);
  for (std::int32_t r = 1; kvp::SUCCEEDED(hr) && r <= rows; ++r) {
    Var added;
    hr = call(rs_, u"AddNew", kvp::DISPATCH_METHOD, {}, &added.v);
    for (std::int32_t c = 1; kvp::SUCCEEDED(hr) && c <= columns; ++c) {
      Variant value{};
      hr = item_value(source, r, c, types[c - 1], &value);
      if (kvp::FAILED(hr)) break;
      Ref<IDispatch> field;
      hr = field_of(rs_, c, &field.p);
      Var ignored;
      // call takes over value and clears it; when the field could not be fetched there is no call,
      // so the other branch has to clear it.
      if (kvp::SUCCEEDED(hr)) hr = call(field.p, u"Value", kvp::DISPATCH_PROPERTYPUT, {value}, &ignored.v);
      else kvp::com::variant_clear(&value);
    }
  }
  if (kvp::SUCCEEDED(com)) kvp::com::co_uninitialize();
  return hr;
}

}  // namespace

// Several ADO types share one simple type, such as the seven text types that become kString, so
// the original ADO type cannot be recovered from the answer.
std::uint16_t simple_type_of_ado(std::int32_t adoType) {
  switch (adoType) {
    case adSmallInt:
    case adTinyInt: return kInteger;
    case adInteger: return kLong;
    case adSingle: return kReal;
    case adDouble: return kDouble;
    case adCurrency:
    case adDecimal:
    case adNumeric: return kDecimal;
    case adBSTR:
    case adChar:
    case adWChar:
    case adVarChar:
    case adLongVarChar:
    case adVarWChar:
    case adLongVarWChar: return kString;
    case adBoolean: return kBoolean;
    case adUnsignedTinyInt: return kByte;
    case adUnsignedSmallInt: return kUnsignedInteger;
    case adUnsignedInt: return kUnsignedLong;
    case adBigInt: return kLongLong;
    case adBinary: return kBlob;
    case adDBDate: return kDate;
    case adDBTime: return kTime;
    case adDBTimeStamp: return kDateTime;
    default: return 0;
  }
}

// Not the inverse of simple_type_of_ado: kReal and kDecimal both become adDouble, which reads back
// as kDouble. An unknown simple type gives adEmpty.
std::int32_t ado_type_of_simple(std::uint16_t simpleType) {
  switch (simpleType) {
    case kInteger: return adSmallInt;
    case kLong: return adInteger;
    case kReal:
    case kDouble:
    case kDecimal: return adDouble;
    case kString: return adWChar;
    case kBoolean: return adBoolean;
    case kUnsignedInteger: return adUnsignedSmallInt;
    case kUnsignedLong: return adUnsignedInt;
    case kBlob: return adBinary;
    case kDate: return adDBDate;
    case kTime: return adDBTime;
    case kDateTime: return adDBTimeStamp;
    case kLongLong: return adBigInt;
    case kByte: return adUnsignedTinyInt;
    default: return adEmpty;
  }
}

double mjd_of_automation_date(double date) {
  // In a negative automation date the whole part counts days backward while the fraction still
  // runs forward from midnight. -1.25 is 6:00 on day -1, so the linear value is -0.75; subtracting
  // twice the fraction of -0.25 gives just that. Dates from 0 up are linear already.
  const double linear = date >= 0 ? date : date - 2 * (date - std::trunc(date));
  return linear + kMjdOfDateZero;
}

double automation_date_of_mjd(double mjd) {
  const double linear = mjd - kMjdOfDateZero;
  // The reverse step uses floor because the linear value lies above its day's midnight: -0.75 has
  // floor -1 and fraction 0.25, and taking off twice 0.25 gives -1.25. With trunc the day would
  // come out as 0.
  return linear >= 0 ? linear : linear - 2 * (linear - std::floor(linear));
}

}  // namespace kvvm::ole

extern "C" {

IKV_ADOResultSet* KVADO_NewRecordsetSink(kvp::IUnknown* recordset) {
  auto* sink = new kvvm::ole::RecordsetSink;
  // The new object starts with a count of 0, so this is the one reference the caller receives and
  // must release.
  sink->AddRef();
  if (recordset) sink->SetRecordset(recordset);
  return sink;
}

kvp::HRESULT KVADO_RecordsetFromResultSet(IKV_ResultSet* set, kvp::IDispatch** out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  IKV_ADOResultSet* sink = KVADO_NewRecordsetSink(nullptr);
  kvp::HRESULT hr = sink->Reserved12(set);
  // The recordset is handed out after a complete copy alone, since a copy that failed among the
  // rows can leave a partly filled one in the sink. The caller gets its own reference, so
  // releasing the sink does not end the recordset.
  if (kvp::SUCCEEDED(hr)) hr = sink->GetRecordsetDispatch(out);
  sink->Release();
  return hr;
}

OB_OBJECT* KVADO_CreateResultSetFromDISPATCH(ob_this* s, kvp::IDispatch* recordset) {
  OB_OBJECT_LOCAL* o = nullptr;
  auto* system = static_cast<OB_GROUP_DATA*>(s ? s->systemGroup : nullptr);
  constexpr std::uint16_t kResultSet = 0x40A1;
  if (!system || OB_OBJECT_LOCAL::create(s, system, kResultSet, nullptr, &o) != 0 || !o) return nullptr;
  IKV_ADOResultSet* sink = KVADO_NewRecordsetSink(nullptr);
  sink->SetRecordset(recordset);
  // The field takes over the sink's one reference, so there is no Release here. The cast matters
  // because the field stores a bare pointer that is read back as IKV_ResultSet*.
  ob_set_ptr_field(s, o, 1, static_cast<IKV_ResultSet*>(sink));
  return o;
}

kvp::IDispatch* KVADO_OleObjectDispatch(ob_this* s, OB_OBJECT* object) {
  return object ? kvvm::ole::dispatch_of_object(s, object) : nullptr;
}

std::int32_t KVADO_AttachToOleObject(ob_this* s, OB_OBJECT* object, kvp::IDispatch* dispatch) {
  KVROIDISPATCHER* d = object ? kvvm::ole::dispatcher_of(s, object) : nullptr;
  // An object without a dispatcher, or no object at all, answers -1; KVADO_GetRecordSet takes 0 as
  // success.
  return d ? d->AttachDispatch(dispatch) : -1;
}

}  // extern "C"
