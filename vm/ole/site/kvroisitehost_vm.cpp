// What a site asks of kvvm's window layer and object manager about the
// script object that owns it.
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/objapi.h"
#include "vm/ole/kvroihost.h"
#include "vm/window/fninit.h"

// The window layer's update of a control from a changed attribute, where it
// is linked.
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_FieldUpdate(ob_this* session, OB_OBJECT* object,
                                                                      std::uint32_t attribute, std::uint32_t item);

namespace kvvm::ole::host {

// Returns false before touching anything when an argument is null. The reference is taken against
// the address of the slot, so the same slot must later go to let_go_object. A previous occupant is
// overwritten without being cleared, so pass an empty slot.
bool hold_object(ob_this* session, OB_OBJECT* object, OB_OBJECT** slot) {
  if (!session || !object || !slot) return false;
  ob_insert_inst_ref_dbg(session, object, reinterpret_cast<void**>(slot), __FILE__, __LINE__);
  *slot = object;
  return true;
}

// Nulls the slot even without a session, so a second call finds it empty and clears nothing twice.
void let_go_object(ob_this* session, OB_OBJECT** slot) {
  if (session && slot && *slot) ob_clear_instance_ref(session, reinterpret_cast<void**>(slot));
  if (slot) *slot = nullptr;
}

kvp::HWND object_window(ob_this* session, OB_OBJECT* object) {
  // The window handle is read from pointer field 0 of the object.
  return session && object ? static_cast<kvp::HWND>(ob_get_ptr_field(session, object, 0)) : nullptr;
}

const char16_t* object_class_name(ob_this* session, OB_OBJECT* object) {
  if (!session || !object) return nullptr;
  const ob_class_hndl h = ob_get_obinst_class_hndl(session, object);
  // Handles whose upper 16 bits are 0xC000 get no name; 0x00010005 shifts to 1, so its name is
  // looked up.
  return (h >> 16) != 0xC000 ? ob_class_name(session, h) : nullptr;
}

bool object_long_field(ob_this* session, OB_OBJECT* object, std::int32_t field, std::int32_t* out) {
  // False means a null argument; a field value of zero still returns true.
  if (!session || !object || !out) return false;
  *out = ob_get_long_field(session, object, static_cast<std::uint32_t>(field));
  return true;
}

bool set_object_long_field(ob_this* session, OB_OBJECT* object, std::int32_t field, std::int32_t value) {
  if (!session || !object) return false;
  ob_set_long_field(session, object, static_cast<std::uint32_t>(field), value);
  // A weak symbol that is not linked has a null address, so the test skips the update; the field
  // is already stored and the result stays true.
  if (FN_FieldUpdate) FN_FieldUpdate(session, object, static_cast<std::uint32_t>(field), 0);
  return true;
}

}  // namespace kvvm::ole::host
