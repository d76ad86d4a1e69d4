// Text evaluation: the shared texts of the evaluator, columns, constants,
// attribute values, IF, CASE, concatenation, computed objects and
// retrieval arguments.
#include <cstring>

#include "engine/expr/rpevalimpl.h"

using namespace rpeval;

namespace {

const RPExprNode* op(const RPExprNode* n, int i) { return static_cast<const RPExprOperands*>(n)->operand[i]; }

// Texts longer than this are refused.
constexpr std::size_t kLongestText = 32000;

RPExprString* copy_of(const RPExprContext* f, const char16_t* text) {
  if (!text) return nullptr;
  return rpExprStringNew(f->instance, text, static_cast<std::uint32_t>(std::char_traits<char16_t>::length(text)));
}

RPExprString* concat(const RPExprNode* n, const RPExprContext* f) {
  Text a(op(n, 0), f);
  if (!a) return nullptr;
  Text b(op(n, 1), f);
  if (!b) return nullptr;
  const std::size_t la = a.view().size();
  const std::size_t lb = b.view().size();
  if (la + lb > kLongestText) return nullptr;
  RPExprString* s = rpExprStringNew(f->instance, nullptr, static_cast<std::uint32_t>(la + lb));
  if (!s) return nullptr;
  std::memcpy(s->text, a.c_str(), la * sizeof(char16_t));
  std::memcpy(s->text + la, b.c_str(), lb * sizeof(char16_t));
  s->text[la + lb] = 0;
  return s;
}

}  // namespace

RPExprString* rpExprStringNew(RPInstance* instance, const char16_t* text, std::uint32_t length) {
  if (!instance) return nullptr;
  const auto size = static_cast<std::uint32_t>(offsetof(RPExprString, text) + (length + 1) * sizeof(char16_t));
  auto* s = static_cast<RPExprString*>(kvstg_alc(instance->storage, size, instance->pool));
  if (!s) return nullptr;
  s->refs = 1;
  if (text && length) std::memcpy(s->text, text, length * sizeof(char16_t));
  s->text[length] = 0;
  return s;
}

void rpExprStringRelease(RPInstance* instance, RPExprString* text) {
  if (text && --text->refs <= 0 && instance) kvstg_fee(instance->storage, text);
}

RPExprString* rpEvalString(const RPExprNode* n, const RPExprContext* f) {
  if (!n || !f || !f->instance) return nullptr;
  count();
  switch (n->kind) {
    case 25: {
      Item item(f, n);
      return copy_of(f, item_text(item));
    }
    case 30: return rpExprStringAddRef(static_cast<const RPExprStringNode*>(n)->text);
    case 37:
    case 43: {
      const RPAttrValue* v = rpAsAttr(n);
      if (v->expr) {
        if (RPExprString* s = rpEvalString(v->expr, f)) return s;
      }
      return copy_of(f, v->constant.text);
    }
    case 94: return concat(n, f);
    case 183: {
      RPScriptValue v;
      if (!rpEvalServices().CallFunction(f, static_cast<const RPExprCallNode*>(n), &v)) return nullptr;
      if (v.isNull) {
        rpExprStringRelease(f->instance, v.text);
        return nullptr;
      }
      return v.text;
    }
    case 144: return rpEvalString(op(n, rpEvalGeneric(op(n, 0), f) ? 1 : 2), f);
    case 205: return rpEvalString(compute_of(f, static_cast<const RPExprNameNode*>(n)->name), f);
    case 240: {
      std::uint16_t type = 0;
      const void* value = nullptr;
      if (!f->table ||
          !rpEvalServices().ArgumentValue(f->table, static_cast<const RPExprArgRefNode*>(n)->index, &type, &value) ||
          type != RP_ARGTYPE_STRING)
        return nullptr;
      return copy_of(f, static_cast<const char16_t*>(value));
    }
    case 259: {
      const auto* c = static_cast<const RPExprCaseNode*>(n);
      const std::uint16_t b = rpCaseMatchBranch(n, f);
      return rpEvalString(b < c->count ? c->branches[b].result : c->otherwise, f);
    }
    default:
      return nullptr;
  }
}
