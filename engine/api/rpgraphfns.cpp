// The graph-functions object: one graph object of a report, by its name,
// through the graph engine's operations.
#include <cstring>

#include "base/contracts/values.h"
#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "engine/api/apiseams.h"
#include "engine/api/rpflat.h"
#include "engine/api/rptables.h"
#include "engine/api/rpsemantic_impl.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprecords.h"
#include "engine/graph/bgroperations.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace {

using namespace rpsem;
using kvengine::bgr::ops;
using kvrp::IKV_RP_GraphFunctions;
using kvrp::IKV_RP_GraphFunctionsVtbl;
using G = IKV_RP_GraphFunctions*;
using Inst = RPInstance*;
using Text = const char16_t*;
using I32 = std::int32_t;
using I16 = std::int16_t;

// Given to the value record of each category search; the record's type is what varies between the
// callers.
constexpr std::uint16_t kValueStyle = 0x0D00;

// The operation's graph: -13 and 0 without a report (when asked), -14 and
// 1 without a graph.
struct Found {
  RPRowpane* report = nullptr;
  BGRGraph* graph = nullptr;
  I32 answer = 1;  // what the operation returns when it stops here
  // Starts as true so that each early return counts as a stop; only finding both the report and
  // the graph clears it.
  bool stop = true;
};
// Looks for the report first, then for the graph in it. Callers return answer when stop is set.
// With minus13 false a missing report leaves the result untouched, and missingGraph replaces the
// usual -14. Callers without a result pass nullptr, which still reaches put when the graph is
// missing, so put has to accept null.
Found find(Inst i, Text name, Res* result, bool minus13 = true, std::intptr_t missingGraph = -14) {
  Found f;
  f.report = report_of(i);
  if (!f.report) {
    if (minus13) put(result, -13);
    f.answer = 0;
    return f;
  }
  f.graph = static_cast<BGRGraph*>(rpApiSeams().FindGraph(f.report, name));
  if (!f.graph) {
    put(result, missingGraph);
    return f;
  }
  f.stop = false;
  return f;
}
void repaint(Inst i) {
  // An instance need not have a window; then there is nothing to paint and the change still
  // stands.
  if (!i->window) return;
  const auto w = static_cast<kvp::HWND>(i->window);
  // Invalidates the whole client area without erasing the background; the update that follows has
  // it painted now instead of with a later message.
  kvp::usr::invalidate_rect(w, nullptr, false);
  kvp::usr::update_window(w);
}
// Folds the engine's answer into the caller's: 0 and above become 1, anything negative becomes -1.
// An engine answer of 0 is therefore a success.
std::intptr_t ok(I32 answer) { return answer >= 0 ? 1 : -1; }
// ok/-1 with a repaint after a success.
I32 changed(Inst i, Res* result, I32 answer) {
  put(result, ok(answer));
  if (answer >= 0) repaint(i);
  return 1;
}
// A series by name: its number, below 1 when there is none.
I32 series_of(BGRGraph* g, Text series) { return ops().GetSeriesByName(g, series); }

// Must use the same heap as rpCreateGraphFunctions. The object holds just its table pointer, so
// there is nothing else to release.
I32 Destroy(G self) {
  if (self) KvHeap_free(self);
  return 1;
}
I32 GetCategoryCount(G, Inst i, Text name, Res* result) {
  // Without a report this returns 0 and leaves the result as it was; without a graph the result is
  // -14.
  Found f = find(i, name, result, false);
  if (f.stop) return f.answer;
  put(result, ops().GetCategoryCount(f.graph));
  return 1;
}
I32 GetCategoryLabel(G, Inst i, Text name, I32 category, const char16_t** text) {
  Found f = find(i, name, nullptr, false);
  if (f.stop) {
    // answer is 1 here only when the report exists but the graph does not. Then the text is a
    // constant empty string, which the caller must not free; without a report the pointer is left
    // alone.
    if (f.answer && text) *text = u"";
    return f.answer;
  }
  if (text) *text = ops().GetCategoryLabel(f.graph, category);
  return 1;
}
I32 Clipboard(G, Inst i, Text name, Res* result) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  put(result, ops().Clipboard(f.graph));
  return 1;
}
I32 GetDataCount(G, Inst i, Text name, Text series, Res* result) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  const I32 s = series_of(f.graph, series);
  // An unknown series gives -1, so it can be told from a series that exists but holds no items.
  put(result, s < 1 ? -1 : ops().GetItemCount(f.graph, s));
  return 1;
}
// The category whose value equals the given one: the value record comes
// from the instance's pool and goes back after the search.
I32 find_category(Inst i, BGRGraph* g, std::uintptr_t value, std::uint16_t type, Res* result) {
  auto* node = static_cast<OT_DATA_NODE*>(kvstg_alc(i->storage, sizeof(OT_DATA_NODE), i->pool));
  // Without memory the search is skipped and the result keeps whatever the caller had in it.
  if (!node) return 1;
  // Fields not set below must be zero, since the pool may hand out memory with old content.
  std::memset(node, 0, sizeof *node);
  node->value = value;
  node->style = kValueStyle;
  node->type = type;
  // The category number passes through 16 bits before it is widened into the result.
  put(result, static_cast<I16>(ops().FindCategoryObData(g, node)));
  kvstg_fee(i->storage, node);
  return 1;
}
I32 FindCategoryByDate(G, Inst i, Text name, std::int32_t date, Res* result) {
  // Checked ahead of find so that a missing report gives -14 here; find would have put -13.
  if (!report_of(i)) {
    put(result, -14);
    return 0;
  }
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  // The cast to unsigned keeps a negative date from being sign-extended into the wider field: -1
  // is stored as 0xFFFFFFFF.
  return find_category(i, f.graph, static_cast<std::uint32_t>(date), 12, result);
}
I32 FindCategoryByText(G, Inst i, Text name, Text text, Res* result) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  // Stores the address of the caller's text, not a copy.
  return find_category(i, f.graph, reinterpret_cast<std::uintptr_t>(text), 6, result);
}
I32 FindCategoryByNumber(G, Inst i, Text name, double number, Res* result) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  // Passes the address of this function's own parameter, which is valid because the search is over
  // before the function returns.
  return find_category(i, f.graph, reinterpret_cast<std::uintptr_t>(&number), 4, result);
}
I32 GetSeriesNumber(G, Inst i, Text name, Text series, Res* result) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  // A missing series is not turned into -1 here: the engine's number below 1 is passed on as it
  // is.
  put(result, static_cast<I16>(series_of(f.graph, series)));
  return 1;
}
// There is no result argument, so the error codes travel in the value itself, as -13.0 and -14.0.
// That is why find is not used. The return value is 0 only when the report is missing.
I32 data_value(Inst i, Text name, I32 series, I32 point, I32 kind, double* value) {
  RPRowpane* r = report_of(i);
  if (!r) {
    if (value) *value = -13.0;
    return 0;
  }
  BGRGraph* g = static_cast<BGRGraph*>(rpApiSeams().FindGraph(r, name));
  if (!g) {
    if (value) *value = -14.0;
    return 1;
  }
  if (value) *value = ops().GetItemNumber(g, series, point, kind);
  return 1;
}
I32 GetDataValue(G, Inst i, Text name, I32 series, I32 point, double* value) {
  return data_value(i, name, series, point, 1, value);
}
I32 GetDataValueEx(G, Inst i, Text name, I32 series, I32 point, I32 kind, double* value) {
  // The kind is cut to 16 bits, so 65537 would select the same kind as 1, the one GetDataValue
  // uses.
  return data_value(i, name, series, point, static_cast<I16>(kind), value);
}
I32 GetDataPieExplode(G, Inst i, Text name, I32 series, I32 point, I32* percent, Res* result) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  // The engine's answer is passed on unchanged, whereas SetDataPieExplode reports 1 or -1.
  put(result, ops().GetItemPieExplodePercent(f.graph, series, point, percent));
  return 1;
}
I32 GetDataStyleColor(G, Inst i, Text name, I32 series, I32 point, I32 kind, std::uint32_t* colour, Res* result) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  // Kinds 0, 1 and 2 select the item, background and shade colour; any other number selects the
  // line colour. The setter and the series versions choose in the same way, so change the four
  // together.
  auto* get = kind == 0 ? ops().GetItemColor : kind == 1 ? ops().GetItemBkColor : kind == 2 ? ops().GetItemShadeColor
                                                                                              : ops().GetItemLineColor;
  put(result, ok(get(f.graph, series, point, colour)));
  return 1;
}
I32 GetDataStyleLine(G, Inst i, Text name, I32 series, I32 point, I32* style, I16* width, Res* result) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  put(result, ok(ops().GetItemLineTypeEx(f.graph, series, point, style, width)));
  return 1;
}
I32 GetDataStyleFill(G, Inst i, Text name, I32 series, I32 point, I16* fill, Res* result) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  put(result, ok(ops().GetItemFill(f.graph, series, point, fill)));
  return 1;
}
I32 GetDataStyleBitmap(G, Inst i, Text name, I32 series, I32 point, I32* bitmap, Res* result) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  // The engine writes to a local first, so the caller's variable changes only on success and may
  // be null.
  I32 local = 0;
  const I32 answer = ops().GetItemBitmapEnum(f.graph, series, point, &local);
  if (answer >= 0 && bitmap) *bitmap = local;
  put(result, ok(answer));
  return 1;
}
I32 GetDataDateTime(G, Inst i, Text name, I32 series, I32 point, I32 kind, SHTime* value, Res* result) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  // Cleared before the engine is asked, so the caller does not keep an old time when the engine
  // fails without writing one. A null value skips the engine and reports -1.
  if (value) std::memset(value, 0, sizeof *value);
  const I32 answer = value ? ops().GetItemDateTime(f.graph, series, point, kind, value) : -1;
  // Only an answer of 0 is a success here; ok would also accept positive answers.
  put(result, answer != 0 ? -1 : 1);
  return 1;
}
I32 GetDataString(G, Inst i, Text name, I32 series, I32 point, I32 kind, const char16_t** text, Res* result) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  const char16_t* t = ops().GetItemString(f.graph, series, point, kind);
  // The engine's pointer is handed on without a copy, and it is stored even when it is null, in
  // which case the result is -1.
  if (text) *text = t;
  put(result, t ? 1 : -1);
  return 1;
}
I32 GetDataNumber(G, Inst i, Text name, I32 series, I32 point, I32 kind, double* value, Res* result) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  if (value) *value = ops().GetItemNumber(f.graph, series, point, kind);
  // The engine returns the number itself and no status, so the result is 1 whenever the graph
  // exists, even if value is null and nothing was read.
  put(result, 1);
  return 1;
}
// A series operation: -1 when the series is missing or the graph operation
// fails.
template <typename F>
I32 on_series(Inst i, Text name, Text series, Res* result, F&& call) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  const I32 s = series_of(f.graph, series);
  if (s < 1) {
    put(result, -1);
    return 1;
  }
  call(f.graph, s);
  return 1;
}
I32 GetSeriesStyleColor(G, Inst i, Text name, Text series, I32 kind, std::uint32_t* colour, Res* result) {
  return on_series(i, name, series, result, [&](BGRGraph* g, I32 s) {
    auto* get = kind == 0 ? ops().GetSeriesColor : kind == 1 ? ops().GetSeriesBkColor
                : kind == 2 ? ops().GetSeriesShadeColor : ops().GetSeriesLineColor;
    // Filled by the engine and copied only on success, so a failed call leaves the caller's colour
    // alone.
    std::uint32_t local = 0;
    const I32 answer = get(g, s, &local);
    if (answer >= 0 && colour) *colour = local;
    put(result, ok(answer));
  });
}
I32 GetSeriesStyleLine(G, Inst i, Text name, Text series, I32* style, I16* width, Res* result) {
  return on_series(i, name, series, result,
                   [&](BGRGraph* g, I32 s) { put(result, ok(ops().GetSeriesLineTypeEx(g, s, style, width))); });
}
I32 GetSeriesStyleFill(G, Inst i, Text name, Text series, I16* fill, Res* result) {
  return on_series(i, name, series, result, [&](BGRGraph* g, I32 s) { put(result, ok(ops().GetSeriesFill(g, s, fill))); });
}
I32 GetSeriesStyleBitmap(G, Inst i, Text name, Text series, I16* bitmap, Res* result) {
  return on_series(i, name, series, result,
                   [&](BGRGraph* g, I32 s) { put(result, ok(ops().GetSeriesBitmapEnum(g, s, bitmap))); });
}
I32 GetSeriesStyleOverlay(G, Inst i, Text name, Text series, I32* overlay, Res* result) {
  return on_series(i, name, series, result, [&](BGRGraph* g, I32 s) {
    I32 local = 0;
    const I32 answer = ops().GetSeriesOverlay(g, s, &local);
    if (answer >= 0 && overlay) *overlay = local;
    put(result, ok(answer));
  });
}
I32 ObjectAtPointer(G, Inst i, Text name, I32* series, I32* point, Res* result) {
  Found f = find(i, name, result, false);
  if (f.stop) return f.answer;
  kvp::gdi::Point p{};
  // Uses the cursor position at the time of the call, in screen coordinates. It is turned into
  // window coordinates and then, by rpClientToObject, into the named object's own, because the
  // engine tests points relative to the graph.
  kvp::usr::get_cursor_pos(&p);
  if (i->window) kvp::usr::screen_to_client(static_cast<kvp::HWND>(i->window), &p);
  std::int32_t xy[2] = {p.x, p.y};
  // xy is converted in place. Without a window, or when the conversion fails, the result is -1 and
  // series and point stay unwritten.
  if (!i->window || rpClientToObject(i->window, name, xy, 0) != 0) {
    put(result, -1);
    return 1;
  }
  kvp::gdi::Point at{xy[0], xy[1]};
  I32 part = 0;
  // The engine fills in series and point for the caller; the kind of part that was hit becomes the
  // result.
  ops().GetClickedObject(f.graph, &at, &part, series, point);
  put(result, part);
  return 1;
}
I32 Reset(G, Inst i, Text name, I32 kind, Res* result) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  // The result is written only when the engine answers 0; otherwise it keeps the value the caller
  // had in it.
  if (ops().Reset(f.graph, kind) == 0) {
    repaint(i);
    put(result, 1);
  }
  return 1;
}
I32 ResetDataColors(G, Inst i, Text name, I32 series, I32 point, Res* result) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  const I32 answer = ops().ResetItemColors(f.graph, series, point);
  // Success is exactly 0 here, so a positive answer gives -1 and no repaint, unlike in changed.
  put(result, answer == 0 ? 1 : -1);
  if (answer == 0) repaint(i);
  return 1;
}
// The report's save-as types as the graph's: 19 (PDF) is the graph's 14.
std::int32_t graph_save_type(std::int32_t type) {
  switch (type) {
    case 1: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: return type;
    case 15: return 11;
    case 17: return 12;
    case 19: return 14;
    case 20: return 13;
    case 22: return 16;
    case 23: return 17;
    // Type 2 arrives here too, together with every number not listed, such as 16, and is saved as
    // the graph's 2.
    default: return 2;
  }
}
I32 SaveAs(G, Inst i, Text name, Text file, I32 type, I32 headers, I32 encoding, Res* result) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  const std::int32_t mapped = graph_save_type(type);
  // Type 19 maps to 14 and goes to a separate save routine that finds the graph again by name and
  // takes neither headers nor encoding. For the rest, headers are asked for by subtracting 32768:
  // type 1 becomes -32767, whose low 16 bits are 0x8001, the type with its top bit set.
  const std::int32_t answer = mapped == 14 ? rpApiSeams().GraphSaveAsPdf(i, name, file)
                                           : ops().SaveAs(f.graph, file, mapped, headers ? mapped - 32768 : mapped,
                                                          encoding);
  put(result, ok(answer));
  return 1;
}
I32 SeriesCount(G, Inst i, Text name, Res* result) {
  // A missing graph gives -1 here in place of the usual -14.
  Found f = find(i, name, result, true, -1);
  if (f.stop) return f.answer;
  put(result, ops().GetSeriesCount(f.graph));
  return 1;
}
I32 SeriesName(G, Inst i, Text name, I32 series, const char16_t** text) {
  Found f = find(i, name, nullptr, false);
  if (f.stop) {
    if (f.answer && text) {
      // Unlike GetCategoryLabel, this allocates the empty name from the instance's storage. The
      // pointer is null when that fails, so callers must allow for null.
      auto* empty = static_cast<char16_t*>(kvstg_alc(i->storage, sizeof(char16_t), i->pool));
      if (empty) *empty = 0;
      *text = empty;
    }
    return f.answer;
  }
  if (text) *text = ops().GetSeriesName(f.graph, series);
  return 1;
}
I32 SetDataPieExplode(G, Inst i, Text name, I32 series, I32 point, I32 percent, Res* result) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  const I32 answer = ops().SetItemPieExplodePercent(f.graph, series, point, percent);
  // Success needs an answer of at least 1, so 0 counts as a failure here, though ok and changed
  // accept it.
  if (answer < 1) {
    put(result, -1);
    return 1;
  }
  repaint(i);
  put(result, 1);
  return 1;
}
I32 SetDataStyleColor(G, Inst i, Text name, I32 series, I32 point, I32 kind, std::uint32_t colour, Res* result) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  auto* set = kind == 0 ? ops().SetItemColor : kind == 1 ? ops().SetItemBkColor : kind == 2 ? ops().SetItemShadeColor
                                                                                              : ops().SetItemLineColor;
  return changed(i, result, set(f.graph, series, point, colour));
}
I32 SetDataStyleLine(G, Inst i, Text name, I32 series, I32 point, I32 style, I16 width, Res* result) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  // The style is passed as an int but cut to 16 bits for the engine; the width already has that
  // size.
  return changed(i, result, ops().SetItemLineTypeEx(f.graph, series, point, static_cast<I16>(style), width));
}
I32 SetDataStyleFill(G, Inst i, Text name, I32 series, I32 point, I16 fill, Res* result) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  return changed(i, result, ops().SetItemFill(f.graph, series, point, fill));
}
I32 SetDataStyleBitmap(G, Inst i, Text name, I32 series, I32 point, I32 bitmap, Res* result) {
  Found f = find(i, name, result);
  if (f.stop) return f.answer;
  return changed(i, result, ops().SetItemBitmapEnum(f.graph, series, point, bitmap));
}
// A series change: checked, repainted and 1 on success, else -1.
template <typename F>
I32 set_series(Inst i, Text name, Text series, Res* result, F&& call) {
  return on_series(i, name, series, result, [&](BGRGraph* g, I32 s) {
    if (call(g, s) < 0) {
      put(result, -1);
      return;
    }
    repaint(i);
    put(result, 1);
  });
}
I32 SetSeriesStyleColor(G, Inst i, Text name, Text series, I32 kind, std::uint32_t colour, Res* result) {
  return set_series(i, name, series, result, [&](BGRGraph* g, I32 s) {
    auto* set = kind == 0 ? ops().SetSeriesColor : kind == 1 ? ops().SetSeriesBkColor
                : kind == 2 ? ops().SetSeriesShadeColor : ops().SetSeriesLineColor;
    return set(g, s, colour);
  });
}
I32 SetSeriesStyleLine(G, Inst i, Text name, Text series, I32 style, I16 width, Res* result) {
  return set_series(i, name, series, result,
                    [&](BGRGraph* g, I32 s) { return ops().SetSeriesLineTypeEx(g, s, static_cast<I16>(style), width); });
}
I32 SetSeriesStyleFill(G, Inst i, Text name, Text series, I16 fill, Res* result) {
  return set_series(i, name, series, result, [&](BGRGraph* g, I32 s) { return ops().SetSeriesFill(g, s, fill); });
}
I32 SetSeriesStyleBitmap(G, Inst i, Text name, Text series, I32 bitmap, Res* result) {
  return set_series(i, name, series, result, [&](BGRGraph* g, I32 s) { return ops().SetSeriesBitmapEnum(g, s, bitmap); });
}
I32 SetSeriesStyleOverlay(G, Inst i, Text name, Text series, I32 overlay, Res* result) {
  return set_series(i, name, series, result, [&](BGRGraph* g, I32 s) { return ops().SetSeriesOverlay(g, s, overlay); });
}
// Positions 40 to 49 leave the result as it was without the graph.
template <typename F>
I32 late(Inst i, Text name, Res* result, F&& call) {
  // find gets no result to write to, so its -14 is dropped and a missing graph leaves the caller's
  // value alone. A missing report is answered by missing instead.
  Found f = find(i, name, nullptr, false);
  if (!f.report) return missing(result);
  if (f.stop) return 1;
  call(f.graph);
  return 1;
}
I32 GetDataTransparency(G, Inst i, Text name, I32 series, I32 point, I32* transparency, Res* result) {
  return late(i, name, result, [&](BGRGraph* g) {
    I32 local = 0;
    const I32 answer = ops().GetItemTransparency(g, series, point, &local);
    if (answer >= 0 && transparency) *transparency = local;
    put(result, ok(answer));
  });
}
template <typename F>
I32 late_series(Inst i, Text name, Text series, Res* result, F&& call) {
  return late(i, name, result, [&](BGRGraph* g) {
    const I32 s = series_of(g, series);
    // Only the missing graph is silent: once the graph is found, an unknown series does put -1.
    if (s < 1) return put(result, -1);
    call(g, s);
  });
}
I32 GetSeriesTransparency(G, Inst i, Text name, Text series, I32* transparency, Res* result) {
  return late_series(i, name, series, result, [&](BGRGraph* g, I32 s) {
    I32 local = 0;
    const I32 answer = ops().GetSeriesTransparency(g, s, &local);
    if (answer >= 0 && transparency) *transparency = local;
    put(result, ok(answer));
  });
}
I32 SetDataTransparency(G, Inst i, Text name, I32 series, I32 point, I32 transparency, Res* result) {
  return late(i, name, result,
              [&](BGRGraph* g) { changed(i, result, ops().SetItemTransparency(g, series, point, transparency)); });
}
I32 SetDataLabelling(G, Inst i, Text name, I32 series, I32 point, Res* result) {
  // Passes a fixed 1, so this operation can only switch an item's label on. The series version
  // takes the value from its caller.
  return late(i, name, result, [&](BGRGraph* g) { changed(i, result, ops().SetItemLabelling(g, series, point, 1)); });
}
I32 SetSeriesLabelling(G, Inst i, Text name, Text series, I32 value, Res* result) {
  return late_series(i, name, series, result,
                     [&](BGRGraph* g, I32 s) { changed(i, result, ops().SetSeriesLabelling(g, s, value)); });
}
I32 GetDataLabelling(G, Inst i, Text name, I32 series, I32 point, I32* value, Res* result) {
  return late(i, name, result,
              [&](BGRGraph* g) { put(result, ok(ops().GetItemLabelling(g, series, point, value))); });
}
I32 GetSeriesLabelling(G, Inst i, Text name, Text series, I32* value, Res* result) {
  return late_series(i, name, series, result,
                     [&](BGRGraph* g, I32 s) { put(result, ok(ops().GetSeriesLabelling(g, s, value))); });
}
// The graph engine has no gradients yet: its failure is the answer.
I32 SetDataGradient(G, Inst i, Text name, I32, I32, I32, Res* result) {
  // The graph is still looked up first, so a missing report or graph is answered as in the other
  // late operations and only an existing graph gives -1.
  return late(i, name, result, [&](BGRGraph*) { put(result, -1); });
}
I32 SetDataGradientEx(G, Inst i, Text name, I32, I32, Res* result) {
  return late(i, name, result, [&](BGRGraph*) { put(result, -1); });
}
I32 SetSeriesGradient(G, Inst i, Text name, Text series, I32, Res* result) {
  // An unknown series and an existing one both end in -1.
  return late_series(i, name, series, result, [&](BGRGraph*, I32) { put(result, -1); });
}

// The order of the slots comes from RP_GRAPH_ENTRIES and not from the order of the functions
// above. Each listed name needs a function of that name here whose signature matches its slot, or
// the table does not compile. Callers reach the functions by position, so reordering the list
// breaks them.
const IKV_RP_GraphFunctionsVtbl kGraphTable = {
#define RP_GRAPH_ENTRY(name) &name,
    RP_GRAPH_ENTRIES(RP_GRAPH_ENTRY)
#undef RP_GRAPH_ENTRY
};

}  // namespace

// Gives the shared table without creating an object; it is the one every created object points to.
const IKV_RP_GraphFunctionsVtbl& rpGraphTable() { return kGraphTable; }

std::int32_t rpCreateGraphFunctions(IKV_RP_GraphFunctions** out) {
  auto* object = static_cast<IKV_RP_GraphFunctions*>(KvHeap_malloc(sizeof(IKV_RP_GraphFunctions)));
  // Written before the check, so the caller gets null when the allocation fails and not an old
  // pointer.
  if (out) *out = object;
  if (!object) return 0;
  // The memory comes uninitialised from the heap, so the object is unusable until this is set. It
  // belongs to the caller, who gives it back through Destroy.
  object->vtbl = &kGraphTable;
  return 1;
}

#if defined(KV_SECOND_BUILD)
// The second build hands the object out by name.
KVPANE_EXTERN_C std::int32_t RP_CreateGraphFunctions(IKV_RP_GraphFunctions** out) { return rpCreateGraphFunctions(out); }
#endif
