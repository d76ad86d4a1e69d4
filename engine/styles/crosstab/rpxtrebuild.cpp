// The change model of a crosstab whose lists are redefined at run time.
#include "engine/styles/crosstab/rpxtrebuild.h"

#include <cstring>
#include <string>

#include "engine/definition/exprengine.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/rpobject.h"
#include "engine/expr/rpexpr.h"
#include "engine/instance/rpinstance.h"
#include "engine/styles/crosstab/rpxtdef.h"
#include "engine/styles/crosstab/rpxtnames.h"

namespace {

// A missing value or one of another kind gives none, so the cast is made only when the kind says
// the value is an expression list.
const RPExprListValue* items_of(const RPAttrValue* list) {
  return list && list->kind == RP_KIND_EXPRLIST ? static_cast<const RPExprListValue*>(list) : nullptr;
}

// A missing list counts as empty, so loops bounded by this count never reach item_text with it.
std::int16_t count_of(const RPAttrValue* list) {
  const RPExprListValue* l = items_of(list);
  return l ? static_cast<std::int16_t>(l->count) : 0;
}

// An item's text without the blanks that separate it from its neighbours.
std::u16string item_text(const RPAttrValue* list, std::int32_t i) {
  // The index must lie below count_of(list): the list is used here without a check. Trimming both
  // sides lets "a" match " a".
  const char16_t* t = items_of(list)->items[i]->text;
  return CrosstabTrimmed(t ? t : u"");
}

// The first current item whose text is the new item's, or -1.
std::int32_t find_item(const RPAttrValue* current, const std::u16string& text) {
  // Equal texts all resolve to the lowest position, so two new items with the same text match the
  // same current item.
  for (std::int32_t j = 0; j < count_of(current); ++j)
    if (item_text(current, j) == text) return j;
  return -1;
}

RPAttrValue* compile(RPExprCompileContext* env, const char16_t* text) {
  // Without a context there is no list, which is how a missing crosstab object reaches the
  // emptiness check in rpCrosstabBuildModel.
  if (!env || !text) return nullptr;
  char16_t error[RP_EXPR_ERROR_SIZE] = {};
  return rpExprCompile(env, text, RP_KIND_EXPRLIST, 0, error);
}

// Compiles the current list again from its text, in its place.
void recompile(RPInstance* r, RPExprCompileContext* env, RPAttrValue** list, bool freeOld) {
  if (!*list || !(*list)->text) return;
  // The new list is compiled before the old one is freed, because the text it is compiled from is
  // read out of the old one.
  RPAttrValue* again = compile(env, (*list)->text);
  if (freeOld) rpExprFree(r, *list);
  *list = again;
}

}  // namespace

CrosstabChangeModel* rpCrosstabBuildModel(RPInstance* r, const char16_t* columns, const char16_t* rows,
                                          const char16_t* values, RPDataTable* sourceTable, RPInstance* parse) {
  if (!r) return nullptr;
  RPDataTable* own = r->dataTable;
  // The source table stands in during all six compiles below. Each return after this point must
  // first put the own table back.
  if (sourceTable) r->dataTable = sourceTable;
  RPCrosstabDef* x = CrosstabFindObject(r);
  // When no crosstab object is found, the context is none, all three new lists come out as none
  // and the function returns below, so x is not dereferenced while it is none.
  RPExprCompileContext* env = x ? rpExprCreateContext(parse ? parse : r) : nullptr;
  RPAttrValue* newRows = compile(env, rows);
  RPAttrValue* newValues = compile(env, values);
  RPAttrValue* newColumns = compile(env, columns);
  if (count_of(newColumns) == 0 || count_of(newRows) == 0 || count_of(newValues) == 0) {
    for (RPAttrValue* v : {newRows, newValues, newColumns})
      if (v) rpExprFree(parse ? parse : r, v);
    r->dataTable = own;
    return nullptr;
  }
  // The current lists are touched only once all three new ones have items, so a refused change
  // leaves the definition as it was.
  recompile(r, env, &x->columns, !parse);
  recompile(r, env, &x->values, !parse);
  recompile(r, env, &x->rows, !parse);
  r->dataTable = own;

  auto* m = static_cast<CrosstabChangeModel*>(kvstg_alc(r->storage, sizeof(CrosstabChangeModel), r->pool));
  if (!m) {
    for (RPAttrValue* v : {newRows, newValues, newColumns}) rpExprFree(r, v);
    return nullptr;
  }
  // The early returns below rely on this: they hand out a model whose counts, flags and map are
  // still zero.
  std::memset(m, 0, sizeof *m);
  m->instance = r;
  m->newColumns = newColumns;
  m->newRows = newRows;
  m->newValues = newValues;
  if (count_of(x->columns) == 0 || count_of(x->rows) == 0 || count_of(x->values) == 0) return m;

  RPDataTable* t = r->dataTable;
  auto mark = [&](std::int32_t column, std::int32_t number) {
    // Columns are numbered from 1, slot 0 being no column, and a number outside the table is
    // ignored. The table is the instance's own again by now.
    if (t && column >= 1 && column < t->columnCount) t->columns[column].word16 = static_cast<std::uint16_t>(number);
  };
  const std::int16_t oldRows = count_of(x->rows), oldValues = count_of(x->values), oldColumns = count_of(x->columns);
  const std::int16_t rowCount = count_of(newRows);
  bool matched = false;
  std::int32_t rowsChanged = rowCount != oldRows, valuesChanged = count_of(newValues) != oldValues;
  std::int32_t columnsChanged = count_of(newColumns) != oldColumns;
  // With current rows a, b and new rows b, a, the item b is found at j = 1, so column 2 gets
  // number 1, and a gives column 1 number 2. Such a reordering does not set rowsChanged; only a
  // different count or an unmatched item does.
  for (std::int32_t i = 0; i < rowCount; ++i) {
    const std::int32_t j = find_item(x->rows, item_text(newRows, i));
    if (j < 0) {
      rowsChanged = 1;
      continue;
    }
    matched = true;
    mark(j + 1, i + 1);
  }
  for (std::int32_t i = 0; i < count_of(newValues); ++i) {
    const std::int32_t j = find_item(x->values, item_text(newValues, i));
    if (j < 0) {
      valuesChanged = 1;
      continue;
    }
    matched = true;
    // Value columns follow the row columns. With 2 current rows, 3 new rows and the first current
    // value now second, column 2 + 0 + 1 = 3 gets number 3 + 1 + 1 = 5.
    mark(oldRows + j + 1, rowCount + i + 1);
  }
  // Column items do not count as a match. The changed flags stay 0 in this model as well, so there
  // a 0 does not mean that the lists are equal.
  if (!matched) return m;
  const std::int16_t n = count_of(newColumns);
  m->columnMap = static_cast<CrosstabColumnMatch*>(
      kvstg_alc(r->storage, static_cast<std::uint32_t>(sizeof(CrosstabColumnMatch) * n), r->pool));
  if (!m->columnMap) return m;
  std::memset(m->columnMap, 0, sizeof(CrosstabColumnMatch) * n);
  for (std::int16_t i = 0; i < n; ++i) {
    const std::int32_t j = find_item(x->columns, item_text(newColumns, i));
    if (j < 0) {
      columnsChanged = 1;
      continue;
    }
    m->columnMap[i] = {1, static_cast<std::int16_t>(j), i};
    // Unlike rows and values, column items that merely change places count as a change: year,
    // quarter turned into quarter, year matches both items and still sets the flag.
    if (j != i) columnsChanged = 1;
  }
  m->oldRowCount = oldRows;
  m->oldColumnCount = oldColumns;
  m->oldValueCount = oldValues;
  m->columnsChanged = columnsChanged;
  m->valuesChanged = valuesChanged;
  m->rowsChanged = rowsChanged;
  return m;
}

void CrosstabFreeChangeModel(RPInstance* r, CrosstabChangeModel* m) {
  if (!r || !m) return;
  for (RPAttrValue* v : {m->newColumns, m->newRows, m->newValues})
    if (v) rpExprFree(r, v);
  // The map is none in a model that was returned early. The model itself goes last, since its
  // fields are read up to here.
  if (m->columnMap) kvstg_fee(r->storage, m->columnMap);
  kvstg_fee(r->storage, m);
}
