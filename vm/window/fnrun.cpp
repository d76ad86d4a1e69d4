// The run of an application: start, the run loop with restarts, the
// application object's Open and Close, the main loop and its step, and the
// tear-down.
#include "vm/window/fnrun.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>

#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "base/render/winutil.h"
#include "base/strings/kvstgstr.h"
#include "base/seams/seams.h"
#include "base/trace/shdbg.h"
#include "platform/file/file.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/kernel/kernel.h"
#include "platform/user/mdi/mdi.h"
#include "platform/user/menu/menu.h"
#include "platform/user/timer.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtenvir.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obprocmgr.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obexe.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obvalue.h"
#include "vm/objmgr/obrequest.h"
#include "vm/objmgr/obshared.h"
#include "vm/sysfunc/fnfile.h"
#include "vm/sysfunc/fnmail.h"
#include "vm/values/otassign.h"
#include "vm/values/ottools.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnhelper.h"
#include "vm/window/fninit.h"
#include "vm/window/fnrequest.h"
#include "vm/window/fnseams.h"

// The OLE container's look at each message for in-place active controls
// (vm/ole/site), where it is linked.
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_OlePreTranslateMessage(kvp::usr::Message* msg);

namespace kvvm {

std::vector<std::int32_t> trace_classes(const TraceSwitches& switches) {
  if (!switches.on) return {};
  if (switches.level > 0) return {static_cast<std::int32_t>(switches.level)};
  return {30, 31};
}

}  // namespace kvvm

namespace kvvm::fn {
namespace {

constexpr std::uint16_t kNoClass = 0xC000;
constexpr std::uint16_t kOpenRoutine = 21;
constexpr std::uint16_t kCloseEvent = 19;
constexpr std::uint32_t kAppDdeTimeout = 9;  // the application's ddetimeout attribute

// The run's trace is on: its wiring is reported.
std::atomic<bool> g_traceWiring{false};

void wiring_line(void*, const kvseam::Entry& e) {
  if (e.standIn) {
    _sh_dbg_out(SH_DBG_ALWAYS, u"Wiring: %hs %hs %hs at a stand-in: %hs\n", e.library, e.table, e.entry,
                e.why ? e.why : "");
  } else {
    _sh_dbg_out(SH_DBG_ALWAYS, u"Wiring: %hs %hs %hs bound\n", e.library, e.table, e.entry);
  }
}

// ---- Defaults ----
std::uint32_t d_init_executable(ob_this* s, const char16_t* path) { return ob_init_executable(s, path); }
void d_register_session_thread(ob_this* s) { ob_register_session_thread(s); }
void d_destroy_shared_objects(ob_this* s) { ob_destroy_shared_objects(s); }
void d_destroy_process_mgr() { ob_destroy_process_mgr(); }
void d_delete_process_mgr() { kvvm::ob::delete_process_mgr(); }
void d_destroy_group_loader() { ob_destroy_group_loader_registry(); }
OB_OBJECT* d_create_app(ob_this* s, std::uint32_t applicationClass) { return ob_create_obinst(s, applicationClass); }
void d_destroy_app(ob_this*, OB_OBJECT* app) { app->destroy(1, 0); }
bool d_set_app_global(ob_this* s, OB_OBJECT* app, OB_OBJECT* value) {
  const char16_t* name = app ? ob_get_obinst_class_name(s, app) : nullptr;
  OT_DATA_NODE* slot = name ? ob_get_global_var_data(s, name) : nullptr;
  if (!slot) return false;
  // Clearing leaves the object to its owner's destruction: dropping the
  // variable's reference must not collect it.
  if (!value) ob_clear_instance_ref_no_del(s, reinterpret_cast<void**>(&slot->value));
  ot_assign_lvalue_obinst(s, slot, value, value ? 0 : 1);
  return true;
}
OB_OBJECT* d_message_object(ob_this* s) {
  const OT_DATA_NODE* slot = ob_get_global_var_data(s, u"message");
  return slot && !ot_is_null(slot) ? ot_ptr<OB_OBJECT>(slot) : nullptr;
}
RT_CALL_TARGET target_of(OB_OBJECT* app, std::uint32_t applicationClass) {
  return RT_CALL_TARGET{applicationClass, app, 0, 0};
}
std::uint32_t d_run_open(ob_this* s, OB_OBJECT* app, std::uint32_t cls, const char16_t* commandLine) {
  OT_DATA_NODE arg{ot_word(commandLine), OT_STORE_POINTER, OT_STRING};
  return rtRoutineExec(s, target_of(app, cls), &arg, 1, kOpenRoutine, 1, 0);
}
void d_run_close(ob_this* s, OB_OBJECT* app, std::uint32_t cls) {
  rtRoutineExec(s, target_of(app, cls), nullptr, 0, kCloseEvent, 1, 0);
}
void d_restart_groups(ob_this* s) {
  ob_clear_unlocked_groups(s);
  ob_mgr_restart(s);
}
// Copies of the names, each a block of its own, ended by a null entry; the
// object manager's list goes back to it.
char16_t** d_library_names(ob_this* s) {
  std::uint32_t count = 0;
  char16_t** list = ob_get_liblist(s, &count);
  auto** names = list && count ? static_cast<char16_t**>(kvstg_alc(s->storage, (count + 1) * sizeof(char16_t*), nullptr))
                               : nullptr;
  if (names) {
    for (std::uint32_t i = 0; i < count; ++i) names[i] = kvstg_strdup(s->storage, list[i], nullptr);
    names[count] = nullptr;
  }
  if (list) ob_free_memory(s, list);
  return names;
}
void d_close_files(ob_this* s) { FN_FileCloseAll(s); }

const RunSeams kRunDefaults = {KV_FN_RUN_SEAMS(KV_SEAM_DEFAULT)};
std::atomic<const RunSeams*> g_runSeams{&kRunDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::fn::RunSeams", KV_FN_RUN_SEAMS, *g_runSeams.load(), kRunDefaults);

// The executable's path in the system's form.
std::u16string executable_path(void* instance) {
  const std::u16string host = instance ? kvp::kernel::module_path(instance) : kvp::kernel::executable_path();
  const std::optional<std::u16string> path = kvp::file::from_host_path(kvp::text::to_utf8(host));
  return path.value_or(host);
}

// The path with its extension replaced by (or given) "dbg".
std::u16string trace_file(const std::u16string& path) {
  const std::size_t folder = path.find_last_of(u"\\/");
  const std::size_t dot = path.rfind(u'.');
  const bool hasExtension = dot != std::u16string::npos && (folder == std::u16string::npos || dot > folder);
  return (hasExtension ? path.substr(0, dot) : path) + u".dbg";
}

ob_this* root_of(ob_this* s) {
  while (s->parent) s = s->parent;
  return s;
}

void free_library_names(ob_this* s, FnTaskState* task) {
  if (!task->libraryNames) return;
  for (char16_t** n = task->libraryNames; *n; ++n) kvstg_fee(s->storage, *n);
  kvstg_fee(s->storage, task->libraryNames);
  task->libraryNames = nullptr;
}

// A posted routine call that reached the thread's queue as a message: run
// it (it releases what it holds) and let it go.

bool mouse_moved(const kvp::usr::Message& m) {
  static thread_local kvp::LPARAM last = -1;
  if (m.lParam == last) return false;
  last = m.lParam;
  return true;
}

}  // namespace

void end_after_unhandled_error(ob_this* session) {
  if (!session || !session->haltFlag || !rt_unhandled_error_halted(session)) return;
  if (FN_WndCountOpen(session) > 0) FN_RtTerminate(session, 1);
}

void report_wiring() {
  if (g_traceWiring.load()) kvseam::report_changes(&wiring_line, nullptr);
}

const RunSeams& default_run_seams() { return kRunDefaults; }
const RunSeams& run_seams() { return *g_runSeams.load(std::memory_order_acquire); }
const RunSeams* install_run_seams(const RunSeams* table) {
  return g_runSeams.exchange(table ? table : &kRunDefaults, std::memory_order_acq_rel);
}

void* FnDispatchHandler::operator new(std::size_t size) noexcept {
  return KvHeap_malloc(static_cast<std::uint32_t>(size));
}
void FnDispatchHandler::operator delete(void* block) { KvHeap_free(block); }
void FnDispatchHandler::destroy(std::uint32_t flags) {
  if (flags & 1) delete this;
}

kvp::HRESULT FnDispatchHandler::processMessage(std::int32_t* processed, std::int32_t* exitLoop) {
  std::int32_t quit = 0;
  std::int32_t got = 0;
  FnTaskState* task = task_state(session_);
  kvp::usr::Message m{};
  if (kvp::usr::peek_message(&m, nullptr, 0, 0, kvp::PM_REMOVE)) {
    got = 1;
    const bool input = m.hwnd && ((m.message >= 0x100 && m.message <= 0x108) ||
                                  (m.message >= 0x200 && m.message <= 0x209 && (m.message != 0x200 || mouse_moved(m))));
    if (input && task && task->idleTimerOn) task->lastInputTick = kvp::usr::get_tick_count();
    if (m.message == kvp::WM_QUIT) {
      quit = 1;
    } else if (!m.hwnd && m.message == FN_WM_POSTED_ROUTINE) {
      FN_RunPostedCall(session_, m.lParam);
    } else if (!m.hwnd && m.message == kvp::WM_USER && stopOnThreadUser_) {
      quit = 1;
    } else if (shMouseWheelMessageFilter(&m)) {
    } else if (FN_OlePreTranslateMessage && FN_OlePreTranslateMessage(&m)) {
    } else if (task && task->frameWindow && task->accelTable &&
               kvp::usr::translate_accelerator(task->frameWindow, task->accelTable, &m)) {
    } else if (task && task->mdiClient && kvp::usr::translate_mdi_sys_accel(task->mdiClient, &m)) {
    } else {
      kvp::usr::translate_message(&m);
      kvp::usr::dispatch_message(&m);
    }
  }
  end_after_unhandled_error(session_);
  if (task) {
    if (task->pendingLoopExits > 0) {
      --task->pendingLoopExits;
      quit = 1;
    } else if (task->endLoop) {
      task->endLoop = 0;
      quit = 1;
    }
  }
  if (processed) *processed = got;
  if (exitLoop && quit) *exitLoop = 1;
  return kvp::S_OK;
}

}  // namespace kvvm::fn

using kvvm::fn::run_seams;
using kvvm::fn::task_state;

extern "C" {

// A session without window-layer state (a session thread of its own) runs
// the same loop without the loop bookkeeping.
std::int32_t FN_MainLoop(ob_this* session) {
  FnTaskState* task = task_state(session);
  std::int32_t outerExits = 0;
  if (task) {
    outerExits = task->pendingLoopExits;
    task->pendingLoopExits = 0;
    task->endLoop = 0;
    ++task->loopDepth;
  }
  auto* handler = new kvvm::fn::FnDispatchHandler;
  ob_windows_dispatch_handler* previous = ob_set_windows_dispatch_handler(session, handler);
  ob_run_dispatch_loop(session, 0, 0);
  ob_set_windows_dispatch_handler(session, previous);
  if (handler) handler->destroy(1);
  if (task) {
    --task->loopDepth;
    task->pendingLoopExits += outerExits;
  }
  return 0;
}

std::int32_t FN_AppCreate(ob_this* session, std::uint32_t applicationClass) {
  FnTaskState* task = task_state(session);
  if (!task) return 0;
  const kvvm::fn::RunSeams& s = run_seams();
  if (task->restartRequested) {
    // The replaced object gets no Close event; the reset of the groups
    // takes what it held.
    if (OB_OBJECT* old = task->appObject) {
      old->ob_reflist_remove(reinterpret_cast<void**>(&task->appObject));
      task->appObject = nullptr;
      s.destroy_app(session, old);
    }
    if (task->messageObject) {
      task->messageObject->ob_reflist_remove(reinterpret_cast<void**>(&task->messageObject));
      task->messageObject = nullptr;
    }
    FnCallLevelGuard guard(session);
    s.restart_groups(session);
  }
  task->appActive = 1;
  OB_OBJECT* app = nullptr;
  {
    FnCallLevelGuard guard(session);
    app = s.create_app(session, applicationClass);
    if (!app) {
      task->appActive = 0;
      return 0;
    }
    s.set_app_global(session, app, app);
    // Held before the call level falls back to 0: leaving it may run a
    // collection, which would take an application object no one holds.
    app->ob_reflist_add(reinterpret_cast<void**>(&task->appObject), 0, __FILE__, __LINE__);
    task->appObject = app;
  }
  session->currentClassHandle = applicationClass;
  task->appClass = applicationClass;
  if (OB_OBJECT* message = s.message_object(session)) {
    message->ob_reflist_add(reinterpret_cast<void**>(&task->messageObject), 0, __FILE__, __LINE__);
    task->messageObject = message;
  }
  task->restartRequested = task->menuEventRunning = task->eventsSuspended = 0;
  task->loopDepth = task->responseCount = 0;
  ob_this* root = kvvm::fn::root_of(session);
  FnTaskState* rootTask = root != session ? task_state(root) : nullptr;
  task->startTick = rootTask ? rootTask->startTick : kvp::usr::get_tick_count();
  const std::int32_t dde = ob_get_long_field(session, app, kvvm::fn::kAppDdeTimeout);
  task->ddeTimeout = dde > 0 ? static_cast<std::uint32_t>(std::min<std::int64_t>(dde * 1000LL, 1LL << 31)) : 20000u;
  if (ob_get_mode(session) == OB_MODE_RUNTIME) {
    kvvm::fn::free_library_names(session, task);
    task->libraryNames = s.library_names(session);
  }
  return 1;
}

std::int32_t FN_AppOpen(ob_this* session, std::uint32_t applicationClass) {
  if (!FN_AppCreate(session, applicationClass)) return 0;
  FnTaskState* task = task_state(session);
  char16_t* argument = kvstg_strdup(session->storage, task->commandLine ? task->commandLine : u"", nullptr);
  auto* handler = new kvvm::fn::FnDispatchHandler;
  ob_windows_dispatch_handler* previous = ob_set_windows_dispatch_handler(session, handler);
  const std::uint32_t result = run_seams().run_open(session, task->appObject, applicationClass, argument);
  ob_set_windows_dispatch_handler(session, previous);
  if (handler) handler->destroy(1);
  if (argument) kvstg_fee(session->storage, argument);
  return result == RT_CALL_RAN ? 1 : 0;
}

std::int32_t FN_AppClose(ob_this* session, std::int32_t fire) {
  FnTaskState* task = task_state(session);
  if (!task || !task->appObject) return 0;
  const kvvm::fn::RunSeams& s = run_seams();
  std::int32_t exitCode = 0;
  // A HALT that asked for it has run the Close event already.
  const bool closed = fire && !session->haltFlag;
  if (closed) s.run_close(session, task->appObject, task->appClass);
  if ((closed || (fire && task->haltClosed)) && task->messageObject)
    exitCode = ob_get_long_field(session, task->messageObject, FN_MSG_LONGPARM);
  if (FN_WndCountOpen(session) > 0 && !task->eventsSuspended) FN_WndCloseAll(session, 0);
  OB_OBJECT* app = task->appObject;
  app->ob_reflist_remove(reinterpret_cast<void**>(&task->appObject));
  task->appObject = nullptr;
  s.set_app_global(session, app, nullptr);
  s.destroy_app(session, app);
  FN_AppTeardown(session);
  return exitCode;
}

void FN_AppTeardown(ob_this* session) {
  FnTaskState* task = task_state(session);
  if (!task) return;
  kvvm::fn::free_library_names(session, task);
  run_seams().close_files(session);
  FN_MailCloseAll(session);
  if (task->idleTimerOn) {
    kvp::usr::kill_timer(nullptr, task->idleTimerId);
    task->idleTimerOn = 0;
  }
  if (task->messageObject) {
    task->messageObject->ob_reflist_remove(reinterpret_cast<void**>(&task->messageObject));
    task->messageObject = nullptr;
  }
  task->appActive = 0;
}

std::int32_t FN_RunExecutable(void* instance, void* previousInstance, const char16_t* arguments,
                              std::int32_t showCommand, std::int32_t iconId, std::int32_t executableKind) {
  if (!FN_MinimumVersion(instance)) return FN_EXIT_NOT_STARTED;
  const FN_START_BLOCK block{instance, previousInstance, arguments, showCommand, iconId, executableKind};
  return FN_RunExecutableEx(&block);
}

std::int32_t FN_RunExecutableEx(const FN_START_BLOCK* block) {
  if (!block) return FN_EXIT_NOT_STARTED;
  const kvvm::fn::RunSeams& s = run_seams();
  // 1. The run's storage and trace contexts.
  kvstg_context* storage = kvstg_begin(0);
  if (!storage) return FN_EXIT_NOT_STARTED;
  ShDbgContext* trace = sh_dbg_init(storage);
  // 2-4. The executable's path and the trace switches of the command line.
  const std::u16string path = kvvm::fn::executable_path(block->instance);
  const std::u16string_view arguments = block->arguments ? block->arguments : u"";
  const kvvm::TraceSwitches switches = kvvm::scan_trace_switches(arguments);
  if (trace) {
    sh_dbg_outfile(trace, switches.on ? kvvm::fn::trace_file(path).c_str() : u"nul");
    for (std::int32_t c : kvvm::trace_classes(switches)) sh_dbg_set(trace, c);
    sh_dbg_on(trace);
    if (switches.on) sh_dbg_header(trace, 1);
  }
  kvvm::fn::g_traceWiring.store(trace && switches.on);
  // 5-6. The session of the run. Until the application's Close answers, the
  // run has not started.
  std::int32_t exitCode = FN_EXIT_NOT_STARTED;
  const std::u16string systemClasses = kvvm::ob::system_class_library();
  ob_this* session = systemClasses.empty() ? ob_mgr_init(trace, storage)
                                           : ob_mgr_init_ex(trace, storage, systemClasses.c_str());
  char16_t* commandLine = nullptr;
  if (session) {
    commandLine = kvstg_strdup(storage, std::u16string(arguments).c_str(), nullptr);
    ob_set_mode(session, OB_MODE_RUNTIME);
    session->executableKind = block->executableKind == 1 ? 1 : 0;
    session->executablePath = kvstg_strdup(storage, path.c_str(), nullptr);
    rt_init(session, storage);
    // A built executable's classes are not regenerated while it runs.
    kvvm::rt::set_rebind_check(session, false);
    // 7. The window layer; a run whose window layer cannot start ends here.
    if (FnTaskState* task = FN_Init(session, storage, block->instance, 0)) {
      kvvm::fn::report_wiring();
      // 8. The application class; without one the run ends as not started.
      const std::uint32_t application = s.init_executable(session, session->executablePath);
      if ((application >> 16) != kvvm::fn::kNoClass) {
        // 9. The run starts.
        s.register_session_thread(session);
        rt_start_run(session);
        task->runFlags += 2;
        task->startInstance = static_cast<kvp::HMODULE>(block->instance);
        task->prevInstance = static_cast<kvp::HMODULE>(block->previousInstance);
        task->commandLine = commandLine;
        task->showCommand = block->showCommand;
        const char16_t* icon = kvp::gdi::make_int_resource(static_cast<std::uintptr_t>(block->iconId));
        task->appIcon = kvp::gdi::load_icon(static_cast<kvp::HMODULE>(block->instance), icon);
        task->appSmallIcon = static_cast<kvp::HICON>(kvp::gdi::load_image(
            static_cast<kvp::HMODULE>(block->instance), icon, kvp::IMAGE_ICON,
            kvp::gdi::get_system_metrics(kvp::SM_CXSMICON), kvp::gdi::get_system_metrics(kvp::SM_CYSMICON), 0));
        // 10. Open and the main loop, again while a restart is asked for.
        do {
          FN_AppOpen(session, application);
          kvvm::fn::end_after_unhandled_error(session);
          if (FN_WndCountOpen(session) > 0) {
            FN_MainLoop(session);
          } else {
            ob_run_dispatch_loop(session, 1, 1);
          }
        } while (task->restartRequested);
        // 11. The last requests, then Close.
        ob_run_dispatch_loop(session, 1, 1);
        exitCode = FN_AppClose(session, 1);
        // An error that no script handled ended the run (its Close did not
        // run): whatever the close code says, the run failed.
        if (rt_unhandled_error_halted(session)) exitCode = FN_EXIT_UNHANDLED_ERROR;
      } else {
        // A start refused with an error that makes an exception (an
        // application of an older library) leaves it pending, with no
        // script to reach level 0: it is reported now, before the tear-down
        // destroys its object.
        rt_handle_uncaught_exception(session);
      }
      kvvm::fn::report_wiring();
      // 12. The tear-down.
      s.destroy_shared_objects(session);
      s.destroy_process_mgr();
      rt_stop_run(session);
      task->commandLine = nullptr;
      if (commandLine) kvstg_fee(storage, commandLine);
      commandLine = nullptr;
      FN_Uninit(session);
    }
    if (commandLine) kvstg_fee(storage, commandLine);
    ob_mgr_terminate(session);
  }
  kvvm::fn::g_traceWiring.store(false);
  if (trace) sh_dbg_term(trace);
  kvstg_end(storage);
  s.destroy_group_loader();
  s.delete_process_mgr();
  return exitCode;
}

}  // extern "C"

void FN_Halt(ob_this* session, bool closeRequested) {
  FnTaskState* task = task_state(session);
  if (task && task->haltClosing) return;
  FN_RtTerminate(session, 1);
  if (closeRequested && task && task->appObject) {
    task->haltClosing = 1;
    run_seams().run_close(session, task->appObject, task->appClass);
    task->haltClosing = 0;
    task->haltClosed = 1;
  }
  session->haltFlag = 1;
}

void FN_RunPostedCall(ob_this* s, kvp::LPARAM call) {
  auto* request = reinterpret_cast<OB_REQUEST*>(call);
  if (!request) return;
  request->execute(s);
  request->Release();
}
