#pragma once
// The launcher's command line: the process arguments joined into one UTF-16
// command line as the platform's programs receive it, and the argument text
// cut from it behind the program name. Header-only, so that the launcher
// stays a program of its own, linked against nothing of the system.
#include <cstdint>
#include <string>
#include <string_view>

namespace kvlauncher {

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
inline std::u16string from_utf8(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0xFFFD;
    std::size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c <= 0xF4) {
      const std::size_t len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      std::uint32_t v = c & (0x7F >> len);
      std::size_t k = 1;
      for (; k < len && i + k < s.size(); ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) break;
        v = (v << 6) | (d & 0x3F);
      }
      const std::uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      if (k == len && v >= least && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) {
        cp = v;
        n = len;
      } else {
        n = k;  // the bytes that began the bad sequence count as one
      }
    }
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

// One argument as the platform's argument splitter gives it back: quoted
// when it is empty or holds a blank, a tab, a line break or a quotation
// mark; inside quotes a quotation mark is escaped with a backslash, and the
// backslashes before it (or before the closing quote) are doubled.
inline std::u16string quote_argument(std::u16string_view arg) {
  if (!arg.empty() && arg.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) return std::u16string(arg);
  std::u16string out(1, u'"');
  std::size_t backslashes = 0;
  for (char16_t c : arg) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      out.append(2 * backslashes + 1, u'\\');
    } else {
      out.append(backslashes, u'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(2 * backslashes, u'\\');
  out.push_back(u'"');
  return out;
}

// The program name: quoted when it holds a blank or a tab. It cannot hold a
// quotation mark (none would survive the splitter), so any is left out.
inline std::u16string quote_program(std::u16string_view name) {
  std::u16string clean;
  for (char16_t c : name) {
    if (c != u'"') clean.push_back(c);
  }
  if (!clean.empty() && clean.find_first_of(u" \t") == std::u16string::npos) return clean;
  return u"\"" + clean + u"\"";
}

inline std::u16string join_command_line(int argc, const char* const* argv) {
  std::u16string line;
  if (argc > 0 && argv[0]) line = quote_program(from_utf8(argv[0]));
  for (int i = 1; i < argc; ++i) {
    line.push_back(u' ');
    line += quote_argument(from_utf8(argv[i] ? argv[i] : ""));
  }
  return line;
}

// The argument text behind the program name. A quoted name reaches to the
// next quotation mark, and the mark and the character after it (normally the
// blank between the arguments) are passed over; an unquoted one reaches to
// the first blank. A name whose quote is never closed leaves no argument text.
// The rest is passed as it stands.
inline std::u16string_view argument_text(std::u16string_view line) {
  if (line.empty()) return {};
  const std::u16string_view rest = line.substr(1);
  if (line[0] == u'"') {
    const std::size_t close = rest.find(u'"');
    if (close == std::u16string_view::npos) return {};
    if (rest.size() - close <= 2) return {};
    return rest.substr(close + 2);
  }
  const std::size_t blank = rest.find(u' ');
  if (blank == std::u16string_view::npos) return {};
  return rest.substr(blank + 1);
}

// The show command a program gets when its starter gave none.
constexpr std::int32_t SW_SHOWDEFAULT = 10;
// The resource id of the application's icon, and the executable kind (byte code).
constexpr std::int32_t kIconResourceId = 1000;
constexpr std::int32_t kByteCode = 0;

}  // namespace kvlauncher
