/*
 * Implements a tab strip as a window class whose side, row arrangement and look follow option
 * bits. Each window has one Data record, found through its extra bytes, created at WM_CREATE and
 * freed at WM_NCDESTROY; KVTCProc looks it up and passes messages to handle. Changes to tabs,
 * size, font or options end in layout, which computes tab rectangles, page margins and scroll
 * buttons for painting, hit testing and tooltips to read. Geometry is worked out as if the strip
 * lay at the top, then turned to the real side by map_rect and map_point. Mouse and keyboard
 * choices go through select, which asks the parent before a change and tells it afterwards.
 */
#include "base/controls/tabcontrol/tabcontrol.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/controls/imagelist/imagelist.h"
#include "base/controls/kvcontrols.h"
#include "base/controls/tooltip/tooltip.h"
#include "base/image/osimage.h"
#include "base/os/os.h"
#include "base/render/drawservice.h"
#include "base/render/fonts.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/timer.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

namespace kvshared::tabcontrol {

namespace {

constexpr const char16_t* kClassName = u"KVTabControl32_100";
constexpr std::uintptr_t kRepeatTimer = 1000;
constexpr std::uint32_t kNmReturn = static_cast<std::uint32_t>(-4);
constexpr std::uint32_t kNmSetFocus = static_cast<std::uint32_t>(-7);
constexpr std::uint32_t kNmKillFocus = static_cast<std::uint32_t>(-8);

// One tab with the caller's settings and the results of the last layout. Each own flag says that
// the matching colour was set for this tab; without it the control's colour applies. The strings
// are copies, while picture is just the caller's handle and is not deleted here.
struct Tab {
  bool ownA = false, ownTab = false, ownText = false;
  bool disabled = false, visible = true;
  kvp::COLORREF colorA = 0, tabColor = 0, textColor = 0;
  std::int32_t image = -1;
  kvp::HBITMAP picture = nullptr;
  gdi::Rect rect{};   // client coordinates
  gdi::Rect frame{};  // the same in the top-strip frame
  // Along means in the direction in which the text runs, across means at right angles to it.
  // length and thickness, in contrast, are measured along and across the strip, padding included.
  std::int32_t picAlong = 0, picAcross = 0;
  std::int32_t textWidth = 0, textHeight = 0;
  std::int32_t length = 0, thickness = 0;
  std::u16string text;
  bool hasText = false;
  std::u16string tip;
  bool hasTip = false;
  std::int32_t row = 0;
  kvp::LPARAM param = 0;
  // Has meaning for the two-sided positions 4 and 5 and stays true for the others.
  bool firstSide = true;
};

// The state of one control window. The selected, focus, hot and firstShown fields are indices into
// tabs, with -1 for none in the first three, so code that inserts or erases tabs has to adjust or
// reset them.
struct Data {
  kvp::HWND window = nullptr;
  std::uint32_t options = 0;
  // 0 left, 1 top, 2 right, 3 bottom, 4 left and right, 5 top and bottom, as position_of assigns
  // them.
  std::int32_t position = 1;
  kvp::COLORREF back = 0, tabColor = 0, textColor = 0;
  kvp::HFONT font = nullptr;
  gdi::LogFont drawFont{}, layoutFont{};
  bool redraw = true;
  std::int32_t selected = -1, focus = -1;
  std::int32_t rows = 1, selectedRow = 0;
  std::int32_t itemExtra = 4;
  std::uint32_t itemSize = 0;
  bool itemSizeGiven = false;
  std::int32_t padAlong = 6, padAcross = 4;
  // The distance from each client edge to the page area. A side with a tab strip holds the strip's
  // full thickness, the others the plain 4 pixels.
  std::int32_t margin[4] = {4, 4, 4, 4};  // left, top, right, bottom
  gdi::Rect client{};
  bool scrollButtons = false;
  // The first tab drawn while the strip scrolls; tabs with a smaller index get no rectangle.
  std::int32_t firstShown = 0;
  gdi::Rect forward{}, backward{};
  kvp::HBITMAP bitmaps[4] = {};
  // onPressed says whether the pointer is still over the button that was pressed. It controls both
  // the pressed look and the auto-repeat.
  bool forwardPressed = false, backPressed = false, onPressed = false;
  std::uintptr_t timer = 0;
  bool skipTick = false;
  std::vector<Tab> tabs;
  // Owned while set: release destroys the list that is set when the window goes away, and
  // TCM_SETIMAGELIST hands the replaced one back to the caller.
  HKVIMAGELIST images = nullptr;
  kvp::HWND tooltip = nullptr;
  std::int32_t thickness = 0;  // T of the last layout
  std::int32_t hot = -1;
  // The themed look: the platform can have it (NT 5.1 or later), and the
  // drawing services while the theme is supported.
  bool themes = false;
  CCTRL_DrawService_TabControl* tabService = nullptr;
  CCTRL_DrawService_SpinControl* spinService = nullptr;
  bool tracking = false;
  std::uint32_t hotButton = 0;  // KVTCHT_FORWARD or KVTCHT_BACK
};

Data* data_of(kvp::HWND w) { return reinterpret_cast<Data*>(usr::get_window_long_ptr(w, 0)); }

// A drawing service is kept only while the theme is supported.
template <typename Service>
void keep_service(Service*& service, kvp::HWND window, bool wanted) {
  // The service is made before the theme is tested, so a new one is dropped at once if the theme
  // turns out to be unsupported. Passing wanted as false frees it in any case, which release
  // relies on.
  if (wanted && !service) service = new Service(window);
  if (service && (!wanted || KVXPThemeHelp::IsXpThemeSupported() == 0)) {
    delete service;
    service = nullptr;
  }
}

bool side_position(std::int32_t p) { return p == 0 || p == 2 || p == 4; }
bool two_sided(std::int32_t p) { return p == 4 || p == 5; }
// Text normally follows the strip, so it is horizontal at the top and bottom and vertical at the
// sides; KVTCO_PERPENDICULAR reverses both cases.
bool horizontal_text(const Data& d) {
  const bool perpendicular = (d.options & KVTCO_PERPENDICULAR) != 0;
  return side_position(d.position) ? perpendicular : !perpendicular;
}
bool tips_wanted(const Data& d) { return (d.options & (TCS_TOOLTIPS | KVTCO_TIPS)) != 0; }
// The index is unsigned, so a negative value cast to it becomes huge and is refused by the same
// comparison.
bool valid_index(const Data& d, kvp::WPARAM i) { return i < d.tabs.size(); }

// If several side bits are set, the first one tested wins, in the order left, right, bottom,
// left-right, top-bottom. With none set the strip is at the top.
std::int32_t position_of(std::uint32_t options) {
  if (options & KVTCO_LEFT) return 0;
  if (options & KVTCO_RIGHT) return 2;
  if (options & KVTCO_BOTTOM) return 3;
  if (options & KVTCO_LEFTRIGHT) return 4;
  if (options & KVTCO_TOPBOTTOM) return 5;
  return 1;
}

// ---- Notifications -----------------------------------------------------------------

kvp::LRESULT notify(const Data& d, std::uint32_t code, kvp::NmHdr* hdr) {
  // The control id is cut to 16 bits and sign-extended, so 0xFFFF reaches the parent as -1.
  const auto id = static_cast<std::int16_t>(usr::get_window_long(d.window, kvp::GWL_ID));
  hdr->hwndFrom = d.window;
  hdr->idFrom = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(id));
  hdr->code = code;
  kvp::HWND parent = usr::get_parent(d.window);
  // Without a parent the answer is 0, which select takes as consent to a change.
  return parent ? usr::send_message(parent, kvp::WM_NOTIFY, hdr->idFrom, reinterpret_cast<kvp::LPARAM>(hdr)) : 0;
}

kvp::LRESULT notify_plain(const Data& d, std::uint32_t code) {
  kvp::NmHdr nm{};
  return notify(d, code, &nm);
}

// ---- Tools ---------------------------------------------------------------------------

void remove_tools(Data& d) {
  if (!d.tooltip) return;
  for (std::size_t i = 0; i < d.tabs.size(); ++i) {
    kvp::ToolInfo ti{};
    ti.cbSize = 40;
    ti.hwnd = d.window;
    ti.uId = i;
    usr::send_message(d.tooltip, kvp::TTM_DELTOOLW, 0, reinterpret_cast<kvp::LPARAM>(&ti));
  }
}

void add_tools(Data& d) {
  if (!d.tooltip || !tips_wanted(d)) return;
  for (std::size_t i = 0; i < d.tabs.size(); ++i) {
    kvp::ToolInfo ti{};
    ti.cbSize = 40;
    ti.hwnd = d.window;
    ti.uId = i;
    ti.rect = d.tabs[i].rect;
    // A text pointer of -1 makes the tooltip ask for the text when it needs it; handle answers
    // under WM_NOTIFY. The tools therefore needn't be renewed for a new tip text, just for new
    // rectangles.
    ti.lpszText = reinterpret_cast<char16_t*>(static_cast<std::intptr_t>(-1));
    usr::send_message(d.tooltip, kvp::TTM_ADDTOOLW, 0, reinterpret_cast<kvp::LPARAM>(&ti));
  }
}

// ---- Fonts ---------------------------------------------------------------------------

void set_fonts(Data& d) {
  gdi::LogFont lf{};
  kvp::HGDIOBJ font = d.font ? static_cast<kvp::HGDIOBJ>(d.font) : gdi::get_stock_object(kvp::SYSTEM_FONT);
  gdi::get_object(font, sizeof lf, &lf);
  std::int32_t esc = 0;
  if (d.options & KVTCO_PERPENDICULAR) {
    // Angles are in tenths of a degree: 900 runs the text from bottom to top, 2700 from top to
    // bottom. For position 4 this gives the left side's angle, and paint_into makes a separate
    // font for the right side.
    if (d.position == 1 || d.position == 3 || d.position == 5) esc = 900;
  } else if (d.position == 0 || d.position == 4) {
    esc = 900;
  } else if (d.position == 2) {
    esc = 2700;
  }
  lf.lfEscapement = lf.lfOrientation = esc;
  d.drawFont = lf;
  d.layoutFont = lf;
  // All tabs are measured in the heavier weight, so a tab doesn't outgrow its rectangle when it is
  // selected. A font that is already at 700 or more goes to 900, so the difference remains
  // visible.
  if (d.options & KVTCO_BOLDSELECTED) d.layoutFont.lfWeight = lf.lfWeight >= 700 ? 900 : 700;
}

// ---- Layout --------------------------------------------------------------------------

std::vector<std::u16string> lines_of(const std::u16string& text) {
  std::vector<std::u16string> out;
  std::u16string cur;
  bool inBreak = false;
  for (char16_t c : text) {
    if (c == u'\r' || c == u'\n') {
      if (!inBreak) out.push_back(cur), cur.clear();
      inBreak = true;
    } else {
      inBreak = false;
      cur.push_back(c);
    }
  }
  if (!inBreak || out.empty()) out.push_back(cur);
  return out;
}

void picture_size(const Data& d, const Tab& t, std::int32_t* w, std::int32_t* h) {
  *w = *h = 0;
  if (d.options & KVTCO_NOPICTURE) return;
  // The tab's own bitmap takes precedence over its image index. If neither can be used, the size
  // stays 0 by 0 and the callers treat the tab as having no picture.
  if (t.picture) {
    gdi::BitmapDesc bm{};
    if (gdi::get_object(t.picture, sizeof bm, &bm) > 0) *w = bm.bmWidth, *h = bm.bmHeight;
  } else if (t.image >= 0 && d.images) {
    KVImageList_GetIconSize(d.images, w, h);
  }
}

// Computes a tab's natural size; layout may change length and thickness afterwards. The caller
// must have selected the layout font into dc. With a 16 by 16 picture, a 40 by 13 text and the
// default padding, length is 16 + 2 + 40 + 12 = 70 and thickness 16 + 8 = 24.
void measure(Data& d, kvp::HDC dc, Tab& t) {
  t.textWidth = t.textHeight = 0;
  if (!(d.options & KVTCO_NOTEXT) && t.hasText && !t.text.empty()) {
    for (const std::u16string& line : lines_of(t.text)) {
      gdi::Size s{};
      gdi::get_text_extent_point32(dc, line.c_str(), static_cast<int>(line.size()), &s);
      t.textWidth = std::max(t.textWidth, s.cx);
      t.textHeight += s.cy;
    }
  }
  std::int32_t pw = 0, ph = 0;
  picture_size(d, t, &pw, &ph);
  // Pictures are not turned with the text, so for vertical text the picture's height counts along
  // the text and its width across it.
  if (horizontal_text(d)) {
    t.picAlong = pw, t.picAcross = ph;
  } else {
    t.picAlong = ph, t.picAcross = pw;
  }
  std::int32_t len = 0, thick = 0;
  const bool text = t.textWidth > 0 || t.textHeight > 0;
  const bool pic = t.picAlong > 0 || t.picAcross > 0;
  if (text && pic) {
    len = t.picAlong + 2 + t.textWidth;
    thick = std::max(t.picAcross, t.textHeight);
  } else if (text) {
    len = t.textWidth, thick = t.textHeight;
  } else if (pic) {
    len = t.picAlong, thick = t.picAcross;
  }
  // Up to here the sizes follow the text direction. Perpendicular text runs across the strip, so
  // the two change places before the padding, which is stored by strip direction, is added.
  if (d.options & KVTCO_PERPENDICULAR) std::swap(len, thick);
  t.length = len + 2 * d.padAlong;
  t.thickness = thick + 2 * d.padAcross;
}

// Turns a rectangle of the top-strip frame into client coordinates. At position 2 in a client 200
// wide, {2, 2, 52, 26} becomes {174, 2, 198, 52}: distance from the top turns into distance from
// the right edge. For position 4 the plain swap serves both sides, since layout already measures
// the second side from the far edge.
gdi::Rect map_rect(const Data& d, const gdi::Rect& f) {
  const std::int32_t W = d.client.right, H = d.client.bottom;
  switch (d.position) {
    case 0:
    case 4: return gdi::Rect{f.top, f.left, f.bottom, f.right};
    case 2: return gdi::Rect{W - f.bottom, f.left, W - f.top, f.right};
    case 3: return gdi::Rect{f.left, H - f.bottom, f.right, H - f.top};
    default: return f;
  }
}

// Frame point (x along, y across) to client point, for the tabs of a
// position.
gdi::Point map_point(const Data& d, std::int32_t x, std::int32_t y, std::int32_t position) {
  switch (position) {
    case 0:
    case 4: return {y, x};
    // The extra 1 is there because a pixel is mapped, not an edge: y = 0 has to land on the last
    // column inside the client, which is right - 1. The position is a parameter because
    // draw_tab_shape passes 2 or 3 for the second side.
    case 2: return {d.client.right - 1 - y, x};
    case 3: return {x, d.client.bottom - 1 - y};
    default: return {x, y};
  }
}

// Invalidates the bands outside the page area, either all four or just those that hold tabs.
// layout calls it before and after it changes the margins, so that both the old and the new strip
// are repainted.
void invalidate_margins(Data& d, bool general) {
  const gdi::Rect c = d.client;
  const bool sides[4] = {d.position == 0 || d.position == 4, d.position == 1 || d.position == 5,
                         d.position == 2 || d.position == 4, d.position == 3 || d.position == 5};
  const gdi::Rect strips[4] = {{c.left, c.top, c.left + d.margin[0], c.bottom},
                               {c.left, c.top, c.right, c.top + d.margin[1]},
                               {c.right - d.margin[2], c.top, c.right, c.bottom},
                               {c.left, c.bottom - d.margin[3], c.right, c.bottom}};
  for (int i = 0; i < 4; ++i) {
    if (general || sides[i]) usr::invalidate_rect(d.window, &strips[i], false);
  }
}

// The reasons for a layout. kGeneral repaints all four margins, the others just the tab sides, and
// kSelection also scrolls the selected tab into view.
constexpr int kGeneral = 0, kScroll = 2, kSelection = 3;

// Recomputes what depends on tabs, client size, fonts or options. The order is fixed: tab sizes
// give the rows, rows and lengths decide about scroll buttons, and only then can the tabs be
// placed and the margins set. It can run repeatedly, as tools are removed at the start and added
// again at the end.
void layout(Data& d, int cause) {
  // While redrawing is off nothing is computed, so rectangles and margins keep their old values
  // until WM_SETREDRAW turns it on and runs a full layout.
  if (!d.redraw) return;
  if (d.options & TCS_OWNERDRAWFIXED) {
    kvp::MeasureItemStruct mi{};
    mi.CtlType = 101;
    mi.CtlID = static_cast<std::uint32_t>(usr::get_window_long(d.window, kvp::GWL_ID));
    if (kvp::HWND parent = usr::get_parent(d.window)) {
      if (usr::send_message(parent, kvp::WM_MEASUREITEM, mi.CtlID, reinterpret_cast<kvp::LPARAM>(&mi))) {
        d.itemSize = (mi.itemHeight << 16) | (mi.itemWidth & 0xFFFF);
        d.itemSizeGiven = true;
      }
    }
  }
  remove_tools(d);
  invalidate_margins(d, cause == kGeneral);
  if (d.tabs.empty()) {
    // With no tabs the early return comes before a device context is taken, so nothing has to be
    // released on this path.
    d.rows = 0;
    for (std::int32_t& m : d.margin) m = 4;
    d.scrollButtons = false;
    return;
  }
  kvp::HDC dc = gdi::get_dc(d.window);
  kvp::HFONT font = shCreateFontIndirect(&d.layoutFont);
  kvp::HGDIOBJ oldFont = font ? gdi::select_object(dc, font) : nullptr;
  d.scrollButtons = false;
  d.rows = 1;
  const bool vertical = side_position(d.position);
  const std::int32_t along = vertical ? d.client.bottom - d.client.top : d.client.right - d.client.left;
  const std::int32_t across = vertical ? d.client.right - d.client.left : d.client.bottom - d.client.top;
  // Two pixels stay free at both ends of the strip, as room for the selected tab, which is drawn 2
  // pixels larger.
  const std::int32_t L = along - 4;
  std::int32_t visible = 0, longest = 0, T = 0;
  for (Tab& t : d.tabs) {
    measure(d, dc, t);
    // Hidden tabs are measured too but don't influence the common thickness, the longest length or
    // the row count.
    if (!t.visible) continue;
    ++visible;
    longest = std::max(longest, t.length);
    T = std::max(T, t.thickness);
  }
  for (Tab& t : d.tabs) {
    t.thickness = T;
    if (d.options & TCS_FIXEDWIDTH) t.length = longest;
  }
  if (d.options & TCS_MULTILINE) {
    std::int32_t s = 0;
    d.rows = 1;
    for (Tab& t : d.tabs) {
      if (!t.visible) continue;
      // Greedy wrapping: a tab that would pass the end of the strip opens the next row. With L =
      // 200 and three tabs of 80, the first two share a row and the third begins a new one at 240
      // > 200.
      if (s + t.length > L) {
        ++d.rows;
        s = 0;
      }
      t.row = d.rows - 1;
      s += t.length;
    }
    if (!(d.options & TCS_RAGGEDRIGHT) && visible > 0) {
      // Spreads the tabs evenly over the rows, rounding up, and this can lower the row count. With
      // 5 visible tabs and 4 rows, per is (5 + 3) / 4 = 2, which leaves (5 + 1) / 2 = 3 rows.
      const std::int32_t per = (visible + d.rows - 1) / d.rows;
      std::int32_t k = 0;
      for (Tab& t : d.tabs) {
        if (t.visible) t.row = k++ / per;
      }
      d.rows = (visible + per - 1) / per;
    }
  } else {
    std::int32_t sum = 0;
    for (Tab& t : d.tabs) {
      t.row = 0;
      if (t.visible) sum += t.length;
    }
    // A single row that doesn't fit keeps its natural lengths and gets scroll buttons; the
    // stretching below is skipped in that case.
    d.scrollButtons = sum > L;
    if (d.scrollButtons && d.themes) keep_service(d.spinService, d.window, true);
  }
  if (!d.scrollButtons) {
    if ((d.options & TCS_FIXEDWIDTH) && !(d.options & TCS_RAGGEDRIGHT)) {
      // Tabs of equal width share the strip according to the number of visible tabs in the first
      // row, and later rows reuse that length so that their columns line up. The division rounds
      // down: L = 396 with 5 tabs gives 79 each and leaves 1 pixel free.
      std::int32_t n = 0;
      for (const Tab& t : d.tabs) {
        if (t.row != 0) break;
        if (t.visible) ++n;
      }
      if (n > 0) {
        for (Tab& t : d.tabs) t.length = L / n;
      }
    } else if (!(d.options & (TCS_FIXEDWIDTH | TCS_RAGGEDRIGHT))) {
      for (std::int32_t r = 0; r < d.rows; ++r) {
        std::int32_t S = 0, m = 0;
        Tab* lastTab = nullptr;
        for (Tab& t : d.tabs) {
          if (t.visible && t.row == r) S += t.length, ++m, lastTab = &t;
        }
        if (!m) continue;
        // Stretches each row to exactly L. With L = 396 and lengths 100, 120 and 70, 106 pixels
        // are left: each tab gets 35 and the last one the remaining 1. If a row is longer than L
        // the difference is negative and the same steps shorten it. The test before this keeps m
        // from being 0 as a divisor.
        const std::int32_t more = (L - S) / m;
        for (Tab& t : d.tabs) {
          if (t.visible && t.row == r) t.length += more;
        }
        lastTab->length += (L - S) - more * m;
      }
    }
  }
  // A selected tab before the first one shown is brought into view by starting the strip with it.
  // The opposite case, a tab too far along, is handled in the placement loop.
  if (cause == kSelection && d.scrollButtons && d.selected >= 0 && d.selected < d.firstShown) d.firstShown = d.selected;
  d.selectedRow = d.selected >= 0 && valid_index(d, static_cast<kvp::WPARAM>(d.selected)) ? d.tabs[d.selected].row : 0;
  // Scroll buttons at the end of the strip.
  if (d.scrollButtons) {
    // The size comes from the forward button's bitmap, and without that bitmap both rectangles are
    // empty. L + 4 is the full length of the strip, so forward takes the outer end and backward
    // lies just before it. Vertical strips swap the sides because the rectangles are built in
    // frame coordinates.
    gdi::BitmapDesc bm{};
    if (d.bitmaps[0]) gdi::get_object(d.bitmaps[0], sizeof bm, &bm);
    std::int32_t bl = bm.bmWidth, bt = bm.bmHeight;
    if (vertical) std::swap(bl, bt);
    const gdi::Rect fwd{L + 4 - bl, 0, L + 4, bt};
    const gdi::Rect bk{L + 4 - 2 * bl, 0, L + 4 - bl, bt};
    d.forward = map_rect(d, fwd);
    d.backward = map_rect(d, bk);
  }
  // Two-sided positions: the tabs up to the selected one go to the first side.
  for (std::size_t i = 0; i < d.tabs.size(); ++i) {
    const auto ii = static_cast<std::int32_t>(i);
    // With tab 2 of 5 selected, tabs 0 to 2 are on the first side and 3 and 4 on the second;
    // KVTCO_SELECTEDSECOND moves tab 2 over as well. With no selection all tabs are on the first
    // side.
    d.tabs[i].firstSide = !two_sided(d.position) || d.selected < 0 || ii < d.selected ||
                          (ii == d.selected && !(d.options & KVTCO_SELECTEDSECOND));
  }
  // Places the tabs, possibly several times: for a selection, each extra pass begins one tab
  // further on until the selected one is clear of the scroll buttons.
  for (;;) {
    std::int32_t x = 2, row = -1;
    bool restart = false;
    for (std::size_t i = 0; i < d.tabs.size(); ++i) {
      Tab& t = d.tabs[i];
      // Cleared before the visibility test, so a hidden or scrolled-off tab has an empty
      // rectangle. shown relies on that, and so do the tools.
      t.rect = t.frame = gdi::Rect{};
      if (!t.visible || static_cast<std::int32_t>(i) < d.firstShown) continue;
      if (t.row != row) x = 2, row = t.row;
      std::int32_t y = 0;
      if (!two_sided(d.position)) {
        // Puts the selected tab's row next to the page and keeps the other rows outside it. With 3
        // rows, T = 20 and row 1 selected, row 0 is at y = 2, row 2 at 22 and row 1 at 42.
        y = t.row < d.selectedRow ? (d.selectedRow - t.row - 1) * T + 2 : (d.rows + d.selectedRow - t.row - 1) * T + 2;
      } else if (t.firstSide) {
        // On the first side the selected row is again innermost, with earlier rows outside it. On
        // the second side y counts back from the far edge: with 3 rows, T = 20 and row 1 selected,
        // row 1 starts at across - 62 and row 2 at across - 42.
        y = (d.rows - d.selectedRow + t.row - 1) * T + 2;
      } else {
        y = across - (d.rows - t.row + d.selectedRow) * T - 2;
      }
      t.frame = gdi::Rect{x, y, x + t.length, y + T};
      x += t.length;
    }
    if (cause == kSelection && d.scrollButtons && d.selected >= 0 && !restart) {
      const Tab& s = d.tabs[d.selected];
      const gdi::Rect bk{L + 4 - 2 * (d.forward.right - d.forward.left), 0, 0, 0};
      // The buttons' rectangles are already in client coordinates, so a vertical strip takes its
      // button length from their height.
      const std::int32_t backStart = vertical ? L + 4 - 2 * (d.forward.bottom - d.forward.top) : bk.left;
      // Stops at the latest when the selected tab is itself the first one shown, so a tab longer
      // than the free space can't keep the loop running.
      if (s.frame.right > backStart && d.firstShown < static_cast<std::int32_t>(d.tabs.size()) - 1 &&
          d.firstShown < d.selected) {
        ++d.firstShown;
        continue;
      }
    }
    break;
  }
  for (Tab& t : d.tabs) {
    // Tabs without a place are left out, so that their client rectangle stays empty as well.
    if (t.frame.right > t.frame.left) t.rect = map_rect(d, t.frame);
  }
  for (std::int32_t& m : d.margin) m = 4;
  // Two rows of thickness 24 give a margin of 52. Two-sided positions reserve all rows on both
  // sides, so the page area doesn't move when the selection sends tabs from one side to the other.
  const std::int32_t strip = T * d.rows + 4;
  if (d.position == 0 || d.position == 4) d.margin[0] = strip;
  if (d.position == 1 || d.position == 5) d.margin[1] = strip;
  if (d.position == 2 || d.position == 4) d.margin[2] = strip;
  if (d.position == 3 || d.position == 5) d.margin[3] = strip;
  d.thickness = T;
  invalidate_margins(d, cause == kGeneral);
  // The font has to leave the device context before it is deleted, and both must happen before the
  // context is released.
  if (oldFont) gdi::select_object(dc, oldFont);
  if (font) gdi::delete_object(font);
  gdi::release_dc(d.window, dc);
  add_tools(d);
}

// ---- Options -------------------------------------------------------------------------

void load_bitmaps(Data& d) {
  for (kvp::HBITMAP& b : d.bitmaps) {
    if (b) gdi::delete_object(b);
    b = nullptr;
  }
  const std::uintptr_t side[4] = {32752, 32742, 32753, 32743};
  const std::uintptr_t flat[4] = {32751, 32741, 32750, 32740};
  const std::uintptr_t* ids = side_position(d.position) ? side : flat;
  for (int i = 0; i < 4; ++i) d.bitmaps[i] = gdi::load_bitmap(nullptr, reinterpret_cast<const char16_t*>(ids[i]));
}

// Brings everything that depends on the option bits up to date. position is derived before
// load_bitmaps and set_fonts because both read it. The strip also scrolls back to its first tab.
void apply_options(Data& d, std::uint32_t options) {
  // Stored before the window style is written: that write sends WM_STYLECHANGED back to this
  // window, and its handler compares against d.options. With the old value still there it would
  // call this function again.
  d.options = options;
  const auto style = static_cast<std::uint32_t>(usr::get_window_long(d.window, kvp::GWL_STYLE));
  usr::set_window_long(d.window, kvp::GWL_STYLE, static_cast<std::int32_t>((style & 0xFFFF0000u) | (options & 0xFFFFu)));
  d.position = position_of(options);
  load_bitmaps(d);
  d.firstShown = 0;
  set_fonts(d);
  remove_tools(d);
  // Created on first need and then kept, even if later options want no tips; add_tools checks the
  // option, so such a tooltip simply has no tools.
  if (tips_wanted(d) && !d.tooltip) {
    d.tooltip = usr::create_window(0, u"KVTooltips16_100", nullptr, 0x80000001u, 0, 0, 0, 0, d.window, nullptr,
                                   kvshared::os::module_handle(), nullptr);
  }
  // layout repeats this with fresh rectangles, but it returns early while redrawing is off, and
  // then these are the tools that remain.
  add_tools(d);
  layout(d, kGeneral);
}

// Takes over the low 16 style bits if they differ from the stored options, and keeps the high 16,
// which exist in options alone.
void restyle(Data& d) {
  const auto style = static_cast<std::uint32_t>(usr::get_window_long(d.window, kvp::GWL_STYLE));
  if ((style & 0xFFFFu) != (d.options & 0xFFFFu)) apply_options(d, (d.options & 0xFFFF0000u) | (style & 0xFFFFu));
}

// ---- Tabs ----------------------------------------------------------------------------

void apply_item(Data& d, Tab& t, const KVTabItemInfo& in) {
  if (in.mask & TCIF_TEXT) {
    t.hasText = in.pszText != nullptr;
    t.text = in.pszText ? std::u16string(in.pszText) : std::u16string();
  }
  if (in.mask & TCIF_PARAM) t.param = in.lParam;
  if (in.mask & TCIF_IMAGE) t.image = in.iImage;
  if (in.mask & KVTCIF_PICTURE) t.picture = in.picture;
  // Setting a colour also marks it as the tab's own, so later changes of the control's colour no
  // longer affect this tab.
  if (in.mask & KVTCIF_COLORA) t.colorA = in.colorA, t.ownA = true;
  if (in.mask & KVTCIF_TABCOLOR) t.tabColor = in.tabColor, t.ownTab = true;
  if (in.mask & KVTCIF_TEXTCOLOR) t.textColor = in.textColor, t.ownText = true;
  if (in.mask & KVTCIF_TIP) {
    t.hasTip = in.pszTip != nullptr;
    t.tip = in.pszTip ? std::u16string(in.pszTip) : std::u16string();
  }
  if (in.mask & KVTCIF_DISABLED) t.disabled = in.disabled != 0;
  if (in.mask & KVTCIF_VISIBLE) t.visible = in.visible != 0;
  (void)d;
}

// Copies at most capacity - 1 units and a terminator; nothing for a capacity of 0 or less.
void copy_out(const std::u16string& s, char16_t* out, std::int32_t capacity) {
  if (!out || capacity <= 0) return;
  // The whole capacity is zeroed, not just the end of the text, so the caller's buffer must really
  // hold that many units. This also supplies the terminator: with a capacity of 4, "Pages" arrives
  // as "Pag".
  std::fill(out, out + capacity, u'\0');
  const std::size_t n = std::min(s.size(), static_cast<std::size_t>(capacity - 1));
  std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n), out);
}

kvp::LRESULT insert(Data& d, kvp::WPARAM wp, const KVTabItemInfo* in) {
  const auto index = static_cast<std::int32_t>(wp);
  // An index equal to the count is allowed and appends the tab.
  if (!in || index < 0 || index > static_cast<std::int32_t>(d.tabs.size())) return -1;
  remove_tools(d);
  Tab t;
  apply_item(d, t, *in);
  d.tabs.insert(d.tabs.begin() + index, std::move(t));
  // Keeps the selection on the same tab: inserting at 1 while 2 is selected makes it 3. The value
  // -1 is below any valid index and stays as it is.
  if (d.selected >= index) ++d.selected;
  if (d.focus >= index) ++d.focus;
  layout(d, kGeneral);
  return index;
}

kvp::LRESULT get_item(Data& d, kvp::WPARAM wp, KVTabItemInfo* out) {
  if (!out || !valid_index(d, wp)) return 0;
  const Tab& t = d.tabs[wp];
  if (out->mask & TCIF_TEXT) {
    // A missing text is reported by setting the caller's pointer to null, while an existing one is
    // copied into the caller's buffer. A caller that reuses the record has to set the pointer
    // again.
    if (!t.hasText) {
      out->pszText = nullptr;
    } else {
      copy_out(t.text, out->pszText, out->cchTextMax);
    }
  }
  if (out->mask & TCIF_IMAGE) out->iImage = t.image;
  if (out->mask & TCIF_PARAM) out->lParam = t.param;
  if (out->mask & KVTCIF_PICTURE) out->picture = t.picture;
  if (out->mask & KVTCIF_DISABLED) out->disabled = t.disabled;
  if (out->mask & KVTCIF_VISIBLE) out->visible = t.visible;
  // Reports the colour in effect, so the caller can't tell from the value whether it belongs to
  // the tab or to the control.
  if (out->mask & KVTCIF_COLORA) out->colorA = t.ownA ? t.colorA : d.back;
  if (out->mask & KVTCIF_TABCOLOR) out->tabColor = t.ownTab ? t.tabColor : d.tabColor;
  if (out->mask & KVTCIF_TEXTCOLOR) out->textColor = t.ownText ? t.textColor : d.textColor;
  if (out->mask & KVTCIF_TIP) {
    if (!t.hasTip) {
      out->pszTip = nullptr;
    } else {
      copy_out(t.tip, out->pszTip, out->cchTipMax);
    }
  }
  return 1;
}

kvp::LRESULT delete_item(Data& d, kvp::WPARAM wp) {
  if (!valid_index(d, wp)) return 0;
  const auto index = static_cast<std::int32_t>(wp);
  // Deleting the selected tab leaves no selection, and no neighbour is chosen or parent notified.
  // Indices behind the deleted one move down: with 3 selected, deleting 1 leaves 2.
  if (d.selected == index) d.selected = -1;
  else if (d.selected > index) --d.selected;
  if (d.focus == index) d.focus = -1;
  else if (d.focus > index) --d.focus;
  remove_tools(d);
  d.tabs.erase(d.tabs.begin() + index);
  d.firstShown = 0;
  layout(d, kGeneral);
  return 1;
}

kvp::LRESULT delete_all(Data& d) {
  remove_tools(d);
  d.tabs.clear();
  d.firstShown = 0;
  d.selected = d.focus = -1;
  layout(d, kGeneral);
  return 1;
}

// A negative amount shrinks the rectangle, as draw_content does for the focus frame.
gdi::Rect grown(gdi::Rect r, std::int32_t by) { return gdi::Rect{r.left - by, r.top - by, r.right + by, r.bottom + by}; }

void invalidate_tab(Data& d, std::int32_t i) {
  if (i < 0 || !valid_index(d, static_cast<kvp::WPARAM>(i))) return;
  // The 2 extra pixels cover the larger outline of a selected tab.
  const gdi::Rect r = grown(d.tabs[i].rect, 2);
  usr::invalidate_rect(d.window, &r, false);
}

// Changes the selection and returns the previous index, or n itself if it was already selected. -1
// means a bad index or a refusal, but also that nothing was selected before. n = -1 clears the
// selection. Disabled tabs are not refused here, so the mouse and keyboard code tests for them
// first.
kvp::LRESULT select(Data& d, std::int32_t n, bool notifications) {
  if (n < -1 || n >= static_cast<std::int32_t>(d.tabs.size())) return -1;
  if (n == d.selected) return n;
  const std::int32_t old = d.selected;
  if (notifications) {
    KVNmTabSelChange nm{};
    nm.oldIndex = old;
    nm.newIndex = n;
    // The parent vetoes the change by answering exactly 1, and at this point nothing has been
    // altered yet.
    if (notify(d, TCN_SELCHANGING, &nm.hdr) == 1) return -1;
  }
  d.selected = n;
  // The focus mark follows the selection only while the control has the keyboard focus.
  if (usr::get_focus() == d.window) d.focus = n;
  // The whole window is invalidated because a new selection can reorder the rows, swap sides or
  // scroll the strip, which moves other tabs too.
  usr::invalidate_rect(d.window, nullptr, false);
  layout(d, kSelection);
  if (notifications) {
    KVNmTabSelChange nm{};
    nm.oldIndex = old;
    nm.newIndex = n;
    notify(d, TCN_SELCHANGE, &nm.hdr);
  }
  return old;
}

bool shown(const Data& d, std::size_t i) {
  return d.tabs[i].visible && static_cast<std::int32_t>(i) >= d.firstShown && d.tabs[i].rect.right > d.tabs[i].rect.left;
}

// The right and bottom edges are outside, so two adjoining tabs never both claim a point.
bool inside(const gdi::Rect& r, gdi::Point p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Returns the tab under the point or -1, trying the selected tab first. Scroll button bits are
// added to the flags independently of the tab, so a point on a button that covers a tab reports
// both.
std::int32_t hit_test(Data& d, KVTcHitTestInfo* info) {
  info->flags = TCHT_NOWHERE;
  std::int32_t found = -1;
  if (d.selected >= 0 && shown(d, static_cast<std::size_t>(d.selected)) && inside(d.tabs[d.selected].rect, info->pt)) {
    found = d.selected;
  }
  for (std::size_t i = 0; found < 0 && i < d.tabs.size(); ++i) {
    if (shown(d, i) && inside(d.tabs[i].rect, info->pt)) found = static_cast<std::int32_t>(i);
  }
  if (found >= 0) info->flags = TCHT_ONITEM;
  if (d.scrollButtons) {
    if (inside(d.forward, info->pt)) info->flags |= KVTCHT_FORWARD;
    if (inside(d.backward, info->pt)) info->flags |= KVTCHT_BACK;
  }
  return found;
}

// ---- Painting ------------------------------------------------------------------------

kvp::COLORREF tab_colour(const Data& d, const Tab& t) { return t.ownTab ? t.tabColor : d.tabColor; }

void light_dark(kvp::HDC dc, kvp::COLORREF c, kvp::COLORREF* light, kvp::COLORREF* dark) {
  // Shifts each channel by 64 and clamps it to the range 0 to 255: 192 gives 255 and 128.
  const auto up = [](std::uint32_t v) { return v > 190 ? 255u : v + 64; };
  const auto down = [](std::uint32_t v) { return v <= 64 ? 0u : v - 64; };
  const std::uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  *light = gdi::get_nearest_color(dc, up(r) | (up(g) << 8) | (up(b) << 16));
  *dark = gdi::get_nearest_color(dc, down(r) | (down(g) << 8) | (down(b) << 16));
  // If the shift or the device's palette gives back the colour itself, plain white or black is
  // used, so disabled text and pictures still show against the tab.
  if (*light == c) *light = 0xFFFFFF;
  if (*dark == c) *dark = 0;
}

// The body and the outline of one tab, drawn in the top-strip frame and
// carried to the client through the position's mapping pixel by pixel, so
// that every side shows the same picture turned.
void draw_tab_shape(Data& d, kvp::HDC dc, std::size_t index, bool selected) {
  const Tab& t = d.tabs[index];
  gdi::Rect f = t.frame;
  // The second side of a two-sided position holds right or bottom tabs: the
  // shape is drawn in that side's own frame, measured from its outer edge.
  std::int32_t position = d.position;
  if (two_sided(d.position) && !t.firstSide) {
    const std::int32_t across = d.position == 4 ? d.client.right : d.client.bottom;
    // Mirrors the frame: a tab that ends 2 pixels before the far edge gets top = 2, the same shape
    // a one-sided right or bottom strip would have. Position then becomes 2 or 3, so that
    // map_point turns it back to the right place.
    f = gdi::Rect{f.left, across - f.bottom, f.right, across - f.top};
    position = d.position == 4 ? 2 : 3;
  }
  // Room for the selected tab's growth on all sides.
  const gdi::Rect area = grown(f, 2);
  const std::int32_t w = area.right - area.left, h = area.bottom - area.top + 2;
  if (w <= 0 || h <= 0) return;
  kvp::HDC mem = gdi::create_compatible_dc(dc);
  kvp::HBITMAP bmp = gdi::create_compatible_bitmap(dc, w, h);
  kvp::HGDIOBJ old = gdi::select_object(mem, bmp);
  const bool themed = d.tabService != nullptr;
  const bool top = position == 1 || position == 5;
  if (themed && !top) {
    // The turned picture is drawn on colour A, which shows in its corners.
    kvp::HBRUSH a = gdi::create_solid_brush(t.ownA ? t.colorA : tab_colour(d, t));
    const gdi::Rect all{0, 0, w, h};
    gdi::fill_rect(mem, &all, a);
    gdi::delete_object(a);
  } else {
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        // Starts from what is already on the target, so the cut corners and the border around the
        // tab keep the background and the neighbours when the bitmap is copied back.
        const gdi::Point p = map_point(d, area.left + x, area.top + y, position);
        gdi::set_pixel(mem, x, y, gdi::get_pixel(dc, p.x, p.y));
      }
    }
  }
  // Frame coordinates relative to the bitmap.
  const std::int32_t ox = area.left, oy = area.top;
  gdi::Rect body = f;
  if (selected) {
    // The innermost row ends exactly where the 2-pixel page frame begins. Two more pixels of tab
    // colour cover that frame, so the selected tab opens into the page.
    body.bottom += 2;
  } else {
    // Ordinary tabs are drawn 2 pixels smaller on three sides, which makes the selected one stand
    // out.
    body.left += 2, body.right -= 2, body.top += 2;
  }
  if (!(d.options & TCS_OWNERDRAWFIXED)) {
    kvp::HBRUSH brush = gdi::create_solid_brush(tab_colour(d, t));
    gdi::Rect b{body.left - ox, body.top - oy, body.right - ox, body.bottom - oy};
    gdi::fill_rect(mem, &b, brush);
    gdi::delete_object(brush);
  }
  if (themed) {
    // Part: both edges, or the selected tab's left or right edge at the strip's ends.
    const std::int32_t along =
        side_position(d.position) ? d.client.bottom - d.client.top : d.client.right - d.client.left;
    int part = 4;
    if (selected && f.left == 2) {
      part = 2;
    } else if (selected && f.right == along - 2) {
      part = 3;
    }
    const auto i = static_cast<std::int32_t>(index);
    // The first matching case wins: disabled, selected, hot, focused, normal.
    const int state = t.disabled ? 4 : selected ? 3 : i == d.hot ? 2 : i == d.focus ? 5 : 1;
    const gdi::Rect r = selected ? grown(f, 2) : f;
    const gdi::Rect rel{r.left - ox, r.top - oy, r.right - ox, r.bottom - oy};
    d.tabService->DrawTabItem(mem, part, state, &rel);
  }
  const kvp::COLORREF hi = gdi::get_sys_color(kvp::COLOR_BTNHIGHLIGHT), light = gdi::get_sys_color(kvp::COLOR_3DLIGHT);
  const kvp::COLORREF dk = gdi::get_sys_color(kvp::COLOR_3DDKSHADOW), sh = gdi::get_sys_color(kvp::COLOR_BTNSHADOW);
  gdi::Rect o = body;  // the outline
  if (selected) o = gdi::Rect{f.left - 2, f.top - 2, f.right + 2, f.bottom + 1};
  // x1 is exclusive, as y1 is in vline. Both take frame coordinates and subtract the bitmap's
  // origin themselves.
  const auto hline = [&](std::int32_t x0, std::int32_t x1, std::int32_t y, kvp::COLORREF c) {
    for (std::int32_t x = x0; x < x1; ++x) gdi::set_pixel(mem, x - ox, y - oy, c);
  };
  const auto vline = [&](std::int32_t x, std::int32_t y0, std::int32_t y1, kvp::COLORREF c) {
    for (std::int32_t y = y0; y < y1; ++y) gdi::set_pixel(mem, x - ox, y - oy, c);
  };
  // Outer and inner lines on the three sides away from the page, corners cut by 2.
  if (!themed) {
    hline(o.left + 2, o.right - 2, o.top, hi);
    hline(o.left + 2, o.right - 2, o.top + 1, light);
    vline(o.left, o.top + 2, o.bottom, hi);
    vline(o.left + 1, o.top + 2, o.bottom, light);
    gdi::set_pixel(mem, o.left + 1 - ox, o.top + 1 - oy, hi);
    vline(o.right - 1, o.top + 2, o.bottom, dk);
    vline(o.right - 2, o.top + 2, o.bottom, sh);
    gdi::set_pixel(mem, o.right - 2 - ox, o.top + 1 - oy, dk);
  }
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      const gdi::Point p = map_point(d, area.left + x, area.top + y, position);
      gdi::set_pixel(dc, p.x, p.y, gdi::get_pixel(mem, x, y));
    }
  }
  // A bitmap can't be deleted while it is selected into a context, so the old one is put back
  // first.
  gdi::select_object(mem, old);
  gdi::delete_object(bmp);
  gdi::delete_dc(mem);
}

// A disabled image: drawn on black, every coloured pixel becomes its grey level.
void draw_grey_image(Data& d, kvp::HDC dc, std::int32_t image, std::int32_t x, std::int32_t y) {
  std::int32_t w = 0, h = 0;
  KVImageList_GetIconSize(d.images, &w, &h);
  if (w <= 0 || h <= 0) return;
  kvp::HDC mem = gdi::create_compatible_dc(dc);
  kvp::HBITMAP bmp = gdi::create_compatible_bitmap(dc, w, h);
  kvp::HGDIOBJ old = gdi::select_object(mem, bmp);
  gdi::Rect all{0, 0, w, h};
  gdi::fill_rect(mem, &all, static_cast<kvp::HBRUSH>(gdi::get_stock_object(kvp::BLACK_BRUSH)));
  KVImageList_Draw(d.images, image, mem, 0, 0, ILD_TRANSPARENT);
  const kvp::COLORREF memBack = gdi::get_bk_color(mem), hi = gdi::get_sys_color(kvp::COLOR_BTNHIGHLIGHT);
  // Pixels that count as background are painted in the target's background colour, so the image's
  // whole box is overwritten, not just its visible part.
  const kvp::COLORREF target = gdi::get_bk_color(dc);
  for (std::int32_t j = 0; j < h; ++j) {
    for (std::int32_t i = 0; i < w; ++i) {
      const kvp::COLORREF c = gdi::get_pixel(mem, i, j);
      kvp::COLORREF out = target;
      // Besides the black that was filled in, light grey 0xC0C0C0 and the highlight colour are
      // treated as background. Black pixels of the image itself can't be told from the fill and
      // disappear too.
      if (c != 0 && c != memBack && c != 0xC0C0C0 && c != hi) {
        // The weights add up to 128, so white stays 255 and no channel overflows. Pure red gives
        // 38 * 255 / 128 = 75.
        const std::uint32_t g = (38 * (c & 0xFF) + 75 * ((c >> 8) & 0xFF) + 15 * ((c >> 16) & 0xFF)) / 128;
        out = g | (g << 8) | (g << 16);
      }
      gdi::set_pixel(dc, x + i, y + j, out);
    }
  }
  gdi::select_object(mem, old);
  gdi::delete_object(bmp);
  gdi::delete_dc(mem);
}

// A disabled tab's bitmap, embossed: its pixels that are neither button face
// nor highlight are drawn one pixel right and down in the lighter colour and
// in place in the darker one.
void draw_embossed(kvp::HDC dc, kvp::HBITMAP picture, std::int32_t x, std::int32_t y, kvp::COLORREF light,
                   kvp::COLORREF dark) {
  gdi::BitmapDesc bm{};
  gdi::get_object(picture, sizeof bm, &bm);
  const std::int32_t w = bm.bmWidth, h = bm.bmHeight;
  if (w <= 0 || h <= 0) return;
  kvp::HDC src = gdi::create_compatible_dc(dc);
  kvp::HGDIOBJ oldSrc = gdi::select_object(src, picture);
  kvp::HDC copy = gdi::create_compatible_dc(dc);
  kvp::HBITMAP copyBmp = gdi::create_compatible_bitmap(dc, w, h);
  kvp::HGDIOBJ oldCopy = gdi::select_object(copy, copyBmp);
  gdi::bit_blt(copy, 0, 0, w, h, src, 0, 0, kvp::SRCCOPY);
  kvp::HDC mono = gdi::create_compatible_dc(dc);
  kvp::HBITMAP monoBmp = gdi::create_bitmap(w, h, 1, 1, nullptr);
  kvp::HGDIOBJ oldMono = gdi::select_object(mono, monoBmp);
  gdi::pat_blt(mono, 0, 0, w, h, kvp::WHITENESS);
  // The mask: white where the picture shows button face or highlight.
  gdi::set_bk_color(copy, gdi::get_sys_color(kvp::COLOR_BTNFACE));
  gdi::bit_blt(mono, 0, 0, w, h, copy, 0, 0, kvp::SRCCOPY);
  gdi::set_bk_color(copy, gdi::get_sys_color(kvp::COLOR_BTNHIGHLIGHT));
  gdi::bit_blt(mono, 0, 0, w, h, copy, 0, 0, kvp::SRCPAINT);
  // A monochrome source takes the target's text colour for black and its background colour for
  // white. Pure black and white are needed for the raster operation to select the right pixels;
  // the old colours are restored at the end.
  const kvp::COLORREF oldText = gdi::set_text_color(dc, 0), oldBk = gdi::set_bk_color(dc, 0xFFFFFF);
  constexpr std::uint32_t kBrushWhereBlack = 0x00B8074A;
  for (const auto& [off, colour] : {std::pair{1, light}, std::pair{0, dark}}) {
    kvp::HBRUSH brush = gdi::create_solid_brush(colour);
    kvp::HGDIOBJ oldBrush = gdi::select_object(dc, brush);
    gdi::bit_blt(dc, x + off, y + off, w, h, mono, 0, 0, kBrushWhereBlack);
    gdi::select_object(dc, oldBrush);
    gdi::delete_object(brush);
  }
  gdi::set_text_color(dc, oldText);
  gdi::set_bk_color(dc, oldBk);
  gdi::select_object(mono, oldMono);
  gdi::delete_object(monoBmp);
  gdi::delete_dc(mono);
  gdi::select_object(copy, oldCopy);
  gdi::delete_object(copyBmp);
  gdi::delete_dc(copy);
  gdi::select_object(src, oldSrc);
  gdi::delete_dc(src);
}

void draw_content(Data& d, kvp::HDC dc, std::size_t index, bool selected, kvp::HFONT font) {
  const Tab& t = d.tabs[index];
  gdi::Rect r = t.rect;
  if (selected) {
    // Moves the content 2 pixels with the selected tab's larger shape; the tables are indexed by
    // position, so left is {-2, 0} and top is {0, -2}.
    const int dx[6] = {-2, 0, 2, 0, -2, 0}, dy[6] = {0, -2, 0, 2, 0, -2};
    r.left += dx[d.position], r.right += dx[d.position], r.top += dy[d.position], r.bottom += dy[d.position];
  }
  if (d.options & TCS_OWNERDRAWFIXED) {
    // An owner-drawn tab gets its shape from this control, but the parent draws everything inside,
    // the focus mark included, since this branch returns early.
    kvp::DrawItemStruct di{};
    di.CtlType = 101;
    di.CtlID = static_cast<std::uint32_t>(usr::get_window_long(d.window, kvp::GWL_ID));
    di.itemID = static_cast<std::uint32_t>(index);
    di.itemState = (selected ? 1u : 0u) | (static_cast<std::int32_t>(index) == d.focus ? 0x10u : 0u) |
                   (t.disabled ? 4u : 0u);
    di.hwndItem = d.window;
    di.hDC = dc;
    di.rcItem = r;
    di.itemData = static_cast<std::uintptr_t>(t.param);
    if (kvp::HWND parent = usr::get_parent(d.window)) {
      usr::send_message(parent, kvp::WM_DRAWITEM, di.CtlID, reinterpret_cast<kvp::LPARAM>(&di));
    }
    return;
  }
  kvp::COLORREF light = 0, dark = 0;
  light_dark(dc, tab_colour(d, t), &light, &dark);
  const bool horizontal = horizontal_text(d);
  const std::int32_t len = horizontal ? r.right - r.left : r.bottom - r.top;
  const std::int32_t contentLen =
      (t.picAlong > 0 ? t.picAlong : 0) + (t.textWidth > 0 ? t.textWidth : 0) + (t.picAlong > 0 && t.textWidth > 0 ? 2 : 0);
  // Centred unless an option says otherwise. In a tab 70 long with a 16 wide picture and a 40 wide
  // text, the content is 58 and start is 6, so the picture is at 6 and the text at 24. With
  // KVTCO_PICTUREAFTER the text is at 6 and the picture at 48.
  std::int32_t start = (len - contentLen) / 2;
  if (d.options & TCS_FORCELABELLEFT) start = d.padAlong;
  else if (d.options & KVTCO_ALIGNEND) start = len - d.padAlong - contentLen;
  const bool picFirst = !(d.options & KVTCO_PICTUREAFTER);
  const std::int32_t picAt = picFirst ? start : start + t.textWidth + (t.textWidth > 0 ? 2 : 0);
  const std::int32_t textAt = picFirst ? start + t.picAlong + (t.picAlong > 0 ? 2 : 0) : start;
  // Picture, placed along the text direction and centred across.
  if (t.picAlong > 0 && !(d.options & KVTCO_NOPICTURE)) {
    std::int32_t px = 0, py = 0;
    if (horizontal) {
      px = r.left + picAt, py = r.top + (r.bottom - r.top - t.picAcross) / 2;
    } else {
      px = r.left + (r.right - r.left - t.picAcross) / 2, py = r.bottom - picAt - t.picAlong;
    }
    if (t.picture && t.disabled) {
      draw_embossed(dc, t.picture, px, py, light, dark);
    } else if (t.picture) {
      gdi::BitmapDesc bm{};
      gdi::get_object(t.picture, sizeof bm, &bm);
      kvp::HDC mem = gdi::create_compatible_dc(dc);
      kvp::HGDIOBJ old = gdi::select_object(mem, t.picture);
      gdi::bit_blt(dc, px, py, bm.bmWidth, bm.bmHeight, mem, 0, 0, kvp::SRCCOPY);
      gdi::select_object(mem, old);
      gdi::delete_dc(mem);
    } else if (d.images && t.image >= 0) {
      if (t.disabled) {
        draw_grey_image(d, dc, t.image, px, py);
      } else {
        KVImageList_Draw(d.images, t.image, dc, px, py, ILD_TRANSPARENT);
      }
    }
  }
  if (t.textWidth > 0 && !(d.options & KVTCO_NOTEXT)) {
    kvp::HGDIOBJ oldFont = font ? gdi::select_object(dc, font) : nullptr;
    gdi::TextMetric tm{};
    gdi::get_text_metrics(dc, &tm);
    gdi::LogFont lf{};
    gdi::get_object(font, sizeof lf, &lf);
    // Brings the angle into 0 to 3599 and counts quarter turns: 900 gives 1, 2700 gives 3, and
    // -900 also gives 3.
    const int quarter = ((lf.lfEscapement % 3600) + 3600) % 3600 / 900;
    const std::vector<std::u16string> lines = lines_of(t.text);
    const std::int32_t across = static_cast<std::int32_t>(lines.size()) * tm.tmHeight;
    // ox shifts along the text and oy across it, whatever way the text is turned. Every line is
    // measured again because the block is as wide as its longest line and shorter ones are placed
    // within it.
    const auto draw = [&](std::int32_t ox, std::int32_t oy, kvp::COLORREF c) {
      gdi::set_text_color(dc, c);
      std::int32_t k = 0;
      for (const std::u16string& line : lines) {
        gdi::Size s{};
        gdi::get_text_extent_point32(dc, line.c_str(), static_cast<int>(line.size()), &s);
        std::int32_t shift = (t.textWidth - s.cx) / 2;
        if (d.options & TCS_FORCELABELLEFT) shift = 0;
        else if (d.options & KVTCO_ALIGNEND) shift = t.textWidth - s.cx;
        const std::int32_t a = textAt + shift, c0 = (horizontal ? r.bottom - r.top : r.right - r.left) - across;
        std::int32_t x = 0, y = 0;
        if (quarter == 0) {
          x = r.left + a + ox, y = r.top + c0 / 2 + k * tm.tmHeight + oy;
        } else if (quarter == 1) {  // bottom to top
          x = r.left + c0 / 2 + k * tm.tmHeight + oy, y = r.bottom - a - ox;
        } else {  // top to bottom
          x = r.right - c0 / 2 - k * tm.tmHeight - oy, y = r.top + a + ox;
        }
        gdi::text_out(dc, x, y, line.c_str(), static_cast<int>(line.size()));
        ++k;
      }
    };
    if (t.disabled) {
      // The disabled look needs this order: the light copy is moved by one pixel and the dark one
      // then goes over it.
      draw(1, 1, light);
      draw(0, 0, dark);
    } else {
      draw(0, 0, t.ownText ? t.textColor : d.textColor);
    }
    if (oldFont) gdi::select_object(dc, oldFont);
  }
  if (static_cast<std::int32_t>(index) == d.focus) {
    const gdi::Rect fr = grown(t.rect, -1);
    gdi::draw_focus_rect(dc, &fr);
  }
}

// Draws everything in layers: background, row bands, page frame, ordinary tabs, the selected tab,
// scroll buttons. Since draw_tab_shape reads back what lies beneath, the background must be there
// before any tab is drawn.
void paint_into(Data& d, kvp::HDC target, gdi::Rect update) {
  const bool whole = update.left <= 0 && update.top <= 0 && update.right >= d.client.right &&
                     update.bottom >= d.client.bottom;
  kvp::HDC dc = target;
  kvp::HDC mem = nullptr;
  kvp::HBITMAP bmp = nullptr;
  kvp::HGDIOBJ oldBmp = nullptr;
  // A partial update goes through a bitmap that reaches from the client origin to the update's
  // right and bottom edges, so the same client coordinates work in both contexts. A full update,
  // or a failed buffer, draws directly on the target.
  if (!whole) {
    mem = gdi::create_compatible_dc(target);
    bmp = gdi::create_compatible_bitmap(target, std::max<std::int32_t>(update.right, 1), std::max<std::int32_t>(update.bottom, 1));
    if (mem && bmp) {
      oldBmp = gdi::select_object(mem, bmp);
      dc = mem;
    }
  }
  if (d.back & KVTC_TRANSPARENT) {
    if (kvp::HWND parent = usr::get_parent(d.window)) {
      // The parent is asked to paint its background into the context in use, which may be the
      // buffer.
      usr::send_message(parent, KVTC_PAINTPARENTBACKGROUND, reinterpret_cast<kvp::WPARAM>(dc),
                        reinterpret_cast<kvp::LPARAM>(d.window));
    }
  } else {
    kvp::HBRUSH brush = gdi::create_solid_brush(d.back);
    gdi::fill_rect(dc, &update, brush);
    gdi::delete_object(brush);
  }
  if (!d.tabs.empty()) {
    // Row bands between the page and the outer rows, classic look only.
    if (d.rows > 1 && !d.tabService) {
      // The three sides away from the page: left, top, right and bottom strips.
      constexpr std::uint32_t kLeft = 0x100B, kTop = 0x1007, kRight = 0x100E, kBottom = 0x100D;
      const std::uint32_t edges[6] = {kLeft, kTop, kRight, kBottom, kLeft, kTop};
      const std::int32_t T = d.thickness;
      const bool vertical = side_position(d.position);
      const std::int32_t along = vertical ? d.client.bottom : d.client.right;
      const std::int32_t across = vertical ? d.client.right : d.client.bottom;
      const auto band = [&](std::int32_t y, std::uint32_t sides) {
        const gdi::Rect r = map_rect(d, gdi::Rect{2, y, along - 2, y + T});
        osDrawEdge3D(dc, &r, gdi::EDGE_RAISED, sides);
      };
      if (!two_sided(d.position)) {
        // One band for each row except the innermost, which adjoins the page. With 3 rows and T =
        // 20 the bands are at y = 22 and 2.
        for (std::int32_t b = 0; b < d.rows - 1; ++b) band((d.rows - 2 - b) * T + 2, edges[d.position]);
      } else {
        // The rows before the selected one on the first side, those after it on the second.
        const std::int32_t sel = d.selectedRow;
        for (std::int32_t r = 0; r < sel; ++r) band((d.rows - sel + r - 1) * T + 2, edges[d.position]);
        for (std::int32_t r = sel + 1; r < d.rows; ++r) {
          band(across - (d.rows - r + sel) * T - 2, d.position == 4 ? kRight : kBottom);
        }
      }
    }
    // Page frame.
    gdi::Rect page{d.client.left + d.margin[0] - 2, d.client.top + d.margin[1] - 2, d.client.right - d.margin[2] + 2,
                   d.client.bottom - d.margin[3] + 2};
    const kvp::COLORREF hi = gdi::get_sys_color(kvp::COLOR_BTNHIGHLIGHT), light = gdi::get_sys_color(kvp::COLOR_3DLIGHT);
    const kvp::COLORREF dk = gdi::get_sys_color(kvp::COLOR_3DDKSHADOW), sh = gdi::get_sys_color(kvp::COLOR_BTNSHADOW);
    // Inner lines first, the outer ones over them, the lit over the shaded, so
    // that the corners come out the same for every side.
    const auto frame = [&](std::int32_t in, kvp::COLORREF lit, kvp::COLORREF shaded) {
      for (std::int32_t x = page.left + in; x < page.right - in; ++x) gdi::set_pixel(dc, x, page.bottom - 1 - in, shaded);
      for (std::int32_t y = page.top + in; y < page.bottom - in; ++y) gdi::set_pixel(dc, page.right - 1 - in, y, shaded);
      for (std::int32_t x = page.left + in; x < page.right - in; ++x) gdi::set_pixel(dc, x, page.top + in, lit);
      for (std::int32_t y = page.top + in; y < page.bottom - in; ++y) gdi::set_pixel(dc, page.left + in, y, lit);
    };
    if (d.tabService) {
      if (d.position == 2 || d.position == 4) page.right += 2;
      if (d.position == 3 || d.position == 5) page.bottom += 2;
      d.tabService->DrawTabBody(dc, &page);
    } else {
      frame(1, light, sh);
      frame(0, hi, dk);
    }
    gdi::set_bk_mode(dc, kvp::TRANSPARENT);
    gdi::LogFont lf = d.drawFont;
    kvp::HFONT drawFont = shCreateFontIndirect(&lf);
    kvp::HFONT secondFont = nullptr;
    if (d.position == 4 && !(d.options & KVTCO_PERPENDICULAR)) {
      gdi::LogFont second = lf;
      // On the right side of a left-right strip the text runs from top to bottom, opposite to the
      // left side.
      second.lfEscapement = second.lfOrientation = 2700;
      secondFont = shCreateFontIndirect(&second);
    }
    for (std::size_t i = 0; i < d.tabs.size(); ++i) {
      if (static_cast<std::int32_t>(i) == d.selected || !shown(d, i)) continue;
      draw_tab_shape(d, dc, i, false);
      draw_content(d, dc, i, false, !d.tabs[i].firstSide && secondFont ? secondFont : drawFont);
    }
    // Drawn after all others, because its larger shape overlaps its neighbours and the page frame.
    if (d.selected >= 0 && shown(d, static_cast<std::size_t>(d.selected))) {
      gdi::LogFont sl = d.layoutFont;
      if (d.position == 4 && (d.options & KVTCO_SELECTEDSECOND) && !(d.options & KVTCO_PERPENDICULAR)) {
        sl.lfEscapement = sl.lfOrientation = 2700;
      }
      kvp::HFONT selFont = shCreateFontIndirect(&sl);
      draw_tab_shape(d, dc, static_cast<std::size_t>(d.selected), true);
      draw_content(d, dc, static_cast<std::size_t>(d.selected), true, selFont);
      if (selFont) gdi::delete_object(selFont);
    }
    if (drawFont) gdi::delete_object(drawFont);
    if (secondFont) gdi::delete_object(secondFont);
    // The buttons come last, as tabs may extend beneath them.
    if (d.scrollButtons && d.spinService) {
      const bool vertical = side_position(d.position);
      const bool disabled = !usr::is_window_enabled(d.window);
      const auto state = [&](bool pressed, std::uint32_t which) {
        // A pressed button looks pressed only while the pointer is over it. A disabled window
        // overrides the other states.
        return disabled ? 4 : pressed && d.onPressed ? 3 : d.hotButton == which ? 2 : 1;
      };
      const int fs = state(d.forwardPressed, KVTCHT_FORWARD), bs = state(d.backPressed, KVTCHT_BACK);
      if (vertical) {
        d.spinService->DrawDownSpinButton(dc, fs, &d.forward);
        d.spinService->DrawUpSpinButton(dc, bs, &d.backward);
      } else {
        d.spinService->DrawLeftSpinButton(dc, fs, &d.forward);
        d.spinService->DrawRightSpinButton(dc, bs, &d.backward);
      }
    } else if (d.scrollButtons) {
      const gdi::Rect* rects[2] = {&d.forward, &d.backward};
      const bool pressed[2] = {d.forwardPressed && d.onPressed, d.backPressed && d.onPressed};
      for (int b = 0; b < 2; ++b) {
        kvp::HBITMAP bm = d.bitmaps[b * 2 + (pressed[b] ? 1 : 0)];
        if (!bm) continue;
        gdi::BitmapDesc info{};
        gdi::get_object(bm, sizeof info, &info);
        kvp::HDC src = gdi::create_compatible_dc(dc);
        kvp::HGDIOBJ old = gdi::select_object(src, bm);
        gdi::bit_blt(dc, rects[b]->left, rects[b]->top, info.bmWidth, info.bmHeight, src, 0, 0, kvp::SRCCOPY);
        gdi::select_object(src, old);
        gdi::delete_dc(src);
      }
    }
  }
  if (dc == mem) {
    gdi::bit_blt(target, update.left, update.top, update.right - update.left, update.bottom - update.top, mem,
                 update.left, update.top, kvp::SRCCOPY);
    gdi::select_object(mem, oldBmp);
  }
  if (bmp) gdi::delete_object(bmp);
  if (mem) gdi::delete_dc(mem);
}

void paint(Data& d) {
  // Runs before begin_paint, so that areas invalidated by a changed style still belong to this
  // paint.
  restyle(d);
  usr::PaintStruct ps{};
  kvp::HDC dc = usr::begin_paint(d.window, &ps);
  if (!dc) return;
  paint_into(d, dc, ps.rcPaint);
  usr::end_paint(d.window, &ps);
}

// ---- Input ---------------------------------------------------------------------------

bool choosable(const Data& d, std::size_t i) { return d.tabs[i].visible && !d.tabs[i].disabled; }

// The parent is told about every key, Return with an extra notification first. The tab count is
// read after that, so tabs changed by the parent's handler are taken into account.
void key_down(Data& d, kvp::WPARAM key, kvp::LPARAM flags) {
  const auto vk = static_cast<std::int32_t>(key);
  if (vk == kvp::VK_RETURN) notify_plain(d, kNmReturn);
  KVNmTcKeyDown nm{};
  nm.wVKey = static_cast<std::uint16_t>(vk);
  nm.flags = static_cast<std::uint32_t>(flags);
  notify(d, TCN_KEYDOWN, &nm.hdr);
  if (d.tabs.empty()) return;
  const auto n = static_cast<std::int32_t>(d.tabs.size());
  std::int32_t pick = -1;
  switch (vk) {
    case kvp::VK_END:
      // Searches from the end towards the selection and skips hidden and disabled tabs. With 5
      // tabs, 1 selected and 4 disabled, End picks 3. If nothing beyond the selection can be
      // chosen, pick stays -1 and the selection is kept.
      for (std::int32_t i = n - 1; i > d.selected && pick < 0; --i) {
        if (choosable(d, static_cast<std::size_t>(i))) pick = i;
      }
      break;
    case kvp::VK_HOME:
      for (std::int32_t i = 0; i < d.selected && pick < 0; ++i) {
        if (choosable(d, static_cast<std::size_t>(i))) pick = i;
      }
      break;
    case kvp::VK_RIGHT:
    case kvp::VK_DOWN:
      // Arrow keys don't wrap around. With no selection this starts at tab 0, while the search to
      // the left finds nothing.
      for (std::int32_t i = d.selected + 1; i < n && pick < 0; ++i) {
        if (choosable(d, static_cast<std::size_t>(i))) pick = i;
      }
      break;
    case kvp::VK_LEFT:
    case kvp::VK_UP:
      for (std::int32_t i = d.selected - 1; i >= 0 && pick < 0; --i) {
        if (choosable(d, static_cast<std::size_t>(i))) pick = i;
      }
      break;
    default: return;
  }
  if (pick >= 0) select(d, pick, true);
}

// Ends a scroll button press and does nothing if there is none. release is false when the capture
// is already lost, as under WM_CAPTURECHANGED.
void end_press(Data& d, bool release) {
  if (!d.forwardPressed && !d.backPressed) return;
  // Giving up the capture sends WM_CAPTURECHANGED, which enters this function again while the
  // flags are still set. The inner call then cleans up, and the outer one finds the timer already
  // at 0.
  if (release) usr::release_capture();
  if (d.timer) usr::kill_timer(d.window, kRepeatTimer);
  d.timer = 0;
  d.forwardPressed = d.backPressed = d.onPressed = false;
  usr::invalidate_rect(d.window, &d.forward, false);
  usr::invalidate_rect(d.window, &d.backward, false);
}

gdi::Point point_of(kvp::LPARAM lp) {
  // Coordinates are signed 16-bit values: with the mouse captured, a point left of the window
  // arrives as 0xFFFF and has to become -1.
  return gdi::Point{static_cast<std::int16_t>(lp & 0xFFFF), static_cast<std::int16_t>((lp >> 16) & 0xFFFF)};
}

void left_down(Data& d, kvp::LPARAM lp) {
  if ((d.options & TCS_FOCUSONBUTTONDOWN) && !(d.options & TCS_FOCUSNEVER)) usr::set_focus(d.window);
  // Ends a press that may still be open, so two timers or two pressed buttons can't exist at once.
  end_press(d, true);
  const gdi::Point pt = point_of(lp);
  // Buttons are tested before tabs because they can cover them.
  if (d.scrollButtons && (inside(d.forward, pt) || inside(d.backward, pt))) {
    (inside(d.forward, pt) ? d.forwardPressed : d.backPressed) = true;
    d.onPressed = true;
    usr::set_capture(d.window);
    usr::invalidate_rect(d.window, d.forwardPressed ? &d.forward : &d.backward, false);
    d.timer = usr::set_timer(d.window, kRepeatTimer, 125, nullptr);
    // The first timer tick is ignored, so repeating begins after about 250 ms and goes on every
    // 125 ms. A short click therefore scrolls just once, on release.
    d.skipTick = true;
    return;
  }
  KVTcHitTestInfo hit{pt, 0};
  const std::int32_t i = hit_test(d, &hit);
  if (i < 0) return;
  // A click on the selected tab gives the control the focus, unless TCS_FOCUSNEVER is set; then it
  // goes to select, which returns at once for the same index.
  if (i != d.selected || (d.options & TCS_FOCUSNEVER)) {
    if (!d.tabs[i].disabled) select(d, i, true);
  } else {
    usr::set_focus(d.window);
  }
}

// Moves the start of the strip to the next visible tab in the given direction. If there is none,
// nothing changes and nothing is repainted.
void step_shown(Data& d, bool forward) {
  const auto n = static_cast<std::int32_t>(d.tabs.size());
  std::int32_t f = d.firstShown;
  if (forward) {
    ++f;
    while (f < n && !d.tabs[f].visible) ++f;
    if (f >= n) return;
  } else {
    --f;
    while (f >= 0 && !d.tabs[f].visible) --f;
    if (f < 0) return;
  }
  d.firstShown = f;
  usr::invalidate_rect(d.window, nullptr, false);
  layout(d, kScroll);
}

void left_up(Data& d, kvp::LPARAM lp) {
  notify_plain(d, kvp::NM_CLICK);
  const gdi::Point pt = point_of(lp);
  // The step happens on release and only over the button that was pressed; moving away first
  // cancels it. It has to come before end_press, which clears the flags tested here.
  if (d.forwardPressed && inside(d.forward, pt)) step_shown(d, true);
  else if (d.backPressed && inside(d.backward, pt)) step_shown(d, false);
  end_press(d, true);
}

void timer_tick(Data& d) {
  if (d.skipTick) {
    d.skipTick = false;
    return;
  }
  // Scrolling pauses while the pointer is off the button and resumes when it returns, as
  // mouse_move keeps onPressed current.
  if (!d.onPressed) return;
  const auto n = static_cast<std::int32_t>(d.tabs.size());
  if (d.forwardPressed && d.firstShown < n - 1) {
    ++d.firstShown;
    usr::invalidate_rect(d.window, nullptr, false);
    layout(d, kScroll);
  } else if (d.backPressed && d.firstShown > 0) {
    --d.firstShown;
    usr::invalidate_rect(d.window, nullptr, false);
    layout(d, kScroll);
  }
}

// The hot item's area: a tab grown by 2 pixels, or a scroll button.
void invalidate_hot(Data& d) {
  if (d.hotButton) {
    usr::invalidate_rect(d.window, d.hotButton == KVTCHT_FORWARD ? &d.forward : &d.backward, false);
  } else {
    // With no hot tab the index is -1, which invalidate_tab ignores.
    invalidate_tab(d, d.hot);
  }
}

void mouse_move(Data& d, kvp::LPARAM lp) {
  const gdi::Point pt = point_of(lp);
  if (d.forwardPressed || d.backPressed) {
    const bool on = inside(d.forwardPressed ? d.forward : d.backward, pt);
    // Repaints only when the pointer crosses the button's edge, not on every move.
    if (on != d.onPressed) {
      d.onPressed = on;
      usr::invalidate_rect(d.window, d.forwardPressed ? &d.forward : &d.backward, false);
    }
    return;
  }
  // Without a theme service there is no hot look, so the tracking is left out.
  if (!d.tabService) return;
  // Hot tracking: a scroll button while shown, else the shown tab under the
  // pointer; the selected tab is never hot.
  std::uint32_t button = 0;
  std::int32_t tab = -1;
  if (d.scrollButtons && inside(d.forward, pt)) {
    button = KVTCHT_FORWARD;
  } else if (d.scrollButtons && inside(d.backward, pt)) {
    button = KVTCHT_BACK;
  } else {
    for (std::size_t i = 0; i < d.tabs.size() && tab < 0; ++i) {
      if (shown(d, i) && inside(d.tabs[i].rect, pt)) tab = static_cast<std::int32_t>(i);
    }
    if (tab == d.selected) tab = -1;
  }
  if (button != d.hotButton || tab != d.hot) {
    // Called before and after the change, so both the item that loses the hot look and the one
    // that gains it are repainted.
    invalidate_hot(d);
    d.hotButton = button;
    d.hot = tab;
    invalidate_hot(d);
  }
  // A leave request is good for one message, so tracking remembers that one is pending until
  // mouse_leave clears it.
  if ((d.hot >= 0 || d.hotButton) && !d.tracking) {
    usr::TrackMouseEvent tme{};
    tme.cbSize = sizeof tme;
    tme.dwFlags = kvp::TME_LEAVE;
    tme.hwndTrack = d.window;
    d.tracking = usr::track_mouse_event(&tme);
  }
}

void mouse_leave(Data& d) {
  if (!d.tabService) return;
  invalidate_hot(d);
  d.hot = -1;
  d.hotButton = 0;
  d.tracking = false;
}

void theme_changed(Data& d, kvp::WPARAM wp, kvp::LPARAM lp) {
  // The existing service sees the message first; keep_service then drops it if the theme is gone
  // or creates one if a theme has appeared.
  if (d.tabService) d.tabService->PreMessageProcess(KV_WM_THEMECHANGED, wp, lp);
  keep_service(d.tabService, d.window, d.themes);
  if (d.scrollButtons) {
    if (d.spinService) d.spinService->PreMessageProcess(KV_WM_THEMECHANGED, wp, lp);
    keep_service(d.spinService, d.window, d.themes);
  }
  if (!d.tabService) {
    // Without a service nothing updates the hot marks any more, so they are reset here.
    d.hot = -1;
    d.hotButton = 0;
  }
  usr::invalidate_rect(d.window, nullptr, true);
}

// ---- Record --------------------------------------------------------------------------

void init(Data& d, kvp::HWND w) {
  d.window = w;
  d.back = gdi::get_sys_color(kvp::COLOR_BTNFACE);
  d.tabColor = gdi::get_sys_color(kvp::COLOR_BTNFACE);
  d.textColor = gdi::get_sys_color(kvp::COLOR_BTNTEXT);
  usr::get_client_rect(w, &d.client);
  d.themes = kvshared::os::process_values().version51 != 0;
  keep_service(d.tabService, w, d.themes);
}

void release(Data& d) {
  // Needs both the tabs and the tooltip, so it comes before either is given up. The caller's font
  // and the tabs' pictures are not deleted.
  remove_tools(d);
  d.tabs.clear();
  for (kvp::HBITMAP& b : d.bitmaps) {
    if (b) gdi::delete_object(b);
    b = nullptr;
  }
  if (d.images) KVImageList_Destroy(d.images);
  d.images = nullptr;
  if (d.tooltip) usr::destroy_window(d.tooltip);
  d.tooltip = nullptr;
  keep_service(d.tabService, d.window, false);
  keep_service(d.spinService, d.window, false);
}

kvp::LRESULT set_colour(Data& d, kvp::COLORREF* field, kvp::LPARAM lp) {
  *field = static_cast<kvp::COLORREF>(lp);
  // Just the margins are invalidated, as the page area inside them shows none of these colours.
  invalidate_margins(d, true);
  return 1;
}

kvp::LRESULT handle(Data& d, kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  // Mouse messages are passed to the tooltip before they are handled, since it follows the pointer
  // through them.
  if (d.tooltip && m >= 0x200 && m <= 0x20D) {
    usr::Message msg{};
    msg.hwnd = w;
    msg.message = m;
    msg.wParam = wp;
    msg.lParam = lp;
    usr::send_message(d.tooltip, kvp::TTM_RELAYEVENT, 0, reinterpret_cast<kvp::LPARAM>(&msg));
  }
  switch (m) {
    case kvp::WM_CREATE: {
      const auto* cs = reinterpret_cast<const usr::CreateStruct*>(lp);
      std::uint32_t options = cs ? (cs->style & 0xFFFFu) : 0;
      const auto param = cs ? reinterpret_cast<std::uintptr_t>(cs->createParams) : 0;
      // The high option bits come from the creation parameter, but only if its low 16 bits are 0:
      // 0x00030000 is taken, 0x00030001 is ignored.
      if ((param & 0xFFFF) == 0) options |= static_cast<std::uint32_t>(param) & 0xFFFF0000u;
      apply_options(d, options);
      return 0;
    }
    case kvp::WM_SIZE:
      // Minimising is ignored, so the layout of the last real size is kept.
      if (wp == kvp::SIZE_RESTORED || wp == kvp::SIZE_MAXIMIZED) {
        d.client = gdi::Rect{0, 0, static_cast<std::int16_t>(lp & 0xFFFF), static_cast<std::int16_t>((lp >> 16) & 0xFFFF)};
        d.firstShown = 0;
        layout(d, kGeneral);
      }
      return 0;
    case kvp::WM_SETFOCUS:
      notify_plain(d, kNmSetFocus);
      // The focus mark always appears on the selected tab; it has no position of its own.
      d.focus = d.selected;
      invalidate_tab(d, d.selected);
      return 0;
    case kvp::WM_KILLFOCUS:
      notify_plain(d, kNmKillFocus);
      d.focus = -1;
      invalidate_tab(d, d.selected);
      return 0;
    case kvp::WM_SETREDRAW:
      d.redraw = wp != 0;
      layout(d, kGeneral);
      return 0;
    case kvp::WM_PAINT: paint(d); return 0;
    case kvp::WM_PRINTCLIENT:
      if (wp) paint_into(d, reinterpret_cast<kvp::HDC>(wp), d.client);
      return 0;
    case kvp::WM_SETFONT:
      // The handle stays the caller's and must remain valid while it is set, because set_fonts
      // reads it again after each option change.
      d.font = reinterpret_cast<kvp::HFONT>(wp);
      set_fonts(d);
      layout(d, kGeneral);
      return 0;
    case kvp::WM_GETFONT: return reinterpret_cast<kvp::LRESULT>(d.font);
    case kvp::WM_NOTIFY: {
      auto* hdr = reinterpret_cast<kvp::NmHdr*>(lp);
      if (hdr && d.tooltip && hdr->hwndFrom == d.tooltip && hdr->code == KV_TTN_NEEDTEXTW) {
        auto* info = reinterpret_cast<KVNmTtDispInfo*>(lp);
        info->szText[0] = 0;
        if (!valid_index(d, hdr->idFrom)) return 0;
        Tab& t = d.tabs[hdr->idFrom];
        if (t.hasTip) {
          // The tooltip receives a pointer into the tab's own string, valid until that tab's tip
          // is changed or the tab is removed. A tab without a tip passes the question on to the
          // parent.
          info->lpszText = t.tip.data();
        } else if (kvp::HWND parent = usr::get_parent(w)) {
          usr::send_message(parent, kvp::WM_NOTIFY, hdr->idFrom, lp);
        }
      }
      return 0;
    }
    case kvp::WM_STYLECHANGED:
      if (static_cast<std::int32_t>(wp) == kvp::GWL_STYLE) {
        const auto* ss = reinterpret_cast<const usr::StyleStruct*>(lp);
        // The comparison ends the round trip for styles that apply_options wrote itself.
        if (ss && (ss->styleNew & 0xFFFFu) != (d.options & 0xFFFFu)) {
          apply_options(d, (d.options & 0xFFFF0000u) | (ss->styleNew & 0xFFFFu));
        }
      }
      return 0;
    case kvp::WM_GETDLGCODE: return 129;
    case kvp::WM_KEYDOWN: key_down(d, wp, lp); return 0;
    case kvp::WM_TIMER:
      if (wp == kRepeatTimer) timer_tick(d);
      return 0;
    case kvp::WM_MOUSEMOVE: mouse_move(d, lp); return 0;
    case kvp::WM_MOUSELEAVE:
      mouse_leave(d);
      return usr::def_window_proc(w, m, wp, lp);
    case KV_WM_THEMECHANGED:
      theme_changed(d, wp, lp);
      return usr::def_window_proc(w, m, wp, lp);
    case kvp::WM_LBUTTONDBLCLK:
      notify_plain(d, kvp::NM_DBLCLK);
      left_down(d, lp);
      return 0;
    case kvp::WM_LBUTTONDOWN: left_down(d, lp); return 0;
    case kvp::WM_LBUTTONUP: left_up(d, lp); return 0;
    case kvp::WM_RBUTTONDOWN: end_press(d, true); return 0;
    case kvp::WM_RBUTTONUP:
      notify_plain(d, kvp::NM_RCLICK);
      return usr::def_window_proc(w, m, wp, lp);
    case kvp::WM_RBUTTONDBLCLK: notify_plain(d, kvp::NM_RDBLCLK); return 0;
    case kvp::WM_CAPTURECHANGED: end_press(d, false); return 0;
    case KVTCM_GETBKCOLOR: return static_cast<kvp::LRESULT>(d.back);
    case KVTCM_SETBKCOLOR: return set_colour(d, &d.back, lp);
    case KVTCM_GETTEXTCOLOR: return static_cast<kvp::LRESULT>(d.textColor);
    case KVTCM_SETTEXTCOLOR: return set_colour(d, &d.textColor, lp);
    case KVTCM_GETTABCOLOR: return static_cast<kvp::LRESULT>(d.tabColor);
    case KVTCM_SETTABCOLOR: return set_colour(d, &d.tabColor, lp);
    case KVTCM_SETOPTIONS: apply_options(d, static_cast<std::uint32_t>(lp)); return 0;
    case TCM_GETIMAGELIST: return reinterpret_cast<kvp::LRESULT>(d.images);
    case TCM_SETIMAGELIST: {
      HKVIMAGELIST old = d.images;
      d.images = reinterpret_cast<HKVIMAGELIST>(lp);
      layout(d, kGeneral);
      return reinterpret_cast<kvp::LRESULT>(old);
    }
    case TCM_GETITEMCOUNT: return static_cast<kvp::LRESULT>(d.tabs.size());
    case TCM_INSERTITEMW: return insert(d, wp, reinterpret_cast<const KVTabItemInfo*>(lp));
    case TCM_SETITEMW: {
      const auto* in = reinterpret_cast<const KVTabItemInfo*>(lp);
      if (!in || !valid_index(d, wp)) return 0;
      apply_item(d, d.tabs[wp], *in);
      layout(d, kGeneral);
      return 1;
    }
    case TCM_GETITEMW: return get_item(d, wp, reinterpret_cast<KVTabItemInfo*>(lp));
    case TCM_DELETEITEM: return delete_item(d, wp);
    case TCM_DELETEALLITEMS: return delete_all(d);
    case TCM_GETITEMRECT: {
      auto* r = reinterpret_cast<gdi::Rect*>(lp);
      if (!r || !valid_index(d, wp)) return 0;
      *r = d.tabs[wp].rect;
      return 1;
    }
    case TCM_GETCURSEL:
    case TCM_GETCURFOCUS: return d.selected;
    case TCM_SETCURSEL:
    // A selection made by message sends no notifications, so a parent that sets it from its own
    // handler isn't called back.
    case TCM_SETCURFOCUS: return select(d, static_cast<std::int32_t>(wp), false);
    case TCM_HITTEST: {
      auto* info = reinterpret_cast<KVTcHitTestInfo*>(lp);
      return info ? hit_test(d, info) : -1;
    }
    case TCM_SETITEMEXTRA: d.itemExtra = static_cast<std::int32_t>(wp); return 1;
    case TCM_ADJUSTRECT: {
      auto* r = reinterpret_cast<gdi::Rect*>(lp);
      if (!r) return 0;
      // A nonzero wParam turns a page area into the window rectangle around it, zero does the
      // reverse. With margins 4, 28, 4, 4 the window {0, 0, 200, 100} gives the page {4, 28, 196,
      // 96}.
      const std::int32_t s = wp ? 1 : -1;
      r->left -= s * d.margin[0], r->top -= s * d.margin[1], r->right += s * d.margin[2], r->bottom += s * d.margin[3];
      return 0;
    }
    case TCM_SETITEMSIZE: {
      const std::uint32_t old = d.itemSize;
      d.itemSize = static_cast<std::uint32_t>(lp);
      d.itemSizeGiven = true;
      return static_cast<kvp::LRESULT>(old);
    }
    case TCM_REMOVEIMAGE: {
      const auto i = static_cast<std::int32_t>(wp);
      if (d.images && i >= 0) {
        for (Tab& t : d.tabs) {
          // Removing an image moves the later ones down, so the tabs' indices follow: after
          // removing 2, a tab with 2 has none and a tab with 5 has 4.
          if (t.image == i) t.image = -1;
          else if (t.image > i) --t.image;
        }
        KVImageList_Remove(d.images, i);
        layout(d, kGeneral);
      }
      return 0;
    }
    case TCM_SETPADDING: {
      std::int32_t a = static_cast<std::int16_t>(lp & 0xFFFF), b = static_cast<std::int16_t>((lp >> 16) & 0xFFFF);
      // The message gives horizontal and vertical padding, while the fields mean along and across
      // the strip, so side positions swap them.
      if (side_position(d.position)) std::swap(a, b);
      d.padAlong = a, d.padAcross = b;
      layout(d, kGeneral);
      return 0;
    }
    case TCM_GETROWCOUNT: return d.rows;
    case TCM_GETTOOLTIPS: return reinterpret_cast<kvp::LRESULT>(d.tooltip);
    case TCM_SETTOOLTIPS:
      // The tools must leave the old tooltip before its handle is replaced. The new window then
      // belongs to the control, as release destroys it.
      remove_tools(d);
      d.tooltip = reinterpret_cast<kvp::HWND>(wp);
      add_tools(d);
      return 0;
    default: return usr::def_window_proc(w, m, wp, lp);
  }
}

// Announces the class during static initialisation; the priority puts it ahead of globals that
// have none.
struct Hookup {
  Hookup() { kvshared::controls::add_class_registrar(kClassName, KVTabControl_Register, KVTabControl_Unregister); }
};
__attribute__((init_priority(1900))) Hookup g_hookup;

}  // namespace

// Owns the Data record. Messages that arrive before WM_CREATE, after WM_NCDESTROY or after a
// failed allocation find no record and get default handling.
kvp::LRESULT KVTCProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_CREATE) {
    auto* d = new (std::nothrow) Data{};
    // Stored before init and handle run, because creating the control sends further messages to
    // this window, and they need to find the record.
    usr::set_window_long_ptr(w, 0, reinterpret_cast<std::intptr_t>(d));
    if (!d) return usr::def_window_proc(w, m, wp, lp);
    init(*d, w);
    return handle(*d, w, m, wp, lp);
  }
  Data* d = data_of(w);
  if (!d) return usr::def_window_proc(w, m, wp, lp);
  if (m == kvp::WM_NCDESTROY) {
    handle(*d, w, m, wp, lp);
    release(*d);
    // Cleared only after release, whose calls can still send messages here, and before the delete,
    // so that no later message finds a freed record.
    usr::set_window_long_ptr(w, 0, 0);
    delete d;
    return 0;
  }
  return handle(*d, w, m, wp, lp);
}

bool KVTabControl_Register() {
  usr::WindowClass wc{};
  wc.style = 0x400B;
  wc.proc = KVTCProc;
  // Reserves the one pointer that data_of reads at offset 0.
  wc.windowExtra = static_cast<std::int32_t>(sizeof(void*));
  wc.instance = kvshared::os::module_handle();
  wc.cursor = gdi::load_cursor(nullptr, reinterpret_cast<const char16_t*>(kvp::IDC_ARROW));
  wc.className = kClassName;
  return usr::register_class(wc) != 0;
}

void KVTabControl_Unregister() { usr::unregister_class(kClassName, kvshared::os::module_handle()); }

}  // namespace kvshared::tabcontrol
