#pragma once
// What the owner drawing and the control set-up share inside the window
// layer.
#include <cstdint>

#include "platform/gdi/types.h"
#include "platform/user/user.h"

struct ob_this;
struct CTLDATA;
struct OS_IMAGE;

namespace kvvm::fn {

// A field of the record's run-time block (null without one), and its value.
std::uintptr_t* run_field(CTLDATA* record, std::uint32_t index);
std::uintptr_t run_value(CTLDATA* record, std::uint32_t index);
// True while the task's application runs (its appActive flag).
bool task_running(ob_this* s);
// The style of the control's window (the record's own without one).
std::uint32_t window_style(CTLDATA* record);
kvp::COLORREF sys(int index);
// A focus rectangle on the rectangle shrunk by inset.
void focus_rect(kvp::HDC dc, kvp::gdi::Rect rect, std::int32_t inset);
// True when the name's extension (from its last ".") is ext, without case.
bool has_extension(const char16_t* name, const char16_t* ext);
// Draws a picture record in the system colours: a file picture after its
// bitmap's colour mapping (the record's own bitmap kept), a stock picture
// scaled to the display size with light grey transparent. The name is
// trimmed in a copy.
void draw_map3d(ob_this* s, OS_IMAGE* image, const char16_t* pictureName, kvp::HDC dc, std::int32_t x,
                std::int32_t y);
// The window of an ink control's host, or null.
kvp::HWND ink_window(CTLDATA* record);

}  // namespace kvvm::fn
