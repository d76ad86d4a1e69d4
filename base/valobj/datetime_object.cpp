// The date-time object: one immutable SHTime behind the date-time, date and
// time views. Date-only (hour 255) and time-only (year 0x8001) values are the
// same class; the factories differ only in the parser's kind and in the view
// they hand out.
#include "base/datetime/calendar.h"
#include "base/format/shformat.h"
#include "base/picture/picture_parse.h"
#include "base/valobj/valobj.h"
#include "base/values/value_support.h"

namespace kvshared::values {
namespace {

constexpr int kCompiledUnits = 256;
constexpr int kTextChars = 48;

// Rounds toward minus infinity for a positive b, where plain division rounds toward zero. For -1
// and 24 the quotient is 0 with remainder -1; the signs differ, so the result is -1, a borrow of
// one.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) --q;
  return q;
}

// The two markers are independent: a record may lack its date, its time or both. Other years are
// stored as an offset from 1900.
bool has_date(const SHTime& t) { return t.year != SHTIME_NO_DATE; }
bool has_time(const SHTime& t) { return t.hour != SHTIME_NO_TIME; }

// Keeps the day within its month after the year or month moved.
void clamp_day(SHTime& t) {
  // Months are stored as 0 to 11; a value outside that range has no length to look up, so the day
  // is left alone.
  if (t.month > 11) return;
  // month_length takes the full year and a month from 1. For 31 January 2004 plus one month it is
  // asked for February 2004, gets 29, and the day drops from 31 to 29.
  const int last = kvshared::dt::month_length(static_cast<std::int64_t>(t.year) + 1900, t.month + 1);
  if (t.day > last) t.day = static_cast<std::uint8_t>(last);
}

// A value without a date keeps its no-date marker: its time wraps within the day.
void add_days(SHTime& t, std::int64_t days) {
  // The record is both source and target of the call. Days carried out of the hour field also
  // arrive here and are dropped when there is no date.
  if (days != 0 && has_date(t)) shdtRelativeDate(&t, &t, static_cast<int>(days));
}

// Adds n units to a field that counts 0 to base - 1: the field keeps the
// remainder (a negative amount borrows from the next larger field) and the
// next larger field gains what is returned.
template <typename Field>
std::int64_t settle(Field& field, std::int64_t n, std::int64_t base) {
  std::int64_t q = floor_div(n, base);
  // The part added is between 0 and base - 1 even for negative n. With the field in its own range
  // the sum stays below twice the base, so one subtraction is enough. Hour 22 plus 50: q is 2 and
  // v is 22 + 2 = 24, which becomes hour 0 with 3 days returned.
  std::int64_t v = static_cast<std::int64_t>(field) + (n - q * base);
  if (v > base - 1) v -= base, ++q;
  field = static_cast<Field>(v);
  return q;
}

// These four form a chain: each settles its own field and passes the carry to the next larger
// unit, ending in add_days. One microsecond before midnight on 1 January 2005 becomes 999999
// microseconds, then 59 seconds, 59 minutes and hour 23, each passing on -1, and the date moves
// back one day.
void add_hours(SHTime& t, std::int64_t n) { add_days(t, settle(t.hour, n, 24)); }
void add_minutes(SHTime& t, std::int64_t n) { add_hours(t, settle(t.minute, n, 60)); }
void add_seconds(SHTime& t, std::int64_t n) { add_minutes(t, settle(t.second, n, 60)); }
void add_microseconds(SHTime& t, std::int64_t n) { add_seconds(t, settle(t.microseconds, n, 1000000)); }

// The record moved by amount units. Date units leave a value without a date
// as it is, time units a value without a time.
SHTime moved(SHTime t, std::int32_t unit, std::int32_t amount) {
  const bool dateUnit = unit == SHDT_UNIT_YEAR || unit == SHDT_UNIT_MONTH || unit == SHDT_UNIT_DAY;
  // Without this test, arithmetic on a marker would turn it into an ordinary looking year or hour.
  // An unchanged copy is the result, not an error.
  if (dateUnit ? !has_date(t) : !has_time(t)) return t;
  switch (unit) {
    case SHDT_UNIT_YEAR:
      t.year = static_cast<std::int16_t>(t.year + amount);
      // 29 February 2004 plus one year would name a day that 2005 lacks; it becomes 28 February.
      clamp_day(t);
      break;
    case SHDT_UNIT_MONTH:
      // settle updates the month and returns the years to add. From December (11) plus 13 months q
      // is 1 and v is 12, so the month becomes 0 and 2 years are added. The clamp must follow, as
      // it needs the new year and month.
      t.year = static_cast<std::int16_t>(t.year + settle(t.month, amount, 12));
      clamp_day(t);
      break;
    case SHDT_UNIT_DAY:
      add_days(t, amount);
      break;
    case SHDT_UNIT_HOUR:
      add_hours(t, amount);
      break;
    case SHDT_UNIT_MINUTE:
      add_minutes(t, amount);
      break;
    case SHDT_UNIT_SECOND:
      add_seconds(t, amount);
      break;
    case SHDT_UNIT_MICROSECOND:
      add_microseconds(t, amount);
      break;
    // An unknown unit is no error: the record comes back unchanged.
    default:
      break;
  }
  return t;
}

// The plain difference of one field, without carries.
std::int32_t field_difference(const SHTime& a, const SHTime& b, std::int32_t unit) {
  // Fields are subtracted one by one, so 1 February against 31 January gives 1 for the month and
  // -30 for the day.
  switch (unit) {
    case SHDT_UNIT_YEAR:
      return a.year - b.year;
    case SHDT_UNIT_MONTH:
      return a.month - b.month;
    case SHDT_UNIT_DAY:
      return a.day - b.day;
    case SHDT_UNIT_HOUR:
      return a.hour - b.hour;
    case SHDT_UNIT_MINUTE:
      return a.minute - b.minute;
    case SHDT_UNIT_SECOND:
      return a.second - b.second;
    case SHDT_UNIT_MICROSECOND:
      // Widened to 64 bits so that the subtraction is done in signed arithmetic whatever the
      // field's own type is.
      return static_cast<std::int32_t>(static_cast<std::int64_t>(a.microseconds) - b.microseconds);
    default:
      return 0;
  }
}

// The display mask of a value: the time alone when there is no date, the
// date alone when there is no time or the time is exactly midnight, both
// otherwise.
const char16_t* display_mask(const SHTime& t) {
  // Day 0 also counts as having no date. This test comes first, so a record with neither date nor
  // time gets the time mask.
  if (!has_date(t) || t.day == 0) return u"[TIME]";
  // Microseconds count as well: one microsecond after midnight still shows the time, though it
  // reads 00:00:00.
  if (!has_time(t) || (t.hour == 0 && t.minute == 0 && t.second == 0 && t.microseconds == 0)) return u"[SHORTDATE]";
  return u"[SHORTDATE] [TIME]";
}

// add_interval in the class calls wrap, while wrap's body needs the complete class, so wrap is
// declared here and defined after it.
class DateTimeObject;
template <class I>
HRESULT wrap(const SHTime& value, I** out) noexcept;

// Four interfaces over one record and one reference count. The overloads of Compare, Difference
// and AddInterval are told apart by the interface type in their arguments, so the view a caller
// holds decides which one runs. value_ is not changed after construction; AddInterval builds a new
// object from a moved copy.
class DateTimeObject final : public ISH_DateTime, public ISH_Date, public ISH_Time, public ISH_ToString {
 public:
  explicit DateTimeObject(const SHTime& value) noexcept : value_(value) {}

  // The record of an object made here; null for any other object.
  template <class I>
  static const SHTime* record_of(I* view) noexcept {
    // Goes from the interface pointer back to the whole object. Another implementation of the
    // interface yields null, which the callers report as E_INVALIDARG, the same as a null
    // argument.
    auto* self = view ? dynamic_cast<DateTimeObject*>(view) : nullptr;
    return self ? &self->value_ : nullptr;
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    // IUnknown is answered with the ISH_DateTime pointer whichever view is asked, so comparing
    // IUnknown pointers tells whether two views belong to one object.
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<ISH_DateTime*>(this)},
                            {&IID_ISH_DateTime, static_cast<ISH_DateTime*>(this)},
                            {&IID_ISH_Date, static_cast<ISH_Date*>(this)},
                            {&IID_ISH_Time, static_cast<ISH_Time*>(this)},
                            {&IID_ISH_ToString, static_cast<ISH_ToString*>(this)}},
                           E_INVALIDARG);
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }

  // ISH_DateTime.
  HRESULT Compare(ISH_DateTime* other, std::int32_t* out) override {
    const SHTime* b = record_of(other);
    if (!b || !out) return E_INVALIDARG;
    // Goes from the coarsest part to the finest; a later part is looked at only when those before
    // it are equal.
    int r = shdtDiffDate(&value_, b);
    if (r == 0) r = shdtDiffTime(&value_, b);
    if (r == 0) r = shdtDiffMSec(&value_, b);
    *out = sign_of(r);
    return S_OK;
  }
  // The view is the same object, not a cut-down copy: the date view still carries the time, and
  // asking it for ISH_Time gives the time back.
  HRESULT GetDate(ISH_Date** out) override { return view(static_cast<ISH_Date*>(this), out); }
  HRESULT GetTime(ISH_Time** out) override { return view(static_cast<ISH_Time*>(this), out); }
  HRESULT Difference(ISH_DateTime* other, std::int32_t unit, std::int32_t* out) override {
    return difference(record_of(other), unit, out);
  }
  HRESULT AddInterval(std::int32_t unit, ISH_DateTime** out, std::int32_t amount) override {
    return add_interval(unit, out, amount);
  }

  // ISH_Date.
  HRESULT Compare(ISH_Date* other, std::int32_t* out) override {
    // Only the dates are compared, so two values on the same day are equal whatever their times.
    const SHTime* b = record_of(other);
    if (!b || !out) return E_INVALIDARG;
    *out = sign_of(shdtDiffDate(&value_, b));
    return S_OK;
  }
  // Stored year 104 is reported as 2004 and stored month 11 as 12. The day is already stored
  // counting from 1.
  HRESULT GetYear(std::int32_t* out) override { return put(out, value_.year + 1900); }
  HRESULT GetMonth(std::int32_t* out) override { return put(out, value_.month + 1); }
  HRESULT GetDay(std::int32_t* out) override { return put(out, value_.day); }
  HRESULT GetDayOfWeek(std::int32_t* out) override {
    if (!out) return E_INVALIDARG;
    // With the 1 added, a Friday is reported as 6.
    return put(out, shdtDayOfWeek(&value_) + 1);
  }
  HRESULT Difference(ISH_Date* other, std::int32_t unit, std::int32_t* out) override {
    return difference(record_of(other), unit, out);
  }
  HRESULT AddInterval(std::int32_t unit, ISH_Date** out, std::int32_t amount) override {
    return add_interval(unit, out, amount);
  }

  // ISH_Time.
  HRESULT Compare(ISH_Time* other, std::int32_t* out) override {
    const SHTime* b = record_of(other);
    if (!b || !out) return E_INVALIDARG;
    // The date plays no part here: 10:20 on a later day is still less than 12:00 on an earlier
    // one.
    int r = shdtDiffTime(&value_, b);
    if (r == 0) r = shdtDiffMSec(&value_, b);
    *out = sign_of(r);
    return S_OK;
  }
  // The time fields are passed on as stored, so a value without a time reports its marker, 255, as
  // the hour.
  HRESULT GetHour(std::int32_t* out) override { return put(out, value_.hour); }
  HRESULT GetMinute(std::int32_t* out) override { return put(out, value_.minute); }
  HRESULT GetSecond(std::int32_t* out) override { return put(out, value_.second); }
  HRESULT GetMicrosecond(std::int32_t* out) override { return put(out, value_.microseconds); }
  HRESULT Difference(ISH_Time* other, std::int32_t unit, std::int32_t* out) override {
    return difference(record_of(other), unit, out);
  }
  HRESULT AddInterval(std::int32_t unit, ISH_Time** out, std::int32_t amount) override {
    return add_interval(unit, out, amount);
  }

  // ISH_ToString.
  HRESULT ToString(ISH_String** out) override {
    if (!out) return E_INVALIDARG;
    char16_t compiled[kCompiledUnits] = {};
    // Formatting takes two steps: the mask chosen for this record is compiled first, and the
    // compiled form is then applied to the record.
    if (shformatCmplDateTimeMask(compiled, display_mask(value_), kCompiledUnits) != SHFORMAT_OK) {
      *out = nullptr;
      return E_FAIL;
    }
    char16_t text[kTextChars + 1] = {};
    // The buffer is one unit longer than the length passed, which leaves room for the terminator
    // set on the next line.
    shformatDateTime(text, kTextChars, compiled, &value_, SHFMT_REQUEST_VALUE);
    text[kTextChars] = 0;
    return CreateString(text, out);
  }

 private:
  static HRESULT put(std::int32_t* out, std::int32_t v) {
    if (!out) return E_INVALIDARG;
    *out = v;
    return S_OK;
  }

  template <class I>
  HRESULT view(I* self, I** out) {
    if (!out) return E_INVALIDARG;
    // The caller receives a reference of its own and must release it; the original view may be
    // released before it.
    refs_.add();
    *out = self;
    return S_OK;
  }

  HRESULT difference(const SHTime* other, std::int32_t unit, std::int32_t* out) const {
    if (!other || !out) return E_INVALIDARG;
    *out = field_difference(value_, *other, unit);
    return S_OK;
  }

  template <class I>
  HRESULT add_interval(std::int32_t unit, I** out, std::int32_t amount) const {
    if (!out) return E_INVALIDARG;
    // Even when nothing moves the caller gets a new object, never this one with another reference.
    return wrap(moved(value_, unit, amount), out);
  }

  SHTime value_;
  kvp::RefCount refs_;
};

// A new object handed out through the view I.
template <class I>
HRESULT wrap(const SHTime& value, I** out) noexcept {
  DateTimeObject* o = heap_new<DateTimeObject>(value);
  if (!o) {
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
  *out = static_cast<I*>(o);
  return S_OK;
}

template <class I>
HRESULT from_record(const SHTime* value, I** out) {
  // The record is copied as it stands, markers included, so the caller's copy may change or go
  // away afterwards.
  if (!value || !out) return E_INVALIDARG;
  return wrap(*value, out);
}

// shdtParse, then the strict form of shdtParseStringEx; a text that parses
// neither way makes no object.
template <class I>
HRESULT from_text(const char16_t* text, int kind, I** out) {
  if (!out) return E_INVALIDARG;
  SHTime t{};
  bool ok = text && shdtParse(&t, text, kind) == SHDT_OK;
  if (text && !ok) {
    // Cleared again so that nothing the first parser may have written mixes with the second
    // result.
    t = SHTime{};
    ok = shdtParseStringEx(&t, text, kind, 1) == SHDT_OK;
  }
  // Null text ends here too, and the output is cleared; only a null out returns before anything is
  // written.
  if (!ok) {
    *out = nullptr;
    return E_INVALIDARG;
  }
  return wrap(t, out);
}

template <class I>
HRESULT from_string(ISH_String* text, int kind, I** out) {
  if (!text || !out) return E_INVALIDARG;
  const char16_t* t = nullptr;
  // The pointer is used only during this call and is not freed here. A failure of the string
  // object is returned as its own code.
  HRESULT hr = text->GetText(&t);
  if (hr < 0) return hr;
  return from_text(t, kind, out);
}

template <class I>
HRESULT copy_record(I* value, SHTime* out) {
  // A null value is a success that leaves the target untouched, and it is tested before out, so
  // even a null target passes then.
  if (!value) return S_OK;
  if (!out) return E_INVALIDARG;
  const SHTime* r = DateTimeObject::record_of(value);
  if (!r) return E_INVALIDARG;
  *out = *r;
  return S_OK;
}

}  // namespace
}  // namespace kvshared::values

using namespace kvshared::values;

extern "C" {

// The factories below fix only the parser's kind; the template argument follows from the type of
// out and decides which view the caller gets.
HRESULT CreateDateTimeFromLPTSTR(const char16_t* text, ISH_DateTime** out) {
  return from_text(text, SHDT_KIND_DATETIME, out);
}
HRESULT CreateDateTimeFromString(ISH_String* text, ISH_DateTime** out) {
  return from_string(text, SHDT_KIND_DATETIME, out);
}
HRESULT CreateDateTimeFromPSH_TIME(const SHTime* value, ISH_DateTime** out) { return from_record(value, out); }

HRESULT CreateDateFromLPTSTR(const char16_t* text, ISH_Date** out) { return from_text(text, SHDT_KIND_DATE, out); }
HRESULT CreateDateFromString(ISH_String* text, ISH_Date** out) { return from_string(text, SHDT_KIND_DATE, out); }
HRESULT CreateDateFromPSH_TIME(const SHTime* value, ISH_Date** out) { return from_record(value, out); }

HRESULT CreateTimeFromLPTSTR(const char16_t* text, ISH_Time** out) { return from_text(text, SHDT_KIND_TIME, out); }
HRESULT CreateTimeFromString(ISH_String* text, ISH_Time** out) { return from_string(text, SHDT_KIND_TIME, out); }
HRESULT CreateTimeFromPSH_TIME(const SHTime* value, ISH_Time** out) { return from_record(value, out); }

// The view's type selects only the template; the whole record is copied, so a date view also
// delivers the time fields.
HRESULT CopyDateTimeToPSH_TIME(ISH_DateTime* value, SHTime* out) { return copy_record(value, out); }
HRESULT CopyDateToPSH_TIME(ISH_Date* value, SHTime* out) { return copy_record(value, out); }
HRESULT CopyTimeToPSH_TIME(ISH_Time* value, SHTime* out) { return copy_record(value, out); }

}  // extern "C"
