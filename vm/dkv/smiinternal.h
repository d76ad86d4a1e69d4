#pragma once
// Helpers shared by the transport's sources: names without case, the
// library's own message texts, the filling of their conversions and the
// option-list syntax.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "vm/dkv/smi.h"

namespace kvvm::smi::detail {

bool same_name(std::u16string_view a, std::u16string_view b);
std::u16string_view view(const char16_t* text);

// A message of this library's string table (160 units at most); false when
// it has none.
bool message_text(std::uint32_t id, std::u16string& out);

// Fills the conversions of the transport's texts: %s, %c, %d %i %u %x %X with
// the flag 0, width, precision and the sizes l and h, each taking the next
// argument; the result is cut to limit units.
std::u16string fill(const std::u16string& format, const ErrorArg* first, const ErrorArg* last, std::size_t limit = 511);
inline std::u16string fill(const std::u16string& format, std::initializer_list<ErrorArg> args, std::size_t limit = 511) {
  return fill(format, args.begin(), args.end(), limit);
}

// The drivers of the virtual machine's own that speak other interfaces.
DriverConnection* winsock_connection(Connection* connection);
DriverListener* winsock_listener(Listener* listener);

inline bool name_char(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'.';
}

// Calls apply(name, value, quoted) per item of an option list; false at a
// syntax fault or when apply answers false (the items before it were
// applied). Items without a value are skipped.
template <class Apply>
bool parse_options(std::u16string_view text, Apply apply) {
  std::size_t i = 0;
  auto blanks = [&] {
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  };
  for (;;) {
    blanks();
    if (i >= text.size()) return true;
    const std::size_t nameStart = i;
    while (i < text.size() && name_char(text[i])) ++i;
    if (i == nameStart) return false;
    const std::u16string name(text.substr(nameStart, i - nameStart));
    blanks();
    if (i >= text.size() || text[i] != u'=') return false;
    ++i;
    blanks();
    std::u16string value;
    bool quoted = false;
    if (i < text.size() && (text[i] == u'"' || text[i] == u'\'')) {
      quoted = true;
      const char16_t quote = text[i++];
      const std::size_t close = text.find(quote, i);
      if (close == std::u16string_view::npos) return false;
      value = text.substr(i, close - i);
      i = close + 1;
    } else {
      const std::size_t start = i;
      while (i < text.size() && name_char(text[i])) ++i;
      if (i < text.size() && (text[i] == u'-' || text[i] == u'+') && i == start) {
        ++i;
        while (i < text.size() && name_char(text[i])) ++i;
      }
      value = text.substr(start, i - start);
    }
    if (!value.empty() && !apply(name, value, quoted)) return false;
    blanks();
    if (i >= text.size()) return true;
    if (text[i] != u',') return false;
    ++i;
  }
}

}  // namespace kvvm::smi::detail
