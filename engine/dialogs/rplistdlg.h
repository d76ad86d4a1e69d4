#pragma once
// What the sort and crosstab dialogs share: their small list reports (one
// text per row, or a key and its direction) and the dragging of rows
// between them, with the insertion marker r1 to r3 of the list definitions.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/types.h"
#include "platform/user/user.h"

struct RPInstance;

namespace rplist {

inline constexpr std::int32_t kRowHeight = 166;  // thousandths of an inch
inline constexpr std::uint16_t kNotifyDoubleClick = 1280, kNotifyClick = 1281, kNotifyEnter = 2308;

// The instance of a list control of the dialog; its row count.
RPInstance* list_of(kvp::HWND dialog, std::int32_t id);
std::int32_t row_count(kvp::HWND dialog, std::int32_t id);
// The text of an item (row and column from 1), empty for none.
std::u16string item_text(RPInstance* list, std::int32_t row, std::int32_t column);
// A row inserted before the row given (past the end: appended) with its
// texts; the new row.
std::int32_t insert_row(kvp::HWND dialog, std::int32_t id, std::int32_t before,
                        const std::vector<std::u16string>& texts);
// A Modify of a list control; its error text is dropped.
void modify(kvp::HWND dialog, std::int32_t id, const std::u16string& text);
std::u16string decimal(std::int64_t n);
std::u16string trimmed(const std::u16string& s);

// Where a drop on a list report lands: the row to insert before (past the
// last row: after it) and the marker's slot.
struct DropPlace {
  std::int32_t row = 0;
  std::int32_t slot = 0;
};
DropPlace drop_place(RPInstance* list, std::int32_t y, std::int32_t dpi);
// The point of the cursor in the client area of the control, false when
// it lies outside.
bool cursor_in(kvp::HWND control, kvp::gdi::Point* at);
void show_marker(kvp::HWND dialog, std::int32_t id, std::int32_t slot);
void hide_marker(kvp::HWND dialog, std::int32_t id);
// The marker's width follows the list's client width.
void size_marker(kvp::HWND dialog, std::int32_t id, std::int32_t dpi);

std::int32_t screen_dpi();
// Tahoma 8 at the screen's resolution.
kvp::HFONT dialog_font(std::int32_t dpi);

}  // namespace rplist
