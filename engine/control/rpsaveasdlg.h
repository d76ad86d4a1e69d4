#pragma once
// The save-as file dialog of the report control: the entries of the lists
// of save-as types and what choosing each stores in the request, the
// request's initial entry, and the hook procedure that adds the encoding
// box for the text-like types. RPRowpaneCtrl::SaveAsDialog shows it.
#include <cstdint>

#include "engine/instance/rpctrlif.h"
#include "platform/user/user.h"

// One entry of the full list of types (1-based in the dialog): its display
// text and pattern (as the string table holds them), and the save-as type
// and option word that choosing it stores.
struct RPSaveAsTypeEntry {
  const char16_t* text;
  const char16_t* pattern;
  std::int32_t type;
  std::int32_t options;
};
inline constexpr std::int32_t RP_SAVEAS_FULL_ENTRIES = 31;
const RPSaveAsTypeEntry& rpSaveAsEntry(std::int32_t entry);  // 1 to 31

// Which list the dialog offers: the full list, or one of the shorter lists
// A and B, whose entries stand for entries of the full list.
enum class RPSaveAsList : std::uint8_t { Full, A, B };
RPSaveAsList rpSaveAsListOf(const RPSaveAsDialogRequest& request);
// The string-table ids whose texts, joined, make a list's filter.
std::int32_t rpSaveAsListStrings(RPSaveAsList list, const std::int32_t** ids);

// The full list's entry that a request of a type opens on (headers: the
// option word has the headers value).
std::int32_t rpSaveAsInitialEntry(std::int32_t type, bool headers);
// A full entry as an entry of a shorter list and back (the first pair that
// matches; without one the number stays the same).
std::int32_t rpSaveAsToListEntry(RPSaveAsList list, std::int32_t fullEntry);
std::int32_t rpSaveAsToFullEntry(RPSaveAsList list, std::int32_t listEntry);

// The hook of the save dialog: lays out and fills the encoding box (111)
// and stores its choice in the request (the dialog record's custom data)
// when the user confirms.
std::intptr_t rpSaveAsHookProc(kvp::HWND dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
