#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/seams/seams.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/objects/rplink.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpsynwrite.h"

namespace {

enum : std::uint16_t {
  G_BY = 0, G_HEADER_HEIGHT, G_HEADER_AUTOSIZE, G_HEADER_POINTER, G_HEADER_SUPPRESS, G_LEVEL, G_NEWPAGE,
  G_RESETPAGECOUNT, G_SORT, G_TRAILER_HEIGHT, G_TRAILER_AUTOSIZE, G_TRAILER_POINTER,
};

const char16_t* const kValueNames[RP_BAND_BACKGROUND_VALUES] = {
    u"brushmode", u"color", u"transparency", u"gradient.color", u"gradient.transparency", u"gradient.angle",
    u"gradient.repetition.mode", u"gradient.repetition.count", u"gradient.repetition.length",
    u"gradient.focus", u"gradient.scale", u"gradient.spread"};
const int kWriteOrder[RP_BAND_BACKGROUND_VALUES] = {1, 2, 3, 4, 5, 0, 6, 8, 7, 9, 10, 11};

// The constant text of a value; "?" for an expression or none.
void put_constant(RPRequestContext* c, const RPAttrValue* node) {
  if (node && node->expr) {
    rpSynPutText(c, u"?");
  } else {
    rpSynPutConstant(c, node, u"");
  }
}

void put(RPRequestContext* w, const char16_t* text) {
  const RPInstance* owner = w->receiving ? w->receiving : w->instance;
  rpBufAppend(owner ? owner->storage : w->storage, nullptr, &w->answer, &w->answerCapacity, &w->answerLength, text);
}

void put_ascii(RPRequestContext* w, const char* text) {
  std::u16string wide(text, text + std::strlen(text));
  put(w, wide.c_str());
}

// A "header." or "trailer." background keyword: the band side (0 header, 1
// trailer) and its id (0 mode, 1 to 12 the values); false when not one.
bool background_keyword(const char16_t* name, int* side, std::uint16_t* id) {
  static const char16_t* const prefixes[2] = {u"header.", u"trailer."};
  for (int s = 0; s < 2; ++s) {
    const char16_t* p = name;
    const char16_t* q = prefixes[s];
    while (*q && kvstg_ansitolower(*p) == *q) ++p, ++q;
    if (*q) continue;
    const std::uint16_t found = rpKeywordSearch(p, rpGroupBackgroundKeywords, 13);
    if (found == RP_KEYWORD_NONE) return false;
    *side = s;
    *id = found;
    return true;
  }
  return false;
}

RPBandDef* new_band(RPInstance* r) {
  auto* band = static_cast<RPBandDef*>(kvstg_alc(r->storage, sizeof(RPBandDef), r->pool));
  if (band) std::memset(static_cast<void*>(band), 0, sizeof *band);
  return band;
}

// What a group statement collects before its record is made.
struct GroupParse {
  RPBandDef bands[2] = {};  // header, trailer
  std::vector<RPAttrValue*> by;
  bool byGiven = false;
  std::int32_t level = 0;
  std::uint8_t newPage = 0, resetPageCount = 0, suppress = 0;
  char16_t* sort = nullptr;
};

void free_parse(RPCompileContext* c, GroupParse& p) {
  for (RPAttrValue* e : p.by) rpFreeExpr(c, e);
  for (RPBandDef& b : p.bands) {
    for (RPAttrValue* e : b.backgroundValues) rpFreeExpr(c, e);
    rpFreeExpr(c, b.pointer);
  }
  if (p.sort) kvstg_fee(c->instance->storage, p.sort);
}

bool read_yes_no(RPCompileContext* c, std::uint8_t* out) {
  std::int16_t error = 0;
  const std::int16_t v = rpParseBool(c, &error);
  if (error) return false;
  *out = v ? 1 : 0;
  return true;
}

bool read_expr(RPCompileContext* c, RPAttrValue** slot, std::int16_t kind) {
  std::int16_t error = 0;
  RPAttrValue* node = rpParseExpression(c, &error, kind);
  if (error || !node) return false;
  rpFreeExpr(c, *slot);
  *slot = node;
  return true;
}

void set_report_flags(RPInstance* r) {
  if (!r->report) return;
  bool autosize = false, suppress = false;
  for (const RPGroupDef* g = r->groups; g; g = g->next) {
    autosize = autosize || (g->headerBand && g->headerBand->heightAutosize);
    suppress = suppress || g->headerSuppress;
  }
  r->report->SetFlag(RP_REPORT_GROUP_AUTOSIZE, autosize);
  r->report->SetFlag(RP_REPORT_GROUP_SUPPRESS, suppress);
}

}  // namespace

const RPKeyword rpGroupKeywords[12] = {
    {u"BY", G_BY, 1},
    {u"HEADER.HEIGHT", G_HEADER_HEIGHT, 1},
    {u"HEADER.HEIGHT.AUTOSIZE", G_HEADER_AUTOSIZE, 1},
    {u"HEADER.POINTER", G_HEADER_POINTER, 1},
    {u"HEADER.SUPPRESS", G_HEADER_SUPPRESS, 1},
    {u"LEVEL", G_LEVEL, 1},
    {u"NEWPAGE", G_NEWPAGE, 1},
    {u"RESETPAGECOUNT", G_RESETPAGECOUNT, 1},
    {u"SORT", G_SORT, 1},
    {u"TRAILER.HEIGHT", G_TRAILER_HEIGHT, 1},
    {u"TRAILER.HEIGHT.AUTOSIZE", G_TRAILER_AUTOSIZE, 1},
    {u"TRAILER.POINTER", G_TRAILER_POINTER, 1},
};

const RPKeyword rpGroupBackgroundKeywords[13] = {
    {u"BRUSHMODE", 1, 1},
    {u"COLOR", 2, 1},
    {u"GRADIENT.ANGLE", 6, 1},
    {u"GRADIENT.COLOR", 4, 1},
    {u"GRADIENT.FOCUS", 10, 1},
    {u"GRADIENT.REPETITION.COUNT", 8, 1},
    {u"GRADIENT.REPETITION.LENGTH", 9, 1},
    {u"GRADIENT.REPETITION.MODE", 7, 1},
    {u"GRADIENT.SCALE", 11, 1},
    {u"GRADIENT.SPREAD", 12, 1},
    {u"GRADIENT.TRANSPARENCY", 5, 1},
    {u"MODE", 0, 1},
    {u"TRANSPARENCY", 3, 1},
};

RPAttrValue** rpParseGroupBy(RPCompileContext* c, std::int16_t* count) {
  *count = 0;
  RPInstance* r = c->instance;
  if (!shtokenCheck(c->tokenizer, SHTOKEN_LPAREN)) return nullptr;
  std::vector<RPAttrValue*> items;
  auto fail = [&]() -> RPAttrValue** {
    for (RPAttrValue* e : items) rpFreeExpr(c, e);
    return nullptr;
  };
  const std::uint16_t columns = r->dataTable ? r->dataTable->columnCount : 0;
  while (!shtokenCheck(c->tokenizer, SHTOKEN_RPAREN)) {
    RPAttrValue* node = nullptr;
    if (sh_token* number = shtoken(c->tokenizer, SHTOKEN_INTEGER)) {
      const double n = kvstg_strtod_imp(number->text, nullptr);
      rpReleaseToken(c, number);
      // Columns run from 1 to the count field less 1.
      if (!(n >= 1 && n < columns)) return fail();
      char16_t ref[16];
      char text[16];
      std::snprintf(text, sizeof text, "#%d", static_cast<int>(n));
      for (int i = 0;; ++i) {
        ref[i] = static_cast<unsigned char>(text[i]);
        if (!text[i]) break;
      }
      node = rpExprCompile(c->exprEnv, ref, RP_KIND_ANYTYPE, 0, nullptr);
      if (!node) node = rpDeferWholeExpr(c, RP_KIND_ANYTYPE, ref);
    } else if (char16_t* text = rpParseString(c)) {
      node = rpExprCompile(c->exprEnv, text, RP_KIND_ANYTYPE, 0, nullptr);
      if (!node) node = rpDeferWholeExpr(c, RP_KIND_ANYTYPE, text);
      kvstg_fee(r->storage, text);
    } else {
      return fail();
    }
    if (!node) return fail();
    items.push_back(node);
    if (items.size() > 32767) return fail();
    rpAcceptComma(c);
  }
  if (items.empty()) return nullptr;
  auto* array = static_cast<RPAttrValue**>(kvstg_alc(r->storage, static_cast<std::uint32_t>(items.size() * sizeof(RPAttrValue*)), r->pool));
  if (!array) return fail();
  for (std::size_t i = 0; i < items.size(); ++i) array[i] = items[i];
  *count = static_cast<std::int16_t>(items.size());
  return array;
}

std::int16_t rpParseGroup(RPCompileContext* c) {
  RPInstance* r = c->instance;
  if (!r->dataTable) return 1;
  GroupParse p;
  auto fail = [&]() -> std::int16_t {
    free_parse(c, p);
    return 1;
  };
  while (sh_token* w = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER)) {
    int side = 0;
    std::uint16_t id = 0;
    if (background_keyword(w->text, &side, &id)) {
      rpReleaseToken(c, w);
      // Group bands keep no mode.
      if (id == 0 || !rpAcceptEquals(c)) return fail();
      if (!read_expr(c, &p.bands[side].backgroundValues[id - 1], RP_KIND_NUMATTR)) return fail();
      continue;
    }
    id = rpKeywordSearch(w->text, rpGroupKeywords, 12);
    rpReleaseToken(c, w);
    if (id == RP_KEYWORD_NONE || !rpAcceptEquals(c)) return fail();
    bool ok = true;
    std::int32_t number = 0;
    switch (id) {
      case G_BY: {
        std::int16_t count = 0;
        RPAttrValue** array = rpParseGroupBy(c, &count);
        if (!array) return fail();
        for (RPAttrValue* e : p.by) rpFreeExpr(c, e);
        p.by.assign(array, array + count);
        kvstg_fee(r->storage, array);
        p.byGiven = true;
        break;
      }
      case G_LEVEL:
        ok = !rpParseLong(c, &number) && number != 0 && number >= -32768 && number <= 32767;
        p.level = number;
        break;
      case G_HEADER_HEIGHT:
      case G_TRAILER_HEIGHT:
        ok = !rpParseLong(c, &number);
        p.bands[id == G_TRAILER_HEIGHT].height = number;
        break;
      case G_HEADER_AUTOSIZE:
      case G_TRAILER_AUTOSIZE: {
        std::uint8_t on = 0;
        ok = read_yes_no(c, &on);
        p.bands[id == G_TRAILER_AUTOSIZE].heightAutosize = on;
        break;
      }
      case G_HEADER_POINTER:
      case G_TRAILER_POINTER:
        ok = read_expr(c, &p.bands[id == G_TRAILER_POINTER].pointer, RP_KIND_POINTER);
        break;
      case G_HEADER_SUPPRESS: ok = read_yes_no(c, &p.suppress); break;
      case G_NEWPAGE: ok = read_yes_no(c, &p.newPage); break;
      case G_RESETPAGECOUNT: ok = read_yes_no(c, &p.resetPageCount); break;
      default: {  // sort
        char16_t* text = rpParseString(c);
        ok = text != nullptr;
        if (ok) {
          if (p.sort) kvstg_fee(r->storage, p.sort);
          p.sort = text;
        }
        break;
      }
    }
    if (!ok) return fail();
  }
  if (!p.byGiven || p.by.empty() || p.level == 0) return fail();

  const std::uint32_t size = static_cast<std::uint32_t>(sizeof(RPGroupDef) + p.by.size() * sizeof(RPAttrValue*));
  auto* g = static_cast<RPGroupDef*>(kvstg_alc(r->storage, size, r->pool));
  RPBandDef* header = new_band(r);
  RPBandDef* trailer = new_band(r);
  RPGroupSortList* sort = nullptr;
  if (p.sort) {
    sort = static_cast<RPGroupSortList*>(kvstg_alc(r->storage, sizeof(RPGroupSortList), r->pool));
    RPGroupSortEntry* entry = sort ? static_cast<RPGroupSortEntry*>(kvstg_alc(r->storage, sizeof(RPGroupSortEntry), r->pool)) : nullptr;
    RPAttrValue* placeholder = entry ? rpExprNewNode(c->exprEnv, RP_KIND_TEXT, p.sort) : nullptr;
    if (!placeholder) {
      if (entry) kvstg_fee(r->storage, entry);
      if (sort) kvstg_fee(r->storage, sort);
      sort = nullptr;
    } else {
      placeholder->flags |= RP_ATTR_DEFAULT;
      entry->expression = placeholder;
      entry->descending = 0;
      sort->count = 1;
      sort->entries = entry;
    }
  }
  if (!g || !header || !trailer || (p.sort && !sort)) {
    if (g) kvstg_fee(r->storage, g);
    if (header) kvstg_fee(r->storage, header);
    if (trailer) kvstg_fee(r->storage, trailer);
    return fail();
  }
  std::memset(static_cast<void*>(g), 0, size);
  *header = p.bands[0];
  *trailer = p.bands[1];
  g->headerBand = header;
  g->trailerBand = trailer;
  g->level = static_cast<std::int16_t>(p.level);
  g->byCount = static_cast<std::int16_t>(p.by.size());
  for (std::size_t i = 0; i < p.by.size(); ++i) g->by[i] = p.by[i];
  g->newPage = p.newPage;
  g->resetPageCount = p.resetPageCount;
  g->headerSuppress = p.suppress;
  g->sort = sort;
  if (p.sort) kvstg_fee(r->storage, p.sort);

  // Before the first group whose level is not smaller.
  rpLinkOrdered(r->groups, g, [](const RPGroupDef* e) { return e->level; });
  return 0;
}

void rpWriteGroupStart(RPRequestContext* w, const RPGroupDef* g, std::int32_t level) {
  if (!g) return;
  const RPBandDef* h = g->headerBand;
  const RPBandDef* t = g->trailerBand;
  char text[96];
  std::snprintf(text, sizeof text, "group(level=%d header.height=%ld ", static_cast<int>(level),
                static_cast<long>(h ? h->height : 0));
  put_ascii(w, text);
  if (h && h->heightAutosize) put(w, u"header.height.autosize=yes ");
  std::snprintf(text, sizeof text, "trailer.height=%ld ", static_cast<long>(t ? t->height : 0));
  put_ascii(w, text);
  if (t && t->heightAutosize) put(w, u"trailer.height.autosize=yes ");
  if (g->headerSuppress) put(w, u"header.suppress=yes ");
  put(w, u"by=(");
}

void rpWriteGroupRest(RPRequestContext* w, const RPGroupDef* g) {
  if (!g) return;
  for (std::int16_t i = 0; i < g->byCount; ++i) {
    char16_t* escaped = rpSynEscape(w, g->by[i] ? g->by[i]->text : nullptr);
    put(w, u"\"");
    put(w, escaped ? escaped : u"");
    put(w, u"\" ");
    if (escaped) kvstg_fee(w->storage, escaped);
  }
  put(w, u" ) ");
  static const char16_t* const prefixes[2] = {u"header.", u"trailer."};
  const RPBandDef* bands[2] = {g->headerBand, g->trailerBand};
  for (int s = 0; s < 2; ++s) {
    if (!bands[s]) continue;
    for (int i : kWriteOrder) {
      const std::u16string name = std::u16string(prefixes[s]) + kValueNames[i];
      rpSynPutQuoted(w, bands[s]->backgroundValues[i], name.c_str());
    }
    rpSynPutQuoted(w, bands[s]->pointer, s ? u"trailer.pointer" : u"header.pointer");
  }
  const RPAttrValue* pending = g->sort && g->sort->count == 1 ? g->sort->entries[0].expression : nullptr;
  if (pending && (pending->flags & RP_ATTR_DEFAULT)) {
    // A sort never parsed (a dynamic crosstab's groups) still holds its
    // whole text as read: that text alone reads back as the same, where an
    // order word or blanks added to it would grow with every write.
    char16_t* escaped = rpSynEscape(w, pending->text);
    put(w, u" sort=\"");
    put(w, escaped ? escaped : u"");
    put(w, u"\" ");
    if (escaped) kvstg_fee(w->storage, escaped);
  } else if (g->sort && g->sort->count > 0) {
    put(w, u" sort=\" ");
    for (std::uint16_t i = 0; i < g->sort->count; ++i) {
      const RPGroupSortEntry& e = g->sort->entries[i];
      if (i) put(w, u", ");
      char16_t* escaped = rpSynEscape(w, rpSynSortKeyText(e.expression ? e.expression->text : nullptr).c_str());
      put(w, escaped ? escaped : u"");
      if (escaped) kvstg_fee(w->storage, escaped);
      put(w, (e.descending & 0xFF) ? u" D" : u" A");
    }
    put(w, u" \"");
  }
  if (g->newPage) put(w, u"newpage=yes ");
  if (g->resetPageCount) put(w, u"resetpagecount=yes ");
  put(w, u")\r\n");
}

std::int16_t rpGroupDescribe(RPRequestContext* c, RPGroupDef* g, const char16_t* path) {
  if (!path) return -1;
  int side = 0;
  std::uint16_t id = 0;
  if (background_keyword(path, &side, &id)) {
    const RPBandDef* band = g ? (side ? g->trailerBand : g->headerBand) : nullptr;
    if (id == 0) return 0;  // group bands keep no mode
    if (!band) {
      rpSynPutText(c, u"?");
      return 1;
    }
    put_constant(c, band->backgroundValues[id - 1]);
    return 1;
  }
  id = rpKeywordSearch(path, rpGroupKeywords, 12);
  if (id == RP_KEYWORD_NONE) return -1;
  if (!g) return 0;
  const RPBandDef* h = g->headerBand;
  const RPBandDef* t = g->trailerBand;
  switch (id) {
    case G_HEADER_HEIGHT: rpSynPutLong(c, h ? h->height : 0); return 1;
    case G_TRAILER_HEIGHT: rpSynPutLong(c, t ? t->height : 0); return 1;
    case G_HEADER_AUTOSIZE: rpSynPutYesNo(c, h && h->heightAutosize); return 1;
    case G_TRAILER_AUTOSIZE: rpSynPutYesNo(c, t && t->heightAutosize); return 1;
    case G_HEADER_SUPPRESS: rpSynPutYesNo(c, g->headerSuppress); return 1;
    case G_HEADER_POINTER: put_constant(c, h ? h->pointer : nullptr); return 1;
    case G_TRAILER_POINTER: put_constant(c, t ? t->pointer : nullptr); return 1;
    default: return 0;  // by, level, newpage, resetpagecount, sort
  }
}

std::int16_t rpGroupModify(RPRequestContext* c, RPGroupDef* g, const char16_t* path) {
  if (!path) return -1;
  int side = 0;
  std::uint16_t id = 0;
  if (background_keyword(path, &side, &id)) {
    RPBandDef* band = g ? (side ? g->trailerBand : g->headerBand) : nullptr;
    if (id == 0 || !band || !rpAcceptEqualsSign(c)) return 0;
    std::int16_t error = 0;
    RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_NUMATTR);
    if (error || !node) return 0;
    rpReleaseExpr(c, band->backgroundValues[id - 1]);
    band->backgroundValues[id - 1] = node;
    return 1;
  }
  id = rpKeywordSearch(path, rpGroupKeywords, 12);
  if (id == RP_KEYWORD_NONE) return -1;
  if (!g || !rpAcceptEqualsSign(c)) return 0;
  RPInstance* r = c->instance;
  RPBandDef* h = g->headerBand;
  RPBandDef* t = g->trailerBand;
  switch (id) {
    case G_HEADER_HEIGHT:
    case G_TRAILER_HEIGHT: {
      RPBandDef* band = id == G_HEADER_HEIGHT ? h : t;
      // A negative or unreadable height is refused.
      std::int32_t height = 0;
      if (!band || !rpParseSignedLong(c, &height) || height < 0) return 0;
      band->height = height;
      if (r && id == G_HEADER_HEIGHT) rpSumGroupHeaderHeights(r);
      return 1;
    }
    case G_HEADER_AUTOSIZE:
    case G_TRAILER_AUTOSIZE:
    case G_HEADER_SUPPRESS: {
      std::int16_t error = 0;
      const std::int16_t on = rpParseKeyword(c, &error);
      if (error) return 0;
      if (id == G_HEADER_SUPPRESS) {
        g->headerSuppress = on ? 1 : 0;
      } else {
        RPBandDef* band = id == G_HEADER_AUTOSIZE ? h : t;
        if (!band) return 0;
        band->heightAutosize = on ? 1 : 0;
      }
      if (r) set_report_flags(r);
      return 1;
    }
    case G_HEADER_POINTER:
    case G_TRAILER_POINTER: {
      RPBandDef* band = id == G_HEADER_POINTER ? h : t;
      std::int16_t error = 0;
      RPAttrValue* node = band ? rpParseModifyValue(c, &error, RP_KIND_POINTER) : nullptr;
      if (error || !node) return 0;
      rpReleaseExpr(c, band->pointer);
      band->pointer = node;
      return 1;
    }
    default: return 0;
  }
}

namespace {

RPGroupRowHeights g_baseRowHeights;
RPGroupRowHeights* g_rowHeights = &g_baseRowHeights;
KV_SEAM_REGISTER_ONE(g_groupRowHeightsRegistration, "rpSetGroupRowHeights", "groupRowHeights", g_rowHeights == &g_baseRowHeights,
                     KV_SEAM_STANDIN("the base answers as if the part were absent"));

std::int32_t height_for_row(RPInstance* r, const RPGroupDef* g, std::int32_t row, bool trailer) {
  if (!g) return 0;
  const RPBandDef* band = trailer ? g->trailerBand : g->headerBand;
  if (!band) return 0;
  std::int32_t height = 0;
  if (band->heightAutosize && row >= 0 && r && g_rowHeights->RowGroupHeight(r, row, g->level, trailer, &height))
    return height;
  return band->height;
}

}  // namespace

RPGroupRowHeights* rpSetGroupRowHeights(RPGroupRowHeights* source) {
  RPGroupRowHeights* old = g_rowHeights == &g_baseRowHeights ? nullptr : g_rowHeights;
  g_rowHeights = source ? source : &g_baseRowHeights;
  return old;
}

std::int32_t rpGroupHeaderHeightForRow(RPInstance* r, const RPGroupDef* g, std::int32_t row) {
  return height_for_row(r, g, row, false);
}

std::int32_t rpGroupTrailerHeightForRow(RPInstance* r, const RPGroupDef* g, std::int32_t row) {
  return height_for_row(r, g, row, true);
}
