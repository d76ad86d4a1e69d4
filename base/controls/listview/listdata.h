/*
 * Defines the record behind one list view, small rectangle helpers, and the functions through
 * which the three sources reach each other. Each of those functions takes the record, so what one
 * message leaves in it steers the next, as when a button press sets flags that the move and the
 * release read. Geometry is worked out late: code that needs item rectangles calls layout_if_dirty
 * first. Item rectangles are in list coordinates, and subtracting originX and originY turns them
 * into client coordinates.
 */
#pragma once
// The state of one list-view window, shared by its message handling
// (listview.cpp), its geometry, painting and scrolling (listlayout.cpp) and
// its keyboard, mouse, selection and label editing (listinput.cpp).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "base/controls/imagelist/imagelist.h"
#include "base/controls/listview/listmodel.h"
#include "base/controls/listview/listview.h"
#include "platform/gdi/types.h"

namespace kvshared::listview {

namespace gdi = kvp::gdi;

// These are the values of the low two style bits, as view_kind() reads them.
inline constexpr std::int32_t kIcon = 0, kReport = 1, kSmall = 2, kList = 3;
inline constexpr std::uint32_t kClrNone = 0xFFFFFFFFu;
inline constexpr std::uintptr_t kSearchTimer = 1000, kEditTimer = 1001;
inline constexpr std::int32_t kEditId = 1002, kHeaderId = 1003;

struct KVListViewData {
  kvp::HWND window = nullptr;
  std::uint32_t style = 0;
  kvp::COLORREF background = 0, text = 0, textBackground = 0;
  kvp::HBRUSH brush = nullptr;
  kvp::HFONT font = nullptr;
  bool redraw = true;
  bool dirty = true;      // layout
  bool barsDirty = true;  // scroll bars
  kvp::HWND header = nullptr;
  std::int32_t headerHeight = 0;
  // Null while no label is being edited. It is set once the parent has agreed to the edit and
  // cleared before the edit window is destroyed.
  kvp::HWND edit = nullptr;
  // Nonzero while a click is waiting to turn into a label edit.
  std::uintptr_t editTimer = 0;
  // True when a press has already had another effect, such as giving the list the focus; its
  // release then starts no label edit.
  bool consumed = true;
  // Client coordinates, not sorted: a drag up or left leaves bottom below top or right below left
  // in value.
  gdi::Rect marquee{};  // press point (left, top) and current point (right, bottom)
  bool marqueeOn = false;
  bool itemPress = false;
  // A Control press waits here for the release, which toggles the item unless a drag began.
  bool pendingControl = false;
  gdi::Point press{};
  std::int32_t resizeX = -1;  // the column-resize line, -1 when not drawn
  std::int32_t resizeColumn = 0;
  HKVIMAGELIST normal = nullptr, small = nullptr, state = nullptr;
  std::int32_t normalW = 1, normalH = 1, largeW = 1, largeH = 1;
  std::int32_t smallW = 1, smallH = 1, cellW = 1, cellH = 1;
  std::int32_t stateW = 1, stateH = 1;
  bool ownStateList = false;  // made for check boxes
  // Nonzero while typed characters still extend search.
  std::uintptr_t searchTimer = 0;
  std::u16string search;
  gdi::Rect client{};
  std::int32_t originX = 0, originY = 0;
  gdi::Rect view{};
  bool focus = false;
  std::int32_t hwheel = 0, vwheel = 0;
  std::uint32_t exStyle = 0;
  std::uint32_t bkFlags = 0;
  kvp::HBITMAP bkBitmap = nullptr;
  std::u16string bkUrl;
  std::int32_t bkX = 0, bkY = 0;
  std::unique_ptr<ListModel> model;

  std::int32_t view_kind() const { return static_cast<std::int32_t>(style & 3); }
};

// Extended styles kept in the stored word.
inline constexpr std::uint32_t LVS_EX_GRIDLINES = 0x1, LVS_EX_CHECKBOXES = 0x4, LVS_EX_FULLROWSELECT = 0x20;

// ---- Rectangles ----
inline bool rect_empty(const gdi::Rect& r) { return r.right <= r.left || r.bottom <= r.top; }
// An empty rectangle adds nothing, so it does not stretch the result to the origin: {0,0,0,0} and
// {10,10,30,20} give the latter.
inline gdi::Rect rect_union(const gdi::Rect& a, const gdi::Rect& b) {
  if (rect_empty(a)) return b;
  if (rect_empty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}
// Edges that only touch do not meet: {0,0,10,10} and {10,0,20,10} give false.
inline bool rect_meets(const gdi::Rect& a, const gdi::Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
inline gdi::Rect rect_offset(gdi::Rect r, std::int32_t dx, std::int32_t dy) {
  r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
  return r;
}
// Shared edges count as inside, so a row that ends exactly at the client's bottom is fully
// visible.
inline bool rect_inside(const gdi::Rect& in, const gdi::Rect& out) {
  return in.left >= out.left && in.top >= out.top && in.right <= out.right && in.bottom <= out.bottom;
}

// ---- listview.cpp ----
kvp::LRESULT notify(KVListViewData* d, kvp::NmHdr* hdr, std::uint32_t code);
// The parent's answer comes back; for LVN_ITEMCHANGING a nonzero one makes change_state drop the
// change.
kvp::LRESULT notify_item(KVListViewData* d, std::uint32_t code, std::int32_t item, std::uint32_t newState = 0,
                         std::uint32_t oldState = 0, std::uint32_t changed = 0, gdi::Point action = {});

// ---- listlayout.cpp ----
void forget_measures(KVListViewData* d);
void measure_cells(KVListViewData* d, kvp::HDC dc);
void layout(KVListViewData* d);
void layout_if_dirty(KVListViewData* d);
void update_scroll_bars(KVListViewData* d);
kvp::LRESULT scroll_by(KVListViewData* d, std::int32_t dx, std::int32_t dy, bool update);
kvp::LRESULT scroll_message(KVListViewData* d, bool vertical, std::uint32_t code, std::int32_t thumb);
kvp::LRESULT wheel(KVListViewData* d, kvp::WPARAM wp);
kvp::LRESULT ensure_visible(KVListViewData* d, std::int32_t item, bool partialOk, const gdi::Rect* extra = nullptr);
void invalidate_item(KVListViewData* d, std::int32_t item);
void update_item(KVListViewData* d, std::int32_t item);
kvp::LRESULT arrange(KVListViewData* d, std::uint32_t code);
kvp::LRESULT set_column_width(KVListViewData* d, std::int32_t column, std::int32_t width);
void size_column_to_content(KVListViewData* d, std::int32_t column);
void resize_line(KVListViewData* d, std::int32_t column, std::int32_t width, bool draw, bool erase);
kvp::LRESULT set_item_position(KVListViewData* d, std::int32_t item, gdi::Point p);
kvp::LRESULT item_rect(KVListViewData* d, std::int32_t item, gdi::Rect* r);
std::int32_t hit_test(KVListViewData* d, gdi::Point pt, std::uint32_t* flags);
void style_changed(KVListViewData* d, std::uint32_t style);
void paint(KVListViewData* d);
kvp::LRESULT erase_background(KVListViewData* d, kvp::HDC dc);
HKVIMAGELIST create_drag_image(KVListViewData* d, std::int32_t item, gdi::Point* out);
void size_changed(KVListViewData* d, std::int32_t width, std::int32_t height);
// Pair each call with release_font_dc, passing back the object stored in old.
kvp::HDC font_dc(KVListViewData* d, kvp::HGDIOBJ* old);
void release_font_dc(KVListViewData* d, kvp::HDC dc, kvp::HGDIOBJ old);

// ---- listinput.cpp ----
void change_state(KVListViewData* d, std::int32_t item, std::uint32_t state, std::uint32_t mask);
void clear_selection(KVListViewData* d);
void end_edit(KVListViewData* d);
void end_search(KVListViewData* d);
kvp::HWND edit_label(KVListViewData* d, std::int32_t item);
kvp::LRESULT edit_command(KVListViewData* d, kvp::WPARAM wp, kvp::LPARAM lp);
void key_down(KVListViewData* d, kvp::WPARAM key, kvp::LPARAM flags);
void on_char(KVListViewData* d, char16_t c);
void button_down(KVListViewData* d, kvp::LPARAM lp, bool right);
void button_up(KVListViewData* d, kvp::LPARAM lp);
void mouse_move(KVListViewData* d, kvp::WPARAM keys, kvp::LPARAM lp);
void double_click(KVListViewData* d, bool right);

}  // namespace kvshared::listview
