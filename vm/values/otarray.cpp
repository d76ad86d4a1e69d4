// Script arrays: accessors, creation, copy and the shape and type conversions.
#include "vm/values/otarray.h"

#include <cstring>

#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obobject.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"

namespace {

constexpr std::int32_t kMismatchedAny = 20540;
constexpr std::int32_t kArrayExpected = 20547;
constexpr std::int32_t kSizeMismatch = 20548;
constexpr std::int32_t kTypeMismatch = 20549;
constexpr std::int32_t kObjectArrayExpected = 20564;
constexpr std::int32_t kNullArray = 20609;

OB_NARRAY* narray(void* a) { return a && kvvm::ob::is_narray(a) ? static_cast<OB_NARRAY*>(a) : nullptr; }

std::uint16_t group_of(std::uint32_t handle) { return static_cast<std::uint16_t>(handle & 0xFFFF); }
std::uint16_t type_of(std::uint32_t handle) { return static_cast<std::uint16_t>(handle >> 16); }
bool is_class(std::uint16_t type) { return !ot_is_simple(type) && type < 0xC000; }

std::uint16_t curr_group_id(ob_this* s) { return kvvm::ot::seams().group_id(s->currentGroup); }

bool enum_type(ob_this* s, void* group, std::uint16_t type) {
  std::uint16_t entryFlags = 0, classFlags = 0;
  return kvvm::ot::seams().class_flags(s, group, type, &entryFlags, &classFlags) && ((entryFlags >> 1) & 7) != 0;
}

std::uint16_t numeric_storage(std::uint16_t type) {
  switch (type) {
    case OT_INTEGER:
    case OT_UINT:
    case OT_BYTE: return OT_STORE_SHORT;
    case OT_LONG:
    case OT_ULONG: return OT_STORE_LONG;
    case OT_REAL: return OT_STORE_REAL;
    default: return OT_STORE_POINTER;
  }
}

void set_storage(OT_DATA_NODE* r, std::uint16_t storage) {
  r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_STORAGE) | storage);
}

// Reads a non-null item as the numeric target type and writes the value
// into the item (pool-held types in a new block); the old data stays with
// whoever owned it.
void convert_item(ob_this* s, OT_DATA_NODE* item, std::uint16_t type) {
  const bool null = ot_is_null(item);
  if (!null) {
    std::uintptr_t value = 0;
    switch (type) {
      case OT_INTEGER: value = static_cast<std::uint16_t>(ot_get_int_value(s, item)); break;
      case OT_UINT: value = static_cast<std::uint16_t>(ot_get_uint_value(s, item)); break;
      case OT_BYTE: value = ot_get_byte_value(s, item); break;
      case OT_LONG: value = static_cast<std::uint32_t>(ot_get_long_value(s, item)); break;
      case OT_ULONG: value = ot_get_ulong_value(s, item); break;
      case OT_REAL: {
        const float f = ot_get_float_value(s, item);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        value = bits;
        break;
      }
      case OT_DOUBLE: {
        const double d = ot_get_double_value(s, item);
        value = ot_word(kvvm::ot::dup_bytes(s, &d, 8));
        break;
      }
      case OT_LONGLONG: {
        const std::int64_t v = ot_get_longlong_value(s, item);
        value = ot_word(kvvm::ot::dup_bytes(s, &v, 8));
        break;
      }
      case OT_DECIMAL: {
        // The reader's new block is the item's own.
        value = ot_word(ot_get_dec_value(s, item));
        break;
      }
      default: return;
    }
    item->value = value;
  } else {
    // A null item keeps nothing of the source's data: the two arrays must
    // not share a block.
    item->value = 0;
  }
  item->type = type;
  item->style = static_cast<std::uint16_t>(item->style & ~OT_STYLE_ARRAY);
  set_storage(item, numeric_storage(type));
}

// Copies the source's items into the new array by the copy rule.
void copy_items(ob_this* s, OB_NARRAY* from, OB_NARRAY* to, std::uint32_t n, std::uint16_t type) {
  const bool numeric = ot_type_attr(type) == 1;
  for (std::uint32_t i = 0; i < n; ++i) {
    auto* src = static_cast<OT_DATA_NODE*>(ob_narray_item(s, from, i, 0));
    auto* dst = static_cast<OT_DATA_NODE*>(ob_narray_item(s, to, i, 1));
    if (!src || !dst) break;
    *dst = *src;
    // Characters into strings (also those an any array holds).
    const bool charToString =
        type == OT_STRING && (from->elemType == OT_CHARACTER || (from->elemType == OT_ANY && src->type == OT_CHARACTER));
    if (charToString) {
      const bool null = ot_is_null(src);
      dst->value = null ? 0 : ot_word(ot_get_string_from_char(s, static_cast<char16_t>(src->value & 0xFFFF)));
      dst->style = static_cast<std::uint16_t>(0x0D00 | (null ? OT_STYLE_NULL : 0));
      dst->type = OT_STRING;
    } else if (numeric) {
      convert_item(s, dst, type);
    } else {
      ot_copy_value(s, from->elemGroupId, dst, 1, 0, 1);
    }
  }
  if (ot_is_simple(type)) {
    to->elemGroupId = OB_NO_GROUP;
    to->elemType = type;
  }
}

// Gives items [from, to) of a new array the target type and their default data.
void init_rest(ob_this* s, OB_NARRAY* a, std::uint32_t from, std::uint16_t type) {
  void* group = kvvm::ot::seams().group_data(s, a->elemGroupId);
  const std::uint32_t n = ob_narray_count(s, a);
  for (std::uint32_t i = from; i < n; ++i) {
    auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s, a, i, 0));
    if (!item) break;
    ot_init_data_node(s, item, type, static_cast<std::uint16_t>(a->elemStyle & ~OT_STYLE_NULL));
    ot_instantiate_value(s, item, group, nullptr);
  }
}

// The items of an any array against the target type: 1 when all fit, else
// 0 after "Mismatched ANY datatypes in expression".
bool check_any_items(ob_this* s, OB_NARRAY* a, std::uint16_t type) {
  void* group = a->elemGroupId != OB_NO_GROUP ? kvvm::ot::seams().group_data(s, a->elemGroupId) : s->currentGroup;
  const std::uint32_t n = ob_narray_count(s, a);
  for (std::uint32_t i = 0; i < n; ++i) {
    auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s, a, i, 0));
    if (!item) break;
    std::uint16_t itemType = item->type;
    void* itemGroup = group;
    if (is_class(itemType) && ot_storage(item) == OT_STORE_POINTER && !ot_is_array(item) && !ot_is_refpkt(item) &&
        item->value) {
      OB_GROUP_DATA* ig = nullptr;
      itemType = ob_get_obinst_class_num(s, ot_ptr<OB_OBJECT>(item), &ig);
      itemGroup = ig;
    }
    std::int32_t distance = 0;
    if (ot_check_types(s, group, type, 0, itemGroup, itemType, ot_is_array(item) ? 1 : 0, &distance) != 0) {
      const char16_t* want = ot_get_class_name(s, group, type);
      const char16_t* have = ot_get_class_name(s, itemGroup, itemType);
      _rt_formatted_error(s, kMismatchedAny, want ? want : u"", have ? have : u"");
      return false;
    }
  }
  return true;
}

// ---- Objects from arrays ----

// Fills the instance's user fields from the array's items: false when a
// field refuses its item (the caller raises "Type mismatch in array-to-object
// conversion" once it has let go of what it made).
bool fill_object(ob_this* s, OB_OBJECT* instance, void* array) {
  OB_NARRAY* a = narray(array);
  if (!a) {
    rt_error(s, kNullArray);
    return true;
  }
  std::uint32_t fields = 0;
  std::uint16_t first = 0;
  instance->getFieldCount(&fields);
  instance->getFirstUserField(&first);
  const std::uint32_t n = ob_narray_count(s, a);
  bool ok = fields >= first && n <= fields - first;
  OB_GROUP_DATA* group = nullptr;
  if (ok) ob_get_obinst_class_num(s, instance, &group);
  for (std::uint32_t i = 0; ok && i < n; ++i) {
    auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s, a, i, 0));
    OT_DATA_NODE field{};
    if (!item || instance->getField(first + i, &field) < 0) {
      ok = false;
      break;
    }
    std::int32_t distance = 0;
    const bool dates = (field.type == OT_DATETIME && item->type == OT_DATE) ||
                       (field.type == OT_DATE && item->type == OT_DATETIME);
    if (!dates && ot_check_types(s, group, field.type, ot_is_array(&field) ? 1 : 0, group, item->type,
                                 ot_is_array(item) ? 1 : 0, &distance) != 0) {
      ok = false;
      break;
    }
    OT_DATA_NODE copy = *item;
    ot_copy_value(s, a->elemGroupId, &copy, 1, 0, 0);
    OT_DATA_NODE temporary{0, static_cast<std::uint16_t>(field.style & ~OT_STYLE_NULL), field.type};
    if (ot_type_attr(temporary.type) == 1 || temporary.type == OT_STRING || temporary.type == OT_BLOB) {
      set_storage(&temporary, ot_storage(&field));
    }
    ot_set_lvalue(s, group ? group->groupId : OB_NO_GROUP, &temporary, &copy, 0);
    const std::int32_t answer = instance->setField(first + i, &temporary);
    if (temporary.type == OT_DECIMAL && !ot_is_array(&temporary)) ot_free_val_ptr(s, &temporary);
    if (answer < 0) ok = false;
  }
  return ok;
}

// Whether an any array is converted into an array of objects.
bool object_form(ob_this* s, OB_NARRAY* a, std::uint16_t type, std::uint16_t dims) {
  if (a->elemType != OT_ANY || (a->kind == OB_NARRAY_BOUNDED && a->dims != 1) || dims > 1) return false;
  if (!is_class(type) || enum_type(s, s->currentGroup, type)) return false;
  auto* first = static_cast<OT_DATA_NODE*>(ob_narray_item(s, a, 0, 0));
  return first && ot_is_array(first);
}

// Every item of the new array becomes a new instance of the class, filled
// from the corresponding source item's array.
bool build_objects(ob_this* s, OB_NARRAY* from, OB_NARRAY* to, std::uint16_t type) {
  const std::uint32_t have = ob_narray_count(s, from);
  const std::uint32_t n = ob_narray_count(s, to);
  for (std::uint32_t i = 0; i < n; ++i) {
    auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s, to, i, 0));
    if (!item) return false;
    ot_init_data_node(s, item, type, static_cast<std::uint16_t>(to->elemStyle & ~OT_STYLE_NULL));
    const OT_DATA_NODE* src = i < have ? static_cast<OT_DATA_NODE*>(ob_narray_item(s, from, i, 0)) : nullptr;
    if (src && !ot_is_array(src)) return false;
    void* instance = kvvm::ot::seams().create_local_instance(s, s->currentGroup, type);
    if (!instance) return false;
    item->value = ot_word(instance);
    kvvm::ot::seams().add_reference(s, instance, item, true);
    if (src && !fill_object(s, static_cast<OB_OBJECT*>(instance), ot_ptr<void>(src))) return false;
  }
  return true;
}

void* objects_bounded(ob_this* s, OB_NARRAY* from, std::uint16_t type, std::uint32_t count, std::uint16_t dims,
                      const std::int32_t* bounds) {
  void* made = ot_array_create_bounded(s, count, ot_class_hndl(curr_group_id(s), type), 0x0D04, dims ? dims : 1,
                                       bounds);
  if (!made) return nullptr;
  if (!build_objects(s, from, narray(made), type)) {
    ot_free_array_value(s, made);
    rt_error(s, kTypeMismatch);
    return nullptr;
  }
  return made;
}

void* objects_unbounded(ob_this* s, OB_NARRAY* from, std::uint16_t type) {
  void* made = ot_array_create_unbounded(s, ot_class_hndl(curr_group_id(s), type), 0x0D04);
  OB_NARRAY* a = narray(made);
  if (!a) return nullptr;
  ob_dynarray_grow(s, static_cast<OB_DYNARRAY*>(a->items), ob_narray_count(s, from), 1);
  if (!build_objects(s, from, a, type)) {
    ot_free_array_value(s, made);
    rt_error(s, kTypeMismatch);
    return nullptr;
  }
  return made;
}

// The element style of the new array: the source's, with the storage style
// of a differing simple target type.
std::uint16_t target_style(ob_this* s, const OB_NARRAY* a, std::uint16_t type) {
  if (type == a->elemType || !ot_is_simple(type)) return a->elemStyle;
  return static_cast<std::uint16_t>((a->elemStyle & ~OT_STYLE_STORAGE) | ot_type_size_class(s, type));
}

void* to_bounded(ob_this* s, OB_NARRAY* a, std::uint16_t type, std::uint32_t count, std::uint16_t dims,
                 const std::int32_t* bounds) {
  if (object_form(s, a, type, dims) && ob_narray_count(s, a)) return objects_bounded(s, a, type, count, dims, bounds);
  if (type != a->elemType && a->elemType == OT_ANY && !check_any_items(s, a, type)) return nullptr;
  const std::uint32_t have = ob_narray_count(s, a);
  const std::uint16_t style = target_style(s, a, type);
  void* made = ot_array_create_bounded(s, count, ot_class_hndl(a->elemGroupId, a->elemType), style,
                                       dims ? dims : 1, bounds);
  OB_NARRAY* t = narray(made);
  if (!t) return nullptr;
  const std::uint32_t n = have < count ? have : count;
  copy_items(s, a, t, n, type);
  if (count > n) init_rest(s, t, n, type);
  return made;
}

void* to_unbounded(ob_this* s, OB_NARRAY* a, std::uint16_t type) {
  if (object_form(s, a, type, 1) && ob_narray_count(s, a)) return objects_unbounded(s, a, type);
  if (type != a->elemType && a->elemType == OT_ANY && !check_any_items(s, a, type)) return nullptr;
  void* made = ot_array_create_unbounded(s, ot_class_hndl(a->elemGroupId, a->elemType), target_style(s, a, type));
  OB_NARRAY* t = narray(made);
  if (!t) return nullptr;
  const std::uint32_t n = ob_narray_count(s, a);
  ob_dynarray_grow(s, static_cast<OB_DYNARRAY*>(t->items), n, 1);
  copy_items(s, a, t, n, type);
  return made;
}

// The array an any record holds, taken out of the record.
OB_NARRAY* take_array(OT_DATA_NODE* r) {
  OB_NARRAY* a = narray(ot_ptr<void>(r));
  r->value = 0;
  return a;
}

}  // namespace

extern "C" {

// ---- Accessors ----

OT_DATA_NODE* ot_array_index(ob_this* s, void* array, std::uint32_t i) { return ob_array_index(s, array, i + 1, nullptr); }

std::uint32_t ot_array_num_items(ob_this* s, void* array) {
  OB_NARRAY* a = narray(array);
  return a ? ob_narray_count(s, a) : 0;
}

void* ot_get_array_values(ob_this* s, void** place, std::uint32_t* count) {
  void* array = place ? *place : nullptr;
  if (count) *count = array ? ot_array_num_items(s, array) : 0;
  return array;
}

std::uint16_t ot_array_num_dimensions(ob_this*, void* array) {
  OB_NARRAY* a = narray(array);
  return a ? a->dims : 0;
}

std::int32_t ot_is_array_unbounded(ob_this*, void* array) {
  OB_NARRAY* a = narray(array);
  return a && a->kind == OB_NARRAY_UNBOUNDED ? 1 : 0;
}

std::uint16_t ot_array_class_id(ob_this*, void* array) {
  OB_NARRAY* a = narray(array);
  return a ? a->elemType : static_cast<std::uint16_t>(OT_NO_TYPE);
}

std::uint32_t ot_array_class_hndl(ob_this*, void* array) {
  OB_NARRAY* a = narray(array);
  return a ? ot_class_hndl(a->elemGroupId, a->elemType) : ot_class_hndl(OB_NO_GROUP, OT_NO_TYPE);
}

std::int32_t ot_array_free_data(ob_this*, void* array) {
  OB_NARRAY* a = narray(array);
  return a ? a->ownsItemData : 0;
}

void ot_array_set_free_data(ob_this*, void* array, std::int32_t flag) {
  if (OB_NARRAY* a = narray(array)) a->ownsItemData = flag ? 1 : 0;
}

// ---- Array definitions ----

std::uint16_t ot_get_arraydef_no_dims(ob_this*, const void* def) {
  return def ? static_cast<std::uint16_t>(static_cast<const OB_ARRAYDEF*>(def)->packed & 0x3FFF) : 0;
}
std::uint16_t ot_get_arraydef_style(ob_this*, const void* def) {
  return def ? static_cast<std::uint16_t>(static_cast<const OB_ARRAYDEF*>(def)->packed >> 14) : 0;
}
std::uint16_t ot_get_arraydef_varinfo(ob_this*, const void* def) {
  return def ? static_cast<const OB_ARRAYDEF*>(def)->elemStyle : 0;
}
const std::int32_t* ot_get_arraydef_bounds(ob_this*, const void* def) {
  return def ? static_cast<const OB_ARRAYDEF*>(def)->bounds : nullptr;
}
std::int32_t ot_get_arraydef_lower_bound(ob_this* s, const void* def, std::uint16_t dim) {
  if (!def || dim < 1 || dim > ot_get_arraydef_no_dims(s, def)) return 0;
  return static_cast<const OB_ARRAYDEF*>(def)->bounds[2 * (dim - 1)];
}
std::int32_t ot_get_arraydef_upper_bound(ob_this* s, const void* def, std::uint16_t dim) {
  if (!def || dim < 1 || dim > ot_get_arraydef_no_dims(s, def)) return 0;
  return static_cast<const OB_ARRAYDEF*>(def)->bounds[2 * (dim - 1) + 1];
}

// ---- Creation, copy, release ----

std::uint16_t ot_type_size_class(ob_this*, std::uint16_t type) {
  switch (type) {
    case OT_INTEGER:
    case OT_BOOLEAN:
    case OT_ANY:
    case OT_UINT:
    case OT_CHARACTER:
    case OT_BYTE: return OT_STORE_SHORT;
    case OT_LONG:
    case OT_ULONG:
    case OT_OBJHANDLE: return OT_STORE_LONG;
    case OT_REAL: return OT_STORE_REAL;
    case OT_CURSOR:
    case OT_DBPROC: return OT_STORE_CONST;
    default: return OT_STORE_POINTER;
  }
}

std::uint16_t ot_array_elem_type(ob_this* s, std::uint32_t handle) {
  const std::uint16_t type = type_of(handle);
  if (ot_is_simple(type)) {
    const std::uint16_t storage = ot_type_size_class(s, type);
    return type == OT_DECIMAL ? static_cast<std::uint16_t>(0x0C3E) : storage;
  }
  void* group = kvvm::ot::seams().group_data(s, group_of(handle));
  std::uint16_t entryFlags = 0, classFlags = 0;
  if (kvvm::ot::seams().class_flags(s, group, type, &entryFlags, &classFlags)) {
    if ((entryFlags >> 1) & 7) return 0x0402;
    if (classFlags & 0x0100) return 0x0C04;
  }
  return OT_STORE_POINTER;
}

void* ot_array_create_bounded(ob_this* s, std::uint32_t count, std::uint32_t handle, std::uint16_t style,
                              std::uint16_t dims, const std::int32_t* bounds) {
  if (!style) style = ot_array_elem_type(s, handle);
  style = static_cast<std::uint16_t>(style & ~OT_STYLE_ARRAY);
  const std::int32_t whole[2] = {1, static_cast<std::int32_t>(count)};
  if (!bounds || !dims) {
    bounds = whole;
    dims = 1;
  }
  return ob_narray_create_static(s, s->lvaluePool, count, group_of(handle), type_of(handle), sizeof(OT_DATA_NODE),
                                 dims, bounds, style, 0, 1, ob_array_item_init_callback);
}

void* ot_array_create_unbounded(ob_this* s, std::uint32_t handle, std::uint16_t style) {
  if (!style) style = ot_array_elem_type(s, handle);
  style = static_cast<std::uint16_t>(style & ~OT_STYLE_ARRAY);
  return ob_narray_create_dynamic(s, s->lvaluePool, group_of(handle), type_of(handle), sizeof(OT_DATA_NODE), style,
                                  0, 1, ob_array_item_init_callback);
}

void* ot_copy_array(ob_this* s, void* array) {
  if (!array) {
    rt_error(s, kNullArray);
    return nullptr;
  }
  void* copy = kvvm::ot::seams().array_copy(s, array);
  ot_array_set_free_data(s, copy, 1);
  return copy;
}

void ot_free_array(ob_this* s, OT_DATA_NODE* r) {
  if (!r || ot_storage(r) != OT_STORE_POINTER || !ot_is_array(r) || !r->value) return;
  ot_free_array_value(s, ot_ptr<void>(r));
  r->value = 0;
}

std::int32_t ot_reset_array(ob_this* s, OT_DATA_NODE* r, std::uint32_t count) {
  OB_NARRAY* old = r ? narray(ot_ptr<void>(r)) : nullptr;
  if (!old) {
    rt_error(s, kNullArray);
    return 1;
  }
  void* made = ot_array_create_unbounded(s, ot_class_hndl(old->elemGroupId, old->elemType), old->elemStyle);
  if (OB_NARRAY* a = narray(made)) ob_dynarray_grow(s, static_cast<OB_DYNARRAY*>(a->items), count, 1);
  r->value = ot_word(made);
  r->style = 0x2D00;
  r->type = old->elemType;
  return 1;
}

void ot_clear_array_items(ob_this* s, void* array, std::int32_t empty) {
  if (OB_NARRAY* a = narray(array)) ob_reset_array_items(s, a, empty);
}

// ---- Conversions ----

void* ot_convert_bounded_to_bounded(ob_this* s, void* source, std::uint16_t type, std::uint32_t count,
                                    std::uint16_t dims, const std::int32_t* bounds, std::int32_t freeSource) {
  OB_NARRAY* a = narray(source);
  if (!a) {
    rt_error(s, kNullArray);
    return nullptr;
  }
  void* made = to_bounded(s, a, type, count, dims, bounds);
  if (made && freeSource) ot_free_array_value(s, source);
  return made;
}

void* ot_convert_unbounded_to_bounded(ob_this* s, void* source, std::uint16_t type, std::uint32_t count,
                                      std::uint16_t dims, const std::int32_t* bounds) {
  OB_NARRAY* a = narray(source);
  if (!a) {
    rt_error(s, kNullArray);
    return nullptr;
  }
  return to_bounded(s, a, type, count, dims, bounds);
}

void* ot_convert_bounded_to_unbounded(ob_this* s, void* source, std::uint16_t type) {
  OB_NARRAY* a = narray(source);
  if (!a) {
    rt_error(s, kNullArray);
    return nullptr;
  }
  return to_unbounded(s, a, type);
}

void* ot_convert_unbounded_to_unbounded(ob_this* s, void* source, std::uint16_t type) {
  return ot_convert_bounded_to_unbounded(s, source, type);
}

void* ot_convert_any_to_bounded(ob_this* s, OT_DATA_NODE* r, std::uint16_t type, std::uint32_t count,
                                std::uint16_t dims, const std::int32_t* bounds) {
  if (ot_is_null(r)) {
    if (ot_is_array(r) && r->value) ot_free_array_value(s, take_array(r));
    void* made = ot_array_create_bounded(s, count, ot_class_hndl(OB_NO_GROUP, type), 0x0101, dims, bounds);
    for (std::uint32_t i = 0, n = ot_array_num_items(s, made); i < n; ++i) ot_array_index(s, made, i)->style |= OT_STYLE_NULL;
    return made;
  }
  if (!ot_is_array(r)) {
    if (r->type == OT_STRING && type == OT_CHARACTER) {
      OT_DATA_NODE made{0, 0, 0};
      ot_create_chararray_from_string(s, static_cast<const char16_t*>(ot_get_valptr(s, r)), &made);
      return ot_ptr<void>(&made);
    }
    rt_error(s, kArrayExpected);
    return nullptr;
  }
  OB_NARRAY* a = narray(ot_ptr<void>(r));
  if (!a) {
    rt_error(s, kNullArray);
    return nullptr;
  }
  if (object_form(s, a, type, dims) && ob_narray_count(s, a)) return objects_bounded(s, a, type, count, dims, bounds);
  void* made = to_bounded(s, a, type, count, dims, bounds);
  ot_free_array_value(s, take_array(r));
  return made;
}

void* ot_convert_any_to_unbounded(ob_this* s, OT_DATA_NODE* r, std::uint16_t type) {
  if (ot_is_null(r)) {
    if (ot_is_array(r) && r->value) ot_free_array_value(s, take_array(r));
    return ot_array_create_unbounded(s, ot_class_hndl(OB_NO_GROUP, type), 0x0001);
  }
  if (!ot_is_array(r)) {
    rt_error(s, kArrayExpected);
    return nullptr;
  }
  OB_NARRAY* a = narray(ot_ptr<void>(r));
  if (!a) {
    rt_error(s, kNullArray);
    return nullptr;
  }
  void* made = to_unbounded(s, a, type);
  ot_free_array_value(s, take_array(r));
  return made;
}

void* ot_convert_array_to_object(ob_this* s, void* array, std::uint16_t classType) {
  OB_NARRAY* a = narray(array);
  if (a && (a->elemStyle & OT_STYLE_ARRAY)) {
    rt_error(s, kObjectArrayExpected);
    return nullptr;
  }
  void* group = s->currentGroup;
  std::uint16_t type = classType;
  kvvm::ot::seams().class_indirect(s, &group, &type);
  void* instance = kvvm::ot::seams().create_local_instance(s, group, type);
  if (!instance) return nullptr;
  auto* o = static_cast<OB_OBJECT*>(instance);
  std::uint32_t fields = 0;
  std::uint16_t first = 0;
  o->getFieldCount(&fields);
  o->getFirstUserField(&first);
  if (a && (fields < first || ob_narray_count(s, a) != fields - first)) {
    ob_destroy_rtinst(s, o);
    rt_error(s, kSizeMismatch);
    return nullptr;
  }
  if (!fill_object(s, o, array)) {
    ob_destroy_rtinst(s, o);
    rt_error(s, kTypeMismatch);
    return nullptr;
  }
  return instance;
}

}  // extern "C"
