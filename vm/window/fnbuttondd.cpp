// The drop-down button control: a grid of further toolbar items opened
// beside a toolbar item; the pick becomes the item's command.
#include <cstdlib>
#include <cstring>

#include "base/image/osimage.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/res/resources.h"
#include "platform/ui/input.h"
#include "platform/user/input.h"
#include "platform/user/menu/menu.h"
#include "platform/user/paint.h"
#include "platform/user/sysparams.h"
#include "platform/user/timer.h"
#include "vm/window/fndropgrid.h"
#include "vm/window/fngridparts.h"
#include "vm/window/fninit.h"

namespace {

using kvvm::fn::ctl_seams;
using kvvm::fn::FN_TOOLITEM;
using namespace kvvm::fn::grid;

constexpr const char16_t* kController = u"ButtonDD32_100";
constexpr const char16_t* kPopup = u"KVButtonDDChild110";

struct DropState {
  Controller c;  // popup, toolbar, pressed and closed flags
  kvp::HWND controller, tips;
  std::int32_t width, height;
  kvp::gdi::Rect* rects;
  std::uint16_t* ids;
  FN_TOOLITEM** items;
  std::int32_t count, perRow;
  std::int32_t selected;
  kvp::HWND notify;
  std::uint16_t itemId;
  kvp::HMODULE strings, strings600;
  kvp::gdi::Rect itemRect;
  std::uint16_t direction;
  std::int32_t hot;
  bool hotOn;
};

DropState* state_of(kvp::HWND w) { return reinterpret_cast<DropState*>(kvp::usr::get_window_long_ptr(w, 0)); }

std::uint16_t command_of(const DropState* s, std::int32_t i) {
  return s->items ? s->items[i]->commandId : s->ids[i];
}

// By the menu of the toolbar's window and by the toolbar's item state.
bool id_disabled(const DropState* s, std::uint16_t id, bool byToolbar) {
  return command_disabled(s->notify, s->c.toolbar, id, byToolbar);
}
bool item_disabled(const DropState* s, std::int32_t i, bool byToolbar) {
  if (s->items) return (s->items[i]->state & 2u) != 0;
  return id_disabled(s, s->ids[i], byToolbar);
}

std::int32_t hit(const DropState* s, kvp::gdi::Point p) {
  for (std::int32_t i = 0; i < s->count; ++i) {
    if (!inside(s->rects[i], p)) continue;
    return item_disabled(s, i, false) ? -1 : i;
  }
  return -1;
}

kvp::HMODULE module_for(const DropState* s, std::uint16_t id) { return id >= 600 && id <= 1256 ? s->strings600 : s->strings; }

// The tip and text of a command id in ids mode: the tip is what follows the
// first line feed; an empty string takes the next id's string.
void id_texts(const DropState* s, std::uint16_t id, std::u16string* tip, std::u16string* text) {
  char16_t buffer[256] = {};
  kvp::res::load_string(module_for(s, id), id, buffer, 256);
  std::u16string all(buffer);
  if (all.empty()) {
    char16_t next[41] = {};
    kvp::res::load_string(module_for(s, id + 1), id + 1u, next, 41);
    all = next;
  }
  const std::size_t lf = all.find(u'\n');
  *text = all.substr(0, lf);
  *tip = lf == std::u16string::npos ? std::u16string() : all.substr(lf + 1);
}

void invalidate_grown(kvp::HWND w, const kvp::gdi::Rect& r, std::int32_t by) {
  const kvp::gdi::Rect g = grown(r, by);
  kvp::usr::invalidate_rect(w, &g, true);
}

void menu_select(const DropState* s, std::uint16_t id, std::uint16_t flags) {
  kvp::usr::send_message(s->notify, kvp::WM_MENUSELECT,
                         static_cast<kvp::WPARAM>(static_cast<std::uint32_t>(flags) << 16 | id), 0);
}

void layout(DropState* s) {
  const std::uint32_t extent = ctl_seams().toolitem_extents(s->c.toolbar);
  for (std::int32_t i = 0; i < s->count; ++i) {
    s->rects[i] = item_rect(i, s->perRow, extent);
    if (s->items) s->items[i]->rect = s->rects[i];
  }
  const kvp::gdi::Size size = grid_size(s->count, s->perRow, extent);
  s->width = size.cx;
  s->height = size.cy;
}

void place(DropState* s) { place_popup(s->c.popup, s->itemRect, s->width, s->height, s->direction); }

void add_tools(DropState* s) {
  s->tips = ctl_seams().toolbar_tips(s->c.toolbar);
  if (!s->tips) return;
  for (std::int32_t i = 0; i < s->count; ++i) {
    kvp::ToolInfo ti{};
    ti.cbSize = 40;
    ti.hwnd = s->c.popup;
    ti.uId = command_of(s, i);
    ti.rect = s->rects[i];
    if (s->items) {
      const char16_t* t = s->items[i]->text ? s->items[i]->text : u"";
      const char16_t* comma = t;
      while (*comma && *comma != u',') ++comma;
      ti.lpszText = const_cast<char16_t*>(*comma ? comma + 1 : t);
    } else {
      ti.lpszText = kvp::LPSTR_TEXTCALLBACKW;
    }
    kvp::usr::send_message(s->tips, kvp::TTM_ADDTOOLW, 0, reinterpret_cast<kvp::LPARAM>(&ti));
  }
}

void paint(DropState* s, kvp::HWND w) {
  kvp::usr::PaintStruct ps{};
  kvp::HDC dc = kvp::usr::begin_paint(w, &ps);
  kvp::gdi::Rect area = ps.rcPaint;
  if (area.right <= area.left || area.bottom <= area.top) kvp::usr::get_client_rect(w, &area);
  for (std::int32_t i = 0; i < s->count; ++i) {
    const kvp::gdi::Rect& r = s->rects[i];
    if (r.right <= area.left || r.left >= area.right || r.bottom <= area.top || r.top >= area.bottom) continue;
    if (s->items) {
      FN_TOOLITEM item = *s->items[i];
      if (i == s->selected) item.state |= 1u;
      ctl_seams().toolbar_paint_item(s->c.toolbar, dc, &item);
      continue;
    }
    std::u16string tip, text;
    id_texts(s, s->ids[i], &tip, &text);
    FN_TOOLITEM item{s->ids[i], r, 0, nullptr, tip.c_str(), text.c_str()};
    if (i == s->selected) item.state |= 1u;
    if (id_disabled(s, s->ids[i], true)) item.state |= 2u;
    item.picture = ctl_seams().toolitem_load(s->c.toolbar, s->ids[i]);
    ctl_seams().toolbar_paint_item(s->c.toolbar, dc, &item);
    if (item.picture) kvp::gdi::delete_object(item.picture);
  }
  kvp::gdi::Rect client{};
  kvp::usr::get_client_rect(w, &client);
  osDrawEdge3D(dc, &client, 4, 15);
  kvp::usr::end_paint(w, &ps);
}

void pick(DropState* s, std::int32_t i) {
  const std::uint16_t id = command_of(s, i);
  s->selected = i;
  if (s->items) {
    ctl_seams().toolitem_set_item(s->c.toolbar, s->notify, s->itemId, id, nullptr, nullptr);
  } else {
    std::u16string tip, text;
    id_texts(s, id, &tip, &text);
    ctl_seams().toolitem_set_item(s->c.toolbar, s->notify, s->itemId, id, tip.c_str(), text.c_str());
    ctl_seams().toolitem_set_state(s->c.toolbar, s->notify, s->itemId, 1);
  }
  kvp::usr::post_message(s->controller, kvp::WM_CLOSE, 0, 0);
  kvp::usr::post_message(s->notify, kvp::WM_COMMAND, id, 0);
}

void free_state(DropState* s) {
  std::free(s->rects);
  std::free(s->ids);
  std::free(s->items);
  std::free(s);
}

}  // namespace

namespace kvvm::fn {

kvp::gdi::Point drop_position(const kvp::gdi::Rect& item, std::int32_t width, std::int32_t height,
                              std::uint16_t direction, const kvp::gdi::Rect& bounds) {
  auto y_beside = [&] { return item.top + height > bounds.bottom ? item.bottom - height : item.top; };
  auto x_under = [&] { return item.left + width > bounds.right ? item.right - width : item.left; };
  switch (direction) {
    case 1: return {item.left - width, y_beside()};
    case 2: return {x_under(), item.top - height};
    case 3: return {item.right, y_beside()};
    default: return {x_under(), item.bottom};
  }
}

}  // namespace kvvm::fn

extern "C" kvp::LRESULT KVButtonDDProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  DropState* s = state_of(w);
  if (!s) {
    s = static_cast<DropState*>(std::calloc(1, sizeof(DropState)));
    if (!s) return kvp::usr::def_window_proc(w, m, wp, lp);
    s->selected = -1;
    s->hot = -1;
    kvp::usr::set_window_long_ptr(w, 0, reinterpret_cast<std::intptr_t>(s));
  }
  if (controller_message(s->c, w, m, wp)) return 0;
  switch (m) {
    case kvp::WM_CREATE: {
      const auto* cs = reinterpret_cast<const kvp::usr::CreateStruct*>(lp);
      const auto* c = cs ? static_cast<const FN_BUTTONDD_CREATE*>(cs->createParams) : nullptr;
      if (!c || c->count < 0 || c->perRow <= 0) return -1;
      s->controller = w;
      s->count = c->count;
      s->perRow = c->perRow;
      s->c.toolbar = c->toolbar;
      s->notify = c->notify;
      s->itemId = c->itemId;
      s->strings = c->strings;
      s->strings600 = c->strings600;
      s->itemRect = c->itemRect;
      s->direction = c->direction;
      const std::size_t n = static_cast<std::size_t>(c->count ? c->count : 1);
      s->rects = static_cast<kvp::gdi::Rect*>(std::calloc(n, sizeof(kvp::gdi::Rect)));
      if (c->items) {
        s->items = static_cast<FN_TOOLITEM**>(std::calloc(n, sizeof(FN_TOOLITEM*)));
        if (s->items) std::memcpy(s->items, c->items, static_cast<std::size_t>(c->count) * sizeof(FN_TOOLITEM*));
      } else {
        s->ids = static_cast<std::uint16_t*>(std::calloc(n, sizeof(std::uint16_t)));
        if (s->ids && c->commandIds) std::memcpy(s->ids, c->commandIds, static_cast<std::size_t>(c->count) * 2);
      }
      if (!s->rects || (!s->items && !s->ids)) return -1;
      s->c.popup = create_popup(cs, kvp::WS_EX_TOOLWINDOW, kPopup, s);
      if (!s->c.popup) return -1;
      kvp::usr::set_focus(w);
      ctl_seams().toolbar_set_dropdown(s->c.toolbar, w);
      return 0;
    }
    case kvp::WM_NCDESTROY: {
      const kvp::LRESULT r = kvp::usr::def_window_proc(w, m, wp, lp);
      kvp::usr::set_window_long_ptr(w, 0, 0);
      free_state(s);
      return r;
    }
    default: return kvp::usr::def_window_proc(w, m, wp, lp);
  }
}

extern "C" kvp::LRESULT KVButtonDDChildProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  DropState* s = state_of(w);
  if (!s) {
    if (m != kvp::WM_CREATE) return kvp::usr::def_window_proc(w, m, wp, lp);
    s = static_cast<DropState*>(attach_popup(w, lp));
    if (!s) return -1;
    s->c.popup = w;
    layout(s);
    add_tools(s);
    place(s);
    return 0;
  }
  relay(s->tips, w, m, wp, lp);
  switch (m) {
    case kvp::WM_NOTIFY: {
      auto* info = reinterpret_cast<TipRequest*>(lp);
      if (s->items || !info || info->hdr.code != kvp::TTN_GETDISPINFOW) break;
      std::u16string tip, text;
      const auto id = static_cast<std::uint16_t>(info->hdr.idFrom);
      id_texts(s, id, &tip, &text);
      const std::size_t comma = tip.find(u',');
      if (comma != std::u16string::npos) tip = tip.substr(comma + 1);
      const std::size_t n = tip.size() < 79 ? tip.size() : 79;
      std::memcpy(info->szText, tip.data(), n * sizeof(char16_t));
      info->szText[n] = 0;
      info->lpszText = info->szText;
      return 0;
    }
    case kvp::WM_PAINT: paint(s, w); return 0;
    case kvp::WM_MOUSEMOVE: {
      const std::int32_t i = hit(s, point_of(lp));
      if (s->c.pressed) {
        if (i >= 0 && i != s->selected) {
          if (s->selected >= 0) invalidate_grown(w, s->rects[s->selected], 1);
          invalidate_grown(w, s->rects[i], 1);
          s->selected = i;
          menu_select(s, command_of(s, i), 0x8000);
        }
        return 0;
      }
      if (i < 0 || (s->hotOn && i == s->hot)) return 0;
      if (s->hotOn && s->hot >= 0) frame_face(w, s->rects[s->hot]);
      if (s->items && (s->items[i]->state & 2u)) {
        s->hotOn = false;
        s->hot = -1;
        return 0;
      }
      if (!id_disabled(s, command_of(s, i), true)) raise(w, s->rects[i]);
      kvp::usr::set_timer(w, 0, 300, nullptr);
      s->hot = i;
      s->hotOn = true;
      return 0;
    }
    case kvp::WM_LBUTTONDOWN: {
      const std::int32_t i = hit(s, point_of(lp));
      if (i < 0) return 0;
      if (s->selected >= 0) invalidate_grown(w, s->rects[s->selected], 1);
      invalidate_grown(w, s->rects[i], 1);
      s->selected = i;
      kvp::usr::set_capture(w);
      s->c.pressed = true;
      menu_select(s, command_of(s, i), 0x8000);
      return 0;
    }
    case kvp::WM_LBUTTONUP: {
      if (!s->c.pressed) return 0;
      kvp::usr::release_capture();
      s->c.pressed = false;
      menu_select(s, 0, 0xFFFF);
      const std::int32_t i = hit(s, point_of(lp));
      if (i >= 0) pick(s, i);
      else kvp::usr::post_message(s->controller, kvp::WM_CLOSE, 0, 0);
      return 0;
    }
    case kvp::WM_TIMER: {
      if (cursor_outside(w) && s->hotOn) {
        if (s->hot >= 0) frame_face(w, s->rects[s->hot]);
        s->hotOn = false;
        s->hot = -1;
      }
      return 0;
    }
    case kvp::WM_DESTROY:
      for (std::int32_t i = 0; s->tips && i < s->count; ++i) {
        kvp::ToolInfo ti{};
        ti.cbSize = 40;
        ti.hwnd = w;
        ti.uId = command_of(s, i);
        kvp::usr::send_message(s->tips, kvp::TTM_DELTOOLW, 0, reinterpret_cast<kvp::LPARAM>(&ti));
      }
      kvp::usr::set_window_long_ptr(w, 0, 0);
      return 0;
    default: break;
  }
  return kvp::usr::def_window_proc(w, m, wp, lp);
}


std::int32_t FN_ButtonDDRegister(kvp::HMODULE module) {
  return kvvm::fn::grid::register_pair(module, kController, KVButtonDDProc, kPopup, KVButtonDDChildProc);
}
void FN_ButtonDDUnregister(kvp::HMODULE module) { kvvm::fn::grid::unregister_pair(module, kController, kPopup); }

namespace kvvm::fn::grid {

void frame_face(kvp::HWND w, const kvp::gdi::Rect& r) {
  kvp::HDC dc = kvp::gdi::get_dc(w);
  kvp::HBRUSH face = kvp::gdi::create_solid_brush(kvp::gdi::get_sys_color(kvp::COLOR_BTNFACE));
  kvp::gdi::frame_rect(dc, &r, face);
  kvp::gdi::delete_object(face);
  kvp::gdi::release_dc(w, dc);
}

void raise(kvp::HWND w, const kvp::gdi::Rect& r) {
  kvp::HDC dc = kvp::gdi::get_dc(w);
  osDrawEdge3D(dc, &r, 4, 15);
  kvp::gdi::release_dc(w, dc);
}

bool cursor_outside(kvp::HWND w) {
  kvp::gdi::Point cursor{};
  kvp::usr::get_cursor_pos(&cursor);
  kvp::gdi::Rect box{};
  kvp::usr::get_window_rect(w, &box);
  return !inside(box, cursor);
}

void place_popup(kvp::HWND popup, const kvp::gdi::Rect& item, std::int32_t width, std::int32_t height,
                 std::uint16_t direction) {
  kvp::usr::set_parent(popup, nullptr);
  kvp::usr::bring_window_to_top(popup);
  kvp::gdi::Rect bounds{0, 0, kvp::gdi::get_system_metrics(kvp::SM_CXSCREEN),
                        kvp::gdi::get_system_metrics(kvp::SM_CYSCREEN)};
  if (version4()) kvp::usr::system_parameters_info(kvp::SPI_GETWORKAREA, 0, &bounds, 0);
  const kvp::gdi::Point at = drop_position(item, width, height, direction, bounds);
  kvp::usr::move_window(popup, at.x, at.y, width, height, false);
}

void relay(kvp::HWND tips, kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (!tips || m < kvp::WM_MOUSEFIRST || m > kvp::WM_MOUSEFIRST + 9) return;
  kvp::usr::Message msg{w, m, wp, lp, 0, {0, 0}};
  kvp::usr::send_message(tips, kvp::TTM_RELAYEVENT, 0, reinterpret_cast<kvp::LPARAM>(&msg));
}

bool controller_message(Controller& c, kvp::HWND w, std::uint32_t m, kvp::WPARAM wp) {
  switch (m) {
    case kvp::WM_KILLFOCUS:
      if (reinterpret_cast<kvp::HWND>(wp) == w) return true;
      if (c.pressed) {
        kvp::usr::release_capture();
        c.pressed = false;
      }
      [[fallthrough]];
    case kvp::WM_CLOSE:
      if (!c.closed) {
        c.closed = true;
        kvp::usr::destroy_window(w);
      }
      return true;
    case kvp::WM_PAINT: {
      kvp::usr::PaintStruct ps{};
      kvp::usr::begin_paint(w, &ps);
      kvp::usr::end_paint(w, &ps);
      return true;
    }
    case kvp::WM_DESTROY:
      c.closed = true;
      ctl_seams().toolbar_set_dropdown(c.toolbar, nullptr);
      if (c.popup) kvp::usr::destroy_window(c.popup);
      if (c.ownTips) kvp::usr::destroy_window(c.ownTips);
      c.popup = c.ownTips = nullptr;
      return true;
    default: return false;
  }
}

bool command_disabled(kvp::HWND notify, void* toolbar, std::uint16_t id, bool byToolbar) {
  if (kvp::HMENU menu = kvp::usr::get_menu(notify)) {
    const std::uint32_t st = kvp::usr::get_menu_state(menu, id, kvp::MF_BYCOMMAND);
    if (st != 0xFFFFFFFFu && (st & (kvp::MF_GRAYED | kvp::MF_DISABLED))) return true;
  }
  return byToolbar && (ctl_seams().toolitem_get_state(toolbar, notify, id) & 2u);
}

kvp::gdi::Rect item_rect(std::int32_t i, std::int32_t perRow, std::uint32_t extent) {
  const std::int32_t w = static_cast<std::int32_t>(extent & 0xFFFF), h = static_cast<std::int32_t>(extent >> 16);
  const std::int32_t x = 2 + (i % perRow) * w, y = 2 + (i / perRow) * h;
  return kvp::gdi::Rect{x, y, x + w, y + h};
}

kvp::gdi::Size grid_size(std::int32_t count, std::int32_t perRow, std::uint32_t extent) {
  const std::int32_t w = static_cast<std::int32_t>(extent & 0xFFFF), h = static_cast<std::int32_t>(extent >> 16);
  const std::int32_t rows = count > 0 ? (count + perRow - 1) / perRow : 0;
  return kvp::gdi::Size{perRow * w + 4, 2 + rows * h + 2};
}

kvp::HWND create_popup(const kvp::usr::CreateStruct* cs, std::uint32_t exStyle, const char16_t* className,
                       void* state) {
  return kvp::usr::create_window(exStyle, className, u"", kvp::WS_CHILD | kvp::WS_VISIBLE, cs->x, cs->y, 0, 0,
                                 cs->parent, nullptr, cs->instance, state);
}

void* attach_popup(kvp::HWND popup, kvp::LPARAM lp) {
  const auto* cs = reinterpret_cast<const kvp::usr::CreateStruct*>(lp);
  void* state = cs ? cs->createParams : nullptr;
  if (state) kvp::usr::set_window_long_ptr(popup, 0, reinterpret_cast<std::intptr_t>(state));
  return state;
}

std::int32_t register_pair(kvp::HMODULE module, const char16_t* controller, kvp::WNDPROC proc, const char16_t* popup,
                           kvp::WNDPROC popupProc) {
  std::int32_t ok = 1;
  for (int i = 0; i < 2; ++i) {
    kvp::usr::WindowClass wc{};
    wc.style = kvp::CS_GLOBALCLASS | (i ? kvp::CS_SAVEBITS : 0u);
    wc.proc = i ? popupProc : proc;
    wc.windowExtra = 8;  // the state pointer
    wc.instance = module;
    wc.cursor = kvp::usr::load_stock_cursor(kvp::IDC_ARROW);
    wc.background = reinterpret_cast<void*>(static_cast<std::uintptr_t>(kvp::COLOR_BTNFACE + 1));
    wc.className = i ? popup : controller;
    if (!kvp::usr::register_class(wc)) ok = 0;
  }
  return ok;
}

void unregister_pair(kvp::HMODULE module, const char16_t* controller, const char16_t* popup) {
  kvp::usr::unregister_class(controller, module);
  kvp::usr::unregister_class(popup, module);
}

}  // namespace kvvm::fn::grid
