// Aggregate values and crosstab functions: reading the stored results of
// aggregates through their reference nodes, and combining the columns of a
// crosstab row that belong to one value expression.
#include <cstring>

#include "engine/definition/rpgrouprecords.h"
#include "engine/definition/table/rpstorage.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/rpevalaggr.h"

namespace {

// Process-wide hook, null until rpSetAggregateRecalc stores one. Only settle_pending calls it;
// while it is null, aggregate_value fails whenever a non-empty report-level list is pending.
RPAggregateRecalc g_recalc = nullptr;

// The list and results of a reference's range for the frame's row.
bool select(const RPExprContext* f, std::int16_t range, RPExprAggregateList** list, RPAggregateResults** results) {
  *list = nullptr;
  *results = nullptr;
  RPInstance* r = f->instance;
  RPDataTable* t = f->table;
  switch (range) {
    case RP_RANGE_ALL:
      if (!t) return false;
      *list = static_cast<RPExprAggregateList*>(t->aggregates);
      *results = t->aggregateResults;
      return true;
    case RP_RANGE_PAGE:
      if (!r) return false;
      *list = r->pageAggregates;
      *results = r->pageResults;
      return true;
    case RP_RANGE_OBJECT:
      if (!r) return false;
      *list = r->objectAggregates;
      *results = r->objectResults;
      return true;
    default: {
      if (range < 0 || !r || !t) return false;
      RPDataBuffer* b = rpeval::buffer_of(f);
      // Must pass before the row is used as an index into b->rows below.
      if (rpeval::valid_row(f, b, f->row) < 0) return false;
      RPGroupLevel* level = rpGroupLevel(r, range);
      RPRowHeader* h = rpRowHeader(b->rows[f->row]);
      // A slot count of zero is read as one, so a table with ownRowSlot 0 is still accepted while
      // 1 is refused.
      if (!level || !h->rowSlots || t->ownRowSlot >= (t->rowSlotCount ? t->rowSlotCount : 1)) return false;
      // The aggregate list belongs to the group level, but the results hang off this row's slot,
      // so the same reference can give different values on different rows.
      const RPRowSlot* slot = h->rowSlots[t->ownRowSlot];
      if (!slot || range >= r->groupLevelCount) return false;
      *list = level->aggregates;
      *results = static_cast<RPAggregateResults*>(slot->groupResults[range]);
      return true;
    }
  }
}

// Runs a pending recalculation of the report-level aggregates; false when
// one is pending and nothing can run it.
bool settle_pending(const RPExprContext* f, std::int32_t buffer) {
  RPInstance* r = f->instance;
  if (!r || !(r->stateFlags & RP_STATE_AGGREGATES_PENDING)) return true;
  const auto* list = f->table ? static_cast<const RPExprAggregateList*>(f->table->aggregates) : nullptr;
  // With no report-level aggregates there is nothing to compute, so a pending flag does not block
  // the read.
  if (!list || !list->count) return true;
  if (!g_recalc) return false;
  // The flag is not cleared here; if the hook leaves it set, the next read calls the hook again.
  g_recalc(r, buffer);
  return true;
}

}  // namespace

void rpSetAggregateRecalc(RPAggregateRecalc recalc) { g_recalc = recalc; }

namespace rpeval {

// Out is reset first, so a failed lookup leaves no earlier result in it. A missing stored value
// also returns false, though kind is already filled in by then.
bool aggregate_value(const RPExprContext* f, const RPExprNode* n, bool decimal, AggregateValue* out) {
  *out = AggregateValue{};
  const auto* ref = static_cast<const RPExprAggRefNode*>(n);
  // Runs before select so that the list and result pointers are fetched after any recalculation.
  if (!settle_pending(f, decimal ? f->buffer : RP_BUFFER_PRIMARY)) return false;
  RPExprAggregateList* list = nullptr;
  RPAggregateResults* results = nullptr;
  if (!select(f, ref->range, &list, &results) || !list || !results) return false;
  // The same index is used on the values and on the nodes, which carry separate counts, so both
  // limits are checked.
  if (ref->index < 0 || ref->index >= results->count || ref->index >= list->count) return false;
  out->value = results->values[ref->index];
  out->kind = rpAggregateResultKind(list->nodes[ref->index]->kind);
  return out->value != nullptr;
}

// Finds the aggregate's own node without touching results: it needs no valid row and triggers no
// recalculation. Null means the range or index does not resolve.
const RPExprNode* referenced_aggregate(const RPExprContext* f, const RPExprNode* n) {
  const auto* ref = static_cast<const RPExprAggRefNode*>(n);
  const RPExprAggregateList* list = nullptr;
  switch (ref->range) {
    case RP_RANGE_ALL: list = f->table ? static_cast<const RPExprAggregateList*>(f->table->aggregates) : nullptr; break;
    case RP_RANGE_PAGE: list = f->instance ? f->instance->pageAggregates : nullptr; break;
    case RP_RANGE_OBJECT: list = f->instance ? f->instance->objectAggregates : nullptr; break;
    default: {
      if (ref->range < 0 || !f->instance || ref->range >= f->instance->groupLevelCount) return nullptr;
      const RPGroupLevel* level = rpGroupLevel(f->instance, ref->range);
      list = level ? level->aggregates : nullptr;
    }
  }
  if (!list || !list->nodes || ref->index < 0 || ref->index >= list->count) return nullptr;
  return list->nodes[ref->index];
}

const void* cumulative_value(const RPExprContext* f, const RPExprNode* n) {
  const auto* ref = static_cast<const RPExprAggRefNode*>(n);
  RPExprAggregateList* list = nullptr;
  RPAggregateResults* results = nullptr;
  if (!select(f, ref->range, &list, &results) || !list || !results) return nullptr;
  if (ref->index < 0 || ref->index >= results->count) return nullptr;
  const auto* rec = static_cast<const RPCumulativeRecord*>(results->values[ref->index]);
  // A record covers firstRow up to but not including endRow; rows outside that span have no value.
  if (!rec || f->row < rec->firstRow || f->row >= rec->endRow) return nullptr;
  const std::size_t width = n->kind == RP_NODE_DECIMAL_CUMSUM_REF ? sizeof(SHDEC) : sizeof(double);
  // The element is found by distance from firstRow: with firstRow 10 and row 12, a double is read
  // 16 bytes in. The width must match how the values were stored, which the reference's kind
  // decides.
  return static_cast<const char*>(rec->values) + width * static_cast<std::size_t>(f->row - rec->firstRow);
}

namespace {

struct CrosstabWalk {
  RPDataBuffer* buffer = nullptr;
  std::int32_t row = -1;
  RPInstance* asked = nullptr;
};

// Offset is relative to the frame's row, so -1 asks for the row before. The frame must have a
// table.
bool crosstab_row(const RPExprContext* f, std::int16_t offset, CrosstabWalk* w) {
  w->buffer = buffer_of(f);
  if (!w->buffer || w->buffer->rowCount == 0) return false;
  w->row = valid_row(f, w->buffer, f->row + offset);
  if (w->row < 0) return false;
  // Column matching is asked of the share owner when there is one, otherwise of the frame's own
  // instance.
  w->asked = f->table->shareOwner ? f->table->shareOwner : f->instance;
  return true;
}

// Anything outside the Xtab1 family is cast to the Xtab3 node, so only these two families may be
// passed in.
bool matches(const RPExprNode* n, const CrosstabWalk& w, std::int32_t column) {
  RPInstanceServices& s = rpInstanceServices();
  if (rpExprFamily(n) == RPNodeFamily::Xtab1) {
    return s.MatchColumn(w.asked, column, static_cast<const RPExprXtab1Node*>(n)->argument);
  }
  const auto* x = static_cast<const RPExprXtab3Node*>(n);
  return s.MatchColumnHeader(w.asked, column, x->first, x->second, x->text);
}

std::int16_t offset_of(const RPExprNode* n) {
  return rpExprFamily(n) == RPNodeFamily::Xtab1 ? static_cast<const RPExprXtab1Node*>(n)->slot
                                                : static_cast<const RPExprXtab3Node*>(n)->slot;
}

// Visits the matching items of the crosstab row: numeric columns, or
// decimal columns only.
// False when the row is outside the frame's buffer.
template <typename Visit>
bool each_item(const RPExprContext* f, const RPExprNode* n, bool decimalOnly, Visit visit) {
  CrosstabWalk w;
  if (!crosstab_row(f, offset_of(n), &w)) return false;
  const RPDataTable* t = f->table;
  // Column 0 is never visited.
  for (std::int32_t c = 1; c < t->columnCount; ++c) {
    const std::uint8_t type = t->columns[c].type;
    const bool numeric = type == RP_TYPE_NUMBER || type == RP_TYPE_DECIMAL || type == RP_TYPE_REAL ||
                         type == RP_TYPE_LONG || type == RP_TYPE_ULONG;
    if (decimalOnly ? type != RP_TYPE_DECIMAL : !numeric) continue;
    if (!matches(n, w, c)) continue;
    bool copy = false;
    void* item = w.buffer->GetItemValue(w.row, c, false, &copy);
    if (item) visit(type, item);
    // A copied item is released right after the visit, so visitors must take the value and not
    // keep the pointer.
    if (copy && item) w.buffer->FreeItemCopy(w.row, c, item);
  }
  return true;
}

// The function of a crosstab kind: 0 sum, 1 avg, 2 count, 3 min, 4 max.
int crosstab_function(std::int16_t k) {
  switch (k) {
    case 191: case 228: case 313: case 327: return 0;
    case 192: case 229: case 314: case 328: return 1;
    case 193: case 230: return 2;
    case 194: case 231: case 312: case 329: return 3;
    // Every kind not listed above is treated as a maximum, so a new kind needs its own case.
    default: return 4;
  }
}

}  // namespace

double crosstab_double(const RPExprContext* f, const RPExprNode* n) {
  const int fn = crosstab_function(n->kind);
  // The extremes start at the null number or its negation, which doubles as the sign that nothing
  // was found.
  double sum = 0, best = fn == 3 ? RP_NULL_NUMBER : -RP_NULL_NUMBER;
  std::int32_t count = 0;
  const bool inside = each_item(f, n, false, [&](std::uint8_t type, const void* item) {
    const double v = rpItemToDouble(type, item);
    ++count;
    sum += v;
    if (fn == 3 && v < best) best = v;
    if (fn == 4 && v > best) best = v;
  });
  if (!inside) return RP_NULL_NUMBER;
  switch (fn) {
    case 0: return sum;
    // Without matching items the average is null, whereas sum and count return 0. Items 4, 10 and
    // 1 give sum 15, count 3 and average 5.
    case 1: return count ? sum / count : RP_NULL_NUMBER;
    case 2: return static_cast<std::int16_t>(count);
    case 3: return best;
    // The negated start value is turned back into the ordinary null number when no item replaced
    // it.
    default: return best == -RP_NULL_NUMBER ? RP_NULL_NUMBER : best;
  }
}

void crosstab_decimal(const RPExprContext* f, const RPExprNode* n, SHDEC* result) {
  const int fn = crosstab_function(n->kind);
  SHDEC sum{};
  shIntToDec(&sum, 0);
  // The sum starts as zero with two fraction digits, and that is what a row without matching
  // decimals returns.
  shSetDecFractions(&sum, 2);
  SHDEC best{};
  bool any = false;
  std::int32_t count = 0;
  const bool inside = each_item(f, n, true, [&](std::uint8_t, const void* item) {
    SHDEC d;
    std::memcpy(&d, item, sizeof d);
    ++count;
    if (fn <= 1) {
      shAddDec(&sum, &sum, &d);
      return;
    }
    // Null decimals cannot become the minimum or maximum.
    if (rpIsNullDecimal(d)) return;
    const std::int16_t c = shCompareDec(&d, &best);
    // The first value is taken whatever the comparison says, because best is still zero-filled
    // then. Otherwise a maximum over only -5 would lose to that zero.
    if (!any || (fn == 3 ? c < 0 : c > 0)) best = d;
    any = true;
  });
  // Set before any exit, so a missing row, an average of nothing, an extreme without values and
  // the count function all yield this flagged result.
  result->flags = SHDEC_OVERFLOW;
  if (!inside) return;
  if (fn == 0) {
    *result = sum;
  } else if (fn == 1) {
    // Keeps the division below from running with a zero divisor.
    if (!count) return;
    SHDEC n16{};
    shIntToDec(&n16, static_cast<std::int16_t>(count));
    shDivDec(result, &sum, &n16);
  } else if (any) {
    *result = best;
  }
}

}  // namespace rpeval
