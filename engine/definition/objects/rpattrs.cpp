#include "engine/definition/objects/rpattrs.h"

#include <cstring>
#include <string>

#include "engine/definition/rpbuf.h"
#include "engine/definition/rpsynwrite.h"

namespace {

RPTooltipListener g_baseListener;
RPTooltipListener* g_listener = &g_baseListener;

// Block index, keyword, result kind and the Describe answer when unset.
struct TooltipEntry {
  const char16_t* keyword;
  std::int16_t kind;
  const char16_t* unset;
};
const TooltipEntry kTooltip[RP_TOOLTIP_VALUES] = {
    {u"tooltip.enabled", RP_KIND_NUMATTR, u"0"},
    {u"tooltip.tip", RP_KIND_TEXT, u"?"},
    {u"tooltip.title", RP_KIND_TEXT, u"?"},
    {u"tooltip.isbubble", RP_KIND_NUMATTR, u"0"},
    {u"tooltip.textcolor", RP_KIND_NUMATTR, u"134217751"},
    {u"tooltip.backcolor", RP_KIND_NUMATTR, u"134217752"},
    {u"tooltip.icon", RP_KIND_NUMATTR, u"0"},
    {u"tooltip.maxwidth", RP_KIND_NUMATTR, u"?"},
    {u"tooltip.transparency", RP_KIND_NUMATTR, u"?"},
    {u"tooltip.delay.visible", RP_KIND_NUMATTR, u"32000"},
    {u"tooltip.delay.initial", RP_KIND_NUMATTR, u"0"},
    {u"tooltip.hasclosebutton", RP_KIND_NUMATTR, u"?"},
    {u"tooltip.position", RP_KIND_NUMATTR, u"?"},
};

const RPKeyword kEffects[2] = {{u"BLUR", 1, 1}, {u"TRANSPARENCY", 0, 1}};

// Record index of a font keyword id.
const int kFontIndex[RP_FONT_VALUES] = {
    RP_FONT_HEIGHT, RP_FONT_WIDTH, RP_FONT_WEIGHT, RP_FONT_ITALIC, RP_FONT_UNDERLINE, RP_FONT_STRIKETHROUGH,
    RP_FONT_CHARSET, RP_FONT_PITCH, RP_FONT_FAMILY, RP_FONT_ESCAPEMENT, RP_FONT_ORIENTATION, RP_FONT_FACE};
const char16_t* const kFontNames[RP_FONT_VALUES] = {
    u"font.charset", u"font.face", u"font.family", u"font.height", u"font.italic", u"font.pitch",
    u"font.strikethrough", u"font.weight", u"font.width", u"font.underline", u"font.orientation",
    u"font.escapement"};
// The writer's order; orientation is left out.
const int kFontWriteOrder[11] = {RP_FONT_CHARSET, RP_FONT_FACE, RP_FONT_FAMILY, RP_FONT_HEIGHT, RP_FONT_ITALIC,
                                 RP_FONT_PITCH, RP_FONT_STRIKETHROUGH, RP_FONT_WEIGHT, RP_FONT_WIDTH,
                                 RP_FONT_UNDERLINE, RP_FONT_ESCAPEMENT};

std::int16_t font_kind(int index) { return index == RP_FONT_FACE ? RP_KIND_TEXT : RP_KIND_NUMATTR; }

void put_constant(RPRequestContext* c, const RPAttrValue* node, const char16_t* unset) {
  if (node && node->expr) {
    rpSynPutText(c, u"?");
  } else {
    rpSynPutConstant(c, node, unset);
  }
}

// Looks the next name up; a miss puts the token back.
std::uint16_t take_keyword(RPCompileContext* c, const RPKeyword* table, std::int32_t count) {
  sh_token* w = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
  if (!w) return RP_KEYWORD_NONE;
  const std::uint16_t id = rpKeywordSearch(w->text, table, count);
  if (id == RP_KEYWORD_NONE) {
    shtokenReject(c->tokenizer, w, SHTOKEN_IDENTIFIER);
  } else {
    rpReleaseToken(c, w);
  }
  return id;
}

std::int16_t parse_into(RPCompileContext* c, RPAttrValue** slot, std::int16_t kind, std::int16_t unit) {
  if (!rpAcceptEquals(c)) return 0;
  std::int16_t error = 0;
  RPAttrValue* node = rpParseExpression(c, &error, kind);
  if (error || !node) return 0;
  if (unit && node->kind == RP_KIND_NUMATTR) node->unitKind = unit;
  rpFreeExpr(c, *slot);
  *slot = node;
  return 1;
}

bool same_text(const RPAttrValue* a, const RPAttrValue* b) {
  if (!a || !b) return a == b;
  if (a->kind != b->kind || !a->text || !b->text) return false;
  return std::u16string(a->text) == std::u16string(b->text);
}

}  // namespace

const RPKeyword rpTooltipKeywords[13] = {
    {u"TOOLTIP.BACKCOLOR", 5, 1},      {u"TOOLTIP.DELAY.INITIAL", 10, 1}, {u"TOOLTIP.DELAY.VISIBLE", 9, 1},
    {u"TOOLTIP.ENABLED", 0, 1},        {u"TOOLTIP.HASCLOSEBUTTON", 11, 1}, {u"TOOLTIP.ICON", 6, 1},
    {u"TOOLTIP.ISBUBBLE", 3, 1},       {u"TOOLTIP.MAXWIDTH", 7, 1},       {u"TOOLTIP.POSITION", 12, 1},
    {u"TOOLTIP.TEXTCOLOR", 4, 1},      {u"TOOLTIP.TIP", 1, 1},            {u"TOOLTIP.TITLE", 2, 1},
    {u"TOOLTIP.TRANSPARENCY", 8, 1},
};

const RPKeyword rpFontKeywords[12] = {
    {u"FONT.CHARSET", 6, 1},   {u"FONT.ESCAPEMENT", 9, 1},     {u"FONT.FACE", 11, 1},   {u"FONT.FAMILY", 8, 1},
    {u"FONT.HEIGHT", 0, 1},    {u"FONT.ITALIC", 3, 1},         {u"FONT.ORIENTATION", 10, 1},
    {u"FONT.PITCH", 7, 1},     {u"FONT.STRIKETHROUGH", 5, 1},  {u"FONT.UNDERLINE", 4, 1},
    {u"FONT.WEIGHT", 2, 1},    {u"FONT.WIDTH", 1, 1},
};

RPTooltipListener* rpSetTooltipListener(RPTooltipListener* listener) {
  RPTooltipListener* old = g_listener == &g_baseListener ? nullptr : g_listener;
  g_listener = listener ? listener : &g_baseListener;
  return old;
}

std::int16_t rpParseTooltip(RPCompileContext* c, RPAttrValue** block) {
  const std::uint16_t id = take_keyword(c, rpTooltipKeywords, 13);
  if (id == RP_KEYWORD_NONE) return -1;
  return block ? parse_into(c, &block[id], kTooltip[id].kind, 0) : 0;
}

std::int16_t rpParseEffects(RPCompileContext* c, RPAttrValue** block) {
  const std::uint16_t id = take_keyword(c, kEffects, 2);
  if (id == RP_KEYWORD_NONE) return -1;
  return block ? parse_into(c, &block[id], RP_KIND_NUMATTR, 0) : 0;
}

std::int16_t rpParseFont(RPCompileContext* c, RPFontRecord* record) {
  const std::uint16_t id = take_keyword(c, rpFontKeywords, 12);
  if (id == RP_KEYWORD_NONE) return -1;
  if (!record) return 0;
  const int index = kFontIndex[id];
  return parse_into(c, &record->values[index], font_kind(index), index == RP_FONT_WIDTH ? RP_UNIT_HORIZONTAL : 0);
}

RPFontRecord* rpShareFontRecord(RPCompileContext* c, RPFontRecord* record, RPFontRecord* const* candidates,
                                std::int32_t count) {
  if (!record) return nullptr;
  for (std::int32_t i = 0; i < count; ++i) {
    RPFontRecord* other = candidates[i];
    if (!other || other == record) continue;
    bool equal = true;
    for (int v = 0; v < RP_FONT_VALUES && equal; ++v) equal = same_text(record->values[v], other->values[v]);
    if (!equal) continue;
    for (RPAttrValue*& v : record->values) {
      if (v != other->values[&v - record->values]) rpFreeExpr(c, v);
    }
    kvstg_fee(c->instance->storage, record);
    other->shared = 1;
    return other;
  }
  return record;
}

// ---------------------------------------------------------------- tooltip

std::int16_t RPTooltip::Describe(RPRequestContext* c, const char16_t* path) {
  const std::uint16_t id = rpKeywordSearch(path, rpTooltipKeywords, 13);
  if (id == RP_KEYWORD_NONE) return -1;
  if (!block) {
    rpSynPutText(c, u"?");
    return 1;
  }
  put_constant(c, block[id], kTooltip[id].unset);
  return 1;
}

std::int16_t RPTooltip::Modify(RPRequestContext* c, const char16_t* path) {
  const std::uint16_t id = rpKeywordSearch(path, rpTooltipKeywords, 13);
  if (!owner || !block || id == RP_KEYWORD_NONE) return -1;
  if (!rpAcceptEqualsSign(c)) return 0;
  std::int16_t error = 0;
  RPAttrValue* node = rpParseModifyValue(c, &error, kTooltip[id].kind);
  if (error || !node) return 0;
  RPAttrValue* old = block[id];
  const bool unchanged = old && old->text && node->text && std::u16string(old->text) == std::u16string(node->text);
  rpReleaseExpr(c, old);
  block[id] = node;
  if (!unchanged) g_listener->TooltipChanged(c->instance, owner);
  return 1;
}

void RPTooltip::WriteSyntax(RPRequestContext* w) {
  if (!block) return;
  for (int i = 0; i < RP_TOOLTIP_VALUES; ++i) rpSynPutQuoted(w, block[i], kTooltip[i].keyword);
}

// ---------------------------------------------------------------- effects

std::int16_t RPEffects::Describe(RPRequestContext* c, const char16_t* path) {
  const std::uint16_t id = rpKeywordSearch(path, kEffects, 2);
  if (id == RP_KEYWORD_NONE) return -1;
  if (!block) {
    rpSynPutText(c, u"?");
    return 1;
  }
  put_constant(c, block[id], u"");
  return 1;
}

std::int16_t RPEffects::Modify(RPRequestContext* c, const char16_t* path) {
  const std::uint16_t id = rpKeywordSearch(path, kEffects, 2);
  if (!owner || !block || id == RP_KEYWORD_NONE) return -1;
  if (!rpAcceptEqualsSign(c)) return 0;
  std::int16_t error = 0;
  RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_NUMATTR);
  if (error || !node) return 0;
  rpReleaseExpr(c, block[id]);
  block[id] = node;
  return 1;
}

void RPEffects::WriteSyntax(RPRequestContext* w) {
  if (!block) return;
  rpSynPutQuoted(w, block[1], u"blur");
  rpSynPutQuoted(w, block[0], u"transparency");
}

// ---------------------------------------------------------------- font

std::int16_t RPFont::Describe(RPRequestContext* c, const char16_t* path) {
  const std::uint16_t id = rpKeywordSearch(path, rpFontKeywords, 12);
  if (id == RP_KEYWORD_NONE) return -1;
  if (!record) {
    rpSynPutText(c, u"?");
    return 1;
  }
  put_constant(c, record->values[kFontIndex[id]], u"");
  return 1;
}

std::int16_t RPFont::Modify(RPRequestContext* c, const char16_t* path) {
  const std::uint16_t id = rpKeywordSearch(path, rpFontKeywords, 12);
  if (id == RP_KEYWORD_NONE) return -1;
  if (!owner || !record || !c->instance) return 0;
  if (!rpAcceptEqualsSign(c)) return 0;
  if (record->shared) {
    // The copy lives as long as the definition: in the instance's pool,
    // never in the request's working pool.
    RPInstance* r = c->instance;
    auto* copy = static_cast<RPFontRecord*>(kvstg_alc(r->storage, sizeof(RPFontRecord), r->pool));
    if (!copy) return 0;
    std::memset(static_cast<void*>(copy), 0, sizeof *copy);
    for (int v = 0; v < RP_FONT_VALUES; ++v) {
      copy->values[v] = record->values[v];
      // Both records now hold the node: neither frees it.
      if (copy->values[v]) copy->values[v]->shared = 1;
    }
    record = copy;
  }
  const int index = kFontIndex[id];
  std::int16_t error = 0;
  RPAttrValue* node = rpParseModifyValue(c, &error, font_kind(index));
  if (error || !node) return 0;
  if (index == RP_FONT_WIDTH && node->kind == RP_KIND_NUMATTR) node->unitKind = RP_UNIT_HORIZONTAL;
  record->cache = nullptr;
  record->changed = 1;
  rpReleaseExpr(c, record->values[index]);
  record->values[index] = node;
  return 1;
}

void RPFont::WriteSyntax(RPRequestContext* w) {
  if (!record) return;
  for (int i : kFontWriteOrder) rpSynPutQuoted(w, record->values[i], kFontNames[i]);
}
