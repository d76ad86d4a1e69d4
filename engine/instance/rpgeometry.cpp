// Geometry of a report's bands and objects: header bands by index and their
// heights, border allowances, and the walk over every object of a report.
#include "engine/data/rplayout.h"
#include "engine/definition/rpobject.h"
#include "platform/gdi/syscolor.h"

namespace {

// A header band's share of the height: its own height and one pixel.
std::int32_t band_share(RPInstance* r, const RPBand* band) {
  const RPBandDef* d = band->definition;
  if (!d) return 1;
  return rpBandHeightPixels(r, d) + 1;
}

// The bands in the order the walk visits them: foreground, the header
// bands, detail, summary and footer, the groups' headers and trailers in
// group order, background.
template <typename F>
RPGob* walk_bands(const RPRowpane* p, F&& f) {
  auto visit = [&](RPBand* band) -> RPGob* {
    for (RPGob* o = band ? band->first : nullptr; o;) {
      RPGob* following = o->next;
      if (f(o)) return o;
      o = following;
    }
    return nullptr;
  };
  RPGob* found = visit(p->foreground);
  for (RPBand* b = p->firstHeader; b && !found; b = b->next) found = visit(b);
  for (RPBand* b : {static_cast<RPBand*>(p->detail), static_cast<RPBand*>(p->summary),
                    static_cast<RPBand*>(p->footer)}) {
    if (!found) found = visit(b);
  }
  for (RPGroup* g = p->firstGroup; g && !found; g = g->next) {
    found = visit(g->headerBand);
    if (!found) found = visit(g->trailerBand);
  }
  if (!found) found = visit(p->background);
  return found;
}

bool of_kind(const RPGob* o, std::int32_t kind) {
  const std::int16_t wanted = static_cast<std::int16_t>(kind & 0xFF);
  return wanted == 0 || (o->definition && o->definition->kind == wanted);
}

}  // namespace

RPBand* RPRowpane::FindBandInstance(std::int32_t n) const {
  for (RPBand* b = firstHeader; b; b = b->next)
    if (b->definition && b->definition->headerIndex == n - 1) return b;
  return nullptr;
}

std::int32_t RPRowpane::SumBandHeights() const {
  std::int32_t sum = 0;
  for (RPBand* b = firstHeader; b; b = b->next) sum += band_share(instance, b);
  return sum;
}

std::int32_t RPRowpane::GetBandOffset(const RPBand* band) const {
  std::int32_t sum = 0;
  for (RPBand* b = firstHeader; b && b != band; b = b->next) sum += band_share(instance, b);
  return sum;
}

std::int32_t RPRowpane::GetBandsBelowHeight(const RPBand* band) const {
  RPBand* b = firstHeader;
  while (b && b != band) b = b->next;
  if (!b) return 0;
  std::int32_t sum = 0;
  for (b = b->next; b; b = b->next) sum += band_share(instance, b);
  return sum;
}

void RPRowpane::InflateByBorder(RPGob* object, kvp::gdi::Rect* rect) const {
  if (!object || !rect) return;
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  switch (object->GetBorder(instance)) {
    case 1: left = top = 1; right = bottom = 4; break;
    case 2: left = top = right = bottom = 1; break;
    case 3:
      left = right = kvp::gdi::get_system_metrics(kvp::SM_CXFRAME);
      top = bottom = kvp::gdi::get_system_metrics(kvp::SM_CYFRAME);
      break;
    case 4: bottom = 2; break;
    case 5:
    case 6: left = top = right = bottom = 2; break;
    default: break;
  }
  rect->left -= left;
  rect->top -= top;
  rect->right += right;
  rect->bottom += bottom;
}

std::int32_t RPRowpane::CountObjects(std::int16_t kind) const {
  std::int32_t count = 0;
  walk_bands(this, [&](RPGob* o) {
    if (o->definition && o->definition->kind == kind) ++count;
    return false;
  });
  return count;
}

RPGob* RPRowpane::ForEachObjectOfKind(void* context, ObjectCallback callback, std::int32_t kind) const {
  if (!callback) return nullptr;
  return walk_bands(this, [&](RPGob* o) { return of_kind(o, kind) && callback(o, context) != 0; });
}
