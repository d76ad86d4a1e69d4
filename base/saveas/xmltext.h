// Which texts an XML document can hold, for the saves that write one.
#pragma once

#include <string_view>

// XML has no form, not even a character reference, for the control
// characters other than tab, line feed and carriage return, for an unpaired
// surrogate, nor for U+FFFE and U+FFFF. A value holding one fails where it
// stands rather than make a document that no reader takes.
inline bool osXmlHoldsText(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') return false;
    if (c == 0xFFFE || c == 0xFFFF || (c >= 0xDC00 && c < 0xE000)) return false;
    if (c >= 0xD800 && c < 0xDC00) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] >= 0xE000) return false;
      ++i;
    }
  }
  return true;
}
