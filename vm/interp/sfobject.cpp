// Handlers of the copy opcodes, the discard of an expression's value, and the
// switch of the current group around code of embedded definitions.
#include <cstring>

#include "vm/interp/rthandlers.h"
#include "vm/interp/rtseams.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/values/otany.h"
#include "vm/values/otarray.h"
#include "vm/values/otseams.h"

namespace kvvm::rt {
namespace {

// The slot named by a depth operand: 1 is the top.
OT_EXPR_SLOT* at_depth(ob_this* s, std::uint16_t k) { return static_cast<OT_EXPR_SLOT*>(s->exprStackTop) - k; }

struct CopyForm {
  std::uint16_t type;  // the type word the copy gets; OT_VOID keeps the slot's
  std::uint32_t size;  // bytes copied; 0 for texts and blobs
  bool constant;       // the constant forms: no null test, the data found through the constant pool
};

CopyForm copy_form(std::uint16_t opcode) {
  switch (opcode) {
    case 302:
      return {OT_DOUBLE, 8, true};
    case 518:
      return {OT_LONGLONG, 8, true};
    case 303:
      return {OT_DECIMAL, 16, true};
    case 304:
      return {OT_DATE, sizeof(SHTime), true};
    case 305:
      return {OT_TIME, sizeof(SHTime), true};
    case 306:
      return {OT_DATETIME, sizeof(SHTime), true};
    case 307:
      return {OT_STRING, 0, true};
    case 308:
    case 318:
      return {OT_DOUBLE, 8, false};
    case 524:
    case 541:
      return {OT_LONGLONG, 8, false};
    case 309:
    case 364:
      return {OT_DECIMAL, 16, false};
    case 310:
      return {OT_DATE, sizeof(SHTime), false};
    case 311:
      return {OT_TIME, sizeof(SHTime), false};
    case 312:
      return {OT_DATETIME, sizeof(SHTime), false};
    case 313:
      return {OT_STRING, 0, false};
    default:
      return {OT_BLOB, 0, false};  // 314
  }
}

constexpr std::int32_t kNullObjectReference = 20502;

// Pushes an object record made by the object manager, with the group id of
// its class's group (0xFFFF for a null record).
void push_object(ob_this* s, const OT_DATA_NODE& made) {
  auto* t = static_cast<OT_EXPR_SLOT*>(s->exprStackTop);
  t->node = made;
  t->flags = 0;
  std::uint16_t groupId = OB_NO_GROUP;
  if (made.value) seams().instance_class(s, ot_ptr<void>(&made), &groupId);
  t->groupId = groupId;
  s->exprStackTop = t + 1;
}

std::uint32_t operand32(const std::uint16_t* ip, int k) {
  return static_cast<std::uint32_t>(ip[k]) | (static_cast<std::uint32_t>(ip[k + 1]) << 16);
}

}  // namespace

#define KV_HANDLER(name) \
  std::uint32_t name(ob_this* run, const std::uint16_t* ip, ob_this* s, OT_EXPR_SLOT* result, std::int32_t)

// ---------------------------------------------------------------- copies

KV_HANDLER(sm_copy_instance) {
  (void)result;
  OT_EXPR_SLOT* t = at_depth(s, ip[1]);
  if (!t->node.value) return 1;
  if (ip[0] == 300)
    t->node.value = ot_word(ot_copy_array(run, ot_ptr<void>(&t->node)));
  else
    t->node.value = ot_word(kvvm::ot::seams().copy_rtinst(run, ot_ptr<void>(&t->node)));
  return 1;
}

KV_HANDLER(sm_copy_value) {
  (void)result;
  OT_EXPR_SLOT* t = at_depth(s, ip[1]);
  if (ip[0] == 461) {
    if (!ot_is_null(&t->node)) ot_duplicate_any(run, &t->node);
    return 1;
  }
  const CopyForm f = copy_form(ip[0]);
  const void* from = nullptr;
  if (f.constant) {
    from = f.size == 8 || f.size == 16 ? static_cast<const void*>(t->room) : ot_get_valptr(run, &t->node);
  } else {
    if (ot_is_null(&t->node)) return 1;
    from = ot_ptr<void>(&t->node);
  }
  // A value without data stays as it is: there is nothing to copy.
  if (!from) return 1;
  void* copy = nullptr;
  if (f.size)
    copy = kvvm::ot::dup_bytes(run, from, f.size);
  else if (f.type == OT_STRING)
    copy = kvvm::ot::dup_string(run, static_cast<const char16_t*>(from));
  else
    copy = kvvm::ot::dup_blob(run, from);
  if (!copy) return 1;
  t->node.value = ot_word(copy);
  t->node.style = static_cast<std::uint16_t>(0x0D00 | (t->node.style & OT_STYLE_NULL));
  if (f.type != OT_BLOB) t->node.type = f.type;
  return 1;
}

// ---------------------------------------------------------------- fields by value

namespace {

// The field reference constant: the field's name (or 0xFFFF once resolved)
// and its index within the object's class.
struct FieldConstant {
  std::uint32_t nameRef;
  std::uint16_t index;
};

// The null value of a by-value member: zero in the room, with two fraction
// digits for a decimal.
void push_null_value(ob_this* s, std::uint16_t type) {
  auto* t = static_cast<OT_EXPR_SLOT*>(s->exprStackTop);
  *t = {};
  if (type == OT_DECIMAL) reinterpret_cast<SHDEC*>(t->room)->scale = 2;
  t->node = {ot_word(t->room), 0x0D01, type};
  t->groupId = OB_NO_GROUP;
  s->exprStackTop = t + 1;
}

std::uint16_t by_value_type(std::uint16_t opcode) {
  switch (opcode) {
    case 321:
      return OT_DOUBLE;
    case 542:
      return OT_LONGLONG;
    case 322:
      return OT_DECIMAL;
    default:
      return OT_ANY;  // 390
  }
}

}  // namespace

// SM_DOT_DOUBLE, SM_DOT_LONGLONG, SM_DOT_DEC and SM_DOT_ANY: the field read by
// its compiled index and pushed by value (the wide types in the slot's room,
// any other value as an owned copy).
KV_HANDLER(sm_dot_value) {
  (void)result;
  const std::uint16_t type = by_value_type(ip[0]);
  OT_EXPR_SLOT* f = static_cast<OT_EXPR_SLOT*>(s->exprStackTop) - 1;
  OT_EXPR_SLOT* o = f - 1;
  s->exprStackTop = o;
  const OT_EXPR_SLOT objectSlot = *o;
  auto* object = ot_ptr<OB_OBJECT>(&objectSlot.node);
  if (!object || ot_is_null(&objectSlot.node) || ot_is_null(&f->node)) {
    const std::int32_t answer = seams().raise_error(run, kNullObjectReference);
    if (!answer) return 0;
    if (type == OT_ANY) {
      push_object(s, {0, static_cast<std::uint16_t>(objectSlot.node.style | OT_STYLE_NULL), objectSlot.node.type});
    } else {
      push_null_value(s, type);
    }
    return static_cast<std::uint32_t>(answer);
  }
  void* hold = object;
  ob_insert_inst_ref_dbg(run, object, &hold, "sfexpr", __LINE__);
  const auto* k = static_cast<const FieldConstant*>(kvvm::ot::seams().get_const(run, run->currentGroup, f->node.value));
  OT_DATA_NODE field{};
  std::uint16_t groupId = OB_NO_GROUP;
  seams().instance_class(run, object, &groupId);
  if (!k || object->getField(k->index, &field) < 0) {
    ob_clear_instance_ref(run, &hold);
    return 0;
  }
  if (type == OT_ANY) {
    ot_copy_stack_value(s, &field, groupId, 0);
  } else {
    auto* t = static_cast<OT_EXPR_SLOT*>(s->exprStackTop);
    *t = {};
    if (type == OT_DECIMAL) reinterpret_cast<SHDEC*>(t->room)->scale = 2;
    const bool null = ot_is_null(&field);
    const void* data = null ? nullptr : ot_get_const_data(run, groupId, &field);
    if (data) std::memcpy(t->room, data, type == OT_DECIMAL ? 16 : 8);
    t->node = {ot_word(t->room), static_cast<std::uint16_t>(null ? 0x0D01 : 0x0D00), type};
    t->groupId = groupId;
    s->exprStackTop = t + 1;
  }
  ob_clear_instance_ref(run, &hold);
  return 1;
}

// ---------------------------------------------------------------- creation

KV_HANDLER(sm_create) {
  (void)result;
  const auto* k =
      static_cast<const std::uint8_t*>(kvvm::ot::seams().get_const(run, run->currentGroup, operand32(ip, 1)));
  if (!k) return 0;
  OT_DATA_NODE made{};
  if (ip[0] == 365) {
    std::uint16_t classWord;
    std::memcpy(&classWord, k + 4, sizeof classWord);
    if (ob_create_object(run, &made, static_cast<OB_GROUP_DATA*>(run->currentGroup), classWord) != 1) return 0;
  } else {
    std::uint32_t nameRef;
    std::memcpy(&nameRef, k, sizeof nameRef);
    const auto* name = static_cast<const char16_t*>(kvvm::ot::seams().get_const(run, run->currentGroup, nameRef));
    if (ob_create_object_using(run, &made, static_cast<OB_OBJECT*>(run->currentInstance), name) < 0) return 0;
  }
  push_object(s, made);
  return 1;
}

KV_HANDLER(sm_create_using) {
  (void)result;
  OT_EXPR_SLOT* t = static_cast<OT_EXPR_SLOT*>(s->exprStackTop) - 1;
  s->exprStackTop = t;
  OT_DATA_NODE nameNode = t->node;
  const auto* name = ot_is_null(&nameNode) ? nullptr : static_cast<const char16_t*>(ot_get_valptr(run, &nameNode));
  if (!name) {
    const std::int32_t answer = seams().raise_error(run, kNullObjectReference);
    if (!answer) return 0;
    push_object(s, {0, 0x0D01, OT_VOID});
    return 1;
  }
  OT_DATA_NODE made{};
  const std::int32_t created = ob_create_object_using(run, &made, static_cast<OB_OBJECT*>(run->currentInstance), name);
  if (ip[1]) ot_free_out_node(run, &nameNode);
  push_object(s, made);
  return created < 0 ? 0 : 1;
}

// ---------------------------------------------------------------- discard

KV_HANDLER(sm_lvalue_expr) {
  (void)ip, (void)result;
  OT_EXPR_SLOT* t = static_cast<OT_EXPR_SLOT*>(s->exprStackTop) - 1;
  s->exprStackTop = t;
  const std::uint16_t type = t->node.type;
  const bool inSlot =
      !ot_is_array(&t->node) && (type == OT_VOID || type == OT_DOUBLE || type == OT_LONGLONG || type == OT_DECIMAL);
  if (!inSlot && ot_type_loc(run, &t->node) == 1) ot_free_out_node(run, &t->node);
  return 1;
}

// ---------------------------------------------------------------- embedded groups

KV_HANDLER(sm_enter_embedded) {
  (void)s, (void)result;
  void* group = run->currentGroup;
  std::uint16_t classWord = ip[1];
  kvvm::ot::seams().class_indirect(run, &group, &classWord);
  ob_push_curr_group(run, group);
  return 1;
}

KV_HANDLER(sm_exit_embedded) {
  (void)ip, (void)s, (void)result;
  ob_pop_curr_group(run, 1);
  return 1;
}

}  // namespace kvvm::rt
