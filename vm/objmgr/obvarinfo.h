#pragma once
// What the debugger shows of variables and fields: one record per variable
// or field (its number, name, type, value, access and flags, and the
// debugger's watch on it): the locals of the running routine, the shared
// and global variables of a group, the fields of an instance or of a class,
// single variables and fields and the special names "this" and "parent",
// and the address of the value a record describes, on which a watch is set.
#include <cstdint>

#include "vm/export.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/ottools.h"

struct RT_WATCHPOINT;

struct OB_VAR_INFO {
  std::uint16_t index;  // fields: the number in the instance image; 0xFFFF constant or indirect
  const char16_t* name;
  std::uint16_t groupId;
  std::uint16_t type;
  OT_DATA_NODE value;
  const char16_t* enumItem;
  std::uint32_t access;
  std::uint32_t readAccess;
  std::uint32_t writeAccess;
  std::uint32_t flags;  // OB_VINFO_*
  const char16_t* setRoutine;
  const char16_t* getRoutine;
  void* owner;  // fields: the instance; variables: the symbol table
  RT_WATCHPOINT* watch;
  std::uint32_t itemFlag;    // set by the caller for a watch on one array item
  std::uint32_t itemNumber;  // zero-based
  const char16_t* moreNames[3];
};

enum : std::uint32_t {
  OB_VINFO_CONSTANT = 0x01,
  OB_VINFO_INDIRECT = 0x02,
  OB_VINFO_WRITABLE = 0x04,
  OB_VINFO_READABLE = 0x08,
  OB_VINFO_INHERITED = 0x10,
  OB_VINFO_SYSTEM = 0x20,
  OB_VINFO_INSTVAR = 0x40,
  OB_VINFO_FIELD = 0x80,
};

extern "C" {

// ---- Variables ----
// Arrays of records (in the information sub-pool, of exactly the records
// filled; null with count 0 for none). Reference packets are followed: a
// by-reference variable shows the value it designates.
// The locals of the routine the context is executing.
KVVM_API OB_VAR_INFO* ob_get_local_var_info(ob_this* context, std::uint32_t* count);
// A group's shared variables in use (wantShared) and the globals its table
// holds (wantGlobal), described as private; null without touching the count
// when the group cannot be found.
KVVM_API OB_VAR_INFO* ob_get_shared_var_info(ob_this* context, std::uint16_t groupId, std::int32_t wantShared,
                                             std::int32_t wantGlobal, std::uint32_t* count);
// Those of a group's variables whose declared type is the type word or a
// class descending from it, with their declared access.
KVVM_API OB_VAR_INFO* ob_get_shared_vars_of_class(ob_this* context, std::uint16_t groupId, std::int32_t wantShared,
                                                  std::int32_t wantGlobal, std::uint16_t type, std::uint32_t* count);
// Single variables by name, or null.
KVVM_API OB_VAR_INFO* ob_named_local_var_info(ob_this* context, const char16_t* name);
KVVM_API OB_VAR_INFO* ob_named_shared_var_info(ob_this* context, std::uint16_t groupId, const char16_t* name);
KVVM_API OB_VAR_INFO* ob_named_global_var_info(ob_this* context, const char16_t* name);

// ---- Fields of a class (group id low half, class word high half) ----
// The instance variables visible from a plain class, and all its fields,
// described with their declared values; null with count 0 for other classes.
KVVM_API OB_VAR_INFO* ob_get_instance_field_info(ob_this* context, std::uint32_t classHandle, std::uint32_t* count);
KVVM_API OB_VAR_INFO* ob_get_class_field_info(ob_this* context, std::uint32_t classHandle, std::uint32_t* count);
// The names of the class's object-reference fields whose class descends
// from the ancestor class, with their type words through *types (both
// arrays of count elements in the information sub-pool; null for none).
// Filter 0 all such fields, 1 instance variables only, 2 the others.
KVVM_API const char16_t** ob_fetch_fields_of_class(ob_this* context, std::uint32_t classHandle,
                                                   std::uint16_t ancestor, std::int32_t filter, std::uint16_t** types,
                                                   std::uint32_t* count);
KVVM_API const char16_t** ob_get_fields_of_class(ob_this* context, std::uint32_t classHandle, std::uint16_t ancestor,
                                                 std::uint16_t** types, std::uint32_t* count);

// ---- Fields of an instance ----
// The fields of an instance with their values; the first leaves out names
// beginning with U+0001. omit non-zero leaves out constant and indirect
// fields; otherwise they are described without the instance, numbered 0xFFFF.
// The array (in the information sub-pool) holds a record per field.
KVVM_API OB_VAR_INFO* ob_get_obinst_field_info(ob_this* context, OB_OBJECT* instance, std::uint32_t* count,
                                               std::int32_t omit);
KVVM_API OB_VAR_INFO* ob_get_obinst_all_field_info(ob_this* context, OB_OBJECT* instance, std::uint32_t* count,
                                                   std::int32_t omit);
// A field of an instance by name (without regard to case), neither constant nor indirect.
KVVM_API OB_VAR_INFO* ob_named_field_info(ob_this* context, OB_OBJECT* instance, const char16_t* name);
// "this" or "parent" of the running instance.
KVVM_API OB_VAR_INFO* ob_named_special_var_info(ob_this* context, const char16_t* name);
KVVM_API RT_WATCHPOINT* ob_get_info_watchpoint(ob_this* context, const OB_VAR_INFO* record);
// The value record a record describes, or null.
KVVM_API OT_DATA_NODE* ob_var_info_value_ptr(ob_this* context, const OB_VAR_INFO* record);
// The value of an indirect field that a record describes: its get routine's
// result (run by name on the instance; an enumeration value of the system
// group gets the record's item name), or, without a get routine, a null
// value of the declared type in the compile sub-pool. Null when the routine
// could not run.
KVVM_API OT_DATA_NODE* ob_get_indirect_obdata(ob_this* context, OB_OBJECT* instance, OB_VAR_INFO* record);

}  // extern "C"
