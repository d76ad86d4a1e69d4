#pragma once
// Small text helpers of the component host.
#include <string>
#include <string_view>

#include "base/strings/kvstgstr.h"

namespace kvvm::zeph {

// Equal ignoring the case of ASCII letters.
inline bool same_no_case(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

// A copy in a block of the shared library's heap (KvHeap_free releases it).
inline char16_t* heap_copy(const std::u16string& text) { return kvstg_strdup_malloc(text.c_str()); }

inline std::u16string to_u16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace kvvm::zeph
