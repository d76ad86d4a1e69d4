#pragma once
// The evaluators' access to stored aggregate results and the crosstab
// functions.
#include <cstdint>

#include "engine/definition/rpgrouprecords.h"
#include "engine/expr/rpevalimpl.h"

namespace rpeval {

struct AggregateValue {
  const void* value = nullptr;  // a double, string, date-time or decimal as the kind says
  RPAggregateResult kind = RPAggregateResult::None;
};
// The stored result of an aggregate reference (kinds 91 and 336) for the
// frame; false for a missing list, slot, entry or row. A pending
// recalculation runs first (for the frame's buffer with decimal set).
bool aggregate_value(const RPExprContext* frame, const RPExprNode* reference, bool decimal, AggregateValue* out);
// The aggregate a reference (kinds 91, 170, 323 and 336) stands for, from
// the list of its range at its slot: for a group range the list of that
// group level of the report; none for a missing list, level or slot.
const RPExprNode* referenced_aggregate(const RPExprContext* frame, const RPExprNode* reference);
// The frame row's value of a cumulative sum (kinds 170 and 323): a double
// or a decimal, none outside the sum's rows.
const void* cumulative_value(const RPExprContext* frame, const RPExprNode* reference);

// Crosstab functions of both forms: numbers and decimals.
double crosstab_double(const RPExprContext* frame, const RPExprNode* node);
void crosstab_decimal(const RPExprContext* frame, const RPExprNode* node, SHDEC* result);

}  // namespace rpeval
