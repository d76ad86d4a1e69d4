// The data store's side of the expression engine over the engine itself:
// column references and sort lists from its compiler, values from its
// typed evaluators. Installed while the module is linked.
#include "engine/data/rpexprdata.h"
#include "engine/expr/rpeval.h"
#include "engine/expr/rpexpr.h"

namespace {

// Keeps no state beyond the engine it replaced, so one object serves calls for different instances
// and tables. What an evaluation needs to know (instance, table, row, buffer) travels in a frame
// built on the stack for that call.
class EngineData : public RPDataExprEngine {
 public:
  // Installing answers the engine it replaces, which is kept so that the destructor can put it
  // back.
  EngineData() : previous_(rpSetDataExprEngine(this)) {}
  // Reinstates the earlier engine whatever is installed by now, so engines must go in the reverse
  // order of their installation.
  ~EngineData() override { rpSetDataExprEngine(previous_); }

  RPAttrValue* ColumnRef(RPInstance* instance, RPExprCompileContext* env, std::int16_t column) override {
    // A context passed in wins, then the instance's own, and a new one is made last. With neither
    // context nor instance the answer is null.
    if (!env && instance) env = instance->exprContext ? instance->exprContext : rpExprCreateContext(instance);
    return env ? rpExprColumnRef(env, column) : nullptr;
  }

  std::int16_t PlainColumn(const RPAttrValue* value) override {
    if (!value || !value->expr) return 0;
    const RPExprNode* node = value->expr;
    switch (node->kind) {
      case RP_NODE_NUMBER_COLUMN:
      case RP_NODE_STRING_COLUMN:
      case RP_NODE_DATE_COLUMN:
      case RP_NODE_TIME_COLUMN:
      case RP_NODE_DATETIME_COLUMN:
      case RP_NODE_DECIMAL_COLUMN: {
        const auto* c = static_cast<const RPExprColumnNode*>(node);
        // A reference that looks at another row or at the original value is not plain. Column 3
        // with offset 0 and original 0 gives 3; with offset -1 it gives 0.
        return c->offset == 0 && c->original == 0 ? c->column : 0;
      }
      default:
        return 0;
    }
  }

  bool ParseSortList(RPInstance* instance, RPExprCompileContext* env, const char16_t* text,
                     std::vector<RPSortKey>* keys) override {
    if (!env && instance) env = instance->exprContext ? instance->exprContext : rpExprCreateContext(instance);
    if (!env || !text) return false;
    const char16_t* saved = env->text;
    // The parser reads from the context, so the list is lent to it for this call. The old text
    // goes back before the result is looked at, so a failed parse restores it too.
    env->text = text;
    RPExprSortSpec* spec = rpExprParseSortSpec(env, 0);
    env->text = saved;
    if (!spec) return false;
    for (std::uint16_t i = 0; i < spec->count; ++i) {
      // Keys are appended after those already in the vector, in the order of the list.
      keys->push_back(RPSortKey{spec->entries[i].value, spec->entries[i].order});
      spec->entries[i].value = nullptr;  // the keys own the values now
    }
    // With no entries left to count, freeing the spec cannot reach the values handed to the keys.
    spec->count = 0;
    rpExprFreeSortSpec(instance ? instance : env->instance, spec);
    return true;
  }

  RPValue Evaluate(RPInstance* instance, RPDataTable* table, const RPAttrValue* value, std::int32_t row,
                   std::int32_t buffer, std::int32_t exactText) override {
    (void)exactText;  // the evaluator compares texts by its own rules
    RPValue out;
    if (!value) return out;
    const RPExprNode* node = rpAsNode(value);
    const RPExprContext frame{instance, table, row, buffer};
    std::int16_t type = rpExprResultType(node);
    // When the value itself has no known type, its expression supplies one. Only the type comes
    // from there: the evaluation still starts at the value's own node.
    if (type == ::RP_RESULT_UNKNOWN && value->expr) type = rpExprResultType(value->expr);
    switch (type) {
      case ::RP_RESULT_STRING: {
        out.type = RP_VALUE_STRING;
        if (RPExprString* s = rpEvalString(node, &frame)) {
          out.isNull = false;
          // The text is copied before the release below gives up the evaluator's string. A null
          // string leaves the result typed as a string but null.
          out.text = s->text;
          rpExprStringRelease(instance, s);
        }
        break;
      }
      case ::RP_RESULT_NUMBER:
        out.type = RP_VALUE_NUMBER;
        out.number = rpEvalDouble(node, &frame);
        out.isNull = out.number == RP_NULL_NUMBER;
        break;
      case ::RP_RESULT_BOOLEAN:
        out.type = RP_VALUE_BOOLEAN;
        out.integer = rpEvalGeneric(node, &frame);
        out.isNull = out.integer != 0 && out.integer != 1;
        break;
      case ::RP_RESULT_TIME:
      case ::RP_RESULT_DATE:
        out.type = type == ::RP_RESULT_TIME ? RP_VALUE_TIME : RP_VALUE_DATE;
        rpEvalDateTime(&out.time, node, &frame);
        // Only the part that the type needs decides null: a date without a time part is still a
        // date.
        out.isNull = type == ::RP_RESULT_TIME ? !rpHasTime(out.time) : !rpHasDate(out.time);
        break;
      case ::RP_RESULT_DECIMAL:
        out.type = RP_VALUE_DECIMAL;
        rpEvalDecimal(node, &frame, &out.decimal);
        out.isNull = rpIsNullDecimal(out.decimal);
        break;
      default:
        break;
    }
    return out;
  }

  // False makes tblFilter test and move one row at a time. True lets it test all rows before any
  // moves, which holds only if no answer depends on another row.
  bool RowLocal(const RPAttrValue* value) override { return value && rpExprRowLocal(rpAsNode(value)); }

  std::int16_t EvaluateBoolean(RPInstance* instance, RPDataTable* table, const RPAttrValue* value, std::int32_t row,
                               std::int32_t buffer, std::int32_t exactText) override {
    if (!value) return -1;
    const RPExprNode* node = rpAsNode(value);
    // Anything not typed as a condition takes the base's route through Evaluate.
    if (!IsCondition(node, value))
      return RPDataExprEngine::EvaluateBoolean(instance, table, value, row, buffer, exactText);
    const RPExprContext frame{instance, table, row, buffer};
    return AsBoolean(rpEvalGeneric(node, &frame));
  }

  void EvaluateBooleanRows(RPInstance* instance, RPDataTable* table, const RPAttrValue* value, std::int32_t first,
                           std::int32_t count, std::int32_t buffer, std::int32_t exactText,
                           std::int16_t* answers) override {
    if (count <= 0) return;
    const RPExprNode* node = value ? rpAsNode(value) : nullptr;
    // The choice is made once for the whole run, since it depends on the expression and not on the
    // row. A null value also goes to the base.
    if (!node || !IsCondition(node, value)) {
      RPDataExprEngine::EvaluateBooleanRows(instance, table, value, first, count, buffer, exactText, answers);
      return;
    }
    const RPExprContext frame{instance, table, first, buffer};
    rpEvalGenericRows(node, &frame, first, count, answers);
    // Raw answers are normalised in place: 1, 0, 5 become 1, 0, -1.
    for (std::int32_t k = 0; k < count; ++k) answers[k] = AsBoolean(answers[k]);
  }

 private:
  RPDataExprEngine* previous_;

  // Whether the value evaluates as a condition: a condition attribute (a
  // filter's usual form) is one by kind, anything else by its result type.
  static bool IsCondition(const RPExprNode* node, const RPAttrValue* value) {
    if (node->kind == 34) return true;
    std::int16_t type = rpExprResultType(node);
    if (type == ::RP_RESULT_UNKNOWN && value->expr) type = rpExprResultType(value->expr);
    return type == ::RP_RESULT_BOOLEAN;
  }
  static std::int16_t AsBoolean(std::int16_t answer) { return answer == 1 || answer == 0 ? answer : -1; }
};

// Its constructor does the installing during static initialisation, so linking this file in is
// enough and nothing here needs to name the object.
EngineData g_engineData;

}  // namespace
