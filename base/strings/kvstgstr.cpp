// The storage-pool string library.
#include "base/strings/kvstgstr.h"
#include "platform/file/file.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

#include "base/heap/kvheap.h"
#include "base/strings/kvtext.h"
#include "platform/kernel/kernel.h"

namespace {

namespace text = kvshared::text;

std::size_t length(const char16_t* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Bytes for n characters plus a terminator, 0 when that exceeds 32 bits.
std::uint32_t text_bytes(std::size_t n) {
  // Computed in 64 bits so that the doubling cannot wrap before the check. The largest n that
  // passes is 2147483646, which gives 4294967294 bytes.
  const std::uint64_t bytes = (std::uint64_t{n} + 1) * 2;
  return bytes > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(bytes);
}

// Takes a view, so the source needs no terminator; the copy gets its own. Null comes back both
// when the size exceeds 32 bits and when the allocation fails.
char16_t* dup_in(kvstg_context* context, std::u16string_view s, kvstg_pool* pool) {
  const std::uint32_t bytes = text_bytes(s.size());
  if (!bytes) return nullptr;
  auto* copy = static_cast<char16_t*>(kvstg_alc(context, bytes, pool));
  if (!copy) return nullptr;
  std::memcpy(copy, s.data(), s.size() * 2);
  copy[s.size()] = 0;
  return copy;
}

bool is_blank(char16_t c, std::int32_t allSpaces) { return allSpaces ? text::is_any_space(c) : c == u' '; }

int digit_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  // 99 is above 36, the highest base allowed, so any other character, the terminator included,
  // ends a digit loop.
  return 99;
}

// wcstol and wcstoul with 32-bit results.
struct Parsed {
  std::uint64_t magnitude;  // saturated just above 2^32
  bool negative;
  bool overflow;
};

// Shared scanner behind the signed and unsigned parsers. It skips white space, takes one sign and
// reads digits; the callers apply the sign and the 32-bit limits. A null text, or a base other
// than 0 and 2 to 36, gives zero with *end at the start of the text.
Parsed parse_integer(const char16_t* text, char16_t** end, std::int32_t base) {
  Parsed r{0, false, false};
  const char16_t* p = text;
  if (end) *end = const_cast<char16_t*>(text);
  if (!p || base < 0 || base == 1 || base > 36) return r;
  while (*p && text::is_wspace(*p)) ++p;
  if (*p == u'+' || *p == u'-') r.negative = *p++ == u'-';
  // The prefix counts only with a hex digit behind it. "0x1F" in base 0 or 16 gives 31, while
  // "0xg" gives 0 and leaves *end at the x.
  const bool hexPrefix = p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && digit_value(p[2]) < 16;
  if (base == 0) base = hexPrefix ? 16 : (p[0] == u'0' ? 8 : 10);
  if (base == 16 && hexPrefix) p += 2;
  const char16_t* digits = p;
  for (int d; (d = digit_value(*p)) < base; ++p) {
    // After an overflow the digits are still consumed, so *end lands behind the whole number, but
    // they are no longer added. The last product stays below 2^32 * 36, far inside 64 bits.
    if (!r.overflow) {
      r.magnitude = r.magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
      if (r.magnitude > 0xFFFFFFFFull) r.overflow = true;
    }
  }
  // With no digits *end keeps its first value, the start of the text, even when spaces or a sign
  // were passed.
  if (p == digits) {
    r.negative = false;
    return r;
  }
  if (end) *end = const_cast<char16_t*>(p);
  return r;
}

locale_t c_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

std::uint32_t parse_unsigned_decimal(const char16_t* text) {
  if (!text) return 0;
  const char16_t* p = text;
  while (*p && text::is_wspace(*p)) ++p;
  std::uint64_t value = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    value = value * 10 + static_cast<std::uint64_t>(*p - u'0');
    if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<std::uint32_t>(value);
}

// Buffer, capacity and length are stored only after kvstg_realc succeeds, which keeps them
// consistent on failure. A null s counts as an empty text: it still creates a missing buffer and
// terminates it.
std::uint32_t build(kvstg_context* context, kvstg_pool* pool, char16_t** buffer, std::uint32_t* capacity,
                    std::uint32_t* length_, const char16_t* s) {
  if (!buffer || !capacity || !length_) return 0;
  const std::size_t n = s ? length(s) : 0;
  const std::uint64_t cap = *capacity;
  const std::uint64_t len = *length_;
  // The room is capacity minus length, taken as 0 when the length exceeds the capacity, since the
  // unsigned difference would wrap. Equality also grows, because the terminator needs a place:
  // with 522 places and 521 characters, one more character does not fit.
  if (n >= cap - (len < cap ? len : cap) || !*buffer) {
    const std::uint64_t quarter = n + cap / 4;
    const std::uint64_t atLeast = n + 512;
    // A capacity of 4000 and 1000 new characters add the larger of 1000 + 1000 and 1000 + 512, so
    // 6000 in all; from an empty buffer 10 characters give 522.
    const std::uint64_t grown = cap + (quarter > atLeast ? quarter : atLeast);
    if (grown * 2 > 0xFFFFFFFFull) return *length_;
    void* block = kvstg_realc(context, *buffer, static_cast<std::uint32_t>(grown * 2), pool);
    if (!block) return *length_;
    *buffer = static_cast<char16_t*>(block);
    *capacity = static_cast<std::uint32_t>(grown);
  }
  std::memcpy(*buffer + len, s ? s : u"", n * 2);
  *length_ = static_cast<std::uint32_t>(len + n);
  (*buffer)[*length_] = 0;
  return *length_;
}

constexpr char kHex[] = "0123456789ABCDEF";

// Accepts only the upper-case digits that kHex writes, so "U+03a9" is not read as a code.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" {

char16_t* kvstg_strdup(kvstg_context* context, const char16_t* s, kvstg_pool* pool) {
  return s ? dup_in(context, std::u16string_view(s, length(s)), pool) : nullptr;
}

char16_t* kvstg_unicodestrdup(kvstg_context* context, const char16_t* s, kvstg_pool* pool) {
  return kvstg_strdup(context, s, pool);
}

char16_t* kvstg_strtounicodedup(kvstg_context* context, const char16_t* s, kvstg_pool* pool) {
  return kvstg_strdup(context, s, pool);
}

char16_t* kvstg_unicodetostrdup(kvstg_context* context, const char16_t* s, kvstg_pool* pool) {
  return kvstg_strdup(context, s, pool);
}

char16_t* kvstg_strdup_malloc(const char16_t* s) {
  if (!s) return nullptr;
  const std::size_t n = length(s);
  const std::uint32_t bytes = text_bytes(n);
  if (!bytes) return nullptr;
  auto* copy = static_cast<char16_t*>(KvHeap_malloc(bytes));
  if (copy) std::memcpy(copy, s, bytes);
  return copy;
}

std::uint32_t kvstg_str_build(kvstg_context* context, kvstg_pool* pool, char16_t** buffer, std::uint32_t* capacity,
                              std::uint32_t* length_, const char16_t* s) {
  return build(context, pool, buffer, capacity, length_, s);
}

std::uint32_t kvstg_unicodestr_build(kvstg_context* context, kvstg_pool* pool, char16_t** buffer,
                                     std::uint32_t* capacity, std::uint32_t* length_, const char16_t* s) {
  return build(context, pool, buffer, capacity, length_, s);
}

std::uint32_t kvstg_str_build_huge(kvstg_context* context, kvstg_pool* pool, char16_t** buffer,
                                   std::uint32_t* capacity, std::uint32_t* length_, const char16_t* s) {
  return build(context, pool, buffer, capacity, length_, s);
}

std::uint32_t kvstg_str_build_char(kvstg_context* context, kvstg_pool* pool, char16_t** buffer,
                                   std::uint32_t* capacity, std::uint32_t* length_, char16_t character) {
  if (!buffer || !capacity || !length_) return 0;
  const std::uint64_t cap = *capacity;
  const std::uint64_t len = *length_;
  // Two places are needed, for the character and the terminator. With a capacity of 501 the buffer
  // grows at length 500, not at 499.
  if (cap <= len + 1 || !*buffer) {
    const std::uint64_t grown = cap + 501;
    if (grown * 2 > 0xFFFFFFFFull) return *length_;
    void* block = kvstg_realc(context, *buffer, static_cast<std::uint32_t>(grown * 2), pool);
    if (!block) return *length_;
    *buffer = static_cast<char16_t*>(block);
    *capacity = static_cast<std::uint32_t>(grown);
  }
  (*buffer)[len] = character;
  (*buffer)[len + 1] = 0;
  *length_ = static_cast<std::uint32_t>(len + 1);
  return *length_;
}

char16_t* kvstg_str_remove_char(char16_t* s, char16_t character) {
  if (!s || !character) return s;
  char16_t* out = s;
  // out never runs ahead of p, so text not yet read is not overwritten. "banana" without its a
  // becomes "bnn".
  for (const char16_t* p = s; *p; ++p) {
    if (*p != character) *out++ = *p;
  }
  *out = 0;
  return s;
}

char16_t* kvstg_str_trim_right(char16_t* s, std::int32_t allSpaces) {
  if (!s) return s;
  std::size_t n = length(s);
  while (n && is_blank(s[n - 1], allSpaces)) --n;
  s[n] = 0;
  return s;
}

char16_t* kvstg_str_trim_left(char16_t* s, std::int32_t allSpaces) {
  if (!s) return s;
  std::size_t skip = 0;
  while (s[skip] && is_blank(s[skip], allSpaces)) ++skip;
  // The text moves to the front and s stays the same, so the caller can still release the block
  // through it. The added 1 brings the terminator along.
  if (skip) std::memmove(s, s + skip, (length(s + skip) + 1) * 2);
  return s;
}

char16_t* kvstg_str_trim(char16_t* s, std::int32_t allSpaces) {
  return kvstg_str_trim_left(kvstg_str_trim_right(s, allSpaces), allSpaces);
}

char16_t* kvstg_str_wordcap(char16_t* s) {
  if (!s) return s;
  char16_t prev = u' ';
  for (char16_t* p = s; *p; ++p) {
    // Replaced before the start test, so that prev holds a space for the next character:
    // "foo-bar_baz" becomes "Foo Bar Baz".
    if (*p == u'-' || *p == u'_') *p = u' ';
    const bool start = p == s || prev == u' ' || prev == u'\t' || prev == u'\n' || prev == u'\r';
    *p = start ? kvstg_ansitoupper(*p) : kvstg_ansitolower(*p);
    prev = *p;
  }
  return s;
}

char16_t kvstg_ansitolower(char16_t character) { return text::to_lower(character); }

char16_t kvstg_ansitoupper(char16_t character) { return text::to_upper(character); }

std::int32_t kvstg_lchrcmp(char16_t a, char16_t b) {
  return text::compare(std::u16string_view(&a, a ? 1 : 0), std::u16string_view(&b, b ? 1 : 0));
}

std::int32_t kvstg_lchrcmpi(char16_t a, char16_t b) {
  return text::compare_nocase(std::u16string_view(&a, a ? 1 : 0), std::u16string_view(&b, b ? 1 : 0));
}

std::int32_t kvstg_strtol_imp(const char16_t* s, char16_t** end, std::int32_t base) {
  const Parsed r = parse_integer(s, end, base);
  if (r.negative) {
    // The negative side reaches one further: 2147483648 with a minus is INT32_MIN itself and no
    // error. errno is written only on overflow, so a caller must clear it beforehand to tell a
    // real INT32_MIN from a saturated one.
    if (r.overflow || r.magnitude > 0x80000000ull) {
      errno = ERANGE;
      return INT32_MIN;
    }
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(r.magnitude));
  }
  if (r.overflow || r.magnitude > 0x7FFFFFFFull) {
    errno = ERANGE;
    return INT32_MAX;
  }
  return static_cast<std::int32_t>(r.magnitude);
}

std::uint32_t kvstg_strtoul_imp(const char16_t* s, char16_t** end, std::int32_t base) {
  const Parsed r = parse_integer(s, end, base);
  if (r.overflow) {
    errno = ERANGE;
    return UINT32_MAX;
  }
  const auto v = static_cast<std::uint32_t>(r.magnitude);
  // A minus sign wraps modulo 2^32, as in the C library's strtoul: "-1" gives 4294967295 and sets
  // no error.
  return r.negative ? static_cast<std::uint32_t>(0u - v) : v;
}

double kvstg_strtod_imp(const char16_t* s, char16_t** end) {
  if (end) *end = const_cast<char16_t*>(s);
  if (!s) return 0.0;
  const char16_t* p = s;
  while (*p && text::is_wspace(*p)) ++p;
  // The characters a number can be made of, narrowed one for one.
  std::string narrow;
  // The letters admit exponents, hex floats, inf and nan; strtod_l then decides how much of this
  // it uses. As each character became one byte, its count applies to p as well: "1.5kg" uses 3,
  // and *end points at the k.
  for (const char16_t* q = p; *q < 0x80 && *q; ++q) {
    const char c = static_cast<char>(*q);
    const bool part = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
                      c == '-' || c == '.' || c == '(' || c == ')' || c == '_';
    if (!part) break;
    narrow.push_back(c);
  }
  char* stop = nullptr;
  // The C locale fixes the decimal point as a dot, whatever locale the process has set.
  const double value = strtod_l(narrow.c_str(), &stop, c_locale());
  const std::size_t used = static_cast<std::size_t>(stop - narrow.c_str());
  if (used && end) *end = const_cast<char16_t*>(p + used);
  return value;
}

double kvstg_atof_imp(const char16_t* s) { return kvstg_strtod_imp(s, nullptr); }

std::int32_t kvstg_atoi_imp(const char16_t* s) { return kvstg_strtol_imp(s, nullptr, 10); }

std::int32_t kvstg_atol_imp(const char16_t* s) { return kvstg_strtol_imp(s, nullptr, 10); }

std::uint32_t kvstg_atou_imp(const char16_t* s) { return parse_unsigned_decimal(s); }

std::uint32_t kvstg_atoul_imp(const char16_t* s) { return parse_unsigned_decimal(s); }

void* kvstg_huge_memcpy(void* destination, const void* source, std::uint32_t n) {
  if (n) std::memcpy(destination, source, n);
  return destination;
}

void* kvstg_huge_memmove(void* destination, const void* source, std::uint32_t n) {
  if (n) std::memmove(destination, source, n);
  return destination;
}

void* kvstg_huge_memset(void* block, std::int32_t byte, std::uint32_t n) {
  if (n) std::memset(block, byte, n);
  return block;
}

std::int16_t kvstg_huge_memcmp(const void* a, const void* b, std::uint32_t n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (std::uint32_t i = 0; i < n; ++i) {
    // Bytes are compared as unsigned, and a difference between -255 and 255 fits the 16-bit
    // result.
    if (x[i] != y[i]) return static_cast<std::int16_t>(x[i] - y[i]);
  }
  return 0;
}

std::uint32_t kvstg_huge_strlen(const char16_t* s) { return s ? static_cast<std::uint32_t>(length(s)) : 0; }

char16_t* kvstg_huge_strcpy(char16_t* destination, const char16_t* s) {
  if (!destination || !s) return destination;
  std::memmove(destination, s, (length(s) + 1) * 2);
  return destination;
}

char16_t* kvstg_huge_strchr(const char16_t* s, char16_t character) {
  // A search for the terminator finds nothing here, unlike strchr in the C library.
  if (!s || !character) return nullptr;
  for (; *s; ++s) {
    if (*s == character) return const_cast<char16_t*>(s);
  }
  return nullptr;
}

char16_t* kvstg_huge_strstr(const char16_t* s, const char16_t* part) {
  if (!s || !part) return nullptr;
  const std::u16string_view hay(s), needle(part);
  const std::size_t at = hay.find(needle);
  return at == std::u16string_view::npos ? nullptr : const_cast<char16_t*>(s + at);
}

char16_t* kvstg_huge_strncpy(char16_t* destination, const char16_t* source, std::uint32_t n) {
  if (!destination) return destination;
  std::uint32_t i = 0;
  if (source) {
    for (; i < n && source[i]; ++i) destination[i] = source[i];
  }
  // k runs through n inclusive: with n of 5 and "ab", places 2 to 5 become zero, which makes six
  // places written.
  for (std::uint32_t k = i; k <= n; ++k) destination[k] = 0;
  return destination;
}

char16_t* KVUNI_memchr(const char16_t* characters, char16_t character, std::uint32_t n) {
  if (!characters) return nullptr;
  // Zero characters do not end the search, so n must not exceed the number of characters that can
  // be read.
  for (std::uint32_t i = 0; i < n; ++i) {
    if (characters[i] == character) return const_cast<char16_t*>(characters + i);
  }
  return nullptr;
}

std::int32_t kvstg_remove_imp(const char16_t* path) {
  if (!path) return -1;
  // Paths are in the system's own syntax: the file layer maps drives and case.
  return kvp::file::delete_file(path) ? 0 : -1;
}

std::uint32_t kvstg_ansi_codepage(void) {
  std::string name = text::ansi_codepage();
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  static constexpr struct {
    const char* name;
    std::uint32_t number;
  } kNamed[] = {{"shift_jis", 932}, {"gbk", 936}, {"gb2312", 936}, {"big5", 950}, {"euc-kr", 949}, {"utf-8", 65001}};
  // These names must be matched whole, as their digits, where they have any, are not the Windows
  // number: "gb2312" is 936.
  for (const auto& n : kNamed)
    if (name == n.name) return n.number;
  std::size_t digits = 0;
  // The digits must follow the prefix at once. "windows-1252" gives 1252, and a bare "1251"
  // matches the empty prefix; "iso-8859-2" matches none, so digits stays 0 and the number loop
  // ends at the i with 0.
  for (const char* prefix : {"windows-", "cp", "ibm-", ""}) {
    const std::size_t length = std::strlen(prefix);
    if (name.compare(0, length, prefix) == 0 && length < name.size() && name[length] >= '0' && name[length] <= '9') {
      digits = length;
      break;
    }
  }
  std::uint32_t number = 0;
  for (std::size_t i = digits; i < name.size() && name[i] >= '0' && name[i] <= '9' && number < 100000; ++i)
    number = number * 10 + static_cast<std::uint32_t>(name[i] - '0');
  return number;
}

char* kvstg_strtoansidup(kvstg_context* context, const char16_t* s, kvstg_pool* pool) {
  if (!s) return nullptr;
  const auto ansi = text::to_ansi(std::u16string_view(s, length(s)));
  if (!ansi || ansi->size() >= 0xFFFFFFFFu) return nullptr;
  auto* out = static_cast<char*>(kvstg_alc(context, static_cast<std::uint32_t>(ansi->size() + 1), pool));
  if (!out) return nullptr;
  std::memcpy(out, ansi->c_str(), ansi->size() + 1);
  return out;
}

char16_t* kvstg_ansitostrdup(kvstg_context* context, const char* ansiText, kvstg_pool* pool) {
  if (!ansiText) return nullptr;
  const auto wide = text::from_ansi(ansiText);
  if (!wide) return nullptr;
  return dup_in(context, *wide, pool);
}

// Tries the whole text first and goes character by character only when that fails. With a null
// destination it counts: max is ignored and the full length returned. Otherwise the result is the
// number of characters written, without the terminator, which is added only when fewer than max
// were written.
std::uint32_t mbstowcs_force(char16_t* destination, const char* ansiText, std::uint32_t max, std::int32_t* failed) {
  if (failed) *failed = 0;
  if (!ansiText) return 0;
  const std::string_view source(ansiText);
  if (const auto wide = text::from_ansi(source)) {
    const std::size_t n = wide->size() < max ? wide->size() : max;
    if (destination) {
      std::memcpy(destination, wide->data(), n * 2);
      if (n < max) destination[n] = 0;
    }
    return static_cast<std::uint32_t>(destination ? n : wide->size());
  }
  if (failed) *failed = 1;
  if (destination && max) std::memset(destination, 0, std::size_t{max} * 2);
  std::uint32_t written = 0;
  std::size_t at = 0;
  while (at < source.size() && (!destination || written < max)) {
    char16_t units[2];
    std::size_t count = 0;
    const std::size_t used = text::ansi_char(source.substr(at), units, &count);
    if (!used) {
      units[0] = u'?';
      count = 1;
    }
    // A surrogate pair that would need a place beyond max is left out whole, not split.
    if (destination && written + count > max) break;
    for (std::size_t u = 0; u < count; ++u) {
      if (destination) destination[written] = units[u];
      ++written;
    }
    // A bad byte advances by one, so the loop always moves on and the next byte gets its own try.
    at += used ? used : 1;
  }
  if (destination && written < max) destination[written] = 0;
  return written;
}

kvp::BSTR kvstg_ansitobstr(const char* ansiText) {
  if (!ansiText) return nullptr;
  const auto wide = text::from_ansi(ansiText);
  if (!wide || wide->size() > 0x7FFFFFF0u / 2) return nullptr;
  return kvp::ole::sys_alloc_string_len(wide->data(), static_cast<std::uint32_t>(wide->size()));
}

kvp::BSTR kvstg_unicodetobstr(const char16_t* s) { return kvp::ole::sys_alloc_string(s); }

kvp::BSTR kvstg_strtobstr(const char16_t* s) { return kvp::ole::sys_alloc_string(s); }

char* kvstg_strtoprintable(char* destination, const char16_t* s) {
  if (!destination) return destination;
  char* out = destination;
  if (s) {
    for (const char16_t* p = s; *p; ++p) {
      // The mark itself is doubled so that the reverse conversion can tell it from a code. The
      // character 0x03A9 followed by "U+" becomes "U+03A9U+U+". The extra step here and the loop's
      // own step together pass both characters.
      if (p[0] == u'U' && p[1] == u'+') {
        std::memcpy(out, "U+U+", 4);
        out += 4;
        ++p;
      } else if (*p < 256) {
        *out++ = static_cast<char>(*p);
      } else {
        *out++ = 'U';
        *out++ = '+';
        for (int shift = 12; shift >= 0; shift -= 4) *out++ = kHex[(*p >> shift) & 0xF];
      }
    }
  }
  *out = 0;
  return destination;
}

// The result never has more characters than the input has bytes, so a destination of the input's
// length plus one is enough.
char16_t* kvstg_printabletostr(char16_t* destination, const char* printable) {
  if (!destination) return destination;
  char16_t* out = destination;
  if (printable) {
    const char* p = printable;
    while (*p) {
      if (p[0] == 'U' && p[1] == '+') {
        // p[3] is read only when p[2] is a U, so the look does not pass the terminator.
        if (p[2] == 'U' && p[3] == '+') {
          *out++ = u'U';
          *out++ = u'+';
          p += 4;
          continue;
        }
        // Four digits, checked one by one so the terminator ends the look.
        int value = 0;
        int k = 0;
        for (; k < 4; ++k) {
          const int h = hex_value(p[2 + k]);
          if (h < 0) break;
          value = value * 16 + h;
        }
        if (k == 4) {
          *out++ = static_cast<char16_t>(value);
          p += 6;
          continue;
        }
      }
      // Any other byte, and "U+" without four digits, stand for themselves.
      *out++ = static_cast<unsigned char>(*p++);
    }
  }
  *out = 0;
  return destination;
}

char* kvstg_strtoprintabledup(kvstg_context* context, const char16_t* s, kvstg_pool* pool) {
  if (!s) return nullptr;
  const std::uint64_t most = std::uint64_t{length(s)} * 6 + 1;
  if (most > 0xFFFFFFFFu) return nullptr;
  auto* out = static_cast<char*>(kvstg_alc(context, static_cast<std::uint32_t>(most), pool));
  if (!out) return nullptr;
  kvstg_strtoprintable(out, s);
  const auto used = static_cast<std::uint32_t>(std::strlen(out) + 1);
  // The block was sized for the worst case, six bytes per character. If shrinking fails, the
  // pointer to the larger block is returned instead.
  void* shrunk = kvstg_realc(context, out, used, pool);
  return static_cast<char*>(shrunk ? shrunk : out);
}

char16_t* kvstg_printabletostrdup(kvstg_context* context, const char* printable, kvstg_pool* pool) {
  if (!printable) return nullptr;
  const std::uint32_t most = text_bytes(std::strlen(printable));
  if (!most) return nullptr;
  auto* out = static_cast<char16_t*>(kvstg_alc(context, most, pool));
  if (!out) return nullptr;
  kvstg_printabletostr(out, printable);
  void* shrunk = kvstg_realc(context, out, text_bytes(length(out)), pool);
  return static_cast<char16_t*>(shrunk ? shrunk : out);
}

void* kvstg_dde_alloc(std::uint32_t size) {
  if (size >= 65536) return nullptr;
  kvp::HGLOBAL h = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE | kvp::GMEM_DDESHARE, size + sizeof(kvp::HGLOBAL));
  if (!h) return nullptr;
  auto* p = static_cast<unsigned char*>(kvp::gmem::global_lock(h));
  if (!p) {
    kvp::gmem::global_free(h);
    return nullptr;
  }
  // The handle goes in front of the usable bytes so that the pointer alone is enough to find it
  // again. The lock is left in place because a movable block may change its address once unlocked.
  std::memcpy(p, &h, sizeof h);
  return p + sizeof h;
}

kvp::HGLOBAL kvstg_dde_get_handle(void* pointer) {
  if (!pointer) return nullptr;
  kvp::HGLOBAL h;
  // Works only on pointers that kvstg_dde_alloc or kvstg_dde_lock returned, since it reads the
  // bytes in front without a check.
  std::memcpy(&h, static_cast<unsigned char*>(pointer) - sizeof h, sizeof h);
  return h;
}

std::int32_t kvstg_dde_free(void* pointer) {
  kvp::HGLOBAL h = kvstg_dde_get_handle(pointer);
  if (!h) return 0;
  kvp::gmem::global_unlock(h);
  return kvp::gmem::global_free(h) == nullptr ? 1 : 0;
}

void* kvstg_dde_lock(kvp::HGLOBAL handle) {
  auto* p = static_cast<unsigned char*>(kvp::gmem::global_lock(handle));
  // Steps over the stored handle, so the pointer is of the same kind that kvstg_dde_alloc returns.
  return p ? p + sizeof(kvp::HGLOBAL) : nullptr;
}

std::int32_t kvstg_dde_unlock(kvp::HGLOBAL handle) { return kvp::gmem::global_unlock(handle) ? 1 : 0; }

}  // extern "C"
