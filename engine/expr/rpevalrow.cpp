// The row walk: numeric and comparison trees evaluated against a row of the
// primary buffer in memory whose items are looked up once per evaluation.
// It gives what the general evaluators give, node for node: every kind it
// does not know, and every column read of another row or of the value as
// retrieved, goes to them.
#include <cmath>
#include <cstring>

#include "engine/expr/rpevalimpl.h"

namespace rpeval {

namespace {

const RPExprNode* op(const RPExprNode* n, int i) { return static_cast<const RPExprOperands*>(n)->operand[i]; }

bool is_null(double v) { return v == RP_NULL_NUMBER; }

// The current row's item of a column node read in place; false when the
// node reads another row, the retrieved value or no column of the table.
inline bool row_item(const RowItems& row, const RPExprNode* n, const void** value, std::uint8_t* type) {
  const auto* c = static_cast<const RPExprColumnNode*>(n);
  if (c->original || c->offset || static_cast<std::uint32_t>(c->column - 1) >= row.lastColumn) return false;
  *value = row.items[c->column];
  *type = row.columns[c->column].type;
  return true;
}

inline double item_double(std::uint8_t type, const void* item) {
  if (item && type == RP_TYPE_NUMBER) {
    double v;
    std::memcpy(&v, item, sizeof v);
    return v;
  }
  if (item && type == RP_TYPE_LONG) {
    std::int32_t v;
    std::memcpy(&v, item, sizeof v);
    return v;
  }
  return rpItemToDouble(type, item);
}

// An operand: column reads and numbers without a call of their own.
inline double operand(const RPExprNode* n, const RowItems& row, const RPExprContext* f) {
  if (n->kind == RP_NODE_NUMBER) return static_cast<const RPExprNumberNode*>(n)->value;
  const void* value;
  std::uint8_t type;
  if (n->kind == RP_NODE_NUMBER_COLUMN && row_item(row, n, &value, &type)) return item_double(type, value);
  return row_double(n, row, f);
}

}  // namespace

double row_double(const RPExprNode* n, const RowItems& row, const RPExprContext* f) {
  switch (n->kind) {
    case RP_NODE_NUMBER_COLUMN: {
      const void* value;
      std::uint8_t type;
      if (!row_item(row, n, &value, &type)) break;
      return item_double(type, value);
    }
    case RP_NODE_NUMBER: return static_cast<const RPExprNumberNode*>(n)->value;
    case RP_NODE_NEGATE: {
      const double x = operand(op(n, 0), row, f);
      return is_null(x) ? RP_NULL_NUMBER : -x;
    }
    case RP_NODE_MULTIPLY: case RP_NODE_ADD: case RP_NODE_SUBTRACT: case RP_NODE_DIVIDE: {
      const double x = operand(op(n, 0), row, f);
      const double y = operand(op(n, 1), row, f);
      if (is_null(x) || is_null(y)) return RP_NULL_NUMBER;
      switch (n->kind) {
        case RP_NODE_MULTIPLY: return x * y;
        case RP_NODE_ADD: return x + y;
        case RP_NODE_SUBTRACT: return x - y;
        default: return y == 0 ? RP_NULL_NUMBER : x / y;
      }
    }
    case 143: return operand(op(n, row_generic(op(n, 0), row, f) ? 1 : 2), row, f);
    default: break;
  }
  return double_node(n, f);
}

std::int16_t row_generic(const RPExprNode* n, const RowItems& row, const RPExprContext* f) {
  const std::int16_t k = n->kind;
  if (k >= RP_NODE_LT && k <= RP_NODE_LT + 5) {
    const double a = operand(op(n, 0), row, f);
    const double b = operand(op(n, 1), row, f);
    if (is_null(a) || is_null(b)) return 0;
    return by_order(k - RP_NODE_LT, number_order(a, b));
  }
  switch (k) {
    case RP_NODE_AND: {
      const std::int16_t a = row_generic(op(n, 0), row, f);
      if (a == -1) return -1;
      if (a == 0) return 0;
      return row_generic(op(n, 1), row, f);
    }
    case RP_NODE_OR: {
      const std::int16_t a = row_generic(op(n, 0), row, f);
      if (a == 1) return 1;
      return row_generic(op(n, 1), row, f);
    }
    case RP_NODE_NOT: {
      const std::int16_t a = row_generic(op(n, 0), row, f);
      return a == 0 ? 1 : a == 1 ? 0 : a;
    }
    default: break;
  }
  return generic_node(n, f);
}

}  // namespace rpeval
