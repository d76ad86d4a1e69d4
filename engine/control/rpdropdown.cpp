// The drop-down static part and pop-up list windows of drop-down list
// columns.
#include "engine/control/rpdropdown.h"

#include "engine/control/rpeditctrl.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "engine/buildvariant.h"
#include "engine/definition/rpobject.h"
#include "engine/instance/rpctrlif.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/text/text.h"
#include "platform/ui/input.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/scroll.h"
#include "platform/user/timer.h"
#include "platform/user/user.h"

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;
using gdi::Rect;
using kvp::HWND;
using kvp::LPARAM;
using kvp::LRESULT;
using kvp::WPARAM;

namespace {

constexpr const char16_t* kColumnProperty = u"rpprop";
constexpr std::uintptr_t kAutoScrollTimer = 2;
constexpr std::uint32_t kAutoScrollPeriod = 100;
constexpr std::uint32_t kTypeAheadPause = 1000;
constexpr std::size_t kTypedLimit = 19;
constexpr std::int32_t kGrowBy = 20;
constexpr std::int32_t kOpenList = 64, kCloseList = 128;

char16_t upper(char16_t c) { return kvp::text::char_upper(c); }

bool starts_with_nocase(const std::u16string& text, const std::u16string& prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (upper(text[i]) != upper(prefix[i])) return false;
  return true;
}

// The report window that a child window of a report belongs to: its
// parent, or for a pop-up its owner.
HWND report_window_of(HWND window) {
  HWND parent = usr::get_parent(window);
  return parent ? parent : usr::get_window(window, kvp::GW_OWNER);
}

// The column's control id: its editor entry + 10.
std::uintptr_t control_id(HWND window) {
  return reinterpret_cast<std::uintptr_t>(usr::get_prop(window, kColumnProperty)) + 10;
}

void send_command(HWND from, std::uint16_t code) {
  HWND report = report_window_of(from);
  if (!report) return;
  const WPARAM wp = (control_id(from) & 0xFFFF) | (static_cast<WPARAM>(code) << 16);
  usr::send_message(report, kvp::WM_COMMAND, wp, reinterpret_cast<LPARAM>(from));
}

RPRowpane* report_of(RPInstance* r) { return r ? r->report : nullptr; }

std::int32_t row_height_of(HWND window, kvp::HFONT font) {
  kvp::HDC dc = gdi::get_dc(window);
  if (!dc) return 0;
  kvp::HGDIOBJ old = font ? gdi::select_object(dc, font) : nullptr;
  gdi::TextMetric tm{};
  const bool ok = gdi::get_text_metrics(dc, &tm);
  if (old) gdi::select_object(dc, old);
  gdi::release_dc(window, dc);
  return ok ? tm.tmHeight + tm.tmExternalLeading + 1 : 0;
}

// ---------------------------------------------------------------- the list

class RPListBoxCtrl final : public RPEditorWindowCtrl {
 public:

  void Create(HWND w, RPInstance* r) {
    window = w;
    instance = r;
    const auto style = static_cast<std::uint32_t>(usr::get_window_long(w, kvp::GWL_STYLE));
    vscroll = (style & kvp::WS_VSCROLL) != 0;
    sorted = (style & RP_LB_SORTED) != 0;
    keepOpen = (style & RP_LB_KEEPOPEN) != 0;
    rtl = (style & RP_LB_RTL) != 0;
    Rect c{};
    usr::get_client_rect(w, &c);
    width = c.right;
    height = c.bottom;
    rowHeight = row_height_of(w, nullptr);
    Layout();
  }

  LRESULT WindowProc(std::uint32_t message, WPARAM wp, LPARAM lp) {
    switch (message) {
      case kvp::WM_SIZE:
        width = static_cast<std::int16_t>(lp & 0xFFFF);
        height = static_cast<std::int16_t>((lp >> 16) & 0xFFFF);
        Layout();
        return 0;
      case kvp::WM_ACTIVATE: return 0;
      case kvp::WM_PAINT: Paint(); return 0;
      case kvp::WM_ERASEBKGND: {
        auto dc = reinterpret_cast<kvp::HDC>(wp);
        Rect c{};
        usr::get_client_rect(window, &c);
        HWND report = report_window_of(window);
        auto brush = report ? reinterpret_cast<kvp::HBRUSH>(usr::send_message(
                                  report, kvp::WM_CTLCOLORLISTBOX, wp, reinterpret_cast<LPARAM>(window)))
                            : nullptr;
        gdi::fill_rect(dc, &c, brush ? brush : gdi::get_sys_color_brush(kvp::COLOR_WINDOW));
        return 1;
      }
      case kvp::WM_MOUSEACTIVATE: return kvp::MA_NOACTIVATE;
      case kvp::WM_SETFONT: {
        font = reinterpret_cast<kvp::HFONT>(wp);
        if (lp) usr::invalidate_rect(window, nullptr, true);
        const std::int32_t h = row_height_of(window, font);
        if (h != rowHeight) {
          rowHeight = h;
          Layout();
        }
        return 0;
      }
      case kvp::WM_TIMER:
        if (wp == kAutoScrollTimer && !tracking) {
          gdi::Point p{};
          usr::get_cursor_pos(&p);
          usr::screen_to_client(window, &p);
          Track(p.x, p.y);
        }
        return 0;
      case kvp::WM_VSCROLL:
        Scroll(static_cast<std::int32_t>(wp & 0xFFFF), static_cast<std::int16_t>((wp >> 16) & 0xFFFF));
        return 0;
      case kvp::WM_MOUSEMOVE:
        if (captured && !tracking) Track(static_cast<std::int16_t>(lp & 0xFFFF), static_cast<std::int16_t>(lp >> 16));
        return 0;
      case kvp::WM_LBUTTONDOWN:
        Track(static_cast<std::int16_t>(lp & 0xFFFF), static_cast<std::int16_t>(lp >> 16));
        captured = true;
        usr::set_capture(window);
        usr::set_timer(window, kAutoScrollTimer, kAutoScrollPeriod, nullptr);
        return 0;
      case kvp::WM_LBUTTONUP:
        usr::kill_timer(window, kAutoScrollTimer);
        if (captured) {
          captured = false;
          usr::release_capture();
          if (!keepOpen) usr::show_window(window, kvp::SW_HIDE);
          send_command(window, RP_DD_SELECTION_CHANGED);
        }
        return 0;
      case RP_LB_ADD: return Add(reinterpret_cast<const char16_t*>(lp));
      case RP_LB_FINDEXACT: {
        const auto* text = reinterpret_cast<const char16_t*>(lp);
        if (!text) return -1;
        for (std::size_t i = static_cast<std::size_t>(std::max<std::intptr_t>(0, static_cast<std::intptr_t>(wp)));
             i < items.size(); ++i)
          if (items[i] == text) return static_cast<LRESULT>(i);
        return -1;
      }
      case RP_LB_COUNT: return Count();
      case RP_LB_GETSEL: return selection;
      case RP_LB_GETSELTEXT: {
        auto* buffer = reinterpret_cast<char16_t*>(lp);
        const auto size = static_cast<std::size_t>(wp);
        if (buffer && size) buffer[0] = 0;
        if (selection < 0 || selection >= Count()) return -1;
        const std::u16string& t = items[static_cast<std::size_t>(selection)];
        if (buffer && size) {
          const std::size_t n = std::min(t.size(), size - 1);
          std::memcpy(buffer, t.data(), n * sizeof(char16_t));
          buffer[n] = 0;
        }
        return static_cast<LRESULT>(t.size());
      }
      case RP_LB_RESET:
        items.clear();
        selection = -1;
        Layout();
        usr::invalidate_rect(window, nullptr, true);
        return 0;
      case RP_LB_SETSEL: return Select(static_cast<std::int32_t>(static_cast<std::intptr_t>(wp)));
      case RP_LB_SORT:
        if (items.size() >= 2 && sorted)
          std::stable_sort(items.begin(), items.end(), [](const std::u16string& a, const std::u16string& b) {
            return rpLBSortCmp(a.c_str(), b.c_str()) < 0;
          });
        return 0;
      case RP_LB_FINDCHAR: {
        const std::int32_t n = Count();
        if (n == 0) return -1;
        const char16_t c = upper(static_cast<char16_t>(wp));
        for (std::int32_t k = 1; k <= n; ++k) {
          const std::int32_t i = ((selection < 0 ? -1 : selection) + k) % n;
          const std::u16string& t = items[static_cast<std::size_t>(i)];
          if (!t.empty() && upper(t[0]) == c) return i;
        }
        return -1;
      }
      case RP_LB_SELECTPREFIX: {
        const auto* text = reinterpret_cast<const char16_t*>(lp);
        if (!text) return -1;
        const std::u16string prefix(text);
        std::int32_t found = -1;
        for (std::int32_t i = std::max<std::int32_t>(0, static_cast<std::int32_t>(wp)); i < Count() && found < 0; ++i)
          if (starts_with_nocase(items[static_cast<std::size_t>(i)], prefix)) found = i;
        const std::int32_t old = selection;
        if (found >= 0 && items[static_cast<std::size_t>(found)].size() == prefix.size()) selection = found;
        else selection = -1;
        InvalidateRow(old);
        InvalidateRow(selection);
        return found;
      }
      case RP_LB_SHOWINDEX: {
        const auto index = static_cast<std::int32_t>(static_cast<std::intptr_t>(wp));
        if (index >= Count()) return -1;
        ScrollTo(std::max(0, index));
        const std::int32_t old = selection;
        selection = -1;
        InvalidateRow(old);
        return index;
      }
      case RP_LB_FINDPREFIX: {
        const auto* text = reinterpret_cast<const char16_t*>(lp);
        if (!text) return -1;
        const std::u16string prefix(text);
        const std::int32_t n = Count();
        for (std::int32_t i = selection + 1; i < n; ++i)
          if (starts_with_nocase(items[static_cast<std::size_t>(i)], prefix)) return i;
        if (prefix.size() == 1)
          for (std::int32_t i = 0; i <= std::min(selection, n - 1); ++i)
            if (starts_with_nocase(items[static_cast<std::size_t>(i)], prefix)) return i;
        return -1;
      }
      default: return usr::def_window_proc(window, message, wp, lp);
    }
  }

  std::int32_t Count() const { return static_cast<std::int32_t>(items.size()); }

  std::int32_t Add(const char16_t* text) {
    if (Count() == capacity) {
      capacity += kGrowBy;
      items.reserve(static_cast<std::size_t>(capacity));
    }
    items.emplace_back(text ? text : u"");
    Layout();
    return Count() - 1;
  }

  void Layout() {
    visibleRows = rowHeight > 0 ? height / rowHeight : 0;
    allVisible = visibleRows >= Count();
    if (vscroll && Count() > visibleRows) {
      top = std::clamp(top, 0, Count() - visibleRows);
      usr::set_scroll_range(window, kvp::SB_VERT, 0, Count() - visibleRows, false);
      usr::set_scroll_pos(window, kvp::SB_VERT, top, true);
    } else {
      top = 0;
      if (vscroll) usr::set_scroll_range(window, kvp::SB_VERT, 0, 0, true);
    }
  }

  Rect RowRect(std::int32_t index) const {
    const std::int32_t y = (index - top) * rowHeight;
    return Rect{0, y, width, y + rowHeight};
  }

  void InvalidateRow(std::int32_t index) {
    if (index < top || index >= top + visibleRows || index >= Count()) return;
    const Rect r = RowRect(index);
    usr::invalidate_rect(window, &r, true);
  }

  // A new top row, clamped; the contents scroll with it.
  void SetTop(std::int32_t wanted) {
    if (allVisible || visibleRows <= 0) return;
    const std::int32_t limit = std::max(0, Count() - visibleRows);
    const std::int32_t next = std::clamp(wanted, 0, limit);
    if (next == top) return;
    const std::int32_t old = top;
    top = next;
    usr::set_scroll_pos(window, kvp::SB_VERT, top, true);
    const Rect area{0, 0, width, visibleRows * rowHeight};
    gdi::scroll_window_ex(window, 0, (old - next) * rowHeight, &area, &area, nullptr, nullptr, 0x0002);
    usr::update_window(window);
  }

  void Scroll(std::int32_t code, std::int32_t position) {
    switch (code) {
      case 0: SetTop(top - 1); break;
      case 1: SetTop(top + 1); break;
      case 2: SetTop(top - visibleRows); break;
      case 3: SetTop(top + visibleRows); break;
      case 4:
      case 5: SetTop(position); break;
      case 6: SetTop(0); break;
      case 7: SetTop(Count() - visibleRows); break;
      default: break;
    }
  }

  // Brings a row into view.
  void ScrollTo(std::int32_t index) {
    if (index < top) SetTop(index);
    else if (visibleRows > 0 && index >= top + visibleRows) SetTop(index - visibleRows + 1);
  }

  LRESULT Select(std::int32_t index) {
    if (index >= Count()) return -1;
    const std::int32_t old = selection;
    selection = index < 0 ? -1 : index;
    InvalidateRow(old);
    if (selection >= 0) {
      InvalidateRow(selection);
      ScrollTo(selection);
    } else {
      Scroll(kvp::SB_ENDSCROLL, 0);
    }
    return selection;
  }

  void Track(std::int32_t x, std::int32_t y) {
    (void)x;
    if (Count() == 0 || rowHeight <= 0) return;
    tracking = true;
    std::int32_t target;
    if (y < 0) {
      target = std::max(0, top - 1);
      Scroll(kvp::SB_LINEUP, 0);
    } else if (y >= visibleRows * rowHeight) {
      target = std::min(Count() - 1, top + visibleRows);
      Scroll(kvp::SB_LINEDOWN, 0);
    } else {
      target = std::min(Count() - 1, top + y / rowHeight);
    }
    if (target != selection) {
      const std::int32_t old = selection;
      selection = target;
      InvalidateRow(old);
      if (target >= top && target < top + visibleRows) InvalidateRow(target);
      else ScrollTo(target);
    }
    tracking = false;
  }

  void Paint() {
    kvp::usr::PaintStruct ps{};
    kvp::HDC dc = usr::begin_paint(window, &ps);
    if (!dc) return;
    kvp::HGDIOBJ old = font ? gdi::select_object(dc, font) : nullptr;
    gdi::set_bk_mode(dc, kvp::TRANSPARENT);
    for (std::int32_t i = top; i < Count() && i < top + visibleRows + 1; ++i) {
      Rect row = RowRect(i);
      if (row.bottom <= ps.rcPaint.top || row.top >= ps.rcPaint.bottom) continue;
      if (i == selection) {
        gdi::fill_rect(dc, &row, gdi::get_sys_color_brush(kvp::COLOR_HIGHLIGHT));
        gdi::set_text_color(dc, gdi::get_sys_color(kvp::COLOR_HIGHLIGHTTEXT));
      } else {
        gdi::set_text_color(dc, gdi::get_sys_color(kvp::COLOR_WINDOWTEXT));
      }
      std::uint32_t format = kvp::DT_SINGLELINE | kvp::DT_NOPREFIX | kvp::DT_END_ELLIPSIS;
      if (rtl) format |= kvp::DT_RIGHT | kvp::DT_RTLREADING;
      const std::u16string& t = items[static_cast<std::size_t>(i)];
      gdi::draw_text(dc, t.c_str(), static_cast<int>(t.size()), &row, format);
    }
    if (old) gdi::select_object(dc, old);
    usr::end_paint(window, &ps);
  }

  RPInstance* instance = nullptr;
  kvp::HFONT font = nullptr;
  std::int32_t visibleRows = 0, top = 0, width = 0, height = 0, rowHeight = 0, selection = -1;
  bool allVisible = true, vscroll = false, sorted = false, keepOpen = false, captured = false, tracking = false;
  bool rtl = false;
  std::int32_t capacity = 0;
  std::vector<std::u16string> items;
};

// ---------------------------------------------------------------- the static part

class RPStaticCtrl final : public RPEditorWindowCtrl {
 public:

  void Create(HWND w, RPInstance* r) {
    window = w;
    instance = r;
    Rect c{};
    usr::get_client_rect(w, &c);
    width = c.right;
    height = c.bottom;
  }

  LRESULT WindowProc(std::uint32_t message, WPARAM wp, LPARAM lp) {
    switch (message) {
      case kvp::WM_SIZE:
        width = static_cast<std::int16_t>(lp & 0xFFFF);
        height = static_cast<std::int16_t>((lp >> 16) & 0xFFFF);
        return 0;
      case kvp::WM_SETFOCUS:
      case kvp::WM_KILLFOCUS:
        usr::invalidate_rect(window, nullptr, false);
        usr::update_window(window);
        return 0;
      case kvp::WM_SETTEXT: {
        const auto* t = reinterpret_cast<const char16_t*>(lp);
        text = t ? t : u"";
        hasText = true;
        usr::invalidate_rect(window, nullptr, true);
        return 1;
      }
      case kvp::WM_GETTEXT: {
        auto* buffer = reinterpret_cast<char16_t*>(lp);
        const auto size = static_cast<std::size_t>(wp);
        if (!buffer || size == 0) return 0;
        const std::size_t n = std::min(text.size(), size - 1);
        std::memcpy(buffer, text.data(), n * sizeof(char16_t));
        buffer[n] = 0;
        return static_cast<LRESULT>(n);
      }
      case kvp::WM_GETTEXTLENGTH: return static_cast<LRESULT>(text.size());
      case kvp::WM_PAINT: Paint(); return 0;
      case kvp::WM_SETFONT:
        font = reinterpret_cast<kvp::HFONT>(wp);
        if (lp) usr::invalidate_rect(window, nullptr, true);
        return 0;
      case kvp::WM_GETDLGCODE: return 7;
      case kvp::WM_CHAR: TypeAhead(static_cast<char16_t>(wp)); return 0;
      case kvp::WM_LBUTTONDOWN: {
        if (!list) return 0;
        const bool hidden = !usr::is_window_visible(list);
        if (RPRowpane* p = report_of(instance)) p->OpenCloseDropDown(hidden ? kOpenList : kCloseList, list, window);
        return 0;
      }
      case RP_ST_ATTACH:
        list = reinterpret_cast<HWND>(wp);
        codeTable = lp != 0;
        return 0;
      case RP_ST_SHOWSORT: usr::invalidate_rect(window, nullptr, true); return 0;
      case RP_ST_RTL: rtl = wp != 0; return 0;
      default: return usr::def_window_proc(window, message, wp, lp);
    }
  }

  // The typed characters search the list (or, for a drop-down report, the
  // child report) for the first entry that begins with them.
  void TypeAhead(char16_t c) {
    if (!c || !list) return;
    const std::uint32_t now = usr::get_tick_count();
    if (!typedBefore || now - lastTyped >= kTypeAheadPause) typed.clear();
    if (typed.size() >= kTypedLimit) typed.clear();
    typed += c;
    typedBefore = true;
    lastTyped = now;
    const char16_t single[2] = {c, 0};
    if (codeTable) {
      RPRowpane* p = report_of(instance);
      if (p && !p->FilterDropDownList(list, typed.c_str()) && typed.size() > 1) {
        typed.assign(1, c);
        p->FilterDropDownList(list, single);
      }
      send_command(window, RP_DD_CHANGE_STARTING);
      send_command(window, RP_DD_SELECTION_CHANGED);
      return;
    }
    send_command(window, RP_DD_CHANGE_STARTING);
    LRESULT found = usr::send_message(list, RP_LB_FINDPREFIX, 0, reinterpret_cast<LPARAM>(typed.c_str()));
    if (found < 0 && typed.size() > 1) {
      typed.assign(1, c);
      found = usr::send_message(list, RP_LB_FINDPREFIX, 0, reinterpret_cast<LPARAM>(single));
    }
    if (found < 0) {
      typed.clear();
      return;
    }
    usr::send_message(list, RP_LB_SETSEL, static_cast<WPARAM>(found), 0);
    send_command(window, RP_DD_SELECTION_CHANGED);
  }

  void Paint() {
    kvp::usr::PaintStruct ps{};
    kvp::HDC dc = usr::begin_paint(window, &ps);
    if (!dc) return;
    if (!text.empty()) {
      HWND report = report_window_of(window);
      if (report) usr::send_message(report, kvp::WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                    reinterpret_cast<LPARAM>(window));
      kvp::HGDIOBJ old = font ? gdi::select_object(dc, font) : nullptr;
      Rect area{0, -1, width + 1, height + 1};
      const bool highlight = usr::get_focus() == window && !(list && usr::is_window_visible(list));
      if (highlight) {
        gdi::fill_rect(dc, &area, gdi::get_sys_color_brush(kvp::COLOR_HIGHLIGHT));
        gdi::set_text_color(dc, gdi::get_sys_color(kvp::COLOR_HIGHLIGHTTEXT));
      } else {
        kvp::HBRUSH back = gdi::create_solid_brush(gdi::get_bk_color(dc));
        gdi::fill_rect(dc, &area, back);
        gdi::delete_object(back);
      }
      gdi::set_bk_mode(dc, kvp::TRANSPARENT);
      Rect textArea{1, area.top, area.right, area.bottom};
      std::uint32_t format = kvp::DT_SINGLELINE | kvp::DT_NOPREFIX | kvp::DT_NOCLIP;
      if (rtl) format |= kvp::DT_RIGHT | kvp::DT_RTLREADING;
      gdi::draw_text(dc, text.c_str(), static_cast<int>(text.size()), &textArea, format);
      if (highlight) {
        const Rect frame{0, 0, width - 1, height - 1};
        gdi::draw_focus_rect(dc, &frame);
      }
      if (old) gdi::select_object(dc, old);
    }
    usr::end_paint(window, &ps);
  }

  RPInstance* instance = nullptr;
  std::u16string text;
  bool hasText = false;
  kvp::HFONT font = nullptr;
  std::int32_t width = 0, height = 0;
  HWND list = nullptr;
  bool codeTable = false, rtl = false;
  bool typedBefore = false;
  std::uint32_t lastTyped = static_cast<std::uint32_t>(INT32_MAX);
  std::u16string typed;
};

template <class T>
T* object_of(HWND window) {
  return reinterpret_cast<T*>(usr::get_window_long_ptr(window, 0));
}

template <class T>
LRESULT dispatch(HWND window, std::uint32_t message, WPARAM wp, LPARAM lp) {
  if (T* o = object_of<T>(window)) {
    if (message == kvp::WM_DESTROY) {
      if constexpr (std::is_same_v<T, RPListBoxCtrl>) {
        usr::kill_timer(window, kAutoScrollTimer);
        usr::remove_prop(window, kColumnProperty);
      }
      usr::set_window_long_ptr(window, 0, 0);
      delete o;
      return 0;
    }
    return o->WindowProc(message, wp, lp);
  }
  if (message == kvp::WM_CREATE) {
    auto* cs = reinterpret_cast<const usr::CreateStruct*>(lp);
    T* o = new T();
    if (o) {
      usr::set_window_long_ptr(window, 0, reinterpret_cast<std::intptr_t>(o));
      o->Create(window, cs ? static_cast<RPInstance*>(cs->createParams) : nullptr);
    }
  }
  return usr::def_window_proc(window, message, wp, lp);
}

}  // namespace

LRESULT rpWinProcStatic(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  return dispatch<RPStaticCtrl>(window, message, wParam, lParam);
}

LRESULT rpWinProcListbox(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  return dispatch<RPListBoxCtrl>(window, message, wParam, lParam);
}

std::int32_t rpLBSortCmp(const char16_t* first, const char16_t* second) {
  const std::u16string_view a(first ? first : u""), b(second ? second : u"");
  return a < b ? -1 : a == b ? 0 : 1;
}

void rpInstallDropDownWindows() { rpSetDropDownWindowProcs(rpWinProcListbox, rpWinProcStatic); }

RPListBoxState rpListBoxState(HWND list) {
  const std::u16string name = list && usr::is_window(list) ? usr::get_class_name(list) : std::u16string();
  auto* o = name == kvengine::kListBoxClass ? object_of<RPListBoxCtrl>(list) : nullptr;
  if (!o) return {-1, -1, -1, -1, -1};
  return {o->capacity, o->top, o->visibleRows, o->Count(), o->rowHeight};
}
