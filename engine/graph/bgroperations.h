/*
 * Describes the graph engine as a struct of plain function pointers generated from one macro list,
 * so callers go through whichever table is in force instead of linking to an engine directly. Each
 * row gives a result type, a name, parameters, matching arguments and a failure value, and whoever
 * expands the list supplies a macro that picks the parts it needs. The main list ends by expanding
 * the axis list and then the graph list, so one expansion covers all three. A new operation is
 * therefore a single row, and every expansion of the list picks it up. Calls start at ops(), while
 * install() switches the table behind it.
 */
#pragma once
// The graph engine as the graph functions of both builds (kvpanex's
// graph-function interface, the script graph functions, the flat exports)
// reach it: one table of its operations. The table in force by default is
// the engine of this build; the import and the save-as, which go through
// the report importers, fail (-1) and report themselves to the debug trace
// where those are not linked. Tests put a recording engine in its place.
#include <cstdint>

#include "base/datetime/shtime.h"
#include "base/memory/kvstg.h"
#include "engine/graph/bgrfile.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"

// Only pointers to this class appear in the rows, so a forward declaration is enough for the table
// to compile. The creating operations return such a pointer, and nearly all the others take it as
// their first argument.
class BGRGraph;
// Declared here at global scope, before the namespace opens, so that the signatures expanded
// inside kvengine::bgr refer to this global type. If the name were first introduced inside the
// namespace, it would be a different type and functions taking the global one would not fit the
// pointers. The item operations pass a pointer to these nodes together with a count, while the
// category operations pass a pointer alone.
struct OT_DATA_NODE;

// X(result type, name, parameters, arguments, failure value)
#define KV_BGR_OPERATIONS(X)                                                                                       \
  X(BGRGraph*, CreateGraph,                                                                                       \
    (std::intptr_t owner, kvstg_context* context, void* window, std::int32_t width, std::int32_t height),         \
    (owner, context, window, width, height), nullptr)                                                             \
  X(BGRGraph*, ReCreateGraph, (std::intptr_t owner, kvstg_context* context, void* description),                 \
    (owner, context, description), nullptr)                                                                       \
  X(std::int32_t, DestroyGraph, (BGRGraph * g), (g), -1)                                                         \
  X(std::int32_t, SetHWND, (BGRGraph * g, kvp::HWND window), (g, window), -1)                                    \
  X(std::int32_t, GetHWND, (BGRGraph * g, kvp::HWND * window), (g, window), -1)                                  \
  X(void, Release3DChart, (BGRGraph * g), (g), )                                                                 \
  X(std::int32_t, CreateSampleData, (BGRGraph * g, std::int32_t flag), (g, flag), -1)                            \
  X(std::int32_t, GetGraphType, (BGRGraph * g), (g), -1)                                                         \
  X(std::int32_t, SetGraphType, (BGRGraph * g, std::int32_t v), (g, v), -1)                                      \
  X(std::int32_t, GetNew3DRendering, (BGRGraph * g), (g), -1)                                                    \
  X(std::int32_t, SetNew3DRendering, (BGRGraph * g, std::int32_t v), (g, v), -1)                                 \
  X(const char16_t*, GetTitle, (BGRGraph * g), (g), nullptr)                                                     \
  X(std::int32_t, SetTitle, (BGRGraph * g, const char16_t* v), (g, v), -1)                                       \
  X(std::uint32_t, GetColor, (BGRGraph * g), (g), 0)                                                             \
  X(std::int32_t, SetColor, (BGRGraph * g, std::uint32_t v), (g, v), -1)                                         \
  X(std::uint32_t, GetShadeColor, (BGRGraph * g), (g), 0)                                                        \
  X(std::int32_t, SetShadeColor, (BGRGraph * g, std::uint32_t v), (g, v), -1)                                    \
  X(std::uint32_t, GetBkColor, (BGRGraph * g), (g), 0)                                                           \
  X(std::int32_t, SetBkColor, (BGRGraph * g, std::uint32_t v), (g, v), -1)                                       \
  X(std::int32_t, GetBorder, (BGRGraph * g), (g), -1)                                                            \
  X(std::int32_t, SetBorder, (BGRGraph * g, std::int32_t v), (g, v), -1)                                         \
  X(std::int32_t, GetOverlap, (BGRGraph * g), (g), -1)                                                           \
  X(std::int32_t, SetOverlap, (BGRGraph * g, std::int32_t v), (g, v), -1)                                        \
  X(std::int32_t, GetGap, (BGRGraph * g), (g), -1)                                                               \
  X(std::int32_t, SetGap, (BGRGraph * g, std::int32_t v), (g, v), -1)                                            \
  X(std::int32_t, GetDepth, (BGRGraph * g), (g), -1)                                                             \
  X(std::int32_t, SetDepth, (BGRGraph * g, std::int32_t v), (g, v), -1)                                          \
  X(std::int32_t, GetElevation, (BGRGraph * g), (g), -1)                                                         \
  X(std::int32_t, SetElevation, (BGRGraph * g, std::int32_t v), (g, v), -1)                                      \
  X(std::int32_t, GetRotation, (BGRGraph * g), (g), -1)                                                          \
  X(std::int32_t, SetRotation, (BGRGraph * g, std::int32_t v), (g, v), -1)                                       \
  X(std::int32_t, GetPerspective, (BGRGraph * g), (g), -1)                                                       \
  X(std::int32_t, SetPerspective, (BGRGraph * g, std::int32_t v), (g, v), -1)                                    \
  X(std::int32_t, GetLegend, (BGRGraph * g), (g), -1)                                                            \
  X(std::int32_t, SetLegend, (BGRGraph * g, std::int32_t v), (g, v), -1)                                         \
  X(std::int16_t, GetNullDataPlotOption, (BGRGraph * g), (g), -1)                                                \
  X(std::int32_t, SetNullDataPlotOption, (BGRGraph * g, std::int32_t v), (g, v), -1)                             \
  X(std::int32_t, GetSeriesSort, (BGRGraph * g, std::int32_t * out), (g, out), -1)                               \
  X(std::int32_t, SetSeriesSort, (BGRGraph * g, std::int32_t v), (g, v), -1)                                     \
  X(std::int32_t, GetCategorySort, (BGRGraph * g, std::int32_t * out), (g, out), -1)                             \
  X(std::int32_t, SetCategorySort, (BGRGraph * g, std::int32_t v), (g, v), -1)                                   \
  X(void, DestroyExpressionAnchor, (BGRGraph * g), (g), )                                                        \
  X(std::int32_t, GetDisplayAttributes, (BGRGraph * g, std::int32_t part, void* attributes), (g, part, attributes), \
    -1)                                                                                                            \
  X(std::int32_t, SetDisplayAttributes, (BGRGraph * g, std::int32_t part, void* attributes), (g, part, attributes), \
    -1)                                                                                                            \
  X(std::int32_t, GetAxisValues, (BGRGraph * g, std::int32_t axis, void* settings), (g, axis, settings), -1)     \
  X(std::int32_t, SetAxisValues, (BGRGraph * g, std::int32_t axis, void* settings), (g, axis, settings), -1)     \
  X(std::int32_t, ShowGraph,                                                                                       \
    (BGRGraph * g, std::intptr_t a1, std::intptr_t a2, std::intptr_t a3, std::intptr_t a4, std::intptr_t a5),     \
    (g, a1, a2, a3, a4, a5), -1)                                                                                   \
  X(std::int32_t, Clipboard, (BGRGraph * g), (g), -1)                                                            \
  X(std::int32_t, GetCategoryCount, (BGRGraph * g), (g), -1)                                                     \
  X(const char16_t*, GetCategoryLabel, (BGRGraph * g, std::int32_t category), (g, category), nullptr)           \
  X(std::int32_t, InsertCategoryObData, (BGRGraph * g, std::int32_t position, OT_DATA_NODE* value),              \
    (g, position, value), -1)                                                                                      \
  X(std::int32_t, DeleteCategoryObData, (BGRGraph * g, OT_DATA_NODE* value), (g, value), -1)                     \
  X(std::int16_t, FindCategoryObData, (BGRGraph * g, OT_DATA_NODE* value), (g, value), -1)                       \
  X(std::int16_t, CreateSeries, (BGRGraph * g, const char16_t* name, std::int32_t position), (g, name, position), \
    -1)                                                                                                            \
  X(std::int32_t, DestroySeries, (BGRGraph * g, std::int32_t series), (g, series), -1)                           \
  X(std::int32_t, GetSeriesByName, (BGRGraph * g, const char16_t* name), (g, name), -1)                          \
  X(std::int32_t, GetSeriesCount, (BGRGraph * g), (g), -1)                                                       \
  X(const char16_t*, GetSeriesName, (BGRGraph * g, std::int32_t series), (g, series), nullptr)                  \
  X(std::int32_t, GetItemCount, (BGRGraph * g, std::int32_t series), (g, series), -1)                            \
  X(std::int32_t, InsertItemObData,                                                                               \
    (BGRGraph * g, std::int32_t series, std::int32_t position, OT_DATA_NODE* values, std::int32_t count),         \
    (g, series, position, values, count), -1)                                                                      \
  X(std::int32_t, SetItemObData,                                                                                  \
    (BGRGraph * g, std::int32_t series, std::int32_t item, OT_DATA_NODE* values, std::int32_t count),             \
    (g, series, item, values, count), -1)                                                                          \
  X(std::int32_t, DeleteItem, (BGRGraph * g, std::int32_t series, std::int32_t item), (g, series, item), -1)     \
  X(double, GetItemNumber, (BGRGraph * g, std::int32_t series, std::int32_t item, std::int32_t kind),            \
    (g, series, item, kind), 0.0)                                                                                  \
  X(const char16_t*, GetItemString, (BGRGraph * g, std::int32_t series, std::int32_t item, std::int32_t kind),   \
    (g, series, item, kind), nullptr)                                                                              \
  X(std::int32_t, GetItemDateTime,                                                                                \
    (BGRGraph * g, std::int32_t series, std::int32_t item, std::int32_t kind, void* out),                         \
    (g, series, item, kind, out), -1)                                                                              \
  X(std::int32_t, GetItemColor, (BGRGraph * g, std::int32_t s, std::int32_t i, std::uint32_t * out),             \
    (g, s, i, out), -1)                                                                                            \
  X(std::int32_t, GetItemBkColor, (BGRGraph * g, std::int32_t s, std::int32_t i, std::uint32_t * out),           \
    (g, s, i, out), -1)                                                                                            \
  X(std::int32_t, GetItemShadeColor, (BGRGraph * g, std::int32_t s, std::int32_t i, std::uint32_t * out),        \
    (g, s, i, out), -1)                                                                                            \
  X(std::int32_t, GetItemLineColor, (BGRGraph * g, std::int32_t s, std::int32_t i, std::uint32_t * out),         \
    (g, s, i, out), -1)                                                                                            \
  X(std::int32_t, GetItemLineType, (BGRGraph * g, std::int32_t s, std::int32_t i, std::int32_t * out),           \
    (g, s, i, out), -1)                                                                                            \
  X(std::int32_t, GetItemLineTypeEx,                                                                              \
    (BGRGraph * g, std::int32_t s, std::int32_t i, std::int32_t * style, std::int16_t * width),                   \
    (g, s, i, style, width), -1)                                                                                   \
  X(std::int32_t, GetItemFill, (BGRGraph * g, std::int32_t s, std::int32_t i, std::int16_t * out),               \
    (g, s, i, out), -1)                                                                                            \
  X(std::int32_t, GetItemBitmapEnum, (BGRGraph * g, std::int32_t s, std::int32_t i, std::int32_t * out),         \
    (g, s, i, out), -1)                                                                                            \
  X(std::int32_t, GetItemPieExplodePercent, (BGRGraph * g, std::int32_t s, std::int32_t i, std::int32_t * out),  \
    (g, s, i, out), -1)                                                                                            \
  X(std::int32_t, GetItemTransparency, (BGRGraph * g, std::int32_t s, std::int32_t i, std::int32_t * out),       \
    (g, s, i, out), -1)                                                                                            \
  X(std::int32_t, GetItemLabelling, (BGRGraph * g, std::int32_t s, std::int32_t i, std::int32_t * out),          \
    (g, s, i, out), -1)                                                                                            \
  X(std::int32_t, SetItemColor, (BGRGraph * g, std::int32_t s, std::int32_t i, std::uint32_t v), (g, s, i, v),   \
    -1)                                                                                                            \
  X(std::int32_t, SetItemBkColor, (BGRGraph * g, std::int32_t s, std::int32_t i, std::uint32_t v), (g, s, i, v), \
    -1)                                                                                                            \
  X(std::int32_t, SetItemShadeColor, (BGRGraph * g, std::int32_t s, std::int32_t i, std::uint32_t v),            \
    (g, s, i, v), -1)                                                                                              \
  X(std::int32_t, SetItemLineColor, (BGRGraph * g, std::int32_t s, std::int32_t i, std::uint32_t v),             \
    (g, s, i, v), -1)                                                                                              \
  X(std::int32_t, SetItemLineType, (BGRGraph * g, std::int32_t s, std::int32_t i, std::int16_t v), (g, s, i, v), \
    -1)                                                                                                            \
  X(std::int32_t, SetItemLineTypeEx,                                                                              \
    (BGRGraph * g, std::int32_t s, std::int32_t i, std::int16_t style, std::int32_t width),                       \
    (g, s, i, style, width), -1)                                                                                   \
  X(std::int32_t, SetItemFill, (BGRGraph * g, std::int32_t s, std::int32_t i, std::int16_t v), (g, s, i, v), -1) \
  X(std::int32_t, SetItemBitmapEnum, (BGRGraph * g, std::int32_t s, std::int32_t i, std::int32_t v),             \
    (g, s, i, v), -1)                                                                                              \
  X(std::int32_t, SetItemPieExplodePercent, (BGRGraph * g, std::int32_t s, std::int32_t i, std::int32_t v),      \
    (g, s, i, v), -1)                                                                                              \
  X(std::int32_t, SetItemTransparency, (BGRGraph * g, std::int32_t s, std::int32_t i, std::int32_t v),           \
    (g, s, i, v), -1)                                                                                              \
  X(std::int32_t, SetItemLabelling, (BGRGraph * g, std::int32_t s, std::int32_t i, std::int32_t v),              \
    (g, s, i, v), -1)                                                                                              \
  X(std::int32_t, ResetItemTransparency, (BGRGraph * g, std::int32_t s, std::int32_t i), (g, s, i), -1)          \
  X(std::int32_t, ResetItemLabelling, (BGRGraph * g, std::int32_t s, std::int32_t i), (g, s, i), -1)             \
  X(std::int32_t, ResetItemColors, (BGRGraph * g, std::int32_t s, std::int32_t i), (g, s, i), -1)                \
  X(std::int32_t, GetSeriesColor, (BGRGraph * g, std::int32_t s, std::uint32_t * out), (g, s, out), -1)          \
  X(std::int32_t, GetSeriesBkColor, (BGRGraph * g, std::int32_t s, std::uint32_t * out), (g, s, out), -1)        \
  X(std::int32_t, GetSeriesShadeColor, (BGRGraph * g, std::int32_t s, std::uint32_t * out), (g, s, out), -1)     \
  X(std::int32_t, GetSeriesLineColor, (BGRGraph * g, std::int32_t s, std::uint32_t * out), (g, s, out), -1)      \
  X(std::int32_t, GetSeriesLineType, (BGRGraph * g, std::int32_t s, std::int32_t * out), (g, s, out), -1)        \
  X(std::int32_t, GetSeriesLineTypeEx, (BGRGraph * g, std::int32_t s, std::int32_t * style, std::int16_t * width), \
    (g, s, style, width), -1)                                                                                      \
  X(std::int32_t, GetSeriesFill, (BGRGraph * g, std::int32_t s, std::int16_t * out), (g, s, out), -1)            \
  X(std::int32_t, GetSeriesBitmapEnum, (BGRGraph * g, std::int32_t s, std::int16_t * out), (g, s, out), -1)      \
  X(std::int32_t, GetSeriesOverlay, (BGRGraph * g, std::int32_t s, std::int32_t * out), (g, s, out), -1)         \
  X(std::int32_t, GetSeriesTransparency, (BGRGraph * g, std::int32_t s, std::int32_t * out), (g, s, out), -1)    \
  X(std::int32_t, GetSeriesLabelling, (BGRGraph * g, std::int32_t s, std::int32_t * out), (g, s, out), -1)       \
  X(std::int32_t, SetSeriesColor, (BGRGraph * g, std::int32_t s, std::uint32_t v), (g, s, v), -1)                \
  X(std::int32_t, SetSeriesBkColor, (BGRGraph * g, std::int32_t s, std::uint32_t v), (g, s, v), -1)              \
  X(std::int32_t, SetSeriesShadeColor, (BGRGraph * g, std::int32_t s, std::uint32_t v), (g, s, v), -1)           \
  X(std::int32_t, SetSeriesLineColor, (BGRGraph * g, std::int32_t s, std::uint32_t v), (g, s, v), -1)            \
  X(std::int32_t, SetSeriesLineType, (BGRGraph * g, std::int32_t s, std::int16_t v), (g, s, v), -1)              \
  X(std::int32_t, SetSeriesLineTypeEx, (BGRGraph * g, std::int32_t s, std::int16_t style, std::int32_t width),   \
    (g, s, style, width), -1)                                                                                      \
  X(std::int32_t, SetSeriesFill, (BGRGraph * g, std::int32_t s, std::int16_t v), (g, s, v), -1)                  \
  X(std::int32_t, SetSeriesBitmapEnum, (BGRGraph * g, std::int32_t s, std::int32_t v), (g, s, v), -1)            \
  X(std::int32_t, SetSeriesOverlay, (BGRGraph * g, std::int32_t s, std::int32_t v), (g, s, v), -1)               \
  X(std::int32_t, SetSeriesTransparency, (BGRGraph * g, std::int32_t s, std::int32_t v), (g, s, v), -1)          \
  X(std::int32_t, SetSeriesLabelling, (BGRGraph * g, std::int32_t s, std::int32_t v), (g, s, v), -1)             \
  X(std::int32_t, GetClickedObject,                                                                               \
    (BGRGraph * g, kvp::gdi::Point * point, std::int32_t * part, std::int32_t * series, std::int32_t * item),          \
    (g, point, part, series, item), -1)                                                                            \
  X(std::int32_t, Reset, (BGRGraph * g, std::int32_t what), (g, what), -1)                                       \
  X(std::int32_t, CheckGraph, (BGRGraph * g), (g), -1)                                                           \
  X(std::int32_t, Import, (BGRGraph * g, BGRImportRequest * request), (g, request), -1)                          \
  X(std::int32_t, SaveAs,                                                                                         \
    (BGRGraph * g, const char16_t* file, std::int32_t type, std::int32_t flags, std::int32_t encoding),           \
    (g, file, type, flags, encoding), -1)                                                                          \
  KV_BGR_AXIS_OPERATIONS(X) KV_BGR_GRAPH_OPERATIONS(X)

// Graph-level settings, copies and drawing, categories, series and items
// by their numbers.
#define KV_BGR_GRAPH_OPERATIONS(X) \
  X(std::int32_t, Init, (void* module), (module), -1) \
  X(BGRGraph*, GetLastGraph, (), (), nullptr) \
  X(const char16_t*, GetClickedObjectTypeName, (std::int32_t code), (code), nullptr) \
  X(BGRGraph*, CopyGraph, (BGRGraph * g), (g), nullptr) \
  X(BGRGraph*, CopyGraphAcrossStorage, (BGRGraph * g, void* window, kvstg_context* context), \
    (g, window, context), nullptr) \
  X(std::int32_t, DumpStorage, (BGRGraph * g, std::int32_t flag), (g, flag), -1) \
  X(std::int32_t, ShowGraphDirect,                                                                                \
    (BGRGraph * g, kvp::HDC attributes, kvp::HDC target, std::int32_t x, std::int32_t y, std::int32_t width,        \
     std::int32_t height),                                                                                          \
    (g, attributes, target, x, y, width, height), -1) \
  X(std::int32_t, UpdateGraph, (BGRGraph * g, kvp::HDC dc), (g, dc), -1) \
  X(std::int32_t, CreateTestData, (BGRGraph * g), (g), -1) \
  X(std::int32_t, ForceNoCoprocessor, (BGRGraph * g, std::int32_t any), (g, any), 0) \
  X(std::int32_t, Get3D, (BGRGraph * g), (g), -1) \
  X(std::int32_t, Set3D, (BGRGraph * g, std::int32_t v), (g, v), -1) \
  X(std::int32_t, Get3DObjects, (BGRGraph * g), (g), -1) \
  X(std::int32_t, Set3DObjects, (BGRGraph * g, std::int32_t v), (g, v), -1) \
  X(std::int32_t, GetStacked, (BGRGraph * g), (g), -1) \
  X(std::int32_t, SetStacked, (BGRGraph * g, std::int32_t v), (g, v), -1) \
  X(std::int32_t, GetXisString, (BGRGraph * g), (g), -1) \
  X(std::int32_t, SetXisString, (BGRGraph * g, std::int32_t v), (g, v), -1) \
  X(std::int32_t, SetAllowDataTypeChange, (BGRGraph * g, std::int32_t v), (g, v), -1) \
  X(std::int32_t, GetFill, (BGRGraph * g), (g), 0) \
  X(std::int32_t, SetFill, (BGRGraph * g, std::int32_t pattern), (g, pattern), -1) \
  X(std::int32_t, SetAllColors, (BGRGraph * g, std::uint32_t color), (g, color), -1) \
  X(std::int32_t, SetAllBkColors, (BGRGraph * g, std::uint32_t color), (g, color), -1) \
  X(std::int32_t, GetFontHeight, (BGRGraph * g, std::int32_t part), (g, part), -1) \
  X(std::int32_t, SetFontHeight, (BGRGraph * g, std::int32_t part, std::int32_t height), (g, part, height), -1) \
  X(std::int32_t, InsertCategory, (BGRGraph * g, std::int32_t position, const char16_t* text), \
    (g, position, text), -1) \
  X(std::int32_t, SetCategoryLabel, (BGRGraph * g, std::int32_t position, const char16_t* text), \
    (g, position, text), -1) \
  X(std::int32_t, FindCategory, (BGRGraph * g, const char16_t* text), (g, text), -1) \
  X(std::int32_t, DeleteCategory, (BGRGraph * g, const char16_t* text), (g, text), -1) \
  X(void*, GetSeriesBySequence, (BGRGraph * g, std::int32_t series), (g, series), nullptr) \
  X(std::int32_t, SetSeriesName, (BGRGraph * g, std::int32_t series, const char16_t* name), (g, series, name), -1) \
  X(std::int32_t, SetSeriesLabel, (BGRGraph * g, std::int32_t series, const char16_t* text), (g, series, text), -1) \
  X(std::int32_t, InsertItem,                                                                                     \
    (BGRGraph * g, std::int32_t series, std::int32_t position, double number, const char16_t* category),           \
    (g, series, position, number, category), -1) \
  X(std::int32_t, SetItem,                                                                                        \
    (BGRGraph * g, std::int32_t series, std::int32_t item, double number, const char16_t* category),               \
    (g, series, item, number, category), -1) \
  X(std::int32_t, SetItemNull, (BGRGraph * g, std::int32_t series, std::int32_t item), (g, series, item), -1) \
  X(std::int32_t, ItemIsNull, (BGRGraph * g, std::int32_t series, std::int32_t item), (g, series, item), 1) \
  X(std::int32_t, ValidItemDataType, (BGRGraph * g, std::int32_t dimension, std::int32_t type), \
    (g, dimension, type), -1)                                                                                      \
  X(std::int32_t, InsertItemDouble,                                                                               \
    (BGRGraph * g, std::int32_t series, std::int32_t position, const double* values, std::int32_t count),         \
    (g, series, position, values, count), -1)                                                                      \
  X(std::int32_t, SetItemDouble,                                                                                  \
    (BGRGraph * g, std::int32_t series, std::int32_t item, const double* values, std::int32_t count),             \
    (g, series, item, values, count), -1)                                                                          \
  X(std::int32_t, GetPainterObject, (BGRGraph * g, kvp::gdi::Point * point, std::int32_t * code), (g, point, code), \
    -1)                                                                                                            \
  X(std::int32_t, SetExpressionAnchor, (BGRGraph * g, void* parent, void** out), (g, parent, out), -1)            \
  X(std::int32_t, SetExpressionAnchorEx, (BGRGraph * g, void* parent, void** out, std::int32_t kind),             \
    (g, parent, out, kind), -1)                                                                                    \
  X(std::int32_t, GetExpressionAnchor, (BGRGraph * g, void** out), (g, out), -1)                                  \
  X(std::int32_t, ReleaseExpressionAnchor, (BGRGraph * g), (g), -1)                                               \
  X(std::int16_t, GetExpressionComputeColumnNumber, (BGRGraph * g, std::int32_t part), (g, part), -1)            \
  X(std::int32_t, InvertPainterObject,                                                                            \
    (BGRGraph * g, void* window, std::int32_t dx, std::int32_t dy, std::int32_t code), (g, window, dx, dy, code), -1)

// The axes by code (0 series, 1 category, 2 value) and their data types.
#define KV_BGR_AXIS_OPERATIONS(X) \
  X(std::int32_t, SetAxisAutoScale, (BGRGraph * g, std::int32_t axis, std::int32_t v), (g, axis, v), -1) \
  X(std::int32_t, GetAxisAutoScale, (BGRGraph * g, std::int32_t axis), (g, axis), -1) \
  X(std::int32_t, SetAxisDropLines, (BGRGraph * g, std::int32_t axis, std::int32_t v), (g, axis, v), -1) \
  X(std::int32_t, GetAxisDropLines, (BGRGraph * g, std::int32_t axis), (g, axis), -1) \
  X(std::int32_t, SetAxisFrame, (BGRGraph * g, std::int32_t axis, std::int32_t v), (g, axis, v), -1) \
  X(std::int32_t, GetAxisFrame, (BGRGraph * g, std::int32_t axis), (g, axis), -1) \
  X(std::int32_t, SetAxisMajorDivs, (BGRGraph * g, std::int32_t axis, std::int32_t v), (g, axis, v), -1) \
  X(std::int32_t, GetAxisMajorDivs, (BGRGraph * g, std::int32_t axis), (g, axis), -1) \
  X(std::int32_t, SetAxisMajorGridLine, (BGRGraph * g, std::int32_t axis, std::int32_t v), (g, axis, v), -1) \
  X(std::int32_t, GetAxisMajorGridLine, (BGRGraph * g, std::int32_t axis), (g, axis), -1) \
  X(std::int32_t, SetAxisMajorTic, (BGRGraph * g, std::int32_t axis, std::int32_t v), (g, axis, v), -1) \
  X(std::int32_t, GetAxisMajorTic, (BGRGraph * g, std::int32_t axis), (g, axis), -1) \
  X(std::int32_t, SetAxisMinorDivs, (BGRGraph * g, std::int32_t axis, std::int32_t v), (g, axis, v), -1) \
  X(std::int32_t, GetAxisMinorDivs, (BGRGraph * g, std::int32_t axis), (g, axis), -1) \
  X(std::int32_t, SetAxisMinorGridLine, (BGRGraph * g, std::int32_t axis, std::int32_t v), (g, axis, v), -1) \
  X(std::int32_t, GetAxisMinorGridLine, (BGRGraph * g, std::int32_t axis), (g, axis), -1) \
  X(std::int32_t, SetAxisMinorTic, (BGRGraph * g, std::int32_t axis, std::int32_t v), (g, axis, v), -1) \
  X(std::int32_t, GetAxisMinorTic, (BGRGraph * g, std::int32_t axis), (g, axis), -1) \
  X(std::int32_t, SetAxisOriginLine, (BGRGraph * g, std::int32_t axis, std::int32_t v), (g, axis, v), -1) \
  X(std::int32_t, GetAxisOriginLine, (BGRGraph * g, std::int32_t axis), (g, axis), -1) \
  X(std::int32_t, SetAxisPrimaryLine, (BGRGraph * g, std::int32_t axis, std::int32_t v), (g, axis, v), -1) \
  X(std::int32_t, GetAxisPrimaryLine, (BGRGraph * g, std::int32_t axis), (g, axis), -1) \
  X(std::int32_t, SetAxisScaleType, (BGRGraph * g, std::int32_t axis, std::int32_t v), (g, axis, v), -1) \
  X(std::int32_t, GetAxisScaleType, (BGRGraph * g, std::int32_t axis), (g, axis), -1) \
  X(std::int32_t, SetAxisSecondaryLine, (BGRGraph * g, std::int32_t axis, std::int32_t v), (g, axis, v), -1) \
  X(std::int32_t, GetAxisSecondaryLine, (BGRGraph * g, std::int32_t axis), (g, axis), -1) \
  X(std::int32_t, SetAxisShadeBackEdge, (BGRGraph * g, std::int32_t axis, std::int32_t v), (g, axis, v), -1) \
  X(std::int32_t, GetAxisShadeBackEdge, (BGRGraph * g, std::int32_t axis), (g, axis), -1) \
  X(std::int32_t, SetAxisValueType, (BGRGraph * g, std::int32_t axis, std::int32_t v), (g, axis, v), -1) \
  X(std::int32_t, GetAxisValueType, (BGRGraph * g, std::int32_t axis), (g, axis), -1) \
  X(const char16_t*, GetAxisLabel, (BGRGraph * g, std::int32_t axis), (g, axis), nullptr) \
  X(std::int32_t, SetAxisLabel, (BGRGraph * g, std::int32_t axis, const char16_t* text), (g, axis, text), -1) \
  X(std::int32_t, GetAxisLabelEveryN, (BGRGraph * g, std::int32_t axis, std::int16_t* out), (g, axis, out), -1) \
  X(std::int32_t, SetAxisLabelEveryN, (BGRGraph * g, std::int32_t axis, std::int32_t count), (g, axis, count), -1) \
  X(double, GetAxisMinVal, (BGRGraph * g, std::int32_t axis), (g, axis), 0.0) \
  X(std::int32_t, SetAxisMinVal, (BGRGraph * g, std::int32_t axis, const double* value), (g, axis, value), -1) \
  X(std::int32_t, GetAxisMinValDateTime, (BGRGraph * g, std::int32_t axis, SHTime* out), (g, axis, out), -1) \
  X(std::int32_t, SetAxisMinValDateTime, (BGRGraph * g, std::int32_t axis, const SHTime* value), (g, axis, value), -1) \
  X(std::int32_t, GetAxisMinValString, (BGRGraph * g, std::int32_t axis, char16_t* buffer, std::int32_t size), \
    (g, axis, buffer, size), -1) \
  X(double, GetAxisMaxVal, (BGRGraph * g, std::int32_t axis), (g, axis), 0.0) \
  X(std::int32_t, SetAxisMaxVal, (BGRGraph * g, std::int32_t axis, const double* value), (g, axis, value), -1) \
  X(std::int32_t, GetAxisMaxValDateTime, (BGRGraph * g, std::int32_t axis, SHTime* out), (g, axis, out), -1) \
  X(std::int32_t, SetAxisMaxValDateTime, (BGRGraph * g, std::int32_t axis, const SHTime* value), (g, axis, value), -1) \
  X(std::int32_t, GetAxisMaxValString, (BGRGraph * g, std::int32_t axis, char16_t* buffer, std::int32_t size), \
    (g, axis, buffer, size), -1) \
  X(std::int32_t, SetAxisMinMaxVal, (BGRGraph * g, std::int32_t axis, const double* low, const double* high), \
    (g, axis, low, high), -1) \
  X(std::int32_t, SetAxisMinMaxValDateTime, (BGRGraph * g, std::int32_t axis, const SHTime* low, const SHTime* high), \
    (g, axis, low, high), -1) \
  X(std::int32_t, SetAxisMinMaxValString,                                                                         \
    (BGRGraph * g, std::int32_t axis, const char16_t* low, const char16_t* high),                                  \
    (g, axis, low, high), -1) \
  X(double, GetAxisRoundTo, (BGRGraph * g, std::int32_t axis), (g, axis), 0.0) \
  X(std::int32_t, SetAxisRoundTo, (BGRGraph * g, std::int32_t axis, double value), (g, axis, value), -1) \
  X(std::int32_t, GetAxisRoundToUnit, (BGRGraph * g, std::int32_t axis, std::int32_t* out), (g, axis, out), -1) \
  X(std::int32_t, SetAxisRoundToUnit, (BGRGraph * g, std::int32_t axis, std::int32_t unit), (g, axis, unit), -1) \
  X(std::int32_t, GetSeriesDataType, (BGRGraph * g, std::int32_t* out), (g, out), -1) \
  X(std::int32_t, SetSeriesDataType, (BGRGraph * g, std::int32_t type), (g, type), -1) \
  X(std::int32_t, GetCategoryDataType, (BGRGraph * g, std::int32_t* out), (g, out), -1) \
  X(std::int32_t, SetCategoryDataType, (BGRGraph * g, std::int32_t type), (g, type), -1) \
  X(std::int32_t, GetValueDataType, (BGRGraph * g, std::int32_t* out), (g, out), -1) \
  X(std::int32_t, SetValueDataType, (BGRGraph * g, std::int32_t type), (g, type), -1)

namespace kvengine::bgr {

// Turns one row into one function pointer member, using the result, name and params and dropping
// args and failure, which serve expansions that generate function bodies. The GetGap row, for
// example, becomes std::int32_t(*GetGap) (BGRGraph * g); with its semicolon included. Parameters
// and arguments are parenthesised in the rows because their inner commas would otherwise split
// them into extra macro arguments. Rows returning void leave the last argument empty, so a body
// that writes return followed by the failure value still compiles as a plain return.
#define KV_BGR_FIELD(result, name, params, args, failure) result(*name) params;
// A plain aggregate without default initialisers: a table built with empty braces holds null
// pointers, and calling through one of those is undefined, so fill every field or start from a
// copy of missing_engine(). The fields follow row order, main list first, then axis, then graph.
// Assign them by name, because neighbours such as SetGap and SetDepth share a signature and a swap
// in a positional initialiser would compile unnoticed. The pointers carry no state, so a recording
// table has to keep its records elsewhere. Changing the rows changes the layout, so all code using
// the struct must be rebuilt together.
struct Operations {
  // Must come after all three list macros, since the main list names the axis and graph lists
  // before they are defined and they are only looked up on expansion. Names must be unique across
  // the lists, or the struct gets a duplicate member. Check each row before calling: GetColor
  // returns its value, whereas GetItemColor returns a status and writes through a pointer. Pointer
  // widths vary too, as GetItemBitmapEnum writes 32 bits and GetSeriesBitmapEnum 16. Failure is
  // not always -1: ItemIsNull gives 1, GetFill 0 and GetAxisMinVal 0.0, which the result alone
  // cannot tell from a real value.
  KV_BGR_OPERATIONS(KV_BGR_FIELD)
};
#undef KV_BGR_FIELD

// The operations in force.
const Operations& ops();
// Puts a table in force (null: the default again); gives the one it replaces.
const Operations* install(const Operations* table);
// The default table: the graph engine of this build.
const Operations& graph_engine();
// A table in which every operation fails and names itself (the base of
// recording engines).
const Operations& missing_engine();

}  // namespace kvengine::bgr
