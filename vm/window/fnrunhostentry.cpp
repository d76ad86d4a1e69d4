// The hosted run entries: runs of an application, a window preview and a
// component debug run on a runtime the host made, and the plug-in runtime
// with its own poll loop.
#include <atomic>
#include <string>

#include "base/memory/kvstg.h"
#include "base/render/fonts.h"
#include "base/strings/kvstgstr.h"
#include "base/trace/shdbg.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "platform/user/user.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtenvir.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obrequest.h"
#include "vm/objmgr/obsession.h"
#include "base/render/ctldata.h"
#include "platform/gdi/types.h"
#include "platform/user/mdi/mdi.h"
#include "vm/objmgr/obroutine.h"
#include "vm/values/ottools.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnhelper.h"
#include "vm/window/fninit.h"
#include "vm/window/fnrun.h"
#include "vm/window/fnrunhost.h"
#include "vm/window/fnseams.h"
#include "vm/window/fntask.h"
#include "vm/window/fnwndopen.h"
#include "vm/window/fnactobj.h"

// Runs applications, windows and forms on a session that the host already made, and starts and
// stops whole plug-in runtimes. FN_RunApplication, FN_RunWindow and the debug start share
// prepare(), which starts the run, links the application and reports the class handle to put back.
// The first two finish with end_run(), while a debug run stays active until its separate stop
// call. FN_RunForm adds a sheet to the host's frame and leaves the message loop to others. The
// plug-in entries share a process-wide count that decides when the common resources are released.
struct KvDbRequest;
// The transactions of the run (vm/sql), which the window layer's own tests
// do not link.
extern "C" KVVM_API __attribute__((weak)) std::int32_t rtdb_set_transaction(ob_this* s, void* transaction,
                                                                            KvDbRequest* request,
                                                                            std::int32_t autocommit);

namespace kvvm::fn {
namespace {

constexpr std::uint16_t kNoGroup = 0xFFFF;
constexpr std::uint32_t kWindowTypeAttr = 22;
constexpr std::int16_t kChildWindow = 1;
constexpr std::int16_t kPopupWindow = 2;
constexpr std::uint32_t kPluginAllocFlags = 0x2002;
constexpr std::uint32_t kPluginHosted = 1;
// All bits set except the one of value 64, which makes 0xFFFFFFBF.
constexpr std::uint32_t kPluginOptions = ~std::uint32_t{64};
// Must stay in upper case, since is_development_program raises the letters of the path but not of
// this text.
constexpr const char16_t* kDevelopmentProgram = u"KV120.EXE";

// Goes up at the start of FN_PluginStart and down again when that makes no runtime (-1 and -2).
// After -3 and -4 the plug-in still counts until FN_PluginStop destroys its runtime.
std::atomic<std::int32_t> g_plugins{0};
// The current class handle a component debug run put aside.
std::uint32_t g_debugClass = 0;

// What the common preparation of a host run leaves.
struct Prepared {
  // Anything but 1 means the application did not link, and then savedClass and appClass stay 0 and
  // must not be used. The previous cursor is filled in either way.
  std::int32_t link = 0;
  std::uint32_t savedClass = 0;
  std::uint32_t appClass = 0;
  kvp::HCURSOR previousCursor = nullptr;
};

// The wait cursor, the run started, the application linked and its session
// registered for this thread; then the task set up for the run. The cursor
// comes back here unless the caller puts it back itself.
Prepared prepare(ob_this* s, void* instance, const char16_t* library, const char16_t* application,
                 kvp::HICON icon, kvp::HICON smallIcon, std::int32_t runFlags, bool keepCursor) {
  const HostSeams& h = host_seams();
  Prepared p;
  p.previousCursor = kvp::usr::set_cursor(kvp::usr::load_stock_cursor(kvp::IDC_WAIT));
  // The option is the reverse of bit 0: run flags 1 give 0, run flags 0 or 2 give 1.
  s->runOption = (runFlags & 1) ? 0 : 1;
  // From here on the run counts as started even if the link fails below, so each caller has to
  // reach rt_stop_run, through end_run or through the debug stop.
  rt_start_run(s);
  const std::uint16_t group = h.application_group(s, library, application);
  // Without a group the link is not tried, and the result 0 is treated like a failed link.
  p.link = group == kNoGroup ? 0 : h.link(s, group);
  run_seams().register_session_thread(s);
  if (!keepCursor) kvp::usr::set_cursor(p.previousCursor);
  if (p.link != 1) {
    kvp::usr::message_beep(0);
    return p;
  }
  // Read before application_class makes the application the default one, so the caller can put
  // back the handle from before the run.
  p.savedClass = s->currentClassHandle;
  p.appClass = h.application_class(s, group, application);
  // A session made without the window layer has no task state. The application is still linked
  // then, but there is nothing to set up.
  if (FnTaskState* task = task_state(s)) {
    task->runFlags = runFlags;
    task->exeInstance = static_cast<kvp::HMODULE>(instance);
    task->startInstance = task->prevInstance = nullptr;
    task->commandLine = nullptr;
    task->showCommand = -1;
    task->appIcon = icon;
    task->appSmallIcon = smallIcon;
  }
  return p;
}

// The end of every host run.
void end_run(ob_this* s) {
  // Also called after a failed link, because prepare() has started the run and registered the
  // session by then.
  const RunSeams& r = run_seams();
  r.destroy_shared_objects(s);
  r.destroy_process_mgr();
  rt_stop_run(s);
}

// The main loop while windows are open, else one draining pass.
void run_loop(ob_this* s) {
  if (FN_WndCountOpen(s) > 0) {
    FN_MainLoop(s);
  } else {
    ob_run_dispatch_loop(s, 1, 1);
  }
}

// Compares the file name alone, so "C:\\Tools\\kv120.exe" matches and "C:\\KV120.EXE\\other.exe"
// does not.
bool is_development_program(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  // Equal lengths are required first, which keeps the index into the constant within its text in
  // the loop below.
  if (name.size() != std::char_traits<char16_t>::length(kDevelopmentProgram)) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    // Raises just the letters a to z, so the result does not depend on the locale.
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (c != kDevelopmentProgram[i]) return false;
  }
  return true;
}

}  // namespace

std::int32_t plugin_count() { return g_plugins.load(); }

}  // namespace kvvm::fn

using kvvm::fn::host_seams;
using kvvm::fn::run_seams;
using kvvm::fn::task_state;

extern "C" {

std::uint32_t FN_RunMessageLoop(ob_this* session) {
  // Keeps the low 16 bits of the loop's answer: 0x10005 would come back as 5.
  return static_cast<std::uint16_t>(FN_MainLoop(session));
}

std::int32_t FN_RunApplication(ob_this* s, void* instance, const char16_t* library, const char16_t* application,
                               kvp::HICON icon, kvp::HICON smallIcon, std::int32_t runFlags) {
  if (!s) return 0;
  const kvvm::fn::Prepared p =
      kvvm::fn::prepare(s, instance, library, application, icon, smallIcon, runFlags, false);
  if (p.link == 1) {
    FnTaskState* task = task_state(s);
    // One pass opens the application and serves it until its loop ends. A restart request repeats
    // both with the same class handle, without linking again.
    do {
      if (!FN_AppOpen(s, p.appClass)) break;
      kvvm::fn::run_loop(s);
    } while (task && task->restartRequested);
    // Reached after a failed open too. The 1 asks for the Close event, which the preview in
    // FN_RunWindow leaves out by passing 0.
    FN_AppClose(s, 1);
    s->currentClassHandle = p.savedClass;
  }
  kvvm::fn::end_run(s);
  return p.link;
}

std::int32_t FN_RunWindow(ob_this* s, void* instance, const char16_t* library, const char16_t* application,
                          std::int32_t runFlags, const char16_t* windowClass, std::int32_t suspendEvents) {
  if (!s) return 0;
  const kvvm::fn::HostSeams& h = host_seams();
  const kvvm::fn::Prepared p =
      kvvm::fn::prepare(s, instance, library, application, nullptr, nullptr, runFlags, false);
  std::int32_t result = p.link;
  FnTaskState* task = task_state(s);
  if (p.link == 1 && task) {
    // From here the result no longer tells about the link: it stays -1 until a window opens, so a
    // missing application object or window class also answers -1.
    result = -1;
    do {
      if (!FN_AppCreate(s, p.appClass)) break;
      // Set after the application object exists but before the window does, and set again on each
      // restart.
      task->eventsSuspended = suspendEvents;
      OB_OBJECT* window = windowClass ? h.create_object(s, windowClass) : nullptr;
      if (!window) break;
      h.set_global(s, windowClass, window);
      const kvvm::fn::Attrs attrs(s, window);
      // The preview opens the window without a parent, which a child window can't do, so type 1
      // becomes type 2. Other types stay as they are.
      if (attrs.i16(kvvm::fn::kWindowTypeAttr) == kvvm::fn::kChildWindow) {
        attrs.set16(kvvm::fn::kWindowTypeAttr, kvvm::fn::kPopupWindow);
      }
      result = h.open_window(s, window, nullptr);
      if (result == -1) {
        // The global is cleared before the object is destroyed, so that no variable refers to a
        // destroyed window.
        h.set_global(s, windowClass, nullptr);
        kvvm::fn::seams().destroy_object(s, window);
        break;
      }
      kvvm::fn::run_loop(s);
    } while (task->restartRequested);
    FN_AppClose(s, 0);
    s->currentClassHandle = p.savedClass;
  }
  // Comes after FN_AppClose, so the closing still runs with events suspended, and outside the
  // branch, so that a failed link also leaves events on.
  if (task) task->eventsSuspended = 0;
  kvvm::fn::end_run(s);
  return result;
}

std::int32_t FN_RunForm(ob_this* s, const FN_FORM_RUN_BLOCK* b) {
  using namespace kvvm::fn;
  FnTaskState* task = s ? task_state(s) : nullptr;
  if (!task || !b || !b->windowClass || !b->mdiClient) return 0;
  set_frame_window(task, b->frameWindow);
  task->mdiClient = b->mdiClient;
  // The record comes from the session's storage and belongs to this function until the created
  // window attaches it.
  auto* r = static_cast<CTLDATA*>(kvstg_alc(s->storage, sizeof(CTLDATA), nullptr));
  if (!r) return 0;
  *r = CTLDATA{};
  OB_OBJECT* window = host_seams().create_object(s, b->windowClass);
  if (!window) {
    kvstg_fee(s->storage, r);
    return 0;
  }
  FN_FieldGetWN(s, window, r);
  if (std::uintptr_t* info = win_field(r, FN_WINRUN_HOST_INFO)) *info = b->windowInfo;
  // Of the window's own style just the two scroll bars survive. The MDI sheet gets its other
  // styles from the creation below.
  const std::uint32_t style = r->style & (kvp::WS_HSCROLL | kvp::WS_VSCROLL);
  kvp::HWND host = b->hostWindow;
  if (host && (kvp::usr::is_zoomed(host) || kvp::usr::is_iconic(host))) {
    // Done before the rectangle is read, since a maximised or minimised window would report that
    // place and not its normal one.
    kvp::usr::send_message(b->mdiClient, kvp::WM_MDIRESTORE, reinterpret_cast<kvp::WPARAM>(host), 0);
  }
  kvp::gdi::Rect place{};
  if (host) kvp::usr::get_window_rect(host, &place);
  kvp::gdi::Point topLeft{place.left, place.top};
  // The rectangle is in screen coordinates, but an MDI child is placed relative to the client.
  // With the client's origin at (100, 50), a host at (130, 90) gives (30, 40).
  kvp::usr::screen_to_client(b->mdiClient, &topLeft);
  // The host's transaction serves the form's "sqlca".
  if (rtdb_set_transaction) {
    const OT_DATA_NODE* sqlca = ob_get_global_var_data(s, u"sqlca");
    // A form whose application has no "sqlca", or a null one, is opened without the host's
    // transaction.
    if (sqlca && !ot_is_null(sqlca)) {
      rtdb_set_transaction(s, ot_ptr<void>(sqlca), static_cast<KvDbRequest*>(b->transactionRequest),
                           static_cast<std::int32_t>(b->transactionAutocommit));
    }
  } else {
    missing(s, u"the transactions of the run");
  }
  r->task = s;
  // The creation attaches the record and the window's menu, which the menu
  // builder makes for the host window with the host's menu information.
  FN_WND_CREATE_BLOCK create{r, nullptr, nullptr, -1, 0, 0, host, b->menuInfo};
  const std::u16string title = r->text ? r->text : u"";
  kvp::usr::MdiCreateStruct mcs{u"FNWND3120",
                                title.c_str(),
                                module_handle(),
                                topLeft.x,
                                topLeft.y,
                                place.right - place.left,
                                place.bottom - place.top,
                                style | kvp::WS_CLIPCHILDREN,
                                reinterpret_cast<kvp::LPARAM>(&create)};
  auto form = reinterpret_cast<kvp::HWND>(
      kvp::usr::send_message(b->mdiClient, kvp::WM_MDICREATE, 0, reinterpret_cast<kvp::LPARAM>(&mcs)));
  // Besides a live window, its control data must be this very record. Otherwise the creation did
  // not take over what was prepared here.
  if (!form || !kvp::usr::is_window(form) || FN_GetCtlData(form) != r) {
    // The attached mark tells who owns the record. If no window took it, its contents are freed
    // first and then its own memory.
    if (!create.attached) {
      seams().ctl_free(s, r);
      kvstg_fee(s->storage, r);
    }
    return 0;
  }
  task->hostForm = host;
  return 1;
}

std::int32_t FN_PluginStart(void* instance, const char16_t* application, const char16_t* const* libraries,
                            std::uint32_t libraryCount, kvp::HWND parent, std::int32_t width, std::int32_t height,
                            std::int32_t machineCode, ob_this* sharing, kvp::HWND owner,
                            const char16_t* windowClass, const char16_t* commandLine, kvstg_context** storageOut,
                            ob_this** sessionOut, OB_OBJECT** windowObjectOut, kvp::HWND* windowOut,
                            void* internetContext) {
  using namespace kvvm::fn;
  const HostSeams& h = host_seams();
  ++g_plugins;
  kvstg_context* storage = kvstg_begin_allocflags(0, kPluginAllocFlags);
  // Handed out at once, so that a caller who gets -3 or -4 later already holds what FN_PluginStop
  // needs.
  if (storageOut) *storageOut = storage;
  if (!storage) {
    // A start that made nothing is not counted: the last stop must free.
    --g_plugins;
    return -1;
  }
  std::int32_t ok = 0;
  ob_this* s = FN_RuntimeCreate(instance, application, libraries, libraryCount, storage, machineCode, sharing, &ok);
  if (sessionOut) *sessionOut = s;
  if (!s) {
    // FN_RuntimeCreate does not end the caller's storage context on failure, so it is ended here
    // and the out pointer cleared.
    kvstg_end(storage);
    if (storageOut) *storageOut = nullptr;
    --g_plugins;
    return -2;
  }
  seams().kvc_initialize(static_cast<kvp::HINSTANCE>(instance));
  s->hostFlags |= kPluginHosted;
  s->hostOptions = kPluginOptions;
  if (internetContext) s->internetContext = internetContext;
  ob_set_external_message_loop(s, 1);
  FnTaskState* task = task_state(s);
  // An earlier command line is freed before the new copy replaces it, both in the plug-in's own
  // storage.
  if (task->commandLine) kvstg_fee(storage, task->commandLine);
  task->commandLine = kvstg_strdup(storage, commandLine ? commandLine : u"", nullptr);
  // The Open event gets the command line (an empty text without one).
  run_seams().run_open(s, task->appObject, task->appClass, task->commandLine ? task->commandLine : u"");

  if (windowClass) {
    OB_OBJECT* window = h.create_object(s, windowClass);
    if (!window) return -4;
    // Stored before the open is tried, so that after -3 the stop can still destroy the object.
    if (windowObjectOut) *windowObjectOut = window;
    // The window out is also read: a non-null value means a window is already there and none is
    // opened. The caller must set it to null before a first start.
    kvp::HWND existing = windowOut ? *windowOut : nullptr;
    if (parent && !existing) {
      if (h.open_window(s, window, owner) == -1) return -3;
    }
    kvp::HWND w = h.object_window(s, window);
    if (windowOut) *windowOut = w;
    if (w) {
      set_frame_window(task, w);
      kvp::usr::set_window_pos(w, nullptr, 0, 0, width, height, kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE);
      kvp::usr::show_window(w, kvp::SW_SHOWNOACTIVATE);
    }
  }
  return 0;
}

std::int32_t FN_PluginStop(ob_this** sessionIo, kvstg_context** storageIo, OB_OBJECT** windowObjectIo,
                           kvp::HWND* windowIo) {
  using namespace kvvm::fn;
  const HostSeams& h = host_seams();
  shFreeFontSubstituteList();
  ob_this* s = sessionIo ? *sessionIo : nullptr;
  if (windowIo && *windowIo) {
    if (s) h.inplace_deactivate(s, *windowIo);
    h.close_window(s, *windowIo);
    *windowIo = nullptr;
  }
  // Handles the messages left by the closing window while its object still exists, and before the
  // session goes.
  if (s) ob_run_dispatch_loop(s, 1, 1);
  if (windowObjectIo && *windowObjectIo) {
    if (s) seams().destroy_object(s, *windowObjectIo);
    *windowObjectIo = nullptr;
  }
  FnTaskState* task = s ? task_state(s) : nullptr;
  // A stop repeated with a cleared session ends here and so does not lower the count a second
  // time.
  if (!task || !task->appObject) return 0;
  // Fired by hand because FN_RuntimeDestroy sends no Close event, and before it because the
  // application object goes with the session.
  h.trigger_close(s, task->appObject);
  seams().kvc_terminate();
  FN_RuntimeDestroy(s);
  *sessionIo = nullptr;
  if (storageIo && *storageIo) {
    // Ended after the runtime, which was created in this storage.
    kvstg_end(*storageIo);
    *storageIo = nullptr;
  }
  sh_dbg_set_this(nullptr);
  // Tests the value of the atomic decrement itself, so when two plug-ins stop at the same time
  // just one of them sees 0.
  if (--g_plugins == 0) {
    if (!is_development_program(h.program_path())) run_seams().destroy_group_loader();
    run_seams().delete_process_mgr();
  }
  return 0;
}

std::int32_t FN_PluginPollLoop(ob_this* s) {
  if (!s) return 0;
  FnTaskState* task = task_state(s);
  if (task) ++task->loopDepth;
  auto* handler = new kvvm::fn::FnDispatchHandler(true);
  ob_windows_dispatch_handler* previous = ob_set_windows_dispatch_handler(s, handler);
  ob_run_dispatch_loop(s, 0, 0);
  // The previous handler is put back before the temporary one is destroyed, so the session doesn't
  // keep a pointer to it.
  ob_set_windows_dispatch_handler(s, previous);
  if (handler) handler->destroy(1);
  if (task) --task->loopDepth;
  return 0;
}

std::int32_t FN_StartZephranDebug(ob_this* s, void* instance, const char16_t* library, const char16_t* application,
                                  kvp::HICON icon, kvp::HICON smallIcon, std::int32_t runFlags) {
  if (!s) return 0;
  const kvvm::fn::Prepared p =
      kvvm::fn::prepare(s, instance, library, application, icon, smallIcon, runFlags, true);
  if (p.link == 1) {
    // Start and stop are separate calls, so the handle has to wait in a variable of the process.
    // It holds one value, and a second start overwrites it.
    kvvm::fn::g_debugClass = p.savedClass;
    if (FnTaskState* task = task_state(s)) task->appActive = 1;
  }
  // The wait cursor was kept through prepare() and is taken back here, whether or not the
  // application linked.
  kvp::usr::set_cursor(p.previousCursor);
  return p.link;
}

std::int32_t FN_StopZephranDebug(ob_this* s) {
  if (!s) return 1;
  if (FnTaskState* task = task_state(s)) task->appActive = 0;
  s->currentClassHandle = kvvm::fn::g_debugClass;
  run_seams().destroy_process_mgr();
  // Balances the rt_start_run that prepare() made when the debug run began.
  rt_stop_run(s);
  return 1;
}

}  // extern "C"
