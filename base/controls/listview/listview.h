#pragma once
// The list view "KVListView32_100": items with labels, images, states and
// caller values, and columns with sub-item texts. It speaks the platform
// list view's messages, records and notifications (wide forms).
#include <cstdint>

#include "base/export.h"
#include "platform/user/controls/controls.h"
#include "platform/user/user.h"

// The platform's list-view comparison: two caller values and the sort value.
using KVLVCompare = std::int32_t (*)(kvp::LPARAM first, kvp::LPARAM second, kvp::LPARAM value);

// The private sort message: lParam points to this record.
constexpr std::uint32_t KVLVM_SORTITEMS = 0x10C8;
struct KVListViewSort {
  KVLVCompare compare;
  kvp::LPARAM value;
};

extern "C" {

KVSHARED_API kvp::LRESULT KVListViewProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                         kvp::LPARAM lParam);
KVSHARED_API kvp::LRESULT KVListView_SortItems(kvp::HWND window, KVLVCompare compare, kvp::LPARAM value);
KVSHARED_API std::int32_t KVListView_Register(kvp::HINSTANCE instance);
KVSHARED_API void KVListView_Unregister(kvp::HINSTANCE instance);

}  // extern "C"
