// Header texts placed in the upper header bands of generated crosstabs.
#include "engine/styles/crosstab/rpxtheadertext.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpdatasource.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/rpexpr.h"
#include "engine/instance/rpgrid.h"
#include "engine/instance/rpinstance.h"
#include "engine/styles/crosstab/rpxtdef.h"
#include "engine/styles/crosstab/rpxtnames.h"
#include "engine/styles/crosstab/rpxtobjname.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"

namespace {

RPAttrValue* copy_value(RPInstance* r, const RPAttrValue* v) {
  if (!v) return nullptr;
  return reinterpret_cast<RPAttrValue*>(rpExprCopy(r, reinterpret_cast<const RPExprNode*>(v), nullptr));
}

// Widening character by character is enough, since to_string gives only digits and a minus sign.
std::u16string number_text(std::int32_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// A fixed position value in report units (unit kind 1 horizontal, 2
// vertical) with its pixels.
RPAttrValue* fixed_value(RPInstance* r, std::int32_t units, std::int16_t unitKind) {
  RPAttrValue* v = rpExprCompileReport(r, number_text(units).c_str(), RP_KIND_NUMATTR, 1);
  if (!v) return nullptr;
  v->unitKind = unitKind;
  v->constant.integer = units;
  // Both forms are kept: the constant in report units, which units_of reads, and the current value
  // in pixels, converted along the axis of the unit kind.
  v->current.integer = unitKind == RP_UNIT_HORIZONTAL ? rpUnitsToPixelsX(r, units) : rpUnitsToPixelsY(r, units);
  return v;
}

std::int32_t units_of(const RPAttrValue* v) { return v ? v->constant.integer : 0; }

// A text attribute holding the text as a constant, as the definition
// syntax states one. A tab would start an expression there: header values
// come from the data, so a tab becomes a blank and nothing of the value is
// ever compiled.
RPAttrValue* constant_text(RPInstance* r, std::u16string text) {
  for (char16_t& c : text)
    if (c == u'\t') c = u' ';
  // The context is created on first use. If there is still none, the text attribute stays none.
  if (!r->exprContext) rpExprCreateContext(r);
  char16_t error[RP_EXPR_ERROR_SIZE] = {};
  return r->exprContext ? rpExprCompile(r->exprContext, text.c_str(), RP_KIND_TEXT, 1, error) : nullptr;
}

// The header entry of a column object in the slot (1-based), or none.
const char16_t* header_entry(RPInstance* r, const RPGob* o, std::int32_t slot) {
  // None and an empty text mean different things here: none says that the object has no such entry
  // and ends a run, while an empty slot comes back as "" and can form a run with equally empty
  // neighbours.
  const RPObjectDef* d = o ? o->definition : nullptr;
  if (!d || d->kind != RP_GOB_COLUMN || !r->dataTable) return nullptr;
  const std::int16_t c = static_cast<const RPColumnDef*>(d)->column;
  if (c < 1 || c >= r->dataTable->columnCount) return nullptr;
  const RPCrosstabHeaders* h = rpCrosstabHeaders(&r->dataTable->columns[c]);
  if (!h || !h->texts || slot < 1 || slot > h->count) return nullptr;
  return h->texts[slot] ? h->texts[slot] : u"";
}

// Bands are numbered from 1; a number below 1 or beyond the last header band gives none.
RPBandDef* header_band(RPInstance* r, std::int32_t number) {
  RPBandDef* b = r->header;
  for (std::int32_t n = 1; b && n < number; ++n) b = b->next;
  return number >= 1 ? b : nullptr;
}

}  // namespace

std::int32_t CrosstabCountSpan(RPInstance* r, RPGob* column, std::int32_t slot) {
  const char16_t* own = r ? header_entry(r, column, slot) : nullptr;
  if (!own) return 1;
  std::int32_t span = 1;
  for (RPGob* o = column->next; o; o = o->next) {
    const char16_t* entry = header_entry(r, o, slot);
    // With the entries 1999, 1999, 2000 the count from the first column is 2. A subtotal between
    // two columns also ends the run, because a computed field has no header entry.
    if (!entry || std::u16string_view(entry) != own) break;
    ++span;
  }
  return span;
}

std::int32_t CrosstabSpanHeaderWidth(RPInstance* r, const CrosstabBuild* b, std::int32_t band, RPGob* column,
                                     RPTextDef* text) {
  const RPObjectDef* d = column ? column->definition : nullptr;
  if (!r || !b || !d || d->kind != RP_GOB_COLUMN) return 1;
  const std::int32_t items = b->columnItems ? b->columnItems->count : 0;
  const std::int32_t values = b->valueItems ? b->valueItems->count : 0;
  if (static_cast<const RPColumnDef*>(d)->column <= b->rowColumnCount) return 1;
  // By the band's 0-based index L: the first band names, band L shows
  // header level L (slot L), the band after the levels the columns' own
  // headers.
  const std::int32_t level = band - 1;
  // With 2 column items and one value, band 2 has level 1 and is counted, while band 3 has level 2
  // and returns 1. With two values, band 3 is counted over slot 2 as well.
  if (level <= 0 || level > items || (level == items && values == 1)) return 1;
  const std::int32_t span = CrosstabCountSpan(r, column, level);
  if (span <= 1 || !text) return span;
  // Each object stepped over was counted by CrosstabCountSpan, so it is known to be a column with
  // a definition, and the cast of the last one below holds.
  RPGob* last = column;
  for (std::int32_t i = 1; i < span && last->next; ++i) last = last->next;
  const auto* first = static_cast<const RPColumnDef*>(d);
  const auto* end = static_cast<const RPColumnDef*>(last->definition);
  // A first column at 100 and a last one at 300 with width 80 give 300 - 100 + 80 = 280, plus one
  // pixel in units. Gaps between the columns are thus covered too.
  const std::int32_t width =
      units_of(end->x) - units_of(first->x) + units_of(end->width) + CrosstabPixelsToUnitsX(r, 1);
  // The old width is freed only once the new value exists, so a failure keeps the text at its
  // former width.
  if (RPAttrValue* w = fixed_value(r, width, RP_UNIT_HORIZONTAL)) {
    if (text->width) rpExprFree(r, text->width);
    text->width = w;
  }
  return span;
}

namespace {

// A copy of a text definition for a new object: its list links, name and
// run-time records cleared; its attribute values copied (or, with shareFrom,
// taken over from that clone and marked shared, so that neither frees
// them); the font record shared. Position and text are the caller's.
RPTextDef* copy_text_definition(RPInstance* r, const RPTextDef* t, RPTextDef* shareFrom) {
  auto* d = static_cast<RPTextDef*>(kvstg_alc(r->storage, sizeof(RPTextDef), r->pool));
  if (!d) return nullptr;
  // The byte copy takes over each pointer of the source. Those not cleared or copied below, namely
  // position, size and text, still belong to the source until the caller replaces them.
  std::memcpy(static_cast<void*>(d), shareFrom ? shareFrom : t, sizeof *d);
  d->next = d->prev = nullptr;
  d->name = nullptr;
  d->runtime = nullptr;
  d->work = nullptr;
  d->html = nullptr;
  // An attribute value missing from this list would be held by both definitions without being
  // copied or marked shared, so a new attribute of RPTextDef has to be added here.
  std::vector<RPAttrValue**> values = {&d->visible,   &d->tag,       &d->pointer,          &d->color,
                                       &d->effects[0], &d->effects[1], &d->alignment,      &d->border,
                                       &d->htmlValueIsHtml, &d->htmlAppendedHtml, &d->accessibleName,
                                       &d->accessibleDescription, &d->background.mode};
  for (RPAttrValue*& v : d->tooltip) values.push_back(&v);
  for (RPAttrValue*& v : d->background.values) values.push_back(&v);
  for (RPAttrValue** v : values) {
    if (!*v) continue;
    if (shareFrom) {
      (*v)->shared = 1;
    } else {
      *v = copy_value(r, *v);
    }
  }
  // The mark sits in the font record itself, so the source definition sees it as well as the copy.
  if (d->font) d->font->shared = 1;
  return d;
}

bool place_definition(RPInstance* r, RPBandDef* band, RPTextDef* d) {
  return CrosstabPlaceDefinition(r, band, d, d->border);
}

}  // namespace

bool CrosstabPlaceDefinition(RPInstance* r, RPBandDef* band, RPObjectDef* d, const RPAttrValue* border) {
  // The band's object is looked up before anything is changed, so that a definition is not
  // appended to a band that cannot make objects.
  RPBand* bandObject = band && r && r->report ? r->report->FindBand(band) : nullptr;
  if (!bandObject || !d) return false;
  RPCompileContext placing{};
  placing.storage = r->storage;
  placing.pool = r->pool;
  placing.instance = r;
  // The places may be missing for some kinds of object, and a place may hold no value; the right
  // edge is then worked out from none.
  RPAttrValue** x = rpObjectXPlace(d);
  RPAttrValue** w = rpObjectWidthPlace(d);
  rpAppendObjectDef(&placing, band, d, rpRightEdge(x ? *x : nullptr, w ? *w : nullptr), border);
  return bandObject->CreateGob(d) != nullptr;
}

RPTextDef* CrosstabMakeHeaderText(RPInstance* r, const RPTextDef* t, const std::u16string& shown,
                                  const CrosstabBuild* b, std::int32_t bandNumber, RPGob* column,
                                  std::int32_t* span) {
  // The span is set before the first early return, so a caller that steps on by it has a usable
  // value even when no text is made.
  if (span) *span = 1;
  RPBandDef* band = r && t ? header_band(r, bandNumber) : nullptr;
  if (!band || !r->report || !r->report->FindBand(band)) return nullptr;
  RPTextDef* d = copy_text_definition(r, t, nullptr);
  if (!d) return nullptr;
  // The four position values and the text are made anew, replacing the template's pointers that
  // came with the byte copy.
  d->x = fixed_value(r, units_of(t->x), RP_UNIT_HORIZONTAL);
  d->width = fixed_value(r, units_of(t->width), RP_UNIT_HORIZONTAL);
  d->y = fixed_value(r, units_of(t->y), RP_UNIT_VERTICAL);
  d->height = fixed_value(r, units_of(t->height), RP_UNIT_VERTICAL);
  d->text = constant_text(r, shown);
  place_definition(r, band, d);
  // The text has its own width by now, so the value that CrosstabSpanHeaderWidth frees is this
  // copy's and not the template's.
  const std::int32_t n = CrosstabSpanHeaderWidth(r, b, bandNumber, column, d);
  if (span) *span = n;
  return d;
}

RPAttrValue* CrosstabCopyExpr(RPInstance* r, const RPAttrValue* value, const char16_t* substitution) {
  if (!r || !value) return nullptr;
  auto* copy = reinterpret_cast<RPAttrValue*>(rpExprCopy(r, reinterpret_cast<const RPExprNode*>(value), substitution));
  // A constant text states the substituted value, so that it is written so.
  if (copy && substitution && copy->kind == RP_KIND_TEXT && !copy->expr && copy->constant.text) {
    // The duplicate is made before the old text is freed; if it fails, the copy keeps the text it
    // came with.
    if (char16_t* stated = kvstg_strdup(r->storage, copy->constant.text, r->pool)) {
      if (copy->text) kvstg_fee(r->storage, copy->text);
      copy->text = stated;
    }
  }
  return copy;
}

RPBandDef* CrosstabMapBand(RPInstance* r, const RPObjectDef* templ) {
  const RPBandDef* band = r && templ ? templ->band : nullptr;
  if (!band) return nullptr;
  const auto* source = static_cast<const RPInstance*>(r->crosstabSource);
  // A band of the report itself, or the corresponding band of the template.
  for (const RPInstance* owner : {static_cast<const RPInstance*>(r), source}) {
    if (!owner) continue;
    // The number of the header band carries over: the third header band of the source gives the
    // third of the report, or none if the report has only two.
    std::int32_t n = 1;
    for (const RPBandDef* h = owner->header; h; h = h->next, ++n)
      if (h == band) return header_band(r, n);
    const RPBandDef* const from[] = {owner->detail, owner->footer, owner->summary, owner->foreground,
                                     owner->background};
    // Both arrays must list the bands in the same order, since the index found in one is used in
    // the other.
    RPBandDef* const to[] = {r->detail, r->footer, r->summary, r->foreground, r->background};
    for (std::size_t i = 0; i < 5; ++i)
      if (from[i] && from[i] == band) return to[i];
    // A group band: the band of the report's group at the same place.
    RPGroupDef* mine = r->groups;
    // Both group lists are walked in step. Once the report has no more groups, mine stays none,
    // and a band of a further source group gives none.
    for (const RPGroupDef* g = owner->groups; g; g = g->next, mine = mine ? mine->next : nullptr) {
      if (g->headerBand == band) return mine ? mine->headerBand : nullptr;
      if (g->trailerBand == band) return mine ? mine->trailerBand : nullptr;
    }
  }
  return nullptr;
}

RPTextDef* CrosstabCloneHeaderText(RPInstance* r, const RPTextDef* t, RPGob* positionObject, RPTextDef* shareFrom,
                                   const char16_t* substitution, std::uint32_t occurrence) {
  if (!r || !t || !positionObject || !positionObject->definition) return nullptr;
  RPBandDef* band = CrosstabMapBand(r, t);
  if (!band || !r->report || !r->report->FindBand(band)) return nullptr;
  RPTextDef* d = copy_text_definition(r, t, shareFrom);
  if (!d) return nullptr;
  // From occurrence 1 on the name is made unique; occurrence 0 takes the template's name as it
  // stands. The copied definition has no name yet, so without either it stays unnamed.
  if (occurrence >= 1) {
    CrosstabUniqueObjectName(r, d, occurrence, t->name);
  } else if (t->name) {
    CrosstabSetObjectName(r, d, t->name);
  }
  RPAttrValue** x = rpObjectXPlace(positionObject->definition);
  // Without an x of its own at the position object, the clone falls back to the template's x.
  d->x = fixed_value(r, x && *x ? units_of(*x) : units_of(t->x), RP_UNIT_HORIZONTAL);
  d->width = fixed_value(r, units_of(t->width), RP_UNIT_HORIZONTAL);
  d->y = fixed_value(r, units_of(t->y), RP_UNIT_VERTICAL);
  d->height = fixed_value(r, units_of(t->height), RP_UNIT_VERTICAL);
  // The text is copied even with shareFrom, because the substitution differs from one column group
  // to the next.
  d->text = CrosstabCopyExpr(r, t->text, substitution);
  place_definition(r, band, d);
  return d;
}

RPTextDef* CrosstabPlaceHeaderText(RPInstance* r, const CrosstabBuild* b, std::int32_t position,
                                   const std::u16string& text, std::int32_t band, std::int32_t* span) {
  if (span) *span = 1;
  RPObjectList* list = rpObjectList(r);
  if (!list || position < 0 || position >= list->count) return nullptr;
  const RPObjectListElement& e = list->elements[static_cast<std::size_t>(position)];
  const RPTextDef* templ = nullptr;
  // The first text object at the position serves as the template; the position's own object is
  // handed on below as the column from which the span is counted.
  for (RPGob* o : e.subList) {
    if (o && o->definition && o->definition->kind == RP_GOB_TEXT) {
      templ = static_cast<const RPTextDef*>(o->definition);
      break;
    }
  }
  if (!templ) return nullptr;
  RPTextDef* made = CrosstabMakeHeaderText(r, templ, text, b, band, e.object, span);
  if (made && made->x) made->x->current.integer = rpUnitsToPixelsX(r, made->x->constant.integer);
  return made;
}

void CrosstabPlaceHeaderTexts(RPInstance* n, const CrosstabBuild* b, bool dynamic) {
  RPObjectList* list = rpObjectList(n);
  if (!n || !b || !list || !b->columnItems || !b->valueItems) return;
  const std::int32_t items = b->columnItems->count;
  const std::int32_t values = b->valueItems->count;
  // Band 1: the value's description above the row columns, the column items'
  // names after it.
  if (values == 1) {
    const std::u16string v = CrosstabTrimmed(b->valueItems->items[0]->text);
    CrosstabPlaceHeaderText(n, b, 0, CrosstabValueDescription(nullptr, v.c_str()), 1, nullptr);
  }
  // Item i goes over position i + 1, as position 0 holds the value's description. A position
  // beyond the list simply gets no text.
  for (std::int32_t i = 0; i < items; ++i) {
    const std::u16string item = CrosstabTrimmed(b->columnItems->items[i]->text);
    // (CrosstabIsPlainName answers 0 for a plain name.)
    const std::u16string name = !CrosstabIsPlainName(item.c_str())
                                    ? rpSynWordCap(item)
                                    : CrosstabUniqueObjectName(n, nullptr, 1, item.c_str());
    CrosstabPlaceHeaderText(n, b, i + 1, name, 1, nullptr);
  }
  // Per level, one text over each run of columns sharing the level's value.
  const std::int32_t levels = values == 1 ? items - 1 : items;
  for (std::int32_t k = 0; k < levels; ++k) {
    for (std::int32_t p = 0; p < list->count;) {
      RPGob* o = list->ObjectAt(p);
      // Slot k + 1 and band k + 2 belong together: CrosstabSpanHeaderWidth takes the level as band
      // - 1, which is this slot again. An entry also proves that the object is a column, which the
      // cast below relies on.
      const char16_t* entry = header_entry(n, o, k + 1);
      const RPObjectDef* d = o ? o->definition : nullptr;
      if (!entry || !d || static_cast<const RPColumnDef*>(d)->column <= b->rowColumnCount) {
        ++p;
        continue;
      }
      std::int32_t span = 1;
      CrosstabPlaceHeaderText(n, b, p, entry, k + 2, &span);
      // A dynamic report has its template group only.
      if (dynamic) break;
      // A run of 3 columns from position 2 goes on at position 5, so its header value is not
      // placed again. The step is at least 1, which lets the loop end.
      p += span > 1 ? span : 1;
    }
  }
  // Band 2: above each subtotal its level's value and its value's name;
  // above the grand totals, with more than one value, "Total " and the name.
  std::vector<std::int32_t> aggregates;
  // Holds the numbers of the value items that are aggregates, in their order; subtotals and grand
  // totals are expected in the same order below.
  for (std::int32_t a = 0; a < values; ++a)
    if (CrosstabIsAggregateValue(CrosstabTrimmed(b->valueItems->items[a]->text))) aggregates.push_back(a);
  auto value_name = [&](std::int32_t a) {
    const std::u16string name = CrosstabValueName(CrosstabTrimmed(b->valueItems->items[a]->text).c_str());
    return CrosstabTrimmed((!CrosstabIsPlainName(name.c_str()) ? rpSynWordCap(name)
                                                               : CrosstabUniqueObjectName(n, nullptr, 1, name.c_str()))
                               .c_str());
  };
  const RPGob* lastColumn = nullptr;
  std::vector<std::pair<std::int32_t, std::int32_t>> pending;  // (level, value) of the subtotals to come
  std::size_t grand = 0;
  // With 10 objects and 2 aggregate values the grand totals are positions 8 and 9.
  const std::int32_t grandFrom = list->count - static_cast<std::int32_t>(aggregates.size());
  for (std::int32_t p = 0; p < list->count; ++p) {
    RPGob* o = list->ObjectAt(p);
    const RPObjectDef* d = o ? o->definition : nullptr;
    if (!d) continue;
    if (d->kind == RP_GOB_COLUMN) {
      const std::int16_t c = static_cast<const RPColumnDef*>(d)->column;
      // The upper bound protects the access to columns[c - 1] below.
      if (c <= b->rowColumnCount || c > b->columnCount) continue;
      lastColumn = o;
      pending.clear();
      // Lists the subtotals due after this column: levelEnds 2 with the aggregates 0 and 1 gives
      // (1,0), (1,1), (2,0), (2,1). The list is then reversed, so that taking from its back
      // returns them in this order.
      for (std::int32_t lv = 1; lv <= b->columns[c - 1]->levelEnds; ++lv)
        for (std::int32_t a : aggregates) pending.emplace_back(lv, a);
      std::reverse(pending.begin(), pending.end());
    } else if (d->kind == RP_GOB_COMPUTE && !pending.empty()) {
      const auto [lv, a] = pending.back();
      pending.pop_back();
      // The value comes from the last column before the subtotal. With 3 items, level 1 reads slot
      // 2 and level 2 slot 1; level 3 would read slot 0, which has no entry, and then only the
      // name remains after trimming.
      const char16_t* value = header_entry(n, lastColumn, items - lv);
      CrosstabPlaceHeaderText(n, b, p, CrosstabTrimmed((std::u16string(value ? value : u"") + u" " + value_name(a)).c_str()),
                              2, nullptr);
    } else if (d->kind == RP_GOB_COMPUTE && p >= grandFrom && grand < aggregates.size()) {
      const std::int32_t a = aggregates[grand++];
      if (values > 1) CrosstabPlaceHeaderText(n, b, p, u"Total " + value_name(a), 2, nullptr);
    }
  }
}
