#pragma once
// The expression engine as the data store uses it: column references for
// sort keys, the sort-list parser of the expression language, and the
// evaluation of an expression for one row of a buffer. The engine is an
// object installed at run time (rpSetDataExprEngine); while none is
// installed no column reference is made, the general sort syntax fails and
// every evaluation gives null. The engine's data side (rpdataexpr.cpp)
// installs itself wherever it is linked, in libkvpane.so and in the tests;
// tests record its calls through RecordingDataExprEngine (recorddataexpr.h).
#include <cstdint>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rprecords.h"

// Result types of evaluation.
inline constexpr std::int16_t RP_VALUE_STRING = 0;
inline constexpr std::int16_t RP_VALUE_NUMBER = 1;
inline constexpr std::int16_t RP_VALUE_BOOLEAN = 3;
inline constexpr std::int16_t RP_VALUE_TIME = 5;
inline constexpr std::int16_t RP_VALUE_DATE = 6;
inline constexpr std::int16_t RP_VALUE_UNKNOWN = 8;
inline constexpr std::int16_t RP_VALUE_DECIMAL = 9;

// One evaluated value. Booleans and integers are in `integer` (1, 0, or -1
// for null); dates carry their time part (date-only values have none).
struct RPValue {
  std::int16_t type = RP_VALUE_UNKNOWN;
  bool isNull = true;
  double number = 0;
  std::int32_t integer = -1;
  SHTime time{};
  SHDEC decimal{};
  std::u16string text;
};

class RPDataExprEngine {
 public:
  virtual ~RPDataExprEngine() = default;
  // A reference to the column, as an attribute value whose text is the
  // column's name; none when it cannot be made.
  virtual RPAttrValue* ColumnRef(RPInstance* instance, RPExprCompileContext* env, std::int16_t column) = 0;
  // The column of a plain column reference (no row offset, no qualifier),
  // else 0.
  virtual std::int16_t PlainColumn(const RPAttrValue* node) = 0;
  // The general sort syntax: expressions, each with an optional order word.
  // True with the keys appended; false with nothing made.
  virtual bool ParseSortList(RPInstance* instance, RPExprCompileContext* env, const char16_t* text,
                             std::vector<RPSortKey>* keys) = 0;
  // Evaluates the expression for a row (0-based) of a buffer; never fails,
  // a failure is the null value of the expression's type. exactText asks
  // for code-point comparison of texts inside the expression.
  virtual RPValue Evaluate(RPInstance* instance, RPDataTable* table, const RPAttrValue* node, std::int32_t row,
                           std::int32_t buffer, std::int32_t exactText) = 0;
  // The same evaluation of a condition: 1 true, 0 false, -1 null or not a
  // boolean (the base answers from Evaluate).
  virtual std::int16_t EvaluateBoolean(RPInstance* instance, RPDataTable* table, const RPAttrValue* node,
                                       std::int32_t row, std::int32_t buffer, std::int32_t exactText);
  // The same for rows first to first + count - 1 of the buffer, evaluated
  // the last first: answers[k] is row first + k's (the base asks
  // EvaluateBoolean for each).
  virtual void EvaluateBooleanRows(RPInstance* instance, RPDataTable* table, const RPAttrValue* node,
                                   std::int32_t first, std::int32_t count, std::int32_t buffer,
                                   std::int32_t exactText, std::int16_t* answers);
  // Whether the expression reads nothing but its own row's items and
  // constants, so that no other row, place or row count changes its answer
  // (the base knows of none).
  virtual bool RowLocal(const RPAttrValue* node) {
    (void)node;
    return false;
  }
};

// Installs the engine (none uninstalls) and answers the one it replaces.
RPDataExprEngine* rpSetDataExprEngine(RPDataExprEngine* engine);
RPDataExprEngine* rpDataExprEngine();

// A boolean evaluation: 1 true, 0 false, -1 null or not a boolean.
std::int16_t rpEvalBoolean(RPInstance* instance, RPDataTable* table, const RPAttrValue* node, std::int32_t row,
                           std::int32_t buffer, std::int32_t exactText);
// The same for rows first to first + count - 1, the last first (see
// EvaluateBooleanRows); every answer -1 while no engine is installed.
void rpEvalBooleanRows(RPInstance* instance, RPDataTable* table, const RPAttrValue* node, std::int32_t first,
                       std::int32_t count, std::int32_t buffer, std::int32_t exactText, std::int16_t* answers);
