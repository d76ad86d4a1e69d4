// The operator-precedence parser of expressions and the built-in calls.
#include "engine/expr/rpexprparse.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/picture/picture_parse.h"
#include "base/strings/kvstgstr.h"

namespace rpexpr {

namespace {

constexpr std::int16_t kNoKind = -2;  // a token kind that never matches: peeks

struct Name {
  const char16_t* name;
  std::int16_t kind;
};

// The built-in functions, sorted by name.
constexpr Name kFunctions[] = {
    {u"ABS", 138}, {u"ACOS", 275}, {u"ASC", 92}, {u"ASCA", 298}, {u"ASIN", 274}, {u"ATAN", 273}, {u"AVG", 54},
    {u"BITMAP", 166}, {u"CASE", 258}, {u"CEILING", 108}, {u"CHAR", 93}, {u"CHARA", 297}, {u"COS", 109},
    {u"COUNT", 55}, {u"CROSSTABAVG", 192}, {u"CROSSTABAVGDEC", 314}, {u"CROSSTABCOUNT", 193},
    {u"CROSSTABMAX", 198}, {u"CROSSTABMAXDEC", 311}, {u"CROSSTABMIN", 194}, {u"CROSSTABMINDEC", 312},
    {u"CROSSTABSUM", 191}, {u"CROSSTABSUMDEC", 313}, {u"CUMAVG", 61}, {u"CUMCOUNT", 60}, {u"CUMMAX", 63},
    {u"CUMMIN", 67}, {u"CUMPCT", 62}, {u"CUMSUM", 59}, {u"CUMULATIVEAVG", 61}, {u"CUMULATIVECOUNT", 60},
    {u"CUMULATIVEMAX", 63}, {u"CUMULATIVEMIN", 67}, {u"CUMULATIVEPERCENT", 62}, {u"CUMULATIVESUM", 59},
    {u"CURRENTROW", 270}, {u"DATE", 160}, {u"DATETIME", 161}, {u"DAY", 124}, {u"DAYNAME", 127},
    {u"DAYNUMBER", 125}, {u"DAYSAFTER", 126}, {u"DEC", 284}, {u"DESCRIBE", 181}, {u"EXP", 110}, {u"FACT", 111},
    {u"FILL", 95}, {u"FILLA", 278}, {u"FIRST", 71}, {u"FONTHEIGHT", 347}, {u"GETROW", 148}, {u"GETTEXT", 147},
    {u"HOUR", 132}, {u"IF", 143}, {u"INT", 112}, {u"INTEGER", 165}, {u"ISDATE", 154}, {u"ISEXPANDED", 338},
    {u"ISNULL", 151}, {u"ISNUMBER", 149}, {u"ISROWMODIFIED", 245}, {u"ISROWNEW", 246}, {u"ISSELECTED", 156},
    {u"ISTIME", 150}, {u"LARGE", 209}, {u"LAST", 75}, {u"LASTPOS", 272}, {u"LEFT", 96}, {u"LEFTA", 279},
    {u"LEFTTRIM", 99}, {u"LEN", 97}, {u"LENA", 277}, {u"LOG", 113}, {u"LOGTEN", 114}, {u"LONG", 163},
    {u"LOOKUPDISPLAY", 189}, {u"LOWER", 98}, {u"MATCH", 146}, {u"MAX", 83}, {u"MEDIAN", 217}, {u"MID", 100},
    {u"MIDA", 281}, {u"MIN", 87}, {u"MINUTE", 133}, {u"MOD", 115}, {u"MODE", 218}, {u"MONTH", 128},
    {u"NOW", 134}, {u"NUMBER", 142}, {u"PAGE", 168}, {u"PAGEABS", 276}, {u"PAGEACROSS", 243},
    {u"PAGECOUNT", 169}, {u"PAGECOUNTACROSS", 244}, {u"PERCENT", 52}, {u"PI", 116}, {u"POS", 101},
    {u"POSA", 282}, {u"PREVIOUS", 79}, {u"PROFILEINT", 158}, {u"PROFILESTRING", 157}, {u"RAND", 117},
    {u"REAL", 164}, {u"RELATIVEDATE", 129}, {u"RELATIVETIME", 135}, {u"REPLACE", 102}, {u"REPLACEA", 283},
    {u"RGB", 269}, {u"RIGHT", 103}, {u"RIGHTA", 280}, {u"RIGHTTRIM", 104}, {u"ROUND", 118}, {u"ROWCOUNT", 190},
    {u"ROWHEIGHT", 208}, {u"SECOND", 136}, {u"SECONDSAFTER", 137}, {u"SIGN", 119}, {u"SIN", 120},
    {u"SMALL", 213}, {u"SPACE", 105}, {u"SQRT", 121}, {u"STDEV", 171}, {u"STDEVP", 172}, {u"STRING", 139},
    {u"STRIPRTF", 339}, {u"SUM", 53}, {u"TAN", 122}, {u"TIME", 162}, {u"TODAY", 130}, {u"TRIM", 106},
    {u"TRUNCATE", 123}, {u"UPPER", 107}, {u"V3DCURRENTPAGE", 341}, {u"V3DGETPAGE", 340},
    {u"V3DGETPAGEHEIGHT", 346}, {u"V3DGETPAGEWIDTH", 345}, {u"V3DGETVIEWPORTHEIGHT", 344},
    {u"V3DGETVIEWPORTWIDTH", 343}, {u"V3DPAGEATPOINTER", 342}, {u"VAR", 173}, {u"VARP", 174},
    {u"WORDCAP", 188}, {u"YEAR", 131},
};
static_assert(sizeof kFunctions / sizeof kFunctions[0] == 143);

constexpr Name kOperators[] = {
    {u"*", 48}, {u"+", 49}, {u"-", 50}, {u"/", 51}, {u"<", 0}, {u"<=", 1}, {u"<>", 2}, {u"=", 3}, {u">", 4},
    {u">=", 5}, {u"AND", 44}, {u"BETWEEN", 254}, {u"IN", 249}, {u"LIKE", 248}, {u"NOT", 46}, {u"OR", 45},
    {u"^", 159},
};
static_assert(sizeof kOperators / sizeof kOperators[0] == 17);

// Case-insensitive comparison of ASCII letters (the tables' names are ASCII).
int compare_nocase(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    const char16_t x = static_cast<char16_t>(u_toupper(*a));
    const char16_t y = static_cast<char16_t>(u_toupper(*b));
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

bool equal_nocase(const char16_t* a, const char16_t* b) { return compare_nocase(a, b) == 0; }

std::int16_t function_kind(const char16_t* word) {
  const Name* begin = kFunctions;
  const Name* end = kFunctions + sizeof kFunctions / sizeof kFunctions[0];
  const Name* it =
      std::lower_bound(begin, end, word, [](const Name& n, const char16_t* w) { return compare_nocase(n.name, w) < 0; });
  return it != end && compare_nocase(it->name, word) == 0 ? it->kind : -1;
}

std::int16_t operator_kind(const char16_t* text) {
  for (const Name& n : kOperators) {
    if (equal_nocase(n.name, text)) return n.kind;
  }
  return -1;
}

bool is_comparison(std::int16_t kind) { return kind >= 0 && kind <= 5; }

int precedence(std::int16_t kind) {
  switch (kind) {
    case 159: return 7;
    case 48: case 51: return 6;
    case 49: case 50: return 5;
    case 248: case 249: case 251: case 252: case 253: case 333:
    case 254: case 255: case 256: case 257: case 334: return 4;
    case 46: return 3;
    case 0: case 1: case 2: case 3: case 4: case 5: return 2;
    case 44: case 45: return 1;
    default: return -1;
  }
}

bool numeric(std::int16_t type) { return type == RP_RESULT_NUMBER || type == RP_RESULT_DECIMAL; }

std::int32_t type_message(std::int16_t type) {
  switch (type) {
    case RP_RESULT_STRING: return MSG_STRING;
    case RP_RESULT_BOOLEAN: return MSG_BOOLEAN;
    case RP_RESULT_TIME: return MSG_TIME;
    case RP_RESULT_DATE: return MSG_DATETIME;
    default: return MSG_NUMBER;
  }
}

std::int16_t type_of(const RPExprNode* node) { return rpExprResultType(node); }

}  // namespace

// ---------------------------------------------------------------- shared helpers

void* alloc(RPExprCompileContext* env, std::uint32_t size) {
  void* block = kvstg_alc(env->storage, size, env->pool);
  if (block) std::memset(block, 0, size);
  return block;
}

char16_t* dup(RPExprCompileContext* env, const char16_t* text) {
  return text ? kvstg_strdup(env->storage, text, env->pool) : nullptr;
}

char16_t* dup_range(RPExprCompileContext* env, const char16_t* text, std::uint32_t length) {
  auto* copy = static_cast<char16_t*>(alloc(env, (length + 1) * sizeof(char16_t)));
  if (copy && length) std::memcpy(copy, text, length * sizeof(char16_t));
  return copy;
}

RPAttrValue* new_attr(RPExprCompileContext* env, std::int16_t kind) {
  auto* v = static_cast<RPAttrValue*>(alloc(env, sizeof(RPExprListValue)));
  if (v) v->kind = kind;
  return v;
}

SHDEC null_decimal() {
  SHDEC d{};
  d.flags = SHDEC_OVERFLOW;
  return d;
}

SHDEC zero_decimal() {
  SHDEC d{};
  d.scale = 2;
  return d;
}

std::uint8_t data_type_of(std::int16_t resultType) {
  switch (resultType) {
    case RP_RESULT_NUMBER: return RP_TYPE_NUMBER;
    case RP_RESULT_TIME: return RP_TYPE_TIME;
    case RP_RESULT_DATE: return RP_TYPE_DATETIME;
    case RP_RESULT_DECIMAL: return RP_TYPE_DECIMAL;
    default: return RP_TYPE_CHAR;
  }
}

// ---------------------------------------------------------------- tokens

Parser::Parser(RPExprCompileContext* env, const char16_t* text)
    : env_(env),
      text_(text),
      length_(text ? static_cast<std::uint32_t>(std::char_traits<char16_t>::length(text)) : 0),
      tokenizer_(shtokenInit(env->storage, env->pool, text)) {}

Parser::~Parser() {
  if (tokenizer_) shtokenEnd(tokenizer_);
}

void Parser::Fill() {
  if (tokenizer_->top >= 0) return;
  const std::uint32_t before = Position();
  shtokenCheck(tokenizer_, kNoKind);
  if (tokenizer_->top >= 0) Note(tokenizer_->stack[tokenizer_->top].token, before, Position());
}

void Parser::Note(const sh_token* token, std::uint32_t start, std::uint32_t end) {
  scanned_[scannedNext_] = Scanned{token, start, end};
  scannedNext_ = (scannedNext_ + 1) % kScannedKept;
}

const Parser::Scanned* Parser::Find(const sh_token* token) const {
  for (int i = 1; i <= kScannedKept; ++i) {
    const Scanned& s = scanned_[(scannedNext_ + kScannedKept - i) % kScannedKept];
    if (s.token == token) return &s;
  }
  return nullptr;
}

std::uint32_t Parser::Consumed() const {
  if (tokenizer_->top < 0) return Position();
  const Scanned* s = Find(tokenizer_->stack[tokenizer_->top].token);
  return s ? s->start : Position();
}

std::int16_t Parser::PeekKind() {
  Fill();
  return tokenizer_->top >= 0 ? tokenizer_->stack[tokenizer_->top].kind : static_cast<std::int16_t>(SHTOKEN_END);
}

const char16_t* Parser::PeekText() {
  Fill();
  return tokenizer_->top >= 0 ? tokenizer_->stack[tokenizer_->top].token->text : u"";
}

bool Parser::PeekWord(const char16_t* word) {
  return PeekKind() == SHTOKEN_IDENTIFIER && equal_nocase(PeekText(), word);
}

bool Parser::PeekOperator(const char16_t* text) {
  if (PeekKind() != SHTOKEN_OPERATOR) return false;
  const char16_t* t = PeekText();
  return std::u16string_view(t) == text;
}

void Parser::Drop() {
  Fill();
  shtokenCheck(tokenizer_, SHTOKEN_ANY);
}

sh_token* Parser::Take() { return shtoken(tokenizer_, PeekKind()); }

void Parser::Release(sh_token* token) {
  if (token && --token->refs == 0) kvstg_fee(tokenizer_->context, token);
}

void Parser::PutBack(sh_token* token, std::int16_t kind) { shtokenReject(tokenizer_, token, kind); }

bool Parser::AtEnd() { return PeekKind() == SHTOKEN_END; }

std::uint32_t Parser::Position() const {
  const sh_token_level& level = tokenizer_->levels[0];
  const char16_t* at = tokenizer_->current ? level.read - 1 : level.read;
  if (!text_) return 0;
  const auto pos = static_cast<std::uint32_t>(at - text_);
  return pos > length_ ? length_ : pos;
}

RPExprOperands* Parser::NewOperands(std::int16_t kind, int count) {
  auto* node = static_cast<RPExprOperands*>(alloc(env_, rpOperandsSize(static_cast<std::size_t>(count))));
  if (node) node->kind = kind;
  return node;
}

RPExprNode* Parser::NewLeaf(std::int16_t kind, std::uint32_t size) {
  auto* node = static_cast<RPExprNode*>(alloc(env_, size));
  if (node) node->kind = kind;
  return node;
}

// ---------------------------------------------------------------- expressions

// Trees deeper than this are refused: every walk of a tree, evaluation
// included, descends it one call per level.
constexpr int kDeepestTree = RP_EXPR_DEEPEST_TREE;
// Nodes that a function call, CASE, a percentage or a negation may put
// between an operand and the expressions inside it.
constexpr int kOperandNodes = 3;

RPExprNode* Parser::Expression(int minimum) {
  if (error_ || !tokenizer_) return nullptr;
  if (nesting_ >= kDeepestTree) return Fail(MSG_INVALID), nullptr;
  ++nesting_;
  const int outer = ended_;
  int depth = 0;
  RPExprNode* tree = Chain(minimum, &depth);
  --nesting_;
  if (tree && depth > kDeepestTree) {
    Fail(MSG_INVALID);
    tree = nullptr;
  }
  ended_ = outer > depth ? outer : depth;
  lastTree_ = tree;
  return tree;
}

int Parser::OperandDepth(const RPExprNode* operand) const {
  // A parenthesised expression is the tree of the expression itself.
  if (operand == lastTree_) return ended_;
  return ended_ + kOperandNodes;
}

RPExprNode* Parser::Chain(int minimum, int* depth) {
  Operands operands;
  std::vector<Op> ops;
  ended_ = 0;
  RPExprNode* first = Operand();
  if (!first) return nullptr;
  operands.Push(first, OperandDepth(first));
  for (;;) {
    if (error_) return nullptr;
    const std::int16_t tk = PeekKind();
    std::int16_t kind = -1;
    if (tk == SHTOKEN_OPERATOR || tk == SHTOKEN_IDENTIFIER) kind = operator_kind(PeekText());
    if (kind < 0) break;
    const int p = kind == 46 ? 3 : precedence(kind);
    if (p < minimum) break;
    Drop();
    if (kind == 46) {
      // NOT after an operand: a complementary comparison, or a negated
      // LIKE, IN or BETWEEN.
      std::int16_t next = -1;
      const std::int16_t nk = PeekKind();
      if (nk == SHTOKEN_OPERATOR || nk == SHTOKEN_IDENTIFIER) next = operator_kind(PeekText());
      if (is_comparison(next)) {
        static constexpr std::int16_t kComplement[] = {5, 4, 3, 2, 1, 0};
        Drop();
        kind = kComplement[next];
      } else if (next == 248 || next == 249 || next == 254) {
        Drop();
        RPExprOperands* negate = NewOperands(46, 1);
        if (!negate) return Fail(MSG_INVALID), nullptr;
        if (!PushOperator(ops, operands, negate)) return nullptr;
        kind = next;
      } else {
        Fail(MSG_INVALID);
        return nullptr;
      }
    }
    if (kind == 248) {
      RPExprOperands* like = NewOperands(248, 3);
      if (!like || !PushOperator(ops, operands, like)) return Fail(MSG_INVALID), nullptr;
      ended_ = 0;
      RPExprNode* pattern = Expression();
      if (!pattern) return Fail(MSG_INVALID), nullptr;
      if (PeekWord(u"escape")) {
        Drop();
        RPExprNode* escape = Expression();
        if (!escape) return Fail(MSG_INVALID), nullptr;
        like->operand[2] = escape;
      }
      // The escape hangs below the node as the pattern does.
      operands.Push(pattern, ended_);
      continue;
    }
    if (kind == 249) {
      if (PeekKind() != SHTOKEN_LPAREN) return Fail(MSG_INVALID), nullptr;
      Drop();
      RPExprOperands* in = NewOperands(249, 2);
      if (!in || !PushOperator(ops, operands, in)) return Fail(MSG_INVALID), nullptr;
      std::vector<RPExprNode*> items;
      ended_ = 0;
      for (;;) {
        RPExprNode* item = Expression();
        if (!item) return Fail(MSG_INVALID), nullptr;
        items.push_back(item);
        if (!PeekOperator(u",")) break;
        Drop();
      }
      if (PeekKind() != SHTOKEN_RPAREN || items.size() > kMostEntries) return Fail(MSG_INVALID), nullptr;
      Drop();
      const std::int16_t itemType = type_of(items[0]);
      for (RPExprNode* item : items) {
        const std::int16_t t = type_of(item);
        if (t != itemType && !(numeric(t) && numeric(itemType))) return Fail(MSG_INVALID), nullptr;
      }
      switch (itemType) {
        case RP_RESULT_NUMBER: in->kind = 249; break;
        case RP_RESULT_STRING: in->kind = 251; break;
        case RP_RESULT_DATE: in->kind = 252; break;
        case RP_RESULT_TIME: in->kind = 253; break;
        case RP_RESULT_DECIMAL: in->kind = 333; break;
        default: return Fail(MSG_INVALID), nullptr;
      }
      auto* values = static_cast<RPExprValuesNode*>(NewLeaf(RP_NODE_VALUES, rpValuesSize(items.size())));
      if (!values) return Fail(MSG_INVALID), nullptr;
      values->count = static_cast<std::uint16_t>(items.size());
      values->itemType = itemType;
      std::copy(items.begin(), items.end(), values->items);
      operands.Push(values, ended_ + 1);
      continue;
    }
    if (kind == 254) {
      RPExprOperands* between = NewOperands(254, 3);
      if (!between || !PushOperator(ops, operands, between)) return Fail(MSG_INVALID), nullptr;
      ended_ = 0;
      RPExprNode* low = Operand();
      if (!low) return Fail(MSG_INVALID), nullptr;
      const int lowDepth = OperandDepth(low);
      if (!PeekWord(u"and")) return Fail(MSG_INVALID), nullptr;
      Drop();
      // Arithmetic after the high bound belongs to the high bound.
      ended_ = 0;
      RPExprNode* high = Expression(5);
      if (!high) return Fail(MSG_INVALID), nullptr;
      between->operand[2] = high;
      // The high bound hangs below the node as the low one does.
      operands.Push(low, lowDepth > ended_ ? lowDepth : ended_);
      switch (type_of(low)) {
        case RP_RESULT_NUMBER: between->kind = 254; break;
        case RP_RESULT_STRING: between->kind = 255; break;
        case RP_RESULT_DATE: between->kind = 256; break;
        case RP_RESULT_TIME: between->kind = 257; break;
        case RP_RESULT_DECIMAL: between->kind = 334; break;
        default: return Fail(MSG_INVALID), nullptr;
      }
      continue;
    }
    RPExprOperands* op = NewOperands(kind, 2);
    if (!op || !PushOperator(ops, operands, op)) return Fail(MSG_INVALID), nullptr;
    ended_ = 0;
    RPExprNode* next = Operand();
    if (!next) return Fail(MSG_OPERAND_MISSING), nullptr;
    operands.Push(next, OperandDepth(next));
  }
  while (!ops.empty()) {
    if (!Reduce(ops, operands)) return nullptr;
  }
  if (operands.nodes.size() != 1) return Fail(MSG_STACK), nullptr;
  *depth = operands.depths[0];
  return operands.nodes[0];
}

bool Parser::PushOperator(std::vector<Op>& ops, Operands& operands, RPExprOperands* node) {
  const int p = precedence(node->kind);
  if (p < 0) return Fail(MSG_PRECEDENCE), false;
  while (!ops.empty() && ops.back().precedence >= p) {
    if (!Reduce(ops, operands)) return false;
  }
  ops.push_back(Op{node, p});
  return true;
}

bool Parser::Reduce(std::vector<Op>& ops, Operands& operands) {
  if (ops.empty()) return Fail(MSG_OPERATOR_UNDERFLOW), false;
  RPExprOperands* node = ops.back().node;
  ops.pop_back();
  std::vector<RPExprNode*>& nodes = operands.nodes;
  std::vector<int>& depths = operands.depths;
  if (node->kind == 46) {
    if (nodes.empty()) return Fail(MSG_OPERAND_UNDERFLOW), false;
    node->operand[0] = nodes.back();
    const int depth = depths.back() + 1;
    nodes.pop_back();
    depths.pop_back();
    if (type_of(node->operand[0]) != RP_RESULT_BOOLEAN) return Fail(MSG_BOOLEAN), false;
    if (depth > kDeepestTree) return Fail(MSG_INVALID), false;
    operands.Push(node, depth);
    return true;
  }
  if (nodes.size() < 2) return Fail(MSG_OPERAND_UNDERFLOW), false;
  node->operand[1] = nodes.back();
  node->operand[0] = nodes[nodes.size() - 2];
  const int right = depths.back();
  const int left = depths[depths.size() - 2];
  nodes.resize(nodes.size() - 2);
  depths.resize(depths.size() - 2);
  if (!Retype(node)) return false;
  const int depth = (left > right ? left : right) + 1;
  // A long run of operators makes a deep tree too.
  if (depth > kDeepestTree) return Fail(MSG_INVALID), false;
  operands.Push(node, depth);
  return true;
}

// Gives a reduced operator the kind that its operand types call for.
bool Parser::Retype(RPExprOperands* node) {
  const std::int16_t l = type_of(node->operand[0]);
  const std::int16_t r = type_of(node->operand[1]);
  const bool decimals = l == RP_RESULT_DECIMAL && r == RP_RESULT_DECIMAL;
  const bool numbers = numeric(l) && numeric(r);
  const std::int16_t k = node->kind;
  if (k == 159) {
    if (!numbers) return Fail(MSG_NUMBER), false;
    return true;
  }
  if (is_comparison(k)) {
    if (decimals) {
      node->kind = static_cast<std::int16_t>(286 + k);
    } else if (numbers) {
      // kinds 0 to 5 stay
    } else if (l == RP_RESULT_STRING && r == RP_RESULT_STRING) {
      node->kind = static_cast<std::int16_t>(6 + k);
      if (k == 3) {
        RPExprNode* a = node->operand[0];
        RPExprNode* b = node->operand[1];
        if (a->kind == RP_NODE_STRING && b->kind == RP_NODE_STRING_COLUMN) std::swap(a, b);
        if (a->kind == RP_NODE_STRING_COLUMN && b->kind == RP_NODE_STRING) {
          node->kind = RP_NODE_COLUMN_EQ_CONST;
          node->operand[0] = a;
          node->operand[1] = b;
        }
      }
    } else if (l == RP_RESULT_TIME && r == RP_RESULT_TIME) {
      node->kind = static_cast<std::int16_t>(12 + k);
    } else if (l == RP_RESULT_DATE && r == RP_RESULT_DATE) {
      node->kind = static_cast<std::int16_t>(18 + k);
    } else if (l == r) {
      return Fail(MSG_NUMBER), false;  // booleans, bitmaps or unknowns
    } else {
      return Fail(MSG_TYPES), false;
    }
    return true;
  }
  switch (k) {
    case 44:
    case 45:
      if (l != RP_RESULT_BOOLEAN || r != RP_RESULT_BOOLEAN) return Fail(MSG_BOOLEAN), false;
      return true;
    case 48:
    case 50:
    case 51:
      if (decimals) {
        node->kind = k == 48 ? 293 : k == 50 ? 295 : 296;
      } else if (!numbers) {
        return Fail(MSG_NUMBER), false;
      }
      return true;
    case 49:
      if (l == RP_RESULT_STRING || r == RP_RESULT_STRING) {
        node->kind = RP_NODE_CONCAT;
      } else if (decimals) {
        node->kind = 294;
      } else if (!numbers) {
        return Fail(MSG_NUMBER), false;
      }
      return true;
    case 248:
      if (l != RP_RESULT_STRING || r != RP_RESULT_STRING) return Fail(MSG_STRING), false;
      return true;
    case 249: case 251: case 252: case 253: case 333:
    case 254: case 255: case 256: case 257: case 334:
      if (l != r && !(numeric(l) && numeric(r))) return Fail(MSG_INVALID), false;
      return true;
    default:
      return Fail(MSG_PRECEDENCE), false;
  }
}

RPExprNode* Parser::Operand() {
  if (error_) return nullptr;
  if (PeekWord(u"not")) {
    Drop();
    RPExprNode* e = Expression();
    if (!e) return Fail(MSG_OPERAND_MISSING), nullptr;
    if (type_of(e) != RP_RESULT_BOOLEAN) return Fail(MSG_BOOLEAN), nullptr;
    RPExprOperands* n = NewOperands(46, 1);
    if (!n) return Fail(MSG_INVALID), nullptr;
    n->operand[0] = e;
    return n;
  }
  if (PeekOperator(u"-")) {
    Drop();
    RPExprNode* p = Primary();
    if (!p) return Fail(MSG_OPERAND_MISSING), nullptr;
    const std::int16_t t = type_of(p);
    if (!numeric(t)) return Fail(MSG_NUMBER), nullptr;
    RPExprOperands* n = NewOperands(t == RP_RESULT_DECIMAL ? 292 : 47, 1);
    if (!n) return Fail(MSG_INVALID), nullptr;
    n->operand[0] = p;
    return n;
  }
  return Primary();
}

RPExprNode* Parser::Primary() {
  if (error_) return nullptr;
  if (RPExprNode* column = ColumnRef(false)) return column;
  if (error_) return nullptr;
  switch (PeekKind()) {
    case SHTOKEN_STRING: {
      sh_token* t = Take();
      auto* n = static_cast<RPExprStringNode*>(NewLeaf(RP_NODE_STRING, sizeof(RPExprStringNode)));
      if (!n) {
        Release(t);
        return Fail(MSG_INVALID), nullptr;
      }
      n->text = reinterpret_cast<RPExprString*>(t);  // the node keeps the token's reference
      return n;
    }
    case SHTOKEN_INTEGER:
    case SHTOKEN_REAL: {
      sh_token* t = Take();
      std::u16string digits(t->text);
      Release(t);
      if (digits.size() > 511) digits.resize(511);
      auto* n = static_cast<RPExprNumberNode*>(NewLeaf(RP_NODE_NUMBER, sizeof(RPExprNumberNode)));
      if (!n) return Fail(MSG_INVALID), nullptr;
      n->value = kvstg_strtod_imp(digits.c_str(), nullptr);
      return n;
    }
    case SHTOKEN_DECIMAL: {
      sh_token* t = Take();
      std::u16string digits(t->text);
      Release(t);
      if (digits.size() > 511) digits.resize(511);
      if (!digits.empty()) digits.pop_back();
      auto* n = static_cast<RPExprDecimalNode*>(NewLeaf(RP_NODE_DECIMAL, sizeof(RPExprDecimalNode)));
      if (!n) return Fail(MSG_INVALID), nullptr;
      shAsciiToDec(&n->value, digits.c_str());
      return n;
    }
    case SHTOKEN_DATE:
    case SHTOKEN_TIME:
    case SHTOKEN_DATETIME: {
      const std::int16_t tk = PeekKind();
      sh_token* t = Take();
      const int mode = tk == SHTOKEN_DATE ? SHDT_KIND_DATE : tk == SHTOKEN_TIME ? SHDT_KIND_TIME : SHDT_KIND_DATETIME;
      const std::int16_t kind = tk == SHTOKEN_DATE ? RP_NODE_DATE : tk == SHTOKEN_TIME ? RP_NODE_TIME : RP_NODE_DATETIME;
      auto* n = static_cast<RPExprTimeNode*>(NewLeaf(kind, sizeof(RPExprTimeNode)));
      if (n && shdtParse(&n->value, t->text, mode) != SHDT_OK) shdtParseStringEx(&n->value, t->text, mode, 0);
      Release(t);
      if (!n) return Fail(MSG_INVALID), nullptr;
      return n;
    }
    case SHTOKEN_LPAREN: {
      Drop();
      RPExprNode* e = Expression();
      if (!e) return nullptr;
      if (PeekKind() != SHTOKEN_RPAREN) return Fail(MSG_PAREN), nullptr;
      Drop();
      return e;
    }
    case SHTOKEN_IDENTIFIER:
      return Word();
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------- column references

RPExprNode* Parser::ColumnRef(bool required) {
  std::int32_t number = 0;
  std::int16_t original = 0;
  const std::int16_t tk = PeekKind();
  if (tk == SHTOKEN_NUMBER_SIGN) {
    sh_token* t = Take();
    number = kvstg_atol_imp(t->text);
    Release(t);
    if (PeekKind() == SHTOKEN_DOT) {
      Drop();
      if (!PeekWord(u"original")) return Fail(MSG_COLUMN), nullptr;
      Drop();
      original = 1;
    }
  } else if (tk == SHTOKEN_IDENTIFIER && env_->columnHash) {
    std::u16string word(PeekText());
    // name, name.original, qualifier.name, qualifier.name.original
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    for (;;) {
      const std::size_t dot = word.find(u'.', start);
      parts.push_back(word.substr(start, dot == std::u16string::npos ? std::u16string::npos : dot - start));
      if (dot == std::u16string::npos) break;
      start = dot + 1;
    }
    std::u16string name;
    bool valid = true;
    if (parts.size() == 1) {
      name = parts[0];
    } else if (parts.size() == 2) {
      if (equal_nocase(parts[1].c_str(), u"original")) {
        name = parts[0];
        original = 1;
      } else {
        name = parts[1];
      }
    } else if (parts.size() == 3 && equal_nocase(parts[2].c_str(), u"original")) {
      name = parts[1];
      original = 1;
    } else {
      valid = false;
    }
    if (!valid) return required ? (Fail(MSG_ARGUMENT), nullptr) : nullptr;
    for (char16_t& c : name) c = static_cast<char16_t>(u_tolower(c));
    if (env_->columnHash) {
      if (auto* e = static_cast<RPExprColumnEntry*>(shhash_search(env_->columnHash, name.c_str()))) number = e->number;
    }
    if (!number && env_->names && env_->table) {
      auto* def = static_cast<RPObjectDef*>(shhash_search(env_->names, name.c_str()));
      if (def && def->kind == RP_GOB_COLUMN) {
        for (std::uint16_t i = 1; i < env_->table->columnCount; ++i) {
          if (env_->table->columns[i].object == def) {
            number = i;
            break;
          }
        }
      }
    }
    if (!number) return nullptr;
    sh_token* t = Take();
    if (PeekKind() == SHTOKEN_LPAREN) {
      PutBack(t, SHTOKEN_IDENTIFIER);
      return nullptr;
    }
    Release(t);
  } else {
    return nullptr;
  }
  if (number < 1 || number >= env_->columnCount || number > env_->entryCount) return Fail(MSG_COLUMN), nullptr;
  std::int32_t offset = 0;
  if (PeekOperator(u"[") || PeekOperator(u"[-")) {
    const bool negative = PeekOperator(u"[-");
    Drop();
    if (PeekKind() != SHTOKEN_INTEGER) return Fail(MSG_COLUMN), nullptr;
    sh_token* t = Take();
    // The offset is kept in 16 bits: a larger one would name another row.
    std::int64_t value = 0;
    for (const char16_t* p = t->text; *p >= u'0' && *p <= u'9' && value <= 32768; ++p) value = value * 10 + (*p - u'0');
    Release(t);
    if (negative) value = -value;
    if (value > 32767 || value < -32768) return Fail(MSG_COLUMN), nullptr;
    offset = static_cast<std::int32_t>(value);
    if (PeekKind() != SHTOKEN_OPERATOR || PeekText()[0] != u']') return Fail(MSG_COLUMN), nullptr;
    sh_token* close = Take();
    const std::u16string rest(close->text + 1);
    const Scanned* run = Find(close);
    const std::uint32_t runEnd = run ? run->end : Position();
    Release(close);
    if (!rest.empty()) {
      const auto size = static_cast<std::uint32_t>(offsetof(sh_token, text) + (rest.size() + 1) * sizeof(char16_t));
      auto* back = static_cast<sh_token*>(kvstg_alc(env_->storage, size, env_->pool));
      if (back) {
        back->refs = 1;
        std::memcpy(back->text, rest.c_str(), (rest.size() + 1) * sizeof(char16_t));
        // The rest of the operator run stands at the end of the run.
        const auto length = static_cast<std::uint32_t>(rest.size());
        Note(back, runEnd >= length ? runEnd - length : 0, runEnd);
        PutBack(back, SHTOKEN_OPERATOR);
      }
    }
  }
  RPExprColumnEntry& entry = env_->columns[number - 1];
  std::int16_t kind;
  switch (entry.type) {
    case RP_TYPE_NUMBER: case RP_TYPE_REAL: case RP_TYPE_LONG: case RP_TYPE_ULONG: kind = 24; break;
    case RP_TYPE_CHAR: kind = 25; break;
    case RP_TYPE_DATE: kind = 26; break;
    case RP_TYPE_TIME: kind = 27; break;
    case RP_TYPE_DATETIME: kind = 28; break;
    case RP_TYPE_DECIMAL: kind = 285; break;
    default: return Fail(MSG_COLUMN), nullptr;
  }
  entry.referenced = 1;
  auto* n = static_cast<RPExprColumnNode*>(NewLeaf(kind, sizeof(RPExprColumnNode)));
  if (!n) return Fail(MSG_INVALID), nullptr;
  n->column = static_cast<std::int16_t>(number);
  n->original = original;
  n->offset = static_cast<std::int16_t>(offset);
  return n;
}

// ---------------------------------------------------------------- words

RPExprNode* Parser::Word() {
  sh_token* t = Take();
  const std::u16string word(t->text);
  const bool call = PeekKind() == SHTOKEN_LPAREN;
  if (!call) {
    // A computed field by name.
    if (env_->names) {
      std::u16string name = word.substr(0, word.find(u'.'));
      for (char16_t& c : name) c = static_cast<char16_t>(u_tolower(c));
      auto* def = static_cast<RPObjectDef*>(shhash_search(env_->names, name.c_str()));
      RPAttrValue* expr = def && def->kind == RP_GOB_COMPUTE ? rpExprServices().ComputeExpression(def) : nullptr;
      if (expr && !(expr->flags & RP_ATTR_DEFAULT)) {
        std::int16_t kind;
        switch (rpExprResultType(rpAsNode(expr))) {
          case RP_RESULT_STRING: kind = 205; break;
          case RP_RESULT_TIME: kind = 207; break;
          case RP_RESULT_DATE: kind = 206; break;
          case RP_RESULT_DECIMAL: kind = 301; break;
          default: kind = 204; break;
        }
        Release(t);
        auto* n = static_cast<RPExprNameNode*>(NewLeaf(kind, sizeof(RPExprNameNode)));
        if (n) n->name = dup(env_, name.c_str());
        if (!n || !n->name) return Fail(MSG_INVALID), nullptr;
        return n;
      }
    }
    // A retrieval argument by name.
    if (env_->arguments) {
      for (std::uint16_t i = 0; i < env_->arguments->count; ++i) {
        const RPArgument& a = env_->arguments->entries[i];
        if (!a.name || !equal_nocase(a.name, word.c_str())) continue;
        std::int16_t kind;
        if (a.isList) {
          kind = 240;
        } else {
          switch (a.type) {
            case RP_ARGTYPE_STRING: kind = 240; break;
            case RP_ARGTYPE_DATETIME: case RP_ARGTYPE_DATE: kind = 241; break;
            case RP_ARGTYPE_TIME: kind = 242; break;
            case RP_ARGTYPE_DECIMAL: kind = 331; break;
            default: kind = 239; break;
          }
        }
        Release(t);
        auto* n = static_cast<RPExprArgRefNode*>(NewLeaf(kind, sizeof(RPExprArgRefNode)));
        if (!n) return Fail(MSG_INVALID), nullptr;
        n->index = static_cast<std::int16_t>(i);
        return n;
      }
    }
  }
  const std::int16_t builtin = function_kind(word.c_str());
  if (builtin >= 0) {
    Release(t);
    if (!call) return Fail(MSG_LPAREN), nullptr;
    Drop();
    return Builtin(builtin, word.c_str());
  }
  if (call && env_->session) {
    Release(t);
    Drop();
    return UserFunction(word.c_str());
  }
  PutBack(t, SHTOKEN_IDENTIFIER);
  return nullptr;
}

RPExprNode* Parser::UserFunction(const char16_t* word) {
  std::u16string name(word);
  if (name.size() > 150) name.resize(150);
  for (char16_t& c : name) c = static_cast<char16_t>(u_tolower(c));
  std::vector<RPExprNode*> arguments;
  if (PeekKind() != SHTOKEN_RPAREN) {
    for (;;) {
      RPExprNode* a = Expression();
      if (!a) return Fail(MSG_RPAREN_FUNCTION), nullptr;
      arguments.push_back(a);
      if (!PeekOperator(u",")) break;
      Drop();
    }
  }
  if (PeekKind() != SHTOKEN_RPAREN) return Fail(MSG_RPAREN_FUNCTION), nullptr;
  Drop();
  std::vector<std::int16_t> types;
  for (RPExprNode* a : arguments) {
    switch (type_of(a)) {
      case RP_RESULT_NUMBER: types.push_back(4); break;
      case RP_RESULT_BOOLEAN: types.push_back(7); break;
      case RP_RESULT_TIME: types.push_back(13); break;
      case RP_RESULT_DATE: types.push_back(a->kind == RP_NODE_DATE_COLUMN ? 12 : 14); break;
      case RP_RESULT_DECIMAL: types.push_back(5); break;
      default: types.push_back(6); break;
    }
  }
  std::int16_t returns = 0;
  const std::int32_t status = rpExprServices().FindFunction(env_->session, name.c_str(), types.data(),
                                                            static_cast<std::int32_t>(types.size()), &returns);
  if (status == 1) return Fail(MSG_USER_FUNCTION), nullptr;
  if (status != 0) return Fail(MSG_ARGUMENT), nullptr;
  std::int16_t kind;
  switch (returns) {
    case 1: case 2: case 3: case 4: case 9: case 10: case 21: kind = 185; break;
    case 5: kind = 337; break;
    case 6: case 18: kind = 183; break;
    case 7: kind = 186; break;
    case 12: case 14: kind = 184; break;
    case 13: kind = 187; break;
    default: return Fail(MSG_ARGUMENT), nullptr;
  }
  const std::size_t n = arguments.size();
  if (n > kMostEntries) return Fail(MSG_ARGUMENT), nullptr;
  auto* node = static_cast<RPExprCallNode*>(NewLeaf(kind, rpCallSize(n)));
  if (node) node->name = dup(env_, name.c_str());
  if (!node || !node->name) return Fail(MSG_INVALID), nullptr;
  node->count = static_cast<std::uint16_t>(n);
  std::copy(arguments.begin(), arguments.end(), node->arguments);
  return node;
}

// ---------------------------------------------------------------- built-in calls

RPExprNode* Parser::Typed(std::int16_t type) {
  RPExprNode* e = Expression();
  if (!e) return nullptr;
  if (type_of(e) != type) return Fail(type_message(type)), nullptr;
  return e;
}

RPExprNode* Parser::Numeric() {
  RPExprNode* e = Expression();
  if (!e) return nullptr;
  if (!numeric(type_of(e))) return Fail(MSG_NUMBER), nullptr;
  return e;
}

bool Parser::Comma() {
  if (!PeekOperator(u",")) return Fail(MSG_COMMA), false;
  Drop();
  return true;
}

RPExprNode* Parser::Builtin(std::int16_t kind, const char16_t*) {
  RPExprNode* node = BuiltinArguments(kind);
  if (!node) {
    Fail(MSG_ARGUMENT);
    return nullptr;
  }
  if (PeekKind() != SHTOKEN_RPAREN) return Fail(MSG_RPAREN_FUNCTION), nullptr;
  Drop();
  return node;
}

RPExprNode* Parser::BuiltinArguments(std::int16_t kind) {
  const auto one = [&](RPExprNode* a, std::int16_t k) -> RPExprNode* {
    if (!a) return nullptr;
    RPExprOperands* n = NewOperands(k, 1);
    if (n) n->operand[0] = a;
    return n;
  };
  const auto make = [&](std::int16_t k, std::initializer_list<RPExprNode*> args) -> RPExprNode* {
    RPExprOperands* n = NewOperands(k, static_cast<int>(args.size()));
    if (!n) return nullptr;
    int i = 0;
    for (RPExprNode* a : args) n->operand[i++] = a;
    return n;
  };
  switch (kind) {
    // One string.
    case 92: case 298: case 166: case 181: case 154: case 149: case 150: case 165: case 97: case 277: case 99:
    case 163: case 98: case 142: case 164: case 104: case 339: case 106: case 107: case 188: case 284:
      return one(Typed(RP_RESULT_STRING), kind);
    // One numeric expression.
    case 138: case 275: case 274: case 273: case 108: case 93: case 297: case 109: case 110: case 111: case 112:
    case 113: case 114: case 116: case 117: case 119: case 120: case 105: case 121: case 122: {
      RPExprNode* a = Numeric();
      if (!a) return nullptr;
      return one(a, kind == 138 && type_of(a) == RP_RESULT_DECIMAL ? 310 : kind);
    }
    case 95: case 278: {  // FILL
      RPExprNode* s = Typed(RP_RESULT_STRING);
      if (!s || !Comma()) return nullptr;
      RPExprNode* n = Numeric();
      return n ? make(kind, {s, n}) : nullptr;
    }
    case 96: case 103: case 279: case 280: {  // LEFT, RIGHT
      RPExprNode* s = Typed(RP_RESULT_STRING);
      if (!s || !Comma()) return nullptr;
      RPExprNode* n = Typed(RP_RESULT_NUMBER);
      return n ? make(kind, {s, n}) : nullptr;
    }
    case 100: case 281: {  // MID
      RPExprNode* s = Typed(RP_RESULT_STRING);
      if (!s || !Comma()) return nullptr;
      RPExprNode* start = Typed(RP_RESULT_NUMBER);
      if (!start) return nullptr;
      RPExprNode* length = nullptr;
      if (PeekOperator(u",")) {
        Drop();
        if (!(length = Typed(RP_RESULT_NUMBER))) return nullptr;
      }
      return make(kind, {s, start, length});
    }
    case 101: case 272: case 282: {  // POS
      RPExprNode* s = Typed(RP_RESULT_STRING);
      if (!s || !Comma()) return nullptr;
      RPExprNode* t = Typed(RP_RESULT_STRING);
      if (!t) return nullptr;
      RPExprNode* start = nullptr;
      if (PeekOperator(u",")) {
        Drop();
        if (!(start = Typed(RP_RESULT_NUMBER))) return nullptr;
      }
      return make(kind, {s, t, start});
    }
    case 102: case 283: {  // REPLACE
      RPExprNode* s = Typed(RP_RESULT_STRING);
      if (!s || !Comma()) return nullptr;
      RPExprNode* start = Typed(RP_RESULT_NUMBER);
      if (!start || !Comma()) return nullptr;
      RPExprNode* length = Typed(RP_RESULT_NUMBER);
      if (!length || !Comma()) return nullptr;
      RPExprNode* with = Typed(RP_RESULT_STRING);
      return with ? make(kind, {s, start, length, with}) : nullptr;
    }
    case 146: {  // MATCH
      RPExprNode* s = Typed(RP_RESULT_STRING);
      if (!s || !Comma()) return nullptr;
      RPExprNode* p = Typed(RP_RESULT_STRING);
      return p ? make(kind, {s, p}) : nullptr;
    }
    case 115: case 118: case 123: {  // MOD, ROUND, TRUNCATE
      RPExprNode* a = Numeric();
      if (!a || !Comma()) return nullptr;
      RPExprNode* b = Numeric();
      if (!b) return nullptr;
      const bool decimals = type_of(a) == RP_RESULT_DECIMAL && type_of(b) == RP_RESULT_DECIMAL;
      return make(kind == 115 && decimals ? 324 : kind, {a, b});
    }
    case 124: case 125: case 127: case 128: case 131:
      return one(Typed(RP_RESULT_DATE), kind);
    case 126: {  // DAYSAFTER
      RPExprNode* a = Typed(RP_RESULT_DATE);
      if (!a || !Comma()) return nullptr;
      RPExprNode* b = Typed(RP_RESULT_DATE);
      return b ? make(kind, {a, b}) : nullptr;
    }
    case 129: {  // RELATIVEDATE
      RPExprNode* a = Typed(RP_RESULT_DATE);
      if (!a || !Comma()) return nullptr;
      RPExprNode* b = Numeric();
      return b ? make(kind, {a, b}) : nullptr;
    }
    case 132: case 133: case 136: {  // HOUR, MINUTE, SECOND
      RPExprNode* a = Expression();
      if (!a) return nullptr;
      if (type_of(a) != RP_RESULT_TIME && type_of(a) != RP_RESULT_DATE) return Fail(MSG_TIME), nullptr;
      return one(a, kind);
    }
    case 135: {  // RELATIVETIME
      RPExprNode* a = Typed(RP_RESULT_TIME);
      if (!a || !Comma()) return nullptr;
      RPExprNode* b = Numeric();
      return b ? make(kind, {a, b}) : nullptr;
    }
    case 137: {  // SECONDSAFTER
      RPExprNode* a = Typed(RP_RESULT_TIME);
      if (!a || !Comma()) return nullptr;
      RPExprNode* b = Typed(RP_RESULT_TIME);
      return b ? make(kind, {a, b}) : nullptr;
    }
    case 130: case 134: case 147: case 168: case 169: case 190: case 208: case 243: case 244: case 270: case 276:
    case 340: case 341: case 342: case 343: case 344: case 345: case 346:
      return NewLeaf(kind, sizeof(RPExprNode));
    case 148:
      return NewLeaf(kind, sizeof(RPExprGetRowNode));
    case 156: case 245: case 246: {  // ISSELECTED, ISROWMODIFIED, ISROWNEW
      RPExprNode* a = nullptr;
      if (PeekKind() != SHTOKEN_RPAREN) {
        if (!(a = Typed(RP_RESULT_NUMBER))) return nullptr;
      }
      RPExprOperands* n = NewOperands(kind, 1);
      if (n) n->operand[0] = a;
      return n;
    }
    case 338: {  // ISEXPANDED
      RPExprNode* a = Typed(RP_RESULT_NUMBER);
      if (!a || !Comma()) return nullptr;
      RPExprNode* b = Typed(RP_RESULT_NUMBER);
      return b ? make(kind, {a, b}) : nullptr;
    }
    case 347:
      return one(Expression(), kind);
    case 139: {  // STRING
      RPExprNode* a = Expression();
      if (!a) return nullptr;
      RPExprNode* format = nullptr;
      if (PeekOperator(u",")) {
        Drop();
        if (!(format = Typed(RP_RESULT_STRING))) return nullptr;
      }
      std::int16_t k;
      switch (type_of(a)) {
        case RP_RESULT_STRING: k = 180; break;
        case RP_RESULT_TIME: k = 141; break;
        case RP_RESULT_DATE: k = 140; break;
        case RP_RESULT_DECIMAL: k = 332; break;
        default: k = 139; break;
      }
      return make(k, {a, format});
    }
    case 143: {  // IF
      RPExprNode* c = Typed(RP_RESULT_BOOLEAN);
      if (!c || !Comma()) return nullptr;
      RPExprNode* a = Expression();
      if (!a || !Comma()) return nullptr;
      RPExprNode* b = Expression();
      if (!b) return nullptr;
      const std::int16_t ta = type_of(a);
      const std::int16_t tb = type_of(b);
      if (ta != tb && !(numeric(ta) && numeric(tb))) return Fail(MSG_IF_TYPES), nullptr;
      std::int16_t k;
      switch (ta) {
        case RP_RESULT_STRING: k = 144; break;
        case RP_RESULT_BITMAP: k = 145; break;
        case RP_RESULT_TIME: k = 203; break;
        case RP_RESULT_DATE: k = 202; break;
        case RP_RESULT_DECIMAL: k = tb == RP_RESULT_DECIMAL ? 318 : 143; break;
        default: k = 143; break;
      }
      return make(k, {c, a, b});
    }
    case 151: {  // ISNULL
      RPExprNode* a = Expression();
      if (!a) return nullptr;
      const std::int16_t t = type_of(a);
      return one(a, t == RP_RESULT_STRING ? 152 : (t == RP_RESULT_DATE || t == RP_RESULT_TIME) ? 153 : 151);
    }
    case 157: case 158: {  // PROFILESTRING, PROFILEINT
      RPExprNode* a = Typed(RP_RESULT_STRING);
      if (!a || !Comma()) return nullptr;
      RPExprNode* b = Typed(RP_RESULT_STRING);
      if (!b || !Comma()) return nullptr;
      RPExprNode* c = Typed(RP_RESULT_STRING);
      if (!c || !Comma()) return nullptr;
      RPExprNode* d = Typed(kind == 157 ? RP_RESULT_STRING : RP_RESULT_NUMBER);
      return d ? make(kind, {a, b, c, d}) : nullptr;
    }
    case 160: {  // DATE
      RPExprNode* a = Expression();
      if (!a) return nullptr;
      const std::int16_t t = type_of(a);
      if (t == RP_RESULT_STRING) return one(a, 160);
      if (t == RP_RESULT_DATE) return one(a, 176);
      if (t != RP_RESULT_NUMBER && t != RP_RESULT_DECIMAL) return nullptr;
      if (!Comma()) return nullptr;
      RPExprNode* m = Expression();
      if (!m) return nullptr;
      if (type_of(m) != t) return Fail(MSG_NUMBER), nullptr;
      if (!Comma()) return nullptr;
      RPExprNode* d = Expression();
      if (!d) return nullptr;
      if (type_of(d) != t) return Fail(MSG_NUMBER), nullptr;
      return make(177, {a, m, d});
    }
    case 161: {  // DATETIME
      RPExprNode* a = Expression();
      if (!a) return nullptr;
      const std::int16_t t = type_of(a);
      if (t == RP_RESULT_STRING) return one(a, 161);
      if (t != RP_RESULT_DATE) return nullptr;
      RPExprNode* time = nullptr;
      if (PeekOperator(u",")) {
        Drop();
        if (!(time = Typed(RP_RESULT_TIME))) return nullptr;
      }
      return make(179, {a, time});
    }
    case 162: {  // TIME
      RPExprNode* a = Expression();
      if (!a) return nullptr;
      const std::int16_t t = type_of(a);
      if (t == RP_RESULT_STRING) return one(a, 162);
      if (t == RP_RESULT_DATE) return one(a, 178);
      return nullptr;
    }
    case 189:  // LOOKUPDISPLAY
      return one(ColumnRef(true), 189);
    case 269: {  // RGB
      RPExprNode* r = Numeric();
      if (!r || !Comma()) return nullptr;
      RPExprNode* g = Numeric();
      if (!g || !Comma()) return nullptr;
      RPExprNode* b = Numeric();
      return b ? make(kind, {r, g, b}) : nullptr;
    }
    case 191: case 192: case 193: case 194: case 198: case 311: case 312: case 313: case 314:
      return Crosstab(kind);
    case 60: case 61: case 63: case 67: case 79:
      return nullptr;
    case 258:
      return Case();
    default:
      return Aggregate(kind);
  }
}

RPExprNode* Parser::Crosstab(std::int16_t kind) {
  const auto integer = [&](std::int16_t* out) {
    if (PeekKind() != SHTOKEN_INTEGER) return false;
    sh_token* t = Take();
    std::u16string digits(t->text);
    Release(t);
    // The value number is kept in 16 bits: a larger one would name another.
    const std::size_t lead = digits.find_first_not_of(u'0');
    if (lead != std::u16string::npos && digits.size() - lead > 5) return false;
    const std::int32_t value = kvstg_atoi_imp(digits.c_str());
    if (value > 32767) return false;
    *out = static_cast<std::int16_t>(value);
    return true;
  };
  std::int16_t first = 0;
  if (!integer(&first)) return nullptr;
  if (!PeekOperator(u",")) {
    auto* n = static_cast<RPExprXtab1Node*>(NewLeaf(kind, sizeof(RPExprXtab1Node)));
    if (n) n->argument = first;
    return n;
  }
  Drop();
  std::int16_t second = 0;
  if (!integer(&second) || !Comma()) return nullptr;
  if (PeekKind() != SHTOKEN_STRING) return nullptr;
  sh_token* t = Take();
  std::int16_t k;
  switch (kind) {
    case 191: k = 228; break;
    case 192: k = 229; break;
    case 193: k = 230; break;
    case 194: k = 231; break;
    case 198: k = 235; break;
    case 313: k = 327; break;
    case 314: k = 328; break;
    case 312: k = 329; break;
    default: k = 330; break;  // 311
  }
  auto* n = static_cast<RPExprXtab3Node*>(NewLeaf(k, sizeof(RPExprXtab3Node)));
  if (n) {
    n->first = first;
    n->second = second;
    n->text = dup(env_, t->text);
  }
  Release(t);
  return n && n->text ? n : nullptr;
}

// ---------------------------------------------------------------- aggregates

bool Parser::Range(std::int16_t* range, bool* crosstab) {
  *range = RP_RANGE_ALL;
  *crosstab = false;
  if (PeekKind() != SHTOKEN_IDENTIFIER || PeekWord(u"distinct")) return true;
  if (!PeekWord(u"for")) return Fail(MSG_INVALID), false;
  Drop();
  std::int32_t n = 0;
  if (PeekKind() == SHTOKEN_IDENTIFIER) {
    if (PeekWord(u"all")) {
      Drop();
      return true;
    }
    if (PeekWord(u"page")) {
      Drop();
      *range = RP_RANGE_PAGE;
      return true;
    }
    if (PeekWord(u"graph") || PeekWord(u"object") || PeekWord(u"crosstab")) {
      *crosstab = PeekWord(u"crosstab");
      Drop();
      *range = RP_RANGE_OBJECT;
      return true;
    }
    if (!PeekWord(u"group")) return Fail(MSG_INVALID), false;
    Drop();
    if (PeekKind() != SHTOKEN_INTEGER) return Fail(MSG_GROUP_LEVEL), false;
  } else if (PeekKind() != SHTOKEN_INTEGER) {
    return Fail(MSG_INVALID), false;
  }
  sh_token* t = Take();
  n = kvstg_atol_imp(t->text);
  Release(t);
  if (n - 1 < 0 || n - 1 >= group_count(env_)) return Fail(MSG_GROUP_LEVEL), false;
  *range = static_cast<std::int16_t>(n - 1);
  return true;
}

bool Parser::Distinct(RPExprDistinct** distinct) {
  *distinct = nullptr;
  if (PeekKind() != SHTOKEN_IDENTIFIER) return true;
  if (!PeekWord(u"distinct")) return Fail(MSG_ARGUMENT), false;
  Drop();
  std::vector<RPExprDistinctEntry> entries;
  if (PeekKind() != SHTOKEN_RPAREN) {
    for (;;) {
      RPExprNode* e = Expression();
      if (!e) return false;
      const std::int16_t t = type_of(e);
      if (t != RP_RESULT_STRING && t != RP_RESULT_NUMBER && t != RP_RESULT_TIME && t != RP_RESULT_DATE &&
          t != RP_RESULT_DECIMAL)
        return Fail(MSG_ARGUMENT), false;
      entries.push_back(RPExprDistinctEntry{e, t});
      if (!PeekOperator(u",")) break;
      Drop();
    }
  }
  // A range written after the clause.
  if (PeekKind() == SHTOKEN_IDENTIFIER) return Fail(MSG_INVALID), false;
  const std::size_t n = entries.size();
  if (n > kMostEntries) return Fail(MSG_ARGUMENT), false;
  const auto size =
      static_cast<std::uint32_t>(offsetof(RPExprDistinct, entries) + sizeof(RPExprDistinctEntry) * (n ? n : 1));
  auto* d = static_cast<RPExprDistinct*>(alloc(env_, size));
  if (!d) return Fail(MSG_INVALID), false;
  d->count = static_cast<std::uint16_t>(n);
  std::copy(entries.begin(), entries.end(), d->entries);
  *distinct = d;
  return true;
}

RPExprNode* Parser::Aggregate(std::int16_t kind) {
  const bool rank = kind == 209 || kind == 213;
  RPExprNode* argument = Expression();
  if (!argument) return nullptr;
  const std::int16_t t = type_of(argument);
  RPExprNode* ranking = nullptr;
  RPExprNode* count = nullptr;
  switch (kind) {
    case 53: case 54: case 59: case 171: case 172: case 173: case 174: case 217: case 218: case 52: case 62:
      if (!numeric(t)) return Fail(MSG_NUMBER), nullptr;
      break;
    default: break;
  }
  if (rank) {
    if (!Comma()) return nullptr;
    if (!(ranking = Expression())) return nullptr;
    if (!Comma()) return nullptr;
    if (!(count = Expression())) return nullptr;
    if (rpExprContainsAggregate(ranking)) return Fail(MSG_NESTED), nullptr;
  } else if (rpExprContainsAggregate(argument)) {
    return Fail(MSG_NESTED), nullptr;
  }
  std::int16_t range = RP_RANGE_ALL;
  bool crosstab = false;
  if (!Range(&range, &crosstab)) return nullptr;
  RPExprDistinct* distinct = nullptr;
  if (kind == 62) {
    if (PeekKind() == SHTOKEN_IDENTIFIER) return Fail(MSG_ARGUMENT), nullptr;
  } else if (!Distinct(&distinct)) {
    return nullptr;
  }
  const auto aggregate = [&](std::int16_t k, RPExprNode* arg) {
    auto* a = static_cast<RPExprAggregateNode*>(NewLeaf(k, sizeof(RPExprAggregateNode)));
    if (!a) return a;
    a->argument = arg;
    a->distinct = distinct;
    a->range = range;
    return a;
  };
  if (kind == 52 || kind == 62) {
    if (kind == 52 && crosstab) return Fail(MSG_CROSSTAB_PERCENT), nullptr;
    RPExprOperands* divide = NewOperands(51, 2);
    RPExprAggregateNode* sum = aggregate(53, argument);
    if (!divide || !sum) return nullptr;
    if (kind == 52) {
      divide->operand[0] = argument;
    } else {
      RPExprAggregateNode* cumsum = aggregate(59, argument);
      if (!cumsum) return nullptr;
      divide->operand[0] = cumsum;
    }
    divide->operand[1] = sum;
    return divide;
  }
  std::int16_t k = kind;
  if (t == RP_RESULT_DECIMAL) {
    switch (kind) {
      case 53: k = 300; break;
      case 54: k = 302; break;
      case 59: k = 303; break;
      case 173: k = 306; break;
      case 174: k = 307; break;
      case 218: k = 308; break;
      case 217: k = 309; break;
      case 55: k = 325; break;
      case 71: k = 326; break;
      case 75: k = 320; break;
      case 83: k = 315; break;
      case 87: k = 316; break;
      case 209: k = 319; break;
      case 213: k = 321; break;
      default: break;
    }
  } else if (t == RP_RESULT_STRING || t == RP_RESULT_DATE || t == RP_RESULT_TIME) {
    const std::int16_t step = t == RP_RESULT_STRING ? 1 : t == RP_RESULT_DATE ? 2 : 3;
    switch (kind) {
      case 55: case 71: case 75: case 83: case 87: case 209: case 213: k = static_cast<std::int16_t>(kind + step); break;
      default: break;
    }
  }
  RPExprAggregateNode* a = aggregate(k, argument);
  if (a) {
    a->ranking = ranking;
    a->count = count;
  }
  return a;
}

// ---------------------------------------------------------------- CASE

RPExprNode* Parser::WhenList() {
  std::vector<RPExprNode*> items;
  for (;;) {
    RPExprNode* item = nullptr;
    if (PeekWord(u"is")) {
      Drop();
      static constexpr Name kIs[] = {{u"=", 263}, {u">=", 264}, {u">", 265}, {u"<=", 266}, {u"<", 267}, {u"<>", 268}};
      std::int16_t k = -1;
      if (PeekKind() == SHTOKEN_OPERATOR) {
        for (const Name& n : kIs) {
          if (std::u16string_view(PeekText()) == n.name) k = n.kind;
        }
      }
      if (k < 0) return Fail(MSG_INVALID), nullptr;
      Drop();
      RPExprNode* e = Expression();
      if (!e) return Fail(MSG_INVALID), nullptr;
      RPExprOperands* n = NewOperands(k, 1);
      if (!n) return Fail(MSG_INVALID), nullptr;
      n->operand[0] = e;
      item = n;
    } else {
      RPExprNode* e = Expression();
      if (!e) return Fail(MSG_INVALID), nullptr;
      item = e;
      if (PeekWord(u"to")) {
        Drop();
        RPExprNode* high = Expression();
        if (!high || type_of(high) != type_of(e)) return Fail(MSG_INVALID), nullptr;
        RPExprOperands* n = NewOperands(262, 2);
        if (!n) return Fail(MSG_INVALID), nullptr;
        n->operand[0] = e;
        n->operand[1] = high;
        item = n;
      }
    }
    items.push_back(item);
    if (!PeekOperator(u",")) break;
    Drop();
  }
  if (items.size() > kMostEntries) return Fail(MSG_INVALID), nullptr;
  const std::int16_t itemType = type_of(items[0]);
  for (RPExprNode* item : items) {
    if (type_of(item) != itemType) return Fail(MSG_INVALID), nullptr;
  }
  auto* values = static_cast<RPExprValuesNode*>(NewLeaf(RP_NODE_VALUES, rpValuesSize(items.size())));
  if (!values) return Fail(MSG_INVALID), nullptr;
  values->count = static_cast<std::uint16_t>(items.size());
  values->itemType = itemType;
  std::copy(items.begin(), items.end(), values->items);
  return values;
}

RPExprNode* Parser::Case() {
  RPExprNode* subject = Expression();
  if (!subject) return nullptr;
  const std::int16_t st = type_of(subject);
  std::vector<RPExprCaseBranch> branches;
  while (PeekWord(u"when")) {
    Drop();
    RPExprNode* when = WhenList();
    if (!when) return nullptr;
    const std::int16_t wt = type_of(when);
    if (wt != st && !(numeric(wt) && numeric(st))) return nullptr;
    if (!PeekWord(u"then")) return nullptr;
    Drop();
    RPExprNode* result = Expression();
    if (!result) return nullptr;
    branches.push_back(RPExprCaseBranch{when, result});
  }
  if (branches.empty()) return nullptr;
  RPExprNode* otherwise = nullptr;
  if (PeekWord(u"else")) {
    Drop();
    if (!(otherwise = Expression())) return nullptr;
  }
  const std::int16_t rt = type_of(branches[0].result);
  bool allDecimal = true;
  const auto check = [&](RPExprNode* r) {
    const std::int16_t t = type_of(r);
    allDecimal = allDecimal && t == RP_RESULT_DECIMAL;
    return t == rt || (numeric(t) && numeric(rt));
  };
  for (const RPExprCaseBranch& b : branches) {
    if (!check(b.result)) return nullptr;
  }
  if (otherwise && !check(otherwise)) return nullptr;
  std::int16_t kind;
  switch (rt) {
    case RP_RESULT_STRING: kind = 259; break;
    case RP_RESULT_NUMBER: kind = 258; break;
    case RP_RESULT_DATE: kind = 260; break;
    case RP_RESULT_TIME: kind = 261; break;
    case RP_RESULT_DECIMAL: kind = allDecimal ? 317 : 258; break;
    default: return nullptr;
  }
  const std::size_t n = branches.size();
  if (n > kMostEntries) return Fail(MSG_ARGUMENT), nullptr;
  auto* node = static_cast<RPExprCaseNode*>(NewLeaf(kind, rpCaseSize(n)));
  if (!node) return nullptr;
  node->subject = subject;
  node->otherwise = otherwise;
  node->count = static_cast<std::uint16_t>(n);
  node->subjectType = st;
  std::copy(branches.begin(), branches.end(), node->branches);
  return node;
}

}  // namespace rpexpr
