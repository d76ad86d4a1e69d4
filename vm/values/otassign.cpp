// Storing values of one kind into value records.
#include "vm/values/otassign.h"

#include <cstring>

#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obobject.h"
#include "vm/values/otseams.h"

namespace {

constexpr std::uint16_t kFractionUnset = 31;

std::uint16_t declared_field(const OT_DATA_NODE* r) { return static_cast<std::uint16_t>((r->style & OT_STYLE_FIELD) >> 1); }
void set_field_bits(OT_DATA_NODE* r, std::uint16_t field) {
  r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_FIELD) | ((field << 1) & OT_STYLE_FIELD));
}
void set_null(OT_DATA_NODE* r, bool null) {
  if (null) r->style |= OT_STYLE_NULL;
  else r->style &= static_cast<std::uint16_t>(~OT_STYLE_NULL);
}
void set_storage(OT_DATA_NODE* r, std::uint16_t storage) {
  r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_STORAGE) | storage);
}

// The record's own data block of the size, made when it has none (a
// constant-pool reference is never written).
void* own_block(ob_this* s, OT_DATA_NODE* r, std::uint32_t size) {
  if (ot_storage(r) == OT_STORE_POINTER && r->value && !ot_is_null(r)) return ot_ptr<void>(r);
  void* block = kvvm::ot::alloc_block(s, size);
  if (!block) return nullptr;
  r->value = ot_word(block);
  set_storage(r, OT_STORE_POINTER);
  return block;
}

void store_null(ob_this* s, OT_DATA_NODE* r) {
  ot_free_val_ptr(s, r);
  r->value = 0;
  set_storage(r, OT_STORE_POINTER);
  set_null(r, true);
}

template <typename T>
void store_number(ob_this* s, OT_DATA_NODE* r, const T& value, std::int32_t null) {
  if (null) {
    store_null(s, r);
    return;
  }
  void* block = own_block(s, r, sizeof(T));
  if (!block) return;
  std::memcpy(block, &value, sizeof(T));
  set_null(r, false);
}

// The element style of an array takes the record's declared field; a
// decimal array is rounded to it.
void settle_array(ob_this* s, OT_DATA_NODE* r, void* array) {
  if (!array || !kvvm::ob::is_narray(array)) return;
  auto* a = static_cast<OB_NARRAY*>(array);
  const std::uint16_t field = declared_field(r);
  if (r->type == OT_DECIMAL && field != kFractionUnset) {
    const std::uint32_t n = ob_narray_count(s, a);
    for (std::uint32_t i = 0; i < n; ++i) {
      auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s, a, i, 0));
      if (!item || ot_is_null(item) || !item->value || ot_storage(item) != OT_STORE_POINTER) continue;
      auto* d = ot_ptr<SHDEC>(item);
      SHDEC rounded;
      shRoundDec(&rounded, d, field);
      *d = rounded;
      set_field_bits(item, field);
    }
  }
  a->elemStyle = static_cast<std::uint16_t>((a->elemStyle & ~OT_STYLE_FIELD) | (r->style & OT_STYLE_FIELD));
}

}  // namespace

extern "C" {

void ot_assign_lvalue_double(ob_this* s, OT_DATA_NODE* r, double value, std::int32_t null) {
  store_number(s, r, value, null);
}

void ot_assign_lvalue_longlong(ob_this* s, OT_DATA_NODE* r, std::int64_t value, std::int32_t null) {
  store_number(s, r, value, null);
}

void ot_assign_lvalue_dec(ob_this* s, OT_DATA_NODE* r, const SHDEC* value, std::int32_t null) {
  if (null || !value) {
    store_null(s, r);
    return;
  }
  SHDEC d = *value;
  const std::uint16_t field = declared_field(r);
  if (field != kFractionUnset) shRoundDec(&d, value, field);
  store_number(s, r, d, 0);
}

void ot_assign_lvalue_blob(ob_this* s, OT_DATA_NODE* r, void* blob, std::int32_t null) {
  if (!null && blob && declared_field(r) == 1) {
    const void* held = ot_storage(r) == OT_STORE_POINTER && !ot_is_null(r) ? ot_ptr<void>(r) : nullptr;
    const std::uint32_t want = held ? ot_blob_size(held) : 0;
    const std::uint32_t have = ot_blob_size(blob);
    if (want != have) {
      void* fitted = kvvm::ot::alloc_blob(s, want);
      if (fitted) {
        std::memcpy(ot_blob_bytes(fitted), ot_blob_bytes(blob), want < have ? want : have);
        if (want > have) std::memset(ot_blob_bytes(fitted) + have, 0, want - have);
        kvvm::ot::free_block(s, blob);
        blob = fitted;
      }
    }
  }
  ot_free_val_ptr(s, r);
  set_storage(r, OT_STORE_POINTER);
  set_null(r, null != 0);
  r->value = ot_word(blob);
}

void ot_assign_lvalue_obinst(ob_this* s, OT_DATA_NODE* r, void* instance, std::int32_t null) {
  const bool wasNull = ot_is_null(r);
  if (r->value == ot_word(instance) && wasNull == (null != 0)) return;
  if (r->value && ot_storage(r) == OT_STORE_POINTER && !ot_is_refpkt(r)) {
    kvvm::ot::seams().clear_instance_ref(s, r);
  }
  r->value = 0;
  set_storage(r, OT_STORE_POINTER);
  if (null) {
    set_null(r, true);
    return;
  }
  r->value = ot_word(instance);
  if (instance) kvvm::ot::seams().add_reference(s, instance, r, false);
  set_null(r, false);
}

void ot_assign_lvalue_array(ob_this* s, OT_DATA_NODE* r, void* array, std::int32_t null) {
  if (r->value && r->value != ot_word(array)) ot_free_array_value(s, ot_ptr<void>(r));
  r->value = ot_word(array);
  settle_array(s, r, array);
  if (null && array && kvvm::ob::is_narray(array)) ob_remove_array_data(s, static_cast<OB_NARRAY*>(array), 1);
  set_null(r, null != 0);
}

void ot_assign_lvalue_any(ob_this* s, OT_DATA_NODE* r, const OT_DATA_NODE* source, std::uint16_t declaredType) {
  const OT_DATA_NODE src = *source;
  // Releasing the old value must not end the instance being stored.
  void* held = nullptr;
  void* guard = nullptr;
  if (!ot_is_simple(src.type) && src.type < 0xC000 && ot_storage(&src) == OT_STORE_POINTER && !ot_is_array(&src) &&
      !ot_is_refpkt(&src) && src.value) {
    held = ot_ptr<void>(&src);
    guard = held;
    static_cast<OB_OBJECT*>(held)->ob_reflist_add(&guard, 1, "otassign", __LINE__);
  }
  ot_free_out_node(s, r);
  r->value = 0;
  r->style = src.style;
  r->type = declaredType == OT_ANY ? src.type : declaredType;
  if (r->type == OT_DECIMAL) set_field_bits(r, kFractionUnset);
  if (r->type == OT_BLOB) set_field_bits(r, 0);
  const bool null = ot_is_null(&src);
  if (ot_is_array(&src)) {
    r->value = src.value;
    settle_array(s, r, ot_ptr<void>(&src));
    set_null(r, null);
  } else {
    switch (src.type) {
      case OT_INTEGER:
      case OT_BOOLEAN:
      case OT_UINT:
      case OT_CHARACTER: r->value = src.value & 0xFFFF; break;
      case OT_BYTE: r->value = src.value & 0xFF; break;
      case OT_LONG:
      case OT_REAL:
      case OT_ULONG: r->value = src.value; break;
      case OT_DECIMAL: ot_assign_lvalue_dec(s, r, null ? nullptr : ot_get_dec_value(s, &src), null); break;
      case OT_DOUBLE: ot_assign_lvalue_double(s, r, null ? 0.0 : ot_get_double_value(s, &src), null); break;
      case OT_LONGLONG: ot_assign_lvalue_longlong(s, r, null ? 0 : ot_get_longlong_value(s, &src), null); break;
      case OT_BLOB: ot_assign_lvalue_blob(s, r, null ? nullptr : ot_get_valptr(s, &src), null); break;
      case OT_STRING:
      case OT_DATE:
      case OT_TIME:
      case OT_DATETIME:
        set_storage(r, OT_STORE_POINTER);
        r->value = ot_word(ot_get_valptr(s, &src));
        break;
      case OT_ANY:
      case OT_CURSOR:
      case OT_DBPROC:
      case OT_BASICTYPE:
      case OT_OBJHANDLE: break;
      default:
        if (ot_is_simple(src.type)) break;
        if (ot_storage(&src) != OT_STORE_POINTER) {
          r->value = src.value & 0xFFFF;
        } else {
          const std::uint16_t style = r->style;
          r->style = static_cast<std::uint16_t>(style & ~OT_STYLE_NULL);
          ot_assign_lvalue_obinst(s, r, null ? nullptr : ot_ptr<void>(&src), null);
        }
        break;
    }
    set_null(r, null);
  }
  if (held) static_cast<OB_OBJECT*>(held)->ob_reflist_remove(&guard);
}

}  // extern "C"
