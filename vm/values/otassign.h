#pragma once
// Storing a value of one kind into a value record: numbers held in pool
// blocks, blobs (fitted to a declared length), instances (with reference
// counting), arrays and any values. The record gives up what it owned.
#include <cstdint>

#include "vm/values/ottools.h"

extern "C" {

KVVM_API void ot_assign_lvalue_double(ob_this* s, OT_DATA_NODE* r, double value, std::int32_t null);
KVVM_API void ot_assign_lvalue_longlong(ob_this* s, OT_DATA_NODE* r, std::int64_t value, std::int32_t null);
// The decimal is rounded to the record's declared fraction digits (a copy
// is rounded: the caller's decimal is left as it is).
KVVM_API void ot_assign_lvalue_dec(ob_this* s, OT_DATA_NODE* r, const SHDEC* value, std::int32_t null);
// The record takes the blob over (a blob of declared length gets a fitted copy).
KVVM_API void ot_assign_lvalue_blob(ob_this* s, OT_DATA_NODE* r, void* blob, std::int32_t null);
// The record drops its old instance and registers as a holder of the new one.
KVVM_API void ot_assign_lvalue_obinst(ob_this* s, OT_DATA_NODE* r, void* instance, std::int32_t null);
// The record's old array is freed and the record takes the new one.
KVVM_API void ot_assign_lvalue_array(ob_this* s, OT_DATA_NODE* r, void* array, std::int32_t null);
KVVM_API void ot_assign_lvalue_any(ob_this* s, OT_DATA_NODE* r, const OT_DATA_NODE* source,
                                   std::uint16_t declaredType);

}  // extern "C"

// ---- Places of instance fields, and stores through reference packets ----
extern "C" {

// The field's record, or null (a null instance raises "Null object reference").
KVVM_API OT_DATA_NODE* ot_get_field_lv(ob_this* s, void* instance, std::uint32_t field);
// The record of a 0-based item of an array field, or null.
KVVM_API OT_DATA_NODE* ot_get_field_item_lv(ob_this* s, void* instance, std::uint32_t field, std::uint32_t item);
KVVM_API void* ot_get_nested_obinst(ob_this* s, void* instance);

// Stores through a packet: kind 0 into the record it names, kind 1 through
// the instance's setField, kind 2 into the item of the field's array; kinds
// 1 and 2 then call the packet's update notifier. Other kinds store nothing.
KVVM_API void ot_assign_ref_int(ob_this* s, void* packet, std::int16_t value, std::int32_t null);
KVVM_API void ot_assign_ref_uint(ob_this* s, void* packet, std::uint16_t value, std::int32_t null);
KVVM_API void ot_assign_ref_bool(ob_this* s, void* packet, std::int16_t value, std::int32_t null);
KVVM_API void ot_assign_ref_char(ob_this* s, void* packet, char16_t value, std::int32_t null);
KVVM_API void ot_assign_ref_byte(ob_this* s, void* packet, std::uint8_t value, std::int32_t null);
KVVM_API void ot_assign_ref_long(ob_this* s, void* packet, std::int32_t value, std::int32_t null);
KVVM_API void ot_assign_ref_ulong(ob_this* s, void* packet, std::uint32_t value, std::int32_t null);
KVVM_API void ot_assign_ref_float(ob_this* s, void* packet, float value, std::int32_t null);
KVVM_API void ot_assign_ref_double(ob_this* s, void* packet, double value, std::int32_t null);
KVVM_API void ot_assign_ref_longlong(ob_this* s, void* packet, std::int64_t value, std::int32_t null);
KVVM_API void ot_assign_ref_dec(ob_this* s, void* packet, const SHDEC* value, std::int32_t null);
// The text, date or time block is taken over.
KVVM_API void ot_assign_ref_string(ob_this* s, void* packet, char16_t* value, std::int32_t null);
KVVM_API void ot_assign_ref_date(ob_this* s, void* packet, void* value, std::int32_t null);
KVVM_API void ot_assign_ref_time(ob_this* s, void* packet, void* value, std::int32_t null);
KVVM_API void ot_assign_ref_datetime(ob_this* s, void* packet, void* value, std::int32_t null);
KVVM_API void ot_assign_ref_blob(ob_this* s, void* packet, void* value, std::int32_t null);
KVVM_API void ot_assign_ref_enum(ob_this* s, void* packet, std::int16_t value, std::int32_t null, std::uint16_t type);
KVVM_API void ot_assign_ref_array(ob_this* s, void* packet, void* array, std::int32_t null, std::uint16_t elemType);
KVVM_API void ot_assign_ref_any(ob_this* s, void* packet, const OT_DATA_NODE* source, std::uint16_t declaredType);

}  // extern "C"

extern "C" {

// The checked store of an instance into a record whose class type is read in
// the group: the instance's class must be assignable to it (else "Cannot
// assign object of type %s to variable of type %s" and the error call's
// answer), an auto-instantiated class stores a copy; 1 when stored.
KVVM_API std::int32_t ot_assign_obinst_checked(ob_this* s, OT_DATA_NODE* r, void* instance, std::int32_t null,
                                               std::uint16_t groupId);
// Through a packet: the checked store for kinds 0 and 2 (its answer), setField
// for kind 1 (1).
KVVM_API std::int32_t ot_assign_ref_obinst(ob_this* s, void* packet, void* instance, std::int32_t null,
                                           std::uint16_t type);
// A new instance of the packet's type (or of the named class, looked up in
// the packet's group) stored through the packet; null when none was made.
KVVM_API void* ot_create_obinst_at_lval(ob_this* s, void** packet, std::uint32_t unused, std::int32_t flag);
KVVM_API void* ot_create_obinst_with_name(ob_this* s, void** packet, std::uint32_t unused, const char16_t* name,
                                          std::int32_t flag);

}  // extern "C"

extern "C" {

// The general store of the interpreter and the variable interface: the
// source's value goes into the target record, converted to the target's
// type; a class-typed target (read in the group) checks the instance's class
// when check is non-zero. 1 when stored, else the failed check's answer.
KVVM_API std::int32_t ot_set_lvalue(ob_this* s, std::uint16_t groupId, OT_DATA_NODE* target, OT_DATA_NODE* source,
                                    std::int32_t check);

}  // extern "C"

namespace kvvm::ot {

// The record a reference packet's place holds now: kind 0 the record it
// names, kind 1 the instance's field, any other kind the item of the field's
// array; null when there is none.
OT_DATA_NODE* packet_record(ob_this* s, const void* packet);
// The record's value as a decimal in *out (ot_get_dec_value without the
// block it makes); false for a null record.
bool read_dec(ob_this* s, const OT_DATA_NODE* r, SHDEC* out);

}  // namespace kvvm::ot

// ---- Variables for native code ----
extern "C" {

// The global variable of that name now references the instance (as a
// strong holder): 1, or 0 when no such global exists.
KVVM_API std::int32_t ot_assign_global_var_obinst(ob_this* s, const char16_t* name, void* instance);

// The value record of a variable (a by-reference argument gives the place
// its packet names), owned by the variable; null when there is none.
KVVM_API OT_DATA_NODE* ot_get_local_var(ob_this* s, std::uint16_t groupId, std::uint16_t index);
KVVM_API OT_DATA_NODE* ot_get_shared_var(ob_this* s, std::uint16_t groupId, std::uint16_t index);
// Stores the source into the variable by the general store (its data passes
// to the place): 1, or 0 when there is no routine, group or instance.
KVVM_API std::int32_t ot_set_local_var(ob_this* s, std::uint16_t index, OT_DATA_NODE* source);
KVVM_API std::int32_t ot_set_shared_var(ob_this* s, std::uint16_t groupId, std::uint16_t index,
                                        OT_DATA_NODE* source);
KVVM_API std::int32_t ot_set_obinst_var(ob_this* s, void* instance, std::uint32_t field, OT_DATA_NODE* source);
// Item numbers count from 1.
KVVM_API std::int32_t ot_set_local_array_item(ob_this* s, std::uint16_t index, std::uint32_t item,
                                              OT_DATA_NODE* source);
KVVM_API std::int32_t ot_set_shared_array_item(ob_this* s, std::uint16_t groupId, std::uint16_t index,
                                               std::uint32_t item, OT_DATA_NODE* source);
KVVM_API std::int32_t ot_set_obinst_array_item(ob_this* s, void* instance, std::uint32_t field, std::uint32_t item,
                                               OT_DATA_NODE* source);

}  // extern "C"
