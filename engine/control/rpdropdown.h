#pragma once
// The two child windows of a drop-down list column that the engine draws
// itself: the static part ("kvrpst120") that shows the chosen value and
// searches the list as the user types, and the pop-up list ("kvrplb120")
// with its private messages. The editor layer fills the list, places it
// and reads the choice; both tell the report window of a change through
// WM_COMMAND with the column's control id (its "rpprop" entry + 10).
#include <cstdint>

#include "engine/export.h"
#include "platform/user/user.h"

// Private messages of the static part.
inline constexpr std::uint32_t RP_ST_ATTACH = 1025;   // wParam the list window, lParam the code-table flag
inline constexpr std::uint32_t RP_ST_SHOWSORT = 1026;  // the query-sort static shown (wParam) or hidden
inline constexpr std::uint32_t RP_ST_RTL = 1027;       // wParam the right-to-left flag

// Private messages of the list.
inline constexpr std::uint32_t RP_LB_ADD = 1025;         // lParam text (none: an empty item): its index
inline constexpr std::uint32_t RP_LB_FINDEXACT = 1026;   // wParam start, lParam text: index or -1
inline constexpr std::uint32_t RP_LB_COUNT = 1027;
inline constexpr std::uint32_t RP_LB_GETSEL = 1028;
inline constexpr std::uint32_t RP_LB_GETSELTEXT = 1029;  // wParam buffer size, lParam buffer: length or -1
inline constexpr std::uint32_t RP_LB_RESET = 1030;
inline constexpr std::uint32_t RP_LB_SETSEL = 1031;      // wParam index (-1 none)
inline constexpr std::uint32_t RP_LB_SORT = 1032;
inline constexpr std::uint32_t RP_LB_FINDCHAR = 1033;    // wParam character
inline constexpr std::uint32_t RP_LB_SELECTPREFIX = 1034;  // wParam start, lParam text
inline constexpr std::uint32_t RP_LB_SHOWINDEX = 1035;   // wParam index
inline constexpr std::uint32_t RP_LB_FINDPREFIX = 1036;  // lParam text

// List styles (low bits of the window style).
inline constexpr std::uint32_t RP_LB_SORTED = 0x1;
inline constexpr std::uint32_t RP_LB_KEEPOPEN = 0x2;
inline constexpr std::uint32_t RP_LB_RTL = 0x4;

// Command codes the two windows send to the report window.
inline constexpr std::uint16_t RP_DD_CHANGE_STARTING = 2049;
inline constexpr std::uint16_t RP_DD_SELECTION_CHANGED = 1;

KVPANE_EXTERN_C kvp::LRESULT rpWinProcStatic(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                             kvp::LPARAM lParam);
KVPANE_EXTERN_C kvp::LRESULT rpWinProcListbox(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                              kvp::LPARAM lParam);
// The ordinal comparison the sorted lists use.
KVPANE_EXTERN_C std::int32_t rpLBSortCmp(const char16_t* first, const char16_t* second);

// The two classes' windows run these procedures from now on (the library's
// entry installs them).
void rpInstallDropDownWindows();

// What a list holds, for its owner and tests: the item array's capacity,
// the top row, the visible rows, the items and the row height; -1 for a
// window that is not a list.
struct RPListBoxState {
  std::int32_t capacity, top, visibleRows, count, rowHeight;
};
RPListBoxState rpListBoxState(kvp::HWND list);
