// The list view's interaction: focus and selection with their
// notifications, the keyboard, typing to search, the mouse (clicks, control
// and shift clicks, the marquee, drag starts) and editing labels in place.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/controls/listview/listdata.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/text/text.h"
#include "platform/ui/input.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/timer.h"

namespace usr = kvp::usr;

namespace kvshared::listview {

namespace {

constexpr std::uint32_t LVS_SINGLESEL = 4, LVS_EDITLABELS = 0x200;
constexpr std::uint32_t kFocusSelect = kvp::LVIS_FOCUSED | kvp::LVIS_SELECTED;

// The previous procedure of the label-edit window (one edit at a time).
kvp::WNDPROC g_editProc = nullptr;

bool single(const KVListViewData* d) { return (d->style & LVS_SINGLESEL) != 0; }
bool key_held(std::int32_t vk) { return usr::get_key_state(vk) < 0; }
bool row_view(const KVListViewData* d) { return d->view_kind() == kReport || d->view_kind() == kList; }

// The halves are signed: while the mouse is captured, a point left of or above the window is
// negative.
gdi::Point point_of(kvp::LPARAM lp) {
  return {static_cast<std::int16_t>(lp & 0xFFFF), static_cast<std::int16_t>((lp >> 16) & 0xFFFF)};
}

gdi::Rect item_box(const ListItem& it) { return rect_union(it.icon, it.label); }

// Clearing comes first because clear_selection also takes the focus bit; run afterwards, it would
// undo the new item's state.
void select_alone(KVListViewData* d, std::int32_t item) {
  clear_selection(d);
  change_state(d, item, kFocusSelect, kFocusSelect);
}

// Selects everything between the anchor and the target and deselects the rest. The anchor stays
// put between calls: in a row view with focus 3, Shift to 6 selects 3 to 6, and Shift to 1 then
// selects 1 to 3 and drops 4 to 6. The icon views instead take the items that meet the box around
// both ends.
void select_range(KVListViewData* d, std::int32_t target) {
  ListModel& m = *d->model;
  // Read before the next line moves the focus to the target.
  if (m.anchor == -1) m.anchor = m.valid(m.focused) ? m.focused : target;
  change_state(d, target, kvp::LVIS_FOCUSED, kvp::LVIS_FOCUSED);
  // change_state runs the parent's code, which may have deleted items.
  if (!m.valid(m.anchor) || !m.valid(target)) return;
  const std::int32_t lo = std::min(m.anchor, target), hi = std::max(m.anchor, target);
  const gdi::Rect box = rect_union(item_box(m.item(m.anchor)), item_box(m.item(target)));
  for (std::int32_t i = 0; i < m.count(); ++i) {
    const ListItem& it = m.item(i);
    const bool in = row_view(d) ? (i >= lo && i <= hi) : (rect_meets(it.icon, box) || rect_meets(it.label, box));
    if (in != ((it.state & kvp::LVIS_SELECTED) != 0)) change_state(d, i, in ? kvp::LVIS_SELECTED : 0, kvp::LVIS_SELECTED);
  }
}

// The next item in a direction; in the row views the index search wraps
// round, which a walk to the end must not follow.
std::int32_t step(KVListViewData* d, std::int32_t from, std::uint32_t direction) {
  const std::int32_t n = d->model->next_item(from, direction);
  if (n < 0 || n == from) return -1;
  if (row_view(d) && direction == kvp::LVNI_BELOW && n < from) return -1;
  if (row_view(d) && direction == kvp::LVNI_ABOVE && n > from) return -1;
  return n;
}

// Goes as far as step allows and returns the start if it cannot move. The guard ends the loop
// after count + 1 steps should neighbours lead round in a circle.
std::int32_t walk(KVListViewData* d, std::int32_t from, std::uint32_t direction) {
  std::int32_t t = from;
  for (std::int32_t guard = 0; guard <= d->model->count(); ++guard) {
    const std::int32_t n = step(d, t, direction);
    if (n < 0) break;
    t = n;
  }
  return t;
}

bool fully_visible(KVListViewData* d, std::int32_t i) {
  const ListItem& it = d->model->item(i);
  const gdi::Rect icon = rect_offset(it.icon, -d->originX, -d->originY);
  const gdi::Rect label = rect_offset(it.label, -d->originX, -d->originY);
  return rect_inside(icon, d->client) && rect_inside(label, d->client);
}

// Moves to the last fully visible item in the direction or, if the next one is already out of
// view, about one client size further. With rows 16 high and a client of 160 showing rows 0 to 9,
// focus 3 goes to 9 and from there to 19, whose bottom at 320 still lies within 160 + 160. Returns
// the focused item when there is no neighbour.
std::int32_t page_target(KVListViewData* d, std::int32_t focused, std::uint32_t direction) {
  const std::int32_t n = step(d, focused, direction);
  if (n < 0) return focused;
  std::int32_t t = focused;
  if (fully_visible(d, n)) {
    t = n;
    for (std::int32_t k = step(d, t, direction); k >= 0 && fully_visible(d, k); k = step(d, t, direction)) t = k;
    return t;
  }
  const gdi::Rect f = item_box(d->model->item(focused));
  const std::int32_t cw = d->client.right - d->client.left, ch = d->client.bottom - d->client.top;
  const gdi::Rect reach{f.left - cw, f.top - ch, f.right + cw, f.bottom + ch};
  for (std::int32_t k = step(d, t, direction); k >= 0 && rect_inside(item_box(d->model->item(k)), reach);
       k = step(d, t, direction)) {
    t = k;
  }
  return t;
}

bool starts_with_no_case(const std::u16string& text, const std::u16string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (kvp::text::char_lower(text[i]) != kvp::text::char_lower(prefix[i])) return false;
  }
  return true;
}

std::int32_t find_prefix(KVListViewData* d, std::int32_t from, std::int32_t to, const std::u16string& prefix) {
  for (std::int32_t i = std::max(from, 0); i < to && i < d->model->count(); ++i) {
    if (starts_with_no_case(d->model->display_text(i, 0), prefix)) return i;
  }
  return -1;
}

// The stored id doubles as the flag by which on_char knows that a search is still open.
void start_search_timer(KVListViewData* d) { d->searchTimer = usr::set_timer(d->window, kSearchTimer, 2000, nullptr); }

// The focus rectangle is drawn by inverting, so a second call with the same marquee erases the
// first. Erase before changing the marquee or the screen under it.
void draw_marquee(KVListViewData* d) {
  const gdi::Rect& q = d->marquee;
  // The corners are sorted for drags up or left, and the extra pixel keeps a straight horizontal
  // or vertical drag from giving an empty frame.
  const gdi::Rect frame{std::min(q.left, q.right) - 1, std::min(q.top, q.bottom) - 1, std::max(q.left, q.right),
                        std::max(q.top, q.bottom)};
  kvp::HGDIOBJ old = nullptr;
  kvp::HDC dc = font_dc(d, &old);
  gdi::draw_focus_rect(dc, &frame);
  release_font_dc(d, dc, old);
}

bool marquee_empty(const KVListViewData* d) {
  return d->marquee.left == d->marquee.right && d->marquee.top == d->marquee.bottom;
}

void reselect_marquee(KVListViewData* d) {
  const gdi::Rect& q = d->marquee;
  const gdi::Rect frame = rect_offset({std::min(q.left, q.right) - 1, std::min(q.top, q.bottom) - 1,
                                       std::max(q.left, q.right), std::max(q.top, q.bottom)},
                                      d->originX, d->originY);
  ListModel& m = *d->model;
  for (std::int32_t i = 0; i < m.count(); ++i) {
    const ListItem& it = m.item(i);
    const bool in = rect_meets(it.icon, frame) || rect_meets(it.label, frame);
    if (in != ((it.state & kvp::LVIS_SELECTED) != 0)) change_state(d, i, in ? kvp::LVIS_SELECTED : 0, kvp::LVIS_SELECTED);
  }
}

// The item must be valid. The text pointer stays null, so end_edit fills in its own buffer; the
// begin notification goes out without text.
kvp::NmLvDispInfo disp_info(KVListViewData* d, std::int32_t item) {
  kvp::NmLvDispInfo nm{};
  const ListItem& it = d->model->item(item);
  nm.item.mask = kvp::LVIF_TEXT;
  nm.item.iItem = item;
  nm.item.state = it.state;
  nm.item.iImage = it.image;
  nm.item.lParam = it.lParam;
  return nm;
}

}  // namespace

// Sets the bits in mask to their values in state: old 3 with state 0 and mask 1 gives 2. The
// parent is asked before the change and told after it, and a nonzero answer keeps the old bits.
// Both notifications may run code that changes the list, so do not hold item references across a
// call.
void change_state(KVListViewData* d, std::int32_t item, std::uint32_t state, std::uint32_t mask) {
  ListModel& m = *d->model;
  if (!m.valid(item)) return;
  if (mask & kvp::LVIS_FOCUSED) {
    if ((state & kvp::LVIS_FOCUSED) && item != m.focused) {
      // The old item gives up its focus bit first. That call clears m.focused and takes the other
      // branch, so the recursion goes one level deep.
      if (m.valid(m.focused)) change_state(d, m.focused, 0, kvp::LVIS_FOCUSED);
      m.focused = item;
      invalidate_item(d, item);
      ensure_visible(d, item, false);
    } else if (!(state & kvp::LVIS_FOCUSED)) {
      // Only the focused item's own change gives the focus up.
      if (item == m.focused) m.focused = -1;
      invalidate_item(d, item);
    }
  }
  const std::uint32_t old = m.item(item).state;
  const std::uint32_t now = (state & mask) | (old & ~mask);
  if (notify_item(d, kvp::LVN_ITEMCHANGING, item, now, old, kvp::LVIF_STATE) != 0) return;
  if (!m.valid(item)) return;
  m.item(item).state = now;
  notify_item(d, kvp::LVN_ITEMCHANGED, item, now, old, kvp::LVIF_STATE);
  invalidate_item(d, item);
}

// The focus goes too, since change_state resets m.focused when the focused item's bit is cleared.
void clear_selection(KVListViewData* d) {
  ListModel& m = *d->model;
  for (std::int32_t i = 0; i < m.count(); ++i) {
    if (m.item(i).state & kFocusSelect) change_state(d, i, 0, kFocusSelect);
  }
}

void end_search(KVListViewData* d) {
  if (d->searchTimer) usr::kill_timer(d->window, kSearchTimer);
  d->searchTimer = 0;
  d->search.clear();
  d->search.shrink_to_fit();
}

void end_edit(KVListViewData* d) {
  if (d->editTimer) usr::kill_timer(d->window, kEditTimer);
  d->editTimer = 0;
  if (!d->edit) return;
  kvp::HWND edit = d->edit;
  // Cleared first, so that the loss of focus while the window is destroyed no longer matches in
  // edit_command and a nested end_edit returns early.
  d->edit = nullptr;
  ListModel& m = *d->model;
  if (m.valid(m.focused)) {
    std::u16string text = usr::get_window_text(edit);
    kvp::NmLvDispInfo nm = disp_info(d, m.focused);
    nm.item.pszText = text.data();
    nm.item.cchTextMax = static_cast<std::int32_t>(text.size() + 1);
    notify(d, &nm.hdr, LVN_ENDLABELEDITW);
  }
  usr::destroy_window(edit);
  invalidate_item(d, m.focused);
}

// Returns null for a bad item, a failed window or a refusal by the parent. The edit stays hidden
// until the parent has agreed.
kvp::HWND edit_label(KVListViewData* d, std::int32_t item) {
  ListModel& m = *d->model;
  if (!m.valid(item)) return nullptr;
  end_edit(d);
  // end_edit and edit_command find the edited item through m.focused, so it must be this one.
  if (item != m.focused) change_state(d, item, kvp::LVIS_FOCUSED, kvp::LVIS_FOCUSED);
  layout_if_dirty(d);
  if (!m.valid(item)) return nullptr;
  const std::u16string text = m.display_text(item, 0);
  const bool large = d->view_kind() == kIcon;
  gdi::Rect r = m.item(item).label;
  if (large) {
    kvp::HGDIOBJ old = nullptr;
    kvp::HDC dc = font_dc(d, &old);
    // Icon labels wrap, so the full height is measured at the label width; a lone X gives an empty
    // label the height of one line.
    gdi::Rect wrap{0, 0, d->largeW - 4, 0};
    gdi::draw_text(dc, text.empty() ? u"X" : text.c_str(), -1, &wrap,
                   kvp::DT_WORDBREAK | kvp::DT_EDITCONTROL | kvp::DT_NOPREFIX | kvp::DT_CALCRECT);
    release_font_dc(d, dc, old);
    const std::int32_t width = text.empty() ? d->largeW : r.right - r.left;
    r = {r.left, r.top, r.left + width, r.top + (wrap.bottom - wrap.top)};
    // ensure_visible may scroll, so it runs while r is in list coordinates; the origin is
    // subtracted afterwards.
    ensure_visible(d, item, false, &r);
  }
  r = rect_offset(r, -d->originX, -d->originY);
  if (large) {
    r.left -= 4, r.right += 4, r.top -= 2, r.bottom += 2;
  } else {
    r.right += 20, r.top -= 2, r.bottom += 2;
  }
  const std::uint32_t style = large ? 0x40800045u : 0x40800080u;
  kvp::HWND edit = usr::create_window(0, u"EDIT", text.c_str(), style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                      d->window, reinterpret_cast<kvp::HMENU>(static_cast<std::intptr_t>(kEditId)),
                                      nullptr, nullptr);
  if (!edit) return nullptr;
  g_editProc = reinterpret_cast<kvp::WNDPROC>(
      usr::set_window_long_ptr(edit, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&KVListViewEditProc)));
  usr::send_message(edit, kvp::WM_SETFONT, reinterpret_cast<kvp::WPARAM>(d->font), 0);
  usr::send_message(edit, kvp::EM_SETSEL, 0, -1);
  usr::send_message(edit, kvp::EM_SCROLLCARET, 0, 0);
  kvp::NmLvDispInfo nm = disp_info(d, item);
  if (notify(d, &nm.hdr, LVN_BEGINLABELEDITW) != 0) {
    usr::destroy_window(edit);
    return nullptr;
  }
  d->edit = edit;
  usr::show_window(edit, kvp::SW_SHOW);
  usr::set_focus(edit);
  return edit;
}

kvp::LRESULT edit_command(KVListViewData* d, kvp::WPARAM wp, kvp::LPARAM lp) {
  const auto code = static_cast<std::uint16_t>(wp >> 16);
  const auto id = static_cast<std::uint16_t>(wp & 0xFFFF);
  if (id == kEditId && d->edit && reinterpret_cast<kvp::HWND>(lp) == d->edit) {
    if (code == kvp::EN_KILLFOCUS) {
      // Posted, not sent, so the edit control finishes its own focus handling before the list acts
      // on the message.
      usr::post_message(d->window, kvp::WM_CANCELMODE, 0, 0);
      return 0;
    }
    ListModel& m = *d->model;
    if (code == kvp::EN_UPDATE && m.valid(m.focused)) {
      const std::u16string text = usr::get_window_text(d->edit);
      const gdi::Rect label = rect_offset(m.item(m.focused).label, -d->originX, -d->originY);
      kvp::HGDIOBJ old = nullptr;
      kvp::HDC dc = font_dc(d, &old);
      if (d->view_kind() == kIcon) {
        gdi::Rect wrap{0, 0, d->largeW - 4, 0};
        gdi::draw_text(dc, text.empty() ? u"X" : text.c_str(), -1, &wrap,
                       kvp::DT_WORDBREAK | kvp::DT_EDITCONTROL | kvp::DT_NOPREFIX | kvp::DT_CALCRECT);
        // Four pixels are added on each side and the box stays centred: a label from 10 to 90 and
        // text 60 wide give w 68 and x 16.
        const std::int32_t w = wrap.right - wrap.left + 8;
        const std::int32_t x = (label.left + label.right) / 2 - w / 2;
        usr::set_window_pos(d->edit, nullptr, x, label.top - 2, w, wrap.bottom - wrap.top + 4, kvp::SWP_NOZORDER);
      } else {
        gdi::Size s{};
        gdi::get_text_extent_point32(dc, text.c_str(), static_cast<int>(text.size()), &s);
        const std::int32_t w = std::min(s.cx, d->client.right - label.left);
        usr::set_window_pos(d->edit, nullptr, label.left, label.top - 2, std::max(w, 1),
                            label.bottom - label.top + 4, kvp::SWP_NOZORDER);
      }
      release_font_dc(d, dc, old);
    }
  }
  kvp::HWND parent = usr::get_parent(d->window);
  return parent ? usr::send_message(parent, kvp::WM_COMMAND, wp, lp) : 0;
}

// Keys only choose a target; the block after the switch turns it into focus or selection. An arrow
// without a neighbour gives -1 and changes nothing. LVN_KEYDOWN goes out last for every key,
// handled or not.
void key_down(KVListViewData* d, kvp::WPARAM key, kvp::LPARAM flags) {
  ListModel& m = *d->model;
  layout_if_dirty(d);
  const auto vk = static_cast<std::int32_t>(key);
  const std::int32_t focused = m.focused;
  std::int32_t target = focused;
  const bool has = m.valid(focused);
  switch (vk) {
    case 13: {
      kvp::NmHdr nm{};
      notify(d, &nm, LV_NM_RETURN);
      break;
    }
    case 32:
      if (has) change_state(d, focused, kvp::LVIS_SELECTED, kvp::LVIS_SELECTED);
      break;
    case 37: target = step(d, focused, kvp::LVNI_TOLEFT); break;
    case 38: target = step(d, focused, kvp::LVNI_ABOVE); break;
    case 39: target = step(d, focused, kvp::LVNI_TORIGHT); break;
    case 40: target = step(d, focused, kvp::LVNI_BELOW); break;
    case 36:
      if (has) target = walk(d, walk(d, focused, kvp::LVNI_TOLEFT), kvp::LVNI_ABOVE);
      break;
    case 35:
      if (has) target = walk(d, walk(d, focused, kvp::LVNI_TORIGHT), kvp::LVNI_BELOW);
      break;
    case 33:
    case 34:
      if (has) target = page_target(d, focused, vk == 33 ? kvp::LVNI_ABOVE : kvp::LVNI_BELOW);
      break;
    default: break;
  }
  if (m.valid(target) && target != focused) {
    const bool shift = key_held(kvp::VK_SHIFT) && !single(d);
    const bool control = key_held(kvp::VK_CONTROL) && !single(d);
    if (!shift && !control) {
      m.anchor = -1;
      select_alone(d, target);
    } else if (control && !shift) {
      m.anchor = -1;
      change_state(d, target, kvp::LVIS_FOCUSED, kvp::LVIS_FOCUSED);
    } else {
      select_range(d, target);
    }
  }
  NmLvKeyDown nm{};
  nm.wVKey = static_cast<std::uint16_t>(vk);
  nm.flags = static_cast<std::uint32_t>(flags);
  notify(d, &nm.hdr, LVN_KEYDOWN);
}

// Extends an open search or starts a new one. On alpha with beta and bone below, b goes to beta
// and o, typed in time, makes bo and goes to bone. If the longer prefix fits nothing, the last
// character alone begins a new search, so typing b again steps to the next item with b.
void on_char(KVListViewData* d, char16_t c) {
  ListModel& m = *d->model;
  if (m.count() == 0) return;
  if (d->searchTimer) {
    usr::kill_timer(d->window, kSearchTimer);
    d->searchTimer = 0;
    d->search.push_back(c);
    const std::int32_t from = std::max(m.focused, 0);
    std::int32_t hit = find_prefix(d, from, m.count(), d->search);
    if (hit >= 0 && hit == m.focused) {
      start_search_timer(d);
      return;
    }
    if (hit < 0) hit = find_prefix(d, 0, from, d->search);
    if (hit >= 0) {
      select_alone(d, hit);
      start_search_timer(d);
      return;
    }
  }
  // A new search: the next item after the focused one that begins with the character.
  const std::u16string one(1, c);
  std::int32_t hit = find_prefix(d, m.focused + 1, m.count(), one);
  // Wraps round up to and including the focused item: for focus 4 the end is 5. Without a focus
  // the range is empty, as the first pass covered all.
  if (hit < 0) hit = find_prefix(d, 0, std::max(m.focused, 0) + (m.focused >= 0 ? 1 : 0), one);
  if (hit >= 0 && hit != m.focused) {
    select_alone(d, hit);
    d->search = one;
    if (d->search.capacity() < 32) d->search.reserve(32);
    start_search_timer(d);
  } else if (!d->searchTimer) {
    d->search.clear();
  }
}

void button_down(KVListViewData* d, kvp::LPARAM lp, bool right) {
  ListModel& m = *d->model;
  end_edit(d);
  d->consumed = false;
  const gdi::Point pt = point_of(lp);
  std::uint32_t flags = 0;
  const std::int32_t hit = hit_test(d, pt, &flags);
  const bool shift = key_held(kvp::VK_SHIFT) && !single(d);
  const bool control = key_held(kvp::VK_CONTROL) && !single(d);
  if (usr::get_focus() != d->window) {
    usr::set_focus(d->window);
    d->consumed = true;
  }
  if (hit >= 0 && (flags & 0xE)) {
    if ((d->exStyle & LVS_EX_CHECKBOXES) && flags == 8 && !right) {
      // A check box: its state image turns between unchecked (1) and checked (2).
      const std::uint32_t image = (m.item(hit).state >> 12) & 0xF;
      change_state(d, hit, (image == 2 ? 1u : 2u) << 12, 0xF000);
    }
    if (!shift && !control) {
      m.anchor = -1;
      // Compared before change_state moves the focus: a click opens a label only on the item that
      // was already focused.
      if (hit != m.focused) d->consumed = true;
      if (!right || !(m.item(hit).state & kvp::LVIS_SELECTED)) clear_selection(d);
      change_state(d, hit, kFocusSelect, kFocusSelect);
    } else if (control && !shift) {
      m.anchor = -1;
      // The toggle waits for the release, because the press may turn into a drag of the current
      // selection.
      d->pendingControl = true;
      d->consumed = true;
    } else {
      select_range(d, hit);
      d->consumed = true;
    }
    usr::set_capture(d->window);
    d->itemPress = true;
    d->press = pt;
  } else if (flags == 1 && !single(d)) {
    clear_selection(d);
    d->marquee = {pt.x, pt.y, pt.x, pt.y};
    usr::set_capture(d->window);
    d->marqueeOn = true;
    d->consumed = true;
  }
  kvp::NmHdr nm{};
  notify(d, &nm, right ? kvp::NM_RCLICK : kvp::NM_CLICK);
}

void mouse_move(KVListViewData* d, kvp::WPARAM keys, kvp::LPARAM lp) {
  const gdi::Point pt = point_of(lp);
  if (d->marqueeOn) {
    if (pt.x == d->marquee.right && pt.y == d->marquee.bottom) return;
    // Erase the old frame, change the selection, repaint, then draw the new one. Another order
    // would invert pixels that have since been repainted and leave traces.
    if (!marquee_empty(d)) draw_marquee(d);
    d->marquee.right = pt.x;
    d->marquee.bottom = pt.y;
    reselect_marquee(d);
    usr::update_window(d->window);
    if (!marquee_empty(d)) draw_marquee(d);
    return;
  }
  if (!d->itemPress) return;
  // Five pixels either way start a drag: from (100, 50), (104, 46) does not and (105, 50) does.
  if (std::abs(pt.x - d->press.x) <= 4 && std::abs(pt.y - d->press.y) <= 4) return;
  d->itemPress = false;
  d->pendingControl = false;
  // The press state and the capture are gone before the parent hears of the drag, so it can take
  // the capture itself.
  usr::release_capture();
  d->consumed = true;
  kvp::NmListView nm{};
  nm.iItem = d->model->focused;
  nm.ptAction = pt;
  if (d->model->valid(nm.iItem)) nm.lParam = d->model->item(nm.iItem).lParam;
  notify(d, &nm.hdr, (keys & kvp::MK_LBUTTON) ? LVN_BEGINDRAG : LVN_BEGINRDRAG);
}

void button_up(KVListViewData* d, kvp::LPARAM lp) {
  ListModel& m = *d->model;
  const gdi::Point pt = point_of(lp);
  std::uint32_t flags = 0;
  const std::int32_t hit = hit_test(d, pt, &flags);
  if (d->marqueeOn) {
    d->marqueeOn = false;
    usr::release_capture();
    if (!marquee_empty(d)) draw_marquee(d);
    d->marquee = {};
  }
  if (d->itemPress) {
    d->itemPress = false;
    usr::release_capture();
    if (d->pendingControl && hit >= 0) {
      if (m.item(hit).state & kvp::LVIS_SELECTED) {
        // Both bits are in the mask but only the focus in the value, so the selection is cleared.
        change_state(d, hit, kvp::LVIS_FOCUSED, kFocusSelect);
      } else {
        change_state(d, hit, kFocusSelect, kFocusSelect);
      }
    }
    d->pendingControl = false;
  }
  // Only a plain click on the label of the item that had the focus gets here. The half second
  // leaves room for a double click, whose end_edit stops the timer.
  if (hit >= 0 && hit == m.focused && flags == 4 && !d->consumed && (d->style & LVS_EDITLABELS)) {
    d->editTimer = usr::set_timer(d->window, kEditTimer, 500, nullptr);
  }
}

void double_click(KVListViewData* d, bool right) {
  end_edit(d);
  // Keeps the release that ends the double click from starting a label edit.
  d->consumed = true;
  kvp::NmHdr nm{};
  notify(d, &nm, right ? kvp::NM_RDBLCLK : kvp::NM_DBLCLK);
}

}  // namespace kvshared::listview

// Enter ends the edit by giving the focus to the list: the edit's EN_KILLFOCUS reaches
// edit_command, which posts the cancel message. All three Enter messages are swallowed, so the
// control never sees the key.
extern "C" kvp::LRESULT KVListViewEditProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  using kvshared::listview::g_editProc;
  if ((m == kvp::WM_KEYDOWN || m == kvp::WM_KEYUP || m == kvp::WM_CHAR) && wp == 13) {
    usr::set_focus(usr::get_parent(w));
    return 0;
  }
  return g_editProc ? usr::call_window_proc(g_editProc, w, m, wp, lp) : usr::def_window_proc(w, m, wp, lp);
}
