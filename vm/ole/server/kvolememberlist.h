#pragma once
// The members of a control in the development environment's lists and in
// the modal "Browse Control" sheet (pages Functions, Events, Properties).
#include <cstdint>

#include "platform/user/user.h"
#include "vm/export.h"

// A list to fill: the window, non-zero for a combo box, the kind of lines
// (0 functions, 1 events, 2 properties).
struct KVOLELISTCONTEXT {
  kvp::HWND window;
  std::int32_t combo;
  std::int32_t kind;
};

// One page of the sheet: its kind, the result of its filling, the class.
struct KVOLEBROWSEPAGE {
  std::int32_t kind;
  std::int32_t result;
  const char16_t* clsid;
};

extern "C" {

// Adds a line unless an item already begins with it (a list box's
// horizontal extent grows to the widest line): 0.
KVVM_API std::int32_t KVOLE_AddSyntaxToList(const char16_t* text, void* context);
KVVM_API std::int32_t KVOLE_FillListFromClass(const char16_t* clsid, KVOLELISTCONTEXT* list);
// Shows the sheet modally: the result the Events page stored (0 when it never showed).
KVVM_API std::int32_t KVOLE_BrowseControlSheet(kvp::HWND owner, const char16_t* clsid);
KVVM_API std::intptr_t KVOLE_BrowseControlPageProc(kvp::HWND page, std::uint32_t message, kvp::WPARAM wParam,
                                                   kvp::LPARAM lParam);

}  // extern "C"
