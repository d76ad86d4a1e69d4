// Group breaks of the primary rows, the group aggregates each row carries,
// and the group sort.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/containers/shsort.h"
#include "engine/data/rpgroup.h"
#include "engine/data/rpsort.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/rpeval.h"

namespace {

// Cuts the primary rows into nested groups by comparing each row's keys with the row before, and
// keeps the cuts and the aggregate results in the row slots. A build pass walks the rows once; at
// a cut it closes the finished groups, computes their aggregates and copies them to the rows of
// the group. The recalculation functions reread the recorded cuts and so need an earlier build.
// The passes share the startRow field of the group levels as working state. Sorting borrows a slot
// field for its keys, reorders the row pointers and then builds again without sorting.
constexpr std::int32_t kPlainSortLimit = 16000;

// Gives null when the storage refuses, so callers test the result before use.
void* alloc_zeroed(RPInstance* r, std::size_t bytes) {
  void* block = kvstg_alc(r->storage, static_cast<std::uint32_t>(bytes), r->pool);
  if (block) std::memset(block, 0, bytes);
  return block;
}

// The height arrays hold one entry per group level. They stay null when there are no levels or
// their allocation fails, and the record is returned all the same.
RPGroupBreak* new_break(RPInstance* r) {
  auto* b = static_cast<RPGroupBreak*>(alloc_zeroed(r, sizeof(RPGroupBreak)));
  if (!b) return nullptr;
  const std::int32_t levels = r->groupLevelCount;
  if (levels > 0) {
    b->headerHeights = static_cast<std::int32_t*>(alloc_zeroed(r, sizeof(std::int32_t) * levels));
    b->trailerHeights = static_cast<std::int32_t*>(alloc_zeroed(r, sizeof(std::int32_t) * levels));
  }
  return b;
}

// The arrays go first because their pointers live in the record.
void free_break(RPInstance* r, RPGroupBreak* b) {
  if (!b) return;
  if (b->headerHeights) kvstg_fee(r->storage, b->headerHeights);
  if (b->trailerHeights) kvstg_fee(r->storage, b->trailerHeights);
  kvstg_fee(r->storage, b);
}

// The row's break record, made when missing; none when the pool refuses.
RPGroupBreak* ensure_break(RPInstance* r, RPRowSlot* slot) {
  if (!slot) return nullptr;
  if (!slot->groupBreak) slot->groupBreak = new_break(r);
  return rpRowGroupBreak(slot);
}

// The row number is not checked here: callers keep it within 0 to rowCount - 1. The slot is found
// through the row pointer, so it follows the row when the buffer is reordered.
RPRowSlot* slot_of(RPDataTable* t, std::int32_t row) { return rpOwnRowSlot(t, t->primaryBuffer->rows[row]); }

// Covers the given level and all levels inside it, since a group that starts at an outer level
// also starts a new group at each inner one.
void set_start_rows(RPGroupLevel* from, std::int32_t row) {
  for (RPGroupLevel* l = from; l; l = l->next) l->startRow = row;
}

// The row stays 0 here; tblCompareGroupKey sets the row in its own copies of the context.
RPExprContext frame_of(RPInstance* r) { return RPExprContext{r, r->dataTable, 0, RP_BUFFER_PRIMARY}; }

// Refuses an empty buffer, which lets callers read row 0 and row n - 1 without a further test.
bool ready(RPInstance* r) {
  return r && r->dataTable && r->dataTable->primaryBuffer && r->dataTable->primaryBuffer->rowCount > 0 &&
         rpGroupLevels(r);
}

// Releases one value of a row's copy of a group result list.
void release_entry(RPInstance* r, RPAggregateResult kind, void* value) {
  if (!value) return;
  switch (kind) {
    case RPAggregateResult::String: rpExprStringRelease(r, static_cast<RPExprString*>(value)); break;
    case RPAggregateResult::Cumulative: {
      auto* rec = static_cast<RPCumulativeRecord*>(value);
      // Cumulative records are shared between the rows of a group, so the memory goes only with
      // the last reference.
      if (--rec->refs <= 0) kvstg_fee(r->storage, rec);
      break;
    }
    default: kvstg_fee(r->storage, value); break;
  }
}

// Gives the row its own copy of the group's result list.
void copy_results(RPInstance* r, const RPExprAggregateList* list, const RPAggregateResults* group, RPRowSlot* slot,
                  std::int16_t level) {
  // A list with the right count is reused along with its value blocks; one with another count no
  // longer fits the aggregate list and is released.
  auto* mine = static_cast<RPAggregateResults*>(slot->groupResults[level]);
  if (mine && mine->count != group->count) {
    tblFreeAggregateResults(r, mine, list);
    mine = nullptr;
  }
  if (!mine) {
    mine = static_cast<RPAggregateResults*>(alloc_zeroed(r, rpAggregateResultsSize(group->count)));
    if (!mine) {
      slot->groupResults[level] = nullptr;
      return;
    }
    mine->count = group->count;
  }
  slot->groupResults[level] = mine;
  for (std::uint16_t i = 0; i < group->count && i < list->count; ++i) {
    const RPAggregateResult kind = rpAggregateResultKind(list->nodes[i]->kind);
    void* from = group->values[i];
    void*& to = mine->values[i];
    std::size_t bytes = 0;
    switch (kind) {
      case RPAggregateResult::Number: bytes = sizeof(double); break;
      case RPAggregateResult::DateTime: bytes = sizeof(SHTime); break;
      case RPAggregateResult::Decimal: bytes = sizeof(SHDEC); break;
      case RPAggregateResult::String:
        // Strings are shared by reference. Equal pointers mean the row already holds this value,
        // so the counts stay as they are; otherwise the new reference is taken before the old one
        // is dropped.
        if (from != to) {
          rpExprStringAddRef(static_cast<RPExprString*>(from));
          release_entry(r, kind, to);
          to = from;
        }
        continue;
      case RPAggregateResult::Cumulative:
        if (from != to) {
          if (from) ++static_cast<RPCumulativeRecord*>(from)->refs;
          release_entry(r, kind, to);
          to = from;
        }
        continue;
      case RPAggregateResult::None:
        continue;
    }
    if (!from) continue;
    // Fixed-size values are copied by content into a block the row owns, allocated only the first
    // time.
    if (!to) to = kvstg_alc(r->storage, static_cast<std::uint32_t>(bytes), r->pool);
    if (to) std::memcpy(to, from, bytes);
  }
}

}  // namespace

// Evaluates the key once per row on two copies of the context, leaving the caller's row untouched.
// The key's kind picks the evaluator and the comparison; a kind not listed compares as equal, so
// such a key never starts a group.
std::int32_t tblCompareGroupKey(const RPExprContext* context, const RPAttrValue* key, std::int32_t a, std::int32_t b) {
  if (!context || !key) return 0;
  RPExprContext fa = *context, fb = *context;
  fa.row = a;
  fb.row = b;
  const RPExprNode* n = rpAsNode(key);
  switch (key->kind) {
    case 35:
      return tblCompareDoubleValues(rpEvalDouble(n, &fa), rpEvalDouble(n, &fb));
    case 37:
    case 38: {
      RPExprString* x = rpEvalString(n, &fa);
      RPExprString* y = rpEvalString(n, &fb);
      const std::int32_t c = tblCompareText(x ? x->text : nullptr, y ? y->text : nullptr);
      // Each evaluation hands over a string reference that has to be released here.
      rpExprStringRelease(context->instance, x);
      rpExprStringRelease(context->instance, y);
      return c;
    }
    case 39:
    case 40:
    case 41: {
      SHTime x, y;
      rpEvalDateTime(&x, n, &fa);
      rpEvalDateTime(&y, n, &fb);
      return key->kind == 39 ? tblCompareDate(x, y) : key->kind == 40 ? tblCompareTime(x, y) : tblCompareDateTime(x, y);
    }
    case 299: {
      SHDEC x, y;
      rpEvalDecimal(n, &fa, &x);
      rpEvalDecimal(n, &fb, &y);
      return tblCompareDecimalValues(x, y);
    }
    default:
      return 0;
  }
}

namespace {

// Computes one level's aggregates over the group from start to end
// (exclusive) into the group's first row and copies them to its other rows.
void compute_level(RPInstance* r, RPGroupLevel* l, std::int32_t start, std::int32_t end) {
  RPDataTable* t = r->dataTable;
  if (!l->aggregates || !l->aggregates->count || l->level >= r->groupLevelCount) return;
  if (start < 0 || start >= end || end > t->primaryBuffer->rowCount) return;
  RPRowSlot* first = slot_of(t, start);
  if (!first) return;
  auto* results = static_cast<RPAggregateResults*>(first->groupResults[l->level]);
  results = tblPrepareAggregateResults(r, results, l->aggregates);
  // Stored before the null test because preparing may have released the old list; the slot must
  // not keep pointing to it.
  first->groupResults[l->level] = results;
  if (!results) return;
  const RPExprContext context = frame_of(r);
  tblComputeAggregateList(&context, l->aggregates, results, start, end);
  for (std::int32_t row = start + 1; row < end; ++row) {
    if (RPRowSlot* slot = slot_of(t, row)) copy_results(r, l->aggregates, results, slot, l->level);
  }
}

}  // namespace

// Each level uses its own startRow, which must be set beforehand. With an outer group started at
// row 0, an inner one at row 4 and end 6, the outer covers rows 0 to 5 and the inner rows 4 to 5.
void tblComputeGroupAggregates(RPInstance* r, RPGroupLevel* level, std::int32_t end) {
  if (!r || !r->dataTable || !r->dataTable->primaryBuffer) return;
  for (RPGroupLevel* l = level; l; l = l->next) compute_level(r, l, l->startRow, end);
}

void tblRecalcRowGroups(RPInstance* r, std::int32_t row) {
  if (!ready(r)) return;
  RPDataTable* t = r->dataTable;
  const std::int32_t n = t->primaryBuffer->rowCount;
  if (row < 0 || row >= n) return;
  for (RPGroupLevel* l = r->groupLevels; l; l = l->next) {
    if (!l->aggregates || !l->aggregates->count) continue;
    // The group of the level runs from the last start at or outside the
    // level to the first end at or outside it.
    std::int32_t start = row;
    // Without a recorded start the search stops at row 0, and the search for the end stops at the
    // last row. If row 3 starts level 1 and row 4 ends level 0, then for row 4 the level 1 group
    // is rows 3 to 4.
    for (; start > 0; --start) {
      const RPGroupBreak* b = rpRowGroupBreak(slot_of(t, start));
      if (b && b->starting && b->starting->level <= l->level) break;
    }
    std::int32_t end = row;
    for (; end < n - 1; ++end) {
      const RPGroupBreak* b = rpRowGroupBreak(slot_of(t, end));
      if (b && b->ending && b->ending->level <= l->level) break;
    }
    compute_level(r, l, start, end + 1);
  }
}

void tblBuildGroups(RPInstance* r, std::int32_t sort) {
  if (!ready(r)) return;
  if (!r->exprContext) rpExprCreateContext(r);
  RPDataTable* t = r->dataTable;
  RPDataBuffer* b = t->primaryBuffer;
  const std::int32_t n = b->rowCount;
  RPGroupLevel* outer = r->groupLevels;
  RPInstanceServices& services = rpInstanceServices();

  bool changed = false;
  RPRowSlot* slot0 = slot_of(t, 0);
  RPGroupBreak* first = ensure_break(r, slot0);
  if (first) {
    // A record just made has no starting level, so a first build counts as a change.
    changed = first->starting != outer;
    first->starting = outer;
    first->ending = nullptr;
  }
  set_start_rows(outer, 0);
  bool toSort = false;
  for (RPGroupLevel* l = outer; l; l = l->next) toSort = toSort || (sort && l->sort);

  const RPExprContext context = frame_of(r);
  for (std::int32_t row = 1; row < n; ++row) {
    RPRowSlot* slot = slot_of(t, row);
    if (!slot) continue;
    RPGroupBreak* old = rpRowGroupBreak(slot);
    // Read before the old record is freed; it is compared below to tell whether the grouping
    // changed.
    RPGroupLevel* remembered = old ? old->starting : nullptr;
    free_break(r, old);
    // Must be cleared, because ensure_break makes a record only where none is set.
    slot->groupBreak = nullptr;
    RPGroupLevel* found = nullptr;
    // Looks for the outermost level with a differing key. Inner levels need no test after that:
    // when the outer key changes, the inner groups restart even if their own keys are equal.
    for (RPGroupLevel* l = outer; l && !found; l = l->next) {
      for (std::int16_t k = 0; k < l->keyCount; ++k) {
        if (tblCompareGroupKey(&context, l->keys[k], row, row - 1) != 0) {
          found = l;
          break;
        }
      }
    }
    if (found) {
      if (RPGroupBreak* before = ensure_break(r, slot_of(t, row - 1))) before->ending = found;
      // Has to run before set_start_rows, as it still needs the start rows of the groups that end
      // here.
      tblComputeGroupAggregates(r, found, row);
      if (RPGroupBreak* here = ensure_break(r, slot)) here->starting = found;
      set_start_rows(found, row);
    }
    const RPGroupBreak* now = rpRowGroupBreak(slot);
    if ((now ? now->starting : nullptr) != remembered) changed = true;
  }
  // Ending the outermost level at the last row closes the groups of all levels.
  if (RPGroupBreak* last = ensure_break(r, slot_of(t, n - 1))) last->ending = outer;
  tblComputeGroupAggregates(r, outer, n);

  if (toSort && !services.GroupSortHold(r)) tblSortGroups(r);
  if (changed && services.HasTreeNodeTable(r) && !services.IsNestedReport(r)) services.ResetTreeNodes(r);
}

void tblRecalcGroupAggregates(RPInstance* r) {
  if (!ready(r)) return;
  if (!r->exprContext) rpExprCreateContext(r);
  RPDataTable* t = r->dataTable;
  const std::int32_t n = t->primaryBuffer->rowCount;
  set_start_rows(r->groupLevels, 0);
  for (std::int32_t row = 1; row < n; ++row) {
    const RPGroupBreak* here = rpRowGroupBreak(slot_of(t, row));
    const RPGroupBreak* before = rpRowGroupBreak(slot_of(t, row - 1));
    // A cut counts only when both sides agree: the row before must end the same level that this
    // row starts. Otherwise the group runs on across the row.
    if (!here || !here->starting || !before || before->ending != here->starting) continue;
    tblComputeGroupAggregates(r, here->starting, row);
    set_start_rows(here->starting, row);
  }
  tblComputeGroupAggregates(r, r->groupLevels, n);
}

std::int32_t rpTableGroupSortCmp(void* contextPointer, void* a, void* b) {
  const auto* c = static_cast<const RPGroupSortContext*>(contextPointer);
  auto* ra = static_cast<RPRow*>(a);
  auto* rb = static_cast<RPRow*>(b);
  const RPRowSlot* sa = rpOwnRowSlot(c->table, ra);
  const RPRowSlot* sb = rpOwnRowSlot(c->table, rb);
  if (!sa || !sb) return 0;
  // During the sort layoutColumn holds a pointer to the row's keys: the original row number, then
  // per level the start row of its group.
  const auto* ka = reinterpret_cast<const std::int32_t*>(sa->layoutColumn);
  const auto* kb = reinterpret_cast<const std::int32_t*>(sb->layoutColumn);
  if (!ka || !kb) return 0;
  // Original order is the fallback for rows of the same group and for groups whose sort values
  // tie. The difference is taken in 64 bits so that it cannot overflow.
  std::int64_t result = static_cast<std::int64_t>(ka[0]) - kb[0];
  const RPExprCompareContext compare{c->instance, c->table};
  for (RPGroupLevel* l = c->instance->groupLevels; l; l = l->next) {
    const std::int32_t j = l->level + 1;
    // The outermost level where the groups differ decides alone. Keys {5, 0, 4} and {7, 0, 6}
    // share the level 0 group, so the sort list of level 1 orders them.
    if (ka[j] == kb[j]) continue;
    if (!l->sort) {
      result = static_cast<std::int64_t>(ka[j]) - kb[j];
      break;
    }
    for (std::uint16_t k = 0; k < l->sort->count; ++k) {
      const RPGroupSortEntry& e = l->sort->entries[k];
      bool nullSeen = false;
      std::int32_t order = rpExprCompareRowPtrs(&compare, e.expression, ra, rb, &nullSeen, 1);
      if (order == 0) continue;
      // A comparison that reports a null is not reversed, so nulls keep the same place in
      // descending as in ascending order.
      if ((e.descending & 0xFF) == 1 && !nullSeen) order = -order;
      result = order;
      break;
    }
    break;
  }
  return result < 0 ? -1 : result > 0 ? 1 : 0;
}

void tblSortGroups(RPInstance* r) {
  if (!ready(r)) return;
  RPDataTable* t = r->dataTable;
  RPDataBuffer* b = t->primaryBuffer;
  const std::int32_t n = b->rowCount;
  const std::int32_t levels = r->groupLevelCount;
  kvstg_pool* pool = kvstg_new_pool(r->storage);
  if (!pool) return;
  kvstg_set_pool_name(r->storage, pool, u"tblGroupSort");

  // The layout's column numbers give way to the sort keys meanwhile.
  std::vector<std::intptr_t> columns(static_cast<std::size_t>(n));
  set_start_rows(r->groupLevels, 0);
  bool made = true;
  for (std::int32_t row = 0; row < n && made; ++row) {
    RPRowSlot* slot = slot_of(t, row);
    auto* keys = static_cast<std::int32_t*>(
        kvstg_alc(r->storage, static_cast<std::uint32_t>(sizeof(std::int32_t) * (levels + 1)), pool));
    if (!slot || !keys) {
      made = false;
      // Rows already handled get their column numbers back, and neither the sort nor the rebuild
      // takes place.
      for (std::int32_t back = 0; back < row; ++back) slot_of(t, back)->layoutColumn = columns[back];
      break;
    }
    columns[row] = slot->layoutColumn;
    keys[0] = row;
    const RPGroupBreak* brk = rpRowGroupBreak(slot);
    bool starts = false;
    for (RPGroupLevel* l = r->groupLevels; l; l = l->next) {
      // Once a level starts at this row, the levels after it start too. With two levels, if row 3
      // starts only level 1 of a group begun at row 0, its keys are {3, 0, 3}.
      if (brk && brk->starting == l) starts = true;
      if (starts) l->startRow = row;
      keys[l->level + 1] = l->startRow;
    }
    slot->layoutColumn = reinterpret_cast<std::intptr_t>(keys);
  }
  if (made) {
    RPGroupSortContext context{r, t, 0, 0};
    void** rows = reinterpret_cast<void**>(b->rows);
    if (n <= kPlainSortLimit) sh_heapsort_param(&context, rows, n, rpTableGroupSortCmp);
    else sh_hugeheapsort_param(&context, rows, n, rpTableGroupSortCmp);
    // Row slots go with their rows: each gets its own column back.
    for (std::int32_t i = 0; i < n; ++i) {
      RPRowSlot* slot = rpOwnRowSlot(t, b->rows[i]);
      const auto* keys = reinterpret_cast<const std::int32_t*>(slot->layoutColumn);
      // The first key is the row's number before the sort, which finds its saved column. This must
      // happen before the pool with the keys is freed.
      slot->layoutColumn = columns[keys[0]];
      if (t->blobCount) {
        void** items = rpRowItems(b->rows[i]);
        for (std::uint16_t c = 1; c < t->columnCount; ++c) {
          const std::uint8_t type = t->columns[c].type;
          // Blob records store the index of their row, which the sort has changed.
          if ((type == RP_TYPE_BLOB || type == RP_TYPE_BLOB2) && items[c])
            static_cast<RPBlobRecord*>(items[c])->rowIndex = i;
        }
      }
    }
  }
  kvstg_free_pool(r->storage, pool);
  // The recorded breaks describe the old order. Passing 0 keeps the build from sorting again and
  // calling back here.
  if (made) tblBuildGroups(r, 0);
}

// Needs the instance's group levels and their aggregate lists still in place, since they tell how
// to release each value. The cleared pointers let the slot be filled again by a later build.
void tblReleaseRowGroups(RPInstance* r, RPRowSlot* slot) {
  if (!r || !slot) return;
  free_break(r, rpRowGroupBreak(slot));
  slot->groupBreak = nullptr;
  for (RPGroupLevel* l = r->groupLevels; l; l = l->next) {
    auto* results = static_cast<RPAggregateResults*>(slot->groupResults[l->level]);
    tblFreeAggregateResults(r, results, l->aggregates);
    slot->groupResults[l->level] = nullptr;
  }
}
