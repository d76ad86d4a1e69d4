/*
 * Builds the table of functions through which graph calls reach the engine, and decides which
 * table is in force. One operation list is expanded into functions that trace and return a failure
 * value, into the table kMissing made of them, and into the walk that reports on the entries. The
 * engine's table starts as a copy of kMissing and has its entries overwritten, so a listed
 * operation left out still answers with its failure value. Callers go through ops(), which picks
 * the installed table or, with none installed, the engine's, built at first use.
 */
#include "engine/graph/bgroperations.h"

#include "base/contracts/values.h"
#include "base/seams/seams.h"
#include "base/trace/shdbg.h"
#include "engine/graph/bgrapi.h"
#include "engine/graph/bgrgraph.h"
#include "engine/graph/bgrnames.h"

// The graph's data files go through the report importers: reached by weak
// reference, so that the table links without them.
std::int32_t bgrImport(BGRGraph* graph, BGRImportRequest* request) __attribute__((weak));
std::int32_t bgrSaveAs(BGRGraph* graph, const char16_t* file, std::int32_t type, std::int32_t flagged,
                       std::int32_t encoding) __attribute__((weak));

namespace kvengine::bgr {
namespace {

// Only writes a trace line; the failure value comes from the caller. Import and SaveAs use it too
// when their function is not linked in.
void report(const char16_t* operation) { _sh_dbg_out(0, u"graph engine not available: BGR_%s", operation); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// The name is pasted into the function's name and also turned into a UTF-16 literal, so SetTitle
// gives missing_SetTitle and u"SetTitle". The parameters are never read, hence the silenced
// warning around the expansion.
#define KV_BGR_MISSING(result, name, params, args, failure) \
  result missing_##name params {                            \
    report(u## #name);                                      \
    return failure;                                         \
  }
// Makes one failing function for each listed operation, with that operation's own signature. The
// table below is filled by position from the same list, so the members of Operations have to stand
// in the list's order.
KV_BGR_OPERATIONS(KV_BGR_MISSING)
#undef KV_BGR_MISSING
#pragma GCC diagnostic pop

#define KV_BGR_ENTRY(result, name, params, args, failure) missing_##name,
const Operations kMissing = {KV_BGR_OPERATIONS(KV_BGR_ENTRY)};
#undef KV_BGR_ENTRY

using I32 = std::int32_t;
using G = BGRGraph*;

// Lets the entries test graph and series in one step: null covers both a missing graph and a
// number for which the graph has no series.
BGRSeries* series(G g, I32 s) { return g ? g->Series(s) : nullptr; }

// A line type as style and width: the styles 5, 88 and 99 carry no width.
void split_line(I32 type, I32* style, std::int16_t* width) {
  // The low byte is the style and the bits above it the width: 0x0302 gives style 2 and width 3.
  // Either output may be null and is then skipped.
  if (style) *style = type & 0xFF;
  if (width) *width = type == 5 || type == 88 || type == 99 ? 0 : static_cast<std::int16_t>(type >> 8);
}

// A series colour: the graph is marked dirty first.
I32 set_series_color(G g, I32 n, BGRWhichColor which, std::uint32_t v) {
  BGRSeries* s = series(g, n);
  if (!s) return -1;
  // Comes before the colour is tried, so the graph is marked dirty even when SetColor refuses the
  // value. The graph's own SetColor entry below marks it only after a success.
  g->Touch();
  return s->SetColor(which, v);
}
I32 get_series_color(G g, I32 n, BGRWhichColor which, std::uint32_t* out) {
  BGRSeries* s = series(g, n);
  // A missing series and a null output give the same -1 here, whereas most of the other series
  // getters tell them apart as -2 and -1.
  if (!s || !out) return -1;
  *out = s->GetColor(which);
  return 0;
}
// The common ending of the getters: a null output gives -1, otherwise the value is stored and the
// result is 0.
template <typename T>
I32 put(T* out, T value) {
  if (!out) return -1;
  *out = value;
  return 0;
}

// A flag of the graph set from a value: the graph marked dirty; 0, -1 for
// no graph.
I32 set_flag(G g, I32 BGRGraph::* field, I32 v) {
  if (!g) return -1;
  g->Touch();
  g->*field = v != 0 ? 1 : 0;
  return 0;
}

// A date-time limit of an axis copied out: -1 for an axis without one.
I32 axis_limit_time(G g, I32 axis, bool maximum, SHTime* out) {
  BGRAxis* a = bgrAxis(g, axis);
  BGRValue* limit = a ? (maximum ? a->maxValue : a->minValue) : nullptr;
  // The comparison relies on the order of the value kinds: those from BGR_DATETIME upward are
  // taken as holding a date-time, those below are refused. A limit that isn't set arrives as null
  // and is refused too.
  if (!limit || !out || limit->Kind() < BGR_DATETIME) return -1;
  return limit->GetDateTime(out) == 0 ? 0 : -1;
}

// A limit of an axis as text; the buffer emptied first.
I32 axis_limit_text(G g, I32 axis, bool maximum, char16_t* buffer, I32 size) {
  BGRAxis* a = bgrAxis(g, axis);
  if (!a || !buffer || size < 1) return -1;
  // At least one unit is needed for this closing zero. It leaves the caller an empty text if
  // RangeText writes nothing, which matters because the result is 0 in either case.
  buffer[0] = 0;
  a->RangeText(maximum, buffer, size);
  return 0;
}

// Entries whose signature already fits are assigned directly. The others get a lambda that tests
// the graph, casts or narrows arguments, or adapts the result; none may capture anything, since
// only then does it convert to a plain function pointer.
Operations engine_table() {
  Operations o = kMissing;
  o.CreateGraph = [](std::intptr_t owner, kvstg_context* c, void* w, I32 width, I32 height) {
    return BGR_CreateGraph(owner, c, w, width, height);
  };
  o.ReCreateGraph = [](std::intptr_t owner, kvstg_context* c, void* d) {
    return BGR_ReCreateGraph(owner, c, static_cast<const BGRDefinitionBlock*>(d));
  };
  o.DestroyGraph = BGR_DestroyGraph;
  // The comma expression stores the window and then yields 0, the result for success.
  o.SetHWND = [](G g, kvp::HWND w) -> I32 { return g ? (g->window = w, 0) : -1; };
  o.GetHWND = [](G g, kvp::HWND* w) -> I32 { return g ? put(w, static_cast<kvp::HWND>(g->window)) : -1; };
  o.Release3DChart = [](G g) {
    if (g) g->Drop3D();
  };
  o.CreateSampleData = BGR_CreateSampleData;
  o.DestroyExpressionAnchor = [](G g) {
    if (g) g->DestroyAnchor();
  };
  // The table carries the device context and the coordinates as pointer-sized integers; the
  // context is turned back into a handle and the coordinates are cut to 32 bits.
  o.ShowGraph = [](G g, std::intptr_t dc, std::intptr_t x, std::intptr_t y, std::intptr_t w,
                   std::intptr_t h) -> I32 {
    return BGR_ShowGraph(g, reinterpret_cast<kvp::HDC>(dc), static_cast<I32>(x), static_cast<I32>(y),
                         static_cast<I32>(w), static_cast<I32>(h));
  };
  o.Clipboard = BGR_Clipboard;
  o.GetClickedObject = [](G g, kvp::gdi::Point* point, I32* part, I32* series, I32* item) -> I32 {
    return BGR_GetClickedObject(g, point, part, series, item);
  };
  o.GetGraphType = [](G g) -> I32 { return g ? g->type : -1; };
  // Three outcomes: -1 without a graph, 1 when the type is already the wanted one and nothing is
  // done, otherwise whatever the graph's own setter answers.
  o.SetGraphType = [](G g, I32 v) -> I32 { return !g ? -1 : v == g->type ? 1 : g->SetGraphType(v); };
  o.GetNew3DRendering = [](G g) -> I32 { return g ? g->new3D : -1; };
  o.SetNew3DRendering = BGR_SetNew3DRendering;
  // Null stands both for a missing graph and for a title whose text can't be had.
  o.GetTitle = [](G g) -> const char16_t* {
    const char16_t* t = nullptr;
    return g && g->title->GetText(&t) == 0 ? t : nullptr;
  };
  o.SetTitle = BGR_SetTitle;
  // There is no room for an error in a colour result: 0 for a missing graph looks the same as a
  // stored colour of 0.
  o.GetColor = [](G g) -> std::uint32_t { return g ? g->GetColor(BGR_COLOR) : 0; };
  o.GetBkColor = [](G g) -> std::uint32_t { return g ? g->GetColor(BGR_BKCOLOR) : 0; };
  o.GetShadeColor = [](G g) -> std::uint32_t { return g ? g->GetColor(BGR_SHADECOLOR) : 0; };
  // The graph is marked dirty only when the colour was accepted, so a refused value leaves its
  // state alone.
  o.SetColor = [](G g, std::uint32_t v) -> I32 {
    const I32 r = g ? g->SetColor(BGR_COLOR, v) : -1;
    if (r == 0) g->Touch();
    return r;
  };
  o.SetBkColor = [](G g, std::uint32_t v) -> I32 {
    const I32 r = g ? g->SetColor(BGR_BKCOLOR, v) : -1;
    if (r == 0) g->Touch();
    return r;
  };
  o.SetShadeColor = BGR_SetShadeColor;
  o.GetBorder = [](G g) -> I32 { return g ? g->border : -1; };
  o.SetBorder = BGR_SetBorder;
  o.GetOverlap = [](G g) -> I32 { return g ? g->Overlap() : -1; };
  o.SetOverlap = BGR_SetOverlap;
  o.GetGap = [](G g) -> I32 { return g ? g->Gap() : -1; };
  o.SetGap = BGR_SetGap;
  o.GetDepth = [](G g) -> I32 { return g ? g->Depth() : -1; };
  o.SetDepth = BGR_SetDepth;
  o.GetElevation = [](G g) -> I32 { return g ? g->elevation : -1; };
  o.SetElevation = BGR_SetElevation;
  o.GetRotation = [](G g) -> I32 { return g ? g->rotation : -1; };
  o.SetRotation = BGR_SetRotation;
  o.GetPerspective = [](G g) -> I32 { return g ? g->perspective : -1; };
  o.SetPerspective = BGR_SetPerspective;
  o.GetLegend = [](G g) -> I32 { return g ? g->legend->position : -1; };
  o.SetLegend = BGR_SetLegend;
  o.GetNullDataPlotOption = [](G g) -> std::int16_t { return g ? static_cast<std::int16_t>(g->nullData) : -1; };
  // The table passes 32 bits and the engine takes 16, so higher bits of the value are lost.
  o.SetNullDataPlotOption = [](G g, I32 v) { return BGR_SetNullDataPlotOption(g, static_cast<std::int16_t>(v)); };
  o.GetSeriesSort = [](G g, I32* out) -> I32 { return g ? put(out, g->seriesSort) : -1; };
  o.SetSeriesSort = BGR_SetSeriesSort;
  o.GetCategorySort = [](G g, I32* out) -> I32 { return g ? put(out, g->categories->sort) : -1; };
  o.SetCategorySort = BGR_SetCategorySort;
  // The table passes the attribute and axis blocks as untyped pointers. Nothing checks them here,
  // so the caller has to pass the block type that belongs to the entry.
  o.GetDisplayAttributes = [](G g, I32 part, void* b) {
    return BGR_GetDisplayAttributes(g, part, static_cast<BGRDisplayAttrBlock*>(b));
  };
  o.SetDisplayAttributes = [](G g, I32 part, void* b) {
    return BGR_SetDisplayAttributes(g, part, static_cast<const BGRDisplayAttrBlock*>(b));
  };
  o.GetAxisValues = [](G g, I32 axis, void* b) { return BGR_GetAxisValues(g, axis, static_cast<BGRAxisBlock*>(b)); };
  o.SetAxisValues = [](G g, I32 axis, void* b) {
    return BGR_SetAxisValues(g, axis, static_cast<const BGRAxisBlock*>(b));
  };
  o.GetCategoryCount = [](G g) -> I32 { return g ? g->categories->Count() : -1; };
  o.GetCategoryLabel = bgrCategoryLabel;
  o.InsertCategoryObData = [](G g, I32 p, OT_DATA_NODE* v) { return bgrInsertCategoryScript(g, p, v); };
  o.DeleteCategoryObData = [](G g, OT_DATA_NODE* v) { return bgrDeleteCategoryScript(g, v); };
  o.FindCategoryObData = [](G g, OT_DATA_NODE* v) {
    return static_cast<std::int16_t>(bgrFindCategoryScript(g, v));
  };
  // The choice between the engine's result and -1 is made in 32 bits, and the outcome is then
  // narrowed to the table's 16-bit result.
  o.CreateSeries = [](G g, const char16_t* name, I32 p) {
    return static_cast<std::int16_t>(g ? g->CreateSeries(name, p) : -1);
  };
  o.DestroySeries = [](G g, I32 s) -> I32 { return g ? g->DestroySeries(s) : -1; };
  o.GetSeriesByName = [](G g, const char16_t* name) -> I32 { return g ? g->FindSeries(name) : -1; };
  o.GetSeriesCount = BGR_GetSeriesCount;
  o.GetSeriesName = [](G g, I32 s) -> const char16_t* { return series(g, s) ? series(g, s)->Name() : nullptr; };
  o.GetItemCount = BGR_GetItemCount;
  o.InsertItemObData = [](G g, I32 s, I32 p, OT_DATA_NODE* v, I32 n) { return bgrInsertItemScript(g, s, p, v, n); };
  o.SetItemObData = [](G g, I32 s, I32 i, OT_DATA_NODE* v, I32 n) { return bgrSetItemScript(g, s, i, v, n); };
  o.DeleteItem = bgrDeleteItem;
  o.GetItemNumber = bgrItemNumber;
  o.GetItemString = bgrItemText;
  // The output is the address of an SHTime pointer, not of an SHTime, although the table shows
  // only void*.
  o.GetItemDateTime = [](G g, I32 s, I32 i, I32 kind, void* out) {
    return bgrItemDateTime(g, s, i, kind, static_cast<SHTime**>(out));
  };
  o.GetItemColor = [](G g, I32 s, I32 i, std::uint32_t* out) { return bgrGetItemColor(g, s, i, BGR_COLOR, out); };
  o.GetItemBkColor = [](G g, I32 s, I32 i, std::uint32_t* out) { return bgrGetItemColor(g, s, i, BGR_BKCOLOR, out); };
  o.GetItemShadeColor = [](G g, I32 s, I32 i, std::uint32_t* out) {
    return bgrGetItemColor(g, s, i, BGR_SHADECOLOR, out);
  };
  o.GetItemLineColor = bgrGetItemLineColor;
  // 99 is ambiguous, so the item is looked up only then: with an existing item 99 is handed out as
  // its type, without one the result is -1. Any other type goes straight to the output.
  o.GetItemLineType = [](G g, I32 s, I32 i, I32* out) -> I32 {
    const I32 t = bgrItemLineType(g, s, i);
    return t == 99 && !(series(g, s) && series(g, s)->Item(i)) ? -1 : put(out, t);
  };
  o.GetItemLineTypeEx = [](G g, I32 s, I32 i, I32* style, std::int16_t* width) -> I32 {
    // Here the item is tested first, whatever the type. The outputs may be null one by one,
    // because split_line skips a null one.
    if (!(series(g, s) && series(g, s)->Item(i))) return -1;
    split_line(bgrItemLineType(g, s, i), style, width);
    return 0;
  };
  o.GetItemFill = bgrGetItemFill;
  // The output is tested before the item, so a null output gives -1 even when the item is missing
  // too; a missing item alone gives -2. The next item getters keep the same order.
  o.GetItemBitmapEnum = [](G g, I32 s, I32 i, I32* out) -> I32 {
    if (!out) return -1;
    if (!(series(g, s) && series(g, s)->Item(i))) return -2;
    return put(out, bgrItemSymbol(g, s, i));
  };
  o.GetItemPieExplodePercent = [](G g, I32 s, I32 i, I32* out) -> I32 {
    if (!out) return -1;
    BGRDataItem* item = series(g, s) ? series(g, s)->Item(i) : nullptr;
    return item ? put(out, item->explode) : -2;
  };
  o.GetItemTransparency = [](G g, I32 s, I32 i, I32* out) -> I32 {
    if (!out) return -1;
    return series(g, s) && series(g, s)->Item(i) ? put(out, bgrItemTransparency(g, s, i)) : -2;
  };
  o.GetItemLabelling = [](G g, I32 s, I32 i, I32* out) -> I32 {
    if (!out) return -1;
    return series(g, s) && series(g, s)->Item(i) ? put(out, bgrItemLabelling(g, s, i)) : -2;
  };
  o.SetItemColor = [](G g, I32 s, I32 i, std::uint32_t v) { return bgrSetItemColor(g, s, i, BGR_COLOR, v); };
  o.SetItemBkColor = [](G g, I32 s, I32 i, std::uint32_t v) { return bgrSetItemColor(g, s, i, BGR_BKCOLOR, v); };
  o.SetItemShadeColor = [](G g, I32 s, I32 i, std::uint32_t v) {
    return bgrSetItemColor(g, s, i, BGR_SHADECOLOR, v);
  };
  o.SetItemLineColor = bgrSetItemLineColor;
  o.SetItemLineType = [](G g, I32 s, I32 i, std::int16_t v) { return bgrSetItemLineType(g, s, i, v); };
  // Style and width are packed into one line type first, so this ends in the same setter as the
  // plain form.
  o.SetItemLineTypeEx = [](G g, I32 s, I32 i, std::int16_t style, I32 width) {
    return bgrSetItemLineType(g, s, i, bgrLineType(style, width));
  };
  o.SetItemFill = [](G g, I32 s, I32 i, std::int16_t v) { return bgrSetItemFill(g, s, i, v); };
  o.SetItemBitmapEnum = bgrSetItemSymbol;
  o.SetItemPieExplodePercent = bgrSetExplode;
  o.SetItemTransparency = bgrSetItemTransparency;
  o.SetItemLabelling = bgrSetItemLabelling;
  o.ResetItemTransparency = bgrResetItemTransparency;
  o.ResetItemLabelling = bgrResetItemLabelling;
  o.ResetItemColors = bgrResetItemColors;
  o.GetSeriesColor = [](G g, I32 s, std::uint32_t* out) { return get_series_color(g, s, BGR_COLOR, out); };
  o.GetSeriesBkColor = [](G g, I32 s, std::uint32_t* out) { return get_series_color(g, s, BGR_BKCOLOR, out); };
  o.GetSeriesShadeColor = [](G g, I32 s, std::uint32_t* out) { return get_series_color(g, s, BGR_SHADECOLOR, out); };
  o.GetSeriesLineColor = [](G g, I32 s, std::uint32_t* out) -> I32 {
    if (!out) return -1;
    return series(g, s) ? put(out, series(g, s)->LineColor()) : -2;
  };
  o.GetSeriesLineType = [](G g, I32 s, I32* out) -> I32 {
    if (!out) return -1;
    return series(g, s) ? put(out, series(g, s)->lineType) : -2;
  };
  o.GetSeriesLineTypeEx = [](G g, I32 s, I32* style, std::int16_t* width) -> I32 {
    // Unlike the item form above, this one wants both outputs and refuses the call if either is
    // null.
    if (!style || !width) return -1;
    if (!series(g, s)) return -2;
    split_line(series(g, s)->lineType, style, width);
    return 0;
  };
  o.GetSeriesFill = [](G g, I32 s, std::int16_t* out) -> I32 {
    BGRSeries* x = series(g, s);
    // A series without a style of its own reports fill 0 rather than an error.
    return x ? put(out, static_cast<std::int16_t>(x->style ? x->style->fill : 0)) : -1;
  };
  o.GetSeriesBitmapEnum = [](G g, I32 s, std::int16_t* out) -> I32 {
    if (!out) return -1;
    return series(g, s) ? put(out, static_cast<std::int16_t>(series(g, s)->symbol)) : -2;
  };
  o.GetSeriesOverlay = [](G g, I32 s, I32* out) -> I32 {
    if (!out) return -1;
    return series(g, s) ? put(out, series(g, s)->overlay) : -2;
  };
  o.GetSeriesTransparency = [](G g, I32 s, I32* out) -> I32 {
    if (!out) return -1;
    return series(g, s) ? put(out, series(g, s)->transparency) : -2;
  };
  o.GetSeriesLabelling = [](G g, I32 s, I32* out) -> I32 {
    if (!out) return -1;
    return series(g, s) ? put(out, series(g, s)->labelling) : -2;
  };
  o.SetSeriesColor = [](G g, I32 s, std::uint32_t v) { return set_series_color(g, s, BGR_COLOR, v); };
  o.SetSeriesBkColor = [](G g, I32 s, std::uint32_t v) { return set_series_color(g, s, BGR_BKCOLOR, v); };
  o.SetSeriesShadeColor = [](G g, I32 s, std::uint32_t v) { return set_series_color(g, s, BGR_SHADECOLOR, v); };
  o.SetSeriesLineColor = [](G g, I32 s, std::uint32_t v) -> I32 {
    return series(g, s) ? series(g, s)->SetLineColor(v) : -1;
  };
  o.SetSeriesLineType = [](G g, I32 s, std::int16_t v) -> I32 {
    return series(g, s) ? series(g, s)->SetLineType(v) : -1;
  };
  o.SetSeriesLineTypeEx = [](G g, I32 s, std::int16_t style, I32 width) -> I32 {
    return series(g, s) ? series(g, s)->SetLineType(bgrLineType(style, width)) : -1;
  };
  // Any negative answer of SetFill becomes -1 and any other becomes 0. The graph is marked dirty
  // before the fill is tried.
  o.SetSeriesFill = [](G g, I32 s, std::int16_t v) -> I32 {
    if (!series(g, s)) return -1;
    g->Touch();
    return series(g, s)->SetFill(v) < 0 ? -1 : 0;
  };
  o.SetSeriesBitmapEnum = [](G g, I32 s, I32 v) -> I32 { return series(g, s) ? series(g, s)->SetSymbol(v) : -1; };
  // The series also gets its own number, next to the flag reduced to true or false.
  o.SetSeriesOverlay = [](G g, I32 s, I32 v) -> I32 { return series(g, s) ? series(g, s)->SetOverlay(v != 0, s) : -1; };
  // The setter's result is not looked at: the comma expression sets the value, marks the graph
  // dirty and yields 0. Labelling below works the same way.
  o.SetSeriesTransparency = [](G g, I32 s, I32 v) -> I32 {
    return series(g, s) ? (series(g, s)->SetTransparency(v), g->Touch(), 0) : -1;
  };
  o.SetSeriesLabelling = [](G g, I32 s, I32 v) -> I32 {
    return series(g, s) ? (series(g, s)->SetLabelling(v), g->Touch(), 0) : -1;
  };
  o.Reset = BGR_Reset;
  o.Import = [](G g, BGRImportRequest* r) -> I32 {
    // An undefined weak function has a null address. Calling it would crash, so the address is
    // tested first and the operation is reported as not available.
    if (!bgrImport) return report(u"Import"), -1;
    return bgrImport(g, r);
  };
  o.SaveAs = [](G g, const char16_t* file, I32 type, I32 flagged, I32 encoding) -> I32 {
    if (!bgrSaveAs) return report(u"SaveAs"), -1;
    return bgrSaveAs(g, file, type, flagged, encoding);
  };
  // The axes by code.
#define KV_BGR_AXIS_PLAIN(Name, field)     \
  o.SetAxis##Name = BGR_SetAxis##Name; \
  o.GetAxis##Name = BGR_GetAxis##Name;
  // Assigns a setter and a getter for each setting in the list. The names are pasted together, so
  // a new setting there needs a BGR_SetAxis and a BGR_GetAxis function of that name.
  BGR_AXIS_PLAIN_SETTINGS(KV_BGR_AXIS_PLAIN)
#undef KV_BGR_AXIS_PLAIN
  o.GetAxisLabel = [](G g, I32 axis) -> const char16_t* {
    BGRAxis* a = bgrAxis(g, axis);
    const char16_t* t = nullptr;
    return a && a->label && a->label->GetText(&t) == 0 ? t : nullptr;
  };
  o.SetAxisLabel = BGR_SetAxisLabel;
  o.GetAxisLabelEveryN = BGR_GetAxisLabelEveryN;
  // The step is narrowed to 16 bits: 65537 would arrive as 1.
  o.SetAxisLabelEveryN = [](G g, I32 axis, I32 n) {
    return BGR_SetAxisLabelEveryN(g, axis, static_cast<std::int16_t>(n));
  };
  o.GetAxisMinVal = BGR_GetAxisMinVal;
  o.GetAxisMaxVal = BGR_GetAxisMaxVal;
  o.SetAxisMinVal = BGR_SetAxisMinVal;
  o.SetAxisMaxVal = BGR_SetAxisMaxVal;
  o.SetAxisMinMaxVal = BGR_SetAxisMinMaxVal;
  // Minimum and maximum share one helper; the flag selects the limit, false for the minimum and
  // true for the maximum. The text forms below do the same.
  o.GetAxisMinValDateTime = [](G g, I32 axis, SHTime* out) { return axis_limit_time(g, axis, false, out); };
  o.GetAxisMaxValDateTime = [](G g, I32 axis, SHTime* out) { return axis_limit_time(g, axis, true, out); };
  o.SetAxisMinValDateTime = BGR_SetAxisMinValDateTime;
  o.SetAxisMaxValDateTime = BGR_SetAxisMaxValDateTime;
  o.SetAxisMinMaxValDateTime = BGR_SetAxisMinMaxValDateTime;
  o.GetAxisMinValString = [](G g, I32 axis, char16_t* b, I32 n) { return axis_limit_text(g, axis, false, b, n); };
  o.GetAxisMaxValString = [](G g, I32 axis, char16_t* b, I32 n) { return axis_limit_text(g, axis, true, b, n); };
  o.SetAxisMinMaxValString = [](G g, I32 axis, const char16_t* low, const char16_t* high) -> I32 {
    BGRAxis* a = bgrAxis(g, axis);
    if (!a) return -1;
    // Marked dirty before the texts are tried, so the graph stays dirty even if they are refused.
    g->Touch();
    return a->SetMinMaxFromTexts(low, high);
  };
  // The result is the value itself, so a missing axis answers 0.0 and can't be told from a stored
  // 0.0.
  o.GetAxisRoundTo = [](G g, I32 axis) -> double {
    BGRAxis* a = bgrAxis(g, axis);
    return a ? a->roundTo : 0.0;
  };
  o.SetAxisRoundTo = BGR_SetAxisRoundTo;
  o.GetAxisRoundToUnit = [](G g, I32 axis, I32* out) -> I32 {
    BGRAxis* a = bgrAxis(g, axis);
    return a ? put(out, a->roundToUnit) : -1;
  };
  o.SetAxisRoundToUnit = BGR_SetAxisRoundToUnit;
  // The three dimensions differ only in the axis code passed on.
  o.GetSeriesDataType = [](G g, I32* out) { return bgrGetAxisDataType(g, BGR_AXIS_SERIES, out); };
  o.GetCategoryDataType = [](G g, I32* out) { return bgrGetAxisDataType(g, BGR_AXIS_CATEGORY, out); };
  o.GetValueDataType = [](G g, I32* out) { return bgrGetAxisDataType(g, BGR_AXIS_VALUE, out); };
  o.SetSeriesDataType = BGR_SetSeriesDataType;
  o.SetCategoryDataType = BGR_SetCategoryDataType;
  o.SetValueDataType = BGR_SetValueDataType;
  // Graph-level settings, copies and drawing.
  o.Init = BGR_Init;
  o.GetLastGraph = BGR_GetLastGraph;
  o.GetClickedObjectTypeName = bgrClickedName;
  o.CopyGraph = BGR_CopyGraph;
  o.CopyGraphAcrossStorage = BGR_CopyGraphAcrossStorage;
  o.DumpStorage = BGR_DumpStorage;
  o.ShowGraphDirect = BGR_ShowGraphDirect;
  o.UpdateGraph = BGR_UpdateGraph;
  o.CreateTestData = [](G g) -> I32 { return g ? g->CreateTestData() : -1; };
  // Accepted for the callers' sake of a result only: neither argument is read, and the answer is 0
  // even without a graph.
  o.ForceNoCoprocessor = [](G, I32) -> I32 { return 0; };
  o.Get3D = BGR_Get3D;
  o.Set3D = [](G g, I32 v) -> I32 { return g ? g->Set3D(v != 0) : -1; };
  o.Get3DObjects = [](G g) -> I32 { return g ? g->threeDObjects : -1; };
  o.Set3DObjects = [](G g, I32 v) { return set_flag(g, &BGRGraph::threeDObjects, v); };
  o.GetStacked = [](G g) -> I32 { return g ? g->stacked : -1; };
  o.SetStacked = [](G g, I32 v) { return set_flag(g, &BGRGraph::stacked, v); };
  o.GetXisString = [](G g) -> I32 { return g ? g->xIsString : -1; };
  o.SetXisString = [](G g, I32 v) { return set_flag(g, &BGRGraph::xIsString, v); };
  // Writes the flag directly instead of through set_flag, so this one does not mark the graph
  // dirty.
  o.SetAllowDataTypeChange = [](G g, I32 v) -> I32 { return g ? (g->allowTypeChange = v != 0 ? 1 : 0, 0) : -1; };
  // 0 covers a missing graph, a missing style and a stored fill of 0; the setter below answers -1
  // for the first two.
  o.GetFill = [](G g) -> I32 { return g && g->style ? g->style->fill : 0; };
  o.SetFill = [](G g, I32 pattern) -> I32 {
    if (!g || !g->style) return -1;
    g->Touch();
    return g->SetFill(pattern) < 0 ? -1 : 0;
  };
  o.SetAllColors = BGR_SetAllColors;
  o.SetAllBkColors = BGR_SetAllBkColors;
  o.GetFontHeight = BGR_GetFontHeight;
  o.SetFontHeight = BGR_SetFontHeight;
  // Categories by text and position.
  o.InsertCategory = [](G g, I32 position, const char16_t* text) -> I32 {
    // A null text is inserted as an empty one, whereas FindCategory and DeleteCategory refuse null
    // with -1.
    return g && g->categories ? g->categories->InsertText(text ? text : u"", position, true) : -1;
  };
  o.SetCategoryLabel = [](G g, I32 position, const char16_t* text) -> I32 {
    if (!g || !g->categories) return -1;
    // The label is wrapped in a local value that is gone when the call returns, so Set must not
    // keep its address. DeleteCategory uses a local value in the same way.
    BGRStringValue value(g->Owner(), g->graphAttr, text ? text : u"");
    return g->categories->Set(position, &value);
  };
  o.FindCategory = [](G g, const char16_t* text) -> I32 {
    return g && g->categories && text ? g->categories->FindText(text) : -1;
  };
  o.DeleteCategory = [](G g, const char16_t* text) -> I32 {
    if (!g || !g->categories || !text) return -1;
    BGRStringValue value(g->Owner(), g->graphAttr, text);
    return g->categories->Delete(&value);
  };
  // Series and items by number.
  o.GetSeriesBySequence = [](G g, I32 s) -> void* { return series(g, s); };
  o.SetSeriesName = [](G g, I32 s, const char16_t* name) -> I32 {
    return series(g, s) ? series(g, s)->SetName(name) : -1;
  };
  o.SetSeriesLabel = [](G g, I32 s, const char16_t* text) -> I32 {
    BGRSeries* x = series(g, s);
    return x && x->label ? x->label->SetText(text ? text : u"") : -1;
  };
  o.InsertItem = bgrInsertNumber;
  // A success of the engine call may be any number from 0 up; it is reduced to 0 here, while
  // negative codes pass through. Note that category and number change places in the call.
  o.SetItem = [](G g, I32 s, I32 i, double number, const char16_t* category) -> I32 {
    const I32 at = bgrSetNumberAt(g, s, i, category, number);
    return at < 0 ? at : 0;
  };
  o.SetItemNull = BGR_SetItemNull;
  o.ItemIsNull = [](G g, I32 s, I32 i) -> I32 {
    BGRDataItem* item = series(g, s) ? series(g, s)->Item(i) : nullptr;
    // An item that doesn't exist counts as null, so a wrong series or item number and a missing
    // graph all give 1.
    return !item || item->isNull ? 1 : 0;
  };
  o.ValidItemDataType = [](G g, I32 dimension, I32 type) -> I32 {
    if (!g) return -1;
    // The range is tested first, so AcceptDataType sees only 0, 1 or 2. Another dimension gives 0
    // like a refused type; -1 is kept for a missing graph.
    return dimension >= 0 && dimension <= 2 && g->AcceptDataType(dimension, type) ? 1 : 0;
  };
  // Scatter pairs (x, y) from doubles: two for an insert, two or three (the
  // third not read) for a change.
  o.InsertItemDouble = [](G g, I32 s, I32 p, const double* v, I32 n) -> I32 {
    // The count is judged before the pointer: three values give -3, any other count but two gives
    // -2, and only then does a null pointer give -1.
    if (n == 3) return -3;
    if (n != 2) return -2;
    if (!v) return -1;
    // The nodes hold the addresses of the caller's doubles and not their values, so the array has
    // to stay valid throughout the call.
    const OT_DATA_NODE pair[2] = {{ot_word(&v[0]), OT_STORE_POINTER, OT_DOUBLE},
                                  {ot_word(&v[1]), OT_STORE_POINTER, OT_DOUBLE}};
    return bgrInsertItemScript(g, s, p, pair, 2);
  };
  o.SetItemDouble = [](G g, I32 s, I32 i, const double* v, I32 n) -> I32 {
    // With three values such as 1.5, 2.0 and 9.0 the item becomes the pair 1.5 and 2.0. The script
    // call is always told two.
    if (n != 2 && n != 3) return -2;
    if (!v) return -1;
    const OT_DATA_NODE pair[2] = {{ot_word(&v[0]), OT_STORE_POINTER, OT_DOUBLE},
                                  {ot_word(&v[1]), OT_STORE_POINTER, OT_DOUBLE}};
    const I32 r = bgrSetItemScript(g, s, i, pair, 2);
    return r < 0 ? r : 0;
  };
  o.GetPainterObject = [](G g, kvp::gdi::Point* point, I32* code) -> I32 {
    return g && point ? g->GetPainterObject(point->x, point->y, code) : -1;
  };
  o.InvertPainterObject = [](G g, void* window, I32 dx, I32 dy, I32 code) -> I32 {
    return g ? g->InvertPart(window, dx, dy, code) : -1;
  };
  // The expression anchor.
  o.SetExpressionAnchor = [](G g, void* parent, void** out) -> I32 {
    return g ? g->HandOverAnchor(parent, out, 0) : -1;
  };
  o.SetExpressionAnchorEx = [](G g, void* parent, void** out, I32 kind) -> I32 {
    return g ? g->HandOverAnchor(parent, out, kind) : -1;
  };
  o.GetExpressionAnchor = [](G g, void** out) -> I32 { return g ? g->GetAnchor(out) : -1; };
  // Only sets a flag on the graph; the anchor itself is destroyed through DestroyExpressionAnchor.
  o.ReleaseExpressionAnchor = [](G g) -> I32 { return g ? (g->anchorReleased = 1, 0) : -1; };
  o.GetExpressionComputeColumnNumber = [](G g, I32 part) -> std::int16_t {
    // Parts count from 1 and the array from 0: part 9 reads index 8. Anything outside 1 to 9 gives
    // -1 without touching the array.
    return g && part >= 1 && part <= 9 ? g->computeColumns[part - 1] : -1;
  };
  // The plot size of the last layout: below 1, no usable plot area.
  o.CheckGraph = [](G g) -> I32 { return g ? g->plotSize : -1; };
  return o;
}

const Operations* gCurrent = nullptr;  // none: the engine

}  // namespace

// The table is built at the first call, so code running during static initialisation can use it
// whatever the order of the source files. Its address then stays the same, which lets install hand
// it out as the previous table.
const Operations& graph_engine() {
  static const Operations table = engine_table();
  return table;
}

// Decided anew at each call, so a newly installed table counts from the next call on. A reference
// kept from before still means the old table.
const Operations& ops() { return gCurrent ? *gCurrent : graph_engine(); }

// The list keeps its own columns (the graph exports of this build are made
// from it with their arguments); each entry is the engine's own unless the
// engine left it to the failing table.
namespace {
void walk_operations(kvseam::EntryVisit visit, void* data) {
  const Operations& inForce = ops();
  const Operations& engine = graph_engine();
#define KV_BGR_VISIT(result, name, params, args, failure)                                          \
  visit(data, #name, inForce.name == engine.name,                                                 \
        engine.name == kMissing.name ? KV_SEAM_STANDIN("the graph engine does not do it") : KV_SEAM_REAL);
  KV_BGR_OPERATIONS(KV_BGR_VISIT)
#undef KV_BGR_VISIT
}
// Registered during static initialisation with just a name and a function. The walk asks ops()
// when it runs, so it reports the table in force at that moment.
const kvseam::Registration g_registration("kvengine::bgr::Operations", &walk_operations);
}  // namespace

// Keeps the address and makes no copy, so the table has to outlive its time in force. The result
// is never null: with nothing installed it is the engine's table, and passing that back later
// restores the same behaviour. Passing null also returns to the engine.
const Operations* install(const Operations* table) {
  const Operations* previous = gCurrent ? gCurrent : &graph_engine();
  gCurrent = table;
  return previous;
}

// A copy of this table is a starting point for one that replaces a few operations and lets the
// rest fail with a trace.
const Operations& missing_engine() { return kMissing; }

}  // namespace kvengine::bgr
