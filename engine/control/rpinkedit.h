#pragma once
// The procedure of an ink column's in-place ink edit window: strokes become
// text asynchronously, and the report learns of a change only when the
// recognised text differs from the cell's text (cut to the column's
// limit); navigation keys go to the report window as for a plain editor.
#include <cstdint>

#include "engine/export.h"
#include "platform/user/user.h"

// Control notifications and commands reflected to the ink edit window.
inline constexpr std::uint32_t RP_INK_REFLECTED_NOTIFY = 8270;
inline constexpr std::uint32_t RP_INK_REFLECTED_COMMAND = 8465;
inline constexpr std::uint32_t RP_INK_STROKE = 2049;
inline constexpr std::uint32_t RP_INK_RECOGNITION_RESULT = 2051;

// Message 1025 starts the subclass (lParam: the procedure it hands on to).
kvp::LRESULT rpWinProcInkEdit(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);

// Ink columns get their ink edit control in a container and their edit
// windows run rpWinProcInkEdit from now on.
void rpInstallInkEditControl();
