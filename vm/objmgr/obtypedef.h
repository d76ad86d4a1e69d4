#pragma once
// The type section of a group: the class table and the enumeration-name
// table (lookup-symbol blocks), two constant pools (names; prototype
// signatures), and the type table of slot records, type descriptors and
// class-definition records. Also the routine lists and prototype records
// that class bodies carry.
#include <cassert>
#include <cstdint>

#include "base/contracts/calls.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obpcode.h"
#include "vm/objmgr/obsymtab.h"

struct OB_GROUP_DATA;

// Slot kinds (bits 1-3 of the slot word).
enum : std::uint16_t {
  OB_SLOT_CLASS = 0,
  OB_SLOT_ENUM = 1,
  OB_SLOT_INIT_SOURCE = 2,
  OB_SLOT_INDIRECT = 3,
  OB_SLOT_VAR_BLOCK = 4,
  OB_SLOT_INHERITED = 5,
};
enum : std::uint16_t {
  OB_SLOT_DEFINED = 0x0001,
  OB_SLOT_HAS_PROTO_SOURCE = 0x0010,
  OB_SLOT_HAS_INSTVAR_SOURCE = 0x0020,
  OB_SLOT_HAS_SOURCE = 0x0080,
  OB_SLOT_AUTOINSTANTIATE = 0x0100,
};

// Class-definition words.
enum : int {
  OB_CDEF_ANCESTOR = 0,
  OB_CDEF_WITHIN = 1,
  OB_CDEF_PROTOS = 2,
  OB_CDEF_FUNCTIONS = 3,
  OB_CDEF_EVENTS = 4,
  OB_CDEF_EDIT_STAMP = 6,
  OB_CDEF_VTABLE = 8,
  OB_CDEF_N4 = 11,   // event-table records
  OB_CDEF_N6 = 12,   // own vtable records
  OB_CDEF_N16 = 13,  // indirect-attribute records
  OB_CDEF_N8 = 14,   // instance image fields
  OB_CDEF_FIRST_USER_FIELD = 15,
};

struct OB_SLOT {
  std::uint16_t word;
  std::uint16_t classWord;
  std::uint16_t w4;  // enumeration: value count; inherited: the secondary's class word there
  std::uint16_t w6;  // inherited: the primary's global indirect entry here
  std::uint32_t x8;
  std::uint32_t x12;
};

struct OB_CLASS_DEF {
  std::uint16_t w[16];
};

// A prototype record: 48 bytes, as stored.
struct OB_PROTOTYPE {
  std::uint32_t name;       // names pool; an event's name begins with "+"
  std::uint32_t signature;  // signature pool
  std::uint32_t args;       // signature pool: OB_PROTO_ARG records
  std::uint32_t alias;      // names pool, or 0xFFFF
  std::uint32_t library;    // names pool (kinds 2, 5, 6)
  std::uint16_t vtableId;
  std::uint16_t moduleId;
  std::uint16_t routineId;
  std::uint16_t systemNumber;
  std::uint16_t returnType;
  std::uint16_t bits;       // 0-7 argument count, 8 event, 9-11 kind, 12-13 access, 14-15 extra
  std::uint16_t eventId;
  std::uint16_t flags;      // 0 obsolete, 1 local, 3 external, 8-15 thrown count
  std::uint32_t reserved36;
  std::uint32_t reserved40;
  std::uint32_t thrown;     // names pool: 16-bit type words
};

struct OB_PROTO_ELEMENT {
  OB_PROTOTYPE* proto;
  std::uint32_t zero;
};

struct OB_ENUM_VALUE {
  std::uint32_t name;  // offset in the enumeration-name block's pool
  std::int16_t value;
  std::uint16_t spare;
};

struct OB_OWN_VTABLE_REC {
  std::uint16_t routine;
  std::uint16_t proto;
  std::uint16_t classWord;
};

struct OB_EVENT_REC {
  std::uint16_t eventId;
  std::uint16_t routine;
};

struct OB_INDATTR_REC {
  std::uint32_t a;
  std::uint32_t b;
  std::uint16_t c;
  std::uint16_t d;
  std::uint8_t rest[4];
};

struct OB_ROUTINE_RECORD {
  std::uint16_t inUse;
  std::uint16_t proto;
};

struct OB_ROUTINE_ENTRY {
  OB_ROUTINE_RECORD* record;
  OB_PCODE_BLOCK* pcode;
  OB_LOOKSYM locals;
  OB_CONPOOL* pool;
  char16_t* source;
  std::uint32_t sourceSize;
  // A routine read with its group keeps its stored records (p-code, locals,
  // constant pool) until its first use decodes them: pcode, locals and pool
  // are empty until then. Null once decoded. Reach entries through
  // ob_fetch_routine or routine_at, which decode.
  const std::uint8_t* stored;
  std::uint32_t storedSize;
};

struct OB_ROUTLIST {
  std::uint16_t slots;
  OB_ROUTINE_ENTRY* entries;
  std::uint32_t entryAlloc;
  std::uint32_t entryUsed;
  OB_ROUTINE_RECORD* records;
  std::uint32_t recordAlloc;
  std::uint32_t recordUsed;
  std::uint32_t growth;
  std::uint32_t inUse;
  // The stored records of the routines read with the list and not yet
  // decoded (one block of storedPool, freed with the list).
  kvstg_pool* storedPool;
  std::uint8_t* storedBytes;
};

struct OB_NATIVE_CLASS_OBJECT;

// The dispatch table of built-ins that a "getVtableInfo_" export hands out:
// entries {method id, handler}, entry 0 {0, null}, and per plain class of
// the group, in class order, an 18-byte descriptor of its run of entries
// [first, end). A handler takes the session and the argument count and
// answers 1 when done, 0 when it failed.
using OB_NATIVE_HANDLER = std::int32_t (*)(ob_this* session, std::uint32_t argCount);
struct OB_NATIVE_ENTRY {
  std::uint16_t methodId;
  OB_NATIVE_HANDLER handler;
};
struct __attribute__((packed)) OB_CLASS_DESCRIPTOR {
  std::uint16_t classId;  // the system type number
  std::uint32_t count;
  std::uint32_t first;
  std::uint32_t end;
  std::uint32_t zero;
};
static_assert(sizeof(OB_CLASS_DESCRIPTOR) == 18);
// The record the exports fill.
struct OB_VTABLE_INFO {
  const OB_NATIVE_ENTRY* functions;
  const OB_CLASS_DESCRIPTOR* descriptors;
  std::uint32_t groupIndex;
};

// One routine number of a class's prototype vtable.
struct OB_VTABLE_ENTRY {
  std::uint16_t routineId;
  std::uint16_t protoIndex;
  std::uint16_t groupId;
  std::uint16_t classWord;
};

struct OB_TYPE_DESCRIPTOR {
  char16_t* source;
  std::uint32_t sourceLength;
  OB_SLOT* slot;
  OB_CLASS_DEF* classDef;
  OB_LOOKSYM fields;        // the field table (second block of the body)
  OB_PROTO_ELEMENT* protoElements;
  OB_PROTOTYPE* protos;
  OB_LOOKSYM routineNames;  // the routine-name table (first block of the body)
  OB_ROUTLIST* routines;
  OB_VTABLE_ENTRY* protoVtable;
  OB_EVENT_REC* events;
  OB_OWN_VTABLE_REC* ownVtable;
  OB_INDATTR_REC* indattr;
  OB_VALUE* image;
  std::uint32_t perClass[6];
  std::int32_t minusOne;  // the first field number, -1 until counted
  std::uint16_t sixByte[3][3];
  OB_ENUM_VALUE* enumValues;
  OB_RUNTIME_CLASS* runtimeClass;
  void* defCache;
  std::uint32_t defCacheCount;
  void* defTable;
  std::uint32_t defTableCount;
  // Texts of the development environment: the prototype source and the
  // instance-variable source (the namespace declarations of a group's
  // forward-declaration holder), and the class's current event and function.
  char16_t* protoSource;
  std::uint32_t protoSourceLength;
  char16_t* instvarSource;
  std::uint32_t instvarSourceLength;
  std::uint16_t currentEvent;
  std::uint16_t currentFunction;
  // The "forward prototypes" text made from the class's functions.
  char16_t* forwardSource;
  std::uint32_t forwardSourceLength;
};

struct OB_TYPE_TABLE {
  std::uint16_t slotCapacity;
  std::uint16_t defCapacity;
  OB_SLOT* slots;
  OB_TYPE_DESCRIPTOR* descriptors;
  OB_CLASS_DEF* defs;
  std::uint32_t slotBytes, slotGrowBytes;
  std::uint32_t descriptorBytes, descriptorGrowBytes;
  std::uint32_t defBytes, defGrowBytes;
  std::uint32_t step;
  std::uint32_t used;
  std::uint32_t defsUsed;
};

struct OB_TYPEDEF {
  OB_LOOKSYM classTable;
  OB_LOOKSYM enumNames;
  OB_CONPOOL* names;
  OB_TYPE_TABLE* table;
  OB_CONPOOL* signatures;
};

extern "C" {

// ---- Type sections ------------------------------------------------------------------
KVVM_API OB_TYPEDEF* ob_init_typedef(ob_this* context, std::uint32_t classGrowth, std::uint32_t secondGrowth,
                                     kvstg_pool* pool);
KVVM_API OB_TYPE_TABLE* ob_init_type_descript(std::uint32_t step, ob_this* context, kvstg_pool* pool);
KVVM_API void ob_free_typedef(ob_this* context, OB_TYPEDEF* section);
KVVM_API std::uint16_t ob_add_type_descript(OB_GROUP_DATA* group, ob_this* context, std::uint16_t slotKind,
                                            std::uint16_t classWord);
KVVM_API void ob_del_type_descript(std::uint16_t number, OB_TYPEDEF* section);
KVVM_API OB_TYPEDEF* ob_typedef_read(ob_this* context, std::uint32_t step, OB_GROUP_DATA* group, kvstg_pool* pool);
KVVM_API std::uint32_t ob_typedef_write(ob_this* context, OB_GROUP_DATA* group);

// ---- Routine lists ------------------------------------------------------------------
KVVM_API OB_ROUTLIST* ob_init_routlist(ob_this* context, std::uint32_t growth, kvstg_pool* pool);
KVVM_API std::uint32_t ob_reserve_routines(ob_this* context, OB_ROUTLIST* list, std::uint32_t n, kvstg_pool* pool);
KVVM_API std::uint16_t ob_add_routine(ob_this* context, OB_ROUTLIST* list, std::uint16_t kind,
                                      std::uint16_t proto, kvstg_pool* pool);
KVVM_API void ob_del_routine(ob_this* context, OB_ROUTINE_ENTRY* entry);
KVVM_API void ob_del_routlist(ob_this* context, OB_ROUTLIST* list);
KVVM_API std::int32_t ob_clear_routlist_pcode(ob_this* context, OB_ROUTLIST* list);
KVVM_API std::uint32_t ob_routlist_write(ob_this* context, OB_ROUTLIST* list);
KVVM_API OB_ROUTLIST* ob_routlist_read(ob_this* context, std::uint32_t growth, kvstg_pool* pool);

}  // extern "C"

namespace kvvm::ob {

// A writer of a routine entry's own fields (its p-code block, constant pool,
// source or stored records) moves the change mark of its local table: what
// an activation copies from the entry is kept while that mark stands.
inline void routine_changed(OB_ROUTINE_ENTRY* routine) {
  if (routine) table_changed(routine->locals.lookup);
}

// The descriptor of a present class word of the group (class number below
// the class table's count, entry in use, a direct or inherited entry with a
// descriptor), or null.
OB_TYPE_DESCRIPTOR* type_descriptor(OB_GROUP_DATA* group, std::uint16_t classWord);
// The class-table entry of a class word, or null.
OB_LOOKUP_ENTRY* class_entry(OB_GROUP_DATA* group, std::uint16_t classWord);
// type_descriptor of the class whose class-table entry of the group that is.
OB_TYPE_DESCRIPTOR* entry_descriptor(OB_GROUP_DATA* group, const OB_LOOKUP_ENTRY* entry);
// ob_class_indirect and then type_descriptor of the class it resolves to
// (group and class word updated when it resolves): the descriptor, or null.
// A class of the group's own is read from its class-table entry once.
OB_TYPE_DESCRIPTOR* class_descriptor(ob_this* context, OB_GROUP_DATA** group, std::uint16_t* classWord);

// Whether a routine read with its group still waits for its first use.
inline bool routine_undecoded(const OB_ROUTINE_ENTRY& e) {
  return __atomic_load_n(&e.stored, __ATOMIC_ACQUIRE) != nullptr;
}
// The routine of list index n with its records decoded; null past the list's
// slots or when a stored routine cannot be decoded now (no memory).
OB_ROUTINE_ENTRY* routine_at(OB_ROUTLIST* list, std::uint32_t n);
// A debug build's check that a routine handed in was reached through
// ob_fetch_routine or routine_at.
inline void expect_decoded(const OB_ROUTINE_ENTRY* e) {
  assert(!e || !routine_undecoded(*e));
  (void)e;
}

// Reference kinds of class entries (style bits 6-7).
constexpr std::uint16_t kRefDirect = 0;
constexpr std::uint16_t kRefGlobalIndirect = 1;
constexpr std::uint16_t kRefInherited = 2;
inline std::uint16_t ref_kind(std::uint16_t style) { return (style >> 6) & 3; }
inline std::uint16_t slot_kind(std::uint16_t word) { return (word >> 1) & 7; }

}  // namespace kvvm::ob
