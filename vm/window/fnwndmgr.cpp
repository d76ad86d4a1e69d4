// The default procedures, animations and transparency of script windows.
#include "vm/window/fnwndmgr.h"

#include <algorithm>

#include "platform/user/layered.h"
#include "platform/user/mdi/mdi.h"
#include "platform/user/sysparams.h"
#include "vm/window/fnactobj.h"

namespace {

constexpr std::int32_t kMdiClientId = 2000;
constexpr std::int32_t kKindFrame = 4, kKindSheet = 5;

}  // namespace

extern "C" {

kvp::LRESULT FN_WndProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  if (message == kvp::WM_COMMAND) {
    const auto sender = reinterpret_cast<kvp::HWND>(lParam);
    if (!kvp::usr::is_window(window) || (sender && !kvp::usr::is_window(sender))) return 0;
  }
  const CTLDATA* r = FN_GetCtlData(window);
  switch (r ? FN_WndKind(r) : 0) {
    case kKindFrame:
      return kvp::usr::def_frame_proc(window, kvp::usr::get_dlg_item(window, kMdiClientId), message, wParam, lParam);
    case kKindSheet:
      return kvp::usr::def_mdi_child_proc(window, message, wParam, lParam);
    default:
      return kvp::usr::def_window_proc(window, message, wParam, lParam);
  }
}

std::uint32_t FN_WndAnimationFlags(std::int32_t animation, std::int32_t opening) {
  std::uint32_t flags = 0;
  switch (animation) {
    case 0: return 0;
    case 1: flags = kvp::AW_SLIDE | kvp::AW_VER_POSITIVE; break;
    case 2: flags = kvp::AW_SLIDE | kvp::AW_VER_NEGATIVE; break;
    case 3: flags = kvp::AW_SLIDE | kvp::AW_HOR_POSITIVE; break;
    case 4: flags = kvp::AW_SLIDE | kvp::AW_HOR_NEGATIVE; break;
    case 5: flags = kvp::AW_VER_POSITIVE; break;
    case 6: flags = kvp::AW_VER_NEGATIVE; break;
    case 7: flags = kvp::AW_HOR_POSITIVE; break;
    case 8: flags = kvp::AW_HOR_NEGATIVE; break;
    case 10: flags = kvp::AW_CENTER; break;
    default: flags = kvp::AW_BLEND; break;
  }
  return opening ? flags : flags | kvp::AW_HIDE;
}

kvp::HWND FN_WndFindRuntimeParent(kvp::HWND window) {
  for (kvp::HWND w = window; w; w = kvp::usr::get_parent(w)) {
    if (kvp::usr::get_class_name(w).starts_with(u"FNWN")) return w;
  }
  return nullptr;
}

std::int32_t FN_WndBroadcastChildren(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                     kvp::LPARAM lParam) {
  std::int32_t any = 0;
  for (kvp::HWND c = kvp::usr::get_window(window, kvp::GW_CHILD); c; c = kvp::usr::get_window(c, kvp::GW_HWNDNEXT)) {
    if (kvp::usr::send_message(c, message, wParam, lParam)) any = 1;
    if (FN_WndBroadcastChildren(c, message, wParam, lParam)) any = 1;
  }
  return any;
}

void FN_WndSendToTopChildren(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  for (kvp::HWND c = kvp::usr::get_window(window, kvp::GW_CHILD); c; c = kvp::usr::get_window(c, kvp::GW_HWNDNEXT))
    kvp::usr::send_message(c, message, wParam, lParam);
}

}  // extern "C"

std::uint8_t FN_WndTransparencyAlpha(std::int32_t transparency) {
  const std::int32_t t = std::clamp(transparency, 0, 100);
  return static_cast<std::uint8_t>((100 - t) * 255 / 100);
}

bool FN_WndApplyTransparency(kvp::HWND window, std::int32_t transparency) {
  if (transparency <= 0) return true;
  const auto ex = static_cast<std::uint32_t>(kvp::usr::get_window_long(window, kvp::GWL_EXSTYLE));
  kvp::usr::set_window_long(window, kvp::GWL_EXSTYLE, static_cast<std::int32_t>(ex | kvp::WS_EX_LAYERED));
  return kvp::usr::set_layered_window_attributes(window, 0, FN_WndTransparencyAlpha(transparency), kvp::LWA_ALPHA);
}
