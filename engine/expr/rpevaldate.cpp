// Date and time evaluation and the matching of CASE branches.
#include <cmath>
#include <cstring>

#include "base/picture/picture_parse.h"
#include "engine/expr/rpevalaggr.h"
#include "engine/expr/rpevalimpl.h"

using namespace rpeval;

namespace {

const RPExprNode* op(const RPExprNode* n, int i) { return static_cast<const RPExprOperands*>(n)->operand[i]; }

bool is_null(double v) { return v == RP_NULL_NUMBER; }

bool parse(SHTime* out, const char16_t* text, int kind) {
  SHTime t{};
  if (shdtParse(&t, text, kind) != SHDT_OK && shdtParseStringEx(&t, text, kind, 1) != 0) return false;
  *out = t;
  return true;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

void column(SHTime* out, const RPExprNode* n, const RPExprContext* f) {
  Item item(f, n);
  if (!item.value()) return;
  const bool query = f->instance && (f->instance->stateFlags & RP_STATE_QUERYMODE);
  if (!query) {
    std::memcpy(out, item.value(), sizeof *out);
    return;
  }
  const int kind = n->kind == 26 ? SHDT_KIND_DATE : n->kind == 27 ? SHDT_KIND_TIME : SHDT_KIND_DATETIME;
  if (!parse(out, item_text(item), kind)) *out = rpNullDateTime();
}

void from_text(SHTime* out, const RPExprNode* n, const RPExprContext* f, int kind) {
  Text s(op(n, 0), f);
  if (!s) return;
  // A time may be written with its date: the time part is taken.
  if (!parse(out, s.c_str(), kind) && !(kind == SHDT_KIND_TIME && parse(out, s.c_str(), SHDT_KIND_DATETIME))) return;
  if (kind == SHDT_KIND_TIME) out->year = SHTIME_NO_DATE;
}

void now(SHTime* out, const RPExprContext* f, bool timeOnly) {
  RPInstance* r = f->instance;
  SHTime t{};
  if (!(r && (r->stateFlags & RP_STATE_PRINTING) && rpEvalServices().PrintDateTime(r, &t))) shdtNow(&t);
  *out = t;
  if (timeOnly) out->year = SHTIME_NO_DATE;
}

void build_date(SHTime* out, const RPExprNode* n, const RPExprContext* f) {
  const double y = rpEvalDouble(op(n, 0), f);
  const double m = rpEvalDouble(op(n, 1), f);
  const double d = rpEvalDouble(op(n, 2), f);
  if (is_null(y) || is_null(m) || is_null(d)) return;
  if (y < 1 || y > 32000 || m < 1 || m > 12 || d < 1 || d > 31) return;
  const int year = static_cast<int>(y);
  const int month = static_cast<int>(m);
  const int day = static_cast<int>(d);
  // A day beyond the month's length makes no date.
  if (day > days_in_month(year, month)) return;
  shdtBuildTime(out, year, month, day, 0, 0, 0, 0);
  out->hour = SHTIME_NO_TIME;
}

void relative_time(SHTime* out, const RPExprNode* n, const RPExprContext* f) {
  SHTime t;
  rpEvalDateTime(&t, op(n, 0), f);
  const double s = rpEvalDouble(op(n, 1), f);
  if (!rpHasTime(t) || is_null(s)) return;
  const double total = t.hour * 3600.0 + t.minute * 60.0 + t.second + std::trunc(s);
  if (total < 0 || total >= 86400) return;
  const auto v = static_cast<std::int32_t>(total);
  SHTime r{};
  r.year = SHTIME_NO_DATE;
  r.hour = static_cast<std::uint8_t>(v / 3600);
  r.minute = static_cast<std::uint8_t>(v % 3600 / 60);
  r.second = static_cast<std::uint8_t>(v % 60);
  r.microseconds = t.microseconds;
  *out = r;
}

void relative_date(SHTime* out, const RPExprNode* n, const RPExprContext* f) {
  SHTime t;
  rpEvalDateTime(&t, op(n, 0), f);
  const double days = rpEvalDouble(op(n, 1), f);
  if (!rpHasDate(t) || is_null(days)) return;
  const double d = std::trunc(days);
  // A shift that leaves the years 1 to 32000 (which DATE accepts) gives no
  // date rather than a year that does not fit the record.
  if (d > 12000000.0 || d < -12000000.0) return;
  SHTime moved{};
  shdtRelativeDate(&moved, &t, static_cast<int>(d));
  const int year = moved.year + 1900;
  if (year < 1 || year > 32000) return;
  *out = moved;
}

void datetime_of(SHTime* out, const RPExprNode* n, const RPExprContext* f) {
  SHTime d;
  rpEvalDateTime(&d, op(n, 0), f);
  if (!rpHasDate(d)) return;
  SHTime r = d;
  r.hour = r.minute = r.second = 0;
  r.microseconds = 0;
  if (op(n, 1)) {
    SHTime t;
    rpEvalDateTime(&t, op(n, 1), f);
    if (!rpHasTime(t)) return;
    r.hour = t.hour;
    r.minute = t.minute;
    r.second = t.second;
    r.microseconds = t.microseconds;
  }
  *out = r;
}

void argument(SHTime* out, const RPExprNode* n, const RPExprContext* f) {
  std::uint8_t type = 0;
  const void* value = nullptr;
  if (!single_argument(f, n, &type, &value)) return;
  if (type == RP_ARGTYPE_DATETIME || type == RP_ARGTYPE_DATE || type == RP_ARGTYPE_TIME)
    std::memcpy(out, value, sizeof *out);
}

}  // namespace

void rpEvalDateTime(SHTime* out, const RPExprNode* n, const RPExprContext* f) {
  *out = rpNullDateTime();
  if (!n || !f) return;
  count();
  switch (n->kind) {
    case 26: case 27: case 28: column(out, n, f); return;
    case 31: *out = static_cast<const RPExprTimeNode*>(n)->value; out->hour = SHTIME_NO_TIME; return;
    case 32: *out = static_cast<const RPExprTimeNode*>(n)->value; out->year = SHTIME_NO_DATE; return;
    case 33: *out = static_cast<const RPExprTimeNode*>(n)->value; return;
    case RP_NODE_AGGREF: {
      AggregateValue a;
      if (aggregate_value(f, n, false, &a) && a.kind == RPAggregateResult::DateTime)
        std::memcpy(out, a.value, sizeof *out);
      return;
    }
    case 39: case 40: case 41: {
      const RPAttrValue* v = rpAsAttr(n);
      if (v->expr) rpEvalDateTime(out, v->expr, f);
      return;
    }
    case 129: relative_date(out, n, f); return;
    case 130: now(out, f, false); return;
    case 134: now(out, f, true); return;
    case 135: relative_time(out, n, f); return;
    case 160: from_text(out, n, f, SHDT_KIND_DATE); return;
    case 161: from_text(out, n, f, SHDT_KIND_DATETIME); return;
    case 162: from_text(out, n, f, SHDT_KIND_TIME); return;
    case 176: rpEvalDateTime(out, op(n, 0), f); out->hour = SHTIME_NO_TIME; return;
    case 177: build_date(out, n, f); return;
    case 178: rpEvalDateTime(out, op(n, 0), f); out->year = SHTIME_NO_DATE; return;
    case 179: datetime_of(out, n, f); return;
    case 184: case 187: {
      RPExprCallResult v;
      if (!rpEvalServices().CallFunction(f, static_cast<const RPExprCallNode*>(n), &v) || v.isNull) return;
      *out = v.time;
      if (n->kind == 187) out->year = SHTIME_NO_DATE;
      return;
    }
    case 202: case 203: rpEvalDateTime(out, op(n, rpEvalGeneric(op(n, 0), f) ? 1 : 2), f); return;
    case 206: case 207: rpEvalDateTime(out, compute_of(f, static_cast<const RPExprNameNode*>(n)->name), f); return;
    case 241: case 242: argument(out, n, f); return;
    case 260: case 261: {
      const auto* c = static_cast<const RPExprCaseNode*>(n);
      const std::uint16_t b = rpCaseMatchBranch(n, f);
      rpEvalDateTime(out, b < c->count ? c->branches[b].result : c->otherwise, f);
      if (n->kind == 261) out->year = SHTIME_NO_DATE;
      return;
    }
    default:
      return;
  }
}

// ---------------------------------------------------------------- CASE

namespace {

// A subject of one type, with the comparison of a test value to it.
struct Subject {
  std::int16_t type;
  double number = RP_NULL_NUMBER;
  SHDEC decimal{};
  SHTime time{};
  RPExprString* text = nullptr;

  // The order of a test value against the subject (value - subject); false
  // when the value is null.
  bool order(const RPExprNode* value, const RPExprContext* f, int* out) const {
    switch (type) {
      case RP_RESULT_NUMBER: {
        const double v = rpEvalDouble(value, f);
        if (v == RP_NULL_NUMBER) return false;
        *out = v < number ? -1 : v > number ? 1 : 0;
        return true;
      }
      case RP_RESULT_DECIMAL: {
        SHDEC v;
        decimal_operand(value, f, &v);
        if (rpIsNullDecimal(v)) return false;
        *out = shCompareDec(&v, &decimal);
        return true;
      }
      case RP_RESULT_STRING: {
        Text v(value, f);
        if (!v) return false;
        const int c = v.view().compare(std::u16string_view(text->text));
        *out = c < 0 ? -1 : c > 0 ? 1 : 0;
        return true;
      }
      case RP_RESULT_TIME: {
        SHTime v;
        rpEvalDateTime(&v, value, f);
        if (!rpHasTime(v)) return false;
        *out = compare_time(v, time);
        return true;
      }
      default: {
        SHTime v;
        rpEvalDateTime(&v, value, f);
        if (!rpHasDate(v)) return false;
        *out = compare_datetime(v, time);
        return true;
      }
    }
  }

  bool matches(const RPExprNode* test, const RPExprContext* f) const {
    int c = 0;
    switch (test->kind) {
      case 262: {
        int lo = 0;
        int hi = 0;
        if (!order(op(test, 0), f, &lo) || !order(op(test, 1), f, &hi)) return false;
        return lo <= 0 && hi >= 0;
      }
      case 263: return order(op(test, 0), f, &c) && c == 0;
      case 264: return order(op(test, 0), f, &c) && c <= 0;
      case 265: return order(op(test, 0), f, &c) && c < 0;
      case 266: return order(op(test, 0), f, &c) && c >= 0;
      case 267: return order(op(test, 0), f, &c) && c > 0;
      case 268: return order(op(test, 0), f, &c) && c != 0;
      default: return order(test, f, &c) && c == 0;
    }
  }
};

}  // namespace

std::uint16_t rpCaseMatchBranch(const RPExprNode* n, const RPExprContext* f) {
  constexpr std::uint16_t kNone = 65535;
  if (!n || !f) return kNone;
  const auto* c = static_cast<const RPExprCaseNode*>(n);
  Subject s;
  s.type = c->subjectType;
  switch (s.type) {
    case RP_RESULT_NUMBER:
      s.number = rpEvalDouble(c->subject, f);
      if (s.number == RP_NULL_NUMBER) return kNone;
      break;
    case RP_RESULT_DECIMAL:
      decimal_operand(c->subject, f, &s.decimal);
      if (rpIsNullDecimal(s.decimal)) return kNone;
      break;
    case RP_RESULT_STRING:
      s.text = rpEvalString(c->subject, f);
      if (!s.text) return kNone;
      break;
    case RP_RESULT_TIME:
      rpEvalDateTime(&s.time, c->subject, f);
      if (!rpHasTime(s.time)) return kNone;
      break;
    case RP_RESULT_DATE:
      rpEvalDateTime(&s.time, c->subject, f);
      if (!rpHasDate(s.time)) return kNone;
      break;
    default:
      return kNone;
  }
  std::uint16_t found = kNone;
  for (std::uint16_t b = 0; b < c->count && found == kNone; ++b) {
    const auto* list = static_cast<const RPExprValuesNode*>(c->branches[b].when);
    for (std::uint16_t i = 0; list && i < list->count; ++i) {
      if (s.matches(list->items[i], f)) {
        found = b;
        break;
      }
    }
  }
  rpExprStringRelease(f->instance, s.text);
  return found;
}
