// The accessors of a task's window-layer state.
#include "vm/window/fnhelper.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "platform/dl/dl.h"
#include "platform/user/input.h"
#include "platform/user/menu/menu.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/objapi.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/obsession.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnmenu.h"
#include "vm/window/fnrequest.h"
#include "vm/window/fnrun.h"
#include "vm/window/fnrunhost.h"
#include "vm/window/fnseams.h"
#include "vm/window/fntask.h"
#include "vm/window/fnwndopen.h"

namespace kvvm::fn {
namespace {

constexpr std::uint32_t kMicroHelpAttr = 10;
constexpr std::uint32_t kMenuClosed = 0xFFFF;
std::atomic<kvp::HMODULE> g_richText{nullptr};
// Whether the window layer loaded the module itself (a module the engine
// handed over is the engine's to release).
std::atomic<bool> g_richTextLoaded{false};

// The run-time block field of a runtime window of class window, or 0.
std::uintptr_t window_field(kvp::HWND window, std::uint32_t field) {
  CTLDATA* r = FN_GetCtlData(window);
  if (!r || r->classId != FN_CLASS_WINDOW || !r->runData) return 0;
  return static_cast<FN_WINDOW_RUN*>(r->runData)->field[field];
}

// ---- Helper applications ----------------------------------------------------

constexpr std::size_t kMaxNamedHelpers = 10;
constexpr std::uint32_t kHelperAllocFlags = 0x2002;

// One running helper application. The first ten are found by name; every
// one is ended by FN_TerminateHelperApps.
struct Helper {
  std::u16string name;
  ob_this* session = nullptr;
  kvstg_context* storage = nullptr;
  bool named = false;
  bool leaving = false;  // its tear-down has begun
  bool waited = false;   // a termination waits for it to be gone
  bool gone = false;
};

// One per process; every operation, and every change of a task's frame
// window, runs under its lock.
struct Registry {
  std::mutex lock;
  std::condition_variable goneCv;
  std::vector<Helper*> helpers;
  std::size_t named = 0;
  ~Registry() {
    for (Helper* h : helpers) delete h;
  }
};
Registry g_registry;

// The Open event of a helper application, run on the helper's thread with
// the command line (or an empty text) as its argument.
class FnHelperOpen final : public KvInterfaceBase {
 public:
  FnHelperOpen(OB_OBJECT* target, std::uint32_t applicationClass, kvstg_context* storage, char16_t* argument)
      : target_(target), class_(applicationClass), storage_(storage), argument_(argument) {}
  kvp::HRESULT execute(ob_this* context) override {
    const std::uint32_t result = run_seams().run_open(context, target_, class_, argument_);
    free_argument();
    return result == RT_CALL_RAN ? 0 : kvp::E_FAIL;
  }
  kvp::HRESULT abort(ob_this*) override {
    free_argument();
    return 0;
  }
  void cancel(ob_this*) override { free_argument(); }
  std::int32_t isSynchronous() override { return 0; }
  std::int32_t isLocal() override { return 1; }
  std::int32_t isReply() override { return 0; }

 private:
  ~FnHelperOpen() override { free_argument(); }
  void free_argument() {
    if (argument_) kvstg_fee(storage_, argument_);
    argument_ = nullptr;
  }
  OB_OBJECT* target_;
  std::uint32_t class_;
  kvstg_context* storage_;
  char16_t* argument_;
};

// The frame of the named helper that is running, with its session.
ob_this* find_running(const char16_t* name, kvp::HWND* frame) {
  std::lock_guard<std::mutex> lock(g_registry.lock);
  for (Helper* h : g_registry.helpers) {
    if (!h->named || h->leaving || h->name != name) continue;
    FnTaskState* t = task_state(h->session);
    *frame = t ? t->frameWindow : nullptr;
    return h->session;
  }
  return nullptr;
}

}  // namespace

kvp::HMODULE rich_text_module() { return g_richText.load(std::memory_order_acquire); }

void* rich_text_export(const char* name) {
  const kvp::HMODULE module = rich_text_module();
  return module ? kvp::dl::get_proc_address(module, name) : nullptr;
}

void* rtc_UtilGetProp(kvp::HWND window) {
  using GetProp = void* (*)(kvp::HWND);
  const auto get = reinterpret_cast<GetProp>(rich_text_export("RTC_UtilGetProp"));
  return get && window ? get(window) : nullptr;
}

void rtc_SelectBand(kvp::HWND window, std::int32_t band) {
  static constexpr std::uint32_t kBandMessages[] = {3059, 3057, 3058};  // detail, header, footer
  if (band < 0 || band > 2) return;
  kvp::usr::send_message(window, kBandMessages[band], 0, 0);
}

void set_frame_window(FnTaskState* task, kvp::HWND window) {
  std::lock_guard<std::mutex> lock(g_registry.lock);
  task->frameWindow = window;
}

void* helper_leaving(ob_this* session) {
  std::lock_guard<std::mutex> lock(g_registry.lock);
  for (Helper* h : g_registry.helpers) {
    if (h->session != session || h->leaving) continue;
    h->leaving = true;
    if (h->named) {
      h->named = false;
      --g_registry.named;
    }
    return h;
  }
  return nullptr;
}

void helper_gone(void* record) {
  auto* h = static_cast<Helper*>(record);
  if (!h) return;
  kvstg_end(h->storage);
  std::lock_guard<std::mutex> lock(g_registry.lock);
  auto& list = g_registry.helpers;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == h) {
      list.erase(it);
      break;
    }
  }
  if (h->waited) {
    // The terminating thread frees it.
    h->gone = true;
    g_registry.goneCv.notify_all();
  } else {
    delete h;
  }
}

std::size_t helper_count() {
  std::lock_guard<std::mutex> lock(g_registry.lock);
  return g_registry.named;
}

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
  using namespace kvvm::fn;
  if (!module) return;
  const kvp::HMODULE previous = g_richText.exchange(module, std::memory_order_acq_rel);
  if (previous != module && g_richTextLoaded.exchange(false) && previous) kvp::dl::free_library(previous);
}
void FN_RTCLoadLibrary() {
  using namespace kvvm::fn;
  if (g_richText.load(std::memory_order_acquire)) return;
  // A library that is not there leaves the handle 0; the next creation
  // tries again.
  if (const kvp::HMODULE module = kvp::dl::load_library(u"kvrichtext.dll")) {
    g_richText.store(module, std::memory_order_release);
    g_richTextLoaded.store(true);
    report_wiring();
  }
}
void FN_RTCFreeLibrary() {
  using namespace kvvm::fn;
  const kvp::HMODULE module = g_richText.exchange(nullptr, std::memory_order_acq_rel);
  if (g_richTextLoaded.exchange(false) && module) kvp::dl::free_library(module);
}

}  // extern "C"

extern "C" {

ob_this* FN_RunHelperApp(void* instance, const char16_t* application, const char16_t* const* libraries,
                         std::uint32_t libraryCount, std::int32_t machineCode, const char16_t* commandLine,
                         ob_this* sharing, std::int32_t* error) {
  using namespace kvvm::fn;
  std::int32_t ignored = 0;
  if (!error) error = &ignored;
  *error = 0;
  const char16_t* name = application ? application : kDefaultApplication;
  kvp::HWND frame = nullptr;
  if (ob_this* running = find_running(name, &frame); running && frame) {
    kvp::usr::bring_window_to_top(frame);
    return running;
  }
  kvstg_context* storage = kvstg_begin_allocflags(0, kHelperAllocFlags);
  if (!storage) {
    *error = 1;
    return nullptr;
  }
  // The creation binds the calling thread to the new session; the caller's
  // own binding comes back once the helper's thread has it.
  ob_this* caller = rt_get_current_this();
  auto rebind_caller = [caller] {
    if (caller) {
      rt_add_task(caller);
    } else {
      rt_free_task();
    }
  };
  std::int32_t ok = 0;
  ob_this* s = FN_RuntimeCreate(instance, application, libraries, libraryCount, storage, machineCode, sharing, &ok);
  if (!s) {
    rebind_caller();
    kvstg_end(storage);
    *error = 2;
    return nullptr;
  }
  seams().kvc_initialize(static_cast<kvp::HINSTANCE>(instance));
  FnTaskState* task = task_state(s);
  task->helperWindow = kvp::usr::get_active_window();

  auto* h = new Helper;
  h->name = name;
  h->session = s;
  h->storage = storage;
  {
    std::lock_guard<std::mutex> lock(g_registry.lock);
    if (g_registry.named < kMaxNamedHelpers) {
      h->named = true;
      ++g_registry.named;
    }
    g_registry.helpers.push_back(h);
  }

  char16_t* argument = kvstg_strdup(storage, commandLine ? commandLine : u"", nullptr);
  auto* open = new FnHelperOpen(task->appObject, task->appClass, storage, argument);
  if (open) {
    open->AddRef();  // the queue's
  } else if (argument) {
    kvstg_fee(storage, argument);
  }
  // The calling thread lets the session go: from here on it belongs to the
  // helper's thread, which runs its dispatch loop and the Open event.
  rt_free_task();
  if (ob_activate_session(s) != 0) {
    if (open) open->Release();
    rt_add_task(s);
    FN_RuntimeDestroy(s);  // ends the storage context with the record
    seams().kvc_terminate();
    rebind_caller();
    *error = 2;
    return nullptr;
  }
  rebind_caller();
  // A refused request frees its argument as it goes.
  if (open && ob_add_request(s, open) < 0) open->Release();
  *error = 0;
  return s;
}

void FN_TerminateHelperApps() {
  using namespace kvvm::fn;
  std::vector<Helper*> ending;
  {
    std::lock_guard<std::mutex> lock(g_registry.lock);
    for (Helper* h : g_registry.helpers) {
      if (h->leaving) continue;
      h->waited = true;
      ending.push_back(h);
    }
  }
  // Each helper's thread leaves its loop and destroys its runtime itself.
  std::vector<Helper*> waiting;
  for (Helper* h : ending) {
    if (ob_deactivate_session(h->session, 1) == 0) {
      waiting.push_back(h);
      continue;
    }
    // No queue to end: nobody else destroys it.
    std::lock_guard<std::mutex> lock(g_registry.lock);
    h->waited = false;
  }
  std::unique_lock<std::mutex> lock(g_registry.lock);
  for (Helper* h : waiting) {
    g_registry.goneCv.wait(lock, [h] { return h->gone; });
    delete h;
    seams().kvc_terminate();
  }
}

}  // extern "C"
