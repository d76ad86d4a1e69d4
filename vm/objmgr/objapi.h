#pragma once
// The object manager's operations on the session context and on instances,
// arrays, references and global variables. The context itself is
// base/contracts/session.h.
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/contracts/session.h"
#include "base/contracts/values.h"
#include "vm/export.h"

extern "C" {

// Creation and teardown. The calling thread is bound to the new context;
// ob_mgr_terminate leaves the caller's own binding as it was unless the
// caller ends the context it is bound to.
KVVM_API ob_this* ob_mgr_init(ShDbgContext* trace, kvstg_context* storage);
KVVM_API ob_this* ob_mgr_init_ex(ShDbgContext* trace, kvstg_context* storage, const char16_t* vmLibraryName);
KVVM_API void ob_mgr_terminate(ob_this* context);
KVVM_API void ob_mgr_restart(ob_this* context);

KVVM_API std::int32_t ob_get_mode(ob_this* context);
KVVM_API std::int32_t ob_set_mode(ob_this* context, std::int32_t mode);
KVVM_API void ob_set_runtime(ob_this* context, std::int32_t on);

KVVM_API void ob_begin_run(ob_this* context);
KVVM_API void ob_end_run(ob_this* context);

// Runtime sessions held by a run: the library manager's runtime session of
// another session is started for the objects of the run's context and kept
// in the run's list, so that the end of the run (or the run's teardown)
// stops it and closes the libraries opened in it. 0; the library manager's
// error when the session cannot be started (one that already has a runtime
// session, the run's own among them, is not held).
KVVM_API std::int32_t ob_hold_runtime_session(ob_this* run, ob_this* session);
// Stops the runtime session of every session the run holds and forgets the list.
KVVM_API void ob_stop_runtime_sessions(ob_this* run);

// The lock of the context tree (the root's critical section), re-entrant.
KVVM_API ob_this* ob_enter_critical_section(ob_this* context);
KVVM_API void ob_leave_critical_section(ob_this* context);

KVVM_API shlist* ob_get_link_error_list(ob_this* context);
KVVM_API void ob_free_link_error_list(ob_this* context);

KVVM_API void ob_push_curr_group(ob_this* context, void* groupData);
KVVM_API void ob_pop_curr_group(ob_this* context, std::int32_t freeCell);

KVVM_API void ob_check_for_locked_menu(ob_this* context);

// Growable arrays. init sets an empty array (step 0 takes 15).
KVVM_API void ob_ptrarray_init(ob_ptrarray* array, std::uint32_t elementSize, std::uint32_t step,
                               kvstg_context* storage);
// The address of element index, the array grown (zero-filled) as needed; null
// when the array cannot grow.
KVVM_API void* ob_ptrarray_grow(ob_ptrarray* array, std::uint32_t index);
KVVM_API void ob_ptrarray_free(ob_ptrarray* array);

// A new GUID of 128 random bits: 0, or OB_E_FAIL with zeros when none can be made.
KVVM_API std::int32_t ob_new_guid(kvp::GUID* out);

// ---- Fields of instances ----
// A copy of the field's record into out; out is returned.
KVVM_API OT_DATA_NODE* ob_get_field(ob_this* context, OB_OBJECT* instance, std::uint32_t field, OT_DATA_NODE* out);
// Stores the record by the field's declared type: the instance's answer.
KVVM_API std::int32_t ob_set_field(ob_this* context, OB_OBJECT* instance, std::uint32_t field,
                                   const OT_DATA_NODE* value);
// Stores count records, fields first to first + count - 1, each as
// ob_set_field would and in that order, also past one the instance
// refuses: the first refusal's answer, else 0.
KVVM_API std::int32_t ob_set_fields(ob_this* context, OB_OBJECT* instance, std::uint32_t first,
                                    const OT_DATA_NODE* values, std::uint32_t count);
// The address of the field's record, without a range check.
KVVM_API OT_DATA_NODE* ob_get_field_data(ob_this* context, OB_OBJECT* instance, std::uint32_t field);
KVVM_API std::uint32_t ob_get_no_fields(ob_this* context, OB_OBJECT* instance);
KVVM_API std::uint16_t ob_get_first_user_field(ob_this* context, OB_OBJECT* instance);
KVVM_API OB_OBJECT* ob_get_parent_obinst(ob_this* context, OB_OBJECT* instance);
KVVM_API std::uint16_t ob_get_field_type(ob_this* context, OB_OBJECT* instance, std::uint32_t field);
KVVM_API std::int16_t ob_get_int_field(ob_this* context, OB_OBJECT* instance, std::uint32_t field);
KVVM_API std::uint16_t ob_get_uint_field(ob_this* context, OB_OBJECT* instance, std::uint32_t field);
KVVM_API std::uint8_t ob_get_byte_field(ob_this* context, OB_OBJECT* instance, std::uint32_t field);
KVVM_API std::int32_t ob_get_long_field(ob_this* context, OB_OBJECT* instance, std::uint32_t field);
KVVM_API std::uint32_t ob_get_ulong_field(ob_this* context, OB_OBJECT* instance, std::uint32_t field);
KVVM_API void ob_get_float_field(ob_this* context, OB_OBJECT* instance, std::uint32_t field, float* out);
KVVM_API void* ob_get_ptr_field(ob_this* context, OB_OBJECT* instance, std::uint32_t field);
KVVM_API OB_OBJECT* ob_get_inst_field(ob_this* context, OB_OBJECT* instance, std::uint32_t field);
// The array of an array field and its element count.
KVVM_API void* ob_get_array_field(ob_this* context, OB_OBJECT* instance, std::uint32_t field, std::uint32_t* count);
KVVM_API std::int32_t ob_set_int_field(ob_this* context, OB_OBJECT* instance, std::uint32_t field, std::int16_t value);
KVVM_API std::int32_t ob_set_uint_field(ob_this* context, OB_OBJECT* instance, std::uint32_t field,
                                        std::uint16_t value);
KVVM_API std::int32_t ob_set_long_field(ob_this* context, OB_OBJECT* instance, std::uint32_t field,
                                        std::int32_t value);
KVVM_API std::int32_t ob_set_ulong_field(ob_this* context, OB_OBJECT* instance, std::uint32_t field,
                                         std::uint32_t value);
KVVM_API std::int32_t ob_set_float_field(ob_this* context, OB_OBJECT* instance, std::uint32_t field, float value);
KVVM_API std::int32_t ob_set_ptr_field(ob_this* context, OB_OBJECT* instance, std::uint32_t field, void* value);
KVVM_API std::int32_t ob_set_array_field(ob_this* context, OB_OBJECT* instance, std::uint32_t field, void* array);
// Assigns an instance to a field with reference counting and marks the
// group of the instance's class changed.
KVVM_API void ob_set_obinst_field(ob_this* context, OB_OBJECT* instance, std::uint32_t field, OB_OBJECT* value);
KVVM_API void ob_set_underlying_object(ob_this* context, OB_OBJECT* instance, void* object);
KVVM_API void* ob_get_underlying_object(ob_this* context, OB_OBJECT* instance);

// ---- Array elements ----
// The element of a 0-based index (a dynamic array's index - 1 of its
// dynamic data); its type word in *type when asked.
KVVM_API OT_DATA_NODE* ob_array_index(ob_this* context, void* array, std::uint32_t index, std::uint16_t* type);
// The element of a 1-based index.
KVVM_API OT_DATA_NODE* ob_array_item(ob_this* context, void* array, std::uint32_t index);
KVVM_API std::uint32_t ob_array_get_index_from_subs(ob_this* context, void* array, const std::int32_t* subscripts);

// ---- References: a referrer is the place that holds the instance pointer ----
KVVM_API void ob_insert_instance_ref(ob_this* context, OB_OBJECT* instance, void** referrer);
KVVM_API void ob_insert_inst_ref_dbg(ob_this* context, OB_OBJECT* instance, void** referrer, const char* file,
                                     std::uint32_t line);
KVVM_API void ob_insert_local_inst_ref_dbg(ob_this* context, OB_OBJECT* instance, void** referrer, const char* file,
                                           std::uint32_t line);
// Drops the referrer's entry; the instance is destroyed at its last entry
// unless it is in use (current, on the runtime-instance stack, set aside,
// the return value, or on the expression stack below the call being made).
KVVM_API void ob_clear_instance_ref(ob_this* context, void** referrer);
KVVM_API void ob_clear_instance_ref_no_del(ob_this* context, void** referrer);
KVVM_API void ob_update_back_reference(ob_this* context, void** oldReferrer, void** newReferrer);
KVVM_API std::int32_t ob_object_reference_count(ob_this* context, OB_OBJECT* instance);
KVVM_API std::int32_t ob_is_instance_in_use(ob_this* context, OB_OBJECT* instance);

// ---- Global and shared variables ----
KVVM_API OT_DATA_NODE* ob_local_global_lv(ob_this* context, OB_GROUP_DATA* group, std::uint16_t index);
KVVM_API OT_DATA_NODE* ob_shared_global_lv(ob_this* context, OB_GROUP_DATA* group, std::uint16_t index);
// Out {packet, the variable's style with reference kind 2, its type}: the type.
KVVM_API std::uint16_t ob_local_global_refpkt(ob_this* context, OT_DATA_NODE* out, OB_GROUP_DATA* group,
                                              std::uint16_t index);
KVVM_API std::uint16_t ob_shared_global_refpkt(ob_this* context, OT_DATA_NODE* out, OB_GROUP_DATA* group,
                                               std::uint16_t index);
KVVM_API OT_DATA_NODE* ob_shared_lv(ob_this* context, OB_GROUP_DATA* group, std::uint16_t index);
KVVM_API std::uint16_t ob_shared_refpkt(ob_this* context, OT_DATA_NODE* out, OB_GROUP_DATA* group,
                                        std::uint16_t index);

// ---- Classes and types ----
KVVM_API std::int32_t obIsClassAutoinstantiate(ob_this* context, std::uint32_t classHandle);
KVVM_API std::int32_t ob_is_class_enum(ob_this* context, std::uint32_t classHandle);
KVVM_API std::int32_t ob_validate_type_name(ob_this* context, std::uint16_t groupId, const char16_t* name);
KVVM_API std::int32_t ob_convert_chararray_to_string(ob_this* context, OT_DATA_NODE* record);

}  // extern "C"

// The records that ob_set_long_field, ob_set_ulong_field and ob_set_int_field
// store, for writing several fields at once through ob_set_fields.
constexpr std::uint16_t OB_LONG_FIELD_STYLE = 0x1D00;
constexpr std::uint16_t OB_INT_FIELD_STYLE = 0x0500;

// Fills a record with one 16-byte store: an instance's setField copies the
// record whole, and a 16-byte load of a record stored member by member
// cannot take the stores' data on its way and waits for them to reach the
// cache.
inline void ob_put_record(OT_DATA_NODE* place, std::uintptr_t value, std::uint16_t style, std::uint16_t type) {
  if constexpr (sizeof(OT_DATA_NODE) == 16 && sizeof(std::uintptr_t) == 8 &&
                std::endian::native == std::endian::little) {
    using Words = std::uint64_t __attribute__((vector_size(16)));
    const Words words{value, style | (std::uint64_t{type} << 16)};
    std::memcpy(static_cast<void*>(place), &words, sizeof *place);
  } else {
    *place = OT_DATA_NODE{value, style, type};
  }
}
