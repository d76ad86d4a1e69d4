#pragma once
// Values of an update method's arguments that are not columns: an
// expression evaluated for the row, or a computed field of the report
// evaluated and formatted for the row.
#include <cstdint>
#include <string>

#include "engine/definition/rprecords.h"

class RPDataBuffer;

// Attribute values evaluate for the instance's evaluation row of the
// primary buffer. For the life of this object they evaluate for the given
// row of any buffer: a row of another buffer stands in as the primary
// buffer's only row.
class RPEvaluationRow {
 public:
  RPEvaluationRow(RPInstance* instance, RPDataBuffer* buffer, std::int32_t row);
  ~RPEvaluationRow();
  RPEvaluationRow(const RPEvaluationRow&) = delete;
  RPEvaluationRow& operator=(const RPEvaluationRow&) = delete;

 private:
  RPInstance* r_;
  std::int32_t saved_;
  RPDataBuffer* primary_ = nullptr;
  RPRow** rows_ = nullptr;
  std::int32_t count_ = 0;
  RPRow* one_[1] = {};
};

// The computed field of the name (compared in any case); none when the
// report has none of that name.
RPObjectDef* rpFindComputeField(RPInstance* instance, const char16_t* name);

// The text of an EXPRESSION argument (the expression's value) or of a
// COMPUTE argument (the field's formatted value) for the row; false for
// other kinds and when there is no value (the argument then goes as null).
bool rpArgumentText(RPInstance* instance, const RPArgMapping& argument, RPDataBuffer* buffer, std::int32_t row,
                    std::u16string* text);
