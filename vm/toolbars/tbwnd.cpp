// The procedures of the bar windows: painting, the mouse (hot tracking,
// pressing and releasing items, split arrows, dragging a toolbar, double
// clicks), the context menu and its commands, and the tips' relay.
#include "vm/toolbars/tbwnd.h"

#include <algorithm>
#include <vector>

#include "base/containers/shlist.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/menu/menu.h"
#include "platform/user/paint.h"
#include "platform/user/sysparams.h"
#include "platform/user/timer.h"
#include "platform/user/user.h"
#include "base/render/menu/menurenderer.h"
#include "base/render/menu/ownerdrawn.h"
#include "vm/toolbars/tbdock.h"
#include "vm/toolbars/tbfloat.h"
#include "vm/toolbars/tbfrommenu.h"
#include "vm/toolbars/tbpaint.h"
#include "vm/window/fnwndopen.h"

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;
using kvp::gdi::Rect;
using kvvm::toolbars::bar_groups;
using kvvm::toolbars::hot_item;
using kvvm::toolbars::tb_group;

namespace {

// Two values of pressedId that are not item ids: nothing pressed, and the toolbar itself being
// dragged. kIdle in the manager's currentGroup means no toolbar. Code that looks up a pressed item
// has to rule them out first.
constexpr std::uint16_t kIdle = 0xFFFF, kDragging = 0xFFFE;
// Bits of an item's state, which combine: 0x41 is a hot item held down. A split item uses
// kArrowDown for its arrow part and kDown for its button part.
constexpr std::uint16_t kDown = 1, kDisabled = 2, kArrowDown = 0x10, kChoiceDisabled = 0x20, kHot = 0x40;
// kGroupUp belongs to a toolbar's flags and the others to the manager's, so kGroupUp and
// kFlagCustom can share the value 1.
constexpr std::uint16_t kGroupUp = 1, kFlagCustom = 1, kFlagFixed = 0x40, kFlagText = 4, kFlagTips = 8;
constexpr std::uint16_t kDragEnd = 108, kDoubleClick = 112, kCustomize = 109, kNew = 114, kStatus = 111;
// The WM_MENUSELECT form for a closed menu: 0xFFFF in the high word and, as it is sent here, a
// null menu.
constexpr std::uint32_t kMenuClosed = 0xFFFF0000u;
constexpr std::uint32_t kHoverMs = 300, kLeaveMs = 900;
// The id asked for when the timer is set. Incoming ticks are compared with what set_timer
// returned, which is kept in the hot record.
constexpr std::uintptr_t kHoverTimer = 0x7B01;

// The manager is kept in the bar window's user data. The result is null for a null window and
// where that slot is zero, so callers test it before use.
fn_toolthis* manager_of(kvp::HWND w) {
  return w ? reinterpret_cast<fn_toolthis*>(usr::get_window_long_ptr(w, kvp::GWL_USERDATA)) : nullptr;
}
std::vector<fn_toolgroup*> groups_of(kvp::HWND w) { return kvvm::toolbars::groups_on(w); }
// Left and top belong to the rectangle and right and bottom do not: for 0 to 10, 9 is inside and
// 10 is not. Toolbars that touch therefore never both claim a point.
bool holds(const Rect& r, std::int32_t x, std::int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}
bool drop_down(const fn_toolitem* i) { return i->kind >= 2 && i->kind <= 4; }
// Left and right bars stack their items downwards; top, bottom and floating ones count as
// horizontal.
bool vertical(const fn_toolgroup* g) { return g->pos->alignment == FN_TB_LEFT || g->pos->alignment == FN_TB_RIGHT; }

// Tells the frame about the bar as a WM_COMMAND with the code in the high word: 108 for toolbar 5
// becomes 0x6C0005. The message is sent, not posted, so the frame's handler has finished when this
// returns. Without a frame nothing happens.
void send_code(fn_toolthis* tb, std::uint16_t code, std::uint16_t value, kvp::HWND bar) {
  if (tb->frameWnd) {
    usr::send_message(tb->frameWnd, kvp::WM_COMMAND, (static_cast<kvp::WPARAM>(code) << 16) | value,
                      reinterpret_cast<kvp::LPARAM>(bar));
  }
}

void unhot(fn_toolthis* tb) {
  auto& h = hot_item();
  if (!h.item) return;
  fn_toolitem* i = h.item;
  kvp::HWND bar = h.bar;
  // The record is emptied before the item is repainted, so anything that runs during the repaint
  // already finds no hot item. The item and bar were copied out for that reason.
  h.item = nullptr;
  h.group = nullptr;
  h.bar = nullptr;
  if (bar && usr::is_window(bar)) FN_ToolItemApplyState(tb, i, static_cast<std::uint16_t>(i->state & ~kHot), bar);
}

// Applies a state only when it differs, which spares the item a repaint for every mouse move that
// changes nothing.
void set_state(fn_toolthis* tb, fn_toolitem* i, std::uint16_t state, kvp::HWND bar) {
  if (i->state != state) FN_ToolItemApplyState(tb, i, state, bar);
}

// The toolbar under the point for notifications: the first of the bar, or
// of several the last whose band holds the point.
fn_toolgroup* band_group(kvp::HWND w, std::int32_t x, std::int32_t y) {
  std::vector<fn_toolgroup*> gs = groups_of(w);
  if (gs.empty()) return nullptr;
  // A lone toolbar owns its whole bar, so the point is not tested at all.
  if (gs.size() == 1) return gs[0];
  fn_toolgroup* found = gs[0];
  for (fn_toolgroup* g : gs) {
    const Rect& r = g->pos->rect;
    // The far end of the band is left open: the right edge in a horizontal bar, the lower one in a
    // vertical bar. With toolbars starting at x 0 and 120 in one row, x 50 finds the first and x
    // 300 the second, even past its last item. The last match wins, and the first toolbar is the
    // answer when none matches.
    const bool in = vertical(g) ? (x >= r.left && x < r.right && y >= r.top) : (y >= r.top && y < r.bottom && x >= r.left);
    if (in) found = g;
  }
  return found;
}

// Gives the flags of the frame's menu record with this id, or 0 without a task or a match. Popup
// entries are passed over, so only a real command can match.
std::uint16_t menu_flags_of(fn_toolthis* tb, std::uint16_t id) {
  auto* s = static_cast<ob_this*>(tb->task);
  if (!s) return 0;
  for (rtmen* r : kvvm::toolbars::window_records(s, tb->frameWnd)) {
    if (r->id == id && !(r->flags & kvp::MF_POPUP)) return r->flags;
  }
  return 0;
}

// An item is disabled when the lookup for its owner window says so or when its own state has the
// bit; either is enough.
bool item_disabled(fn_toolthis* tb, fn_toolgroup* g, fn_toolitem* i) {
  return FN_ToolItemDisabled(tb, g->owner, i->id) != 0 || (i->state & kDisabled);
}

// What the frame gets depends on the kind. Kind 4 sends a notification with the chosen text and
// value and no command, kind 2 posts its current choice, kind 3 sends its colour and then posts
// its command, and the rest just post their command. The notifications must be sent, not posted,
// because they point at a structure on this stack.
void give_command(fn_toolthis* tb, kvp::HWND w, fn_toolgroup* g, fn_toolitem* i) {
  if (!tb->frameWnd) return;
  if (i->kind == 4) {
    struct {
      // The header comes first so that the frame can read lParam as a plain notification header
      // before it knows the rest.
      kvp::NmHdr header;
      char16_t text[41];
      std::int32_t value;
    } note{};
    note.header = {w, i->id, static_cast<std::uint32_t>(-601)};
    std::copy(std::begin(i->choiceText), std::end(i->choiceText), note.text);
    note.value = i->choiceValue;
    usr::send_message(tb->frameWnd, kvp::WM_NOTIFY, i->id, reinterpret_cast<kvp::LPARAM>(&note));
    return;
  }
  if (i->kind == 2) {
    // With a choice of 41 on item 40 the frame gets 41; an item without a choice gives its own id.
    usr::post_message(tb->frameWnd, kvp::WM_COMMAND, i->currentId ? i->currentId : i->id, 0);
    return;
  }
  if (i->kind == 3) {
    struct {
      kvp::NmHdr header;
      std::uint32_t colour;
    } note{{w, i->id, static_cast<std::uint32_t>(-1001)}, i->colour};
    usr::send_message(tb->frameWnd, kvp::WM_NOTIFY, i->id, reinterpret_cast<kvp::LPARAM>(&note));
  }
  usr::post_message(tb->frameWnd, kvp::WM_COMMAND, i->id, 0);
  (void)g;
}

// Whether the frame's menu bar is drawn by a contemporary renderer: the
// record behind the first item of its first popup (the second when the
// first is a maximised sheet's system menu) has one.
bool frame_menu_rendered(fn_toolthis* tb) {
  kvp::HMENU bar = tb->frameWnd ? usr::get_menu(tb->frameWnd) : nullptr;
  // The chain from frame to record may end at any link: no frame, no menu bar, no popup or no item
  // data leads to false.
  kvp::HMENU popup = bar ? usr::get_sub_menu(bar, 0) : nullptr;
  if (popup && usr::get_menu_item_id(popup, 0) == kvp::SC_RESTORE) popup = usr::get_sub_menu(bar, 1);
  if (!popup) return false;
  usr::MenuItemInfo info{};
  info.cbSize = sizeof info;
  info.fMask = kvp::MIIM_DATA;
  if (!usr::get_menu_item_info(popup, 0, true, &info)) return false;
  // The item data is looked up among the registered records instead of being cast, since a menu
  // may carry data that is no record.
  rtmen* r = kvshared::menu::find_record(info.dwItemData);
  return r && r->renderer;
}

// Gives the context menu the frame's look: owner-drawn items with records
// of a renderer of their own (returned, to be released after the menu),
// or plain items.
std::vector<rtmen*> context_look(fn_toolthis* tb, kvp::HMENU popup) {
  std::vector<rtmen*> made;
  const std::int32_t n = usr::get_menu_item_count(popup);
  KVContempMenuRenderer* renderer = nullptr;
  // The look needs both the task's object manager and a frame menu drawn by a renderer; without
  // them renderer stays null, and the loop below makes plain items.
  if (tb->task && frame_menu_rendered(tb)) {
    renderer = new KVContempMenuRenderer();
    renderer->SetOBThis(static_cast<ob_this*>(tb->task));
    renderer->SetShowTitleBar(0);
    renderer->SetTitleFontFamily(u"Arial");
    renderer->SetTitleBarWidth(17);
    renderer->SetFontFamily(u"Tahoma");
    renderer->SetFontPointSize(8);
    renderer->SetFontBold(0);
    renderer->SetFontItalic(0);
    renderer->SetFontUnderline(0);
    renderer->SetShowBitmaps(1);
    renderer->SetBitmapWidth(16);
    renderer->Init(popup, 0);
  }
  for (std::int32_t i = 0; i < n; ++i) {
    usr::MenuItemInfo info{};
    info.cbSize = sizeof info;
    info.fMask = kvp::MIIM_FTYPE | kvp::MIIM_DATA;
    if (!usr::get_menu_item_info(popup, static_cast<std::uint32_t>(i), true, &info)) continue;
    // An item still tied to a record with a renderer gives up that reference before it turns
    // plain. The pointer is cleared as well, so it cannot be released twice.
    if (rtmen* old = kvshared::menu::find_record(info.dwItemData); old && old->renderer && !renderer) {
      old->renderer->Release();
      old->renderer = nullptr;
    }
    if (!renderer) {
      info.fType &= ~kvp::MFT_OWNERDRAW;
      info.dwItemData = 0;
      usr::set_menu_item_info(popup, static_cast<std::uint32_t>(i), true, &info);
      continue;
    }
    auto* r = static_cast<rtmen*>(kvvm::toolbars::tb_alloc(tb, sizeof(rtmen)));
    // When memory runs out the item stays as it was and the rest of the menu is still prepared.
    if (!r) continue;
    r->pictureTransparent = -1;
    r->visible = 1;
    r->enabled = 1;
    r->renderer = renderer;
    // Every record holds a reference of its own, which release_look gives back record by record.
    renderer->AddRef();
    if (info.fType & kvp::MFT_SEPARATOR) {
      r->flags = 0x801;
    } else {
      char16_t text[128] = {};
      // The text and id are copied into the record before the item becomes owner-drawn, because
      // from then on the renderer draws from the record. Separators need neither.
      usr::get_menu_string(popup, static_cast<std::uint32_t>(i), text, 128, kvp::MF_BYPOSITION);
      r->text = kvvm::toolbars::tb_copy(tb, text);
      r->id = static_cast<std::uint16_t>(usr::get_menu_item_id(popup, i));
      r->menu = r->container = popup;
    }
    // Registered before the item data points to it, so a measure or draw request can find the
    // record from the first moment.
    kvshared::menu::register_record(r);
    info.fType |= kvp::MFT_OWNERDRAW;
    info.dwItemData = reinterpret_cast<std::uintptr_t>(r);
    usr::set_menu_item_info(popup, static_cast<std::uint32_t>(i), true, &info);
    made.push_back(r);
  }
  return made;
}

// Takes back what context_look made. A record is unregistered before it is freed, so no lookup can
// return freed memory. The menu items must have lost their item data by then, which the caller
// sees to.
void release_look(fn_toolthis* tb, std::vector<rtmen*>& made) {
  for (rtmen* r : made) {
    kvshared::menu::unregister_record(r);
    if (r->renderer) r->renderer->Release();
    kvvm::toolbars::tb_free(tb, r->text);
    kvvm::toolbars::tb_free(tb, r);
  }
  made.clear();
}

// Shows the context menu for the toolbar under the pointer. The menu belongs to the manager and is
// used again and again, so whatever is put in for one showing (toolbar entries, side mark,
// owner-drawn look) is taken out afterwards.
void context_menu(fn_toolthis* tb, kvp::HWND w, fn_toolgroup* under, std::int32_t x, std::int32_t y) {
  if (!tb->contextMenu) return;
  // The chosen command carries no toolbar, so FN_ToolBarContextCommand takes it from here when it
  // moves one.
  tb->currentGroup = under->id;
  kvp::HMENU popup = usr::get_sub_menu(tb->contextMenu, (tb->flags & kFlagCustom) ? 0 : 1);
  if (!popup) return;
  fn_toolgroup* active[100];
  const std::int32_t count = FN_ToolBarActiveGroups(tb, active);
  std::int32_t owned = 0;
  // Entries are inserted at position 0, so going backwards keeps their order: for A, B, C it
  // inserts C, then B, then A. A toolbar's id serves as its command id, and a check mark shows
  // that it is visible.
  for (std::int32_t n = count - 1; n >= 0; --n) {
    fn_toolgroup* g = active[n];
    usr::insert_menu(popup, 0, kvp::MF_BYPOSITION | kvp::MF_STRING | (g->pos->visible ? kvp::MF_CHECKED : 0u), g->id,
                     g->pos->caption ? g->pos->caption : u"");
    if (g->pos->userData) ++owned;
  }
  if (tb->task) FN_ToolBarMenuTexts(tb, popup);
  // The side commands follow the alignment values, so an alignment of 2 marks entry 302.
  // FN_ToolBarContextCommand undoes the same sum.
  const std::uint32_t side = 300u + under->pos->alignment;
  usr::check_menu_item(popup, side, kvp::MF_BYCOMMAND | kvp::MF_CHECKED);
  usr::check_menu_item(popup, 305, kvp::MF_BYCOMMAND | ((tb->flags & kFlagText) ? kvp::MF_CHECKED : 0u));
  usr::check_menu_item(popup, 306, kvp::MF_BYCOMMAND | ((tb->flags & kFlagTips) ? kvp::MF_CHECKED : 0u));
  // A single listed toolbar with user data is enough to grey the entries for customising and for a
  // new toolbar.
  const std::uint32_t custom = owned ? kvp::MF_GRAYED : kvp::MF_ENABLED;
  usr::enable_menu_item(popup, 307, kvp::MF_BYCOMMAND | custom);
  usr::enable_menu_item(popup, 308, kvp::MF_BYCOMMAND | custom);
  // This has to follow the insertions and the texts, because it walks the finished menu and copies
  // what each item says.
  std::vector<rtmen*> look = context_look(tb, popup);
  kvp::usr::Point p{x, y};
  usr::client_to_screen(w, &p);
  if (!tb->task) {
    KV_TrackPopupMenu(popup, kvp::TPM_RIGHTBUTTON, p.x, p.y, 0, w, nullptr);
  } else {
    usr::track_popup_menu(popup, kvp::TPM_RIGHTBUTTON, p.x, p.y, 0, w, nullptr);
  }
  // The tips were given the right button's press. The matching release is passed on by hand, since
  // the menu's own loop can take the real one.
  if (tb->tipWnd) {
    kvp::usr::Message m{w, kvp::WM_RBUTTONUP, 0, 0, 0, {0, 0}};
    usr::send_message(tb->tipWnd, kvp::TTM_RELAYEVENT, 0, reinterpret_cast<kvp::LPARAM>(&m));
  }
  // The toolbars' entries are still the first count items, so deleting position 0 that many times
  // removes exactly them.
  for (std::int32_t n = 0; n < count; ++n) usr::delete_menu(popup, 0, kvp::MF_BYPOSITION);
  // The items made owner-drawn for this showing are plain again.
  if (!look.empty()) {
    const std::int32_t left = usr::get_menu_item_count(popup);
    for (std::int32_t i = 0; i < left; ++i) {
      usr::MenuItemInfo info{};
      info.cbSize = sizeof info;
      info.fMask = kvp::MIIM_FTYPE | kvp::MIIM_DATA;
      if (!usr::get_menu_item_info(popup, static_cast<std::uint32_t>(i), true, &info)) continue;
      info.fType &= ~kvp::MFT_OWNERDRAW;
      // The item data points at a record that is freed right after this loop, so it must be
      // cleared first.
      info.dwItemData = 0;
      usr::set_menu_item_info(popup, static_cast<std::uint32_t>(i), true, &info);
    }
    release_look(tb, look);
  }
  // The mark is cleared with the id worked out before the showing, whatever the alignment is by
  // now. Entries 305 and 306 need no such step, as they are set either way each time.
  usr::check_menu_item(popup, side, kvp::MF_BYCOMMAND | kvp::MF_UNCHECKED);
}

// A press on a toolbar. Free space starts a drag, an arrow or a drop-down without one opens its
// window, an enabled button goes down, and what is disabled beeps. The release is judged in
// mouse_up from pressedId and pressedInArrow, so both must be set together.
void mouse_down(fn_toolthis* tb, kvp::HWND w, fn_toolgroup* g, std::int32_t x, std::int32_t y) {
  if (g->pos->alignment == FN_TB_FLOAT) {
    usr::set_window_pos(w, kvp::HWND_TOP, 0, 0, 0, 0, kvp::SWP_NOMOVE | kvp::SWP_NOSIZE);
    usr::update_window(w);
  }
  fn_toolitem* i = FN_ToolGroupItemAt(g, x, y);
  if (!i) {
    // A drag needs a toolbar that was really hit and a manager that lets the user move toolbars.
    if (holds(g->pos->rect, x, y) && FN_ToolBarUserControl(tb)) {
      FN_ToolBarCloseDropDown(tb);
      send_code(tb, kvvm::toolbars::FN_TBN_DRAGBEGIN, g->id, w);
      usr::set_capture(w);
      g->pressedId = kDragging;
      // While the mouse is captured FN_ToolBarMouse finds the toolbar through currentGroup, as the
      // pointer may be far outside it.
      tb->currentGroup = g->id;
      FN_ToolDragBegin(tb, g, x, y);
    }
    // Nothing was clicked, so a double click that follows may count as one on free space.
    tb->clickHandled = 0;
    return;
  }
  const bool disabled = item_disabled(tb, g, i);
  // The button may be up again by the time the press is handled; then there is nothing to hold
  // down.
  if (!(usr::get_key_state(kvp::VK_LBUTTON) & 0x8000)) return;
  if (!disabled && drop_down(i) && (!i->hasArrow || FN_ToolItemHitArrow(tb, i, x, y))) {
    // The hot bit is dropped without a repaint because the next call changes the state anyway and
    // draws both changes at once: 0x40 becomes 0x10 on a split arrow and 1 on a drop-down without
    // one.
    i->state &= static_cast<std::uint16_t>(~kHot);
    g->pressedId = i->id;
    g->pressedInArrow = 1;
    set_state(tb, i, static_cast<std::uint16_t>(i->state | (i->hasArrow ? kArrowDown : kDown)), w);
    // This has to be asked before the drop-down is closed. Pressing the item whose window is open
    // and has the focus then just closes it, and does not open it anew.
    const bool open = tb->dropDownWnd && usr::is_window(tb->dropDownWnd) && usr::get_focus() == tb->dropDownWnd &&
                      usr::get_window_long_ptr(tb->dropDownWnd, kvp::GWLP_ID) == i->id;
    FN_ToolBarCloseDropDown(tb);
    if (!open) FN_ToolItemDropDown(tb, g, i);
  } else if (!disabled && !(i->state & kChoiceDisabled) && !(i->current && (i->current->state & kDisabled))) {
    FN_ToolBarCloseDropDown(tb);
    g->pressedId = i->id;
    g->pressedInArrow = 0;
    set_state(tb, i, static_cast<std::uint16_t>(i->state | kDown), w);
  } else {
    FN_ToolBarCloseDropDown(tb);
    // With no item remembered the coming release gives no command, although the capture is still
    // taken below.
    g->pressedId = kIdle;
    usr::message_beep(0);
  }
  const std::uint16_t shown = i->currentId ? i->currentId : i->id;
  const std::uint32_t flags = 0x8000u | (tb->task ? menu_flags_of(tb, shown) : 0u);
  if (tb->frameWnd) {
    // The frame hears of the press as if a menu item had been selected, with the id in the low
    // word and the flags in the high one. Id 41 without menu flags makes 0x80000029.
    usr::send_message(tb->frameWnd, kvp::WM_MENUSELECT, shown | (flags << 16), reinterpret_cast<kvp::LPARAM>(i->menu));
  }
  // Taken for disabled items as well, so the release comes to this window wherever the pointer is.
  usr::set_capture(w);
  tb->clickHandled = 0;
}

// Ends a press or a drag. A button gives its command only when press and release both fall on its
// button part; a drop-down arrow did its work on the press and is merely raised.
void mouse_up(fn_toolthis* tb, kvp::HWND w, fn_toolgroup* g, std::int32_t x, std::int32_t y) {
  if (hot_item().item) {
    unhot(tb);
    hot_item().timer = usr::set_timer(w, kHoverTimer, kLeaveMs, nullptr);
  }
  // The capture may have been lost or cancelled since the press, and the release then means
  // nothing.
  if (usr::get_capture() != w) return;
  usr::release_capture();
  if (g->pressedId == kDragging) {
    // Reset before the drop, so messages that arrive while the toolbar moves to another window no
    // longer see a drag.
    g->pressedId = kIdle;
    FN_ToolDragDrop(w, x, y);
    send_code(tb, kDragEnd, g->id, w);
    return;
  }
  bool clicked = false;
  // The item is found again by its id, because it may have been removed while the button was down.
  fn_toolitem* i = g->pressedId != kIdle ? FN_ToolGroupFindItem(g, g->pressedId) : nullptr;
  const std::uint16_t pressed = g->pressedId;
  g->pressedId = kIdle;
  if (i && FN_ToolGroupItemAt(g, x, y) == i) {
    const bool onArrow = drop_down(i) && i->hasArrow && FN_ToolItemHitArrow(tb, i, x, y);
    const bool inArrow = g->pressedInArrow != 0;
    // Arrow pressed and arrow released, or a drop-down without a separate arrow: it comes up
    // without a command.
    if (drop_down(i) && inArrow && (onArrow || !i->hasArrow)) {
      set_state(tb, i, static_cast<std::uint16_t>(i->state & ~(i->hasArrow ? kArrowDown : kDown)), w);
      tb->clickHandled = 1;
      clicked = true;
    } else if (!inArrow && !onArrow) {
      // In a toolbar without the up flag the button keeps its down bit after the click. Kind 3
      // comes up in either case.
      if ((g->flags & kGroupUp) || i->kind == 3) set_state(tb, i, static_cast<std::uint16_t>(i->state & ~kDown), w);
      tb->clickHandled = 1;
      clicked = true;
      give_command(tb, w, g, i);
      // The frame's handler may have ended the manager during the command. If the window no longer
      // names this one, tb must not be touched again.
      if (manager_of(w) != tb) return;
    }
  } else if (i) {
    // Released off the item, so whichever part was down is raised and nothing is commanded.
    set_state(tb, i, static_cast<std::uint16_t>(i->state & ~(kDown | kArrowDown)), w);
  }
  (void)pressed;
  // Balances the selection reported at the press. After a completed click it is left out.
  if (!clicked && tb->frameWnd) usr::send_message(tb->frameWnd, kvp::WM_MENUSELECT, kMenuClosed, 0);
}

// Without the capture this tracks the hot item; with it, it moves a dragged toolbar or shows the
// pressed part as down while the pointer is over it.
void mouse_move(fn_toolthis* tb, kvp::HWND w, fn_toolgroup* g, std::int32_t x, std::int32_t y, bool captured) {
  auto& h = hot_item();
  if (!captured) {
    fn_toolitem* i = holds(g->pos->rect, x, y) ? FN_ToolGroupItemAt(g, x, y) : nullptr;
    if (!i) {
      unhot(tb);
      return;
    }
    const bool disabled = item_disabled(tb, g, i);
    if (h.item && h.item != i) {
      // A former item that is disabled is just forgotten, without a repaint to take its hot look
      // away; a disabled split item is not treated so unless its choice is disabled too.
      const bool keep = (h.item->state & kChoiceDisabled) || ((h.item->state & kDisabled) && !h.item->hasArrow);
      if (!keep) {
        unhot(tb);
      } else {
        h = {};
      }
    }
    if (h.item != i) {
      if (!disabled) {
        h.item = i;
        h.group = g;
        h.bar = w;
        // The timer is what notices a pointer that leaves the bar without another message to it.
        // The record is complete before the state changes, so the repaint finds the item hot.
        h.timer = usr::set_timer(w, kHoverTimer, kHoverMs, nullptr);
        set_state(tb, i, static_cast<std::uint16_t>(i->state | kHot), w);
      } else {
        h = {};
      }
    }
    return;
  }
  if (g->pressedId == kDragging) {
    FN_ToolDragMove(w, x, y);
    return;
  }
  fn_toolitem* i = g->pressedId != kIdle ? FN_ToolGroupItemAt(g, x, y) : nullptr;
  fn_toolitem* pressed = g->pressedId != kIdle ? FN_ToolGroupFindItem(g, g->pressedId) : nullptr;
  if (!pressed) return;
  // The bit for the part where the press began, so moving about never swaps arrow and button.
  const std::uint16_t bit = (g->pressedInArrow && pressed->hasArrow) ? kArrowDown : kDown;
  bool over = i == pressed;
  if (over && drop_down(pressed) && pressed->hasArrow) {
    // On a split item it is not enough to be over the item: the pointer has to be on the part that
    // was pressed. Pressed on the arrow and now over the button, the arrow comes up until the
    // pointer returns.
    over = (FN_ToolItemHitArrow(tb, pressed, x, y) != 0) == (g->pressedInArrow != 0);
  }
  set_state(tb, pressed, static_cast<std::uint16_t>(over ? (pressed->state | bit) : (pressed->state & ~bit)), w);
}

}  // namespace

extern "C" {

// Entry for the mouse messages and the hover timer of a bar. It finds the toolbar meant by the
// message (the one under the pointer, or the pressed one during a capture) and passes it to the
// function for that message.
void FN_ToolBarMouse(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  fn_toolthis* tb = manager_of(w);
  if (!tb) return;
  auto& h = hot_item();
  if (m == kvp::WM_TIMER) {
    // Ticks of other timers are ignored; an id of 0 is accepted like the bar's own.
    if (wp != 0 && wp != h.timer) return;
    // The timer is stopped at its first tick, so each hover gets one check.
    if (h.timer) usr::kill_timer(w, h.timer);
    h.timer = 0;
    if (h.item && h.bar && usr::is_window(h.bar)) {
      kvp::usr::Point p{};
      usr::get_cursor_pos(&p);
      Rect r{};
      usr::get_window_rect(h.bar, &r);
      // Cursor and window rectangle are both in screen coordinates and can be compared directly.
      if (!holds(r, p.x, p.y)) unhot(tb);
    }
    return;
  }
  if (tb->tipWnd) {
    kvp::usr::Message msg{w, m, wp, lp, 0, {0, 0}};
    usr::send_message(tb->tipWnd, kvp::TTM_RELAYEVENT, 0, reinterpret_cast<kvp::LPARAM>(&msg));
  }
  // The coordinates are signed 16-bit values: during a capture the pointer may be left of or above
  // the bar, and 0xFFFF must then read as -1, not 65535.
  const std::int32_t x = static_cast<std::int16_t>(lp & 0xFFFF), y = static_cast<std::int16_t>((lp >> 16) & 0xFFFF);
  // This is the generous answer, which also counts the free stretch beyond a toolbar. The stricter
  // g below needs the point inside a toolbar's rectangle.
  fn_toolgroup* under = band_group(w, x, y);
  // On the release the wParam no longer shows the left button as down, so that message is let
  // through by name.
  const bool captured = usr::get_capture() == w && ((wp & kvp::MK_LBUTTON) || m == kvp::WM_LBUTTONUP);
  fn_toolgroup* g = nullptr;
  if (!captured) {
    for (fn_toolgroup* o : groups_of(w)) {
      if (!g && holds(o->pos->rect, x, y)) g = o;
    }
    if (!g && h.item) unhot(tb);
    // Remembered for the messages that follow a press, when the toolbar is no longer looked up by
    // position.
    tb->currentGroup = g ? g->id : kIdle;
  } else {
    g = tb_group(tb, tb->currentGroup);
  }
  // The point is on the bar but on no toolbar. The frame still gets the codes, with the toolbar of
  // that band or 0 when the bar has none.
  if (!g) {
    if (m == kvp::WM_LBUTTONDOWN) {
      FN_ToolBarCloseDropDown(tb);
      send_code(tb, kvvm::toolbars::FN_TBN_DRAGBEGIN, under ? under->id : 0, w);
      tb->clickHandled = 0;
    } else if (m == kvp::WM_LBUTTONDBLCLK && !(tb->flags & kFlagFixed)) {
      if (!tb->clickHandled && (tb->flags & kFlagCustom)) send_code(tb, kDoubleClick, under ? under->id : 0, w);
      tb->clickHandled = 0;
    } else if (m == kvp::WM_RBUTTONDOWN && under && FN_ToolBarUserControl(tb) && !(tb->flags & kFlagFixed)) {
      FN_ToolBarCloseDropDown(tb);
      context_menu(tb, w, under, x, y);
    }
    return;
  }
  switch (m) {
    case kvp::WM_LBUTTONDOWN: mouse_down(tb, w, g, x, y); break;
    case kvp::WM_LBUTTONUP: mouse_up(tb, w, g, x, y); break;
    case kvp::WM_LBUTTONDBLCLK:
      // A double click counts on free space alone, and not when the click before it was used up by
      // an item.
      if (!tb->clickHandled && !FN_ToolGroupItemAt(g, x, y) && (tb->flags & kFlagCustom)) {
        send_code(tb, kDoubleClick, under ? under->id : g->id, w);
      }
      tb->clickHandled = 0;
      break;
    case kvp::WM_MOUSEMOVE: mouse_move(tb, w, g, x, y, captured); break;
    case kvp::WM_RBUTTONDOWN:
      if (!captured && FN_ToolBarUserControl(tb) && !(tb->flags & kFlagFixed)) {
        FN_ToolBarCloseDropDown(tb);
        if (under) context_menu(tb, w, under, x, y);
      }
      break;
    default: break;
  }
}

// Carries out an entry chosen in the context menu. The ids 300 to 308 are tested first, so just an
// id outside them is taken as a toolbar's, which is then toggled.
void FN_ToolBarContextCommand(kvp::HWND w, std::uint16_t id) {
  fn_toolthis* tb = manager_of(w);
  if (!tb) return;
  if (id >= 300 && id <= 304) {
    // Entry 302 gives side 2. The toolbar is the one context_menu left in currentGroup.
    FN_ToolGroupMove(tb, tb->currentGroup, static_cast<std::uint16_t>(id - 300));
  } else if (id == 305) {
    FN_ToolBarShowText(tb, (tb->flags & kFlagText) ? 0 : 1);
  } else if (id == 306) {
    FN_ToolBarShowTips(tb, (tb->flags & kFlagTips) ? 0 : 1);
  } else if (id == 307) {
    // Customising and making a new toolbar are left to the frame; the bar merely reports the
    // request, with toolbar 0 for a new one.
    send_code(tb, kCustomize, tb->currentGroup, w);
  } else if (id == 308) {
    send_code(tb, kNew, 0, w);
  } else if (fn_toolgroup* g = tb_group(tb, id)) {
    FN_ToolGroupToggle(tb, g, 9);
  }
}

// Turns a context menu id into the code the frame gets while the entry is highlighted. The five
// sides share one code, and an id not listed, such as a toolbar's own entry, gives 1.
std::uint16_t FN_ToolBarStatusCode(std::uint16_t id) {
  if (id == 0) return 0;
  if (id >= 300 && id <= 304) return 2;
  switch (id) {
    case 305: return 4;
    case 306: return 6;
    case 307: return 3;
    case 308: return 5;
    default: return 1;
  }
}

void FN_ToolBarMenuSelect(kvp::HWND w, std::uint16_t id) {
  if (fn_toolthis* tb = manager_of(w)) send_code(tb, kStatus, FN_ToolBarStatusCode(id), w);
}

// Gives up a press or a drag without its effect: the item is raised, no command is given and a
// dragged toolbar is not dropped. It serves WM_CANCELMODE.
void FN_ToolBarCancelDrag(kvp::HWND w) {
  fn_toolthis* tb = manager_of(w);
  if (!tb) return;
  if (usr::get_capture() == w) usr::release_capture();
  fn_toolgroup* g = tb_group(tb, tb->currentGroup);
  if (!g) return;
  bool had = false;
  // Neither special value is an item id, so a drag is simply reset to idle below.
  if (g->pressedId != kIdle && g->pressedId != kDragging) {
    if (fn_toolitem* i = FN_ToolGroupFindItem(g, g->pressedId)) {
      had = true;
      if (i->state & (kDown | kArrowDown)) set_state(tb, i, static_cast<std::uint16_t>(i->state & ~(kDown | kArrowDown)), w);
    }
  }
  g->pressedId = kIdle;
  tb->currentGroup = kIdle;
  // Sent only if an item had been pressed, because only then was a selection reported to the
  // frame.
  if (had && tb->frameWnd) usr::send_message(tb->frameWnd, kvp::WM_MENUSELECT, kMenuClosed, 0);
}

kvp::LRESULT FN_ToolBarFixedWnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return FN_ToolBarBarProc(w, m, wp, lp);
}

}  // extern "C"

namespace kvvm::toolbars {

// The messages both bar classes share (the floating one handles its frame
// first).
kvp::LRESULT bar_messages(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp, bool* handled) {
  *handled = true;
  fn_toolthis* tb = manager_of(w);
  // The first toolbar decides for the whole window. A bar without toolbars counts as docked.
  const bool floating = tb && !groups_of(w).empty() && groups_of(w).front()->pos->alignment == FN_TB_FLOAT;
  // A case that returns has dealt with the message for good. One that breaks has done its part but
  // leaves handled false, so the caller still lets the message go on.
  switch (m) {
    case kvp::WM_PAINT: {
      // The layout is brought up to date before begin_paint, because the painting draws the items
      // where the layout put them.
      if (tb) FN_ToolBarSize(tb, 8 | 2);
      if (floating) usr::send_message(w, kvp::WM_NCACTIVATE, usr::get_window_long_ptr(w, kvp::GWLP_ID), 0);
      kvp::usr::PaintStruct ps{};
      kvp::HDC dc = usr::begin_paint(w, &ps);
      FN_ToolBarPaint(w, dc, 0);
      usr::end_paint(w, &ps);
      return 0;
    }
    case kvp::WM_PRINT:
    case kvp::WM_PRINTCLIENT:
      if (tb) FN_ToolBarSize(tb, 8 | 2);
      // Printing brings its own DC in wParam, so there is no begin_paint or end_paint here.
      FN_ToolBarPaint(w, reinterpret_cast<kvp::HDC>(wp), 0);
      return 0;
    case kvp::WM_SYSCOLORCHANGE: FN_ToolBarSysColors(w); break;
    case kvp::WM_CANCELMODE: FN_ToolBarCancelDrag(w); break;
    case kvp::WM_DRAWITEM:
    case kvp::WM_MEASUREITEM: FN_ToolBarForward(w, m, wp, lp); return 1;
    case kvp::WM_NOTIFY: return FN_ToolBarTipNotify(w, reinterpret_cast<const kvp::NmHdr*>(lp));
    case kvp::WM_COMMAND:
      // A menu's command has lParam 0 and a control's carries its window, so the first kind goes
      // to the context menu's commands and the second is forwarded.
      if ((lp & 0xFFFF) == 0) {
        FN_ToolBarContextCommand(w, static_cast<std::uint16_t>(wp & 0xFFFF));
      } else {
        FN_ToolBarForward(w, m, wp, lp);
      }
      return 0;
    case kvp::WM_TIMER: FN_ToolBarMouse(w, m, wp, lp); return 0;
    case kvp::WM_MENUSELECT: FN_ToolBarMenuSelect(w, static_cast<std::uint16_t>(wp & 0xFFFF)); break;
    case kvp::WM_MOUSEMOVE: {
      FN_ToolBarMouse(w, m, wp, lp);
      // A leave request is used up when it fires, so it is made again with every move.
      kvp::usr::TrackMouseEvent t{sizeof(kvp::usr::TrackMouseEvent), kvp::TME_LEAVE, w, 0};
      usr::track_mouse_event(&t);
      break;
    }
    case kvp::WM_LBUTTONDOWN:
    case kvp::WM_LBUTTONUP:
    case kvp::WM_LBUTTONDBLCLK:
    case kvp::WM_RBUTTONDOWN: FN_ToolBarMouse(w, m, wp, lp); break;
    case kvp::WM_MOUSELEAVE:
      if (floating) {
        usr::invalidate_rect(w, nullptr, false);
      } else {
        kvp::usr::Point p{};
        usr::get_cursor_pos(&p);
        usr::screen_to_client(w, &p);
        // On a docked bar only the 100 by 100 square around the pointer is drawn again. With the
        // pointer at 60, 20 it spans 10 to 110 across and -30 to 70 down.
        const Rect r{p.x - 50, p.y - 50, p.x + 50, p.y + 50};
        usr::invalidate_rect(w, &r, false);
      }
      break;
    default: break;
  }
  *handled = false;
  return 0;
}

}  // namespace kvvm::toolbars
