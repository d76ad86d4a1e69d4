// Drag and drop of script controls.
#include "vm/window/fndrag.h"

#include <array>
#include <cstring>

#include "base/controls/imagelist/imagelist.h"
#include "base/controls/listview/listview.h"
#include "base/controls/treeview/treeview.h"
#include "base/render/ctldata.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/ui/input.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/sysparams.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnres.h"
#include "vm/window/fnrun.h"
#include "vm/window/fntask.h"
#include "vm/window/fnwindowwnd.h"

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;

namespace {

constexpr std::uint32_t kDragAuto = 12;  // a control's `dragauto` attribute
constexpr std::uint32_t kLvmGetNextItem = 0x100C, kLvmGetSelectedCount = 0x1032;
constexpr std::int32_t kLvirIcon = 1, kLvirLabel = 2;

// kInit and kEnd matter to the image outline, which has a session to open and close; the two
// inverted outlines skip them. kHide keeps the window an outline was drawn on, kRemove forgets it
// as well.
enum Mode { kInit = 0, kShow = 1, kMove = 2, kHide = 3, kEnd = 4, kRemove = 5 };

// One outline kind: where it is drawn and whether it shows now.
struct Shown {
  // An inverted outline has to be erased on the window it was drawn on, so this is kept even after
  // the cursor has moved over another top window.
  kvp::HWND on = nullptr;
  bool shown = false;
};

// The drag of this thread. Rectangles and points are kept in screen
// coordinates and mapped into the drawing window when drawn.
struct Drag {
  ob_this* session = nullptr;
  kvp::HWND source = nullptr;
  // The window that took the last event, and so the one a drop goes to; null while no window with
  // a record is under the cursor.
  kvp::HWND target = nullptr;
  // 1 just while the drop event is being sent. Moves and further drops are refused in that time.
  std::int32_t dropping = 0;
  // 1 when the stock arrow is the drag cursor and an outline follows it, 0 when the control's own
  // icon is the cursor.
  std::int32_t outline = 0;
  kvp::HPEN pen = nullptr;
  gdi::Rect rect{};
  // The screen point at which `rect` was last placed; the next shift is measured from here.
  gdi::Point last{};
  // The grab point inside the drag image: the mouse position less the image's upper left corner.
  gdi::Point hot{};
  gdi::Point start{};
  gdi::Point regionOffset{};  // the region's origin from the rectangle's corner
  kvp::HCURSOR dragCursor = nullptr;
  kvp::HCURSOR noDropCursor = nullptr;
  HKVIMAGELIST images = nullptr;
  kvp::HRGN region = nullptr;  // the one-pixel frame of the dragged items
  // Set while FN_DragEnd runs, because letting the capture go can call back into this code before
  // the outlines are erased.
  bool ending = false;
  bool clearAfterEnd = false;  // the capture change of the end's own release cancels the drag
  // Bookkeeping of the events and the outlines.
  kvp::HWND lastEvent = nullptr;
  // Set before an event is sent, while `lastEvent` follows after it.
  kvp::HWND currentEvent = nullptr;
  // 1 when the last move found no place to drop, 0 when it found one, -1 when no drag is being
  // followed.
  std::int32_t previousNoDrop = -1;
  Shown rectShown, regionShown, imageShown;
};
// One state for each thread. FN_DragBegin fills it, FN_DragMove follows the mouse with it, and
// FN_DragEnd frees its pen, region, image list and cursors but leaves source and target, which
// FN_DragDrop and FN_DragCancel clear afterwards.
thread_local Drag t;

// Each half is sign-extended, since a captured mouse reports negative client coordinates left of
// or above its window: 0x0014FFFB gives x = -5, y = 20, where a plain mask would give x = 65531.
gdi::Point unpack(kvp::LPARAM p) {
  return {static_cast<std::int16_t>(p & 0xFFFF), static_cast<std::int16_t>((p >> 16) & 0xFFFF)};
}

// The window with a control record under a screen point: windows without a
// record (foreign ones included) are passed through to their parents.
kvp::HWND window_under(gdi::Point screen, CTLDATA** record) {
  *record = nullptr;
  for (kvp::HWND w = usr::window_from_point(screen); w; w = usr::get_parent(w)) {
    if (CTLDATA* r = FN_GetCtlData(w)) {
      *record = r;
      return w;
    }
  }
  return nullptr;
}

// Shows the cursor for the point: 1 when no drop is possible there.
std::int32_t cursor_at(CTLDATA* r, gdi::Point screen) {
  // No record means a window outside the application or the bare desktop, where nothing could
  // receive the drop.
  if (!r || !r->hwnd) {
    usr::set_cursor(t.noDropCursor);
    return 1;
  }
  // Both halves are cut to 16 bits first, or a negative x would fill the upper half with ones and
  // destroy y.
  const kvp::LPARAM at = static_cast<kvp::LPARAM>((static_cast<std::uint32_t>(screen.y & 0xFFFF) << 16) |
                                                  static_cast<std::uint32_t>(screen.x & 0xFFFF));
  // The default procedure is asked directly, so the window's own procedure sees no hit test. A
  // caption or border answers something other than HTCLIENT and ends in the no-drop cursor.
  auto hit = usr::def_window_proc(r->hwnd, kvp::WM_NCHITTEST, 0, at);
  // A minimized window has no client area to hit, yet it can be dropped on.
  if (r->classId == FN_CLASS_WINDOW && usr::is_iconic(r->hwnd)) hit = kvp::HTCLIENT;
  // For a control a miss still counts as a hit, because window_under has already found it under
  // the point.
  if (r->classId != FN_CLASS_WINDOW && hit == kvp::HTNOWHERE) hit = kvp::HTCLIENT;
  if (hit == kvp::HTCLIENT) {
    usr::set_cursor(t.dragCursor);
    return 0;
  }
  usr::set_cursor(t.noDropCursor);
  return 1;
}

// Over foreign windows nothing is found, and the source's own top window stands in, so the outline
// has a window to be drawn on.
kvp::HWND top_under(gdi::Point screen) {
  CTLDATA* r = nullptr;
  kvp::HWND under = window_under(screen, &r);
  kvp::HWND top = FN_DragTopWindow(under);
  return top ? top : FN_DragTopWindow(t.source);
}

// DCX_LOCKWINDOWUPDATE lets the outline be drawn even while window updates are locked. The DC must
// go back through release_dc with the same window.
kvp::HDC outline_dc(kvp::HWND on) { return gdi::get_dc_ex(on, nullptr, kvp::DCX_CACHE | kvp::DCX_LOCKWINDOWUPDATE); }

// The rectangle outline by inversion: drawn twice, it is gone.
void draw_rect(kvp::HWND on) {
  kvp::HDC dc = outline_dc(on);
  if (!dc) return;
  gdi::Rect r = t.rect;
  gdi::Point corner{r.left, r.top};
  // Just the corner is mapped; width and height are the same in both coordinate systems.
  usr::screen_to_client(on, &corner);
  const std::int32_t w = r.right - r.left, h = r.bottom - r.top;
  // R2_NOT inverts the pixels below whatever the pen's colour, so only the pen's width shows. A
  // second call with the same `t.rect` on the same window restores them.
  gdi::set_rop2(dc, kvp::R2_NOT);
  kvp::HGDIOBJ pen = gdi::select_object(dc, t.pen);
  // Without the null brush the inside of the rectangle would be inverted too.
  kvp::HGDIOBJ brush = gdi::select_object(dc, gdi::get_stock_object(kvp::NULL_BRUSH));
  gdi::rectangle(dc, corner.x, corner.y, corner.x + w, corner.y + h);
  // The old objects go back before the DC is released: the pen belongs to the drag and FN_DragEnd
  // deletes it, which must not happen while it is selected.
  gdi::select_object(dc, brush);
  gdi::select_object(dc, pen);
  gdi::release_dc(on, dc);
}

// The frame of the dragged items, inverted through the pattern brush.
void draw_region(kvp::HWND on) {
  kvp::HDC dc = outline_dc(on);
  if (!dc) return;
  gdi::Point corner{t.rect.left + t.regionOffset.x, t.rect.top + t.regionOffset.y};
  usr::screen_to_client(on, &corner);
  // A copy is moved, because offset_rgn changes its region in place and `t.region` has to keep its
  // own origin for the next drawing.
  kvp::HRGN clip = gdi::create_rect_rgn(0, 0, 0, 0);
  gdi::combine_rgn(clip, t.region, nullptr, kvp::RGN_COPY);
  gdi::offset_rgn(clip, corner.x, corner.y);
  gdi::select_clip_rgn(dc, clip);
  // The brush is borrowed from the task state, or is a stock object, so it is not deleted here.
  const FnTaskState* task = kvvm::fn::task_state(t.session);
  kvp::HBRUSH pattern = task && task->ditherBrush ? task->ditherBrush
                                                  : static_cast<kvp::HBRUSH>(gdi::get_stock_object(kvp::GRAY_BRUSH));
  kvp::HGDIOBJ brush = gdi::select_object(dc, pattern);
  gdi::Rect box{};
  gdi::get_rgn_box(clip, &box);
  // PATINVERT combines pattern and screen by exclusive or, so a second pass erases the first. The
  // blit covers the whole bounding box, and the clip region confines it to the frame's pixels.
  gdi::pat_blt(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, kvp::PATINVERT);
  gdi::select_object(dc, brush);
  // The DC lets go of its clipping before it returns to the cache.
  gdi::select_clip_rgn(dc, nullptr);
  gdi::delete_object(clip);
  gdi::release_dc(on, dc);
}

void shift(gdi::Rect& r, std::int32_t dx, std::int32_t dy) {
  r.left += dx;
  r.right += dx;
  r.top += dy;
  r.bottom += dy;
}

// The image list's drag calls count from the window's outer corner, not from its client area. With
// the window at (100, 50) the screen point (130, 90) becomes (30, 40).
gdi::Point image_point(kvp::HWND on, gdi::Point screen) {
  gdi::Rect wr{};
  usr::get_window_rect(on, &wr);
  return {screen.x - wr.left, screen.y - wr.top};
}

// Steps one inverted outline. `draw` reads `t.rect`, so every erase has to come before the
// rectangle is shifted, and each drawing must be matched by exactly one erase; `s.shown` keeps
// that count.
void xor_outline(Shown& s, void (*draw)(kvp::HWND), std::int32_t mode, kvp::HWND top, gdi::Point screen) {
  switch (mode) {
    case kShow:
    case kMove:
      // Showing what shows already changes nothing; a move erases first.
      if (s.shown && mode == kShow) return;
      // Erased on the window it was drawn on, with the rectangle still in its old place; `top` may
      // already be another window.
      if (s.shown) draw(s.on);
      // Moves by the distance since the last placement: from (100, 100) to (110, 95) the rectangle
      // goes 10 right and 5 up. Hiding leaves `t.last` alone, so the next showing makes up the
      // whole distance covered while hidden.
      shift(t.rect, screen.x - t.last.x, screen.y - t.last.y);
      t.last = screen;
      draw(top);
      s = {top, true};
      return;
    case kHide:
    case kRemove:
      if (s.shown) draw(s.on);
      s.shown = false;
      if (mode == kRemove) s.on = nullptr;
      return;
    default: return;
  }
}

// The current cursor drawn into the drag image, its hot spot on the image's.
void merge_cursor() {
  // Whatever cursor is current gets merged, so FN_DragBegin must have set the wanted one before
  // the outline is initialised.
  kvp::HCURSOR cursor = usr::get_cursor();
  gdi::IconInfo info{};
  if (!cursor || !gdi::get_icon_info(reinterpret_cast<kvp::HICON>(cursor), &info)) return;
  const std::int32_t cx = gdi::get_system_metrics(kvp::SM_CXCURSOR), cy = gdi::get_system_metrics(kvp::SM_CYCURSOR);
  if (HKVIMAGELIST one = KVImageList_Create(cx, cy, ILC_MASK | ILC_COLOR32, 1, 0)) {
    if (KVImageList_ReplaceIcon(one, -1, reinterpret_cast<kvp::HICON>(cursor)) >= 0) {
      // The offset puts both hot spots on one pixel: with the image's at (20, 12) and the cursor's
      // at (5, 4), the cursor is placed at (15, 8).
      KVImageList_SetDragCursorImage(one, 0, t.hot.x - static_cast<std::int32_t>(info.xHotspot),
                                     t.hot.y - static_cast<std::int32_t>(info.yHotspot));
    }
    KVImageList_Destroy(one);
  }
  // get_icon_info hands out new bitmaps that the caller owns. A monochrome cursor has no colour
  // bitmap, hence the tests.
  if (info.hbmMask) gdi::delete_object(info.hbmMask);
  if (info.hbmColor) gdi::delete_object(info.hbmColor);
}

// The image list library keeps one drag session: begin, enter a window, move, leave it, end. This
// maps the modes onto that order and hides the real cursor while the image, which carries a copy
// of it, is visible.
void image_outline(std::int32_t mode, kvp::HWND top, gdi::Point screen) {
  Shown& s = t.imageShown;
  switch (mode) {
    case kInit:
      KVImageList_BeginDrag(t.images, 0, t.hot.x, t.hot.y);
      // Has to follow BeginDrag, as the cursor is merged into the drag image that call sets up.
      merge_cursor();
      return;
    case kShow:
    case kMove: {
      if (s.shown && s.on == top) {
        const gdi::Point p = image_point(top, screen);
        KVImageList_DragMove(p.x, p.y);
        return;
      }
      // The cursor came over another top window, so the image leaves the old one before it enters
      // the new one.
      if (s.shown) KVImageList_DragLeave(s.on);
      const gdi::Point p = image_point(top, screen);
      KVImageList_DragEnter(top, p.x, p.y);
      // show_cursor keeps a counter. It is lowered just on the change from hidden to shown, so
      // passing between windows does not lower it twice and the single call on hiding brings the
      // cursor back.
      if (!s.shown) usr::show_cursor(false);
      s = {top, true};
      return;
    }
    case kHide:
    case kRemove:
      if (s.shown) {
        KVImageList_DragLeave(s.on);
        usr::show_cursor(true);
      }
      s.shown = false;
      if (mode == kRemove) s.on = nullptr;
      return;
    // Expects the image to be hidden already; FN_DragEnd runs kHide before kEnd.
    case kEnd: KVImageList_EndDrag(); return;
    default: return;
  }
}

// Every outline that exists, in one mode, at the cursor's screen point.
void outline(std::int32_t mode, gdi::Point screen) {
  const kvp::HWND top = top_under(screen);
  // The rectangle starts as the source's own and then moves by the mouse's steps, which keeps the
  // distance between cursor and corner as it was when the drag began.
  if (mode == kInit) {
    t.last = screen;
    usr::get_window_rect(t.source, &t.rect);
  }
  // A drag has one outline: the rectangle, the items' frame or an image.
  if (t.pen) xor_outline(t.rectShown, draw_rect, mode, top, screen);
  if (t.region) xor_outline(t.regionShown, draw_region, mode, top, screen);
  if (t.images) image_outline(mode, top, screen);
}

bool any_outline() { return t.pen || t.region || t.images; }

// Windows get a private message themselves; a control's event goes to its parent as WM_COMMAND,
// with the code in the high word, the control's id in the low word and its handle in lParam. A
// drop (0xA00) on a kind 2 control with id 11 gives wParam 0x0A00000B.
void send(kvp::HWND window, CTLDATA* r, std::int32_t event) {
  if (r->classId == FN_CLASS_WINDOW) {
    usr::send_message(window, kvvm::fn::drag_code(-1, event), 0, 0);
    return;
  }
  const std::uint32_t code = kvvm::fn::drag_code(r->kind, event);
  // Kinds without drag codes get nothing, rather than a WM_COMMAND with notification code 0.
  if (!code) return;
  const auto id = static_cast<std::uint16_t>(usr::get_dlg_ctrl_id(window));
  usr::send_message(usr::get_parent(window), kvp::WM_COMMAND, (static_cast<kvp::WPARAM>(code) << 16) | id,
                    reinterpret_cast<kvp::LPARAM>(window));
}

// The frame region (one pixel inside the edge) of the items' rectangles.
kvp::HRGN frame_of(kvp::HRGN area) {
  // Intersecting the area with itself moved one pixel each way keeps the pixels whose four
  // neighbours are all inside. A 10 by 6 block keeps 8 by 4, and the difference is a frame of 28
  // pixels.
  kvp::HRGN inner = gdi::create_rect_rgn(0, 0, 0, 0);
  gdi::combine_rgn(inner, area, nullptr, kvp::RGN_COPY);
  const std::int32_t steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (const auto& s : steps) {
    kvp::HRGN moved = gdi::create_rect_rgn(0, 0, 0, 0);
    gdi::combine_rgn(moved, area, nullptr, kvp::RGN_COPY);
    gdi::offset_rgn(moved, s[0], s[1]);
    gdi::combine_rgn(inner, inner, moved, kvp::RGN_AND);
    gdi::delete_object(moved);
  }
  // The result is written into `area`, so the caller goes on owning the one handle it passed in.
  gdi::combine_rgn(area, area, inner, kvp::RGN_DIFF);
  gdi::delete_object(inner);
  return area;
}

// What a list view or tree view drags: the image of one item or the frame
// of several.
void dragged_items(kvp::HWND w, CTLDATA* r, gdi::Point mouse) {
  if (r->classId == FN_CLASS_LISTVIEW) {
    const auto focused = static_cast<std::int32_t>(usr::send_message(w, kLvmGetNextItem, static_cast<kvp::WPARAM>(-1), kvp::LVNI_FOCUSED));
    // With no focused item neither image nor region is made, and FN_DragBegin falls back to the
    // rectangle.
    if (focused < 0) return;
    if (usr::send_message(w, kLvmGetSelectedCount, 0, 0) < 2) {
      gdi::Point origin{};
      // The control writes the image's upper left corner to `origin`. The image list belongs to
      // the drag from here on, and FN_DragEnd destroys it.
      t.images = reinterpret_cast<HKVIMAGELIST>(
          usr::send_message(w, LVM_CREATEDRAGIMAGE, static_cast<kvp::WPARAM>(focused), reinterpret_cast<kvp::LPARAM>(&origin)));
      // With the mouse at (20, 30) and the image at (4, 18) the hot spot is (16, 12).
      t.hot = {mouse.x - origin.x, mouse.y - origin.y};
      return;
    }
    kvp::HRGN area = gdi::create_rect_rgn(0, 0, 0, 0);
    // The search starts before the first item with -1, goes on after the item just found, and ends
    // when the reply is negative.
    for (auto i = static_cast<std::int32_t>(usr::send_message(w, kLvmGetNextItem, static_cast<kvp::WPARAM>(-1), kvp::LVNI_SELECTED)); i >= 0;
         i = static_cast<std::int32_t>(usr::send_message(w, kLvmGetNextItem, static_cast<kvp::WPARAM>(i), kvp::LVNI_SELECTED))) {
      for (std::int32_t part : {kLvirIcon, kLvirLabel}) {
        // The message reads the wanted part from `left` and then overwrites the rectangle, so a
        // fresh one is built for each request.
        gdi::Rect item{part, 0, 0, 0};
        if (!usr::send_message(w, LVM_GETITEMRECT, static_cast<kvp::WPARAM>(i), reinterpret_cast<kvp::LPARAM>(&item))) continue;
        kvp::HRGN one = gdi::create_rect_rgn_indirect(&item);
        gdi::combine_rgn(area, area, one, kvp::RGN_OR);
        gdi::delete_object(one);
      }
    }
    // The rectangles are united first, so the frame follows the outer edge and draws no line where
    // two of them touch.
    t.region = frame_of(area);
    return;
  }
  if (r->classId == FN_CLASS_TREEVIEW) {
    auto item = static_cast<kvp::LPARAM>(usr::send_message(w, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (!item) return;
    t.images = reinterpret_cast<HKVIMAGELIST>(usr::send_message(w, TVM_CREATEDRAGIMAGE, 0, item));
    gdi::Rect text{};
    std::memcpy(&text, &item, sizeof item);  // the item goes in the rectangle's first words
    usr::send_message(w, TVM_GETITEMRECT, 1, reinterpret_cast<kvp::LPARAM>(&text));
    std::int32_t cx = 0, cy = 0;
    if (t.images) KVImageList_GetIconSize(t.images, &cx, &cy);
    t.hot = {mouse.x - (text.left - cx), mouse.y - text.top};
  }
}

void release_cursor(kvp::HCURSOR& c, bool destroyUnshared) {
  if (!c) return;
  // FN_ResRelease is tried first; a cursor it does not accept is destroyed if the caller says so.
  // The drag cursor may be a private copy of an icon and needs that, while the no-drop cursor
  // comes from the resource functions.
  if (!FN_ResRelease(t.session, c) && destroyUnshared) gdi::destroy_cursor(c);
  c = nullptr;
}

}  // namespace

namespace kvvm::fn {

// The old cursor is released before the new one is made, and FN_DragSetCursor then shows the new
// one and takes over its outline flag.
void drag_renew_cursor(ob_this* s, const char16_t* iconName) {
  if (!t.source) return;
  release_cursor(t.dragCursor, true);
  std::int32_t outline = 0;
  t.dragCursor = FN_DragCreateCursor(s ? s : t.session, t.source, iconName, &outline);
  FN_DragSetCursor(t.source, outline);
}

std::uint32_t drag_code(std::int32_t kind, std::int32_t event) {
  // DragEnter, DragWithin, DragLeave, DragDrop.
  static constexpr std::uint32_t kCodes[][4] = {
      {0x802, 0x804, 0x803, 0x801},   // windows (private messages)
      {0, 0, 0, 0},                   // kind 0: drawing objects
      {0x13, 0x15, 0x14, 0x12},       {0xA01, 0xA03, 0xA02, 0xA00}, {0x15, 0x17, 0x16, 0x14},
      {0x60E, 0x610, 0x60F, 0x60D},   {0x11, 0x13, 0x12, 0x10},     {0x16, 0x18, 0x17, 0x15},
      {0x1A, 0x1C, 0x1B, 0x19},       {0, 0, 0, 0},                 {0x20, 0x21, 0x22, 0x23},
  };
  // Both tables below are indexed with the event, so this test comes first. It also turns away
  // FN_DragFireEvent's special codes -2 and -1.
  if (event < 0 || event > 3) return 0;
  // Ten kinds share one set of codes.
  if (kind >= 10 && kind <= 19) return std::array<std::uint32_t, 4>{0x5B, 0x5D, 0x5C, 0x5A}[event];
  if (kind < -1 || kind > 9) return 0;
  // Row 0 belongs to kind -1, hence the shift by one: kind 1 with event 3 reads row 2, column 3,
  // which is 0x12.
  return kCodes[kind + 1][event];
}

kvp::HWND drag_source() { return t.source; }
gdi::Point drag_start() { return t.start; }
kvp::HWND drag_target() { return t.target; }
// Tells which outline object exists, even while it is hidden over a place that takes no drop.
std::int32_t drag_outline_kind() {
  if (t.pen) return FN_DRAG_OUTLINE_RECT;
  if (t.region) return FN_DRAG_OUTLINE_REGION;
  return t.images ? FN_DRAG_OUTLINE_IMAGE : FN_DRAG_OUTLINE_NONE;
}

}  // namespace kvvm::fn

extern "C" {

kvp::HWND FN_DragTopWindow(kvp::HWND window) {
  for (kvp::HWND w = window; w; w = usr::get_parent(w)) {
    if (usr::get_class_name(w).starts_with(u"FNWN")) return w;
  }
  return nullptr;
}

kvp::HCURSOR FN_DragCreateCursor(ob_this* s, kvp::HWND window, const char16_t* iconName, std::int32_t* outline) {
  kvp::HCURSOR cursor = nullptr;
  if (iconName && *iconName) {
    if (kvp::HICON icon = FN_ResCreateIcon(s, window, iconName, 0, 0)) {
      // The cursor is a copy, so the icon can be released at once and the caller has a handle of
      // its own to destroy.
      cursor = reinterpret_cast<kvp::HCURSOR>(gdi::copy_icon(icon));
      FN_ResRelease(s, icon);
    }
  }
  // Reached with no name, an empty one, or one that yields no icon. This cursor comes from the
  // resource functions, not from a copy, which is the difference release_cursor deals with.
  if (!cursor) {
    cursor = FN_ResCreateCursor(s, window, u"arrow!", 0);
    if (outline) *outline = 1;
  } else if (outline) {
    *outline = 0;
  }
  return cursor;
}

std::int32_t FN_DragIsAuto(kvp::HWND window) {
  // During a drag the answer is 1 for every window, whatever its own attribute says.
  if (t.source && !t.dropping) return 1;
  CTLDATA* r = FN_GetCtlData(window);
  if (!r || r->classId == FN_CLASS_WINDOW || r->classId == FN_CLASS_DATASTORE || r->kind == 0 || r->kind == 8) return 0;
  auto* s = static_cast<ob_this*>(r->task);
  // The attribute is read from the live object when there is one; the record's flag serves
  // controls without an object.
  if (s && r->object) return ob_get_int_field(s, r->object, kDragAuto) != 0 ? 1 : 0;
  return r->dragAuto ? 1 : 0;
}

kvp::HWND FN_DragFireEvent(kvp::HWND window, CTLDATA* r, std::int32_t code) {
  // Nothing with a record lies below. The last window gets one leave event, and since both fields
  // are then cleared, further moves out there send nothing.
  if (!r) {
    if (t.lastEvent && t.lastEvent != window) {
      // The record is looked up again because the window may have lost it since its last event.
      if (CTLDATA* last = FN_GetCtlData(t.lastEvent)) send(t.lastEvent, last, kvvm::fn::FN_DRAG_LEAVE);
    }
    t.lastEvent = t.currentEvent = nullptr;
    return nullptr;
  }
  std::int32_t event = code;
  if (code == -2) {
    // A start forgets windows left over from an earlier drag, so no stray leave event goes out
    // before the source's enter.
    t.lastEvent = t.currentEvent = nullptr;
    event = kvvm::fn::FN_DRAG_ENTER;
  } else if (code == -1) {
    if (window == t.currentEvent) {
      event = kvvm::fn::FN_DRAG_WITHIN;
    } else {
      if (t.lastEvent) {
        // The old window hears of the leave before the new one hears of the enter: moving from a
        // to b gives "a leave", then "b enter".
        if (CTLDATA* last = FN_GetCtlData(t.lastEvent)) send(t.lastEvent, last, kvvm::fn::FN_DRAG_LEAVE);
      }
      t.lastEvent = nullptr;
      event = kvvm::fn::FN_DRAG_ENTER;
    }
  }
  // Set before sending, so a move handled while this event is still running counts as being within
  // the window and does not enter it a second time.
  t.currentEvent = window;
  send(window, r, event);
  t.lastEvent = window;
  return window;
}

std::int32_t FN_DragBegin(kvp::HWND window, kvp::LPARAM point) {
  // A drag whose source lost the capture is dead; it is ended here so that it does not block the
  // new one.
  if (t.source && usr::get_capture() != t.source) {
    FN_DragEnd(t.source);
    t.source = t.target = nullptr;
  }
  if (t.source) return -1;
  CTLDATA* r = FN_GetCtlData(window);
  if (!r) return 0;
  // Pending painting is done first. Painted later, it would cover part of an inverted outline, and
  // the erasing pass would then leave marks.
  usr::update_window(window);
  // From here the mouse messages come to the source, wherever the cursor goes.
  usr::set_capture(window);
  t.source = t.target = window;
  t.session = FN_WndGetTaskContext(window);
  t.dragCursor = FN_DragCreateCursor(t.session, window, r->dragIconName, &t.outline);
  t.noDropCursor = FN_ResCreateCursor(t.session, window, u"nosymbol!", 0);
  t.pen = nullptr;
  t.images = nullptr;
  t.region = nullptr;
  t.rectShown = t.regionShown = t.imageShown = Shown{};
  const gdi::Point mouse = unpack(point);
  dragged_items(window, r, mouse);
  // The item rectangles count from the client area, but `t.rect` begins at the window's outer
  // corner. The offset is the border between them: an outer left edge at 100 and a client edge at
  // 102 give 2.
  if (t.region) {
    gdi::Point client{0, 0};
    usr::client_to_screen(window, &client);
    gdi::Rect wr{};
    usr::get_window_rect(window, &wr);
    t.regionOffset = {client.x - wr.left, client.y - wr.top};
  }
  if (!t.images && !t.region) {
    t.pen = gdi::create_pen(kvp::PS_INSIDEFRAME, 2 * gdi::get_system_metrics(kvp::SM_CXBORDER), 0x808080);
  }
  gdi::Point screen = mouse;
  usr::client_to_screen(window, &screen);
  t.start = screen;
  // Sets the drag cursor before the outline is initialised, since the image outline copies the
  // current cursor into itself.
  cursor_at(r, screen);
  if (any_outline()) {
    // With an icon of its own the drag shows no outline yet, but one is prepared in case the icon
    // is taken away during the drag. The arrow is current for that moment so that it, and not the
    // icon, is merged into the image.
    if (!t.outline) {
      kvp::HCURSOR arrow = FN_ResCreateCursor(t.session, window, u"arrow!", 0);
      kvp::HCURSOR before = usr::set_cursor(arrow);
      outline(kInit, screen);
      usr::set_cursor(before);
      FN_ResRelease(t.session, arrow);
    } else {
      // The window is raised before the outline is drawn, as the repainting this causes would
      // damage an outline already there. It is not activated.
      if (kvp::HWND top = FN_DragTopWindow(window)) {
        usr::set_window_pos(top, kvp::HWND_TOP, 0, 0, 0, 0,
                            kvp::SWP_NOSIZE | kvp::SWP_NOMOVE | kvp::SWP_NOACTIVATE | kvp::SWP_FRAMECHANGED);
      }
      outline(kInit, screen);
      outline(kShow, screen);
    }
  }
  // The start counts as a place to drop, so the first move over such a place is a plain kMove.
  t.previousNoDrop = 0;
  // Sent last, when the whole state is set up, because the handler can run script that asks for
  // it.
  FN_DragFireEvent(window, r, -2);
  return 1;
}

std::int32_t FN_DragMove(kvp::HWND window, kvp::LPARAM point) {
  if (!t.source || t.dropping) {
    t.previousNoDrop = -1;
    return 0;
  }
  // Without the capture the source no longer sees every mouse message, so the drag is given up
  // with no drop.
  if (usr::get_capture() != t.source || window != t.source) {
    FN_DragEnd(t.source);
    t.source = t.target = nullptr;
    t.previousNoDrop = -1;
    return 0;
  }
  gdi::Point screen = unpack(point);
  usr::client_to_screen(window, &screen);
  CTLDATA* r = nullptr;
  kvp::HWND under = window_under(screen, &r);
  const std::int32_t noDrop = cursor_at(r, screen);
  const std::int32_t before = t.previousNoDrop == 1 ? 1 : 0;
  // Drop possible now and before: move. Possible now but not before: show. No longer possible:
  // hide. Impossible both times: nothing to do, as the outline is hidden already.
  if (t.outline && !(noDrop && before)) {
    outline(!noDrop && !before ? kMove : !noDrop ? kShow : kHide, screen);
  }
  t.previousNoDrop = noDrop;
  // The image is taken off while the event runs, because the handler may paint below it and the
  // image would later put back outdated pixels. It returns to the same window afterwards.
  const kvp::HWND imageOn = t.imageShown.shown ? t.imageShown.on : nullptr;
  if (imageOn) KVImageList_DragLeave(imageOn);
  kvp::HWND fired = FN_DragFireEvent(under, r, -1);
  if (imageOn) {
    const gdi::Point p = image_point(imageOn, screen);
    KVImageList_DragEnter(imageOn, p.x, p.y);
  }
  t.target = fired;
  return 1;
}

std::int32_t FN_DragEnd(kvp::HWND) {
  if (!t.source) return -1;
  // Reached again through a capture change caused by the release below; the outer call finishes
  // the work.
  if (t.ending) return 1;
  t.ending = true;
  if (usr::get_capture() == t.source) usr::release_capture();
  usr::set_cursor(nullptr);
  gdi::Point screen{};
  usr::get_cursor_pos(&screen);
  // The outlines are erased while the pen, region and image list that draw them still exist.
  if (any_outline()) {
    outline(kHide, screen);
    outline(kEnd, screen);
  }
  if (t.region) gdi::delete_object(t.region);
  if (t.images) KVImageList_Destroy(t.images);
  if (t.pen) gdi::delete_object(t.pen);
  t.region = nullptr;
  t.images = nullptr;
  t.pen = nullptr;
  release_cursor(t.dragCursor, true);
  release_cursor(t.noDropCursor, false);
  t.ending = false;
  // The capture change that arrived during the release could not clear these fields then; it is
  // made up for now that nothing here needs the source.
  if (t.clearAfterEnd) {
    t.clearAfterEnd = false;
    t.source = t.target = nullptr;
  }
  return 1;
}

void FN_DragCancel(kvp::HWND window) {
  FN_DragEnd(window);
  t.source = t.target = nullptr;
}

void FN_DragCheckCapture(kvp::HWND window) {
  if (!t.source || usr::get_capture() == t.source) return;
  // FN_DragEnd still needs the source to find a window for erasing, so the clearing is put off
  // until it is done.
  if (t.ending) {
    t.clearAfterEnd = true;
    return;
  }
  FN_DragCancel(window);
}

std::int32_t FN_DragDrop(kvp::HWND window) {
  if (!t.source || t.dropping) return -1;
  // Copied first, because ending the drag can clear both fields.
  const kvp::HWND source = t.source, target = t.target;
  FN_DragEnd(window);
  if (target) {
    if (CTLDATA* r = FN_GetCtlData(target)) {
      // Ending the drag let the capture go, which forgets the source; the
      // drop event names what was dropped, so the source stays while it runs.
      t.source = source;
      // While the handler runs, FN_DragMove and FN_DragDrop refuse and FN_DragIsAuto goes back to
      // the control's own attribute.
      t.dropping = 1;
      send(target, r, kvvm::fn::FN_DRAG_DROP);
      t.dropping = 0;
    }
  }
  t.target = nullptr;
  t.source = nullptr;
  return 1;
}

void FN_DragSetCursor(kvp::HWND, std::int32_t outlineFlag) {
  if (!t.source) return;
  gdi::Point screen{};
  usr::get_cursor_pos(&screen);
  CTLDATA* r = nullptr;
  window_under(screen, &r);
  // The outline is removed while `t.outline` is still 1. In the other direction, from 0 to 1,
  // nothing is drawn here; the next FN_DragMove shows it.
  if (t.outline == 1 && outlineFlag == 0 && any_outline()) outline(kRemove, screen);
  t.outline = outlineFlag;
  cursor_at(r, screen);
}

}  // extern "C"
