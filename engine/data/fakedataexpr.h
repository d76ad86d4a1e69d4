#pragma once
// A stand-in for the expression engine's data-store side, for tests. It
// installs itself while it lives.
//
// Column references are nodes of the recording compile engine whose text is
// the column's name; "#n" in a sort list refers to column n. Any other
// expression evaluates through the function registered for its text (row
// and buffer given), else to null.
#include <functional>
#include <map>
#include <string>

#include "engine/data/rpexprdata.h"

class FakeDataExprEngine : public RPDataExprEngine {
 public:
  using Function = std::function<RPValue(RPInstance*, RPDataTable*, std::int32_t row, std::int32_t buffer,
                                         std::int32_t exactText)>;

  FakeDataExprEngine();
  ~FakeDataExprEngine() override;

  RPAttrValue* ColumnRef(RPInstance* instance, RPExprCompileContext* env, std::int16_t column) override;
  std::int16_t PlainColumn(const RPAttrValue* node) override;
  bool ParseSortList(RPInstance* instance, RPExprCompileContext* env, const char16_t* text,
                     std::vector<RPSortKey>* keys) override;
  RPValue Evaluate(RPInstance* instance, RPDataTable* table, const RPAttrValue* node, std::int32_t row,
                   std::int32_t buffer, std::int32_t exactText) override;

  // The value of an item as the evaluator gives it.
  static RPValue ItemValue(RPDataTable* table, std::int32_t row, std::int32_t buffer, std::int16_t column);
  static RPValue Number(double v);
  static RPValue Boolean(std::int32_t v);  // -1 null
  static RPValue Text(const std::u16string& v);

  std::map<std::u16string, Function> functions;
  std::int32_t evaluations = 0;
  std::int32_t sortListCalls = 0;

 private:
  RPDataExprEngine* previous_;
  std::map<const RPAttrValue*, std::pair<std::int16_t, std::u16string>> columns_;
};
