// Measuring and painting menus: popup items in columns with their check
// marks, tab-aligned shortcuts and submenu arrows, and the menu bar in the
// non-client area. Glyphs come from the "Marlett" face of the font map.
#include <algorithm>

#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/menu/menu_internal.h"
#include "platform/user/sysparams.h"

namespace kvp::usr::menu {

using namespace detail;

namespace {

// Measures and paints popup menus and menu bars. Each pass copies the items out under the lock,
// works on the copy without it, and in the layout passes writes sizes and rectangles back, because
// owner-drawn items need messages to the owner, whose handler may call menu functions itself.
// Popup painting relies on the rectangles stored by an earlier layout, while the bar is laid out
// and painted by one function, with painting left out when there is no device context.
constexpr std::int32_t kPopupPad = 2;   // between the popup's border and its items
constexpr std::int32_t kTabGap = 16;    // between a label and its shortcut
constexpr std::int32_t kBarPad = 6;     // each side of a bar item's text
constexpr std::int32_t kSeparator = 8;  // height of a separator

// What one item needs for measuring or drawing, copied out of the table.
struct ItemCopy {
  Item item;
  std::size_t index = 0;
};

// Gives an empty list for a dead handle, so callers then lay out or paint a menu without items.
// Style and background are written just when asked for and when the menu exists.
std::vector<Item> copy_items(HMENU menu, std::uint32_t* style, HBRUSH* background) {
  Lock lock;
  Menu* m = table().menus.get(hv(menu));
  if (!m) return {};
  if (style) *style = m->style;
  if (background) *background = m->background;
  return m->items;
}

// Writes the measured sizes and the layout back (the menu may have changed
// meanwhile: only items still at their place and with their id are updated).
void store_layout(HMENU menu, const std::vector<Item>& items, std::uint32_t barOf) {
  Lock lock;
  Menu* m = table().menus.get(hv(menu));
  if (!m) return;
  // Zero means no window is given, and an earlier association stays as it is.
  if (barOf) m->barOf = barOf;
  for (std::size_t i = 0; i < items.size() && i < m->items.size(); ++i) {
    Item& it = m->items[i];
    // Owner messages run between copying and storing, so items may have been inserted or removed.
    // Comparing id and type keeps sizes from landing on a different item.
    if (it.id != items[i].id || it.type != items[i].type) continue;
    it.measured = items[i].measured;
    it.width = items[i].width;
    it.height = items[i].height;
    it.rect = items[i].rect;
  }
}

bool cues_on() {
  // Starts at 0, so if the query writes nothing the underlines count as hidden.
  std::int32_t on = 0;
  system_parameters_info(SPI_GETKEYBOARDCUES, 0, &on, 0);
  return on != 0;
}

// Splits at the first tab: "&Close\tAlt+F4" gives the label "&Close" here and "Alt+F4" from the
// function below. Text without a tab is all label.
std::u16string label_of(const std::u16string& text) {
  const auto tab = text.find(u'\t');
  return tab == std::u16string::npos ? text : text.substr(0, tab);
}
std::u16string shortcut_of(const std::u16string& text) {
  const auto tab = text.find(u'\t');
  return tab == std::u16string::npos ? std::u16string() : text.substr(tab + 1);
}

// Measured through the text drawing call, so a single & that marks the mnemonic adds no width. An
// empty string has no extent of its own, so the height of an X stands in and the width is 0.
Size text_size(HDC hdc, const std::u16string& s) {
  Rect r{0, 0, 0, 0};
  if (s.empty()) {
    Size z{0, 0};
    gdi::get_text_extent_point32(hdc, u"X", 1, &z);
    return Size{0, z.cy};
  }
  gdi::draw_text(hdc, s.c_str(), static_cast<int>(s.size()), &r, DT_SINGLELINE | DT_CALCRECT);
  return Size{r.right - r.left, r.bottom - r.top};
}

// Asks the owner for the size of an owner-drawn item (once per item).
void measure_owner_drawn(HWND owner, Item& it) {
  // The height is preset to the system's menu height, so an owner that sets just the width still
  // gets a usable row.
  MeasureItemStruct mis{ODT_MENU, 0, it.id, 0, static_cast<std::uint32_t>(metric(SM_CYMENU)), it.data};
  send_message(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
  it.width = static_cast<std::int32_t>(mis.itemWidth);
  it.height = static_cast<std::int32_t>(mis.itemHeight);
  // Spares the owner further queries until a change to the item clears the flag.
  it.measured = true;
}

void draw_glyph(HDC hdc, char16_t glyph, const Rect& r, COLORREF color) {
  // The glyph fits the shorter side of the rectangle, but never drops below 8. A box 13 wide and
  // 19 high gives 13.
  const std::int32_t h = std::max<std::int32_t>(8, std::min(r.bottom - r.top, r.right - r.left));
  // A negative height asks for the character height without internal leading, so the glyph has the
  // requested size.
  HFONT f = gdi::create_font(-h, 0, 0, 0, FW_NORMAL, 0, 0, 0, SYMBOL_CHARSET, 0, 0, 0, 0, u"Marlett");
  HGDIOBJ old = gdi::select_object(hdc, f);
  gdi::set_bk_mode(hdc, TRANSPARENT);
  gdi::set_text_color(hdc, color);
  Rect rr = r;
  gdi::draw_text(hdc, &glyph, 1, &rr, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
  // The font has to be out of the device context before it is deleted.
  gdi::select_object(hdc, old);
  gdi::delete_object(f);
}

std::uint32_t draw_state(const Item& it, bool selected) {
  std::uint32_t s = 0;
  if (selected) s |= ODS_SELECTED;
  if (it.state & MF_GRAYED) s |= ODS_GRAYED;
  if (it.state & MF_DISABLED) s |= ODS_DISABLED;
  if (it.state & MFS_CHECKED) s |= ODS_CHECKED;
  if (it.state & MFS_DEFAULT) s |= ODS_DEFAULT;
  // Tells the owner not to underline the mnemonic, in step with how text items are drawn.
  if (!cues_on()) s |= ODS_NOACCEL;
  return s;
}

void send_draw_item(HWND owner, HMENU menu, HDC hdc, const Item& it, bool selected) {
  // For menus the window field of the structure holds the menu handle, which is why it is cast.
  DrawItemStruct dis{ODT_MENU, 0, it.id, ODA_DRAWENTIRE, draw_state(it, selected),
                     reinterpret_cast<HWND>(menu), hdc, it.rect, it.data};
  // The owner may select its own fonts, colours or clipping; restoring the state keeps that from
  // leaking into the items drawn after it.
  const int save = gdi::save_dc(hdc);
  send_message(owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
  gdi::restore_dc(hdc, save);
}

}  // namespace

// Creates a new font on every call; the caller owns it and must delete it.
HFONT menu_font(bool bold) {
  return gdi::create_font(-11, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
}

// Returns the size of the popup's inside and stores every item's rectangle. A first pass splits
// the items into columns and finds each column's widest label, shortcut and owner-drawn item; a
// second places them. With a check width of 13, a label of 40 and a shortcut of 30, the column is
// 13+4+40+16+30+13+4 = 120 wide, runs from x = 2 to 122, and the popup is 124 wide.
Size layout_popup(HMENU menu, HWND owner) {
  std::vector<Item> items = copy_items(menu, nullptr, nullptr);
  const std::int32_t check = metric(SM_CXMENUCHECK);
  for (Item& it : items) {
    // Done before the screen's device context and the fonts are taken, so none of them is held
    // while the owner's code runs.
    if ((it.type & MFT_OWNERDRAW) && !it.measured) measure_owner_drawn(owner, it);
  }
  HDC hdc = gdi::get_dc(nullptr);
  HFONT normal = menu_font(false), bold = menu_font(true);
  HGDIOBJ old = gdi::select_object(hdc, normal);
  struct Col {
    std::size_t first = 0, last = 0;
    std::int32_t label = 0, shortcut = 0, owner = 0, height = 0;
  };
  std::vector<Col> cols(1);
  std::vector<Size> labels(items.size()), shortcuts(items.size());
  std::int32_t textHeight = text_size(hdc, u"").cy;
  for (std::size_t i = 0; i < items.size(); ++i) {
    Item& it = items[i];
    // A break on the very first item is ignored, otherwise the popup would begin with an empty
    // column.
    if (i > 0 && (it.type & (MFT_MENUBREAK | MFT_MENUBARBREAK))) {
      cols.back().last = i;
      cols.push_back(Col{i, i});
    }
    Col& c = cols.back();
    if (it.type & MFT_SEPARATOR) {
      it.height = kSeparator;
    } else if (it.type & MFT_OWNERDRAW) {
      c.owner = std::max(c.owner, it.width);
    } else {
      // The default item is drawn bold, which is wider, so it must be measured bold too.
      gdi::select_object(hdc, (it.state & MFS_DEFAULT) ? bold : normal);
      labels[i] = text_size(hdc, label_of(it.text));
      shortcuts[i] = text_size(hdc, shortcut_of(it.text));
      c.label = std::max(c.label, labels[i].cx);
      c.shortcut = std::max(c.shortcut, shortcuts[i].cx);
      // The row fits the taller of the text with 6 pixels of air and the check mark with 4.
      it.height = std::max(textHeight + 6, check + 4);
    }
  }
  cols.back().last = items.size();
  gdi::select_object(hdc, old);
  gdi::delete_object(normal);
  gdi::delete_object(bold);
  gdi::release_dc(nullptr, hdc);
  std::int32_t x = kPopupPad, height = 0;
  for (Col& c : cols) {
    std::int32_t width = check + 4 + c.label + (c.shortcut ? kTabGap + c.shortcut : 0) + check + 4;
    // Owner-drawn items have no label or shortcut columns; they get their own width plus room for
    // one check mark.
    width = std::max(width, c.owner + check);
    std::int32_t y = kPopupPad;
    for (std::size_t i = c.first; i < c.last; ++i) {
      Item& it = items[i];
      it.rect = Rect{x, y, x + width, y + it.height};
      y += it.height;
    }
    height = std::max(height, y + kPopupPad);
    x += width;
  }
  // A popup belongs to no bar, so the stored bar window is left alone.
  store_layout(menu, items, 0);
  // An empty menu reaches a height of just 4 from its two margins; the minimum of 6 keeps a
  // visible strip.
  return Size{x + kPopupPad, std::max(height, 2 * kPopupPad + 2)};
}

// Needs the rectangles that the layout function stored before. The selection is an item index, and
// a value outside the list, such as -1, highlights nothing.
void paint_popup(HMENU menu, HWND owner, HDC hdc, const Rect& client, std::int32_t selected) {
  HBRUSH background = nullptr;
  std::vector<Item> items = copy_items(menu, nullptr, &background);
  gdi::fill_rect(hdc, &client, background ? background : gdi::get_sys_color_brush(COLOR_MENU));
  const std::int32_t check = metric(SM_CXMENUCHECK);
  const bool cues = cues_on();
  // The shortcut column of each column of items starts after its widest label.
  HFONT normal = menu_font(false), bold = menu_font(true);
  HGDIOBJ old = gdi::select_object(hdc, normal);
  std::vector<std::int32_t> tabAt(items.size(), 0);
  {
    std::size_t first = 0;
    std::int32_t widest = 0;
    // Gives all items of the finished column the same widest label, so their shortcuts line up. It
    // must run before the start index moves on and once more for the last column.
    auto close = [&](std::size_t end) {
      for (std::size_t k = first; k < end; ++k) tabAt[k] = widest;
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0 && (items[i].type & (MFT_MENUBREAK | MFT_MENUBARBREAK))) {
        close(i);
        first = i;
        widest = 0;
      }
      // The column split and the bold measurement repeat those of the layout; if one changes, the
      // other must follow or shortcuts overlap labels.
      if (!(items[i].type & (MFT_SEPARATOR | MFT_OWNERDRAW))) {
        gdi::select_object(hdc, (items[i].state & MFS_DEFAULT) ? bold : normal);
        widest = std::max(widest, text_size(hdc, label_of(items[i].text)).cx);
      }
    }
    close(items.size());
  }
  gdi::set_bk_mode(hdc, TRANSPARENT);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    const bool sel = static_cast<std::int32_t>(i) == selected && !(it.type & MFT_SEPARATOR);
    const Rect& r = it.rect;
    if (it.type & MFT_SEPARATOR) {
      // Two one-pixel lines in the middle, dark above light, give an etched look. A separator from
      // 20 to 28 has them at 23 and 24.
      const std::int32_t y = (r.top + r.bottom) / 2 - 1;
      Rect a{r.left + 1, y, r.right - 1, y + 1}, b{r.left + 1, y + 1, r.right - 1, y + 2};
      gdi::fill_rect(hdc, &a, gdi::get_sys_color_brush(COLOR_BTNSHADOW));
      gdi::fill_rect(hdc, &b, gdi::get_sys_color_brush(COLOR_BTNHIGHLIGHT));
      continue;
    }
    if (it.type & MFT_OWNERDRAW) {
      send_draw_item(owner, menu, hdc, it, sel);
      continue;
    }
    const bool grayed = (it.state & MF_GRAYED) != 0;
    if (sel) gdi::fill_rect(hdc, &r, gdi::get_sys_color_brush(COLOR_HIGHLIGHT));
    // Gray wins over the selection colour, so a disabled item stays recognisable on the highlight
    // bar.
    const COLORREF color = gdi::get_sys_color(grayed ? COLOR_GRAYTEXT : sel ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    if (it.state & MFS_CHECKED) {
      draw_glyph(hdc, (it.type & MFT_RADIOCHECK) ? u'h' : u'a', Rect{r.left + 2, r.top, r.left + 2 + check, r.bottom},
                 color);
    }
    gdi::select_object(hdc, (it.state & MFS_DEFAULT) ? bold : normal);
    gdi::set_text_color(hdc, color);
    const std::uint32_t prefix = cues ? 0u : DT_HIDEPREFIX;
    const std::u16string label = label_of(it.text), shortcut = shortcut_of(it.text);
    Rect lr{r.left + check + 4, r.top, r.right - check - 4, r.bottom};
    gdi::draw_text(hdc, label.c_str(), static_cast<int>(label.size()), &lr,
                   DT_LEFT | DT_VCENTER | DT_SINGLELINE | prefix);
    if (!shortcut.empty()) {
      // The shortcut starts after the column's widest label, not after this item's own. With left
      // 2, check 13 and a widest label of 40 it starts at 2+13+4+40+16 = 75.
      Rect sr{r.left + check + 4 + tabAt[i] + kTabGap, r.top, r.right - check - 4, r.bottom};
      gdi::draw_text(hdc, shortcut.c_str(), static_cast<int>(shortcut.size()), &sr,
                     DT_LEFT | DT_VCENTER | DT_SINGLELINE | prefix);
    }
    if (it.submenu) draw_glyph(hdc, u'8', Rect{r.right - check - 2, r.top, r.right - 2, r.bottom}, color);
  }
  gdi::select_object(hdc, old);
  gdi::delete_object(normal);
  gdi::delete_object(bold);
}

Rect bar_strip(HWND window) { return detail::menu_bar_rect(window); }

// Lays out the bar and, given a device context, paints it as well. From the first right-justified
// item on, everything goes to the right edge. In a bar from 0 to 300 with widths 40, 50 and 20 and
// the third item right-justified, the items take 0 to 40, 40 to 90 and 280 to 300.
void layout_bar(HWND window, HMENU menu, const Rect& bar, HDC hdc, std::int32_t selected) {
  HBRUSH background = nullptr;
  std::vector<Item> items = copy_items(menu, nullptr, &background);
  for (Item& it : items) {
    if ((it.type & MFT_OWNERDRAW) && !it.measured) measure_owner_drawn(window, it);
  }
  // Without a target the screen's context serves for measuring, and it is released at the end; a
  // context passed in stays the caller's.
  HDC measure = hdc ? hdc : gdi::get_dc(nullptr);
  HFONT font = menu_font(false);
  HGDIOBJ old = gdi::select_object(measure, font);
  const std::int32_t button = metric(SM_CXMENUSIZE);
  std::vector<std::int32_t> widths(items.size());
  std::int32_t rightFrom = static_cast<std::int32_t>(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    // Just the first such item sets the boundary; the comparison with the item count tells whether
    // it is still unset.
    if ((it.type & MFT_RIGHTJUSTIFY) && rightFrom == static_cast<std::int32_t>(items.size())) {
      rightFrom = static_cast<std::int32_t>(i);
    }
    if (it.type & MFT_OWNERDRAW) {
      widths[i] = it.width;
    } else if (it.bitmap && !it.hasText) {
      // Items with a bitmap and no text, such as the buttons of a maximised child, all get the
      // system's menu button width.
      widths[i] = button;
    } else if (it.type & MFT_SEPARATOR) {
      widths[i] = kBarPad;
    } else {
      widths[i] = text_size(measure, it.text).cx + 2 * kBarPad;
    }
  }
  std::int32_t x = bar.left;
  for (std::int32_t i = 0; i < rightFrom; ++i) {
    items[i].rect = Rect{x, bar.top, x + widths[i], bar.bottom};
    x += widths[i];
  }
  std::int32_t rx = bar.right;
  // Runs backwards so the last item touches the right edge and the group keeps its order from left
  // to right.
  for (std::int32_t i = static_cast<std::int32_t>(items.size()) - 1; i >= rightFrom; --i) {
    items[i].rect = Rect{rx - widths[i], bar.top, rx, bar.bottom};
    rx -= widths[i];
  }
  if (hdc) {
    gdi::fill_rect(hdc, &bar, background ? background : gdi::get_sys_color_brush(COLOR_MENU));
    gdi::set_bk_mode(hdc, TRANSPARENT);
    const bool cues = cues_on();
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Item& it = items[i];
      // An item is lit by the caller's selection or by its own highlight state, which a program
      // can set without any menu being open.
      const bool sel = static_cast<std::int32_t>(i) == selected || (it.state & MFS_HILITE);
      if (it.type & MFT_OWNERDRAW) {
        send_draw_item(window, menu, hdc, it, sel);
        continue;
      }
      if (it.type & MFT_SEPARATOR) continue;
      if (sel) gdi::fill_rect(hdc, &it.rect, gdi::get_sys_color_brush(COLOR_HIGHLIGHT));
      const COLORREF color = gdi::get_sys_color((it.state & MF_GRAYED) ? COLOR_GRAYTEXT
                                                : sel                    ? COLOR_HIGHLIGHTTEXT
                                                                         : COLOR_MENUTEXT);
      if (it.bitmap && !it.hasText) {
        char16_t glyph = 0;
        if (it.bitmap == HBMMENU_MBAR_RESTORE) glyph = u'2';
        if (it.bitmap == HBMMENU_MBAR_MINIMIZE) glyph = u'0';
        if (it.bitmap == HBMMENU_MBAR_CLOSE) glyph = u'r';
        Rect br{it.rect.left + 2, it.rect.top + 2, it.rect.right - 2, it.rect.bottom - 2};
        // The three known button bitmaps are drawn as raised buttons with a glyph. Other bitmaps
        // get a plain frame in their place.
        if (glyph) {
          gdi::fill_rect(hdc, &br, gdi::get_sys_color_brush(COLOR_BTNFACE));
          Rect edge = br;
          gdi::draw_edge(hdc, &edge, gdi::EDGE_RAISED, gdi::BF_RECT);
          draw_glyph(hdc, glyph, br, gdi::get_sys_color(COLOR_BTNTEXT));
        } else {
          gdi::frame_rect(hdc, &br, gdi::get_sys_color_brush(COLOR_BTNSHADOW));
        }
        continue;
      }
      gdi::set_text_color(hdc, color);
      Rect tr = it.rect;
      gdi::draw_text(hdc, it.text.c_str(), static_cast<int>(it.text.size()), &tr,
                     DT_CENTER | DT_VCENTER | DT_SINGLELINE | (cues ? 0u : DT_HIDEPREFIX));
    }
  }
  gdi::select_object(measure, old);
  gdi::delete_object(font);
  if (!hdc) gdi::release_dc(nullptr, measure);
  std::uint32_t self = 0;
  {
    // The window may have gone while its owner-draw handler ran; the value then stays 0 and the
    // stored bar window is not touched.
    Lock lock;
    if (Window* w = win(window)) self = w->self;
  }
  store_layout(menu, items, self);
}

}  // namespace kvp::usr::menu
