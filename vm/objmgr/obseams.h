#pragma once
// What the context, the queue and the loop call in other subsystems and in
// later parts of the object manager, as one table of functions. Tests
// install recording tables; the parts that land later fill in their entries.
//
// The defaults call the real code of this library: the interpreter (thread
// binding, task slots, run-time errors), the value layer (expression stack,
// empty values of declarations, freeing pool-held values, external function
// addresses), the window layer's main loop (FN_MainLoop wherever the
// window layer is linked; the basic handler over the thread's queue in
// programs of the object manager alone), the runtime tear-down
// (FN_RuntimeDestroy wherever the window layer is linked; the context's
// end alone without it), the exception filter, the library
// list, the group table and loader, the application information, the
// prototype work table, class resolution (ob_class_indirect), the
// prototype vtable (ob_build_proto_vtable), clearing, setting up and
// resetting the groups, garbage collection and the window layer's notifiers of written
// fields (FN_FieldUpdate, FN_FieldItemUpdate, wherever it is linked).
//
// Each entry says whether its default is the real call or a stand-in
// (base/seams/seams.h); the stand-ins are listed by the seam registry.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/seams/seams.h"
#include "platform/sync/guard.h"
#include "vm/objmgr/objapi.h"

struct OT_DATA_NODE;
using OB_VALUE = OT_DATA_NODE;
struct OB_RUNTIME_CLASS;
struct shlist;
struct CTLDATA;
class OB_OBJECT;

namespace kvvm::ob {

// X(entry, type, default, kind); the defaults are obseams.cpp's.
#define KV_OB_SEAMS(X)                                                                                            \
  /* ---- Run engine: thread binding and task slots ---- */                                                     \
  X(rt_add_task, void(ob_this* context), add_task, KV_SEAM_REAL) /* binds a context to the calling thread */    \
  X(rt_free_task, void(), free_task, KV_SEAM_REAL)               /* clears the calling thread's binding */      \
  X(rt_get_current_this, ob_this*(), get_current_this, KV_SEAM_REAL)                                             \
  X(rt_set_current_this, void(ob_this* context), set_current_this, KV_SEAM_REAL)                                 \
  X(rt_move_thread, void(ob_this* context), move_thread, KV_SEAM_REAL) /* binds and clears the four task slots */ \
  X(rt_clear_thread, void(), clear_thread, KV_SEAM_REAL)               /* clears all five slots */                \
  X(rt_release_external_libraries, void(ob_this* runContext), release_external_libraries, KV_SEAM_REAL)          \
  /* ---- Values: the expression stack ---- */                                                                  \
  X(ot_reset_expr_stack, void(ob_this* context), reset_expr_stack, KV_SEAM_REAL)                                 \
  X(ot_free_expr_stack, void(ob_this* context), free_expr_stack, KV_SEAM_REAL)                                   \
  /* ---- Window runtime ---- */                                                                                 \
  /* Installs a dispatch handler and runs ob_run_dispatch_loop(context, 0, 0). */                               \
  X(fn_run_message_loop, std::int32_t(ob_this* context), run_message_loop,                                       \
    KV_SEAM_WEAK(FN_MainLoop, "the window layer is not in the program"))                                        \
  /* Destroys a runtime and its context (the deferred delete of a session). */                                  \
  X(fn_runtime_destroy, void(ob_this* context), runtime_destroy,                                                 \
    KV_SEAM_WEAK(FN_RuntimeDestroy, "the window layer is not in the program"))                                  \
  /* ---- Exception reports: the unhandled-exception filter ---- */                                             \
  /* info describes the exception (null for a C++ exception); place names the */                                \
  /* guard ("executeOneRequest 1" ...). The guard's handler always runs after. */                               \
  X(kv_handle_exception, void(kvp::ExceptionPointers* info, const char16_t* place), KV_HandleException,          \
    KV_SEAM_REAL)                                                                                                \
  /* ---- Random bits for GUIDs; false when none can be had ---- */                                             \
  X(random_bytes, bool(void* out, std::size_t size), random_bytes, KV_SEAM_REAL)                                 \
  /* ---- Library list ---- */                                                                                   \
  X(set_empty_liblist, void(ob_this* context), set_empty_liblist, KV_SEAM_REAL) /* an empty library list */     \
  X(free_liblist, void(ob_this* context), loader_free_liblist, KV_SEAM_REAL)    /* the list and its records */  \
  X(close_liblist, void(ob_this* context), loader_close_liblist, KV_SEAM_REAL)  /* drops the records' lists */  \
  /* ---- Group table and loader ---- */                                                                         \
  X(install_lookup_key, void(ob_this* context), install_lookup_key, KV_SEAM_REAL)                                \
  X(release_group_loader, void(ob_this* context), loader_release, KV_SEAM_REAL)                                  \
  X(free_group_table, void(ob_this* context), loader_free_table, KV_SEAM_REAL)                                   \
  X(grow_group_table, void(ob_this* context), loader_grow_table, KV_SEAM_REAL)                                   \
  /* The 16-bit id of a group's data, and the group data of an id for the */                                    \
  /* current-group stack (the table's reference when loaded, else a search). */                                 \
  X(group_id_of, std::uint16_t(void* groupData), loader_group_id, KV_SEAM_REAL)                                  \
  X(group_data_of_id, void*(ob_this* context, std::uint16_t groupId), loader_group_data, KV_SEAM_REAL)           \
  /* ---- Locked groups and garbage collection ---- */                                                          \
  X(clear_unlocked_groups, void(ob_this* context), ob_clear_unlocked_groups, KV_SEAM_REAL)                       \
  /* The set-up of each session's group variable values at the start of a run. */                              \
  X(init_locked_groups, void(ob_this* context), ob_init_locked_groups, KV_SEAM_REAL)                             \
  X(reset_locked_groups, void(ob_this* context), ob_reset_locked_groups, KV_SEAM_REAL)                           \
  X(run_garbage_collection, void(ob_this* context, std::int32_t force), run_collection, KV_SEAM_REAL)            \
  /* ---- Debug call stack, application information, runtime sessions ---- */                                   \
  /* The frames the debugger popped, freed with their values at the end of a run. */                            \
  X(empty_debug_stack, void(ob_this* context), empty_debug_stack, KV_SEAM_REAL)                                  \
  X(get_appl_info, void(ob_this* context), refresh_appl_info, KV_SEAM_REAL)                                      \
  /* Stops the runtime session of each session the run holds and forgets them. */                               \
  X(stop_runtime_sessions, void(ob_this* context), ob_stop_runtime_sessions, KV_SEAM_REAL)                       \
  /* ---- Prototype work table (the thread's own) ---- */                                                       \
  X(reset_prototype_table, void(), ob_reset_proto_work_table, KV_SEAM_REAL)                                      \
  /* ---- Session object ---- */                                                                                 \
  X(session_context_ends, void(ob_this* context), session_context_ends, KV_SEAM_REAL)                            \
  X(session_wants_release, bool(ob_this* context), session_wants_release, KV_SEAM_REAL)                          \
  /* ---- Values layer: value records of declarations ---- */                                                   \
  /* Makes a record the empty value of a declared type. */                                                      \
  X(ot_init_data_node, void(ob_this* context, OB_VALUE* record, std::uint16_t type, std::uint16_t style),        \
    ot_init_data_node, KV_SEAM_REAL)                                                                             \
  /* Frees the data a record holds in the session's pools, when it holds any. */                                \
  X(ot_free_pool_value, void(ob_this* context, OB_VALUE* record), free_pool_value, KV_SEAM_REAL)                 \
  /* Loads a library (reusing a loaded one) and finds an export, raising run-time */                            \
  /* error 20514 or 20515 and answering null when it cannot. */                                                 \
  X(ot_get_dll_funcptr_by_name, void*(ob_this* context, const char16_t* library, const char* function),          \
    dll_funcptr_by_name, KV_SEAM_REAL)                                                                           \
  /* ---- Interpreter: a script run-time error with one text argument (or none) ---- */                         \
  X(rt_error, void(ob_this* context, std::int32_t messageId, const char16_t* argument), raise_error,             \
    KV_SEAM_REAL)                                                                                                \
  /* ---- Classes of other groups ---- */                                                                       \
  /* Resolves a class reference in place (ob_class_indirect); 1 resolved, 0 not. */                             \
  X(class_indirect, std::int32_t(ob_this* context, void** groupData, std::uint16_t* classWord), class_indirect,  \
    KV_SEAM_REAL)                                                                                                \
  /* Builds a class's prototype vtable (ob_build_proto_vtable); 1 built. */                                     \
  X(build_proto_vtable, std::int32_t(ob_this* context, void* groupData, std::uint16_t classWord),                \
    build_proto_vtable, KV_SEAM_REAL)                                                                            \
  /* ---- Runtime-class invocation of instance routines ---- */                                                 \
  X(invoke_static,                                                                                               \
    std::int32_t(ob_this* context, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::uint16_t routine,            \
                 std::uint32_t argCount, OB_VALUE* args, OB_VALUE* result),                                      \
    invoke_routine, KV_SEAM_REAL)                                                                                \
  X(invoke_dynamic,                                                                                              \
    std::int32_t(ob_this* context, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::int32_t optional,            \
                 const char16_t* name, std::uint32_t argCount, OB_VALUE* args, OB_VALUE* result),                \
    invoke_dynamic, KV_SEAM_REAL)                                                                                \
  X(post_static,                                                                                                 \
    std::int32_t(ob_this* context, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::uint16_t routine,            \
                 std::uint32_t argCount, OB_VALUE* args),                                                        \
    post_static, KV_SEAM_REAL)                                                                                   \
  X(post_dynamic,                                                                                                \
    std::int32_t(ob_this* context, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::int32_t optional,            \
                 const char16_t* name, std::uint32_t argCount, OB_VALUE* args),                                  \
    post_dynamic, KV_SEAM_REAL)                                                                                  \
  /* ---- Window runtime: a field, or an item of an array field, written through a packet ---- */               \
  X(fn_field_update, void(ob_this* context, OB_OBJECT* instance, std::uint32_t field, std::uint32_t item),       \
    field_update, KV_SEAM_WEAK(FN_FieldUpdate, "the window layer is not in the program"))                       \
  X(fn_field_item_update, void(ob_this* context, OB_OBJECT* instance, std::uint32_t field, std::uint32_t item),  \
    field_item_update, KV_SEAM_WEAK(FN_FieldItemUpdate, "the window layer is not in the program"))              \
  /* ---- Report engine: the names a stored Rowpane object uses ---- */                                        \
  /* A new list of copies in the context's storage (the caller frees the names */                               \
  /* and the list); null when the engine cannot be asked. The default asks the */                               \
  /* engine through the window layer where it is linked. */                                                     \
  X(rp_resource_names, shlist*(ob_this* context, const char16_t* library, const char16_t* entry),                \
    rp_resource_names, KV_SEAM_WEAK(FN_RPResourceNames, "the window layer is not in the program"))              \
  /* ---- Window runtime: the control records of a throw-away instance ---- */                                  \
  /* Fills a zero-filled record from an instance of a user object (0x4080), a */                                \
  /* window (0x4085) or a control of the given system class: 1 filled, 0 not. */                                \
  /* The default reads through the window layer where it is linked and answers */                               \
  /* 0 without it. */                                                                                           \
  X(fn_field_get_record,                                                                                         \
    std::int32_t(ob_this* context, OB_OBJECT* instance, std::uint32_t systemClass, CTLDATA* record),             \
    field_get_record, KV_SEAM_WEAK(FN_FieldGetCtl, "the window layer is not in the program"))                   \
  /* The records of a window's, user object's or tab's controls, without */                                     \
  /* windows: the first, null for none, -1 when they could not be read. */                                      \
  X(fn_ctl_create_all, CTLDATA*(ob_this* context, OB_OBJECT* container), ctl_create_all,                         \
    KV_SEAM_WEAK(FN_CtlCreateAll, "the window layer is not in the program"))                                    \
  /* Releases what one record holds (the record's memory stays); frees a */                                     \
  /* sibling list with every subtree. */                                                                        \
  X(fn_ctl_free, void(ob_this* context, CTLDATA* record), ctl_free,                                              \
    KV_SEAM_WEAK(FN_CtlFree, "the window layer is not in the program"))                                         \
  X(fn_ctl_free_all, void(ob_this* context, CTLDATA* first), ctl_free_all,                                       \
    KV_SEAM_WEAK(FN_CtlFreeAll, "the window layer is not in the program"))

struct Seams {
  KV_OB_SEAMS(KV_SEAM_MEMBER)
};

// The defaults, and the table in force.
const Seams& default_seams();
const Seams& seams();
// Installs a table (null restores the defaults) and returns the one it
// replaces. The table must outlive its use; install before sessions start.
const Seams* install_seams(const Seams* table);
// What default_seams() and seams() answer, for a check read inline that
// compares an entry in force with its default. Such a check reads both
// entries each time, so that it sees a table edited in place after it was
// installed.
extern const Seams g_default_seams;
extern std::atomic<const Seams*> g_installed_seams;

}  // namespace kvvm::ob
