// The session's instance fields, shared variables and global variables:
// lookups by name, type and null queries, typed getters and setters, and
// value objects over variables declared any.
//
// Field ids are indexes of the class's instance image. Property fields
// (declared with get and set functions) have no storage of their own: their
// ids have bit 15 set over their number, counted from the root ancestor
// down, and a read calls the get function and hands out a value of the
// current frame; writes ignore them. Global-variable ids number the session's table of the globals it
// was asked for (each the variable's record in its declaring group's
// shared-variable table), since the application's globals live in the
// tables of several groups.
#include <cstring>
#include <stdexcept>

#include "base/memory/kvstg.h"
#include "platform/text/text.h"
#include "vm/ext/kvsession.h"
#include "vm/ext/kvtyped.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obsymtab.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otarray.h"

// Turns names into 16-bit ids, ids into OT_DATA_NODE records, and hands the records to the typed
// readers and writers or wraps them in value objects. The finders search with a lower-cased copy
// of the name and answer kNotFound when nothing matches, which the record lookups turn into a null
// record that the typed helpers accept. One macro body generates the getters and setters of the
// three families, which differ in how they find a record. Reading a property field runs a method
// and moves the result into a cell of the current frame, so it must be copied to outlive that
// frame.
extern "C" std::int32_t FN_FieldUpdate(ob_this* context, OB_OBJECT* instance, std::uint32_t field,
                                       std::uint32_t item) __attribute__((weak));

namespace kvvm::ext {

namespace {

// Property number 2 has the id 0x8002. Code that branches on this bit compares with kNotFound
// first, so that a failed lookup is not taken for a property.
constexpr std::uint16_t kPropertyBit = 0x8000;

// Null for a property id is what makes the setters skip such fields: the writers return 0 on a
// null record, so a result of 0 does not prove that something was stored.
OT_DATA_NODE* field_record(ob_this* c, OB_OBJECT* object, std::uint16_t field) {
  if (!object || field == kvni::kNotFound || (field & kPropertyBit)) return nullptr;
  return ob_get_field_data(c, object, field);
}

OT_DATA_NODE* shared_record(ob_this* c, OB_GROUP_DATA* group, std::uint16_t var) {
  if (!group || var == kvni::kNotFound) return nullptr;
  return ob_shared_lv(c, group, var);
}

// The class's declaration of a field, not the data of an instance. Ids at or past imageCount give
// null.
const OT_DATA_NODE* image_entry(KVClass cls, std::uint16_t field) {
  if (!cls || !cls->image || (field & kPropertyBit) || field >= cls->imageCount) return nullptr;
  return &cls->image[field];
}

struct PropertyField {
  const char16_t* name;         // the class table's
  const char16_t* getFunction;  // null: none
  std::uint16_t type;
};

// The property fields of a class in their numbering: the root ancestor's first.
std::vector<PropertyField> property_fields(ob_this* c, KVClass cls) {
  std::vector<PropertyField> out;
  OB_GROUP_DATA* g = cls ? cls->group : nullptr;
  std::uint16_t w = cls ? cls->classWord : OB_NO_CLASS;
  if (!g || !ob_class_indirect(c, &g, &w) || !g) return out;
  std::uint32_t count = 0;
  std::int32_t status = 0;
  if (OB_FIELD_INFO* info = ob_get_type_field_info(c, g, w, &count, &status, 0)) {
    // A property's number is its position in out, so plain fields must be skipped without being
    // counted: for plain, property, plain, property the two entries get the numbers 0 and 1, hence
    // the ids 0x8000 and 0x8001. Another order or filter here would change ids that callers
    // already hold.
    for (std::uint32_t i = 0; i < count; ++i) {
      if (info[i].flags & OB_FINFO_INDIRECT) out.push_back({info[i].name, info[i].getRoutine, info[i].value.type});
    }
    ob_free_type_field_info(c, info);
  }
  return out;
}

// Rebuilds the list on each call and throws when the number is past its end: with two properties,
// 0x8001 is the last good id and 0x8002 throws. Callers that have pushed a frame must pop it on
// that path.
PropertyField property_field(ob_this* c, KVClass cls, std::uint16_t field) {
  const std::vector<PropertyField> all = property_fields(c, cls);
  const std::size_t number = field & ~kPropertyBit;
  if (number >= all.size()) throw std::runtime_error("No such indirect field.");
  return all[number];
}


// Stores an array into a variable: -10 unless the target is an array or declared any.
std::int32_t store_array(ob_this* c, OT_DATA_NODE* r, void* array) {
  if (!r) return 0;
  if (!ot_is_array(r) && r->type != OT_ANY) return kvni::kTypeMismatch;
  auto* a = static_cast<OB_NARRAY*>(array);
  // A variable declared any takes the array's element type as its own type code, and its storage
  // bits are replaced by those of a pointer-held array. With a null array there is no element type
  // to take, so the type stays any.
  if (r->type == OT_ANY && a) {
    r->type = a->elemType;
    std::uint16_t style = kPointerArrayStyle;
    if (a->elemType == OT_DECIMAL) style |= OT_STYLE_FIELD;
    r->style = static_cast<std::uint16_t>((r->style & ~(OT_STYLE_STORAGE | OT_STYLE_FIELD)) | style);
  }
  OT_DATA_NODE* target = resolve(c, r);
  // Storing the array the variable already holds must not reach the free below, or the copy would
  // be made from released memory.
  if (ot_ptr<void>(target) != array) {
    if (target->value) ot_free_out_node(c, target);
    target->value = ot_word(array ? ot_copy_array(c, array) : nullptr);
  }
  target->style = static_cast<std::uint16_t>((target->style | OT_STYLE_ARRAY) & ~OT_STYLE_NULL);
  return 0;
}

std::int32_t store_object_var(ob_this* c, OT_DATA_NODE* r, OB_OBJECT* object) {
  if (!r) return 0;
  if (!object) {
    // A record already marked null has nothing to release, whatever its value word holds.
    if (r->value && !ot_is_null(r)) ot_free_out_node(c, r);
    r->value = 0;
    r->style |= OT_STYLE_NULL;
    return 0;
  }
  if (!ot_is_null(r) && ot_ptr<OB_OBJECT>(r) == object) return 0;
  if (r->type == OT_ANY) {
    // An object's type code is the class word of its class, so the any variable takes the class of
    // the object itself.
    if (OB_RUNTIME_CLASS* cls = ob_get_obinst_class_ref(object)) r->type = cls->classWord;
    r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_STORAGE) | OT_STORE_POINTER);
  }
  store_object(c, r, object);
  return 0;
}

}  // namespace

// The typed getters and setters of one family: KVEXT_FAMILY names it,
// KVEXT_PARAMS are the owner and id parameters, KVEXT_RECORD finds the record.
#define KVEXT_CAT3_(a, b, c) a##b##c
// The extra level lets KVEXT_FAMILY expand before the parts are pasted: Get, Int and Field give
// GetIntField, where pasting directly would give GetIntKVEXT_FAMILY.
#define KVEXT_CAT3(a, b, c) KVEXT_CAT3_(a, b, c)
#define KVEXT_GET(Name, T)                                                           \
  T CKV_Session::KVEXT_CAT3(Get, Name, KVEXT_FAMILY)(KVEXT_PARAMS, KVBool * isNull) { \
    return typed::read_##Name(KVEXT_READ_RECORD, isNull);                            \
  }
#define KVEXT_SET(Name, T)                                                               \
  std::int32_t CKV_Session::KVEXT_CAT3(Set, Name, KVEXT_FAMILY)(KVEXT_PARAMS, T value) { \
    return typed::write_##Name(context_, KVEXT_RECORD, value, false);                    \
  }
// Object and array setters are written out because they go to store_object_var and store_array
// instead of a typed writer; the empty middle argument pastes to names such as SetObjectField.
// KVEXT_RECORD and KVEXT_READ_RECORD expand where this macro is used, so each family must define
// them first.
#define KVEXT_FAMILY_BODIES                                                                      \
  KVNI_GET_TYPES(KVEXT_GET)                                                                      \
  KVEXT_GET(Object, KVObject)                                                                    \
  KVEXT_GET(Array, KVArray)                                                                      \
  KVEXT_GET(Byte, std::uint8_t)                                                                  \
  KVNI_SET_TYPES(KVEXT_SET)                                                                      \
  KVEXT_SET(Byte, std::uint8_t)                                                                  \
  std::int32_t CKV_Session::KVEXT_CAT3(SetObject, , KVEXT_FAMILY)(KVEXT_PARAMS, KVObject value) { \
    return store_object_var(context_, KVEXT_RECORD, value);                                      \
  }                                                                                              \
  std::int32_t CKV_Session::KVEXT_CAT3(SetArray, , KVEXT_FAMILY)(KVEXT_PARAMS, KVArray value) {   \
    return store_array(context_, KVEXT_RECORD, value);                                           \
  }

// ---- Fields ----------------------------------------------------------------------------

std::uint16_t CKV_Session::FindField(KVClass cls, const char16_t* name) {
  if (!cls || !cls->group || !name) return kvni::kNotFound;
  char16_t* lower = lower_copy(context_, name);
  if (!lower) return kvni::kNotFound;
  std::uint16_t result = kvni::kNotFound;
  OB_GROUP_DATA* g = cls->group;
  std::uint16_t w = cls->classWord;
  // Goes from the class towards its root and stops at the first class that knows the name, so a
  // descendant's field hides an ancestor's. The depth limit ends the walk even if the ancestor
  // links form a loop.
  for (int depth = 0; depth < 256 && g && w != OB_NO_CLASS; ++depth) {
    if (!ob_class_indirect(context_, &g, &w) || !g) break;
    std::uint16_t number = kvni::kNotFound;
    // The return value only tells whether the name was found; the id to hand out is the one put in
    // number.
    if (ob_type_field_search(context_, g, w, lower, nullptr, &number) != kvni::kNotFound) {
      // A property field has no storage: it is not one of the plain fields.
      std::uint32_t count = 0;
      std::int32_t status = 0;
      bool property = false;
      if (OB_FIELD_INFO* info = ob_get_type_field_info(context_, g, w, &count, &status, 0)) {
        for (std::uint32_t i = 0; i < count; ++i) {
          if (info[i].name && std::u16string_view(info[i].name) == std::u16string_view(lower)) {
            property = (info[i].flags & OB_FINFO_INDIRECT) != 0;
          }
        }
        ob_free_type_field_info(context_, info);
      }
      if (!property) {
        result = number;
      } else {
        // The list is built for cls, not for the ancestor where the name was found, because ids
        // are numbered over the whole class. The loop keeps the last match, which with the root's
        // fields first is the most derived one; a match at position 3 gives 0x8003.
        const std::vector<PropertyField> all = property_fields(context_, cls);
        for (std::size_t i = 0; i < all.size(); ++i) {
          if (all[i].name && kvp::text::lstrcmpi(all[i].name, lower) == 0) result = static_cast<std::uint16_t>(kPropertyBit | i);
        }
      }
      break;
    }
    OB_RUNTIME_CLASS* rc = ob_get_runtime_class(context_, g, w);
    if (!rc || rc->ancestor == OB_NO_CLASS) break;
    w = rc->ancestor;
  }
  kvstg_fee(context_->storage, lower);
  return result;
}

// Answers from the declaration, so an any field stays OT_ANY here even after a write has given the
// instance's record a concrete type. An unknown plain id gives OT_NO_TYPE, while an unknown
// property number throws.
std::uint16_t CKV_Session::GetFieldType(KVClass cls, std::uint16_t field) {
  if (field != kvni::kNotFound && (field & kPropertyBit)) return property_field(context_, cls, field).type;
  const OT_DATA_NODE* e = image_entry(cls, field);
  return e ? e->type : static_cast<std::uint16_t>(OT_NO_TYPE);
}

std::uint32_t CKV_Session::GetClassFieldCount(KVClass cls) { return cls ? cls->imageCount : 0; }

const char16_t* CKV_Session::GetFieldName(KVClass cls, std::uint16_t field) {
  if (!image_entry(cls, field)) return nullptr;
  // The image numbers the fields from the root ancestor down: the name is
  // the one of the class (or ancestor) whose field takes that number.
  OB_GROUP_DATA* g = cls->group;
  std::uint16_t w = cls->classWord;
  for (int depth = 0; depth < 256 && g && w != OB_NO_CLASS; ++depth) {
    if (!ob_class_indirect(context_, &g, &w) || !g) break;
    std::uint32_t count = 0;
    std::int32_t status = 0;
    const char16_t* found = nullptr;
    if (OB_FIELD_INFO* info = ob_get_type_field_info(context_, g, w, &count, &status, 0)) {
      // The position i is not the field's id, since the list also holds property fields. Each
      // plain name is therefore searched for again to learn its number, and the one that yields
      // the wanted id is the answer.
      for (std::uint32_t i = 0; i < count && !found; ++i) {
        std::uint16_t number = kvni::kNotFound;
        if (info[i].name && !(info[i].flags & OB_FINFO_INDIRECT) &&
            ob_type_field_search(context_, g, w, info[i].name, nullptr, &number) != kvni::kNotFound &&
            number == field) {
          found = info[i].name;
        }
      }
      // The names belong to the class's tables, which outlive the record.
      ob_free_type_field_info(context_, info);
    }
    if (found) return found;
    OB_RUNTIME_CLASS* rc = ob_get_runtime_class(context_, g, w);
    if (!rc || rc->ancestor == OB_NO_CLASS) break;
    w = rc->ancestor;
  }
  return nullptr;
}

KVBool CKV_Session::IsFieldNull(KVObject object, std::uint16_t field) {
  return record_is_null(field_record(context_, object, field)) ? 1 : 0;
}
void CKV_Session::SetFieldToNull(KVObject object, std::uint16_t field) {
  set_record_null(context_, field_record(context_, object, field));
}
KVBool CKV_Session::IsFieldArray(KVClass cls, std::uint16_t field) {
  if (field != kvni::kNotFound && (field & kPropertyBit)) {
    // Only a value tells: read it from an instance made for the question.
    PushLocalFrame();
    bool array = false;
    // Reading the property runs its get function and may throw, so the frame is popped on both
    // paths. The answer is taken as a bool beforehand because the record lives in a cell of that
    // frame.
    try {
      if (KVObject probe = NewObject(cls)) {
        const OT_DATA_NODE* r = property_record(probe, field);
        array = r && ot_is_array(r);
      }
    } catch (...) {
      PopLocalFrame();
      throw;
    }
    PopLocalFrame();
    return array ? 1 : 0;
  }
  const OT_DATA_NODE* e = image_entry(cls, field);
  return e && ot_is_array(e) ? 1 : 0;
}
KVBool CKV_Session::IsFieldObject(KVClass cls, std::uint16_t field) {
  const OT_DATA_NODE* e = image_entry(cls, field);
  return e && class_type(e->type) ? 1 : 0;
}
std::int32_t CKV_Session::UpdateField(KVObject object, std::uint16_t field) {
  // The function is declared weak, so its address is null when nothing linked defines it. The
  // result is 0 whether or not it was called.
  if (object && FN_FieldUpdate) FN_FieldUpdate(context_, object, field, 0);
  return 0;
}

// Runs the get function on the object and returns its result as a record of the current frame. A
// null object, a property without a get function, a method that is not found or a failed call
// gives null, but an unknown property number throws.
OT_DATA_NODE* CKV_Session::property_record(KVObject object, std::uint16_t field) {
  KVClass cls = object ? ob_get_obinst_class_ref(object) : nullptr;
  if (!cls) return nullptr;
  const PropertyField property = property_field(context_, cls, field);
  if (!property.getFunction) return nullptr;
  const std::uint16_t method = FindMatchingMethod(cls, property.getFunction, 0, u"");
  KVCallInfo call{};
  if (method == kvni::kNotFound || InitCall(cls, method, &call) != 0) return nullptr;
  // The return value is acquired before FreeCall, as the call's own data is given up there.
  IKV_Value* result = InvokeObjectFunction(object, method, &call) == 0 ? AcquireValue(call.returnValue) : nullptr;
  FreeCall(&call);
  if (!result) return nullptr;
  // The data moves into a value cell of the current frame.
  OT_DATA_NODE* from = &static_cast<CKV_OwnedValue*>(result)->own_;
  OT_DATA_NODE* cell = cell_in_frame();
  if (cell) {
    *cell = *from;
    const bool isObject = !ot_is_simple(from->type) && from->type != OT_NO_TYPE && !ot_is_array(from) &&
                          ot_storage(from) == OT_STORE_POINTER;
    // An object reference is registered by the address of the slot that holds it, so copying the
    // record is not enough. The cell's slot is entered before the old one is cleared, which keeps
    // the object referenced throughout.
    if (isObject && from->value && !ot_is_null(from)) {
      ob_insert_instance_ref(context_, ot_ptr<OB_OBJECT>(from), reinterpret_cast<void**>(&cell->value));
      ob_clear_instance_ref(context_, reinterpret_cast<void**>(&from->value));
    }
    // The cell now holds the data; with the word still set, releasing result would also act on
    // what the cell points to. Without a cell the data stays in result and goes with it.
    from->value = 0;
  }
  ReleaseValue(result);
  return cell;
}

// Used by the getters alone. The setters go through field_record, which knows no property fields.
OT_DATA_NODE* CKV_Session::field_for_read(KVObject object, std::uint16_t field) {
  if (field != kvni::kNotFound && (field & kPropertyBit)) return object ? property_record(object, field) : nullptr;
  return field_record(context_, object, field);
}

#define KVEXT_FAMILY Field
#define KVEXT_PARAMS KVObject object, std::uint16_t field
#define KVEXT_RECORD field_record(context_, object, field)
#define KVEXT_READ_RECORD field_for_read(object, field)
KVEXT_FAMILY_BODIES
#undef KVEXT_FAMILY
#undef KVEXT_PARAMS
#undef KVEXT_RECORD
#undef KVEXT_READ_RECORD

IKV_Value* CKV_Session::GetFieldValue(KVObject object, std::uint16_t field, KVBool* isNull) {
  if (object && field != kvni::kNotFound && (field & kPropertyBit)) {
    KVClass cls = ob_get_obinst_class_ref(object);
    if (property_field(context_, cls, field).type != OT_ANY) return value_over(nullptr, isNull);
    // A copy of its own, made from a read that goes with a frame of its own.
    auto* copy = new CKV_OwnedValue(context_);
    // The copy is created outside this frame and entered in a frame only after the pop, so it
    // belongs to the caller's frame, while the record it is made from goes with the inner one. On
    // an exception no frame holds the copy yet, hence the explicit delete.
    PushLocalFrame();
    try {
      if (OT_DATA_NODE* r = property_record(object, field)) {
        CKV_Value read(context_, r);
        SetValue(copy, &read);
      }
    } catch (...) {
      PopLocalFrame();
      delete copy;
      throw;
    }
    PopLocalFrame();
    value_in_frame(copy);
    typed::set_flag(isNull, false);
    return copy;
  }
  // Declared any: the class's image says so, whatever the field holds now.
  const OT_DATA_NODE* declared = object ? image_entry(ob_get_obinst_class_ref(object), field) : nullptr;
  // The record's own type cannot be tested: after SetIntField on an any field it reads OT_INTEGER.
  // The declaration decides instead, and the last argument turns off the type test in value_over.
  return value_over(declared && declared->type == OT_ANY ? field_record(context_, object, field) : nullptr, isNull,
                    false);
}

// ---- Shared variables --------------------------------------------------------------------

std::uint16_t CKV_Session::FindSharedVar(KVGroup group, const char16_t* name) {
  if (!group || !name) return kvni::kNotFound;
  char16_t* lower = lower_copy(context_, name);
  if (!lower) return kvni::kNotFound;
  const std::uint16_t id = ob_looksym_reference(context_, kvvm::ob::group_vars(context_, group), lower);
  kvstg_fee(context_->storage, lower);
  return id;
}

// Reports the record's present type, unlike GetFieldType: an any variable written with
// SetIntSharedVar answers OT_INTEGER afterwards.
std::uint16_t CKV_Session::GetSharedVarType(KVGroup group, std::uint16_t var) {
  OT_DATA_NODE* r = shared_record(context_, group, var);
  return r ? r->type : static_cast<std::uint16_t>(OT_NO_TYPE);
}
KVBool CKV_Session::IsSharedVarNull(KVGroup group, std::uint16_t var) {
  return record_is_null(shared_record(context_, group, var)) ? 1 : 0;
}
void CKV_Session::SetSharedVarToNull(KVGroup group, std::uint16_t var) {
  set_record_null(context_, shared_record(context_, group, var));
}
KVBool CKV_Session::IsSharedVarArray(KVGroup group, std::uint16_t var) {
  return record_is_array(shared_record(context_, group, var)) ? 1 : 0;
}
KVBool CKV_Session::IsSharedVarObject(KVGroup group, std::uint16_t var) {
  return record_is_object(shared_record(context_, group, var)) ? 1 : 0;
}

#define KVEXT_FAMILY SharedVar
#define KVEXT_PARAMS KVGroup group, std::uint16_t var
#define KVEXT_RECORD shared_record(context_, group, var)
#define KVEXT_READ_RECORD KVEXT_RECORD
KVEXT_FAMILY_BODIES
#undef KVEXT_READ_RECORD
#undef KVEXT_FAMILY
#undef KVEXT_PARAMS
#undef KVEXT_RECORD

IKV_Value* CKV_Session::GetSharedVarValue(KVGroup group, std::uint16_t var, KVBool* isNull) {
  return value_over(shared_record(context_, group, var), isNull);
}

// ---- Global variables --------------------------------------------------------------------

std::uint16_t CKV_Session::FindGlobalVar(const char16_t* name) {
  if (!name) return kvni::kNotFound;
  char16_t* lower = lower_copy(context_, name);
  if (!lower) return kvni::kNotFound;
  OT_DATA_NODE* r = ob_get_global_var_data(context_, lower);
  kvstg_fee(context_->storage, lower);
  if (!r) return kvni::kNotFound;
  // A variable asked for again keeps its first id: asking for a, b and a gives 0, 1 and 0. Entries
  // are matched by record address, and their positions must not change while ids are in use.
  for (std::size_t i = 0; i < globalVars_.size(); ++i) {
    if (globalVars_[i] == r) return static_cast<std::uint16_t>(i);
  }
  // Keeps the largest id below kNotFound, so that a valid id cannot be mistaken for a failed
  // lookup.
  if (globalVars_.size() >= kvni::kNotFound) return kvni::kNotFound;
  globalVars_.push_back(r);
  return static_cast<std::uint16_t>(globalVars_.size() - 1);
}

// The bounds test also catches kNotFound, because the table never grows beyond that many entries.
OT_DATA_NODE* CKV_Session::global_record(std::uint16_t var) {
  return var < globalVars_.size() ? globalVars_[var] : nullptr;
}

std::uint16_t CKV_Session::GetGlobalVarType(std::uint16_t var) {
  OT_DATA_NODE* r = global_record(var);
  return r ? r->type : static_cast<std::uint16_t>(OT_NO_TYPE);
}
KVBool CKV_Session::IsGlobalVarNull(std::uint16_t var) { return record_is_null(global_record(var)) ? 1 : 0; }
void CKV_Session::SetGlobalVarToNull(std::uint16_t var) { set_record_null(context_, global_record(var)); }
KVBool CKV_Session::IsGlobalVarArray(std::uint16_t var) { return record_is_array(global_record(var)) ? 1 : 0; }
KVBool CKV_Session::IsGlobalVarObject(std::uint16_t var) { return record_is_object(global_record(var)) ? 1 : 0; }

#define KVEXT_FAMILY GlobalVar
#define KVEXT_PARAMS std::uint16_t var
#define KVEXT_RECORD global_record(var)
#define KVEXT_READ_RECORD KVEXT_RECORD
KVEXT_FAMILY_BODIES
#undef KVEXT_READ_RECORD
#undef KVEXT_FAMILY
#undef KVEXT_PARAMS
#undef KVEXT_RECORD
IKV_Value* CKV_Session::GetGlobalVarValue(std::uint16_t var, KVBool* isNull) {
  return value_over(global_record(var), isNull);
}

// Wraps the record itself, so the value object must not be used once the record is gone. A missing
// record, or with checkAny one whose present type is not any, gives a null pointer with the null
// flag set; a null any variable gives an object with the flag set.
IKV_Value* CKV_Session::value_over(OT_DATA_NODE* r, KVBool* isNull, bool checkAny) {
  if (!r || (checkAny && r->type != OT_ANY)) {
    typed::set_flag(isNull, true);
    return nullptr;
  }
  auto* v = new CKV_Value(context_, r);
  value_in_frame(v);
  typed::set_flag(isNull, ot_is_null(r));
  return v;
}

}  // namespace kvvm::ext
