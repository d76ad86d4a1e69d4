/*
 * Turns a report into a query form: its data rows are swapped for criteria rows, typed cells are
 * parsed into tokens, and the tokens become WHERE and ORDER text for the SELECT. The store on the
 * data table holds a token list per column and cell, plus the row array of the mode not shown. A
 * typed cell goes through SetQueryCriteria, the Grammar and its Lexer into the store, which
 * BuildWhereCriteria and BuildOrderCriteria read later. That state lives in the instance and its
 * table, so helpers can be made afresh for each call. Hooks set during static initialization offer
 * the operations to other code.
 */
#include "engine/instance/rpquerymode.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/contracts/rpimportrequest.h"
#include "base/datetime/shtime.h"
#include "base/dbi/dbi.h"
#include "base/picture/picture_parse.h"
#include "base/seams/seams.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/expr/rpexpr.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpctrlif.h"
#include "engine/instance/rpinstance.h"
#include "platform/user/scroll.h"
#include "platform/user/user.h"

namespace {

// Message numbers whose loaded texts double as data: BuildOrderCriteria tells how a column is
// sorted by comparing its sort cell with them.
constexpr std::int32_t kMsgAscending = 281;
constexpr std::int32_t kMsgNotSorted = 283;

// Folds A to Z only, so accented letters must match exactly in every comparison built on this.
char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

std::u16string lower(std::u16string s) {
  for (char16_t& c : s) c = fold(c);
  return s;
}

// Both texts must end together: "in" equals "IN" but not "int".
bool same_folded(const std::u16string& a, const char16_t* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return i == a.size() && !b[i];
}

// A text shorter than the prefix fails at its terminator, so nothing past its end is read.
bool starts_folded(const char16_t* s, const char16_t* prefix) {
  if (!s) return false;
  for (std::size_t i = 0; prefix[i]; ++i)
    if (fold(s[i]) != fold(prefix[i])) return false;
  return true;
}

// The word's own blanks count: " UNION " is found only with a blank on both sides.
bool contains_folded(const std::u16string& s, const char16_t* word) {
  const std::u16string w = lower(std::u16string(word));
  return lower(s).find(w) != std::u16string::npos;
}

// Decides two things that have to agree: whether the grammar insists on a number, and whether the
// WHERE text writes the value without quotes.
bool numeric_type(std::uint8_t type) {
  return type == RP_TYPE_NUMBER || type == RP_TYPE_DECIMAL || type == RP_TYPE_REAL || type == RP_TYPE_LONG ||
         type == RP_TYPE_ULONG;
}

// Zeroed memory matters here: the store, its cells and its token lists rely on null pointers and
// zero counts as their empty state.
void* alloc_zeroed(RPInstance* r, std::size_t bytes) {
  void* p = kvstg_alc(r->storage, static_cast<std::uint32_t>(bytes), r->pool);
  if (p) std::memset(p, 0, bytes);
  return p;
}

// Copies the terminator too, so "ab" takes 6 bytes. The caller owns the block and frees it through
// the instance's storage.
char16_t* dup(RPInstance* r, const std::u16string& s) {
  auto* p = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((s.size() + 1) * 2), r->pool));
  if (!p) return nullptr;
  std::memcpy(p, s.c_str(), (s.size() + 1) * 2);
  return p;
}

// The loaded block is copied and freed here. A message that cannot be loaded reads as empty text.
std::u16string message(RPInstance* r, std::int32_t id) {
  char16_t* text = rpLoadMessage(r->storage, r->pool, id);
  std::u16string out = text ? text : u"";
  if (text) kvstg_fee(r->storage, text);
  return out;
}

// Tests the table and the column number itself, so callers may pass either unchecked.
RPColumnDef* column_def(const RPDataTable* t, std::int32_t column) {
  RPObjectDef* d = t && t->IsValidColumn(column) ? t->columns[column].object : nullptr;
  return d && d->kind == RP_GOB_COLUMN ? static_cast<RPColumnDef*>(d) : nullptr;
}

// ---------------------------------------------------------------- the lexer of a criterion

enum class Kind { Word, Symbol, Number, String, LParen, RParen, End };

// The text and the span can differ: for 'ab' the text has 2 characters while start and end lie 4
// apart. Parsing resumes from end, not from the length of the text.
struct Lexeme {
  Kind kind = Kind::End;
  std::u16string text;     // a string's content without its quotes
  std::size_t start = 0;   // where it begins in the criterion
  std::size_t end = 0;     // one past it
};

// Every character above 127 counts as a letter, so names in other scripts form words.
bool is_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c > 127; }
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool is_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Reads the words, symbols, numbers, quoted strings and parentheses of one
// typed cell. A quoted string ends at its own quote; "~" takes the next
// character as it stands.
class Lexer {
 public:
  // Keeps a reference, so the criterion text must outlive the lexer.
  explicit Lexer(const std::u16string& text) : s_(text) {}

  // Scans at most once per token and keeps the result. The reference returned is overwritten when
  // a later token is scanned.
  const Lexeme& Peek() {
    if (!peeked_) {
      next_ = Scan(pos_);
      peeked_ = true;
    }
    return next_;
  }
  // Moves past the token and drops the cached one, so that the next Peek scans from the new place.
  Lexeme Take() {
    Lexeme l = Peek();
    pos_ = l.end;
    peeked_ = false;
    return l;
  }
  bool AtEnd() { return Peek().kind == Kind::End; }
  // The text of the next token (a string's content without its quotes)
  // followed by every character after it.
  std::u16string Rest() {
    // After a quoted string the remainder follows directly: 'New' York gives New York without the
    // quotes.
    const Lexeme& l = Peek();
    if (l.kind == Kind::End) return u"";
    if (l.kind == Kind::String) return l.text + s_.substr(l.end);
    return s_.substr(l.start);
  }
  // A number with an optional sign, taken when it is next.
  bool TakeNumber(std::u16string* out) {
    // The sign is consumed before it is known whether a number follows, so the whole lexer state
    // is saved for putting back.
    const std::size_t save = pos_;
    const bool savedPeek = peeked_;
    const Lexeme savedNext = next_;
    std::u16string sign;
    if (Peek().kind == Kind::Symbol && (next_.text == u"-" || next_.text == u"+")) {
      sign = Take().text;
    }
    // A sign must touch its number: "-5" is taken as one value, while "- 5" fails because the
    // number does not start where the sign ended. Peek runs first and refreshes next_, which the
    // second test reads.
    if (Peek().kind != Kind::Number || (!sign.empty() && next_.start != pos_)) {
      pos_ = save;
      peeked_ = savedPeek;
      next_ = savedNext;
      return false;
    }
    *out = sign + Take().text;
    return true;
  }

 private:
  Lexeme Scan(std::size_t at) const {
    while (at < s_.size() && is_blank(s_[at])) ++at;
    // At the end of the text the token keeps its default kind, End, with start and end equal, so
    // repeated reads stay there.
    Lexeme l;
    l.start = at;
    if (at >= s_.size()) {
      l.end = at;
      return l;
    }
    const char16_t c = s_[at];
    std::size_t i = at;
    if (is_letter(c)) {
      while (i < s_.size() && (is_letter(s_[i]) || is_digit(s_[i]))) ++i;
      l.kind = Kind::Word;
    } else if (is_digit(c) || (c == u'.' && at + 1 < s_.size() && is_digit(s_[at + 1]))) {
      while (i < s_.size() && is_digit(s_[i])) ++i;
      if (i < s_.size() && s_[i] == u'.') {
        ++i;
        while (i < s_.size() && is_digit(s_[i])) ++i;
      }
      // An exponent is taken only when a digit follows the e and its optional sign. "1e5" is one
      // number, whereas "1e+" gives the number 1 and leaves "e+" for later tokens.
      if (i < s_.size() && (s_[i] == u'e' || s_[i] == u'E')) {
        std::size_t k = i + 1;
        if (k < s_.size() && (s_[k] == u'+' || s_[k] == u'-')) ++k;
        if (k < s_.size() && is_digit(s_[k])) {
          i = k;
          while (i < s_.size() && is_digit(s_[i])) ++i;
        }
      }
      l.kind = Kind::Number;
      l.text = s_.substr(at, i - at);
      // A d directly after the number is swallowed but left out of the text, so "12d" yields 12.
      // When another letter follows the d, as in "12days", it stays and begins a word.
      if (i < s_.size() && (s_[i] == u'd' || s_[i] == u'D') && (i + 1 >= s_.size() || !is_letter(s_[i + 1]))) ++i;
      l.end = i;
      return l;
    } else if (c == u'\'' || c == u'"') {
      ++i;
      std::u16string content;
      bool closed = false;
      while (i < s_.size()) {
        if (s_[i] == c) {
          closed = true;
          ++i;
          break;
        }
        // The tilde is dropped and the character after it kept, even if that is the quote: 'it~'s'
        // yields it's. A tilde at the very end stands for itself.
        if (s_[i] == u'~' && i + 1 < s_.size()) ++i;
        content += s_[i++];
      }
      if (!closed) {  // an open quote: the rest is one word-like value
        // As the first token this is refused by the grammar's Symbol step, since it is no known
        // operator. After an operator in a text column, Rest passes it on with its quote.
        l.kind = Kind::Symbol;
        l.text = s_.substr(at);
        l.end = s_.size();
        return l;
      }
      l.kind = Kind::String;
      l.text = content;
      l.end = i;
      return l;
    } else if (c == u'(' || c == u')') {
      ++i;
      l.kind = c == u'(' ? Kind::LParen : Kind::RParen;
    } else if (c == u'<' || c == u'>' || c == u'!') {
      while (i < s_.size() && (s_[i] == u'<' || s_[i] == u'>' || s_[i] == u'=' || s_[i] == u'!')) ++i;
      // The whole run of these characters is one symbol, so "<>" arrives complete, and a run such
      // as ">==" matches no operator and is refused.
      l.kind = Kind::Symbol;
    } else {
      ++i;  // "=", a sign, "," and any other character stand alone
      l.kind = Kind::Symbol;
    }
    l.end = i;
    l.text = s_.substr(at, i - at);
    return l;
  }

  const std::u16string& s_;
  std::size_t pos_ = 0;
  // While set, next_ holds the token that begins at pos_ after any blanks.
  bool peeked_ = false;
  Lexeme next_;
};

// The tokens of one cell while it is parsed.
struct Parsed {
  // Each part becomes one token of the cell, in the order logic, operator, value. For a numeric
  // column "or >= 10" gives logic "or", operator ">=" and value "10".
  std::u16string logic;
  std::u16string op;
  // Set when no operator was typed and "=" was supplied. Such a token takes part in the SQL but is
  // left out when the cell is shown again.
  bool implicit = false;
  std::u16string value;
  // Separate from the text because an empty value is legal, as in = ''.
  bool hasValue = false;
};

}  // namespace

// ---------------------------------------------------------------- store

RPInstance* RPQueryModeHelper::instance() const { return report_ ? report_->instance : nullptr; }
RPDataTable* RPQueryModeHelper::table() const {
  RPInstance* r = instance();
  return r ? r->dataTable : nullptr;
}
// Keeps the pointer without copying, so the context has to live as long as the store may use it.
// Once set, names after a colon are looked up in it. False means there is no store yet.
bool RPQueryModeHelper::SetParentContext(const RPExprCompileContext* context) {
  RPQueryCriteria* s = store();
  if (!s) return false;
  s->parentContext = context;
  return true;
}

// Null until query mode has been entered for the first time, so methods that need criteria test it
// before anything else.
RPQueryCriteria* RPQueryModeHelper::store() const {
  RPDataTable* t = table();
  return t ? t->queryCriteria : nullptr;
}

// With sorting on, cell 0 holds the sort choice and the criteria begin at cell 1, so there is one
// row more. Loops over criteria alone start at 0 or 1 accordingly.
std::int32_t RPQueryModeHelper::RowLimit() const {
  RPInstance* r = instance();
  return r && (r->optionFlags & RP_OPTION_QUERYSORT) ? RP_CRITERIA_ROWS + 1 : RP_CRITERIA_ROWS;
}

// Makes an empty store whose cells are allocated later, one column at a time. Columns count from
// 1, so slot 0 stays null. If the column array cannot be had, the store is freed again and null
// returned.
RPQueryCriteria* RPQueryModeHelper::NewCriteriaStore(RPDataTable* t) {
  RPInstance* r = instance();
  if (!r || !t) return nullptr;
  auto* s = static_cast<RPQueryCriteria*>(alloc_zeroed(r, sizeof(RPQueryCriteria)));
  if (!s) return nullptr;
  s->columnCount = t->columnCount;
  s->columns = static_cast<RPCriteriaCells**>(alloc_zeroed(r, sizeof(RPCriteriaCells*) * (t->columnCount + 1u)));
  if (!s->columns) {
    kvstg_fee(r->storage, s);
    return nullptr;
  }
  return s;
}

// Frees the texts but keeps the entry array and its capacity, so the list can be refilled at once.
// A null list is accepted.
void RPQueryModeHelper::EmptyList(RPCriteriaTokenList* list) {
  RPInstance* r = instance();
  if (!list || !r) return;
  for (std::uint16_t i = 0; i < list->count; ++i) {
    if (list->entries[i].text) kvstg_fee(r->storage, list->entries[i].text);
    list->entries[i] = RPCriteriaToken{};
  }
  list->count = 0;
}

namespace {

// Visits every possible cell whatever row count is passed, so a list is released even if the sort
// row has shifted it. The caller must clear its own pointer afterwards.
void free_cells(RPInstance* r, RPCriteriaCells* cells, std::int32_t rows) {
  if (!cells) return;
  for (std::int32_t i = 0; i < RP_CRITERIA_CELLS; ++i) {
    RPCriteriaTokenList* list = cells->cell[i];
    if (!list) continue;
    for (std::uint16_t k = 0; k < list->count; ++k)
      if (list->entries[k].text) kvstg_fee(r->storage, list->entries[k].text);
    list->count = 0;
    if (list->entries) kvstg_fee(r->storage, list->entries);
    kvstg_fee(r->storage, list);
  }
  (void)rows;
  kvstg_fee(r->storage, cells);
}

}  // namespace

// Clears neither the table's pointer to the store nor any other, which is left to the caller. The
// row array is freed only when the store owns it.
void RPQueryModeHelper::FreeCriteriaStore(RPQueryCriteria* s, std::uint16_t columnCount) {
  RPInstance* r = instance();
  if (!r || !s) return;
  for (std::uint16_t c = 1; c < columnCount && c < s->columnCount; ++c) {
    free_cells(r, s->columns[c], RowLimit());
    s->columns[c] = nullptr;
  }
  if (s->rows && s->ownsRows) kvstg_fee(r->storage, s->rows);
  kvstg_fee(r->storage, s->columns);
  kvstg_fee(r->storage, s);
}

// Ownership moves with the pointer and nothing is copied: the target's old cells are freed, and
// the source column ends up empty. Column numbers outside either store change nothing.
void RPQueryModeHelper::MoveColumnCriteria(RPQueryCriteria* source, RPQueryCriteria* target,
                                           std::int32_t sourceColumn, std::int32_t targetColumn) {
  if (!source || !target || sourceColumn < 1 || sourceColumn >= source->columnCount || targetColumn < 1 ||
      targetColumn >= target->columnCount)
    return;
  RPInstance* r = instance();
  if (target->columns[targetColumn] && r) free_cells(r, target->columns[targetColumn], RowLimit());
  target->columns[targetColumn] = source->columns[sourceColumn];
  source->columns[sourceColumn] = nullptr;
}

// Looks up without allocating. Null covers a bad position, a column with no cells yet and a cell
// not used yet, so readers must accept both null and a list of count 0 as empty.
RPCriteriaTokenList* RPQueryModeHelper::Cell(std::int32_t column, std::int32_t row) const {
  RPQueryCriteria* s = store();
  if (!s || column < 1 || column >= s->columnCount || row < 0 || row >= RP_CRITERIA_CELLS) return nullptr;
  RPCriteriaCells* cells = s->columns[column];
  return cells ? cells->cell[row] : nullptr;
}

// Creates what Cell would report as null: first the column's cells, then a list with room for 25
// tokens. The list is linked in only when its entry array exists, so a linked list can be filled
// without a further test.
RPCriteriaTokenList* RPQueryModeHelper::EnsureCell(std::int32_t column, std::int32_t row) {
  RPInstance* r = instance();
  RPQueryCriteria* s = store();
  if (!r || !s || column < 1 || column >= s->columnCount || row < 0 || row >= RP_CRITERIA_CELLS) return nullptr;
  if (!s->columns[column]) s->columns[column] = static_cast<RPCriteriaCells*>(alloc_zeroed(r, sizeof(RPCriteriaCells)));
  RPCriteriaCells* cells = s->columns[column];
  if (!cells) return nullptr;
  if (!cells->cell[row]) {
    auto* list = static_cast<RPCriteriaTokenList*>(alloc_zeroed(r, sizeof(RPCriteriaTokenList)));
    if (!list) return nullptr;
    list->entries = static_cast<RPCriteriaToken*>(alloc_zeroed(r, sizeof(RPCriteriaToken) * 25));
    if (!list->entries) {
      kvstg_fee(r->storage, list);
      return nullptr;
    }
    list->capacity = 25;
    cells->cell[row] = list;
  }
  return cells->cell[row];
}

// Appends a copy of the text. A full list grows by 25 entries, from 25 to 50, and the text
// pointers move to the new array, so only the old array is freed. When an allocation fails the
// count is unchanged and earlier tokens stay valid.
bool RPQueryModeHelper::AddToken(RPCriteriaTokenList* list, std::int16_t kind, const std::u16string& text,
                                 std::int16_t implicit) {
  RPInstance* r = instance();
  if (!list || !r) return false;
  if (list->count >= list->capacity) {
    const std::size_t grown = list->capacity + 25u;
    auto* entries = static_cast<RPCriteriaToken*>(alloc_zeroed(r, sizeof(RPCriteriaToken) * grown));
    if (!entries) return false;
    std::memcpy(entries, list->entries, sizeof(RPCriteriaToken) * list->count);
    kvstg_fee(r->storage, list->entries);
    list->entries = entries;
    list->capacity = static_cast<std::uint16_t>(grown);
  }
  char16_t* copy = dup(r, text);
  if (!copy) return false;
  list->entries[list->count++] = RPCriteriaToken{kind, copy, implicit};
  return true;
}

// Rebuilds what the user sees, with a blank after each token. A typed "5" is stored as an implicit
// "=" and "5" and comes back as "5 "; "or > 3" comes back as "or > 3 ".
std::u16string rpCriteriaCellText(const RPCriteriaTokenList* list) {
  std::u16string out;  // grows with the tokens: no cut at any length
  if (!list) return out;
  for (std::uint16_t i = 0; i < list->count; ++i) {
    const RPCriteriaToken& t = list->entries[i];
    if (t.implicit || !t.text) continue;
    out += t.text;
    out += u' ';
  }
  return out;
}

bool RPQueryModeHelper::ColumnRequired(std::int32_t column) const {
  const RPColumnDef* d = column_def(table(), column);
  return d && (d->columnFlags & RP_COLFLAG_CRITERIA_REQUIRED);
}

// Hidden columns keep their criteria but are passed over when rows are counted and when the SQL
// text is built.
bool RPQueryModeHelper::ColumnTakesPart(std::int32_t column) const {
  RPDataTable* t = table();
  if (!t || !t->IsValidColumn(column) || !t->columns[column].object) return false;
  return rpInstanceServices().IsVisible(instance(), t->columns[column].object);
}

// ---------------------------------------------------------------- may query mode be entered

std::int32_t RPQueryModeHelper::CanChangeQueryMode(void* window, RPInstance* given) {
  // Answers 1 for yes, 0 for no and -5 when no instance can be found. A given instance is used as
  // it is; the window is examined only without one.
  RPInstance* r = given;
  if (!r) {
    if (!window || !kvp::usr::is_window(static_cast<kvp::HWND>(window))) return -5;
    r = rpInstanceOfWindow(window);
    if (!r) return -5;
  }
  RPDataTable* t = r->dataTable;
  // An enclosed report cannot switch by itself. A table that is fetching, or that shares another's
  // data, is refused because the switch replaces its rows.
  if (rpIsNestedInstance(r) && rpInstanceServices().EnclosingOf(r)) return 0;
  if (!t || (t->flags & RP_TABLE_FETCHING) || t->shareOwner) return 0;
  if (r->processing >= 4 && r->processing <= 7) return 0;
  // Without a SELECT there is nothing to which criteria could be added.
  if (!t->retrieveText || !*t->retrieveText) return 0;
  const std::u16string select = t->retrieveText;
  if (starts_folded(select.c_str(), u"KVSELECT(")) return contains_folded(select, u" UNION ") ? 0 : 1;
  auto* block = static_cast<KvDbRequest*>(t->transaction);
  // An empty request stands in when no transaction is set, so the keyword search below still has
  // one to work with.
  KvDbRequest work{};
  if (!block) block = &work;
  const char16_t* found = nullptr;
  std::int32_t position = -1;
  // Criteria are added to a single SELECT, so a union is refused, and so is a second "select"
  // found after the first.
  if (DBI_LookForKeyWord(block, u"union", select.c_str(), &found, &position, 0)) return 0;
  const std::size_t first = lower(select).find(u"select");
  // The search goes on 6 characters further, the length of "select", or it would find the same
  // word again.
  if (first == std::u16string::npos) return 0;
  if (DBI_LookForKeyWord(block, u"select", select.c_str() + first + 6, &found, &position, 0)) return 0;
  return 1;
}

// ---------------------------------------------------------------- switching

namespace {

// Does nothing without a live window, so a report with no window can switch modes too.
void scroll_to_top(RPInstance* r) {
  auto* w = static_cast<kvp::HWND>(r->window);
  if (!w || !kvp::usr::is_window(w)) return;
  kvp::usr::send_message(w, kvp::WM_VSCROLL, kvp::SB_TOP, 0);
  kvp::usr::send_message(w, kvp::WM_HSCROLL, kvp::SB_TOP, 0);
}

}  // namespace

// Swaps rows and page positions between the store and the primary buffer. Only pointers and counts
// move, and a second call undoes the first, which is how data rows survive query mode and criteria
// rows survive a return to data.
void RPQueryModeHelper::Exchange(RPQueryCriteria* s) {
  RPDataTable* t = table();
  RPDataBuffer* b = t ? t->primaryBuffer : nullptr;
  if (!s || !b) return;
  std::swap(s->rows, b->rows);
  std::swap(s->rowCount, b->rowCount);
  std::swap(s->capacity, b->capacity);
  std::swap(s->ownsRows, b->ownsRows);
  std::swap(s->firstVisible, t->firstPageRow);
  std::swap(s->lastVisible, t->lastPageRow);
}

void RPQueryModeHelper::InsertEmptyRows(std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) report_->InsertRow(report_->GetCurrentRow(), 0, 0);
}

// Shows the exchanged rows from the top left. The layout is redone before the visible rows are
// worked out, and the scroll bars follow from those. The argument tells that query mode has just
// been left.
void RPQueryModeHelper::ResetView(bool left) {
  RPInstance* r = instance();
  r->view.scrollX = r->view.scrollY = 0;
  report_->RunLayout(0, 1);
  rpUpdateVisibleRows(r);
  report_->UpdateScrollBars();
  scroll_to_top(r);
  if (left && (r->optionFlags & RP_OPTION_QUERYSORT)) report_->OpenCloseDropDown(128, nullptr, nullptr);
  report_->HideEditor();
}

// Switches to the other mode instead of setting a given one: each successful call turns query mode
// on or off. Returns 1 when switched and 0 when refused; callers wanting a certain state test the
// flag first, as query_modify does.
std::int32_t RPQueryModeHelper::SetQueryMode(std::int32_t resetView) {
  RPInstance* r = instance();
  RPDataTable* t = table();
  if (!r || !t || !t->primaryBuffer) return 0;
  if (CanChangeQueryMode(nullptr, r) != 1) return 0;
  const bool wasOn = (r->stateFlags & RP_STATE_QUERYMODE) != 0;
  // Blocks entering only: a report of these two styles that is already in query mode can still
  // leave it.
  if (!wasOn && (r->processing == 2 || r->processing == 3)) return 0;
  tblCancelRetrieve(r);
  // Marks the time in which the buffer and the mode flag do not yet match; it is cleared on the
  // failure path as well as on the normal one.
  r->stateFlags |= RP_STATE_QUERY_SWITCHING;
  // Text still in the editor belongs to the rows now shown, so it is accepted before they are
  // exchanged.
  report_->AcceptText(0);
  if (!wasOn) report_->RetrieveDropDownReports(nullptr);
  r->stateFlags ^= RP_STATE_QUERYMODE;
  RPQueryCriteria* s = t->queryCriteria;
  const bool existed = s != nullptr;
  if (s) {
    Exchange(s);  // the rows of the other mode are shown, the shown ones kept
  } else if (!wasOn) {
    s = NewCriteriaStore(t);
    if (!s) {
      // Without a store the rows cannot be set aside, so the mode flag is flipped back and the
      // data stays on view.
      r->stateFlags ^= RP_STATE_QUERYMODE;
      r->stateFlags &= ~RP_STATE_QUERY_SWITCHING;
      return 0;
    }
    t->queryCriteria = s;
    Exchange(s);  // the data rows go into the new store; the buffer starts empty
    // The exchange brought in zeros from the new store, and the empty criteria rows are then
    // inserted into a buffer that holds none.
    t->firstPageRow = t->lastPageRow = 0;
    InsertEmptyRows(RP_CRITERIA_ROWS);
  }
  // Happens at the first entry only, while the store is new. Later entries find the criteria rows,
  // and any sort row, in the exchanged buffer.
  if (!wasOn && !existed && !rpIsNestedInstance(r)) {
    if (auto* control = static_cast<IRPRowpaneCtrl*>(r->control))
      control->CreateQuerySortEditors(rpModule().module);
    if (r->optionFlags & RP_OPTION_QUERYSORT) InsertSortRow();
  }
  r->stateFlags &= ~RP_STATE_QUERY_SWITCHING;
  // Nested reports and callers passing 0 get the exchange alone, without layout, scrolling or a
  // move of the current cell.
  if (rpIsNestedInstance(r) || !resetView) return 1;
  ResetView(wasOn);
  report_->SetCurrentRowCol(1, 1);
  return 1;
}

// Turns the sort row on or off and enters query mode if need be. A caller learns of a refusal by
// looking at the option flag, which is put back whenever SetQueryMode fails.
void RPQueryModeHelper::SwitchQuerySort() {
  RPInstance* r = instance();
  RPDataTable* t = table();
  if (!r || !t || (t->flags & RP_TABLE_FETCHING)) return;
  report_->AcceptText(0);
  r->optionFlags ^= RP_OPTION_QUERYSORT;
  const bool on = (r->optionFlags & RP_OPTION_QUERYSORT) != 0;
  // The first entry into query mode inserts the sort row itself when the option is set, so
  // returning here keeps it from being inserted twice.
  if (!t->queryCriteria) {
    if (!SetQueryMode(1)) r->optionFlags ^= RP_OPTION_QUERYSORT;  // refused: nothing changes
    return;
  }
  // With a store already present SetQueryMode only exchanges rows, so the sort row still has to be
  // added or removed below.
  if (!(r->stateFlags & RP_STATE_QUERYMODE) && !SetQueryMode(1)) {
    r->optionFlags ^= RP_OPTION_QUERYSORT;
    return;
  }
  r->stateFlags |= RP_STATE_QUERY_SWITCHING;
  if (on) InsertSortRow();
  else RemoveSortRow();
  r->stateFlags &= ~RP_STATE_QUERY_SWITCHING;
  r->view.scrollX = r->view.scrollY = 0;
  rpUpdateVisibleRows(r);
  report_->UpdateScrollBars();
  scroll_to_top(r);
  // The rows have shifted under the editor, so no column stays current.
  t->currentColumn = -1;
}

// Puts a row for the sort choice on top and moves each column's criteria one cell down, so that
// report row 1 and cell 0 go together. Both start with the "not sorted" message.
void RPQueryModeHelper::InsertSortRow() {
  RPInstance* r = instance();
  RPDataTable* t = table();
  RPQueryCriteria* s = store();
  if (!r || !t || !s) return;
  report_->InsertRow(1, 0, 0);
  const std::u16string notSorted = message(r, kMsgNotSorted).substr(0, 50);
  for (std::int32_t c = 1; c < t->columnCount && c < s->columnCount; ++c) {
    tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_CHAR, 1, c, notSorted.c_str());
    if (!s->columns[c]) s->columns[c] = static_cast<RPCriteriaCells*>(alloc_zeroed(r, sizeof(RPCriteriaCells)));
    RPCriteriaCells* cells = s->columns[c];
    if (!cells) continue;
    // The shift below overwrites this last cell, so its list is released first or its memory would
    // be lost.
    if (RPCriteriaTokenList* last = cells->cell[RP_CRITERIA_ROWS]) {
      // The cell pushed past the last row: nothing can show it any more.
      EmptyList(last);
      kvstg_fee(r->storage, last->entries);
      kvstg_fee(r->storage, last);
    }
    // Runs from the bottom up, so that each list is moved before its place is filled.
    for (std::int32_t i = RP_CRITERIA_ROWS; i > 0; --i) cells->cell[i] = cells->cell[i - 1];
    // Until cleared, cell 0 still points at the list that moved to cell 1, and EnsureCell would
    // hand out that list instead of making a new one.
    cells->cell[0] = nullptr;
    if (RPCriteriaTokenList* list = EnsureCell(c, 0)) AddToken(list, RP_CRITERIA_VALUE, notSorted, 0);
  }
}

// The reverse of InsertSortRow: report row 1 goes, the sort list is freed and the criteria move up
// one cell, from the top down this time. The last cell is then cleared because its list now
// belongs to the cell above.
void RPQueryModeHelper::RemoveSortRow() {
  RPInstance* r = instance();
  RPDataTable* t = table();
  RPQueryCriteria* s = store();
  if (!r || !t || !s) return;
  report_->DeleteRow(1, 0);
  for (std::int32_t c = 1; c < s->columnCount; ++c) {
    RPCriteriaCells* cells = s->columns[c];
    if (!cells) continue;
    if (RPCriteriaTokenList* first = cells->cell[0]) {
      EmptyList(first);
      kvstg_fee(r->storage, first->entries);
      kvstg_fee(r->storage, first);
    }
    for (std::int32_t i = 1; i <= RP_CRITERIA_ROWS; ++i) cells->cell[i - 1] = cells->cell[i];
    cells->cell[RP_CRITERIA_ROWS] = nullptr;
  }
}

void RPQueryModeHelper::ClearCriteria(RPQueryCriteria* s, std::uint16_t columnCount) {
  RPInstance* r = instance();
  if (!r || !table()) return;
  // Cleared first, so that entering query mode below adds no sort row and only plain criteria rows
  // are made.
  r->optionFlags &= ~RP_OPTION_QUERYSORT;
  if (s) {
    for (std::uint16_t c = 1; c < columnCount && c < s->columnCount; ++c) {
      free_cells(r, s->columns[c], RP_CRITERIA_ROWS + 1);
      s->columns[c] = nullptr;
    }
  }
  bool switched = false;
  // The reset below empties the buffer on view, so the criteria rows must be the ones shown;
  // otherwise the data rows would be lost.
  if (!(r->stateFlags & RP_STATE_QUERYMODE)) {
    if (!SetQueryMode(0)) return;
    switched = true;
  }
  r->stateFlags |= RP_STATE_QUERY_SWITCHING;
  tblRetrieveReset(r, 0);
  InsertEmptyRows(RP_CRITERIA_ROWS);
  r->stateFlags &= ~RP_STATE_QUERY_SWITCHING;
  // Goes back to the data only if this call left it, so the report ends in the mode in which it
  // was found.
  if (switched) SetQueryMode(0);
  report_->OpenCloseDropDown(128, nullptr, nullptr);
}

// Builds criteria rows from stored tokens, in a store that is given or else the table's own. The
// data rows are parked, the buffer is filled as if in query mode, and its rows are then handed to
// the store.
void RPQueryModeHelper::LoadCriteriaRows(RPQueryCriteria* given) {
  RPInstance* r = instance();
  RPDataTable* t = table();
  RPQueryCriteria* s = given ? given : store();
  if (!r || !t || !s || !t->primaryBuffer) return;
  RPQueryCriteria* kept = t->queryCriteria;
  t->queryCriteria = s;
  // The data rows are kept aside while the criteria rows are made.
  RPDataBuffer* b = t->primaryBuffer;
  // Serves only as a holder for the four row fields; its other members stay zero.
  RPQueryCriteria data{};
  data.rows = b->rows;
  data.rowCount = b->rowCount;
  data.capacity = b->capacity;
  data.ownsRows = b->ownsRows;
  // The buffer must let go of the data rows before any are inserted, or the criteria rows would be
  // mixed in with them.
  b->rows = nullptr;
  b->rowCount = b->capacity = 0;
  b->ownsRows = false;
  // Both flags are up while the rows are made and dropped at the end, so the report leaves this
  // method in data mode.
  r->stateFlags |= RP_STATE_QUERYMODE | RP_STATE_QUERY_SWITCHING;
  const std::int32_t rows = RowLimit();
  InsertEmptyRows(rows);
  for (std::int32_t c = 1; c < t->columnCount && c < s->columnCount; ++c) {
    for (std::int32_t row = 0; row < rows && row < b->rowCount; ++row) {
      const RPCriteriaTokenList* list = Cell(c, row);
      if (!list) continue;
      const std::u16string text = rpCriteriaCellText(list);
      // Cells count from 0 and report rows from 1, hence the + 1: cell 2 is written to row 3.
      tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_CHAR, row + 1, c, text.c_str());
    }
  }
  // The criteria rows become the store's; the data rows are shown again.
  s->rows = b->rows;
  s->rowCount = b->rowCount;
  s->capacity = b->capacity;
  s->ownsRows = b->ownsRows;
  // The buffer takes the parked rows back with their ownership flag; the criteria rows now belong
  // to the store, so neither array has two owners.
  b->rows = data.rows;
  b->rowCount = data.rowCount;
  b->capacity = data.capacity;
  b->ownsRows = data.ownsRows;
  r->stateFlags &= ~(RP_STATE_QUERYMODE | RP_STATE_QUERY_SWITCHING);
  t->queryCriteria = given ? kept : s;
}

// Gives the number of the last row with a criterion, gaps included: with sorting off, cells 0 and
// 2 filled give 3. When all are empty the answer is 1, or 2 below a sort row. Hidden columns do
// not count.
std::int32_t RPQueryModeHelper::CountCriteriaRows() {
  RPDataTable* t = table();
  if (!store() || !t) return 0;
  const std::int32_t first = RowLimit() == RP_CRITERIA_ROWS ? 0 : 1;
  std::int32_t last = -1;
  for (std::int32_t row = first; row < RowLimit(); ++row) {
    for (std::int32_t c = 1; c < t->columnCount; ++c) {
      const RPCriteriaTokenList* list = Cell(c, row);
      if (list && list->count && ColumnTakesPart(c)) {
        last = row;
        break;
      }
    }
  }
  return last >= 0 ? last + 1 : first + 1;
}

// ---------------------------------------------------------------- criteria grammar

bool RPQueryModeHelper::PreviousCriterion(std::int32_t column, std::int32_t row) {
  // Tells whether a criterion may begin with "and" or "or", which needs something before it to
  // join to.
  RPDataTable* t = table();
  if (!t) return false;
  auto filled = [&](std::int32_t c, std::int32_t r) {
    const RPCriteriaTokenList* list = Cell(c, r);
    return list && list->count > 0;
  };
  // Looks first at the columns to the left in the same row, then at every column of the rows
  // above. The sort row is no criterion, so the second search stops short of it.
  for (std::int32_t c = column - 1; c >= 1; --c)
    if (filled(c, row)) return true;
  const std::int32_t first = RowLimit() == RP_CRITERIA_ROWS ? 0 : 1;
  for (std::int32_t r = row - 1; r >= first; --r)
    for (std::int32_t c = 1; c < t->columnCount; ++c)
      if (filled(c, r)) return true;
  return false;
}

namespace {

// ":name" names a column of the compile context (its names are the data
// table's, compared without regard to case).
bool context_names_column(const RPExprCompileContext* context, const std::u16string& reference) {
  // Expects the colon as the first character and ignores blanks after the name, so ":dept " asks
  // for dept.
  std::u16string name = reference.substr(1);
  while (!name.empty() && is_blank(name.back())) name.pop_back();
  if (name.empty()) return false;
  // Entries are counted from 0 and number one less than the column count; the smaller of the two
  // counts bounds the search.
  for (std::uint16_t i = 0; i + 1 < context->columnCount && i < context->entryCount; ++i) {
    const char16_t* known = context->columns[i].name;
    if (known && same_folded(name, known)) return true;
  }
  return false;
}

// The parse of one criterion; false when the text is no valid criterion.
class Grammar {
 public:
  // The text is held by reference through the lexer and must outlive the parse. The parent may be
  // null, in which case a reference to it is refused.
  Grammar(const std::u16string& text, bool numeric, bool nested, RPInstance* parent,
          const RPExprCompileContext* context, bool hasPrevious)
      : lex_(text), numeric_(numeric), nested_(nested), parent_(parent), context_(context), hasPrevious_(hasPrevious) {}

  // The first token picks the path: a leading "and" or "or", then a keyword, an operator symbol or
  // a bare value. Each path ends in Value or returns false, and after false the result may be half
  // filled and must not be used.
  bool Parse(Parsed* out) {
    out_ = out;
    const Lexeme first = lex_.Peek();
    if (first.kind == Kind::Word) {
      const std::u16string w = lower(first.text);
      if (w == u"and" || w == u"or") {
        if (!hasPrevious_) return false;
        out_->logic = lex_.Take().text;
        return AfterLogic();
      }
      return Keyword();
    }
    if (first.kind == Kind::Symbol) return Symbol();
    return Bare(u"");
  }

 private:
  // Only "like", "not like" and "in" are operators. Another word belongs to the value, so New York
  // in a text column means = New York.
  bool Keyword() {
    const std::u16string w = lower(lex_.Peek().text);
    if (w == u"like") {
      lex_.Take();
      out_->op = u"like";
      return AfterOperator();
    }
    if (w == u"not") {
      lex_.Take();
      if (lex_.Peek().kind == Kind::Word && lower(lex_.Peek().text) == u"like") {
        lex_.Take();
        out_->op = u"not like";
        return AfterOperator();
      }
      // "not" has been consumed already, so it is put back in front of the value: "not sure"
      // compares with the text "not sure". In a numeric column the prefix makes Bare refuse it.
      return Bare(u"not ");
    }
    if (w == u"in") {
      lex_.Take();
      out_->op = u"in";
      return List();
    }
    return Bare(u"");
  }

  bool AfterLogic() {
    const Lexeme& next = lex_.Peek();
    if (next.kind == Kind::Word && lower(next.text) == u"like") {
      if (numeric_) return false;
      lex_.Take();
      out_->op = u"like";
      return Value(lex_.Rest());
    }
    if (next.kind == Kind::Word) return Keyword();
    if (next.kind == Kind::Symbol) return Symbol();
    return Bare(u"");
  }

  bool Symbol() {
    // Taken as a copy, because the token it comes from is replaced once the operator is consumed.
    const std::u16string s = lex_.Peek().text;
    for (const char16_t* op : {u"<", u"<=", u"<>", u"=", u">", u">="}) {
      if (s == op) {
        lex_.Take();
        out_->op = s;
        return AfterOperator();
      }
    }
    // The sign is left unread, so that Bare can take it together with its number.
    if (s == u"-" || s == u"+") return Bare(u"");
    if (s == u":" && context_) return Bare(u"");  // a column of the parent context
    return false;
  }

  // The value after an operator.
  bool AfterOperator() {
    std::u16string number;
    if (numeric_) {
      // Nothing may follow the number: "> 10" passes and "> 10 20" is refused.
      if (lex_.TakeNumber(&number)) return lex_.AtEnd() && Value(number);
      // Only a parent column may stand in place of a number.
      const std::u16string rest = lex_.Rest();
      return ParentReference(rest) && Value(rest);
    }
    if (lex_.Peek().kind == Kind::String) {
      const std::u16string text = lex_.Take().text;
      // A quoted value must also be the last thing in the cell, so = 'a' b is refused. Unquoted
      // text is taken to the end with its blanks: = New York compares with New York.
      return lex_.AtEnd() && Value(text);
    }
    const std::u16string rest = lex_.Rest();
    // A leading colon means a parent column only where there is a parent or a context, and then
    // the name must be known. Elsewhere ":x" is ordinary text.
    if ((nested_ || context_) && !rest.empty() && rest[0] == u':' && !ParentReference(rest)) return false;
    return Value(rest);
  }

  // Supplies the missing "=": a numeric 12 becomes an implicit "=" with the value 12, and the cell
  // is later shown as 12.
  bool Bare(const std::u16string& prefix) {
    out_->op = u"=";
    out_->implicit = true;
    const std::u16string rest = lex_.Rest();
    // A criterion beginning with a colon names a column of the parent context.
    if (context_ && prefix.empty() && !rest.empty() && rest[0] == u':') return ParentReference(rest) && Value(rest);
    if (numeric_) {
      std::u16string number;
      if (!prefix.empty() || !lex_.TakeNumber(&number)) return false;
      return lex_.AtEnd() && Value(number);
    }
    return Value(prefix + rest);
  }

  // Rebuilds the list as finished SQL, so "(1, 2)" becomes "(1,2)" and, in a text column, "(a, 'b
  // c')" becomes "('a','b c')". An empty list is refused, because the first round already demands
  // an item.
  bool List() {
    if (lex_.Take().kind != Kind::LParen) return false;
    std::u16string items = u"(";
    for (bool firstItem = true;; firstItem = false) {
      if (!firstItem) {
        const Lexeme sep = lex_.Take();
        if (sep.kind == Kind::RParen) break;
        if (sep.kind != Kind::Symbol || sep.text != u",") return false;
        items += u',';
      }
      std::u16string number;
      if (numeric_) {
        if (!lex_.TakeNumber(&number)) return false;
        items += number;
        continue;
      }
      const Lexeme item = lex_.Take();
      // In a text column an item is one word or one quoted string, so an item with blanks needs
      // quotes; without them its second word is found where a comma belongs.
      if (item.kind != Kind::Word && item.kind != Kind::String) return false;
      // The item's own quotes are doubled, so that it stays one literal.
      items += u'\'';
      for (char16_t c : item.text) {
        items += c;
        if (c == u'\'') items += u'\'';
      }
      items += u'\'';
    }
    items += u')';
    return lex_.AtEnd() && Value(items);
  }

  // ":name" of a nested report names a column its parent knows.
  // With a parent context, the name must be one of its columns.
  bool ParentReference(const std::u16string& text) {
    // A context, when set, decides alone; the enclosing report is asked only without one.
    if (text.size() < 2 || text[0] != u':') return false;
    if (context_) return context_names_column(context_, text);
    if (!nested_ || !parent_ || !parent_->report) return false;
    std::u16string name = text.substr(1);
    while (!name.empty() && is_blank(name.back())) name.pop_back();
    // GetColumnNumber answers 0 for an unknown name and -5 for bad arguments, so only a positive
    // number proves that the name exists.
    return parent_->report->GetColumnNumber(name.c_str()) > 0;
  }

  // Returns true so that a caller can end its checks with it; the value is then stored only if
  // they all passed.
  bool Value(const std::u16string& text) {
    out_->value = text;
    out_->hasValue = true;
    return true;
  }

  Lexer lex_;
  bool numeric_, nested_;
  RPInstance* parent_;
  const RPExprCompileContext* context_;
  bool hasPrevious_;
  Parsed* out_ = nullptr;
};

}  // namespace

// Parses one typed cell into the store: 0 when taken, 1 when refused. Columns count from 1 and
// cells from 0, and cell 0 is the sort choice while sorting is on.
std::int32_t RPQueryModeHelper::SetQueryCriteria(const char16_t* given, std::int32_t column, std::int32_t row) {
  RPInstance* r = instance();
  RPDataTable* t = table();
  if (!r || !t || !store() || !t->IsValidColumn(column) || row < 0 || row >= RowLimit()) return 1;
  const std::u16string text = given ? given : u"";
  const bool querySort = (r->optionFlags & RP_OPTION_QUERYSORT) != 0;
  // The sort choice is kept as one plain value and does not go through the grammar.
  if (querySort && row == 0) {
    RPCriteriaTokenList* list = EnsureCell(column, 0);
    if (!list) return 1;
    EmptyList(list);
    return AddToken(list, RP_CRITERIA_VALUE, text, 0) ? 0 : 1;
  }
  const bool required = ColumnRequired(column);
  if (text.empty()) {
    RPCriteriaTokenList* list = Cell(column, row);
    if (required) {
      // The cell is made to look empty for the check and then restored. If the required column
      // would be left without its criterion, the call is refused and the cell still has its
      // tokens.
      const std::uint16_t count = list ? list->count : 0;
      if (list) list->count = 0;
      const std::int32_t violated = CheckRequiredColumn(column);
      if (list) list->count = count;
      if (violated) return 1;
    }
    EmptyList(list);
    return 0;
  }
  RPCriteriaTokenList* list = EnsureCell(column, row);
  if (!list) return 1;
  // The old criterion goes before the new text is parsed, so a text that is refused leaves the
  // cell empty.
  EmptyList(list);
  RPInstance* parent = rpIsNestedInstance(r) ? rpInstanceServices().EnclosingOf(r) : nullptr;
  Grammar grammar(text, numeric_type(t->columns[column].type), rpIsNestedInstance(r), parent, store()->parentContext,
                  PreviousCriterion(column, row));
  Parsed parsed;
  // A parse can fail with some parts already set, so nothing is stored from it.
  if (!grammar.Parse(&parsed) || !parsed.hasValue) {
    EmptyList(list);
    return 1;
  }
  bool stored = true;
  if (!parsed.logic.empty()) stored = AddToken(list, RP_CRITERIA_LOGIC, parsed.logic, 0) && stored;
  if (!parsed.op.empty()) stored = AddToken(list, RP_CRITERIA_OPERATOR, parsed.op, parsed.implicit ? 1 : 0) && stored;
  stored = AddToken(list, RP_CRITERIA_VALUE, parsed.value, 0) && stored;
  // A cell must not hold half a criterion, so one failed token removes the others too.
  if (!stored) {
    EmptyList(list);
    return 1;
  }
  return required ? CheckRequiredColumn(column) : 0;
}

namespace {

// The facts of the criteria.required rule, gathered over token lists.
struct RequiredFacts {
  // Collects over a column whether "=" and any other operator occur and whether values are joined
  // by or. With "= 1" above "= 2" the values are ored but no other operator is seen; "= 1" above
  // "or > 5" sets all three facts.
  bool equals = false;
  bool other = false;
  bool ored = false;
  bool logicSinceValue = false;
  bool anyValue = false;
  void Add(const RPCriteriaTokenList* list) {
    for (std::uint16_t i = 0; i < list->count; ++i) {
      const RPCriteriaToken& t = list->entries[i];
      const std::u16string text = t.text ? t.text : u"";
      if (t.kind == RP_CRITERIA_OPERATOR) {
        if (text == u"=") equals = true;
        else other = true;
      } else if (t.kind == RP_CRITERIA_LOGIC) {
        // The word is stored as it was typed, so its case is folded here.
        if (lower(text) == u"or") ored = true;
        logicSinceValue = true;
      } else if (t.kind == RP_CRITERIA_VALUE) {
        if (anyValue && !logicSinceValue) ored = true;  // two rows of one column combine with or
        anyValue = true;
        logicSinceValue = false;
      }
    }
  }
};

}  // namespace

// Answers 1 for a breach and 0 when the rule holds. A required column needs at least one "=".
std::int32_t RPQueryModeHelper::CheckRequiredColumn(std::int32_t column) {
  RPQueryCriteria* s = store();
  if (!s || column < 1 || column >= s->columnCount || !s->columns[column]) return 1;
  RequiredFacts f;
  for (std::int32_t row = 0; row < RowLimit(); ++row)
    if (const RPCriteriaTokenList* list = Cell(column, row)) f.Add(list);
  if (!f.equals) return 1;
  // Another operator joined by or would admit rows outside the equality, so "= 1" with "or > 5"
  // fails, while "= 1" with "and < 5" narrows the result and passes.
  return f.equals && f.other && f.ored ? 1 : 0;
}

bool RPQueryModeHelper::FindRequiredViolation(std::int32_t* outRow, std::int32_t* outColumn, const char16_t** name,
                                              std::int32_t startRow, std::int32_t startColumn) {
  RPDataTable* t = table();
  RPQueryCriteria* s = store();
  if (!t || !s) return false;
  const std::int32_t limit = RowLimit();
  // The caller counts criteria rows only, so the start moves down by one when the sort row is
  // shown.
  if (limit > RP_CRITERIA_ROWS) ++startRow;
  RequiredFacts f;
  bool seen = false;
  for (std::int32_t c = startColumn < 1 ? 1 : startColumn; c < t->columnCount && c < s->columnCount; ++c) {
    if (!ColumnRequired(c)) continue;
    std::int32_t breach = 0;
    if (!s->columns[c]) {
      breach = 1;
    } else {
      for (std::int32_t row = startRow; row < limit; ++row) {
        const RPCriteriaTokenList* list = Cell(c, row);
        if (!list) continue;
        f.Add(list);
        if (list->count) seen = true;
        if (f.other && (f.ored || row == startRow)) {
          breach = seen ? row + 1 : 1;
          break;
        }
      }
    }
    if (breach) {
      // The row is reported counting from 1. Each output pointer may be null, and the name is
      // borrowed from the table.
      if (outRow) *outRow = breach;
      if (outColumn) *outColumn = c;
      if (name) *name = t->columns[c].name;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- the texts for the SELECT

std::u16string RPQueryModeHelper::EscapeForPainter(const std::u16string& text) {
  // Doubles a tilde and puts one before a double quote, so that a text can stand inside the
  // painter form's quoted parts: a"b becomes a~"b.
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c == u'~' || c == u'"') out += u'~';
    out += c;
  }
  return out;
}

namespace {

// Remembers the form of the SELECT, because criteria must be written in that same form, while
// column expressions are always looked up in the SQL version.
struct SqlSource {
  bool painter = false;
  std::u16string sql;  // the SELECT as SQL, line breaks as blanks
};

bool sql_source(RPInstance* r, RPDataTable* t, KvDbRequest* block, SqlSource* out) {
  const char16_t* select = t->retrieveText;
  if (!select) return false;
  out->painter = starts_folded(select, u"KVSELECT");
  if (out->painter) {
    char16_t* sql = nullptr;
    // The converted text is a block to be copied and freed here; a failed conversion stops the
    // whole build.
    if (DBI_KVToSQL(select, r->storage, r->pool, block, &sql) != 0 || !sql) return false;
    out->sql = sql;
    kvstg_fee(r->storage, sql);
  } else {
    out->sql = select;
  }
  // Each break is replaced by one blank, so the text keeps its length.
  for (std::size_t i = 1; i < out->sql.size(); ++i)
    if (out->sql[i] == u'\r' || out->sql[i] == u'\n') out->sql[i] = u' ';
  return true;
}

// Empty means that the database layer found no expression, and callers then fall back on the
// column's stored name.
std::u16string column_expression(KvDbRequest* block, const SqlSource& source, std::int32_t column) {
  const char16_t* expression = nullptr;
  if (DBI_GetColumnExpression(block, source.sql.c_str(), column, &expression) != KVDB_OK || !expression) return u"";
  return expression;
}

// Delimits each part of a name by itself, so that a reserved word inside "owner.table.column" does
// not spoil the rest. The database name is preferred to the report's own, and any dot past the
// second stays in the last part.
std::u16string column_name(KvDbRequest* block, const RPColumnInfo& c) {
  const std::u16string name = c.dbName ? c.dbName : (c.name ? c.name : u"");
  std::u16string out;
  std::size_t from = 0;
  for (int part = 0; part < 3; ++part) {
    std::size_t dot = part < 2 ? name.find(u'.', from) : std::u16string::npos;
    const std::u16string piece = name.substr(from, dot == std::u16string::npos ? std::u16string::npos : dot - from);
    char16_t delimited[KVDB_NAME_SIZE * 2 + 4] = {};
    DBI_DelimitReservedWord(block, piece.c_str(), delimited, static_cast<std::int32_t>(std::size(delimited)));
    if (part) out += u'.';
    // When the database layer returns nothing, the part is used as it stands.
    out += delimited[0] ? std::u16string(delimited) : piece;
    if (dot == std::u16string::npos) break;
    from = dot + 1;
  }
  return out;
}

// The painter form's closing step: the text after the last double quote
// (and the quote) becomes ")\"".
void close_group(std::u16string* o) {
  // The bracket has to go inside the quotes, so EXP2 = "5)" becomes EXP2 = "5))". Anything after
  // that quote, such as a blank, is dropped; text without a quote is left alone.
  const std::size_t q = o->rfind(u'"');
  if (q == std::u16string::npos) return;
  o->resize(q);
  *o += u")\"";
}

// A parent's column value for ":name" in a nested report: 1 read, 0 null,
// -1 failed.
std::int32_t parent_value(RPInstance* r, const std::u16string& reference, std::u16string* text,
                          std::uint8_t* type) {
  // Reads the value at the enclosing report's current row, the type being set only once the column
  // is found.
  RPInstance* parent = rpInstanceServices().EnclosingOf(r);
  if (!parent || !parent->report || !parent->dataTable) return -1;
  std::u16string name = reference.substr(1);
  while (!name.empty() && is_blank(name.back())) name.pop_back();
  const std::int32_t column = parent->report->GetColumnNumber(name.c_str());
  if (column <= 0 || !parent->dataTable->IsValidColumn(column)) return -1;
  *type = parent->dataTable->columns[column].type;
  // The option bit is lifted for the read and put back right after it, so that the parent is left
  // as it was.
  const std::uint32_t kept = parent->optionFlags & RP_OPTION_NESTED_SCOPE;
  parent->optionFlags &= ~RP_OPTION_NESTED_SCOPE;
  char16_t* value = nullptr;
  std::int32_t length = 0;
  // The table keeps its current row counting from 0, while GetItemValue is given one counting from
  // 1.
  const std::int32_t row = parent->dataTable->currentRow + 1;
  const std::int32_t answer = parent->report->GetItemValue(row, column, &value, 0, 0, 0, &length, 0);
  parent->optionFlags |= kept;
  if (answer == -6) {
    // A null answer may still carry a block, which is freed like any other.
    if (value) kvstg_fee(parent->storage, value);
    return 0;
  }
  if (answer != 0 || !value) return -1;
  *text = value;
  kvstg_fee(parent->storage, value);
  return 1;
}

// Accepts an optional sign, digits with at most one point and a complete exponent: "-1.5e3", "5."
// and ".5" pass, while ".", "1e" and any text with blanks fail.
bool is_number_text(const std::u16string& s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) ++i;
  bool digits = false;
  while (i < s.size() && is_digit(s[i])) ++i, digits = true;
  if (i < s.size() && s[i] == u'.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, digits = true;
  }
  if (digits && i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    ++i;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) ++i;
    bool exponent = false;
    while (i < s.size() && is_digit(s[i])) ++i, exponent = true;
    if (!exponent) return false;
  }
  return digits && i == s.size();
}

}  // namespace

// Writes the stored criteria as a WHERE condition: rows are joined with or and the columns of one
// row with and, unless a typed logic word says otherwise. With id 5 and age 3 in one row and id >
// 9 in the next, the SQL form is (((id = 5) and (age = 3)) or ((id > 9))), spacing aside. False
// leaves the result untouched.
bool RPQueryModeHelper::BuildWhereCriteria(std::u16string* result) {
  RPInstance* r = instance();
  RPDataTable* t = table();
  auto* block = t ? static_cast<KvDbRequest*>(t->transaction) : nullptr;
  if (!r || !t || !store() || !block) return false;
  SqlSource source;
  if (!sql_source(r, t, block, &source)) return false;
  const bool painter = source.painter;
  const bool nested = rpIsNestedInstance(r);
  std::u16string o;
  // The first two flags decide how many brackets to open. afterLogic starts true because nothing
  // may be joined in front of the first criterion.
  bool firstRow = true, afterLogic = true, inList = false;
  const std::int32_t first = RowLimit() == RP_CRITERIA_ROWS ? 0 : 1;
  // Each column's select-list expression, found once for every row.
  std::vector<std::u16string> expressions(t->columnCount);
  // A separate mark is needed because an empty expression is a valid answer that should not be
  // asked for again.
  std::vector<char> looked(t->columnCount, 0);
  for (std::int32_t row = first; row < RowLimit(); ++row) {
    bool firstInRow = true;
    for (std::int32_t c = 1; c < t->columnCount; ++c) {
      const RPCriteriaTokenList* list = Cell(c, row);
      if (!list || !list->count || !ColumnTakesPart(c)) continue;
      if (!looked[c]) {
        expressions[c] = column_expression(block, source, c);
        if (painter) expressions[c] = EscapeForPainter(expressions[c]);
        looked[c] = 1;
      }
      const std::u16string& expression = expressions[c];
      const std::uint8_t type = t->columns[c].type;
      for (std::uint16_t i = 0; i < list->count; ++i) {
        const RPCriteriaToken& token = list->entries[i];
        const std::u16string text = token.text ? token.text : u"";
        if (token.kind == RP_CRITERIA_OPERATOR) {
          // No logic word was typed, so one is supplied: and within a row, or at the start of a
          // new one. In the latter case the previous row's bracket is closed first.
          if (!afterLogic) {
            if (!firstInRow) {
              o += painter ? u" LOGIC = \"and\") " : u" and ";
            } else {
              if (!firstRow) {
                if (painter) close_group(&o);
                else o += u")";
              }
              o += painter ? u" LOGIC = \"or\") " : u" or ";
            }
          }
          if (painter) o += u" WHERE(EXP1 = \"";
          // Opens up to three brackets: one for the whole condition, one for the row and one for
          // the criterion. Each value closes the innermost, a new row closes the row's, and the
          // end closes what is left.
          if (firstRow) o += u"(";
          if (firstInRow) o += u"(";
          o += u"(";
          if (expression.empty()) o += column_name(block, t->columns[c]);
          else o += expression;
          if (painter) o += u"\" ";
          firstRow = firstInRow = afterLogic = false;
          bool isNull = false;
          // Looks ahead to the value: if the parent's column is null, the typed operator is
          // replaced by "is", so that the text reads "is NULL".
          if (nested && i + 1 < list->count && list->entries[i + 1].kind == RP_CRITERIA_VALUE &&
              list->entries[i + 1].text && list->entries[i + 1].text[0] == u':') {
            std::u16string ignored;
            std::uint8_t ignoredType = 0;
            isNull = parent_value(r, list->entries[i + 1].text, &ignored, &ignoredType) == 0;
          }
          if (isNull) {
            o += painter ? u" OP = \"is\" " : u" is ";
          } else {
            o += painter ? u" OP = \"" : u" ";
            o += text;
            o += painter ? u"\" " : u" ";
            // The value that follows is a finished list from the grammar and must not be quoted as
            // one string.
            if (same_folded(text, u"in")) inList = true;
          }
        } else if (token.kind == RP_CRITERIA_LOGIC) {
          afterLogic = true;
          if (painter) {
            // A typed logic word at the start of a row also has to close the previous row's
            // bracket.
            if (!firstRow && firstInRow) close_group(&o);
            o += u" LOGIC = \"";
            o += text;
            o += u"\")";
          } else {
            o += !firstRow && firstInRow ? u") " : u" ";
            o += text;
            o += u" ";
          }
        } else if (token.kind == RP_CRITERIA_VALUE) {
          std::u16string value = text;
          bool fromParent = false, parentNull = false;
          if (nested && !value.empty() && value[0] == u':') {
            std::uint8_t parentType = 0;
            const std::int32_t got = parent_value(r, text, &value, &parentType);
            fromParent = got == 1;
            parentNull = got == 0;
            // A parent value that cannot be read is written as a parameter mark, which the
            // branches below pass on without quotes.
            if (got < 0) value = u" ? ";
          }
          // Writes the value and the bracket that closes this criterion; in the painter form both
          // stand inside the quotes of EXP2.
          auto emit = [&](const std::u16string& v, bool spaced) {
            if (painter) o += u" EXP2 = \"";
            else if (spaced) o += u" ";
            o += v;
            o += u")";
            if (painter) o += spaced ? u"\" " : u"\"";
          };
          // The text is escaped for the painter form before its quotes are doubled. The quoted
          // block belongs to the request's storage, not the instance's, and without one an empty
          // literal is written.
          auto emit_string = [&](const std::u16string& v) {
            char16_t* quoted = nullptr;
            const std::u16string source = painter ? EscapeForPainter(v) : v;
            DBI_DoubleTheQuotes(block, source.c_str(), &quoted);
            emit(quoted ? std::u16string(quoted) : u"''", false);
            if (quoted) kvstg_fee(block->storage, quoted);
          };
          // A column of the parent context stays a reference for its host
          // to bind (the name was checked when it was typed).
          const RPQueryCriteria* kept = store();
          const bool contextReference = !nested && kept && kept->parentContext && !value.empty() &&
                                        value[0] == u':' && context_names_column(kept->parentContext, value);
          // The order of these cases matters: null, context references and parameter marks must go
          // out bare, so they are sorted out before the column's type is looked at.
          if (parentNull) {
            emit(u" NULL ", false);
          } else if (contextReference) {
            emit(value, true);
          } else if (!fromParent && value == u" ? ") {
            emit(value, false);
          } else if (numeric_type(type)) {
            // A parent's value is written as a number only when it is one.
            if (fromParent && !is_number_text(value)) emit_string(value);
            else emit(value, true);
          } else {
            std::u16string literal;
            // A text that either parser can read is rewritten by the database layer as its own
            // date literal. If that fails, the literal stays empty and the typed text is quoted
            // instead.
            if (type == RP_TYPE_DATETIME || type == RP_TYPE_DATE || type == RP_TYPE_TIME) {
              const int kind = type == RP_TYPE_DATETIME ? 1 : type == RP_TYPE_DATE ? 2 : 3;
              SHTime when{};
              if (shdtParse(&when, value.c_str(), kind) == 0 ||
                  shdtParseStringEx(&when, value.c_str(), kind, 0) == 0) {
                char16_t buffer[128] = {};
                if (DBI_DateString(block, &when, buffer, 128) == KVDB_OK && buffer[0]) literal = buffer;
              }
            }
            if (inList && !fromParent) emit(value, false);
            else if (same_folded(value, u" NULL ")) emit(value, false);
            else if (!literal.empty()) emit(literal, false);
            else emit_string(value);
          }
          // The mark holds for one value only, so that the next criterion is quoted normally.
          inList = false;
        }
      }
    }
  }
  if (o.empty()) return false;
  if (painter) {
    // The row's and the condition's brackets both go inside the last quotes, and the final one
    // ends WHERE( itself: EXP2 = "5)" ends as EXP2 = "5)))") in the finished text.
    close_group(&o);
    close_group(&o);
    o += u")";
  } else {
    o += u"))";
  }
  *result = o;
  return true;
}

// Writes the sort row as ordering terms, in column order. With column 2 ascending and column 4
// descending, the SQL form by number is " 2 asc , 4 desc ". False means that sorting is off or no
// column is sorted.
bool RPQueryModeHelper::BuildOrderCriteria(std::u16string* result) {
  RPInstance* r = instance();
  RPDataTable* t = table();
  auto* block = t ? static_cast<KvDbRequest*>(t->transaction) : nullptr;
  if (!r || !t || !store() || !block || !(r->optionFlags & RP_OPTION_QUERYSORT)) return false;
  SqlSource source;
  if (!sql_source(r, t, block, &source)) return false;
  const bool byName = (r->optionFlags & RP_OPTION_QUERYSORT_BYNAME) != 0;
  const std::u16string notSorted = message(r, kMsgNotSorted);
  const std::u16string ascending = message(r, kMsgAscending);
  std::u16string o;
  bool any = false;
  for (std::int32_t c = 1; c < t->columnCount; ++c) {
    const RPCriteriaTokenList* list = Cell(c, 0);
    if (!list || !ColumnTakesPart(c)) continue;
    std::u16string expression = column_expression(block, source, c);
    if (source.painter && !expression.empty()) {
      // The painter form wants plain names, so a parsed identifier is put together again without
      // its delimiters; when it cannot be parsed, the expression is used unchanged.
      KvDbIdentifier parts{};
      if (DBI_ParseIdentifier(block, &parts, expression.c_str()) == KVDB_OK && !parts.error) {
        std::size_t dots = 0;
        for (char16_t ch : expression) dots += ch == u'.';
        std::u16string n;
        // The owner is kept only when the expression has exactly two dots, that is when owner,
        // table and column were all written out.
        if (parts.owner[0] && dots == 2) n += std::u16string(parts.owner) + u".";
        if (parts.table[0]) n += std::u16string(parts.table) + u".";
        n += parts.column;
        expression = n;
      }
    }
    for (std::uint16_t i = 0; i < list->count; ++i) {
      const RPCriteriaToken& token = list->entries[i];
      if (token.kind != RP_CRITERIA_VALUE || !token.text) continue;
      const std::u16string text = token.text;
      if (text == notSorted) continue;
      // A text that is neither of the two messages counts as descending.
      const bool asc = text == ascending;
      if (source.painter) {
        if (byName) {
          const std::u16string name = expression.empty() ? (t->columns[c].dbName ? t->columns[c].dbName : u"")
                                                         : expression;
          o += u" ORDER(NAME = \"" + name + u"\" ASC =  ";
        } else {
          o += u" ORDER(NAME = \"" + std::u16string(u"") ;
          const std::string n = std::to_string(c);
          o += std::u16string(n.begin(), n.end()) + u"\" ASC =  ";
        }
        o += asc ? u"yes) " : u"no) ";
      } else {
        // Only the SQL form needs commas between terms; each painter term is closed by its own
        // bracket.
        if (any) o += u",";
        if (byName) {
          o += (expression.empty() ? column_name(block, t->columns[c]) : expression) + u" ";
        } else {
          const std::string n = std::to_string(c);
          o += u" " + std::u16string(n.begin(), n.end()) + u" ";
        }
        o += asc ? u"asc " : u"desc ";
      }
      any = true;
    }
  }
  if (!any) return false;
  *result = o;
  return true;
}

// ---------------------------------------------------------------- criteria as text

std::int32_t RPQueryModeHelper::ApplyCriteriaText(const char16_t* text) {
  // Goes through the normal import, which writes into the rows on view, so it is refused with -1
  // outside query mode. The request only points at the text, which must stay valid during the
  // call.
  RPInstance* r = instance();
  if (!r || !table() || !text || !(r->stateFlags & RP_STATE_QUERYMODE)) return -1;
  // An import request whose source is a text (kind 2): the rows of the
  // text from the first, every field, from the first column on.
  constexpr std::int16_t kTextSource = 2;
  RPImportRequest request{text, kTextSource, 1, 0, 1, 0, 1};
  return report_->ImportData(0, &request);
}

// ---------------------------------------------------------------- the report's forwarders

std::int32_t RPRowpane::CanChangeQueryMode() { return RPQueryModeHelper(this).CanChangeQueryMode(nullptr, instance); }
// The helper lives for this one call, and what it changes is kept in the instance and its table.
std::int32_t RPRowpane::SetQueryMode(std::int32_t resetView) { return RPQueryModeHelper(this).SetQueryMode(resetView); }
std::int32_t RPRowpane::SetQueryCriteria(const char16_t* text, std::int32_t column, std::int32_t row) {
  return RPQueryModeHelper(this).SetQueryCriteria(text, column, row);
}
std::int32_t RPRowpane::CountCriteriaRows() { return RPQueryModeHelper(this).CountCriteriaRows(); }

// Takes an instance or, failing that, a window to find it by. An instance without a report also
// gives -5, as the helper needs one.
KVPANE_EXTERN_C std::int32_t rpCanChangeQryMode(void* window, RPInstance* instance) {
  RPInstance* r = instance ? instance : (window ? rpInstanceOfWindow(window) : nullptr);
  if (!r || !r->report) return -5;
  return RPQueryModeHelper(r->report).CanChangeQueryMode(window, r);
}

// ---------------------------------------------------------------- installation

namespace {

// Hook form of the call: the text comes last here but first in the method, and an instance without
// a report counts as refused.
std::int32_t set_criteria(RPInstance* r, std::int32_t column, std::int32_t row, const char16_t* text) {
  return r && r->report ? RPQueryModeHelper(r->report).SetQueryCriteria(text, column, row) : 1;
}

// Both texts are built even if the first fails, because a query may have only criteria or only a
// sort order. A text that could not be built leaves its string as the caller passed it.
bool query_texts(RPInstance* r, std::u16string* criteria, std::u16string* sort) {
  if (!r || !r->report || !r->dataTable || !r->dataTable->queryCriteria) return false;
  RPQueryModeHelper helper(r->report);
  const bool where = helper.BuildWhereCriteria(criteria);
  const bool order = helper.BuildOrderCriteria(sort);
  return where || order;
}

// Modify of "rowpane.querymode", "rowpane.querysort" and
// "rowpane.queryclear": 0 done, 1 refused.
std::int16_t query_modify(RPRowpane* report, RPQueryItem item, std::int16_t on, std::int16_t byName) {
  RPInstance* r = report ? report->instance : nullptr;
  if (!r || !r->dataTable) return 1;
  RPQueryModeHelper helper(report);
  switch (item) {
    case RPQueryItem::Mode:
      // SetQueryMode flips the mode, so a request for the state already in force must stop here
      // and count as done.
      if (((r->stateFlags & RP_STATE_QUERYMODE) != 0) == (on != 0)) return 0;
      return helper.SetQueryMode(1) ? 0 : 1;
    case RPQueryItem::Sort: {
      const bool now = (r->optionFlags & RP_OPTION_QUERYSORT) != 0;
      // Takes effect even when the sort row itself does not change, so the next ORDER text already
      // follows it.
      if (byName) r->optionFlags |= RP_OPTION_QUERYSORT_BYNAME;
      else r->optionFlags &= ~RP_OPTION_QUERYSORT_BYNAME;
      if (now != (on != 0)) {
        helper.SwitchQuerySort();
        // SwitchQuerySort returns nothing and puts the flag back when refused, so comparing it
        // again shows whether the change was made.
        if (((r->optionFlags & RP_OPTION_QUERYSORT) != 0) != (on != 0)) return 1;
      }
      return 0;
    }
    case RPQueryItem::Clear:
      if (!on) return 0;
      // Tested before clearing, since ClearCriteria releases the stored cells before it asks for
      // the other mode.
      if (helper.CanChangeQueryMode(nullptr, r) != 1) return 1;
      helper.ClearCriteria(r->dataTable->queryCriteria, r->dataTable->columnCount);
      return 0;
  }
  return 1;
}

}  // namespace

namespace {
// The one table of dialog services, registered together with an empty default.
RPDialogServices g_dialogServices{};
constexpr RPDialogServices kNoDialogServices{};
KV_SEAM_REGISTER(g_dialogRegistration, "rpDialogServices", RP_DIALOG_SERVICES, g_dialogServices, kNoDialogServices);
}  // namespace

// Hands out the shared table itself, not a copy, so a change made through the reference is seen by
// every caller.
RPDialogServices& rpDialogServices() {
  RPDialogServices& services = g_dialogServices;
  return services;
}

// Only sets function pointers, so calling it again does no harm.
void rpInstallQueryMode() {
  rpSetQueryModeHooks(RPQueryModeHooks{set_criteria, query_texts});
  rpObjectHooks().queryModify = query_modify;
}

namespace {
// The comma expression runs the installation while this unit's static objects are initialized; the
// variable exists only to make that happen.
[[maybe_unused]] const bool g_installed = (rpInstallQueryMode(), true);
}  // namespace
