// The colour well: 66 colours (standard, sixteen custom from the
// initialisation file, system colours, transparent) opened beside a toolbar
// item; the pick goes to the item and to the window to notify.
#include <cstdlib>
#include <cstring>

#include "base/image/osimage.h"
#include "base/install/install.h"
#include "base/render/fonts.h"
#include "base/render/winutil.h"
#include "base/strings/kvstgstr.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/res/resources.h"
#include "platform/ui/input.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/sysparams.h"
#include "platform/user/timer.h"
#include "vm/window/fndropgrid.h"
#include "vm/window/fngridparts.h"
#include "vm/window/fninit.h"
#include "vm/window/fnseams.h"

namespace {

using kvvm::fn::ctl_seams;
using namespace kvvm::fn::grid;

// Two windows work on one WellState: a hidden-role controller that makes and frees it, and a popup
// that draws the cells and follows the mouse. The controller reads the custom colours, lays out
// the grid, finds the item's present colour and then creates the popup with the state as its
// parameter. A pick sets the item's colour, notifies the window that asked, and posts a close to
// the controller. FN_WellRegister must come first, since the layout measures the labels it loads.
constexpr const char16_t* kController = u"Well32_100";
constexpr const char16_t* kPopup = u"KVWellChild110";
// The parts are 20 fixed colours, 16 custom, 4 named, 25 system and 1 transparent, 66 in all.
constexpr int kCells = 66;
constexpr int kFirstCustom = 20, kCustoms = 16;
constexpr int kTransparentCell = 65;
// Marks a custom colour, so that a custom white (0x01FFFFFF) differs from the fixed white
// (0x00FFFFFF) when the item's colour is matched to a cell. It is removed before drawing.
constexpr std::uint32_t kCustomBit = 0x01000000u;
constexpr std::uint32_t kLabelsId = 1022;
constexpr std::uint32_t kTtsAlwaysTip = 0x01;

// The position in this table is the cell number, and tip_id, read_customs and the labels rely on
// it; a change of order must be made in all of them. Without a high byte the values are red in the
// lowest byte, so 0x0000FF is red.
constexpr std::uint32_t kColors[kCells] = {
    0x000000, 0xFFFFFF, 0x0000FF, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFFFF00, 0x000080, 0x800080,
    0x008000, 0x008080, 0x800000, 0x808000, 0x808080, 0xC0C0C0, 0xC0DCC0, 0xF0CAA6, 0xF0FBFF, 0xA4A0A0,
    // the custom cells, white until read
    0x01FFFFFF, 0x01FFFFFF, 0x01FFFFFF, 0x01FFFFFF, 0x01FFFFFF, 0x01FFFFFF, 0x01FFFFFF, 0x01FFFFFF,
    0x01FFFFFF, 0x01FFFFFF, 0x01FFFFFF, 0x01FFFFFF, 0x01FFFFFF, 0x01FFFFFF, 0x01FFFFFF, 0x01FFFFFF,
    0x40000000, 0x02000000, 0x10000000, 0x04000000,
    0x08000000, 0x08000001, 0x08000002, 0x08000003, 0x08000004, 0x08000006, 0x08000007, 0x08000009,
    0x0800000A, 0x0800000B, 0x0800000D, 0x0800000E, 0x08000010, 0x08000011, 0x08000012, 0x08000013,
    0x08000014, 0x08000015, 0x08000016, 0x08000017, 0x08000018, 0x08000080, 0x08000081, 0x08000082,
    0x08000083,
    0x20FFFFFF,
};
// The tooltip string of each cell.
std::uint32_t tip_id(int cell) {
  // The fixed cells map straight on: cell 5 gives string 605.
  if (cell < kFirstCustom) return 600u + static_cast<std::uint32_t>(cell);
  // The sixteen custom cells share one text.
  if (cell < kFirstCustom + kCustoms) return 620;
  static constexpr std::uint32_t kNamed[4] = {625, 623, 622, 624};
  if (cell < 40) return kNamed[cell - 36];
  // Must be tested before the system cells: cell 65 would give 65 - 40 - 22 = 3, past the end of
  // kLast.
  if (cell == kTransparentCell) return 621;
  const int system = cell - 40;  // 0 to 24
  // Cell 40 gives 626 and cell 61 gives 647; cells 62 to 64 follow another order and take 649, 650
  // and 648 from the table.
  if (system < 22) return 626u + static_cast<std::uint32_t>(system);
  static constexpr std::uint32_t kLast[3] = {649, 650, 648};
  return kLast[system - 22];
}

// The cell labels, loaded once at registration.
char16_t g_labels[kCells + 1] = {};
// Shared by every well of the process.
int g_hot = -1;
// Set together with g_hot when a cell is outlined, and cleared with it by the timer once the
// cursor has left.
bool g_hotOn = false;
int g_lastSelected = -1;

// Allocated zeroed by the controller, with no constructor run, so zero bytes must be a valid start
// for each field. The popup keeps a pointer to it in its own window slot but does not own it.
struct WellState {
  Controller c;  // popup, own tooltip window, toolbar, pressed and closed flags
  kvp::HWND controller;
  kvp::HFONT font;
  std::int32_t width, height;
  kvp::gdi::Rect cells[kCells];
  // Starts as a copy of kColors, whose custom entries are then replaced by the user's.
  std::uint32_t colors[kCells];
  int selected;
  bool transparentAllowed;
  kvp::HWND notify;
  std::uint16_t itemId;
  kvp::gdi::Rect itemRect;
  std::uint16_t direction;
  // The whole array is copied into the tooltip's buffer, so its size must agree with that buffer.
  char16_t text[80];
};

// Null until the window has its state, and again once the slot has been cleared on destruction.
WellState* state_of(kvp::HWND w) { return reinterpret_cast<WellState*>(kvp::usr::get_window_long_ptr(w, 0)); }
// Painting, hit testing and the tooltips all ask here, so a hidden transparent cell is missing
// from all three.
bool shown(const WellState* s, int cell) { return cell != kTransparentCell || s->transparentAllowed; }
// The gaps between cells belong to no cell and give -1.
int hit(const WellState* s, kvp::LPARAM lp) {
  const kvp::gdi::Point p = point_of(lp);
  for (int i = 0; i < kCells; ++i) {
    if (shown(s, i) && inside(s->cells[i], p)) return i;
  }
  return -1;
}

void read_customs(WellState* s) {
  for (int i = 0; i < kCustoms; ++i) {
    std::u16string n = u"color";
    for (char c : std::to_string(i + 1)) n += static_cast<char16_t>(c);
    char16_t buffer[20] = {};
    // The keys are color1 to color16, in decimal; a missing one reads as 16777215, which is white
    // (0xFFFFFF).
    OS_UtilGetProfStr(u"colors", n.c_str(), u"16777215", buffer, 20);
    // Anything above 24 bits is dropped before the mark is added, so 255 becomes 0x010000FF.
    s->colors[kFirstCustom + i] = (kvstg_atoul_imp(buffer) & 0xFFFFFFu) | kCustomBit;
  }
}

void lay_out(WellState* s, kvp::HWND w) {
  kvp::HDC dc = kvp::gdi::get_dc(w);
  kvp::gdi::LogFont lf{};
  lf.lfHeight = kvvm::fn::well_font_height(kvp::gdi::get_device_caps(dc, kvp::LOGPIXELSY));
  const char16_t face[] = u"Small Fonts";
  std::memcpy(lf.lfFaceName, face, sizeof face);
  s->font = shCreateFontIndirect(&lf);
  kvp::HGDIOBJ old = s->font ? kvp::gdi::select_object(dc, s->font) : nullptr;
  // Cells are square: the side is the greatest width or height of a label, plus 6.
  std::int32_t side = 0;
  for (int i = 0; i < kCells; ++i) {
    kvp::gdi::Size size{};
    kvp::gdi::get_text_extent_point(dc, &g_labels[i], 1, &size);
    if (size.cx > side) side = size.cx;
    if (size.cy > side) side = size.cy;
  }
  // The font is taken out of the borrowed context but kept in the state for painting; the
  // controller deletes it at the end.
  if (old) kvp::gdi::select_object(dc, old);
  kvp::gdi::release_dc(w, dc);
  side += 6;
  for (int i = 0; i < kCells; ++i) {
    // Ten cells to a row with gaps of 4. With a side of 14, cell 23 is in column 3 of row 2, at x
    // = 4 + 3 * 18 = 58 and y = 4 + 2 * 18 = 40.
    const std::int32_t x = 4 + (i % 10) * (side + 4), y = 4 + (i / 10) * (side + 4);
    s->cells[i] = kvp::gdi::Rect{x, y, x + side, y + side};
  }
  // Ten cells and eleven gaps across, seven rows and eight gaps down: a side of 14 gives 184 by
  // 130.
  s->width = 10 * side + 44;
  s->height = 7 * side + 32;
}

// Sends rather than posts, so the structure on the stack stays valid until the receiver has
// answered. A caller that needs no answer passes null.
void notify(const WellState* s, std::int32_t code, std::uint32_t color, kvp::LRESULT* answer) {
  FN_WELL_NOTIFY n{};
  n.header.hwndFrom = s->controller;
  n.header.idFrom = static_cast<std::uintptr_t>(static_cast<std::int16_t>(kvp::usr::get_dlg_ctrl_id(s->controller)));
  n.header.code = static_cast<std::uint32_t>(code);
  n.color = color;
  const kvp::LRESULT r = kvp::usr::send_message(s->notify, kvp::WM_NOTIFY, n.header.idFrom,
                                                reinterpret_cast<kvp::LPARAM>(&n));
  if (answer) *answer = r;
}

// Takes off the custom mark, lets the seam turn the colour into RGB, and keeps 24 bits.
std::uint32_t cell_rgb(std::uint32_t color) { return kvvm::fn::seams().color_to_rgb(color & ~kCustomBit) & 0xFFFFFFu; }

void paint(WellState* s, kvp::HWND w) {
  kvp::usr::PaintStruct ps{};
  kvp::HDC dc = kvp::usr::begin_paint(w, &ps);
  // The saved state brings back the context's own font and background mode, so the well's font
  // does not stay selected.
  const int saved = kvp::gdi::save_dc(dc);
  if (s->font) kvp::gdi::select_object(dc, s->font);
  kvp::gdi::set_bk_mode(dc, kvp::TRANSPARENT);
  for (int i = 0; i < kCells; ++i) {
    if (!shown(s, i)) continue;
    kvp::gdi::Rect r = s->cells[i];
    const kvp::gdi::Rect edge = grown(r, -1);
    osDrawEdge2D(dc, &edge, 16, 79);
    // The selection's frames are drawn outside the cell, in the gap around it, so the colour
    // itself stays fully visible.
    if (i == s->selected) {
      kvp::HBRUSH hi = kvp::gdi::create_solid_brush(kvp::gdi::get_sys_color(kvp::COLOR_HIGHLIGHT));
      kvp::gdi::Rect f = grown(r, 1);
      kvp::gdi::frame_rect(dc, &f, hi);
      f = grown(f, 1);
      kvp::gdi::frame_rect(dc, &f, hi);
      kvp::gdi::delete_object(hi);
      g_lastSelected = i;
      f = grown(f, 1);
      osDrawEdge3D(dc, &f, 2, 15);
    }
    const std::uint32_t rgb = cell_rgb(s->colors[i]);
    osDrawMiddle(dc, &r, rgb, 15, 2);
    // Cells without a label hold a space and get no text.
    if (g_labels[i] > u' ') {
      kvp::gdi::set_text_color(dc, kvvm::fn::well_label_black(rgb) ? 0x000000 : 0xFFFFFF);
      kvp::gdi::draw_text(dc, &g_labels[i], 1, &r, kvp::DT_CENTER | kvp::DT_VCENTER | kvp::DT_SINGLELINE);
    }
  }
  kvp::gdi::restore_dc(dc, saved);
  kvp::gdi::Rect client{};
  kvp::usr::get_client_rect(w, &client);
  osDrawEdge3D(dc, &client, 4, 15);
  kvp::usr::end_paint(w, &ps);
}

// Expects a valid cell number. It moves the mark and has both places redrawn, with a margin for
// the frames, but reports nothing; the pick is reported on button release.
void select_cell(WellState* s, kvp::HWND w, int i) {
  if (s->selected >= 0) {
    const kvp::gdi::Rect old = grown(s->cells[s->selected], 2);
    kvp::usr::invalidate_rect(w, &old, true);
  }
  const kvp::gdi::Rect now = grown(s->cells[i], 2);
  kvp::usr::invalidate_rect(w, &now, true);
  s->selected = i;
}

}  // namespace

namespace kvvm::fn {

const std::uint32_t* well_colors() { return kColors; }
// One channel above 128 is enough for a black label: pure red (0x0000FF) gets black, while mid
// grey (0x808080) stays at the limit and gets white.
bool well_label_black(std::uint32_t rgb) {
  return (rgb & 0xFF) > 128 || ((rgb >> 8) & 0xFF) > 128 || ((rgb >> 16) & 0xFF) > 128;
}
// Six points in pixels, negative so that it counts as character height: 96 dpi gives -8, 120 dpi
// gives -10.
std::int32_t well_font_height(std::int32_t dpi) { return -(6 * dpi) / 72; }

}  // namespace kvvm::fn

extern "C" kvp::LRESULT KVWellProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  WellState* s = state_of(w);
  if (!s) {
    // The state is made at the first message to arrive, which can precede WM_CREATE, so the custom
    // colours and the layout are ready when creation is handled.
    s = static_cast<WellState*>(std::calloc(1, sizeof(WellState)));
    if (!s) return kvp::usr::def_window_proc(w, m, wp, lp);
    s->transparentAllowed = true;
    s->selected = -1;
    std::memcpy(s->colors, kColors, sizeof kColors);
    kvp::usr::set_window_long_ptr(w, 0, reinterpret_cast<std::intptr_t>(s));
    read_customs(s);
    lay_out(s, w);
  }
  if (controller_message(s->c, w, m, wp)) return 0;
  switch (m) {
    case kvp::WM_CREATE: {
      const auto* cs = reinterpret_cast<const kvp::usr::CreateStruct*>(lp);
      auto* c = cs ? static_cast<FN_WELL_CREATE*>(cs->createParams) : nullptr;
      // Returning -1 from WM_CREATE makes the window's creation fail.
      if (!c) return -1;
      s->controller = w;
      s->c.toolbar = c->toolbar;
      s->notify = c->notify;
      s->itemId = c->itemId;
      s->itemRect = c->itemRect;
      s->direction = c->direction;
      // The item's colour is also written back into the caller's create structure.
      c->color = ctl_seams().toolitem_get_color(s->c.toolbar, s->notify, s->itemId);
      for (int i = 0; i < kCells; ++i) {
        // The first equal cell wins. If none is equal, selected stays -1 and no cell is framed.
        if (s->colors[i] == c->color) {
          s->selected = i;
          break;
        }
      }
      kvp::LRESULT hide = 0;
      // Asked before the popup exists, because its painting and tooltips depend on the answer. No
      // answer leaves hide at 0 and the cell shown.
      notify(s, FN_WELL_ASK_TRANSPARENT, 0, &hide);
      if (hide) s->transparentAllowed = false;
      // The popup places itself while it is being created, so the item's rectangle, the direction
      // and the size must be set by now.
      s->c.popup = create_popup(cs, kvp::WS_EX_TOOLWINDOW, kPopup, s);
      if (!s->c.popup) return -1;
      kvp::usr::set_focus(w);
      ctl_seams().toolbar_set_dropdown(s->c.toolbar, w);
      s->c.ownTips = kvp::usr::create_window(0, u"KVTooltips16_100", u"", kTtsAlwaysTip, kvp::CW_USEDEFAULT,
                                        kvp::CW_USEDEFAULT, kvp::CW_USEDEFAULT, kvp::CW_USEDEFAULT, s->c.popup, nullptr,
                                        cs->instance, nullptr);
      for (int i = 0; s->c.ownTips && i < kCells; ++i) {
        if (!shown(s, i)) continue;
        kvp::ToolInfo ti{};
        ti.cbSize = 40;
        ti.hwnd = s->c.popup;
        // The tool's id is the cell number, which the popup gets back when the tooltip asks for
        // its text.
        ti.uId = static_cast<std::uintptr_t>(i);
        ti.rect = s->cells[i];
        ti.hinst = cs->instance;
        ti.lpszText = kvp::LPSTR_TEXTCALLBACKW;
        kvp::usr::send_message(s->c.ownTips, kvp::TTM_ADDTOOLW, 0, reinterpret_cast<kvp::LPARAM>(&ti));
      }
      return 0;
    }
    case kvp::WM_NCDESTROY: {
      // Default handling comes first, while the state is still there; then the slot is cleared and
      // the state freed.
      const kvp::LRESULT r = kvp::usr::def_window_proc(w, m, wp, lp);
      if (s->font) kvp::gdi::delete_object(s->font);
      kvp::usr::set_window_long_ptr(w, 0, 0);
      std::free(s);
      return r;
    }
    default: return kvp::usr::def_window_proc(w, m, wp, lp);
  }
}

extern "C" kvp::LRESULT KVWellChildProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  WellState* s = state_of(w);
  if (!s) {
    if (m != kvp::WM_CREATE) return kvp::usr::def_window_proc(w, m, wp, lp);
    // The state comes from the creation parameter. Messages before WM_CREATE, or after the slot is
    // cleared, get default handling.
    s = static_cast<WellState*>(attach_popup(w, lp));
    if (!s) return -1;
    s->c.popup = w;
    place_popup(w, s->itemRect, s->width, s->height, s->direction);
    return 0;
  }
  // Must stand before the switch, since most mouse cases return from it and the tooltip would miss
  // their messages.
  relay(s->c.ownTips, w, m, wp, lp);
  switch (m) {
    case kvp::WM_NOTIFY: {
      auto* info = reinterpret_cast<TipRequest*>(lp);
      if (!info || info->hdr.code != kvp::TTN_GETDISPINFOW) break;
      const int cell = static_cast<int>(info->hdr.idFrom);
      if (cell < 0 || cell >= kCells) break;
      // Texts are loaded when the tooltip asks, as the tools were added with a callback text.
      kvp::res::load_string(shGetInstance(), tip_id(cell), s->text, 80);
      std::memcpy(info->szText, s->text, sizeof s->text);
      info->lpszText = info->szText;
      return 0;
    }
    case kvp::WM_PAINT: paint(s, w); return 0;
    case kvp::WM_MOUSEMOVE: {
      const int i = hit(s, lp);
      // With the button down the selection follows the mouse; over a gap or outside, the last cell
      // stays selected.
      if (s->c.pressed) {
        if (i >= 0 && i != s->selected) select_cell(s, w, i);
        return 0;
      }
      if (i < 0 || (g_hotOn && i == g_hot)) return 0;
      kvp::HDC dc = kvp::gdi::get_dc(w);
      // The outline is drawn straight to the window and is not part of paint, so redrawing the old
      // cell's area removes it.
      if (g_hotOn && g_hot >= 0 && g_hot < kCells) {
        const kvp::gdi::Rect old = grown(s->cells[g_hot], 3);
        kvp::usr::invalidate_rect(w, &old, true);
      }
      const kvp::gdi::Rect hot = grown(s->cells[i], 3);
      osDrawEdge2D(dc, &hot, 20, 79);
      osDrawEdge3D(dc, &hot, 4, 15);
      kvp::gdi::release_dc(w, dc);
      g_hot = i;
      g_hotOn = true;
      // Checks every 300 ms whether the cursor has left, since the popup gets no mouse moves once
      // it is outside.
      kvp::usr::set_timer(w, 0, 300, nullptr);
      return 0;
    }
    case kvp::WM_LBUTTONDOWN: {
      const int i = hit(s, lp);
      if (i < 0) return 0;
      select_cell(s, w, i);
      // Capture brings the release here even when it happens outside the popup.
      kvp::usr::set_capture(w);
      s->c.pressed = true;
      return 0;
    }
    case kvp::WM_LBUTTONUP: {
      if (!s->c.pressed) return 0;
      kvp::usr::release_capture();
      s->c.pressed = false;
      const int i = hit(s, lp);
      // A release off the cells picks nothing, but the well closes all the same.
      if (i >= 0) {
        select_cell(s, w, i);
        g_lastSelected = i;
        ctl_seams().toolitem_set_color(s->c.toolbar, s->notify, s->itemId, s->colors[i]);
        // Sent after the item has its new colour. The value is the cell's own, with its high byte:
        // a custom red goes out as 0x010000FF.
        notify(s, FN_WELL_PICKED, s->colors[i], nullptr);
      }
      // Posted, not sent: closing leads to the state being freed, and this handler must be
      // finished with it first.
      kvp::usr::post_message(s->controller, kvp::WM_CLOSE, 0, 0);
      return 0;
    }
    case kvp::WM_TIMER: {
      if (cursor_outside(w) && g_hotOn) {
        if (g_hot >= 0 && g_hot < kCells) {
          const kvp::gdi::Rect old = grown(s->cells[g_hot], 3);
          kvp::usr::invalidate_rect(w, &old, true);
        }
        g_hot = -1;
        g_hotOn = false;
      }
      return 0;
    }
    // Clears the popup's pointer without freeing; the state belongs to the controller.
    case kvp::WM_DESTROY: kvp::usr::set_window_long_ptr(w, 0, 0); return 0;
    default: break;
  }
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

std::int32_t FN_WellRegister(kvp::HMODULE module) {
  // A non-zero first label means they are loaded. Missing labels become spaces, not zeros, so a
  // failed load also counts as done.
  if (!g_labels[0]) {
    char16_t text[kCells + 1] = {};
    const int n = kvp::res::load_string(shGetInstance(), kLabelsId, text, kCells + 1);
    // One character for each cell; if the string had 40, cells 40 to 65 would be blank.
    for (int i = 0; i < kCells; ++i) g_labels[i] = i < n ? text[i] : u' ';
  }
  return register_pair(module, kController, KVWellProc, kPopup, KVWellChildProc);
}
// The labels stay loaded, so a later registration uses them again.
void FN_WellUnregister(kvp::HMODULE module) { unregister_pair(module, kController, kPopup); }
