#pragma once
// The launcher of the synchronisation client: an application script runs the
// client program as a hidden child process, hears its progress as user events
// of the script object that made the call, and cancels it.
//
// kv_run_ferryagent and kv_cancel_ferryagent_ex are system library functions
// of the virtual machine (session and argument count in, arguments and the
// script result through the value layer). kvodb120 is not linked against the
// virtual machine: it binds the four entry points it needs from "kvvm.dll"
// by name on first use.
//
// The client learns the class of a window of its own (" -wc ", by which a
// cancel finds it) and the handle of the launcher's hidden window (" -wh "),
// to which it sends its notifications as WM_COPYDATA; the launcher window is
// published to the user's other processes for that. The synchronisation
// password travels on the client's command line (" -mp "), where other local
// users may see it; the launcher never writes it to a trace or log.
#include <cstdint>

#include "odbc/export.h"
#include "platform/user/user.h"

struct ob_this;

// Seven string arguments: program, publication, user, password, leading
// command-line text, further options, client window class. Script result:
// the client's result, or -1 when the window or the process could not be
// made. Answer: 1; -1 (no script result) for another argument count or when
// the virtual machine cannot be bound.
KVODB_EXTERN_C std::int32_t kv_run_ferryagent(ob_this* session, std::int32_t argumentCount);
// 0 when a top-level window of the class was found and asked to close, -1 when none.
KVODB_EXTERN_C std::int32_t kv_cancel_ferryagent(const char16_t* className);
// One string argument, the class. Script result 0 or -1 as above, -100 for a
// null or missing argument (marked null for a null one). Answer: 1.
KVODB_EXTERN_C std::int32_t kv_cancel_ferryagent_ex(ob_this* session, std::int32_t argumentCount);
KVODB_EXTERN_C kvp::LRESULT SyncControlWindowProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                                  kvp::LPARAM lParam);
