#pragma once
// Group locks, the instances of a group, and garbage collection: which
// groups a session keeps locked, marking what the running code, the
// strongly held instances and the group variables reach, sweeping the
// instances nothing reaches and removing the groups nothing uses. Also the
// flat operations on runtime instances of any kind.
#include <cstdint>

#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/objapi.h"

struct OB_GROUP_ENTRY;

extern "C" {

// ---- Locks ----------------------------------------------------------------------------------
KVVM_API std::int32_t ob_lock_group(ob_this* context, std::uint16_t id, std::int32_t write);
KVVM_API std::int32_t ob_lock_group_readwrite(ob_this* context, std::uint16_t id);
KVVM_API std::int32_t ob_unlock_group(ob_this* context, std::uint16_t id);
KVVM_API std::int32_t ob_unlock_group_readlock(ob_this* context, std::uint16_t id);
KVVM_API std::int32_t ob_is_group_locked(ob_this* context, std::uint16_t id);
KVVM_API std::int32_t ob_is_group_write_locked(ob_this* context, std::uint16_t id);
KVVM_API std::int32_t ob_is_group_unlocked(ob_this* context, std::uint16_t id);
KVVM_API std::int32_t ob_is_any_group_locked(ob_this* context);
KVVM_API std::int32_t ob_get_group_lock_count(ob_this* context);
// 1 when another group locked for reading (mode 'R') or for writing (any
// other mode) has a principal class that is an ancestor of the group's
// principal class (the ancestor question) or a descendant of it (the
// descendant question); 0 otherwise, and for a group that cannot be had.
KVVM_API std::int32_t ob_is_ancestor_locked(ob_this* context, std::uint16_t id, std::int32_t mode);
KVVM_API std::int32_t ob_is_descendent_locked(ob_this* context, std::uint16_t id, std::int32_t mode);

// ---- Clearing ---------------------------------------------------------------------------------
KVVM_API void ob_clear_unlocked_groups(ob_this* context);
KVVM_API void ob_clear_all_other_unlocked_groups(ob_this* context, std::uint16_t id);
KVVM_API void ob_reset_locked_groups(ob_this* context);
// At the start of a run: the variables of every bound group whose values are
// not set up yet (the locked groups, and the groups a run-time session bound
// before its run) are set up for the run (ob_init_group_var_values).
KVVM_API void ob_init_locked_groups(ob_this* context);

// ---- Instances of a group and collection ------------------------------------------------------
KVVM_API void ob_destroy_group_instances(ob_this* context, OB_GROUP_DATA* group);
KVVM_API std::int32_t ob_run_garbage_collection(ob_this* context, std::int32_t force);
// Whether ob_run_garbage_collection would return at once, whatever it is
// asked: the run-time switch is off, or a collection is under way.
inline bool ob_collection_idle(const ob_this* context) { return !context->runtimeSwitch || context->collectionBusy; }
KVVM_API void ob_mark_group_in_use(ob_this* context, OB_GROUP_DATA* group);
KVVM_API void ob_mark_value_used(ob_this* context, const OT_DATA_NODE* value);
KVVM_API void ob_mark_object_references_in_stacks(ob_this* context);
KVVM_API void ob_mark_group_if_on_call_stack(ob_this* context, OB_GROUP_DATA* group);

// ---- Runtime instances of any kind ------------------------------------------------------------
KVVM_API OB_RUNTIME_CLASS* ob_get_obinst_class_ref(OB_OBJECT* instance);
KVVM_API std::uint16_t ob_get_obinst_class_num(ob_this* context, OB_OBJECT* instance, OB_GROUP_DATA** group);
KVVM_API OB_OBJECT* ob_get_primary_rtinst(ob_this* context, OB_OBJECT* instance);
// 1 when the instance was destroyed; a failed destructor keeps it.
KVVM_API std::int32_t ob_destroy_rtinst(ob_this* context, OB_OBJECT* instance);
KVVM_API std::int32_t ob_is_rtinst_autoinstantiate(ob_this* context, OB_OBJECT* instance);
// 1 for the same instance, else 0 (structure instances compare through the
// value layer once it compares structures).
KVVM_API std::int32_t ob_object_compare(ob_this* context, OB_OBJECT* a, OB_OBJECT* b);
// The instance itself when nothing holds it, else a new copy (null when none
// could be made).
KVVM_API OB_OBJECT* ob_copy_rtinst(ob_this* context, OB_OBJECT* instance);
KVVM_API std::int32_t ob_invoke_static(OB_OBJECT* instance, OB_RUNTIME_CLASS* cls, std::uint16_t routine,
                                       std::uint32_t argCount, OT_DATA_NODE* args, OT_DATA_NODE* result);
KVVM_API std::int32_t ob_invoke_dynamic(OB_OBJECT* instance, OB_RUNTIME_CLASS* cls, std::int32_t optional,
                                        const char16_t* name, std::uint32_t argCount, OT_DATA_NODE* args,
                                        OT_DATA_NODE* result);
KVVM_API std::int32_t ob_invoke_staticAsync(OB_OBJECT* instance, OB_RUNTIME_CLASS* cls, std::uint16_t routine,
                                            std::uint32_t argCount, OT_DATA_NODE* args);
KVVM_API std::int32_t ob_invoke_dynamicAsync(OB_OBJECT* instance, OB_RUNTIME_CLASS* cls, std::int32_t optional,
                                             const char16_t* name, std::uint32_t argCount, OT_DATA_NODE* args);

}  // extern "C"

namespace kvvm::ob {

// While a collection on this thread marks for the context: the fields of
// the class's image whose records may refer to an instance, in order. Those
// are the fields declared of an object type, of any, as arrays or as
// reference packets; a field of any other type keeps the simple type its
// class declares whatever is stored into it. False at any other time, and
// for a class with too many such fields: then every field is read.
// The class keeps the list it learns (its markFields, from its pool).
bool fields_to_mark(const ob_this* context, const OB_RUNTIME_CLASS* cls, const std::uint16_t** fields,
                    std::uint32_t* count);
// Drops the list fields_to_mark learnt for the class: its image is another.
void forget_fields_to_mark(ob_this* context, OB_RUNTIME_CLASS* cls);

// From the first mark of a collection on this thread to the end of its
// sweep, the count of each group's listed instances that the marking
// marked: an instance of the context in its group's list whose used mark
// marking set is counted (counted_mark), and one that leaves the list
// marked is taken off again (uncounted_mark), so that the count never
// exceeds the listed instances that are marked. A group whose count is its
// number of instances holds none for the sweep to collect.
void counted_mark(const ob_this* context, std::uint16_t groupId);
void uncounted_mark(const ob_this* context, std::uint16_t groupId);
// A group entry whose instance list is made or dropped while marks are
// counted: its count no longer holds.
void forget_marks(const ob_this* context, const OB_GROUP_ENTRY* entry);

}  // namespace kvvm::ob
