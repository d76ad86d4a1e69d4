// SQL text helpers of the database interface layer: keyword search outside
// quotes and comments, select-list and FROM-clause parsing, comment removal,
// literals, number texts and the engine's select syntax.
#include <cstring>
#include <string>
#include <vector>

#include "base/dbi/dbi.h"
#include "base/dbi/dbi_internal.h"

using namespace kvshared::dbi;

namespace {

using View = std::u16string_view;

// Units from 0x80 up count as part of a word, so a keyword that touches an accented or non-Latin
// letter is not taken for a word of its own.
bool ident_char(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'$' || c == u'#' || c >= 0x80;
}

bool blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Calls f(position, depth) for every character of the text that is neither
// inside a quoted text or identifier nor inside a comment; quoted texts and
// identifiers are reported once, at their opening quote. f answers false to
// stop. Parentheses are reported at the depth outside them.
template <class F>
void walk(View s, F f) {
  // Does not drop below 0: a surplus closing parenthesis is reported at depth 0 and the text after
  // it still counts as top level.
  std::int32_t depth = 0;
  std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    char16_t c = s[i];
    if (c == u'\'' || c == u'"' || c == u'[' || c == u'`') {
      char16_t close = c == u'[' ? u']' : c;
      // Reported before the text is skipped, so a caller sees that something stands here but none
      // of its content.
      if (!f(i, depth)) return;
      std::size_t j = i + 1;
      while (j < n) {
        if (s[j] == close) {
          // A doubled quote belongs to the text, so 'it''s' is one text and not two. Square
          // brackets have no such rule and end at the first closing one.
          if (close != u']' && j + 1 < n && s[j + 1] == close) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // A quote that is not closed swallows the rest of the text.
      i = j < n ? j + 1 : n;
      continue;
    }
    // Stops at the line feed without skipping it, so the line feed is reported and still separates
    // the words around the comment.
    if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
      while (i < n && s[i] != u'\n') ++i;
      continue;
    }
    if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
      i += 2;
      while (i + 1 < n && !(s[i] == u'*' && s[i + 1] == u'/')) ++i;
      i = i + 1 < n ? i + 2 : n;
      continue;
    }
    // Lowered before the report and raised after it, which puts both parentheses at the outer
    // depth: "(a)" is reported at depths 0, 1 and 0.
    if (c == u')' && depth > 0) --depth;
    if (!f(i, depth)) return;
    if (c == u'(') ++depth;
    ++i;
  }
}

// Compares without case and demands that no word character touches either end: "from" is not found
// in "fromage" or "x_from". The length test comes first because the later ones index past the
// word.
bool word_at(View s, std::size_t i, View word) {
  if (i + word.size() > s.size()) return false;
  if (i > 0 && ident_char(s[i - 1])) return false;
  if (i + word.size() < s.size() && ident_char(s[i + word.size()])) return false;
  return equals_nocase(s.substr(i, word.size()), word);
}

// The first position at or after `from` where the word stands outside quotes
// and comments (and at depth 0 when topLevel); npos when none.
std::size_t find_word(View s, View word, std::size_t from, bool topLevel) {
  std::size_t found = View::npos;
  if (word.empty()) return found;
  walk(s, [&](std::size_t i, std::int32_t depth) {
    // Earlier positions are walked too, not skipped, because quotes, comments and depth can only
    // be known from the start of the text.
    if (i < from) return true;
    if (topLevel && depth != 0) return true;
    if (word_at(s, i, word)) {
      found = i;
      return false;
    }
    return true;
  });
  return found;
}

View trim(View v) {
  while (!v.empty() && blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && blank(v.back())) v.remove_suffix(1);
  return v;
}

// Splits [begin, end) of the text at commas of depth 0.
std::vector<View> split_commas(View s, std::size_t begin, std::size_t end) {
  std::vector<View> items;
  std::size_t start = begin;
  walk(s, [&](std::size_t i, std::int32_t depth) {
    // The walk starts at the beginning of the whole text, so depth is counted from there and not
    // from begin.
    if (i < begin) return true;
    if (i >= end) return false;
    if (depth == 0 && s[i] == u',') {
      items.push_back(s.substr(start, i - start));
      start = i + 1;
    }
    return true;
  });
  // The last item has no comma after it, so there is at least one item, possibly empty. "a, f(b,
  // c)" gives "a" and " f(b, c)". The views point into the given text, and DBI_GetColumnExpression
  // computes offsets from that.
  items.push_back(s.substr(start, end - start));
  return items;
}

// The parts of a dotted name; dots inside delimiters do not split.
std::vector<View> split_dots(View s) {
  std::vector<View> pieces;
  std::size_t start = 0;
  walk(s, [&](std::size_t i, std::int32_t) {
    if (s[i] == u'.') {
      pieces.push_back(s.substr(start, i - start));
      start = i + 1;
    }
    return true;
  });
  // The result holds at least one piece, so callers may use back() unchecked: "[a.b].c" gives
  // "[a.b]" and "c", and an empty text gives one empty piece.
  pieces.push_back(s.substr(start));
  return pieces;
}

// Removes one pair of identifier delimiters.
View undelimit(View v) {
  // A single delimiter on its own is shorter than two units and stays. Doubled delimiters inside
  // the name are left as they are.
  if (v.size() >= 2 && ((v.front() == u'"' && v.back() == u'"') || (v.front() == u'[' && v.back() == u']') ||
                        (v.front() == u'`' && v.back() == u'`')))
    return v.substr(1, v.size() - 2);
  return v;
}

// A name that a statement must carry delimited: a reserved word, or one
// with characters outside letters, digits and "_".
bool needs_delimiting(View name) {
  static const View kReserved[] = {
      u"ALL",    u"AND",   u"AS",      u"ASC",    u"BETWEEN",  u"BY",    u"CASE",  u"CHECK",  u"COLUMN",
      u"CREATE", u"DATE",  u"DEFAULT", u"DELETE", u"DESC",     u"DISTINCT", u"DROP", u"ELSE", u"END",
      u"EXISTS", u"FOR",   u"FROM",    u"GROUP",  u"HAVING",   u"IN",    u"INDEX", u"INSERT", u"INTO",
      u"IS",     u"JOIN",  u"KEY",     u"LIKE",   u"NOT",      u"NULL",  u"ON",    u"OR",     u"ORDER",
      u"PRIMARY", u"REFERENCES", u"SELECT", u"SET", u"TABLE",  u"THEN",  u"TIME",  u"TIMESTAMP", u"TO",
      u"UNION",  u"UNIQUE", u"UPDATE", u"USER",   u"VALUES",   u"VIEW",  u"WHEN",  u"WHERE",
  };
  if (name.empty()) return false;
  // Letters beyond ASCII count as outside here, although ident_char takes them as part of a word.
  for (char16_t ch : name)
    if (!((ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9') || ch == u'_'))
      return true;
  for (View w : kReserved)
    if (equals_nocase(name, w)) return true;
  return false;
}

// ---- the engine's select syntax ----

struct Token {
  // The text is filled for Word and Text alone. Text came in quotes and may be empty; Bad marks a
  // quote that is not closed.
  enum Kind { Word, Text, Equals, Open, Close, End, Bad } kind;
  std::u16string text;
};

// Reads the syntax once from left to right, collects the parts by kind and then writes them in SQL
// order, so the order of groups inside the parentheses is free. KVSELECT(TABLE(NAME="t")
// COLUMN(NAME="a")) ORDER(NAME="a" ASC=no) becomes SELECT a FROM t ORDER BY a DESC. An object
// serves one conversion, since position and parts are not reset, and the text must outlive it.
class SelectSyntax {
 public:
  explicit SelectSyntax(View s) : s_(s) {}

  // Writes to out only after the whole text has been read and at least one table and one column
  // were found; on false, out is unchanged.
  bool convert(std::u16string& out) {
    Token t = next();
    if (t.kind != Token::Word || !equals_nocase(t.text, u"KVSELECT")) return false;
    if (next().kind != Token::Open) return false;
    if (!groups(true)) return false;
    // After the closing parenthesis: ORDER and ARG groups.
    if (!groups(false)) return false;
    if (tables_.empty() || columns_.empty()) return false;
    out = u"SELECT ";
    if (distinct_) out += u"DISTINCT ";
    join(out, columns_, u", ");
    out += u" FROM ";
    join(out, tables_, u", ");
    std::u16string where;
    join(where, joins_, u" AND ");
    // The conditions are put in parentheses behind the joins because they may contain OR: "a.id =
    // b.id" with "x = 1 OR y = 2" gives "a.id = b.id AND (x = 1 OR y = 2)". Without them the OR
    // would bypass the join.
    if (!where_.empty()) where = where.empty() ? where_ : where + u" AND (" + where_ + u")";
    if (!where.empty()) out += u" WHERE " + where;
    if (!group_.empty()) {
      out += u" GROUP BY ";
      join(out, group_, u", ");
    }
    if (!having_.empty()) out += u" HAVING " + having_;
    if (!order_.empty()) {
      out += u" ORDER BY ";
      join(out, order_, u", ");
    }
    return true;
  }

 private:
  static void join(std::u16string& out, const std::vector<std::u16string>& items, View sep) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += sep;
      out += items[i];
    }
  }

  // A word ends at a blank, parenthesis, equals sign or quote, so NAME="t" gives three tokens
  // without any blanks between them.
  Token next() {
    while (pos_ < s_.size() && blank(s_[pos_])) ++pos_;
    if (pos_ >= s_.size()) return {Token::End, {}};
    char16_t c = s_[pos_];
    if (c == u'(') { ++pos_; return {Token::Open, {}}; }
    if (c == u')') { ++pos_; return {Token::Close, {}}; }
    if (c == u'=') { ++pos_; return {Token::Equals, {}}; }
    if (c == u'"') {
      std::u16string text;
      ++pos_;
      while (pos_ < s_.size() && s_[pos_] != u'"') {
        // A tilde takes the next character literally, so a quote can stand inside a quoted text
        // and two tildes give one.
        if (s_[pos_] == u'~' && pos_ + 1 < s_.size()) ++pos_;
        text.push_back(s_[pos_++]);
      }
      if (pos_ >= s_.size()) return {Token::Bad, {}};
      ++pos_;
      return {Token::Text, text};
    }
    std::u16string word;
    while (pos_ < s_.size() && !blank(s_[pos_]) && s_[pos_] != u'(' && s_[pos_] != u')' && s_[pos_] != u'=' &&
           s_[pos_] != u'"')
      word.push_back(s_[pos_++]);
    if (word.empty()) return {Token::Bad, {}};
    return {Token::Word, word};
  }

  // Reads KEY = value pairs up to the group's closing parenthesis.
  bool pairs(std::vector<std::pair<std::u16string, std::u16string>>& out) {
    for (;;) {
      Token key = next();
      // Tested first, so an empty group is accepted. The end of the text or a bad token fails the
      // next test, which keeps the loop from running on.
      if (key.kind == Token::Close) return true;
      if (key.kind != Token::Word) return false;
      if (next().kind != Token::Equals) return false;
      Token value = next();
      if (value.kind != Token::Word && value.kind != Token::Text) return false;
      out.emplace_back(key.text, value.text);
    }
  }

  // Matches without case and gives the first of several equal keys. The pointer leads into the
  // list and is good only while the list is unchanged; null means the key is absent.
  static const std::u16string* get(const std::vector<std::pair<std::u16string, std::u16string>>& p, View key) {
    for (auto& kv : p)
      if (equals_nocase(kv.first, key)) return &kv.second;
    return nullptr;
  }

  // Appends one comparison to the conditions read so far. LOGIC joins a condition to the one after
  // it, so it is kept in pendingLogic until the next call: "a = 1" with LOGIC "or", followed by "b
  // = 2", gives "a = 1 or b = 2". Without LOGIC the link is AND, and the LOGIC of the last
  // condition is not written.
  bool condition(const std::vector<std::pair<std::u16string, std::u16string>>& p, std::u16string& into,
                 std::u16string& pendingLogic) {
    const std::u16string* e1 = get(p, u"EXP1");
    const std::u16string* op = get(p, u"OP");
    const std::u16string* e2 = get(p, u"EXP2");
    if (!e1 || !op || !e2) return false;
    if (!into.empty()) into += u" " + (pendingLogic.empty() ? std::u16string(u"AND") : pendingLogic) + u" ";
    into += *e1 + u" " + *op + u" " + *e2;
    const std::u16string* logic = get(p, u"LOGIC");
    pendingLogic = logic ? *logic : std::u16string();
    return true;
  }

  // Reads groups in two modes: inside the outer parentheses the list must end at a closing one,
  // after them at the end of the text. Each mode refuses the other's ending, which catches
  // unbalanced parentheses. A group that is unknown, lacks its NAME or stands in the wrong mode
  // makes the conversion fail.
  bool groups(bool inner) {
    for (;;) {
      Token t = next();
      if (t.kind == Token::End) return !inner;
      if (t.kind == Token::Close) return inner;
      if (t.kind != Token::Word) return false;
      Token after = next();
      if (after.kind == Token::Equals) {  // a switch such as DISTINCT=yes
        Token v = next();
        if (v.kind != Token::Word && v.kind != Token::Text) return false;
        // Other switches are read and ignored.
        if (equals_nocase(t.text, u"DISTINCT")) distinct_ = equals_nocase(v.text, u"yes");
        continue;
      }
      if (after.kind != Token::Open) return false;
      std::vector<std::pair<std::u16string, std::u16string>> p;
      // Handled before pairs because its parentheses hold one bare word and not KEY = value.
      if (equals_nocase(t.text, u"VERSION")) {
        if (next().kind != Token::Word || next().kind != Token::Close) return false;
        continue;
      }
      if (!pairs(p)) return false;
      const std::u16string* name = get(p, u"NAME");
      if (inner && equals_nocase(t.text, u"TABLE") && name) {
        tables_.push_back(*name);
      } else if (inner && (equals_nocase(t.text, u"COLUMN") || equals_nocase(t.text, u"COMPUTE")) && name) {
        columns_.push_back(*name);
      } else if (inner && equals_nocase(t.text, u"JOIN")) {
        const std::u16string* left = get(p, u"LEFT");
        const std::u16string* op = get(p, u"OP");
        const std::u16string* right = get(p, u"RIGHT");
        if (!left || !op || !right) return false;
        joins_.push_back(*left + u" " + *op + u" " + *right);
      } else if (inner && equals_nocase(t.text, u"WHERE")) {
        if (!condition(p, where_, whereLogic_)) return false;
      } else if (inner && equals_nocase(t.text, u"GROUP") && name) {
        group_.push_back(*name);
      } else if (inner && equals_nocase(t.text, u"HAVING")) {
        if (!condition(p, having_, havingLogic_)) return false;
      } else if (!inner && equals_nocase(t.text, u"ORDER") && name) {
        const std::u16string* asc = get(p, u"ASC");
        // Ascending unless ASC is given as "no".
        order_.push_back(*name + ((asc && equals_nocase(*asc, u"no")) ? u" DESC" : u" ASC"));
      } else if (!inner && equals_nocase(t.text, u"ARG")) {
        // Retrieval arguments are named in the conditions as ":name".
      } else {
        return false;
      }
    }
  }

  View s_;
  std::size_t pos_ = 0;
  bool distinct_ = false;
  std::vector<std::u16string> tables_, columns_, group_, order_, joins_;
  // The two logic texts hold the LOGIC of the last WHERE or HAVING condition until another one
  // follows.
  std::u16string where_, having_, whereLogic_, havingLogic_;
};

}  // namespace

extern "C" {

// Answers 1 with a pointer into the caller's text and a position counted from 0; otherwise 0, with
// null and -1. For "from" in "select 'from' from t" the position is 14, since the quoted word is
// passed over.
std::int32_t DBI_LookForKeyWord(KvDbRequest*, const char16_t* keyword, const char16_t* text,
                                const char16_t** found, std::int32_t* position, std::int32_t flags) {
  if (found) *found = nullptr;
  if (position) *position = -1;
  if (!keyword || !text) return 0;
  View s(text, length(text));
  std::size_t at = find_word(s, View(keyword, length(keyword)), 0, (flags & KVDB_KEY_TOP_LEVEL) != 0);
  if (at == View::npos) return 0;
  if (found) *found = text + at;
  if (position) *position = static_cast<std::int32_t>(at);
  return 1;
}

// Finds where the clauses that follow WHERE begin, such as 16 in "select a from t order by a".
// Only top-level words count, so a GROUP BY inside a subquery does not.
std::int32_t DBI_ParseBasicSelect(KvDbRequest*, const char16_t* text, std::int32_t* position) {
  if (position) *position = -1;
  if (!text) return 0;
  View s(text, length(text));
  std::size_t group = find_word(s, u"group", 0, true);
  std::size_t having = find_word(s, u"having", 0, true);
  // npos is the largest value, so the smaller of the two is the word that exists, or the earlier
  // one when both do. ORDER is looked for only when both are missing.
  std::size_t at = group < having ? group : having;
  if (at == View::npos) at = find_word(s, u"order", 0, true);
  if (at == View::npos) return 0;
  if (position) *position = static_cast<std::int32_t>(at);
  return 1;
}

// Cuts the FROM clause out, splits it at commas and joins, and turns each piece into an item with
// table, owner and alias. The list and its items come from the block's storage and are given back
// with DBI_FreePrepList. The count is optional, the list is not.
std::int32_t DBI_ParseFrom(KvDbRequest* block, const char16_t* text, shlist** items, std::int32_t* count) {
  if (items) *items = nullptr;
  if (count) *count = 0;
  if (!block || !text || !items) return KVDB_ERROR;
  View s(text, length(text));
  std::size_t from = find_word(s, u"from", 0, true);
  if (from == View::npos) return KVDB_ERROR;
  std::size_t begin = from + 4;
  std::size_t end = s.size();
  // The clause ends at the nearest of these words. A missing word gives npos, which is not below
  // end and so changes nothing.
  for (View stop : {u"where", u"group", u"having", u"order", u"union", u"for"}) {
    std::size_t at = find_word(s, stop, begin, true);
    if (at < end) end = at;
  }
  // Join syntax: "a [inner|left|...] join b on cond" counts like "a, b".
  std::u16string clause(s.substr(begin, end - begin));
  std::vector<View> pieces;
  {
    View c(clause);
    std::size_t start = 0;
    walk(c, [&](std::size_t i, std::int32_t depth) {
      if (depth != 0) return true;
      if (c[i] == u',') {
        pieces.push_back(c.substr(start, i - start));
        start = i + 1;
      } else if (word_at(c, i, u"join")) {
        pieces.push_back(c.substr(start, i - start));
        // Steps over the word; its remaining letters are still walked but cannot match, since a
        // word must not follow a letter.
        start = i + 4;
      }
      return true;
    });
    pieces.push_back(c.substr(start));
  }
  shlist* list = shlist_new(block->storage, block->pool);
  if (!list) return KVDB_ERROR;
  static const View kJoinWords[] = {u"inner", u"left", u"right", u"full", u"outer", u"cross", u"natural"};
  for (View piece : pieces) {
    View p = trim(piece);
    // Cuts the join condition off: "b on a.id = b.id" leaves "b".
    std::size_t on = find_word(p, u"on", 0, true);
    if (on != View::npos) p = trim(p.substr(0, on));
    // Words such as LEFT OUTER belong to the join that follows but end up at the end of the piece
    // before it. They are taken off one by one: "a left outer" becomes "a left", then "a". The
    // demand for a blank in front keeps a name such as tbl_left whole.
    for (bool again = true; again;) {
      again = false;
      for (View w : kJoinWords) {
        if (p.size() >= w.size() && equals_nocase(p.substr(p.size() - w.size()), w) &&
            (p.size() == w.size() || blank(p[p.size() - w.size() - 1]))) {
          p = trim(p.substr(0, p.size() - w.size()));
          again = true;
        }
      }
    }
    if (p.empty()) continue;
    // The name runs to the first blank outside quotes.
    std::size_t cut = p.size();
    walk(p, [&](std::size_t i, std::int32_t depth) {
      // Blanks inside parentheses do not count, so a subquery in the clause is not cut in the
      // middle.
      if (depth == 0 && blank(p[i])) {
        cut = i;
        return false;
      }
      return true;
    });
    View name = p.substr(0, cut);
    View rest = trim(p.substr(cut));
    // "as x" leaves "x"; an alias without AS is taken as it stands.
    if (rest.size() > 3 && equals_nocase(rest.substr(0, 2), u"as") && blank(rest[2])) rest = trim(rest.substr(2));
    // The last part of a dotted name is the table, the one before it the owner.
    std::vector<View> parts = split_dots(name);
    View table = undelimit(trim(parts.back()));
    // Parts further left are dropped: "srv.dbo.t" gives table t and owner dbo.
    View owner = parts.size() > 1 ? undelimit(trim(parts[parts.size() - 2])) : View();
    // A name that does not fit fails the whole call instead of being cut, because a cut name could
    // mean another table. The items built so far are freed with the list.
    if (table.empty() || table.size() >= KVDB_FROM_NAME_SIZE || owner.size() >= KVDB_FROM_NAME_SIZE) {
      DBI_FreePrepList(block, list);
      return KVDB_ERROR;
    }
    auto* item = static_cast<KvDbFromItem*>(kvstg_alc(block->storage, sizeof(KvDbFromItem), block->pool));
    if (!item) break;
    std::memset(static_cast<void*>(item), 0, sizeof *item);
    copy_to(item->table, KVDB_FROM_NAME_SIZE, table);
    copy_to(item->owner, KVDB_FROM_NAME_SIZE, owner);
    // A copy of its own, because the view ends with the clause; it is freed separately from the
    // item.
    item->alias = rest.empty() ? nullptr : dup(block, rest);
    shlist_insert(list, item);
  }
  *items = list;
  if (count) *count = shlist_get_count(list);
  return KVDB_OK;
}

// Frees the alias before the item that points to it, and the list last, because the loop still
// moves through it. Null arguments are ignored.
void DBI_FreePrepList(KvDbRequest* block, shlist* items) {
  if (!block || !items) return;
  for (void* e = shlist_get_first(items); e; e = shlist_get_next(items)) {
    auto* item = static_cast<KvDbFromItem*>(e);
    if (item->alias) kvstg_fee(block->storage, item->alias);
    kvstg_fee(block->storage, item);
  }
  shlist_delete(items);
}

// Works in place. With a comma as separator, the first comma becomes a point, so "12,5" reads
// "12.5"; later commas stay. If convert is set and there is a block, the interface then gets the
// text and its status is the result.
std::int32_t DBI_NumericString(KvDbRequest* block, char16_t* text, std::int32_t capacity, char16_t separator,
                               std::int32_t convert, std::int32_t) {
  if (!text || capacity <= 0) return KVDB_ERROR;
  if (separator == u',') {
    for (std::int32_t i = 0; i < capacity && text[i]; ++i)
      if (text[i] == u',') {
        text[i] = u'.';
        break;
      }
  }
  if (convert && block) {
    block->input1 = reinterpret_cast<std::intptr_t>(text);
    block->input2 = capacity;
    send(block, KVDB_REQ_NUMERIC_STRING);
    // Cleared so that the block keeps no pointer to the caller's text.
    block->input1 = 0;
    return block->status;
  }
  return KVDB_OK;
}

// Takes no capacity: the interface is told that the buffer has SHDEC_TEXT_SIZE units, so the
// caller must provide that many.
std::int32_t DBI_DecimalString(KvDbRequest* block, char16_t* text) {
  if (!block || !text) return KVDB_ERROR;
  block->input1 = reinterpret_cast<std::intptr_t>(text);
  block->input2 = SHDEC_TEXT_SIZE;
  send(block, KVDB_REQ_DECIMAL_STRING);
  block->input1 = 0;
  return block->status;
}

std::int32_t DBI_DateString(KvDbRequest* block, const SHTime* value, char16_t* text, std::int32_t capacity) {
  // Emptied before any check, so the failures below leave an empty text and not an old one.
  copy_to(text, capacity, u"");
  if (!block || !value) return KVDB_ERROR;
  block->input1 = reinterpret_cast<std::intptr_t>(value);
  send(block, KVDB_REQ_DATE_STRING);
  block->input1 = 0;
  auto* given = reinterpret_cast<const char16_t*>(block->answer);
  if (block->status == KVDB_OK) {
    // Success without a literal counts as an error, since the caller would otherwise put nothing
    // into its SQL.
    if (!given) {
      block->status = KVDB_ERROR;
      block->sqlCode = KVDB_SQL_ERROR;
    } else if (copy_to(text, capacity, View(given, length(given))) != static_cast<std::int32_t>(length(given))) {
      // A cut literal would be malformed SQL.
      copy_to(text, capacity, u"");
      block->status = KVDB_ERROR;
      block->sqlCode = KVDB_SQL_ERROR;
      // Tells a buffer that is too small from a refusal by the interface. A 33-unit literal with a
      // capacity of 12 copies 11 units, and the difference leads here.
      block->truncated = 1;
    }
  }
  return block->status;
}

// Success with an empty out means that the name needs no delimiters, and the caller goes on with
// the name itself. Only names that need them, on a block that allows them, reach the interface.
std::int32_t DBI_DelimitReservedWord(KvDbRequest* block, const char16_t* name, char16_t* out, std::int32_t capacity) {
  copy_to(out, capacity, u"");
  if (!block || !name || !out) return KVDB_ERROR;
  if (block->noDelimit || !needs_delimiting(View(name, length(name)))) return KVDB_OK;
  // The request carries the name in the block's tableName, so the old pointer is saved here and
  // put back after the call. Otherwise the block would be left with the caller's text.
  char16_t* saved = block->tableName;
  block->tableName = const_cast<char16_t*>(name);
  block->input1 = reinterpret_cast<std::intptr_t>(out);
  block->input2 = capacity;
  send(block, KVDB_REQ_DELIMIT);
  block->tableName = saved;
  block->input1 = 0;
  block->input2 = 0;
  return block->status;
}

std::int32_t DBI_DoubleTheQuotes(KvDbRequest* block, const char16_t* text, char16_t** out) {
  if (out) *out = nullptr;
  if (!block || !out) return KVDB_ERROR;
  // Style 0 quotes with ' and other styles with ". The same character is doubled inside the text,
  // so under style 0 it's becomes 'it''s'.
  char16_t q = block->quoteStyle == 0 ? u'\'' : u'"';
  std::u16string lit(1, q);
  for (std::size_t i = 0, n = length(text); i < n; ++i) {
    lit.push_back(text[i]);
    if (text[i] == q) lit.push_back(q);
  }
  lit.push_back(q);
  *out = dup(block->storage, nullptr, lit);
  return *out ? KVDB_OK : KVDB_ERROR;
}

// Columns count from 1. The expression belongs to the block and is freed by the next call, so a
// caller that keeps it must copy it. A statement without SELECT, a list with a star and a column
// outside the list all give an error.
std::int32_t DBI_GetColumnExpression(KvDbRequest* block, const char16_t* sql, std::int32_t column,
                                     const char16_t** expression) {
  if (expression) *expression = nullptr;
  if (!block || !sql || !expression) return KVDB_ERROR;
  if (block->columnExpression) {
    kvstg_fee(block->storage, block->columnExpression);
    block->columnExpression = nullptr;
  }
  View s(sql, length(sql));
  // The select list of the statement asked last on this thread, read once:
  // query mode asks for one column after another of the same statement.
  struct SelectList {
    std::u16string sql;
    bool read = false;
    bool listed = false;  // a select list without a star
    // Start and length, not views, so that they can be applied to the caller's text, which is
    // equal to the kept one.
    std::vector<std::pair<std::size_t, std::size_t>> expressions;  // each item's, without its alias
  };
  // One per thread, so it needs no lock.
  thread_local SelectList last;
  // Compares the text and not the pointer, because a caller may put another statement into the
  // same buffer. The read flag tells an empty statement from one that was not read yet.
  if (!last.read || View(last.sql) != s) {
    last.sql.assign(s);
    last.read = true;
    last.listed = false;
    last.expressions.clear();
    const View t(last.sql);
    std::size_t select = find_word(t, u"select", 0, true);
    if (select != View::npos) {
      std::size_t begin = select + 6;
      while (begin < t.size() && blank(t[begin])) ++begin;
      if (word_at(t, begin, u"distinct")) begin += 8;
      else if (word_at(t, begin, u"all")) begin += 3;
      std::size_t end = find_word(t, u"from", begin, true);
      // Without FROM, as in "select 1", the list runs to the end of the text.
      if (end == View::npos) end = t.size();
      last.listed = true;
      for (View item : split_commas(t, begin, end)) {
        const View whole = trim(item);
        // A star stands for an unknown number of columns, so positions after it could not be
        // matched to items; the whole list is given up.
        if (whole == u"*" || (whole.size() > 2 && whole.substr(whole.size() - 2) == u".*")) {
          last.listed = false;
          last.expressions.clear();
          break;
        }
        // Only an AS at top level starts an alias: "cast(a as int) as b" leaves "cast(a as int)".
        // An alias without AS stays in the expression.
        std::size_t as = find_word(item, u"as", 0, true);
        const View e = trim(as != View::npos ? item.substr(0, as) : item);
        last.expressions.emplace_back(static_cast<std::size_t>(e.data() - t.data()), e.size());
      }
    }
  }
  if (!last.listed || column < 1 || static_cast<std::size_t>(column) > last.expressions.size()) return KVDB_ERROR;
  const auto [at, units] = last.expressions[static_cast<std::size_t>(column) - 1];
  View item = s.substr(at, units);
  block->columnExpression = dup(block, item);
  *expression = block->columnExpression;
  return *expression ? KVDB_OK : KVDB_ERROR;
}

// Fills the parts from the right: "o.t.c" gives column c, table t and owner o, while "c" alone
// gives just the column. More than three parts, an empty part as in "a..b", or one that is too
// long is an error.
std::int32_t DBI_ParseIdentifier(KvDbRequest*, KvDbIdentifier* parts, const char16_t* name) {
  if (!parts) return KVDB_ERROR;
  std::memset(parts, 0, sizeof *parts);
  View s(name ? name : u"", length(name));
  std::vector<View> pieces = split_dots(s);
  bool bad = pieces.size() > 3;
  char16_t* slots[3] = {parts->column, parts->table, parts->owner};
  for (std::size_t k = 0; k < pieces.size() && k < 3 && !bad; ++k) {
    View p = undelimit(trim(pieces[pieces.size() - 1 - k]));
    if (p.empty() || p.size() >= KVDB_NAME_SIZE) bad = true;
    else copy_to(slots[k], KVDB_NAME_SIZE, p);
  }
  if (bad) {
    // Cleared again because parts on the right may already be filled when a bad one turns up.
    std::memset(parts, 0, sizeof *parts);
    parts->error = 1;
    return KVDB_ERROR;
  }
  return KVDB_OK;
}

// Answers 1 with the text in out, or 0 with out empty. Fewer than 2 units, more than
// KVDB_COMMENTS_MAX, or a result that does not fit gives 0. Option 0 also shortens runs of blanks
// outside quotes.
std::int32_t SQLST_RemoveComments(const char16_t* text, char16_t* out, std::int32_t capacity,
                                  std::int32_t option) {
  if (out && capacity > 0) out[0] = 0;
  if (!text || !out || capacity <= 0) return 0;
  // Measures no further than the longest source taken.
  std::size_t n = 0;
  while (n <= static_cast<std::size_t>(KVDB_COMMENTS_MAX) && text[n]) ++n;
  if (n < 2 || n > static_cast<std::size_t>(KVDB_COMMENTS_MAX)) return 0;
  View s(text, n);
  const bool collapse = option == 0;
  std::u16string r;
  // Appends one character outside quotes; a blank run keeps its first.
  auto put = [&](char16_t c) {
    if (collapse && blank(c) && !r.empty() && blank(r.back())) return;
    r.push_back(c);
  };
  std::size_t i = 0;
  while (i < n) {
    char16_t c = s[i];
    if (c == u'\'' || c == u'"') {
      std::size_t j = i + 1;
      while (j < n) {
        if (s[j] == c) {
          if (j + 1 < n && s[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      std::size_t stop = j < n ? j + 1 : n;
      // Quoted text is copied as it is, so blanks and comment signs inside it stay.
      r.append(s.substr(i, stop - i));
      i = stop;
    } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
      while (i < n && s[i] != u'\n') ++i;
    } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
      i += 2;
      while (i + 1 < n && !(s[i] == u'*' && s[i + 1] == u'/')) ++i;
      i = i + 1 < n ? i + 2 : n;
      put(u' ');
    } else {
      put(c);
      ++i;
    }
  }
  // The result must fit with its terminator; a cut statement could mean something else.
  if (r.size() + 1 > static_cast<std::size_t>(capacity)) return 0;
  copy_to(out, capacity, r);
  return 1;
}

// Text that begins with KVSELECT, in any case, is converted; other text is copied unchanged, with
// its outer blanks. The result comes from the storage and pool the caller names. The block is
// optional and only takes the error.
std::int32_t DBI_KVToSQL(const char16_t* text, kvstg_context* storage, kvstg_pool* pool, KvDbRequest* block,
                         char16_t** sql) {
  if (sql) *sql = nullptr;
  if (!text || !storage || !sql) return KVDB_ERROR;
  View s(text, length(text));
  View lead = trim(s);
  if (lead.size() >= 8 && equals_nocase(lead.substr(0, 8), u"KVSELECT")) {
    std::u16string out;
    SelectSyntax syntax(lead);
    if (!syntax.convert(out)) {
      if (block) {
        fail(block, kMsgSelectSyntax);
        // Replaces the status that fail has set with the number of the message, so the block tells
        // a syntax error from others; the function itself still answers KVDB_ERROR.
        block->status = static_cast<std::int32_t>(kMsgSelectSyntax);
      }
      return KVDB_ERROR;
    }
    *sql = dup(storage, pool, out);
  } else {
    *sql = dup(storage, pool, s);
  }
  return *sql ? KVDB_OK : KVDB_ERROR;
}

}  // extern "C"
