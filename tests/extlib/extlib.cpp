// A library of C functions for the tests of external function calls: every
// argument type by value and by reference, texts in UTF-16 and in the code
// page, packed structure buffers, and functions that fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#define EXT extern "C" __attribute__((visibility("default")))

namespace {
template <typename T>
T at(const unsigned char* p, int offset) {
  T v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}
template <typename T>
void put(unsigned char* p, int offset, T v) {
  std::memcpy(p + offset, &v, sizeof v);
}
const char16_t kHello[] = u"hello";
}  // namespace

// By value; each answer tells what arrived.
EXT int ext_int(int v) { return v + 1; }
EXT int ext_long(int v) { return v * 2; }
EXT float ext_real(float v) { return v * 2.0f; }
EXT double ext_double(double v) { return v / 4.0; }
EXT int ext_bool(int v) { return v ? 0 : 1; }
EXT unsigned ext_ulong(unsigned v) { return v + 1u; }
EXT long long ext_longlong(long long v) { return v * 3; }
EXT int ext_byte(int v) { return (v + 1) & 0xFF; }
EXT int ext_char(int c) { return c + 1; }
EXT int ext_strlen16(const char16_t* s) {
  if (!s) return -1;
  int n = 0;
  while (s[n]) ++n;
  return n;
}
EXT const char16_t* ext_hello16() { return kHello; }
EXT const char16_t* ext_null_text() { return nullptr; }
EXT int ext_blob_first(const unsigned char* p) { return p ? p[0] : -1; }
EXT int ext_date_year(const unsigned char* p) { return p ? at<std::int16_t>(p, 4) : -1; }  // years since 1900
EXT int ext_add4(int a, int b, int c, int d) { return a + b + c + d; }

// By reference.
EXT void ext_ref_int(std::int16_t* p) { *p = static_cast<std::int16_t>(*p + 1); }
EXT void ext_ref_long(std::int32_t* p) { *p *= 2; }
EXT void ext_ref_real(float* p) { *p += 0.5f; }
EXT void ext_ref_double(double* p) { *p *= 10.0; }
EXT void ext_ref_decimal(unsigned char* record) { record[14] ^= 1; }  // the sign flag of the 16-byte record
EXT void ext_ref_longlong(long long* p) { *p = -*p; }
EXT void ext_ref_bool(std::int16_t* p) { *p = static_cast<std::int16_t>(!*p); }
EXT void ext_ref_ulong(std::uint32_t* p) { *p += 1u; }
EXT void ext_ref_byte(std::uint8_t* p) { *p = static_cast<std::uint8_t>(*p + 1); }
EXT void ext_ref_char(std::uint16_t* p) { *p = static_cast<std::uint16_t>(*p + 1); }
EXT void ext_ref_text16(char16_t* s) {
  if (s && s[0]) s[0] = u'X';
}
// Writes the terminator of the text it is handed, as a function filling a
// caller's buffer does.
EXT void ext_ref_clear16(char16_t* s) {
  if (s) s[0] = 0;
}
EXT void ext_ref_blob(unsigned char* p) {
  if (p) p[0] = 0xAB;
}

// Texts in the code page.
EXT int ext_ansi_len(const char* s) { return s ? static_cast<int>(std::strlen(s)) : -1; }
EXT int ext_ansi_char(int c) { return c; }
// Writes "a", a byte that is no character of UTF-8, then "b".
EXT void ext_ansi_put_bad(char* s) {
  s[0] = 'a';
  s[1] = static_cast<char>(0xFF);
  s[2] = 'b';
  s[3] = 0;
}
EXT void ext_ansi_upper(char* s) {
  for (; *s; ++s)
    if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 32);
}
// The configuration list of key=value items, each ended by a zero unit.
EXT int ext_list16(int, int, const char16_t*, const char16_t* list, const char16_t* tail) {
  int items = 0;
  for (const char16_t* p = list; *p; p += std::char_traits<char16_t>::length(p) + 1) ++items;
  return items * 100 + (tail && tail[1] == u';' ? 1 : 0);
}

EXT int ext_fourth_len16(int, int, const char16_t*, const char16_t* s, const char16_t*) { return ext_strlen16(s); }

// A packed structure {integer i, long l, character c, double d}: 16 bytes in
// UTF-16 (l at 2, c at 6, d at 8), 15 bytes in the code page (d at 7).
EXT int ext_struct_read(const unsigned char* p) {
  return at<std::int16_t>(p, 0) * 1000 + at<std::int32_t>(p, 2) * 10 + static_cast<int>(at<double>(p, 8)) +
         (at<std::uint16_t>(p, 6) == u'Q' ? 100000 : 0);
}
EXT int ext_struct_read_ansi(const unsigned char* p) {
  return at<std::int16_t>(p, 0) * 1000 + at<std::int32_t>(p, 2) * 10 + static_cast<int>(at<double>(p, 7)) +
         (p[6] == 'Q' ? 100000 : 0);
}
EXT void ext_struct_write(unsigned char* p) {
  put<std::int16_t>(p, 0, -7);
  put<std::int32_t>(p, 2, 123456);
  put<std::uint16_t>(p, 6, u'Z');
  put<double>(p, 8, 2.5);
}
// {integer i, real r, nested {integer x}, integer arr[2]}: 2 + 4 + 2 + 4 bytes.
EXT int ext_nested(unsigned char* p) {
  const int seen = at<std::int16_t>(p, 0) + at<std::int16_t>(p, 6) * 10 + at<std::int16_t>(p, 8) * 100 +
                   at<std::int16_t>(p, 10) * 1000;
  put<std::int16_t>(p, 6, 42);
  put<std::int16_t>(p, 10, 77);
  return seen;
}
// Structures {integer x} one after the other: their count is given.
EXT int ext_scale_x(unsigned char* p, int n) {
  if (!p) return -1;
  int sum = 0;
  for (int i = 0; i < n; ++i) {
    sum += at<std::int16_t>(p, 2 * i);
    put<std::int16_t>(p, 2 * i, static_cast<std::int16_t>(at<std::int16_t>(p, 2 * i) * 10));
  }
  return sum;
}
EXT int ext_is_null(const void* p) { return p ? 0 : 1; }

// Texts in the ANSI code page of the run that calls them: UTF-8 when its
// KV_ANSI_CODEPAGE is 65001, windows-1252 otherwise. Each checks or writes
// the bytes that code page gives the text.
namespace {
bool utf8_run() {
  const char* cp = std::getenv("KV_ANSI_CODEPAGE");
  return cp && std::strcmp(cp, "65001") == 0;
}
}  // namespace
// 1 when s is "café" in the code page, else 0.
EXT int ext_ansi_is_cafe(const char* s) {
  if (!s) return 0;
  return std::strcmp(s, utf8_run() ? "caf\xC3\xA9" : "caf\xE9") == 0 ? 1 : 0;
}
// "été" in the code page.
EXT const char* ext_ansi_ete() { return utf8_run() ? "\xC3\xA9t\xC3\xA9" : "\xE9t\xE9"; }
// Given "abc", makes it "Äbc" in place and answers 1; anything else is left
// as it is and answers 0.
EXT int ext_ansi_put_umlaut(char* s) {
  if (!s || std::strcmp(s, "abc") != 0) return 0;
  if (utf8_run()) {
    std::memcpy(s, "\xC3\x84" "bc", 5);
  } else {
    s[0] = static_cast<char>(0xC4);
  }
  return 1;
}

EXT void ext_null_write(int v) {
  volatile int* nowhere = nullptr;
  *nowhere = v;
}

EXT int ext_crash(int v) {
  volatile int* nowhere = nullptr;
  return *nowhere + v;
}
