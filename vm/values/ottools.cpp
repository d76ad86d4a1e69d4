// Value records: resolving, constants, initialising, reading, converting,
// type services, copying, comparing and freeing.
#include "vm/values/ottools.h"

#include <cmath>
#include <cstring>

#include "platform/text/text.h"
#include "vm/objmgr/obinternal.h"
#include "vm/values/otrecord.h"
#include "vm/values/otseams.h"

namespace {

using kvvm::ot::seams;

// A value whose data is a block of its own: a value of type any in object
// storage holds an object, never a block of the pool.
bool pooled_value(const OT_DATA_NODE* r) {
  // The null test matters because a null record may still carry an address in its value, which is
  // then not to be taken as data.
  return ot_storage(r) == OT_STORE_POINTER && ot_is_simple(r->type) && r->type != OT_ANY && !ot_is_null(r);
}


std::uint16_t low16(const OT_DATA_NODE* r) { return static_cast<std::uint16_t>(r->value); }
std::uint32_t low32(const OT_DATA_NODE* r) { return static_cast<std::uint32_t>(r->value); }
// A real is kept as its bit pattern in the low 32 bits of the value; memcpy turns the bits back
// into a float without an aliasing cast.
float real_of(const OT_DATA_NODE* r) {
  std::uint32_t bits = low32(r);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Data of a pool-held value (double, decimal, longlong), null when the record
// is null or has none.
const void* pool_data(ob_this* s, const OT_DATA_NODE* r) {
  if (ot_is_null(r)) return nullptr;
  return ot_get_valptr(s, r);
}
// A null or empty record reads as 0.0. The copy by memcpy puts no demand on the alignment of the
// data.
double double_of(ob_this* s, const OT_DATA_NODE* r) {
  const void* p = pool_data(s, r);
  double d = 0.0;
  if (p) std::memcpy(&d, p, 8);
  return d;
}
std::int64_t longlong_of(ob_this* s, const OT_DATA_NODE* r) {
  const void* p = pool_data(s, r);
  std::int64_t v = 0;
  if (p) std::memcpy(&v, p, 8);
  return v;
}
// False means there was no data. The output is zeroed in that case too, so a caller that ignores
// the answer still works on defined bytes.
bool decimal_of(ob_this* s, const OT_DATA_NODE* r, SHDEC* out) {
  const void* p = pool_data(s, r);
  if (!p) {
    std::memset(out, 0, sizeof *out);
    return false;
  }
  std::memcpy(out, p, sizeof *out);
  return true;
}

}  // namespace

namespace kvvm::ot {

// Rounds toward zero to 64 bits; outside the range (and NaN) the most
// negative value.
std::int64_t truncate64(double d) {
  // The condition is negated so that NaN, for which both comparisons are false, ends up here as
  // well. Casting a value outside the range would be undefined behaviour. Callers that keep the
  // low 32 bits of the result get 0 for 1e20.
  if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<std::int64_t>(d);
}

}  // namespace kvvm::ot

using kvvm::ot::truncate64;

extern "C" {

// ---------------------------------------------------------------- resolving

void* ot_get_valptr(ob_this* s, const OT_DATA_NODE* r) {
  // A constant holds a reference and no address, and the reference is looked up in the session's
  // current group. Use ot_get_const_data when the record came from another group.
  if (ot_storage(r) == OT_STORE_CONST) return seams().get_const(s, s->currentGroup, ot_const_ref(r));
  return ot_ptr<void>(r);
}

void* ot_get_const_data(ob_this* s, std::uint16_t groupId, const OT_DATA_NODE* r) {
  if (ot_storage(r) != OT_STORE_CONST) return ot_ptr<void>(r);
  // OB_NO_GROUP selects the current group.
  void* group = groupId == OB_NO_GROUP ? s->currentGroup : seams().group_data(s, groupId);
  return seams().get_const(s, group, ot_const_ref(r));
}

namespace {

bool is_cursor(std::uint16_t type) { return type == OT_CURSOR || type == OT_DBPROC; }

// Copies the constant a record refers to into owned data.
void* own_constant(ob_this* s, void* group, OT_DATA_NODE* r) {
  // Turns a constant record into one that points at a block of its own. The record is changed
  // last, so a failed lookup or allocation returns null and leaves it a constant.
  std::uint32_t ref = ot_const_ref(r);
  // A cursor constant with 1 in the field bits was written by ot_make_indirect_const and leads to
  // a second constant, perhaps in another group.
  if (is_cursor(r->type) && ((r->style & OT_STYLE_FIELD) >> 1) == 1) {
    // An indirect constant: a global symbol naming the group, then the reference there.
    const std::uint8_t* ind = static_cast<const std::uint8_t*>(seams().get_const(s, group, ref));
    if (!ind) return nullptr;
    std::uint16_t symbol;
    // The eight bytes hold the symbol at offset 0 and the reference at offset 4. From here on both
    // ref and group mean the target, which the size and the group id below rely on.
    std::memcpy(&symbol, ind, 2);
    std::memcpy(&ref, ind + 4, 4);
    group = seams().glbsym_group(s, group, symbol);
  }
  const void* data = seams().get_const(s, group, ref);
  if (!data) return nullptr;
  std::uint32_t size;
  if (is_cursor(r->type)) {
    size = OT_CURSOR_SIZE;
  } else {
    // A temporary record around the found data lets ot_value_data_size measure it as a pointer,
    // with no second lookup.
    OT_DATA_NODE resolved{ot_word(data), OT_STORE_POINTER, r->type};
    size = ot_value_data_size(&resolved, s, group);
  }
  void* block = kvvm::ot::dup_bytes(s, data, size);
  if (!block) return nullptr;
  if (is_cursor(r->type)) {
    // The copy names the group it was read from (by id) in its last word.
    std::uint32_t id = seams().group_id(group);
    std::memcpy(static_cast<std::uint8_t*>(block) + OT_CURSOR_SIZE - 4, &id, 4);
  }
  r->value = ot_word(block);
  // Only the storage bits are replaced; the other style bits survive.
  r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_STORAGE) | OT_STORE_POINTER);
  return block;
}

}  // namespace

// A record that is not a constant is answered as it is, without a copy. For a constant the record
// afterwards holds its own copy.
void* ot_get_const_valptr(ob_this* s, void* groupData, OT_DATA_NODE* r) {
  if (ot_storage(r) != OT_STORE_CONST) return ot_ptr<void>(r);
  return own_constant(s, groupData, r);
}

// As ot_get_const_valptr, but the group is given by id; OB_NO_GROUP is passed on as a null group,
// not as the current one.
void* ot_copy_group_const(ob_this* s, OT_DATA_NODE* r, std::uint16_t groupId) {
  if (ot_storage(r) != OT_STORE_CONST) return ot_ptr<void>(r);
  void* group = groupId == OB_NO_GROUP ? nullptr : seams().group_data(s, groupId);
  return own_constant(s, group, r);
}

void* ot_get_const_ptr(ob_this* s, void* groupData, OT_DATA_NODE* r) {
  if (ot_storage(r) != OT_STORE_CONST || is_cursor(r->type)) return ot_ptr<void>(r);
  // No copy is made, in contrast to ot_get_const_valptr: the record takes the address that the
  // lookup answered. If nothing was found it becomes a pointer record with value zero.
  void* data = seams().get_const(s, groupData, ot_const_ref(r));
  r->value = ot_word(data);
  r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_STORAGE) | OT_STORE_POINTER);
  return data;
}

namespace {

// Date, time and datetime share one kind; types without a case of their own, among them string and
// blob, are stored as text.
std::int32_t const_kind(std::uint16_t type) {
  switch (type) {
    case OT_DOUBLE: return OT_CONST_KIND_DOUBLE;
    case OT_DECIMAL: return OT_CONST_KIND_DECIMAL;
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: return OT_CONST_KIND_TIME;
    case OT_LONGLONG: return OT_CONST_KIND_LONGLONG;
    default: return OT_CONST_KIND_TEXT;
  }
}

// The answer through ok is 1 also when there is nothing to move, that is for a record without
// pointer storage or with a zero value. On failure the record still holds its data. The ok pointer
// itself may be null.
void to_conpool(ob_this* s, OT_DATA_NODE* r, std::int32_t* ok, bool freeData) {
  if (ok) *ok = 1;
  if (ot_storage(r) != OT_STORE_POINTER || !r->value) return;
  std::uint32_t size = ot_value_data_size(r, s, s->currentGroup);
  std::uint32_t ref = seams().set_const(s, s->currentGroup, ot_ptr<void>(r), const_kind(r->type), size);
  if (ref == OT_CONST_FAILED) {
    if (ok) *ok = 0;
    return;
  }
  // The old block is freed after set_const has been given its address and before the value is
  // overwritten; in another order the data or its address would be lost.
  if (freeData) kvvm::ot::free_block(s, ot_ptr<void>(r));
  r->value = ref;
  // Swaps the pointer storage for the constant one and keeps the rest, so 0x0D00 becomes 0x1100.
  r->style = static_cast<std::uint16_t>((r->style & ~0x0C00) | 0x1000);
}

}  // namespace

void ot_move_value_to_conpool(ob_this* s, OT_DATA_NODE* r, std::int32_t* ok) { to_conpool(s, r, ok, true); }
void ot_copy_value_to_conpool(ob_this* s, OT_DATA_NODE* r, std::int32_t* ok) { to_conpool(s, r, ok, false); }

// The record must already hold a constant reference, one that is valid in the group named by
// groupId. It is wrapped in an eight-byte constant of the current group, which own_constant later
// unpacks. On failure the record keeps its old reference.
void ot_make_indirect_const(ob_this* s, OT_DATA_NODE* r, std::uint16_t groupId, std::int32_t* ok) {
  if (ok) *ok = 1;
  std::uint16_t symbol = seams().add_glbsym_group(s, s->currentGroup, groupId);
  // Zeroing the array gives bytes 2 and 3, which carry nothing, a fixed content.
  std::uint8_t data[8] = {};
  std::memcpy(data, &symbol, 2);
  std::uint32_t ref = ot_const_ref(r);
  std::memcpy(data + 4, &ref, 4);
  std::uint32_t made = seams().set_const(s, s->currentGroup, data, OT_CONST_KIND_INDIRECT, 8);
  if (made == OT_CONST_FAILED) {
    if (ok) *ok = 0;
    return;
  }
  r->value = made;
  // Bits 2 to 5 are cleared and bit 1 is set, so the field reads (0x0002 >> 1) = 1, the mark
  // own_constant looks for.
  r->style = static_cast<std::uint16_t>((r->style & ~(0x003C | 0x0C00)) | 0x0002 | 0x1000);
}

// Leaves a cursor record with a block of its own, marked with the given group. A constant is
// copied, an empty record gets a zeroed block, and an existing block is copied while the old one
// stays as it was. Other types are ignored.
void ot_setup_cursor_value(ob_this* s, OT_DATA_NODE* r, std::uint16_t groupId) {
  if (!is_cursor(r->type)) return;
  if (ot_storage(r) == OT_STORE_CONST) {
    ot_copy_group_const(s, r, groupId);
    return;
  }
  if (ot_storage(r) != OT_STORE_POINTER || !r->value) {
    ot_new_cursor_value(s, r, groupId);
    return;
  }
  auto* copy = static_cast<std::uint8_t*>(kvvm::ot::dup_bytes(s, ot_ptr<void>(r), OT_CURSOR_SIZE));
  if (!copy) return;
  const std::uint32_t id = groupId;
  // The last four bytes of a cursor block name its group; the 16-bit id is widened first so that
  // all four are written.
  std::memcpy(copy + OT_CURSOR_SIZE - 4, &id, 4);
  r->value = ot_word(copy);
}

void ot_new_cursor_value(ob_this* s, OT_DATA_NODE* r, std::uint16_t groupId) {
  if (!is_cursor(r->type)) return;
  auto* block = static_cast<std::uint8_t*>(kvvm::ot::alloc_block(s, OT_CURSOR_SIZE));
  if (!block) return;
  // Zeroed before the group id is written, since the id lies inside the same block.
  std::memset(block, 0, OT_CURSOR_SIZE);
  const std::uint32_t id = groupId;
  std::memcpy(block + OT_CURSOR_SIZE - 4, &id, 4);
  r->value = ot_word(block);
  r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_STORAGE) | OT_STORE_POINTER);
}

// The number of bytes a copy of the data needs. Types kept in the record itself give 0, as does a
// text or blob without data. The group matters only for a constant text or blob; the other sizes
// are fixed.
std::uint32_t ot_value_data_size(const OT_DATA_NODE* r, ob_this* s, void* groupData) {
  switch (r->type) {
    case OT_DOUBLE:
    case OT_LONGLONG: return 8;
    case OT_DECIMAL: return 16;
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: return 12;
    case OT_CURSOR:
    case OT_DBPROC: return OT_CURSOR_SIZE;
    case OT_STRING:
    case OT_BLOB: {
      const void* p = ot_storage(r) == OT_STORE_CONST ? seams().get_const(s, groupData, ot_const_ref(r))
                                                      : ot_ptr<void>(r);
      if (!p) return 0;
      // Four bytes of length, the data and one byte behind it: three data bytes take 8. A text
      // counts its terminator, so "ab" takes 6.
      if (r->type == OT_BLOB) return ot_blob_size(p) + 5;
      return static_cast<std::uint32_t>(2 * (std::char_traits<char16_t>::length(static_cast<const char16_t*>(p)) + 1));
    }
    default: return 0;
  }
}

// ---------------------------------------------------------------- initialising

void ot_init_data_node(ob_this* s, OT_DATA_NODE* r, std::uint16_t type, std::uint16_t style) {
  // The storage bits of the style decide the starting value: 0xFFFF for the none and empty kinds,
  // zero for the rest. The obsolete kind is reported, yet the record is still filled in.
  r->style = style;
  r->type = type;
  r->value = 0;
  switch (style & OT_STYLE_STORAGE) {
    case OT_STORE_NONE:
    case OT_STORE_EMPTY: r->value = 0xFFFF; break;
    case OT_STORE_OBSOLETE: kvvm::ot::internal_error(s, u"OBINST_STYLE obsolete now, In ot_init_data_node"); break;
    default: break;
  }
}

// Chooses the style from the type alone, while ot_init_data_node is told the style. No data is
// allocated here; a pointer record starts with value zero and gets its data from
// ot_instantiate_value.
void ot_init_class_data_node(ob_this* s, OT_DATA_NODE* r, std::uint16_t type) {
  r->value = 0;
  r->type = type;
  if (ot_is_simple(type)) {
    switch (type) {
      case OT_INTEGER:
      case OT_BOOLEAN:
      case OT_UINT:
      case OT_CHARACTER:
      case OT_BYTE: r->style = 0x0400; break;
      case OT_LONG:
      case OT_ULONG: r->style = 0x1C00; break;
      case OT_REAL: r->style = 0x0800; break;
      case OT_DOUBLE:
      case OT_STRING:
      case OT_BLOB:
      case OT_DATE:
      case OT_TIME:
      case OT_DATETIME:
      case OT_LONGLONG: r->style = 0x0C00; break;
      // All field bits are set, which reads as 31 digits; default_data takes that as "not given"
      // and uses two.
      case OT_DECIMAL: r->style = 0x0C3E; break;
      // For the remaining simple types the old style is kept apart from the cleared bits, so the
      // caller must have set it before.
      default: r->style = static_cast<std::uint16_t>(r->style & ~(0x003E | 0x0100 | OT_STYLE_NULL)); break;
    }
    return;
  }
  std::uint16_t entryFlags = 0, classFlags = 0;
  // An unknown class gets a pointer style with field value 1. For a known one, non-zero bits 1 to
  // 3 of the entry flags select the in-record style 0x0402, and otherwise class flag 0x0100
  // decides whether an instance is made automatically by ot_instantiate_value.
  if (!seams().class_flags(s, s->currentGroup, type, &entryFlags, &classFlags)) {
    r->style = 0x0C02;
  } else if ((entryFlags >> 1) & 7) {
    r->style = 0x0402;
  } else {
    r->style = static_cast<std::uint16_t>(0x0C00 | ((classFlags & 0x0100) ? OT_STYLE_AUTOINST : 0));
  }
}

namespace {

void* pool_alloc(ob_this* s, std::uint32_t size, kvstg_pool* pool) {
  // A null pool means the session's lvaluePool.
  return kvstg_alc(s->storage, size, pool ? pool : s->lvaluePool);
}

// The default data of a pool-held simple type.
void* default_data(ob_this* s, const OT_DATA_NODE* r, kvstg_pool* pool) {
  switch (r->type) {
    case OT_DOUBLE:
    case OT_LONGLONG: {
      void* p = pool_alloc(s, 8, pool);
      if (p) std::memset(p, 0, 8);
      return p;
    }
    case OT_DECIMAL: {
      SHDEC zero{};
      zero.scale = 2;
      // The number of fraction digits comes from the field bits: style 0x0C3E gives 31 and so two
      // digits, while a field of 4 gives a zero with four.
      std::int32_t digits = (r->style & OT_STYLE_FIELD) >> 1;
      if (digits == 31) digits = 2;
      SHDEC* p = static_cast<SHDEC*>(pool_alloc(s, 16, pool));
      if (p) shRoundDec(p, &zero, digits);
      return p;
    }
    case OT_STRING: {
      char16_t* p = static_cast<char16_t*>(pool_alloc(s, 2, pool));
      if (p) *p = 0;
      return p;
    }
    case OT_BLOB: {
      // An empty blob is five zero bytes: a length of 0 and the byte behind the data.
      std::uint8_t* p = static_cast<std::uint8_t*>(pool_alloc(s, 5, pool));
      if (p) std::memset(p, 0, 5);
      return p;
    }
    case OT_DATE:
    case OT_DATETIME:
    case OT_TIME: {
      SHTime* t = static_cast<SHTime*>(pool_alloc(s, 12, pool));
      if (!t) return nullptr;
      // A time starts with all parts zero, a date or datetime on 1 January 1900 at midnight.
      if (r->type == OT_TIME)
        shdtBuildTime(t, 0, 0, 0, 0, 0, 0, 0);
      else
        shdtBuildTime(t, 1900, 1, 1, 0, 0, 0, 0);
      return t;
    }
    default: return nullptr;
  }
}

}  // namespace

// Gives an empty record its first data: an instance for an automatically created class, a zeroed
// blob of a preset size, or the default of a simple type. Each branch clears the null flag only
// once the data exists, so after a failure the record is as before.
void ot_instantiate_value(ob_this* s, OT_DATA_NODE* r, void* groupData, kvstg_pool* pool) {
  std::uint16_t storage = ot_storage(r);
  if (!ot_is_simple(r->type) && storage == OT_STORE_POINTER && !ot_is_array(r) && !ot_is_refpkt(r) &&
      (r->style & OT_STYLE_AUTOINST) && !r->value) {
    // In minimal mode no instances are created and the record stays empty.
    if (ob_get_mode(s) == OB_MODE_MINIMAL) return;
    void* instance = seams().create_local_instance(s, groupData, r->type);
    if (!instance) return;
    r->value = ot_word(instance);
    // The value is set before the reference is registered, because the record itself is passed
    // along as the holder.
    seams().add_reference(s, instance, r, true);
    r->style &= static_cast<std::uint16_t>(~OT_STYLE_NULL);
    return;
  }
  if (storage == OT_STORE_LONG && r->type == OT_BLOB) {
    // In this storage kind the value is the wanted byte count and not an address. A count of 10
    // takes 15 bytes: four of length and eleven zeros.
    std::uint32_t count = low32(r);
    std::uint8_t* blob = static_cast<std::uint8_t*>(pool_alloc(s, count + 5, pool));
    if (!blob) return;
    std::memcpy(blob, &count, 4);
    std::memset(blob + 4, 0, count + 1);
    r->value = ot_word(blob);
    r->style = static_cast<std::uint16_t>(((r->style & ~OT_STYLE_STORAGE) | OT_STORE_POINTER) & ~OT_STYLE_NULL);
    return;
  }
  // The test for a zero value keeps a record that already has data from losing it.
  if (storage == OT_STORE_POINTER && !r->value && ot_is_simple(r->type) && !ot_is_array(r)) {
    void* data = default_data(s, r, pool);
    if (!data) return;
    r->value = ot_word(data);
    r->style &= static_cast<std::uint16_t>(~OT_STYLE_NULL);
  }
}

// Makes sure the record has data of its own: a constant is copied, other out-of-record values are
// created if they are still empty. Values held in the record need nothing.
void ot_materialize_value(ob_this* s, void* groupData, OT_DATA_NODE* r) {
  if (ot_storage(r) == OT_STORE_CONST) {
    ot_get_const_valptr(s, groupData, r);
  } else if (kvvm::ot::out_of_record(r)) {
    ot_instantiate_value(s, r, groupData, s->lvaluePool);
  }
}

// ---------------------------------------------------------------- freeing

void ot_free_val_ptr(ob_this* s, OT_DATA_NODE* r) {
  // Frees the block only if owned_block accepts it; data inside an expression slot or the shared
  // empty text is merely let go. The value ends as zero on either path, so a second call finds
  // nothing to free, while type and style stay.
  if (pooled_value(r) && !kvvm::ot::is_shared_empty_text(ot_ptr<void>(r))) {
    if (void* block = kvvm::ot::owned_block(s, r)) {
      kvstg_fee(s->storage, block);
      r->value = 0;
      return;
    }
    // An address that was not freed is written to the trace with the bounds of the expression
    // stack, which shows whether it lay inside. A zero value is not worth a trace.
    if (const std::uintptr_t p = r->value) {
      OB_TRACE(s, 3, u"ot_free_val_ptr not freeing: %#08lX\n", kvvm::ob::trace_id(reinterpret_cast<void*>(p)));
      OB_TRACE(s, 3, u"expr_stack: %#08lX\n", kvvm::ob::trace_id(s->exprStackBase));
      OB_TRACE(s, 3, u"expr_stack_size: %u\n", s->exprStackSize);
      OB_TRACE(s, 3, u"node: %#08lX\n", kvvm::ob::trace_id(r));
    }
  }
  r->value = 0;
}

void ot_free_out_node(ob_this* s, OT_DATA_NODE* r) {
  // The array test comes first, so an array is released even if the null flag is set. A reference
  // packet does not own the array it refers to and just loses its value.
  if (ot_is_array(r)) {
    if (!ot_is_refpkt(r) && r->value) seams().array_free(s, ot_ptr<void>(r));
    r->value = 0;
    return;
  }
  if (ot_is_null(r) || ot_storage(r) != OT_STORE_POINTER) return;
  // A native address stored whole (ob_set_ptr_field) is not a value of the pool.
  if (r->type == OT_VOID) return;
  // Objects are not blocks of the pool: their reference is dropped, and the lifetime is left to
  // the reference handling.
  if (!ot_is_simple(r->type) || r->type == OT_ANY) {
    if (!ot_is_refpkt(r) && r->value) seams().clear_instance_ref(s, r);
    return;
  }
  if (r->value) ot_free_val_ptr(s, r);
}

void ot_free_array_value(ob_this* s, void* array) {
  if (array) seams().array_free(s, array);
}

// ---------------------------------------------------------------- reading

namespace {

// A value of an enumeration: the built-ins that take one read it as the
// integer it holds.
bool is_enum_value(const OT_DATA_NODE* r) { return !ot_is_simple(r->type) && (r->style & OT_STYLE_ENUM); }

}  // namespace

// The result is not cut to 16 bits for the long types: 70000 is returned whole and the caller
// narrows it. A decimal does pass through a 16-bit integer. A type that is no number gives 0.
std::int32_t ot_get_int_value(ob_this* s, const OT_DATA_NODE* r) {
  if (is_enum_value(r)) return static_cast<std::int16_t>(low16(r));
  switch (r->type) {
    case OT_INTEGER:
    case OT_BOOLEAN: return static_cast<std::int16_t>(low16(r));
    case OT_UINT: return low16(r);
    case OT_BYTE: return static_cast<std::uint8_t>(r->value);
    case OT_LONG:
    case OT_ULONG: return static_cast<std::int32_t>(low32(r));
    // Going through 64 bits keeps the cast defined for large numbers; 1e20 gives the most negative
    // 64-bit value, whose low 32 bits are 0.
    case OT_REAL: return static_cast<std::int32_t>(truncate64(real_of(r)));
    case OT_DOUBLE: return static_cast<std::int32_t>(truncate64(double_of(s, r)));
    case OT_DECIMAL: {
      SHDEC d;
      std::int16_t v = 0;
      if (decimal_of(s, r, &d)) shDecToInt(&v, &d);
      return v;
    }
    case OT_LONGLONG: return static_cast<std::int32_t>(longlong_of(s, r));
    default: return 0;
  }
}

// The value is reduced to its low 16 bits without sign extension, so a longlong of -5 reads as
// 65531 and an integer of 0xFFFF as 65535.
std::uint32_t ot_get_uint_value(ob_this* s, const OT_DATA_NODE* r) {
  if (is_enum_value(r)) return low16(r);
  switch (r->type) {
    case OT_INTEGER:
    case OT_UINT:
    case OT_LONG:
    case OT_ULONG: return low16(r);
    case OT_BYTE: return static_cast<std::uint8_t>(r->value);
    case OT_REAL: return static_cast<std::uint16_t>(truncate64(real_of(r)));
    case OT_DOUBLE: return static_cast<std::uint16_t>(truncate64(double_of(s, r)));
    case OT_DECIMAL: {
      SHDEC d;
      std::uint16_t v = 0;
      if (decimal_of(s, r, &d)) shDecToUint(&v, &d);
      return v;
    }
    case OT_LONGLONG: return static_cast<std::uint16_t>(longlong_of(s, r));
    default: return 0;
  }
}

// Keeps the low eight bits, so 300 reads as 44. A decimal is first converted to an unsigned 16-bit
// number and then cut.
std::uint8_t ot_get_byte_value(ob_this* s, const OT_DATA_NODE* r) {
  switch (r->type) {
    case OT_INTEGER:
    case OT_UINT:
    case OT_BYTE:
    case OT_LONG:
    case OT_ULONG: return static_cast<std::uint8_t>(r->value);
    case OT_REAL: return static_cast<std::uint8_t>(truncate64(real_of(r)));
    case OT_DOUBLE: return static_cast<std::uint8_t>(truncate64(double_of(s, r)));
    case OT_DECIMAL: {
      SHDEC d;
      std::uint16_t v = 0;
      if (decimal_of(s, r, &d)) shDecToUint(&v, &d);
      return static_cast<std::uint8_t>(v);
    }
    case OT_LONGLONG: return static_cast<std::uint8_t>(longlong_of(s, r));
    default: return 0;
  }
}

namespace {

// The long and unsignedlong readers share everything but the decimal rule.
std::uint32_t read32(ob_this* s, const OT_DATA_NODE* r, bool isSigned) {
  if (is_enum_value(r)) return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(low16(r))));
  switch (r->type) {
    // The sign is extended before the cast, so an integer of 0xFFFF reads as 4294967295 through
    // the unsigned reader and as -1 through the signed one.
    case OT_INTEGER: return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(low16(r))));
    case OT_UINT: return low16(r);
    case OT_BYTE: return static_cast<std::uint8_t>(r->value);
    case OT_LONG:
    case OT_ULONG: return low32(r);
    case OT_REAL: return static_cast<std::uint32_t>(truncate64(real_of(r)));
    case OT_DOUBLE: return static_cast<std::uint32_t>(truncate64(double_of(s, r)));
    case OT_DECIMAL: {
      SHDEC d;
      if (!decimal_of(s, r, &d)) return 0;
      // Here the sign makes a difference, because the decimal library has a separate conversion
      // for each range; for the other types the 32 bits are the same either way.
      if (isSigned) {
        std::int32_t v = 0;
        shDecToLong(&v, &d);
        return static_cast<std::uint32_t>(v);
      }
      std::uint32_t v = 0;
      shDecToUlong(&v, &d);
      return v;
    }
    case OT_LONGLONG: return static_cast<std::uint32_t>(longlong_of(s, r));
    default: return 0;
  }
}

}  // namespace

std::int32_t ot_get_long_value(ob_this* s, const OT_DATA_NODE* r) {
  return static_cast<std::int32_t>(read32(s, r, true));
}
std::uint32_t ot_get_ulong_value(ob_this* s, const OT_DATA_NODE* r) { return read32(s, r, false); }

std::int64_t ot_get_longlong_value(ob_this* s, const OT_DATA_NODE* r) {
  switch (r->type) {
    case OT_INTEGER: return static_cast<std::int16_t>(low16(r));
    case OT_UINT: return low16(r);
    case OT_BYTE: return static_cast<std::uint8_t>(r->value);
    // In 64 bits the two long types part: 0xFFFFFFFF is -1 as a long, but 4294967295 as an
    // unsigned long.
    case OT_LONG: return static_cast<std::int32_t>(low32(r));
    case OT_ULONG: return low32(r);
    case OT_REAL: return truncate64(real_of(r));
    case OT_DOUBLE: return truncate64(double_of(s, r));
    case OT_DECIMAL: {
      SHDEC d;
      std::int64_t v = 0;
      if (decimal_of(s, r, &d)) shDecToLonglong(&v, &d);
      return v;
    }
    case OT_LONGLONG: return longlong_of(s, r);
    default: return 0;
  }
}

// The 32-bit and smaller integers are exact in a double; a longlong above 2^53 in size may be
// rounded.
double ot_get_double_value(ob_this* s, const OT_DATA_NODE* r) {
  switch (r->type) {
    case OT_INTEGER: return static_cast<std::int16_t>(low16(r));
    case OT_UINT: return low16(r);
    case OT_BYTE: return static_cast<std::uint8_t>(r->value);
    case OT_LONG: return static_cast<std::int32_t>(low32(r));
    case OT_ULONG: return low32(r);
    case OT_REAL: return real_of(r);
    case OT_DOUBLE: return double_of(s, r);
    case OT_DECIMAL: {
      SHDEC d;
      double v = 0.0;
      if (decimal_of(s, r, &d)) shDecToDouble(&v, &d);
      return v;
    }
    case OT_LONGLONG: return static_cast<double>(longlong_of(s, r));
    default: return 0.0;
  }
}

// The wide types convert straight to float. Taking a longlong through double first could round it
// twice; the types left to the default fit a double exactly or are doubles already.
float ot_get_float_value(ob_this* s, const OT_DATA_NODE* r) {
  switch (r->type) {
    case OT_LONG: return static_cast<float>(static_cast<std::int32_t>(low32(r)));
    case OT_ULONG: return static_cast<float>(low32(r));
    case OT_REAL: return real_of(r);
    case OT_LONGLONG: return static_cast<float>(longlong_of(s, r));
    case OT_DECIMAL: {
      SHDEC d;
      float v = 0.0f;
      if (decimal_of(s, r, &d)) shDecToFloat(&v, &d);
      return v;
    }
    default: return static_cast<float>(ot_get_double_value(s, r));
  }
}

// The result is a new 16-byte block for the caller to free, even if the record is a decimal
// already. Null means a null record or no memory, and is not the same as zero.
SHDEC* ot_get_dec_value(ob_this* s, const OT_DATA_NODE* r) {
  if (ot_is_null(r)) return nullptr;
  SHDEC* out = static_cast<SHDEC*>(kvvm::ot::alloc_block(s, 16));
  if (!out) return nullptr;
  // Types without a conversion give zero with two fraction digits.
  std::memset(out, 0, 16);
  out->scale = 2;
  switch (r->type) {
    case OT_INTEGER: shIntToDec(out, static_cast<std::int16_t>(low16(r))); break;
    case OT_UINT: shUintToDec(out, low16(r)); break;
    case OT_BYTE: shByteToDec(out, static_cast<std::uint8_t>(r->value)); break;
    case OT_LONG: shLongToDec(out, static_cast<std::int32_t>(low32(r))); break;
    case OT_ULONG: shUlongToDec(out, low32(r)); break;
    case OT_REAL: {
      float f = real_of(r);
      shFloatToDec(out, &f);
      break;
    }
    case OT_DOUBLE: {
      double d = double_of(s, r);
      shDoubleToDec(out, &d);
      break;
    }
    // If the record has no data, decimal_of zeroes the whole result, including the scale set
    // above.
    case OT_DECIMAL: decimal_of(s, r, out); break;
    case OT_LONGLONG: {
      std::int64_t v = longlong_of(s, r);
      shLonglongToDec(out, &v);
      break;
    }
    default: break;
  }
  return out;
}

// The text is read through ot_ptr, so a constant has to be resolved before the call. An empty or
// missing text gives 0, and a type that is not text is reported and also gives 0.
char16_t ot_get_char_value(ob_this* s, const OT_DATA_NODE* r) {
  if (r->type == OT_CHARACTER) return static_cast<char16_t>(low16(r));
  if (r->type == OT_STRING) {
    const char16_t* t = ot_ptr<char16_t>(r);
    return t ? t[0] : 0;
  }
  kvvm::ot::internal_error(s, u"Non string type in ot_get_char_value");
  return 0;
}

// A string record answers its own data, which still belongs to the record, whereas a character or
// character array gives a new text that the caller must free.
char16_t* ot_get_string_value(ob_this* s, const OT_DATA_NODE* r) {
  if (r->type == OT_STRING) return ot_ptr<char16_t>(r);
  if (r->type == OT_CHARACTER) {
    if (ot_is_array(r)) return ot_get_string_from_chararray(s, ot_ptr<void>(r));
    return ot_get_string_from_char(s, static_cast<char16_t>(low16(r)));
  }
  kvvm::ot::internal_error(s, u"Non string type in ot_get_string_value");
  return nullptr;
}

// The convert functions read first and free afterwards, as the reader may need the data behind the
// record. The record is left with value zero and its old type and style, so it is used up by the
// call.
std::int32_t ot_convert_to_int(ob_this* s, OT_DATA_NODE* r) {
  std::int32_t v = ot_get_int_value(s, r);
  ot_free_val_ptr(s, r);
  return v;
}
std::uint32_t ot_convert_to_uint(ob_this* s, OT_DATA_NODE* r) {
  std::uint32_t v = ot_get_uint_value(s, r);
  ot_free_val_ptr(s, r);
  return v;
}
std::uint8_t ot_convert_to_byte(ob_this* s, OT_DATA_NODE* r) {
  std::uint8_t v = ot_get_byte_value(s, r);
  ot_free_val_ptr(s, r);
  return v;
}
std::int32_t ot_convert_to_long(ob_this* s, OT_DATA_NODE* r) {
  std::int32_t v = ot_get_long_value(s, r);
  ot_free_val_ptr(s, r);
  return v;
}
std::uint32_t ot_convert_to_ulong(ob_this* s, OT_DATA_NODE* r) {
  std::uint32_t v = ot_get_ulong_value(s, r);
  ot_free_val_ptr(s, r);
  return v;
}
// The decimal returned is a block apart from the record's own, so it outlives the freeing.
SHDEC* ot_convert_to_dec(ob_this* s, OT_DATA_NODE* r) {
  SHDEC* v = ot_get_dec_value(s, r);
  ot_free_val_ptr(s, r);
  return v;
}
float ot_convert_to_float(ob_this* s, OT_DATA_NODE* r) {
  float v = ot_get_float_value(s, r);
  ot_free_val_ptr(s, r);
  return v;
}
double ot_convert_to_double(ob_this* s, OT_DATA_NODE* r) {
  double v = ot_get_double_value(s, r);
  ot_free_val_ptr(s, r);
  return v;
}
std::int64_t ot_convert_to_longlong(ob_this* s, OT_DATA_NODE* r) {
  std::int64_t v = ot_get_longlong_value(s, r);
  ot_free_val_ptr(s, r);
  return v;
}

// ---------------------------------------------------------------- types

namespace {

// Indexed by type number; the groups drive ot_check_value_types. Group 0 goes with everything, 1
// holds the numbers, which go with one another, 2 needs the same type, and 3 needs the same type
// or the pair string and character.
constexpr std::uint8_t kCategory[OT_SIMPLE_COUNT] = {0, 1, 1, 1, 1, 1, 3, 2, 0, 1, 1, 2, 3, 3, 3, 2, 2, 0, 3, 2, 1, 1};

}  // namespace

// The limit of 0xC000 is tested first, since numbers from there on are neither classes nor entries
// of the table. Other types that are not simple are classes and fall into group 2.
std::int32_t ot_type_attr(std::uint16_t type) {
  if (type >= 0xC000) return 0;
  if (!ot_is_simple(type)) return 2;
  return type < OT_SIMPLE_COUNT ? kCategory[type] : 0;
}

// Answers 1 if the data lies outside the record; callers use it to decide whether there is a block
// to copy or free.
std::int32_t ot_type_loc(ob_this*, const OT_DATA_NODE* r) { return kvvm::ot::out_of_record(r) ? 1 : 0; }

// Picks the type in which two operands are computed. A type of group 0 gives way to the other one,
// and otherwise the first operand selects the rule.
std::uint16_t ot_math_type_convert(std::uint16_t a, std::uint16_t b) {
  if (ot_type_attr(a) == 0) return b;
  if (ot_type_attr(b) == 0) return a;
  if (!ot_is_simple(a) || a == 0 || a > 21) return b;
  auto in = [b](std::initializer_list<std::uint16_t> set) {
    for (auto t : set)
      if (t == b) return true;
    return false;
  };
  switch (a) {
    case OT_INTEGER:
    case OT_LONG:
      // Two 16-bit integers widen to long, so 30000 + 30000 = 60000 still fits. Mixed with an
      // unsigned or byte operand the result is an unsigned long, in either order of the operands.
      if (b == OT_INTEGER) return OT_LONG;
      if (b == OT_UINT || b == OT_BYTE) return OT_ULONG;
      return b;
    case OT_UINT:
    case OT_ULONG:
    case OT_BYTE:
      if (in({OT_INTEGER, OT_LONG, OT_UINT, OT_BYTE})) return OT_ULONG;
      return b;
    case OT_DECIMAL:
      if (in({OT_INTEGER, OT_LONG, OT_UINT, OT_ULONG, OT_LONGLONG, OT_BYTE})) return OT_DECIMAL;
      return b;
    case OT_REAL:
      if (in({OT_INTEGER, OT_LONG, OT_DECIMAL, OT_UINT, OT_ULONG, OT_LONGLONG, OT_BYTE})) return OT_REAL;
      return b;
    // A double absorbs whatever it is combined with.
    case OT_DOUBLE: return OT_DOUBLE;
    case OT_LONGLONG:
      if (in({OT_INTEGER, OT_LONG, OT_UINT, OT_ULONG, OT_BYTE})) return OT_LONGLONG;
      return b;
    default: return b;
  }
}

// Tells whether a value of type b can go where a is expected, 1 for yes. The distance stays 0
// except for a class match by ancestry; the pointer may be null.
std::int32_t ot_check_value_types(ob_this* s, void* groupA, std::uint16_t a, void* groupB, std::uint16_t b,
                                  std::int32_t* distance) {
  if (distance) *distance = 0;
  std::int32_t ca = ot_type_attr(a), cb = ot_type_attr(b);
  switch (ca) {
    case 0: return 1;
    case 1: return cb == 1 || cb == 0;
    case 2:
      if (cb == 0) return 1;
      if (ot_is_simple(a)) return a == b;
      if (ot_is_simple(b) || b >= 0xC000) return 0;
      {
        // The search asks for a among the ancestors of b, so the two sides cannot be exchanged. An
        // answer of 1 or more is a match and is handed out as the distance.
        std::int32_t d = seams().find_type_ancestor(s, groupB, b, groupA, a);
        if (d >= 1) {
          if (distance) *distance = d;
          return 1;
        }
        return 0;
      }
    case 3:
      if (a == b || cb == 0) return 1;
      return (a == OT_STRING && b == OT_CHARACTER) || (a == OT_CHARACTER && b == OT_STRING);
    default: return 0;
  }
}

// Answers 0 for a match. Otherwise the number tells the reason: 1 for two arrays and 2 for two
// single values of types that do not go together, 3 for an array against a single value, 4 for a
// missing type.
std::int32_t ot_check_types(ob_this* s, void* groupA, std::uint16_t a, std::int32_t arrayA, void* groupB,
                            std::uint16_t b, std::int32_t arrayB, std::int32_t* distance) {
  if (distance) *distance = 0;
  if (a == OT_NO_TYPE || b == OT_NO_TYPE) return 4;
  if (!arrayA && !arrayB) return ot_check_value_types(s, groupA, a, groupB, b, distance) ? 0 : 2;
  if (!arrayA || !arrayB) {
    std::uint16_t arrayType = arrayA ? a : b, single = arrayA ? b : a;
    // A character array goes with a string on either side, and a single value of type any accepts
    // an array.
    if (arrayType == OT_CHARACTER && single == OT_STRING) return 0;
    if (single == OT_ANY) return 0;
    return 3;
  }
  if ((a == OT_STRING && b == OT_CHARACTER) || (a == OT_CHARACTER && b == OT_STRING)) return 0;
  return ot_check_value_types(s, groupA, a, groupB, b, distance) ? 0 : 1;
}

// Simple types are equal by number. A class number has a meaning only within its group, so both
// sides are first followed to where the class is defined and then compared by number and group id.
std::int32_t ob_is_same_type(ob_this* s, void* groupA, std::uint16_t a, void* groupB, std::uint16_t b) {
  if (ot_is_simple(a) || ot_is_simple(b)) return ot_is_simple(a) && ot_is_simple(b) && a == b;
  if (a >= 0xC000 || b >= 0xC000) return 0;
  // The addresses of the local copies are passed, so the type and group compared below are the
  // resolved ones, and the caller's values do not change.
  if (!seams().class_indirect(s, &groupA, &a) || !seams().class_indirect(s, &groupB, &b)) return 0;
  return a == b && seams().group_id(groupA) == seams().group_id(groupB);
}

// ---------------------------------------------------------------- copying

void* ot_dup_value_data(ob_this* s, OT_DATA_NODE* r) {
  // Meant for a record that shares its data with another one: it gets a copy, and the old block is
  // left to the other holder. If the copy fails the value becomes zero.
  if (!r->value) return nullptr;
  std::uint32_t size = ot_value_data_size(r, s, s->currentGroup);
  void* copy = kvvm::ot::dup_bytes(s, ot_ptr<void>(r), size);
  r->value = ot_word(copy);
  return copy;
}

void ot_copy_value(ob_this* s, std::uint16_t groupId, OT_DATA_NODE* r, std::int32_t copyData, std::int32_t weak,
                   std::int32_t registerRef) {
  // The record is expected to be a plain copy of another one, and this gives it data of its own.
  // An array behind a reference packet stays shared, since the packet is meant to reach the same
  // array.
  if (ot_is_array(r)) {
    if (r->value && !ot_is_refpkt(r)) r->value = ot_word(seams().array_copy(s, ot_ptr<void>(r)));
    return;
  }
  if (!ot_is_simple(r->type)) {
    if (r->type >= 0xC000 || ot_storage(r) != OT_STORE_POINTER || ot_is_refpkt(r) || !r->value) return;
    if (r->style & OT_STYLE_AUTOINST) {
      // An instance that cannot be copied (a remote object) stays the value.
      if (void* copy = seams().copy_rtinst(s, ot_ptr<void>(r))) r->value = ot_word(copy);
    }
    // The reference is registered after the copying, so it counts for the instance the record
    // finally points at. The last argument is true for a strong reference, that is when weak is 0.
    if (registerRef == 1) seams().add_reference(s, ot_ptr<void>(r), r, weak == 0);
    return;
  }
  if (ot_type_loc(s, r) != 1) return;
  // Constants are copied even if copyData is 0, because a bare reference means nothing without the
  // group it came from.
  if (ot_storage(r) == OT_STORE_CONST) {
    ot_copy_group_const(s, r, groupId);
    return;
  }
  if (ot_storage(r) == OT_STORE_POINTER && copyData) ot_dup_value_data(s, r);
}

namespace {

OT_EXPR_SLOT* top_slot(ob_this* s, std::uint32_t n) {
  // The top pointer stands one past the last slot in use, so n = 1 is the uppermost value.
  return static_cast<OT_EXPR_SLOT*>(s->exprStackTop) - n;
}

}  // namespace

// Replaces borrowed data in a stack slot by a copy, for arrays, texts, blobs and the date types.
// Numbers are left alone: they lie in the record or, when pushed by ot_copy_stack_value, in the
// slot's own room.
void ot_own_stack_value(ob_this* s, std::uint32_t n) {
  OT_EXPR_SLOT* slot = top_slot(s, n);
  OT_DATA_NODE* r = &slot->node;
  if (ot_is_array(r)) {
    if (r->value && !ot_is_refpkt(r)) r->value = ot_word(seams().array_copy(s, ot_ptr<void>(r)));
    return;
  }
  switch (r->type) {
    case OT_STRING: {
      if (ot_is_null(r)) return;
      // The slot remembers the group its value came from, and a constant must be looked up there
      // and not in the current group.
      const char16_t* text = static_cast<const char16_t*>(ot_get_const_data(s, slot->groupId, r));
      r->value = ot_word(text ? kvvm::ot::dup_string(s, text) : nullptr);
      break;
    }
    case OT_BLOB: {
      const void* blob = ot_get_const_data(s, slot->groupId, r);
      r->value = ot_word(blob ? kvvm::ot::dup_blob(s, blob) : nullptr);
      break;
    }
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: {
      const void* t = ot_get_const_data(s, slot->groupId, r);
      r->value = ot_word(t ? kvvm::ot::dup_bytes(s, t, 12) : nullptr);
      break;
    }
    default: return;
  }
  // The style is rebuilt as a pointer with only the null flag carried over, which also removes the
  // constant storage of a value that has just been copied.
  r->style = static_cast<std::uint16_t>(0x0D00 | (r->style & OT_STYLE_NULL));
}

// Pushes a copy of the record onto the expression stack. With no stack or no slot left, the error
// is reported and nothing is pushed.
void ot_copy_stack_value(ob_this* s, const OT_DATA_NODE* r, std::uint16_t groupId, std::int32_t asNull) {
  OT_EXPR_SLOT* slot = static_cast<OT_EXPR_SLOT*>(s->exprStackTop);
  OT_EXPR_SLOT* end = static_cast<OT_EXPR_SLOT*>(s->exprStackBase) + s->exprStackSize;
  if (!slot || slot >= end) {
    kvvm::ot::internal_error(s, u"Expression stack full in ot_copy_stack_value");
    return;
  }
  slot->groupId = groupId;
  slot->flags = 0;
  // Doubles, decimals and longlongs have a small fixed size and are kept inside the slot, which
  // saves a block of the pool for each number.
  if (!ot_is_array(r) && (r->type == OT_DOUBLE || r->type == OT_DECIMAL || r->type == OT_LONGLONG)) {
    std::memset(slot->room, 0, sizeof slot->room);
    bool null = ot_is_null(r) || asNull;
    if (null) {
      // The room was zeroed before, so a null number still reads as zero; a decimal also gets its
      // usual two fraction digits.
      if (r->type == OT_DECIMAL) reinterpret_cast<SHDEC*>(slot->room)->scale = 2;
    } else {
      const void* data = ot_get_const_data(s, groupId, r);
      if (data) std::memcpy(slot->room, data, r->type == OT_DECIMAL ? 16 : 8);
    }
    // The value points into the same slot, so the node must not be copied elsewhere and used after
    // the slot is reused. It is also why owned_block has to recognise such addresses.
    slot->node.value = ot_word(slot->room);
    slot->node.style = null ? 0x0D01 : 0x0D00;
    slot->node.type = r->type;
    s->exprStackTop = slot + 1;
    return;
  }
  slot->node = *r;
  // The top is raised first because ot_own_stack_value counts back from it: slot 1 is then the one
  // just filled.
  s->exprStackTop = slot + 1;
  ot_own_stack_value(s, 1);
}

// Answers 1 for equal and 0 for different, which is not the sign of an ordering. The type is taken
// from a alone, so both records must be of the same type.
std::int32_t ot_compare_value_data(ob_this* s, const OT_DATA_NODE* a, const OT_DATA_NODE* b) {
  switch (a->type) {
    case OT_DOUBLE: return double_of(s, a) == double_of(s, b);
    case OT_LONGLONG: return longlong_of(s, a) == longlong_of(s, b);
    case OT_DECIMAL: {
      SHDEC x, y;
      decimal_of(s, a, &x);
      decimal_of(s, b, &y);
      // Missing decimals were zeroed by decimal_of, so they compare as zero.
      return shCompareDec(&x, &y) == 0;
    }
    case OT_STRING: {
      const char16_t* x = static_cast<const char16_t*>(ot_get_valptr(s, a));
      const char16_t* y = static_cast<const char16_t*>(ot_get_valptr(s, b));
      // A missing text counts as an empty one, and equality is decided by the locale's comparison
      // and not unit by unit.
      return kvp::text::lstrcmp(x ? x : u"", y ? y : u"") == 0;
    }
    case OT_BLOB: {
      const void* x = ot_get_valptr(s, a);
      const void* y = ot_get_valptr(s, b);
      // Two missing blobs are equal, but a missing one differs from an empty one.
      if (!x || !y) return x == y;
      std::uint32_t n = ot_blob_size(x);
      return n == ot_blob_size(y) && std::memcmp(ot_blob_bytes(x), ot_blob_bytes(y), n) == 0;
    }
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: {
      const SHTime* x = static_cast<const SHTime*>(ot_get_valptr(s, a));
      const SHTime* y = static_cast<const SHTime*>(ot_get_valptr(s, b));
      if (!x || !y) return x == y;
      // A date compares its day alone, a time its clock part alone, and a datetime both.
      bool same = true;
      if (a->type != OT_TIME) same = same && shdtDiffDate(x, y) == 0;
      if (a->type != OT_DATE) same = same && shdtDiffTime(x, y) == 0;
      return same;
    }
    // The whole value is compared, including bits that the readers of short types ignore; for
    // class types this means the same instance address.
    default: return a->value == b->value;
  }
}

}  // extern "C"

// Finds out whether the record's address is a block that may be freed, and answers null if it is
// not. Nothing is released here.
void* kvvm::ot::owned_block(ob_this* s, const OT_DATA_NODE* r) {
  if (!pooled_value(r)) return nullptr;
  const std::uintptr_t p = r->value;
  // Where the room would begin if this record were the node of an expression slot. The address is
  // computed for comparison and not read, so the record may also lie elsewhere.
  const std::uintptr_t room = ot_word(reinterpret_cast<const std::uint8_t*>(r) + offsetof(OT_EXPR_SLOT, room));
  const std::uintptr_t base = ot_word(s->exprStackBase);
  const std::uintptr_t end = base + static_cast<std::uintptr_t>(s->exprStackSize) * sizeof(OT_EXPR_SLOT);
  // The range test also refuses an address in another slot, as when a node was copied off the
  // stack while its number stayed there. The end is exclusive, so an address equal to it is
  // outside.
  return p && p != room && (p < base || p >= end) && !kvvm::ot::is_shared_empty_text(reinterpret_cast<void*>(p))
             ? reinterpret_cast<void*>(p)
             : nullptr;
}

// One constant terminator that can serve as an empty text. It lies in static memory, not in the
// pool, which is why the freeing code tests for it before handing a block back.
const char16_t kvvm::ot::kSharedEmptyText[1] = {0};
