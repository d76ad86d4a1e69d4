// Boolean evaluation: comparisons, logic, LIKE, IN, BETWEEN, MATCH, the
// IS... tests and the row-state functions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/picture/picture_parse.h"
#include "base/regex/kvregex.h"
#include "base/strings/kvstgstr.h"
#include "engine/expr/rpevalimpl.h"
#include "platform/text/text.h"

using namespace rpeval;

namespace {

const RPExprNode* op(const RPExprNode* n, int i) { return static_cast<const RPExprOperands*>(n)->operand[i]; }

bool is_null(double v) { return v == RP_NULL_NUMBER; }

// Every white-space character that the trimming of text comparisons removes.
bool is_white(char16_t c) {
  return (c >= 9 && c <= 13) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::u16string_view trim_right(std::u16string_view s) {
  std::size_t n = s.size();
  while (n && is_white(s[n - 1])) --n;
  return s.substr(0, n);
}

// The filter asks for comparisons by code point: its text ends, before
// trailing blanks, in " \s".
bool binary_comparison(const RPExprContext* f) {
  const RPAttrValue* filter = f->table ? f->table->filter : nullptr;
  if (!filter || !filter->text) return false;
  std::u16string_view t(filter->text);
  while (!t.empty() && t.back() == u' ') t.remove_suffix(1);
  return t.size() >= 3 && t.substr(t.size() - 3) == u" \\s";
}

int compare_units(std::u16string_view a, std::u16string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::int16_t compare_numbers(const RPExprNode* n, const RPExprContext* f, int offset) {
  const double a = rpEvalDouble(op(n, 0), f);
  const double b = rpEvalDouble(op(n, 1), f);
  if (is_null(a) || is_null(b)) return 0;
  return by_order(offset, number_order(a, b));
}

std::int16_t compare_decimals(const RPExprNode* n, const RPExprContext* f, int offset) {
  SHDEC a, b;
  rpEvalDecimal(op(n, 0), f, &a);
  rpEvalDecimal(op(n, 1), f, &b);
  if (rpIsNullDecimal(a) || rpIsNullDecimal(b)) return 0;
  const std::int16_t c = shCompareDec(&a, &b);
  if (c < -1 || c > 1) return 0;
  return by_order(offset, c);
}

std::int16_t compare_texts(const RPExprNode* n, const RPExprContext* f, int offset) {
  Text a(op(n, 0), f);
  Text b(op(n, 1), f);
  if (!a || !b) return 0;
  const std::u16string_view x = trim_right(a.view());
  const std::u16string_view y = trim_right(b.view());
  int order;
  if (binary_comparison(f)) {
    order = compare_units(x, y);
  } else {
    const std::u16string cx(x);
    const std::u16string cy(y);
    const std::int32_t c = kvp::text::lstrcmp(cx.c_str(), cy.c_str());
    order = c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  return by_order(offset, order);
}

std::int16_t compare_times(const RPExprNode* n, const RPExprContext* f, int offset) {
  SHTime a, b;
  rpEvalDateTime(&a, op(n, 0), f);
  rpEvalDateTime(&b, op(n, 1), f);
  if (!rpHasTime(a) || !rpHasTime(b)) return 0;
  return by_order(offset, compare_time(a, b));
}

std::int16_t compare_dates(const RPExprNode* n, const RPExprContext* f, int offset) {
  SHTime a, b;
  rpEvalDateTime(&a, op(n, 0), f);
  rpEvalDateTime(&b, op(n, 1), f);
  if (!rpHasDate(a) || !rpHasDate(b)) return 0;
  return by_order(offset, compare_datetime(a, b));
}

// Text column "=" text constant: exact, trailing blanks of either ignored.
std::int16_t column_equals(const RPExprNode* n, const RPExprContext* f) {
  Item item(f, op(n, 0));
  const char16_t* a = item_text(item);
  const RPExprString* constant = static_cast<const RPExprStringNode*>(op(n, 1))->text;
  if (!a || !constant) return 0;
  const char16_t* b = constant->text;
  while (*a && *a == *b) ++a, ++b;
  while (*a == u' ') ++a;
  while (*b == u' ') ++b;
  return *a == 0 && *b == 0;
}

std::int16_t between(const RPExprNode* n, const RPExprContext* f) {
  switch (n->kind) {
    case 254: {
      const double s = rpEvalDouble(op(n, 0), f);
      const double lo = rpEvalDouble(op(n, 1), f);
      const double hi = rpEvalDouble(op(n, 2), f);
      if (is_null(s) || is_null(lo) || is_null(hi)) return 0;
      return lo <= s && s <= hi;
    }
    case 334: {
      SHDEC s, lo, hi;
      decimal_operand(op(n, 0), f, &s);
      decimal_operand(op(n, 1), f, &lo);
      decimal_operand(op(n, 2), f, &hi);
      if (rpIsNullDecimal(s) || rpIsNullDecimal(lo) || rpIsNullDecimal(hi)) return 0;
      return shCompareDec(&s, &lo) >= 0 && shCompareDec(&s, &hi) <= 0;
    }
    case 255: {
      Text s(op(n, 0), f);
      Text lo(op(n, 1), f);
      Text hi(op(n, 2), f);
      if (!s || !lo || !hi) return 0;
      return compare_units(s.view(), lo.view()) >= 0 && compare_units(s.view(), hi.view()) <= 0;
    }
    case 256:
    case 257: {
      SHTime s, lo, hi;
      rpEvalDateTime(&s, op(n, 0), f);
      rpEvalDateTime(&lo, op(n, 1), f);
      rpEvalDateTime(&hi, op(n, 2), f);
      if (n->kind == 256) {
        if (!rpHasDate(s) || !rpHasDate(lo) || !rpHasDate(hi)) return 0;
        return compare_datetime(s, lo) >= 0 && compare_datetime(s, hi) <= 0;
      }
      if (!rpHasTime(s) || !rpHasTime(lo) || !rpHasTime(hi)) return 0;
      return compare_time(s, lo) >= 0 && compare_time(s, hi) <= 0;
    }
    default:
      return 0;
  }
}

std::int16_t in_list(const RPExprNode* n, const RPExprContext* f) {
  const auto* list = static_cast<const RPExprValuesNode*>(op(n, 1));
  if (!list) return 0;
  switch (n->kind) {
    case 249: {
      const double s = rpEvalDouble(op(n, 0), f);
      if (is_null(s)) return 0;
      for (std::uint16_t i = 0; i < list->count; ++i) {
        const double v = rpEvalDouble(list->items[i], f);
        if (!is_null(v) && v == s) return 1;
      }
      return 0;
    }
    case 333: {
      SHDEC s;
      decimal_operand(op(n, 0), f, &s);
      if (rpIsNullDecimal(s)) return 0;
      for (std::uint16_t i = 0; i < list->count; ++i) {
        SHDEC v;
        decimal_operand(list->items[i], f, &v);
        if (!rpIsNullDecimal(v) && shCompareDec(&s, &v) == 0) return 1;
      }
      return 0;
    }
    case 251: {
      Text s(op(n, 0), f);
      if (!s) return 0;
      for (std::uint16_t i = 0; i < list->count; ++i) {
        Text v(list->items[i], f);
        if (v && v.view() == s.view()) return 1;
      }
      return 0;
    }
    case 252:
    case 253: {
      SHTime s;
      rpEvalDateTime(&s, op(n, 0), f);
      const bool dates = n->kind == 252;
      if (dates ? !rpHasDate(s) : !rpHasTime(s)) return 0;
      for (std::uint16_t i = 0; i < list->count; ++i) {
        SHTime v;
        rpEvalDateTime(&v, list->items[i], f);
        if (dates ? !rpHasDate(v) : !rpHasTime(v)) continue;
        if ((dates ? compare_datetime(s, v) : compare_time(s, v)) == 0) return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

// A pattern compiled into out, which holds 2 * length + 10 units; false for
// an escape that ends the pattern.
bool compile_like(const char16_t* pattern, std::size_t length, char16_t esc, char16_t* out);

// The constant text of a string constant node, or none.
const char16_t* constant_text(const RPExprNode* n) {
  const RPExprString* s = static_cast<const RPExprStringNode*>(n)->text;
  return s ? s->text : nullptr;
}

// A text column of a row in memory against a constant pattern (the usual
// filter): read in place, with a short pattern compiled on the stack, so
// that nothing is allocated per row. False leaves the general road to it.
bool like_in_place(const RPExprNode* n, const RPExprContext* f, std::int16_t* answer) {
  if (!f->instance) return false;
  char16_t compiled[kLikePatternUnits];
  const int form = like_pattern(n, compiled);
  if (form < 0) return false;
  const void* value;
  std::uint8_t type;
  if (!in_place_item(f, op(n, 0), &value, &type)) return false;
  // The operands count as evaluated, as on the general road.
  count();
  count();
  const auto* text = static_cast<const char16_t*>(value);
  *answer = 0;
  if (!text || !constant_text(op(n, 1))) return true;
  if (op(n, 2)) count();
  if (form == 1) *answer = rpLikeMatch(text, compiled);
  return true;
}

}  // namespace

int rpeval::like_pattern(const RPExprNode* n, char16_t* out) {
  const RPExprNode* column = op(n, 0);
  const RPExprNode* pattern = op(n, 1);
  const RPExprNode* escape = op(n, 2);
  if (!column || !pattern || column->kind != RP_NODE_STRING_COLUMN || pattern->kind != RP_NODE_STRING) return -1;
  if (escape && escape->kind != RP_NODE_STRING) return -1;
  const char16_t* p = constant_text(pattern);
  const std::size_t length = p ? std::char_traits<char16_t>::length(p) : 0;
  if (2 * length + 10 > kLikePatternUnits) return -1;
  if (!p) return 0;
  char16_t esc = u'\x01';
  if (escape) {
    const char16_t* e = constant_text(escape);
    if (!e) return 0;
    if (e[0]) esc = e[0];
  }
  return compile_like(p, length, esc, out) ? 1 : 0;
}

namespace {

std::int16_t like(const RPExprNode* n, const RPExprContext* f) {
  std::int16_t inPlace;
  if (like_in_place(n, f, &inPlace)) return inPlace;
  Text s(op(n, 0), f);
  Text p(op(n, 1), f);
  if (!s || !p) return 0;
  const char16_t* escape = nullptr;
  Text e(op(n, 2), f);
  if (op(n, 2)) {
    if (!e) return 0;
    escape = e.c_str();
  }
  char16_t* compiled = rpLikeCompilePattern(p.c_str(), escape, f);
  if (!compiled) return 0;
  const std::int16_t answer = rpLikeMatch(s.c_str(), compiled);
  rpLikeFree(f, compiled);
  return answer;
}

std::int16_t match(const RPExprNode* n, const RPExprContext* f) {
  Text s(op(n, 0), f);
  Text p(op(n, 1), f);
  if (!s || !p || !f->instance) return 0;
  RPInstance* r = f->instance;
  std::int32_t capacity = static_cast<std::int32_t>(p.view().size());
  if (capacity < 2) capacity = 2;
  for (;;) {
    auto* program = static_cast<std::uint16_t*>(
        kvstg_alc(r->storage, static_cast<std::uint32_t>(capacity) * sizeof(std::uint16_t), r->pool));
    if (!program) return 0;
    const std::int32_t rc = shregExprCmpl(program, p.c_str(), capacity);
    if (rc == 1 && capacity < 1 << 20) {
      kvstg_fee(r->storage, program);
      capacity += 30;
      continue;
    }
    const std::int16_t answer = rc == 0 && shregExprMatch(s.c_str(), program) > 0 ? 1 : 0;
    kvstg_fee(r->storage, program);
    return answer;
  }
}

std::int16_t parses(const RPExprNode* n, const RPExprContext* f, int kind) {
  Text s(op(n, 0), f);
  if (!s) return 0;
  SHTime t{};
  if (shdtParse(&t, s.c_str(), kind) == SHDT_OK) return 1;
  return shdtParseStringEx(&t, s.c_str(), kind, 1) == 0 ? 1 : 0;
}

// The row of a row-state function: its operand (1-based) or the frame's.
std::int32_t state_row(const RPExprNode* operand, const RPExprContext* f, RPDataBuffer** buffer) {
  std::int32_t row = f->row;
  if (operand) {
    const double v = rpEvalDouble(operand, f);
    if (!is_null(v)) {
      const std::int32_t n = trunc_int32(v);
      row = n > INT32_MIN ? n - 1 : -1;
    }
  }
  *buffer = buffer_of(f);
  return valid_row(f, *buffer, row);
}

std::int16_t row_state(const RPExprNode* n, const RPExprContext* f) {
  RPDataBuffer* b = nullptr;
  const std::int32_t row = state_row(op(n, 0), f, &b);
  if (row < 0) return 0;
  const RPRowHeader* h = b->Header(row);
  if (!h) return 0;
  switch (n->kind) {
    case 245: return (h->status & RP_ROW_MODIFIED) ? 1 : 0;
    case 246: return (h->status & RP_ROW_NEW) ? 1 : 0;
    default: {
      if (!h->rowSlots || !f->table || f->table->ownRowSlot >= f->table->rowSlotCount) return 0;
      const RPRowSlot* slot = h->rowSlots[f->table->ownRowSlot];
      return slot && (slot->state & 0x8000) ? 1 : 0;
    }
  }
}

}  // namespace

namespace {

// A condition attribute answers its expression (the walk would count it):
// the node an evaluation starts from, none for an empty attribute.
inline const RPExprNode* generic_root(const RPExprNode* n) {
  return !g_counter && n->kind == 34 ? rpAsAttr(n)->expr : n;
}

// The answer for the frame's row from the node generic_root gave.
inline std::int16_t generic_from(const RPExprNode* n, const RPExprContext* f) {
  FlatRun run;
  if (!g_counter && resolve_row(f, &run.row)) {
    run.f = f;
    double v;
    if (run_flat(n, true, &run, &v)) return static_cast<std::int16_t>(v);
    return row_generic(n, run.row, f);
  }
  return generic_node(n, f);
}

}  // namespace

std::int16_t rpEvalGeneric(const RPExprNode* n, const RPExprContext* f) {
  if (!n || !f) return 0;
  n = generic_root(n);
  return n ? generic_from(n, f) : 0;
}

void rpEvalGenericRows(const RPExprNode* n, const RPExprContext* f, std::int32_t first, std::int32_t count,
                       std::int16_t* answers) {
  if (count <= 0) return;
  if (n && f) n = generic_root(n);
  if (!n || !f) {
    std::fill(answers, answers + count, static_cast<std::int16_t>(0));
    return;
  }
  RPExprContext frame = *f;
  FlatRun run;
  frame.row = first + count - 1;
  const bool inPlace = !g_counter && resolve_row(&frame, &run.row);
  frame.row = first;
  if (inPlace && resolve_row(&frame, &run.row) && (n->flags & RP_EXPR_FLAT) &&
      flat_program(n)->tag == flat_tag(n->kind, true)) {
    // The rows are all rows of the primary buffer in memory, and a program
    // changes no row: each run needs only its row's items.
    RPRow* const* rows = f->table->primaryBuffer->rows;
    const FlatProgram* program = flat_program(n);
    run.f = &frame;
    double stack[kFlatMaxDepth];
    for (std::int32_t k = count - 1; k >= 0; --k) {
      frame.row = first + k;
      run.row.items = rpRowItems(rows[first + k]);
      answers[k] = static_cast<std::int16_t>(program->steps[0].run(program->steps, stack, &run, 0));
    }
    return;
  }
  for (std::int32_t k = count - 1; k >= 0; --k) {
    frame.row = first + k;
    answers[k] = generic_from(n, &frame);
  }
}

[[gnu::noinline]] std::int16_t rpeval::generic_node(const RPExprNode* n, const RPExprContext* f) {
  count();
  const std::int16_t k = n->kind;
  if (k >= 0 && k <= 5) return compare_numbers(n, f, k);
  if (k >= 6 && k <= 11) return compare_texts(n, f, k - 6);
  if (k >= 12 && k <= 17) return compare_times(n, f, k - 12);
  if (k >= 18 && k <= 23) return compare_dates(n, f, k - 18);
  if (k >= 286 && k <= 291) return compare_decimals(n, f, k - 286);
  switch (k) {
    case 34: {
      const RPAttrValue* v = rpAsAttr(n);
      return v->expr ? rpEvalGeneric(v->expr, f) : 0;
    }
    case 44: {
      const std::int16_t a = rpEvalGeneric(op(n, 0), f);
      if (a == -1) return -1;
      if (a == 0) return 0;
      return rpEvalGeneric(op(n, 1), f);
    }
    case 45: {
      const std::int16_t a = rpEvalGeneric(op(n, 0), f);
      if (a == 1) return 1;
      return rpEvalGeneric(op(n, 1), f);
    }
    case 46: {
      const std::int16_t a = rpEvalGeneric(op(n, 0), f);
      return a == 0 ? 1 : a == 1 ? 0 : a;
    }
    case 146: return match(n, f);
    case 186: {
      RPExprCallResult v;
      if (!rpEvalServices().CallFunction(f, static_cast<const RPExprCallNode*>(n), &v) || v.isNull) return 0;
      return v.boolean;
    }
    case 149: {
      Text s(op(n, 0), f);
      return s && is_valid_real(s.view()) ? 1 : 0;
    }
    case 150: return parses(n, f, SHDT_KIND_TIME);
    case 154: return parses(n, f, SHDT_KIND_DATE);
    case 155: return parses(n, f, SHDT_KIND_DATETIME);
    case 151: return is_null(rpEvalDouble(op(n, 0), f)) ? 1 : 0;
    case 152: {
      Text s(op(n, 0), f);
      return s ? 0 : 1;
    }
    case 153: {
      SHTime t;
      rpEvalDateTime(&t, op(n, 0), f);
      return !rpHasDate(t) && !rpHasTime(t) ? 1 : 0;
    }
    case 156: case 245: case 246: return row_state(n, f);
    case 248: return like(n, f);
    case 249: case 251: case 252: case 253: case 333: return in_list(n, f);
    case 254: case 255: case 256: case 257: case 334: return between(n, f);
    case 271: return column_equals(n, f);
    case 338: {
      RPDataBuffer* b = nullptr;
      const std::int32_t row = state_row(op(n, 0), f, &b);
      if (row < 0) return 0;
      std::int32_t level = 0;
      if (op(n, 1)) {
        const double v = rpEvalDouble(op(n, 1), f);
        if (!is_null(v)) {
          const std::int32_t n = trunc_int32(v);
          level = n > INT32_MIN ? n - 1 : -1;
        }
      }
      return rpEvalServices().GetExpanded(f->instance, row, level) ? 1 : 0;
    }
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- LIKE

char16_t* rpLikeCompilePattern(const char16_t* pattern, const char16_t* escape, const RPExprContext* f) {
  if (!pattern || !f || !f->instance) return nullptr;
  const char16_t esc = escape && escape[0] ? escape[0] : u'\x01';
  const std::size_t length = std::char_traits<char16_t>::length(pattern);
  RPInstance* r = f->instance;
  auto* out = static_cast<char16_t*>(
      kvstg_alc(r->storage, static_cast<std::uint32_t>((2 * length + 10) * sizeof(char16_t)), r->pool));
  if (!out) return nullptr;
  if (!compile_like(pattern, length, esc, out)) {
    kvstg_fee(r->storage, out);
    return nullptr;
  }
  return out;
}

namespace {

bool compile_like(const char16_t* pattern, std::size_t length, char16_t esc, char16_t* out) {
  std::size_t o = 0;
  bool afterWildcard = false;
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t c = pattern[i];
    if (c == esc) {
      if (i + 1 >= length) return false;
      out[o++] = pattern[++i];
      continue;
    }
    if (!afterWildcard) {
      if (c == u'%') {
        out[o++] = 2;
        afterWildcard = true;
      } else if (c == u'_') {
        out[o++] = 1;
      } else {
        out[o++] = c;
      }
      continue;
    }
    if (c == u'%') {
      // "%%" is one wildcard.
      if (o && out[o - 1] == 2) continue;
      out[o++] = 3;
      out[o++] = 2;
    } else if (c == u'_') {
      // A single character right after a wildcard: the wildcard still ends
      // the pattern or a literal run, so the character goes first.
      if (o && out[o - 1] == 2) {
        out[o - 1] = 1;
        out[o++] = 2;
        continue;
      }
      out[o++] = 3;
      out[o++] = 1;
      afterWildcard = false;
    } else {
      out[o++] = c;
    }
  }
  if (afterWildcard) {
    if (o && out[o - 1] == 2) {
      out[o - 1] = 4;
    } else {
      out[o++] = 3;
    }
  }
  out[o] = 0;
  return true;
}

}  // namespace

void rpLikeFree(const RPExprContext* f, char16_t* compiled) {
  if (compiled && f && f->instance) kvstg_fee(f->instance->storage, compiled);
}

std::int16_t rpLikeMatch(const char16_t* text, const char16_t* compiled) {
  if (!text || !compiled) return 0;
  enum { None, Failed, Matched } outcome = None;
  const char16_t* p = compiled;
  const char16_t* t = text;
  const char16_t* back = nullptr;
  bool segment = false;
  while (*p && *t && outcome == None) {
    if (!segment) {
      if (*p == 1) {
        ++p;
        ++t;
      } else if (*p == 2) {
        ++p;
        segment = true;
      } else if (*p == 4) {
        outcome = Matched;
      } else if (*p == *t) {
        ++p;
        ++t;
      } else if (!back) {
        outcome = Failed;
      } else {
        p = back;
        segment = true;
      }
      continue;
    }
    back = p;
    const char16_t* q = p;
    const char16_t* u = t;
    while (*q && *q != 3 && *u && *q == *u) ++q, ++u;
    if (*q == 3) {
      if (q[1] || !*u) {
        p = q + 1;
        t = u;
        segment = false;
      } else {
        ++t;
      }
    } else if (*u) {
      ++t;
    } else {
      outcome = Failed;
    }
  }
  if (*p == 4) ++p;
  if (*p) return outcome == Matched ? 1 : 0;
  return !*t || outcome == Matched ? 1 : 0;
}
