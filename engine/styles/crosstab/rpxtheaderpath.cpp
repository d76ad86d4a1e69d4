// Header lists of crosstab result columns.
#include "engine/styles/crosstab/rpxtheaderpath.h"

#include "engine/definition/rpdatasource.h"
#include "engine/styles/crosstab/rpxtnames.h"

namespace {

// Entry e (from 0) of the column's header list.
std::u16string entry(const RPCrosstabHeaders* h, std::int32_t e) {
  const char16_t* t = h->texts[e + 1];
  return t ? t : u"";
}

// Entries 0 to d joined with three or more entries (none when d is below
// 0), else entry d alone; false when there is no such entry.
bool at_level(const RPCrosstabHeaders* h, std::int32_t d, std::u16string* out) {
  out->clear();
  const std::int32_t n = h && h->texts ? h->count : 0;
  if (n >= 3) {
    for (std::int32_t e = 0; e <= d && e < n; ++e) *out += entry(h, e);
    return true;
  }
  if (d < 0 || d >= n) return false;
  *out = entry(h, d);
  return true;
}

}  // namespace

bool CrosstabMatchColumn(const RPColumnInfo* column, std::int32_t valueNumber) {
  return column && valueNumber != 0 && column->word16 != 0 && column->word16 == valueNumber;
}

bool CrosstabMatchColumnHeader(const RPColumnInfo* column, std::int32_t valueNumber, std::int32_t level,
                               const char16_t* text) {
  const RPCrosstabHeaders* h = rpCrosstabHeaders(column);
  if (!CrosstabMatchColumn(column, valueNumber) || !h) return false;
  std::u16string header;
  if (!at_level(h, h->count - level, &header)) return false;
  return header == (text ? text : u"");
}

bool CrosstabHeaderPath(const RPColumnInfo* column, std::int32_t level, std::u16string* out) {
  const RPCrosstabHeaders* h = rpCrosstabHeaders(column);
  out->clear();
  if (!h || h->count < level || level < 1) return false;
  return at_level(h, h->count - level, out);
}

std::u16string CrosstabExpandAtNames(const char16_t* expression, const std::u16string& value) {
  std::u16string out;
  // The value goes inside a double-quoted string of the expression: quotes
  // and tildes in it are escaped, so that data never becomes expression.
  const std::u16string escaped = CrosstabEscapeText(value.c_str());
  for (const char16_t* p = expression ? expression : u""; *p; ++p) {
    if (*p != u'@') {
      out += *p;
      continue;
    }
    out += escaped;
    while (p[1] && p[1] != u'"') {
      if (p[1] == u'~' && p[2]) ++p;
      ++p;
    }
  }
  return out;
}

std::u16string CrosstabExpandValueName(const char16_t* value, const char16_t* text) {
  std::u16string out;
  for (const char16_t* p = text ? text : u""; *p; ++p) {
    if (*p != u'@') {
      out += *p;
      continue;
    }
    out += value ? value : u"";
    while (p[1] && p[1] != u' ') ++p;
  }
  return out;
}
