#pragma once
// Runtime contexts for hosts: modules that embed the runtime without running
// an executable ask for a session with its type definitions, library list
// and default application (the full form also with the window layer and the
// application object), and give it back on the thread that made it.
#include <cstdint>
#include <string>

#include "base/seams/seams.h"
#include "platform/com/com.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;
struct kvstg_context;
class OB_OBJECT;

extern "C" {

// The full runtime: the session, or null with *ok = 0. A null application
// name means "__kv_default_application"; a sharing runtime lends its trace
// context and system type group (and becomes the parent).
KVVM_API ob_this* FN_RuntimeCreate(void* instance, const char16_t* application, const char16_t* const* libraries,
                                   std::uint32_t libraryCount, kvstg_context* storage, std::int32_t machineCode,
                                   ob_this* sharing, std::int32_t* ok);
// Tears a runtime down (the application object goes with the session, no
// Close event) and makes the parent the thread's current task again: 1.
KVVM_API std::int32_t FN_RuntimeDestroy(ob_this* session);
// The same without window layer and application object (mode 3).
KVVM_API ob_this* FN_RuntimeCreateMinimum(void* instance, const char16_t* application,
                                          const char16_t* const* libraries, std::uint32_t libraryCount,
                                          kvstg_context* storage, std::int32_t machineCode, ob_this* sharing,
                                          std::int32_t* ok);
KVVM_API std::int32_t FN_RuntimeDestroyMinimum(ob_this* session);
// A child runtime of a running session for an in-process call: the
// parent's library list, type definitions and trace, the window layer
// (hosted, with the parent's executable module), the parent's application
// without its extension ("app" for "app.x") and its application object.
// S_OK with *child, or E_FAIL (nothing left made). FN_RuntimeDestroy gives
// it back and ends the storage context it got here.
KVVM_API kvp::HRESULT FN_RuntimeCreateChild(ob_this* parent, ob_this** child);

// ---- Hosted runs on a runtime the host made ----
// What FN_RunForm takes: a window of the application to run as an MDI
// sheet of the host's frame in place of a host window (the unnamed words
// are not read).
struct FN_FORM_RUN_BLOCK {
  void* transactionRequest;  // the transaction argument A: the database request of "sqlca"
  kvp::HWND hostWindow;      // the host's window whose place the form takes
  kvp::HWND frameWindow;
  kvp::HWND mdiClient;
  std::uintptr_t unused1;
  std::intptr_t transactionAutocommit;  // the transaction argument B
  std::uintptr_t windowInfo;
  std::uintptr_t unused2;
  std::uintptr_t unused3;
  std::uintptr_t menuInfo;
  const char16_t* windowClass;
};

// The main loop on the session: 0.
KVVM_API std::uint32_t FN_RunMessageLoop(ob_this* session);
// Runs the application of that library to its end (Open, the main loop
// with restarts, Close): the link result (1 when it linked).
KVVM_API std::int32_t FN_RunApplication(ob_this* session, void* instance, const char16_t* library,
                                        const char16_t* application, kvp::HICON icon, kvp::HICON smallIcon,
                                        std::int32_t runFlags);
// Previews one window of the application (a child window as a popup),
// without Open or Close events and with events suspended when asked: 1
// when it opened, -1 when not, or the link result when it did not link.
KVVM_API std::int32_t FN_RunWindow(ob_this* session, void* instance, const char16_t* library,
                                   const char16_t* application, std::int32_t runFlags,
                                   const char16_t* windowClass, std::int32_t suspendEvents);
// The window of the block's class as a sheet of the host's MDI client, at
// the host window's place (restored first when it is maximised or
// minimised), with its menu and the host's transaction on "sqlca": 1 when
// the sheet was created, else 0.
KVVM_API std::int32_t FN_RunForm(ob_this* session, const FN_FORM_RUN_BLOCK* block);
// A plug-in runtime in the host's window: 0, -1 no storage context, -2 no
// runtime, -3 the window did not open, -4 no window object (after -3 and
// -4 the runtime stands and FN_PluginStop releases it). The four outs are
// what FN_PluginStop takes back.
KVVM_API std::int32_t FN_PluginStart(void* instance, const char16_t* application, const char16_t* const* libraries,
                                     std::uint32_t libraryCount, kvp::HWND parent, std::int32_t width,
                                     std::int32_t height, std::int32_t machineCode, ob_this* sharing,
                                     kvp::HWND owner, const char16_t* windowClass, const char16_t* commandLine,
                                     kvstg_context** storage, ob_this** session, OB_OBJECT** windowObject,
                                     kvp::HWND* window, void* internetContext);
// Closes the plug-in's window, fires Close, destroys the runtime and ends
// the storage context, clearing the four: 0. The last plug-in of the
// process also lets the group loader (unless the program is the
// development environment) and the process manager go.
KVVM_API std::int32_t FN_PluginStop(ob_this** session, kvstg_context** storage, OB_OBJECT** windowObject,
                                    kvp::HWND* window);
// Serves the plug-in's session until a thread message WM_USER: 0.
KVVM_API std::int32_t FN_PluginPollLoop(ob_this* session);
// A component debug run: the application linked and active without an
// application object until the stop; the link result, and 1.
KVVM_API std::int32_t FN_StartZephranDebug(ob_this* session, void* instance, const char16_t* library,
                                           const char16_t* application, kvp::HICON icon, kvp::HICON smallIcon,
                                           std::int32_t runFlags);
KVVM_API std::int32_t FN_StopZephranDebug(ob_this* session);

}  // extern "C"

namespace kvvm::fn {

constexpr const char16_t* kDefaultApplication = u"__kv_default_application";

// What a runtime's creation asks of the object manager beyond the session
// itself, as one table; the defaults call the object manager.
// X(entry, type, default, kind); the defaults are fnrunhost.cpp's.
#define KV_FN_HOST_SEAMS(X)                                                                                          \
  /* The library that holds the system type group "_typedef.grp". */                                                 \
  X(system_library, const char16_t*(), d_system_library, KV_SEAM_REAL)                                               \
  X(open_typedef, std::int32_t(ob_this* session, const char16_t* library), d_open_typedef, KV_SEAM_REAL)             \
  X(share_typedef, std::int32_t(ob_this* session, ob_this* source), d_share_typedef, KV_SEAM_REAL)                   \
  X(unshare_typedef, void(ob_this* session), d_unshare_typedef, KV_SEAM_REAL)                                        \
  /* The application's group id in the library (null: the library list), */                                          \
  /* 0xFFFF when there is none; its class handle (0 when none) after it */                                           \
  /* became the default application. */                                                                              \
  X(application_group, std::uint16_t(ob_this* session, const char16_t* library, const char16_t* name),               \
    d_application_group, KV_SEAM_REAL)                                                                               \
  X(application_class, std::uint32_t(ob_this* session, std::uint16_t group, const char16_t* name),                   \
    d_application_class, KV_SEAM_REAL)                                                                               \
  X(link, std::int32_t(ob_this* session, std::uint16_t group), d_link, KV_SEAM_REAL)                                 \
  /* Whether the process runs under a transaction server (the OLE layer's */                                         \
  /* answer): a full runtime made then carries the server-context mark. */                                           \
  X(server_context, bool(), d_server_context,                                                                        \
    KV_SEAM_WEAK(KVROI_IsServerContext, "the OLE layer is not in the program"))                                      \
  /* ---- The hosted run entries ---- */                                                                             \
  /* A new object of the class (rt_create_obinst), or null. */                                                       \
  X(create_object, OB_OBJECT*(ob_this* session, const char16_t* className), d_create_object, KV_SEAM_REAL)           \
  /* The global variable of that name gets the object (null clears it). */                                           \
  X(set_global, void(ob_this* session, const char16_t* name, OB_OBJECT* object), d_set_global, KV_SEAM_REAL)         \
  /* FN_WndOpen: 1 opened, -1 not. */                                                                                \
  X(open_window, std::int32_t(ob_this* session, OB_OBJECT* window, kvp::HWND parent), d_open_window, KV_SEAM_REAL)   \
  /* The window's close processing, then its destruction. */                                                         \
  X(close_window, void(ob_this* session, kvp::HWND window), d_close_window, KV_SEAM_REAL)                            \
  /* An OLE object of the window active in place is deactivated. */                                                  \
  X(inplace_deactivate, void(ob_this* session, kvp::HWND window),                                                    \
    d_inplace_deactivate, KV_SEAM_WEAK(FN_OleInPlaceDeactivate, "the OLE container is not in the program"))          \
  /* The application's Close event on the application object. */                                                     \
  X(trigger_close, void(ob_this* session, OB_OBJECT* app), d_trigger_close, KV_SEAM_REAL)                            \
  /* The window of a window object, or null. */                                                                      \
  X(object_window, kvp::HWND(ob_this* session, OB_OBJECT* window), d_object_window, KV_SEAM_REAL)                    \
  /* The process's program file. */                                                                                  \
  X(program_path, std::u16string(), d_program_path, KV_SEAM_REAL)

struct HostSeams {
  KV_FN_HOST_SEAMS(KV_SEAM_MEMBER)
};

const HostSeams& default_host_seams();
const HostSeams& host_seams();
const HostSeams* install_host_seams(const HostSeams* table);  // null restores the defaults

// The plug-in runtimes started and not stopped in this process.
std::int32_t plugin_count();

}  // namespace kvvm::fn
