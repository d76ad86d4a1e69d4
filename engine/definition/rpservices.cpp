#include "engine/definition/rpservices.h"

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
