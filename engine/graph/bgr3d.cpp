/*
 * Connects the process to the outside 3D chart library through one shared record, which holds the
 * module handle, the session and a pointer for each bound function. Loading fills the record in a
 * fixed order: module, then function pointers, then the session, which is made through one of
 * those pointers. Callers reach the record by reference and have to test a pointer or the session
 * before using it, since either can be empty after a load.
 */
#include "engine/graph/bgr3d.h"

#include "platform/dl/dl.h"

namespace {

BGR3DLibrary g_library;

// F is deduced from the slot, so the address is cast to whatever signature the record declares.
// Nothing checks that the export really has it: the name and the field's type must be kept
// matching by hand. A null module clears the slot without a lookup.
template <typename F>
void bind(kvp::HMODULE module, F& slot, const char* name) {
  slot = module ? reinterpret_cast<F>(kvp::dl::get_proc_address(module, name)) : nullptr;
}

// Several slots share one type, such as the column, bar, line and area chart creators, so
// exchanging two names here would still compile.
void bind_all(BGR3DLibrary& l) {
  kvp::HMODULE m = l.module;
  bind(m, l.createSession, "KVD3DCHART_CreateSession");
  bind(m, l.destroySession, "KVD3DCHART_DestroySession");
  bind(m, l.destroyChart, "KVD3DCHART_DestroyChart");
  bind(m, l.showChart, "KVD3DCHART_ShowChart");
  bind(m, l.setView, "KVD3DCHART_SetView");
  bind(m, l.setBkColor, "KVD3DCHART_SetBkColor");
  bind(m, l.getClickedObject, "KVD3DCHART_GetClickedObject");
  bind(m, l.createPieChart, "KVD3DCHART_CreatePieChart");
  bind(m, l.createColumnChart, "KVD3DCHART_CreateColumnChart");
  bind(m, l.createBarChart, "KVD3DCHART_CreateBarChart");
  bind(m, l.createLineChart, "KVD3DCHART_CreateLineChart");
  bind(m, l.createAreaChart, "KVD3DCHART_CreateAreaChart");
  bind(m, l.createPieChartSeries, "KVD3DCHART_CreatePieChartSeries");
  bind(m, l.createColumnChartSeries, "KVD3DCHART_CreateColumnChartSeries");
  bind(m, l.createBarChartSeries, "KVD3DCHART_CreateBarChartSeries");
  bind(m, l.createLineChartSeries, "KVD3DCHART_CreateLineChartSeries");
  bind(m, l.createAreaChartSeries, "KVD3DCHART_CreateAreaChartSeries");
  bind(m, l.createPieSlice, "KVD3DCHART_CreatePieSlice");
  bind(m, l.createColumn, "KVD3DCHART_CreateColumn");
  bind(m, l.createBar, "KVD3DCHART_CreateBar");
  bind(m, l.createLine, "KVD3DCHART_CreateLine");
  bind(m, l.createArea, "KVD3DCHART_CreateArea");
  bind(m, l.createSeriesTic, "KVD3DCHART_CreateCartesianChartSeriesTic");
  bind(m, l.createCategoryTic, "KVD3DCHART_CreateCartesianChartCategoryTic");
  bind(m, l.createValuesTic, "KVD3DCHART_CreateCartesianChartValuesTic");
  bind(m, l.createSeriesAxisTitle, "KVD3DCHART_CreateCartesianChartSeriesAxisTitle");
  bind(m, l.createCategoryAxisTitle, "KVD3DCHART_CreateCartesianChartCategoryAxisTitle");
  bind(m, l.createValuesAxisTitle, "KVD3DCHART_CreateCartesianChartValuesAxisTitle");
  bind(m, l.viewportCreate, "KVD3DVIEWPORT_CreateViewportI");
  bind(m, l.viewportGetNumberOfPages, "KVD3DVIEWPORT_GetNumberOfPagesI");
  bind(m, l.viewportSetNumberOfPages, "KVD3DVIEWPORT_SetNumberOfPagesI");
  bind(m, l.viewportSetBackground, "KVD3DVIEWPORT_SetBackgroundI");
  bind(m, l.viewportSetPage, "KVD3DVIEWPORT_SetPageI");
  bind(m, l.viewportSetPageTransparency, "KVD3DVIEWPORT_SetPageTransparencyI");
  bind(m, l.viewportResetPageTransform, "KVD3DVIEWPORT_ResetPageTransformI");
  bind(m, l.viewportApplyRotation, "KVD3DVIEWPORT_ApplyRotationI");
  bind(m, l.viewportApplyTranslation, "KVD3DVIEWPORT_ApplyTranslationI");
  bind(m, l.viewportRender, "KVD3DVIEWPORT_RenderI");
  bind(m, l.viewportDestroy, "KVD3DVIEWPORT_DestroyI");
  bind(m, l.viewportSetCamera, "KVD3DVIEWPORT_SetCameraI");
  bind(m, l.viewportPageUnderMouse, "KVD3DVIEWPORT_PageUnderMouseI");
  bind(m, l.viewportApplyScaling, "KVD3DVIEWPORT_ApplyScalingI");
  bind(m, l.viewportSetPageReflection, "KVD3DVIEWPORT_SetPageReflectionI");
  bind(m, l.viewportSetOrthogonal, "KVD3DVIEWPORT_SetOrthogonalI");
  bind(m, l.viewportPagePushFront, "KVD3DVIEWPORT_PagePushFrontI");
  bind(m, l.viewportPagePushBack, "KVD3DVIEWPORT_PagePushBackI");
  bind(m, l.viewportDisablePage, "KVD3DVIEWPORT_DisablePageI");
}

}  // namespace

// All or nothing: one missing export makes this false. It says nothing about the session, which
// can be 0 even when this is true. A viewport function newly bound in bind_all needs a term here
// too.
bool BGR3DLibrary::HasViewport() const {
  return viewportCreate && viewportDestroy && viewportSetNumberOfPages && viewportGetNumberOfPages &&
         viewportSetPage && viewportDisablePage && viewportPagePushFront && viewportPagePushBack &&
         viewportSetBackground && viewportResetPageTransform && viewportApplyScaling && viewportApplyRotation &&
         viewportApplyTranslation && viewportSetPageTransparency && viewportSetPageReflection && viewportSetCamera &&
         viewportSetOrthogonal && viewportRender && viewportPageUnderMouse;
}

BGR3DLibrary& bgr3dLibrary() { return g_library; }

void BGR3DLoadLibrary() {
  BGR3DLibrary& l = g_library;
  if (l.module) return;
  // The platform's loader shows no critical-error box: a missing library
  // is only a null handle here.
  l.module = kvp::dl::load_library(u"kvD3DCHART120.dll");
  // Runs for a null module as well, leaving every slot null, so the test of createSession below
  // covers both a missing library and a missing export.
  bind_all(l);
  if (l.createSession) l.session = l.createSession();
}

// If the module loaded but gave no session, the load returns at once and this keeps answering 0.
BGR3DHandle BGR3DViewportSession() {
  if (!g_library.session) BGR3DLoadLibrary();
  return g_library.session;
}

void bgr3dResetLibrary() {
  // The handle must be released before the record is overwritten, which also clears the pointers
  // into the module.
  if (g_library.module) kvp::dl::free_library(g_library.module);
  g_library = BGR3DLibrary{};
}
