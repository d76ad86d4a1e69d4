// A crosstab computed from its source rows after they were fetched.
#include "engine/styles/crosstab/rpxtcalc.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/storage/rpreportfile.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpexpr.h"
#include "engine/instance/rpengineservices.h"
#include "engine/instance/rpinstance.h"
#include "engine/styles/crosstab/rpxtclass.h"
#include "engine/styles/crosstab/rpxtdef.h"
#include "engine/styles/crosstab/rpxtdynamic.h"
#include "engine/styles/crosstab/rpxtfill.h"
#include "engine/styles/crosstab/rpxtheader.h"
#include "engine/styles/crosstab/rpxtnames.h"
#include "engine/styles/crosstab/rpxtsource.h"

namespace {

constexpr std::int32_t kFailed = 100;
constexpr std::int32_t kTruncated = 102;

// The crosstab lists compiled against the source table for the time of one
// calculation, in the calculation's pool; the object's own attributes come
// back at the end.
struct CompiledLists {
  RPCrosstabDef* x = nullptr;
  RPAttrValue* columns = nullptr;
  RPAttrValue* rows = nullptr;
  RPAttrValue* values = nullptr;

  static bool compile(RPExprCompileContext* env, RPAttrValue** attr) {
    if (!*attr || !(*attr)->text) return false;
    char16_t error[RP_EXPR_ERROR_SIZE] = {};
    RPAttrValue* list = rpExprCompile(env, (*attr)->text, RP_KIND_EXPRLIST, 0, error);
    if (!list) return false;
    *attr = list;
    return list->kind == RP_KIND_EXPRLIST && static_cast<RPExprListValue*>(list)->count > 0;
  }
  bool Compile(RPInstance* r, RPCrosstabDef* object) {
    x = object;
    columns = x->columns;
    rows = x->rows;
    values = x->values;
    RPExprCompileContext* env = rpExprCreateContext(r);
    if (!env) return false;
    // In the order of the definition: columns, values, rows.
    if (!compile(env, &x->columns) || !compile(env, &x->values) || !compile(env, &x->rows)) return false;
    // The values' aggregates are registered in the instance's (cleared)
    // object list: the crosstab's run.
    auto* list = static_cast<RPExprListValue*>(x->values);
    for (std::uint16_t i = 0; list->items && i < list->count; ++i) {
      if (list->items[i] && list->items[i]->expr) rpExprRebind(r, &list->items[i]->expr);
    }
    return true;
  }
  void Restore(RPInstance* r) {
    if (!x) return;
    for (auto [place, own] : {std::pair{&x->columns, columns}, {&x->rows, rows}, {&x->values, values}}) {
      if (*place != own) rpExprFree(r, *place);
      *place = own;
    }
  }
};

// The static result table still fits the build: its value columns come in
// whole groups of the values, it keeps its crosstab data lines, and each
// value column has the type of its value in the build's first group. The
// columns' source numbers are set on the way.
bool static_table_fits(const RPDataTable* t, CrosstabBuild* b) {
  const std::int32_t values = b->valueItems ? b->valueItems->count : 0;
  const std::int32_t first = b->rowColumnCount + 1;
  const std::int32_t valueColumns = t->columnCount - first;
  if (values <= 0 || valueColumns < 0 || valueColumns % values != 0) return false;
  if (!t->crosstabData || t->crosstabData->count == 0) return false;
  for (std::int32_t c = first; c < t->columnCount; ++c) {
    const std::int16_t position = CrosstabValuePosition(b, c);
    t->columns[c].word16 = static_cast<std::uint16_t>(position);
    const std::int32_t model = b->rowColumnCount + position - 1;
    if (model >= b->columnCount || !b->columns[model] || b->columns[model]->type != t->columns[c].type) return false;
  }
  return true;
}

// The header texts of the table's value columns split from its data lines,
// by table column; false for a malformed line.
bool split_headers(const RPDataTable* t, const CrosstabBuild* b, std::vector<std::vector<std::u16string>>* out) {
  const std::int32_t first = b->rowColumnCount + 1;
  std::vector<std::u16string> lines;
  for (std::uint16_t k = 0; k < t->crosstabData->count; ++k)
    lines.emplace_back(t->crosstabData->entries[k] ? t->crosstabData->entries[k] : u"");
  std::vector<std::vector<std::u16string>> byValueColumn;
  if (CrosstabSplitHeaderTexts(lines, t->columnCount - first, &byValueColumn) != 0) return false;
  out->assign(static_cast<std::size_t>(t->columnCount), {});
  for (std::size_t c = 0; c < byValueColumn.size() && first + c < out->size(); ++c)
    (*out)[first + c] = std::move(byValueColumn[c]);
  return true;
}

// The source table is kept aside (its rows saved and released) and the
// result table installed, by the report's own hook.
void install(RPInstance* r, RPDataTable* result) {
  if (r->report) {
    r->report->InstallResultTable(result, 0);
    if (r->dataTable == result) return;
  }
  if (result->currentColumn >= 0) result->currentColumn = -1;
  r->dataTable = result;
}

// A dynamic crosstab whose report shows none of its table's columns (a
// definition written with header texts and computed fields only) has no
// layout that the build could repeat per column group: its template is the
// report that its crosstab definition generates over the source columns
// (the row columns, one group of value columns with their header texts,
// the totals), as a change of its lists makes it. The report's own
// definition stays the template otherwise. The first build over the
// generated template takes its header bands, groups and sort keys, as after
// a change of the lists.
void generate_template(RPInstance* r, const RPCrosstabDef* x) {
  auto* report = dynamic_cast<RPCrosstabReport*>(r->report);
  if (!x->dynamic || r->crosstabSource || !report || report->CountObjects(RP_GOB_COLUMN) > 0) return;
  RPInstance* made = nullptr;
  if (!rpCrosstabDefDynamic(r, &made) || !made) return;
  CrosstabSetSource(r, made);
  report->crosstabFlags |= RP_CROSSTAB_REDEFINING;
}

}  // namespace

std::int32_t CrosstabCalcData(RPInstance* r, RPDataTable* result) {
  if (!r || !result) return 0;
  RPDataTable* source = r->dataTable;
  // The lists name the source columns by the source names.
  CrosstabNameSourceColumns(r, source);
  RPCrosstabDef* x = CrosstabFindObject(r);
  RPDataBuffer* primary = source ? source->primaryBuffer : nullptr;
  if (!x || !primary || primary->rowCount == 0 || !x->columns || !x->rows || !x->values) {
    // Nothing to compute: the rows of an earlier source go.
    install(r, result);
    tblEmptyTable(r, 0);
    return 0;
  }
  // A change of the lists computes the crosstab of its new template itself
  // (and ends its state).
  const auto* crosstab = dynamic_cast<const RPCrosstabReport*>(r->report);
  const bool redefining = crosstab && (crosstab->crosstabFlags & RP_CROSSTAB_REDEFINING);
  generate_template(r, x);
  // The values register their aggregates afresh, as the object's run.
  RPExprAggregateList* const savedAggregates = r->objectAggregates;
  RPAggregateResults* const savedResults = r->objectResults;
  r->objectAggregates = nullptr;
  r->objectResults = nullptr;
  kvstg_pool* const ownPool = r->pool;
  kvstg_pool* const pool = kvstg_new_pool(r->storage);
  if (pool) kvstg_set_pool_name(r->storage, pool, u"CrosstabCalcData");
  r->pool = pool ? pool : ownPool;
  CompiledLists lists;
  bool ok = pool && lists.Compile(r, x);
  r->pool = ownPool;
  x->style104 = nullptr;
  x->style108 = reinterpret_cast<void*>(static_cast<std::intptr_t>(r->objectAggregates ? r->objectAggregates->count : 0));

  CrosstabBuild* b = ok ? CrosstabBuildBegin(r, x, RP_CROSSTAB_CALCULATION, u"CrosstabCalcData") : nullptr;
  ok = b != nullptr;
  bool dynamic = false;  // its per-group columns are another build's
  if (b) {
    // The model reorders a copy of the row array: the source keeps its order.
    const std::int32_t count = primary->rowCount;
    auto** copy =
        static_cast<RPRow**>(kvstg_alc(b->storage, static_cast<std::uint32_t>(sizeof(RPRow*) * count), b->pool));
    if (copy) {
      std::memcpy(copy, primary->rows, sizeof(RPRow*) * count);
      RPRow** own = primary->rows;
      primary->rows = copy;
      CrosstabComputeMatrix(r, b, copy, count);
      // An owner that destroyed the report while told the progress took
      // everything with it.
      if (rpInstanceLost(r)) return kFailed;
      primary->rows = own;
    }
    ok = copy != nullptr;
  }
  install(r, result);
  tblEmptyTable(r, 0);
  dynamic = x->dynamic != 0;
  bool truncated = false;
  if (ok && dynamic) {
    // A new table and layout for the groups found.
    ok = CrosstabBuildDynamicColumns(r, b) == 0;
    if (rpInstanceLost(r)) return kFailed;
    if (!redefining)
      if (auto* report = dynamic_cast<RPCrosstabReport*>(r->report)) report->crosstabFlags &= ~RP_CROSSTAB_REDEFINING;
    truncated = ok && b->truncated;
  }
  if (ok && !dynamic) {
    b->headersFromData = 1;
    std::vector<std::vector<std::u16string>> headers;
    ok = static_table_fits(result, b) && split_headers(result, b, &headers);
    if (ok) {
      if (!CrosstabProgress(r, 170)) return kFailed;
      CrosstabFillTable(r, b, headers);
      static_table_fits(result, b);
    } else {
      tblEmptyTable(r, 0);
    }
  }

  // Clean-up in every case.
  if (r->objectResults) tblFreeAggregateResults(r, r->objectResults, r->objectAggregates);
  r->objectAggregates = savedAggregates;
  r->objectResults = savedResults;
  x->style104 = x->style108 = nullptr;
  if (b) CrosstabBuildEnd(b);
  lists.Restore(r);
  rpExprCreateContext(r);  // over the result table again
  if (pool) kvstg_free_pool(r->storage, pool);
  if (!ok) {
    CrosstabWarn(r, kFailed);
    return kFailed;
  }
  if (dynamic) rpRecalcAggregates(r);
  if (truncated) CrosstabWarn(r, kTruncated);
  return 0;
}

bool CrosstabLoadSavedSource(RPInstance* r, const char16_t* entry) {
  auto* report = r ? dynamic_cast<RPCrosstabReport*>(r->report) : nullptr;
  if (!report || !report->sourceTable || !report->storageName || !entry || !*entry) return false;
  RPDataTable* result = r->dataTable;
  RPDataTable* source = report->sourceTable;
  if (!result || source == result || !source->primaryBuffer) return false;
  RPZQRFile* reader = nullptr;
  if (kvp::FAILED(rpReadDataInfo(report->storageName, entry, &reader)) || !reader) return false;
  // The saved rows come back into the source table, whose columns they
  // were written with.
  r->dataTable = source;
  const std::int16_t style = r->processing;
  r->processing = 0;
  const std::int16_t read = rpLoadDataEntry(reader, r, report->storageName, entry);
  r->processing = style;
  reader->Release();
  if (read != 0) {
    CrosstabReleaseRows(r, source);
    r->dataTable = result;
    return false;
  }
  return true;
}

bool CrosstabRebuildFromSource(RPInstance* r) {
  auto* report = r ? dynamic_cast<RPCrosstabReport*>(r->report) : nullptr;
  if (!report) return false;
  // A re-definition computes the crosstab itself once its new template is
  // in place; a Modify of the old one meanwhile has nothing to rebuild.
  if (report->crosstabFlags & RP_CROSSTAB_REDEFINING) return true;
  RPDataTable* result = r->dataTable;
  const std::u16string entry = report->savedEntry;
  if (!CrosstabLoadSavedSource(r, entry.c_str())) return false;
  return CrosstabCalcData(r, result) == 0;
}

namespace {
[[maybe_unused]] const bool g_calculatorInstalled =
    (CrosstabSetCalculator(CrosstabCalcData), rpSetCrosstabRebuilder(CrosstabRebuildFromSource), true);
}  // namespace
