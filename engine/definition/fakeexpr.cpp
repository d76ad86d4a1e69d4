/*
 * Answers the expression engine's calls with simple nodes and logged calls, so that a test can
 * script failures and count what was allocated. The constructor puts the object in as the current
 * engine and the destructor puts the former one back. Compile gets its value from NewNode, hangs
 * an expression tree and a constant on it, and leaves the type and width in the environment for
 * LastResult. Free gives back what those two allocated, using the storage that NewNode noted last,
 * so values should be freed before another storage comes into use.
 */
#include "engine/definition/fakeexpr.h"

#include <cstring>
#include <cwchar>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/rprecords.h"
#include "platform/clock/clock.h"

namespace {

// The whole text has to parse: "12" passes, while "12x" stops the parse at the x and is refused,
// as are empty texts and those over 60 characters. On refusal the output keeps its old value, and
// it may be null when the answer alone matters.
bool numeric(const std::u16string& s, double* value) {
  if (s.empty() || s.size() > 60) return false;
  char16_t* end = nullptr;
  const double v = kvstg_strtod_imp(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return false;
  if (value) *value = v;
  return true;
}

std::u16string folded(std::u16string s) {
  for (char16_t& c : s) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return s;
}

// Compile uses this test to decide whether to store a copied text in the constant, and Free uses
// it to decide whether to release one, so a kind added here changes both together.
bool has_text_constant(std::int16_t kind) {
  return kind == RP_KIND_TEXT || kind == RP_KIND_FORMAT || kind == RP_KIND_BITMAP || kind == RP_KIND_POINTER;
}

}  // namespace

// The engine that was current is kept and restored by the destructor, so fakes whose lives overlap
// must end in reverse order.
FakeExprEngine::FakeExprEngine() : previous_(rpSetExprEngine(this)) {}

FakeExprEngine::~FakeExprEngine() { rpSetExprEngine(previous_); }

RPAttrValue* FakeExprEngine::NewNode(RPExprCompileContext* env, std::int16_t kind, const char16_t* text) {
  if (!env) return nullptr;
  storage_ = env->storage;
  auto* v = static_cast<RPAttrValue*>(kvstg_alc(env->storage, sizeof(RPAttrValue), env->pool));
  if (!v) return nullptr;
  // Zeroing leaves the expression and constant pointers null, which is how Free knows that there
  // is nothing to release in them.
  std::memset(static_cast<void*>(v), 0, sizeof *v);
  ++made;
  v->kind = kind == RP_KIND_ANYTYPE ? RP_KIND_ANY : kind;
  v->text = text ? kvstg_strdup(env->storage, text, env->pool) : nullptr;
  // A first setting for values made directly; Compile replaces it by its own rule, under which a
  // yes/no value goes from 1 to 0.
  v->needsEval = (v->kind == RP_KIND_ANY || v->kind == RP_KIND_EXPRLIST) ? 0 : 1;
  if (v->kind == RP_KIND_YESNO) v->current.yesNo = v->constant.yesNo = 1;
  if (v->kind == RP_KIND_DECIMAL) v->current.decimal.scale = v->constant.decimal.scale = 2;
  return v;
}

// With the value form and a number kind, "5<tab>1+1" gives the constant 5 and a tree for "1+1". A
// null text or environment returns null without being logged, with the error record left empty.
RPAttrValue* FakeExprEngine::Compile(RPExprCompileContext* env, const char16_t* text, std::int16_t kind,
                                     std::int16_t valueForm, char16_t* errorRecord) {
  // The message is cut to leave room for its terminator, so the caller's record must hold
  // RP_EXPR_ERROR_SIZE characters. Freeing the partial value keeps made and freed in balance after
  // a failure.
  auto fail = [&](const char16_t* message, RPAttrValue* partial) -> RPAttrValue* {
    if (errorRecord) {
      std::u16string m = message;
      m.resize(std::min<std::size_t>(m.size(), RP_EXPR_ERROR_SIZE - 1));
      std::memcpy(errorRecord, m.c_str(), (m.size() + 1) * sizeof(char16_t));
    }
    if (partial) Free(nullptr, partial);
    return nullptr;
  };
  if (errorRecord) errorRecord[0] = 0;
  if (!text || !env) return nullptr;
  compiles.push_back(Call{text, kind, valueForm});
  const std::u16string whole = text;
  // The call is already logged here but nothing is allocated yet, so a forced failure shows in
  // compiles and leaves the counts alone.
  if (failAll || failing.count(whole)) return fail(errorText, nullptr);

  std::u16string constant, expression;
  bool hasConstant = false, hasExpression = false;
  if (!valueForm || kind == RP_KIND_ANYTYPE || kind == RP_KIND_EXPRLIST) {
    expression = whole;
    hasExpression = true;
  } else {
    // The first tab splits the text and later ones stay in the expression. Without a tab, substr
    // takes the whole text as the constant.
    const std::size_t tab = whole.find(u'\t');
    hasConstant = true;
    constant = whole.substr(0, tab);
    if (tab != std::u16string::npos) {
      expression = whole.substr(tab + 1);
      hasExpression = true;
    }
  }
  // A trailing tab, or an empty text where an expression is wanted, fails here. An empty constant
  // gets past and is judged by its kind below.
  if (hasExpression && expression.empty()) return fail(errorText, nullptr);

  std::int16_t made_kind = kind;
  if (kind == RP_KIND_ANYTYPE) made_kind = numeric(expression, nullptr) ? RP_KIND_NUMBER : RP_KIND_TEXT;
  RPAttrValue* v = NewNode(env, made_kind, text);
  if (!v) return fail(errorText, nullptr);
  v->needsEval = (made_kind >= RP_KIND_NUMBER && made_kind <= RP_KIND_DATETIME) || made_kind == RP_KIND_POINTER ||
                 made_kind == RP_KIND_DECIMAL;
  if (hasExpression) {
    auto* tree = static_cast<RPExprNode*>(kvstg_alc(env->storage, sizeof(RPExprNode), env->pool));
    if (!tree) return fail(errorText, v);
    // The tree counts apart from its value, so a value with an expression adds two to made, and
    // Free adds two to freed.
    ++made;
    tree->kind = numeric(expression, nullptr) ? 29 : 30;
    tree->flags = 0;
    v->expr = tree;
  }
  switch (made_kind) {
    case RP_KIND_NUMBER:
    case RP_KIND_NUMATTR:
      env->lastType = 2;
      break;
    case RP_KIND_DATE:
    case RP_KIND_DATETIME:
      env->lastType = 3;
      break;
    case RP_KIND_TIME:
      env->lastType = 5;
      break;
    case RP_KIND_DECIMAL:
      env->lastType = 10;
      break;
    default:
      env->lastType = 1;
      break;
  }
  // The width covers the whole text with its tab and both halves. Type and width are set before
  // the constant is read, so a bad constant still changes what LastResult answers.
  env->lastWidth = env->lastType == 2 ? 8 : static_cast<std::int32_t>(whole.size());
  if (hasConstant) {
    double number = 0;
    switch (made_kind) {
      case RP_KIND_YESNO: {
        const std::u16string f = folded(constant);
        v->constant.yesNo = v->current.yesNo = (f == u"yes" || f == u"true" || f == u"1") ? 1 : 0;
        break;
      }
      case RP_KIND_NUMBER:
        if (!numeric(constant, &number)) return fail(u"Expecting NUMBER expression.", v);
        v->constant.number = v->current.number = number;
        break;
      case RP_KIND_NUMATTR:
        if (!numeric(constant, &number)) return fail(u"Expecting NUMBER expression.", v);
        // The fraction is cut off: "3.7" is stored as 3.
        v->constant.integer = v->current.integer = static_cast<std::int32_t>(number);
        break;
      case RP_KIND_DATE:
      case RP_KIND_TIME:
      case RP_KIND_DATETIME: {
        const int mode = made_kind == RP_KIND_TIME   ? SHDT_KIND_TIME
                         : made_kind == RP_KIND_DATE ? SHDT_KIND_DATE
                                                     : SHDT_KIND_DATETIME;
        if (shdtParse(&v->constant.time, constant.c_str(), mode) != SHDT_OK)
          return fail(u"Expecting DATETIME expression.", v);
        v->current.time = v->constant.time;
        break;
      }
      case RP_KIND_DECIMAL:
        shAsciiToDec(&v->constant.decimal, constant.c_str());
        v->current.decimal = v->constant.decimal;
        break;
      default:
        if (has_text_constant(made_kind)) {
          v->constant.text = kvstg_strdup(env->storage, constant.c_str(), env->pool);
        }
        break;
    }
  }
  return v;
}

// The parts go before the node, because their pointers are read from it. Copied texts are released
// without being counted, and the instance is ignored in favour of the noted storage.
void FakeExprEngine::Free(RPInstance*, RPAttrValue* node) {
  if (!node) return;
  if (node->expr) {
    kvstg_fee(storage_, node->expr);
    ++freed;
  }
  if (has_text_constant(node->kind) && node->constant.text) kvstg_fee(storage_, node->constant.text);
  if (node->text) kvstg_fee(storage_, node->text);
  kvstg_fee(storage_, node);
  ++freed;
}

std::uint32_t FakeExprEngine::NodeSize(const RPAttrValue*) { return sizeof(RPAttrValue); }

// The search starts at the counter, or at the tick count without one, and skips names already
// given. With a counter of 5 and "obj_5" taken, it returns "obj_6", logs 6 and leaves the counter
// at 7.
char16_t* FakeExprEngine::GenObjectName(RPInstance* instance, RPObjectDef*, std::uint32_t* counter) {
  std::uint32_t n = counter ? *counter : kvp::clock::tick_count();
  std::u16string name;
  for (;; ++n) {
    const std::string narrow = "obj_" + std::to_string(n);
    name.assign(narrow.begin(), narrow.end());
    if (!names_.count(name)) break;
  }
  nameCounters.push_back(n);
  names_.insert(name);
  if (counter) *counter = n + 1;
  return kvstg_strdup(instance ? instance->storage : storage_, name.c_str(), nullptr);
}

// The request is logged before the suffix is checked, so a forced failure is recorded too. A null
// select counts as empty, but the instance must be there.
char16_t* FakeExprEngine::SqlSetWhere(RPInstance* instance, const char16_t* select) {
  sqlCalls.push_back(u"where:" + std::u16string(select ? select : u""));
  if (whereSuffix == u"!fail") return nullptr;
  return kvstg_strdup(instance->storage, (std::u16string(select ? select : u"") + whereSuffix).c_str(), nullptr);
}

char16_t* FakeExprEngine::SqlSetOrderBy(RPInstance* instance, const char16_t* select) {
  sqlCalls.push_back(u"order:" + std::u16string(select ? select : u""));
  if (orderSuffix == u"!fail") return nullptr;
  return kvstg_strdup(instance->storage, (std::u16string(select ? select : u"") + orderSuffix).c_str(), nullptr);
}

RPExprCompileContext* FakeExprEngine::CreateContext(RPInstance* instance, RPDataTable* table,
                                                    RPArgumentList* arguments) {
  if (!instance) return nullptr;
  auto* env = static_cast<RPExprCompileContext*>(kvstg_alc(instance->storage, sizeof(RPExprCompileContext), nullptr));
  if (!env) return nullptr;
  *env = RPExprCompileContext{};
  env->storage = instance->storage;
  // Without a table the environment counts one column.
  env->columnCount = table ? table->columnCount : 1;
  env->arguments = arguments;
  ++contextsMade;
  return env;
}

void FakeExprEngine::FreeContext(RPInstance* instance, RPExprCompileContext* env) {
  if (!env) return;
  ++contextsFreed;
  kvstg_fee(instance ? instance->storage : env->storage, env);
}

void FakeExprEngine::SetColumnCount(RPExprCompileContext* env, std::uint16_t count) { env->columnCount = count; }

void FakeExprEngine::SetNameTable(RPExprCompileContext* env, shhash* names) { env->names = names; }

// A fresh environment has type 0, which is answered as 1, the type for texts.
void FakeExprEngine::LastResult(RPExprCompileContext* env, std::uint8_t* dataType, std::int32_t* width) {
  *dataType = env->lastType ? env->lastType : 1;
  *width = env->lastWidth;
}
