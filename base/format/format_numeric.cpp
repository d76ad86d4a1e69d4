// Formatting of doubles, floats, 64-bit integers and decimals through
// compiled numeric masks.
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/format/internal.h"
#include "base/format/numeric_layout.h"
#include "base/locale/intl.h"

namespace kvshared::format {
namespace {

// A number as a sign, a decimal exponent (the count of digits before the
// point; zero or negative below 1) and its significant digits.
struct DigitRecord {
  static constexpr int kCapacity = 48;
  int exp = 0;
  int n = 0;
  char d[kCapacity];

  char at(int k) const { return k >= 0 && k < n ? d[k] : '0'; }
  void strip_trailing_zeros() {
    while (n > 0 && d[n - 1] == '0') --n;
    if (n == 0) exp = 0;
  }
  // Rounds to k significant digits, half away from zero.
  void round_to(int k) {
    if (k < 0 || n <= k) return;
    const bool up = d[k] >= '5';
    n = k;
    if (!up) return;
    int i = k - 1;
    for (; i >= 0; --i) {
      if (d[i] != '9') {
        ++d[i];
        break;
      }
      d[i] = '0';
    }
    if (i < 0) {  // all nines: a new leading digit
      d[0] = '1';
      n = 1;
      ++exp;
    }
  }
};

enum class Type { Double, Float, Longlong, Decimal };

struct Value {
  Type type;
  double real = 0;  // doubles and floats
  std::int64_t integer = 0;
  SHDEC dec{};

  int sign() const {
    switch (type) {
      case Type::Double:
      case Type::Float: return real > 0 ? 1 : real < 0 ? -1 : 0;
      case Type::Longlong: return integer > 0 ? 1 : integer < 0 ? -1 : 0;
      case Type::Decimal: {
        SHDEC zero;
        shLongToDec(&zero, 0);
        return shCompareDec(&dec, &zero);
      }
    }
    return 0;
  }
};

struct NumLocale {
  char16_t decimal[16] = {};
  char16_t thousands[16] = {};
  int grouping = 3;
};

NumLocale number_locale(const char16_t* culture) {
  NumLocale loc;
  if (culture) {
    culture_string(culture, u"sDecimal", u".", loc.decimal, 16);
    culture_string(culture, u"sThousand", u",", loc.thousands, 16);
    loc.grouping = culture_int(culture, u"sGrouping", 3);
    if (loc.grouping < 0) loc.grouping = 0;
  } else {
    const locale::IntlSettings s = locale::intl_settings();
    loc.decimal[0] = s.decimalSeparator;
    loc.thousands[0] = s.thousandsSeparator;
    loc.grouping = s.grouping;
  }
  return loc;
}

// Significant digits of a finite double, from its shortest exponent form
// with `significant` digits.
void digits_of_real(double x, int significant, DigitRecord* r) {
  r->n = 0;
  r->exp = 0;
  x = std::fabs(x);
  if (x == 0 || !std::isfinite(x)) return;
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, significant - 1);
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9' && r->n < DigitRecord::kCapacity) r->d[r->n++] = *p;
  int e = 0;
  std::from_chars(p + 1 + (p + 1 < res.ptr && p[1] == '+'), res.ptr, e);
  r->exp = e + 1;
}

double power_of_ten(int n) {
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  return n >= 0 && n <= 22 ? kExact[n] : std::pow(10.0, n);
}

// Rounds to n fraction digits with a fuzz that carries values lying a
// representation error below a half over it.
double round_fraction(double x, int n, double fuzz) {
  const double p = power_of_ten(n);
  double s = x * p;
  if (!std::isfinite(s) || !std::isfinite(p)) return x;
  s = std::round(s + (x < 0 ? -fuzz : fuzz));
  return s / p;
}

void digits_of_double(double x, int fraction, bool round, DigitRecord* r) {
  if (round) x = round_fraction(x, fraction, 1e-13);
  digits_of_real(x, 16, r);
  if (r->n == 16) {
    const char a = r->d[14], b = r->d[15];
    if ((a == '9' && b == '9') || (a == '0' && b == '1')) r->round_to(15);
  }
  r->strip_trailing_zeros();
}

void digits_of_float(double x, int fraction, bool round, DigitRecord* r) {
  if (round) x = round_fraction(x, fraction, 1e-6);
  digits_of_real(x, 8, r);
  if (r->n == 8) {
    const char a = r->d[6], b = r->d[7];
    if ((a == '9' && (b == '9' || b == '8')) || (a == '0' && (b == '1' || b == '2'))) r->round_to(7);
  }
  r->strip_trailing_zeros();
}

void digits_of_longlong(std::int64_t v, bool percent, DigitRecord* r) {
  std::uint64_t m = v < 0 ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
  char rev[24];
  int n = 0;
  while (m != 0) {
    rev[n++] = static_cast<char>('0' + m % 10);
    m /= 10;
  }
  r->n = 0;
  for (int i = n - 1; i >= 0; --i) r->d[r->n++] = rev[i];
  if (percent && r->n > 0) {
    r->d[r->n++] = '0';
    r->d[r->n++] = '0';
  }
  r->exp = r->n;
}

void digits_of_decimal(const SHDEC& value, DigitRecord* r) {
  char16_t text[SHDEC_TEXT_SIZE] = {};
  shDecToAscii(text, &value);
  r->n = 0;
  int integer = 0;
  bool point = false;
  for (const char16_t* p = text; *p; ++p) {
    if (*p == u'.') {
      point = true;
    } else if (*p >= u'0' && *p <= u'9' && r->n < DigitRecord::kCapacity) {
      if (r->n == 0 && *p == u'0') {  // leading zero
        if (point) --integer;
        continue;
      }
      r->d[r->n++] = static_cast<char>(*p);
      if (!point) ++integer;
    }
  }
  r->exp = r->n == 0 ? 0 : integer;
}

// What the first pass over a section finds.
struct SectionInfo {
  char16_t kind = SHFMT_NUM_KIND_PLAIN;
  int fraction = -1;        // placeholders of the fraction item
  bool general = false;
  bool textPoint = false;   // a text section with a decimal separator
  int textInteger = 0;      // placeholders of a text section before / after it
  int textFraction = 0;
  int sciInteger = 0;       // placeholders of the scientific items
  int sciFraction = 0;
};

SectionInfo scan_section(const char16_t* items, bool positions) {
  SectionInfo s;
  for (const char16_t* p = items; *p && *p != SHFMT_NUM_END; p = next_item(p, positions)) {
    switch (*p) {
      case SHFMT_NUM_FRACTION:
        if (s.fraction < 0) {
          const Counts c = item_counts(p, positions);
          s.fraction = c.zeros + c.hashes;
        }
        break;
      case SHFMT_NUM_SCI_INT:
      case SHFMT_NUM_SCI_INT_GROUPED: {
        const Counts c = item_counts(p, positions);
        s.sciInteger += c.zeros + c.hashes;
        break;
      }
      case SHFMT_NUM_SCI_FRACTION: {
        const Counts c = item_counts(p, positions);
        s.sciFraction += c.zeros + c.hashes;
        break;
      }
      case SHFMT_NUM_GENERAL: s.general = true; break;
      case SHFMT_NUM_POINT: s.textPoint = true; break;
      case SHFMT_NUM_TEXT_RUN: {
        const Counts c = item_counts(p, positions);
        (s.textPoint ? s.textFraction : s.textInteger) += c.zeros + c.hashes;
        break;
      }
      default: break;
    }
  }
  return s;
}

// The section with the given marker, at its marker; null when missing.
const char16_t* find_section(const char16_t* mask, char16_t marker, bool positions) {
  const char16_t* p = mask;
  while (*p) {
    const char16_t* start = p;
    const char16_t m = *p;
    p = advance(p, 3);  // marker, kind, count
    if (m == marker && p - start == 3) return start;
    while (*p && *p != SHFMT_NUM_END) p = next_item(p, positions);
    p = advance(p, 1);
  }
  return nullptr;
}

// Renders one section.
class NumberRenderer {
 public:
  NumberRenderer(TextWriter& w, const NumLocale& loc, const DigitRecord& r, bool negative, bool pendingMinus,
                 bool zeroSection, bool positions, bool decimal)
      : w_(w), loc_(loc), r_(r), negative_(negative), pending_(pendingMinus), zeroSection_(zeroSection),
        positions_(positions), decimal_(decimal) {}

  int render(const char16_t* items, const SectionInfo& info);

 private:
  void minus() {
    if (pending_) w_.put(u'-');
    pending_ = false;
  }
  // Is there a separator before the r-th digit from the right?
  bool separator_at(int r, int placeholders, const char16_t* list) const;
  void grouped(int length, int placeholders, const char16_t* list, bool group, auto digit) {
    for (int k = 0; k < length; ++k) {
      w_.put(static_cast<char16_t>(digit(k)));
      const int r = length - 1 - k;
      if (group && r > 0 && separator_at(r, placeholders, list)) w_.put(loc_.thousands);
    }
  }
  // Index in r_.d of the last non-zero digit, or -1.
  int last_nonzero() const {
    int k = r_.n - 1;
    while (k >= 0 && r_.d[k] == '0') --k;
    return k;
  }
  void integer_item(const char16_t* p, bool group);
  void fraction_item(const char16_t* p);
  void general();
  void text_run(int count);

  TextWriter& w_;
  const NumLocale& loc_;
  const DigitRecord& r_;
  bool negative_;
  bool pending_;
  bool zeroSection_;
  bool positions_;
  bool decimal_;
  // Text sections.
  int textCursor_ = 0;
  int textIntegerLength_ = 0;  // integer digits written by the runs
  int textExtra_ = 0;          // integer digits beyond the placeholders
  bool firstIntegerRun_ = true;
  bool pointWritten_ = false;
  // Scientific sections.
  int sciExponent_ = 0;
};

bool NumberRenderer::separator_at(int r, int placeholders, const char16_t* list) const {
  if (!list) return loc_.grouping > 0 && r % loc_.grouping == 0;
  const int commas = list[0] - 1;
  for (int i = 0; i < commas; ++i)
    if (r == placeholders - (list[1 + i] - 1)) return true;
  const int first = placeholders - (list[1] - 1);
  const int distance = list[commas + 1] - 1;
  return r >= placeholders && distance > 0 && r > first && (r - first) % distance == 0;
}

void NumberRenderer::integer_item(const char16_t* p, bool group) {
  minus();
  const Counts c = item_counts(p, positions_);
  const int digits = r_.exp > 0 ? r_.exp : 0;
  const int length = digits > c.zeros ? digits : c.zeros;
  const int pad = length - digits;
  grouped(length, c.zeros + c.hashes, c.list, group, [&](int k) { return k < pad ? '0' : r_.at(k - pad); });
}

void NumberRenderer::fraction_item(const char16_t* p) {
  minus();
  const Counts c = item_counts(p, positions_);
  const int last = last_nonzero() - r_.exp;  // last non-zero fraction digit
  for (int k = 0; k < c.zeros; ++k) w_.put(static_cast<char16_t>(r_.at(r_.exp + k)));
  for (int k = c.zeros; k < c.zeros + c.hashes && k <= last; ++k) w_.put(static_cast<char16_t>(r_.at(r_.exp + k)));
}

void NumberRenderer::general() {
  pending_ = false;
  if (zeroSection_ || r_.n == 0) {
    w_.put(u'0');
    return;
  }
  if (negative_) w_.put(u'-');
  if (decimal_ || (r_.exp >= -4 && r_.exp <= 16)) {
    if (r_.exp <= 0) {
      w_.put(u'0');
      w_.put(loc_.decimal);
      w_.repeat(u'0', -r_.exp);
      for (int k = 0; k < r_.n; ++k) w_.put(static_cast<char16_t>(r_.d[k]));
    } else {
      for (int k = 0; k < r_.exp; ++k) w_.put(static_cast<char16_t>(r_.at(k)));
      if (r_.n > r_.exp) {
        w_.put(loc_.decimal);
        for (int k = r_.exp; k < r_.n; ++k) w_.put(static_cast<char16_t>(r_.d[k]));
      }
    }
    return;
  }
  w_.put(static_cast<char16_t>(r_.d[0]));
  w_.put(loc_.decimal);
  if (r_.n > 1) {
    for (int k = 1; k < r_.n; ++k) w_.put(static_cast<char16_t>(r_.d[k]));
  } else {
    w_.put(u'0');
  }
  const int e = r_.exp - 1;
  w_.put(u'E');
  w_.put(e < 0 ? u'-' : u'+');
  w_.number(static_cast<std::uint64_t>(e < 0 ? -static_cast<std::int64_t>(e) : e));
}

// The next digits of the text of a text section: the integer digits, padded
// on the left to the placeholders (all of them when there are more), then
// the fraction digits.
void NumberRenderer::text_run(int count) {
  minus();
  const int digits = r_.exp > 0 ? r_.exp : 0;
  const int pad = textIntegerLength_ - digits;
  for (int k = 0; k < count; ++k, ++textCursor_) {
    const int i = textCursor_;
    char ch;
    if (i < textIntegerLength_) ch = i < pad ? '0' : r_.at(i - pad);
    else ch = r_.at(r_.exp + (i - textIntegerLength_));
    w_.put(static_cast<char16_t>(ch));
  }
}

int NumberRenderer::render(const char16_t* items, const SectionInfo& info) {
  int color = 0;
  const bool text = info.kind == SHFMT_NUM_KIND_TEXT;
  if (text) {
    const int digits = r_.exp > 0 ? r_.exp : 0;
    textIntegerLength_ = digits > info.textInteger ? digits : info.textInteger;
    textExtra_ = textIntegerLength_ - info.textInteger;
  }
  if (info.kind == SHFMT_NUM_KIND_SCIENTIFIC) sciExponent_ = r_.n == 0 ? 0 : r_.exp - info.sciInteger;

  for (const char16_t* p = items; *p && *p != SHFMT_NUM_END; p = next_item(p, positions_)) {
    const char16_t u = *p;
    switch (u) {
      case SHFMT_NUM_INT_GROUPED:
      case SHFMT_NUM_INT:
        integer_item(p, u == SHFMT_NUM_INT_GROUPED);
        break;
      case SHFMT_NUM_POINT:
        if (text && !pointWritten_ && textCursor_ < textIntegerLength_) {
          // No placeholder before the separator: the integer digits stand here.
          text_run(textIntegerLength_ - textCursor_);
        }
        minus();
        pointWritten_ = true;
        w_.put(loc_.decimal);
        break;
      case SHFMT_NUM_FRACTION:
        fraction_item(p);
        break;
      case SHFMT_NUM_COLOR:
        color = parse_color(p + 1, next_item(p, positions_));
        break;
      case SHFMT_NUM_ENGLISH:
        break;
      case SHFMT_NUM_GENERAL:
        general();
        break;
      case SHFMT_NUM_TEXT_RUN: {
        const Counts c = item_counts(p, positions_);
        int count = c.zeros + c.hashes;
        if (!pointWritten_ && firstIntegerRun_) {
          count += textExtra_;
          firstIntegerRun_ = false;
        }
        text_run(count);
        break;
      }
      case SHFMT_NUM_SCI_INT_GROUPED:
      case SHFMT_NUM_SCI_INT: {
        minus();
        const Counts c = item_counts(p, positions_);
        const int length = c.zeros + c.hashes;
        grouped(length, length, c.list, u == SHFMT_NUM_SCI_INT_GROUPED, [&](int k) { return r_.at(k); });
        break;
      }
      case SHFMT_NUM_SCI_FRACTION: {
        minus();
        const Counts c = item_counts(p, positions_);
        const int last = last_nonzero() - info.sciInteger;
        for (int k = 0; k < c.zeros; ++k) w_.put(static_cast<char16_t>(r_.at(info.sciInteger + k)));
        for (int k = c.zeros; k < c.zeros + c.hashes && k <= last; ++k)
          w_.put(static_cast<char16_t>(r_.at(info.sciInteger + k)));
        break;
      }
      case SHFMT_NUM_EXP_SIGN:
        w_.put(sciExponent_ < 0 ? u'-' : u'+');
        break;
      case SHFMT_NUM_EXP_MINUS:
        if (sciExponent_ < 0) w_.put(u'-');
        break;
      case SHFMT_NUM_EXPONENT: {
        const Counts c = item_counts(p, positions_);
        w_.number(static_cast<std::uint64_t>(sciExponent_ < 0 ? -sciExponent_ : sciExponent_), c.zeros);
        break;
      }
      default:
        w_.put(u);
        break;
    }
  }
  return color;
}

int format_number(char16_t* out, int size, const char16_t* mask, Value v, int request, const char16_t* culture) {
  TextWriter w(out, size);
  if (!mask) return 0;
  const bool positions = (request & SHFMT_REQUEST_COMMAS_POS) != 0;
  const int base = request & 3;
  const int sign = v.sign();
  char16_t marker = base == SHFMT_REQUEST_NULL     ? SHFMT_SECTION_SECOND
                    : base == SHFMT_REQUEST_SECOND ? SHFMT_SECTION_THIRD
                    : sign > 0                     ? SHFMT_SECTION_POSITIVE
                    : sign < 0                     ? SHFMT_SECTION_NEGATIVE
                                                   : SHFMT_SECTION_FIRST;
  const char16_t* section = find_section(mask, marker, positions);
  bool pendingMinus = false;
  if (!section) {
    if (base == SHFMT_REQUEST_NULL || base == SHFMT_REQUEST_SECOND) return 0;
    marker = SHFMT_SECTION_POSITIVE;
    section = find_section(mask, marker, positions);
    if (!section) return 0;
    pendingMinus = sign < 0;
  }
  const char16_t* items = section + 3;
  SectionInfo info = scan_section(items, positions);
  info.kind = section[1];
  const bool decimal = v.type == Type::Decimal;
  const bool scientific = info.kind == SHFMT_NUM_KIND_SCIENTIFIC || (info.general && !decimal);
  const bool percent = info.kind == SHFMT_NUM_KIND_PERCENT;
  const bool zeroSection = marker == SHFMT_SECTION_FIRST && sign == 0;

  int fraction = 0;
  if (info.kind == SHFMT_NUM_KIND_TEXT) fraction = info.textPoint ? info.textFraction : 0;
  else if (info.general && decimal) fraction = v.dec.scale & 0x1F;
  else if (info.fraction > 0) fraction = info.fraction;

  DigitRecord r;
  if (zeroSection && !decimal) {
    r.n = 0;
    r.exp = 0;
  } else {
    switch (v.type) {
      case Type::Double:
        digits_of_double(percent ? v.real * 100 : v.real, fraction, !scientific, &r);
        break;
      case Type::Float:
        digits_of_float(percent ? v.real * 100 : v.real, fraction, !scientific, &r);
        break;
      case Type::Longlong:
        digits_of_longlong(v.integer, percent, &r);
        break;
      case Type::Decimal: {
        SHDEC d = v.dec;
        if (percent) {
          SHDEC hundred;
          shLongToDec(&hundred, 100);
          shMultDec(&d, &d, &hundred);
        }
        if (!scientific) shRoundDec(&d, &d, fraction > 30 ? 30 : fraction);
        digits_of_decimal(d, &r);
        break;
      }
    }
  }
  if (info.kind == SHFMT_NUM_KIND_SCIENTIFIC && info.sciInteger + info.sciFraction > 0)
    r.round_to(info.sciInteger + info.sciFraction);

  const NumLocale loc = number_locale(culture);
  NumberRenderer renderer(w, loc, r, sign < 0, pendingMinus, zeroSection, positions, decimal);
  return renderer.render(items, info);
}

}  // namespace
}  // namespace kvshared::format

using namespace kvshared::format;

extern "C" int shformatDouble(char16_t* out, int size, const char16_t* mask, double value, int request) {
  return shformatDoubleWeb(out, size, mask, value, request, nullptr);
}

extern "C" int shformatDoubleWeb(char16_t* out, int size, const char16_t* mask, double value, int request,
                                 const char16_t* culture) {
  Value v{Type::Double};
  v.real = value;
  return format_number(out, size, mask, v, request, culture);
}

extern "C" int shformatReal(char16_t* out, int size, const char16_t* mask, const float* value, int request) {
  return shformatRealWeb(out, size, mask, value, request, nullptr);
}

extern "C" int shformatRealWeb(char16_t* out, int size, const char16_t* mask, const float* value, int request,
                               const char16_t* culture) {
  Value v{Type::Float};
  v.real = value ? *value : 0.0f;
  return format_number(out, size, mask, v, request, culture);
}

extern "C" int shformatLonglong(char16_t* out, int size, const char16_t* mask, std::int64_t value, int request) {
  return shformatLonglongWeb(out, size, mask, value, request, nullptr);
}

extern "C" int shformatLonglongWeb(char16_t* out, int size, const char16_t* mask, std::int64_t value, int request,
                                   const char16_t* culture) {
  Value v{Type::Longlong};
  v.integer = value;
  return format_number(out, size, mask, v, request, culture);
}

extern "C" int shformatDecimal(char16_t* out, int size, const char16_t* mask, const SHDEC* value, int request) {
  return shformatDecimalWeb(out, size, mask, value, request, nullptr);
}

extern "C" int shformatDecimalWeb(char16_t* out, int size, const char16_t* mask, const SHDEC* value, int request,
                                  const char16_t* culture) {
  Value v{Type::Decimal};
  if (value) {
    v.dec = *value;
  } else {
    shLongToDec(&v.dec, 0);
    shSetDecFractions(&v.dec, 2);
  }
  return format_number(out, size, mask, v, request, culture);
}
