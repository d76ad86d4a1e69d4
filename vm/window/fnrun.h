#pragma once
// The run of an application: the two start entries that an application's
// executable calls, the order in which a run is set up, run and torn down,
// the application object's creation, Open and Close (with restarts), and the
// main message loop with its per-message step.
//
// Everything runs on the thread that called the start entry; that thread
// owns the session and runs its dispatch loop.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/seams/seams.h"
#include "platform/user/user.h"
#include "vm/export.h"
#include "vm/objmgr/obsession.h"

struct ob_this;
class OB_OBJECT;

// The start parameter block (pointer-sized where it holds a pointer).
struct FN_START_BLOCK {
  void* instance;              // module handle of the application's executable
  void* previousInstance;
  const char16_t* arguments;   // the command line after the program name
  std::int32_t showCommand;
  std::int32_t iconId;         // resource id of the application icon (1000)
  std::int32_t executableKind; // 0 byte code, 1 machine code
};

// Attributes of the global Message object.
enum : std::uint32_t {
  FN_MSG_HANDLE = 1,
  FN_MSG_NUMBER = 2,
  FN_MSG_WORDPARM = 3,
  FN_MSG_LONGPARM = 4,  // after the Close event: the process exit code
  FN_MSG_PROCESSED = 5,
  FN_MSG_RETURNVALUE = 6,
};

// The private thread message of a deferred routine call: its long
// parameter is the posted call (a request), run and released by the loop.
constexpr std::uint32_t FN_WM_POSTED_ROUTINE = 0x808;
// Runs a posted call (a request) and releases it; nothing for null.
void FN_RunPostedCall(ob_this* session, kvp::LPARAM call);
// The script's HALT as the interpreter hands it on: the run's windows are
// closed with events suspended and, when close is asked and the application
// object lives, the application's Close event runs first, once (a HALT
// inside it changes nothing); then the session is halted.
void FN_Halt(ob_this* session, bool closeRequested);

extern "C" {

// The exit code of a run that could not start: the system refused, the
// run's session or window layer could not be made, or the executable holds
// no application class that can be opened. No application's close code
// answers for such a run, and 0 would tell its starter that all went well.
constexpr std::int32_t FN_EXIT_NOT_STARTED = 126;
// The exit code of a run that an error no script handled ended (the default
// error box's "Application terminated."): the application's Close did not
// run, and its close code does not answer.
constexpr std::int32_t FN_EXIT_UNHANDLED_ERROR = 125;

// The application's exit code; FN_EXIT_NOT_STARTED when it cannot run,
// FN_EXIT_UNHANDLED_ERROR when an error that no script handled ended it.
KVVM_API std::int32_t FN_RunExecutable(void* instance, void* previousInstance, const char16_t* arguments,
                                       std::int32_t showCommand, std::int32_t iconId, std::int32_t executableKind);
KVVM_API std::int32_t FN_RunExecutableEx(const FN_START_BLOCK* block);

// Creates the application object and resets the run state: 1, or 0.
KVVM_API std::int32_t FN_AppCreate(ob_this* session, std::uint32_t applicationClass);
// FN_AppCreate, then the Open event with the command line: 1 when it ran
// without error.
KVVM_API std::int32_t FN_AppOpen(ob_this* session, std::uint32_t applicationClass);
// The Close event (when fire is set and no HALT ended the run), the windows
// closed, the application object destroyed, FN_AppTeardown: the exit code
// (longparm of the Message object), 0 without an application object.
KVVM_API std::int32_t FN_AppClose(ob_this* session, std::int32_t fire);
KVVM_API void FN_AppTeardown(ob_this* session);
// Runs the session's dispatch loop with the window layer's handler: 0.
KVVM_API std::int32_t FN_MainLoop(ob_this* session);

}  // extern "C"

namespace kvvm {

// The trace switches of a command line: "/KVDEBUG" (or "-KVDEBUG") turns the
// trace on and ends the scan; "/DEBUG=" (or "-DEBUG=") turns it on with the
// decimal level that follows (the character after the digits is passed over;
// the level stops growing at 99999). Switches are matched without case over
// their whole length.
struct TraceSwitches {
  bool on = false;
  std::uint32_t level = 0;
};
constexpr std::uint32_t kMaxTraceLevel = 99999;
inline TraceSwitches scan_trace_switches(std::u16string_view text) {
  auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
  auto at = [&](std::size_t pos, std::u16string_view word) {
    if (text.size() - pos < word.size()) return false;
    if (text[pos] != u'/' && text[pos] != u'-') return false;
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (upper(text[pos + i]) != word[i]) return false;
    }
    return true;
  };
  TraceSwitches out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (at(pos, u"/KVDEBUG")) {
      out.on = true;
      break;
    }
    if (at(pos, u"/DEBUG=")) {
      out.on = true;
      pos += 7;
      while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
        const std::uint32_t digit = text[pos] - u'0';
        // The digits of a long level are passed over; the level stays at the largest.
        out.level = out.level > (kMaxTraceLevel - digit) / 10 ? kMaxTraceLevel : out.level * 10 + digit;
        ++pos;
      }
      ++pos;
      continue;
    }
    ++pos;
  }
  return out;
}

// The trace classes a run enables: the level alone, else 30 and 31; none
// without a switch (the trace then goes to "nul").
std::vector<std::int32_t> trace_classes(const TraceSwitches& switches);

}  // namespace kvvm

namespace kvvm::fn {

// What the run needs of the object manager, the interpreter and the value
// layer, as one table. The defaults call the object manager, the
// interpreter and the value layer.
// X(entry, type, default, kind); the defaults are fnrun.cpp's.
#define KV_FN_RUN_SEAMS(X)                                                                                           \
  /* The application class of the executable (class word 0xC000 when none). */                                       \
  X(init_executable, std::uint32_t(ob_this* session, const char16_t* path), d_init_executable, KV_SEAM_REAL)         \
  X(register_session_thread, void(ob_this* session), d_register_session_thread, KV_SEAM_REAL)                        \
  X(destroy_shared_objects, void(ob_this* session), d_destroy_shared_objects, KV_SEAM_REAL)                          \
  X(destroy_process_mgr, void(), d_destroy_process_mgr, KV_SEAM_REAL)                                                \
  X(delete_process_mgr, void(), d_delete_process_mgr, KV_SEAM_REAL)                                                  \
  X(destroy_group_loader, void(), d_destroy_group_loader, KV_SEAM_REAL)                                              \
  /* The application object, or null; its destruction. */                                                            \
  X(create_app, OB_OBJECT*(ob_this* session, std::uint32_t applicationClass), d_create_app, KV_SEAM_REAL)            \
  X(destroy_app, void(ob_this* session, OB_OBJECT* app), d_destroy_app, KV_SEAM_REAL)                                \
  /* Assigns the global variable named like the application's class (null */                                         \
  /* clears it to a null value of the class, leaving the object alive): */                                           \
  /* false when there is none. */                                                                                    \
  X(set_app_global, bool(ob_this* session, OB_OBJECT* app, OB_OBJECT* value), d_set_app_global, KV_SEAM_REAL)        \
  /* The value of the global variable "message", or null. */                                                         \
  X(message_object, OB_OBJECT*(ob_this* session), d_message_object, KV_SEAM_REAL)                                    \
  /* The Open event (routine 21) with the command line: rtRoutineExec's result. */                                   \
  X(run_open,                                                                                                        \
    std::uint32_t(ob_this* session, OB_OBJECT* app, std::uint32_t applicationClass, const char16_t* commandLine),    \
    d_run_open, KV_SEAM_REAL)                                                                                        \
  /* The Close event (event 19), with no arguments. */                                                               \
  X(run_close, void(ob_this* session, OB_OBJECT* app, std::uint32_t applicationClass), d_run_close, KV_SEAM_REAL)    \
  /* Resets the groups and the object manager before a restart's new object. */                                      \
  X(restart_groups, void(ob_this* session), d_restart_groups, KV_SEAM_REAL)                                          \
  /* The session's library list as a null-terminated array of copies in the */                                       \
  /* session's storage, or null. */                                                                                  \
  X(library_names, char16_t**(ob_this* session), d_library_names, KV_SEAM_REAL)                                      \
  /* Closes every open script file of the task. */                                                                   \
  X(close_files, void(ob_this* session), d_close_files, KV_SEAM_REAL)

struct RunSeams {
  KV_FN_RUN_SEAMS(KV_SEAM_MEMBER)
};

// The wiring report of a run whose trace is on: at the start, one trace
// line for each seam entry at a stand-in (base/seams/seams.h), and where a
// library joins the process and when the run ends, a line for each entry
// that changed since. Nothing is written outside a traced run.
void report_wiring();

const RunSeams& default_run_seams();
const RunSeams& run_seams();
const RunSeams* install_run_seams(const RunSeams* table);  // null restores the defaults

// After an error that no script handled has halted the run (the default
// error box has been shown), the run's windows are closed with events
// suspended, as a halt closes them, so that its loop ends and no script
// event runs. Nothing otherwise.
void end_after_unhandled_error(ob_this* session);

// The window layer's dispatch handler: one platform message per step, the
// frame's accelerators before translation, the loop ends of nested loops.
class FnDispatchHandler final : public ob_windows_dispatch_handler {
 public:
  explicit FnDispatchHandler(bool stopOnThreadUser = false) : stopOnThreadUser_(stopOnThreadUser) {}
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block);

  void destroy(std::uint32_t flags) override;
  void attach(ob_this* context) override { session_ = context; }
  kvp::HRESULT processMessage(std::int32_t* processed, std::int32_t* exitLoop) override;
  void idle() override {}

 private:
  ~FnDispatchHandler() = default;
  ob_this* session_ = nullptr;
  bool stopOnThreadUser_;
};

}  // namespace kvvm::fn
