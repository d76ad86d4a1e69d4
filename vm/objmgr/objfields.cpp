// The field and reference API of instances: fields by index, typed getters
// and setters, array elements, holders of instance references with
// collection at the last one, lvalues and packets of global and shared
// variables, and small questions about classes.
#include <cstring>
#include <string>

#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/otassign.h"
#include "vm/values/ottools.h"

namespace {

// The first value tags the entry traces of the reference functions, the second the message written
// just before an instance is collected.
constexpr std::int32_t kTraceInstance = 23;
constexpr std::int32_t kTraceCollect = 111;

// Reads through a zeroed record, so a null instance, or a getField that writes nothing, gives type
// 0 and value 0. The typed getters rely on this and have no null checks of their own.
OT_DATA_NODE field_of(OB_OBJECT* instance, std::uint32_t field) {
  OT_DATA_NODE r{0, 0, 0};
  if (instance) instance->getField(field, &r);
  return r;
}

// The shared end of the typed setters: it packs an already encoded value with its style and type,
// and passes on what setField answers. A null instance gives OB_E_FAIL.
std::int32_t set_record(OB_OBJECT* instance, std::uint32_t field, std::uintptr_t value, std::uint16_t style,
                        std::uint16_t type) {
  if (!instance) return OB_E_FAIL;
  OT_DATA_NODE r;
  ob_put_record(&r, value, style, type);
  return instance->setField(field, &r);
}

// Gives null both for a null instance and for one that is not an OB_OBJECT_LOCAL.
OB_OBJECT_LOCAL* local(OB_OBJECT* instance) { return dynamic_cast<OB_OBJECT_LOCAL*>(instance); }

// Equal bits alone do not prove a reference: a simple value can happen to match the address, and
// arrays and reference packets are not references to an instance. Those kinds are ruled out by
// style and type.
bool refers_to(const OT_DATA_NODE* r, const void* instance) {
  return r && r->value == ot_word(instance) && !ot_is_simple(r->type) && !ot_is_array(r) && !ot_is_refpkt(r);
}

// The group of a class handle for the class questions: none for 0xFFFF.
OB_GROUP_DATA* handle_group(ob_this* c, std::uint16_t groupId) {
  // Reset even when no lookup follows, so a result left by an earlier search is not mistaken for
  // one of this call.
  c->groupSearchResult = 0;
  if (groupId == OB_NO_GROUP) return nullptr;
  return ob_group_data(c, groupId);
}

// Looks at the top two bits of the class word: 0x4012 and 0x8003 pass, 0x0012 and 0xC000 do not.
bool group_class_word(std::uint16_t w) {
  const std::uint16_t top = w & 0xC000;
  return top == 0x4000 || top == 0x8000;
}

// Wraps a variable's slot in a reference packet and describes it in out, with the slot's type and
// its style less bit 0x0040 plus the packet flag. With no slot or no packet it returns OT_NO_TYPE
// and leaves out unwritten, so callers must test the answer before reading out.
std::uint16_t global_packet(ob_this* c, OT_DATA_NODE* out, OB_GROUP_DATA* g, OT_DATA_NODE* slot) {
  if (!slot) return OT_NO_TYPE;
  OB_REFPKT* p = ot_build_simple_refpak(c, slot, g ? g->groupId : OB_NO_GROUP);
  if (!p) return OT_NO_TYPE;
  *out = OT_DATA_NODE{ot_word(p), static_cast<std::uint16_t>((slot->style & ~0x0040) | OT_STYLE_REFPKT), slot->type};
  return slot->type;
}

}  // namespace

extern "C" {

// ---- Fields -----------------------------------------------------------------------------------

OT_DATA_NODE* ob_get_field(ob_this*, OB_OBJECT* instance, std::uint32_t field, OT_DATA_NODE* out) {
  // out is returned in either case. With a null instance it still holds whatever the caller had in
  // it.
  if (instance && out) instance->getField(field, out);
  return out;
}
std::int32_t ob_set_field(ob_this*, OB_OBJECT* instance, std::uint32_t field, const OT_DATA_NODE* value) {
  return instance && value ? instance->setField(field, value) : OB_E_FAIL;
}
// Tries every field even after a failure and returns the first negative result, so answers of 0,
// -5, -7 give -5. Fields that were set stay set, and positive results are not passed on.
std::int32_t ob_set_fields(ob_this*, OB_OBJECT* instance, std::uint32_t first, const OT_DATA_NODE* values,
                           std::uint32_t count) {
  if (!instance || (count && !values)) return OB_E_FAIL;
  std::int32_t answer = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::int32_t r = instance->setField(first + i, &values[i]);
    if (r < 0 && answer >= 0) answer = r;
  }
  return answer;
}
// Hands out the field's own record and not a copy, so a write through it changes the instance
// without going through setField.
OT_DATA_NODE* ob_get_field_data(ob_this*, OB_OBJECT* instance, std::uint32_t field) {
  OT_DATA_NODE* place = nullptr;
  if (instance) instance->getFieldPtr(field, &place);
  return place;
}
std::uint32_t ob_get_no_fields(ob_this*, OB_OBJECT* instance) {
  std::uint32_t n = 0;
  if (instance) instance->getFieldCount(&n);
  return n;
}
std::uint16_t ob_get_first_user_field(ob_this*, OB_OBJECT* instance) {
  std::uint16_t n = 0;
  if (instance) instance->getFirstUserField(&n);
  return n;
}
OB_OBJECT* ob_get_parent_obinst(ob_this*, OB_OBJECT* instance) {
  OB_OBJECT* parent = nullptr;
  // A negative result wins over whatever getParent may have stored.
  if (!instance || instance->getParent(&parent) < 0) return nullptr;
  return parent;
}

std::uint16_t ob_get_field_type(ob_this*, OB_OBJECT* i, std::uint32_t f) { return field_of(i, f).type; }
// Takes the low 16 bits and reads them as signed, so 0xFFFF gives -1. Like the getters below, it
// does not look at the record's type: the caller must know what the field holds.
std::int16_t ob_get_int_field(ob_this*, OB_OBJECT* i, std::uint32_t f) {
  return static_cast<std::int16_t>(field_of(i, f).value & 0xFFFF);
}
std::uint16_t ob_get_uint_field(ob_this*, OB_OBJECT* i, std::uint32_t f) {
  return static_cast<std::uint16_t>(field_of(i, f).value & 0xFFFF);
}
std::uint8_t ob_get_byte_field(ob_this*, OB_OBJECT* i, std::uint32_t f) {
  return static_cast<std::uint8_t>(field_of(i, f).value & 0xFF);
}
std::int32_t ob_get_long_field(ob_this*, OB_OBJECT* i, std::uint32_t f) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(field_of(i, f).value));
}
std::uint32_t ob_get_ulong_field(ob_this*, OB_OBJECT* i, std::uint32_t f) {
  return static_cast<std::uint32_t>(field_of(i, f).value);
}
// Copies the bit pattern and does not convert the number: 0x3F800000 gives 1.0, and a null
// instance gives 0.0. It is the inverse of ob_set_float_field.
void ob_get_float_field(ob_this*, OB_OBJECT* i, std::uint32_t f, float* out) {
  const auto bits = static_cast<std::uint32_t>(field_of(i, f).value);
  std::memcpy(out, &bits, sizeof *out);
}
void* ob_get_ptr_field(ob_this*, OB_OBJECT* i, std::uint32_t f) { return ot_ptr<void>(&static_cast<const OT_DATA_NODE&>(field_of(i, f))); }
OB_OBJECT* ob_get_inst_field(ob_this* c, OB_OBJECT* i, std::uint32_t f) {
  return static_cast<OB_OBJECT*>(ob_get_ptr_field(c, i, f));
}
// Also records the array in the context's lastArray, and overwrites it with null when the field
// holds none. The count is 0 for null and for a pointer that is not an OB_NARRAY.
void* ob_get_array_field(ob_this* c, OB_OBJECT* i, std::uint32_t f, std::uint32_t* count) {
  const OT_DATA_NODE r = field_of(i, f);
  void* array = ot_ptr<void>(&r);
  if (count) *count = array && kvvm::ob::is_narray(array) ? ob_narray_count(c, static_cast<OB_NARRAY*>(array)) : 0;
  c->lastArray = array;
  return array;
}

std::int32_t ob_set_int_field(ob_this*, OB_OBJECT* i, std::uint32_t f, std::int16_t v) {
  // The step through an unsigned type stops sign extension into the wider value word: -1 is stored
  // as 0xFFFF. The long setter does the same with 32 bits.
  return set_record(i, f, static_cast<std::uint16_t>(v), OB_INT_FIELD_STYLE, OT_INTEGER);
}
std::int32_t ob_set_uint_field(ob_this*, OB_OBJECT* i, std::uint32_t f, std::uint16_t v) {
  return set_record(i, f, v, 0x0500, OT_UINT);
}
std::int32_t ob_set_long_field(ob_this*, OB_OBJECT* i, std::uint32_t f, std::int32_t v) {
  return set_record(i, f, static_cast<std::uint32_t>(v), OB_LONG_FIELD_STYLE, OT_LONG);
}
std::int32_t ob_set_ulong_field(ob_this*, OB_OBJECT* i, std::uint32_t f, std::uint32_t v) {
  return set_record(i, f, v, OB_LONG_FIELD_STYLE, OT_ULONG);
}
std::int32_t ob_set_float_field(ob_this*, OB_OBJECT* i, std::uint32_t f, float v) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return set_record(i, f, bits, 0x0900, OT_REAL);
}
std::int32_t ob_set_ptr_field(ob_this*, OB_OBJECT* i, std::uint32_t f, void* v) {
  // A null pointer is marked in the style as well, by its lowest bit: 0x0C01 instead of 0x0C00.
  return set_record(i, f, ot_word(v), static_cast<std::uint16_t>(v ? 0x0C00 : 0x0C01), OT_VOID);
}
std::int32_t ob_set_array_field(ob_this*, OB_OBJECT* i, std::uint32_t f, void* array) {
  return set_record(i, f, ot_word(array), 0x2D00, OT_VOID);
}

void ob_set_obinst_field(ob_this* c, OB_OBJECT* instance, std::uint32_t field, OB_OBJECT* value) {
  // Assigns through the field's lvalue instead of setField. If there is no such place, nothing is
  // assigned and the group is not marked.
  OT_DATA_NODE* place = ob_instance_lv(c, instance, field);
  if (!place) return;
  ot_assign_lvalue_obinst(c, place, value, 0);
  OB_RUNTIME_CLASS* rc = nullptr;
  // Marks the group of the instance's own class as changed, not the group of the value's class.
  if (instance->getClassRef(&rc) >= 0 && rc && rc->group) rc->group->changed = 1;
}

void ob_set_underlying_object(ob_this*, OB_OBJECT* instance, void* object) {
  if (OB_OBJECT_LOCAL* l = local(instance)) l->underlying = object;
}
void* ob_get_underlying_object(ob_this*, OB_OBJECT* instance) {
  const OB_OBJECT_LOCAL* l = local(instance);
  return l ? l->underlying : nullptr;
}

// ---- Array elements (1-based) -------------------------------------------------------------------

OT_DATA_NODE* ob_array_index(ob_this* c, void* array, std::uint32_t index, std::uint16_t* type) {
  // Index 0 is refused before the subtraction below, where it would wrap to 0xFFFFFFFF.
  if (!array || !kvvm::ob::is_narray(array) || index == 0) return nullptr;
  auto* a = static_cast<OB_NARRAY*>(array);
  // The item function counts from 0, so element 1 is item 0. Its last argument is 1 for unbounded
  // arrays and 0 for the other kinds.
  auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(c, a, index - 1, a->kind == OB_NARRAY_UNBOUNDED ? 1 : 0));
  // type is written only when an element was found, so it keeps its old value on failure.
  if (item && type) *type = item->type;
  return item;
}
OT_DATA_NODE* ob_array_item(ob_this* c, void* array, std::uint32_t index) {
  return ob_array_index(c, array, index, nullptr);
}
std::uint32_t ob_array_get_index_from_subs(ob_this* c, void* array, const std::int32_t* subscripts) {
  // The failure answer is 0xFFFFFFFF and not 0, unlike the null pointer returned by the element
  // functions above.
  if (!array || !kvvm::ob::is_narray(array) || !subscripts) return 0xFFFFFFFFu;
  return ob_array_linear_index(c, static_cast<const OB_NARRAY*>(array), subscripts);
}

// ---- References ---------------------------------------------------------------------------------

void ob_insert_inst_ref_dbg(ob_this* c, OB_OBJECT* instance, void** referrer, const char* file, std::uint32_t line) {
  OB_ENTER(c, kTraceInstance, u"ob_insert_inst_ref_dbg");
  // The entry is keyed by the address of the holder's pointer, not by its content. The same
  // address must be passed to ob_clear_instance_ref later, or to ob_update_back_reference if the
  // pointer moves.
  if (instance && referrer) instance->ob_reflist_add(referrer, 0, file, line);
}
void ob_insert_instance_ref(ob_this* c, OB_OBJECT* instance, void** referrer) {
  // The place recorded is this line, the same for all callers. Code that wants its own place in
  // the list calls the _dbg form.
  ob_insert_inst_ref_dbg(c, instance, referrer, "objapi", __LINE__);
}
void ob_insert_local_inst_ref_dbg(ob_this* c, OB_OBJECT* instance, void** referrer, const char* file,
                                  std::uint32_t line) {
  OB_ENTER(c, kTraceInstance, u"ob_insert_local_inst_ref_dbg");
  // Differs from the ordinary insert only in the second argument, which is 1 here and 0 there.
  if (instance && referrer) instance->ob_reflist_add(referrer, 1, file, line);
}

// Looks for uses that the reference list does not show: the runtime stack, the two set-aside
// pointers, the return record and the expression stack. ob_clear_instance_ref asks this before it
// destroys an instance whose list is empty.
std::int32_t ob_is_instance_in_use(ob_this* c, OB_OBJECT* instance) {
  if (!instance) return 0;
  if (ob_is_rtinst_on_stack(c, instance)) return 1;
  if (c->setAside[0] == instance || c->setAside[1] == instance) return 1;
  if (refers_to(static_cast<const OT_DATA_NODE*>(c->returnRecord), instance)) return 1;
  auto* base = static_cast<const OT_EXPR_SLOT*>(c->exprStackBase);
  auto* top = static_cast<const OT_EXPR_SLOT*>(c->exprStackTop);
  if (base && top && top > base) {
    const std::ptrdiff_t used = top - base;
    // The topmost excludedSlots entries are left out of the scan. With 10 used and 3 excluded,
    // slots 0 to 6 are checked; with 3 used and 3 or more excluded, none are.
    const std::ptrdiff_t end = used > static_cast<std::ptrdiff_t>(c->excludedSlots) ? used - c->excludedSlots : 0;
    for (std::ptrdiff_t i = 0; i < end; ++i) {
      if (refers_to(&base[i].node, instance)) return 1;
    }
  }
  return 0;
}

void ob_clear_instance_ref(ob_this* c, void** referrer) {
  OB_ENTER(c, kTraceInstance, u"ob_clear_instance_ref");
  if (!referrer || !*referrer) return;
  auto* instance = static_cast<OB_OBJECT*>(*referrer);
  // Must run while the holder still contains the pointer. A nonzero result means this holder was
  // not on the list.
  const bool removed = instance->ob_reflist_remove(referrer) == 0;
  *referrer = nullptr;
  // The instance is destroyed only if this call took an entry off the list, no entry remains and
  // nothing else is using it. An instance still on the expression stack therefore survives with an
  // empty list. The holder is already null by now, so it cannot be left pointing to a destroyed
  // instance.
  if (!removed || instance->entryCount() != 0 || ob_is_instance_in_use(c, instance)) return;
  OB_TRACE(c, kTraceCollect, u"Collecting instance after removal of last reference: %#08lX\n",
           kvvm::ob::trace_id(instance));
  instance->destroy(1, 1);
}

// The same removal without the collection step: an instance that loses its last holder here stays
// alive.
void ob_clear_instance_ref_no_del(ob_this* c, void** referrer) {
  OB_ENTER(c, kTraceInstance, u"ob_clear_instance_ref_no_del");
  if (!referrer || !*referrer) return;
  static_cast<OB_OBJECT*>(*referrer)->ob_reflist_remove(referrer);
  *referrer = nullptr;
}

void ob_update_back_reference(ob_this* c, void** oldReferrer, void** newReferrer) {
  OB_ENTER(c, kTraceInstance, u"ob_update_back_reference");
  // Finds the instance through the old holder, which must still contain the pointer at the time of
  // the call. Only the list entry is changed here; neither pointer is written, and the caller
  // moves the value itself.
  if (oldReferrer && *oldReferrer) static_cast<OB_OBJECT*>(*oldReferrer)->ob_reflist_update(oldReferrer, newReferrer);
}

std::int32_t ob_object_reference_count(ob_this*, OB_OBJECT* instance) {
  // Counts list entries only, so 0 does not mean unused: ob_is_instance_in_use covers the other
  // places.
  return instance ? instance->entryCount() : 0;
}

// ---- Global and shared variables -------------------------------------------------------------------

OT_DATA_NODE* ob_local_global_lv(ob_this* c, OB_GROUP_DATA* g, std::uint16_t index) {
  // Both arguments go by address, but they are this function's own copies, so the caller does not
  // see a change made to them.
  return ob_global_indirect(c, &g, &index);
}
OT_DATA_NODE* ob_shared_global_lv(ob_this* c, OB_GROUP_DATA* g, std::uint16_t index) {
  return ob_global_indirect(c, &g, &index);
}
std::uint16_t ob_local_global_refpkt(ob_this* c, OT_DATA_NODE* out, OB_GROUP_DATA* g, std::uint16_t index) {
  // This must come before the packet is built: g is passed by address, and the packet takes its
  // group id from g as this lookup leaves it.
  OT_DATA_NODE* slot = ob_global_indirect(c, &g, &index);
  return global_packet(c, out, g, slot);
}
std::uint16_t ob_shared_global_refpkt(ob_this* c, OT_DATA_NODE* out, OB_GROUP_DATA* g, std::uint16_t index) {
  return ob_local_global_refpkt(c, out, g, index);
}
OT_DATA_NODE* ob_shared_lv(ob_this* c, OB_GROUP_DATA* g, std::uint16_t index) {
  return ob_get_shared_var_slot(c, &g, index);
}
std::uint16_t ob_shared_refpkt(ob_this* c, OT_DATA_NODE* out, OB_GROUP_DATA* g, std::uint16_t index) {
  // Here too the lookup gets the address of g first, and the packet is built with the resulting
  // group.
  OT_DATA_NODE* slot = ob_get_shared_var_slot(c, &g, index);
  return global_packet(c, out, g, slot);
}

// ---- Classes and types -----------------------------------------------------------------------------

std::int32_t obIsClassAutoinstantiate(ob_this* c, std::uint32_t handle) {
  std::uint16_t w = ob_class_hndl_class(handle);
  // A handle with any other class word is answered without a group lookup, so groupSearchResult
  // keeps its earlier value.
  if (!group_class_word(w)) return 0;
  OB_GROUP_DATA* g = handle_group(c, ob_class_hndl_group(handle));
  // Enums are turned away here, before the class is resolved.
  if (!g || ob_is_type_enum(c, g, w)) return 0;
  // Both g and w go by address, and the descriptor below is looked up with the values they have
  // afterwards. Moving that lookup above this line would use the unresolved pair.
  if (!ob_class_indirect(c, &g, &w) || w == OB_NO_CLASS) return 0;
  const OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g, w);
  // A type without a descriptor or without a slot counts as not autoinstantiated.
  return d && d->slot && (d->slot->word & OB_SLOT_AUTOINSTANTIATE) ? 1 : 0;
}

std::int32_t ob_is_class_enum(ob_this* c, std::uint32_t handle) {
  // The answer is always 0 or 1, and 0 also stands for a handle whose class word names no group
  // class.
  const std::uint16_t w = ob_class_hndl_class(handle);
  if (!group_class_word(w)) return 0;
  return ob_is_type_enum(c, handle_group(c, ob_class_hndl_group(handle)), w) ? 1 : 0;
}

std::int32_t ob_validate_type_name(ob_this* c, std::uint16_t groupId, const char16_t* name) {
  OB_GROUP_DATA* g = handle_group(c, groupId);
  if (!g || !name) return 0;
  // Works on a copy, so the caller's name is not changed. Only A to Z are lowered, by adding 32
  // (u'A' is 65 and becomes 97); letters outside ASCII are looked up as they stand.
  std::u16string lower(name);
  for (char16_t& ch : lower) {
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
  }
  const std::uint16_t w = ob_type_reference(c, g, lower.c_str());
  // Two different values mean that there is no such type, and both must be tested.
  return w != OB_NO_CLASS && w != 0xFFFF ? 1 : 0;
}

std::int32_t ob_convert_chararray_to_string(ob_this* c, OT_DATA_NODE* r) {
  // Anything but an array of characters is left untouched and answered with 0, so the caller can
  // tell whether the record was rewritten.
  if (!r || !ot_is_array(r) || r->type != OT_CHARACTER) return 0;
  // The text is made before the record is changed, because the record's value is the only way to
  // the array here.
  char16_t* text = ot_get_string_from_chararray(c, ot_ptr<void>(r));
  r->value = ot_word(text);
  r->style = 0x0D00;
  r->type = OT_STRING;
  return 1;
}

}  // extern "C"
