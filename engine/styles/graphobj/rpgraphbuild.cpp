// The graph object's run time: building the engine graph from the report's
// rows at paint time, caching it, and destroying it when the data changes.
#include <cstring>
#include <string>
#include <vector>

#include "base/containers/shsort.h"
#include "base/contracts/values.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/rplive.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/rpeval.h"
#include "engine/expr/rpexpr.h"
#include "engine/graph/bgrapi.h"
#include "engine/styles/graphobj/rpgraphgob.h"
#include "platform/gdi/gdi.h"

namespace gdi = kvp::gdi;

namespace {

constexpr std::int16_t kGraphCreated = 2328;
constexpr int kGraphEventWord = 1, kGraphEventBit = 23;  // the owner's rpngraphcreate event
constexpr std::uint32_t kColorAsIs = 1u << 29;
constexpr std::int32_t kScatter = 13, kPie = 12, kPie3D = 14;  // engine types
constexpr std::int32_t kSmallSort = 16000;

RPExprListValue* list_of(const RPGraphDef* d, int index) {
  RPAttrValue* v = d->values[index];
  return v && v->kind == RP_KIND_EXPRLIST ? static_cast<RPExprListValue*>(v) : nullptr;
}

// The entry at the index, the last one beyond the list; none for no list.
RPAttrValue* entry_or_last(const RPExprListValue* l, std::int32_t index) {
  if (!l || !l->items || l->count == 0) return nullptr;
  return l->items[index < l->count ? index : l->count - 1];
}
RPAttrValue* entry_at(const RPExprListValue* l, std::int32_t index) {
  return l && l->items && index >= 0 && index < l->count ? l->items[index] : nullptr;
}

std::int16_t result_of(const RPAttrValue* item) { return rpGobValueResultType(item); }

std::int32_t eval_long(RPInstance* r, RPAttrValue* v, std::int32_t absent) { return v ? rpEvalLongAttr(r, v) : absent; }

std::uint32_t color_of(RPInstance* r, RPAttrValue* v, bool asIsWithBit29) {
  const auto c = static_cast<std::uint32_t>(eval_long(r, v, 0));
  return asIsWithBit29 && (c & kColorAsIs) ? c : rpResolveColor(c);
}

std::int32_t engine_type(RPInstance* r, const RPGraphDef* d) {
  return rpGraphEngineType(eval_long(r, d->values[RP_GRAPH_GRAPHTYPE], 0));
}

std::int32_t sort_code(std::int32_t v) { return v == 1 || v == 2 ? v : 0; }

std::int32_t mul_div(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  const std::int64_t p = static_cast<std::int64_t>(a) * b;
  const std::int64_t q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
  return static_cast<std::int32_t>(q);
}

// The pixel height of a display group's font.height for the context.
bool font_height(RPInstance* r, RPGraphDispBlock* b, kvp::HDC dc, std::int32_t* out) {
  RPAttrValue* v = b ? b->font[RP_FONT_HEIGHT] : nullptr;
  if (!v) return false;
  const std::int32_t h = rpEvalLongAttr(r, v);
  if (h >= 0) {
    *out = rpUnitsToPixelsY(r, h);
    return true;
  }
  std::int32_t px = -mul_div(-h, dc ? gdi::get_device_caps(dc, kvp::LOGPIXELSY) : 96, 72);
  if (r->zoom) px = px * r->zoom / 100;
  if ((r->stateFlags & RP_STATE_PRINT_PREVIEW) && r->previewZoom) px = px * r->previewZoom / 100;
  *out = px;
  return true;
}

void apply_font_heights(RPInstance* r, RPGraphDef* d, BGRGraph* g, kvp::HDC dc) {
  for (std::int32_t part = 1; part <= 9; ++part) {
    std::int32_t h = 0;
    if (font_height(r, rpGraphDisplayBlock(d, part), dc, &h)) BGR_SetFontHeight(g, part, h);
  }
}

bool has_font(const RPGraphDispBlock* b) {
  for (const RPAttrValue* v : b->font)
    if (v) return true;
  return false;
}

// A display group applied over the part's present attributes; the values
// the group does not state stay the graph's.
void apply_display(RPRowpane* report, BGRGraph* g, std::int32_t part, RPGraphDispBlock* b, kvp::HDC dc,
                   RPAttrValue* expressionFrom = nullptr) {
  RPInstance* r = report->instance;
  BGRDisplayAttrBlock block{};
  if (BGR_GetDisplayAttributes(g, part, &block) != 0) return;
  std::u16string format = block.format ? block.format : u"";
  std::u16string expression = block.expression ? block.expression : u"";
  if (b->backcolor) block.bkColor = color_of(r, b->backcolor, false);
  if (b->textcolor) block.color = color_of(r, b->textcolor, true);
  if (b->alignment) {
    const std::int32_t a = rpEvalLongAttr(r, b->alignment);
    block.alignment = a == 1 ? 2 : a == 2 ? 1 : 0;
  }
  if (b->autosize) block.autosize = rpEvalLongAttr(r, b->autosize);
  if (has_font(b)) {
    RPFontRecord font{};
    std::memcpy(font.values, b->font, sizeof font.values);
    gdi::LogFont lf = block.font;
    if (report->MakeLogFont(&font, &lf, dc)) block.font = lf;
    if (b->font[RP_FONT_ESCAPEMENT])
      block.font.lfEscapement = static_cast<std::int16_t>(rpEvalLongAttr(r, b->font[RP_FONT_ESCAPEMENT]));
  }
  if (b->format) {
    const char16_t* f = rpEvalStringAttr(r, b->format);
    format = f ? f : u"";
  }
  RPAttrValue* e = expressionFrom ? expressionFrom : b->displayexpression;
  if (e) {
    const char16_t* t = rpEvalStringAttr(r, e);
    expression = t ? t : u"";
  }
  block.format = format.c_str();
  block.expression = expression.c_str();
  BGR_SetDisplayAttributes(g, part, &block);
}

void apply_axis(RPRowpane* report, RPGraphDef* d, BGRGraph* g, std::int32_t axis, kvp::HDC dc) {
  RPInstance* r = report->instance;
  RPAttrValue** v = d->axes[axis].values;
  auto longv = [&](int i, auto set) {
    if (v[i]) set(rpEvalLongAttr(r, v[i]));
  };
  longv(RP_AXIS_AUTOSCALE, [&](std::int32_t n) { BGR_SetAxisAutoScale(g, axis, static_cast<std::int16_t>(n)); });
  longv(RP_AXIS_DISPLAYEVERYNLABELS,
        [&](std::int32_t n) { BGR_SetAxisLabelEveryN(g, axis, static_cast<std::int16_t>(n)); });
  longv(RP_AXIS_DROPLINES, [&](std::int32_t n) { BGR_SetAxisDropLines(g, axis, rpGraphLineStyle(n)); });
  longv(RP_AXIS_FRAME, [&](std::int32_t n) { BGR_SetAxisFrame(g, axis, rpGraphLineStyle(n)); });
  if (v[RP_AXIS_LABEL]) BGR_SetAxisLabel(g, axis, rpEvalStringAttr(r, v[RP_AXIS_LABEL]));
  longv(RP_AXIS_MAJORDIVISIONS, [&](std::int32_t n) { BGR_SetAxisMajorDivs(g, axis, n); });
  longv(RP_AXIS_MAJORGRIDLINE, [&](std::int32_t n) { BGR_SetAxisMajorGridLine(g, axis, rpGraphLineStyle(n)); });
  longv(RP_AXIS_MAJORTIC, [&](std::int32_t n) { BGR_SetAxisMajorTic(g, axis, rpGraphTicKind(n)); });
  RPAttrValue* maxv = v[RP_AXIS_MAXIMUMVALUE];
  RPAttrValue* minv = v[RP_AXIS_MINIMUMVALUE];
  auto real = [&](RPAttrValue* a) {
    const double x = rpEvalDoubleAttr(r, a);
    return x == RP_NULL_NUMBER ? 0.0 : x;
  };
  if (maxv && minv) {
    const double low = real(minv), high = real(maxv);
    BGR_SetAxisMinMaxVal(g, axis, &low, &high);
  } else if (maxv) {
    const double high = rpEvalDoubleAttr(r, maxv);
    BGR_SetAxisMaxVal(g, axis, &high);
  } else if (minv) {
    const double low = rpEvalDoubleAttr(r, minv);
    BGR_SetAxisMinVal(g, axis, &low);
  }
  auto when = [&](RPAttrValue* a, SHTime* t) {
    if (!a) return false;
    rpEvalDateTimeAttr(t, r, a);
    return t->year != SHTIME_NO_DATE;
  };
  SHTime maxt{}, mint{};
  const bool hasMax = when(v[RP_AXIS_MAXVALDATETIME], &maxt), hasMin = when(v[RP_AXIS_MINVALDATETIME], &mint);
  if (hasMax && hasMin) {
    BGR_SetAxisMinMaxValDateTime(g, axis, &mint, &maxt);
  } else if (hasMax) {
    BGR_SetAxisMaxValDateTime(g, axis, &maxt);
  } else if (hasMin) {
    BGR_SetAxisMinValDateTime(g, axis, &mint);
  }
  longv(RP_AXIS_MINORDIVISIONS, [&](std::int32_t n) { BGR_SetAxisMinorDivs(g, axis, n); });
  longv(RP_AXIS_MINORGRIDLINE, [&](std::int32_t n) { BGR_SetAxisMinorGridLine(g, axis, rpGraphLineStyle(n)); });
  longv(RP_AXIS_MINORTIC, [&](std::int32_t n) { BGR_SetAxisMinorTic(g, axis, rpGraphTicKind(n)); });
  longv(RP_AXIS_ORIGINLINE, [&](std::int32_t n) { BGR_SetAxisOriginLine(g, axis, rpGraphLineStyle(n)); });
  longv(RP_AXIS_PRIMARYLINE, [&](std::int32_t n) { BGR_SetAxisPrimaryLine(g, axis, rpGraphLineStyle(n)); });
  if (v[RP_AXIS_ROUNDTO]) BGR_SetAxisRoundTo(g, axis, real(v[RP_AXIS_ROUNDTO]));
  longv(RP_AXIS_ROUNDTOUNIT, [&](std::int32_t n) { BGR_SetAxisRoundToUnit(g, axis, n >= 1 && n <= 7 ? n : 0); });
  longv(RP_AXIS_SCALETYPE, [&](std::int32_t n) { BGR_SetAxisScaleType(g, axis, n == 2 ? 1 : n == 3 ? 2 : 0); });
  longv(RP_AXIS_SCALEVALUE,
        [&](std::int32_t n) { BGR_SetAxisValueType(g, axis, n == 2 ? 1 : n == 3 ? 2 : n == 4 ? 3 : 0); });
  longv(RP_AXIS_SECONDARYLINE, [&](std::int32_t n) { BGR_SetAxisSecondaryLine(g, axis, rpGraphLineStyle(n)); });
  longv(RP_AXIS_SHADEBACKEDGE,
        [&](std::int32_t n) { BGR_SetAxisShadeBackEdge(g, axis, static_cast<std::int16_t>(n)); });
  // The data type from the first expression of the axis's list.
  static constexpr int kLists[RP_GRAPH_AXES] = {RP_GRAPH_SERIES, RP_GRAPH_CATEGORY, RP_GRAPH_VALUES};
  if (RPAttrValue* first = entry_at(list_of(d, kLists[axis]), 0)) {
    const std::int32_t type = rpGraphDataType(result_of(first));
    if (axis == BGR_AXIS_SERIES) BGR_SetSeriesDataType(g, type);
    if (axis == BGR_AXIS_CATEGORY) BGR_SetCategoryDataType(g, type);
    if (axis == BGR_AXIS_VALUE) BGR_SetValueDataType(g, type);
  }
  apply_display(report, g, 5 + axis, &d->axes[axis].dispattr, dc);
  apply_display(report, g, 2 + axis, &d->axes[axis].labeldispattr, dc);
  if (axis == BGR_AXIS_SERIES) BGR_SetSeriesSort(g, sort_code(eval_long(r, d->values[RP_GRAPH_SERIESSORT], 0)));
  if (axis == BGR_AXIS_CATEGORY)
    BGR_SetCategorySort(g, sort_code(eval_long(r, d->values[RP_GRAPH_CATEGORYSORT], 0)));
}

void apply_graph(RPRowpane* report, RPGraphDef* d, BGRGraph* g, kvp::HDC dc) {
  RPInstance* r = report->instance;
  RPAttrValue** v = d->values;
  const std::int32_t type = engine_type(r, d);
  BGR_SetGraphType(g, type);
  BGR_SetBorder(g, 0);
  BGR_SetAllColors(g, color_of(r, v[RP_GRAPH_COLOR], false));
  BGR_SetAllBkColors(g, color_of(r, v[RP_GRAPH_BACKCOLOR], true));
  BGR_SetShadeColor(g, color_of(r, v[RP_GRAPH_SHADECOLOR], true));
  if (v[RP_GRAPH_PERSPECTIVE]) BGR_SetPerspective(g, static_cast<std::int16_t>(rpEvalLongAttr(r, v[RP_GRAPH_PERSPECTIVE])));
  if (v[RP_GRAPH_ROTATION]) BGR_SetRotation(g, rpEvalLongAttr(r, v[RP_GRAPH_ROTATION]));
  if (v[RP_GRAPH_DEPTH]) BGR_SetDepth(g, static_cast<std::int16_t>(rpEvalLongAttr(r, v[RP_GRAPH_DEPTH])));
  if (v[RP_GRAPH_ELEVATION]) BGR_SetElevation(g, static_cast<std::int16_t>(rpEvalLongAttr(r, v[RP_GRAPH_ELEVATION])));
  if (v[RP_GRAPH_SPACING]) BGR_SetGap(g, rpEvalLongAttr(r, v[RP_GRAPH_SPACING]));
  if (v[RP_GRAPH_OVERLAP]) BGR_SetOverlap(g, rpEvalLongAttr(r, v[RP_GRAPH_OVERLAP]));
  if (v[RP_GRAPH_TITLE]) BGR_SetTitle(g, rpEvalStringAttr(r, v[RP_GRAPH_TITLE]));
  BGR_SetNullDataPlotOption(g, eval_long(r, v[RP_GRAPH_PLOTNULLDATA], 0) != 0 ? 1 : 0);
  BGR_SetNew3DRendering(g, eval_long(r, v[RP_GRAPH_RENDER3D], 0) != 0 ? 1 : 0);
  for (std::int32_t axis = 0; axis < RP_GRAPH_AXES; ++axis) apply_axis(report, d, g, axis, dc);
  if (v[RP_GRAPH_LEGEND]) {
    const std::int32_t legend = rpEvalLongAttr(r, v[RP_GRAPH_LEGEND]);
    BGR_SetLegend(g, legend >= 0 && legend <= 3 ? legend : 4);
  }
  apply_display(report, g, 1, &d->titleDisp, dc);
  apply_display(report, g, 8, &d->legendDisp, dc);
  const bool pie = type == kPie || type == kPie3D;
  if (pie && (d->pieDisp.textcolor || d->pieDisp.backcolor)) {
    apply_display(report, g, 9, &d->pieDisp, dc);
  } else {
    apply_display(report, g, 9, &d->legendDisp, dc,
                  type == kPie3D && d->pieDisp.displayexpression ? d->pieDisp.displayexpression : nullptr);
  }
}

// Whether a group of level n or an outer one begins at the row (from 1).
bool group_starts(RPInstance* r, std::int32_t row, std::int16_t n) {
  const RPExprContext frame{r, r->dataTable, 0, RP_BUFFER_PRIMARY};
  for (RPGroupLevel* l = rpGroupLevels(r); l && l->level < n; l = l->next)
    for (std::int16_t k = 0; k < l->keyCount; ++k)
      if (l->keys && tblCompareGroupKey(&frame, l->keys[k], row - 1, row) != 0) return true;
  return false;
}

// The row range [first, end) that a graph of the object shows for a row.
void row_range(RPInstance* r, const RPGraphDef* d, std::int32_t row, std::int32_t* first, std::int32_t* end) {
  RPDataTable* t = r->dataTable;
  const std::int32_t count = t && t->primaryBuffer ? t->primaryBuffer->rowCount : 0;
  *first = 0;
  *end = count;
  if (d->range > 0) {
    if (row < 0 || row >= count) {
      *end = 0;
      return;
    }
    std::int32_t a = row;
    while (a > 0 && !group_starts(r, a, d->range)) --a;
    std::int32_t b = row + 1;
    while (b < count && !group_starts(r, b, d->range)) ++b;
    *first = a;
    *end = b;
  } else if (d->range < 0) {
    if (!t || t->firstPageRow < 0) {
      *end = 0;
      return;
    }
    *first = t->firstPageRow;
    *end = std::min(t->lastPageRow + 1, count);
  }
}

void notify_built(RPRowpane* report) {
  if (rpEventWanted(report->instance, kGraphEventWord, kGraphEventBit)) report->NotifyOwner(kGraphCreated);
}

bool nested_off_top(RPInstance* r) {
  if (!rpInstanceServices().IsNestedReport(r)) return false;
  RPInstance* composite = rpInstanceServices().CompositeOf(r);
  return !composite || rpInstanceServices().IsNestedReport(composite);
}

BGRGraph* graph_at(const RPGraphDef* d) {
  return d->graphCount > 0 && d->graphs ? static_cast<BGRGraph*>(d->graphs[0].graph) : nullptr;
}

void destroy_table(RPInstance* r, RPGraphDef* d) {
  for (std::int32_t i = 0; d->graphs && i < d->graphCount; ++i) BGR_DestroyGraph(static_cast<BGRGraph*>(d->graphs[i].graph));
  if (d->graphs && r) kvstg_fee(r->storage, d->graphs);
  d->graphs = nullptr;
  d->graphCount = 0;
}

// The evaluated value of a list entry at the row as a value record over
// the storage given; the null flag set for a null value.
struct ItemValue {
  double number = 0;
  SHTime time{};
  RPExprString* text = nullptr;
  OT_DATA_NODE record{};
};

void evaluate(RPInstance* r, RPAttrValue* item, std::int32_t row, ItemValue* out) {
  const RPExprContext frame{r, r->dataTable, row, RP_BUFFER_PRIMARY};
  const RPExprNode* node = item->expr;
  std::uint16_t style = 0x0D00;
  const std::int16_t result = result_of(item);
  switch (result) {
    case RP_RESULT_NUMBER:
    case RP_RESULT_DECIMAL:
      out->number = rpEvalDouble(node, &frame);
      if (out->number == RP_NULL_NUMBER) style |= OT_STYLE_NULL;
      out->record = {reinterpret_cast<std::uintptr_t>(&out->number), style, OT_DOUBLE};
      break;
    case RP_RESULT_TIME:
    case RP_RESULT_DATE: {
      const bool time = result == RP_RESULT_TIME;
      rpEvalDateTime(&out->time, node, &frame);
      if (time ? out->time.hour == SHTIME_NO_TIME : out->time.year == SHTIME_NO_DATE) style |= OT_STYLE_NULL;
      out->record = {reinterpret_cast<std::uintptr_t>(&out->time), style, time ? OT_TIME : OT_DATETIME};
      break;
    }
    default:
      out->text = rpEvalString(node, &frame);
      if (!out->text) style |= OT_STYLE_NULL;
      out->record = {out->text ? reinterpret_cast<std::uintptr_t>(out->text->text) : 0, style, OT_STRING};
      break;
  }
}

char16_t* series_name(RPInstance* r, RPAttrValue* series, std::int32_t row, std::u16string* keep) {
  keep->clear();
  if (!series) return nullptr;
  const RPExprContext frame{r, r->dataTable, row, RP_BUFFER_PRIMARY};
  RPExprString* s = rpEvalString(series->expr, &frame);
  if (s) {
    *keep = s->text;
    rpExprStringRelease(r, s);
  }
  return keep->data();
}

}  // namespace

// ---------------------------------------------------------------- sorting

std::int32_t rpGraphSortCmp(void* context, void* rowA, void* rowB) {
  auto* c = static_cast<RPGraphSortContext*>(context);
  if (!c || !c->object || !c->object->Def()) return 0;
  const RPGraphDef* d = c->object->Def();
  const RPExprCompareContext compare{c->instance, c->table};
  auto* a = static_cast<RPRow*>(rowA);
  auto* b = static_cast<RPRow*>(rowB);
  bool nullSeen = false;
  c->seriesDiffer = false;
  if (RPAttrValue* s = entry_at(list_of(d, RP_GRAPH_SERIES), c->index)) {
    const std::int32_t order = rpExprCompareRowPtrs(&compare, s, a, b, &nullSeen, 0);
    if (order != 0) {
      c->seriesDiffer = true;
      return order;
    }
  }
  if (RPAttrValue* k = entry_or_last(list_of(d, RP_GRAPH_CATEGORY), c->index)) {
    const std::int32_t order = rpExprCompareRowPtrs(&compare, k, a, b, &nullSeen, 0);
    if (order != 0) return order;
  }
  // Every row of a scatter graph stays a point of its own.
  return engine_type(c->instance, d) == kScatter ? -1 : 0;
}

// ---------------------------------------------------------------- building

std::int32_t RPGraphGob::FeedSeries(RPRowpane* report, BGRGraph* g, RPRow** rows, std::int32_t count,
                                    std::int32_t index) {
  RPGraphDef* d = Def();
  RPInstance* r = report ? report->instance : nullptr;
  if (!d || !r || !g || count <= 0) return 0;
  RPExprListValue* seriesList = list_of(d, RP_GRAPH_SERIES);
  RPAttrValue* category = entry_or_last(list_of(d, RP_GRAPH_CATEGORY), index);
  RPAttrValue* value = entry_or_last(list_of(d, RP_GRAPH_VALUES), index);
  if (!category || !value || !category->expr || !value->expr) return 0;
  RPAttrValue* series = entry_at(seriesList, index);
  const bool aggregate = rpExprContainsAggregate(value->expr) != 0;
  const bool grouping = aggregate || seriesList;
  RPGraphSortContext context{this, r, r->dataTable, index, false};
  if (aggregate) {
    void** array = reinterpret_cast<void**>(rows);
    const bool plain = eval_long(r, d->values[RP_GRAPH_CATEGORYSORT], 0) == 0;
    if (count <= kSmallSort) {
      (plain ? sh_simplesort_param : sh_heapsort_param)(&context, array, count, rpGraphSortCmp);
    } else {
      (plain ? sh_hugesimplesort_param : sh_hugeheapsort_param)(&context, array, count, rpGraphSortCmp);
    }
  }
  std::u16string name;
  std::int32_t number = BGR_CreateSeries(g, series ? series_name(r, series, 0, &name) : nullptr, 0);
  auto insert = [&](std::int32_t s, std::int32_t end) {
    if (aggregate) tblComputeAggregate(r, d, s, end);
    r->evaluationRow = s;
    ItemValue pair[2];
    evaluate(r, category, s, &pair[0]);
    evaluate(r, value, s, &pair[1]);
    const OT_DATA_NODE records[2] = {pair[0].record, pair[1].record};
    const std::int32_t item = BGR_InsertItemObData(g, number, 0, records, 2);
    if (item > 0 && ((records[0].style | records[1].style) & OT_STYLE_NULL)) BGR_SetItemNull(g, number, item);
    for (ItemValue& v : pair)
      if (v.text) rpExprStringRelease(r, v.text);
  };
  std::int32_t start = 0;
  for (std::int32_t i = 1; i < count; ++i) {
    if (grouping && rpGraphSortCmp(&context, rows[i - 1], rows[i]) == 0) continue;
    const bool newSeries = grouping && context.seriesDiffer;
    insert(start, i);
    start = i;
    if (newSeries) number = BGR_CreateSeries(g, series_name(r, series, i, &name), 0);
  }
  insert(start, count);
  return 0;
}

BGRGraph* RPGraphGob::BuildGraph(RPRowpane* report, std::int32_t row, std::int32_t width, std::int32_t height,
                                 kvp::HDC dc) {
  RPGraphDef* d = Def();
  RPInstance* r = report ? report->instance : nullptr;
  if (!d || !r || d->kind != RP_GOB_GRAPH) return nullptr;
  const std::int32_t savedRow = r->evaluationRow;
  struct Restore {
    RPInstance* r;
    std::int32_t row;
    ~Restore() { r->evaluationRow = row; }
  } restore{r, savedRow};
  const bool printing = (r->stateFlags & RP_STATE_PRINTING) != 0;
  const bool cached = d->range == 0 && !nested_off_top(r);
  if (cached && graph_at(d)) {
    BGRGraph* g = graph_at(d);
    if (printing) {
      apply_font_heights(r, d, g, dc);
      d->graphFlags |= RP_GRAPH_PRINT_FONTS;
    } else if (d->graphFlags & RP_GRAPH_PRINT_FONTS) {
      apply_font_heights(r, d, g, dc);
      d->graphFlags &= static_cast<std::uint8_t>(~RP_GRAPH_PRINT_FONTS);
    }
    return g;
  }
  std::int32_t first = 0, end = 0;
  if (cached) {
    RPDataTable* t = r->dataTable;
    end = t && t->primaryBuffer ? t->primaryBuffer->rowCount : 0;
  } else {
    DestroyGraphs(report, 0);
    row_range(r, d, row, &first, &end);
  }
  d->graphFlags = static_cast<std::uint8_t>(printing ? d->graphFlags | RP_GRAPH_PRINT_FONTS
                                                     : d->graphFlags & ~RP_GRAPH_PRINT_FONTS);
  BGRGraph* g = nullptr;
  bool reused = false;
  if (d->range == 1 && d->graphCount == 1 && graph_at(d)) {
    g = graph_at(d);
    BGR_Reset(g, 0);
    reused = true;
  } else {
    destroy_table(r, d);
    auto* table = static_cast<RPGraphRecord*>(kvstg_alc(r->storage, sizeof(RPGraphRecord), r->pool));
    if (!table) return nullptr;
    g = BGR_CreateGraph(reinterpret_cast<std::intptr_t>(report->GetHostValue()), r->storage, r->window, width, height);
    if (!g) {
      kvstg_fee(r->storage, table);
      return nullptr;
    }
    *table = RPGraphRecord{0, g};
    d->graphs = table;
    d->graphCount = 1;
    if (cached) r->stateFlags |= RP_STATE_GRAPHS_CACHED;
  }
  r->evaluationRow = row;
  apply_graph(report, d, g, dc);
  RPInstance* flags = r;
  if (rpInstanceServices().IsNestedReport(r) && end <= first) {
    if (RPInstance* composite = rpInstanceServices().CompositeOf(r)) flags = composite;
  }
  RPExprListValue* seriesList = list_of(d, RP_GRAPH_SERIES);
  if (flags->hostFlags & RP_HOST_GRAPH_SAMPLE_DATA) {
    BGR_CreateSampleData(g, seriesList ? 1 : 0);
    notify_built(report);
    return g;
  }
  RPDataBuffer* primary = r->dataTable ? r->dataTable->primaryBuffer : nullptr;
  if (end <= first || !primary || !list_of(d, RP_GRAPH_CATEGORY) || !list_of(d, RP_GRAPH_VALUES)) {
    notify_built(report);
    return g;
  }
  // The range's rows, in an array of their own, stand in for the primary
  // buffer's while the series are fed, so that row 0 is the range's first.
  const std::int32_t count = end - first;
  std::vector<RPRow*> rows(primary->rows + first, primary->rows + end);
  RPRow** own = primary->rows;
  const std::int32_t ownCount = primary->rowCount;
  primary->rows = rows.data();
  primary->rowCount = count;
  const std::int32_t seriesCount = seriesList ? seriesList->count : 1;
  for (std::int32_t i = 0; i < seriesCount; ++i) FeedSeries(report, g, rows.data(), count, i);
  primary->rows = own;
  primary->rowCount = ownCount;
  if (!reused) notify_built(report);
  return g;
}

std::int32_t RPGraphGob::PrepareGraph(RPRowpane* report) {
  RPGraphDef* d = Def();
  RPInstance* r = report ? report->instance : nullptr;
  if (!d || !r || d->graphCount > 0) return 0;
  kvp::HDC dc = gdi::create_compatible_dc(nullptr);
  if (BGRGraph* g = BuildGraph(report, r->evaluationRow, GetWidth(r), GetHeight(r), dc)) BGR_DestroyExpressionAnchor(g);
  if (dc) gdi::delete_dc(dc);
  return 0;
}

void* RPGraphGob::EngineGraph(RPRowpane* report, bool create) {
  RPGraphDef* d = Def();
  if (!d) return nullptr;
  if (!graph_at(d) && create) PrepareGraph(report);
  return graph_at(d);
}

void RPGraphGob::DestroyGraphs(RPRowpane* report, std::int32_t) {
  RPGraphDef* d = Def();
  if (!d || d->graphCount == 0 || (d->graphFlags & RP_GRAPH_PAINTING)) return;
  destroy_table(report ? report->instance : nullptr, d);
}

std::int32_t RPGraphGob::PaintGraph(RPRowpane* report, kvp::HDC dc, const kvp::gdi::Rect* rect) {
  RPGraphDef* d = Def();
  RPInstance* r = report ? report->instance : nullptr;
  if (!d || !r || !dc || !rect) return 0;
  const std::int32_t w = rect->right - rect->left, h = rect->bottom - rect->top;
  if (w <= 0 || h <= 0) return 0;
  d->graphFlags |= RP_GRAPH_PAINTING;
  BGRGraph* g = nullptr;
  try {
    g = BuildGraph(report, r->evaluationRow, w, h, dc);
  } catch (...) {
    d->graphFlags &= static_cast<std::uint8_t>(~RP_GRAPH_PAINTING);
    throw;
  }
  if (g) {
    const auto back = static_cast<std::uint32_t>(eval_long(r, d->values[RP_GRAPH_BACKCOLOR], 0));
    if (back & kColorAsIs) {
      BGR_ShowGraphDirect(g, dc, dc, rect->left, rect->top, w, h);
    } else {
      BGR_ShowGraph(g, dc, rect->left, rect->top, w, h);
    }
  }
  d->graphFlags &= static_cast<std::uint8_t>(~RP_GRAPH_PAINTING);
  return g ? 1 : 0;
}
