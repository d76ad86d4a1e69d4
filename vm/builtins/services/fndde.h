#pragma once
// DDE between script windows and other programs: windows as servers of
// registered applications and topics and as clients, over the WM_DDE_
// messages, global atoms and shared global blocks of the platform layer.
//
// The window procedure of runtime windows calls the nine FN_DdeOn* handlers;
// the close routine calls FN_DdeTerminateAll before a window goes. Every
// built-in acts for the task's current window (the window methods make
// their receiver current for the call). A wait for a partner's answer runs
// a nested message loop (messages up to WM_USER) bounded by the task's DDE
// time-out.
#include <cstdint>

#include "base/seams/seams.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;
struct FnTaskState;
struct CTLDATA;

#define KV_DDE_FUNCTIONS(X)                                                                                          \
  X(fnStartServerDDE) X(fnwStartServerDDE) X(fnStopServerDDE) X(fnwStopServerDDE) X(fnRespondRemote)                 \
  X(fnwRespondRemote) X(fnGetCommandDDE) X(fnwGetCommandDDE) X(fnGetCommandDDEOrigin) X(fnwGetCommandDDEOrigin)      \
  X(fnGetDataDDE) X(fnwGetDataDDE) X(fnGetDataDDEOrigin) X(fnwGetDataDDEOrigin) X(fnSetDataDDE) X(fnwSetDataDDE)     \
  X(fnOpenChannel) X(fnwOpenChannel) X(fnCloseChannel) X(fnwCloseChannel) X(fnExecRemote) X(fnwExecRemote)           \
  X(fnGetRemote) X(fnwGetRemote) X(fnSetRemote) X(fnwSetRemote) X(fnStartHotLink) X(fnwStartHotLink)                 \
  X(fnStopHotLink) X(fnwStopHotLink)

extern "C" {
#define KV_DECLARE_HANDLER(name) KVVM_API std::int32_t name(ob_this* s, std::uint32_t argCount);
KV_DDE_FUNCTIONS(KV_DECLARE_HANDLER)
#undef KV_DECLARE_HANDLER

// The window procedure's handlers of WM_DDE_INITIATE to WM_DDE_EXECUTE.
KVVM_API void FN_DdeOnInitiate(kvp::HWND window, kvp::WPARAM wParam, kvp::LPARAM lParam);
KVVM_API void FN_DdeOnTerminate(kvp::HWND window, kvp::WPARAM wParam);
KVVM_API void FN_DdeOnAdvise(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
KVVM_API void FN_DdeOnUnadvise(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
KVVM_API void FN_DdeOnAck(kvp::HWND window, kvp::WPARAM wParam, kvp::LPARAM lParam);
KVVM_API void FN_DdeOnData(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
KVVM_API void FN_DdeOnRequest(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
KVVM_API void FN_DdeOnPoke(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
KVVM_API void FN_DdeOnExecute(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
// Ends the conversations of a closing window with each partner.
KVVM_API void FN_DdeTerminateAll(kvp::HWND window);
// Frees the registrations and conversations of a record that goes.
KVVM_API void FN_DdeFreeLists(ob_this* session, CTLDATA* record);
}  // extern "C"

namespace kvvm::services {

// The reply waits: 1 (or 2, an execute's partner ended the conversation)
// on success, 0 on refusal, time-out, quit or the end of the wait's window.
// A data wait copies the message that ended it into *out (message 0 when
// none did).
std::int32_t FN_DdeWaitAck(FnTaskState* task, kvp::HWND partner);
std::int32_t FN_DdeWaitExecuteAck(FnTaskState* task, kvp::HWND partner);
std::int32_t FN_DdeWaitData(FnTaskState* task, kvp::HWND partner, kvp::usr::Message* out);

// X(entry, type, default, kind); the defaults are fndde.cpp's.
#define KV_FN_DDE_SEAMS(X)                                                                                           \
  /* Fires the event token on the window (FN_TriggerWndEvent). */                                                    \
  X(fire, void(kvp::HWND window, std::uint16_t token), d_fire, KV_SEAM_REAL)

struct DdeSeams {
  KV_FN_DDE_SEAMS(KV_SEAM_MEMBER)
};

const DdeSeams& dde_seams();
const DdeSeams* install_dde_seams(const DdeSeams* seams);  // null restores the defaults

}  // namespace kvvm::services
