#include "engine/definition/rpexprnode.h"

#include <array>
#include <initializer_list>

namespace {

using F = RPNodeFamily;
constexpr std::int16_t S = RP_RESULT_STRING;
constexpr std::int16_t N = RP_RESULT_NUMBER;
constexpr std::int16_t B = RP_RESULT_BOOLEAN;
constexpr std::int16_t T = RP_RESULT_TIME;
constexpr std::int16_t D = RP_RESULT_DATE;
constexpr std::int16_t P = RP_RESULT_BITMAP;
constexpr std::int16_t U = RP_RESULT_UNKNOWN;
constexpr std::int16_t M = RP_RESULT_DECIMAL;

using Table = std::array<RPNodeInfo, RP_NODE_KIND_LIMIT + 1>;

constexpr void set(Table& t, std::initializer_list<int> kinds, F family, std::int16_t type) {
  for (int k : kinds) t[static_cast<std::size_t>(k)] = RPNodeInfo{family, type};
}

constexpr void set_range(Table& t, int from, int to, F family, std::int16_t type) {
  for (int k = from; k <= to; ++k) t[static_cast<std::size_t>(k)] = RPNodeInfo{family, type};
}

constexpr Table make_table() {
  Table t{};
  for (auto& e : t) e = RPNodeInfo{F::Leaf, N};
  // Comparisons.
  set_range(t, 0, 23, F::Two, B);
  set_range(t, 286, 291, F::Two, B);
  set(t, {271}, F::Two, B);
  // Columns and constants.
  set(t, {24}, F::Column, N);
  set(t, {25}, F::Column, S);
  set(t, {26}, F::Column, D);
  set(t, {27}, F::Column, T);
  set(t, {28}, F::Column, D);
  set(t, {285}, F::Column, M);
  set(t, {29}, F::Constant, N);
  set(t, {30}, F::Constant, S);
  set(t, {31, 33}, F::Constant, D);
  set(t, {32}, F::Constant, T);
  set(t, {335}, F::Constant, M);
  // Attribute values.
  set(t, {34}, F::Attribute, B);
  set(t, {35}, F::Attribute, N);
  set(t, {36, 38, 247}, F::Attribute, U);
  set(t, {37, 43}, F::Attribute, S);
  set(t, {39, 41}, F::Attribute, D);
  set(t, {40}, F::Attribute, T);
  set(t, {42}, F::Attribute, P);
  set(t, {299}, F::Attribute, M);
  set(t, {182}, F::List, U);
  // Operators.
  set(t, {44, 45}, F::Two, B);
  set(t, {46}, F::One, B);
  set(t, {47}, F::One, N);
  set(t, {292}, F::One, M);
  set(t, {48, 49, 50, 51, 159}, F::Two, N);
  set(t, {293, 294, 295, 296}, F::Two, M);
  set(t, {94}, F::Two, S);
  set(t, {248}, F::Three, B);
  set(t, {249, 251, 252, 253, 333}, F::Two, B);
  set(t, {250}, F::Values, U);
  set(t, {254, 255, 256, 257, 334}, F::Three, B);
  // CASE.
  set(t, {258}, F::Case, N);
  set(t, {259}, F::Case, S);
  set(t, {260}, F::Case, D);
  set(t, {261}, F::Case, T);
  set(t, {317}, F::Case, M);
  set(t, {262}, F::Two, U);
  set_range(t, 263, 268, F::One, U);
  // Names, arguments, user functions.
  set(t, {204}, F::Name, N);
  set(t, {205}, F::Name, S);
  set(t, {206}, F::Name, D);
  set(t, {207}, F::Name, T);
  set(t, {301}, F::Name, M);
  set(t, {239}, F::ArgRef, N);
  set(t, {240}, F::ArgRef, S);
  set(t, {241}, F::ArgRef, D);
  set(t, {242}, F::ArgRef, T);
  set(t, {331}, F::ArgRef, M);
  set(t, {183}, F::Call, S);
  set(t, {184}, F::Call, D);
  set(t, {185}, F::Call, N);
  set(t, {186}, F::Call, B);
  set(t, {187}, F::Call, T);
  set(t, {337}, F::Call, M);
  // Aggregates.
  set(t, {53, 54, 55, 56, 57, 58, 59, 71, 75, 83, 87, 171, 172, 173, 174, 217, 218}, F::Aggregate, N);
  set(t, {72, 76, 84, 88}, F::Aggregate, S);
  set(t, {73, 77, 85, 89}, F::Aggregate, D);
  set(t, {74, 78, 86, 90}, F::Aggregate, T);
  set(t, {300, 302, 303, 306, 307, 308, 309, 315, 316, 320, 325, 326}, F::Aggregate, M);
  set(t, {209, 213}, F::Rank, N);
  set(t, {210, 214}, F::Rank, S);
  set(t, {211, 215}, F::Rank, D);
  set(t, {212, 216}, F::Rank, T);
  set(t, {319, 321}, F::Rank, M);
  set(t, {91, 170, 323, 336}, F::AggRef, U);
  // Crosstab functions.
  set(t, {191, 192, 193, 194, 198}, F::Xtab1, N);
  set(t, {195, 199}, F::Xtab1, S);
  set(t, {196, 200}, F::Xtab1, D);
  set(t, {197, 201}, F::Xtab1, T);
  set(t, {311, 312, 313, 314}, F::Xtab1, M);
  set(t, {228, 229, 230, 231, 235}, F::Xtab3, N);
  set(t, {232, 236}, F::Xtab3, S);
  set(t, {233, 237}, F::Xtab3, D);
  set(t, {234, 238}, F::Xtab3, T);
  set(t, {327, 328, 329, 330}, F::Xtab3, M);
  // Built-in functions, by argument count.
  set(t, {92, 298, 163, 165, 97, 277, 142, 164, 108, 109, 110, 111, 112, 113, 114, 116, 117, 119, 120, 121, 122,
          138, 273, 274, 275, 124, 125, 128, 131, 132, 133, 136, 155},
      F::One, N);
  set(t, {245, 246, 156, 149, 150, 154, 151, 152, 153}, F::One, B);
  set(t, {99, 104, 106, 98, 107, 188, 181, 93, 297, 339, 105, 127, 189}, F::One, S);
  set(t, {166}, F::One, P);
  set(t, {284, 310}, F::One, M);
  set(t, {160, 176, 161}, F::One, D);
  set(t, {162, 178}, F::One, T);
  set(t, {347}, F::One, N);
  set(t, {95, 278, 96, 103, 279, 280, 139, 140, 141, 180, 332}, F::Two, S);
  set(t, {146, 338}, F::Two, B);
  set(t, {115, 118, 123, 126, 137}, F::Two, N);
  set(t, {324}, F::Two, M);
  set(t, {129, 179}, F::Two, D);
  set(t, {135}, F::Two, T);
  set(t, {100, 281}, F::Three, S);
  set(t, {101, 272, 282, 269}, F::Three, N);
  set(t, {143}, F::Three, N);
  set(t, {144}, F::Three, S);
  set(t, {145}, F::Three, U);
  set(t, {202, 177}, F::Three, D);
  set(t, {203}, F::Three, T);
  set(t, {318}, F::Three, M);
  set(t, {102, 283, 157}, F::Four, S);
  set(t, {158}, F::Four, N);
  set(t, {148}, F::GetRow, N);
  // Leaves with a type of their own.
  set(t, {130}, F::Leaf, D);
  set(t, {134}, F::Leaf, T);
  set(t, {147}, F::Leaf, S);
  set(t, {60, 61, 63, 67, 79}, F::Leaf, U);
  return t;
}

constexpr Table kTable = make_table();

std::uint32_t attribute_size(std::int16_t kind) {
  switch (kind) {
    case 34: return 20;
    case 35: return 36;
    case 36: return 28;
    case 37: return 24;
    case 38: return 28;
    case 39: case 40: case 41: return 40;
    case 42: return 16;
    case 43: return 28;
    case 299: return 52;
    default: return 16;  // 247
  }
}

}  // namespace

RPNodeInfo rpExprKindInfo(std::int16_t kind) {
  if (kind < 0 || kind > RP_NODE_KIND_LIMIT) return RPNodeInfo{F::Invalid, U};
  return kTable[static_cast<std::size_t>(kind)];
}

RPNodeFamily rpExprFamily(const RPExprNode* node) { return node ? rpExprKindInfo(node->kind).family : F::Invalid; }

bool rpExprIsAttrValue(std::int16_t kind) { return (kind >= 34 && kind <= 43) || kind == 247 || kind == 299; }

bool rpExprIsAggregate(std::int16_t kind) {
  const F f = rpExprKindInfo(kind).family;
  return f == F::Aggregate || f == F::Rank || f == F::AggRef;
}

std::int16_t rpExprResultType(const RPExprNode* node) {
  if (!node) return U;
  const RPNodeInfo info = rpExprKindInfo(node->kind);
  switch (node->kind) {
    case 182: {
      const auto* list = static_cast<const RPExprListValue*>(rpAsAttr(node));
      return list->count && list->items ? rpExprResultType(rpAsNode(list->items[0])) : U;
    }
    case RP_NODE_VALUES: return static_cast<const RPExprValuesNode*>(node)->itemType;
    case 262: case 263: case 264: case 265: case 266: case 267: case 268:
      return rpExprResultType(static_cast<const RPExprOperands*>(node)->operand[0]);
    default: break;
  }
  return info.family == F::Invalid ? U : info.type;
}

std::uint32_t rpExprNodeSize(const RPExprNode* node) {
  if (!node) return 0;
  switch (node->kind) {
    case 29: return 12;
    case 30: return 8;
    case 31: case 32: case 33: return 16;
    case 335: return 20;
    default: break;
  }
  switch (rpExprFamily(node)) {
    case F::Leaf: return 4;
    case F::One: return 8;
    case F::Two: return 12;
    case F::Three: return 16;
    case F::Four: return 20;
    case F::Column: return 10;
    case F::Aggregate: return 16;
    case F::Rank: return 24;
    case F::AggRef: return 8;
    case F::Name: return 12;
    case F::ArgRef: return 6;
    case F::GetRow: return 6;
    case F::Xtab1: return 8;
    case F::Xtab3: return 16;
    case F::Call: return 12 + 4u * static_cast<const RPExprCallNode*>(node)->count;
    case F::Values: return 8 + 4u * static_cast<const RPExprValuesNode*>(node)->count;
    case F::Case: return 16 + 8u * static_cast<const RPExprCaseNode*>(node)->count;
    case F::List: return 12 + 4u * static_cast<const RPExprListValue*>(rpAsAttr(node))->count;
    case F::Attribute: return attribute_size(node->kind);
    default: return 4;
  }
}

std::uint32_t rpExprNodeMemorySize(const RPExprNode* node) {
  if (!node) return 0;
  switch (node->kind) {
    case 29: return sizeof(RPExprNumberNode);
    case 30: return sizeof(RPExprStringNode);
    case 31: case 32: case 33: return sizeof(RPExprTimeNode);
    case 335: return sizeof(RPExprDecimalNode);
    default: break;
  }
  const auto operands = [](int n) { return rpOperandsSize(static_cast<std::size_t>(n)); };
  switch (rpExprFamily(node)) {
    case F::Leaf: return sizeof(RPExprNode);
    case F::One: return operands(1);
    case F::Two: return operands(2);
    case F::Three: return operands(3);
    case F::Four: return operands(4);
    case F::Column: return sizeof(RPExprColumnNode);
    case F::Aggregate:
    case F::Rank: return sizeof(RPExprAggregateNode);
    case F::AggRef: return sizeof(RPExprAggRefNode);
    case F::Name: return sizeof(RPExprNameNode);
    case F::ArgRef: return sizeof(RPExprArgRefNode);
    case F::GetRow: return sizeof(RPExprGetRowNode);
    case F::Xtab1: return sizeof(RPExprXtab1Node);
    case F::Xtab3: return sizeof(RPExprXtab3Node);
    case F::Call: return rpCallSize(static_cast<const RPExprCallNode*>(node)->count);
    case F::Values: return rpValuesSize(static_cast<const RPExprValuesNode*>(node)->count);
    case F::Case: return rpCaseSize(static_cast<const RPExprCaseNode*>(node)->count);
    case F::List: return sizeof(RPExprListValue);
    case F::Attribute: return sizeof(RPExprListValue);  // every attribute value is made this large
    default: return sizeof(RPExprNode);
  }
}
