#pragma once
// Links between the controls inside the window layer.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/user/user.h"

namespace kvp::usr::ctl {

WNDPROC edit_window_proc();
WNDPROC listbox_window_proc();
WNDPROC combo_window_proc();
WNDPROC button_window_proc();
WNDPROC static_window_proc();
WNDPROC scrollbar_window_proc();
void register_common_controls();

// A combo box hears of its list: a notification code, a click on an item
// (-1 outside every item) and the keys that close it.
void combo_list_event(HWND combo, std::uint16_t code);
void combo_list_click(HWND combo, std::int32_t item, std::int32_t x, std::int32_t y);
void combo_list_key(HWND combo, std::int32_t vk);
// Ties a list to its combo box.
void listbox_set_combo(HWND list, HWND combo);
// Adds the directory entries matching spec to a list by sendAdd (LB_ADDSTRING
// or CB_ADDSTRING); the index of the last, or -1.
LRESULT list_dir(HWND list, std::uint32_t sendAdd, std::uint32_t attrs, const char16_t* spec);

// Full Unicode case folding.
std::u16string fold_case(std::u16string_view s);

}  // namespace kvp::usr::ctl
