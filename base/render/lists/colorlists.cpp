/*
 * Fills, measures and paints owner-drawn combo boxes for colours, fill patterns and line styles.
 * An item carries a 32-bit value as its data: the init functions add the values, selection
 * searches for one, and the draw functions turn it back into a swatch, a hatch or a line. Colour
 * items also rely on g_table, whose row order gives each painted item its name and whose custom
 * rows are read from the profile at first use. Swatch colours pass through a conversion function
 * loaded from kvvm.dll at the first colour item painted and kept until it is released.
 */
#include "base/render/lists/colorlists.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/install/install.h"
#include "base/render/winutil.h"
#include "base/strings/kvstgstr.h"
#include "platform/dl/dl.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/res/resources.h"
#include "platform/user/input.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

namespace {

constexpr std::uint32_t kTransparent = 0x20FFFFFF;
constexpr int kEntries = 66;
constexpr int kFirstCustom = 20;

struct Entry {
  // The top byte tells the kind of entry: zero is a plain colour, 0x01 a custom slot, and the
  // other bits stand for entries that have no RGB of their own here.
  std::uint32_t value;
  std::uint32_t name;  // string id
};

// A row's position is also its index in the combo box, since shDrawColorCombo finds the name by
// itemID. A row added before the custom block must move kFirstCustom too, and the transparent row
// has to stay last so that leaving it out shifts no other row.
Entry g_table[kEntries] = {
    {0x000000, 600}, {0xFFFFFF, 601}, {0x0000FF, 602}, {0xFF00FF, 603}, {0x00FF00, 604}, {0x00FFFF, 605},
    {0xFF0000, 606}, {0xFFFF00, 607}, {0x000080, 608}, {0x800080, 609}, {0x008000, 610}, {0x008080, 611},
    {0x800000, 612}, {0x808000, 613}, {0x808080, 614}, {0xC0C0C0, 615}, {0xC0DCC0, 616}, {0xF0CAA6, 617},
    {0xF0FBFF, 618}, {0xA4A0A0, 619},
    // The sixteen custom colours, white until loaded.
    {0x01FFFFFF, 620}, {0x01FFFFFF, 620}, {0x01FFFFFF, 620}, {0x01FFFFFF, 620}, {0x01FFFFFF, 620},
    {0x01FFFFFF, 620}, {0x01FFFFFF, 620}, {0x01FFFFFF, 620}, {0x01FFFFFF, 620}, {0x01FFFFFF, 620},
    {0x01FFFFFF, 620}, {0x01FFFFFF, 620}, {0x01FFFFFF, 620}, {0x01FFFFFF, 620}, {0x01FFFFFF, 620},
    {0x01FFFFFF, 620},
    {0x40000000, 625}, {0x02000000, 623}, {0x10000000, 622}, {0x04000000, 624},
    {0x08000000, 626}, {0x08000001, 627}, {0x08000002, 628}, {0x08000003, 629}, {0x08000004, 630},
    {0x08000006, 631}, {0x08000007, 632}, {0x08000009, 633}, {0x0800000A, 634}, {0x0800000B, 635},
    {0x0800000D, 636}, {0x0800000E, 637}, {0x08000010, 638}, {0x08000011, 639}, {0x08000012, 640},
    {0x08000013, 641}, {0x08000014, 642}, {0x08000015, 643}, {0x08000016, 644}, {0x08000017, 645},
    {0x08000018, 646},
    {0x08000080, 647}, {0x08000081, 649}, {0x08000082, 650}, {0x08000083, 648},
    {kTransparent, 621},
};
// Set by the first load and not cleared here, so a change made to the profile by other means
// afterwards does not reach the table.
bool g_customLoaded = false;

// Reads keys color1 to color16 into rows 20 to 35. A missing key takes the default 16777215, which
// is 0xFFFFFF, white.
void load_customs() {
  for (int n = 1; n <= 16; ++n) {
    char key[24];
    std::snprintf(key, sizeof key, "color%d", n);
    const std::u16string k(key, key + std::char_traits<char>::length(key));
    char16_t text[20] = {};
    OS_UtilGetProfStr(u"colors", k.c_str(), u"16777215", text, 20);
    const std::uint32_t v = kvstg_strtoul_imp(text, nullptr, 10);
    // Bit 24 keeps a custom colour distinct from a plain one with the same RGB: "255" becomes
    // 0x010000FF and does not match the plain red row 0x0000FF when an item is searched for.
    g_table[kFirstCustom + n - 1].value = (v & 0xFFFFFF) | 0x01000000;
  }
  g_customLoaded = true;
}

// kvvm's colour conversion, looked up once; the library reference goes at unload.
using ResGetColor = std::uint32_t (*)(std::uint32_t);
struct Converter {
  bool looked = false;
  kvp::HMODULE vm = nullptr;
  ResGetColor convert = nullptr;
  // Survives release_color_conversion, so it counts lookups over the whole run.
  std::int32_t lookups = 0;
  ~Converter() {
    if (vm) kvp::dl::free_library(vm);
  }
};
Converter& converter() {
  static Converter c;
  return c;
}

// Turns an entry's value, flag bits included, into the colour to paint.
kvp::COLORREF resolve(std::uint32_t value) {
  Converter& c = converter();
  if (!c.looked) {
    // Set before the outcome is known, so a missing library is tried once and not again for every
    // item painted.
    c.looked = true;
    ++c.lookups;
    c.vm = kvp::dl::load_library(u"kvvm.dll");
    if (c.vm) c.convert = reinterpret_cast<ResGetColor>(kvp::dl::get_proc_address(c.vm, "FN_ResGetColor"));
  }
  // Without kvvm or its conversion the swatches are black.
  return c.convert ? c.convert(value) : 0;
}

// The swatch is inset by two pixels, and its width follows the scroll bar metric, not the item.
// The division comes first: a metric of 17 gives 17 / 2 = 8, times 3 = 24 pixels, so an item at
// left 0 has its swatch from 2 to 26.
gdi::Rect swatch_of(const gdi::Rect& item) {
  gdi::Rect s{item.left + 2, item.top + 2, item.right - 2, item.bottom - 2};
  s.right = s.left + (gdi::get_system_metrics(kvp::SM_CXHSCROLL) / 2) * 3;
  return s;
}

// Two nested one-pixel frames make a two-pixel border, which ends where swatch_of begins. The
// rectangle is taken by value, so the caller's copy stays as it was.
void frame_twice(kvp::HDC dc, gdi::Rect r, kvp::COLORREF colour) {
  kvp::HBRUSH b = gdi::create_solid_brush(colour);
  for (int k = 0; k < 2; ++k) {
    gdi::frame_rect(dc, &r, b);
    r.left += 1, r.top += 1, r.right -= 1, r.bottom -= 1;
  }
  gdi::delete_object(b);
}

// A stock brush belongs to the system, which is why callers do not delete it.
kvp::HBRUSH black() { return static_cast<kvp::HBRUSH>(gdi::get_stock_object(kvp::BLACK_BRUSH)); }

// A change of focus alone paints nothing.
bool drawn(const kvp::DrawItemStruct* d) { return d->itemAction == kvp::ODA_DRAWENTIRE || d->itemAction == kvp::ODA_SELECT; }

// The fill and line painters: an empty list only frames the swatch; other
// items are painted when drawn whole or selected. True when the item is to be painted.
bool pattern_item(const kvp::DrawItemStruct* d) {
  if (!d) return false;
  if (d->itemID == 0xFFFFFFFFu) {
    const gdi::Rect swatch = swatch_of(d->rcItem);
    gdi::frame_rect(d->hDC, &swatch, black());
    return false;
  }
  return drawn(d);
}

// Stores the item height but returns the bare text height, so the two differ when leading is
// added: a height of 16 with leading 3 stores 19 and returns 16. No font is selected, so the
// metrics are those of the font already in the device context.
std::int32_t measure(kvp::HWND dialog, kvp::MeasureItemStruct* m, bool withLeading) {
  if (!m) return 0;
  kvp::HWND item = usr::get_dlg_item(dialog, static_cast<std::int32_t>(m->itemID));
  kvp::HDC dc = gdi::get_dc(item);
  gdi::TextMetric tm{};
  gdi::get_text_metrics(dc, &tm);
  gdi::release_dc(item, dc);
  m->itemHeight = static_cast<std::uint32_t>(tm.tmHeight + (withLeading ? tm.tmInternalLeading : 0));
  return tm.tmHeight;
}

// The list must be owner-drawn without strings. Then the value itself is stored as item data;
// otherwise it would be taken for a pointer to text.
kvp::LRESULT add(kvp::HWND combo, std::uint32_t value) {
  return usr::send_message(combo, kvp::CB_ADDSTRING, 0, static_cast<kvp::LPARAM>(value));
}

// Starting at -1 searches from the top, so the first of several equal values wins, as with custom
// slots that are all white. Returns the index, or -1 when no item matches.
kvp::LRESULT select(kvp::HWND combo, std::uint32_t value) {
  return usr::send_message(combo, kvp::CB_SELECTSTRING, static_cast<kvp::WPARAM>(-1), static_cast<kvp::LPARAM>(value));
}

}  // namespace

namespace kvshared::lists {
std::int32_t color_lookups() { return converter().lookups; }
// The function pointer must go together with the library, because it points into it. Clearing vm
// also keeps the destructor from freeing the library a second time.
void release_color_conversion() {
  Converter& c = converter();
  if (c.vm) kvp::dl::free_library(c.vm);
  c.vm = nullptr;
  c.convert = nullptr;
  c.looked = false;
}
}  // namespace kvshared::lists

extern "C" {

// Expects an empty combo box, because item indexes must equal g_table rows when the items are
// painted. Returns the selected index, or -1 if the colour is not listed.
kvp::LRESULT shInitColorCombo(kvp::HWND dialog, kvp::HWND combo, std::uint32_t colour, std::int32_t withTransparent) {
  if (!g_customLoaded) load_customs();
  for (const Entry& e : g_table) {
    if ((e.value & 0x20000000) && !withTransparent) continue;
    add(combo, e.value);
  }
  return shSelectColorCombo(dialog, combo, colour);
}

// Reduces flagged values to the exact value held in the table, as the search compares whole
// values: 0x40000005 becomes 0x40000000 and selects row 36. Plain, custom and 0x08 values are
// searched for unchanged, so 0x08000005, which has no row, gives -1.
kvp::LRESULT shSelectColorCombo(kvp::HWND, kvp::HWND combo, std::uint32_t colour) {
  std::uint32_t v = colour;
  if (v & 0x40000000) {
    v = 0x40000000;
  } else if (v & 0x02000000) {
    v = 0x02000000;
  } else if (v & 0x10000000) {
    v = 0x10000000;
  } else if (v & 0x04000000) {
    v = 0x04000000;
  } else if (v & 0x20000000) {
    v = kTransparent;
  }
  return select(combo, v);
}

// Values 0 to 5 are hatches and 6 is the plain fill; in an empty list each index equals its value.
kvp::LRESULT shInitFillCombo(kvp::HWND combo, std::int32_t value) {
  for (std::uint32_t v = 0; v <= 6; ++v) add(combo, v);
  return select(combo, static_cast<std::uint32_t>(value));
}

// The returned index depends on the options: value 3 is at index 3 with the "(None)" item and at
// index 2 without it. A thick value gives -1 when withThick is off.
kvp::LRESULT shInitLineCombo(kvp::HWND combo, std::int32_t value, std::int32_t withNone, std::int32_t withThick) {
  if (withNone) add(combo, 0);
  for (std::uint32_t v = 1; v <= 5; ++v) add(combo, v);
  if (withThick) {
    for (std::uint32_t v = 6; v <= 14; ++v) add(combo, v);
  }
  return select(combo, static_cast<std::uint32_t>(value));
}

std::int32_t shMeasureColorCombo(kvp::HWND dialog, kvp::MeasureItemStruct* m) { return measure(dialog, m, false); }
std::int32_t shMeasureFillCombo(kvp::HWND dialog, kvp::MeasureItemStruct* m) { return measure(dialog, m, true); }
std::int32_t shMeasureLineCombo(kvp::HWND dialog, kvp::MeasureItemStruct* m) { return measure(dialog, m, true); }

void shDrawColorCombo(const kvp::DrawItemStruct* d) {
  if (!d) return;
  kvp::HDC dc = d->hDC;
  const bool selected = (d->itemState & kvp::ODS_SELECTED) != 0;
  const kvp::COLORREF back = gdi::get_sys_color(selected ? kvp::COLOR_HIGHLIGHT : kvp::COLOR_WINDOW);
  if (d->itemID == 0xFFFFFFFFu) {
    kvp::HBRUSH b = gdi::create_solid_brush(back);
    gdi::fill_rect(dc, &d->rcItem, b);
    gdi::delete_object(b);
    return;
  }
  if (!drawn(d)) return;
  const auto value = static_cast<std::uint32_t>(d->itemData);
  const kvp::COLORREF rgb = resolve(value);
  char16_t name[260] = {};
  // An item past the table's end keeps an empty name, and then just its frames are drawn.
  if (d->itemID < static_cast<std::uint32_t>(kEntries)) {
    kvp::res::load_string(shGetInstance(), g_table[d->itemID].name, name, 260);
  }
  const gdi::Rect swatch = swatch_of(d->rcItem);
  if (name[0]) {
    kvp::COLORREF text = gdi::get_sys_color(selected ? kvp::COLOR_HIGHLIGHTTEXT : kvp::COLOR_WINDOWTEXT);
    // Grey is for unselected items of a disabled list; a selected one keeps the highlight text
    // colour.
    if (!selected && !usr::is_window_enabled(d->hwndItem)) text = gdi::get_sys_color(kvp::COLOR_GRAYTEXT);
    kvp::HBRUSH bb = gdi::create_solid_brush(back);
    kvp::HGDIOBJ old = gdi::select_object(dc, bb);
    gdi::pat_blt(dc, d->rcItem.left, d->rcItem.top, d->rcItem.right - d->rcItem.left, d->rcItem.bottom - d->rcItem.top,
                 kvp::PATCOPY);
    // The old brush goes back first, since a brush should not be deleted while selected into a
    // device context.
    gdi::select_object(dc, old);
    gdi::delete_object(bb);
    kvp::HBRUSH sb = gdi::create_solid_brush(rgb);
    gdi::fill_rect(dc, &swatch, sb);
    gdi::delete_object(sb);
    const kvp::COLORREF oldText = gdi::set_text_color(dc, text);
    // Text is drawn with its background filled, so that colour must match the item's.
    const kvp::COLORREF oldBack = gdi::set_bk_color(dc, back);
    gdi::Rect r{swatch.left + (swatch.right - swatch.left) + 2, d->rcItem.top + 1, d->rcItem.right, d->rcItem.bottom};
    gdi::draw_text(dc, name, -1, &r, kvp::DT_SINGLELINE | kvp::DT_VCENTER);
    gdi::set_text_color(dc, oldText);
    gdi::set_bk_color(dc, oldBack);
  }
  // Drawn after the text to cover anything in the outer two pixels.
  frame_twice(dc, d->rcItem, back);
  gdi::frame_rect(dc, &swatch, black());
}

void shDrawFillCombo(const kvp::DrawItemStruct* d) {
  if (!pattern_item(d)) return;
  kvp::HDC dc = d->hDC;
  const bool selected = (d->itemState & kvp::ODS_SELECTED) != 0;
  frame_twice(dc, d->rcItem, gdi::get_sys_color(selected ? kvp::COLOR_HIGHLIGHT : kvp::COLOR_WINDOW));
  const gdi::Rect r{d->rcItem.left + 2, d->rcItem.top + 2, d->rcItem.right - 2, d->rcItem.bottom - 2};
  kvp::HBRUSH window = gdi::create_solid_brush(gdi::get_sys_color(kvp::COLOR_WINDOW));
  kvp::HGDIOBJ oldBrush = gdi::select_object(dc, window);
  const int oldMode = gdi::set_bk_mode(dc, kvp::OPAQUE);
  gdi::rectangle(dc, r.left, r.top, r.right, r.bottom);
  // Indexed by the item's value, so 3 gives the cross. The order is this list's own and differs
  // from the numbering of the HS_ constants, so a value cannot be passed on directly.
  static constexpr std::uint32_t kHatch[6] = {kvp::HS_HORIZONTAL, kvp::HS_BDIAGONAL, kvp::HS_VERTICAL,
                                              kvp::HS_CROSS,      kvp::HS_FDIAGONAL, kvp::HS_DIAGCROSS};
  const auto value = static_cast<std::uint32_t>(d->itemData);
  // Value 6 skips this step and keeps the plain rectangle drawn above.
  if (value < 6) {
    kvp::HBRUSH hatch = gdi::create_hatch_brush(kHatch[value], gdi::get_sys_color(kvp::COLOR_WINDOWTEXT));
    gdi::select_object(dc, hatch);
    // With a transparent background the gaps between hatch lines show the window colour painted
    // first.
    gdi::set_bk_mode(dc, kvp::TRANSPARENT);
    gdi::rectangle(dc, r.left, r.top, r.right, r.bottom);
    gdi::select_object(dc, window);
    gdi::delete_object(hatch);
  }
  gdi::set_bk_mode(dc, oldMode);
  gdi::select_object(dc, oldBrush);
  gdi::delete_object(window);
}

void shDrawLineCombo(const kvp::DrawItemStruct* d) {
  if (!pattern_item(d)) return;
  kvp::HDC dc = d->hDC;
  const bool selected = (d->itemState & kvp::ODS_SELECTED) != 0;
  const kvp::COLORREF back = gdi::get_sys_color(selected ? kvp::COLOR_BTNSHADOW : kvp::COLOR_WINDOW);
  kvp::HBRUSH bb = gdi::create_solid_brush(back);
  gdi::fill_rect(dc, &d->rcItem, bb);
  gdi::delete_object(bb);
  // The gaps of dashed pens and the cells behind "(None)" are filled with this colour.
  const kvp::COLORREF oldBack = gdi::set_bk_color(dc, back);
  gdi::TextMetric tm{};
  gdi::get_text_metrics(dc, &tm);
  const gdi::Rect line{d->rcItem.left + tm.tmAveCharWidth, d->rcItem.top, d->rcItem.right - tm.tmAveCharWidth,
                       d->rcItem.bottom};
  const std::int32_t height = line.bottom - line.top, mid = line.top + height / 2;
  const auto value = static_cast<std::uint32_t>(d->itemData);
  if (value == 0) {
    gdi::text_out(dc, line.left, d->rcItem.top + 2, u"(None)", 6);
  } else if (value >= 6 && value <= 14) {
    // Values 6 to 14 become bars 2 to 10 pixels thick. Value 9 gives 5, and in an item from 0 to
    // 20 the bar runs from 10 - 2 = 8 to 13.
    const std::int32_t t = static_cast<std::int32_t>(value) - 4;
    const gdi::Rect bar{line.left, line.top + height / 2 - t / 2, line.right, line.top + height / 2 - t / 2 + t};
    gdi::fill_rect(dc, &bar, black());
  } else {
    static constexpr std::uint32_t kStyles[5] = {kvp::PS_SOLID, kvp::PS_DASH, kvp::PS_DOT, kvp::PS_DASHDOT,
                                                 kvp::PS_DASHDOTDOT};
    const std::uint32_t style = value >= 1 && value <= 5 ? kStyles[value - 1] : kvp::PS_SOLID;
    // GDI draws the dashed styles at a width of one pixel, which is why thick lines are filled
    // bars instead.
    kvp::HPEN pen = gdi::create_pen(style, 1, gdi::get_sys_color(kvp::COLOR_WINDOWTEXT));
    kvp::HGDIOBJ old = gdi::select_object(dc, pen);
    gdi::move_to_ex(dc, line.left, mid, nullptr);
    gdi::line_to(dc, line.right, mid);
    gdi::select_object(dc, old);
    gdi::delete_object(pen);
  }
  gdi::set_bk_color(dc, oldBack);
}

// Returns the RGB without the marker bit. A refused index gives 0, the same as a black slot.
std::uint32_t shGetCustomColor(std::int32_t index) {
  if (index < 0 || index > 15) return 0;
  if (!g_customLoaded) load_customs();
  return g_table[kFirstCustom + index].value & 0xFFFFFF;
}

// Indexes count from 0 but keys from 1: index 2 with 0x123456 writes color3=1193046. Combo boxes
// already filled keep the old value as their item data.
std::int32_t shSetCustomColor(std::int32_t index, std::uint32_t colour) {
  // The table has sixteen custom slots: other indexes would write outside it.
  if (index < 0 || index > 15) return 0;
  // Without this, a later first load would replace the slot from the profile and lose the new
  // colour if the write had failed.
  if (!g_customLoaded) load_customs();
  char key[24], number[16];
  std::snprintf(key, sizeof key, "color%d", index + 1);
  std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(colour & 0xFFFFFF));
  const std::u16string k(key, key + std::char_traits<char>::length(key));
  const std::u16string v(number, number + std::char_traits<char>::length(number));
  const std::int32_t written = OS_UtilPutProfStr(u"colors", k.c_str(), v.c_str());
  // The table takes the colour whether or not the write worked; the result reports the write
  // alone.
  g_table[kFirstCustom + index].value = (colour & 0xFFFFFF) | 0x01000000;
  return written;
}

}  // extern "C"
