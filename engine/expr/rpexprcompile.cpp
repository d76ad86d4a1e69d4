// Compiling attribute values, expression lists and sort specifications; the
// compile context; display widths; the engine behind the definition layer.
#include <unicode/uchar.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/picture/picture_parse.h"
#include "base/seams/seams.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rpgrouprecords.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/rpevalimpl.h"
#include "engine/expr/rpexprparse.h"
#include "engine/expr/util/rpqueryrewrite.h"
#include "platform/clock/clock.h"
#include "platform/ui/msgbox.h"

using namespace rpexpr;

namespace {

// ---------------------------------------------------------------- services

RPExprServices g_baseServices;
RPExprServices* g_services = nullptr;
KV_SEAM_REGISTER_ONE(g_exprServicesRegistration, "rpSetExprServices", "exprServices", g_services == nullptr,
                     KV_SEAM_STANDIN("none is installed"));

// ---------------------------------------------------------------- helpers

bool is_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool equal_nocase(std::u16string_view a, const char16_t* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (u_tolower(a[i]) != u_tolower(b[i])) return false;
  }
  return i == a.size() && !b[i];
}

// A real number as the engine reads one from a constant: blanks, a sign,
// digits with one decimal point (the engine's or "."), an exponent, blanks.
bool is_valid_real(std::u16string_view text) { return rpeval::is_real_text(text, false, true); }

double real_of(std::u16string_view text) {
  std::u16string s(text);
  const char16_t point = rpEngineDecimalPoint();
  if (point != u'.') {
    for (char16_t& c : s) {
      if (c == point) c = u'.';
    }
  }
  return kvstg_strtod_imp(s.c_str(), nullptr);
}

void set_error(RPExprCompileContext* env, std::int32_t id, char16_t* record) {
  if (!record) return;
  record[0] = 0;
  char16_t* text = rpLoadMessage(env->storage, env->pool, id);
  if (!text) return;
  std::size_t i = 0;
  for (; i < RP_EXPR_ERROR_SIZE - 1 && text[i]; ++i) record[i] = text[i];
  record[i] = 0;
  kvstg_fee(env->storage, text);
}

bool parse_time(SHTime* out, const char16_t* text, int kind) {
  SHTime t{};
  if (shdtParse(&t, text, kind) != SHDT_OK && shdtParseStringEx(&t, text, kind, 0) != SHDT_OK) return false;
  *out = t;
  return true;
}

// The attribute kind that a result type makes for an expected kind; 0 with
// the message otherwise.
std::int16_t attribute_kind(std::int16_t type, std::int16_t expected, std::int32_t* message) {
  *message = 0;
  switch (type) {
    case RP_RESULT_STRING:
      if (expected == 38 || expected == 43 || expected == 37) return expected;
      if (expected == 175) return 37;
      *message = MSG_STRING;
      return 0;
    case RP_RESULT_NUMBER:
      if (expected == 36 || expected == 35) return expected;
      if (expected == 175) return 35;
      *message = MSG_NUMBER;
      return 0;
    case RP_RESULT_BOOLEAN:
      if (expected == 34 || expected == 175) return 34;
      *message = MSG_BOOLEAN;
      return 0;
    case RP_RESULT_TIME:
      if (expected == 40 || expected == 175) return 40;
      *message = MSG_TIME;
      return 0;
    case RP_RESULT_DATE:
      if (expected == 41 || expected == 175) return 41;
      *message = MSG_DATETIME;
      return 0;
    case RP_RESULT_BITMAP:
      if (expected == 42 || expected == 175) return 42;
      *message = MSG_BITMAP;
      return 0;
    case RP_RESULT_DECIMAL:
      if (expected == 299 || expected == 35 || expected == 36 || expected == 175) return 299;
      *message = MSG_NUMBER;
      return 0;
    default:
      *message = MSG_BITMAP;
      return 0;
  }
}

std::int16_t type_of_expected(std::int16_t expected) {
  switch (expected) {
    case 34: return RP_RESULT_BOOLEAN;
    case 35: case 36: return RP_RESULT_NUMBER;
    case 37: case 38: case 43: return RP_RESULT_STRING;
    case 40: return RP_RESULT_TIME;
    case 41: return RP_RESULT_DATE;
    case 42: return RP_RESULT_BITMAP;
    case 299: return RP_RESULT_DECIMAL;
    default: return RP_RESULT_UNKNOWN;
  }
}

bool needs_evaluation(std::int16_t kind) { return (kind >= 35 && kind <= 41) || kind == 43 || kind == 299; }

// Wraps an item of an expression list or a sort list by its type; none for a
// type that cannot be an item.
RPAttrValue* wrap_item(RPExprCompileContext* env, RPExprNode* tree, bool sort, char16_t* text) {
  std::int16_t kind;
  switch (rpExprResultType(tree)) {
    case RP_RESULT_STRING: kind = 37; break;
    case RP_RESULT_NUMBER: kind = 35; break;
    case RP_RESULT_BOOLEAN: kind = 34; break;
    case RP_RESULT_TIME: kind = 40; break;
    case RP_RESULT_DATE: kind = 41; break;
    case RP_RESULT_DECIMAL: kind = 299; break;
    default: return nullptr;
  }
  RPAttrValue* v = new_attr(env, kind);
  if (!v) return nullptr;
  v->text = text;
  v->expr = rpeval::flatten(env, tree);
  v->needsEval = needs_evaluation(kind) ? 1 : 0;
  if (kind == 35) {
    v->constant.number = v->current.number = sort ? 0.0 : DBL_MAX;
  } else if (kind == 299) {
    v->constant.decimal = v->current.decimal = sort ? SHDEC{} : null_decimal();
  }
  return v;
}

// The item text from start to end, trailing commas and blanks removed.
char16_t* item_text(RPExprCompileContext* env, const char16_t* text, std::uint32_t start, std::uint32_t end) {
  while (end > start && (text[end - 1] == u',' || is_blank(text[end - 1]))) --end;
  return dup_range(env, text + start, end - start);
}

// A sort key's text: its expression as written, without the blanks around
// it. The order word stays out: the key keeps its order apart, and a text
// that held the word would read back as another key once the writer adds
// the order letter.
char16_t* key_text(RPExprCompileContext* env, const char16_t* text, std::uint32_t start, std::uint32_t end) {
  while (start < end && is_blank(text[start])) ++start;
  while (end > start && is_blank(text[end - 1])) --end;
  return dup_range(env, text + start, end - start);
}

RPAttrValue* compile_list(RPExprCompileContext* env, const char16_t* text, char16_t* record) {
  Parser p(env, text);
  if (!p.ok()) return nullptr;
  const auto length = static_cast<std::uint32_t>(std::char_traits<char16_t>::length(text));
  std::vector<RPAttrValue*> items;
  std::uint32_t start = 0;
  for (;;) {
    RPExprNode* tree = p.Expression();
    if (!tree) break;
    if (p.PeekOperator(u",")) p.Drop();
    std::uint32_t end = p.Position();
    if (end > length) end = length;
    std::uint32_t next = end;
    if (end < length && !is_blank(text[end]) && end > start + 1) {
      --end;
      next = end;
    }
    if (end <= start) end = start + 1 <= length ? start + 1 : length;
    char16_t* itemText = item_text(env, text, start, end);
    RPAttrValue* item = wrap_item(env, tree, false, itemText);
    if (!item) {
      p.Fail(MSG_BITMAP);
      break;
    }
    items.push_back(item);
    start = next;
  }
  if (!p.error() && items.size() > kMostEntries) p.Fail(MSG_INVALID);
  if (p.error()) {
    set_error(env, p.error(), record);
    return nullptr;
  }
  if (items.empty()) return nullptr;
  auto* list = static_cast<RPExprListValue*>(new_attr(env, RP_KIND_EXPRLIST));
  if (!list) return nullptr;
  list->text = dup(env, text);
  list->count = static_cast<std::uint16_t>(items.size());
  list->items = static_cast<RPAttrValue**>(alloc(env, static_cast<std::uint32_t>(sizeof(RPAttrValue*) * items.size())));
  if (!list->items) return nullptr;
  std::copy(items.begin(), items.end(), list->items);
  env->dataType = data_type_of(rpExprResultType(rpAsNode(items[0])));
  env->width = rpExprTextWidth(env, items[0]->expr);
  return list;
}

}  // namespace

// ---------------------------------------------------------------- services

RPExprAggregateList** RPExprServices::AggregateList(RPInstance* instance, std::int16_t range) {
  if (!instance) return nullptr;
  switch (range) {
    case RP_RANGE_ALL:
      return instance->dataTable ? reinterpret_cast<RPExprAggregateList**>(&instance->dataTable->aggregates)
                                 : nullptr;
    case RP_RANGE_PAGE: return &instance->pageAggregates;
    case RP_RANGE_OBJECT: return &instance->objectAggregates;
    default: {
      RPGroupLevel* level = range >= 0 ? rpGroupLevel(instance, range) : nullptr;
      return level ? &level->aggregates : nullptr;
    }
  }
}

char16_t* RPExprServices::SubstituteText(RPInstance* instance, const char16_t* text, const char16_t* substitution) {
  if (!text) return nullptr;
  // The report style replaces the "@" names of the text by the value (the
  // crosstab's does); a style without such names keeps the text.
  if (substitution && instance->report) {
    char16_t* expanded = instance->report->ExpandValueName(substitution, text);
    if (expanded && expanded != text) return expanded;
  }
  return kvstg_strdup(instance->storage, text, instance->pool);
}

RPExprServices* rpSetExprServices(RPExprServices* services) {
  RPExprServices* previous = g_services;
  g_services = services;
  return previous;
}

RPExprServices& rpExprServices() { return g_services ? *g_services : g_baseServices; }

std::int32_t rpexpr::group_count(const RPExprCompileContext* env) {
  if (!env->instance) return env->groupCount;
  std::int32_t n = 0;
  for (const RPGroupDef* g = env->instance->groups; g; g = g->next) ++n;
  return n > env->groupCount ? n : env->groupCount;
}

// ---------------------------------------------------------------- the context

namespace {

void* column_key(void* element) { return static_cast<RPExprColumnEntry*>(element)->name; }

}  // namespace

RPExprCompileContext* rpExprCreateTableContextFor(RPInstance* instance, RPDataTable* table,
                                                  RPArgumentList* arguments) {
  if (!instance) return nullptr;
  const std::uint16_t count = table && table->columns && table->columnCount ? table->columnCount : 1;
  const std::uint16_t entries = static_cast<std::uint16_t>(count - 1);
  const auto size = static_cast<std::uint32_t>(offsetof(RPExprCompileContext, columns) +
                                               sizeof(RPExprColumnEntry) * (entries ? entries : 1));
  auto* env = static_cast<RPExprCompileContext*>(kvstg_alc(instance->storage, size, instance->pool));
  if (!env) return nullptr;
  std::memset(static_cast<void*>(env), 0, size);
  env->storage = instance->storage;
  env->pool = instance->pool;
  env->session = instance->session;
  env->columnCount = count;
  env->entryCount = entries;
  env->instance = instance;
  env->table = table;
  env->names = instance->nameTable;
  env->arguments = arguments ? arguments : (table ? table->arguments : nullptr);
  std::uint16_t groups = 0;
  for (const RPGroupDef* g = instance->groups; g; g = g->next) ++groups;
  env->groupCount = groups;
  env->dataType = RP_TYPE_CHAR;
  env->columnHash = shhash_new(rpHashTableSize(count / 4 + count), column_key, 0, 0, env->storage, env->pool);
  if (!env->columnHash) {
    kvstg_fee(env->storage, env);
    return nullptr;
  }
  for (std::uint16_t n = 1; n < count; ++n) {
    RPColumnInfo& c = table->columns[n];
    RPExprColumnEntry& e = env->columns[n - 1];
    e.type = c.type;
    e.itemLength = c.itemLength;
    e.name = c.name;
    e.number = n;
    if (!c.name) continue;
    for (char16_t* p = c.name; *p; ++p) *p = static_cast<char16_t>(u_tolower(*p));
    if (!c.compute) shhash_insert(env->columnHash, &e);
  }
  return env;
}

void rpExprDestroyContext(RPExprCompileContext* env) {
  if (!env) return;
  if (env->columnHash) shhash_delete(env->columnHash);
  kvstg_fee(env->storage, env);
}

RPExprCompileContext* rpExprCreateContext(RPInstance* instance) {
  if (!instance) return nullptr;
  if (instance->exprContext) {
    rpExprDestroyContext(instance->exprContext);
    instance->exprContext = nullptr;
  }
  instance->exprContext = rpExprCreateTableContextFor(instance, instance->dataTable, nullptr);
  return instance->exprContext;
}

// ---------------------------------------------------------------- widths

namespace {

// A count written as a constant: true with its value. A number beyond the
// 64-bit range (or not a number) is no count the width can follow.
bool constant_count(const RPExprNode* n, std::int64_t* value) {
  if (!n) return false;
  if (n->kind == RP_NODE_NUMBER) {
    const double v = static_cast<const RPExprNumberNode*>(n)->value;
    if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0)) return false;
    *value = static_cast<std::int64_t>(v);
    return true;
  }
  if (n->kind == RP_NODE_DECIMAL) {
    std::int16_t v = 0;
    shDecToInt(&v, &static_cast<const RPExprDecimalNode*>(n)->value);
    *value = v;
    return true;
  }
  return false;
}

const RPExprNode* operand(const RPExprNode* n, int i) { return static_cast<const RPExprOperands*>(n)->operand[i]; }

// Widths are summed and multiplied from counts the text gives: past 64 bits
// they stay at the range's ends (the caller keeps them within a text's limit).
std::int64_t width_sum(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? (a < 0 ? INT64_MIN : INT64_MAX) : r;
}

std::int64_t width_product(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? ((a < 0) != (b < 0) ? INT64_MIN : INT64_MAX) : r;
}

std::int64_t width_of(const RPExprCompileContext* env, const RPExprNode* n) {
  if (!n) return 0;
  const std::int16_t k = n->kind;
  if (k < 0 || k > RP_NODE_KIND_LIMIT) return 255;
  const std::int16_t t = rpExprResultType(n);
  const bool user = (k >= 183 && k <= 187) || k == 337;
  const bool argref = (k >= 239 && k <= 242) || k == 331;
  const bool caseKind = (k >= 258 && k <= 261) || k == 317;
  if (t == RP_RESULT_BOOLEAN && !user) return 6;
  if (t == RP_RESULT_NUMBER && !user && !argref && !caseKind) return 8;
  if ((t == RP_RESULT_DATE || t == RP_RESULT_TIME) && !user && !argref && !caseKind) {
    switch (k) {
      case 160: case 176: case 177: case 161: case 179: case 162: case 178: break;
      default: return 12;
    }
  }
  if (t == RP_RESULT_DECIMAL && !user && !argref && !caseKind && !(k >= 292 && k <= 296) && k != 336 && k != 323)
    return 16;
  switch (k) {
    case RP_NODE_STRING_COLUMN: {
      const auto* c = static_cast<const RPExprColumnNode*>(n);
      if (!env || c->column < 1 || c->column > env->entryCount) return 255;
      return env->columns[c->column - 1].itemLength;
    }
    case RP_NODE_STRING: {
      const RPExprString* s = static_cast<const RPExprStringNode*>(n)->text;
      return s ? static_cast<std::int64_t>(std::char_traits<char16_t>::length(s->text)) : 256;
    }
    case 37:
    case 43:
      return width_of(env, rpAsAttr(n)->expr);
    case 98: case 107: case 99: case 104: case 106: case 188: case 181: case 93: case 297: case 339:
      return width_of(env, operand(n, 0));
    case 72: case 76: case 84: case 88: case 210: case 214:
      return width_of(env, static_cast<const RPExprAggregateNode*>(n)->argument);
    case RP_NODE_CONCAT:
      return width_sum(width_of(env, operand(n, 0)), width_of(env, operand(n, 1)));
    case 102: case 283:
      return width_sum(width_of(env, operand(n, 0)), width_of(env, operand(n, 3)));
    case 95: case 278: {
      std::int64_t count = 0;
      return constant_count(operand(n, 1), &count) ? width_product(width_of(env, operand(n, 0)), count) : 255;
    }
    case 96: case 103: case 100: case 279: case 280: case 281: {
      std::int64_t count = 0;
      return constant_count(operand(n, 1), &count) ? count : 255;
    }
    case 105: {
      std::int64_t count = 0;
      return constant_count(operand(n, 0), &count) ? count : 255;
    }
    case 127:
      return 10;
    case 144: {
      const std::int64_t a = width_of(env, operand(n, 1));
      const std::int64_t b = width_of(env, operand(n, 2));
      return a > b ? a : b;
    }
    default:
      return 255;
  }
}

}  // namespace

std::int32_t rpExprTextWidth(const RPExprCompileContext* env, const RPExprNode* node) {
  const std::int64_t w = width_of(env, node);
  if (w > 32000) return 32000;
  if (w < -32000) return -32000;
  return static_cast<std::int32_t>(w);
}

std::int32_t rpExprWidth(RPInstance* instance, const RPExprNode* node) {
  if (!instance) return 0;
  if (!instance->exprContext) rpExprCreateContext(instance);
  return rpExprTextWidth(instance->exprContext, node);
}

// ---------------------------------------------------------------- compiling

namespace {

RPAttrValue* compile(RPExprCompileContext* env, const char16_t* text, std::int16_t expected, std::int16_t valueForm,
                     char16_t* record) {
  if (record) record[0] = 0;
  if (!env || !text) return nullptr;
  if (expected == RP_KIND_EXPRLIST) return compile_list(env, text, record);
  const char16_t* expression = text;
  std::u16string constant;
  bool hasConstant = false;
  if (valueForm) {
    const char16_t* tab = std::char_traits<char16_t>::find(text, std::char_traits<char16_t>::length(text), u'\t');
    hasConstant = true;
    if (tab) {
      constant.assign(text, tab);
      expression = tab + 1;
    } else {
      constant = text;
      expression = nullptr;
    }
  }
  RPExprNode* tree = nullptr;
  std::int16_t type;
  if (expression) {
    Parser p(env, expression);
    if (!p.ok()) return nullptr;
    tree = p.Expression();
    if (!p.error() && !p.AtEnd()) p.Fail(MSG_INVALID);
    if (p.error()) {
      set_error(env, p.error(), record);
      return nullptr;
    }
    if (!tree) return nullptr;
    tree = rpeval::flatten(env, tree);
    type = rpExprResultType(tree);
  } else {
    type = type_of_expected(expected);
  }
  std::int32_t message = 0;
  const std::int16_t kind = attribute_kind(type, expected, &message);
  if (!kind) {
    set_error(env, message, record);
    return nullptr;
  }
  RPAttrValue* v = new_attr(env, kind);
  if (!v) return nullptr;
  if (hasConstant) {
    switch (kind) {
      case 37: case 38: case 43:
        v->constant.text = dup_range(env, constant.data(), static_cast<std::uint32_t>(constant.size()));
        break;
      case 35: case 36:
        if (!is_valid_real(constant)) {
          set_error(env, MSG_NUMBER, record);
          return nullptr;
        }
        if (kind == 36) {
          v->constant.integer = kvstg_atol_imp(constant.c_str());
        } else {
          v->constant.number = v->current.number = real_of(constant);
        }
        break;
      case 34: {
        const bool yes = equal_nocase(constant, u"yes") || equal_nocase(constant, u"true") || constant == u"1";
        v->constant.yesNo = v->current.yesNo = yes ? 1 : 0;
        break;
      }
      case 40:
        parse_time(&v->constant.time, constant.c_str(), SHDT_KIND_TIME);
        break;
      case 41:
        parse_time(&v->constant.time, constant.c_str(), SHDT_KIND_DATETIME);
        break;
      case 299:
        v->constant.decimal = null_decimal();
        break;
      default:
        break;
    }
  } else if (kind == 299) {
    v->constant.decimal = null_decimal();
  }
  v->text = dup(env, text);
  v->expr = tree;
  v->needsEval = needs_evaluation(kind) ? 1 : 0;
  env->dataType = data_type_of(type);
  env->width = tree ? rpExprTextWidth(env, tree) : 0;
  return v;
}

}  // namespace

RPAttrValue* rpExprCompileReport(RPInstance* instance, const char16_t* text, std::int16_t kind, std::int16_t force) {
  if (!instance) return nullptr;
  if (!instance->exprContext) rpExprCreateContext(instance);
  RPExprCompileContext* env = instance->exprContext;
  if (!env) return nullptr;
  char16_t record[RP_EXPR_ERROR_SIZE];
  const std::int16_t valueForm = kind == 36 || kind == 38 ? 1 : 0;
  RPAttrValue* v = rpExprCompile(env, text, kind, valueForm, record);
  rpShowExprCompileError(instance, record, force);
  return v;
}

// ---------------------------------------------------------------- sort specifications

RPExprSortSpec* rpExprParseSortSpec(RPExprCompileContext* env, std::int16_t keep) {
  if (!env || !env->text) return nullptr;
  const char16_t* text = env->text;
  Parser p(env, text);
  if (!p.ok()) return nullptr;
  std::vector<RPExprSortEntry> entries;
  bool failed = false;
  while (!p.AtEnd()) {
    // The key's text is cut where its tokens were read, not where the
    // tokenizer's look-ahead stands: the word after an expression that is
    // no order word begins the next key.
    const std::uint32_t start = p.Consumed();
    RPExprNode* tree = p.Expression();
    if (!tree) {
      failed = true;
      break;
    }
    const std::uint32_t end = p.Consumed();
    std::uint8_t order = 0;
    if (p.PeekKind() == SHTOKEN_IDENTIFIER) {
      static constexpr struct {
        const char16_t* word;
        std::uint8_t order;
      } kOrders[] = {{u"a", 0}, {u"asc", 0}, {u"ascending", 0}, {u"i", 0}, {u"ai", 0}, {u"d", 1}, {u"desc", 1},
                     {u"descending", 1}, {u"di", 1}, {u"s", 2}, {u"as", 2}, {u"ds", 3}};
      for (const auto& o : kOrders) {
        if (p.PeekWord(o.word)) {
          order = o.order;
          p.Drop();
          break;
        }
      }
    }
    if (p.PeekOperator(u",")) p.Drop();
    char16_t* itemText = key_text(env, text, start, end);
    // A key that is a column's name, in whatever letter case, takes the
    // name as the column has it, as a key of the simple form does: written
    // back, the two read as one.
    if (tree && itemText && ((tree->kind >= 24 && tree->kind <= 28) || tree->kind == 285)) {
      const auto* c = static_cast<const RPExprColumnNode*>(tree);
      const char16_t* name = c->column >= 1 && c->column <= env->entryCount ? env->columns[c->column - 1].name : nullptr;
      if (!c->original && !c->offset && name && u_isalpha(name[0]) && equal_nocase(itemText, name))
        std::copy(name, name + std::char_traits<char16_t>::length(name), itemText);
    }
    RPAttrValue* value = wrap_item(env, tree, true, itemText);
    if (!value) {
      p.Fail(MSG_BITMAP);
      break;
    }
    entries.push_back(RPExprSortEntry{value, order});
  }
  // A list beyond its count is refused whatever the keep flag says.
  if ((failed && !keep) || entries.size() > kMostEntries) {
    for (RPExprSortEntry& e : entries) rpExprFree(env->instance, e.value);
    return nullptr;
  }
  const std::size_t n = entries.size();
  const auto size = static_cast<std::uint32_t>(offsetof(RPExprSortSpec, entries) + sizeof(RPExprSortEntry) * (n ? n : 1));
  auto* spec = static_cast<RPExprSortSpec*>(alloc(env, size));
  if (!spec) return nullptr;
  spec->count = static_cast<std::uint16_t>(n);
  std::copy(entries.begin(), entries.end(), spec->entries);
  return spec;
}

void rpExprFreeSortSpec(RPInstance* instance, RPExprSortSpec* spec) {
  if (!spec || !instance) return;
  for (std::uint16_t i = 0; i < spec->count; ++i) rpExprFree(instance, spec->entries[i].value);
  kvstg_fee(instance->storage, spec);
}

// ---------------------------------------------------------------- new nodes

namespace {

RPAttrValue* new_node(RPExprCompileContext* env, std::int16_t kind, const char16_t* text) {
  if (!env) return nullptr;
  const std::int16_t made = kind == 175 ? RP_KIND_ANY : kind;
  RPAttrValue* v = new_attr(env, made);
  if (!v) return nullptr;
  v->text = dup(env, text);
  v->needsEval = made == RP_KIND_ANY || made == RP_KIND_EXPRLIST ? 0 : 1;
  switch (made) {
    case 34:
      v->current.yesNo = v->constant.yesNo = 1;
      break;
    case 36: case 37: case 38: case 43: case RP_KIND_ANY: case RP_KIND_EXPRLIST:
      break;
    case 299:
      v->current.decimal = v->constant.decimal = zero_decimal();
      break;
    default:
      v->current.number = v->constant.number = 0.0;
      break;
  }
  switch (kind) {
    case 34: case 37: case 38: case 43: case 182:
      env->dataType = RP_TYPE_CHAR;
      env->width = 10;
      break;
    case 299:
      env->dataType = RP_TYPE_DECIMAL;
      env->width = 8;
      break;
    default:
      env->dataType = RP_TYPE_NUMBER;
      env->width = 8;
      break;
  }
  return v;
}

}  // namespace

RPAttrValue* rpExprColumnRef(RPExprCompileContext* env, std::int16_t column) {
  if (!env || column < 1 || column >= env->columnCount || column > env->entryCount) return nullptr;
  const RPExprColumnEntry& e = env->columns[column - 1];
  std::int16_t nodeKind;
  std::int16_t valueKind;
  switch (e.type) {
    case RP_TYPE_CHAR: nodeKind = 25; valueKind = 37; break;
    case RP_TYPE_NUMBER: case RP_TYPE_REAL: case RP_TYPE_LONG: case RP_TYPE_ULONG: nodeKind = 24; valueKind = 35; break;
    case RP_TYPE_DATETIME: nodeKind = 28; valueKind = 41; break;
    case RP_TYPE_DATE: nodeKind = 26; valueKind = 41; break;
    case RP_TYPE_TIME: nodeKind = 27; valueKind = 41; break;
    case RP_TYPE_DECIMAL: nodeKind = 285; valueKind = 299; break;
    default: return nullptr;
  }
  auto* node = static_cast<RPExprColumnNode*>(alloc(env, sizeof(RPExprColumnNode)));
  RPAttrValue* v = new_attr(env, valueKind);
  if (!node || !v) return nullptr;
  node->kind = nodeKind;
  node->column = column;
  if (e.name && u_isalpha(e.name[0])) {
    v->text = dup(env, e.name);
  } else {
    std::u16string digits;
    for (char c : std::to_string(column)) digits.push_back(static_cast<char16_t>(c));
    v->text = dup(env, (u"#" + digits).c_str());
  }
  if (valueKind == 299) v->current.decimal = v->constant.decimal = zero_decimal();
  v->expr = node;
  v->needsEval = 1;
  return v;
}

// ---------------------------------------------------------------- the engine

namespace {

// The query-mode criteria (where) or sort added to a statement by the
// query-mode object's texts, a copy in the instance's pool.
char16_t* query_rewrite(RPInstance* instance, const char16_t* select, bool where) {
  if (!select || !instance) return nullptr;
  std::u16string criteria, sort;
  const RPQueryModeHooks& hooks = rpQueryModeHooks();
  if (!hooks.queryTexts || !hooks.queryTexts(instance, &criteria, &sort))
    return kvstg_strdup(instance->storage, select, instance->pool);
  // The keyword searches of the rewrite need no connection.
  const std::u16string rewritten =
      where ? rpSqlAddWhere(nullptr, select, criteria) : rpSqlAddOrderBy(nullptr, select, sort);
  return kvstg_strdup(instance->storage, rewritten.c_str(), instance->pool);
}

class Engine : public RPExprEngine {
 public:
  Engine() : previous_(rpSetExprEngine(this)) {}
  ~Engine() override { rpSetExprEngine(previous_); }

  RPAttrValue* Compile(RPExprCompileContext* env, const char16_t* text, std::int16_t kind, std::int16_t valueForm,
                       char16_t* errorRecord) override {
    if (!env) {
      if (errorRecord) errorRecord[0] = 0;
      return nullptr;
    }
    const char16_t* saved = env->text;
    env->text = text;
    RPAttrValue* v = compile(env, text, kind, valueForm, errorRecord);
    env->text = saved;
    return v;
  }
  RPAttrValue* NewNode(RPExprCompileContext* env, std::int16_t kind, const char16_t* text) override {
    return new_node(env, kind, text);
  }
  void Free(RPInstance* instance, RPAttrValue* node) override { rpExprFreeNode(instance, rpAsNode(node)); }
  // What a copy of the node takes: the definition layer copies compiled
  // values over their placeholders.
  std::uint32_t NodeSize(const RPAttrValue* node) override { return rpExprNodeMemorySize(rpAsNode(node)); }
  char16_t* GenObjectName(RPInstance* instance, RPObjectDef*, std::uint32_t* counter) override {
    if (!instance) return nullptr;
    if (!instance->exprContext) rpExprCreateContext(instance);
    std::uint32_t n = counter ? *counter : kvp::clock::tick_count();
    for (;; ++n) {
      std::u16string name = u"obj_";
      for (char c : std::to_string(n)) name.push_back(static_cast<char16_t>(c));
      const bool taken = (instance->nameTable && shhash_search(instance->nameTable, name.c_str())) ||
                         (instance->exprContext && instance->exprContext->columnHash &&
                          shhash_search(instance->exprContext->columnHash, name.c_str()));
      if (taken) continue;
      if (counter) *counter = n + 1;
      return kvstg_strdup(instance->storage, name.c_str(), instance->pool);
    }
  }
  // The statement with the query-mode criteria, or with the query-mode
  // sort, that the report holds for its next retrieval (a copy of it as it
  // is without them).
  char16_t* SqlSetWhere(RPInstance* instance, const char16_t* select) override {
    return query_rewrite(instance, select, true);
  }
  char16_t* SqlSetOrderBy(RPInstance* instance, const char16_t* select) override {
    return query_rewrite(instance, select, false);
  }
  RPExprCompileContext* CreateContext(RPInstance* instance, RPDataTable* table, RPArgumentList* arguments) override {
    return rpExprCreateTableContextFor(instance, table, arguments);
  }
  void FreeContext(RPInstance*, RPExprCompileContext* env) override { rpExprDestroyContext(env); }
  void SetColumnCount(RPExprCompileContext* env, std::uint16_t count) override {
    env->columnCount = count > env->entryCount + 1 ? static_cast<std::uint16_t>(env->entryCount + 1) : count;
  }
  void SetNameTable(RPExprCompileContext* env, shhash* names) override { env->names = names; }
  shhash* NameTable(const RPExprCompileContext* env) override { return env->names; }
  void LastResult(RPExprCompileContext* env, std::uint8_t* dataType, std::int32_t* width) override {
    *dataType = env->dataType;
    *width = env->width;
  }
  char16_t* ValueText(RPInstance* instance, RPAttrValue* value) override { return rpExprValueText(instance, value); }
  bool HasAggregates(const RPAttrValue* value) override {
    return value->expr && rpExprContainsAggregate(value->expr) != 0;
  }
  void JoinAggregates(RPInstance* instance, RPAttrValue* value) override { rpExprRebind(instance, &value->expr); }

 private:
  RPExprEngine* previous_;
};

Engine g_engine;

}  // namespace
