#include "base/settings/settings_text.h"

#include "base/strings/kvtext.h"

namespace kvshared::settings::text_format {
namespace {

int hex_value(char16_t c) noexcept {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool needs_ansi_check(std::u16string_view s) noexcept {
  for (char16_t c : s) {
    if (c > 0x7F) return true;
  }
  return false;
}

}  // namespace

bool is_white(char16_t c) noexcept {
  return c == u' ' || c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 7 || c == 8;
}

bool is_delimiter(char16_t c) noexcept {
  if (is_white(c)) return true;
  return (c >= 0x21 && c <= 0x23) || (c >= 0x25 && c <= 0x2F) || (c >= 0x3A && c <= 0x3F) || (c >= 0x5B && c <= 0x5E) ||
         c == 0x60 || (c >= 0x7B && c <= 0x7E);
}

void append_quoted(std::u16string& out, std::u16string_view text) {
  static const char16_t kHex[] = u"0123456789abcdef";
  out += u'"';
  for (char16_t c : text) {
    switch (c) {
      case u'"':
      case u'\'':
      case u'\\':
        out += u'\\';
        out += c;
        break;
      case 7:
        out += u"\\a";
        break;
      case 8:
        out += u"\\b";
        break;
      case 12:
        out += u"\\f";
        break;
      case 10:
        out += u"\\n";
        break;
      case 13:
        out += u"\\r";
        break;
      case 9:
        out += u"\\t";
        break;
      case 11:
        out += u"\\v";
        break;
      default:
        if (c < 0x20 || c > 0x7F) {
          out += u"\\u";
          out += kHex[(c >> 12) & 0xF];
          out += kHex[(c >> 8) & 0xF];
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += u'"';
}

void append_name(std::u16string& out, std::u16string_view name) {
  bool bare = !name.empty() && name != u"@begin" && name != u"@end";
  for (std::size_t i = 0; bare && i < name.size(); ++i) bare = !is_delimiter(name[i]);
  if (bare && needs_ansi_check(name)) bare = kvshared::text::to_ansi(name).has_value();
  if (bare) {
    out += name;
  } else {
    append_quoted(out, name);
  }
}

void skip_white(Cursor& c) noexcept {
  while (!c.at_end() && is_white(c.line[c.pos])) ++c.pos;
}

std::u16string read_bare(Cursor& c) {
  const std::size_t start = c.pos;
  while (!c.at_end() && !is_delimiter(c.line[c.pos])) ++c.pos;
  return std::u16string(c.line.substr(start, c.pos - start));
}

std::u16string read_quoted(Cursor& c) {
  std::u16string out;
  if (c.peek() != u'"') return out;
  ++c.pos;
  const std::u16string_view s = c.line;
  std::size_t& i = c.pos;
  while (i < s.size() && s[i] != u'"') {
    char16_t ch = s[i++];
    if (ch != u'\\') {
      out += ch;
      continue;
    }
    if (i >= s.size()) break;
    char16_t e = s[i++];
    switch (e) {
      case u'a':
        out += char16_t(7);
        break;
      case u'b':
        out += char16_t(8);
        break;
      case u'f':
        out += char16_t(12);
        break;
      case u'n':
        out += char16_t(10);
        break;
      case u'r':
        out += char16_t(13);
        break;
      case u't':
        out += char16_t(9);
        break;
      case u'v':
        out += char16_t(11);
        break;
      case u'u': {
        std::uint32_t v = 0;
        for (int k = 0; k < 4 && i < s.size() && hex_value(s[i]) >= 0; ++k) v = v * 16 + hex_value(s[i++]);
        out += static_cast<char16_t>(v);
        break;
      }
      case u'x': {
        // A run of \x escapes is one byte string in the ANSI code page.
        std::string bytes;
        for (;;) {
          std::uint32_t v = 0;
          for (int k = 0; k < 2 && i < s.size() && hex_value(s[i]) >= 0; ++k) v = v * 16 + hex_value(s[i++]);
          bytes += static_cast<char>(v);
          if (i + 1 < s.size() && s[i] == u'\\' && s[i + 1] == u'x') {
            i += 2;
            continue;
          }
          break;
        }
        out += from_ansi_line(bytes);
        break;
      }
      default:
        if (e >= u'0' && e <= u'9') {
          std::uint32_t v = e - u'0';
          for (int k = 0; k < 2 && i < s.size() && s[i] >= u'0' && s[i] <= u'7'; ++k) v = v * 8 + (s[i++] - u'0');
          out += static_cast<char16_t>(v);
        } else {
          out += e;
        }
    }
  }
  if (i < s.size()) ++i;  // the closing quotation mark
  return out;
}

std::u16string read_token(Cursor& c) { return c.peek() == u'"' ? read_quoted(c) : read_bare(c); }

std::u16string from_ansi_line(std::string_view bytes) {
  if (auto whole = kvshared::text::from_ansi(bytes)) return *whole;
  std::u16string out;
  for (std::size_t i = 0; i < bytes.size();) {
    char16_t units[2];
    std::size_t n = 0;
    const std::size_t used = kvshared::text::ansi_char(bytes.substr(i), units, &n);
    if (used == 0) {
      out += u'?';
      ++i;
      continue;
    }
    out.append(units, n);
    i += used;
  }
  return out;
}

std::string to_ansi_line(std::u16string_view text) {
  if (auto whole = kvshared::text::to_ansi(text)) return *whole;
  std::string out;
  for (char16_t c : text) {
    if (c <= 0x7F) {
      out += static_cast<char>(c);
    } else if (auto one = kvshared::text::to_ansi(std::u16string_view(&c, 1))) {
      out += *one;
    } else {
      out += '?';
    }
  }
  return out;
}

}  // namespace kvshared::settings::text_format
