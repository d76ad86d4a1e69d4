#include "engine/data/source/rpgenname.h"

#include <unicode/uchar.h>

#include <cstdio>
#include <string>

#include "base/strings/kvstgstr.h"
#include "platform/text/text.h"

namespace {

std::u16string ascii(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

std::u16string numbered(const char* prefix, std::int32_t number) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%04d", prefix, number);
  return ascii(buf);
}

bool is_letter(char16_t c) { return c < 0xD800 && u_isalpha(c); }
bool is_name_char(char16_t c) { return is_letter(c) || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$'; }

bool equals_column(const std::u16string& s) {
  if (s.size() != 6) return false;
  std::u16string lower = s;
  for (char16_t& c : lower) c = kvp::text::char_lower(c);
  return lower == u"column";
}

char16_t* pool_copy(kvstg_context* storage, kvstg_pool* pool, const std::u16string& s) {
  return kvstg_strdup(storage, s.c_str(), pool);
}

// The end of every generated name: "_t" with the t flag, "_<occurrence + 1>"
// when the name occurs more than once and the occurrence is not negative,
// and then the valid lower-case name made of it (rpSanitizeName).
char16_t* finish(kvstg_context* storage, kvstg_pool* pool, std::u16string name, std::int32_t tFlag,
                 std::int32_t occurrence, std::int32_t occurrences) {
  if (tFlag) name += u"_t";
  if (occurrences != 1 && occurrence >= 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "_%d", occurrence + 1);
    name += ascii(buf);
  }
  return rpSanitizeName(storage, pool, name.c_str());
}

}  // namespace

char16_t* rpSanitizeName(kvstg_context* storage, kvstg_pool* pool, const char16_t* text) {
  if (!storage || !text) return nullptr;
  std::u16string s(text);
  if (s.size() > RP_NAME_MAX) s.resize(RP_NAME_MAX);
  if (s.empty()) return nullptr;
  if (!is_letter(s[0])) s[0] = u'c';
  if (equals_column(s)) s += u"_c";
  for (char16_t& c : s) {
    if (!is_name_char(c)) c = u'_';
  }
  // "column_c" may have grown past the limit only when it was "column".
  if (equals_column(s) || !is_letter(s[0])) return nullptr;
  for (char16_t& c : s) c = kvp::text::char_lower(c);
  return pool_copy(storage, pool, s);
}

char16_t* rpUniqueName(kvstg_context* storage, shhash* names, kvstg_pool* pool, const char16_t* base,
                       std::int32_t tFlag) {
  if (!storage || !base) return nullptr;
  std::u16string b(base);
  if (b.size() > RP_NAME_MAX) b.resize(RP_NAME_MAX);
  for (std::uint32_t n = 1;; ++n) {
    char buf[24];
    std::snprintf(buf, sizeof buf, tFlag ? "_%u_t" : "_%u", n);
    std::u16string candidate = b + ascii(buf);
    if (candidate.size() > RP_NAME_MAX) {
      b.pop_back();
      if (b.size() < 2) return nullptr;
      n = 0;
      continue;
    }
    for (char16_t& c : candidate) c = kvp::text::char_lower(c);
    if (!names || !shhash_search(names, candidate.c_str())) return pool_copy(storage, pool, candidate);
  }
}

char16_t* rpGenTableName(kvstg_context* storage, kvstg_pool* pool, std::int32_t tFlag, std::int32_t occurrence,
                         std::int32_t occurrences, const KvDbColumnDesc* column, std::int32_t tables,
                         std::int32_t unused, std::int32_t number) {
  (void)unused;
  std::u16string name;
  if (column && column->isExpression && !column->isAlias) {
    name = numbered("compute_", number);
  } else if (!column || !column->name || !column->name[0]) {
    name = numbered("column_", number);
  } else {
    std::u16string full(column->name);
    const std::size_t dot = full.rfind(u'.');
    const std::u16string last = dot == std::u16string::npos ? full : full.substr(dot + 1);
    if (tables >= 2) {
      const std::u16string table(column->table);
      name = table;
      if (!table.empty()) name += u'_';
    }
    name += last;
  }
  return finish(storage, pool, name, tFlag, occurrence, occurrences);
}

char16_t* rpGenXTableName(kvstg_context* storage, kvstg_pool* pool, std::int32_t tFlag, std::int32_t occurrence,
                          std::int32_t occurrences, const char16_t* base, std::int32_t unused, std::int32_t number) {
  (void)unused;
  return finish(storage, pool, base ? std::u16string(base) : numbered("column_", number), tFlag, occurrence,
                occurrences);
}
