#include "vm/objmgr/obseams.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "base/memory/kvstg.h"
#include "base/process/kvprocess.h"
#include "platform/dl/dl.h"
#include "vm/values/otdll.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obsymtab.h"
#include "vm/interp/rtevthnd.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/obsession.h"
#include "vm/values/otargs.h"
#include "vm/values/ottools.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnfield.h"

extern "C" std::int32_t FN_MainLoop(ob_this* context) __attribute__((weak));
extern "C" std::int32_t FN_RuntimeDestroy(ob_this* context) __attribute__((weak));
extern "C" std::int32_t FN_FieldUpdate(ob_this* context, OB_OBJECT* instance, std::uint32_t field,
                                       std::uint32_t item) __attribute__((weak));
extern "C" std::int32_t FN_FieldItemUpdate(ob_this* context, OB_OBJECT* instance, std::uint32_t field,
                                           std::uint32_t item) __attribute__((weak));
extern "C" shlist* FN_RPResourceNames(ob_this* context, const char16_t* library, const char16_t* entry)
    __attribute__((weak));
// The window layer's control records, where it is linked.
#pragma weak FN_FieldGetCtl
#pragma weak FN_FieldGetUO
#pragma weak FN_FieldGetWN
#pragma weak FN_CtlCreateAll
#pragma weak FN_CtlFree
#pragma weak FN_CtlFreeAll

namespace kvvm::ob {

namespace {

// The interpreter's thread binding and task slots.
void add_task(ob_this* context) { rt_add_task(context); }
void free_task() { rt_free_task(); }
ob_this* get_current_this() { return rt_get_current_this(); }
void set_current_this(ob_this* context) { rt_set_current_this(context); }
void move_thread(ob_this* context) { rt_move_thread(context); }
void clear_thread() { rt_clear_thread(); }
void release_external_libraries(ob_this* context) {
  if (context) ot_dll_release_libraries(context);
}

// The value layer's expression stack (freeing it also frees the session's
// call records and run context).
void reset_expr_stack(ob_this* context) { ot_reset_expr_stack(context); }
void free_expr_stack(ob_this* context) { ot_free_expr_stack(context); }

bool random_bytes(void* out, std::size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  while (size) {
    const ssize_t n = ::getrandom(p, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void run_collection(ob_this* context, std::int32_t force) { ob_run_garbage_collection(context, force); }
// The context's session object: told that its context ends; asks the
// session's loop to end once its context has ended while it is referenced.
void session_context_ends(ob_this* context) {
  if (auto* s = static_cast<OB_LOCAL_SESSION*>(context->sessionObject)) s->contextEnds();
}
bool session_wants_release(ob_this* context) {
  auto* s = static_cast<OB_LOCAL_SESSION*>(context->sessionObject);
  return s && s->state() == OB_SESSION_RELEASE_ASKED;
}

// The window layer's main loop where it is linked (the shipped library
// always has it); a program of the object manager alone runs the basic
// handler over the thread's queue.
std::int32_t run_message_loop(ob_this* context) {
  if (FN_MainLoop) return FN_MainLoop(context);
  ob_windows_dispatch_handler* handler = ob_basic_dispatch_handler_create();
  ob_windows_dispatch_handler* old = ob_set_windows_dispatch_handler(context, handler);
  const std::int32_t result = ob_run_dispatch_loop(context, 0, 0);
  ob_set_windows_dispatch_handler(context, old);
  if (handler) handler->destroy(1);
  return result;
}

// The window layer's runtime tear-down where it is linked (the shipped
// library always has it); a program of the object manager alone ends the
// context.
void runtime_destroy(ob_this* context) {
  if (FN_RuntimeDestroy) {
    FN_RuntimeDestroy(context);
  } else {
    ob_mgr_terminate(context);
  }
}

// Without the window layer no engine can be asked: null, and the caller
// reports the object's resources as not collected.
shlist* rp_resource_names(ob_this* context, const char16_t* library, const char16_t* entry) {
  return FN_RPResourceNames ? FN_RPResourceNames(context, library, entry) : nullptr;
}

// The control records of the window layer where it is linked; without it
// no record can be read, and the caller reports the resources as not
// collected.
std::int32_t field_get_record(ob_this* context, OB_OBJECT* instance, std::uint32_t systemClass, CTLDATA* record) {
  switch (systemClass) {
    case 0x4080: return FN_FieldGetUO ? FN_FieldGetUO(context, instance, record) : 0;
    case 0x4085: return FN_FieldGetWN ? FN_FieldGetWN(context, instance, record) : 0;
    default: return FN_FieldGetCtl ? FN_FieldGetCtl(context, instance, systemClass, record) : 0;
  }
}
CTLDATA* ctl_create_all(ob_this* context, OB_OBJECT* container) {
  return FN_CtlCreateAll ? FN_CtlCreateAll(context, container, nullptr) : FN_CTL_FAILED;
}
void ctl_free(ob_this* context, CTLDATA* record) {
  if (FN_CtlFree) FN_CtlFree(context, record);
}
void ctl_free_all(ob_this* context, CTLDATA* first) {
  if (FN_CtlFreeAll) FN_CtlFreeAll(context, first);
}

// The value layer's node free, for values it reports as held in the pools.
void free_pool_value(ob_this* context, OB_VALUE* record) {
  if (ot_type_loc(context, record) == 1) ot_free_out_node(context, record);
}

// The library list starts empty; the lookup tables' key function.
void set_empty_liblist(ob_this* context) { ob_set_liblist(context, nullptr, 0, 0); }
void install_lookup_key(ob_this* context) { ob_group_init(context); }

void refresh_appl_info(ob_this* context) { ob_get_appl_info(context, nullptr); }

void raise_error(ob_this* context, std::int32_t messageId, const char16_t* argument) {
  _rt_formatted_error(context, messageId, argument ? argument : u"");
}

std::int32_t class_indirect(ob_this* context, void** group, std::uint16_t* classWord) {
  auto* g = static_cast<OB_GROUP_DATA*>(*group);
  const std::int32_t resolved = ob_class_indirect(context, &g, classWord);
  *group = g;
  return resolved;
}

void* dll_funcptr_by_name(ob_this* context, const char16_t* library, const char* function) {
  kvp::HMODULE module = kvp::dl::load_library(library ? library : u"");
  if (!module) {
    seams().rt_error(context, 20514, library);
    return nullptr;
  }
  std::string name(function ? function : "");
  name = name.substr(0, name.find(';'));
  void* address = kvp::dl::get_proc_address(module, name);
  if (!address) {
    const std::u16string text(name.begin(), name.end());
    seams().rt_error(context, 20515, text.c_str());
  }
  return address;
}

std::int32_t invoke_dynamic(ob_this* context, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::int32_t optional,
                            const char16_t* name, std::uint32_t count, OB_VALUE* args, OB_VALUE* result) {
  return invoke_by_name(context, cls, instance, optional, name, count, args, result);
}
std::int32_t post_static(ob_this* context, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::uint16_t routine,
                         std::uint32_t count, OB_VALUE* args) {
  return post_routine(context, cls, instance, routine, count, args);
}
std::int32_t post_dynamic(ob_this* context, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::int32_t optional,
                          const char16_t* name, std::uint32_t count, OB_VALUE* args) {
  return post_by_name(context, cls, instance, optional, name, count, args);
}
// A written field reaches the window layer where it is linked (the shipped
// library always has it); without it no window stands for the object.
void field_update(ob_this* context, OB_OBJECT* instance, std::uint32_t field, std::uint32_t item) {
  if (FN_FieldUpdate) FN_FieldUpdate(context, instance, field, item);
}
void field_item_update(ob_this* context, OB_OBJECT* instance, std::uint32_t field, std::uint32_t item) {
  if (FN_FieldItemUpdate) FN_FieldItemUpdate(context, instance, field, item);
}

}  // namespace

const Seams g_default_seams = {KV_OB_SEAMS(KV_SEAM_DEFAULT)};
std::atomic<const Seams*> g_installed_seams{&g_default_seams};

KV_SEAM_REGISTER(g_registration, "kvvm::ob::Seams", KV_OB_SEAMS, seams(), g_default_seams);

const Seams& default_seams() { return g_default_seams; }
const Seams& seams() { return *g_installed_seams.load(std::memory_order_acquire); }

const Seams* install_seams(const Seams* table) {
  return g_installed_seams.exchange(table ? table : &g_default_seams, std::memory_order_acq_rel);
}

}  // namespace kvvm::ob
