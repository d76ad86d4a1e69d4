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
// prototype vtable (ob_build_proto_vtable), clearing and resetting the
// groups, garbage collection and the window layer's notifiers of written
// fields (FN_FieldUpdate, FN_FieldItemUpdate, wherever it is linked).
//
// Seams that still stand for work not built, and what each waits for:
//   init_locked_groups      the set-up of group variable values at the start
//                           of a run: the group's own block serves the run.
//   empty_debug_stack       the debug call stack: no frame is pushed yet.
//   stop_runtime_sessions   the runtime-session holders: none are made yet.
#include <cstddef>
#include <cstdint>

#include "platform/sync/guard.h"
#include "vm/objmgr/objapi.h"

struct OT_DATA_NODE;
using OB_VALUE = OT_DATA_NODE;
struct OB_RUNTIME_CLASS;
struct shlist;
struct CTLDATA;
class OB_OBJECT;

namespace kvvm::ob {

struct Seams {
  // ---- Run engine: thread binding and task slots ----
  void (*rt_add_task)(ob_this* context);  // binds a context to the calling thread
  void (*rt_free_task)();                 // clears the calling thread's binding
  ob_this* (*rt_get_current_this)();
  void (*rt_set_current_this)(ob_this* context);
  void (*rt_move_thread)(ob_this* context);  // binds and clears the four task slots
  void (*rt_clear_thread)();                 // clears all five slots
  void (*rt_release_external_libraries)(ob_this* runContext);

  // ---- Values: the expression stack ----
  void (*ot_reset_expr_stack)(ob_this* context);
  void (*ot_free_expr_stack)(ob_this* context);

  // ---- Window runtime ----
  // Installs a dispatch handler and runs ob_run_dispatch_loop(context, 0, 0).
  std::int32_t (*fn_run_message_loop)(ob_this* context);
  // Destroys a runtime and its context (the deferred delete of a session).
  void (*fn_runtime_destroy)(ob_this* context);

  // ---- Exception reports: the unhandled-exception filter ----
  // info describes the exception (null for a C++ exception); place names the
  // guard ("executeOneRequest 1" ...). The guard's handler always runs after.
  void (*kv_handle_exception)(kvp::ExceptionPointers* info, const char16_t* place);

  // ---- Random bits for GUIDs; false when none can be had ----
  bool (*random_bytes)(void* out, std::size_t size);

  // ---- Library list ----
  void (*set_empty_liblist)(ob_this* context);  // an empty library list
  void (*free_liblist)(ob_this* context);       // the list and its records
  void (*close_liblist)(ob_this* context);      // drops the records' cached lists

  // ---- Group table and loader ----
  void (*install_lookup_key)(ob_this* context);
  void (*release_group_loader)(ob_this* context);
  void (*free_group_table)(ob_this* context);
  void (*grow_group_table)(ob_this* context);
  // The 16-bit id of a group's data, and the group data of an id for the
  // current-group stack (the table's reference when loaded, else a search).
  std::uint16_t (*group_id_of)(void* groupData);
  void* (*group_data_of_id)(ob_this* context, std::uint16_t groupId);

  // ---- Locked groups and garbage collection ----
  void (*clear_unlocked_groups)(ob_this* context);
  void (*init_locked_groups)(ob_this* context);
  void (*reset_locked_groups)(ob_this* context);
  void (*run_garbage_collection)(ob_this* context, std::int32_t force);

  // ---- Debug call stack, application information, runtime sessions ----
  void (*empty_debug_stack)(ob_this* context);
  void (*get_appl_info)(ob_this* context);
  void (*stop_runtime_sessions)(ob_this* context);  // stops and destroys each holder

  // ---- Prototype work table (process-wide) ----
  void (*reset_prototype_table)();

  // ---- Session object ----
  void (*session_context_ends)(ob_this* context);
  bool (*session_wants_release)(ob_this* context);

  // ---- Values layer: value records of declarations ----
  // Makes a record the empty value of a declared type.
  void (*ot_init_data_node)(ob_this* context, OB_VALUE* record, std::uint16_t type, std::uint16_t style);
  // Frees the data a record holds in the session's pools, when it holds any.
  void (*ot_free_pool_value)(ob_this* context, OB_VALUE* record);
  // Loads a library (reusing a loaded one) and finds an export, raising run-time
  // error 20514 or 20515 and answering null when it cannot.
  void* (*ot_get_dll_funcptr_by_name)(ob_this* context, const char16_t* library, const char* function);
  // ---- Interpreter: a script run-time error with one text argument (or none) ----
  void (*rt_error)(ob_this* context, std::int32_t messageId, const char16_t* argument);

  // ---- Classes of other groups ----
  // Resolves a class reference in place (ob_class_indirect); 1 resolved, 0
  // not.
  std::int32_t (*class_indirect)(ob_this* context, void** groupData, std::uint16_t* classWord);
  // Builds a class's prototype vtable (ob_build_proto_vtable); 1 built.
  std::int32_t (*build_proto_vtable)(ob_this* context, void* groupData, std::uint16_t classWord);

  // ---- Runtime-class invocation of instance routines ----
  std::int32_t (*invoke_static)(ob_this* context, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::uint16_t routine,
                                std::uint32_t argCount, OB_VALUE* args, OB_VALUE* result);
  std::int32_t (*invoke_dynamic)(ob_this* context, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance,
                                 std::int32_t optional, const char16_t* name, std::uint32_t argCount,
                                 OB_VALUE* args, OB_VALUE* result);
  std::int32_t (*post_static)(ob_this* context, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::uint16_t routine,
                              std::uint32_t argCount, OB_VALUE* args);
  std::int32_t (*post_dynamic)(ob_this* context, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::int32_t optional,
                               const char16_t* name, std::uint32_t argCount, OB_VALUE* args);

  // ---- Window runtime: a field, or an item of an array field, written through a packet ----
  void (*fn_field_update)(ob_this* context, OB_OBJECT* instance, std::uint32_t field, std::uint32_t item);
  void (*fn_field_item_update)(ob_this* context, OB_OBJECT* instance, std::uint32_t field, std::uint32_t item);

  // ---- Report engine: the names a stored Rowpane object uses ----
  // A new list of copies in the context's storage (the caller frees the
  // names and the list); null when the engine cannot be asked. The default
  // asks the engine through the window layer where it is linked.
  shlist* (*rp_resource_names)(ob_this* context, const char16_t* library, const char16_t* entry);

  // ---- Window runtime: the control records of a throw-away instance ----
  // Fills a zero-filled record from an instance of a user object (0x4080),
  // a window (0x4085) or a control of the given system class: 1 filled, 0
  // not. The default reads through the window layer where it is linked and
  // answers 0 without it.
  std::int32_t (*fn_field_get_record)(ob_this* context, OB_OBJECT* instance, std::uint32_t systemClass,
                                      CTLDATA* record);
  // The records of a window's, user object's or tab's controls, without
  // windows: the first, null for none, -1 when they could not be read.
  CTLDATA* (*fn_ctl_create_all)(ob_this* context, OB_OBJECT* container);
  // Releases what one record holds (the record's memory stays); frees a
  // sibling list with every subtree.
  void (*fn_ctl_free)(ob_this* context, CTLDATA* record);
  void (*fn_ctl_free_all)(ob_this* context, CTLDATA* first);
};

// The defaults, and the table in force.
const Seams& default_seams();
const Seams& seams();
// Installs a table (null restores the defaults) and returns the one it
// replaces. The table must outlive its use; install before sessions start.
const Seams* install_seams(const Seams* table);

}  // namespace kvvm::ob
