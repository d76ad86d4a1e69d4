/*
 * Derives column names and header texts from the wording of crosstab items, splits and escapes
 * header lines, and does small conversions of types, positions and pixels. The naming functions
 * share one path: crosstab_argument cuts the argument out of an aggregate that ends in "for
 * crosstab)", and CrosstabIsPlainName decides whether it may be used or "val" takes its place. No
 * function keeps state between calls, and results are returned as new strings or vectors.
 */
#include "engine/styles/crosstab/rpxtnames.h"

#include <cwctype>
#include <string>

#include "base/strings/kvstgstr.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rpexprnode.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"

namespace {

constexpr std::size_t kNameMax = 390;

// The tail has to end the text exactly, so "sum(a for crosstab) + 1" does not match. Only the text
// is lowered, so the tail must stay lower case. The caller keeps at within the text, as the
// subtraction is unsigned.
bool ends_crosstab_at(const std::u16string& s, std::size_t at) {
  static const std::u16string tail = u"for crosstab)";
  if (s.size() - at != tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (kvstg_ansitolower(s[at + i]) != tail[i]) return false;
  }
  return true;
}

// The argument of an aggregate over the crosstab: from `from` to the blank
// before "for crosstab)" ending the text; false when the text is no such
// aggregate.
bool crosstab_argument(const std::u16string& s, std::size_t from, std::u16string* argument) {
  for (std::size_t at = from; at < s.size(); ++at) {
    if (!ends_crosstab_at(s, at)) continue;
    // The character before the tail must be a blank, not a tab, and must not lie before the
    // argument's start, or the length below would wrap. For "sum(amount for crosstab)" from is 4
    // and at is 11, giving the 6 characters "amount".
    if (at == 0 || s[at - 1] != u' ' || at - 1 < from) continue;
    *argument = s.substr(from, at - 1 - from);
    return true;
  }
  return false;
}

}  // namespace

// Zero means plain, so a bare truth test reads as "not plain". Null and empty texts are not plain,
// 390 characters still are, and blanks inside are accepted.
std::int32_t CrosstabIsPlainName(const char16_t* text) {
  if (!text || !*text) return 1;
  const std::u16string s(text);
  if (s.size() > kNameMax || !std::iswalpha(static_cast<wint_t>(s[0]))) return 1;
  return s.find_first_of(u"(+)*-/:%='\"") == std::u16string::npos ? 0 : 1;
}

std::u16string CrosstabValueName(const char16_t* valueText) {
  const std::u16string s = valueText ? valueText : u"";
  const std::size_t open = s.find(u'(');
  if (open == std::u16string::npos) return CrosstabIsPlainName(s.c_str()) == 0 ? s : u"val";
  // Leading blanks are passed over because an argument that starts with one would fail the letter
  // test and end as "val".
  std::size_t from = open + 1;
  while (from < s.size() && s[from] == u' ') ++from;
  std::u16string argument;
  if (!crosstab_argument(s, from, &argument) || CrosstabIsPlainName(argument.c_str()) != 0) return u"val";
  // Only the first word is kept, so "a b" gives "a"; without a blank the search returns npos and
  // the whole argument stays.
  return argument.substr(0, argument.find(u' '));
}

std::u16string CrosstabValueDescription(const char16_t* givenText, const char16_t* valueText) {
  // Any non-null text wins, even an empty one.
  if (givenText) return givenText;
  const std::u16string s = valueText ? valueText : u"";
  const std::size_t open = s.find(u'(');
  if (open == std::u16string::npos) return u" ";
  std::u16string argument;
  const bool found = crosstab_argument(s, open + 1, &argument) && CrosstabIsPlainName(argument.c_str()) == 0;
  // "avg(price for crosstab)" becomes "avg of price" and then "Avg Of Price"; the capitalising
  // also reaches the "val" fallback.
  return rpSynWordCap(s.substr(0, open) + u" of " + (found ? argument : u"val"));
}

std::vector<std::u16string> CrosstabMakeHeaderNames(const CrosstabBuild* b) {
  std::vector<std::u16string> names;
  const RPExprListValue* items = b ? b->columnItems : nullptr;
  for (std::int32_t k = 0; items && k < items->count; ++k) {
    // an item as written in its list, without the blanks around it
    const std::u16string text = CrosstabTrimmed(items->items[k]->text);
    // A nonzero answer means not plain, so a computed item becomes "@col", and several such items
    // share that name.
    names.push_back(CrosstabIsPlainName(text.c_str()) ? u"@col" : u"@" + text);
  }
  return names;
}

std::int32_t CrosstabSplitHeaderTexts(const std::vector<std::u16string>& lines, std::int32_t valueColumns,
                                      std::vector<std::vector<std::u16string>>* headers) {
  const std::size_t n = lines.size();
  // Every slot is reset to an empty text first, so nothing from an earlier call survives, even
  // when this one fails.
  headers->assign(static_cast<std::size_t>(valueColumns > 0 ? valueColumns : 0), std::vector<std::u16string>(n));
  if (n == 0) return 0;
  auto pieces = [](const std::u16string& line) {
    std::vector<std::u16string> out;
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find(u'\t', start);
      out.push_back(line.substr(start, tab == std::u16string::npos ? std::u16string::npos : tab - start));
      if (tab == std::u16string::npos) return out;
      start = tab + 1;
    }
  };
  const std::vector<std::u16string> names = pieces(lines[0]);
  // The name count is not checked against the columns: surplus names are dropped and columns
  // without one keep an empty text.
  for (std::size_t c = 0; c < names.size() && c < headers->size(); ++c) (*headers)[c][n - 1] = names[c];
  for (std::size_t l = 1; l < n; ++l) {
    std::int32_t column = 0;
    for (const std::u16string& piece : pieces(lines[l])) {
      // Splitting at the last blank lets the header text contain blanks itself: "New York 3" is
      // "New York" over three columns.
      const std::size_t blank = piece.rfind(u' ');
      if (blank == std::u16string::npos) continue;
      const std::u16string count = piece.substr(blank + 1);
      if (count.empty() || count.find_first_not_of(u"0123456789") != std::u16string::npos) return 1;
      const std::int64_t covered = std::stoll(std::string(count.begin(), count.end()));
      if (covered > valueColumns || column + covered > valueColumns) return 1;
      for (std::int64_t k = 0; k < covered; ++k) (*headers)[static_cast<std::size_t>(column + k)][n - 1 - l] = piece.substr(0, blank);
      column += static_cast<std::int32_t>(covered);
    }
    // The spans of a line must cover the value columns exactly; "1999 2" over three columns is
    // refused here.
    if (column != valueColumns) return 1;
  }
  return 0;
}

std::u16string CrosstabEscapeText(const char16_t* text) {
  std::u16string out;
  for (const char16_t* c = text ? text : u""; *c; ++c) {
    if (*c == u'"' || *c == u'~') out += u'~';
    out += *c;
  }
  return out;
}

std::uint8_t CrosstabColumnTypeOfExpr(std::int16_t kind) {
  switch (kind) {
    case 35: case 36: return RP_TYPE_NUMBER;
    case 39: return RP_TYPE_DATE;
    case 40: return RP_TYPE_TIME;
    case 41: return RP_TYPE_DATETIME;
    case 299: return RP_TYPE_DECIMAL;
    default: return RP_TYPE_CHAR;
  }
}

std::int16_t CrosstabValuePosition(const CrosstabBuild* b, std::int32_t columnNumber) {
  const std::int32_t values = b && b->valueItems ? b->valueItems->count : 0;
  if (values <= 0) return 0;
  // With 3 row columns and 2 values, column 4 gives 1, column 5 gives remainder 0 and so 2, and
  // column 6 starts the next group at 1. The number must lie behind the row columns.
  const std::int32_t p = (columnNumber - b->rowColumnCount) % values;
  return static_cast<std::int16_t>(p == 0 ? values : p);
}

std::int32_t CrosstabPixelsToUnitsX(const RPInstance* r, std::int32_t pixels) {
  const std::int64_t dpi = r && r->dpiX > 0 ? r->dpiX : 96;
  const std::int64_t v = pixels;
  switch (r ? r->units : 0) {
    case 1: return pixels;
    case 2: return static_cast<std::int32_t>(v * 1000 / dpi);
    case 3: return static_cast<std::int32_t>(v * 2540 / dpi);
    // Adding half the divisor with the sign of the value rounds to the nearest unit: at 96 dpi one
    // pixel is 4.57 and becomes 5, minus one becomes -5. The other units truncate. The products
    // need 64 bits.
    default: return static_cast<std::int32_t>((v * 6144 + (v < 0 ? -7 * dpi : 7 * dpi)) / (14 * dpi));
  }
}

std::int32_t CrosstabCountChar(const char16_t* text, char16_t character) {
  std::int32_t n = 0;
  for (const char16_t* p = text; p && *p; ++p) n += *p == character;
  return n;
}

std::u16string CrosstabTrimmed(const char16_t* text) {
  std::u16string s = text ? text : u"";
  const std::size_t first = s.find_first_not_of(u" \t\r\n");
  // A text of blanks alone has no last character to cut at, so it returns early.
  if (first == std::u16string::npos) return std::u16string();
  return s.substr(first, s.find_last_not_of(u" \t\r\n") - first + 1);
}
