// Numeric (type 2, doubles) and decimal (type 6, SHDEC) masks.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "base/controls/editmask/masks.h"
#include "base/decimal/shdec.h"
#include "base/format/shformat.h"
#include "base/render/realtext.h"
#include "platform/user/controls/controls.h"

namespace kvshared::editmask {

namespace {

// Shows a double or an SHDEC through a mask of '#' and '0' places and reads the edited text back
// as data. ParseMask reduces the mask to flags and counts, format_value builds the display text,
// and plain_number strips a display text down to sign, digits and decimal point. The key handlers
// take a snapshot of text and caret, edit a copy, usually pass it through reformat, and then set
// text and selection, so an earlier snapshot is stale after such a call. ClearSelection tells
// OnChar through overwriteNext and insertNext on the EMC how the next digit enters. StepsLeft and
// StepsRight read the current caret, so the selection must be set before they are called.
constexpr char16_t kDefaultMask[] = u"#,###.00";

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// "[currency(n)]" by the data format.
std::u16string expand_currency(const EMDataFormat& f, std::u16string_view keyword) {
  const std::size_t open = keyword.find(u'('), close = keyword.find(u')');
  // Without parentheses n stays 7; empty parentheses give 0. The cap of 1000 keeps a long digit
  // run from overflowing the int and bounds the length of the mask.
  int n = 7;
  if (open != std::u16string_view::npos && close != std::u16string_view::npos && close > open &&
      close - open - 1 <= 38) {
    n = 0;
    for (std::size_t i = open + 1; i < close && is_digit(keyword[i]); ++i) n = std::min(n * 10 + (keyword[i] - u'0'), 1000);
  }
  const int d = f.currencyDigits, g = f.monetaryGrouping;
  std::u16string integer;
  // The integer part is built from right to left, so the group commas count from the decimal
  // point. Without grouping it gets one place fewer: n = 7 and d = 2 give "####.00". When d is n
  // or more there are no integer places at all.
  if (d < n) {
    const int count = g == 0 ? n - d - 1 : n - d;
    for (int i = 0; i < count; ++i) {
      if (g > 0 && i > 0 && i % g == 0) integer.insert(integer.begin(), u',');
      integer.insert(integer.begin(), u'#');
    }
  }
  std::u16string decimals;
  if (d > 0) decimals = u"." + std::u16string(static_cast<std::size_t>(d), u'0');
  const std::u16string currency(f.currency, static_cast<std::size_t>(f.currencyLength));
  const int placement = f.currencyPlacement >= 0 && f.currencyPlacement <= 3 ? f.currencyPlacement : 0;
  return placement == 0 || placement == 2 ? currency + integer + decimals : integer + decimals + currency;
}

}  // namespace

// Never leaves the mask without a usable text: when ParseMask refuses, the default mask is set up
// by hand. The flags are cleared again there because a refused parse can already have set
// currency_ or percent_. The 5 is the index of the point in "#,###.00", the same measure ParseMask
// stores.
NumericMask::NumericMask(EMC* c, std::int32_t type, const char16_t* mask) : type_(type) {
  std::u16string parsed;
  if (ParseMask(c, mask, &parsed)) {
    mask_ = parsed;
  } else {
    mask_ = kDefaultMask;
    decimals_ = 2;
    integerLength_ = 5;
    currency_ = percent_ = 0;
    literal = 0;
  }
}

// Returns 1 and writes the accepted mask to out, or returns 0 for a null, empty or malformed one.
// Literals are allowed and recorded in the literal flag, which decides whether MaskCharAt reads
// from the left or from the right. Anything after a ';' is dropped. The caret home is changed on
// success only.
std::int32_t NumericMask::ParseMask(EMC* c, const char16_t* mask, std::u16string* out) {
  const EMDataFormat& f = format_of(c);
  const std::u16string currency(f.currency, static_cast<std::size_t>(f.currencyLength));
  currency_ = percent_ = 0;
  literal = 0;
  decimals_ = integerLength_ = 0;
  if (!mask || !mask[0]) return 0;
  std::u16string m(mask);
  const std::size_t semi = m.find(u';');
  if (semi != std::u16string::npos) m.resize(semi);
  bool keyword = false;
  if (m.rfind(u"[currency", 0) == 0) {
    m = expand_currency(f, m);
    currency_ = 1;
    keyword = true;
  }
  percent_ = m.find(u'%') != std::u16string::npos ? 1 : 0;
  bool placeholder = false, percentSeen = false;
  std::size_t point = std::u16string::npos;
  std::int32_t lit = 0;
  for (std::size_t i = 0; i < m.size(); ++i) {
    const char16_t ch = m[i];
    // The currency text is passed over as a unit, so its own characters count neither as literals
    // nor as separators. In a written mask it is recognised at the start only; in a mask expanded
    // from the keyword it may also stand at the end.
    if (!currency.empty() && m.compare(i, currency.size(), currency) == 0 && (keyword || i == 0)) {
      if (i == 0) currency_ = 1;
      i += currency.size() - 1;
      continue;
    }
    if (ch == u'#' || ch == u'0') {
      if (percentSeen) return 0;
      placeholder = true;
    } else if (ch == u'%') {
      if (!placeholder || percentSeen) return 0;
      percentSeen = true;
    } else if (ch == u',') {
      // Grouping commas need a placeholder before them and may not follow the decimal point.
      // ",###" and "#.0,0" are both refused.
      if (!placeholder || point != std::u16string::npos) return 0;
    } else if (ch == u'.') {
      if (point != std::u16string::npos) return 0;
      point = i;
    } else if (ch == u'~' || ch == u'"' || ch == u'\'' || ch == u'\\') {
      return 0;
    } else {
      lit = 1;
    }
  }
  if (!placeholder) return 0;
  literal = lit;
  if (point != std::u16string::npos) {
    // Places after the point, less a trailing '%': "#,##0.00%" has 9 characters with the point at
    // 5, which gives 9 - 5 - 1 - 1 = 2. A currency text behind the number is taken off in the next
    // step.
    decimals_ = static_cast<std::int32_t>(m.size() - point - 1 - (percent_ ? 1 : 0));
    if (currency_ && (f.currencyPlacement == 1 || f.currencyPlacement == 3) && keyword) {
      decimals_ -= static_cast<std::int32_t>(currency.size());
    }
    // This is the index of the point, so it includes grouping commas and a currency text in front:
    // 7 for "$##,###.00". integer_count measures a text the same way, which makes the two
    // comparable. Without a point it stays 0.
    integerLength_ = static_cast<std::int32_t>(point);
  }
  if (currency_ && (f.currencyPlacement == 0 || f.currencyPlacement == 2)) c->home = f.currencyLength;
  if (out) *out = m;
  return 1;
}

std::u16string NumericMask::currency_text(EMC* c) const {
  const EMDataFormat& f = format_of(c);
  return std::u16string(f.currency, static_cast<std::size_t>(f.currencyLength));
}

bool NumericMask::currency_prefix(EMC* c) const {
  const std::int32_t p = format_of(c).currencyPlacement;
  return currency_ && (p == 0 || p == 2 || p < 0 || p > 3);
}

// The currency text is cut out before compiling, and format_value adds it again around the
// formatted number. A mask that doesn't compile is replaced by the default one, and that result is
// cached under the same key.
std::u16string NumericMask::display_format(EMC* c) const {
  const EMDataFormat& f = format_of(c);
  const std::u16string culture = f.set && f.culture ? std::u16string(f.culture) : std::u16string();
  const std::u16string currency = currency_ ? currency_text(c) : std::u16string();
  // Compiled again only when the mask, the culture or the currency text changed.
  if (compiledValid_ && compiledFor_ == mask_ && compiledCulture_ == culture && compiledCurrency_ == currency) {
    return compiled_;
  }
  std::u16string m = mask_;
  if (!currency.empty()) {
    const std::size_t at = m.find(currency);
    if (at != std::u16string::npos) m.erase(at, currency.size());
  }
  char16_t compiled[256];
  const int r = !culture.empty() ? shformatCmplNumericMaskWeb(compiled, m.c_str(), 256, culture.c_str())
                                 : shformatCmplNumericMask(compiled, m.c_str(), 256);
  if (r != SHFORMAT_OK) shformatCmplNumericMask(compiled, kDefaultMask, 256);
  compiled_ = compiled;
  compiledFor_ = mask_;
  compiledCulture_ = culture;
  compiledCurrency_ = currency;
  compiledValid_ = true;
  return compiled_;
}

// A null value is shown as zero; reset_to_zero and zero_selection depend on this to get the zero
// text. The currency text is joined on before the code table lookup, so display entries are
// matched against the complete text.
std::u16string NumericMask::format_value(EMC* c, const void* value) {
  const std::u16string compiled = display_format(c);
  const EMDataFormat& f = format_of(c);
  char16_t out[257] = {};
  const bool web = f.set && f.culture;
  if (type_ == EMC_TYPE_DECIMAL) {
    SHDEC zero{};
    shSetDecFractions(&zero, 2);
    const auto* d = value ? static_cast<const SHDEC*>(value) : &zero;
    if (web) {
      shformatDecimalWeb(out, 256, compiled.c_str(), d, SHFMT_REQUEST_VALUE, f.culture);
    } else {
      shformatDecimal(out, 256, compiled.c_str(), d, SHFMT_REQUEST_VALUE);
    }
  } else {
    const double v = value ? *static_cast<const double*>(value) : 0.0;
    if (web) {
      shformatDoubleWeb(out, 256, compiled.c_str(), v, SHFMT_REQUEST_VALUE, f.culture);
    } else {
      shformatDouble(out, 256, compiled.c_str(), v, SHFMT_REQUEST_VALUE);
    }
  }
  std::u16string text = out;
  if (currency_) text = currency_prefix(c) ? currency_text(c) + text : text + currency_text(c);
  if (codeTableSpin && codeTable) {
    if (const std::u16string* d = code_display_of(codeTable, text.c_str())) text = *d;
  }
  return text;
}

char16_t* NumericMask::FormatData(EMC* c, const void* value) { return pool_copy(c, format_value(c, value)); }

// Inverse of the display format: "$1,234.50" becomes "1234.50". With dot set the decimal separator
// is written as '.', as the number readers here expect; otherwise the culture's own separator is
// kept. Signs count only before the first digit, and other characters are dropped.
std::u16string NumericMask::plain_number(EMC* c, const std::u16string& text, bool dot) {
  const EMDataFormat& f = format_of(c);
  const std::u16string cur = currency_ ? currency_text(c) : std::u16string();
  bool maskDigits = false;
  // A mask can hold the digits 1 to 9 as literals. Only then is each digit of the text checked
  // against its mask position, so that a literal digit doesn't become part of the number.
  for (char16_t ch : mask_) maskDigits = maskDigits || (ch >= u'1' && ch <= u'9');
  std::u16string out;
  bool digit = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t ch = text[i];
    // Tested before the separators, so that a currency text containing a '.' or ',' is removed
    // whole instead of leaving a stray decimal point.
    if (!cur.empty() && text.compare(i, cur.size(), cur) == 0) {
      i += cur.size() - 1;
      continue;
    }
    if (ch == f.thousands && ch != f.decimal) continue;
    if (ch == f.decimal) {
      out.push_back(dot ? u'.' : f.decimal);
    } else if ((ch == u'+' || ch == u'-') && !digit) {
      out.push_back(ch);
    } else if (is_digit(ch)) {
      const char16_t m = maskDigits ? MaskCharAt(c, text, static_cast<std::int32_t>(i)) : u'#';
      if (m == u'0' || m == u'#') {
        out.push_back(ch);
        digit = true;
      }
    }
  }
  return out;
}

namespace {
double read_double(const std::u16string& plain) {
  std::string narrow;
  for (char16_t ch : plain) narrow.push_back(static_cast<char>(ch));
  const char* b = narrow.c_str();
  // std::from_chars doesn't accept a leading '+', so it is skipped. On empty or unreadable input
  // from_chars leaves v alone and the result is 0.
  if (*b == '+') ++b;
  double v = 0;
  std::from_chars(b, narrow.c_str() + narrow.size(), v);
  return v;
}
}  // namespace

void NumericMask::show(EMC* c, const std::u16string& text, bool formatRect) {
  if (!c->edit) {
    set_text(c, text);
    return;
  }
  (void)formatRect;
  set_text(c, text);
  set_home(c, text);
  caret_home(c);
}

// Home is the first digit or sign. If that digit directly follows the decimal separator, home is
// the separator itself: in "$.50" it is 1, not 2, so integer digits can still be typed in front of
// the point. A text with neither digit nor sign leaves home as it was.
void NumericMask::set_home(EMC* c, const std::u16string& text) {
  const EMDataFormat& f = format_of(c);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_digit(text[i]) || text[i] == u'+' || text[i] == u'-') {
      std::int32_t h = static_cast<std::int32_t>(i);
      if (decimals_ > 0 && i > 0 && text[i - 1] == f.decimal) --h;
      c->home = h;
      return;
    }
  }
}

// Null or empty text counts as "0". Unreadable text returns 0 but still shows a zero value, so the
// control is left with a well-formed text either way.
std::int32_t NumericMask::SetDataString(EMC* c, const char16_t* text) {
  const EMDataFormat& f = format_of(c);
  std::u16string t = text && text[0] ? std::u16string(text) : u"0";
  std::u16string plain = plain_number(c, t, true);
  std::int32_t ok = 1;
  // The plain text has '.' as its decimal point. A culture that groups with '.' therefore passes
  // ',' here, so the two separators stay different.
  if (!shIsValidRealWeb(plain.c_str(), u'.', f.thousands == u'.' ? u',' : f.thousands)) {
    ok = 0;
    plain = u"0";
  }
  std::u16string shown;
  if (type_ == EMC_TYPE_DECIMAL) {
    SHDEC d{};
    shAsciiToDec(&d, plain.c_str());
    // The text of a percent mask is in percent while the value is a fraction: "50" is formatted as
    // 0.5. GetData and GetValue divide in the same way when they read the display.
    if (percent_) {
      SHDEC hundred{};
      shLongToDec(&hundred, 100);
      shDivDec(&d, &d, &hundred);
    }
    shown = format_value(c, &d);
  } else {
    double v = read_double(plain);
    if (percent_) v *= 0.01;
    shown = format_value(c, &v);
  }
  show(c, shown, true);
  return ok;
}

std::int32_t NumericMask::SetData(EMC* c, const void* value) {
  const std::u16string shown = format_value(c, value);
  if (c->edit) {
    set_text(c, shown);
    set_home(c, shown);
    caret_home(c);
  }
  return 1;
}

// Returns text from the control's pool: "0" for an empty display, the table's data for a known
// code, otherwise the plain number with the culture's decimal separator. A display without a
// single digit, such as a lone sign, gives null. Percent displays are returned as fractions, so
// "50%" is read as 50 / 100.
char16_t* NumericMask::GetData(EMC* c) {
  Snapshot s = snapshot(c);
  if (s.text.empty()) return pool_copy(c, u"0");
  if (codeTableSpin && codeTable) {
    if (const std::u16string* d = code_data_of(codeTable, s.text.c_str())) return pool_copy(c, *d);
  }
  std::u16string plain = plain_number(c, s.text, false);
  if (percent_) {
    double v = read_double(plain_number(c, s.text, true)) / 100;
    char16_t compiled[64], out[40] = {};
    shformatCmplNumericMask(compiled, u"[GENERAL]", 64);
    shformatDouble(out, 35, compiled, v, SHFMT_REQUEST_VALUE);
    plain = out;
  }
  if (std::none_of(plain.begin(), plain.end(), is_digit)) return nullptr;
  return pool_copy(c, plain);
}

// The result is an SHDEC for the decimal type and a double otherwise, so the caller must know the
// type to cast it. It is allocated from the control's pool. Null means there is no context or the
// allocation failed; an empty text gives a zero value.
void* NumericMask::GetValue(EMC* c) {
  Snapshot s = snapshot(c);
  const std::u16string plain = plain_number(c, s.text, true);
  if (type_ == EMC_TYPE_DECIMAL) {
    auto* d = static_cast<SHDEC*>(c->context ? kvstg_alc(c->context, sizeof(SHDEC), c->pool) : nullptr);
    if (!d) return nullptr;
    *d = SHDEC{};
    shSetDecFractions(d, 2);
    if (!plain.empty()) shAsciiToDec(d, plain.c_str());
    if (percent_) {
      SHDEC hundred{};
      shLongToDec(&hundred, 100);
      shDivDec(d, d, &hundred);
    }
    return d;
  }
  auto* v = static_cast<double*>(c->context ? kvstg_alc(c->context, sizeof(double), c->pool) : nullptr);
  if (!v) return nullptr;
  *v = read_double(plain) * (percent_ ? 0.01 : 1.0);
  return v;
}

// Gives the mask character in force at a text position, or 0 for literals, currency text, '%' and
// positions outside the mask. The editing code relies on this to tell digit places from fixed
// characters.
char16_t NumericMask::MaskCharAt(EMC*, const std::u16string& text, std::int32_t position) {
  const auto L = static_cast<std::int32_t>(mask_.size());
  if (position > L) return 0;
  if (position < 0) position = 0;
  char16_t m = 0;
  if (!literal) {
    // Aligns by distance from the right end, since the text may be shorter than the mask. With
    // mask "#,###.00" and text "12.50", position 0 is 5 from the end, and 8 - 5 = 3 is a '#'. The
    // minimum of 1 lets the caret behind the last character read the last place. A percent mask
    // reads one place further left, so the end position of "##0%" gives '0'.
    const std::int32_t fromEnd = std::max<std::int32_t>(static_cast<std::int32_t>(text.size()) - position, 1);
    const std::int32_t at = L - fromEnd - (percent_ ? 1 : 0);
    if (at < 0 || at >= L) return 0;
    m = mask_[static_cast<std::size_t>(at)];
  } else {
    if (position >= L) return 0;
    m = mask_[static_cast<std::size_t>(position)];
  }
  return m == u'#' || m == u'0' || m == u'.' || m == u',' ? m : 0;
}

std::int32_t NumericMask::IsPlaceholder(EMC*, char16_t ch) { return ch == u'#' || ch == u'0'; }

// Grouping separators are not accepted from the keyboard unless they equal the decimal separator;
// the re-format puts them in.
std::int32_t NumericMask::IsValidChar(EMC* c, char16_t ch, char16_t) {
  return is_digit(ch) || ch == format_of(c).decimal || ch == u'+' || ch == u'-';
}

// ---- Editing -----------------------------------------------------------------------
//
// Positions are caret positions: position k stands before the character k.
// Masks without literals are read against the text from its right end, masks
// with literals from its start (MaskCharAt); a text of a literal mask is as
// long as its mask, so typing there always overwrites.

namespace {
bool is_sign(char16_t c) { return c == u'+' || c == u'-'; }
std::int32_t length_of(const std::u16string& text) { return static_cast<std::int32_t>(text.size()); }
}  // namespace

// A result of 0 is ambiguous, because a text like ".50" also has its separator at 0. OnDelete and
// OnBackspace therefore search for the separator separately before they trust this index.
std::int32_t NumericMask::point_of(EMC* c, const std::u16string& text) const {
  const std::size_t p = text.find(format_of(c).decimal);
  return p == std::u16string::npos ? 0 : static_cast<std::int32_t>(p);
}

std::int32_t NumericMask::sign_at(EMC* c) const { return currency_prefix(c) ? format_of(c).currencyLength : 0; }

bool NumericMask::has_sign(EMC* c, const std::u16string& text) const {
  const auto at = static_cast<std::size_t>(sign_at(c));
  return at < text.size() && is_sign(text[at]);
}

std::int32_t NumericMask::integer_count(EMC* c, const std::u16string& text, std::int32_t position) const {
  const EMDataFormat& f = format_of(c);
  const std::int32_t from = currency_prefix(c) ? f.currencyLength : 0;
  std::int32_t n = currency_prefix(c) ? f.currencyLength : 0;
  for (std::int32_t i = from; i < position && i < length_of(text); ++i) {
    const char16_t ch = text[static_cast<std::size_t>(i)];
    if (is_digit(ch) || ch == f.thousands) ++n;
  }
  return n;
}

// Brings an edited text back into mask form. Inserting 4 into "123.00" gives "1234.00", which is
// shown as "1,234.00" and returns 1. Callers add the result to the caret to stay beside the same
// digit. For a zero value it returns 0, so the caret holds its place whatever the length did.
std::int32_t NumericMask::reformat(EMC* c, const std::u16string& text) {
  const bool sign = has_sign(c, text);
  const char16_t signChar = sign ? text[static_cast<std::size_t>(sign_at(c))] : 0;
  const std::u16string plain = plain_number(c, text, true);
  std::u16string shown;
  bool zero = false;
  if (type_ == EMC_TYPE_DECIMAL) {
    SHDEC d{};
    shAsciiToDecRnd(&d, plain.empty() ? u"0" : plain.c_str(), decimals_);
    if (percent_) {
      SHDEC hundred{};
      shLongToDec(&hundred, 100);
      shDivDec(&d, &d, &hundred);
    }
    SHDEC z{};
    zero = shCompareDec(&d, &z) == 0;
    shown = format_value(c, &d);
  } else {
    double v = read_double(plain) * (percent_ ? 0.01 : 1.0);
    zero = v == 0;
    shown = format_value(c, &v);
  }
  // Formatting can lose a sign the user typed, for instance a '+' or the '-' of a value that is
  // still zero. It is put back behind any currency text in front, unless the new text already has
  // a sign.
  if (sign && !shown.empty() && shown[0] != u'+' && shown[0] != u'-' && shown.find(u'-') == std::u16string::npos) {
    shown.insert(std::min(static_cast<std::size_t>(sign_at(c)), shown.size()), 1, signChar);
  }
  set_text(c, shown);
  return zero ? 0 : length_of(shown) - length_of(text);
}

void NumericMask::reset_to_zero(EMC* c) {
  const std::u16string zero = format_value(c, nullptr);
  set_text(c, zero);
  set_home(c, zero);
  caret_home(c);
}

// The selected part replaced by the same part of the zero text: the digits of
// a literal or all-'0' mask stay where the mask has them.
void NumericMask::zero_selection(EMC* c, const Snapshot& s, std::int32_t a, std::int32_t b) {
  const std::u16string zero = format_value(c, nullptr);
  std::u16string text = s.text;
  for (std::int32_t i = a; i < b && i < length_of(text); ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (at < zero.size()) {
      text[at] = zero[at];
    } else if (is_digit(text[at])) {
      text[at] = u'0';  // a text longer than the zero text
    }
  }
  set_text(c, text);
  set_selection(c, a, a);
}

// Masks whose digits have fixed places (decimals and no '#' before the
// separator, or literals without a currency): a cleared selection becomes the
// zero text's characters in place.
bool NumericMask::zeros_in_place() const {
  // With decimals, "000.00" and "0.##" qualify and "#,###.00" does not. A mask without any '#'
  // qualifies too, because npos is greater than the index of the point.
  const std::size_t point = mask_.find(u'.');
  const bool fixedIntegers = decimals_ > 0 && point != std::u16string::npos && mask_.find(u'#') > point;
  return fixedIntegers || (literal && !currency_ && (mask_.empty() || mask_[0] != u'$'));
}

bool NumericMask::whole_selection(EMC* c, const Snapshot& s) const {
  const std::int32_t a = std::min(s.start, s.end), b = std::max(s.start, s.end);
  if (b < length_of(s.text)) return false;
  if (a == 0) return true;
  // With a currency text that begins the mask, a selection that starts within it.
  const std::u16string cur = currency_text(c);
  return currency_ && !cur.empty() && mask_.compare(0, cur.size(), cur) == 0 && a < length_of(cur);
}

// Returns 1 on every path, including refused keys, which only beep. A selection is cleared first,
// then limits, sign, decimal separator and digit are handled in that order, each on the state the
// step before left behind.
std::int32_t NumericMask::OnChar(EMC* c, char16_t ch, kvp::LPARAM lParam) {
  const EMDataFormat& f = format_of(c);
  if (!IsValidChar(c, ch, 0)) {
    beep();
    return 1;
  }
  Snapshot s = snapshot(c);
  const bool selected = s.start != s.end;
  // A sign is refused whatever the selection would leave: a refused key changes no text.
  if (is_sign(ch) && (literal || (selected && std::min(s.start, s.end) != c->home &&
                                   (zeros_in_place() || !whole_selection(c, s))))) {
    beep();
    return 1;
  }
  // These two flags carry ClearSelection's answer back to this method. They are reset before the
  // call and again after being read, so a value from an earlier key can't change how this digit
  // enters.
  c->overwriteNext = c->insertNext = 0;
  if (selected) {
    if (!ClearSelection(c, ch, lParam, 0)) {
      beep();
      return 1;
    }
    s = snapshot(c);
  }
  const bool overwriteNext = selected && c->overwriteNext;
  const bool insertNext = selected && !overwriteNext && c->insertNext;
  c->overwriteNext = c->insertNext = 0;

  std::u16string text = s.text;
  std::int32_t k = s.start;
  const std::int32_t L = length_of(mask_), len = length_of(text), d = decimals_;
  const std::int32_t p = point_of(c, text);
  const bool sign = has_sign(c, text);

  // Length limits.
  const bool limit = !sign ? (percent_ ? k >= L - 1 : d > 0 ? k == p + d + 1 : k >= L)
                           : k >= L + 1 || (d > 0 && k >= p + d + 1) || (percent_ && k >= L);
  if (limit) {
    beep();
    return 1;
  }

  if (is_sign(ch)) {
    if (k != c->home) {
      beep();
      return 1;
    }
    if (sign) {
      text[static_cast<std::size_t>(sign_at(c))] = ch;
    } else if (overwriteNext && k < len && text[static_cast<std::size_t>(k)] != f.decimal) {
      // Overwriting replaces the zero left by a cleared selection, so "0" becomes "-" and not
      // "-0". The text is set without a re-format, since there may be no number in it yet.
      text[static_cast<std::size_t>(k)] = ch;
    } else {
      text.insert(static_cast<std::size_t>(k), 1, ch);
    }
    set_text(c, text);
    set_selection(c, k + 1, k + 1);
    return 1;
  }
  // A digit entered here would land in front of the sign.
  if (sign && k == sign_at(c)) {
    beep();
    return 1;
  }

  // The governing mask character. A sign shifts the positions of a mask read
  // from the start; one read from the right end is aligned without it.
  const bool full = len >= L + (sign ? 1 : 0);
  // A full text is overwritten, so the caret has to pass the grouping separator or the digit would
  // replace it.
  if (full && k < len && text[static_cast<std::size_t>(k)] == f.thousands) ++k;
  const std::int32_t shift = literal && sign ? 1 : 0;
  if (!MaskCharAt(c, text, k - shift)) {
    if (!literal) {
      beep();
      return 1;
    }
    do {
      ++k;
    } while (k - shift <= L && !MaskCharAt(c, text, k - shift));
    if (k - shift > L) {
      beep();
      return 1;
    }
  }

  if (ch == f.decimal) {
    if (d == 0) {
      beep();
      return 1;
    }
    // Typing the separator inside the integer part drops the digits up to the point: "123.00" with
    // the caret at 1 becomes "1.00". The point is then looked up again because the re-format may
    // have moved it.
    if (k < p) {
      text.erase(static_cast<std::size_t>(k), static_cast<std::size_t>(p - k));
      reformat(c, text);
    }
    const std::int32_t after = point_of(c, snapshot(c).text) + 1;
    set_selection(c, after, after);
    return 1;
  }

  // A digit: overwrite or insert.
  bool overwrite = false;
  if (overwriteNext) {
    overwrite = true;
  } else if (insertNext) {
    overwrite = false;
  } else if (d == 0) {
    overwrite = full;
  } else {
    // When the integer part is full, a digit typed at the point goes on into the decimals. With
    // "#,###.00" and "1,234.00", integer_count is 5 and so is integerLength_; a 9 typed at 5 moves
    // to 6 and gives "1,234.90". With room left, the digit is inserted before the point.
    const bool integerFull = integer_count(c, text, p) >= integerLength_;
    if (k == p) {
      if (integerFull) ++k;  // on to the first decimal place
      overwrite = integerFull;
    } else {
      overwrite = k > p || full || integerFull;
    }
  }
  std::int32_t delta = 0;
  if (overwrite) {
    if (k < length_of(text)) {
      text[static_cast<std::size_t>(k)] = ch;
    } else {
      text.push_back(ch);
    }
    // A changed integer digit needs a re-format, since grouping or leading zeros may change.
    // Overwritten decimals keep their places, so the text is stored as typed.
    if (d == 0 || k < p) {
      delta = reformat(c, text);
    } else {
      set_text(c, text);
    }
  } else {
    text.insert(static_cast<std::size_t>(k), 1, ch);
    delta = reformat(c, text);
  }
  // A shrink moves the caret only when the digit was inserted.
  const std::int32_t now = std::clamp<std::int32_t>(k + (overwrite ? std::max(delta, 0) : delta), 0,
                                                    length_of(snapshot(c).text));
  set_selection(c, now, now);

  bool last;
  if (!sign) {
    // Asks whether the digit just entered took the last place; p is the index of the point before
    // the edit. In "12.50" a digit at 4 satisfies now == p + d (2 + 2), though the text is shorter
    // than its mask. With autoskip the parent is then notified and the caret isn't stepped on.
    last = percent_ ? now + 1 == L - 1 : now + 1 == L || (d > 0 && (now == p + d || (now == p && now + 2 == L)));
  } else {
    last = now + 1 == L + 1 || (d > 0 && now + 1 == p + d + 1);
  }
  if (last && c->autoskip) {
    // A zero inserted at position 0 that didn't lengthen the text was dropped by the re-format.
    // The caret then stays in front, or it would step over a character the user didn't type.
    notify(c, EMN_AUTOSKIPNEXT);
  } else if (!(ch == u'0' && !overwrite && k == 0 && d > 0 && length_of(snapshot(c).text) <= len)) {
    const std::int32_t step = StepsRight(c);
    set_selection(c, now + step, now + step);
  }
  return 1;
}

// Shared by Delete and Backspace. Passing ch = 0 with the clear flag removes the selection without
// preparing for a digit to follow.
std::int32_t NumericMask::clear_selected(EMC* c) {
  ClearSelection(c, 0, 0, 1);
  notify(c, kvp::EN_UPDATE);
  mark_modified(c);
  return 1;
}

// The digit at k deleted and the text re-formatted. The caret follows a
// growth, and a shrink unless that would put it before the home position.
std::int32_t NumericMask::delete_digit(EMC* c, std::u16string text, std::int32_t k) {
  text.erase(static_cast<std::size_t>(k), 1);
  // The change is measured against the text after the erase. Removing the 4 from "1,234.00" leaves
  // "1,23.00", which becomes "123.00": delta is -1 and the caret goes from 4 to 3, still in front
  // of the point.
  const std::int32_t delta = reformat(c, text);
  const std::int32_t caret = delta > 0 || (delta < 0 && k + delta >= c->home) ? k + delta : k;
  const std::int32_t at = std::clamp<std::int32_t>(caret, 0, length_of(snapshot(c).text));
  set_selection(c, at, at);
  return 1;
}

// Deletes the character right of the caret. Places the mask marks '0' are zeroed after the point,
// places marked '#' are removed, and integer digits go through delete_digit. Behind the last place
// it beeps; at the end of a shorter text it does nothing.
std::int32_t NumericMask::OnDelete(EMC* c, kvp::WPARAM, kvp::LPARAM) {
  const EMDataFormat& f = format_of(c);
  Snapshot s = snapshot(c);
  if (s.start != s.end) return clear_selected(c);
  std::u16string text = s.text;
  std::int32_t k = s.start;
  const std::int32_t L = length_of(mask_), d = decimals_;
  const bool point = text.find(f.decimal) != std::u16string::npos;
  if ((k >= length_of(text) && length_of(text) == L) || (d > 0 && point && k == point_of(c, text) + d + 1)) {
    beep();
    return 1;
  }
  if (k >= length_of(text)) return 1;
  if (k == c->home && is_sign(text[static_cast<std::size_t>(k)])) {
    text.erase(static_cast<std::size_t>(k), 1);
    set_text(c, text);
    set_selection(c, k, k);
    return 1;
  }
  // A separator: the position after it is the one deleted.
  bool changed = false;
  if (text[static_cast<std::size_t>(k)] == f.thousands && f.thousands != f.decimal) {
    if (literal) {
      ++k;
    } else {
      // Taking the separator out puts the digit behind it at k: "1,234.00" at 1 becomes "1234.00"
      // with the 2 next. The changed flag makes sure this shorter text is written even if nothing
      // further is deleted.
      text.erase(static_cast<std::size_t>(k), 1);
      changed = true;
    }
  } else if (text[static_cast<std::size_t>(k)] == f.decimal) {
    ++k;
  }
  if (k >= length_of(text) || !IsPlaceholder(c, MaskCharAt(c, text, k))) {
    if (changed) set_text(c, text);
    const std::int32_t to = std::min(k + 1, length_of(text));
    set_selection(c, to, to);
    return 1;
  }
  const std::int32_t p = point_of(c, text);
  if (d > 0 && point && k > p) {
    // A '0' place must stay filled, so its digit turns into '0' and the caret moves on; staying
    // would make a repeated Delete zero the same place again. At a '#' place the following digits
    // close up, so the caret stays.
    if (MaskCharAt(c, text, k) == u'0') {
      text[static_cast<std::size_t>(k)] = u'0';
      set_text(c, text);
      set_selection(c, k + 1, k + 1);
    } else {
      text.erase(static_cast<std::size_t>(k), 1);
      set_text(c, text);
      set_selection(c, k, k);
    }
    return 1;
  }
  if (d == 0 && literal) {
    text[static_cast<std::size_t>(k)] = u'0';
    set_text(c, text);
    set_selection(c, k, k);
    const std::int32_t step = StepsRight(c);
    set_selection(c, k + step, k + step);
    return 1;
  }
  return delete_digit(c, text, k);
}

// Mirrors OnDelete for the character left of the caret. At or before home nothing is deleted, and
// with autoskip the parent is told to go to the previous control.
std::int32_t NumericMask::OnBackspace(EMC* c, kvp::WPARAM w, kvp::LPARAM l) {
  const EMDataFormat& f = format_of(c);
  Snapshot s = snapshot(c);
  if (s.start != s.end) return clear_selected(c);
  const std::int32_t k = s.start;
  if (k <= c->home) {
    if (c->autoskip) notify(c, EMN_AUTOSKIPPREV);
    return 1;
  }
  std::u16string text = s.text;
  const std::int32_t j = k - 1;  // the character deleted
  const char16_t before = text[static_cast<std::size_t>(j)];
  if (j == c->home && is_sign(before)) {
    text.erase(static_cast<std::size_t>(j), 1);
    set_text(c, text);
    set_selection(c, j, j);
    return 1;
  }
  // A separator: the digit before it is the one deleted (the re-format takes
  // a thousands separator away with it where it is no longer needed).
  if (before == f.decimal || before == f.thousands) {
    set_selection(c, j, j);
    // Runs again with the caret in front of the separator. Each round moves the caret one to the
    // left, so the recursion ends at a digit, a literal or the home position.
    return OnBackspace(c, w, l);
  }
  if (!IsPlaceholder(c, MaskCharAt(c, text, j))) {
    set_selection(c, j, j);
    return 1;
  }
  const std::int32_t d = decimals_;
  const bool point = text.find(f.decimal) != std::u16string::npos;
  if (d > 0 && point && j > point_of(c, text)) {
    if (MaskCharAt(c, text, j) == u'0') {
      text[static_cast<std::size_t>(j)] = u'0';
    } else {
      text.erase(static_cast<std::size_t>(j), 1);
    }
    set_text(c, text);
    // After the first decimal is deleted the caret goes in front of the point as well: from 4 in
    // "12.50" the text becomes "12.00" and the caret 2. The next Backspace then reaches the
    // integer digits directly.
    const std::int32_t caret = j > 0 && text[static_cast<std::size_t>(j - 1)] == f.decimal ? j - 1 : j;
    set_selection(c, caret, caret);
    return 1;
  }
  if (d == 0 && literal) {
    text[static_cast<std::size_t>(j)] = u'0';
    set_text(c, text);
    // StepsLeft reads the caret from the control, so it has to be at k before the step is taken.
    set_selection(c, k, k);
    const std::int32_t step = StepsLeft(c, 1);
    set_selection(c, k - step, k - step);
    return 1;
  }
  return delete_digit(c, text, j);
}

// Returns 1 when the selection was handled and 0 when the key must be refused. With clear set,
// nothing is typed afterwards. Otherwise OnChar enters its character next, and the caret and the
// two flags left here decide where and how.
std::int32_t NumericMask::ClearSelection(EMC* c, char16_t ch, kvp::LPARAM, std::int32_t clear) {
  const EMDataFormat& f = format_of(c);
  Snapshot s = snapshot(c);
  // The selection may have been made backwards, so the bounds are put in order before they are
  // used as indexes.
  const std::int32_t a = std::min(s.start, s.end), b = std::max(s.start, s.end);
  // A typed character is a digit, the decimal separator or a sign. Any other
  // character changes nothing unless it clears: Ctrl+X (24) comes with the
  // clear flag and cuts as WM_CUT does; a letter typed over a selection does not.
  const bool typed = ch != 0 && IsValidChar(c, ch, 0);
  if (ch != 0 && !typed && !clear) return 0;

  // A sign over a selection from the home position starts a new number.
  if (is_sign(ch) && a == c->home) {
    const bool whole = a == 0 && b >= length_of(s.text);
    reset_to_zero(c);
    notify(c, kvp::EN_CHANGE);
    const Snapshot z = snapshot(c);
    // If the zero text has the point at the caret, as in ".00", there is no integer digit to
    // replace. The sign must then be inserted, or it would overwrite the separator.
    const bool onPoint = z.start < length_of(z.text) && z.text[static_cast<std::size_t>(z.start)] == f.decimal;
    if (whole && !(decimals_ > 0 && onPoint)) {
      c->overwriteNext = 1;
    } else {
      c->insertNext = 1;
    }
    return 1;
  }

  if (zeros_in_place()) {
    zero_selection(c, s, a, b);
    const Snapshot z = snapshot(c);
    // What now stands at the caret decides: a zero digit is replaced by the next digit, while in
    // front of a separator or literal the digit is inserted.
    const bool digit = a < length_of(z.text) && is_digit(z.text[static_cast<std::size_t>(a)]);
    (digit ? c->overwriteNext : c->insertNext) = 1;
    return 1;
  }

  if (!typed && !clear) return 0;
  if (whole_selection(c, s)) {
    reset_to_zero(c);
    if (clear) notify(c, kvp::EN_CHANGE);
    if (!typed) return 1;
    if (decimals_ == 0) {
      if (literal || !percent_) c->overwriteNext = 1;
      return 1;
    }
    const std::int32_t p = point_of(c, snapshot(c).text);
    if (ch == f.decimal) {
      set_selection(c, p + 1, p + 1);
      c->overwriteNext = 1;
    } else {
      // The digit is inserted directly before the point and the re-format removes the spare zero:
      // 5 typed on "0.00" gives "05.00" and then "5.00".
      set_selection(c, p, p);
      c->insertNext = 1;
    }
    return 1;
  }

  std::u16string text = s.text;
  if (decimals_ > 0) {
    const std::int32_t p = point_of(c, text);
    // Behind the point digits are zeroed, so the remaining decimals keep their value; before it
    // they are removed. Selecting 2 to 7 in "1,234.56" does both: zeroing gives "1,234.06",
    // erasing gives "1,.06", and the re-format shows "1.06" with the caret on the point.
    if (a > p) {
      for (std::int32_t i = a; i < b; ++i) text[static_cast<std::size_t>(i)] = u'0';
      reformat(c, text);
      set_selection(c, a, a);
    } else if (b > p) {
      // The decimals are zeroed before the integer part is erased, because the erase shifts every
      // index behind it.
      for (std::int32_t i = p + 1; i < b; ++i) text[static_cast<std::size_t>(i)] = u'0';
      text.erase(static_cast<std::size_t>(a), static_cast<std::size_t>(p - a));
      reformat(c, text);
      const std::int32_t np = point_of(c, snapshot(c).text);
      set_selection(c, np, np);
    } else {
      text.erase(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
      const std::int32_t caret = std::clamp<std::int32_t>(a + reformat(c, text), 0, length_of(snapshot(c).text));
      set_selection(c, caret, caret);
    }
    return 1;
  }
  // zeros_in_place has already taken the literal masks without a currency text; those that remain,
  // such as masks with one, keep their length here as well.
  if (literal) {
    zero_selection(c, s, a, b);
    return 1;
  }
  text.erase(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
  std::int32_t delta = 0;
  // A mask of nothing but '0' places would be padded to full length by a re-format, so the
  // shortened text is kept to leave room for typing.
  if (mask_.find_first_not_of(u'0') == std::u16string::npos) {
    set_text(c, text);
  } else {
    delta = reformat(c, text);
  }
  const std::int32_t caret =
      std::clamp<std::int32_t>(std::max(a + delta, c->home), 0, length_of(snapshot(c).text));
  set_selection(c, caret, caret);
  return 1;
}

void NumericMask::Release(EMC*) { mask_.clear(); }
void NumericMask::OnMouseUp(EMC*, kvp::WPARAM, kvp::LPARAM) {}

// Counts how far the caret moves left, without moving it. At home it returns 0, or notifies the
// parent and still returns a count when autoskip is on. A grouping separator counts 2, so the
// caret passes the digit before it too: from 2 in "1,234" to 0.
std::int32_t NumericMask::StepsLeft(EMC* c, std::int32_t backspace) {
  const EMDataFormat& f = format_of(c);
  Snapshot s = snapshot(c);
  const std::int32_t k = s.start;
  const bool wholeSelected = !s.text.empty() && s.start == 0 && s.end == length_of(s.text);
  if (k <= c->home && !wholeSelected) {
    if (!c->autoskip) return 0;
    notify(c, EMN_AUTOSKIPPREV);
  }
  if (k > 0 && k <= length_of(s.text)) {
    const char16_t before = s.text[static_cast<std::size_t>(k - 1)];
    if (before == f.decimal) return 1;
    if (before == f.thousands) return 2;
  }
  if (!literal) return 1;
  // Over the literals before the caret, up to the first placeholder.
  std::int32_t n = 1;
  // With mask "00-00" and text "12-34", Backspace from 4 looks at position 2 first, finds the '-'
  // and returns 2, so the caret lands right behind the 2. A plain left move from 4 looks at
  // position 3, a placeholder, and returns 1.
  for (std::int32_t i = 1; i <= k && !IsPlaceholder(c, MaskCharAt(c, s.text, k - i - (backspace ? 1 : 0))); ++i) ++n;
  return n;
}

// Counterpart of StepsLeft. The end of the text stops the caret only when the text has the mask's
// length. From 0 in "1,234" it returns 2, which puts the caret behind the separator.
std::int32_t NumericMask::StepsRight(EMC* c) {
  const EMDataFormat& f = format_of(c);
  Snapshot s = snapshot(c);
  const std::int32_t k = s.start, len = length_of(s.text);
  if (len == length_of(mask_) && k >= len) {
    if (!c->autoskip) return 0;
    notify(c, EMN_AUTOSKIPNEXT);
  }
  if (k < len && s.text[static_cast<std::size_t>(k)] == f.decimal) return 1;
  if (k + 1 < len && s.text[static_cast<std::size_t>(k + 1)] == f.thousands) return 2;
  if (!literal) return 1;
  // Over the literals after the caret, up to the first placeholder; a grouping
  // separator is passed without counting.
  std::int32_t n = 1;
  // With mask "00-00" and text "12-34", the caret at 1 finds the '-' at 2 and a placeholder at 3,
  // so the step is 2 and the caret lands on the 3.
  for (std::int32_t i = k + 1; i < len; ++i) {
    const char16_t m = MaskCharAt(c, s.text, i);
    if (IsPlaceholder(c, m)) break;
    if (m != u',') ++n;
  }
  return n;
}

}  // namespace kvshared::editmask
