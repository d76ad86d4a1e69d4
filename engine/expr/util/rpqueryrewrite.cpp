/*
 * Adds criteria and a sort order to a retrieval statement by cutting and joining its text.
 * rpSqlAddWhere and rpSqlAddOrderBy look at the start of the statement: select syntax is handled
 * by searching for its groups and counting parentheses, plain SQL by asking the database layer for
 * the positions of top-level keywords. Empty criteria or an empty sort return the statement as it
 * was.
 */
#include "engine/expr/util/rpqueryrewrite.h"

namespace {

// Folds only the letters a to z; other characters compare as they are.
char16_t fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool starts_at(const std::u16string& s, std::size_t at, const char16_t* word) {
  for (std::size_t i = 0; word[i]; ++i) {
    if (at + i >= s.size() || fold(s[at + i]) != fold(word[i])) return false;
  }
  return true;
}

std::size_t find_folded(const std::u16string& s, const char16_t* word, std::size_t from = 0) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (starts_at(s, i, word)) return i;
  }
  return std::u16string::npos;
}

bool is_select_syntax(const std::u16string& s) { return starts_at(s, 0, u"KVSELECT"); }

// Only keywords of the outer select count, so a "where" inside a subselect is not reported. The
// answer is a character position, or -1 when the word is absent.
std::int32_t keyword(KvDbRequest* block, const char16_t* word, const std::u16string& text) {
  const char16_t* found = nullptr;
  std::int32_t position = -1;
  if (!DBI_LookForKeyWord(block, word, text.c_str(), &found, &position, KVDB_KEY_TOP_LEVEL)) return -1;
  return position;
}

// Callers tell these apart by their first letter, so a new entry needs a letter of its own.
const char16_t* const kStops[] = {u"ORDER(", u"GROUP(", u"HAVING(", u"ARG("};

// The first stop group at or after `from`, skipping NEST values.
std::size_t find_stop(const std::u16string& s, std::size_t from, const char16_t** which, bool skipNest) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (skipNest && starts_at(s, i, u"NEST")) {
      // A nested select may hold its own ORDER( or GROUP(, which would otherwise be taken for the
      // outer one. If the value never closes, the search ends as if there were no stop.
      const std::size_t eq = s.find(u'=', i);
      if (eq == std::u16string::npos) break;
      const std::size_t close = rpFindClosingParen(s, eq);
      if (close == std::u16string::npos) break;
      i = close;  // and the character after the value (the loop's ++)
      continue;
    }
    for (const char16_t* stop : kStops) {
      if (starts_at(s, i, stop)) {
        *which = stop;
        return i;
      }
    }
  }
  *which = nullptr;
  return s.size();
}

}  // namespace

std::size_t rpFindClosingParen(const std::u16string& s, std::size_t from) {
  std::int32_t depth = 0;
  bool quoted = false;
  for (std::size_t i = from; i < s.size(); ++i) {
    const char16_t c = s[i];
    // A doubled quote leaves the quoted state as it is, inside and outside quotes alike.
    if (c == u'\'' && i + 1 < s.size() && s[i + 1] == u'\'') {
      ++i;
      continue;
    }
    if (c == u'\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (c == u'(') ++depth;
    if (c == u')' && --depth == 0) return i + 1;
  }
  return std::u16string::npos;
}

std::u16string rpSelectSyntaxAddWhere(const std::u16string& s, const std::u16string& criteria) {
  const std::size_t where = find_folded(s, u"WHERE(");
  if (where != std::u16string::npos) {
    const char16_t* stop = nullptr;
    const std::size_t e = find_stop(s, where, &stop, true);
    std::u16string out = s.substr(0, e);
    // ORDER and ARG follow the parenthesis that closes KVSELECT, so going backwards the last WHERE
    // group ends at the second one. The same holds when nothing follows. GROUP and HAVING stand
    // inside the select, so there the first one found is the right one.
    std::int32_t count = (!stop || stop[0] == u'O' || stop[0] == u'A') ? 2 : 1;
    for (std::size_t i = out.size(); i-- > 0;) {
      if (out[i] == u')' && --count == 0) {
        out.resize(i);
        break;
      }
    }
    // The cut removed the group's closing parenthesis, and this text puts it back after LOGIC.
    // Where KVSELECT's own parenthesis was cut too, the returns below add it again.
    out += u" LOGIC = \" and \") " + criteria;
    if (!stop) return out + u")";
    if (stop[0] == u'G' || stop[0] == u'H') return out + u" " + s.substr(e);
    return out + u") " + s.substr(e);
  }
  // Without a WHERE the criteria go after the last COLUMN or COMPUTE group, whichever stands
  // later.
  std::size_t last = std::u16string::npos;
  for (const char16_t* w : {u"COLUMN(", u"COMPUTE("}) {
    for (std::size_t at = find_folded(s, w); at != std::u16string::npos; at = find_folded(s, w, at + 1))
      if (last == std::u16string::npos || at > last) last = at;
  }
  const char16_t* stop = nullptr;
  const std::size_t found = find_stop(s, last == std::u16string::npos ? 0 : last + 1, &stop, false);
  std::size_t insert = found;
  if (!stop || stop[0] == u'O' || stop[0] == u'A') {
    std::int32_t count = 1;
    if (!stop) {
      // Counts the parentheses that end the statement, passing over spaces. With two, as in
      // "...))", the criteria go before the last one; with three, count becomes 2 and they go
      // before the second last.
      std::int32_t closing = 0;
      for (std::size_t i = s.size(); i-- > 0 && (s[i] == u')' || s[i] == u' ');) closing += s[i] == u')';
      if (closing > 2) count = closing - 1;
    }
    insert = 0;
    for (std::size_t i = found; i-- > 0;) {
      if (s[i] == u')' && --count == 0) {
        insert = i;
        break;
      }
    }
  }
  return s.substr(0, insert) + u" " + criteria + u" " + s.substr(insert);
}

std::u16string rpSqlAddWhere(KvDbRequest* block, const std::u16string& s, const std::u16string& criteria) {
  if (criteria.empty()) return s;
  if (is_select_syntax(s)) return rpSelectSyntaxAddWhere(s, criteria);
  const std::int32_t where = keyword(block, u"where", s);  // of the outer select
  if (where >= 0) {
    std::int32_t insert = -1;
    // Tried in the order in which the clauses follow each other, so the first one found marks the
    // end of the condition.
    for (const char16_t* w : {u"group by", u"having", u"order by"}) {
      insert = keyword(block, w, s);
      if (insert >= 0) break;
    }
    const std::size_t at = insert >= 0 ? static_cast<std::size_t>(insert) : s.size();
    // 5 is the length of "where". Spaces at both ends of the condition stay outside the
    // parentheses.
    std::size_t start = static_cast<std::size_t>(where) + 5;
    while (start < at && s[start] == u' ') ++start;
    std::size_t end = at;
    while (end > start && s[end - 1] == u' ') --end;
    return s.substr(0, start) + u"(" + s.substr(start, end - start) + u") and (" + criteria + u") " + s.substr(at);
  }
  // Without a condition the parser says where the new clause belongs. In "select a from t order by
  // b" that is the "o" of "order". If it gives no usable position, the clause goes at the end.
  std::int32_t position = -1;
  if (DBI_ParseBasicSelect(block, s.c_str(), &position) >= 0 && position >= 0 &&
      static_cast<std::size_t>(position) <= s.size())
    return s.substr(0, static_cast<std::size_t>(position)) + u" where " + criteria + u" " +
           s.substr(static_cast<std::size_t>(position));
  return s + u" where " + criteria;
}

std::u16string rpSqlAddOrderBy(KvDbRequest* block, const std::u16string& s, const std::u16string& sort) {
  if (sort.empty()) return s;
  if (is_select_syntax(s)) {
    // The sort is itself a whole ORDER group. It replaces everything from the old group to the end
    // of the statement.
    const std::size_t at = find_folded(s, u"ORDER(");
    return at != std::u16string::npos ? s.substr(0, at) + sort : s + u" " + sort;
  }
  const std::int32_t at = keyword(block, u"order by", s);
  // 9 covers "order by" and the space after it. The rest of the statement is dropped.
  if (at >= 0) return s.substr(0, static_cast<std::size_t>(at) + 9) + sort;
  return s + u" order by " + sort;
}
