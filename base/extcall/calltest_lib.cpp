// A small library whose functions the external-call tests call.
#include <cstdint>
#include <cstring>

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT std::int32_t kvct_ret32(std::int32_t v) { return v; }
EXPORT std::int64_t kvct_ret64(std::int64_t v) { return v; }
EXPORT float kvct_retfloat(float v) { return v; }
EXPORT double kvct_retdouble(double v) { return v; }
EXPORT std::int32_t kvct_noargs() { return 0x5A5A; }

// Integers, a pointer, a float and a double mixed: writes what it got.
struct Seen {
  std::int32_t i;
  std::int16_t s;
  float f;
  double d;
  std::int64_t big;
};
EXPORT double kvct_mixed(std::int32_t i, Seen* out, float f, std::int16_t s, double d, std::int64_t big) {
  out->i = i;
  out->s = s;
  out->f = f;
  out->d = d;
  out->big = big;
  return d + f + i;
}

// More arguments than registers of either kind.
EXPORT std::int64_t kvct_many(std::int32_t a1, double d1, std::int32_t a2, double d2, std::int32_t a3, double d3,
                              std::int32_t a4, double d4, std::int32_t a5, double d5, std::int32_t a6, double d6,
                              std::int32_t a7, double d7, std::int32_t a8, double d8, std::int32_t a9, double d9,
                              float f10) {
  const double ds = d1 + d2 + d3 + d4 + d5 + d6 + d7 + d8 + d9 + f10;
  const std::int64_t is = a1 + 10 * a2 + 100 * a3 + 1000 * a4 + 10000 * a5 + 100000 * a6 + 1000000 * a7 +
                          10000000 * a8 + std::int64_t{100000000} * a9;
  return is * 1000 + static_cast<std::int64_t>(ds);
}

// A record of 12 bytes passed by value.
struct Triple {
  std::int32_t a, b, c;
};
EXPORT std::int32_t kvct_triple(Triple t, std::int32_t k) { return t.a * 100 + t.b * 10 + t.c + k * 1000; }

// Writes the text it was given into out, up to n bytes.
EXPORT std::int32_t kvct_copy(const char16_t* text, char16_t* out, std::int32_t n) {
  std::int32_t i = 0;
  for (; text[i] && i + 1 < n; ++i) out[i] = text[i];
  out[i] = 0;
  return i;
}

// Calls back into its caller in the middle of the call.
EXPORT std::int32_t kvct_callback(std::int32_t (*back)(std::int32_t), std::int32_t v) { return back(v) * 2 + 1; }
