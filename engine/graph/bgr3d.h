#pragma once
// The outside three-dimensional chart library "kvD3DCHART120": loaded by
// name once per process, its chart and viewport functions bound by name,
// its one session made at the first load. A missing library leaves every
// pointer null (and the session 0); each later load retries.
//
// Handles of the library (session, chart, viewport) are opaque words;
// chart coordinates and angles are floats, viewport lengths and angles
// doubles, counts, indices, colours and flags 32-bit integers, texts
// zero-terminated UTF-16, fonts pointers to a LogFont.
#include <cstdint>

#include "platform/gdi/types.h"
#include "platform/kernel/kernel.h"

using BGR3DHandle = std::intptr_t;

extern "C" {
// Sessions and charts.
using BGR3DCreateSessionFn = BGR3DHandle (*)();
using BGR3DDestroySessionFn = void (*)(BGR3DHandle session);
using BGR3DDestroyChartFn = void (*)(BGR3DHandle chart);
using BGR3DShowChartFn = void (*)(BGR3DHandle chart, kvp::HDC dc, std::int32_t x, std::int32_t y, std::int32_t width,
                                  std::int32_t height);
using BGR3DSetViewFn = void (*)(BGR3DHandle chart, float elevation, float rotation, float perspective);
using BGR3DSetBkColorFn = void (*)(BGR3DHandle chart, std::uint32_t color);
using BGR3DGetClickedObjectFn = std::int32_t (*)(BGR3DHandle chart, std::int32_t pointX, std::int32_t pointY,
                                                 std::int32_t x, std::int32_t y, std::int32_t width,
                                                 std::int32_t height, std::int32_t* series, std::int32_t* item);
// Chart frames: the pie's, and the cartesian kinds' (session, series
// count, value end, value start, baseline, bar width, series depth, far
// and near depth, series count, category extent from and to, slot count,
// value divisions, 0).
using BGR3DCreatePieChartFn = BGR3DHandle (*)(BGR3DHandle session, std::int32_t series);
using BGR3DCreateCartesianChartFn = BGR3DHandle (*)(BGR3DHandle session, std::int32_t series, float valueEnd,
                                                    float valueStart, float baseline, float barWidth,
                                                    float seriesDepth, float zFar, float zNear, std::int32_t count,
                                                    float categoryFrom, float categoryTo, std::int32_t slots,
                                                    std::int32_t divisions, std::int32_t reserved);
// Series: the pie's (chart, series, items, radius, depth, step), the
// others' (chart, series, items, depth, overlay; the line's without the
// overlay flag).
using BGR3DCreatePieSeriesFn = void (*)(BGR3DHandle chart, std::int32_t series, std::int32_t items, float radius,
                                        float z, float step);
using BGR3DCreateSeriesFn = void (*)(BGR3DHandle chart, std::int32_t series, std::int32_t items, float z,
                                     std::int32_t overlay);
using BGR3DCreateLineSeriesFn = void (*)(BGR3DHandle chart, std::int32_t series, std::int32_t items, float z);
// Data points.
using BGR3DCreatePieSliceFn = void (*)(BGR3DHandle chart, std::int32_t series, std::int32_t item, float from,
                                       float to, std::int32_t dx, std::int32_t dy, std::uint32_t color,
                                       std::uint32_t alpha, const char16_t* label, const kvp::gdi::LogFont* font,
                                       std::uint32_t textColor, std::uint32_t background);
using BGR3DCreateBarFn = void (*)(BGR3DHandle chart, std::int32_t series, std::int32_t item, float x, float y,
                                  float length, std::uint32_t color, std::uint32_t alpha, const char16_t* label,
                                  const kvp::gdi::LogFont* font, std::int32_t reserved);
using BGR3DCreatePointFn = void (*)(BGR3DHandle chart, std::int32_t series, std::int32_t item, float x, float y,
                                    std::uint32_t color, std::uint32_t alpha, const char16_t* label,
                                    const kvp::gdi::LogFont* font, std::int32_t reserved);
// Axis ticks and titles.
using BGR3DCreateTicFn = void (*)(BGR3DHandle chart, std::int32_t index, const char16_t* shown,
                                  const kvp::gdi::LogFont* font, std::uint32_t textColor, std::uint32_t background,
                                  const char16_t* full);
using BGR3DCreateAxisTitleFn = void (*)(BGR3DHandle chart, const char16_t* title, const kvp::gdi::LogFont* font,
                                        std::uint32_t textColor, std::uint32_t background);

// Viewports (the report's page view).
using BGR3DViewportCreateFn = BGR3DHandle (*)(BGR3DHandle session);
using BGR3DViewportFn = void (*)(BGR3DHandle viewport);
using BGR3DViewportGetCountFn = std::int32_t (*)(BGR3DHandle viewport);
using BGR3DViewportIntFn = void (*)(BGR3DHandle viewport, std::int32_t value);
using BGR3DViewportPageIntFn = void (*)(BGR3DHandle viewport, std::int32_t page, std::int32_t value);
using BGR3DViewportSetPageFn = void (*)(BGR3DHandle viewport, std::int32_t page, kvp::HDC dc, std::int32_t width,
                                        std::int32_t height);
using BGR3DViewportPictureFn = void (*)(BGR3DHandle viewport, kvp::HDC dc);
using BGR3DViewportBackgroundFn = void (*)(BGR3DHandle viewport, kvp::HDC dc, std::int32_t width,
                                           std::int32_t height);
using BGR3DViewportTransformFn = void (*)(BGR3DHandle viewport, std::int32_t page, double x, double y, double z);
using BGR3DViewportCameraFn = void (*)(BGR3DHandle viewport, double distance, double rotation, double elevation);
using BGR3DViewportHitFn = std::int32_t (*)(BGR3DHandle viewport, std::int32_t x, std::int32_t y);
}

// The process-wide binding record (never freed).
struct BGR3DLibrary {
  kvp::HMODULE module = nullptr;
  BGR3DHandle session = 0;
  // 0 not tried, 1 unavailable, 2 loaded without a session, 3 an
  // installation of the helper runs, 4 ready.
  std::int32_t state = 0;

  BGR3DCreateSessionFn createSession = nullptr;
  BGR3DDestroySessionFn destroySession = nullptr;
  BGR3DDestroyChartFn destroyChart = nullptr;
  BGR3DShowChartFn showChart = nullptr;
  BGR3DSetViewFn setView = nullptr;
  BGR3DSetBkColorFn setBkColor = nullptr;
  BGR3DGetClickedObjectFn getClickedObject = nullptr;
  BGR3DCreatePieChartFn createPieChart = nullptr;
  BGR3DCreateCartesianChartFn createColumnChart = nullptr, createBarChart = nullptr, createLineChart = nullptr,
                              createAreaChart = nullptr;
  BGR3DCreatePieSeriesFn createPieChartSeries = nullptr;
  BGR3DCreateSeriesFn createColumnChartSeries = nullptr, createBarChartSeries = nullptr,
                      createAreaChartSeries = nullptr;
  BGR3DCreateLineSeriesFn createLineChartSeries = nullptr;
  BGR3DCreatePieSliceFn createPieSlice = nullptr;
  BGR3DCreateBarFn createColumn = nullptr, createBar = nullptr;
  BGR3DCreatePointFn createLine = nullptr, createArea = nullptr;
  BGR3DCreateTicFn createSeriesTic = nullptr, createCategoryTic = nullptr, createValuesTic = nullptr;
  BGR3DCreateAxisTitleFn createSeriesAxisTitle = nullptr, createCategoryAxisTitle = nullptr,
                         createValuesAxisTitle = nullptr;

  BGR3DViewportCreateFn viewportCreate = nullptr;
  BGR3DViewportFn viewportDestroy = nullptr;
  BGR3DViewportIntFn viewportSetNumberOfPages = nullptr;
  BGR3DViewportGetCountFn viewportGetNumberOfPages = nullptr;
  BGR3DViewportSetPageFn viewportSetPage = nullptr;
  BGR3DViewportIntFn viewportDisablePage = nullptr;
  BGR3DViewportPictureFn viewportPagePushFront = nullptr, viewportPagePushBack = nullptr;
  BGR3DViewportBackgroundFn viewportSetBackground = nullptr;
  BGR3DViewportIntFn viewportResetPageTransform = nullptr;
  BGR3DViewportTransformFn viewportApplyScaling = nullptr, viewportApplyRotation = nullptr,
                           viewportApplyTranslation = nullptr;
  BGR3DViewportPageIntFn viewportSetPageTransparency = nullptr, viewportSetPageReflection = nullptr;
  BGR3DViewportCameraFn viewportSetCamera = nullptr;
  BGR3DViewportIntFn viewportSetOrthogonal = nullptr;
  BGR3DViewportPictureFn viewportRender = nullptr;
  BGR3DViewportHitFn viewportPageUnderMouse = nullptr;

  // Every viewport function the page view calls is there.
  bool HasViewport() const;
};

// The binding record of the process.
BGR3DLibrary& bgr3dLibrary();

// Loads "kvD3DCHART120.dll" (critical-error boxes off around the load),
// binds its functions and makes the session, while the module is not
// loaded; nothing once it is.
void BGR3DLoadLibrary();
// The same for the report's page view: the library's session, loaded on
// first use (0 without the library or a session).
BGR3DHandle BGR3DViewportSession();

class BGRGraph;

// A graph drawn by the library (engine/graph/bgr3dchart.cpp).
// Before every draw: a graph with 3D and New3DRendering set gets the
// library loaded on its first draw; when it cannot be used (missing, no
// session, its installer running) the graph's flag is cleared and it is
// drawn by the engine itself.
void BGR3DCheckAvailable(BGRGraph* graph);
// 1 when the library draws the graph: New3DRendering and 3D set, and an
// area, bar, column, line or pie graph.
std::int32_t BGR3DIsActive(const BGRGraph* graph);
// The graph's chart destroyed in the library (none then).
void BGR3DDropChart(BGRGraph* graph);
// Sets the chart's view and background and shows it in the graph's
// drawing context.
void BGR3DShowChart(BGRGraph* graph);
// The part under a point as the library finds it: the part code, and the
// series and item when it names a series (left as they were otherwise);
// 0, nothing asked without a chart.
std::int32_t BGR3DGetClickedObject(BGRGraph* graph, std::int32_t x, std::int32_t y, std::int32_t* code,
                                   std::int32_t* series, std::int32_t* item);
// The next draw tries the library again after it was found missing.
void BGR3DResetDirectXInstaller();
// The builders of each kind (engine/graph/bgr3dbuild.cpp): the library
// loaded, the chart built when the graph has none, then shown; and the
// one of the graph's kind.
void BGR3DBuildArea(BGRGraph* graph);
void BGR3DBuildBar(BGRGraph* graph);
void BGR3DBuildColumn(BGRGraph* graph);
void BGR3DBuildLine(BGRGraph* graph);
void BGR3DBuildPie(BGRGraph* graph);
void BGR3DBuild(BGRGraph* graph);
// The records of one axis of the graph's chart: a tick record per tick
// (index, shown label, which LabelEveryN may leave empty, font, colours and
// full label; the value axis's indices from its lowest tick), then the
// title through the expression anchor.
void BGR3DAddSeriesAxis(BGRGraph* graph);
void BGR3DAddCategoryAxis(BGRGraph* graph);
void BGR3DAddValueAxis(BGRGraph* graph);

// Lets go of the module and clears the record and the state, so that a
// test can load another stand-in (the process never does this itself).
void bgr3dResetLibrary();
