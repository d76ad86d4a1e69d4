// Storing values of one kind into value records.
#include "vm/values/otassign.h"

#include <algorithm>
#include <cstring>

#include "base/heap/kvheap.h"

#include "vm/objmgr/obarray.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obvalue.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"

namespace {

// A declared field with this value means that no number of fraction digits was fixed, so decimals
// are stored without rounding. Decimals going into an any get it too.
constexpr std::uint16_t kFractionUnset = 31;

// The meaning depends on the record's type. For a decimal it is the number of fraction digits to
// round to; for a blob, 1 means that the size already held is kept.
std::uint16_t declared_field(const OT_DATA_NODE* r) { return static_cast<std::uint16_t>((r->style & OT_STYLE_FIELD) >> 1); }
// Bits of the field that do not fit the mask are cut off; the null flag and the storage bits stay
// as they were.
void set_field_bits(OT_DATA_NODE* r, std::uint16_t field) {
  r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_FIELD) | ((field << 1) & OT_STYLE_FIELD));
}
// Changes the flag alone. The value word stays, so a caller that drops data has to release and
// clear it separately.
void set_null(OT_DATA_NODE* r, bool null) {
  if (null) r->style |= OT_STYLE_NULL;
  else r->style &= static_cast<std::uint16_t>(~OT_STYLE_NULL);
}
// The storage argument must be one of the OT_STORE_ values, already in its place in the style
// word, because it is merged without a shift.
void set_storage(OT_DATA_NODE* r, std::uint16_t storage) {
  r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_STORAGE) | storage);
}

// The record's own data block of the size, made when it has none (a
// constant-pool reference is never written).
void* own_block(ob_this* s, OT_DATA_NODE* r, std::uint32_t size) {
  // A block already held is reused as it is, without comparing its length to size, so it must have
  // been made for the same type. A null record does not count as having a block, even if its value
  // word is set.
  if (ot_storage(r) == OT_STORE_POINTER && r->value && !ot_is_null(r)) return ot_ptr<void>(r);
  void* block = kvvm::ot::alloc_block(s, size);
  // When no block can be had, the record has not been touched yet and keeps its old value.
  if (!block) return nullptr;
  r->value = ot_word(block);
  set_storage(r, OT_STORE_POINTER);
  return block;
}

// The release comes first because it needs the old value and storage bits, which the next lines
// overwrite.
void store_null(ob_this* s, OT_DATA_NODE* r) {
  ot_free_val_ptr(s, r);
  r->value = 0;
  set_storage(r, OT_STORE_POINTER);
  set_null(r, true);
}

// Serves the types kept in a block outside the record: double, 64-bit integer and decimal. The
// bytes are copied, so the caller's value may be a temporary.
template <typename T>
void store_number(ob_this* s, OT_DATA_NODE* r, const T& value, std::int32_t null) {
  if (null) {
    store_null(s, r);
    return;
  }
  // Has to run before the null flag is cleared: own_block reads that flag to decide whether the
  // old block may be reused.
  void* block = own_block(s, r, sizeof(T));
  if (!block) return;
  std::memcpy(block, &value, sizeof(T));
  set_null(r, false);
}

// The element style of an array takes the record's declared field; a
// decimal array is rounded to it.
void settle_array(ob_this* s, OT_DATA_NODE* r, void* array) {
  // A missing array, or one that is not an OB_NARRAY, is left as it is, since the cast below would
  // not hold for it.
  if (!array || !kvvm::ob::is_narray(array)) return;
  auto* a = static_cast<OB_NARRAY*>(array);
  const std::uint16_t field = declared_field(r);
  // With a declared field of 2, an item of 2.346 becomes 2.35. Arrays of other types, and decimals
  // without a fixed fraction, skip the loop and get just the element style at the end.
  if (r->type == OT_DECIMAL && field != kFractionUnset) {
    const std::uint32_t n = ob_narray_count(s, a);
    for (std::uint32_t i = 0; i < n; ++i) {
      auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s, a, i, 0));
      // Null items and items without a block of their own hold no decimal that could be rounded in
      // place.
      if (!item || ot_is_null(item) || !item->value || ot_storage(item) != OT_STORE_POINTER) continue;
      auto* d = ot_ptr<SHDEC>(item);
      // Rounding goes to a local first and is then copied into the item's existing block, so the
      // item's pointer does not change.
      SHDEC rounded;
      shRoundDec(&rounded, d, field);
      *d = rounded;
      set_field_bits(item, field);
    }
  }
  // The declared field replaces that of the array's elements, while the other element style bits
  // stay.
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

// A missing value counts as null. Rounding works on a local copy, so the caller's decimal is not
// changed.
void ot_assign_lvalue_dec(ob_this* s, OT_DATA_NODE* r, const SHDEC* value, std::int32_t null) {
  if (null || !value) {
    store_null(s, r);
    return;
  }
  // Starts as a plain copy, which is what gets stored when no number of fraction digits is
  // declared.
  SHDEC d = *value;
  const std::uint16_t field = declared_field(r);
  if (field != kFractionUnset) shRoundDec(&d, value, field);
  store_number(s, r, d, 0);
}

// The record takes over the blob itself, not a copy, so the caller must not free it or use it
// afterwards. With a declared field of 1, the new content is fitted to the size held: for 10 bytes
// held, a blob of 6 is followed by 4 zero bytes, and one of 14 is cut to 10.
void ot_assign_lvalue_blob(ob_this* s, OT_DATA_NODE* r, void* blob, std::int32_t null) {
  if (!null && blob && declared_field(r) == 1) {
    // The size has to be read here, while the old blob still exists; it is released further down.
    const void* held = ot_storage(r) == OT_STORE_POINTER && !ot_is_null(r) ? ot_ptr<void>(r) : nullptr;
    const std::uint32_t want = held ? ot_blob_size(held) : 0;
    const std::uint32_t have = ot_blob_size(blob);
    if (want != have) {
      void* fitted = kvvm::ot::alloc_blob(s, want);
      // If the fitted block cannot be allocated, the blob is stored in its own size.
      if (fitted) {
        std::memcpy(ot_blob_bytes(fitted), ot_blob_bytes(blob), want < have ? want : have);
        if (want > have) std::memset(ot_blob_bytes(fitted) + have, 0, want - have);
        // The fitted block takes the place of the caller's blob, which no record will hold, so it
        // is freed here.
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

// Swaps one counted reference for another: the old instance loses the record's reference and the
// new one gains it. With null set, the instance passed in is ignored and gets no reference.
void ot_assign_lvalue_obinst(ob_this* s, OT_DATA_NODE* r, void* instance, std::int32_t null) {
  const bool wasNull = ot_is_null(r);
  // Storing what is already there must not touch the references. Releasing first could end the
  // instance when this record holds the last one.
  if (r->value == ot_word(instance) && wasNull == (null != 0)) return;
  // A packet or a value kept in the record itself is no counted instance, so there is no reference
  // to clear.
  if (r->value && ot_storage(r) == OT_STORE_POINTER && !ot_is_refpkt(r)) {
    kvvm::ot::seams().clear_instance_ref(s, r);
  }
  r->value = 0;
  set_storage(r, OT_STORE_POINTER);
  if (null) {
    set_null(r, true);
    return;
  }
  // The value goes in before the reference is added, because the call is given the record as the
  // holder.
  r->value = ot_word(instance);
  if (instance) kvvm::ot::seams().add_reference(s, instance, r, false);
  set_null(r, false);
}

// The array is taken over, not copied. Storing the array that is already there skips the release,
// which would otherwise destroy the value being stored.
void ot_assign_lvalue_array(ob_this* s, OT_DATA_NODE* r, void* array, std::int32_t null) {
  if (r->value && r->value != ot_word(array)) ot_free_array_value(s, ot_ptr<void>(r));
  r->value = ot_word(array);
  settle_array(s, r, array);
  // A null store empties the array but leaves it in the record, so the value word can be non-zero
  // while the null flag is set.
  if (null && array && kvvm::ob::is_narray(array)) ob_remove_array_data(s, static_cast<OB_NARRAY*>(array), 1);
  set_null(r, null != 0);
}

// Picks the store by the source's type, while the record ends up with the declared type, or with
// the source's when any was declared. Source must not be null, as it is read at once.
void ot_assign_lvalue_any(ob_this* s, OT_DATA_NODE* r, const OT_DATA_NODE* source, std::uint16_t declaredType) {
  const OT_DATA_NODE src = *source;
  // Releasing the old value must not end the instance being stored.
  void* held = nullptr;
  void* guard = nullptr;
  // Narrows the source down to a counted class instance: no simple type, array or packet, and held
  // by pointer. The other kinds need no extra reference.
  if (!ot_is_simple(src.type) && src.type < 0xC000 && ot_storage(&src) == OT_STORE_POINTER && !ot_is_array(&src) &&
      !ot_is_refpkt(&src) && src.value) {
    held = ot_ptr<void>(&src);
    guard = held;
    // The address of guard identifies this entry in the instance's list, so the removal at the end
    // has to pass the same variable.
    static_cast<OB_OBJECT*>(held)->ob_reflist_add(&guard, 1, "otassign", __LINE__);
  }
  ot_free_out_node(s, r);
  // With the value at 0, the number stores below allocate a new block. The style copied next may
  // already say pointer storage, and own_block would otherwise take the old word for a block.
  r->value = 0;
  r->style = src.style;
  r->type = declaredType == OT_ANY ? src.type : declaredType;
  // The style came from the source, so its fraction digits are dropped before the decimal is
  // stored; otherwise the value would be rounded to the source's declaration.
  if (r->type == OT_DECIMAL) set_field_bits(r, kFractionUnset);
  // For the same reason a blob loses its fixed size here, which makes the blob store skip the
  // fitting.
  if (r->type == OT_BLOB) set_field_bits(r, 0);
  const bool null = ot_is_null(&src);
  if (ot_is_array(&src)) {
    // The array moves by pointer, with no copy of its items; just its element style and decimal
    // digits are settled to the record.
    r->value = src.value;
    settle_array(s, r, ot_ptr<void>(&src));
    set_null(r, null);
  } else {
    switch (src.type) {
      case OT_INTEGER:
      case OT_BOOLEAN:
      case OT_UINT:
      // Keeps the low 16 bits, so a word of 0x12345 is stored as 0x2345. Bits above the type's
      // width would disturb later comparisons of whole words.
      case OT_CHARACTER: r->value = src.value & 0xFFFF; break;
      case OT_BYTE: r->value = src.value & 0xFF; break;
      case OT_LONG:
      case OT_REAL:
      case OT_ULONG: r->value = src.value; break;
      case OT_DECIMAL: {
        SHDEC d{};
        // read_dec fills the local and frees the block it read from, so nothing is left to release
        // here.
        const bool have = !null && kvvm::ot::read_dec(s, &src, &d);
        ot_assign_lvalue_dec(s, r, have ? &d : nullptr, null);
        break;
      }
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
      // These types pass on their type and style, but the value word stays 0.
      case OT_OBJHANDLE: break;
      default:
        if (ot_is_simple(src.type)) break;
        if (ot_storage(&src) != OT_STORE_POINTER) {
          // A class type that is not held by pointer carries its value in the record, and the low
          // 16 bits are all of it.
          r->value = src.value & 0xFFFF;
        } else {
          const std::uint16_t style = r->style;
          // With the null flag cleared, a null source no longer looks like what the record already
          // holds, so ot_assign_lvalue_obinst goes through its full null store and does not return
          // early.
          r->style = static_cast<std::uint16_t>(style & ~OT_STYLE_NULL);
          ot_assign_lvalue_obinst(s, r, null ? nullptr : ot_ptr<void>(&src), null);
        }
        break;
    }
    // Set last, because the stores above change the flag on their own.
    set_null(r, null);
  }
  // By now the record has its own reference, so the temporary one can go.
  if (held) static_cast<OB_OBJECT*>(held)->ob_reflist_remove(&guard);
}

}  // extern "C"

// ---- Places of instance fields, and stores through packets ----

namespace {

// The pointer must have been an OB_OBJECT* before it became void*. That is why new OB_OBJECT_LOCAL
// instances are cast to OB_OBJECT* before they are passed on.
OB_OBJECT* as_instance(void* p) { return static_cast<OB_OBJECT*>(p); }

// One store: into a record (kinds 0 and 2), or as a temporary record given
// to the instance's setField (kind 1); then the notifier.
template <typename Store>
void store_through(ob_this* s, void* packet, Store&& intoRecord, const OT_DATA_NODE& temporary) {
  auto* p = static_cast<OB_REFPKT*>(packet);
  if (!p) return;
  switch (p->kind) {
    case OB_REFPKT_PLACE:
      if (p->target) intoRecord(static_cast<OT_DATA_NODE*>(p->target));
      // Leaves before the notifier: the target is a bare record here, and the notifier expects an
      // instance.
      return;
    case OB_REFPKT_FIELD:
      if (!p->target) return;
      as_instance(p->target)->setField(p->fieldIndex, &temporary);
      break;
    case OB_REFPKT_FIELD_ITEM: {
      // A missing instance, a field that is no array or an absent item ends the store without a
      // value written and without notice.
      OT_DATA_NODE* item = p->target ? ot_get_field_item_lv(s, p->target, p->fieldIndex, p->itemIndex) : nullptr;
      if (!item) return;
      intoRecord(item);
      break;
    }
    default: return;
  }
  // Runs after the store, so the notifier finds the new value in the instance.
  if (p->notifier) p->notifier(s, as_instance(p->target), p->fieldIndex, p->itemIndex);
}

std::uint16_t with_null(std::uint16_t style, std::int32_t null) {
  return static_cast<std::uint16_t>(null ? style | OT_STYLE_NULL : style);
}

// Replaces just the bits under the mask: storing the byte 0x05 over 0x1234 leaves 0x1205. In a
// record, type and storage stay as declared; the style and type arguments serve the temporary
// given to setField.
void store_word(ob_this* s, void* packet, std::uintptr_t value, std::uintptr_t mask, std::int32_t null,
                std::uint16_t style, std::uint16_t type) {
  store_through(
      s, packet,
      [&](OT_DATA_NODE* r) {
        r->value = (r->value & ~mask) | (value & mask);
        set_null(r, null != 0);
      },
      OT_DATA_NODE{value & mask, with_null(style, null), type});
}

// The record takes the pointer itself, so the block must come from the heap and belong to the
// caller until this call.
void store_block(ob_this* s, void* packet, void* value, std::int32_t null, std::uint16_t type) {
  store_through(
      s, packet,
      [&](OT_DATA_NODE* r) {
        // The old block is released while the style still tells how it was stored.
        ot_free_val_ptr(s, r);
        set_storage(r, OT_STORE_POINTER);
        r->value = ot_word(value);
        set_null(r, null != 0);
      },
      OT_DATA_NODE{ot_word(value), with_null(0x0D00, null), type});
}

}  // namespace

extern "C" {

// A null instance raises error 20502 here, whereas ot_get_field_item_lv just answers null.
OT_DATA_NODE* ot_get_field_lv(ob_this* s, void* instance, std::uint32_t field) {
  if (!instance) {
    rt_error(s, 20502);
    return nullptr;
  }
  return ob_instance_lv(s, as_instance(instance), field);
}

// The item index counts from 0 and ob_array_index counts from 1, so index 0 asks for item 1. A
// negative answer from getField means failure.
OT_DATA_NODE* ot_get_field_item_lv(ob_this* s, void* instance, std::uint32_t field, std::uint32_t item) {
  OT_DATA_NODE f{};
  if (!instance || as_instance(instance)->getField(field, &f) < 0 || !ot_is_array(&f)) return nullptr;
  return ob_array_index(s, ot_ptr<void>(&f), item + 1, nullptr);
}

void* ot_get_nested_obinst(ob_this*, void* instance) {
  OB_OBJECT* parent = nullptr;
  if (instance) as_instance(instance)->getParent(&parent);
  return parent;
}

// Going through the unsigned type keeps the upper bits clear: -1 is stored as 0xFFFF.
void ot_assign_ref_int(ob_this* s, void* p, std::int16_t v, std::int32_t null) {
  store_word(s, p, static_cast<std::uint16_t>(v), 0xFFFF, null, 0x0500, OT_INTEGER);
}
void ot_assign_ref_uint(ob_this* s, void* p, std::uint16_t v, std::int32_t null) {
  store_word(s, p, v, 0xFFFF, null, 0x0500, OT_UINT);
}
void ot_assign_ref_bool(ob_this* s, void* p, std::int16_t v, std::int32_t null) {
  store_word(s, p, static_cast<std::uint16_t>(v), 0xFFFF, null, 0x0500, OT_BOOLEAN);
}
void ot_assign_ref_char(ob_this* s, void* p, char16_t v, std::int32_t null) {
  store_word(s, p, v, 0xFFFF, null, 0x0500, OT_CHARACTER);
}
void ot_assign_ref_byte(ob_this* s, void* p, std::uint8_t v, std::int32_t null) {
  store_word(s, p, v, 0xFF, null, 0x0500, OT_BYTE);
}
void ot_assign_ref_long(ob_this* s, void* p, std::int32_t v, std::int32_t null) {
  store_word(s, p, static_cast<std::uint32_t>(v), 0xFFFFFFFFu, null, 0x1D00, OT_LONG);
}
void ot_assign_ref_ulong(ob_this* s, void* p, std::uint32_t v, std::int32_t null) {
  store_word(s, p, v, 0xFFFFFFFFu, null, 0x1D00, OT_ULONG);
}
// The bit pattern is kept, not a converted number: 1.0f is stored as 0x3F800000.
void ot_assign_ref_float(ob_this* s, void* p, float v, std::int32_t null) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  store_word(s, p, bits, 0xFFFFFFFFu, null, 0x0900, OT_REAL);
}
void ot_assign_ref_enum(ob_this* s, void* p, std::int16_t v, std::int32_t null, std::uint16_t type) {
  store_word(s, p, static_cast<std::uint16_t>(v), 0xFFFF, null, 0x0502, type);
}

// A field packet hands setField a record that points to a block, so one is made up front. The
// other packet kinds write v into the record's own block and have no use for it.
void ot_assign_ref_double(ob_this* s, void* p, double v, std::int32_t null) {
  double* block = null ? nullptr : ob_alloc_double(s);
  if (block) *block = v;
  store_through(
      s, p, [&](OT_DATA_NODE* r) { ot_assign_lvalue_double(s, r, v, null); },
      OT_DATA_NODE{ot_word(block), with_null(0x0D00, null), OT_DOUBLE});
  const auto* k = static_cast<const OB_REFPKT*>(p);
  // Where the packet is not for a field, or is missing, nothing has taken the block, so it is
  // freed here.
  if (block && (!k || k->kind != OB_REFPKT_FIELD)) kvvm::ot::free_block(s, block);
}
// Handles its temporary block as ot_assign_ref_double does.
void ot_assign_ref_longlong(ob_this* s, void* p, std::int64_t v, std::int32_t null) {
  std::int64_t* block = null ? nullptr : ob_alloc_longlong(s);
  if (block) *block = v;
  store_through(
      s, p, [&](OT_DATA_NODE* r) { ot_assign_lvalue_longlong(s, r, v, null); },
      OT_DATA_NODE{ot_word(block), with_null(0x0D00, null), OT_LONGLONG});
  const auto* k = static_cast<const OB_REFPKT*>(p);
  if (block && (!k || k->kind != OB_REFPKT_FIELD)) kvvm::ot::free_block(s, block);
}
// No block is made: the temporary points to the caller's decimal, and the record path copies it.
// The decimal must therefore stay valid until the call returns.
void ot_assign_ref_dec(ob_this* s, void* p, const SHDEC* v, std::int32_t null) {
  store_through(
      s, p, [&](OT_DATA_NODE* r) { ot_assign_lvalue_dec(s, r, v, null); },
      OT_DATA_NODE{ot_word(v), with_null(0x0D00, null), OT_DECIMAL});
}
void ot_assign_ref_string(ob_this* s, void* p, char16_t* v, std::int32_t null) { store_block(s, p, v, null, OT_STRING); }
void ot_assign_ref_date(ob_this* s, void* p, void* v, std::int32_t null) { store_block(s, p, v, null, OT_DATE); }
void ot_assign_ref_time(ob_this* s, void* p, void* v, std::int32_t null) { store_block(s, p, v, null, OT_TIME); }
void ot_assign_ref_datetime(ob_this* s, void* p, void* v, std::int32_t null) {
  store_block(s, p, v, null, OT_DATETIME);
}
// On the record path v is taken over and may be freed during the call, when a fixed size makes the
// store fit it into another block.
void ot_assign_ref_blob(ob_this* s, void* p, void* v, std::int32_t null) {
  store_through(
      s, p, [&](OT_DATA_NODE* r) { ot_assign_lvalue_blob(s, r, v, null); },
      OT_DATA_NODE{ot_word(v), with_null(0x0D00, null), OT_BLOB});
}
void ot_assign_ref_array(ob_this* s, void* p, void* array, std::int32_t null, std::uint16_t elemType) {
  store_through(
      s, p, [&](OT_DATA_NODE* r) { ot_assign_lvalue_array(s, r, array, null); },
      OT_DATA_NODE{ot_word(array), with_null(0x2D00, null), elemType});
}
// The source record itself serves as the temporary for setField. It is read even when the packet
// is null, so it must exist.
void ot_assign_ref_any(ob_this* s, void* p, const OT_DATA_NODE* source, std::uint16_t declaredType) {
  store_through(s, p, [&](OT_DATA_NODE* r) { ot_assign_lvalue_any(s, r, source, declaredType); }, *source);
}

}  // extern "C"

// ---- Instances through packets ----

namespace {

// Simple types, types from 0xC000 up, unknown groups and enums are sorted out first, so the class
// lookup is made for real classes alone.
bool class_autoinstantiate(ob_this* s, std::uint16_t groupId, std::uint16_t type) {
  if (ot_is_simple(type) || type >= 0xC000) return false;
  OB_GROUP_DATA* g = ob_group_data(s, groupId);
  if (!g || ob_is_type_enum(s, g, type)) return false;
  return obIsClassAutoinstantiate(s, ob_make_class_hndl(groupId, type)) != 0;
}

}  // namespace

extern "C" {

// Answers 1 after a store, 0 when a needed copy cannot be made, and the result of the error call
// when the classes do not match. In both failing cases the record keeps its old value.
std::int32_t ot_assign_obinst_checked(ob_this* s, OT_DATA_NODE* r, void* instance, std::int32_t null,
                                      std::uint16_t groupId) {
  if (!null && instance && !ot_is_simple(r->type) && r->type < 0xC000) {
    OB_GROUP_DATA* ig = nullptr;
    const std::uint16_t ic = ob_get_obinst_class_num(s, as_instance(instance), &ig);
    OB_GROUP_DATA* rg = ob_group_data(s, groupId);
    // The variable's class first: 1 when the instance is of it or descends from it.
    const std::int32_t fits = ig && rg ? ob_is_assignable_class(s, rg, r->type, ig, ic) : 0;
    // Both 1 and -1 let the store go on. If either group is unknown, fits stays 0 and the error is
    // raised, with an empty name for the side that is missing.
    if (fits != 1 && fits != -1) {
      const char16_t* from = ig ? kvvm::ob::class_name(ig, ic) : nullptr;
      const char16_t* to = rg ? ot_get_class_name(s, rg, r->type) : nullptr;
      return _rt_formatted_error(s, 20523, from ? from : u"", to ? to : u"");
    }
  }
  // Instances of such classes are stored as copies, so that two variables do not share one.
  if (!null && instance && class_autoinstantiate(s, groupId, r->type)) {
    instance = ob_copy_rtinst(s, as_instance(instance));
    if (!instance) return 0;
  }
  ot_assign_lvalue_obinst(s, r, instance, null);
  return 1;
}

// The class check runs on the record path alone, so a store through a field packet answers 1
// unless the copy fails.
std::int32_t ot_assign_ref_obinst(ob_this* s, void* packet, void* instance, std::int32_t null, std::uint16_t type) {
  auto* p = static_cast<OB_REFPKT*>(packet);
  if (!p) return 0;
  std::int32_t answer = 1;
  void* stored = instance;
  // Copies for field packets alone: on the record path ot_assign_obinst_checked makes the copy,
  // and doing it here too would copy twice.
  if (p->kind == OB_REFPKT_FIELD && !null && instance && class_autoinstantiate(s, p->groupId, p->type)) {
    // No copy (a remote object has none): the field keeps what it holds.
    stored = ob_copy_rtinst(s, as_instance(instance));
    if (!stored) return 0;
  }
  store_through(
      s, packet, [&](OT_DATA_NODE* r) { answer = ot_assign_obinst_checked(s, r, instance, null, p->groupId); },
      OT_DATA_NODE{ot_word(stored), with_null(0x0D00, null), type});
  return answer;
}

// The class comes from the packet. Null is returned when there is no packet or the instance cannot
// be created, and then nothing is stored.
void* ot_create_obinst_at_lval(ob_this* s, void** packet, std::uint32_t, std::int32_t) {
  auto* p = packet ? static_cast<OB_REFPKT*>(*packet) : nullptr;
  if (!p) return nullptr;
  OB_OBJECT_LOCAL* made = nullptr;
  OB_OBJECT_LOCAL::create(s, ob_group_data(s, p->groupId), p->type, nullptr, &made);
  if (!made) return nullptr;
  ot_assign_ref_obinst(s, p, static_cast<OB_OBJECT*>(made), 0, p->type);
  return static_cast<OB_OBJECT*>(made);
}

// The name is looked up in the packet's group, but the store still uses the packet's type, so a
// record target checks that the named class fits its own.
void* ot_create_obinst_with_name(ob_this* s, void** packet, std::uint32_t, const char16_t* name, std::int32_t) {
  auto* p = packet ? static_cast<OB_REFPKT*>(*packet) : nullptr;
  if (!p || !name) return nullptr;
  OB_GROUP_DATA* g = ob_group_data(s, p->groupId);
  std::int32_t status = 0;
  const std::uint16_t w = g ? ob_get_local_class(s, g, name, 0, &status) : OB_NO_CLASS;
  // A found class with a non-zero status is refused like an unknown name, with error 20522.
  if (w == OB_NO_CLASS || status != 0) {
    _rt_formatted_error(s, 20522, name);
    return nullptr;
  }
  OB_OBJECT_LOCAL* made = nullptr;
  OB_OBJECT_LOCAL::create(s, g, w, nullptr, &made);
  if (!made) return nullptr;
  ot_assign_ref_obinst(s, p, static_cast<OB_OBJECT*>(made), 0, p->type);
  return static_cast<OB_OBJECT*>(made);
}

}  // extern "C"

// ---- The general store ----

namespace {

// Reads the source as the target type and gives up its pool data: the value
// word and the storage style the stored value gets.
bool convert_for(ob_this* s, std::uint16_t type, OT_DATA_NODE* src, std::uintptr_t* value, std::uint16_t* storage) {
  // For a null source just the storage style is set; value is not written and the source is not
  // released.
  const bool null = ot_is_null(src);
  switch (type) {
    case OT_INTEGER:
    case OT_UINT:
      if (!null) *value = (type == OT_INTEGER ? static_cast<std::uint16_t>(ot_get_int_value(s, src))
                                              : static_cast<std::uint16_t>(ot_get_uint_value(s, src)));
      *storage = OT_STORE_SHORT;
      break;
    case OT_BYTE:
      if (!null) *value = ot_get_byte_value(s, src);
      *storage = OT_STORE_SHORT;
      break;
    case OT_LONG:
    case OT_ULONG:
      if (!null) *value = type == OT_LONG ? static_cast<std::uint32_t>(ot_get_long_value(s, src)) : ot_get_ulong_value(s, src);
      *storage = OT_STORE_LONG;
      break;
    case OT_REAL: {
      if (!null) {
        const float f = ot_get_float_value(s, src);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        *value = bits;
      }
      *storage = OT_STORE_REAL;
      break;
    }
    case OT_DECIMAL: {
      if (!null) {
        // The reader's own block becomes the stored value.
        *value = ot_word(ot_get_dec_value(s, src));
      }
      *storage = OT_STORE_POINTER;
      break;
    }
    case OT_DOUBLE:
    case OT_LONGLONG: {
      if (!null) {
        // Both types take 8 bytes. The number is copied into a new block, so it survives the
        // release of the source below.
        void* block = kvvm::ot::alloc_block(s, 8);
        if (block && type == OT_DOUBLE) {
          const double v = ot_get_double_value(s, src);
          std::memcpy(block, &v, 8);
        } else if (block) {
          const std::int64_t v = ot_get_longlong_value(s, src);
          std::memcpy(block, &v, 8);
        }
        *value = ot_word(block);
      }
      *storage = OT_STORE_POINTER;
      break;
    }
    // Other types are refused before the release, with the source and both results untouched.
    default: return false;
  }
  // Comes after the reading, since the conversions above read the source's data.
  if (!null) ot_free_val_ptr(s, src);
  return true;
}

// The last steps of the store: the target's old data released, its style
// kept where it is its own, the value and its storage style taken.
void store_step(ob_this* s, OT_DATA_NODE* t, const OT_DATA_NODE* src, std::uintptr_t value, std::uint16_t storage) {
  // The release needs the old type and style, so it comes before both are replaced.
  if (ot_type_loc(s, t) == 1) ot_free_out_node(s, t);
  if (t->type == OT_ANY) {
    t->type = src->type;
    t->style = src->style;
    // An any has no declaration of its own, so the digits and the blob size rule that came with
    // the source's style are dropped.
    if (t->type == OT_DECIMAL) set_field_bits(t, kFractionUnset);
    if (t->type == OT_BLOB) set_field_bits(t, 0);
  } else {
    // A typed target keeps its own style under the mask and takes the kind of reference from the
    // source.
    t->style = static_cast<std::uint16_t>((t->style & 0xE33F) | (src->style & OT_STYLE_REFKIND));
  }
  // Follows the style assignments above, which would overwrite the storage bits.
  set_storage(t, storage);
  t->value = value;
  set_null(t, false);
  // Just a class instance held by pointer is counted. Enums, arrays and packets share this path
  // but own no reference, and the record must already hold the value when the reference is added.
  if (!ot_is_simple(t->type) && t->type < 0xC000 && storage == OT_STORE_POINTER && !ot_is_array(t) &&
      !ot_is_refpkt(t) && value && !(t->style & OT_STYLE_ENUM)) {
    kvvm::ot::seams().add_reference(s, ot_ptr<void>(t), t, false);
  }
}

}  // namespace

extern "C" {

// The tests run in a fixed order: packets, array targets, null sources, then conversions by type,
// with store_step last. Later branches rely on it and do not test for null again. The source gives
// up its data on the way, so callers should not use it afterwards.
std::int32_t ot_set_lvalue(ob_this* s, std::uint16_t groupId, OT_DATA_NODE* t, OT_DATA_NODE* src,
                           std::int32_t check) {
  // A whole number into a place of its own type held in the record (a
  // fetched column into a long, row after row): what the general path
  // below does for it, without its tests of conversion, release and class.
  if (t->type == src->type && (t->type == OT_INTEGER || t->type == OT_LONG || t->type == OT_UINT ||
                               t->type == OT_ULONG) &&
      ((t->style | src->style) & OT_STYLE_ARRAY) == 0 && !ot_is_refpkt(src) && !ot_is_null(src)) {
    t->style = static_cast<std::uint16_t>((t->style & 0xE33F) | (src->style & OT_STYLE_REFKIND));
    set_storage(t, ot_storage(src));
    t->value = src->value;
    set_null(t, false);
    return 1;
  }
  // A packet is stored as it is, without looking at what it refers to.
  if (ot_is_refpkt(src)) {
    store_step(s, t, src, src->value, ot_storage(src));
    return 1;
  }
  if (ot_is_array(t)) {
    if (ot_is_array(src)) {
      ot_assign_lvalue_array(s, t, ot_ptr<void>(src), ot_is_null(src));
      // The array now belongs to the target; clearing the word keeps the source from releasing it
      // as well.
      src->value = 0;
    } else {
      OT_DATA_NODE made{0, 0, 0};
      // A source that is no array is read as text and becomes an array of characters. The text is
      // freed once the array is built.
      ot_create_chararray_from_string(s, static_cast<const char16_t*>(ot_get_valptr(s, src)), &made);
      ot_free_val_ptr(s, src);
      ot_assign_lvalue_array(s, t, ot_ptr<void>(&made), 0);
    }
    return 1;
  }
  if (ot_is_null(src)) {
    if (ot_type_loc(s, t) == 1) ot_free_out_node(s, t);
    t->style |= OT_STYLE_NULL;
    if (t->type == OT_ANY) {
      // An any takes the whole record, so the array stays reachable from it; for other nulls the
      // type is enough.
      if (ot_is_array(src)) {
        *t = *src;
      } else {
        t->type = src->type;
      }
    } else if (ot_is_array(src) && src->value) {
      // A typed target does not take the array of a null source, so it is released here or nobody
      // would.
      ot_free_array_value(s, ot_ptr<void>(src));
    }
    return 1;
  }
  // Without a matching branch below, the source's word and storage are stored unchanged.
  std::uintptr_t value = src->value;
  std::uint16_t storage = ot_storage(src);
  if (ot_is_array(src)) {
    t->style |= OT_STYLE_ARRAY;
  } else if (ot_type_attr(t->type) == 1 && (t->type != src->type || t->type == OT_DECIMAL ||
                                            t->type == OT_DOUBLE || t->type == OT_LONGLONG)) {
    convert_for(s, t->type, src, &value, &storage);
    // Rounds in the block that conversion has just produced: with 2 digits declared, 2.346 is
    // stored as 2.35.
    const std::uint16_t digits = declared_field(t);
    if (t->type == OT_DECIMAL && digits != kFractionUnset && value) {
      auto* d = reinterpret_cast<SHDEC*>(value);
      SHDEC rounded;
      shRoundDec(&rounded, d, digits);
      *d = rounded;
    }
  } else if (src->type == OT_CHARACTER && t->type == OT_STRING) {
    // Builds a text from the one character; the result is a block, hence the pointer storage.
    value = ot_word(ot_get_string_from_char(s, static_cast<char16_t>(src->value & 0xFFFF)));
    storage = OT_STORE_POINTER;
  } else if (src->type == OT_STRING && t->type == OT_CHARACTER) {
    const auto* text = static_cast<const char16_t*>(ot_get_valptr(s, src));
    // Keeps the first character: "hi" gives h. An empty text gives its terminator, 0, and so does
    // a missing one.
    value = text ? text[0] : 0;
    storage = OT_STORE_SHORT;
    ot_free_val_ptr(s, src);
  } else if (!ot_is_simple(t->type) && t->type < 0xC000) {
    // Tested when the caller asks for it and there is an instance to look at. A mismatch returns
    // before store_step, so the target still holds its old value.
    if (check && ot_storage(t) == OT_STORE_POINTER && src->value) {
      OB_GROUP_DATA* ig = nullptr;
      const std::uint16_t ic = ob_get_obinst_class_num(s, ot_ptr<OB_OBJECT>(src), &ig);
      OB_GROUP_DATA* rg = ob_group_data(s, groupId);
      const std::int32_t fits = ig && rg ? ob_is_assignable_class(s, rg, t->type, ig, ic) : 0;
      if (fits != 1 && fits != -1) {
        const char16_t* from = ig ? kvvm::ob::class_name(ig, ic) : nullptr;
        const char16_t* to = rg ? ot_get_class_name(s, rg, t->type) : nullptr;
        return _rt_formatted_error(s, 20523, from ? from : u"", to ? to : u"");
      }
    }
  } else if (t->type == OT_BLOB && declared_field(t) == 1 && src->value) {
    // The fitting runs on a copy of the target record, which lets ot_assign_lvalue_blob see the
    // size held and release the old blob while t itself waits for store_step.
    OT_DATA_NODE fitted = *t;
    fitted.style = static_cast<std::uint16_t>(fitted.style & ~OT_STYLE_NULL);
    OT_DATA_NODE keep = *t;
    ot_assign_lvalue_blob(s, &fitted, ot_ptr<void>(src), 0);
    value = fitted.value;
    storage = OT_STORE_POINTER;
    *t = keep;
    // The old blob was released through the copy, so the target has to forget it, or store_step
    // would release it a second time.
    t->value = 0;
    t->style = static_cast<std::uint16_t>(t->style & ~OT_STYLE_STORAGE);
  } else if (t->type == OT_ANY && (src->type == OT_DOUBLE || src->type == OT_DECIMAL || src->type == OT_LONGLONG)) {
    // An any keeps the source's type, but these numbers live in blocks, so the any gets one that
    // does not depend on the source.
    convert_for(s, src->type, src, &value, &storage);
  }
  store_step(s, t, src, value, storage);
  return 1;
}

}  // extern "C"

// ---- Variables for native code ----

OT_DATA_NODE* kvvm::ot::packet_record(ob_this* s, const void* packet) {
  // Kinds other than place and field are treated as an array item, so the packet must be a valid
  // one.
  const auto* p = static_cast<const OB_REFPKT*>(packet);
  if (!p) return nullptr;
  switch (p->kind) {
    case OB_REFPKT_PLACE: return static_cast<OT_DATA_NODE*>(p->target);
    case OB_REFPKT_FIELD: return ot_get_field_lv(s, p->target, p->fieldIndex);
    default: return ot_get_field_item_lv(s, p->target, p->fieldIndex, p->itemIndex);
  }
}

namespace {
// Bytes of room a variable's text block may keep beyond a shorter text.
constexpr std::uint32_t kKeptTextRoom = 512;
}  // namespace

// Answers null when the variable's block cannot be used for a text of this length; the caller then
// has to store a new one. The text inside is not changed here.
char16_t* kvvm::ot::own_text_room(ob_this* s, OT_DATA_NODE* variable, std::uint32_t units) {
  OT_DATA_NODE* r = variable;
  if (ot_is_refpkt(variable)) {
    const auto* p = ot_ptr<const OB_REFPKT>(variable);
    // A packet is followed just for a plain place. For fields and items the answer is null, so
    // their stores still go through the packet.
    r = p && p->kind == OB_REFPKT_PLACE ? static_cast<OT_DATA_NODE*>(p->target) : nullptr;
  }
  // The limit keeps the doubling below within 32 bits: 0x7FFFFFFF units need 0xFFFFFFFE bytes.
  if (!r || r->type != OT_STRING || ot_is_array(r) || units > 0x7FFFFFFFu) return nullptr;
  void* block = owned_block(s, r);
  if (!block) return nullptr;
  const std::uint32_t need = units * 2;
  std::uint32_t size = 0;
  if (void* kept = KvHeap_resizeInPlace(block, need, &size)) return static_cast<char16_t*>(kept);
  // A shorter text keeps a block of little more room than it needs (one its
  // class holds was kept above, so this one's class is larger).
  return need <= size && size <= std::max(2 * need, kKeptTextRoom) ? static_cast<char16_t*>(block) : nullptr;
}

// The reader returns a block that has to be freed, and this copies it out and frees it. On false,
// out is not written.
bool kvvm::ot::read_dec(ob_this* s, const OT_DATA_NODE* r, SHDEC* out) {
  SHDEC* d = ot_get_dec_value(s, r);
  if (!d) return false;
  *out = *d;
  free_block(s, d);
  return true;
}

namespace {

// The record of a variable entry: a by-reference argument's packet is followed.
OT_DATA_NODE* follow(ob_this* s, OT_DATA_NODE* entry) {
  // A packet without a target gives null, which callers take as a variable that does not exist.
  if (!entry) return nullptr;
  if (ot_is_refpkt(entry)) return entry->value ? kvvm::ot::packet_record(s, ot_ptr<void>(entry)) : nullptr;
  return entry;
}

OT_DATA_NODE* local_entry(ob_this* s, OB_GROUP_DATA* g, std::uint16_t index) {
  // Without a running routine there are no local variables to look up.
  if (!s->currentRoutine) return nullptr;
  return follow(s, ob_get_local_var_slot(s, &g, index));
}

OT_DATA_NODE* shared_entry(ob_this* s, std::uint16_t groupId, std::uint16_t index) {
  OB_GROUP_DATA* g = groupId == OB_NO_GROUP ? nullptr : ob_group_data(s, groupId);
  return g ? follow(s, ob_get_shared_var_slot(s, &g, index)) : nullptr;
}

// An instance whose class gives no group yields OB_NO_GROUP.
std::uint16_t instance_group_id(ob_this* s, void* instance) {
  OB_GROUP_DATA* g = nullptr;
  ob_get_obinst_class_num(s, as_instance(instance), &g);
  return g ? g->groupId : OB_NO_GROUP;
}

// Items count from 1, so 0 is refused. The class group comes from the array, not from the caller,
// because it belongs to the element type.
std::int32_t store_item(ob_this* s, OT_DATA_NODE* holder, std::uint32_t item, OT_DATA_NODE* source) {
  if (!holder || !ot_is_array(holder) || !holder->value || item == 0) return 0;
  auto* array = ot_ptr<OB_NARRAY>(holder);
  OT_DATA_NODE* place = ob_array_index(s, array, item, nullptr);
  if (!place) return 0;
  ot_set_lvalue(s, array->elemGroupId, place, source, 0);
  return 1;
}

}  // namespace

extern "C" {

std::int32_t ot_assign_global_var_obinst(ob_this* s, const char16_t* name, void* instance) {
  OT_DATA_NODE* r = name ? ob_get_global_var_data(s, name) : nullptr;
  if (!r) return 0;
  // The same instance again is a success and leaves its references alone.
  if (r->value == ot_word(instance)) return 1;
  if (r->value) kvvm::ot::seams().clear_instance_ref(s, r);
  // The word is set before the reference is added, as the record is passed as its holder.
  r->value = ot_word(instance);
  if (instance) kvvm::ot::seams().add_reference(s, instance, r, true);
  return 1;
}

OT_DATA_NODE* ot_get_local_var(ob_this* s, std::uint16_t groupId, std::uint16_t index) {
  return local_entry(s, groupId == OB_NO_GROUP ? nullptr : ob_group_data(s, groupId), index);
}

OT_DATA_NODE* ot_get_shared_var(ob_this* s, std::uint16_t groupId, std::uint16_t index) {
  return shared_entry(s, groupId, index);
}

// The answer tells whether the variable was found, not whether the value could be converted.
std::int32_t ot_set_local_var(ob_this* s, std::uint16_t index, OT_DATA_NODE* source) {
  OT_DATA_NODE* place = local_entry(s, static_cast<OB_GROUP_DATA*>(s->currentGroup), index);
  if (!place) return 0;
  ot_set_lvalue(s, kvvm::ot::seams().group_id(s->currentGroup), place, source, 0);
  return 1;
}

std::int32_t ot_set_shared_var(ob_this* s, std::uint16_t groupId, std::uint16_t index, OT_DATA_NODE* source) {
  OT_DATA_NODE* place = shared_entry(s, groupId, index);
  if (!place) return 0;
  ot_set_lvalue(s, groupId, place, source, 0);
  return 1;
}

// The value is converted in a temporary record first and then passed to setField, so the instance
// does its own storing. A setField answer of 0 is success and becomes 1 here.
std::int32_t ot_set_obinst_var(ob_this* s, void* instance, std::uint32_t field, OT_DATA_NODE* source) {
  if (!instance) return 0;
  OT_DATA_NODE current{};
  if (as_instance(instance)->getField(field, &current) < 0) return 0;
  // Takes the field's type and style but not its value, so the store converts to the right type
  // and finds no old data to release.
  OT_DATA_NODE temporary{0, current.style, current.type};
  if (ot_type_loc(s, &temporary) == 1) temporary.style = static_cast<std::uint16_t>(temporary.style & ~OT_STYLE_NULL);
  ot_set_lvalue(s, instance_group_id(s, instance), &temporary, source, 0);
  const std::int32_t answer = as_instance(instance)->setField(field, &temporary);
  // A decimal's block is still the temporary's after setField, so it is released here.
  if (temporary.type == OT_DECIMAL && !ot_is_array(&temporary)) ot_free_val_ptr(s, &temporary);
  return answer == 0 ? 1 : 0;
}

std::int32_t ot_set_local_array_item(ob_this* s, std::uint16_t index, std::uint32_t item, OT_DATA_NODE* source) {
  return store_item(s, local_entry(s, static_cast<OB_GROUP_DATA*>(s->currentGroup), index), item, source);
}

std::int32_t ot_set_shared_array_item(ob_this* s, std::uint16_t groupId, std::uint16_t index, std::uint32_t item,
                                      OT_DATA_NODE* source) {
  return store_item(s, shared_entry(s, groupId, index), item, source);
}

std::int32_t ot_set_obinst_array_item(ob_this* s, void* instance, std::uint32_t field, std::uint32_t item,
                                      OT_DATA_NODE* source) {
  if (!instance) return 0;
  OT_DATA_NODE current{};
  if (as_instance(instance)->getField(field, &current) < 0) return 0;
  // The item is written straight into the array that the field refers to, without a setField call.
  const std::int32_t done = store_item(s, &current, item, source);
  if (done) {
    OB_RUNTIME_CLASS* rc = nullptr;
    // Since setField is bypassed, the group is marked as changed by hand, and just when an item
    // was stored.
    if (as_instance(instance)->getClassRef(&rc) >= 0 && rc && rc->group) rc->group->changed = 1;
  }
  return done;
}

}  // extern "C"
