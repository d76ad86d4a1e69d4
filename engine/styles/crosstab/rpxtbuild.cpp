// A crosstab re-defined from new list texts, and its definition read out.
#include "engine/styles/crosstab/rpxtbuild.h"

#include <string>

#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/rpsort.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/rpexpr.h"
#include "engine/instance/rpinstance.h"
#include "engine/styles/crosstab/rpxtcalc.h"
#include "engine/styles/crosstab/rpxtclass.h"
#include "engine/styles/crosstab/rpxtdef.h"
#include "engine/styles/crosstab/rpxtrebuild.h"
#include "engine/styles/crosstab/rpxtsource.h"
#include "engine/styles/crosstab/rpxttemplate.h"
#include "platform/user/user.h"

namespace {

// The three lists of a crosstab definition.
struct Lists {
  RPAttrValue* columns = nullptr;
  RPAttrValue* rows = nullptr;
  RPAttrValue* values = nullptr;

  static bool filled(const RPAttrValue* v) {
    return v && v->kind == RP_KIND_EXPRLIST && static_cast<const RPExprListValue*>(v)->count > 0;
  }
  bool complete() const { return filled(columns) && filled(rows) && filled(values); }
  void Free(RPInstance* r) {
    for (RPAttrValue** v : {&columns, &rows, &values}) {
      if (*v) rpExprFree(r, *v);
      *v = nullptr;
    }
  }
  // Compiled in this order, each only when the one before gave a list.
  static Lists Compile(RPExprCompileContext* env, const char16_t* columns, const char16_t* rows,
                       const char16_t* values) {
    Lists out;
    auto one = [&](const char16_t* text) -> RPAttrValue* {
      if (!env || !text) return nullptr;
      char16_t error[RP_EXPR_ERROR_SIZE] = {};
      return rpExprCompile(env, text, RP_KIND_EXPRLIST, 0, error);
    };
    out.columns = one(columns);
    if (filled(out.columns)) out.rows = one(rows);
    if (filled(out.rows)) out.values = one(values);
    return out;
  }
  static Lists Of(const RPCrosstabDef* x) { return Lists{x->columns, x->rows, x->values}; }
  void Into(RPCrosstabDef* x) const {
    x->columns = columns;
    x->rows = rows;
    x->values = values;
  }
};

// The hidden source instance's window ends it; one without a window is
// freed.
void destroy_hidden(RPInstance* hidden) {
  if (!hidden || !rpLiveContains(hidden)) return;
  auto* window = static_cast<kvp::HWND>(hidden->window);
  if (window && kvp::usr::is_window(window)) {
    kvp::usr::destroy_window(window);
  } else if (hidden->report) {
    rpFree(hidden);
  }
}

// The instance's own table, and its compile context over it, on the way out.
std::int32_t back_to(RPInstance* r, RPDataTable* own, std::int32_t result) {
  r->dataTable = own;
  rpExprCreateContext(r);
  return result;
}

}  // namespace

std::u16string CrosstabSourceColumnLabel(const char16_t* name, std::size_t limit) {
  std::u16string text = name ? name : u"";
  if (!text.empty() && text[0] >= u'0' && text[0] <= u'9') {
    const std::size_t eq = text.find(u'=');
    text = u"#" + text.substr(0, eq);
  }
  if (text.size() > limit) text.resize(limit);
  return text;
}

void CrosstabDestroyHiddenSource(RPInstance* hidden) { destroy_hidden(hidden); }

std::int32_t CrosstabRedefine(RPInstance* r, RPDataTable* own, RPDataTable* source, const char16_t* columns,
                              const char16_t* values, const char16_t* rows, RPInstance** replaced) {
  if (replaced) *replaced = nullptr;
  auto* report = r ? dynamic_cast<RPCrosstabReport*>(r->report) : nullptr;
  RPCrosstabDef* x = report ? CrosstabFindObject(r) : nullptr;
  if (!x || !own || !source) return RP_CROSSTAB_LISTS_REFUSED;

  // The new lists name the source columns.
  r->dataTable = source;
  Lists fresh = Lists::Compile(rpExprCreateContext(r), columns, rows, values);
  if (!fresh.complete()) {
    fresh.Free(r);
    return back_to(r, own, RP_CROSSTAB_LISTS_REFUSED);
  }
  RPWaitCursor wait(r);
  // A crosstab that was never built at run time gets its hidden copy first.
  if (!r->crosstabSource) CrosstabSetSource(r, CrosstabMakeHiddenSource(r));

  // What the current columns stood for, matched with the new items; the
  // object's lists are compiled again over the source on the way.
  r->dataTable = own;
  CrosstabChangeModel* model = rpCrosstabBuildModel(r, columns, rows, values, source, nullptr);
  const Lists previous = Lists::Of(x);
  const std::uint8_t previousDynamic = x->dynamic;
  fresh.Into(x);
  x->dynamic = 1;
  report->crosstabFlags |= RP_CROSSTAB_REDEFINING;

  RPInstance* made = nullptr;
  void* window = nullptr;
  if (model) {
    // The model's lists replace the object's (the fresh ones are freed).
    window = rpCrosstabModifyDynamic(r, &made, model, source);
    CrosstabFreeChangeModel(r, model);
  } else {
    r->dataTable = source;
    window = rpCrosstabDefDynamic(r, &made);
    r->dataTable = own;
  }
  if (!window || !made) {
    // The previous definition stays: whatever lists the object holds now
    // are the failed definition's.
    Lists failed = Lists::Of(x);
    failed.Free(r);
    previous.Into(x);
    x->dynamic = previousDynamic;
    report->crosstabFlags &= ~RP_CROSSTAB_REDEFINING;
    return back_to(r, own, RP_CROSSTAB_DEFINITION_FAILED);
  }
  Lists done = previous;
  done.Free(r);

  // The generated report is the template of the dynamic build from now on.
  auto* old = static_cast<RPInstance*>(r->crosstabSource);
  if (old && old != made && old != r) report->ReleaseBorrowed();
  CrosstabSetSource(r, made);
  report->clones.clear();
  report->sourceFlag = 1;
  if (old && old != made && old != r) {
    if (replaced) {
      *replaced = old;
    } else {
      destroy_hidden(old);
    }
  }
  r->dataTable = source;
  r->report->CtrlResetObjectList();
  r->dataTable = own;

  // The source rows saved at the last calculation, computed again.
  report->crosstabFlags |= RP_CROSSTAB_LOADING_SOURCE;
  if (!CrosstabProgress(r, 172)) return RP_CROSSTAB_REDEFINED_NO_DATA;
  const std::u16string entry = CrosstabSourceEntryName(r);
  const bool loaded = CrosstabLoadSavedSource(r, entry.c_str());
  report->crosstabFlags &= ~RP_CROSSTAB_LOADING_SOURCE;
  if (!loaded) {
    // The new definition stands without data.
    r->dataTable = own;
    tblEmptyTable(r, 0);
    report->crosstabFlags &= ~RP_CROSSTAB_REDEFINING;
    if (!CrosstabProgress(r, 173)) return RP_CROSSTAB_REDEFINED_NO_DATA;
    return back_to(r, own, RP_CROSSTAB_REDEFINED_NO_DATA);
  }
  const std::int32_t computed = CrosstabCalcData(r, own);
  if (rpInstanceLost(r)) return RP_CROSSTAB_REDEFINED_NO_DATA;
  if (r->dataTable && r->dataTable->sortKeys) tblSort(r, 0);
  rpDataServices().Refresh(r);
  report->crosstabFlags &= ~RP_CROSSTAB_REDEFINING;
  return computed == 0 ? RP_CROSSTAB_REDEFINED : RP_CROSSTAB_REDEFINED_NO_DATA;
}

std::int32_t CrosstabReadDefinition(RPInstance* r, CrosstabDefinitionTexts* out) {
  auto* report = r ? dynamic_cast<RPCrosstabReport*>(r->report) : nullptr;
  RPCrosstabDef* x = report ? CrosstabFindObject(r) : nullptr;
  if (!x || !out) return -1;
  RPDataTable* source = report->sourceTable;
  bool made = false;
  if (!source) {
    source = report->RetrieveSource();
    made = source != nullptr;
  }
  if (!source) return -1;
  RPDataTable* own = r->dataTable;
  r->dataTable = source;
  rpRefreshColumnNames(r);
  RPExprCompileContext* env = rpExprCreateContext(r);
  Lists lists = Lists::Compile(env, x->columns ? x->columns->text : nullptr, x->rows ? x->rows->text : nullptr,
                               x->values ? x->values->text : nullptr);
  std::int32_t result = -2;
  if (lists.complete()) {
    *out = {};
    for (std::uint16_t c = 1; c < source->columnCount; ++c)
      out->sourceColumns.push_back(CrosstabSourceColumnLabel(source->columns[c].name, 389));
    auto texts = [](const RPAttrValue* list, std::vector<std::u16string>* into) {
      const auto* l = static_cast<const RPExprListValue*>(list);
      for (std::uint16_t i = 0; i < l->count; ++i)
        into->emplace_back(l->items[i] && l->items[i]->text ? l->items[i]->text : u"");
    };
    texts(lists.rows, &out->rows);
    texts(lists.columns, &out->columns);
    texts(lists.values, &out->values);
    result = 1;
  }
  lists.Free(r);
  back_to(r, own, 0);
  if (made) CrosstabFreeSourceTable(r, source);
  return result;
}
