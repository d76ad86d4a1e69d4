#pragma once
// Test support: records what the data store asks of the expression engine's
// data side and hands every call on to the engine installed before it (the
// real one, when the test links it). It installs itself while it lives.
// An answer registered for an expression's text replaces the evaluation,
// for tests that need a value no real expression gives.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/data/rpexprdata.h"

class RecordingDataExprEngine : public RPDataExprEngine {
 public:
  using Answer = std::function<RPValue(RPDataTable* table, std::int32_t row, std::int32_t buffer)>;

  RecordingDataExprEngine() : real_(rpSetDataExprEngine(this)) {}
  ~RecordingDataExprEngine() override { rpSetDataExprEngine(real_); }
  RecordingDataExprEngine(const RecordingDataExprEngine&) = delete;
  RecordingDataExprEngine& operator=(const RecordingDataExprEngine&) = delete;

  RPAttrValue* ColumnRef(RPInstance* instance, RPExprCompileContext* env, std::int16_t column) override {
    return real_ ? real_->ColumnRef(instance, env, column) : nullptr;
  }
  std::int16_t PlainColumn(const RPAttrValue* node) override { return real_ ? real_->PlainColumn(node) : 0; }
  bool ParseSortList(RPInstance* instance, RPExprCompileContext* env, const char16_t* text,
                     std::vector<RPSortKey>* keys) override {
    ++sortListCalls;
    return real_ && real_->ParseSortList(instance, env, text, keys);
  }
  RPValue Evaluate(RPInstance* instance, RPDataTable* table, const RPAttrValue* node, std::int32_t row,
                   std::int32_t buffer, std::int32_t exactText) override {
    ++evaluations;
    lastExactText = exactText;
    if (node && node->text) {
      auto a = answers.find(node->text);
      if (a != answers.end()) return a->second(table, row, buffer);
    }
    return real_ ? real_->Evaluate(instance, table, node, row, buffer, exactText) : RPValue{};
  }

  // Rows asked at once go to the real engine's own run, unless an answer is
  // registered for the expression; each row counts as an evaluation.
  void EvaluateBooleanRows(RPInstance* instance, RPDataTable* table, const RPAttrValue* node, std::int32_t first,
                           std::int32_t count, std::int32_t buffer, std::int32_t exactText,
                           std::int16_t* out) override {
    if (!real_ || (node && node->text && answers.count(node->text))) {
      RPDataExprEngine::EvaluateBooleanRows(instance, table, node, first, count, buffer, exactText, out);
      return;
    }
    evaluations += count > 0 ? count : 0;
    lastExactText = exactText;
    real_->EvaluateBooleanRows(instance, table, node, first, count, buffer, exactText, out);
  }

  bool RowLocal(const RPAttrValue* node) override { return rowLocal && real_ && real_->RowLocal(node); }

  static RPValue Boolean(std::int32_t v) {  // -1 null
    RPValue out;
    out.type = RP_VALUE_BOOLEAN;
    out.isNull = v == -1;
    out.integer = v;
    return out;
  }
  static RPValue Number(double v) {
    RPValue out;
    out.type = RP_VALUE_NUMBER;
    out.isNull = false;
    out.number = v;
    return out;
  }

  std::map<std::u16string, Answer> answers;
  std::int32_t evaluations = 0;
  std::int32_t sortListCalls = 0;
  std::int32_t lastExactText = -1;
  // False: no expression counts as reading only its own row.
  bool rowLocal = true;

 private:
  RPDataExprEngine* real_;
};
