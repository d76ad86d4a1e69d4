#pragma once
// Compiled expression nodes: the node kinds, their record families and
// result types, the shared text record, and the attribute values (the
// RPAttrValue of engine/definition/exprengine.h) that wrap a tree.
//
// Nodes are natural structs in the report's pool, linked by pointers. Every
// node begins with the 16-bit kind and the 16-bit flag word of RPExprNode;
// the rest depends on the kind's family. rpExprNodeSize gives the size of a
// node's record in the binary form of a compiled definition, where pointers
// are 32-bit words.
#include <cstddef>
#include <cstdint>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "engine/definition/exprengine.h"

// ---------------------------------------------------------------- result types

enum : std::int16_t {
  RP_RESULT_STRING = 0,
  RP_RESULT_NUMBER = 1,
  RP_RESULT_BOOLEAN = 3,
  RP_RESULT_TIME = 5,
  RP_RESULT_DATE = 6,  // date or datetime
  RP_RESULT_BITMAP = 7,
  RP_RESULT_UNKNOWN = 8,
  RP_RESULT_DECIMAL = 9,
};

// ---------------------------------------------------------------- node kinds

// Kinds that the compiler, the walks and the evaluators name. The kinds of
// the built-in functions are those of the function name table.
enum : std::int16_t {
  // Comparisons, in the order "<", "<=", "<>", "=", ">", ">=" from each base.
  RP_NODE_LT = 0,            // numbers (and a number with a decimal)
  RP_NODE_STRING_LT = 6,
  RP_NODE_TIME_LT = 12,
  RP_NODE_DATE_LT = 18,
  RP_NODE_DECIMAL_LT = 286,
  RP_NODE_COLUMN_EQ_CONST = 271,  // string column "=" string constant, column on the left

  RP_NODE_NUMBER_COLUMN = 24,
  RP_NODE_STRING_COLUMN = 25,
  RP_NODE_DATE_COLUMN = 26,
  RP_NODE_TIME_COLUMN = 27,
  RP_NODE_DATETIME_COLUMN = 28,
  RP_NODE_DECIMAL_COLUMN = 285,

  RP_NODE_NUMBER = 29,
  RP_NODE_STRING = 30,
  RP_NODE_DATE = 31,
  RP_NODE_TIME = 32,
  RP_NODE_DATETIME = 33,
  RP_NODE_DECIMAL = 335,

  RP_NODE_AND = 44,
  RP_NODE_OR = 45,
  RP_NODE_NOT = 46,
  RP_NODE_NEGATE = 47,
  RP_NODE_MULTIPLY = 48,
  RP_NODE_ADD = 49,
  RP_NODE_SUBTRACT = 50,
  RP_NODE_DIVIDE = 51,
  RP_NODE_PERCENT = 52,
  RP_NODE_CUMPCT = 62,
  RP_NODE_CONCAT = 94,
  RP_NODE_POWER = 159,
  RP_NODE_DECIMAL_NEGATE = 292,
  RP_NODE_DECIMAL_MULTIPLY = 293,
  RP_NODE_DECIMAL_ADD = 294,
  RP_NODE_DECIMAL_SUBTRACT = 295,
  RP_NODE_DECIMAL_DIVIDE = 296,

  RP_NODE_LIKE = 248,
  RP_NODE_IN = 249,          // numbers
  RP_NODE_VALUES = 250,
  RP_NODE_STRING_IN = 251,
  RP_NODE_DATE_IN = 252,
  RP_NODE_TIME_IN = 253,
  RP_NODE_DECIMAL_IN = 333,
  RP_NODE_BETWEEN = 254,     // numbers
  RP_NODE_STRING_BETWEEN = 255,
  RP_NODE_DATE_BETWEEN = 256,
  RP_NODE_TIME_BETWEEN = 257,
  RP_NODE_DECIMAL_BETWEEN = 334,

  RP_NODE_CASE = 258,        // number results (also numbers mixed with decimals)
  RP_NODE_STRING_CASE = 259,
  RP_NODE_DATE_CASE = 260,
  RP_NODE_TIME_CASE = 261,
  RP_NODE_DECIMAL_CASE = 317,
  RP_NODE_WHEN_RANGE = 262,
  RP_NODE_WHEN_IS_EQ = 263,  // then ">=", ">", "<=", "<", "<>" up to 268
  RP_NODE_WHEN_IS_NE = 268,

  RP_NODE_COMPUTE = 204,     // number; 205 string, 206 date, 207 time, 301 decimal
  RP_NODE_STRING_COMPUTE = 205,
  RP_NODE_DATE_COMPUTE = 206,
  RP_NODE_TIME_COMPUTE = 207,
  RP_NODE_DECIMAL_COMPUTE = 301,
  RP_NODE_ARGUMENT = 239,    // number; 240 string, 241 date, 242 time, 331 decimal
  RP_NODE_STRING_ARGUMENT = 240,
  RP_NODE_DATE_ARGUMENT = 241,
  RP_NODE_TIME_ARGUMENT = 242,
  RP_NODE_DECIMAL_ARGUMENT = 331,
  RP_NODE_USER_STRING = 183,
  RP_NODE_USER_DATE = 184,
  RP_NODE_USER_NUMBER = 185,
  RP_NODE_USER_BOOLEAN = 186,
  RP_NODE_USER_TIME = 187,
  RP_NODE_USER_DECIMAL = 337,

  // Aggregates (the number kinds; the variants are in the aggregate table).
  RP_NODE_SUM = 53,
  RP_NODE_AVG = 54,
  RP_NODE_COUNT = 55,
  RP_NODE_CUMSUM = 59,
  RP_NODE_FIRST = 71,
  RP_NODE_LAST = 75,
  RP_NODE_MAX = 83,
  RP_NODE_MIN = 87,
  RP_NODE_STDEV = 171,
  RP_NODE_STDEVP = 172,
  RP_NODE_VAR = 173,
  RP_NODE_VARP = 174,
  RP_NODE_LARGE = 209,
  RP_NODE_SMALL = 213,
  RP_NODE_MEDIAN = 217,
  RP_NODE_MODE = 218,
  RP_NODE_DECIMAL_SUM = 300,
  RP_NODE_DECIMAL_CUMSUM = 303,

  // Aggregate references that replace registered aggregates.
  RP_NODE_AGGREF = 91,
  RP_NODE_CUMSUM_REF = 170,
  RP_NODE_DECIMAL_CUMSUM_REF = 323,
  RP_NODE_DECIMAL_AGGREF = 336,

  RP_NODE_CROSSTABSUM = 191,
  RP_NODE_CROSSTABSUM3 = 228,

  RP_NODE_GETROW = 148,
  RP_NODE_LOOKUPDISPLAY = 189,

  RP_NODE_KIND_LIMIT = 347,  // kinds run from 0 to this
};

// Record families.
enum class RPNodeFamily : std::uint8_t {
  Leaf,
  One,
  Two,
  Three,
  Four,
  Column,
  Constant,
  Aggregate,
  Rank,
  AggRef,
  Name,
  ArgRef,
  Xtab1,
  Xtab3,
  Call,
  Values,
  Case,
  GetRow,
  Attribute,  // an attribute value (RPAttrValue)
  List,       // an expression list (RPExprListValue)
  Invalid,    // a kind outside 0 to 347
};

// ---------------------------------------------------------------- node records

// The shared text of a string constant and of the evaluator: a reference
// count and the zero-terminated text. It has the layout of the tokenizer's
// token record, so a string token becomes a constant's text as it is.
struct RPExprString {
  std::int32_t refs;
  char16_t text[1];  // runs on to the terminator
};

// Marks the root of a tree whose flat program follows the root's record in
// the same block (operator kinds only; a copy of the tree is made without).
inline constexpr std::uint16_t RP_EXPR_FLAT = 0x0800;

// Families one to four: the operands in argument order. A node is allocated
// with room for as many operands as its family has.
struct RPExprOperands : RPExprNode {
  RPExprNode* operand[4];
};

struct RPExprColumnNode : RPExprNode {
  std::int16_t column;    // 1-based
  std::int16_t original;  // 1: the value as retrieved
  std::int16_t offset;    // rows from the current one
};

struct RPExprNumberNode : RPExprNode {
  double value;
};
struct RPExprStringNode : RPExprNode {
  RPExprString* text;
};
struct RPExprTimeNode : RPExprNode {
  SHTime value;
};
struct RPExprDecimalNode : RPExprNode {
  SHDEC value;
};

// Ranges of aggregates.
enum : std::int16_t {
  RP_RANGE_ALL = -1,
  RP_RANGE_PAGE = -2,
  RP_RANGE_OBJECT = -3,  // the graph, crosstab or object that evaluates the expression
};

struct RPExprDistinctEntry {
  RPExprNode* node;
  std::int16_t type;
};
// Count 0: distinct on the aggregated value itself.
struct RPExprDistinct {
  std::uint16_t count;
  RPExprDistinctEntry entries[1];  // count entries (one is always allocated)
};

// Marks of an aggregate's flag word.
inline constexpr std::uint16_t RP_AGGR_COMPUTED = 0x2000;
inline constexpr std::uint16_t RP_AGGR_RECOMPUTE = 0x4000;

// Families aggregate and rank (LARGE and SMALL use ranking and count).
struct RPExprAggregateNode : RPExprNode {
  RPExprNode* argument;
  RPExprDistinct* distinct;
  std::int16_t range;
  RPExprNode* ranking;
  RPExprNode* count;
};

struct RPExprAggRefNode : RPExprNode {
  std::int16_t range;
  std::int16_t index;  // in the aggregate list of the range
};

struct RPExprNameNode : RPExprNode {
  char16_t* name;      // lower case
  std::int16_t field;  // zero as compiled
};

struct RPExprArgRefNode : RPExprNode {
  std::int16_t index;  // 0-based retrieval argument
};

struct RPExprXtab1Node : RPExprNode {
  std::int16_t argument;
  std::int16_t slot;  // stamped
};

struct RPExprXtab3Node : RPExprNode {
  std::int16_t first;
  std::int16_t second;
  char16_t* text;
  std::int16_t slot;  // stamped
};

// A user function call; the name in lower case.
struct RPExprCallNode : RPExprNode {
  char16_t* name;
  std::uint16_t count;
  RPExprNode* arguments[1];  // count entries
};

// An IN list or a WHEN list.
struct RPExprValuesNode : RPExprNode {
  std::uint16_t count;
  std::int16_t itemType;
  RPExprNode* items[1];  // count entries
};

struct RPExprCaseBranch {
  RPExprNode* when;    // a values node
  RPExprNode* result;
};
struct RPExprCaseNode : RPExprNode {
  RPExprNode* subject;
  RPExprNode* otherwise;  // the ELSE result, or none
  std::uint16_t count;
  std::int16_t subjectType;
  RPExprCaseBranch branches[1];  // count entries
};

struct RPExprGetRowNode : RPExprNode {
  std::int16_t slot;  // stamped
};

// An expression list (kind 182): its items are attribute values.
struct RPExprListValue : RPAttrValue {
  std::uint16_t count;
  RPAttrValue** items;  // a block of its own, so that the record can be copied
};

// Bytes of the records whose last member runs on: that many operands,
// arguments, items or branches.
inline constexpr std::uint32_t rpOperandsSize(std::size_t n) {
  return static_cast<std::uint32_t>(sizeof(RPExprOperands) - sizeof(RPExprNode*) * (4 - n));
}
inline constexpr std::uint32_t rpCallSize(std::size_t n) {
  return static_cast<std::uint32_t>(sizeof(RPExprCallNode) + sizeof(RPExprNode*) * ((n ? n : 1) - 1));
}
inline constexpr std::uint32_t rpValuesSize(std::size_t n) {
  return static_cast<std::uint32_t>(sizeof(RPExprValuesNode) + sizeof(RPExprNode*) * ((n ? n : 1) - 1));
}
inline constexpr std::uint32_t rpCaseSize(std::size_t n) {
  return static_cast<std::uint32_t>(sizeof(RPExprCaseNode) + sizeof(RPExprCaseBranch) * ((n ? n : 1) - 1));
}

// ---------------------------------------------------------------- node table

struct RPNodeInfo {
  RPNodeFamily family;
  std::int16_t type;  // result type; RP_RESULT_UNKNOWN where the content decides
};

// Family and stored result type of a kind (Invalid outside 0 to 347).
RPNodeInfo rpExprKindInfo(std::int16_t kind);
RPNodeFamily rpExprFamily(const RPExprNode* node);
// The result type of a node; a null node gives 8.
std::int16_t rpExprResultType(const RPExprNode* node);
// The record size of a node in the binary form of a definition.
std::uint32_t rpExprNodeSize(const RPExprNode* node);
// The bytes of a node's record in memory (what a copy of it takes).
std::uint32_t rpExprNodeMemorySize(const RPExprNode* node);

// Kind tests.
bool rpExprIsAggregate(std::int16_t kind);  // aggregate and rank families and aggregate references
bool rpExprIsAttrValue(std::int16_t kind);   // 34-43, 247, 299 (not 182)

inline RPExprNode* rpAsNode(RPAttrValue* value) { return reinterpret_cast<RPExprNode*>(value); }
inline const RPExprNode* rpAsNode(const RPAttrValue* value) { return reinterpret_cast<const RPExprNode*>(value); }
inline RPAttrValue* rpAsAttr(RPExprNode* node) { return reinterpret_cast<RPAttrValue*>(node); }
inline const RPAttrValue* rpAsAttr(const RPExprNode* node) { return reinterpret_cast<const RPAttrValue*>(node); }

// An aggregate list: the registered aggregates of one range.
struct RPExprAggregateList {
  std::uint16_t count;
  std::uint16_t cumulative;  // 1 once a cumulative sum is registered
  RPExprNode** nodes;
};
