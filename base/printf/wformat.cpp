/*
 * Turns a UTF-16 printf format and its arguments into UTF-16 text appended to a string. vformat
 * walks the format, copies plain runs, parses each conversion into a Spec and hands the value to
 * integer, floating or pad. Arguments come from one running list shared with the helpers and the
 * hook, so each conversion must take exactly its own or the later ones read wrong values. format
 * and vformat_to wrap this loop, the latter cutting the result to fit a fixed buffer.
 */
#include "base/printf/wformat.h"

#include <cstdio>
#include <cstring>

namespace kvshared::format {

namespace {

std::u16string widen(std::string_view bytes, const Options& options) {
  if (options.narrow) return options.narrow(bytes);
  std::u16string out;
  out.reserve(bytes.size());
  // Going through unsigned char keeps byte 0xE9 as unit 0x00E9; a signed char would extend it to
  // 0xFFE9.
  for (unsigned char b : bytes) out += static_cast<char16_t>(b);
  return out;
}

// A negative max means up to the terminator. Otherwise the bound is tested before s[n] is read, so
// a text with a precision needs no terminator within that many units.
std::size_t length16(const char16_t* s, std::int32_t max) {
  std::size_t n = 0;
  while ((max < 0 || n < static_cast<std::size_t>(max)) && s[n]) ++n;
  return n;
}

std::size_t length8(const char* s, std::int32_t max) {
  std::size_t n = 0;
  while ((max < 0 || n < static_cast<std::size_t>(max)) && s[n]) ++n;
  return n;
}

// Integer conversions: digits with precision, sign or prefix, then padding.
void integer(std::u16string& out, const Spec& spec, std::uint64_t magnitude, bool negative) {
  const char16_t conv = spec.conversion;
  const unsigned base = (conv == u'x' || conv == u'X' || conv == u'p') ? 16 : conv == u'o' ? 8 : 10;
  const char* digits = (conv == u'x') ? "0123456789abcdef" : "0123456789ABCDEF";
  std::u16string body;
  std::uint64_t v = magnitude;
  while (v) {
    body.insert(body.begin(), static_cast<char16_t>(digits[v % base]));
    v /= base;
  }
  std::int32_t precision = spec.precision;
  // Zero leaves the digit loop with an empty body, so the default precision of one is what writes
  // "0". An explicit precision of 0 leaves it empty.
  if (precision < 0 && spec.precision < 0) precision = 1;
  if (spec.precision == 0 && magnitude == 0) body.clear();
  while (body.size() < static_cast<std::size_t>(precision)) body.insert(body.begin(), u'0');
  // The octal prefix is a leading digit and is added only when none is there: 8 gives "010", while
  // zero with the default precision stays "0".
  if (conv == u'o' && spec.alt && (body.empty() || body[0] != u'0')) body.insert(body.begin(), u'0');

  std::u16string prefix;
  if (conv == u'd' || conv == u'i') {
    if (negative) prefix = u"-";
    else if (spec.plus) prefix = u"+";
    else if (spec.space) prefix = u" ";
  } else if (spec.alt && magnitude != 0 && (conv == u'x' || conv == u'X')) {
    prefix = conv == u'x' ? u"0x" : u"0X";
  }
  const std::size_t len = prefix.size() + body.size();
  const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
  // Zeros go between prefix and digits: %05d of -42 has length 3, so two zeros make "-0042". A
  // left flag or an explicit precision turns this off and blanks are used instead.
  if (spec.zero && !spec.left && spec.precision < 0 && len < width) {
    body.insert(body.begin(), width - len, u'0');
    out += prefix;
    out += body;
    return;
  }
  Spec plain = spec;
  pad(out, prefix + body, plain);
}

// Takes the list by pointer so that the caller's position moves on with each argument read.
std::int64_t signed_arg(Size size, va_list* ap) {
  switch (size) {
    // A short arrives promoted to int; the cast drops the upper bits again, so 65535 reads as -1.
    case Size::h: return static_cast<std::int16_t>(va_arg(*ap, int));
    case Size::ll:
    case Size::i64: return va_arg(*ap, long long);
    case Size::ptr: return static_cast<std::int64_t>(va_arg(*ap, std::intptr_t));
    // Covers no size, l and I32: l reads 32 bits even where the platform's long is wider.
    default: return va_arg(*ap, std::int32_t);
  }
}

std::uint64_t unsigned_arg(Size size, va_list* ap) {
  switch (size) {
    case Size::h: return static_cast<std::uint16_t>(va_arg(*ap, unsigned));
    case Size::ll:
    case Size::i64: return va_arg(*ap, unsigned long long);
    case Size::ptr: return static_cast<std::uint64_t>(va_arg(*ap, std::uintptr_t));
    default: return va_arg(*ap, std::uint32_t);
  }
}

// Rebuilds the conversion as a narrow format and leaves the digits to snprintf. Width and
// precision are passed as star arguments, so the format needs at most 11 bytes with its
// terminator.
void floating(std::u16string& out, const Spec& spec, double value) {
  char fmt[32];
  char* f = fmt;
  *f++ = '%';
  if (spec.left) *f++ = '-';
  if (spec.plus) *f++ = '+';
  if (spec.space) *f++ = ' ';
  if (spec.alt) *f++ = '#';
  if (spec.zero) *f++ = '0';
  *f++ = '*';
  *f++ = '.';
  *f++ = '*';
  *f++ = static_cast<char>(spec.conversion);
  *f = 0;
  const int precision = spec.precision < 0 ? 6 : spec.precision;
  char small[128];
  int n = std::snprintf(small, sizeof small, fmt, spec.width, precision, value);
  if (n < 0) return;
  // snprintf returns the full length without the terminator, so n equal to the buffer size is
  // already cut off and needs the second, exactly sized pass.
  if (static_cast<std::size_t>(n) < sizeof small) {
    for (int i = 0; i < n; ++i) out += static_cast<char16_t>(static_cast<unsigned char>(small[i]));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), fmt, spec.width, precision, value);
  for (int i = 0; i < n; ++i) out += static_cast<char16_t>(static_cast<unsigned char>(big[i]));
}

}  // namespace

// Width counts UTF-16 units and is a minimum: longer text is appended whole.
void pad(std::u16string& out, std::u16string_view text, const Spec& spec) {
  const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
  const std::size_t fill = text.size() < width ? width - text.size() : 0;
  if (!spec.left) out.append(fill, u' ');
  out += text;
  if (spec.left) out.append(fill, u' ');
}

std::size_t vformat(std::u16string& out, const char16_t* format, va_list args, const Options& options) {
  // The caller's string may already hold text; the result counts only what this call adds.
  const std::size_t start = out.size();
  if (!format) return 0;
  va_list ap;
  // The copy leaves the caller's list unread. It is also a real local va_list: where that type is
  // an array, the parameter has decayed to a pointer and its address would have the wrong type for
  // the helpers.
  va_copy(ap, args);
  const char16_t* p = format;
  while (*p) {
    if (*p != u'%') {
      const char16_t* q = p;
      while (*q && *q != u'%') ++q;
      out.append(p, static_cast<std::size_t>(q - p));
      p = q;
      continue;
    }
    // Kept so that a conversion cut off by the end of the format can be written back from its
    // percent sign.
    const char16_t* begin = p++;
    if (*p == u'%') {
      out += u'%';
      ++p;
      continue;
    }
    Spec spec;
    for (;; ++p) {
      if (*p == u'-') spec.left = true;
      else if (*p == u'+') spec.plus = true;
      else if (*p == u' ') spec.space = true;
      else if (*p == u'#') spec.alt = true;
      else if (*p == u'0') spec.zero = true;
      else break;
    }
    if (*p == u'*') {
      spec.width = va_arg(ap, int);
      // A negative star width means left alignment: -4 becomes width 4 with the left flag.
      // INT32_MIN has no positive counterpart and becomes 0.
      if (spec.width < 0) {
        spec.left = true;
        spec.width = spec.width == INT32_MIN ? 0 : -spec.width;
      }
      ++p;
    } else {
      while (*p >= u'0' && *p <= u'9') {
        // Once the value reaches 100000 further digits are skipped but not added, so it stays at
        // or below 999999 and cannot overflow.
        if (spec.width < 100000) spec.width = spec.width * 10 + (*p - u'0');
        ++p;
      }
    }
    if (*p == u'.') {
      ++p;
      // A dot without digits means precision 0, which differs from -1, none given.
      spec.precision = 0;
      if (*p == u'*') {
        spec.precision = va_arg(ap, int);
        if (spec.precision < 0) spec.precision = -1;
        ++p;
      } else {
        while (*p >= u'0' && *p <= u'9') {
          if (spec.precision < 100000) spec.precision = spec.precision * 10 + (*p - u'0');
          ++p;
        }
      }
    }
    // Size.
    if (*p == u'h') {
      spec.size = Size::h;
      ++p;
    } else if (*p == u'l' && p[1] == u'l') {
      spec.size = Size::ll;
      p += 2;
    } else if (*p == u'l' || *p == u'w') {
      spec.size = Size::l;
      ++p;
    } else if (*p == u'I' && p[1] == u'6' && p[2] == u'4') {
      // Each test reads the next unit only after the one before matched, so the lookahead stops at
      // the terminator.
      spec.size = Size::i64;
      p += 3;
    } else if (*p == u'I' && p[1] == u'3' && p[2] == u'2') {
      spec.size = Size::i32;
      p += 3;
    } else if (*p == u'I' && options.pointer_size) {
      spec.size = Size::ptr;
      ++p;
    }
    if (!*p) {
      // A conversion cut off at the end is written as it stands.
      out.append(begin, static_cast<std::size_t>(p - begin));
      break;
    }
    spec.conversion = *p++;
    switch (spec.conversion) {
      case u'd':
      case u'i': {
        const std::int64_t v = signed_arg(spec.size, &ap);
        // Negating in unsigned arithmetic gives the lowest 64-bit value its magnitude,
        // 9223372036854775808, without signed overflow.
        const std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        integer(out, spec, m, v < 0);
        break;
      }
      case u'u':
      case u'o':
      case u'x':
      case u'X':
        integer(out, spec, unsigned_arg(spec.size, &ap), false);
        break;
      case u'p': {
        const auto v = reinterpret_cast<std::uintptr_t>(va_arg(ap, void*));
        Spec ps = spec;
        // Replaces any precision in the format, so 0xBEEF becomes "0000BEEF"; a larger width then
        // pads with blanks.
        ps.precision = options.pointer_size ? static_cast<std::int32_t>(2 * sizeof(void*)) : 8;
        ps.alt = false;
        integer(out, ps, v, false);
        break;
      }
      case u'c':
      case u'C': {
        const int v = va_arg(ap, int);
        // Capital C is 8-bit unless l is given; small c is UTF-16 unless h is given. The text
        // conversions below follow the same rule.
        const bool narrow = spec.conversion == u'C' ? spec.size != Size::l : spec.size == Size::h;
        std::u16string ch;
        if (narrow) {
          const char b = static_cast<char>(v);
          ch = widen(std::string_view(&b, 1), options);
        } else {
          ch = std::u16string(1, static_cast<char16_t>(v));
        }
        pad(out, ch, spec);
        break;
      }
      case u's':
      case u'S': {
        const bool narrow = spec.conversion == u'S' ? spec.size != Size::l : spec.size == Size::h;
        if (narrow) {
          const char* s = va_arg(ap, const char*);
          if (!s) {
            // Precision cuts the placeholder too: 3 leaves "(nu".
            pad(out, std::u16string_view(u"(null)").substr(0, spec.precision < 0 ? 6 : spec.precision), spec);
          } else {
            // Precision counts source bytes before they are widened, whereas the width in pad
            // counts the units that result.
            pad(out, widen(std::string_view(s, length8(s, spec.precision)), options), spec);
          }
        } else {
          const char16_t* s = va_arg(ap, const char16_t*);
          if (!s) s = u"(null)";
          pad(out, std::u16string_view(s, length16(s, spec.precision)), spec);
        }
        break;
      }
      case u'e': case u'E': case u'f': case u'F': case u'g': case u'G': case u'a': case u'A':
        // With floats off no double is taken here, and the conversion goes on to the hook like an
        // unknown one.
        if (options.floats) {
          floating(out, spec, va_arg(ap, double));
          break;
        }
        [[fallthrough]];
      default:
        // Handled ahead of the hook, which therefore never receives %n.
        if (spec.conversion == u'n') {
          // %n is refused: its pointer is taken and nothing is stored.
          (void)va_arg(ap, void*);
          break;
        }
        if (options.hook) {
          va_list* pap = &ap;
          // The hook advances this same list. Arguments it takes stay taken even if it returns
          // false.
          if (options.hook(options.hook_context, spec, pap, out)) break;
        }
        out += spec.conversion;
        break;
    }
  }
  va_end(ap);
  return out.size() - start;
}

std::size_t format(std::u16string& out, const char16_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const std::size_t n = vformat(out, fmt, ap);
  va_end(ap);
  return n;
}

// Formats the whole text first, then cuts it. The result is the count written, not the length
// needed as with snprintf. A null destination or zero capacity writes nothing, not even a
// terminator.
std::size_t vformat_to(char16_t* destination, std::size_t capacity, const char16_t* fmt, va_list args,
                       const Options& options) {
  if (!destination || capacity == 0) return 0;
  std::u16string out;
  vformat(out, fmt, args, options);
  const std::size_t n = out.size() < capacity ? out.size() : capacity - 1;
  std::memcpy(destination, out.data(), n * sizeof(char16_t));
  destination[n] = 0;
  return n;
}

}  // namespace kvshared::format
