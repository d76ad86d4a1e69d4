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
#include "engine/definition/rpgrouprecords.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/export.h"
#include "engine/expr/rpeval.h"
#include "engine/expr/rpexpr.h"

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
