// Numeric and decimal evaluation, the numeric built-in functions, and what
// every evaluator shares: rows, items, computed objects and number texts.
#include <cmath>
#include <cstring>
#include <string>

#include "base/render/realtext.h"
#include "base/seams/seams.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/table/rpstorage.h"
#include "engine/definition/util/rpunits.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/rpevalaggr.h"
#include "engine/expr/rpevalimpl.h"
#include "platform/profile/profile.h"
#include <filesystem>

namespace rpeval {

std::int32_t* g_counter = nullptr;

RPDataBuffer* buffer_of(const RPExprContext* f) {
  if (!f || !f->table) return nullptr;
  if (f->buffer == RP_BUFFER_DELETE || f->buffer == RP_BUFFER_FILTER) return f->table->BufferById(f->buffer);
  return f->table->primaryBuffer;
}

std::int32_t valid_row(const RPExprContext*, RPDataBuffer* b, std::int32_t row) {
  if (!b || !b->rows || row < 0 || row >= b->rowCount) return -1;
  return row;
}

Item::Item(const RPExprContext* f, const RPExprNode* n) {
  const auto* c = static_cast<const RPExprColumnNode*>(n);
  if (!f || !f->table || !c || c->column < 1 || c->column >= f->table->columnCount) return;
  buffer_ = buffer_of(f);
  row_ = valid_row(f, buffer_, f->row + c->offset);
  if (row_ < 0) return;
  column_ = c->column;
  type_ = f->table->columns[column_].type;
  if (buffer_->storageMode == RP_STORAGE_MEMORY && !c->original) {
    // Items in memory are read in place.
    value_ = rpRowItems(buffer_->rows[row_])[column_];
    return;
  }
  value_ = buffer_->GetItemValue(row_, column_, c->original != 0, &copy_);
}

Item::~Item() {
  if (copy_ && value_) buffer_->FreeItemCopy(row_, column_, value_);
}

const char16_t* item_text(const Item& item) { return static_cast<const char16_t*>(item.value()); }

bool single_argument(const RPExprContext* f, const RPExprNode* n, std::uint8_t* type, const void** value) {
  RPArgumentValue a;
  if (!f || !f->table || !rpEvalServices().Argument(f->table, static_cast<const RPExprArgRefNode*>(n)->index, &a))
    return false;
  if (a.count != -1 || !a.value) return false;
  *type = a.type;
  *value = a.value;
  return true;
}

const RPExprNode* compute_of(const RPExprContext* f, const char16_t* name) {
  if (!f || !f->instance || !name || !f->instance->nameTable) return nullptr;
  auto* def = static_cast<RPObjectDef*>(shhash_search(f->instance->nameTable, name));
  if (!def || def->kind != RP_GOB_COMPUTE) return nullptr;
  RPAttrValue* v = rpExprServices().ComputeExpression(def);
  if (!v) return nullptr;
  return v->expr ? v->expr : rpAsNode(v);
}

bool is_real_text(std::u16string_view text, bool groups, bool lineBreaks) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  const char16_t point = rpEngineDecimalPoint();
  const char16_t group = groups ? rpEngineThousandsSeparator() : u'\0';
  const bool grouping = groups && group != point;
  const auto blank = [lineBreaks](char16_t c) {
    return c == u' ' || c == u'\t' || (lineBreaks && (c == u'\r' || c == u'\n'));
  };
  while (i < n && blank(text[i])) ++i;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
  std::size_t digits = 0;
  while (i < n && ((text[i] >= u'0' && text[i] <= u'9') || (grouping && digits && text[i] == group))) {
    if (!grouping || text[i] != group) ++digits;
    ++i;
  }
  if (i < n && (text[i] == point || text[i] == u'.')) {
    ++i;
    while (i < n && text[i] >= u'0' && text[i] <= u'9') ++i, ++digits;
  }
  if (!digits) return false;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
    std::size_t e = 0;
    while (i < n && text[i] >= u'0' && text[i] <= u'9') ++i, ++e;
    if (!e) return false;
  }
  while (i < n && blank(text[i])) ++i;
  return i == n;
}

// User input as a real number, with the engine's separators.
bool is_valid_real(std::u16string_view text) {
  const std::u16string s(text);
  return shIsValidRealWeb(s.c_str(), rpEngineDecimalPoint(), rpEngineThousandsSeparator()) != 0;
}

std::u16string normalize_real(std::u16string_view text) {
  std::u16string out(text);
  shNormalizeRealWeb(out.data(), out.c_str(), rpEngineDecimalPoint(), rpEngineThousandsSeparator());
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  return out;
}

double leading_double(std::u16string_view text) {
  const std::u16string s(text);
  return kvstg_strtod_imp(s.c_str(), nullptr);
}

void decimal_operand(const RPExprNode* n, const RPExprContext* f, SHDEC* out) {
  if (!n || rpExprResultType(n) != RP_RESULT_NUMBER) {
    rpEvalDecimal(n, f, out);
    return;
  }
  const double v = rpEvalDouble(n, f);
  *out = SHDEC{};
  out->flags = SHDEC_OVERFLOW;
  if (v == RP_NULL_NUMBER) return;
  SHDEC d{};
  d.scale = 2;
  shDoubleToDec(&d, &v);
  *out = d;
}

int compare_time(const SHTime& a, const SHTime& b) {
  const int d = shdtDiffTime(&a, &b);
  if (d) return d < 0 ? -1 : 1;
  if (a.microseconds != b.microseconds) return a.microseconds < b.microseconds ? -1 : 1;
  return 0;
}

int compare_datetime(const SHTime& a, const SHTime& b) {
  const int d = shdtDiffDate(&a, &b);
  if (d) return d < 0 ? -1 : 1;
  SHTime x = a;
  SHTime y = b;
  if (!rpHasTime(x)) x.hour = x.minute = x.second = 0, x.microseconds = 0;
  if (!rpHasTime(y)) y.hour = y.minute = y.second = 0, y.microseconds = 0;
  return compare_time(x, y);
}

}  // namespace rpeval

using namespace rpeval;

namespace {

RPEvalServices g_baseEvalServices;
RPEvalServices* g_evalServices = nullptr;
KV_SEAM_REGISTER_ONE(g_evalServicesRegistration, "rpSetEvalServices", "evalServices", g_evalServices == nullptr,
                     KV_SEAM_STANDIN("none is installed"));

std::uint32_t g_random = 1;

const RPExprNode* op(const RPExprNode* n, int i) { return static_cast<const RPExprOperands*>(n)->operand[i]; }

bool is_null(double v) { return v == RP_NULL_NUMBER; }

// NaN and infinite results give the null number.
double finite_or_null(double v) { return std::isfinite(v) ? v : RP_NULL_NUMBER; }

SHDEC null_dec() {
  SHDEC d{};
  d.flags = SHDEC_OVERFLOW;
  return d;
}

double decimal_to_double(const SHDEC& d) {
  if (rpIsNullDecimal(d)) return RP_NULL_NUMBER;
  double v = 0;
  return shDecToDouble(&v, &d) ? v : RP_NULL_NUMBER;
}

// A scale so fine that x times it leaves the doubles keeps x as it is: x
// has no digits that far out. A scale so coarse that it is 0 makes every
// number 0.
double round_to(double x, double n) {
  const double p = std::pow(10.0, n);
  if (p == 0) return 0;
  const double v = x * p;
  if (!std::isfinite(v)) return x;
  int e = 0;
  double r;
  if (v >= 0) {
    const double m = std::frexp(v + 0.5, &e);
    r = std::floor(std::ldexp(m + 1e-16, e));
  } else {
    const double m = std::frexp(v - 0.5, &e);
    r = std::ceil(std::ldexp(m - 1e-16, e));
  }
  return r / p;
}

double truncate_to(double x, double n) {
  const double p = std::pow(10.0, n);
  if (p == 0) return 0;
  const double v = x * p;
  if (!std::isfinite(v)) return x;
  return (v >= 0 ? std::floor(v + 5e-15) : std::ceil(v - 5e-15)) / p;
}

double power(double x, double y) {
  if (x >= 0 || y <= 0 || y >= 1) return finite_or_null(std::pow(x, y));
  const double t = 1 / y;
  if (t != std::floor(t)) return RP_NULL_NUMBER;
  if (std::fmod(t, 2.0) == 0) return RP_NULL_NUMBER;
  return -std::pow(-x, y);
}

double factorial(double x) {
  if (x != std::floor(x) || x < 1 || x >= 171) return RP_NULL_NUMBER;
  double f = 1;
  for (double k = 2; k <= x; ++k) f *= k;
  return f;
}

// The search offset of POS from its optional start.
std::int32_t pos_offset(double start) {
  if (is_null(start) || start > 32767) return 32766;
  if (start > 0) {
    const auto i = static_cast<std::int32_t>(start);
    return i >= 2 ? i - 1 : 0;
  }
  return 0;
}

double pos(const RPExprNode* n, const RPExprContext* f, bool ansi) {
  Text s(op(n, 0), f);
  Text t(op(n, 1), f);
  std::int32_t offset = 0;
  if (op(n, 2)) {
    const double start = rpEvalDouble(op(n, 2), f);
    if (is_null(start)) return RP_NULL_NUMBER;
    offset = pos_offset(start);
  }
  if (!s || !t) return RP_NULL_NUMBER;
  if (!ansi) {
    const std::u16string_view a = s.view();
    const std::u16string_view b = t.view();
    if (a.empty() || b.empty() || static_cast<std::size_t>(offset) >= a.size()) return 0;
    const std::size_t at = a.find(b, static_cast<std::size_t>(offset));
    return at == std::u16string_view::npos ? 0 : static_cast<double>(at + 1);
  }
  RPInstance* r = f->instance;
  char* a = kvstg_strtoansidup(r->storage, s.c_str(), r->pool);
  char* b = kvstg_strtoansidup(r->storage, t.c_str(), r->pool);
  double result = -1;
  if (a && b) {
    const std::string_view x(a);
    const std::string_view y(b);
    if (x.empty() || y.empty() || static_cast<std::size_t>(offset) >= x.size()) {
      result = 0;
    } else {
      const std::size_t at = x.find(y, static_cast<std::size_t>(offset));
      result = at == std::string_view::npos ? 0 : static_cast<double>(at + 1);
    }
  }
  if (a) kvstg_fee(r->storage, a);
  if (b) kvstg_fee(r->storage, b);
  return result;
}

double lastpos(const RPExprNode* n, const RPExprContext* f) {
  Text s(op(n, 0), f);
  Text t(op(n, 1), f);
  std::int64_t limit = -1;
  if (op(n, 2)) {
    const double length = rpEvalDouble(op(n, 2), f);
    if (is_null(length)) return RP_NULL_NUMBER;
    limit = length > 32767 ? 32767 : length <= 0 ? 0 : static_cast<std::int64_t>(length);
  }
  if (!s || !t) return RP_NULL_NUMBER;
  const std::u16string_view a = s.view();
  const std::u16string_view b = t.view();
  if (limit < 0 || static_cast<std::size_t>(limit) > a.size()) limit = static_cast<std::int64_t>(a.size());
  if (a.empty() || b.empty() || limit == 0) return 0;
  const std::u16string_view head = a.substr(0, static_cast<std::size_t>(limit));
  const std::size_t at = head.rfind(b);
  return at == std::u16string_view::npos ? 0 : static_cast<double>(at + 1);
}

double text_long(const RPExprNode* n, const RPExprContext* f, bool integer) {
  Text s(op(n, 0), f);
  if (!s) return RP_NULL_NUMBER;
  if (!is_valid_real(s.view())) return 0;
  const std::u16string norm = normalize_real(s.view());
  if (norm.find_first_of(u".eE") != std::u16string::npos) return RP_NULL_NUMBER;
  const double v = leading_double(norm);
  if (v > 2147483647.0 || v < -2147483648.0) return 0;
  if (integer && (v > 32767 || v < -32768)) return 0;
  return v;
}

double date_part(const RPExprNode* n, const RPExprContext* f) {
  SHTime t;
  rpEvalDateTime(&t, op(n, 0), f);
  switch (n->kind) {
    case 131: return rpHasDate(t) ? t.year + 1900 : RP_NULL_NUMBER;
    case 128: return rpHasDate(t) ? t.month + 1 : RP_NULL_NUMBER;
    case 124: return rpHasDate(t) ? t.day : RP_NULL_NUMBER;
    case 125: return rpHasDate(t) ? shdtDayOfWeek(&t) + 1 : RP_NULL_NUMBER;
    case 132: return rpHasTime(t) ? t.hour : RP_NULL_NUMBER;
    case 133: return rpHasTime(t) ? t.minute : RP_NULL_NUMBER;
    case 136: return rpHasTime(t) ? t.second : RP_NULL_NUMBER;
    default: return RP_NULL_NUMBER;
  }
}

double attr_text_number(const RPExprNode* n, const RPExprContext* f) {
  const RPAttrValue* v = rpAsAttr(n);
  if (v->expr) {
    Text t(v->expr, f);
    if (t) return leading_double(normalize_real(t.view()));
  }
  if (v->constant.text) return leading_double(normalize_real(v->constant.text));
  return RP_NULL_NUMBER;
}

double argument_double(const RPExprNode* n, const RPExprContext* f) {
  std::uint8_t type = 0;
  const void* value = nullptr;
  if (!single_argument(f, n, &type, &value)) return RP_NULL_NUMBER;
  if (type == RP_ARGTYPE_NUMBER) return *static_cast<const double*>(value);
  if (type == RP_ARGTYPE_DECIMAL) return decimal_to_double(*static_cast<const SHDEC*>(value));
  return RP_NULL_NUMBER;
}

double rgb(double r, double g, double b) {
  // The low byte of the truncated number, for numbers of any size.
  const auto low = [](double v) {
    double m = std::fmod(std::trunc(v), 256.0);
    if (m < 0) m += 256.0;
    return static_cast<std::int64_t>(m);
  };
  return static_cast<double>(low(r) + low(g) * 256 + low(b) * 65536);
}

double profile_int(const RPExprNode* n, const RPExprContext* f) {
  Text file(op(n, 0), f);
  Text section(op(n, 1), f);
  Text key(op(n, 2), f);
  const double fallback = rpEvalDouble(op(n, 3), f);
  if (!file || !section || !key || is_null(fallback)) return RP_NULL_NUMBER;
  std::u16string name(file.view());
  std::u16string located;
  if (rpEvalServices().LocateFile(f->instance, name.c_str(), &located)) name = located;
  const std::int32_t d = trunc_int32(fallback);
  std::error_code error;
  if (name.empty() || !std::filesystem::is_regular_file(std::filesystem::path(name), error)) return d;
  return kvp::profile::get_private_profile_int(section.c_str(), key.c_str(), d, name.c_str());
}

double font_height(const RPExprNode* n, const RPExprContext* f) {
  const RPExprNode* a = op(n, 0);
  RPObjectDef* object = nullptr;
  if (a && a->kind >= 24 && a->kind <= 28 && f->table) {
    const std::int16_t c = static_cast<const RPExprColumnNode*>(a)->column;
    if (c >= 1 && c < f->table->columnCount) object = f->table->columns[c].object;
  } else if (a && a->kind >= 204 && a->kind <= 207 && f->instance && f->instance->nameTable) {
    object = static_cast<RPObjectDef*>(shhash_search(f->instance->nameTable, static_cast<const RPExprNameNode*>(a)->name));
  }
  std::int32_t pixels = object ? rpEvalServices().FontHeight(f->instance, object) : -1;
  if (pixels < 0) pixels = 15;
  return rpPixelsToUnitsY(f->instance, pixels);
}

double page(const RPExprNode* n, const RPExprContext* f) {
  RPEvalServices& s = rpEvalServices();
  std::int32_t count = s.PageCount(f->instance, f->row);
  if (count < 1) count = 1;
  if (n->kind == 169) return count;
  // PAGEABS adds the pages of the groups before the row's page-count group
  // to a page already limited by that group's count.
  std::int32_t p = s.Page(f->instance, f->row, n->kind == 276);
  if (p < 1) p = 1;
  if (n->kind == 168 && p > count) p = count;
  return p;
}

bool is_decimal_node(std::int16_t k) {
  switch (k) {
    case 284: case 285: case 292: case 293: case 294: case 295: case 296: case 299: case 301: case 310: case 311:
    case 312: case 313: case 314: case 317: case 318: case 323: case 324: case 327: case 328: case 329: case 330:
    case 331: case 335: case 336: case 337:
      return true;
    default:
      return false;
  }
}

}  // namespace

RPEvalServices* rpSetEvalServices(RPEvalServices* services) {
  RPEvalServices* previous = g_evalServices;
  g_evalServices = services;
  return previous;
}

RPEvalServices& rpEvalServices() { return g_evalServices ? *g_evalServices : g_baseEvalServices; }

namespace {
RPPageViewSizes g_pageViewSizes = nullptr;
}  // namespace

void rpSetPageViewSizes(RPPageViewSizes sizes) { g_pageViewSizes = sizes; }

double RPEvalServices::PageView(RPInstance* instance, std::int16_t kind) {
  if (kind >= 340 && kind <= 346 && g_pageViewSizes) return g_pageViewSizes(instance, kind);
  return RP_NULL_NUMBER;
}

void rpEvalSetCounter(std::int32_t* counter) { rpeval::g_counter = counter; }

std::int32_t rpRandomNext() {
  g_random = g_random * 214013u + 2531011u;
  return static_cast<std::int32_t>((g_random >> 16) & 0x7FFF);
}

void rpRandomSeed(std::uint32_t seed) { g_random = seed; }

SHTime rpNullDateTime() {
  SHTime t{};
  t.year = SHTIME_NO_DATE;
  t.hour = SHTIME_NO_TIME;
  return t;
}

double rpItemToDouble(std::uint8_t type, const void* item) {
  if (!item) return RP_NULL_NUMBER;
  switch (type) {
    case RP_TYPE_NUMBER: {
      double v;
      std::memcpy(&v, item, sizeof v);
      return v;
    }
    case RP_TYPE_DECIMAL: {
      SHDEC d;
      std::memcpy(&d, item, sizeof d);
      return decimal_to_double(d);
    }
    case RP_TYPE_REAL: {
      float v;
      std::memcpy(&v, item, sizeof v);
      return v;
    }
    case RP_TYPE_LONG: {
      std::int32_t v;
      std::memcpy(&v, item, sizeof v);
      return v;
    }
    case RP_TYPE_ULONG: {
      std::uint32_t v;
      std::memcpy(&v, item, sizeof v);
      return v;
    }
    default:
      return RP_NULL_NUMBER;
  }
}

namespace {
double eval_double_general(const RPExprNode* n, const RPExprContext* f);
}  // namespace

// Unless nodes are being counted, a row in memory is walked by the row walk.
double rpEvalDouble(const RPExprNode* n, const RPExprContext* f) {
  if (!n || !f) return RP_NULL_NUMBER;
  FlatRun run;
  if (!g_counter && resolve_row(f, &run.row)) {
    run.f = f;
    double v;
    if (run_flat(n, false, &run, &v)) return v;
    return row_double(n, run.row, f);
  }
  return double_node(n, f);
}

// The kinds that most numeric expressions are made of (column reads of rows
// in memory, numbers, the four operations, negation and IF) are evaluated
// here without the general evaluator's frame; every other kind, and every
// other way of reading an item, goes there.
[[gnu::noinline]] double rpeval::double_node(const RPExprNode* n, const RPExprContext* f) {
  count();
  switch (n->kind) {
    case 24: {
      const void* value;
      std::uint8_t type;
      if (in_place_item(f, n, &value, &type)) return rpItemToDouble(type, value);
      break;
    }
    case 29: return static_cast<const RPExprNumberNode*>(n)->value;
    case 47: {
      const double x = rpEvalDouble(op(n, 0), f);
      return is_null(x) ? RP_NULL_NUMBER : -x;
    }
    case 48: case 49: case 50: case 51: {
      const double x = rpEvalDouble(op(n, 0), f);
      const double y = rpEvalDouble(op(n, 1), f);
      if (is_null(x) || is_null(y)) return RP_NULL_NUMBER;
      switch (n->kind) {
        case 48: return x * y;
        case 49: return x + y;
        case 50: return x - y;
        default: return y == 0 ? RP_NULL_NUMBER : x / y;
      }
    }
    case 143: return rpEvalDouble(op(n, rpEvalGeneric(op(n, 0), f) ? 1 : 2), f);
    default: break;
  }
  return eval_double_general(n, f);
}

namespace {

double eval_double_general(const RPExprNode* n, const RPExprContext* f) {
  const std::int16_t k = n->kind;
  const auto unary = [&](double (*fn)(double)) {
    const double x = rpEvalDouble(op(n, 0), f);
    return is_null(x) ? RP_NULL_NUMBER : fn(x);
  };
  const auto binary = [&](double (*fn)(double, double)) {
    const double x = rpEvalDouble(op(n, 0), f);
    const double y = rpEvalDouble(op(n, 1), f);
    return is_null(x) || is_null(y) ? RP_NULL_NUMBER : fn(x, y);
  };
  switch (k) {
    case 24: {
      Item item(f, n);
      return rpItemToDouble(item.type(), item.value());
    }
    case 29: return static_cast<const RPExprNumberNode*>(n)->value;
    case 35: {
      const RPAttrValue* v = rpAsAttr(n);
      const double x = v->expr ? rpEvalDouble(v->expr, f) : RP_NULL_NUMBER;
      return is_null(x) ? v->constant.number : x;
    }
    case 36: {
      const RPAttrValue* v = rpAsAttr(n);
      const double x = v->expr ? rpEvalDouble(v->expr, f) : RP_NULL_NUMBER;
      return is_null(x) ? v->constant.integer : x;
    }
    case 37: return attr_text_number(n, f);
    case 47: return unary([](double x) { return -x; });
    case 48: return binary([](double x, double y) { return x * y; });
    case 49: return binary([](double x, double y) { return x + y; });
    case 50: return binary([](double x, double y) { return x - y; });
    case 51: return binary([](double x, double y) { return y == 0 ? RP_NULL_NUMBER : x / y; });
    case 159: return binary(power);
    case 185: {
      RPExprCallResult v;
      if (!rpEvalServices().CallFunction(f, static_cast<const RPExprCallNode*>(n), &v) || v.isNull)
        return RP_NULL_NUMBER;
      return v.number;
    }
    case 204: return rpEvalDouble(compute_of(f, static_cast<const RPExprNameNode*>(n)->name), f);
    case RP_NODE_AGGREF: {
      AggregateValue a;
      if (!aggregate_value(f, n, false, &a)) return RP_NULL_NUMBER;
      if (a.kind == RPAggregateResult::Number) {
        double v;
        std::memcpy(&v, a.value, sizeof v);
        return v;
      }
      if (a.kind == RPAggregateResult::Decimal) return decimal_to_double(*static_cast<const SHDEC*>(a.value));
      return RP_NULL_NUMBER;
    }
    case RP_NODE_CUMSUM_REF: {
      const void* v = cumulative_value(f, n);
      double d = RP_NULL_NUMBER;
      if (v) std::memcpy(&d, v, sizeof d);
      return d;
    }
    case 191: case 192: case 193: case 194: case 198:
    case 228: case 229: case 230: case 231: case 235:
      return crosstab_double(f, n);
    case 239: return argument_double(n, f);
    case 143: return rpEvalDouble(op(n, rpEvalGeneric(op(n, 0), f) ? 1 : 2), f);
    case 258: {
      const auto* c = static_cast<const RPExprCaseNode*>(n);
      const std::uint16_t b = rpCaseMatchBranch(n, f);
      return rpEvalDouble(b < c->count ? c->branches[b].result : c->otherwise, f);
    }
    // Mathematical functions.
    case 138: return unary([](double x) { return x >= 0 ? x : -x; });
    case 108: return unary([](double x) { return std::ceil(x); });
    case 112: return unary([](double x) { return std::floor(x); });
    case 119: return unary([](double x) { return x < 0 ? -1.0 : x > 0 ? 1.0 : 0.0; });
    case 121: return unary([](double x) { return x < 0 ? RP_NULL_NUMBER : std::sqrt(x); });
    case 110: return unary([](double x) { return finite_or_null(std::pow(std::exp(1.0), x)); });
    case 113: return unary([](double x) { return finite_or_null(std::log(x)); });
    case 114: return unary([](double x) { return finite_or_null(std::log10(x)); });
    case 120: return unary([](double x) { return std::sin(x); });
    case 109: return unary([](double x) { return std::cos(x); });
    case 122: return unary([](double x) { return finite_or_null(std::tan(x)); });
    case 273: return unary([](double x) { return std::atan(x); });
    case 274: return unary([](double x) { return finite_or_null(std::asin(x)); });
    case 275: return unary([](double x) { return finite_or_null(std::acos(x)); });
    case 116: return unary([](double x) { return x * 3.141592653589793; });
    case 115: return binary([](double x, double y) { return y == 0 ? RP_NULL_NUMBER : finite_or_null(std::fmod(x, y)); });
    case 111: return unary(factorial);
    case 117: return unary([](double x) {
      if (x <= 0) return RP_NULL_NUMBER;
      return std::ceil(rpRandomNext() / 32768.0 * x);
    });
    case 118: return binary(round_to);
    case 123: return binary(truncate_to);
    // Text measures and conversions.
    case 269: {
      const double r = rpEvalDouble(op(n, 0), f);
      const double g = rpEvalDouble(op(n, 1), f);
      const double b = rpEvalDouble(op(n, 2), f);
      return is_null(r) || is_null(g) || is_null(b) ? RP_NULL_NUMBER : rgb(r, g, b);
    }
    // The report's state.
    case 148: return static_cast<double>(f->row) + static_cast<const RPExprGetRowNode*>(n)->slot + 1;
    case 270: {
      const std::int32_t current = f->table ? f->table->currentRow + 1 : 0;
      return current > 0 ? current : RP_NULL_NUMBER;
    }
    case 190: {
      if (!f->table) return RP_NULL_NUMBER;
      const std::int32_t id = f->buffer == RP_BUFFER_DELETE || f->buffer == RP_BUFFER_FILTER ? f->buffer : 0;
      return f->table->BufferRowCount(id);
    }
    case 208: {
      RPDataBuffer* b = buffer_of(f);
      const std::int32_t row = valid_row(f, b, f->row);
      if (row < 0) return RP_NULL_NUMBER;
      const std::int32_t h = rpEvalServices().RowHeight(f->instance, row);
      if (h >= 0) return h;
      return f->instance && f->instance->detail ? f->instance->detail->height : RP_NULL_NUMBER;
    }
    case 347: return font_height(n, f);
    case 158: return profile_int(n, f);
    case 168: case 169: case 276: return page(n, f);
    case 243: case 244: {
      const std::int32_t v = rpEvalServices().PageAcross(f->instance, n->kind == 244);
      return v < 1 ? 1 : v;
    }
    case 340: case 341: case 342: case 343: case 344: case 345: case 346:
      return rpEvalServices().PageView(f->instance, k);
    case 97: {
      Text s(op(n, 0), f);
      return s ? static_cast<double>(s.view().size()) : RP_NULL_NUMBER;
    }
    case 277:
    case 298: {
      Text s(op(n, 0), f);
      if (!s) return RP_NULL_NUMBER;
      char* a = kvstg_strtoansidup(f->instance->storage, s.c_str(), f->instance->pool);
      if (!a) return -1;
      const double v = k == 277 ? static_cast<double>(std::strlen(a)) : static_cast<unsigned char>(a[0]);
      kvstg_fee(f->instance->storage, a);
      return v;
    }
    case 92: {
      Text s(op(n, 0), f);
      return s ? static_cast<double>(s.c_str()[0]) : RP_NULL_NUMBER;
    }
    case 101: return pos(n, f, false);
    case 282: return pos(n, f, true);
    case 272: return lastpos(n, f);
    case 142:
    case 164: {
      Text s(op(n, 0), f);
      if (!s) return RP_NULL_NUMBER;
      if (k == 164 && !is_valid_real(s.view())) return 0;
      return leading_double(normalize_real(s.view()));
    }
    case 163: return text_long(n, f, false);
    case 165: return text_long(n, f, true);
    // Parts of dates and times.
    case 131: case 128: case 124: case 125: case 132: case 133: case 136:
      return date_part(n, f);
    case 126: {
      SHTime a, b;
      rpEvalDateTime(&a, op(n, 0), f);
      rpEvalDateTime(&b, op(n, 1), f);
      if (!rpHasDate(a) || !rpHasDate(b)) return RP_NULL_NUMBER;
      return shdtDiffDate(&b, &a);
    }
    case 137: {
      SHTime a, b;
      rpEvalDateTime(&a, op(n, 0), f);
      rpEvalDateTime(&b, op(n, 1), f);
      if (!rpHasTime(a) || !rpHasTime(b)) return RP_NULL_NUMBER;
      return shdtDiffTime(&b, &a);
    }
    default:
      if (is_decimal_node(k)) {
        SHDEC d;
        rpEvalDecimal(n, f, &d);
        return decimal_to_double(d);
      }
      return RP_NULL_NUMBER;
  }
}

}  // namespace

void rpEvalDecimal(const RPExprNode* n, const RPExprContext* f, SHDEC* result) {
  *result = null_dec();
  if (!n || !f) return;
  count();
  const std::int16_t k = n->kind;
  const auto binary = [&](SHDEC* (*fn)(SHDEC*, const SHDEC*, const SHDEC*)) {
    SHDEC a, b;
    rpEvalDecimal(op(n, 0), f, &a);
    rpEvalDecimal(op(n, 1), f, &b);
    if (rpIsNullDecimal(a) || rpIsNullDecimal(b)) return;
    SHDEC out{};
    fn(&out, &a, &b);
    if (out.flags & SHDEC_FAILED) out.flags |= SHDEC_OVERFLOW;
    *result = out;
  };
  const auto unary = [&](SHDEC* (*fn)(SHDEC*, const SHDEC*)) {
    SHDEC a;
    rpEvalDecimal(op(n, 0), f, &a);
    if (rpIsNullDecimal(a)) return;
    SHDEC out{};
    fn(&out, &a);
    *result = out;
  };
  const auto from_double = [&](double v) {
    if (is_null(v)) return;
    SHDEC out{};
    out.scale = 2;
    shDoubleToDec(&out, &v);
    *result = out;
  };
  switch (k) {
    case 29: from_double(static_cast<const RPExprNumberNode*>(n)->value); return;
    case 35: case 47: from_double(rpEvalDouble(n, f)); return;
    case 284: rpEvalDecimal(op(n, 0), f, result); return;
    case 285: {
      Item item(f, n);
      if (item.value()) std::memcpy(result, item.value(), sizeof *result);
      return;
    }
    case 292: unary(shNegateDec); return;
    case 293: binary(shMultDec); return;
    case 294: binary(shAddDec); return;
    case 295: binary(shSubDec); return;
    case 296: binary(shDivDec); return;
    case 324: binary(shModDec); return;
    case 310: unary(shAbsDec); return;
    case 299: {
      const RPAttrValue* v = rpAsAttr(n);
      if (v->expr) {
        rpEvalDecimal(v->expr, f, result);
      } else {
        *result = v->constant.decimal;
      }
      return;
    }
    case 301: rpEvalDecimal(compute_of(f, static_cast<const RPExprNameNode*>(n)->name), f, result); return;
    case 317: {
      const auto* c = static_cast<const RPExprCaseNode*>(n);
      const std::uint16_t b = rpCaseMatchBranch(n, f);
      rpEvalDecimal(b < c->count ? c->branches[b].result : c->otherwise, f, result);
      return;
    }
    case 318: rpEvalDecimal(op(n, rpEvalGeneric(op(n, 0), f) ? 1 : 2), f, result); return;
    case 331: {
      std::uint8_t type = 0;
      const void* value = nullptr;
      if (single_argument(f, n, &type, &value) && type == RP_ARGTYPE_DECIMAL) std::memcpy(result, value, sizeof *result);
      return;
    }
    case 335: *result = static_cast<const RPExprDecimalNode*>(n)->value; return;
    case RP_NODE_DECIMAL_AGGREF: case RP_NODE_AGGREF: {
      AggregateValue a;
      if (!aggregate_value(f, n, true, &a)) return;
      if (a.kind == RPAggregateResult::Decimal) std::memcpy(result, a.value, sizeof *result);
      else if (a.kind == RPAggregateResult::Number) from_double(*static_cast<const double*>(a.value));
      return;
    }
    case RP_NODE_DECIMAL_CUMSUM_REF:
      if (const void* v = cumulative_value(f, n)) std::memcpy(result, v, sizeof *result);
      return;
    case RP_NODE_CUMSUM_REF: case 191: case 192: case 193: case 194: case 198:
    case 228: case 229: case 230: case 231: case 235:
      from_double(rpEvalDouble(n, f));
      return;
    case 311: case 312: case 313: case 314: case 327: case 328: case 329: case 330:
      crosstab_decimal(f, n, result);
      return;
    case 337: {
      RPExprCallResult v;
      if (rpEvalServices().CallFunction(f, static_cast<const RPExprCallNode*>(n), &v) && !v.isNull)
        *result = v.decimal;
      return;
    }
    default: break;
  }
  if (rpExprResultType(n) == RP_RESULT_STRING) {
    Text t(n, f);
    if (!t) return;
    SHDEC zero{};
    zero.scale = 2;
    *result = zero;
    if (!is_valid_real(t.view())) return;
    const std::u16string norm = normalize_real(t.view().substr(0, 1023));
    SHDEC parsed{};
    if (shAsciiToDec(&parsed, norm.c_str())) *result = parsed;
  }
}
