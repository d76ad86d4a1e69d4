/*
 * Gives a host a table of functions over one graph of the engine. CreateGraphFunctions makes an
 * object without a graph, Create gives it a graph and the storage context that goes with it, and
 * Destroy ends all three. In between, the entries turn host values into engine records and series
 * names into numbers, call the engine through ops(), and after many changes invalidate the graph's
 * window. Entries that need a graph answer with a failure value while there is none. Some return
 * the engine's result itself, others return 1 and hand the result out through a pointer.
 */
#include "engine/hostbuild/graphfuncs.h"

#include <cstring>
#include <utility>

#include "base/contracts/values.h"
#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"

namespace {

using kvengine::bgr::ops;
using G = IKV_GraphFunctions*;
using Text = const char16_t*;
using I32 = std::int32_t;
using I16 = std::int16_t;
using Colour = std::uint32_t;
using DT = SHTime*;

constexpr std::uint16_t kValueStyle = 0x0D00;
// The graph type for which send_point exchanges its two records.
constexpr I32 kScatter = 13;

// ---- Repaints ----------------------------------------------------------------------------

kvp::HWND window_of(G self) {
  // Stays null without a graph, or when the engine sets none. Callers take null to mean that there
  // is nothing to repaint.
  kvp::HWND window = nullptr;
  if (self->graph) ops().GetHWND(self->graph, &window);
  return window;
}

// Invalidates the whole client area with erasing; 0 when there is no window.
I32 refresh(G self) {
  kvp::HWND window = window_of(self);
  if (!window) return 0;
  return kvp::usr::invalidate_rect(window, nullptr, true) ? 1 : 0;
}

// As refresh, dropping the cached three-dimensional rendering first.
I32 refresh3d(G self) {
  kvp::HWND window = window_of(self);
  if (!window) return 0;
  // Released before the invalidation, so that the coming paint cannot reuse the old rendering.
  // Without a window the function has already returned and the cached rendering is kept.
  ops().Release3DChart(self->graph);
  return kvp::usr::invalidate_rect(window, nullptr, true) ? 1 : 0;
}

// Folds an engine result into the host's status: -3 becomes -1, while 0 and 7 both become 1.
I32 status_of(I32 result) { return result < 0 ? -1 : 1; }

// Lets the host pass null for an out-value it does not want. The argument is worked out before the
// call, so an engine call inside it runs either way.
template <class T>
void put(T* out, T value) {
  if (out) *out = value;
}

// A series number from its name; below 1 when there is none.
I32 series_of(G self, Text name) { return static_cast<I16>(ops().GetSeriesByName(self->graph, name)); }

// ---- Host values as engine records --------------------------------------------------------

struct Value {
  // Tells which of the fields below counts; the others keep their defaults.
  enum Kind { kText, kDouble, kDateTime } kind;
  // Borrowed from the host, like dateTime. Nothing is copied here, so both must stay valid until
  // the engine call is over.
  Text text = nullptr;
  double number = 0.0;
  DT dateTime = nullptr;
  I32 dateTimeKind = 0;
};
// These three fill Value by position: kind, text, number, dateTime, dateTimeKind. Reordering the
// fields means changing them too.
Value text_value(Text t) { return Value{Value::kText, t}; }
Value double_value(double d) { return Value{Value::kDouble, nullptr, d}; }
Value datetime_value(DT dt, I32 kind) { return Value{Value::kDateTime, nullptr, 0.0, dt, kind}; }

// The record of a value; a double's record points at the value's own copy,
// so the value must outlive the record.
OT_DATA_NODE node_of(Value& v) {
  // Zeroed first, so the fields not set below go to the engine as 0.
  OT_DATA_NODE n{};
  n.style = kValueStyle;
  switch (v.kind) {
    case Value::kText:
      n.type = OT_STRING;
      // A text is carried as its own pointer, and a null text as 0. A double, by contrast, is
      // carried as the address of the number.
      n.value = reinterpret_cast<std::uintptr_t>(v.text);
      break;
    case Value::kDouble:
      n.type = OT_DOUBLE;
      n.value = reinterpret_cast<std::uintptr_t>(&v.number);
      break;
    case Value::kDateTime:
      // Any kind other than OT_DATE and OT_TIME counts as a full date and time, so an unknown kind
      // is not refused.
      n.type = v.dateTimeKind == OT_DATE ? OT_DATE : v.dateTimeKind == OT_TIME ? OT_TIME : OT_DATETIME;
      n.value = reinterpret_cast<std::uintptr_t>(v.dateTime);
      break;
  }
  return n;
}

// ---- Data points ------------------------------------------------------------------------

enum class Call { kInsert, kModify };
// How much to redraw after a change: nothing, the window, or the window with its cached
// three-dimensional rendering dropped first.
enum class Repaint { kNone, kRefresh, kRefresh3D };

// One or two records (category first; exchanged for a scatter graph, whose
// first value argument is x) handed to the engine.
I32 send_point(G self, Call call, I32 series, I32 where, Value& value, Value* category) {
  // The records and the Values they point into live only as long as this call and its caller, so
  // the engine must be done with them when it returns.
  OT_DATA_NODE records[2];
  I32 count = 1;
  if (category) {
    records[0] = node_of(*category);
    records[1] = node_of(value);
    // Value 3 with category 7 is normally sent as {7, 3}. For a scatter graph it goes as {3, 7},
    // so that the value argument, x, comes first.
    if (ops().GetGraphType(self->graph) == kScatter) std::swap(records[0], records[1]);
    count = 2;
  } else {
    // The second record stays unset here; the count of 1 keeps the engine from reading it.
    records[0] = node_of(value);
  }
  // The same number means two things: the position of a new point for an insert, the item to
  // overwrite for a modify.
  return call == Call::kInsert ? ops().InsertItemObData(self->graph, series, where, records, count)
                               : ops().SetItemObData(self->graph, series, where, records, count);
}

// Reports in two ways. The return value tells only whether there was a graph to call; what the
// engine made of the point is in result. The position is fixed at 0, and the repaint follows
// whatever the engine answered.
I32 add_point(G self, I32 series, Value value, Value* category, I32* result) {
  if (!self->graph) {
    put(result, -1);
    return -1;
  }
  put(result, send_point(self, Call::kInsert, series, 0, value, category));
  refresh3d(self);
  return 1;
}
// Takes the category by value so that callers can pass a temporary; its address stays good for the
// whole call. Callers without a category pass nullptr, which selects the pointer overload above.
I32 add_point(G self, I32 series, Value value, Value category, I32* result) {
  return add_point(self, series, value, &category, result);
}

// Unlike add_point, returns the engine's result itself, so -1 can mean a missing graph or an
// answer of the engine.
I32 insert_point(G self, I32 series, I32 position, Value value, Value* category) {
  if (!self->graph) return -1;
  const I32 r = send_point(self, Call::kInsert, series, position, value, category);
  refresh3d(self);
  return r;
}
I32 insert_point(G self, I32 series, I32 position, Value value, Value category) {
  return insert_point(self, series, position, value, &category);
}

// Drops the cached rendering unless the caller asks for less. The engine's result is kept aside
// during the repaint and returned unchanged, and a failed change repaints as well.
I32 modify_point(G self, I32 series, I32 item, Value value, Value* category, Repaint repaint = Repaint::kRefresh3D) {
  if (!self->graph) return -1;
  const I32 r = send_point(self, Call::kModify, series, item, value, category);
  if (repaint == Repaint::kRefresh3D) refresh3d(self);
  if (repaint == Repaint::kRefresh) refresh(self);
  return r;
}
I32 modify_point(G self, I32 series, I32 item, Value value, Value category, Repaint repaint = Repaint::kRefresh3D) {
  return modify_point(self, series, item, value, &category, repaint);
}

// ---- Categories ------------------------------------------------------------------------

enum class CategoryCall { kInsert, kDelete, kFind };

// Shared by the add, insert, delete and find entries. It returns 1 whenever there is a graph, even
// if the engine refused, so the outcome has to be read from result. Finding changes nothing and so
// does not repaint.
I32 category(G self, CategoryCall call, Value value, I32 position, I32* result) {
  if (!self->graph) {
    put(result, -1);
    return -1;
  }
  // For a double this record points into value, which is this function's own parameter and so
  // lasts through the engine call.
  OT_DATA_NODE n = node_of(value);
  switch (call) {
    case CategoryCall::kInsert:
      // Only an insert uses the position; the delete and find entries pass 0 for it.
      put(result, ops().InsertCategoryObData(self->graph, position, &n));
      refresh3d(self);
      break;
    case CategoryCall::kDelete:
      put(result, ops().DeleteCategoryObData(self->graph, &n));
      refresh3d(self);
      break;
    case CategoryCall::kFind:
      put(result, static_cast<I32>(ops().FindCategoryObData(self->graph, &n)));
      break;
  }
  return 1;
}

// ---- Settings ---------------------------------------------------------------------------

#define KV_NEEDS_GRAPH(failure) \
  if (!self->graph) return failure

// Drops the setter's own result and returns that of the repaint: -1 without a graph, 0 when the
// value was handed over but there is no window, 1 when the window was invalidated. A 0 is
// therefore no sign that the engine refused the value.
template <class V>
I32 set_refresh(G self, I32 (*setter)(BGRGraph*, V), V value) {
  KV_NEEDS_GRAPH(-1);
  setter(self->graph, value);
  return refresh(self);
}
// As set_refresh, with the same return values, for settings whose change must also discard the
// cached rendering.
template <class V>
I32 set_refresh3d(G self, I32 (*setter)(BGRGraph*, V), V value) {
  KV_NEEDS_GRAPH(-1);
  setter(self->graph, value);
  return refresh3d(self);
}
// A -1 from the engine looks the same as a missing graph; a caller who must tell them apart can
// ask IsCreated first.
I32 get(G self, I32 (*getter)(BGRGraph*)) {
  KV_NEEDS_GRAPH(-1);
  return getter(self->graph);
}
// Colours are unsigned, so the failure value is 0, which a caller cannot tell from black.
Colour get_colour(G self, Colour (*getter)(BGRGraph*)) {
  KV_NEEDS_GRAPH(0);
  return getter(self->graph);
}

// ---- The operations ----------------------------------------------------------------------

I32 Destroy(G self) {
  // A null object counts as already destroyed.
  if (!self) return 1;
  if (self->graph) {
    // The graph was created with this context, so it has to go while the context still exists.
    // Both are set together in Create, which is why testing the graph alone is enough.
    ops().DestroyGraph(self->graph);
    kvstg_end(self->context);
  }
  // The object came from this same heap in CreateGraphFunctions. The host's pointer is dead after
  // this.
  KvHeap_free(self);
  return 1;
}

I32 SetHWND(G self, kvp::HWND window) {
  KV_NEEDS_GRAPH(-1);
  // The host's window class reserves a pointer-sized first extra value.
  if (window) kvp::usr::set_window_long_ptr(window, 0, reinterpret_cast<std::intptr_t>(self->graph));
  // A null window skips the extra value but still reaches the engine. The result is the engine's,
  // and no repaint is asked for.
  return ops().SetHWND(self->graph, window);
}

I32 CreateSampleData(G self) {
  KV_NEEDS_GRAPH(-1);
  return ops().CreateSampleData(self->graph, 1);
}

I32 SetGraphType(G self, I32 v) { return set_refresh(self, ops().SetGraphType, v); }
I32 GetGraphType(G self) { return get(self, ops().GetGraphType); }

I32 SetNew3DRendering(G self, I32 flag) {
  KV_NEEDS_GRAPH(-1);
  // Compared before the new flag is set, as afterwards the two would agree and no change could be
  // seen. Setting the same flag again asks for no repaint but still goes to the engine.
  if (ops().GetNew3DRendering(self->graph) != flag) refresh(self);
  return ops().SetNew3DRendering(self->graph, flag);
}
I32 GetNew3DRendering(G self) { return get(self, ops().GetNew3DRendering); }
// This slot and the next only hold their places in the table. They ignore their arguments and need
// no graph.
void Reserved7(G, I32) {}
void Reserved8(G, I32) {}

I32 SetTitle(G self, Text title) {
  KV_NEEDS_GRAPH(-1);
  // Done before the new title is set. The results of both engine calls are dropped, and the host
  // gets the repaint's 1 or 0.
  ops().DestroyExpressionAnchor(self->graph);
  ops().SetTitle(self->graph, title);
  return refresh(self);
}
Text GetTitle(G self) {
  KV_NEEDS_GRAPH(nullptr);
  return ops().GetTitle(self->graph);
}

I32 SetColor(G self, Colour v) { return set_refresh(self, ops().SetColor, v); }
Colour GetColor(G self) { return get_colour(self, ops().GetColor); }
I32 SetShadeColor(G self, Colour v) { return set_refresh(self, ops().SetShadeColor, v); }
Colour GetShadeColor(G self) { return get_colour(self, ops().GetShadeColor); }
I32 GetBorder(G self) { return get(self, ops().GetBorder); }
I32 SetBorder(G self, I32 v) { return set_refresh(self, ops().SetBorder, v); }
I32 SetBkColor(G self, Colour v) { return set_refresh3d(self, ops().SetBkColor, v); }
Colour GetBkColor(G self) { return get_colour(self, ops().GetBkColor); }
I32 GetOverlap(G self) { return get(self, ops().GetOverlap); }
I32 SetOverlap(G self, I32 v) { return set_refresh(self, ops().SetOverlap, v); }
I32 GetGap(G self) { return get(self, ops().GetGap); }
I32 SetGap(G self, I32 v) { return set_refresh3d(self, ops().SetGap, v); }
I32 SetElevation(G self, I32 v) { return set_refresh(self, ops().SetElevation, v); }
I32 GetElevation(G self) { return get(self, ops().GetElevation); }
I32 GetRotation(G self) { return get(self, ops().GetRotation); }
I32 SetRotation(G self, I32 v) { return set_refresh(self, ops().SetRotation, v); }
I32 GetPerspective(G self) { return get(self, ops().GetPerspective); }
I32 SetPerspective(G self, I32 v) { return set_refresh(self, ops().SetPerspective, v); }
I32 SetDepth(G self, I32 v) { return set_refresh3d(self, ops().SetDepth, v); }
I32 GetDepth(G self) { return get(self, ops().GetDepth); }
I32 SetSeriesSort(G self, I32 v) { return set_refresh3d(self, ops().SetSeriesSort, v); }
I32 GetSeriesSort(G self) {
  KV_NEEDS_GRAPH(-1);
  // The engine hands the order out through a pointer and its status is dropped. Starting at 0
  // gives a defined answer even if it writes nothing; the category order below works the same way.
  I32 v = 0;
  ops().GetSeriesSort(self->graph, &v);
  return v;
}
I32 SetCategorySort(G self, I32 v) { return set_refresh3d(self, ops().SetCategorySort, v); }
I32 GetCategorySort(G self) {
  KV_NEEDS_GRAPH(-1);
  I32 v = 0;
  ops().GetCategorySort(self->graph, &v);
  return v;
}
I32 SetNullDataPlotOption(G self, I32 v) {
  KV_NEEDS_GRAPH(-1);
  // Unlike the sort setters above, this asks for no repaint and returns the engine's own result.
  return ops().SetNullDataPlotOption(self->graph, v);
}
I32 GetNullDataPlotOption(G self) {
  KV_NEEDS_GRAPH(-1);
  return static_cast<I32>(ops().GetNullDataPlotOption(self->graph));
}
I32 SetLegend(G self, I32 v) { return set_refresh(self, ops().SetLegend, v); }
I32 GetLegend(G self) { return get(self, ops().GetLegend); }
// Answers 1 even without a graph.
I32 Reserved39(G) { return 1; }

// The part number selects which attributes are set. The entries below use 1 and 8 with a plain
// repaint, and 9 with the cached rendering dropped. The engine's result is lost here, whereas
// get_display returns it.
I32 set_display(G self, I32 part, void* attributes, bool threeD) {
  KV_NEEDS_GRAPH(-1);
  ops().SetDisplayAttributes(self->graph, part, attributes);
  return threeD ? refresh3d(self) : refresh(self);
}
I32 get_display(G self, I32 part, void* attributes) {
  KV_NEEDS_GRAPH(-1);
  return ops().GetDisplayAttributes(self->graph, part, attributes);
}
I32 SetDispAttr1(G self, void* a) { return set_display(self, 1, a, false); }
I32 GetDispAttr1(G self, void* a) { return get_display(self, 1, a); }
I32 SetDispAttr8(G self, void* a) { return set_display(self, 8, a, false); }
I32 GetDispAttr8(G self, void* a) { return get_display(self, 8, a); }
I32 SetDispAttr9(G self, void* a) { return set_display(self, 9, a, true); }
I32 GetDispAttr9(G self, void* a) { return get_display(self, 9, a); }

// The axis numbers, as the entries below show, are 0 for series, 1 for category and 2 for values.
I32 set_axis(G self, I32 axis, void* settings) {
  KV_NEEDS_GRAPH(-1);
  ops().SetAxisValues(self->graph, axis, settings);
  return refresh3d(self);
}
I32 get_axis(G self, I32 axis, void* settings) {
  KV_NEEDS_GRAPH(-1);
  return ops().GetAxisValues(self->graph, axis, settings);
}
I32 SetCategoryAxis(G self, void* s) { return set_axis(self, 1, s); }
I32 GetCategoryAxis(G self, void* s) { return get_axis(self, 1, s); }
I32 SetSeriesAxis(G self, void* s) { return set_axis(self, 0, s); }
I32 GetSeriesAxis(G self, void* s) { return get_axis(self, 0, s); }
I32 SetValueAxis(G self, void* s) { return set_axis(self, 2, s); }
I32 GetValueAxis(G self, void* s) { return get_axis(self, 2, s); }

// The copy belongs to the host, which gives it back through FreeString. "ab" has n = 2 and takes
// (2 + 1) * 2 = 6 bytes. A null text gives an empty string, so a null result means that no copy
// could be made.
char16_t* CopyString(G, Text text) {
  std::size_t n = 0;
  if (text)
    while (text[n]) ++n;
  // The heap takes a 32-bit size. Without this test, n = 0x7FFFFFFF would need 0x100000000 bytes,
  // the cast would make that 0, and the copy would run far past the block.
  if ((n + 1) * sizeof(char16_t) > 0xFFFFFFFFu) return nullptr;
  auto* copy = static_cast<char16_t*>(KvHeap_malloc(static_cast<std::uint32_t>((n + 1) * sizeof(char16_t))));
  if (!copy) return nullptr;
  // Also keeps a null text, for which n is 0, away from memcpy.
  if (n) std::memcpy(copy, text, n * sizeof(char16_t));
  copy[n] = u'\0';
  return copy;
}
void FreeString(G, char16_t* block) {
  if (block) KvHeap_free(block);
}

I32 ShowGraph(G self, std::intptr_t a1, std::intptr_t a2, std::intptr_t a3, std::intptr_t a4, std::intptr_t a5) {
  KV_NEEDS_GRAPH(-1);
  return ops().ShowGraph(self->graph, a1, a2, a3, a4, a5);
}

I32 AddCategoryDateTime(G self, DT dt, I32 kind, I32* result) {
  return category(self, CategoryCall::kInsert, datetime_value(dt, kind), 0, result);
}
I32 AddCategoryDouble(G self, double d, I32* result) {
  return category(self, CategoryCall::kInsert, double_value(d), 0, result);
}
I32 AddCategoryString(G self, Text t, I32* result) {
  const I32 r = category(self, CategoryCall::kInsert, text_value(t), 0, result);
  // The insert has only invalidated the window; this paints it at once. The date and number
  // versions above leave the painting for later.
  if (kvp::HWND window = window_of(self)) kvp::usr::update_window(window);
  return r;
}

// In these names the value's type comes first and the category's second. The kind always follows
// the date it belongs to.
I32 AddDataStringDateTime(G self, I32 s, Text v, DT c, I32 k, I32* r) {
  return add_point(self, s, text_value(v), datetime_value(c, k), r);
}
I32 AddDataStringDouble(G self, I32 s, Text v, double c, I32* r) {
  return add_point(self, s, text_value(v), double_value(c), r);
}
I32 AddDataStringString(G self, I32 s, Text v, Text c, I32* r) {
  return add_point(self, s, text_value(v), text_value(c), r);
}
I32 AddDataDoubleDateTime(G self, I32 s, double v, DT c, I32 k, I32* r) {
  return add_point(self, s, double_value(v), datetime_value(c, k), r);
}
I32 AddDataDoubleDouble(G self, I32 s, double v, double c, I32* r) {
  return add_point(self, s, double_value(v), double_value(c), r);
}
I32 AddDataDoubleString(G self, I32 s, double v, Text c, I32* r) {
  return add_point(self, s, double_value(v), text_value(c), r);
}
I32 AddDataDateTimeString(G self, I32 s, DT v, I32 k, Text c, I32* r) {
  return add_point(self, s, datetime_value(v, k), text_value(c), r);
}
I32 AddDataDateTimeDouble(G self, I32 s, DT v, I32 k, double c, I32* r) {
  return add_point(self, s, datetime_value(v, k), double_value(c), r);
}
// k goes with the value's date and k2 with the category's.
I32 AddDataDateTimeDateTime(G self, I32 s, DT v, I32 k, DT c, I32 k2, I32* r) {
  return add_point(self, s, datetime_value(v, k), datetime_value(c, k2), r);
}
// Without a category a single record goes to the engine.
I32 AddDataString(G self, I32 s, Text v, I32* r) { return add_point(self, s, text_value(v), nullptr, r); }
I32 AddDataDouble(G self, I32 s, double v, I32* r) { return add_point(self, s, double_value(v), nullptr, r); }
I32 AddDataDateTime(G self, I32 s, DT v, I32 k, I32* r) {
  return add_point(self, s, datetime_value(v, k), nullptr, r);
}

I32 AddSeries(G self, Text name, I32* result) {
  if (!self->graph) {
    put(result, -1);
    return -1;
  }
  // The engine's answer goes to result unfolded. The 1 returned below says only that there was a
  // graph.
  put(result, static_cast<I32>(ops().CreateSeries(self->graph, name, 0)));
  refresh3d(self);
  return 1;
}
I32 InsertSeries(G self, Text name, I32 position, I32* result) {
  if (!self->graph) {
    put(result, -1);
    return -1;
  }
  put(result, static_cast<I32>(ops().CreateSeries(self->graph, name, position)));
  refresh3d(self);
  return 1;
}
I32 CategoryCount(G self) { return get(self, ops().GetCategoryCount); }
I32 CategoryName(G self, I32 c, Text* out) {
  if (!self->graph) {
    // The type is spelled out because nullptr alone would make the template's two deductions
    // disagree.
    put<Text>(out, nullptr);
    return -1;
  }
  put(out, ops().GetCategoryLabel(self->graph, c));
  return 1;
}
I32 Clipboard(G self) { return get(self, ops().Clipboard); }
I32 DataCount(G self, Text name, I32* out) {
  // Set before anything can fail, so a missing graph and an unknown name both leave -1. Only the
  // missing graph also makes the return value -1; an unknown name still returns 1.
  put(out, -1);
  KV_NEEDS_GRAPH(-1);
  const I32 s = series_of(self, name);
  if (s >= 1) put(out, ops().GetItemCount(self->graph, s));
  return 1;
}

// Colour selectors: 0 colour, 1 background, 2 shade, any other the line colour.
using ItemColourGet = I32 (*)(BGRGraph*, I32, I32, Colour*);
// A selector outside 0 to 2 is not an error: 7 reads the line colour. The three choosers below
// follow the same numbering, so a new selector has to be added to all four.
ItemColourGet item_colour_getter(I16 which) {
  switch (which) {
    case 0: return ops().GetItemColor;
    case 1: return ops().GetItemBkColor;
    case 2: return ops().GetItemShadeColor;
    default: return ops().GetItemLineColor;
  }
}
using ItemColourSet = I32 (*)(BGRGraph*, I32, I32, Colour);
ItemColourSet item_colour_setter(I16 which) {
  switch (which) {
    case 0: return ops().SetItemColor;
    case 1: return ops().SetItemBkColor;
    case 2: return ops().SetItemShadeColor;
    default: return ops().SetItemLineColor;
  }
}
using SeriesColourGet = I32 (*)(BGRGraph*, I32, Colour*);
SeriesColourGet series_colour_getter(I16 which) {
  switch (which) {
    case 0: return ops().GetSeriesColor;
    case 1: return ops().GetSeriesBkColor;
    case 2: return ops().GetSeriesShadeColor;
    default: return ops().GetSeriesLineColor;
  }
}
using SeriesColourSet = I32 (*)(BGRGraph*, I32, Colour);
SeriesColourSet series_colour_setter(I16 which) {
  switch (which) {
    case 0: return ops().SetSeriesColor;
    case 1: return ops().SetSeriesBkColor;
    case 2: return ops().SetSeriesShadeColor;
    default: return ops().SetSeriesLineColor;
  }
}

// For entries that report through a pointer: the -1 goes both there and into the return value, so
// a host that looks at either one sees the failure.
#define KV_NEEDS_GRAPH_STATUS(status) \
  if (!self->graph) {                 \
    put(status, -1);                  \
    return -1;                        \
  }

I32 GetDataStyleColor(G self, I32 s, I32 i, I16 which, Colour* out, I32* status) {
  KV_NEEDS_GRAPH_STATUS(status);
  // A refusal by the engine, such as for an item it does not have, shows only in status. The
  // host's out pointer is handed on as it came, null included.
  put(status, status_of(item_colour_getter(which)(self->graph, s, i, out)));
  return 1;
}
I32 GetDataStyleLine(G self, I32 s, I32 i, I32* out, I32* status) {
  KV_NEEDS_GRAPH_STATUS(status);
  put(status, status_of(ops().GetItemLineType(self->graph, s, i, out)));
  return 1;
}
I32 GetDataStyleLineEx(G self, I32 s, I32 i, I32* style, I16* width, I32* status) {
  KV_NEEDS_GRAPH_STATUS(status);
  put(status, status_of(ops().GetItemLineTypeEx(self->graph, s, i, style, width)));
  return 1;
}
I32 GetDataStyleFill(G self, I32 s, I32 i, I16* out, I32* status) {
  KV_NEEDS_GRAPH_STATUS(status);
  put(status, status_of(ops().GetItemFill(self->graph, s, i, out)));
  return 1;
}
I32 GetDataStyleBitmap(G self, I32 s, I32 i, I32* out, I32* status) {
  KV_NEEDS_GRAPH_STATUS(status);
  put(status, status_of(ops().GetItemBitmapEnum(self->graph, s, i, out)));
  return 1;
}

I32 DeleteCategoryDateTime(G self, DT dt, I32 k, I32* r) {
  return category(self, CategoryCall::kDelete, datetime_value(dt, k), 0, r);
}
I32 DeleteCategoryDouble(G self, double d, I32* r) { return category(self, CategoryCall::kDelete, double_value(d), 0, r); }
I32 DeleteCategoryString(G self, Text t, I32* r) { return category(self, CategoryCall::kDelete, text_value(t), 0, r); }
I32 DeleteData(G self, I32 s, I32 i, I32* result) {
  KV_NEEDS_GRAPH_STATUS(result);
  // Here result is the engine's own number, not folded to 1 or -1 as in the style entries above.
  put(result, ops().DeleteItem(self->graph, s, i));
  refresh3d(self);
  return 1;
}
I32 DeleteSeries(G self, Text name, I32* result) {
  KV_NEEDS_GRAPH_STATUS(result);
  // An unknown name reaches the engine as a number below 1, and result is whatever the engine
  // answers to that.
  put(result, ops().DestroySeries(self->graph, series_of(self, name)));
  refresh3d(self);
  return 1;
}
I32 FindCategoryDateTime(G self, DT dt, I32 k, I32* r) {
  return category(self, CategoryCall::kFind, datetime_value(dt, k), 0, r);
}
I32 FindCategoryDouble(G self, double d, I32* r) { return category(self, CategoryCall::kFind, double_value(d), 0, r); }
I32 FindCategoryString(G self, Text t, I32* r) { return category(self, CategoryCall::kFind, text_value(t), 0, r); }
I32 FindSeries(G self, Text name, I32* out) {
  KV_NEEDS_GRAPH_STATUS(out);
  // An unknown name is not a failure of the call: it returns 1 and out holds a number below 1.
  put(out, series_of(self, name));
  return 1;
}

// GetDataValue below reads the point's value with kind 1. The number comes back directly from the
// engine, so 0.0 may be real data; only the return value shows that the graph is missing.
I32 GetDataByKind(G self, I32 s, I32 i, I32 kind, double* out) {
  if (!self->graph) {
    put(out, 0.0);
    return -1;
  }
  put(out, ops().GetItemNumber(self->graph, s, i, kind));
  return 1;
}
I32 GetDataValue(G self, I32 s, I32 i, double* out) { return GetDataByKind(self, s, i, 1, out); }
I32 GetDataDateTimeByKind(G self, I32 s, I32 i, I32 kind, I32, void* out) {
  KV_NEEDS_GRAPH(-1);
  // Clears the first four bytes only, so out needs room for at least that, and anything behind
  // them is left to the engine.
  if (out) std::memset(out, 0, sizeof(std::int32_t));
  return ops().GetItemDateTime(self->graph, s, i, kind, out);
}
I32 GetDataStringByKind(G self, I32 s, I32 i, I32 kind, Text* out) {
  if (!self->graph) {
    put<Text>(out, nullptr);
    return -1;
  }
  Text t = ops().GetItemString(self->graph, s, i, kind);
  put(out, t);
  // A null string counts as failure although the call itself ran; out then holds null as well.
  return t ? 1 : -1;
}
I32 GetDataByKind2(G self, I32 s, I32 i, I32 kind, double* out) { return GetDataByKind(self, s, i, kind, out); }
I32 GetDataValueDateTime(G self, I32 s, I32 i, I32 ignored, void* out) {
  return GetDataDateTimeByKind(self, s, i, 1, ignored, out);
}
I32 GetDataValueString(G self, I32 s, I32 i, Text* out) { return GetDataStringByKind(self, s, i, 1, out); }
// A second slot with the same behaviour as GetDataValue.
I32 GetDataValue2(G self, I32 s, I32 i, double* out) { return GetDataValue(self, s, i, out); }
I32 GetDataPieExplode(G self, I32 s, I32 i, I32* percent, I32* result) {
  KV_NEEDS_GRAPH_STATUS(result);
  put(result, ops().GetItemPieExplodePercent(self->graph, s, i, percent));
  return 1;
}

I32 import(G self, I32 format, I16 kind, Text source, I32 first, I32 second, I16 third) {
  KV_NEEDS_GRAPH(-1);
  // Zeroed first, so request fields not set here reach the engine as 0.
  BGRImportRequest request{};
  request.source = source;
  // The source kind shares one number with the format: 1 for the clipboard, 2 for a string, 8 for
  // a file. Format 0x10 from a file gives 0x18. The cast keeps the low 16 bits only.
  request.kindAndFormat = static_cast<I16>(format | kind);
  request.argument1 = first;
  request.argument2 = second;
  request.argument3 = third;
  request.engine1 = -1;
  request.engine2 = -1;
  const I32 r = ops().Import(self->graph, &request);
  // Follows a failed import too; the result was saved before.
  refresh3d(self);
  return r;
}
I32 ImportClipboard(G self, I32 format, I32 a, I32 b, I16 c) { return import(self, format, 1, nullptr, a, b, c); }
I32 ImportFile(G self, I32 format, Text file, I32 a, I32 b, I16 c) { return import(self, format, 8, file, a, b, c); }
I32 ImportString(G self, I32 format, Text text, I32 a, I32 b, I16 c) {
  return import(self, format, 2, text, a, b, c);
}

I32 InsertCategoryDateTime(G self, DT dt, I32 k, I32 pos, I32* r) {
  return category(self, CategoryCall::kInsert, datetime_value(dt, k), pos, r);
}
I32 InsertCategoryDouble(G self, double d, I32 pos, I32* r) {
  return category(self, CategoryCall::kInsert, double_value(d), pos, r);
}
I32 InsertCategoryString(G self, Text t, I32 pos, I32* r) {
  return category(self, CategoryCall::kInsert, text_value(t), pos, r);
}

// The insert entries for points have no result pointer: they return what the engine answered, or
// -1 without a graph. The category inserts above report through r instead.
I32 InsertDataDateTimeString(G self, I32 s, I32 p, DT v, I32 k, Text c) {
  return insert_point(self, s, p, datetime_value(v, k), text_value(c));
}
I32 InsertDataDateTimeDouble(G self, I32 s, I32 p, DT v, I32 k, double c) {
  return insert_point(self, s, p, datetime_value(v, k), double_value(c));
}
I32 InsertDataDateTimeDateTime(G self, I32 s, I32 p, DT v, I32 k, DT c, I32 k2) {
  return insert_point(self, s, p, datetime_value(v, k), datetime_value(c, k2));
}
I32 InsertDataDoubleDateTime(G self, I32 s, I32 p, double v, DT c, I32 k) {
  return insert_point(self, s, p, double_value(v), datetime_value(c, k));
}
I32 InsertDataDoubleString(G self, I32 s, I32 p, double v, Text c) {
  return insert_point(self, s, p, double_value(v), text_value(c));
}
I32 InsertDataDoubleDouble(G self, I32 s, I32 p, double v, double c) {
  return insert_point(self, s, p, double_value(v), double_value(c));
}
I32 InsertDataStringDateTime(G self, I32 s, I32 p, Text v, DT c, I32 k) {
  return insert_point(self, s, p, text_value(v), datetime_value(c, k));
}
I32 InsertDataStringString(G self, I32 s, I32 p, Text v, Text c) {
  return insert_point(self, s, p, text_value(v), text_value(c));
}
I32 InsertDataStringDouble(G self, I32 s, I32 p, Text v, double c) {
  return insert_point(self, s, p, text_value(v), double_value(c));
}
I32 InsertDataString(G self, I32 s, I32 p, Text v) { return insert_point(self, s, p, text_value(v), nullptr); }
I32 InsertDataDouble(G self, I32 s, I32 p, double v) { return insert_point(self, s, p, double_value(v), nullptr); }
I32 InsertDataDateTime(G self, I32 s, I32 p, DT v, I32 k) {
  return insert_point(self, s, p, datetime_value(v, k), nullptr);
}

I32 ModifyDataDateTimeString(G self, I32 s, I32 i, DT v, I32 k, Text c) {
  return modify_point(self, s, i, datetime_value(v, k), text_value(c));
}
I32 ModifyDataDateTimeDouble(G self, I32 s, I32 i, DT v, I32 k, double c) {
  return modify_point(self, s, i, datetime_value(v, k), double_value(c));
}
I32 ModifyDataDateTimeDateTime(G self, I32 s, I32 i, DT v, I32 k, DT c, I32 k2) {
  return modify_point(self, s, i, datetime_value(v, k), datetime_value(c, k2));
}
I32 ModifyDataDoubleDateTime(G self, I32 s, I32 i, double v, DT c, I32 k) {
  return modify_point(self, s, i, double_value(v), datetime_value(c, k));
}
I32 ModifyDataDoubleString(G self, I32 s, I32 i, double v, Text c) {
  // Changes the data without invalidating the window, so the new value shows at the next paint
  // that something else causes. The next entry does the same.
  return modify_point(self, s, i, double_value(v), text_value(c), Repaint::kNone);
}
I32 ModifyDataDoubleDouble(G self, I32 s, I32 i, double v, double c) {
  return modify_point(self, s, i, double_value(v), double_value(c), Repaint::kNone);
}
I32 ModifyDataStringDateTime(G self, I32 s, I32 i, Text v, DT c, I32 k) {
  // Invalidates the window but keeps the cached three-dimensional rendering.
  return modify_point(self, s, i, text_value(v), datetime_value(c, k), Repaint::kRefresh);
}
I32 ModifyDataStringString(G self, I32 s, I32 i, Text v, Text c) {
  return modify_point(self, s, i, text_value(v), text_value(c));
}
I32 ModifyDataStringDouble(G self, I32 s, I32 i, Text v, double c) {
  return modify_point(self, s, i, text_value(v), double_value(c));
}
I32 ModifyDataString(G self, I32 s, I32 i, Text v) { return modify_point(self, s, i, text_value(v), nullptr); }
I32 ModifyDataDouble(G self, I32 s, I32 i, double v) { return modify_point(self, s, i, double_value(v), nullptr); }
I32 ModifyDataDateTime(G self, I32 s, I32 i, DT v, I32 k) {
  return modify_point(self, s, i, datetime_value(v, k), nullptr);
}

I32 ObjectAtPoint(G self, I32* series, I32* item, I32* part, I32 x, I32 y) {
  KV_NEEDS_GRAPH(-1);
  kvp::gdi::Point point{x, y};
  // The engine writes to these locals, so the host may pass null for any of the three. They are
  // copied out whatever the engine returns, which makes an out-value 0 when the engine sets none.
  I32 p = 0, s = 0, i = 0;
  const I32 r = ops().GetClickedObject(self->graph, &point, &p, &s, &i);
  put(series, s);
  put(item, i);
  put(part, p);
  return r;
}
I32 ObjectAtPointer(G self, I32* series, I32* item, I32* part) {
  kvp::HWND window = window_of(self);
  // The window was looked up before this test, which is fine because window_of answers null
  // without a graph.
  if (!self->graph || !window) return -1;
  kvp::gdi::Point point{};
  kvp::usr::get_cursor_pos(&point);
  // The cursor comes in screen coordinates, while the window's own are needed. With the client
  // area's corner at (100, 50), a cursor at (130, 90) becomes (30, 40).
  kvp::usr::screen_to_client(window, &point);
  return ObjectAtPoint(self, series, item, part, point.x, point.y);
}

// A reset that the engine took paints at once, and every reset schedules a
// full repaint.
I32 after_reset(G self, I32 r, I32* result) {
  // Only 0 counts as taken here, unlike status_of, where any result from 0 up is good.
  if (r == 0)
    if (kvp::HWND window = window_of(self)) {
      kvp::usr::invalidate_rect(window, nullptr, false);
      // Forces the paint now. The refresh3d below comes after it, so the window stays marked for
      // another paint, with erasing and without the cached rendering.
      kvp::usr::update_window(window);
    }
  put(result, r);
  refresh3d(self);
  return 1;
}
I32 Reset(G self, I32 what, I32* result) {
  KV_NEEDS_GRAPH_STATUS(result);
  return after_reset(self, ops().Reset(self->graph, what), result);
}
I32 ResetDataColors(G self, I32 s, I32 i, I32* result) {
  KV_NEEDS_GRAPH_STATUS(result);
  return after_reset(self, ops().ResetItemColors(self->graph, s, i), result);
}

I32 SaveAs(G self, Text file, I32 type, I32 withHeaders, I32 encoding, I32* result) {
  KV_NEEDS_GRAPH_STATUS(result);
  // With headers, every bit from bit 15 up is set: type 5 becomes 0xFFFF8005, which is -32763. The
  // work is done unsigned to keep the bit pattern plain. The unmarked type is passed beside it.
  const I32 flags = withHeaders ? static_cast<I32>(static_cast<std::uint32_t>(type) | 0xFFFF8000u) : type;
  put(result, ops().SaveAs(self->graph, file, type, flags, encoding));
  return 1;
}
I32 SeriesCount(G self, I32* out) {
  KV_NEEDS_GRAPH_STATUS(out);
  put(out, ops().GetSeriesCount(self->graph));
  return 1;
}
I32 SeriesName(G self, I32 s, Text* out) {
  if (!self->graph) {
    put<Text>(out, nullptr);
    return -1;
  }
  put(out, ops().GetSeriesName(self->graph, s));
  return 1;
}

// Series styles read by name: an unknown name leaves the out-values alone.
I32 GetSeriesStyleColor(G self, Text name, I16 which, Colour* out, I32* status) {
  KV_NEEDS_GRAPH_STATUS(status);
  const I32 s = series_of(self, name);
  // The return value is 1 and status is not written either, so a host that must notice an unknown
  // name has to set status to a value of its own beforehand. The readers of line, fill and bitmap
  // below do the same.
  if (s < 1) return 1;
  Colour c = 0;
  const I32 r = series_colour_getter(which)(self->graph, s, &c);
  // Read into a local first, so that a failed read leaves the host's colour as it was.
  if (r >= 0) put(out, c);
  put(status, status_of(r));
  return 1;
}
I32 GetSeriesStyleLine(G self, Text name, I32* out, I32* status) {
  KV_NEEDS_GRAPH_STATUS(status);
  const I32 s = series_of(self, name);
  if (s < 1) return 1;
  put(status, status_of(ops().GetSeriesLineType(self->graph, s, out)));
  return 1;
}
I32 GetSeriesStyleLineEx(G self, Text name, I32* style, I16* width, I32* status) {
  KV_NEEDS_GRAPH_STATUS(status);
  const I32 s = series_of(self, name);
  if (s < 1) return 1;
  put(status, status_of(ops().GetSeriesLineTypeEx(self->graph, s, style, width)));
  return 1;
}
I32 GetSeriesStyleFill(G self, Text name, I16* out, I32* status) {
  KV_NEEDS_GRAPH_STATUS(status);
  const I32 s = series_of(self, name);
  if (s < 1) return 1;
  put(status, status_of(ops().GetSeriesFill(self->graph, s, out)));
  return 1;
}
I32 GetSeriesStyleBitmap(G self, Text name, I16* out, I32* status) {
  KV_NEEDS_GRAPH_STATUS(status);
  const I32 s = series_of(self, name);
  if (s < 1) return 1;
  I16 symbol = 0;
  const I32 r = ops().GetSeriesBitmapEnum(self->graph, s, &symbol);
  if (r >= 0) put(out, symbol);
  put(status, status_of(r));
  return 1;
}
I32 GetSeriesStyleOverlay(G self, Text name, I32* out, I32* result) {
  KV_NEEDS_GRAPH_STATUS(result);
  // Set ahead of the lookup: here an unknown name does give -1, unlike in the style readers above.
  put(result, -1);
  const I32 s = series_of(self, name);
  if (s >= 1) put(result, ops().GetSeriesOverlay(self->graph, s, out));
  return 1;
}

// The engine call is an argument of this function, so the change is made before the repaint is
// asked for. result gets the engine's own number, and the repaint follows even when that is a
// failure.
I32 item_result(G self, I32 r, I32* result, Repaint repaint) {
  put(result, r);
  if (repaint == Repaint::kRefresh3D) refresh3d(self);
  if (repaint == Repaint::kRefresh) refresh(self);
  return 1;
}
I32 SetDataPieExplode(G self, I32 s, I32 i, I32 percent, I32* result) {
  KV_NEEDS_GRAPH_STATUS(result);
  return item_result(self, ops().SetItemPieExplodePercent(self->graph, s, i, percent), result, Repaint::kRefresh3D);
}
I32 SetDataStyleColor(G self, I32 s, I32 i, I16 which, Colour c, I32* result) {
  KV_NEEDS_GRAPH_STATUS(result);
  return item_result(self, item_colour_setter(which)(self->graph, s, i, c), result, Repaint::kRefresh3D);
}
I32 SetDataStyleLine(G self, I32 s, I32 i, I16 type, I32* result) {
  KV_NEEDS_GRAPH_STATUS(result);
  // Line, fill and bitmap changes repaint the window only, while colour and pie changes also drop
  // the cached rendering.
  return item_result(self, ops().SetItemLineType(self->graph, s, i, type), result, Repaint::kRefresh);
}
I32 SetDataStyleLineEx(G self, I32 s, I32 i, I16 style, I32 width, I32* result) {
  KV_NEEDS_GRAPH_STATUS(result);
  return item_result(self, ops().SetItemLineTypeEx(self->graph, s, i, style, width), result, Repaint::kRefresh);
}
I32 SetDataStyleFill(G self, I32 s, I32 i, I16 fill, I32* result) {
  KV_NEEDS_GRAPH_STATUS(result);
  return item_result(self, ops().SetItemFill(self->graph, s, i, fill), result, Repaint::kRefresh);
}
I32 SetDataStyleBitmap(G self, I32 s, I32 i, I32 symbol, I32* result) {
  KV_NEEDS_GRAPH_STATUS(result);
  return item_result(self, ops().SetItemBitmapEnum(self->graph, s, i, symbol), result, Repaint::kRefresh);
}

// Series styles set by name: -1 for an unknown name; the repaint follows in
// either case.
template <class F>
I32 series_set(G self, Text name, I32* result, Repaint repaint, F set) {
  KV_NEEDS_GRAPH_STATUS(result);
  put(result, -1);
  const I32 s = series_of(self, name);
  // The setter runs only for a number of 1 or more. It is a lambda that captures the entry's
  // arguments by reference, which holds because it is called before the entry returns. A -1 may
  // come from the engine as well as from an unknown name.
  if (s >= 1) put(result, set(s));
  if (repaint == Repaint::kRefresh3D) refresh3d(self);
  if (repaint == Repaint::kRefresh) refresh(self);
  return 1;
}
I32 SetSeriesStyleColor(G self, Text name, I16 which, Colour c, I32* result) {
  return series_set(self, name, result, Repaint::kRefresh3D,
                    [&](I32 s) { return series_colour_setter(which)(self->graph, s, c); });
}
I32 SetSeriesStyleLine(G self, Text name, I16 type, I32* result) {
  return series_set(self, name, result, Repaint::kRefresh,
                    [&](I32 s) { return ops().SetSeriesLineType(self->graph, s, type); });
}
I32 SetSeriesStyleLineEx(G self, Text name, I16 style, I32 width, I32* result) {
  return series_set(self, name, result, Repaint::kRefresh,
                    [&](I32 s) { return ops().SetSeriesLineTypeEx(self->graph, s, style, width); });
}
I32 SetSeriesStyleFill(G self, Text name, I16 fill, I32* result) {
  return series_set(self, name, result, Repaint::kRefresh,
                    [&](I32 s) { return ops().SetSeriesFill(self->graph, s, fill); });
}
I32 SetSeriesStyleBitmap(G self, Text name, I32 symbol, I32* result) {
  return series_set(self, name, result, Repaint::kRefresh,
                    [&](I32 s) { return ops().SetSeriesBitmapEnum(self->graph, s, symbol); });
}
I32 SetSeriesStyleOverlay(G self, Text name, I32 overlay, I32* result) {
  return series_set(self, name, result, Repaint::kRefresh3D,
                    [&](I32 s) { return ops().SetSeriesOverlay(self->graph, s, overlay); });
}

I32 GetDataTransparency(G self, I32 s, I32 i, I32* out, I32* status) {
  KV_NEEDS_GRAPH_STATUS(status);
  I32 v = 0;
  const I32 r = ops().GetItemTransparency(self->graph, s, i, &v);
  // Copied out on success only, so a refused read leaves the host's value alone.
  if (r >= 0) put(out, v);
  put(status, status_of(r));
  return 1;
}
I32 GetSeriesTransparency(G self, Text name, I32* out, I32* status) {
  KV_NEEDS_GRAPH_STATUS(status);
  const I32 s = series_of(self, name);
  // An unknown name gives status -1 without asking the engine, and out is not touched.
  put(status, s < 1 ? -1 : status_of(ops().GetSeriesTransparency(self->graph, s, out)));
  return 1;
}
// A change that the engine took repaints; a refused one leaves the window alone.
I32 changed(G self, I32 r, I32* status) {
  // An engine result of -2 gives status -1 and no repaint; 0 gives status 1 and a repaint. Either
  // way the entry returns 1, so the host has to look at status.
  if (r < 0) {
    put(status, -1);
    return 1;
  }
  refresh(self);
  put(status, 1);
  return 1;
}
I32 SetDataTransparency(G self, I32 s, I32 i, I32 value, I32* status) {
  KV_NEEDS_GRAPH_STATUS(status);
  return changed(self, ops().SetItemTransparency(self->graph, s, i, value), status);
}
I32 ResetDataTransparency(G self, I32 s, I32 i, I32* status) {
  KV_NEEDS_GRAPH_STATUS(status);
  return changed(self, ops().ResetItemTransparency(self->graph, s, i), status);
}
I32 SetSeriesTransparency(G self, Text name, I32 value, I32* status) {
  KV_NEEDS_GRAPH_STATUS(status);
  const I32 s = series_of(self, name);
  // An unknown name enters as -1 in place of an engine result, so the engine is not called and the
  // window is not repainted.
  return changed(self, s < 1 ? -1 : ops().SetSeriesTransparency(self->graph, s, value), status);
}
I32 GetDataLabelling(G self, I32 s, I32 i, I32* out, I32* status) {
  KV_NEEDS_GRAPH_STATUS(status);
  put(status, status_of(ops().GetItemLabelling(self->graph, s, i, out)));
  return 1;
}
I32 GetSeriesLabelling(G self, Text name, I32* out, I32* status) {
  KV_NEEDS_GRAPH_STATUS(status);
  const I32 s = series_of(self, name);
  put(status, s < 1 ? -1 : status_of(ops().GetSeriesLabelling(self->graph, s, out)));
  return 1;
}
I32 SetDataLabelling(G self, I32 s, I32 i, I32 flag, I32* status) {
  KV_NEEDS_GRAPH_STATUS(status);
  return changed(self, ops().SetItemLabelling(self->graph, s, i, flag), status);
}
I32 ResetDataLabelling(G self, I32 s, I32 i, I32* status) {
  KV_NEEDS_GRAPH_STATUS(status);
  return changed(self, ops().ResetItemLabelling(self->graph, s, i), status);
}
I32 SetSeriesLabelling(G self, Text name, I32 flag, I32* status) {
  KV_NEEDS_GRAPH_STATUS(status);
  const I32 s = series_of(self, name);
  return changed(self, s < 1 ? -1 : ops().SetSeriesLabelling(self->graph, s, flag), status);
}

I32 IsCreated(G self) { return self->graph ? 1 : 0; }

BGRGraph* Create(G self, void* description) {
  // An object can be used again: the former graph and its context are ended first, in the same
  // order as in Destroy. Setting both fields to null matters because the steps below can fail, and
  // the object must then count as empty rather than hold a destroyed graph.
  if (self->graph) {
    ops().DestroyGraph(self->graph);
    self->graph = nullptr;
    kvstg_end(self->context);
    self->context = nullptr;
  }
  kvstg_context* context = kvstg_begin_nofast(0);
  if (!context) return nullptr;
  kvstg_set_pool_name(context, kvstg_new_pool(context), u"DotNet Compiler");
  BGRGraph* graph = ops().ReCreateGraph(0, context, description);
  if (!graph) {
    // Nothing else holds the new context yet, so it has to be ended here or it would leak.
    kvstg_end(context);
    return nullptr;
  }
  // Stored only once both exist. That keeps the rule the other entries rely on: a graph in the
  // object always comes with its context.
  self->graph = graph;
  self->context = context;
  return graph;
}

#undef KV_NEEDS_GRAPH
#undef KV_NEEDS_GRAPH_STATUS

// Filled by position, so the order must match the fields of IKV_GraphFunctionsVtbl. Two entries of
// the same signature can be exchanged without a compiler error, and the pairs are not uniform:
// SetColor stands before GetColor, but GetBorder before SetBorder.
constexpr IKV_GraphFunctionsVtbl kTable = {
    Destroy, SetHWND, CreateSampleData, SetGraphType, GetGraphType, SetNew3DRendering, GetNew3DRendering,
    Reserved7, Reserved8, SetTitle, GetTitle, SetColor, GetColor, SetShadeColor, GetShadeColor, GetBorder,
    SetBorder, SetBkColor, GetBkColor, GetOverlap, SetOverlap, GetGap, SetGap, SetElevation, GetElevation,
    GetRotation, SetRotation, GetPerspective, SetPerspective, SetDepth, GetDepth, SetSeriesSort, GetSeriesSort,
    SetCategorySort, GetCategorySort, SetNullDataPlotOption, GetNullDataPlotOption, SetLegend, GetLegend,
    Reserved39, SetDispAttr1, GetDispAttr1, SetDispAttr8, GetDispAttr8, SetDispAttr9, GetDispAttr9,
    SetCategoryAxis, GetCategoryAxis, SetSeriesAxis, GetSeriesAxis, SetValueAxis, GetValueAxis, CopyString,
    FreeString, ShowGraph, AddCategoryDateTime, AddCategoryDouble, AddCategoryString, AddDataStringDateTime,
    AddDataStringDouble, AddDataStringString, AddDataDoubleDateTime, AddDataDoubleDouble, AddDataDoubleString,
    AddDataDateTimeString, AddDataDateTimeDouble, AddDataDateTimeDateTime, AddDataString, AddDataDouble,
    AddDataDateTime, AddSeries, InsertSeries, CategoryCount, CategoryName, Clipboard, DataCount,
    GetDataStyleColor, GetDataStyleLine, GetDataStyleLineEx, GetDataStyleFill, GetDataStyleBitmap,
    DeleteCategoryDateTime, DeleteCategoryDouble, DeleteCategoryString, DeleteData, DeleteSeries,
    FindCategoryDateTime, FindCategoryDouble, FindCategoryString, FindSeries, GetDataByKind, GetDataValue,
    GetDataDateTimeByKind, GetDataStringByKind, GetDataByKind2, GetDataValueDateTime, GetDataValueString,
    GetDataValue2, GetDataPieExplode, ImportClipboard, ImportFile, ImportString, InsertCategoryDateTime,
    InsertCategoryDouble, InsertCategoryString, InsertDataDateTimeString, InsertDataDateTimeDouble,
    InsertDataDateTimeDateTime, InsertDataDoubleDateTime, InsertDataDoubleString, InsertDataDoubleDouble,
    InsertDataStringDateTime, InsertDataStringString, InsertDataStringDouble, InsertDataString, InsertDataDouble,
    InsertDataDateTime, ModifyDataDateTimeString, ModifyDataDateTimeDouble, ModifyDataDateTimeDateTime,
    ModifyDataDoubleDateTime, ModifyDataDoubleString, ModifyDataDoubleDouble, ModifyDataStringDateTime,
    ModifyDataStringString, ModifyDataStringDouble, ModifyDataString, ModifyDataDouble, ModifyDataDateTime,
    ObjectAtPoint, ObjectAtPointer, Reset, ResetDataColors, SaveAs, SeriesCount, SeriesName, GetSeriesStyleColor,
    GetSeriesStyleLine, GetSeriesStyleLineEx, GetSeriesStyleFill, GetSeriesStyleBitmap, GetSeriesStyleOverlay,
    SetDataPieExplode, SetDataStyleColor, SetDataStyleLine, SetDataStyleLineEx, SetDataStyleFill,
    SetDataStyleBitmap, SetSeriesStyleColor, SetSeriesStyleLine, SetSeriesStyleLineEx, SetSeriesStyleFill,
    SetSeriesStyleBitmap, SetSeriesStyleOverlay, GetDataTransparency, GetSeriesTransparency, SetDataTransparency,
    ResetDataTransparency, SetSeriesTransparency, GetDataLabelling, GetSeriesLabelling, SetDataLabelling,
    ResetDataLabelling, SetSeriesLabelling, IsCreated, Create,
};

}  // namespace

KVPANE_EXTERN_C std::int32_t CreateGraphFunctions(IKV_GraphFunctions** out) {
  if (!out) return 0;
  // Raw heap memory without a constructor, so each field is set by hand below. When the allocation
  // fails, the host's pointer is set to null and the result is 0.
  auto* object = static_cast<IKV_GraphFunctions*>(KvHeap_malloc(sizeof(IKV_GraphFunctions)));
  *out = object;
  if (!object) return 0;
  object->vtbl = &kTable;
  // A null graph marks the object as empty: until Create succeeds, IsCreated answers 0 and Destroy
  // frees only the object itself.
  object->graph = nullptr;
  object->context = nullptr;
  return 1;
}
