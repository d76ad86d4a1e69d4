#pragma once
// The accessors through which other layers and host modules read and change
// the window layer's state of a task, and the module of the rich-text
// library that the report engine loaded.
#include <cstdint>

#include "platform/user/user.h"
#include "vm/export.h"
#include "vm/window/fnactobj.h"

struct ob_this;
class OB_OBJECT;

extern "C" {

KVVM_API std::int32_t FN_RtActive(ob_this* session);
// The frame window while a window other than a data store is open, else null.
KVVM_API kvp::HWND FN_RtActiveWnd(ob_this* session);
KVVM_API void FN_RtBroadcast(ob_this* session, std::uint32_t classId, std::uint32_t message, kvp::WPARAM wParam,
                             kvp::LPARAM lParam);
KVVM_API std::int32_t FN_RtHandle(ob_this* session, kvp::HWND window);
// The task's menu and window information arrays (FN_WndMenuInfoList,
// FN_WndInfoList): freed by the caller, null when there are none.
KVVM_API FN_WNDINFO* FN_RtMenuInfo(ob_this* session, std::int32_t* count);
KVVM_API FN_WNDINFO* FN_RtWndInfo(ob_this* session, std::int32_t* count);
KVVM_API std::int32_t FN_RtRespCnt(ob_this* session);
KVVM_API void FN_RtSuspend(ob_this* session, std::int32_t flag);
KVVM_API std::int32_t FN_RtSuspended(ob_this* session);
KVVM_API void FN_RtTerminate(ob_this* session, std::int32_t flag);
// The accelerator table and menu of a runtime window of class window, else null.
KVVM_API void* FN_RtWndAccel(kvp::HWND window);
KVVM_API kvp::HMENU FN_RtWndMenu(kvp::HWND window);
// The micro-help text of the menu item a WM_MENUSELECT names, or null.
KVVM_API const char16_t* FN_RtWndMenuSelect(kvp::HWND window, kvp::WPARAM wParam, kvp::HMENU menu);
KVVM_API void* FN_RtWndProp(kvp::HWND window, std::int32_t kind);
KVVM_API OB_OBJECT* FN_GetApplicationObInst(ob_this* session);
KVVM_API kvp::HMODULE FN_GetExeInstance(ob_this* session);
KVVM_API kvp::HWND FN_RunSetHelperWindow(ob_this* session, kvp::HWND window);
// Remembers the rich-text library's module that the engine loaded (a null
// module changes nothing).
KVVM_API void FN_RTCRPSetInstHandle(kvp::HMODULE module);
// Loads the rich-text library ("kvrichtext.dll") unless a module is there
// already; without the library the module stays null. Called before a
// RichTextEdit control's window is made.
KVVM_API void FN_RTCLoadLibrary();
// Lets go of the module when the window layer loaded it, and forgets it.
KVVM_API void FN_RTCFreeLibrary();

// Starts a helper application in a runtime and on a thread of its own, or
// brings the frame of the running one of that name to the top: its session,
// or null. *error: 0 done, 1 no storage context, 2 no runtime.
KVVM_API ob_this* FN_RunHelperApp(void* instance, const char16_t* application, const char16_t* const* libraries,
                                  std::uint32_t libraryCount, std::int32_t machineCode, const char16_t* commandLine,
                                  ob_this* sharing, std::int32_t* error);
// Ends every helper application: each runtime is destroyed on its own thread
// and its storage context ended; returns once all are gone.
KVVM_API void FN_TerminateHelperApps();

}  // extern "C"

struct FnTaskState;

namespace kvvm::fn {
// The rich-text library's module (loaded here or handed over by the
// engine), or null.
kvp::HMODULE rich_text_module();
// An export of that library, looked up anew at every call; null without
// the library or the name.
void* rich_text_export(const char* name);
// The library's record of a rich-text window (RTC_UtilGetProp), or null
// without the library, the export or a record.
void* rtc_UtilGetProp(kvp::HWND window);
// Makes a band (0 detail, 1 header, 2 footer) the target of editing; any
// other band sends nothing.
void rtc_SelectBand(kvp::HWND window, std::int32_t band);

// Every change of a task's frame window goes through here: the helper
// registry reads the frames of other threads' tasks under the same lock.
void set_frame_window(FnTaskState* task, kvp::HWND window);

// The runtime destroy's hand-over: a helper's record leaves the registry
// before its tear-down (no lookup finds a session that is going) and is
// finished after it (its storage context ended, a waiting termination
// released). Both do nothing for a session that is no helper.
void* helper_leaving(ob_this* session);
void helper_gone(void* record);

// The number of helper applications registered by name (tests).
std::size_t helper_count();
}  // namespace kvvm::fn
