#include "engine/definition/objects/rpbands.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/strings/kvstgstr.h"
#include "engine/definition/objects/rplink.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/rpsynwrite.h"

namespace {

using Traits = std::char_traits<char16_t>;

enum : std::uint16_t { B_HEIGHT = 0, B_AUTOSIZE = 1, B_POINTER = 2, B_TEXT = 3 };

// Index of a background keyword id in the twelve values (id 0 is mode).
int value_index(std::uint16_t id) { return id - 1; }

// Names of the twelve values in block order.
const char16_t* const kValueNames[RP_BAND_BACKGROUND_VALUES] = {
    u"brushmode", u"color", u"transparency", u"gradient.color", u"gradient.transparency", u"gradient.angle",
    u"gradient.repetition.mode", u"gradient.repetition.count", u"gradient.repetition.length",
    u"gradient.focus", u"gradient.scale", u"gradient.spread"};
// The writer's order of the twelve, as block indices.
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

void ascii_to(char16_t* out, const char* text) {
  while ((*out++ = static_cast<unsigned char>(*text++))) {}
}

void free_text(RPInstance* r, char16_t*& text) {
  if (text) kvstg_fee(r->storage, text);
  text = nullptr;
}

// The text of the band's part: from the control when the report has its
// window (the header and footer parts made current and the body again
// afterwards), else from the settings record. A copy in the request's
// pool, or none.
char16_t* control_text(RPRequestContext* c, RPInstance* r, std::int16_t kind) {
  if (!r->window) {
    const RPRichTextSettings* s = r->richText;
    const char16_t* stored = !s ? nullptr
                             : kind == RP_BAND_DETAIL ? s->detailText
                             : kind == RP_BAND_HEADER ? s->headerText
                             : kind == RP_BAND_FOOTER ? s->footerText : nullptr;
    return stored ? kvstg_strdup(c->storage, stored, c->pool) : nullptr;
  }
  RPScreen& screen = rpScreen();
  const std::uint32_t part = kind == RP_BAND_HEADER ? RP_RTE_HEADER : kind == RP_BAND_FOOTER ? RP_RTE_FOOTER : 0;
  if (part) screen.SendControl(r, part, 0, 0);
  char16_t* text = nullptr;
  const std::intptr_t length = screen.SendControl(r, RP_RTE_GETLENGTH, 0, 0);
  if (length > 0 && length < 0x3FFFFFFF) {
    const auto bytes = static_cast<std::uint32_t>((length + 1) * sizeof(char16_t));
    text = static_cast<char16_t*>(kvstg_alc(c->storage, bytes, c->pool));
    if (text) {
      std::memset(text, 0, bytes);
      screen.SendControl(r, RP_RTE_GETTEXT, 0, reinterpret_cast<std::intptr_t>(text));
      text[length] = 0;
    }
  }
  if (part) screen.SendControl(r, RP_RTE_BODY, 0, 0);
  return text;
}

// The attribute list of a band statement into the band.
std::int16_t parse_band_attrs(RPCompileContext* c, RPBandDef* band, std::int16_t kind) {
  RPInstance* r = c->instance;
  const bool richText = r->processing == RP_STYLE_RICHTEXT;
  while (sh_token* w = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER)) {
    std::uint16_t id = rpKeywordSearch(w->text, rpBandBackgroundKeywords, 12);
    if (id != RP_KEYWORD_NONE) {
      rpReleaseToken(c, w);
      if (richText || !rpAcceptEquals(c)) return 1;
      char16_t* text = rpParseString(c);
      if (!text) return 1;
      free_text(r, band->pendingBackground[value_index(id)]);
      band->pendingBackground[value_index(id)] = text;
      continue;
    }
    id = rpKeywordSearch(w->text, rpBandKeywords, 4);
    rpReleaseToken(c, w);
    if (id == RP_KEYWORD_NONE || !rpAcceptEquals(c)) return 1;
    switch (id) {
      case B_HEIGHT: {
        std::int32_t height = 0;
        if (rpParseLong(c, &height)) return 1;
        band->height = height;
        break;
      }
      case B_AUTOSIZE: {
        if (richText) return 1;
        std::int16_t error = 0;
        const std::int16_t on = rpParseBool(c, &error);
        if (error) return 1;
        band->heightAutosize = on ? 1 : 0;
        break;
      }
      case B_POINTER: {
        if (richText && kind != RP_BAND_SUMMARY) return 1;
        char16_t* text = rpParseString(c);
        if (!text) return 1;
        free_text(r, band->pendingPointer);
        band->pendingPointer = text;
        break;
      }
      default: {  // text: the rich-text style's band texts
        if (!richText || kind == RP_BAND_SUMMARY) return 1;
        char16_t* text = rpParseString(c);
        if (!text) return 1;
        RPRichTextSettings* s = rpRichTextSettingsOf(r);
        if (!s) {
          free_text(r, text);
          return 1;
        }
        char16_t*& slot = kind == RP_BAND_DETAIL ? s->detailText
                          : kind == RP_BAND_HEADER ? s->headerText : s->footerText;
        free_text(r, slot);
        slot = text;
        break;
      }
    }
  }
  return 0;
}

std::int16_t st_detail(RPCompileContext* c, std::int32_t) { return rpParseDetailBand(c); }
std::int16_t st_footer(RPCompileContext* c, std::int32_t) { return rpParseFooterBand(c); }
std::int16_t st_summary(RPCompileContext* c, std::int32_t) { return rpParseSummaryBand(c); }
std::int16_t st_header(RPCompileContext* c, std::int32_t n) { return rpParseHeaderBand(c, n); }
std::int16_t st_group(RPCompileContext* c, std::int32_t) { return rpParseGroup(c); }

struct Registrar {
  Registrar() { rpInstallBandStatements(); }
} g_registrar;

// Index of a group in the list, from 1; 0 when absent.
std::int32_t group_position(const RPInstance* r, const RPGroupDef* g) {
  std::int32_t k = 1;
  for (const RPGroupDef* p = r->groups; p; p = p->next, ++k) {
    if (p == g) return k;
  }
  return 0;
}

}  // namespace

// Sorted by the case-free order of the upper-case keywords.
const RPKeyword rpBandKeywords[4] = {
    {u"HEIGHT", B_HEIGHT, 1}, {u"HEIGHT.AUTOSIZE", B_AUTOSIZE, 1}, {u"POINTER", B_POINTER, 1}, {u"TEXT", B_TEXT, 1}};

const RPKeyword rpBandBackgroundKeywords[12] = {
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
    {u"TRANSPARENCY", 3, 1},
};

namespace {

// In the crosstab style a request that carries the companion instance
// works on the companion's band of the same name.
RPInstance* companion(const RPRequestContext* c) {
  const RPInstance* r = c->instance;
  if (!r || r->processing != RP_STYLE_CROSSTAB || !c->crosstab || c->crosstab == r) return nullptr;
  return c->crosstab;
}

RPBandDef* companion_band(const RPInstance* r, const RPInstance* other, const RPBandDef* band) {
  if (!r || !other || !band) return nullptr;
  if (band == r->detail) return other->detail;
  if (band == r->footer) return other->footer;
  if (band == r->summary) return other->summary;
  for (RPBandDef* b = other->header; b; b = b->next) {
    if (b->headerIndex == band->headerIndex) return b;
  }
  return nullptr;
}

RPGroupDef* companion_group(const RPInstance* r, const RPInstance* other, const RPGroupDef* group) {
  RPGroupDef* o = other->groups;
  for (const RPGroupDef* g = r->groups; g && o; g = g->next, o = o->next) {
    if (g == group) return o;
  }
  return nullptr;
}

bool same(const char16_t* path, const char16_t* word) {
  for (; *path && *word; ++path, ++word) {
    if (kvstg_ansitolower(*path) != *word) return false;
  }
  return !*path && !*word;
}

std::int16_t hook_band_describe(RPRequestContext* c, RPBand* b, const char16_t* path) {
  RPBandDef* band = b->definition;
  if (RPInstance* other = companion(c)) band = companion_band(c->instance, other, band);
  return rpBandDescribe(c, band, b->Kind(), path);
}

std::int16_t hook_band_modify(RPRequestContext* c, RPBand* b, const char16_t* path) {
  RPBandDef* band = b->definition;
  RPInstance* other = companion(c);
  if (other) band = companion_band(c->instance, other, band);
  const std::int16_t result = rpBandModify(c, band, b->Kind(), path);
  if (result <= 0 || !path) return result;
  if (other) other->stateFlags |= RP_STATE_SYNTAX_MODIFIED;
  if (same(path, u"height")) {
    c->followUp.relayout = 1;
  } else if (same(path, u"height.autosize")) {
    c->followUp.rowHeights = 1;
  } else if (same(path, u"pointer")) {
    if (c->instance) c->instance->cursorTracking = 1;
    c->followUp.cursor = 1;
    rpEngineServices().ChooseCursor(c->instance);
  } else {
    c->followUp.repaint = 1;
  }
  return result;
}

void hook_band_write(RPRequestContext* w, RPBand* b) { rpWriteBandSyntax(w, b->definition, b->TypeName()); }

std::int16_t hook_group_describe(RPRequestContext* c, RPGroup* g, const char16_t* path) {
  RPGroupDef* group = g->definition;
  if (RPInstance* other = companion(c)) group = companion_group(c->instance, other, group);
  return rpGroupDescribe(c, group, path);
}

std::int16_t hook_group_modify(RPRequestContext* c, RPGroup* g, const char16_t* path) {
  RPGroupDef* group = g->definition;
  RPInstance* other = companion(c);
  if (other) group = companion_group(c->instance, other, group);
  const std::int16_t result = rpGroupModify(c, group, path);
  if (result > 0) {
    c->followUp.relayout = 1;
    if (other) other->stateFlags |= RP_STATE_SYNTAX_MODIFIED;
  }
  return result;
}

void hook_group_write(RPRequestContext* w, RPGroup* g) { rpWriteGroupRest(w, g->definition); }

}  // namespace

RPRichTextSettings* rpRichTextSettingsOf(RPInstance* r) {
  if (!r->richText) {
    void* block = kvstg_alc(r->storage, sizeof(RPRichTextSettings), r->pool);
    if (!block) return nullptr;
    std::memset(block, 0, sizeof(RPRichTextSettings));
    r->richText = static_cast<RPRichTextSettings*>(block);
  }
  return r->richText;
}

void rpInstallBandStatements() {
  RPObjectHooks& hooks = rpObjectHooks();
  hooks.bandDescribe = hook_band_describe;
  hooks.bandModify = hook_band_modify;
  hooks.bandWrite = hook_band_write;
  hooks.groupDescribe = hook_group_describe;
  hooks.groupModify = hook_group_modify;
  hooks.groupWrite = hook_group_write;
  rpSetStatementEntry(RP_STMT_DETAIL, RPStatementEntry{st_detail, 0});
  rpSetStatementEntry(RP_STMT_FOOTER, RPStatementEntry{st_footer, 0});
  rpSetStatementEntry(RP_STMT_SUMMARY, RPStatementEntry{st_summary, 0});
  rpSetStatementEntry(RP_STMT_HEADER, RPStatementEntry{st_header, 0});
  rpSetStatementEntry(RP_STMT_GROUP, RPStatementEntry{st_group, 1});
}

std::int16_t rpParseDetailBand(RPCompileContext* c) {
  return c->instance->detail ? parse_band_attrs(c, c->instance->detail, RP_BAND_DETAIL) : 1;
}
std::int16_t rpParseFooterBand(RPCompileContext* c) {
  return c->instance->footer ? parse_band_attrs(c, c->instance->footer, RP_BAND_FOOTER) : 1;
}
std::int16_t rpParseSummaryBand(RPCompileContext* c) {
  return c->instance->summary ? parse_band_attrs(c, c->instance->summary, RP_BAND_SUMMARY) : 1;
}

std::int16_t rpParseHeaderBand(RPCompileContext* c, std::int32_t n) {
  RPInstance* r = c->instance;
  if (n < 1 || n > 32767) return 1;
  if (n == 1) return r->header ? parse_band_attrs(c, r->header, RP_BAND_HEADER) : 1;
  // header[n]: a new band linked before the first whose index is not smaller.
  auto* band = static_cast<RPBandDef*>(kvstg_alc(r->storage, sizeof(RPBandDef), r->pool));
  if (!band) return 1;
  std::memset(static_cast<void*>(band), 0, sizeof *band);
  band->scrollsHorizontally = 1;
  band->headerIndex = static_cast<std::int16_t>(n - 1);
  if (const std::int16_t code = parse_band_attrs(c, band, RP_BAND_HEADER)) {
    free_text(r, band->pendingPointer);
    for (char16_t*& t : band->pendingBackground) free_text(r, t);
    kvstg_fee(r->storage, band);
    return code;
  }
  rpLinkOrdered(r->header, band, [](const RPBandDef* b) { return b->headerIndex; });
  return 0;
}

RPBandDef* rpParseBandRef(RPCompileContext* c, std::int16_t* error) {
  RPInstance* r = c->instance;
  sh_token* w = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
  if (!w) {
    *error = 1;
    return nullptr;
  }
  std::u16string name;
  for (const char16_t* p = w->text; *p; ++p) name += kvstg_ansitolower(*p);
  rpReleaseToken(c, w);
  bool indexed = false;
  std::int32_t n = 0;
  if (sh_token* op = shtoken(c->tokenizer, SHTOKEN_OPERATOR)) {
    if (Traits::compare(op->text, u"[", 2) == 0) {
      rpReleaseToken(c, op);
      if (rpParseLong(c, &n) || !rpAcceptOperator(c, u"]")) {
        *error = 1;
        return nullptr;
      }
      indexed = true;
    } else {
      shtokenReject(c->tokenizer, op, SHTOKEN_OPERATOR);
    }
  }
  RPBandDef* band = nullptr;
  if (name == u"detail") {
    band = r->detail;
  } else if (name == u"header") {
    band = r->header;
  } else if (name == u"footer") {
    band = r->footer;
  } else if (name == u"summary") {
    band = r->summary;
  } else if (name == u"background" || name == u"foreground") {
    band = name == u"background" ? rpGetBackgroundBandDef(r) : rpGetForegroundBandDef(r);
    if (band && r->report) r->report->EnsureBandObject(band);
  } else {
    const bool header = name.rfind(u"header.", 0) == 0;
    const bool trailer = name.rfind(u"trailer.", 0) == 0;
    if (header || trailer) {
      const std::u16string digits = name.substr(header ? 7 : 8);
      std::int32_t level = 0;
      bool ok = !digits.empty() && digits.size() <= 5;
      for (char16_t d : digits) {
        if (!ok) break;
        if (d < u'0' || d > u'9') ok = false;
        else level = level * 10 + (d - u'0');
      }
      // After the compile the levels run from 0.
      if (ok && r->report) --level;
      for (RPGroupDef* g = r->groups; ok && g; g = g->next) {
        if (g->level == level) {
          band = header ? g->headerBand : g->trailerBand;
          break;
        }
      }
    }
  }
  if (indexed) {
    RPBandDef* chosen = nullptr;
    if (band && band == r->header) {
      for (RPBandDef* b = r->header; b; b = b->next) {
        if (b->headerIndex == n - 1) chosen = b;
        if (chosen) break;
      }
    }
    band = chosen;
  }
  if (!band) *error = 1;
  return band;
}

bool rpBandNameText(const RPInstance* r, const RPBandDef* band, bool forWriter, char16_t* out) {
  out[0] = 0;
  if (!r || !band) return false;
  char text[32] = {};
  if (band == r->detail) {
    std::snprintf(text, sizeof text, "detail");
  } else if (band == r->footer) {
    std::snprintf(text, sizeof text, "footer");
  } else if (band == r->summary) {
    std::snprintf(text, sizeof text, "summary");
  } else if (band == r->background) {
    std::snprintf(text, sizeof text, "background");
  } else if (band == r->foreground) {
    std::snprintf(text, sizeof text, "foreground");
  } else {
    for (const RPBandDef* b = r->header; b && !text[0]; b = b->next) {
      if (b != band) continue;
      if (!r->header->next) {
        std::snprintf(text, sizeof text, "header");
      } else {
        std::snprintf(text, sizeof text, "header[%d]", band->headerIndex + 1);
      }
    }
    for (const RPGroupDef* g = r->groups; g && !text[0]; g = g->next) {
      const std::int32_t k = group_position(r, g);
      if (g->headerBand == band) {
        std::snprintf(text, sizeof text, !forWriter && r->tree ? "tree.level.%d" : "header.%d", k);
      } else if (g->trailerBand == band) {
        std::snprintf(text, sizeof text, "trailer.%d", k);
      }
    }
  }
  if (!text[0]) return false;
  ascii_to(out, text);
  return true;
}

void rpWriteBandSyntax(RPRequestContext* w, const RPBandDef* band, const char16_t* typeName) {
  if (!band || !typeName) return;
  char text[48];
  std::u16string name(typeName);
  if (band->next || band->headerIndex > 0) {
    std::snprintf(text, sizeof text, "[%d]", band->headerIndex + 1);
    name += std::u16string(text, text + std::strlen(text));
  }
  put(w, name.c_str());
  std::snprintf(text, sizeof text, "(height=%ld ", static_cast<long>(band->height));
  put_ascii(w, text);
  for (int i : kWriteOrder) rpSynPutQuoted(w, band->backgroundValues[i], kValueNames[i]);
  rpSynPutQuoted(w, band->pointer, u"pointer");
  if (band->heightAutosize) put(w, u" height.autosize=yes");
  put(w, u")\r\n");
}

std::int16_t rpBandDescribe(RPRequestContext* c, RPBandDef* band, std::int16_t kind, const char16_t* path) {
  if (!path) return -1;
  std::uint16_t id = rpKeywordSearch(path, rpBandBackgroundKeywords, 12);
  if (id != RP_KEYWORD_NONE) {
    if (!band) return 0;
    put_constant(c, band->backgroundValues[value_index(id)]);
    return 1;
  }
  id = rpKeywordSearch(path, rpBandKeywords, 4);
  if (id == RP_KEYWORD_NONE) return -1;
  if (!band) return 0;
  switch (id) {
    case B_HEIGHT: rpSynPutLong(c, band->height); break;
    case B_AUTOSIZE: rpSynPutYesNo(c, band->heightAutosize); break;
    case B_POINTER: put_constant(c, band->pointer); break;
    default: {
      // The band texts live in the rich-text control; before it exists,
      // in the settings record.
      RPInstance* r = c->instance;
      if (!r || r->processing != RP_STYLE_RICHTEXT) break;
      char16_t* text = control_text(c, r, kind);
      if (text && text[0]) {
        char16_t* escaped = rpSynEscape(c, text);
        rpSynPutText(c, escaped);
        if (escaped) kvstg_fee(c->storage, escaped);
      }
      if (text) kvstg_fee(c->storage, text);
      break;
    }
  }
  return 1;
}

std::int16_t rpBandModify(RPRequestContext* c, RPBandDef* band, std::int16_t kind, const char16_t* path) {
  if (!path) return -1;
  std::uint16_t id = rpKeywordSearch(path, rpBandBackgroundKeywords, 12);
  const bool background = id != RP_KEYWORD_NONE;
  if (!background) id = rpKeywordSearch(path, rpBandKeywords, 4);
  if (id == RP_KEYWORD_NONE) return -1;
  if (!band || !rpAcceptEqualsSign(c)) return 0;
  if (background) {
    std::int16_t error = 0;
    RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_NUMATTR);
    if (error || !node) return 0;
    RPAttrValue*& slot = band->backgroundValues[value_index(id)];
    rpReleaseExpr(c, slot);
    slot = node;
    return 1;
  }
  switch (id) {
    case B_HEIGHT: {
      // A negative or unreadable height is refused.
      std::int32_t height = 0;
      if (!rpParseSignedLong(c, &height) || height < 0) return 0;
      band->height = height;
      if (c->instance && c->instance->report) {
        if (RPBand* object = c->instance->report->FindBand(band)) object->height = height;
      }
      return 1;
    }
    case B_AUTOSIZE: {
      std::int16_t error = 0;
      const std::int16_t on = rpParseKeyword(c, &error);
      if (error) return 0;
      band->heightAutosize = on ? 1 : 0;
      return 1;
    }
    case B_POINTER: {
      std::int16_t error = 0;
      RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_POINTER);
      if (error || !node) return 0;
      rpReleaseExpr(c, band->pointer);
      band->pointer = node;
      return 1;
    }
    default: {
      RPInstance* r = c->instance;
      if (!r || r->processing != RP_STYLE_RICHTEXT || kind == RP_BAND_SUMMARY) return 1;
      char16_t* text = rpParseString(c);
      if (!text) return 0;
      if (r->window) {
        // Replaces the band's part of the control's document.
        RPScreen& screen = rpScreen();
        const std::uint32_t part = kind == RP_BAND_HEADER ? RP_RTE_HEADER : kind == RP_BAND_FOOTER ? RP_RTE_FOOTER : 0;
        if (part) screen.SendControl(r, part, 0, 0);
        screen.SendControl(r, RP_RTE_SELECTALL, 0, 0);
        screen.SendControl(r, RP_RTE_PREPARE_REPLACE, 0, 0);
        const std::uintptr_t which = kind == RP_BAND_HEADER ? 1 : kind == RP_BAND_FOOTER ? 2 : 0;
        screen.SendControl(r, RP_RTE_SETTEXT, which, reinterpret_cast<std::intptr_t>(text));
        if (part) screen.SendControl(r, RP_RTE_BODY, 0, 0);
        free_text(r, text);
        return 1;
      }
      RPRichTextSettings* s = rpRichTextSettingsOf(r);
      if (!s) {
        free_text(r, text);
        return 0;
      }
      char16_t*& slot = kind == RP_BAND_DETAIL ? s->detailText
                        : kind == RP_BAND_HEADER ? s->headerText : s->footerText;
      free_text(r, slot);
      slot = text;
      return 1;
    }
  }
}
