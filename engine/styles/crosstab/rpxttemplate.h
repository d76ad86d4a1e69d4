#pragma once
// The template of a dynamic crosstab: a hidden second instance of the
// report compiled from its own definition, whose layout objects are marked
// as repeating per column group or not, and listed in the order in which
// the dynamic build places them.
#include <cstdint>

#include "engine/styles/crosstab/rpxtmodel.h"

class RPGob;
struct shlist;

// One template position.
struct CrosstabTemplateObject {
  RPGob* object;
  std::int16_t position;  // in the layout list
  std::int16_t level;     // aggregate level of a computed field
  std::int16_t clones;
  std::int16_t* levelCounters;  // column items + 2
  std::int32_t repeats;
  std::int32_t aggregate;  // a computed field with crosstab aggregates
  std::int16_t rootKind;   // of a computed field's expression
};
struct CrosstabTemplate {
  std::int32_t count;
  CrosstabTemplateObject* entries;
};

// The largest level argument among the crosstab aggregate functions of a
// collected node list (those with a level; the others count as 0).
std::int16_t CrosstabMaxAggregateLevel(shlist* nodes);
// A hidden copy of the report compiled from its definition syntax (with its
// current data table), in an invisible pop-up window that keeps the
// instance's 0x400 style bit; none when it cannot be made.
RPInstance* CrosstabMakeHiddenSource(RPInstance* instance);
// Makes the instance's hidden source instance when it has none (compiled
// from the report's own definition syntax, in an invisible pop-up window
// that keeps the instance's 0x400 style bit), marks its layout objects and
// fills the build's template (templateObjects, repeatingComputeCount): first
// the fixed columns and computed fields, then the repeating columns, the
// repeating computed fields (without aggregates, then by ascending
// aggregate level) and the fixed computed fields with aggregates. False
// without a hidden source instance or its layout list.
bool CrosstabPrepareSource(RPInstance* instance, CrosstabBuild* build);
