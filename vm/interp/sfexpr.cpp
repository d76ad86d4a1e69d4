// Handlers of the array, index and concatenation opcodes and of the
// assignment, compound assignment, increment and decrement opcodes.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "vm/interp/rthandlers.h"
#include "vm/interp/rtevthnd.h"
#include "vm/interp/rtseams.h"
#include "vm/interp/rtstackops.h"
#include "base/strings/kvstgstr.h"
#include "platform/text/text.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otany.h"
#include "vm/values/otargs.h"
#include "vm/values/otarray.h"
#include "vm/values/otassign.h"
#include "vm/values/otquery.h"
#include "vm/values/otseams.h"

namespace kvvm::rt {
namespace {

// Error numbers for raise_error. Its answer decides what happens next: nonzero lets the handler go
// on with a fallback result, zero makes the handler return 0, which stops the run.
constexpr std::int32_t kNullObjectReference = 20502;
constexpr std::int32_t kBoundaryExceeded = 20503;
constexpr std::int32_t kNullSubscript = 20508;
constexpr std::int32_t kStringTooLong = 20516;
constexpr std::int32_t kDivideByZero = 20501;
constexpr std::int32_t kOverflow = 20525;
constexpr std::int32_t kNegativePower = 20527;
constexpr std::int32_t kNullToVariable = 20546;
constexpr std::int32_t kInvalidSubscript = 20566;
// Marks an offset that names no item. It comes from a null subscript or from a subscript error
// after which the run went on, and it travels in the slot's value word from the subscript handlers
// to sm_index.
constexpr std::uint32_t kNoItem = 0xFFFFFFFFu;
// A fetch from an unbounded array grows it to the item fetched, but never
// past this many items: a wild subscript raises "Array boundary exceeded"
// instead of taking all memory.
constexpr std::uint32_t kUnboundedFetchLimit = 0x01000000u;

// exprStackTop points at the first free slot, so n = 1 is the slot pushed last and n = 2 the one
// below it.
OT_EXPR_SLOT* top(ob_this* s, std::uint32_t n = 1) { return static_cast<OT_EXPR_SLOT*>(s->exprStackTop) - n; }
// Popping only moves the pointer. The slot's contents stay readable until something is pushed over
// them, and the handlers rely on that when they go on using a popped slot.
OT_EXPR_SLOT* pop(ob_this* s) {
  OT_EXPR_SLOT* t = top(s);
  s->exprStackTop = t;
  return t;
}
// Makes `last` the top slot, whatever the top was before. Handlers that write their result into a
// lower operand use it to drop the slots above.
void settle_top(ob_this* s, OT_EXPR_SLOT* last) { s->exprStackTop = last + 1; }
// Two operand words form one number, low half first: the words 3 and 1 give 3 + 65536 = 65539.
std::uint32_t operand32(const std::uint16_t* ip, int k) {
  return static_cast<std::uint32_t>(ip[k]) | (static_cast<std::uint32_t>(ip[k + 1]) << 16);
}
std::uint16_t curr_group_id(ob_this* s) { return kvvm::ot::seams().group_id(s->currentGroup); }
bool is_null(const OT_EXPR_SLOT* t) { return ot_is_null(&t->node); }
std::uint16_t null_bit(bool null) { return null ? OT_STYLE_NULL : 0; }
// Numbers of these types live in the slot's room and node.value holds the room's address. A slot
// copied to another place must therefore be pointed at its new room, or it would go on reading the
// old one.
bool inline_type(std::uint16_t type) { return type == OT_DOUBLE || type == OT_DECIMAL || type == OT_LONGLONG; }

// Zero inline data of a type: a decimal zero has two fraction digits.
void zero_room(OT_EXPR_SLOT* t, std::uint16_t type) {
  std::memset(t->room, 0, sizeof t->room);
  if (type == OT_DECIMAL) reinterpret_cast<SHDEC*>(t->room)->scale = 2;
}
// The slot holds a value of an inline type in its room.
void room_value(ob_this* run, OT_EXPR_SLOT* t, const OT_DATA_NODE* from, std::uint16_t groupId, std::uint16_t type) {
  // The room of `t` is cleared before the number is copied, so the number of `from` must not lie
  // in that room.
  const bool null = ot_is_null(from);
  zero_room(t, type);
  const std::uint16_t storage = ot_storage(from);
  // Only these two kinds of storage lead to data that can be fetched. A null, a zero value or
  // another kind of storage leaves the zero written above, so the room holds a defined number even
  // when the null bit is set.
  const bool held = storage == OT_STORE_POINTER || storage == OT_STORE_CONST;
  const void* data = null || !from->value || !held ? nullptr : ot_get_const_data(run, groupId, from);
  if (data) std::memcpy(t->room, data, type == OT_DECIMAL ? 16 : 8);
  t->node = {ot_word(t->room), static_cast<std::uint16_t>(0x0D00 | null_bit(null)), type};
}

// The lvalue flag goes because the slot now holds a number and no longer the address of a record.
// The flag must not outlive the address, or a later store would treat the number as a pointer.
void long_result(OT_EXPR_SLOT* t, std::uint32_t value, std::uint16_t type, bool null) {
  t->node = {value, static_cast<std::uint16_t>(0x1D00 | null_bit(null)), type};
  t->flags = static_cast<std::uint8_t>(t->flags & ~OT_SLOT_LVALUE);
}

// A missing pointer and a pointer to something other than an array descriptor give the same
// answer, null, so callers need one test for both.
OB_NARRAY* narray_of(const OT_EXPR_SLOT* t) {
  void* a = ot_ptr<void>(&t->node);
  return a && kvvm::ob::is_narray(a) ? static_cast<OB_NARRAY*>(a) : nullptr;
}

// ---- Bounds of the transform and build opcodes ----

// Pops 2 x dims slots in popping order, or gives {1, count} for dims 0.
std::vector<std::int32_t> pop_bounds(ob_this* s, std::uint16_t dims, std::uint32_t count) {
  // No stacked bounds means a single dimension that starts at 1: a count of 5 gives {1, 5}, and
  // the stack is left alone.
  if (!dims) return {1, static_cast<std::int32_t>(count)};
  std::vector<std::int32_t> b(2u * dims);
  // The slot popped first becomes the first entry. sm_array_bound_info pushes the upper bound and
  // then the lower, so for each dimension the lower one comes out first.
  for (auto& v : b) v = static_cast<std::int32_t>(pop(s)->node.value);
  return b;
}

}  // namespace

// Every handler has this shape. ip[0] is the opcode itself, which lets one function serve a family
// of opcodes, and the operands follow from ip[1]. The expression stack is taken from `s`, while
// `run` goes to the value and error calls. A return of 1 goes on with the run and 0 stops it.
#define KV_HANDLER(name) \
  std::uint32_t name(ob_this* run, const std::uint16_t* ip, ob_this* s, OT_EXPR_SLOT* result, std::int32_t)

// ---------------------------------------------------------------- transforms

KV_HANDLER(sm_transform_to_bounded) {
  (void)result;
  // The bounds lie above the array on the stack, so they must be popped before the source can be
  // reached. The word ip[5] is read only for opcode 427.
  const std::uint16_t type = ip[1], dims = ip[2];
  const std::uint32_t count = operand32(ip, 3);
  const std::vector<std::int32_t> bounds = pop_bounds(s, dims, count);
  OT_EXPR_SLOT* src = pop(s);
  // Zero dimensions stands for one dimension of 1 to `count`, in step with the pair that
  // pop_bounds makes up for it.
  const std::uint16_t n = dims ? dims : 1;
  void* made = nullptr;
  switch (ip[0]) {
    case 427: made = ot_convert_bounded_to_bounded(run, ot_ptr<void>(&src->node), type, count, n, bounds.data(), ip[5]); break;
    case 429: made = ot_convert_unbounded_to_bounded(run, ot_ptr<void>(&src->node), type, count, n, bounds.data()); break;
    default:
      made = ot_convert_any_to_bounded(run, &src->node, type, count, n, bounds.data());
      // Only the conversion from an any reports failure by returning null. For the other two a
      // null result is stored in the slot like any other.
      if (!made) return 0;
      break;
  }
  // A null source still gets a descriptor of the target's shape, but its data is removed. The slot
  // stays null because its style is not rewritten here. This must happen while `src` still has its
  // old node, as is_null reads it.
  if (ip[0] != 458 && is_null(src) && made) ob_remove_array_data(run, static_cast<OB_NARRAY*>(made), 1);
  src->node.value = ot_word(made);
  src->flags = static_cast<std::uint8_t>(src->flags & ~OT_SLOT_LVALUE);
  settle_top(s, src);
  return 1;
}

KV_HANDLER(sm_transform_to_unbounded) {
  (void)result;
  OT_EXPR_SLOT* t = top(s);
  void* made = nullptr;
  // The array is converted in its own slot, so the depth does not change. Opcode 457 takes an any
  // and may fail; 428 and the remaining opcode take a typed array and bring a null one over as a
  // descriptor without data.
  if (ip[0] == 457) {
    made = ot_convert_any_to_unbounded(run, &t->node, ip[1]);
    if (!made) return 0;
  } else {
    made = ip[0] == 428 ? ot_convert_bounded_to_unbounded(run, ot_ptr<void>(&t->node), ip[1])
                        : ot_convert_unbounded_to_unbounded(run, ot_ptr<void>(&t->node), ip[1]);
    if (is_null(t) && made) ob_remove_array_data(run, static_cast<OB_NARRAY*>(made), 1);
  }
  t->node.value = ot_word(made);
  return 1;
}

// ---------------------------------------------------------------- array lists

KV_HANDLER(sm_build_arraylist) {
  (void)result;
  // The values lie on the stack with the first one deepest, and `values` says how many there are.
  // Only the bounded form, opcode 435, has a separate 32-bit item count in words 4 and 5; the
  // unbounded one is as long as its list.
  const std::uint16_t type = ip[1], style = ip[2];
  const std::uint32_t values = ip[3];
  const std::uint16_t groupId = curr_group_id(run);
  const std::uint32_t handle = ot_class_hndl(groupId, type);
  const bool bounded = ip[0] == 435;
  const std::uint32_t count = bounded ? operand32(ip, 4) : values;
  void* made = bounded ? ot_array_create_bounded(run, count, handle, style, 1, nullptr)
                       : ot_array_create_unbounded(run, handle, style);
  auto* a = static_cast<OB_NARRAY*>(made);
  // The fill below starts with the highest index, so the room for all the values is made
  // beforehand.
  if (a && !bounded && values > 1) ob_dynarray_grow(run, static_cast<OB_DYNARRAY*>(a->items), values - 1, 1);
  // Surplus values of a bounded list are dropped as they are.
  std::uint32_t fill = values;
  if (bounded && values > count) {
    // With 5 values for 3 items the top two slots are skipped, and the loop then fills items 2, 1
    // and 0 from the three that remain.
    s->exprStackTop = top(s, values - count);
    fill = count;
  }
  // The top slot is the last value, so the items are filled from the end. Each value is popped
  // even when the array or the item is missing, which keeps the stack depth right for the result.
  for (std::uint32_t i = fill; i-- > 0;) {
    OT_EXPR_SLOT* v = pop(s);
    auto* item = a ? static_cast<OT_DATA_NODE*>(ob_narray_item(run, a, i, 1)) : nullptr;
    if (!item) continue;
    // A text the item already holds is freed first, because initialising the node overwrites the
    // only pointer to it.
    if (item->type == OT_STRING && ot_storage(item) == OT_STORE_POINTER) ot_free_val_ptr(run, item);
    ot_init_data_node(run, item, type, static_cast<std::uint16_t>(style & ~OT_STYLE_ARRAY));
    ot_set_lvalue(run, groupId, item, &v->node, 0);
  }
  if (a && bounded) {
    void* group = kvvm::ot::seams().group_data(run, groupId);
    // A bounded array may be longer than its list: with 5 items and 2 values, items 2, 3 and 4 are
    // set up here as values of the element type that are not null.
    for (std::uint32_t i = fill; i < count; ++i) {
      auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(run, a, i, 0));
      if (!item) break;
      ot_init_data_node(run, item, type, static_cast<std::uint16_t>(style & ~(OT_STYLE_ARRAY | OT_STYLE_NULL)));
      ot_instantiate_value(run, item, group, nullptr);
    }
  }
  // After the pops the top is where the first value was, or the next free slot for an empty list.
  // The array goes there, so any number of values is replaced by one slot.
  OT_EXPR_SLOT* t = static_cast<OT_EXPR_SLOT*>(s->exprStackTop);
  t->node = {ot_word(made), static_cast<std::uint16_t>((style & ~0x1000) | 0x2C00), type};
  t->groupId = groupId;
  t->flags = 0;
  settle_top(s, t);
  return 1;
}

// ---------------------------------------------------------------- fetching items

namespace {

// How sm_index leaves the item in the array's slot: the item's node as it stands, a number copied
// into the room, a copy pushed by the any path, the address of the item's record, or a reference
// packet that the slot owns.
enum class Fetch { Share, Double, LongLong, Dec, Any, Address, Packet };

Fetch fetch_of(std::uint16_t op) {
  switch (op) {
    case 323: case 325: return Fetch::Double;
    case 543: case 546: return Fetch::LongLong;
    case 324: case 326: return Fetch::Dec;
    case 391: case 392: return Fetch::Any;
    case 291: return Fetch::Address;
    case 449: return Fetch::Packet;
    default: return Fetch::Share;
  }
}
// For these opcodes an offset outside the array raises an error. 320 is the checked form of the
// plain fetch; 325, 546, 326 and 392 are those of the double, 64-bit, decimal and any fetches.
bool checked(std::uint16_t op) { return op == 320 || op == 325 || op == 546 || op == 326 || op == 392; }

// The item the two top slots name, or null; false when an error stops the run.
bool find_item(ob_this* run, std::uint16_t op, const OT_EXPR_SLOT* array, const OT_EXPR_SLOT* number,
               OT_DATA_NODE** item) {
  *item = nullptr;
  // The number is already a 0-based offset, as the subscript handlers leave it.
  const std::uint32_t n = is_null(number) ? kNoItem : static_cast<std::uint32_t>(number->node.value);
  const Fetch f = fetch_of(op);
  // A null array is an error for the typed, any, packet and checked fetches, and a different error
  // when the address is wanted. The plain unchecked fetch raises nothing and gives a null item, as
  // do the others when the run goes on after the error.
  if (is_null(array)) {
    std::int32_t error = 0;
    if (checked(op) || f == Fetch::Double || f == Fetch::LongLong || f == Fetch::Dec || f == Fetch::Any ||
        f == Fetch::Packet)
      error = kNullObjectReference;
    if (f == Fetch::Address) error = kNullToVariable;
    if (error && !seams().raise_error(run, error)) return false;
    return true;
  }
  OB_NARRAY* a = narray_of(array);
  // No error is raised for kNoItem here: the handler that worked out the subscript has already had
  // its chance to raise one. The caller sees a null item.
  if (!a || n == kNoItem) return true;
  const std::uint32_t count = ob_narray_count(run, a);
  // An unbounded array of 3 items may be asked for item 5 by an unchecked opcode, and the request
  // goes on to ot_array_index. Item 16777216 is at the limit and raises the error instead.
  if (n >= count && (checked(op) || (a->kind == OB_NARRAY_UNBOUNDED && n >= kUnboundedFetchLimit))) {
    return seams().raise_error(run, kBoundaryExceeded) != 0;
  }
  *item = ot_array_index(run, a, n);
  return true;
}

}  // namespace

// Takes an array with an offset above it and leaves one slot, the array's, holding the item. The
// lookup comes before the stack is changed, so a stop inside find_item leaves both operands in
// place.
KV_HANDLER(sm_index) {
  (void)result;
  OT_EXPR_SLOT* number = top(s);
  OT_EXPR_SLOT* array = top(s, 2);
  OT_DATA_NODE* item = nullptr;
  if (!find_item(run, ip[0], array, number, &item)) return 0;
  s->exprStackTop = number;
  const std::uint16_t groupId = array->groupId;
  // The descriptor is looked up now because the cases below overwrite the node it is read from,
  // while the address and packet fetches need its element type and group.
  const OB_NARRAY* a = narray_of(array);
  switch (fetch_of(ip[0])) {
    case Fetch::Share:
      if (item) {
        // The node is copied as it is, so a pointer in it leads to the same data that the array's
        // item holds.
        array->node = *item;
      } else {
        // Without an item the slot becomes a null of the element type: the type stays, the array
        // bit goes and the null bit is set.
        array->node.style = static_cast<std::uint16_t>((array->node.style & ~OT_STYLE_ARRAY) | OT_STYLE_NULL);
      }
      array->flags = 0;
      break;
    case Fetch::Double:
    case Fetch::LongLong:
    case Fetch::Dec: {
      const std::uint16_t type = fetch_of(ip[0]) == Fetch::Double ? OT_DOUBLE
                                 : fetch_of(ip[0]) == Fetch::Dec ? OT_DECIMAL
                                                                 : OT_LONGLONG;
      // A missing item is replaced by a null record, so that room_value yields a zero with the
      // null bit and the slot is well formed for arithmetic.
      const OT_DATA_NODE none{0, OT_STYLE_NULL, type};
      room_value(run, array, item ? item : &none, groupId, type);
      array->flags = 0;
      break;
    }
    case Fetch::Any: {
      // The top is lowered to the array's slot so that ot_copy_stack_value pushes its copy right
      // there. That push also moves the top up again, which is why only the path without an item
      // calls settle_top.
      s->exprStackTop = array;
      if (item) {
        const OT_DATA_NODE copy = *item;
        ot_copy_stack_value(s, &copy, groupId, 0);
        break;
      }
      const std::uint16_t type = array->node.type;
      if (inline_type(type)) {
        const OT_DATA_NODE none{0, OT_STYLE_NULL, type};
        room_value(run, array, &none, groupId, type);
      } else {
        array->node.value = 0;
        array->node.style = static_cast<std::uint16_t>((array->node.style & ~OT_STYLE_ARRAY) | OT_STYLE_NULL);
      }
      array->flags = 0;
      settle_top(s, array);
      break;
    }
    case Fetch::Address:
      if (item) {
        // For a decimal item the field bits of its style are replaced by those of the array's
        // slot. The change is made in the item's record itself, before the record's style is
        // copied into the slot.
        if (a && a->elemType == OT_DECIMAL) {
          item->style = static_cast<std::uint16_t>((item->style & ~OT_STYLE_FIELD) | (array->node.style & OT_STYLE_FIELD));
        }
        // The slot now holds the address of the item's record, with that record's style and type.
        // The address is good only as long as the array keeps the item where it is.
        array->node = {ot_word(item), item->style, item->type};
      } else {
        // No item: the lvalue is a null scratch record that nothing else holds.
        result->node = array->node;
        // The scratch record sits in the caller's result slot because the array's slot is needed
        // for the address. It must be filled before `array->node` is overwritten, since its type
        // and style come from there.
        result->node.value = 0;
        result->node.style = static_cast<std::uint16_t>((result->node.style & ~OT_STYLE_ARRAY) | OT_STYLE_NULL);
        array->node = {ot_word(&result->node), result->node.style, result->node.type};
      }
      array->flags = OT_SLOT_LVALUE;
      break;
    case Fetch::Packet: {
      // A packet needs a record to refer to, so a missing item ends the run here whatever
      // raise_error answers.
      if (!item) {
        seams().raise_error(run, kInvalidSubscript);
        return 0;
      }
      std::uint16_t style = 0, type = 0;
      void* packet = seams().build_refpak(run, item, a ? a->elemGroupId : OB_NO_GROUP, &style, &type);
      array->node = {ot_word(packet), static_cast<std::uint16_t>((style & ~OT_STYLE_REFKIND) | OT_STYLE_REFPKT), type};
      // The ownership flag tells whoever drops this slot that the packet was made for it and has
      // to be freed with it.
      array->flags = OT_SLOT_LVALUE | OT_SLOT_OWNS_PACKET;
      break;
    }
  }
  return 1;
}

// ---------------------------------------------------------------- subscripts

namespace {

// A subscript checked against [lower, upper]: its 0-based offset, or kNoItem
// after an error; false when the error stops the run.
bool subscript(ob_this* run, const OT_EXPR_SLOT* t, std::int64_t lower, std::int64_t upper, std::uint32_t* offset) {
  *offset = kNoItem;
  // After an error that lets the run go on, the function returns true with the offset still at
  // kNoItem, so callers must test for that value before calculating with it.
  if (is_null(t)) return seams().raise_error(run, kNullSubscript) != 0;
  // The subscript is taken as a signed 32-bit number and widened, so -1 stays below any lower
  // bound of 1, and an upper bound above the signed 32-bit range still compares correctly.
  const std::int64_t v = static_cast<std::int32_t>(t->node.value);
  // With the bounds 5 to 9, subscript 7 gives offset 2, while 4 and 10 raise the boundary error.
  if (v < lower || v > upper) return seams().raise_error(run, kBoundaryExceeded) != 0;
  *offset = static_cast<std::uint32_t>(v - lower);
  return true;
}

}  // namespace

KV_HANDLER(sm_calc_array_bound) {
  (void)result;
  OT_EXPR_SLOT* t = top(s);
  // Only opcode 432 has an upper bound among its operands. The other form accepts every subscript
  // from 1 up, and the length of the array is left to the fetch.
  const std::int64_t upper = ip[0] == 432 ? static_cast<std::int64_t>(operand32(ip, 1)) : INT64_MAX;
  std::uint32_t offset = kNoItem;
  if (!subscript(run, t, 1, upper, &offset)) return 0;
  // Subscript 3 becomes offset 2. A null subscript keeps its null bit and holds kNoItem, which
  // sm_index treats as no item.
  long_result(t, offset, OT_ULONG, is_null(t));
  return 1;
}

// Works out one dimension of an array with several. From the top the slots are the upper bound,
// the lower bound, the subscript and, when ip[3] is set, the offset gathered so far. For bounds 1
// to 3 and 1 to 4, item [2, 3] takes stride 4 first, giving 4 x 1 = 4, and then stride 1, giving 1
// x 2 + 4 = 6.
KV_HANDLER(sm_calc_complex_array_bound) {
  (void)result;
  const std::uint32_t stride = operand32(ip, 1);
  const bool accumulate = ip[3] != 0;
  OT_EXPR_SLOT* upper = top(s);
  OT_EXPR_SLOT* lower = top(s, 2);
  OT_EXPR_SLOT* sub = top(s, 3);
  OT_EXPR_SLOT* acc = accumulate ? top(s, 4) : nullptr;
  OT_EXPR_SLOT* into = acc ? acc : sub;
  // Once an earlier dimension has failed, the rest is dropped and the failed offset stays as the
  // result. The subscript of this dimension is not checked, so one bad access does not raise a
  // second error.
  if (acc && (is_null(acc) || static_cast<std::uint32_t>(acc->node.value) == kNoItem)) {
    settle_top(s, acc);
    return 1;
  }
  std::uint32_t offset = kNoItem;
  if (!subscript(run, sub, static_cast<std::int32_t>(lower->node.value), static_cast<std::int32_t>(upper->node.value),
                 &offset))
    return 0;
  const bool null = is_null(sub) || (acc && is_null(acc));
  const std::uint32_t base = acc ? static_cast<std::uint32_t>(acc->node.value) : 0;
  // kNoItem is passed on without the multiplication. Scaled by a stride of 4 it would wrap to
  // 0xFFFFFFFC and no longer be recognised as a missing item.
  const std::uint32_t number = offset == kNoItem ? kNoItem : stride * offset + base;
  long_result(into, number, OT_ULONG, null);
  settle_top(s, into);
  return 1;
}

KV_HANDLER(sm_array_bound_info) {
  (void)run, (void)result;
  // Pushes two slots straight above the present top: the upper bound from words 3 and 4, then the
  // lower bound from words 1 and 2. pop_bounds depends on the lower one being on top.
  OT_EXPR_SLOT* upper = static_cast<OT_EXPR_SLOT*>(s->exprStackTop);
  long_result(upper, operand32(ip, 3), OT_LONG, false);
  OT_EXPR_SLOT* lower = upper + 1;
  long_result(lower, operand32(ip, 1), OT_LONG, false);
  settle_top(s, lower);
  return 1;
}

KV_HANDLER(sm_bound) {
  (void)result;
  const bool lowerBound = ip[0] == 440;
  std::int32_t dim = 1;
  bool null = false;
  // Only the two-argument form has a dimension on the stack, and it must be popped first to reach
  // the array. Its low 16 bits are read with their sign, so a negative dimension fails the range
  // test below instead of becoming a large one.
  if (ip[1] == 2) {
    OT_EXPR_SLOT* d = pop(s);
    dim = static_cast<std::int16_t>(d->node.value);
    null = is_null(d);
  }
  OT_EXPR_SLOT* t = top(s);
  null = null || is_null(t);
  // This answer stands when the dimension does not exist or the operand is not an array.
  std::int32_t answer = -1;
  if (ot_is_array(&t->node)) {
    OB_NARRAY* a = narray_of(t);
    if (!a) {
      // A missing descriptor has no bounds to read.
      answer = 0;
      // Without a descriptor the upper bound is 0, but asking for the lower bound of an array that
      // is not marked null is an error. If the run goes on, the result is null.
      if (lowerBound && !is_null(t)) {
        if (!seams().raise_error(run, kNullObjectReference)) return 0;
        null = true;
      }
    } else if (!null) {
      const std::int32_t dims = a->kind == OB_NARRAY_UNBOUNDED ? 1 : a->dims;
      if (dim >= 1 && dim <= dims) {
        // An unbounded array has one dimension, with lower bound 1 and its present item count as
        // upper bound. An empty one therefore answers 1 and 0.
        if (a->kind == OB_NARRAY_UNBOUNDED) {
          answer = lowerBound ? 1 : static_cast<std::int32_t>(ob_narray_count(run, a));
        } else {
          // The bounds are stored in pairs, lower before upper: dimension 2 reads entry 2 for the
          // lower and entry 3 for the upper bound.
          answer = a->bounds[2 * (dim - 1) + (lowerBound ? 0 : 1)];
        }
      }
    }
    // The array is freed only when ip[2] asks for it, and only now, because the bounds are read
    // from its descriptor. The slot's node must not be overwritten by the result before this.
    if (!is_null(t) && ip[2]) ot_free_array(run, &t->node);
  } else if (t->node.type == OT_BLOB && !is_null(t)) {
    ot_free_val_ptr(run, &t->node);
  }
  long_result(t, static_cast<std::uint32_t>(answer), OT_LONG, null);
  return 1;
}

// ---------------------------------------------------------------- concatenation

KV_HANDLER(sm_cat) {
  // Opcode 125 joins texts, the other form joins blobs. The joined value goes to `result` and both
  // operands stay stacked; dropping them and pushing the result is left to another instruction, in
  // the way SM_POP_POP does it.
  const bool text = ip[0] == 125;
  OT_EXPR_SLOT* b = top(s);
  OT_EXPR_SLOT* a = top(s, 2);
  const std::uint16_t type = text ? OT_STRING : OT_BLOB;
  // One null operand makes the whole result null, and neither operand's data is read.
  if (is_null(a) || is_null(b)) {
    result->node = {0, 0x0D01, type};
    return 1;
  }
  const std::uint16_t groupId = curr_group_id(run);
  const void* x = ot_get_const_data(run, groupId, &a->node);
  const void* y = ot_get_const_data(run, groupId, &b->node);
  void* joined = text ? static_cast<void*>(ot_string_cat(run, static_cast<const char16_t*>(x),
                                                         static_cast<const char16_t*>(y)))
                      : ot_binary_cat(run, x, y);
  if (!joined) {
    // The result is set to a null before the error is raised, so that a run which goes on finds a
    // defined value there.
    result->node = {0, 0x0D01, type};
    return static_cast<std::uint32_t>(seams().raise_error(run, kStringTooLong));
  }
  result->node = {ot_word(joined), 0x0D00, type};
  return 1;
}

KV_HANDLER(sm_dup_stacked_lvalue) {
  (void)ip, (void)result;
  // Turns a target and a value into the target, the target's present value and the value again, so
  // an operation can be done before the result is stored. It needs one free slot above the top.
  // The value is moved up first because its slot is reused.
  OT_EXPR_SLOT* b = top(s);
  OT_EXPR_SLOT* l = top(s, 2);
  OT_EXPR_SLOT* up = b + 1;
  *up = *b;
  // A number held in the room must follow its slot. Left alone, the pointer would lead into the
  // slot below, whose room is about to be overwritten.
  if (up->node.value == ot_word(b->room)) up->node.value = ot_word(up->room);
  OT_EXPR_SLOT* v = b;
  *v = *l;
  const OT_DATA_NODE* r = ot_is_refpkt(&l->node) ? kvvm::ot::packet_record(run, ot_ptr<void>(&l->node))
                                                 : ot_ptr<OT_DATA_NODE>(&l->node);
  const OT_DATA_NODE none{0, OT_STYLE_NULL, l->node.type};
  // When the target leads to no record, a null of the slot's type stands in for its value.
  if (!r) r = &none;
  v->node = *r;
  v->flags = 0;
  // Doubles, decimals and 64-bit integers are copied into the new slot's room, where the
  // arithmetic handlers read their operands. Working on the copy also leaves the record's own
  // number unchanged until the store.
  if (!ot_is_array(r) && inline_type(r->type)) room_value(run, v, r, l->groupId, r->type);
  settle_top(s, up);
  return 1;
}

// ---------------------------------------------------------------- assignment

namespace {

// Mode 0 means that the target slot holds the address of a record. In any other mode it holds a
// reference packet, and in mode 2 that packet is a temporary one, freed after the store.
std::uint32_t mode_of(const std::uint16_t* ip) { return ip[1]; }

// Drops a temporary packet after the store (mode 2).
void release(ob_this* run, std::uint32_t mode, const OT_EXPR_SLOT* t) {
  if (mode == 2 && t->node.value) seams().free_refpak(run, ot_ptr<void>(&t->node));
}

void set_word(OT_DATA_NODE* r, std::uintptr_t value, std::uintptr_t mask, bool null) {
  // Only the bits under the mask change and the rest of the word is kept. The null bit is set anew
  // in both directions, so storing a real value clears an earlier null.
  r->value = (r->value & ~mask) | (value & mask);
  r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_NULL) | null_bit(null));
}

// A text of the constant pool is never taken over: the store gets a copy.
void own_pool_data(ob_this* run, OT_EXPR_SLOT* v) {
  // Nothing is copied for a null, an empty value or data that is not from the pool. Other data
  // already belongs to the slot and may be handed over as it is.
  if (!(v->flags & OT_SLOT_POOL_DATA) || ot_is_null(&v->node) || !v->node.value) return;
  const void* data = ot_get_valptr(run, &v->node);
  if (!data) return;
  if (v->node.type == OT_STRING) {
    v->node.value = ot_word(kvvm::ot::dup_string(run, static_cast<const char16_t*>(data)));
  } else if (v->node.type == OT_DATE || v->node.type == OT_TIME || v->node.type == OT_DATETIME) {
    // A date, time or datetime is a fixed block of 12 bytes, so it is copied by size, where a text
    // is copied as a string.
    v->node.value = ot_word(kvvm::ot::dup_bytes(run, data, 12));
  }
  v->flags = static_cast<std::uint8_t>(v->flags & ~OT_SLOT_POOL_DATA);
}

}  // namespace

// Stores a value through a packet, cut to the type that the opcode names: the word 0x1FFFF stored
// as INT becomes -1, and as BYTE 255. An opcode outside this group stores nothing.
void assign_word_through(ob_this* run, void* p, std::uint16_t assign, const OT_DATA_NODE& value) {
  const bool null = ot_is_null(&value);
  const std::uintptr_t w = value.value;
  switch (assign) {
    case 128:  // INT
      ot_assign_ref_int(run, p, static_cast<std::int16_t>(w), null);
      break;
    case 129:  // UINT
      ot_assign_ref_uint(run, p, static_cast<std::uint16_t>(w), null);
      break;
    case 140:  // ENUM
      ot_assign_ref_enum(run, p, static_cast<std::int16_t>(w), null, value.type);
      break;
    case 573:  // BYTE
      ot_assign_ref_byte(run, p, static_cast<std::uint8_t>(w), null);
      break;
    case 130:  // LONG
      ot_assign_ref_long(run, p, static_cast<std::int32_t>(w), null);
      break;
    case 131:  // ULONG
      ot_assign_ref_ulong(run, p, static_cast<std::uint32_t>(w), null);
      break;
    case 133: {  // FLOAT
      float f;
      const auto bits = static_cast<std::uint32_t>(w);
      // The word holds the float's bit pattern, so its bits are copied. A cast would convert the
      // pattern as if it were an integer.
      std::memcpy(&f, &bits, 4);
      ot_assign_ref_float(run, p, f, null);
      break;
    }
    default: break;
  }
}

KV_HANDLER(sm_assign) {
  (void)result;
  // The value lies above its target, so it is popped first. Both slots stay readable below, as
  // long as nothing is pushed before the store is done.
  OT_EXPR_SLOT* v = pop(s);
  OT_EXPR_SLOT* t = pop(s);
  const std::uint32_t mode = mode_of(ip);
  const bool null = is_null(v);
  auto* r = ot_ptr<OT_DATA_NODE>(&t->node);
  void* p = ot_ptr<void>(&t->node);
  std::uint32_t answer = 1;
  const bool direct = mode == 0;
  // A target without a record makes the assignment do nothing, and the run goes on.
  if (direct && !r) return 1;
  // A word-sized value into a record named directly: its bits of the word.
  if (const std::uint32_t mask = direct ? word_assign_of(ip[0]) : 0) {
    put_word_assign(r, v->node, mask);
    return 1;
  }
  switch (ip[0]) {
    case 128:
    case 129:
    case 140:
    case 573:
    case 130:
    case 131:
    case 133:
      assign_word_through(run, p, ip[0], v->node);
      break;
    case 132: {  // DEC
      // The decimal is passed by address and is neither copied nor taken over here. As with the
      // types below, the direct store goes to the record and the other one through the packet.
      const auto* d = static_cast<const SHDEC*>(ot_get_valptr(run, &v->node));
      if (direct) ot_assign_lvalue_dec(run, r, d, null);
      else ot_assign_ref_dec(run, p, d, null);
      break;
    }
    case 134: {  // DOUBLE
      // A null is passed on as 0.0 together with the null mark, and its data is not read.
      const double d = null ? 0.0 : ot_get_double_value(run, &v->node);
      if (direct) ot_assign_lvalue_double(run, r, d, null);
      else ot_assign_ref_double(run, p, d, null);
      break;
    }
    case 517: {  // LONGLONG
      const std::int64_t d = null ? 0 : ot_get_longlong_value(run, &v->node);
      if (direct) ot_assign_lvalue_longlong(run, r, d, null);
      else ot_assign_ref_longlong(run, p, d, null);
      break;
    }
    case 135:  // BLOB
      if (direct) ot_assign_lvalue_blob(run, r, ot_ptr<void>(&v->node), null);
      else ot_assign_ref_blob(run, p, ot_ptr<void>(&v->node), null);
      break;
    case 136:    // STRING
    case 137: {  // TIME
      // The store hands over the pointer itself and makes no copy of the text. Pool data therefore
      // has to be duplicated first, or the record would later free a constant of the compiled
      // code.
      own_pool_data(run, v);
      void* data = ot_get_valptr(run, &v->node);
      if (direct) {
        // The record's old data is freed before its pointer is replaced. The style then loses the
        // null bit and the 0x1000 bit and is marked as holding a pointer.
        ot_free_val_ptr(run, r);
        r->style = static_cast<std::uint16_t>((r->style & ~(OT_STYLE_NULL | 0x1000)) | OT_STORE_POINTER | null_bit(null));
        r->value = ot_word(data);
      } else if (ip[0] == 136) {
        ot_assign_ref_string(run, p, static_cast<char16_t*>(data), null);
      } else {
        ot_assign_ref_time(run, p, data, null);
      }
      break;
    }
    case 138:  // OBINST
      if (direct) ot_assign_lvalue_obinst(run, r, ot_ptr<void>(&v->node), null);
      else ot_assign_ref_obinst(run, p, ot_ptr<void>(&v->node), null, v->node.type);
      break;
    case 139:  // ANCESTOR
      // The only case here whose status becomes the handler's answer: an object that may not be
      // stored in this target can stop the run. The check uses the group id of the target's slot.
      answer = static_cast<std::uint32_t>(
          direct ? ot_assign_obinst_checked(run, r, ot_ptr<void>(&v->node), null, t->groupId)
                 : ot_assign_ref_obinst(run, p, ot_ptr<void>(&v->node), null, v->node.type));
      break;
    case 127: {  // ARRAY
      if (!direct) {
        auto* k = static_cast<OB_REFPKT*>(p);
        // A field of a foreign object is set through the object itself. For any other packet the
        // record behind it is looked up, and the array is stored as for a direct target.
        if (k && k->kind == OB_REFPKT_FIELD && k->target && static_cast<OB_OBJECT*>(k->target)->isForeign()) {
          static_cast<OB_OBJECT*>(k->target)->setField(k->fieldIndex, &v->node);
          break;
        }
        r = kvvm::ot::packet_record(run, p);
      }
      if (r) ot_assign_lvalue_array(run, r, ot_ptr<void>(&v->node), null);
      break;
    }
    case 345: {  // ANY
      own_pool_data(run, v);
      // The store works on a copy of the node, and ip[2] tells it the type.
      const OT_DATA_NODE copy = v->node;
      if (direct) ot_assign_lvalue_any(run, r, &copy, ip[2]);
      else ot_assign_ref_any(run, p, &copy, ip[2]);
      break;
    }
    default: break;
  }
  // The packet may be freed only now, because the stores above still went through it. The cases
  // leave the switch with break and not with return so that they get here.
  release(run, mode, t);
  return answer;
}

// The any operations deliver a double, decimal or 64-bit integer in a block of its own, while the
// stack keeps such numbers in the slot's room. The number is copied over, the node is pointed at
// the room and the block is freed last. Arrays and all other types stay as they are.
void any_result_into_room(ob_this* run, OT_EXPR_SLOT* t) {
  const std::uint16_t type = t->node.type;
  if (ot_is_array(&t->node) || !inline_type(type)) return;
  void* block = ot_ptr<void>(&t->node);
  zero_room(t, type);
  if (block) std::memcpy(t->room, block, type == OT_DECIMAL ? 16 : 8);
  t->node.value = ot_word(t->room);
  t->node.style = static_cast<std::uint16_t>(0x0D00 | (t->node.style & OT_STYLE_NULL));
  t->flags = static_cast<std::uint8_t>(t->flags & ~OT_SLOT_LVALUE);
  kvvm::ot::free_block(run, block);
}

// ---------------------------------------------------------------- compound assignment

namespace {

enum class Op { Add, Sub, Mult };

// Opcodes that are neither additions nor subtractions count as multiplications, so this may be
// asked only for opcodes of the compound group.
Op op_of(std::uint16_t opcode) {
  if ((opcode >= 260 && opcode <= 266) || opcode == 574 || opcode == 519) return Op::Add;
  if ((opcode >= 267 && opcode <= 273) || opcode == 575 || opcode == 520) return Op::Sub;
  return Op::Mult;
}

// The numeric type that an opcode works on. Any also serves as the answer for a type or opcode
// that is not numeric.
enum class Kind { Int, UInt, Byte, Long, ULong, Dec, Float, Double, LongLong, Any };

// The numeric type of a compound, increment or decrement opcode.
Kind kind_of(std::uint16_t op) {
  // Each run is seven opcodes in a row with the types in the same order. Opcode 269 is 2 past 267,
  // so its type is Long.
  static constexpr struct {
    std::uint16_t first;
    Kind kinds[7];
  } runs[] = {
      {260, {Kind::Int, Kind::UInt, Kind::Long, Kind::ULong, Kind::Dec, Kind::Float, Kind::Double}},
      {267, {Kind::Int, Kind::UInt, Kind::Long, Kind::ULong, Kind::Dec, Kind::Float, Kind::Double}},
      {274, {Kind::Int, Kind::UInt, Kind::Long, Kind::ULong, Kind::Dec, Kind::Float, Kind::Double}},
      {246, {Kind::Int, Kind::UInt, Kind::Long, Kind::ULong, Kind::Dec, Kind::Float, Kind::Double}},
      {253, {Kind::Int, Kind::UInt, Kind::Long, Kind::ULong, Kind::Dec, Kind::Float, Kind::Double}},
  };
  for (const auto& r : runs)
    if (op >= r.first && op < r.first + 7) return r.kinds[op - r.first];
  switch (op) {
    case 574: case 575: case 576: case 571: case 572: return Kind::Byte;
    case 519: case 520: case 521: case 522: case 523: return Kind::LongLong;
    default: return Kind::Any;
  }
}

// The sum is formed in the unsigned type and cast back, so a 64-bit step past the end wraps: the
// largest value plus 1 gives the most negative one.
template <typename T>
T combine(Op op, T a, T b) {
  using U = std::make_unsigned_t<T>;
  switch (op) {
    case Op::Add: return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
    case Op::Sub: return static_cast<T>(static_cast<U>(a) - static_cast<U>(b));
    default: return static_cast<T>(static_cast<U>(a) * static_cast<U>(b));
  }
}

double combine_real(Op op, double a, double b) { return op == Op::Add ? a + b : op == Op::Sub ? a - b : a * b; }

std::uint32_t low32(const OT_DATA_NODE* r) { return static_cast<std::uint32_t>(r->value); }
// A float is kept as its bit pattern in the low 32 bits of the value word. This and float_bits are
// the two directions of that storage.
float as_float(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
std::uint32_t float_bits(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// Stores an integer result through a packet by the opcode's type.
void assign_ref_integer(ob_this* run, void* p, Kind k, std::uint32_t value, bool null) {
  // The value arrives as raw 32 bits and gets its width and sign here: 0xFFFF is -1 for Int and
  // 65535 for UInt.
  switch (k) {
    case Kind::Int: ot_assign_ref_int(run, p, static_cast<std::int16_t>(value), null); break;
    case Kind::UInt: ot_assign_ref_uint(run, p, static_cast<std::uint16_t>(value), null); break;
    case Kind::Byte: ot_assign_ref_byte(run, p, static_cast<std::uint8_t>(value), null); break;
    case Kind::Long: ot_assign_ref_long(run, p, static_cast<std::int32_t>(value), null); break;
    default: ot_assign_ref_ulong(run, p, value, null); break;
  }
}

// The part of the value word that belongs to the type: 8 bits for Byte, 32 for the long types and
// 16 otherwise.
std::uintptr_t mask_of(Kind k) { return k == Kind::Byte ? 0xFF : (k == Kind::Long || k == Kind::ULong) ? 0xFFFFFFFFu : 0xFFFF; }

std::uint32_t integer_result(Kind k, Op op, std::uint32_t a, std::uint32_t b) {
  switch (k) {
    // Signed and unsigned types share one calculation, since the low bits of a sum, difference or
    // product are the same for both. Nothing is raised when the result does not fit: for Byte, 250
    // + 10 gives 4.
    case Kind::Int:
    case Kind::UInt: return combine<std::uint16_t>(op, static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b));
    case Kind::Byte: return combine<std::uint8_t>(op, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b));
    default: return combine<std::uint32_t>(op, a, b);
  }
}

bool integer_kind(Kind k) {
  return k == Kind::Int || k == Kind::UInt || k == Kind::Byte || k == Kind::Long || k == Kind::ULong;
}

// The record a stacked target names now: mode 0 the record, else the
// packet's current place.
OT_DATA_NODE* current_of(ob_this* run, std::uint32_t mode, const OT_EXPR_SLOT* t) {
  return mode == 0 ? ot_ptr<OT_DATA_NODE>(&t->node) : kvvm::ot::packet_record(run, ot_ptr<void>(&t->node));
}

}  // namespace

KV_HANDLER(sm_compound_assign) {
  (void)result;
  // Reads the target's present value, combines it with the popped value and stores the result in
  // the same place. Integers wrap, floating and 64-bit types raise an overflow error, and a null
  // on either side makes the result null.
  OT_EXPR_SLOT* v = pop(s);
  OT_EXPR_SLOT* t = pop(s);
  const std::uint32_t mode = mode_of(ip);
  const Kind k = kind_of(ip[0]);
  const Op op = op_of(ip[0]);
  void* p = ot_ptr<void>(&t->node);
  OT_DATA_NODE* c = current_of(run, mode, t);
  // Even when there is nothing to store to, a temporary packet has to be freed.
  if (!c) {
    release(run, mode, t);
    return 1;
  }
  const bool null = ot_is_null(c) || is_null(v);
  std::uint32_t answer = 1;
  if (integer_kind(k)) {
    // Integers are combined without regard to nulls, because the null bit decides how the result
    // is read. In mode 0 the record keeps its own null bit and gains the value's.
    const std::uint32_t value = integer_result(k, op, low32(c), low32(&v->node));
    if (mode == 0) {
      c->style |= null_bit(is_null(v));
      c->value = (c->value & ~mask_of(k)) | (value & mask_of(k));
    } else {
      assign_ref_integer(run, p, k, value, null);
    }
  } else if (k == Kind::Float || k == Kind::Double) {
    double r = 0.0;
    if (!null) {
      // Both floats are widened to double, so a sum beyond the float range is still finite and can
      // be compared with the largest float. For doubles the test catches an infinite result.
      const double a = k == Kind::Float ? as_float(low32(c)) : ot_get_double_value(run, c);
      const double b = k == Kind::Float ? as_float(low32(&v->node)) : ot_get_double_value(run, &v->node);
      r = combine_real(op, a, b);
      if (std::fabs(r) > (k == Kind::Float ? static_cast<double>(FLT_MAX) : DBL_MAX)) {
        answer = static_cast<std::uint32_t>(seams().raise_error(run, kOverflow));
        if (!answer) return 0;
      }
    }
    if (k == Kind::Float) {
      if (mode == 0) set_word(c, float_bits(static_cast<float>(r)), 0xFFFFFFFFu, null);
      else ot_assign_ref_float(run, p, static_cast<float>(r), null);
    } else if (mode == 0) {
      ot_assign_lvalue_double(run, c, r, null);
    } else {
      ot_assign_ref_double(run, p, r, null);
    }
  } else if (k == Kind::LongLong) {
    std::int64_t r = 0;
    if (!null) {
      const std::int64_t a = ot_get_longlong_value(run, c), b = ot_get_longlong_value(run, &v->node);
      // On overflow the built-in still leaves the wrapped result in `r`, and that is what gets
      // stored if the run goes on after the error.
      const bool over = op == Op::Add   ? __builtin_add_overflow(a, b, &r)
                        : op == Op::Sub ? __builtin_sub_overflow(a, b, &r)
                                        : __builtin_mul_overflow(a, b, &r);
      if (over) {
        answer = static_cast<std::uint32_t>(seams().raise_error(run, kOverflow));
        if (!answer) return 0;
      }
    }
    if (mode == 0) ot_assign_lvalue_longlong(run, c, r, null);
    else ot_assign_ref_longlong(run, p, r, null);
  } else if (k == Kind::Dec) {
    SHDEC r{};
    if (!null) {
      SHDEC a{}, b{};
      // Both operands are read into local decimals, so the record is not touched until the result
      // is complete.
      kvvm::ot::read_dec(run, c, &a);
      kvvm::ot::read_dec(run, &v->node, &b);
      if (op == Op::Add) shAddDec(&r, &a, &b);
      else if (op == Op::Sub) shSubDec(&r, &a, &b);
      else shMultDec(&r, &a, &b);
    }
    // The record's store rounds to its declared digits; a packet's store does not.
    if (mode == 0) ot_assign_lvalue_dec(run, c, null ? nullptr : &r, null);
    else ot_assign_ref_dec(run, p, null ? nullptr : &r, null);
  }
  release(run, mode, t);
  return answer;
}

// ---------------------------------------------------------------- increment and decrement

namespace {

// The record's own block for its pool-held number: a constant of the
// compiled code is copied first so that the constant stays as it is.
void* own_number_block(ob_this* run, OT_DATA_NODE* r, std::uint16_t groupId, std::uint32_t size) {
  const void* from = nullptr;
  // A constant is looked up in the group it belongs to. Its bytes are then copied into a new
  // block, so a step changes the record's own number only.
  if (ot_storage(r) == OT_STORE_CONST) {
    void* group = groupId == OB_NO_GROUP ? nullptr : kvvm::ot::seams().group_data(run, groupId);
    from = kvvm::ot::seams().get_const(run, group, ot_const_ref(r));
  } else if (r->value) {
    // The record already has a block of its own, which can be changed in place.
    return ot_ptr<void>(r);
  }
  void* block = kvvm::ot::alloc_block(run, size);
  // The record is still unchanged at this point, and the caller skips the step when it gets null.
  if (!block) return nullptr;
  if (from) std::memcpy(block, from, size);
  else std::memset(block, 0, size);
  if (!from && r->type == OT_DECIMAL) static_cast<SHDEC*>(block)->scale = 2;
  // From here on the record points at its own block and is marked so, which means that the next
  // step finds the block and copies nothing.
  r->value = ot_word(block);
  r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_STORAGE) | OT_STORE_POINTER);
  return block;
}

}  // namespace

KV_HANDLER(sm_step) {
  (void)result;
  OT_EXPR_SLOT* t = pop(s);
  const std::uint32_t mode = mode_of(ip);
  const Kind k = kind_of(ip[0]);
  // The increments are 246 to 252, 571 and 522; every other opcode that comes here counts down.
  const bool up = (ip[0] >= 246 && ip[0] <= 252) || ip[0] == 571 || ip[0] == 522;
  const std::int32_t step = up ? 1 : -1;
  void* p = ot_ptr<void>(&t->node);
  OT_DATA_NODE* c = current_of(run, mode, t);
  if (!c) {
    release(run, mode, t);
    return 1;
  }
  const bool null = ot_is_null(c);
  if (integer_kind(k)) {
    // The step of -1 becomes 0xFFFFFFFF and the addition wraps to the type's width: UInt 0 counts
    // down to 65535. A null integer is stepped as well, but its null bit stays.
    const std::uint32_t value = integer_result(k, Op::Add, low32(c), static_cast<std::uint32_t>(step));
    if (mode == 0) c->value = (c->value & ~mask_of(k)) | (value & mask_of(k));
    else assign_ref_integer(run, p, k, value, null);
  } else if (k == Kind::Float) {
    const float f = as_float(low32(c)) + static_cast<float>(step);
    if (mode == 0) c->value = (c->value & ~std::uintptr_t{0xFFFFFFFFu}) | float_bits(f);
    else ot_assign_ref_float(run, p, f, null);
  } else if (!null) {
    // A null number of these types is left alone. A record reached directly is changed inside its
    // own block, with no new value built for it.
    if (mode == 0) {
      void* block = own_number_block(run, c, t->groupId, k == Kind::Dec ? 16 : 8);
      if (block && k == Kind::Double) {
        *static_cast<double*>(block) += step;
      } else if (block && k == Kind::LongLong) {
        auto* v = static_cast<std::int64_t*>(block);
        *v = combine<std::int64_t>(Op::Add, *v, step);
      } else if (block) {
        SHDEC one{}, sum{};
        shIntToDec(&one, static_cast<std::int16_t>(step));
        shAddDec(&sum, static_cast<SHDEC*>(block), &one);
        *static_cast<SHDEC*>(block) = sum;
      }
    } else if (k == Kind::Double) {
      ot_assign_ref_double(run, p, ot_get_double_value(run, c) + step, 0);
    } else if (k == Kind::LongLong) {
      ot_assign_ref_longlong(run, p, combine<std::int64_t>(Op::Add, ot_get_longlong_value(run, c), step), 0);
    } else {
      // Behind a packet the present number is read into a copy and the sum is stored through the
      // packet, so the store goes the same way as an assignment.
      SHDEC one{}, sum{}, now{};
      kvvm::ot::read_dec(run, c, &now);
      shIntToDec(&one, static_cast<std::int16_t>(step));
      shAddDec(&sum, &now, &one);
      ot_assign_ref_dec(run, p, &sum, 0);
    }
  }
  release(run, mode, t);
  return 1;
}

// ---------------------------------------------------------------- arithmetic

namespace {

// The order is fixed: arith_of casts an opcode's distance from the start of its run to this type.
enum class Arith { Add, Sub, Mult, Div, Power, Negate };

struct ArithOp {
  Arith op;
  Kind kind;
};

// The operation and type of an arithmetic opcode.
ArithOp arith_of(std::uint16_t opcode) {
  static constexpr Kind kinds[] = {Kind::Int, Kind::UInt, Kind::Long, Kind::ULong, Kind::Dec, Kind::Float, Kind::Double};
  if (opcode >= 83 && opcode <= 124) {
    // The run holds six operations of seven types each. Opcode 100 is 17 past the start: 17 / 7 =
    // 2 is Mult and 17 % 7 = 3 is ULong.
    const int k = opcode - 83;
    return {static_cast<Arith>(k / 7), kinds[k % 7]};
  }
  if (opcode >= 565 && opcode <= 570) return {static_cast<Arith>(opcode - 565), Kind::Byte};
  if (opcode >= 505 && opcode <= 510) return {static_cast<Arith>(opcode - 505), Kind::LongLong};
  // Whatever is left is taken to be one of the any opcodes, which start at 375.
  return {static_cast<Arith>(opcode - 375), Kind::Any};
}

bool whole_exponent(double e) {
  // An exponent outside the 32-bit range must not be cast to 32 bits, so it is compared with its
  // truncated value. A NaN also comes here and counts as not whole, since it equals nothing.
  if (!(e >= -2147483648.0 && e <= 2147483647.0)) return std::trunc(e) == e;
  return e == static_cast<double>(static_cast<std::int32_t>(e));
}

// A typed integer power: pow rounded half away from zero (2 ^ -1 is 1),
// then taken to 64 bits, out of range, an infinity or a NaN giving the most
// negative value; the caller keeps the type's low bits. Nothing is raised.
// (The any-type power truncates toward zero instead.)
std::int64_t integer_power(double b, double e) {
  const double p = std::pow(b, e);
  const double x = p >= 0.0 ? std::floor(p + 0.5) : std::ceil(p - 0.5);
  // The upper test is strict because 2 to the 63rd itself does not fit in 64 signed bits. Written
  // as a negated range, the condition is also met by a NaN.
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<std::int64_t>(x);
}

std::uint16_t type_of(Kind k) {
  switch (k) {
    case Kind::Int: return OT_INTEGER;
    case Kind::UInt: return OT_UINT;
    case Kind::Byte: return OT_BYTE;
    case Kind::Long: return OT_LONG;
    case Kind::ULong: return OT_ULONG;
    case Kind::Dec: return OT_DECIMAL;
    case Kind::Float: return OT_REAL;
    case Kind::Double: return OT_DOUBLE;
    case Kind::LongLong: return OT_LONGLONG;
    default: return OT_ANY;
  }
}

// The style has to match where the number is kept. 0x0D00 is the style that room_value gives to
// numbers in the room, and Dec, Double and LongLong share it.
std::uint16_t result_style(Kind k) {
  switch (k) {
    case Kind::Int:
    case Kind::UInt:
    case Kind::Byte: return 0x0500;
    case Kind::Long:
    case Kind::ULong: return 0x1D00;
    case Kind::Float: return 0x0900;
    default: return 0x0D00;
  }
}


// Integer results: the 16, 8 or 32 bits of the value word.
std::uint32_t integer_op(Kind k, Arith op, std::uint32_t a, std::uint32_t b, ob_this* run, bool null,
                         std::uint32_t* answer) {
  const bool sign = k == Kind::Int || k == Kind::Long;
  const std::uint32_t mask = k == Kind::Byte ? 0xFFu : (k == Kind::Long || k == Kind::ULong) ? 0xFFFFFFFFu : 0xFFFFu;
  // Gives a cut operand its sign back: 0xFFFF is -1 for Int and 65535 for UInt. Add, Sub and Mult
  // do without it, since their low bits do not depend on the sign.
  auto sx = [&](std::uint32_t v) -> std::int64_t {
    if (!sign) return v & mask;
    return mask == 0xFFFFu ? static_cast<std::int16_t>(v) : static_cast<std::int32_t>(v);
  };
  switch (op) {
    case Arith::Add: return (a + b) & mask;
    case Arith::Sub: return (a - b) & mask;
    case Arith::Mult: return (a * b) & mask;
    case Arith::Div: {
      // A null operand ends the division before the divisor is looked at, so null divided by zero
      // is null and raises no error.
      if (null) return 0;
      const std::int64_t x = sx(a), y = sx(b);
      if (y == 0) {
        *answer = static_cast<std::uint32_t>(seams().raise_error(run, kDivideByZero));
        return 0;
      }
      // The most negative value by -1 wraps to itself instead of trapping.
      return static_cast<std::uint32_t>(x / y) & mask;
    }
    default:
      if (null) return 0;
      // The power is worked out in floating point and then cut to the type's bits. For Int, 2 to
      // the 15th is 32768, kept as 0x8000 and read back as -32768; 2 to the 16th leaves 0.
      return static_cast<std::uint32_t>(static_cast<std::uint64_t>(integer_power(static_cast<double>(sx(a)),
                                                                                  static_cast<double>(sx(b))))) &
             mask;
  }
}

}  // namespace

KV_HANDLER(sm_arith) {
  (void)ip, (void)result;
  // Handles typed and any arithmetic with the result in the left operand's slot. The any opcodes
  // and the negations are finished first and return early. What remains has two operands and ends
  // in the common code that writes the result's style and type.
  const ArithOp a = arith_of(ip[0]);
  OT_EXPR_SLOT* l = nullptr;
  OT_EXPR_SLOT* r = nullptr;
  if (a.op == Arith::Negate) {
    l = top(s);
  } else {
    l = top(s, 2);
    r = top(s);
  }
  const bool null = ot_is_null(&l->node) || (r && ot_is_null(&r->node));
  std::uint32_t answer = 1;
  // Raises an error and tells whether the run goes on. The reply is kept in `answer`, which the
  // handler returns at the end, after the fallback result has been stored.
  auto raise = [&](std::int32_t id) {
    answer = static_cast<std::uint32_t>(seams().raise_error(run, id));
    return answer != 0;
  };
  if (a.kind == Kind::Any) {
    for (OT_EXPR_SLOT* t : {l, r}) {
      // Texts of the constant pool are never consumed by a join: copy them first.
      if (t && (t->flags & OT_SLOT_POOL_DATA) && !ot_is_null(&t->node) && t->node.type == OT_STRING) {
        const void* text = ot_get_valptr(run, &t->node);
        t->node.value = ot_word(text ? kvvm::ot::dup_string(run, static_cast<const char16_t*>(text)) : nullptr);
        t->flags = static_cast<std::uint8_t>(t->flags & ~OT_SLOT_POOL_DATA);
      }
    }
    // The left node is both operand and result for the any functions. The top is lowered for the
    // call and set to the left slot only on success, so after a failure both operands are off the
    // stack.
    s->exprStackTop = l;
    std::int32_t status = 1;
    switch (a.op) {
      case Arith::Add: status = ot_add_any(run, &l->node, &l->node, &r->node); break;
      case Arith::Sub: status = ot_sub_any(run, &l->node, &l->node, &r->node); break;
      case Arith::Mult: status = ot_mul_any(run, &l->node, &l->node, &r->node); break;
      case Arith::Div: status = ot_div_any(run, &l->node, &l->node, &r->node); break;
      case Arith::Power: status = ot_pow_any(run, &l->node, &l->node, &r->node); break;
      case Arith::Negate: status = ot_neg_any(run, &l->node, &l->node); break;
    }
    if (status != 1) return 0;
    any_result_into_room(run, l);
    settle_top(s, l);
    return 1;
  }
  // Negation changes the number and leaves style, type and null bit alone. Integers wrap within
  // their width, so Int -32768 stays -32768, and the bits above the type are kept.
  if (a.op == Arith::Negate) {
    switch (a.kind) {
      case Kind::Int:
      case Kind::UInt: l->node.value = (l->node.value & ~std::uintptr_t{0xFFFF}) | ((0u - l->node.value) & 0xFFFF); break;
      case Kind::Byte: l->node.value = (l->node.value & ~std::uintptr_t{0xFF}) | ((0u - l->node.value) & 0xFF); break;
      case Kind::Long:
      case Kind::ULong:
        l->node.value = (l->node.value & ~std::uintptr_t{0xFFFFFFFFu}) | static_cast<std::uint32_t>(0u - l->node.value);
        break;
      case Kind::Float:
        // The sign bit is flipped directly in the stored pattern, so 0 becomes negative zero.
        l->node.value = (l->node.value & ~std::uintptr_t{0xFFFFFFFFu}) | (static_cast<std::uint32_t>(l->node.value) ^ 0x80000000u);
        break;
      case Kind::Double: set_room(l, -room_of<double>(l)); break;
      // Subtracting as unsigned lets the most negative 64-bit value wrap to itself.
      case Kind::LongLong: set_room(l, static_cast<std::int64_t>(0u - static_cast<std::uint64_t>(room_of<std::int64_t>(l)))); break;
      default: {
        if (ot_is_null(&l->node)) {
          zero_room(l, OT_DECIMAL);
        } else {
          const SHDEC d = room_of<SHDEC>(l);
          SHDEC out{};
          shNegateDec(&out, &d);
          set_room(l, out);
        }
        break;
      }
    }
    return 1;
  }
  // Binary typed members: the left slot becomes the result.
  if (const IntArith k = int_arith_of(ip[0]); k.mask) {
    put_int_arith(l, r, k);
    settle_top(s, l);
    return 1;
  }
  s->exprStackTop = r;
  switch (a.kind) {
    case Kind::Int:
    case Kind::UInt:
    case Kind::Byte:
    case Kind::Long:
    case Kind::ULong: {
      // Operands are cut to the width of the type first, because the slot's word may hold other
      // bits above it.
      const std::uint32_t mask = mask_of(a.kind) & 0xFFFFFFFFu;
      const std::uint32_t v = integer_op(a.kind, a.op, static_cast<std::uint32_t>(l->node.value) & mask,
                                         static_cast<std::uint32_t>(r->node.value) & mask, run, null, &answer);
      if (!answer) return 0;
      l->node.value = (l->node.value & ~std::uintptr_t{mask}) | v;
      break;
    }
    case Kind::LongLong: {
      const std::int64_t x = room_of<std::int64_t>(l), y = room_of<std::int64_t>(r);
      std::int64_t v = 0;
      bool over = false;
      switch (a.op) {
        case Arith::Add: over = __builtin_add_overflow(x, y, &v); break;
        case Arith::Sub: over = __builtin_sub_overflow(x, y, &v); break;
        case Arith::Mult: over = __builtin_mul_overflow(x, y, &v); break;
        case Arith::Div:
          // Null operands are not divided, so whatever their rooms contain cannot raise a division
          // error.
          if (null) break;
          if (y == 0) {
            if (!raise(kDivideByZero)) return 0;
            break;
          }
          // Division by -1 is done as a negation, because the most negative value has no positive
          // counterpart and the plain division would trap on common hardware.
          v = y == -1 ? static_cast<std::int64_t>(0u - static_cast<std::uint64_t>(x)) : x / y;
          break;
        default: v = null ? 0 : integer_power(static_cast<double>(x), static_cast<double>(y)); break;
      }
      if (over) {
        // An overflow that comes from null operands means nothing, so it is cleared to 0 in place
        // of an error.
        if (null) v = 0;
        else if (!raise(kOverflow)) return 0;
      }
      set_room(l, v);
      break;
    }
    case Kind::Float: {
      const float x = as_float(static_cast<std::uint32_t>(l->node.value));
      const float y = as_float(static_cast<std::uint32_t>(r->node.value));
      float v = 0.0f;
      switch (a.op) {
        case Arith::Add: v = x + y; break;
        case Arith::Sub: v = x - y; break;
        case Arith::Mult:
          if (null) break;
          // The product is checked in double, where it cannot overflow for two floats, and only
          // then formed as a float.
          if (std::fabs(static_cast<double>(x) * y) > static_cast<double>(FLT_MAX) && !raise(kOverflow)) return 0;
          v = x * y;
          break;
        case Arith::Div:
          if (null) break;
          if (y == 0.0f) {
            if (!raise(kDivideByZero)) return 0;
            v = y;
            break;
          }
          v = x / y;
          if (std::fabs(static_cast<double>(x) / y) > static_cast<double>(FLT_MAX) && !raise(kOverflow)) return 0;
          break;
        default: {
          if (null) break;
          // A negative base with a broken exponent, such as -8 to the power 0.5, has no real
          // result. If the run goes on after the error, the result is 0.
          if (x < 0 && !whole_exponent(y)) {
            if (!raise(kNegativePower)) return 0;
            break;
          }
          const double p = std::pow(static_cast<double>(x), static_cast<double>(y));
          if (p >= static_cast<double>(FLT_MAX) && !raise(kOverflow)) return 0;
          v = static_cast<float>(p);
          break;
        }
      }
      l->node.value = (l->node.value & ~std::uintptr_t{0xFFFFFFFFu}) | float_bits(v);
      break;
    }
    case Kind::Double: {
      const double x = room_of<double>(l), y = room_of<double>(r);
      double v = 0.0;
      if (a.op == Arith::Div && y == 0.0) {
        if (!raise(kDivideByZero)) return 0;
      } else if (a.op == Arith::Power) {
        // Even for a null operand the power is not worked out in this case, but the error is
        // raised only when neither operand is null.
        if (x < 0 && !whole_exponent(y)) {
          if (!null && !raise(kNegativePower)) return 0;
        } else {
          v = std::pow(x, y);
          if (v >= DBL_MAX) {
            if (null) v = 0.0;
            else if (!raise(kOverflow)) return 0;
          }
        }
      } else {
        v = a.op == Arith::Add ? x + y : a.op == Arith::Sub ? x - y : a.op == Arith::Mult ? x * y : x / y;
        // The result of a double operation can exceed DBL_MAX only as an infinity. A NaN compares
        // false and is stored as it is.
        if (std::fabs(v) > DBL_MAX) {
          if (null) v = 0.0;
          else if (!raise(kOverflow)) return 0;
        }
      }
      set_room(l, v);
      break;
    }
    default: {  // decimal
      SHDEC out{};
      // The result starts as a zero with two fraction digits. It stays so for a null operand, and
      // for a division by zero or a bad power after which the run goes on.
      out.scale = 2;
      if (!null) {
        const SHDEC x = room_of<SHDEC>(l), y = room_of<SHDEC>(r);
        SHDEC zero{};
        zero.scale = 2;
        switch (a.op) {
          case Arith::Add: shAddDec(&out, &x, &y); break;
          case Arith::Sub: shSubDec(&out, &x, &y); break;
          case Arith::Mult: shMultDec(&out, &x, &y); break;
          case Arith::Div:
            if (shCompareDec(&y, &zero) == 0) {
              if (!raise(kDivideByZero)) return 0;
              break;
            }
            shDivDec(&out, &x, &y);
            break;
          default: {
            // The doubles serve only to test the sign of the base and whether the exponent is
            // whole. The power itself is worked out on the decimals.
            double b = 0, e = 0;
            shDecToDouble(&b, &x);
            shDecToDouble(&e, &y);
            if (b < 0 && !whole_exponent(e)) {
              if (!raise(kNegativePower)) return 0;
              break;
            }
            shExpDec(&out, &x, &y);
            break;
          }
        }
      }
      set_room(l, out);
      break;
    }
  }
  // The switch stored only the number. The left slot now gets the style, type and null bit of the
  // result, loses its lvalue flag and, for a number in the room, points at its own room.
  l->node.style = static_cast<std::uint16_t>(result_style(a.kind) | null_bit(null));
  l->node.type = type_of(a.kind);
  l->flags = static_cast<std::uint8_t>(l->flags & ~OT_SLOT_LVALUE);
  if (inline_type(l->node.type)) l->node.value = ot_word(l->room);
  settle_top(s, l);
  return answer;
}

KV_HANDLER(sm_step_any) {
  (void)result;
  OT_EXPR_SLOT* t = pop(s);
  const std::uint32_t mode = mode_of(ip);
  const bool up = ip[0] == 442;
  void* p = ot_ptr<void>(&t->node);
  OT_DATA_NODE* c = current_of(run, mode, t);
  std::int32_t status = 1;
  if (c && mode == 0) {
    // A record reached directly is stepped in place. Behind a packet a copy of the node is stepped
    // and then stored through the packet, but only if the step succeeded.
    status = up ? ot_incr_any(run, c) : ot_decr_any(run, c);
  } else if (c) {
    OT_DATA_NODE copy = *c;
    status = up ? ot_incr_any(run, &copy) : ot_decr_any(run, &copy);
    if (status == 1) ot_assign_ref_any(run, p, &copy, copy.type);
  }
  // The packet is freed after a failed step too, before the status is passed on.
  release(run, mode, t);
  return static_cast<std::uint32_t>(status);
}

// ---------------------------------------------------------------- logic

KV_HANDLER(sm_logic) {
  (void)ip, (void)result, (void)run;
  // Opcode 38 is the negation and needs one operand. Truth is read from the low 16 bits of the
  // word, and a null stays null.
  if (ip[0] == 38) {
    OT_EXPR_SLOT* t = top(s);
    const bool null = is_null(t);
    t->node = {static_cast<std::uint16_t>(t->node.value) == 0 ? 1u : 0u, static_cast<std::uint16_t>(0x0500 | null_bit(null)),
               OT_BOOLEAN};
    t->flags = static_cast<std::uint8_t>(t->flags & ~OT_SLOT_LVALUE);
    return 1;
  }
  OT_EXPR_SLOT* r = pop(s);
  OT_EXPR_SLOT* l = top(s);
  const bool ln = is_null(l), rn = is_null(r);
  const bool lv = static_cast<std::uint16_t>(l->node.value) != 0, rv = static_cast<std::uint16_t>(r->node.value) != 0;
  std::uint32_t value;
  bool null;
  // For AND one null is enough to make the result null, even when the other side is false. For OR
  // the result is null only when both sides are: true OR null is true, and false OR null is false.
  // The word of a null operand is not used in the OR.
  if (ip[0] == 36) {
    value = lv && rv ? 1 : 0;
    null = ln || rn;
  } else {
    value = (!ln && lv) || (!rn && rv) ? 1 : 0;
    null = ln && rn;
  }
  l->node = {value, static_cast<std::uint16_t>(0x0500 | null_bit(null)), OT_BOOLEAN};
  l->flags = static_cast<std::uint8_t>(l->flags & ~OT_SLOT_LVALUE);
  return 1;
}

KV_HANDLER(sm_destroy) {
  (void)ip, (void)result;
  OT_EXPR_SLOT* t = pop(s);
  // Destroying an empty reference is no error. Otherwise the status of ob_destroy_rtinst decides
  // whether the run goes on.
  if (!t->node.value) return 1;
  return static_cast<std::uint32_t>(ob_destroy_rtinst(run, ot_ptr<OB_OBJECT>(&t->node)));
}


// ---------------------------------------------------------------- comparison

namespace {

enum class Cmp : std::uint8_t { None, Int, UInt, Byte, Long, ULong, LongLong, Dec, Float, Double, String, Binary, Date,
                                 Time, DateTime, Char, Obinst, Array, Any };
// The order must match the columns of the opcode table in cmp_of, where a column's number is cast
// to this type.
enum class Rel : std::uint8_t { Eq, Ne, Gt, Lt, Ge, Le };

struct CmpOp {
  Cmp type = Cmp::None;
  Rel rel = Rel::Eq;
};

const CmpOp& cmp_of(std::uint16_t opcode) {
  // The table is built at the first call and shared by all later ones. Opcode 198 stands third in
  // the first Int row, so it compares integers for Gt. Rows with a count of 2 have only Eq and Ne,
  // and opcodes without a row keep Cmp::None.
  static const std::vector<CmpOp> table = [] {
    std::vector<CmpOp> t(SM_OPCODE_COUNT);
    struct Row {
      Cmp type;
      std::uint16_t ops[6];
      int n;
    };
    const Row rows[] = {
        {Cmp::Int, {166, 182, 198, 210, 222, 234}, 6},      {Cmp::UInt, {167, 183, 199, 211, 223, 235}, 6},
        {Cmp::Byte, {577, 578, 579, 580, 581, 582}, 6},     {Cmp::Long, {168, 184, 200, 212, 224, 236}, 6},
        {Cmp::ULong, {169, 185, 201, 213, 225, 237}, 6},    {Cmp::LongLong, {527, 528, 529, 530, 531, 532}, 6},
        {Cmp::Dec, {170, 186, 202, 214, 226, 238}, 6},      {Cmp::Float, {171, 187, 203, 215, 227, 239}, 6},
        {Cmp::Double, {172, 188, 204, 216, 228, 240}, 6},   {Cmp::String, {173, 189, 205, 217, 229, 241}, 6},
        {Cmp::Binary, {175, 191}, 2},                       {Cmp::Date, {177, 193, 207, 219, 231, 243}, 6},
        {Cmp::Time, {176, 192, 206, 218, 230, 242}, 6},     {Cmp::DateTime, {178, 194, 208, 220, 232, 244}, 6},
        {Cmp::Char, {179, 195, 209, 221, 233, 245}, 6},     {Cmp::Int, {174, 190}, 2},  // boolean
        {Cmp::Int, {181, 197}, 2},                          // enumeration
        {Cmp::Obinst, {180, 196}, 2},                       {Cmp::Array, {282, 283}, 2},
        {Cmp::Any, {381, 382, 383, 384, 385, 386}, 6},
    };
    for (const Row& r : rows)
      for (int i = 0; i < r.n; ++i) t[r.ops[i]] = {r.type, static_cast<Rel>(i)};
    return t;
  }();
  static const CmpOp none{};
  return opcode < table.size() ? table[opcode] : none;
}

// Turns a three-way result into the answer of one operator. Only the sign of `sign` matters, so
// the comparison routines may return any negative or positive number.
bool relation(Rel rel, int sign) {
  switch (rel) {
    case Rel::Eq: return sign == 0;
    case Rel::Ne: return sign != 0;
    case Rel::Gt: return sign > 0;
    case Rel::Lt: return sign < 0;
    case Rel::Ge: return sign >= 0;
    default: return sign <= 0;
  }
}
template <typename T>
int order(T a, T b) {
  return a < b ? -1 : b < a ? 1 : 0;
}
// Not a number is equal to nothing and ordered with nothing; <> is true.
bool ieee(Rel rel, double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return rel == Rel::Ne;
  return relation(rel, order(a, b));
}
int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Frees an operand's data as the instruction's word asks; pool data stays.
void free_operand(ob_this* run, OT_EXPR_SLOT* t) {
  if (t->flags & OT_SLOT_POOL_DATA) return;
  ot_free_val_ptr(run, &t->node);
}

}  // namespace

KV_HANDLER(sm_compare) {
  (void)result;
  const CmpOp c = cmp_of(ip[0]);
  OT_EXPR_SLOT* r = top(s);
  OT_EXPR_SLOT* l = top(s, 2);
  // The top is lowered to the left slot, which takes the boolean; on success it ends up as the new
  // top.
  s->exprStackTop = l;
  if (c.type == Cmp::Any) {
    std::int32_t status = 1;
    switch (c.rel) {
      case Rel::Eq: status = ot_eq_any(run, &l->node, &l->node, &r->node); break;
      case Rel::Ne: status = ot_ne_any(run, &l->node, &l->node, &r->node); break;
      case Rel::Gt: status = ot_gt_any(run, &l->node, &l->node, &r->node); break;
      case Rel::Lt: status = ot_lt_any(run, &l->node, &l->node, &r->node); break;
      case Rel::Ge: status = ot_ge_any(run, &l->node, &l->node, &r->node); break;
      case Rel::Le: status = ot_le_any(run, &l->node, &l->node, &r->node); break;
    }
    if (status != 1) return 0;
    settle_top(s, l);
    return 1;
  }
  // When an operand is null, the comparisons that would have to follow a pointer are skipped. The
  // ones on words still run, but their result is covered by the null bit.
  bool null = is_null(l) || is_null(r);
  bool value = false;
  const auto w16 = [](const OT_EXPR_SLOT* t) { return static_cast<std::uint16_t>(t->node.value); };
  const auto w32 = [](const OT_EXPR_SLOT* t) { return static_cast<std::uint32_t>(t->node.value); };
  switch (c.type) {
    // Booleans and enumerations come here too, as their rows in the table carry this type.
    case Cmp::Int: value = relation(c.rel, order(static_cast<std::int16_t>(w16(l)), static_cast<std::int16_t>(w16(r)))); break;
    case Cmp::UInt: value = relation(c.rel, order(w16(l), w16(r))); break;
    case Cmp::Byte: value = relation(c.rel, order(w16(l) & 0xFF, w16(r) & 0xFF)); break;
    case Cmp::Long: value = relation(c.rel, order(static_cast<std::int32_t>(w32(l)), static_cast<std::int32_t>(w32(r)))); break;
    case Cmp::ULong: value = relation(c.rel, order(w32(l), w32(r))); break;
    case Cmp::LongLong: value = relation(c.rel, order(room_of<std::int64_t>(l), room_of<std::int64_t>(r))); break;
    case Cmp::Float: value = ieee(c.rel, as_float(w32(l)), as_float(w32(r))); break;
    case Cmp::Double: value = ieee(c.rel, room_of<double>(l), room_of<double>(r)); break;
    case Cmp::Dec:
      if (!null) {
        const SHDEC a = room_of<SHDEC>(l), b = room_of<SHDEC>(r);
        value = relation(c.rel, sign(shCompareDec(&a, &b)));
      }
      break;
    case Cmp::Char:
      // Equality of characters compares the code units themselves. The ordering goes through
      // kvstg_lchrcmp, so the two need not agree on which characters are alike.
      if (c.rel == Rel::Eq || c.rel == Rel::Ne) value = relation(c.rel, w16(l) == w16(r) ? 0 : 1);
      else if (!null) value = relation(c.rel, sign(kvstg_lchrcmp(w16(l), w16(r))));
      break;
    case Cmp::String:
      if (!null) {
        const auto* a = static_cast<const char16_t*>(ot_get_valptr(run, &l->node));
        const auto* b = static_cast<const char16_t*>(ot_get_valptr(run, &r->node));
        // A text without data counts as an empty one.
        value = relation(c.rel, sign(kvp::text::lstrcmp(a ? a : u"", b ? b : u"")));
      }
      break;
    case Cmp::Binary:
      if (!null) {
        const void* a = ot_get_valptr(run, &l->node);
        const void* b = ot_get_valptr(run, &r->node);
        const std::uint32_t na = a ? ot_blob_size(a) : 0, nb = b ? ot_blob_size(b) : 0;
        // Blobs of different size are unequal without a look at their bytes, and two empty ones
        // are equal without a call to the byte comparison.
        const bool eq = na == nb && (na == 0 || kvstg_huge_memcmp(ot_blob_bytes(a), ot_blob_bytes(b), na) == 0);
        value = c.rel == Rel::Eq ? eq : !eq;
      }
      break;
    case Cmp::Date:
    case Cmp::Time:
    case Cmp::DateTime:
      if (!null) {
        const auto* a = static_cast<const SHTime*>(ot_get_valptr(run, &l->node));
        const auto* b = static_cast<const SHTime*>(ot_get_valptr(run, &r->node));
        int d = 0;
        if (a && b) {
          // The parts are compared from the coarsest to the finest, and a later part counts only
          // while the earlier ones are equal. A Time skips the date and a Date skips the time. If
          // either block is missing, the difference stays 0.
          if (c.type != Cmp::Time) d = shdtDiffDate(a, b);
          if (!d && c.type != Cmp::Date) d = shdtDiffTime(a, b);
          // Microseconds: always for datetime, for time only in <>.
          if (!d && (c.type == Cmp::DateTime || (c.type == Cmp::Time && c.rel == Rel::Ne))) d = shdtDiffMSec(a, b);
        }
        value = relation(c.rel, sign(d));
      }
      break;
    case Cmp::Obinst:
      if (!null) {
        // If either side is an auto-instantiated object, the contents are compared, and that
        // comparison may itself come out as null. Other objects are equal only if they are the
        // same instance.
        if ((l->node.style | r->node.style) & OT_STYLE_AUTOINST) {
          std::int32_t n = 0;
          const std::int32_t eq = ot_is_struct_eq(run, &l->node, &r->node, &n);
          value = c.rel == Rel::Eq ? eq != 0 : eq == 0;
          null = n != 0;
        } else {
          value = relation(c.rel, l->node.value == r->node.value ? 0 : 1);
        }
      }
      break;
    case Cmp::Array: {
      // For arrays ot_is_array_eq alone decides about null. Its answer replaces the one taken from
      // the operands' styles.
      std::int32_t n = 0;
      const std::int32_t eq = ot_is_array_eq(run, ot_ptr<void>(&l->node), ot_ptr<void>(&r->node), &n);
      value = c.rel == Rel::Eq ? eq != 0 : eq == 0;
      null = n != 0;
      break;
    }
    default: break;
  }
  const bool twoWords = c.type == Cmp::String || c.type == Cmp::Binary || c.type == Cmp::Date || c.type == Cmp::Time ||
                        c.type == Cmp::DateTime;
  // Only these types have the two words that ask for their operands to be freed, so ip[1] and
  // ip[2] must not be read for the others. The frees wait until the data has been compared and
  // come before the left node is replaced by the boolean.
  if (twoWords) {
    if (ip[1]) free_operand(run, r);
    if (ip[2]) free_operand(run, l);
  }
  l->node = {value ? 1u : 0u, static_cast<std::uint16_t>(0x0500 | null_bit(null)), OT_BOOLEAN};
  l->flags = static_cast<std::uint8_t>(l->flags & ~(OT_SLOT_LVALUE | OT_SLOT_POOL_DATA));
  settle_top(s, l);
  return 1;
}

KV_HANDLER(sm_logic_any) {
  (void)ip, (void)result;
  // Opcode 389 is the negation, with its one operand on top; 387 and 388 take two. The result
  // replaces the lower operand.
  OT_EXPR_SLOT* l = ip[0] == 389 ? top(s) : top(s, 2);
  OT_EXPR_SLOT* r = ip[0] == 389 ? nullptr : top(s);
  s->exprStackTop = l;
  const std::int32_t status = ip[0] == 387   ? ot_and_any(run, &l->node, &l->node, &r->node)
                              : ip[0] == 388 ? ot_or_any(run, &l->node, &l->node, &r->node)
                                             : ot_not_any(run, &l->node, &l->node);
  if (status != 1) return 0;
  settle_top(s, l);
  return 1;
}


// ---------------------------------------------------------------- numeric conversions

namespace {

struct Conversion {
  Kind from = Kind::Any, to = Kind::Any;
};

const Conversion& conversion_of(std::uint16_t opcode) {
  static const std::vector<Conversion> table = [] {
    std::vector<Conversion> t(SM_OPCODE_COUNT);
    const Kind kinds[] = {Kind::Int, Kind::UInt, Kind::Byte, Kind::Long, Kind::ULong,
                          Kind::Dec, Kind::Float, Kind::Double, Kind::LongLong};
    // A row is the source type and a column the target, both in the order of `kinds`. Opcode 147
    // stands in the Long row and the UInt column, so it converts Long to UInt. The zeros on the
    // diagonal mark pairs without an opcode and are skipped when the table is filled.
    const std::uint16_t matrix[9][9] = {
        {0, 62, 548, 63, 64, 65, 66, 67, 491},         {141, 0, 549, 68, 69, 70, 71, 72, 492},
        {557, 558, 0, 559, 560, 561, 562, 563, 564},   {142, 147, 550, 0, 73, 74, 75, 76, 493},
        {143, 148, 551, 152, 0, 77, 78, 79, 494},      {144, 149, 552, 153, 156, 0, 80, 81, 495},
        {145, 150, 553, 154, 157, 159, 0, 82, 496},    {146, 151, 554, 155, 158, 160, 161, 0, 497},
        {498, 499, 556, 500, 501, 502, 503, 504, 0},
    };
    for (int i = 0; i < 9; ++i)
      for (int j = 0; j < 9; ++j)
        if (matrix[i][j]) t[matrix[i][j]] = {kinds[i], kinds[j]};
    return t;
  }();
  static const Conversion none{};
  return opcode < table.size() ? table[opcode] : none;
}

bool integer_source(Kind k) { return integer_kind(k) || k == Kind::LongLong; }

// A floating value truncated toward zero to 64 bits; out of range, an
// infinity or not a number gives the most negative value.
std::int64_t truncate64(double v) {
  // The lower limit rounds to -9223372036854775808 as a double, so that value itself fails the
  // test. The result is still right, because it is what the fallback returns.
  if (!(v > -9223372036854775809.0 && v < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<std::int64_t>(v);
}

// Rewrites the slot from the numeric type of the conversion to its target.
void convert_numeric(OT_EXPR_SLOT* t, Conversion c);

}  // namespace

KV_HANDLER(sm_convert) {
  (void)result;
  // The operand tells how deep the slot lies, 1 being the top, so a left operand can be converted
  // with the right one already above it.
  OT_EXPR_SLOT* t = top(s, ip[1]);
  // These three opcodes convert nothing. They point the node at the slot's own room, whose
  // contents are already the number, and set the type while keeping the null bit.
  if (ip[0] == 317 || ip[0] == 545 || ip[0] == 363) {
    const std::uint16_t type = ip[0] == 317 ? OT_DOUBLE : ip[0] == 545 ? OT_LONGLONG : OT_DECIMAL;
    t->node = {ot_word(t->room), static_cast<std::uint16_t>(0x0D00 | (t->node.style & OT_STYLE_NULL)), type};
    return 1;
  }
  (void)run;
  convert_numeric(t, conversion_of(ip[0]));
  return 1;
}

namespace {

void convert_numeric(OT_EXPR_SLOT* t, Conversion c) {
  const bool null = is_null(t);
  // The source is read in full before anything is written, because a 64-bit, double or decimal
  // target is written into the same room that may hold the source.
  const auto word = static_cast<std::uint32_t>(t->node.value);
  // The source as a 64-bit integer (integer sources), a double and a decimal.
  std::int64_t whole = 0;
  double real = 0.0;
  SHDEC dec{};
  switch (c.from) {
    case Kind::Int: whole = static_cast<std::int16_t>(word); break;
    case Kind::UInt: whole = static_cast<std::uint16_t>(word); break;
    case Kind::Byte: whole = static_cast<std::uint8_t>(word); break;
    case Kind::Long: whole = static_cast<std::int32_t>(word); break;
    case Kind::ULong: whole = word; break;
    case Kind::LongLong: whole = room_of<std::int64_t>(t); break;
    case Kind::Float: real = as_float(word); break;
    case Kind::Double: real = room_of<double>(t); break;
    default: dec = room_of<SHDEC>(t); break;
  }
  // For an integer source both forms are filled in, so the floating targets need no separate case
  // for each integer type.
  if (integer_source(c.from)) real = static_cast<double>(whole);
  const bool fromDec = c.from == Kind::Dec;
  std::uintptr_t value = t->node.value;
  // Between these narrow types the word is left as it is and only the style and type change. Bits
  // above the new width may remain, so readers must cut the word themselves, as sm_compare does
  // for a byte with 0xFF.
  const bool retype = (c.from == Kind::Int || c.from == Kind::UInt) && (c.to == Kind::Int || c.to == Kind::UInt || c.to == Kind::Byte);
  const bool retype32 = (c.from == Kind::Long || c.from == Kind::ULong) && integer_kind(c.to);
  switch (c.to) {
    case Kind::Int:
    case Kind::UInt:
    case Kind::Byte:
    case Kind::Long:
    case Kind::ULong:
    case Kind::LongLong: {
      std::int64_t v = whole;
      // Fractions are cut off toward zero: 2.9 gives 2 and -2.9 gives -2.
      if (c.from == Kind::Float || c.from == Kind::Double) v = truncate64(real);
      if (fromDec) {
        // A null decimal gives 0 and its digits are not read. Otherwise each target has its own
        // routine, with a variable of exactly the target's width, and the result is then widened
        // to 64 bits.
        v = 0;
        if (!null) {
          switch (c.to) {
            case Kind::Int: { std::int16_t x = 0; shDecToInt(&x, &dec); v = x; break; }
            case Kind::UInt: { std::uint16_t x = 0; shDecToUint(&x, &dec); v = x; break; }
            case Kind::Byte: { std::uint8_t x = 0; shDecToByte(&x, &dec); v = x; break; }
            case Kind::Long: { std::int32_t x = 0; shDecToLong(&x, &dec); v = x; break; }
            case Kind::ULong: { std::uint32_t x = 0; shDecToUlong(&x, &dec); v = x; break; }
            default: shDecToLonglong(&v, &dec); break;
          }
        }
      }
      if (c.to == Kind::LongLong) {
        set_room(t, v);
        value = ot_word(t->room);
      } else if (!retype && !retype32) {
        // The value is cut to the width of the target and nothing is raised: 70000.0 converted to
        // Int leaves 70000 - 65536 = 4464, and -1.0 converted to UInt leaves 65535.
        const std::uint64_t mask = c.to == Kind::Byte ? 0xFF : (c.to == Kind::Long || c.to == Kind::ULong) ? 0xFFFFFFFFu : 0xFFFF;
        value = static_cast<std::uintptr_t>(static_cast<std::uint64_t>(v) & mask);
      }
      break;
    }
    case Kind::Float: {
      float f = 0.0f;
      if (fromDec) {
        if (!null) shDecToFloat(&f, &dec);
      } else if (c.from == Kind::LongLong) {
        // A 64-bit integer goes straight to float. Going through the double first could round it
        // twice.
        f = static_cast<float>(whole);
      } else {
        f = static_cast<float>(real);
      }
      value = float_bits(f);
      break;
    }
    case Kind::Double: {
      double d = real;
      if (fromDec) {
        d = 0.0;
        if (!null) shDecToDouble(&d, &dec);
      }
      set_room(t, d);
      value = ot_word(t->room);
      break;
    }
    default: {  // decimal
      SHDEC out{};
      // A null number becomes a decimal zero with two fraction digits, the same zero that
      // zero_room makes.
      out.scale = 2;
      if (!null) {
        switch (c.from) {
          case Kind::Int: shIntToDec(&out, static_cast<std::int16_t>(whole)); break;
          case Kind::UInt: shUintToDec(&out, static_cast<std::uint16_t>(whole)); break;
          case Kind::Byte: shByteToDec(&out, static_cast<std::uint8_t>(whole)); break;
          case Kind::Long: shLongToDec(&out, static_cast<std::int32_t>(whole)); break;
          case Kind::ULong: shUlongToDec(&out, static_cast<std::uint32_t>(whole)); break;
          case Kind::LongLong: shLonglongToDec(&out, &whole); break;
          case Kind::Float: {
            // The value is brought back to float so that the float routine gets it, not the one
            // for doubles. Nothing is lost, since it was a float to begin with.
            const float f = static_cast<float>(real);
            shFloatToDec(&out, &f);
            break;
          }
          default: shDoubleToDec(&out, &real); break;
        }
      }
      set_room(t, out);
      value = ot_word(t->room);
      break;
    }
  }
  // The node is rewritten whole except for the null bit, which was read at the start.
  t->node.value = value;
  t->node.style = static_cast<std::uint16_t>(result_style(c.to) | null_bit(null));
  t->node.type = type_of(c.to);
}

}  // namespace

// ---------------------------------------------------------------- conversions from any, strings and characters

namespace {

constexpr std::int32_t kCannotConvert = 20519;
constexpr std::int32_t kArrayInAny = 20529;
constexpr std::int32_t kNoReturnValue = 20563;
constexpr std::int32_t kUninitialisedAny = 20591;
constexpr std::int32_t kArrayDimensions = 20561;

void* group_of_class(ob_this* s, std::uint16_t type) {
  // The two highest bits of a type number choose the group: 0x4003 is looked up in the system
  // group and 0x8003 in the current one.
  return (type & 0xC000) == 0x4000 ? s->systemGroup : s->currentGroup;
}
const char16_t* type_name(ob_this* s, void* group, std::uint16_t type) {
  const char16_t* n = ot_get_class_name(s, group, type);
  // A class without a name gives an empty text, so the error texts can be built without a test for
  // null.
  return n ? n : u"";
}
// The group of the running routine, in which a held type is named.
void* routine_group(ob_this* s, ob_this* run) {
  // The group number is in the low 16 bits of the running class. If that group has no data, the
  // current group takes its place.
  void* g = kvvm::ot::seams().group_data(s, static_cast<std::uint16_t>(run_context(run).currClass & 0xFFFF));
  return g ? g : s->currentGroup;
}
std::uint32_t cannot_convert(ob_this* s, ob_this* run, std::uint16_t held, std::uint16_t target) {
  void* g = routine_group(s, run);
  // An any that still has the type OT_ANY holds no value yet, so it gets its own error. In both
  // cases the held type is named in the group of the running routine and the target in the current
  // group.
  return static_cast<std::uint32_t>(_rt_formatted_error(run, held == OT_ANY ? kUninitialisedAny : kCannotConvert,
                                                        type_name(s, g, held), type_name(s, s->currentGroup, target)));
}
std::uint32_t raise(ob_this* run, std::int32_t id) { return static_cast<std::uint32_t>(seams().raise_error(run, id)); }

// The first unit of a slot's text, 0 for a null or empty one.
char16_t first_unit(ob_this* s, const OT_EXPR_SLOT* t) {
  const auto* p = is_null(t) ? nullptr : static_cast<const char16_t*>(ot_get_valptr(s, &t->node));
  return p ? p[0] : u'\0';
}
void char_result(OT_EXPR_SLOT* t, char16_t c, bool null) {
  t->node = {c, static_cast<std::uint16_t>(0x0500 | null_bit(null)), OT_CHARACTER};
}
void pointer_result(OT_EXPR_SLOT* t, const void* p, std::uint16_t type, bool null) {
  t->node = {ot_word(p), static_cast<std::uint16_t>(0x0D00 | null_bit(null)), type};
}
char16_t* string_of_char(ob_this* s, const OT_EXPR_SLOT* t) {
  // A null character or array gives no text at all, and the caller sets the null bit from the
  // operand.
  return is_null(t) ? nullptr : ot_get_string_from_char(s, static_cast<char16_t>(t->node.value));
}
char16_t* string_of_chararray(ob_this* s, const OT_EXPR_SLOT* t) {
  return is_null(t) || !t->node.value ? nullptr : ot_get_string_from_chararray(s, ot_ptr<void>(&t->node));
}
void free_text(ob_this* s, void* p) {
  if (p) ob_free_value(s, p);
}

// The reverse of type_of for the numeric types. Any means that the type is not a number, and
// sm_cnv_any tests for exactly that.
Kind numeric_kind(std::uint16_t type) {
  switch (type) {
    case OT_INTEGER: return Kind::Int;
    case OT_UINT: return Kind::UInt;
    case OT_BYTE: return Kind::Byte;
    case OT_LONG: return Kind::Long;
    case OT_ULONG: return Kind::ULong;
    case OT_DECIMAL: return Kind::Dec;
    case OT_REAL: return Kind::Float;
    case OT_DOUBLE: return Kind::Double;
    case OT_LONGLONG: return Kind::LongLong;
    default: return Kind::Any;
  }
}

// The target of an SM_CNV_ANY_TO_ opcode.
std::uint16_t any_target(std::uint16_t op) {
  switch (op) {
    case 346: return OT_INTEGER;
    case 347: return OT_UINT;
    case 555: return OT_BYTE;
    case 348: return OT_LONG;
    case 349: return OT_ULONG;
    case 350: return OT_DECIMAL;
    case 351: return OT_REAL;
    case 352: return OT_DOUBLE;
    case 544: return OT_LONGLONG;
    case 353: return OT_STRING;
    case 354: return OT_BOOLEAN;
    case 355: return OT_BLOB;
    case 356: return OT_DATE;
    case 357: return OT_TIME;
    case 358: return OT_DATETIME;
    case 359: return OT_CHARACTER;
    default: return OT_OBJHANDLE;
  }
}

// A number held by an any, converted in place; a number held in a block or a
// constant pool is brought into the slot's room first (a null one as zero).
void convert_held_number(ob_this* s, OT_EXPR_SLOT* t, std::uint16_t target) {
  // Both the held and the target type must be numeric, which sm_cnv_any has checked.
  // convert_numeric reads these wide types from the room only, so the number has to be there
  // before the call.
  const std::uint16_t held = t->node.type;
  if (inline_type(held)) {
    const void* p = is_null(t) ? nullptr : ot_get_valptr(s, &t->node);
    if (p) {
      // The number may already lie in this very room, and memmove allows source and target to be
      // the same.
      std::memmove(t->room, p, held == OT_DECIMAL ? 16 : 8);
    } else {
      zero_room(t, held);
    }
  }
  convert_numeric(t, {numeric_kind(held), numeric_kind(target)});
}

std::uint32_t any_to_enum(ob_this* s, ob_this* run, OT_EXPR_SLOT* t, std::uint16_t target) {
  // The slot already holds the enumeration's value when the types match, so success changes
  // nothing. The storage test keeps out objects, whose type is not simple either but which are
  // held by pointer.
  if (ot_is_array(&t->node)) return raise(run, kArrayInAny);
  const std::uint16_t held = t->node.type;
  if (!ot_is_simple(held) && ot_storage(&t->node) != OT_STORE_POINTER &&
      ob_is_same_type(s, group_of_class(s, held), held, s->currentGroup, target))
    return 1;
  if (held == OT_VOID) return raise(run, kNoReturnValue);
  return static_cast<std::uint32_t>(_rt_formatted_error(run, kCannotConvert, type_name(s, group_of_class(s, held), held),
                                                        type_name(s, s->currentGroup, target)));
}

std::uint32_t any_to_object(ob_this* s, ob_this* run, OT_EXPR_SLOT* t, std::uint16_t target) {
  const std::uint16_t held = t->node.type;
  if (ot_is_array(&t->node)) {
    void* array = ot_ptr<void>(&t->node);
    // Only an array of one dimension can become an object. A missing descriptor counts as 0
    // dimensions and gets the same error.
    const std::uint16_t dims = array ? ot_array_num_dimensions(s, array) : 0;
    if (dims != 1) return static_cast<std::uint32_t>(_rt_formatted_error(run, kArrayDimensions, static_cast<int>(dims)));
    // The array is freed only after the object exists, so a failed conversion stops with the slot
    // unchanged. The slot is then pointed at the object and keeps its null bit.
    void* instance = ot_convert_array_to_object(s, array, target);
    if (!instance) return 0;
    ot_free_array_value(s, array);
    pointer_result(t, instance, target, is_null(t));
    return 1;
  }
  if (!ot_is_simple(held) && ot_storage(&t->node) == OT_STORE_POINTER) {
    void* instance = ot_ptr<void>(&t->node);
    // A null reference fits every class and is passed on as it is.
    if (is_null(t) || !instance) return 1;
    auto* o = static_cast<OB_OBJECT*>(instance);
    // The class of the instance itself is tested, not the type noted in the slot. An
    // auto-instantiated object is copied, so that the slot gets an instance separate from the one
    // it was given; if no copy can be made, the original stays.
    if (kvvm::ot::instance_of(s, instance, group_of_class(s, target), target)) {
      if (ob_is_rtinst_autoinstantiate(s, o)) {
        if (void* copy = ob_copy_rtinst(s, o)) t->node.value = ot_word(copy);
      }
      return 1;
    }
    // The error names the real class of the instance, in the instance's own group, so the message
    // shows what was actually held.
    OB_GROUP_DATA* ig = nullptr;
    const std::uint16_t ic = ob_get_obinst_class_num(s, o, &ig);
    const char16_t* name = ig ? kvvm::ob::class_name(ig, ic) : nullptr;
    return static_cast<std::uint32_t>(
        _rt_formatted_error(run, kCannotConvert, name ? name : u"", type_name(s, s->currentGroup, target)));
  }
  if (held == OT_VOID) return raise(run, kNoReturnValue);
  return static_cast<std::uint32_t>(_rt_formatted_error(run, kCannotConvert, type_name(s, routine_group(s, run), held),
                                                        type_name(s, s->currentGroup, target)));
}

}  // namespace

KV_HANDLER(sm_cnv_text) {
  (void)result;
  if (ip[0] == 465) {
    // The bounds lie above the slot to convert; they are popped first.
    OT_EXPR_SLOT* t = top(s, ip[1]);
    // The bounds are the two top slots, the lower index of the pair on top. ip[1] is counted from
    // the top with the bounds still in place, so the slot to convert is found before they are
    // dropped.
    const std::int32_t bounds[2] = {static_cast<std::int32_t>(top(s, 1)->node.value),
                                    static_cast<std::int32_t>(top(s, 2)->node.value)};
    s->exprStackTop = top(s, 2);
    void* p = ot_get_valptr(run, &t->node);
    ot_create_bounded_chararray_from_string(run, static_cast<const char16_t*>(p), bounds, &t->node);
    // The text is freed only when the instruction asks for it, and only after the array has been
    // built from it.
    if (ip[2]) free_text(run, p);
    return 1;
  }
  OT_EXPR_SLOT* t = top(s, ip[1]);
  const bool null = is_null(t);
  switch (ip[0]) {
    case 162: {
      void* p = null ? nullptr : ot_get_valptr(run, &t->node);
      // The first character is read before the text may be freed. A null or missing text gives the
      // character 0, and the null bit follows the operand.
      const char16_t c = p ? static_cast<const char16_t*>(p)[0] : u'\0';
      if (p && ip[2]) free_text(run, p);
      char_result(t, c, null);
      return 1;
    }
    case 163: pointer_result(t, string_of_char(run, t), OT_STRING, null); return 1;
    case 164: {
      // The pointer is kept in a local because the call writes the new array into the same node.
      // Without it the old text could no longer be freed.
      void* p = ot_get_valptr(run, &t->node);
      ot_create_chararray_from_string(run, static_cast<const char16_t*>(p), &t->node);
      if (ip[2]) free_text(run, p);
      return 1;
    }
    default: pointer_result(t, string_of_chararray(run, t), OT_STRING, null); return 1;
  }
}

KV_HANDLER(sm_cnv_any) {
  (void)result;
  OT_EXPR_SLOT* t = top(s, ip[1]);
  // Enumerations and objects need the target's class from ip[2], so they are handled apart from
  // the targets that the opcode alone names.
  if (ip[0] == 361) return any_to_enum(run, run, t, ip[2]);
  if (ip[0] == 362) return any_to_object(run, run, t, ip[2]);
  const std::uint16_t target = any_target(ip[0]);
  // Type, array bit and null bit are read once here, because the conversions below overwrite the
  // node they come from.
  const std::uint16_t held = t->node.type;
  const bool array = ot_is_array(&t->node);
  const bool null = is_null(t);
  if (target == OT_BLOB) {
    // A blob can be made from a text or from an array of bytes, which is why this target is
    // handled before arrays are turned away.
    if (held == OT_STRING || (array && held == OT_BYTE)) {
      pointer_result(t, ot_any_to_binary(run, &t->node), OT_BLOB, null);
      return 1;
    }
    if (held == OT_BLOB) return 1;
    if (held == OT_VOID) return raise(run, kNoReturnValue);
    if (array) return raise(run, kArrayInAny);
    return cannot_convert(run, run, held, target);
  }
  if (array) {
    // Of the arrays only one of characters can be converted here, and only to a text. The test
    // comes before the comparison of held and target type, or an array of integers would pass for
    // an integer.
    if (target == OT_STRING && held == OT_CHARACTER) {
      pointer_result(t, string_of_chararray(run, t), OT_STRING, null);
      return 1;
    }
    return raise(run, kArrayInAny);
  }
  if (held == target) return 1;
  // Any number held can become any numeric type.
  if (numeric_kind(target) != Kind::Any && ot_type_attr(held) == 1) {
    convert_held_number(run, t, target);
    return 1;
  }
  if (target == OT_STRING && held == OT_CHARACTER) {
    pointer_result(t, string_of_char(run, t), OT_STRING, null);
    return 1;
  }
  if (target == OT_CHARACTER && held == OT_STRING) {
    char_result(t, first_unit(run, t), null);
    return 1;
  }
  // A void comes from a call that returned nothing and has its own error. All other pairs are
  // reported with the names of both types.
  if (held == OT_VOID) return raise(run, kNoReturnValue);
  return cannot_convert(run, run, held, target);
}

#undef KV_HANDLER

}  // namespace kvvm::rt
