#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/definition/rpcompile.h"

namespace {

RPBandDef* new_band(RPInstance* instance, std::int16_t vertical) {
  if (!instance) return nullptr;
  auto* band = static_cast<RPBandDef*>(kvstg_alc(instance->storage, sizeof(RPBandDef), instance->pool));
  if (!band) return nullptr;
  std::memset(static_cast<void*>(band), 0, sizeof *band);
  band->scrollsVertically = vertical;
  band->scrollsHorizontally = 1;
  return band;
}

}  // namespace

RPBandDef* rpNewDetailBandDef(RPInstance* instance) {
  RPBandDef* band = new_band(instance, 1);
  if (band) instance->detail = band;
  return band;
}

RPBandDef* rpNewFooterBandDef(RPInstance* instance) {
  RPBandDef* band = new_band(instance, 0);
  if (band) instance->footer = band;
  return band;
}

RPBandDef* rpNewHeaderBandDef(RPInstance* instance) {
  RPBandDef* band = new_band(instance, 0);
  if (band) {
    band->next = instance->header;
    if (instance->header) instance->header->prev = band;
    instance->header = band;
  }
  return band;
}

RPBandDef* rpNewSummaryBandDef(RPInstance* instance) {
  RPBandDef* band = new_band(instance, 1);
  if (band) instance->summary = band;
  return band;
}

RPBandDef* rpGetBackgroundBandDef(RPInstance* instance) {
  if (!instance) return nullptr;
  if (!instance->background) instance->background = new_band(instance, 0);
  return instance->background;
}

RPBandDef* rpGetForegroundBandDef(RPInstance* instance) {
  if (!instance) return nullptr;
  if (!instance->foreground) instance->foreground = new_band(instance, 0);
  return instance->foreground;
}

void rpSumGroupHeaderHeights(RPInstance* r) {
  // Heights come from the definition as any 32-bit number: the total is
  // kept within that range rather than wrapping round.
  std::int64_t total = 0;
  for (const RPGroupDef* g = r->groups; g; g = g->next) {
    if (g->headerBand) total += g->headerBand->height;
  }
  r->groupHeaderHeight = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(total, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}
