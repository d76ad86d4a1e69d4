// The rich-text editor record of a report and the stand-in rich-text window.
#include "engine/control/rprichtext.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/definition/util/rpinstservices.h"
#include "platform/dl/dl.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/user/controls/controls.h"
#include "platform/user/user.h"

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;
using gdi::Rect;
using kvp::HWND;
using kvp::LPARAM;
using kvp::LRESULT;
using kvp::WPARAM;

namespace {

constexpr const char16_t* kClass = u"kvrichtext";
constexpr const char16_t* kStateProperty = u"kvrtstate";
constexpr std::int32_t kLineTwips = 300;  // one line of the stand-in: 20 pixels at 96 dpi
constexpr std::int32_t kHtmlFormat = 7;

bool g_standIn = true;
kvp::HMODULE g_library = nullptr;
RPRichSaveToMemory g_save = nullptr;

// ---------------------------------------------------------------- the stand-in window

struct StandIn {
  std::int32_t zoom = 100;
  std::int32_t wrap = 0;
  bool autoSelect = false;
  std::uint32_t options[4] = {};
  RTCPrintRequest lastDraw{};
  std::u16string drawnText;
};

StandIn* state_of(HWND w) { return static_cast<StandIn*>(usr::get_prop(w, kStateProperty)); }

kvp::WNDPROC edit_proc() {
  usr::WindowClass wc{};
  return usr::get_class_info(nullptr, u"Edit", &wc) ? wc.proc : nullptr;
}

LRESULT edit(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  kvp::WNDPROC p = edit_proc();
  return p ? usr::call_window_proc(p, w, m, wp, lp) : usr::def_window_proc(w, m, wp, lp);
}

std::size_t copy_out(const std::u16string& text, WPARAM size, LPARAM buffer) {
  auto* out = reinterpret_cast<char16_t*>(buffer);
  if (!out || size == 0) return 0;
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(out, text.data(), n * sizeof(char16_t));
  out[n] = 0;
  return n;
}

std::int32_t line_count(const std::u16string& text) {
  if (text.empty()) return 0;
  std::int32_t lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == u'\n') ++lines;
  return lines;
}

// The stand-in keeps its text in an edit control (so that the edit
// messages work on it); its rich text is that plain text.
LRESULT stand_in_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  StandIn* s = state_of(w);
  switch (m) {
    case kvp::WM_NCCREATE:
      if (!s) usr::set_prop(w, kStateProperty, new (std::nothrow) StandIn());
      break;
    case kvp::WM_NCDESTROY: {
      const LRESULT answer = edit(w, m, wp, lp);
      delete static_cast<StandIn*>(usr::remove_prop(w, kStateProperty));
      return answer;
    }
    case RP_RT_AUTOSELECT_OFF:
    case RP_RT_AUTOSELECT_ON:
      if (s) s->autoSelect = m == RP_RT_AUTOSELECT_ON;
      return 0;
    case RP_RT_GETRICH:
    case RP_RT_PLAINTEXT: return static_cast<LRESULT>(copy_out(usr::get_window_text(w), wp, lp));
    case RP_RT_GETRICHLENGTH:
    case RP_RT_PLAINLENGTH: return usr::get_window_text_length(w);
    case RP_RT_OPTION:
      if (s && wp >= RP_RT_OPT_BACKCOLOR) s->options[(wp - RP_RT_OPT_BACKCOLOR) % 4] = static_cast<std::uint32_t>(lp);
      return 0;
    case RP_RT_DRAW: {
      const auto* record = reinterpret_cast<const RTCPrintRequest*>(lp);
      if (!s || !record) return 0;
      s->lastDraw = *record;
      s->drawnText = record->text ? record->text : u"";
      s->lastDraw.text = s->drawnText.c_str();
      if (record->dc && record->text) {
        // Plain text from the margins to the page's width, at the device's resolution.
        const int dpi = std::max(1, gdi::get_device_caps(record->dc, kvp::LOGPIXELSX));
        const std::int32_t top = std::max(0, record->top);
        Rect px{record->left * dpi / 1440, top * dpi / 1440, record->width * dpi / 1440, (top + 32767) * dpi / 1440};
        gdi::set_bk_mode(record->dc, kvp::TRANSPARENT);
        gdi::draw_text(record->dc, record->text, -1, &px, kvp::DT_NOPREFIX | kvp::DT_WORDBREAK);
      }
      return 0;
    }
    case RP_RT_SETTEXT: return edit(w, kvp::WM_SETTEXT, 0, lp);
    case RP_RT_SETTEXT_MEASURE: {
      edit(w, kvp::WM_SETTEXT, 0, lp);
      return line_count(usr::get_window_text(w)) * kLineTwips;
    }
    case RP_RT_CLEAR: return edit(w, kvp::WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
    case RP_RT_WRAPWIDTH:
      if (s) s->wrap = static_cast<std::int32_t>(wp);
      return 0;
    case RP_RT_ZOOM:
      if (s) s->zoom = static_cast<std::int32_t>(wp);
      return 0;
    default: break;
  }
  return edit(w, m, wp, lp);
}

// The document as the control saves it in HTML: one paragraph per line.
char16_t* stand_in_save(HWND w, std::int32_t format) {
  if (format != kHtmlFormat || !usr::is_window(w)) return nullptr;
  const std::u16string text = usr::get_window_text(w);
  std::u16string html = u"<html><head><title></title></head><body lang=\"en\">";
  std::size_t from = 0;
  while (!text.empty() && from <= text.size()) {
    std::size_t end = text.find(u'\n', from);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = text.substr(from, end - from);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    html += u"<p>" + line + u"</p>";
    from = end + 1;
  }
  html += u"</body></html>";
  auto* out = static_cast<char16_t*>(KvHeap_malloc(static_cast<std::uint32_t>((html.size() + 1) * sizeof(char16_t))));
  if (!out) return nullptr;
  std::memcpy(out, html.data(), html.size() * sizeof(char16_t));
  out[html.size()] = 0;
  return out;
}

// The control library when it is there, else the stand-in class; false when
// neither can be had.
bool load_library() {
  if (g_save) return true;
  if (!g_library) g_library = rpLoadRichTextLibrary();
  if (g_library) {
    g_save = reinterpret_cast<RPRichSaveToMemory>(kvp::dl::get_proc_address(g_library, "RTC_SaveToMemory"));
    if (g_save) return true;
  }
  if (!g_standIn) return false;
  usr::WindowClass existing{};
  if (!usr::get_class_info(nullptr, kClass, &existing)) {
    usr::WindowClass wc{};
    wc.style = kvp::CS_GLOBALCLASS;
    wc.proc = stand_in_proc;
    wc.windowExtra = static_cast<std::int32_t>(sizeof(void*));
    wc.className = kClass;
    if (!usr::register_class(wc)) return false;
  }
  g_save = stand_in_save;
  return true;
}

HWND make_editor_window(HWND parent, std::uint32_t background) {
  (void)background;
  if (!load_library()) return nullptr;
  return usr::create_window(0, kClass, u"", kvp::WS_CHILD | kvp::WS_TABSTOP | kvp::ES_MULTILINE, 0, 0, 0, 0, parent,
                            reinterpret_cast<kvp::HMENU>(static_cast<std::intptr_t>(10)), nullptr, nullptr);
}

char16_t* item_text(RPInstance* r, std::int32_t row, RPGob* column) { return rpGetItemText(r, row, column); }

}  // namespace

void rpSetRichTextStandIn(bool on) {
  g_standIn = on;
  if (!on && g_save == stand_in_save) g_save = nullptr;
}

RTCPrintRequest rpRichTextStandInLastDraw(HWND window) {
  StandIn* s = window ? state_of(window) : nullptr;
  return s ? s->lastDraw : RTCPrintRequest{};
}

std::u16string rpRichHtmlFragment(const std::u16string& document) {
  std::u16string out;
  std::size_t at = document.find(u"<body");
  if (at != std::u16string::npos) {
    const std::size_t close = document.find(u'>', at);
    out += u"<div ";
    if (close != std::u16string::npos) {
      std::u16string attributes = document.substr(at + 5, close - at - 5);
      while (!attributes.empty() && attributes.front() == u' ') attributes.erase(0, 1);
      out += attributes + u">";
      at = close + 1;
    } else {
      at = document.size();
    }
    const std::size_t end = document.find(u"</body>", at);
    const std::size_t stop = end == std::u16string::npos ? document.size() : end;
    for (std::size_t i = at; i < stop; ++i) {
      if (document.compare(i, 2, u"<p") == 0 && i + 2 < stop && (document[i + 2] == u'>' || document[i + 2] == u' ')) {
        const std::size_t tagEnd = document.find(u'>', i);
        if (tagEnd == std::u16string::npos || tagEnd >= stop) break;
        out += document.substr(i, tagEnd - i) + u" style=\"margin:0pt\">";
        i = tagEnd;
        continue;
      }
      out += document[i];
    }
  }
  out += u"</div>";
  return out;
}

// ---------------------------------------------------------------- the editor record

RPRichTextEditor::RPRichTextEditor(RPRowpane* report) : report(report) {
  if (load_library())
    window = usr::create_window(0, kClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

RPRichTextEditor::~RPRichTextEditor() {
  if (window && usr::is_window(window)) usr::destroy_window(window);
}

void RPRichTextEditor::Edit(void* first, void* second) {
  CreateColumnEditor(static_cast<RPGob*>(first), static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(second)));
}

void RPRichTextEditor::CreateColumnEditor(RPGob* column, std::int32_t recreate) {
  if (report) report->CreateColumnEditor(column, recreate);
}

std::int32_t RPRichTextEditor::PaintItem(kvp::HDC dc, std::int32_t row, RPGob* column, const Rect& rect) {
  RPInstance* r = report ? report->instance : nullptr;
  if (!r || !dc || !column || !window) return 0;
  // The current cell's editor shows it while it is visible.
  RPDataTable* t = r->dataTable;
  RPEditStyleService* editors = dynamic_cast<RPEditStyleService*>(rpEditorService(report));
  if (t && editors && t->currentRow == row && t->tabOrder && t->currentColumn >= 0 &&
      t->tabOrder[t->currentColumn] == column && editors->current && usr::is_window_visible(editors->current))
    return 0;
  char16_t* text = item_text(r, row, column);
  if (!text) return 0;
  const int dpiX = std::max(1, gdi::get_device_caps(dc, kvp::LOGPIXELSX));
  const int dpiY = std::max(1, gdi::get_device_caps(dc, kvp::LOGPIXELSY));
  Rect twips{(rect.left + 1) * 1440 / dpiX, (rect.top + 1) * 1440 / dpiY, rect.right * 1440 / dpiX,
             rect.bottom * 1440 / dpiY};
  std::int32_t zoom = 100;
  if (r->stateFlags & RP_STATE_PRINTING) {
    twips.left += gdi::get_device_caps(dc, kvp::PHYSICALOFFSETX) * 1440 / dpiX;
    twips.top += gdi::get_device_caps(dc, kvp::PHYSICALOFFSETY) * 1440 / dpiY;
  } else {
    zoom = (r->stateFlags & RP_STATE_PRINT_PREVIEW) && r->previewZoom != 0 && r->previewZoom != 100 ? r->previewZoom
                                                                                                   : r->zoom;
    if (zoom <= 0) zoom = 100;
    twips = {twips.left * 100 / zoom, twips.top * 100 / zoom, twips.right * 100 / zoom, twips.bottom * 100 / zoom};
  }
  // The control prints one page from the rectangle's top left corner to its
  // right edge; a corner above or left of the device origin is reached by
  // moving the viewport's origin there (origins in device units).
  RTCPrintRequest record{};
  record.dc = dc;
  record.text = text;
  record.top = twips.top;
  record.left = twips.left;
  record.width = twips.right;
  record.originX = twips.left * zoom / 100 * dpiX / 1440;
  record.originY = twips.top * zoom / 100 * dpiY / 1440;
  record.pageDivisor = 1440.0 * 100.0 / (static_cast<double>(dpiY) * zoom);
  record.zoom = static_cast<std::uint16_t>(zoom);
  kvp::HRGN saved = gdi::create_rect_rgn(0, 0, 0, 0);
  const bool hadClip = saved && gdi::get_clip_rgn(dc, saved) == 1;
  kvp::HRGN clip = gdi::create_rect_rgn_indirect(&rect);
  gdi::ext_select_clip_rgn(dc, clip, kvp::RGN_AND);
  usr::send_message(window, RP_RT_DRAW, 0, reinterpret_cast<LPARAM>(&record));
  gdi::select_clip_rgn(dc, hadClip ? saved : nullptr);
  if (clip) gdi::delete_object(clip);
  if (saved) gdi::delete_object(saved);
  kvstg_fee(r->storage, text);
  const RPColumnDef* d = column->definition && column->definition->kind == RP_GOB_COLUMN
                             ? static_cast<const RPColumnDef*>(column->definition)
                             : nullptr;
  if (editors && d && d->editorSlot >= 0 && d->editorSlot < static_cast<std::int16_t>(editors->entries.size())) {
    if (HWND rich = editors->entries[static_cast<std::size_t>(d->editorSlot)].richText)
      usr::send_message(rich, RP_RT_ZOOM, static_cast<WPARAM>(zoom), 0);
  }
  return 1;
}

std::int32_t* RPRichTextEditor::CacheSlot(std::int32_t row, std::int32_t column, bool rebuild) {
  RPInstance* r = report ? report->instance : nullptr;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t) return nullptr;
  auto inside = [&]() {
    return row >= cacheFirst && row < cacheFirst + cacheRows && column >= 0 && column < cacheColumns;
  };
  if (!inside() && rebuild) {
    cacheFirst = std::max(0, t->firstPageRow);
    cacheRows = std::max(0, t->lastPageRow - cacheFirst + 1);
    cacheColumns = static_cast<std::int16_t>(t->columnCount);
    cache.assign(static_cast<std::size_t>(cacheRows) * static_cast<std::size_t>(cacheColumns), 0);
  }
  if (!inside()) return nullptr;
  return &cache[static_cast<std::size_t>(row - cacheFirst) * static_cast<std::size_t>(cacheColumns) +
                static_cast<std::size_t>(column)];
}

std::int32_t RPRichTextEditor::MeasureCellHeight(kvp::HDC dc, std::int32_t row, RPGob* column, std::int32_t width) {
  RPInstance* r = report ? report->instance : nullptr;
  if (!r || !column || !window) return 0;
  const std::int32_t number = rpInstanceServices().ColumnNumber(column);
  if (cacheOn) {
    if (std::int32_t* slot = CacheSlot(row, number, true); slot && *slot >= 1) return *slot;
  }
  kvp::HDC measuring = dc ? dc : gdi::create_compatible_dc(nullptr);
  if (!measuring) return 0;
  const int dpiX = std::max(1, gdi::get_device_caps(measuring, kvp::LOGPIXELSX));
  const int dpiY = std::max(1, gdi::get_device_caps(measuring, kvp::LOGPIXELSY));
  char16_t* text = item_text(r, row, column);
  const std::int32_t twipsWidth = width > 0 ? width * 1440 / dpiX : 0;
  const auto heightTwips = static_cast<std::int32_t>(
      usr::send_message(window, RP_RT_SETTEXT_MEASURE, static_cast<WPARAM>(twipsWidth),
                        reinterpret_cast<LPARAM>(text ? text : u"")));
  ++measured;
  if (text) kvstg_fee(r->storage, text);
  if (!dc) gdi::delete_dc(measuring);
  const std::int32_t height = heightTwips * dpiY / 1440;
  if (cacheOn) {
    if (std::int32_t* slot = CacheSlot(row, number, true)) *slot = height;
  }
  return height;
}

void RPRichTextEditor::GetCellHtml(std::u16string* out, std::int32_t row, RPGob* column) {
  RPInstance* r = report ? report->instance : nullptr;
  if (!out || !r || !column || !window || !g_save) return;
  char16_t* text = item_text(r, row, column);
  if (!text) return;
  usr::send_message(window, RP_RT_SETTEXT_MEASURE, 0, reinterpret_cast<LPARAM>(text));
  kvstg_fee(r->storage, text);
  char16_t* saved = g_save(window, kHtmlFormat);
  *out += rpRichHtmlFragment(saved ? std::u16string(saved) : std::u16string());
  if (saved) KvHeap_free(saved);
}

std::int32_t RPRichTextEditor::SetTextGetLength(const char16_t* richText) {
  if (!window) return 0;
  usr::send_message(window, RP_RT_SETTEXT, 0, reinterpret_cast<LPARAM>(richText ? richText : u""));
  return static_cast<std::int32_t>(usr::send_message(window, RP_RT_PLAINLENGTH, 0, 0));
}

std::int32_t RPRichTextEditor::GetPlainText(char16_t* buffer, std::int32_t size) {
  if (!window || !buffer || size <= 0) return 0;
  return static_cast<std::int32_t>(
      usr::send_message(window, RP_RT_PLAINTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

// ---------------------------------------------------------------- installation

namespace {

RPRuntimeService* (*g_nextMaker)(RPRowpane*, RPServiceSlot) = nullptr;

RPRuntimeService* make_service(RPRowpane* report, RPServiceSlot slot) {
  if (report && slot == RPServiceSlot::RichTextEditor)
    return static_cast<IRPRichTextEditor*>(new RPRichTextEditor(report));
  return g_nextMaker ? g_nextMaker(report, slot) : nullptr;
}

}  // namespace

void rpInstallRichTextEditor() {
  rpSetRichTextWindowMaker(make_editor_window);
  rpSetRichTextEditorMaker([](RPRowpane* report) -> IRPRichTextEditor* { return new RPRichTextEditor(report); });
  auto& maker = rpObjectHooks().createService;
  if (maker == make_service) return;
  g_nextMaker = maker;
  maker = make_service;
}
