// Toolbars and toolbar items of a frame's toolbar manager.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/containers/shlist.h"
#include "base/render/colormap.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/menu/menu.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/sysparams.h"
#include "vm/objmgr/objapi.h"
#include "vm/toolbars/tbdock.h"
#include "vm/toolbars/tbmanager.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnmenu.h"
#include "vm/window/fnseams.h"
#include "vm/window/fnres.h"
#include "vm/window/fnwndopen.h"

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;
using kvvm::toolbars::each_group;
using kvvm::toolbars::each_item;
using kvvm::toolbars::seams_of;
using kvvm::toolbars::tb_alloc;
using kvvm::toolbars::tb_copy;
using kvvm::toolbars::tb_free;
using kvvm::toolbars::tb_group;

namespace {

using namespace kvvm::toolbars::bits;
// The wParam of WM_MENUSELECT that, with a null menu in lParam, says a menu was closed: all flag
// bits set in the high word and no item in the low word.
constexpr std::uint32_t kMenuClosed = 0xFFFF0000u;
constexpr std::uint32_t kOwnerDrawFixed = 0x10;  // CBS_OWNERDRAWFIXED
// Toolbar ids run from 500 to 599, one for each entry of groupIdsInUse, which leaves 0 free to
// mean that there is no toolbar.
constexpr std::uint16_t kFirstGroupId = 500;

// The owner's toolbars, in the manager's order.
std::vector<fn_toolgroup*> owned(fn_toolthis* tb, kvp::HWND owner) {
  // The pointers are copied out first because the list keeps a single cursor, and callers run code
  // for each toolbar that may walk the same list again.
  std::vector<fn_toolgroup*> out;
  each_group(tb, [&](fn_toolgroup* g) {
    if (g->owner == owner) out.push_back(g);
  });
  return out;
}
std::vector<fn_toolitem*> items_of(fn_toolgroup* g);
// The first item of the id in the owner's toolbars, null when none.
fn_toolitem* first_item(fn_toolthis* tb, kvp::HWND owner, std::uint16_t id) {
  // Only an item's own id counts here, not its current choice. With duplicates, the earliest
  // toolbar wins, then the earliest item in it.
  for (fn_toolgroup* g : owned(tb, owner)) {
    for (fn_toolitem* i : items_of(g)) {
      if (i->id == id) return i;
    }
  }
  return nullptr;
}
std::vector<fn_toolgroup*> all_groups(fn_toolthis* tb) {
  std::vector<fn_toolgroup*> out;
  each_group(tb, [&](fn_toolgroup* g) { out.push_back(g); });
  return out;
}
// A copy of the item pointers lets callers free items, or walk the toolbar's list again, while
// they loop.
std::vector<fn_toolitem*> items_of(fn_toolgroup* g) {
  std::vector<fn_toolitem*> out;
  each_item(g, [&](fn_toolitem* i) { out.push_back(i); });
  return out;
}

// Called after pressed items were released, so that the frame can end its display for the selected
// item as it does when a menu closes.
void menu_closed(fn_toolthis* tb) {
  if (tb->frameWnd) usr::send_message(tb->frameWnd, kvp::WM_MENUSELECT, kMenuClosed, 0);
}

void apply(fn_toolthis* tb, fn_toolgroup* g, fn_toolitem* i, std::uint16_t state) {
  seams_of().item_apply_state(tb, g, i, state);
}

// Stores a state; applies it when it changed and the toolbar shows laid out.
void set_state(fn_toolthis* tb, fn_toolgroup* g, fn_toolitem* i, std::uint16_t state) {
  const bool changed = i->state != state;
  // This branch does not write i->state, so the seam must store the new state as well as show it.
  // Without a window, or while a layout is due, the value is only stored.
  if (changed && g->window && !(g->flags & kNeedsLayout)) {
    apply(tb, g, i, state);
  } else {
    i->state = state;
  }
}

// Takes the lowest free entry, so entry 0 gives id 500 and entry 99 gives 599. FN_ToolGroupDestroy
// frees the entry, so an id kept beyond that may later name another toolbar.
std::uint16_t new_group_id(fn_toolthis* tb) {
  for (std::uint16_t n = 0; n < 100; ++n) {
    if (!tb->groupIdsInUse[n]) {
      tb->groupIdsInUse[n] = 1;
      return static_cast<std::uint16_t>(kFirstGroupId + n);
    }
  }
  return 0;
}

// A null bar means all toolbars. The start value -1 lets callers add 1 and get row 0 when nothing
// is there yet.
std::int32_t highest_row(fn_toolthis* tb, kvp::HWND bar) {
  std::int32_t highest = -1;
  each_group(tb, [&](fn_toolgroup* g) {
    if ((!bar || g->window == bar) && g->pos) highest = std::max(highest, g->pos->row);
  });
  return highest;
}

// Frees the item only; the list node that points to it is left for the caller to remove.
void free_item(fn_toolthis* tb, fn_toolitem* i) { seams_of().item_free(tb, i); }

// With a task, the resource layer is asked first, and the bitmap is deleted directly only when
// FN_ResRelease returns 0. Clearing the handle makes a second call do nothing.
void release_picture(fn_toolthis* tb, kvp::HBITMAP* p) {
  if (!*p) return;
  if (tb->task) {
    if (!FN_ResRelease(static_cast<ob_this*>(tb->task), *p)) gdi::delete_object(*p);
  } else {
    gdi::delete_object(*p);
  }
  *p = nullptr;
}

// The item belongs to no toolbar until append() is called. Its text is a copy, freed when the text
// is replaced.
fn_toolitem* new_item(fn_toolthis* tb, std::uint16_t kind, std::uint16_t id, const char16_t* text) {
  auto* i = static_cast<fn_toolitem*>(tb_alloc(tb, sizeof(fn_toolitem)));
  if (!i) return nullptr;
  i->kind = kind;
  i->id = id;
  i->text = tb_copy(tb, text);
  i->visible = 1;
  i->normalPicture.foundKey = i->pressedPicture.foundKey = -1;
  return i;
}

void append(fn_toolthis* tb, fn_toolgroup* g, fn_toolitem* i) {
  // Insertion happens after the cursor, so it must stand on the last item for the new one to go to
  // the end.
  shlist_get_last(g->items);
  shlist_addafter(g->items, i);
  if (g->window) {
    usr::invalidate_rect(g->window, nullptr, true);
    // Until the layout has run the new item has no place, and this flag makes set_state() store
    // states without drawing them.
    g->flags |= kNeedsLayout;
  }
  (void)tb;
}

// The tip part of an item's text: after the first comma, or the whole text.
std::u16string tip_of(const char16_t* text) {
  if (!text) return {};
  const std::u16string_view v(text);
  const std::size_t comma = v.find(u',');
  // "Open,Open a file" gives "Open a file", and "A,B,C" gives "B,C", since only the first comma
  // separates. A text without a comma serves as its own tip.
  return std::u16string(comma == std::u16string_view::npos ? v : v.substr(comma + 1));
}

}  // namespace

namespace kvvm::toolbars {

// The letter of a colour that stands for a system colour (string 307 of the
// runtime), 0 for none.
char16_t colour_letter(std::uint32_t c) {
  // The first flag found in this order decides, so a colour with both 0x1000000 and 0x8000000
  // gives C and its index is not looked at.
  if (c & 0x1000000) return u'C';
  if (c & 0x40000000) return u'W';
  if (c & 0x2000000) return u'T';
  if (c & 0x10000000) return u'A';
  if (c & 0x4000000) return u'B';
  if (c & 0x20000000) return u'N';
  // A plain colour value such as 0x00FF00 has none of the flags and ends here without a letter.
  if (!(c & 0x8000000)) return 0;
  // The low 24 bits hold the index: 0x800000D gives 13 and so the letter H.
  const std::uint32_t index = c & 0xFFFFFF;
  switch (index) {
    case 0: return u'S';
    case 1: return u'D';
    case 2: case 3: case 7: case 9: case 14: case 17: case 18: case 19: case 23: case 24: return u'T';
    case 4: return u'M';
    case 6: return u'F';
    case 10: case 11: case 16: case 20: case 21: case 22: return u'B';
    case 13: return u'H';
    default: return index >= 128 && index <= 131 ? u'L' : 0;
  }
}

}  // namespace kvvm::toolbars

extern "C" {

// ---- Toolbars ----

std::uint16_t FN_ToolGroupCreate(fn_toolthis* tb, const fn_toolgroupinfo* info) {
  if (!tb || !info) return 0;
  // At most 100 toolbars: a further one is refused.
  const std::uint16_t id = new_group_id(tb);
  if (!id) return 0;
  auto* g = static_cast<fn_toolgroup*>(tb_alloc(tb, sizeof(fn_toolgroup)));
  if (!g) {
    // The number was already marked as taken; unless it is given back, one of the hundred would be
    // lost for good.
    tb->groupIdsInUse[id - kFirstGroupId] = 0;
    return 0;
  }
  g->kind = info->kind;
  // The mask keeps the index within 0 to 15 for the position arrays below; 16 would become 0.
  g->index = static_cast<std::uint16_t>(info->index & 15);
  g->owner = info->owner;
  g->flags = static_cast<std::uint16_t>(info->flags | kNeedsLayout);
  g->id = id;
  g->pressedId = 0xFFFF;
  g->items = shlist_new(static_cast<kvstg_context*>(tb->stg), static_cast<kvstg_pool*>(tb->pool));
  // Frame toolbars have positions of their own unless the shared flag is set. Toolbars that pick
  // the same array and index share one position record, so moving or hiding one changes the values
  // of the others too.
  const bool framePos = g->kind == FN_TB_FRAMEBAR && !(tb->flags & kFlagShared);
  fn_toolpos* p = framePos ? &tb->framePos[g->index] : &tb->sheetPos[g->index];
  g->pos = p;
  // Only the first user of a position fills it from info. Later toolbars take the alignment, row,
  // visibility and caption they find, and their own info values for these are ignored.
  if (p->useCount++ == 0) {
    p->visible = info->visible;
    p->alignment = info->alignment;
    p->lastDocked = info->lastDocked;
    p->row = info->row;
    p->offset = info->offset;
    std::memcpy(p->floatRect, info->floatRect, sizeof p->floatRect);
    p->userData = info->userData;
    // Destroying a toolbar leaves the caption in its position, so one from an earlier use may
    // still be held here.
    tb_free(tb, p->caption);
    p->caption = tb_copy(tb, info->caption);
    // A negative row asks for a free one. If the highest row on the side is 2, the toolbar gets 3;
    // on an empty side -1 + 1 gives 0. The new toolbar is not in the list yet and so does not
    // count itself.
    if (p->row < 0) {
      if (p->alignment < FN_TB_FLOAT) {
        if (kvp::HWND side = FN_ToolBarFindSide(tb, p->alignment)) {
          p->row = highest_row(tb, side) + 1;
        } else if (!kvvm::toolbars::tb_toolbar_visible(tb)) {
          // While the toolbars are hidden there may be no side window to match, so the highest row
          // among all toolbars is used.
          p->row = highest_row(tb, nullptr) + 1;
        } else {
          p->row = 0;
        }
      } else {
        p->row = 0;
      }
      p->offset = 0;
    }
  }
  shlist_get_last(tb->groups);
  shlist_addafter(tb->groups, g);
  FN_ToolSetActivate(tb, g->owner, g->kind == FN_TB_FRAMEBAR ? 1 : 0);
  return g->id;
}

void FN_ToolGroupDestroy(fn_toolthis* tb, std::uint16_t id) {
  fn_toolgroup* g = tb_group(tb, id);
  if (!g) return;
  // Cleared first, so that a walk over the active toolbars during the undocking already passes
  // this one by.
  g->active = 0;
  if (g->window) seams_of().group_dock(tb, g, false);
  for (fn_toolitem* i : items_of(g)) free_item(tb, i);
  shlist_delete(g->items);
  // The position record stays in the manager with its last values. Once the count is 0, the next
  // toolbar to use it overwrites them.
  if (g->pos && g->pos->useCount > 0) --g->pos->useCount;
  if (g->id >= kFirstGroupId && g->id < kFirstGroupId + 100) tb->groupIdsInUse[g->id - kFirstGroupId] = 0;
  // shlist_remove takes out the node under the cursor, so the walk must stop exactly on this
  // toolbar.
  for (void* p = shlist_get_first(tb->groups); p; p = shlist_get_next(tb->groups)) {
    if (p == g) {
      shlist_remove(tb->groups);
      break;
    }
  }
  tb_free(tb, g);
}

void FN_ToolGroupEnable(fn_toolthis* tb, std::uint16_t id, std::int32_t enable) {
  fn_toolgroup* g = tb_group(tb, id);
  if (!g || !g->pos->visible) return;
  each_item(g, [&](fn_toolitem* i) {
    if (i->control) usr::enable_window(i->control, enable != 0);
    // Separators carry no enabled state. For the others the bit is only stored, and nothing is
    // redrawn here.
    if (i->id == kSeparator) return;
    i->state = static_cast<std::uint16_t>(enable ? (i->state & ~kDisabled) : (i->state | kDisabled));
  });
}

kvp::HWND FN_ToolGroupFind(fn_toolthis* tb, std::uint16_t id) {
  fn_toolgroup* g = tb_group(tb, id);
  return g ? g->window : nullptr;
}

// Leaves the list cursor on the toolbar it returns, and FN_ToolGroupNext goes on from there. A
// walk over tb->groups between the two calls moves the cursor and breaks the enumeration.
std::uint16_t FN_ToolGroupFirst(fn_toolthis* tb) {
  if (!tb || !tb->groups) return 0;
  for (auto* g = static_cast<fn_toolgroup*>(shlist_get_first(tb->groups)); g;
       g = static_cast<fn_toolgroup*>(shlist_get_next(tb->groups))) {
    if (g->active) return g->id;
  }
  return 0;
}

std::uint16_t FN_ToolGroupNext(fn_toolthis* tb) {
  if (!tb || !tb->groups) return 0;
  for (auto* g = static_cast<fn_toolgroup*>(shlist_get_next(tb->groups)); g;
       g = static_cast<fn_toolgroup*>(shlist_get_next(tb->groups))) {
    if (g->active) return g->id;
  }
  return 0;
}

void FN_ToolGroupInfo(fn_toolthis* tb, std::uint16_t id, fn_toolgroupinfo* out) {
  if (!out) return;
  // An unknown id therefore gives a structure of zeros, not old contents.
  std::memset(out, 0, sizeof *out);
  fn_toolgroup* g = tb_group(tb, id);
  if (!g) return;
  out->kind = g->kind;
  out->index = g->index;
  out->owner = g->owner;
  out->visible = g->pos->visible;
  out->alignment = g->pos->alignment;
  out->lastDocked = g->pos->lastDocked;
  out->offset = g->pos->offset;
  out->row = g->pos->row;
  std::memcpy(out->floatRect, g->pos->floatRect, sizeof out->floatRect);
  // This is the position's own string, not a copy; it ends when FN_ToolGroupSetCaption frees it.
  out->caption = g->pos->caption;
  out->flags = g->flags;
  out->userData = g->pos->userData;
}

void FN_ToolGroupMove(fn_toolthis* tb, std::uint16_t id, std::uint16_t alignment) {
  fn_toolgroup* g = tb_group(tb, id);
  if (!g || g->pos->alignment == alignment) return;
  if (!g->pos->visible) {
    // The last docked side is remembered only on the way from a docked side to floating, so that
    // the value stays a side to which the toolbar can return.
    if (alignment == FN_TB_FLOAT && g->pos->alignment < FN_TB_FLOAT) g->pos->lastDocked = g->pos->alignment;
    g->pos->alignment = alignment;
    return;
  }
  if (!g->window) {
    // The active toolbar sharing the position moves in its place.
    fn_toolgroup* stand = nullptr;
    each_group(tb, [&](fn_toolgroup* o) {
      if (!stand && o != g && o->pos == g->pos && o->active && o->window) stand = o;
    });
    if (!stand) {
      g->pos->alignment = alignment;
      return;
    }
    g = stand;
  }
  if (alignment == FN_TB_FLOAT) {
    // The floating window is made before the toolbar leaves its side. If that fails, the toolbar
    // stays docked and its position is unchanged.
    if (kvp::HWND bar = seams_of().float_bar_create(tb, g)) {
      seams_of().group_dock(tb, g, false);
      if (g->pos->alignment < FN_TB_FLOAT) g->pos->lastDocked = g->pos->alignment;
      g->pos->alignment = FN_TB_FLOAT;
      g->window = bar;
    }
    return;
  }
  kvp::HWND side = FN_ToolBarFindSide(tb, alignment);
  // The toolbar gets a new row after the last one on that side: with rows 0 and 1 in use it takes
  // row 2. Without a side window it starts at row 0.
  const std::int32_t row = side ? highest_row(tb, side) + 1 : 0;
  FN_ToolGroupMoveTo(tb, g, alignment, row, 0);
}

// Adjusts the parent window for a row that vanishes or appears. It compares the toolbar's stored
// position with the new one, so it must run before that position changes. Parents of frame kind
// are left alone.
void FN_ToolBarShiftRows(fn_toolthis* tb, fn_toolgroup* g, std::uint16_t alignment, std::int32_t row) {
  kvp::HWND frame = g->window ? usr::get_parent(g->window) : nullptr;
  if (!frame) return;
  CTLDATA* r = FN_GetCtlData(frame);
  if (r && FN_WndKind(r) == FN_KIND_FRAME) return;
  std::int32_t atOld = 0, atNew = 0, all = 0;
  each_group(tb, [&](fn_toolgroup* o) {
    if (!o->window || !o->active) return;
    ++all;
    if (o->pos->alignment == g->pos->alignment && o->pos->row == g->pos->row) ++atOld;
    if (o->pos->alignment == alignment && o->pos->row == row) ++atNew;
  });
  const bool moves = g->pos->alignment != alignment || g->pos->row != row;
  // atOld includes the toolbar itself, so a count below 2 means that it stood alone in its row.
  // Moving a lone toolbar from the top to an empty left side shifts the top by -1 and the left by
  // +1.
  bool disappears = moves && atOld < 2;
  bool appears = moves && atNew == 0;
  // With a single active toolbar both shifts are made even when its position stays the same.
  if (all < 2) disappears = appears = true;
  auto shift = [&](std::uint16_t side, std::int32_t sign) { kvvm::toolbars::shift_frame(tb, frame, g->window, side, sign); };
  if (disappears && g->pos->alignment < FN_TB_FLOAT) shift(g->pos->alignment, -1);
  if (appears && alignment < FN_TB_FLOAT) shift(alignment, 1);
}

void FN_ToolGroupMoveTo(fn_toolthis* tb, fn_toolgroup* g, std::uint16_t alignment, std::int32_t row,
                        std::int32_t offset) {
  if (!tb || !g || alignment >= FN_TB_FLOAT) return;
  const auto& seam = seams_of();
  if (g->window) FN_ToolBarShiftRows(tb, g, alignment, row);
  if (!g->window) {
    g->pos->alignment = alignment;
    g->pos->row = row;
    g->pos->offset = offset;
  } else {
    // The toolbar leaves its side under the old position and docks again under the new one, so the
    // three values may change only between the two calls.
    seam.group_dock(tb, g, false);
    g->pos->alignment = alignment;
    g->pos->row = row;
    g->pos->offset = offset;
    seam.group_dock(tb, g, true);
  }
  // Indexed by alignment, so the order must follow the alignment values; floating was refused at
  // the top.
  static constexpr std::uint16_t kCodes[4] = {FN_TBN_LEFT, FN_TBN_TOP, FN_TBN_RIGHT, FN_TBN_BOTTOM};
  if (tb->notifyWnd) {
    // Sent like a control's notification: the code in the high word, the toolbar id in the low
    // word and the window in lParam.
    usr::send_message(tb->notifyWnd, kvp::WM_COMMAND, (static_cast<kvp::WPARAM>(kCodes[alignment]) << 16) | g->id,
                      reinterpret_cast<kvp::LPARAM>(g->window));
  }
  if (tb->flags & kFlagSizeEvents) FN_TriggerWndEvent(tb->frameWnd, 0, 0, FN_EVT_size);
}

void FN_ToolGroupSetRow(fn_toolthis* tb, std::uint16_t id, std::int32_t row, std::int32_t offset,
                        std::int32_t insert) {
  fn_toolgroup* g = tb_group(tb, id);
  if (!g) return;
  if (g->window && insert) {
    // Makes room by moving the rows from the wanted one on by one: with rows 0, 1 and 2, inserting
    // at 1 turns 1 into 2 and 2 into 3. Only toolbars in the same window are moved.
    each_group(tb, [&](fn_toolgroup* o) {
      if (o != g && o->window == g->window && o->pos->row >= row) ++o->pos->row;
    });
  }
  g->pos->row = row;
  g->pos->offset = offset;
  if (g->window) {
    seams_of().bar_sort(tb, g->window);
    FN_ToolBarRequestLayout(tb);
  }
}

void FN_ToolGroupShow(fn_toolthis* tb, std::uint16_t id, std::int32_t show, std::int32_t notify) {
  fn_toolgroup* g = tb_group(tb, id);
  // Both sides are reduced to true or false, so any nonzero show value matches a visible toolbar
  // and nothing is toggled twice.
  if (!g || (g->pos->visible != 0) == (show != 0)) return;
  seams_of().group_toggle(tb, g, notify ? 9 : 1);
}

std::int32_t FN_ToolGroupRemove(fn_toolthis* tb, std::uint16_t id) {
  fn_toolgroup* g = tb_group(tb, id);
  if (!g) return 0;
  const auto& seam = seams_of();
  // The tips go while the items still exist, and are set up again below once the list is empty.
  if (g->window) seam.bar_tips(tb, g->window, false);
  for (fn_toolitem* i : items_of(g)) free_item(tb, i);
  while (shlist_get_first(g->items)) shlist_remove(g->items);
  if (g->window) usr::invalidate_rect(g->window, nullptr, true);
  g->flags |= kNeedsLayout;
  if (g->window) seam.bar_tips(tb, g->window, true);
  return 1;
}

void FN_ToolGroupReset(fn_toolthis* tb, std::uint16_t id) {
  fn_toolgroup* g = tb_group(tb, id);
  if (!g) return;
  bool released = false;
  each_item(g, [&](fn_toolitem* i) {
    if (!(i->state & kDown)) return;
    released = true;
    const auto state = static_cast<std::uint16_t>(i->state & ~kDown);
    if (g->pos->visible && g->window) {
      apply(tb, g, i, state);
    } else {
      i->state = state;
    }
  });
  // One message is sent however many items were released, and none when no item was down.
  if (released) menu_closed(tb);
}

void FN_ToolGroupSetCaption(fn_toolthis* tb, std::uint16_t id, const char16_t* caption) {
  fn_toolgroup* g = tb_group(tb, id);
  if (!g) return;
  tb_free(tb, g->pos->caption);
  g->pos->caption = tb_copy(tb, caption);
  // Only a floating toolbar has a window title to update; for a docked one the text waits in the
  // position.
  if (g->window && g->pos->alignment == FN_TB_FLOAT) {
    usr::set_window_text(g->window, g->pos->caption);
    usr::invalidate_rect(g->window, nullptr, true);
  }
}

void FN_ToolGroupSetClass(fn_toolthis* tb, std::uint16_t id, std::uint16_t kind) {
  // Only the kind changes. The position chosen from the kind at creation stays in use.
  if (fn_toolgroup* g = tb_group(tb, id)) g->kind = kind;
}

// ---- Items ----

fn_toolitem* FN_ToolItemAddBitmap(fn_toolthis* tb, std::uint16_t groupId, std::uint16_t id, const char16_t* text,
                                  kvp::HBITMAP bitmap) {
  fn_toolgroup* g = tb_group(tb, groupId);
  if (!g) return nullptr;
  fn_toolitem* i = new_item(tb, 0, id, text);
  if (!i) return nullptr;
  if (id != kSeparator) {
    if (!bitmap) {
      seams_of().item_load_stock(tb, i, id);
    } else {
      const kvp::COLORREF face = gdi::get_sys_color(kvp::COLOR_BTNFACE);
      // Light grey pixels take the present button colour so that the picture blends into the
      // button. If no mapped copy comes back, the given bitmap is used as it is.
      kvp::HBITMAP mapped = shReplaceColor(bitmap, 0xC0C0C0u, face, nullptr);
      i->picture = mapped ? mapped : bitmap;
    }
  }
  append(tb, g, i);
  return i;
}

fn_toolitem* FN_ToolItemAddControl(fn_toolthis* tb, std::uint16_t groupId, const fn_toolctlinfo* info,
                                   const char16_t* text) {
  fn_toolgroup* g = tb_group(tb, groupId);
  if (!g || !info) return nullptr;
  g->flags |= kHasControls;
  fn_toolitem* i = new_item(tb, info->kind, info->id, text);
  if (!i) return nullptr;
  i->hasArrow = 1;
  if (info->kind == 1) {
    std::int32_t width = info->width, height = info->height;
    // A width or height below 1 asks for automatic sizing.
    if (width < 1 || height < 1) i->autoSize = 1;
    std::uint32_t style = info->style;
    if (!(style & kvp::WS_VISIBLE)) i->visible = 0;
    // The item remembers that it is to be visible, but its control is created hidden while the
    // toolbar has no window to show it in.
    if (!g->window) style &= ~kvp::WS_VISIBLE;
    // Created at x = -width, the control lies just left of the client area until a layout places
    // it.
    i->control = usr::create_window(kvp::WS_EX_CLIENTEDGE, info->className, u"",
                                    style | kvp::WS_CHILD | kvp::WS_CLIPSIBLINGS, -width, 0, width, height,
                                    tb->frameWnd, reinterpret_cast<kvp::HMENU>(static_cast<std::uintptr_t>(info->id)),
                                    tb->frameInst, nullptr);
    if (i->control) {
      kvp::gdi::Rect r{};
      usr::get_window_rect(i->control, &r);
      i->controlOffset = (r.bottom - r.top) / 2;
      const std::u16string_view cls = info->className ? std::u16string_view(info->className) : std::u16string_view();
      // Window class names ignore case, so "ComboBox" has to match too.
      std::u16string lower(cls);
      for (char16_t& c : lower) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
      // With a height of 24 and a border metric of 1, a plain combo box gets 12 - 2 = 10, while
      // other controls keep 12.
      if (lower == u"combobox" && !(info->style & kOwnerDrawFixed)) i->controlOffset -= 2 * tb->borderMetric;
      usr::send_message(i->control, kvp::WM_SETFONT, reinterpret_cast<kvp::WPARAM>(tb->boldFont), 0);
    }
  } else if (info->kind == 2) {
    i->currentId = info->currentId;
    i->dropDownData[0] = info->dropDownData[0];
    i->dropDownData[1] = info->dropDownData[1];
  }
  // A drop-down item that has a current choice shows the picture of that choice, not its own.
  seams_of().item_load_stock(tb, i, i->currentId ? i->currentId : i->id);
  append(tb, g, i);
  return i;
}

std::int32_t FN_ToolItemSetState(fn_toolthis* tb, kvp::HWND owner, std::uint16_t id, std::uint16_t state) {
  // -1 is the answer when nothing matches; with several matches, the state of the last one is
  // returned.
  std::int32_t previous = -1;
  bool released = false;
  for (fn_toolgroup* g : owned(tb, owner)) {
    for (fn_toolitem* i : items_of(g)) {
      if (i->id == id || (i->currentId && i->currentId == id)) {
        previous = i->state;
        std::uint16_t stored = state;
        // The match came through the current choice of an item numbered 720 to 799. For item 720
        // showing choice 725, a disabling state is stored as 0x20 alone and 0 is reported as the
        // previous state, so the item itself is not marked with kDisabled.
        if (i->id != id && i->id >= 720 && i->id <= 799 && (state & (0x20 | kDisabled))) {
          stored = 0x20;
          previous = 0;
        }
        // In exclusive toolbars, pressing one item releases the others that are down. This reaches
        // every exclusive toolbar of the owner, even one that does not hold the pressed id.
        set_state(tb, g, i, stored);
      } else if ((g->flags & kExclusive) && (state & kDown) && (i->state & kDown)) {
        released = true;
        set_state(tb, g, i, static_cast<std::uint16_t>(i->state & ~kDown));
      }
    }
  }
  if (released) menu_closed(tb);
  return previous;
}

std::int32_t FN_ToolItemGetState(fn_toolthis* tb, kvp::HWND owner, std::uint16_t id) {
  const fn_toolitem* i = first_item(tb, owner, id);
  return i ? i->state : -1;
}

std::int32_t FN_ToolItemGetColor(fn_toolthis* tb, kvp::HWND owner, std::uint16_t id) {
  const fn_toolitem* i = first_item(tb, owner, id);
  return i ? static_cast<std::int32_t>(i->colour) : -1;
}

std::int32_t FN_ToolItemDisabled(fn_toolthis* tb, kvp::HWND owner, std::uint16_t id) {
  auto* s = static_cast<ob_this*>(tb->task);
  for (fn_toolgroup* g : owned(tb, owner)) {
    for (fn_toolitem* i : items_of(g)) {
      if (i->id != id) continue;
      // The application updates the menu's state first.
      if (s && tb->frameWnd) {
        if (rtmen* r = FN_MenuFindItemById(s, id)) {
          rtmen* top = r->parent;
          while (top && top->parent) top = top->parent;
          // The topmost menu is told first, then the direct parent; levels between them get no
          // message. When both are the same menu, the break stops a second message.
          for (rtmen* p : {top, r->parent}) {
            if (!p || !p->submenu) continue;
            usr::send_message(tb->frameWnd, kvp::WM_INITMENUPOPUP, reinterpret_cast<kvp::WPARAM>(p->submenu),
                              p->position);
            if (p == r->parent) break;
          }
        }
      }
      // Read only after the messages above, whose handlers may have changed it. The result is the
      // bit itself, not 1, and an enabled match lets the search go on to later ones.
      if (i->state & kDisabled) return i->state & kDisabled;
    }
  }
  return 0;
}

kvp::HWND FN_ToolItemHwndFirst(fn_toolthis* tb, kvp::HWND owner, std::uint16_t id) {
  if (!tb || !tb->groups) return nullptr;
  for (auto* g = static_cast<fn_toolgroup*>(shlist_get_first(tb->groups)); g;
       g = static_cast<fn_toolgroup*>(shlist_get_next(tb->groups))) {
    if (g->owner != owner) continue;
    for (fn_toolitem* i : items_of(g)) {
      if (i->id == id && i->control) return i->control;
    }
  }
  return nullptr;
}

kvp::HWND FN_ToolItemHwndNext(fn_toolthis* tb, kvp::HWND owner, std::uint16_t id) {
  if (!tb || !tb->groups) return nullptr;
  // The cursor stands on the toolbar of the last answer: the following ones.
  for (auto* g = static_cast<fn_toolgroup*>(shlist_get_next(tb->groups)); g;
       g = static_cast<fn_toolgroup*>(shlist_get_next(tb->groups))) {
    if (g->owner != owner) continue;
    for (fn_toolitem* i : items_of(g)) {
      if (i->id == id && i->control) return i->control;
    }
  }
  return nullptr;
}

void FN_ToolItemSetItem(fn_toolthis* tb, kvp::HWND owner, std::uint16_t id, std::uint16_t newId,
                        const char16_t* text) {
  auto* s = static_cast<ob_this*>(tb->task);
  for (fn_toolgroup* g : owned(tb, owner)) {
    const std::vector<fn_toolitem*> items = items_of(g);
    for (fn_toolitem* i : items) {
      if (i->id != id) continue;
      fn_toolitem* item = i;
      // Without a text, newId names an item of the same toolbar that becomes the current choice.
      // With a text, the item takes over that text and the stock picture of newId, but keeps its
      // own id.
      if (!text) {
        fn_toolitem* member = nullptr;
        for (fn_toolitem* m : items) {
          if (m->id == newId) member = m;
        }
        // When the member hangs under a drop-down item, that item receives the choice, even if id
        // named a different one.
        if (member && member->parent && member->parent->kind == 2) item = member->parent;
        item->currentId = newId;
        item->current = member;
        if (s && item->menuItem && member && member->menuItem) {
          // The menu item's current choice, attribute 51, is kept in step with the toolbar by
          // pointing it to the chosen member's menu object.
          const OT_DATA_NODE v{ot_word(member->menuItem), OT_STORE_POINTER, 0x4000};
          ob_set_field(s, item->menuItem, 51, &v);
        }
      } else {
        item->currentId = newId;
        tb_free(tb, item->text);
        item->text = tb_copy(tb, text);
        // Both old pictures are released before the new one is loaded, since loading sets the
        // handles anew.
        release_picture(tb, &item->picture);
        release_picture(tb, &item->pictureDown);
        seams_of().item_load_stock(tb, item, newId);
      }
      if (g->window) {
        apply(tb, g, item, item->state);
        if (tb->tipWnd) {
          const std::u16string tip = tip_of(item->current ? item->current->text : item->text);
          struct {
            std::uint32_t size, flags;
            kvp::HWND window;
            std::uintptr_t id;
            kvp::gdi::Rect rect;
            kvp::HINSTANCE instance;
            const char16_t* text;
            kvp::LPARAM param;
          } tool{};
          tool.size = sizeof tool;
          // The tip is addressed by the control's window, except on the left and right sides;
          // there, and for plain buttons, the toolbar window and item id identify it.
          const bool byWindow = item->kind == 1 && item->control && g->pos->alignment != FN_TB_LEFT &&
                                g->pos->alignment != FN_TB_RIGHT;
          tool.flags = byWindow ? 0x11u : 0u;  // TTF_IDISHWND | TTF_SUBCLASS
          tool.window = byWindow ? tb->frameWnd : g->window;
          tool.id = byWindow ? reinterpret_cast<std::uintptr_t>(item->control) : item->id;
          tool.text = tip.c_str();
          usr::send_message(tb->tipWnd, 0x0439 /* TTM_UPDATETIPTEXTW */, 0, reinterpret_cast<kvp::LPARAM>(&tool));
        }
      }
    }
  }
}

void FN_ToolItemReplace(fn_toolthis* tb, kvp::HWND owner, std::uint16_t id, std::uint16_t newId,
                        const char16_t* text) {
  for (fn_toolgroup* g : all_groups(tb)) {
    if (owner && g->owner != owner) continue;
    for (fn_toolitem* i : items_of(g)) {
      if (i->id != id) continue;
      // Plain tips are keyed by item id, so they must be removed under the old id and set up again
      // under the new one.
      if (g->window) seams_of().bar_tips(tb, g->window, false);
      release_picture(tb, &i->picture);
      release_picture(tb, &i->pictureDown);
      tb_free(tb, i->text);
      i->id = newId;
      i->text = tb_copy(tb, text);
      seams_of().item_load_stock(tb, i, newId);
      if (g->pos->visible && g->window) apply(tb, g, i, i->state);
      if (g->window) seams_of().bar_tips(tb, g->window, true);
    }
  }
}

void FN_ToolItemSetColor(fn_toolthis* tb, kvp::HWND owner, std::uint16_t id, std::uint32_t colour) {
  for (fn_toolgroup* g : owned(tb, owner)) {
    for (fn_toolitem* i : items_of(g)) {
      if (i->id != id) continue;
      i->colour = colour;
      // The swatch is painted into the item's own bitmap, so it stays there for later drawing.
      // Without a picture only the colour value is kept.
      if (i->picture) {
        const kvp::COLORREF rgb = kvvm::fn::seams().color_to_rgb(colour);
        kvp::HDC dc = gdi::create_compatible_dc(nullptr);
        void* old = gdi::select_object(dc, i->picture);
        kvp::gdi::Rect swatch{7, 6, 15, 14};
        kvp::HBRUSH brush = gdi::create_solid_brush(rgb);
        gdi::fill_rect(dc, &swatch, brush);
        gdi::delete_object(brush);
        if (const char16_t letter = kvvm::toolbars::colour_letter(colour)) {
          // White lettering is used when all three parts are at most 0x80: 0x800000 counts as
          // dark, while pure red, with 0xFF in one part, gets a black letter.
          const bool dark = (rgb & 0xFF) <= 0x80 && ((rgb >> 8) & 0xFF) <= 0x80 && ((rgb >> 16) & 0xFF) <= 0x80;
          // Six points in pixels: at 96 dots per inch, 6 * 96 / 72 gives 8. The minus sign asks
          // for character height, not cell height.
          const std::int32_t height = -(6 * gdi::get_device_caps(dc, kvp::LOGPIXELSY) / 72);
          kvp::HFONT font = gdi::create_font(height, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Small Fonts");
          void* oldFont = gdi::select_object(dc, font);
          gdi::set_bk_mode(dc, kvp::TRANSPARENT);
          gdi::set_text_color(dc, dark ? 0xFFFFFFu : 0u);
          gdi::draw_text(dc, &letter, 1, &swatch, kvp::DT_CENTER | kvp::DT_VCENTER | kvp::DT_SINGLELINE);
          gdi::select_object(dc, oldFont);
          gdi::delete_object(font);
        }
        // A bitmap can be selected into only one device context at a time, so it must be released
        // here before the item is drawn below.
        gdi::select_object(dc, old);
        gdi::delete_dc(dc);
      }
      if (g->window) apply(tb, g, i, i->state);
    }
  }
}

void FN_ToolItemLoad(fn_toolthis* tb, fn_toolitem* item, std::uint16_t id) {
  if (tb && item) seams_of().item_load_stock(tb, item, id);
}

std::uint32_t FN_ToolItemGetExtents(fn_toolthis* tb) {
  // A button 24 wide and 22 high gives 0x00160018.
  return static_cast<std::uint32_t>(tb->buttonWidth & 0xFFFF) | (static_cast<std::uint32_t>(tb->buttonHeight) << 16);
}

// Composes a new bitmap in layers: button face, picture or icon, label, then arrow. The result is
// the caller's to delete, and a bitmap passed in is deleted here, even for a separator, which does
// not show it.
kvp::HBITMAP FN_ToolItemGetBitmap(fn_toolthis* tb, std::uint16_t stockId, const char16_t* label,
                                  kvp::HBITMAP bitmap) {
  if (!tb) return nullptr;
  // An odd id asks for the pressed look of the even one below it: 701 is 700 pressed. The
  // separator id is odd as well and has to be excluded.
  const bool down = stockId != kSeparator && (stockId & 1);
  if (down) stockId = static_cast<std::uint16_t>(stockId & ~1u);
  const bool dropDown = stockId >= 700 && stockId <= 819;
  const std::int32_t width = dropDown ? tb->arrowX + tb->arrowWidth : tb->buttonWidth;
  const std::int32_t height = tb->buttonHeight;
  kvp::HDC screen = gdi::get_dc(tb->frameWnd);
  kvp::HBITMAP out = gdi::create_compatible_bitmap(screen, width, height);
  kvp::HDC dc = gdi::create_compatible_dc(screen);
  kvp::HDC src = gdi::create_compatible_dc(screen);
  gdi::release_dc(tb->frameWnd, screen);
  void* oldOut = gdi::select_object(dc, out);
  void* oldSrc = gdi::select_object(src, down ? tb->buttonFacePushed : tb->buttonFace);
  gdi::bit_blt(dc, 0, 0, tb->buttonWidth, height, src, 0, 0, kvp::SRCCOPY);
  // Pressed buttons have their contents moved one pixel right and down.
  const std::int32_t shift = down ? 1 : 0;
  kvp::HBITMAP picture = bitmap;
  if (stockId != kSeparator) {
    const std::uint16_t id = seams_of().item_map(tb, stockId);
    if (!picture) {
      picture = gdi::load_bitmap(tb->moduleInst, gdi::make_int_resource(id));
      if (picture) shBitmapColorMap3D(static_cast<kvstg_context*>(tb->stg), static_cast<kvstg_pool*>(tb->pool), picture);
    }
    if (picture) {
      kvp::gdi::BitmapDesc info{};
      gdi::get_object(picture, sizeof info, &info);
      gdi::select_object(src, picture);
      // A picture larger than the allowed area is cut off, not scaled.
      gdi::bit_blt(dc, tb->pictureX + shift, tb->pictureY + shift, std::min(info.bmWidth, tb->pictureMaxWidth),
                   std::min(info.bmHeight, tb->pictureMaxHeight), src, 0, 0, kvp::SRCCOPY);
    } else if (kvp::HICON icon = gdi::load_icon(tb->moduleInst, gdi::make_int_resource(id))) {
      // An icon stands in when no bitmap was found. picture stays null in that case, so the arrow
      // part below is skipped.
      gdi::draw_icon_ex(dc, tb->pictureX + shift, tb->pictureY + shift, icon, tb->pictureMaxWidth, tb->pictureMaxHeight,
                        0, tb->faceBrush, kvp::DI_NORMAL);
      gdi::destroy_icon(icon);
    }
    if ((tb->flags & 4) && label) {
      std::u16string part;
      // The label ends at the first comma: "Open,Open a file" is drawn as "Open".
      for (const char16_t* p = label; *p && *p != u','; ++p) part += *p;
      void* oldFont = gdi::select_object(dc, tb->textFont);
      gdi::set_bk_mode(dc, kvp::TRANSPARENT);
      gdi::set_text_color(dc, gdi::get_sys_color(kvp::COLOR_WINDOWTEXT));
      kvp::gdi::Rect r{1 + shift, shift, tb->buttonWidth - 2 + shift, tb->buttonHeight - 4 + shift};
      gdi::draw_text(dc, part.c_str(), static_cast<int>(part.size()), &r,
                     kvp::DT_CENTER | kvp::DT_BOTTOM | kvp::DT_SINGLELINE);
      gdi::select_object(dc, oldFont);
    }
  }
  if (dropDown && picture) {
    gdi::select_object(src, down ? tb->arrowFacePushed : tb->arrowFace);
    gdi::bit_blt(dc, tb->arrowX, 0, tb->arrowWidth, tb->arrowHeight, src, 0, 0, kvp::SRCCOPY);
    if (tb->arrowGlyph) {
      gdi::select_object(src, tb->arrowGlyph);
      gdi::bit_blt(dc, tb->arrowX + tb->arrowGlyphX, tb->arrowGlyphY, tb->arrowGlyphWidth, tb->arrowGlyphHeight, src, 0,
                   0, kvp::SRCCOPY);
    }
  }
  // The first objects go back before the contexts are deleted, which also frees the picture and
  // the result from them; a bitmap still selected could not be deleted.
  gdi::select_object(src, oldSrc);
  gdi::select_object(dc, oldOut);
  gdi::delete_dc(src);
  gdi::delete_dc(dc);
  if (picture) gdi::delete_object(picture);
  return out;
}

std::int32_t FN_ToolItemListStock(fn_toolthis*, void*, kvp::HWND window, std::uint32_t message) {
  std::int32_t n = 0;
  for (const char16_t* name = FN_ResGetBitmapName(0); name; name = FN_ResGetBitmapName(++n)) {
    usr::send_message(window, message, 0, reinterpret_cast<kvp::LPARAM>(name));
  }
  // The result is one more than the number of names sent: three names give 4.
  return n + 1;
}

void FN_ToolBarInitMenu(fn_toolthis* tb, std::int32_t clearDown) {
  if (!tb) return;
  kvp::HMENU bar = tb->frameWnd ? usr::get_menu(tb->frameWnd) : nullptr;
  auto menu_state = [&](std::uint16_t id) -> std::uint32_t {
    // Without a menu the lookup gives the same value as for an unknown id, and the item then keeps
    // its present disabled and checked bits.
    return bar ? usr::get_menu_state(bar, id, kvp::MF_BYCOMMAND) : 0xFFFFFFFFu;
  };
  for (fn_toolgroup* g : all_groups(tb)) {
    if (!g->window) continue;
    for (fn_toolitem* i : items_of(g)) {
      if (!i->visible) continue;
      auto state = i->state;
      if (clearDown) state = static_cast<std::uint16_t>(state & ~(kDown | kHot));
      const std::uint32_t m = menu_state(i->id);
      if (m != 0xFFFFFFFFu) {
        // Both bits are cleared before the menu's are set, so an item that has been enabled or
        // unchecked in the menu loses its old marks.
        state = static_cast<std::uint16_t>(state & ~(kDisabled | kChecked));
        if (m & (kvp::MF_GRAYED | kvp::MF_DISABLED)) state |= kDisabled;
        if (m & kvp::MF_CHECKED) state |= kChecked;
      }
      if (i->kind == 2 && i->current) {
        const std::uint32_t c = menu_state(i->current->id);
        if (c != 0xFFFFFFFFu) {
          // The choice has its own disabled bit, so a greyed choice leaves the drop-down item
          // itself usable. The check mark of the choice replaces the one taken from the item's own
          // menu entry.
          state = static_cast<std::uint16_t>(state & ~(kChoiceDisabled | kChecked));
          if (c & (kvp::MF_GRAYED | kvp::MF_DISABLED)) state |= kChoiceDisabled;
          if (c & kvp::MF_CHECKED) state |= kChecked;
        }
      }
      // Unchanged items are skipped, which saves drawing when the menu states are copied again and
      // again.
      if (state == i->state) continue;
      if (tb->flags & kFlagPending) {
        i->state = state;
      } else {
        apply(tb, g, i, state);
      }
    }
  }
}

}  // extern "C"
