// Text evaluation: the shared texts of the evaluator, the text functions,
// STRING and the operand texts of concatenation, retrieval arguments as
// text.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/format/shformat.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/rpevalaggr.h"
#include "engine/expr/rpevalimpl.h"
#include "engine/expr/rpxslfomarks.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"

using namespace rpeval;

namespace {

const RPExprNode* op(const RPExprNode* n, int i) { return static_cast<const RPExprOperands*>(n)->operand[i]; }

// Null is one reserved number, matched exactly. Test with this before any arithmetic or
// truncation, because the reserved value would otherwise pass as an ordinary number.
bool is_null(double v) { return v == RP_NULL_NUMBER; }

// Texts longer than this are refused.
constexpr std::size_t kLongestText = 32000;

// The length travels with the view, so the text need not end in a zero; rpExprStringNew adds one.
// The result carries one reference, which passes to the caller.
RPExprString* make(const RPExprContext* f, std::u16string_view text) {
  return rpExprStringNew(f->instance, text.data(), static_cast<std::uint32_t>(text.size()));
}

// A null pointer stays a null result, while a pointer to an empty text becomes an empty text.
// Callers rely on that difference, since null and empty are separate values in the evaluator.
RPExprString* copy_of(const RPExprContext* f, const char16_t* text) {
  return text ? make(f, std::u16string_view(text)) : nullptr;
}

// A number truncated toward zero into a count.
std::int64_t count_of(double v) {
  // 2.9 becomes 2 and -2.9 becomes -2.
  const double t = std::trunc(v);
  // The clamp keeps the cast inside the 64-bit range, where converting a larger double would be
  // undefined. It also leaves headroom, so callers can subtract 1 from the result without
  // overflow.
  if (t > 4e18) return static_cast<std::int64_t>(4e18);
  if (t < -4e18) return static_cast<std::int64_t>(-4e18);
  return static_cast<std::int64_t>(t);
}

// A wider set than the plain blank: control characters 9 to 13, the no-break and typographic
// spaces, the line and paragraph separators, and the zero-width 200B and FEFF. Only trailing
// trimming consults it.
bool is_white(char16_t c) {
  return (c >= 9 && c <= 13) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// ---- the multibyte form of the A functions
//
// Counts and positions are bytes of the text in the code page; a byte
// range keeps the characters that lie wholly inside it, so a count that
// splits a character never leaves half of it.

struct Bytes {
  std::u16string text;
  // Both offset tables hold one entry more than there are characters, so character i spans
  // start[i] to start[i + 1] in bytes and unit[i] to unit[i + 1] in the text. Widths 2, 1 and 2
  // give 0, 2, 3, 5.
  std::vector<std::size_t> start;  // byte offset of each character, then the total
  std::vector<std::size_t> unit;   // unit offset of each character, then the length
  // Set only once the whole text has been measured. Check it before calling range, which indexes
  // tables that are empty in a failed conversion.
  bool ok = false;
  std::size_t size() const { return start.empty() ? 0 : start.back(); }
  std::size_t chars() const { return start.empty() ? 0 : start.size() - 1; }
  // The characters whose bytes lie within [from, to).
  std::u16string_view range(std::size_t from, std::size_t to) const {
    // Skips each character that begins before the range, including one that straddles its start.
    // With offsets 0, 2, 3, 5 and the range [1, 4), the first character is passed over and first
    // becomes 1.
    std::size_t first = 0;
    while (first < chars() && start[first] < from) ++first;
    // Grows only while the next character also ends inside the range. In the same example the
    // second character ends at 3 and is kept, the third ends at 5 and is not, so one character
    // remains.
    std::size_t last = first;
    while (last < chars() && start[last + 1] <= to) ++last;
    // With nothing inside the range, first equals last and the view is empty. The view points into
    // this object's own text, so it must not outlive the object.
    return std::u16string_view(text).substr(unit[first], unit[last] - unit[first]);
  }
};

// Measures the text one character at a time, converting each by itself to learn its width in
// bytes. Only the widths are kept; results are always cut from the original UTF-16 text, so
// nothing is lost through the code page.
Bytes to_bytes(const RPExprContext* f, std::u16string_view text) {
  Bytes b;
  b.text.assign(text);
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < text.size();) {
    // A high surrogate takes the unit after it along, so a pair is measured and later kept or
    // dropped as one character.
    const std::size_t n = (i + 1 < text.size() && text[i] >= 0xD800 && text[i] <= 0xDBFF) ? 2 : 1;
    const std::u16string one(text.substr(i, n));
    char* a = kvstg_strtoansidup(f->instance->storage, one.c_str(), f->instance->pool);
    // One failed conversion discards the whole measurement; the default object has ok false and
    // empty tables.
    if (!a) return Bytes{};
    b.start.push_back(bytes);
    b.unit.push_back(i);
    bytes += std::strlen(a);
    kvstg_fee(f->instance->storage, a);
    i += n;
  }
  // The closing entries are added even for an empty text, which therefore succeeds with one offset
  // of 0, no characters and size 0.
  b.start.push_back(bytes);
  b.unit.push_back(text.size());
  b.ok = true;
  return b;
}

// ---- the text functions

RPExprString* fill(const RPExprNode* n, const RPExprContext* f, bool bytes) {
  // Both operands are evaluated before either is tested, so a null text does not skip the
  // evaluation of the count.
  Text s(op(n, 0), f);
  const double v = rpEvalDouble(op(n, 1), f);
  const double limit = bytes ? 64000 : 32000;
  // The bounds are checked on the double itself, before truncation. A count outside them gives
  // null, whereas an empty source gives an empty text.
  if (!s || is_null(v) || v < 0 || v > limit) return nullptr;
  const auto k = static_cast<std::size_t>(count_of(v));
  if (!bytes) {
    const std::u16string_view t = s.view();
    // An empty pattern must leave here, since the loop below would append nothing and never reach
    // k.
    if (t.empty()) return make(f, u"");
    std::u16string out;
    // Whole copies are appended until the last, which is cut to the units still needed: "ab" with
    // a count of 5 gives "ababa".
    out.reserve(k);
    while (out.size() < k) out.append(t.substr(0, k - out.size()));
    return make(f, out);
  }
  const Bytes t = to_bytes(f, s.view());
  // Size zero is excluded before the loop, which takes a remainder by the number of characters and
  // ends only because some character adds bytes.
  if (!t.ok || !t.size()) return make(f, u"");
  std::u16string out;
  std::size_t used = 0;
  for (std::size_t c = 0;; c = (c + 1) % t.chars()) {
    const std::size_t n = t.start[c + 1] - t.start[c];
    // Stops at the first character that does not fit, even if a narrower one follows. Widths 2 and
    // 1 with a count of 4 use 3 bytes, because the next character would bring the total to 5.
    if (used + n > k) break;
    used += n;
    out.append(std::u16string_view(t.text).substr(t.unit[c], t.unit[c + 1] - t.unit[c]));
  }
  return make(f, out);
}

// Cuts a count of units or bytes from one end. The two ends treat a count below 1 differently:
// from the left it gives an empty text, while from the right zero gives an empty text and a
// negative count the whole text.
RPExprString* left_right(const RPExprNode* n, const RPExprContext* f, bool right, bool bytes) {
  Text s(op(n, 0), f);
  const double v = rpEvalDouble(op(n, 1), f);
  if (!s || is_null(v)) return nullptr;
  const std::int64_t k = count_of(v);
  const auto cut = [&](auto view) {
    using View = decltype(view);
    const std::size_t length = view.size();
    if (!right) {
      if (k < 1) return View();
      return view.substr(0, static_cast<std::size_t>(k) < length ? static_cast<std::size_t>(k) : length);
    }
    // The cast turns a negative count into a huge unsigned one, which then passes the length test.
    // Keep this conversion ahead of the comparison.
    const auto u = static_cast<std::uint64_t>(k);  // a negative count is the whole text
    if (u >= length) return view;
    return view.substr(length - static_cast<std::size_t>(u));
  };
  if (!bytes) return make(f, cut(s.view()));
  const Bytes t = to_bytes(f, s.view());
  if (!t.ok) return make(f, u"");
  const std::size_t total = t.size();
  if (!right) return make(f, k < 1 ? std::u16string_view() : t.range(0, static_cast<std::size_t>(k)));
  const auto u = static_cast<std::uint64_t>(k);
  if (u >= total) return make(f, t.text);
  // Counts back from the end in bytes. In a text of two 2-byte characters, a count of 3 starts at
  // byte 1, inside the first character, so only the second is returned.
  return make(f, t.range(total - static_cast<std::size_t>(u), total));
}

RPExprString* mid(const RPExprNode* n, const RPExprContext* f, bool bytes) {
  Text s(op(n, 0), f);
  const double start = rpEvalDouble(op(n, 1), f);
  double count = RP_NULL_NUMBER;
  // The third operand is optional. An absent one means the rest of the text, but one that is
  // present and evaluates to null makes the whole result null.
  if (op(n, 2)) {
    count = rpEvalDouble(op(n, 2), f);
    if (is_null(count)) return nullptr;
  }
  if (!s || is_null(start)) return nullptr;
  const auto cut = [&](auto view, std::int64_t defaultCount) {
    using View = decltype(view);
    const std::int64_t c = op(n, 2) ? count_of(count) : defaultCount;
    // Positions count from 1. "abcdef" from 3 for 2 skips 2 units and gives "cd". A start of 0 or
    // less is read as 1 and does not shorten the count.
    std::int64_t skip = count_of(start) - 1;
    if (skip < 0) skip = 0;
    // The skip is tested against the size first because substr throws for a position past the end.
    // An oversized count needs no test, as substr limits it to what remains.
    if (c <= 0 || static_cast<std::uint64_t>(skip) >= view.size()) return View();
    return view.substr(static_cast<std::size_t>(skip), static_cast<std::size_t>(c));
  };
  if (!bytes) return make(f, cut(s.view(), static_cast<std::int64_t>(s.view().size())));
  const Bytes t = to_bytes(f, s.view());
  if (!t.ok) return make(f, u"");
  const std::int64_t c = op(n, 2) ? count_of(count) : 2 * static_cast<std::int64_t>(s.view().size());
  std::int64_t skip = count_of(start) - 1;
  if (skip < 0) skip = 0;
  if (c <= 0 || static_cast<std::uint64_t>(skip) >= t.size()) return make(f, u"");
  // Neither term can exceed 4e18, so the unsigned sum cannot wrap before it is limited to the
  // text's size.
  const std::uint64_t end = static_cast<std::uint64_t>(skip) + static_cast<std::uint64_t>(c);
  return make(f, t.range(static_cast<std::size_t>(skip), end > t.size() ? t.size() : static_cast<std::size_t>(end)));
}

// Replaces count units or bytes from a 1-based start with the fourth operand. The arithmetic lives
// in splice, which works on lengths alone and so serves both the unit form and the byte form.
RPExprString* replace(const RPExprNode* n, const RPExprContext* f, bool bytes) {
  Text s(op(n, 0), f);
  const double start = rpEvalDouble(op(n, 1), f);
  const double count = rpEvalDouble(op(n, 2), f);
  Text with(op(n, 3), f);
  if (!s || !with || is_null(start) || is_null(count)) return nullptr;
  // The units kept before the insert and where the rest resumes, over a
  // text of length units.
  const auto splice = [&](std::size_t length, std::size_t* keep, std::size_t* rest) {
    *keep = 0;
    const std::int64_t st = count_of(start);
    // A start past the end keeps the whole text, so the insert is appended; a start below 1 keeps
    // nothing, so the insert goes in front.
    if (st >= 1) *keep = static_cast<std::uint64_t>(st - 1) > length ? length : static_cast<std::size_t>(st - 1);
    // For "abcdef" with start 3 and count 2, keep is 2 and rest is 4, so inserting "X" gives
    // "abXef". A negative count removes nothing, and rest never passes the length, which keeps the
    // later substr calls valid.
    std::int64_t skip = count_of(count);
    if (skip < 0) skip = 0;
    *rest = static_cast<std::uint64_t>(skip) >= length - *keep ? length : *keep + static_cast<std::size_t>(skip);
  };
  const auto build = [&](auto text, auto insert) {
    using String = std::basic_string<typename decltype(text)::value_type>;
    std::size_t keep = 0, rest = 0;
    splice(text.size(), &keep, &rest);
    String out(text.substr(0, keep));
    out.append(insert);
    out.append(text.substr(rest));
    return out;
  };
  if (!bytes) {
    const std::u16string out = build(s.view(), with.view());
    if (out.size() > kLongestText) return nullptr;
    return make(f, out);
  }
  const Bytes a = to_bytes(f, s.view());
  const Bytes b = to_bytes(f, with.view());
  if (!a.ok || !b.ok) return make(f, u"");
  const std::size_t length = a.size();
  std::size_t keep = 0, rest = 0;
  splice(length, &keep, &rest);
  // The two ranges are taken separately, so a character split by either cut is dropped. The insert
  // goes in whole, whatever its width in bytes.
  std::u16string out(a.range(0, keep));
  out.append(with.view());
  out.append(a.range(rest, length));
  // The limit applies to UTF-16 units in the byte form too.
  if (out.size() > kLongestText) return nullptr;
  return make(f, out);
}

// Mode 0 gives upper case, 1 lower case, and any other capitalises words. Mapping goes unit by
// unit in place, so the length never changes.
RPExprString* case_map(const RPExprNode* n, const RPExprContext* f, int mode) {
  Text s(op(n, 0), f);
  if (!s) return nullptr;
  std::u16string t(s.view());
  bool wordStart = true;
  for (char16_t& c : t) {
    switch (mode) {
      case 0: c = kvp::text::char_upper(c); break;
      case 1: c = kvp::text::char_lower(c); break;
      default:
        c = wordStart ? kvp::text::char_upper(c) : kvp::text::char_lower(c);
        // Only a plain blank starts a new word: "ab-cd ef" becomes "Ab-cd Ef".
        wordStart = c == u' ';
        break;
    }
  }
  return make(f, t);
}

// The white flag widens only the trailing side; the leading side removes plain blanks whatever the
// flag says. A text made up entirely of blanks gives an empty text, not null.
RPExprString* trim(const RPExprNode* n, const RPExprContext* f, bool leading, bool trailing, bool white) {
  Text s(op(n, 0), f);
  if (!s) return nullptr;
  std::u16string_view t = s.view();
  if (leading) {
    while (!t.empty() && t.front() == u' ') t.remove_prefix(1);
  }
  if (trailing) {
    while (!t.empty() && (white ? is_white(t.back()) : t.back() == u' ')) t.remove_suffix(1);
  }
  return make(f, t);
}

RPExprString* profile_string(const RPExprNode* n, const RPExprContext* f) {
  Text file(op(n, 0), f);
  Text section(op(n, 1), f);
  Text key(op(n, 2), f);
  Text fallback(op(n, 3), f);
  if (!file || !section || !key || !fallback) return nullptr;
  std::u16string name(file.view());
  std::u16string located;
  // The backslash form is used only for the lookup. If nothing is located, the name continues with
  // the separators it was given.
  std::u16string slashed = name;
  for (char16_t& c : slashed) {
    if (c == u'/') c = u'\\';
  }
  if (rpEvalServices().LocateFile(f->instance, slashed.c_str(), &located)) name = located.substr(0, 1024);
  // The file must exist; a missing one gives the default.
  std::error_code error;
  // The overload with an error code reports a failed check as false rather than throwing, so an
  // unreadable path ends up as an empty one here.
  const std::u16string path =
      !name.empty() && std::filesystem::is_regular_file(std::filesystem::path(name), error) ? name : std::u16string();
  char16_t buffer[256];
  kvp::profile::get_private_profile_string(section.c_str(), key.c_str(), fallback.c_str(), buffer, 256,
                                           path.empty() ? u"" : path.c_str());
  buffer[255] = 0;
  // The default is cut to 255 units, the same length the 256-unit buffer allows for a value that
  // was read.
  if (path.empty()) return make(f, fallback.view().substr(0, 255));
  return copy_of(f, buffer);
}

// ---- formatting

const char16_t* default_format(const RPExprContext* f, RPFormatKind kind) {
  return rpInstanceServices().DefaultFormat(f->instance, kind);
}

// The buffer starts as zeros and has one unit beyond the size passed on, so a terminator is
// present even when nothing is written. A null mask skips formatting and gives an empty text. The
// decimal and date forms below work the same way.
std::u16string format_double(const char16_t* mask, double v, int request, int size) {
  std::u16string out(static_cast<std::size_t>(size) + 1, u'\0');
  if (mask) shformatDouble(out.data(), size, mask, v, request);
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  return out;
}

std::u16string format_decimal(const char16_t* mask, const SHDEC& v, int request, int size) {
  std::u16string out(static_cast<std::size_t>(size) + 1, u'\0');
  if (mask) shformatDecimal(out.data(), size, mask, &v, request);
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  return out;
}

std::u16string format_time(const char16_t* mask, const SHTime& v, int request, int size) {
  std::u16string out(static_cast<std::size_t>(size) + 1, u'\0');
  if (mask) shformatDateTime(out.data(), size, mask, &v, request);
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  return out;
}

bool xslfo(const RPExprContext* f) { return (f->instance->displayFlags & RP_DISPLAY_XSLFO) != 0; }

// A compiled format of the expression's own or the fallback mask; freed by
// the holder.
class Format {
 public:
  // Compilation may give null, which get passes on and the format functions turn into an empty
  // text. The context is kept because the destructor needs its storage to free the mask.
  Format(const RPExprContext* f, const char16_t* mask, std::uint8_t type, std::int32_t grouping)
      : f_(f), compiled_(rpCompileWebFormat(f->instance, mask, type, grouping)) {}
  ~Format() {
    if (compiled_) kvstg_fee(f_->instance->storage, compiled_);
  }
  // Copying is barred because two holders would free the same mask.
  Format(const Format&) = delete;
  Format& operator=(const Format&) = delete;
  const char16_t* get() const { return compiled_; }

 private:
  const RPExprContext* f_;
  char16_t* compiled_;
};

RPExprString* string_of(const RPExprNode* n, const RPExprContext* f) {
  const RPExprNode* value = op(n, 0);
  const RPExprNode* formatNode = op(n, 1);
  std::optional<Text> format;
  if (formatNode) {
    format.emplace(formatNode, f);
    // A format operand that is present but evaluates to null makes the result null, unlike an
    // absent one, which selects a default mask.
    if (!*format) return nullptr;
  }
  const bool page = value && (value->kind == 168 || value->kind == 276);
  switch (n->kind) {
    case 139: {
      const double v = rpEvalDouble(value, f);
      // Without a format a null number stays null. With one it is formatted as 0 under the null
      // request, so the mask decides what appears. The decimal case follows the same rule.
      if (!format && is_null(v)) return nullptr;
      Format mask(f, format ? format->c_str() : u"[GENERAL]", RP_TYPE_NUMBER, format ? 1 : 0);
      const int request = (format ? SHFMT_REQUEST_COMMAS_POS : 0) + (is_null(v) ? SHFMT_REQUEST_NULL : 0);
      // For XSL-FO output these page nodes give a marker text in place of the evaluated number,
      // and the mask has no effect on it. The null test above still comes first.
      if (page && xslfo(f)) return make(f, RP_XSLFO_PAGE_NUMBER_MARK);
      return make(f, format_double(mask.get(), is_null(v) ? 0 : v, request, 512));
    }
    case 332: {
      SHDEC v;
      rpEvalDecimal(value, f, &v);
      if (!format && rpIsNullDecimal(v)) return nullptr;
      Format mask(f, format ? format->c_str() : u"[GENERAL]", RP_TYPE_DECIMAL, 0);
      if (page && xslfo(f)) return make(f, RP_XSLFO_PAGE_NUMBER_MARK);
      SHDEC shown = v;
      if (rpIsNullDecimal(v)) shown = SHDEC{};
      return make(f, format_decimal(mask.get(), shown, rpIsNullDecimal(v) ? SHFMT_REQUEST_NULL : 0, 512));
    }
    case 140:
    case 141: {
      SHTime v;
      rpEvalDateTime(&v, value, f);
      const bool time = n->kind == 141;
      const char16_t* mask = u"[time]";
      if (!time) {
        // A date with no time, or with a time of exactly zero down to the microseconds, is shown
        // by the general mask alone. One second past midnight is enough to bring in the time.
        const bool midnight = !rpHasTime(v) || (v.hour == 0 && v.minute == 0 && v.second == 0 && !v.microseconds);
        mask = midnight ? u"[GENERAL]" : u"[shortdate] [time]";
      }
      Format compiled(f, format ? format->c_str() : mask, time ? RP_TYPE_TIME : RP_TYPE_DATETIME, 0);
      // Null here is decided by the part wanted, time or date, and a given format does not change
      // that. Leaving early still frees the mask through its holder.
      if (time ? !rpHasTime(v) : !rpHasDate(v)) return nullptr;
      return make(f, format_time(compiled.get(), v, 0, 512));
    }
    case 180: {
      Text s(value, f);
      // With no format the evaluated text itself is shared through a further reference instead of
      // being copied. A mask that does not compile is treated the same way.
      if (!format) return s ? rpExprStringAddRef(s.get()) : nullptr;
      char16_t* mask = rpCompileWebFormat(f->instance, format->c_str(), RP_TYPE_CHAR, 0);
      if (!mask) return s ? rpExprStringAddRef(s.get()) : nullptr;
      // Room is twice the value's length, or 200 for a null value, and at least the length of the
      // mask. A value of 10 units with a format of 30 gets 30.
      std::size_t room = s ? 2 * s.view().size() : 200;
      if (format->view().size() > room) room = format->view().size();
      std::u16string out(room + 1, u'\0');
      shformatString(out.data(), static_cast<int>(room), mask, s ? s.c_str() : u"",
                     s ? SHFMT_REQUEST_VALUE : SHFMT_REQUEST_NULL);
      kvstg_fee(f->instance->storage, mask);
      out.resize(std::char_traits<char16_t>::length(out.c_str()));
      return make(f, out);
    }
    default:
      return nullptr;
  }
}

}  // namespace

namespace rpeval {

// The text of a concatenation operand of any type.
RPExprString* operand_text(const RPExprNode* n, const RPExprContext* f) {
  // Null from here means a null operand, and concat turns that into a null result. An absent node
  // counts as null too.
  if (!n) return nullptr;
  std::int16_t type = rpExprResultType(n);
  // An aggregate's value, whose type its reference does not fix, is the
  // type of the aggregate's own expression (FIRST of a text is a text).
  if (type == RP_RESULT_UNKNOWN && (n->kind == RP_NODE_AGGREF || n->kind == RP_NODE_CUMSUM_REF)) {
    // The lookup supplies only the type; the value is still evaluated through the reference node
    // n.
    type = rpExprResultType(referenced_aggregate(f, n));
  }
  switch (type) {
    case RP_RESULT_STRING: return rpEvalString(n, f);
    case RP_RESULT_NUMBER: {
      if (xslfo(f)) {
        // The markers are chosen before evaluation, so in XSL-FO output these nodes are never
        // evaluated here and cannot come out null.
        if (n->kind == 168 || n->kind == 276) return make(f, RP_XSLFO_PAGE_NUMBER_MARK);
        if (n->kind == 169) return make(f, RP_XSLFO_PAGE_COUNT_MARK);
      }
      const double v = rpEvalDouble(n, f);
      if (is_null(v)) return nullptr;
      return make(f, format_double(default_format(f, RPFormatKind::Number), v, 0, 255));
    }
    case RP_RESULT_BOOLEAN: return make(f, rpEvalGeneric(n, f) ? u"true" : u"false");
    case RP_RESULT_TIME: {
      SHTime v;
      rpEvalDateTime(&v, n, f);
      if (!rpHasTime(v)) return nullptr;
      return make(f, format_time(default_format(f, RPFormatKind::Time), v, 0, 255));
    }
    case RP_RESULT_DATE: {
      SHTime v;
      rpEvalDateTime(&v, n, f);
      if (!rpHasDate(v)) return nullptr;
      // The default format follows the value, not the declared type: a date that carries a time is
      // shown with the date-and-time format.
      const RPFormatKind kind = rpHasTime(v) ? RPFormatKind::DateTime : RPFormatKind::Date;
      return make(f, format_time(default_format(f, kind), v, 0, 255));
    }
    case RP_RESULT_DECIMAL: {
      SHDEC v;
      rpEvalDecimal(n, f, &v);
      if (rpIsNullDecimal(v)) return nullptr;
      return make(f, format_decimal(default_format(f, RPFormatKind::Number), v, 0, 50));
    }
    default:
      return nullptr;
  }
}

}  // namespace rpeval

namespace {

RPExprString* concat(const RPExprNode* n, const RPExprContext* f) {
  RPExprString* a = operand_text(op(n, 0), f);
  // A null left operand ends the work before the right one is evaluated.
  if (!a) return nullptr;
  RPExprString* b = operand_text(op(n, 1), f);
  RPExprString* s = nullptr;
  if (b) {
    const std::size_t la = std::char_traits<char16_t>::length(a->text);
    const std::size_t lb = std::char_traits<char16_t>::length(b->text);
    // Exactly 32000 units still passes; one more leaves s null. Control then falls through to the
    // releases below instead of returning, so both operands are given back.
    if (la + lb <= kLongestText) {
      // A null source allocates room without filling it, so the copies and the terminator below
      // must all follow.
      s = rpExprStringNew(f->instance, nullptr, static_cast<std::uint32_t>(la + lb));
      if (s) {
        std::memcpy(s->text, a->text, la * sizeof(char16_t));
        std::memcpy(s->text + la, b->text, lb * sizeof(char16_t));
        s->text[la + lb] = 0;
      }
    }
  }
  rpExprStringRelease(f->instance, a);
  rpExprStringRelease(f->instance, b);
  return s;
}

RPExprString* argument_text(const RPExprNode* n, const RPExprContext* f) {
  RPArgumentValue a;
  if (!f->table || !rpEvalServices().Argument(f->table, static_cast<const RPExprArgRefNode*>(n)->index, &a))
    return nullptr;
  // A count of -1 marks a single value, and only a string is given as text; any other type yields
  // null. Other counts describe an array whose elements are joined with blanks, strings and dates
  // in single quotes: a and b give 'a' 'b'.
  if (a.count == -1) {
    if (!a.value || a.type != RP_ARGTYPE_STRING) return nullptr;
    return copy_of(f, static_cast<const char16_t*>(a.value));
  }
  if (!a.elements && a.count > 0) return nullptr;
  const char16_t* number = default_format(f, RPFormatKind::Number);
  std::u16string out;
  for (std::int16_t i = 0; i < a.count; ++i) {
    if (i) out.push_back(u' ');
    const void* e = a.elements[i];
    switch (a.type) {
      case RP_ARGTYPE_STRING:
        out.push_back(u'\'');
        // A null string element still leaves its empty pair of quotes, so later elements keep
        // their position.
        if (e) out.append(static_cast<const char16_t*>(e));
        out.push_back(u'\'');
        break;
      case RP_ARGTYPE_NUMBER: {
        // A missing element becomes the null number and is then formatted as 0 under the null
        // request.
        const double v = e ? *static_cast<const double*>(e) : RP_NULL_NUMBER;
        out.append(format_double(number, is_null(v) ? 0 : v, is_null(v) ? SHFMT_REQUEST_NULL : 0, 50));
        break;
      }
      case RP_ARGTYPE_DATETIME:
      case RP_ARGTYPE_DATE:
      case RP_ARGTYPE_TIME: {
        SHTime v{};
        if (e) std::memcpy(&v, e, sizeof v);
        char16_t text[SHDT_PARSE_TO_STRING_SIZE];
        const int kind = a.type == RP_ARGTYPE_DATETIME ? 1 : a.type == RP_ARGTYPE_DATE ? 2 : 3;
        shdtParseToString(&v, text, kind);
        out.push_back(u'\'');
        out.append(text);
        out.push_back(u'\'');
        break;
      }
      case RP_ARGTYPE_DECIMAL: {
        SHDEC v{};
        const bool null = !e || rpIsNullDecimal(*static_cast<const SHDEC*>(e));
        if (!null) std::memcpy(&v, e, sizeof v);
        out.append(format_decimal(number, v, null ? SHFMT_REQUEST_NULL : 0, 50));
        break;
      }
      default:
        return nullptr;
    }
  }
  // An array with no elements arrives here with nothing appended and gives an empty text, not
  // null.
  return make(f, out);
}

}  // namespace

// Allocates header and text as one block with room for a terminator and hands it over with one
// reference. The text may be null, in which case the units before the terminator are left unset
// for the caller to fill.
RPExprString* rpExprStringNew(RPInstance* instance, const char16_t* text, std::uint32_t length) {
  if (!instance) return nullptr;
  const auto size = static_cast<std::uint32_t>(offsetof(RPExprString, text) + (length + 1) * sizeof(char16_t));
  auto* s = static_cast<RPExprString*>(kvstg_alc(instance->storage, size, instance->pool));
  if (!s) return nullptr;
  s->refs = 1;
  if (text && length) std::memcpy(s->text, text, length * sizeof(char16_t));
  s->text[length] = 0;
  return s;
}

void rpExprStringRelease(RPInstance* instance, RPExprString* text) {
  // A null text is accepted, so callers can release results without testing them. The reference is
  // dropped before the instance is tested; without an instance the block is not freed, as its
  // storage is reached through it.
  if (text && --text->refs <= 0 && instance) kvstg_fee(instance->storage, text);
}

// Returns a reference the caller must release, or null for a null value. Each case therefore makes
// a new text, adds a reference to a stored one, or passes on the reference a nested call returned.
RPExprString* rpEvalString(const RPExprNode* n, const RPExprContext* f) {
  if (!n || !f || !f->instance) return nullptr;
  count();
  switch (n->kind) {
    case 25: {
      Item item(f, n);
      return copy_of(f, item_text(item));
    }
    case 30: return rpExprStringAddRef(static_cast<const RPExprStringNode*>(n)->text);
    case RP_NODE_AGGREF: {
      AggregateValue a;
      if (!aggregate_value(f, n, false, &a) || a.kind != RPAggregateResult::String) return nullptr;
      // The aggregate keeps its own reference to the stored text; the cast only allows the count
      // to be raised.
      return rpExprStringAddRef(const_cast<RPExprString*>(static_cast<const RPExprString*>(a.value)));
    }
    case 37:
    case 38:
    case 43: {
      const RPAttrValue* v = rpAsAttr(n);
      if (v->expr) {
        // The constant is the fallback both when there is no expression and when the expression
        // gives null. An empty text from the expression is a value and is returned.
        if (RPExprString* s = rpEvalString(v->expr, f)) return s;
      }
      return copy_of(f, v->constant.text);
    }
    case 42: return rpAsAttr(n)->expr ? rpEvalString(rpAsAttr(n)->expr, f) : nullptr;
    case 94: return concat(n, f);
    case 139: case 140: case 141: case 180: case 332: return string_of(n, f);
    // Only the chosen branch is evaluated.
    case 144: return rpEvalString(op(n, rpEvalGeneric(op(n, 0), f) ? 1 : 2), f);
    case 166: return rpEvalString(op(n, 0), f);
    case 183: {
      RPExprCallResult v;
      if (!rpEvalServices().CallFunction(f, static_cast<const RPExprCallNode*>(n), &v)) return nullptr;
      if (v.isNull) {
        // A result flagged null may still carry a text, which must be released here. Otherwise its
        // reference goes straight to the caller.
        rpExprStringRelease(f->instance, v.text);
        return nullptr;
      }
      return v.text;
    }
    case 205: return rpEvalString(compute_of(f, static_cast<const RPExprNameNode*>(n)->name), f);
    case 240: return argument_text(n, f);
    case 259: {
      const auto* c = static_cast<const RPExprCaseNode*>(n);
      const std::uint16_t b = rpCaseMatchBranch(n, f);
      // A branch number at or beyond the count means no branch matched and selects the otherwise
      // result.
      return rpEvalString(b < c->count ? c->branches[b].result : c->otherwise, f);
    }
    // Text functions.
    case 93: {
      const double v = rpEvalDouble(op(n, 0), f);
      if (is_null(v)) return nullptr;
      // Only the low 16 bits count, so 65601 (65536 + 65) gives "A". A unit of zero gives an empty
      // text, since it would act as the terminator.
      const auto unit = static_cast<char16_t>(static_cast<std::uint64_t>(count_of(v)) & 0xFFFF);
      return unit ? make(f, std::u16string_view(&unit, 1)) : make(f, u"");
    }
    case 297: {
      const double v = rpEvalDouble(op(n, 0), f);
      if (is_null(v)) return nullptr;
      // Here the low 8 bits are taken as one code page byte, so 321 (256 + 65) is byte 65. The
      // zero behind it ends the string for the conversion.
      const char bytes[2] = {static_cast<char>(static_cast<std::uint64_t>(count_of(v)) & 0xFF), 0};
      if (!bytes[0]) return make(f, u"");
      char16_t* w = kvstg_ansitostrdup(f->instance->storage, bytes, f->instance->pool);
      RPExprString* s = w ? copy_of(f, w) : make(f, u"");
      if (w) kvstg_fee(f->instance->storage, w);
      return s;
    }
    case 95: return fill(n, f, false);
    case 278: return fill(n, f, true);
    case 96: return left_right(n, f, false, false);
    case 279: return left_right(n, f, false, true);
    case 103: return left_right(n, f, true, false);
    case 280: return left_right(n, f, true, true);
    case 100: return mid(n, f, false);
    case 281: return mid(n, f, true);
    case 102: return replace(n, f, false);
    case 283: return replace(n, f, true);
    case 105: {
      const double v = rpEvalDouble(op(n, 0), f);
      if (is_null(v)) return nullptr;
      std::int64_t k = count_of(v);
      // Anything below 1 gives one blank, never an empty text. The upper limit is tested before
      // the text is built, so a huge count allocates nothing.
      if (k < 1) k = 1;
      if (k > static_cast<std::int64_t>(kLongestText)) return nullptr;
      return make(f, std::u16string(static_cast<std::size_t>(k), u' '));
    }
    case 99: return trim(n, f, true, false, false);
    case 104: return trim(n, f, false, true, true);
    case 106: return trim(n, f, true, true, false);
    case 107: return case_map(n, f, 0);
    case 98: return case_map(n, f, 1);
    case 188: return case_map(n, f, 2);
    case 127: {
      SHTime d;
      rpEvalDateTime(&d, op(n, 0), f);
      if (!rpHasDate(d)) return nullptr;
      char16_t name[60] = {};
      if (!shdtDayName(static_cast<std::int16_t>(shdtDayOfWeek(&d)), name)) return nullptr;
      return copy_of(f, name);
    }
    case 181: {
      Text request(op(n, 0), f);
      if (!request) return nullptr;
      char16_t* answer = rpEvalServices().Describe(f->instance, request.c_str());
      if (!answer) return nullptr;
      RPExprString* s = copy_of(f, answer);
      // The answer belongs to this call and is freed once copied, even if the copy failed.
      kvstg_fee(f->instance->storage, answer);
      return s;
    }
    case 147: return copy_of(f, rpEvalServices().EditText(f->instance));
    case 189: {
      const auto* c = static_cast<const RPExprColumnNode*>(op(n, 0));
      if (!c) return nullptr;
      RPDataBuffer* b = buffer_of(f);
      // The node's offset moves the read relative to the current row, and a negative result means
      // there is no such row.
      const std::int32_t row = valid_row(f, b, f->row + c->offset);
      if (row < 0) return nullptr;
      char16_t* text = rpEvalServices().LookupDisplay(f->instance, row, c->column);
      if (!text) return nullptr;
      RPExprString* s = copy_of(f, text);
      kvstg_fee(f->instance->storage, text);
      return s;
    }
    case 157: return profile_string(n, f);
    case 339: {
      Text s(op(n, 0), f);
      if (!s) return nullptr;
      return make(f, rpEvalServices().PlainText(f->instance, s.c_str()));
    }
    default:
      return nullptr;
  }
}
