// Attribute dependency lists: registration of an object's attribute
// expressions and their removal.
#include "engine/expr/rpdepend.h"

#include <vector>

#include "base/memory/arena.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/rpexpr.h"

namespace {

using F = RPNodeFamily;

// One registration of one object.
struct Walk {
  // The object being registered stays the same for the whole walk, even inside another compute's
  // expression.
  RPInstance* r;
  RPObjectDef* object;
  bool pageColumns;  // column references also enter the page list
  std::vector<RPObjectDef*> visited;  // computed objects already walked
};

bool is_aggregate(std::int16_t k) {
  return (k >= 53 && k <= 59) || (k >= 71 && k <= 78) || (k >= 83 && k <= 90) || (k >= 171 && k <= 174) ||
         k == 217 || k == 218 || k == 300 || k == 302 || k == 303 || (k >= 306 && k <= 309) || k == 315 ||
         k == 316 || k == 320 || k == 325 || k == 326;
}
bool is_ranked_aggregate(std::int16_t k) { return (k >= 209 && k <= 216) || k == 319 || k == 321; }
bool is_crosstab_function(std::int16_t k) {
  return (k >= 191 && k <= 201) || (k >= 228 && k <= 238) || (k >= 311 && k <= 314) || (k >= 327 && k <= 330);
}

// Puts the object at the head of a list, once per registration. Looking at the head alone is
// enough: a registration enters only its own object, so a list it has already touched still starts
// with that node. Once another object has entered, a repeated registration would add a second
// node, so callers remove the old nodes first.
void enter(Walk& w, RPDependNode** head, std::uint16_t flags) {
  if (!head) return;
  const bool columnMode = w.r->dependComputedColumn && w.object->kind == RP_GOB_COLUMN;
  RPDependNode* first = *head;
  if (first && first->object == w.object) {
    // Flags add up: an expression reading both c and c[-1] leaves one node with
    // RP_DEPEND_OTHER_ROW, in whichever order they are met.
    first->flags |= flags;
    if (columnMode) first->column = rpGobColumnNumber(w.object);
    return;
  }
  auto* node = static_cast<RPDependNode*>(w.r->dependBulk
                                              ? kvstg_bulk_alc(w.r->dependBulk, w.r->storage, sizeof(RPDependNode))
                                              : kvstg_alc(w.r->storage, sizeof(RPDependNode), w.r->pool));
  // When allocation fails the list stays as it was.
  if (!node) return;
  *node = RPDependNode{first, nullptr, w.object, columnMode ? rpGobColumnNumber(w.object) : std::int16_t{0}, flags};
  if (first) first->previous = node;
  *head = node;
}

void enter_every_column(Walk& w) {
  RPDataTable* t = w.r->dataTable;
  // Column numbers start at 1 and columnCount is an exclusive bound: a count of 4 covers columns 1
  // to 3.
  for (std::int32_t c = 1; t && c < t->columnCount; ++c) enter(w, &t->columns[c].dependents, 0);
}

void walk(Walk& w, RPExprNode* n);

void walk_attr(Walk& w, RPAttrValue* v) {
  // A value without an expression is constant and depends on nothing.
  if (!v || !v->expr) return;
  // The rebind gets the address of the root, so v->expr is read for the walk only afterwards.
  rpExprRebind(w.r, &v->expr);
  walk(w, v->expr);
}

// A computed object named in an expression, walked once per registration.
void walk_named(Walk& w, const char16_t* name) {
  RPObjectDef* o = name ? rpInstanceServices().FindObject(w.r, name) : nullptr;
  if (!o) return;
  for (RPObjectDef* seen : w.visited)
    if (seen == o) return;
  // Marked before its expression is walked, which ends cycles: if ca reads cb and cb reads ca, the
  // second meeting returns above.
  w.visited.push_back(o);
  walk_attr(w, rpGobComputeExpression(o));
}

// The node holds only a range and an index. The aggregate itself sits in the instance's list for
// that range, and walking it from there reaches the columns it reads.
void walk_aggref(Walk& w, const RPExprAggRefNode* a) {
  enter(w, rpRowSetDependents(w.r), 0);
  if (a->range == RP_RANGE_PAGE) enter(w, rpPageDependents(w.r), 0);
  RPExprAggregateList** list = rpExprServices().AggregateList(w.r, a->range);
  if (list && *list && a->index >= 0 && a->index < (*list)->count && (*list)->nodes)
    walk(w, (*list)->nodes[a->index]);
}

void walk(Walk& w, RPExprNode* n) {
  if (!n) return;
  const std::int16_t k = n->kind;
  if (k < 0 || k >= RP_NODE_KIND_LIMIT + 1) return;
  // Column references: a plain c enters with flags 0, c[-1] has offset -1 and enters with
  // RP_DEPEND_OTHER_ROW.
  if ((k >= 24 && k <= 28) || k == 285) {
    const auto* c = static_cast<const RPExprColumnNode*>(n);
    enter(w, rpColumnDependents(w.r, c->column), c->offset ? RP_DEPEND_OTHER_ROW : 0);
    // Graphs are left out here because rpBuildAttrDependencies asks GraphPageDependent for them.
    if (w.pageColumns && w.object->kind != RP_GOB_GRAPH) enter(w, rpPageDependents(w.r), 0);
    return;
  }
  if (is_aggregate(k) || is_ranked_aggregate(k)) {
    // Read back by rpBuildAttrDependencies after it has walked a computed column's expression.
    w.r->dependAggregateMet = 1;
    auto* a = static_cast<RPExprAggregateNode*>(n);
    walk(w, a->argument);
    if (is_ranked_aggregate(k)) {
      walk(w, a->ranking);
      walk(w, a->count);
    }
    return;
  }
  // The family once: the table is asked for it where it is met below.
  const F family = rpExprKindInfo(k).family;
  if (family == F::AggRef) {
    walk_aggref(w, static_cast<const RPExprAggRefNode*>(n));
    return;
  }
  if (is_crosstab_function(k) || k == 245) {
    // The columns such a function reads are not worked out, so a change in any column counts.
    enter_every_column(w);
    return;
  }
  // A case that returns is finished; one that breaks goes on to the family switch below, which
  // walks its operands.
  switch (k) {
    case 130: case 134: enter(w, rpTimeDependents(w.r), 0); return;
    case 148: case 168: case 276:
      enter(w, rpRowSetDependents(w.r), 0);
      enter(w, rpPageDependents(w.r), 0);
      return;
    case 190: case 169: enter(w, rpRowSetDependents(w.r), 0); return;
    case 181:
      enter(w, rpRowSetDependents(w.r), 0);
      enter(w, rpPageDependents(w.r), 0);
      break;  // and its argument
    case 270: enter(w, rpCurrentRowDependents(w.r), 0); return;
    case 156:
      if (w.r->dataTable) w.r->dataTable->selectionDependent = 1;
      break;  // and its argument
    case 204: case 205: case 206: case 207: case 301:
      // The object inherits what the named compute reads: with ca as "cb + 1" and cb as "b + 1",
      // ca enters the list of column b.
      walk_named(w, static_cast<const RPExprNameNode*>(n)->name);
      return;
    default: break;
  }
  switch (family) {
    case F::One: case F::Two: case F::Three: case F::Four: {
      const int count = family == F::One ? 1 : family == F::Two ? 2 : family == F::Three ? 3 : 4;
      auto* o = static_cast<RPExprOperands*>(n);
      for (int i = 0; i < count; ++i) walk(w, o->operand[i]);
      return;
    }
    case F::Call: {
      auto* c = static_cast<RPExprCallNode*>(n);
      for (std::uint16_t i = 0; i < c->count; ++i) walk(w, c->arguments[i]);
      return;
    }
    case F::Values: {
      auto* v = static_cast<RPExprValuesNode*>(n);
      for (std::uint16_t i = 0; i < v->count; ++i) walk(w, v->items[i]);
      return;
    }
    case F::Case: {
      auto* c = static_cast<RPExprCaseNode*>(n);
      // Parts that are absent need no test, since walk returns on null.
      walk(w, c->subject);
      walk(w, c->otherwise);
      for (std::uint16_t i = 0; i < c->count; ++i) {
        walk(w, c->branches[i].when);
        walk(w, c->branches[i].result);
      }
      return;
    }
    case F::Attribute:
      walk_attr(w, rpAsAttr(n));
      return;
    case F::List: {
      auto* l = static_cast<RPExprListValue*>(rpAsAttr(n));
      rpExprRebind(w.r, &l->expr);
      walk(w, l->expr);
      for (std::uint16_t i = 0; l->items && i < l->count; ++i) walk_attr(w, l->items[i]);
      return;
    }
    default: return;
  }
}

bool in_footer_or_nested(RPInstance* r, const RPObjectDef* o) {
  // The band is tested first so that an object without a band does not match a report without a
  // footer.
  return (o->band && o->band == r->footer) || rpInstanceServices().IsNestedReport(r);
}

// Goes through the whole list rather than stopping at the first match, so repeated nodes of the
// object go too.
void remove_from(RPInstance* r, RPDependNode** head, const RPObjectDef* o) {
  if (!head) return;
  RPDependNode* n = *head;
  while (n) {
    // Read before the node is freed.
    RPDependNode* next = n->next;
    if (n->object == o) {
      if (n->previous) n->previous->next = next;
      else *head = next;
      if (next) next->previous = n->previous;
      kvstg_fee(r->storage, n);
    }
    n = next;
  }
}

}  // namespace

// A computed field's expression is the compute attribute of its record.
RPAttrValue* RPExprServices::ComputeExpression(RPObjectDef* definition) { return rpGobComputeExpression(definition); }

RPDependNode** rpColumnDependents(RPInstance* r, std::int32_t column) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  // Callers may pass the null result straight on: enter and remove_from both ignore a missing
  // head.
  return t && t->columns && t->IsValidColumn(column) ? &t->columns[column].dependents : nullptr;
}

RPDependNode** rpRowSetDependents(RPInstance* r) {
  return r && r->dataTable ? &r->dataTable->rowSetDependents : nullptr;
}

// Walks the object's attribute values first, then adds what its kind and band call for. Nothing is
// removed here, so an object whose expressions changed goes through rpRemoveAttrDependencies
// before it is registered again.
void rpBuildAttrDependencies(RPInstance* r, RPObjectDef* o) {
  if (!r || !o) return;
  Walk w{r, o, in_footer_or_nested(r, o), {}};
  // Its own expression is walked below; a reference leading back to it must not start that walk
  // again.
  if (o->kind == RP_GOB_COMPUTE) w.visited.push_back(o);
  const auto aggregates = [r] { return r->objectAggregates ? r->objectAggregates->count : 0; };
  const std::int32_t before = aggregates();
  rpForEachGobValue(o, [&](RPAttrValue* v) { walk_attr(w, v); });
  // A graph's values register their aggregates in the instance's object
  // list when first walked: that run is the graph's.
  if (o->kind == RP_GOB_GRAPH && aggregates() > before) {
    auto* g = static_cast<RPGraphDef*>(o);
    // The end is exclusive: with 4 aggregates before and 6 after, the graph owns indexes 4 and 5.
    g->aggregateFirst = static_cast<std::int16_t>(before);
    g->aggregateEnd = static_cast<std::int16_t>(aggregates());
  }
  switch (o->kind) {
    case RP_GOB_COLUMN: {
      if (w.pageColumns) enter(w, rpPageDependents(r), 0);
      const std::int16_t column = rpGobColumnNumber(o);
      // A column shows its own data, so it enters its own list even when no attribute has an
      // expression.
      enter(w, rpColumnDependents(r, column), 0);
      RPDataTable* t = r->dataTable;
      if (t && t->IsValidColumn(column) && t->columns[column].computeExpr) {
        r->dependComputedColumn = 1;
        // Cleared because the attribute walk above may have met an aggregate, which says nothing
        // about the column's own expression.
        r->dependAggregateMet = 0;
        walk_attr(w, t->columns[column].computeExpr);
        if (r->dependAggregateMet) t->columns[column].aggregateDependent = 1;
        // Both marks live in the instance, so they are reset before another object is registered;
        // left set, this one would make enter record column numbers for ordinary attributes.
        r->dependComputedColumn = 0;
        r->dependAggregateMet = 0;
      }
      break;
    }
    case RP_GOB_COMPUTE: walk_attr(w, rpGobComputeExpression(o)); break;
    case RP_GOB_GRAPH:
      // A graph enters the row-set list even when none of its values has an expression.
      enter(w, rpRowSetDependents(r), 0);
      if (rpInstanceServices().GraphPageDependent(r, o)) enter(w, rpPageDependents(r), 0);
      break;
    default: break;
  }
  if (o->band && o->band == r->background) enter(w, rpPageDependents(r), 0);
}

// Nodes hold a plain pointer to the object, so this has to run before the object is freed. The
// object keeps no record of its lists, hence the search through each of them.
void rpRemoveAttrDependencies(RPInstance* r, RPObjectDef* o) {
  if (!r || !o) return;
  RPDataTable* t = r->dataTable;
  for (std::int32_t c = 1; t && t->columns && c < t->columnCount; ++c) remove_from(r, &t->columns[c].dependents, o);
  remove_from(r, &r->pageDependents, o);
  remove_from(r, &r->timeDependents, o);
  remove_from(r, rpRowSetDependents(r), o);
  remove_from(r, &r->currentRowDependents, o);
}
