// Retrieve and Update of the Rowpane control, the data store and the
// Rowpane child, and the packers of the retrieval-argument block (shared
// with the data pipeline's Start).
#include "vm/builtins/rowpane/rpretrieve.h"

#include <cstring>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"

#include "vm/builtins/rowpane/rpframe.h"
#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"
#include "vm/values/ottools.h"
#include "vm/window/fnevents.h"

using namespace kvvm::rp;
namespace sf = kvvm::sysfunc;

namespace {

// Engine types of the block.
enum : std::uint8_t { kNone = 0, kText = 1, kNumber = 2, kDateTime = 3, kDate = 4, kTime = 5, kDecimal = 10,
                      kLongLong = 14 };

// The longlong code stays distinct while values are being classified and turns into the decimal
// code when an entry is written. Because the check of an any array compares codes before this
// step, a longlong beside a decimal counts as mixed there.
std::uint8_t stored_type(std::uint8_t code) { return code == kLongLong ? static_cast<std::uint8_t>(kDecimal) : code; }

// The block keeps, after its entries, a place for each entry's single value
// of a fixed size (a double, an SHTime or an SHDEC), so that a Retrieve of
// numbers, dates and decimals makes one block rather than one for each
// value; texts and lists have blocks of their own.
constexpr std::uint32_t kInlineValueBytes = 16;
static_assert(sizeof(double) <= kInlineValueBytes && sizeof(SHTime) <= kInlineValueBytes &&
              sizeof(SHDEC) <= kInlineValueBytes);

// Offset of the first inline value: the header and entries rounded up to a multiple of 16, so an
// end at 40 becomes (40 + 15) / 16 * 16 = 48. Allocation and lookup both use it and so agree on
// the layout.
std::uint32_t entries_end(std::uint16_t count) {
  const std::uint32_t end = sizeof(RPRetrieveArgs) + sizeof(RPRetrieveArg) * count;
  return (end + kInlineValueBytes - 1) / kInlineValueBytes * kInlineValueBytes;
}

// The place depends on block->count, so the count must be set before the first call and stay
// unchanged until the block is freed; release_entry recognises inline values by this address.
void* inline_value(RPRetrieveArgs* block, std::uint16_t index) {
  return reinterpret_cast<char*>(block) + entries_end(block->count) + kInlineValueBytes * index;
}

// One value of an engine type in the place given, or in a block of its own
// when there is none (a text, or an element of a list); null for a type
// without a value form.
void* pack_value(ob_this* s, std::uint8_t code, const OT_DATA_NODE* v, void* place = nullptr) {
  // Copies the bytes into the caller's place, or into a new block when there is none. Who frees
  // the result follows from that: an inline place goes with the argument block, a new block has to
  // be freed on its own.
  auto put = [&](const void* bytes, std::uint32_t size) -> void* {
    if (!place) return kvvm::ot::dup_bytes(s, bytes, size);
    std::memcpy(place, bytes, size);
    return place;
  };
  switch (code) {
    case kText: {
      const char16_t* text = sf::text_of(s, v);
      // Text gets a block of its own even when a place is given, since its length isn't fixed. A
      // missing text pointer is packed as an empty string.
      return kvvm::ot::dup_string(s, text ? text : u"");
    }
    case kNumber: {
      // A boolean is read straight from the record and becomes 1.0 or 0.0; the other number types
      // go through the conversion to double.
      const double d = v->type == OT_BOOLEAN ? (v->value ? 1.0 : 0.0) : ot_get_double_value(s, v);
      return put(&d, sizeof d);
    }
    case kDateTime:
    case kDate:
    case kTime: {
      const SHTime t = sf::time_of(s, v);
      return put(&t, sizeof t);
    }
    case kDecimal:
    case kLongLong: {
      SHDEC* d = ot_get_dec_value(s, v);
      if (!d) return nullptr;
      void* out = put(d, sizeof(SHDEC));
      // The converted decimal is a temporary block. It is freed once put has copied its bytes, and
      // the entry keeps the copy.
      kvvm::ot::free_block(s, d);
      return out;
    }
    default: return nullptr;
  }
}

// Undoes one packed entry. An inline value is merely forgotten, a list has its elements freed
// before its pointer array, and a single text is one block. The value is cleared afterwards, so a
// second release of the same entry does nothing.
void release_entry(ob_this* s, RPRetrieveArgs* block, std::uint16_t index) {
  RPRetrieveArg& e = block->entries[index];
  if (!e.value) return;
  // An inline value lies inside the argument block, so handing its address to free_block would
  // free something that was not allocated by itself.
  if (e.value == inline_value(block, index)) {
    e.value = nullptr;
    return;
  }
  if (e.count != RP_SINGLE_VALUE) {
    auto** items = static_cast<void**>(e.value);
    for (std::uint32_t k = 0; k < e.count; ++k) {
      // Null elements of the script's array are null pointers in the list and have nothing to
      // free.
      if (items[k]) kvvm::ot::free_block(s, items[k]);
    }
  }
  kvvm::ot::free_block(s, e.value);
  e.value = nullptr;
}

// Tells whether a value is a Rowpane control, data store or child. Simple types, arrays,
// enumerations and other storage kinds are ruled out first, because only then is the value read as
// an object pointer.
bool is_rowpane_object(ob_this* s, const OT_DATA_NODE* v) {
  if (ot_is_simple(v->type) || ot_is_array(v) || (v->style & OT_STYLE_ENUM)) return false;
  if (ot_storage(v) != OT_STORE_POINTER && ot_storage(v) != OT_STORE_NONE) return false;
  auto* object = ot_ptr<OB_OBJECT>(v);
  if (!object) return false;
  const std::uint16_t c = system_class(s, object);
  return c == kClassRowpane || c == kClassDataStore || c == kClassChild;
}

}  // namespace

extern "C" {

// Types outside the list, a blob among them, give 0: such an argument still takes up its entry,
// but without a value.
std::uint8_t fnrpEngineTypeOfValue(std::uint16_t type) {
  switch (type) {
    case OT_INTEGER:
    case OT_LONG:
    case OT_REAL:
    case OT_DOUBLE:
    case OT_BOOLEAN:
    case OT_UINT:
    case OT_ULONG:
    case OT_BYTE: return kNumber;
    case OT_DECIMAL: return kDecimal;
    case OT_LONGLONG: return kLongLong;
    case OT_STRING: return kText;
    case OT_DATE: return kDate;
    case OT_TIME: return kTime;
    case OT_DATETIME: return kDateTime;
    default: return kNone;
  }
}

RPRetrieveArgs* fnrpAllocArgBlock(ob_this* s, std::uint16_t count) {
  // One allocation holds the header, the entries, the padding and 16 bytes of value room for each
  // entry; three entries add 48 bytes after the padded end.
  const std::uint32_t size = entries_end(count) + kInlineValueBytes * count;
  auto* block = static_cast<RPRetrieveArgs*>(kvvm::ot::alloc_block(s, size));
  if (!block) return nullptr;
  // Zeroing leaves the value pointer of each entry null, which release_entry takes as nothing to
  // free.
  std::memset(block, 0, size);
  block->count = count;
  block->entries = reinterpret_cast<RPRetrieveArg*>(block + 1);
  return block;
}

void fnrpFreeArgBlock(ob_this* s, RPRetrieveArgs* block, std::uint16_t packed) {
  if (!block) return;
  // The smaller of packed and the block's count limits the loop, so a block abandoned halfway can
  // be freed with the number of entries reached so far.
  for (std::uint16_t i = 0; i < packed && i < block->count; ++i) release_entry(s, block, i);
  kvvm::ot::free_block(s, block);
}

void fnrpPackScalarArg(ob_this* s, RPRetrieveArgs* block, std::uint16_t index, const OT_DATA_NODE* v) {
  RPRetrieveArg& e = block->entries[index];
  const std::uint8_t code = v ? fnrpEngineTypeOfValue(v->type) : static_cast<std::uint8_t>(kNone);
  e.type = stored_type(code);
  e.count = RP_SINGLE_VALUE;
  // A null value keeps its type in the entry and gets a null pointer, so the engine can still see
  // which type the null has.
  e.value = v && !ot_is_null(v) ? pack_value(s, code, v, inline_value(block, index)) : nullptr;
}

void fnrpPackArrayArg(ob_this* s, RPRetrieveArgs* block, std::uint16_t index, const OT_DATA_NODE* v,
                      std::int32_t* error) {
  *error = 0;
  RPRetrieveArg& e = block->entries[index];
  // Set before any early return, so that an entry left empty or refused holds no stale pointer
  // when the block is freed.
  e.count = 0;
  e.value = nullptr;
  auto* array = ot_ptr<OB_NARRAY>(v);
  e.type = stored_type(array ? fnrpEngineTypeOfValue(array->elemType) : static_cast<std::uint8_t>(kNone));
  if (!array || ot_is_null(v) || (array->elemStyle & 1)) return;
  // An empty array isn't an error: the entry keeps the element type with a count of 0 and no
  // pointer array.
  const std::uint32_t count = ob_narray_count(s, array);
  if (count == 0) return;
  // More elements than a signed 16-bit count holds would read as the
  // single-value mark (or wrap): refused before anything is built.
  if (count > RP_MAX_ELEMENTS) {
    *error = 1;
    return;
  }
  std::uint8_t code = fnrpEngineTypeOfValue(array->elemType);
  // An any array has no element type of its own, so its first element decides and the others must
  // match: {"a", 2} fails at k = 2. The check runs before the list is allocated, so a mismatch
  // leaves nothing to undo.
  if (array->elemType == OT_ANY) {
    std::uint16_t t = 0;
    const OT_DATA_NODE* first = ob_array_index(s, array, 1, &t);
    code = first ? fnrpEngineTypeOfValue(first->type) : static_cast<std::uint8_t>(kNone);
    for (std::uint32_t k = 2; k <= count; ++k) {
      const OT_DATA_NODE* item = ob_array_index(s, array, k, &t);
      if (!item || fnrpEngineTypeOfValue(item->type) != code) {
        *error = 1;
        return;
      }
    }
  }
  e.type = stored_type(code);
  // Holds one pointer for each element; the elements get separate blocks because pack_value is
  // called without a place.
  auto** items = static_cast<void**>(kvvm::ot::alloc_block(s, sizeof(void*) * count));
  if (!items) {
    *error = 1;
    return;
  }
  for (std::uint32_t k = 1; k <= count; ++k) {
    std::uint16_t t = 0;
    const OT_DATA_NODE* item = ob_array_index(s, array, k, &t);
    // Indexes count from 1 in the script's array and from 0 in the list. A null element keeps its
    // position as a null pointer: {1, null, 3} gives three items with the middle one null.
    items[k - 1] = item && !ot_is_null(item) ? pack_value(s, code, item) : nullptr;
  }
  // The limit checked above makes this narrowing lossless.
  e.count = static_cast<std::uint16_t>(count);
  e.value = items;
}

// The class's own retrieve-row event, found by its event number as the
// dispatcher finds it (the slot it takes follows this system's class
// layout), and whether a script implements it.
std::int32_t fnrpHasEventScript(ob_this* s, OB_OBJECT* object) {
  OB_RUNTIME_CLASS* rc = nullptr;
  // An object without a class reference or a group has no event to look up, which counts as no
  // script.
  if (!object || object->getClassRef(&rc) < 0 || !rc || !rc->group) return 0;
  const ob_class_hndl handle = ob_make_class_hndl(rc->group->groupId, rc->classWord);
  const std::int32_t slot = ob_get_event_id_from_token(s, handle, FN_EVT_rpnretrieverow);
  if (slot < 0) return 0;
  // 0xFFFF marks a slot for which no routine exists.
  return ob_get_routid_from_vtable_id(s, handle, static_cast<std::uint16_t>(slot)) != 0xFFFF ? 1 : 0;
}

// Packs the script's arguments into one block, passes it to the engine and frees it whatever the
// outcome. A failed packing skips the engine call and gives -1.
std::int32_t fnRetrieve(ob_this* s, std::uint32_t argc) {
  if (refused(s, u"Retrieve")) return 0;
  OB_OBJECT* target = receiver(s);
  std::int32_t result = -1;
  bool resultNull = false;
  RPRetrieveArgs* block = nullptr;
  std::uint16_t packed = 0;
  bool failed = false;
  if (argc > 0) {
    OT_DATA_NODE* first = ot_get_next_evaled_arg(s);
    std::uint32_t count = argc;
    // A leading Rowpane, data store or child replaces the receiver and is taken off the count, so
    // Retrieve(control, 4) packs a single entry.
    if (first && is_rowpane_object(s, first)) {
      target = ot_ptr<OB_OBJECT>(first);
      resultNull = ot_is_null(first);
      first = nullptr;
      --count;
    }
    // The block counts its entries in 16 bits, so a larger number is refused before the cast below
    // could shorten it.
    if (count > 0xFFFF) {
      failed = true;
    } else if (count > 0) {
      block = fnrpAllocArgBlock(s, static_cast<std::uint16_t>(count));
      failed = !block;
      for (std::uint32_t i = 0; !failed && i < count; ++i) {
        // The first argument has already been fetched for the control check; it is used here once,
        // and later rounds fetch the next one.
        OT_DATA_NODE* v = first ? first : ot_get_next_evaled_arg(s);
        first = nullptr;
        const auto index = static_cast<std::uint16_t>(i);
        if (v && ot_is_array(v)) {
          std::int32_t error = 0;
          fnrpPackArrayArg(s, block, index, v, &error);
          // Updated before the error is acted on, so that the clean-up covers the entry that
          // failed as well.
          packed = static_cast<std::uint16_t>(i + 1);
          failed = error != 0;
        } else {
          fnrpPackScalarArg(s, block, index, v);
          packed = static_cast<std::uint16_t>(i + 1);
        }
      }
    }
  }
  // Looked up after the arguments, since the first of them may have changed the target.
  Engine e = fnrpGetEngine(s, target);
  if (!failed) {
    if (IKV_RP_SemanticFunctions* m = semantic(s, e)) {
      std::int32_t rows = -1;
      m->Retrieve(e, fnrpHasEventScript(s, target), block, &rows);
      result = rows;
    }
  }
  // Runs after the engine call because the engine reads the block during it. Without arguments the
  // block is null and nothing is freed.
  fnrpFreeArgBlock(s, block, packed);
  // Row counts pass through, while a negative answer such as -2 becomes -1.
  set_long(s, minus_if_negative(result), resultNull);
  return 1;
}

std::int32_t fnUpdate(ob_this* s, std::uint32_t argc) {
  if (refused(s, u"Update")) return 0;
  OB_OBJECT* self = receiver(s);
  std::int32_t skipAccept = 0, keepFlags = 0, null1 = 0, null2 = 0;
  // The engine's flags are the opposite of the script's: false becomes 1 and true becomes 0. An
  // omitted argument also gives 0, so it acts like true.
  if (argc >= 1) skipAccept = ot_get_simple_intarg(s, &null1) == 0 ? 1 : 0;
  if (argc >= 2) keepFlags = ot_get_simple_intarg(s, &null2) == 0 ? 1 : 0;
  const bool isNull = null1 || null2;
  std::int32_t result = -1;
  if (!isNull) {
    Engine e = fnrpGetEngine(s, self);
    if (!e) {
      // Without an engine handle Update reports success, whereas Retrieve answers -1 in that case.
      result = 1;
    } else if (IKV_RP_SemanticFunctions* m = semantic(s, e)) {
      std::int32_t code = -1;
      m->Update(e, skipAccept, static_cast<std::int16_t>(keepFlags), &code);
      result = one_or_minus(code);
    }
  }
  set_int(s, result, isNull);
  return 1;
}

std::int32_t fnrpGetUpdateStatus(ob_this* s, std::uint32_t) {
  const Ref rowRef = ref_arg(s);
  const Ref bufferRef = ref_arg(s);
  const bool isNull = rowRef.holds_null() || bufferRef.holds_null();
  std::int32_t result = -1;
  Engine e = fnrpGetEngine(s, receiver(s));
  if (IKV_RP_SemanticFunctions* m = isNull ? nullptr : semantic(s, e)) {
    std::int32_t row = -1;
    std::int16_t buffer = -1;
    m->GetUpdateStatus(e, &row, &buffer);
    // Both start at -1, and the script's references are written only when the engine has filled in
    // both; otherwise they keep their old values and the result is -1.
    if (row >= 0 && buffer >= 0) {
      store_long(s, rowRef, row);
      store_int(s, bufferRef, buffer);
      result = 1;
    }
  }
  set_int(s, result, isNull);
  return 1;
}

std::int32_t fnrpResetUpdate(ob_this* s, std::uint32_t) {
  // Takes no arguments from the script; the engine's code is turned into the result by the shared
  // helper.
  return engine_int(s, [](IKV_RP_SemanticFunctions& m, Engine e, std::int32_t* code) { m.ResetUpdate(e, code); });
}

std::int32_t fnReselectRow(ob_this* s, std::uint32_t) {
  std::int32_t isNull = 0;
  const std::int32_t row = ot_get_longarg(s, &isNull);
  std::int32_t result = -1;
  Engine e = fnrpGetEngine(s, receiver(s));
  if (IKV_RP_SemanticFunctions* m = isNull ? nullptr : semantic(s, e)) {
    std::int32_t code = -1;
    m->ReselectRow(e, row, &code);
    // Negative codes fold to -1, but zero and positive codes reach the script as they are.
    result = minus_if_negative(code);
  }
  set_int(s, result, isNull != 0);
  return 1;
}

}  // extern "C"
