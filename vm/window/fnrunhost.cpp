// Runtime contexts for hosts: creation in steps, and a tear-down that
// undoes exactly the steps that were done.
#include "vm/window/fnrunhost.h"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/context/context.h"
#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "base/trace/shdbg.h"
#include "platform/kernel/kernel.h"
#include "base/render/ctldata.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtenvir.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/oblink.h"
#include "vm/objmgr/obroutine.h"
#include "vm/values/otassign.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevtseams.h"
#include "vm/window/fnhelper.h"
#include "vm/window/fninit.h"
#include "vm/window/fnrun.h"
#include "vm/window/fnseams.h"
#include "vm/window/fntask.h"
#include "vm/window/fnwndopen.h"

// The OLE layer's answer whether the process runs under a transaction
// server (vm/ole), where it is linked.
extern "C" __attribute__((weak)) std::int32_t KVROI_IsServerContext(void);

namespace kvvm::fn {
namespace {

constexpr std::uint16_t kApplicationType = 0x4081;
constexpr std::uint16_t kNoGroup = 0xFFFF;
constexpr std::uint16_t kNoClass = 0xC000;
constexpr std::uint32_t kHostedStartOptions = 3;
constexpr std::uint16_t kCloseEvent = 19;

// The compiled system classes beside this shared object ("kvvm.kvd").
const char16_t* d_system_library() {
  static const std::u16string library = [] {
    const std::u16string host = kvp::kernel::module_path(
        kvp::kernel::module_of(reinterpret_cast<const void*>(&FN_RuntimeCreate)));
    const std::size_t slash = host.rfind(u'/');
    return slash == std::u16string::npos ? std::u16string(u"kvvm.kvd") : host.substr(0, slash + 1) + u"kvvm.kvd";
  }();
  return library.c_str();
}
std::int32_t d_open_typedef(ob_this* s, const char16_t* library) {
  return ob_open_typedef_group(s, library, u"_typedef.grp", 0);
}
std::int32_t d_share_typedef(ob_this* s, ob_this* source) { return ob_share_typedef_group(s, source); }
void d_unshare_typedef(ob_this* s) { ob_unshare_typedef_group(s); }
std::uint16_t d_application_group(ob_this* s, const char16_t* library, const char16_t* name) {
  return ob_group_reference(s, library, name, kApplicationType);
}
std::uint32_t d_application_class(ob_this* s, std::uint16_t group, const char16_t* name) {
  const ob_class_hndl h = ob_class_reference(s, group, name);
  if ((h & 0xFFFF) == kNoGroup || (h >> 16) == kNoClass) return 0;
  const char16_t* library = ob_get_group_lib(s, group);
  const std::u16string where = library ? library : u"";
  ob_set_default_appl(s, where.c_str(), name);
  return h;
}
std::int32_t d_link(ob_this* s, std::uint16_t group) { return ob_link_project(s, group); }
OB_OBJECT* d_create_object(ob_this* s, const char16_t* className) {
  void* object = nullptr;
  return rt_create_obinst(s, className, &object) ? static_cast<OB_OBJECT*>(object) : nullptr;
}
void d_set_global(ob_this* s, const char16_t* name, OB_OBJECT* object) {
  OT_DATA_NODE* slot = name ? ob_get_global_var_data(s, name) : nullptr;
  if (!slot) return;
  // Clearing leaves the object to its destruction by the caller.
  if (!object) ob_clear_instance_ref_no_del(s, reinterpret_cast<void**>(&slot->value));
  ot_assign_lvalue_obinst(s, slot, object, object ? 0 : 1);
}
std::int32_t d_open_window(ob_this* s, OB_OBJECT* window, kvp::HWND parent) { return FN_WndOpen(s, window, parent); }
void d_close_window(ob_this*, kvp::HWND window) {
  FN_WndClose(window);
  if (kvp::usr::is_window(window)) kvp::usr::destroy_window(window);
}
// The in-place active OLE object of the window leaves its place, without a
// retry (flags 16).
void d_inplace_deactivate(ob_this* s, kvp::HWND window) { evt_seams().ole_inplace_deactivate(s, window, nullptr, 16); }
void d_trigger_close(ob_this* s, OB_OBJECT* app) { FN_TriggerVtableEvent(s, app, kCloseEvent); }
kvp::HWND d_object_window(ob_this* s, OB_OBJECT* window) {
  CTLDATA* r = window ? FN_GetCtlDataFromObject(s, window) : nullptr;
  return r ? r->hwnd : nullptr;
}
std::u16string d_program_path() { return kvp::kernel::executable_path(); }
bool d_server_context() { return KVROI_IsServerContext && KVROI_IsServerContext() != 0; }

const HostSeams kHostDefaults = {KV_FN_HOST_SEAMS(KV_SEAM_DEFAULT)};
std::atomic<const HostSeams*> g_hostSeams{&kHostDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::fn::HostSeams", KV_FN_HOST_SEAMS, *g_hostSeams.load(), kHostDefaults);

// The steps of a creation that the tear-down undoes.
struct Made {
  ShDbgContext* ownTrace = nullptr;
  bool window = false;
  bool run = false;
  bool typedefs = false;
  bool app = false;
  bool path = false;  // the host module's path, a block of the storage
};

void tear_down(ob_this* s, const Made& made) {
  ob_this* parent = s->parent;
  if (made.app) FN_AppTeardown(s);
  if (made.run) rt_stop_run(s);
  if (made.typedefs) host_seams().unshare_typedef(s);
  if (made.window) FN_Uninit(s);
  if (s->settingsContext) {
    s->settingsContext->Release();
    s->settingsContext = nullptr;
  }
  if (made.path && s->executablePath) {
    kvstg_fee(s->storage, s->executablePath);
    s->executablePath = nullptr;
  }
  ob_mgr_terminate(s);
  if (parent) rt_add_task(parent);
}

std::u16string module_path(void* instance) {
  return instance ? kvp::kernel::module_path(instance) : kvp::kernel::executable_path();
}

ob_this* create(void* instance, const char16_t* application, const char16_t* const* libraries,
                std::uint32_t count, kvstg_context* storage, std::int32_t machineCode, ob_this* sharing,
                std::int32_t* ok, bool full) {
  if (ok) *ok = 1;
  const HostSeams& h = host_seams();
  const char16_t* name = application ? application : kDefaultApplication;
  Made made;
  ob_this* s = nullptr;
  // A failed creation leaves the thread bound as it found it.
  ob_this* caller = rt_get_current_this();
  auto fail = [&]() -> ob_this* {
    if (s) tear_down(s, made);
    if (caller && rt_get_current_this() != caller) rt_add_task(caller);
    if (made.ownTrace) sh_dbg_term(made.ownTrace);
    if (ok) *ok = 0;
    return nullptr;
  };
  if (!storage) return fail();
  ShDbgContext* trace = full && sharing ? sharing->trace : nullptr;
  if (!trace) trace = made.ownTrace = sh_dbg_init(storage);
  s = ob_mgr_init_ex(trace, storage, h.system_library());
  if (!s) return fail();
  ob_set_mode(s, full ? OB_MODE_RUNTIME : OB_MODE_MINIMAL);
  if (full && h.server_context()) s->serverContext = 1;
  s->startOptions |= kHostedStartOptions;
  rt_init(s, storage);
  s->runOption = 0;
  s->executableKind = machineCode == 1 ? 1 : 0;
  if (full) {
    if (!FN_Init(s, storage, static_cast<kvp::HINSTANCE>(instance), 1)) return fail();
    made.window = true;
  }
  ob_set_liblist(s, libraries, count, 0);
  rt_start_run(s);
  made.run = true;
  s->executablePath = kvstg_strdup(storage, module_path(instance).substr(0, 260).c_str(), nullptr);
  made.path = true;
  if (sharing ? !h.share_typedef(s, sharing) : !h.open_typedef(s, h.system_library())) return fail();
  made.typedefs = sharing != nullptr;
  const std::uint16_t group = h.application_group(s, nullptr, name);
  if (group == kNoGroup) return fail();
  const std::uint32_t cls = h.application_class(s, group, name);
  if (!cls) return fail();
  if (!s->settingsContext && kvp::FAILED(KV_CreateContext(&s->settingsContext))) s->settingsContext = nullptr;
  if (!h.link(s, group)) return fail();
  if (full) {
    if (!FN_AppCreate(s, cls)) return fail();
  }
  return s;
}

// The child runtimes made here own their storage contexts: ended after
// their tear-down.
std::mutex g_childLock;
std::vector<std::pair<ob_this*, kvstg_context*>> g_children;

kvstg_context* take_child_storage(ob_this* s) {
  std::lock_guard<std::mutex> lock(g_childLock);
  for (auto it = g_children.begin(); it != g_children.end(); ++it) {
    if (it->first != s) continue;
    kvstg_context* storage = it->second;
    g_children.erase(it);
    return storage;
  }
  return nullptr;
}

// The application of a child: the parent's application name without its
// extension (from the last point on).
std::u16string child_application(const ob_this* parent) {
  std::u16string name = parent->applName ? parent->applName : u"";
  const std::size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos) name.erase(dot);
  return name.empty() ? std::u16string(kDefaultApplication) : name;
}

}  // namespace

const HostSeams& default_host_seams() { return kHostDefaults; }
const HostSeams& host_seams() { return *g_hostSeams.load(std::memory_order_acquire); }
const HostSeams* install_host_seams(const HostSeams* table) {
  return g_hostSeams.exchange(table ? table : &kHostDefaults, std::memory_order_acq_rel);
}

}  // namespace kvvm::fn

extern "C" {

ob_this* FN_RuntimeCreate(void* instance, const char16_t* application, const char16_t* const* libraries,
                          std::uint32_t libraryCount, kvstg_context* storage, std::int32_t machineCode,
                          ob_this* sharing, std::int32_t* ok) {
  return kvvm::fn::create(instance, application, libraries, libraryCount, storage, machineCode, sharing, ok, true);
}

ob_this* FN_RuntimeCreateMinimum(void* instance, const char16_t* application, const char16_t* const* libraries,
                                 std::uint32_t libraryCount, kvstg_context* storage, std::int32_t machineCode,
                                 ob_this* sharing, std::int32_t* ok) {
  return kvvm::fn::create(instance, application, libraries, libraryCount, storage, machineCode, sharing, ok, false);
}

// A session that is not a runtime of this layer (one the object manager
// made alone) has neither window layer nor started run: only what it holds
// is undone.
kvp::HRESULT FN_RuntimeCreateChild(ob_this* parent, ob_this** child) {
  if (child) *child = nullptr;
  if (!parent || !child) return kvp::E_FAIL;
  kvstg_context* storage = kvstg_begin(0);
  if (!storage) return kvp::E_FAIL;
  std::uint32_t count = 0;
  char16_t** libraries = ob_get_liblist(parent, &count);
  FnTaskState* parentTask = kvvm::fn::task_state(parent);
  const std::u16string application = kvvm::fn::child_application(parent);
  std::int32_t ok = 0;
  ob_this* made = kvvm::fn::create(parentTask ? parentTask->exeInstance : nullptr, application.c_str(), libraries,
                                   count, storage, parent->executableKind, parent, &ok, true);
  if (!made) {
    kvstg_end(storage);
    return kvp::E_FAIL;
  }
  {
    std::lock_guard<std::mutex> lock(kvvm::fn::g_childLock);
    kvvm::fn::g_children.emplace_back(made, storage);
  }
  *child = made;
  return kvp::S_OK;
}

std::int32_t FN_RuntimeDestroy(ob_this* session) {
  if (!session) return 1;
  kvstg_context* childStorage = kvvm::fn::take_child_storage(session);
  void* helper = kvvm::fn::helper_leaving(session);
  kvvm::fn::Made made;
  made.window = made.app = kvvm::fn::task_state(session) != nullptr;
  made.run = ob_get_mode(session) == OB_MODE_RUNTIME || ob_get_mode(session) == OB_MODE_MINIMAL;
  made.typedefs = session->parent != nullptr;
  kvvm::fn::tear_down(session, made);
  kvvm::fn::helper_gone(helper);
  if (childStorage) kvstg_end(childStorage);
  return 1;
}

std::int32_t FN_RuntimeDestroyMinimum(ob_this* session) {
  if (!session) return 1;
  kvvm::fn::Made made;
  made.run = true;
  made.typedefs = session->parent != nullptr;
  kvvm::fn::tear_down(session, made);
  return 1;
}

}  // extern "C"
