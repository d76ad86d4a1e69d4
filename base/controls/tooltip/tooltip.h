#pragma once
// The tooltip window "KVTooltips16_100". Where the platform shows its own
// tooltips it is a copy of "tooltips_class32"; where those are hidden the
// own procedure serves, with the tooltip message protocol (TTM_*, ToolInfo
// records of sizeof(kvp::ToolInfo) bytes, TTN_NEEDTEXTW, TTN_SHOW, TTN_POP
// to the tool's window). Tip texts are copied, at most 80 units.
#include <cstdint>

#include "platform/user/controls/controls.h"
#include "platform/user/user.h"

constexpr std::uint32_t KV_TTM_WINDOWFROMPOINT = kvp::WM_USER + 16;
constexpr std::uint32_t KV_TTM_HITTESTW = kvp::WM_USER + 55;
constexpr std::uint32_t KV_TTM_ENUMTOOLSW = kvp::WM_USER + 58;
constexpr std::uint32_t KV_TTM_GETCURRENTTOOLW = kvp::WM_USER + 59;
constexpr std::uint32_t KV_TTN_NEEDTEXTW = static_cast<std::uint32_t>(-530);
constexpr std::uint32_t KV_TTS_ALWAYSTIP = 0x01;
constexpr std::uint32_t KV_TTS_NOPREFIX = 0x02;
constexpr std::uint32_t KV_TTF_CENTERTIP = 0x02;

struct KVNmTtDispInfo {
  kvp::NmHdr hdr;
  char16_t* lpszText;
  char16_t szText[80];
  kvp::HINSTANCE hinst;
  std::uint32_t uFlags;
  kvp::LPARAM lParam;
};

struct KVTtHitTestInfo {
  kvp::HWND hwnd;
  kvp::gdi::Point pt;
  kvp::ToolInfo ti;
};

namespace kvshared::tooltip {

// Registers the class: a copy of the platform's class, or the own
// procedure while the platform's tooltips are hidden.
bool KVTooltip_Register();
void KVTooltip_Unregister();

kvp::LRESULT KVTooltipProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
kvp::LRESULT KVTooltipSubclassProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);

// For tests: the delays of a tooltip window of the own procedure.
struct Delays {
  std::int32_t initial, autopop, reshow;
};
Delays delays_of(kvp::HWND tooltip);

}  // namespace kvshared::tooltip
