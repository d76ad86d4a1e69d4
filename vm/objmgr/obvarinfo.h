#pragma once
// What the debugger shows of variables and fields: one record per variable
// or field (its number, name, type, value, access and flags, and the
// debugger's watch on it), the fields of an instance, single fields and the
// special names "this" and "parent", and the address of the value a record
// describes, on which a watch is set.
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

}  // extern "C"
