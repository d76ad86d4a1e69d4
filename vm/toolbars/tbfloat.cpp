// Floating toolbar windows and the drag-and-dock of toolbars.
#include "vm/toolbars/tbfloat.h"
#include "vm/toolbars/tbdock.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "base/containers/shlist.h"
#include "base/memory/kvstg.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "vm/toolbars/tbmanager.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnseams.h"

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;
using kvp::gdi::Point;
using kvp::gdi::Rect;
using namespace kvvm::toolbars;

namespace {

using namespace kvvm::toolbars::bits;
// Value of pressedId while nothing is held. Attaching a window and releasing the button both set
// it, which ends the drag handling in the window procedure.
constexpr std::uint16_t kIdle = 0xFFFF;
constexpr std::uint32_t kFloatStyle = 0x44CC0000;  // child, clip siblings, caption, system menu, thick frame
constexpr std::int32_t kRowGap = 3;  // the size rule's vertical gap
constexpr std::int32_t kWmszLeft = 1, kWmszRight = 2, kWmszTop = 3, kWmszBottom = 6;
constexpr std::int32_t kSmCxDrag = 68, kSmCyDrag = 69;

// The toolbar being dragged on this thread.
struct ToolDrag {
  // One-based: zone n is zones[n - 1], and 0 means no zone.
  std::int32_t zone = 0;
  // The outline now on screen, in client coordinates of frameWnd. It may change only between an
  // erasing and a redrawing call, or the old outline stays behind.
  Rect drag{};
  // Screen coordinates, in the order top, bottom, left, right, floating.
  Rect zones[5]{};
  Rect outlines[3]{};  // kinds 6, 7, 8
  // The pointer position that drag was last moved to, in client coordinates of frameWnd.
  Point anchor{};
  // Where the button went down, in client coordinates of the dragged window, so the drop can
  // compare it with its own mouse message.
  Point start{};
};
// Per thread, so begin, move and drop must run on the same thread, and a thread has one drag at a
// time.
thread_local ToolDrag t;

constexpr FloatSeams kDefaults = {KV_TB_FLOAT_SEAMS(KV_SEAM_DEFAULT)};
std::atomic<const FloatSeams*> g_seams{&kDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::toolbars::FloatSeams", KV_TB_FLOAT_SEAMS, *g_seams.load(), kDefaults);

// Null until WM_CREATE has stored the manager. Windows sends some messages before that one, so
// callers have to test the result.
fn_toolthis* manager_of(kvp::HWND w) {
  return w ? reinterpret_cast<fn_toolthis*>(usr::get_window_long_ptr(w, kvp::GWL_USERDATA)) : nullptr;
}
// The list sits in the window's extra bytes at offset 0. WM_CREATE puts it there and WM_NCDESTROY
// clears it.
shlist* groups_of(kvp::HWND w) { return w ? reinterpret_cast<shlist*>(usr::get_window_long_ptr(w, 0)) : nullptr; }
fn_toolgroup* first_group(kvp::HWND w) {
  shlist* l = groups_of(w);
  return l ? static_cast<fn_toolgroup*>(shlist_get_first(l)) : nullptr;
}

bool right_to_left(const fn_toolthis* tb) {
  return tb->notifyWnd && (usr::get_window_long(tb->notifyWnd, kvp::GWL_EXSTYLE) & kvp::WS_EX_RIGHT);
}

// Sent, not posted: the receiver runs before this returns, so callers write a group's new position
// first. The code goes in the high word and the group id in the low word.
void notify(fn_toolthis* tb, fn_toolgroup* g, std::uint16_t code) {
  if (!tb->notifyWnd) return;
  usr::send_message(tb->notifyWnd, kvp::WM_COMMAND, (static_cast<kvp::WPARAM>(code) << 16) | g->id,
                    reinterpret_cast<kvp::LPARAM>(g->window));
}
// Indexed by side, with no entry for FN_TB_FLOAT, so only the four docked sides may be used here.
constexpr std::uint16_t kSideCodes[4] = {FN_TBN_LEFT, FN_TBN_TOP, FN_TBN_RIGHT, FN_TBN_BOTTOM};


bool drop_down(const fn_toolitem* i) { return i->kind >= 2 && i->kind <= 4; }
// Items with a parent get no place of their own in a row.
bool takes_part(const fn_toolitem* i) { return i->visible && !i->parent; }
// Prefers the control's real window width and falls back to the stored width when there is no
// control or it can't be measured.
std::int32_t control_width(const fn_toolitem* i) {
  Rect r{};
  return i->control && usr::get_window_rect(i->control, &r) ? r.right - r.left : i->width;
}
// The room an item takes along a row.
std::int32_t item_width(const fn_toolthis* tb, const fn_toolitem* i) {
  if (drop_down(i)) return tb->arrowX + tb->arrowWidth;
  if (i->kind == 1) return control_width(i);
  return i->id != kSeparator ? tb->buttonWidth : tb->separatorWidth;
}

Point to_client(kvp::HWND w, Point screen) {
  usr::screen_to_client(w, &screen);
  return screen;
}
// A null window stands for the screen.
Rect map_rect(kvp::HWND from, kvp::HWND to, Rect r) {
  Point p[2] = {{r.left, r.top}, {r.right, r.bottom}};
  usr::map_window_points(from, to, p, 2);
  return {p[0].x, p[0].y, p[1].x, p[1].y};
}
// Right and bottom are exclusive, so two rectangles that share an edge don't both hold a point on
// it.
bool holds(const Rect& r, Point p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
// The first zone (1 to 5) that holds the screen point, 0 for none.
std::int32_t zone_at(Point screen) {
  // The order decides where zones overlap. The left and right zones start at the frame area's top,
  // which the top zone reaches past, so a point in such a corner gives 1 and not 3 or 4.
  for (std::int32_t z = 0; z < 5; ++z) {
    if (holds(t.zones[z], screen)) return z + 1;
  }
  return 0;
}
// Indexed by zone. Entry 0 only fills the place of "no zone", which the drop turns away before it
// looks here.
constexpr std::int32_t kZoneSide[6] = {-1, FN_TB_TOP, FN_TB_BOTTOM, FN_TB_LEFT, FN_TB_RIGHT, FN_TB_FLOAT};
// The reverse table, indexed by a group's alignment.
constexpr std::int32_t kSideZone[5] = {3, 1, 4, 2, 5};

// Drawing inverts pixels, so calling this twice with an unchanged t.drag and t.zone draws the
// outline and then removes it.
void draw_outline(fn_toolthis* tb) {
  if (!tb->frameWnd) return;
  kvp::HDC dc = gdi::get_dc_ex(tb->frameWnd, nullptr, kvp::DCX_CACHE);
  if (!dc) return;
  FN_ToolDragOutline(tb, dc);
  gdi::release_dc(tb->frameWnd, dc);
}

// Docks a group at a side, row and offset; a floating group's window goes.
void dock(fn_toolthis* tb, fn_toolgroup* g, std::uint16_t side, std::int32_t row, std::int32_t offset) {
  // A group that isn't in a floating window needs no window torn down, so the ordinary move does
  // the whole job.
  if (g->pos->alignment != FN_TB_FLOAT || !g->window) {
    FN_ToolGroupMoveTo(tb, g, side, row, offset);
    return;
  }
  // This also clears g->window, so the group no longer refers to the dead window when it is
  // docked. Side, row and offset are set before group_dock and notify so that both find the new
  // position.
  FN_FloatBarDestroy(g->window);
  g->pos->alignment = side;
  g->pos->row = row;
  g->pos->offset = offset;
  seams_of().group_dock(tb, g, true);
  notify(tb, g, kSideCodes[side]);
  if (tb->flags & kFlagSizeEvents) FN_TriggerWndEvent(tb->notifyWnd, 0, 0, FN_EVT_size);
}

// Turns the dropped outline into a row and an offset. The outline's centre picks the row across
// the bar, its leading edge gives the offset along it, and rows are renumbered if a new one opens
// between others.
void drop_docked(fn_toolthis* tb, fn_toolgroup* g, std::uint16_t side, std::int32_t zone) {
  // On the left and right sides rows are stacked along x and offsets run along y; on top and
  // bottom it is the other way round.
  const bool acrossIsX = side == FN_TB_LEFT || side == FN_TB_RIGHT;
  const bool rtl = right_to_left(tb);
  const Rect z = t.zones[zone - 1];
  const Rect r = map_rect(tb->frameWnd, nullptr, t.drag);
  // The offset counts from the zone's leading edge, which is the right one in right-to-left
  // layout: zone right 1000 and outline right 940 give 60.
  auto along = [&] { return acrossIsX ? r.top - z.top : (rtl ? z.right - r.right : r.left - z.left); };
  std::int32_t offset = along();
  // row becomes the lowest row behind the centre and before the highest row ahead of it. 1000 and
  // -1 stand for "none found".
  std::int32_t row = 1000, before = -1;
  kvp::HWND bar = FN_ToolBarFindSide(tb, side);
  if (!bar) {
    row = before = 0;
  } else {
    const Rect inBar = map_rect(nullptr, bar, r);
    const std::int32_t centre = acrossIsX ? (inBar.left + inBar.right) / 2 : (inBar.top + inBar.bottom) / 2;
    fn_toolgroup* hit = nullptr;
    each_group(tb, [&](fn_toolgroup* o) {
      if (hit || o->window != bar || o->pos->alignment != side) return;
      const Rect& gr = o->pos->rect;
      const std::int32_t a0 = acrossIsX ? gr.left : gr.top, a1 = acrossIsX ? gr.right : gr.bottom;
      // The middle half of a group means "join this row", the outer quarters mean "beside it". For
      // a group from 0 to 40 the limits are 10 and 30: a centre at 5 lies before it, 20 joins it,
      // 35 lies behind it.
      const std::int32_t q1 = (3 * a0 + a1) / 4, q3 = (a0 + 3 * a1) / 4;
      if (centre < q1) {
        row = std::min(row, o->pos->row);
      } else if (centre < q3) {
        hit = o;
      } else {
        before = std::max(before, o->pos->row);
      }
    });
    if (hit) {
      // Equal values skip the renumbering below, since the group joins an existing row.
      row = before = hit->pos->row;
      Rect client{};
      usr::get_client_rect(bar, &client);
      // A drop on top of another group moves to that group's far end. Dropped on its own old
      // place, the group keeps the offset as it is.
      if (hit != g) {
        const Rect& gr = hit->pos->rect;
        if (acrossIsX) {
          if (offset >= gr.top && offset < gr.bottom) offset = gr.bottom;
        } else if (!rtl) {
          if (offset >= gr.left && offset < gr.right) offset = gr.right;
        } else if (client.right - offset >= gr.left && client.right - offset < gr.right) {
          offset = client.right - gr.left;
        }
      }
      // Nothing would be visible past the bar's end, so the group goes to the row after the one it
      // hit, with its unadjusted offset. A row of 1000 keeps the other rows from being shifted.
      if (offset >= (acrossIsX ? client.bottom : client.right)) {
        row = 1000;
        offset = along();
      }
    }
  }
  // An outline dragged out past the leading edge would give a negative offset.
  offset = std::max(offset, 0);
  std::int32_t target = row;
  if (row != before) {
    // With before 1 and row 2 the drop lies between two rows: rows above 1 move back and the group
    // takes row 2. With before 2 and row 1000 it lies behind the last row, so it takes row 3 and
    // nothing moves.
    if (row - before == 1 || row == 0) {
      // A new row opens: the rows behind it move back by one.
      each_group(tb, [&](fn_toolgroup* o) {
        // The dragged group is left out because dock() sets its row.
        if (o == g || o->pos->alignment != side || !o->window || o->pos->row <= before) return;
        ++o->pos->row;
        notify(tb, o, kSideCodes[side]);
      });
    }
    target = before + 1;
  }
  dock(tb, g, side, target, offset);
}

}  // namespace

namespace kvvm::toolbars {

// Reads the state of the calling thread; another thread sees its own drag, not this one.
ToolDragView tool_drag_view() {
  ToolDragView v{t.zone, t.drag, {}, t.start};
  std::copy(std::begin(t.zones), std::end(t.zones), v.zones);
  return v;
}
// Returns the table that was in use, so the caller can put it back. Null selects the defaults,
// which keeps g_seams from being null. Only the pointer is kept, so the table must live as long as
// it is installed.
const FloatSeams* install_float_seams(const FloatSeams* table) {
  return g_seams.exchange(table ? table : &kDefaults, std::memory_order_acq_rel);
}

}  // namespace kvvm::toolbars

extern "C" {

// Makes a hidden bar and lists the group in it. The manager travels as the create parameter,
// because WM_CREATE needs it to set up the window's data.
kvp::HWND FN_FloatBarCreate(fn_toolthis* tb, fn_toolgroup* g) {
  if (!tb || !g) return nullptr;
  const std::intptr_t id = usr::get_active_window() == tb->frameWnd ? 0xFFFF : 0;
  const std::uint32_t ex = kvp::WS_EX_TOOLWINDOW | (right_to_left(tb) ? kvp::WS_EX_RIGHT : 0u);
  kvp::HWND w = usr::create_window(ex, u"FNFLOATBAR120", g->pos->caption ? g->pos->caption : u"", kFloatStyle, 0, 0,
                                   100, 100, tb->frameWnd, reinterpret_cast<kvp::HMENU>(id),
                                   reinterpret_cast<kvp::HINSTANCE>(tb->frameInst), tb);
  if (!w) return nullptr;
  // The list exists by now, as WM_CREATE runs inside create_window.
  if (shlist* list = groups_of(w)) shlist_insert(list, g);
  // Only a group already marked as floating is tied to the window and shown here. For a docked one
  // the caller goes on to FN_FloatBarAttach, which still needs the old window and side.
  if (g->pos->alignment == FN_TB_FLOAT) {
    g->window = w;
    if (g->items && shlist_get_first(g->items)) FN_ToolBarSizeFloat(tb, g->id);
    usr::show_window(w, kvp::SW_SHOW);
  }
  return w;
}

std::int32_t FN_FloatBarDestroy(kvp::HWND w) {
  if (fn_toolthis* tb = manager_of(w)) {
    // Must come before the window is destroyed, so no group is left with a dead handle. The groups
    // themselves live on.
    each_group(tb, [w](fn_toolgroup* g) {
      if (g->window == w) g->window = nullptr;
    });
  }
  return usr::destroy_window(w) ? 1 : 0;
}

// Finds the outer size for a wanted outer width by wrapping the items as a layout would. Width is
// returned in the low word and height in the high word; a width of 0 asks for room for six
// buttons.
std::uint32_t FN_FloatBarCalcSize(fn_toolthis* tb, fn_toolgroup* g, std::int32_t width) {
  if (!tb || !g) return 0;
  std::int32_t ncWidth = 0, ncHeight = 0;
  if (g->window) {
    Rect outer{};
    usr::get_window_rect(g->window, &outer);
    outer = map_rect(nullptr, usr::get_parent(g->window), outer);
    Rect client = outer;
    // With wParam 0 the message takes the window rectangle and returns the client rectangle in its
    // place, so the difference is what the frame and caption take. For a child window these are
    // parent coordinates, hence the mapping before.
    usr::send_message(g->window, kvp::WM_NCCALCSIZE, 0, reinterpret_cast<kvp::LPARAM>(&client));
    ncWidth = (outer.right - outer.left) - (client.right - client.left);
    ncHeight = (outer.bottom - outer.top) - (client.bottom - client.top);
  }
  // No window yet, or a frame without extent: estimate it from the system metrics.
  if (!ncWidth || !ncHeight) {
    ncWidth = 2 * gdi::get_system_metrics(kvp::SM_CXFRAME);
    ncHeight = FN_FLOAT_STRIP + 2 * gdi::get_system_metrics(kvp::SM_CYFRAME) - tb->borderMetric;
  }
  const std::int32_t gap = tb->insetX;
  // For example, a frame of 8, an inset of 2 and buttons of 24 give 8 + 4 + 144 = 156.
  if (width == 0) width = ncWidth + 2 * gap + 6 * tb->buttonWidth;
  std::int32_t room = std::max(width - ncWidth - 2 * gap, tb->buttonWidth);
  // Widens the row to the widest drop-down or control, so a narrow request can't leave such an
  // item without a row that fits it.
  each_item(g, [&](fn_toolitem* i) {
    if (takes_part(i) && (drop_down(i) || i->kind == 1)) room = std::max(room, item_width(tb, i));
  });
  const std::int32_t limit = room + gap;
  std::int32_t x = gap, y = kRowGap, rightmost = 0;
  each_item(g, [&](fn_toolitem* i) {
    if (!takes_part(i)) return;
    const std::int32_t w = item_width(tb, i);
    // With an inset of 2 and room 72 the limit is 74: three buttons of 24 end exactly at 74 and
    // fit, the fourth wraps.
    if (x + w > limit) {
      x = gap;
      y += tb->buttonHeight + kRowGap + 5;
      if (i->id == kSeparator) return;  // a separator starting a row takes no room
    }
    rightmost = std::max(rightmost, x + w);
    x += w;
  });
  // Uses the longest row, not the requested width, so the window closes up around whole items.
  const std::int32_t outerWidth = ncWidth + rightmost + gap;
  const std::int32_t outerHeight = y + tb->buttonHeight + kRowGap + ncHeight;
  return (static_cast<std::uint32_t>(outerHeight & 0xFFFF) << 16) | static_cast<std::uint32_t>(outerWidth & 0xFFFF);
}

// Places the group's items in the client area, row by row, and moves embedded controls along.
// bar_tips is called with false before the item positions change and with true once they are
// final.
void FN_FloatBarLayout(kvp::HWND w) {
  fn_toolthis* tb = manager_of(w);
  fn_toolgroup* g = first_group(w);
  if (!tb || !g) return;
  seams_of().bar_tips(tb, w, false);
  Rect client{};
  usr::get_client_rect(w, &client);
  g->pos->rect = client;
  const bool rtl = right_to_left(tb);
  const std::int32_t gap = tb->insetX;
  const std::int32_t x0 = rtl ? client.right - gap : gap;
  const std::int32_t limit = client.right - gap;
  const std::int32_t pitch = tb->buttonHeight + tb->insetY + 5;
  std::int32_t x = x0, y = tb->insetY + kRowGap;
  each_item(g, [&](fn_toolitem* i) {
    if (!takes_part(i)) return;
    const std::int32_t width = item_width(tb, i);
    if (rtl ? x - width < 0 : x + width > limit) {
      x = x0;
      y += pitch;
      // A separator that would open a row is dropped, as in the size calculation, and keeps its
      // former rectangle.
      if (i->id == kSeparator) return;
    }
    i->x = rtl ? x - width : x;
    i->y = y;
    i->width = width;
    i->height = tb->buttonHeight;
    i->alignment = FN_TB_FLOAT;
    x += rtl ? -width : width;
    if (i->kind == 1 && i->control) {
      Rect cr{};
      usr::get_window_rect(i->control, &cr);
      const std::int32_t ch = cr.bottom - cr.top;
      // Centres a control lower than the row: height 18 in a row of 22 starts 2 down. A taller one
      // starts at the row's top.
      Point at{i->x, i->y + (ch < tb->buttonHeight ? (tb->buttonHeight - ch) / 2 : 0)};
      // The control's parent need not be this window, and set_window_pos expects coordinates of
      // that parent.
      usr::map_window_points(w, usr::get_parent(i->control), &at, 1);
      usr::set_window_pos(i->control, nullptr, at.x, at.y, 0, 0, kvp::SWP_NOSIZE | kvp::SWP_NOZORDER);
      if (!usr::is_window_visible(i->control)) usr::show_window(i->control, kvp::SW_SHOW);
      usr::update_window(i->control);
    }
  });
  seams_of().bar_tips(tb, w, true);
  g->flags &= static_cast<std::uint16_t>(~kNeedsLayout);
}

// Turns a group into a floating one in window w. The steps depend on their order: the group leaves
// its bar while window and alignment still describe the old place, and only then are both
// replaced.
void FN_FloatBarAttach(fn_toolthis* tb, fn_toolgroup* g, kvp::HWND w) {
  if (!tb || !g || !w) return;
  const std::int32_t oldSide = g->pos->alignment;
  if (g->window && oldSide < FN_TB_FLOAT) seams_of().group_dock(tb, g, false);
  g_seams.load(std::memory_order_acquire)->adjust_frame(usr::get_parent(w), w, oldSide, FN_TB_FLOAT, 0, 0);
  g->window = w;
  // Only a docked side is remembered, so attaching a group that already floats doesn't overwrite
  // the last docked one.
  if (oldSide < FN_TB_FLOAT) g->pos->lastDocked = static_cast<std::uint16_t>(oldSide);
  g->pos->alignment = FN_TB_FLOAT;
  g->pressedId = kIdle;
  FN_ToolBarSizeFloat(tb, g->id);
  usr::show_window(w, kvp::SW_SHOW);
  usr::update_window(w);
  notify(tb, g, FN_TBN_FLOATMOVED);
  if (tb->flags & kFlagSizeEvents) FN_TriggerWndEvent(tb->notifyWnd, 0, 0, FN_EVT_size);
}

// Replaces the proposed size before Windows applies it, so the height always follows from the
// width. With SWP_NOSIZE set, cx and cy carry no meaning and are left alone.
void FN_FloatBarPosChanging(kvp::HWND w, usr::WindowPos* pos) {
  fn_toolthis* tb = manager_of(w);
  fn_toolgroup* g = first_group(w);
  if (!tb || !g || !pos || (pos->flags & kvp::SWP_NOSIZE)) return;
  const std::uint32_t size = FN_FloatBarCalcSize(tb, g, pos->cx);
  pos->cx = static_cast<std::int32_t>(size & 0xFFFF);
  pos->cy = static_cast<std::int32_t>(size >> 16);
}

void FN_FloatBarPosChanged(kvp::HWND w, const usr::WindowPos* pos) {
  fn_toolthis* tb = manager_of(w);
  fn_toolgroup* g = first_group(w);
  if (!tb || !g || !pos) return;
  // A change of z-order or visibility alone is not a move and sends no notification.
  if ((pos->flags & kvp::SWP_NOSIZE) && (pos->flags & kvp::SWP_NOMOVE)) return;
  // Holds x, y, width and height, not four edges, relative to the parent. Only the parts the flags
  // declare valid are taken over.
  std::int32_t* f = g->pos->floatRect;
  if (!(pos->flags & kvp::SWP_NOMOVE)) {
    f[0] = pos->x;
    f[1] = pos->y;
  }
  if (!(pos->flags & kvp::SWP_NOSIZE)) {
    f[2] = pos->cx;
    f[3] = pos->cy;
  }
  notify(tb, g, FN_TBN_FLOATMOVED);
}

void FN_FloatBarRestore(fn_toolthis* tb, fn_toolgroup* g) {
  if (!tb || !g || !g->window) return;
  // An empty group is not moved, but it is still repainted.
  if (g->items && shlist_get_first(g->items)) {
    const std::int32_t* f = g->pos->floatRect;
    usr::move_window(g->window, f[0], f[1], f[2], f[3], true);
  }
  usr::invalidate_rect(g->window, nullptr, true);
}

void FN_FloatBarMinMax(kvp::HWND w, usr::MinMaxInfo* info) {
  fn_toolthis* tb = manager_of(w);
  if (!tb || !first_group(w) || !info) return;
  info->ptMinTrackSize.x = 2 * tb->frameMetric + 2 * tb->insetX + tb->buttonWidth;
  info->ptMinTrackSize.y = 2 * tb->frameMetric + FN_FLOAT_STRIP / 2 + 2 * tb->insetY + tb->buttonHeight;
}

// Handles the strip at the top of the frame; x and y are screen coordinates. Returns
// FN_HT_FLOATSTRIP when the point is on the strip and 0 otherwise.
std::int32_t FN_FloatBarNcMouse(kvp::HWND w, std::uint32_t message, std::int32_t x, std::int32_t y) {
  fn_toolthis* tb = manager_of(w);
  fn_toolgroup* g = first_group(w);
  if (!tb || !g) return 0;
  Rect wr{};
  usr::get_window_rect(w, &wr);
  const std::int32_t inset = tb->frameMetric - tb->borderMetric;
  const Rect strip{inset, inset, (wr.right - wr.left) - inset, inset + FN_FLOAT_STRIP};
  const Point at{x - wr.left, y - wr.top};
  switch (message) {
    case kvp::WM_NCHITTEST: return holds(strip, at) ? FN_HT_FLOATSTRIP : 0;
    case kvp::WM_NCLBUTTONDOWN:
      // A window of this thread already holds the mouse, so no second drag starts.
      if (!holds(strip, at) || usr::get_capture()) return 0;
      notify(tb, g, FN_TBN_DRAGBEGIN);
      usr::set_capture(w);
      // This mark makes the window procedure treat mouse moves and the button release as a drag.
      // The drop finds the group again through currentGroup.
      g->pressedId = FN_TB_DRAGGING;
      tb->currentGroup = g->id;
      // Converts to client coordinates, which the later mouse messages use. The strip lies above
      // the client area, so y is negative: with an inset of 3 and a strip of 16, a press at 10
      // gives -9.
      FN_ToolDragBegin(tb, g, at.x - tb->frameMetric, at.y - (tb->frameMetric + FN_FLOAT_STRIP - tb->borderMetric));
      return FN_HT_FLOATSTRIP;
    case kvp::WM_SYSCOMMAND: seams_of().group_toggle(tb, g, 8); return 0;
    default: return 0;
  }
}

// Works out the outline for one shape: 6 for a horizontal bar, 7 for a vertical one, 8 for a
// floating window. Mainly the size counts, since tracking centres the shape on the pointer when
// the zone changes.
void FN_ToolDragOutlineRect(fn_toolthis* tb, fn_toolgroup* g, kvp::HWND groupWindow, std::int32_t kind) {
  if (!tb || !g || kind < 6 || kind > 8) return;
  Point origin{0, 0};
  if (groupWindow) usr::map_window_points(groupWindow, tb->frameWnd, &origin, 1);
  std::int32_t width = 0, height = 0;
  if (kind == 6) {
    each_item(g, [&](fn_toolitem* i) {
      if (i->visible) width += item_width(tb, i);
    });
    width += 2 * tb->separatorWidth + 2 * tb->borderMetric;
    height = tb->barHeight;
  } else if (kind == 7) {
    each_item(g, [&](fn_toolitem* i) {
      if (i->visible) height += i->id == kSeparator ? tb->separatorHeight : tb->buttonHeight;
    });
    height += 2 * tb->separatorHeight + 2 * tb->borderMetric;
    // The last floating size is preferred; it is calculated only if width or height is still 0.
    width = tb->barWidth;
  } else if (g->pos->floatRect[2] && g->pos->floatRect[3]) {
    width = g->pos->floatRect[2];
    height = g->pos->floatRect[3];
  } else {
    const std::uint32_t size = FN_FloatBarCalcSize(tb, g, 0);
    width = static_cast<std::int32_t>(size & 0xFFFF);
    height = static_cast<std::int32_t>(size >> 16);
  }
  t.outlines[kind - 6] = {origin.x, origin.y, origin.x + width, origin.y + height};
}

// Sets up the whole drag state and draws the first outline. Each later move removes the outline
// before it and draws the next.
void FN_ToolDragBegin(fn_toolthis* tb, fn_toolgroup* g, std::int32_t x, std::int32_t y) {
  if (!tb || !g || !tb->frameWnd) return;
  Rect c{};
  usr::get_client_rect(tb->frameWnd, &c);
  c = map_rect(tb->frameWnd, nullptr, c);
  Rect f{};
  FN_ToolBarFrameArea(tb, &f);
  const std::int32_t v = tb->barWidth, h = tb->barHeight;
  // Each edge zone covers the bars already there plus one bar's depth of the area inside. With the
  // client top at 100, the inner area at 130 and a bar height of 28, the top zone runs from 100 to
  // 158.
  t.zones[0] = {c.left, c.top, c.right, f.top + h};
  t.zones[1] = {c.left, f.bottom - h, c.right, c.bottom};
  t.zones[2] = {c.left, f.top, f.left + v, f.bottom};
  t.zones[3] = {f.right - v, f.top, c.right, f.bottom};
  t.zones[4] = {t.zones[2].right, t.zones[0].bottom, t.zones[3].left, t.zones[1].top};
  for (std::int32_t kind = 6; kind <= 8; ++kind) FN_ToolDragOutlineRect(tb, g, g->window, kind);
  // The clamp keeps an alignment beyond FN_TB_FLOAT inside the table.
  t.zone = kSideZone[std::min<std::int32_t>(g->pos->alignment, FN_TB_FLOAT)];
  if (g->window) {
    Rect r{};
    // A floating group is outlined with its frame. A docked one shares its bar with others, so
    // only its own rectangle in the bar is used.
    if (g->pos->alignment == FN_TB_FLOAT) {
      usr::get_window_rect(g->window, &r);
      t.drag = map_rect(nullptr, tb->frameWnd, r);
    } else {
      t.drag = map_rect(g->window, tb->frameWnd, g->pos->rect);
    }
  }
  t.start = {x, y};
  t.anchor = {x, y};
  if (g->window) usr::map_window_points(g->window, tb->frameWnd, &t.anchor, 1);
  draw_outline(tb);
}

void FN_ToolDragTrack(fn_toolthis* tb, kvp::HWND w, std::int32_t x, std::int32_t y) {
  if (!tb) return;
  Point screen{x, y};
  usr::client_to_screen(w, &screen);
  const std::int32_t z = zone_at(screen);
  // Outside all zones the last shape is kept and just follows the pointer.
  if (z && z != t.zone) {
    t.zone = z;
    t.drag = t.outlines[z <= 2 ? 0 : z <= 4 ? 1 : 2];
    // Anchoring at the centre makes the shift below put the new shape's middle under the pointer.
    // An outline of 100 by 30 at the origin has its centre at 50, 15; with the pointer at 300, 200
    // it moves to 250, 185.
    t.anchor = {(t.drag.left + t.drag.right) / 2, (t.drag.top + t.drag.bottom) / 2};
  }
  const Point p = to_client(tb->frameWnd, screen);
  const std::int32_t dx = p.x - t.anchor.x, dy = p.y - t.anchor.y;
  t.drag = {t.drag.left + dx, t.drag.top + dy, t.drag.right + dx, t.drag.bottom + dy};
  t.anchor = p;
}

// Both ways of drawing undo themselves when repeated on the same rectangle. The selected objects
// go back into the DC before it is released.
void FN_ToolDragOutline(fn_toolthis* tb, kvp::HDC dc) {
  if (!tb || !dc) return;
  const Rect& r = t.drag;
  if (t.zone >= 1 && t.zone <= 4) {
    const int rop = gdi::set_rop2(dc, kvp::R2_NOTXORPEN);
    kvp::HGDIOBJ pen = gdi::select_object(dc, gdi::get_stock_object(kvp::BLACK_PEN));
    kvp::HGDIOBJ brush = gdi::select_object(dc, gdi::get_stock_object(kvp::NULL_BRUSH));
    gdi::rectangle(dc, r.left - 1, r.top - 1, r.right + 1, r.bottom + 1);
    gdi::select_object(dc, brush);
    gdi::select_object(dc, pen);
    gdi::set_rop2(dc, rop);
    return;
  }
  // The floating frame: four inverted bands, no pixel twice.
  const std::int32_t th = tb->frameMetric - tb->borderMetric;
  kvp::HGDIOBJ brush = gdi::select_object(dc, tb->patternBrush ? tb->patternBrush : gdi::get_stock_object(kvp::GRAY_BRUSH));
  const std::int32_t w = r.right - r.left, h = r.bottom - r.top;
  // Each band takes one corner: top right, bottom right, bottom left, top left. A corner covered
  // by two bands would be inverted twice and vanish.
  gdi::pat_blt(dc, r.left + th, r.top, w - th, th, kvp::PATINVERT);
  gdi::pat_blt(dc, r.right - th, r.top + th, th, h - th, kvp::PATINVERT);
  gdi::pat_blt(dc, r.left, r.bottom - th, w - th, th, kvp::PATINVERT);
  gdi::pat_blt(dc, r.left, r.top, th, h - th, kvp::PATINVERT);
  gdi::select_object(dc, brush);
}

void FN_ToolDragMove(kvp::HWND w, std::int32_t x, std::int32_t y) {
  fn_toolthis* tb = manager_of(w);
  if (!tb || !tb->frameWnd) return;
  kvp::HDC dc = gdi::get_dc_ex(tb->frameWnd, nullptr, kvp::DCX_CACHE);
  if (!dc) return;
  // The old outline has to go before tracking changes the rectangle and the zone it was drawn
  // with.
  FN_ToolDragOutline(tb, dc);
  FN_ToolDragTrack(tb, w, x, y);
  FN_ToolDragOutline(tb, dc);
  gdi::release_dc(tb->frameWnd, dc);
}

void FN_ToolDragDrop(kvp::HWND w, std::int32_t x, std::int32_t y) {
  fn_toolthis* tb = manager_of(w);
  if (!tb) return;
  // Removes the last outline, ahead of the early returns, so none of them leaves it on screen.
  draw_outline(tb);
  std::int32_t dragX = gdi::get_system_metrics(kSmCxDrag), dragY = gdi::get_system_metrics(kSmCyDrag);
  if (dragX <= 0) dragX = 4;
  if (dragY <= 0) dragY = 4;
  // Too short a way on both axes counts as a click and moves nothing. With a limit of 4, a shift
  // of 3 by 3 is a click and 4 by 0 is a drag.
  if (std::abs(x - t.start.x) < dragX && std::abs(y - t.start.y) < dragY) {
    t.start = {0, 0};
    return;
  }
  Point screen{x, y};
  usr::client_to_screen(w, &screen);
  const std::int32_t zone = zone_at(screen);
  if (!zone) {
    kvp::usr::message_beep(0);
    return;
  }
  // The group is looked up by id and may be gone by the time the button is released.
  fn_toolgroup* g = tb_group(tb, tb->currentGroup);
  if (!g) return;
  const auto side = static_cast<std::uint16_t>(kZoneSide[zone]);
  if (side != FN_TB_FLOAT) {
    drop_docked(tb, g, side, zone);
    return;
  }
  if (g->pos->alignment == FN_TB_FLOAT && g->window) {
    // The outline is relative to frameWnd, the parent, so it fits as it stands. The position
    // messages this causes store the new rectangle and notify.
    usr::move_window(g->window, t.drag.left, t.drag.top, t.drag.right - t.drag.left, t.drag.bottom - t.drag.top, true);
    return;
  }
  std::int32_t* f = g->pos->floatRect;
  f[0] = t.drag.left;
  f[1] = t.drag.top;
  f[2] = t.drag.right - t.drag.left;
  f[3] = t.drag.bottom - t.drag.top;
  // If no window can be made, the group stays where it was docked, though floatRect already holds
  // the new place.
  if (kvp::HWND bar = FN_FloatBarCreate(tb, g)) FN_FloatBarAttach(tb, g, bar);
}

// Window procedure of the floating bar. Cases that break still go on to FN_ToolBarBarProc; those
// that return keep the message from it.
kvp::LRESULT FN_ToolBarFloatWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  fn_toolthis* tb = manager_of(w);
  auto point = [lp] {
    // The cast to a signed type matters: screen coordinates are negative on a monitor left of or
    // above the primary one, and 0xFFF0 must give -16.
    return Point{static_cast<std::int16_t>(lp & 0xFFFF), static_cast<std::int16_t>((lp >> 16) & 0xFFFF)};
  };
  switch (m) {
    case kvp::WM_CREATE: {
      const auto* cs = reinterpret_cast<const usr::CreateStruct*>(lp);
      auto* owner = cs ? static_cast<fn_toolthis*>(cs->createParams) : nullptr;
      if (owner) {
        usr::set_window_long_ptr(w, kvp::GWL_USERDATA, reinterpret_cast<std::intptr_t>(owner));
        // Not in the manager's pool: the window may outlive the manager.
        shlist* list = shlist_new(static_cast<kvstg_context*>(owner->stg), nullptr);
        usr::set_window_long_ptr(w, 0, reinterpret_cast<std::intptr_t>(list));
      }
      break;
    }
    case kvp::WM_NCDESTROY:
      if (shlist* list = groups_of(w)) {
        // The slot is cleared along with the list, so groups_of returns null for whatever still
        // arrives.
        shlist_delete(list);
        usr::set_window_long_ptr(w, 0, 0);
      }
      break;
    case kvp::WM_NCHITTEST: {
      // The common procedure decides first, so the sizing borders keep working. Only a point it
      // calls caption or nowhere is tested against the strip.
      const kvp::LRESULT hit = FN_ToolBarBarProc(w, m, wp, lp);
      if (hit != kvp::HTNOWHERE && hit != kvp::HTCAPTION) return hit;
      const Point p = point();
      return FN_FloatBarNcMouse(w, m, p.x, p.y);
    }
    case kvp::WM_NCLBUTTONDOWN:
      if (tb && tb->dropDownWnd) usr::send_message(tb->dropDownWnd, kvp::WM_CLOSE, 0, 0);
      if (static_cast<std::int32_t>(wp) == FN_HT_FLOATSTRIP) {
        const Point p = point();
        FN_FloatBarNcMouse(w, m, p.x, p.y);
        // Returning here keeps the system's own move loop from starting beside this drag.
        return 0;
      }
      break;
    case kvp::WM_SYSCOMMAND:
      // Windows uses the low four bits of wParam itself, so they are masked off before the
      // comparison.
      if ((wp & 0xFFF0) == kvp::SC_CLOSE) {
        FN_FloatBarNcMouse(w, m, 0, 0);
        return 0;
      }
      break;
    // Items are laid out on erase, so their positions match the client area before they are
    // painted.
    case kvp::WM_ERASEBKGND: FN_FloatBarLayout(w); break;
    case kvp::WM_WINDOWPOSCHANGING: FN_FloatBarPosChanging(w, reinterpret_cast<usr::WindowPos*>(lp)); break;
    case kvp::WM_WINDOWPOSCHANGED: FN_FloatBarPosChanged(w, reinterpret_cast<const usr::WindowPos*>(lp)); break;
    case kvp::WM_GETMINMAXINFO: FN_FloatBarMinMax(w, reinterpret_cast<usr::MinMaxInfo*>(lp)); break;
    case kvp::WM_SIZING: {
      auto* r = reinterpret_cast<Rect*>(lp);
      fn_toolgroup* g = first_group(w);
      if (!tb || !g || !r) break;
      const std::uint32_t size = FN_FloatBarCalcSize(tb, g, r->right - r->left);
      const auto width = static_cast<std::int32_t>(size & 0xFFFF), height = static_cast<std::int32_t>(size >> 16);
      // The edge opposite the dragged one stays put. Height depends on width alone, so pulling top
      // or bottom springs back to the height the present width needs. Corners are left as they are
      // here and corrected in WM_WINDOWPOSCHANGING.
      switch (static_cast<std::int32_t>(wp)) {
        case kWmszRight: r->right = r->left + width; break;
        case kWmszLeft: r->left = r->right - width; break;
        case kWmszTop: r->top = r->bottom - height; break;
        case kWmszBottom: r->bottom = r->top + height; break;
        default: break;
      }
      return 1;
    }
    case kvp::WM_MOUSEMOVE:
      if (fn_toolgroup* g = first_group(w); g && g->pressedId == FN_TB_DRAGGING) {
        const Point p = point();
        FN_ToolDragMove(w, p.x, p.y);
        return 0;
      }
      break;
    case kvp::WM_LBUTTONUP:
      if (fn_toolgroup* g = first_group(w); g && g->pressedId == FN_TB_DRAGGING) {
        // The mark is cleared before the capture goes, because releasing it sends messages to this
        // window at once.
        g->pressedId = kIdle;
        usr::release_capture();
        const Point p = point();
        // Docking a floating group destroys this window, so w and g must not be used after this
        // call.
        FN_ToolDragDrop(w, p.x, p.y);
        return 0;
      }
      break;
    default: break;
  }
  return FN_ToolBarBarProc(w, m, wp, lp);
}

}  // extern "C"
