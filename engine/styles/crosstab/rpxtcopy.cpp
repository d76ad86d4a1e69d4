// Copies of the template's groups, header bands and sort keys.
#include "engine/styles/crosstab/rpxtcopy.h"

#include <algorithm>
#include <cstring>

#include "base/memory/kvstg.h"
#include "engine/data/rpsort.h"
#include "engine/definition/objects/rplink.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/rpobject.h"
#include "engine/expr/rpexpr.h"
#include "engine/instance/rpinstance.h"
#include "engine/styles/crosstab/rpxtheadertext.h"

namespace {

RPInstance* template_of(RPInstance* r) { return r ? static_cast<RPInstance*>(r->crosstabSource) : nullptr; }

void free_value(RPInstance* r, RPAttrValue*& v) {
  if (v && !v->shared) rpExprFree(r, v);
  v = nullptr;
}

// A copy bound to the report: its aggregates registered with the report's.
RPAttrValue* copy_bound(RPInstance* r, const RPAttrValue* v) {
  RPAttrValue* copy = CrosstabCopyExpr(r, v, nullptr);
  if (copy && copy->expr) rpExprRebind(r, &copy->expr);
  return copy;
}

void free_band_definition(RPInstance* r, RPBandDef* band) {
  if (!band) return;
  for (RPAttrValue*& v : band->backgroundValues) free_value(r, v);
  free_value(r, band->pointer);
  for (char16_t*& text : band->pendingBackground) {
    if (text) kvstg_fee(r->storage, text);
    text = nullptr;
  }
  if (band->pendingPointer) kvstg_fee(r->storage, band->pendingPointer);
  kvstg_fee(r->storage, band);
}

void free_group_definition(RPInstance* r, RPGroupDef* g) {
  for (std::int16_t i = 0; i < g->byCount; ++i) free_value(r, g->by[i]);
  if (RPGroupSortList* sort = g->sort) {
    for (std::uint16_t i = 0; i < sort->count; ++i) free_value(r, sort->entries[i].expression);
    if (sort->entries) kvstg_fee(r->storage, sort->entries);
    kvstg_fee(r->storage, sort);
  }
  if (RPExprList* list = g->exprList) {
    for (std::uint16_t i = 0; i < list->count; ++i) free_value(r, list->entries[i]);
    if (list->entries) kvstg_fee(r->storage, list->entries);
    kvstg_fee(r->storage, list);
  }
  free_band_definition(r, g->headerBand);
  free_band_definition(r, g->trailerBand);
  kvstg_fee(r->storage, g);
}

// Ends every entry of a linked list (objects or definitions) and empties it.
template <class T, class End>
void end_chain(T*& head, End end) {
  for (T* e = head; e;) {
    T* following = static_cast<T*>(e->next);
    end(e);
    e = following;
  }
  head = nullptr;
}

template <class T>
T* alloc_zeroed(RPInstance* r, std::size_t size) {
  void* block = kvstg_alc(r->storage, static_cast<std::uint32_t>(size), r->pool);
  if (block) std::memset(block, 0, size);
  return static_cast<T*>(block);
}

RPGroupSortList* copy_sort(RPInstance* r, const RPGroupSortList* from) {
  if (!from) return nullptr;
  auto* sort = alloc_zeroed<RPGroupSortList>(r, sizeof(RPGroupSortList));
  if (!sort) return nullptr;
  if (from->count) {
    sort->entries = alloc_zeroed<RPGroupSortEntry>(r, sizeof(RPGroupSortEntry) * from->count);
    if (!sort->entries) {
      kvstg_fee(r->storage, sort);
      return nullptr;
    }
    sort->count = from->count;
    for (std::uint16_t i = 0; i < from->count; ++i) {
      sort->entries[i].expression = copy_bound(r, from->entries[i].expression);
      sort->entries[i].descending = from->entries[i].descending;
    }
  }
  return sort;
}

RPExprList* copy_list(RPInstance* r, const RPExprList* from) {
  if (!from) return nullptr;
  auto* list = alloc_zeroed<RPExprList>(r, sizeof(RPExprList));
  if (!list) return nullptr;
  if (from->count) {
    list->entries = alloc_zeroed<RPAttrValue*>(r, sizeof(RPAttrValue*) * from->count);
    if (!list->entries) {
      kvstg_fee(r->storage, list);
      return nullptr;
    }
    list->count = from->count;
    for (std::uint16_t i = 0; i < from->count; ++i) list->entries[i] = copy_bound(r, from->entries[i]);
  }
  return list;
}

RPGroupDef* copy_group(RPInstance* r, const RPGroupDef* from) {
  const std::size_t size = sizeof(RPGroupDef) + sizeof(RPAttrValue*) * static_cast<std::size_t>(std::max<std::int16_t>(from->byCount, 0));
  auto* g = alloc_zeroed<RPGroupDef>(r, size);
  if (!g) return nullptr;
  g->level = from->level;
  g->byCount = from->byCount;
  g->newPage = from->newPage;
  g->resetPageCount = from->resetPageCount;
  g->headerSuppress = from->headerSuppress;
  for (std::int16_t i = 0; i < from->byCount; ++i) g->by[i] = copy_bound(r, from->by[i]);
  g->sort = copy_sort(r, from->sort);
  g->exprList = copy_list(r, from->exprList);
  g->headerBand = CrosstabCopyBandDefinition(r, from->headerBand);
  g->trailerBand = CrosstabCopyBandDefinition(r, from->trailerBand);
  return g;
}

}  // namespace

RPBandDef* CrosstabCopyBandDefinition(RPInstance* r, const RPBandDef* from) {
  if (!r || !from) return nullptr;
  auto* band = alloc_zeroed<RPBandDef>(r, sizeof(RPBandDef));
  if (!band) return nullptr;
  // The band starts empty: its objects are the report's clones, never the
  // template's list (appending a clone there would put it into the
  // template), and its clip regions are made for it when it is painted.
  band->height = from->height;
  for (std::size_t i = 0; i < RP_BAND_BACKGROUND_VALUES; ++i)
    band->backgroundValues[i] = CrosstabCopyExpr(r, from->backgroundValues[i], nullptr);
  band->pointer = CrosstabCopyExpr(r, from->pointer, nullptr);
  std::memcpy(band->rect, from->rect, sizeof band->rect);
  band->headerIndex = from->headerIndex;
  band->scrollsVertically = from->scrollsVertically;
  band->scrollsHorizontally = from->scrollsHorizontally;
  band->heightAutosize = from->heightAutosize;
  band->word140 = from->word140;
  return band;
}

void CrosstabCopyGroups(RPInstance* r) {
  RPInstance* source = template_of(r);
  if (!r || !r->report || !source) return;
  RPRowpane* report = r->report;
  end_chain(report->firstGroup, [](RPGroup* g) {
    for (RPBand* band : {static_cast<RPBand*>(g->headerBand), static_cast<RPBand*>(g->trailerBand)})
      if (band) band->FreeClipRegions();
    delete g;
  });
  report->lastGroup = nullptr;
  end_chain(r->groups, [r](RPGroupDef* g) { free_group_definition(r, g); });

  for (const RPGroupDef* from = source->groups; from; from = from->next) {
    RPGroupDef* g = copy_group(r, from);
    if (!g) continue;
    rpLinkOrdered(r->groups, g, [](const RPGroupDef* e) { return e->level; });
  }
  rpSumGroupHeaderHeights(r);
  report->SetFlag(RP_REPORT_GROUP_AUTOSIZE, 0);
  report->SetFlag(RP_REPORT_GROUP_SUPPRESS, 0);
  for (RPGroupDef* g = r->groups; g; g = g->next) {
    auto* group = new RPGroup(g);
    report->AppendGroup(group);
    if (g->headerBand && g->headerBand->heightAutosize) report->SetFlag(RP_REPORT_GROUP_AUTOSIZE, 1);
    if (g->headerSuppress) report->SetFlag(RP_REPORT_GROUP_SUPPRESS, 1);
  }
}

void CrosstabCopyHeaderBands(RPInstance* r) {
  RPInstance* source = template_of(r);
  if (!r || !r->report || !source) return;
  RPRowpane* report = r->report;
  end_chain(report->firstHeader, [](RPHeaderBand* b) {
    b->FreeClipRegions();
    delete b;
  });
  report->lastHeader = nullptr;
  end_chain(r->header, [r](RPBandDef* h) { free_band_definition(r, h); });

  for (const RPBandDef* from = source->header; from; from = from->next) {
    RPBandDef* band = CrosstabCopyBandDefinition(r, from);
    if (band) rpLinkOrdered(r->header, band, [](const RPBandDef* e) { return e->headerIndex; });
  }
  for (RPBandDef* h = r->header; h; h = h->next) {
    auto* band = new RPHeaderBand(h);
    if (report->lastHeader) {
      report->lastHeader->next = band;
    } else {
      report->firstHeader = band;
    }
    report->lastHeader = band;
  }
}

void CrosstabCopySortKeys(RPInstance* r) {
  RPInstance* source = template_of(r);
  const RPSortKeys* from = source && source->dataTable ? source->dataTable->sortKeys : nullptr;
  if (!r || !r->dataTable || !from || !from->count) return;
  auto* keys = alloc_zeroed<RPSortKeys>(r, sizeof(RPSortKeys));
  RPSortKey* entries = keys ? alloc_zeroed<RPSortKey>(r, sizeof(RPSortKey) * from->count) : nullptr;
  if (!entries) {
    if (keys) kvstg_fee(r->storage, keys);
    return;
  }
  keys->count = from->count;
  keys->keys = entries;
  for (std::uint16_t k = 0; k < from->count; ++k) {
    entries[k].expression = CrosstabCopyExpr(r, from->keys[k].expression, nullptr);
    entries[k].order = from->keys[k].order;
  }
  tblFreeSortKeys(r, &r->dataTable->sortKeys);
  r->dataTable->sortKeys = keys;
}
