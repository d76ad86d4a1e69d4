/*
 * Turns an argument that is no column into text by evaluating an expression or a computed field
 * for one row. RPEvaluationRow first points the instance at that row, and its destructor puts the
 * former state back before the text is copied out.
 */
#include "engine/data/update/rpargument.h"

#include "base/strings/kvtext.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/expr/rpattr.h"

RPEvaluationRow::RPEvaluationRow(RPInstance* r, RPDataBuffer* b, std::int32_t row) : r_(r), saved_(r->evaluationRow) {
  RPDataBuffer* primary = r->dataTable ? r->dataTable->primaryBuffer : nullptr;
  // With a row of the primary buffer, or no buffer to swap, only the row number changes; primary_
  // stays null, which tells the destructor to leave the buffer alone.
  if (!primary || !b || b == primary) {
    r->evaluationRow = row;
    return;
  }
  primary_ = primary;
  rows_ = primary->rows;
  count_ = primary->rowCount;
  // Row 3 of the delete buffer becomes row 0 of a one-row primary; the caller must pass an index
  // that is valid in b.
  one_[0] = b->rows[row];
  primary->rows = one_;
  primary->rowCount = 1;
  r->evaluationRow = 0;
}

RPEvaluationRow::~RPEvaluationRow() {
  r_->evaluationRow = saved_;
  if (primary_) {
    primary_->rows = rows_;
    primary_->rowCount = count_;
  }
}

namespace {

std::int32_t named(RPInstance*, RPObjectDef* d, void* user) {
  return d->name && kvshared::text::same_ascii_nocase(d->name, static_cast<const char16_t*>(user)) ? 1 : 0;
}

}  // namespace

RPObjectDef* rpFindComputeField(RPInstance* r, const char16_t* name) {
  if (!r || !name) return nullptr;
  return rpForEachObject(r, const_cast<char16_t*>(name), named, RP_GOB_COMPUTE);
}

bool rpArgumentText(RPInstance* r, const RPArgMapping& a, RPDataBuffer* b, std::int32_t row, std::u16string* text) {
  if (!r || !text) return false;
  char16_t* value = nullptr;
  if (a.kind == RP_ARG_EXPRESSION && a.expression) {
    const RPEvaluationRow at(r, b, row);
    value = rpExprValueText(r, a.expression);
  } else if (RPObjectDef* field = a.kind == RP_ARG_COMPUTE ? rpFindComputeField(r, a.name) : nullptr) {
    const RPEvaluationRow at(r, b, row);
    std::int32_t result = 0;
    value = rpExprFormatValue(r, field, &result);
  }
  if (!value) return false;
  *text = value;
  kvstg_fee(r->storage, value);
  return true;
}
