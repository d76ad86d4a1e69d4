// The hidden source instance of a dynamic crosstab and its template marks.
#include "engine/styles/crosstab/rpxttemplate.h"

#include <cstring>
#include <vector>

#include "base/containers/shlist.h"
#include "base/memory/kvstg.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/rpservices.h"
#include "engine/expr/rpexpr.h"
#include "engine/instance/rpgrid.h"
#include "engine/instance/rpinstance.h"
#include "engine/styles/crosstab/rpxtclass.h"
#include "platform/user/user.h"

namespace {

// CrosstabMaxAggregateLevel casts a node to RPExprXtab3Node only for these kinds, so a kind may be
// added here only if its nodes have that layout.
bool has_level(std::int16_t k) { return (k >= 228 && k <= 238) || (k >= 327 && k <= 330); }

}  // namespace

// The report's own syntax is described, compiled in the same session as a second report and given
// a window of no size. The caller gets a complete instance or none.
RPInstance* CrosstabMakeHiddenSource(RPInstance* r) {
  if (!r) return nullptr;
  char16_t* syntax = r->report ? rpDescribeRequest(r->report, u"rowpane.syntax") : nullptr;
  if (!syntax) return nullptr;
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* hidden = rpCompile(syntax, error, r->session, 0);
  // The syntax text came from the visible instance's storage and is freed before the result is
  // tested, so both outcomes release it.
  kvstg_fee(r->storage, syntax);
  if (!hidden) return nullptr;
  const std::uint32_t kept =
      r->window ? static_cast<std::uint32_t>(
                      kvp::usr::get_window_long(static_cast<kvp::HWND>(r->window), kvp::GWL_STYLE)) & 0x400u
                : 0;
  // The window makes the hidden report's grid column list: its layout.
  if (!rpCreateWindow(nullptr, u"", kvp::WS_POPUP | kept, 0, 0, 0, 0, nullptr, 0, nullptr, hidden)) {
    rpFree(hidden);
    return nullptr;
  }
  return hidden;
}

// Nodes of other kinds are passed over, so a list without levelled functions gives 0, and levels 1
// and 3 give 3. The caller takes 0 to mean that the object does not repeat.
std::int16_t CrosstabMaxAggregateLevel(shlist* nodes) {
  std::int16_t level = 0;
  for (void* e = nodes ? shlist_get_first(nodes) : nullptr; e; e = shlist_get_next(nodes)) {
    const auto* n = static_cast<const RPExprNode*>(e);
    if (has_level(n->kind)) {
      const std::int16_t l = static_cast<const RPExprXtab3Node*>(n)->second;
      if (l > level) level = l;
    }
  }
  return level;
}

// The work has three parts: get the template instance, mark its columns and computes as repeating
// or not, then store them in build order in the build's storage. A false return leaves
// templateObjects unset by this call, though marks may already have been changed.
bool CrosstabPrepareSource(RPInstance* r, CrosstabBuild* b) {
  if (!r || !b) return false;
  if (r->crosstabSource) {
    // A build that a Modify of the template starts runs before the Modify
    // takes its objects into the template's column list: the list is made
    // again from what the template holds now.
    rpEngineServices().RebuildGridColumnList(static_cast<RPInstance*>(r->crosstabSource));
  } else {
    // The new instance is kept as the crosstab's source, so the next build takes the branch above
    // instead of compiling again.
    CrosstabSetSource(r, CrosstabMakeHiddenSource(r));
  }
  auto* hidden = static_cast<RPInstance*>(r->crosstabSource);
  RPObjectList* list = rpObjectList(hidden);
  if (!hidden || !list) return false;
  // The marks.
  struct Mark {
    RPGob* object;
    std::int16_t position;
    bool column, repeats, aggregate;
    std::int16_t level, rootKind;
  };
  std::vector<Mark> marks;
  // The counter starts again with each call, since the marks are all made anew.
  b->repeatingComputeCount = 0;
  for (std::int32_t p = 0; p < list->count; ++p) {
    RPGob* o = list->ObjectAt(p);
    RPObjectDef* d = o ? o->definition : nullptr;
    if (!d) continue;
    Mark m{o, static_cast<std::int16_t>(p), d->kind == RP_GOB_COLUMN, false, false, 0, 0};
    if (m.column) {
      auto* c = static_cast<RPColumnDef*>(d);
      // Columns past the row columns repeat: with 2 row columns, column 2 stands once and column 3
      // repeats.
      m.repeats = c->column > b->rowColumnCount;
      // The bit is cleared as well as set, so a mark from an earlier build does not outlive a
      // change in the number of row columns.
      c->columnFlags = static_cast<std::uint16_t>(m.repeats ? c->columnFlags | RP_COLFLAG_CROSSTAB_REPEAT
                                                            : c->columnFlags & ~RP_COLFLAG_CROSSTAB_REPEAT);
    } else if (d->kind == RP_GOB_COMPUTE) {
      auto* c = static_cast<RPComputeDef*>(d);
      hidden->report->EnsureRenderScratch(o);
      RPExprNode* e = c->expression ? c->expression->expr : nullptr;
      m.rootKind = e ? e->kind : 0;
      shlist* found = shlist_new(hidden->storage, hidden->pool);
      RPExprCollector collector{hidden->storage, hidden->pool, found};
      if (found && e) rpExprCollectCrosstabFunctions(&collector, e);
      if (found && shlist_get_count(found) > 0) {
        m.aggregate = true;
        // An aggregate whose highest level is 0 does not repeat; any higher level makes it repeat.
        m.level = CrosstabMaxAggregateLevel(found);
        m.repeats = m.level > 0;
      } else if (found && e) {
        // The list is still empty here, so it can be used again for the columns. One reference to
        // a column past the row columns is enough to make the compute repeat.
        rpExprCollectColumns(&collector, e);
        for (void* n = shlist_get_first(found); n && !m.repeats; n = shlist_get_next(found))
          m.repeats = static_cast<const RPExprColumnNode*>(n)->column > b->rowColumnCount;
        if (m.repeats) ++b->repeatingComputeCount;
      }
      if (found) shlist_delete(found);
      c->crosstabRepeat = m.repeats ? 1 : 0;
    } else {
      // Objects of other kinds get no mark and so do not enter the template list.
      continue;
    }
    marks.push_back(m);
  }
  // The order of the build.
  std::vector<const Mark*> order;
  // The passes take objects that stand once, repeating columns, repeating plain computes,
  // repeating aggregates by level, and last the aggregates that do not repeat. The order holds
  // pointers into marks, so marks must not grow from here on.
  for (const Mark& m : marks)
    if (!m.repeats && !m.aggregate) order.push_back(&m);
  for (const Mark& m : marks)
    if (m.column && m.repeats) order.push_back(&m);
  for (const Mark& m : marks)
    if (!m.column && m.repeats && !m.aggregate) order.push_back(&m);
  // Lower levels are placed first. With levels 1 and 3, pass 2 places nothing but goes on because
  // level 3 is still ahead, and pass 4 finds nothing left and ends the loop.
  for (std::int16_t level = 1; level < 10000; ++level) {
    bool any = false;
    for (const Mark& m : marks) {
      if (!m.column && m.repeats && m.aggregate && m.level >= level) any = true;
      if (!m.column && m.repeats && m.aggregate && m.level == level) order.push_back(&m);
    }
    if (!any) break;
  }
  for (const Mark& m : marks)
    if (!m.column && !m.repeats && m.aggregate) order.push_back(&m);

  // Each object gets two counters more than there are column items: 3 items give 5.
  const std::int32_t counters = (b->columnItems ? b->columnItems->count : 0) + 2;
  auto* t = static_cast<CrosstabTemplate*>(kvstg_alc(b->storage, sizeof(CrosstabTemplate), b->pool));
  auto* entries = static_cast<CrosstabTemplateObject*>(
      kvstg_alc(b->storage, static_cast<std::uint32_t>(sizeof(CrosstabTemplateObject) * (order.size() + 1)), b->pool));
  if (!t || !entries) return false;
  // One entry more than there are objects is allocated and zeroed, so the array ends in an entry
  // without an object, and the allocation is not of size 0 when nothing was marked.
  std::memset(static_cast<void*>(entries), 0, sizeof(CrosstabTemplateObject) * (order.size() + 1));
  for (std::size_t i = 0; i < order.size(); ++i) {
    CrosstabTemplateObject& e = entries[i];
    e.object = order[i]->object;
    e.position = order[i]->position;
    e.level = order[i]->level;
    e.repeats = order[i]->repeats;
    e.aggregate = order[i]->aggregate;
    e.rootKind = order[i]->rootKind;
    e.levelCounters = static_cast<std::int16_t*>(
        kvstg_alc(b->storage, static_cast<std::uint32_t>(sizeof(std::int16_t) * counters), b->pool));
    if (e.levelCounters) std::memset(e.levelCounters, 0, sizeof(std::int16_t) * counters);
  }
  t->count = static_cast<std::int32_t>(order.size());
  t->entries = entries;
  // The list is attached only when it is complete, so the build does not see a partly filled one.
  b->templateObjects = t;
  return true;
}
