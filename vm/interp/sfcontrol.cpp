// Handlers of the control-flow, stack and push opcodes.
#include <atomic>
#include <cstring>
#include <string>

#include "vm/interp/rthandlers.h"
#include "vm/interp/rtseams.h"
#include "vm/interp/rtstackops.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"
#include "vm/values/otservices.h"

namespace kvvm::rt {
namespace {

constexpr std::int32_t kNullObjectReference = 20502;
constexpr std::int32_t kNoParent = 20543;
constexpr std::int32_t kHaltInServer = 20605;
constexpr std::int32_t kObsoleteOpcode = 25010;

OT_EXPR_SLOT* top(ob_this* s, std::uint32_t n = 1) { return static_cast<OT_EXPR_SLOT*>(s->exprStackTop) - n; }
OT_EXPR_SLOT* pop(ob_this* s) {
  OT_EXPR_SLOT* t = top(s);
  s->exprStackTop = t;
  return t;
}
OT_EXPR_SLOT* push(ob_this* s) {
  OT_EXPR_SLOT* t = static_cast<OT_EXPR_SLOT*>(s->exprStackTop);
  s->exprStackTop = t + 1;
  t->flags = 0;
  return t;
}
bool inline_type(const OT_DATA_NODE& n) {
  return !ot_is_array(&n) && (n.type == OT_DOUBLE || n.type == OT_DECIMAL || n.type == OT_LONGLONG);
}
// Frees a slot's data; a text of the constant pool is not the stack's to free.
void free_slot(ob_this* run, OT_EXPR_SLOT* t) {
  if (t->flags & OT_SLOT_POOL_DATA) {
    t->node.value = 0;
    return;
  }
  ot_free_val_ptr(run, &t->node);
}
// Copies the run's result slot onto the stack, re-aimed at its own room.
void push_result(ob_this* s, const OT_EXPR_SLOT* result) {
  OT_EXPR_SLOT* t = static_cast<OT_EXPR_SLOT*>(s->exprStackTop);
  *t = *result;
  if (inline_type(t->node) && t->node.value == ot_word(result->room)) t->node.value = ot_word(t->room);
  s->exprStackTop = t + 1;
}
std::uint16_t curr_group_id(ob_this* s) {
  return s->currentGroup ? kvvm::ot::seams().group_id(s->currentGroup) : OB_NO_GROUP;
}
std::uint32_t word32(const std::uint16_t* ip) {
  return static_cast<std::uint32_t>(ip[1]) | (static_cast<std::uint32_t>(ip[2]) << 16);
}

enum class Place { Local, Shared, Global, ArgRef };

Place place_of(std::uint16_t op) {
  switch (op) {
    case 30: case 335: case 336: case 512: case 370: case 285: case 425: return Place::Local;
    case 31: case 337: case 338: case 515: case 371: case 286: case 426: return Place::Shared;
    case 48: case 341: case 342: case 514: case 373: case 288: case 423: return Place::ArgRef;
    default: return Place::Global;
  }
}

// The record of the place an instruction names, and the group id to stamp.
OT_DATA_NODE* find_place(ob_this* s, std::uint16_t op, std::uint16_t index, std::uint16_t* groupId) {
  *groupId = OB_NO_GROUP;
  switch (place_of(op)) {
    case Place::Local: return seams().local_var(s, index, groupId);
    case Place::Shared: *groupId = curr_group_id(s); return seams().shared_var(s, index);
    case Place::Global: return seams().global_var(s, index, groupId);
    case Place::ArgRef: return seams().argref_place(s, index, groupId);
  }
  return nullptr;
}

std::uint16_t inline_type_of(std::uint16_t op) {
  switch (op) {
    case 335: case 337: case 339: case 341: case 343: return OT_DOUBLE;
    case 336: case 338: case 340: case 342: case 344: return OT_DECIMAL;
    default: return OT_LONGLONG;
  }
}

// Whether a local variable or argument of the running routine holds the
// value's data: the routine's end frees its variables, so a value returned
// straight from one of them must reach the caller as a copy of its own.
bool held_by_routine(ob_this* s, const OT_DATA_NODE& n) {
  switch (n.type) {
    case OT_STRING: case OT_BLOB: case OT_DATE: case OT_TIME: case OT_DATETIME: break;
    default: return false;
  }
  if (!n.value || ot_is_array(&n) || ot_is_null(&n) || ot_storage(&n) != OT_STORE_POINTER) return false;
  for (std::uint32_t i = 0; i < 0xFFFF; ++i) {
    std::uint16_t groupId;
    const OT_DATA_NODE* v = seams().local_var(s, static_cast<std::uint16_t>(i), &groupId);
    if (!v) return false;
    if (v->value == n.value && ot_storage(v) == OT_STORE_POINTER && !ot_is_array(v)) return true;
  }
  return false;
}

void push_instance(ob_this* s, void* instance) {
  OT_EXPR_SLOT* t = push(s);
  t->node.value = ot_word(instance);
  t->node.style = 0x0D00;
  std::uint16_t groupId = OB_NO_GROUP;
  t->node.type = instance ? seams().instance_class(s, instance, &groupId) : static_cast<std::uint16_t>(OT_NO_TYPE);
  t->groupId = instance ? groupId : OB_NO_GROUP;
}

}  // namespace

#define KV_HANDLER(name) \
  std::uint32_t name(ob_this* run, const std::uint16_t* ip, ob_this* s, OT_EXPR_SLOT* result, std::int32_t)

// ---------------------------------------------------------------- placeholders

KV_HANDLER(sm_not_built) {
  (void)s, (void)result;
  std::u16string text = u"Opcode not built: ";
  const char16_t* name = rt_pcode_name_index(*ip);
  text += name ? name : u"?";
  internal_check(run, text.c_str(), __LINE__);
  return 0;
}

namespace {
std::atomic<SM_HANDLER> g_sql_handler{nullptr};
}  // namespace

void install_sql_opcodes(SM_HANDLER handler) { g_sql_handler.store(handler); }

KV_HANDLER(sm_sql) {
  if (SM_HANDLER h = g_sql_handler.load()) return h(run, ip, s, result, 0);
  return sm_not_built(run, ip, s, result, 0);
}

KV_HANDLER(sm_obsolete) {
  (void)ip, (void)s, (void)result;
  seams().raise_error(run, kObsoleteOpcode);
  return 0;
}

// ---------------------------------------------------------------- control flow

KV_HANDLER(sm_return) {
  (void)ip, (void)s, (void)result;
  run_context(run).returnFlag = 1;
  return 1;
}

KV_HANDLER(sm_store_return_val) {
  (void)result;
  if (!ip[1]) {
    ot_no_return_val(run);
    return 1;
  }
  OT_EXPR_SLOT* t = pop(s);
  if (held_by_routine(run, t->node)) {
    // Copied as a constant's text is: the variable keeps its own.
    OT_EXPR_SLOT copied = *t;
    copied.flags |= OT_SLOT_POOL_DATA;
    ot_set_return_from_slot(run, &copied, t->groupId);
    return 1;
  }
  ot_set_return_from_slot(run, t, t->groupId);
  return 1;
}

KV_HANDLER(sm_jumptrue) {
  (void)result;
  if (jumps_on_true(pop(s))) run_context(run).pc = ip[1];
  return 1;
}

KV_HANDLER(sm_jumpfalse) {
  (void)result;
  if (jumps_on_false(pop(s))) run_context(run).pc = ip[1];
  return 1;
}

KV_HANDLER(sm_jump) {
  (void)s, (void)result;
  run_context(run).pc = ip[1];
  return 1;
}

KV_HANDLER(sm_halt) {
  (void)s, (void)result;
  std::int32_t kind = seams().hosting_kind(run);
  if (kind == 1 || kind == 2 || kind == 3 || kind == 5) {
    seams().raise_error(run, kHaltInServer);
    return 1;
  }
  seams().halt(run, ip[1] == 0);
  return 0;
}

KV_HANDLER(sm_breakpoint) {
  (void)run, (void)ip, (void)s, (void)result;
  return 1;
}

// ---------------------------------------------------------------- stack

KV_HANDLER(sm_pop) {
  (void)run, (void)ip, (void)result;
  pop(s);
  return 1;
}

KV_HANDLER(sm_free) {
  (void)ip, (void)result;
  free_slot(run, pop(s));
  return 1;
}

KV_HANDLER(sm_pop_pop) {
  (void)run, (void)ip;
  pop(s);
  pop(s);
  push_result(s, result);
  return 1;
}

KV_HANDLER(sm_pop_free) {
  (void)ip;
  pop(s);
  free_slot(run, pop(s));
  push_result(s, result);
  return 1;
}

KV_HANDLER(sm_free_pop) {
  (void)ip;
  free_slot(run, pop(s));
  pop(s);
  push_result(s, result);
  return 1;
}

KV_HANDLER(sm_free_free) {
  (void)ip;
  free_slot(run, pop(s));
  free_slot(run, pop(s));
  push_result(s, result);
  return 1;
}

KV_HANDLER(sm_pop_n_times) {
  (void)run;
  s->exprStackTop = static_cast<OT_EXPR_SLOT*>(s->exprStackTop) - ip[1];
  push_result(s, result);
  return 1;
}

KV_HANDLER(sm_free_node_n) {
  (void)result;
  ot_free_out_node(run, &top(s, ip[1])->node);
  return 1;
}

KV_HANDLER(sm_free_ref_pak_n) {
  (void)result;
  OT_EXPR_SLOT* t = top(s, ip[1]);
  if (t->node.value) seams().free_refpak(run, ot_ptr<void>(&t->node));
  return 1;
}

KV_HANDLER(sm_free_inv_meth_args) {
  (void)result;
  OT_EXPR_SLOT* t = top(s, ip[1]);
  const std::uint32_t ref = static_cast<std::uint32_t>(ip[2]) | (static_cast<std::uint32_t>(ip[3]) << 16);
  const std::uint16_t* modes = nullptr;
  if (ref != 0xFFFF) {
    void* group = kvvm::ot::seams().group_data(run, static_cast<std::uint16_t>(run_context(run).currClass & 0xFFFF));
    modes = static_cast<const std::uint16_t*>(kvvm::ot::seams().get_const(run, group, ref));
  }
  void* array = ot_ptr<void>(&t->node);
  const std::int32_t status = ot_free_inv_meth_args(run, &array, modes);
  if (status == 1) t->node.value = 0;
  return static_cast<std::uint32_t>(status);
}

// ---------------------------------------------------------------- pushes

KV_HANDLER(sm_push_result) {
  (void)run, (void)ip;
  push_result(s, result);
  return 1;
}

KV_HANDLER(sm_push_var) {
  (void)result;
  std::uint16_t groupId;
  OT_DATA_NODE* r = find_place(run, ip[0], ip[1], &groupId);
  if (!r) return 0;
  put_var(push(s), r, groupId);
  return 1;
}

KV_HANDLER(sm_push_var_inline) {
  (void)result;
  std::uint16_t groupId;
  OT_DATA_NODE* r = find_place(run, ip[0], ip[1], &groupId);
  if (!r) return 0;
  std::uint16_t type = inline_type_of(ip[0]);
  OT_EXPR_SLOT* t = push(s);
  std::memset(t->room, 0, sizeof t->room);
  const void* data = ot_is_null(r) ? nullptr : ot_get_const_data(run, groupId, r);
  if (data) {
    std::memcpy(t->room, data, type == OT_DECIMAL ? 16 : 8);
    t->node.style = 0x0D00;
  } else {
    if (type == OT_DECIMAL) reinterpret_cast<SHDEC*>(t->room)->scale = 2;
    t->node.style = 0x0D01;
  }
  t->node.value = ot_word(t->room);
  t->node.type = type;
  return 1;
}

KV_HANDLER(sm_push_var_any) {
  (void)result;
  std::uint16_t groupId;
  OT_DATA_NODE* r = find_place(run, ip[0], ip[1], &groupId);
  if (!r) return 0;
  ot_copy_stack_value(s, r, groupId, 0);
  return 1;
}

KV_HANDLER(sm_push_var_lv) {
  (void)result;
  std::uint16_t groupId;
  OT_DATA_NODE* r = find_place(run, ip[0], ip[1], &groupId);
  if (!r) return 0;
  put_var_lv(push(s), r, groupId);
  return 1;
}

KV_HANDLER(sm_push_var_rp) {
  (void)result;
  std::uint16_t groupId;
  OT_DATA_NODE* r = find_place(run, ip[0], ip[1], &groupId);
  if (!r) return 0;
  if (place_of(ip[0]) != Place::Global) groupId = curr_group_id(run);
  std::uint16_t style = 0, type = 0;
  void* packet = seams().build_refpak(run, r, groupId, &style, &type);
  if (!packet) return 0;
  OT_EXPR_SLOT* t = push(s);
  t->node.value = ot_word(packet);
  t->node.style = static_cast<std::uint16_t>((style & ~OT_STYLE_REFKIND) | OT_STYLE_REFPKT);
  t->node.type = type;
  t->groupId = groupId;
  t->flags = OT_SLOT_LVALUE | OT_SLOT_OWNS_PACKET;
  return 1;
}

KV_HANDLER(sm_push_argref_packet) {
  (void)result;
  std::uint16_t routineGroup;
  OT_DATA_NODE* arg = seams().local_var(run, ip[1], &routineGroup);
  if (!arg || !arg->value) return 0;
  std::uint16_t style = 0, type = 0, groupId = OB_NO_GROUP;
  seams().refpak_info(run, ot_ptr<void>(arg), &style, &type, &groupId);
  OT_EXPR_SLOT* t = push(s);
  t->node.value = arg->value;
  t->node.style = static_cast<std::uint16_t>((style & ~OT_STYLE_REFKIND) | OT_STYLE_REFPKT);
  t->node.type = type;
  t->groupId = groupId;
  t->flags = OT_SLOT_LVALUE;  // the packet stays the argument's
  return 1;
}

KV_HANDLER(sm_push_const_short) {
  (void)run, (void)result;
  put_const_short(push(s), ip[0], ip[1]);
  return 1;
}

KV_HANDLER(sm_push_const_long) {
  (void)run, (void)result;
  put_const_long(push(s), ip[0], ip + 1);
  return 1;
}

KV_HANDLER(sm_push_const_inline) {
  (void)result;
  std::uint16_t type = ip[0] == 56 ? OT_DOUBLE : ip[0] == 511 ? OT_LONGLONG : OT_DECIMAL;
  const void* data = kvvm::ot::seams().get_const(run, run->currentGroup, word32(ip));
  OT_EXPR_SLOT* t = push(s);
  std::memset(t->room, 0, sizeof t->room);
  if (data) std::memcpy(t->room, data, type == OT_DECIMAL ? 16 : 8);
  t->node.value = ot_word(t->room);
  t->node.style = 0x0D00;
  t->node.type = type;
  return 1;
}

KV_HANDLER(sm_push_const_ptr) {
  (void)result;
  OT_EXPR_SLOT* t = push(s);
  t->node.value = ot_word(kvvm::ot::seams().get_const(run, run->currentGroup, word32(ip)));
  t->node.style = 0x0D00;
  t->node.type = ip[0] == 59 ? OT_STRING : ip[0] == 58 ? OT_DATE : OT_TIME;
  t->flags = OT_SLOT_POOL_DATA;
  return 1;
}

KV_HANDLER(sm_push_const_enum) {
  (void)result;
  OT_EXPR_SLOT* t = push(s);
  t->node.value = ip[1];
  t->node.type = ip[2];
  t->node.style = 0x0502;
  t->groupId = run->systemGroup ? kvvm::ot::seams().group_id(run->systemGroup) : run->systemGroupId;
  return 1;
}

KV_HANDLER(sm_push_const_ref) {
  (void)result;
  OT_EXPR_SLOT* t = push(s);
  t->node.value = word32(ip);
  t->node.style = 0;
  t->node.type = OT_NO_TYPE;  // the constant's type is the consumer's
  t->groupId = curr_group_id(run);
  return 1;
}

KV_HANDLER(sm_push_null) {
  (void)result;
  OT_EXPR_SLOT* t = push(s);
  t->node.value = 0;
  t->node.style = OT_STYLE_NULL;
  t->node.type = ip[1];
  t->groupId = curr_group_id(run);
  return 1;
}

KV_HANDLER(sm_push_this) {
  (void)ip, (void)result;
  push_instance(s, run->currentInstance);
  return 1;
}

KV_HANDLER(sm_push_parent) {
  (void)ip, (void)result;
  if (!run->currentInstance) {
    seams().raise_error(run, kNullObjectReference);
    return 0;
  }
  void* parent = seams().parent(run, run->currentInstance);
  if (!parent) return static_cast<std::uint32_t>(seams().raise_error(run, kNoParent));
  push_instance(s, parent);
  return 1;
}

KV_HANDLER(sm_push_nth_parent) {
  (void)result;
  void* o = run->currentInstance;
  if (!o) {
    seams().raise_error(run, kNullObjectReference);
    return 0;
  }
  for (std::uint16_t i = 0; i < ip[1]; ++i) {
    o = seams().parent(run, o);
    if (!o) {
      seams().raise_error(run, kNullObjectReference);
      return 0;
    }
  }
  push_instance(s, o);
  return 1;
}

KV_HANDLER(sm_push_primary) {
  (void)ip, (void)result;
  void* o = run->currentInstance;
  if (!o) {
    seams().raise_error(run, kNullObjectReference);
    return 0;
  }
  for (void* p = seams().parent(run, o); p; p = seams().parent(run, p)) o = p;
  push_instance(s, o);
  return 1;
}

KV_HANDLER(sm_push_func_class) {
  (void)result;
  constexpr std::uint16_t kSystemFunctions = 0x40D0;
  void* group = nullptr;
  void* entry = nullptr;
  std::uint16_t routine = ip[1];
  std::uint32_t status = 1;
  std::uint16_t type;
  if (ip[2] == kSystemFunctions) {
    group = run->systemGroup;
    entry = seams().class_entry(run, group, kSystemFunctions);
    type = kSystemFunctions;
  } else {
    std::uint32_t cls = run_context(run).currClass;
    std::uint16_t gid = static_cast<std::uint16_t>(cls);
    group = gid == OB_NO_GROUP ? nullptr : kvvm::ot::seams().group_data(run, gid);
    entry = seams().class_entry(run, group, static_cast<std::uint16_t>(cls >> 16));
    status = static_cast<std::uint32_t>(seams().func_indirect(run, &group, &entry, &routine));
    type = routine;
  }
  OT_EXPR_SLOT* t = push(s);
  t->node.value = ot_word(entry);
  t->node.style = 0x0D00;
  t->node.type = type;
  t->groupId = kvvm::ot::seams().group_id(group);
  return status;
}

#undef KV_HANDLER

}  // namespace kvvm::rt
