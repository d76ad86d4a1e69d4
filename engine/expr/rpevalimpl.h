#pragma once
// Internals shared by the evaluators: row and item access, the services
// around the evaluator, and the number texts of the locale.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpeval.h"
#include "engine/expr/rpexpr.h"

namespace rpeval {

// A number truncated toward zero into 32 bits, held at the ends of the
// range (NaN gives 0), so that no conversion or later arithmetic overflows.
inline std::int32_t trunc_int32(double v) {
  if (std::isnan(v)) return 0;
  const double t = std::trunc(v);
  if (t >= 2147483647.0) return INT32_MAX;
  if (t <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(t);
}

// The answer of comparison offset 0 "<" ... 5 ">=" for an order.
inline std::int16_t by_order(int offset, int order) {
  switch (offset) {
    case 0: return order < 0;
    case 1: return order <= 0;
    case 2: return order != 0;
    case 3: return order == 0;
    case 4: return order > 0;
    default: return order >= 0;
  }
}

// The order of two numbers: values within 1e-15 of each other are equal for
// every operator.
inline int number_order(double a, double b) { return std::fabs(a - b) < 1e-15 ? 0 : a < b ? -1 : 1; }

extern std::int32_t* g_counter;
inline void count() {
  if (g_counter) ++*g_counter;
}

// The frame's buffer (the primary one for an unknown id); none without a
// table.
RPDataBuffer* buffer_of(const RPExprContext* f);
// A row index of the frame's buffer, or -1.
std::int32_t valid_row(const RPExprContext* f, RPDataBuffer* b, std::int32_t row);

// The item of a column reference for the frame's row, released when the
// holder goes.
class Item {
 public:
  Item(const RPExprContext* f, const RPExprNode* columnNode);
  ~Item();
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  const void* value() const { return value_; }
  std::uint8_t type() const { return type_; }

 private:
  RPDataBuffer* buffer_ = nullptr;
  std::int32_t row_ = -1;
  std::int32_t column_ = 0;
  void* value_ = nullptr;
  bool copy_ = false;
  std::uint8_t type_ = 0;
};

// The in-place item of a column reference for the frame's row: true with
// the item (none for a null value) and its type when the row lives in
// memory and the current value is asked for; false sends the caller to
// Item, which reads every other case.
inline bool in_place_item(const RPExprContext* f, const RPExprNode* n, const void** value, std::uint8_t* type) {
  const auto* c = static_cast<const RPExprColumnNode*>(n);
  const RPDataTable* t = f->table;
  if (!t || c->original || f->buffer == RP_BUFFER_DELETE || f->buffer == RP_BUFFER_FILTER) return false;
  if (c->column < 1 || c->column >= t->columnCount) return false;
  const RPDataBuffer* b = t->primaryBuffer;
  const std::int32_t row = f->row + c->offset;
  if (!b || b->storageMode != RP_STORAGE_MEMORY || !b->rows || row < 0 || row >= b->rowCount) return false;
  *value = rpRowItems(b->rows[row])[c->column];
  *type = t->columns[c->column].type;
  return true;
}

// The items of the frame's row, looked up once for an evaluation: a row of
// the primary buffer in memory.
struct RowItems {
  void* const* items;
  const RPColumnInfo* columns;
  // Columns 1 to lastColumn are read in place: a column c is one of them
  // when c - 1, taken unsigned, is below it.
  std::uint32_t lastColumn;
};
// False when the frame's row is not such a row, or its table has no column
// slots (the general evaluators read those).
inline bool resolve_row(const RPExprContext* f, RowItems* out) {
  const RPDataTable* t = f->table;
  if (!t || f->buffer == RP_BUFFER_DELETE || f->buffer == RP_BUFFER_FILTER) return false;
  const RPDataBuffer* b = t->primaryBuffer;
  // A row count is never negative, so one unsigned test rules out both ends.
  const std::uint32_t slots = t->columnCount;
  if (!b || b->storageMode != RP_STORAGE_MEMORY || !b->rows ||
      static_cast<std::uint32_t>(f->row) >= static_cast<std::uint32_t>(b->rowCount) || slots == 0)
    return false;
  out->items = rpRowItems(b->rows[f->row]);
  out->columns = t->columns;
  out->lastColumn = slots - 1;
  return true;
}
// The row walk of numeric and comparison trees; what it does not know goes
// to the general evaluators below, which count every node.
double row_double(const RPExprNode* n, const RowItems& row, const RPExprContext* f);
std::int16_t row_generic(const RPExprNode* n, const RowItems& row, const RPExprContext* f);
double double_node(const RPExprNode* n, const RPExprContext* f);
std::int16_t generic_node(const RPExprNode* n, const RPExprContext* f);

// LIKE of a text column against a constant pattern and escape: the pattern
// compiled into out (kLikePatternUnits units); 1 when compiled, 0 when no
// text matches (no pattern or escape text, or an escape that ends the
// pattern), -1 when the node is not of that form or its pattern too long.
inline constexpr std::size_t kLikePatternUnits = 256;
int like_pattern(const RPExprNode* n, char16_t* out);

// ---- flat programs (rpevalflat.cpp)
// A tree made only of number columns, numbers, the four operations,
// negation, IF, number comparisons, logic and LIKE of a text column against
// a constant pattern is compiled into a run of steps kept after its root's
// record, in the root's block, and run per row without walking the nodes.

struct FlatStep;

// Column values kept for later operands, per program run.
inline constexpr int kFlatMaxKept = 8;

// What a run of a program reads besides its steps: the row, the frame it
// was asked for, and the column values read once for several operands.
struct FlatRun {
  RowItems row;
  const RPExprContext* f;
  double kept[kFlatMaxKept];
};

// A step takes its operands, and hands its result on to the next step (each
// step's jump is its own, and so predicted on its own); the last step gives
// the result.
// The top of the value stack comes in `top`, the values below it in memory
// before sp.
using FlatHandler = double (*)(const FlatStep* s, double* sp, FlatRun* run, double top);

// An operation on two operands (the IF's results: when true, when false):
// the value stack, or a column or number node read when the step runs.
struct FlatStep {
  FlatHandler run;
  const RPExprNode* x;  // a LIKE step: the LIKE node
  const RPExprNode* y;
  const char16_t* pattern;  // a LIKE step: the compiled pattern in the block, or none
  double xNumber, yNumber;  // the values of number operands, which never change after parsing
  std::uint8_t xSlot, ySlot;  // where a column operand's kept value is
};

inline constexpr int kFlatMaxDepth = 16;

struct FlatProgram {
  // The root's kind as compiled and whether the root is a condition, in one
  // word (flat_tag), which a run checks before it trusts the steps.
  std::uint32_t tag;
  std::uint16_t count;
  FlatStep steps[1];  // count entries
};

constexpr std::uint32_t flat_tag(std::int16_t kind, bool boolean) {
  return static_cast<std::uint16_t>(kind) | (boolean ? 0x10000u : 0u);
}

// The program begins after the largest operator record.
inline constexpr std::size_t kFlatProgramAt = (sizeof(RPExprOperands) + 7) / 8 * 8;

// The kinds of a root that can carry a program.
inline bool flat_kind(std::int16_t k) {
  static_assert(RP_NODE_LT == 0 && RP_NODE_DIVIDE < 64);
  constexpr std::uint64_t kOperators = 0x3Full | (((1ull << (RP_NODE_DIVIDE - RP_NODE_AND + 1)) - 1) << RP_NODE_AND);
  const auto u = static_cast<std::uint16_t>(k);
  return u < 64 ? (kOperators >> u) & 1 : u == 143;
}

inline const FlatProgram* flat_program(const RPExprNode* n) {
  return reinterpret_cast<const FlatProgram*>(reinterpret_cast<const char*>(n) + kFlatProgramAt);
}

// The root of a tree that can run as a program, made again in a block that
// carries the program; otherwise the root unchanged.
RPExprNode* flatten(RPExprCompileContext* env, RPExprNode* root);
RPExprNode* flatten_in(kvstg_context* storage, kvstg_pool* pool, RPExprNode* root);

// Runs the program of a node against the row and frame `run` holds: false
// when it carries none of that result (a condition or a number).
inline bool run_flat(const RPExprNode* n, bool boolean, FlatRun* run, double* out) {
  if (!(n->flags & RP_EXPR_FLAT)) return false;
  const FlatProgram* p = flat_program(n);
  if (p->tag != flat_tag(n->kind, boolean)) return false;
  double stack[kFlatMaxDepth];
  *out = p->steps[0].run(p->steps, stack, run, 0);
  return true;
}

// A text the holder releases.
class Text {
 public:
  Text(const RPExprNode* n, const RPExprContext* f) : f_(f), s_(rpEvalString(n, f)) {}
  ~Text() { rpExprStringRelease(f_->instance, s_); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  explicit operator bool() const { return s_ != nullptr; }
  const char16_t* c_str() const { return s_ ? s_->text : u""; }
  std::u16string_view view() const { return s_ ? std::u16string_view(s_->text) : std::u16string_view(); }
  RPExprString* get() const { return s_; }

 private:
  const RPExprContext* f_;
  RPExprString* s_;
};

// A single retrieval-argument value of an argument reference node.
bool single_argument(const RPExprContext* f, const RPExprNode* n, std::uint8_t* type, const void** value);

// The compute expression of a named computed object, or none.
const RPExprNode* compute_of(const RPExprContext* f, const char16_t* name);

// Whether the text is a real number: blanks, a sign, digits with one
// decimal point (the engine's or "."), an exponent, blanks. With groups the
// engine's thousands separator may follow a digit (unless it is the decimal
// point too); with lineBreaks CR and LF are blanks as well as space and tab.
bool is_real_text(std::u16string_view text, bool groups, bool lineBreaks);
// Numbers written under the locale's separators.
bool is_valid_real(std::u16string_view text);
// The text with the locale's separators made "." and no grouping.
std::u16string normalize_real(std::u16string_view text);
// The double that the start of the text forms; 0 when none.
double leading_double(std::u16string_view text);

// Comparisons of date-time records: the sign of a - b. A missing time part
// counts as midnight.
int compare_datetime(const SHTime& a, const SHTime& b);
int compare_time(const SHTime& a, const SHTime& b);

// An operand of a decimal IN, BETWEEN or CASE, where numbers and decimals
// meet: a number operand converted, any other as rpEvalDecimal gives it
// (which gives no value for a number).
void decimal_operand(const RPExprNode* n, const RPExprContext* f, SHDEC* out);

// The text of a concatenation operand of any type.
RPExprString* operand_text(const RPExprNode* n, const RPExprContext* f);

// The text of a column item (query mode included); none when the item is
// missing.
const char16_t* item_text(const Item& item);

}  // namespace rpeval

