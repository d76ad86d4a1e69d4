// Compiler of numeric masks, with the currency masks of the locale.
#include <algorithm>
#include <cstring>

#include "base/format/internal.h"
#include "base/format/numeric_layout.h"
#include "base/locale/intl.h"

namespace kvshared::format {
namespace {

constexpr int kWorkSize = 1000;  // working text, terminator included
constexpr int kMaxNumericSections = 5;
constexpr int kSymbolSize = 64;

inline bool is_placeholder(char16_t c) { return c == u'#' || c == u'0'; }

// Bounded text assembly for the currency masks.
struct TextBuilder {
  char16_t* buf;
  int cap;
  int len = 0;
  bool overflow = false;
  void add(std::u16string_view s) {
    for (char16_t c : s) {
      if (len + 1 >= cap) {
        overflow = true;
        return;
      }
      buf[len++] = c;
    }
  }
};

class NumericCompiler {
 public:
  NumericCompiler(char16_t* out, int size, const char16_t* culture, bool positions)
      : w_(out, size), culture_(culture), positions_(positions) {}

  int run(const char16_t* mask);

 private:
  // Characters of the working text.
  bool at(int i, char16_t c) const { return i < len_ && text_[i] == c; }
  bool placeholder_at(int i) const { return i < len_ && is_placeholder(text_[i]); }
  bool exponent_at(int i) const {
    return (text_[i] == u'E' || text_[i] == u'e') && (at(i + 1, u'+') || at(i + 1, u'-')) && placeholder_at(i + 2);
  }
  int currency_at(int i) const;

  void load_locale();
  int country();
  bool is_text_section(int i) const;

  int begin_section(int index);
  int end_section();
  char16_t kind() const { return w_.data()[sectionStart_ + 1]; }
  void set_kind(char16_t k) { w_.data()[sectionStart_ + 1] = k; }

  int integer_run(int* i);
  int simple_run(int* i, char16_t code);
  int to_text_section();
  void to_scientific();
  int key(int* i);
  int insert_currency(int open, int close);
  int text_char(int* i);

  MaskWriter w_;
  const char16_t* culture_;
  bool positions_;
  char16_t text_[kWorkSize];
  int len_ = 0;
  bool wholeCurrency_ = false;
  char16_t symbol_[kSymbolSize] = {};
  int symbolLen_ = 0;
  char16_t thousands_[kSymbolSize] = {};
  int currencyFormat_ = 0, negativeCurrency_ = 0, currencyDigits_ = 2;
  int country_ = -1;

  int section_ = 0;
  int sectionStart_ = 0;
  bool textSection_ = false;
  bool digitItems_ = false;  // a placeholder item has been written
  bool pointSeen_ = false;
  int placeholders_ = 0;
};

void NumericCompiler::load_locale() {
  if (culture_) {
    culture_string(culture_, u"sCurrency", u"$", symbol_, kSymbolSize);
    culture_string(culture_, u"sThousand", u",", thousands_, kSymbolSize);
    currencyDigits_ = culture_int(culture_, u"iCurrDigits", 2);
    currencyFormat_ = culture_int(culture_, u"iCurrency", 0);
    negativeCurrency_ = culture_int(culture_, u"iNegCurr", 0);
  } else {
    const locale::IntlSettings s = locale::intl_settings();
    std::memcpy(symbol_, s.currency, sizeof s.currency);
    thousands_[0] = s.thousandsSeparator;
    thousands_[1] = 0;
    currencyDigits_ = s.currencyDigits;
    currencyFormat_ = s.currencyFormat;
    negativeCurrency_ = s.negativeCurrency;
  }
  symbolLen_ = static_cast<int>(std::u16string_view(symbol_).size());
}

int NumericCompiler::country() {
  if (country_ < 0) country_ = locale::intl_profile_int(u"iCountry", 1);
  return country_;
}

// The length of the currency symbol (or "$") that starts at i, else 0.
int NumericCompiler::currency_at(int i) const {
  if (symbolLen_ > 0 && i + symbolLen_ <= len_ && std::memcmp(text_ + i, symbol_, symbolLen_ * sizeof(char16_t)) == 0)
    return symbolLen_;
  return text_[i] == u'$' ? 1 : 0;
}

// A section is a text section when it holds a character that a number
// section does not know.
bool NumericCompiler::is_text_section(int i) const {
  const int start = i;
  while (i < len_ && text_[i] != u';') {
    const char16_t c = text_[i];
    int n;
    if (c == u'#' || c == u'0' || c == u'.' || c == u'%' || c == u' ' || c == u'(' || c == u')' || c == u'+' ||
        c == u':') {
      ++i;
    } else if (c == u',' && placeholder_at(i + 1)) {
      ++i;
    } else if (exponent_at(i)) {
      i += 2;
    } else if ((n = currency_at(i)) > 0) {
      i += n;
    } else if (c == u'-' && i == start && section_ == 1) {
      ++i;
    } else if (c == u'\'') {
      ++i;
      while (i < len_ && text_[i] != u'\'') ++i;
      ++i;
    } else if (c == u'[') {
      while (i < len_ && text_[i] != u']') ++i;
      ++i;
    } else if (c == u'\\') {
      i += 2;
    } else {
      return true;
    }
  }
  return false;
}

int NumericCompiler::begin_section(int index) {
  section_ = index;
  sectionStart_ = w_.pos();
  KV_FMT_PUT(w_, static_cast<char16_t>(SHFMT_SECTION_POSITIVE + index));
  KV_FMT_PUT(w_, SHFMT_NUM_KIND_PLAIN);
  KV_FMT_PUT(w_, u'\1');  // count, stored at the end of the section
  digitItems_ = false;
  pointSeen_ = false;
  placeholders_ = 0;
  textSection_ = false;
  return SHFORMAT_OK;
}

int NumericCompiler::end_section() {
  w_.data()[sectionStart_ + 2] = static_cast<char16_t>(std::min(placeholders_ + 1, 0xFFFF));
  KV_FMT_PUT(w_, SHFMT_NUM_END);
  return SHFORMAT_OK;
}

// A run of "#", "0" and "," (a comma only before a placeholder): the
// integer item, with the separator list when positions are recorded.
int NumericCompiler::integer_run(int* pi) {
  int i = *pi, zeros = 0, hashes = 0, commas = 0;
  for (; i < len_; ++i) {
    const char16_t c = text_[i];
    if (c == u'#') ++hashes;
    else if (c == u'0') ++zeros;
    else if (c == u',' && placeholder_at(i + 1)) ++commas;
    else break;
  }
  KV_FMT_PUT(w_, commas ? SHFMT_NUM_INT_GROUPED : SHFMT_NUM_INT);
  if (commas && positions_) {
    // Placeholders before each comma; the list is written only for an
    // irregular grouping.
    const int total = zeros + hashes;
    bool irregular = false;
    int before = 0, previous = -1, first = -1, second = -1;
    for (int k = *pi; k < i; ++k) {
      if (text_[k] != u',') {
        ++before;
        continue;
      }
      if (previous >= 0 && before - previous != 3) irregular = true;
      if (first < 0) first = before;
      else if (second < 0) second = before;
      previous = before;
    }
    if (total - previous != 3) irregular = true;
    if (commas >= 2 && irregular) {
      KV_FMT_PUT(w_, static_cast<char16_t>(commas + 1));
      before = 0;
      for (int k = *pi; k < i; ++k) {
        if (text_[k] == u',') KV_FMT_PUT(w_, static_cast<char16_t>(before + 1));
        else ++before;
      }
      KV_FMT_PUT(w_, static_cast<char16_t>(second - first + 1));
    } else {
      KV_FMT_PUT(w_, u'\1');
    }
  }
  KV_FMT_PUT(w_, static_cast<char16_t>(zeros + 1));
  KV_FMT_PUT(w_, static_cast<char16_t>(hashes + 1));
  placeholders_ += zeros + hashes;
  digitItems_ = true;
  *pi = i;
  return SHFORMAT_OK;
}

// A run of "#" and "0" as a fraction or exponent item.
int NumericCompiler::simple_run(int* pi, char16_t code) {
  int i = *pi, zeros = 0, hashes = 0;
  for (; i < len_ && is_placeholder(text_[i]); ++i) (text_[i] == u'0' ? zeros : hashes)++;
  KV_FMT_PUT(w_, code);
  KV_FMT_PUT(w_, static_cast<char16_t>(zeros + 1));
  KV_FMT_PUT(w_, static_cast<char16_t>(hashes + 1));
  placeholders_ += zeros + hashes;
  digitItems_ = true;
  *pi = i;
  return SHFORMAT_OK;
}

// The section so far becomes a text section: plain integer items turn into
// placeholder runs, any other item cannot be kept.
int NumericCompiler::to_text_section() {
  char16_t* out = w_.data();
  for (int p = sectionStart_ + 3; p < w_.pos();) {
    const char16_t u = out[p];
    if (u >= 32) {
      ++p;
    } else if (u == SHFMT_NUM_INT) {
      out[p] = SHFMT_NUM_TEXT_RUN;
      p += 3;
    } else {
      return SHFORMAT_BAD_CHARACTER;
    }
  }
  set_kind(SHFMT_NUM_KIND_TEXT);
  textSection_ = true;
  return SHFORMAT_OK;
}

void NumericCompiler::to_scientific() {
  char16_t* out = w_.data();
  const char16_t* base = out;
  for (int p = sectionStart_ + 3; p < w_.pos();) {
    switch (out[p]) {
      case SHFMT_NUM_INT_GROUPED: out[p] = SHFMT_NUM_SCI_INT_GROUPED; break;
      case SHFMT_NUM_INT: out[p] = SHFMT_NUM_SCI_INT; break;
      case SHFMT_NUM_FRACTION: out[p] = SHFMT_NUM_SCI_FRACTION; break;
      default: break;
    }
    p = static_cast<int>(next_item(base + p, positions_) - base);
  }
  set_kind(SHFMT_NUM_KIND_SCIENTIFIC);
}

int NumericCompiler::insert_currency(int open, int close) {
  if (section_ >= 3) return SHFORMAT_UNKNOWN_KEY;
  const std::u16string_view c(symbol_, symbolLen_);
  char16_t fraction[kWorkSize];
  TextBuilder f{fraction, kWorkSize};
  if (currencyDigits_ > 0) {
    f.add(u".");
    for (int k = 0; k < currencyDigits_ && !f.overflow; ++k) f.add(u"0");
  }
  if (f.overflow) return SHFORMAT_TOO_LARGE;
  const std::u16string_view frac(fraction, f.len);

  char16_t buf[kWorkSize];
  TextBuilder b{buf, kWorkSize};
  auto number = [&] {
    b.add(u"#,##0");
    b.add(frac);
  };
  auto quoted = [&](std::u16string_view before, std::u16string_view after) {
    b.add(u"'");
    b.add(before);
    b.add(c);
    b.add(after);
    b.add(u"'");
  };
  auto positive = [&] {
    switch (currencyFormat_) {
      case 1: number(); quoted(u"", u""); break;
      case 2: quoted(u"", u""); b.add(u" "); number(); break;
      case 3: number(); b.add(u" "); quoted(u"", u""); break;
      default: quoted(u"", u""); number(); break;
    }
  };
  auto negative = [&] {
    switch (negativeCurrency_) {
      case 1: quoted(u"-", u""); number(); break;
      case 2: quoted(u"", u"-"); number(); break;
      case 3: quoted(u"", u""); number(); b.add(u"'-'"); break;
      case 4: b.add(u"("); number(); quoted(u"", u""); b.add(u")"); break;
      case 5: b.add(u"'-'"); number(); quoted(u"", u""); break;
      case 6: number(); quoted(u"-", u""); break;
      case 7: number(); quoted(u"", u"-"); break;
      case 8: b.add(u"'-'"); number(); b.add(u" "); quoted(u"", u""); break;
      case 9: quoted(u"-", u""); b.add(u" "); number(); break;
      case 10: number(); b.add(u" "); quoted(u"", u"-"); break;
      case 11: quoted(u"", u""); b.add(u" "); number(); b.add(u"'-'"); break;
      case 12: quoted(u"", u" -"); number(); break;
      case 13: number(); b.add(u" "); quoted(u"-", u""); break;
      case 14: b.add(u"("); quoted(u"", u""); b.add(u" "); number(); b.add(u")"); break;
      case 15: b.add(u"("); number(); b.add(u" "); quoted(u"", u""); b.add(u")"); break;
      default: b.add(u"("); quoted(u"", u""); number(); b.add(u")"); break;
    }
  };
  if (section_ == 1) {
    negative();
  } else {
    positive();
    if (wholeCurrency_ && section_ == 0) {
      b.add(u";");
      negative();
    }
  }
  if (b.overflow) return SHFORMAT_TOO_LARGE;

  // Replace the key in the working text; the inserted mask is read next.
  const int keyLen = close - open + 1;
  const int newLen = len_ - keyLen + b.len;
  if (newLen > kWorkSize - 1) return SHFORMAT_TOO_LARGE;
  std::memmove(text_ + open + b.len, text_ + close + 1, (len_ - close - 1) * sizeof(char16_t));
  std::memcpy(text_ + open, buf, b.len * sizeof(char16_t));
  len_ = newLen;
  text_[len_] = 0;
  return SHFORMAT_OK;
}

int NumericCompiler::key(int* pi) {
  const std::u16string_view text(text_, len_);
  std::u16string_view k;
  std::size_t close;
  if (!find_key(text, *pi, &k, &close)) return SHFORMAT_UNEXPECTED_END;
  std::uint32_t color;
  char16_t digits[10];
  if (!k.empty() && is_digit(k[0])) {
    for (char16_t d : k)
      if (!is_digit(d)) return SHFORMAT_BAD_COLOR;
    KV_FMT_PUT(w_, SHFMT_NUM_COLOR);
    for (char16_t d : k) KV_FMT_PUT(w_, d);
    KV_FMT_PUT(w_, SHFMT_NUM_COLOR_END);
  } else if (k.size() > kMaxKeyLength) {
    return SHFORMAT_UNKNOWN_KEY;
  } else if (color_by_name(k, &color)) {
    const int n = color_digits(color, digits);
    KV_FMT_PUT(w_, SHFMT_NUM_COLOR);
    for (int d = 0; d < n; ++d) KV_FMT_PUT(w_, digits[d]);
    KV_FMT_PUT(w_, SHFMT_NUM_COLOR_END);
  } else if (key_equals(k, u"ENGLISH")) {
    KV_FMT_PUT(w_, SHFMT_NUM_ENGLISH);
  } else if (key_equals(k, u"GENERAL")) {
    KV_FMT_PUT(w_, SHFMT_NUM_GENERAL);
  } else if (key_equals(k, u"CURRENCY")) {
    return insert_currency(*pi, static_cast<int>(close));  // read on from the same place
  } else {
    return SHFORMAT_UNKNOWN_KEY;
  }
  *pi = static_cast<int>(close) + 1;
  return SHFORMAT_OK;
}

// One character of a text section.
int NumericCompiler::text_char(int* pi) {
  const int i = *pi;
  const char16_t c = text_[i];
  if (is_placeholder(c)) {
    KV_FMT_PUT(w_, SHFMT_NUM_TEXT_RUN);
    KV_FMT_PUT(w_, u'\2');
    KV_FMT_PUT(w_, u'\1');
    ++placeholders_;
  } else if (c == u',') {
    for (const char16_t* t = thousands_; *t; ++t) KV_FMT_PUT(w_, *t);
  } else if (c == u'.') {
    KV_FMT_PUT(w_, SHFMT_NUM_POINT);
  } else if (c == u'\\') {
    if (i + 1 >= len_) return SHFORMAT_UNEXPECTED_END;
    KV_FMT_PUT(w_, text_[i + 1]);
    ++*pi;
  } else {
    KV_FMT_PUT(w_, c);
  }
  ++*pi;
  return SHFORMAT_OK;
}

#define KV_FMT_TRY(expr)                  \
  do {                                    \
    const int rc_ = (expr);               \
    if (rc_ != SHFORMAT_OK) return rc_;   \
  } while (0)

int NumericCompiler::run(const char16_t* mask) {
  if (!mask || !*mask) return SHFORMAT_UNEXPECTED_END;
  while (len_ < kWorkSize - 1 && mask[len_]) {
    text_[len_] = mask[len_];
    ++len_;
  }
  text_[len_] = 0;
  // The compiled form keeps literal characters among its codes, which are
  // control characters: a mask that holds one could not be told from its
  // codes when it is rendered.
  for (int k = 0; k < len_; ++k) {
    if (text_[k] < u' ') return SHFORMAT_BAD_CHARACTER;
  }
  wholeCurrency_ = key_equals(std::u16string_view(text_, len_), u"[CURRENCY]");
  load_locale();

  KV_FMT_TRY(begin_section(0));
  textSection_ = is_text_section(0);
  if (textSection_) set_kind(SHFMT_NUM_KIND_TEXT);

  int i = 0;
  while (i < len_) {
    const char16_t c = text_[i];
    if (c == u';') {
      KV_FMT_TRY(end_section());
      ++i;
      if (i >= len_) return SHFORMAT_UNEXPECTED_END;
      if (section_ + 1 == kMaxNumericSections) return SHFORMAT_TOO_MANY_SECTIONS;
      KV_FMT_TRY(begin_section(section_ + 1));
      textSection_ = is_text_section(i);
      if (textSection_) set_kind(SHFMT_NUM_KIND_TEXT);
      continue;
    }
    if (textSection_) {
      KV_FMT_TRY(text_char(&i));
      continue;
    }
    int n;
    switch (c) {
      case u'#':
      case u'0':
        if (digitItems_) {
          // A second digit run: the section shows digits one by one.
          KV_FMT_TRY(to_text_section());
        } else {
          KV_FMT_TRY(integer_run(&i));
        }
        continue;
      case u'.':
        if (pointSeen_) return SHFORMAT_TOO_MANY_PERIODS;
        pointSeen_ = true;
        KV_FMT_PUT(w_, SHFMT_NUM_POINT);
        ++i;
        if (placeholder_at(i)) KV_FMT_TRY(simple_run(&i, SHFMT_NUM_FRACTION));
        continue;
      case u'%':
        if (kind() != SHFMT_NUM_KIND_PLAIN) return SHFORMAT_BAD_CHARACTER;
        KV_FMT_PUT(w_, u'%');
        set_kind(SHFMT_NUM_KIND_PERCENT);
        ++i;
        continue;
      case u'\\':
        if (i + 1 >= len_) return SHFORMAT_UNEXPECTED_END;
        KV_FMT_PUT(w_, text_[i + 1]);
        i += 2;
        continue;
      case u'\'':
        for (++i;; ++i) {
          if (i >= len_) return SHFORMAT_UNEXPECTED_END;
          if (text_[i] == u'\'') break;
          KV_FMT_PUT(w_, text_[i]);
        }
        ++i;
        continue;
      case u'[':
        KV_FMT_TRY(key(&i));
        continue;
      default:
        break;
    }
    if (exponent_at(i)) {
      if (kind() != SHFMT_NUM_KIND_PLAIN) return SHFORMAT_BAD_CHARACTER;
      KV_FMT_PUT(w_, c);
      KV_FMT_PUT(w_, text_[i + 1] == u'+' ? SHFMT_NUM_EXP_SIGN : SHFMT_NUM_EXP_MINUS);
      to_scientific();
      i += 2;
      KV_FMT_TRY(simple_run(&i, SHFMT_NUM_EXPONENT));
      continue;
    }
    if ((n = currency_at(i)) > 0) {
      for (int k = 0; k < n; ++k) KV_FMT_PUT(w_, text_[i + k]);
      i += n;
      continue;
    }
    if (c == u' ' || c == u'(' || c == u')' || c == u'+' || c == u':' || c == u'-' || country() != 1) {
      KV_FMT_PUT(w_, c);
      ++i;
      continue;
    }
    KV_FMT_TRY(to_text_section());  // the character is read again as text
  }
  KV_FMT_TRY(end_section());
  return w_.finish() ? SHFORMAT_OK : SHFORMAT_TOO_LARGE;
}

}  // namespace
}  // namespace kvshared::format

using kvshared::format::NumericCompiler;

using kvshared::format::failed_empty;

extern "C" int shformatCmplNumericMask(char16_t* out, const char16_t* mask, int size) {
  return failed_empty(out, size, NumericCompiler(out, size, nullptr, false).run(mask));
}

extern "C" int shformatCmplNumericMaskWeb(char16_t* out, const char16_t* mask, int size, const char16_t* culture) {
  return failed_empty(out, size, NumericCompiler(out, size, culture, false).run(mask));
}

extern "C" int shformatCmplNumericMaskWebCommasPos(char16_t* out, const char16_t* mask, int size,
                                                   const char16_t* culture) {
  return failed_empty(out, size, NumericCompiler(out, size, culture, true).run(mask));
}
