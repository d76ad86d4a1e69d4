// The result-set adapters: a native result set seen as IKV_ResultSet, and an
// IKV_ResultSet seen as the native accessor of extensions.
#include "vm/ext/kvresultset.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/valobj/valobj.h"
#include "base/values/values.h"

namespace kvvm::ext {

namespace {

using kvp::E_FAIL;
using kvp::E_INVALIDARG;
using kvp::HRESULT;
using kvp::S_OK;

// Two adapters translate result sets in opposite directions. Going to the COM form, the native set
// delivers raw bytes or text into a Receiver, and the adapter makes a value object or a double
// from it. Going to the native form, the accessor fetches such an object or double, takes it apart
// and hands the matching record to the caller's receiver. Both read the column types once, when
// built, and choose or refuse an operation by that list, so the columns of a wrapped set must not
// change afterwards. Rows are passed on unchecked, and the wrapped set judges them.
constexpr std::uint16_t kInt = 1, kLong = 2, kReal = 3, kDouble = 4, kDecimal = 5, kString = 6, kBoolean = 7,
                        kUint = 9, kUlong = 10, kBlob = 11, kDate = 12, kTime = 13, kDateTime = 14;

// The types that travel as a double. Decimals are left out because they travel as text.
bool numeric(std::uint16_t type) {
  return type == kInt || type == kLong || type == kReal || type == kDouble || type == kBoolean || type == kUint ||
         type == kUlong;
}

// The type code of every column, index = column (entry 0 unused).
template <typename Set>
std::vector<std::uint16_t> column_types(std::int32_t count, Set&& typeOf) {
  // A negative count is taken as 0. The extra entry lets columns, which count from 1, index
  // directly: 3 columns give 4 entries.
  std::vector<std::uint16_t> types(static_cast<std::size_t>(std::max(count, 0)) + 1, 0);
  for (std::int32_t c = 1; c <= count; ++c) types[static_cast<std::size_t>(c)] = typeOf(c);
  return types;
}

// Gives 0 for column 0, negative columns and columns past the end. No type code is 0, so callers
// refuse such a column by the same test that refuses a wrong type.
std::uint16_t type_at(const std::vector<std::uint16_t>& types, std::int32_t column) {
  return column > 0 && static_cast<std::size_t>(column) < types.size() ? types[static_cast<std::size_t>(column)] : 0;
}

// What a native result set delivers for one item: texts are kept whole, any
// other value in a zero-filled block of the largest record, so that a short
// delivery never makes the reader look past what it was given.
class Receiver final : public IKV_ValueReceiver {
 public:
  explicit Receiver(std::uint16_t type) : type_(type) {}
  void SetNull() override {
    delivered_ = true;
    null_ = true;
  }
  // For strings and decimals size counts characters, for other types bytes. A value delivered
  // after a null replaces it.
  void SetValue(std::int32_t size, const void* data) override {
    delivered_ = true;
    null_ = false;
    if (type_ == kString || type_ == kDecimal) {
      const auto* text = static_cast<const char16_t*>(data);
      text_.assign(text ? text : u"", text && size > 0 ? static_cast<std::size_t>(size) : 0);
      // Cuts at the first null character, because the delivered size may include the terminator:
      // "Ann" sent with size 4 is kept as 3 characters.
      text_.resize(std::char_traits<char16_t>::length(text_.c_str()));
      return;
    }
    // Cleared on every delivery, so that a short value does not keep bytes of an earlier one. A
    // value longer than the block is cut to fit.
    std::memset(bytes_, 0, sizeof bytes_);
    if (data && size > 0) std::memcpy(bytes_, data, std::min<std::size_t>(static_cast<std::size_t>(size), sizeof bytes_));
  }

  // No delivery at all counts as a null item.
  bool is_null() const { return !delivered_ || null_; }
  const std::u16string& text() const { return text_; }
  template <typename T>
  T as() const {
    // Copied out instead of cast, since the bytes are not an object of type T. T must not be
    // larger than the block.
    T v;
    std::memcpy(&v, bytes_, sizeof v);
    return v;
  }
  // The type decides how the bytes are read: the same two bytes are 65535 for an unsigned integer
  // and -1 for an integer. The default case is meant for doubles, and GetDouble lets in only
  // numeric types.
  double number() const {
    switch (type_) {
      case kInt: return as<std::int16_t>();
      case kUint: return as<std::uint16_t>();
      case kLong:
      case kBoolean: return as<std::int32_t>();
      case kUlong: return as<std::uint32_t>();
      case kReal: return as<float>();
      default: return as<double>();
    }
  }
  SHTime date() const {
    const auto d = as<KVDateRecord>();
    SHTime t{};
    set_date(&t, d);
    // Marks the value as a date without a time; midnight would otherwise look the same.
    t.hour = SHTIME_NO_TIME;
    return t;
  }
  SHTime time() const {
    const auto r = as<KVTimeRecord>();
    SHTime t{};
    set_time(&t, r);
    // Marks the value as a time without a date, the counterpart of what date() does with the hour.
    t.year = SHTIME_NO_DATE;
    return t;
  }
  SHTime date_time() const {
    const auto r = as<KVDateTimeRecord>();
    SHTime t{};
    set_date(&t, r.date);
    set_time(&t, r.time);
    return t;
  }

 private:
  // SHTime counts years from 1900 and months from 0, the record uses calendar numbers: 2024-02-29
  // becomes year 124, month 1, day 29. The accessor's date-time case adds both offsets back.
  static void set_date(SHTime* t, const KVDateRecord& d) {
    t->year = static_cast<std::int16_t>(d.year - 1900);
    t->month = static_cast<std::uint8_t>(d.month - 1);
    t->day = static_cast<std::uint8_t>(d.day);
  }
  static void set_time(SHTime* t, const KVTimeRecord& r) {
    t->hour = static_cast<std::uint8_t>(r.hour);
    t->minute = static_cast<std::uint8_t>(r.minute);
    t->second = static_cast<std::uint8_t>(r.second);
    t->microseconds = r.fraction;
  }

  std::uint16_t type_;
  // Kept apart from null_ because a native set may report success without calling the receiver.
  bool delivered_ = false;
  bool null_ = false;
  std::u16string text_;
  alignas(8) unsigned char bytes_[sizeof(KVDateTimeRecord)] = {};
};

// ---- IKV_ResultSet over a native result set ----------------------------------------------

class ResultSetAdapter final : public IKV_ResultSet {
 public:
  // The set must not be null, as it is used at once; new_result_set_adapter checks that.
  explicit ResultSetAdapter(IKV_NativeResultSet* native) : native_(native) {
    native_->AddRef();
    types_ = column_types(native_->GetColumnCount(), [&](std::int32_t c) {
      // The name and width are needed only to make the call. A type the native set does not fill
      // in stays 0, and then no item of that column can be read.
      char16_t name[kvni::kColumnNameSize] = {};
      std::uint16_t type = 0;
      std::int32_t width = 0;
      native_->GetColumnMetaData(c, name, &type, &width);
      return type;
    });
  }

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_, {{&kvp::IID_IUnknown, this}, {&IID_IKV_ResultSet, this}}, E_INVALIDARG);
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    // The wrapped set is held by a plain pointer, so its reference has to be given back here,
    // before the object goes.
    return kvp::release_ref(refs_, [this] {
      native_->Release();
      delete this;
    });
  }

  HRESULT GetRowCount(std::int32_t* out) override {
    if (!out) return E_INVALIDARG;
    *out = native_->GetRowCount();
    return S_OK;
  }
  HRESULT GetColumnCount(std::int32_t* out) override {
    if (!out) return E_INVALIDARG;
    *out = native_->GetColumnCount();
    return S_OK;
  }
  HRESULT GetColumnInfo(std::int32_t column, ISH_String** name, std::int32_t* reserved1, std::uint16_t* type,
                        std::int32_t* width, std::int32_t* reserved2) override {
    char16_t text[kvni::kColumnNameSize] = {};
    std::uint16_t t = 0;
    std::int32_t w = 0;
    // The local width takes the value when the caller passed no pointer for it.
    native_->GetColumnMetaData(column, text, &t, width ? width : &w);
    // Ends the name inside the buffer even if the native set filled every character, since
    // CreateString is given no length.
    text[kvni::kColumnNameSize - 1] = 0;
    if (reserved1) *reserved1 = 0;
    if (reserved2) *reserved2 = 0;
    if (type) *type = t;
    // The new string belongs to the caller, who releases it. Without a name pointer none is made.
    return name ? CreateString(text, name) : S_OK;
  }

  HRESULT GetString(std::int32_t row, std::int32_t column, ISH_String** out) override {
    return item(row, column, kString, out, [](const Receiver& r, ISH_String** o) {
      return CreateString(r.text().c_str(), o);
    });
  }
  HRESULT GetDateTime(std::int32_t row, std::int32_t column, ISH_DateTime** out) override {
    return item(row, column, kDateTime, out, [](const Receiver& r, ISH_DateTime** o) {
      const SHTime t = r.date_time();
      return CreateDateTimeFromPSH_TIME(&t, o);
    });
  }
  // Only a date column answers here; a date-time column is refused, not shortened.
  HRESULT GetDate(std::int32_t row, std::int32_t column, ISH_Date** out) override {
    return item(row, column, kDate, out, [](const Receiver& r, ISH_Date** o) {
      const SHTime t = r.date();
      return CreateDateFromPSH_TIME(&t, o);
    });
  }
  HRESULT GetTime(std::int32_t row, std::int32_t column, ISH_Time** out) override {
    return item(row, column, kTime, out, [](const Receiver& r, ISH_Time** o) {
      const SHTime t = r.time();
      return CreateTimeFromPSH_TIME(&t, o);
    });
  }
  // The native set delivers decimals as text, such as "-123.45", which is parsed into an SHDEC
  // before the value object is made.
  HRESULT GetDecimal(std::int32_t row, std::int32_t column, ISH_Decimal** out) override {
    return item(row, column, kDecimal, out, [](const Receiver& r, ISH_Decimal** o) {
      SHDEC d{};
      shAsciiToDec(&d, r.text().c_str());
      return CreateDecimalFromPSH_DEC(&d, o);
    });
  }
  // Both outputs are required and are written only on success. A null item gives 0.0 with the flag
  // set to 1.
  HRESULT GetDouble(std::int32_t row, std::int32_t column, double* out, std::int32_t* isNull) override {
    if (!out || !isNull) return E_INVALIDARG;
    const std::uint16_t type = type_at(types_, column);
    if (!numeric(type)) return E_INVALIDARG;
    Receiver r(type);
    if (native_->GetItem(row, column, &r) < 0) return E_FAIL;
    *out = r.is_null() ? 0.0 : r.number();
    *isNull = r.is_null() ? 1 : 0;
    return S_OK;
  }
  HRESULT Reserved12(void*) override { return S_OK; }
  HRESULT Reserved13(std::int32_t*) override { return S_OK; }

 private:
  // Private, so that the object can end only through Release.
  ~ResultSetAdapter() = default;

  // One item of the column's own type: a value object made from what the
  // native set delivered, or null for a null item.
  template <typename T, typename Make>
  HRESULT item(std::int32_t row, std::int32_t column, std::uint16_t want, T** out, Make&& make) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (type_at(types_, column) != want) return E_INVALIDARG;
    Receiver r(want);
    if (native_->GetItem(row, column, &r) < 0) return E_FAIL;
    // A null item is a success with a null pointer, so callers must test the pointer as well as
    // the result.
    if (r.is_null()) return S_OK;
    return make(r, out);
  }

  IKV_NativeResultSet* native_;
  std::vector<std::uint16_t> types_;
  kvp::RefCount refs_;  // the maker's reference
};

// ---- The native accessor over an IKV_ResultSet -------------------------------------------

// Releases a value object when it goes.
template <typename T>
struct Held {
  // Filled through its address by one getter call. A second fetch into the same holder would lose
  // the first reference, and a copy would release it twice.
  T* p = nullptr;
  ~Held() {
    if (p) p->Release();
  }
};

class ResultSetAccessor final : public IKV_ResultSetAccessor {
 public:
  explicit ResultSetAccessor(IKV_ResultSet* set) : set_(set) {
    set_->AddRef();
    std::int32_t count = 0;
    // Without a column count the type list stays empty, and GetItemData then answers 0 for every
    // column.
    if (set_->GetColumnCount(&count) != S_OK) count = 0;
    types_ = column_types(count, [&](std::int32_t c) {
      // Each call may hand over a name string that is not wanted here; the holder releases it on
      // every turn.
      Held<ISH_String> name;
      std::uint16_t type = 0;
      std::int32_t width = 0, r1 = 0, r2 = 0;
      set_->GetColumnInfo(c, &name.p, &r1, &type, &width, &r2);
      return type;
    });
  }

  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] {
      set_->Release();
      delete this;
    });
  }
  // The native form has no error result, so a failure looks like an empty set.
  std::int32_t GetRowCount() override {
    std::int32_t n = 0;
    return set_->GetRowCount(&n) == S_OK ? n : 0;
  }
  std::int32_t GetColumnCount() override {
    std::int32_t n = 0;
    return set_->GetColumnCount(&n) == S_OK ? n : 0;
  }
  // The name buffer holds kvni::kColumnNameSize characters; a longer name is cut.
  std::int32_t GetColumnMetaData(std::int32_t column, char16_t* name, std::uint16_t* type,
                                 std::int32_t* width) override {
    Held<ISH_String> text;
    std::uint16_t t = 0;
    std::int32_t w = 0, r1 = 0, r2 = 0;
    const HRESULT hr = set_->GetColumnInfo(column, &text.p, &r1, &t, width ? width : &w, &r2);
    if (name) {
      const char16_t* s = nullptr;
      if (text.p) text.p->GetText(&s);
      // Leaves room for the terminator, which is written even when there is no name.
      const std::size_t n = s ? std::min<std::size_t>(std::char_traits<char16_t>::length(s), kvni::kColumnNameSize - 1)
                              : 0;
      if (n) std::memcpy(name, s, n * sizeof(char16_t));
      name[n] = 0;
    }
    if (type) *type = t;
    return hr;
  }

  // Returns 1 when the item was read, null items included, and 0 when reading failed or the type
  // is not handled. In the latter case the receiver is not called.
  KVBool GetItemData(std::int32_t row, std::int32_t column, IKV_ValueReceiver* receiver) override {
    if (!receiver) return 0;
    const std::uint16_t type = type_at(types_, column);
    switch (type) {
      case kInt:
      case kUint:
      case kLong:
      case kBoolean:
      case kUlong:
      case kReal:
      case kDouble: return number(row, column, type, receiver);
      case kString: {
        Held<ISH_String> v;
        if (set_->GetString(row, column, &v.p) != S_OK) return 0;
        const char16_t* s = nullptr;
        if (v.p) v.p->GetText(&s);
        // Null is decided by the missing object and not by the text, so an empty string is
        // delivered as a value.
        return text(v.p != nullptr, s, receiver);
      }
      case kDecimal: {
        Held<ISH_Decimal> v;
        if (set_->GetDecimal(row, column, &v.p) != S_OK) return 0;
        char16_t buffer[SHDEC_TEXT_SIZE] = {};
        SHDEC d{};
        if (v.p && CopyDecimalToPSH_DEC(v.p, &d) == S_OK) shDecToAscii(buffer, &d);
        return text(v.p != nullptr, buffer, receiver);
      }
      case kDate: {
        Held<ISH_Date> v;
        if (set_->GetDate(row, column, &v.p) != S_OK) return 0;
        if (!v.p) return null(receiver);
        std::int32_t y = 0, m = 0, d = 0;
        v.p->GetYear(&y);
        v.p->GetMonth(&m);
        v.p->GetDay(&d);
        // The date object already gives calendar numbers, so no offsets are applied, unlike in the
        // date-time case below.
        const KVDateRecord r{static_cast<std::int16_t>(y), static_cast<std::int16_t>(m), static_cast<std::int16_t>(d),
                             0};
        receiver->SetValue(sizeof r, &r);
        return 1;
      }
      case kTime: {
        Held<ISH_Time> v;
        if (set_->GetTime(row, column, &v.p) != S_OK) return 0;
        if (!v.p) return null(receiver);
        std::int32_t h = 0, m = 0, s = 0, us = 0;
        v.p->GetHour(&h);
        v.p->GetMinute(&m);
        v.p->GetSecond(&s);
        v.p->GetMicrosecond(&us);
        const KVTimeRecord r{static_cast<std::int16_t>(h), static_cast<std::int16_t>(m), static_cast<std::int16_t>(s),
                             0, us};
        receiver->SetValue(sizeof r, &r);
        return 1;
      }
      case kDateTime: {
        Held<ISH_DateTime> v;
        if (set_->GetDateTime(row, column, &v.p) != S_OK) return 0;
        if (!v.p) return null(receiver);
        SHTime t{};
        CopyDateTimeToPSH_TIME(v.p, &t);
        // Turns SHTime numbers back into calendar ones: year 99 and month 11 become 1999 and 12.
        const KVDateTimeRecord r{
            {static_cast<std::int16_t>(t.year + 1900), static_cast<std::int16_t>(t.month + 1), t.day, 0},
            {t.hour, t.minute, t.second, 0, t.microseconds}};
        receiver->SetValue(sizeof r, &r);
        return 1;
      }
      // Counts as read, but delivers neither a value nor a null.
      case kBlob: return 1;
      default: return 0;
    }
  }

 private:
  ~ResultSetAccessor() = default;

  static KVBool null(IKV_ValueReceiver* receiver) {
    receiver->SetNull();
    return 1;
  }
  static KVBool text(bool present, const char16_t* s, IKV_ValueReceiver* receiver) {
    if (!present) return null(receiver);
    if (!s) s = u"";
    // The size is in characters and includes the terminator: "-123.45" is sent with size 8.
    receiver->SetValue(static_cast<std::int32_t>(std::char_traits<char16_t>::length(s) + 1), s);
    return 1;
  }
  KVBool number(std::int32_t row, std::int32_t column, std::uint16_t type, IKV_ValueReceiver* receiver) {
    double value = 0;
    std::int32_t isNull = 0;
    if (set_->GetDouble(row, column, &value, &isNull) != S_OK) return 0;
    if (isNull) return null(receiver);
    switch (type) {
      case kInt:
      case kUint: {
        // Goes through 32 bits because 65535 does not fit a signed 16-bit integer, and converting
        // a double that does not fit is undefined. The cut keeps the low 16 bits, which an
        // unsigned reader sees as 65535 again.
        const auto v = static_cast<std::int16_t>(static_cast<std::int32_t>(value));
        receiver->SetValue(sizeof v, &v);
        break;
      }
      case kReal: {
        const auto v = static_cast<float>(value);
        receiver->SetValue(sizeof v, &v);
        break;
      }
      case kDouble: receiver->SetValue(sizeof value, &value); break;
      default: {
        // The 64-bit step does the same for unsigned long: 4000000000 is beyond a signed 32-bit
        // integer, but its low 32 bits read back unsigned give the same number.
        const auto v = static_cast<std::int32_t>(static_cast<std::int64_t>(value));
        receiver->SetValue(sizeof v, &v);
      }
    }
    return 1;
  }

  IKV_ResultSet* set_;
  std::vector<std::uint16_t> types_;
  kvp::RefCount refs_;  // the maker's reference
};

}  // namespace

// Null gives null, because the constructor calls the set straight away.
IKV_ResultSet* new_result_set_adapter(IKV_NativeResultSet* native) {
  return native ? new ResultSetAdapter(native) : nullptr;
}

IKV_ResultSetAccessor* new_result_set_accessor(IKV_ResultSet* set) {
  return set ? new ResultSetAccessor(set) : nullptr;
}

}  // namespace kvvm::ext
