#pragma once
// The run-time records of a report's groups that the expression engine
// and the data store's layout read: the group levels made from the group
// definitions, the group-break records of the rows, the aggregate result
// lists and the flags of suppressed and sparse objects. Computing them is
// the data store's (engine/data/rpgroup.h).
#include <cstddef>
#include <cstdint>

#include "base/memory/kvstg.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/table/rpdatatable.h"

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

// The suppressed flag of an object definition.
inline constexpr std::uint8_t RP_OBJECT_SUPPRESSED = 0x80;
// The mark of an object of the sparse list (its flags word).
inline constexpr std::uint16_t RP_OBJECT_SPARSE = 0x8000;
