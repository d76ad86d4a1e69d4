// The global string functions. The plain functions count UTF-16 units, the
// W functions are their plain namesakes, and the A functions count the bytes
// of the text's multibyte form in the C runtime locale's code page: they
// convert the text to bytes, cut or search the bytes with the same rules,
// and convert the resulting bytes back.
#include "vm/sysfunc/fnstring.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/regex/kvregex.h"
#include "base/render/winutil.h"
#include "base/strings/kvstgstr.h"
#include "platform/text/text.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"

namespace kvvm::sysfunc {

namespace {

using Text = std::u16string_view;

// Clamps a 64-bit count into 0 .. most.
std::size_t clamp_count(std::int64_t n, std::size_t most) {
  // Zero and negative counts are settled before the cast, which would turn -1 into a huge number.
  if (n <= 0) return 0;
  // The comparison is unsigned because a caller may pass the largest size_t as the limit, which
  // does not fit a signed 64-bit number.
  return static_cast<std::uint64_t>(n) < most ? static_cast<std::size_t>(n) : most;
}

// The cutting and searching rules, on UTF-16 units or on bytes alike.
// The cuts are views of the subject text, copied once into the result.
template <typename C>
std::basic_string_view<C> cut_mid(std::basic_string_view<C> s, std::int64_t start, bool hasCount, std::int64_t n) {
  // For "abcdef" with start 3 and count 2 the offset is 2 and the part "cd". A start beyond the
  // end clamps the offset to the length, so substr stays in range and the part is empty.
  const std::size_t len = s.size();
  if (!hasCount) n = static_cast<std::int64_t>(len);
  // A start of 0 or below counts as 1. Raising it first also keeps start - 1 from overflowing for
  // the lowest value.
  if (start < 2) start = 1;
  const std::size_t offset = clamp_count(start - 1, len);
  return s.substr(offset, clamp_count(n, len - offset));
}

// A count above the length gives the whole text, a negative one an empty view.
template <typename C>
std::basic_string_view<C> cut_left(std::basic_string_view<C> s, std::int64_t n) {
  return s.substr(0, clamp_count(n, s.size()));
}

// For "abcdef" and 2 the view starts at 6 - 2 = 4 and gives "ef". The clamp keeps the subtraction
// from going below zero.
template <typename C>
std::basic_string_view<C> cut_right(std::basic_string_view<C> s, std::int64_t n) {
  return s.substr(s.size() - clamp_count(n, s.size()));
}

// Replace: the head of the text, the new part and the tail.
template <typename C>
struct Parts {
  // All three are views, so the subject text and the new part must outlive this object.
  std::basic_string_view<C> head, middle, tail;
  // Needed where one contiguous text is required, as for the conversion back from bytes. Reserving
  // the sum first leaves a single allocation.
  std::basic_string<C> joined() const {
    std::basic_string<C> out;
    out.reserve(head.size() + middle.size() + tail.size());
    out.append(head).append(middle).append(tail);
    return out;
  }
};

// For "abcdef", start 3, count 2 and "XY" the head is "ab" and the tail "ef", which gives
// "abXYef". A count of 0 or less removes nothing and so inserts; a start past the end clamps to
// the length and so appends.
template <typename C>
Parts<C> replace_part(std::basic_string_view<C> s, std::int64_t start, std::int64_t n, std::basic_string_view<C> with) {
  const std::size_t len = s.size();
  const std::size_t offset = start > 0 ? clamp_count(start - 1, len) : 0;
  const std::size_t count = clamp_count(n, len - offset);
  return {s.substr(0, offset), with, s.substr(offset + count)};
}

// Positions count from 1, and 0 means not found. In "banana" the search for "an" from 3 begins at
// index 2, finds index 3 and answers 4.
template <typename C>
std::int32_t find_first(std::basic_string_view<C> s, std::basic_string_view<C> find, bool hasStart, std::int64_t start) {
  std::size_t from = 0;
  if (hasStart) {
    // A start past the last unit is answered with 0, not clamped as in the cuts. The test for
    // values below 1 comes before the cast to unsigned.
    if (start < 1 || s.empty() || static_cast<std::uint64_t>(start) > s.size()) return 0;
    from = static_cast<std::size_t>(start - 1);
  }
  // The library search reports an empty pattern as found at its starting point, so that case is
  // answered here.
  if (find.empty()) return 0;
  const std::size_t at = s.find(find, from);
  return at == std::basic_string_view<C>::npos ? 0 : static_cast<std::int32_t>(at + 1);
}

// The start limits where a match may end, not where it begins: the text is cut to its first start
// units and searched from the back. In "banana" the last "an" is at 4, but with start 4 only
// "bana" is searched and the answer is 2.
template <typename C>
std::int32_t find_last(std::basic_string_view<C> s, std::basic_string_view<C> find, bool hasStart, std::int64_t start) {
  if (hasStart) {
    if (start < 1 || s.empty()) return 0;
    // A start beyond the end means the whole text here, while find_first answers 0 for it.
    s = s.substr(0, clamp_count(start, s.size()));
  }
  if (find.empty() || s.empty()) return 0;
  const std::size_t at = s.rfind(find);
  return at == std::basic_string_view<C>::npos ? 0 : static_cast<std::int32_t>(at + 1);
}

// Repeats the characters as a whole while they fit, then adds the beginning of one more copy: "ab"
// to length 5 gives "abab" and then "a".
template <typename C>
std::basic_string<C> fill_with(std::basic_string_view<C> chars, std::int64_t n) {
  std::basic_string<C> out;
  // An empty pattern must leave here, since the loop below would add nothing and not end.
  if (chars.empty() || n <= 0) return out;
  const auto count = static_cast<std::size_t>(n);
  out.reserve(count);
  while (out.size() + chars.size() <= count) out.append(chars);
  out.append(chars.substr(0, count - out.size()));
  return out;
}

bool is_rtl(char16_t c) { return shIsCharRTL(c) != 0; }
// The digit test is ICU's, which accepts the decimal digits of all scripts, not just 0 to 9. It
// sees one UTF-16 unit at a time.
bool is_rtl_or_digit(char16_t c) { return is_rtl(c) || u_isdigit(c); }

// ---- Handlers' shapes ----

// (string s [, long n-like arguments]) -> string, on units.
template <typename F>
std::int32_t text_result(ob_this* s, std::uint32_t argc, F&& make) {
  // The arguments are taken from the session one after another, so the reading order is the
  // script's order. All are read before the null test, even when the first is already null.
  bool null = false;
  const char16_t* text = string_arg(s, &null);
  std::vector<std::int64_t> numbers;
  bool anyNull = null;
  // argc includes the text itself. Handlers that pass 1 therefore read no number and get an empty
  // vector, while the cuts use numbers[0] and count on at least two arguments.
  for (std::uint32_t i = 1; i < argc; ++i) {
    bool n = false;
    numbers.push_back(long_arg(s, &n));
    anyNull = anyNull || n;
  }
  if (anyNull) {
    return_null(s, OT_STRING);
    return 1;
  }
  return_text(s, make(view(text), numbers));
  return 1;
}

// The same on bytes: a text whose conversion fails gives an empty text.
template <typename F>
std::int32_t bytes_result(ob_this* s, std::uint32_t argc, F&& make) {
  // Wraps the handler's function so that its numbers count bytes. The null handling and the
  // reading of arguments stay in text_result.
  return text_result(s, argc, [&](Text text, const std::vector<std::int64_t>& numbers) -> std::u16string {
    const std::optional<std::string> bytes = to_multibyte(text);
    if (!bytes) return {};
    // The cut is a view into bytes, so it is converted to a string of its own before bytes goes
    // out of scope. It may begin or end inside a multibyte character.
    return from_multibyte(make(std::string_view(*bytes), numbers));
  });
}

// (string s [, boolean removeAll]) -> trimmed copy.
std::int32_t trim(ob_this* s, std::uint32_t argc, char16_t* (*how)(char16_t*, std::int32_t)) {
  // The flag is read before the text's null is acted on, so that both arguments are taken in
  // either case.
  bool null = false;
  const char16_t* text = string_arg(s, &null);
  bool all = false;
  if (argc >= 2) {
    bool allNull = false;
    all = int_arg(s, &allNull) != 0 && !allNull;  // a null flag counts as false
  }
  if (null) {
    return_null(s, OT_STRING);
    return 1;
  }
  // The trimming function edits its buffer in place, so it works on a copy and not on the script's
  // own text.
  std::u16string copy(text);
  how(copy.data(), all ? 1 : 0);
  // Passed as a plain pointer on purpose: the trim moves the terminator, but copy.size() still
  // gives the old length.
  return_text(s, copy.c_str());
  return 1;
}

// (string s, string find [, long start]) -> position.
template <typename F>
std::int32_t position(ob_this* s, std::uint32_t argc, F&& find) {
  // Whether a start was given is passed on separately from its value. An explicit 0 is thus
  // answered with 0, while a missing start searches the whole text.
  bool n1 = false, n2 = false, n3 = false;
  const char16_t* text = string_arg(s, &n1);
  const char16_t* what = string_arg(s, &n2);
  std::int64_t start = 0;
  if (argc >= 3) start = long_arg(s, &n3);
  if (n1 || n2 || n3) {
    return_null(s, OT_LONG);
    return 1;
  }
  return_long(s, find(view(text), view(what), argc >= 3, start));
  return 1;
}

// The right-to-left tests: (string s) -> boolean.
template <typename F>
std::int32_t rtl_test(ob_this* s, F&& test) {
  bool null = false;
  const char16_t* text = string_arg(s, &null);
  if (null) {
    return_null(s, OT_BOOLEAN);
    return 1;
  }
  return_bool(s, test(view(text)));
  return 1;
}

// (string s, long start, long n, string new); false (a null result set) when one is null.
struct ReplaceArgs {
  const char16_t* text = nullptr;
  std::int64_t start = 0, n = 0;
  const char16_t* with = nullptr;
  // Reads the four arguments in the script's order, each with its own null flag, and sets the null
  // result itself. A caller that gets false has only to return.
  bool read(ob_this* s) {
    bool n1 = false, n2 = false, n3 = false, n4 = false;
    text = string_arg(s, &n1);
    start = long_arg(s, &n2);
    n = long_arg(s, &n3);
    with = string_arg(s, &n4);
    if (!(n1 || n2 || n3 || n4)) return true;
    return_null(s, OT_STRING);
    return false;
  }
};

// An empty text passes this test and fails any_of, so the "all" functions answer true for "" and
// the "any" functions false.
bool all_of(Text t, bool (*pass)(char16_t)) { return std::all_of(t.begin(), t.end(), pass); }
bool any_of(Text t, bool (*pass)(char16_t)) { return std::any_of(t.begin(), t.end(), pass); }

// The character of a code for Char: numbers by their integer value, a
// string's first unit, a blob's first two bytes.
enum class CharKind { Code, Text, Blob, Other };
// Types that are not listed, such as a date, end in Other and give the character 0.
CharKind char_kind(std::uint16_t type) {
  switch (type) {
    case OT_INTEGER:
    case OT_LONG:
    case OT_REAL:
    case OT_DOUBLE:
    case OT_DECIMAL:
    case OT_UINT:
    case OT_ULONG:
    case OT_BYTE: return CharKind::Code;
    case OT_STRING: return CharKind::Text;
    case OT_BLOB: return CharKind::Blob;
    default: return CharKind::Other;
  }
}

// The low byte comes first: the bytes 0x41 0x00 give 0x0041. A blob of fewer than two bytes gives
// 0, so nothing is read past its end.
char16_t blob_unit(const void* blob) {
  if (!blob || ot_blob_size(blob) < 2) return 0;
  const std::uint8_t* b = ot_blob_bytes(blob);
  return static_cast<char16_t>(b[0] | (b[1] << 8));
}

std::int32_t char_of(ob_this* s, bool bytes) {
  OT_DATA_NODE* v = arg_or_null(s, OT_CHARACTER);
  // For a null argument arg_or_null has already set the result.
  if (!v) return 1;
  char16_t c = 0;
  switch (char_kind(v->type)) {
    case CharKind::Code: {
      // Only the low 16 bits count: 65601 is 65536 + 65 and gives the character 65.
      const auto code = static_cast<std::uint16_t>(ot_get_int_value(s, v));
      if (!bytes) {
        c = code;
      } else if (code < 256) {
        // The byte is read in the code page, so codes from 128 up depend on the locale. A byte
        // that converts to nothing gives 0.
        const char byte = static_cast<char>(code);
        const std::u16string t = from_multibyte(std::string_view(&byte, 1));
        c = t.empty() ? 0 : t[0];
      } else {
        // Above 255 only the low byte is used, without the code page, and its sign is extended:
        // 0x141 gives 0x0041, but 0x1E9 gives 0xFFE9.
        c = static_cast<char16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(code & 0xFF)));
      }
      break;
    }
    case CharKind::Text: {
      const char16_t* text = text_of(s, v);
      if (!bytes) {
        c = text[0];
      } else if (text[0]) {
        // The first unit is turned into bytes and only its first byte is converted back. A
        // character of one byte survives this, one of two bytes is reduced to its lead byte, and
        // one of more bytes leaves 0.
        const std::optional<std::string> b = to_multibyte(Text(text, 1));
        if (b && !b->empty() && b->size() <= 2) {
          const std::u16string back = from_multibyte(b->substr(0, 1));
          c = back.empty() ? 0 : back[0];
        }
      }
      break;
    }
    case CharKind::Blob: c = blob_unit(blob_of(s, v)); break;
    case CharKind::Other: ot_free_val_ptr(s, v); break;
  }
  return_char(s, c);
  return 1;
}

// Len: the units of a string or the bytes of a blob; with bytes, the length
// of a string's multibyte form (-1 when it has none).
std::int32_t length_of(ob_this* s, bool bytes) {
  // Types other than string and blob, and arrays of strings, keep the initial length of 0. A blob
  // counts its bytes in both variants.
  OT_DATA_NODE* v = arg_or_null(s, OT_LONG);
  if (!v) return 1;
  std::int64_t n = 0;
  if (v->type == OT_BLOB) {
    n = ot_blob_size(blob_of(s, v));
  } else if (v->type == OT_STRING && !ot_is_array(v)) {
    const Text text = view(text_of(s, v));
    if (!bytes) {
      n = static_cast<std::int64_t>(text.size());
    } else {
      // In a UTF-8 locale the single unit of "é" counts 2 here.
      const std::optional<std::string> b = to_multibyte(text);
      n = b ? static_cast<std::int64_t>(b->size()) : -1;
    }
  }
  return_long(s, static_cast<std::int32_t>(n));
  return 1;
}

std::int32_t case_map(ob_this* s, bool upper) {
  bool null = false;
  const char16_t* text = string_arg(s, &null);
  if (null) {
    return_null(s, OT_STRING);
    return 1;
  }
  // The case is changed in place, hence the copy. It is returned with its full length, since no
  // terminator moves as it does in trim.
  std::u16string copy(text);
  upper ? kvp::text::char_upper(copy.data()) : kvp::text::char_lower(copy.data());
  return_text(s, copy);
  return 1;
}

std::int32_t match(ob_this* s) {
  bool n1 = false, n2 = false;
  const char16_t* text = string_arg(s, &n1);
  const char16_t* pattern = string_arg(s, &n2);
  if (n1 || n2) {
    return_null(s, OT_BOOLEAN);
    return 1;
  }
  const Text p(pattern);
  // An empty text or pattern gives false without being compiled, even where the pattern could
  // match an empty text.
  if (!text[0] || p.empty()) {
    return_bool(s, false);
    return 1;
  }
  // The first guess is two words for each unit of the pattern, so a pattern of 6 units starts with
  // 12.
  std::vector<std::uint16_t> program(2 * p.size());
  std::int32_t status = shregExprCmpl(program.data(), pattern, static_cast<std::int32_t>(program.size()));
  // While the program does not fit, it grows by 10 words, 12 to 22 to 32, and the pattern is
  // compiled again from its start. Any other error ends the loop.
  while (status == SHREG_E_SPACE) {
    program.resize(program.size() + 10);
    status = shregExprCmpl(program.data(), pattern, static_cast<std::int32_t>(program.size()));
  }
  // The status is tested first, so that an unfinished program is not run. A pattern that does not
  // compile answers false and raises no error.
  return_bool(s, status == SHREG_OK && shregExprMatch(text, program.data()) > 0);
  return 1;
}

std::int32_t fill(ob_this* s, bool bytes) {
  bool n1 = false, n2 = false;
  const char16_t* chars = string_arg(s, &n1);
  const std::int64_t n = long_arg(s, &n2);
  if (n1 || n2) {
    return_null(s, OT_STRING);
    return 1;
  }
  if (!bytes) {
    // When the result cannot be stored, the error is raised and an empty text is still set, so the
    // call does not end without a result.
    if (!return_text(s, fill_with(view(chars), n))) {
      raise(s, kErrNoMemory);
      return_text(s, u"");
    }
    return 1;
  }
  const std::optional<std::string> b = to_multibyte(view(chars));
  // The count is in bytes here. With a character of two bytes and n of 3, the fill is one whole
  // character and the lead byte of the next.
  return_text(s, b ? from_multibyte(fill_with(std::string_view(*b), n)) : std::u16string());
  return 1;
}

}  // namespace

}  // namespace kvvm::sysfunc

using namespace kvvm::sysfunc;

extern "C" {

std::int32_t fnAsc(ob_this* s, std::uint32_t) {
  bool null = false;
  const char16_t* text = string_arg(s, &null);
  if (null) {
    return_null(s, OT_INTEGER);
    return 1;
  }
  // An empty text gives 0, its terminator.
  return_int(s, text[0]);
  return 1;
}

std::int32_t fnAscA(ob_this* s, std::uint32_t) {
  bool null = false;
  const char16_t* text = string_arg(s, &null);
  if (null) {
    return_null(s, OT_INTEGER);
    return 1;
  }
  std::int32_t code = 0;
  if (text[0]) {
    const std::optional<std::string> b = to_multibyte(Text(text, 1));
    // The cast keeps the answer in 0 to 255 where char is signed: byte 0xE9 gives 233, not -23.
    // The answer is -1 when the unit has no multibyte form or one of more than two bytes.
    code = b && !b->empty() && b->size() <= 2 ? static_cast<std::uint8_t>((*b)[0]) : -1;
  }
  return_int(s, code);
  return 1;
}

std::int32_t fnChar(ob_this* s, std::uint32_t) { return char_of(s, false); }
std::int32_t fnCharA(ob_this* s, std::uint32_t) { return char_of(s, true); }

std::int32_t fnFill(ob_this* s, std::uint32_t) { return fill(s, false); }
std::int32_t fnFillW(ob_this* s, std::uint32_t argc) { return fnFill(s, argc); }
std::int32_t fnFillA(ob_this* s, std::uint32_t) { return fill(s, true); }

std::int32_t fnLastPos(ob_this* s, std::uint32_t argc) { return position(s, argc, find_last<char16_t>); }

std::int32_t fnLeft(ob_this* s, std::uint32_t argc) {
  return text_result(s, argc, [](Text t, const std::vector<std::int64_t>& n) { return cut_left(t, n[0]); });
}
std::int32_t fnLeftW(ob_this* s, std::uint32_t argc) { return fnLeft(s, argc); }
std::int32_t fnLeftA(ob_this* s, std::uint32_t argc) {
  return bytes_result(s, argc, [](std::string_view b, const std::vector<std::int64_t>& n) { return cut_left(b, n[0]); });
}

std::int32_t fnLeftTrim(ob_this* s, std::uint32_t argc) { return trim(s, argc, kvstg_str_trim_left); }
std::int32_t fnLeftTrimW(ob_this* s, std::uint32_t argc) { return fnLeftTrim(s, argc); }
std::int32_t fnRightTrim(ob_this* s, std::uint32_t argc) { return trim(s, argc, kvstg_str_trim_right); }
std::int32_t fnRightTrimW(ob_this* s, std::uint32_t argc) { return fnRightTrim(s, argc); }
std::int32_t fnTrim(ob_this* s, std::uint32_t argc) { return trim(s, argc, kvstg_str_trim); }
std::int32_t fnTrimW(ob_this* s, std::uint32_t argc) { return fnTrim(s, argc); }

std::int32_t fnLen(ob_this* s, std::uint32_t) { return length_of(s, false); }
std::int32_t fnLenW(ob_this* s, std::uint32_t argc) { return fnLen(s, argc); }
std::int32_t fnLenA(ob_this* s, std::uint32_t) { return length_of(s, true); }

std::int32_t fnLower(ob_this* s, std::uint32_t) { return case_map(s, false); }
std::int32_t fnUpper(ob_this* s, std::uint32_t) { return case_map(s, true); }

std::int32_t fnMatch(ob_this* s, std::uint32_t) { return match(s); }
std::int32_t fnMatchW(ob_this* s, std::uint32_t argc) { return fnMatch(s, argc); }

std::int32_t fnMid(ob_this* s, std::uint32_t argc) {
  // Without a count the part runs to the end of the text, so measuring the text costs nothing
  // extra and the shared path will do.
  if (argc < 3) {
    return text_result(s, argc, [](Text t, const std::vector<std::int64_t>& n) {
      return cut_mid(t, n[0], n.size() > 1, n.size() > 1 ? n[1] : 0);
    });
  }
  // With a count, the part is copied as the text is read: the text after
  // the part is never measured.
  bool n1 = false, n2 = false, n3 = false;
  const char16_t* text = string_arg(s, &n1);
  const std::int64_t start = long_arg(s, &n2), count = long_arg(s, &n3);
  if (n1 || n2 || n3) {
    return_null(s, OT_STRING);
    return 1;
  }
  // The number of units to step over: start 3 gives 2. The limit is the type's own maximum,
  // because the text's length is not known yet.
  const std::size_t skip = start < 2 ? 0 : clamp_count(start - 1, std::numeric_limits<std::size_t>::max());
  // The walk also stops at the terminator. A start past the end therefore points at an empty rest
  // and gives an empty text.
  std::size_t offset = 0;
  while (offset < skip && text[offset]) ++offset;
  constexpr std::size_t kMostAtOnce = 1u << 24;  // units of a block taken before the part is measured
  const std::size_t most = clamp_count(count, std::numeric_limits<std::size_t>::max());
  // A huge count often just means "the rest". For 2000000000 the block alone would take about 4
  // GB, so the rest is measured instead and substr cuts the count to what is there.
  if (most > kMostAtOnce) {
    return_text(s, view(text + offset).substr(0, most));
    return 1;
  }
  // One unit more for the terminator. The sum fits 32 bits because most is at most 1u << 24 here.
  char16_t* block = kvvm::ot::alloc_string(s, static_cast<std::uint32_t>(most + 1));
  if (!block) {
    return_null(s, OT_STRING);
    return 1;
  }
  const std::size_t got = copy_text(block, text + offset, most);
  block[got] = 0;
  // With a count of 100 and 10 units left, 10 is below 50 and the text is stored anew at its own
  // size. With 60 left the block is kept as it is.
  if (got < most / 2) {
    // a text ending well inside the part: its block is made to measure
    return_text(s, Text(block, got));
    // Freed only after return_text has taken the text, since the view points into this block.
    kvvm::ot::free_block(s, block);
    return 1;
  }
  // The block itself becomes the return value, without a second copy, so it must not be freed on
  // this path.
  const OT_DATA_NODE r{ot_word(block), 0x0D00, OT_STRING};
  ot_set_return_val(s, &r);
  return 1;
}
std::int32_t fnMidW(ob_this* s, std::uint32_t argc) { return fnMid(s, argc); }
std::int32_t fnMidA(ob_this* s, std::uint32_t argc) {
  return bytes_result(s, argc, [](std::string_view b, const std::vector<std::int64_t>& n) {
    return cut_mid(b, n[0], n.size() > 1, n.size() > 1 ? n[1] : 0);
  });
}

std::int32_t fnPos(ob_this* s, std::uint32_t argc) { return position(s, argc, find_first<char16_t>); }
std::int32_t fnPosW(ob_this* s, std::uint32_t argc) { return fnPos(s, argc); }
std::int32_t fnPosA(ob_this* s, std::uint32_t argc) {
  // The position counts bytes: in UTF-8, "a" in "éa" is at 3, where fnPos answers 2. A text
  // without a multibyte form gives 0 when a start was passed and -1 otherwise; such a search text
  // counts as empty and gives 0.
  return position(s, argc, [](Text text, Text find, bool hasStart, std::int64_t start) -> std::int32_t {
    const std::optional<std::string> t = to_multibyte(text);
    if (!t) return hasStart ? 0 : -1;
    const std::optional<std::string> f = to_multibyte(find);
    return find_first(std::string_view(*t), f ? std::string_view(*f) : std::string_view(), hasStart, start);
  });
}

std::int32_t fnReplace(ob_this* s, std::uint32_t) {
  ReplaceArgs a;
  if (!a.read(s)) return 1;
  const Parts<char16_t> p = replace_part(view(a.text), a.start, a.n, view(a.with));
  // The three pieces are handed over unjoined, which saves building the whole text once more.
  return_text(s, {p.head, p.middle, p.tail});
  return 1;
}
std::int32_t fnReplaceW(ob_this* s, std::uint32_t argc) { return fnReplace(s, argc); }
std::int32_t fnReplaceA(ob_this* s, std::uint32_t) {
  ReplaceArgs a;
  if (!a.read(s)) return 1;
  const std::optional<std::string> t = to_multibyte(view(a.text));
  if (!t) {
    return_text(s, u"");
    return 1;
  }
  // A new part that cannot be converted counts as empty, so the old part is simply removed. A
  // failing subject text has already given an empty result above.
  const std::optional<std::string> w = to_multibyte(view(a.with));
  return_text(s, from_multibyte(replace_part(std::string_view(*t), a.start, a.n, w ? std::string_view(*w) : std::string_view()).joined()));
  return 1;
}

std::int32_t fnReverse(ob_this* s, std::uint32_t) {
  // Passes 1 as the count so that only the text is read. The order of UTF-16 units is reversed.
  return text_result(s, 1, [](Text t, const std::vector<std::int64_t>&) { return std::u16string(t.rbegin(), t.rend()); });
}

std::int32_t fnRight(ob_this* s, std::uint32_t argc) {
  return text_result(s, argc, [](Text t, const std::vector<std::int64_t>& n) { return cut_right(t, n[0]); });
}
std::int32_t fnRightW(ob_this* s, std::uint32_t argc) { return fnRight(s, argc); }
std::int32_t fnRightA(ob_this* s, std::uint32_t argc) {
  return bytes_result(s, argc, [](std::string_view b, const std::vector<std::int64_t>& n) { return cut_right(b, n[0]); });
}

std::int32_t fnSpace(ob_this* s, std::uint32_t) {
  bool null = false;
  const std::int64_t n = long_arg(s, &null);
  if (null) {
    return_null(s, OT_STRING);
    return 1;
  }
  // Zero and negative counts give an empty text; the test comes before the cast, which would make
  // them huge.
  if (!return_text(s, std::u16string(n > 0 ? static_cast<std::size_t>(n) : 0, u' '))) {
    raise(s, kErrNoMemory);
    return_text(s, u"");
  }
  return 1;
}

std::int32_t fnWordCap(ob_this* s, std::uint32_t) {
  // Only the space begins a new word, so "ann-mary o'neil" becomes "Ann-mary O'neil". The first
  // unit after a space uses up the flag even if it is no letter: "1ST" becomes "1st".
  return text_result(s, 1, [](Text t, const std::vector<std::int64_t>&) {
    std::u16string out(t);
    bool start = true;
    for (char16_t& c : out) {
      if (c == u' ') {
        start = true;
      } else if (start) {
        c = kvp::text::char_upper(c);
        start = false;
      } else {
        c = kvp::text::char_lower(c);
      }
    }
    return out;
  });
}

std::int32_t fnIsArabic(ob_this* s, std::uint32_t) {
  // The first unit decides, and an empty text gives false. The Hebrew functions call their Arabic
  // namesakes, so both names give the same answer for a text.
  return rtl_test(s, [](Text t) { return !t.empty() && is_rtl(t[0]); });
}
std::int32_t fnIsHebrew(ob_this* s, std::uint32_t argc) { return fnIsArabic(s, argc); }
std::int32_t fnIsAllArabic(ob_this* s, std::uint32_t) {
  return rtl_test(s, [](Text t) { return all_of(t, is_rtl); });
}
std::int32_t fnIsAllHebrew(ob_this* s, std::uint32_t argc) { return fnIsAllArabic(s, argc); }
std::int32_t fnIsArabicAndNumbers(ob_this* s, std::uint32_t) {
  // One letter is not required: a text of digits alone passes, and so does an empty one.
  return rtl_test(s, [](Text t) { return all_of(t, is_rtl_or_digit); });
}
std::int32_t fnIsHebrewAndNumbers(ob_this* s, std::uint32_t argc) { return fnIsArabicAndNumbers(s, argc); }
std::int32_t fnAnyArabic(ob_this* s, std::uint32_t) {
  return rtl_test(s, [](Text t) { return any_of(t, is_rtl); });
}
std::int32_t fnAnyHebrew(ob_this* s, std::uint32_t argc) { return fnAnyArabic(s, argc); }

}  // extern "C"
