// The list-view window "KVListView32_100": its state, its messages over the
// item model and the parent's notifications; the geometry and painting are
// in listlayout.cpp, the keyboard and mouse in listinput.cpp.
#include "base/controls/listview/listview.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "base/controls/kvcontrols.h"
#include "base/controls/listview/listdata.h"
#include "base/controls/listview/listmodel.h"
#include "base/os/os.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/ui/input.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/timer.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;
using namespace kvshared::listview;

namespace kvshared::listview {

// Fills the header and sends WM_NOTIFY to the parent, whose answer is returned; without a parent
// the answer is 0. The header is the start of a larger record in most callers, and the parent
// reads that record through the same address. The record may live on the caller's stack, as the
// send returns only after the parent has answered.
kvp::LRESULT notify(KVListViewData* d, kvp::NmHdr* hdr, std::uint32_t code) {
  std::int32_t ctrlId = 0;
  kvp::HWND parent = usr::get_notify_target(d->window, &ctrlId);
  const auto id = static_cast<std::uint16_t>(ctrlId);
  hdr->hwndFrom = d->window;
  hdr->idFrom = id;
  hdr->code = code;
  if (!parent) return 0;
  return usr::send_message(parent, kvp::WM_NOTIFY, static_cast<kvp::WPARAM>(id), reinterpret_cast<kvp::LPARAM>(hdr));
}

// Fills a list-view record and passes it through notify. An index that names no item, such as -1,
// is still sent, with lParam left 0.
kvp::LRESULT notify_item(KVListViewData* d, std::uint32_t code, std::int32_t item, std::uint32_t newState,
                         std::uint32_t oldState, std::uint32_t changed, gdi::Point action) {
  kvp::NmListView nm{};
  nm.iItem = item;
  nm.uNewState = newState;
  nm.uOldState = oldState;
  nm.uChanged = changed;
  nm.ptAction = action;
  if (d->model->valid(item)) nm.lParam = d->model->item(item).lParam;
  return notify(d, &nm.hdr, code);
}

}  // namespace kvshared::listview

namespace {

// Messages without a constant of their own are matched as this base plus an offset: LVM_FIRST +
// 0x4D is 0x104D, LVM_INSERTITEMW.
constexpr std::uint32_t LVM_FIRST = 0x1000;

// The state of the list view this thread reached last. A list view's
// messages come in runs to one window (a fill, a sort, a paint), and each
// would otherwise ask the window manager for the window's extra bytes under
// its lock. The end of any list view makes every thread ask again; a window
// handle never names another window.
std::atomic<std::uint64_t> g_ended{0};
// An entry counts only while its ended value equals g_ended, so one increment of the counter
// outdates the entries of all threads without touching their storage.
struct LastReached {
  kvp::HWND window = nullptr;
  KVListViewData* data = nullptr;
  std::uint64_t ended = 0;
};
// With the initial-exec model the variable is read at a fixed offset from the thread pointer,
// without a call to find the block. It takes its room from the static thread storage, which is
// limited for a library loaded after the program has started.
[[gnu::tls_model("initial-exec")]] thread_local LastReached t_last;

// Answers from the thread's entry if window and counter match, and otherwise reads the pointer
// from the window's extra bytes. The result is null before WM_CREATE has stored the state and
// after WM_NCDESTROY has cleared it; null is not remembered.
KVListViewData* data_of(kvp::HWND w) {
  // Read before the extra bytes: if a list view ends between the two reads, the entry is stored
  // with the older count and fails the next comparison. Read afterwards, the count could make a
  // stale pointer look current.
  const std::uint64_t ended = g_ended.load(std::memory_order_acquire);
  if (w && t_last.window == w && t_last.ended == ended) return t_last.data;
  auto* d = reinterpret_cast<KVListViewData*>(usr::get_window_long_ptr(w, 0));
  if (d && d->window == w) t_last = LastReached{w, d, ended};
  return d;
}

// Before a list view's state goes.
void forget_reached(kvp::HWND w) {
  g_ended.fetch_add(1, std::memory_order_acq_rel);
  if (t_last.window == w) t_last = LastReached{};
}

// Must run after each change of the background. For kClrNone there is no brush and the field is
// null, which is also what WM_CTLCOLOREDIT then answers.
void make_brush(KVListViewData* d) {
  if (d->brush) gdi::delete_object(d->brush);
  d->brush = d->background == kClrNone ? nullptr : gdi::create_solid_brush(d->background);
}

// The layout is marked stale even while redrawing is off; only the invalidation is left out then.
// Functions that need positions call layout_if_dirty before they read them.
void changed(KVListViewData* d) {
  d->dirty = true;
  if (d->redraw) usr::invalidate_rect(d->window, nullptr, true);
}

// Builds the state in order of need: style and colours, the font, the model, then the cell
// measures, which are taken with a device context for that font. Returns null if the state can't
// be allocated; otherwise the caller owns it until destroy.
KVListViewData* create(kvp::HWND w) {
  auto* d = new (std::nothrow) KVListViewData();
  if (!d) return nullptr;
  d->window = w;
  // The clipping style is added to whatever the window was created with and written back, so that
  // the window and the copy in d->style agree.
  d->style = static_cast<std::uint32_t>(usr::get_window_long(w, kvp::GWL_STYLE)) | kvp::WS_CLIPSIBLINGS;
  usr::set_window_long(w, kvp::GWL_STYLE, static_cast<std::int32_t>(d->style));
  d->background = gdi::get_sys_color(kvp::COLOR_WINDOW);
  d->text = gdi::get_sys_color(kvp::COLOR_WINDOWTEXT);
  d->textBackground = d->background;
  d->font = static_cast<kvp::HFONT>(gdi::get_stock_object(kvp::ANSI_VAR_FONT));
  make_brush(d);
  // Both callbacks hold the bare state pointer. That works because the state owns the model, so
  // the model can't outlive what they point to.
  d->model = std::make_unique<ListModel>(
      [d](const ListItem& it, std::int32_t sub) {
        // The parent's text: LVN_GETDISPINFOW with a buffer of 260 characters.
        char16_t buffer[260] = {};
        kvp::NmLvDispInfo info{};
        info.item.mask = kvp::LVIF_TEXT;
        info.item.iItem = it.index;
        info.item.iSubItem = sub;
        info.item.state = it.state;
        // The parent may write into this buffer or put a pointer of its own in pszText, so the
        // text is read back through the record afterwards and not from the buffer.
        info.item.pszText = buffer;
        info.item.cchTextMax = 260;
        info.item.iImage = it.image;
        info.item.lParam = it.lParam;
        notify(d, &info.hdr, kvp::LVN_GETDISPINFOW);
        const char16_t* text = info.item.pszText;
        // A null pointer or the callback marker is no text to read: the marker is a special
        // pointer value and must not be followed.
        if (!text || text == kvp::LPSTR_TEXTCALLBACKW) return std::u16string();
        std::u16string out;
        // Stops at the terminator or after 259 characters, also for a string of the parent's own:
        // one of 300 characters gives its first 259.
        for (std::size_t i = 0; i < 259 && text[i]; ++i) out.push_back(text[i]);
        return out;
      },
      [d](std::uint32_t code, std::int32_t item, std::int32_t sub, kvp::LPARAM value) {
        kvp::NmListView nm{};
        nm.iItem = item;
        nm.iSubItem = sub;
        nm.lParam = value;
        notify(d, &nm.hdr, code);
      });
  // The low two bits of the style select the view; 1 is the report view.
  d->model->set_view(static_cast<std::int32_t>(d->style & 3));
  gdi::Rect r{};
  usr::get_client_rect(w, &r);
  d->client = r;
  kvp::HGDIOBJ old = nullptr;
  kvp::HDC dc = font_dc(d, &old);
  measure_cells(d, dc);
  release_font_dc(d, dc, old);
  return d;
}

// Without a list both sizes become 0, so a removed list leaves no old size behind.
void set_image_list(HKVIMAGELIST list, std::int32_t* w, std::int32_t* h) {
  std::int32_t cx = 0, cy = 0;
  if (list) KVImageList_GetIconSize(list, &cx, &cy);
  *w = cx;
  *h = cy;
}

// Destroys the state list only if the control made it; a list set by the caller stays in d->state.
// The flag is cleared in both cases, and the stored picture size is left for the caller of this
// function to update.
void drop_state_list(KVListViewData* d) {
  if (d->ownStateList && d->state) {
    KVImageList_Destroy(d->state);
    d->state = nullptr;
  }
  d->ownStateList = false;
}

// Frees what the state owns and then the state, with its model. No message may reach the state
// after this, so the window's pointer to it has to be cleared first.
void destroy(KVListViewData* d) {
  if (d->brush) gdi::delete_object(d->brush);
  if (d->searchTimer) usr::kill_timer(d->window, kSearchTimer);
  if (d->editTimer) usr::kill_timer(d->window, kEditTimer);
  // Goes before the style test, so that the control's own check boxes are freed even when the
  // image lists are shared. It also sets d->state to null, which keeps the block below from
  // destroying the same list again.
  drop_state_list(d);
  if (!(d->style & 0x40)) {  // LVS_SHAREIMAGELISTS
    if (d->normal) KVImageList_Destroy(d->normal);
    if (d->small) KVImageList_Destroy(d->small);
    if (d->state) KVImageList_Destroy(d->state);
  }
  delete d;
}

// Serves both sort messages. With no item or one item it answers 1 without asking the compare
// function or laying out anything.
kvp::LRESULT sort(KVListViewData* d, KVLVCompare compare, kvp::LPARAM value) {
  ListModel& m = *d->model;
  if (m.count() <= 1) return 1;
  const std::int32_t r = m.sort(compare, value);
  if (d->view_kind() == kIcon || d->view_kind() == kSmall) {
    // In the icon views an item has a position of its own, which the sort doesn't change. Each
    // position is replaced by the new index, item 5 getting (5, 5), so that positions rise in
    // sorted order when arrange runs.
    for (std::int32_t i = 0; i < m.count(); ++i) m.item(i).x = m.item(i).y = i;
    arrange(d, 0);
  } else {
    changed(d);
  }
  return r;
}

// Check boxes: a state list of an unchecked and a checked box, and every item
// shown with one.
HKVIMAGELIST make_check_list() {
  // Draws two pictures of 13 by 13 pixels, first the empty box, then the checked one; state values
  // count on this order. The caller owns the returned list, which is null if it can't be created.
  constexpr std::int32_t kSize = 13;
  HKVIMAGELIST list = KVImageList_Create(kSize, kSize, 0, 2, 0);
  if (!list) return nullptr;
  kvp::HDC screen = gdi::get_dc(nullptr);
  kvp::HDC mem = gdi::create_compatible_dc(screen);
  for (int checked = 0; checked < 2; ++checked) {
    // Made compatible with the screen and not with the memory context, which starts with a
    // monochrome bitmap and would give a monochrome one.
    kvp::HBITMAP bm = gdi::create_compatible_bitmap(screen, kSize, kSize);
    kvp::HGDIOBJ old = gdi::select_object(mem, bm);
    const gdi::Rect all{0, 0, kSize, kSize};
    gdi::fill_rect(mem, &all, static_cast<kvp::HBRUSH>(gdi::get_stock_object(kvp::WHITE_BRUSH)));
    gdi::frame_rect(mem, &all, static_cast<kvp::HBRUSH>(gdi::get_stock_object(kvp::BLACK_BRUSH)));
    if (checked) {
      // Three strokes, each a pixel lower, make the tick thick: the first goes from (3,5) over
      // (5,7) to (10,2), the last from (3,7) over (5,9) to (10,4).
      for (std::int32_t k = 0; k < 3; ++k) {
        gdi::move_to_ex(mem, 3, 5 + k, nullptr);
        gdi::line_to(mem, 5, 7 + k);
        gdi::line_to(mem, 10, 2 + k);
      }
    }
    // The bitmap has to leave the context before it is used elsewhere and deleted, as GDI doesn't
    // delete a bitmap that is still selected.
    gdi::select_object(mem, old);
    KVImageList_Add(list, bm, nullptr);
    gdi::delete_object(bm);
  }
  gdi::delete_dc(mem);
  gdi::release_dc(nullptr, screen);
  return list;
}

// Bits 12 to 15 of the state hold the number of the state picture, counted from 1, with 0 for
// none. Items with 0 get 0x1000, the empty box; an item already at 0x2000 stays checked. The field
// is written directly, not through set_state.
void show_check_boxes(KVListViewData* d) {
  ListModel& m = *d->model;
  for (std::int32_t i = 0; i < m.count(); ++i) {
    if (!(m.item(i).state & 0xF000)) m.item(i).state |= 0x1000;
  }
}

// Changes the bits named by the mask and returns the former style: from 5, mask 4 with style 0
// gives 1. The check boxes are made or dropped only when their bit changes, so setting it twice
// doesn't build a second list.
kvp::LRESULT set_extended_style(KVListViewData* d, std::uint32_t mask, std::uint32_t style) {
  const std::uint32_t old = d->exStyle;
  // A mask of 0 means that all bits are set from the given style.
  if (mask == 0) mask = 0xFFFFFFFFu;
  d->exStyle = (old & ~mask) | (style & mask);
  if ((d->exStyle & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES)) {
    // A state list of the caller's stays: its first two pictures are the boxes.
    if (!d->state) {
      d->state = make_check_list();
      d->ownStateList = d->state != nullptr;
      set_image_list(d->state, &d->stateW, &d->stateH);
    }
    show_check_boxes(d);
    // Only a list the control made is dropped. The items keep their state bits, so boxes turned on
    // again later show the checks they had.
    forget_measures(d);
  } else if (!(d->exStyle & LVS_EX_CHECKBOXES) && (old & LVS_EX_CHECKBOXES) && d->ownStateList) {
    drop_state_list(d);
    d->stateW = d->stateH = 0;
    forget_measures(d);
  }
  changed(d);
  return static_cast<kvp::LRESULT>(old);
}

// The low two bits of the flags choose the source: 1 a bitmap, 2 an address in text. The source
// not chosen is cleared. The text is copied, while the bitmap is kept as a handle. Only repainting
// follows, since a background moves no item.
kvp::LRESULT set_bk_image(KVListViewData* d, const LvBkImage* b) {
  if (!b) return 0;
  d->bkFlags = b->ulFlags;
  d->bkBitmap = (b->ulFlags & 3) == 1 ? b->hbm : nullptr;
  d->bkUrl = (b->ulFlags & 3) == 2 && b->pszImage ? std::u16string(b->pszImage) : std::u16string();
  d->bkX = b->xOffsetPercent;
  d->bkY = b->yOffsetPercent;
  if (d->redraw) usr::invalidate_rect(d->window, nullptr, true);
  return 1;
}

kvp::LRESULT get_bk_image(KVListViewData* d, LvBkImage* b) {
  if (!b) return 0;
  b->ulFlags = d->bkFlags;
  b->hbm = d->bkBitmap;
  if (b->pszImage && b->cchImageMax > 0) {
    // One place is kept for the terminator: a buffer of 4 receives 3 characters and the zero. The
    // test above for a size over 0 is needed, since the size less one is used here.
    const std::size_t n = std::min<std::size_t>(d->bkUrl.size(), b->cchImageMax - 1);
    std::copy(d->bkUrl.begin(), d->bkUrl.begin() + static_cast<std::ptrdiff_t>(n), b->pszImage);
    b->pszImage[n] = 0;
  }
  b->xOffsetPercent = d->bkX;
  b->yOffsetPercent = d->bkY;
  return 1;
}

// Turns what the header reports into column changes and parent notifications. The width is 0 when
// the header sent none, so code that uses it has to know whether the mask named it.
kvp::LRESULT header_notify(KVListViewData* d, const kvp::NmHdr* h) {
  const auto* nm = reinterpret_cast<const kvp::NmHeader*>(h);
  const std::int32_t width = nm->pitem && (nm->pitem->mask & kvp::HDI_WIDTH) ? nm->pitem->cxy : 0;
  switch (h->code) {
    case kvp::HDN_ITEMCLICKW:
      if (nm->iItem >= 0 && nm->iItem < d->model->column_count()) {
        kvp::NmListView lv{};
        // A column click belongs to no item, so the item is -1 and the column goes in iSubItem.
        lv.iItem = -1;
        lv.iSubItem = nm->iItem;
        notify(d, &lv.hdr, kvp::LVN_COLUMNCLICK);
      }
      break;
    case kvp::HDN_ITEMCHANGEDW:
      // The mask is tested again because a width of 0 may also mean that none was sent; without
      // the test, a change of the header item's text alone would shrink the column to 0.
      if (nm->pitem && (nm->pitem->mask & kvp::HDI_WIDTH)) set_column_width(d, nm->iItem, width);
      break;
    case kvp::HDN_DIVIDERDBLCLICKW:
      if (nm->iButton == 0 && d->view_kind() == kReport) size_column_to_content(d, nm->iItem);
      break;
    case kvp::HDN_BEGINTRACKW: resize_line(d, nm->iItem, width, true, true); break;
    case kvp::HDN_TRACKW: resize_line(d, nm->iItem, width, true, true); break;
    case kvp::HDN_ENDTRACKW: resize_line(d, nm->iItem, width, false, true); break;
    default: break;
  }
  // The answer 0 lets the header go on; a nonzero answer to HDN_BEGINTRACKW would refuse the drag.
  return 0;
}

// An item's text changed: measured and placed again.
void text_changed(KVListViewData* d, std::int32_t item) {
  if (d->model->valid(item)) update_item(d, item);
}

// Handles messages for a window whose state exists. For many list messages wp is an item or
// column, read here as a signed 32-bit number so that -1, as used to start a search before the
// first item, comes through as -1.
kvp::LRESULT handle(KVListViewData* d, std::uint32_t msg, kvp::WPARAM wp, kvp::LPARAM lp) {
  kvp::HWND w = d->window;
  ListModel& m = *d->model;
  const auto index = static_cast<std::int32_t>(wp);
  switch (msg) {
    case kvp::WM_CREATE:
      return 0;
    case kvp::WM_DESTROY:
      end_edit(d);
      // The items go while the window and its state are still whole, so the parent hears of each
      // deletion and can free what it keeps in lParam. The state itself is freed later, at
      // WM_NCDESTROY.
      m.remove_all();
      return usr::def_window_proc(w, msg, wp, lp);
    case kvp::WM_SIZE:
      // Only restored (0) and maximized (2) sizes are taken; minimizing leaves the last client
      // size in place.
      if (wp == 0 || wp == 2) {
        size_changed(d, static_cast<std::int16_t>(lp & 0xFFFF), static_cast<std::int16_t>((lp >> 16) & 0xFFFF));
      }
      return 0;
    case kvp::WM_PAINT:
      paint(d);
      return 0;
    case kvp::WM_ERASEBKGND:
      return erase_background(d, reinterpret_cast<kvp::HDC>(wp));
    case kvp::WM_SETREDRAW:
      d->redraw = wp != 0;
      // Turning redrawing on marks the layout stale, so that changes made in the meantime are laid
      // out together and shown by one invalidation.
      d->dirty = wp != 0;
      if (d->redraw) {
        usr::invalidate_rect(w, nullptr, true);
        ensure_visible(d, m.focused, false);
      }
      return 0;
    case kvp::WM_SETFONT:
      d->font = reinterpret_cast<kvp::HFONT>(wp);
      forget_measures(d);
      changed(d);
      return 0;
    case kvp::WM_GETFONT:
      return reinterpret_cast<kvp::LRESULT>(d->font);
    case kvp::WM_ENABLE:
      usr::invalidate_rect(w, nullptr, true);
      return 0;
    case kvp::WM_WININICHANGE:
      forget_measures(d);
      return 0;
    case kvp::WM_STYLECHANGED:
      if (static_cast<std::int32_t>(wp) == kvp::GWL_STYLE && lp) {
        style_changed(d, reinterpret_cast<const usr::StyleStruct*>(lp)->styleNew);
      }
      return 0;
    case kvp::WM_HSCROLL:
    case kvp::WM_VSCROLL:
      return scroll_message(d, msg == kvp::WM_VSCROLL, static_cast<std::uint32_t>(wp & 0xFFFF),
                            static_cast<std::int16_t>((wp >> 16) & 0xFFFF));
    case kvp::WM_MOUSEWHEEL:
      return wheel(d, wp);
    case kvp::WM_CTLCOLOREDIT:
      // The label's edit control asks its parent for colours, and this gives it the list's
      // background. The brush stays the list's property and is replaced when the background
      // changes.
      gdi::set_bk_color(reinterpret_cast<kvp::HDC>(wp), d->background);
      return reinterpret_cast<kvp::LRESULT>(d->brush);
    case kvp::WM_SETFOCUS: {
      kvp::NmHdr nm{};
      notify(d, &nm, LV_NM_SETFOCUS);
      // With items but no focused one, the first takes the focus, so that the keyboard has a place
      // to start from. An empty list keeps -1.
      if (m.focused < 0 && m.count() > 0) m.focused = 0;
      d->focus = true;
      invalidate_item(d, m.focused);
      return 0;
    }
    case kvp::WM_KILLFOCUS: {
      kvp::NmHdr nm{};
      notify(d, &nm, LV_NM_KILLFOCUS);
      d->focus = false;
      invalidate_item(d, m.focused);
      return 0;
    }
    case kvp::WM_GETDLGCODE:
      // DLGC_WANTCHARS with DLGC_WANTARROWS: a dialog leaves characters and arrow keys to the
      // list, while Tab still moves between controls.
      return 0x81;
    case kvp::WM_KEYDOWN:
      key_down(d, wp, lp);
      return 0;
    case kvp::WM_CHAR:
      on_char(d, static_cast<char16_t>(wp));
      return 0;
    case kvp::WM_LBUTTONDOWN:
    case kvp::WM_RBUTTONDOWN:
      button_down(d, lp, msg == kvp::WM_RBUTTONDOWN);
      return 0;
    case kvp::WM_LBUTTONUP:
    case kvp::WM_RBUTTONUP:
      button_up(d, lp);
      return 0;
    case kvp::WM_MOUSEMOVE:
      mouse_move(d, wp, lp);
      return 0;
    case kvp::WM_LBUTTONDBLCLK:
    case kvp::WM_RBUTTONDBLCLK:
      double_click(d, msg == kvp::WM_RBUTTONDBLCLK);
      return 0;
    case kvp::WM_CAPTURECHANGED:
      d->itemPress = false;
      return 0;
    case kvp::WM_CANCELMODE:
      end_edit(d);
      return 0;
    case kvp::WM_TIMER:
      if (wp == kEditTimer) {
        // Window timers repeat, so this one is stopped before the edit begins. The field goes back
        // to 0 because destroy reads it to see whether a timer is running.
        usr::kill_timer(w, kEditTimer);
        d->editTimer = 0;
        edit_label(d, m.focused);
      } else if (wp == kSearchTimer) {
        end_search(d);
      }
      return 0;
    case kvp::WM_COMMAND:
      return edit_command(d, wp, lp);
    case kvp::WM_NOTIFY: {
      const auto* h = reinterpret_cast<const kvp::NmHdr*>(lp);
      if (h && d->header && h->hwndFrom == d->header) return header_notify(d, h);
      return 0;
    }
    case LVM_FIRST + 0x00:  // LVM_GETBKCOLOR
      return d->background;
    case LVM_FIRST + 0x01:  // LVM_SETBKCOLOR
      d->background = static_cast<kvp::COLORREF>(lp);
      make_brush(d);
      if (d->redraw) usr::invalidate_rect(w, nullptr, true);
      return 1;
    case LVM_FIRST + 0x02:  // LVM_GETIMAGELIST
      return reinterpret_cast<kvp::LRESULT>(wp == 0 ? d->normal : wp == 1 ? d->small : wp == 2 ? d->state : nullptr);
    case LVM_FIRST + 0x03: {  // LVM_SETIMAGELIST
      auto* list = reinterpret_cast<HKVIMAGELIST>(lp);
      HKVIMAGELIST previous = nullptr;
      if (wp == 0) {
        previous = d->normal, d->normal = list;
        set_image_list(list, &d->normalW, &d->normalH);
      } else if (wp == 1) {
        previous = d->small, d->small = list;
        set_image_list(list, &d->smallW, &d->smallH);
      } else if (wp == 2) {
        // Read before drop_state_list, which clears both the flag and the list. The control's own
        // check boxes are destroyed and null is answered, so the caller never receives a handle to
        // a list that is gone; a list of the caller's is handed back.
        previous = d->ownStateList ? nullptr : d->state;
        drop_state_list(d);
        d->state = list;
        set_image_list(list, &d->stateW, &d->stateH);
      } else {
        return 0;
      }
      forget_measures(d);
      return reinterpret_cast<kvp::LRESULT>(previous);
    }
    case LVM_FIRST + 0x04:  // LVM_GETITEMCOUNT
      return m.count();
    case LVM_FIRST + 0x08: {  // LVM_DELETEITEM
      // Kept from before the removal, because remove moves the focus: with three items and the
      // last focused, deleting it leaves the focus at 1, and that item has to be repainted.
      const std::int32_t focused = m.focused;
      const std::int32_t r = m.remove(index);
      if (r) {
        changed(d);
        if (focused == index) invalidate_item(d, m.focused);
      }
      return r;
    }
    case LVM_FIRST + 0x09:  // LVM_DELETEALLITEMS
      end_edit(d);
      m.remove_all();
      d->originX = d->originY = 0;
      d->view = {};
      changed(d);
      return 1;
    case LVM_FIRST + 0x0A:  // LVM_GETCALLBACKMASK
      return m.callback_mask();
    case LVM_FIRST + 0x0B:  // LVM_SETCALLBACKMASK
      return m.set_callback_mask(static_cast<std::uint32_t>(wp));
    case LVM_FIRST + 0x0C:  // LVM_GETNEXTITEM
      layout_if_dirty(d);
      return m.next_item(index, static_cast<std::uint32_t>(lp & 0xFFFF));
    case LVM_GETITEMRECT:
      return item_rect(d, index, reinterpret_cast<gdi::Rect*>(lp));
    case LVM_FIRST + 0x0F:  // LVM_SETITEMPOSITION
      // Both coordinates are signed 16-bit halves of lp, so 0xFFF6 is -10. Larger positions need
      // LVM_SETITEMPOSITION32, which passes a point.
      return set_item_position(d, index, {static_cast<std::int16_t>(lp & 0xFFFF), static_cast<std::int16_t>((lp >> 16) & 0xFFFF)});
    case LVM_SETITEMPOSITION32: {
      const auto* p = reinterpret_cast<const gdi::Point*>(lp);
      return p ? set_item_position(d, index, *p) : 0;
    }
    case LVM_GETITEMPOSITION: {
      auto* p = reinterpret_cast<gdi::Point*>(lp);
      if (!p || !m.valid(index)) return 0;
      // Item positions are current only after the layout has run, so it comes before they are
      // read.
      layout_if_dirty(d);
      *p = {m.item(index).icon.left, m.item(index).icon.top};
      return 1;
    }
    case LVM_HITTEST: {
      auto* info = reinterpret_cast<LvHitTestInfo*>(lp);
      if (!info) return -1;
      info->iItem = hit_test(d, info->pt, &info->flags);
      info->iSubItem = 0;
      return info->iItem;
    }
    case LVM_ENSUREVISIBLE:
      return ensure_visible(d, index, lp != 0);
    case LVM_SCROLL:
      // Here wp is the horizontal distance and not an item, and lp is the vertical one.
      return scroll_by(d, index, static_cast<std::int32_t>(lp), true);
    case LVM_REDRAWITEMS: {
      const auto last = static_cast<std::int32_t>(lp);
      if (!m.valid(index) || last < index || !m.valid(last)) return 0;
      for (std::int32_t i = index; i <= last; ++i) invalidate_item(d, i);
      return 1;
    }
    case LVM_ARRANGE:
      return arrange(d, static_cast<std::uint32_t>(wp));
    case LVM_UPDATE:
      if (!m.valid(index)) return 0;
      update_item(d, index);
      return 1;
    case LVM_GETEDITCONTROL:
      return reinterpret_cast<kvp::LRESULT>(d->edit);
    case LVM_EDITLABELW:
      return reinterpret_cast<kvp::LRESULT>(edit_label(d, index));
    case LVM_GETISEARCHSTRINGW: {
      // A search string counts only while its timer runs. The message carries no buffer size, so
      // the caller must provide room for the length plus a terminator; asking with a null buffer
      // gives the length first.
      if (!d->searchTimer) return 0;
      if (auto* out = reinterpret_cast<char16_t*>(lp)) {
        std::copy(d->search.begin(), d->search.end(), out);
        out[d->search.size()] = 0;
      }
      return static_cast<kvp::LRESULT>(d->search.size());
    }
    case LVM_FIRST + 0x1C: {  // LVM_DELETECOLUMN
      const std::int32_t r = m.delete_column(index);
      if (r) changed(d);
      return r;
    }
    case LVM_FIRST + 0x1D:  // LVM_GETCOLUMNWIDTH
      return m.column_width(index);
    case LVM_SETCOLUMNWIDTH:
      // The sign is kept, so 0xFFFF arrives as -1, the value of LVSCW_AUTOSIZE, and not as a width
      // of 65535.
      return set_column_width(d, index, static_cast<std::int16_t>(lp & 0xFFFF));
    case LVM_GETHEADER:
      return reinterpret_cast<kvp::LRESULT>(d->header);
    case LVM_CREATEDRAGIMAGE:
      return reinterpret_cast<kvp::LRESULT>(create_drag_image(d, index, reinterpret_cast<gdi::Point*>(lp)));
    case LVM_GETVIEWRECT: {
      auto* r = reinterpret_cast<gdi::Rect*>(lp);
      if (!r) return 0;
      layout_if_dirty(d);
      *r = d->view;
      return 1;
    }
    case LVM_FIRST + 0x23:  // LVM_GETTEXTCOLOR
      return d->text;
    case LVM_FIRST + 0x24:  // LVM_SETTEXTCOLOR
      d->text = static_cast<kvp::COLORREF>(lp);
      if (d->redraw) usr::invalidate_rect(w, nullptr, true);
      return 1;
    case LVM_FIRST + 0x25:  // LVM_GETTEXTBKCOLOR
      return d->textBackground;
    case LVM_FIRST + 0x26:  // LVM_SETTEXTBKCOLOR
      d->textBackground = static_cast<kvp::COLORREF>(lp);
      if (d->redraw) usr::invalidate_rect(w, nullptr, true);
      return 1;
    case LVM_GETTOPINDEX: {
      if (d->view_kind() != kReport && d->view_kind() != kList) return 0;
      layout_if_dirty(d);
      // Takes the first item that starts at or after the scroll origin; a row partly scrolled off
      // doesn't count. In the report view the header covers the top: with an origin of 40 and a
      // header of 20, an item has to start at 60 or lower down. If none does, the answer is 0.
      for (std::int32_t i = 0; i < m.count(); ++i) {
        const ListItem& it = m.item(i);
        if (it.icon.left >= d->originX && it.icon.top >= d->originY + (d->view_kind() == kReport ? d->headerHeight : 0)) {
          return i;
        }
      }
      return 0;
    }
    case LVM_GETCOUNTPERPAGE:
      if (d->view_kind() != kReport && d->view_kind() != kList) return m.count();
      layout_if_dirty(d);
      // The lower bound of 1 keeps a cell height that is still 0 from dividing by zero.
      return (d->client.bottom - d->client.top) / std::max(d->cellH, 1);
    case LVM_GETORIGIN: {
      auto* p = reinterpret_cast<gdi::Point*>(lp);
      if (d->view_kind() == kReport || d->view_kind() == kList || !p) return 0;
      *p = {d->originX, d->originY};
      return 1;
    }
    case LVM_FIRST + 0x2B: {  // LVM_SETITEMSTATE
      const auto* it = reinterpret_cast<const kvp::LvItem*>(lp);
      if (!it) return 0;
      const std::int32_t r = m.set_state(index, it->state, it->stateMask);
      if (r) invalidate_item(d, index);
      return r;
    }
    case LVM_FIRST + 0x2C:  // LVM_GETITEMSTATE
      return m.get_state(index, static_cast<std::uint32_t>(lp));
    case LVM_FIRST + 0x2F:  // LVM_SETITEMCOUNT
      m.reserve(index);
      return 0;
    case LVM_FIRST + 0x30:  // LVM_SORTITEMS
      return sort(d, reinterpret_cast<KVLVCompare>(lp), static_cast<kvp::LPARAM>(wp));
    case LVM_FIRST + 0x32:  // LVM_GETSELECTEDCOUNT
      return m.selected_count();
    case LVM_GETITEMSPACING:
      // The height goes in the high half and the width in the low one: 100 wide and 17 high gives
      // 0x00110064. A nonzero wp asks for the small cells.
      return wp ? ((d->cellH & 0xFFFF) << 16) | (d->cellW & 0xFFFF) : ((d->largeH & 0xFFFF) << 16) | (d->largeW & 0xFFFF);
    case LVM_SETEXTENDEDLISTVIEWSTYLE:
      return set_extended_style(d, static_cast<std::uint32_t>(wp), static_cast<std::uint32_t>(lp));
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return static_cast<kvp::LRESULT>(d->exStyle);
    case LVM_SETBKIMAGEW:
      return set_bk_image(d, reinterpret_cast<const LvBkImage*>(lp));
    case LVM_GETBKIMAGEW:
      return get_bk_image(d, reinterpret_cast<LvBkImage*>(lp));
    case LVM_FIRST + 0x4B:  // LVM_GETITEMW
      return m.get(reinterpret_cast<kvp::LvItem*>(lp));
    case LVM_FIRST + 0x4C: {  // LVM_SETITEMW
      const auto* it = reinterpret_cast<const kvp::LvItem*>(lp);
      if (!it) return 0;
      // Taken before the item is set, so that the test below compares with the item focused before
      // this message.
      const std::int32_t focused = m.focused;
      bool text = false;
      const std::int32_t r = m.set(*it, &text);
      if (!r) return 0;
      // The model reports through the flag whether text was involved. Text needs the item measured
      // and placed again, while a new picture or state needs only a repaint.
      if (text) {
        text_changed(d, it->iItem);
      } else if (it->mask & (kvp::LVIF_IMAGE | kvp::LVIF_STATE)) {
        invalidate_item(d, it->iItem);
      }
      if ((it->mask & kvp::LVIF_STATE) && (it->stateMask & it->state & kvp::LVIS_FOCUSED) && it->iItem != focused) {
        change_state(d, it->iItem, kvp::LVIS_FOCUSED, kvp::LVIS_FOCUSED);
      }
      return 1;
    }
    case LVM_FIRST + 0x4D: {  // LVM_INSERTITEMW
      const auto* it = reinterpret_cast<const kvp::LvItem*>(lp);
      if (!it) return -1;
      const std::int32_t r = m.insert(*it);
      if (r >= 0) {
        // The new item may come without a state picture and gets the empty box. The walk covers
        // the whole list, but items that have a box keep it.
        if (d->exStyle & LVS_EX_CHECKBOXES) show_check_boxes(d);
        changed(d);
        // The focus bit must be in both the mask and the state, so only a request to set it
        // counts. It goes through change_state because the focus belongs to one item, held in
        // m.focused.
        if ((it->mask & kvp::LVIF_STATE) && (it->stateMask & it->state & kvp::LVIS_FOCUSED) && m.focused != r) {
          change_state(d, r, kvp::LVIS_FOCUSED, kvp::LVIS_FOCUSED);
        }
      }
      return r;
    }
    case LVM_FIRST + 0x53: {  // LVM_FINDITEMW
      const auto* f = reinterpret_cast<const kvp::LvFindInfo*>(lp);
      // Only the search for the nearest item depends on positions; a text search doesn't need the
      // layout.
      if (f && (f->flags & kvp::LVFI_NEARESTXY)) layout_if_dirty(d);
      return f ? m.find(index, *f) : -1;
    }
    case LVM_FIRST + 0x57: {  // LVM_GETSTRINGWIDTHW
      const auto* text = reinterpret_cast<const char16_t*>(lp);
      if (!text) return 0;
      kvp::HGDIOBJ old = nullptr;
      kvp::HDC dc = font_dc(d, &old);
      gdi::Size s{};
      gdi::get_text_extent_point32(dc, text, -1, &s);
      release_font_dc(d, dc, old);
      return s.cx;
    }
    case LVM_FIRST + 0x5F:  // LVM_GETCOLUMNW
      return m.get_column(index, reinterpret_cast<kvp::LvColumn*>(lp));
    case LVM_FIRST + 0x60: {  // LVM_SETCOLUMNW
      const auto* c = reinterpret_cast<const kvp::LvColumn*>(lp);
      if (!c) return 0;
      // The width is taken out of a copy and goes through set_column_width instead. A message that
      // sets only the width leaves an empty mask, so changed isn't called here for it.
      kvp::LvColumn rest = *c;
      rest.mask &= ~kvp::LVCF_WIDTH;
      const std::int32_t r = m.set_column(index, rest);
      if (!r) return 0;
      if (c->mask & kvp::LVCF_WIDTH) set_column_width(d, index, c->cx);
      if (rest.mask) changed(d);
      return r;
    }
    case LVM_FIRST + 0x61: {  // LVM_INSERTCOLUMNW
      const auto* c = reinterpret_cast<const kvp::LvColumn*>(lp);
      const std::int32_t r = c ? m.insert_column(index, *c) : -1;
      if (r >= 0) changed(d);
      return r;
    }
    case LVM_FIRST + 0x73: {  // LVM_GETITEMTEXTW
      auto* it = reinterpret_cast<kvp::LvItem*>(lp);
      if (!it) return 0;
      // The item comes from wp, so it is put into a copy and the caller's record stays as it was.
      // The copy still points to the caller's buffer, where the text is written.
      kvp::LvItem asked = *it;
      asked.iItem = index;
      return m.get_text(&asked);
    }
    case LVM_FIRST + 0x74: {  // LVM_SETITEMTEXTW
      const auto* it = reinterpret_cast<const kvp::LvItem*>(lp);
      if (!it) return 0;
      kvp::LvItem set = *it;
      set.iItem = index;
      // Callers of this message needn't fill in the mask; whatever it holds is replaced, so that
      // no field but the text is set.
      set.mask = kvp::LVIF_TEXT;
      const std::int32_t r = m.set(set);
      if (r) text_changed(d, index);
      return r;
    }
    case KVLVM_SORTITEMS: {
      const auto* r = reinterpret_cast<const KVListViewSort*>(lp);
      return r ? sort(d, r->compare, r->value) : 0;
    }
    default:
      return usr::def_window_proc(w, msg, wp, lp);
  }
}

}  // namespace

extern "C" {

// Creates the state at WM_CREATE and frees it at WM_NCDESTROY. Messages outside that span find no
// state and get the default handling, as do all later ones if the state couldn't be allocated.
kvp::LRESULT KVListViewProc(kvp::HWND w, std::uint32_t msg, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (msg == kvp::WM_CREATE) {
    KVListViewData* d = create(w);
    usr::set_window_long_ptr(w, 0, reinterpret_cast<std::intptr_t>(d));
    return d ? handle(d, msg, wp, lp) : usr::def_window_proc(w, msg, wp, lp);
  }
  KVListViewData* d = data_of(w);
  if (!d) return usr::def_window_proc(w, msg, wp, lp);
  if (msg == kvp::WM_NCDESTROY) {
    const kvp::LRESULT r = usr::def_window_proc(w, msg, wp, lp);
    // The pointer is cleared before the counter is raised, and the state freed last. In the
    // opposite order another thread could take the new count, still read the old pointer and keep
    // it as current.
    usr::set_window_long_ptr(w, 0, 0);
    forget_reached(w);
    destroy(d);
    return r;
  }
  return handle(d, msg, wp, lp);
}

// The record lives on this stack, which is enough because the send returns only after the sort is
// done. The function and its value travel together in it, where LVM_SORTITEMS splits them over lp
// and wp.
kvp::LRESULT KVListView_SortItems(kvp::HWND window, KVLVCompare compare, kvp::LPARAM value) {
  KVListViewSort record{compare, value};
  return usr::send_message(window, KVLVM_SORTITEMS, 0, reinterpret_cast<kvp::LPARAM>(&record));
}

std::int32_t KVListView_Register(kvp::HINSTANCE instance) {
  usr::WindowClass wc{};
  // A platform list-view class is copied under the own name where it exists;
  // this platform has none, so the own procedure serves.
  if (kvshared::os::process_values().version4 && usr::get_class_info(nullptr, u"SysListView32", &wc)) {
    wc.style |= 0x4000;
    wc.instance = instance;
    wc.className = u"KVListView32_100";
    return usr::register_class(wc) != 0;
  }
  wc = usr::WindowClass{};
  // CS_GLOBALCLASS with CS_DBLCLKS. Without the second, the window would receive no double-click
  // messages, and double_click would never run.
  wc.style = 0x4008;
  wc.proc = KVListViewProc;
  // Room for one pointer, the state kept at offset 0. The bytes start as zero, which is how
  // data_of recognises a window not yet created in full.
  wc.windowExtra = static_cast<std::int32_t>(sizeof(void*));
  wc.instance = instance;
  wc.cursor = kvp::usr::load_stock_cursor(kvp::IDC_ARROW);
  wc.className = u"KVListView32_100";
  return usr::register_class(wc) != 0;
}

void KVListView_Unregister(kvp::HINSTANCE instance) { usr::unregister_class(u"KVListView32_100", instance); }

}  // extern "C"

namespace {
// Hooked up before the library's attach registers the classes.
struct Hookup {
  Hookup() {
    kvshared::controls::add_class_registrar(
        u"KVListView32_100", [] { return KVListView_Register(kvshared::os::module_handle()) != 0; },
        [] { KVListView_Unregister(kvshared::os::module_handle()); });
  }
};
// Objects with a lower number are constructed earlier, and those without a priority come after all
// numbered ones.
__attribute__((init_priority(1900))) Hookup g_hookup;
}  // namespace
