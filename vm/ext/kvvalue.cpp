// Value objects over value records, the argument lists of call
// descriptions, and the storing helpers that the session's typed setters
// share with them.
#include <cstring>

#include "base/heap/kvheap.h"
#include "platform/text/text.h"
#include "base/memory/kvstg.h"
#include "vm/ext/kvsession.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otarray.h"
#include "vm/values/otassign.h"

namespace kvvm::ext {

namespace {

// The storage bits of the style tell whether the value word is an address or the value itself. The
// helpers below ask this before they reuse or free what the word points at. A class-typed record
// that is not by pointer is an enumeration value.
bool by_pointer(const OT_DATA_NODE* r) { return ot_storage(r) == OT_STORE_POINTER; }

// The 8-bit text of a library that does not work in UTF-16, as a pool copy.
char16_t* widen(ob_this* c, const char* text) {
  if (!text) return nullptr;
  const std::size_t bytes = std::strlen(text);
  // One 16-bit unit per input byte and one more, so "abc" gets 4 units, 8 bytes. The caller owns
  // the copy and gives it back with kvstg_fee, as setText does.
  auto* out = static_cast<char16_t*>(kvstg_alc(c->storage, static_cast<std::uint32_t>((bytes + 1) * 2), nullptr));
  if (!out) return nullptr;
  std::size_t failedAt = 0;
  kvp::text::from_multibyte(text, bytes, out, bytes + 1, &failedAt);
  return out;
}

}  // namespace

// ---- Helpers ----------------------------------------------------------------------

OT_DATA_NODE* resolve(ob_this* c, OT_DATA_NODE* r) {
  // A plain record stands for itself, and so does a packet without a target or of an unlisted
  // kind. Callers can therefore pass either sort of record and work on the answer.
  if (!r || !ot_is_refpkt(r)) return r;
  const auto* p = ot_ptr<OB_REFPKT>(r);
  if (!p || !p->target) return r;
  switch (p->kind) {
    case OB_REFPKT_PLACE: return static_cast<OT_DATA_NODE*>(p->target);
    // A field is looked up anew on each call, so the answer follows the target's present state and
    // is not a place to keep.
    case OB_REFPKT_FIELD: return ot_get_field_lv(c, p->target, p->fieldIndex);
    case OB_REFPKT_FIELD_ITEM: return ot_get_field_item_lv(c, p->target, p->fieldIndex, p->itemIndex);
    default: return r;
  }
}

// The storage bits an ANY record takes on together with its new type in prepare_set. Types that
// fit the value word get an inline style; the default covers double, longlong, text, blob and the
// time types, which live behind a pointer.
std::uint16_t any_style_for(std::uint16_t type) {
  switch (type) {
    case OT_INTEGER:
    case OT_BOOLEAN:
    case OT_UINT:
    case OT_CHARACTER:
    case OT_BYTE: return OT_STORE_SHORT;
    case OT_LONG:
    case OT_ULONG: return OT_STORE_LONG;
    case OT_REAL: return OT_STORE_REAL;
    case OT_DECIMAL: return kPointerDecimalStyle;
    default: return OT_STORE_POINTER;
  }
}

char16_t* dup_text(ob_this* c, const char16_t* text) { return text ? ob_dup_string(c, text) : nullptr; }

void* dup_blob_bytes(ob_this* c, const void* bytes, std::uint32_t count) {
  void* b = ob_alloc_blob(c, count);
  if (!b) return nullptr;
  // The four-byte count goes to the start of the blob, then the bytes follow at ot_blob_bytes. A
  // count of 0 gives a valid blob with nothing copied; null comes back only when the allocation
  // fails.
  std::memcpy(b, &count, 4);
  if (count && bytes) std::memcpy(ot_blob_bytes(b), bytes, count);
  return b;
}

bool same_name(std::u16string_view a, std::u16string_view b) {
  // Unequal lengths answer at once, which also keeps b[i] in range in the loop. Case is folded by
  // lower_ascii one unit at a time, so "U_Gauge" equals "u_gauge".
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

char16_t* lower_copy(ob_this* c, const char16_t* text) {
  if (!text) return nullptr;
  // The folding is done on a copy that the caller owns; the source text is left as it was.
  char16_t* copy = ob_dup_string(c, text);
  if (!copy) return nullptr;
  for (char16_t* p = copy; *p; ++p) *p = lower_ascii(*p);
  return copy;
}

void set_record_null(ob_this* c, OT_DATA_NODE* r) {
  if (!r) return;
  if (ot_is_array(r)) {
    // An array loses its data but the record keeps its array pointer and its type, so getArray can
    // still return the array of a null record.
    if (r->value) ob_remove_array_data(c, ot_ptr<OB_NARRAY>(r), 1);
  } else {
    ot_free_out_node(c, r);
    // With the word cleared, a later store finds no old storage to reuse or free and allocates its
    // own.
    r->value = 0;
  }
  r->style |= OT_STYLE_NULL;
}

OT_DATA_NODE* new_cell(ob_this* c) {
  // Cells come from the lvalue pool and start as type 0, style 0, value 0, so free_cell can be
  // called on one that was never filled. Null means the allocation failed.
  auto* cell = static_cast<OT_DATA_NODE*>(kvstg_alc(c->storage, sizeof(OT_DATA_NODE), c->lvaluePool));
  if (cell) *cell = OT_DATA_NODE{0, 0, 0};
  return cell;
}

void free_cell(ob_this* c, OT_DATA_NODE* cell) {
  if (!cell) return;
  // The value goes first, because it can only be reached through the cell.
  ot_free_out_node(c, cell);
  kvstg_fee(c->storage, cell);
}

void** hold_object(ob_this* c, OB_OBJECT* object) {
  // The reference is registered under the address of this cell, so the cell needs memory of its
  // own that does not move. It must go back through drop_object_cell, never straight to the heap.
  auto** cell = static_cast<void**>(KvHeap_malloc(sizeof(void*)));
  if (!cell) return nullptr;
  *cell = object;
  ob_insert_instance_ref(c, object, cell);
  return cell;
}

void drop_object_cell(ob_this* c, void** cell) {
  if (!cell) return;
  // The reference is ended while the cell still exists, since the runtime knows it by the cell's
  // address. A cell that already holds null has no reference left and is only freed.
  if (*cell) ob_clear_instance_ref(c, cell);
  KvHeap_free(cell);
}

void free_frame(ob_this* c, KVLocalFrame& frame) {
  // Value objects go before the cells, as a value works through a pointer to a record. Emptying
  // the three lists makes a second call on the same frame harmless.
  for (IKV_Value* v : frame.values) delete v;
  frame.values.clear();
  for (OT_DATA_NODE* cell : frame.cells) free_cell(c, cell);
  frame.cells.clear();
  for (void** cell : frame.objects) drop_object_cell(c, cell);
  frame.objects.clear();
}

void store_double(ob_this* c, OT_DATA_NODE* r, double value) {
  // Storage is reused only when the record already holds a live pointer, which must then point at
  // a double; prepare_set sees to that by matching the type. Setting 2.5 on a null record
  // allocates, and setting 3.5 afterwards overwrites the same eight bytes. The null mark is left
  // for the caller to clear.
  if (ot_is_null(r) || !r->value || !by_pointer(r)) r->value = ot_word(ob_alloc_double(c));
  // After a failed allocation the word is 0 and the write is skipped.
  if (auto* p = ot_ptr<double>(r)) *p = value;
  r->type = OT_DOUBLE;
  r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_STORAGE) | OT_STORE_POINTER);
}

void store_longlong(ob_this* c, OT_DATA_NODE* r, std::int64_t value) {
  // Same reuse rule as store_double, with a 64-bit integer behind the pointer.
  if (ot_is_null(r) || !r->value || !by_pointer(r)) r->value = ot_word(ob_alloc_longlong(c));
  if (auto* p = ot_ptr<std::int64_t>(r)) *p = value;
  r->type = OT_LONGLONG;
  r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_STORAGE) | OT_STORE_POINTER);
}

void store_decimal(ob_this* c, OT_DATA_NODE* r, const SHDEC* value) {
  if (ot_is_null(r) || !r->value || !by_pointer(r)) r->value = ot_word(ob_alloc_dec(c));
  // A caller may hand back the very pointer getDecimal gave out; then there is nothing to copy.
  if (auto* p = ot_ptr<SHDEC>(r); p && value && p != value) *p = *value;
  r->type = OT_DECIMAL;
  r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_STORAGE) | OT_STORE_POINTER);
}

void store_time(ob_this* c, OT_DATA_NODE* r, const SHTime* value, std::uint16_t type) {
  // Date, time and datetime share one SHTime layout, so a single routine stores them and only the
  // type word tells them apart.
  if (ot_is_null(r) || !r->value || !by_pointer(r)) r->value = ot_word(ob_alloc_time(c));
  if (auto* p = ot_ptr<SHTime>(r); p && value && p != value) *p = *value;
  r->type = type;
  r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_STORAGE) | OT_STORE_POINTER);
}

void store_text(ob_this* c, OT_DATA_NODE* r, const char16_t* text) {
  auto* old = ot_ptr<char16_t>(r);
  // Text that is already the record's own stays where it is. Freeing it first and then copying
  // would read released memory.
  if (!(old && old == text && !ot_is_null(r))) {
    // The copy is made before the old text is freed, because the new text may lie inside the old
    // one. A null text is stored as an empty string, not as a null value.
    char16_t* copy = dup_text(c, text ? text : u"");
    if (old && !ot_is_null(r) && by_pointer(r)) ob_free_value(c, old);
    r->value = ot_word(copy);
  }
  r->type = OT_STRING;
  r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_STORAGE) | OT_STORE_POINTER);
}

void store_blob(ob_this* c, OT_DATA_NODE* r, const void* blob) {
  void* old = ot_ptr<void>(r);
  // The same rules as store_text: the record's own blob stays, the copy comes before the free, and
  // a null blob becomes one of zero length.
  if (!(old && old == blob && !ot_is_null(r))) {
    const std::uint32_t n = blob ? ot_blob_size(blob) : 0;
    void* copy = dup_blob_bytes(c, blob ? ot_blob_bytes(blob) : nullptr, n);
    if (old && !ot_is_null(r) && by_pointer(r)) ob_free_value(c, old);
    r->value = ot_word(copy);
  }
  r->type = OT_BLOB;
  r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_STORAGE) | OT_STORE_POINTER);
}

void store_object(ob_this* c, OT_DATA_NODE* r, OB_OBJECT* object) {
  auto** place = reinterpret_cast<void**>(&r->value);
  // The record's value word is itself the registered place of the reference, so the old reference
  // must end before the word is overwritten.
  if (r->value && !ot_is_null(r) && by_pointer(r)) ob_clear_instance_ref(c, place);
  r->value = 0;
  // Without an object the record keeps its type and is marked null.
  if (!object) {
    r->style |= OT_STYLE_NULL;
    return;
  }
  OB_RUNTIME_CLASS* cls = ob_get_obinst_class_ref(object);
  const bool autoinst =
      cls && cls->group && obIsClassAutoinstantiate(c, ob_make_class_hndl(cls->group->groupId, cls->classWord));
  if (autoinst) {
    // An autoinstantiated class has value semantics: the record gets its own instance, and later
    // changes to the caller's object do not show in it. If no copy can be made, the object itself
    // is stored.
    if (OB_OBJECT* copy = ob_copy_rtinst(c, object)) object = copy;
    r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_FIELD) | OT_STYLE_AUTOINST);
  }
  r->value = ot_word(object);
  // Registered only once the word holds the object, since the reference is tied to that place.
  ob_insert_instance_ref(c, object, place);
  // Unlike the other store helpers, this one clears the null mark itself.
  r->style = static_cast<std::uint16_t>(((r->style & ~OT_STYLE_STORAGE) | OT_STORE_POINTER) & ~OT_STYLE_NULL);
}

// ---- CKV_Value ----------------------------------------------------------------------

OT_DATA_NODE* CKV_Value::record() { return resolve(context_, record_); }

KVClass CKV_Value::getClass() {
  OT_DATA_NODE* r = record();
  // Simple types, enumeration values and arrays have no class here.
  if (!r || !class_type(r->type) || !by_pointer(r) || ot_is_array(r)) return nullptr;
  // A live object answers with its actual class, which may be a descendant of the declared one. A
  // null object falls back to the declared class, if the value was given one; group 0xFFFF means
  // it was not.
  if (r->value && !ot_is_null(r)) return ob_get_obinst_class_ref(ot_ptr<OB_OBJECT>(r));
  if (declGroup_ == 0xFFFF || !class_type(declType_)) return nullptr;
  OB_GROUP_DATA* g = kvvm::ob::group_data_of(context_, declGroup_);
  return g ? ob_get_runtime_class(context_, g, declType_) : nullptr;
}
std::uint16_t CKV_Value::getType() { return record()->type; }
KVBool CKV_Value::isArray() { return ot_is_array(record()) ? 1 : 0; }
KVBool CKV_Value::isObject() { return record_is_object(record()) ? 1 : 0; }
KVBool CKV_Value::isEnum() {
  OT_DATA_NODE* r = record();
  return class_type(r->type) && !by_pointer(r) ? 1 : 0;
}
// This asks about record_ itself, not the resolved record, because following the packet would hide
// that there is one. isReadOnly looks at record_ for its mark too.
KVBool CKV_Value::isByRef() { return ot_is_refpkt(record_) ? 1 : 0; }
KVBool CKV_Value::isNull() { return ot_is_null(record()) ? 1 : 0; }
KVBool CKV_Value::isReadOnly() { return (record_->style & OT_STYLE_REFKIND) == OT_STYLE_READONLY ? 1 : 0; }

std::int32_t CKV_Value::setToNull() {
  // The record's read-only mark counts only for values made with readOnly_ set.
  if (readOnly_ && isReadOnly()) return kvni::kReadOnly;
  set_record_null(context_, record());
  return 0;
}

// The inline getters cut the value word down to their width and check neither type nor null mark.
// After setToNull on a non-array the word is 0, so they answer 0; callers that must tell the two
// apart ask isNull.
std::int16_t CKV_Value::getInt() { return static_cast<std::int16_t>(record()->value); }
std::uint16_t CKV_Value::getUint() { return static_cast<std::uint16_t>(record()->value); }
KVBool CKV_Value::getBoolean() { return static_cast<KVBool>(record()->value); }
std::int32_t CKV_Value::getLong() { return static_cast<std::int32_t>(record()->value); }
std::uint32_t CKV_Value::getUlong() { return static_cast<std::uint32_t>(record()->value); }
float CKV_Value::getReal() {
  float f;
  const auto word = static_cast<std::uint32_t>(record()->value);
  // The word carries the float's bit pattern, not its number: 1.0 is held as 0x3F800000, which a
  // plain cast would turn into 1065353216.
  std::memcpy(&f, &word, 4);
  return f;
}
double CKV_Value::getDouble() {
  OT_DATA_NODE* r = record();
  return ot_is_null(r) || !r->value ? 0.0 : *ot_ptr<double>(r);
}
SHDEC* CKV_Value::getDecimal() {
  OT_DATA_NODE* r = record();
  return ot_is_null(r) ? nullptr : ot_ptr<SHDEC>(r);
}
char16_t CKV_Value::getChar() { return static_cast<char16_t>(record()->value); }
KVString CKV_Value::getString() {
  OT_DATA_NODE* r = record();
  // The handle is the record, not its characters, and setString unwraps it again with ot_ptr. It
  // is good only as long as the record is. Blobs work the same way in getBlob and setBlob.
  return ot_is_null(r) ? nullptr : r;
}
KVObject CKV_Value::getObject() {
  OT_DATA_NODE* r = record();
  return ot_is_null(r) ? nullptr : ot_ptr<OB_OBJECT>(r);
}
KVArray CKV_Value::getArray() { return ot_ptr<void>(record()); }
SHTime* CKV_Value::getTime() {
  OT_DATA_NODE* r = record();
  return ot_is_null(r) ? nullptr : ot_ptr<SHTime>(r);
}
SHTime* CKV_Value::getDate() { return getTime(); }
SHTime* CKV_Value::getDateTime() { return getTime(); }
std::int64_t CKV_Value::getLongLong() {
  OT_DATA_NODE* r = record();
  return ot_is_null(r) || !r->value ? 0 : *ot_ptr<std::int64_t>(r);
}
KVBlob CKV_Value::getBlob() {
  OT_DATA_NODE* r = record();
  return ot_is_null(r) ? nullptr : r;
}
std::uint8_t CKV_Value::getByte() { return static_cast<std::uint8_t>(record()->value); }

std::int32_t CKV_Value::prepare_set(std::uint16_t type, OT_DATA_NODE** out) {
  OT_DATA_NODE* r = record();
  // An ANY record takes on the type being set; any other record must already have exactly that
  // type, as nothing is converted. Setting an int on a long record gives kTypeMismatch.
  if (r->type == OT_ANY) {
    if (ot_is_array(r)) {
      if (r->value) ot_free_out_node(context_, r);
      r->value = 0;
    } else if (!ot_is_null(r) && by_pointer(r) && r->value) {
      ot_free_out_node(context_, r);
      r->value = 0;
      // The old storage was made for another type. Marked null with a zero word, the record makes
      // the store helpers allocate afresh instead of writing into or freeing what is gone.
      r->style |= OT_STYLE_NULL;
    }
    r->type = type;
    // The old storage, field and array bits go before the new style comes in, or an ANY that held
    // an array would still pass for one.
    r->style = static_cast<std::uint16_t>((r->style & ~(OT_STYLE_STORAGE | OT_STYLE_FIELD | OT_STYLE_ARRAY)) |
                                          any_style_for(type));
  } else if (r->type != type) {
    return kvni::kTypeMismatch;
  }
  if (readOnly_ && isReadOnly()) return kvni::kReadOnly;
  *out = r;
  return 0;
}


// For types that fit the value word there is nothing to allocate: the word is replaced, the
// storage bits are set and the null mark is cleared.
#define KVEXT_INLINE_SETTER(Name, T, code, storage, conv)                                       \
  std::int32_t CKV_Value::set##Name(T value) {                                                  \
    OT_DATA_NODE* r = nullptr;                                                                  \
    if (const std::int32_t rc = prepare_set(code, &r)) return rc;                               \
    r->value = conv;                                                                            \
    r->style = static_cast<std::uint16_t>(((r->style & ~OT_STYLE_STORAGE) | storage) & ~OT_STYLE_NULL); \
    return 0;                                                                                   \
  }
// Signed values pass through the unsigned type of the same width so that no sign bits spill into
// the rest of the word: -1 is kept as 0xFFFF and getInt reads it back as -1. Booleans are reduced
// to 0 or 1, so 7 is stored as 1.
KVEXT_INLINE_SETTER(Int, std::int16_t, OT_INTEGER, OT_STORE_SHORT, static_cast<std::uint16_t>(value))
KVEXT_INLINE_SETTER(Uint, std::uint16_t, OT_UINT, OT_STORE_SHORT, value)
KVEXT_INLINE_SETTER(Boolean, KVBool, OT_BOOLEAN, OT_STORE_SHORT, static_cast<std::uint16_t>(value ? 1 : 0))
KVEXT_INLINE_SETTER(Ulong, std::uint32_t, OT_ULONG, OT_STORE_LONG, value)
KVEXT_INLINE_SETTER(Char, char16_t, OT_CHARACTER, OT_STORE_SHORT, value)
KVEXT_INLINE_SETTER(Byte, std::uint8_t, OT_BYTE, OT_STORE_SHORT, value)
#undef KVEXT_INLINE_SETTER

std::int32_t CKV_Value::setLong(std::int32_t value) {
  OT_DATA_NODE* r = record();
  // An enumeration value holds a long under a class type, which prepare_set would refuse as a
  // mismatch with OT_LONG, so it is handled before that call.
  if (class_type(r->type) && !by_pointer(r)) {
    // An enumeration value: its type stays.
    r->value = static_cast<std::uint32_t>(value);
    r->style &= static_cast<std::uint16_t>(~OT_STYLE_NULL);
    return 0;
  }
  if (const std::int32_t rc = prepare_set(OT_LONG, &r)) return rc;
  r->value = static_cast<std::uint32_t>(value);
  r->style = static_cast<std::uint16_t>(((r->style & ~OT_STYLE_STORAGE) | OT_STORE_LONG) & ~OT_STYLE_NULL);
  return 0;
}

std::int32_t CKV_Value::setReal(float value) {
  OT_DATA_NODE* r = nullptr;
  if (const std::int32_t rc = prepare_set(OT_REAL, &r)) return rc;
  std::uint32_t word;
  // Keeps the bits rather than the rounded number, matching getReal; this is why the inline macro
  // is not used.
  std::memcpy(&word, &value, 4);
  r->value = word;
  r->style = static_cast<std::uint16_t>(((r->style & ~OT_STYLE_STORAGE) | OT_STORE_REAL) & ~OT_STYLE_NULL);
  return 0;
}

// The null mark is cleared only after the store, because the store helpers read it to decide
// between reusing the old storage and allocating. Cleared earlier, a null record's leftover word
// could be taken for live storage.
#define KVEXT_POINTER_SETTER(Name, T, code, store)                  \
  std::int32_t CKV_Value::set##Name(T value) {                      \
    OT_DATA_NODE* r = nullptr;                                      \
    if (const std::int32_t rc = prepare_set(code, &r)) return rc;   \
    store;                                                          \
    r->style &= static_cast<std::uint16_t>(~OT_STYLE_NULL);         \
    return 0;                                                       \
  }
KVEXT_POINTER_SETTER(Double, double, OT_DOUBLE, store_double(context_, r, value))
KVEXT_POINTER_SETTER(LongLong, std::int64_t, OT_LONGLONG, store_longlong(context_, r, value))
KVEXT_POINTER_SETTER(Decimal, const SHDEC*, OT_DECIMAL, store_decimal(context_, r, value))
KVEXT_POINTER_SETTER(Date, const SHTime*, OT_DATE, store_time(context_, r, value, OT_DATE))
KVEXT_POINTER_SETTER(Time, const SHTime*, OT_TIME, store_time(context_, r, value, OT_TIME))
KVEXT_POINTER_SETTER(DateTime, const SHTime*, OT_DATETIME, store_time(context_, r, value, OT_DATETIME))
KVEXT_POINTER_SETTER(String, KVString, OT_STRING,
                     store_text(context_, r, value ? ot_ptr<char16_t>(static_cast<OT_DATA_NODE*>(value)) : nullptr))
KVEXT_POINTER_SETTER(Blob, KVBlob, OT_BLOB,
                     store_blob(context_, r, value ? ot_ptr<void>(static_cast<OT_DATA_NODE*>(value)) : nullptr))
#undef KVEXT_POINTER_SETTER

std::int32_t CKV_Value::setText(const char16_t* value) {
  OT_DATA_NODE* r = nullptr;
  if (const std::int32_t rc = prepare_set(OT_STRING, &r)) return rc;
  CKV_Session* s = static_cast<CKV_Session*>(context_->nativeExtSession);
  // Without a session the text is taken as UTF-16.
  if (s && !s->text_is_wide()) {
    // A library that works with 8-bit text handed an 8-bit text.
    char16_t* wide = widen(context_, reinterpret_cast<const char*>(value));
    store_text(context_, r, wide);
    // store_text has made its own copy, so the widened one is no longer needed.
    if (wide) kvstg_fee(context_->storage, wide);
  } else {
    store_text(context_, r, value);
  }
  r->style &= static_cast<std::uint16_t>(~OT_STYLE_NULL);
  return 0;
}

std::int32_t CKV_Value::setArray(KVArray value) {
  OT_DATA_NODE* r = record();
  // An array of any element type is accepted here; only a non-array record that is not ANY is
  // refused.
  if (!ot_is_array(r) && r->type != OT_ANY) return kvni::kTypeMismatch;
  if (readOnly_ && isReadOnly()) return kvni::kReadOnly;
  auto* array = static_cast<OB_NARRAY*>(value);
  if (r->type == OT_ANY && array) {
    // An ANY record takes the element type of the array. With a null array it stays ANY.
    r->type = array->elemType;
    std::uint16_t style = kPointerArrayStyle;
    if (array->elemType == OT_DECIMAL) style |= OT_STYLE_FIELD;
    r->style = static_cast<std::uint16_t>((r->style & ~(OT_STYLE_STORAGE | OT_STYLE_FIELD)) | style);
  }
  // The old array is freed before the new one is copied, so storing the record's own array must
  // stop here or the copy would read freed memory.
  if (ot_ptr<void>(r) == value) return 0;
  if (r->value) ot_free_out_node(context_, r);
  r->value = ot_word(array ? ot_copy_array(context_, array) : nullptr);
  r->style |= OT_STYLE_ARRAY;
  // The null mark follows the array's own null state, so a copied null array reads as null through
  // isNull.
  if (!array || ob_array_varinfo_nullval(context_, array)) {
    r->style |= OT_STYLE_NULL;
  } else {
    r->style &= static_cast<std::uint16_t>(~OT_STYLE_NULL);
  }
  return 0;
}

std::int32_t CKV_Value::setObject(KVObject value) {
  OT_DATA_NODE* r = record();
  // Simple types and enumeration values cannot hold an object; ANY and object records can.
  if ((ot_is_simple(r->type) && r->type != OT_ANY) || (class_type(r->type) && !by_pointer(r))) {
    return kvni::kTypeMismatch;
  }
  if (readOnly_ && isReadOnly()) return kvni::kReadOnly;
  // The object already held stays as it is, which for an autoinstantiated class also saves a fresh
  // copy. Null goes on to store_object, which ends the old reference.
  if (!ot_is_null(r) && ot_ptr<OB_OBJECT>(r) == value && value) return 0;
  if (r->type == OT_ANY && value) {
    if (OB_RUNTIME_CLASS* cls = ob_get_obinst_class_ref(value)) r->type = cls->classWord;
    r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_STORAGE) | OT_STORE_POINTER);
  }
  store_object(context_, r, value);
  return 0;
}

// ---- CKV_ValueList ----------------------------------------------------------------

CKV_ValueList::CKV_ValueList(ob_this* c, std::uint16_t count, OT_DATA_NODE* records, bool owning)
    : count_(count), records_(records), owning_(owning) {
  // An owning list without records makes its own, zeroed. Records handed to an owning list must
  // come from KvHeap_malloc, as the destructor frees them with KvHeap_free.
  if (owning_ && !records_ && count_) {
    records_ = static_cast<OT_DATA_NODE*>(KvHeap_malloc(count_ * sizeof(OT_DATA_NODE)));
    if (records_) std::memset(records_, 0, count_ * sizeof(OT_DATA_NODE));
    // With the count at 0 the loop makes no values and getAt answers null for every index.
    if (!records_) count_ = 0;
  }
  items_.reserve(count_);
  // The values point into records_, so the records must outlive the list's use and must not move.
  for (std::uint16_t i = 0; i < count_; ++i) items_.emplace_back(c, &records_[i], !owning_);
}

CKV_ValueList::~CKV_ValueList() {
  // Borrowed records are left to their owner.
  if (owning_ && records_) KvHeap_free(records_);
}

IKV_Value* CKV_ValueList::getAt(std::int32_t index) {
  // Indexes start at 0: a list of 3 accepts 0 to 2, and -1 or 3 gives null.
  if (index < 0 || index >= count_) return nullptr;
  return &items_[static_cast<std::size_t>(index)];
}

}  // namespace kvvm::ext
