// Readers of culture texts.
#include "base/locale/culture.h"

#include <cstddef>
#include <cstdint>

namespace {

std::size_t length(const char16_t* s) {
  std::size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Copies at most size - 1 units of text and a terminator.
void copy_cut(char16_t* dest, int size, const char16_t* text) {
  if (dest == nullptr || size <= 0) return;
  int i = 0;
  if (text != nullptr)
    for (; i < size - 1 && text[i] != 0; ++i) dest[i] = text[i];
  dest[i] = 0;
}

bool starts_with(const char16_t* s, const char16_t* key, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (s[i] != key[i]) return false;
  return true;
}

}  // namespace

extern "C" {

int getCultureValueStr(const char16_t* culture, const char16_t* key, const char16_t* defaultText, char16_t* dest,
                       int size) {
  copy_cut(dest, size, defaultText);
  if (culture == nullptr) return KV_CULTURE_BAD;
  if (key == nullptr || key[0] == 0) return KV_CULTURE_NOT_FOUND;

  // Only a whole key counts: one that starts an entry (at the start of the
  // text or after a tab) and is followed by "=", so that "Date" is not found
  // inside "iDate".
  const std::size_t n = length(key);
  const char16_t* value = nullptr;
  bool withoutEquals = false;
  for (const char16_t* entry = culture;;) {
    if (starts_with(entry, key, n)) {
      const char16_t after = entry[n];
      if (after == u'=') {
        value = entry + n + 1;
        break;
      }
      if (after == u'\t' || after == 0) withoutEquals = true;
    }
    while (*entry != 0 && *entry != u'\t') ++entry;
    if (*entry == 0) break;
    ++entry;
  }
  if (value == nullptr) return withoutEquals ? KV_CULTURE_BAD : KV_CULTURE_NOT_FOUND;

  std::size_t len = 0;
  while (value[len] != 0 && value[len] != u'\t') ++len;
  if (dest == nullptr || size <= 0 || len + 1 > static_cast<std::size_t>(size)) return KV_CULTURE_TOO_LONG;

  // "!!" is "!" and "!t" a tab; any other "!" ends the replacing and the rest
  // is copied as it stands.
  std::size_t out = 0, i = 0;
  for (; i < len; ++i) {
    if (value[i] != u'!') {
      dest[out++] = value[i];
      continue;
    }
    const char16_t e = i + 1 < len ? value[i + 1] : 0;
    if (e == u'!' || e == u't') {
      dest[out++] = e == u't' ? u'\t' : u'!';
      ++i;
      continue;
    }
    break;
  }
  for (; i < len; ++i) dest[out++] = value[i];
  dest[out] = 0;
  return KV_CULTURE_OK;
}

int getCultureValueInt(const char16_t* culture, const char16_t* key, int defaultValue, int* out) {
  if (out != nullptr) *out = defaultValue;
  char16_t buf[10];
  if (getCultureValueStr(culture, key, u"", buf, 10) != KV_CULTURE_OK) return KV_CULTURE_NOT_FOUND;
  // Leading blanks and a sign, then digits up to the first other character.
  const char16_t* p = buf;
  while (*p == u' ' || *p == u'\t' || *p == u'\n' || *p == u'\r' || *p == u'\v' || *p == u'\f') ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  if (*p < u'0' || *p > u'9') return KV_CULTURE_BAD;
  std::int64_t v = 0;
  while (*p >= u'0' && *p <= u'9') v = v * 10 + (*p++ - u'0');
  if (out != nullptr) *out = static_cast<int>(negative ? -v : v);
  return KV_CULTURE_OK;
}

}  // extern "C"
