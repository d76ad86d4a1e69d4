// Variants, safe arrays and the conversions between the simple kinds.
#include "platform/com/variant.h"

#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/vartext.h"

namespace kvp::com {

using detail::comma_locale;

namespace {

// The 0 for other kinds, VT_DECIMAL among them, is the refusal that allocate, checked_count and
// variant_copy_ind test for.
std::size_t element_size(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH: return sizeof(void*);
    case VT_VARIANT: return sizeof(Variant);
    default: return 0;
  }
}

// An array's data is at most 4 GiB: the largest element count of an element size.
std::uint64_t max_elements(std::size_t size) { return (std::uint64_t{1} << 32) / size; }

// The product of the element counts of the bounds, checked at every step:
// false when it passes the largest count of the element size. A dimension
// of 0 makes a shape of no elements, whatever the others count.
bool checked_count(const SafeArrayBound* bounds, std::uint32_t dims, std::size_t size, std::uint64_t* out) {
  if (!size) return false;
  *out = 0;
  for (std::uint32_t d = 0; d < dims; ++d) {
    // This pass comes first so that a later 0 wins over an oversized product, and so that the
    // division below never meets a zero count.
    if (!bounds[d].cElements) return true;
  }
  const std::uint64_t limit = max_elements(size);
  std::uint64_t n = 1;
  for (std::uint32_t d = 0; d < dims; ++d) {
    const std::uint64_t c = bounds[d].cElements;
    // Dividing the limit keeps n from overflowing. With 4-byte elements the limit is 2^30: 32768
    // by 32768 just passes, while 32768 by 32769 fails because 2^30 / 32769 is 32767.
    if (n > limit / c) return false;
    n *= c;
  }
  *out = n;
  return true;
}

// The element count of an array made here (its count was checked when it was made).
std::uint64_t element_count(const SafeArray* a) {
  std::uint64_t n = 0;
  return checked_count(a->rgsabound, a->cDims, a->cbElements, &n) ? n : 0;
}

// An array whose bounds count elements that it holds no data for (one made
// elsewhere): no element of it can be reached.
bool lacks_data(const SafeArray* a) { return !a->pvData && element_count(a) != 0; }

// Frees what one element owns.
void clear_element(VARTYPE vt, void* p) {
  switch (vt) {
    case VT_BSTR: {
      auto*& s = *static_cast<BSTR*>(p);
      ole::sys_free_string(s);
      // The null lets the slot be cleared again: safe_array_redim empties slots that stay in the
      // array when its realloc fails.
      s = nullptr;
      break;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      auto*& u = *static_cast<IUnknown**>(p);
      if (u) u->Release();
      u = nullptr;
      break;
    }
    case VT_VARIANT: variant_clear(static_cast<Variant*>(p)); break;
    default: break;
  }
}

// Copies one element into cleared memory.
HRESULT copy_element(VARTYPE vt, void* dest, const void* src) {
  // What dest held is overwritten, not released. src points at the element itself, so for a string
  // it is the address of a BSTR.
  switch (vt) {
    case VT_BSTR: {
      BSTR s = *static_cast<const BSTR*>(src);
      // The length comes from the BSTR and not from a terminator, so embedded zeros survive. A
      // null string stays null and is no failure.
      BSTR c = s ? ole::sys_alloc_string_len(s, ole::sys_string_len(s)) : nullptr;
      if (s && !c) return E_OUTOFMEMORY;
      *static_cast<BSTR*>(dest) = c;
      return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown* u = *static_cast<IUnknown* const*>(src);
      if (u) u->AddRef();
      *static_cast<IUnknown**>(dest) = u;
      return S_OK;
    }
    case VT_VARIANT:
      variant_init(static_cast<Variant*>(dest));
      return variant_copy(static_cast<Variant*>(dest), static_cast<const Variant*>(src));
    default: std::memcpy(dest, src, element_size(vt)); return S_OK;
  }
}

// Null stands for an unsupported kind, 0 or more than 64 dimensions, null bounds, a shape over the
// size limit or no memory; the caller cannot tell which.
SafeArray* allocate(VARTYPE vt, std::uint32_t dims, const SafeArrayBound* bounds) {
  const std::size_t size = element_size(vt);
  if (!size || dims == 0 || dims > 64 || !bounds) return nullptr;
  std::uint64_t n = 0;
  if (!checked_count(bounds, dims, size, &n)) return nullptr;
  // SafeArray already has room for one bound, so three dimensions add two.
  auto* a = static_cast<SafeArray*>(std::calloc(1, sizeof(SafeArray) + (dims - 1) * sizeof(SafeArrayBound)));
  if (!a) return nullptr;
  a->cDims = static_cast<std::uint16_t>(dims);
  a->cbElements = static_cast<std::uint32_t>(size);
  a->vt = vt;
  for (std::uint32_t d = 0; d < dims; ++d) a->rgsabound[d] = bounds[d];
  // A shape of no elements keeps pvData null, which lacks_data accepts. The zeros from calloc are
  // null pointers and empty variants, so a slot can be cleared or copied before anything is put in
  // it.
  if (n) {
    a->pvData = std::calloc(static_cast<std::size_t>(n), size);
    if (!a->pvData) {
      std::free(a);
      return nullptr;
    }
  }
  return a;
}

// ---- Conversions ---------------------------------------------------------------------------

// Numbers are read and written in the "C" locale whatever the process's
// locale is: the locale the call names decides the separator.
locale_t c_locale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// Reads text as a number under the locale's decimal separator.
bool parse_number(const std::u16string& text, std::uint32_t lcid, double* out) {
  // The text is rebuilt in plain C form in s and strtod_l does the arithmetic. Where the comma is
  // the separator "1,5" becomes "1.5"; where the point is, a comma is refused, so "1,000" is not a
  // number.
  const char16_t point = comma_locale(lcid) ? u',' : u'.';
  std::string s;
  std::size_t i = 0, n = text.size();
  while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
  while (n > i && (text[n - 1] == u' ' || text[n - 1] == u'\t')) --n;
  if (i == n) return false;
  bool digits = false, seenPoint = false, seenExp = false;
  for (std::size_t k = i; k < n; ++k) {
    const char16_t c = text[k];
    if (c >= u'0' && c <= u'9') {
      s.push_back(static_cast<char>(c));
      digits = true;
    } else if ((c == u'+' || c == u'-') && (k == i || (s.size() && (s.back() == 'e')))) {
      // A sign is taken only as the first character or straight after the exponent mark: "-1e-3"
      // passes, "1-2" does not.
      s.push_back(static_cast<char>(c));
    } else if (c == point && !seenPoint && !seenExp) {
      s.push_back('.');
      seenPoint = true;
    } else if ((c == u'e' || c == u'E') && digits && !seenExp) {
      s.push_back('e');
      seenExp = true;
    } else {
      return false;
    }
  }
  // Catches what the loop lets through: "-" and "." have no digits, "1e" and "1e+" no exponent. A
  // trailing separator, as in "5.", is accepted.
  if (!digits || s.back() == 'e' || s.back() == '+' || s.back() == '-') return false;
  char* end = nullptr;
  *out = strtod_l(s.c_str(), &end, c_locale());
  return end && *end == 0;
}

// A number of the source, exactly for integers.
bool numeric(const Variant& v, double* d, std::int64_t* i, bool* isInt) {
  *isInt = true;
  // Integer kinds set both *i and *d, the others only *d, so a caller looks at *isInt before it
  // reads *i.
  switch (v.vt) {
    case VT_EMPTY: *i = 0; break;
    case VT_I1: *i = static_cast<std::int8_t>(v.bVal); break;
    case VT_UI1: *i = v.bVal; break;
    case VT_I2: *i = v.iVal; break;
    case VT_UI2: *i = static_cast<std::uint16_t>(v.iVal); break;
    // A true value counts as -1, not 1: it becomes -1 in VT_I4 and -1.0 in VT_R8.
    case VT_BOOL: *i = v.boolVal ? -1 : 0; break;
    case VT_I4:
    case VT_INT:
    case VT_ERROR: *i = v.lVal; break;
    case VT_UI4:
    case VT_UINT: *i = static_cast<std::uint32_t>(v.lVal); break;
    case VT_I8: *i = v.llVal; break;
    case VT_UI8: *i = v.llVal; break;
    case VT_R4: *d = v.fltVal; *isInt = false; break;
    case VT_R8:
    case VT_DATE: *d = v.dblVal; *isInt = false; break;
    // cyVal counts ten-thousandths: 12345 is 1.2345.
    case VT_CY: *d = static_cast<double>(v.cyVal) / 10000.0; *isInt = false; break;
    default: return false;
  }
  if (*isInt) *d = static_cast<double>(*i);
  return true;
}

// Rounds half to even, as the conversions to integers do.
double round_even(double d) { return std::nearbyint(d); }

// For int8 the range is -128.5 up to but not including 127.5. For int64 the upper test becomes d <
// 2^63, because the largest int64 rounds up to 2^63 as a double; that value must fail, since
// casting it back would be undefined. NaN fails both comparisons.
template <class T>
bool fits(double d) {
  return d >= static_cast<double>(std::numeric_limits<T>::min()) - 0.5 &&
         d < static_cast<double>(std::numeric_limits<T>::max()) + 0.5;
}

std::u16string number_text(double d, bool isInt, std::int64_t i, std::uint32_t lcid) {
  char buf[64];
  if (isInt) {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(i));
  } else {
    // snprintf takes its separator from the current locale, so the "C" locale is set for this
    // thread alone and put back afterwards. The output then has a point, which the loop below
    // turns into a comma where lcid asks for one. Fifteen digits hide binary noise: 0.1 + 0.2
    // prints as 0.3.
    const locale_t previous = uselocale(c_locale());
    std::snprintf(buf, sizeof buf, "%.15g", d);
    uselocale(previous);
  }
  std::u16string out(buf, buf + std::strlen(buf));
  if (comma_locale(lcid)) {
    for (char16_t& c : out) {
      if (c == u'.') c = u',';
    }
  }
  return out;
}

}  // namespace

void variant_init(Variant* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
}

// A by-reference variant owns nothing, so its target is left alone. When the array it holds is
// locked, the call fails and the variant keeps the array.
HRESULT variant_clear(Variant* v) {
  if (!v) return E_INVALIDARG;
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      if (v->parray) {
        const HRESULT hr = safe_array_destroy(v->parray);
        if (FAILED(hr)) return hr;
      }
    } else {
      switch (v->vt) {
        case VT_BSTR: ole::sys_free_string(v->bstrVal); break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
          if (v->punkVal) v->punkVal->Release();
          break;
        default: break;
      }
    }
  }
  variant_init(v);
  return S_OK;
}

// Empties dest, then gives it its own string, array or reference count; a by-reference variant is
// copied as a pointer and shares its target. When copying the string or array fails, dest is left
// empty.
HRESULT variant_copy(Variant* dest, const Variant* source) {
  if (!dest || !source) return E_INVALIDARG;
  if (dest == source) return S_OK;
  const HRESULT cleared = variant_clear(dest);
  if (FAILED(cleared)) return cleared;
  if ((source->vt & VT_ARRAY) && !(source->vt & VT_BYREF)) {
    SafeArray* copy = nullptr;
    if (source->parray) {
      const HRESULT hr = safe_array_copy(source->parray, &copy);
      if (FAILED(hr)) return hr;
    }
    dest->vt = source->vt;
    dest->parray = copy;
    return S_OK;
  }
  *dest = *source;
  if (source->vt & VT_BYREF) return S_OK;
  // Up to here dest shares the source's pointer. The string has to be duplicated and the object
  // counted, or clearing both variants would release the same thing twice.
  switch (source->vt) {
    case VT_BSTR:
      if (source->bstrVal) {
        dest->bstrVal = ole::sys_alloc_string_len(source->bstrVal, ole::sys_string_len(source->bstrVal));
        if (!dest->bstrVal) {
          variant_init(dest);
          return E_OUTOFMEMORY;
        }
      }
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (dest->punkVal) dest->punkVal->AddRef();
      break;
    default: break;
  }
  return S_OK;
}

// Reads through one reference: VT_BYREF | VT_I4 pointing at 7 gives VT_I4 with 7. A reference to a
// variant gives a copy of that variant, which may itself be by reference.
HRESULT variant_copy_ind(Variant* dest, const Variant* source) {
  if (!dest || !source) return E_INVALIDARG;
  if (!(source->vt & VT_BYREF)) return variant_copy(dest, source);
  const VARTYPE vt = static_cast<VARTYPE>(source->vt & ~VT_BYREF);
  if (!source->byref) return E_INVALIDARG;
  Variant v;
  variant_init(&v);
  if (vt == VT_VARIANT) return variant_copy(dest, static_cast<const Variant*>(source->byref));
  const std::size_t size = (vt & VT_ARRAY) ? sizeof(SafeArray*) : element_size(vt);
  if (!size) return DISP_E_BADVARTYPE;
  // v only borrows the pointer it reads, so it is never cleared. As it is separate from source,
  // dest and source may be the same variant.
  v.vt = vt;
  std::memcpy(&v.llVal, source->byref, size);
  return variant_copy(dest, &v);  // the string, reference or array is copied again
}

namespace {

bool is_object(VARTYPE vt) { return vt == VT_DISPATCH || vt == VT_UNKNOWN; }

// When the allocation fails, out is tagged VT_BSTR with a null string, so there is nothing to
// free.
HRESULT make_text(const std::u16string& text, Variant* out) {
  out->vt = VT_BSTR;
  out->bstrVal = ole::sys_alloc_string_len(text.data(), static_cast<std::uint32_t>(text.size()));
  return out->bstrVal ? S_OK : E_OUTOFMEMORY;
}

// The value property of an object (DISPID_VALUE read without arguments).
HRESULT value_property(IUnknown* object, VARTYPE vt, std::uint32_t lcid, Variant* value) {
  if (!object) return DISP_E_TYPEMISMATCH;
  void* p = nullptr;
  if (vt == VT_DISPATCH) {
    p = object;
    // This reference matches the one that QueryInterface adds in the other branch, so the single
    // Release below fits both.
    object->AddRef();
  } else if (FAILED(object->QueryInterface(IID_IDispatch, &p)) || !p) {
    return DISP_E_TYPEMISMATCH;
  }
  auto* dispatch = static_cast<IDispatch*>(p);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  const HRESULT hr = dispatch->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &none, value, nullptr, nullptr);
  dispatch->Release();
  if (FAILED(hr)) variant_clear(value);
  return hr;
}

// A source that is neither text, an object nor a decimal into the target.
HRESULT from_number(const Variant& src, std::uint32_t lcid, VARTYPE vt, Variant* out) {
  double d = 0;
  std::int64_t i = 0;
  bool isInt = true;
  if (!numeric(src, &d, &i, &isInt)) return DISP_E_TYPEMISMATCH;
  // Fractions are rounded before the range tests: 2.5 gives 2, 3.5 gives 4, and 127.5 overflows
  // VT_I1 because it rounds to 128. Integer sources also keep i for the wide targets, since a
  // double holds whole numbers exactly only up to 2^53.
  const double r = isInt ? d : round_even(d);
  switch (vt) {
    case VT_I1:
      if (!fits<std::int8_t>(r)) return DISP_E_OVERFLOW;
      out->bVal = static_cast<std::uint8_t>(static_cast<std::int8_t>(r));
      return S_OK;
    case VT_UI1:
      if (!fits<std::uint8_t>(r)) return DISP_E_OVERFLOW;
      out->bVal = static_cast<std::uint8_t>(r);
      return S_OK;
    case VT_I2:
      if (!fits<std::int16_t>(r)) return DISP_E_OVERFLOW;
      out->iVal = static_cast<std::int16_t>(r);
      return S_OK;
    case VT_UI2:
      if (!fits<std::uint16_t>(r)) return DISP_E_OVERFLOW;
      // The signed field holds the bit pattern: 65535 is stored as -1, and numeric casts it back
      // when it reads VT_UI2.
      out->iVal = static_cast<std::int16_t>(static_cast<std::uint16_t>(r));
      return S_OK;
    case VT_I4:
    case VT_INT:
      if (!fits<std::int32_t>(r)) return DISP_E_OVERFLOW;
      out->lVal = static_cast<std::int32_t>(isInt ? i : static_cast<std::int64_t>(r));
      return S_OK;
    case VT_UI4:
    case VT_UINT:
      if (!fits<std::uint32_t>(r)) return DISP_E_OVERFLOW;
      out->lVal = static_cast<std::int32_t>(static_cast<std::uint32_t>(r));
      return S_OK;
    case VT_I8:
    case VT_UI8:
      if (!isInt && !fits<std::int64_t>(r)) return DISP_E_OVERFLOW;
      out->llVal = isInt ? i : static_cast<std::int64_t>(r);
      return S_OK;
    case VT_R4:
      // Tests d and not r, because the fraction is kept. The test must precede the cast, which is
      // undefined for a value past the float range.
      if (std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
      out->fltVal = static_cast<float>(d);
      return S_OK;
    case VT_R8: out->dblVal = d; return S_OK;
    case VT_DATE: return var_date_from_r8(d, &out->dblVal);
    case VT_CY:
      if (src.vt == VT_CY) {
        out->cyVal = src.cyVal;
        return S_OK;
      }
      // The limit keeps the scaled value within 64 bits: 9.2e14 times 10000 is 9.2e18, below the
      // int64 maximum of about 9.22e18. A double of 1.23456 scales to 12345.6 and is stored as
      // 12346.
      if (std::fabs(d) > 9.2e14) return DISP_E_OVERFLOW;
      out->cyVal = isInt ? i * 10000 : static_cast<std::int64_t>(round_even(d * 10000.0));
      return S_OK;
    case VT_BOOL: out->boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE; return S_OK;
    case VT_DECIMAL: {
      Decimal dec{};
      HRESULT hr = S_OK;
      if (src.vt == VT_CY) {
        const bool negative = src.cyVal < 0;
        // Negating in 128 bits also works for the smallest int64, whose positive has no 64-bit
        // form. A cyVal of -15000 gives mantissa 15000, scale 4 and the sign, which is -1.5.
        const unsigned __int128 m = negative ? static_cast<unsigned __int128>(-static_cast<__int128>(src.cyVal))
                                             : static_cast<unsigned __int128>(src.cyVal);
        dec = detail::make_decimal(negative && m, m, 4);
      } else if (isInt) {
        dec = detail::decimal_from_int(i);
      } else {
        hr = detail::decimal_from_double(d, &dec);
      }
      if (SUCCEEDED(hr)) set_variant_decimal(out, dec);
      return hr;
    }
    case VT_BSTR:
      // Empty, date and Boolean sources are handled before number_text, because numeric has
      // already turned them into 0, a plain double and 0 or -1.
      if (src.vt == VT_EMPTY) return make_text(u"", out);
      if (src.vt == VT_DATE) {
        // A date outside the calendar's years has no text.
        detail::DateParts parts{};
        if (!detail::date_to_parts(src.dblVal, &parts)) return DISP_E_OVERFLOW;
        return make_text(detail::date_text(src.dblVal, lcid), out);
      }
      if (src.vt == VT_BOOL) return make_text(src.boolVal ? u"True" : u"False", out);
      return make_text(number_text(d, isInt, i, lcid), out);
    default: return DISP_E_BADVARTYPE;
  }
}

// out is overwritten, so it must own nothing on entry. The order of the tests matters: equal kinds
// are copied, null and object sources are settled next, and text and decimals are then finished
// here or reduced to a number for from_number. After a failure out may still carry the tag vt.
HRESULT change(Variant* out, const Variant& src, std::uint32_t lcid, std::uint16_t flags, VARTYPE vt, int depth) {
  variant_init(out);
  out->vt = vt;
  if (src.vt == vt) {
    // variant_copy clears its target before filling it, so out goes in as an empty variant.
    out->vt = VT_EMPTY;
    return variant_copy(out, &src);
  }
  // These targets carry no value, so a source of another kind is not even looked at, be it null or
  // an object.
  if (vt == VT_EMPTY || vt == VT_NULL) return S_OK;
  if (src.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  if (is_object(src.vt)) {
    if (is_object(vt)) {
      if (!src.punkVal) {
        out->punkVal = nullptr;
        return S_OK;
      }
      void* p = nullptr;
      if (FAILED(src.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p)) || !p) {
        return DISP_E_TYPEMISMATCH;
      }
      out->punkVal = static_cast<IUnknown*>(p);
      return S_OK;
    }
    // The value property is followed once. If an object's value is again an object, the nested
    // call arrives here with depth 1 and reports a mismatch, so a chain of objects cannot recurse
    // without end.
    if ((flags & VARIANT_NOVALUEPROP) || depth > 0) return DISP_E_TYPEMISMATCH;
    Variant value;
    variant_init(&value);
    HRESULT hr = value_property(src.punkVal, src.vt, lcid, &value);
    if (SUCCEEDED(hr)) hr = change(out, value, lcid, flags, vt, depth + 1);
    variant_clear(&value);
    return hr;
  }
  if (is_object(vt)) return DISP_E_TYPEMISMATCH;
  if (src.vt == VT_BSTR) {
    const std::u16string text = src.bstrVal ? std::u16string(src.bstrVal, ole::sys_string_len(src.bstrVal)) : u"";
    // These words are matched before parse_number, which would refuse them. Other text is judged
    // as a number: "5" gives true, "0" false.
    if (vt == VT_BOOL && (text == u"True" || text == u"False" || text == u"#TRUE#" || text == u"#FALSE#")) {
      out->boolVal = (text == u"True" || text == u"#TRUE#") ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    if (vt == VT_DATE) return detail::parse_date(text, lcid, &out->dblVal) ? S_OK : DISP_E_TYPEMISMATCH;
    if (vt == VT_DECIMAL) {
      Decimal dec{};
      const HRESULT hr = detail::parse_decimal(text, lcid, &dec);
      if (SUCCEEDED(hr)) set_variant_decimal(out, dec);
      return hr;
    }
    double d = 0;
    if (!parse_number(text, lcid, &d)) return DISP_E_TYPEMISMATCH;
    if (!std::isfinite(d)) return DISP_E_OVERFLOW;  // "1e999": past every number kind
    // Text for the remaining kinds becomes a VT_R8, so from_number applies its usual rounding and
    // limits: "2.5" to VT_I4 gives 2, and "300" to VT_UI1 overflows.
    Variant num;
    variant_init(&num);
    num.vt = VT_R8;
    num.dblVal = d;
    return from_number(num, lcid, vt, out);
  }
  if (src.vt == VT_DECIMAL) {
    const Decimal dec = variant_decimal(src);
    Variant num;
    variant_init(&num);
    // Cases that break leave a plain number in num for from_number; those that return have
    // finished the result themselves.
    switch (vt) {
      case VT_BSTR: return make_text(detail::decimal_text(dec, lcid), out);
      case VT_R4:
      case VT_R8:
      case VT_DATE:
        num.vt = VT_R8;
        num.dblVal = detail::decimal_to_double(dec);
        break;
      case VT_CY: {
        // Exactly, at four places.
        unsigned __int128 m = detail::decimal_mantissa(dec);
        if (dec.scale > 4) {
          num.vt = VT_R8;
          num.dblVal = detail::decimal_to_double(dec);
          break;
        }
        // Brings the mantissa to four places: 12.5 is 125 at scale 1, so three steps give 125000.
        // A 96-bit mantissa times at most 10000 stays within 128 bits, so the range check can wait
        // until after the loop.
        for (int k = dec.scale; k < 4; ++k) m *= 10;
        if (m > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max())) return DISP_E_OVERFLOW;
        out->cyVal = (dec.sign & DECIMAL_NEG) ? -static_cast<std::int64_t>(m) : static_cast<std::int64_t>(m);
        return S_OK;
      }
      case VT_BOOL:
        out->boolVal = detail::decimal_mantissa(dec) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      default:
        // The whole-number kinds pass through 64 bits first; from_number then checks the narrower
        // range.
        num.vt = VT_I8;
        if (!detail::decimal_to_int(dec, &num.llVal)) return DISP_E_OVERFLOW;
        break;
    }
    return from_number(num, lcid, vt, out);
  }
  return from_number(src, lcid, vt, out);
}

}  // namespace

// Converts a dereferenced copy into a separate result, so dest and source may be the same variant,
// and dest keeps its old value when the conversion fails.
HRESULT variant_change_type_ex(Variant* dest, const Variant* source, std::uint32_t lcid, std::uint16_t flags,
                               VARTYPE vt) {
  if (!dest || !source) return E_INVALIDARG;
  if ((vt & (VT_BYREF | VT_ARRAY)) && vt != source->vt) return DISP_E_BADVARTYPE;
  Variant src;
  variant_init(&src);
  HRESULT hr = variant_copy_ind(&src, source);
  if (FAILED(hr)) return hr;
  Variant out;
  hr = change(&out, src, lcid, flags, vt, 0);
  variant_clear(&src);
  if (FAILED(hr)) {
    if (out.vt == VT_BSTR && out.bstrVal) ole::sys_free_string(out.bstrVal);
    return hr;
  }
  // out is not cleared afterwards: the assignment hands its string, object or array over to dest.
  variant_clear(dest);
  *dest = out;
  return S_OK;
}

HRESULT var_date_from_r8(double value, DATE* out) {
  if (!out) return E_INVALIDARG;
  if (!std::isfinite(value) || !detail::date_in_range(value)) return DISP_E_OVERFLOW;
  *out = value;
  return S_OK;
}

HRESULT variant_change_type(Variant* dest, const Variant* source, std::uint16_t flags, VARTYPE vt) {
  return variant_change_type_ex(dest, source, 1033, flags, vt);
}

SafeArray* safe_array_create(VARTYPE vt, std::uint32_t dims, const SafeArrayBound* bounds) {
  return allocate(vt, dims, bounds);
}

SafeArray* safe_array_create_vector(VARTYPE vt, std::int32_t lbound, std::uint32_t count) {
  const SafeArrayBound b{count, lbound};
  return allocate(vt, 1, &b);
}

// Null counts as done. A locked array is refused and left whole, because a pointer to its data may
// still be in use.
HRESULT safe_array_destroy(SafeArray* a) {
  if (!a) return S_OK;
  if (a->cLocks) return DISP_E_ARRAYISLOCKED;
  const std::uint64_t n = element_count(a);
  auto* p = static_cast<std::uint8_t*>(a->pvData);
  // Elements go before the block, since strings, objects and variants own memory outside it. The
  // test of p skips an array whose bounds count elements but which has no data.
  for (std::uint64_t k = 0; p && k < n; ++k) clear_element(a->vt, p + k * a->cbElements);
  std::free(a->pvData);
  std::free(a);
  return S_OK;
}

// indices holds one value per dimension, and the first varies fastest. With 3 elements from 1 and
// 2 from 0, indices {2, 1} give 1 * 1 + 1 * 3 = 4, which is byte 16 for 4-byte elements.
HRESULT safe_array_offset(const SafeArray* a, const std::int32_t* indices, std::size_t* out) {
  if (!a || !indices || !out) return E_INVALIDARG;
  if (lacks_data(a)) return DISP_E_BADINDEX;
  std::uint64_t offset = 0, stride = 1;
  for (std::uint32_t d = 0; d < a->cDims; ++d) {
    const SafeArrayBound& b = a->rgsabound[d];
    // The subtraction is done in 64 bits because index 2147483647 with lower bound -1 would
    // overflow 32.
    const std::int64_t k = static_cast<std::int64_t>(indices[d]) - b.lLbound;
    if (k < 0 || k >= static_cast<std::int64_t>(b.cElements)) return DISP_E_BADINDEX;
    offset += static_cast<std::uint64_t>(k) * stride;
    stride *= b.cElements;
  }
  *out = static_cast<std::size_t>(offset * a->cbElements);
  return S_OK;
}

// out receives a copy that the caller must release. What it held before is overwritten, not freed.
HRESULT safe_array_get_element(SafeArray* a, const std::int32_t* indices, void* out) {
  std::size_t at = 0;
  if (!out) return E_INVALIDARG;
  const HRESULT hr = safe_array_offset(a, indices, &at);
  if (FAILED(hr)) return hr;
  return copy_element(a->vt, out, static_cast<std::uint8_t*>(a->pvData) + at);
}

HRESULT safe_array_put_element(SafeArray* a, const std::int32_t* indices, const void* value) {
  std::size_t at = 0;
  if (!value) return E_INVALIDARG;
  const HRESULT hr = safe_array_offset(a, indices, &at);
  if (FAILED(hr)) return hr;
  void* slot = static_cast<std::uint8_t*>(a->pvData) + at;
  std::uint8_t fresh[sizeof(Variant)];
  // The new value is copied before the old one is released, so a failed copy leaves the slot as it
  // was, and value may point at the slot itself.
  const HRESULT copied = copy_element(a->vt, fresh, value);
  if (FAILED(copied)) return copied;
  clear_element(a->vt, slot);
  // Moves ownership: the string, reference or variant in fresh now belongs to the slot, so fresh
  // is not cleared.
  std::memcpy(slot, fresh, a->cbElements);
  return S_OK;
}

HRESULT safe_array_get_lbound(const SafeArray* a, std::uint32_t dim, std::int32_t* out) {
  if (!a || !out) return E_INVALIDARG;
  // Dimensions count from 1 for the caller and from 0 in rgsabound.
  if (dim < 1 || dim > a->cDims) return DISP_E_BADINDEX;
  *out = a->rgsabound[dim - 1].lLbound;
  return S_OK;
}

HRESULT safe_array_get_ubound(const SafeArray* a, std::uint32_t dim, std::int32_t* out) {
  if (!a || !out) return E_INVALIDARG;
  if (dim < 1 || dim > a->cDims) return DISP_E_BADINDEX;
  // Lower bound 1 with 5 elements gives 5. With 0 elements it gives 0, one below the lower bound,
  // so a loop from lower to upper bound does not run.
  const SafeArrayBound& b = a->rgsabound[dim - 1];
  *out = static_cast<std::int32_t>(static_cast<std::int64_t>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

std::uint32_t safe_array_get_dim(const SafeArray* a) { return a ? a->cDims : 0; }

HRESULT safe_array_get_vartype(const SafeArray* a, VARTYPE* out) {
  if (!a || !out) return E_INVALIDARG;
  *out = a->vt;
  return S_OK;
}

HRESULT safe_array_access_data(SafeArray* a, void** out) {
  if (!a || !out) return E_INVALIDARG;
  // While the count is above 0, safe_array_destroy and safe_array_redim refuse to work, which
  // keeps the returned pointer valid. Each call needs its own safe_array_unaccess_data. The
  // pointer is null for an array of no elements.
  ++a->cLocks;
  *out = a->pvData;
  return S_OK;
}

HRESULT safe_array_unaccess_data(SafeArray* a) {
  if (!a) return E_INVALIDARG;
  if (!a->cLocks) return E_UNEXPECTED;
  --a->cLocks;
  return S_OK;
}

// Makes a deep copy with the same bounds and no locks: strings and nested variants are duplicated,
// objects gain a reference.
HRESULT safe_array_copy(const SafeArray* a, SafeArray** out) {
  if (!a || !out) return E_INVALIDARG;
  *out = nullptr;
  if (lacks_data(a)) return E_INVALIDARG;
  SafeArray* c = allocate(a->vt, a->cDims, a->rgsabound);
  if (!c) return E_OUTOFMEMORY;
  const std::uint64_t n = element_count(a);
  for (std::uint64_t k = 0; k < n; ++k) {
    const HRESULT hr = copy_element(a->vt, static_cast<std::uint8_t*>(c->pvData) + k * a->cbElements,
                                    static_cast<const std::uint8_t*>(a->pvData) + k * a->cbElements);
    if (FAILED(hr)) {
      // Slots not reached yet are still zero from allocate, so destroying the partial copy
      // releases just what was copied, and *out stays null.
      safe_array_destroy(c);
      return hr;
    }
  }
  *out = c;
  return S_OK;
}

HRESULT safe_array_redim(SafeArray* a, const SafeArrayBound* last) {
  if (!a || !last || !a->cDims || !a->cbElements) return E_INVALIDARG;
  // realloc may move the block, which would leave a pointer from safe_array_access_data dangling.
  if (a->cLocks) return DISP_E_ARRAYISLOCKED;
  if (lacks_data(a)) return E_INVALIDARG;
  SafeArrayBound& b = a->rgsabound[a->cDims - 1];
  // Kept elements stay at their offsets. Growing 3 by 2 to 3 by 4 makes before 6 and after 12:
  // elements 0 to 5 stay, and 6 to 11 are added empty.
  const std::uint64_t before = element_count(a);
  // The new count from every dimension's bound (not from the old count, which
  // a last dimension of 0 makes 0).
  std::vector<SafeArrayBound> shape(a->rgsabound, a->rgsabound + a->cDims);
  shape.back() = *last;
  std::uint64_t after = 0;
  if (!checked_count(shape.data(), a->cDims, a->cbElements, &after)) return E_OUTOFMEMORY;
  // The last dimension varies slowest, so its elements are a run at the end.
  auto* p = static_cast<std::uint8_t*>(a->pvData);
  // Elements that are cut off must release what they own before their memory goes. When the array
  // grows, this loop does not run.
  for (std::uint64_t k = after; k < before; ++k) clear_element(a->vt, p + k * a->cbElements);
  // A size of 0 is kept away from realloc, whose result for it varies between C libraries; the
  // block is freed below instead. For an array without data, realloc of null allocates a new
  // block.
  void* grown = after ? std::realloc(a->pvData, static_cast<std::size_t>(after * a->cbElements)) : nullptr;
  if (after && !grown) return E_OUTOFMEMORY;
  if (!after) std::free(a->pvData);
  if (after > before) {
    // realloc leaves the added bytes undefined; zeros make them null pointers and empty variants,
    // as in a new array.
    std::memset(static_cast<std::uint8_t*>(grown) + before * a->cbElements, 0,
                static_cast<std::size_t>((after - before) * a->cbElements));
  }
  // Pointer and bound change together and only after the memory step succeeded, so a failed
  // realloc leaves the old block and shape in place.
  a->pvData = grown;
  b = *last;
  return S_OK;
}

}  // namespace kvp::com
