// The dynamic crosstab's result table and layout, made again after every
// retrieval from the template of its hidden source instance.
#include "engine/styles/crosstab/rpxtdynamic.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/containers/shlist.h"
#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "base/strings/kvtext.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/rpfilter.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpattrs.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rpgraphdef.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpdatasource.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/rpsyntax.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/rpexpr.h"
#include "engine/instance/rpgrid.h"
#include "engine/instance/rpinstance.h"
#include "engine/styles/crosstab/rpxtclass.h"
#include "engine/styles/crosstab/rpxtclone.h"
#include "engine/styles/crosstab/rpxtcopy.h"
#include "engine/styles/crosstab/rpxtfill.h"
#include "engine/styles/crosstab/rpxtheader.h"
#include "engine/styles/crosstab/rpxtheaderpath.h"
#include "engine/styles/crosstab/rpxtheadertext.h"
#include "engine/styles/crosstab/rpxtnames.h"
#include "engine/styles/crosstab/rpxtobjname.h"
#include "engine/styles/crosstab/rpxtsections.h"
#include "engine/styles/crosstab/rpxtsource.h"
#include "engine/styles/crosstab/rpxttemplate.h"

namespace {

// The instance keeps its Modify requests to itself (not to its template).
constexpr std::uint32_t RP_OPTION_KEEP_REQUESTS = 1u << 15;

// The copy comes from the instance's own storage and pool, so it does not depend on the storage of
// the text passed in. A null text gives null, so optional texts can be passed without a test.
char16_t* dup(RPInstance* r, const char16_t* text) { return text ? kvstg_strdup(r->storage, text, r->pool) : nullptr; }

// The digits and the minus sign are ASCII, so widening each char to a char16_t is enough: -12
// gives u"-12".
std::u16string number_text(std::int32_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// The places of every attribute value of an object definition (its
// expressions, texts, fonts, backgrounds, pens and brushes), by its kind.
std::vector<RPAttrValue**> value_places(RPObjectDef* d) {
  // The result holds addresses of fields, not values, so a caller can replace a value by writing
  // through it. A place may hold null, which callers test for. Places inside a font or an argument
  // list belong to that separate record, so a clone needs records of its own before its places are
  // written to.
  std::vector<RPAttrValue**> out{&d->visible, &d->tag, &d->pointer};
  for (RPAttrValue*& v : d->tooltip) out.push_back(&v);
  const auto add = [&](std::initializer_list<RPAttrValue**> places) { out.insert(out.end(), places); };
  const auto font = [&](RPFontRecord* f) {
    if (f)
      for (RPAttrValue*& v : f->values) out.push_back(&v);
  };
  const auto back = [&](RPObjectBackground& b) {
    out.push_back(&b.mode);
    for (RPAttrValue*& v : b.values) out.push_back(&v);
  };
  const auto pen = [&](RPPenBlock& p) { add({&p.style, &p.width, &p.color}); };
  switch (d->kind) {
    case RP_GOB_COLUMN: {
      auto* c = static_cast<RPColumnDef*>(d);
      font(c->font);
      back(c->background);
      add({&c->color, &c->effects[0], &c->effects[1], &c->x, &c->y, &c->height, &c->width, &c->alignment, &c->border,
           &c->format, &c->protect, &c->htmlValueIsHtml, &c->htmlAppendedHtml, &c->accessibleName,
           &c->accessibleDescription});
      break;
    }
    case RP_GOB_COMPUTE: {
      auto* c = static_cast<RPComputeDef*>(d);
      font(c->font);
      back(c->background);
      add({&c->color, &c->effects[0], &c->effects[1], &c->x, &c->y, &c->height, &c->width, &c->format,
           &c->expression, &c->alignment, &c->border, &c->htmlValueIsHtml, &c->htmlAppendedHtml, &c->accessibleName,
           &c->accessibleDescription});
      break;
    }
    case RP_GOB_TEXT: {
      auto* c = static_cast<RPTextDef*>(d);
      font(c->font);
      back(c->background);
      add({&c->color, &c->effects[0], &c->effects[1], &c->alignment, &c->border, &c->x, &c->y, &c->height, &c->width,
           &c->text, &c->htmlValueIsHtml, &c->htmlAppendedHtml, &c->accessibleName, &c->accessibleDescription});
      break;
    }
    case RP_GOB_ELLIPSE:
    case RP_GOB_RECTANGLE:
    case RP_GOB_ROUNDRECTANGLE: {
      auto* c = static_cast<RPRectDef*>(d);
      pen(c->pen);
      add({&c->brush.hatch, &c->brush.color, &c->x, &c->y, &c->height, &c->width});
      back(c->background);
      // A round rectangle is handled as a rectangle first; just the two corner sizes are added
      // here.
      if (d->kind == RP_GOB_ROUNDRECTANGLE) {
        auto* rr = static_cast<RPRoundRectDef*>(d);
        add({&rr->ellipseHeight, &rr->ellipseWidth});
      }
      break;
    }
    case RP_GOB_LINE: {
      auto* c = static_cast<RPLineDef*>(d);
      pen(c->pen);
      back(c->background);
      add({&c->x1, &c->y1, &c->x2, &c->y2});
      break;
    }
    case RP_GOB_BITMAP: {
      auto* c = static_cast<RPBitmapDef*>(d);
      add({&c->filename, &c->x, &c->y, &c->height, &c->width, &c->stretch, &c->invert, &c->border,
           &c->transparentColor, &c->effects[0], &c->effects[1], &c->rotation, &c->page, &c->htmlAppendedHtml,
           &c->accessibleName, &c->accessibleDescription});
      break;
    }
    case RP_GOB_BUTTON: {
      auto* c = static_cast<RPButtonDef*>(d);
      font(c->font);
      back(c->background);
      add({&c->color, &c->effects[0], &c->effects[1], &c->action, &c->border, &c->vtextalign, &c->htextalign,
           &c->filename, &c->x, &c->y, &c->height, &c->width, &c->text, &c->transparentColor, &c->rotation, &c->page,
           &c->accessibleName, &c->accessibleDescription});
      break;
    }
    case RP_GOB_GRAPH:
      rpForEachGraphSlot(static_cast<RPGraphDef*>(d), [&](RPAttrValue** v) { out.push_back(v); });
      break;
    case RP_GOB_REPORT: {
      auto* c = static_cast<RPReportDef*>(d);
      add({&c->x, &c->y, &c->height, &c->width, &c->border, &c->accessibleName, &c->accessibleDescription});
      if (c->arguments)
        for (std::uint16_t i = 0; i < c->arguments->count; ++i) out.push_back(&c->arguments->values[i]);
      break;
    }
    // For a kind without a case the result still holds the common places: visible, tag, pointer
    // and the tooltip values.
    default:
      break;
  }
  return out;
}

// The clone's own font record: the template's may go before the clone does
// (the hidden source instance is destroyed first). Its values are copied
// with the clone's others.
RPFontRecord* copy_font(RPInstance* r, const RPFontRecord* font) {
  // The values in the copied record still point to the template's until copy_definition goes
  // through the places. When the allocation fails the clone has no font record, and value_places
  // then leaves the font out.
  if (!font) return nullptr;
  auto* copy = static_cast<RPFontRecord*>(kvstg_alc(r->storage, sizeof(RPFontRecord), r->pool));
  if (!copy) return nullptr;
  std::memcpy(static_cast<void*>(copy), font, sizeof *copy);
  copy->cache = nullptr;
  copy->shared = 0;
  return copy;
}

// D must be the true record type of t, because sizeof(D) bytes are read from it. The copy is
// shallow: value pointers still lead to the template's values. Links, name, run-time state and
// band are cleared since they describe the template's place in its own report; CrosstabCloneObject
// gives the clone its name and band afterwards.
template <class D>
D* copy_record(RPInstance* r, const RPObjectDef* t) {
  auto* d = static_cast<D*>(kvstg_alc(r->storage, sizeof(D), r->pool));
  if (!d) return nullptr;
  std::memcpy(static_cast<void*>(d), t, sizeof(D));
  d->next = d->prev = nullptr;
  d->name = nullptr;
  d->runtime = nullptr;
  d->work = nullptr;
  d->band = nullptr;
  return d;
}

// The template's record of the kind with the clone's own records in place
// of the template's (fonts, argument lists) and no run-time state; none
// for a kind that is not cloned.
RPObjectDef* copy_own_records(RPInstance* r, const RPObjectDef* t) {
  // A null result means either a kind without a case or a failed allocation. The kinds here must
  // match those of CrosstabClonesKind: one accepted there but lacking a case here would give no
  // clone at all.
  switch (t->kind) {
    case RP_GOB_COLUMN: {
      auto* d = copy_record<RPColumnDef>(r, t);
      if (!d) return nullptr;
      d->font = copy_font(r, d->font);
      d->html = nullptr;
      d->ink = nullptr;
      d->editName = dup(r, d->editName);
      return d;
    }
    case RP_GOB_COMPUTE: {
      auto* d = copy_record<RPComputeDef>(r, t);
      if (!d) return nullptr;
      d->font = copy_font(r, d->font);
      d->html = nullptr;
      return d;
    }
    case RP_GOB_TEXT: {
      auto* d = copy_record<RPTextDef>(r, t);
      if (!d) return nullptr;
      d->font = copy_font(r, d->font);
      d->html = nullptr;
      return d;
    }
    case RP_GOB_ELLIPSE:
    case RP_GOB_RECTANGLE: {
      auto* d = copy_record<RPRectDef>(r, t);
      // The caches belong to the template's record. Two definitions holding the same cache pointer
      // would both act on one cached object, so the clone starts with none.
      if (d) d->pen.cache = d->brush.cache = nullptr;
      return d;
    }
    case RP_GOB_ROUNDRECTANGLE: {
      auto* d = copy_record<RPRoundRectDef>(r, t);
      if (d) d->pen.cache = d->brush.cache = nullptr;
      return d;
    }
    case RP_GOB_LINE: {
      auto* d = copy_record<RPLineDef>(r, t);
      if (d) d->pen.cache = nullptr;
      return d;
    }
    case RP_GOB_BITMAP: {
      auto* d = copy_record<RPBitmapDef>(r, t);
      if (!d) return nullptr;
      d->image = nullptr;
      d->html = nullptr;
      return d;
    }
    case RP_GOB_BUTTON: {
      auto* d = copy_record<RPButtonDef>(r, t);
      if (!d) return nullptr;
      d->font = copy_font(r, d->font);
      d->picture = nullptr;
      d->html = nullptr;
      return d;
    }
    case RP_GOB_GRAPH: {
      auto* d = copy_record<RPGraphDef>(r, t);
      if (!d) return nullptr;
      // Each of the nine display blocks has run-time state of its own, reached by its part number
      // from 1 to 9, so clearing just the record's own fields would leave the template's state in
      // the blocks.
      for (std::int32_t part = 1; part <= 9; ++part)
        std::memset(rpGraphDisplayBlock(d, part)->runtime, 0, sizeof(RPGraphDispBlock::runtime));
      // Its graphs are built for it when it is first painted.
      d->graphCount = 0;
      d->graphs = nullptr;
      d->graphFlags = 0;
      d->aggregateFirst = d->aggregateEnd = 0;
      return d;
    }
    case RP_GOB_REPORT: {
      auto* d = copy_record<RPReportDef>(r, t);
      if (!d) return nullptr;
      d->criteria = dup(r, d->criteria);
      d->dataObject = dup(r, d->dataObject);
      d->runtimeRow = -1;  // no nested instance yet
      // The argument list is one block, a header followed by count value pointers, so its size
      // must be computed from the count: three arguments take the header plus three pointers. If
      // the allocation fails the clone has no argument list, rather than the template's, whose
      // places would otherwise be overwritten by copy_definition.
      if (const RPNestArguments* from = d->arguments) {
        const std::size_t size = sizeof(RPNestArguments) + sizeof(RPAttrValue*) * from->count;
        auto* arguments = static_cast<RPNestArguments*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(size), r->pool));
        if (arguments) std::memcpy(static_cast<void*>(arguments), from, size);
        d->arguments = arguments;
      }
      // The report's rows hold nested reports from now on.
      r->optionFlags |= RP_OPTION_NESTED;
      return d;
    }
    default:
      return nullptr;
  }
}

// Lines and graphs are handled here, and the other kinds are left to rpObjectXPlace. Callers test
// the result for null, which stands for a kind without an x. For a line this is x1 only; code that
// moves a line must treat x2 as well.
RPAttrValue** x_place(RPObjectDef* d) {
  if (d->kind == RP_GOB_LINE) return &static_cast<RPLineDef*>(d)->x1;
  if (d->kind == RP_GOB_GRAPH) return &static_cast<RPGraphDef*>(d)->x;
  return rpObjectXPlace(d);
}

RPAttrValue** width_place(RPObjectDef* d) {
  if (d->kind == RP_GOB_GRAPH) return &static_cast<RPGraphDef*>(d)->width;
  return rpObjectWidthPlace(d);
}

// A value that refers to nothing and that no definition frees (an interned
// constant of its report): clones borrow it from the template instead of
// copying it, and never free it.
bool borrowable(const RPAttrValue* v) {
  // All three conditions count. A value that is not shared is freed by its own definition, and one
  // with an expression can hold column references that a later group has to change for itself, so
  // both must be copied.
  if (!v || !v->shared || v->expr) return false;
  const std::int16_t k = v->kind;
  return k == RP_KIND_NUMATTR || k == RP_KIND_TEXT || k == RP_KIND_FORMAT || k == RP_KIND_POINTER;
}

// A copy the clone owns (and frees once, when it goes).
RPAttrValue* own_copy(RPInstance* r, const RPAttrValue* v) {
  // Clearing the shared mark is what makes the copy the clone's own: free_own frees just the
  // values without it, and release_borrowed copies just the values that have it.
  RPAttrValue* copy = CrosstabCopyExpr(r, v, nullptr);
  if (copy) copy->shared = 0;
  return copy;
}

// Frees a value of a clone unless it is borrowed.
void free_own(RPInstance* r, RPAttrValue* v) {
  // In a clone the shared mark is the only record of ownership, so a borrowed value put into a
  // clone must keep it and an own value must not carry it.
  if (v && !v->shared) rpExprFree(r, v);
}

// A copy of the definition record of the template by its kind: the values
// that refer to nothing borrowed from the template, the others and the
// positions the build moves (x and width) the clone's own; none for a kind
// that is not cloned.
RPObjectDef* copy_definition(RPInstance* r, const RPObjectDef* t) {
  // The separate records are copied first so that value_places(d) leads into the clone's font and
  // argument list. With the template's records still in place, the loop below would write the
  // clone's values into the template.
  RPObjectDef* d = copy_own_records(r, t);
  if (!d) return nullptr;
  // shift_x changes the number inside the value itself. Were x borrowed, moving one clone would
  // also move the template and the other clones that borrow the same value. The null entries match
  // nothing, as value_places holds addresses of real fields.
  RPAttrValue** const moved[] = {x_place(d), width_place(d),
                                 d->kind == RP_GOB_LINE ? &static_cast<RPLineDef*>(d)->x2 : nullptr};
  for (RPAttrValue** v : value_places(d)) {
    if (!*v) continue;
    // The comparison is between the addresses of the fields, not between the values they hold, so
    // two attributes that share one constant are still told apart.
    const bool moves = std::find(std::begin(moved), std::end(moved), v) != std::end(moved);
    if (moves || !borrowable(*v)) *v = own_copy(r, *v);
  }
  if (d->kind == RP_GOB_COLUMN) CrosstabCopyEditStyle(r, static_cast<RPColumnDef*>(d), static_cast<const RPColumnDef*>(t));
  return d;
}

// Gives the constant in report units, and 0 for a missing value. For a value with an expression it
// is still the constant, not the expression's result.
std::int32_t units_of(const RPAttrValue* v) { return v ? v->constant.integer : 0; }

// Moves a fixed x (or a line's two) by the distance in report units.
void shift_x(RPInstance* r, RPObjectDef* d, std::int32_t by) {
  // Works in place, so the values must be the clone's own. A value with an expression stays as it
  // is, since its result would replace a moved constant. The number, the pixel value and the text
  // are kept in step: x 100 moved by 250 becomes 350 with the text "350" and current set to the
  // pixels of 350. A line moves both ends by the same amount and so keeps its length.
  if (by == 0) return;
  std::vector<RPAttrValue*> places;
  if (d->kind == RP_GOB_LINE) {
    places = {static_cast<RPLineDef*>(d)->x1, static_cast<RPLineDef*>(d)->x2};
  } else if (RPAttrValue** x = x_place(d)) {
    places = {*x};
  }
  for (RPAttrValue* v : places) {
    if (!v || v->expr) continue;
    v->constant.integer += by;
    v->current.integer = rpUnitsToPixelsX(r, v->constant.integer);
    // The old text is freed only once the new one exists, so a failed allocation leaves a
    // readable, if outdated, text rather than a freed pointer.
    if (char16_t* text = dup(r, number_text(v->constant.integer).c_str())) {
      if (v->text) kvstg_fee(r->storage, v->text);
      v->text = text;
    }
  }
}

// The right edge in report units: x 100 and width 300 give 400. A line may be drawn from right to
// left, so the larger of its two x values counts. The const_cast serves the place helpers, which
// take a non-const record; nothing is written here.
std::int32_t right_of(const RPObjectDef* d) {
  auto* o = const_cast<RPObjectDef*>(d);
  if (d->kind == RP_GOB_LINE) {
    const auto* l = static_cast<const RPLineDef*>(d);
    return std::max(units_of(l->x1), units_of(l->x2));
  }
  RPAttrValue** x = x_place(o);
  RPAttrValue** w = width_place(o);
  return (x ? units_of(*x) : 0) + (w ? units_of(*w) : 0);
}


// The column references of an expression that stand for a value column of
// the template group move to the group's columns.
void shift_columns(RPInstance* r, RPExprNode* e, std::int32_t rowColumns, std::int32_t values, std::int32_t by) {
  // With 2 row columns, 3 value columns and by = 6 (the group with index 2), references to columns
  // 3 to 5 become 9 to 11, while columns 1 and 2 stay. The distance is at least one whole group,
  // so a moved reference lies beyond the range and a second pass over the same expression would
  // not move it again.
  if (!e || by == 0) return;
  shlist* found = shlist_new(r->storage, r->pool);
  if (!found) return;
  RPExprCollector collector{r->storage, r->pool, found};
  rpExprCollectColumns(&collector, e);
  // The list refers to nodes that are still part of the expression, so writing c->column changes
  // the expression itself. The expression must therefore be the clone's own and not the
  // template's.
  for (void* n = shlist_get_first(found); n; n = shlist_get_next(found)) {
    auto* c = static_cast<RPExprColumnNode*>(n);
    if (c->column > rowColumns && c->column <= rowColumns + values) c->column = static_cast<std::int16_t>(c->column + by);
  }
  shlist_delete(found);
}

// The instance that holds the template. It can be null until CrosstabPrepareSource has done its
// work, which CrosstabBuildDynamicColumns checks before anything here relies on it.
RPInstance* hidden_of(RPInstance* r) { return static_cast<RPInstance*>(r->crosstabSource); }

// The header slot a text in a header band shows: its band's number less 1
// (the first band names the items: none).
std::int32_t header_slot(RPInstance* r, const RPBandDef* band) {
  // The band is found by its address, so r must be the instance the band belongs to: the hidden
  // one for a template text, the crosstab itself for a clone. The second header band gives slot 1.
  // A band outside the header chain gives 0, the same answer as the first band.
  std::int32_t n = 1;
  for (const RPBandDef* h = r->header; h; h = h->next, ++n)
    if (h == band) return n - 1;
  return 0;
}

// A column with headers gives exactly one text per column item, with an empty one where the value
// is missing, so the index of a text is the index of its level. A column without headers gives an
// empty list.
std::vector<std::u16string> headers_of(const CrosstabColumn* c, std::int32_t items) {
  std::vector<std::u16string> out;
  for (std::int32_t k = 0; c && c->headers && k < items; ++k)
    out.emplace_back(c->headers[k].value ? c->headers[k].value : u"");
  return out;
}

// A row column whose template descriptor holds a text where its row item
// gives none, or the other way round (a template table that does not list
// the row columns first), takes the type of its row item, and the length
// and decimals of the template column of the item's name where that one
// has the type: its cells are the item's values.
void row_column_type(const RPDataTable* templ, const CrosstabColumn* row, RPColumnInfo* c) {
  // The type and the default length and decimals are set first and stay when no template column
  // fits. The search begins at column 1, ignores ASCII case and stops at the first column that has
  // both the name and the type.
  c->type = row->type;
  c->itemLength = row->type == RP_TYPE_CHAR ? 21 : 0;
  c->decimals = 0;
  const std::u16string name = row->name ? row->name : u"";
  for (std::uint16_t k = 1; k < templ->columnCount; ++k) {
    const RPColumnInfo& named = templ->columns[k];
    if (!named.name || named.type != row->type || !kvshared::text::same_ascii_nocase(named.name, name)) continue;
    c->itemLength = named.itemLength;
    c->decimals = named.decimals;
    return;
  }
}

// The result table: the template's row columns and first group, then the
// template's value columns again for every later group, named
// "<name>_<group>" (or "column_<n>_<group>").
bool make_table(RPInstance* r, CrosstabBuild* b, RPDataTable* t) {
  // The new columns are completed in their own array before the old ones are touched, so a failed
  // allocation or a bad source number returns false with t as it was. Once the old rows and
  // columns are released there is no way back, and a failure to make the buffers leaves t with the
  // new columns and no usable buffers.
  RPInstance* hidden = hidden_of(r);
  const RPDataTable* templ = hidden->dataTable;
  const std::int32_t values = b->valueItems->count;
  // Table columns are numbered from 1 with column 0 set apart, hence one more than columnCount.
  // b->columns counts from 0, which is why column n is described by b->columns[n - 1] throughout.
  const std::int32_t count = b->columnCount + 1;
  auto* columns = static_cast<RPColumnInfo*>(
      kvstg_alc(r->storage, static_cast<std::uint32_t>(sizeof(RPColumnInfo) * count), r->pool));
  if (!columns) return false;
  std::memset(static_cast<void*>(columns), 0, sizeof(RPColumnInfo) * count);
  columns[0] = templ->columns[0];
  for (std::int32_t n = 1; n < count; ++n) {
    // With 2 row columns and 3 value items, columns 1 to 5 are the template's own, and column 6
    // onwards looks up its template column in sourceNumber.
    const std::int32_t source = n <= b->rowColumnCount + values ? n : b->columns[n - 1]->sourceNumber;
    if (source < 1 || source >= templ->columnCount) return false;
    const RPColumnInfo& from = templ->columns[source];
    RPColumnInfo& c = columns[n];
    c = from;
    // The group index counts from 0. With 2 row columns and 3 value items, column 5 gives (5 - 2 -
    // 1) / 3 = 0, column 6 gives 1 and column 9 gives 2. The division is possible because the
    // build is refused when there are no value items.
    const std::int32_t group = n <= b->rowColumnCount ? 0 : (n - b->rowColumnCount - 1) / values;
    const std::u16string name = group == 0 ? std::u16string(from.name ? from.name : u"")
                                           : CrosstabGroupColumnName(from.name, n, group);
    // After the plain assignment above, c holds the template column's pointers. They are replaced
    // by copies or null from here on, so that releasing this table's columns does not take the
    // hidden instance's data with them.
    c.insertObjects = c.objectWord = nullptr;
    c.object = nullptr;
    c.name = dup(r, name.c_str());
    c.dbName = dup(r, name.c_str());
    c.dbAlias = dup(r, from.dbAlias);
    c.compute = dup(r, from.compute);
    c.initial = dup(r, from.initial);
    c.values = dup(r, from.values);
    c.computeExpr = CrosstabCopyExpr(r, from.computeExpr, nullptr);
    c.validation = CrosstabCopyExpr(r, from.validation, nullptr);
    c.validationMsg = CrosstabCopyExpr(r, from.validationMsg, nullptr);
    c.crosstabList = nullptr;
    c.codeTable = from.values ? rpBuildCodeTable(r, from.values) : nullptr;
    c.dependents = nullptr;
    c.id = n;
    // A value column always takes the type of its build column. A row column is changed only when
    // exactly one of the two types is a text type; between two different non-text types the
    // template's type stays.
    if (n > b->rowColumnCount) {
      c.type = b->columns[n - 1]->type;
    } else if (c.type != b->columns[n - 1]->type &&
               (c.type == RP_TYPE_CHAR || b->columns[n - 1]->type == RP_TYPE_CHAR)) {
      row_column_type(templ, b->columns[n - 1], &c);
    }
  }
  // The previous columns go with their rows.
  RPInstance* owner = r;
  RPDataTable* own = owner->dataTable;
  // rpDestroyTableBuffers is given the instance and no table, so t stands in as the instance's
  // table during the exchange. The former pointer is put back before the result is looked at, so
  // it is restored on failure as well. For the caller in this file t already is r->dataTable, and
  // the exchange changes nothing.
  owner->dataTable = t;
  CrosstabReleaseRows(r, t);
  rpDestroyTableBuffers(r);
  CrosstabFreeColumns(r, t);
  t->columns = columns;
  t->columnCount = t->addedCount = static_cast<std::uint16_t>(count);
  t->currentColumn = -1;
  const bool made = rpCreateTableBuffers(r, t);
  owner->dataTable = own;
  if (!made) return false;
  // Row columns have no column headers, so the texts start at the first value column. They are set
  // after the exchange, on the columns the table now holds.
  for (std::int32_t n = b->rowColumnCount + 1; n < count; ++n)
    CrosstabSetHeaderTexts(r, &columns[n], headers_of(b->columns[n - 1], b->columnItems->count));
  return true;
}

// One layout position of the template.
struct Position {
  // The object that holds the position in the template's object list and decides whether the
  // position repeats.
  RPGob* object;
  // The rest of the position's sub-list, such as header texts or trailer fields standing in the
  // same column. They are placed together with the object.
  std::vector<RPGob*> others;
  bool repeats;
  std::int16_t level;  // of a repeating computed field with crosstab aggregates
};

// Decides by the object that holds the position. With 2 row columns, a column object showing
// column 3 repeats and one showing column 2 does not. Kinds other than columns and computed fields
// do not repeat by themselves.
bool repeats(const RPObjectDef* d, std::int32_t rowColumns) {
  if (d->kind == RP_GOB_COLUMN) return static_cast<const RPColumnDef*>(d)->column > rowColumns;
  if (d->kind == RP_GOB_COMPUTE) return static_cast<const RPComputeDef*>(d)->crosstabRepeat != 0;
  return false;
}

// Lays out the clones for one build. Run creates them and fills two lists: expressions waiting for
// compilation and header texts waiting for their width. CompileDeferred and SpanHeaders work these
// lists off and must come after Run, and after the report has been prepared with the new names.
// The builder keeps plain pointers to the instance and the build, which must outlive it.
class Builder {
 public:
  Builder(RPInstance* r, CrosstabBuild* b) : r_(r), b_(b), values_(b->valueItems->count) {}

  // The positions fall into three stretches: those before the first repeating one, the unbroken
  // run of repeating ones, and the rest. For row, row, value, value, total this gives first = 2
  // and end = 4. The first and last stretches are placed once, the middle one again for each
  // column group.
  void Run() {
    RPInstance* hidden = hidden_of(r_);
    RPObjectList* list = rpObjectList(hidden);
    std::vector<Position> positions;
    const auto* t = static_cast<const CrosstabTemplate*>(b_->templateObjects);
    for (std::int32_t p = 0; list && p < list->count; ++p) {
      RPGob* o = list->ObjectAt(p);
      if (!o || !o->definition) continue;
      Position position{o, {}, repeats(o->definition, b_->rowColumnCount), 0};
      // The other objects of the column (its own sub-list names it too).
      for (RPGob* other : list->elements[static_cast<std::size_t>(p)].subList)
        if (other && other != o) position.others.push_back(other);
      // The level is looked up by object; a position the template does not list keeps level 0,
      // which marks a field that is no subtotal.
      for (std::int32_t i = 0; t && i < t->count; ++i)
        if (t->entries[i].object == o) position.level = t->entries[i].level;
      positions.push_back(position);
    }
    std::size_t first = 0;
    while (first < positions.size() && !positions[first].repeats) ++first;
    // The run ends at the first position that does not repeat. Anything after it is placed once,
    // whatever its kind.
    std::size_t end = first;
    while (end < positions.size() && positions[end].repeats) ++end;

    for (std::size_t p = 0; p < first; ++p) PlaceOnce(positions[p], 0);
    // With 14 columns, 2 row columns and 3 value items there are (14 - 2) / 3 = 4 groups.
    const std::int32_t groups = values_ > 0 ? (b_->columnCount - b_->rowColumnCount) / values_ : 0;
    std::int32_t offset = 0;
    std::int32_t groupRight = 0;
    const std::int32_t groupLeft = first < end ? left_of(positions[first].object->definition) : 0;
    const std::int32_t gap = CrosstabPixelsToUnitsX(r_, 1);
    for (std::int32_t g = 0; g < groups && first < end; ++g) {
      groupRight = groupLeft;
      // The pairs of the previous group must go, or the computed fields of this group would be
      // given the names of that group's clones.
      groupComputes_.clear();
      // Clone reads group_ to move column references. It goes back to 0 after the group so that
      // objects placed outside the groups keep the template's references.
      group_ = g;
      for (std::size_t p = first; p < end; ++p) {
        const std::int32_t right = PlaceInGroup(positions[p], g, offset);
        groupRight = std::max(groupRight, right);
      }
      group_ = 0;
      // This has to happen while groupComputes_ still holds this group, and after all its
      // positions are placed, because a field may name another that stands further to the right.
      RenameGroupReferences();
      // The offset is measured from the template's place and not from the previous group, as each
      // clone starts from the template. With a left edge of 500, a right edge of 900 and a gap of
      // 4, the offset becomes 404; the next group then spans 904 to 1304 and the offset becomes
      // 808.
      offset = groupRight - groupLeft + gap;
    }
    // The totals after the groups, and what holds no position.
    const std::int32_t trailingShift = first < end && end < positions.size()
                                           ? groupLeft + offset - left_of(positions[end].object->definition)
                                           : 0;
    // The first trailing position lands on groupLeft + offset, one gap after the last group, and
    // the others keep their distance from it. If that position is at 904 in the template and
    // groupLeft + offset is 1712, all move by 808. Without any group the offset is 0 and the
    // trailing positions close up to the left edge of the missing groups.
    for (std::size_t p = end; p < positions.size(); ++p) PlaceOnce(positions[p], trailingShift);
    // Objects no position led to are cloned where the template has them. The test against cloned_
    // keeps those already placed from appearing twice.
    for (RPBandDef* band : bands_of(hidden)) {
      for (RPObjectDef* d = band->firstObject; d; d = d->next)
        if (!cloned_.count(d)) Clone(d, 0, 0, nullptr);
    }
  }

  // The clones of the header texts in the upper bands span the columns that
  // share their header.
  void SpanHeaders() {
    // The clone's band belongs to the crosstab's own header chain, so the slot is looked up in r_
    // and not in the hidden instance. Adding 1 turns the slot back into the band's number.
    for (const auto& [text, column] : spans_) {
      const std::int32_t slot = header_slot(r_, text->band);
      CrosstabSpanHeaderWidth(r_, b_, slot + 1, r_->report->FindGob(column), text);
    }
  }

 private:
  static std::int32_t left_of(const RPObjectDef* d) {
    RPAttrValue** x = x_place(const_cast<RPObjectDef*>(d));
    return x ? units_of(*x) : 0;
  }
  // The order is the header chain, the single bands, then each group's header and trailer. Bands
  // that do not exist are left out, so callers need no null test.
  static std::vector<RPBandDef*> bands_of(RPInstance* r) {
    std::vector<RPBandDef*> out;
    for (RPBandDef* h = r->header; h; h = h->next) out.push_back(h);
    for (RPBandDef* b : {r->detail, r->footer, r->summary, r->foreground, r->background})
      if (b) out.push_back(b);
    for (RPGroupDef* g = r->groups; g; g = g->next) {
      if (g->headerBand) out.push_back(g->headerBand);
      if (g->trailerBand) out.push_back(g->trailerBand);
    }
    return out;
  }

  // The definition is noted in cloned_ before anything can fail, so the last sweep of Run does not
  // try again what was refused here. A null substitution leaves the text alone; an empty one still
  // replaces it, so a group without a header value shows an empty text and not the template's.
  RPObjectDef* Clone(const RPObjectDef* t, std::uint32_t occurrence, std::int32_t shift, const char16_t* substitution) {
    cloned_.insert(t);
    if (!CrosstabClonesKind(t->kind)) return nullptr;
    RPObjectDef* d = CrosstabCloneObject(r_, t, occurrence);
    if (!d) return nullptr;
    // What the template's attributes say of the first group's value
    // columns, the clone's say of its own group's.
    if (group_ > 0)
      for (RPAttrValue** v : value_places(d))
        if (*v) shift_columns(r_, (*v)->expr, b_->rowColumnCount, values_, group_ * values_);
    // Each pair ties a template definition to a clone made from it. One template can appear in
    // many pairs, one for each group. CrossTabCleanupDynamic empties the list before the clones
    // are removed.
    if (auto* report = dynamic_cast<RPCrosstabReport*>(r_->report)) report->clones.emplace_back(t, d);
    shift_x(r_, d, shift);
    if (substitution && d->kind == RP_GOB_TEXT) {
      auto* text = static_cast<RPTextDef*>(d);
      // The expansion starts from the template's text and not from the clone's, which is then
      // released; if that one was borrowed, free_own leaves it to the template.
      RPAttrValue* expanded = CrosstabCopyExpr(r_, static_cast<const RPTextDef*>(t)->text, substitution);
      if (expanded) expanded->shared = 0;  // the clone's own
      free_own(r_, text->text);
      text->text = expanded;
    }
    return d;
  }

  // Used outside the groups, so column references stay as in the template. A computed field is
  // queued with group 0 and level 0, which ties its "@" names, if it has some, to the first value
  // column's header path.
  void PlaceOnce(const Position& p, std::int32_t shift) {
    RPObjectDef* d = Clone(p.object->definition, 0, shift, nullptr);
    if (d && d->kind == RP_GOB_COLUMN) Attach(static_cast<RPColumnDef*>(d));
    if (d && d->kind == RP_GOB_COMPUTE) Recompile(static_cast<RPComputeDef*>(d), static_cast<const RPComputeDef*>(p.object->definition), 0, 0);
    for (RPGob* o : p.others)
      if (o && o->definition) Clone(o->definition, 0, shift, nullptr);
  }

  // The position's objects for column group g (0-based); the right edge of
  // what was placed, or the group's left edge when nothing was.
  std::int32_t PlaceInGroup(const Position& p, std::int32_t g, std::int32_t shift) {
    const RPObjectDef* t = p.object->definition;
    // With 2 row columns and 3 value items, the group with index 1 ends at column 2 + 2 * 3 = 8.
    // Its levelEnds tells how many levels close there: with 1, a level 2 subtotal is left out of
    // this group. The other objects of such a position are left out with it.
    const std::int32_t lastColumn = b_->rowColumnCount + (g + 1) * values_;  // 1-based
    const std::int32_t levelEnds = b_->columns[lastColumn - 1]->levelEnds;
    // A subtotal follows the last group of its level only.
    if (t->kind == RP_GOB_COMPUTE && p.level > levelEnds) return left_of(t);
    // Occurrence 0 keeps the template's own name, so the first group can be addressed by the names
    // of the definition. Later groups get derived names.
    const std::uint32_t occurrence = g == 0 ? 0u : static_cast<std::uint32_t>(g);
    RPObjectDef* d = nullptr;
    std::int32_t firstColumn = b_->rowColumnCount + g * values_ + 1;
    if (t->kind == RP_GOB_COLUMN) {
      const std::int32_t number = static_cast<const RPColumnDef*>(t)->column + g * values_;
      d = Clone(t, 0, shift, nullptr);
      if (d && g > 0) {
        // The clone first receives the template's name and is then renamed from a base with the
        // group index: "sales" in the group with index 2 is based on "sales_2".
        const std::u16string base = std::u16string(t->name ? t->name : u"") + u"_" + number_text(g);
        CrosstabUniqueObjectName(r_, d, 1, base.c_str());
      }
      if (d) {
        // The column number was worked out from the template's, as the clone still carries that
        // one. Attach reads the number, so it must be called after this assignment.
        static_cast<RPColumnDef*>(d)->column = static_cast<std::int16_t>(number);
        static_cast<RPColumnDef*>(d)->columnFlags |= RP_COLFLAG_CROSSTAB_REPEAT;
        Attach(static_cast<RPColumnDef*>(d));
        // The position's own column replaces the group's first one, so the headers are read from
        // the very column shown and the spans start there.
        firstColumn = number;
      }
    } else if (t->kind == RP_GOB_COMPUTE) {
      d = CloneCompute(t, occurrence, shift, g, p.level);
    } else {
      d = Clone(t, occurrence, shift, nullptr);
    }
    // The texts over the position: a header text shows the group's value of
    // its level, once over the groups that share it.
    const CrosstabColumn* column = b_->columns[firstColumn - 1];
    for (RPGob* o : p.others) {
      const RPObjectDef* other = o ? o->definition : nullptr;
      if (!other) continue;
      // The text is still the template's here, so its band is looked up in the hidden instance.
      const std::int32_t slot = other->kind == RP_GOB_TEXT ? header_slot(hidden_of(r_), other->band) : 0;
      const std::int32_t items = b_->columnItems->count;
      if (slot >= 1 && slot <= items) {
        // The comparison is with the same value item one group to the left. For the headers (1999,
        // Q1) and (1999, Q2) the second group leaves out the slot 1 text, already placed for 1999,
        // and places its own at slot 2.
        if (g > 0 && SameHeaders(firstColumn, firstColumn - values_, slot)) continue;
        const char16_t* value = column->headers && column->headers[slot - 1].value ? column->headers[slot - 1].value : u"";
        RPObjectDef* text = Clone(other, occurrence, shift, value);
        // Texts of the last level stand over a single group and need no spanning, hence slot <
        // items. The column is remembered because SpanHeaders can find its object only once the
        // report is prepared.
        if (text && d && d->kind == RP_GOB_COLUMN && slot < items) spans_.emplace_back(static_cast<RPTextDef*>(text), d);
      } else if (other->kind == RP_GOB_COMPUTE) {
        // A computed field standing in the column is one of the group's
        // (a group trailer's sum of the value column sums the group's), a
        // subtotal only after the last group of its level.
        const std::int16_t level = LevelOf(other);
        if (level <= levelEnds) CloneCompute(other, occurrence, shift, g, level);
      } else if (g == 0 || other->band != hidden_of(r_)->header) {
        // The first band names the items once; other objects repeat.
        Clone(other, occurrence, shift, nullptr);
      }
    }
    // Just the position's main object counts for the group's width; a wider text above it does not
    // push the next group to the right.
    return d ? right_of(d) : left_of(t);
  }

  // Queues the expression and remembers the pair, which RenameGroupReferences needs to lead
  // references between fields to the same group's clones.
  RPObjectDef* CloneCompute(const RPObjectDef* t, std::uint32_t occurrence, std::int32_t shift, std::int32_t g,
                            std::int16_t level) {
    RPObjectDef* d = Clone(t, occurrence, shift, nullptr);
    if (!d) return nullptr;
    Recompile(static_cast<RPComputeDef*>(d), static_cast<const RPComputeDef*>(t), g, level);
    groupComputes_.emplace_back(t, static_cast<RPComputeDef*>(d));
    return d;
  }

  // The match is by definition, since the objects over a position are not looked up in the
  // template list by Run. Fields not listed have level 0 and so pass the level test like ordinary
  // ones.
  std::int16_t LevelOf(const RPObjectDef* d) const {
    const auto* t = static_cast<const CrosstabTemplate*>(b_->templateObjects);
    for (std::int32_t i = 0; t && i < t->count; ++i)
      if (t->entries[i].object && t->entries[i].object->definition == d) return t->entries[i].level;
    return 0;
  }

  // Whether two value columns (1-based) carry the same header values up to
  // the slot.
  bool SameHeaders(std::int32_t a, std::int32_t b, std::int32_t slot) const {
    // A column at or below the row columns means there is no group to the left, so the header is
    // new.
    if (b <= b_->rowColumnCount) return false;
    const CrosstabColumn* x = b_->columns[a - 1];
    const CrosstabColumn* y = b_->columns[b - 1];
    // All levels down to the slot must agree, not just the slot itself. Q1 of 1999 and Q1 of 2000
    // differ at the first level and so each get a text. A missing value counts as equal to an
    // empty one.
    for (std::int32_t k = 0; k < slot; ++k) {
      const std::u16string u = x->headers[k].value ? x->headers[k].value : u"";
      const std::u16string v = y->headers[k].value ? y->headers[k].value : u"";
      if (u != v) return false;
    }
    return true;
  }

  // Links the table column back to the object that shows it. A number outside the table is
  // ignored, and if two objects show one column, the later one stays linked.
  void Attach(RPColumnDef* d) {
    RPDataTable* t = r_->dataTable;
    if (d->column >= 1 && d->column < t->columnCount) t->columns[d->column].object = d;
  }

  // The clone's expression is compiled again once the layout is complete
  // (its names are known then): from the template's text with the "@" names
  // of its level's header path put in, its value-column references moved to
  // group g.
  void Recompile(RPComputeDef* d, const RPComputeDef* t, std::int32_t g, std::int16_t level) {
    // Without a source text there is nothing to compile, and the clone keeps the expression copied
    // from the template.
    if (!t->expression || !t->expression->text) return;
    std::u16string text = t->expression->text;
    if (text.find(u'@') != std::u16string::npos) {
      // The first value column of the group stands for the whole group: with 2 row columns, 3
      // value items and g = 2 it is column 9. A field of level 0 takes the path of level 1. If no
      // path is found, the "@" names stay in the text for the compiler to judge.
      const std::int32_t column = b_->rowColumnCount + g * values_ + 1;
      std::u16string path;
      RPColumnInfo& info = r_->dataTable->columns[column];
      if (CrosstabHeaderPath(&info, std::max<std::int16_t>(level, 1), &path)) text = CrosstabExpandAtNames(text.c_str(), path);
    }
    deferred_.push_back(Deferred{d, std::move(text), t->expression->kind, g, {}});
  }

  // The computed fields of one group name the same group's clones of the
  // template's computed fields.
  void RenameGroupReferences() {
    // In the first group the clones normally bear the template's names, so the list stays empty
    // and CompileDeferred has nothing to rename.
    std::vector<std::pair<std::u16string, std::u16string>> renames;
    for (const auto& [templ, clone] : groupComputes_)
      if (templ->name && clone->name && std::u16string_view(templ->name) != clone->name)
        renames.emplace_back(templ->name, clone->name);
    // Entries are matched by their clone, so the expressions of earlier groups and of the fields
    // placed once keep their own renames.
    for (Deferred& e : deferred_)
      for (const auto& [templ, clone] : groupComputes_)
        if (e.clone == clone) e.renames = renames;
  }

 public:
  // Needs the clones' names to be known to the report and a fresh expression context, which is why
  // the build calls it after Prepare and rpExprCreateContext.
  void CompileDeferred() {
    for (Deferred& e : deferred_) {
      RPAttrValue* v = rpExprCompileReport(r_, e.text.c_str(), e.kind, 1);
      if (!v) continue;  // the compiler said why; the clone keeps its copy
      // The expression was just compiled from the template's text and refers to the first group
      // again. The shift Clone made applied to the copy that is about to be replaced, so it has to
      // be done here once more.
      shift_columns(r_, v->expr, b_->rowColumnCount, values_, e.group * values_);
      shlist* found = v->expr && !e.renames.empty() ? shlist_new(r_->storage, r_->pool) : nullptr;
      if (found) {
        RPExprCollector collector{r_->storage, r_->pool, found};
        rpExprCollectComputeRefs(&collector, v->expr);
        for (void* n = shlist_get_first(found); n; n = shlist_get_next(found)) {
          auto* ref = static_cast<RPExprNode*>(n);
          // Only nodes of these kinds are treated as carrying a name; others in the list are
          // passed over, as the cast below would misread them.
          if (!((ref->kind >= 204 && ref->kind <= 207) || ref->kind == 301)) continue;
          auto* named = static_cast<RPExprNameNode*>(ref);
          // The first matching rename ends the search, so a name just replaced is not looked up
          // again and changed a second time. If the new name cannot be allocated, the old one
          // stays in place.
          for (const auto& [from, to] : e.renames) {
            if (!named->name || std::u16string_view(named->name) != from) continue;
            if (char16_t* name = dup(r_, to.c_str())) {
              kvstg_fee(r_->storage, named->name);
              named->name = name;
            }
            break;
          }
        }
        shlist_delete(found);
      }
      // The former expression goes only after a successful compilation, so the clone is not left
      // without one.
      free_own(r_, e.clone->expression);
      e.clone->expression = v;
    }
    deferred_.clear();
  }

 private:
  struct Deferred {
    // The clone that receives the result; it also identifies the entry when the renames are handed
    // out.
    RPComputeDef* clone;
    std::u16string text;
    std::int16_t kind;
    std::int32_t group;
    // Pairs of template name and clone name, empty until the group is complete.
    std::vector<std::pair<std::u16string, std::u16string>> renames;
  };
  std::vector<Deferred> deferred_;

  RPInstance* r_;
  CrosstabBuild* b_;
  std::int32_t values_;
  std::int32_t group_ = 0;  // the column group being placed (0-based)
  std::vector<std::pair<const RPObjectDef*, RPComputeDef*>> groupComputes_;
  // Definitions of the template that Clone has been asked for, including those it refused.
  std::unordered_set<const RPObjectDef*> cloned_;
  // Each header text clone of an upper level with the column clone it starts over.
  std::vector<std::pair<RPTextDef*, RPObjectDef*>> spans_;
};

// Gathers the objects in a vector first, so that CrossTabCleanupDynamic removes them after the
// walk over the report and not during it. It uses the same kinds as the cloning, so what a build
// makes is what the next one removes.
std::int32_t collect(RPGob* object, void* context) {
  if (object && object->definition && CrosstabClonesKind(object->definition->kind))
    static_cast<std::vector<RPGob*>*>(context)->push_back(object);
  return 0;
}

// The clone's value takes the template's again: borrowed, or a copy.
void refresh(RPInstance* r, RPAttrValue** place, RPAttrValue* from) {
  // The clone's former value is freed if it was its own and merely dropped if it was borrowed. The
  // choice between borrowing and copying is the one copy_definition makes, so ownership stays
  // readable from the shared mark.
  free_own(r, *place);
  *place = !from ? nullptr : borrowable(from) ? from : own_copy(r, from);
}

// Values are replaced inside the clone's own font record. The changed mark is set because the
// record itself stays the same and nothing else would show that its contents are new.
void refresh_font(RPInstance* r, RPFontRecord* to, const RPFontRecord* from) {
  if (!to || !from) return;
  for (std::size_t i = 0; i < RP_FONT_VALUES; ++i) refresh(r, &to->values[i], from->values[i]);
  to->changed = 1;
}

void refresh_background(RPInstance* r, RPObjectBackground& to, const RPObjectBackground& from) {
  refresh(r, &to.mode, from.mode);
  for (std::size_t i = 0; i < RP_BAND_BACKGROUND_VALUES; ++i) refresh(r, &to.values[i], from.values[i]);
}

void refresh_pen(RPInstance* r, RPPenBlock& to, const RPPenBlock& from) {
  refresh(r, &to.style, from.style);
  refresh(r, &to.width, from.width);
  refresh(r, &to.color, from.color);
}

// The look of a clone taken again from its template: every attribute but
// its position, name, column, text and expression (which its group gave it).
void modify_clone(RPInstance* r, RPObjectDef* d, const RPObjectDef* t) {
  // The kinds must be equal because both records are cast to the same type below.
  if (!r || !d || !t || d->kind != t->kind) return;
  refresh(r, &d->visible, t->visible);
  for (std::size_t i = 0; i < RP_TOOLTIP_VALUES; ++i) refresh(r, &d->tooltip[i], t->tooltip[i]);
  switch (d->kind) {
    case RP_GOB_COLUMN: {
      auto* to = static_cast<RPColumnDef*>(d);
      const auto* from = static_cast<const RPColumnDef*>(t);
      refresh_font(r, to->font, from->font);
      refresh_background(r, to->background, from->background);
      for (auto [place, value] : {std::pair{&to->color, from->color}, {&to->effects[0], from->effects[0]},
                                  {&to->effects[1], from->effects[1]}, {&to->alignment, from->alignment},
                                  {&to->border, from->border}, {&to->format, from->format}, {&to->protect, from->protect}})
        refresh(r, place, value);
      break;
    }
    case RP_GOB_COMPUTE: {
      auto* to = static_cast<RPComputeDef*>(d);
      const auto* from = static_cast<const RPComputeDef*>(t);
      refresh_font(r, to->font, from->font);
      refresh_background(r, to->background, from->background);
      for (auto [place, value] : {std::pair{&to->color, from->color}, {&to->effects[0], from->effects[0]},
                                  {&to->effects[1], from->effects[1]}, {&to->alignment, from->alignment},
                                  {&to->border, from->border}, {&to->format, from->format}})
        refresh(r, place, value);
      break;
    }
    case RP_GOB_TEXT: {
      auto* to = static_cast<RPTextDef*>(d);
      const auto* from = static_cast<const RPTextDef*>(t);
      refresh_font(r, to->font, from->font);
      refresh_background(r, to->background, from->background);
      // The text is left out on purpose of the group: a header text holds its group's value, which
      // the template's text would overwrite.
      for (auto [place, value] : {std::pair{&to->color, from->color}, {&to->effects[0], from->effects[0]},
                                  {&to->effects[1], from->effects[1]}, {&to->alignment, from->alignment},
                                  {&to->border, from->border}})
        refresh(r, place, value);
      break;
    }
    case RP_GOB_ELLIPSE:
    case RP_GOB_RECTANGLE:
    case RP_GOB_ROUNDRECTANGLE: {
      // A round rectangle is treated as a plain rectangle here, so its corner sizes are not taken
      // again.
      auto* to = static_cast<RPRectDef*>(d);
      const auto* from = static_cast<const RPRectDef*>(t);
      refresh_pen(r, to->pen, from->pen);
      refresh(r, &to->brush.hatch, from->brush.hatch);
      refresh(r, &to->brush.color, from->brush.color);
      refresh_background(r, to->background, from->background);
      break;
    }
    case RP_GOB_LINE: {
      auto* to = static_cast<RPLineDef*>(d);
      const auto* from = static_cast<const RPLineDef*>(t);
      refresh_pen(r, to->pen, from->pen);
      refresh_background(r, to->background, from->background);
      break;
    }
    case RP_GOB_BITMAP: {
      auto* to = static_cast<RPBitmapDef*>(d);
      const auto* from = static_cast<const RPBitmapDef*>(t);
      for (auto [place, value] : {std::pair{&to->filename, from->filename}, {&to->stretch, from->stretch},
                                  {&to->invert, from->invert}, {&to->border, from->border},
                                  {&to->transparentColor, from->transparentColor}, {&to->effects[0], from->effects[0]},
                                  {&to->effects[1], from->effects[1]}, {&to->rotation, from->rotation}})
        refresh(r, place, value);
      break;
    }
    case RP_GOB_BUTTON: {
      auto* to = static_cast<RPButtonDef*>(d);
      const auto* from = static_cast<const RPButtonDef*>(t);
      refresh_font(r, to->font, from->font);
      refresh_background(r, to->background, from->background);
      // A button's text does not depend on the group, so unlike that of a text object it is taken
      // from the template.
      for (auto [place, value] : {std::pair{&to->color, from->color}, {&to->effects[0], from->effects[0]},
                                  {&to->effects[1], from->effects[1]}, {&to->action, from->action},
                                  {&to->border, from->border}, {&to->vtextalign, from->vtextalign},
                                  {&to->htextalign, from->htextalign}, {&to->filename, from->filename},
                                  {&to->text, from->text}, {&to->transparentColor, from->transparentColor},
                                  {&to->rotation, from->rotation}})
        refresh(r, place, value);
      break;
    }
    default:
      return;
  }
  // The refresh replaced value pointers in the definition, so the object binds to them again
  // before its attributes are invalidated. A clone without an object in the report needs neither.
  if (RPGob* object = r->report ? r->report->FindGob(d) : nullptr) {
    object->BindAttributeBlock();
    object->InvalidateAttributes();
  }
}

// Before the template goes, the clone takes copies of its own of the values
// it borrowed from it.
void release_borrowed(RPInstance* r, RPObjectDef* d) {
  // Must run while the template still exists, since the copies are read from the borrowed values.
  // Afterwards no value reached by value_places is marked shared, and the clone can be freed
  // without the template.
  if (!r || !d) return;
  for (RPAttrValue** v : value_places(d))
    if (*v && (*v)->shared) *v = own_copy(r, *v);
}

// Both functions are handed over while this file's globals are initialised, before any build can
// run. The comma expression exists just to have an initialiser that makes the call; the flags
// themselves are not read.
[[maybe_unused]] const bool g_modifierInstalled = (CrosstabSetCloneModifier(modify_clone), true);
[[maybe_unused]] const bool g_releaserInstalled = (CrosstabSetBorrowReleaser(release_borrowed), true);

}  // namespace

// This list decides both what a build clones and what CrossTabCleanupDynamic removes. A new kind
// also needs a case in copy_own_records, and one in value_places if it has attribute values beyond
// the common ones.
bool CrosstabClonesKind(std::int16_t kind) {
  switch (kind) {
    case RP_GOB_BITMAP: case RP_GOB_COLUMN: case RP_GOB_COMPUTE: case RP_GOB_ELLIPSE: case RP_GOB_LINE:
    case RP_GOB_RECTANGLE: case RP_GOB_ROUNDRECTANGLE: case RP_GOB_TEXT: case RP_GOB_GRAPH: case RP_GOB_REPORT:
    case RP_GOB_BUTTON:
      return true;
    default:
      return false;
  }
}

// The band is looked up first, so an object whose band has no counterpart costs no copy.
// Occurrence 0 takes over the template's name, or none if it has none; from 1 on a distinct name
// is derived from it.
RPObjectDef* CrosstabCloneObject(RPInstance* r, const RPObjectDef* t, std::uint32_t occurrence) {
  if (!r || !t || !CrosstabClonesKind(t->kind)) return nullptr;
  RPBandDef* band = CrosstabMapBand(r, t);
  if (!band) return nullptr;
  RPObjectDef* d = copy_definition(r, t);
  if (!d) return nullptr;
  if (occurrence >= 1) {
    CrosstabUniqueObjectName(r, d, occurrence, t->name);
  } else if (t->name) {
    CrosstabSetObjectName(r, d, t->name);
  }
  if (!CrosstabPlaceDefinition(r, band, d)) return nullptr;
  return d;
}

// Removes the clones of the previous build. The object list and the name hashes are dropped first,
// as they refer to objects that are about to go. If the temporary pool cannot be made, nothing is
// removed.
void CrossTabCleanupDynamic(RPInstance* r, CrosstabBuild* b) {
  (void)b;
  if (!r || !r->report) return;
  kvstg_pool* pool = kvstg_new_pool(r->storage);
  if (!pool) return;
  kvstg_set_pool_name(r->storage, pool, u"CrossTabCleanupDynamic");
  if (RPObjectList* list = rpObjectList(r)) {
    list->Free();
    r->objectList = nullptr;
  }
  r->report->FreeNameHashes();
  std::vector<RPGob*> objects;
  r->report->ForEachObjectOfKind(&objects, collect, 0);
  RPRequestContext c;
  std::memset(static_cast<void*>(&c), 0, sizeof c);
  c.storage = r->storage;
  c.pool = pool;
  c.instance = r;
  c.receiving = r;
  c.exprContext = r->exprContext;
  // Removing an object needs a request context. It lives in the temporary pool, so it must be
  // ended before that pool is freed below.
  rpInitCompileContext(&c.compile, r->storage, pool, nullptr, r, r->exprContext);
  if (auto* report = dynamic_cast<RPCrosstabReport*>(r->report)) report->clones.clear();
  for (RPGob* o : objects) rpRemoveGob(r->report, &c, o);
  rpEndCompileContext(&c.compile);
  if (RPDataTable* t = r->dataTable) {
    // The definitions these pointers led to are gone. Attach sets them again for the columns the
    // next layout shows.
    for (std::uint16_t n = 1; n < t->columnCount; ++n) t->columns[n].object = nullptr;
  }
  kvstg_free_pool(r->storage, pool);
}

// Returns 0 when the layout is complete and 1 when it was refused, failed or stopped. The order
// matters: the old clones go before the table they refer to is replaced, the data is filled in
// before the layout is made, and expressions are compiled last, when the names of all clones
// exist. Refusing an empty value list also protects make_table from dividing by zero.
std::int32_t CrosstabBuildDynamicColumns(RPInstance* r, CrosstabBuild* b) {
  if (!r || !b || !r->report || !b->valueItems || !b->columnItems || b->valueItems->count == 0) return 1;
  auto* report = dynamic_cast<RPCrosstabReport*>(r->report);
  if (report) report->crosstabFlags |= RP_CROSSTAB_BUILDING;
  // Each exit after the flag is set must go through this helper, or the report would stay marked
  // as being built.
  auto done = [&](std::int32_t result) {
    if (report) report->crosstabFlags &= ~RP_CROSSTAB_BUILDING;
    return result;
  };
  if (!CrosstabPrepareSource(r, b) || !hidden_of(r) || !hidden_of(r)->dataTable) return done(1);
  CrossTabCleanupDynamic(r, b);
  RPDataTable* t = r->dataTable;
  if (!t || !make_table(r, b, t)) return done(1);
  rpExprCreateContext(r);
  // This must precede the cloning, because each clone is placed in the band of this instance that
  // matches its template's band.
  if (report && (report->crosstabFlags & RP_CROSSTAB_REDEFINING)) {
    // A new definition: the groups, header bands and sort keys are the
    // template's from now on.
    CrosstabCopyGroups(r);
    CrosstabCopyHeaderBands(r);
    CrosstabCopySortKeys(r);
  }
  if (!CrosstabProgress(r, 170)) return done(1);
  CrosstabPopulateTable(r, b);
  if (t->HasFilter()) tblFilter(r, 0, 0);
  if (!CrosstabProgress(r, 171)) return done(1);
  // The length is reset so that a text left over from earlier use of the build is not applied when
  // CrosstabWriteData writes nothing.
  b->syntaxLength = 0;
  CrosstabWriteData(b);
  if (b->syntax && b->syntaxLength) {
    // The crosstab's own table takes the data texts, not the template's.
    const std::u16string text(b->syntax, b->syntaxLength);
    // All option flags are saved and put back as a whole, so a flag changed during the call does
    // not outlast it. An error text returned by the call is freed, and the build goes on.
    const std::uint32_t kept = r->optionFlags;
    r->optionFlags |= RP_OPTION_KEEP_REQUESTS;
    if (char16_t* failed = rpModifyApply(r->report, text.c_str())) kvstg_fee(r->storage, failed);
    r->optionFlags = kept;
  }
  Builder builder(r, b);
  builder.Run();
  for (std::int32_t n = b->rowColumnCount + 1; n < t->columnCount; ++n)
    t->columns[n].word16 = static_cast<std::uint16_t>(CrosstabValuePosition(b, n));
  // The hashes made so far do not know the clones' names. They are dropped, the report is prepared
  // and the expression context is made again before a deferred expression looks up a name.
  r->report->FreeNameHashes();
  r->report->Prepare();
  rpExprCreateContext(r);
  builder.CompileDeferred();
  // Comes after Prepare because the width is worked out from the column's object, which FindGob
  // looks up by its definition.
  builder.SpanHeaders();
  rpEngineServices().RebuildGridColumnList(r);
  return done(0);
}
