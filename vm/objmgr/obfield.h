#pragma once
// The fields of a class and what is built from them: declaring, finding,
// renaming and deleting fields, field numbers through the ancestors, field
// information, the instance image (the initial value records every new
// instance copies), the prototype vtable and the event table, and class
// promotion (a class of another group made known in a group).
//
// Field entries are lookup entries of the class's field table. Flags: bit 1
// indirect (no storage), bit 2 constant, bit 3 redeclaration of an
// ancestor's field; bits 4-5 read access, 6-7 write access. Style: bits
// 14-15 access code, 13 array, 10-12 storage style, 9 instance variable,
// 8 in use.
#include <cstdint>

#include "base/containers/shlist.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obtypedef.h"

enum : std::uint16_t {
  OB_FIELD_INDIRECT = 0x0002,
  OB_FIELD_CONSTANT = 0x0004,
  OB_FIELD_REDECLARED = 0x0008,
  OB_FIELD_NO_STORAGE = 0x000E,
  OB_STYLE_INSTVAR = 0x0200,
};

// Field information flags.
enum : std::uint32_t {
  OB_FINFO_CONSTANT = 0x01,
  OB_FINFO_INDIRECT = 0x02,
  OB_FINFO_WRITABLE = 0x04,
  OB_FINFO_READABLE = 0x08,
  OB_FINFO_INHERITED = 0x10,
  OB_FINFO_SYSTEM = 0x20,
};

struct OB_FIELD_INFO {
  const char16_t* name;
  OB_VALUE value;
  std::uint16_t declaringGroupId;
  std::uint16_t groupId;
  std::uint16_t declaringClass;
  const void* arrayDef;  // the array definition of an array field, or null
  std::int32_t access;
  std::int32_t readAccess;
  std::int32_t writeAccess;
  std::uint32_t flags;
  const char16_t* setRoutine;
  const char16_t* getRoutine;
  const char16_t* moreNames[3];
};

extern "C" {

// ---- Declaring and finding fields --------------------------------------------------------
KVVM_API std::uint16_t ob_type_field_decl(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                          const char16_t* name, std::uint16_t style, std::uint16_t flags,
                                          std::uint16_t type, void* arrayDef, std::int32_t* alreadyDeclared,
                                          std::int32_t* status);
KVVM_API std::int32_t ob_type_field_add(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                        const char16_t* name, std::uint16_t type);
KVVM_API void ob_type_field_delete(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                   const char16_t* name);
KVVM_API std::int32_t ob_type_field_rename(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                           const char16_t* oldName, const char16_t* newName);
KVVM_API std::uint16_t ob_type_field_search(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                            const char16_t* name, std::uint16_t* type, std::uint16_t* fieldNumber);
// The field number, or 0xFFFF; status 2 the class does not resolve, 3 not accessible.
KVVM_API std::uint16_t ob_type_field_ref(ob_this* context, OB_GROUP_DATA** group, std::uint16_t* classWord,
                                         const char16_t* name, OB_GROUP_DATA* callerGroup,
                                         std::uint16_t callerClass, std::uint16_t* type, std::int32_t* isArray,
                                         std::uint16_t* flags, std::int32_t* status);
KVVM_API OB_FIELD_INFO* ob_get_type_field_info(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                               std::uint32_t* count, std::int32_t* status, std::int32_t forImage);
KVVM_API void ob_free_type_field_info(ob_this* context, OB_FIELD_INFO* info);
KVVM_API void ob_set_field_init_value(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                      std::uint16_t symbol, void* value);
KVVM_API OB_VALUE* ob_get_field_init_value(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                           std::uint16_t symbol);
KVVM_API void ob_type_field_clear_instvars(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord);
KVVM_API void ob_convert_fields_to_const(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord);
KVVM_API std::uint32_t ob_field_decl_indattr_funcs(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                                   std::uint16_t symbol, const void* block, std::uint16_t count);
KVVM_API const void* ob_field_get_indattr_funcs(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                                std::uint16_t symbol, std::uint16_t* count);
KVVM_API OB_LOOKSYM* ob_get_field_symtab(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord);
// 1 when assigning the field needs an update notification: a field of the
// class's nearest system class (the class itself for a system class) that
// descends from "application", "graphicobject", "graxis" or "grdispattr".
KVVM_API std::int32_t ob_field_requires_update_notification(ob_this* context, OB_GROUP_DATA* group,
                                                            std::uint16_t classWord, std::uint32_t field);

// ---- Instance image, vtable -----------------------------------------------------------------
// 0, the field information's status, or 1 when an array could not be stored.
KVVM_API std::int32_t ob_build_instance_image(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord);
// 1 built, 0 when the class's prototypes cannot be had.
KVVM_API std::int32_t ob_build_proto_vtable(ob_this* context, OB_GROUP_DATA* group, OB_TYPE_DESCRIPTOR* descriptor);
// The class's own vtable entries as stored records (count in the class header): 1, or 0.
KVVM_API std::int32_t ob_extract_own_vtable(ob_this* context, OB_GROUP_DATA* group, OB_TYPE_DESCRIPTOR* descriptor);
// A loaded class's vtable from its stored own records over a copy of its
// ancestor's: 1, or 0 when the ancestor cannot be had.
KVVM_API std::int32_t ob_init_class_vtable(ob_this* context, OB_GROUP_DATA* group, OB_TYPE_DESCRIPTOR* descriptor);
// ob_init_class_vtable for every plain class of a loaded group: 1, or 0 when one failed.
KVVM_API std::int32_t ob_init_group_classes(ob_this* context, OB_GROUP_DATA* group);
// The prototype index of a routine id among the vtable entries of a class, or 0xFFFF.
KVVM_API std::uint16_t ob_vtable_proto_of_routine(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                                  std::uint16_t routineId);

// ---- Through the ancestors -------------------------------------------------------------------
KVVM_API std::int32_t ob_reset_class_fields(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord);
KVVM_API std::int32_t ob_count_ancestor_fields(ob_this* context, OB_GROUP_DATA* group, OB_TYPE_DESCRIPTOR* descriptor);
KVVM_API std::int32_t ob_find_ancestor_field(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                             const char16_t* name, std::uint16_t type, OB_GROUP_DATA* typeGroup,
                                             std::uint16_t style, std::int32_t* instanceMark, std::int32_t* found);
KVVM_API std::uint16_t ob_field_lookup(ob_this* context, OB_GROUP_DATA* queried, OB_GROUP_DATA** group,
                                       std::uint16_t* classWord, const char16_t* name, std::int32_t relation,
                                       std::int32_t* depth, shlist* qualifiers, std::uint16_t* type,
                                       std::int32_t* isArray, std::uint16_t* flags, OB_VALUE** value,
                                       std::uint16_t* symbol, std::int32_t* status);
KVVM_API std::uint16_t ob_promote_class(ob_this* context, OB_GROUP_DATA* source, std::uint16_t type,
                                        OB_GROUP_DATA* target, shlist* qualifiers, std::int32_t* status);
KVVM_API std::uint16_t ob_declare_actual_inherited_class(ob_this* context, OB_GROUP_DATA* group,
                                                         const char16_t* primary, const char16_t* name,
                                                         std::uint16_t within, std::int32_t* status);


// ---- Types that an ancestor in another group names --------------------------------------------
// 0, 2 when a class cannot be resolved, or the first failing status.
KVVM_API std::int32_t ob_set_inherited_field_types(OB_GROUP_DATA* group, std::uint16_t classWord,
                                                   std::uint16_t ancestor, ob_this* context);
// The structure classes of the ancestor's group (the context of the calling thread).
KVVM_API std::int32_t ob_set_inherited_struct_types(OB_GROUP_DATA* group, std::uint16_t classWord,
                                                    std::uint16_t ancestor);
KVVM_API std::int32_t ob_make_type_local(ob_this* context, OB_GROUP_DATA* group, std::uint16_t declaredClass,
                                         OB_GROUP_DATA* ancestorGroup, std::uint16_t type,
                                         const char16_t* ancestorPrimary);
KVVM_API std::int32_t ob_process_inherited_field_type(ob_this* context, OB_GROUP_DATA* group,
                                                      std::uint16_t declaredClass, OB_GROUP_DATA* ancestorGroup,
                                                      std::uint16_t type, const char16_t* ancestorPrimary);
// The class's vtable, then (with an ancestor) the ancestor's field and
// structure types made known in the group: the vtable build's answer
// without ancestor, else the types' status (also in *status).
KVVM_API std::int32_t ob_type_declare_vtab(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                           std::uint16_t ancestor, std::int32_t* status);
KVVM_API std::int32_t ob_restore_inherited_type(ob_this* context, const char16_t* oldName, OB_GROUP_DATA* group,
                                                std::uint16_t classWord);

}  // extern "C"

namespace kvvm::ob {

// The seam form of ob_build_proto_vtable (a class word of the group).
std::int32_t build_proto_vtable(ob_this* context, void* group, std::uint16_t classWord);
// Releases the data an image built here holds by pointer (arrays, copied values).
void release_image_values(ob_this* context, OB_TYPE_DESCRIPTOR* descriptor);
// Whether the undeclared-routine warning is on (KV_WARNING_FOR_NODECLARATION).
bool nodeclaration_warning();

}  // namespace kvvm::ob
