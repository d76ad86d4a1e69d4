#pragma once
// Internals shared by the compiler's sources: node allocation in the
// context's pool and the parse state.
#include <cstdint>
#include <vector>

#include "base/token/shtoken.h"
#include "engine/expr/rpexpr.h"

namespace rpexpr {

// A zeroed block of the context's pool; none when the pool refuses.
void* alloc(RPExprCompileContext* env, std::uint32_t size);
char16_t* dup(RPExprCompileContext* env, const char16_t* text);
char16_t* dup_range(RPExprCompileContext* env, const char16_t* text, std::uint32_t length);
// A new attribute value of the kind, large enough for any attribute kind.
RPAttrValue* new_attr(RPExprCompileContext* env, std::int16_t kind);
// The null decimal (overflow flag set) and a zero with two fraction digits.
SHDEC null_decimal();
SHDEC zero_decimal();

// Group levels of the report: those of the instance when the context has
// one (groups may be defined after the context was made).
std::int32_t group_count(const RPExprCompileContext* env);

// Result type code of a node reduced to the data type code of the context.
std::uint8_t data_type_of(std::int16_t resultType);

// Messages the compiler records.
enum : std::int32_t {
  MSG_GROUP_LEVEL = 3,
  MSG_INVALID = 8,
  MSG_LPAREN = 11,
  MSG_IF_TYPES = 12,
  MSG_RPAREN_FUNCTION = 13,
  MSG_ARGUMENT = 14,
  MSG_STACK = 15,
  MSG_OPERAND_MISSING = 17,
  MSG_PAREN = 18,
  MSG_OPERAND_UNDERFLOW = 19,
  MSG_OPERATOR_UNDERFLOW = 20,
  MSG_PRECEDENCE = 21,
  MSG_COMMA = 22,
  MSG_BOOLEAN = 23,
  MSG_DATETIME = 24,
  MSG_NUMBER = 25,
  MSG_STRING = 26,
  MSG_TIME = 27,
  MSG_BITMAP = 29,
  MSG_COLUMN = 31,
  MSG_NESTED = 35,
  MSG_CROSSTAB_PERCENT = 36,
  MSG_TYPES = 109,
  MSG_USER_FUNCTION = 144,
};

// Lists of a node (IN and WHEN items, CASE branches, call arguments,
// DISTINCT expressions, list and sort items) count their entries in 16 bits.
inline constexpr std::size_t kMostEntries = 65535;

class Parser {
 public:
  Parser(RPExprCompileContext* env, const char16_t* text);
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  bool ok() const { return tokenizer_ != nullptr; }
  // One whole expression; operators of lower precedence than minimum end it.
  RPExprNode* Expression(int minimum = 0);
  bool AtEnd();
  void Fail(std::int32_t id) {
    if (!error_) error_ = id;
  }
  std::int32_t error() const { return error_; }
  // Where the next unread character stands in the text.
  std::uint32_t Position() const;
  // Where the text that the parse has used ends: Position, less the tokens
  // that were read ahead and wait to be taken (blanks before them included).
  std::uint32_t Consumed() const;
  // The next token: kind, and its text (empty at the end).
  std::int16_t PeekKind();
  const char16_t* PeekText();
  bool PeekWord(const char16_t* word);       // an identifier, any case
  bool PeekOperator(const char16_t* text);   // an operator run exactly
  void Drop();

 private:
  struct Op {
    RPExprOperands* node;
    int precedence;
  };

  RPExprNode* Operand();
  RPExprNode* Primary();
  RPExprNode* ColumnRef(bool required);
  RPExprNode* Word();
  RPExprNode* Builtin(std::int16_t kind, const char16_t* name);
  RPExprNode* BuiltinArguments(std::int16_t kind);
  RPExprNode* Aggregate(std::int16_t kind);
  RPExprNode* Case();
  RPExprNode* WhenList();
  RPExprNode* Crosstab(std::int16_t kind);
  RPExprNode* UserFunction(const char16_t* name);
  bool Range(std::int16_t* range, bool* crosstab);
  bool Distinct(RPExprDistinct** distinct);
  RPExprNode* Typed(std::int16_t type);
  RPExprNode* Numeric();
  bool Comma();

  // The operand stack of an expression, with the depth of each tree on it.
  struct Operands {
    std::vector<RPExprNode*> nodes;
    std::vector<int> depths;
    void Push(RPExprNode* node, int depth) {
      nodes.push_back(node);
      depths.push_back(depth);
    }
  };
  RPExprNode* Chain(int minimum, int* depth);
  // The depth of the operand just parsed: that of the deepest expression
  // inside it, and the few nodes it may add above one.
  int OperandDepth(const RPExprNode* operand) const;
  bool PushOperator(std::vector<Op>& ops, Operands& operands, RPExprOperands* node);
  bool Reduce(std::vector<Op>& ops, Operands& operands);
  bool Retype(RPExprOperands* node);

  // Where each recently scanned token stood in the text: from the end of
  // the text read before it to its own end. The push-back stack holds at
  // most five tokens, all of them among the last ones scanned.
  struct Scanned {
    const sh_token* token;
    std::uint32_t start;
    std::uint32_t end;
  };
  static constexpr int kScannedKept = 8;
  void Fill();
  void Note(const sh_token* token, std::uint32_t start, std::uint32_t end);
  const Scanned* Find(const sh_token* token) const;

  RPExprOperands* NewOperands(std::int16_t kind, int count);
  RPExprNode* NewLeaf(std::int16_t kind, std::uint32_t size);
  sh_token* Take();
  void Release(sh_token* token);
  void PutBack(sh_token* token, std::int16_t kind);

  RPExprCompileContext* env_;
  const char16_t* text_;
  std::uint32_t length_;
  sh_tokenizer* tokenizer_;
  std::int32_t error_ = 0;
  // Expressions being parsed, one inside the other.
  int nesting_ = 0;
  // The deepest tree that an expression ended since the mark was cleared,
  // and the last tree an expression gave.
  int ended_ = 0;
  const RPExprNode* lastTree_ = nullptr;
  Scanned scanned_[kScannedKept] = {};
  int scannedNext_ = 0;
};

}  // namespace rpexpr
