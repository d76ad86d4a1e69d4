#pragma once
// Which objects of the application's libraries must be compiled, and in
// which order, answered from the compiled entries already there: the
// ordered compile list (dependencies first, each with its reason), the full
// compile list of a rebuild, and the hierarchy list of the objects of one
// kind with their ancestors first.
#include <cstdint>

#include "base/containers/shhash.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/objapi.h"

// Compile states.
enum : std::uint32_t {
  OB_CMP_INHERITED = 0,
  OB_CMP_REFERENCE = 1,
  OB_CMP_VERSION = 2,
  OB_CMP_PARTIALLY_BUILT = 3,
  OB_CMP_DONTCOMPILE = 4,
  OB_CMP_DEFERRED = 5,
};

// Flags of the ordered compile list.
enum : std::uint32_t {
  OB_CMPLIST_VERSION_FLAG = 1,  // an object is OB_CMP_VERSION
  OB_CMPLIST_PARTIAL_FLAG = 2,  // an object is OB_CMP_PARTIALLY_BUILT
};

struct OB_CMPLIST_NODE {
  char16_t* entry;
  char16_t* library;
  char16_t* key;  // "<library> <entry>"
  std::uint32_t state;
  std::uint32_t time;  // the latest change time of the object and the classes it uses
};

// An element of the compile lists: a library and a source entry name.
struct OB_CMPLIST_PAIR {
  char16_t* library;
  char16_t* entry;
};

struct OB_HIERLIST_ITEM {
  char16_t* name;  // the entry name without extension
  ob_class_hndl handle;
  std::uint32_t ancestor;  // index of the ancestor's item, 0xFFFF when not in the list
};

struct OB_HIERLIST_NODE {
  char16_t* key;
  std::uint32_t index;
};

extern "C" {

// how: 0 normal; 1 every object forced, with the Rowpane sources; other
// values normal with the Rowpane sources.
KVVM_API OB_CMPLIST_PAIR* ob_build_ordered_compile_list(ob_this* context, std::int32_t how, std::uint32_t* count,
                                                        std::uint32_t* flags);
KVVM_API void ob_free_ordered_compile_list(ob_this* context, OB_CMPLIST_PAIR* list, std::uint32_t count);
// Deletes the compiled entries of the libraries and lists every source entry.
KVVM_API OB_CMPLIST_PAIR* ob_build_compile_list(ob_this* context, std::uint32_t* count);
// Object types 0x4080 user object, 0x4081 application, 0x4085 window, 0x40AF menu.
KVVM_API OB_HIERLIST_ITEM* ob_build_hierarchy_list(ob_this* context, std::uint32_t* count, std::uint16_t objectType);
KVVM_API void ob_free_hierarchy_list(ob_this* context, OB_HIERLIST_ITEM* list, std::uint32_t count);

// Callbacks of the two hash tables; the clear callbacks take the storage
// context as their argument and answer 1.
KVVM_API void* ob_get_cmplist_hash_key(void* node);
KVVM_API std::int32_t ob_clear_cmplist_hash_node(void* node, void* storage);
KVVM_API void* ob_get_hierlist_hash_key(void* node);
KVVM_API std::int32_t ob_clear_hierlist_hash_node(void* node, void* storage);

}  // extern "C"

namespace kvvm::ob {

// The name the trace gives a state ("OB_CMP_VERSION", ..., "<unknown>").
const char16_t* compile_state_name(std::uint32_t state);
// Whether a global variable reference of that name is looked for in the
// application object (the five names every object has are not).
bool checks_global_variable(const char16_t* name);

}  // namespace kvvm::ob
