#pragma once
// Floating toolbar windows (class "FNFLOATBAR120") and the drag-and-dock of
// toolbars: the size rule that wraps a toolbar's items into whole rows for
// a width, the layout of the items (from the right in a right-to-left
// frame), moves and sizes, the caption strip that starts a drag and the
// close box; while a toolbar is dragged, the five drop zones of the frame,
// the outline that follows the pointer, and the drop that docks the toolbar
// at a side, row and offset or makes it float.
//
// A floating window keeps the manager in its user data and the list of the
// toolbars it shows in its first window extra field; it shows one toolbar.
// The drag of a toolbar lives per thread: windows of helper applications
// run on threads of their own.
#include <cstdint>

#include "base/seams/seams.h"
#include "base/render/menu/menurecords.h"
#include "platform/user/user.h"
#include "vm/export.h"

extern "C" {

KVVM_API kvp::HWND FN_FloatBarCreate(fn_toolthis* tb, fn_toolgroup* group);
KVVM_API std::int32_t FN_FloatBarDestroy(kvp::HWND window);
// Outer width in the low 16 bits, outer height in the high 16 bits, for a
// proposed outer width (0: six buttons).
KVVM_API std::uint32_t FN_FloatBarCalcSize(fn_toolthis* tb, fn_toolgroup* group, std::int32_t width);
KVVM_API void FN_FloatBarLayout(kvp::HWND window);
KVVM_API void FN_FloatBarAttach(fn_toolthis* tb, fn_toolgroup* group, kvp::HWND window);
// The hit code 0x1000 for the caption strip, else 0.
KVVM_API std::int32_t FN_FloatBarNcMouse(kvp::HWND window, std::uint32_t message, std::int32_t x, std::int32_t y);
KVVM_API void FN_FloatBarPosChanging(kvp::HWND window, kvp::usr::WindowPos* pos);
KVVM_API void FN_FloatBarPosChanged(kvp::HWND window, const kvp::usr::WindowPos* pos);
KVVM_API void FN_FloatBarRestore(fn_toolthis* tb, fn_toolgroup* group);
KVVM_API void FN_FloatBarMinMax(kvp::HWND window, kvp::usr::MinMaxInfo* info);
KVVM_API kvp::LRESULT FN_ToolBarFloatWnd(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                         kvp::LPARAM lParam);

// x, y: client coordinates of the group's window (Begin) or of the window
// holding the capture (Move, Drop, Track).
KVVM_API void FN_ToolDragBegin(fn_toolthis* tb, fn_toolgroup* group, std::int32_t x, std::int32_t y);
KVVM_API void FN_ToolDragMove(kvp::HWND window, std::int32_t x, std::int32_t y);
KVVM_API void FN_ToolDragDrop(kvp::HWND window, std::int32_t x, std::int32_t y);
KVVM_API void FN_ToolDragTrack(fn_toolthis* tb, kvp::HWND window, std::int32_t x, std::int32_t y);
KVVM_API void FN_ToolDragOutline(fn_toolthis* tb, kvp::HDC dc);
KVVM_API void FN_ToolDragOutlineRect(fn_toolthis* tb, fn_toolgroup* group, kvp::HWND groupWindow, std::int32_t kind);

}  // extern "C"

namespace kvvm::toolbars {

// The private hit code of a floating window's caption strip, its height,
// the notification of a drag about to begin, and the drag state of a
// toolbar being dragged.
constexpr std::int32_t FN_HT_FLOATSTRIP = 0x1000;
constexpr std::int32_t FN_FLOAT_STRIP = 13;
constexpr std::uint16_t FN_TBN_DRAGBEGIN = 0x6B;
constexpr std::uint16_t FN_TB_DRAGGING = 0xFFFE;

// The drag of this thread, for tests: the current zone (1 to 5), the drag
// rectangle (frame client coordinates), zone i's rectangle (screen) and the
// start point.
struct ToolDragView {
  std::int32_t zone;
  kvp::gdi::Rect drag;
  kvp::gdi::Rect zones[5];
  kvp::gdi::Point start;
};
ToolDragView tool_drag_view();

// Resizing the frame's window when a side gains or loses a row
// (FN_ToolBarAdjustFrame of the manager's frame layout); the default
// reports the part missing and does nothing.
// X(entry, type, default, kind); the defaults are tbfloat.cpp's.
#define KV_TB_FLOAT_SEAMS(X)                                                                                         \
  X(adjust_frame,                                                                                                    \
    void(kvp::HWND parent, kvp::HWND moved, std::int32_t oldSide, std::int32_t newSide, std::int32_t oldRow,         \
         std::int32_t newRow),                                                                                       \
    FN_ToolBarAdjustFrame, KV_SEAM_REAL)

struct FloatSeams {
  KV_TB_FLOAT_SEAMS(KV_SEAM_MEMBER)
};
const FloatSeams* install_float_seams(const FloatSeams* table);  // null restores the default

}  // namespace kvvm::toolbars
