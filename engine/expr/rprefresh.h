#pragma once
// Object refresh for changed values: the attributes of an object are
// evaluated again for the rows concerned, and the areas they give are
// repainted at the next paint.
#include <cstdint>

#include "engine/definition/rprecords.h"
#include "engine/expr/rpdepend.h"

// Refreshes the object for the row (for the visible rows when row is
// negative); with border 0 the area is not grown by the object's border.
// Leaves the instance's evaluation row at the last row refreshed.
void rpEvalObjectAttributes(RPInstance* instance, RPObjectDef* object, std::int32_t row, std::int32_t border);
// Refreshes every object of the list, in order; nothing while drawing is
// off. A node that depends on other rows repaints the whole window.
void rpEvalAllObjectAttributes(RPInstance* instance, RPDependNode* list, std::int32_t row);
// Refreshes, for the row, the display objects of the data source's
// computed columns that have a compute text.
void rpEvalComputedColumns(RPInstance* instance, std::int32_t row);
