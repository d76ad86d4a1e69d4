#include "base/values/value_support.h"

#include <unicode/uchar.h>

namespace kvshared::values {

std::uint64_t text_length(const char16_t* text) noexcept {
  if (!text) return 0;
  const char16_t* p = text;
  while (*p) ++p;
  return static_cast<std::uint64_t>(p - text);
}

char16_t to_upper(char16_t c) noexcept {
  UChar32 m = u_toupper(c);
  return m > 0xFFFF ? c : static_cast<char16_t>(m);
}

char16_t to_lower_unicode(char16_t c) noexcept {
  UChar32 m = u_tolower(c);
  return m > 0xFFFF ? c : static_cast<char16_t>(m);
}

int compare_text(const char16_t* a, const char16_t* b) noexcept {
  if (!a) a = u"";
  if (!b) b = u"";
  while (*a && *a == *b) ++a, ++b;
  return static_cast<int>(*a) - static_cast<int>(*b);
}

int compare_text_nocase(const char16_t* a, const char16_t* b) noexcept {
  if (!a) a = u"";
  if (!b) b = u"";
  for (;; ++a, ++b) {
    int ca = to_lower(*a), cb = to_lower(*b);
    if (ca != cb || ca == 0) return ca - cb;
  }
}

HRESULT read_string(ISH_String* s, const char16_t** text, std::uint32_t* length) noexcept {
  const char16_t* t = nullptr;
  std::uint32_t size = 0;
  HRESULT hr = s->GetText(&t);
  if (hr < 0) return hr;
  hr = s->GetSize(&size);
  if (hr < 0) return hr;
  if (!t || size == 0) {
    *text = u"";
    *length = 0;
  } else {
    *text = t;
    *length = size - 1;
  }
  return S_OK;
}

std::uint32_t text_hash(const char16_t* text, bool fold) noexcept {
  std::uint64_t len = text_length(text);
  std::uint64_t half = len / 2;
  std::uint64_t n = half > 10 ? 10 : len - half;
  std::uint32_t sum = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    char16_t c = text[half + i];
    sum += fold ? to_lower(c) : c;
  }
  return sum;
}

}  // namespace kvshared::values
