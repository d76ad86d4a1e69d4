// Handlers of the field opcodes (by value, as records and as references),
// object creation, the copy opcodes, the discard of an expression's value,
// and the switch of the current group around code of embedded definitions.
#include <cstring>
#include <new>

#include "vm/interp/rtdyncall.h"
#include "vm/interp/rthandlers.h"
#include "vm/interp/rtseams.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"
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
  else if (void* copy = kvvm::ot::seams().copy_rtinst(run, ot_ptr<void>(&t->node)))
    t->node.value = ot_word(copy);  // an instance that cannot be copied (a remote object) stays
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

// ---------------------------------------------------------------- fields

namespace {

// The field reference constant: the field's name (or 0xFFFF once resolved)
// and its index within the object's class.
struct FieldConstant {
  std::uint32_t nameRef;
  std::uint16_t index;
};
constexpr std::uint32_t kResolved = 0xFFFF;
constexpr std::int32_t kUnresolvedProperty = 20513;
constexpr std::int32_t kArrayBoundary = 20503;

// One field access: the popped object slot, the object held for the length
// of the access, its class group, and the field read.
struct FieldAccess {
  OT_EXPR_SLOT objectSlot{};
  OB_OBJECT* object = nullptr;
  void* hold = nullptr;
  OB_GROUP_DATA* group = nullptr;
  std::uint16_t classWord = OB_NO_CLASS;
  std::uint16_t groupId = OB_NO_GROUP;
  std::uint16_t index = 0;
  OT_DATA_NODE field{};

  ob_this* run;
  explicit FieldAccess(ob_this* r) : run(r) {}
  FieldAccess(const FieldAccess&) = delete;
  FieldAccess& operator=(const FieldAccess&) = delete;
  // Every way out lets the object go.
  ~FieldAccess() {
    if (hold) ob_clear_instance_ref(run, &hold);
  }
};

enum class FieldStep { Read, NullObject, Unresolved, Failed };

// The field's index: the compiled one, unless the session checks for
// regenerated classes and the object's class may have changed since the
// calling code was compiled; then the field is found by name.
bool field_index(ob_this* run, FieldAccess& a, FieldConstant* k) {
  RunContext& rc = run_context(run);
  if (!rc.rebindCheck || k->nameRef == kResolved) {
    a.index = k->index;
    return true;
  }
  auto* current = static_cast<OB_GROUP_DATA*>(run->currentGroup);
  if (!a.group || !current || compiled_index_holds(run, a.group, a.classWord, current)) {
    k->nameRef = kResolved;
    a.index = k->index;
    return true;
  }
  const auto* name = static_cast<const char16_t*>(kvvm::ot::seams().get_const(run, current, k->nameRef));
  OB_GROUP_DATA* g = a.group;
  std::uint16_t w = a.classWord, type = 0, flags = 0;
  std::int32_t isArray = 0, status = 0;
  const std::uint16_t found =
      name ? ob_type_field_ref(run, &g, &w, name, current, static_cast<std::uint16_t>(rc.currClass >> 16), &type,
                               &isArray, &flags, &status)
           : OB_NO_INDEX;
  if (found == OB_NO_INDEX) return false;
  // With the object manager's runtime setting on, the field found is remembered.
  if (run->runtimeSwitch) {
    k->index = found;
    k->nameRef = kResolved;
  }
  a.index = found;
  return true;
}

// Whether an access need not hold the object: a local instance of the
// session, whose field reads and packets run no code, that something else
// refers to, while no returned object is kept by an earlier read that this
// access would let go of.
OB_OBJECT_LOCAL* held_elsewhere(ob_this* run, OB_OBJECT* object) {
  OB_OBJECT_LOCAL* local = keeps_dot_calls(run, object);
  return local && local->entryCount() != 0 && run_context(run).dotOwners.empty() ? local : nullptr;
}

// The common steps of the field opcodes: the operands popped (object, then
// the field reference above it), the object checked and held, the field's
// index found and, when read is set, the field's record read.
FieldStep access_field(ob_this* run, ob_this* s, FieldAccess& a, bool read) {
  auto* f = static_cast<OT_EXPR_SLOT*>(s->exprStackTop) - 1;
  OT_EXPR_SLOT* o = f - 1;
  s->exprStackTop = o;
  a.objectSlot = *o;
  a.object = ot_ptr<OB_OBJECT>(&a.objectSlot.node);
  if (!a.object || ot_is_null(&a.objectSlot.node) || ot_is_null(&f->node)) return FieldStep::NullObject;
  if (!held_elsewhere(run, a.object)) {
    a.hold = a.object;
    ob_insert_inst_ref_dbg(run, a.object, &a.hold, "sfexpr", __LINE__);
  }
  void* stored = kvvm::ot::seams().get_const(run, run->currentGroup, f->node.value);
  if (!stored) return FieldStep::Failed;
  // The pool keeps its constants packed: the record is read and written
  // back by copy.
  FieldConstant constant;
  std::memcpy(&constant, stored, sizeof constant);
  FieldConstant* k = &constant;
  OB_RUNTIME_CLASS* cls = nullptr;
  if (a.object->getClassRef(&cls) >= 0 && cls && cls->group) {
    a.group = cls->group;
    a.classWord = cls->classWord;
    a.groupId = cls->group->groupId;
  } else {
    seams().instance_class(run, a.object, &a.groupId);
  }
  const bool indexed = field_index(run, a, k);
  std::memcpy(stored, &constant, sizeof constant);
  if (!indexed) return FieldStep::Unresolved;
  if (read && a.object->getField(a.index, &a.field) < 0) return FieldStep::Failed;
  return FieldStep::Read;
}

OT_EXPR_SLOT* push_slot(ob_this* s) {
  auto* t = static_cast<OT_EXPR_SLOT*>(s->exprStackTop);
  *t = {};
  s->exprStackTop = t + 1;
  return t;
}

// The placeholder of SM_DOT and SM_DOT_ANY: the object slot's record, null.
void push_null_record(ob_this* s, const FieldAccess& a, bool groupKnown) {
  OT_EXPR_SLOT* t = push_slot(s);
  t->node = a.objectSlot.node;
  t->node.style |= OT_STYLE_NULL;
  t->groupId = groupKnown ? a.groupId : OB_NO_GROUP;
}

// The placeholder of the reference members: the object slot's record, null,
// as an lvalue whose value word addresses the popped slot.
void push_null_lvalue(ob_this* s, const FieldAccess& a, bool groupKnown) {
  OT_EXPR_SLOT* t = push_slot(s);
  t->node = a.objectSlot.node;
  t->node.style |= OT_STYLE_NULL;
  t->node.value = ot_word(&t->node);
  t->groupId = groupKnown ? a.groupId : OB_NO_GROUP;
  t->flags = OT_SLOT_LVALUE;
}

// The null value of a by-value member: zero in the room, with two fraction
// digits for a decimal.
void push_null_value(ob_this* s, std::uint16_t type) {
  OT_EXPR_SLOT* t = push_slot(s);
  if (type == OT_DECIMAL) reinterpret_cast<SHDEC*>(t->room)->scale = 2;
  t->node = {ot_word(t->room), 0x0D01, type};
  t->groupId = OB_NO_GROUP;
}

// A reference packet pushed as an lvalue slot that owns it.
void push_packet(ob_this* s, const OB_REFPKT* p) {
  OT_EXPR_SLOT* t = push_slot(s);
  t->node = {ot_word(p), static_cast<std::uint16_t>((p->style & ~OT_STYLE_REFKIND) | OT_STYLE_REFPKT), p->type};
  t->groupId = p->groupId;
  t->flags = OT_SLOT_LVALUE | OT_SLOT_OWNS_PACKET;
}

std::uint16_t by_value_type(std::uint16_t opcode) {
  switch (opcode) {
    case 321:
      return OT_DOUBLE;
    case 542:
      return OT_LONGLONG;
    case 322:
      return OT_DECIMAL;
    case 390:
      return OT_ANY;
    default:
      return OT_VOID;  // 39: the record itself
  }
}

}  // namespace

void set_rebind_check(ob_this* s, bool on) { run_context(s).rebindCheck = on; }

void release_dot_owners(ob_this* s, std::uint32_t depth) {
  if (!s || !s->runtimeState) return;
  auto& owners = run_context(s).dotOwners;
  while (!owners.empty() && owners.back().depth >= depth) {
    void** cell = owners.back().cell;
    owners.pop_back();
    ob_clear_instance_ref(s, cell);
    delete cell;
  }
}

bool compiled_index_holds(ob_this* run, OB_GROUP_DATA* group, std::uint16_t classWord, OB_GROUP_DATA* current) {
  return (group == current || group->changeTime <= current->secondStamp) &&
         !ob_is_ancestor_group_newer(run, group, classWord);
}

// SM_DOT, SM_DOT_DOUBLE, SM_DOT_LONGLONG, SM_DOT_DEC and SM_DOT_ANY: the field's
// record as it is (the plain read), by value in the slot's room (the wide
// types) or as an owned copy (any).
KV_HANDLER(sm_dot_value) {
  (void)result;
  const std::uint16_t type = by_value_type(ip[0]);
  const bool record = type == OT_VOID || type == OT_ANY;
  FieldAccess a(run);
  const FieldStep step = access_field(run, s, a, true);
  if (step == FieldStep::Failed) return 0;
  if (step != FieldStep::Read) {
    const bool unresolved = step == FieldStep::Unresolved;
    const std::int32_t answer = seams().raise_error(run, unresolved ? kUnresolvedProperty : kNullObjectReference);
    if (!answer) return 0;
    if (record) {
      push_null_record(s, a, unresolved);
    } else {
      push_null_value(s, type);
    }
    return unresolved ? 1 : static_cast<std::uint32_t>(answer);
  }
  if (type == OT_VOID) {
    // The record is shared with the field. An object that nothing else refers
    // to (a function's returned object) is kept by the field owner, so that
    // the value's data stays valid after the access.
    const std::uint32_t at = stack_depth(s);
    release_dot_owners(run, at);
    if (ot_storage(&a.field) == OT_STORE_POINTER && a.object->entryCount() == (a.hold ? 1 : 0)) {
      auto* cell = new (std::nothrow) void*(a.object);
      if (cell) {
        ob_insert_inst_ref_dbg(run, a.object, cell, "sfexpr", __LINE__);
        run_context(run).dotOwners.push_back({cell, at});
      }
    }
    OT_EXPR_SLOT* t = push_slot(s);
    t->node = a.field;
    t->groupId = a.groupId;
  } else if (type == OT_ANY) {
    ot_copy_stack_value(s, &a.field, a.groupId, 0);
  } else {
    OT_EXPR_SLOT* t = push_slot(s);
    if (type == OT_DECIMAL) reinterpret_cast<SHDEC*>(t->room)->scale = 2;
    const bool null = ot_is_null(&a.field);
    const void* data = null ? nullptr : ot_get_const_data(run, a.groupId, &a.field);
    if (data) std::memcpy(t->room, data, type == OT_DECIMAL ? 16 : 8);
    t->node = {ot_word(t->room), static_cast<std::uint16_t>(null ? 0x0D01 : 0x0D00), type};
    t->groupId = a.groupId;
  }
  return 1;
}

// SM_DOT_LV: a reference packet to the field (kind 2: assignments notify the
// window layer); kind 0 drops the operands and pushes nothing.
KV_HANDLER(sm_dot_lv) {
  (void)result;
  FieldAccess a(run);
  const FieldStep step = access_field(run, s, a, false);
  if (step == FieldStep::Failed) return 0;
  if (step != FieldStep::Read) {
    const bool unresolved = step == FieldStep::Unresolved;
    const std::int32_t answer = seams().raise_error(run, unresolved ? kUnresolvedProperty : kNullObjectReference);
    if (!answer) return 0;
    push_null_lvalue(s, a, unresolved);
    return unresolved ? 1 : static_cast<std::uint32_t>(answer);
  }
  if (ip[1] == 0) return 1;
  OB_REFPKT* p = ot_build_field_refpak(run, a.groupId, a.object, a.index, 0, ip[1] == 2 ? 1 : 0);
  if (!p) return 0;
  push_packet(s, p);
  return 1;
}

namespace {

// The object of a local and the index of a field constant of its class when
// the field can be reached without the handlers' work (see field_in_place);
// null otherwise.
OB_OBJECT_LOCAL* field_of_local(ob_this* run, const OT_DATA_NODE& node, std::uint32_t constRef,
                                std::uint32_t* index) {
  if (ot_is_null(&node) || ot_is_array(&node)) return nullptr;
  OB_OBJECT_LOCAL* object = held_elsewhere(run, ot_ptr<OB_OBJECT>(&node));
  if (!object || !object->runtimeClass || !object->runtimeClass->group || !object->image) return nullptr;
  const void* stored = kvvm::ot::seams().get_const(run, run->currentGroup, constRef);
  if (!stored) return nullptr;
  FieldConstant k;
  std::memcpy(&k, stored, sizeof k);
  if ((run_context(run).rebindCheck && k.nameRef != kResolved) || k.index >= object->runtimeClass->imageCount)
    return nullptr;
  *index = k.index;
  return object;
}

}  // namespace

bool field_in_place(ob_this* run, ob_this* s, const std::uint16_t* ip, const OT_DATA_NODE& node,
                    std::uint32_t constRef) {
  std::uint32_t index = 0;
  OB_OBJECT_LOCAL* object = field_of_local(run, node, constRef, &index);
  if (!object) return false;
  const std::uint16_t groupId = object->runtimeClass->group->groupId;
  if (ip[0] == 290) {
    if (ip[1] == 0) return true;
    OB_REFPKT* p = ot_build_field_refpak(run, groupId, object, index, 0, ip[1] == 2 ? 1 : 0);
    if (!p) return false;
    push_packet(s, p);
    return true;
  }
  OT_EXPR_SLOT* t = push_slot(s);
  t->node = object->image[index];
  t->groupId = groupId;
  return true;
}

bool field_value_in_place(ob_this* run, const OT_DATA_NODE& node, std::uint32_t constRef, OT_DATA_NODE* value) {
  std::uint32_t index = 0;
  OB_OBJECT_LOCAL* object = field_of_local(run, node, constRef, &index);
  if (!object) return false;
  *value = object->image[index];
  return true;
}

bool field_assign_in_place(ob_this* run, const OT_DATA_NODE& node, std::uint32_t constRef, std::uint16_t assign,
                           const OT_DATA_NODE& value) {
  std::uint32_t index = 0;
  OB_OBJECT_LOCAL* object = field_of_local(run, node, constRef, &index);
  // The packet SM_DOT_LV 1 would make needs the class's record of the field;
  // a field of a word-sized type lets no value go that could run code.
  if (!object || !object->runtimeClass->image) return false;
  const OT_DATA_NODE& declared = object->runtimeClass->image[index];
  switch (ot_is_array(&declared) ? 0 : declared.type) {
    case OT_INTEGER:
    case OT_UINT:
    case OT_BOOLEAN:
    case OT_CHARACTER:
    case OT_BYTE:
    case OT_LONG:
    case OT_ULONG:
    case OT_REAL: break;
    default: return false;
  }
  // The packet as the assignment reads it, for this one store: the object
  // is held elsewhere for its length, and no notifier is called.
  OB_REFPKT packet{OB_REFPKT_FIELD, OB_NO_GROUP, 0, 0, static_cast<OB_OBJECT*>(object), index, nullptr, 0};
  assign_word_through(run, &packet, assign, value);
  return true;
}

// SM_DOT_FLD_UPDATE_INDEX_RP: a reference packet to an item of an array
// field (the array grows when the index lies beyond an unbounded array's
// end), whose assignments notify the window layer.
KV_HANDLER(sm_dot_fld_update_index_rp) {
  (void)ip, (void)result;
  auto* top = static_cast<OT_EXPR_SLOT*>(s->exprStackTop) - 1;
  s->exprStackTop = top;
  const bool nullIndex = ot_is_null(&top->node);
  const auto index = static_cast<std::int32_t>(nullIndex ? -1 : static_cast<std::int32_t>(top->node.value));
  FieldAccess a(run);
  const FieldStep step = access_field(run, s, a, !nullIndex);
  if (step == FieldStep::Failed) return 0;
  if (step == FieldStep::NullObject) {
    const std::int32_t answer = seams().raise_error(run, kNullObjectReference);
    if (!answer) return 0;
    push_null_lvalue(s, a, false);
    return static_cast<std::uint32_t>(answer);
  }
  if (step == FieldStep::Unresolved) {
    const std::int32_t answer = seams().raise_error(run, kUnresolvedProperty);
    if (!answer) return 0;
    // Nothing is pushed; the popped object slot is marked null.
    static_cast<OT_EXPR_SLOT*>(s->exprStackTop)->node.style |= OT_STYLE_NULL;
    return 1;
  }
  if (nullIndex) return static_cast<std::uint32_t>(seams().raise_error(run, kArrayBoundary));
  OT_DATA_NODE* field = nullptr;
  if (a.object->getFieldPtr(a.index, &field) < 0 || !field || !ot_is_array(field)) return 0;
  OT_DATA_NODE* item = ot_array_index(run, ot_ptr<void>(field), index);
  if (!item) return 0;
  OB_REFPKT* p = ot_build_flditem_refpak(run, item, a.groupId, a.object, a.index, static_cast<std::uint32_t>(index));
  if (!p) return 0;
  push_packet(s, p);
  return 1;
}

// ---------------------------------------------------------------- creation

namespace {

// The class name that the constant of SM_CREATE at ip names; null when its
// constant is not there.
const char16_t* created_name(ob_this* run, const std::uint16_t* ip, bool* constant) {
  const auto* k =
      static_cast<const std::uint8_t*>(kvvm::ot::seams().get_const(run, run->currentGroup, operand32(ip, 1)));
  *constant = k != nullptr;
  if (!k) return nullptr;
  std::uint32_t nameRef;
  std::memcpy(&nameRef, k, sizeof nameRef);
  return static_cast<const char16_t*>(kvvm::ot::seams().get_const(run, run->currentGroup, nameRef));
}

}  // namespace

OB_GROUP_DATA* creation_scope(ob_this* run) {
  auto* scope = static_cast<OB_OBJECT*>(run->currentInstance);
  OB_RUNTIME_CLASS* rc = nullptr;
  return scope && scope->getClassRef(&rc) >= 0 && rc ? rc->group : nullptr;
}

std::uint32_t create_by_name(ob_this* run, const std::uint16_t* ip, ob_this* s, kvvm::ob::CreationClass* found) {
  bool constant = false;
  const char16_t* name = created_name(run, ip, &constant);
  if (!constant) return 0;
  OT_DATA_NODE made{};
  if (kvvm::ob::create_object_using(run, &made, static_cast<OB_OBJECT*>(run->currentInstance), name, found) < 0)
    return 0;
  push_object(s, made);
  return 1;
}

std::uint32_t create_found(ob_this* run, const std::uint16_t* ip, ob_this* s, const kvvm::ob::CreationClass& found) {
  // The name only for the error of a creation that made no instance.
  auto name = [](ob_this* c, const void* at) {
    bool constant = false;
    return created_name(c, static_cast<const std::uint16_t*>(at), &constant);
  };
  OT_DATA_NODE made{};
  if (kvvm::ob::create_object_found(run, &made, static_cast<OB_OBJECT*>(run->currentInstance), found, name, ip) < 0)
    return 0;
  push_object(s, made);
  return 1;
}

KV_HANDLER(sm_create) {
  (void)result;
  if (ip[0] != 365) return create_by_name(run, ip, s, nullptr);
  const auto* k =
      static_cast<const std::uint8_t*>(kvvm::ot::seams().get_const(run, run->currentGroup, operand32(ip, 1)));
  if (!k) return 0;
  OT_DATA_NODE made{};
  std::uint16_t classWord;
  std::memcpy(&classWord, k + 4, sizeof classWord);
  if (ob_create_object(run, &made, static_cast<OB_GROUP_DATA*>(run->currentGroup), classWord) != 1) return 0;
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
