#pragma once
// The micro-help bar of an mdihelp frame: a child window of class
// "FNHELP120" along the bottom of the frame's client area that shows one
// line of help text in Tahoma 8, with a size grip unless the frame is
// maximised. Its state (window, font, height and a text buffer of 129
// characters) lives in the frame's run-time block. Also the registration of
// the window layer's three pairs of own control classes at process attach.
#include <cstdint>

#include "base/seams/seams.h"
#include "base/render/ctldata.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;
class OB_OBJECT;

// Characters the bar shows at most.
constexpr std::int32_t FN_MICROHELP_MAX = 128;
// The string of kvvm's table with the default micro-help text.
constexpr std::uint32_t FN_IDS_MICROHELP_READY = 310;

extern "C" {

// The class procedure of "FNHELP120": WM_PAINT paints the bar, mouse
// messages reach the parent at the mapped point, the rest is default.
KVVM_API kvp::LRESULT FN_HelpWnd(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
// Makes the bar of a frame (its font, height and window) and shows the
// default text: the height in pixels, 0 when the bar could not be made.
KVVM_API std::int32_t FN_WndCreateMicroHelp(ob_this* session, CTLDATA* frame, OB_OBJECT* mdiClient);
// Places the bar along the bottom of the frame's client area.
KVVM_API void FN_HelpBarSize(ob_this* session, kvp::HWND frame);
// Destroys the bar, its font and its text buffer.
KVVM_API void FN_HelpBarDestroy(ob_this* session, CTLDATA* frame);
KVVM_API void FN_HelpBarPaint(kvp::HWND bar, kvp::HDC dc);
KVVM_API void FN_HelpBarDrawText(kvp::HWND frame, kvp::HDC dc, const kvp::gdi::Rect* rect, const char16_t* text);
// Sets the micro-help text of a window (a sheet's goes to its frame): the
// text's first 128 characters, or with none the application's
// microhelpdefault, else "Ready". 1, or -1 when the frame has no bar.
KVVM_API std::int32_t FN_WndSetMicroHelp(kvp::HWND window, const char16_t* text);

}  // extern "C"

// Registers the own control classes (colour well, colour palette, drop-down
// button, each pair by its own routine) at process attach: 1. Unregisters
// them in the reverse order at detach.
std::int32_t FN_OwnClassesRegister(kvp::HMODULE module);
void FN_OwnClassesUnregister(kvp::HMODULE module);

namespace kvvm::fn {

// The registration routines of the own control classes, one pair of
// classes each; the defaults are the controls' own (fndropgrid.h).
// X(entry, type, default, kind); the defaults are fnhelpbar.cpp's.
#define KV_FN_OWN_CLASS_SEAMS(X)                                                                                     \
  X(register_well, std::int32_t(kvp::HMODULE module),                                                                \
    FN_WellRegister, KV_SEAM_REAL) /* "Well32_100", "KVWellChild110" */                                              \
  X(register_palette, std::int32_t(kvp::HMODULE module),                                                             \
    FN_PaletteRegister, KV_SEAM_REAL) /* "CPalette32_100", "KVCPaletteChild110" */                                   \
  X(register_dropdown, std::int32_t(kvp::HMODULE module),                                                            \
    FN_ButtonDDRegister, KV_SEAM_REAL) /* "ButtonDD32_100", "KVButtonDDChild110" */                                  \
  X(unregister_dropdown, void(kvp::HMODULE module), FN_ButtonDDUnregister, KV_SEAM_REAL)                             \
  X(unregister_palette, void(kvp::HMODULE module), FN_PaletteUnregister, KV_SEAM_REAL)                               \
  X(unregister_well, void(kvp::HMODULE module), FN_WellUnregister, KV_SEAM_REAL)

struct OwnClassSeams {
  KV_FN_OWN_CLASS_SEAMS(KV_SEAM_MEMBER)
};
const OwnClassSeams& default_own_class_seams();
const OwnClassSeams* install_own_class_seams(const OwnClassSeams* table);  // null restores the defaults

}  // namespace kvvm::fn
