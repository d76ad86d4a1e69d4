// The session's values that travel by handle or record: strings, blobs,
// dates, times, decimals and their texts, acquired values, enumeration
// items, and the objects and result sets of extensions.
#include <cstring>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/memory/kvstg.h"
#include "vm/ext/kvproxy.h"
#include "vm/ext/kvresultset.h"
#include "vm/ext/kvsession.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otarray.h"

namespace kvvm::ext {

namespace {

// A string or blob handle is the address of its record, as NewString and NewBlob return the cell
// itself. The cast checks nothing, and a null handle stays null, so callers test the result.
OT_DATA_NODE* handle_record(void* handle) { return static_cast<OT_DATA_NODE*>(handle); }

// Builds the record behind NewDate, NewTime and NewDateTime. It starts as midnight on 1 January
// 1900. A date then has its hour overwritten with a marker for no time, and a time has its year
// overwritten with a marker for no date. The returned pointer is the same one that the frame's
// cell stores, so the caller and the cell refer to one record.
SHTime* new_time_cell(CKV_Session* s, ob_this* c, std::uint16_t type) {
  SHTime* t = ob_alloc_time(c);
  if (!t) return nullptr;
  shdtBuildTime(t, 1900, 1, 1, 0, 0, 0, 0);
  if (type == OT_DATE) t->hour = SHTIME_NO_TIME;
  if (type == OT_TIME) t->year = SHTIME_NO_DATE;
  OT_DATA_NODE* cell = s->cell_in_frame();
  // Without a cell nothing would refer to the new record, so it is freed here before failing.
  if (!cell) {
    ob_free_value(c, t);
    return nullptr;
  }
  *cell = OT_DATA_NODE{ot_word(t), OT_STORE_POINTER, type};
  return t;
}

// Splits seconds with a fraction into whole seconds and microseconds, cutting off rather than
// rounding: 12.25 gives 12 and 250000. The whole part passes through a 16-bit integer, so the
// input must fit that range.
void split_seconds(double seconds, std::int32_t* whole, std::int32_t* micro) {
  const auto w = static_cast<std::int16_t>(seconds);
  *whole = w;
  *micro = static_cast<std::int32_t>((seconds - w) * 1000000.0);
}

}  // namespace

// ---- Strings and blobs ------------------------------------------------------------------

KVString CKV_Session::NewString(const char16_t* text) {
  // The frame's cell is taken first, so a failure here leaves no text copy behind. A null text is
  // stored as an empty string, not as a null value.
  OT_DATA_NODE* cell = cell_in_frame();
  if (!cell) return nullptr;
  *cell = OT_DATA_NODE{ot_word(dup_text(context_, text ? text : u"")), OT_STORE_POINTER, OT_STRING};
  return cell;
}

// Replaces the text behind the handle, which itself stays the same. Passing the pointer that
// GetString returned for this handle skips the copy and the free, since freeing the old text would
// destroy the new one.
std::int32_t CKV_Session::SetString(KVString handle, const char16_t* text) {
  OT_DATA_NODE* r = handle_record(handle);
  if (!r) return kvni::kNullArgument;
  auto* old = ot_ptr<char16_t>(r);
  if (old != text) {
    // The copy is made before the old text is freed, so the new text may point into the middle of
    // the old one.
    r->value = ot_word(dup_text(context_, text ? text : u""));
    if (old) ob_free_value(context_, old);
  }
  // ReleaseString sets the null mark, so storing a text has to take it off again for the handle to
  // be reusable.
  r->style &= static_cast<std::uint16_t>(~OT_STYLE_NULL);
  return 0;
}

// Counts char16_t units up to the terminator, so a character outside the basic plane counts as
// two. A null handle or a released string gives 0.
std::int32_t CKV_Session::GetStringLength(KVString handle) {
  const char16_t* t = GetString(handle);
  return t ? static_cast<std::int32_t>(std::char_traits<char16_t>::length(t)) : 0;
}

// Returns the record's own text, not a copy. The pointer goes stale once SetString replaces the
// text or ReleaseString frees it.
const char16_t* CKV_Session::GetString(KVString handle) {
  return handle ? ot_ptr<char16_t>(handle_record(handle)) : nullptr;
}

KVBlob CKV_Session::NewBlob(const void* bytes, std::uint32_t count) {
  OT_DATA_NODE* cell = cell_in_frame();
  if (!cell) return nullptr;
  *cell = OT_DATA_NODE{ot_word(dup_blob_bytes(context_, bytes, count)), OT_STORE_POINTER, OT_BLOB};
  return cell;
}

// Works like SetString, but copies without comparing pointers. Because the old bytes are freed
// last, the source may lie inside the blob's present data.
std::int32_t CKV_Session::SetBlob(KVBlob handle, const void* bytes, std::uint32_t count) {
  OT_DATA_NODE* r = handle_record(handle);
  if (!r) return kvni::kNullArgument;
  void* old = ot_ptr<void>(r);
  r->value = ot_word(dup_blob_bytes(context_, bytes, count));
  if (old) ob_free_value(context_, old);
  r->style &= static_cast<std::uint16_t>(~OT_STYLE_NULL);
  return 0;
}

// The length is read from the blob's own storage, as the record has no field for it. A null handle
// or a released blob gives 0, and GetBlobData gives null in the same cases.
std::uint32_t CKV_Session::GetBlobLength(KVBlob handle) {
  void* b = handle ? ot_ptr<void>(handle_record(handle)) : nullptr;
  return b ? ot_blob_size(b) : 0;
}

void* CKV_Session::GetBlobData(KVBlob handle) {
  void* b = handle ? ot_ptr<void>(handle_record(handle)) : nullptr;
  return b ? ot_blob_bytes(b) : nullptr;
}

// Frees the data but keeps the record. With the value zeroed and the null mark set, a second
// release does nothing, and SetString can fill the same handle again.
std::int32_t CKV_Session::ReleaseString(KVString handle) {
  if (OT_DATA_NODE* r = handle_record(handle); r && r->value) {
    ob_free_value(context_, ot_ptr<void>(r));
    r->value = 0;
    r->style |= OT_STYLE_NULL;
  }
  return 0;
}
// Sharing the string's path works because it touches just the value pointer and the null mark,
// never the record's type.
std::int32_t CKV_Session::ReleaseBlob(KVBlob handle) { return ReleaseString(handle); }

// ---- Dates and times --------------------------------------------------------------------

SHTime* CKV_Session::NewDate() { return new_time_cell(this, context_, OT_DATE); }
SHTime* CKV_Session::NewTime() { return new_time_cell(this, context_, OT_TIME); }
SHTime* CKV_Session::NewDateTime() { return new_time_cell(this, context_, OT_DATETIME); }

// Rebuilds the whole record, so a time of day it held before is replaced by midnight. The year and
// month are passed as people write them, such as 2024 and 3.
std::int32_t CKV_Session::SetDate(SHTime* record, std::int16_t year, std::int16_t month, std::int16_t day) {
  if (!record) return kvni::kNullArgument;
  shdtBuildTime(record, year, month, day, 0, 0, 0, 0);
  return 0;
}

// The counterpart of SetDate: the date part is reset to 1 January 1900, whatever the record held.
std::int32_t CKV_Session::SetTime(SHTime* record, std::int16_t hour, std::int16_t minute, double seconds) {
  if (!record) return kvni::kNullArgument;
  std::int32_t whole = 0, micro = 0;
  split_seconds(seconds, &whole, &micro);
  shdtBuildTime(record, 1900, 1, 1, hour, minute, whole, micro);
  return 0;
}

std::int32_t CKV_Session::SetDateTime(SHTime* record, std::int16_t year, std::int16_t month, std::int16_t day,
                                      std::int16_t hour, std::int16_t minute, double seconds) {
  if (!record) return kvni::kNullArgument;
  std::int32_t whole = 0, micro = 0;
  split_seconds(seconds, &whole, &micro);
  shdtBuildTime(record, year, month, day, hour, minute, whole, micro);
  return 0;
}

// A null source leaves the target as it was and still reports success; a null target is the error.
std::int32_t CKV_Session::CopyDateTime(SHTime* target, const SHTime* source) {
  if (!target) return kvni::kNullArgument;
  if (source) *target = *source;
  return 0;
}

// The record counts years from 1900 and months from 0, so a stored year of 124 and month of 2 come
// out as 2024 and 3. The day is stored as it is written. Callers may pass null for the parts they
// don't want.
std::int32_t CKV_Session::SplitDate(const SHTime* r, std::int16_t* year, std::int16_t* month, std::int16_t* day) {
  if (!r) return kvni::kNullArgument;
  if (year) *year = static_cast<std::int16_t>(r->year + 1900);
  if (month) *month = static_cast<std::int16_t>(r->month + 1);
  if (day) *day = r->day;
  return 0;
}

// Joins what split_seconds took apart: second 12 with 250000 microseconds gives 12.25. As in
// SplitDate, a null output is skipped.
std::int32_t CKV_Session::SplitTime(const SHTime* r, std::int16_t* hour, std::int16_t* minute, double* seconds) {
  if (!r) return kvni::kNullArgument;
  if (hour) *hour = r->hour;
  if (minute) *minute = r->minute;
  if (seconds) *seconds = r->second + r->microseconds * 0.000001;
  return 0;
}

std::int32_t CKV_Session::SplitDateTime(const SHTime* r, std::int16_t* year, std::int16_t* month, std::int16_t* day,
                                        std::int16_t* hour, std::int16_t* minute, double* seconds) {
  if (!r) return kvni::kNullArgument;
  // The result can be ignored because a null record is SplitDate's one error and has just been
  // ruled out.
  SplitDate(r, year, month, day);
  return SplitTime(r, hour, minute, seconds);
}

std::int32_t CKV_Session::ReleaseDate(SHTime* record) {
  if (record) ob_free_value(context_, record);
  return 0;
}
std::int32_t CKV_Session::ReleaseTime(SHTime* record) { return ReleaseDate(record); }
std::int32_t CKV_Session::ReleaseDateTime(SHTime* record) { return ReleaseDate(record); }

// The text that the script's "string" function gives for the value, in the
// context's pool; null when the function cannot be reached.
namespace {
// Converts by calling the script function itself, so the text matches what a script would get. The
// group, class and method are looked up anew for each call.
const char16_t* string_of(CKV_Session* s, ob_this* c, const SHTime* record, std::uint16_t type) {
  if (!record) return nullptr;
  KVGroup system = s->GetSystemGroup();
  KVClass functions = system ? s->FindClass(system, u"systemfunctions") : nullptr;
  const std::uint16_t id = functions ? s->FindMethod(functions, u"string", 0, u"SA", 1) : kvni::kNotFound;
  if (id == kvni::kNotFound) return nullptr;
  KVCallInfo call{};
  // Once InitCall has succeeded, there must be no early return before FreeCall; the steps below
  // therefore report failure through rc and a null text.
  if (s->InitCall(functions, id, &call) != 0) return nullptr;
  const char16_t* text = nullptr;
  IKV_Value* arg = call.pArgs ? call.pArgs->getAt(0) : nullptr;
  // Starting from failure means that a missing argument slot also skips the invocation below.
  std::int32_t rc = kvni::kCallFailed;
  if (arg) {
    rc = type == OT_DATE ? arg->setDate(record) : type == OT_TIME ? arg->setTime(record) : arg->setDateTime(record);
  }
  if (rc == 0 && s->InvokeClassFunction(functions, id, &call) == 0) {
    // The text is copied while the call is still open, because the returned string belongs to the
    // call's return value and FreeCall comes next.
    if (KVString h = call.returnValue->getString()) text = dup_text(c, s->GetString(h));
  }
  s->FreeCall(&call);
  return text;
}
}  // namespace

const char16_t* CKV_Session::DateToString(const SHTime* record) { return string_of(this, context_, record, OT_DATE); }
const char16_t* CKV_Session::TimeToString(const SHTime* record) { return string_of(this, context_, record, OT_TIME); }
const char16_t* CKV_Session::DateTimeToString(const SHTime* record) {
  return string_of(this, context_, record, OT_DATETIME);
}
// Returns the text to the context's storage, so it must be one that this session's conversion
// methods handed out. The time, datetime and decimal releases all end here.
std::int32_t CKV_Session::ReleaseDateString(const char16_t* text) {
  if (text) kvstg_fee(context_->storage, const_cast<char16_t*>(text));
  return 0;
}
std::int32_t CKV_Session::ReleaseTimeString(const char16_t* text) { return ReleaseDateString(text); }
std::int32_t CKV_Session::ReleaseDateTimeString(const char16_t* text) { return ReleaseDateString(text); }

// ---- Decimals ----------------------------------------------------------------------------

namespace {
// Clears the whole structure first, so no digit or sign from an earlier value remains, then sets
// the scale to 2.
void zero_decimal(SHDEC* d) {
  std::memset(d, 0, sizeof *d);
  d->scale = 2;
}
}  // namespace

SHDEC* CKV_Session::NewDecimal() {
  SHDEC* d = ob_alloc_dec(context_);
  if (!d) return nullptr;
  zero_decimal(d);
  // As with the time records, a decimal that gets no cell is freed at once, since nothing else
  // would refer to it.
  OT_DATA_NODE* cell = cell_in_frame();
  if (!cell) {
    ob_free_value(context_, d);
    return nullptr;
  }
  *cell = OT_DATA_NODE{ot_word(d), OT_STORE_POINTER, OT_DECIMAL};
  return d;
}

// Parses a temporary copy of the text, which is freed afterwards. Text that can't be parsed, or
// can't be copied, sets the record to zero and the result is still 0, so the return code doesn't
// tell the caller about bad input.
std::int32_t CKV_Session::SetDecimal(SHDEC* record, const char16_t* text) {
  if (!record) return kvni::kNullArgument;
  char16_t* copy = dup_text(context_, text ? text : u"");
  if (!copy || !shAsciiToDec(record, copy)) zero_decimal(record);
  if (copy) ob_free_value(context_, copy);
  return 0;
}

// The buffer size is doubled because the constant counts characters and each char16_t takes two
// bytes. The caller owns the text and gives it back through ReleaseDecimalString.
const char16_t* CKV_Session::DecimalToString(const SHDEC* record) {
  if (!record) return nullptr;
  // Room for the longest text of a decimal (sign, 29 digits, point, terminator).
  auto* text = static_cast<char16_t*>(kvstg_alc(context_->storage, SHDEC_TEXT_SIZE * 2, nullptr));
  if (!text) return nullptr;
  shDecToAscii(text, record);
  return text;
}

std::int32_t CKV_Session::ReleaseDecimalString(const char16_t* text) { return ReleaseDateString(text); }

// ---- Acquired values -----------------------------------------------------------------------

IKV_Value* CKV_Session::AcquireValue(IKV_Value* value) {
  // Moves a value out of its record into a new holder that outlives it. Arrays are copied and the
  // source keeps its own; other values leave the source with a zero value, so a number 5 stored in
  // the record ends up in the holder and the source reads 0. The caller ends the holder's life
  // with ReleaseValue.
  auto* source = static_cast<CKV_Value*>(value);
  if (!source) return nullptr;
  OT_DATA_NODE* r = source->record();
  auto* owned = new CKV_OwnedValue(context_);
  owned->own_ = *r;
  // The holder has its own record, so the bits that describe the source's kind of reference must
  // not come along.
  owned->own_.style &= static_cast<std::uint16_t>(~OT_STYLE_REFKIND);
  owned->declare(source->declared_group(), source->declared_type());
  const bool object = !ot_is_simple(r->type) && r->type != OT_NO_TYPE && ot_storage(r) == OT_STORE_POINTER;
  if (ot_is_array(r)) {
    owned->own_.value = r->value ? ot_word(ot_copy_array(context_, ot_ptr<void>(r))) : 0;
    if (r->type == OT_ANY || object) acquired_.push_back(owned);
  } else if (object) {
    if (r->value && !ot_is_null(r)) {
      // The holder's reference is taken before the source's is cleared, so the object stays
      // referenced throughout the handover.
      ob_insert_instance_ref(context_, ot_ptr<OB_OBJECT>(r), reinterpret_cast<void**>(&owned->own_.value));
      ob_clear_instance_ref(context_, reinterpret_cast<void**>(&r->value));
    }
    r->value = 0;
  } else {
    // The data now belongs to the acquired value alone.
    r->value = 0;
  }
  return owned;
}

IKV_Value* CKV_Session::AcquireArrayItemValue(KVArray array, const std::int32_t* index) {
  OT_DATA_NODE* r = item_of(context_, array, index);
  if (!r) return nullptr;
  // A temporary wrapper is enough, because AcquireValue copies the record into the holder and
  // keeps no link to the wrapper. The move acts on the array's own item, so an item that isn't
  // itself an array is left empty.
  CKV_Value item(context_, r);
  return AcquireValue(&item);
}

// Makes the target take on the source's type as well as its data. The order matters: the old data
// is dropped under the old type, then the type and style change, and last the new data is stored.
std::int32_t CKV_Session::SetValue(IKV_Value* target, IKV_Value* source) {
  auto* t = static_cast<CKV_Value*>(target);
  auto* s = static_cast<CKV_Value*>(source);
  if (!t || !s) return kvni::kNullArgument;
  OT_DATA_NODE* tr = t->record();
  OT_DATA_NODE* sr = s->record();
  // Setting a value to itself must stop here, as clearing the target would destroy the source
  // before it is read.
  if (tr == sr) return 0;
  if (const std::int32_t rc = t->setToNull()) return rc;
  tr->type = sr->type;
  // The style comes from the source except for the reference kind, which describes how the
  // target's own record is held and so must survive.
  tr->style = static_cast<std::uint16_t>((sr->style & ~OT_STYLE_REFKIND) | (tr->style & OT_STYLE_REFKIND));
  tr->value = 0;
  // Two cases end here. A null source has already passed on its null mark with the style, and a
  // number 0 held in the record has no mark, so the target correctly reads 0 rather than null.
  if (!sr->value || ot_is_null(sr)) return 0;
  if (ot_is_array(sr)) {
    tr->style |= OT_STYLE_NULL;
    return t->setArray(ot_ptr<void>(sr));
  }
  if (!ot_is_simple(sr->type) && ot_storage(sr) == OT_STORE_POINTER) {
    store_object(context_, tr, ot_ptr<OB_OBJECT>(sr));
    return 0;
  }
  tr->style |= OT_STYLE_NULL;
  // The listed types keep a pointer in the value word. Copying that word would leave two records
  // pointing at one piece of storage, so they go through the target's setters. A string or blob
  // source passes its record directly, since a record's address is its handle.
  switch (sr->type) {
    case OT_DOUBLE: return t->setDouble(*ot_ptr<double>(sr));
    case OT_DECIMAL: return t->setDecimal(ot_ptr<SHDEC>(sr));
    case OT_STRING: return t->setString(sr);
    case OT_BLOB: return t->setBlob(sr);
    case OT_DATE: return t->setDate(ot_ptr<SHTime>(sr));
    case OT_TIME: return t->setTime(ot_ptr<SHTime>(sr));
    case OT_DATETIME: return t->setDateTime(ot_ptr<SHTime>(sr));
    case OT_LONGLONG: return t->setLongLong(*ot_ptr<std::int64_t>(sr));
    default:
      // The remaining types fit in the word itself. No setter runs on this path, so the null mark
      // set above has to be removed by hand.
      tr->value = sr->value;
      tr->style &= static_cast<std::uint16_t>(~OT_STYLE_NULL);
      return 0;
  }
}

std::int32_t CKV_Session::SetArrayItemValue(KVArray array, const std::int32_t* index, IKV_Value* value) {
  OB_NARRAY* a = static_cast<OB_NARRAY*>(array);
  if (!a || !index || !value) return kvni::kNullArgument;
  const std::int32_t one = 1;
  // Growing an unbounded array to reach the item: a write of the item's own kind.
  OT_DATA_NODE* r = item_of(context_, array, index);
  // Indexes from callers start at 1, while ob_narray_item counts from 0: index 5 asks for item 4.
  // Just the first index is read on this path, and one below 1 never grows the array.
  if (!r && a->kind == OB_NARRAY_UNBOUNDED && index[0] >= one) {
    r = static_cast<OT_DATA_NODE*>(ob_narray_item(context_, a, static_cast<std::uint32_t>(index[0] - 1), 1));
  }
  // An item that can't be reached is passed over: nothing is stored and the result is still 0.
  if (!r) return 0;
  CKV_Value item(context_, r);
  return SetValue(&item, value);
}

// The value must come from AcquireValue, because the cast is unchecked and the holder is deleted
// here. The data is freed before the holder, whose record is needed to find it.
void CKV_Session::ReleaseValue(IKV_Value* value) {
  auto* v = static_cast<CKV_OwnedValue*>(value);
  if (!v) return;
  auto it = std::find(acquired_.begin(), acquired_.end(), value);
  // Not every acquired value is listed, since AcquireValue records just certain arrays, so a
  // missing entry is normal.
  if (it != acquired_.end()) acquired_.erase(it);
  ot_free_out_node(context_, &v->own_);
  delete v;
}

// ---- Enumerations ------------------------------------------------------------------------------

namespace {
// An enumeration by its lower-case name: a class the libraries declare, else
// one of the current group or of the system group.
OB_GROUP_DATA* find_enum(ob_this* c, const char16_t* name, std::uint16_t* word) {
  std::uint16_t groupId = OB_NO_GROUP;
  std::uint16_t w = ob_class_srch_by_name(c, name, &groupId);
  OB_GROUP_DATA* g = w != OB_NO_CLASS && w != 0xFFFF ? kvvm::ob::group_data_of(c, groupId) : nullptr;
  for (void* where : {c->currentGroup, c->systemGroup}) {
    // The first match wins: a declared class, then the current group, then the system group. Once
    // a group is found the remaining rounds do nothing.
    if (g || !where) continue;
    auto* candidate = static_cast<OB_GROUP_DATA*>(where);
    w = ob_type_reference(c, candidate, name);
    if (w != OB_NO_CLASS && !ot_is_simple(w)) g = candidate;
  }
  // The check for an enumeration follows the whole search, so a name that first matches another
  // kind of type gives null. The caller's word is written on success alone.
  if (!g || !ob_is_type_enum(c, g, w)) return nullptr;
  *word = w;
  return g;
}
}  // namespace

// Both names are put in lower case first, which makes the lookup ignore case. The result is -1
// when the enumeration or the item isn't found, so an item whose value is -1 looks the same as a
// missing one.
std::int32_t CKV_Session::GetEnumItemValue(const char16_t* enumeration, const char16_t* item) {
  if (!enumeration || !item) return -1;
  char16_t* e = lower_copy(context_, enumeration);
  char16_t* i = lower_copy(context_, item);
  std::int32_t result = -1;
  if (e && i) {
    std::uint16_t w = OB_NO_CLASS;
    OB_GROUP_DATA* g = find_enum(context_, e, &w);
    if (g) {
      std::int32_t value = -1;
      std::uint16_t type = OB_NO_CLASS, itemGroup = OB_NO_GROUP;
      // The item is looked up by name within the group, not within one enumeration. Comparing the
      // type rejects an item of the same group that belongs to a different enumeration.
      if (ob_enum_reference(context_, g, i, &value, &type, &itemGroup) && type == w) result = value;
    }
  }
  if (e) kvstg_fee(context_->storage, e);
  if (i) kvstg_fee(context_->storage, i);
  return result;
}

const char16_t* CKV_Session::GetEnumItemName(const char16_t* enumeration, std::int32_t value) {
  char16_t* e = lower_copy(context_, enumeration);
  if (!e) return nullptr;
  std::uint16_t w = OB_NO_CLASS;
  OB_GROUP_DATA* g = find_enum(context_, e, &w);
  // The lowered name has served its purpose once the search is done, and freeing it here covers
  // both returns below.
  kvstg_fee(context_->storage, e);
  if (!g) return nullptr;
  return ob_get_enum_item_name(context_, g, w, value);
}

// ---- Objects and result sets of extensions --------------------------------------------------------

KVObject CKV_Session::NewProxyObject(KVClass cls) {
  if (!cls || !cls->group) return nullptr;
  OB_OBJECT_PROXY* proxy = nullptr;
  if (OB_OBJECT_PROXY::create(context_, cls->group, cls->classWord, &proxy) != 0 || !proxy) return nullptr;
  hold_in_frame(proxy);
  return proxy;
}

// The pointer arrives untyped, so it must have been an IKV_ProxyNativeObject pointer when it was
// passed; a pointer to another base of the same object would be misread. An object that isn't a
// proxy is left alone, and the result is 1 either way.
KVBool CKV_Session::SetNativeObject(KVObject proxy, void* nativeObject) {
  if (OB_OBJECT_PROXY* p = OB_OBJECT_PROXY::of(proxy)) p->attach(static_cast<IKV_ProxyNativeObject*>(nativeObject));
  return 1;
}

void* CKV_Session::GetNativeObject(KVObject object) {
  OB_OBJECT_PROXY* p = OB_OBJECT_PROXY::of(object);
  return p ? p->native() : nullptr;
}

namespace {
constexpr std::uint32_t kResultSetField = 1;  // the IKV_ResultSet of a "ResultSet" object
}  // namespace

// Wraps the extension's result set in an adapter and stores it in a script object of the system's
// "resultset" class. As in SetNativeObject, the untyped pointer must really be an
// IKV_NativeResultSet.
KVObject CKV_Session::CreateResultSetObject(void* resultSet) {
  auto* native = static_cast<IKV_NativeResultSet*>(resultSet);
  if (!native) return nullptr;
  KVClass cls = FindClass(GetSystemGroup(), u"resultset");
  KVObject object = cls ? NewObject(cls) : nullptr;
  if (!object) return nullptr;
  IKV_ResultSet* adapter = new_result_set_adapter(native);
  // A negative result means that the object did not take the adapter, so it is released here. On
  // success the object's field holds it, and releasing it as well would leave that field dangling.
  if (ob_set_ptr_field(context_, object, kResultSetField, adapter) < 0) {
    adapter->Release();
    return nullptr;
  }
  return object;
}

// Reads back the field that CreateResultSetObject fills. A null object still yields an accessor
// request, made with a null set.
void* CKV_Session::GetResultSetAccessor(KVObject resultSet) {
  auto* set = resultSet ? static_cast<IKV_ResultSet*>(ob_get_ptr_field(context_, resultSet, kResultSetField)) : nullptr;
  return new_result_set_accessor(set);
}

// For an accessor that isn't null, the result is whatever its Release returns, not one of the
// session's error codes.
std::int32_t CKV_Session::ReleaseResultSetAccessor(void* accessor) {
  if (!accessor) return kvni::kNullArgument;
  return static_cast<std::int32_t>(static_cast<IKV_ResultSetAccessor*>(accessor)->Release());
}

}  // namespace kvvm::ext
