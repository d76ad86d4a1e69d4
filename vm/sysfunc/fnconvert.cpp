// The global conversion functions: numbers from any simple value, numbers
// from halves, dates and times, blobs and their bytes, and text encodings.
#include "vm/sysfunc/fnconvert.h"


#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/picture/picture_parse.h"
#include "base/render/realtext.h"
#include "base/strings/kvstgstr.h"
#include "base/textfile/textfile.h"
#include "base/utf8/kvutf8.h"
#include "vm/sysfunc/fnformat.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"

namespace kvvm::sysfunc {

namespace {

// Names the result type that a conversion handler passes to convert_number, which carries it down
// to return_number. The order of the names matters: kSizes in number_from_blob and kTypes in
// convert_number are indexed by the enumerator's value, so a new or moved name needs the same
// change in both tables as well as in the switches.
enum class Target { Integer, Long, Longlong, Byte, Real, Double, Dec };

// Counted in UTF-16 units without the terminator: a text of 100 units is still read, one of 101
// answers 0 however plain its digits are.
constexpr std::size_t kLongestNumberText = 100;

// A whole number from a double, truncated toward zero and held to the
// 64-bit range (NaN gives 0).
std::int64_t saturate(double v) {
  // NaN fails both range tests below and would reach the cast, whose result C++ leaves undefined.
  if (std::isnan(v)) return 0;
  // The literal has no exact double and rounds up to 2^63, the first value too large for the cast,
  // so >= stops exactly the values that do not fit.
  if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// The ASCII form of a normalised number text (it holds only ASCII once valid).
std::string ascii_of(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; *p; ++p) out += *p < 0x80 ? static_cast<char>(*p) : '?';
  return out;
}

// The leading whole number of a text (blanks, a sign, digits), held to the
// 64-bit range; an exponent or fraction is not read.
std::int64_t read_leading_integer(const std::string& text) {
  // Blanks here are the space and the control characters from tab to carriage return.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint64_t magnitude = 0;
  bool over = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Tests before multiplying, so magnitude cannot wrap. Once a digit does not fit, over decides
    // the result alone and the remaining digits are just stepped over.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      over = true;
      continue;
    }
    magnitude = magnitude * 10 + digit;
  }
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The negative range reaches one further than the positive one, hence kMax + 1. For
  // "-9223372036854775808" the magnitude is 2^63, which passes the test, and the unsigned
  // subtraction from 0 gives the bit pattern of the minimum without a signed overflow.
  if (negative) return over || magnitude > kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                                    : static_cast<std::int64_t>(0 - magnitude);
  return over || magnitude > kMax ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(magnitude);
}

// Scale 2 makes this zero read as 0.00; return_number uses it whenever no decimal is given.
SHDEC zero_dec() {
  SHDEC d{};
  d.scale = 2;
  return d;
}

// Sets the result from just one of the three values: whole for Integer, Long, Longlong and Byte,
// real for Real and Double, dec for Dec. Callers pass 0, 0.0 or nullptr for the ones their target
// does not read, and all three together mean "answer zero".
void return_number(ob_this* s, Target target, std::int64_t whole, double real, const SHDEC* dec) {
  switch (target) {
    case Target::Integer: return_int(s, static_cast<std::int32_t>(whole)); break;
    // Keeps the low 32 bits instead of holding to the range: a whole of 4294967297 answers 1.
    case Target::Long: return_long(s, static_cast<std::int32_t>(static_cast<std::uint32_t>(whole))); break;
    case Target::Longlong: return_longlong(s, whole); break;
    // Keeps the low 8 bits, so 300 answers 44.
    case Target::Byte: return_byte(s, static_cast<std::uint8_t>(whole)); break;
    case Target::Real: return_real(s, static_cast<float>(real)); break;
    case Target::Double: return_double(s, real); break;
    case Target::Dec: {
      const SHDEC zero = zero_dec();
      return_dec(s, dec ? dec : &zero);
      break;
    }
  }
}

// Validates, normalises, then picks one of three readers by target, since a double cannot carry
// all the digits of a Longlong or a Dec. A text that is too long or not a number gives zero of the
// target type, not null.
void number_from_text(ob_this* s, Target target, const char16_t* text) {
  const std::size_t len = std::char_traits<char16_t>::length(text);
  if (len > kLongestNumberText || !shIsValidReal(text)) {
    return_number(s, target, 0, 0.0, nullptr);
    return;
  }
  // Room for as many units as the source has plus the terminator, so this relies on normalising
  // never lengthening a text.
  std::u16string normal(len + 1, u'\0');
  shNormalizeReal(normal.data(), text);
  if (target == Target::Dec) {
    // A text the decimal reader rejects, or one beyond its digits, gives 0.00.
    SHDEC d{};
    const bool read = shAsciiToDec(&d, normal.c_str()) && !(d.flags & SHDEC_FAILED);
    return_number(s, target, 0, 0.0, read ? &d : nullptr);
    return;
  }
  const std::string ascii = ascii_of(normal.c_str());
  // Read digit by digit because a double has 53 bits of precision: 9007199254740993 would come
  // back as 9007199254740992.
  if (target == Target::Longlong) {
    return_number(s, target, read_leading_integer(ascii), 0.0, nullptr);
    return;
  }
  const double v = kvstg_strtod_imp(normal.c_str(), nullptr);
  // Passes both forms and lets the target choose: "-3.7" gives -3 for a Long and -3.7 for a
  // Double.
  return_number(s, target, saturate(v), v, nullptr);
}

// Copies the bytes out instead of casting the pointer, as a blob's bytes need not be aligned for
// T. The value is taken in the machine's own byte order.
template <typename T>
T raw(const std::uint8_t* bytes) {
  T v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

// Reads the number from the front of the blob as it lies in memory, with no parsing; bytes after
// the needed ones are ignored. A Long made from a blob of 6 bytes uses the first 4, and one of 3
// bytes gives 0.
void number_from_blob(ob_this* s, Target target, const void* blob) {
  const std::uint32_t size = ot_blob_size(blob);
  const std::uint8_t* b = ot_blob_bytes(blob);
  // Bytes needed for each target, in the order of Target: the 1 belongs to Byte and the 16 to Dec.
  static constexpr std::uint32_t kSizes[] = {2, 4, 8, 1, 4, 8, 16};
  if (size < kSizes[static_cast<int>(target)]) {
    return_number(s, target, 0, 0.0, nullptr);
    return;
  }
  switch (target) {
    case Target::Integer: return_number(s, target, raw<std::int16_t>(b), 0.0, nullptr); break;
    case Target::Long: return_number(s, target, raw<std::int32_t>(b), 0.0, nullptr); break;
    case Target::Longlong: return_number(s, target, raw<std::int64_t>(b), 0.0, nullptr); break;
    case Target::Byte: return_number(s, target, b[0], 0.0, nullptr); break;
    case Target::Real: return_number(s, target, 0, raw<float>(b), nullptr); break;
    case Target::Double: return_number(s, target, 0, raw<double>(b), nullptr); break;
    case Target::Dec: {
      const SHDEC d = raw<SHDEC>(b);
      return_number(s, target, 0, 0.0, &d);
      break;
    }
  }
}

void number_from_number(ob_this* s, Target target, const OT_DATA_NODE* v) {
  switch (target) {
    case Target::Integer: return_int(s, ot_get_int_value(s, v)); break;
    case Target::Long: return_long(s, ot_get_long_value(s, v)); break;
    case Target::Longlong: return_longlong(s, ot_get_longlong_value(s, v)); break;
    case Target::Byte: return_byte(s, ot_get_byte_value(s, v)); break;
    case Target::Real: return_real(s, ot_get_float_value(s, v)); break;
    case Target::Double: return_double(s, ot_get_double_value(s, v)); break;
    case Target::Dec: {
      // This block belongs to the caller. It is freed only after return_number has used it, and a
      // null pointer turns into 0.00 there.
      SHDEC* d = ot_get_dec_value(s, v);
      return_number(s, target, 0, 0.0, d);
      if (d) kvvm::ot::free_block(s, d);
      break;
    }
  }
}

// Shared body of the seven number handlers: takes one argument and chooses the reader by its type.
// A null argument gives a null of the target type, while a value that cannot be converted gives
// zero. Both cases answer 1, like a successful conversion.
std::int32_t convert_number(ob_this* s, Target target) {
  static constexpr std::uint16_t kTypes[] = {OT_INTEGER, OT_LONG, OT_LONGLONG, OT_BYTE, OT_REAL, OT_DOUBLE, OT_DECIMAL};
  bool null = false;
  OT_DATA_NODE* v = any_arg(s, &null);
  if (null) {
    return_null(s, kTypes[static_cast<int>(target)]);
    return 1;
  }
  // Has to come before the type tests: an array's node carries the type of its items, so an array
  // of long would otherwise be read as a number.
  if (ot_is_array(v)) {
    return_number(s, target, 0, 0.0, nullptr);
  } else if (is_number_type(v->type)) {
    number_from_number(s, target, v);
  } else if (v->type == OT_STRING) {
    number_from_text(s, target, text_of(s, v));
  } else if (v->type == OT_BLOB) {
    number_from_blob(s, target, blob_of(s, v));
  } else {
    // No reader takes this value, so it is released here before the zero is returned.
    ot_free_val_ptr(s, v);
    return_number(s, target, 0, 0.0, nullptr);
  }
  return 1;
}

// ---- Dates and times ----

SHTime default_date() {
  SHTime t{};
  t.day = 1;
  return t;
}

bool is_time_type(std::uint16_t type) { return type == OT_DATE || type == OT_TIME || type == OT_DATETIME; }

// Tries the plain reader first and the picture-based one only if that fails and withPictures is
// set; strictness matters to the second reader alone. On failure *out is left untouched, so a
// caller can keep its default.
bool parse(SHTime* out, const char16_t* text, int kind, int strictness, bool withPictures) {
  SHTime t{};
  if (shdtParse(&t, text, kind) == SHDT_OK) {
    *out = t;
    return true;
  }
  if (withPictures && shdtParseStringEx(&t, text, kind, strictness) == SHDT_OK) {
    *out = t;
    return true;
  }
  return false;
}

// Keeps the date and sets the time to midnight. SHTime's offsets are undone for shdtBuildTime:
// year 124, month 1, day 29 is passed as 2024, 2, 29. A value marked as having no date becomes 1
// January 1900.
SHTime date_part(const SHTime& v) {
  if (v.year == SHTIME_NO_DATE) return default_date();
  SHTime t{};
  shdtBuildTime(&t, v.year + 1900, v.month + 1, v.day, 0, 0, 0, 0);
  return t;
}

// Keeps the time and drops the date, passing the same 1900, 1, 0 that fnTime passes for its parts.
// A field out of range gives an all-zero SHTime.
SHTime time_part(const SHTime& v) {
  SHTime t{};
  if (v.hour > 23 || v.minute > 59 || v.second > 59 || v.microseconds < 0 || v.microseconds > 999999) return t;
  shdtBuildTime(&t, 1900, 1, 0, v.hour, v.minute, v.second, v.microseconds);
  return t;
}

// The value of the next argument of a blob-editing function: the blob
// record a by-reference argument names.
using BlobPlace = Variable;
// Takes the next argument off the list, so a handler has to call it at that argument's turn,
// before it reads the ones that follow.
BlobPlace blob_place(ob_this* s) { return variable_arg(s); }

// Stores a new blob into the place (the place gives up its old one).
void store_blob(ob_this* s, const BlobPlace& p, void* blob) {
  if (ot_is_refpkt(p.arg)) {
    ot_assign_ref_blob(s, ot_ptr<void>(p.arg), blob, 0);
  } else {
    ot_assign_lvalue_blob(s, p.record, blob, 0);
  }
}

// The binary form of a value for BlobEdit; false for a type without one.
bool binary_form(ob_this* s, const OT_DATA_NODE* v, std::int32_t encoding, std::string* out) {
  // Takes the first n bytes of the value in memory, which are its low bytes on a little-endian
  // machine: an Integer 258 gives 02 01.
  auto word = [&](std::size_t n) {
    const std::uint64_t w = v->value;
    out->assign(reinterpret_cast<const char*>(&w), n);
  };
  // For types whose value lies behind a pointer; a missing pointer makes the whole conversion
  // fail.
  auto data = [&](std::size_t n) {
    const void* p = ot_get_valptr(s, v);
    if (!p) return false;
    out->assign(static_cast<const char*>(p), n);
    return true;
  };
  switch (v->type) {
    case OT_INTEGER:
    case OT_UINT: word(2); return true;
    case OT_LONG:
    case OT_ULONG:
    case OT_REAL: word(4); return true;
    case OT_BOOLEAN: {
      // Only the low 16 bits count, and the result is a 4-byte 0 or 1, wider than the boolean
      // itself.
      const std::int32_t b = (v->value & 0xFFFF) ? 1 : 0;
      out->assign(reinterpret_cast<const char*>(&b), 4);
      return true;
    }
    case OT_BYTE: word(1); return true;
    case OT_DOUBLE:
    case OT_LONGLONG: return data(8);
    case OT_DECIMAL: return data(16);
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: return data(12);
    case OT_BLOB: {
      const void* b = blob_of(s, v);
      out->assign(reinterpret_cast<const char*>(ot_blob_bytes(b)), ot_blob_size(b));
      return true;
    }
    case OT_STRING: {
      // The block made here is only a way to get the bytes: it is copied into out and freed at
      // once. A text that cannot be converted gives no block and so returns false.
      void* b = ot_string_to_binary(s, text_of(s, v), encoding, 1);
      if (!b) return false;
      out->assign(reinterpret_cast<const char*>(ot_blob_bytes(b)), ot_blob_size(b));
      kvvm::ot::free_block(s, b);
      return true;
    }
    default: return false;
  }
}

// The encoding passed in is the default, and a second argument replaces it when argc says there is
// one. A null text, a null encoding or a failed conversion all give a null blob.
std::int32_t text_to_blob(ob_this* s, std::uint32_t argc, std::int32_t encoding) {
  bool n1 = false, n2 = false;
  const char16_t* text = string_arg(s, &n1);
  if (argc >= 2) encoding = int_arg(s, &n2);
  if (n1 || n2) {
    return_null(s, OT_BLOB);
    return 1;
  }
  void* blob = ot_string_to_binary(s, text, encoding, 0);
  if (!blob) {
    return_null(s, OT_BLOB);
    return 1;
  }
  // The new blob goes into the result as it is, without a copy, so it is not freed here.
  const OT_DATA_NODE r{ot_word(blob), 0x0D00, OT_BLOB};
  ot_set_return_val(s, &r);
  return 1;
}

// Decodes the blob through blob_text; a null blob gives a null string, an encoding blob_text does
// not know an empty one.
std::int32_t blob_to_text(ob_this* s, std::int32_t encoding) {
  bool null = false;
  const void* blob = blob_arg(s, &null);
  if (null) {
    return_null(s, OT_STRING);
    return 1;
  }
  const std::u16string text = blob_text(blob, encoding);
  return_text(s, std::u16string_view(text.c_str()));  // up to the first zero character
  return 1;
}

}  // namespace

std::u16string blob_text(const void* blob, std::int32_t encoding) {
  std::size_t n = ot_blob_size(blob);
  const std::uint8_t* b = ot_blob_bytes(blob);
  switch (encoding) {
    case kEncodingAnsi: {
      if (n == 0) return {};
      // The converter takes a signed 32-bit count, so a larger blob is cut to fit it.
      const std::int32_t count = n > 0x7FFFFFF0u ? 0x7FFFFFF0 : static_cast<std::int32_t>(n);
      std::u16string out(static_cast<std::size_t>(count), u'\0');
      const std::int32_t made = kvstg_ansitostr_with_zero(out.data(), reinterpret_cast<const char*>(b), count);
      // The converter's answer sets the final length; zero or a negative answer leaves an empty
      // text.
      out.resize(made > 0 ? static_cast<std::size_t>(made) : 0);
      return out;
    }
    case kEncodingUtf16le:
    case kEncodingUtf16be: {
      const bool big = encoding == kEncodingUtf16be;
      // Skips a byte order mark only if it matches the encoding asked for: FF FE for
      // little-endian, FE FF for big-endian. The size test comes first so that a short blob is not
      // read past its end.
      if (n >= 2 && b[0] == (big ? 0xFE : 0xFF) && b[1] == (big ? 0xFF : 0xFE)) {
        b += 2;
        n -= 2;
      }
      std::u16string out;
      out.reserve(n / 2);
      // The bound i + 1 < n drops an odd last byte. The bytes 41 00 give "A" in little-endian and
      // 00 41 do in big-endian; a zero unit ends the text.
      for (std::size_t i = 0; i + 1 < n; i += 2) {
        const auto unit = static_cast<char16_t>(big ? (b[i] << 8) | b[i + 1] : b[i] | (b[i + 1] << 8));
        if (!unit) break;
        out += unit;
      }
      return out;
    }
    case kEncodingUtf8: {
      if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        b += 3;
        n -= 3;
      }
      const std::string bytes(reinterpret_cast<const char*>(b), n);  // terminated at its first zero byte
      // Two passes: the first, with no output, gives the length, the second fills the buffer. The
      // extra unit is room for the terminator and is cut off again afterwards.
      std::u16string out(static_cast<std::size_t>(kvstg_UTF8toUCS2(nullptr, bytes.c_str(), 0)) + 1, u'\0');
      kvstg_UTF8toUCS2(out.data(), bytes.c_str(), 0);
      out.resize(out.size() - 1);
      return out;
    }
    default: return {};
  }
}

// Tries the blob as UTF-16LE text first and takes it as a raw SHTime record only if that does not
// parse. The size test comes before both, so a short text such as "9:30", 8 bytes long, is judged
// by its size alone and gives no value if the record is larger.
std::optional<SHTime> time_from_blob(const void* blob) {
  if (ot_blob_size(blob) < sizeof(SHTime)) return std::nullopt;
  SHTime t{};
  const std::u16string text = blob_text(blob, kEncodingUtf16le);
  if (parse(&t, text.c_str(), SHDT_KIND_DATETIME, 1, true)) return t;
  std::memcpy(&t, ot_blob_bytes(blob), sizeof t);
  return t;
}

// Copies the record out of the argument; without a value pointer the result is an all-zero SHTime.
SHTime time_of(ob_this* s, const OT_DATA_NODE* r) {
  SHTime t{};
  const void* p = ot_get_valptr(s, r);
  if (p) std::memcpy(&t, p, sizeof t);
  return t;
}

}  // namespace kvvm::sysfunc

using namespace kvvm::sysfunc;

extern "C" {

std::int32_t fnInteger(ob_this* s, std::uint32_t) { return convert_number(s, Target::Integer); }
std::int32_t fnLong(ob_this* s, std::uint32_t) { return convert_number(s, Target::Long); }
std::int32_t fnLonglong(ob_this* s, std::uint32_t) { return convert_number(s, Target::Longlong); }
std::int32_t fnByte(ob_this* s, std::uint32_t) { return convert_number(s, Target::Byte); }
std::int32_t fnReal(ob_this* s, std::uint32_t) { return convert_number(s, Target::Real); }
std::int32_t fnDouble(ob_this* s, std::uint32_t) { return convert_number(s, Target::Double); }
std::int32_t fnDec(ob_this* s, std::uint32_t) { return convert_number(s, Target::Dec); }

// Builds a Long from a low and a high half, in that argument order: (1, 2) gives 131073.
std::int32_t fnLong2(ob_this* s, std::uint32_t) {
  bool n1 = false, n2 = false;
  const std::int32_t low = int_arg(s, &n1);
  const std::int32_t high = int_arg(s, &n2);
  if (n1 || n2) {
    return_null(s, OT_LONG);
    return 1;
  }
  // The mask stops the sign of a negative low half from spreading into the high one: (-1, 0) gives
  // 65535. The multiplication is unsigned so that a high half of 32768 or more wraps without a
  // signed overflow.
  return_long(s, static_cast<std::int32_t>((static_cast<std::uint32_t>(low) & 0xFFFF) +
                                           static_cast<std::uint32_t>(high) * 65536u));
  return 1;
}

// Takes the low half first, like fnLong2: (5, 1) gives 4294967301. The high half is widened before
// the shift, since shifting a 32-bit value by 32 is undefined.
std::int32_t fnLonglong2(ob_this* s, std::uint32_t) {
  bool n1 = false, n2 = false;
  const std::uint32_t low = ulong_arg(s, &n1);
  const std::uint32_t high = ulong_arg(s, &n2);
  if (n1 || n2) {
    return_null(s, OT_LONGLONG);
    return 1;
  }
  return_longlong(s, static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low));
  return 1;
}

// Date(value) or Date(year, month, day).
std::int32_t fnDate(ob_this* s, std::uint32_t argc) {
  SHTime result = default_date();
  if (argc >= 3) {
    bool n1 = false, n2 = false, n3 = false;
    const std::int32_t year = int_arg(s, &n1);
    const std::int32_t month = int_arg(s, &n2);
    const std::int32_t day = int_arg(s, &n3);
    // Only a null year makes the result null; a null month or day leaves 1 January 1900.
    if (n1) {
      return_null(s, OT_DATE);
      return 1;
    }
    if (!n2 && !n3) {
      char ascii[48];
      // Goes through text so that shdtParse judges whether the date exists; one it rejects leaves
      // the default. The parts 2024, 3, 5 become "2024/ 3/ 5". Three 32-bit numbers of at most 11
      // characters, two slashes and the terminator take 36 of the 48 bytes.
      std::snprintf(ascii, sizeof ascii, "%04d/%2d/%2d", year, month, day);
      const std::u16string text(ascii, ascii + std::strlen(ascii));
      SHTime t{};
      if (shdtParse(&t, text.c_str(), SHDT_KIND_DATE) == SHDT_OK) result = date_part(t);
    }
    return_time(s, OT_DATE, result);
    return 1;
  }
  OT_DATA_NODE* v = arg_or_null(s, OT_DATE);
  // No result is set on this path, so it relies on arg_or_null having set the null Date.
  if (!v) return 1;
  // The empty branch is deliberate: an array keeps the default date and is kept away from the type
  // tests, which would see the type of its items.
  if (ot_is_array(v)) {
  } else if (is_time_type(v->type)) {
    result = date_part(time_of(s, v));
  } else if (v->type == OT_STRING) {
    SHTime t{};
    if (parse(&t, text_of(s, v), SHDT_KIND_DATE, 0, true)) result = t;
  } else if (v->type == OT_BLOB) {
    if (auto t = time_from_blob(blob_of(s, v))) result = *t;
  }
  return_time(s, OT_DATE, result);
  return 1;
}

// Time(value) or Time(hour, minute, second [, microsecond]).
std::int32_t fnTime(ob_this* s, std::uint32_t argc) {
  SHTime result{};
  if (argc >= 3) {
    bool nh = false, nm = false, ns = false, nu = false;
    const std::int64_t hour = int_arg(s, &nh);
    const std::int64_t minute = int_arg(s, &nm);
    const std::int64_t second = int_arg(s, &ns);
    // Read as a long, because microseconds go up to 999999 and an integer argument holds 16 bits.
    const std::int64_t micro = argc >= 4 ? long_arg(s, &nu) : 0;
    if (nh) {
      return_null(s, OT_TIME);
      return 1;
    }
    // A null or out-of-range part other than a null hour leaves the all-zero time; 23:59:60 is
    // such a case.
    if (!nm && !ns && !nu && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59 &&
        micro >= 0 && micro <= 999999) {
      shdtBuildTime(&result, 1900, 1, 0, static_cast<int>(hour), static_cast<int>(minute), static_cast<int>(second),
                    static_cast<int>(micro));
    }
    return_time(s, OT_TIME, result);
    return 1;
  }
  OT_DATA_NODE* v = arg_or_null(s, OT_TIME);
  if (!v) return 1;
  // As in fnDate, an array keeps the default result and must not reach the type tests.
  if (ot_is_array(v)) {
  } else if (is_time_type(v->type)) {
    result = time_part(time_of(s, v));
  } else if (v->type == OT_STRING) {
    SHTime t{};
    if (parse(&t, text_of(s, v), SHDT_KIND_TIME, 0, true)) result = t;
  } else if (v->type == OT_BLOB) {
    if (auto t = time_from_blob(blob_of(s, v))) result = *t;
  }
  return_time(s, OT_TIME, result);
  return 1;
}

// DateTime(value) or DateTime(date, time).
std::int32_t fnDateTime(ob_this* s, std::uint32_t argc) {
  if (argc >= 2) {
    bool n1 = false, n2 = false;
    OT_DATA_NODE* d = any_arg(s, &n1);
    const SHTime date = n1 ? SHTime{} : time_of(s, d);
    // The second argument is taken even if the first was null, and only then are both flags
    // tested.
    OT_DATA_NODE* t = any_arg(s, &n2);
    const SHTime time = n2 ? SHTime{} : time_of(s, t);
    if (n1 || n2) {
      return_null(s, OT_DATETIME);
      return 1;
    }
    SHTime result{};
    shdtBuildTime(&result, date.year + 1900, date.month + 1, date.day, time.hour, time.minute, time.second,
                  time.microseconds);
    return_time(s, OT_DATETIME, result);
    return 1;
  }
  bool null = false;
  OT_DATA_NODE* v = any_arg(s, &null);
  std::optional<SHTime> result;
  if (!null && !ot_is_array(v)) {
    switch (v->type) {
      case OT_DATE: result = date_part(time_of(s, v)); break;
      case OT_TIME: result = time_part(time_of(s, v)); break;
      case OT_DATETIME: result = time_of(s, v); break;
      case OT_STRING: {
        SHTime t{};
        // Pictures are off here, so only shdtParse reads the text and the strictness of 0 has no
        // effect.
        if (parse(&t, text_of(s, v), SHDT_KIND_DATETIME, 0, false)) result = t;
        break;
      }
      case OT_BLOB: result = time_from_blob(blob_of(s, v)); break;
      default: break;
    }
  }
  if (result) {
    return_time(s, OT_DATETIME, *result);
  } else {
    return_null(s, OT_DATETIME);
  }
  return 1;
}

std::int32_t fnBlob(ob_this* s, std::uint32_t argc) { return text_to_blob(s, argc, kEncodingUtf16le); }
std::int32_t fnToUnicode(ob_this* s, std::uint32_t argc) { return fnBlob(s, argc); }
// Passing 1 instead of the real argument count keeps text_to_blob from reading a second argument,
// which fixes the encoding.
std::int32_t fnToAnsi(ob_this* s, std::uint32_t) { return text_to_blob(s, 1, kEncodingAnsi); }
std::int32_t fnToUTF8(ob_this* s, std::uint32_t) { return text_to_blob(s, 1, kEncodingUtf8); }
std::int32_t fnFromAnsi(ob_this* s, std::uint32_t) { return blob_to_text(s, kEncodingAnsi); }
std::int32_t fnFromUTF8(ob_this* s, std::uint32_t) { return blob_to_text(s, kEncodingUtf8); }

// BlobEdit(ref blob b, unsignedlong position, any value [, encoding e]).
std::int32_t fnBlobEdit(ob_this* s, std::uint32_t argc) {
  const BlobPlace place = blob_place(s);
  bool np = false, nv = false, ne = false;
  const std::uint32_t position = ulong_arg(s, &np);
  OT_DATA_NODE* v = any_arg(s, &nv);
  const std::int32_t encoding = argc >= 4 ? int_arg(s, &ne) : kEncodingUtf16le;
  const bool nb = !place.record || ot_is_null(place.record);
  std::string bytes;
  // The order matters: binary_form comes last, so it runs only once the value is known to be
  // neither null nor an array. The signed test refuses 0 as well as positions above 2147483647.
  if (nb || np || nv || ne || ot_is_array(v) || static_cast<std::int32_t>(position) < 1 ||
      !binary_form(s, v, encoding, &bytes)) {
    return_null(s, OT_ULONG);
    return 1;
  }
  const void* blob = blob_of(s, place.record);
  // Computed in 64 bits so that a high position plus a long value cannot wrap and pass the size
  // test.
  const std::uint64_t end = static_cast<std::uint64_t>(position) - 1 + bytes.size();
  if (end > ot_blob_size(blob)) {
    return_null(s, OT_ULONG);
    return 1;
  }
  // The edit is made on a copy, which is stored only when finished, so a failure leaves the
  // variable's blob as it was.
  void* copy = kvvm::ot::dup_blob(s, blob);
  if (!copy) {
    return_null(s, OT_ULONG);
    return 1;
  }
  if (!bytes.empty()) std::memcpy(ot_blob_bytes(copy) + position - 1, bytes.data(), bytes.size());
  store_blob(s, place, copy);
  return_ulong(s, static_cast<std::uint32_t>(end + 1));
  return 1;
}

// BlobMid(blob b, unsignedlong start [, unsignedlong n]).
std::int32_t fnBlobMid(ob_this* s, std::uint32_t argc) {
  bool nb = false, ns = false, nn = false;
  const void* blob = blob_arg(s, &nb);
  std::uint32_t start = ulong_arg(s, &ns);
  // A null blob has no size to ask for, and the null test comes only after the arguments are read.
  const std::uint32_t size = nb ? 0 : ot_blob_size(blob);
  std::uint32_t n = argc >= 3 ? ulong_arg(s, &nn) : size;
  if (nb || ns || nn) {
    return_null(s, OT_BLOB);
    return 1;
  }
  // Positions count from 1, and 0 is treated as 1.
  if (start < 2) start = 1;
  // A start beyond the end gives an offset equal to the size, hence an empty blob and not a null
  // one. With 10 bytes, start 8 and n 5, the offset is 7 and n is cut to 3.
  const std::uint32_t offset = start - 1 < size ? start - 1 : size;
  // Compares with what is left instead of adding offset and n, a sum that could wrap in 32 bits.
  if (n > size - offset) n = size - offset;
  return_blob(s, ot_blob_bytes(blob) + offset, n);
  return 1;
}

// GetByte(blob b, unsignedlong position, ref byte variable).
std::int32_t fnGetByte(ob_this* s, std::uint32_t) {
  bool nb = false, np = false;
  const void* blob = blob_arg(s, &nb);
  const std::uint32_t position = ulong_arg(s, &np);
  OT_DATA_NODE* variable = ot_get_next_lvalue_arg(s, nullptr);
  if (nb || np) {
    return_null(s, OT_INTEGER);
    return 1;
  }
  if (position < 1 || position > ot_blob_size(blob) || !variable) {
    return_int(s, -1);
    return 1;
  }
  const std::uint8_t byte = ot_blob_bytes(blob)[position - 1];
  if (ot_is_refpkt(variable)) {
    ot_assign_ref_byte(s, ot_ptr<void>(variable), byte, 0);
  } else {
    variable->value = byte;
    // Writing the value alone would leave a variable that was null still marked as null.
    variable->style = static_cast<std::uint16_t>(variable->style & ~OT_STYLE_NULL);
  }
  return_int(s, 1);
  return 1;
}

// SetByte(ref blob b, unsignedlong position, byte value).
std::int32_t fnSetByte(ob_this* s, std::uint32_t) {
  const BlobPlace place = blob_place(s);
  bool np = false, nv = false;
  const std::uint32_t position = ulong_arg(s, &np);
  OT_DATA_NODE* v = any_arg(s, &nv);
  if (!place.record || ot_is_null(place.record) || np || nv) {
    return_null(s, OT_INTEGER);
    return 1;
  }
  const void* blob = blob_of(s, place.record);
  // Only a value of type byte is taken; an integer 5 answers -1 although it would fit.
  if (v->type != OT_BYTE || ot_is_array(v) || position < 1 || position > ot_blob_size(blob)) {
    return_int(s, -1);
    return 1;
  }
  void* copy = kvvm::ot::dup_blob(s, blob);
  if (!copy) {
    return_int(s, -1);
    return 1;
  }
  ot_blob_bytes(copy)[position - 1] = static_cast<std::uint8_t>(v->value);
  store_blob(s, place, copy);
  return_int(s, 1);
  return 1;
}

// GetByteArray(blob b): an unbounded array of byte, one item per byte.
std::int32_t fnGetByteArray(ob_this* s, std::uint32_t) {
  bool nb = false;
  const void* blob = blob_arg(s, &nb);
  if (nb) {
    return_null(s, OT_BYTE);
    return 1;
  }
  const auto& seams = kvvm::ot::seams();
  void* array = seams.array_create_dynamic(s, 0x0500, OT_BYTE);
  if (!array) {
    return_null(s, OT_BYTE);
    return 1;
  }
  const std::uint32_t n = ot_blob_size(blob);
  // Items are numbered from 0, so an empty blob gives an empty array. If an item cannot be had,
  // the loop ends and the array is returned with the items filled so far.
  for (std::uint32_t i = 0; i < n; ++i) {
    OT_DATA_NODE* item = seams.array_item(s, array, i, true);
    if (!item) break;
    *item = OT_DATA_NODE{ot_blob_bytes(blob)[i], 0x0500, OT_BYTE};
  }
  // The array flag goes into the style while the type stays that of the items.
  const OT_DATA_NODE r{ot_word(array), static_cast<std::uint16_t>(0x0D00 | OT_STYLE_ARRAY), OT_BYTE};
  ot_set_return_val(s, &r);
  return 1;
}

}  // extern "C"
