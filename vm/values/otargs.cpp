// The argument block, return slot and result readers of built-in calls, the
// type tables and the expression stack's lifetime.
#include "vm/values/otargs.h"

#include <cstring>
#include <string>

#include "vm/values/otseams.h"
#include "vm/values/otstate.h"

namespace {

using kvvm::ot::return_slot;
using kvvm::ot::seams;
using kvvm::ot::state;

// Hands out the record under the cursor and moves the cursor on. There is no count to compare
// with, so a routine must ask for no more arguments than the installed block holds. With no block
// the cursor stays where it is.
OT_DATA_NODE* next_arg(ob_this* s) {
  OT_DATA_NODE* args = static_cast<OT_DATA_NODE*>(s->argList);
  if (!args) return nullptr;
  return &args[s->argNext++];
}

// A getter with a null flag: the record, or null (flag set) when no block is installed.
OT_DATA_NODE* take(ob_this* s, std::int32_t* isNull) {
  OT_DATA_NODE* r = next_arg(s);
  // A missing block and a null argument both set the flag to 1, so a caller cannot tell them apart
  // by it. Callers that do not care may pass no flag.
  if (isNull) *isNull = r ? (ot_is_null(r) ? 1 : 0) : 1;
  return r;
}

std::uint16_t curr_group_id(ob_this* s) {
  return s->currentGroup ? seams().group_id(s->currentGroup) : OB_NO_GROUP;
}

// Makes a string from a character argument. An array is joined into one string and then freed
// unless keepArray is set; an array record with a zero word gives null. A single character sits in
// the low 16 bits of the word.
char16_t* string_of_char_arg(ob_this* s, OT_DATA_NODE* r, bool keepArray) {
  if (ot_is_array(r)) {
    void* array = ot_ptr<void>(r);
    if (!array) return nullptr;
    char16_t* text = ot_get_string_from_chararray(s, array);
    if (!keepArray) seams().array_free(s, array);
    return text;
  }
  return ot_get_string_from_char(s, static_cast<char16_t>(r->value));
}

// Frees a block unless it lies in the expression stack.
void free_outside_stack(ob_this* s, void* p) {
  // A value held in a slot's room is an address inside the stack block, and freeing it would hand
  // the allocator a pointer it never gave out. The size counts slots, not bytes, and the end
  // address itself counts as outside.
  auto* base = static_cast<OT_EXPR_SLOT*>(s->exprStackBase);
  if (base && p >= static_cast<void*>(base) && p < static_cast<void*>(base + s->exprStackSize)) return;
  kvvm::ot::free_block(s, p);
}

// Puts a value into the slot's own room and points the record at it. Copying such a slot leaves
// the copy pointing at the old room, so whoever copies must redirect the word. The data must not
// lie in this room, because the room is cleared before the copy, and size must fit in it.
void inline_value(OT_EXPR_SLOT* slot, std::uint16_t type, const void* data, std::size_t size, bool null) {
  std::memset(slot->room, 0, sizeof slot->room);
  // A missing data pointer makes a null result even when the null flag is off.
  if (null || !data) {
    slot->node.value = 0;
    slot->node.style = 0x0D01;
  } else {
    std::memcpy(slot->room, data, size);
    slot->node.value = ot_word(slot->room);
    slot->node.style = 0x0D00;
  }
  slot->node.type = type;
}

// The next argument through a converter, freed after; T{} where there is
// none, or (with skipNull) where it is null.
template <typename T, typename Via = T, typename Get>
T take_converted(ob_this* s, std::int32_t* isNull, Get get, bool skipNull = false) {
  // The flag is set before the conversion and does not stop it: without skipNull a null record is
  // still converted and freed, and the caller gets whatever value it held.
  OT_DATA_NODE* r = take(s, isNull);
  if (!r || (skipNull && ot_is_null(r))) return T{};
  // Via narrows before T widens. A converter result of 65535 sent through int16_t arrives as -1 in
  // an int32_t.
  T v = static_cast<Via>(get(s, r));
  // Must follow the conversion, which may still read data the record points to.
  ot_free_val_ptr(s, r);
  return v;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- arguments

void ot_set_arglist(ob_this* s, OT_DATA_NODE* args, std::uint16_t* groupWords) {
  // Borrows both arrays, so they have to outlive the getters that read them. The group words run
  // parallel to the records: word n belongs to argument n.
  s->argList = args;
  s->argPassing = groupWords;
  s->argNext = 0;
}

// Hands the count back and touches no state; installing a block and rewinding the cursor is done
// by ot_set_arglist.
std::int32_t ot_init_arglist(ob_this*, std::int32_t count) { return count; }

// Turns a character argument into a string inside the argument block itself, so the routine sees
// one text type. The character z becomes an OT_STRING record with style 0x0D00 pointing at "z".
// References, nulls and other types pass through unchanged.
OT_DATA_NODE* ot_get_next_evaled_arg(ob_this* s) {
  OT_DATA_NODE* r = next_arg(s);
  if (!r || r->type != OT_CHARACTER || ot_is_refpkt(r) || ot_is_null(r)) return r;
  // A read-only array belongs to someone else and must survive the conversion. The record loses
  // its address below, so whoever owns the array needs its own pointer to it.
  bool readOnly = (r->style & OT_STYLE_REFKIND) == OT_STYLE_READONLY;
  char16_t* text = string_of_char_arg(s, r, readOnly);
  r->value = ot_word(text);
  r->style = 0x0D00;
  r->type = OT_STRING;
  return r;
}

OT_DATA_NODE* ot_get_next_evaled_arg_no_convert(ob_this* s) { return next_arg(s); }

OT_DATA_NODE* ot_get_next_lvalue_arg(ob_this* s, std::uint16_t** groupWord) {
  // Taken before next_arg moves the cursor; read afterwards, it would pick the group word of the
  // following argument.
  std::uint32_t index = s->argNext;
  OT_DATA_NODE* r = next_arg(s);
  if (groupWord) *groupWord = s->argPassing ? &s->argPassing[index] : nullptr;
  return r;
}

// Reads the word directly, with no conversion and no freeing, so the argument must already be a
// 16-bit value. 0xFFFF comes back as -1. A null record still yields its word, with the flag set to
// 1.
std::int32_t ot_get_simple_intarg(ob_this* s, std::int32_t* isNull) {
  OT_DATA_NODE* r = take(s, isNull);
  return r ? static_cast<std::int16_t>(r->value) : 0;
}

std::int32_t ot_get_simple_longarg(ob_this* s, std::int32_t* isNull) {
  OT_DATA_NODE* r = take(s, isNull);
  return r ? static_cast<std::int32_t>(r->value) : 0;
}

std::int32_t ot_get_intarg(ob_this* s, std::int32_t* isNull) {
  return take_converted<std::int32_t, std::int16_t>(s, isNull, ot_get_int_value);
}

// Cuts to 16 unsigned bits, so a converted -1 comes out as 65535.
std::uint32_t ot_get_uintarg(ob_this* s, std::int32_t* isNull) {
  return take_converted<std::uint32_t, std::uint16_t>(s, isNull, ot_get_uint_value);
}

// Nulls are converted here too: a null long holding 9 returns 9 with the flag set, so the flag has
// to be checked before the value is used.
std::int32_t ot_get_longarg(ob_this* s, std::int32_t* isNull) {
  return take_converted<std::int32_t>(s, isNull, ot_get_long_value);
}

std::uint32_t ot_get_ulongarg(ob_this* s, std::int32_t* isNull) {
  return take_converted<std::uint32_t>(s, isNull, ot_get_ulong_value);
}

float* ot_get_floatarg(ob_this* s, float* out, std::int32_t* isNull) {
  *out = take_converted<float>(s, isNull, ot_get_float_value);
  return out;
}

// Skips nulls, unlike the float getter: the output becomes 0.0 and the record is neither converted
// nor freed. The output pointer must be valid, and it is also the return value.
double* ot_get_doublearg(ob_this* s, double* out, std::int32_t* isNull) {
  *out = take_converted<double>(s, isNull, ot_get_double_value, true);
  return out;
}

std::int64_t* ot_get_longlongarg(ob_this* s, std::int64_t* out, std::int32_t* isNull) {
  *out = take_converted<std::int64_t>(s, isNull, ot_get_longlong_value, true);
  return out;
}

// A null or missing argument gives a null pointer, so the flag or the pointer must be checked
// before the decimal is read.
SHDEC* ot_get_decarg(ob_this* s, std::int32_t* isNull) {
  return take_converted<SHDEC*>(s, isNull, ot_get_dec_value, true);
}

// Passes the instance address on as it stands and frees nothing. For a null record the stored word
// is still handed out, so the flag decides whether it may be used.
void** ot_get_obinstarg(ob_this* s, void** out, std::int32_t* isNull) {
  OT_DATA_NODE* r = take(s, isNull);
  *out = r ? ot_ptr<void>(r) : nullptr;
  return out;
}

// Answers null for a missing block and for a null argument alike. A plain character is turned into
// a new string; other types go through ot_get_valptr.
void* ot_get_valptr_arg(ob_this* s, std::int32_t* isNull) {
  OT_DATA_NODE* r = take(s, isNull);
  if (!r || ot_is_null(r)) return nullptr;
  if (r->type == OT_CHARACTER && !ot_is_refpkt(r)) return string_of_char_arg(s, r, false);
  return ot_get_valptr(s, r);
}

// ---------------------------------------------------------------- results

void ot_set_return_double(ob_this* s, const double* value, std::int32_t isNull) {
  // There is a return slot just while a call is in progress. Without one the setters write nothing
  // and leave returnSet as it was.
  OT_EXPR_SLOT* slot = return_slot(s);
  if (!slot) return;
  inline_value(slot, OT_DOUBLE, value, 8, isNull != 0);
  // Marks that the routine left a value; without the mark the reader turns the slot's type into
  // void. The slot's group id is not touched on this path.
  state(s).returnSet = 1;
}

void ot_set_return_longlong(ob_this* s, const std::int64_t* value, std::int32_t isNull) {
  OT_EXPR_SLOT* slot = return_slot(s);
  if (!slot) return;
  inline_value(slot, OT_LONGLONG, value, 8, isNull != 0);
  state(s).returnSet = 1;
}

// Takes over a decimal that is not null: its 16 bytes go into the slot and its block is freed. The
// caller must pass a block of its own that can be freed, not a local variable, and must not use it
// afterwards.
void ot_set_return_dec(ob_this* s, SHDEC* value, std::int32_t isNull) {
  OT_EXPR_SLOT* slot = return_slot(s);
  if (!slot) return;
  if (!value || isNull) {
    slot->node.value = 0;
    slot->node.style = 0x0D01;
    slot->node.type = OT_DECIMAL;
  } else {
    std::memcpy(slot->room, value, 16);
    kvvm::ot::free_block(s, value);
    slot->node.value = ot_word(slot->room);
    slot->node.style = 0x0D00;
    slot->node.type = OT_DECIMAL;
  }
  state(s).returnSet = 1;
}

void ot_set_return_val(ob_this* s, const OT_DATA_NODE* r) {
  OT_EXPR_SLOT* slot = return_slot(s);
  if (!slot) return;
  // Keeps the record as it came. inline_value rewrites the slot's node, and the storage kind is
  // tested after that, so the later steps must not read it from there.
  OT_DATA_NODE given = *r;
  slot->node = given;
  state(s).returnSet = 1;
  // A class or enumeration number means something just within its group, so the slot must carry
  // the group id. Simple types need none and get OB_NO_GROUP.
  if (!ot_is_simple(given.type)) {
    // Enumerations are looked up in the system group; its stored id steps in while the group
    // itself is not set.
    if (given.style & OT_STYLE_ENUM)
      slot->groupId = s->systemGroup ? seams().group_id(s->systemGroup) : s->systemGroupId;
    else
      slot->groupId = curr_group_id(s);
    return;
  }
  slot->groupId = OB_NO_GROUP;
  // An array keeps its address in the record even when its elements are doubles, so it must not
  // reach the switch, which would copy it as one 8-byte value.
  if (ot_is_array(&given)) return;
  bool null = ot_is_null(&given);
  switch (given.type) {
    case OT_DOUBLE:
    case OT_LONGLONG: {
      // A zero word leaves data null, and inline_value then makes the result null even if the
      // style did not say so.
      void* data = given.value ? ot_get_valptr(s, &given) : nullptr;
      inline_value(slot, given.type, data, 8, null);
      // The value is in the slot by now, so its old block can go. This has to come after the copy,
      // and blocks inside the expression stack are spared.
      if (ot_storage(&given) == OT_STORE_POINTER && data) free_outside_stack(s, data);
      break;
    }
    case OT_DECIMAL: {
      void* data = given.value ? ot_get_valptr(s, &given) : nullptr;
      inline_value(slot, OT_DECIMAL, data, 16, null);
      if (ot_storage(&given) == OT_STORE_POINTER && data) free_outside_stack(s, data);
      break;
    }
    // Strings and the other remaining types are handed over by address: the slot now holds the
    // caller's block, and nobody else may free it.
    default: break;
  }
}

void ot_set_return_null(ob_this* s, std::uint16_t type) {
  OT_EXPR_SLOT* slot = return_slot(s);
  if (!slot) return;
  slot->groupId = curr_group_id(s);
  slot->node.type = type;
  // Adds the null bit and keeps the other style bits and the word: a fresh slot's 0x1D01 stays
  // 0x1D01.
  slot->node.style |= OT_STYLE_NULL;
  state(s).returnSet = 1;
}

void ot_no_return_val(ob_this* s) {
  OT_EXPR_SLOT* slot = return_slot(s);
  // Clears the record, the room and the group id together, so nothing of an earlier result shows
  // through.
  if (slot) std::memset(slot, 0, sizeof *slot);
  state(s).returnSet = 0;
}

void ot_set_return_from_slot(ob_this* s, const OT_EXPR_SLOT* from, std::uint16_t groupId) {
  OT_EXPR_SLOT* slot = return_slot(s);
  if (!slot) return;
  slot->groupId = groupId;
  // Copies the address too, so until the steps below have run the result may still point at data
  // of the source slot. Arrays and nulls are finished at this point.
  slot->node = from->node;
  state(s).returnSet = 1;
  const OT_DATA_NODE* r = &from->node;
  if (ot_is_array(r) || ot_is_null(r)) return;
  if ((from->flags & OT_SLOT_POOL_DATA) && r->value) {
    // A text of the constant pool (or a value the returning routine's own
    // variables keep) is never handed over: the receiver of the call owns
    // its result and frees it, so it gets a copy.
    const void* data = ot_get_valptr(s, r);
    if (r->type == OT_STRING) {
      slot->node.value = ot_word(data ? kvvm::ot::dup_string(s, static_cast<const char16_t*>(data)) : nullptr);
    } else if (r->type == OT_DATE || r->type == OT_TIME || r->type == OT_DATETIME) {
      slot->node.value = ot_word(data ? kvvm::ot::dup_bytes(s, data, 12) : nullptr);
    } else if (r->type == OT_BLOB) {
      slot->node.value = ot_word(data ? kvvm::ot::dup_blob(s, data) : nullptr);
    }
    return;
  }
  if (r->type == OT_DOUBLE || r->type == OT_LONGLONG || r->type == OT_DECIMAL) {
    const void* data = ot_get_const_data(s, groupId, r);
    std::size_t size = r->type == OT_DECIMAL ? 16 : 8;
    // Skipped when the data already sits in the return slot's room; memmove also copes with a
    // partial overlap.
    if (data && data != slot->room) std::memmove(slot->room, data, size);
    // The copied node still points at the source's data, which may be overwritten once that slot
    // is used again, so the word is turned to this slot's own room.
    slot->node.value = ot_word(slot->room);
    slot->node.style = 0x0D00;
  }
}

// Peeks at the type without using up the result: returnSet stays as it is, and a ready reader
// still gets the value. Answers 0 when there is no finished call.
std::uint16_t ot_get_call_result_type(ob_this* s) {
  OT_EXPR_SLOT* result = state(s).callResult;
  return result ? result->node.type : 0;
}

OT_EXPR_SLOT* ot_get_call_result(ob_this* s, std::uint16_t* groupId) {
  auto& st = state(s);
  OT_EXPR_SLOT* result = st.callResult;
  if (!result) {
    if (groupId) *groupId = OB_NO_GROUP;
    return nullptr;
  }
  // Reading uses the result up. The first read after a setter keeps the type and clears the mark;
  // a second read finds the mark clear and turns the type into void.
  if (!st.returnSet) result->node.type = OT_VOID;
  st.returnSet = 0;
  if (groupId) *groupId = result->groupId;
  return result;
}

namespace {

// Copies raw bytes from the slot's room without looking at the type, so it fits inline values and
// the caller must know which one to expect. When a call set no value, the output keeps its former
// content and the slot's type becomes void.
OT_EXPR_SLOT* typed_result(ob_this* s, void* out, std::size_t size, std::uint16_t* groupId, bool decimal) {
  auto& st = state(s);
  OT_EXPR_SLOT* result = st.callResult;
  if (!result) {
    std::memset(out, 0, size);
    // A zero decimal handed out without a call has scale 2; the memset before it would have left
    // 0.
    if (decimal) static_cast<SHDEC*>(out)->scale = 2;
    if (groupId) *groupId = OB_NO_GROUP;
    return nullptr;
  }
  bool set = st.returnSet != 0;
  if (!set) result->node.type = OT_VOID;
  st.returnSet = 0;
  if (set) std::memcpy(out, result->room, size);
  if (groupId) *groupId = result->groupId;
  return result;
}

}  // namespace

OT_EXPR_SLOT* ot_get_call_result_double(ob_this* s, double* out, std::uint16_t* groupId) {
  return typed_result(s, out, 8, groupId, false);
}
OT_EXPR_SLOT* ot_get_call_result_longlong(ob_this* s, std::int64_t* out, std::uint16_t* groupId) {
  return typed_result(s, out, 8, groupId, false);
}
OT_EXPR_SLOT* ot_get_call_result_dec(ob_this* s, SHDEC* out, std::uint16_t* groupId) {
  return typed_result(s, out, 16, groupId, true);
}

// ---------------------------------------------------------------- type tables

namespace {

const char16_t* const kTypeNames[OT_SIMPLE_COUNT] = {
    u"\u0001void", u"integer",   u"long",      u"real",     u"double",          u"decimal",
    u"string",     u"boolean",   u"any",       u"unsignedinteger", u"unsignedlong", u"blob",
    u"date",       u"time",      u"datetime",  u"\u0001cursor",  u"\u0001dbproc", u"\u0001basictype",
    u"character",  u"objhandle", u"longlong",  u"byte"};

struct NameEntry {
  const char16_t* name;
  std::int32_t type;
};

// Must stay sorted by lower-case code units, since ot_type_srch halves it; a misplaced entry would
// be missed. Several spellings may share a number, as int and integer do.
const NameEntry kNameTable[29] = {
    {u"\u0001basictype", 17}, {u"\u0001cursor", 15}, {u"\u0001dbproc", 16},  {u"\u0001void", 0},
    {u"any", 8},              {u"blob", 11},         {u"boolean", 7},        {u"byte", 21},
    {u"char", 18},            {u"character", 18},    {u"date", 12},          {u"datetime", 14},
    {u"dec", 5},              {u"decimal", 5},       {u"double", 4},         {u"int", 1},
    {u"integer", 1},          {u"long", 2},          {u"longlong", 20},      {u"objhandle", 19},
    {u"real", 3},             {u"string", 6},        {u"time", 13},          {u"uint", 9},
    {u"ulong", 10},           {u"unsignedint", 9},   {u"unsignedinteger", 9}, {u"unsignedlong", 10},
    {u"vartype", 8},
};

// Folds A to Z alone. Other letters compare as they are, which is enough for a table of ASCII
// names.
char16_t fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

int compare_nocase(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    char16_t x = fold(*a), y = fold(*b);
    // The closing zero is lower than every other unit, so a shorter name sorts before a longer one
    // that starts with it: int before integer.
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

}  // namespace

std::int32_t ot_type_srch(const char16_t* name) {
  if (!name) return -1;
  // 28 is the last index of the 29 entries and has to move with the table. For ULONG the probes
  // are double (14), string (21), unsignedint (25), uint (23) and ulong (24), which answers 10.
  int lo = 0, hi = 28;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = compare_nocase(name, kNameTable[mid].name);
    if (c == 0) return kNameTable[mid].type;
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

const char16_t* ot_get_class_name(ob_this* s, void* groupData, std::uint16_t type) {
  // A simple number past the table gives null instead of reading beyond it.
  if (ot_is_simple(type)) return type < OT_SIMPLE_COUNT ? kTypeNames[type] : nullptr;
  // The two top bits tell where a class is defined. 0x4001 masks to 0x4000 and is looked up in the
  // system group, or in the given group while no system group is set; 0x8001 goes to the given
  // group.
  if ((type & 0xC000) == 0x4000) {
    void* group = s->systemGroup ? s->systemGroup : groupData;
    return seams().class_name(s, group, type);
  }
  return seams().class_name(s, groupData, type);
}

// ---------------------------------------------------------------- expression stack

void ot_reset_expr_stack(ob_this* s) {
  // Forgets the stack without freeing it, so a live block has to be freed first, as
  // ot_free_expr_stack does.
  s->exprStackBase = nullptr;
  s->exprStackSize = 0;
  s->exprStackTop = nullptr;
}

void ot_free_expr_stack(ob_this* s) {
  // Has to come before the reset, which wipes the address.
  if (s->exprStackBase) kvstg_fee(s->storage, s->exprStackBase);
  ot_reset_expr_stack(s);
  kvvm::ot::release_state(s);
}

// Hands out an address 8 bytes into the block and keeps another 8 behind the data: a request for
// 100 bytes takes 116. The address is not one the allocator knows, so it must go back through
// ot_extarg_buffer_free.
void* ot_extarg_buffer_grow(ob_this* s, void* buffer, std::uint32_t size, kvstg_pool* pool) {
  // Keeps size + 16 from wrapping in 32 bits. 0xFFFFFFEF still passes; from 0xFFFFFFF0 on the sum
  // would wrap to a tiny block. A refused call leaves the old buffer as it was.
  if (size > 0xFFFFFFFFu - 16) return nullptr;
  void* block = buffer ? static_cast<std::uint8_t*>(buffer) - 8 : nullptr;
  void* grown = kvstg_realc(s->storage, block, size + 16, pool);
  return grown ? static_cast<std::uint8_t*>(grown) + 8 : nullptr;
}

void ot_extarg_buffer_free(ob_this* s, void* buffer) {
  if (buffer) kvstg_fee(s->storage, static_cast<std::uint8_t*>(buffer) - 8);
}

}  // extern "C"
