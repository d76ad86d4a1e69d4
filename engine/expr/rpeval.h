#pragma once
// Evaluation of compiled expressions against one row of a data table: the
// evaluation frame, the null values and the typed evaluators.
#include <cfloat>
#include <cstdint>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "engine/definition/rprecords.h"
#include "engine/expr/rpexprnode.h"

// The frame of one evaluation, passed unchanged to every nested one.
struct RPExprContext {
  RPInstance* instance;
  RPDataTable* table;
  std::int32_t row;     // 0-based in the buffer; negative: no row
  std::int32_t buffer;  // 0 primary, 1 delete, 2 filter; others are the primary
};

// The null number: the largest finite double.
inline constexpr double RP_NULL_NUMBER = DBL_MAX;

inline bool rpIsNullDecimal(const SHDEC& d) { return (d.flags & SHDEC_OVERFLOW) != 0; }
inline bool rpHasDate(const SHTime& t) { return t.year != SHTIME_NO_DATE; }
inline bool rpHasTime(const SHTime& t) { return t.hour != SHTIME_NO_TIME; }
// The null date-time: neither part.
SHTime rpNullDateTime();

// ---- typed evaluators; none never fails: a failure is the null value
double rpEvalDouble(const RPExprNode* node, const RPExprContext* frame);
void rpEvalDecimal(const RPExprNode* node, const RPExprContext* frame, SHDEC* result);
void rpEvalDateTime(SHTime* result, const RPExprNode* node, const RPExprContext* frame);
// 1 true, 0 false, -1 neither.
std::int16_t rpEvalGeneric(const RPExprNode* node, const RPExprContext* frame);
// A text with one reference for the caller, or none.
RPExprString* rpEvalString(const RPExprNode* node, const RPExprContext* frame);

// ---- texts of the evaluator
// A new text in the frame instance's pool with one reference; none when the
// pool refuses.
RPExprString* rpExprStringNew(RPInstance* instance, const char16_t* text, std::uint32_t length);
void rpExprStringRelease(RPInstance* instance, RPExprString* text);
inline RPExprString* rpExprStringAddRef(RPExprString* text) {
  if (text) ++text->refs;
  return text;
}

// An item of a column of that type as a number.
double rpItemToDouble(std::uint8_t type, const void* item);

// The 0-based index of the first CASE branch whose tests match, or 65535.
std::uint16_t rpCaseMatchBranch(const RPExprNode* node, const RPExprContext* frame);

// LIKE patterns: codes 1 one character, 2 a wildcard begins, 3 the end of
// the literal run after a wildcard, 4 a wildcard ends the pattern; any other
// unit is a literal. None for an invalid pattern; rpLikeFree releases it.
char16_t* rpLikeCompilePattern(const char16_t* pattern, const char16_t* escape, const RPExprContext* frame);
void rpLikeFree(const RPExprContext* frame, char16_t* compiled);
std::int16_t rpLikeMatch(const char16_t* text, const char16_t* compiled);

// The engine's own pseudo-random generator of RAND: 0 to 32767.
std::int32_t rpRandomNext();
void rpRandomSeed(std::uint32_t seed);

// Counts the evaluations of nodes (tests observe what was evaluated); none
// stops counting.
void rpEvalSetCounter(std::int32_t* counter);

// The value a script function gave back, by the call's result type.
struct RPScriptValue {
  bool isNull = true;
  double number = RP_NULL_NUMBER;
  std::int16_t boolean = 0;
  SHDEC decimal{};
  SHTime time{};
  RPExprString* text = nullptr;  // one reference for the caller
};

// What the evaluator asks of the layers around it; the base answers as a
// report without those layers.
class RPEvalServices {
 public:
  virtual ~RPEvalServices() = default;
  // Calls the script function of a call node (kinds 183 to 187 and 337);
  // false when nothing was called.
  virtual bool CallFunction(const RPExprContext* frame, const RPExprCallNode* call, RPScriptValue* out) {
    (void)frame; (void)call; (void)out;
    return false;
  }
  // A retrieval argument's value: its type code and value (a double, an
  // SHDEC, an SHTime or a text); false when there is none.
  virtual bool ArgumentValue(RPDataTable* table, std::int16_t index, std::uint16_t* type, const void** value) {
    (void)table; (void)index; (void)type; (void)value;
    return false;
  }
  // The expanded state of a row's tree node at a 0-based level.
  virtual std::int16_t GetExpanded(RPInstance* instance, std::int32_t row, std::int32_t level) {
    (void)instance; (void)row; (void)level;
    return 0;
  }
  // The moment the current print job began; false when there is none.
  virtual bool PrintDateTime(RPInstance* instance, SHTime* out) {
    (void)instance; (void)out;
    return false;
  }
};

RPEvalServices* rpSetEvalServices(RPEvalServices* services);
RPEvalServices& rpEvalServices();
