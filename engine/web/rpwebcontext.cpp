/*
 * Turns the text a generated page posts back into a record and two lists of row actions, and
 * applies such actions one at a time to a report. Parse and ParsePosted hand the text to
 * ParseGroups, whose small token readers share one tokenizer and store what they read straight
 * into the members. ApplyAction then finds the row of an action by its keys, its position or an
 * earlier action, and changes the report there. It writes the row it used back into the action, so
 * the actions passed as prior must have been applied before those that refer to them.
 */
#include "engine/web/rpwebcontext.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/datetime/shtime.h"
#include "base/dbi/dbi.h"
#include "base/heap/kvheap.h"
#include "base/token/shtoken.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpattr.h"
#include "engine/web/rphtmlgen.h"
#include "engine/web/rpwalker.h"
#include "engine/web/rpwebargs.h"

namespace {


// The action keywords, sorted; the position is the keyword's number.
constexpr const char16_t* kKeywords[] = {
    u"APPENDROW", u"CURRENTCOL", u"CURRENTROW", u"DELETEROW", u"INSERTROW", u"MODIFYROW", u"MODIFYROWF",
    u"PAGEFIRST", u"PAGELAST",   u"PAGENEXT",   u"PAGEPRIOR", u"QUERY",     u"QUERYCLEAR", u"QUERYMODEON",
    u"QUERYSORT", u"QUERYSORTON", u"RETRIEVE",  u"ROW",       u"SELECTROW", u"SORT",       u"SORTSTRING",
    u"UNMODIFYROW", u"UPDATE"};
constexpr int kKeywordCount = static_cast<int>(sizeof kKeywords / sizeof kKeywords[0]);

// The enumerators follow the order of kKeywords, because keyword_of returns a position in that
// array. A new word has to go into both at the same place, and the array must stay sorted for the
// binary search.
enum Keyword {
  kAppendRow, kCurrentCol, kCurrentRow, kDeleteRow, kInsertRow, kModifyRow, kModifyRowF, kPageFirst, kPageLast,
  kPageNext, kPagePrior, kQuery, kQueryClear, kQueryModeOn, kQuerySort, kQuerySortOn, kRetrieve, kRow, kSelectRow,
  kSort, kSortString, kUnmodifyRow, kUpdate,
};

// Binary search without regard to ASCII case, -1 for an unknown word. For "modifyrowf" it probes
// QUERY (11), MODIFYROW (5) and PAGELAST (8) and ends at MODIFYROWF, 6.
int keyword_of(std::u16string_view word) {
  int low = 0, high = kKeywordCount - 1;
  std::u16string upper(word);
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  while (low <= high) {
    const int mid = (low + high) / 2;
    const int order = upper.compare(kKeywords[mid]);
    if (order == 0) return mid;
    if (order < 0) high = mid - 1;
    else low = mid + 1;
  }
  return -1;
}

// A date ("yyyy-mm-dd"), time ("hh:mm:ss" with an optional fraction after
// ":" or ".") or date-time (the two with a blank between) literal of the
// expression language, a valid one: digits and those separators only, so
// that the text cannot change what a criterion says.
bool is_time_literal(const std::u16string& text, std::uint8_t type) {
  // Each digit becomes a 9, so one comparison checks length, separators and digit places at once.
  // "2024-02-30" passes as "9999-99-99"; whether such a day exists is left to shdtParse at the
  // end.
  std::u16string shape = text;
  for (char16_t& ch : shape)
    if (ch >= u'0' && ch <= u'9') ch = u'9';
  // Accepts "12:30:00" and "12:30:00.250", with one to six digits in the fraction. "12:30:00." is
  // refused, since a separator needs digits after it.
  const auto time_shape = [](std::u16string_view t) {
    if (t.substr(0, 8) != u"99:99:99") return false;
    if (t.size() == 8) return true;
    if (t[8] != u':' && t[8] != u'.') return false;
    const std::u16string_view fraction = t.substr(9);
    return !fraction.empty() && fraction.size() <= 6 && fraction.find_first_not_of(u'9') == std::u16string_view::npos;
  };
  const std::u16string_view v(shape);
  bool shaped = false;
  int kind = SHDT_KIND_DATE;
  if (type == RP_TYPE_DATE) {
    shaped = v == u"9999-99-99";
  } else if (type == RP_TYPE_TIME) {
    shaped = time_shape(v);
    kind = SHDT_KIND_TIME;
  } else {
    // The comparison of the first 11 characters must come first: substr(11) throws on a shorter
    // text, and the && keeps it from being reached.
    shaped = v.substr(0, 11) == u"9999-99-99 " && time_shape(v.substr(11));
    kind = SHDT_KIND_DATETIME;
  }
  SHTime parsed{};
  return shaped && shdtParse(&parsed, text.c_str(), kind) == SHDT_OK;
}

// Gives back one reference and frees the token with the last one. Null is accepted.
void release(kvstg_context* storage, sh_token* token) {
  if (token && --token->refs == 0) kvstg_fee(storage, token);
}

}  // namespace

// Without a storage context no pool is made, and ParseGroups then refuses every text.
RPHTMLRPContext::RPHTMLRPContext(kvstg_context* storage) : parentPool(storage) {
  if (storage) {
    pool = kvstg_new_pool(storage);
    kvstg_set_pool_name(storage, pool, u"RPHTMLRPContext");
  }
}

// ParseGroups ends its tokenizer itself, so one is left here only if parsing was broken off. It is
// ended before the pool it was created with is freed.
RPHTMLRPContext::~RPHTMLRPContext() {
  if (tokenizer_) shtokenEnd(tokenizer_);
  if (parentPool && pool) kvstg_free_pool(parentPool, pool);
}

// The parsing loops rely on a check that consumes the parenthesis when it is there and leaves the
// token in place when it is not.
bool RPHTMLRPContext::Open() { return shtokenCheck(tokenizer_, SHTOKEN_LPAREN) != 0; }
bool RPHTMLRPContext::Close() { return shtokenCheck(tokenizer_, SHTOKEN_RPAREN) != 0; }

// Reads an optional minus and an integer, within -2147483647 to 2147483647. The range is tested
// before the sign is applied, so -2147483648 is refused.
bool RPHTMLRPContext::Number(std::int32_t* out) {
  bool negative = false;
  if (sh_token* sign = shtoken(tokenizer_, SHTOKEN_OPERATOR)) {
    const bool minus = std::u16string_view(sign->text) == u"-";
    release(parentPool, sign);
    if (!minus) return false;
    negative = true;
  }
  sh_token* t = shtoken(tokenizer_, SHTOKEN_INTEGER);
  if (!t) return false;
  std::int64_t v = 0;
  for (const char16_t* p = t->text; *p; ++p) {
    // The size test comes before the multiplication, so v stays below 21474836480 and cannot
    // overflow its 64 bits. A value that passes the limit with its last digit, such as 4294967296,
    // is caught after the loop.
    if (*p < u'0' || *p > u'9' || v > 0x7FFFFFFF) {
      release(parentPool, t);
      return false;
    }
    v = v * 10 + (*p - u'0');
  }
  release(parentPool, t);
  if (v > 0x7FFFFFFF) return false;
  *out = static_cast<std::int32_t>(negative ? -v : v);
  return true;
}

bool RPHTMLRPContext::Word(std::u16string* out) {
  sh_token* t = shtoken(tokenizer_, SHTOKEN_IDENTIFIER);
  if (!t) return false;
  *out = t->text;
  // The text has been copied into out by now; the token may be gone after this.
  release(parentPool, t);
  return true;
}

bool RPHTMLRPContext::String(std::u16string* out) {
  sh_token* t = shtoken(tokenizer_, SHTOKEN_STRING);
  if (!t) return false;
  *out = t->text;
  release(parentPool, t);
  return true;
}

// "(" { "(" column null-flag [string] ")" } ")"
bool RPHTMLRPContext::ParseList(std::vector<RPContextValue>* list) { return Open() && ParseListBody(list); }

// The list after its "(".
bool RPHTMLRPContext::ParseListBody(std::vector<RPContextValue>* list) {
  // With "(3 0 text) (4 1)" column 3 gets the text and column 4 is NULL. A nonzero null flag means
  // that no string is read, so a string after it fails at Close. The cap is tested before an item
  // is read: 4096 items pass, one more fails the list.
  while (Open()) {
    if (list->size() == RP_CONTEXT_MAX_COLUMNS) return false;
    RPContextValue v;
    std::int32_t column = 0, null = 0;
    // The upper bound keeps the cast to 16 bits exact; 40000 would otherwise turn into a negative
    // column.
    if (!Number(&column) || !Number(&null) || column < 0 || column > 0x7FFF) return false;
    v.column = static_cast<std::int16_t>(column);
    v.null = null != 0;
    if (!v.null && !String(&v.text)) return false;
    if (!Close()) return false;
    list->push_back(std::move(v));
  }
  return Close();
}

// Reads one action after its "(" up to and including its ")". Some keywords set members of the
// context directly, so a repeated one overwrites the earlier value; the others fill a local action
// that is appended at the very end. A failure halfway therefore leaves no partial action in the
// list.
bool RPHTMLRPContext::ParseAction(std::vector<RPContextAction>* into) {
  std::u16string word;
  if (!Word(&word)) return false;
  RPContextAction a;
  bool keep = false;
  switch (keyword_of(word)) {
    case kCurrentCol: {
      std::int32_t v = 0;
      if (!Number(&v)) return false;
      currentColumn = static_cast<std::int16_t>(v);
      break;
    }
    case kCurrentRow:
      if (!Number(&currentRow)) return false;
      break;
    case kDeleteRow:
      a.kind = RP_CONTEXT_DELETE;
      if (!ParseList(&a.keys)) return false;
      keep = true;
      break;
    case kInsertRow:
      a.kind = RP_CONTEXT_INSERT;
      if (!Number(&a.row) || !ParseList(&a.values)) return false;
      keep = true;
      break;
    case kModifyRow:
    case kModifyRowF:
    case kQuery:
    case kQuerySort: {
      // These four share one argument form, a row, a key list and a value list, and differ in
      // their kind alone.
      const int k = keyword_of(word);
      a.kind = k == kModifyRow ? RP_CONTEXT_MODIFY
               : k == kModifyRowF ? RP_CONTEXT_MODIFY_FILTER
               : k == kQuery ? RP_CONTEXT_QUERY
                             : RP_CONTEXT_QUERY_SORT;
      if (!Number(&a.row) || !ParseList(&a.keys) || !ParseList(&a.values)) return false;
      keep = true;
      break;
    }
    case kRow:
      if (!Number(&actionRow)) return false;
      // Open has already taken the "(" of the optional key list, hence ParseListBody here and not
      // ParseList.
      if (Open()) {
        // The key list that locates the row.
        a.kind = RP_CONTEXT_LOCATE;
        if (!ParseListBody(&a.keys)) return false;
        keep = true;
      }
      break;
    case kSelectRow: {
      a.kind = RP_CONTEXT_SELECT;
      std::int32_t flag = 0;
      if (!ParseList(&a.keys) || !Number(&a.row) || !Number(&a.rowId) || !Number(&flag)) return false;
      a.selectFlag = flag != 0;
      keep = true;
      break;
    }
    case kSortString:
      if (!String(&sortString)) return false;
      hasSortString = true;
      break;
    case kUnmodifyRow:
      a.kind = RP_CONTEXT_RESET_STATUS;
      if (!Number(&a.row)) return false;
      keep = true;
      break;
    default:
      // Actions without arguments, and words that are no keyword. A posted
      // context's signature was taken out before it was parsed: one that is
      // still there is a second one.
      if (posted_ && word.size() >= 6 && rpSameNoCase(word.substr(0, 6), u"KVMAC_")) return false;
      break;
  }
  // Also what refuses arguments after a word of the default branch, as nothing has read them.
  if (!Close()) return false;
  // An action with neither keys nor values is parsed but dropped, so an insert with an empty list
  // adds no row. A status reset is kept because its row number is all it needs.
  if (keep && (!a.keys.empty() || !a.values.empty() || a.kind == RP_CONTEXT_RESET_STATUS)) into->push_back(std::move(a));
  return true;
}

// Stops at the first token that is not "(" and leaves the group's ")" to the caller. The cap
// counts the actions read, including those ParseAction does not keep.
bool RPHTMLRPContext::ParseActions(std::vector<RPContextAction>* into) {
  for (std::size_t n = 0; Open(); ++n)
    if (n == RP_CONTEXT_MAX_ROWS || !ParseAction(into)) return false;
  return true;
}

// "(" word first-row [ "(" { column } ")" ] ")": the page group, with the
// columns the page offered for edit.
bool RPHTMLRPContext::ParseHeader() {
  // The word has to be there, but its text is not used. After "(word 20 (1 2 5))" pageFirstRow is
  // 20 and editColumns holds 1, 2 and 5; without the inner list editColumns stays empty.
  std::u16string word;
  if (!Open() || !Word(&word) || !Number(&pageFirstRow)) return false;
  if (Open()) {
    for (std::int32_t column = 0; Number(&column);) {
      if (column < 0 || column > 0x7FFF || editColumns.size() == RP_CONTEXT_MAX_COLUMNS) return false;
      editColumns.push_back(static_cast<std::int16_t>(column));
    }
    if (!Close()) return false;
  }
  return Close();
}

// The state group after its "(": the page's generation, after the file
// numbers of an XHTML page, and the page's state actions.
bool RPHTMLRPContext::ParseState() {
  // A plain page starts with its number, so that is tried first; the word of the other form must
  // still be unread when this fails.
  if (!Number(&stateNumber)) {
    std::u16string word;
    if (!Word(&word)) return false;
    if (rpSameNoCase(word, u"xml") || rpSameNoCase(word, u"xsl")) {
      xslFlag = rpSameNoCase(word, u"xsl") ? 1 : 0;
      if (!Number(&xmlFirst) || !Number(&xmlSecond)) return false;
      if (Open()) {
        if (!Word(&word)) return false;
        const bool tree = rpSameNoCase(word, u"tree");
        // The numbers are read whatever the word was, so that Close finds the ")", but they are
        // kept and capped for "tree" alone.
        for (std::int32_t n = 0; Number(&n);) {
          if (!tree) continue;
          if (treeNodes.size() == RP_CONTEXT_MAX_ROWS) return false;
          treeNodes.push_back(n);
        }
        if (!Close()) return false;
        if (Open()) {
          if (!Word(&word)) return false;
          if (rpSameNoCase(word, u"SelectNode")) {
            if (!Word(&selectedNode)) return false;
            hasSelectedNode = true;
          }
          if (!Close()) return false;
        }
      }
    }
    if (!Number(&stateNumber)) return false;
  }
  return ParseActions(&stateActions) && Close();
}

// Runs the grammar over one text with a tokenizer of its own. Members are added to and not reset
// first, which lets ParsePosted build one context from two calls; an object therefore serves for
// one context.
bool RPHTMLRPContext::ParseGroups(const char16_t* text, Groups groups) {
  if (!text || !parentPool) return false;
  tokenizer_ = shtokenInit(parentPool, pool, text);
  if (!tokenizer_) return false;
  // The lambda lets each early return of the grammar still pass through shtokenEnd below.
  bool ok = [&] {
    // The page group is required here and the state group is optional. In a whole text the first
    // group after the page group is taken as the state, so changes can follow only a state group.
    // An appended part skips both and may be empty.
    if (groups != Groups::Appended) {
      if (!ParseHeader()) return false;
      if (Open() && !ParseState()) return false;
    }
    if (groups != Groups::Written && Open()) {
      if (!ParseActions(&changeActions) || !Close()) return false;
    }
    // A part of a posted context holds its own groups and nothing more.
    return groups == Groups::All || shtokenCheck(tokenizer_, SHTOKEN_END) != 0;
  }();
  shtokenEnd(tokenizer_);
  tokenizer_ = nullptr;
  return ok;
}

bool RPHTMLRPContext::Parse(const char16_t* text) {
  const bool ok = ParseGroups(text, Groups::All);
  if (!ok) {
    // Both action lists are emptied so that nothing half read can be applied. The other members
    // keep what was read before the failure.
    stateActions.clear();
    changeActions.clear();
  }
  return ok;
}

bool RPHTMLRPContext::ParsePosted(std::u16string_view written, std::u16string_view appended) {
  // The views need not end in a null character, which the tokenizer's c_str argument requires, so
  // both are copied.
  const std::u16string a(written), b(appended);
  // Must be set before the parsing, since ParseAction consults it.
  posted_ = true;
  const bool ok = ParseGroups(a.c_str(), Groups::Written) && ParseGroups(b.c_str(), Groups::Appended);
  if (!ok) {
    stateActions.clear();
    changeActions.clear();
  }
  return ok;
}

// Looks at values, not at keys: a delete carries no values and passes. With an empty editColumns,
// a single changed value is enough for false.
bool RPHTMLRPContext::ChangesStayInEditColumns() const {
  for (const RPContextAction& a : changeActions)
    for (const RPContextValue& v : a.values)
      if (std::find(editColumns.begin(), editColumns.end(), v.column) == editColumns.end()) return false;
  return true;
}

// ---------------------------------------------------------------- applying

void rpWebModify(RPRowpane* report, const char16_t* request) {
  // The error text belongs to the caller and comes from the report's storage, so it is freed
  // there. A null result means there was none.
  if (char16_t* error = rpModifyApply(report, request)) kvstg_fee(report->instance->storage, error);
}

// Builds one search expression from the keys and lets the report find the row. A number column id
// with 7 and a character column name with O'Brien give: id.original = 7 AND name.original =
// 'O~'Brien'. Comparing original values still finds a row whose key column an earlier action has
// changed.
std::int32_t RPHTMLRPContext::FindRowByKeys(RPInstance* r, const RPContextAction& a) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !r->report || a.keys.empty()) return 0;
  std::u16string criterion;
  for (const RPContextValue& k : a.keys) {
    if (!t->IsValidColumn(k.column) || !t->columns[k.column].name) return -5;
    const RPColumnInfo& c = t->columns[k.column];
    if (!criterion.empty()) criterion += u" AND ";
    const std::u16string name = c.name;
    // NULL needs its own test, as an equality comparison has no literal for it.
    if (k.null) {
      criterion += u"IsNull(" + name + u".original)";
      continue;
    }
    criterion += name + u".original = ";
    switch (c.type) {
      case RP_TYPE_CHAR: {
        // A string literal: no value can change what the criterion says.
        criterion += u'\'';
        for (char16_t ch : k.text) {
          if (ch == u'\'' || ch == u'~' || ch == u'"') criterion += u'~';
          criterion += ch;
        }
        criterion += u'\'';
        break;
      }
      case RP_TYPE_NUMBER:
      case RP_TYPE_REAL:
      case RP_TYPE_LONG:
      case RP_TYPE_ULONG:
      case RP_TYPE_DECIMAL: {
        // A number literal: digits, one point, an optional sign.
        const std::u16string& v = k.text;
        bool digits = false, point = false;
        // Passes "-12.5" and ".5"; refuses "+3", "1e5" and "1.2.3". A lone "-" or "." gets through
        // the loop and fails for want of a digit.
        for (std::size_t i = 0; i < v.size(); ++i) {
          const char16_t ch = v[i];
          if (ch >= u'0' && ch <= u'9') digits = true;
          else if (ch == u'.' && !point) point = true;
          else if (!(ch == u'-' && i == 0)) return -5;
        }
        if (!digits) return -5;
        criterion += v;
        break;
      }
      case RP_TYPE_DATE:
      case RP_TYPE_TIME:
      case RP_TYPE_DATETIME:
        // A literal of the column's type as the page wrote it.
        if (!is_time_literal(k.text, c.type)) return -5;
        criterion += k.text;
        break;
      default:
        return -5;  // timestamps and blobs are no key literals
    }
  }
  const std::int32_t rows = t->BufferRowCount(RP_BUFFER_PRIMARY);
  if (rows <= 0) return 0;
  const std::int32_t found = r->report->Find(criterion.c_str(), 1, rows, RP_BUFFER_PRIMARY);
  // Any failure of the search becomes -5, so callers have to tell apart just a row, 0 and -5.
  return found > 0 ? found : found < 0 ? -5 : 0;
}

std::int32_t RPHTMLRPContext::SetValueFromText(RPInstance* r, std::int16_t column, std::int32_t row,
                                               const RPContextValue& v, std::int32_t buffer) {
  if (!r || !r->report || !r->dataTable || !r->dataTable->IsValidColumn(column)) return -5;
  if (v.null) return r->report->SetItemNull(row, column, buffer, r->dataTable->columns[column].type);
  return r->report->SetItemFromText(row, column, v.text.c_str(), buffer);
}

// A NULL first key with a known row goes by position, row + 1. Otherwise the first prior action
// with the same page row decides: if a modify of row 3 ended up in report row 7, a later modify of
// row 3 goes to 7 too. Failing that the keys are searched. Without keys the result is row + 1, or
// 0 with keepZero. A prior action that was not applied yet would yield its initial resultRow, 0.
std::int32_t RPHTMLRPContext::ResolveTargetRow(RPInstance* r, RPContextAction& a, std::vector<RPContextAction>* prior,
                                               bool keepZero) {
  const bool firstKeyNull = !a.keys.empty() && a.keys.front().null;
  if (!(firstKeyNull && a.row != -1)) {
    if (prior && a.row != -1) {
      for (const RPContextAction& p : *prior) {
        // A modify follows a prior action of its own kind alone; other actions accept any kind.
        const bool kindMatches = (a.kind != RP_CONTEXT_MODIFY && a.kind != RP_CONTEXT_MODIFY_FILTER) || p.kind == a.kind;
        if (p.row == a.row && kindMatches) return p.resultRow;
      }
    }
    if (a.keys.empty()) return keepZero ? 0 : a.row + 1;
    return FindRowByKeys(r, a);
  }
  return a.row + 1;
}

std::int16_t RPHTMLRPContext::ApplyAction(RPInstance* r, RPContextAction& a, std::vector<RPContextAction>* prior) {
  RPRowpane* report = r ? r->report : nullptr;
  if (!report) return -5;
  // Stops at the first value that fails and returns its code; the values set before it stay set.
  auto set_values = [&](std::int32_t row, std::int32_t buffer, bool skipNull) -> std::int16_t {
    for (const RPContextValue& v : a.values) {
      if (skipNull && v.null) continue;
      const std::int32_t result = SetValueFromText(r, v.column, row, v, buffer);
      if (result < 0) return static_cast<std::int16_t>(result);
    }
    return 0;
  };
  switch (a.kind) {
    case RP_CONTEXT_INSERT:
      // The action's row counts from 0 and the report's from 1. NULL values are skipped for the
      // new row, leaving those columns as InsertRow made them. A result of 0 is reported as -1, so
      // that it does not pass for success.
      a.resultRow = report->InsertRow(a.row + 1, 0, 0);
      if (a.resultRow < 1) return static_cast<std::int16_t>(a.resultRow < 0 ? a.resultRow : -1);
      return set_values(a.resultRow, RP_BUFFER_PRIMARY, true);
    case RP_CONTEXT_MODIFY:
      a.resultRow = ResolveTargetRow(r, a, prior, false);
      if (a.resultRow == -5) return -5;
      // A row that is not found is no failure: the change is skipped and the result is 0.
      return a.resultRow >= 1 ? set_values(a.resultRow, RP_BUFFER_PRIMARY, false) : 0;
    case RP_CONTEXT_MODIFY_FILTER: {
      // With keepZero an action that has no keys and no prior match gives 0, not row + 1, so it
      // does not overwrite a primary row by mere position.
      a.resultRow = ResolveTargetRow(r, a, prior, true);
      if (a.resultRow >= 1) return set_values(a.resultRow, RP_BUFFER_PRIMARY, false);
      if (a.resultRow < 0) {
        a.resultRow = a.row + 1;
        if (r->dataTable && r->dataTable->BufferRowCount(RP_BUFFER_FILTER) >= a.resultRow) {
          for (const RPContextValue& v : a.values) SetValueFromText(r, v.column, a.resultRow, v, RP_BUFFER_FILTER);
        }
      }
      return 0;
    }
    case RP_CONTEXT_DELETE: {
      // Deletes by key alone, without falling back to the position. A row that is already gone
      // counts as done.
      a.resultRow = FindRowByKeys(r, a);
      if (a.resultRow == -5) return -5;
      if (a.resultRow >= 1) {
        const std::int32_t result = report->DeleteRow(a.resultRow, 0);
        if (result < 0) return static_cast<std::int16_t>(result);
      }
      return 0;
    }
    case RP_CONTEXT_RESET_STATUS: {
      // Goes by position, as this action carries no keys.
      const std::int32_t result = report->SetItemStatus(a.row + 1, 0, RP_BUFFER_PRIMARY, 0);
      return static_cast<std::int16_t>(result < 0 ? result : 0);
    }
    case RP_CONTEXT_SELECT: {
      a.resultRow = FindRowByKeys(r, a);
      // When the keys find nothing the position is the fallback, and a known row id takes
      // precedence over it. FindRowById counts from 0, hence the + 1.
      if (a.resultRow < 1) {
        a.resultRow = a.row + 1;
        if (a.rowId > 0 && r->dataTable && r->dataTable->primaryBuffer) {
          const std::int32_t index = r->dataTable->primaryBuffer->FindRowById(a.rowId);
          if (index >= 0) a.resultRow = index + 1;
        }
      }
      report->SelectRow(a.resultRow, a.selectFlag, 0);
      return 0;
    }
    case RP_CONTEXT_QUERY:
    case RP_CONTEXT_QUERY_SORT: {
      // Criteria are typed into the criteria rows of query mode, which the
      // post turns on (and the sort row, for sort criteria); each value is
      // read by the criteria grammar as a user's typed cell, so that it
      // reaches the retrieval as a value, never as SQL text.
      if (!(r->stateFlags & RP_STATE_QUERYMODE)) rpWebModify(report, u"Rowpane.QueryMode= 'yes' ");
      // Sort criteria go to row 0; for other criteria the row is worked out below.
      std::int32_t row = 0;
      if (a.kind == RP_CONTEXT_QUERY_SORT) {
        if (!(r->optionFlags & RP_OPTION_QUERYSORT)) rpWebModify(report, u"Rowpane.QuerySort= yes ");
      } else {
        a.resultRow = ResolveTargetRow(r, a, prior, false);
        if (a.resultRow <= 0) a.resultRow = a.row + 1;
        // Criteria rows count from 0. An action with row 2, no keys and no prior match resolves to
        // 3 and so writes criteria row 2.
        row = a.resultRow - 1;
      }
      // rpWebModify drops the error text, so the flag is read again to learn whether query mode
      // really came on.
      if (!(r->stateFlags & RP_STATE_QUERYMODE)) return -5;
      for (const RPContextValue& v : a.values) report->SetQueryCriteria(v.null ? u"" : v.text.c_str(), v.column, row);
      return 0;
    }
    case RP_CONTEXT_LOCATE: {
      // Tests that the row exists and changes nothing; resultRow is left alone. A bad key and a
      // missing row both give -1 here.
      const std::int32_t found = FindRowByKeys(r, a);
      return found >= 1 ? 0 : -1;
    }
    default: return -5;
  }
}
