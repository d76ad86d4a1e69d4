// The decimal: an immutable SHDEC. Arithmetic is the decimal library's; an
// operation whose result carries a failure bit makes no object.
#include "base/valobj/valobj.h"
#include "base/values/value_support.h"

namespace kvshared::values {
namespace {

// Round and Truncate clamp larger requests to this. It also fits the five-bit mask in
// GetFractionDigits, which can show at most 31.
constexpr std::uint32_t kMaxFractionDigits = 30;
// ToString passes shDecToAscii a bare pointer without a length, so this size must hold the longest
// text the library writes, terminator included.
constexpr std::size_t kTextUnits = 42;

// The null test comes first so that flags is not read through a null pointer; a set SHDEC_FAILED
// bit counts the same as no result.
bool failed(const SHDEC* result) { return !result || (result->flags & SHDEC_FAILED) != 0; }

// Both interfaces share one record and one count. The record is copied in by the constructor and
// not written afterwards, so operations build their answer in a local SHDEC and wrap it in a new
// object.
class DecimalObject final : public ISH_Decimal, public ISH_ToString {
 public:
  explicit DecimalObject(const SHDEC& value) noexcept : value_(value) {}

  // The record of a decimal made here; null for any other object.
  static const SHDEC* record_of(ISH_Decimal* d) noexcept {
    // Another implementation of ISH_Decimal fails the cast, which Compare, binary and
    // CopyDecimalToPSH_DEC turn into E_INVALIDARG. The pointer handed back lies inside the object
    // and lives only as long as it does.
    auto* self = dynamic_cast<DecimalObject*>(d);
    return self ? &self->value_ : nullptr;
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    // IUnknown is reached through the ISH_Decimal base, so either identifier yields the same
    // pointer. ISH_ToString is a separate base with its own address, hence the cast in each row.
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<ISH_Decimal*>(this)},
                            {&IID_ISH_Decimal, static_cast<ISH_Decimal*>(this)},
                            {&IID_ISH_ToString, static_cast<ISH_ToString*>(this)}},
                           E_INVALIDARG);
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }

  HRESULT Compare(ISH_Decimal* other, std::int32_t* out) override {
    const SHDEC* b = other ? record_of(other) : nullptr;
    if (!b || !out) return E_INVALIDARG;
    const std::int16_t r = shCompareDec(&value_, b);
    // Only -1, 0 and 1 are stored; for another answer from the library *out keeps the caller's
    // value.
    if (r >= -1 && r <= 1) *out = r;
    return S_OK;
  }
  HRESULT ToDouble(double* out) override {
    if (!out) return E_INVALIDARG;
    // Converting into a local keeps *out unchanged when the conversion fails.
    double d = 0.0;
    if (!shDecToDouble(&d, &value_)) return SHVAL_E_DECIMAL;
    *out = d;
    return S_OK;
  }
  HRESULT Negate(ISH_Decimal** out) override {
    if (!out) return E_INVALIDARG;
    SHDEC r;
    return result(shNegateDec(&r, &value_), SHVAL_E_DECIMAL2, out);
  }
  HRESULT Round(ISH_Decimal** out, std::uint32_t digits) override {
    if (!out) return E_INVALIDARG;
    SHDEC r;
    // The clamp runs on the unsigned count before the cast, so 0xFFFFFFFF becomes 30 and not -1.
    return result(shRoundDec(&r, &value_, static_cast<std::int32_t>(capped(digits))), SHVAL_E_DECIMAL, out);
  }
  HRESULT Truncate(ISH_Decimal** out, std::uint32_t digits) override {
    if (!out) return E_INVALIDARG;
    SHDEC r;
    return result(shTruncDec(&r, &value_, static_cast<std::int32_t>(capped(digits))), SHVAL_E_DECIMAL, out);
  }
  HRESULT Abs(ISH_Decimal** out) override {
    if (!out) return E_INVALIDARG;
    SHDEC r;
    return result(shAbsDec(&r, &value_), SHVAL_E_DECIMAL, out);
  }
  HRESULT GetFractionDigits(std::int32_t* out) override {
    // The mask keeps the low five bits of scale: the scale of 2 set by CreateDecimal reads back as
    // 2.
    if (!out) return E_INVALIDARG;
    *out = value_.scale & 0x1F;
    return S_OK;
  }
  HRESULT Add(ISH_Decimal* other, ISH_Decimal** out) override { return binary(other, out, shAddDec, SHVAL_E_DECIMAL2); }
  HRESULT Subtract(ISH_Decimal* other, ISH_Decimal** out) override {
    return binary(other, out, shSubDec, SHVAL_E_DECIMAL2);
  }
  HRESULT Multiply(ISH_Decimal* other, ISH_Decimal** out) override {
    return binary(other, out, shMultDec, SHVAL_E_DECIMAL);
  }
  HRESULT Divide(ISH_Decimal* other, ISH_Decimal** out) override { return binary(other, out, shDivDec, SHVAL_E_DECIMAL); }
  HRESULT Modulo(ISH_Decimal* other, ISH_Decimal** out) override {
    return binary(other, out, shModDec, SHVAL_E_DECIMAL2);
  }
  HRESULT Power(ISH_Decimal* other, ISH_Decimal** out) override {
    return binary(other, out, shExpDec, SHVAL_E_DECIMAL2);
  }

  HRESULT ToString(ISH_String** out) override {
    if (!out) return E_INVALIDARG;
    // Zero filling leaves a terminated, empty text should the library write nothing.
    char16_t text[kTextUnits] = {};
    shDecToAscii(text, &value_);
    return CreateString(text, out);
  }

 private:
  static std::uint32_t capped(std::uint32_t digits) { return digits > kMaxFractionDigits ? kMaxFractionDigits : digits; }

  // Turns a library result into the caller's object. Callers have checked out already, since a
  // failure stores null through it; on success the record is copied, so r may point at a caller's
  // local.
  static HRESULT result(const SHDEC* r, HRESULT failure, ISH_Decimal** out) {
    if (failed(r)) {
      *out = nullptr;
      return failure;
    }
    return CreateDecimalFromPSH_DEC(r, out);
  }

  // This object is the left operand and other the right, which matters for Subtract, Divide,
  // Modulo and Power. A bad argument returns before *out is touched, whereas failed arithmetic
  // sets it to null.
  HRESULT binary(ISH_Decimal* other, ISH_Decimal** out, SHDEC* (*op)(SHDEC*, const SHDEC*, const SHDEC*),
                 HRESULT failure) {
    const SHDEC* b = other ? record_of(other) : nullptr;
    if (!b || !out) return E_INVALIDARG;
    SHDEC r;
    return result(op(&r, &value_, b), failure, out);
  }

  SHDEC value_;
  kvp::RefCount refs_;
};

}  // namespace
}  // namespace kvshared::values

using namespace kvshared::values;

extern "C" {

HRESULT CreateDecimal(ISH_Decimal** out) {
  SHDEC zero{};
  zero.scale = 2;
  return CreateDecimalFromPSH_DEC(&zero, out);
}

// The flags are not examined: a record already marked as failed still becomes an object, and later
// operations on it report the failure.
HRESULT CreateDecimalFromPSH_DEC(const SHDEC* value, ISH_Decimal** out) {
  if (!value || !out) return E_INVALIDARG;
  // The record is copied, so the other factories can pass a local. If no memory is had, null is
  // stored in *out along with E_OUTOFMEMORY.
  DecimalObject* d = heap_new<DecimalObject>(*value);
  *out = d;
  return d ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateDecimalFromLong(std::int32_t value, ISH_Decimal** out) {
  SHDEC d{};
  shLongToDec(&d, value);
  return CreateDecimalFromPSH_DEC(&d, out);
}

HRESULT CreateDecimalFromDouble(double value, ISH_Decimal** out) {
  SHDEC d{};
  shDoubleToDec(&d, &value);
  return CreateDecimalFromPSH_DEC(&d, out);
}

HRESULT CreateDecimalFromLPTSTR(const char16_t* text, ISH_Decimal** out) {
  // Checked before the text because the failure path below stores null through out.
  if (!out) return E_INVALIDARG;
  SHDEC d{};
  // A text that is not a number, or one beyond the decimal's range, makes
  // no object.
  if (!text || failed(shAsciiToDec(&d, text))) {
    *out = nullptr;
    return E_INVALIDARG;
  }
  return CreateDecimalFromPSH_DEC(&d, out);
}

HRESULT CopyDecimalToPSH_DEC(ISH_Decimal* decimal, SHDEC* out) {
  if (!decimal || !out) return E_INVALIDARG;
  const SHDEC* r = DecimalObject::record_of(decimal);
  if (!r) return E_INVALIDARG;
  *out = *r;
  return S_OK;
}

}  // extern "C"
