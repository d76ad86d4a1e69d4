// Computed fields by their identifiers (from 1001): the object, and its
// value for a row as text, formatted text, number, date-time or decimal.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/memory/kvstg.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/rpeval.h"

namespace {

// Subtracting this base turns an identifier into an index of computeTable: 1001 is slot 0, 1004 is
// slot 3.
constexpr std::int32_t kFirstCompute = 1001;

// An unknown identifier, an object without a definition and a definition without an expression all
// give null here, which the getters answer with -2.
const RPComputeDef* compute_def(RPRowpane* p, std::int32_t id) {
  RPGob* o = p->GetComputeObject(id);
  const auto* d = o ? static_cast<const RPComputeDef*>(o->definition) : nullptr;
  return d && d->expression ? d : nullptr;
}

// Evaluates for a row and puts the evaluation row back.
class EvaluationRow {
 public:
  // The old row is saved before the new one is written, so nested scopes unwind in order and an
  // early return also restores it.
  EvaluationRow(RPInstance* r, std::int32_t row) : r_(r), saved_(r->evaluationRow) { r->evaluationRow = row; }
  ~EvaluationRow() { r_->evaluationRow = saved_; }
  EvaluationRow(const EvaluationRow&) = delete;
  EvaluationRow& operator=(const EvaluationRow&) = delete;

 private:
  RPInstance* r_;
  std::int32_t saved_;
};

// Hands a pool text of the expression engine to the caller: a new block of
// the caller's pool (none: the default pool) when no length is given, else at most length - 1
// characters into the caller's buffer, terminated. The engine's text is
// freed either way.
std::int32_t hand_out(RPInstance* r, char16_t* text, char16_t** out, std::int32_t length, kvstg_pool* pool) {
  // -6 stands for a null value: IsComputeValueNull turns it into its flag and GetItemStringAlloc
  // into an empty string.
  if (!text) return -6;
  const std::size_t n = std::char_traits<char16_t>::length(text);
  std::int32_t result = 0;
  // With length 0, *out is only written, never read, so a block it held before is not freed. If
  // the allocation fails it keeps its old value.
  if (length == 0) {
    auto* block = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((n + 1) * 2), pool));
    if (block) {
      std::memcpy(block, text, (n + 1) * 2);
      *out = block;
    } else {
      result = -1;
    }
  } else if (*out && length > 0) {
    // A shortened text still counts as success: with length 4, "abcdef" has min(6, 3) = 3
    // characters copied and the terminator put at index 3. With length 1 only the terminator is
    // written.
    const std::size_t copied = std::min<std::size_t>(n, static_cast<std::size_t>(length - 1));
    std::memcpy(*out, text, copied * 2);
    (*out)[copied] = 0;
  } else {
    result = -5;
  }
  kvstg_fee(r->storage, text);
  return result;
}

// The number, date-time and decimal getters give the row to the evaluator in this context, while
// the text getters go through EvaluationRow and the instance's evaluationRow.
RPExprContext frame_of(RPInstance* r, std::int32_t row) {
  return RPExprContext{r, r->dataTable, row, RP_BUFFER_PRIMARY};
}

}  // namespace

RPGob* RPRowpane::GetComputeObject(std::int32_t id) {
  RPInstance* r = instance;
  const std::int32_t index = id - kFirstCompute;
  if (!r || index < 0) return nullptr;
  // The table is the quick way. An index past its end or an empty slot falls through to a search
  // that compares the number in each visited definition with the identifier.
  if (index < r->computeCount && r->computeTable[index]) return r->computeTable[index];
  return ForEachObjectOfKind(
      &id,
      [](RPGob* o, void* c) -> std::int32_t {
        const auto* d = static_cast<const RPComputeDef*>(o->definition);
        return d && d->number == *static_cast<std::int32_t*>(c);
      },
      RP_GOB_COMPUTE);
}

// The row counts from 0. With length 0 the caller owns the new block and has to free it through
// the instance's storage, as IsComputeValueNull does.
std::int32_t RPRowpane::GetComputeValueText(std::int32_t id, char16_t** text, std::int32_t row, std::int32_t length,
                                            kvstg_pool* pool) {
  RPInstance* r = instance;
  if (!r || !text) return -5;
  const RPComputeDef* d = compute_def(this, id);
  if (!d) return -2;
  EvaluationRow at(r, row);
  // The text is evaluated and copied before the destructor of the row scope runs, so the whole
  // expression sees the requested row.
  return hand_out(r, rpExprValueText(r, d->expression), text, length, pool);
}

std::int32_t RPRowpane::EvaluateExprString(std::int32_t id, char16_t** text, std::int32_t row, std::int32_t length,
                                           kvstg_pool* pool) {
  RPInstance* r = instance;
  if (!r || !text) return -5;
  RPGob* o = GetComputeObject(id);
  // This check also covers o: when it passes, neither o nor its definition is null at the format
  // call, which needs the whole definition and not just the expression.
  if (!compute_def(this, id)) return -2;
  EvaluationRow at(r, row);
  std::int32_t formatted = 0;
  return hand_out(r, rpExprFormatValue(r, o->definition, &formatted), text, length, pool);
}

// Counts UTF-16 units without the terminator, so a result of 5 needs a length of 6 in
// GetComputeValueText. A null value gives 0, as an empty text does; negative results are errors.
std::int32_t RPRowpane::GetComputeValueLength(std::int32_t id, std::int32_t row) {
  RPInstance* r = instance;
  if (!r) return -5;
  const RPComputeDef* d = compute_def(this, id);
  if (!d) return -2;
  EvaluationRow at(r, row);
  char16_t* text = rpExprValueText(r, d->expression);
  if (!text) return 0;
  const auto n = static_cast<std::int32_t>(std::char_traits<char16_t>::length(text));
  kvstg_fee(r->storage, text);
  return n;
}

std::int32_t RPRowpane::GetComputeDouble(std::int32_t id, double* value, std::int32_t row) {
  RPInstance* r = instance;
  if (!r || !value) return -5;
  const RPComputeDef* d = compute_def(this, id);
  if (!d) return -2;
  const RPAttrValue* a = d->expression;
  const RPExprContext f = frame_of(r, row);
  // An attribute without an expression tree holds a plain constant, which is the same for every
  // row.
  const double v = a->expr ? rpEvalDouble(a->expr, &f) : a->constant.number;
  // Null is a reserved number, not a separate flag. On this and every other failure the caller's
  // value stays unchanged.
  if (v == RP_NULL_NUMBER) return -6;
  *value = v;
  return 0;
}

std::int32_t RPRowpane::GetComputeDateTime(std::int32_t id, SHTime* value, std::int32_t row) {
  RPInstance* r = instance;
  if (!r || !value) return -5;
  const RPComputeDef* d = compute_def(this, id);
  if (!d) return -2;
  const RPAttrValue* a = d->expression;
  const RPExprContext f = frame_of(r, row);
  SHTime v = a->constant.time;
  if (a->expr) rpEvalDateTime(&v, a->expr, &f);
  // A date alone or a time alone is a value; only when both are missing is the result null.
  if (!rpHasDate(v) && !rpHasTime(v)) return -6;
  *value = v;
  return 0;
}

std::int32_t RPRowpane::GetComputeDecimal(std::int32_t id, SHDEC* value, std::int32_t row) {
  RPInstance* r = instance;
  if (!r || !value) return -5;
  const RPComputeDef* d = compute_def(this, id);
  if (!d) return -2;
  const RPAttrValue* a = d->expression;
  const RPExprContext f = frame_of(r, row);
  SHDEC v = a->constant.decimal;
  if (a->expr) rpEvalDecimal(a->expr, &f, &v);
  if (rpIsNullDecimal(v)) return -6;
  *value = v;
  return 0;
}

// The type picks the getter whose -6 is looked for: 1 text, 2 number, 3 to 5 date-time, 10
// decimal. Other types give -5.
std::int32_t RPRowpane::IsComputeValueNull(std::int32_t id, std::int32_t type, std::int32_t row, std::int32_t* isNull) {
  if (!isNull) return -5;
  std::int32_t result = -5;
  switch (type) {
    case 1: {
      char16_t* text = nullptr;
      // Length 0 asks for a block of its own, so no value is cut and the block must be freed
      // below. Without an instance the call returns -5, so the free never reaches a null instance.
      result = GetComputeValueText(id, &text, row, 0, instance ? instance->pool : nullptr);
      if (result == 0 && text) kvstg_fee(instance->storage, text);
      break;
    }
    case 2: {
      double v = 0;
      result = GetComputeDouble(id, &v, row);
      break;
    }
    case 3:
    case 4:
    case 5: {
      SHTime v{};
      result = GetComputeDateTime(id, &v, row);
      break;
    }
    case 10: {
      SHDEC v{};
      result = GetComputeDecimal(id, &v, row);
      break;
    }
    default: return -5;
  }
  // Null is an answer here, not a failure. Other codes, such as -2 for an unknown identifier, pass
  // through and leave *isNull untouched.
  if (result != 0 && result != -6) return result;
  *isNull = result == -6 ? 1 : 0;
  return 0;
}

std::int32_t RPRowpane::GetItemStringAlloc(std::int32_t row, std::int32_t id, char16_t** text, std::int32_t length,
                                           std::int32_t buffer, std::int32_t* textLength, kvstg_pool* pool) {
  RPInstance* r = instance;
  if (!r || !r->dataTable || buffer < 0 || buffer > 2 || !text) return -5;
  // In query mode the evaluation sees the report outside it: the data rows
  // are shown for it and the criteria rows put back after.
  struct QueryStepOut {
    RPRowpane* report;
    bool out;
    ~QueryStepOut() {
      if (out) report->SetQueryMode(0);
    }
  } stepOut{this, (r->stateFlags & RP_STATE_QUERYMODE) && SetQueryMode(0) == 1};
  // Rows count from 1 here and from 0 in the evaluation, so row 1 is evaluated as row 0, and row 0
  // is refused.
  if (row < 1 || row > r->dataTable->BufferRowCount(buffer)) return -1;
  char16_t* given = *text;
  const std::int32_t result = GetComputeValueText(id, text, row - 1, length, pool);
  // hand_out leaves the buffer alone for a null value, so it is emptied here, or old characters
  // would pass for the result. With length 0 no block is made and *text keeps what it held.
  if (result == -6) {
    if (length > 0 && given) given[0] = 0;
    if (textLength) *textLength = 0;
    return 0;
  }
  if (result != 0) return result;
  // Measured on the delivered text, so a ten-character value in a buffer of length 4 reports 3.
  if (textLength) *textLength = static_cast<std::int32_t>(std::char_traits<char16_t>::length(*text));
  return 0;
}
