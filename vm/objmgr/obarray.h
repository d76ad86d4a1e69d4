#pragma once
// Script arrays: the array definition that declarations carry, native
// arrays (bounded: one block with the items in line; unbounded: items in a
// dynamic block array that grows by whole blocks and never moves an item),
// index arithmetic, the text form of bounds, and array constants in a
// group's constant pool.
#include <cstdint>

#include "base/memory/kvstg.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obsymtab.h"

struct OB_NARRAY;
struct OB_DYNARRAY;

// Called for each new item (or element); 0 stops the initialisation.
using OB_ITEM_INIT = std::int32_t (*)(ob_this* context, void* owner, void* item);

// An array definition: packed word (bits 0-13 dimensions, 14-15 kind: 0
// unbounded), element style, then {lower, upper} per dimension.
struct OB_ARRAYDEF {
  std::uint16_t packed;
  std::uint16_t elemStyle;
  std::int32_t bounds[1];
};

struct OB_DYNARRAY {
  ob_this* alloc_obthis;
  kvstg_pool* alloc_subpool;
  std::uint16_t elementSize;
  std::uint16_t blockSize;
  std::uint32_t usedSize;
  std::uint32_t numBlocks;
  OB_ITEM_INIT init;
  OB_NARRAY* owner;
  std::uint8_t** blocks;
};

// The array value. The bound pairs follow the header; a bounded array's
// items (and its word array) follow the bounds in the same block.
struct OB_NARRAY {
  std::uint16_t elemGroupId;  // 0xFFFF for a simple element type
  std::uint16_t elemType;
  std::uint16_t kind;         // 0 bounded, 1 unbounded
  std::uint16_t elemStyle;    // bit 0: the array's own null flag
  std::uint32_t count;        // bounded arrays
  std::uint16_t itemSize;
  std::uint16_t dims;
  OB_ITEM_INIT init;
  void* items;                // bounded: the first item; unbounded: OB_DYNARRAY*
  void* words;                // bounded: the word array or null; unbounded: OB_DYNARRAY* or null
  std::uint16_t ownsItemData;
  std::uint16_t reserved;
  std::int32_t bounds[1];
};

enum : std::uint16_t {
  OB_NARRAY_BOUNDED = 0,
  OB_NARRAY_UNBOUNDED = 1,
};
constexpr std::uint16_t OB_DYNARRAY_BLOCK = 10;
constexpr std::int32_t OB_E_OUTOFMEMORY = static_cast<std::int32_t>(0x8007000Eu);

extern "C" {

// ---- Definitions ------------------------------------------------------------------
KVVM_API void ob_set_arraydef(ob_this* context, OB_ARRAYDEF* def, std::uint16_t dims, std::uint16_t kind,
                              const std::int32_t* bounds);
// 0, or 0x8007000E with *out null.
KVVM_API std::int32_t ob_alloc_arraydef(ob_this* context, OB_ARRAYDEF** out, const OB_ARRAYDEF* source);
KVVM_API std::uint32_t ob_get_array_len(ob_this* context, const OB_ARRAYDEF* def);
KVVM_API std::uint32_t ob_array_calc_index(ob_this* context, std::uint16_t dims, const std::int32_t* bounds,
                                           const std::int32_t* subscripts, std::uint32_t* length);
KVVM_API std::uint32_t ob_array_linear_index(ob_this* context, const OB_NARRAY* array,
                                             const std::int32_t* subscripts);
// "[]", "[10]", "[0 TO 4]", "[10, 2 TO 3]" in the compile sub-pool; the caller frees it.
KVVM_API char16_t* ob_array_bounds_text(ob_this* context, std::uint16_t dims, const std::int32_t* bounds,
                                        std::int32_t unbounded);

// ---- Native arrays ----------------------------------------------------------------
KVVM_API OB_NARRAY* ob_narray_create_static(ob_this* context, kvstg_pool* pool, std::uint32_t count,
                                            std::uint16_t elemGroupId, std::uint16_t elemType,
                                            std::uint16_t itemSize, std::uint16_t dims, const std::int32_t* bounds,
                                            std::uint16_t elemStyle, std::int32_t wordArray, std::int32_t ownsItemData,
                                            OB_ITEM_INIT init);
KVVM_API OB_NARRAY* ob_narray_create_dynamic(ob_this* context, kvstg_pool* pool, std::uint16_t elemGroupId,
                                             std::uint16_t elemType, std::uint16_t itemSize, std::uint16_t elemStyle,
                                             std::int32_t wordArray, std::int32_t ownsItemData, OB_ITEM_INIT init);
KVVM_API std::uint32_t ob_narray_count(ob_this* context, const OB_NARRAY* array);
KVVM_API void ob_narray_free(ob_this* context, OB_NARRAY* array);
KVVM_API void ob_narray_clear(ob_this* context, OB_NARRAY* array);
KVVM_API OB_NARRAY* ob_narray_duplicate(ob_this* context, kvstg_pool* pool, OB_NARRAY* array);
// The item of a 0-based index (an unbounded array grows with extend), or null.
KVVM_API void* ob_narray_item(ob_this* context, OB_NARRAY* array, std::uint32_t index, std::int32_t extend);
KVVM_API std::int32_t ob_array_item_init_callback(ob_this* context, void* array, void* item);
KVVM_API std::int32_t ob_array_varinfo_nullval(ob_this* context, const OB_NARRAY* array);
KVVM_API void ob_array_set_varinfo_nullval(ob_this* context, OB_NARRAY* array, std::int32_t flag);
KVVM_API OB_NARRAY* ob_init_array(ob_this* context, const OB_ARRAYDEF* def, OB_GROUP_DATA* group,
                                  std::uint16_t elemType, std::int32_t initItems);
KVVM_API void ob_remove_array_data(ob_this* context, OB_NARRAY* array, std::int32_t nullFlag);
KVVM_API void ob_reset_array_items(ob_this* context, OB_NARRAY* array, std::int32_t clear);
// 1 done (or nothing to do), 0 when the constant cannot be stored, else the failing status.
KVVM_API std::int32_t ob_array_to_constant(ob_this* context, OB_GROUP_DATA* group, OB_VALUE* record);
KVVM_API void ob_array_from_constant(ob_this* context, OB_VALUE* record, std::uint16_t groupId);
KVVM_API void ob_init_array_field(void* instance, OB_GROUP_DATA* group, OB_VALUE* record);

// ---- Dynamic block arrays -----------------------------------------------------------
KVVM_API OB_DYNARRAY* ob_dynarray_create(ob_this* context, kvstg_pool* pool, std::uint16_t elementSize,
                                         std::uint16_t blockSize, OB_ITEM_INIT init, OB_NARRAY* owner);
KVVM_API void* ob_dynarray_index(ob_this* context, OB_DYNARRAY* array, std::uint32_t index, std::int32_t extend);
KVVM_API void ob_dynarray_grow(ob_this* context, OB_DYNARRAY* array, std::uint32_t size, std::int32_t init);
KVVM_API std::int32_t ob_dynarray_copy(ob_this* context, OB_DYNARRAY* destination, const OB_DYNARRAY* source);
KVVM_API void ob_dynarray_clear(ob_this* context, OB_DYNARRAY* array);
KVVM_API void ob_dynarray_free(ob_this* context, OB_DYNARRAY* array);
KVVM_API void ob_dynarray_dump(ob_this* context, const OB_DYNARRAY* array, const char16_t* title);

}  // extern "C"

namespace kvvm::ob {

// The array definition stored at a constant-pool offset, as a heap copy
// (KvHeap_free it), or null.
OB_ARRAYDEF* arraydef_from_pool(const OB_CONPOOL* pool, std::uint32_t offset);
// The same of a definition text whose room the caller has checked.
OB_ARRAYDEF* arraydef_from_text(const void* text);
// ob_init_array with the array's blocks in the pool given.
OB_NARRAY* array_of_definition(ob_this* context, kvstg_pool* pool, const OB_ARRAYDEF* def, OB_GROUP_DATA* group,
                               std::uint16_t type, std::int32_t initItems);
// A copy of an array whose items own copies of their data (in the lvalue
// sub-pool); the items' data of an array and the array freed.
OB_NARRAY* narray_copy(ob_this* context, OB_NARRAY* array);
void narray_release(ob_this* context, OB_NARRAY* array);
// Whether a value is a native array this runtime made.
bool is_narray(const void* array);
// Grows a block array to `size` elements that the caller writes at once, all
// of them, before anything reads the array: the new blocks are not zero-filled
// but for the last one's tail past `size`. False when memory runs out.
bool dynarray_grow_to_overwrite(ob_this* context, OB_DYNARRAY* array, std::uint32_t size);

}  // namespace kvvm::ob
