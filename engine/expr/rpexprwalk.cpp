// Walks over compiled trees: free, copy, clone, stamp, equality, searches,
// collectors, and the registration of aggregates in the report's lists.
#include <cstring>
#include <string>
#include <vector>

#include "base/strings/kvstgstr.h"
#include "engine/expr/rpexpr.h"

namespace {

using F = RPNodeFamily;

int operand_count(F family) {
  switch (family) {
    case F::One: return 1;
    case F::Two: return 2;
    case F::Three: return 3;
    case F::Four: return 4;
    default: return 0;
  }
}

// Calls visit with a reference to every child slot of the node.
template <typename V>
void for_each_child(RPExprNode* n, V&& visit) {
  if (!n) return;
  const F family = rpExprFamily(n);
  switch (family) {
    case F::One: case F::Two: case F::Three: case F::Four: {
      auto* o = static_cast<RPExprOperands*>(n);
      for (int i = 0; i < operand_count(family); ++i) visit(o->operand[i]);
      break;
    }
    case F::Aggregate:
      visit(static_cast<RPExprAggregateNode*>(n)->argument);
      break;
    case F::Rank: {
      auto* a = static_cast<RPExprAggregateNode*>(n);
      visit(a->argument);
      visit(a->ranking);
      visit(a->count);
      break;
    }
    case F::Call: {
      auto* c = static_cast<RPExprCallNode*>(n);
      for (std::uint16_t i = 0; i < c->count; ++i) visit(c->arguments[i]);
      break;
    }
    case F::Values: {
      auto* v = static_cast<RPExprValuesNode*>(n);
      for (std::uint16_t i = 0; i < v->count; ++i) visit(v->items[i]);
      break;
    }
    case F::Case: {
      auto* c = static_cast<RPExprCaseNode*>(n);
      visit(c->subject);
      visit(c->otherwise);
      for (std::uint16_t i = 0; i < c->count; ++i) {
        visit(c->branches[i].when);
        visit(c->branches[i].result);
      }
      break;
    }
    case F::Attribute:
      visit(rpAsAttr(n)->expr);
      break;
    case F::List: {
      auto* l = static_cast<RPExprListValue*>(rpAsAttr(n));
      for (std::uint16_t i = 0; l->items && i < l->count; ++i) {
        RPExprNode* item = rpAsNode(l->items[i]);
        visit(item);
        l->items[i] = rpAsAttr(item);
      }
      break;
    }
    default:
      break;
  }
}

bool is_shared_constant(const RPExprNode* n) {
  const std::int16_t k = n->kind;
  return (k == 36 || k == 37 || k == 38 || k == 43) && rpAsAttr(n)->shared;
}

bool is_sum(const RPExprNode* n) { return n && (n->kind == 53 || n->kind == 300); }
bool is_cumsum(const RPExprNode* n) { return n && (n->kind == 59 || n->kind == 303); }
RPExprNode* argument_of(RPExprNode* n) { return static_cast<RPExprAggregateNode*>(n)->argument; }

void free_text(RPInstance* r, char16_t* text) {
  if (text) kvstg_fee(r->storage, text);
}

void release_string(RPInstance* r, RPExprString* s) {
  if (s && --s->refs <= 0) kvstg_fee(r->storage, s);
}

RPExprString* new_string(RPInstance* r, const char16_t* text) {
  const std::size_t length = text ? std::char_traits<char16_t>::length(text) : 0;
  const auto size = static_cast<std::uint32_t>(offsetof(RPExprString, text) + (length + 1) * sizeof(char16_t));
  auto* s = static_cast<RPExprString*>(kvstg_alc(r->storage, size, r->pool));
  if (!s) return nullptr;
  s->refs = 1;
  if (length) std::memcpy(s->text, text, length * sizeof(char16_t));
  s->text[length] = 0;
  return s;
}

char16_t* dup(RPInstance* r, const char16_t* text) {
  return text ? kvstg_strdup(r->storage, text, r->pool) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- free

void rpExprFreeNode(RPInstance* r, RPExprNode* n) {
  if (!n || !r) return;
  const std::uint32_t size = rpExprNodeMemorySize(n);
  if (size > sizeof(RPExprNode)) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(n);
    bool zero = true;
    for (std::uint32_t i = sizeof(RPExprNode); i < size && zero; ++i) zero = bytes[i] == 0;
    if (zero) return;
  }
  if (is_shared_constant(n)) return;
  const F family = rpExprFamily(n);
  if (family == F::Two) {
    // The forms made for PERCENT and CUMPCT share their argument.
    auto* o = static_cast<RPExprOperands*>(n);
    RPExprNode* left = o->operand[0];
    RPExprNode* right = o->operand[1];
    if (is_sum(right) && (argument_of(right) == left || (is_cumsum(left) && argument_of(left) == argument_of(right))))
      static_cast<RPExprAggregateNode*>(right)->argument = nullptr;
  }
  for_each_child(n, [&](RPExprNode*& child) {
    rpExprFreeNode(r, child);
    child = nullptr;
  });
  switch (family) {
    case F::Constant:
      if (n->kind == RP_NODE_STRING) release_string(r, static_cast<RPExprStringNode*>(n)->text);
      break;
    case F::Attribute: {
      RPAttrValue* v = rpAsAttr(n);
      free_text(r, v->text);
      if (n->kind == 37 || n->kind == 43) {
        free_text(r, v->current.text);
        free_text(r, v->constant.text);
      } else if (n->kind == 38) {
        free_text(r, v->constant.text);
      } else if (n->kind == 42) {
        free_text(r, v->current.text);
      }
      break;
    }
    case F::List: {
      auto* l = static_cast<RPExprListValue*>(rpAsAttr(n));
      free_text(r, l->text);
      if (l->items) kvstg_fee(r->storage, l->items);
      break;
    }
    case F::Name:
      free_text(r, static_cast<RPExprNameNode*>(n)->name);
      break;
    case F::Xtab3:
      free_text(r, static_cast<RPExprXtab3Node*>(n)->text);
      break;
    case F::Call:
      free_text(r, static_cast<RPExprCallNode*>(n)->name);
      break;
    default:
      break;
  }
  const std::uint32_t block = kvstg_sz(r->storage, n);
  std::memset(static_cast<void*>(n), 0, block ? block : size);
  kvstg_fee(r->storage, n);
}

// ---------------------------------------------------------------- copies

namespace {

bool never_copied(std::int16_t kind) {
  return rpExprKindInfo(kind).family == F::AggRef || (kind >= 219 && kind <= 227) || kind < 0 ||
         kind > RP_NODE_KIND_LIMIT;
}

RPExprNode* copy_node(RPInstance* r, const RPExprNode* n, const char16_t* substitution, bool clone) {
  if (!n) return nullptr;
  if (never_copied(n->kind)) return nullptr;
  if (clone && (n->kind == 43 || n->kind == 247)) return nullptr;
  const F family = rpExprFamily(n);
  std::uint32_t size = rpExprNodeMemorySize(n);
  if (family == F::Attribute || family == F::List) size = sizeof(RPExprListValue);
  auto* c = static_cast<RPExprNode*>(kvstg_alc(r->storage, size, r->pool));
  if (!c) return nullptr;
  std::memcpy(static_cast<void*>(c), n, size);
  if (family != F::Attribute && family != F::List) c->flags &= static_cast<std::uint16_t>(~RP_EXPR_FLAT);
  if (family == F::List) {
    // The copy gets an item block of its own before its items are copied.
    auto* l = static_cast<RPExprListValue*>(rpAsAttr(c));
    if (l->items) {
      const auto bytes = static_cast<std::uint32_t>(sizeof(RPAttrValue*) * (l->count ? l->count : 1));
      auto* items = static_cast<RPAttrValue**>(kvstg_alc(r->storage, bytes, r->pool));
      if (items) std::memcpy(items, l->items, sizeof(RPAttrValue*) * l->count);
      l->items = items;
      if (!items) l->count = 0;
    }
  }
  for_each_child(c, [&](RPExprNode*& child) { child = copy_node(r, child, substitution, clone); });
  const auto text = [&](char16_t*& t) {
    if (!clone) t = dup(r, t);
  };
  const auto substituted = [&](char16_t*& t) {
    if (clone || !t) return;
    t = substitution ? rpExprServices().SubstituteText(r, t, substitution) : dup(r, t);
  };
  switch (family) {
    case F::Constant:
      if (n->kind == RP_NODE_STRING) {
        auto* s = static_cast<RPExprStringNode*>(c);
        if (clone) {
          if (s->text) ++s->text->refs;
        } else if (s->text) {
          if (substitution) {
            char16_t* t = rpExprServices().SubstituteText(r, s->text->text, substitution);
            s->text = new_string(r, t ? t : s->text->text);
            if (t) kvstg_fee(r->storage, t);
          } else {
            s->text = new_string(r, s->text->text);
          }
        }
      }
      break;
    case F::Attribute: {
      RPAttrValue* v = rpAsAttr(c);
      v->shared = 0;
      text(v->text);
      if (c->kind == 37) {
        substituted(v->current.text);
        substituted(v->constant.text);
      } else if (c->kind == 38 || c->kind == 43) {
        text(v->current.text);
        text(v->constant.text);
      } else if (c->kind == 42) {
        text(v->current.text);
      }
      break;
    }
    case F::List:
      text(static_cast<RPExprListValue*>(rpAsAttr(c))->text);
      break;
    case F::Name:
      text(static_cast<RPExprNameNode*>(c)->name);
      break;
    case F::Xtab3:
      text(static_cast<RPExprXtab3Node*>(c)->text);
      break;
    case F::Call: {
      auto* call = static_cast<RPExprCallNode*>(c);
      call->name = dup(r, call->name);
      break;
    }
    default:
      break;
  }
  return c;
}

}  // namespace

// ---------------------------------------------------------------- row-local trees

std::int32_t rpExprRowLocal(const RPExprNode* n) {
  if (!n) return 1;
  const std::int16_t k = n->kind;
  const bool column = (k >= RP_NODE_NUMBER_COLUMN && k <= RP_NODE_DATETIME_COLUMN) || k == RP_NODE_DECIMAL_COLUMN;
  if (column) return static_cast<const RPExprColumnNode*>(n)->offset == 0;
  if (k == 34) return rpExprRowLocal(rpAsAttr(n)->expr);
  const bool known = (k >= RP_NODE_LT && k <= RP_NODE_DATE_LT + 5) ||
                     (k >= RP_NODE_DECIMAL_LT && k <= RP_NODE_DECIMAL_LT + 5) || k == RP_NODE_COLUMN_EQ_CONST ||
                     (k >= RP_NODE_NUMBER && k <= RP_NODE_DATETIME) || k == RP_NODE_DECIMAL ||
                     (k >= RP_NODE_AND && k <= RP_NODE_DIVIDE) || k == 143 ||
                     (k >= RP_NODE_LIKE && k <= RP_NODE_TIME_BETWEEN) || k == RP_NODE_DECIMAL_IN ||
                     k == RP_NODE_DECIMAL_BETWEEN;
  if (!known) return 0;
  bool local = true;
  for_each_child(const_cast<RPExprNode*>(n), [&](RPExprNode*& child) { local = local && rpExprRowLocal(child); });
  return local ? 1 : 0;
}

RPExprNode* rpExprCopy(RPInstance* r, const RPExprNode* n, const char16_t* substitution) {
  return r ? copy_node(r, n, substitution, false) : nullptr;
}

RPExprNode* rpExprClone(RPInstance* r, const RPExprNode* n) { return r ? copy_node(r, n, nullptr, true) : nullptr; }

// ---------------------------------------------------------------- stamp

void rpExprStamp(RPInstance* r, RPExprNode* n, std::int16_t value) {
  if (!n) return;
  const std::int16_t k = n->kind;
  if ((k >= 24 && k <= 28) || k == 285) {
    static_cast<RPExprColumnNode*>(n)->offset = value;
  } else if (k == RP_NODE_GETROW) {
    static_cast<RPExprGetRowNode*>(n)->slot = value;
  } else if ((k >= 191 && k <= 201) || (k >= 311 && k <= 314)) {
    static_cast<RPExprXtab1Node*>(n)->slot = value;
  } else if ((k >= 228 && k <= 238) || (k >= 327 && k <= 330)) {
    static_cast<RPExprXtab3Node*>(n)->slot = value;
  }
  for_each_child(n, [&](RPExprNode*& child) { rpExprStamp(r, child, value); });
}

// ---------------------------------------------------------------- equality

namespace {

bool equal_time(const SHTime& a, const SHTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second && a.microseconds == b.microseconds;
}

bool equal_text(const char16_t* a, const char16_t* b) {
  if (!a || !b) return a == b;
  return std::u16string_view(a) == std::u16string_view(b);
}

bool equal_children(const RPExprNode* a, const RPExprNode* b) {
  std::vector<RPExprNode*> ca;
  std::vector<RPExprNode*> cb;
  for_each_child(const_cast<RPExprNode*>(a), [&](RPExprNode*& c) { ca.push_back(c); });
  for_each_child(const_cast<RPExprNode*>(b), [&](RPExprNode*& c) { cb.push_back(c); });
  if (ca.size() != cb.size()) return false;
  for (std::size_t i = 0; i < ca.size(); ++i) {
    if (!rpExprEqual(ca[i], cb[i])) return false;
  }
  return true;
}

}  // namespace

std::int32_t rpExprEqual(const RPExprNode* a, const RPExprNode* b) {
  if (!a || !b) return a == b;
  if (a->kind != b->kind) return 0;
  switch (rpExprFamily(a)) {
    case F::Column: {
      const auto* x = static_cast<const RPExprColumnNode*>(a);
      const auto* y = static_cast<const RPExprColumnNode*>(b);
      return x->column == y->column && x->original == y->original && x->offset == y->offset;
    }
    case F::Constant:
      switch (a->kind) {
        case RP_NODE_NUMBER:
          return static_cast<const RPExprNumberNode*>(a)->value == static_cast<const RPExprNumberNode*>(b)->value;
        case RP_NODE_STRING: {
          const RPExprString* x = static_cast<const RPExprStringNode*>(a)->text;
          const RPExprString* y = static_cast<const RPExprStringNode*>(b)->text;
          return x && y ? equal_text(x->text, y->text) : x == y;
        }
        case RP_NODE_DECIMAL:
          return shCompareDec(&static_cast<const RPExprDecimalNode*>(a)->value,
                              &static_cast<const RPExprDecimalNode*>(b)->value) == 0;
        default:
          return equal_time(static_cast<const RPExprTimeNode*>(a)->value, static_cast<const RPExprTimeNode*>(b)->value);
      }
    case F::Attribute: {
      const RPAttrValue* x = rpAsAttr(a);
      const RPAttrValue* y = rpAsAttr(b);
      if (a->kind == 36 && x->unitKind != y->unitKind) return 0;
      if (a->kind == 38 && x->dataType != y->dataType) return 0;
      return rpExprEqual(x->expr, y->expr);
    }
    case F::Aggregate:
    case F::Rank: {
      const auto* x = static_cast<const RPExprAggregateNode*>(a);
      const auto* y = static_cast<const RPExprAggregateNode*>(b);
      if (!rpExprEqual(x->argument, y->argument) || x->range != y->range) return 0;
      if (!x->distinct || !y->distinct) {
        if (x->distinct != y->distinct) return 0;
      } else {
        if (x->distinct->count != y->distinct->count) return 0;
        for (std::uint16_t i = 0; i < x->distinct->count; ++i) {
          if (x->distinct->entries[i].type != y->distinct->entries[i].type ||
              !rpExprEqual(x->distinct->entries[i].node, y->distinct->entries[i].node))
            return 0;
        }
      }
      if (rpExprFamily(a) == F::Rank) return rpExprEqual(x->ranking, y->ranking) && rpExprEqual(x->count, y->count);
      return 1;
    }
    case F::AggRef: {
      const auto* x = static_cast<const RPExprAggRefNode*>(a);
      const auto* y = static_cast<const RPExprAggRefNode*>(b);
      return x->range == y->range && x->index == y->index;
    }
    case F::Xtab1: {
      const auto* x = static_cast<const RPExprXtab1Node*>(a);
      const auto* y = static_cast<const RPExprXtab1Node*>(b);
      return x->argument == y->argument && x->slot == y->slot;
    }
    case F::Xtab3: {
      const auto* x = static_cast<const RPExprXtab3Node*>(a);
      const auto* y = static_cast<const RPExprXtab3Node*>(b);
      return x->first == y->first && x->second == y->second && x->slot == y->slot;
    }
    case F::Leaf:
      return 1;
    case F::GetRow:
      return static_cast<const RPExprGetRowNode*>(a)->slot == static_cast<const RPExprGetRowNode*>(b)->slot;
    case F::ArgRef:
      return static_cast<const RPExprArgRefNode*>(a)->index == static_cast<const RPExprArgRefNode*>(b)->index;
    case F::Call: {
      const auto* x = static_cast<const RPExprCallNode*>(a);
      const auto* y = static_cast<const RPExprCallNode*>(b);
      return equal_text(x->name, y->name) && x->count == y->count && equal_children(a, b);
    }
    case F::Values:
      return static_cast<const RPExprValuesNode*>(a)->count == static_cast<const RPExprValuesNode*>(b)->count &&
             equal_children(a, b);
    case F::List:
      return static_cast<const RPExprListValue*>(rpAsAttr(a))->count ==
                 static_cast<const RPExprListValue*>(rpAsAttr(b))->count &&
             equal_children(a, b);
    case F::Case:
      return static_cast<const RPExprCaseNode*>(a)->count == static_cast<const RPExprCaseNode*>(b)->count &&
             equal_children(a, b);
    case F::Name: {
      const auto* x = static_cast<const RPExprNameNode*>(a);
      const auto* y = static_cast<const RPExprNameNode*>(b);
      return equal_text(x->name, y->name) && x->field == y->field;
    }
    case F::Invalid:
      return 0;
    default:
      return equal_children(a, b);
  }
}

// ---------------------------------------------------------------- searches and collectors

namespace {

bool is_aggregate_kind(std::int16_t k) {
  return (k >= 53 && k <= 59) || (k >= 71 && k <= 78) || (k >= 83 && k <= 91) || (k >= 170 && k <= 174) ||
         (k >= 209 && k <= 218) || k == 300 || k == 302 || k == 303 || (k >= 306 && k <= 309) || k == 315 ||
         k == 316 || (k >= 319 && k <= 321) || k == 323 || k == 325 || k == 326 || k == 336;
}

// Walks the tree, entering attribute values of kinds 34 to 42 and 299 (and
// lists) but not kind 43. visit answers true to stop descending there.
template <typename V>
void walk(RPExprNode* n, V&& visit) {
  if (!n) return;
  if (n->kind == 43 || n->kind == 247) return;
  if (visit(n)) return;
  for_each_child(n, [&](RPExprNode*& child) { walk(child, visit); });
}

void append(RPExprCollector* c, void* element) {
  if (c && c->list) shlist_insert(c->list, element);
}

}  // namespace

std::int32_t rpExprContainsAggregate(const RPExprNode* node) {
  bool found = false;
  walk(const_cast<RPExprNode*>(node), [&](RPExprNode* n) {
    if (found) return true;
    if (is_aggregate_kind(n->kind)) found = true;
    return found;
  });
  return found ? 1 : 0;
}

void rpExprCollectColumns(RPExprCollector* c, RPExprNode* node) {
  walk(node, [&](RPExprNode* n) {
    const std::int16_t k = n->kind;
    if ((k >= 24 && k <= 28) || k == 285) {
      append(c, n);
      return true;
    }
    return false;
  });
}

void rpExprCollectComputeRefs(RPExprCollector* c, RPExprNode* node) {
  walk(node, [&](RPExprNode* n) {
    const std::int16_t k = n->kind;
    if ((k >= 204 && k <= 207) || k == 301) {
      append(c, n);
      return true;
    }
    return false;
  });
}

void rpExprCollectCrosstabFunctions(RPExprCollector* c, RPExprNode* node) {
  walk(node, [&](RPExprNode* n) {
    const std::int16_t k = n->kind;
    if ((k >= 191 && k <= 201) || (k >= 228 && k <= 238) || (k >= 311 && k <= 314) || (k >= 327 && k <= 330)) {
      append(c, n);
      return true;
    }
    return false;
  });
}

void rpExprCollectUserFunctions(RPExprCollector* c, RPExprNode* node) {
  walk(node, [&](RPExprNode* n) {
    if (rpExprFamily(n) == F::Call && n->kind != 182) {
      const auto* call = static_cast<const RPExprCallNode*>(n);
      const std::u16string name = std::u16string(call->name ? call->name : u"") + u".fun";
      if (c) {
        char16_t* copy = kvstg_strdup(c->storage, name.c_str(), c->pool);
        if (copy) append(c, copy);
      }
    }
    return false;
  });
}

// ---------------------------------------------------------------- registration

namespace {

// Registers the aggregate in the list at the place; the index, or -1 when
// the list cannot grow.
// sharedArgument: the node's argument is also an operand of its parent (the
// division made for PERCENT), so a duplicate is freed without it.
std::int32_t register_aggregate(RPInstance* r, RPExprAggregateList** place, RPExprNode* node, bool alwaysNew,
                                bool reportLevel, bool sharedArgument) {
  const bool cumulative = is_cumsum(node);
  const bool recompute = (r->displayFlags & RP_DISPLAY_AGGREGATES_RECOMPUTE) != 0;
  if (!*place) {
    auto* list = static_cast<RPExprAggregateList*>(kvstg_alc(r->storage, sizeof(RPExprAggregateList), r->pool));
    if (!list) return -1;
    *list = RPExprAggregateList{};
    *place = list;
  }
  RPExprAggregateList* list = *place;
  if (cumulative) list->cumulative = 1;
  if (!alwaysNew && !list->cumulative) {
    for (std::uint16_t i = 0; i < list->count; ++i) {
      RPExprNode* existing = list->nodes[i];
      if (!rpExprEqual(existing, node)) continue;
      if (existing != node) {
        if (sharedArgument) static_cast<RPExprAggregateNode*>(node)->argument = nullptr;
        rpExprFreeNode(r, node);
      }
      if (reportLevel) {
        if (!recompute) {
          existing->flags &= static_cast<std::uint16_t>(~(RP_AGGR_COMPUTED | RP_AGGR_RECOMPUTE));
        } else if (existing->flags & RP_AGGR_COMPUTED) {
          existing->flags |= RP_AGGR_RECOMPUTE;
        }
      }
      return i;
    }
  }
  const auto bytes = static_cast<std::uint32_t>(sizeof(RPExprNode*) * (list->count + 1u));
  auto* grown = static_cast<RPExprNode**>(list->nodes ? kvstg_realc(r->storage, list->nodes, bytes, r->pool)
                                                      : kvstg_alc(r->storage, bytes, r->pool));
  if (!grown) return -1;
  list->nodes = grown;
  list->nodes[list->count] = node;
  if (reportLevel && recompute) {
    node->flags = static_cast<std::uint16_t>((node->flags & ~RP_AGGR_COMPUTED) | RP_AGGR_RECOMPUTE);
  }
  return list->count++;
}

RPExprNode* rebind(RPInstance* r, RPExprNode* n, bool sharedArgument) {
  if (!n) return n;
  if (rpExprFamily(n) == F::Two) {
    auto* o = static_cast<RPExprOperands*>(n);
    RPExprNode* left = o->operand[0];
    RPExprNode* right = o->operand[1];
    const bool shares =
        is_sum(right) && (argument_of(right) == left || (is_cumsum(left) && argument_of(left) == argument_of(right)));
    o->operand[0] = rebind(r, left, shares && is_cumsum(left));
    o->operand[1] = rebind(r, right, shares);
  } else {
    for_each_child(n, [&](RPExprNode*& child) { child = rebind(r, child, false); });
  }
  const F family = rpExprFamily(n);
  if (family != F::Aggregate && family != F::Rank) return n;
  auto* a = static_cast<RPExprAggregateNode*>(n);
  const std::int16_t range = a->range;
  RPExprAggregateList** place = rpExprServices().AggregateList(r, range);
  if (!place) return n;
  const std::int16_t kind = n->kind == 59 ? RP_NODE_CUMSUM_REF
                            : n->kind == 303 ? RP_NODE_DECIMAL_CUMSUM_REF
                            : rpExprResultType(n) == RP_RESULT_DECIMAL ? RP_NODE_DECIMAL_AGGREF
                                                                       : RP_NODE_AGGREF;
  auto* ref = static_cast<RPExprAggRefNode*>(kvstg_alc(r->storage, sizeof(RPExprAggRefNode), r->pool));
  if (!ref) return n;
  const bool alwaysNew = range == RP_RANGE_OBJECT || family == F::Rank;
  const std::int32_t index = register_aggregate(r, place, n, alwaysNew, range == RP_RANGE_ALL, sharedArgument);
  if (index < 0) {
    kvstg_fee(r->storage, ref);
    return n;
  }
  *ref = RPExprAggRefNode{};
  ref->kind = kind;
  ref->range = range;
  ref->index = static_cast<std::int16_t>(index);
  return ref;
}

}  // namespace

void rpExprRebind(RPInstance* r, RPExprNode** place) {
  if (!r || !place || !*place) return;
  RPExprNode* root = rebind(r, *place, false);
  if (root != *place) *place = root;
}
