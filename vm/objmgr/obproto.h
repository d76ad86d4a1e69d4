#pragma once
// Prototypes: the declarations of a class's routines. The compiler declares
// them one by one into the calling thread's work table, which is then copied into
// the class. Texts live in the type section's two pools: names (an event's
// name begins with "+") and signatures (the signature texts and the
// argument records).
#include <cstdint>
#include <vector>

#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obtypedef.h"

// An argument record, 12 bytes in the signature pool.
struct OB_PROTO_ARG {
  std::uint32_t name;      // names pool, lower case; 0xFFFF without names
  std::uint32_t arrayDef;  // names pool: the array definition of an array argument
  std::uint16_t type;
  std::uint16_t flags;     // bit 0 array; bits 1-2 passing mode
};

// Passing modes (bits 1-2 of an argument's flags).
enum : std::uint16_t {
  OB_PASS_VALUE = 0,
  OB_PASS_REF = 1,
  OB_PASS_VARLIST = 2,
  OB_PASS_READONLY = 3,
};

// The declaration of one prototype.
struct OB_PROTO_DECL {
  const char16_t* name;  // without "+"
  std::int32_t event;
  std::uint16_t returnType;
  std::uint16_t moduleId;
  const OB_PROTO_ARG* args;
  std::uint16_t argCount;
  std::uint16_t kind;
  const char16_t* library;
  const char16_t* alias;
  std::uint16_t systemNumber;
  std::uint16_t extraBits;  // bits 14-15
  std::uint16_t access;
  std::int32_t obsolete;
  std::int32_t local;
  std::uint16_t eventId;
  std::int32_t external;
  const std::uint16_t* thrown;
  std::uint16_t thrownCount;
};

extern "C" {

// The work-table index, or 0xFFFF. Status 0 declared, 1 an equal prototype
// is there (its index is answered), 2 a pool refused a text.
KVVM_API std::uint16_t ob_type_proto_decl(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                          const OB_PROTO_DECL* decl, std::int32_t* status);
KVVM_API void ob_type_process_protos(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord);
KVVM_API void ob_reset_proto_work_table();
KVVM_API void ob_update_proto_mod_id(ob_this* context, std::uint16_t index, std::uint16_t moduleId);
KVVM_API void ob_update_proto_rout_id(ob_this* context, std::uint16_t index, std::uint16_t routineId);
// The signature text in the context's storage (the caller frees it), or null.
KVVM_API char16_t* ob_build_signature(ob_this* context, OB_GROUP_DATA* group, std::uint16_t returnType,
                                      const OB_PROTO_ARG* args, std::uint16_t argCount);
// The index of the prototype of that name (without case), event flag,
// return type and argument list in the work table, or 0xFFFF.
KVVM_API std::uint16_t ob_prototype_search(ob_this* context, OB_GROUP_DATA* group, const char16_t* name,
                                           std::int32_t event, std::uint16_t returnType, const OB_PROTO_ARG* args,
                                           std::uint16_t argCount);
KVVM_API std::uint32_t ob_protolist_write(ob_this* context, OB_TYPE_DESCRIPTOR* descriptor);
// Reads the class's prototype records (its class header gives their count)
// with their elements into the pool: 1, or 0 when the entry is short or
// memory runs out.
KVVM_API std::int32_t ob_protolist_read(ob_this* context, OB_TYPE_DESCRIPTOR* descriptor, kvstg_pool* pool);
// Declares a type's vtable (ob_type_declare_vtab, the ancestor given) with
// the prototype work table empty for the time, which is then as before; the
// class word, 0xC000 unchanged.
KVVM_API std::uint16_t ob_declare_external_event_type(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                                      std::uint16_t ancestor, std::int32_t* status);
// Refills the work table from the class's prototypes, leaving out the one
// of that name, event flag and argument list (none when name is null) and,
// with the skip flag, those whose bits 14-15 are 1: 0, or a failing status.
KVVM_API std::int32_t ob_type_reprocess_protos(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                               const char16_t* name, std::int32_t event, const OB_PROTO_ARG* args,
                                               std::uint16_t argCount, std::int32_t skip);
// Reprocess, declare, process: the new prototype's index (status as for
// ob_type_proto_decl).
KVVM_API std::uint16_t ob_type_proto_add(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                         const OB_PROTO_DECL* decl, std::int32_t* status);
// 1 when the prototype of that index left the class, else 0.
KVVM_API std::int32_t ob_type_proto_delete(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                           std::uint16_t index);

// Copies the prototype of a vtable slot of the source class (its own, not an
// inherited one) into the target class with a routine-name entry and no
// routine: the new prototype's index, or 0xFFFF (a duplicate gives status 1).
KVVM_API std::uint16_t ob_type_proto_clone(ob_this* context, OB_GROUP_DATA* source, std::uint16_t sourceClass,
                                           std::uint16_t vtableId, OB_GROUP_DATA* target, std::uint16_t targetClass,
                                           std::int32_t* status);
// Argument records from source texts (passing modes 0-3, array flags): 1 with
// the return type and the list (in the context's storage; the caller frees
// it), or 0 when a type is unknown or a name cannot be stored.
KVVM_API std::int32_t ob_create_proto_args(ob_this* context, std::uint16_t groupId, const char16_t* returnType,
                                           std::uint16_t count, const std::uint16_t* modes,
                                           const char16_t* const* types, const char16_t* const* names,
                                           const std::int32_t* arrays, std::uint16_t* returnWord,
                                           OB_PROTO_ARG** list);
// Class words of thrown types: 1 with the list (the caller frees it), or 0.
KVVM_API std::int32_t ob_create_proto_throws_list(ob_this* context, std::uint16_t groupId, std::uint16_t count,
                                                  const char16_t* const* names, std::uint16_t** list);

}  // extern "C"

struct OB_PROTO_NAME_INFO {
  std::uint16_t groupId;
  std::uint16_t classWord;
  std::uint16_t protoIndex;
  std::uint16_t vtableId;
  std::uint32_t event;
  const char16_t* name;       // without "+"
  const char16_t* className;
  std::uint32_t external;     // kinds 2 and 5
  std::uint32_t remote;       // kind 4
  std::uint16_t eventId;      // 0xFFFF for functions
  std::uint16_t returnType;
  const std::uint8_t* args;   // the stored argument records, or null
  std::uint32_t argCount;
};

extern "C" {

// Mode 0 functions, 1 events, 2 all; the ancestors' first when asked. The
// array is in the information sub-pool (the caller frees it).
KVVM_API OB_PROTO_NAME_INFO* ob_get_type_proto_names(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                                     std::int32_t mode, std::int32_t withAncestors,
                                                     std::int32_t localOnly, std::uint32_t* count,
                                                     std::int32_t* failed);
// The same without external functions (kinds 2 and 5).
KVVM_API OB_PROTO_NAME_INFO* ob_get_type_proto_names_for_ide(ob_this* context, OB_GROUP_DATA* group,
                                                             std::uint16_t classWord, std::int32_t mode,
                                                             std::int32_t withAncestors, std::int32_t localOnly,
                                                             std::uint32_t* count, std::int32_t* failed);

}  // extern "C"

namespace kvvm::ob {

// The work table, for tests and the class's copy.
std::uint32_t proto_work_count();
const OB_PROTOTYPE* proto_work_record(std::uint32_t index);
// The argument records of a stored prototype of the group (none when they
// cannot be read).
std::vector<OB_PROTO_ARG> proto_args(OB_GROUP_DATA* group, const OB_PROTOTYPE& prototype);
// One argument record of a stored prototype without copying the list: false
// when the index is past the count or the records cannot be read.
bool proto_arg(OB_GROUP_DATA* group, const OB_PROTOTYPE& prototype, std::uint32_t index, OB_PROTO_ARG* out);
// Whether an argument record stands for an array (its flag, or a name with "[").
bool proto_arg_is_array(OB_GROUP_DATA* group, const OB_PROTO_ARG& arg);

}  // namespace kvvm::ob
