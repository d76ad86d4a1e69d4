// Flat programs (see rpevalimpl.h). The steps name the column, number and
// LIKE nodes and read them when they run, so that renumbered or stamped
// columns are read as the tree now says; the program holds as long as the
// tree's shape, which nothing changes after compiling for such trees. The tree stays what it was for every other
// reader; a copy of it is a plain tree. Nodes that named the same column,
// value and row when compiled are read once, through the first of them:
// renumbering and stamping change every such node alike.
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/expr/rpevalimpl.h"
#include "engine/expr/rpexprparse.h"

namespace rpeval {

namespace {

enum Op : std::uint8_t {
  NEGATE, MULTIPLY, ADD, SUBTRACT, DIVIDE, LT, LE, NE, EQ, GT, GE, AND, OR, NOT, SELECT, LIKE
};
// Where an operand comes from: the value stack, a column node, a number
// node, the value an earlier read of the same column kept (KEPT), or a
// column node whose value is kept for such later operands (KEEP).
enum Source : std::uint8_t { STACK, COLUMN, NUMBER, KEPT, KEEP };
constexpr bool reads_column(std::uint8_t source) { return source == COLUMN || source == KEEP; }

const RPExprNode* op(const RPExprNode* n, int i) { return static_cast<const RPExprOperands*>(n)->operand[i]; }

// Compared as bits: no unordered case to rule out.
inline bool is_null(double v) {
  return std::bit_cast<std::uint64_t>(v) == std::bit_cast<std::uint64_t>(RP_NULL_NUMBER);
}

// The fast read of a number column: the current value, of a number or long
// column of the frame's row, never the null value; false for every other
// read. Programs hold no column of the value as retrieved (nothing changes
// that after parsing), so only the row, which stamping changes, is tested.
[[gnu::always_inline]] inline bool fast_column(const RPExprNode* n, const RowItems* row, double* out) {
  const auto* c = static_cast<const RPExprColumnNode*>(n);
  // Taken as 64 bits, column - 1 is below lastColumn only for columns 1 to
  // lastColumn; the column is then that number plus 1.
  const auto before = static_cast<std::uint64_t>(static_cast<std::int64_t>(c->column) - 1);
  // Another row's value is read by the general road.
  if (c->offset != 0 || before >= row->lastColumn) return false;
  const void* item = row->items[before + 1];
  if (!item) return false;
  const std::uint8_t type = row->columns[before + 1].type;
  if (type == RP_TYPE_NUMBER) {
    std::memcpy(out, item, sizeof *out);
    return !is_null(*out);
  }
  if (type == RP_TYPE_LONG) {
    std::int32_t v;
    std::memcpy(&v, item, sizeof v);
    *out = v;
    return true;
  }
  return false;
}

// A number column as the general evaluator reads it.
inline double column_value(const RPExprNode* n, const FlatRun* r) {
  double v;
  return fast_column(n, &r->row, &v) ? v : double_node(n, r->f);
}

// A number operand of a step never holds the null value (flatten() leaves
// such trees to the tree walk), nor does a column the fast road reads, so
// only the other operands are tested. A divisor may be 0 unless it is a
// number (ZeroY).
template <std::uint8_t O, bool CheckX, bool CheckY, bool ZeroY = CheckY>
inline double apply(double x, double y) {
  if constexpr (O == AND) {
    return x == -1 ? -1 : x == 0 ? 0 : y;
  } else if constexpr (O == OR) {
    return x == 1 ? 1 : y;
  } else if constexpr (O >= LT) {
    if ((CheckX && is_null(x)) || (CheckY && is_null(y))) return 0;
    // Values within 1e-15 of each other are equal for every operator. The
    // orders are told by the difference alone: x is less than y when it is
    // at most -1e-15, less or equal when it is below 1e-15; a NaN difference
    // (of infinities too) is neither, as in the general compare.
    const double d = x - y;
    if constexpr (O == LT) return d <= -1e-15;
    if constexpr (O == LE) return d < 1e-15;
    if constexpr (O == NE) return !(std::fabs(d) < 1e-15);
    if constexpr (O == EQ) return std::fabs(d) < 1e-15;
    if constexpr (O == GT) return !(d < 1e-15);
    return !(d <= -1e-15);
  } else {
    if ((CheckX && is_null(x)) || (CheckY && is_null(y))) return RP_NULL_NUMBER;
    if constexpr (O == MULTIPLY) return x * y;
    if constexpr (O == ADD) return x + y;
    if constexpr (O == SUBTRACT) return x - y;
    // A number divisor is never 0 (flatten() leaves such trees to the walk).
    if (ZeroY && y == 0) return RP_NULL_NUMBER;
    return x / y;
  }
}

// The value stack keeps its top in `top`, handed from step to step in a
// register; the values below it are in memory, sp past the last of them. A
// step's first operand taken from the stack is the top, any further one
// comes from memory; a step that takes none puts the top under its result.
// The last step gives its result; every other one hands it on as the top.
#define KV_FLAT_NEXT(value)                          \
  if constexpr (L) {                                 \
    return value;                                    \
  } else {                                           \
    return s[1].run(s + 1, sp, r, value);            \
  }

// The operands of a step that come from no stack: numbers and kept values
// as they are, column values as `x` and `y` hold them (read before), kept
// for later operands where the step keeps them.
template <std::uint8_t A, std::uint8_t B>
[[gnu::always_inline]] inline void settle(const FlatStep* s, double* kept, double* x, double* y) {
  if constexpr (A == KEEP) kept[s->xSlot] = *x;
  if constexpr (B == KEEP) kept[s->ySlot] = *y;
  if constexpr (A == KEPT) *x = kept[s->xSlot];
  if constexpr (B == KEPT) *y = kept[s->ySlot];
  if constexpr (A == NUMBER) *x = s->xNumber;
  if constexpr (B == NUMBER) *y = s->yNumber;
}

// The fast reads of a step's column operands; false sends the step to its
// general form, so that the usual one makes no call of its own.
template <std::uint8_t A, std::uint8_t B>
[[gnu::always_inline]] inline bool fast_operands(const FlatStep* s, FlatRun* r, double* x, double* y) {
  if constexpr (reads_column(A)) {
    if (!fast_column(s->x, &r->row, x)) return false;
  }
  if constexpr (reads_column(B)) {
    if (!fast_column(s->y, &r->row, y)) return false;
  }
  settle<A, B>(s, r->kept, x, y);
  return true;
}

template <std::uint8_t A, std::uint8_t B>
[[gnu::always_inline]] inline void general_operands(const FlatStep* s, FlatRun* r, double* x, double* y) {
  if constexpr (reads_column(A)) *x = column_value(s->x, r);
  if constexpr (reads_column(B)) *y = column_value(s->y, r);
  settle<A, B>(s, r->kept, x, y);
}

// What a step is besides its operation and sources, chosen when compiling.
enum Form : std::uint8_t {
  // It adds a number to, or subtracts it from, another operand such that
  // the null value comes out unchanged (see absorbs()).
  ABSORBS = 1,
  // It is the first step: there is no top to put under its result.
  FIRST = 2
};

// The stack operands of a two-operand step, y first.
template <std::uint8_t A, std::uint8_t B, bool L, std::uint8_t X>
[[gnu::always_inline]] inline void pop_two(double*& sp, double top, double* x, double* y) {
  if constexpr (B == STACK) *y = top;
  if constexpr (A == STACK) *x = B == STACK ? *--sp : top;
  if constexpr (A != STACK && B != STACK && !L && !(X & FIRST)) *sp++ = top;
}

// Whether an operand from the source may hold the null value: the fast
// road's column reads never do.
template <std::uint8_t S, bool Fast>
constexpr bool may_be_null = S != NUMBER && !(Fast && reads_column(S));

// An absorbing step adds or subtracts a number so small beside the null
// value that the null value comes out of it unchanged: the other operand of
// the number needs no test of its own.
template <std::uint8_t O, std::uint8_t A, std::uint8_t B, std::uint8_t X>
constexpr bool absorbs_x = (X & ABSORBS) && B == NUMBER;
template <std::uint8_t O, std::uint8_t A, std::uint8_t B, std::uint8_t X>
constexpr bool absorbs_y = (X & ABSORBS) && O == ADD && A == NUMBER;

template <std::uint8_t O, std::uint8_t A, std::uint8_t B, bool L, std::uint8_t X>
[[gnu::noinline]] double binary_general(const FlatStep* s, double* sp, FlatRun* r, double top) {
  double x = 0, y = 0;
  general_operands<A, B>(s, r, &x, &y);
  pop_two<A, B, L, X>(sp, top, &x, &y);
  KV_FLAT_NEXT((apply<O, may_be_null<A, false> && !absorbs_x<O, A, B, X>,
                      may_be_null<B, false> && !absorbs_y<O, A, B, X>, B != NUMBER>(x, y)));
}

template <std::uint8_t O, std::uint8_t A, std::uint8_t B, bool L, std::uint8_t X>
double binary(const FlatStep* s, double* sp, FlatRun* r, double top) {
  double x = 0, y = 0;
  if (!fast_operands<A, B>(s, r, &x, &y)) return binary_general<O, A, B, L, X>(s, sp, r, top);
  pop_two<A, B, L, X>(sp, top, &x, &y);
  KV_FLAT_NEXT((apply<O, may_be_null<A, true> && !absorbs_x<O, A, B, X>,
                      may_be_null<B, true> && !absorbs_y<O, A, B, X>, B != NUMBER>(x, y)));
}

template <std::uint8_t O, std::uint8_t A, std::uint8_t B, bool L, std::uint8_t X>
double unary(const FlatStep* s, double* sp, FlatRun* r, double top) {
  double x = 0;
  if constexpr (A == STACK) {
    x = top;
  } else {
    double unused = 0;
    general_operands<A, NUMBER>(s, r, &x, &unused);
    if constexpr (!L) *sp++ = top;
  }
  if constexpr (O == NEGATE) {
    KV_FLAT_NEXT(((A != NUMBER && is_null(x)) ? RP_NULL_NUMBER : -x));
  } else {
    KV_FLAT_NEXT((x == 0 ? 1 : x == 1 ? 0 : x));
  }
}

// The condition is always on the stack, under the results taken from it.
template <std::uint8_t A, std::uint8_t B>
[[gnu::always_inline]] inline double choose(double*& sp, double top, double yes, double no) {
  if constexpr (B == STACK) no = top;
  if constexpr (A == STACK) yes = B == STACK ? *--sp : top;
  const double c = A == STACK || B == STACK ? *--sp : top;
  return c != 0 ? yes : no;
}

template <std::uint8_t O, std::uint8_t A, std::uint8_t B, bool L, std::uint8_t X>
[[gnu::noinline]] double select_general(const FlatStep* s, double* sp, FlatRun* r, double top) {
  double yes = 0, no = 0;
  general_operands<A, B>(s, r, &yes, &no);
  KV_FLAT_NEXT((choose<A, B>(sp, top, yes, no)));
}

template <std::uint8_t O, std::uint8_t A, std::uint8_t B, bool L, std::uint8_t X>
double select(const FlatStep* s, double* sp, FlatRun* r, double top) {
  double yes = 0, no = 0;
  if (!fast_operands<A, B>(s, r, &yes, &no)) return select_general<O, A, B, L, X>(s, sp, r, top);
  KV_FLAT_NEXT((choose<A, B>(sp, top, yes, no)));
}

// LIKE of a text column of the row, read in place, against the pattern
// compiled with the program; any other read goes to the general road.
template <std::uint8_t O, std::uint8_t A, std::uint8_t B, bool L, std::uint8_t X>
double like(const FlatStep* s, double* sp, FlatRun* r, double top) {
  const RPExprNode* n = s->x;
  const auto* c = static_cast<const RPExprColumnNode*>(op(n, 0));
  const std::int32_t column = c->column;
  double answer;
  if (r->f->instance && (c->original | c->offset) == 0 && static_cast<std::uint32_t>(column - 1) < r->row.lastColumn) {
    const auto* text = static_cast<const char16_t*>(r->row.items[column]);
    const char16_t* pattern = s->pattern;
    // A pattern that begins with a literal unit (codes are 1 to 4) fails a
    // text that begins with another unit, or is empty, without a walk.
    answer = !text || !pattern ? 0 : pattern[0] > 4 && text[0] != pattern[0] ? 0 : rpLikeMatch(text, pattern);
  } else {
    answer = generic_node(n, r->f);
  }
  if constexpr (!L) *sp++ = top;
  KV_FLAT_NEXT(answer);
}

#undef KV_FLAT_NEXT

#define KV_FLAT_ROW(form, O, L, A, X)                                                                  \
  {&form<O, A, STACK, L, X>, &form<O, A, COLUMN, L, X>, &form<O, A, NUMBER, L, X>, &form<O, A, KEPT, L, X>, \
   &form<O, A, KEEP, L, X>}
#define KV_FLAT_LAST(form, O, L, X)                                                                            \
  {KV_FLAT_ROW(form, O, L, STACK, X), KV_FLAT_ROW(form, O, L, COLUMN, X), KV_FLAT_ROW(form, O, L, NUMBER, X), \
   KV_FLAT_ROW(form, O, L, KEPT, X), KV_FLAT_ROW(form, O, L, KEEP, X)}
#define KV_FLAT_SOURCES(form, O, X) {KV_FLAT_LAST(form, O, false, X), KV_FLAT_LAST(form, O, true, X)}

template <std::uint8_t O, std::uint8_t X>
FlatHandler binary_form(bool last, std::uint8_t a, std::uint8_t b) {
  static constexpr FlatHandler table[2][5][5] = KV_FLAT_SOURCES(binary, O, X);
  return table[last][a][b];
}

template <std::uint8_t O>
FlatHandler binary_handler(bool last, std::uint8_t a, std::uint8_t b, std::uint8_t form) {
  if constexpr (O == ADD || O == SUBTRACT) {
    switch (form) {
      case ABSORBS: return binary_form<O, ABSORBS>(last, a, b);
      case ABSORBS | FIRST: return binary_form<O, ABSORBS | FIRST>(last, a, b);
    }
  }
  return form & FIRST ? binary_form<O, FIRST>(last, a, b) : binary_form<O, 0>(last, a, b);
}

FlatHandler handler(std::uint8_t code, bool last, std::uint8_t a, std::uint8_t b, std::uint8_t form) {
  switch (code) {
    case NEGATE: {
      static constexpr FlatHandler table[2][5][5] = KV_FLAT_SOURCES(unary, NEGATE, 0);
      return table[last][a][b];
    }
    case NOT: {
      static constexpr FlatHandler table[2][5][5] = KV_FLAT_SOURCES(unary, NOT, 0);
      return table[last][a][b];
    }
    case SELECT: {
      static constexpr FlatHandler table[2][5][5] = KV_FLAT_SOURCES(select, SELECT, 0);
      return table[last][a][b];
    }
    case LIKE: return last ? &like<LIKE, STACK, STACK, true, 0> : &like<LIKE, STACK, STACK, false, 0>;
    case MULTIPLY: return binary_handler<MULTIPLY>(last, a, b, form);
    case ADD: return binary_handler<ADD>(last, a, b, form);
    case SUBTRACT: return binary_handler<SUBTRACT>(last, a, b, form);
    case DIVIDE: return binary_handler<DIVIDE>(last, a, b, form);
    case LT: return binary_handler<LT>(last, a, b, form);
    case LE: return binary_handler<LE>(last, a, b, form);
    case NE: return binary_handler<NE>(last, a, b, form);
    case EQ: return binary_handler<EQ>(last, a, b, form);
    case GT: return binary_handler<GT>(last, a, b, form);
    case GE: return binary_handler<GE>(last, a, b, form);
    case AND: return binary_handler<AND>(last, a, b, form);
    default: return binary_handler<OR>(last, a, b, form);
  }
}

#undef KV_FLAT_SOURCES
#undef KV_FLAT_LAST
#undef KV_FLAT_ROW

struct Operand {
  std::uint8_t source;
  const RPExprNode* node;
};

class Emitter {
 public:
  struct Code {
    std::uint8_t op, a, b;
  };
  struct Pattern {
    bool compiled;
    char16_t units[kLikePatternUnits];
  };
  std::vector<FlatStep> steps;
  std::vector<Code> codes;
  // The patterns of the LIKE steps, in the order of the steps.
  std::vector<Pattern> patterns;
  std::vector<std::size_t> likes;
  bool ok = true;
  // The largest depth of the value stack.
  int depth = 0;

  Operand Emit(const RPExprNode* n) {
    if (!n || !ok) return Fail();
    const std::int16_t k = n->kind;
    if (k == RP_NODE_NUMBER) {
      // Steps test no number operand for the null value.
      if (is_null(static_cast<const RPExprNumberNode*>(n)->value)) return Fail();
      return {NUMBER, n};
    }
    if (k == RP_NODE_NUMBER_COLUMN) {
      // The value as retrieved is left to the tree walk.
      if (static_cast<const RPExprColumnNode*>(n)->original) return Fail();
      return {COLUMN, n};
    }
    if (k == RP_NODE_NEGATE || k == RP_NODE_NOT) {
      const Operand x = Emit(op(n, 0));
      return Add(k == RP_NODE_NEGATE ? NEGATE : NOT, x, {NUMBER, nullptr}, x.source == STACK);
    }
    if (k == RP_NODE_LIKE) {
      Pattern p;
      const int form = like_pattern(n, p.units);
      if (form < 0) return Fail();
      p.compiled = form == 1;
      patterns.push_back(p);
      likes.push_back(steps.size());
      return Add(LIKE, {STACK, n}, {STACK, nullptr}, 0);
    }
    if (k == 143) {
      const Operand c = Emit(op(n, 0));
      if (ok && c.source != STACK) return Fail();
      const Operand t = Emit(op(n, 1));
      const Operand e = Emit(op(n, 2));
      return Add(SELECT, t, e, 1 + (t.source == STACK) + (e.source == STACK));
    }
    std::uint8_t code;
    if (k >= RP_NODE_LT && k <= RP_NODE_LT + 5) {
      code = static_cast<std::uint8_t>(LT + (k - RP_NODE_LT));
    } else {
      switch (k) {
        case RP_NODE_AND: code = AND; break;
        case RP_NODE_OR: code = OR; break;
        case RP_NODE_MULTIPLY: code = MULTIPLY; break;
        case RP_NODE_ADD: code = ADD; break;
        case RP_NODE_SUBTRACT: code = SUBTRACT; break;
        case RP_NODE_DIVIDE: code = DIVIDE; break;
        default: return Fail();
      }
    }
    const Operand x = Emit(op(n, 0));
    const Operand y = Emit(op(n, 1));
    // Steps test no number divisor for 0.
    if (code == DIVIDE && y.source == NUMBER && static_cast<const RPExprNumberNode*>(y.node)->value == 0) return Fail();
    return Add(code, x, y, (x.source == STACK) + (y.source == STACK));
  }

 private:
  int sp_ = 0;

  Operand Fail() {
    ok = false;
    return {STACK, nullptr};
  }
  // The column operands read so far: where, and the slot of the value
  // kept for later reads of the same column, if any.
  struct Read {
    const RPExprColumnNode* node;
    std::size_t step;
    bool y;
    int slot;
  };
  std::vector<Read> reads_;
  int slots_ = 0;

  static bool same_column(const RPExprColumnNode* a, const RPExprColumnNode* b) {
    return a->column == b->column && a->original == b->original && a->offset == b->offset;
  }

  // A column operand of the step just added: a column an earlier operand
  // reads already is taken from the value that read keeps.
  void Share(std::size_t step, bool y) {
    FlatStep& st = steps[step];
    std::uint8_t& source = y ? codes[step].b : codes[step].a;
    if (source != COLUMN) return;
    const auto* node = static_cast<const RPExprColumnNode*>(y ? st.y : st.x);
    for (Read& earlier : reads_) {
      if (!same_column(earlier.node, node)) continue;
      if (earlier.slot < 0) {
        if (slots_ == kFlatMaxKept) break;
        earlier.slot = slots_++;
        (earlier.y ? codes[earlier.step].b : codes[earlier.step].a) = KEEP;
        (earlier.y ? steps[earlier.step].ySlot : steps[earlier.step].xSlot) = static_cast<std::uint8_t>(earlier.slot);
      }
      source = KEPT;
      (y ? st.ySlot : st.xSlot) = static_cast<std::uint8_t>(earlier.slot);
      return;
    }
    reads_.push_back(Read{node, step, y, -1});
  }

  Operand Add(std::uint8_t code, Operand x, Operand y, int pops) {
    if (!ok || steps.size() >= 64) return Fail();
    auto number = [](const Operand& o) {
      return o.source == NUMBER && o.node ? static_cast<const RPExprNumberNode*>(o.node)->value : 0.0;
    };
    steps.push_back(FlatStep{nullptr, x.node, y.node, nullptr, number(x), number(y), 0, 0});
    codes.push_back({code, x.source, y.source});
    // x is read before y.
    Share(steps.size() - 1, false);
    Share(steps.size() - 1, true);
    sp_ -= pops;
    if (++sp_ > depth) depth = sp_;
    return {STACK, nullptr};
  }
};

// Whether the step adds a number to, or subtracts it from, another operand
// such that the null value comes out unchanged: below half the null value's
// last unit (2^970) in size, its sum with the null value rounds back to it.
bool absorbs(const Emitter::Code& c, const FlatStep& s) {
  const auto small = [](double v) { return std::fabs(v) <= 0x1p969; };
  if (c.op == ADD) return (c.b == NUMBER && small(s.yNumber)) || (c.a == NUMBER && small(s.xNumber));
  return c.op == SUBTRACT && c.b == NUMBER && small(s.yNumber);
}

}  // namespace

RPExprNode* flatten(RPExprCompileContext* env, RPExprNode* root) {
  return env ? flatten_in(env->storage, env->pool, root) : root;
}

RPExprNode* flatten_in(kvstg_context* storage, kvstg_pool* pool, RPExprNode* root) {
  if (!storage || !root || !flat_kind(root->kind)) return root;
  Emitter e;
  e.Emit(root);
  if (!e.ok || e.steps.empty() || e.depth > kFlatMaxDepth) return root;
  for (std::size_t i = 0; i < e.steps.size(); ++i) {
    const Emitter::Code& c = e.codes[i];
    const std::uint8_t form = (absorbs(c, e.steps[i]) ? ABSORBS : 0) | (i == 0 ? FIRST : 0);
    e.steps[i].run = handler(c.op, i + 1 == e.steps.size(), c.a, c.b, form);
  }
  // The compiled patterns follow the steps.
  const std::size_t stepsEnd = kFlatProgramAt + sizeof(FlatProgram) + sizeof(FlatStep) * (e.steps.size() - 1);
  std::size_t size = stepsEnd;
  for (const Emitter::Pattern& p : e.patterns) {
    if (p.compiled) size += sizeof(char16_t) * (std::char_traits<char16_t>::length(p.units) + 1);
  }
  auto* block = static_cast<char*>(kvstg_alc(storage, static_cast<std::uint32_t>(size), pool));
  if (!block) return root;
  std::memset(block, 0, size);
  std::memcpy(block, root, rpExprNodeMemorySize(root));
  auto* program = reinterpret_cast<FlatProgram*>(block + kFlatProgramAt);
  program->count = static_cast<std::uint16_t>(e.steps.size());
  program->tag = flat_tag(root->kind, rpExprResultType(root) == RP_RESULT_BOOLEAN);
  auto* units = reinterpret_cast<char16_t*>(block + stepsEnd);
  for (std::size_t i = 0; i < e.patterns.size(); ++i) {
    const Emitter::Pattern& p = e.patterns[i];
    if (!p.compiled) continue;
    const std::size_t n = std::char_traits<char16_t>::length(p.units) + 1;
    std::memcpy(units, p.units, sizeof(char16_t) * n);
    e.steps[e.likes[i]].pattern = units;
    units += n;
  }
  std::memcpy(static_cast<void*>(program->steps), e.steps.data(), sizeof(FlatStep) * e.steps.size());
  // The steps name the old root's operands and LIKE nodes below it, never
  // the root itself.
  kvstg_fee(storage, root);
  auto* flat = reinterpret_cast<RPExprNode*>(block);
  flat->flags |= RP_EXPR_FLAT;
  return flat;
}

}  // namespace rpeval

RPExprNode* rpExprFlatten(kvstg_context* storage, kvstg_pool* pool, RPExprNode* root) {
  return rpeval::flatten_in(storage, pool, root);
}
