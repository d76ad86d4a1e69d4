#pragma once
// Start and stop of the window layer: its process-wide state (the module
// handle, the window-layer lock, the start count, the atom "CTLDATA" and the
// four window classes), FN_Init and FN_Uninit for each run, the version test
// made before an application executable runs, and the data-store window
// setting.
#include <cstdint>
#include <mutex>

#include "base/contracts/session.h"
#include "platform/user/user.h"
#include "vm/export.h"
#include "vm/window/fntask.h"

struct ob_this;
struct kvstg_context;

// String id of the version refusal.
constexpr std::uint32_t FN_IDS_VERSION_REFUSED = 323;

extern "C" {

// Starts the window layer for one run: the run's new FnTaskState, kept in
// the session context; null (the starter then ends the run) when no session
// is given or the state cannot be allocated.
KVVM_API FnTaskState* FN_Init(ob_this* session, kvstg_context* storage, kvp::HINSTANCE instance,
                              std::int32_t hosted);
// Stops the window layer for the run whose state the session holds.
KVVM_API void FN_Uninit(ob_this* session);
// 1 when the system may run an application, else 0 after telling the user.
KVVM_API std::int32_t FN_MinimumVersion(void* module);
// 1 when data stores get a hidden window, else 0.
KVVM_API std::int32_t FN_GetDataStoreHWNDUsage();

}  // extern "C"

// Called by the library's entry at process attach and detach.
std::int32_t FN_ProcessAttach(kvp::HMODULE module);
std::int32_t FN_ProcessDetach(void* reserved);
// Reads "UseHwnd" of section "DataStore Behavior" into the data-store window
// flag; the engine binding calls it under the window-layer lock.
void FN_ReadDataStoreBehavior();

namespace kvvm::fn {

// The window-layer lock: the engine binding and the process-wide start state.
std::recursive_mutex& window_lock();
kvp::HMODULE module_handle();
// True when the system's major version is 4 or more.
bool version4();
// The process-wide start count and the "CTLDATA" atom (0 while stopped).
std::int32_t start_count();
kvp::ATOM ctldata_atom();
// The same without the window-layer lock, for the property lookups.
kvp::ATOM ctldata_atom_fast();
// The libraries that the window layer frees at the last stop: the rich-text
// library and the HTML Help library ("hhctrl.ocx"), null until loaded.
kvp::HMODULE& rte_library();
kvp::HMODULE& html_help_library();
// The window-layer state of a session, or null. Inline: every message's
// road asks for it.
inline FnTaskState* task_state(ob_this* session) { return session ? session->windowState : nullptr; }

}  // namespace kvvm::fn
