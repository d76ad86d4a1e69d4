// Equality of values, structures and arrays.
#include "vm/values/otquery.h"

#include <cstring>

#include "vm/objmgr/obobject.h"
#include "vm/values/otarray.h"
#include "vm/values/otseams.h"

namespace {

bool class_type(std::uint16_t type) { return !ot_is_simple(type); }
// An instance held by reference: class type, storage 3, not an array, not a packet.
bool object_value(const OT_DATA_NODE* r) {
  return class_type(r->type) && ot_storage(r) == OT_STORE_POINTER && !ot_is_array(r) && !ot_is_refpkt(r);
}
bool structure(const OT_DATA_NODE* r) { return (r->style & OT_STYLE_AUTOINST) != 0; }
std::uint16_t low16(const OT_DATA_NODE* r) { return static_cast<std::uint16_t>(r->value); }
std::uint32_t low32(const OT_DATA_NODE* r) { return static_cast<std::uint32_t>(r->value); }
float single(const OT_DATA_NODE* r) {
  float f;
  const std::uint32_t bits = low32(r);
  std::memcpy(&f, &bits, 4);
  return f;
}

// The simple-type rule of a pair, by the type code given.
std::int32_t simple_eq(ob_this* s, std::uint16_t type, const OT_DATA_NODE* a, const OT_DATA_NODE* b, bool* handled) {
  *handled = true;
  switch (type) {
    case OT_INTEGER:
    case OT_BOOLEAN:
    case OT_UINT:
    case OT_CHARACTER:
    case OT_OBJHANDLE: return low16(a) == low16(b);
    case OT_LONG:
    case OT_ULONG: return low32(a) == low32(b);
    case OT_BYTE: return (a->value & 0xFF) == (b->value & 0xFF);
    case OT_REAL: return single(a) == single(b);
    case OT_DOUBLE:
    case OT_LONGLONG:
    case OT_DECIMAL:
    case OT_STRING:
    case OT_BLOB:
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: {
      OT_DATA_NODE x = *a, y = *b;
      x.type = y.type = type;
      return ot_compare_value_data(s, &x, &y) ? 1 : 0;
    }
    default: *handled = false; return 0;
  }
}

OB_OBJECT* instance_of(const OT_DATA_NODE* r) { return ot_ptr<OB_OBJECT>(r); }

}  // namespace

extern "C" {

std::int32_t ot_is_value_eq(const OT_DATA_NODE* a, ob_this* s, const OT_DATA_NODE* b, std::int32_t* null) {
  *null = ot_is_null(a) || ot_is_null(b) ? 1 : 0;
  if (*null) return 0;
  if (class_type(a->type)) {
    if (object_value(a)) {
      if (!structure(a) && !structure(b)) return a->value == b->value;
      return ot_is_struct_eq(s, a, b, null);
    }
    if (ot_storage(a) != OT_STORE_POINTER) return low16(a) == low16(b);
  } else {
    bool handled = false;
    const std::int32_t eq = simple_eq(s, a->type, a, b, &handled);
    if (handled) return eq;
  }
  kvvm::ot::seams().internal_error(s, u"Value comparison: type not handled", "otquery", 199);
  return 0;
}

std::int32_t ot_is_struct_eq(ob_this* s, const OT_DATA_NODE* a, const OT_DATA_NODE* b, std::int32_t* null) {
  OB_OBJECT* x = instance_of(a);
  OB_OBJECT* y = instance_of(b);
  if (!x || !y) return !x && !y;
  std::uint32_t nx = 0, ny = 0;
  x->getFieldCount(&nx);
  y->getFieldCount(&ny);
  if (nx != ny) return 0;
  std::int32_t eq = 1;
  for (std::uint32_t i = 0; i < nx && eq == 1 && !*null; ++i) {
    OT_DATA_NODE fx{}, fy{};
    x->getField(i, &fx);
    y->getField(i, &fy);
    eq = ot_is_array(&fx) ? ot_is_array_eq(s, ot_ptr<void>(&fx), ot_ptr<void>(&fy), null)
                          : ot_is_value_eq(&fx, s, &fy, null);
  }
  return eq;
}

std::int32_t ot_is_array_eq(ob_this* s, void* a, void* b, std::int32_t* null) {
  if (!a || !b) return !a && !b;
  if (ot_array_num_items(s, a) != ot_array_num_items(s, b)) return 0;
  const std::uint32_t ha = ot_array_class_hndl(s, a), hb = ot_array_class_hndl(s, b);
  if (ha == ot_class_hndl(OB_NO_GROUP, OT_ANY) && hb == ha) return ot_is_any_array_eq(a, b, s, null);
  return ot_is_typed_array_eq(s, a, b, null);
}

std::int32_t ot_is_typed_array_eq(ob_this* s, void* a, void* b, std::int32_t* null) {
  if (*null) return 1;
  const std::uint32_t n = ot_array_num_items(s, a);
  std::int32_t eq = 1;
  for (std::uint32_t i = 0; i < n && eq == 1 && !*null; ++i) {
    const OT_DATA_NODE* ea = ot_array_index(s, a, i);
    const OT_DATA_NODE* eb = ot_array_index(s, b, i);
    if (!ea || !eb) return 0;
    if (class_type(ea->type)) {
      if (object_value(ea)) {
        if (!object_value(eb) || structure(ea) != structure(eb)) return 0;
      } else if (ot_storage(ea) == OT_STORE_POINTER) {
        if (ea->type != eb->type) return 0;
      } else if (!class_type(eb->type) || ot_storage(eb) == OT_STORE_POINTER) {
        return 0;
      }
    } else if (ea->type != eb->type) {
      return 0;
    }
    eq = ot_is_value_eq(ea, s, eb, null);
  }
  return eq;
}

std::int32_t ot_is_any_array_eq(void* a, void* b, ob_this* s, std::int32_t* null) {
  const std::uint32_t n = ot_array_num_items(s, a);
  if (!n) return 1;
  const OT_DATA_NODE* first = ot_array_index(s, a, 0);
  const OT_DATA_NODE* firstB = ot_array_index(s, b, 0);
  if (!first || !firstB) return 0;
  enum class Rule { Same, Struct, Short, Simple } rule;
  if (class_type(first->type) && object_value(first)) {
    rule = !structure(first) && !structure(firstB) ? Rule::Same : Rule::Struct;
  } else if (class_type(first->type) && ot_storage(first) != OT_STORE_POINTER) {
    rule = Rule::Short;
  } else if (!class_type(first->type)) {
    bool handled = false;
    simple_eq(s, first->type, first, first, &handled);
    if (!handled) {
      kvvm::ot::seams().internal_error(s, u"Array comparison: type not handled", "otquery", 501);
      return 1;
    }
    rule = Rule::Simple;
  } else {
    kvvm::ot::seams().internal_error(s, u"Array comparison: type not handled", "otquery", 501);
    return 1;
  }
  const std::uint16_t type = first->type;
  std::int32_t eq = 1;
  for (std::uint32_t i = 0; i < n && eq == 1 && !*null; ++i) {
    const OT_DATA_NODE* ea = ot_array_index(s, a, i);
    const OT_DATA_NODE* eb = ot_array_index(s, b, i);
    if (!ea || !eb) return 0;
    bool handled = false;
    switch (rule) {
      case Rule::Same: eq = ea->value == eb->value; break;
      case Rule::Struct: eq = ot_is_struct_eq(s, ea, eb, null); break;
      case Rule::Short: eq = low16(ea) == low16(eb); break;
      case Rule::Simple: eq = simple_eq(s, type, ea, eb, &handled); break;
    }
  }
  return eq;
}

}  // extern "C"
