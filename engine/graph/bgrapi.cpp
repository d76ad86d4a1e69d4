/*
 * Guards the graph model behind plain functions: each call first checks the graph and, where
 * needed, the axis, text part or value pointers, then hands the work to the model and returns its
 * result. Settings with a model operation are simply forwarded. A few are written straight into
 * the model's fields, and these must be followed by Touch, mostly through a small helper, or the
 * graph would not be drawn again. Font height takes a special path that keeps the drawing counter
 * as it was.
 */
#include "engine/graph/bgrapi.h"

namespace {

// The graph drawn again after a setting the model stores without marking.
std::int32_t touched(BGRGraph* g, std::int32_t result) {
  // Where a setter is called as the argument for result, it has run before Touch, so the new
  // drawing sees the new value. The result passes through unchanged, refusals included.
  g->Touch();
  return result;
}

// A missing graph and an unknown axis both come out as null, so callers need to test only the
// axis.
BGRAxis* axis_of(BGRGraph* g, std::int32_t axis) { return g ? bgrAxis(g, axis) : nullptr; }

}  // namespace

std::int32_t BGR_Get3D(BGRGraph* g) { return g && g->threeD ? 1 : 0; }

std::int32_t BGR_SetGraphType(BGRGraph* g, std::int32_t type) { return g ? g->SetGraphType(type) : -1; }

std::int32_t BGR_SetBorder(BGRGraph* g, std::int32_t flag) {
  if (!g) return -1;
  // Any flag other than 0 is stored as 1.
  g->border = flag ? 1 : 0;
  return touched(g, 0);
}

std::int32_t BGR_SetAllColors(BGRGraph* g, std::uint32_t color) {
  return g ? touched(g, g->SetColor(BGR_COLOR, color)) : -1;
}
std::int32_t BGR_SetAllBkColors(BGRGraph* g, std::uint32_t color) {
  return g ? touched(g, g->SetColor(BGR_BKCOLOR, color)) : -1;
}
std::int32_t BGR_SetShadeColor(BGRGraph* g, std::uint32_t color) {
  return g ? touched(g, g->SetColor(BGR_SHADECOLOR, color)) : -1;
}

std::int32_t BGR_SetPerspective(BGRGraph* g, std::int32_t v) { return g ? g->SetPerspective(v) : -1; }
std::int32_t BGR_SetRotation(BGRGraph* g, std::int32_t v) { return g ? g->SetRotation(v) : -1; }
std::int32_t BGR_SetDepth(BGRGraph* g, std::int32_t v) { return g ? g->SetDepth(v) : -1; }
std::int32_t BGR_SetElevation(BGRGraph* g, std::int32_t v) { return g ? g->SetElevation(v) : -1; }
std::int32_t BGR_SetGap(BGRGraph* g, std::int32_t v) { return g ? g->SetGap(v) : -1; }
std::int32_t BGR_SetOverlap(BGRGraph* g, std::int32_t v) { return g ? g->SetOverlap(v) : -1; }
std::int32_t BGR_SetTitle(BGRGraph* g, const char16_t* text) { return g ? g->SetTitle(text) : -1; }

std::int32_t BGR_SetNullDataPlotOption(BGRGraph* g, std::int16_t option) {
  if (!g) return -1;
  g->nullData = option;
  // The 1 here stands for a stored option, unlike the 0 of BGR_SetBorder, so callers must not read
  // it as a failure.
  return touched(g, 1);
}

std::int32_t BGR_SetNew3DRendering(BGRGraph* g, std::int32_t flag) {
  if (!g) return -1;
  g->new3D = flag ? 1 : 0;
  // The flag is set before Drop3D runs, and Touch comes last, so the drawing starts from the new
  // setting.
  g->Drop3D();
  return touched(g, 1);
}

std::int32_t BGR_SetLegend(BGRGraph* g, std::int32_t position) { return g ? g->SetLegend(position) : -1; }

std::int32_t BGR_SetSeriesSort(BGRGraph* g, std::int32_t sort) {
  // The range is checked here, before the model is called: 0 to 2 pass, 3 gives -1.
  return g && sort >= 0 && sort <= 2 ? g->SetSeriesSort(sort) : -1;
}
std::int32_t BGR_SetCategorySort(BGRGraph* g, std::int32_t sort) {
  // The categories are reached through a pointer of the graph, so it is tested before the call.
  return g && g->categories && sort >= 0 && sort <= 2 ? g->categories->SetSort(sort) : -1;
}

std::int32_t BGR_SetSeriesDataType(BGRGraph* g, std::int32_t type) {
  return g ? bgrSetAxisDataType(g, BGR_AXIS_SERIES, type) : -1;
}
std::int32_t BGR_SetCategoryDataType(BGRGraph* g, std::int32_t type) {
  return g ? bgrSetAxisDataType(g, BGR_AXIS_CATEGORY, type) : -1;
}
std::int32_t BGR_SetValueDataType(BGRGraph* g, std::int32_t type) {
  return g ? bgrSetAxisDataType(g, BGR_AXIS_VALUE, type) : -1;
}

std::int32_t BGR_SetAxisLabel(BGRGraph* g, std::int32_t axis, const char16_t* text) {
  return g ? g->SetAxisLabel(axis, text) : -1;
}

std::int32_t BGR_SetAxisMinVal(BGRGraph* g, std::int32_t axis, const double* value) {
  BGRAxis* a = axis_of(g, axis);
  // Null stands for the end that is not being set; BGR_SetAxisMaxVal passes it on the other side.
  return a && value ? a->SetRange(value, nullptr) : -1;
}
std::int32_t BGR_SetAxisMaxVal(BGRGraph* g, std::int32_t axis, const double* value) {
  BGRAxis* a = axis_of(g, axis);
  return a && value ? a->SetRange(nullptr, value) : -1;
}
std::int32_t BGR_SetAxisMinMaxVal(BGRGraph* g, std::int32_t axis, const double* minimum, const double* maximum) {
  BGRAxis* a = axis_of(g, axis);
  // Both ends go to the model in one call, so a new minimum is never paired with the old maximum
  // on the way.
  return a && minimum && maximum ? a->SetRange(minimum, maximum) : -1;
}
std::int32_t BGR_SetAxisMinValDateTime(BGRGraph* g, std::int32_t axis, const SHTime* value) {
  BGRAxis* a = axis_of(g, axis);
  // The model takes the time by reference, so the pointer must be tested before it is followed.
  return a && value ? a->SetMinDateTime(*value) : -1;
}
std::int32_t BGR_SetAxisMaxValDateTime(BGRGraph* g, std::int32_t axis, const SHTime* value) {
  BGRAxis* a = axis_of(g, axis);
  return a && value ? a->SetMaxDateTime(*value) : -1;
}
std::int32_t BGR_SetAxisMinMaxValDateTime(BGRGraph* g, std::int32_t axis, const SHTime* minimum,
                                          const SHTime* maximum) {
  BGRAxis* a = axis_of(g, axis);
  return a && minimum && maximum ? a->SetMinMaxDateTime(*minimum, *maximum) : -1;
}
std::int32_t BGR_SetAxisRoundTo(BGRGraph* g, std::int32_t axis, double value) {
  BGRAxis* a = axis_of(g, axis);
  if (!a) return -1;
  // This field is written directly and without a range check, hence the call of touched; the unit
  // below goes through the axis's own operation instead.
  a->roundTo = value;
  return touched(g, 0);
}
std::int32_t BGR_SetAxisRoundToUnit(BGRGraph* g, std::int32_t axis, std::int32_t unit) {
  BGRAxis* a = axis_of(g, axis);
  return a ? a->SetRoundToUnit(unit) : -1;
}

std::int32_t BGR_SetFontHeight(BGRGraph* g, std::int32_t part, std::int32_t height) {
  BGRDisplayAttr* attr = g ? g->TextPart(part) : nullptr;
  if (!attr) return -1;
  // The change does not count as a drawing of its own.
  const std::int32_t drawn = g->drawn;
  // Touch runs with the counter at 0 and the old value is put back afterwards. With drawn at 3,
  // Touch sees 0 and the field holds 3 again at the end, whatever Touch wrote there.
  g->drawn = 0;
  // As usual for lfHeight, a negative value gives the character height and a positive one the cell
  // height, so the sign must be kept.
  attr->font.lfHeight = height;
  g->Touch();
  g->drawn = drawn;
  return 0;
}

std::int32_t BGR_GetFontHeight(BGRGraph* g, std::int32_t part) {
  BGRDisplayAttr* attr = g ? g->TextPart(part) : nullptr;
  return attr ? attr->font.lfHeight : -1;
}

std::int32_t BGR_CreateSampleData(BGRGraph* g, std::int32_t variant) {
  return g ? g->CreateSampleData(variant != 0) : -1;
}

std::int32_t BGR_CreateSeries(BGRGraph* g, const char16_t* name, std::int32_t position) {
  return g ? g->CreateSeries(name, position) : -1;
}

std::int32_t BGR_InsertItemObData(BGRGraph* g, std::int32_t series, std::int32_t position,
                                  const OT_DATA_NODE* values, std::int32_t count) {
  return g ? bgrInsertItemScript(g, series, position, values, count) : -1;
}

std::int32_t BGR_SetItemNull(BGRGraph* g, std::int32_t series, std::int32_t item) {
  return g ? bgrMakeItemNull(g, series, item) : -1;
}

std::int32_t BGR_GetSeriesCount(BGRGraph* g) { return g ? g->SeriesCount() : -1; }

std::int32_t BGR_GetItemCount(BGRGraph* g, std::int32_t series) {
  // Series are numbered from 1, so 0 is refused as well as a number above the count.
  if (!g || series < 1 || series > g->SeriesCount()) return -1;
  BGRSeries* s = g->Series(series);
  return s ? s->ItemCount() : -1;
}

std::int32_t BGR_DestroyExpressionAnchor(BGRGraph* g) {
  if (!g) return -1;
  // DestroyAnchor answers 1 for an anchor handed over; that is dropped here, and the caller gets 0
  // either way.
  g->DestroyAnchor();
  return 0;
}
