#pragma once
// Attribute dependency lists: for each column, for the set of rows, the
// visible page, the clock and the current row, the object definitions whose
// attribute expressions can change when that data changes. The data store
// and the instance hand a list to rpEvalAllObjectAttributes (rprefresh.h)
// when the corresponding data changes.
//
// Lists are doubly linked, newest first; the column lists live in the
// column descriptors, the row-set list in the data table, the page, time
// and current-row lists in the instance. Nodes come from the instance's
// storage context.
#include <cstdint>

#include "engine/definition/rprecords.h"

// The object refers to the column with a row offset: other rows than the
// changed one may show another value.
inline constexpr std::uint16_t RP_DEPEND_OTHER_ROW = 0x8000;

struct RPDependNode {
  RPDependNode* next;
  RPDependNode* previous;
  RPObjectDef* object;
  std::int16_t column;  // set for nodes entered from a computed column's expression
  std::uint16_t flags;
};

// Enters the object in the lists its attribute expressions call for.
// Nothing for a missing instance or object.
void rpBuildAttrDependencies(RPInstance* instance, RPObjectDef* object);
// Removes and frees every node of the object in every list.
void rpRemoveAttrDependencies(RPInstance* instance, RPObjectDef* object);

// The list heads.
RPDependNode** rpColumnDependents(RPInstance* instance, std::int32_t column);  // none for a bad column
RPDependNode** rpRowSetDependents(RPInstance* instance);                       // none without a table
inline RPDependNode** rpPageDependents(RPInstance* instance) { return instance ? &instance->pageDependents : nullptr; }
inline RPDependNode** rpTimeDependents(RPInstance* instance) { return instance ? &instance->timeDependents : nullptr; }
inline RPDependNode** rpCurrentRowDependents(RPInstance* instance) {
  return instance ? &instance->currentRowDependents : nullptr;
}
