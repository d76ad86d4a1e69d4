#include "engine/definition/rpservices.h"

#include "base/strings/kvstgstr.h"
#include "engine/definition/exprengine.h"
#include "engine/expr/util/rpunits.h"

namespace {

RPEngineServices g_base;
RPEngineServices* g_installed = nullptr;

}  // namespace

RPEngineServices* rpSetEngineServices(RPEngineServices* services) {
  RPEngineServices* previous = g_installed;
  g_installed = services;
  return previous;
}

RPEngineServices& rpEngineServices() { return g_installed ? *g_installed : g_base; }

void rpReadScreenMetrics(RPInstance* instance) {
  if (!instance) return;
  const RPScreenMetrics m = rpEngineServices().ScreenMetrics();
  instance->charWidth = m.charWidth;
  instance->charHeight = m.charHeight;
  instance->dpiX = instance->dpiX2 = m.dpiX;
  instance->dpiY = instance->dpiY2 = m.dpiY;
}

std::int32_t RPEngineServices::EvalLong(RPInstance* instance, const RPAttrValue* v) {
  if (!v) return 0;
  if (v->kind != RP_KIND_NUMATTR) return v->constant.integer;
  if (v->unitKind == RP_UNIT_HORIZONTAL) return rpUnitsToPixelsX(instance, v->constant.integer);
  if (v->unitKind == RP_UNIT_VERTICAL) return rpUnitsToPixelsY(instance, v->constant.integer);
  return v->constant.integer;
}

char16_t* RPEngineServices::EvalText(RPInstance* instance, const RPAttrValue* v) {
  if (!instance || !v) return nullptr;
  const char16_t* text = v->kind == RP_KIND_TEXT && v->constant.text ? v->constant.text : v->text;
  return text ? kvstg_strdup(instance->storage, text, instance->pool) : nullptr;
}

char16_t* RPEngineServices::FormatValue(RPInstance* instance, const RPAttrValue* e, const RPAttrValue*) {
  if (!instance || !e || e->expr) return nullptr;
  return e->text ? kvstg_strdup(instance->storage, e->text, instance->pool) : nullptr;
}
