// The list view's geometry and pixels: measuring cells and items, placing
// them in the four views, arranging icons, the report view's header, the
// scroll bars and scrolling, painting and the drag image.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "base/controls/listview/header.h"
#include "base/controls/listview/listdata.h"
#include "base/render/winutil.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/scroll.h"

namespace usr = kvp::usr;

namespace kvshared::listview {

namespace {

// Turns the model's items into rectangles and those rectangles into pixels. layout() measures
// cells and items, places them for the current view and then sets the scroll bars; the rectangles
// are kept in content coordinates, and painting, hit testing and item_rect() subtract originX and
// originY to reach the window. Changes mark the data dirty and invalidate, and layout_if_dirty()
// does the work later, as long as redraw is on. A zero right edge on an item's icon or label means
// that its size must be measured again. In report view the content coordinates include the
// header's height, so row 0 starts at headerHeight and not at 0.
constexpr std::uint32_t LVS_NOLABELWRAP = 0x80, LVS_AUTOARRANGE = 0x100, LVS_ALIGNLEFT = 0x800,
                        LVS_ALIGNMASK = 0xC00, LVS_NOSCROLL = 0x2000, LVS_NOCOLUMNHEADER = 0x4000,
                        LVS_NOSORTHEADER = 0x8000, LVS_SHOWSELALWAYS = 8, LVS_SINGLESEL = 4;
// Shared by measure_item() and draw_label(), so that text wraps at the same places when it is
// measured and when it is drawn.
constexpr std::uint32_t kWrapFormat = kvp::DT_WORDBREAK | kvp::DT_EDITCONTROL | kvp::DT_NOPREFIX;

std::int32_t width_of(const gdi::Rect& r) { return r.right - r.left; }
std::int32_t height_of(const gdi::Rect& r) { return r.bottom - r.top; }

// Scales v by num/den and rounds to the nearest integer, halves away from zero: 7 * 1 / 2 gives 4
// and -7 * 1 / 2 gives -4. The product is taken in 64 bits so it cannot overflow, and a zero den
// returns v unchanged. The rounding expects a positive den.
std::int32_t mul_div(std::int32_t v, std::int32_t num, std::int32_t den) {
  if (den == 0) return v;
  const std::int64_t p = static_cast<std::int64_t>(v) * num;
  const std::int64_t q = p >= 0 ? (p + den / 2) / den : (p - den / 2) / den;
  return static_cast<std::int32_t>(q);
}

gdi::Size extent(kvp::HDC dc, const std::u16string& text) {
  gdi::Size s{};
  gdi::get_text_extent_point32(dc, text.c_str(), static_cast<int>(text.size()), &s);
  return s;
}

// Reads the live style from the window. d->style is the copy taken by the last style_changed(),
// and paint() compares the two.
std::uint32_t window_style(const KVListViewData* d) {
  return static_cast<std::uint32_t>(usr::get_window_long(d->window, kvp::GWL_STYLE));
}
bool shows_vbar(const KVListViewData* d) { return (window_style(d) & kvp::WS_VSCROLL) != 0; }
bool shows_hbar(const KVListViewData* d) { return (window_style(d) & kvp::WS_HSCROLL) != 0; }

// Sets the area that holds items, in window coordinates. In report view its top is the header's
// height, so client.bottom is the height of the whole window area and client_height() that of the
// rows alone.
void refresh_client(KVListViewData* d) {
  gdi::Rect r{};
  usr::get_client_rect(d->window, &r);
  d->client.left = 0;
  d->client.right = r.right;
  d->client.bottom = r.bottom;
  d->client.top = d->view_kind() == kReport ? d->headerHeight : 0;
}

std::int32_t client_width(const KVListViewData* d) { return d->client.right - d->client.left; }
std::int32_t client_height(const KVListViewData* d) { return d->client.bottom - d->client.top; }

// forget_measures() and update_item() zero the right edges to ask for a new measurement. An item
// with no icon width at the left edge reads as unmeasured too and is simply measured again.
bool measured(const ListItem& it) { return it.icon.right != 0 && it.label.right != 0; }

// Fixes the sizes of an item's three parts and leaves their left and top alone; place() moves them
// afterwards. Does nothing for an item that is already measured, so a changed text, font or view
// needs its measures dropped first.
void measure_item(KVListViewData* d, kvp::HDC dc, std::int32_t i) {
  ListItem& it = d->model->item(i);
  if (measured(it)) return;
  const std::u16string text = d->model->display_text(i, 0);
  gdi::Size icon{}, label{};
  if (d->view_kind() != kIcon) {
    icon = {d->smallW, d->smallH};
    // An empty label is measured as "XXXX" so that it still has an area to click and to edit.
    label = {extent(dc, text.empty() ? u"XXXX" : text).cx + 2, d->cellH};
  } else {
    icon = {d->normalW, d->normalH};
    if (text.empty()) {
      label = {d->largeW, extent(dc, u"X").cy};
    } else if (d->style & LVS_NOLABELWRAP) {
      const gdi::Size s = extent(dc, text);
      label = {s.cx + 4, s.cy};
    } else {
      gdi::Rect r{0, 0, d->largeW - 4, 0};
      gdi::draw_text(dc, text.c_str(), -1, &r, kWrapFormat | kvp::DT_CALCRECT);
      // Caps a wrapped label at the room under the icon. With largeH 75 and normalH 32, a text 40
      // high fails the test (75 < 40 + 32 + 8) and gets 75 - 32 - 8 = 35. draw_label() repeats
      // this test to decide whether to shorten the text.
      if (d->largeH < height_of(r) + d->normalH + 8) {
        label = {d->largeW - 4, d->largeH - d->normalH - 8};
      } else {
        label = {width_of(r) + 4, height_of(r)};
      }
    }
  }
  // The sizes are stored apart from the rectangles because place() may cut the rectangles at
  // column 0, and the next placement needs the full sizes back.
  it.iconSize = icon;
  it.labelSize = label;
  it.stateSize = {d->stateW, d->stateH};
  it.icon = {it.icon.left, it.icon.top, it.icon.left + icon.cx, it.icon.top + icon.cy};
  it.label = {it.label.left, it.label.top, it.label.left + label.cx, it.label.top + label.cy};
  it.stateIcon = {it.stateIcon.left, it.stateIcon.top, it.stateIcon.left + d->stateW, it.stateIcon.top + d->stateH};
}

gdi::Rect at(std::int32_t x, std::int32_t y, gdi::Size s) { return {x, y, x + s.cx, y + s.cy}; }

// Moves an item's parts to (x, y) in content coordinates. In the icon and small icon views that
// point is the icon's corner and the state image lies to its left; in report and list view it is
// the state image's corner, with icon and label following to the right.
void place(KVListViewData* d, kvp::HDC dc, std::int32_t i, std::int32_t x, std::int32_t y) {
  measure_item(d, dc, i);
  ListItem& it = d->model->item(i);
  switch (d->view_kind()) {
    case kIcon:
      it.icon = at(x, y, it.iconSize);
      // Centres the label under the icon: an icon 32 wide at x 20 with a label 60 wide puts the
      // label at 20 + 16 - 30 = 6, 4 pixels below the icon.
      it.label = at(x + it.iconSize.cx / 2 - it.labelSize.cx / 2, it.icon.bottom + 4, it.labelSize);
      it.stateIcon = at(x - it.stateSize.cx, it.icon.bottom - it.stateSize.cy, it.stateSize);
      break;
    case kReport: {
      it.stateIcon = at(x, y, it.stateSize);
      it.icon = at(it.stateIcon.right, y, it.iconSize);
      it.label = at(it.icon.right, y, it.labelSize);
      if (d->model->column_count() > 0) {
        const std::int32_t limit = x + d->model->column(0).width;
        // Both edges are limited, so a part that lies wholly past column 0 shrinks to zero width
        // instead of turning inside out. With a width of 50, a label from 32 to 112 ends at 50.
        for (gdi::Rect* r : {&it.stateIcon, &it.icon, &it.label}) {
          r->left = std::min(r->left, limit);
          r->right = std::min(r->right, limit);
        }
      }
      break;
    }
    case kSmall:
      // At x 0 there is no room on the left, and the state rectangle becomes empty instead of
      // starting at a negative x.
      it.stateIcon = {std::max(0, x - it.stateSize.cx), y, x, y + it.stateSize.cy};
      it.icon = at(x, y, it.iconSize);
      it.label = at(it.icon.right, y, it.labelSize);
      break;
    default:
      it.stateIcon = at(x, y, it.stateSize);
      it.icon = at(it.stateIcon.right, y, it.iconSize);
      it.label = at(it.icon.right, y, it.labelSize);
      break;
  }
}

// Covers the icon, label and state image only. In report view the other columns are not included,
// and callers that need the row widen it with columns_width().
gdi::Rect bounds_of(const ListItem& it) { return rect_union(rect_union(it.icon, it.label), it.stateIcon); }

void grow(gdi::Rect* view, const gdi::Rect& r) {
  view->left = std::min(view->left, r.left);
  view->top = std::min(view->top, r.top);
  view->right = std::max(view->right, r.right);
  view->bottom = std::max(view->bottom, r.bottom);
}

// The width that automatic positions and auto-arranging keep free for a
// vertical bar that is not shown yet.
std::int32_t available_width(const KVListViewData* d) {
  gdi::Rect r{};
  usr::get_client_rect(d->window, &r);
  // Gives the same width whether or not the bar shows: 300 pixels with a 17 pixel bar yield 283
  // both ways, so the bar's appearance does not make items wrap differently.
  return r.right - (shows_vbar(d) ? 0 : gdi::get_system_metrics(kvp::SM_CXVSCROLL));
}
std::int32_t available_height(const KVListViewData* d) {
  gdi::Rect r{};
  usr::get_client_rect(d->window, &r);
  return r.bottom - (shows_hbar(d) ? 0 : gdi::get_system_metrics(kvp::SM_CYHSCROLL));
}

// Gives a position to items that have none, each after the item with the index before it, so the
// loop must run upwards. Positions are stored in units of the large icon grid in the small icon
// view too, and place_from_position() scales them.
void complete_positions(KVListViewData* d) {
  ListModel& m = *d->model;
  std::int32_t avail = available_width(d);
  // Converts the width to large-grid units: 283 pixels with cells of 150 and largeW 75 become 142,
  // room for one column in either unit.
  if (d->view_kind() == kSmall) avail = mul_div(avail, d->largeW, std::max(d->cellW, 1));
  const std::int32_t cw = std::max(d->largeW, 1), ch = std::max(d->largeH, 1);
  for (std::int32_t i = 0; i < m.count(); ++i) {
    ListItem& it = m.item(i);
    if (it.x != kNotPlaced || it.y != kNotPlaced) continue;
    std::int32_t x = 0, y = 0;
    if (i > 0) {
      x = m.item(i - 1).x + cw;
      y = m.item(i - 1).y;
    }
    // Snaps to the nearest cell. After an item at x 160 with cells of 75, 235 becomes 225; if 283
    // pixels are available, 225 + 75 does not fit and the item starts the next row.
    x = (x + cw / 2) / cw * cw;
    y = (y + ch / 2) / ch * ch;
    // The x > 0 test keeps one item per row in a window narrower than a cell.
    if (x > 0 && x + cw > avail) {
      x = 0;
      y += ch;
    }
    it.x = x;
    it.y = y;
  }
}

// Places an item from its stored position in the current icon view.
void place_from_position(KVListViewData* d, kvp::HDC dc, std::int32_t i) {
  const ListItem& it = d->model->item(i);
  if (d->view_kind() == kIcon) {
    // Centres the icon in its cell, (75 - 32) / 2 = 21 pixels in, and 2 down. set_item_position()
    // and layout_auto() undo the same offsets when they store a position.
    place(d, dc, i, it.x + (d->largeW - d->normalW) / 2, it.y + 2);
  } else {
    place(d, dc, i, mul_div(it.x, d->cellW, d->largeW), mul_div(it.y, d->cellH, d->largeH));
  }
}

// Lists the item indices in the order in which they appear on screen: by x then y for columns, by
// y then x for rows. The sort is stable, so items at the same position keep their index order.
std::vector<std::int32_t> position_order(const KVListViewData* d, bool columns) {
  std::vector<std::int32_t> order(static_cast<std::size_t>(d->model->count()));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    const ListItem& p = d->model->item(a);
    const ListItem& q = d->model->item(b);
    if (columns) return p.x != q.x ? p.x < q.x : p.y < q.y;
    return p.y != q.y ? p.y < q.y : p.x < q.x;
  });
  return order;
}

// Leaves the items at their stored positions and takes the content area from their bounds. That
// area may start left of or above zero, which update_scroll_bars() allows for.
void layout_icons_free(KVListViewData* d, kvp::HDC dc) {
  ListModel& m = *d->model;
  if (m.count() == 0) {
    d->view = {0, 2, 0, 2};
    return;
  }
  // Starts inside out so that the first grow() takes over the item's bounds. An empty list has
  // returned above, or this rectangle would reach the scroll bars.
  d->view = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  complete_positions(d);
  for (std::int32_t i = 0; i < m.count(); ++i) {
    place_from_position(d, dc, i);
    grow(&d->view, bounds_of(m.item(i)));
  }
  if (d->view_kind() == kIcon) d->view.top -= 2, d->view.bottom += 2;
}

// Packs the items into a grid without gaps, down the columns when alignLeft is set and along the
// rows otherwise. It reads the old positions as the order and writes the new ones back, so an item
// moved by the user slots in near where it was put.
void layout_auto(KVListViewData* d, kvp::HDC dc, bool alignLeft) {
  ListModel& m = *d->model;
  d->originX = d->originY = 0;
  // Must come before position_order(), which sorts by these positions and would otherwise compare
  // unplaced ones.
  complete_positions(d);
  const bool large = d->view_kind() == kIcon;
  const std::int32_t cw = large ? d->largeW : d->cellW, ch = large ? d->largeH : d->cellH;
  const std::int32_t first = large ? 2 : 0;
  const std::int32_t availW = available_width(d), availH = available_height(d);
  std::int32_t x = 0, top = first, lastTop = first, lastX = 0;
  d->view = {0, 0, 0, 0};
  std::int32_t lastPlaced = -1;
  // The order is computed once, before the loop, so the positions rewritten below do not disturb
  // it.
  for (std::int32_t i : position_order(d, alignLeft)) {
    if (alignLeft) {
      if (top > first && top + ch > availH) top = first, x += cw;
    } else if (x > 0 && x + cw > availW) {
      x = 0;
      top += ch;
    }
    ListItem& it = m.item(i);
    if (large) {
      it.x = x;
      // Stores the position without the 2 pixel offset, because place_from_position() adds it
      // again.
      it.y = top - 2;
      place(d, dc, i, x + (cw - d->normalW) / 2, top);
    } else {
      it.x = mul_div(x, d->largeW, std::max(cw, 1));
      it.y = mul_div(top, d->largeH, std::max(ch, 1));
      place(d, dc, i, x, top);
    }
    d->view.right = std::max(d->view.right, x + cw);
    d->view.bottom = std::max(d->view.bottom, bounds_of(it).bottom);
    lastTop = top, lastX = x, lastPlaced = i;
    if (alignLeft) {
      top += ch;
    } else {
      x += cw;
    }
  }
  if (alignLeft) {
    d->view.right = lastX + cw;
  } else {
    d->view.bottom = lastTop + ch;
    // The last label may hang below its cell. The area then grows by whole cells: with cells of 75
    // a bottom of 77 becomes 152 for a label that ends at 90.
    if (lastPlaced >= 0 && large) {
      while (m.item(lastPlaced).label.bottom > d->view.bottom) d->view.bottom += ch;
    }
  }
}

// Brings the header window into line with the style and the model's columns and sets headerHeight
// and client.top. Rows are placed from headerHeight, so this must run before them.
void sync_header(KVListViewData* d) {
  if (d->header) {
    const bool buttons = (usr::get_window_long(d->header, kvp::GWL_STYLE) & kvp::HDS_BUTTONS) != 0;
    // A header whose button style no longer matches is destroyed here and created anew below.
    if (buttons != !(d->style & LVS_NOSORTHEADER)) {
      usr::destroy_window(d->header);
      d->header = nullptr;
    }
  }
  d->headerHeight = 0;
  if (d->style & LVS_NOCOLUMNHEADER) {
    d->client.top = 0;
    return;
  }
  if (!d->header) {
    const std::uint32_t style = kvp::WS_CHILD | ((d->style & LVS_NOSORTHEADER) ? 0 : kvp::HDS_BUTTONS);
    d->header = usr::create_window(0, u"KVHeader32_100", u"", style, 0, 0, 0, 0, d->window,
                                   reinterpret_cast<kvp::HMENU>(static_cast<std::intptr_t>(kHeaderId)), nullptr, nullptr);
  }
  if (d->header) {
    usr::send_message(d->header, kvp::WM_SETFONT, reinterpret_cast<kvp::WPARAM>(d->font), 0);
    // The left edge starts at minus the scroll offset, so the header's items line up with the
    // scrolled columns. HDM_LAYOUT answers through pos with the place and height the header wants.
    gdi::Rect r{d->client.left - d->originX, 0, d->client.right, d->client.bottom};
    usr::WindowPos pos{};
    kvp::HdLayout hl{&r, &pos};
    usr::send_message(d->header, kvp::HDM_LAYOUT, 0, reinterpret_cast<kvp::LPARAM>(&hl));
    usr::set_window_pos(d->header, pos.hwndInsertAfter, pos.x, pos.y, pos.cx, pos.cy, pos.flags);
    d->headerHeight = pos.cy;
    // Empties the header from the front and refills it from the model, so item k of the header
    // stands for column k.
    while (usr::send_message(d->header, kvp::HDM_GETITEMCOUNT, 0, 0) > 0) {
      usr::send_message(d->header, kvp::HDM_DELETEITEM, 0, 0);
    }
    for (std::int32_t k = 0; k < d->model->column_count(); ++k) {
      const ListColumn& c = d->model->column(k);
      kvp::HdItem hi{};
      hi.mask = kvp::HDI_FORMAT | kvp::HDI_WIDTH;
      hi.fmt = c.fmt & 3;
      hi.cxy = c.width;
      if (c.mask & kvp::LVCF_TEXT) {
        hi.mask |= kvp::HDI_TEXT;
        hi.pszText = const_cast<char16_t*>(c.caption.c_str());
        hi.cchTextMax = static_cast<std::int32_t>(c.caption.size());
      }
      usr::send_message(d->header, kvp::HDM_INSERTITEMW, static_cast<kvp::WPARAM>(k), reinterpret_cast<kvp::LPARAM>(&hi));
    }
    // A header hidden by style_changed() comes back here, without taking the activation.
    if (!usr::is_window_visible(d->header)) usr::show_window(d->header, kvp::SW_SHOWNA);
  }
  d->client.top = d->headerHeight;
}

std::int32_t columns_width(const KVListViewData* d) {
  std::int32_t w = 0;
  for (std::int32_t k = 0; k < d->model->column_count(); ++k) w += d->model->column(k).width;
  return w;
}

// Places row i at headerHeight + i * cellH. The uniform height lets hit_test() and paint() find
// rows by division.
void layout_report(KVListViewData* d, kvp::HDC dc) {
  ListModel& m = *d->model;
  sync_header(d);
  const std::int32_t hh = d->headerHeight;
  d->view = {0, 0, columns_width(d), hh};
  std::int32_t widest = 0;
  for (std::int32_t i = 0; i < m.count(); ++i) {
    place(d, dc, i, 0, hh + i * d->cellH);
    widest = std::max(widest, m.item(i).label.right);
  }
  // Without columns there is no width to add up, so the widest label decides.
  if (m.column_count() == 0) d->view.right = std::max(d->view.right, widest);
  gdi::Rect r{};
  usr::get_client_rect(d->window, &r);
  const std::int32_t below = r.bottom - hh + (shows_hbar(d) ? gdi::get_system_metrics(kvp::SM_CYHSCROLL) : 0);
  // Adds the part of the window that no whole row fills, so the last scroll position falls on a
  // row. With a header of 20, 185 pixels below it, rows of 17 and 40 items the bottom is 20 + 680
  // + 15 = 715, and 715 - 205 = 510 is exactly 30 rows.
  d->view.bottom = hh + m.count() * d->cellH + (d->cellH > 0 ? std::max(below, 0) % d->cellH : 0);
}

// Fills columns from top to bottom and then moves right by cellW. The y > 0 test keeps one item
// per column in a very low window.
void layout_list(KVListViewData* d, kvp::HDC dc) {
  ListModel& m = *d->model;
  const std::int32_t availH = available_height(d);
  std::int32_t x = 0, y = 0, bottom = 0;
  for (std::int32_t i = 0; i < m.count(); ++i) {
    if (y > 0 && y + d->cellH > availH) x += d->cellW, y = 0;
    place(d, dc, i, x, y);
    y += d->cellH;
    bottom = std::max(bottom, y);
  }
  gdi::Rect r{};
  usr::get_client_rect(d->window, &r);
  const std::int32_t width = r.right + (shows_vbar(d) ? gdi::get_system_metrics(kvp::SM_CXVSCROLL) : 0);
  // The same padding as in the report view, but across: at width 300 with cells of 112, 76 is
  // added, so four columns give 524 and the last position is 224, two cells.
  d->view = {0, 0, (m.count() ? x + d->cellW : 0) + (d->cellW > 0 ? std::max(width, 0) % d->cellW : 0), bottom};
}

// Sets up one bar for content from lo to hi, where hi is exclusive, hence nMax of hi - 1.
// bar_range() reverses this: hi 715 and page 205 give nMax 714 and a highest position of 714 - 205
// + 1 = 510.
void set_bar(KVListViewData* d, std::int32_t bar, bool needed, std::int32_t lo, std::int32_t hi, std::int32_t page,
             std::int32_t pos) {
  if (!needed) {
    // An empty range makes the system hide the bar.
    usr::set_scroll_range(d->window, bar, 0, 0, true);
    return;
  }
  usr::ScrollInfo si{};
  si.cbSize = sizeof si;
  si.fMask = kvp::SIF_ALL;
  si.nMin = lo;
  si.nMax = hi - 1;
  si.nPage = static_cast<std::uint32_t>(std::max(page, 0));
  si.nPos = pos;
  usr::set_scroll_info(d->window, bar, &si, true);
}

// Shifts the header left by the scroll offset and widens it by the same amount, so its right edge
// stays at the edge of the client area.
void move_header(KVListViewData* d, bool redraw) {
  if (!d->header) return;
  usr::set_window_pos(d->header, nullptr, d->client.left - d->originX, 0, client_width(d) + d->originX,
                      d->headerHeight, kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE | (redraw ? 0 : kvp::SWP_NOREDRAW));
}

// The range of a bar: the lowest and the highest position.
void bar_range(KVListViewData* d, std::int32_t bar, std::int32_t* lo, std::int32_t* hi) {
  usr::ScrollInfo si{};
  si.cbSize = sizeof si;
  si.fMask = kvp::SIF_ALL;
  usr::get_scroll_info(d->window, bar, &si);
  *lo = si.nMin;
  *hi = si.nPage > 0 ? si.nMax - static_cast<std::int32_t>(si.nPage) + 1 : si.nMax;
  // A page longer than the range would put the highest position below the lowest, and std::clamp()
  // in the callers needs them in order.
  if (*hi < *lo) *hi = *lo;
}

std::int32_t text_height(kvp::HDC dc, const char16_t* text) { return extent(dc, text).cy; }

}  // namespace

// Pairs with release_font_dc(): the object returned through old must be handed back there, so that
// the font is out of the context before the context is released.
kvp::HDC font_dc(KVListViewData* d, kvp::HGDIOBJ* old) {
  kvp::HDC dc = gdi::get_dc(d->window);
  *old = gdi::select_object(dc, d->font);
  return dc;
}

void release_font_dc(KVListViewData* d, kvp::HDC dc, kvp::HGDIOBJ old) {
  gdi::select_object(dc, old);
  gdi::release_dc(d->window, dc);
}

// Needed when something changes the size of all items, such as a switch of view. The positions
// stay; the next layout() measures everything again.
void forget_measures(KVListViewData* d) {
  ListModel& m = *d->model;
  for (std::int32_t i = 0; i < m.count(); ++i) {
    ListItem& it = m.item(i);
    it.icon.right = it.label.right = it.stateIcon.right = 0;
  }
  d->dirty = true;
  usr::invalidate_rect(d->window, nullptr, true);
}

// Sets the cell sizes that the layouts and the scrolling count in. Outside the icon view it
// measures all items, since the cell width depends on the widest label.
void measure_cells(KVListViewData* d, kvp::HDC dc) {
  ListModel& m = *d->model;
  // Keeps the system's spacing around an icon of another size: a spacing of 75 for 32 pixel icons
  // makes 91 for icons 48 wide.
  d->largeW = d->normalW + gdi::get_system_metrics(kvp::SM_CXICONSPACING) - gdi::get_system_metrics(kvp::SM_CXICON);
  d->largeH = d->normalH + gdi::get_system_metrics(kvp::SM_CYICONSPACING) - gdi::get_system_metrics(kvp::SM_CYICON);
  if (d->view_kind() != kIcon) {
    // The extra pixel separates the icons of neighbouring rows: text 13 high with 16 pixel icons
    // gives rows of 17.
    d->cellH = std::max(text_height(dc, u"Sample"), d->smallH + 1);
    std::int32_t widest = 0;
    for (std::int32_t i = 0; i < m.count(); ++i) {
      measure_item(d, dc, i);
      widest = std::max(widest, m.item(i).labelSize.cx);
    }
    // Short labels still get 96 pixels, so with 16 pixel icons a cell is at least 112 wide.
    d->cellW = std::max(96, widest) + d->smallW;
  } else {
    for (std::int32_t i = 0; i < m.count(); ++i) measure_item(d, dc, i);
  }
  d->headerHeight = 0;
}

// Runs in a fixed order: cell sizes first because the placements count in cells, then the client
// area, then the placement, which sets d->view, and last the bars, which are computed from
// d->view.
void layout(KVListViewData* d) {
  kvp::HGDIOBJ old = nullptr;
  kvp::HDC dc = font_dc(d, &old);
  measure_cells(d, dc);
  refresh_client(d);
  d->client.top = 0;
  const std::int32_t kind = d->view_kind();
  const bool autoArrange = (d->style & LVS_AUTOARRANGE) != 0;
  const bool alignLeft = (d->style & LVS_ALIGNMASK) == LVS_ALIGNLEFT;
  if (kind == kReport) {
    layout_report(d, dc);
  } else if (kind == kList) {
    layout_list(d, dc);
  } else if (autoArrange) {
    layout_auto(d, dc, alignLeft);
  } else {
    layout_icons_free(d, dc);
  }
  release_font_dc(d, dc, old);
  d->dirty = false;
  update_scroll_bars(d);
}

// With redraw off the data stays dirty and callers work with the geometry of the last layout.
void layout_if_dirty(KVListViewData* d) {
  if (d->dirty && d->redraw) layout(d);
}

// Decides which bars are needed from the content area, the scroll offset and the window, and sets
// their ranges. LVS_NOSCROLL leaves the bars as they are.
void update_scroll_bars(KVListViewData* d) {
  d->barsDirty = false;
  if (d->style & LVS_NOSCROLL) return;
  const std::int32_t vbar = gdi::get_system_metrics(kvp::SM_CXVSCROLL), hbar = gdi::get_system_metrics(kvp::SM_CYHSCROLL);
  gdi::Rect r{};
  usr::get_client_rect(d->window, &r);
  // wf and hf are the window's size without bars, wb and hb the size with both. Adding back a bar
  // that shows makes the result independent of the current state.
  const std::int32_t wf = r.right + (shows_vbar(d) ? vbar : 0), hf = r.bottom + (shows_hbar(d) ? hbar : 0);
  const std::int32_t wb = wf - vbar, hb = hf - hbar;
  // The visible window is joined to the content, so the current offset stays within the range even
  // where it shows space beyond the items.
  const auto u_of = [&](std::int32_t w, std::int32_t h) {
    return rect_union(d->view, gdi::Rect{d->originX, d->originY, d->originX + w, d->originY + h});
  };
  gdi::Rect u = u_of(wb, hb);
  bool needV = height_of(u) > hf || u.top < d->originY;
  bool needH = width_of(u) > wf || u.left < d->originX;
  // One bar takes room that may force the other. Content 290 wide and 400 high in 300 by 200 needs
  // the vertical bar; that leaves 283 with a 17 pixel bar, so 290 needs the horizontal one as
  // well.
  if (needH && height_of(u) > hb) needV = true;
  if (needV && width_of(u) > wb) needH = true;
  const std::int32_t w = needV ? wb : wf, h = needH ? hb : hf;
  u = u_of(w, h);
  set_bar(d, kvp::SB_VERT, needV, u.top, u.bottom, h, d->originY);
  set_bar(d, kvp::SB_HORZ, needH, u.left, u.right, w, d->originX);
  refresh_client(d);
  if (d->view_kind() == kReport && !needV) move_header(d, true);
  // Cleared last, because showing or hiding a bar changes the client size, and a size_changed()
  // during that would set it again.
  d->dirty = false;
}

// Moves the contents by dx and dy as far as the bars' ranges allow, and shifts the pixels already
// on screen. Returns 0 under LVS_NOSCROLL and 1 otherwise, even when nothing moved.
kvp::LRESULT scroll_by(KVListViewData* d, std::int32_t dx, std::int32_t dy, bool update) {
  if (d->style & LVS_NOSCROLL) return 0;
  // Ends a label edit first, since the edit window would not travel with its item.
  if (d->edit) end_edit(d);
  std::int32_t moved[2] = {0, 0};
  const std::int32_t want[2] = {dx, dy};
  std::int32_t* origin[2] = {&d->originX, &d->originY};
  // Index 0 is the horizontal axis and 1 the vertical one in moved, want and origin alike.
  for (int k = 0; k < 2; ++k) {
    if (want[k] == 0) continue;
    const std::int32_t bar = k == 0 ? kvp::SB_HORZ : kvp::SB_VERT;
    std::int32_t lo = 0, hi = 0;
    bar_range(d, bar, &lo, &hi);
    const std::int32_t target = std::clamp(*origin[k] + want[k], lo, hi);
    moved[k] = target - *origin[k];
    *origin[k] = target;
    if (moved[k]) usr::set_scroll_pos(d->window, bar, target, true);
  }
  if (moved[0] == 0 && moved[1] == 0) return 1;
  refresh_client(d);
  if (d->view_kind() == kReport && d->header && !(d->style & LVS_NOCOLUMNHEADER)) {
    // Limits both the scrolled and the clipped area to the rows, or the vertical shift would carry
    // pixels across the header.
    const gdi::Rect below = d->client;
    gdi::scroll_window_ex(d->window, -moved[0], -moved[1], &below, &below, nullptr, nullptr, kvp::SW_INVALIDATE);
    // Moves the header without redrawing; the next call then shifts its pixels, sideways only.
    move_header(d, false);
    gdi::scroll_window_ex(d->header, -moved[0], 0, nullptr, nullptr, nullptr, nullptr, kvp::SW_INVALIDATE);
  } else {
    gdi::scroll_window_ex(d->window, -moved[0], -moved[1], nullptr, nullptr, nullptr, nullptr, kvp::SW_INVALIDATE);
  }
  // Paints the uncovered strip at once, so repeated scrolling does not leave stale pixels behind.
  usr::update_window(d->window);
  if (update) update_scroll_bars(d);
  return 1;
}

// Turns a scroll bar code into a distance for scroll_by(). Returns 1 if the position changes and 0
// otherwise; thumb matters for the two thumb codes only.
kvp::LRESULT scroll_message(KVListViewData* d, bool vertical, std::uint32_t code, std::int32_t thumb) {
  if (!d->redraw) return 0;
  layout_if_dirty(d);
  const std::int32_t bar = vertical ? kvp::SB_VERT : kvp::SB_HORZ;
  std::int32_t lo = 0, hi = 0;
  bar_range(d, bar, &lo, &hi);
  const std::int32_t kind = d->view_kind();
  const std::int32_t rowH = std::max(d->cellH, 1);
  std::int32_t line = 0, page = 0;
  if (!vertical) {
    if (kind == kList) {
      line = std::max(d->cellW, 1);
      page = std::max(client_width(d) / line, 1) * line;
    } else {
      line = std::max(client_width(d) / 10, 1);
      page = line * 9;
    }
  } else if (kind == kReport || kind == kList) {
    line = rowH;
    // A page is one row less than fits, so a row stays in sight as a reference: 185 pixels with
    // rows of 17 give (185 - 17) / 17 = 9 rows, or 153 pixels.
    page = std::max((client_height(d) - rowH) / rowH, 1) * rowH;
  } else {
    line = std::max(client_height(d) / 10, 1);
    page = line * 9;
  }
  const std::int32_t pos = vertical ? d->originY : d->originX;
  std::int32_t target = pos;
  switch (code) {
    case kvp::SB_LINEUP: target = pos - line; break;
    case kvp::SB_LINEDOWN: target = pos + line; break;
    case kvp::SB_PAGEUP: target = pos - page; break;
    case kvp::SB_PAGEDOWN: target = pos + page; break;
    case kvp::SB_THUMBPOSITION:
    case kvp::SB_THUMBTRACK: target = thumb; break;
    case kvp::SB_TOP: target = lo; break;
    case kvp::SB_BOTTOM: target = hi; break;
    case kvp::SB_ENDSCROLL: update_scroll_bars(d); return 0;
    default: break;
  }
  const bool rounds = vertical ? kind == kReport : kind == kList;
  // Snaps to a whole row, or to a whole column in list view: a thumb at 40 with lines of 17 goes
  // to 34. The two ends are exempt so that they can be reached exactly.
  if (rounds && target > lo && target < hi) target = (target + line / 2) / line * line;
  target = std::clamp(target, lo, hi);
  if (target == pos) return 0;
  if (vertical) {
    scroll_by(d, 0, target - pos, false);
  } else {
    scroll_by(d, target - pos, 0, false);
  }
  return 1;
}

// Turns wheel movement into line or page steps: no key scrolls vertically, the middle button alone
// horizontally, and any other key state is ignored.
kvp::LRESULT wheel(KVListViewData* d, kvp::WPARAM wp) {
  const auto keys = static_cast<std::uint16_t>(wp & 0xFFFF);
  // The cast to 16 signed bits restores the direction: 0xFF88 becomes -120.
  const auto delta = static_cast<std::int16_t>((wp >> 16) & 0xFFFF);
  bool vertical = true;
  if (keys == kvp::MK_MBUTTON) {
    vertical = false;
  } else if (keys != 0) {
    return 1;
  }
  // Keeps an unused remainder for each axis, so that fine wheel steps add up: three moves of -50
  // make -150, which is one notch down with -30 left over.
  std::int32_t& rest = vertical ? d->vwheel : d->hwheel;
  rest += delta;
  // A setting of -1 (scroll by screens) scrolls one page per notch.
  const std::int32_t lines = shMouseWheelScrollLines();
  const auto notch = [&](bool down) {
    if (lines < 0) {
      scroll_message(d, vertical, down ? kvp::SB_PAGEDOWN : kvp::SB_PAGEUP, 0);
      return;
    }
    for (std::int32_t i = 0; i < lines; ++i) scroll_message(d, vertical, down ? kvp::SB_LINEDOWN : kvp::SB_LINEUP, 0);
  };
  while (rest <= -120) rest += 120, notch(true);
  while (rest >= 120) rest -= 120, notch(false);
  return 1;
}

// Scrolls as little as needed to bring an item into the client area. With extra given, that
// rectangle stands in for the label. Returns 0 for an invalid item, and 1 without scrolling while
// redraw is off.
kvp::LRESULT ensure_visible(KVListViewData* d, std::int32_t item, bool partialOk, const gdi::Rect* extra) {
  if (!d->redraw) return 1;
  if (!d->model->valid(item)) return 0;
  layout_if_dirty(d);
  const ListItem& it = d->model->item(item);
  gdi::Rect r = rect_union(it.icon, extra ? *extra : it.label);
  r = rect_offset(r, -d->originX, -d->originY);
  const gdi::Rect& c = d->client;
  if (partialOk && rect_meets(r, c)) return 1;
  if (rect_inside(r, c)) return 1;
  const auto amount = [](std::int32_t nearR, std::int32_t farR, std::int32_t nearC, std::int32_t farC) {
    // An item larger than the area is aligned at its near edge, and only if it starts beyond that
    // edge; otherwise part of it already fills the view.
    if (farR - nearR > farC - nearC) return nearR > nearC ? nearR - nearC : 0;
    if (farR > farC) return farR - farC;
    if (nearR < nearC) return nearR - nearC;
    return 0;
  };
  std::int32_t dx = amount(r.left, r.right, c.left, c.right);
  std::int32_t dy = amount(r.top, r.bottom, c.top, c.bottom);
  // Rows and list columns scroll by whole cells.
  const auto whole = [](std::int32_t origin, std::int32_t delta, std::int32_t cell) {
    // Rounds away from the start so the item ends up fully shown. From 0 by 25 with cells of 17,
    // the nearest cell is 17, which falls short, so the result is 34. From 51 by -20 the target 31
    // rounds to 34 and is lowered to 17.
    if (delta == 0 || cell <= 0) return delta;
    const std::int32_t want = origin + delta;
    std::int32_t snapped = (want + cell / 2) / cell * cell;
    if (delta > 0 && snapped < want) snapped += cell;
    if (delta < 0 && snapped > want) snapped -= cell;
    return snapped - origin;
  };
  if (d->view_kind() == kList) dx = whole(d->originX, dx, d->cellW);
  if (d->view_kind() == kReport) dy = whole(d->originY, dy, d->cellH);
  const gdi::Rect inView = rect_union(it.icon, extra ? *extra : it.label);
  // The range has to grow before the scroll, or scroll_by() would stop at the old end.
  if (inView.bottom > d->view.bottom) {
    d->view.bottom = inView.bottom;
    update_scroll_bars(d);
  }
  scroll_by(d, dx, dy, false);
  return 1;
}

// Marks the area where the item now lies, so it must be called before its rectangles are changed
// as well as after. Outside an item's valid range, or with redraw off, it does nothing.
void invalidate_item(KVListViewData* d, std::int32_t item) {
  if (!d->model->valid(item) || !d->redraw) return;
  const ListItem& it = d->model->item(item);
  gdi::Rect r = bounds_of(it);
  if (d->view_kind() == kReport) r.right = std::max(r.right, columns_width(d));
  r = rect_offset(r, -d->originX, -d->originY);
  r.left -= 2, r.right += 2;
  usr::invalidate_rect(d->window, &r, true);
}

// Refreshes one item after a change to its content. The index must be valid, since the item is
// fetched without a test.
void update_item(KVListViewData* d, std::int32_t item) {
  // Has to come first: the old area is computed from the rectangles whose right edges are zeroed
  // next.
  invalidate_item(d, item);
  ListItem& it = d->model->item(item);
  it.icon.right = it.label.right = it.stateIcon.right = 0;
  const std::int32_t kind = d->view_kind();
  if ((kind == kIcon || kind == kSmall) && !(d->style & LVS_AUTOARRANGE)) {
    // An item without a position depends on the one before it, so the full layout must place it.
    if (it.x == kNotPlaced && it.y == kNotPlaced) {
      d->dirty = true;
      usr::invalidate_rect(d->window, nullptr, true);
      return;
    }
    kvp::HGDIOBJ old = nullptr;
    kvp::HDC dc = font_dc(d, &old);
    place_from_position(d, dc, item);
    release_font_dc(d, dc, old);
    invalidate_item(d, item);
    // The item is in place, but the cell sizes, the content area and the bars may have changed
    // with it.
    d->dirty = true;
    return;
  }
  d->dirty = true;
  if (d->redraw) usr::invalidate_rect(d->window, nullptr, true);
}

// Arranges the two icon views on demand: 1 packs down the columns, 2 along the rows, 5 moves items
// to the nearest cell, and 0 picks 1 or 2 from the alignment style. Returns 0 for other codes,
// other alignments, and the report and list views.
kvp::LRESULT arrange(KVListViewData* d, std::uint32_t code) {
  const std::int32_t kind = d->view_kind();
  if (code == 0) {
    const std::uint32_t align = d->style & LVS_ALIGNMASK;
    if (align == 0) {
      code = 2;
    } else if (align == LVS_ALIGNLEFT) {
      code = 1;
    } else {
      return 0;
    }
  }
  if (kind == kReport || kind == kList || (code != 1 && code != 2 && code != 5)) return 0;
  usr::invalidate_rect(d->window, nullptr, true);
  kvp::HGDIOBJ old = nullptr;
  kvp::HDC dc = font_dc(d, &old);
  measure_cells(d, dc);
  refresh_client(d);
  if (code == 5) {
    ListModel& m = *d->model;
    complete_positions(d);
    const std::int32_t cw = std::max(d->largeW, 1), ch = std::max(d->largeH, 1);
    d->view = {0, 0, 0, 0};
    for (std::int32_t i = 0; i < m.count(); ++i) {
      ListItem& it = m.item(i);
      // With cells of 75, an x of 100 goes to 75 and 120 to 150. Positions are snapped in
      // large-grid units in both views, and two items may end up in the same cell.
      it.x = (it.x + cw / 2) / cw * cw;
      it.y = (it.y + ch / 2) / ch * ch;
      place_from_position(d, dc, i);
      const gdi::Rect b = bounds_of(it);
      const std::int32_t scw = kind == kIcon ? cw : std::max(d->cellW, 1), sch = kind == kIcon ? ch : std::max(d->cellH, 1);
      while (d->view.right < b.right) d->view.right += scw;
      while (d->view.bottom < b.bottom) d->view.bottom += sch;
    }
  } else {
    layout_auto(d, dc, code == 1);
  }
  release_font_dc(d, dc, old);
  d->dirty = false;
  update_scroll_bars(d);
  return 1;
}

// Stores the width and shifts the columns on the right in place of a full repaint. Returns 0 for a
// bad index, and 1 if the width is already set.
kvp::LRESULT set_column_width(KVListViewData* d, std::int32_t column, std::int32_t width) {
  ListModel& m = *d->model;
  if (column < 0 || column >= m.column_count()) return 0;
  const std::int32_t old = m.column(column).width;
  if (old == width) return 1;
  kvp::LvColumn c{};
  c.mask = kvp::LVCF_WIDTH;
  c.cx = width;
  m.set_column(column, c);
  if (d->view_kind() == kReport) {
    if (d->header && usr::is_window_visible(d->header)) {
      kvp::HdItem hi{};
      hi.mask = kvp::HDI_WIDTH;
      hi.cxy = width;
      usr::send_message(d->header, kvp::HDM_SETITEMW, static_cast<kvp::WPARAM>(column), reinterpret_cast<kvp::LPARAM>(&hi));
    }
    refresh_client(d);
    std::int32_t x = d->client.left - d->originX;
    for (std::int32_t k = 0; k < column; ++k) x += m.column(k).width;
    if (d->redraw) {
      // For a column at x 50 that grows from 100 to 130, the strip 50 to 150 is invalidated, the
      // pixels from 150 on move right by 30, and 50 to 180 is invalidated after that.
      gdi::Rect strip{x, d->client.top, x + old, d->client.bottom};
      usr::invalidate_rect(d->window, &strip, true);
      gdi::Rect right{x + old, d->client.top, d->client.right, d->client.bottom};
      if (right.right > right.left) {
        gdi::scroll_window_ex(d->window, width - old, 0, &right, &d->client, nullptr, nullptr, kvp::SW_INVALIDATE);
      }
      strip.right = x + width;
      usr::invalidate_rect(d->window, &strip, true);
    }
    d->dirty = true;
  }
  return 1;
}

// Fits a column to its widest text plus 12 pixels; without items the text counts as 0. Column 0
// also makes room for the state image and the small icon in front of its text.
void size_column_to_content(KVListViewData* d, std::int32_t column) {
  ListModel& m = *d->model;
  if (column < 0 || column >= m.column_count()) return;
  kvp::HGDIOBJ old = nullptr;
  kvp::HDC dc = font_dc(d, &old);
  std::int32_t widest = 0;
  for (std::int32_t i = 0; i < m.count(); ++i) widest = std::max(widest, extent(dc, m.display_text(i, column)).cx);
  release_font_dc(d, dc, old);
  if (column == 0) widest += d->stateW + d->smallW;
  set_column_width(d, column, widest + 12);
}

// Draws or removes the vertical line that follows a column being resized. Drawing in XOR with a
// white pen inverts the pixels, so a second pass over the same x restores them.
void resize_line(KVListViewData* d, std::int32_t column, std::int32_t width, bool draw, bool erase) {
  const auto xor_line = [&](std::int32_t x) {
    kvp::HDC dc = gdi::get_dc(d->window);
    const int rop = gdi::set_rop2(dc, kvp::R2_XORPEN);
    kvp::HGDIOBJ pen = gdi::select_object(dc, gdi::get_stock_object(kvp::WHITE_PEN));
    gdi::move_to_ex(dc, x, d->client.top, nullptr);
    gdi::line_to(dc, x, d->client.bottom);
    gdi::select_object(dc, pen);
    gdi::set_rop2(dc, rop);
    gdi::release_dc(d->window, dc);
  };
  // The old line goes before the new one is drawn, while resizeX still holds its place; -1 means
  // that no line is on screen.
  if (erase && d->resizeX >= 0) {
    xor_line(d->resizeX);
    d->resizeX = -1;
  }
  if (!draw) return;
  refresh_client(d);
  std::int32_t x = d->client.left - d->originX + width;
  for (std::int32_t k = 0; k < column && k < d->model->column_count(); ++k) x += d->model->column(k).width;
  xor_line(x);
  d->resizeX = x;
}

// Stores a position given in content coordinates, as the reverse of place_from_position(): with
// largeW 75 and normalW 32 an x of 121 is kept as 100. The small icon view scales to large-grid
// units. An unchanged position causes no repaint.
kvp::LRESULT set_item_position(KVListViewData* d, std::int32_t item, gdi::Point p) {
  const std::int32_t kind = d->view_kind();
  if (kind != kIcon && kind != kSmall) return 0;
  if (!d->model->valid(item)) return 0;
  std::int32_t x = 0, y = 0;
  if (kind == kSmall) {
    x = mul_div(p.x, d->largeW, std::max(d->cellW, 1));
    y = mul_div(p.y, d->largeH, std::max(d->cellH, 1));
  } else {
    x = p.x - (d->largeW - d->normalW) / 2;
    y = p.y - 2;
  }
  ListItem& it = d->model->item(item);
  if (it.x == x && it.y == y) return 1;
  it.x = x;
  it.y = y;
  d->dirty = true;
  if (d->redraw) usr::invalidate_rect(d->window, nullptr, true);
  return 1;
}

// On entry r->left holds the code of the wanted part, and the answer overwrites it, so callers
// must set it anew before another call. An unknown code returns 0 and leaves r as it was.
kvp::LRESULT item_rect(KVListViewData* d, std::int32_t item, gdi::Rect* r) {
  if (!r || !d->model->valid(item)) return 0;
  layout_if_dirty(d);
  const ListItem& it = d->model->item(item);
  const gdi::Rect icon{it.icon.left - 8, it.icon.top - 2, it.icon.right + 8, it.icon.bottom + 2};
  gdi::Rect out{};
  switch (r->left) {
    case 0:
      out = rect_union(rect_union(icon, it.label), it.stateIcon);
      // The full bounds of a report row span the columns, however short the label is.
      if (d->view_kind() == kReport) out.right = out.left + columns_width(d);
      break;
    case 1: out = icon; break;
    case 2: out = it.label; break;
    case 3: out = rect_union(icon, it.label); break;
    default: return 0;
  }
  *r = rect_offset(out, -d->originX, -d->originY);
  return 1;
}

// Finds the item at a window point and says through flags which part was hit. Outside the client
// area it returns -1 with the directions combined, so above and to the left gives 8 | 0x40 = 0x48.
std::int32_t hit_test(KVListViewData* d, gdi::Point pt, std::uint32_t* flags) {
  layout_if_dirty(d);
  refresh_client(d);
  const gdi::Rect& c = d->client;
  std::uint32_t f = 0;
  if (pt.y < c.top) f |= 8;
  if (pt.y >= c.bottom) f |= 0x10;
  if (pt.x < c.left) f |= 0x40;
  if (pt.x >= c.right) f |= 0x20;
  if (f) {
    *flags = f;
    return -1;
  }
  *flags = 1;  // LVHT_NOWHERE
  const gdi::Point v{pt.x + d->originX, pt.y + d->originY};
  const auto in = [&](const gdi::Rect& r) { return v.x >= r.left && v.x < r.right && v.y >= r.top && v.y < r.bottom; };
  ListModel& m = *d->model;
  const bool large = d->view_kind() == kIcon;
  const bool fullRow = d->view_kind() == kReport && (d->exStyle & LVS_EX_FULLROWSELECT);
  std::int32_t from = 0, to = m.count();
  if (d->view_kind() == kReport && d->cellH > 0) {
    // Rows are uniform: only the row under the point can be hit.
    const std::int32_t row = (v.y - d->headerHeight) / d->cellH;
    if (v.y < d->headerHeight || row >= m.count()) return -1;
    // Narrows the loop to one row, so the cost does not grow with the number of rows.
    from = row, to = row + 1;
  }
  for (std::int32_t i = from; i < to; ++i) {
    const ListItem& it = m.item(i);
    // Sets the flag and returns the index through the comma operator. The value 8 also means above
    // the client area; the index tells the two apart. Among overlapping items the lowest index
    // wins.
    if (in(it.stateIcon)) return *flags = 8, i;
    gdi::Rect icon = it.icon;
    // The 4 pixels below match the gap that place() leaves above the label, so a click between
    // icon and label still hits.
    if (large) icon = {icon.left - 8, icon.top - 2, icon.right + 8, icon.bottom + 4};
    if (in(icon)) return *flags = 2, i;
    if (in(it.label)) return *flags = 4, i;
    // With full row selection, a point right of the label but within the columns counts as a hit
    // on the label.
    if (fullRow && v.x < columns_width(d) && v.y >= it.label.top && v.y < it.label.bottom) return *flags = 4, i;
  }
  return -1;
}

// Takes over a new window style. The style and the model's view are stored first, because
// view_kind() and the calls below depend on them.
void style_changed(KVListViewData* d, std::uint32_t style) {
  const std::uint32_t old = d->style;
  d->style = style;
  d->model->set_view(static_cast<std::int32_t>(style & 3));
  if ((old & 3) != (style & 3)) {
    if (d->header && d->view_kind() != kReport) usr::show_window(d->header, kvp::SW_HIDE);
    // A scroll offset from one view has no meaning in another, and item sizes differ between
    // views, so both start afresh.
    d->originX = d->originY = 0;
    d->headerHeight = 0;
    forget_measures(d);
  }
  // On the change to single selection, items other than the focused one lose their selected and
  // focused state.
  if ((style & LVS_SINGLESEL) && !(old & LVS_SINGLESEL)) {
    for (std::int32_t i = 0; i < d->model->count(); ++i) {
      if (i != d->model->focused && (d->model->item(i).state & (kvp::LVIS_FOCUSED | kvp::LVIS_SELECTED))) {
        change_state(d, i, 0, kvp::LVIS_FOCUSED | kvp::LVIS_SELECTED);
      }
    }
  }
  if (!(style & LVS_NOSCROLL) && (old & LVS_NOSCROLL)) update_scroll_bars(d);
  if (((style ^ old) & LVS_NOCOLUMNHEADER) && d->header && usr::is_window_visible(d->header)) {
    // Hides a header that is on screen; if the new style wants one, sync_header() shows it during
    // the next layout.
    usr::show_window(d->header, kvp::SW_HIDE);
  }
  d->dirty = true;
  if (d->redraw) usr::invalidate_rect(d->window, nullptr, true);
}

void size_changed(KVListViewData* d, std::int32_t width, std::int32_t height) {
  const std::int32_t oldHeight = d->client.bottom;
  if (height != oldHeight) {
    if (d->view_kind() == kList) {
      // The height decides how many items a column holds, so all of them may move.
      usr::invalidate_rect(d->window, nullptr, true);
    } else if (d->view_kind() == kReport && d->cellH > 0) {
      // Repaints the strip that a partly visible row can occupy: at height 205 with a header of 20
      // and rows of 17, 185 % 17 = 15, so it runs from 190 to 205.
      const std::int32_t partial = std::max(height - d->client.top, 0) % d->cellH;
      gdi::Rect strip{0, height - partial, width, height};
      usr::invalidate_rect(d->window, &strip, true);
    }
  }
  d->client = {0, d->headerHeight, width, height};
  d->dirty = true;
}

// ---- Painting ----------------------------------------------------------------------------

namespace {

// What the drawing helpers share during one paint(): the area to repaint, already limited to the
// client area, and whether text gets a filled background.
struct PaintContext {
  KVListViewData* d;
  kvp::HDC dc;
  gdi::Rect paint;
  bool enabled;
  bool opaque;
};

// A selected icon looks selected only while the control has the focus, unless LVS_SHOWSELALWAYS is
// set.
bool selected_look(const PaintContext& p, const ListItem& it) {
  return ((it.state & kvp::LVIS_SELECTED) != 0) && (p.d->focus || (p.d->style & LVS_SHOWSELALWAYS));
}

void draw_icons(PaintContext& p, std::int32_t i) {
  KVListViewData* d = p.d;
  const ListItem& it = d->model->item(i);
  if (d->view_kind() == kReport && d->model->column_count() == 0) return;
  // Bits 12 to 15 hold the state image counted from 1, with 0 for none: 0x2000 means 2 and draws
  // image 1 of the list.
  const std::uint32_t stateImage = (it.state >> 12) & 0xF;
  if (stateImage && d->state) {
    const gdi::Rect s = rect_offset(it.stateIcon, -d->originX, -d->originY);
    KVImageList_DrawEx(d->state, static_cast<std::int32_t>(stateImage) - 1, p.dc, s.left, s.top, d->stateW, d->stateH,
                       CLR_NONE, CLR_DEFAULT, ILD_NORMAL);
  }
  HKVIMAGELIST list = d->view_kind() == kIcon ? d->normal : d->small;
  if (!list) return;
  const gdi::Rect icon = rect_offset(it.icon, -d->originX, -d->originY);
  if (!rect_meets(icon, p.paint)) return;
  std::uint32_t style = 0;
  if (selected_look(p, it)) style |= 4;  // ILD_SELECTED
  const bool cut = (it.state & kvp::LVIS_CUT) != 0;
  if (cut) style |= ILD_BLEND50;
  style |= it.state & 0xF00;
  const std::int32_t listH = d->view_kind() == kIcon ? d->normalH : d->smallH;
  // Uses the width of the icon's rectangle, which place() may have cut at the edge of column 0, so
  // the icon does not run into the next column.
  KVImageList_DrawEx(list, it.image, p.dc, icon.left, icon.top, width_of(icon), listH, CLR_NONE,
                     cut ? CLR_NONE : CLR_DEFAULT, style);
}

// Paints the rectangle in the context's current background colour by drawing opaque text of no
// characters, so callers select the highlight colours beforehand.
void fill(const PaintContext& p, const gdi::Rect& r) {
  if (p.opaque || gdi::get_bk_color(p.dc) != p.d->textBackground) {
    gdi::ext_text_out(p.dc, r.left, r.top, kvp::ETO_OPAQUE, &r, u"", 0, nullptr);
  }
}

// Maps a column's alignment to draw_text() flags. The two low bits cannot be passed through: fmt 1
// becomes flag 2 and fmt 2 becomes flag 1.
std::uint32_t justify(std::int32_t fmt) {
  switch (fmt & 3) {
    case 1: return 0x826;
    case 2: return 0x825;
    default: return 0x824;
  }
}

// Draws an item's text, in report view the other columns too, and the focus rectangle. The colours
// found on entry are restored before it returns.
void draw_label(PaintContext& p, std::int32_t i) {
  KVListViewData* d = p.d;
  ListModel& m = *d->model;
  const ListItem& it = m.item(i);
  const std::int32_t kind = d->view_kind();
  // The edit window covers this label, and drawing the text here would show it twice.
  if (d->edit && i == m.focused) return;
  gdi::Rect label = rect_offset(it.label, -d->originX, -d->originY);
  // A report row whose top has scrolled under the header is skipped as a whole, as are rows when
  // there are no columns.
  const bool rowShown = kind != kReport || (m.column_count() > 0 && label.top >= d->client.top);
  if (!rowShown) return;
  const bool fullRow = kind == kReport && (d->exStyle & LVS_EX_FULLROWSELECT);
  const std::int32_t rowLeft = it.stateIcon.left - d->originX;
  gdi::Rect row = label;
  if (fullRow) row.right = rowLeft + columns_width(d);
  if (!rect_meets(fullRow ? row : label, p.paint) && kind != kReport) return;
  const bool high = p.enabled && ((((d->style & LVS_SHOWSELALWAYS) != 0) && (it.state & kvp::LVIS_SELECTED)) ||
                                  (d->focus && (it.state & (kvp::LVIS_SELECTED | kvp::LVIS_DROPHILITED))));
  const kvp::COLORREF oldBack = gdi::get_bk_color(p.dc), oldText = gdi::get_text_color(p.dc);
  if (high) {
    gdi::set_bk_color(p.dc, gdi::get_sys_color(kvp::COLOR_HIGHLIGHT));
    gdi::set_text_color(p.dc, gdi::get_sys_color(kvp::COLOR_HIGHLIGHTTEXT));
  }
  const std::u16string text = m.display_text(i, 0);
  if (kind == kIcon) {
    std::u16string shown = text;
    gdi::Rect wrap{0, 0, d->largeW - 4, 0};
    gdi::draw_text(p.dc, text.c_str(), -1, &wrap, kWrapFormat | kvp::DT_CALCRECT);
    if (d->largeH < height_of(wrap) + d->normalH + 8) {
      // Allows as much text as the capped label has lines for: 35 pixels with lines of 13 make 2
      // lines, and at 75 - 6 = 69 pixels each the text is shortened to 138.
      const std::int32_t lines = std::max(height_of(label) / std::max(text_height(p.dc, u"X"), 1), 1);
      shown = abbreviate(p.dc, text, lines * (d->largeW - 6), 260);
    }
    fill(p, label);
    gdi::draw_text(p.dc, shown.c_str(), -1, &label, kWrapFormat | kvp::DT_CENTER);
  } else if (kind == kReport) {
    if (rect_meets(row, p.paint)) {
      gdi::Rect cell = label;
      if (width_of(it.icon) > 1) cell.left += 2;
      cell.right = m.column(0).width + rowLeft;
      fill(p, fullRow ? gdi::Rect{label.left, label.top, row.right, label.bottom} : label);
      const std::u16string shown = abbreviate(p.dc, text, width_of(cell), 260);
      gdi::draw_text(p.dc, shown.c_str(), -1, &cell, justify(m.column(0).fmt));
    }
  } else {
    fill(p, label);
    gdi::draw_text(p.dc, text.c_str(), -1, &label,
                   kvp::DT_NOPREFIX | kvp::DT_SINGLELINE | kvp::DT_VCENTER | kvp::DT_CENTER);
  }
  // The highlight ends with column 0 unless the whole row is highlighted; in that case the colours
  // stay until the other columns are drawn.
  if (!fullRow || !high) {
    gdi::set_bk_color(p.dc, oldBack);
    gdi::set_text_color(p.dc, oldText);
  }
  if (kind == kReport && m.column_count() > 1 && label.bottom > p.paint.top && label.top < p.paint.bottom) {
    std::int32_t x = m.column(0).width + rowLeft;
    for (std::int32_t k = 1; k < m.column_count(); ++k) {
      const ListColumn& c = m.column(k);
      gdi::Rect cell{x, label.top, x + c.width, label.bottom};
      x += c.width;
      if (cell.right <= p.paint.left || cell.left >= p.paint.right) continue;
      const std::u16string shown = abbreviate(p.dc, m.display_text(i, k), c.width, 260);
      // The background is already painted, so the text is drawn transparently and leaves it as it
      // is.
      const int mode = gdi::set_bk_mode(p.dc, kvp::TRANSPARENT);
      gdi::draw_text(p.dc, shown.c_str(), -1, &cell, justify(c.fmt));
      gdi::set_bk_mode(p.dc, mode);
    }
  }
  if (fullRow && high) {
    gdi::set_bk_color(p.dc, oldBack);
    gdi::set_text_color(p.dc, oldText);
  }
  if (d->focus && (it.state & kvp::LVIS_FOCUSED)) gdi::draw_focus_rect(p.dc, fullRow ? &row : &label);
}

// Draws a line on the last pixel line of each row and column. With a header of 20 and rows of 17,
// row 0 gets its line at y 36 when the view is not scrolled.
void draw_grid(PaintContext& p, std::int32_t firstRow, std::int32_t lastRow) {
  KVListViewData* d = p.d;
  kvp::HPEN pen = gdi::create_pen(kvp::PS_SOLID, 1, gdi::get_sys_color(kvp::COLOR_BTNFACE));
  kvp::HGDIOBJ old = gdi::select_object(p.dc, pen);
  const std::int32_t right = columns_width(d) - d->originX;
  for (std::int32_t i = firstRow; i <= lastRow; ++i) {
    const std::int32_t y = d->headerHeight + (i + 1) * d->cellH - d->originY - 1;
    // Lines scrolled up under the header are left out.
    if (y < d->client.top) continue;
    gdi::move_to_ex(p.dc, d->client.left - d->originX, y, nullptr);
    gdi::line_to(p.dc, right, y);
  }
  std::int32_t x = -d->originX;
  for (std::int32_t k = 0; k < d->model->column_count(); ++k) {
    x += d->model->column(k).width;
    gdi::move_to_ex(p.dc, x - 1, d->client.top, nullptr);
    gdi::line_to(p.dc, x - 1, d->client.bottom);
  }
  gdi::select_object(p.dc, old);
  gdi::delete_object(pen);
}

}  // namespace

// Repaints the invalid part of the rows: icons first, then labels, then the focused item, then the
// grid. The context is saved at the start and restored at the end, so colours, font and clipping
// do not leak out.
void paint(KVListViewData* d) {
  const std::uint32_t ws = window_style(d);
  // Picks up a style that was changed on the window. It runs before begin_paint() so that the area
  // it invalidates belongs to this paint.
  if (ws != d->style) style_changed(d, ws);
  layout_if_dirty(d);
  usr::PaintStruct ps{};
  kvp::HDC dc = usr::begin_paint(d->window, &ps);
  if (!dc) return;
  const int saved = gdi::save_dc(dc);
  refresh_client(d);
  gdi::Rect paint = ps.rcPaint;
  if (rect_empty(paint)) {
    paint = d->client;
    gdi::intersect_clip_rect(dc, paint.left, paint.top, paint.right, paint.bottom);
  } else {
    paint = {std::max(paint.left, d->client.left), std::max(paint.top, d->client.top),
             std::min(paint.right, d->client.right), std::min(paint.bottom, d->client.bottom)};
  }
  gdi::select_object(dc, d->font);
  PaintContext p{d, dc, paint, usr::is_window_enabled(d->window), d->textBackground != kClrNone};
  gdi::set_bk_color(dc, p.opaque ? d->textBackground : d->background);
  gdi::set_text_color(dc, d->text);
  if (!p.enabled) {
    gdi::set_bk_color(dc, gdi::get_sys_color(kvp::COLOR_BTNFACE));
    gdi::set_text_color(dc, gdi::get_sys_color(kvp::COLOR_GRAYTEXT));
    // A disabled control fills its label backgrounds in the face colour, even where the text
    // background is otherwise transparent.
    p.opaque = true;
  }
  if (d->barsDirty) update_scroll_bars(d);
  if (d->header && usr::is_window_visible(d->header)) usr::update_window(d->header);
  ListModel& m = *d->model;
  std::int32_t from = 0, to = m.count();
  if (d->view_kind() == kReport && d->cellH > 0) {
    // Rows are uniform: only the rows that meet the paint rectangle.
    const std::int32_t top = paint.top + d->originY - d->headerHeight;
    from = std::clamp(top / d->cellH, 0, m.count());
    // The end is exclusive and rounded up. With a header of 20, rows of 17 and an offset of 34,
    // painting y 100 to 150 gives 114 / 17 = 6 and (164 + 16) / 17 = 10, so rows 6 to 9.
    to = std::clamp((paint.bottom + d->originY - d->headerHeight + d->cellH - 1) / d->cellH, from, m.count());
  }
  const std::int32_t focused = m.focused;
  // The focused item is left out of both loops and drawn afterwards, so its label and focus
  // rectangle lie on top of overlapping neighbours.
  for (std::int32_t i = from; i < to; ++i) {
    if (i != focused && rect_meets(rect_offset(bounds_of(m.item(i)), -d->originX, -d->originY), paint)) draw_icons(p, i);
  }
  for (std::int32_t i = from; i < to; ++i) {
    if (i == focused) continue;
    if (d->view_kind() == kReport || rect_meets(rect_offset(m.item(i).label, -d->originX, -d->originY), paint)) {
      draw_label(p, i);
    }
  }
  if (m.valid(focused) && (d->view_kind() != kReport || (focused >= from && focused < to))) {
    draw_icons(p, focused);
    draw_label(p, focused);
  }
  if (d->view_kind() == kReport && (d->exStyle & LVS_EX_GRIDLINES)) draw_grid(p, from, std::max(to - 1, from));
  gdi::restore_dc(dc, saved);
  usr::end_paint(d->window, &ps);
}

// Paints the background and returns 1 to say that it is done. Without a brush of its own, the
// control has the parent paint into the same context.
kvp::LRESULT erase_background(KVListViewData* d, kvp::HDC dc) {
  gdi::Rect r{};
  usr::get_client_rect(d->window, &r);
  if (!usr::is_window_enabled(d->window)) {
    kvp::HBRUSH face = gdi::create_solid_brush(gdi::get_sys_color(kvp::COLOR_BTNFACE));
    gdi::fill_rect(dc, &r, face);
    gdi::delete_object(face);
    return 1;
  }
  if (d->brush) {
    gdi::fill_rect(dc, &r, d->brush);
  } else if (kvp::HWND parent = usr::get_parent(d->window)) {
    usr::send_message(parent, kvp::WM_ERASEBKGND, reinterpret_cast<kvp::WPARAM>(dc), 0);
  }
  if (d->bkBitmap) {
    // The background picture, tiled from its offset and moving with the contents.
    gdi::BitmapDesc bm{};
    if (gdi::get_object(d->bkBitmap, sizeof bm, &bm) && bm.bmWidth > 0 && bm.bmHeight > 0) {
      kvp::HDC mem = gdi::create_compatible_dc(dc);
      kvp::HGDIOBJ old = gdi::select_object(mem, d->bkBitmap);
      // Finds the first tile at or left of the window's edge. The second modulo is needed because
      // % keeps a negative sign: bkX 10, offset 30 and width 64 give -20, then 44, then a start at
      // -20.
      const std::int32_t x0 = ((d->bkX - d->originX) % bm.bmWidth + bm.bmWidth) % bm.bmWidth - bm.bmWidth;
      const std::int32_t y0 = ((d->bkY - d->originY) % bm.bmHeight + bm.bmHeight) % bm.bmHeight - bm.bmHeight;
      for (std::int32_t y = y0; y < r.bottom; y += bm.bmHeight) {
        for (std::int32_t x = x0; x < r.right; x += bm.bmWidth) {
          gdi::bit_blt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, kvp::SRCCOPY);
        }
      }
      gdi::select_object(mem, old);
      gdi::delete_dc(mem);
    }
  }
  return 1;
}

// Renders an item into a new image list that the caller must destroy. If out is given, it receives
// the window position of the image's top left corner. Returns null for an invalid item or when the
// list cannot be created.
HKVIMAGELIST create_drag_image(KVListViewData* d, std::int32_t item, gdi::Point* out) {
  if (!d->model->valid(item)) return nullptr;
  layout_if_dirty(d);
  const ListItem& it = d->model->item(item);
  const gdi::Rect u = bounds_of(it);
  const std::int32_t w = std::max(width_of(u), 1), h = std::max(height_of(u), 1);
  if (out) *out = {u.left - d->originX, u.top - d->originY};
  HKVIMAGELIST list = KVImageList_Create(w, h, 0x19, 1, 1);
  if (!list) return nullptr;
  kvp::HDC wdc = gdi::get_dc(d->window);
  kvp::HDC mem = gdi::create_compatible_dc(wdc);
  // Made from the window's context, because a fresh memory context is monochrome and would give a
  // bitmap without colours.
  kvp::HBITMAP colour = gdi::create_compatible_bitmap(wdc, w, h);
  kvp::HBITMAP mask = gdi::create_bitmap(w, h, 1, 1, nullptr);
  gdi::release_dc(d->window, wdc);
  const std::u16string text = d->model->display_text(item, 0);
  const std::uint32_t stateImage = (it.state >> 12) & 0xF;
  HKVIMAGELIST list2 = d->view_kind() == kIcon ? d->normal : d->small;
  // Shifts the parts so that the corner of the item's bounds becomes the corner of the image.
  const gdi::Rect s = rect_offset(it.stateIcon, -u.left, -u.top), ic = rect_offset(it.icon, -u.left, -u.top);
  gdi::Rect lb = rect_offset(it.label, -u.left, -u.top);
  const std::uint32_t textFormat = d->view_kind() == kIcon
                                       ? (kvp::DT_NOPREFIX | kvp::DT_WORDBREAK | kvp::DT_CENTER)
                                       : (kvp::DT_NOPREFIX | kvp::DT_SINGLELINE | kvp::DT_VCENTER | kvp::DT_CENTER);
  const gdi::Rect all{0, 0, w, h};
  // Draws the same content twice, first into the colour bitmap and then into the mask, where black
  // text on white marks the pixels to show.
  for (int pass = 0; pass < 2; ++pass) {
    const bool isMask = pass == 1;
    kvp::HGDIOBJ oldBitmap = gdi::select_object(mem, isMask ? mask : colour);
    kvp::HGDIOBJ oldFont = gdi::select_object(mem, d->font);
    gdi::fill_rect(mem, &all, static_cast<kvp::HBRUSH>(gdi::get_stock_object(kvp::WHITE_BRUSH)));
    const std::uint32_t back = isMask ? CLR_NONE : 0, fore = isMask ? CLR_NONE : 0;
    const std::uint32_t style = isMask ? 0x15u : 4u;
    if (stateImage && d->state) {
      KVImageList_DrawEx(d->state, static_cast<std::int32_t>(stateImage) - 1, mem, s.left, s.top, 0, 0, back, fore, style);
    }
    if (list2) KVImageList_DrawEx(list2, it.image, mem, ic.left, ic.top, 0, 0, back, fore, style);
    gdi::set_bk_mode(mem, kvp::TRANSPARENT);
    gdi::set_text_color(mem, isMask ? 0 : d->text);
    gdi::draw_text(mem, text.c_str(), -1, &lb, textFormat);
    gdi::select_object(mem, oldFont);
    // Takes the bitmap out of the context, since one that is still selected cannot be added to the
    // list or deleted.
    gdi::select_object(mem, oldBitmap);
  }
  KVImageList_Add(list, colour, mask);
  gdi::delete_object(colour);
  gdi::delete_object(mask);
  gdi::delete_dc(mem);
  return list;
}

}  // namespace kvshared::listview
