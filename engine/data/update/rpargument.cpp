#include "engine/data/update/rpargument.h"

#include "engine/data/rpdatatable.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rphelpers.h"

RPEvaluationRow::RPEvaluationRow(RPInstance* r, RPDataBuffer* b, std::int32_t row) : r_(r), saved_(r->evaluationRow) {
  RPDataBuffer* primary = r->dataTable ? r->dataTable->primaryBuffer : nullptr;
  if (!primary || !b || b == primary) {
    r->evaluationRow = row;
    return;
  }
  primary_ = primary;
  rows_ = primary->rows;
  count_ = primary->rowCount;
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

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

std::int32_t named(RPInstance*, RPObjectDef* d, void* user) {
  const std::u16string_view want(static_cast<const char16_t*>(user));
  if (!d->name) return 0;
  const std::u16string_view name(d->name);
  if (name.size() != want.size()) return 0;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (lower(name[i]) != lower(want[i])) return 0;
  return 1;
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
