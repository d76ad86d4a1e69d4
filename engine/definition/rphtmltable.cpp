/*
 * Reads the attribute = value pairs of an htmltable statement into the instance's record, and
 * writes that record back as statement text. A static object enters parse in the compiler's
 * statement table during static initialisation, so the compiler reaches it from there. Both
 * directions share the one record hanging from the instance: parsing makes it at first use and
 * fills its slots, writing reads it without changing it.
 */
#include "engine/definition/rphtmltable.h"

#include <cstring>

#include "engine/definition/exprengine.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpsyntax.h"
#include "engine/definition/rpsynwrite.h"

namespace {

enum : std::uint16_t { kBorder, kCellPadding, kCellSpacing, kGenerateCss, kNoWrap, kStyleSheet, kWidth };

// Sorted by keyword for the search.
constexpr RPKeyword kKeywords[] = {
    {u"BORDER", kBorder, 1},   {u"CELLPADDING", kCellPadding, 1}, {u"CELLSPACING", kCellSpacing, 1},
    {u"GENERATECSS", kGenerateCss, 1}, {u"NOWRAP", kNoWrap, 1}, {u"STYLESHEET", kStyleSheet, 1},
    {u"WIDTH", kWidth, 1},
};
constexpr std::int32_t kKeywordCount = static_cast<std::int32_t>(sizeof kKeywords / sizeof kKeywords[0]);

// The first call allocates the record from the instance's storage and zeroes it, so an attribute
// that was not written stays null; later calls give the same record. Null means the allocation
// failed, and parse then refuses the statement.
RPHtmlTableRecord* record_of(RPInstance* r) {
  if (!r->htmlTable) {
    void* block = kvstg_alc(r->storage, sizeof(RPHtmlTableRecord), r->pool);
    if (!block) return nullptr;
    std::memset(block, 0, sizeof(RPHtmlTableRecord));
    r->htmlTable = block;
  }
  return static_cast<RPHtmlTableRecord*>(r->htmlTable);
}

// The slot is set last, so a failed expression leaves it as it was.
bool read_value(RPCompileContext* c, RPAttrValue** slot, std::int16_t kind) {
  std::int16_t error = 0;
  RPAttrValue* node = rpParseExpression(c, &error, kind);
  if (error || !node) return false;
  *slot = rpShareConstExpr(c, node);
  return true;
}

// After "htmltable(": attribute = value pairs up to the closing
// parenthesis; 0 read, 1 refused.
std::int16_t parse(RPCompileContext* c, std::int32_t) {
  RPInstance* r = c->instance;
  RPHtmlTableRecord* h = record_of(r);
  if (!h) return 1;
  for (;;) {
    sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
    // Running out of identifiers ends the list as read, so a list without pairs is accepted and
    // leaves the slots untouched.
    if (!word) return 0;
    const std::uint16_t id = rpKeywordSearch(word->text, kKeywords, kKeywordCount);
    // The id is taken from the token's text first, as the token is given back here.
    rpReleaseToken(c, word);
    if (id == RP_KEYWORD_NONE || !rpAcceptEquals(c)) return 1;
    bool read = false;
    switch (id) {
      case kGenerateCss: read = read_value(c, &h->generateCss, RP_KIND_YESNO); break;
      case kNoWrap: read = read_value(c, &h->noWrap, RP_KIND_YESNO); break;
      case kBorder: read = read_value(c, &h->border, RP_KIND_NUMATTR); break;
      case kCellSpacing: read = read_value(c, &h->cellSpacing, RP_KIND_NUMATTR); break;
      case kCellPadding: read = read_value(c, &h->cellPadding, RP_KIND_NUMATTR); break;
      case kWidth: read = read_value(c, &h->width, RP_KIND_NUMATTR); break;
      case kStyleSheet: {
        char16_t* text = rpParseString(c);
        if (!text) return 1;
        // A repeated styleSheet replaces the earlier text, which is freed first.
        if (h->styleSheet) kvstg_fee(r->storage, h->styleSheet);
        h->styleSheet = text;
        read = true;
        break;
      }
      default: break;
    }
    if (!read) return 1;
  }
}

void put(RPRequestContext* w, const char16_t* text) {
  // The answer grows in the receiving instance's storage, else in the request's instance's, else
  // in the request's own.
  const RPInstance* owner = w->receiving ? w->receiving : w->instance;
  rpBufAppend(owner ? owner->storage : w->storage, nullptr, &w->answer, &w->answerCapacity, &w->answerLength, text);
}

}  // namespace

void rpWriteHtmlTableSyntax(RPRequestContext* w, const RPInstance* r) {
  const auto* h = r ? static_cast<const RPHtmlTableRecord*>(r->htmlTable) : nullptr;
  if (!h) return;
  put(w, u"htmltable(");
  rpSynPutQuoted(w, h->border, u"border");
  rpSynPutQuoted(w, h->cellPadding, u"cellPadding");
  rpSynPutQuoted(w, h->cellSpacing, u"cellSpacing");
  rpSynPutQuoted(w, h->generateCss, u"generateCSS");
  rpSynPutQuoted(w, h->noWrap, u"noWrap");
  rpSynPutQuoted(w, h->width, u"width");
  if (h->styleSheet) {
    // Escaping yields a separate text, freed after it is written.
    char16_t* escaped = rpSynEscape(w, h->styleSheet);
    put(w, u" styleSheet=\"");
    put(w, escaped ? escaped : u"");
    put(w, u"\" ");
    if (escaped) kvstg_fee(w->storage, escaped);
  }
  put(w, u")\r\n");
}

void rpInstallHtmlTableStatement() { rpSetStatementEntry(RP_STMT_HTMLTABLE, RPStatementEntry{parse, 0}); }

namespace {
struct Registrar {
  Registrar() { rpInstallHtmlTableStatement(); }
} g_registrar;
}  // namespace
