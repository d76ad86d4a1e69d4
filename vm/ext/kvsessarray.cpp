// The session's arrays: creation (bounded and unbounded, of simple types and
// of objects), length and shape, and typed access to items by index list.
//
// Bounds cross the interface as {upper, lower} per dimension; the value
// layer keeps {lower, upper}. Items of a bounded array are numbered with the
// first dimension varying fastest.
#include <cstddef>
#include <vector>

#include "base/memory/kvstg.h"
#include "vm/ext/kvsession.h"
#include "vm/ext/kvtyped.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obtypes.h"
#include "vm/values/otarray.h"
#include "vm/values/otassign.h"

namespace kvvm::ext {

namespace {

OB_NARRAY* narray(KVArray array) { return static_cast<OB_NARRAY*>(array); }

// The item number of an index list, or -1 when it designates no item. An
// unbounded array takes the one index counted from 1; with grow, any index
// from 1 on is taken (the array grows to reach it).
std::int64_t item_number(ob_this* c, OB_NARRAY* a, const std::int32_t* index, bool grow) {
  // narray passes a null handle through unchanged, so this test also covers callers that hand over
  // an array without checking it.
  if (!a || !index) return -1;
  if (a->kind == OB_NARRAY_UNBOUNDED) {
    if (index[0] < 1) return -1;
    // A read has to stay within the current count: with 3 items, index 3 gives item 2 and index 4
    // gives -1. With grow set the count is not consulted, so index 4 gives item 3.
    if (!grow && static_cast<std::uint32_t>(index[0]) > ob_narray_count(c, a)) return -1;
    return index[0] - 1;
  }
  std::int64_t number = 0;
  // Going from the last dimension down to the first is what makes the first vary fastest. With
  // bounds 1 to 3 and 1 to 4, index (2, 3) gives 2 after the second dimension and then 2 * 3 + 1 =
  // 7, among items 0 to 11.
  for (int d = a->dims - 1; d >= 0; --d) {
    const std::int32_t lower = a->bounds[2 * d], upper = a->bounds[2 * d + 1];
    if (index[d] < lower || index[d] > upper) return -1;
    // The extent is worked out in 64 bits, because upper - lower + 1 can exceed 32 bits when the
    // bounds lie far apart.
    number = number * (static_cast<std::int64_t>(upper) - lower + 1) + (index[d] - lower);
  }
  return number;
}

OT_DATA_NODE* item_for_read(ob_this* c, KVArray array, const std::int32_t* index) {
  const std::int64_t n = item_number(c, narray(array), index, false);
  return n < 0 ? nullptr : static_cast<OT_DATA_NODE*>(ob_narray_item(c, narray(array), static_cast<std::uint32_t>(n), 0));
}

// Passes grow to item_number and 1 to ob_narray_item, so an unbounded array may be addressed past
// its present count. A bounded array is still held to its bounds, and an index outside them gives
// null.
OT_DATA_NODE* item_for_write(ob_this* c, KVArray array, const std::int32_t* index) {
  const std::int64_t n = item_number(c, narray(array), index, true);
  return n < 0 ? nullptr : static_cast<OT_DATA_NODE*>(ob_narray_item(c, narray(array), static_cast<std::uint32_t>(n), 1));
}

// {lower, upper} pairs from the interface's {upper, lower}; empty on a bad bound.
std::vector<std::int32_t> value_layer_bounds(std::uint16_t dims, const KVArrayBound* bounds) {
  std::vector<std::int32_t> out;
  if (!dims || !bounds) return out;
  for (std::uint16_t d = 0; d < dims; ++d) {
    // A dimension with upper below lower spoils the whole list, and callers read an empty result
    // as failure. Equal bounds are accepted and make a dimension of one item. {5, 1} followed by
    // {3, 0} comes out as 1, 5, 0, 3.
    if (bounds[d].upper < bounds[d].lower) return {};
    out.push_back(bounds[d].lower);
    out.push_back(bounds[d].upper);
  }
  return out;
}

}  // namespace

OT_DATA_NODE* item_of(ob_this* c, KVArray array, const std::int32_t* index) { return item_for_read(c, array, index); }

// Returns null, with nothing created, when the bounds are refused or the item count is above
// 0x7FFFFFFF. The type is a simple type's word, so the class handle is made with OB_NO_GROUP.
KVArray CKV_Session::NewBoundedSimpleArray(std::uint16_t type, std::uint16_t dims, const KVArrayBound* bounds) {
  const std::vector<std::int32_t> b = value_layer_bounds(dims, bounds);
  if (b.empty()) return nullptr;
  std::uint64_t count = 1;
  // The item count is the product of the extents: 1 to 3 by 0 to 4 gives 3 * 5 = 15.
  for (std::uint16_t d = 0; d < dims; ++d) count *= static_cast<std::uint64_t>(b[2 * d + 1] - b[2 * d] + 1);
  if (count > 0x7FFFFFFF) return nullptr;
  const std::uint32_t handle = ob_make_class_hndl(OB_NO_GROUP, type);
  void* array = ot_array_create_bounded(context_, static_cast<std::uint32_t>(count), handle, 0, dims, b.data());
  if (!array) return nullptr;
  // The cell ties the array to the current local frame. CKV_Session::mark_used walks the frame's
  // cells, so the array counts as used while the frame holds it.
  if (OT_DATA_NODE* cell = cell_in_frame()) {
    *cell = OT_DATA_NODE{ot_word(array), kPointerArrayStyle, type};
  }
  return array;
}

namespace {
// Items of an array of any start null, held by pointer.
std::int32_t init_any_item(ob_this* c, void* array, void* item) {
  // The ordinary initializer runs first. Then just the storage bits of the style are replaced, so
  // what it set in the other style bits stays.
  ob_array_item_init_callback(c, array, item);
  auto* r = static_cast<OT_DATA_NODE*>(item);
  r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_STORAGE) | kPointerNullStyle);
  return 1;
}
}  // namespace

// The array starts with lower bound 1 and takes its items on demand through item_for_write. An
// array of any gets pointer storage and its own item initializer, while other types ask
// ot_array_elem_type for the style.
KVArray CKV_Session::NewUnboundedSimpleArray(std::uint16_t type) {
  const bool any = type == OT_ANY;
  const std::uint16_t style = any ? static_cast<std::uint16_t>(OT_STORE_POINTER)
                                  : ot_array_elem_type(context_, ob_make_class_hndl(OB_NO_GROUP, type));
  OB_NARRAY* array = ob_narray_create_dynamic(context_, context_->lvaluePool, OB_NO_GROUP, type, sizeof(OT_DATA_NODE),
                                              style, 0, 1, any ? init_any_item : ob_array_item_init_callback);
  if (!array) return nullptr;
  if (OT_DATA_NODE* cell = cell_in_frame()) {
    *cell = OT_DATA_NODE{ot_word(array), kPointerArrayStyle, type};
  }
  return array;
}

namespace {
// The element type of an array of a class: the class's word resolved by its name in its own group.
bool element_class(ob_this* c, CKV_Session* s, KVClass cls, std::uint16_t* groupId, std::uint16_t* type) {
  // GetClassName yields null for a class without a group, so the test below covers both cases. On
  // a false return the outputs may be half written and must not be used.
  const char16_t* name = s->GetClassName(cls);
  if (!name || !cls->group) return false;
  char16_t* lower = lower_copy(c, name);
  if (!lower) return false;
  *type = ob_type_reference(c, cls->group, lower);
  kvstg_fee(c->storage, lower);
  *groupId = cls->group->groupId;
  // A name that resolves to no class, or to the word of a simple type, is refused: object arrays
  // are for classes.
  return *type != OB_NO_CLASS && !ot_is_simple(*type);
}
}  // namespace

// Same steps as NewBoundedSimpleArray, but the element is a class, so its group goes into the
// handle along with the word that element_class resolved. The class is checked before the bounds,
// and either failure returns null.
KVArray CKV_Session::NewBoundedObjectArray(KVClass cls, std::uint16_t dims, const KVArrayBound* bounds) {
  std::uint16_t groupId = 0, type = 0;
  if (!cls || !element_class(context_, this, cls, &groupId, &type)) return nullptr;
  const std::vector<std::int32_t> b = value_layer_bounds(dims, bounds);
  if (b.empty()) return nullptr;
  std::uint64_t count = 1;
  for (std::uint16_t d = 0; d < dims; ++d) count *= static_cast<std::uint64_t>(b[2 * d + 1] - b[2 * d] + 1);
  if (count > 0x7FFFFFFF) return nullptr;
  void* array = ot_array_create_bounded(context_, static_cast<std::uint32_t>(count), ob_make_class_hndl(groupId, type),
                                        0, dims, b.data());
  if (!array) return nullptr;
  if (OT_DATA_NODE* cell = cell_in_frame()) {
    *cell = OT_DATA_NODE{ot_word(array), kPointerArrayStyle, type};
  }
  return array;
}

// The group is passed on to the array as its element group. SetObjectArrayItem later reads it back
// to decide whether an object may be stored, and skips that check for arrays with OB_NO_GROUP.
KVArray CKV_Session::NewUnboundedObjectArray(KVClass cls) {
  std::uint16_t groupId = 0, type = 0;
  if (!cls || !element_class(context_, this, cls, &groupId, &type)) return nullptr;
  const std::uint16_t style = ot_array_elem_type(context_, ob_make_class_hndl(groupId, type));
  OB_NARRAY* array = ob_narray_create_dynamic(context_, context_->lvaluePool, groupId, type, sizeof(OT_DATA_NODE),
                                              style, 0, 1, ob_array_item_init_callback);
  if (!array) return nullptr;
  if (OT_DATA_NODE* cell = cell_in_frame()) {
    *cell = OT_DATA_NODE{ot_word(array), kPointerArrayStyle, type};
  }
  return array;
}

std::uint32_t CKV_Session::GetArrayLength(KVArray array) { return array ? ob_narray_count(context_, narray(array)) : 0; }

// Builds a snapshot: growth of an unbounded array after this call does not show in it. The block
// comes from the session's storage and has to go back through ReleaseArrayInfo.
KVArrayInfo* CKV_Session::GetArrayInfo(KVArray array) {
  OB_NARRAY* a = narray(array);
  if (!a) return nullptr;
  const std::uint16_t dims = a->kind == OB_NARRAY_UNBOUNDED ? 1 : a->dims;
  // The structure ends in a bounds array of variable length, so the size is the part before it
  // plus one KVArrayBound per dimension. Room for one bound is kept even when dims is 0.
  const std::size_t size = offsetof(KVArrayInfo, bounds) + sizeof(KVArrayBound) * (dims ? dims : 1);
  auto* info = static_cast<KVArrayInfo*>(kvstg_alc(context_->storage, static_cast<std::uint32_t>(size), nullptr));
  if (!info) return nullptr;
  info->unbounded = a->kind == OB_NARRAY_UNBOUNDED ? 1 : 0;
  info->classGroup = a->elemGroupId != OB_NO_GROUP ? kvvm::ob::group_data_of(context_, a->elemGroupId) : nullptr;
  info->elementType = a->elemType;
  info->dimensions = dims;
  if (info->unbounded) {
    // An unbounded array is described as one dimension from 1 to its count. With no items this
    // reads upper 0, lower 1.
    info->bounds[0] = KVArrayBound{static_cast<std::int32_t>(ob_narray_count(context_, a)), 1};
  } else {
    // Swaps the pair back to the interface's order, the reverse of value_layer_bounds.
    for (std::uint16_t d = 0; d < dims; ++d) info->bounds[d] = KVArrayBound{a->bounds[2 * d + 1], a->bounds[2 * d]};
  }
  return info;
}

void CKV_Session::ReleaseArrayInfo(KVArrayInfo* info) {
  if (info) kvstg_fee(context_->storage, info);
}

KVBool CKV_Session::IsArrayItemNull(KVArray array, const std::int32_t* index) {
  OT_DATA_NODE* r = item_for_read(context_, array, index);
  // An index that designates no item answers as null too, so a 1 here does not prove that the item
  // exists.
  return !r || ot_is_null(r) ? 1 : 0;
}

void CKV_Session::SetArrayItemToNull(KVArray array, const std::int32_t* index) {
  set_record_null(context_, item_for_write(context_, array, index));
}

std::uint16_t CKV_Session::GetArrayItemType(KVArray array, const std::int32_t* index) {
  OT_DATA_NODE* r = item_for_read(context_, array, index);
  return r ? r->type : static_cast<std::uint16_t>(OT_NO_TYPE);
}

// The getters share one body: find the record without growing the array, then let the typed reader
// convert it and report null through isNull. Object has a getter here but no generated setter,
// because SetObjectArrayItem must check the class first.
#define KVNI_DEF(Name, T)                                                                          \
  T CKV_Session::Get##Name##ArrayItem(KVArray array, const std::int32_t* index, KVBool* isNull) {  \
    return typed::read_##Name(item_for_read(context_, array, index), isNull);                      \
  }
KVNI_GET_TYPES(KVNI_DEF)
KVNI_DEF(Object, KVObject)
KVNI_DEF(Byte, std::uint8_t)
#undef KVNI_DEF
#define KVNI_DEF(Name, T)                                                                          \
  std::int32_t CKV_Session::Set##Name##ArrayItem(KVArray array, const std::int32_t* index, T value) { \
    return typed::write_##Name(context_, item_for_write(context_, array, index), value, true);     \
  }
KVNI_SET_TYPES(KVNI_DEF)
KVNI_DEF(Byte, std::uint8_t)
#undef KVNI_DEF

std::int32_t CKV_Session::SetByteArrayItemWithInfo(KVArray array, const std::int32_t* index, std::uint8_t value,
                                                   const KVArrayInfo* info) {
  // Numbers the item as item_number does, but takes the shape from info, so info must describe
  // this very array. For an unbounded shape, index 4 becomes item 3.
  OB_NARRAY* a = narray(array);
  if (!a || !index || !info) return 0;
  std::int64_t n = 0;
  if (info->unbounded) {
    if (index[0] < 1) return 0;
    n = index[0] - 1;
  } else {
    for (int d = info->dimensions - 1; d >= 0; --d) {
      const std::int32_t lower = info->bounds[d].lower, upper = info->bounds[d].upper;
      if (index[d] < lower || index[d] > upper) return 0;
      n = n * (static_cast<std::int64_t>(upper) - lower + 1) + (index[d] - lower);
    }
  }
  auto* r = static_cast<OT_DATA_NODE*>(ob_narray_item(context_, a, static_cast<std::uint32_t>(n), 1));
  return typed::write_Byte(context_, r, value, true);
}

std::int32_t CKV_Session::SetObjectArrayItem(KVArray array, const std::int32_t* index, KVObject value) {
  OB_NARRAY* a = narray(array);
  OT_DATA_NODE* r = item_for_write(context_, array, index);
  if (!a || !r) return 0;
  // Storing null needs no class check, and an array without an element group has no class to check
  // against.
  if (value && a->elemGroupId != OB_NO_GROUP) {
    OB_RUNTIME_CLASS* cls = ob_get_obinst_class_ref(value);
    OB_GROUP_DATA* eg = kvvm::ob::group_data_of(context_, a->elemGroupId);
    // The object's class must be the element class or descend from it (the
    // assignability test answers 2 when the element class descends from the
    // object's instead).
    const std::int32_t fit =
        cls && cls->group && eg ? ob_is_assignable_class(context_, eg, a->elemType, cls->group, cls->classWord) : 0;
    // Results 1 and -1 are accepted. Anything else is a mismatch, including the 2 described above
    // and the 0 used when a class or group cannot be found.
    if (fit != 1 && fit != -1) {
      return kvni::kTypeMismatch;
    }
  }
  ot_assign_lvalue_obinst(context_, r, value, value ? 0 : 1);
  return 0;
}

IKV_Value* CKV_Session::GetArrayItemValue(KVArray array, const std::int32_t* index, KVBool* isNull) {
  OB_NARRAY* a = narray(array);
  // Only an array whose element type is any hands its item on. For other element types value_over
  // receives no record, as it does for an index without an item.
  return value_over(a && a->elemType == OT_ANY ? item_for_read(context_, array, index) : nullptr, isNull, false);
}

}  // namespace kvvm::ext
