#include "engine/definition/objects/rptextgob.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/strings/kvstgstr.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/rpsynwrite.h"
#include "engine/definition/util/rpunits.h"

using R = RPAttrRole;

// ---------------------------------------------------------------- keyword tables

const RPKeyword rpTextKeywords[31] = {
    {u"ACCENT", 6, 0},           {u"ACCESSIBLEDESCRIPTION", 0, 1}, {u"ACCESSIBLENAME", 1, 1},
    {u"ACCESSIBLEROLE", 2, 1},   {u"ALIGNMENT", 5, 1},             {u"ATTRIBUTES", 3, 1},
    {u"BAND", 15, 1},            {u"BORDER", 6, 1},                {u"COLOR", 4, 1},
    {u"HEIGHT", 11, 1},          {u"HEIGHT.AUTOSIZE", 12, 1},      {u"HEIGHT.HASMINHEIGHT", 13, 0},
    {u"HIDESNAKED", 23, 0},      {u"HTML.APPENDEDHTML", 29, 1},    {u"HTML.LINK", 25, 1},
    {u"HTML.LINKARGS", 27, 1},   {u"HTML.LINKTARGET", 26, 1},      {u"HTML.VALUEISHTML", 28, 1},
    {u"MOVEABLE", 17, 1},        {u"NAME", 7, 1},                  {u"POINTER", 8, 1},
    {u"RESIZEABLE", 16, 1},      {u"SLIDELEFT", 21, 1},            {u"SLIDEUP", 22, 1},
    {u"TAG", 18, 1},             {u"TEXT", 20, 1},                 {u"TYPE", 19, 1},
    {u"VISIBLE", 24, 1},         {u"WIDTH", 14, 1},                {u"X", 9, 1},
    {u"Y", 10, 1},
};

const RPKeyword rpComputeKeywords[37] = {
    {u"ACCENT", 19, 0},            {u"ACCESSIBLEDESCRIPTION", 0, 1}, {u"ACCESSIBLENAME", 1, 1},
    {u"ACCESSIBLEROLE", 2, 1},     {u"ALIGNMENT", 17, 1},            {u"ATTRIBUTES", 3, 1},
    {u"BAND", 18, 1},              {u"BORDER", 19, 1},               {u"COLOR", 5, 1},
    {u"COLTYPE", 6, 1},            {u"CROSSTAB.REPEAT", 28, 0},      {u"EXPRESSION", 4, 1},
    {u"FORMAT", 16, 1},            {u"HEIGHT", 11, 1},               {u"HEIGHT.AUTOSIZE", 12, 1},
    {u"HEIGHT.HASMINHEIGHT", 13, 0}, {u"HIDESNAKED", 27, 0},         {u"HTML.APPENDEDHTML", 35, 1},
    {u"HTML.LINK", 31, 1},         {u"HTML.LINKARGS", 33, 1},        {u"HTML.LINKTARGET", 32, 1},
    {u"HTML.VALUEISHTML", 34, 1},  {u"LINEREMOVE", 29, 1},           {u"MOVEABLE", 22, 1},
    {u"MULTILINE", 30, 1},         {u"NAME", 7, 1},                  {u"POINTER", 8, 1},
    {u"RESIZEABLE", 23, 1},        {u"SLIDELEFT", 24, 1},            {u"SLIDEUP", 25, 1},
    {u"TAG", 20, 1},               {u"TYPE", 21, 1},                 {u"VISIBLE", 26, 1},
    {u"WIDTH", 14, 1},             {u"WIDTH.AUTOSIZE", 15, 1},       {u"X", 9, 1},
    {u"Y", 10, 1},
};

namespace {

const RPAttrRole kTextRoles[30] = {
    R::AccessibleDescription, R::AccessibleName, R::AccessibleRole, R::Attributes, R::Color, R::Alignment,
    R::Border, R::Name, R::Pointer, R::X, R::Y, R::Height, R::HeightAutosize, R::HasMinHeight, R::Width, R::Band,
    R::Resizeable, R::Moveable, R::Tag, R::Type, R::Text, R::SlideLeft, R::SlideUp, R::Hidesnaked, R::Visible,
    R::HtmlLink, R::HtmlLinkTarget, R::HtmlLinkArgs, R::HtmlValueIsHtml, R::HtmlAppendedHtml,
};

const RPAttrRole kComputeRoles[36] = {
    R::AccessibleDescription, R::AccessibleName, R::AccessibleRole, R::Attributes, R::Expression, R::Color,
    R::Coltype, R::Name, R::Pointer, R::X, R::Y, R::Height, R::HeightAutosize, R::HasMinHeight, R::Width,
    R::WidthAutosize, R::Format, R::Alignment, R::Band, R::Border, R::Tag, R::Type, R::Moveable, R::Resizeable,
    R::SlideLeft, R::SlideUp, R::Visible, R::Hidesnaked, R::CrosstabRepeat, R::LineRemove, R::Multiline,
    R::HtmlLink, R::HtmlLinkTarget, R::HtmlLinkArgs, R::HtmlValueIsHtml, R::HtmlAppendedHtml,
};

const RPGobClass kTextClass{u"text", rpTextKeywords, 31, kTextRoles, 30, false};
const RPGobClass kComputeClass{u"compute", rpComputeKeywords, 37, kComputeRoles, 36, true};


// The attribute names of a class and its groups, as Describe of attributes
// answers them.
void put_attribute_lists(RPRequestContext* c, const RPGobClass& cls, bool withEffects) {
  rpSynPutAttrList(c, cls.keywords, static_cast<std::int16_t>(cls.keywordCount), 1, nullptr);
  rpSynPutAttrList(c, rpGroupBackgroundKeywords, 13, 0, u"background.");
  rpSynPutAttrList(c, rpTooltipKeywords, 13, 0, nullptr);
  if (withEffects) rpSynPutAttrList(c, rpEffectsKeywords, 2, 0, nullptr);
  rpSynPutAttrList(c, rpFontKeywords, 12, 0, nullptr);
}


std::int32_t text_height(RPInstance* r, const RPObjectDef* d, const RPFontRecord* font, char16_t* text,
                         std::int32_t width, std::int32_t alignment, const RPAttrValue* height,
                         std::int32_t spacing) {
  std::int32_t needed = 0;
  if (!rpIsBlankText(text))
    needed = rpScreen().MeasureTextHeight(r, font, text, width, rpAlignmentTextFormat(alignment), spacing);
  if (text) kvstg_fee(r->storage, text);
  if (d->flags & RP_GOB_HASMINHEIGHT) needed = std::max(needed, rpAttrEval(r, height));
  return needed;
}

// Without "&" marks: "&&" stands for one "&".
std::u16string without_mnemonics(const char16_t* text) {
  std::u16string out;
  for (const char16_t* p = text; p && *p; ++p) {
    if (*p == u'&') {
      if (p[1] != u'&') continue;
      ++p;
    }
    out += *p;
  }
  return out;
}

// The parsed values both records keep under the same names.
template <typename Record>
void take_shared(RPCompileContext* c, RPGobParse* p, Record* d, std::int16_t kind, RPHtmlLinkBlock* html) {
  d->font = rpTakeFontRecord(c, p);
  rpFillGobHeader(c, p, d, kind);
  d->background = p->background;
  d->color = p->color;
  d->effects[0] = p->effects[0];
  d->effects[1] = p->effects[1];
  d->alignment = p->alignment;
  d->border = p->border;
  d->x = p->x;
  d->y = p->y;
  d->height = p->height;
  d->width = p->width;
  d->html = html;
  d->htmlValueIsHtml = p->htmlValueIsHtml;
  d->htmlAppendedHtml = p->htmlAppendedHtml;
}

std::int16_t st_text(RPCompileContext* c, std::int32_t) { return rpParseTextGob(c); }
std::int16_t st_compute(RPCompileContext* c, std::int32_t) { return rpParseComputeGob(c); }
RPGob* make_text(RPObjectDef* d) { return new RPTextGob(static_cast<RPTextDef*>(d)); }
RPGob* make_compute(RPObjectDef* d) { return new RPComputeGob(static_cast<RPComputeDef*>(d)); }

struct Registrar {
  Registrar() { rpInstallTextStatements(); }
} g_registrar;

}  // namespace

void rpInstallTextStatements() {
  rpSetStatementEntry(RP_STMT_TEXT, RPStatementEntry{st_text, 0});
  rpSetStatementEntry(RP_STMT_COMPUTE, RPStatementEntry{st_compute, 0});
  rpObjectHooks().makers[RP_GOB_TEXT] = make_text;
  rpObjectHooks().makers[RP_GOB_COMPUTE] = make_compute;
}

std::uint32_t rpAlignmentTextFormat(std::int32_t alignment) {
  switch (alignment) {
    case 1: return 0x0D12;
    case 2: return 0x0D11;
    case 3: return 0x1D10;
    default: return 0x0D10;
  }
}

std::uint8_t rpComputeColumnType(std::int16_t kind) {
  switch (kind) {
    case RP_KIND_NUMBER: return RP_TYPE_NUMBER;
    case RP_KIND_DATETIME: return RP_TYPE_DATETIME;
    case RP_KIND_DATE: return RP_TYPE_DATE;
    case RP_KIND_TIME: return RP_TYPE_TIME;
    case RP_KIND_DECIMAL: return RP_TYPE_DECIMAL;
    default: return RP_TYPE_CHAR;
  }
}

const char16_t* rpComputeColtypeWord(std::int16_t kind) {
  switch (kind) {
    case RP_KIND_NUMBER:
    case RP_KIND_NUMATTR: return u"number";
    case RP_KIND_DATETIME: return u"datetime";
    case RP_KIND_DATE: return u"date";
    case RP_KIND_TIME: return u"time";
    case RP_KIND_DECIMAL: return u"decimal";
    case RP_KIND_YESNO:
    case RP_KIND_TEXT:
    case RP_KIND_FORMAT:
    case RP_KIND_BITMAP:
    case RP_KIND_POINTER: return u"char";
    default: return u"?";
  }
}

// ---------------------------------------------------------------- parsers

std::int16_t rpParseTextGob(RPCompileContext* c) {
  RPInstance* r = c->instance;
  RPGobParse p{};
  auto fail = [&]() -> std::int16_t {
    rpFreeGobParse(c, &p);
    return 1;
  };
  if (rpParseGobAttrs(c, kTextClass, &p)) return fail();
  if (!p.x || !p.y || !p.height || !p.width || !p.text) return fail();
  if (!p.band) {
    rpSyntaxError(c, 1);
    return fail();
  }
  std::int16_t error = 0;
  RPHtmlLinkBlock* html = rpTakeHtmlBlock(c, &p, &error);
  auto* d = rpNewGobRecord<RPTextDef>(r);
  if (error || !d) {
    rpFreeHtmlLinkBlock(c, &html);
    if (d) kvstg_fee(r->storage, d);
    return fail();
  }
  take_shared(c, &p, d, RP_GOB_TEXT, html);
  d->text = p.text;
  d->accessibleName = p.accessibleName;
  d->accessibleDescription = p.accessibleDescription;
  d->accessibleRole = p.accessibleRole;
  return rpAppendObjectDef(c, p.band, d, rpRightEdge(d->x, d->width), d->border);
}

std::int16_t rpParseComputeGob(RPCompileContext* c) {
  RPInstance* r = c->instance;
  const bool richText = r->processing == RP_STYLE_RICHTEXT;
  RPGobParse p{};
  auto fail = [&]() -> std::int16_t {
    rpFreeGobParse(c, &p);
    return 1;
  };
  if (rpParseGobAttrs(c, kComputeClass, &p)) return fail();
  if (!p.expression) return fail();
  if (!richText && (!p.x || !p.y || !p.height || !p.width)) return fail();
  if (!richText && !p.band) {
    rpSyntaxError(c, 1);
    return fail();
  }
  const std::int16_t kind = p.expression->kind;
  const bool settledLater = kind == RP_KIND_ANYTYPE || kind == RP_KIND_ANY;
  const std::uint8_t type = rpComputeColumnType(kind);
  RPAttrValue* format = p.format;
  p.format = nullptr;
  if (format) {
    format->dataType = type;
  } else if (settledLater) {
    // Its column type is set when the compile ends: a node of its own.
    format = rpExprCompile(c->exprEnv, u"[general]", RP_KIND_FORMAT, 1, nullptr);
    if (format) format->dataType = type;
  } else {
    format = rpDefaultDisplayFormat(c, type);
  }
  if (format && !settledLater) format = rpShareConstExpr(c, format);
  std::int16_t error = 0;
  RPHtmlLinkBlock* html = rpTakeHtmlBlock(c, &p, &error);
  auto* d = rpNewGobRecord<RPComputeDef>(r);
  if (error || !d || !format) {
    rpFreeHtmlLinkBlock(c, &html);
    rpFreeExpr(c, format);
    if (d) kvstg_fee(r->storage, d);
    return fail();
  }
  take_shared(c, &p, d, RP_GOB_COMPUTE, html);
  d->crosstabRepeat = static_cast<std::int16_t>(p.crosstabRepeat);
  d->expression = p.expression;
  d->format = format;
  d->lineRemove = static_cast<std::int16_t>(p.lineRemove);
  d->multiline = static_cast<std::int16_t>(p.multiline);
  if ((settledLater || format->expr) && c->kindAdjust) {
    auto* adjust = static_cast<RPKindAdjust*>(kvstg_alc(c->storage, sizeof(RPKindAdjust), c->pool));
    if (adjust) {
      adjust->expression = &d->expression;
      adjust->dataType = &d->format->dataType;
      shlist_insert(c->kindAdjust, adjust);
    }
  }
  std::int16_t result = 0;
  if (richText) {
    RPRichTextSettings* s = rpRichTextSettingsOf(r);
    if (!s) return 1;
    d->next = s->firstCompute;
    if (s->firstCompute) s->firstCompute->prev = d;
    s->firstCompute = d;
    if (d->name) {
      ++r->richTextNamedFields;
      if (r->nameTable) shhash_insert(r->nameTable, d);
    }
  } else {
    result = rpAppendObjectDef(c, p.band, d, rpRightEdge(d->x, d->width), d->border);
  }
  d->accessibleDescription = p.accessibleDescription;
  d->accessibleName = p.accessibleName;
  d->accessibleRole = p.accessibleRole;
  if (r->objectCounter < 32000) {
    ++r->objectCounter;
    d->number = r->objectCounter;
  }
  return result;
}

// ---------------------------------------------------------------- shared object part

RPTextLikeGob::RPTextLikeGob(RPObjectDef* d, RPFontRecord* fontRecord, RPObjectBackground* bg,
                             RPAttrValue** effectsBlock)
    : RPGob(d) {
  if (!d) return;
  tooltip = new RPTooltip(d, d->tooltip);
  background = new RPBackground(d, &bg->mode, bg->values);
  font = new RPFont(d, fontRecord);
  effects = new RPEffects(d, effectsBlock);
}

RPTextLikeGob::~RPTextLikeGob() {
  delete background;
  delete font;
  delete effects;
}

template <typename Record>
RPTextLikeGobOf<Record>::RPTextLikeGobOf(Record* d)
    : RPTextLikeGob(d, d ? d->font : nullptr, d ? &d->background : nullptr, d ? d->effects : nullptr) {}

template <typename Record>
std::int32_t RPTextLikeGobOf<Record>::GetX(RPInstance* r) {
  return Def() ? rpAttrEval(r, Def()->x) : 0;
}
template <typename Record>
std::int32_t RPTextLikeGobOf<Record>::GetY(RPInstance* r) {
  return Def() ? rpAttrEval(r, Def()->y) : 0;
}
template <typename Record>
std::int32_t RPTextLikeGobOf<Record>::GetWidth(RPInstance* r) {
  return Def() ? rpAttrEval(r, Def()->width) : 0;
}
template <typename Record>
std::int32_t RPTextLikeGobOf<Record>::GetHeight(RPInstance* r) {
  return Def() ? rpAttrEval(r, Def()->height) : 0;
}
template <typename Record>
std::int16_t RPTextLikeGobOf<Record>::GetBorder(RPInstance* r) {
  return Def() ? static_cast<std::int16_t>(rpAttrEval(r, Def()->border)) : 0;
}
template <typename Record>
std::int32_t RPTextLikeGobOf<Record>::GetDesignX(RPInstance* r) {
  return Def() ? rpUnitsToPixelsX(r, rpAttrConstant(Def()->x)) : 0;
}
template <typename Record>
std::int32_t RPTextLikeGobOf<Record>::GetDesignWidth(RPInstance* r) {
  return Def() ? rpUnitsToPixelsX(r, rpAttrConstant(Def()->width)) : 0;
}

template <typename Record>
void RPTextLikeGobOf<Record>::InvalidateAttributes() {
  if (Record* d = Def()) rpMarkGobForEvaluation({d->x, d->y, d->height, d->width}, d->font);
}

template <typename Record>
void RPTextLikeGobOf<Record>::BindAttributeBlock() {
  if (font && Def()) font->record = Def()->font;
}

template <typename Record>
void RPTextLikeGobOf<Record>::WriteOpening(RPRequestContext* w, const char16_t* opening) const {
  rpGobPut(w, opening);
  rpWriteCommonAttrs(w, Def());
  if (font) font->WriteSyntax(w);
  if (tooltip) tooltip->WriteSyntax(w);
  if (effects) effects->WriteSyntax(w);
  if (background) background->WriteSyntax(w);
}

template <typename Record>
void RPTextLikeGobOf<Record>::WriteClosing(RPRequestContext* w) const {
  const Record* d = Def();
  rpSynPutQuoted(w, d->accessibleDescription, u"accessibledescription");
  rpSynPutQuoted(w, d->accessibleName, u"accessiblename");
  rpWriteAccessibleRole(w, d->accessibleRole);
  rpGobPut(w, u")\r\n");
}

template <typename Record>
void RPTextLikeGobOf<Record>::ReleaseValues(RPRequestContext* c, std::initializer_list<RPAttrValue**> values) {
  Record* d = Def();
  rpFreeGobGroupValues(c, d, d->font, &d->background, d->effects);
  for (RPAttrValue** v : values) {
    rpReleaseExpr(c, *v);
    *v = nullptr;
  }
  rpFreeHtmlLinkBlock(c ? &c->compile : nullptr, &d->html);
}

template class RPTextLikeGobOf<RPTextDef>;
template class RPTextLikeGobOf<RPComputeDef>;
template class RPTextLikeGobOf<RPGroupBoxDef>;
template class RPTextLikeGobOf<RPButtonDef>;

// ---------------------------------------------------------------- text

RPGobFields RPTextGob::Fields() const {
  RPTextDef* d = Def();
  return RPGobFields{&d->x,    &d->y,    &d->width,           &d->height,           &d->color,
                     &d->alignment, &d->border, &d->text,     &d->html,             &d->htmlValueIsHtml,
                     &d->htmlAppendedHtml, &d->accessibleName, &d->accessibleDescription, &d->accessibleRole};
}

std::int16_t RPTextGob::Describe(RPRequestContext* c, const char16_t* path) {
  if (!definition) return 1;
  const std::int16_t group = rpGroupsDescribe(c, Groups(), path);
  if (group >= 0) return group > 0 ? 0 : 1;
  const RPAttrRole role = rpGobRole(kTextClass, path);
  if (role == R::None) return 1;
  if (role == R::Attributes) {
    put_attribute_lists(c, kTextClass, false);
    return 0;
  }
  return rpDescribeGobAttr(c, kTextClass, definition, Fields(), role);
}

std::int16_t RPTextGob::Modify(RPRequestContext* c, const char16_t* path) {
  if (!definition) return 1;
  const std::int16_t group = rpGroupsModify(c, Groups(), path);
  if (font) Def()->font = font->record;
  if (group >= 0) return group > 0 ? 0 : 1;
  const RPAttrRole role = rpGobRole(kTextClass, path);
  if (role == R::None || !rpAcceptEqualsSign(c)) return 1;
  return rpModifyGobAttr(c, kTextClass, definition, Fields(), role);
}

void RPTextGob::WriteSyntax(RPRequestContext* w) {
  const RPTextDef* d = Def();
  if (!d) return;
  WriteOpening(w, u"text(");
  rpSynPutQuoted(w, d->color, u"color");
  rpSynPutQuoted(w, d->alignment, u"alignment");
  rpSynPutQuoted(w, d->border, u"border");
  rpSynPutPlace(w, d->x, d->y, d->height, d->width);
  rpSynPutQuoted(w, d->text, u"text");
  rpWriteHtmlLink(w, d->html);
  rpSynPutQuoted(w, d->htmlValueIsHtml, u"html.valueishtml");
  rpSynPutQuoted(w, d->htmlAppendedHtml, u"html.appendedhtml");
  WriteClosing(w);
}

void RPTextGob::Destroy(RPRequestContext* c) {
  RPTextDef* d = Def();
  if (!d) return;
  RPGob::Destroy(c);
  ReleaseValues(c, {&d->color, &d->alignment, &d->border, &d->x, &d->y, &d->height, &d->width, &d->text,
                    &d->htmlValueIsHtml, &d->htmlAppendedHtml, &d->accessibleName, &d->accessibleDescription});
  FreeDefinition(c);
}

void RPTextGob::RecompileExpressions(RPInstance* r) {
  RPTextDef* d = Def();
  if (!d || !r) return;
  RPEngineServices& s = rpEngineServices();
  s.UnregisterDependencies(r, d);
  RPGob::RecompileExpressions(r);
  rpRecompileGobGroupValues(r, d, d->font, &d->background, d->effects);
  for (RPAttrValue** v : {&d->color, &d->x, &d->y, &d->height, &d->width, &d->alignment, &d->border, &d->text})
    rpRecompileExpr(r, v, 1, nullptr);
  s.RegisterDependencies(r, d);
}

void RPTextGob::FreeExpressions(RPRequestContext* c) {
  RPTextDef* d = Def();
  if (!d) return;
  ReleaseValues(c, {&d->color, &d->alignment, &d->border, &d->htmlValueIsHtml});
}


std::int32_t RPTextGob::NeededHeight(RPInstance* r) {
  RPTextDef* d = Def();
  if (!d || !r) return 0;
  const std::int32_t width = rpAttrEval(r, d->width);
  const std::int32_t alignment = rpAttrEval(r, d->alignment);
  return text_height(r, d, d->font, rpEngineServices().EvalText(r, d->text), width, alignment, d->height, 0);
}

std::int32_t RPTextGob::GetTextAreaWidth(RPInstance* r) {
  RPTextDef* d = Def();
  if (!d || !r) return 0;
  const std::int32_t alignment = rpAttrEval(r, d->alignment);
  if (alignment >= 1 && alignment <= 3) return GetWidth(r);
  char16_t* text = rpEngineServices().EvalText(r, d->text);
  std::int32_t width = 0;
  if (text) {
    bool oneLine = std::char_traits<char16_t>::length(text) <= 255;
    for (const char16_t* p = text; oneLine && *p; ++p) oneLine = *p != u'\r' && *p != u'\n';
    const std::u16string shown = oneLine ? without_mnemonics(text) : std::u16string(text);
    width = rpScreen().MeasureTextWidth(r, d->font, shown.c_str());
    kvstg_fee(r->storage, text);
  }
  return width;
}


// ---------------------------------------------------------------- compute

RPGobFields RPComputeGob::Fields() const {
  RPComputeDef* d = Def();
  return RPGobFields{&d->x,    &d->y,    &d->width,         &d->height,           &d->color,
                     &d->alignment, &d->border, nullptr,    &d->html,             &d->htmlValueIsHtml,
                     &d->htmlAppendedHtml, &d->accessibleName, &d->accessibleDescription, &d->accessibleRole};
}

std::int16_t RPComputeGob::Describe(RPRequestContext* c, const char16_t* path) {
  RPComputeDef* d = Def();
  if (!d) return 1;
  const std::int16_t group = rpGroupsDescribe(c, Groups(), path);
  if (group >= 0) return group > 0 ? 0 : 1;
  const RPAttrRole role = rpGobRole(kComputeClass, path);
  const bool richText = c->instance && c->instance->processing == RP_STYLE_RICHTEXT;
  switch (role) {
    case R::None:
    case R::CrosstabRepeat: return 1;
    case R::Attributes: put_attribute_lists(c, kComputeClass, true); return 0;
    case R::Coltype: rpSynPutText(c, rpComputeColtypeWord(d->expression ? d->expression->kind : 0)); return 0;
    case R::Expression: rpSynPutConstant(c, d->expression, u"?"); return 0;
    case R::Format: rpSynPutConstant(c, d->format, u"?"); return 0;
    case R::WidthAutosize:
      if (!richText) return 1;
      rpSynPutLong(c, (d->flags & RP_GOB_WIDTH_AUTOSIZE) ? 1 : 0);
      return 0;
    case R::LineRemove:
    case R::Multiline:
      if (!richText) return 1;
      rpSynPutYesNo(c, role == R::LineRemove ? d->lineRemove : d->multiline);
      return 0;
    default: return rpDescribeGobAttr(c, kComputeClass, d, Fields(), role);
  }
}

std::int16_t RPComputeGob::Modify(RPRequestContext* c, const char16_t* path) {
  RPComputeDef* d = Def();
  RPInstance* r = c->instance;
  if (!d || !r) return 1;
  const std::int16_t group = rpGroupsModify(c, Groups(), path);
  if (font) d->font = font->record;
  if (group >= 0) return group > 0 ? 0 : 1;
  const RPAttrRole role = rpGobRole(kComputeClass, path);
  if (role == R::None || !rpAcceptEqualsSign(c)) return 1;
  const bool richText = r->processing == RP_STYLE_RICHTEXT;
  RPRequestFollowUp& follow = c->followUp;
  switch (role) {
    case R::Expression: {
      std::int16_t error = 0;
      RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_ANYTYPE);
      if (error || !node) return 1;
      follow.aggregateRecompute = 1;
      rpReplaceGobValue(c, d, &d->expression, node);
      return 0;
    }
    case R::Format: {
      if (!d->expression) return 1;
      std::int16_t error = 0;
      RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_FORMAT);
      if (error || !node) return 1;
      node->dataType = rpComputeColumnType(d->expression->kind);
      if (c->crosstab) follow.noCrosstabRebuild = 1;
      rpReplaceGobValue(c, d, &d->format, node);
      return 0;
    }
    case R::WidthAutosize: {
      std::int32_t n = 0;
      if (!richText || !rpParseSignedLong(c, &n)) return 1;
      d->flags = static_cast<std::uint16_t>(n ? d->flags | RP_GOB_WIDTH_AUTOSIZE : d->flags & ~RP_GOB_WIDTH_AUTOSIZE);
      if (n) r->cursorTracking = 1;
      return 0;
    }
    case R::LineRemove:
    case R::Multiline: {
      if (!richText) return 1;
      std::int16_t error = 0;
      const std::int16_t on = rpParseKeyword(c, &error);
      if (error) return 1;
      (role == R::LineRemove ? d->lineRemove : d->multiline) = on ? 1 : 0;
      return 0;
    }
    default:
      break;
  }
  const std::int16_t result = rpModifyGobAttr(c, kComputeClass, d, Fields(), role);
  if (result == 0 && r->HasObjectList()) {
    if (role == R::X) {
      if (d->band == r->detail) {
        follow.gridRefresh = 1;
      } else {
        rpEngineServices().ObjectListChanged(r);
        follow.gridColumnList = 1;
      }
    } else if (role == R::Width) {
      follow.objectListRefresh = 1;
    }
  }
  return result;
}

void RPComputeGob::WriteSyntax(RPRequestContext* w) {
  const RPComputeDef* d = Def();
  if (!d) return;
  WriteOpening(w, u"compute(");
  rpSynPutQuoted(w, d->color, u"color");
  rpSynPutPlace(w, d->x, d->y, d->height, d->width);
  rpSynPutQuoted(w, d->format, u"format");
  rpSynPutQuoted(w, d->expression, u"expression");
  rpSynPutQuoted(w, d->alignment, u"alignment");
  rpSynPutQuoted(w, d->border, u"border");
  rpWriteHtmlLink(w, d->html);
  rpSynPutQuoted(w, d->htmlValueIsHtml, u"html.valueishtml");
  rpSynPutQuoted(w, d->htmlAppendedHtml, u"html.appendedhtml");
  rpGobPut(w, d->crosstabRepeat ? u"crosstab.repeat=yes " : u"crosstab.repeat=no ");
  WriteClosing(w);
}

void RPComputeGob::Destroy(RPRequestContext* c) {
  RPComputeDef* d = Def();
  if (!d) return;
  RPGob::Destroy(c);
  ReleaseValues(c, {&d->color, &d->x, &d->y, &d->height, &d->width, &d->format, &d->expression, &d->alignment,
                    &d->border, &d->htmlValueIsHtml, &d->htmlAppendedHtml, &d->accessibleName,
                    &d->accessibleDescription});
  FreeDefinition(c);
}

void RPComputeGob::RecompileExpressions(RPInstance* r) {
  RPComputeDef* d = Def();
  if (!d || !r) return;
  RPEngineServices& s = rpEngineServices();
  s.UnregisterDependencies(r, d);
  RPGob::RecompileExpressions(r);
  rpRecompileGobGroupValues(r, d, d->font, &d->background, d->effects);
  for (RPAttrValue** v : {&d->color, &d->x, &d->y, &d->height, &d->width}) rpRecompileExpr(r, v, 1, nullptr);
  rpRecompileExpr(r, &d->expression, 0, nullptr);
  rpRecompileExpr(r, &d->format, 1, nullptr);
  if (d->format) d->format->dataType = rpComputeColumnType(d->expression ? d->expression->kind : 0);
  rpRecompileExpr(r, &d->alignment, 1, nullptr);
  rpRecompileExpr(r, &d->border, 1, nullptr);
  s.RegisterDependencies(r, d);
}

void RPComputeGob::FreeExpressions(RPRequestContext* c) {
  RPComputeDef* d = Def();
  if (!d) return;
  ReleaseValues(c, {&d->color, &d->format, &d->alignment, &d->border, &d->htmlValueIsHtml});
}


std::int32_t RPComputeGob::NeededHeight(RPInstance* r) {
  RPComputeDef* d = Def();
  if (!d || !r) return 0;
  const std::int32_t width = rpAttrEval(r, d->width);
  const std::int32_t alignment = rpAttrEval(r, d->alignment);
  char16_t* value = rpEngineServices().FormatValue(r, d->expression, d->format);
  // The print-preview correction of the object that the report shows.
  std::int32_t spacing = 0;
  if (r->report) {
    if (const RPGob* shown = r->report->FindGob(d)) spacing = shown->PreviewOffset(r, GetY(r));
  }
  return text_height(r, d, d->font, value, width, alignment, d->height, spacing);
}

std::int32_t RPComputeGob::GetTextAreaWidth(RPInstance* r) {
  RPComputeDef* d = Def();
  if (!d || !r) return 0;
  const std::int32_t alignment = rpAttrEval(r, d->alignment);
  if (alignment >= 1 && alignment <= 3) return GetWidth(r);
  char16_t* value = rpEngineServices().FormatValue(r, d->expression, d->format);
  const std::int32_t width = value ? rpScreen().MeasureTextWidth(r, d->font, value) : 0;
  if (value) kvstg_fee(r->storage, value);
  return width;
}


// ---------------------------------------------------------------- rich-text field list

void rpWriteRichTextComputes(RPRequestContext* w, const RPInstance* r) {
  if (!r || !r->richText) return;
  // The list is linked newest first: written from its end, the fields keep
  // the order of the syntax they came from.
  const RPObjectDef* last = r->richText->firstCompute;
  while (last && last->next) last = last->next;
  for (const RPObjectDef* o = last; o; o = o->prev) {
    if (o->kind != RP_GOB_COMPUTE) continue;
    const auto* d = static_cast<const RPComputeDef*>(o);
    // An unnamed field is written without a name, as it was read.
    rpGobPut(w, u"compute(");
    if (d->name && *d->name) {
      rpGobPut(w, u"name=");
      rpGobPut(w, d->name);
      rpGobPut(w, u" ");
    }
    rpGobPut(w, d->lineRemove ? u"lineremove=yes " : u"lineremove=no ");
    rpGobPut(w, d->multiline ? u"multiline=yes " : u"multiline=no ");
    rpGobPut(w, (d->flags & RP_GOB_WIDTH_AUTOSIZE) ? u"width.autosize=yes " : u"width.autosize=no ");
    rpSynPutQuoted(w, d->width, u"width");
    rpSynPutQuoted(w, d->alignment, u"alignment");
    rpSynPutQuoted(w, d->format, u"format");
    rpSynPutQuoted(w, d->expression, u"expression");
    rpSynPutQuoted(w, d->visible, u"visible");
    rpGobPut(w, u")\r\n");
  }
}
