#pragma once
// Groups and aggregates of a report's rows: where groups start and end in
// the primary buffer (the group-break records of the rows), the group sort,
// the aggregate functions computed over a row range, their result lists and
// when they are recalculated, and the suppression of repeating values.
//
// Groups are cut from the rows in their current order: a group of a level
// starts at every row whose key values differ from the row before. Every
// row of a group carries its own copy of the group's aggregate results (in
// its row slot, one list per level), so that an expression evaluated on
// any row of the group reads the group's value.
//
// Everything here runs on the thread that owns the report and allocates
// from the instance's storage context.
#include <cstddef>
#include <cstdint>

#include "base/memory/kvstg.h"
#include "engine/data/rpdatatable.h"
#include "engine/export.h"
#include "engine/expr/rpeval.h"
#include "engine/expr/rpexpr.h"

// ---------------------------------------------------------------- records

// The run-time record of one group level.
struct RPGroupLevel {
  RPGroupLevel* next;       // the next inner level
  RPGroupLevel* previous;   // the next outer level
  RPGroupSortList* sort;    // the group's sort list, or none
  RPExprAggregateList* aggregates;  // aggregates whose range is this level, or none
  std::int32_t startRow;    // first row of the level's current group (scratch)
  std::int16_t level;       // 0 for the outermost; the range code of its aggregates
  std::int16_t keyCount;
  RPAttrValue** keys;       // the by-expressions, in order
  RPGroupDef* definition;
};

// Kept for rows at which a group starts or ends, and for the first and the
// last row.
struct RPGroupBreak {
  RPGroupLevel* starting;       // outermost level whose group starts here (inner ones too)
  std::int32_t headerPosition;  // kept by the layout
  std::int32_t* headerHeights;  // one per level, kept by the layout
  RPGroupLevel* ending;         // outermost level whose group ends here (inner ones too)
  std::int32_t* trailerHeights;
  std::int32_t afterRowY;       // kept by the layout: where the trailers start below the row
};

// A result list: one value pointer per node of an aggregate list, in the
// same order; none until the node has been computed. What a pointer holds
// follows from the node's function code (rpAggregateResultKind).
struct RPAggregateResults {
  std::uint16_t count;
  void* values[1];  // count entries
};

constexpr std::size_t rpAggregateResultsSize(std::uint16_t count) {
  return offsetof(RPAggregateResults, values) + sizeof(void*) * (count ? count : 1u);
}

// The per-row values of a cumulative sum: one double (or decimal) per row
// from the first row to the end row (exclusive), right after the record.
struct RPCumulativeRecord {
  std::int32_t firstRow;
  std::int32_t endRow;
  std::int32_t refs;
  void* values;
};

enum class RPAggregateResult : std::uint8_t { None, Number, String, DateTime, Decimal, Cumulative };

// What the result of an aggregate of that function code is stored as.
inline RPAggregateResult rpAggregateResultKind(std::int16_t kind) {
  switch (kind) {
    case 53: case 54: case 55: case 56: case 57: case 58: case 71: case 75: case 83: case 87:
    case 171: case 172: case 173: case 174: case 209: case 213: case 217: case 218:
      return RPAggregateResult::Number;
    case 72: case 76: case 84: case 88: case 210: case 214:
      return RPAggregateResult::String;
    case 73: case 74: case 77: case 78: case 85: case 86: case 89: case 90: case 211: case 212: case 215: case 216:
      return RPAggregateResult::DateTime;
    case 300: case 302: case 306: case 307: case 308: case 309: case 315: case 316: case 319: case 320: case 321:
    case 325: case 326:
      return RPAggregateResult::Decimal;
    case 59: case 303:
      return RPAggregateResult::Cumulative;
    default:
      return RPAggregateResult::None;
  }
}


// The instance's group levels, made from its group definitions on first
// need; none for a report without groups or when the pool refuses.
inline RPGroupLevel* rpGroupLevels(RPInstance* instance) {
  if (!instance) return nullptr;
  if (instance->groupLevels) {
    // Keys and sort lists follow their definitions, which may have been
    // completed after the levels were made.
    for (RPGroupLevel* l = instance->groupLevels; l; l = l->next) {
      if (!l->definition) continue;
      l->keyCount = l->definition->byCount;
      l->keys = l->definition->by;
      l->sort = l->definition->sort && l->definition->sort->count ? l->definition->sort : nullptr;
    }
    return instance->groupLevels;
  }
  if (!instance->groups) return nullptr;
  RPGroupLevel* head = nullptr;
  RPGroupLevel* last = nullptr;
  std::int16_t n = 0;
  for (RPGroupDef* g = instance->groups; g; g = g->next) {
    auto* level = static_cast<RPGroupLevel*>(kvstg_alc(instance->storage, sizeof(RPGroupLevel), instance->pool));
    if (!level) break;
    *level = RPGroupLevel{};
    level->previous = last;
    level->sort = g->sort && g->sort->count ? g->sort : nullptr;
    level->level = n++;
    level->keyCount = g->byCount;
    level->keys = g->by;
    level->definition = g;
    if (last) last->next = level; else head = level;
    last = level;
  }
  instance->groupLevels = head;
  instance->groupLevelCount = n;
  return head;
}
// The level record of a 0-based level index, or none.
inline RPGroupLevel* rpGroupLevel(RPInstance* instance, std::int16_t index) {
  RPGroupLevel* l = rpGroupLevels(instance);
  while (l && l->level != index) l = l->next;
  return l;
}
// The group-break record of a row slot.
inline RPGroupBreak* rpRowGroupBreak(const RPRowSlot* slot) {
  return slot ? static_cast<RPGroupBreak*>(slot->groupBreak) : nullptr;
}

// ---------------------------------------------------------------- groups

// Finds every group break of the primary buffer, computes every group's
// aggregates and, with the sort flag, sorts the groups when some level has
// a sort list.
void tblBuildGroups(RPInstance* instance, std::int32_t sort);
// Computes the aggregates of the level and every inner level for the groups
// that end just before the end row.
void tblComputeGroupAggregates(RPInstance* instance, RPGroupLevel* level, std::int32_t endRow);
// Recomputes every group's aggregates over the breaks already recorded.
void tblRecalcGroupAggregates(RPInstance* instance);
// Recomputes the aggregates of the groups (one per level) that hold the
// row, over the breaks already recorded; what an item change needs.
void tblRecalcRowGroups(RPInstance* instance, std::int32_t row);
// Reorders whole groups by the sort lists of their levels; the breaks are
// rebuilt afterwards.
void tblSortGroups(RPInstance* instance);
// 0 when the key has the same value in both rows (0-based, primary buffer).
std::int32_t tblCompareGroupKey(const RPExprContext* context, const RPAttrValue* key, std::int32_t a, std::int32_t b);

// The context of the row comparators: {instance, data table, current row,
// buffer selector}.
struct RPGroupSortContext {
  RPInstance* instance;
  RPDataTable* table;
  std::int32_t row;
  std::int32_t buffer;
};
// The group sort's comparison of two rows (row pointers that carry their
// group sort keys): -1, 0 or 1.
KVPANE_EXTERN_C std::int32_t rpTableGroupSortCmp(void* context, void* a, void* b);

// Releases what a report's row slot holds for groups: its group-break
// record and its per-level result lists.
void tblReleaseRowGroups(RPInstance* instance, RPRowSlot* slot);

// ---------------------------------------------------------------- aggregates

// Computes the nodes of the list over rows first to end (exclusive) of the
// primary buffer into the result list (which fits the list). A node marked
// computed keeps its value until it is marked for recomputation.
void tblComputeAggregateList(const RPExprContext* context, RPExprAggregateList* list, RPAggregateResults* results,
                             std::int32_t firstRow, std::int32_t endRow);
// Computes the run of the object list that belongs to a graph, crosstab or
// OLE object (the run its presentation style names), over the object's
// rows, whatever the marks of its nodes.
void tblComputeAggregate(RPInstance* instance, RPObjectDef* object, std::int32_t firstRow, std::int32_t endRow);
// A result list that fits the aggregate list: the given one when its count
// matches, else a new empty one (the old one released).
RPAggregateResults* tblPrepareAggregateResults(RPInstance* instance, RPAggregateResults* results,
                                               const RPExprAggregateList* list);
// Releases every value of a result list and the list itself.
void tblFreeAggregateResults(RPInstance* instance, RPAggregateResults* results, const RPExprAggregateList* list);
// Recalculates the page aggregates over the rows shown on the current page,
// or marks them pending while drawing is off or the window hidden (unless
// printing).
void rpRecalcAggregates(RPInstance* instance);
// Recalculates the report-level aggregates over the primary rows, or up to
// the row count of the given buffer (never beyond the primary rows).
void tblRecalcTableAggregates(RPInstance* instance);
void tblRecalcTableAggregatesTo(RPInstance* instance, std::int32_t buffer);

// The sorted value list of LARGE, SMALL, MEDIAN and MODE.
struct RPSortedEntry {
  std::int32_t row;
  double number;
  RPExprString* text;
  SHTime time;
  SHDEC decimal;
};
struct RPSortedValues {
  RPSortedEntry** order;
  RPSortedEntry* entries;
  std::int32_t count;
  std::int16_t descending;
  std::int16_t type;  // 0 string, 1 number, 5 time, 6 date or datetime, 9 decimal
};
// The entries' values compared by the list's value type; nulls first.
KVPANE_EXTERN_C std::int32_t rpTableAggrSortCmp(void* list, void* a, void* b);
// One entry per row of the range (excluded and duplicate rows hold null),
// sorted ascending; none for an empty primary buffer.
RPSortedValues* tblBuildSortedValues(const RPExprContext* context, const RPExprNode* expression,
                                     const RPExprDistinct* distinct, std::int32_t firstRow, std::int32_t endRow);
void tblFreeSortedValues(RPInstance* instance, RPSortedValues* list);

// Counts the aggregate nodes computed (tests watch what a change
// recomputes); none stops counting.
void tblSetAggregateCounter(std::int32_t* counter);

// ---------------------------------------------------------------- repeating values

// Sets or clears the suppressed flag of every object of the instance's
// sparse list for the row (0-based).
void tblSameAsPrevious(RPInstance* instance, std::int32_t row);
// The suppressed flag of an object definition.
inline constexpr std::uint8_t RP_OBJECT_SUPPRESSED = 0x80;
// The mark of an object of the sparse list (its flags word).
inline constexpr std::uint16_t RP_OBJECT_SPARSE = 0x8000;
