/*
 * Implements an owner-drawn, multiple-selection list box with a check glyph before each string,
 * built as a superclass of the system list box. Registration saves the list box's own procedure
 * and extra-byte count; the new procedure answers the messages it changes and passes the rest on.
 * Each window keeps a record in its extra bytes, and each item's check, width and caller data sit
 * in a heap record that occupies the list box's item data. Internal code reaches the base
 * procedure directly and so sees record pointers, while outside callers get only their own data
 * back. The glyph images are shared by all windows and live from the first window to the last.
 */
#include "base/controls/checklist/checklist.h"

#include <algorithm>
#include <vector>

#include "base/controls/imagelist/imagelist.h"
#include "base/controls/kvcontrols.h"
#include "base/os/os.h"
#include "platform/gdi/icons.h"
#include "platform/kernel/kernel.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

namespace {

constexpr std::int32_t kGlyph = 13;
constexpr const char16_t* kClassName = u"KVCheckList32_100";

kvp::WNDPROC g_listProc = nullptr;
// Doubles as the offset of the window record pointer, because the new class appends its pointer
// after the list box's own extra bytes.
std::int32_t g_listExtra = 0;
HKVIMAGELIST g_glyphs = nullptr;
std::int32_t g_windows = 0;

// widest is the largest item width recorded so far, in pixels and without the glyph; the
// horizontal extent is derived from it.
struct WindowRecord {
  kvp::HWND window;
  std::int32_t widest;
};
// A width of 0 marks a record made late, by a check or data call on an item that had none; such an
// item doesn't take part in the widest computation.
struct ItemRecord {
  std::int32_t check;
  std::int32_t width;
  std::uintptr_t data;
};

// Bypasses this control's own handling. Sending LB_GETITEMDATA to the window instead would return
// the caller's data, not the record pointer.
kvp::LRESULT lb(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return usr::call_window_proc(g_listProc, w, m, wp, lp);
}

WindowRecord* record_of(kvp::HWND w) {
  return reinterpret_cast<WindowRecord*>(usr::get_window_long_ptr(w, g_listExtra));
}

// The item's record; null for an item that has none (added around the control).
ItemRecord* item_of(kvp::HWND w, kvp::WPARAM i) {
  const kvp::LRESULT r = lb(w, kvp::LB_GETITEMDATA, i, 0);
  if (r == kvp::LB_ERR || r == 0) return nullptr;
  return reinterpret_cast<ItemRecord*>(r);
}

// An index of -1 turns into a huge unsigned value here and is rejected, as is every index into an
// empty list.
bool valid(kvp::HWND w, kvp::WPARAM i) {
  const kvp::LRESULT n = lb(w, kvp::LB_GETCOUNT, 0, 0);
  return n > 0 && i < static_cast<kvp::WPARAM>(n);
}

// The slot is cleared before the delete, so that a later message for the item finds no record
// rather than a freed one.
void free_item(kvp::HWND w, kvp::WPARAM i) {
  if (ItemRecord* r = item_of(w, i)) {
    lb(w, kvp::LB_SETITEMDATA, i, 0);
    delete r;
  }
}

void free_all(kvp::HWND w) {
  const kvp::LRESULT n = lb(w, kvp::LB_GETCOUNT, 0, 0);
  for (kvp::LRESULT i = 0; i < n; ++i) free_item(w, static_cast<kvp::WPARAM>(i));
}

// Measures with the control's font, or the device context's default when none is set, and adds one
// average character as a right margin. A failed length query gives 0, which leaves the widest
// width alone.
std::int32_t text_width(kvp::HWND w, kvp::WPARAM i) {
  const kvp::LRESULT n = lb(w, kvp::LB_GETTEXTLEN, i, 0);
  if (n < 0) return 0;
  std::u16string text(static_cast<std::size_t>(n) + 1, u'\0');
  lb(w, kvp::LB_GETTEXT, i, reinterpret_cast<kvp::LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(n));
  kvp::HDC dc = gdi::get_dc(w);
  auto font = reinterpret_cast<kvp::HFONT>(usr::send_message(w, kvp::WM_GETFONT, 0, 0));
  kvp::HGDIOBJ old = font ? gdi::select_object(dc, font) : nullptr;
  gdi::Size s{};
  gdi::get_text_extent_point32(dc, text.c_str(), -1, &s);
  gdi::TextMetric tm{};
  gdi::get_text_metrics(dc, &tm);
  if (old) gdi::select_object(dc, old);
  gdi::release_dc(w, dc);
  return s.cx + tm.tmAveCharWidth;
}

// The three glyphs of the library's bitmap 11002, 13 x 13 each: a
// grey-framed white square, empty, with a black check mark and with a grey one.
HKVIMAGELIST make_glyphs() {
  // The address of this static identifies the module that contains this code, so the bitmap is
  // looked up there and not in the host executable.
  static const int anchor = 0;
  kvp::HBITMAP b = gdi::load_bitmap(kvp::kernel::module_of(&anchor),
                                    reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(11002)));
  if (!b) return nullptr;
  HKVIMAGELIST l = KVImageList_Create(kGlyph, kGlyph, ILC_COLOR24, 2, 0);
  if (l && KVImageList_Add(l, b, nullptr) < 0) {
    KVImageList_Destroy(l);
    l = nullptr;
  }
  gdi::delete_object(b);
  return l;
}

// Repaints at once, then tells the parent, so the new checks are already on screen when the parent
// handles the notification. Only mouse and keyboard changes come through here; KVCLM_SETCHECK
// repaints without notifying.
void changed(kvp::HWND w) {
  usr::redraw_window(w, nullptr, nullptr, kvp::RDW_INVALIDATE | kvp::RDW_UPDATENOW);
  kvp::NmHdr nm{};
  nm.hwndFrom = w;
  nm.idFrom = static_cast<std::uint16_t>(usr::get_dlg_ctrl_id(w));
  nm.code = KVCLN_CHECKCHANGED;
  if (kvp::HWND parent = usr::get_parent(w)) {
    usr::send_message(parent, kvp::WM_NOTIFY, static_cast<kvp::WPARAM>(static_cast<std::uint16_t>(nm.idFrom)),
                      reinterpret_cast<kvp::LPARAM>(&nm));
  }
}

// Expects an index the caller has already validated. Any nonzero check is stored as given and
// drawn as checked.
void set_check(kvp::HWND w, kvp::WPARAM i, std::int32_t check) {
  ItemRecord* r = item_of(w, i);
  if (!r) {
    r = new ItemRecord{0, 0, 0};
    lb(w, kvp::LB_SETITEMDATA, i, reinterpret_cast<kvp::LPARAM>(r));
  }
  r->check = check;
}

// Returns a copy of the selected indexes, empty when nothing is selected or the count query fails.
std::vector<std::int32_t> selected(kvp::HWND w) {
  const kvp::LRESULT n = lb(w, kvp::LB_GETSELCOUNT, 0, 0);
  if (n <= 0) return {};
  std::vector<std::int32_t> items(static_cast<std::size_t>(n));
  const kvp::LRESULT got = lb(w, kvp::LB_GETSELITEMS, static_cast<kvp::WPARAM>(n), reinterpret_cast<kvp::LPARAM>(items.data()));
  items.resize(static_cast<std::size_t>(std::max<kvp::LRESULT>(got, 0)));
  return items;
}

void draw(kvp::HWND w, const kvp::DrawItemStruct* d) {
  // Item -1 is how an empty list box asks for its focus rectangle; there is no text or record to
  // read.
  if (!d || static_cast<std::int32_t>(d->itemID) == -1) {
    if (d && (d->itemState & kvp::ODS_FOCUS)) gdi::draw_focus_rect(d->hDC, &d->rcItem);
    return;
  }
  const std::uint32_t style = static_cast<std::uint32_t>(usr::get_window_long(w, kvp::GWL_STYLE));
  int text = kvp::COLOR_WINDOWTEXT, back = kvp::COLOR_WINDOW;
  const bool disabled = (d->itemState & kvp::ODS_DISABLED) != 0;
  // Disabled is tested before selected, so a disabled selected item shows grey text on the plain
  // window background.
  if (disabled) {
    text = kvp::COLOR_GRAYTEXT;
  } else if ((d->itemState & kvp::ODS_SELECTED) && !(style & kvp::LBS_NOSEL)) {
    text = kvp::COLOR_HIGHLIGHTTEXT;
    back = kvp::COLOR_HIGHLIGHT;
  }
  const kvp::COLORREF oldText = gdi::set_text_color(d->hDC, gdi::get_sys_color(text));
  const kvp::COLORREF oldBack = gdi::set_bk_color(d->hDC, gdi::get_sys_color(back));
  const ItemRecord* r = item_of(w, d->itemID);  // no record: unchecked
  const int glyph = r && r->check ? (disabled ? 2 : 1) : 0;
  KVImageList_Draw(g_glyphs, glyph, d->hDC, d->rcItem.left, d->rcItem.top, ILD_TRANSPARENT);
  const kvp::LRESULT n = lb(w, kvp::LB_GETTEXTLEN, d->itemID, 0);
  std::u16string s(static_cast<std::size_t>(std::max<kvp::LRESULT>(n, 0)) + 1, u'\0');
  if (n >= 0) lb(w, kvp::LB_GETTEXT, d->itemID, reinterpret_cast<kvp::LPARAM>(s.data()));
  // Cuts the string at its first null, since the reported length may exceed the real one.
  s.resize(std::char_traits<char16_t>::length(s.c_str()));
  gdi::Rect t = d->rcItem;
  t.left += kGlyph;
  // Drawing an empty string with the opaque flag fills the text area with the background colour;
  // the glyph's 13 pixels on the left are left out of the fill.
  gdi::ext_text_out(d->hDC, t.left, t.top, kvp::ETO_OPAQUE, &t, u"", 0, nullptr);
  gdi::draw_text(d->hDC, s.c_str(), -1, &t, kvp::DT_NOPREFIX | kvp::DT_SINGLELINE | kvp::DT_VCENTER);
  gdi::set_text_color(d->hDC, oldText);
  gdi::set_bk_color(d->hDC, oldBack);
  if (d->itemState & kvp::ODS_FOCUS) gdi::draw_focus_rect(d->hDC, &t);
}

kvp::LRESULT proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_CREATE) {
    auto* cs = reinterpret_cast<usr::CreateStruct*>(lp);
    const std::uint32_t more = kvp::LBS_OWNERDRAWFIXED | kvp::LBS_HASSTRINGS | kvp::LBS_EXTENDEDSEL;
    // The styles go into both the window and the create structure before the list box handles
    // WM_CREATE, so its own setup sees them in either place.
    usr::set_window_long(w, kvp::GWL_STYLE, static_cast<std::int32_t>(static_cast<std::uint32_t>(usr::get_window_long(w, kvp::GWL_STYLE)) | more));
    if (cs) cs->style |= more;
    if (g_windows == 0) g_glyphs = make_glyphs();
    // Failing here leaves the window uncounted and without a record, so its WM_NCDESTROY takes the
    // plain path below and the count stays balanced.
    if (!g_glyphs) return -1;
    ++g_windows;
    usr::set_window_long_ptr(w, g_listExtra, reinterpret_cast<std::intptr_t>(new WindowRecord{w, 0}));
    return lb(w, m, wp, lp);
  }
  WindowRecord* rec = record_of(w);
  // Messages that arrive before WM_CREATE or after WM_NCDESTROY find no record and go straight to
  // the list box.
  if (!rec) return lb(w, m, wp, lp);
  switch (m) {
    case kvp::WM_NCDESTROY: {
      const kvp::LRESULT r = lb(w, m, wp, lp);
      usr::set_window_long_ptr(w, g_listExtra, 0);
      delete rec;
      if (--g_windows == 0) {
        KVImageList_Destroy(g_glyphs);
        g_glyphs = nullptr;
      }
      return r;
    }
    case kvp::WM_DESTROY:
      // Must run before the list box handles the message, while the items and their record
      // pointers can still be enumerated.
      free_all(w);
      return lb(w, m, wp, lp);
    case kvp::WM_DRAWITEM:
      draw(w, reinterpret_cast<const kvp::DrawItemStruct*>(lp));
      return 1;
    case kvp::WM_MEASUREITEM:
      if (auto* mi = reinterpret_cast<kvp::MeasureItemStruct*>(lp)) mi->itemHeight = kGlyph;
      return 1;
    case kvp::WM_DELETEITEM:
      // The record was freed with the string already; a reflected message finds none.
      if (auto* di = reinterpret_cast<kvp::DeleteItemStruct*>(lp)) {
        // Frees only a record that is still attached to that very item.
        if (di->itemData && valid(w, di->itemID) && item_of(w, di->itemID) == reinterpret_cast<ItemRecord*>(di->itemData)) {
          free_item(w, di->itemID);
        }
      }
      return 1;
    case kvp::LB_ADDSTRING:
    case kvp::LB_INSERTSTRING: {
      // The list box inserts first, because a sorted list decides the index itself; the record is
      // then attached at the index returned.
      const kvp::LRESULT n = lb(w, m, wp, lp);
      if (n == kvp::LB_ERR || n == kvp::LB_ERRSPACE) return n;
      auto* r = new ItemRecord{0, 0, 0};
      r->width = text_width(w, static_cast<kvp::WPARAM>(n));
      if (r->width > rec->widest) {
        rec->widest = r->width;
        lb(w, kvp::LB_SETHORIZONTALEXTENT, static_cast<kvp::WPARAM>(rec->widest + kGlyph), 0);
      }
      lb(w, kvp::LB_SETITEMDATA, static_cast<kvp::WPARAM>(n), reinterpret_cast<kvp::LPARAM>(r));
      return n;
    }
    case kvp::LB_DELETESTRING: {
      const ItemRecord* r = valid(w, wp) ? item_of(w, wp) : nullptr;
      const std::int32_t width = r ? r->width : 0;
      // Freed here, so that a list box whose owner does not reflect WM_DELETEITEM loses nothing.
      if (valid(w, wp)) free_item(w, wp);
      const kvp::LRESULT result = lb(w, m, wp, lp);
      // Only losing an item as wide as the widest calls for a rescan. With widths 40, 90 and 60
      // the extent is 90 + 13 = 103; deleting the 90 leaves 60 and an extent of 73.
      if (width != 0 && width == rec->widest) {
        rec->widest = 0;
        const kvp::LRESULT n = lb(w, kvp::LB_GETCOUNT, 0, 0);
        for (kvp::LRESULT i = 0; i < n; ++i) {
          if (const ItemRecord* o = item_of(w, static_cast<kvp::WPARAM>(i))) rec->widest = std::max(rec->widest, o->width);
        }
        lb(w, kvp::LB_SETHORIZONTALEXTENT, static_cast<kvp::WPARAM>(rec->widest + kGlyph), 0);
      }
      return result;
    }
    case kvp::LB_RESETCONTENT:
      free_all(w);
      rec->widest = 0;
      lb(w, kvp::LB_SETHORIZONTALEXTENT, 0, 0);
      return lb(w, m, wp, lp);
    case kvp::LB_GETITEMDATA: {
      if (!valid(w, wp)) return kvp::LB_ERR;
      const ItemRecord* r = item_of(w, wp);
      return r ? static_cast<kvp::LRESULT>(r->data) : 0;
    }
    case kvp::LB_SETITEMDATA: {
      if (!valid(w, wp)) return kvp::LB_ERR;
      ItemRecord* r = item_of(w, wp);
      if (!r) {
        r = new ItemRecord{0, 0, 0};
        lb(w, kvp::LB_SETITEMDATA, wp, reinterpret_cast<kvp::LPARAM>(r));
      }
      r->data = static_cast<std::uintptr_t>(lp);
      return 0;
    }
    case KVCLM_SETCHECK:
      if (!valid(w, wp)) return kvp::LB_ERR;
      set_check(w, wp, static_cast<std::int32_t>(lp));
      usr::redraw_window(w, nullptr, nullptr, kvp::RDW_INVALIDATE | kvp::RDW_UPDATENOW);
      return 0;
    case KVCLM_GETCHECK: {
      if (!valid(w, wp)) return kvp::LB_ERR;
      const ItemRecord* r = item_of(w, wp);
      return r ? r->check : 0;
    }
    case kvp::WM_LBUTTONDOWN:
    case kvp::WM_LBUTTONDBLCLK: {
      const std::uint32_t style = static_cast<std::uint32_t>(usr::get_window_long(w, kvp::GWL_STYLE));
      const auto x = static_cast<std::int16_t>(lp & 0xFFFF);
      if ((style & kvp::LBS_NOSEL) || x > kGlyph) break;
      const kvp::LRESULT hit = lb(w, kvp::LB_ITEMFROMPOINT, 0, lp);
      // A nonzero high word means the point lies outside the client area, with the low word naming
      // merely the nearest item.
      if (hit < 0 || (hit >> 16) & 0xFFFF) break;
      const auto item = static_cast<kvp::WPARAM>(hit & 0xFFFF);
      if (!valid(w, item)) break;
      const ItemRecord* r = item_of(w, item);
      // The clicked item decides the new state, and if it is selected the whole selection follows.
      // With selected checks 1, 0, 0, clicking the second glyph sets all three to 1. Returning 0
      // keeps the click from the list box, so the selection survives.
      const std::int32_t check = r && r->check ? 0 : 1;
      if (lb(w, kvp::LB_GETSEL, item, 0) > 0) {
        for (std::int32_t i : selected(w)) set_check(w, static_cast<kvp::WPARAM>(i), check);
      } else {
        set_check(w, item, check);
      }
      changed(w);
      return 0;
    }
    case kvp::WM_KEYDOWN: {
      const std::uint32_t style = static_cast<std::uint32_t>(usr::get_window_long(w, kvp::GWL_STYLE));
      if (wp != static_cast<kvp::WPARAM>(kvp::VK_SPACE) || (style & kvp::LBS_NOSEL)) break;
      const std::vector<std::int32_t> items = selected(w);
      if (items.empty()) return 0;
      bool any = false;
      for (std::int32_t i : items) {
        const ItemRecord* r = item_of(w, static_cast<kvp::WPARAM>(i));
        any = any || (r && r->check);
      }
      // One checked item is enough to clear them all: 1, 0, 0 becomes 0, 0, 0, and the next press
      // gives 1, 1, 1.
      for (std::int32_t i : items) set_check(w, static_cast<kvp::WPARAM>(i), any ? 0 : 1);
      changed(w);
      return 0;
    }
    default:
      break;
  }
  return lb(w, m, wp, lp);
}

struct Hookup {
  Hookup() {
    kvshared::controls::add_class_registrar(kClassName, kvshared::checklist::KVCheckList_Register,
                                            kvshared::checklist::KVCheckList_Unregister);
  }
};
// Exists for its constructor, which hands over the two functions without registering the class
// itself. The priority runs it before static objects that have none.
__attribute__((init_priority(1900))) Hookup g_hookup;

}  // namespace

namespace kvshared::checklist {

// The list box class must be read first, since the procedure and offset saved here are used by
// every message of the new class. If the list box had 8 extra bytes, the record pointer would sit
// at offset 8 and the class would ask for 16 on a 64-bit build.
bool KVCheckList_Register() {
  usr::WindowClass list{};
  if (!usr::get_class_info(nullptr, u"listbox", &list)) return false;
  g_listProc = list.proc;
  g_listExtra = list.windowExtra;
  usr::WindowClass wc = list;
  wc.style |= 0x4000;
  wc.windowExtra = list.windowExtra + static_cast<std::int32_t>(sizeof(void*));
  wc.instance = kvshared::os::module_handle();
  wc.proc = proc;
  wc.className = kClassName;
  return usr::register_class(wc) != 0;
}

void KVCheckList_Unregister() { usr::unregister_class(kClassName, kvshared::os::module_handle()); }

}  // namespace kvshared::checklist
