#pragma once
// The engine's own modal message box: a short text in a static control, a
// longer one in a read-only scrolling edit control, an OK button.
#include <cstdint>
#include <vector>

#include "engine/definition/rprecords.h"
#include "engine/export.h"
#include "platform/user/user.h"

// Ids of the box's controls.
enum : std::int32_t { RP_MSGBOX_OK = 1, RP_MSGBOX_EDIT = 110, RP_MSGBOX_STATIC = 111 };
// Texts of at most this many characters go into the static control.
inline constexpr std::size_t RP_MSGBOX_SHORT_TEXT = 100;

// What the box's dialog procedure receives with its initialisation.
struct RPMessageBoxRecord {
  RPInstance* instance;
  const char16_t* text;
};

// The box's dialog template (the engine's dialog 11).
std::vector<std::uint8_t> rpMessageBoxTemplate();
// Shows the text modally, unless the instance or its session suppresses
// messages; the top-level window that holds the report is disabled
// meanwhile and the hourglass shown.
void rpShowMessageBox(RPInstance* instance, const char16_t* text);
KVPANE_EXTERN_C std::intptr_t rpMessageBoxDlgProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                                  kvp::LPARAM lParam);
