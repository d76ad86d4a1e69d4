// Fixed-point decimal arithmetic on 16-byte records.
//
// The arithmetic runs on a working magnitude of seven 32-bit words (224 bits,
// enough for the 60-digit product of two 30-digit magnitudes and for every
// 112-bit magnitude a record can hold) together with a scale and a sign;
// sums, which need less, run on four 64-bit words. All of it lives on the
// stack.
#include "base/decimal/shdec.h"
#include "base/decimal/shdec_sum.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr int kWords = 7;
constexpr int kMaxDigits = 30;
constexpr std::uint32_t kBillion = 1000000000u;

struct Wide {
  std::uint32_t w[kWords];
};

constexpr Wide wide_of(std::uint64_t v) {
  Wide r{};
  r.w[0] = static_cast<std::uint32_t>(v);
  r.w[1] = static_cast<std::uint32_t>(v >> 32);
  return r;
}

constexpr bool is_zero(const Wide& a) {
  for (std::uint32_t x : a.w)
    if (x) return false;
  return true;
}

// Number of words up to the highest non-zero one.
constexpr int used_words(const Wide& a) {
  int n = kWords;
  while (n > 0 && a.w[n - 1] == 0) --n;
  return n;
}

constexpr int compare(const Wide& a, const Wide& b) {
  for (int i = kWords - 1; i >= 0; --i) {
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  }
  return 0;
}

// a *= m; returns the carry out of the top word (non-zero on overflow).
constexpr std::uint32_t mul_small(Wide& a, std::uint32_t m) {
  std::uint64_t carry = 0;
  for (auto& x : a.w) {
    std::uint64_t t = static_cast<std::uint64_t>(x) * m + carry;
    x = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  return static_cast<std::uint32_t>(carry);
}

// a += v; returns the carry out.
constexpr std::uint32_t add_small(Wide& a, std::uint32_t v) {
  std::uint64_t carry = v;
  for (int i = 0; i < kWords && carry; ++i) {
    std::uint64_t t = static_cast<std::uint64_t>(a.w[i]) + carry;
    a.w[i] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  return static_cast<std::uint32_t>(carry);
}

// a += b; returns the carry out.
std::uint32_t add(Wide& a, const Wide& b) {
  std::uint64_t carry = 0;
  for (int i = 0; i < kWords; ++i) {
    std::uint64_t t = static_cast<std::uint64_t>(a.w[i]) + b.w[i] + carry;
    a.w[i] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  return static_cast<std::uint32_t>(carry);
}

// a /= d; returns the remainder.
std::uint32_t div_small(Wide& a, std::uint32_t d) {
  std::uint64_t rem = 0;
  for (int i = used_words(a) - 1; i >= 0; --i) {
    std::uint64_t cur = (rem << 32) | a.w[i];
    a.w[i] = static_cast<std::uint32_t>(cur / d);
    rem = cur % d;
  }
  return static_cast<std::uint32_t>(rem);
}

// a /= D for a constant D, which the compiler turns into multiplications.
template <std::uint32_t D>
std::uint32_t div_const(Wide& a) {
  std::uint64_t rem = 0;
  for (int i = used_words(a) - 1; i >= 0; --i) {
    const std::uint64_t cur = (rem << 32) | a.w[i];
    a.w[i] = static_cast<std::uint32_t>(cur / D);
    rem = cur % D;
  }
  return static_cast<std::uint32_t>(rem);
}

// a /= 10^k for k in 0..9; returns the remainder.
template <class Words>
std::uint32_t div_pow10_small(Words& a, int k) {
  switch (k) {
    case 1:
      return div_const<10u>(a);
    case 2:
      return div_const<100u>(a);
    case 3:
      return div_const<1000u>(a);
    case 4:
      return div_const<10000u>(a);
    case 5:
      return div_const<100000u>(a);
    case 6:
      return div_const<1000000u>(a);
    case 7:
      return div_const<10000000u>(a);
    case 8:
      return div_const<100000000u>(a);
    case 9:
      return div_const<1000000000u>(a);
    default:
      return 0;
  }
}

// out = a * b; false when the product does not fit in the working words.
bool mul(const Wide& a, const Wide& b, Wide& out) {
  std::uint32_t r[2 * kWords] = {};
  const int na = used_words(a), nb = used_words(b);
  for (int i = 0; i < na; ++i) {
    std::uint64_t carry = 0;
    for (int j = 0; j < nb; ++j) {
      std::uint64_t t = static_cast<std::uint64_t>(a.w[i]) * b.w[j] + r[i + j] + carry;
      r[i + j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    r[i + nb] = static_cast<std::uint32_t>(carry);
  }
  for (int i = kWords; i < 2 * kWords; ++i)
    if (r[i]) return false;
  std::memcpy(out.w, r, sizeof out.w);
  return true;
}

// q = u / v, rem = u % v, for v non-zero (long division on 32-bit digits with
// the divisor normalised so that its top word has its highest bit set).
void divmod(const Wide& u, const Wide& v, Wide& q, Wide& rem) {
  const int m = used_words(u), n = used_words(v);
  q = Wide{};
  if (m < n) {
    rem = u;
    return;
  }
  if (n == 1) {
    q = u;
    rem = wide_of(div_small(q, v.w[0]));
    return;
  }
  const int s = std::countl_zero(v.w[n - 1]);
  std::uint32_t vn[kWords] = {};
  std::uint32_t un[kWords + 1] = {};
  for (int i = n - 1; i > 0; --i) vn[i] = (v.w[i] << s) | (s ? v.w[i - 1] >> (32 - s) : 0);
  vn[0] = v.w[0] << s;
  un[m] = s ? u.w[m - 1] >> (32 - s) : 0;
  for (int i = m - 1; i > 0; --i) un[i] = (u.w[i] << s) | (s ? u.w[i - 1] >> (32 - s) : 0);
  un[0] = u.w[0] << s;

  constexpr std::uint64_t kBase = 1ull << 32;
  for (int j = m - n; j >= 0; --j) {
    const std::uint64_t num = (static_cast<std::uint64_t>(un[j + n]) << 32) | un[j + n - 1];
    std::uint64_t qhat = num / vn[n - 1];
    std::uint64_t rhat = num % vn[n - 1];
    while (qhat >= kBase || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
      --qhat;
      rhat += vn[n - 1];
      if (rhat >= kBase) break;
    }
    // Multiply and subtract.
    std::int64_t borrow = 0;
    std::int64_t t = 0;
    for (int i = 0; i < n; ++i) {
      const std::uint64_t p = qhat * vn[i];
      t = static_cast<std::int64_t>(un[i + j]) - borrow - static_cast<std::int64_t>(p & 0xFFFFFFFFu);
      un[i + j] = static_cast<std::uint32_t>(t);
      borrow = static_cast<std::int64_t>(p >> 32) - (t >> 32);
    }
    t = static_cast<std::int64_t>(un[j + n]) - borrow;
    un[j + n] = static_cast<std::uint32_t>(t);
    q.w[j] = static_cast<std::uint32_t>(qhat);
    if (t < 0) {  // The estimate was one too large: add the divisor back.
      --q.w[j];
      std::uint64_t carry = 0;
      for (int i = 0; i < n; ++i) {
        const std::uint64_t sum = static_cast<std::uint64_t>(un[i + j]) + vn[i] + carry;
        un[i + j] = static_cast<std::uint32_t>(sum);
        carry = sum >> 32;
      }
      un[j + n] += static_cast<std::uint32_t>(carry);
    }
  }
  rem = Wide{};
  for (int i = 0; i < n; ++i) rem.w[i] = (un[i] >> s) | (s ? un[i + 1] << (32 - s) : 0);
}

// Powers of ten 10^0 .. 10^67: every value below 2^224 has at most 68 digits.
constexpr int kPowers = 68;
constexpr std::array<Wide, kPowers> make_powers() {
  std::array<Wide, kPowers> p{};
  p[0] = wide_of(1);
  for (int i = 1; i < kPowers; ++i) {
    p[i] = p[i - 1];
    mul_small(p[i], 10);
  }
  return p;
}
constexpr std::array<Wide, kPowers> kPow10 = make_powers();
constexpr std::uint32_t kSmallPow10[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// Digit counts that a value whose top non-zero word is i may have:
// [kDigitRange[i][0], kDigitRange[i][1]].
constexpr int kDigitRange[kWords][2] = {{1, 10}, {10, 20}, {20, 29}, {29, 39}, {39, 49}, {49, 58}, {58, 68}};

// Decimal digits of a (0 for zero): binary search among the powers that fit
// the number of used words.
int digits(const Wide& a) {
  const int n = used_words(a);
  if (n == 0) return 0;
  // Smallest d in [lo, hi] with 10^d > a.
  int lo = kDigitRange[n - 1][0], hi = kDigitRange[n - 1][1];
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (compare(kPow10[mid], a) > 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// a *= 10^k; false on overflow of the working words.
bool mul_pow10(Wide& a, int k) {
  std::uint32_t carry = 0;
  while (k >= 9) {
    carry |= mul_small(a, kBillion);
    k -= 9;
  }
  if (k > 0) carry |= mul_small(a, kSmallPow10[k]);
  return carry == 0;
}

// a /= 10^k, dropping the remainder.
void div_pow10_trunc(Wide& a, int k) {
  while (k >= 9 && !is_zero(a)) {
    div_const<kBillion>(a);
    k -= 9;
  }
  if (k > 0 && !is_zero(a)) div_pow10_small(a, k);
}

// a /= 10^k, rounding half away from zero: only the highest removed digit
// decides, so the lower ones go in steps of nine first.
void div_pow10_round(Wide& a, int k) {
  if (k <= 0) return;
  while (k > 9 && !is_zero(a)) {
    div_const<kBillion>(a);
    k -= 9;
  }
  if (is_zero(a)) return;
  if (div_pow10_small(a, k) >= 5 * kSmallPow10[k - 1]) add_small(a, 1);
}

// a % 10, without dividing: 2^32 leaves 6 modulo 10, and so does every power of it.
int last_digit(const Wide& a) {
  std::uint64_t high = 0;
  for (int i = 1; i < kWords; ++i) high += a.w[i];
  return static_cast<int>((a.w[0] % 10 + 6 * (high % 10)) % 10);
}

// Removes trailing zeros of the fraction.
void strip_zeros(Wide& mag, int& scale) {
  while (scale > 0 && !is_zero(mag) && last_digit(mag) == 0) {
    div_const<10u>(mag);
    --scale;
  }
}

constexpr Wide max_magnitude_value() {
  Wide m = kPow10[kMaxDigits];
  m.w[0] -= 1;  // 10^30 ends in 30 zero bits, so no borrow.
  return m;
}

const Wide& max_magnitude() {
  static constexpr Wide kMax = max_magnitude_value();
  return kMax;
}

// A value under work.
struct Num {
  Wide mag;
  int scale;
  bool neg;
};

int record_scale(const SHDEC& d) { return d.scale & 0x1F; }

Wide record_magnitude(const SHDEC& d) {
  Wide m{};
  m.w[0] = d.mag[0];
  m.w[1] = d.mag[1];
  m.w[2] = d.mag[2];
  m.w[3] = d.magHigh;
  return m;
}

using u128 = unsigned __int128;

// record_pair and store_pair read and write a record as two 64-bit words.
static_assert(std::endian::native == std::endian::little,
              "a record's magnitude words, flags and scale lie in its two 64-bit words from the lowest byte up");

// The magnitude as one number.
u128 record_pair(const SHDEC& d) {
  std::uint64_t lo, hi;
  std::memcpy(&lo, &d, 8);
  std::memcpy(&hi, reinterpret_cast<const unsigned char*>(&d) + 8, 8);
  return static_cast<u128>(hi & 0xFFFFFFFFFFFFu) << 64 | lo;  // bytes 8-13 of the magnitude
}

bool record_is_zero(const SHDEC& d) { return record_pair(d) == 0; }

Num load(const SHDEC& d) {
  Num n{record_magnitude(d), record_scale(d), false};
  n.neg = (d.flags & SHDEC_NEGATIVE) && !is_zero(n.mag);
  return n;
}

// Stores a magnitude known to fit 112 bits.
void store(SHDEC* out, const Wide& mag, int scale, bool neg) {
  out->mag[0] = mag.w[0];
  out->mag[1] = mag.w[1];
  out->mag[2] = mag.w[2];
  out->magHigh = static_cast<std::uint16_t>(mag.w[3]);
  out->flags = (neg && !is_zero(mag)) ? SHDEC_NEGATIVE : 0;
  out->scale = static_cast<std::uint8_t>(scale);
}

void set_zero(SHDEC* out, int scale) { store(out, Wide{}, scale, false); }

void set_failed(SHDEC* out, std::uint8_t flags, int scale) {
  set_zero(out, scale);
  out->flags = flags & SHDEC_FAILED;
}

// A failed input makes the whole operation fail: the result is zero and
// carries the failure bits of the inputs, with the scale of the first failed
// one. Returns true when that happened.
bool pass_failure(SHDEC* out, const SHDEC& a, const SHDEC* b = nullptr) {
  const std::uint8_t fa = a.flags & SHDEC_FAILED;
  const std::uint8_t fb = b ? (b->flags & SHDEC_FAILED) : 0;
  if (!(fa | fb)) return false;
  set_failed(out, fa | fb, fa ? record_scale(a) : record_scale(*b));
  return true;
}

// Stores a working result: underflow below 10^-30, overflow above 30 integer
// digits, and otherwise at most 30 significant digits, rounding away fraction
// digits (and then the trailing zeros they leave).
void normalise(SHDEC* out, Num& v) {
  if (is_zero(v.mag)) {
    set_zero(out, v.scale < 0 ? 0 : (v.scale > kMaxDigits ? kMaxDigits : v.scale));
    return;
  }
  const int n = digits(v.mag);
  if (v.scale - n >= kMaxDigits) return set_failed(out, SHDEC_UNDERFLOW, 0);
  if (n - v.scale > kMaxDigits) return set_failed(out, SHDEC_OVERFLOW, 0);
  bool removed = false;
  if (v.scale < n && n > kMaxDigits) {
    const int c = (n - kMaxDigits < v.scale) ? n - kMaxDigits : v.scale;
    div_pow10_round(v.mag, c);
    v.scale -= c;
    removed = true;
  } else if (v.scale >= n && v.scale > kMaxDigits) {
    div_pow10_round(v.mag, v.scale - kMaxDigits);
    v.scale = kMaxDigits;
    removed = true;
  }
  if (removed) strip_zeros(v.mag, v.scale);
  if (v.scale < 0) {
    if (!mul_pow10(v.mag, -v.scale)) return set_failed(out, SHDEC_OVERFLOW, 0);
    v.scale = 0;
  }
  // A rounding carry can still reach a 31st integer digit.
  if (compare(v.mag, max_magnitude()) > 0) return set_failed(out, SHDEC_OVERFLOW, 0);
  store(out, v.mag, v.scale, v.neg);
}

// ---- Sums on four 64-bit words ----------------------------------------------
//
// Two 112-bit magnitudes brought to a common scale of at most 31 need at most
// 217 bits: sums run on four 64-bit words, with the rules of normalise.

struct Quad {
  std::uint64_t w[4];
};

constexpr Quad quad_of(const Wide& a) {
  Quad q{};
  for (int i = 0; i < kWords; ++i) q.w[i / 2] |= static_cast<std::uint64_t>(a.w[i]) << (32 * (i % 2));
  return q;
}

// 10^0 .. 10^67 (each fits 224 bits, so four words).
constexpr std::array<Quad, kPowers> make_quad_powers() {
  std::array<Quad, kPowers> p{};
  for (int i = 0; i < kPowers; ++i) p[i] = quad_of(kPow10[i]);
  return p;
}
constexpr std::array<Quad, kPowers> kQuadPow10 = make_quad_powers();

int compare(const Quad& a, const Quad& b) {
  const u128 ah = static_cast<u128>(a.w[3]) << 64 | a.w[2], bh = static_cast<u128>(b.w[3]) << 64 | b.w[2];
  if (ah != bh) return ah < bh ? -1 : 1;
  const u128 al = static_cast<u128>(a.w[1]) << 64 | a.w[0], bl = static_cast<u128>(b.w[1]) << 64 | b.w[0];
  return al < bl ? -1 : al > bl ? 1 : 0;
}

bool is_zero(const Quad& a) { return (a.w[0] | a.w[1] | a.w[2] | a.w[3]) == 0; }

Quad record_quad(const SHDEC& d) {
  return Quad{{d.mag[0] | static_cast<std::uint64_t>(d.mag[1]) << 32,
               d.mag[2] | static_cast<std::uint64_t>(d.magHigh) << 32, 0, 0}};
}

// a (at most two words) times 10^k for k in 0..31 (at most two words).
Quad mul_pow10_quad(const Quad& a, int k) {
  const Quad& p = kQuadPow10[k];
  u128 t = static_cast<u128>(a.w[0]) * p.w[0];
  Quad r{};
  r.w[0] = static_cast<std::uint64_t>(t);
  t = static_cast<u128>(a.w[0]) * p.w[1] + static_cast<std::uint64_t>(t >> 64);
  const std::uint64_t mid = static_cast<std::uint64_t>(t);
  const std::uint64_t c1 = static_cast<std::uint64_t>(t >> 64);
  t = static_cast<u128>(a.w[1]) * p.w[0] + mid;
  r.w[1] = static_cast<std::uint64_t>(t);
  const std::uint64_t c2 = static_cast<std::uint64_t>(t >> 64);
  t = static_cast<u128>(a.w[1]) * p.w[1] + c1 + c2;
  r.w[2] = static_cast<std::uint64_t>(t);
  r.w[3] = static_cast<std::uint64_t>(t >> 64);
  return r;
}

void add(Quad& a, const Quad& b) {
  std::uint64_t carry = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 t = static_cast<u128>(a.w[i]) + b.w[i] + carry;
    a.w[i] = static_cast<std::uint64_t>(t);
    carry = static_cast<std::uint64_t>(t >> 64);
  }
}

// a -= b, with a >= b.
void sub(Quad& a, const Quad& b) {
  std::uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint64_t x = a.w[i], y = b.w[i];
    a.w[i] = x - y - borrow;
    borrow = (x < y || (x == y && borrow)) ? 1 : 0;
  }
}

// a /= D for a constant D, half a word at a time, which the compiler turns
// into multiplications.
template <std::uint32_t D>
std::uint32_t div_const(Quad& a) {
  std::uint64_t rem = 0;
  for (int i = 3; i >= 0; --i) {
    if (rem == 0 && a.w[i] == 0) continue;
    const std::uint64_t high = (rem << 32) | (a.w[i] >> 32);
    const std::uint64_t qh = high / D;
    rem = high % D;
    const std::uint64_t low = (rem << 32) | (a.w[i] & 0xFFFFFFFFu);
    a.w[i] = (qh << 32) | (low / D);
    rem = low % D;
  }
  return static_cast<std::uint32_t>(rem);
}

// Division of a word pair by 10^k (k in 1..19) through a reciprocal: the
// divisor shifted up to its top bit and floor((2^128 - 1) / divisor) - 2^64.
struct Reciprocal {
  std::uint64_t divisor;
  std::uint64_t inverse;
  int shift;
};

constexpr std::array<Reciprocal, 20> make_reciprocals() {
  std::array<Reciprocal, 20> t{};
  for (int k = 1; k < 20; ++k) {
    const std::uint64_t p = kQuadPow10[k].w[0];
    const int shift = std::countl_zero(p);
    const std::uint64_t d = p << shift;
    t[k] = Reciprocal{d, static_cast<std::uint64_t>(~static_cast<u128>(0) / d), shift};
  }
  return t;
}
constexpr std::array<Reciprocal, 20> kReciprocals = make_reciprocals();

// (high:low) / d for a normalised d and high < d; the remainder in *rem.
inline std::uint64_t div_pair(std::uint64_t high, std::uint64_t low, const Reciprocal& r, std::uint64_t* rem) {
  const u128 p = static_cast<u128>(r.inverse) * high + ((static_cast<u128>(high) << 64) | low);
  std::uint64_t q = static_cast<std::uint64_t>(p >> 64) + 1;
  std::uint64_t left = low - q * r.divisor;
  if (left > static_cast<std::uint64_t>(p)) {
    --q;
    left += r.divisor;
  }
  if (left >= r.divisor) {
    ++q;
    left -= r.divisor;
  }
  *rem = left;
  return q;
}

// a /= 10^k for k in 1..19; returns the remainder.
std::uint64_t div_pow10_word(Quad& a, int k) {
  const Reciprocal& r = kReciprocals[k];
  const int s = r.shift;
  int top = 3;
  while (top > 0 && a.w[top] == 0) --top;
  // The dividend shifted as the divisor was: its highest part starts the remainder.
  std::uint64_t rem = s ? a.w[top] >> (64 - s) : 0;
  for (int i = top; i >= 0; --i) {
    const std::uint64_t low = s ? (a.w[i] << s) | (i > 0 ? a.w[i - 1] >> (64 - s) : 0) : a.w[i];
    a.w[i] = div_pair(rem, low, r, &rem);
  }
  return rem >> s;
}

constexpr int kWordDigits = 19;  // 10^19 is the largest power of ten in a word

// a /= 10^k (k >= 1), rounding half away from zero: only the highest removed
// digit decides, so the lower ones go first, nineteen at a time.
void div_pow10_round(Quad& a, int k) {
  if (k <= 0) return;
  while (k > kWordDigits && !is_zero(a)) {
    div_pow10_word(a, kWordDigits);
    k -= kWordDigits;
  }
  if (is_zero(a)) return;
  if (div_pow10_word(a, k) >= 5 * kQuadPow10[k - 1].w[0]) {
    for (int i = 0; i < 4 && ++a.w[i] == 0; ++i) {
    }
  }
}

// Whether a ends in a zero digit: it is even and 2^32 leaves 1 modulo 5, so
// the sum of its half words has its remainder modulo 5.
bool ends_in_zero(const Quad& a) {
  if (a.w[0] & 1) return false;
  std::uint64_t halves = 0;
  for (std::uint64_t w : a.w) halves += (w >> 32) + (w & 0xFFFFFFFFu);
  return halves % 5 == 0;
}

int digits(const Quad& a) {
  int top = 3;
  while (top > 0 && a.w[top] == 0) --top;
  if (a.w[top] == 0) return 0;
  const int bits = 64 * top + 64 - std::countl_zero(a.w[top]);
  // At most bits x log10(2), and at most one below it: 10^(d-1) <= a.
  int d = bits * 1233 >> 12;
  while (d < kPowers && compare(kQuadPow10[d], a) <= 0) ++d;
  return d;
}

void strip_zeros(Quad& mag, int& scale) {
  while (scale > 0 && !is_zero(mag) && ends_in_zero(mag)) {
    div_const<10u>(mag);
    --scale;
  }
}

// normalise for a sum: the scale is 0..31.
void normalise_sum(SHDEC* out, Quad& mag, int scale, bool neg) {
  if (is_zero(mag)) return set_zero(out, scale > kMaxDigits ? kMaxDigits : scale);
  const int n = digits(mag);
  if (scale - n >= kMaxDigits) return set_failed(out, SHDEC_UNDERFLOW, 0);
  if (n - scale > kMaxDigits) return set_failed(out, SHDEC_OVERFLOW, 0);
  bool removed = false;
  if (scale < n && n > kMaxDigits) {
    const int c = (n - kMaxDigits < scale) ? n - kMaxDigits : scale;
    div_pow10_round(mag, c);
    scale -= c;
    removed = true;
  } else if (scale >= n && scale > kMaxDigits) {
    div_pow10_round(mag, scale - kMaxDigits);
    scale = kMaxDigits;
    removed = true;
  }
  if (removed) strip_zeros(mag, scale);
  static constexpr Quad kMax = quad_of(max_magnitude_value());
  if (compare(mag, kMax) > 0) return set_failed(out, SHDEC_OVERFLOW, 0);
  out->mag[0] = static_cast<std::uint32_t>(mag.w[0]);
  out->mag[1] = static_cast<std::uint32_t>(mag.w[0] >> 32);
  out->mag[2] = static_cast<std::uint32_t>(mag.w[1]);
  out->magHigh = static_cast<std::uint16_t>(mag.w[1] >> 32);
  out->flags = (neg && !is_zero(mag)) ? SHDEC_NEGATIVE : 0;
  out->scale = static_cast<std::uint8_t>(scale);
}

// The cases of a sum that need no arithmetic: a failed input, and a zero
// one, which gives the other input as it stands. True when they decided.
bool sum_needs_no_arithmetic(SHDEC* out, const SHDEC& a, const SHDEC& b) {
  if (pass_failure(out, a, &b)) return true;
  if (record_is_zero(a)) {
    *out = b;
    return true;
  }
  if (record_is_zero(b)) {
    *out = a;
    return true;
  }
  return false;
}

// The sum of two non-zero, unfailed records with both magnitudes brought to
// the larger scale on four words.
void add_aligned(SHDEC* out, const SHDEC& a, const SHDEC& b) {
  Quad x = record_quad(a), y = record_quad(b);
  int sx = record_scale(a);
  const int sy = record_scale(b);
  const bool nx = (a.flags & SHDEC_NEGATIVE) != 0, ny = (b.flags & SHDEC_NEGATIVE) != 0;
  if (sx < sy) {
    x = mul_pow10_quad(x, sy - sx);
    sx = sy;
  } else if (sy < sx) {
    y = mul_pow10_quad(y, sx - sy);
  }
  if (nx == ny) {
    add(x, y);
    return normalise_sum(out, x, sx, nx);
  }
  if (compare(x, y) >= 0) {
    sub(x, y);
    return normalise_sum(out, x, sx, nx);
  }
  sub(y, x);
  normalise_sum(out, y, sx, ny);
}

// ---- Sums in two 128-bit parts ----------------------------------------------
//
// The usual sum, both scales at most 30, without aligning whole magnitudes:
// with x the operand of the smaller scale and d the difference of the scales,
// the other splits into yh * 10^d + yl (yl < 10^d), and the aligned sum is
// H * 10^d + L with H = x +- yh and L < 10^d, each in 128 bits. Only the
// digits that the 30-digit rule removes are divided out, and only H or L
// holds them. The result is the one add_aligned gives, bit for bit.

constexpr std::array<u128, 39> make_wide_powers() {
  std::array<u128, 39> p{};
  for (int i = 0; i < 39; ++i) p[i] = static_cast<u128>(kQuadPow10[i].w[1]) << 64 | kQuadPow10[i].w[0];
  return p;
}
constexpr std::array<u128, 39> kPow10Pair = make_wide_powers();  // 10^0 .. 10^38
constexpr u128 kMaxMagnitudePair = kPow10Pair[kMaxDigits] - 1;

// v / 10^k for k in 1..19; v % 10^k in *rem.
[[gnu::always_inline]] inline u128 div_pow10_word_pair(u128 v, int k, u128* rem) {
  const Reciprocal& r = kReciprocals[k];
  const int s = r.shift;
  const auto hi = static_cast<std::uint64_t>(v >> 64), lo = static_cast<std::uint64_t>(v);
  // The dividend shifted as the divisor was, in three words n2:n1:n0.
  const std::uint64_t n2 = s ? hi >> (64 - s) : 0;
  const std::uint64_t n1 = s ? (hi << s) | (lo >> (64 - s)) : hi;
  const std::uint64_t n0 = lo << s;
  std::uint64_t left;
  const std::uint64_t q1 = div_pair(n2, n1, r, &left);
  const std::uint64_t q0 = div_pair(left, n0, r, &left);
  *rem = left >> s;
  return static_cast<u128>(q1) << 64 | q0;
}

// v / 10^k for k in 0..38; v % 10^k in *rem.
inline u128 div_pow10_pair(u128 v, int k, u128* rem) {
  if (k == 0) {
    *rem = 0;
    return v;
  }
  if (k <= kWordDigits) return div_pow10_word_pair(v, k, rem);
  u128 low, high;
  const u128 q = div_pow10_word_pair(div_pow10_word_pair(v, kWordDigits, &low), k - kWordDigits, &high);
  *rem = high * kPow10Pair[kWordDigits] + low;
  return q;
}

// Decimal digits of a non-zero v.
int digits(u128 v) {
  const auto hi = static_cast<std::uint64_t>(v >> 64);
  const int bits = hi ? 128 - std::countl_zero(hi) : 64 - std::countl_zero(static_cast<std::uint64_t>(v));
  int d = bits * 1233 >> 12;
  while (d < 39 && v >= kPow10Pair[d]) ++d;
  return d;
}

// As ends_in_zero for four words.
bool ends_in_zero(u128 v) {
  if (v & 1) return false;
  const auto hi = static_cast<std::uint64_t>(v >> 64), lo = static_cast<std::uint64_t>(v);
  return ((hi >> 32) + (hi & 0xFFFFFFFFu) + (lo >> 32) + (lo & 0xFFFFFFFFu)) % 5 == 0;
}

void store_pair(SHDEC* out, u128 mag, int scale, bool neg) {
  const auto lo = static_cast<std::uint64_t>(mag);
  const std::uint64_t hi = static_cast<std::uint64_t>(mag >> 64) |
                           static_cast<std::uint64_t>(neg && mag ? SHDEC_NEGATIVE : 0) << 48 |
                           static_cast<std::uint64_t>(scale) << 56;
  std::memcpy(out, &lo, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(out) + 8, &hi, 8);
}

// The sum of two non-zero, unfailed records in two parts; false, with
// nothing written, when a scale is above 30.
bool add_in_parts(SHDEC* out, const SHDEC& a, const SHDEC& b) {
  const int sa = record_scale(a), sb = record_scale(b);
  if (sa > kMaxDigits || sb > kMaxDigits) return false;
  const SHDEC& xr = sa <= sb ? a : b;
  const SHDEC& yr = sa <= sb ? b : a;
  const int d = sa <= sb ? sb - sa : sa - sb;
  const int scale = sa <= sb ? sb : sa;
  const u128 x = record_pair(xr), y = record_pair(yr);
  const bool nx = (xr.flags & SHDEC_NEGATIVE) != 0, ny = (yr.flags & SHDEC_NEGATIVE) != 0;
  u128 yl = 0;
  const u128 yh = d ? div_pow10_pair(y, d, &yl) : y;
  u128 high, low;
  bool neg;
  if (nx == ny) {
    high = x + yh;
    low = yl;
    neg = nx;
  } else if (x > yh) {  // x * 10^d > y
    high = x - yh;
    low = 0;
    if (yl) {
      --high;
      low = kPow10Pair[d] - yl;
    }
    neg = nx;
  } else {
    high = yh - x;
    low = yl;
    neg = ny;
  }
  if (high == 0 && low == 0) {
    set_zero(out, scale);
    return true;
  }
  const int n = high ? digits(high) + d : digits(low);
  if (n - scale > kMaxDigits) {
    set_failed(out, SHDEC_OVERFLOW, 0);
    return true;
  }
  if (n <= kMaxDigits) {
    store_pair(out, high * kPow10Pair[d] + low, scale, neg);
    return true;
  }
  // Round away the c lowest digits (c <= scale, by the test above): only the
  // highest of them decides.
  const int c = n - kMaxDigits;
  u128 mag, rem;
  int cut;
  if (c <= d) {
    const u128 q = c == d ? 0 : div_pow10_pair(low, c, &rem);
    if (c == d) rem = low;
    mag = c == d ? high : high * kPow10Pair[d - c] + q;
    cut = c;
  } else {  // every digit of low goes, and the last c - d of high
    mag = div_pow10_pair(high, c - d, &rem);
    cut = c - d;
  }
  if (rem >= kPow10Pair[cut] / 2) ++mag;
  int s = scale - c;
  while (s > 0 && ends_in_zero(mag)) {
    u128 ignored;
    mag = div_pow10_pair(mag, 1, &ignored);
    --s;
  }
  if (mag > kMaxMagnitudePair) {
    set_failed(out, SHDEC_OVERFLOW, 0);
    return true;
  }
  store_pair(out, mag, s, neg);
  return true;
}

void add_records(SHDEC* out, const SHDEC& a, const SHDEC& b) {
  if (sum_needs_no_arithmetic(out, a, b)) return;
  if (!add_in_parts(out, a, b)) add_aligned(out, a, b);
}

void negated(SHDEC& d) {
  if (!record_is_zero(d)) d.flags ^= SHDEC_NEGATIVE;
}

void mult_records(SHDEC* out, const SHDEC& a, const SHDEC& b) {
  if (pass_failure(out, a, &b)) return;
  if (record_is_zero(a) || record_is_zero(b)) return set_zero(out, 2);
  const Num x = load(a), y = load(b);
  Num r{};
  mul(x.mag, y.mag, r.mag);  // 112 x 112 bits always fits 224.
  r.scale = x.scale + y.scale;
  r.neg = x.neg != y.neg;
  normalise(out, r);
}

// The zero rules shared by division and remainder; true when they decided.
bool division_by_zero_rules(SHDEC* out, const SHDEC& a, const SHDEC& b) {
  if (record_is_zero(a)) {
    if (record_is_zero(b))
      set_failed(out, SHDEC_UNDEFINED, 2);
    else
      set_zero(out, 2);
    return true;
  }
  if (record_is_zero(b)) {
    set_failed(out, SHDEC_DIVZERO, 2);
    return true;
  }
  return false;
}

void div_records(SHDEC* out, const SHDEC& a, const SHDEC& b) {
  if (pass_failure(out, a, &b)) return;
  if (division_by_zero_rules(out, a, b)) return;
  const Num x = load(a), y = load(b);
  const int da = digits(x.mag), db = digits(y.mag);
  // Scale the dividend so that the quotient has 30 or 31 significant digits.
  const int k = (da - db < kMaxDigits) ? db - da + kMaxDigits : 0;
  Wide num = x.mag;
  mul_pow10(num, k);  // at most 10^64: fits.
  Num r{};
  Wide rem;
  divmod(num, y.mag, r.mag, rem);
  add(rem, rem);
  if (compare(rem, y.mag) >= 0) add_small(r.mag, 1);
  r.scale = x.scale - y.scale + k;
  r.neg = x.neg != y.neg;
  normalise(out, r);
}

void round_record(SHDEC* out, const SHDEC& in, int target, bool round) {
  if (target < 0 || target > kMaxDigits) {
    *out = in;  // callers pass 0 to 30; anything else leaves the value alone
    return;
  }
  if (pass_failure(out, in)) {
    out->scale = static_cast<std::uint8_t>(target);
    return;
  }
  const int s = record_scale(in);
  if (s == target) {
    *out = in;
    return;
  }
  if (record_is_zero(in)) {
    *out = in;
    out->scale = static_cast<std::uint8_t>(target);
    return;
  }
  Num v = load(in);
  if (target < s) {
    if (round)
      div_pow10_round(v.mag, s - target);
    else
      div_pow10_trunc(v.mag, s - target);
  } else {
    Wide m = v.mag;
    mul_pow10(m, target - s);
    if (digits(m) > kMaxDigits) {
      *out = in;
      return;
    }
    v.mag = m;
  }
  store(out, v.mag, target, v.neg);
}

// Magnitude and sign as a double (exact for up to 53 bits; otherwise rounded).
double record_to_double(const SHDEC& d) {
  static constexpr double kPow10Double[32] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10,
                                              1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21,
                                              1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31};
  if (record_is_zero(d)) return 0.0;
  const unsigned __int128 m = (static_cast<unsigned __int128>(d.magHigh) << 96) |
                              (static_cast<unsigned __int128>(d.mag[2]) << 64) |
                              (static_cast<unsigned __int128>(d.mag[1]) << 32) | d.mag[0];
  double v = static_cast<double>(m) / kPow10Double[record_scale(d)];
  return (d.flags & SHDEC_NEGATIVE) ? -v : v;
}

void double_to_record(SHDEC* out, double x) {
  static constexpr double kPow10Double[49] = {
      1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16,
      1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31, 1e32, 1e33,
      1e34, 1e35, 1e36, 1e37, 1e38, 1e39, 1e40, 1e41, 1e42, 1e43, 1e44, 1e45, 1e46, 1e47, 1e48};
  if (std::isnan(x)) return set_failed(out, SHDEC_UNDEFINED, 2);
  if (x == 0.0) return set_zero(out, 2);
  const bool neg = x < 0;
  const double ax = std::fabs(x);
  const double d = std::log2(ax) * 0.30102999566398119523;
  if (d < -30) return set_failed(out, SHDEC_UNDERFLOW, 2);
  if (d >= 30) return set_failed(out, SHDEC_OVERFLOW, 2);
  const int k = static_cast<int>(std::ceil(d));  // -30 .. 30
  const double scaled = (k >= 19) ? ax / kPow10Double[k - 18] : ax * kPow10Double[18 - k];
  Num v{wide_of(static_cast<std::uint64_t>(scaled)), 18 - k, neg};
  if (v.scale < 0) {
    mul_pow10(v.mag, -v.scale);
    v.scale = 0;
  }
  strip_zeros(v.mag, v.scale);
  normalise(out, v);
}

// ---- Text to decimal -------------------------------------------------------

bool is_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

struct TextSource {
  const char16_t* p;
  char16_t next() { return *p ? *p++ : 0; }
};

// Characters of packed BCD: two half-bytes a byte, high half first. A 0xC
// high half is skipped; any other half-byte above 9 except 0xA ('.') and 0xD
// ('-') yields a character that no number contains.
struct BcdSource {
  const std::uint8_t* bytes;
  std::int32_t count;
  std::int32_t half = 0;  // index of the next half-byte
  char16_t next() {
    for (;;) {
      if (half >= 2 * count) return 0;
      const std::uint8_t b = bytes[half / 2];
      const bool high = (half % 2) == 0;
      const int h = high ? b >> 4 : b & 0xF;
      ++half;
      if (h <= 9) return static_cast<char16_t>(u'0' + h);
      if (h == 0xA) return u'.';
      if (h == 0xD) return u'-';
      if (h == 0xC && high) continue;
      return u'?';
    }
  }
};

// Reads a number: blanks, an optional sign and blanks, a mantissa of digits
// with at most one period (commas ignored), an optional exponent, blanks.
// Keeps the first 31 significant digits and counts the rest.
template <class Source>
SHDEC* parse_number(SHDEC* out, Source src) {
  set_zero(out, 0);
  enum { Lead, AfterSign, Mantissa, ExpStart, ExpSign, ExpDigits, Trail } st = Lead;
  bool neg = false, dot = false, anyDigit = false, expNeg = false;
  std::int64_t significant = 0, fraction = 0, exponent = 0;
  std::uint8_t kept[kMaxDigits + 1];
  constexpr std::int64_t kExponentCap = 1000000;  // far beyond any representable value

  for (;;) {
    const char16_t c = src.next();
    switch (st) {
      case Lead:
      case AfterSign:
        if (c == 0) return nullptr;
        if (is_blank(c)) continue;
        if (st == Lead && (c == u'+' || c == u'-')) {
          neg = c == u'-';
          st = AfterSign;
          continue;
        }
        st = Mantissa;
        [[fallthrough]];
      case Mantissa:
        if (c == 0) break;
        if (c == u',') continue;
        if (c == u'.') {
          if (dot) return nullptr;
          dot = true;
          continue;
        }
        if (is_digit(c)) {
          anyDigit = true;
          if (dot) ++fraction;
          if (significant > 0 || c != u'0') {
            if (significant <= kMaxDigits) kept[significant] = static_cast<std::uint8_t>(c - u'0');
            ++significant;
          }
          continue;
        }
        if (c == u'e' || c == u'E') {
          st = ExpStart;
          continue;
        }
        if (is_blank(c)) {
          st = Trail;
          continue;
        }
        return nullptr;
      case ExpStart:
        if (c == u'+' || c == u'-') {
          expNeg = c == u'-';
          st = ExpSign;
          continue;
        }
        [[fallthrough]];
      case ExpSign:
        if (!is_digit(c)) return nullptr;
        st = ExpDigits;
        [[fallthrough]];
      case ExpDigits:
        if (c == 0) break;
        if (is_digit(c)) {
          exponent = exponent * 10 + (c - u'0');
          if (exponent > kExponentCap) exponent = kExponentCap;
          continue;
        }
        if (is_blank(c)) {
          st = Trail;
          continue;
        }
        return nullptr;
      case Trail:
        if (c == 0) break;
        if (is_blank(c)) continue;
        return nullptr;
    }
    break;  // end of the text
  }
  if (!anyDigit) return nullptr;
  if (significant == 0) return out;  // zero, scale 0, no sign

  const std::int64_t e = expNeg ? -exponent : exponent;
  const std::int64_t integerDigits = significant - fraction + e;
  if (integerDigits > kMaxDigits) {
    set_failed(out, SHDEC_OVERFLOW, 0);
    return out;
  }
  if (integerDigits < -kMaxDigits) {
    set_failed(out, SHDEC_UNDERFLOW, 0);
    return out;
  }
  std::int64_t scale = fraction - e;
  int len = significant > kMaxDigits ? kMaxDigits + 1 : static_cast<int>(significant);
  bool roundUp = false;
  if (significant > kMaxDigits) {  // round to 30 digits at the 31st
    roundUp = kept[kMaxDigits] >= 5;
    len = kMaxDigits;
    scale -= significant - kMaxDigits;
  }
  auto magnitude_of = [&](int n) {
    Wide m{};
    int i = 0;
    while (i < n) {
      const int step = (n - i) < 9 ? n - i : 9;
      std::uint32_t chunk = 0;
      for (int j = 0; j < step; ++j) chunk = chunk * 10 + kept[i + j];
      mul_small(m, kSmallPow10[step]);
      add_small(m, chunk);
      i += step;
    }
    return m;
  };
  Wide mag = magnitude_of(len);
  if (roundUp) {
    add_small(mag, 1);
    if (compare(mag, kPow10[kMaxDigits]) == 0) {  // a carry into a new digit
      div_const<10u>(mag);
      scale -= 1;
    }
  }
  if (scale > kMaxDigits) {                                 // round so that the scale becomes 30
    const int drop = static_cast<int>(scale - kMaxDigits);  // never more than len
    div_pow10_round(mag, drop);
    scale = kMaxDigits;
  }
  if (scale < 0) {
    mul_pow10(mag, static_cast<int>(-scale));
    scale = 0;
  }
  if (compare(mag, max_magnitude()) > 0) {
    set_failed(out, SHDEC_OVERFLOW, 0);
    return out;
  }
  store(out, mag, static_cast<int>(scale), neg);
  return out;
}

// The usual text of a number: an optional sign, then at most 19 digits with
// at most one period among them, and nothing else. Such a text can neither
// overflow nor need rounding, and reads as parse_number reads it; false, with
// nothing written, for any other text.
bool parse_plain_number(SHDEC* out, const char16_t* text) {
  const char16_t* p = text;
  const bool neg = *p == u'-';
  if (neg || *p == u'+') ++p;
  std::uint64_t mag = 0;
  int count = 0, point = -1;
  for (;; ++p) {
    const char16_t c = *p;
    if (is_digit(c)) {
      if (++count > 19) return false;
      mag = mag * 10 + (c - u'0');
    } else if (c == u'.' && point < 0) {
      point = count;
    } else if (c == 0) {
      break;
    } else {
      return false;
    }
  }
  if (count == 0) return false;
  if (mag == 0) {
    set_zero(out, 0);  // zero, scale 0, no sign
    return true;
  }
  store(out, wide_of(mag), point < 0 ? 0 : count - point, neg);
  return true;
}

// Digits of a magnitude of at most 30 digits, most significant first;
// returns the count (0 for zero).
int magnitude_digits(const SHDEC& d, char16_t* buf) {
  Wide m = record_magnitude(d);
  char16_t rev[40];
  int n = 0;
  while (!is_zero(m)) {
    std::uint32_t chunk = div_const<kBillion>(m);
    const bool last = is_zero(m);
    for (int j = 0; j < 9 && (!last || chunk); ++j) {
      rev[n++] = static_cast<char16_t>(u'0' + chunk % 10);
      chunk /= 10;
    }
  }
  for (int i = 0; i < n; ++i) buf[i] = rev[n - 1 - i];
  return n;
}

template <class T>
T* to_integer(T* out, const SHDEC* in, std::uint64_t maxPositive, std::uint64_t maxNegative) {
  if (!out || !in) return nullptr;
  *out = 0;
  if (in->flags & SHDEC_FAILED) return nullptr;
  SHDEC v = *in;
  if (record_scale(v) > 0) round_record(&v, v, 0, true);
  const Wide m = record_magnitude(v);
  if (used_words(m) > 2) return nullptr;
  const std::uint64_t mag = (static_cast<std::uint64_t>(m.w[1]) << 32) | m.w[0];
  const bool neg = (v.flags & SHDEC_NEGATIVE) && mag != 0;
  if (neg ? mag > maxNegative : mag > maxPositive) return nullptr;
  // Two's-complement wrap gives the most negative value exactly.
  *out = static_cast<T>(neg ? ~mag + 1 : mag);
  return out;
}

}  // namespace

namespace kvdec {

void add_by_alignment(SHDEC* out, const SHDEC& a, const SHDEC& b) {
  if (!sum_needs_no_arithmetic(out, a, b)) add_aligned(out, a, b);
}

}  // namespace kvdec

extern "C" {

SHDEC* shIntToDec(SHDEC* out, std::int16_t value) { return shLongToDec(out, value); }
SHDEC* shUintToDec(SHDEC* out, std::uint16_t value) { return shUlongToDec(out, value); }
SHDEC* shByteToDec(SHDEC* out, std::uint8_t value) { return shUlongToDec(out, value); }

SHDEC* shLongToDec(SHDEC* out, std::int32_t value) {
  if (!out) return nullptr;
  const std::uint32_t mag = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  store(out, wide_of(mag), 0, value < 0);
  return out;
}

SHDEC* shUlongToDec(SHDEC* out, std::uint32_t value) {
  if (!out) return nullptr;
  store(out, wide_of(value), 0, false);
  return out;
}

SHDEC* shLonglongToDec(SHDEC* out, const std::int64_t* value) {
  if (!out || !value) return nullptr;
  const std::int64_t v = *value;
  const std::uint64_t mag = v < 0 ? 0ull - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  store(out, wide_of(mag), 0, v < 0);
  return out;
}

SHDEC* shDoubleToDec(SHDEC* out, const double* value) {
  if (!out || !value) return nullptr;
  double_to_record(out, *value);
  return out;
}

SHDEC* shFloatToDec(SHDEC* out, const float* value) {
  if (!out || !value) return nullptr;
  double_to_record(out, static_cast<double>(*value));
  return out;
}

SHDEC* shAsciiToDec(SHDEC* out, const char16_t* text) {
  if (!out || !text) return nullptr;
  if (parse_plain_number(out, text)) return out;
  return parse_number(out, TextSource{text});
}

SHDEC* shAsciiToDecRnd(SHDEC* out, const char16_t* text, std::int32_t scale) {
  if (!shAsciiToDec(out, text)) return nullptr;
  return shRoundDec(out, out, scale);
}

SHDEC* shBCDToDec(const std::uint8_t* bytes, std::int32_t count, SHDEC* out) {
  if (!out || !bytes) return nullptr;
  return parse_number(out, BcdSource{bytes, count < 0 ? 0 : count});
}

char16_t* shDecToAscii(char16_t* out, const SHDEC* in) {
  if (!out || !in) return nullptr;
  out[0] = 0;
  const int scale = record_scale(*in);
  if (scale > kMaxDigits || compare(record_magnitude(*in), max_magnitude()) > 0) return nullptr;
  char16_t digitsBuf[kMaxDigits];
  const int n = magnitude_digits(*in, digitsBuf);
  char16_t* p = out;
  if ((in->flags & SHDEC_NEGATIVE) && n > 0) *p++ = u'-';
  if (n > scale) {
    for (int i = 0; i < n - scale; ++i) *p++ = digitsBuf[i];
  } else {
    *p++ = u'0';
  }
  if (scale > 0) {
    *p++ = u'.';
    for (int i = n; i < scale; ++i) *p++ = u'0';
    for (int i = n > scale ? n - scale : 0; i < n; ++i) *p++ = digitsBuf[i];
  }
  *p = 0;
  return out;
}

std::uint8_t* shDecToBCD(std::uint8_t* out, std::int32_t* count, const SHDEC* in) {
  if (!out || !count || !in) return nullptr;
  char16_t text[SHDEC_TEXT_SIZE];
  *count = 0;
  if (!shDecToAscii(text, in)) return nullptr;
  auto half = [](char16_t c) -> std::uint8_t {
    if (c == u'.') return 0xA;
    if (c == u'-') return 0xD;
    return static_cast<std::uint8_t>(c - u'0');
  };
  const int len = static_cast<int>(std::char_traits<char16_t>::length(text));
  int i = 0, n = 0;
  if (len % 2) out[n++] = static_cast<std::uint8_t>(0xC0 | half(text[i++]));
  for (; i < len; i += 2) out[n++] = static_cast<std::uint8_t>((half(text[i]) << 4) | half(text[i + 1]));
  *count = n;
  return out;
}

double* shDecToDouble(double* out, const SHDEC* in) {
  if (!out || !in) return nullptr;
  *out = 0.0;
  if (in->flags & SHDEC_FAILED) return nullptr;
  *out = record_to_double(*in);
  return out;
}

float* shDecToFloat(float* out, const SHDEC* in) {
  if (!out || !in) return nullptr;
  double d;
  const bool ok = shDecToDouble(&d, in) != nullptr;
  *out = static_cast<float>(d);
  return ok ? out : nullptr;
}

std::int16_t* shDecToInt(std::int16_t* out, const SHDEC* in) { return to_integer(out, in, 32767, 32768); }
std::uint16_t* shDecToUint(std::uint16_t* out, const SHDEC* in) { return to_integer(out, in, 65535, 0); }
std::uint8_t* shDecToByte(std::uint8_t* out, const SHDEC* in) { return to_integer(out, in, 255, 0); }
std::int32_t* shDecToLong(std::int32_t* out, const SHDEC* in) { return to_integer(out, in, 2147483647u, 2147483648u); }
std::uint32_t* shDecToUlong(std::uint32_t* out, const SHDEC* in) { return to_integer(out, in, 4294967295u, 0); }
std::int64_t* shDecToLonglong(std::int64_t* out, const SHDEC* in) {
  return to_integer(out, in, 9223372036854775807ull, 9223372036854775808ull);
}

SHDEC* shAddDec(SHDEC* out, const SHDEC* a, const SHDEC* b) {
  if (!out || !a || !b) return nullptr;
  add_records(out, SHDEC(*a), SHDEC(*b));
  return out;
}

SHDEC* shSubDec(SHDEC* out, const SHDEC* a, const SHDEC* b) {
  if (!out || !a || !b) return nullptr;
  SHDEC nb = *b;
  negated(nb);
  add_records(out, SHDEC(*a), nb);
  return out;
}

SHDEC* shMultDec(SHDEC* out, const SHDEC* a, const SHDEC* b) {
  if (!out || !a || !b) return nullptr;
  mult_records(out, SHDEC(*a), SHDEC(*b));
  return out;
}

SHDEC* shDivDec(SHDEC* out, const SHDEC* a, const SHDEC* b) {
  if (!out || !a || !b) return nullptr;
  div_records(out, SHDEC(*a), SHDEC(*b));
  return out;
}

SHDEC* shModDec(SHDEC* out, const SHDEC* a, const SHDEC* b) {
  if (!out || !a || !b) return nullptr;
  const SHDEC x = *a, y = *b;
  if (pass_failure(out, x, &y)) return out;
  if (division_by_zero_rules(out, x, y)) return out;
  SHDEC q;
  div_records(&q, x, y);
  round_record(&q, q, 0, false);
  SHDEC product;
  mult_records(&product, q, y);
  negated(product);
  add_records(out, x, product);
  return out;
}

SHDEC* shExpDec(SHDEC* out, const SHDEC* base, const SHDEC* exponent) {
  if (!out || !base || !exponent) return nullptr;
  SHDEC b = *base, e = *exponent;
  if (pass_failure(out, b, &e)) return out;
  if ((b.flags & SHDEC_NEGATIVE) && !record_is_zero(b) && record_scale(e) > 0) {
    set_failed(out, SHDEC_UNDEFINED, 0);
    return out;
  }
  if (record_is_zero(e)) {
    store(out, wide_of(1), 0, false);
    return out;
  }
  if (record_is_zero(b)) {
    set_zero(out, 0);
    return out;
  }
  // A whole number written with a fraction counts as that whole number.
  for (SHDEC* v : {&b, &e}) {
    if (record_scale(*v) > 0) {
      SHDEC r;
      round_record(&r, *v, 0, true);
      if (shCompareDec(&r, v) == 0) *v = r;
    }
  }
  const Num bn = load(b), en = load(e);
  const bool oddExponent = en.mag.w[0] & 1;
  const bool negResult = bn.neg && oddExponent;
  auto is_one = [](const Num& n) { return n.scale == 0 && !n.neg && compare(n.mag, wide_of(1)) == 0; };
  if (is_one(bn) || is_one(en)) {
    *out = b;
    return out;
  }
  SHDEC absBase = b;
  absBase.flags &= static_cast<std::uint8_t>(~SHDEC_NEGATIVE);
  const double p = std::log10(record_to_double(absBase)) * record_to_double(e);
  if (p < -kMaxDigits) {
    set_failed(out, SHDEC_UNDERFLOW, 0);
    return out;
  }
  if (p >= kMaxDigits) {
    set_failed(out, SHDEC_OVERFLOW, 0);
    return out;
  }
  SHDEC roundedBase;
  round_record(&roundedBase, absBase, 0, true);
  const Wide roundedMag = record_magnitude(roundedBase);
  // Exponents beyond 32 bits (possible only for bases very close to 1) take
  // the floating-point road too, rather than losing their high bits.
  if (en.scale > 0 || used_words(roundedMag) > 1 || used_words(en.mag) > 1) {
    double_to_record(out, std::pow(10.0, p));
  } else {
    // Repeated squaring; after each product, fraction digits beyond 30
    // significant digits are rounded away.
    auto trim = [](Num& v) {
      const int n = digits(v.mag);
      if (n > kMaxDigits && v.scale > 0) {
        const int c = (n - kMaxDigits < v.scale) ? n - kMaxDigits : v.scale;
        div_pow10_round(v.mag, c);
        v.scale -= c;
      }
    };
    Num result{wide_of(1), 0, false};
    Num square{bn.mag, bn.scale, false};
    bool overflow = false;
    for (std::uint32_t bits = en.mag.w[0]; bits && !overflow;) {
      if (bits & 1) {
        Wide t;
        overflow = !mul(result.mag, square.mag, t);
        result.mag = t;
        result.scale += square.scale;
        trim(result);
      }
      bits >>= 1;
      if (bits && !overflow) {
        Wide t;
        overflow = !mul(square.mag, square.mag, t);
        square.mag = t;
        square.scale *= 2;
        trim(square);
      }
    }
    if (overflow) {
      set_failed(out, SHDEC_OVERFLOW, 0);
      return out;
    }
    SHDEC power;
    normalise(&power, result);
    if (en.neg && !(power.flags & SHDEC_FAILED)) {
      SHDEC one;
      shLongToDec(&one, 1);
      div_records(out, one, power);
    } else {
      *out = power;
    }
  }
  if (negResult && !record_is_zero(*out)) out->flags |= SHDEC_NEGATIVE;
  return out;
}

SHDEC* shRoundDec(SHDEC* out, const SHDEC* in, std::int32_t scale) {
  if (!out || !in) return nullptr;
  round_record(out, SHDEC(*in), scale, true);
  return out;
}

SHDEC* shTruncDec(SHDEC* out, const SHDEC* in, std::int32_t scale) {
  if (!out || !in) return nullptr;
  round_record(out, SHDEC(*in), scale, false);
  return out;
}

SHDEC* shAbsDec(SHDEC* out, const SHDEC* in) {
  if (!out || !in) return nullptr;
  *out = *in;
  out->flags &= static_cast<std::uint8_t>(~SHDEC_NEGATIVE);
  return out;
}

SHDEC* shNegateDec(SHDEC* out, const SHDEC* in) {
  if (!out || !in) return nullptr;
  *out = *in;
  negated(*out);
  return out;
}

std::int16_t shCompareDec(const SHDEC* a, const SHDEC* b) {
  if (!a || !b) return 0;
  if (a->mag[0] == b->mag[0] && a->mag[1] == b->mag[1] && a->mag[2] == b->mag[2] && a->magHigh == b->magHigh &&
      a->flags == b->flags && a->scale == b->scale)
    return 0;
  Num x = load(*a), y = load(*b);
  auto sign = [](const Num& n) { return is_zero(n.mag) ? 0 : (n.neg ? -1 : 1); };
  const int sx = sign(x), sy = sign(y);
  if (sx != sy) return sx < sy ? -1 : 1;
  if (sx == 0) return 0;
  const int ix = digits(x.mag) - x.scale, iy = digits(y.mag) - y.scale;
  int r;
  if (ix != iy) {
    r = ix < iy ? -1 : 1;
  } else {
    if (x.scale < y.scale)
      mul_pow10(x.mag, y.scale - x.scale);
    else
      mul_pow10(y.mag, x.scale - y.scale);
    r = compare(x.mag, y.mag);
  }
  return static_cast<std::int16_t>(sx < 0 ? -r : r);
}

SHDEC* shMaxDec(SHDEC* out, const SHDEC* a, const SHDEC* b) {
  if (!out || !a || !b) return nullptr;
  const SHDEC x = *a, y = *b;
  if (pass_failure(out, x, &y)) return out;
  *out = shCompareDec(&x, &y) > 0 ? x : y;
  return out;
}

SHDEC* shMinDec(SHDEC* out, const SHDEC* a, const SHDEC* b) {
  if (!out || !a || !b) return nullptr;
  const SHDEC x = *a, y = *b;
  if (pass_failure(out, x, &y)) return out;
  *out = shCompareDec(&x, &y) > 0 ? y : x;
  return out;
}

void shSetDecFractions(SHDEC* dec, std::int32_t scale) {
  if (dec && scale >= 0 && scale <= kMaxDigits) dec->scale = static_cast<std::uint8_t>(scale);
}

std::int32_t shSetDecNegative(SHDEC* dec, std::int32_t negative) {
  if (dec && !record_is_zero(*dec)) {
    if (negative)
      dec->flags |= SHDEC_NEGATIVE;
    else
      dec->flags &= static_cast<std::uint8_t>(~SHDEC_NEGATIVE);
  }
  return negative;
}

std::int32_t shDecSetOverflow(SHDEC* dec, std::int32_t overflow) {
  if (dec) {
    if (overflow)
      dec->flags |= SHDEC_OVERFLOW;
    else
      dec->flags &= static_cast<std::uint8_t>(~SHDEC_OVERFLOW);
  }
  return overflow;
}

const SHDEC* sh_MAX_DEC(void) {
  static constexpr SHDEC kMax = {{0x3FFFFFFFu, 0x4674EDEAu, 0x9F2C9CD0u}, 0xC, 0, 0};
  return &kMax;
}

char16_t* ConvertOldDecToString(char16_t* out, const std::uint8_t* old) {
  if (!out || !old) return nullptr;
  const std::int16_t scale = static_cast<std::int16_t>(old[2] | (old[3] << 8));
  if (scale < 0 || scale > 28) return nullptr;
  unsigned __int128 mag = 0;
  for (int i = 9; i >= 0; --i) mag = (mag << 8) | old[4 + i];
  char16_t rev[32];
  int n = 0;
  while (mag) {
    rev[n++] = static_cast<char16_t>(u'0' + static_cast<int>(mag % 10));
    mag /= 10;
  }
  const bool neg = (old[0] & 1) && n > 0;
  while (n < scale + 1) rev[n++] = u'0';
  char16_t* p = out;
  if (neg) *p++ = u'-';
  for (int i = n - 1; i >= 0; --i) {
    *p++ = rev[i];
    if (i == scale && scale > 0) *p++ = u'.';
  }
  *p = 0;
  return out;
}

}  // extern "C"
