// The header control: items laid left to right, captions abbreviated to
// their width, divider tracking with an XOR line, caption presses.
#include "base/controls/listview/header.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/controls/kvcontrols.h"
#include "base/heap/kvheap.h"
#include "base/image/osimage.h"
#include "base/os/os.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/input.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

namespace {

// Width of an item inserted without HDI_WIDTH, since set_item then leaves the field's initial
// value alone.
constexpr std::int32_t kDefaultWidth = 10;
// Reach of a divider to either side of an item's right edge: with an edge at x = 50, the band runs
// from 46 to 53.
constexpr std::int32_t kDividerHalf = 4;

// One column. It has no destructor, so a copy shares the text pointer; delete_item and the
// WM_NCDESTROY branch of KVHeaderProc free the text by hand. Code that drops an item in another
// way must do the same.
struct KVHeaderItem {
  std::uint32_t mask = 0;
  std::int32_t cxy = kDefaultWidth;
  std::u16string* text = nullptr;  // owned; null when none
  kvp::HBITMAP hbm = nullptr;      // not owned
  std::int32_t fmt = 0;
  kvp::LPARAM lParam = 0;
  // Derived by layout() from the widths of the items before it; it can be trusted only while
  // KVHeaderData::dirty is false.
  gdi::Rect rc{};
};

// State of one header window, created on WM_CREATE and reached through the window's extra bytes.
// Message handlers change items, client or font and set dirty; hit testing and drawing call
// layout() before they use the rectangles. A mouse drag is either a divider drag or a caption
// press, and both keep their item in tracked.
struct KVHeaderData {
  kvp::HWND window = nullptr;
  // Copy of the window style, refreshed by layout(), paint() and WM_STYLECHANGED, so that drawing
  // and mouse code need not ask the window.
  std::uint32_t style = 0;
  // Not owned: it starts as a stock font, is replaced by WM_SETFONT and is not deleted here.
  kvp::HFONT font = nullptr;
  // Set whenever item rectangles may be stale; layout() clears it. Starts true so that the first
  // use computes them.
  bool dirty = true;
  // Index of the item being dragged or pressed; meaningful only while trackingDivider or
  // trackingPress is set.
  std::int32_t tracked = -1;
  bool trackingDivider = false;
  // Where the XOR line now stands on screen; negative means there is no line to erase.
  std::int32_t lineX = -1;
  bool trackingPress = false;
  // Whether the pressed look is on screen now, so that mouse_move redraws only when the pointer
  // enters or leaves the caption.
  bool shownPressed = false;
  // Left and top stay 0; right and bottom come from WM_SIZE, so the area is empty until the first
  // one arrives.
  gdi::Rect client{};
  std::vector<KVHeaderItem> items;
};

// The cursors of every own header window: loaded with the first window,
// destroyed with the last.
std::int32_t g_windows = 0;
// Null when loading failed or no header window exists; WM_SETCURSOR then falls back to the default
// handling.
kvp::HCURSOR g_divider = nullptr, g_open = nullptr;

// Finds the module by the address of a static that lives inside it, so the cursors are looked up
// in the binary holding this code rather than in the host program.
kvp::HMODULE module() {
  static const int anchor = 0;
  return kvp::kernel::module_of(&anchor);
}
// Carries a numeric resource id in a pointer, as the resource functions accept it; the result must
// not be dereferenced.
const char16_t* id_name(std::uintptr_t id) { return reinterpret_cast<const char16_t*>(id); }

// Null before WM_CREATE has stored the pointer and after WM_NCDESTROY has cleared it, which
// KVHeaderProc checks for.
KVHeaderData* data_of(kvp::HWND w) { return reinterpret_cast<KVHeaderData*>(usr::get_window_long_ptr(w, 0)); }

std::uint32_t window_style(kvp::HWND w) { return static_cast<std::uint32_t>(usr::get_window_long(w, kvp::GWL_STYLE)); }

// Recomputes the rectangles by a running sum, only when dirty. Widths 50, 0 and 30 give the spans
// 0-50, 50-50 and 50-80, so a zero-width item still has a position. Item heights follow the client
// area, which is why WM_SIZE marks the layout stale too.
void layout(KVHeaderData* d) {
  if (!d->dirty) return;
  d->style = window_style(d->window);
  std::int32_t x = 0;
  for (KVHeaderItem& it : d->items) {
    it.rc = {x, 0, x + it.cxy, d->client.bottom};
    x += it.cxy;
  }
  d->dirty = false;
}

// The defaults are the answer for a point inside the client area but to the right of the last item
// and its divider band.
struct Hit {
  std::uint32_t flags = kvp::HHT_NOWHERE;
  std::int32_t item = -1;
};

// Maps a client point to an item and a part of it. The order of the tests decides overlaps:
// outside the client area first, then hidden columns, then dividers before captions.
Hit hit_test(KVHeaderData* d, std::int32_t x, std::int32_t y) {
  layout(d);
  Hit h;
  const gdi::Rect& c = d->client;
  if (x < c.left || x >= c.right || y < c.top || y >= c.bottom) {
    // Horizontal and vertical flags combine, so a point above and to the left yields both; the
    // item stays -1.
    h.flags = 0;
    if (x < c.left) h.flags |= kvp::HHT_TOLEFT;
    if (x >= c.right) h.flags |= kvp::HHT_TORIGHT;
    if (y < c.top) h.flags |= kvp::HHT_ABOVE;
    if (y >= c.bottom) h.flags |= kvp::HHT_BELOW;
    return h;
  }
  const auto n = static_cast<std::int32_t>(d->items.size());
  // Zero-width items come first, or the divider of the column before them would claim the same
  // pixels. With widths 50 and 0, x = 51 opens item 1 while x = 48 is the divider of item 0. Going
  // backwards, the last of several hidden columns at one spot wins.
  for (std::int32_t i = n - 1; i >= 0; --i) {
    const KVHeaderItem& it = d->items[static_cast<std::size_t>(i)];
    if (it.cxy == 0 && x >= it.rc.right && x < it.rc.right + kDividerHalf) return {kvp::HHT_ONDIVOPEN, i};
  }
  for (std::int32_t i = 0; i < n; ++i) {
    const KVHeaderItem& it = d->items[static_cast<std::size_t>(i)];
    // The band reaches into the next item, so it must be tested before that item's caption. With
    // widths 50 and 30, x = 53 is still the divider of item 0 and x = 54 is the caption of item 1.
    if (x >= it.rc.right - kDividerHalf && x < it.rc.right + kDividerHalf) return {kvp::HHT_ONDIVIDER, i};
    if (x >= it.rc.left && x < it.rc.right) return {kvp::HHT_ONHEADER, i};
  }
  return h;
}

// Sends WM_NOTIFY to the parent and returns its answer; without a parent the answer is 0, which
// callers that ask for permission take as consent. The records live on the stack, so the parent
// may use them only during the call. With header false just the plain NmHdr goes out, as the
// general NM_ codes expect. The parent can change the items from inside this call.
kvp::LRESULT notify(KVHeaderData* d, std::uint32_t code, std::int32_t item = -1, std::int32_t button = 0,
                    const std::int32_t* width = nullptr, bool header = true) {
  kvp::HWND parent = usr::get_parent(d->window);
  if (!parent) return 0;
  const auto id = static_cast<std::uint16_t>(usr::get_dlg_ctrl_id(d->window));
  kvp::HdItem record{};
  kvp::NmHeader nm{};
  nm.hdr.hwndFrom = d->window;
  nm.hdr.idFrom = id;
  nm.hdr.code = code;
  nm.iItem = item;
  nm.iButton = button;
  if (width) {
    record.mask = kvp::HDI_WIDTH;
    record.cxy = *width;
    nm.pitem = &record;
  }
  if (!header) {
    kvp::NmHdr plain = nm.hdr;
    return usr::send_message(parent, kvp::WM_NOTIFY, id, reinterpret_cast<kvp::LPARAM>(&plain));
  }
  return usr::send_message(parent, kvp::WM_NOTIFY, id, reinterpret_cast<kvp::LPARAM>(&nm));
}

// Lays out first so that the rectangle is current; an index out of range is ignored.
void invalidate_item(KVHeaderData* d, std::int32_t i) {
  layout(d);
  if (i < 0 || i >= static_cast<std::int32_t>(d->items.size())) return;
  usr::invalidate_rect(d->window, &d->items[static_cast<std::size_t>(i)].rc, true);
}

// Applies only the fields named in the mask, and repaints as little as each one needs. The index
// and the record must have been checked by the caller.
void set_item(KVHeaderData* d, std::int32_t i, const kvp::HdItem* in) {
  KVHeaderItem& it = d->items[static_cast<std::size_t>(i)];
  it.mask |= in->mask;
  if (in->mask & kvp::HDI_BITMAP) {
    it.hbm = in->hbm;
    invalidate_item(d, i);
  }
  if (in->mask & kvp::HDI_FORMAT) {
    it.fmt = in->fmt;
    invalidate_item(d, i);
  }
  if (in->mask & kvp::HDI_LPARAM) it.lParam = in->lParam;
  if (in->mask & kvp::HDI_TEXT) {
    delete it.text;
    // The caption is copied up to its terminator, so the caller keeps its buffer; a null pointer
    // clears the caption.
    it.text = in->pszText ? new std::u16string(in->pszText) : nullptr;
    invalidate_item(d, i);
  }
  if (in->mask & kvp::HDI_WIDTH) {
    it.cxy = in->cxy;
    // A new width moves the items after this one, so the layout goes stale and the whole window is
    // repainted, not just this item.
    d->dirty = true;
    usr::invalidate_rect(d->window, nullptr, true);
  }
}

// Fills the fields that the caller's mask asks for and returns 1, or 0 for a null record or a bad
// index. Text is copied into the caller's buffer, so the owned string is never handed out.
std::int32_t get_item(KVHeaderData* d, std::int32_t i, kvp::HdItem* out) {
  if (!out || i < 0 || i >= static_cast<std::int32_t>(d->items.size())) return 0;
  const KVHeaderItem& it = d->items[static_cast<std::size_t>(i)];
  if (out->mask & kvp::HDI_TEXT) {
    // A buffer of no room gets nothing; otherwise at most size - 1 characters.
    if (out->pszText && out->cchTextMax > 0) {
      // Zeroing the buffer first supplies the terminator and leaves an empty string for an item
      // without text. With a size of 5, "Column" comes back as "Colu".
      std::fill(out->pszText, out->pszText + out->cchTextMax, u'\0');
      if (it.text) {
        const std::size_t n = std::min<std::size_t>(it.text->size(), static_cast<std::size_t>(out->cchTextMax - 1));
        std::copy(it.text->begin(), it.text->begin() + static_cast<std::ptrdiff_t>(n), out->pszText);
      }
    }
  }
  if (out->mask & kvp::HDI_WIDTH) out->cxy = it.cxy;
  if (out->mask & kvp::HDI_FORMAT) out->fmt = it.fmt;
  if (out->mask & kvp::HDI_LPARAM) out->lParam = it.lParam;
  if (out->mask & kvp::HDI_BITMAP) out->hbm = it.hbm;
  return 1;
}

// An index past the end appends, while a negative index or a null record gives -1. The returned
// index is the one actually used.
std::int32_t insert_item(KVHeaderData* d, std::int32_t index, const kvp::HdItem* in) {
  if (index < 0 || !in) return -1;
  index = std::min<std::int32_t>(index, static_cast<std::int32_t>(d->items.size()));
  d->items.insert(d->items.begin() + index, KVHeaderItem{});
  set_item(d, index, in);
  // Needed even when the record carries no width: set_item marks the layout stale only for
  // HDI_WIDTH, but an insertion shifts the later items in any case.
  d->dirty = true;
  usr::invalidate_rect(d->window, nullptr, true);
  return index;
}

std::int32_t delete_item(KVHeaderData* d, std::int32_t index) {
  if (index < 0 || index >= static_cast<std::int32_t>(d->items.size())) return 0;
  // The text must go before the erase, because erasing the item frees only the pointer.
  delete d->items[static_cast<std::size_t>(index)].text;
  d->items.erase(d->items.begin() + index);
  d->dirty = true;
  usr::invalidate_rect(d->window, nullptr, true);
  return 1;
}

// ---- Painting ---------------------------------------------------------------------------------

void draw_item(KVHeaderData* d, kvp::HDC dc, std::int32_t i, bool pressed) {
  const KVHeaderItem& it = d->items[static_cast<std::size_t>(i)];
  const bool buttons = (d->style & kvp::HDS_BUTTONS) != 0;
  // The parent draws the whole item, background included, so nothing else is drawn here. The
  // message is sent, not posted, because the structure lives on this stack frame.
  if (it.fmt & kvp::HDF_OWNERDRAW) {
    kvp::DrawItemStruct di{};
    di.CtlType = kvp::ODT_HEADER;
    di.CtlID = static_cast<std::uint32_t>(usr::get_dlg_ctrl_id(d->window));
    di.itemID = static_cast<std::uint32_t>(i);
    di.itemAction = kvp::ODA_DRAWENTIRE;
    di.itemState = pressed ? kvp::ODS_SELECTED : 0;
    di.hwndItem = d->window;
    di.hDC = dc;
    di.rcItem = it.rc;
    di.itemData = static_cast<std::uintptr_t>(it.lParam);
    if (kvp::HWND parent = usr::get_parent(d->window)) {
      usr::send_message(parent, kvp::WM_DRAWITEM, di.CtlID, reinterpret_cast<kvp::LPARAM>(&di));
    }
    return;
  }
  gdi::Rect r = it.rc;
  if (!buttons) {
    osDrawEdge3D(dc, &r, gdi::EDGE_ETCHED, gdi::BF_RIGHT | gdi::BF_BOTTOM | gdi::BF_MIDDLE);
  } else if (pressed) {
    gdi::frame_rect(dc, &r, gdi::get_sys_color_brush(kvp::COLOR_BTNSHADOW));
    const gdi::Rect in{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    gdi::fill_rect(dc, &in, gdi::get_sys_color_brush(kvp::COLOR_BTNFACE));
  } else {
    osDrawEdge3D(dc, &r, gdi::EDGE_RAISED, gdi::BF_RECT | gdi::BF_MIDDLE | gdi::BF_SOFT);
  }
  const std::int32_t justify = it.fmt & 3;
  if (it.hbm) {
    gdi::BitmapDesc bm{};
    // A handle that does not describe a bitmap fails this test, and the item is drawn without its
    // image.
    if (gdi::get_object(it.hbm, sizeof bm, &bm) == static_cast<int>(sizeof bm)) {
      const std::int32_t topMargin = buttons ? 2 : 0;
      std::int32_t x = justify == kvp::HDF_RIGHT    ? it.rc.right - 6 - bm.bmWidth
                       : justify == kvp::HDF_CENTER ? (it.rc.left + it.rc.right - bm.bmWidth) / 2
                                                    : it.rc.left + 6;
      std::int32_t y = (it.rc.top + it.rc.bottom - bm.bmHeight) / 2;
      gdi::Rect place{x, y, x + bm.bmWidth, y + bm.bmHeight};
      // Cuts the image to the item less 6 pixels on both sides. For an item from 0 to 40 and a
      // right-justified image 50 wide, the image spans -16 to 34 and the clip 6 to 34; sx is then
      // 22, so its right end shows.
      gdi::Rect clip{std::max(place.left, it.rc.left + 6), std::max(place.top, d->client.top + topMargin),
                     std::min(place.right, it.rc.right - 6), std::min(place.bottom, d->client.bottom - 2)};
      if (clip.right > clip.left && clip.bottom > clip.top) {
        const std::int32_t sx = clip.left - place.left, sy = clip.top - place.top;
        const std::int32_t shift = pressed ? 1 : 0;
        kvp::HDC mem = gdi::create_compatible_dc(dc);
        kvp::HGDIOBJ old = gdi::select_object(mem, it.hbm);
        gdi::bit_blt(dc, clip.left + shift, clip.top + shift, clip.right - clip.left, clip.bottom - clip.top, mem, sx, sy,
                     kvp::SRCCOPY);
        // The bitmap is the caller's, so it is taken out of the memory DC before that DC is
        // deleted.
        gdi::select_object(mem, old);
        gdi::delete_dc(mem);
      }
    }
  }
  if (it.text) {
    gdi::Rect t{it.rc.left + 6, it.rc.top + 2, it.rc.right - 6, it.rc.bottom - 2};
    // Both edges move together, so the available width, and with it the abbreviation, stays the
    // same when the caption is pressed.
    if (pressed) t.left += 1, t.right += 1, t.top += 1, t.bottom += 1;
    const std::u16string shown = kvshared::listview::abbreviate(dc, *it.text, t.right - t.left, 260);
    const std::uint32_t format = justify == kvp::HDF_RIGHT    ? 0x26u
                                 : justify == kvp::HDF_CENTER ? 0x25u
                                                              : 0x24u;
    gdi::draw_text(dc, shown.c_str(), static_cast<int>(shown.size()), &t, format);
  }
}

// Handles WM_PAINT: draws the items that touch the update area, then fills the space to the right
// of the last one.
void paint(KVHeaderData* d) {
  usr::PaintStruct ps{};
  kvp::HDC dc = usr::begin_paint(d->window, &ps);
  if (!dc) {
    usr::end_paint(d->window, &ps);
    return;
  }
  // Compared before layout() runs, since layout() may overwrite d->style and hide the difference.
  // A change of HDS_BUTTONS alters the look of the whole header, so the parts outside the current
  // update area are invalidated as well.
  const std::uint32_t now = window_style(d->window);
  if (now != d->style) {
    if ((now ^ d->style) & kvp::HDS_BUTTONS) usr::invalidate_rect(d->window, nullptr, true);
    d->style = now;
  }
  const int saved = gdi::save_dc(dc);
  gdi::Rect area = ps.rcPaint;
  // An empty update rectangle is treated as a request for the whole client area.
  if (area.right <= area.left || area.bottom <= area.top) {
    area = d->client;
    gdi::intersect_clip_rect(dc, area.left, area.top, area.right, area.bottom);
  }
  if (d->font) gdi::select_object(dc, d->font);
  gdi::set_bk_color(dc, gdi::get_sys_color(kvp::COLOR_BTNFACE));
  gdi::set_text_color(dc, gdi::get_sys_color(kvp::COLOR_BTNTEXT));
  layout(d);
  for (std::size_t i = 0; i < d->items.size(); ++i) {
    const gdi::Rect& r = d->items[i].rc;
    if (r.left < area.right && r.right > area.left && r.top < area.bottom && r.bottom > area.top) {
      draw_item(d, dc, static_cast<std::int32_t>(i), false);
    }
  }
  // With no items the filler starts at the left edge and covers the whole header; when the items
  // reach the right edge there is nothing left to fill.
  gdi::Rect rest{d->items.empty() ? d->client.left : d->items.back().rc.right, d->client.top, d->client.right,
                 d->client.bottom};
  if (rest.right > rest.left) {
    if (d->style & kvp::HDS_BUTTONS) {
      osDrawEdge3D(dc, &rest, gdi::EDGE_RAISED, gdi::BF_RECT | gdi::BF_MIDDLE | gdi::BF_SOFT);
    } else {
      osDrawEdge3D(dc, &rest, gdi::EDGE_ETCHED, gdi::BF_BOTTOM | gdi::BF_MIDDLE);
    }
  }
  gdi::restore_dc(dc, saved);
  usr::end_paint(d->window, &ps);
}

// Draws one item at once, outside WM_PAINT, for press feedback. The DC is a fresh one, so font and
// colours are set again as in paint(). The index must be valid, as it is not checked here or in
// draw_item().
void redraw_item(KVHeaderData* d, std::int32_t i, bool pressed) {
  kvp::HDC dc = gdi::get_dc(d->window);
  if (!dc) return;
  const int saved = gdi::save_dc(dc);
  if (d->font) gdi::select_object(dc, d->font);
  gdi::set_bk_color(dc, gdi::get_sys_color(kvp::COLOR_BTNFACE));
  gdi::set_text_color(dc, gdi::get_sys_color(kvp::COLOR_BTNTEXT));
  layout(d);
  draw_item(d, dc, i, pressed);
  gdi::restore_dc(dc, saved);
  gdi::release_dc(d->window, dc);
}

// The tracking line, drawn and erased by XOR.
void xor_line(KVHeaderData* d, std::int32_t x) {
  kvp::HDC dc = gdi::get_dc(d->window);
  if (!dc) return;
  kvp::HGDIOBJ old = gdi::select_object(dc, gdi::get_stock_object(kvp::WHITE_PEN));
  const int rop = gdi::set_rop2(dc, kvp::R2_XORPEN);
  gdi::move_to_ex(dc, x, d->client.top, nullptr);
  gdi::line_to(dc, x, d->client.bottom);
  gdi::set_rop2(dc, rop);
  gdi::select_object(dc, old);
  gdi::release_dc(d->window, dc);
}

// ---- Mouse ------------------------------------------------------------------------------------

std::int32_t button_of(std::uint32_t msg) {
  switch (msg) {
    case kvp::WM_RBUTTONDOWN: case kvp::WM_RBUTTONUP: case kvp::WM_RBUTTONDBLCLK:
      return 1;
    case kvp::WM_MBUTTONDOWN: case kvp::WM_MBUTTONUP: case kvp::WM_MBUTTONDBLCLK:
      return 2;
    default:
      return 0;
  }
}

// Starts one of the two drags, or reports a double click and starts none. The mouse is captured so
// that moves and the release still arrive when the pointer leaves the window.
void button_down(KVHeaderData* d, std::uint32_t msg, std::int32_t x, std::int32_t y) {
  const std::int32_t button = button_of(msg);
  const Hit h = hit_test(d, x, y);
  if (msg == kvp::WM_LBUTTONDBLCLK || msg == kvp::WM_RBUTTONDBLCLK || msg == kvp::WM_MBUTTONDBLCLK) {
    if (button == 1) notify(d, kvp::NM_RDBLCLK, -1, 0, nullptr, false);
    if (button == 0) notify(d, kvp::NM_DBLCLK, -1, 0, nullptr, false);
    notify(d, h.flags == kvp::HHT_ONDIVIDER ? kvp::HDN_DIVIDERDBLCLICKW : kvp::HDN_ITEMDBLCLICKW, h.item, button);
    return;
  }
  if ((h.flags == kvp::HHT_ONDIVIDER || h.flags == kvp::HHT_ONDIVOPEN) && h.item >= 0) {
    const std::int32_t width = d->items[static_cast<std::size_t>(h.item)].cxy;
    // The parent can refuse the resize by answering nonzero; then neither capture nor tracking
    // begins.
    if (notify(d, kvp::HDN_BEGINTRACKW, h.item, button, &width) == 0) {
      kvp::usr::set_capture(d->window);
      d->trackingDivider = true;
      d->tracked = h.item;
      d->lineX = -1;
    }
    return;
  }
  if (h.flags == kvp::HHT_ONHEADER && (d->style & kvp::HDS_BUTTONS)) {
    kvp::usr::set_capture(d->window);
    d->trackingPress = true;
    d->tracked = h.item;
    // Recorded together with the redraw below, so that mouse_move compares against what is really
    // on screen.
    d->shownPressed = true;
    redraw_item(d, h.item, true);
  }
}

// During a divider drag only the line moves and the parent is told the prospective width; the item
// itself keeps its width until button_up. During a press the caption follows whether the pointer
// is over it.
void mouse_move(KVHeaderData* d, kvp::WPARAM keys, std::int32_t x, std::int32_t y) {
  if (d->trackingDivider) {
    // Skips repeated moves at the same x, which would only make the line flicker and send the same
    // width again.
    if (x == d->lineX) return;
    // The old line is erased before the new one is drawn, and lineX is updated after both.
    if (d->lineX >= 0) xor_line(d, d->lineX);
    xor_line(d, x);
    d->lineX = x;
    // The item's left edge is the fixed side: with the edge at 50, x = 120 gives a width of 70 and
    // x = 30 gives 0 rather than a negative width.
    const std::int32_t width = std::max(0, x - d->items[static_cast<std::size_t>(d->tracked)].rc.left);
    const std::int32_t button = (keys & kvp::MK_RBUTTON) ? 1 : (keys & kvp::MK_MBUTTON) ? 2 : 0;
    notify(d, kvp::HDN_TRACKW, d->tracked, button, &width);
    return;
  }
  if (d->trackingPress) {
    const bool over = hit_test(d, x, y).item == d->tracked && hit_test(d, x, y).flags == kvp::HHT_ONHEADER;
    if (over != d->shownPressed) {
      d->shownPressed = over;
      redraw_item(d, d->tracked, over);
    }
  }
}

// Ends a drag: a divider drag commits the new width, a press reports the item click. The plain
// click notifications for the left and right buttons follow, whether or not a drag was active.
void button_up(KVHeaderData* d, std::uint32_t msg, std::int32_t x) {
  const std::int32_t button = button_of(msg);
  if (d->trackingDivider) {
    kvp::usr::release_capture();
    d->trackingDivider = false;
    // The line is erased before the parent is notified and before a new width repaints the header;
    // a later XOR over repainted pixels would leave a line behind.
    if (d->lineX >= 0) xor_line(d, d->lineX);
    d->lineX = -1;
    const std::int32_t item = d->tracked;
    const std::int32_t width = std::max(0, x - d->items[static_cast<std::size_t>(item)].rc.left);
    notify(d, kvp::HDN_ENDTRACKW, item, button, &width);
    // A nonzero answer keeps the old width. The index is compared with the size after the call
    // because the parent may have deleted items while handling these notifications.
    if (notify(d, kvp::HDN_ITEMCHANGINGW, item, button, &width) == 0 &&
        item < static_cast<std::int32_t>(d->items.size())) {
      d->items[static_cast<std::size_t>(item)].cxy = width;
      d->dirty = true;
      usr::invalidate_rect(d->window, nullptr, true);
      notify(d, kvp::HDN_ITEMCHANGEDW, item, button, &width);
    }
  } else if (d->trackingPress) {
    if (d->shownPressed) redraw_item(d, d->tracked, false);
    d->shownPressed = false;
    kvp::usr::release_capture();
    d->trackingPress = false;
    notify(d, kvp::HDN_ITEMCLICKW, d->tracked, button);
  }
  if (msg == kvp::WM_RBUTTONUP) notify(d, kvp::NM_RCLICK, -1, 0, nullptr, false);
  if (msg == kvp::WM_LBUTTONUP) notify(d, kvp::NM_CLICK, -1, 0, nullptr, false);
}

// Dispatches the messages of a window whose data exists; messages not listed go to the default
// procedure.
kvp::LRESULT handle(KVHeaderData* d, std::uint32_t msg, kvp::WPARAM wp, kvp::LPARAM lp) {
  kvp::HWND w = d->window;
  // Taken as signed 16-bit values, because under capture the pointer can be left of or above the
  // window and its coordinates are then negative.
  const auto x = static_cast<std::int16_t>(lp & 0xFFFF), y = static_cast<std::int16_t>((lp >> 16) & 0xFFFF);
  switch (msg) {
    case kvp::WM_CREATE:
      return 0;
    case kvp::WM_SIZE:
      d->client.right = static_cast<std::int32_t>(lp & 0xFFFF);
      d->client.bottom = static_cast<std::int32_t>((lp >> 16) & 0xFFFF);
      d->dirty = true;
      return 0;
    case kvp::WM_PAINT:
      paint(d);
      return 0;
    case kvp::WM_SETCURSOR: {
      // Outside the client area the default procedure picks the cursor.
      if ((lp & 0xFFFF) != static_cast<kvp::LPARAM>(kvp::HTCLIENT)) return usr::def_window_proc(w, msg, wp, lp);
      usr::Point p{};
      // The message carries no coordinates, so the pointer position is fetched and converted
      // before the hit test.
      kvp::usr::get_cursor_pos(&p);
      usr::screen_to_client(w, &p);
      const Hit h = hit_test(d, p.x, p.y);
      if (h.flags == kvp::HHT_ONDIVIDER && g_divider) {
        kvp::usr::set_cursor(g_divider);
        return 1;
      }
      if (h.flags == kvp::HHT_ONDIVOPEN && g_open) {
        kvp::usr::set_cursor(g_open);
        return 1;
      }
      return usr::def_window_proc(w, msg, wp, lp);
    }
    case kvp::WM_SETFONT:
      d->font = reinterpret_cast<kvp::HFONT>(wp);
      d->dirty = true;
      usr::invalidate_rect(w, nullptr, true);
      return 0;
    case kvp::WM_GETFONT:
      return reinterpret_cast<kvp::LRESULT>(d->font);
    case kvp::WM_STYLECHANGED:
      if (static_cast<std::int32_t>(wp) == kvp::GWL_STYLE && lp) {
        const auto* s = reinterpret_cast<const usr::StyleStruct*>(lp);
        // Only HDS_BUTTONS changes how the header is drawn, so other style changes are stored
        // without a repaint.
        const bool changed = ((s->styleNew ^ d->style) & kvp::HDS_BUTTONS) != 0;
        d->style = s->styleNew;
        if (changed) usr::invalidate_rect(w, nullptr, true);
      }
      return 0;
    case kvp::WM_GETDLGCODE:
      return 3;
    case kvp::WM_MOUSEMOVE:
      mouse_move(d, wp, x, y);
      return 0;
    case kvp::WM_LBUTTONDOWN: case kvp::WM_RBUTTONDOWN: case kvp::WM_MBUTTONDOWN:
    case kvp::WM_LBUTTONDBLCLK: case kvp::WM_RBUTTONDBLCLK: case kvp::WM_MBUTTONDBLCLK:
      button_down(d, msg, x, y);
      return 0;
    case kvp::WM_LBUTTONUP: case kvp::WM_RBUTTONUP: case kvp::WM_MBUTTONUP:
      button_up(d, msg, x);
      return 0;
    case kvp::HDM_GETITEMCOUNT:
      return static_cast<kvp::LRESULT>(d->items.size());
    case kvp::HDM_DELETEITEM:
      return delete_item(d, static_cast<std::int32_t>(wp));
    // Proposes a position at the top of the given rectangle and across its width; the window is
    // not moved here, the caller applies the result.
    case kvp::HDM_LAYOUT: {
      auto* l = reinterpret_cast<kvp::HdLayout*>(lp);
      if (!l || !l->prc || !l->pwpos) return 0;
      kvp::HDC dc = gdi::get_dc(w);
      // A new DC does not carry the header's font, so it is selected before measuring. The text
      // height plus 4 matches the margins of 2 above and below the caption in draw_item: a font 13
      // high gives a header 17 high.
      kvp::HGDIOBJ old = d->font ? gdi::select_object(dc, d->font) : nullptr;
      gdi::TextMetric tm{};
      gdi::get_text_metrics(dc, &tm);
      if (old) gdi::select_object(dc, old);
      gdi::release_dc(w, dc);
      *l->pwpos = usr::WindowPos{w, nullptr, l->prc->left, l->prc->top, l->prc->right - l->prc->left, tm.tmHeight + 4,
                                 kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE};
      return 1;
    }
    // The item index is returned as well as stored; -1 means no item or no record.
    case kvp::HDM_HITTEST: {
      auto* info = reinterpret_cast<kvp::HdHitTestInfo*>(lp);
      if (!info) return -1;
      const Hit h = hit_test(d, info->pt.x, info->pt.y);
      info->flags = h.flags;
      info->iItem = h.item;
      return h.item;
    }
    case kvp::HDM_INSERTITEMW:
      return insert_item(d, static_cast<std::int32_t>(wp), reinterpret_cast<const kvp::HdItem*>(lp));
    case kvp::HDM_GETITEMW:
      return get_item(d, static_cast<std::int32_t>(wp), reinterpret_cast<kvp::HdItem*>(lp));
    case kvp::HDM_SETITEMW: {
      const auto i = static_cast<std::int32_t>(wp);
      // set_item does not check its arguments, so a null record or a bad index is stopped here.
      if (!lp || i < 0 || i >= static_cast<std::int32_t>(d->items.size())) return 0;
      set_item(d, i, reinterpret_cast<const kvp::HdItem*>(lp));
      return 1;
    }
    default:
      return usr::def_window_proc(w, msg, wp, lp);
  }
}

}  // namespace

namespace kvshared::listview {

// Finds the cut by binary search over prefix lengths, which relies on longer prefixes not being
// narrower. Text that fits skips the search and is limited by capacity alone.
std::u16string abbreviate(kvp::HDC dc, const std::u16string& text, std::int32_t available, std::int32_t capacity) {
  const auto width = [&](std::int32_t n) {
    gdi::Size s{};
    gdi::get_text_extent_point32(dc, text.c_str(), n, &s);
    return s.cx;
  };
  const auto length = static_cast<std::int32_t>(text.size());
  if (width(length) <= available) return text.substr(0, static_cast<std::size_t>(std::max(0, capacity - 1)));
  // Keeps room within the capacity for the dots and a terminator.
  std::int32_t L = std::min(length, capacity - 4);
  gdi::Size dots{};
  gdi::get_text_extent_point32(dc, u"...", 3, &dots);
  const std::int32_t A = available - dots.cx;
  std::int32_t b = 0, m = L / 2;
  // b is the longest prefix known to fit and L an exclusive upper bound. With 10 characters of 10
  // pixels each, 75 available and dots of 15, A is 60: m = 5 (50) fits, m = 7 (70) is too wide, m
  // = 6 (60) is exact and ends the search, giving 6 characters and the dots.
  while (b < L - 1) {
    const std::int32_t wm = width(m);
    if (wm < A) {
      b = m;
      m += (L - m) / 2;
    } else {
      L = m;
      if (wm > A) {
        m = b + (m - b) / 2;
      } else {
        b = m;
      }
    }
  }
  // A column too narrow for even one character still shows the first one; the drawing rectangle
  // then limits what is seen.
  m = std::max(m, 1);
  return text.substr(0, static_cast<std::size_t>(m)) + u"...";
}

}  // namespace kvshared::listview

extern "C" {

// Owns the lifetime of KVHeaderData: it is created on WM_CREATE, handed to handle() in between and
// freed on WM_NCDESTROY. Messages outside that span go to the default procedure.
kvp::LRESULT KVHeaderProc(kvp::HWND w, std::uint32_t msg, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (msg == kvp::WM_CREATE) {
    auto* d = new KVHeaderData();
    d->window = w;
    d->font = static_cast<kvp::HFONT>(gdi::get_stock_object(kvp::ANSI_VAR_FONT));
    usr::set_window_long_ptr(w, 0, reinterpret_cast<std::intptr_t>(d));
    // The first window loads the shared cursors. The count must stay balanced with the decrement
    // on WM_NCDESTROY, or the cursors are dropped while a window still uses them.
    if (g_windows++ == 0) {
      g_divider = gdi::load_cursor(module(), id_name(12000));
      g_open = gdi::load_cursor(module(), id_name(12001));
    }
    return handle(d, msg, wp, lp);
  }
  KVHeaderData* d = data_of(w);
  if (!d) return usr::def_window_proc(w, msg, wp, lp);
  if (msg == kvp::WM_NCDESTROY) {
    // The default handling runs while the data still exists; afterwards the stored pointer is
    // cleared, so that a later message finds null instead of freed memory.
    const kvp::LRESULT r = usr::def_window_proc(w, msg, wp, lp);
    for (KVHeaderItem& it : d->items) delete it.text;
    usr::set_window_long_ptr(w, 0, 0);
    delete d;
    if (--g_windows == 0) {
      // Shared cursors stay with the resource cache; only the references go.
      g_divider = g_open = nullptr;
    }
    return r;
  }
  return handle(d, msg, wp, lp);
}

std::int32_t KVHeader_Register(kvp::HINSTANCE instance) {
  usr::WindowClass wc{};
  // A platform header class is copied under the own name where it exists;
  // this platform has none, so the own procedure serves.
  if (kvshared::os::process_values().version4 && usr::get_class_info(nullptr, u"SysHeader32", &wc)) {
    // The copied description keeps the platform's own window procedure, so windows of this class
    // do not run KVHeaderProc.
    wc.style |= 0x4000;
    wc.instance = instance;
    wc.className = u"KVHeader32_100";
    return usr::register_class(wc) != 0;
  }
  // Clears whatever the lookup may have left in the structure before the own class is described.
  wc = usr::WindowClass{};
  wc.style = 0x4009;
  wc.proc = KVHeaderProc;
  // Room for the KVHeaderData pointer that KVHeaderProc stores at offset 0; data_of() reads it
  // from there.
  wc.windowExtra = 8;
  wc.instance = instance;
  wc.cursor = kvp::usr::load_stock_cursor(kvp::IDC_ARROW);
  wc.className = u"KVHeader32_100";
  return usr::register_class(wc) != 0;
}

void KVHeader_Unregister(kvp::HINSTANCE instance) { usr::unregister_class(u"KVHeader32_100", instance); }

}  // extern "C"

namespace {
// Hooked up before the library's attach registers the classes.
struct Hookup {
  // Only stores the two functions; the module handle is asked for when they are called, not while
  // the static objects are being built.
  Hookup() {
    kvshared::controls::add_class_registrar(
        u"KVHeader32_100", [] { return KVHeader_Register(kvshared::os::module_handle()) != 0; },
        [] { KVHeader_Unregister(kvshared::os::module_handle()); });
  }
};
// The priority places this ahead of static objects without one. If the name were registered before
// this ran, register_class() would find no registrar and merely record the name, leaving no window
// class behind it.
__attribute__((init_priority(1900))) Hookup g_hookup;
}  // namespace
