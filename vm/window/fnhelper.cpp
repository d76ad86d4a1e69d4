// The accessors of a task's window-layer state.
#include "vm/window/fnhelper.h"

#include <atomic>

#include "platform/user/menu/menu.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnmenu.h"
#include "vm/window/fnwndopen.h"

namespace kvvm::fn {
namespace {

constexpr std::uint32_t kMicroHelpAttr = 10;
constexpr std::uint32_t kMenuClosed = 0xFFFF;
std::atomic<kvp::HMODULE> g_richText{nullptr};

// The run-time block field of a runtime window of class window, or 0.
std::uintptr_t window_field(kvp::HWND window, std::uint32_t field) {
  CTLDATA* r = FN_GetCtlData(window);
  if (!r || r->classId != FN_CLASS_WINDOW || !r->runData) return 0;
  return static_cast<FN_WINDOW_RUN*>(r->runData)->field[field];
}

}  // namespace

kvp::HMODULE rich_text_module() { return g_richText.load(std::memory_order_acquire); }

}  // namespace kvvm::fn

using kvvm::fn::task_state;

extern "C" {

std::int32_t FN_RtActive(ob_this* s) {
  FnTaskState* t = task_state(s);
  return t ? t->appActive : 0;
}
kvp::HWND FN_RtActiveWnd(ob_this* s) {
  FnTaskState* t = task_state(s);
  return t && FN_WndCountOpen(s) > 0 ? t->frameWindow : nullptr;
}
void FN_RtBroadcast(ob_this* s, std::uint32_t classId, std::uint32_t message, kvp::WPARAM wParam,
                    kvp::LPARAM lParam) {
  FN_WndBroadcast(s, classId, message, wParam, lParam);
}
std::int32_t FN_RtHandle(ob_this* s, kvp::HWND window) { return FN_WndListFind(s, window) ? 1 : 0; }
FN_WNDINFO* FN_RtMenuInfo(ob_this* s, std::int32_t* count) { return FN_WndMenuInfoList(s, count); }
FN_WNDINFO* FN_RtWndInfo(ob_this* s, std::int32_t* count) { return FN_WndInfoList(s, count); }
std::int32_t FN_RtRespCnt(ob_this* s) {
  FnTaskState* t = task_state(s);
  return t ? t->responseCount : 0;
}
void FN_RtSuspend(ob_this* s, std::int32_t flag) {
  if (FnTaskState* t = task_state(s)) t->eventsSuspended = flag;
}
std::int32_t FN_RtSuspended(ob_this* s) {
  FnTaskState* t = task_state(s);
  return t ? t->eventsSuspended : 0;
}
void FN_RtTerminate(ob_this* s, std::int32_t flag) { FN_WndCloseAll(s, flag); }
void* FN_RtWndAccel(kvp::HWND window) {
  return reinterpret_cast<void*>(kvvm::fn::window_field(window, FN_WINRUN_ACCEL));
}
kvp::HMENU FN_RtWndMenu(kvp::HWND window) {
  return reinterpret_cast<kvp::HMENU>(kvvm::fn::window_field(window, FN_WINRUN_MENU));
}
const char16_t* FN_RtWndMenuSelect(kvp::HWND window, kvp::WPARAM wParam, kvp::HMENU menu) {
  ob_this* s = FN_WndGetTaskContext(window);
  if (!s) return nullptr;
  const auto low = static_cast<std::uint32_t>(wParam & 0xFFFF);
  const auto high = static_cast<std::uint32_t>((wParam >> 16) & 0xFFFF);
  if (high == kvvm::fn::kMenuClosed || (high & kvp::MF_SEPARATOR)) return nullptr;
  rtmen* r = (high & kvp::MF_POPUP)
                 ? FN_MenuFindPopup(s, window, kvp::usr::get_sub_menu(menu, static_cast<std::int32_t>(low)))
                 : FN_MenuFindItemById(s, low);
  if (!r || !r->object) return nullptr;
  return kvvm::fn::Attrs(s, r->object).text(kvvm::fn::kMicroHelpAttr);
}
void* FN_RtWndProp(kvp::HWND window, std::int32_t kind) { return FN_GetWndInfo(window, kind); }
OB_OBJECT* FN_GetApplicationObInst(ob_this* s) {
  FnTaskState* t = task_state(s);
  return t ? t->appObject : nullptr;
}
kvp::HMODULE FN_GetExeInstance(ob_this* s) {
  FnTaskState* t = task_state(s);
  return t ? t->exeInstance : nullptr;
}
kvp::HWND FN_RunSetHelperWindow(ob_this* s, kvp::HWND window) {
  if (FnTaskState* t = task_state(s)) t->helperWindow = window;
  return window;
}
void FN_RTCRPSetInstHandle(kvp::HMODULE module) {
  if (module) kvvm::fn::g_richText.store(module, std::memory_order_release);
}

}  // extern "C"
