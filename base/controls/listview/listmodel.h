#pragma once
// The items and columns of a list view, kept apart from its window: insert,
// set, get and delete items and columns, display texts (asking the parent
// for callback texts), the next-item and find searches, and sorting. The
// window passes the parent's notifications in through two callbacks.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/user/controls/controls.h"

namespace kvshared::listview {

// A stored text: none (shown empty), the parent's on demand, or our own copy.
struct StoredText {
  enum Kind : std::uint8_t { kNone, kCallback, kOwned } kind = kCallback;
  std::u16string value;
  static StoredText from(const char16_t* text);
};

inline constexpr std::int32_t kNotPlaced = static_cast<std::int32_t>(0x80000000u);

struct ListItem {
  std::uint32_t mask = 9;
  std::int32_t index = 0;
  std::uint32_t state = 0;
  std::int32_t image = 0;
  StoredText text;
  kvp::LPARAM lParam = 0;
  std::int32_t x = kNotPlaced, y = kNotPlaced;  // large-icon coordinates
  kvp::gdi::Rect icon{}, label{}, stateIcon{};  // view coordinates
  // The measured sizes; placing cuts the rectangles but keeps these.
  kvp::gdi::Size iconSize{}, labelSize{}, stateSize{};
};

struct ListColumn {
  std::uint32_t mask = kvp::LVCF_FMT | kvp::LVCF_WIDTH;
  std::int32_t fmt = 0;
  std::int32_t width = 10;
  std::u16string caption;
  std::int32_t subItem = 0;
  std::vector<StoredText> texts;  // one per item slot
};

class ListModel {
 public:
  // The parent's LVN_GETDISPINFOW: the text it leaves for item, sub-item.
  using DispInfo = std::function<std::u16string(const ListItem& item, std::int32_t subItem)>;
  // A notification with its item, sub-item and caller value.
  using Notify = std::function<void(std::uint32_t code, std::int32_t item, std::int32_t subItem, kvp::LPARAM value)>;

  ListModel(DispInfo dispInfo, Notify notify);

  // 0 large icons, 1 report, 2 small icons, 3 list.
  void set_view(std::int32_t view) { view_ = view; }
  bool row_view() const { return view_ == 1 || view_ == 3; }

  std::int32_t count() const { return static_cast<std::int32_t>(items_.size()); }
  std::int32_t capacity() const { return capacity_; }
  void reserve(std::int32_t capacity);
  const ListItem& item(std::int32_t i) const { return items_[static_cast<std::size_t>(i)]; }
  ListItem& item(std::int32_t i) { return items_[static_cast<std::size_t>(i)]; }
  bool valid(std::int32_t i) const { return i >= 0 && i < count(); }

  std::int32_t insert(const kvp::LvItem& record);
  // 0 for a bad item or sub-item; text changes report through *textChanged.
  std::int32_t set(const kvp::LvItem& record, bool* textChanged = nullptr);
  std::int32_t get(kvp::LvItem* record);
  std::int32_t get_text(kvp::LvItem* record);
  std::int32_t remove(std::int32_t index);
  void remove_all();
  std::u16string display_text(std::int32_t item, std::int32_t subItem);

  std::int32_t set_state(std::int32_t index, std::uint32_t state, std::uint32_t mask);
  std::uint32_t get_state(std::int32_t index, std::uint32_t mask) const;
  std::int32_t selected_count() const;

  std::int32_t column_count() const { return static_cast<std::int32_t>(columns_.size()); }
  const ListColumn& column(std::int32_t i) const { return columns_[static_cast<std::size_t>(i)]; }
  std::int32_t insert_column(std::int32_t index, const kvp::LvColumn& record);
  std::int32_t set_column(std::int32_t index, const kvp::LvColumn& record);
  std::int32_t get_column(std::int32_t index, kvp::LvColumn* record);
  std::int32_t delete_column(std::int32_t index);
  // 0 for a column that does not exist.
  std::int32_t column_width(std::int32_t index) const;

  std::int32_t next_item(std::int32_t start, std::uint32_t flags) const;
  std::int32_t find(std::int32_t start, const kvp::LvFindInfo& info);
  // Sorts by the caller's compare function; the function and the value
  // travel with this call, so a compare that sorts again is safe.
  std::int32_t sort(std::int32_t (*compare)(kvp::LPARAM, kvp::LPARAM, kvp::LPARAM), kvp::LPARAM value);

  std::int32_t callback_mask() const { return callbackMask_; }
  std::int32_t set_callback_mask(std::uint32_t mask);

  std::int32_t focused = -1;
  std::int32_t anchor = -1;

 private:
  StoredText& stored(std::int32_t item, std::int32_t subItem);
  void renumber(std::int32_t from);

  DispInfo dispInfo_;
  Notify notify_;
  std::int32_t view_ = 0;
  std::int32_t capacity_ = 0;
  std::uint32_t callbackMask_ = 0;
  std::vector<ListItem> items_;
  std::vector<ListColumn> columns_;
};

}  // namespace kvshared::listview
