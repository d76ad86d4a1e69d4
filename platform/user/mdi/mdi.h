#pragma once
// Multiple-document frames: the "MDIClient" window class, which keeps the
// child windows of a frame (creation, activation, maximising with the child's
// system menu and buttons on the frame's menu bar, tiling, cascading, the
// window list of the frame's "Window" menu), the default procedures of the
// frame and of its children, and the keys of the children's system commands.
#include <cstdint>

#include "platform/export.h"
#include "platform/user/menu/menu.h"
#include "platform/user/user.h"

namespace kvp {

constexpr std::uint32_t WM_MDITILE = 0x0226;
constexpr std::uint32_t WM_MDICASCADE = 0x0227;
constexpr std::uint32_t WM_MDIICONARRANGE = 0x0228;

// The client's style: children get the styles asked for, not the standard frame.
constexpr std::uint32_t MDIS_ALLCHILDSTYLES = 0x0001;
// WM_MDITILE and WM_MDICASCADE flags.
constexpr std::uint32_t MDITILE_VERTICAL = 0x0000;
constexpr std::uint32_t MDITILE_HORIZONTAL = 0x0001;
constexpr std::uint32_t MDITILE_SKIPDISABLED = 0x0002;
constexpr std::uint32_t MDITILE_ZORDER = 0x0004;

namespace usr {

// CLIENTCREATESTRUCT: the creation parameter of an "MDIClient" window.
struct ClientCreateStruct {
  HMENU hWindowMenu;
  std::uint32_t idFirstChild;
};

// MDICREATESTRUCTW: the lParam of WM_MDICREATE (and the creation parameter
// the child's WM_CREATE sees).
struct MdiCreateStruct {
  const char16_t* szClass;
  const char16_t* szTitle;
  HINSTANCE hOwner;
  std::int32_t x;
  std::int32_t y;
  std::int32_t cx;
  std::int32_t cy;
  std::uint32_t style;
  LPARAM lParam;
};

// The frame's default procedure; client is its "MDIClient" child (or null).
KVP_API LRESULT def_frame_proc(HWND frame, HWND client, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// The default procedure of an MDI child.
KVP_API LRESULT def_mdi_child_proc(HWND child, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// Ctrl+F4 closes the active child, Ctrl+F6 and Ctrl+Tab go to the next one
// (with Shift: the previous one); true when the key was taken.
KVP_API bool translate_mdi_sys_accel(HWND client, const Message* message);

}  // namespace usr
}  // namespace kvp
