/*
 * Turns tokens into values for the definition compile and for Modify requests, and manages the
 * lifetime of the attribute values this yields. A parser takes a token, copies or compiles its
 * text and releases the token. During a compile, text that fails to compile becomes a waiting node
 * in the deferred list, while equal constants are merged through a hash table. Both structures
 * point at nodes, so rpFreeExpr takes a node out of them before freeing it. Result codes differ:
 * rpParseLong and rpParseUnsignedLong answer 0 on success, the long parsers for Modify answer 1.
 */
#include <cstring>
#include <string>

#include "base/strings/kvstgstr.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rpsyntax.h"
#include "platform/clock/clock.h"

namespace {

using Traits = std::char_traits<char16_t>;

std::size_t length(const char16_t* s) { return s ? Traits::length(s) : 0; }

// Null equals only null. The extra character brings the terminator of a into the comparison, so
// "=" and "==" differ at index 1.
bool same(const char16_t* a, const char16_t* b) {
  if (!a || !b) return a == b;
  return Traits::compare(a, b, Traits::length(a) + 1) == 0;
}

// Folds ASCII capitals only, by their distance of 32; other characters keep their code and sort by
// it.
char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// The case-free order of keyword tables: ASCII letters folded to lower case.
int compare_folded(const char16_t* a, const char16_t* b) {
  // A word that is the beginning of a longer one sorts first, because its terminator is smaller
  // than any character.
  for (;; ++a, ++b) {
    const char16_t x = fold(*a), y = fold(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

// Texts that belong to the definition go to the instance's pool. Until there is an instance, the
// context's own pool serves.
kvstg_context* instance_storage(const RPParseHead* c) { return c->instance ? c->instance->storage : c->storage; }

// A null text yields an empty copy, not a null pointer.
char16_t* copy_text(const RPParseHead* c, const char16_t* text) {
  return kvstg_strdup(instance_storage(c), text ? text : u"", nullptr);
}

char16_t* lower_copy(const RPParseHead* c, const char16_t* text) {
  char16_t* copy = copy_text(c, text);
  if (copy) {
    for (char16_t* p = copy; *p; ++p) *p = kvstg_ansitolower(*p);
  }
  return copy;
}

// Must reach the same pool that copy_text chose, so the context's instance must not change between
// copying and freeing.
void free_text(const RPParseHead* c, char16_t* text) {
  if (text) kvstg_fee(instance_storage(c), text);
}

// Decimal digits as a signed 32-bit value, saturated at either end.
std::int32_t to_int32(const char16_t* digits, bool negative) {
  // Clamping after each digit keeps v at or below 0x80000000, so the next step cannot overflow 64
  // bits however many digits follow. "2147483648" gives INT32_MAX, and with a minus INT32_MIN,
  // which is returned directly because its magnitude does not fit a signed 32-bit value.
  std::uint64_t v = 0;
  for (const char16_t* p = digits; *p >= u'0' && *p <= u'9'; ++p) {
    v = v * 10 + static_cast<std::uint64_t>(*p - u'0');
    if (v > 0x80000000u) v = 0x80000000u;
  }
  if (negative) return v >= 0x80000000u ? INT32_MIN : -static_cast<std::int32_t>(v);
  return v >= 0x80000000u ? INT32_MAX : static_cast<std::int32_t>(v);
}

// The sign operator that may precede a number: "-" makes it negative, any
// other operator is dropped.
bool take_sign(RPParseHead* c) {
  sh_token* op = shtoken(c->tokenizer, SHTOKEN_OPERATOR);
  if (!op) return false;
  const bool negative = same(op->text, u"-");
  rpReleaseToken(c, op);
  return negative;
}

bool is_shareable_kind(std::int16_t kind) {
  return kind == RP_KIND_NUMATTR || kind == RP_KIND_TEXT || kind == RP_KIND_FORMAT || kind == RP_KIND_POINTER;
}

// The mark is no count, so nobody can tell when the last user lets go. The free functions here
// therefore leave shared nodes alone.
bool is_shared(const RPAttrValue* node) { return is_shareable_kind(node->kind) && node->shared; }

// Attribute kinds carry "constant, tab, expression"; 175 and lists are
// whole expressions.
std::int16_t value_form(std::int16_t kind) { return kind != RP_KIND_ANYTYPE && kind != RP_KIND_EXPRLIST; }

// The table reads its key out of the node itself, so a node's text must stay alive and unchanged
// as long as the node is in the table.
void* node_key(void* element) { return static_cast<RPAttrValue*>(element)->text; }

// Takes a node out of the constant table before it is freed, so the table
// never answers a freed node.
void forget_constant(RPCompileContext* c, RPAttrValue* node) {
  if (!c || !c->constants || !node->text) return;
  // Several nodes may have the same text, for instance with different units, so the walk goes on
  // until the pointer itself matches. The removal acts on the entry the search stands on.
  for (void* e = shhash_search(c->constants, node->text); e; e = shhash_searchNext(c->constants, node->text)) {
    if (e == node) {
      shhash_remove(c->constants);
      return;
    }
  }
}

// A value that waits in the deferred list and is freed before the end of
// the compile (an attribute given twice, the first time with a text that
// did not compile yet) leaves the list: the end of the compile would read
// the freed node, and a text no longer used must not fail the compile.
void forget_deferred(RPCompileContext* c, const RPAttrValue* node) {
  // defer sets this flag on each node it makes, so other nodes skip the walk through the list.
  if (!c || !c->deferred || !(node->flags & RP_ATTR_DEFAULT)) return;
  void* e = shlist_get_first(c->deferred);
  while (e) {
    if (static_cast<RPDeferredExpr*>(e)->node != node) {
      e = shlist_get_next(c->deferred);
      continue;
    }
    shlist_remove(c->deferred);  // the next entry becomes the current one
    // Frees the list entry alone; the node is still the caller's to free.
    kvstg_fee(c->storage, e);
    e = shlist_get_curr(c->deferred);
  }
}

RPAttrValue* compile_reporting(RPCompileContext* c, const char16_t* text, std::int16_t kind, bool report) {
  char16_t error[RP_EXPR_ERROR_SIZE];
  RPAttrValue* node = rpExprCompile(c->exprEnv, text, kind, value_form(kind), error);
  // The text is passed on only when the caller wants failures reported; a value that may still
  // wait for its column fails quietly.
  if (!node && report && error[0]) rpSetErrorText(c, error);
  return node;
}

// The target must have room for RP_EXPR_ERROR_SIZE characters. Longer text is cut to leave space
// for the terminator, and null gives an empty text.
void copy_bounded(char16_t* to, const char16_t* from) {
  std::size_t n = length(from);
  if (n > RP_EXPR_ERROR_SIZE - 1) n = RP_EXPR_ERROR_SIZE - 1;
  Traits::copy(to, from, n);
  to[n] = 0;
}

}  // namespace

// ---------------------------------------------------------------- contexts

bool rpInitCompileContext(RPCompileContext* c, kvstg_context* storage, kvstg_pool* pool, sh_tokenizer* tokenizer,
                          RPInstance* instance, RPExprCompileContext* exprEnv) {
  // Zeroing first lets rpEndCompileContext run on a context that is only partly set up, as the
  // failure path below does.
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  c->storage = storage;
  c->pool = pool;
  c->tokenizer = tokenizer;
  c->instance = instance;
  c->exprEnv = exprEnv;
  c->constants = shhash_new(rpHashTableSize(500), node_key, 0, 0, storage, pool);
  c->pending = shlist_new(storage, pool);
  c->deferred = shlist_new(storage, pool);
  c->kindAdjust = shlist_new(storage, pool);
  c->made = 1;
  c->columnsPending = 1;
  // All four structures must exist; if one is missing, the others are taken down again and the
  // context is unusable.
  if (c->constants && c->pending && c->deferred && c->kindAdjust) return true;
  rpEndCompileContext(c);
  return false;
}

void rpEndCompileContext(RPCompileContext* c) {
  if (!c) return;
  shhash_delete(c->constants);
  if (c->deferred) {
    // The entries were allocated by defer and belong to the list, so they are freed here. The
    // nodes they name belong to the attributes and stay.
    while (void* e = shlist_get_first(c->deferred)) {
      shlist_remove(c->deferred);
      kvstg_fee(c->storage, e);
    }
  }
  shlist_delete(c->pending);
  shlist_delete(c->deferred);
  shlist_delete(c->kindAdjust);
  shlist_delete(c->fontRecords);
  c->fontRecords = nullptr;
  if (c->awaitingTable) {
    while (void* e = shlist_get_first(c->awaitingTable)) {
      shlist_remove(c->awaitingTable);
      kvstg_fee(c->storage, e);
    }
    shlist_delete(c->awaitingTable);
    c->awaitingTable = nullptr;
  }
  // Values may still be freed after the compile has ended; with these pointers null,
  // forget_constant and forget_deferred return at once.
  c->constants = nullptr;
  c->pending = c->deferred = c->kindAdjust = nullptr;
}

void rpSetErrorText(RPCompileContext* c, const char16_t* text) {
  // The first error wins: later ones are often consequences of it.
  if (!c || c->errorText[0] || !text) return;
  copy_bounded(c->errorText, text);
}

void rpSetRequestError(RPRequestContext* c, const char16_t* text) {
  if (!c || c->errorText || !text || !*text) return;
  char16_t bounded[RP_EXPR_ERROR_SIZE];
  copy_bounded(bounded, text);
  // The text is stored with the receiving instance if there is one, then with the request's
  // instance, and only without both in the context's pool.
  RPInstance* owner = c->receiving ? c->receiving : c->instance;
  c->errorText = kvstg_strdup(owner ? owner->storage : c->storage, bounded, nullptr);
}

void rpReleaseToken(RPParseHead* c, sh_token* token) {
  // Tokens are counted, and the last release frees them into the context's pool, not the
  // instance's. A null token is accepted, so parsers can release without checking.
  if (token && --token->refs == 0) kvstg_fee(c ? c->storage : nullptr, token);
}

// ---------------------------------------------------------------- keywords

const RPKeyword rpYesNoKeywords[4] = {{u"FALSE", 0, 1}, {u"NO", 0, 1}, {u"TRUE", 1, 1}, {u"YES", 1, 1}};

// Binary search, so the table must be in the order of compare_folded. In the yes/no table "yes" is
// compared with NO, then TRUE, then YES, and answers 1. An id equal to RP_KEYWORD_NONE could not
// be told from a miss.
std::uint16_t rpKeywordSearch(const char16_t* word, const RPKeyword* table, std::int32_t count) {
  if (!word || !table || count <= 0) return RP_KEYWORD_NONE;
  std::int32_t low = 0, high = count - 1;
  while (low <= high) {
    const std::int32_t middle = (low + high) / 2;
    const int order = compare_folded(word, table[middle].keyword);
    if (order == 0) return table[middle].id;
    if (order < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return RP_KEYWORD_NONE;
}

std::int32_t rpKeywordSearchSigned(const char16_t* word, const RPKeyword* table, std::int32_t count) {
  const std::uint16_t id = rpKeywordSearch(word, table, count);
  return id == RP_KEYWORD_NONE ? -1 : id;
}

// Equal neighbours fail as well, since the search could then answer either of them. A table of one
// entry or none passes.
bool rpKeywordTableIsSorted(const RPKeyword* table, std::int32_t count) {
  for (std::int32_t i = 1; i < count; ++i) {
    if (compare_folded(table[i - 1].keyword, table[i].keyword) >= 0) return false;
  }
  return true;
}

// A linear walk, so the entries need no order and the first of several equal ids wins.
const void* rpFindById(std::uint16_t id, const RPIdEntry* entries, std::int32_t count) {
  for (std::int32_t i = 0; entries && i < count; ++i) {
    if (entries[i].id == id) return entries[i].pointer;
  }
  return nullptr;
}

// ---------------------------------------------------------------- values

std::int16_t rpParseLong(RPParseHead* c, std::int32_t* value) {
  // Accepts 5, -5 and (-5). Answers 0 when a number was read and 1 otherwise, in which case *value
  // is untouched but a parenthesis or sign before it is already consumed.
  const bool parenthesis = shtokenCheck(c->tokenizer, SHTOKEN_LPAREN) != 0;
  const bool negative = take_sign(c);
  sh_token* number = shtoken(c->tokenizer, SHTOKEN_INTEGER);
  if (!number) return 1;
  *value = to_int32(number->text, negative);
  rpReleaseToken(c, number);
  if (parenthesis) shtokenCheck(c->tokenizer, SHTOKEN_RPAREN);
  return 0;
}

std::int16_t rpParseUnsignedLong(RPParseHead* c, std::uint32_t* value) {
  sh_token* number = shtoken(c->tokenizer, SHTOKEN_INTEGER);
  if (!number) return 1;
  *value = kvstg_atou_imp(number->text);
  rpReleaseToken(c, number);
  return 0;
}

char16_t* rpParseString(RPParseHead* c) {
  sh_token* s = shtoken(c->tokenizer, SHTOKEN_STRING);
  if (!s) return nullptr;
  // The copy outlives the token and is the caller's to free. Null means that the next token was no
  // string, while an empty string gives an empty copy.
  char16_t* copy = copy_text(c, s->text);
  rpReleaseToken(c, s);
  return copy;
}

char16_t* rpParseStringCopy(RPParseHead* c) { return rpParseString(c); }

char16_t* rpParseName(RPParseHead* c, std::int16_t* error) {
  sh_token* name = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
  if (!name) {
    *error = 1;
    return nullptr;
  }
  // Names are stored in lower case, so later lookups can compare them exactly. Unlike rpParseBool,
  // this function also writes 0 to *error on success.
  char16_t* copy = lower_copy(c, name->text);
  rpReleaseToken(c, name);
  *error = copy ? 0 : 1;
  return copy;
}

std::int16_t rpParseBool(RPParseHead* c, std::int16_t* error) {
  sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
  const std::uint16_t id = word ? rpKeywordSearch(word->text, rpYesNoKeywords, 4) : RP_KEYWORD_NONE;
  rpReleaseToken(c, word);
  // The 0 returned on failure is also the value of FALSE and NO, so callers must look at *error,
  // and must have cleared it beforehand because success does not write it.
  if (id == RP_KEYWORD_NONE) {
    *error = 1;
    return 0;
  }
  return static_cast<std::int16_t>(id);
}

std::int16_t rpAcceptOperator(RPParseHead* c, const char16_t* text) {
  sh_token* op = shtoken(c->tokenizer, SHTOKEN_OPERATOR);
  if (!op) return 0;
  if (same(op->text, text)) {
    rpReleaseToken(c, op);
    return 1;
  }
  // An operator other than the wanted one goes back to the tokenizer, so callers can try several
  // operators in turn.
  shtokenReject(c->tokenizer, op, SHTOKEN_OPERATOR);
  return 0;
}

std::int16_t rpAcceptEquals(RPParseHead* c) { return rpAcceptOperator(c, u"="); }
std::int16_t rpAcceptBar(RPParseHead* c) { return rpAcceptOperator(c, u"|"); }
std::int16_t rpAcceptComma(RPParseHead* c) { return rpAcceptOperator(c, u","); }
std::int16_t rpAcceptSemicolon(RPParseHead* c) { return rpAcceptOperator(c, u";"); }

// ---------------------------------------------------------------- expressions

RPAttrValue* rpParseExpression(RPCompileContext* c, std::int16_t* error, std::int16_t kind) {
  sh_token* s = shtoken(c->tokenizer, SHTOKEN_STRING);
  if (!s) {
    *error = 1;
    return nullptr;
  }
  // Before the table statement a value may name a column not read yet: it
  // waits, and the end of the compile reports it if it still fails.
  const bool reportingKind = kind != RP_KIND_ANYTYPE && kind != RP_KIND_NUMBER;
  // A missing column is a reason to wait only while the instance has no data table yet. With the
  // table present, or with no instance at all, the message is recorded at once.
  const bool report = reportingKind && (!c->instance || c->instance->dataTable);
  RPAttrValue* node = compile_reporting(c, s->text, kind, report);
  // A failed compile is not an error here: the text lives on in a waiting node, and *error is set
  // only if even that cannot be made.
  if (!node) {
    node = rpDeferExpr(c, kind, s->text);
    if (!node) *error = 1;
  } else if (reportingKind && node->expr && c->instance) {
    // Notes on the instance that at least one attribute holds an expression instead of a constant.
    c->instance->stateFlags |= RP_STATE_ATTR_EXPRESSIONS;
  }
  rpReleaseToken(c, s);
  return node;
}

namespace {

RPAttrValue* defer(RPCompileContext* c, std::int16_t kind, const char16_t* text, std::int16_t whole) {
  RPAttrValue* node = rpExprNewNode(c->exprEnv, kind, text);
  if (!node) return nullptr;
  // Marks the node as waiting. rpShareConstExpr never merges such a node, and forget_deferred
  // looks for an entry only when the flag is set.
  node->flags |= RP_ATTR_DEFAULT;
  if (c->deferred) {
    auto* entry = static_cast<RPDeferredExpr*>(kvstg_alc(c->storage, sizeof(RPDeferredExpr), c->pool));
    if (entry) {
      entry->node = node;
      entry->kind = kind;
      entry->wholeExpression = whole;
      if (!shlist_insert(c->deferred, entry)) kvstg_fee(c->storage, entry);
    }
  }
  return node;
}

}  // namespace

RPAttrValue* rpDeferExpr(RPCompileContext* c, std::int16_t kind, const char16_t* text) {
  return defer(c, kind, text, 0);
}

// Differs from rpDeferExpr only in the mark on the entry, which keeps the whole-expression form
// for the later attempt.
RPAttrValue* rpDeferWholeExpr(RPCompileContext* c, std::int16_t kind, const char16_t* text) {
  return defer(c, kind, text, 1);
}

// Callers must go on with the returned node, because the one passed in may have been freed in
// favour of an older equal one. Waiting nodes come back unchanged, since they are not compiled
// yet.
RPAttrValue* rpShareConstExpr(RPCompileContext* c, RPAttrValue* node) {
  if (!node || !c || !c->constants || (node->flags & RP_ATTR_DEFAULT)) return node;
  if (is_shareable_kind(node->kind) && node->text) {
    for (void* e = shhash_search(c->constants, node->text); e; e = shhash_searchNext(c->constants, node->text)) {
      auto* entry = static_cast<RPAttrValue*>(e);
      if (entry == node || entry->kind != node->kind) continue;
      bool match;
      // Equal text is not enough. A number with the same digits in another unit, a format for
      // another data type, or a constant against an expression must stay separate.
      switch (node->kind) {
        case RP_KIND_NUMATTR:
          match = entry->unitKind == node->unitKind;
          break;
        case RP_KIND_FORMAT:
          match = entry->dataType == node->dataType;
          break;
        default:  // text and pointer values
          match = (entry->expr != nullptr) == (node->expr != nullptr);
          break;
      }
      if (!match) continue;
      // The older node stays and is marked; from then on rpFreeExpr and rpReleaseExpr no longer
      // free it, as several attributes point at it.
      rpExprFree(c->instance, node);
      entry->shared = 1;
      return entry;
    }
  }
  // Without a match the node itself becomes the candidate for later ones. It is not shared yet, so
  // its owner can still free it.
  if (node->text) shhash_insert(c->constants, node);
  return node;
}

RPAttrValue* rpRecompileExpr(RPInstance* record, RPAttrValue** slot, std::int16_t keepKind, char16_t* errorText) {
  if (!record || !slot || !*slot) return nullptr;
  RPAttrValue* old = *slot;
  // With keepKind zero the text is compiled as a whole expression of any type, whatever it was
  // before.
  std::int16_t kind = keepKind ? old->kind : RP_KIND_ANYTYPE;
  if (kind == RP_KIND_ANY) kind = RP_KIND_ANYTYPE;
  char16_t error[RP_EXPR_ERROR_SIZE];
  RPAttrValue* node = rpExprCompile(record->exprContext, old->text, kind, value_form(kind), error);
  if (!node && keepKind && errorText && !errorText[0]) copy_bounded(errorText, error);
  // The unit is not part of the text, so compiling again would lose it; it is carried over from
  // the old node.
  if (node && old->kind == RP_KIND_NUMATTR && node->kind == RP_KIND_NUMATTR) node->unitKind = old->unitKind;
  // Only now may the old node go, since its text and unit were read above. A shared one stays for
  // its other users. The slot takes the result either way, so it holds null after a failed
  // compile.
  if (!is_shared(old)) rpExprFree(record, old);
  *slot = node;
  return node;
}

void rpFreeExpr(RPCompileContext* c, RPAttrValue* node) {
  if (!node || is_shared(node)) return;
  // Both steps come before the free because they still read the node: the table is searched by its
  // text, the list by its flag and address.
  forget_constant(c, node);
  forget_deferred(c, node);
  rpExprFree(c ? c->instance : nullptr, node);
}

void rpReleaseExpr(RPRequestContext* c, RPAttrValue* node) {
  if (!node || is_shared(node)) return;
  if (c) {
    rpFreeExpr(&c->compile, node);
  } else {
    // Without a request there is no table or list to clear, so the node is freed directly.
    rpExprFree(nullptr, node);
  }
}

// ---------------------------------------------------------------- link arguments

namespace {

void free_pairs(RPCompileContext* c, RPHtmlLinkBlock* block) {
  for (std::uint16_t i = 0; i < block->count; ++i) {
    free_text(c, block->pairs[i].name);
    rpFreeExpr(c, block->pairs[i].expression);
  }
  // The block itself survives with no pairs and can be filled again.
  block->count = 0;
}

RPHtmlLinkBlock* parse_link_args(RPCompileContext* c, std::int16_t* error, const char16_t* text,
                                 RPHtmlLinkBlock* block, bool reparse) {
  kvstg_context* storage = instance_storage(c);
  if (!block) {
    block = static_cast<RPHtmlLinkBlock*>(kvstg_alc(storage, rpHtmlLinkBlockSize(1), nullptr));
    if (!block) {
      *error = 1;
      return nullptr;
    }
    std::memset(static_cast<void*>(block), 0, rpHtmlLinkBlockSize(1));
  }
  // Starts the list over without freeing anything, so an existing block must have had its pairs
  // released before, as rpReparseLinkArgs does. Empty text is no error and leaves a block without
  // pairs.
  block->count = 0;
  if (!text || !*text || *error) return block;

  // The text is read by a tokenizer of its own over a copy of the context.
  RPCompileContext local = *c;
  // The copy shares the constant table and deferred list through its pointers, so nodes added
  // there are seen by the outer context. Its error buffer is separate, which is why the message is
  // handed back at the end.
  local.tokenizer = shtokenInit(c->storage, c->pool, text);
  if (!local.tokenizer) {
    *error = 1;
    return block;
  }
  // Reads name="value" pairs divided by bars: a="1"|b="2" passes twice and leaves a count of 2.
  for (;;) {
    sh_token* nameToken = shtoken(local.tokenizer, SHTOKEN_IDENTIFIER);
    if (!nameToken) {
      *error = 1;
      break;
    }
    char16_t* name = copy_text(&local, nameToken->text);
    rpReleaseToken(&local, nameToken);
    RPAttrValue* value = nullptr;
    if (!name || !rpAcceptEquals(&local)) {
      *error = 1;
    } else if (reparse) {
      // On a reparse the value must compile now; unlike the branch below, nothing is deferred.
      sh_token* s = shtoken(local.tokenizer, SHTOKEN_STRING);
      value = s ? rpExprCompile(local.exprEnv, s->text, RP_KIND_ANYTYPE, 0, nullptr) : nullptr;
      rpReleaseToken(&local, s);
      if (!value) *error = 1;
    } else {
      value = rpParseExpression(&local, error, RP_KIND_ANYTYPE);
    }
    if (*error) {
      // Only the unfinished pair is dropped. Earlier pairs stay in the block, covered by its
      // count, for the caller to free with it.
      free_text(c, name);
      rpFreeExpr(&local, value);
      break;
    }
    value = rpShareConstExpr(&local, value);
    // Grows by one pair each time and may move the block, so callers must keep the returned
    // pointer. The old block is replaced only on success, and a failure still returns it with its
    // earlier pairs.
    auto* grown = static_cast<RPHtmlLinkBlock*>(kvstg_realc(storage, block, rpHtmlLinkBlockSize(block->count + 1u), nullptr));
    if (!grown) {
      free_text(c, name);
      rpFreeExpr(&local, value);
      *error = 1;
      break;
    }
    block = grown;
    block->pairs[block->count] = RPHtmlLinkPair{name, value};
    ++block->count;
    if (rpAcceptBar(&local)) continue;
    // After the last pair the text must end; anything but a bar or the end is an error.
    if (!shtokenCheck(local.tokenizer, SHTOKEN_END)) *error = 1;
    break;
  }
  shtokenEnd(local.tokenizer);
  rpSetErrorText(c, local.errorText);
  return block;
}

}  // namespace

RPHtmlLinkBlock* rpParseLinkArgs(RPCompileContext* c, std::int16_t* error, const char16_t* text,
                                 RPHtmlLinkBlock* block) {
  return parse_link_args(c, error, text, block, false);
}

RPHtmlLinkBlock* rpReparseLinkArgs(RPCompileContext* c, std::int16_t* error, const char16_t* text,
                                   RPHtmlLinkBlock* block) {
  // The parser resets the count, so the old names and expressions have to be freed first or
  // nothing would reach them any more.
  if (block) free_pairs(c, block);
  return parse_link_args(c, error, text, block, true);
}

void rpFreeHtmlLinkBlock(RPCompileContext* c, RPHtmlLinkBlock** slot) {
  if (!slot || !*slot) return;
  RPHtmlLinkBlock* block = *slot;
  rpFreeExpr(c, block->link);
  rpFreeExpr(c, block->linkTarget);
  free_text(c, block->arguments);
  // The pairs live inside the block and are released before its memory goes.
  free_pairs(c, block);
  kvstg_fee(instance_storage(c), block);
  *slot = nullptr;
}

// ---------------------------------------------------------------- generated names

char16_t* rpNameUnnamedObject(RPCompileContext* c, RPObjectDef* definition) {
  // Zero means not seeded yet. The clock gives the start value once per context, and the counter
  // is passed by address so that one sequence serves all names made through it.
  if (!c->nameCounter) c->nameCounter = kvp::clock::tick_count();
  return rpGenObjectName(c->instance, definition, &c->nameCounter);
}

char16_t* rpNameUnnamedObject(RPRequestContext* c, RPObjectDef* definition) {
  if (!c->nameCounter) c->nameCounter = kvp::clock::tick_count();
  return rpGenObjectName(c->instance, definition, &c->nameCounter);
}

// ---------------------------------------------------------------- Modify values

std::int16_t rpParseQuotedLong(RPRequestContext* c, std::int32_t* value) {
  sh_token* s = shtoken(c->tokenizer, SHTOKEN_STRING);
  if (!s) return 0;
  const char16_t* p = s->text;
  bool negative = false;
  // The comparison uses the sign itself, and the pointer then steps past it to the digits.
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  const char16_t* digits = p;
  while (*p >= u'0' && *p <= u'9') ++p;
  // The whole text must be used up: "-12" gives -12, while "12a" is refused and leaves *value
  // alone. The string token is consumed in both cases.
  const bool ok = *p == 0;
  if (ok) *value = to_int32(digits, negative);
  rpReleaseToken(c, s);
  return ok ? 1 : 0;
}

std::int16_t rpParseSignedLong(RPRequestContext* c, std::int32_t* value) {
  const bool negative = take_sign(c);
  if (sh_token* number = shtoken(c->tokenizer, SHTOKEN_INTEGER)) {
    *value = to_int32(number->text, negative);
    rpReleaseToken(c, number);
    return 1;
  }
  // A local takes the quoted number, so *value keeps its content if this fails too.
  std::int32_t quoted = 0;
  if (!rpParseQuotedLong(c, &quoted)) return 0;
  *value = negative ? (quoted == INT32_MIN ? INT32_MAX : -quoted) : quoted;
  return 1;
}

std::int16_t rpParseKeyword(RPRequestContext* c, std::int16_t* error) {
  sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
  // Modify accepts the word in quotes as well, which rpParseBool does not.
  if (!word) word = shtoken(c->tokenizer, SHTOKEN_STRING);
  const std::uint16_t id = word ? rpKeywordSearch(word->text, rpYesNoKeywords, 4) : RP_KEYWORD_NONE;
  rpReleaseToken(c, word);
  if (id == RP_KEYWORD_NONE) {
    *error = 1;
    return 0;
  }
  return static_cast<std::int16_t>(id);
}

std::int16_t rpAcceptEqualsSign(RPRequestContext* c) { return rpAcceptOperator(c, u"="); }
std::int16_t rpAcceptBarSign(RPRequestContext* c) { return rpAcceptOperator(c, u"|"); }

RPAttrValue* rpParseModifyValue(RPRequestContext* c, std::int16_t* error, std::int16_t kind) {
  // Tokens are first gathered into one text, which is then compiled in a single place. The
  // attempts run from number to string to bare word, and the first that fits ends the search.
  sh_tokenizer* tok = c->tokenizer;
  std::u16string text;
  bool found = false;

  if (kind == RP_KIND_NUMATTR || kind == RP_KIND_NUMBER) {
    // A decimal token ("1.5d") is compiled without its suffix: the value of
    // a number attribute is a double.
    auto take_number = [&]() -> sh_token* {
      sh_token* n = shtoken(tok, SHTOKEN_INTEGER);
      // Fractions are taken only for RP_KIND_NUMBER; a number attribute accepts whole digits here
      // and anything else through a string.
      if (!n && kind == RP_KIND_NUMBER) n = shtoken(tok, SHTOKEN_REAL);
      if (!n && kind == RP_KIND_NUMBER) {
        n = shtoken(tok, SHTOKEN_DECIMAL);
        if (n) {
          const std::size_t size = length(n->text);
          if (size > 1) n->text[size - 1] = 0;
        }
      }
      return n;
    };
    if (sh_token* op = shtoken(tok, SHTOKEN_OPERATOR)) {
      // Sign and digits arrive as two tokens and are joined, so - and 5 compile as "-5". A minus
      // with no number after it is an error, while another operator goes back to the tokenizer.
      if (same(op->text, u"-")) {
        rpReleaseToken(c, op);
        sh_token* n = take_number();
        if (!n) {
          *error = 1;
          return nullptr;
        }
        text = u"-";
        text += n->text;
        rpReleaseToken(c, n);
        found = true;
      } else {
        shtokenReject(tok, op, SHTOKEN_OPERATOR);
      }
    }
    if (!found) {
      if (sh_token* n = take_number()) {
        text = n->text;
        rpReleaseToken(c, n);
        found = true;
      }
    }
  }
  if (!found) {
    // A string serves every kind, number kinds included, because it may hold an expression.
    if (sh_token* s = shtoken(tok, SHTOKEN_STRING)) {
      text = s->text;
      rpReleaseToken(c, s);
      found = true;
    }
  }
  if (!found) {
    if (sh_token* word = shtoken(tok, SHTOKEN_IDENTIFIER)) {
      const std::uint16_t id = rpKeywordSearch(word->text, rpYesNoKeywords, 4);
      const bool yesNoWord = compare_folded(word->text, u"yes") == 0 || compare_folded(word->text, u"no") == 0;
      // What a bare word means depends on the kind: text keeps yes or no as written, a yes/no
      // value takes any of the four keywords, and numbers turn TRUE into "1" and NO into "0".
      if (kind == RP_KIND_TEXT && yesNoWord) {
        text = word->text;
        found = true;
      } else if (kind == RP_KIND_YESNO && id != RP_KEYWORD_NONE) {
        text = word->text;
        found = true;
      } else if ((kind == RP_KIND_NUMBER || kind == RP_KIND_NUMATTR) && id != RP_KEYWORD_NONE) {
        text = id ? u"1" : u"0";
        found = true;
      }
      rpReleaseToken(c, word);
    }
  }
  if (!found) {
    *error = 1;
    return nullptr;
  }

  // The request's own expression context goes before the instance's.
  RPExprCompileContext* env = c->exprContext ? c->exprContext : (c->instance ? c->instance->exprContext : nullptr);
  char16_t errorRecord[RP_EXPR_ERROR_SIZE];
  RPAttrValue* node = rpExprCompile(env, text.c_str(), kind, value_form(kind), errorRecord);
  // Nothing is deferred for a request, so text that does not compile fails at once. For
  // RP_KIND_ANYTYPE only *error tells of it, without a message.
  if (!node) {
    if (kind != RP_KIND_ANYTYPE) rpSetRequestError(c, errorRecord);
    *error = 1;
    return nullptr;
  }
  if (kind != RP_KIND_ANYTYPE && node->expr && c->instance) c->instance->stateFlags |= RP_STATE_ATTR_EXPRESSIONS;
  return node;
}
