// Safe arrays of the shapes and element types the bytes describe: made (or,
// with the high bit of the second byte, a descriptor without data such as
// another module could hand over), then elements put, read back, the array
// copied, its last dimension changed and the array destroyed. Shapes past
// the 4 GiB rule must be refused; those under 1 MiB are built and walked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/com/variant.h"

namespace {

using namespace kvp;

// Reads the input front to back; past its end every number is 0.
struct Reader {
  const std::uint8_t* p;
  std::size_t n;
  bool empty() const { return n == 0; }
  std::uint8_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(byte()) << (8 * k);
    return v;
  }
};

constexpr VARTYPE kTypes[] = {VT_I1, VT_UI1, VT_I2, VT_BOOL, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_I8,
                              VT_BSTR, VT_VARIANT, VT_DISPATCH, VT_UNKNOWN, VT_DECIMAL, VT_RECORD, VT_EMPTY};

std::size_t size_of(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_R4: return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8: return 8;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN: return sizeof(void*);
    case VT_VARIANT: return sizeof(Variant);
    default: return 0;
  }
}

using u128 = unsigned __int128;
constexpr u128 kLimit = u128{1} << 32;  // bytes
constexpr u128 kWalked = 1u << 20;

// The data's size in bytes, saturated past the limit.
u128 bytes_of(const std::vector<SafeArrayBound>& b, std::size_t size) {
  for (const SafeArrayBound& d : b) {
    if (!d.cElements) return 0;
  }
  u128 n = size;
  for (const SafeArrayBound& d : b) {
    n *= d.cElements;
    if (n > kLimit) return kLimit + 1;
  }
  return n;
}

bool in_bounds(const SafeArray* a, const std::vector<std::int32_t>& idx) {
  for (std::uint32_t d = 0; d < a->cDims; ++d) {
    const std::int64_t k = static_cast<std::int64_t>(idx[d]) - a->rgsabound[d].lLbound;
    if (k < 0 || k >= static_cast<std::int64_t>(a->rgsabound[d].cElements)) return false;
  }
  return true;
}

// A shift count first, so that small and huge counts are both common.
SafeArrayBound bound(Reader& in) {
  const std::uint8_t shift = in.byte();
  const std::uint32_t count = in.u32() >> (shift & 31);
  return {count, static_cast<std::int32_t>(in.u32())};
}

std::vector<SafeArrayBound> bounds_of(const SafeArray* a) {
  return {a->rgsabound, a->rgsabound + a->cDims};
}

// One element of the type from the input: puts it, reads it back.
void put_and_get(SafeArray* a, Reader& in) {
  std::vector<std::int32_t> idx(a->cDims);
  for (std::int32_t& i : idx) {
    // Mostly near the lower bound, so that elements are reached; past the
    // top of the index range the offset wraps round.
    const std::uint8_t mode = in.byte();
    const auto near = static_cast<std::uint32_t>(a->rgsabound[&i - idx.data()].lLbound) + (mode >> 1);
    i = static_cast<std::int32_t>((mode & 1) ? in.u32() : near);
  }
  const bool inside = !!a->pvData && in_bounds(a, idx);
  std::uint8_t raw[sizeof(Variant)] = {};
  Variant var;
  com::variant_init(&var);
  BSTR text = nullptr;
  const void* value = raw;
  switch (a->vt) {
    case VT_BSTR:
      text = ole::sys_alloc_string_len(u"ab", in.byte() % 3);
      value = &text;
      break;
    case VT_VARIANT:
      var.vt = VT_BSTR;
      var.bstrVal = ole::sys_alloc_string(u"element");
      value = &var;
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN: break;  // a null reference
    default:
      for (std::size_t k = 0; k < a->cbElements && k < sizeof raw; ++k) raw[k] = in.byte();
      break;
  }
  const HRESULT put = com::safe_array_put_element(a, idx.data(), value);
  if (SUCCEEDED(put) != inside) kvfuzz::broken("put reaches exactly the elements inside the bounds");
  std::uint8_t back[sizeof(Variant)] = {};
  const HRESULT got = com::safe_array_get_element(a, idx.data(), back);
  if (SUCCEEDED(got) != inside) kvfuzz::broken("get reaches exactly the elements inside the bounds");
  if (SUCCEEDED(got)) {
    switch (a->vt) {
      case VT_BSTR: {
        BSTR b = *reinterpret_cast<BSTR*>(back);
        if (ole::sys_string_len(b) != ole::sys_string_len(text)) kvfuzz::broken("a text reads back as put");
        ole::sys_free_string(b);
        break;
      }
      case VT_VARIANT: com::variant_clear(reinterpret_cast<Variant*>(back)); break;
      case VT_DISPATCH:
      case VT_UNKNOWN: break;
      default:
        if (std::memcmp(raw, back, a->cbElements)) kvfuzz::broken("a value reads back as put");
        break;
    }
  }
  ole::sys_free_string(text);
  com::variant_clear(&var);
}

void redim(SafeArray* a, Reader& in) {
  const SafeArrayBound last = bound(in);
  const std::vector<SafeArrayBound> before = bounds_of(a);
  if (before.empty()) return;
  std::vector<SafeArrayBound> after = before;
  after.back() = last;
  const u128 bytes = bytes_of(after, a->cbElements);
  const bool hasData = a->pvData || bytes_of(before, a->cbElements) == 0;
  if (hasData && bytes <= kLimit && bytes > kWalked) return;
  const HRESULT hr = com::safe_array_redim(a, &last);
  if (!hasData || bytes > kLimit) {
    if (SUCCEEDED(hr)) kvfuzz::broken("a redim past 4 GiB, or of an array without its data, is refused");
    if (bytes > kLimit && hasData && hr != E_OUTOFMEMORY) kvfuzz::broken("a redim past 4 GiB is out of memory");
    if (std::memcmp(before.data(), a->rgsabound, before.size() * sizeof(SafeArrayBound)))
      kvfuzz::broken("a refused redim leaves the bounds");
  } else if (FAILED(hr)) {
    kvfuzz::broken("a redim of an array with its data under the limit is made");
  }
}

void walk(SafeArray* a, Reader& in) {
  for (int op = 0; op < 64 && !in.empty(); ++op) {
    switch (in.byte() % 4) {
      case 0:
      case 1: put_and_get(a, in); break;
      case 2: {
        SafeArray* copy = nullptr;
        if (SUCCEEDED(com::safe_array_copy(a, &copy))) {
          if (!copy || copy->cDims != a->cDims) kvfuzz::broken("a copy has the shape");
          if (FAILED(com::safe_array_destroy(copy))) kvfuzz::broken("a copy is destroyed");
        }
        break;
      }
      default: redim(a, in); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::uint8_t t = in.byte();
  const VARTYPE vt = kTypes[t % std::size(kTypes)];
  const std::uint8_t shape = in.byte();
  const bool foreign = shape & 0x80;
  const std::uint32_t dims = shape & 0x7F;
  std::vector<SafeArrayBound> bounds(dims);
  for (SafeArrayBound& b : bounds) b = bound(in);
  const std::size_t elem = size_of(vt);
  if (foreign) {
    // A header another module filled in: bounds, no data.
    if (!dims || dims > 64 || !elem) return 0;
    auto* a = static_cast<SafeArray*>(std::calloc(1, sizeof(SafeArray) + (dims - 1) * sizeof(SafeArrayBound)));
    a->cDims = static_cast<std::uint16_t>(dims);
    a->cbElements = static_cast<std::uint32_t>(elem);
    a->vt = vt;
    std::memcpy(a->rgsabound, bounds.data(), dims * sizeof(SafeArrayBound));
    if (bytes_of(bounds, elem) <= kWalked) walk(a, in);
    if (FAILED(com::safe_array_destroy(a))) kvfuzz::broken("a header without data is destroyed");
    return 0;
  }
  const u128 bytes = bytes_of(bounds, elem ? elem : 1);
  if (bytes > kLimit) {
    if (SafeArray* a = com::safe_array_create(vt, dims, bounds.data())) {
      (void)a;
      kvfuzz::broken("a shape past 4 GiB is refused");
    }
    return 0;
  }
  if (bytes > kWalked) return 0;
  SafeArray* a = com::safe_array_create(vt, dims, bounds.data());
  const bool valid = elem && dims >= 1 && dims <= 64;
  if (!!a != valid) kvfuzz::broken("a shape under the limit of a known type is made");
  if (!a) return 0;
  walk(a, in);
  if (FAILED(com::safe_array_destroy(a))) kvfuzz::broken("an array is destroyed");
  return 0;
}
