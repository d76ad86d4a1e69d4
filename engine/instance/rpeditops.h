#pragma once
// The text functions that scripts call on a Rowpane control, acting on the
// control's current in-place editor: clear, copy, cut, paste, replace,
// scroll, select, undo and the queries on the selection and the lines. Each
// takes the editor window (none when the control has no current cell) and
// answers its failed value without one: -1, false, or an empty text.
#include <cstdint>
#include <string>

#include "platform/user/user.h"

// The editor window of a report window's current cell (control message
// 1353), none without one.
kvp::HWND rpCurrentEditorOf(kvp::HWND reportWindow);

// Counts and positions are the script's 16-bit integers.
std::int16_t rpEditClear(kvp::HWND editor);
std::int16_t rpEditCopy(kvp::HWND editor);
std::int16_t rpEditCut(kvp::HWND editor);
std::int16_t rpEditPaste(kvp::HWND editor);
// The control window is repainted whole afterwards (none: not repainted).
std::int16_t rpEditReplaceText(kvp::HWND editor, const char16_t* text, kvp::HWND control);
std::int16_t rpEditScroll(kvp::HWND editor, std::int32_t lines);
std::int16_t rpEditSelectText(kvp::HWND editor, std::int32_t start, std::int32_t length);
std::int16_t rpEditUndo(kvp::HWND editor);
bool rpEditCanUndo(kvp::HWND editor);
std::int16_t rpEditLineCount(kvp::HWND editor);
std::int16_t rpEditPosition(kvp::HWND editor);
std::int16_t rpEditSelectedLength(kvp::HWND editor);
std::int16_t rpEditSelectedLine(kvp::HWND editor);
std::int16_t rpEditSelectedStart(kvp::HWND editor);
// The selected part of the editor's text (of the plain text of a rich-text
// editor), by the full selection positions held to the text.
std::u16string rpEditSelectedText(kvp::HWND editor);
// The text of the line that holds the selection start; the selection is
// left collapsed to its start.
std::u16string rpEditTextLine(kvp::HWND editor);
