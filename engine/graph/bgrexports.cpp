// The graph engine's flat interface exported by name: the entries that the
// window layer's graph control binds when it loads the engine, and the
// making of a graph. Each runs the operation of the graph engine in force
// (kvengine::bgr::ops), which is this build's engine unless a test put
// another in its place.
#include <cstdint>

#include "engine/export.h"
#include "engine/graph/bgr3d.h"
#include "engine/hostbuild/bgrseams.h"

using kvengine::bgr::ops;
using G = BGRGraph*;
using I32 = std::int32_t;

extern "C" {

KVPANE_API G BGR_CreateGraph(std::intptr_t owner, kvstg_context* context, void* window, I32 width, I32 height) {
  return ops().CreateGraph(owner, context, window, width, height);
}
KVPANE_API G BGR_ReCreateGraph(std::intptr_t owner, kvstg_context* context, void* definition) {
  return ops().ReCreateGraph(owner, context, definition);
}
KVPANE_API I32 BGR_DestroyGraph(G g) { return ops().DestroyGraph(g); }
// The next draw of a graph tries the outside 3D chart library again after
// it was found missing (the argument is not used).
KVPANE_API void BGR_ResetDirectXInstaller(I32) { BGR3DResetDirectXInstaller(); }
KVPANE_API I32 BGR_SetHWND(G g, kvp::HWND window) { return ops().SetHWND(g, window); }
KVPANE_API I32 BGR_GetHWND(G g, kvp::HWND* window) { return ops().GetHWND(g, window); }
KVPANE_API I32 BGR_ShowGraph(G g, kvp::HDC dc, I32 x, I32 y, I32 width, I32 height) {
  return ops().ShowGraph(g, reinterpret_cast<std::intptr_t>(dc), x, y, width, height);
}
KVPANE_API I32 BGR_SetTitle(G g, const char16_t* title) { return ops().SetTitle(g, title); }
KVPANE_API I32 BGR_SetColor(G g, std::uint32_t colour) { return ops().SetColor(g, colour); }
KVPANE_API I32 BGR_SetBkColor(G g, std::uint32_t colour) { return ops().SetBkColor(g, colour); }
KVPANE_API I32 BGR_SetShadeColor(G g, std::uint32_t colour) { return ops().SetShadeColor(g, colour); }
KVPANE_API I32 BGR_SetAxisValues(G g, I32 axis, void* block) { return ops().SetAxisValues(g, axis, block); }
KVPANE_API I32 BGR_SetDisplayAttributes(G g, I32 part, void* block) {
  return ops().SetDisplayAttributes(g, part, block);
}

#define KV_BGR_SETTER(Name) \
  KVPANE_API I32 BGR_##Name(G g, I32 value) { return ops().Name(g, value); }
KV_BGR_SETTER(SetGraphType)
KV_BGR_SETTER(SetNew3DRendering)
KV_BGR_SETTER(SetLegend)
KV_BGR_SETTER(SetOverlap)
KV_BGR_SETTER(SetGap)
KV_BGR_SETTER(SetDepth)
KV_BGR_SETTER(SetElevation)
KV_BGR_SETTER(SetRotation)
KV_BGR_SETTER(SetPerspective)
KV_BGR_SETTER(SetSeriesSort)
KV_BGR_SETTER(SetCategorySort)
KV_BGR_SETTER(SetNullDataPlotOption)
#undef KV_BGR_SETTER

}  // extern "C"
