/*
 * Holds the single values a graph shows, as text, number or date-time, and turns them into display
 * text. A value may be bound to a report cell; formatting then reads the cell again first and
 * applies the compiled mask of its attributes, or falls back to plain text. Display attributes are
 * borrowed until a value needs a format of another kind, when it takes a copy of its own and
 * becomes responsible for deleting it. The base class refuses the typed setters and getters, and
 * each kind overrides those that suit it. The functions at the end choose the kind from a text, a
 * script result or a report column and hand the new value to the caller.
 */
#include "engine/graph/bgrvalue.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/contracts/values.h"
#include "base/format/shformat.h"
#include "base/strings/kvstgstr.h"
#include "base/strings/kvtext.h"
#include "engine/graph/bgrseams.h"

namespace {

bool has_date(const SHTime& t) { return t.year != SHTIME_NO_DATE; }
bool has_time(const SHTime& t) { return t.hour != SHTIME_NO_TIME; }

// Relies on the date-time kinds being one unbroken run of constants.
bool is_datetime_kind(std::int32_t kind) { return kind >= BGR_DATETIME && kind <= BGR_TIME; }

// The result is 0 only for equal values, so a caller can test it directly and go on to the next
// smaller field.
std::int32_t order(std::int64_t a, std::int64_t b) { return a > b ? 1 : a < b ? -1 : 0; }

// Cuts the text to size - 1 characters and ends it with a zero; a size of 0 writes nothing.
void put_ascii(char16_t* buffer, std::int32_t size, const char* text) {
  std::int32_t i = 0;
  for (; i < size - 1 && text[i]; ++i) buffer[i] = static_cast<char16_t>(text[i]);
  if (size > 0) buffer[i] = 0;
}

bool same_ignoring_case(const char16_t* a, std::u16string_view b) {
  return a && kvshared::text::same_ascii_nocase(a, b);
}

// A text read as a time (only with a colon), a date or a date and time.
bool parse_datetime(const char16_t* text, SHTime* out, bool needColon) {
  if (!text) return false;
  // With needColon a text without a colon skips the attempt as a time. bgrValueFromText asks for
  // this because it tries numbers only after date-times.
  const bool colon = std::u16string_view(text).find(u':') != std::u16string_view::npos;
  SHTime t = bgrNoDateTime();
  if ((!needColon || colon) && shdtParse(&t, text, SHDT_KIND_TIME) == 0) {
    // The marker is set after parsing, so whatever the parser left in the year cannot make this
    // look dated.
    t.year = SHTIME_NO_DATE;
    *out = t;
    return true;
  }
  // Starts again from a blank record, so nothing of the failed attempt is carried over.
  t = bgrNoDateTime();
  if (shdtParse(&t, text, SHDT_KIND_DATE) == 0) {
    t.hour = SHTIME_NO_TIME;
    t.minute = t.second = 0;
    t.microseconds = 0;
    *out = t;
    return true;
  }
  t = bgrNoDateTime();
  if (shdtParse(&t, text, SHDT_KIND_DATETIME) == 0) {
    *out = t;
    return true;
  }
  return false;
}

// Floor division and the remainder that goes with it.
std::int32_t floor_div(std::int32_t a, std::int32_t b, std::int32_t* rest) {
  // Division in C++ cuts toward zero, so a negative remainder is moved up by b, which must be
  // positive. For -5 and 60 the quotient 0 and rest -5 become -1 and 55.
  std::int32_t q = a / b, r = a % b;
  if (r < 0) {
    r += b;
    --q;
  }
  *rest = r;
  return q;
}

}  // namespace

SHTime bgrNoDateTime() {
  SHTime t{};
  t.year = SHTIME_NO_DATE;
  t.hour = SHTIME_NO_TIME;
  return t;
}

// ---------------------------------------------------------------- base

BGRValue::BGRValue(BGROwner owner, BGRDisplayAttr* attr) : BGRObject(owner), attr_(attr) {}

// Owned attributes are duplicated and borrowed ones shared. The initializer of attr_ reads
// ownsAttr_, so ownsAttr_ has to be declared first in the class. The copy keeps the binding and
// will read the same report cell.
BGRValue::BGRValue(BGROwner owner, const BGRValue& other)
    : BGRObject(owner),
      ownsAttr_(other.ownsAttr_ && other.attr_),
      attr_(ownsAttr_ ? bgrNew<BGRDisplayAttr>(owner, *other.attr_) : other.attr_),
      report_(other.report_),
      row_(other.row_),
      column_(other.column_),
      bound_(other.bound_) {
  // The duplicate could not be made; the value goes on without attributes and formats as plain
  // text.
  if (ownsAttr_ && !attr_) ownsAttr_ = false;
}

BGRValue::~BGRValue() {
  if (ownsAttr_) bgrDelete(attr_);
}

// A number needs attributes made for exactly BGR_NUMBER, while a date-time accepts any of its
// three kinds here and leaves the finer choice to Rekind. If no copy can be made, the old
// attributes stay.
void BGRValue::FitAttributes(std::int32_t kind) {
  if (!attr_) return;
  const std::int32_t made = attr_->formatType;
  const bool fits = kind == BGR_NUMBER ? made == BGR_NUMBER : is_datetime_kind(made);
  if (fits) return;
  BGRDisplayAttr* own = bgrNew<BGRDisplayAttr>(Owner(), *attr_);
  if (!own) return;
  // Deleted only now, because the new attributes were copied from these.
  if (ownsAttr_) bgrDelete(attr_);
  attr_ = own;
  ownsAttr_ = true;
  attr_->SetFormat(bgrDefaultFormat(), kind);
}

// Only notes the cell; its content is fetched at the next Format.
void BGRValue::Bind(void* report, std::int32_t row, std::int16_t column) {
  report_ = report;
  row_ = row;
  column_ = column;
  bound_ = 1;
}

// Returns -1 only for an unusable buffer. The length is reported only when a mask was applied;
// plain text leaves it at 0.
std::int32_t BGRValue::Format(char16_t* buffer, std::int32_t size, std::int32_t* outLength) {
  if (outLength) *outLength = 0;
  if (!buffer || size < 1) return -1;
  buffer[0] = 0;
  // Must come before the mask is fetched, since reading a date-time can change the attributes. The
  // result is ignored, so after a failed read the last known value is shown.
  if (bound_) ReadItem(report_, row_, column_);
  if (const char16_t* mask = attr_ ? attr_->CompiledFormat() : nullptr) {
    const std::int32_t n = FormatWith(mask, buffer, size);
    if (outLength) *outLength = n;
    return 0;
  }
  PlainText(buffer, size);
  return 0;
}

std::int32_t BGRValue::SetDateTime(const SHTime*) { return -1; }
std::int32_t BGRValue::SetNumber(double) { return -1; }

// The refusing getters still fill the output with an empty value, so a caller that ignores the -1
// does not read an uninitialized variable.
std::int32_t BGRValue::GetDateTimePointer(SHTime** out) {
  if (out) *out = nullptr;
  return -1;
}

std::int32_t BGRValue::GetDateTime(SHTime* out) {
  if (out) *out = bgrNoDateTime();
  return -1;
}

std::int32_t BGRValue::GetNumber(double* out) {
  if (out) *out = 0.0;
  return -1;
}

std::int32_t BGRValue::GetText(const char16_t** out) {
  if (out) *out = nullptr;
  return -1;
}

// ---------------------------------------------------------------- strings

BGRStringValue::BGRStringValue(BGROwner owner, BGRDisplayAttr* attr, const char16_t* text)
    : BGRValue(owner, attr), text_(bgrNew<BGRString>(owner, text)) {}

// A source without a text object yields an empty string rather than another missing one.
BGRStringValue::BGRStringValue(BGROwner owner, const BGRStringValue& other)
    : BGRValue(owner, other), text_(other.text_ ? bgrNew<BGRString>(owner, *other.text_) : bgrNew<BGRString>(owner)) {}

BGRStringValue::~BGRStringValue() { bgrDelete(text_); }

std::int32_t BGRStringValue::WriteItem(void* report, std::int32_t row, std::int16_t column) {
  // The cast keeps the low 16 bits as a signed number, so a result of 0xFFFF comes back as -1.
  return static_cast<std::int16_t>(kvgraph::items().rpSetItemString(report, row, column, text_ ? text_->Text() : u""));
}

std::int32_t BGRStringValue::ReadItem(void* report, std::int32_t row, std::int16_t column) {
  return text_ ? text_->ReadItem(report, row, column) : -1;
}

// A missing value or one of another kind also gives -1, so the result is an order only between two
// string values.
std::int32_t BGRStringValue::Compare(BGRValue* other) {
  if (!other || other->Kind() != BGR_STRING || !text_) return -1;
  const auto* o = static_cast<BGRStringValue*>(other);
  if (!o->text_) return -1;
  if (bgrStringGreater(*text_, *o->text_)) return 1;
  if (bgrStringLess(*text_, *o->text_)) return -1;
  return 0;
}

std::int32_t BGRStringValue::SetText(const char16_t* text) {
  if (!text_) return -1;
  text_->Set(text);
  return 0;
}

std::int32_t BGRStringValue::SetValue(BGRValue* source) {
  const char16_t* text = nullptr;
  if (!source || source->Kind() != BGR_STRING) return -1;
  source->GetText(&text);
  return SetText(text);
}

// Returns 0 even when there is no text, so callers have to check the pointer as well.
std::int32_t BGRStringValue::GetText(const char16_t** out) {
  if (out) *out = text_ ? text_->Raw() : nullptr;
  return 0;
}

BGRValue* BGRStringValue::CloneInto(const BGRObject* owner) {
  return owner ? bgrNew<BGRStringValue>(owner->Owner(), *this) : nullptr;
}

void BGRStringValue::PlainText(char16_t* buffer, std::int32_t size) {
  const char16_t* t = text_ && text_->Raw() ? text_->Raw() : u"";
  std::int32_t i = 0;
  for (; i < size - 1 && t[i]; ++i) buffer[i] = t[i];
  buffer[i] = 0;
}

std::int32_t BGRStringValue::FormatWith(const char16_t* mask, char16_t* buffer, std::int32_t size) {
  return shformatString(buffer, size - 1, mask, text_ && text_->Raw() ? text_->Raw() : u"", 0);
}

// ---------------------------------------------------------------- numbers

BGRNumberValue::BGRNumberValue(BGROwner owner, BGRDisplayAttr* attr, double value)
    : BGRValue(owner, attr), value_(value) {
  FitAttributes(BGR_NUMBER);
}

BGRNumberValue::BGRNumberValue(BGROwner owner, const BGRNumberValue& other) : BGRValue(owner, other), value_(other.value_) {}

std::int32_t BGRNumberValue::WriteItem(void* report, std::int32_t row, std::int16_t column) {
  return static_cast<std::int16_t>(kvgraph::items().rpSetItemDouble(report, row, column, &value_));
}

// Reads into a local, so a failed read keeps the old number. The result is 0 either way.
std::int32_t BGRNumberValue::ReadItem(void* report, std::int32_t row, std::int16_t column) {
  double d = 0;
  if (kvgraph::items().rpGetItemDouble(report, row, column, &d) == 0) value_ = d;
  return 0;
}

std::int32_t BGRNumberValue::Compare(BGRValue* other) {
  double d = 0;
  if (!other || other->Kind() != BGR_NUMBER) return -1;
  other->GetNumber(&d);
  // If either number is a NaN both tests fail and the two count as equal.
  return value_ > d ? 1 : value_ < d ? -1 : 0;
}

std::int32_t BGRNumberValue::SetNumber(double value) {
  value_ = value;
  return 0;
}

// A text that is not wholly a number is refused and the old value stays.
std::int32_t BGRNumberValue::SetText(const char16_t* text) {
  double d = 0;
  if (bgrTextToDouble(text, &d) != 0) return -1;
  value_ = d;
  return 0;
}

std::int32_t BGRNumberValue::SetValue(BGRValue* source) {
  if (!source || source->Kind() != BGR_NUMBER) return -1;
  return source->GetNumber(&value_);
}

std::int32_t BGRNumberValue::GetNumber(double* out) {
  if (out) *out = value_;
  return 0;
}

BGRValue* BGRNumberValue::CloneInto(const BGRObject* owner) {
  return owner ? bgrNew<BGRNumberValue>(owner->Owner(), *this) : nullptr;
}

void BGRNumberValue::PlainText(char16_t* buffer, std::int32_t size) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", static_cast<std::int32_t>(value_ + 0.5));
  put_ascii(buffer, size, text);
}

std::int32_t BGRNumberValue::FormatWith(const char16_t* mask, char16_t* buffer, std::int32_t size) {
  return shformatDouble(buffer, size - 1, mask, value_, 0);
}

// ---------------------------------------------------------------- date-times

BGRDateTimeValue::BGRDateTimeValue(BGROwner owner, BGRDisplayAttr* attr, const SHTime* value)
    : BGRValue(owner, attr), time_(value ? *value : bgrNoDateTime()), pointer_(&time_) {
  // First makes sure the attributes are of some date-time kind; Rekind then narrows them to what
  // the record really holds.
  FitAttributes(BGR_DATETIME);
  Rekind();
}

// The pointer is aimed at the copy's own record; copying it would leave it pointing into the other
// value.
BGRDateTimeValue::BGRDateTimeValue(BGROwner owner, const BGRDateTimeValue& other)
    : BGRValue(owner, other), time_(other.time_), pointer_(&time_), kind_(other.kind_) {}

// Derives the kind from the two markers and must run whenever time_ is replaced. A record with
// neither date nor time counts as BGR_DATETIME.
void BGRDateTimeValue::Rekind() {
  const bool date = has_date(time_), time = has_time(time_);
  kind_ = date && !time ? BGR_DATE : !date && time ? BGR_TIME : BGR_DATETIME;
  if (!attr_) return;
  const char16_t* now = attr_->Format();
  const char16_t* wanted = nullptr;
  // Only the two stock masks are exchanged: a time under [general] gets [TIME], and a value that
  // is no longer a pure time drops [time] for the default. Other masks are kept and only set again
  // for the new kind.
  if (kind_ == BGR_TIME && same_ignoring_case(now, u"[general]")) wanted = u"[TIME]";
  if (kind_ != BGR_TIME && same_ignoring_case(now, u"[time]")) wanted = bgrDefaultFormat();
  // Leaving here when nothing differs also spares a copy of borrowed attributes.
  if (!wanted && attr_->formatType == kind_) return;
  // Borrowed attributes are never changed: the value takes its own first.
  if (!ownsAttr_) {
    BGRDisplayAttr* own = bgrNew<BGRDisplayAttr>(Owner(), *attr_);
    if (!own) return;
    attr_ = own;
    ownsAttr_ = true;
  }
  // Format is asked again because attr_ may now be the copy made above.
  attr_->SetFormat(wanted ? wanted : attr_->Format(), kind_);
}

std::int32_t BGRDateTimeValue::WriteItem(void* report, std::int32_t row, std::int16_t column) {
  return static_cast<std::int16_t>(kvgraph::items().rpSetItemDateTime(report, row, column, time_));
}

std::int32_t BGRDateTimeValue::ReadItem(void* report, std::int32_t row, std::int16_t column) {
  // Read into a blank local, so a failed read leaves the value and its kind as they were.
  SHTime t = bgrNoDateTime();
  if (kvgraph::items().rpGetItemDateTime(report, row, column, &t) == 0) {
    time_ = t;
    Rekind();
  }
  return 0;
}

// Compares only the parts both sides have. A plain date equals a date and time on the same day,
// and 10:00 without a date is greater than 9:00 on any day. A value of another kind gives -1.
std::int32_t BGRDateTimeValue::Compare(BGRValue* other) {
  SHTime o{};
  if (!other || !is_datetime_kind(other->Kind())) return -1;
  other->GetDateTime(&o);
  const SHTime& t = time_;
  if (has_date(t) && has_date(o)) {
    if (std::int32_t c = order(t.year, o.year)) return c;
    if (std::int32_t c = order(t.month, o.month)) return c;
    if (std::int32_t c = order(t.day, o.day)) return c;
  }
  // Reached with equal dates or with a date missing on one side; without two times there is
  // nothing left to tell them apart.
  if (!has_time(t) || !has_time(o)) return 0;
  if (std::int32_t c = order(t.hour, o.hour)) return c;
  if (std::int32_t c = order(t.minute, o.minute)) return c;
  if (std::int32_t c = order(t.second, o.second)) return c;
  return order(t.microseconds, o.microseconds);
}

std::int32_t BGRDateTimeValue::SetDateTime(const SHTime* value) {
  if (!value) return -1;
  time_ = *value;
  Rekind();
  return 0;
}

std::int32_t BGRDateTimeValue::SetText(const char16_t* text) {
  SHTime t{};
  // The caller already knows this is a date-time, so a time without a colon may be tried too.
  if (!parse_datetime(text, &t, false)) return -1;
  time_ = t;
  Rekind();
  return 0;
}

std::int32_t BGRDateTimeValue::SetValue(BGRValue* source) {
  SHTime t{};
  if (!source || !is_datetime_kind(source->Kind())) return -1;
  source->GetDateTime(&t);
  return SetDateTime(&t);
}

// Hands out the value's own record, valid as long as the value. Changes made through it bypass
// Rekind, so the kind and the mask do not follow them.
std::int32_t BGRDateTimeValue::GetDateTimePointer(SHTime** out) {
  if (out) *out = pointer_;
  return 0;
}

std::int32_t BGRDateTimeValue::GetDateTime(SHTime* out) {
  if (out) *out = time_;
  return 0;
}

BGRValue* BGRDateTimeValue::CloneInto(const BGRObject* owner) {
  return owner ? bgrNew<BGRDateTimeValue>(owner->Owner(), *this) : nullptr;
}

void BGRDateTimeValue::PlainText(char16_t* buffer, std::int32_t size) {
  char text[96];
  // Turns the stored year and month back into calendar numbers: 95 and 0 print as 1995 and 1.
  // Seven integers of at most 11 characters and the separators fit in 96.
  std::snprintf(text, sizeof text, "%d/%d/%d %d:%d %d.%d", time_.year + 1900, time_.month + 1, time_.day, time_.hour,
                time_.minute, time_.second, time_.microseconds);
  put_ascii(buffer, size, text);
}

std::int32_t BGRDateTimeValue::FormatWith(const char16_t* mask, char16_t* buffer, std::int32_t size) {
  return shformatDateTime(buffer, size - 1, mask, &time_, 0);
}

std::int32_t BGRDateTimeValue::AddYears(std::int32_t n) {
  if (!has_date(time_)) return -1;
  time_.year = static_cast<std::int16_t>(time_.year + n);
  return 0;
}

// Months count from 0, so November (10) plus 3 gives 13, which is February (1) of the next year.
// January minus 1 gives -1, which becomes December of the year before.
std::int32_t BGRDateTimeValue::AddMonths(std::int32_t n) {
  if (!has_date(time_)) return -1;
  std::int32_t month = 0;
  const std::int32_t years = floor_div(time_.month + n, 12, &month);
  time_.month = static_cast<std::uint8_t>(month);
  time_.year = static_cast<std::int16_t>(time_.year + years);
  return 0;
}

std::int32_t BGRDateTimeValue::AddDays(std::int32_t n) {
  if (!has_date(time_)) return -1;
  // Source and target are the same record, so the date is moved in place.
  shdtRelativeDate(&time_, &time_, n);
  return 0;
}

std::int32_t BGRDateTimeValue::AddHours(std::int32_t n) {
  if (!has_time(time_)) return -1;
  const std::int32_t total = time_.hour + n;
  // Without a date there is no day to carry into, so the hours are kept as one count: 23 plus 3 is
  // stored as 26. A total outside the range is refused and changes nothing.
  if (!has_date(time_)) {
    if (total < 0 || total > 128) return -1;
    time_.hour = static_cast<std::uint8_t>(total);
    return 0;
  }
  std::int32_t hour = 0;
  // Hour 22 plus 5 gives 27, one day on at hour 3; hour 0 minus 1 gives the day before at hour 23.
  const std::int32_t days = floor_div(total, 24, &hour);
  if (days) AddDays(days);
  time_.hour = static_cast<std::uint8_t>(hour);
  return 0;
}

std::int32_t BGRDateTimeValue::AddMinutes(std::int32_t n) {
  if (!has_time(time_)) return -1;
  std::int32_t minute = 0;
  const std::int32_t carry = floor_div(time_.minute + n, 60, &minute);
  // The carry goes up first and the minute is stored only if it was accepted. A bare time of 0:10
  // minus 20 minutes needs hour -1, which AddHours refuses, so the value stays at 0:10.
  if (carry && AddHours(carry) != 0) return -1;
  time_.minute = static_cast<std::uint8_t>(minute);
  return 0;
}

std::int32_t BGRDateTimeValue::AddSeconds(std::int32_t n) {
  if (!has_time(time_)) return -1;
  std::int32_t second = 0;
  const std::int32_t carry = floor_div(time_.second + n, 60, &second);
  // Same order as in AddMinutes: a carry refused further up leaves the seconds unchanged.
  if (carry && AddMinutes(carry) != 0) return -1;
  time_.second = static_cast<std::uint8_t>(second);
  return 0;
}

std::int32_t BGRDateTimeValue::AddMicroseconds(std::int32_t n) {
  if (!has_time(time_)) return -1;
  std::int32_t micro = 0;
  // A carry can run from here through seconds, minutes and hours to the day. 999999 plus 2 leaves
  // 1 microsecond and adds one second.
  const std::int32_t carry = floor_div(time_.microseconds + n, 1000000, &micro);
  if (carry && AddSeconds(carry) != 0) return -1;
  time_.microseconds = micro;
  return 0;
}

// ---------------------------------------------------------------- conversions

std::int32_t bgrTextToDouble(const char16_t* text, double* out) {
  if (!text || !out) return -1;
  char16_t* end = nullptr;
  // Cleared because the ERANGE test below would otherwise see an error left by an earlier call.
  errno = 0;
  const double d = kvstg_strtod_imp(text, &end);
  // Nothing was read, as with an empty text. A number with something after it, such as 2.5x, gives
  // -2 instead; in each failure the caller's output stays untouched.
  if (!end || end == text) return -1;
  if (*end) return -2;
  if (errno == ERANGE) return -3;
  *out = d;
  return 0;
}

std::int32_t bgrValueFromText(const BGRObject* owner, BGRDisplayAttr* attr, const char16_t* text, std::int32_t kind,
                              BGRValue** out) {
  // Kind 0 lets the text decide: date-time first, then number, and string as the last resort. A
  // named number or date-time kind is never replaced by a string but fails with -1.
  if (!owner || !out || !text) return -1;
  *out = nullptr;
  const BGROwner where = owner->Owner();
  if (kind == 0 || is_datetime_kind(kind)) {
    SHTime t{};
    // The value takes its kind from what the text held, not from the kind asked for: a plain date
    // stays a BGR_DATE even if BGR_DATETIME was wanted.
    if (parse_datetime(text, &t, true)) {
      *out = bgrNew<BGRDateTimeValue>(where, attr, &t);
      return *out ? 0 : -1;
    }
    if (kind != 0) return -1;
  }
  if (kind == 0 || kind == BGR_NUMBER) {
    double d = 0;
    if (bgrTextToDouble(text, &d) == 0) {
      *out = bgrNew<BGRNumberValue>(where, attr, d);
      return *out ? 0 : -1;
    }
    if (kind == BGR_NUMBER) return -1;
  }
  *out = bgrNew<BGRStringValue>(where, attr, text);
  return *out ? 0 : -1;
}

std::int32_t bgrValueFromScript(const BGRObject* owner, BGRDisplayAttr* attr, const OT_DATA_NODE* r,
                                BGRValue** out) {
  // Each cause of failure has its own negative code. From the null test on, the output is already
  // cleared, so a failure there leaves a null pointer.
  if (!owner) return -1;
  if (!r) return -2;
  if (!out) return -3;
  *out = nullptr;
  if (ot_is_null(r)) return -4;
  const BGROwner where = owner->Owner();
  double number = 0.0;
  switch (r->type) {
    // The casts settle width and sign: the bits 0xFFFF are -1 as OT_INTEGER but 65535 as OT_UINT.
    case OT_INTEGER: number = static_cast<std::int16_t>(r->value); break;
    case OT_LONG: number = static_cast<std::int32_t>(r->value); break;
    case OT_REAL: {
      // The node carries the bits of a float, not its numeric value, so they are copied over:
      // 0x3F800000 becomes 1.0. A plain cast would give a number above a billion.
      const auto bits = static_cast<std::uint32_t>(r->value);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      number = f;
      break;
    }
    case OT_DOUBLE:
      // For the types from here that are held by address, a zero value means there is nothing to
      // read.
      if (!r->value) return -5;
      number = *ot_ptr<const double>(r);
      break;
    case OT_DECIMAL:
      if (!r->value) return -15;
      shDecToDouble(&number, ot_ptr<const SHDEC>(r));
      break;
    case OT_UINT: number = static_cast<std::uint16_t>(r->value); break;
    case OT_ULONG: number = static_cast<std::uint32_t>(r->value); break;
    case OT_STRING: {
      if (!r->value) return -7;
      *out = bgrNew<BGRStringValue>(where, attr, ot_ptr<const char16_t>(r));
      return *out ? 0 : -8;
    }
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: {
      if (!r->value) return r->type == OT_DATE ? -9 : r->type == OT_TIME ? -10 : -11;
      // The kind is marked on a copy: the caller's record stays as it was.
      SHTime t = *ot_ptr<const SHTime>(r);
      if (r->type == OT_DATE) t.hour = SHTIME_NO_TIME;
      if (r->type == OT_TIME) t.year = SHTIME_NO_DATE;
      *out = bgrNew<BGRDateTimeValue>(where, attr, &t);
      return *out ? 0 : -13;
    }
    default: return -14;
  }
  *out = bgrNew<BGRNumberValue>(where, attr, number);
  // All numeric cases meet here, whatever their width, as one double.
  return *out ? 0 : -6;
}

// Copies the cell's content once and does not bind the value, so later changes in the report do
// not reach it.
std::int32_t bgrValueFromItem(const BGRObject* owner, BGRDisplayAttr* attr, void* report, std::int32_t row,
                              std::int16_t column, BGRValue** out) {
  if (!owner) return -1;
  if (!report) return -2;
  if (!out) return -3;
  *out = nullptr;
  const BGROwner where = owner->Owner();
  // Only the low 16 bits carry the column type.
  const std::int32_t type = kvgraph::items().rpGetColumnType(report, column) & 0xFFFF;
  if (type == BGR_STRING) {
    auto* v = bgrNew<BGRStringValue>(where, attr, u"");
    if (!v) return -8;
    v->ReadItem(report, row, column);
    *out = v;
    return 0;
  }
  if (type == BGR_NUMBER) {
    auto* v = bgrNew<BGRNumberValue>(where, attr, 0.0);
    if (!v) return -6;
    // The result is not checked: if the cell gives no number, the value stays 0.0 and the call
    // still succeeds.
    v->ReadItem(report, row, column);
    *out = v;
    return 0;
  }
  if (is_datetime_kind(type)) {
    auto* v = bgrNew<BGRDateTimeValue>(where, attr, nullptr);
    if (!v) return -10;
    // The kind follows the record read rather than the column type; if nothing could be read, the
    // value stays blank.
    v->ReadItem(report, row, column);
    *out = v;
    return 0;
  }
  return -4;
}
