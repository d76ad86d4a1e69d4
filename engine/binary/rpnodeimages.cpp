/*
 * Maps a node kind to the two things needed to store or load an expression node: the layout of its
 * image and the bytes its record takes in memory. Field tables pair an image offset with a member
 * offset, image entries add the size of the fixed part and, for kinds that grow by item, a run,
 * and rpNodeImage picks the entry for a kind. The tables are constant, so callers share them and
 * free nothing. Image and memory sizes are answered by separate functions because a child is a
 * 4-byte number in the image and a pointer in memory.
 */
#include "engine/binary/rpnodeimages.h"

#include <cstddef>

#include "engine/definition/rpexprnode.h"

// The node records extend RPExprNode (or RPAttrValue) by single inheritance
// without virtual members; their member offsets are taken as those of plain
// records.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

using R = RPNodeRole;

// The cast is explicit, so a member offset above 65535 would wrap without a compile error.
constexpr std::uint16_t off(std::size_t v) { return static_cast<std::uint16_t>(v); }

// `width` counts bytes in the image, not in the member: a Child takes 4 here even where a pointer
// takes 8.
#define F(at, width, role, S, m) RPNodeField{at, width, R::role, off(offsetof(S, m))}
// Operand 2 is at 4 + 4 * 2 = 12 in the image, but 2 * sizeof(RPExprNode*) past the first operand
// in memory.
#define OPERAND(i) RPNodeField{4 + 4 * (i), 4, R::Child, off(offsetof(RPExprOperands, operand) + (i) * sizeof(RPExprNode*))}
// `fields` has to name an array, as the count comes from its sizeof. The size is given by hand
// because an image may end in bytes that no field describes.
#define IMAGE(fields, size, run) RPNodeImage{fields, static_cast<std::uint8_t>(sizeof fields / sizeof fields[0]), size, run}

// ---------------------------------------------------------------- operators and functions

constexpr RPNodeField kOperands[] = {OPERAND(0), OPERAND(1), OPERAND(2), OPERAND(3)};
// A leaf is the first 4 bytes alone, which no field table here describes. The next four images
// share kOperands and take its first one to four entries, so three operands need 4 + 3 * 4 = 16
// bytes.
constexpr RPNodeImage kLeaf{nullptr, 0, 4, nullptr};
constexpr RPNodeImage kOne{kOperands, 1, 8, nullptr};
constexpr RPNodeImage kTwo{kOperands, 2, 12, nullptr};
constexpr RPNodeImage kThree{kOperands, 3, 16, nullptr};
constexpr RPNodeImage kFour{kOperands, 4, 20, nullptr};

constexpr RPNodeField kColumn[] = {
    F(4, 2, Number, RPExprColumnNode, column),
    F(6, 2, Number, RPExprColumnNode, original),
    F(8, 2, Number, RPExprColumnNode, offset),
};

// The double starts at offset 4, so a reader cannot count on 8-byte alignment.
constexpr RPNodeField kNumber[] = {F(4, 8, Real, RPExprNumberNode, value)};
constexpr RPNodeField kString[] = {F(4, 4, Counted, RPExprStringNode, text)};
constexpr RPNodeField kTime[] = {F(4, 12, Time, RPExprTimeNode, value)};
constexpr RPNodeField kDecimal[] = {F(4, 16, Decimal, RPExprDecimalNode, value)};

// Two images share this table: the plain aggregate takes the first three entries, the rank form
// takes the five. An entry inserted before `ranking` would change the shorter image too.
constexpr RPNodeField kAggregate[] = {
    F(4, 4, Child, RPExprAggregateNode, argument),
    F(8, 4, Distinct, RPExprAggregateNode, distinct),
    F(12, 2, Number, RPExprAggregateNode, range),
    F(16, 4, Child, RPExprAggregateNode, ranking),
    F(20, 4, Child, RPExprAggregateNode, count),
};

constexpr RPNodeField kAggRef[] = {
    F(4, 2, Number, RPExprAggRefNode, range),
    F(6, 2, Number, RPExprAggRefNode, index),
};
constexpr RPNodeField kName[] = {
    F(4, 4, Text, RPExprNameNode, name),
    F(8, 2, Number, RPExprNameNode, field),
};
constexpr RPNodeField kArgRef[] = {F(4, 2, Number, RPExprArgRefNode, index)};
constexpr RPNodeField kGetRow[] = {F(4, 2, Number, RPExprGetRowNode, slot)};
constexpr RPNodeField kXtab1[] = {
    F(4, 2, Number, RPExprXtab1Node, argument),
    F(6, 2, Number, RPExprXtab1Node, slot),
};
constexpr RPNodeField kXtab3[] = {
    F(4, 2, Number, RPExprXtab3Node, first),
    F(6, 2, Number, RPExprXtab3Node, second),
    F(8, 4, Text, RPExprXtab3Node, text),
    F(12, 2, Number, RPExprXtab3Node, slot),
};

constexpr RPNodeField kCall[] = {F(4, 4, Text, RPExprCallNode, name)};
// With three arguments a call takes 12 + 4 * 1 * 3 = 24 bytes. The 16-bit count ends at 10, and
// bytes 10 and 11 belong to no field.
constexpr RPNodeRun kCallRun{8, off(offsetof(RPExprCallNode, count)), 12, 1, off(offsetof(RPExprCallNode, arguments)),
                             false};
constexpr RPNodeField kValues[] = {F(6, 2, Number, RPExprValuesNode, itemType)};
constexpr RPNodeRun kValuesRun{4, off(offsetof(RPExprValuesNode, count)), 8, 1, off(offsetof(RPExprValuesNode, items)),
                               false};
constexpr RPNodeField kCase[] = {
    F(4, 4, Child, RPExprCaseNode, subject),
    F(8, 4, Child, RPExprCaseNode, otherwise),
    F(14, 2, Number, RPExprCaseNode, subjectType),
};
// Two references per branch: two branches take 16 + 4 * 2 * 2 = 32 bytes. The count at 12 and
// subjectType at 14 share one 4-byte word, so byte order has to be changed field by field.
constexpr RPNodeRun kCaseRun{12, off(offsetof(RPExprCaseNode, count)), 16, 2, off(offsetof(RPExprCaseNode, branches)),
                             false};

constexpr RPNodeImage kColumnImage = IMAGE(kColumn, 10, nullptr);
constexpr RPNodeImage kNumberImage = IMAGE(kNumber, 12, nullptr);
constexpr RPNodeImage kStringImage = IMAGE(kString, 8, nullptr);
constexpr RPNodeImage kTimeImage = IMAGE(kTime, 16, nullptr);
constexpr RPNodeImage kDecimalImage = IMAGE(kDecimal, 20, nullptr);
// Written out because IMAGE would count the five entries of the table.
constexpr RPNodeImage kAggregateImage{kAggregate, 3, 16, nullptr};
constexpr RPNodeImage kRankImage = IMAGE(kAggregate, 24, nullptr);
constexpr RPNodeImage kAggRefImage = IMAGE(kAggRef, 8, nullptr);
constexpr RPNodeImage kNameImage = IMAGE(kName, 12, nullptr);
constexpr RPNodeImage kArgRefImage = IMAGE(kArgRef, 6, nullptr);
constexpr RPNodeImage kGetRowImage = IMAGE(kGetRow, 6, nullptr);
constexpr RPNodeImage kXtab1Image = IMAGE(kXtab1, 8, nullptr);
constexpr RPNodeImage kXtab3Image = IMAGE(kXtab3, 16, nullptr);
constexpr RPNodeImage kCallImage = IMAGE(kCall, 12, &kCallRun);
constexpr RPNodeImage kValuesImage = IMAGE(kValues, 8, &kValuesRun);
constexpr RPNodeImage kCaseImage = IMAGE(kCase, 16, &kCaseRun);

// ---------------------------------------------------------------- attribute values

#define HEAD                                  \
  F(4, 4, Text, RPAttrValue, text),           \
  F(8, 4, Child, RPAttrValue, expr)
#define EVAL F(12, 2, Number, RPAttrValue, needsEval)
// The yes/no value keeps its current value at this offset, and the number, time and decimal values
// leave the entry out, so their images do not carry `shared`.
#define SHARED F(14, 2, Number, RPAttrValue, shared)

constexpr RPNodeField kYesNo[] = {HEAD, EVAL, F(14, 2, Number, RPAttrValue, current.yesNo),
                                  F(16, 2, Number, RPAttrValue, constant.yesNo)};
// Bytes 14 to 19 are in no field; the two doubles fill 20 to 35.
constexpr RPNodeField kNumberValue[] = {HEAD, EVAL, F(20, 8, Real, RPAttrValue, current.number),
                                        F(28, 8, Real, RPAttrValue, constant.number)};
constexpr RPNodeField kInteger[] = {HEAD, EVAL, SHARED, F(16, 4, Number, RPAttrValue, current.integer),
                                    F(20, 4, Number, RPAttrValue, constant.integer),
                                    F(24, 2, Number, RPAttrValue, unitKind)};
constexpr RPNodeField kText[] = {HEAD, EVAL, SHARED, F(16, 4, Text, RPAttrValue, current.text),
                                 F(20, 4, Text, RPAttrValue, constant.text)};
constexpr RPNodeField kFormat[] = {HEAD, EVAL, SHARED, F(16, 4, Text, RPAttrValue, current.text),
                                   F(20, 4, Text, RPAttrValue, constant.text), F(24, 1, Byte, RPAttrValue, dataType)};
constexpr RPNodeField kTimeValue[] = {HEAD, EVAL, F(16, 12, Time, RPAttrValue, current.time),
                                      F(28, 12, Time, RPAttrValue, constant.time)};
// There is no needsEval here: the current text takes offset 12, where the tables with EVAL hold
// that flag.
constexpr RPNodeField kBitmap[] = {HEAD, F(12, 4, Text, RPAttrValue, current.text)};
// The cursor keeps its 4 bytes so that the image stays 28 long, though its value is not carried.
constexpr RPNodeField kPointer[] = {HEAD, EVAL, SHARED, F(16, 4, Text, RPAttrValue, current.text),
                                    F(20, 4, Text, RPAttrValue, constant.text), F(24, 4, Cleared, RPAttrValue, cursor)};
constexpr RPNodeField kDecimalValue[] = {HEAD, EVAL, F(20, 16, Decimal, RPAttrValue, current.decimal),
                                         F(36, 16, Decimal, RPAttrValue, constant.decimal)};
// Carries the text alone; `expr` has no entry, and bytes 8 to 15 belong to no field.
constexpr RPNodeField kAny[] = {F(4, 4, Text, RPAttrValue, text)};
constexpr RPNodeField kList[] = {F(4, 4, Text, RPExprListValue, text)};
// With itemBlock true, itemsMember is the offset of a pointer, not of the first item. The image
// still lists the references from offset 12, so five items make 12 + 4 * 5 = 32 bytes.
constexpr RPNodeRun kListRun{8, off(offsetof(RPExprListValue, count)), 12, 1, off(offsetof(RPExprListValue, items)),
                             true};

constexpr RPNodeImage kYesNoImage = IMAGE(kYesNo, 20, nullptr);
constexpr RPNodeImage kNumberValueImage = IMAGE(kNumberValue, 36, nullptr);
constexpr RPNodeImage kIntegerImage = IMAGE(kInteger, 28, nullptr);
constexpr RPNodeImage kTextImage = IMAGE(kText, 24, nullptr);
constexpr RPNodeImage kFormatImage = IMAGE(kFormat, 28, nullptr);
constexpr RPNodeImage kTimeValueImage = IMAGE(kTimeValue, 40, nullptr);
constexpr RPNodeImage kBitmapImage = IMAGE(kBitmap, 16, nullptr);
constexpr RPNodeImage kPointerImage = IMAGE(kPointer, 28, nullptr);
constexpr RPNodeImage kDecimalValueImage = IMAGE(kDecimalValue, 52, nullptr);
constexpr RPNodeImage kAnyImage = IMAGE(kAny, 16, nullptr);
constexpr RPNodeImage kListImage = IMAGE(kList, 12, &kListRun);

#undef HEAD
#undef EVAL
#undef SHARED
#undef IMAGE
#undef OPERAND
#undef F

// Called for the Attribute family alone, so a kind without a case of its own gets the text-only
// image and not null.
const RPNodeImage* attribute_image(std::int16_t kind) {
  switch (kind) {
    case 34: return &kYesNoImage;
    case 35: return &kNumberValueImage;
    case 36: return &kIntegerImage;
    case 37: return &kTextImage;
    case 38: return &kFormatImage;
    case 39: case 40: case 41: return &kTimeValueImage;
    case 42: return &kBitmapImage;
    case 43: return &kPointerImage;
    case 299: return &kDecimalValueImage;
    default: return &kAnyImage;  // 247
  }
}

}  // namespace

const RPNodeImage* rpNodeImage(std::int16_t kind) {
  using Fm = RPNodeFamily;
  // Constants are chosen by kind first, because the family switch below gives null for
  // Fm::Constant.
  switch (kind) {
    case RP_NODE_NUMBER: return &kNumberImage;
    case RP_NODE_STRING: return &kStringImage;
    case RP_NODE_DATE: case RP_NODE_TIME: case RP_NODE_DATETIME: return &kTimeImage;
    case RP_NODE_DECIMAL: return &kDecimalImage;
    default: break;
  }
  switch (rpExprKindInfo(kind).family) {
    case Fm::Leaf: return &kLeaf;
    case Fm::One: return &kOne;
    case Fm::Two: return &kTwo;
    case Fm::Three: return &kThree;
    case Fm::Four: return &kFour;
    case Fm::Column: return &kColumnImage;
    case Fm::Aggregate: return &kAggregateImage;
    case Fm::Rank: return &kRankImage;
    case Fm::AggRef: return &kAggRefImage;
    case Fm::Name: return &kNameImage;
    case Fm::ArgRef: return &kArgRefImage;
    case Fm::GetRow: return &kGetRowImage;
    case Fm::Xtab1: return &kXtab1Image;
    case Fm::Xtab3: return &kXtab3Image;
    case Fm::Call: return &kCallImage;
    case Fm::Values: return &kValuesImage;
    case Fm::Case: return &kCaseImage;
    case Fm::Attribute: return attribute_image(kind);
    case Fm::List: return &kListImage;
    case Fm::Constant:
    case Fm::Invalid: break;
  }
  // Callers have to test for this null before they use the layout.
  return nullptr;
}

// `items` counts for calls, value lists and CASE alone. The answer is not 0 for a kind without an
// image but sizeof(RPExprNode), so an unknown kind shows in rpNodeImage and not here.
std::uint32_t rpNodeMemorySize(std::int16_t kind, std::uint32_t items) {
  using Fm = RPNodeFamily;
  switch (kind) {
    case RP_NODE_NUMBER: return sizeof(RPExprNumberNode);
    case RP_NODE_STRING: return sizeof(RPExprStringNode);
    case RP_NODE_DATE: case RP_NODE_TIME: case RP_NODE_DATETIME: return sizeof(RPExprTimeNode);
    case RP_NODE_DECIMAL: return sizeof(RPExprDecimalNode);
    default: break;
  }
  switch (rpExprKindInfo(kind).family) {
    case Fm::One: return rpOperandsSize(1);
    case Fm::Two: return rpOperandsSize(2);
    case Fm::Three: return rpOperandsSize(3);
    case Fm::Four: return rpOperandsSize(4);
    case Fm::Column: return sizeof(RPExprColumnNode);
    case Fm::Aggregate:
    // One record serves both, though their images take 16 and 24 bytes: the image of a plain
    // aggregate gives no value for `ranking` and `count`.
    case Fm::Rank: return sizeof(RPExprAggregateNode);
    case Fm::AggRef: return sizeof(RPExprAggRefNode);
    case Fm::Name: return sizeof(RPExprNameNode);
    case Fm::ArgRef: return sizeof(RPExprArgRefNode);
    case Fm::GetRow: return sizeof(RPExprGetRowNode);
    case Fm::Xtab1: return sizeof(RPExprXtab1Node);
    case Fm::Xtab3: return sizeof(RPExprXtab3Node);
    case Fm::Call: return rpCallSize(items);
    case Fm::Values: return rpValuesSize(items);
    case Fm::Case: return rpCaseSize(items);
    case Fm::Attribute:
    // The length of a list does not matter here, since its items are in a block of their own.
    case Fm::List: return sizeof(RPExprListValue);
    default: return sizeof(RPExprNode);
  }
}
