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

constexpr char16_t kDefaultMask[] = u"#,###.00";

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// "[currency(n)]" by the data format.
std::u16string expand_currency(const EMDataFormat& f, std::u16string_view keyword) {
  const std::size_t open = keyword.find(u'('), close = keyword.find(u')');
  int n = 7;
  if (open != std::u16string_view::npos && close != std::u16string_view::npos && close > open &&
      close - open - 1 <= 38) {
    n = 0;
    for (std::size_t i = open + 1; i < close && is_digit(keyword[i]); ++i) n = std::min(n * 10 + (keyword[i] - u'0'), 1000);
  }
  const int d = f.currencyDigits, g = f.monetaryGrouping;
  std::u16string integer;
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
    decimals_ = static_cast<std::int32_t>(m.size() - point - 1 - (percent_ ? 1 : 0));
    if (currency_ && (f.currencyPlacement == 1 || f.currencyPlacement == 3) && keyword) {
      decimals_ -= static_cast<std::int32_t>(currency.size());
    }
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

std::u16string NumericMask::plain_number(EMC* c, const std::u16string& text, bool dot) {
  const EMDataFormat& f = format_of(c);
  const std::u16string cur = currency_ ? currency_text(c) : std::u16string();
  bool maskDigits = false;
  for (char16_t ch : mask_) maskDigits = maskDigits || (ch >= u'1' && ch <= u'9');
  std::u16string out;
  bool digit = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t ch = text[i];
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

std::int32_t NumericMask::SetDataString(EMC* c, const char16_t* text) {
  const EMDataFormat& f = format_of(c);
  std::u16string t = text && text[0] ? std::u16string(text) : u"0";
  std::u16string plain = plain_number(c, t, true);
  std::int32_t ok = 1;
  if (!shIsValidRealWeb(plain.c_str(), u'.', f.thousands == u'.' ? u',' : f.thousands)) {
    ok = 0;
    plain = u"0";
  }
  std::u16string shown;
  if (type_ == EMC_TYPE_DECIMAL) {
    SHDEC d{};
    shAsciiToDec(&d, plain.c_str());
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

char16_t NumericMask::MaskCharAt(EMC*, const std::u16string& text, std::int32_t position) {
  const auto L = static_cast<std::int32_t>(mask_.size());
  if (position > L) return 0;
  if (position < 0) position = 0;
  char16_t m = 0;
  if (!literal) {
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

std::int32_t NumericMask::IsValidChar(EMC* c, char16_t ch, char16_t) {
  return is_digit(ch) || ch == format_of(c).decimal || ch == u'+' || ch == u'-';
}

// ---- Editing -----------------------------------------------------------------------

std::int32_t NumericMask::point_of(EMC* c, const std::u16string& text) const {
  const std::size_t p = text.find(format_of(c).decimal);
  return p == std::u16string::npos ? -1 : static_cast<std::int32_t>(p);
}

bool NumericMask::has_sign(EMC* c, const std::u16string& text) const {
  const std::size_t at = currency_prefix(c) ? static_cast<std::size_t>(format_of(c).currencyLength) : 0;
  return at < text.size() && (text[at] == u'+' || text[at] == u'-');
}

std::int32_t NumericMask::integer_places() const {
  const std::size_t point = mask_.find(u'.');
  const std::u16string part = mask_.substr(0, point);
  return static_cast<std::int32_t>(std::count_if(part.begin(), part.end(), [](char16_t ch) { return ch == u'#' || ch == u'0'; }));
}

std::int32_t NumericMask::reformat(EMC* c, const std::u16string& text) {
  const bool sign = has_sign(c, text);
  const char16_t signChar = sign ? text[currency_prefix(c) ? static_cast<std::size_t>(format_of(c).currencyLength) : 0] : 0;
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
  if (sign && !shown.empty() && shown[0] != u'+' && shown[0] != u'-' && shown.find(u'-') == std::u16string::npos) {
    const std::size_t at = currency_prefix(c) ? static_cast<std::size_t>(format_of(c).currencyLength) : 0;
    shown.insert(std::min(at, shown.size()), 1, signChar);
  }
  set_text(c, shown);
  return zero ? 0 : static_cast<std::int32_t>(shown.size()) - static_cast<std::int32_t>(text.size());
}

std::int32_t NumericMask::OnChar(EMC* c, char16_t ch, kvp::LPARAM) {
  const EMDataFormat& f = format_of(c);
  if (!IsValidChar(c, ch, 0)) {
    beep();
    return 1;
  }
  Snapshot s = snapshot(c);
  if (s.start != s.end) {
    if (!ClearSelection(c, ch, 0, 0)) {
      beep();
      return 1;
    }
    s = snapshot(c);
  }
  std::u16string text = s.text;
  std::int32_t k = s.start;
  const std::int32_t p = point_of(c, text);
  const std::int32_t len = static_cast<std::int32_t>(text.size());
  const bool sign = has_sign(c, text);
  const bool overwrite = c->overwriteNext != 0;
  c->overwriteNext = c->insertNext = 0;
  if (ch == u'+' || ch == u'-') {
    if (k != c->home || literal) {
      beep();
      return 1;
    }
    if (sign) {
      text[static_cast<std::size_t>(k)] = ch;
    } else {
      text.insert(static_cast<std::size_t>(k), 1, ch);
    }
    set_text(c, text);
    set_selection(c, k + 1, k + 1);
    return 1;
  }
  if (sign && k == c->home) {
    beep();
    return 1;
  }
  if (ch == f.decimal) {
    if (decimals_ == 0 || p < 0) {
      beep();
      return 1;
    }
    if (k < p) {
      text.erase(static_cast<std::size_t>(k), static_cast<std::size_t>(p - k));
      set_text(c, text);
      reformat(c, text);
    }
    const std::int32_t np = point_of(c, snapshot(c).text);
    set_selection(c, np + 1, np + 1);
    return 1;
  }
  // A digit.
  const bool integerPart = decimals_ == 0 || p < 0 || k <= p;
  if (integerPart) {
    const std::int32_t end = p < 0 ? len : p;
    std::int32_t digits = 0;
    for (std::int32_t i = 0; i < end; ++i) digits += is_digit(text[static_cast<std::size_t>(i)]) ? 1 : 0;
    const bool full = digits >= integer_places();
    if (k < len && text[static_cast<std::size_t>(k)] == f.thousands && (full || overwrite)) ++k;
    bool inserted = false;
    if ((full || overwrite) && k < end && is_digit(text[static_cast<std::size_t>(k)])) {
      text[static_cast<std::size_t>(k)] = ch;
    } else if (full) {
      beep();
      return 1;
    } else {
      text.insert(static_cast<std::size_t>(k), 1, ch);
      inserted = true;
    }
    const std::int32_t delta = reformat(c, text);
    // After the digit, moved by what the re-format added (a shrink counts only when inserting).
    std::int32_t caret = k + 1 + (inserted || delta > 0 ? delta : 0);
    caret = std::clamp<std::int32_t>(caret, 0, static_cast<std::int32_t>(snapshot(c).text.size()));
    set_selection(c, caret, caret);
  } else {
    if (k > p + decimals_ || k >= len || !is_digit(text[static_cast<std::size_t>(k)])) {
      beep();
      return 1;
    }
    text[static_cast<std::size_t>(k)] = ch;
    set_text(c, text);
    set_selection(c, k + 1, k + 1);
  }
  // The last input position: autoskip.
  const Snapshot after = snapshot(c);
  const std::int32_t np = point_of(c, after.text);
  const bool last = decimals_ > 0 && np >= 0 ? after.start == np + decimals_ + 1
                                              : after.start >= static_cast<std::int32_t>(after.text.size());
  if (last && c->autoskip) notify(c, EMN_AUTOSKIPNEXT);
  return 1;
}

std::int32_t NumericMask::OnDelete(EMC* c, kvp::WPARAM, kvp::LPARAM) {
  const EMDataFormat& f = format_of(c);
  Snapshot s = snapshot(c);
  if (s.start != s.end) {
    ClearSelection(c, 0, 0, 1);
    notify(c, kvp::EN_UPDATE);
    mark_modified(c);
    return 1;
  }
  std::u16string text = s.text;
  std::int32_t k = s.start;
  const std::int32_t len = static_cast<std::int32_t>(text.size());
  std::int32_t p = point_of(c, text);
  if (k >= len || (decimals_ > 0 && p >= 0 && k >= p + decimals_ + 1)) {
    beep();
    return 1;
  }
  if (k == c->home && (text[static_cast<std::size_t>(k)] == u'+' || text[static_cast<std::size_t>(k)] == u'-')) {
    text.erase(static_cast<std::size_t>(k), 1);
    set_text(c, text);
    set_selection(c, k, k);
    return 1;
  }
  if (text[static_cast<std::size_t>(k)] == f.thousands || text[static_cast<std::size_t>(k)] == f.decimal) ++k;
  if (k >= len) return 1;
  if (decimals_ > 0 && p >= 0 && k > p) {
    const char16_t m = mask_[std::min(mask_.size() - 1, static_cast<std::size_t>(mask_.find(u'.') + (k - p)))];
    if (m == u'0') {
      text[static_cast<std::size_t>(k)] = u'0';
    } else {
      text.erase(static_cast<std::size_t>(k), 1);
    }
    set_text(c, text);
    set_selection(c, k + 1, k + 1);
    return 1;
  }
  text.erase(static_cast<std::size_t>(k), 1);
  const std::int32_t delta = reformat(c, text);
  std::int32_t caret = k + delta + 1;
  if (caret < c->home) caret = c->home;
  caret = std::clamp<std::int32_t>(caret, 0, static_cast<std::int32_t>(snapshot(c).text.size()));
  set_selection(c, caret, caret);
  return 1;
}

std::int32_t NumericMask::OnBackspace(EMC* c, kvp::WPARAM w, kvp::LPARAM l) {
  const EMDataFormat& f = format_of(c);
  Snapshot s = snapshot(c);
  if (s.start != s.end) return OnDelete(c, w, l);
  if (s.start <= c->home) {
    if (c->autoskip) notify(c, EMN_AUTOSKIPPREV);
    return 1;
  }
  const char16_t before = s.text[static_cast<std::size_t>(s.start - 1)];
  if (before == f.decimal || (before == f.thousands && literal)) {
    set_selection(c, s.start - 1, s.start - 1);
    return OnBackspace(c, w, l);
  }
  std::int32_t k = s.start - 1;
  if (before == f.thousands) --k;
  if (k < 0) return 1;
  set_selection(c, k, k);
  return OnDelete(c, w, l);
}

std::int32_t NumericMask::ClearSelection(EMC* c, char16_t ch, kvp::LPARAM, std::int32_t clear) {
  const EMDataFormat& f = format_of(c);
  Snapshot s = snapshot(c);
  const std::int32_t a = std::min(s.start, s.end), b = std::max(s.start, s.end);
  const bool typed = ch != 0 && (is_digit(ch) || ch == f.decimal || ch == u'+' || ch == u'-');
  if (ch != 0 && !typed) return 0;
  if (!typed && !clear) return 0;
  const bool whole = a <= (currency_prefix(c) ? std::min(c->home, a) : 0) && b >= static_cast<std::int32_t>(s.text.size());
  if (whole || (a == c->home && (ch == u'+' || ch == u'-'))) {
    const std::u16string zero = format_value(c, nullptr);
    set_text(c, zero);
    set_home(c, zero);
    if (clear && !typed) notify(c, kvp::EN_CHANGE);
    const std::int32_t p = point_of(c, zero);
    if (decimals_ > 0 && p >= 0 && typed) {
      if (ch == f.decimal) {
        set_selection(c, p + 1, p + 1);
        c->overwriteNext = 1;
      } else {
        set_selection(c, p, p);
        c->insertNext = 1;
        // The zero before the separator is replaced by what is typed.
        if (p > c->home && zero[static_cast<std::size_t>(p - 1)] == u'0') {
          set_selection(c, p - 1, p - 1);
          c->overwriteNext = 1;
        }
      }
    } else {
      caret_home(c);
      if (typed && !percent_) c->overwriteNext = 1;
    }
    return 1;
  }
  std::u16string text = s.text;
  const std::int32_t p = point_of(c, text);
  if (decimals_ > 0 && p >= 0 && a > p) {
    for (std::int32_t i = a; i < b; ++i) text[static_cast<std::size_t>(i)] = u'0';
    reformat(c, text);
    set_selection(c, a, a);
    return 1;
  }
  if (decimals_ > 0 && p >= 0 && b > p) {
    for (std::int32_t i = p + 1; i < b; ++i) text[static_cast<std::size_t>(i)] = u'0';
    text.erase(static_cast<std::size_t>(a), static_cast<std::size_t>(p - a));
    reformat(c, text);
    const std::int32_t np = point_of(c, snapshot(c).text);
    set_selection(c, np, np);
    return 1;
  }
  text.erase(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
  const std::int32_t delta = reformat(c, text);
  std::int32_t caret = std::max(a + delta + (b - a), c->home);
  caret = std::clamp<std::int32_t>(caret, 0, static_cast<std::int32_t>(snapshot(c).text.size()));
  set_selection(c, caret, caret);
  return 1;
}

void NumericMask::Release(EMC*) { mask_.clear(); }
void NumericMask::OnMouseUp(EMC*, kvp::WPARAM, kvp::LPARAM) {}

std::int32_t NumericMask::StepsLeft(EMC* c, std::int32_t) {
  const EMDataFormat& f = format_of(c);
  Snapshot s = snapshot(c);
  const bool wholeSelected = !s.text.empty() && s.start == 0 && s.end == static_cast<std::int32_t>(s.text.size());
  if (s.start <= c->home && !wholeSelected) {
    if (!c->autoskip) return 0;
    notify(c, EMN_AUTOSKIPPREV);
  }
  if (s.start > 0) {
    const char16_t before = s.text[static_cast<std::size_t>(s.start - 1)];
    if (before == f.decimal) return 1;
    if (before == f.thousands) return 2;
  }
  return 1;
}

std::int32_t NumericMask::StepsRight(EMC* c) {
  const EMDataFormat& f = format_of(c);
  Snapshot s = snapshot(c);
  const auto len = static_cast<std::int32_t>(s.text.size());
  if (s.start >= len) {
    if (!c->autoskip) return 0;
    notify(c, EMN_AUTOSKIPNEXT);
  }
  if (s.start < len && s.text[static_cast<std::size_t>(s.start)] == f.decimal) return 1;
  if (s.start + 1 < len && s.text[static_cast<std::size_t>(s.start + 1)] == f.thousands) return 2;
  return 1;
}

}  // namespace kvshared::editmask
