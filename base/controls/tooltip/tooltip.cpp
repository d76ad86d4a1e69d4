#include "base/controls/tooltip/tooltip.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/controls/kvcontrols.h"
#include "base/os/os.h"
#include "base/render/fonts.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/res/resources.h"
#include "platform/ui/input.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/sysparams.h"
#include "platform/user/timer.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

namespace kvshared::tooltip {

namespace {

constexpr const char16_t* kClassName = u"KVTooltips16_100";
constexpr const char16_t* kSubclassProperty = u"TOOLTIPSUBCLASS";
constexpr std::size_t kTextUnits = 80;
char16_t* const kCallback = reinterpret_cast<char16_t*>(static_cast<std::intptr_t>(-1));

bool is_resource(const char16_t* p) { return reinterpret_cast<std::uintptr_t>(p) < 0x10000; }

// A tool: the caller's record with its text held as a copy (callback and
// resource ids stay values).
struct Tool {
  kvp::ToolInfo info;
  std::u16string text;
};

struct Data {
  kvp::HWND window = nullptr;
  kvp::HFONT font = nullptr;
  bool ownFont = false;
  std::int32_t active = 1;
  std::int32_t initial = 750, autopop = 5000, reshow = 250;
  std::int32_t current = -1;
  std::uintptr_t timer = 0;
  std::int32_t remaining = 0;
  std::vector<Tool> tools;
  std::u16string shown;
};

struct SubclassBlock {
  kvp::HWND tooltip;
  kvp::WNDPROC previous;
};

Data* data_of(kvp::HWND w) { return reinterpret_cast<Data*>(usr::get_window_long_ptr(w, 0)); }

std::u16string bounded(const char16_t* text) {
  if (!text || text == kCallback || is_resource(text)) return {};
  std::u16string s;
  for (std::size_t i = 0; i < kTextUnits - 1 && text[i]; ++i) s.push_back(text[i]);
  return s;
}

void keep_text(Tool& t) {
  const char16_t* p = t.info.lpszText;
  if (p == kCallback || is_resource(p)) return;
  t.text = bounded(p);
  t.info.lpszText = nullptr;  // the copy stands for it
}

const kvp::ToolInfo* readable(kvp::LPARAM lp) {
  const auto* ti = reinterpret_cast<const kvp::ToolInfo*>(lp);
  return ti && ti->cbSize == sizeof(kvp::ToolInfo) ? ti : nullptr;
}

std::int32_t find(Data* d, const kvp::ToolInfo* ti) {
  if (!ti) return -1;
  for (std::size_t i = 0; i < d->tools.size(); ++i) {
    if (d->tools[i].info.hwnd == ti->hwnd && d->tools[i].info.uId == ti->uId) return static_cast<std::int32_t>(i);
  }
  return -1;
}

std::int32_t tool_at(Data* d, kvp::HWND w, gdi::Point p) {
  for (std::size_t i = 0; i < d->tools.size(); ++i) {
    const kvp::ToolInfo& t = d->tools[i].info;
    if (t.uFlags & kvp::TTF_IDISHWND) {
      if (reinterpret_cast<kvp::HWND>(t.uId) == w) return static_cast<std::int32_t>(i);
    } else if (t.hwnd == w && p.x >= t.rect.left && p.x < t.rect.right && p.y >= t.rect.top && p.y < t.rect.bottom) {
      return static_cast<std::int32_t>(i);
    }
  }
  return -1;
}

void copy_out(const Tool& t, kvp::ToolInfo* out) {
  out->uFlags = t.info.uFlags;
  out->hwnd = t.info.hwnd;
  out->uId = t.info.uId;
  out->rect = t.info.rect;
  out->hinst = t.info.hinst;
  const char16_t* p = t.info.lpszText;
  if (p == kCallback || (p && is_resource(p) && t.text.empty())) {
    out->lpszText = const_cast<char16_t*>(p);
  } else if (out->lpszText && out->lpszText != kCallback && !is_resource(out->lpszText)) {
    // The caller's buffer holds 80 units.
    const std::size_t n = std::min(t.text.size(), kTextUnits - 1);
    std::copy(t.text.begin(), t.text.begin() + static_cast<std::ptrdiff_t>(n), out->lpszText);
    out->lpszText[n] = 0;
  }
}

void notify(Data* d, const Tool& t, std::uint32_t code, kvp::NmHdr* hdr) {
  hdr->hwndFrom = d->window;
  hdr->idFrom = t.info.uId;
  hdr->code = code;
  if (t.info.hwnd) usr::send_message(t.info.hwnd, kvp::WM_NOTIFY, t.info.uId, reinterpret_cast<kvp::LPARAM>(hdr));
}

void stop_timer(Data* d) {
  if (d->timer) usr::kill_timer(d->window, d->timer);
  d->timer = 0;
}

void start_timer(Data* d, std::uintptr_t id, std::int32_t ms) {
  stop_timer(d);
  d->timer = usr::set_timer(d->window, id, static_cast<std::uint32_t>(std::max(ms, 1)), nullptr) ? id : 0;
}

void hide(Data* d) {
  if (d->current >= 0) stop_timer(d);
  if (usr::is_window_visible(d->window) && d->current >= 0 && d->current < static_cast<std::int32_t>(d->tools.size())) {
    kvp::NmHdr h{};
    notify(d, d->tools[static_cast<std::size_t>(d->current)], kvp::TTN_POP, &h);
  }
  if (usr::is_window_visible(d->window)) usr::show_window(d->window, kvp::SW_HIDE);
}

std::u16string resource_text(kvp::HINSTANCE module, const char16_t* id) {
  char16_t buf[kTextUnits] = {};
  kvp::res::load_string(module, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(id)), buf,
                        static_cast<int>(kTextUnits));
  return buf;
}

void show(Data* d) {
  if (d->current < 0 || d->current >= static_cast<std::int32_t>(d->tools.size())) return;
  Tool& t = d->tools[static_cast<std::size_t>(d->current)];
  std::u16string text;
  if (t.info.lpszText == kCallback) {
    KVNmTtDispInfo di{};
    di.lpszText = di.szText;
    di.uFlags = t.info.uFlags & kvp::TTF_IDISHWND;
    notify(d, t, KV_TTN_NEEDTEXTW, &di.hdr);
    if (di.lpszText && is_resource(di.lpszText)) {
      text = resource_text(di.hinst, di.lpszText);
    } else {
      text = bounded(di.lpszText);
    }
  } else if (t.info.lpszText && is_resource(t.info.lpszText)) {
    text = resource_text(t.info.hinst, t.info.lpszText);
  } else {
    text = t.text;
  }
  if (text.empty()) return;
  const std::uint32_t style = static_cast<std::uint32_t>(usr::get_window_long(d->window, kvp::GWL_STYLE));
  std::u16string shown;
  if (style & KV_TTS_NOPREFIX) {
    shown = text;
  } else {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == u'&') {
        if (i + 1 < text.size()) shown.push_back(text[++i]);
      } else {
        shown.push_back(text[i]);
      }
    }
  }
  d->shown = shown;
  kvp::HDC dc = gdi::get_dc(d->window);
  kvp::HGDIOBJ old = d->font ? gdi::select_object(dc, d->font) : nullptr;
  gdi::Size size{};
  gdi::get_text_extent_point32(dc, shown.c_str(), -1, &size);
  if (old) gdi::select_object(dc, old);
  gdi::release_dc(d->window, dc);
  const std::int32_t w = size.cx + 6, h = size.cy + 6;
  gdi::Point cursor{};
  usr::get_cursor_pos(reinterpret_cast<usr::Point*>(&cursor));
  const std::int32_t screenW = gdi::get_system_metrics(kvp::SM_CXSCREEN), screenH = gdi::get_system_metrics(kvp::SM_CYSCREEN);
  std::int32_t y = cursor.y + 20;
  if (y + h > screenH) y = cursor.y - (h + 5);
  std::int32_t x = t.info.uFlags & KV_TTF_CENTERTIP ? cursor.x - w / 2 : cursor.x;
  if (x < 0) x = 0;
  if (x + w > screenW) x = screenW - w;
  kvp::NmHdr hdr{};
  notify(d, t, kvp::TTN_SHOW, &hdr);
  usr::set_window_text(d->window, shown.c_str());
  usr::set_window_pos(d->window, kvp::HWND_TOPMOST, x, y, w, h,
                      kvp::SWP_NOOWNERZORDER | kvp::SWP_SHOWWINDOW | kvp::SWP_NOACTIVATE);
}

void paint(Data* d) {
  usr::PaintStruct ps{};
  kvp::HDC dc = usr::begin_paint(d->window, &ps);
  gdi::Rect r{};
  usr::get_client_rect(d->window, &r);
  const kvp::COLORREF back = gdi::get_sys_color(kvp::COLOR_INFOBK);
  kvp::HBRUSH b = gdi::create_solid_brush(back);
  gdi::fill_rect(dc, &r, b);
  gdi::delete_object(b);
  gdi::Rect e = r;
  gdi::draw_edge(dc, &e, gdi::BDR_RAISEDOUTER, gdi::BF_RECT);
  kvp::HGDIOBJ old = d->font ? gdi::select_object(dc, d->font) : nullptr;
  gdi::set_text_color(dc, gdi::get_sys_color(kvp::COLOR_INFOTEXT));
  gdi::set_bk_mode(dc, kvp::TRANSPARENT);
  gdi::Rect t{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
  gdi::draw_text(dc, d->shown.c_str(), -1, &t, kvp::DT_CENTER | kvp::DT_VCENTER | kvp::DT_SINGLELINE | kvp::DT_NOPREFIX);
  if (old) gdi::select_object(dc, old);
  usr::end_paint(d->window, &ps);
}

std::int32_t tool_under_cursor(Data* d) {
  gdi::Point p{};
  usr::get_cursor_pos(reinterpret_cast<usr::Point*>(&p));
  kvp::HWND w = reinterpret_cast<kvp::HWND>(
      usr::send_message(d->window, KV_TTM_WINDOWFROMPOINT, 0, reinterpret_cast<kvp::LPARAM>(&p)));
  if (!w) return -1;
  usr::Point client{p.x, p.y};
  usr::screen_to_client(w, &client);
  return tool_at(d, w, {client.x, client.y});
}

void on_timer(Data* d, kvp::WPARAM id) {
  if (id == 1) {
    stop_timer(d);
    if (tool_under_cursor(d) == d->current && d->current >= 0) {
      show(d);
      d->remaining = d->autopop;
      start_timer(d, 2, 250);
    } else {
      d->current = -1;
    }
  } else if (id == 2) {
    d->remaining -= 250;
    if (d->remaining < 0) hide(d);
    const std::int32_t found = tool_under_cursor(d);
    if (found < 0) {
      hide(d);
      d->current = -1;
    } else if (found != d->current) {
      hide(d);
      d->current = found;
      start_timer(d, 1, d->reshow);
    }
  }
}

void relay(Data* d, const usr::Message* m) {
  if (!m || !d->active) return;
  const std::uint32_t style = static_cast<std::uint32_t>(usr::get_window_long(d->window, kvp::GWL_STYLE));
  if (!(style & KV_TTS_ALWAYSTIP) && !usr::get_active_window()) return;
  switch (m->message) {
    case kvp::WM_MOUSEMOVE: {
      if (m->wParam & 0x13) return;
      const gdi::Point p{static_cast<std::int16_t>(m->lParam & 0xFFFF), static_cast<std::int16_t>((m->lParam >> 16) & 0xFFFF)};
      const std::int32_t found = tool_at(d, m->hwnd, p);
      if (found == d->current) return;
      if (found < 0) {
        hide(d);
        d->current = -1;
        return;
      }
      const bool had = d->current >= 0;
      if (had) hide(d);
      d->current = found;
      start_timer(d, 1, had ? d->reshow : d->initial);
      return;
    }
    case kvp::WM_LBUTTONDOWN:
    case kvp::WM_LBUTTONUP:
    case kvp::WM_RBUTTONDOWN:
    case kvp::WM_RBUTTONUP:
    case kvp::WM_MBUTTONDOWN:
    case kvp::WM_MBUTTONUP:
      hide(d);
      return;
    default:
      return;
  }
}

void subclass(kvp::HWND tooltip, kvp::HWND tool) {
  if (!tool) return;
  if (auto* b = static_cast<SubclassBlock*>(usr::get_prop(tool, kSubclassProperty))) {
    b->tooltip = tooltip;
    return;
  }
  auto* b = new SubclassBlock{tooltip, nullptr};
  b->previous = reinterpret_cast<kvp::WNDPROC>(usr::get_window_long_ptr(tool, kvp::GWLP_WNDPROC));
  usr::set_prop(tool, kSubclassProperty, b);
  usr::set_window_long_ptr(tool, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&KVTooltipSubclassProc));
}

void unsubclass(kvp::HWND tool) {
  auto* b = tool ? static_cast<SubclassBlock*>(usr::get_prop(tool, kSubclassProperty)) : nullptr;
  if (!b) return;
  if (reinterpret_cast<kvp::WNDPROC>(usr::get_window_long_ptr(tool, kvp::GWLP_WNDPROC)) == &KVTooltipSubclassProc) {
    usr::set_window_long_ptr(tool, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(b->previous));
    usr::remove_prop(tool, kSubclassProperty);
    delete b;
  } else {
    b->tooltip = nullptr;  // another procedure sits on top: keep the chain, stop relaying
  }
}

kvp::HWND subclass_target(const kvp::ToolInfo& t) {
  return t.uFlags & kvp::TTF_IDISHWND ? reinterpret_cast<kvp::HWND>(t.uId) : t.hwnd;
}

kvp::LRESULT handle(Data* d, kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  switch (m) {
    case kvp::WM_CREATE: {
      std::uint32_t style = static_cast<std::uint32_t>(usr::get_window_long(w, kvp::GWL_STYLE));
      style = (style & 0x3F3FFFFFu) | 0x80000000u;
      usr::set_window_long(w, kvp::GWL_STYLE, static_cast<std::int32_t>(style));
      usr::set_window_long(w, kvp::GWL_EXSTYLE,
                           usr::get_window_long(w, kvp::GWL_EXSTYLE) | static_cast<std::int32_t>(kvp::WS_EX_TOOLWINDOW));
      return 0;
    }
    case kvp::WM_PAINT:
      paint(d);
      return 0;
    case kvp::WM_WININICHANGE:
      return 0;
    case kvp::WM_SETFONT:
      if (d->ownFont && d->font) gdi::delete_object(d->font);
      d->font = reinterpret_cast<kvp::HFONT>(wp);
      d->ownFont = false;
      if (lp) usr::invalidate_rect(w, nullptr, true);
      return 0;
    case kvp::WM_GETFONT:
      return reinterpret_cast<kvp::LRESULT>(d->font);
    case kvp::WM_TIMER:
      on_timer(d, wp);
      return 0;
    case kvp::WM_MOUSEMOVE:
      hide(d);
      d->current = -1;
      return 0;
    case kvp::TTM_ACTIVATE:
      d->active = static_cast<std::int32_t>(wp);
      if (!d->active) {
        hide(d);
        d->current = -1;
      }
      return 0;
    case kvp::TTM_SETDELAYTIME: {
      const auto v = static_cast<std::int32_t>(static_cast<std::int16_t>(lp & 0xFFFF));
      if (wp == kvp::TTDT_AUTOMATIC) {
        d->initial = v;
        d->autopop = 10 * v;
        d->reshow = v;
      } else if (wp == kvp::TTDT_RESHOW) {
        d->reshow = v;
      } else if (wp == kvp::TTDT_AUTOPOP) {
        d->autopop = v;
      } else if (wp == kvp::TTDT_INITIAL) {
        d->initial = v;
      }
      return 0;
    }
    case kvp::TTM_RELAYEVENT:
      relay(d, reinterpret_cast<const usr::Message*>(lp));
      return 0;
    case kvp::TTM_GETTOOLCOUNT:
      return static_cast<kvp::LRESULT>(d->tools.size());
    case KV_TTM_WINDOWFROMPOINT: {
      const auto* p = reinterpret_cast<const gdi::Point*>(lp);
      return p ? reinterpret_cast<kvp::LRESULT>(usr::window_from_point({p->x, p->y})) : 0;
    }
    case kvp::TTM_ADDTOOLW: {
      const kvp::ToolInfo* ti = readable(lp);
      if (!ti) return 0;
      Tool t{*ti, {}};
      keep_text(t);
      d->tools.push_back(t);
      if (ti->uFlags & kvp::TTF_SUBCLASS) subclass(w, subclass_target(*ti));
      return 1;
    }
    case kvp::TTM_DELTOOLW: {
      const std::int32_t i = find(d, readable(lp));
      if (i >= 0) {
        if (d->current == i) {
          hide(d);
          d->current = -1;
        } else if (d->current > i) {
          --d->current;
        }
        d->tools.erase(d->tools.begin() + i);
      }
      return 0;
    }
    case kvp::TTM_NEWTOOLRECTW: {
      const kvp::ToolInfo* ti = readable(lp);
      const std::int32_t i = find(d, ti);
      if (i >= 0) d->tools[static_cast<std::size_t>(i)].info.rect = ti->rect;
      return 0;
    }
    case kvp::TTM_GETTOOLINFOW:
    case kvp::TTM_GETTEXTW: {
      auto* ti = reinterpret_cast<kvp::ToolInfo*>(lp);
      const std::int32_t i = find(d, readable(lp));
      if (i < 0) return 0;
      copy_out(d->tools[static_cast<std::size_t>(i)], ti);
      return m == kvp::TTM_GETTOOLINFOW ? 1 : 0;
    }
    case kvp::TTM_SETTOOLINFOW: {
      const kvp::ToolInfo* ti = readable(lp);
      const std::int32_t i = find(d, ti);
      if (i < 0) return 0;
      Tool& t = d->tools[static_cast<std::size_t>(i)];
      if (t.info.uFlags & kvp::TTF_SUBCLASS) unsubclass(subclass_target(t.info));
      t = Tool{*ti, {}};
      keep_text(t);
      if (ti->uFlags & kvp::TTF_SUBCLASS) subclass(w, subclass_target(*ti));
      return 0;
    }
    case KV_TTM_HITTESTW: {
      const auto* h = reinterpret_cast<const KVTtHitTestInfo*>(lp);
      if (!h) return 0;
      return tool_at(d, h->hwnd, h->pt) >= 0 ? 1 : 0;
    }
    case kvp::TTM_UPDATETIPTEXTW: {
      const kvp::ToolInfo* ti = readable(lp);
      const std::int32_t i = find(d, ti);
      if (i >= 0) {
        Tool& t = d->tools[static_cast<std::size_t>(i)];
        t.info.hinst = ti->hinst;
        t.info.lpszText = ti->lpszText;
        t.text.clear();
        keep_text(t);
      }
      return 0;
    }
    case KV_TTM_ENUMTOOLSW: {
      auto* ti = reinterpret_cast<kvp::ToolInfo*>(lp);
      if (!readable(lp) || wp >= d->tools.size()) return 0;
      copy_out(d->tools[wp], ti);
      return 1;
    }
    case KV_TTM_GETCURRENTTOOLW: {
      auto* ti = reinterpret_cast<kvp::ToolInfo*>(lp);
      if (d->current < 0 || !readable(lp)) return 0;
      copy_out(d->tools[static_cast<std::size_t>(d->current)], ti);
      return 1;
    }
    default:
      return usr::def_window_proc(w, m, wp, lp);
  }
}

struct Hookup {
  Hookup() { kvshared::controls::add_class_registrar(kClassName, KVTooltip_Register, KVTooltip_Unregister); }
};
__attribute__((init_priority(1900))) Hookup g_hookup;

}  // namespace

kvp::LRESULT KVTooltipProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  Data* d = data_of(w);
  if (!d) {
    d = new Data();
    d->window = w;
    usr::NonClientMetrics ncm{};
    ncm.cbSize = 500;
    if (usr::system_parameters_info(kvp::SPI_GETNONCLIENTMETRICS, 500, &ncm, 0)) {
      d->font = shCreateFontIndirect(&ncm.lfStatusFont);
      d->ownFont = d->font != nullptr;
    }
    if (!d->font) d->font = gdi::get_stock_object(kvp::ANSI_VAR_FONT);
    usr::set_window_long_ptr(w, 0, reinterpret_cast<std::intptr_t>(d));
  }
  if (m == kvp::WM_NCDESTROY) {
    stop_timer(d);
    if (d->ownFont && d->font) gdi::delete_object(d->font);
    usr::set_window_long_ptr(w, 0, 0);
    delete d;
    return usr::def_window_proc(w, m, wp, lp);
  }
  return handle(d, w, m, wp, lp);
}

kvp::LRESULT KVTooltipSubclassProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  auto* b = static_cast<SubclassBlock*>(usr::get_prop(w, kSubclassProperty));
  if (!b) return usr::def_window_proc(w, m, wp, lp);
  if (m >= kvp::WM_MOUSEMOVE && m <= 0x209 && b->tooltip) {
    usr::Message msg{};
    msg.hwnd = w;
    msg.message = m;
    msg.wParam = wp;
    msg.lParam = lp;
    usr::send_message(b->tooltip, kvp::TTM_RELAYEVENT, 0, reinterpret_cast<kvp::LPARAM>(&msg));
  }
  const kvp::WNDPROC previous = b->previous;
  const kvp::LRESULT r = usr::call_window_proc(previous, w, m, wp, lp);
  if (m == kvp::WM_NCDESTROY) {
    usr::remove_prop(w, kSubclassProperty);
    delete b;
  }
  return r;
}

Delays delays_of(kvp::HWND tooltip) {
  Data* d = data_of(tooltip);
  return d ? Delays{d->initial, d->autopop, d->reshow} : Delays{0, 0, 0};
}

bool KVTooltip_Register() {
  usr::WindowClass platform{};
  if (!usr::tooltips_hidden() && usr::get_class_info(nullptr, u"tooltips_class32", &platform)) {
    usr::WindowClass wc = platform;
    wc.style |= 0x4000;
    wc.instance = kvshared::os::module_handle();
    wc.className = kClassName;
    return usr::register_class(wc) != 0;
  }
  usr::WindowClass wc{};
  wc.style = 0x4000;
  wc.proc = KVTooltipProc;
  wc.windowExtra = static_cast<std::int32_t>(sizeof(void*));
  wc.instance = kvshared::os::module_handle();
  wc.cursor = usr::load_stock_cursor(kvp::IDC_ARROW);
  wc.background = reinterpret_cast<void*>(static_cast<std::uintptr_t>(kvp::COLOR_BTNFACE + 1));
  wc.className = kClassName;
  return usr::register_class(wc) != 0;
}

void KVTooltip_Unregister() { usr::unregister_class(kClassName, kvshared::os::module_handle()); }

}  // namespace kvshared::tooltip
