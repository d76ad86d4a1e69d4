#include "base/controls/listview/listmodel.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/text/text.h"

namespace kvshared::listview {

namespace {

constexpr std::int32_t kGrowth = 32;
constexpr std::size_t kDisplayCapacity = 260;
// How many items ahead a sort's moves ask for the item they will read.
constexpr int kLookAhead = 16;

// A caller value with the place of its item.
struct SortKey {
  kvp::LPARAM lParam;
  std::int32_t at;
};

// Copies a text into a caller's buffer, cut to fit with its terminator.
std::int32_t copy_out(const std::u16string& text, char16_t* buffer, std::int32_t size) {
  if (!buffer || size <= 0) return 0;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), buffer);
  buffer[n] = 0;
  return static_cast<std::int32_t>(n);
}

bool equal_no_case(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (kvp::text::char_lower(a[i]) != kvp::text::char_lower(b[i])) return false;
  }
  return true;
}

// ---- The sort's merge sort ---------------------------------------------------------------------
//
// A stable merge sort that asks the caller's compare function the questions,
// in the order, that the standard library's stable sort asks them with a
// buffer of half the items: runs of 7 sorted by insertion, merged pairwise
// through the buffer, each half so, then the halves merged through the
// buffer, from the front when the first half is not the longer, else from
// the back. Two differences: the merges pick their element without a branch
// on the answer, and an insertion stops at the front of its run where the
// library's trusts the function's earlier answer (one that answers
// differently for the same two values would otherwise walk off the array).

using SortCompare = std::int32_t (*)(kvp::LPARAM, kvp::LPARAM, kvp::LPARAM);

struct Before {
  SortCompare compare;
  kvp::LPARAM value;
  bool operator()(const SortKey& a, const SortKey& b) const { return compare(a.lParam, b.lParam, value) < 0; }
};

constexpr std::ptrdiff_t kRun = 7;

void insertion_sort(SortKey* first, SortKey* last, const Before& before) {
  if (first == last) return;
  for (SortKey* i = first + 1; i != last; ++i) {
    if (before(*i, *first)) {
      const SortKey held = *i;
      std::copy_backward(first, i, i + 1);
      *first = held;
      continue;
    }
    const SortKey held = *i;
    SortKey* hole = i;
    while (before(held, hole[-1])) {
      *hole = hole[-1];
      --hole;
      if (hole == first) break;
    }
    *hole = held;
  }
}

// Merges [a, aEnd) and [b, bEnd) into out; an element of b goes first only
// when it is before the one of a.
SortKey* merge_forward(const SortKey* a, const SortKey* aEnd, const SortKey* b, const SortKey* bEnd, SortKey* out,
                       const Before& before) {
  while (a != aEnd && b != bEnd) {
    const bool second = before(*b, *a);
    *out++ = *(second ? b : a);
    b += second;
    a += !second;
  }
  out = std::copy(a, aEnd, out);
  return std::copy(b, bEnd, out);
}

void merge_pass(const SortKey* first, const SortKey* last, SortKey* out, std::ptrdiff_t step, const Before& before) {
  while (last - first >= 2 * step) {
    out = merge_forward(first, first + step, first + step, first + 2 * step, out, before);
    first += 2 * step;
  }
  step = std::min(last - first, step);
  merge_forward(first, first + step, first + step, last, out, before);
}

void merge_sort(SortKey* first, SortKey* last, SortKey* buffer, const Before& before) {
  const std::ptrdiff_t n = last - first;
  SortKey* run = first;
  while (last - run >= kRun) {
    insertion_sort(run, run + kRun, before);
    run += kRun;
  }
  insertion_sort(run, last, before);
  for (std::ptrdiff_t step = kRun; step < n;) {
    merge_pass(first, last, buffer, step, before);
    step *= 2;
    merge_pass(buffer, buffer + n, first, step, before);
    step *= 2;
  }
}

// Merges the sorted halves [first, middle) and [middle, last) with the
// buffer holding the shorter one (the first when they are as long).
void merge_halves(SortKey* first, SortKey* middle, SortKey* last, SortKey* buffer, const Before& before) {
  if (middle - first <= last - middle) {
    SortKey* const end = std::copy(first, middle, buffer);
    const SortKey* a = buffer;
    const SortKey* b = middle;
    SortKey* out = first;
    while (a != end && b != last) {
      const bool second = before(*b, *a);
      *out++ = *(second ? b : a);
      b += second;
      a += !second;
    }
    std::copy(a, static_cast<const SortKey*>(end), out);
    return;
  }
  SortKey* const end = std::copy(middle, last, buffer);
  if (first == middle || buffer == end) {
    std::copy_backward(buffer, end, last);
    return;
  }
  // From the back: the larger of the two last elements goes last, the one of
  // the first half when the second's is before it.
  const SortKey* a = middle - 1;
  const SortKey* b = end - 1;
  SortKey* out = last;
  for (;;) {
    const bool first_half = before(*b, *a);
    *--out = *(first_half ? a : b);
    if (first_half) {
      if (a == first) {
        std::copy_backward(static_cast<const SortKey*>(buffer), b + 1, out);
        return;
      }
      --a;
    } else {
      if (b == buffer) return;
      --b;
    }
  }
}

void stable_sort_keys(std::vector<SortKey>& keys, SortCompare compare, kvp::LPARAM value) {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(keys.size());
  if (n < 2) return;
  const Before before{compare, value};
  const std::ptrdiff_t half = (n + 1) / 2;
  std::vector<SortKey> buffer(static_cast<std::size_t>(half));
  SortKey* const first = keys.data();
  merge_sort(first, first + half, buffer.data(), before);
  merge_sort(first + half, first + n, buffer.data(), before);
  merge_halves(first, first + half, first + n, buffer.data(), before);
}

}  // namespace

StoredText StoredText::from(const char16_t* text) {
  StoredText t;
  if (text == kvp::LPSTR_TEXTCALLBACKW) {
    t.kind = kCallback;
  } else if (!text) {
    t.kind = kNone;
  } else {
    t.kind = kOwned;
    t.value = text;
  }
  return t;
}

ListModel::ListModel(DispInfo dispInfo, Notify notify) : dispInfo_(std::move(dispInfo)), notify_(std::move(notify)) {}

void ListModel::reserve(std::int32_t capacity) {
  if (capacity <= capacity_) return;
  capacity_ = capacity;
  // The vector keeps its own growth: an exact reserve at every 32 items
  // would copy the whole array each time.
  for (ListColumn& c : columns_) c.texts.resize(static_cast<std::size_t>(capacity), StoredText{});
}

void ListModel::renumber(std::int32_t from) {
  for (std::int32_t i = std::max(from, 0); i < count(); ++i) items_[static_cast<std::size_t>(i)].index = i;
}

StoredText& ListModel::stored(std::int32_t item, std::int32_t subItem) {
  if (subItem == 0) return items_[static_cast<std::size_t>(item)].text;
  return columns_[static_cast<std::size_t>(subItem)].texts[static_cast<std::size_t>(item)];
}

std::int32_t ListModel::insert(const kvp::LvItem& record) {
  const std::int32_t index = record.iItem;
  if (index < 0 || index > count()) return -1;
  if (count() >= capacity_) reserve(count() + kGrowth);
  items_.insert(items_.begin() + index, ListItem{});
  for (std::int32_t i = index + 1; i < count(); ++i) {
    ListItem& moved = items_[static_cast<std::size_t>(i)];
    moved.x = moved.y = kNotPlaced;
  }
  renumber(index);
  for (ListColumn& c : columns_) {
    c.texts.insert(c.texts.begin() + index, StoredText{});
    c.texts.resize(static_cast<std::size_t>(capacity_), StoredText{});
  }
  if (focused >= index) ++focused;
  if (anchor >= index) ++anchor;
  kvp::LvItem applied = record;
  applied.iItem = index;
  set(applied);
  if (notify_) notify_(kvp::LVN_INSERTITEM, index, 0, 0);
  return index;
}

std::int32_t ListModel::set(const kvp::LvItem& record, bool* textChanged) {
  if (!valid(record.iItem)) return 0;
  if (record.iSubItem != 0 && (record.iSubItem < 1 || record.iSubItem >= column_count())) return 0;
  ListItem& it = items_[static_cast<std::size_t>(record.iItem)];
  if (record.mask & kvp::LVIF_IMAGE) it.image = record.iImage;
  if (record.mask & kvp::LVIF_PARAM) it.lParam = record.lParam;
  if (record.mask & kvp::LVIF_STATE) it.state = (it.state & ~record.stateMask) | (record.state & record.stateMask);
  if (record.mask & kvp::LVIF_TEXT) {
    stored(record.iItem, record.iSubItem) = StoredText::from(record.pszText);
    if (textChanged) *textChanged = true;
  }
  return 1;
}

std::u16string ListModel::display_text(std::int32_t item, std::int32_t subItem) {
  if (!valid(item)) return {};
  StoredText t;
  if (subItem == 0) {
    t = items_[static_cast<std::size_t>(item)].text;
  } else if (subItem > 0 && subItem < column_count()) {
    t = columns_[static_cast<std::size_t>(subItem)].texts[static_cast<std::size_t>(item)];
  } else {
    return {};
  }
  if (t.kind == StoredText::kNone) return {};
  if (t.kind == StoredText::kOwned) return t.value;
  std::u16string asked = dispInfo_ ? dispInfo_(items_[static_cast<std::size_t>(item)], subItem) : std::u16string();
  if (asked.size() >= kDisplayCapacity) asked.resize(kDisplayCapacity - 1);
  return asked;
}

std::int32_t ListModel::get(kvp::LvItem* record) {
  if (!record || !valid(record->iItem)) return 0;
  if (record->iSubItem != 0 && (record->iSubItem < 1 || record->iSubItem >= column_count())) return 0;
  const ListItem& it = items_[static_cast<std::size_t>(record->iItem)];
  if ((record->mask & kvp::LVIF_TEXT) && record->cchTextMax > 0) {
    copy_out(display_text(record->iItem, record->iSubItem), record->pszText, record->cchTextMax);
  }
  if (record->mask & kvp::LVIF_IMAGE) record->iImage = it.image;
  if (record->mask & kvp::LVIF_PARAM) record->lParam = it.lParam;
  if (record->mask & kvp::LVIF_STATE) record->state = it.state & record->stateMask;
  return 1;
}

std::int32_t ListModel::get_text(kvp::LvItem* record) {
  if (!record || !valid(record->iItem) || record->cchTextMax <= 0 || !record->pszText) return 0;
  // A column that does not exist gives an empty text.
  if (record->iSubItem < 0 || record->iSubItem >= std::max(column_count(), 1)) {
    record->pszText[0] = 0;
    return 0;
  }
  return copy_out(display_text(record->iItem, record->iSubItem), record->pszText, record->cchTextMax);
}

std::int32_t ListModel::remove(std::int32_t index) {
  if (!valid(index)) return 0;
  if (notify_) notify_(kvp::LVN_DELETEITEM, index, 0, items_[static_cast<std::size_t>(index)].lParam);
  const bool last = index == count() - 1;
  items_.erase(items_.begin() + index);
  renumber(index);
  for (ListColumn& c : columns_) {
    if (static_cast<std::size_t>(index) < c.texts.size()) {
      if (last) {
        // The slots past the last item are empty: the last one's text is
        // emptied in place (removing every item from the end would
        // otherwise move all the slots behind each).
        c.texts[static_cast<std::size_t>(index)] = StoredText{};
      } else {
        c.texts.erase(c.texts.begin() + index);
        c.texts.resize(static_cast<std::size_t>(capacity_), StoredText{});
      }
    }
  }
  // The focus and the range anchor move with their items; when theirs goes
  // they stay at its place (the next item), or the last one, or none.
  auto follow = [&](std::int32_t& at, bool keep) {
    if (at > index) {
      --at;
    } else if (at == index) {
      at = keep ? std::min(index, count() - 1) : -1;
    }
  };
  follow(focused, true);
  follow(anchor, false);
  return 1;
}

void ListModel::remove_all() {
  for (std::int32_t i = count() - 1; i >= 0; --i) remove(i);
  items_.clear();
  items_.shrink_to_fit();
  capacity_ = 0;
  for (ListColumn& c : columns_) c.texts.clear();
  focused = anchor = -1;
  if (notify_) notify_(kvp::LVN_DELETEALLITEMS, -1, 0, 0);
}

std::int32_t ListModel::set_state(std::int32_t index, std::uint32_t state, std::uint32_t mask) {
  if (!valid(index)) return 0;
  ListItem& it = items_[static_cast<std::size_t>(index)];
  it.state = (it.state & ~mask) | (state & mask);
  return 1;
}

std::uint32_t ListModel::get_state(std::int32_t index, std::uint32_t mask) const {
  return valid(index) ? items_[static_cast<std::size_t>(index)].state & mask : 0;
}

std::int32_t ListModel::selected_count() const {
  return static_cast<std::int32_t>(
      std::count_if(items_.begin(), items_.end(), [](const ListItem& i) { return (i.state & kvp::LVIS_SELECTED) != 0; }));
}

std::int32_t ListModel::set_callback_mask(std::uint32_t mask) {
  if (mask > 3) return 0;
  callbackMask_ = mask;
  return 1;
}

// ---- Columns ------------------------------------------------------------------------------------

std::int32_t ListModel::insert_column(std::int32_t index, const kvp::LvColumn& record) {
  if (index < 0 || index > column_count() || (index == 0 && column_count() > 0)) return -1;
  ListColumn c;
  c.subItem = index;
  c.texts.assign(static_cast<std::size_t>(capacity_), StoredText{});
  columns_.insert(columns_.begin() + index, std::move(c));
  set_column(index, record);
  return index;
}

std::int32_t ListModel::set_column(std::int32_t index, const kvp::LvColumn& record) {
  if (index < 0 || index >= column_count()) return 0;
  ListColumn& c = columns_[static_cast<std::size_t>(index)];
  c.mask |= record.mask;
  if (record.mask & kvp::LVCF_FMT) c.fmt = record.fmt;
  if (record.mask & kvp::LVCF_WIDTH) c.width = record.cx;
  if (record.mask & kvp::LVCF_TEXT) c.caption = record.pszText ? record.pszText : u"";
  if (record.mask & kvp::LVCF_SUBITEM) c.subItem = record.iSubItem;
  return 1;
}

std::int32_t ListModel::get_column(std::int32_t index, kvp::LvColumn* record) {
  if (!record || index < 0 || index >= column_count()) return 0;
  ListColumn& c = columns_[static_cast<std::size_t>(index)];
  c.mask |= record->mask;
  if (record->mask & kvp::LVCF_FMT) record->fmt = c.fmt;
  if (record->mask & kvp::LVCF_WIDTH) record->cx = c.width;
  if (record->mask & kvp::LVCF_SUBITEM) record->iSubItem = c.subItem;
  if (record->mask & kvp::LVCF_TEXT) copy_out(c.caption, record->pszText, record->cchTextMax);
  return 1;
}

std::int32_t ListModel::delete_column(std::int32_t index) {
  if (index < 0 || index >= column_count()) return 0;
  columns_.erase(columns_.begin() + index);
  if (columns_.empty()) columns_.shrink_to_fit();
  return 1;
}

std::int32_t ListModel::column_width(std::int32_t index) const {
  return index >= 0 && index < column_count() ? columns_[static_cast<std::size_t>(index)].width : 0;
}

// ---- Searches -----------------------------------------------------------------------------------

std::int32_t ListModel::next_item(std::int32_t start, std::uint32_t flags) const {
  if (start < -1 || start >= count() || count() == 0) return -1;
  const std::uint32_t direction = flags & 0xF00;
  const std::uint32_t wanted = flags & 0xF;
  const auto qualifies = [&](std::int32_t i) { return (items_[static_cast<std::size_t>(i)].state & wanted) == wanted; };
  std::vector<std::int32_t> order;
  for (std::int32_t i = start + 1; i < count(); ++i) order.push_back(i);
  if (direction && start >= 0) {
    for (std::int32_t i = 0; i < start; ++i) order.push_back(i);
  }
  if (!direction) {
    for (std::int32_t i : order) {
      if (qualifies(i)) return i;
    }
    return -1;
  }
  const kvp::gdi::Point from =
      start >= 0 ? kvp::gdi::Point{items_[static_cast<std::size_t>(start)].icon.left, items_[static_cast<std::size_t>(start)].icon.top}
                 : kvp::gdi::Point{0, 0};
  if (row_view() && (direction == kvp::LVNI_ABOVE || direction == kvp::LVNI_BELOW)) {
    // Rows: the next index below (above) the start, wrapping round.
    for (std::int32_t step = 1; step <= count(); ++step) {
      std::int32_t i = direction == kvp::LVNI_BELOW ? start + step : start - step;
      if (start < 0 && direction == kvp::LVNI_ABOVE) return -1;
      i = ((i % count()) + count()) % count();
      if (i == start) break;
      if (qualifies(i)) return i;
    }
    return -1;
  }
  std::int32_t best = -1;
  std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
  for (std::int32_t i : order) {
    if (!qualifies(i)) continue;
    const kvp::gdi::Rect& r = items_[static_cast<std::size_t>(i)].icon;
    bool side = false;
    switch (direction) {
      case kvp::LVNI_ABOVE: side = r.top < from.y; break;
      case kvp::LVNI_BELOW: side = r.top > from.y; break;
      case kvp::LVNI_TOLEFT: side = r.left < from.x; break;
      case kvp::LVNI_TORIGHT: side = r.left > from.x; break;
      default: return -1;
    }
    if (!side) continue;
    const std::int64_t d = std::abs(static_cast<std::int64_t>(r.left) - from.x) + std::abs(static_cast<std::int64_t>(r.top) - from.y);
    if (d < bestDistance) bestDistance = d, best = i;
  }
  return best;
}

std::int32_t ListModel::find(std::int32_t start, const kvp::LvFindInfo& info) {
  if (start < -1 || start >= count()) return -1;
  std::vector<std::int32_t> order;
  for (std::int32_t i = start + 1; i < count(); ++i) order.push_back(i);
  if ((info.flags & kvp::LVFI_WRAP) && start >= 0) {
    for (std::int32_t i = 0; i <= start; ++i) order.push_back(i);
  }
  std::int32_t nearest = -1;
  std::int64_t nearestDistance = std::numeric_limits<std::int64_t>::max();
  const std::u16string_view wanted = info.psz ? std::u16string_view(info.psz) : std::u16string_view();
  for (std::int32_t i : order) {
    const ListItem& it = items_[static_cast<std::size_t>(i)];
    if ((info.flags & kvp::LVFI_PARAM) && it.lParam == info.lParam) return i;
    if ((info.flags & kvp::LVFI_STRING) && info.psz) {
      const std::u16string text = display_text(i, 0);
      const bool partial = (info.flags & kvp::LVFI_PARTIAL) != 0;
      if (partial ? text.size() >= wanted.size() && equal_no_case(std::u16string_view(text).substr(0, wanted.size()), wanted)
                  : equal_no_case(text, wanted)) {
        return i;
      }
    }
    if (info.flags & kvp::LVFI_NEARESTXY) {
      const std::int32_t dx = it.icon.left - info.pt.x, dy = it.icon.top - info.pt.y;
      bool side = false;
      switch (info.vkDirection) {
        case 37: side = dx < 0; break;
        case 38: side = dy < 0; break;
        case 39: side = dx > 0; break;
        case 40: side = dy > 0; break;
        default: break;
      }
      const std::int64_t d = std::abs(static_cast<std::int64_t>(dx)) + std::abs(static_cast<std::int64_t>(dy));
      if (side && d < nearestDistance) nearestDistance = d, nearest = i;
    }
  }
  return nearest;
}

std::int32_t ListModel::sort(std::int32_t (*compare)(kvp::LPARAM, kvp::LPARAM, kvp::LPARAM), kvp::LPARAM value) {
  if (count() <= 1 || !compare) return 1;
  // The values are sorted with their places, side by side, so that a
  // comparison reads no item.
  std::vector<SortKey> keyed(static_cast<std::size_t>(count()));
  for (std::size_t k = 0; k < keyed.size(); ++k) keyed[k] = SortKey{items_[k].lParam, static_cast<std::int32_t>(k)};
  stable_sort_keys(keyed, compare, value);
  std::vector<std::int32_t> order(keyed.size());
  for (std::size_t k = 0; k < keyed.size(); ++k) order[k] = keyed[k].at;
  // The items (and each column's texts) go to their places in the arrays
  // they are in, cycle by cycle of the order: each is moved once, and no
  // second array of the items is made. An item is numbered where it is put
  // (an item that stays has its number).
  std::vector<bool> placed(order.size(), false);
  const auto permute = [&](auto& v, auto put) {
    std::fill(placed.begin(), placed.end(), false);
    for (std::size_t start = 0; start < order.size(); ++start) {
      if (placed[start] || static_cast<std::size_t>(order[start]) == start) continue;
      auto held = std::move(v[start]);
      std::size_t k = start;
      // The walk reads the items in the order's sequence: a cursor a few
      // steps ahead asks for them early.
      const std::size_t none = order.size();
      std::size_t ahead = start;
      for (int n = 0; n < kLookAhead && ahead != none; ++n) {
        ahead = static_cast<std::size_t>(order[ahead]);
        if (ahead == start) ahead = none;
      }
      for (;;) {
        placed[k] = true;
        const auto from = static_cast<std::size_t>(order[k]);
        if (from == start) break;
        if (ahead != none) {
          const char* const at = reinterpret_cast<const char*>(&v[ahead]);
          for (std::size_t b = 0; b < sizeof(v[ahead]); b += 64) __builtin_prefetch(at + b);
          __builtin_prefetch(at + sizeof(v[ahead]) - 1);
          ahead = static_cast<std::size_t>(order[ahead]);
          if (ahead == start) ahead = none;
        }
        v[k] = std::move(v[from]);
        put(v[k], k);
        k = from;
      }
      v[k] = std::move(held);
      put(v[k], k);
    }
  };
  permute(items_, [](ListItem& it, std::size_t at) { it.index = static_cast<std::int32_t>(at); });
  for (ListColumn& c : columns_) permute(c.texts, [](StoredText&, std::size_t) {});
  // The focus and the anchor follow their items.
  for (std::int32_t* at : {&focused, &anchor}) {
    if (*at < 0) continue;
    *at = static_cast<std::int32_t>(std::find(order.begin(), order.end(), *at) - order.begin());
  }
  return 1;
}

}  // namespace kvshared::listview
