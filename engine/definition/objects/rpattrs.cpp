/*
 * Reads, describes, changes and writes back the tooltip, effects, font, background and graph text
 * attributes. A keyword table turns a name into an id, and the id picks the slot that holds the
 * value's expression node. The rpParse functions fill the slots from compile tokens, the Modify
 * methods replace one slot on a request, and Describe and WriteSyntax read the same slots. A new
 * value is parsed before the old node is given up, so a failed parse keeps the old value. State
 * reaching beyond one object is the tooltip listener and font records that several fonts may
 * share.
 */
#include "engine/definition/objects/rpattrs.h"

#include <cstring>
#include <string>

#include "base/seams/seams.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/rpsynwrite.h"

namespace {

RPTooltipListener g_baseListener;
// Starts at the base listener and goes back to it instead of to null, so RPTooltip::Modify calls
// through it without a check.
RPTooltipListener* g_listener = &g_baseListener;
KV_SEAM_REGISTER_ONE(g_tooltipListenerRegistration, "rpSetTooltipListener", "tooltipListener", g_listener == &g_baseListener,
                     KV_SEAM_STANDIN("the base answers as if the part were absent"));

// Block index, keyword, result kind and the Describe answer when unset.
struct TooltipEntry {
  const char16_t* keyword;
  std::int16_t kind;
  const char16_t* unset;
};
// The position here is the keyword id and also the slot in the tooltip block: TOOLTIP.ICON has id
// 6, so its row is kTooltip[6] and its value block[6]. Moving a row means changing the ids in
// rpTooltipKeywords too.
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

// The ids are block slots, not positions: BLUR comes first in the table but lives in block[1].
const RPKeyword kEffects[2] = {{u"BLUR", 1, 1}, {u"TRANSPARENCY", 0, 1}};

// Record index of a font keyword id.
const int kFontIndex[RP_FONT_VALUES] = {
    RP_FONT_HEIGHT, RP_FONT_WIDTH, RP_FONT_WEIGHT, RP_FONT_ITALIC, RP_FONT_UNDERLINE, RP_FONT_STRIKETHROUGH,
    RP_FONT_CHARSET, RP_FONT_PITCH, RP_FONT_FAMILY, RP_FONT_ESCAPEMENT, RP_FONT_ORIENTATION, RP_FONT_FACE};
// Indexed by record index, unlike kFontIndex, which is indexed by keyword id. FONT.HEIGHT has id
// 0, kFontIndex[0] gives RP_FONT_HEIGHT, and that index finds both the value and the name here.
const char16_t* const kFontNames[RP_FONT_VALUES] = {
    u"font.charset", u"font.face", u"font.family", u"font.height", u"font.italic", u"font.pitch",
    u"font.strikethrough", u"font.weight", u"font.width", u"font.underline", u"font.orientation",
    u"font.escapement"};
// The writer's order; orientation follows only when it is not 0.
const int kFontWriteOrder[11] = {RP_FONT_CHARSET, RP_FONT_FACE, RP_FONT_FAMILY, RP_FONT_HEIGHT, RP_FONT_ITALIC,
                                 RP_FONT_PITCH, RP_FONT_STRIKETHROUGH, RP_FONT_WEIGHT, RP_FONT_WIDTH,
                                 RP_FONT_UNDERLINE, RP_FONT_ESCAPEMENT};

// The face is the one font value parsed as text; the other eleven are numeric.
std::int16_t font_kind(int index) { return index == RP_FONT_FACE ? RP_KIND_TEXT : RP_KIND_NUMATTR; }

// A value computed by an expression has no fixed answer, so it is described as "?". A constant is
// put out as it stands, and a missing node falls to the unset text.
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
  // The text belongs to the token, so it is looked up before the token is released.
  const std::uint16_t id = rpKeywordSearch(w->text, table, count);
  if (id == RP_KEYWORD_NONE) {
    // With the token back in place, the caller can offer the same name to another group of
    // keywords.
    shtokenReject(c->tokenizer, w, SHTOKEN_IDENTIFIER);
  } else {
    rpReleaseToken(c, w);
  }
  return id;
}

// Reads "= value" into the slot and returns 1, or returns 0 with the slot untouched when the
// equals sign is missing or the value does not parse. A unit of 0 means none, and a unit is set
// only on a numeric node.
std::int16_t parse_into(RPCompileContext* c, RPAttrValue** slot, std::int16_t kind, std::int16_t unit) {
  if (!rpAcceptEquals(c)) return 0;
  std::int16_t error = 0;
  RPAttrValue* node = rpParseExpression(c, &error, kind);
  if (error || !node) return 0;
  if (unit && node->kind == RP_KIND_NUMATTR) node->unitKind = unit;
  // The old node goes only now, so a keyword given twice keeps its last valid value.
  rpFreeExpr(c, *slot);
  *slot = node;
  return 1;
}

// The owner's attribute dependencies are entered again.
void reregister(RPInstance* r, RPObjectDef* owner) {
  // Unregistering comes first, so that the owner is not entered twice. Callers store the new node
  // before they call this, so that the second step works on the new value.
  RPEngineServices& s = rpEngineServices();
  s.UnregisterDependencies(r, owner);
  s.RegisterDependencies(r, owner);
}

// Two empty slots are equal, and an empty slot never equals a filled one. Nodes without a text
// count as different, even from each other, so records holding one are not merged.
bool same_text(const RPAttrValue* a, const RPAttrValue* b) {
  if (!a || !b) return a == b;
  if (a->kind != b->kind || !a->text || !b->text) return false;
  return std::u16string(a->text) == std::u16string(b->text);
}

}  // namespace

// Entries stand in alphabetical order and the ids point into kTooltip. The callers pass the count
// as a literal 13, which has to follow any added entry.
const RPKeyword rpTooltipKeywords[13] = {
    {u"TOOLTIP.BACKCOLOR", 5, 1},      {u"TOOLTIP.DELAY.INITIAL", 10, 1}, {u"TOOLTIP.DELAY.VISIBLE", 9, 1},
    {u"TOOLTIP.ENABLED", 0, 1},        {u"TOOLTIP.HASCLOSEBUTTON", 11, 1}, {u"TOOLTIP.ICON", 6, 1},
    {u"TOOLTIP.ISBUBBLE", 3, 1},       {u"TOOLTIP.MAXWIDTH", 7, 1},       {u"TOOLTIP.POSITION", 12, 1},
    {u"TOOLTIP.TEXTCOLOR", 4, 1},      {u"TOOLTIP.TIP", 1, 1},            {u"TOOLTIP.TITLE", 2, 1},
    {u"TOOLTIP.TRANSPARENCY", 8, 1},
};

// The ids index kFontIndex, not the record: FONT.FACE has id 11, and kFontIndex[11] is
// RP_FONT_FACE.
const RPKeyword rpFontKeywords[12] = {
    {u"FONT.CHARSET", 6, 1},   {u"FONT.ESCAPEMENT", 9, 1},     {u"FONT.FACE", 11, 1},   {u"FONT.FAMILY", 8, 1},
    {u"FONT.HEIGHT", 0, 1},    {u"FONT.ITALIC", 3, 1},         {u"FONT.ORIENTATION", 10, 1},
    {u"FONT.PITCH", 7, 1},     {u"FONT.STRIKETHROUGH", 5, 1},  {u"FONT.UNDERLINE", 4, 1},
    {u"FONT.WEIGHT", 2, 1},    {u"FONT.WIDTH", 1, 1},
};

const RPKeyword* const rpEffectsKeywords = kEffects;

RPTooltipListener* rpSetTooltipListener(RPTooltipListener* listener) {
  // The base listener is reported as null, and null installs the base again, so a caller can
  // restore the former state by passing the returned pointer back. The listener is not owned here
  // and must outlive its time as the installed one.
  RPTooltipListener* old = g_listener == &g_baseListener ? nullptr : g_listener;
  g_listener = listener ? listener : &g_baseListener;
  return old;
}

// Returns -1 when the next name is not a tooltip keyword, with the token put back, 1 when a value
// was stored and 0 when the keyword was taken but nothing was stored.
std::int16_t rpParseTooltip(RPCompileContext* c, RPAttrValue** block) {
  const std::uint16_t id = take_keyword(c, rpTooltipKeywords, 13);
  if (id == RP_KEYWORD_NONE) return -1;
  // Without a block the keyword is already consumed, while the equals sign and the value stay
  // unread.
  return block ? parse_into(c, &block[id], kTooltip[id].kind, 0) : 0;
}

// Same results as rpParseTooltip: -1 for a foreign name, 0 for nothing stored, 1 for stored.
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
  // The width is the one font value that is marked with a horizontal unit; RPFont::Modify sets the
  // same mark, and the two have to agree.
  return parse_into(c, &record->values[index], font_kind(index), index == RP_FONT_WIDTH ? RP_UNIT_HORIZONTAL : 0);
}

// Replaces a font record by the first candidate with equal values, so that equal fonts use one
// record. The given record may be freed here, so the caller must go on with the returned pointer
// only. Null candidates and the record itself are passed over.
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
      // A node that both records hold in the same place stays alive, since the surviving record
      // still uses it. Two empty slots also compare equal here, so no null is passed on to be
      // freed.
      if (v != other->values[&v - record->values]) rpFreeExpr(c, v);
    }
    kvstg_fee(c->instance->storage, record);
    // The mark makes RPFont::Modify take a copy first; without it, changing one object's font
    // would change the font of every object using the record.
    other->shared = 1;
    return other;
  }
  return record;
}

// ---------------------------------------------------------------- tooltip

std::int16_t RPTooltip::Describe(RPRequestContext* c, const char16_t* path) {
  // An unknown name gives -1 with no answer written. Without a block each known name answers "?",
  // while with a block an empty slot answers its own default: tooltip.delay.visible gives "?" in
  // the first case and 32000 in the second.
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
  // Tested before any token is read, so on -1 the request's tokens are still where they were.
  if (!owner || !block || id == RP_KEYWORD_NONE) return -1;
  if (!rpAcceptEqualsSign(c)) return 0;
  std::int16_t error = 0;
  RPAttrValue* node = rpParseModifyValue(c, &error, kTooltip[id].kind);
  if (error || !node) return 0;
  RPAttrValue* old = block[id];
  // Compared before the old node is released, because its text may go with it. A missing old node
  // or a missing text on either side counts as a change.
  const bool unchanged = old && old->text && node->text && std::u16string(old->text) == std::u16string(node->text);
  rpReleaseExpr(c, old);
  block[id] = node;
  // Done even for an equal text, since the node itself has been replaced; only the listener is
  // spared an unchanged value.
  reregister(c->instance, owner);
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
  // Effects have no defaults of their own, so an empty slot in an existing block answers with an
  // empty text.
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
  RPEngineServices& s = rpEngineServices();
  // Called once while the slot still holds the old value and again after the new one is stored, so
  // that both states are refreshed. A value that fails to parse returns earlier and refreshes
  // nothing.
  s.RefreshGob(c->instance, owner);
  rpReleaseExpr(c, block[id]);
  block[id] = node;
  s.RefreshGob(c->instance, owner);
  reregister(c->instance, owner);
  return 1;
}

void RPEffects::WriteSyntax(RPRequestContext* w) {
  if (!block) return;
  // The slots are written in reverse, blur from block[1] before transparency from block[0].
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
  // A known name on a font without owner, record or instance gives 0, where the tooltip and
  // effects give -1 for a missing owner or block.
  if (!owner || !record || !c->instance) return 0;
  if (!rpAcceptEqualsSign(c)) return 0;
  // A shared record is also the font of other objects, so this one gets its own copy before the
  // change. The zeroed copy is not marked shared, so the next Modify writes to it directly. The
  // copy is made before the value is parsed; if parsing fails, the font keeps the copy with equal
  // values.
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
  // Whatever was cached belongs to the old values, so it is dropped together with the change.
  record->cache = nullptr;
  record->changed = 1;
  rpReleaseExpr(c, record->values[index]);
  record->values[index] = node;
  return 1;
}

void RPFont::WriteSyntax(RPRequestContext* w) {
  if (!record) return;
  for (int i : kFontWriteOrder) rpSynPutQuoted(w, record->values[i], kFontNames[i]);
  // Written when it turns the text, so that copies keep the turn.
  const RPAttrValue* orientation = record->values[RP_FONT_ORIENTATION];
  // An expression is written whatever it may yield; a constant only when not 0. An orientation of
  // 0 is therefore left out, and one of 900 is written after the escapement.
  if (orientation && (orientation->expr || orientation->constant.integer != 0))
    rpSynPutQuoted(w, orientation, kFontNames[RP_FONT_ORIENTATION]);
}

// ---------------------------------------------------------------- background

namespace {

// Indexed by variant. The prefixes are in lower case because background_id lowers only the
// characters of the given name.
const char16_t* const kBackgroundPrefixes[4] = {u"", u"background.", u"header.", u"trailer."};
const char16_t* const kBackgroundNames[RP_BAND_BACKGROUND_VALUES] = {
    u"brushmode", u"color", u"transparency", u"gradient.color", u"gradient.transparency", u"gradient.angle",
    u"gradient.repetition.mode", u"gradient.repetition.count", u"gradient.repetition.length",
    u"gradient.focus", u"gradient.scale", u"gradient.spread"};
const int kBackgroundWriteOrder[RP_BAND_BACKGROUND_VALUES] = {1, 2, 3, 4, 5, 0, 6, 8, 7, 9, 10, 11};

// The keyword id (0 mode, 1 to 12 the values) of a name of the variant;
// RP_KEYWORD_NONE when not one.
std::uint16_t background_id(const char16_t* name, std::int16_t variant) {
  if (!name || variant < 0 || variant > 3) return RP_KEYWORD_NONE;
  const char16_t* p = name;
  for (const char16_t* q = kBackgroundPrefixes[variant]; *q; ++p, ++q) {
    // A name shorter than the prefix stops here too, as its terminator differs from the prefix
    // character, so nothing is read past its end. For variant 2, "Header.Color" passes and leaves
    // "Color" for the search.
    if (kvstg_ansitolower(*p) != *q) return RP_KEYWORD_NONE;
  }
  // Variant 0 has no prefix and its own table of 12 names; the other variants share a table of 13.
  return variant == 0 ? rpKeywordSearch(p, rpBandBackgroundKeywords, 12)
                      : rpKeywordSearch(p, rpGroupBackgroundKeywords, 13);
}

// Id 0 is the mode, kept outside the block, so the values are shifted by one: id 3 is block[2],
// the transparency. The result is null when the place for the id does not exist, which callers
// check before using it.
RPAttrValue** background_place(RPAttrValue** mode, RPAttrValue** block, std::uint16_t id) {
  if (id == 0) return mode;
  return block ? &block[id - 1] : nullptr;
}

}  // namespace

std::int16_t rpParseBackground(RPCompileContext* c, RPAttrValue** mode, RPAttrValue** block, std::int16_t variant) {
  // The token is handled here rather than by take_keyword, because the prefix has to be matched
  // before the table search. The results are the same: -1 with the token put back, 0 or 1.
  sh_token* w = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
  if (!w) return -1;
  const std::uint16_t id = background_id(w->text, variant);
  if (id == RP_KEYWORD_NONE) {
    shtokenReject(c->tokenizer, w, SHTOKEN_IDENTIFIER);
    return -1;
  }
  rpReleaseToken(c, w);
  RPAttrValue** place = background_place(mode, block, id);
  if (!place) return 0;
  return parse_into(c, place, RP_KIND_NUMATTR, 0);
}

std::int16_t RPBackground::Describe(RPRequestContext* c, const char16_t* path) {
  const std::uint16_t id = background_id(path, variant);
  if (id == RP_KEYWORD_NONE) return -1;
  if (!block && !mode) {
    rpSynPutText(c, u"?");
    return 1;
  }
  RPAttrValue** place = background_place(mode, block, id);
  // Reached when only one of mode and block exists and the other one is asked for: a color with a
  // mode but no block gives 0 and no answer, not "?".
  if (!place) return 0;
  put_constant(c, *place, u"");
  return 1;
}

std::int16_t RPBackground::Modify(RPRequestContext* c, const char16_t* path) {
  const std::uint16_t id = background_id(path, variant);
  if (id == RP_KEYWORD_NONE || (!band && !object)) return -1;
  // A band insists on the equals sign. For an object it is optional: it is taken when present and
  // its absence is ignored.
  if (band && !rpAcceptEqualsSign(c)) return 0;
  if (!band) rpAcceptEqualsSign(c);
  RPAttrValue** place = background_place(mode, block, id);
  if (!place) return 0;
  std::int16_t error = 0;
  RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_NUMATTR);
  if (error || !node) return 0;
  rpReleaseExpr(c, *place);
  *place = node;
  return 1;
}

void RPBackground::WriteSyntax(RPRequestContext* w) {
  // A variant out of range writes with no prefix instead of indexing past the table.
  const std::u16string prefix = kBackgroundPrefixes[variant >= 0 && variant <= 3 ? variant : 0];
  // The mode does not depend on the block, so it is written before the block is tested, and for
  // variant 1 only.
  if (variant == 1 && mode) rpSynPutQuoted(w, *mode, u"background.mode");
  if (!block) return;
  for (int i : kBackgroundWriteOrder) rpSynPutQuoted(w, block[i], (prefix + kBackgroundNames[i]).c_str());
}

// ---------------------------------------------------------------- graph text

namespace {

// These ids are the case labels of disp_place, neither positions in kGraphDisp nor slots:
// ALIGNMENT is first in the table but has id 1.
enum : std::uint16_t {
  D_BACKCOLOR = 0, D_ALIGNMENT, D_AUTOSIZE, D_DISPLAYEXPRESSION, D_FONT_CHARSET, D_FONT_ESCAPEMENT, D_FONT_FACE,
  D_FONT_FAMILY, D_FONT_HEIGHT, D_FONT_ITALIC, D_FONT_ORIENTATION, D_FONT_PITCH, D_FONT_STRIKETHROUGH,
  D_FONT_UNDERLINE, D_FONT_WEIGHT, D_FONT_WIDTH, D_FORMAT, D_TEXTCOLOR,
};
const RPKeyword kGraphDisp[18] = {
    {u"ALIGNMENT", D_ALIGNMENT, 1},
    {u"AUTOSIZE", D_AUTOSIZE, 1},
    {u"BACKCOLOR", D_BACKCOLOR, 1},
    {u"DISPLAYEXPRESSION", D_DISPLAYEXPRESSION, 1},
    {u"FONT.CHARSET", D_FONT_CHARSET, 1},
    {u"FONT.ESCAPEMENT", D_FONT_ESCAPEMENT, 1},
    {u"FONT.FACE", D_FONT_FACE, 1},
    {u"FONT.FAMILY", D_FONT_FAMILY, 1},
    {u"FONT.HEIGHT", D_FONT_HEIGHT, 1},
    {u"FONT.ITALIC", D_FONT_ITALIC, 1},
    {u"FONT.ORIENTATION", D_FONT_ORIENTATION, 1},
    {u"FONT.PITCH", D_FONT_PITCH, 1},
    {u"FONT.STRIKETHROUGH", D_FONT_STRIKETHROUGH, 1},
    {u"FONT.UNDERLINE", D_FONT_UNDERLINE, 1},
    {u"FONT.WEIGHT", D_FONT_WEIGHT, 1},
    {u"FONT.WIDTH", D_FONT_WIDTH, 1},
    {u"FORMAT", D_FORMAT, 1},
    {u"TEXTCOLOR", D_TEXTCOLOR, 1},
};

// Where a value is kept, as a pointer into the block, and the kind its expression must be parsed
// as.
struct DispPlace {
  RPAttrValue** slot;
  std::int16_t kind;
};

// The block must not be null. Callers sort out RP_KEYWORD_NONE first, because the default case
// would take it for the text color.
DispPlace disp_place(RPGraphDispBlock* b, std::uint16_t id) {
  switch (id) {
    case D_BACKCOLOR: return {&b->backcolor, RP_KIND_NUMATTR};
    case D_ALIGNMENT: return {&b->alignment, RP_KIND_NUMATTR};
    case D_AUTOSIZE: return {&b->autosize, RP_KIND_NUMATTR};
    case D_DISPLAYEXPRESSION: return {&b->displayexpression, RP_KIND_TEXT};
    case D_FONT_CHARSET: return {&b->font[RP_FONT_CHARSET], RP_KIND_NUMATTR};
    case D_FONT_ESCAPEMENT: return {&b->font[RP_FONT_ESCAPEMENT], RP_KIND_NUMATTR};
    case D_FONT_FACE: return {&b->font[RP_FONT_FACE], RP_KIND_TEXT};
    case D_FONT_FAMILY: return {&b->font[RP_FONT_FAMILY], RP_KIND_NUMATTR};
    case D_FONT_HEIGHT: return {&b->font[RP_FONT_HEIGHT], RP_KIND_NUMATTR};
    case D_FONT_ITALIC: return {&b->font[RP_FONT_ITALIC], RP_KIND_NUMATTR};
    case D_FONT_ORIENTATION: return {&b->font[RP_FONT_ORIENTATION], RP_KIND_NUMATTR};
    case D_FONT_PITCH: return {&b->font[RP_FONT_PITCH], RP_KIND_NUMATTR};
    case D_FONT_STRIKETHROUGH: return {&b->font[RP_FONT_STRIKETHROUGH], RP_KIND_NUMATTR};
    case D_FONT_UNDERLINE: return {&b->font[RP_FONT_UNDERLINE], RP_KIND_NUMATTR};
    case D_FONT_WEIGHT: return {&b->font[RP_FONT_WEIGHT], RP_KIND_NUMATTR};
    case D_FONT_WIDTH: return {&b->font[RP_FONT_WIDTH], RP_KIND_NUMATTR};
    case D_FORMAT: return {&b->format, RP_KIND_TEXT};
    // Stands for D_TEXTCOLOR. A new id needs a case of its own above, or its value would replace
    // the text color.
    default: return {&b->textcolor, RP_KIND_NUMATTR};
  }
}

}  // namespace

const RPKeyword* const rpGraphDispKeywords = kGraphDisp;

// Here 0 means stored and 1 means failed, the reverse of the other parse functions. The caller has
// already read the keyword, so an unknown one is not put back.
std::int16_t rpParseGraphDisp(RPCompileContext* c, const char16_t* keyword, RPGraphDispBlock* block) {
  const std::uint16_t id = rpKeywordSearch(keyword, kGraphDisp, 18);
  if (id == RP_KEYWORD_NONE || !block) return 1;
  if (!rpAcceptEquals(c)) return 1;
  std::int16_t error = 0;
  const DispPlace place = disp_place(block, id);
  RPAttrValue* node = rpParseExpression(c, &error, place.kind);
  if (error || !node) return 1;
  rpFreeExpr(c, *place.slot);
  *place.slot = node;
  return 0;
}

void rpWriteGraphDisp(RPRequestContext* w, const RPGraphDispBlock* b, const char16_t* prefix) {
  if (!b) return;
  // The names in kFontNames already carry "font.", so a prefix "a." gives "a.font.face". A null
  // prefix counts as empty.
  const std::u16string p = prefix ? prefix : u"";
  auto quoted = [&](const RPAttrValue* node, const char16_t* name) {
    rpSynPutQuoted(w, node, (p + name).c_str());
  };
  quoted(b->alignment, u"alignment");
  quoted(b->autosize, u"autosize");
  quoted(b->backcolor, u"backcolor");
  // Unlike RPFont::WriteSyntax, the orientation is part of the loop and is passed on even when it
  // is 0.
  static const int order[RP_FONT_VALUES] = {RP_FONT_CHARSET, RP_FONT_FACE, RP_FONT_FAMILY, RP_FONT_HEIGHT,
                                            RP_FONT_ITALIC, RP_FONT_PITCH, RP_FONT_STRIKETHROUGH, RP_FONT_WEIGHT,
                                            RP_FONT_WIDTH, RP_FONT_UNDERLINE, RP_FONT_ESCAPEMENT,
                                            RP_FONT_ORIENTATION};
  for (int i : order) quoted(b->font[i], kFontNames[i]);
  quoted(b->format, u"format");
  quoted(b->textcolor, u"textcolor");
  quoted(b->displayexpression, u"displayexpression");
}

std::int16_t RPGraphDisp::Describe(RPRequestContext* c, const char16_t* path) {
  const std::uint16_t id = rpKeywordSearch(path, kGraphDisp, 18);
  // Returns 0 for an answer and 1 for none. A missing block is a failure here, not a "?" as for
  // the other groups.
  if (id == RP_KEYWORD_NONE || !block) return 1;
  put_constant(c, *disp_place(block, id).slot, u"");
  return 0;
}

std::int16_t RPGraphDisp::Modify(RPRequestContext* c, const char16_t* path) {
  const std::uint16_t id = rpKeywordSearch(path, kGraphDisp, 18);
  // The equals sign is tested last, so it is consumed only when the name is known and there is a
  // block to change.
  if (id == RP_KEYWORD_NONE || !block || !rpAcceptEqualsSign(c)) return 1;
  const DispPlace place = disp_place(block, id);
  std::int16_t error = 0;
  RPAttrValue* node = rpParseModifyValue(c, &error, place.kind);
  if (error || !node) return 1;
  rpReleaseExpr(c, *place.slot);
  *place.slot = node;
  return 0;
}
