#include "base/controls/foldertab/foldertab.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "base/controls/kvcontrols.h"
#include "base/os/os.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/paint.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

namespace {

constexpr const char16_t* kClassName = u"KVTabCtrl120";
constexpr const char16_t* kStore = u"KVStore";
constexpr std::int32_t kGap = 8;

struct Tab {
  std::u16string text;
  KVTabCtrlItem item{};  // the record handed to the parent; its text points at `text`
};

struct KVTabCtrlData {
  std::int32_t values[5] = {};  // the creation values; [2] is the strip height
  std::vector<Tab*> tabs;
  std::int32_t gap = kGap;
};

KVTabCtrlData* data_of(kvp::HWND w) { return static_cast<KVTabCtrlData*>(usr::get_prop(w, kStore)); }

Tab* find(KVTabCtrlData* d, kvp::WPARAM key) {
  for (Tab* t : d->tabs) {
    if (t->item.key == static_cast<std::uint32_t>(key)) return t;
  }
  return nullptr;
}

kvp::HFONT tab_font(kvp::HDC dc, bool bold) {
  gdi::LogFont lf{};
  lf.lfHeight = -((8 * gdi::get_device_caps(dc, kvp::LOGPIXELSY) + 36) / 72);
  lf.lfWeight = bold ? 700 : 400;
  lf.lfQuality = 2;
  lf.lfCharSet = 0;
  const std::u16string face = u"Tahoma";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  return gdi::create_font_indirect(&lf);
}

// Every tab is as wide as the text with the most characters, in bold Tahoma.
void layout(kvp::HWND w, KVTabCtrlData* d) {
  const Tab* longest = nullptr;
  for (const Tab* t : d->tabs) {
    if (!longest || t->text.size() > longest->text.size()) longest = t;
  }
  std::int32_t width = 10;
  if (longest && !longest->text.empty()) {
    kvp::HDC dc = gdi::get_dc(w);
    kvp::HFONT font = tab_font(dc, true);
    kvp::HGDIOBJ old = gdi::select_object(dc, font);
    gdi::Size s{};
    gdi::get_text_extent_point32(dc, longest->text.c_str(), static_cast<int>(longest->text.size()), &s);
    gdi::select_object(dc, old);
    gdi::delete_object(font);
    gdi::release_dc(w, dc);
    width = s.cx;
  }
  std::int32_t x = 0;
  for (Tab* t : d->tabs) {
    t->item.left = x;
    t->item.top = 3;
    t->item.right = x + width + d->gap;
    t->item.bottom = d->values[2] - 3;
    x = t->item.right;
  }
}

void broadcast(kvp::HWND w, std::uint32_t message) {
  KVTabBroadcast record{0, message, 0, 0};
  usr::enum_child_windows(w, [&](kvp::HWND child) {
    KVTabMsgAllChildren(child, reinterpret_cast<kvp::LPARAM>(&record));
    return true;
  });
}

kvp::LRESULT notify(kvp::HWND w, std::uint32_t code, Tab* t) {
  kvp::HWND parent = usr::get_parent(w);
  return parent ? usr::send_message(parent, code, t->item.key, reinterpret_cast<kvp::LPARAM>(&t->item)) : 0;
}

void show_folder(kvp::HWND folder, std::int32_t command) {
  if (!folder) return;
  if (command != kvp::SW_HIDE) {
    usr::enum_child_windows(folder, [&](kvp::HWND child) {
      KVTabShowChildWindows(child, command);
      return true;
    });
  }
  usr::show_window(folder, command);
}

void click(kvp::HWND w, KVTabCtrlData* d, std::int32_t x, std::int32_t y) {
  Tab* hit = nullptr;
  for (Tab* t : d->tabs) {
    if (x >= t->item.left && x < t->item.right && y >= t->item.top && y < t->item.bottom) {
      hit = t;
      break;
    }
  }
  if (!hit || (hit->item.flags & 0x1)) return;
  if (notify(w, KVTAB_N_SELCHANGING, hit) != 0) return;
  if (!(hit->item.flags & 0x200)) {
    notify(w, KVTAB_N_CREATEFOLDER, hit);
    broadcast(w, KVTAB_LAYOUT);
  }
  for (Tab* t : d->tabs) {
    if (t == hit) {
      t->item.flags |= 0x1;
      show_folder(t->item.folder, kvp::SW_SHOW);
    } else {
      t->item.flags &= ~0x1u;
      show_folder(t->item.folder, kvp::SW_HIDE);
    }
  }
  usr::invalidate_rect(w, nullptr, false);
  usr::update_window(w);
}

void outline(kvp::HDC dc, std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
  gdi::move_to_ex(dc, l, b, nullptr);
  gdi::line_to(dc, l, t + 4);
  gdi::line_to(dc, l + 4, t);
  gdi::line_to(dc, r - 4, t);
  gdi::line_to(dc, r, t + 4);
  gdi::line_to(dc, r, b);
}

void paint(kvp::HWND w, KVTabCtrlData* d) {
  usr::PaintStruct ps{};
  kvp::HDC dc = usr::begin_paint(w, &ps);
  if (!dc) return;
  kvp::HPEN white = gdi::create_pen(kvp::PS_SOLID, 1, 0xFFFFFF);
  kvp::HPEN shadow = gdi::create_pen(kvp::PS_SOLID, 1, gdi::get_sys_color(kvp::COLOR_BTNSHADOW));
  kvp::HPEN face = gdi::create_pen(kvp::PS_SOLID, 1, gdi::get_sys_color(kvp::COLOR_BTNFACE));
  kvp::HBRUSH faceBrush = gdi::create_solid_brush(gdi::get_sys_color(kvp::COLOR_BTNFACE));
  kvp::HGDIOBJ startPen = gdi::select_object(dc, white);
  gdi::select_object(dc, startPen);
  gdi::Rect r{};
  usr::get_client_rect(w, &r);
  r.right -= 1;
  r.bottom -= 1;
  // Without tabs the frame starts at the strip's height.
  const std::int32_t tabHeight =
      d->tabs.empty() ? d->values[2] : d->tabs.back()->item.bottom - d->tabs.back()->item.top;
  r.top += tabHeight;
  const std::int32_t lastRight = d->tabs.empty() ? r.left : d->tabs.back()->item.right;
  for (int k = 0; k < 2; ++k) {
    r.left += 1, r.top += 1, r.right -= 1, r.bottom -= 1;
    gdi::select_object(dc, white);
    gdi::move_to_ex(dc, r.left, r.top, nullptr);
    gdi::line_to(dc, std::min(lastRight, r.right), r.top);
    gdi::select_object(dc, shadow);
    gdi::line_to(dc, r.right, r.top);
  }
  for (std::size_t i = 0; i < d->tabs.size(); ++i) {
    const KVTabCtrlItem& t = d->tabs[i]->item;
    const bool last = i + 1 == d->tabs.size();
    const bool selected = (t.flags & 0x1) != 0;
    const std::int32_t right = last ? t.right - 1 : t.right;
    const gdi::Rect fill{t.left, t.top - 1, right, t.bottom + 1};
    gdi::fill_rect(dc, &fill, faceBrush);
    gdi::select_object(dc, startPen);
    outline(dc, t.left, t.top, right, t.bottom);
    if (selected) {
      gdi::select_object(dc, face);
      for (std::int32_t y = t.bottom + 1; y <= t.bottom + 3; ++y) {
        gdi::move_to_ex(dc, t.left + 2, y, nullptr);
        gdi::line_to(dc, right - 2, y);
      }
    } else {
      gdi::move_to_ex(dc, right, t.bottom, nullptr);
      gdi::line_to(dc, t.left, t.bottom);
    }
    std::int32_t l = t.left, tp = t.top, rr = right;
    for (int k = 0; k < (selected ? 2 : 1); ++k) {
      l += 1, tp += 1, rr -= 1;
      gdi::select_object(dc, white);
      gdi::move_to_ex(dc, l, t.bottom, nullptr);
      gdi::line_to(dc, l, tp + 4);
      gdi::line_to(dc, l + 4, tp);
      gdi::line_to(dc, rr - 4, tp);
      gdi::select_object(dc, shadow);
      gdi::move_to_ex(dc, rr, tp + 4, nullptr);
      gdi::line_to(dc, rr, t.bottom + 1);
    }
    kvp::HFONT font = tab_font(dc, selected);
    kvp::HGDIOBJ oldFont = gdi::select_object(dc, font);
    gdi::set_bk_mode(dc, kvp::TRANSPARENT);
    gdi::set_text_color(dc, gdi::get_sys_color(kvp::COLOR_BTNTEXT));
    gdi::Rect text{t.left, t.top, t.right, t.bottom};
    gdi::draw_text(dc, d->tabs[i]->text.c_str(), -1, &text, kvp::DT_SINGLELINE | kvp::DT_CENTER | kvp::DT_VCENTER);
    gdi::select_object(dc, oldFont);
    gdi::delete_object(font);
  }
  gdi::select_object(dc, startPen);
  gdi::delete_object(white);
  gdi::delete_object(shadow);
  gdi::delete_object(face);
  gdi::delete_object(faceBrush);
  usr::end_paint(w, &ps);
}

void destroy_record(kvp::HWND w) {
  KVTabCtrlData* d = data_of(w);
  usr::remove_prop(w, kStore);
  if (!d) return;
  for (Tab* t : d->tabs) delete t;
  delete d;
}

struct Hookup {
  Hookup() {
    kvshared::controls::add_class_registrar(
        kClassName, [] { return kvshared::foldertab::KVTabCtrl_Register(kvshared::os::module_handle()) != 0; },
        [] { kvshared::foldertab::KVTabCtrl_Unregister(kvshared::os::module_handle()); });
  }
};
__attribute__((init_priority(1900))) Hookup g_hookup;

}  // namespace

extern "C" {

kvp::LRESULT kvTabProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_CREATE) {
    auto* d = new (std::nothrow) KVTabCtrlData();
    if (d) {
      // A missing creation parameter counts as five zeros.
      const auto* cs = reinterpret_cast<const usr::CreateStruct*>(lp);
      if (cs && cs->createParams) {
        const auto* v = static_cast<const std::int32_t*>(cs->createParams);
        std::copy(v, v + 5, d->values);
      }
      usr::set_prop(w, kStore, d);
    }
    return 0;
  }
  KVTabCtrlData* d = data_of(w);
  switch (m) {
    case kvp::WM_DESTROY:
    {
      // Every descendant, gathered first: destroying a folder takes its children with it.
      std::vector<kvp::HWND> children;
      usr::enum_child_windows(w, [&](kvp::HWND child) {
        children.push_back(child);
        return true;
      });
      for (kvp::HWND child : children) {
        if (usr::is_window(child)) KVTabCloseChildWindows(child, 0);
      }
    }
      destroy_record(w);
      return 0;
    case kvp::WM_SIZE:
      if (d && lp != 0) {
        usr::invalidate_rect(w, nullptr, true);
        usr::post_message(w, KVTAB_BROADCAST, 0, KVTAB_LAYOUT);
      }
      return 0;
    case kvp::WM_PAINT:
      if (!d) return 0;
      paint(w, d);
      return 0;
    case kvp::WM_LBUTTONDOWN:
      if (d) click(w, d, static_cast<std::uint16_t>(lp & 0xFFFF), static_cast<std::uint16_t>((lp >> 16) & 0xFFFF));
      return 0;
    case kvp::WM_COMMAND:
    case kvp::WM_MOUSEMOVE:
      return 0;
    case KVTAB_ADDTAB: {
      const auto* in = reinterpret_cast<const KVTabCtrlItem*>(lp);
      if (!d || !in) return 0;
      auto* t = new (std::nothrow) Tab();
      if (!t) return 0;
      t->item = *in;
      t->text = in->text ? in->text : u"";
      t->item.text = t->text.data();
      t->item.key = static_cast<std::uint32_t>(wp);
      d->tabs.push_back(t);
      layout(w, d);
      return static_cast<kvp::LRESULT>(wp);
    }
    case KVTAB_REMOVETAB: {
      if (!d) return 1;
      const auto it = std::find_if(d->tabs.begin(), d->tabs.end(),
                                   [&](const Tab* t) { return t->item.key == static_cast<std::uint32_t>(wp); });
      if (it == d->tabs.end()) return 1;
      delete *it;
      d->tabs.erase(it);
      return 0;
    }
    case KVTAB_SETFOLDER: {
      Tab* t = d ? find(d, wp) : nullptr;
      if (!lp || !t) return 1;
      t->item.folder = reinterpret_cast<kvp::HWND>(lp);
      t->item.flags |= 0x200;
      return 0;
    }
    case KVTAB_REFRESH:
      broadcast(w, KVTAB_REFRESH);
      return 0;
    case KVTAB_SELECTTAB:
      if (Tab* t = d ? find(d, wp) : nullptr) click(w, d, t->item.left + 1, t->item.top + 1);
      return 0;
    case KVTAB_BROADCAST:
      broadcast(w, static_cast<std::uint32_t>(lp));
      return 0;
    case KVTAB_GETSELECTED:
      if (d) {
        for (const Tab* t : d->tabs) {
          if ((t->item.flags & 0x1) && t->item.folder) return t->item.key;
        }
      }
      return 0;
    case KVTAB_SENDTOSELECTED:
      if (d) {
        for (const Tab* t : d->tabs) {
          if ((t->item.flags & 0x1) && t->item.folder) usr::send_message(t->item.folder, static_cast<std::uint32_t>(lp), 0, 0);
        }
      }
      return 0;
    default:
      return usr::def_window_proc(w, m, wp, lp);
  }
}

std::int32_t KVTabMsgAllChildren(kvp::HWND w, kvp::LPARAM lp) {
  const auto* record = reinterpret_cast<const KVTabBroadcast*>(lp);
  if (!record) return 1;
  kvp::HWND parent = usr::get_parent(w);
  if (parent && usr::get_prop(parent, kStore)) usr::send_message(w, record->message, record->wParam, record->lParam);
  return 1;
}

std::int32_t KVTabCloseChildWindows(kvp::HWND w, kvp::LPARAM) {
  usr::destroy_window(w);
  return 1;
}

std::int32_t KVTabShowChildWindows(kvp::HWND w, kvp::LPARAM command) {
  usr::show_window(w, static_cast<std::int32_t>(command));
  return 1;
}

std::int32_t kvTabHardLink(void) { return 0; }

}  // extern "C"

namespace kvshared::foldertab {

std::int32_t KVTabCtrl_Register(kvp::HINSTANCE module) {
  usr::WindowClass wc{};
  wc.style = 0x4000;
  wc.proc = kvTabProc;
  wc.instance = module;
  wc.cursor = usr::load_stock_cursor(kvp::IDC_ARROW);
  wc.background = gdi::create_solid_brush(gdi::get_sys_color(kvp::COLOR_BTNFACE));
  wc.className = kClassName;
  if (usr::register_class(wc) != 0) return 1;
  gdi::delete_object(wc.background);
  return 0;
}

void KVTabCtrl_Unregister(kvp::HINSTANCE module) {
  usr::WindowClass wc{};
  if (usr::get_class_info(module, kClassName, &wc) && wc.background) gdi::delete_object(wc.background);
  usr::unregister_class(kClassName, module);
}

}  // namespace kvshared::foldertab
