// The interpreter's seams and their defaults.
#include "vm/interp/rtseams.h"

#include "vm/interp/rtdebug.h"
#include "vm/interp/rtevthnd.h"
#include "vm/interp/rtrun.h"

#include "base/services/services.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"
#include "vm/trace/trhook.h"
#include "vm/values/otseams.h"

namespace kvvm::rt {

// Provides the default behind the entries of the interpreter's seam table and keeps the pointer to
// the table in force. Handlers reach a default through seams(), which reads g_installed_seams at
// each use. Most defaults are thin adapters: they cast the table's untyped pointers to object
// manager types, make the call and hand results back through out parameters. The functions outside
// the unnamed namespace have addresses that the step loop compares with the installed entries,
// reading the same answer inline while they match.
OT_DATA_NODE* innermost_local_var(ob_this* s, std::uint16_t index, std::uint16_t* groupId) {
  return kvvm::ob::innermost_local(s, index, groupId);
}
bool runtime_class_ids(ob_this*, void* entry, std::uint16_t* groupId, std::uint16_t* classWord) {
  return runtime_class_ids_inline(entry, groupId, classWord);
}
bool session_recorder_on(ob_this* s) { return s->profilingTrace && s->tracingActive; }

namespace {

std::int32_t d_raise_error(ob_this* s, std::int32_t id) { return rt_error(s, id); }
bool d_recorder_wants_lines(ob_this* s) { return kvvm::trace::wants(s, 2); }
void d_record_line(ob_this* s, std::uint32_t line) {
  // Asks again, so a caller that skipped recorder_wants_lines reports nothing unwanted.
  if (kvvm::trace::wants(s, 2)) kvvm::trace::report(s, 2, 3, &line, 1);
}
std::int32_t d_hosting_kind(ob_this*) {
  KVContextService* service = KV_GetContextService(1);
  return service ? service->Which() : -1;
}
// The close request is ignored; only the flag is set, and the run loop acts on it after the
// current instruction.
void d_halt(ob_this* s, bool) {
  s->haltFlag = 1;
}
void* d_class_entry(ob_this* s, void* group, std::uint16_t classWord) {
  auto* g = static_cast<OB_GROUP_DATA*>(group);
  return g ? ob_get_class_entry(s, &g, classWord) : nullptr;
}
// A global function of another group: its group, class and module.
std::int32_t d_func_indirect(ob_this* s, void** group, void** entry, std::uint16_t* routine) {
  auto* g = static_cast<OB_GROUP_DATA*>(*group);
  auto* d = static_cast<OB_TYPE_DESCRIPTOR*>(*entry);
  // The look-up works on typed copies, and both are written back whatever the status, so callers
  // must test the status before using them.
  const std::int32_t status = ob_func_indirect(s, &g, &d, routine);
  *group = g;
  *entry = d;
  return status;
}
// The object manager's value slots: the innermost activation's locals (the
// current group's variables without one) and the current group's variables.
OT_DATA_NODE* d_shared_var(ob_this* s, std::uint16_t index) {
  auto* g = static_cast<OB_GROUP_DATA*>(s->currentGroup);
  return ob_get_shared_var_slot(s, &g, index);
}
OT_DATA_NODE* d_global_var(ob_this* s, std::uint16_t index, std::uint16_t* groupId) {
  auto* g = static_cast<OB_GROUP_DATA*>(s->currentGroup);
  OT_DATA_NODE* slot = ob_global_indirect(s, &g, &index);
  // Read after the look-up, which receives &g and can move it to the declaring group; currentGroup
  // itself stays as it was.
  if (groupId) *groupId = slot && g ? g->groupId : OB_NO_GROUP;
  return slot;
}
OT_DATA_NODE* d_argref_place(ob_this* s, std::uint16_t index, std::uint16_t* groupId) {
  return ob_get_argref_lv(s, groupId, index);
}
void* d_build_refpak(ob_this* s, OT_DATA_NODE* record, std::uint16_t groupId, std::uint16_t* style,
                     std::uint16_t* type) {
  OB_REFPKT* packet = ot_build_simple_refpak(s, record, groupId);
  // Without a packet, style and type stay unwritten, so the caller must test the result first.
  if (packet) {
    *style = packet->style;
    *type = packet->type;
  }
  return packet;
}
void d_refpak_info(ob_this*, void* packet, std::uint16_t* style, std::uint16_t* type, std::uint16_t* groupId) {
  const auto* p = static_cast<const OB_REFPKT*>(packet);
  *style = p ? p->style : 0;
  *type = p ? p->type : static_cast<std::uint16_t>(OT_NO_TYPE);
  *groupId = p ? p->groupId : OB_NO_GROUP;
}
void d_free_refpak(ob_this* s, void* packet) { ot_free_refpak(s, static_cast<OB_REFPKT*>(packet)); }
std::uint16_t d_instance_class(ob_this*, void* instance, std::uint16_t* groupId) {
  OB_RUNTIME_CLASS* rc = nullptr;
  // The order matters: each test guards the next dereference, and every failure gives the same
  // pair, OB_NO_GROUP and OT_NO_TYPE.
  if (!instance || static_cast<OB_OBJECT*>(instance)->getClassRef(&rc) < 0 || !rc || !rc->group) {
    *groupId = OB_NO_GROUP;
    return OT_NO_TYPE;
  }
  *groupId = rc->group->groupId;
  return rc->classWord;
}
void* d_parent(ob_this* s, void* instance) { return ob_get_parent_obinst(s, static_cast<OB_OBJECT*>(instance)); }
void* d_realloc_stack(ob_this* s, void* block, std::uint32_t bytes) {
  return kvstg_realc(s->storage, block, bytes, nullptr);
}

// Built from the list that also declares the members of Seams, so both keep one order.
const Seams kDefaults = {KV_RT_SEAMS(KV_SEAM_DEFAULT)};

}  // namespace

const Seams* g_installed_seams = &kDefaults;
KV_SEAM_REGISTER(g_registration, "kvvm::rt::Seams", KV_RT_SEAMS, seams(), kDefaults);

const Seams& default_seams() { return kDefaults; }
const Seams* install_seams(const Seams* table) {
  const Seams* old = g_installed_seams;
  // Only the pointer is stored, without a lock: the table must outlive its installation, and no
  // run may be under way, since runs keep answers drawn from it.
  g_installed_seams = table ? table : &kDefaults;
  return old;
}

}  // namespace kvvm::rt
