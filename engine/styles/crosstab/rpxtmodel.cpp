/*
 * Turns the source rows of a crosstab into column groups, result rows and cells. A build is begun
 * with one column per row item, then the matrix pass sorts the source rows by the column items,
 * level by level, and records one run of rows and one set of value columns per distinct
 * combination. In calculation mode it goes through those runs again, sorts each by the row items,
 * and stores the values at the row found through the row key. The row array is reordered in place,
 * so a position in it also serves as the source row number for evaluation. The recursive passes
 * share rangeStart, which has to be set to the start of a range before that range is sorted or
 * grouped.
 */
#include "engine/styles/crosstab/rpxtmodel.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <new>
#include <string>

#include "base/containers/shsort.h"
#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/strings/kvstgstr.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/rpeval.h"
#include "engine/styles/crosstab/rpxtclass.h"
#include "engine/styles/crosstab/rpxtnames.h"
#include "platform/text/text.h"

namespace {

constexpr std::int32_t kFirstCells = 256;
constexpr std::int32_t kHeapSortLimit = 16000;

RPExprListValue* list_of(RPAttrValue* value) {
  return value && value->kind == RP_KIND_EXPRLIST ? static_cast<RPExprListValue*>(value) : nullptr;
}

std::int32_t items(const RPExprListValue* list) { return list ? list->count : 0; }

// Declared early because sort_context needs both, while their definitions stand in a later block
// of the same unnamed namespace.
bool stored_column(RPInstance* r, const RPAttrValue* item, std::int16_t* column, std::uint8_t* type);
const RPAttrValue* sorted_item(const CrosstabSortContext* c);

// A null text is stored as an empty one, so callers can pass an evaluation result on without
// testing it.
char16_t* pool_copy(CrosstabBuild* b, const char16_t* text) {
  return kvstg_strdup(b->storage, text ? text : u"", b->pool);
}

char16_t* pool_copy(CrosstabBuild* b, const std::u16string& text) { return pool_copy(b, text.c_str()); }

// Matches only at the very start and in lower case: "sum(x)" counts, "1+sum(x)" does not. The
// minimum of six characters equals the longest prefix, "count(", so no comparison reads past the
// text.
bool aggregate_text(const char16_t* text) {
  if (!text || std::char_traits<char16_t>::length(text) < 6) return false;
  for (const char16_t* p : {u"sum(", u"max(", u"min(", u"count(", u"avg("}) {
    if (std::char_traits<char16_t>::compare(text, p, std::char_traits<char16_t>::length(p)) == 0) return true;
  }
  return false;
}

// Sorts count rows beginning at rangeStart, not at the start of the array. Fewer than two rows
// need no sort.
void sort_range(CrosstabBuild* b, CrosstabSortContext* context, RPRow** rows, std::int32_t count) {
  if (count < 2) return;
  void** range = reinterpret_cast<void**>(rows + b->rangeStart);
  const RPDataBuffer* primary = b->instance->dataTable ? b->instance->dataTable->primaryBuffer : nullptr;
  // The choice of sort goes by the row count of the whole primary buffer, not by the length of
  // this range, so a short range in a big table also takes the huge sort.
  if (primary && primary->rowCount > kHeapSortLimit) {
    sh_hugeheapsort_param(context, range, count, rpCrosstabSortCmp);
  } else {
    sh_heapsort_param(context, range, count, rpCrosstabSortCmp);
  }
}

CrosstabSortContext sort_context(CrosstabBuild* b, bool byColumn, std::int16_t level) {
  CrosstabSortContext c{};
  c.crosstab = b->crosstab;
  c.instance = b->instance;
  c.byColumn = byColumn;
  c.columnLevel = byColumn ? level : 0;
  c.byRow = !byColumn;
  c.rowLevel = byColumn ? 0 : level;
  // sorted_item reads the direction and level set above, so this lookup has to come last. Real
  // columns are numbered from 1, which leaves 0 free to mean that the item must be evaluated.
  if (!stored_column(b->instance, sorted_item(&c), &c.storedColumn, &c.storedType)) c.storedColumn = 0;
  return c;
}

// Reads row i + 1, so callers stop one row before the end of their range. It is meaningful only
// after the range was sorted with the same context, when equal rows lie side by side.
bool same_at(CrosstabSortContext* c, RPRow** rows, std::int32_t i) {
  return rpCrosstabSortCmp(c, rows[i], rows[i + 1]) == 0;
}

bool headers_from_data(const CrosstabBuild* b) { return b->headersFromData || b->mode == RP_CROSSTAB_CALCULATION; }

bool typed_cells(const CrosstabBuild* b) { return b->instance->processing == RP_STYLE_CROSSTAB; }

// A cell of a list item at a source row: a typed item in the crosstab
// style, else its text.
void* cell_of(CrosstabBuild* b, RPAttrValue* item, std::int32_t row) {
  if (typed_cells(b)) return CrosstabEvalItem(b, item, row, nullptr);
  return CrosstabItemText(b, item, row);
}

// Asks for room for column items times value items: with 2 column items and 3 value items, 6 of
// the 300 columns must still be free. The run test keeps writes to runLengths inside its
// RP_CROSSTAB_MAX_COLUMNS entries.
bool fits(const CrosstabBuild* b) {
  return b->columnCount + items(b->columnItems) * items(b->valueItems) <= b->maxColumns &&
         b->runCount < RP_CROSSTAB_MAX_COLUMNS;
}

}  // namespace

// Evaluates the header values once and then copies them into each value column of the group, so
// those columns carry equal headers. At most 64 levels are kept, the size of the local array.
void CrosstabAddColumnGroup(CrosstabBuild* b, std::int32_t lastRow) {
  const std::int32_t levels = items(b->columnItems);
  std::u16string values[64];
  const std::int32_t kept = std::min<std::int32_t>(levels, 64);
  for (std::int32_t k = 0; k < kept; ++k) {
    RPAttrValue* item = b->columnItems->items[k];
    if (headers_from_data(b)) {
      char16_t* t = CrosstabItemText(b, item, lastRow);
      values[k] = t ? t : u"";
    } else {
      values[k] = u"@" + CrosstabTrimmed(item->text);
    }
  }
  for (std::int32_t v = 0; v < items(b->valueItems); ++v) {
    CrosstabColumn* c = CrosstabAddColumn(b);
    if (!c) return;
    c->name = headers_from_data(b) && kept > 0 ? pool_copy(b, values[kept - 1]) : nullptr;
    // With 2 row items, the first value item gets 3 and the second 4; row columns use their level,
    // 0 and 1, so the numbers do not collide.
    c->sourceNumber = static_cast<std::int16_t>(b->rowColumnCount + v + 1);
    c->type = CrosstabItemType(b->instance, b->valueItems->items[v]);
    c->headers = static_cast<CrosstabHeader*>(
        kvstg_alc(b->storage, static_cast<std::uint32_t>(sizeof(CrosstabHeader) * (kept ? kept : 1)), b->pool));
    if (!c->headers) return;
    std::u16string path;
    for (std::int32_t k = 0; k < kept; ++k) {
      // The path grows level by level: values "A", "B" and "C" give "A", "AB" and "ABC". With
      // fewer than three column items an empty text is stored instead.
      path += values[k];
      c->headers[k].value = pool_copy(b, values[k]);
      c->headers[k].path = pool_copy(b, levels >= 3 ? path : std::u16string());
      c->headers[k].level = static_cast<std::int16_t>(k);
    }
    // A column made after result rows exist must have as many cells as its neighbours, since cells
    // are addressed by result row number.
    if (headers_from_data(b)) CrosstabFillEmptyCells(b, static_cast<std::int16_t>(b->columnCount - 1));
  }
}

namespace {

// The end of a group of a level above the last: the last column made
// closes that many levels.
void end_upper_group(CrosstabBuild* b, std::int16_t columnsBefore) {
  if (b->columnCount == 0 || b->columnCount == columnsBefore) return;
  ++b->columns[b->columnCount - 1]->levelEnds;
  b->aggregateColumnCount = static_cast<std::int16_t>(b->aggregateColumnCount + b->aggregateValueCount);
}

// Writes one source row's values into the columns of a group starting at firstColumn. A negative
// resultRow means the last cell of each column, which is the row just appended; a column without
// such a cell is skipped.
void store_values(CrosstabBuild* b, std::int32_t row, std::int32_t firstColumn, std::int32_t resultRow) {
  for (std::int32_t v = 0; v < items(b->valueItems); ++v) {
    const std::int32_t n = firstColumn + v;
    if (n >= b->columnCount) return;
    CrosstabColumn* c = b->columns[n];
    const std::int32_t at = resultRow >= 0 ? resultRow : c->cellCount - 1;
    if (at < 0 || at >= c->cellCount) continue;
    c->cells[at] = cell_of(b, b->valueItems->items[v], row);
  }
}

void append_to(CrosstabBuild* b, std::int16_t column, void* cell) {
  if (!CrosstabAppendCell(b, column)) return;
  CrosstabColumn* c = b->columns[column];
  c->cells[c->cellCount - 1] = cell;
}

// The row of the row key at a source row, or a new one (-1).
std::int32_t find_or_add_row(CrosstabBuild* b, std::int32_t row) {
  const std::int32_t levels = items(b->rowItems);
  std::u16string key;
  for (std::int32_t k = 0; k < levels; ++k) {
    char16_t* t = CrosstabItemText(b, b->rowItems->items[k], row);
    const std::u16string value = t ? t : u"";
    if (t) kvstg_fee(b->storage, t);
    // Joining the keys of single values gives the same text as one CrosstabKeyOf call over the
    // whole list.
    key += CrosstabKeyOf(&value, 1);
  }
  const auto found = b->rowKeys->find(key);
  if (found != b->rowKeys->end()) return found->second;
  b->rowKeys->emplace(key, b->rowCount++);
  if (levels > 0) append_to(b, static_cast<std::int16_t>(levels - 1), cell_of(b, b->rowItems->items[levels - 1], row));
  return -1;
}

// Repeats an upper level's value once per result row the group made. If group "North" made 2 new
// rows, its column gets "North" twice; if its rows were all known from an earlier run, made is 0
// and nothing is appended.
void store_row_level(CrosstabBuild* b, std::int32_t row, std::int32_t made, std::int16_t level) {
  for (std::int32_t n = 0; n < made; ++n) append_to(b, level, cell_of(b, b->rowItems->items[level], row));
}

// The rows of one group of the last row level end at `last`.
std::int32_t end_row_group(RPInstance* r, CrosstabBuild* b, std::int32_t first, std::int32_t last) {
  tblComputeAggregate(r, b->crosstab, first, last + 1);
  const std::int32_t found = find_or_add_row(b, last);
  // currentRun counts from 1. With 2 row columns and 3 value items, run 2 starts at column (2 - 1)
  // * 3 + 2 = 5.
  const std::int32_t group = (b->currentRun - 1) * items(b->valueItems) + b->rowColumnCount;
  if (found < 0) {
    // The new row gets a cell in the value columns of all groups, not just the current one, so
    // columns stay equally long and a combination that never occurs remains null.
    CrosstabAddEmptyRow(b, b->runCount);
    store_values(b, last, group, -1);
    return 1;
  }
  store_values(b, last, group, found);
  return 0;
}

}  // namespace

// The length prefix keeps lists apart that would join to the same text: "ab", "c" gives "2:ab1:c",
// while "a", "bc" gives "1:a2:bc".
std::u16string CrosstabKeyOf(const std::u16string* values, std::size_t count) {
  std::u16string key;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(values[i].size());
    key.append(n.begin(), n.end());
    key += u':';
    key += values[i];
  }
  return key;
}

// Returns null unless all three lists exist and have at least one item. The build lives inside its
// own pool, so the caller releases everything through CrosstabBuildEnd.
CrosstabBuild* CrosstabBuildBegin(RPInstance* r, RPCrosstabDef* crosstab, std::int16_t mode,
                                  const char16_t* poolName) {
  if (!r || !crosstab || !r->storage) return nullptr;
  RPExprListValue* columns = list_of(crosstab->columns);
  RPExprListValue* rows = list_of(crosstab->rows);
  RPExprListValue* values = list_of(crosstab->values);
  if (!columns || !rows || !values || !columns->count || !rows->count || !values->count) return nullptr;
  kvstg_pool* pool = kvstg_new_pool(r->storage);
  if (!pool) return nullptr;
  if (poolName) kvstg_set_pool_name(r->storage, pool, poolName);
  auto* b = static_cast<CrosstabBuild*>(kvstg_alc(r->storage, sizeof(CrosstabBuild), pool));
  if (!b) {
    kvstg_free_pool(r->storage, pool);
    return nullptr;
  }
  // Zeroing makes the key table pointers null, so CrosstabBuildEnd can be called on a half made
  // build from here on, once pool and storage are set.
  std::memset(static_cast<void*>(b), 0, sizeof *b);
  b->mode = mode;
  b->crosstab = crosstab;
  b->maxColumns = RP_CROSSTAB_MAX_COLUMNS;
  b->pool = pool;
  b->storage = r->storage;
  b->instance = r;
  b->columnItems = columns;
  b->rowItems = rows;
  b->valueItems = values;
  b->rowColumnCount = static_cast<std::int16_t>(rows->count);
  for (std::int32_t v = 0; v < values->count; ++v) {
    if (aggregate_text(CrosstabTrimmed(values->items[v]->text).c_str())) ++b->aggregateValueCount;
  }
  // The key tables are C++ objects on the ordinary heap; freeing the pool would not run their
  // destructors, so they are deleted separately.
  b->rowKeys = new (std::nothrow) CrosstabKeyMap();
  b->columnKeys = new (std::nothrow) CrosstabKeyMap();
  if (!b->rowKeys || !b->columnKeys) {
    CrosstabBuildEnd(b);
    return nullptr;
  }
  for (std::int32_t k = 0; k < rows->count; ++k) {
    CrosstabColumn* c = CrosstabAddColumn(b);
    if (!c) {
      CrosstabBuildEnd(b);
      return nullptr;
    }
    // An item that is no plain name (year(d), a + b) names its column
    // "row_column"; items of the same text count their occurrences.
    const std::u16string text = CrosstabTrimmed(rows->items[k]->text);
    if (CrosstabIsPlainName(text.c_str()) != 0) {
      c->name = pool_copy(b, u"row_column");
    } else {
      c->name = pool_copy(b, text);
      c->nameFromExpression = 1;
      // Items "a", "b", "a" get occurrences 0, 0 and 1. Only columns named by their item's text
      // take part in the count.
      for (std::int32_t earlier = 0; earlier < k; ++earlier) {
        const CrosstabColumn* e = b->columns[earlier];
        if (e->nameFromExpression && text == e->name) ++c->occurrence;
      }
    }
    c->sourceNumber = static_cast<std::int16_t>(k);
    c->type = CrosstabItemType(r, rows->items[k]);
  }
  return b;
}

void CrosstabBuildEnd(CrosstabBuild* b) {
  if (!b) return;
  delete b->rowKeys;
  delete b->columnKeys;
  // The build itself lies in the pool about to be freed, so the key tables are deleted first.
  kvstg_context* storage = b->storage;
  kvstg_free_pool(storage, b->pool);
}

// The column is entered in the table only after both allocations succeeded, so a failure leaves
// columnCount unchanged. What was already allocated stays in the pool until the build ends.
CrosstabColumn* CrosstabAddColumn(CrosstabBuild* b) {
  if (b->columnCount >= RP_CROSSTAB_MAX_COLUMNS) return nullptr;
  auto* c = static_cast<CrosstabColumn*>(kvstg_alc(b->storage, sizeof(CrosstabColumn), b->pool));
  if (!c) return nullptr;
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  c->cellCapacity = kFirstCells;
  c->cells = static_cast<void**>(kvstg_alc(b->storage, sizeof(void*) * kFirstCells, b->pool));
  if (!c->cells) return nullptr;
  b->columns[b->columnCount++] = c;
  return c;
}

bool CrosstabAppendCell(CrosstabBuild* b, std::int16_t column) {
  if (column < 0 || column >= b->columnCount) return false;
  CrosstabColumn* c = b->columns[column];
  if (c->cellCount >= c->cellCapacity) {
    // Grows by a quarter, by at least 1 and at most 2000 cells: 256 becomes 320, then 400, and
    // from 8000 on the step stays 2000. Capacity and pointer change only after the reallocation
    // succeeded.
    const std::int32_t grown = c->cellCapacity + std::max<std::int32_t>(1, std::min(c->cellCapacity / 4, 2000));
    auto* cells = static_cast<void**>(
        kvstg_realc(b->storage, c->cells, static_cast<std::uint32_t>(sizeof(void*) * grown), b->pool));
    if (!cells) return false;
    c->cells = cells;
    c->cellCapacity = grown;
  }
  c->cells[c->cellCount++] = nullptr;
  return true;
}

void CrosstabFillEmptyCells(CrosstabBuild* b, std::int16_t column) {
  for (std::int32_t r = 0; r < b->rowCount; ++r) {
    if (!CrosstabAppendCell(b, column)) return;
  }
}

// Cells are appended group by group, and columns beyond columnCount are passed over.
void CrosstabAddEmptyRow(CrosstabBuild* b, std::int32_t groupCount) {
  const std::int32_t values = items(b->valueItems);
  for (std::int32_t g = 0; g < groupCount; ++g) {
    for (std::int32_t v = 0; v < values; ++v) {
      const std::int32_t n = b->rowColumnCount + g * values + v;
      if (n < b->columnCount) CrosstabAppendCell(b, static_cast<std::int16_t>(n));
    }
  }
}

// A datetime item counts as a date only if its expression is a plain column node whose number lies
// in the table's range and whose column is a date. A missing item or an unlisted kind is text.
std::uint8_t CrosstabItemType(RPInstance* r, const RPAttrValue* item) {
  if (!item) return RP_TYPE_CHAR;
  switch (item->kind) {
    case RP_KIND_DATETIME: {
      const RPExprNode* node = item->expr;
      if (node && rpExprFamily(node) == RPNodeFamily::Column && r && r->dataTable) {
        const auto* column = static_cast<const RPExprColumnNode*>(node);
        const RPDataTable* t = r->dataTable;
        if (column->column >= 1 && column->column < t->columnCount &&
            t->columns[column->column].type == RP_TYPE_DATE)
          return RP_TYPE_DATE;
      }
      return RP_TYPE_DATETIME;
    }
    case RP_KIND_DECIMAL: return RP_TYPE_DECIMAL;
    case RP_KIND_TIME: return RP_TYPE_TIME;
    case RP_KIND_NUMBER: return RP_TYPE_NUMBER;
    case RP_KIND_DATE: return RP_TYPE_DATE;
    default: return RP_TYPE_CHAR;
  }
}

char16_t* CrosstabItemText(CrosstabBuild* b, RPAttrValue* item, std::int32_t row) {
  RPInstance* r = b->instance;
  // The evaluation row is state of the instance shared with other evaluations, so it is restored
  // right after the text is made.
  const std::int32_t saved = r->evaluationRow;
  r->evaluationRow = row;
  char16_t* text = rpExprValueText(r, item);
  r->evaluationRow = saved;
  char16_t* copy = pool_copy(b, text);
  if (text) kvstg_fee(r->storage, text);
  return copy;
}

// An item without an expression yields its constant. The result belongs to the build's pool, and
// null means the pool gave no memory.
void* CrosstabEvalItem(CrosstabBuild* b, RPAttrValue* item, std::int32_t row, std::uint32_t* size) {
  RPInstance* r = b->instance;
  const RPDataBuffer* primary = r->dataTable ? r->dataTable->primaryBuffer : nullptr;
  // A row past the end is evaluated as the last row of the primary buffer.
  if (primary && row >= primary->rowCount) row = primary->rowCount - 1;
  const RPExprContext frame{r, r->dataTable, row, RP_BUFFER_PRIMARY};
  auto block = [&](std::uint32_t bytes) {
    if (size) *size = bytes;
    return kvstg_alc(b->storage, bytes, b->pool);
  };
  switch (item ? item->kind : 0) {
    case RP_KIND_NUMBER: {
      auto* v = static_cast<double*>(block(sizeof(double)));
      if (v) *v = item->expr ? rpEvalDouble(item->expr, &frame) : item->constant.number;
      return v;
    }
    case RP_KIND_DATE:
    case RP_KIND_TIME:
    case RP_KIND_DATETIME: {
      auto* v = static_cast<SHTime*>(block(sizeof(SHTime)));
      if (!v) return nullptr;
      *v = item->constant.time;
      // The constant is written first, so the block holds a defined value before the evaluator
      // works on it.
      if (item->expr) rpEvalDateTime(v, item->expr, &frame);
      return v;
    }
    case RP_KIND_DECIMAL: {
      auto* v = static_cast<SHDEC*>(block(sizeof(SHDEC)));
      if (!v) return nullptr;
      *v = item->constant.decimal;
      if (item->expr) rpEvalDecimal(item->expr, &frame, v);
      return v;
    }
    case RP_KIND_TEXT: {
      RPExprString* s = item->expr ? rpEvalString(item->expr, &frame) : nullptr;
      // An expression that yields no string gives an empty text; the constant is used only where
      // there is no expression.
      const char16_t* text = s ? s->text : (item->expr ? u"" : item->constant.text);
      const std::size_t n = text ? std::char_traits<char16_t>::length(text) : 0;
      auto* v = static_cast<char16_t*>(block(static_cast<std::uint32_t>((n + 1) * sizeof(char16_t))));
      if (v) {
        if (n) std::memcpy(v, text, n * sizeof(char16_t));
        v[n] = 0;
      }
      // The text pointer refers into the evaluated string, so the release must follow the copy.
      if (s) rpExprStringRelease(r, s);
      return v;
    }
    default: {
      auto* v = static_cast<char16_t*>(block(sizeof(char16_t)));
      if (size) *size = 1;
      if (v) *v = 0;
      return v;
    }
  }
}

namespace {

// The column an item only refers to, when it is a text, number or decimal
// column of a table kept in memory (its items can then be compared as
// stored).
bool stored_column(RPInstance* r, const RPAttrValue* item, std::int16_t* column, std::uint8_t* type) {
  const RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || t->storageMode != RP_STORAGE_MEMORY || !item || !item->expr) return false;
  if (rpExprFamily(item->expr) != RPNodeFamily::Column) return false;
  const auto* node = static_cast<const RPExprColumnNode*>(item->expr);
  if (node->offset != 0 || node->original != 0 || node->column < 1 || node->column >= t->columnCount) return false;
  const std::uint8_t kind = t->columns[node->column].type;
  const bool number = kind == RP_TYPE_NUMBER || kind == RP_TYPE_REAL || kind == RP_TYPE_LONG || kind == RP_TYPE_ULONG;
  if (!(item->kind == RP_KIND_NUMBER && number) && !(item->kind == RP_KIND_DECIMAL && kind == RP_TYPE_DECIMAL) &&
      !(item->kind == RP_KIND_TEXT && kind == RP_TYPE_CHAR))
    return false;
  *column = node->column;
  *type = kind;
  return true;
}

// Stored items compared as the evaluator compares their values: a null
// number as the largest, a null text or decimal as the smallest, texts in
// the collation order.
std::int32_t compare_items(const void* x, const void* y, std::uint8_t type) {
  auto sign = [](auto p, auto q) { return p < q ? -1 : p > q ? 1 : 0; };
  if (type == RP_TYPE_CHAR) {
    if (!x || !y) return x ? 1 : y ? -1 : 0;
    return sign(kvp::text::lstrcmp(static_cast<const char16_t*>(x), static_cast<const char16_t*>(y)), 0);
  }
  if (type == RP_TYPE_DECIMAL) {
    const bool nx = !x || rpIsNullDecimal(*static_cast<const SHDEC*>(x));
    const bool ny = !y || rpIsNullDecimal(*static_cast<const SHDEC*>(y));
    if (nx || ny) return nx == ny ? 0 : nx ? -1 : 1;
    return shCompareDec(static_cast<const SHDEC*>(x), static_cast<const SHDEC*>(y));
  }
  auto value = [type](const void* v) -> double {
    if (!v) return DBL_MAX;
    switch (type) {
      case RP_TYPE_NUMBER: return *static_cast<const double*>(v);
      case RP_TYPE_REAL: return *static_cast<const float*>(v);
      case RP_TYPE_LONG: return *static_cast<const std::int32_t*>(v);
      default: return *static_cast<const std::uint32_t*>(v);
    }
  };
  return sign(value(x), value(y));
}

// A level outside the list gives null, which the comparison treats as all rows being equal.
const RPAttrValue* sorted_item(const CrosstabSortContext* c) {
  RPExprListValue* list = nullptr;
  std::int16_t level = 0;
  if (c->byColumn) {
    list = list_of(c->crosstab->columns);
    level = c->columnLevel;
  } else if (c->byRow) {
    list = list_of(c->crosstab->rows);
    level = c->rowLevel;
  }
  return list && level >= 0 && level < list->count ? list->items[level] : nullptr;
}

}  // namespace

std::int32_t rpCrosstabSortCmp(void* parameter, void* rowA, void* rowB) {
  auto* c = static_cast<CrosstabSortContext*>(parameter);
  if (!c || !rowA || !rowB) return 0;
  // The quick path for contexts prepared by sort_context: the stored items are compared directly,
  // without examining the expression again for each pair of rows.
  if (c->storedColumn > 0) {
    return compare_items(rpRowItems(static_cast<RPRow*>(rowA))[c->storedColumn],
                         rpRowItems(static_cast<RPRow*>(rowB))[c->storedColumn], c->storedType);
  }
  if (!c->crosstab || !c->instance) return 0;
  const RPAttrValue* item = sorted_item(c);
  if (!item) return 0;
  std::int16_t column = 0;
  std::uint8_t type = 0;
  // Covers a context whose storedColumn was not filled in; the lookup then happens on each
  // comparison.
  if (stored_column(c->instance, item, &column, &type)) {
    return compare_items(rpRowItems(static_cast<RPRow*>(rowA))[column], rpRowItems(static_cast<RPRow*>(rowB))[column],
                         type);
  }
  const RPExprCompareContext compare{c->instance, c->instance->dataTable};
  bool nullSeen = false;
  return rpExprCompareRowPtrs(&compare, item, static_cast<RPRow*>(rowA), static_cast<RPRow*>(rowB), &nullSeen, 0);
}

// Sorts the range by one column level and cuts it where neighbouring rows differ. An upper level
// recurses into each piece; the last level records the piece's length and adds its value columns.
// Once truncated is set, the recorded runs still cover an unbroken stretch from the first row.
void CrosstabGroupColumns(RPInstance* r, CrosstabBuild* b, RPRow** rows, std::int32_t count, std::int16_t level) {
  (void)r;
  CrosstabSortContext context = sort_context(b, true, level);
  sort_range(b, &context, rows, count);
  const bool last = level == items(b->columnItems) - 1;
  std::int32_t start = b->rangeStart, run = 1;
  for (std::int32_t i = start; i < start + count - 1; ++i) {
    if (!fits(b)) {
      b->truncated = 1;
      return;
    }
    if (same_at(&context, rows, i)) {
      ++run;
      continue;
    }
    if (last) {
      b->runLengths[b->runCount++] = run;
      run = 1;
      CrosstabAddColumnGroup(b, i);
    } else {
      const std::int16_t before = b->columnCount;
      // The recursive call takes its start from rangeStart and moves it while working, so it is
      // set before the call and again after it.
      b->rangeStart = start;
      CrosstabGroupColumns(r, b, rows, i - start + 1, static_cast<std::int16_t>(level + 1));
      if (b->truncated) return;
      end_upper_group(b, before);
    }
    // start + count stays the same while groups are cut off: with start 0, count 10 and a group
    // ending at row 3, count becomes 6 and start 4, and the range still ends at row 9.
    count -= i - start + 1;
    start = b->rangeStart = i + 1;
  }
  // The final group: one that might not fit is left out, and that is a
  // truncation as much as inside the range.
  if (count <= 0) return;
  if (!fits(b)) {
    b->truncated = 1;
    return;
  }
  if (last) {
    b->runLengths[b->runCount++] = count;
    CrosstabAddColumnGroup(b, start + count - 1);
  } else {
    const std::int16_t before = b->columnCount;
    b->rangeStart = start;
    CrosstabGroupColumns(r, b, rows, count, static_cast<std::int16_t>(level + 1));
    end_upper_group(b, before);
  }
}

// Works on rows that share one column group, so reordering them leaves the run boundaries intact.
// Returns the number of new result rows, which may be fewer than the groups found, because rows of
// earlier runs are reused.
std::int32_t CrosstabGroupRows(RPInstance* r, CrosstabBuild* b, RPRow** rows, std::int32_t count, std::int16_t level) {
  CrosstabSortContext context = sort_context(b, false, level);
  sort_range(b, &context, rows, count);
  const bool last = level == items(b->rowItems) - 1;
  std::int32_t made = 0, start = b->rangeStart;
  auto group = [&](std::int32_t first, std::int32_t end) {
    if (last) {
      made += end_row_group(r, b, first, end);
      return;
    }
    b->rangeStart = first;
    const std::int32_t n = CrosstabGroupRows(r, b, rows, end - first + 1, static_cast<std::int16_t>(level + 1));
    // The recursion may have reordered the rows up to end, but they all share this level's value,
    // so any of them can supply it. Appending after the recursion keeps this column in step with
    // the last level, in the same order of rows.
    store_row_level(b, end, n, level);
    made += n;
  };
  for (std::int32_t i = start; i < start + count - 1; ++i) {
    if (same_at(&context, rows, i)) continue;
    group(start, i);
    count -= i - start + 1;
    start = b->rangeStart = i + 1;
  }
  if (count > 0) group(start, start + count - 1);
  return made;
}

// Column groups come first because the row pass depends on their runs and columns.
void CrosstabComputeMatrix(RPInstance* r, CrosstabBuild* b, RPRow** rows, std::int32_t count) {
  if (!b || !rows || count <= 0 || items(b->columnItems) == 0) return;
  b->rows = rows;
  b->runLengths = static_cast<std::int32_t*>(
      kvstg_alc(b->storage, sizeof(std::int32_t) * RP_CROSSTAB_MAX_COLUMNS, b->pool));
  if (!b->runLengths) return;
  std::memset(b->runLengths, 0, sizeof(std::int32_t) * RP_CROSSTAB_MAX_COLUMNS);
  b->runCount = 0;
  b->rangeStart = 0;
  b->columnKeys->reserve(static_cast<std::size_t>(std::min(count, 100000)));
  // A false result ends the computation at this point, before any column group exists.
  if (!CrosstabProgress(r, 168)) return;
  CrosstabGroupColumns(r, b, rows, count, 0);
  const std::int32_t values = items(b->valueItems);
  const std::int32_t levels = items(b->columnItems);
  // Steps from group to group by the number of value items and maps the header values to the
  // group's first column. emplace keeps the first entry, so where groups share the same "@"
  // headers the key leads to the first of them.
  for (std::int32_t g = b->rowColumnCount; values > 0 && g < b->columnCount; g += values) {
    std::u16string parts[64];
    const std::int32_t kept = std::min<std::int32_t>(levels, 64);
    for (std::int32_t k = 0; k < kept; ++k) parts[k] = b->columns[g]->headers[k].value;
    b->columnKeys->emplace(CrosstabKeyOf(parts, static_cast<std::size_t>(kept)), g);
  }
  b->rangeStart = 0;
  // In other modes the build ends up with column groups but no result rows.
  if (b->mode != RP_CROSSTAB_CALCULATION) return;
  if (!CrosstabProgress(r, 169)) return;
  b->rowKeys->reserve(static_cast<std::size_t>(std::min(count, 100000)));
  std::int32_t start = 0;
  // The runs lie back to back from row 0, so adding up their lengths gives each start: lengths 4,
  // 3 and 5 start at 0, 4 and 7. rangeStart is set anew each time because the row grouping moves
  // it.
  for (std::int16_t run = 1; run <= b->runCount; ++run) {
    b->currentRun = run;
    b->rangeStart = start;
    CrosstabGroupRows(r, b, rows, b->runLengths[run - 1], 0);
    start += b->runLengths[run - 1];
  }
}
