// The graph engine's flat interface exported by name: the entries that the
// window layer's graph control binds when it loads the engine, the making
// of a graph, and the getters and setters of its settings, series,
// categories and data items. Each runs the operation of the graph engine in force
// (kvengine::bgr::ops), which is this build's engine unless a test put
// another in its place.
#include <cstdint>

#include "engine/export.h"
#include "engine/graph/bgr3d.h"
#include "engine/graph/bgroperations.h"

using kvengine::bgr::ops;
using G = BGRGraph*;
using I32 = std::int32_t;

extern "C" {

// The names carry no parameter types under extern "C", so a caller that binds by name still finds
// an entry whose parameters have changed. A signature here and the caller's declaration of it must
// therefore change together. The graph returned is the handle that the other entries take as their
// first argument.
KVPANE_API G BGR_CreateGraph(std::intptr_t owner, kvstg_context* context, void* window, I32 width, I32 height) {
  return ops().CreateGraph(owner, context, window, width, height);
}
// Unlike BGR_CreateGraph this takes no window and no size, only the definition as an untyped
// pointer; BGR_SetHWND is the entry that gives a graph its window.
KVPANE_API G BGR_ReCreateGraph(std::intptr_t owner, kvstg_context* context, void* definition) {
  return ops().ReCreateGraph(owner, context, definition);
}
KVPANE_API I32 BGR_DestroyGraph(G g) { return ops().DestroyGraph(g); }
// The next draw of a graph tries the outside 3D chart library again after
// it was found missing (the argument is not used).
KVPANE_API void BGR_ResetDirectXInstaller(I32) { BGR3DResetDirectXInstaller(); }
KVPANE_API I32 BGR_SetHWND(G g, kvp::HWND window) { return ops().SetHWND(g, window); }
KVPANE_API I32 BGR_GetHWND(G g, kvp::HWND* window) { return ops().GetHWND(g, window); }
// The operation takes the device context as an integer, so the handle is reinterpreted here and
// its value stays the same.
KVPANE_API I32 BGR_ShowGraph(G g, kvp::HDC dc, I32 x, I32 y, I32 width, I32 height) {
  return ops().ShowGraph(g, reinterpret_cast<std::intptr_t>(dc), x, y, width, height);
}
KVPANE_API I32 BGR_SetTitle(G g, const char16_t* title) { return ops().SetTitle(g, title); }
KVPANE_API I32 BGR_SetColor(G g, std::uint32_t colour) { return ops().SetColor(g, colour); }
KVPANE_API I32 BGR_SetBkColor(G g, std::uint32_t colour) { return ops().SetBkColor(g, colour); }
KVPANE_API I32 BGR_SetShadeColor(G g, std::uint32_t colour) { return ops().SetShadeColor(g, colour); }
// The block is untyped, so the compiler cannot check it: the caller and the operation must agree
// on its layout. The same holds for BGR_SetAxisValues and for the two display attribute entries.
KVPANE_API I32 BGR_GetAxisValues(G g, I32 axis, void* block) { return ops().GetAxisValues(g, axis, block); }
KVPANE_API I32 BGR_SetAxisValues(G g, I32 axis, void* block) { return ops().SetAxisValues(g, axis, block); }
KVPANE_API I32 BGR_SetDisplayAttributes(G g, I32 part, void* block) {
  return ops().SetDisplayAttributes(g, part, block);
}

// Name serves twice, pasted after BGR_ for the export and as the operation's own name. SetGap, for
// example, gives BGR_SetGap(G g, I32 value), which returns ops().SetGap(g, value).
#define KV_BGR_SETTER(Name) \
  KVPANE_API I32 BGR_##Name(G g, I32 value) { return ops().Name(g, value); }
// Only settings whose value is passed as one I32 belong in this list. A setter with another value
// type, such as the unsigned colour of BGR_SetBkColor, needs an entry written out.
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

// Reading the graph back: settings, series, categories and data items.
KVPANE_API I32 BGR_Clipboard(G g) { return ops().Clipboard(g); }
KVPANE_API I32 BGR_CreateSampleData(G g, I32 flag) { return ops().CreateSampleData(g, flag); }
// The new series' number comes back in 16 bits, while the entries that take a series number take
// it as an I32.
KVPANE_API std::int16_t BGR_CreateSeries(G g, const char16_t* name, I32 position) {
  return ops().CreateSeries(g, name, position);
}
// A node can hold a pointer to its value instead of the value itself (OT_STORE_POINTER), so what
// it points to must live at least until the call returns.
KVPANE_API I32 BGR_DeleteCategoryObData(G g, OT_DATA_NODE* value) { return ops().DeleteCategoryObData(g, value); }
KVPANE_API I32 BGR_DeleteItem(G g, I32 series, I32 item) { return ops().DeleteItem(g, series, item); }
KVPANE_API I32 BGR_DestroySeries(G g, I32 series) { return ops().DestroySeries(g, series); }
KVPANE_API std::int16_t BGR_FindCategoryObData(G g, OT_DATA_NODE* value) { return ops().FindCategoryObData(g, value); }
// The colour itself is the result, which leaves no separate code for a failure. The item and
// series colours differ: they go out through a pointer and the result is a code.
KVPANE_API std::uint32_t BGR_GetBkColor(G g) { return ops().GetBkColor(g); }
KVPANE_API I32 BGR_GetBorder(G g) { return ops().GetBorder(g); }
KVPANE_API I32 BGR_GetCategoryCount(G g) { return ops().GetCategoryCount(g); }
// The pointer is handed on as the operation gives it. No copy is made here, so how long the text
// stays valid is up to the operation; the same goes for the item strings, series names and title
// below.
KVPANE_API const char16_t* BGR_GetCategoryLabel(G g, I32 category) { return ops().GetCategoryLabel(g, category); }
KVPANE_API I32 BGR_GetCategorySort(G g, I32* out) { return ops().GetCategorySort(g, out); }
KVPANE_API I32 BGR_GetClickedObject(G g, kvp::gdi::Point* point, I32* part, I32* series, I32* item) {
  return ops().GetClickedObject(g, point, part, series, item);
}
KVPANE_API std::uint32_t BGR_GetColor(G g) { return ops().GetColor(g); }
KVPANE_API I32 BGR_GetDepth(G g) { return ops().GetDepth(g); }
KVPANE_API I32 BGR_GetDisplayAttributes(G g, I32 part, void* attributes) {
  return ops().GetDisplayAttributes(g, part, attributes);
}
KVPANE_API I32 BGR_GetElevation(G g) { return ops().GetElevation(g); }
KVPANE_API I32 BGR_GetGap(G g) { return ops().GetGap(g); }
KVPANE_API I32 BGR_GetGraphType(G g) { return ops().GetGraphType(g); }
// This writes a full 32-bit value, but BGR_GetSeriesBitmapEnum writes 16 bits. The caller's
// variable must have the width of the entry it calls, or the bytes beside it are overwritten.
KVPANE_API I32 BGR_GetItemBitmapEnum(G g, I32 s, I32 i, I32* out) { return ops().GetItemBitmapEnum(g, s, i, out); }
KVPANE_API I32 BGR_GetItemBkColor(G g, I32 s, I32 i, std::uint32_t* out) { return ops().GetItemBkColor(g, s, i, out); }
KVPANE_API I32 BGR_GetItemColor(G g, I32 s, I32 i, std::uint32_t* out) { return ops().GetItemColor(g, s, i, out); }
KVPANE_API I32 BGR_GetItemCount(G g, I32 series) { return ops().GetItemCount(g, series); }
// The out pointer is untyped, so the caller must supply room for whatever the operation writes for
// the given kind.
KVPANE_API I32 BGR_GetItemDateTime(G g, I32 series, I32 item, I32 kind, void* out) {
  return ops().GetItemDateTime(g, series, item, kind, out);
}
KVPANE_API I32 BGR_GetItemFill(G g, I32 s, I32 i, std::int16_t* out) { return ops().GetItemFill(g, s, i, out); }
KVPANE_API I32 BGR_GetItemLineColor(G g, I32 s, I32 i, std::uint32_t* out) {
  return ops().GetItemLineColor(g, s, i, out);
}
// The style goes out in 32 bits and the width in 16. BGR_SetItemLineTypeEx has them the other way
// round, a 16-bit style and a 32-bit width, so a caller that reads and writes back must convert
// both.
KVPANE_API I32 BGR_GetItemLineTypeEx(G g, I32 s, I32 i, I32* style, std::int16_t* width) {
  return ops().GetItemLineTypeEx(g, s, i, style, width);
}
// The number is the whole result, so there is no code beside it to tell a failure from a value.
KVPANE_API double BGR_GetItemNumber(G g, I32 series, I32 item, I32 kind) {
  return ops().GetItemNumber(g, series, item, kind);
}
KVPANE_API I32 BGR_GetItemPieExplodePercent(G g, I32 s, I32 i, I32* out) {
  return ops().GetItemPieExplodePercent(g, s, i, out);
}
KVPANE_API I32 BGR_GetItemShadeColor(G g, I32 s, I32 i, std::uint32_t* out) {
  return ops().GetItemShadeColor(g, s, i, out);
}
KVPANE_API const char16_t* BGR_GetItemString(G g, I32 series, I32 item, I32 kind) {
  return ops().GetItemString(g, series, item, kind);
}
KVPANE_API I32 BGR_GetItemTransparency(G g, I32 s, I32 i, I32* out) { return ops().GetItemTransparency(g, s, i, out); }
KVPANE_API I32 BGR_GetLegend(G g) { return ops().GetLegend(g); }
KVPANE_API I32 BGR_GetNew3DRendering(G g) { return ops().GetNew3DRendering(g); }
// The option is read back in 16 bits, although its setter, made by the macro above, takes an I32.
KVPANE_API std::int16_t BGR_GetNullDataPlotOption(G g) { return ops().GetNullDataPlotOption(g); }
KVPANE_API I32 BGR_GetOverlap(G g) { return ops().GetOverlap(g); }
KVPANE_API I32 BGR_GetPerspective(G g) { return ops().GetPerspective(g); }
KVPANE_API I32 BGR_GetRotation(G g) { return ops().GetRotation(g); }
KVPANE_API I32 BGR_GetSeriesBitmapEnum(G g, I32 s, std::int16_t* out) { return ops().GetSeriesBitmapEnum(g, s, out); }
KVPANE_API I32 BGR_GetSeriesBkColor(G g, I32 s, std::uint32_t* out) { return ops().GetSeriesBkColor(g, s, out); }
KVPANE_API I32 BGR_GetSeriesByName(G g, const char16_t* name) { return ops().GetSeriesByName(g, name); }
KVPANE_API I32 BGR_GetSeriesColor(G g, I32 s, std::uint32_t* out) { return ops().GetSeriesColor(g, s, out); }
KVPANE_API I32 BGR_GetSeriesCount(G g) { return ops().GetSeriesCount(g); }
KVPANE_API I32 BGR_GetSeriesFill(G g, I32 s, std::int16_t* out) { return ops().GetSeriesFill(g, s, out); }
KVPANE_API I32 BGR_GetSeriesLineColor(G g, I32 s, std::uint32_t* out) { return ops().GetSeriesLineColor(g, s, out); }
// The widths are those of BGR_GetItemLineTypeEx: 32 bits for the style, 16 for the line width, and
// the reverse in the setter.
KVPANE_API I32 BGR_GetSeriesLineTypeEx(G g, I32 s, I32* style, std::int16_t* width) {
  return ops().GetSeriesLineTypeEx(g, s, style, width);
}
KVPANE_API const char16_t* BGR_GetSeriesName(G g, I32 series) { return ops().GetSeriesName(g, series); }
KVPANE_API I32 BGR_GetSeriesOverlay(G g, I32 s, I32* out) { return ops().GetSeriesOverlay(g, s, out); }
KVPANE_API I32 BGR_GetSeriesShadeColor(G g, I32 s, std::uint32_t* out) { return ops().GetSeriesShadeColor(g, s, out); }
KVPANE_API I32 BGR_GetSeriesSort(G g, I32* out) { return ops().GetSeriesSort(g, out); }
KVPANE_API std::uint32_t BGR_GetShadeColor(G g) { return ops().GetShadeColor(g); }
KVPANE_API const char16_t* BGR_GetTitle(G g) { return ops().GetTitle(g); }
// The request is also an output, hence not const: the import fills engine1 and engine2. With a
// first column of 2, for example, the three columns read are 2, 3 and 4, and engine1 comes back as
// 4.
KVPANE_API I32 BGR_Import(G g, BGRImportRequest* request) { return ops().Import(g, request); }
KVPANE_API I32 BGR_InsertCategoryObData(G g, I32 position, OT_DATA_NODE* value) {
  return ops().InsertCategoryObData(g, position, value);
}
// The values are an array of count nodes. The count is passed on unchecked, so it must not exceed
// the length of the array.
KVPANE_API I32 BGR_InsertItemObData(G g, I32 series, I32 position, OT_DATA_NODE* values, I32 count) {
  return ops().InsertItemObData(g, series, position, values, count);
}
KVPANE_API I32 BGR_Reset(G g, I32 what) { return ops().Reset(g, what); }
KVPANE_API I32 BGR_ResetItemColors(G g, I32 s, I32 i) { return ops().ResetItemColors(g, s, i); }
// As bgrSaveAs reads the flags, bit 15 asks for headings, not the sign of the 32-bit value: it
// narrows them to 16 bits first, so 0x8003 becomes negative and gives headings, while 3 does not.
// Its result of 1 also covers a dialog the user cancelled, so 1 does not prove that a file was
// written.
KVPANE_API I32 BGR_SaveAs(G g, const char16_t* file, I32 type, I32 flags, I32 encoding) {
  return ops().SaveAs(g, file, type, flags, encoding);
}
KVPANE_API I32 BGR_SetBorder(G g, I32 v) { return ops().SetBorder(g, v); }
KVPANE_API I32 BGR_SetItemBitmapEnum(G g, I32 s, I32 i, I32 v) { return ops().SetItemBitmapEnum(g, s, i, v); }
KVPANE_API I32 BGR_SetItemBkColor(G g, I32 s, I32 i, std::uint32_t v) { return ops().SetItemBkColor(g, s, i, v); }
KVPANE_API I32 BGR_SetItemColor(G g, I32 s, I32 i, std::uint32_t v) { return ops().SetItemColor(g, s, i, v); }
KVPANE_API I32 BGR_SetItemFill(G g, I32 s, I32 i, std::int16_t v) { return ops().SetItemFill(g, s, i, v); }
KVPANE_API I32 BGR_SetItemLineColor(G g, I32 s, I32 i, std::uint32_t v) { return ops().SetItemLineColor(g, s, i, v); }
KVPANE_API I32 BGR_SetItemLineType(G g, I32 s, I32 i, std::int16_t v) { return ops().SetItemLineType(g, s, i, v); }
// The style is the 16-bit argument and the width the 32-bit one; swapped arguments would still
// compile, since integers convert silently.
KVPANE_API I32 BGR_SetItemLineTypeEx(G g, I32 s, I32 i, std::int16_t style, I32 width) {
  return ops().SetItemLineTypeEx(g, s, i, style, width);
}
KVPANE_API I32 BGR_SetItemObData(G g, I32 series, I32 item, OT_DATA_NODE* values, I32 count) {
  return ops().SetItemObData(g, series, item, values, count);
}
KVPANE_API I32 BGR_SetItemPieExplodePercent(G g, I32 s, I32 i, I32 v) {
  return ops().SetItemPieExplodePercent(g, s, i, v);
}
KVPANE_API I32 BGR_SetItemShadeColor(G g, I32 s, I32 i, std::uint32_t v) { return ops().SetItemShadeColor(g, s, i, v); }
KVPANE_API I32 BGR_SetItemTransparency(G g, I32 s, I32 i, I32 v) { return ops().SetItemTransparency(g, s, i, v); }
// The value is taken in 32 bits, although BGR_GetSeriesBitmapEnum gives it back in 16.
KVPANE_API I32 BGR_SetSeriesBitmapEnum(G g, I32 s, I32 v) { return ops().SetSeriesBitmapEnum(g, s, v); }
KVPANE_API I32 BGR_SetSeriesBkColor(G g, I32 s, std::uint32_t v) { return ops().SetSeriesBkColor(g, s, v); }
KVPANE_API I32 BGR_SetSeriesColor(G g, I32 s, std::uint32_t v) { return ops().SetSeriesColor(g, s, v); }
KVPANE_API I32 BGR_SetSeriesFill(G g, I32 s, std::int16_t v) { return ops().SetSeriesFill(g, s, v); }
KVPANE_API I32 BGR_SetSeriesLineColor(G g, I32 s, std::uint32_t v) { return ops().SetSeriesLineColor(g, s, v); }
KVPANE_API I32 BGR_SetSeriesLineType(G g, I32 s, std::int16_t v) { return ops().SetSeriesLineType(g, s, v); }
KVPANE_API I32 BGR_SetSeriesLineTypeEx(G g, I32 s, std::int16_t style, I32 width) {
  return ops().SetSeriesLineTypeEx(g, s, style, width);
}
KVPANE_API I32 BGR_SetSeriesOverlay(G g, I32 s, I32 v) { return ops().SetSeriesOverlay(g, s, v); }
KVPANE_API I32 BGR_SetSeriesShadeColor(G g, I32 s, std::uint32_t v) { return ops().SetSeriesShadeColor(g, s, v); }
// The axes by code and their data types; the graph's further settings,
// copies and drawing, categories, series and items.
#define KV_BGR_EXPORT(result, name, params, args, failure) \
  KVPANE_API result BGR_##name params { return ops().name args; }
// Each list applies the macro to its operations, so an operation added to a list is exported here
// without a further line. The params and args must bring their own parentheses, as they are placed
// straight after the name; the failure argument is not used in this expansion.
KV_BGR_AXIS_OPERATIONS(KV_BGR_EXPORT)
KV_BGR_GRAPH_OPERATIONS(KV_BGR_EXPORT)
#undef KV_BGR_EXPORT

// The graph's own expression anchor goes (a handed-over one stays with its
// holder): 0, or -1 for no graph.
KVPANE_API I32 BGR_DestroyExpressionAnchor(G g) {
  // The test stands before the call so that the operation is not run without a graph. Its outcome
  // is not looked at, so every graph that is not null gives 0, even one with no anchor of its own.
  if (!g) return -1;
  ops().DestroyExpressionAnchor(g);
  return 0;
}

// The line style goes out as a 16-bit value.
KVPANE_API I32 BGR_GetItemLineType(G g, I32 series, I32 item, std::int16_t* out) {
  // The operation writes 32 bits, but the caller's variable holds 16. Handing out straight on
  // would overwrite the two bytes after it, so the style is received in a local first.
  I32 style = 0;
  // A null out is passed on as null instead of being hidden behind the local, so the operation
  // sees that the caller gave no place for the style.
  const I32 result = ops().GetItemLineType(g, series, item, out ? &style : nullptr);
  // The caller's variable is written only on 0 and keeps its earlier value on any other result.
  // The cast leaves styles from -32768 to 32767 unchanged.
  if (result == 0) *out = static_cast<std::int16_t>(style);
  return result;
}
KVPANE_API I32 BGR_GetSeriesLineType(G g, I32 series, std::int16_t* out) {
  I32 style = 0;
  // As for an item, the local takes the 32-bit style, and a missing out is still shown to the
  // operation as null.
  const I32 result = ops().GetSeriesLineType(g, series, out ? &style : nullptr);
  // On a result other than 0 the local may hold no style, so nothing is copied and the code alone
  // goes back.
  if (result == 0) *out = static_cast<std::int16_t>(style);
  return result;
}

}  // extern "C"
