/*
 * Converts between C++ values and the value word of a record, either directly for small types or
 * through the pointer the word holds for larger ones. Each write first lets adopt settle type and
 * style, then stores, then clears the null mark with done. The session's macros build the function
 * names from read_ or write_ and the type's name, so names and signatures must stay uniform,
 * including context parameters that a writer does not use.
 */
#pragma once
// Typed reads and writes of value records, shared by the session's field,
// variable and array-item families. A read hands out the record's own
// storage (a string or blob handle is the record's address); a write stores
// by the value layer's rules. A missing record reads as 0 (or null) with the
// null flag set and ignores writes.
#include <cstdint>
#include <cstring>

#include "vm/ext/kvsession_impl.h"

namespace kvvm::ext::typed {

// Callers that do not care about null may pass a null pointer.
inline void set_flag(KVBool* isNull, bool value) {
  if (isNull) *isNull = value ? 1 : 0;
}

// The word is cut down to T, so 0xFFFF reads as -1 for a 16-bit signed type. The flag does not
// change the result: a null record still yields what its word holds.
template <typename T>
inline T read_word(OT_DATA_NODE* r, KVBool* isNull) {
  set_flag(isNull, !r || ot_is_null(r));
  return r ? static_cast<T>(r->value) : T{};
}
inline std::int16_t read_Int(OT_DATA_NODE* r, KVBool* n) { return read_word<std::int16_t>(r, n); }
inline std::int32_t read_Long(OT_DATA_NODE* r, KVBool* n) { return read_word<std::int32_t>(r, n); }
inline KVBool read_Boolean(OT_DATA_NODE* r, KVBool* n) { return read_word<KVBool>(r, n); }
inline std::uint16_t read_Uint(OT_DATA_NODE* r, KVBool* n) { return read_word<std::uint16_t>(r, n); }
inline std::uint32_t read_Ulong(OT_DATA_NODE* r, KVBool* n) { return read_word<std::uint32_t>(r, n); }
inline char16_t read_Char(OT_DATA_NODE* r, KVBool* n) { return read_word<char16_t>(r, n); }
inline std::uint8_t read_Byte(OT_DATA_NODE* r, KVBool* n) { return read_word<std::uint8_t>(r, n); }
// The word holds the bits of the float, not its numeric value: 1.0f is kept as 0x3F800000, which a
// plain conversion would turn into 1065353216.0.
inline float read_Real(OT_DATA_NODE* r, KVBool* n) {
  const auto word = read_word<std::uint32_t>(r, n);
  float f;
  std::memcpy(&f, &word, 4);
  return f;
}
// The word is a pointer to the number, so it is followed only when it is set and the record is not
// null; otherwise the result is 0.0.
inline double read_Double(OT_DATA_NODE* r, KVBool* n) {
  set_flag(n, !r || ot_is_null(r));
  return r && r->value && !ot_is_null(r) ? *ot_ptr<double>(r) : 0.0;
}
inline std::int64_t read_LongLong(OT_DATA_NODE* r, KVBool* n) {
  set_flag(n, !r || ot_is_null(r));
  return r && r->value && !ot_is_null(r) ? *ot_ptr<std::int64_t>(r) : 0;
}
// The pointer is returned even when the null flag is set, so callers must look at the flag and not
// only at the pointer.
template <typename T>
inline T* read_pointer(OT_DATA_NODE* r, KVBool* n) {
  set_flag(n, !r || ot_is_null(r));
  return r ? ot_ptr<T>(r) : nullptr;
}
inline SHDEC* read_Decimal(OT_DATA_NODE* r, KVBool* n) { return read_pointer<SHDEC>(r, n); }
inline SHTime* read_Date(OT_DATA_NODE* r, KVBool* n) { return read_pointer<SHTime>(r, n); }
inline SHTime* read_Time(OT_DATA_NODE* r, KVBool* n) { return read_pointer<SHTime>(r, n); }
inline SHTime* read_DateTime(OT_DATA_NODE* r, KVBool* n) { return read_pointer<SHTime>(r, n); }
inline OB_OBJECT* read_Object(OT_DATA_NODE* r, KVBool* n) { return read_pointer<OB_OBJECT>(r, n); }
inline void* read_Array(OT_DATA_NODE* r, KVBool* n) { return read_pointer<void>(r, n); }
// A null string still gives a handle that is not null; only a missing record gives a null one. The
// handle stands for the record, so a later write to that record shows through it.
inline KVString read_String(OT_DATA_NODE* r, KVBool* n) {
  set_flag(n, !r || ot_is_null(r));
  return r;
}
inline KVBlob read_Blob(OT_DATA_NODE* r, KVBool* n) { return read_String(r, n); }

// The start of a write: a record declared any takes the new type's style.
// With withType (array items) the record always gets the type code and style.
inline void adopt(OT_DATA_NODE* r, std::uint16_t type, bool withType) {
  // After this an any record carries the concrete type, so its type no longer tells that it was
  // declared any. Without withType, a record of another type keeps its type code and style.
  if (r->type == OT_ANY || withType) {
    r->type = type;
    r->style = static_cast<std::uint16_t>((r->style & ~(OT_STYLE_STORAGE | OT_STYLE_FIELD | OT_STYLE_ARRAY)) |
                                          any_style_for(type));
  }
}
// Comes after the store, as adopt leaves the null bit alone.
inline void done(OT_DATA_NODE* r) { r->style &= static_cast<std::uint16_t>(~OT_STYLE_NULL); }

template <typename T>
inline std::int32_t write_word(OT_DATA_NODE* r, std::uint16_t type, T value, bool withType) {
  if (!r) return 0;
  adopt(r, type, withType);
  r->value = value;
  done(r);
  return 0;
}
// The cast to unsigned keeps the sign from spreading into a wider word: -1 is stored as 0xFFFF,
// and read_Int turns it back into -1.
inline std::int32_t write_Int(ob_this*, OT_DATA_NODE* r, std::int16_t v, bool t) {
  return write_word(r, OT_INTEGER, static_cast<std::uint16_t>(v), t);
}
inline std::int32_t write_Long(ob_this*, OT_DATA_NODE* r, std::int32_t v, bool t) {
  return write_word(r, OT_LONG, static_cast<std::uint32_t>(v), t);
}
// Stores exactly 0 or 1, so a caller's 5 becomes 1.
inline std::int32_t write_Boolean(ob_this*, OT_DATA_NODE* r, KVBool v, bool t) {
  return write_word(r, OT_BOOLEAN, static_cast<std::uint16_t>(v ? 1 : 0), t);
}
inline std::int32_t write_Uint(ob_this*, OT_DATA_NODE* r, std::uint16_t v, bool t) {
  return write_word(r, OT_UINT, v, t);
}
inline std::int32_t write_Ulong(ob_this*, OT_DATA_NODE* r, std::uint32_t v, bool t) {
  return write_word(r, OT_ULONG, v, t);
}
inline std::int32_t write_Char(ob_this*, OT_DATA_NODE* r, char16_t v, bool t) { return write_word(r, OT_CHARACTER, v, t); }
inline std::int32_t write_Byte(ob_this*, OT_DATA_NODE* r, std::uint8_t v, bool t) { return write_word(r, OT_BYTE, v, t); }
inline std::int32_t write_Real(ob_this*, OT_DATA_NODE* r, float v, bool t) {
  std::uint32_t word;
  std::memcpy(&word, &v, 4);
  return write_word(r, OT_REAL, word, t);
}

// Pointer-held types: the stores set the type code and pointer storage.
#define KVEXT_WRITE_POINTER(Name, T, code, store)                                  \
  inline std::int32_t write_##Name(ob_this* c, OT_DATA_NODE* r, T v, bool t) {     \
    if (!r) return 0;                                                              \
    adopt(r, code, t);                                                             \
    store;                                                                         \
    done(r);                                                                       \
    return 0;                                                                      \
  }
// The last argument is pasted into the function body and uses its parameters c, r and v by name,
// so those names must not change. Date, Time and DateTime share one structure and differ in the
// type code passed along. Text takes the characters directly, while String and Blob take a handle,
// that is another record, and store what it points to; a null handle passes a null pointer to the
// store.
KVEXT_WRITE_POINTER(Double, double, OT_DOUBLE, store_double(c, r, v))
KVEXT_WRITE_POINTER(LongLong, std::int64_t, OT_LONGLONG, store_longlong(c, r, v))
KVEXT_WRITE_POINTER(Decimal, const SHDEC*, OT_DECIMAL, store_decimal(c, r, v))
KVEXT_WRITE_POINTER(Date, const SHTime*, OT_DATE, store_time(c, r, v, OT_DATE))
KVEXT_WRITE_POINTER(Time, const SHTime*, OT_TIME, store_time(c, r, v, OT_TIME))
KVEXT_WRITE_POINTER(DateTime, const SHTime*, OT_DATETIME, store_time(c, r, v, OT_DATETIME))
KVEXT_WRITE_POINTER(Text, const char16_t*, OT_STRING, store_text(c, r, v))
KVEXT_WRITE_POINTER(String, KVString, OT_STRING,
                    store_text(c, r, v ? ot_ptr<char16_t>(static_cast<OT_DATA_NODE*>(v)) : nullptr))
KVEXT_WRITE_POINTER(Blob, KVBlob, OT_BLOB,
                    store_blob(c, r, v ? ot_ptr<void>(static_cast<OT_DATA_NODE*>(v)) : nullptr))
#undef KVEXT_WRITE_POINTER

}  // namespace kvvm::ext::typed
