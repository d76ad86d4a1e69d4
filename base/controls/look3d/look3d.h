#pragma once
// The three-dimensional look of the runtime's windows and controls: border
// codes (0 none, 1 shadow box, 2 box, 3 resize border, 4 underline,
// 5 lowered, 6 raised) and the styles they imply, subclass procedures of
// controls by window class, parents that paint the drop shadows of
// shadow-box children, and the 13 x 13 check-box and radio-button glyphs.
#include <cstdint>

#include "base/export.h"
#include "platform/gdi/gdi.h"
#include "platform/print/printdlg.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/user.h"

using KVC_ENABLEMODELESSPROC = kvp::HWND (*)(std::int32_t enable, kvp::HWND owner);

extern "C" {

KVSHARED_API std::int32_t KVC_Initialize(kvp::HINSTANCE instance);
KVSHARED_API void KVC_Terminate(void);
KVSHARED_API void KVC_SysColorChange(void);
KVSHARED_API kvp::HPEN KVC_Get3DPen(std::int32_t sysColor);
KVSHARED_API std::uint32_t KVC_Style(std::uint32_t style, std::int32_t border);
KVSHARED_API std::uint32_t KVC_StyleEx(std::uint32_t exStyle, std::int32_t border);
KVSHARED_API void KVC_SetBorder(kvp::HWND window, std::int32_t border);
KVSHARED_API std::int32_t KVC_GetBorder(kvp::HWND window);
KVSHARED_API std::intptr_t KVC_SubClass3D(kvp::HWND window, std::int32_t explicitBorder, std::int32_t border);
KVSHARED_API void KVC_SubClassMain3D(kvp::HWND window);
KVSHARED_API kvp::LRESULT KVC_MainProc3D(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp);
KVSHARED_API kvp::LRESULT KVC_NormalProc3D(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp);
KVSHARED_API kvp::LRESULT KVC_EditProc3D(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp);
KVSHARED_API kvp::LRESULT KVC_ComboBoxProc3D(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp);
KVSHARED_API kvp::LRESULT KVC_ComboLBoxProc3D(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp);
KVSHARED_API kvp::LRESULT KVC_ListBoxProc3D(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp);
KVSHARED_API kvp::LRESULT KVC_ButtonProc3D(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp);
// The frame of a modal dialog (WS_EX_DLGMODALFRAME) as the old look paints it.
KVSHARED_API void KVC_DialogPaintBorder(kvp::HWND window);
// The system's colour and font dialogs, unchanged.
KVSHARED_API std::int32_t KVC_ChooseColor(kvp::print::ChooseColorRecord* record);
KVSHARED_API std::int32_t KVC_ChooseFont(kvp::print::ChooseFontRecord* record);
KVSHARED_API std::int32_t KVC_ShowWindow(kvp::HWND window, std::int32_t show);
KVSHARED_API std::intptr_t KVC_DialogBox(kvp::HINSTANCE instance, std::uint16_t id, kvp::HWND owner, kvp::DLGPROC proc);
KVSHARED_API std::intptr_t KVC_DialogBoxParam(kvp::HINSTANCE instance, std::uint16_t id, kvp::HWND owner,
                                              kvp::DLGPROC proc, kvp::LPARAM param);
KVSHARED_API void KVC_SetAppEnableModelessProc(KVC_ENABLEMODELESSPROC proc);
KVSHARED_API kvp::LRESULT KVC_CBTHook3D(std::int32_t code, kvp::WPARAM wp, kvp::LPARAM lp);
KVSHARED_API kvp::LRESULT KVC_CallWndProcHook3D(std::int32_t code, kvp::WPARAM wp, kvp::LPARAM lp);

// A new 13 x 13 glyph (the caller deletes it): kind 2 a check box, 4 a radio
// button; state 0 off, 1 on, 2 third state; the 3D flag picks the sunken
// design, else the flat one. RGB(128, 0, 0) marks the transparent pixels.
KVSHARED_API kvp::HBITMAP GetCheckBitmap(kvp::HDC dc, std::int32_t kind, std::int32_t state, std::int32_t unused,
                                         std::int32_t threeD);

}  // extern "C"

namespace kvshared::look3d {
// For tests: whether the shared brushes and pens exist.
bool resources_alive();
// Reads "UseVer5Control" again at the next button message (for tests).
void reread_theme_setting();
}  // namespace kvshared::look3d
