#pragma once
// Menu merging of in-place activation: the container's menu-bar items that
// take part, as the site's owner lists them, and the site's table of the
// items it put into an object's shared menu.
#include <cstddef>
#include <cstdint>

#include "platform/user/user.h"

// Merge options of a menu item (its "mergeoption" attribute). Only the
// file, window and merge items take part; edit, help and excluded items
// stay out of a shared menu.
enum : std::uint32_t {
  KVROI_MERGE_FILE = 0,
  KVROI_MERGE_EDIT = 1,
  KVROI_MERGE_WINDOW = 2,
  KVROI_MERGE_HELP = 3,
  KVROI_MERGE_MERGE = 4,
  KVROI_MERGE_EXCLUDE = 5,
};
inline constexpr bool KVROI_MergeTakesPart(std::uint32_t option) {
  return option == KVROI_MERGE_FILE || option == KVROI_MERGE_WINDOW || option == KVROI_MERGE_MERGE;
}

// One menu-bar item that takes part: its popup menu, the low 8 bits of its
// menu state in the bar, its text (at most 63 characters and the
// terminator are written) and its merge option. The engine's in-place
// frame record holds an array of these too.
struct KVROI_MenuEntry {
  kvp::HMENU popup;
  std::uint32_t flags;
  char16_t text[128];
  std::uint32_t mergeOption;
};
inline constexpr std::int32_t KVROI_MENU_TEXT_CHARS = 64;  // with the terminator

// The container's items that a site put into a shared menu.
struct KVROI_MenuTable {
  kvp::HMENU windowMenu;  // the popup of the window item, null when none
  std::int16_t count;
  KVROI_MenuEntry* entries;
};
