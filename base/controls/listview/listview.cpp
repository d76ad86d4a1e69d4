// The list-view window "KVListView32_100": its state and the item, column,
// search and sort messages over the model, with the parent's notifications.
#include "base/controls/listview/listview.h"

#include <memory>

#include "base/controls/kvcontrols.h"
#include "base/controls/listview/listmodel.h"
#include "base/os/os.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/ui/input.h"
#include "platform/user/paint.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;
using kvshared::listview::ListItem;
using kvshared::listview::ListModel;

namespace {

constexpr std::uint32_t LVM_FIRST = 0x1000;
constexpr std::uint32_t kClrNone = 0xFFFFFFFFu;

struct KVListViewData {
  kvp::HWND window = nullptr;
  std::uint32_t style = 0;
  kvp::COLORREF background = 0, text = 0, textBackground = 0;
  kvp::HBRUSH brush = nullptr;
  kvp::HFONT font = nullptr;
  bool redraw = true;
  bool dirty = true;
  std::unique_ptr<ListModel> model;
};

KVListViewData* data_of(kvp::HWND w) { return reinterpret_cast<KVListViewData*>(usr::get_window_long_ptr(w, 0)); }

kvp::NmHdr header_of(KVListViewData* d, std::uint32_t code) {
  kvp::NmHdr h{};
  h.hwndFrom = d->window;
  h.idFrom = static_cast<std::uint16_t>(usr::get_dlg_ctrl_id(d->window));
  h.code = code;
  return h;
}

kvp::LRESULT send_parent(KVListViewData* d, void* record) {
  kvp::HWND parent = usr::get_parent(d->window);
  if (!parent) return 0;
  const auto id = static_cast<std::uint16_t>(usr::get_dlg_ctrl_id(d->window));
  return usr::send_message(parent, kvp::WM_NOTIFY, id, reinterpret_cast<kvp::LPARAM>(record));
}

void make_brush(KVListViewData* d) {
  if (d->brush) gdi::delete_object(d->brush);
  d->brush = d->background == kClrNone ? nullptr : gdi::create_solid_brush(d->background);
}

void changed(KVListViewData* d) {
  d->dirty = true;
  if (d->redraw) usr::invalidate_rect(d->window, nullptr, true);
}

KVListViewData* create(kvp::HWND w) {
  auto* d = new KVListViewData();
  d->window = w;
  d->style = static_cast<std::uint32_t>(usr::get_window_long(w, kvp::GWL_STYLE)) | kvp::WS_CLIPSIBLINGS;
  usr::set_window_long(w, kvp::GWL_STYLE, static_cast<std::int32_t>(d->style));
  d->background = gdi::get_sys_color(kvp::COLOR_WINDOW);
  d->text = gdi::get_sys_color(kvp::COLOR_WINDOWTEXT);
  d->textBackground = d->background;
  d->font = static_cast<kvp::HFONT>(gdi::get_stock_object(kvp::ANSI_VAR_FONT));
  make_brush(d);
  d->model = std::make_unique<ListModel>(
      [d](const ListItem& it, std::int32_t sub) {
        // The parent's text: LVN_GETDISPINFOW with a buffer of 260 characters.
        char16_t buffer[260] = {};
        kvp::NmLvDispInfo info{};
        info.hdr = header_of(d, kvp::LVN_GETDISPINFOW);
        info.item.mask = kvp::LVIF_TEXT;
        info.item.iItem = it.index;
        info.item.iSubItem = sub;
        info.item.state = it.state;
        info.item.pszText = buffer;
        info.item.cchTextMax = 260;
        info.item.iImage = it.image;
        info.item.lParam = it.lParam;
        send_parent(d, &info);
        const char16_t* text = info.item.pszText;
        if (!text || text == kvp::LPSTR_TEXTCALLBACKW) return std::u16string();
        std::u16string out;
        for (std::size_t i = 0; i < 259 && text[i]; ++i) out.push_back(text[i]);
        return out;
      },
      [d](std::uint32_t code, std::int32_t item, std::int32_t sub, kvp::LPARAM value) {
        kvp::NmListView nm{};
        nm.hdr = header_of(d, code);
        nm.iItem = item;
        nm.iSubItem = sub;
        nm.lParam = value;
        send_parent(d, &nm);
      });
  d->model->set_view(static_cast<std::int32_t>(d->style & 3));
  return d;
}

void destroy(KVListViewData* d) {
  if (d->brush) gdi::delete_object(d->brush);
  delete d;
}

kvp::LRESULT sort(KVListViewData* d, KVLVCompare compare, kvp::LPARAM value) {
  const std::int32_t r = d->model->sort(compare, value);
  changed(d);
  return r;
}

kvp::LRESULT handle(KVListViewData* d, std::uint32_t msg, kvp::WPARAM wp, kvp::LPARAM lp) {
  kvp::HWND w = d->window;
  ListModel& m = *d->model;
  const auto index = static_cast<std::int32_t>(wp);
  switch (msg) {
    case kvp::WM_CREATE:
      return 0;
    case kvp::WM_DESTROY:
      m.remove_all();
      return usr::def_window_proc(w, msg, wp, lp);
    case kvp::WM_SETREDRAW:
      d->redraw = wp != 0;
      if (d->redraw) usr::invalidate_rect(w, nullptr, true);
      return 0;
    case kvp::WM_SETFONT:
      d->font = reinterpret_cast<kvp::HFONT>(wp);
      changed(d);
      return 0;
    case kvp::WM_GETFONT:
      return reinterpret_cast<kvp::LRESULT>(d->font);
    case kvp::WM_ERASEBKGND: {
      if (!d->brush) return 1;
      gdi::Rect r{};
      usr::get_client_rect(w, &r);
      gdi::fill_rect(reinterpret_cast<kvp::HDC>(wp), &r, d->brush);
      return 1;
    }
    case kvp::WM_STYLECHANGED:
      if (static_cast<std::int32_t>(wp) == kvp::GWL_STYLE && lp) {
        d->style = reinterpret_cast<const usr::StyleStruct*>(lp)->styleNew;
        m.set_view(static_cast<std::int32_t>(d->style & 3));
        changed(d);
      }
      return 0;
    case LVM_FIRST + 0x00:  // LVM_GETBKCOLOR
      return d->background;
    case LVM_FIRST + 0x01:  // LVM_SETBKCOLOR
      d->background = static_cast<kvp::COLORREF>(lp);
      make_brush(d);
      if (d->redraw) usr::invalidate_rect(w, nullptr, true);
      return 1;
    case LVM_FIRST + 0x04:  // LVM_GETITEMCOUNT
      return m.count();
    case LVM_FIRST + 0x08: {  // LVM_DELETEITEM
      const std::int32_t r = m.remove(index);
      if (r) changed(d);
      return r;
    }
    case LVM_FIRST + 0x09:  // LVM_DELETEALLITEMS
      m.remove_all();
      changed(d);
      return 1;
    case LVM_FIRST + 0x0A:  // LVM_GETCALLBACKMASK
      return m.callback_mask();
    case LVM_FIRST + 0x0B:  // LVM_SETCALLBACKMASK
      return m.set_callback_mask(static_cast<std::uint32_t>(wp));
    case LVM_FIRST + 0x0C:  // LVM_GETNEXTITEM
      return m.next_item(index, static_cast<std::uint32_t>(lp & 0xFFFF));
    case LVM_FIRST + 0x1D:  // LVM_GETCOLUMNWIDTH
      return m.column_width(index);
    case LVM_FIRST + 0x23:  // LVM_GETTEXTCOLOR
      return d->text;
    case LVM_FIRST + 0x24:  // LVM_SETTEXTCOLOR
      d->text = static_cast<kvp::COLORREF>(lp);
      if (d->redraw) usr::invalidate_rect(w, nullptr, true);
      return 1;
    case LVM_FIRST + 0x25:  // LVM_GETTEXTBKCOLOR
      return d->textBackground;
    case LVM_FIRST + 0x26:  // LVM_SETTEXTBKCOLOR
      d->textBackground = static_cast<kvp::COLORREF>(lp);
      if (d->redraw) usr::invalidate_rect(w, nullptr, true);
      return 1;
    case LVM_FIRST + 0x2B: {  // LVM_SETITEMSTATE
      const auto* it = reinterpret_cast<const kvp::LvItem*>(lp);
      if (!it) return 0;
      const std::int32_t r = m.set_state(index, it->state, it->stateMask);
      if (r && d->redraw) usr::invalidate_rect(w, nullptr, true);
      return r;
    }
    case LVM_FIRST + 0x2C:  // LVM_GETITEMSTATE
      return m.get_state(index, static_cast<std::uint32_t>(lp));
    case LVM_FIRST + 0x2F:  // LVM_SETITEMCOUNT
      m.reserve(index);
      return 0;
    case LVM_FIRST + 0x30:  // LVM_SORTITEMS
      return sort(d, reinterpret_cast<KVLVCompare>(lp), static_cast<kvp::LPARAM>(wp));
    case LVM_FIRST + 0x32:  // LVM_GETSELECTEDCOUNT
      return m.selected_count();
    case LVM_FIRST + 0x4B:  // LVM_GETITEMW
      return m.get(reinterpret_cast<kvp::LvItem*>(lp));
    case LVM_FIRST + 0x4C: {  // LVM_SETITEMW
      const auto* it = reinterpret_cast<const kvp::LvItem*>(lp);
      if (!it) return 0;
      const std::int32_t r = m.set(*it);
      if (r) changed(d);
      return r;
    }
    case LVM_FIRST + 0x4D: {  // LVM_INSERTITEMW
      const auto* it = reinterpret_cast<const kvp::LvItem*>(lp);
      if (!it) return -1;
      const std::int32_t r = m.insert(*it);
      if (r >= 0) changed(d);
      return r;
    }
    case LVM_FIRST + 0x53: {  // LVM_FINDITEMW
      const auto* f = reinterpret_cast<const kvp::LvFindInfo*>(lp);
      return f ? m.find(index, *f) : -1;
    }
    case LVM_FIRST + 0x57: {  // LVM_GETSTRINGWIDTHW
      const auto* text = reinterpret_cast<const char16_t*>(lp);
      if (!text) return 0;
      kvp::HDC dc = gdi::get_dc(w);
      kvp::HGDIOBJ old = gdi::select_object(dc, d->font);
      gdi::Size s{};
      gdi::get_text_extent_point32(dc, text, -1, &s);
      gdi::select_object(dc, old);
      gdi::release_dc(w, dc);
      return s.cx;
    }
    case LVM_FIRST + 0x5F:  // LVM_GETCOLUMNW
      return m.get_column(index, reinterpret_cast<kvp::LvColumn*>(lp));
    case LVM_FIRST + 0x60: {  // LVM_SETCOLUMNW
      const auto* c = reinterpret_cast<const kvp::LvColumn*>(lp);
      const std::int32_t r = c ? m.set_column(index, *c) : 0;
      if (r) changed(d);
      return r;
    }
    case LVM_FIRST + 0x61: {  // LVM_INSERTCOLUMNW
      const auto* c = reinterpret_cast<const kvp::LvColumn*>(lp);
      const std::int32_t r = c ? m.insert_column(index, *c) : -1;
      if (r >= 0) changed(d);
      return r;
    }
    case LVM_FIRST + 0x1C: {  // LVM_DELETECOLUMN
      const std::int32_t r = m.delete_column(index);
      if (r) changed(d);
      return r;
    }
    case LVM_FIRST + 0x73: {  // LVM_GETITEMTEXTW
      auto* it = reinterpret_cast<kvp::LvItem*>(lp);
      if (!it) return 0;
      kvp::LvItem asked = *it;
      asked.iItem = index;
      const std::int32_t n = m.get_text(&asked);
      return n;
    }
    case LVM_FIRST + 0x74: {  // LVM_SETITEMTEXTW
      const auto* it = reinterpret_cast<const kvp::LvItem*>(lp);
      if (!it) return 0;
      kvp::LvItem set = *it;
      set.iItem = index;
      set.mask = kvp::LVIF_TEXT;
      const std::int32_t r = m.set(set);
      if (r) changed(d);
      return r;
    }
    case KVLVM_SORTITEMS: {
      const auto* r = reinterpret_cast<const KVListViewSort*>(lp);
      return r ? sort(d, r->compare, r->value) : 0;
    }
    default:
      return usr::def_window_proc(w, msg, wp, lp);
  }
}

}  // namespace

extern "C" {

kvp::LRESULT KVListViewProc(kvp::HWND w, std::uint32_t msg, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (msg == kvp::WM_CREATE) {
    KVListViewData* d = create(w);
    usr::set_window_long_ptr(w, 0, reinterpret_cast<std::intptr_t>(d));
    return handle(d, msg, wp, lp);
  }
  KVListViewData* d = data_of(w);
  if (!d) return usr::def_window_proc(w, msg, wp, lp);
  if (msg == kvp::WM_NCDESTROY) {
    const kvp::LRESULT r = usr::def_window_proc(w, msg, wp, lp);
    usr::set_window_long_ptr(w, 0, 0);
    destroy(d);
    return r;
  }
  return handle(d, msg, wp, lp);
}

kvp::LRESULT KVListView_SortItems(kvp::HWND window, KVLVCompare compare, kvp::LPARAM value) {
  KVListViewSort record{compare, value};
  return usr::send_message(window, KVLVM_SORTITEMS, 0, reinterpret_cast<kvp::LPARAM>(&record));
}

std::int32_t KVListView_Register(kvp::HINSTANCE instance) {
  usr::WindowClass wc{};
  // A platform list-view class is copied under the own name where it exists;
  // this platform has none, so the own procedure serves.
  if (kvshared::os::process_values().version4 && usr::get_class_info(nullptr, u"SysListView32", &wc)) {
    wc.style |= 0x4000;
    wc.instance = instance;
    wc.className = u"KVListView32_100";
    return usr::register_class(wc) != 0;
  }
  wc = usr::WindowClass{};
  wc.style = 0x4008;
  wc.proc = KVListViewProc;
  wc.windowExtra = 8;
  wc.instance = instance;
  wc.cursor = kvp::usr::load_stock_cursor(kvp::IDC_ARROW);
  wc.className = u"KVListView32_100";
  return usr::register_class(wc) != 0;
}

void KVListView_Unregister(kvp::HINSTANCE instance) { usr::unregister_class(u"KVListView32_100", instance); }

}  // extern "C"
