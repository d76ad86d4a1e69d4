#pragma once
// The records of a running property sheet, shared by the sheet
// (propsheet.cpp) and its keyboard handler (sheetkeys.cpp).
#include <string>
#include <vector>

#include "base/controls/imagelist/imagelist.h"
#include "base/controls/propsheet/propsheet.h"

struct KVPropSheetPage {
  PROPSHEETPAGEW psp{};  // the caller's structure, its strings pointing at the copies below
  std::u16string templateName, iconName, title;
  bool hasTitle = false;
  kvp::HWND window = nullptr;
  kvp::HWND parent = nullptr;
  std::int32_t changed = 0;
  std::int32_t cx = 0, cy = 0;  // template size in dialog units
  kvp::gdi::Rect rect{};
  std::int32_t image = -1;
};

namespace kvshared::propsheet {

struct KVPropSheetState {
  kvp::HWND window = nullptr;
  PROPSHEETHEADERW header{};
  std::int32_t current = -1;
  kvp::gdi::Rect pageRect{};
  kvp::HBRUSH brush = nullptr;
  std::vector<KVPropSheetPage*> pages;
  kvp::HWND focus = nullptr;
  kvp::HWND defButton = nullptr;
  kvp::HWND curDefault = nullptr;
  kvp::HWND owner = nullptr;
  bool inPage = false;
  bool keyHandled = false;
  bool cancelToClose = false;
  std::intptr_t result = 1;
  HKVIMAGELIST images = nullptr;
  bool modeless = false;
  bool closed = false;

  std::int32_t count() const { return static_cast<std::int32_t>(pages.size()); }
  kvp::HWND current_window() const {
    return current >= 0 && current < count() ? pages[static_cast<std::size_t>(current)]->window : nullptr;
  }
};

// Selects page i (kill-active unless the tab control already asked); false when refused.
bool select_page(KVPropSheetState* s, std::int32_t i, bool tabAsked);
// Makes a button the default push button (null: the sheet's default button).
void set_default_button(KVPropSheetState* s, kvp::HWND button);
// The sheet's own dialog keyboard: true when the message was consumed.
bool sheet_keyboard(KVPropSheetState* s, kvp::HWND sheet, kvp::HWND page, kvp::usr::Message* message);

}  // namespace kvshared::propsheet
