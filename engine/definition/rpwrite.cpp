/*
 * Writes values of a report definition back as syntax text and Describe-style answers. The
 * rpSynPut functions that return nothing append to the request's one growing answer, held in
 * answer, answerCapacity and answerLength; a nonzero capacity marks an answer as begun, and the
 * value writers then start a new line. The other text builders return a string of their own,
 * either counted first and allocated once or grown through Builder, and the caller frees it.
 * Escaping rests on rpSyntaxNeedsTilde, so that quoted texts read back as they were.
 */
#include <charconv>
#include <cstring>
#include <string>

#include "base/strings/kvstgstr.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rpsynwrite.h"

namespace {

using Traits = std::char_traits<char16_t>;

std::size_t length(const char16_t* s) { return s ? Traits::length(s) : 0; }

// The receiving instance comes first, then the request's instance, and the request's own storage
// serves only when there is neither. The answer buffer has to grow in the same context for the
// whole request.
kvstg_context* receiving_storage(const RPRequestContext* c) {
  const RPInstance* owner = c->receiving ? c->receiving : c->instance;
  return owner ? owner->storage : c->storage;
}

// The order differs from receiving_storage: the instance the request is about wins over the
// receiving one.
kvstg_context* target_storage(const RPRequestContext* c) {
  return c->instance ? c->instance->storage : receiving_storage(c);
}

void append(RPRequestContext* c, const char16_t* text) {
  rpBufAppend(receiving_storage(c), nullptr, &c->answer, &c->answerCapacity, &c->answerLength, text);
}

void append_char(RPRequestContext* c, char16_t ch) {
  rpBufAppendChar(receiving_storage(c), nullptr, &c->answer, &c->answerCapacity, &c->answerLength, ch);
}

// Tests the capacity and not the length, so that an empty first value still counts as a line and
// the next value goes below it.
void line_feed(RPRequestContext* c) {
  if (c->answerCapacity) append_char(c, u'\n');
}

// Kinds outside this set are answered as "?" by rpSynPutConstant, whatever text they hold.
bool is_writable_kind(std::int16_t kind) {
  return (kind >= RP_KIND_YESNO && kind <= RP_KIND_POINTER) || kind == RP_KIND_EXPRLIST || kind == RP_KIND_DECIMAL;
}

// The escaped copy, counted first and allocated once. The count is kept in
// 64 bits so that a text with more than 65535 escaped characters gets room
// for every tilde.
char16_t* escape_into(kvstg_context* storage, kvstg_pool* pool, const char16_t* text) {
  // For a~b\c"d this finds 7 characters and 3 escapes, so 11 units with the terminator, or 22
  // bytes. A null text gives an allocated empty string, and null is returned only on failure.
  const std::size_t n = length(text);
  std::uint64_t escapes = 0;
  for (std::size_t i = 0; i < n; ++i) escapes += rpSyntaxNeedsTilde(text[i]);
  const std::uint64_t bytes = (n + escapes + 1) * sizeof(char16_t);
  // The allocator takes a 32-bit byte count. Without this test the cast would wrap and the copy
  // would run past a block that is too small.
  if (bytes > 0xFFFFFFFFu) return nullptr;
  auto* out = static_cast<char16_t*>(kvstg_alc(storage, static_cast<std::uint32_t>(bytes), pool));
  if (!out) return nullptr;
  char16_t* p = out;
  for (std::size_t i = 0; i < n; ++i) {
    // Has to be the same test as in the counting pass, or the copy and the allocation would
    // disagree.
    if (rpSyntaxNeedsTilde(text[i])) *p++ = u'~';
    *p++ = text[i];
  }
  *p = 0;
  return out;
}

// A text built up bit by bit in a storage context; a part that does not
// fit fails the whole text.
struct Builder {
  // The text is allocated in this context outside any pool, so whoever takes it from finish frees
  // it with kvstg_fee on the same context.
  kvstg_context* storage;
  char16_t* text = nullptr;
  std::uint32_t capacity = 0;
  std::uint32_t length = 0;
  // Once false it stays false: later adds do nothing, and callers need to look only at the result
  // of finish.
  bool ok = true;

  explicit Builder(kvstg_context* s) : storage(s) {}
  void add(const char16_t* chunk) {
    if (ok) ok = rpBufAppend(storage, nullptr, &text, &capacity, &length, chunk) != 0;
  }
  void add(char16_t ch) {
    if (ok) ok = rpBufAppendChar(storage, nullptr, &text, &capacity, &length, ch) != 0;
  }
  // The text with every "/" doubled.
  void add_doubling_slashes(const char16_t* chunk) {
    // A null chunk adds nothing. Doubling keeps a slash inside a value apart from the single slash
    // that ends an entry.
    for (const char16_t* p = chunk; p && *p; ++p) {
      add(*p);
      if (*p == u'/') add(u'/');
    }
  }
  // Cuts at most the whole text and sets the terminator anew; the capacity stays as it was.
  void drop_last(std::uint32_t n) {
    length = length > n ? length - n : 0;
    if (text) text[length] = 0;
  }
  // Hands the text over to the caller. With nothing added it still gives an allocated empty
  // string, so null means failure alone, and a partly built text is freed here.
  char16_t* finish() {
    if (ok && !text) add(u"");
    if (ok) return text;
    if (text) kvstg_fee(storage, text);
    return nullptr;
  }
};

}  // namespace

void rpSynPutLong(RPRequestContext* c, std::int32_t value) {
  line_feed(c);
  // The longest value, -2147483648, has 11 characters. to_chars sets no terminator, so the digits
  // are widened up to its end pointer and closed by hand.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  char16_t text[16];
  std::size_t n = 0;
  for (const char* p = digits; p != end; ++p) text[n++] = static_cast<char16_t>(*p);
  text[n] = 0;
  append(c, text);
}

// A null text still takes its line, so the number of lines in the answer matches the number of
// puts.
void rpSynPutText(RPRequestContext* c, const char16_t* text) {
  line_feed(c);
  append(c, text ? text : u"");
}

void rpSynPutRawText(RPRequestContext* c, const char16_t* text) { rpSynPutText(c, text); }

void rpSynPutYesNo(RPRequestContext* c, std::int32_t flag) { rpSynPutText(c, flag ? u"yes" : u"no"); }

// The default stands in only for a missing node. A node that is there but has no text or an
// unwritable kind gives "?" even when a default was passed.
void rpSynPutConstant(RPRequestContext* c, const RPAttrValue* node, const char16_t* defaultText) {
  line_feed(c);
  if (!node) {
    append(c, defaultText && *defaultText ? defaultText : u"?");
    return;
  }
  if (!is_writable_kind(node->kind) || !node->text) {
    append(c, u"?");
    return;
  }
  const char16_t* text = node->text;
  // Quotes are needed when the text could be mistaken for something else: a bare "?" means no
  // value, and tabs and line feeds separate parts of an answer. A quote further inside does not
  // count, so say "hi" goes out as it is.
  bool quote = text[0] == u'"';
  for (const char16_t* p = text; *p && !quote; ++p) {
    quote = *p == u'?' || *p == u'!' || *p == u'\t' || *p == u'\n';
  }
  if (!quote) {
    append(c, text);
    return;
  }
  append_char(c, u'"');
  for (const char16_t* p = text; *p; ++p) {
    // Only quotes get a tilde here, not tildes or backslashes, which sets this form apart from
    // rpSynEscape: "a?" with its own quotes becomes "~"a?~"".
    if (*p == u'"') append_char(c, u'~');
    append_char(c, *p);
  }
  append_char(c, u'"');
}

// Appends the listed keywords in lower case, separated by tabs. With firstList set the list opens
// a new line; otherwise it continues the line of an earlier list.
void rpSynPutAttrList(RPRequestContext* c, const RPKeyword* table, std::int16_t count, std::int32_t firstList,
                      const char16_t* prefix) {
  if (firstList && c->answerCapacity) append_char(c, u'\n');
  std::u16string keyword;
  for (std::int32_t i = 0; table && i < count; ++i) {
    const char16_t* word = table[i].keyword ? table[i].keyword : u"";
    keyword.clear();
    if (prefix) {
      // The word is compared in lower case because tables may spell it in mixed case. This one
      // keyword gets its fixed path in place of the caller's prefix.
      std::u16string folded(word);
      for (char16_t& ch : folded) ch = kvstg_ansitolower(ch);
      keyword = folded == u"treenodeiconname" ? u"Tree.Leaf.TreeNodeIconName" : std::u16string(prefix) + word;
    } else {
      keyword = word;
    }
    for (char16_t& ch : keyword) ch = kvstg_ansitolower(ch);
    if (!table[i].listed) continue;
    // Goes by the index and not by the words written: when entry 0 is not listed, the first
    // keyword written still has a tab before it.
    if (!(i == 0 && firstList)) append_char(c, u'\t');
    append(c, keyword.c_str());
  }
}

// The copy comes from the request's own storage and pool, not from receiving_storage, so it is
// freed with c->storage.
char16_t* rpSynEscape(RPRequestContext* c, const char16_t* text) { return escape_into(c->storage, c->pool, text); }

// Escapes straight into the answer without a temporary copy and without a line feed. When no room
// can be had it returns false before anything is written.
bool rpSynPutEscaped(RPRequestContext* c, const char16_t* text) {
  const std::size_t n = length(text);
  std::uint64_t escapes = 0;
  for (std::size_t i = 0; i < n; ++i) escapes += rpSyntaxNeedsTilde(text[i]);
  if (!rpBufReserve(receiving_storage(c), nullptr, &c->answer, &c->answerCapacity, &c->answerLength, n + escapes))
    return false;
  // Taken only after the reserve, which may have moved the buffer.
  char16_t* p = c->answer + c->answerLength;
  if (!escapes) {
    if (n) Traits::copy(p, text, n);
    p += n;
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      if (rpSyntaxNeedsTilde(text[i])) *p++ = u'~';
      *p++ = text[i];
    }
  }
  *p = 0;
  c->answerLength = static_cast<std::uint32_t>(p - c->answer);
  return true;
}

// Puts a key made of digits alone in parentheses: 12 becomes (12), while a1, -3 and an empty text
// stay as they are.
std::u16string rpSynSortKeyText(const char16_t* text) {
  const std::u16string t(text ? text : u"");
  const bool number = !t.empty() && t.find_first_not_of(u"0123456789") == std::u16string::npos;
  return number ? u"(" + t + u")" : t;
}

// Writes name="text" with a trailing space, so that calls can follow each other directly. A
// missing node writes nothing at all, while a node without text gives an empty pair of quotes.
void rpSynPutQuoted(RPRequestContext* c, const RPAttrValue* node, const char16_t* name) {
  if (!node) return;
  char16_t* escaped = rpSynEscape(c, node->text);
  append(c, name);
  append(c, u"=\"");
  append(c, escaped);
  append(c, u"\" ");
  if (escaped) kvstg_fee(c->storage, escaped);
}

void rpSynPutPlace(RPRequestContext* c, const RPAttrValue* x, const RPAttrValue* y, const RPAttrValue* height,
                   const RPAttrValue* width) {
  rpSynPutQuoted(c, x, u"x");
  rpSynPutQuoted(c, y, u"y");
  rpSynPutQuoted(c, height, u"height");
  rpSynPutQuoted(c, width, u"width");
}

// Stops at 65535 instead of wrapping round to small numbers; a null text counts 0.
std::uint16_t rpSynCountChar(const char16_t* text, char16_t character) {
  std::uint32_t n = 0;
  for (const char16_t* p = text; p && *p; ++p) {
    if (*p == character && n < 0xFFFF) ++n;
  }
  return static_cast<std::uint16_t>(n);
}

char16_t* rpSynPutCodeTable(RPRequestContext* c, std::int16_t column) {
  const RPDataTable* table = c->instance ? c->instance->dataTable : nullptr;
  // Columns are numbered from 1 and index the array directly, so with a columnCount of 3 only 1
  // and 2 are accepted.
  if (!table || !table->columns || column < 1 || column >= table->columnCount) return nullptr;
  const RPCodeTable* codes = table->columns[column].codeTable;
  if (!codes || !codes->count || !codes->entries) return nullptr;
  Builder text(receiving_storage(c));
  for (std::uint16_t i = 0; i < codes->count; ++i) {
    const RPCodeTableEntry& entry = codes->entries[i];
    if (i) text.add(u'/');
    text.add_doubling_slashes(entry.display);
    text.add(u'\t');
    // An entry without a data value repeats its display value: a/b alone gives a//b, a tab, a//b
    // and the closing slash.
    text.add_doubling_slashes(entry.data ? entry.data : entry.display);
  }
  text.add(u'/');
  return text.finish();
}

// Returns a copy of the select text with each bind marker replaced by the next variable's text.
// With applyChanges the current where and order by clauses are worked in first, while the markers
// are still in place.
char16_t* RPTable::BuildSelectText(RPRequestContext* c, std::int32_t applyChanges) {
  if (!table || !table->retrieveText) return nullptr;
  kvstg_context* storage = c ? target_storage(c) : (instance ? instance->storage : nullptr);
  char16_t* select = nullptr;
  if (applyChanges) {
    select = rpSqlSetWhere(instance, table->retrieveText);
    // Works on the where result if there is one, else on the stored text. The earlier copy is
    // freed only after it has been read.
    if (char16_t* ordered = rpSqlSetOrderBy(instance, select ? select : table->retrieveText)) {
      if (select) kvstg_fee(storage, select);
      select = ordered;
    }
  }
  // A copy is made even when nothing changed, because the caller frees the result and the table
  // keeps its own text.
  if (!select) select = kvstg_strdup(storage, table->retrieveText, nullptr);
  if (!select) return nullptr;
  const RPBindVariableList* variables = table->bindVariables;
  if (!variables || !variables->count || !variables->entries) return select;

  const std::size_t n = length(select);
  std::uint64_t total = n;
  // The markers stay in the count although they are replaced, so the total is an upper bound: two
  // markers replaced by :x and :y leave two units spare.
  for (std::uint16_t i = 0; i < variables->count; ++i) total += length(variables->entries[i].text);
  if ((total + 1) * sizeof(char16_t) > 0xFFFFFFFFu) {
    kvstg_fee(storage, select);
    return nullptr;
  }
  auto* out = static_cast<char16_t*>(kvstg_alc(storage, static_cast<std::uint32_t>((total + 1) * sizeof(char16_t)), nullptr));
  if (!out) {
    kvstg_fee(storage, select);
    return nullptr;
  }
  char16_t* p = out;
  std::uint16_t next = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // A marker beyond the last variable stays as it is.
    if (select[i] == RP_BIND_MARKER && next < variables->count) {
      // Variables are used in list order, one for each marker. An entry without text removes its
      // marker and puts nothing there.
      const char16_t* argument = variables->entries[next++].text;
      const std::size_t m = length(argument);
      if (m) Traits::copy(p, argument, m);
      p += m;
    } else {
      *p++ = select[i];
    }
  }
  *p = 0;
  kvstg_fee(storage, select);
  return out;
}

// Builds the list of update arguments, each as its quoted parameter name followed by its source.
// Escaped copies live in a work pool, the result outside it.
char16_t* rpSynUpdateArgsText(RPRequestContext* c, const RPArgMappingList* arguments) {
  kvstg_context* storage = receiving_storage(c);
  kvstg_pool* work = kvstg_new_pool(storage);
  if (!work) return nullptr;
  kvstg_set_pool_name(storage, work, u"rpDescribe-updateArgs");
  Builder text(storage);
  auto add_escaped = [&](const char16_t* chunk) {
    char16_t* escaped = escape_into(storage, work, chunk);
    // Failing the text first turns the add of a null chunk into nothing, and finish then returns
    // null.
    if (!escaped) text.ok = false;
    text.add(escaped);
    if (escaped) kvstg_fee(storage, escaped);
  };
  text.add(u"( ");
  const std::uint16_t count = arguments && arguments->entries ? arguments->count : 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    const RPArgMapping& a = arguments->entries[i];
    text.add(u"( \"");
    add_escaped(a.parameter);
    text.add(u"\", ");
    switch (a.kind) {
      case RP_ARG_COLUMN:
        text.add(u"COLUMN=(\"");
        add_escaped(a.name);
        text.add(u"\", ");
        if (a.version == RP_ARG_ORIG) text.add(u"ORIG");
        if (a.version == RP_ARG_NEW) text.add(u"NEW");
        text.add(u", ");
        if (a.direction == RP_ARG_IN) text.add(u"IN");
        if (a.direction == RP_ARG_OUT) text.add(u"OUT");
        if (a.direction == RP_ARG_INOUT) text.add(u"INOUT");
        text.add(u")), ");
        break;
      case RP_ARG_COMPUTE:
        text.add(u"COMPUTE=(\"");
        add_escaped(a.name);
        text.add(u"\")), ");
        break;
      case RP_ARG_EXPRESSION:
        // The expression's source text, escaped like every other quoted text
        // of the syntax so that it reads back as written.
        text.add(u"EXPRESSION=(\"");
        add_escaped(a.expression && a.expression->text ? a.expression->text : u"?");
        text.add(u"\")), ");
        break;
      case RP_ARG_UNUSED:
        text.add(u"UNUSED), ");
        break;
      default:
        break;
    }
  }
  // Entries end in a comma and a space, and the last pair is cut before closing: ( ( "p",
  // COLUMN=("c", ORIG, IN)) ). With no entries nothing may be cut from the opening.
  if (count) text.drop_last(2);
  text.add(u" )");
  kvstg_free_pool(storage, work);
  return text.finish();
}

// An assembly name is required but is not part of the text; other missing parts are left empty and
// the separators stay.
char16_t* rpSynWebServiceText(RPRequestContext* c, const RPWebService* service) {
  if (!service || !service->assembly || !*service->assembly) return nullptr;
  Builder text(receiving_storage(c));
  text.add(service->nameSpace ? service->nameSpace : u"");
  text.add(u'.');
  text.add(service->className ? service->className : u"");
  // Writes a backslash and the letter t, not a tab character.
  text.add(u"\\t");
  text.add(service->method ? service->method : u"");
  return text.finish();
}
