// Arguments, results and errors of the global functions' handlers, and the
// multibyte form of texts.
#include "vm/sysfunc/fnsysfunc.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text/text.h"
#include "vm/interp/rtevthnd.h"
#include "vm/interp/rtseams.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"

namespace kvvm::sysfunc {

namespace {

// Common path for results that fit in one 32-bit word; the word's meaning depends on the type
// passed along with it.
void set_word(ob_this* s, std::uint32_t value, std::uint16_t style, std::uint16_t type) {
  const OT_DATA_NODE r{value, style, type};
  ot_set_return_val(s, &r);
}

}  // namespace

// Each call consumes the next argument, so handlers must read arguments in order and once each. A
// missing argument counts as null, and a null one may still come back as a non-null pointer, so
// isNull decides.
OT_DATA_NODE* any_arg(ob_this* s, bool* isNull) {
  OT_DATA_NODE* r = ot_get_next_evaled_arg(s);
  *isNull = !r || ot_is_null(r);
  return r;
}

// When this gives nullptr the null result has already been set, and the handler has only to return
// 1.
OT_DATA_NODE* arg_or_null(ob_this* s, std::uint16_t resultType) {
  bool null = false;
  OT_DATA_NODE* v = any_arg(s, &null);
  if (!null) return v;
  return_null(s, resultType);
  return nullptr;
}

const char16_t* string_arg(ob_this* s, bool* isNull) {
  std::int32_t null = 0;
  const auto* text = static_cast<const char16_t*>(ot_get_valptr_arg(s, &null));
  *isNull = null != 0;
  if (null) return nullptr;
  // An argument that is not null but has no text block reads as an empty text, so the pointer can
  // be used whenever isNull is false.
  return text ? text : u"";
}

// The value means something only when isNull is false; callers test the flag first, as with the
// other numeric readers.
std::int32_t long_arg(ob_this* s, bool* isNull) {
  std::int32_t null = 0;
  const std::int32_t v = ot_get_longarg(s, &null);
  *isNull = null != 0;
  return v;
}

std::uint32_t ulong_arg(ob_this* s, bool* isNull) {
  std::int32_t null = 0;
  const std::uint32_t v = ot_get_ulongarg(s, &null);
  *isNull = null != 0;
  return v;
}

std::int32_t int_arg(ob_this* s, bool* isNull) {
  std::int32_t null = 0;
  const std::int32_t v = ot_get_intarg(s, &null);
  *isNull = null != 0;
  return v;
}

double double_arg(ob_this* s, bool* isNull) {
  std::int32_t null = 0;
  // Starts at zero because the getter delivers its value through the pointer rather than as a
  // return value.
  double v = 0.0;
  ot_get_doublearg(s, &v, &null);
  *isNull = null != 0;
  return v;
}

const void* blob_arg(ob_this* s, bool* isNull) {
  OT_DATA_NODE* r = ot_get_next_evaled_arg(s);
  *isNull = !r || ot_is_null(r);
  // Gives the blob block, not its first data byte; ot_blob_bytes leads from one to the other.
  return *isNull ? nullptr : blob_of(s, r);
}

void return_null(ob_this* s, std::uint16_t type) {
  if (type == OT_DOUBLE || type == OT_LONGLONG || type == OT_DECIMAL) {
    // Inline types: the setters give the slot its room.
    if (type == OT_DECIMAL) {
      ot_set_return_dec(s, nullptr, 1);
    } else if (type == OT_DOUBLE) {
      ot_set_return_double(s, nullptr, 1);
    } else {
      ot_set_return_longlong(s, nullptr, 1);
    }
    return;
  }
  // The null styles equal the styles of the value setters below with the lowest bit set: a long is
  // 0x1D00, a null long 0x1D01. The default serves types whose word refers to a block, such as
  // strings and blobs, so a type added with another style needs its own case.
  std::uint16_t style = 0x0D01;
  switch (type) {
    case OT_LONG:
    case OT_ULONG: style = 0x1D01; break;
    case OT_REAL: style = 0x0901; break;
    case OT_INTEGER:
    case OT_UINT:
    case OT_BOOLEAN:
    case OT_CHARACTER:
    case OT_BYTE: style = 0x0501; break;
    default: break;
  }
  set_word(s, 0, style, type);
}

// The cast to 16 bits keeps the upper half of the word zero: -1 is stored as 0x0000FFFF, whereas
// return_long stores it as 0xFFFFFFFF.
void return_int(ob_this* s, std::int32_t value) { set_word(s, static_cast<std::uint16_t>(value), 0x0500, OT_INTEGER); }
void return_uint(ob_this* s, std::uint32_t value) { set_word(s, static_cast<std::uint16_t>(value), 0x0500, OT_UINT); }
void return_long(ob_this* s, std::int32_t value) { set_word(s, static_cast<std::uint32_t>(value), 0x1D00, OT_LONG); }
void return_ulong(ob_this* s, std::uint32_t value) { set_word(s, value, 0x1D00, OT_ULONG); }
void return_byte(ob_this* s, std::uint8_t value) { set_word(s, value, 0x0500, OT_BYTE); }
void return_bool(ob_this* s, bool value) { set_word(s, value ? 1 : 0, 0x0500, OT_BOOLEAN); }
void return_char(ob_this* s, char16_t value) { set_word(s, value, 0x0500, OT_CHARACTER); }

void return_real(ob_this* s, float value) {
  std::uint32_t bits;
  // Copies the bit pattern instead of converting the number: 1.0 becomes 0x3F800000.
  std::memcpy(&bits, &value, 4);
  set_word(s, bits, 0x0900, OT_REAL);
}

void return_longlong(ob_this* s, std::int64_t value) { ot_set_return_longlong(s, &value, 0); }
void return_double(ob_this* s, double value) { ot_set_return_double(s, &value, 0); }

void return_dec(ob_this* s, const SHDEC* value) {
  if (!value) {
    ot_set_return_dec(s, nullptr, 1);
    return;
  }
  // The setter takes over a pool block.
  auto* block = static_cast<SHDEC*>(kvvm::ot::dup_bytes(s, value, sizeof(SHDEC)));
  // The caller keeps its own value, since only the copy is handed over. If no copy could be made,
  // the result is a null decimal.
  ot_set_return_dec(s, block, block ? 0 : 1);
}

bool return_text(ob_this* s, std::u16string_view text) { return return_text(s, {text}); }

// Joins the parts into one new block, sparing callers a temporary string. On false a null string
// has already been set as the result, so the caller must not set another.
bool return_text(ob_this* s, std::initializer_list<std::u16string_view> parts) {
  std::size_t units = 0;
  for (std::u16string_view p : parts) units += p.size();
  // The limit is checked before the size is narrowed to 32 bits; a count of 0x100000000 would
  // otherwise wrap and ask for a single unit.
  char16_t* block = units < 0x7FFFFFF0u ? kvvm::ot::alloc_string(s, static_cast<std::uint32_t>(units + 1)) : nullptr;
  if (!block) {
    return_null(s, OT_STRING);
    return false;
  }
  char16_t* at = block;
  for (std::u16string_view p : parts) {
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!p.empty()) std::memcpy(at, p.data(), p.size() * 2);
    at += p.size();
  }
  *at = 0;
  const OT_DATA_NODE r{ot_word(block), 0x0D00, OT_STRING};
  ot_set_return_val(s, &r);
  return true;
}

bool return_blob(ob_this* s, const void* bytes, std::size_t count) {
  // As with texts, the size is checked before narrowing. A count of zero still makes a block, so
  // an empty blob stays distinct from a null one.
  void* blob = count <= 0xFFFFFFF0u ? kvvm::ot::alloc_blob(s, static_cast<std::uint32_t>(count)) : nullptr;
  if (!blob) {
    return_null(s, OT_BLOB);
    return false;
  }
  if (count) std::memcpy(ot_blob_bytes(blob), bytes, count);
  const OT_DATA_NODE r{ot_word(blob), 0x0D00, OT_BLOB};
  ot_set_return_val(s, &r);
  return true;
}

void return_time(ob_this* s, std::uint16_t type, const SHTime& value) {
  // The result refers to a pool copy, so the caller's value may be a local that ends with the
  // handler.
  void* block = kvvm::ot::dup_bytes(s, &value, sizeof(SHTime));
  if (!block) {
    return_null(s, type);
    return;
  }
  const OT_DATA_NODE r{ot_word(block), 0x0D00, type};
  ot_set_return_val(s, &r);
}

std::int32_t raise(ob_this* s, std::int32_t messageId) { return kvvm::rt::seams().raise_error(s, messageId); }

std::optional<std::int32_t> refused_secured(ob_this* s, const char16_t* functionName) {
  // The flags are read from the outermost session, so a nested session is bound by the settings of
  // its root.
  ob_this* root = s;
  while (root->parent) root = root->parent;
  // An empty optional means the handler may go on; a value is the error call's return code, for
  // the handler to pass back.
  if (!root->secureModeFlags) return std::nullopt;
  return _rt_formatted_error(s, kErrSecured, functionName);
}

// Booleans and characters do not count as numbers, although they are stored in a word as well.
bool is_number_type(std::uint16_t type) {
  switch (type) {
    case OT_INTEGER:
    case OT_LONG:
    case OT_REAL:
    case OT_DOUBLE:
    case OT_DECIMAL:
    case OT_UINT:
    case OT_ULONG:
    case OT_LONGLONG:
    case OT_BYTE: return true;
    default: return false;
  }
}

// Like string_arg, but for an argument already fetched: nullptr means null or missing, and an
// empty text is never nullptr.
const char16_t* text_of(ob_this* s, const OT_DATA_NODE* r) {
  if (!r || ot_is_null(r)) return nullptr;
  const auto* text = static_cast<const char16_t*>(ot_get_valptr(s, r));
  return text ? text : u"";
}

const void* blob_of(ob_this* s, const OT_DATA_NODE* r) {
  if (!r || ot_is_null(r)) return nullptr;
  // Stands for a blob without a block. It is static so that the pointer stays valid after the
  // return, and shared, so callers must only read it.
  static const std::uint32_t kEmpty = 0;
  const void* blob = ot_get_valptr(s, r);
  return blob ? blob : &kEmpty;
}

// Aligned 16-byte loads never cross a page, so reading a whole block that
// holds the terminator stays inside mapped memory (the address checker
// would call the bytes after the terminator out of bounds: it is told not
// to look here).
__attribute__((no_sanitize("address"))) std::size_t text_length(const char16_t* text) {
#if defined(__SSE2__)
  const char16_t* p = text;
  // Steps of two bytes never bring an odd address to a 16-byte boundary, so such a text is
  // measured the plain way.
  if (reinterpret_cast<std::uintptr_t>(p) & 1) return std::char_traits<char16_t>::length(text);
  // Checks at most seven units singly before the aligned loads begin; an address ending in 0xA
  // needs three.
  for (; reinterpret_cast<std::uintptr_t>(p) & 15; ++p)
    if (!*p) return static_cast<std::size_t>(p - text);
  const __m128i zero = _mm_setzero_si128();
  for (;; p += 8) {
    const __m128i units = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(units, zero));
    // The mask has two bits per unit, so the lowest set bit is halved: a terminator in unit 3 sets
    // bits 6 and 7, and 6 / 2 = 3.
    if (mask) return static_cast<std::size_t>(p - text) + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)) / 2);
  }
#else
  return std::char_traits<char16_t>::length(text);
#endif
}

// Reads whole aligned blocks, as text_length does.
__attribute__((no_sanitize("address"))) std::size_t copy_text(char16_t* to, const char16_t* from, std::size_t most) {
  // Counts the units copied, which is also the return value. No terminator is written, so the
  // caller adds its own if it needs one, and `to` must have room for `most` units.
  std::size_t n = 0;
#if defined(__SSE2__)
  if (!(reinterpret_cast<std::uintptr_t>(from) & 1)) {
    for (; n < most && (reinterpret_cast<std::uintptr_t>(from + n) & 15); ++n) {
      if (!from[n]) return n;
      to[n] = from[n];
    }
    const __m128i zero = _mm_setzero_si128();
    // Only whole blocks that fit within `most` are taken. With `most` 20 and an aligned text of 13
    // units, one block copies 8, the next holds the terminator and ends the loop, and the last
    // loop copies the other 5.
    for (; n + 8 <= most; n += 8) {
      const __m128i units = _mm_load_si128(reinterpret_cast<const __m128i*>(from + n));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(units, zero))) break;
      // Only the source is aligned; the destination may lie anywhere, hence the unaligned store.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n), units);
    }
  }
#endif
  for (; n < most && from[n]; ++n) to[n] = from[n];
  return n;
}

Variable variable_arg(ob_this* s) {
  Variable v;
  v.arg = ot_get_next_lvalue_arg(s, nullptr);
  if (!v.arg) return v;
  // A variable passed by reference arrives as a packet, and the record behind it is looked up;
  // otherwise the argument is the record itself. A packet without a value leaves record null while
  // arg is set, so users of record must allow for that.
  v.record = ot_is_refpkt(v.arg) ? (v.arg->value ? kvvm::ot::packet_record(s, ot_ptr<void>(v.arg)) : nullptr) : v.arg;
  return v;
}

namespace {

// Stores a new block of the value pool into the variable, which gives up
// its old value.
void store(ob_this* s, const Variable& v, void* block, std::uint16_t type) {
  // Packets go through the runtime's reference setters; the code below writes to the record
  // directly.
  if (ot_is_refpkt(v.arg)) {
    if (type == OT_STRING) {
      ot_assign_ref_string(s, ot_ptr<void>(v.arg), static_cast<char16_t*>(block), 0);
    } else {
      ot_assign_ref_blob(s, ot_ptr<void>(v.arg), block, 0);
    }
    return;
  }
  if (type == OT_BLOB) {
    ot_assign_lvalue_blob(s, v.record, block, 0);
    return;
  }
  // The old value must be released before its word is overwritten, or its block would be lost.
  ot_free_val_ptr(s, v.record);
  v.record->value = ot_word(block);
  // The variable may have been null before; clearing just that flag keeps its other style bits.
  v.record->style = static_cast<std::uint16_t>(v.record->style & ~OT_STYLE_NULL);
}

}  // namespace

bool assign_text(ob_this* s, const Variable& v, std::u16string_view text) {
  // On false, here or when no block can be had, nothing has been stored and the variable keeps its
  // old value.
  if (text.size() >= 0x7FFFFFF0u) return false;
  const auto units = static_cast<std::uint32_t>(text.size() + 1);
  // The variable's own block takes the text where its room allows (a line
  // read into the same variable each time makes no block); the text may be
  // part of the old one.
  if (char16_t* own = v.arg ? kvvm::ot::own_text_room(s, v.arg, units) : nullptr) {
    // The text may overlap its destination, for instance when a variable receives a tail of
    // itself, so this must be memmove.
    if (!text.empty()) std::memmove(own, text.data(), text.size() * 2);
    own[text.size()] = 0;
    return true;
  }
  char16_t* block = kvvm::ot::alloc_string(s, units);
  if (!block) return false;
  // The copy is finished before store releases the old value, because the text may still point
  // into it.
  if (!text.empty()) std::memcpy(block, text.data(), text.size() * 2);
  block[text.size()] = 0;
  store(s, v, block, OT_STRING);
  return true;
}

bool assign_bytes(ob_this* s, const Variable& v, std::string_view bytes) {
  void* blob = bytes.size() <= 0xFFFFFFF0u ? kvvm::ot::alloc_blob(s, static_cast<std::uint32_t>(bytes.size())) : nullptr;
  if (!blob) return false;
  // The bytes are copied before store, for the same reason as in assign_text: they may belong to
  // the value being replaced.
  if (!bytes.empty()) std::memcpy(ot_blob_bytes(blob), bytes.data(), bytes.size());
  store(s, v, blob, OT_BLOB);
  return true;
}

namespace {

// A one-word value into a variable: through its reference packet, or into
// its record when that holds the type.
template <typename Assign>
bool assign_word(const Variable& v, std::uint16_t type, std::uint32_t word, Assign byPacket) {
  if (ot_is_refpkt(v.arg)) {
    byPacket(ot_ptr<void>(v.arg));
    return true;
  }
  // There is no conversion: a record of another type is left untouched and the caller gets false.
  // The packet path makes no such check here.
  if (!v.record || v.record->type != type) return false;
  v.record->value = word;
  v.record->style = static_cast<std::uint16_t>(v.record->style & ~OT_STYLE_NULL);
  return true;
}

}  // namespace

bool assign_ulong(ob_this* s, const Variable& v, std::uint32_t value) {
  // The value goes in twice, as the raw word for a record and captured by the typed setter for a
  // packet; only one of the two is used.
  return assign_word(v, OT_ULONG, value, [&](void* p) { ot_assign_ref_ulong(s, p, value, 0); });
}
bool assign_long(ob_this* s, const Variable& v, std::int32_t value) {
  return assign_word(v, OT_LONG, static_cast<std::uint32_t>(value), [&](void* p) { ot_assign_ref_long(s, p, value, 0); });
}
bool assign_bool(ob_this* s, const Variable& v, bool value) {
  return assign_word(v, OT_BOOLEAN, value ? 1u : 0u, [&](void* p) { ot_assign_ref_bool(s, p, value ? 1 : 0, 0); });
}

void return_object(ob_this* s, void* object, std::uint16_t classWord) {
  // A null object still carries its class word, so the result is a null reference of that class.
  const OT_DATA_NODE r{ot_word(object),
                       static_cast<std::uint16_t>(
                           object ? OT_STORE_POINTER : OT_STORE_POINTER | static_cast<std::uint16_t>(OT_STYLE_NULL)),
                       classWord};
  ot_set_return_val(s, &r);
  // A system class lives in the system group, whatever group is running.
  if (OT_EXPR_SLOT* slot = kvvm::ot::return_slot(s))
    slot->groupId = s->systemGroup ? kvvm::ot::seams().group_id(s->systemGroup) : s->systemGroupId;
}

// Sets the result and gives the handler's own return value, so a handler can end with a single
// return statement.
std::int32_t int_result(ob_this* s, std::int32_t value) {
  return_int(s, value);
  return 1;
}
std::int32_t null_result(ob_this* s, std::uint16_t type) {
  return_null(s, type);
  return 1;
}

// An unbounded string array of the texts.
void* string_array(ob_this* s, const std::vector<std::u16string>& items) {
  const auto& seams = kvvm::ot::seams();
  void* array = seams.array_create_dynamic(s, 0x0D00, OT_STRING);
  if (!array) return nullptr;
  for (std::uint32_t i = 0; i < items.size(); ++i) {
    OT_DATA_NODE* item = seams.array_item(s, array, i, true);
    char16_t* text = kvvm::ot::dup_string(s, items[i].c_str());
    // Stops at the first item that cannot be made; the caller then gets the array with the texts
    // stored so far, not nullptr.
    if (!item || !text) break;
    *item = OT_DATA_NODE{ot_word(text), 0x0D00, OT_STRING};
  }
  return array;
}

void assign_array(ob_this* s, const Variable& v, void* array) {
  if (ot_is_refpkt(v.arg)) {
    // The packet setter is told the element type, which is fixed here, so this function serves
    // string arrays only.
    ot_assign_ref_array(s, ot_ptr<void>(v.arg), array, 0, OT_STRING);
  } else {
    ot_assign_lvalue_array(s, v.record, array, 0);
  }
}

std::optional<std::string> to_multibyte(std::u16string_view text) {
  const std::u16string copy(text);  // the converter reads a terminated text
  // The first pass has no buffer and only counts; a negative count means the text has no form in
  // the code page. Forty euro signs in UTF-8 give 120.
  const std::int64_t need = kvp::text::to_multibyte(copy.c_str(), nullptr, 0);
  if (need < 0) return std::nullopt;
  // One byte more than counted, for the terminator the second pass may write; the resize below
  // drops it.
  std::string out(static_cast<std::size_t>(need) + 1, '\0');
  const std::int64_t made = kvp::text::to_multibyte(copy.c_str(), out.data(), out.size());
  if (made != need) return std::nullopt;
  out.resize(static_cast<std::size_t>(need));
  return out;
}

std::u16string from_multibyte(std::string_view bytes) {
  if (bytes.empty()) return {};
  // One unit per byte is enough room: in UTF-8 three bytes make one unit and four make two. The
  // zero filling also marks where the converted text ends.
  std::u16string out(bytes.size() + 1, u'\0');
  std::size_t failedAt = 0;
  const std::string copy(bytes);
  kvp::text::from_multibyte(copy.c_str(), copy.size(), out.data(), out.size(), &failedAt);
  // The length is taken from the first zero unit, not from the converter's return value, so a
  // conversion that stops early yields the part already written, and a zero byte in the input ends
  // the text.
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  return out;
}

}  // namespace kvvm::sysfunc
