// Runtime contexts for hosts: creation in steps, and a tear-down that
// undoes exactly the steps that were done.
#include "vm/window/fnrunhost.h"

#include <atomic>
#include <string>

#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "base/trace/shdbg.h"
#include "platform/kernel/kernel.h"
#include "vm/interp/rtenvir.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/oblink.h"
#include "vm/window/fninit.h"
#include "vm/window/fnrun.h"
#include "vm/window/fntask.h"

namespace kvvm::fn {
namespace {

constexpr std::uint16_t kApplicationType = 0x4081;
constexpr std::uint16_t kNoGroup = 0xFFFF;
constexpr std::uint16_t kNoClass = 0xC000;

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
std::uint16_t d_application_group(ob_this* s, const char16_t* name) {
  return ob_group_reference(s, nullptr, name, kApplicationType);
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

const HostSeams kHostDefaults = {d_system_library, d_open_typedef, d_share_typedef, d_unshare_typedef,
                                 d_application_group, d_application_class, d_link};
std::atomic<const HostSeams*> g_hostSeams{&kHostDefaults};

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
  rt_init(s, storage);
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
  const std::uint16_t group = h.application_group(s, name);
  if (group == kNoGroup) return fail();
  const std::uint32_t cls = h.application_class(s, group, name);
  if (!cls) return fail();
  if (!h.link(s, group)) return fail();
  if (full) {
    if (!FN_AppCreate(s, cls)) return fail();
  }
  return s;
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
std::int32_t FN_RuntimeDestroy(ob_this* session) {
  if (!session) return 1;
  kvvm::fn::Made made;
  made.window = made.app = kvvm::fn::task_state(session) != nullptr;
  made.run = ob_get_mode(session) == OB_MODE_RUNTIME || ob_get_mode(session) == OB_MODE_MINIMAL;
  made.typedefs = session->parent != nullptr;
  kvvm::fn::tear_down(session, made);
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
