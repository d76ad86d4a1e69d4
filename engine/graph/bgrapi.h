#pragma once
// The flat interface of the graph engine: functions named BGR_* that take
// the graph first, find the axis, series, item or text part their arguments
// name and call the model's operation. Results follow the model's rule: 0
// done, 1 nothing to do (or a value clamped), -1 for a missing graph or
// object, a bad argument or a setting the graph type refuses; further
// negative codes as the model gives them. No function raises or locks; all
// run on the thread of the window that shows the graph.
//
// The lifecycle, drawing, display-attribute and whole-axis functions are in
// bgrgraph.h; the plain axis settings (BGR_SetAxisAutoScale and the others
// of BGR_AXIS_PLAIN_SETTINGS) too.
#include <cstdint>

#include "base/datetime/shtime.h"
#include "engine/graph/bgrgraph.h"

struct OT_DATA_NODE;

// ---------------------------------------------------------------- graph level

// 1 when the graph's type is a three-dimensional one, else 0 (also for no
// graph).
std::int32_t BGR_Get3D(BGRGraph* graph);
// Graph type 0 to 16 (see BGRGraph::SetGraphType).
std::int32_t BGR_SetGraphType(BGRGraph* graph, std::int32_t type);
std::int32_t BGR_SetBorder(BGRGraph* graph, std::int32_t flag);
// The graph's text colour and background: 0 changed, 1 unchanged, -1
// without style; the graph is drawn again in either case.
std::int32_t BGR_SetAllColors(BGRGraph* graph, std::uint32_t color);
std::int32_t BGR_SetAllBkColors(BGRGraph* graph, std::uint32_t color);
std::int32_t BGR_SetShadeColor(BGRGraph* graph, std::uint32_t color);
// Percent values (depth 10-500, gap 0-999, overlap for bar and column
// types), degrees (-90 to 90) and perspective (1-100) as the model takes
// them.
std::int32_t BGR_SetPerspective(BGRGraph* graph, std::int32_t value);
std::int32_t BGR_SetRotation(BGRGraph* graph, std::int32_t degrees);
std::int32_t BGR_SetDepth(BGRGraph* graph, std::int32_t percent);
std::int32_t BGR_SetElevation(BGRGraph* graph, std::int32_t degrees);
std::int32_t BGR_SetGap(BGRGraph* graph, std::int32_t percent);
std::int32_t BGR_SetOverlap(BGRGraph* graph, std::int32_t percent);
std::int32_t BGR_SetTitle(BGRGraph* graph, const char16_t* text);
// Stored as given; 1.
std::int32_t BGR_SetNullDataPlotOption(BGRGraph* graph, std::int16_t option);
std::int32_t BGR_SetNew3DRendering(BGRGraph* graph, std::int32_t flag);
// Legend position 0 to 4.
std::int32_t BGR_SetLegend(BGRGraph* graph, std::int32_t position);
// 0 none, 1 ascending, 2 descending; -1 for another value.
std::int32_t BGR_SetSeriesSort(BGRGraph* graph, std::int32_t sort);
std::int32_t BGR_SetCategorySort(BGRGraph* graph, std::int32_t sort);
// The data type of an axis (bgrSetAxisDataType).
std::int32_t BGR_SetSeriesDataType(BGRGraph* graph, std::int32_t type);
std::int32_t BGR_SetCategoryDataType(BGRGraph* graph, std::int32_t type);
std::int32_t BGR_SetValueDataType(BGRGraph* graph, std::int32_t type);

// ---------------------------------------------------------------- axes

std::int32_t BGR_SetAxisLabel(BGRGraph* graph, std::int32_t axis, const char16_t* text);
// The fixed range of a Number axis (BGRAxis::SetRange) and of a date-time
// axis.
std::int32_t BGR_SetAxisMinVal(BGRGraph* graph, std::int32_t axis, const double* value);
std::int32_t BGR_SetAxisMaxVal(BGRGraph* graph, std::int32_t axis, const double* value);
std::int32_t BGR_SetAxisMinMaxVal(BGRGraph* graph, std::int32_t axis, const double* minimum, const double* maximum);
std::int32_t BGR_SetAxisMinValDateTime(BGRGraph* graph, std::int32_t axis, const SHTime* value);
std::int32_t BGR_SetAxisMaxValDateTime(BGRGraph* graph, std::int32_t axis, const SHTime* value);
std::int32_t BGR_SetAxisMinMaxValDateTime(BGRGraph* graph, std::int32_t axis, const SHTime* minimum,
                                          const SHTime* maximum);
std::int32_t BGR_SetAxisRoundTo(BGRGraph* graph, std::int32_t axis, double value);
std::int32_t BGR_SetAxisRoundToUnit(BGRGraph* graph, std::int32_t axis, std::int32_t unit);

// ---------------------------------------------------------------- texts

// The font height of a text part (codes of BGRGraph::TextPart), stored
// without limit: 0, -1 for a bad code.
std::int32_t BGR_SetFontHeight(BGRGraph* graph, std::int32_t part, std::int32_t height);
std::int32_t BGR_GetFontHeight(BGRGraph* graph, std::int32_t part);

// ---------------------------------------------------------------- data

// Sample data (BGRGraph::CreateSampleData; three series when the variant is
// not 0).
std::int32_t BGR_CreateSampleData(BGRGraph* graph, std::int32_t variant);
// A new series at the position (0: after the last): its number, or the
// number of a series of that name; -1.
std::int32_t BGR_CreateSeries(BGRGraph* graph, const char16_t* name, std::int32_t position);
// One item of script values (bgrInsertItemScript): count 1 the value, 2 the
// category (a scatter item's x) and the value.
std::int32_t BGR_InsertItemObData(BGRGraph* graph, std::int32_t series, std::int32_t position,
                                  const OT_DATA_NODE* values, std::int32_t count);
std::int32_t BGR_SetItemNull(BGRGraph* graph, std::int32_t series, std::int32_t item);
std::int32_t BGR_GetSeriesCount(BGRGraph* graph);
std::int32_t BGR_GetItemCount(BGRGraph* graph, std::int32_t series);

// The hidden report that evaluates the graph's text expressions, destroyed
// (an anchor handed over is left alone): 0, -1 for no graph.
std::int32_t BGR_DestroyExpressionAnchor(BGRGraph* graph);
