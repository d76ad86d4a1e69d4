#include "engine/styles/crosstab/rpxtdef.h"

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <set>
#include <string>

#include "base/strings/kvstgstr.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/info/rpinforecords.h"
#include "engine/definition/objects/rpattrs.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpexpr.h"
#include "engine/styles/crosstab/rpxtnames.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"

namespace {

constexpr std::size_t kNameRoom = 512;

std::u16string narrow_to_wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string lower(std::u16string s) {
  for (char16_t& c : s) c = kvstg_ansitolower(c);
  return s;
}

// Compiles an attribute's list text into an expression list in its place
// (the text stays with the list); false when it has no item.
bool compile_list(RPInstance* r, RPExprCompileContext* env, RPAttrValue** attr) {
  if (!*attr || !(*attr)->text) return false;
  // A list the report's compile could not make (it names source columns
  // the report's own table lacks) kept its text: it is compiled here.
  if ((*attr)->kind != RP_KIND_EXPRLIST || static_cast<RPExprListValue*>(*attr)->count == 0) {
    char16_t error[RP_EXPR_ERROR_SIZE] = {};
    RPAttrValue* list = rpExprCompile(env, (*attr)->text, RP_KIND_EXPRLIST, 0, error);
    if (!list) return false;
    *attr = list;
  }
  (void)r;
  return static_cast<RPExprListValue*>(*attr)->count > 0;
}

RPCrosstabDef* compiled_object(RPInstance* r) {
  RPCrosstabDef* x = CrosstabFindObject(r);
  if (!x) return nullptr;
  RPExprCompileContext* env = rpExprCreateContext(r);
  if (!env) return nullptr;
  if (!compile_list(r, env, &x->columns) || !compile_list(r, env, &x->values) || !compile_list(r, env, &x->rows))
    return nullptr;
  return x;
}

std::u16string function_of(const std::u16string& text) {
  const std::size_t open = text.find(u'(');
  return open == std::u16string::npos ? std::u16string() : text.substr(0, open);
}

bool is_number_type(std::uint8_t t) {
  return t == RP_TYPE_NUMBER || t == RP_TYPE_DECIMAL || t == RP_TYPE_REAL || t == RP_TYPE_LONG || t == RP_TYPE_ULONG;
}

std::int32_t length_of(std::uint8_t type) {
  switch (type) {
    case RP_TYPE_NUMBER: case RP_TYPE_DECIMAL: case RP_TYPE_REAL: case RP_TYPE_LONG: case RP_TYPE_ULONG: return 15;
    default: return 20;
  }
}

struct Builder {
  RPInstance* source;
  CrosstabBuild* b;
  CrosstabGeneration* out;
  std::vector<RPSyntaxDescColumn> columns;
  std::uint32_t counter = 1;  // of the "comp" names

  const char16_t* keep(const std::u16string& text) {
    out->texts.push_back(text);
    return out->texts.back().c_str();
  }
  RPSyntaxDescColumn& add(const std::u16string& name, std::uint8_t type, std::int32_t length) {
    columns.emplace_back();
    RPSyntaxDescColumn& c = columns.back();
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    const std::size_t n = std::min(name.size(), kNameRoom - 1);
    std::memcpy(c.dbName, name.data(), n * sizeof(char16_t));
    std::memcpy(c.dbAlias, name.data(), n * sizeof(char16_t));
    c.type = type;
    c.length = length;
    return c;
  }
  std::int32_t earlier_plain_with_prefix(const std::u16string& base) const {
    std::int32_t j = 0;
    for (const RPSyntaxDescColumn& c : columns) {
      if (!c.compute && std::u16string(c.dbName).rfind(base, 0) == 0) ++j;
    }
    return j;
  }
  std::int32_t earlier_computed_agreeing(std::size_t from, const std::u16string& name, std::size_t k) const {
    std::int32_t j = 0;
    for (std::size_t i = from; i < columns.size(); ++i) {
      if (columns[i].compute && std::u16string(columns[i].dbName).compare(0, k, name, 0, k) == 0) ++j;
    }
    return j;
  }
  std::u16string comp_name() {
    char text[32];
    std::snprintf(text, sizeof text, "comp%u", counter);
    return narrow_to_wide(text);
  }
};

// The text of a value the definition stated; none for a default.
const char16_t* text_of(const RPAttrValue* v) {
  return v && v->text && *v->text && !(v->flags & RP_ATTR_DEFAULT) ? v->text : nullptr;
}

// The texts of an object's font and background for the syntax generator,
// into entries font and font + 1 of the template record where the object
// states them.
void look_of(const RPFontRecord* font, const RPObjectBackground& background, RPSynTemplateFont* f,
             RPSynTemplateBackground* b, std::intptr_t* entries) {
  if (font) {
    const RPAttrValue* const* v = font->values;
    *f = RPSynTemplateFont{text_of(v[RP_FONT_HEIGHT]),        text_of(v[RP_FONT_WIDTH]),
                           text_of(v[RP_FONT_WEIGHT]),        text_of(v[RP_FONT_ITALIC]),
                           text_of(v[RP_FONT_UNDERLINE]),     text_of(v[RP_FONT_STRIKETHROUGH]),
                           text_of(v[RP_FONT_CHARSET]),       text_of(v[RP_FONT_PITCH]),
                           text_of(v[RP_FONT_FAMILY]),        text_of(v[RP_FONT_FACE])};
    if (f->face || f->height) entries[0] = reinterpret_cast<std::intptr_t>(f);
  }
  *b = RPSynTemplateBackground{text_of(background.mode), text_of(background.values[1])};
  if (b->mode && b->color) entries[1] = reinterpret_cast<std::intptr_t>(b);
}

// The template record of the description: the report whose look the new one
// keeps, the look of its first header text and of its first column shown
// (from column 1 on: the first column with a column object, or column 1
// alone).
void fill_look(RPInstance* report, const RPInstance* columnsOf, bool anyColumn, std::int32_t columnItems,
               CrosstabGeneration* g) {
  std::intptr_t* e = g->look.entries;
  std::memset(e, 0, sizeof g->look.entries);
  e[0] = reinterpret_cast<std::intptr_t>(report);
  for (RPObjectDef* o = report->header ? report->header->firstObject : nullptr; o; o = o->next) {
    if (o->kind != RP_GOB_TEXT) continue;
    const auto* t = static_cast<const RPTextDef*>(o);
    look_of(t->font, t->background, &g->fonts[0], &g->backgrounds[0], &e[2]);
    e[4] = reinterpret_cast<std::intptr_t>(text_of(t->color));
    if (columnItems == 1) e[5] = reinterpret_cast<std::intptr_t>(text_of(t->border));
    e[6] = t->height ? t->height->constant.integer : 0;
    break;
  }
  const RPDataTable* table = columnsOf ? columnsOf->dataTable : nullptr;
  for (std::uint16_t c = 1; table && c < table->columnCount; ++c) {
    const RPObjectDef* o = table->columns[c].object;
    if (o && o->kind == RP_GOB_COLUMN) {
      const auto* d = static_cast<const RPColumnDef*>(o);
      look_of(d->font, d->background, &g->fonts[1], &g->backgrounds[1], &e[7]);
      e[9] = reinterpret_cast<std::intptr_t>(text_of(d->color));
      e[10] = d->height ? d->height->constant.integer : 0;
      e[11] = reinterpret_cast<std::intptr_t>(text_of(d->border));
      break;
    }
    if (!anyColumn) break;
  }
}

// The function a total uses: sum for count, count for a value without one.
std::u16string total_function(const std::u16string& text) {
  const std::u16string f = function_of(text);
  if (f.empty()) return u"count";
  return f == u"count" ? u"sum" : f;
}

}  // namespace

bool CrosstabIsAggregateValue(const std::u16string& text) {
  if (text.size() < 6) return false;
  for (const char16_t* p : {u"sum(", u"max(", u"min(", u"count(", u"avg("}) {
    if (text.compare(0, std::char_traits<char16_t>::length(p), p) == 0) return true;
  }
  return false;
}

RPCrosstabDef* CrosstabFindObject(RPInstance* r) {
  if (!r || r->processing != RP_STYLE_CROSSTAB || !r->foreground) return nullptr;
  for (RPObjectDef* o = r->foreground->firstObject; o; o = o->next) {
    if (o->kind != RP_GOB_CROSSTAB) continue;
    auto* x = static_cast<RPCrosstabDef*>(o);
    if (x->crosstabOnly) return x;
  }
  return nullptr;
}

shlist* CrosstabParseSourceNames(RPInstance* r) {
  RPCrosstabDef* x = CrosstabFindObject(r);
  if (!x || !x->sourceNames) return nullptr;
  const std::u16string text(x->sourceNames);
  std::vector<std::u16string> names;
  std::set<std::u16string> seen;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = text.find(u',', at);
    const std::u16string name = text.substr(at, comma == std::u16string::npos ? std::u16string::npos : comma - at);
    const std::u16string low = lower(name);
    bool ok = !name.empty() && name.size() <= 391 && low != u"column" && low != u"rowpane" && low != u"data" &&
              std::iswalpha(static_cast<wint_t>(name[0]));
    for (char16_t c : name) {
      ok = ok && (std::iswalnum(static_cast<wint_t>(c)) || c == u'_' || c == u'$');
    }
    if (!ok || !seen.insert(low).second) return nullptr;
    names.push_back(name);
    if (comma == std::u16string::npos) break;
    at = comma + 1;
    while (at < text.size() && text[at] == u' ') ++at;
  }
  shlist* list = shlist_new(r->storage, nullptr);
  if (!list) return nullptr;
  for (const std::u16string& n : names) {
    char16_t* copy = kvstg_strdup(r->storage, n.c_str(), nullptr);
    if (!copy || !shlist_addafter(list, copy)) {
      if (copy) kvstg_fee(r->storage, copy);
      CrosstabFreeSourceList(r, list);
      return nullptr;
    }
  }
  return list;
}

void CrosstabFreeSourceList(RPInstance* r, shlist* list) {
  if (!r || !list) return;
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) kvstg_fee(r->storage, e);
  shlist_delete(list);
}

void rpDeleteCrosstabSourceList(RPInstance* instance, shlist* list) { CrosstabFreeSourceList(instance, list); }

CrosstabCurrentColumn CrosstabFindCurrentColumn(const CrosstabCarryOver& carry, const CrosstabBuild* b,
                                                std::int32_t k) {
  CrosstabCurrentColumn found{0, nullptr};
  const RPDataTable* t = carry.modelInstance ? carry.modelInstance->dataTable : nullptr;
  const std::int32_t valueCount = b && b->valueItems ? b->valueItems->count : 0;
  if (!t || !t->columns || carry.oldValueCount == 0 || valueCount == 0) return found;
  for (std::int16_t c = 1; c < t->columnCount; ++c) {
    const RPColumnInfo& column = t->columns[c];
    const std::int32_t s = column.word16;
    const bool same = s != 0 && s == k + 1;
    const bool laterGroup = s != 0 && k >= b->rowColumnCount && column.id > carry.oldRowCount && s < k + 1 &&
                            (k + 1 - s) % valueCount == 0;
    if (!same && !laterGroup) continue;
    found.sourceColumn = c;
    if (column.object) {
      found.shown = &column;
      break;
    }
  }
  return found;
}

bool CrosstabDescribe(RPInstance* source, CrosstabBuild* b, CrosstabGeneration* out, const CrosstabCarryOver* carry) {
  if (!source || !b || b->columnCount == 0 || !b->valueItems || !b->columnItems) return false;
  out->texts.clear();
  out->rowNames.clear();
  out->templates.clear();
  Builder w{source, b, out, {}, 1};
  const RPExprListValue* values = b->valueItems;
  const std::int32_t valueCount = values->count;
  const std::int32_t levels = b->columnItems->count;
  // A rebuild's source columns are the current report's columns.
  RPDataTable* t = carry && carry->modelInstance ? carry->modelInstance->dataTable : source->dataTable;
  auto decimals_of = [&](std::int16_t column) -> std::int16_t {
    return column > 0 && t && column < t->columnCount ? static_cast<std::int16_t>(t->columns[column].decimals) : 0;
  };
  // The column record of a column object: the look a described column takes.
  auto record_of = [&](const RPObjectDef* shown) -> const void* {
    if (!shown || shown->kind != RP_GOB_COLUMN) return nullptr;
    out->templates.emplace_back(RP_INFO_COLUMN_SIZE, 0);
    rpInfoColumn(nullptr, shown, out->templates.back().data());
    return out->templates.back().data();
  };
  auto object_of = [&](std::int16_t column) -> const RPObjectDef* {
    const RPDataTable* st = source->dataTable;
    return column > 0 && st && column < st->columnCount ? st->columns[column].object : nullptr;
  };
  // The source column of an item, or (rebuild) the current column: its
  // format, and in a dynamic rebuild its name, are kept.
  auto source_of = [&](const RPAttrValue* item, CrosstabColumn* column, std::u16string* name) -> const void* {
    if (!carry) {
      column->sourceColumn = CrosstabFormatColumnOfExpression(source, item, column->type);
      return record_of(object_of(column->sourceColumn));
    }
    const CrosstabCurrentColumn current =
        CrosstabFindCurrentColumn(*carry, b, static_cast<std::int32_t>(w.columns.size()));
    column->sourceColumn = current.sourceColumn;
    if (!current.shown) return nullptr;
    if (carry->keepNames && current.shown->name) *name = current.shown->name;
    return record_of(current.shown->object);
  };
  // row columns
  for (std::int32_t c = 0; c < b->rowColumnCount; ++c) {
    CrosstabColumn* column = b->columns[c];
    std::u16string name = column->name ? column->name : u"row_column";
    const void* templ = source_of(b->rowItems->items[c], column, &name);
    const std::int16_t sourceColumn = column->sourceColumn;
    RPSyntaxDescColumn& d = w.add(name, column->type, length_of(column->type));
    d.templateObject = templ;
    d.header = w.keep(column->nameFromExpression ? rpSynWordCap(name) : CrosstabTrimmed(b->rowItems->items[c]->text));
    if (column->type == RP_TYPE_DECIMAL) d.decimals = decimals_of(sourceColumn);
    out->rowNames.push_back(name);
  }
  const std::size_t firstValue = w.columns.size();
  // value columns, each group's subtotals after its last column
  for (std::int32_t c = b->rowColumnCount; c < b->columnCount; ++c) {
    CrosstabColumn* column = b->columns[c];
    const std::int32_t v = CrosstabValuePosition(b, c + 1) - 1;
    const RPAttrValue* item = values->items[v];
    const std::u16string text = CrosstabTrimmed(item->text);
    const std::u16string base = CrosstabValueName(text.c_str());
    const std::int32_t j = w.earlier_plain_with_prefix(base);
    std::u16string name = base;
    if (j) name = base.size() + 4 < kNameRoom ? base + u"_" + narrow_to_wide(std::to_string(j))
                                              : u"val_" + narrow_to_wide(std::to_string(j));
    const void* templ = source_of(item, column, &name);
    const std::int16_t sourceColumn = column->sourceColumn;
    RPSyntaxDescColumn& d = w.add(name, column->type, length_of(column->type));
    d.templateObject = templ;
    d.header = w.keep(CrosstabValueDescription(valueCount == 1 ? (column->name ? column->name : u"") : nullptr,
                                               text.c_str()));
    if (column->type == RP_TYPE_DECIMAL) d.decimals = decimals_of(sourceColumn);
    const std::int32_t groupFirst = c - v;
    for (std::int32_t lv = 1; lv <= column->levelEnds; ++lv) {
      for (std::int32_t a = 0; a < valueCount; ++a) {
        const std::u16string atext = CrosstabTrimmed(values->items[a]->text);
        if (!CrosstabIsAggregateValue(atext)) continue;
        const std::u16string vname = CrosstabValueName(atext.c_str());
        const std::u16string f = function_of(atext);
        std::u16string sub = f.empty() ? u"count_" + vname : f + u"_" + vname;
        const std::int32_t k = w.earlier_computed_agreeing(firstValue, sub, vname.size());
        if (k) sub += u"_" + narrow_to_wide(std::to_string(k));
        if (sub.size() + 4 >= kNameRoom) sub = w.comp_name();
        ++w.counter;
        const std::int32_t vc = groupFirst + a;
        const std::uint8_t type = vc < b->columnCount ? b->columns[vc]->type : column->type;
        RPSyntaxDescColumn& s = w.add(sub, type, 30);
        s.header = w.keep(u" ");
        // A rebuild's subtotal looks like the column it follows, a first
        // definition's like its value's source column.
        s.templateObject = carry ? templ : record_of(object_of(vc < b->columnCount ? b->columns[vc]->sourceColumn : 0));
        const std::int32_t entry = levels - lv - 1;
        std::u16string heading;
        if (entry >= 0 && column->headers) {
          const CrosstabHeader& h = column->headers[entry];
          heading = h.path && *h.path ? h.path : (h.value ? h.value : u"");
        }
        // The heading is a string of the expression; the generator escapes
        // the whole expression once more for the definition syntax.
        char numbers[48];
        std::snprintf(numbers, sizeof numbers, "(%u, %u, \"", static_cast<unsigned>(a + 1), static_cast<unsigned>(lv));
        s.compute = w.keep(u"crosstab" + total_function(atext) + narrow_to_wide(numbers) +
                           CrosstabEscapeText(heading.c_str()) + u"\")");
      }
    }
  }
  // grand totals
  for (std::int32_t a = 0; a < valueCount; ++a) {
    const std::u16string atext = CrosstabTrimmed(values->items[a]->text);
    if (!CrosstabIsAggregateValue(atext)) continue;
    const std::u16string vname = CrosstabValueName(atext.c_str());
    const std::u16string f = function_of(atext);
    std::u16string name = u"grand_" + (f.empty() ? u"count" : f) + u"_" + vname;
    if (name.size() >= kNameRoom) name = w.comp_name();
    ++w.counter;
    const std::int32_t vc = b->rowColumnCount + a;
    const void* firstGroup = carry && static_cast<std::size_t>(vc) < w.columns.size() ? w.columns[vc].templateObject
                                                                                    : nullptr;
    RPSyntaxDescColumn& g =
        w.add(name, vc < b->columnCount ? b->columns[vc]->type : static_cast<std::uint8_t>(RP_TYPE_NUMBER), 30);
    g.templateObject = firstGroup;
    g.header = w.keep(valueCount == 1 ? u"Grand Total " : u" ");
    char number[24];
    std::snprintf(number, sizeof number, "(%u)", static_cast<unsigned>(a + 1));
    g.compute = w.keep(u"crosstab" + total_function(atext) + narrow_to_wide(number));
  }
  // the computations of the value items
  std::u16string computations;
  for (std::int32_t a = 0; a < valueCount; ++a) {
    const std::u16string atext = CrosstabTrimmed(values->items[a]->text);
    if (atext.size() < 6 || function_of(atext).size() > 19) break;
    if (atext.find(u'(') != std::u16string::npos) computations += u"\"" + function_of(atext) + u"\" ";
  }
  if (b->aggregateValueCount == 0) computations = u"\"\"";
  std::u16string names;
  if (shlist* list = CrosstabParseSourceNames(source)) {
    for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
      if (!names.empty()) names += u", ";
      names += static_cast<const char16_t*>(e);
    }
    CrosstabFreeSourceList(source, list);
  }
  auto escaped = [](const RPAttrValue* a) { return CrosstabEscapeText(a && a->text ? a->text : u""); };
  char head[256];
  std::snprintf(head, sizeof head,
                " style(type=crosstab headers = %d) rowpane(crosstab.dynamic = %s units=%d)  crosstab(crosstabonly = "
                "yes numrows = %d  numcolumns = %d numvalues = %d columns = \"",
                levels + (valueCount > 1 ? 2 : 1), b->crosstab->dynamic ? "yes" : "no", source->units,
                b->rowColumnCount, levels, valueCount);
  out->style = narrow_to_wide(head) + escaped(b->crosstab->columns) + u"\" rows = \"" + escaped(b->crosstab->rows) +
               u"\" values = \"" + escaped(b->crosstab->values) + u"\" sourcenames = \"" +
               CrosstabEscapeText(names.c_str()) + u"\" computations = " + computations + u") ";
  // the description record
  const std::size_t n = w.columns.size();
  out->description.assign(sizeof(RPSyntaxDesc) + (n ? n - 1 : 0) * sizeof(RPSyntaxDescColumn), 0);
  auto* d = reinterpret_cast<RPSyntaxDesc*>(out->description.data());
  d->columnCount = static_cast<std::int16_t>(n);
  // A rebuild keeps the look of the current report: its columns' font is
  // that of its own first column shown.
  if (carry && carry->modelInstance) {
    fill_look(carry->modelInstance, source, true, levels, out);
  } else {
    fill_look(source, source, false, levels, out);
  }
  d->templ = &out->look;
  for (std::size_t i = 0; i < n; ++i) std::memcpy(static_cast<void*>(&d->columns[i]), &w.columns[i], sizeof w.columns[i]);
  return true;
}

std::vector<unsigned char> CrosstabArgumentBlock(const RPArgumentList* args) {
  std::vector<unsigned char> argBlock;
  if (args && args->count) {
    argBlock.assign(sizeof(RPSyntaxArgList) + args->count * sizeof(RPSyntaxArg), 0);
    auto* list = reinterpret_cast<RPSyntaxArgList*>(argBlock.data());
    list->count = list->used = static_cast<std::int16_t>(args->count);
    for (std::uint16_t i = 0; i < args->count; ++i) {
      const RPArgument& a = args->entries[i];
      std::int16_t code = 0;
      switch (a.type) {
        case 1: code = 3; break;
        case 2: code = 1; break;
        case 3: code = 5; break;
        case 4: code = 7; break;
        case 5: code = 9; break;
        case 10: code = 11; break;
        default: break;
      }
      if (code && a.isList) ++code;
      unsigned char* e = reinterpret_cast<unsigned char*>(list->entries) + i * sizeof(RPSyntaxArg);
      const std::size_t len = a.name ? std::min<std::size_t>(std::char_traits<char16_t>::length(a.name), 128) : 0;
      if (len) std::memcpy(e + offsetof(RPSyntaxArg, name), a.name, len * sizeof(char16_t));
      std::memcpy(e + offsetof(RPSyntaxArg, type), &code, sizeof code);
    }
  }
  return argBlock;
}

std::int16_t CrosstabFormatColumnOfExpression(RPInstance* r, const RPAttrValue* item, std::uint8_t type) {
  const RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !item || !item->expr || !item->text) return 0;
  if (CrosstabTrimmed(item->text).rfind(u"count(", 0) == 0) return 0;
  shlist* refs = shlist_new(r->storage, r->pool);
  if (!refs) return 0;
  RPExprCollector collector{r->storage, r->pool, refs};
  rpExprCollectColumns(&collector, item->expr);
  std::int16_t found = 0;
  for (void* e = shlist_get_first(refs); e && !found; e = shlist_get_next(refs)) {
    const std::int16_t column = static_cast<const RPExprColumnNode*>(e)->column;
    if (column < 1 || column >= t->columnCount) continue;
    const std::uint8_t has = t->columns[column].type;
    if (has == type || (type == RP_TYPE_NUMBER && is_number_type(has))) found = column;
  }
  shlist_delete(refs);
  return found;
}

bool CrosstabInsertArgumentReferences(const char16_t* text, const RPDataTable* t, std::u16string* out) {
  out->clear();
  if (!text) return true;
  const RPBindVariableList* list = t ? t->bindVariables : nullptr;
  if (!list) {
    *out = text;
    return true;
  }
  std::uint16_t next = 0;
  for (const char16_t* p = text; *p; ++p) {
    if (*p != RP_BIND_MARKER) {
      *out += *p;
      continue;
    }
    // a marker without its reference: the text cannot be given back
    if (next >= list->count) {
      out->clear();
      return false;
    }
    const char16_t* v = list->entries[next++].text;
    *out += v ? v : u"";
  }
  return true;
}

char16_t* CrosstabGenerateSyntax(RPInstance* source, CrosstabBuild* b, CrosstabGeneration* g, char16_t* error,
                                 const CrosstabCarryOver* carry) {
  if (error) error[0] = 0;
  if (!CrosstabDescribe(source, b, g, carry)) return nullptr;
  // the source's retrieval arguments, with the argument codes of the generator
  const std::vector<unsigned char> argBlock =
      CrosstabArgumentBlock(source->dataTable ? source->dataTable->arguments : nullptr);
  std::u16string select;
  if (!CrosstabInsertArgumentReferences(source->dataTable ? source->dataTable->retrieveText : nullptr,
                                        source->dataTable, &select))
    return nullptr;
  return rpSyntaxFromDesc(source->storage, nullptr, reinterpret_cast<RPSyntaxDesc*>(g->description.data()),
                          select.empty() ? nullptr : select.c_str(),
                          argBlock.empty() ? nullptr : reinterpret_cast<const RPSyntaxArgList*>(argBlock.data()),
                          g->style.c_str(), error);
}

CrosstabBuild* CrosstabDefineStatic(RPInstance* r, const char16_t* poolName) {
  RPDataBuffer* primary = r && r->dataTable ? r->dataTable->primaryBuffer : nullptr;
  if (!primary || primary->rowCount < 1) return nullptr;
  RPCrosstabDef* x = compiled_object(r);
  if (!x) return nullptr;
  CrosstabBuild* b = CrosstabBuildBegin(r, x, RP_CROSSTAB_DEFINITION, poolName);
  if (!b) return nullptr;
  b->headersFromData = 1;
  // The model sorts a copy of the row array: the source keeps its order.
  const std::int32_t count = primary->rowCount;
  auto** copy = static_cast<RPRow**>(kvstg_alc(b->storage, static_cast<std::uint32_t>(sizeof(RPRow*) * count), b->pool));
  if (!copy) {
    CrosstabBuildEnd(b);
    return nullptr;
  }
  std::memcpy(copy, primary->rows, sizeof(RPRow*) * count);
  RPRow** own = primary->rows;
  primary->rows = copy;
  CrosstabComputeMatrix(r, b, copy, count);
  primary->rows = own;
  return b;
}

CrosstabBuild* CrosstabDefineDynamic(RPInstance* r, const char16_t* poolName) {
  RPCrosstabDef* x = compiled_object(r);
  if (!x) return nullptr;
  CrosstabBuild* b = CrosstabBuildBegin(r, x, RP_CROSSTAB_DEFINITION, poolName);
  if (!b) return nullptr;
  x->dynamic = 1;
  b->headersFromData = 0;
  CrosstabAddColumnGroup(b, -1);
  const RPExprListValue* items = b->columnItems;
  const std::u16string last = CrosstabTrimmed(items->items[items->count - 1]->text);
  const std::u16string name = CrosstabIsPlainName(last.c_str()) ? u"@col" : u"@" + last;
  for (std::int32_t c = b->rowColumnCount; c < b->columnCount; ++c) {
    b->columns[c]->name = kvstg_strdup(b->storage, name.c_str(), b->pool);
  }
  if (b->columnCount > b->rowColumnCount) {
    b->columns[b->columnCount - 1]->levelEnds = static_cast<std::int16_t>(items->count - 1);
    b->aggregateColumnCount = static_cast<std::int16_t>((items->count - 1) * b->aggregateValueCount);
  }
  return b;
}
