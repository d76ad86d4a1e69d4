// The create and destroy routines of the compiled system classes. Each one
// invokes a native method of its own instance: plainly, storing the method's
// long result into field 1 of the instance, or passing the class name's
// string to a second method. All share one frame: call_level and the
// current group around the body, the argument block restored, and one
// failure path (25015 unless an exception is pending).
#include <cstdint>

#include "base/runtime_env/runtime_env.h"
#include "base/trace/shdbg.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obseams.h"
#include "vm/typedef/tddispatch.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"
#include "vm/values/otstate.h"
#include "vm/values/ottools.h"

namespace {

// The routine's frame record: the records it passes and the packet's
// record, then the result record handed to each invocation.
struct Frame {
  OT_DATA_NODE values[2] = {};
  OT_DATA_NODE result = {};
};

enum class End { Done, Early, Failed };

bool pending(ob_this* s) { return kvvm::rt::run_context(s).pendingException != nullptr; }

// The failure path: 25015 unless an exception is pending.
End fail(ob_this* s) {
  if (!pending(s)) kvvm::ob::seams().rt_error(s, 25015, nullptr);
  return End::Failed;
}

// No current instance: 20502; during a halt no error is raised, and the
// routine fails.
End null_object(ob_this* s) {
  kvvm::ob::seams().rt_error(s, 20502, nullptr);
  return s->haltFlag ? fail(s) : End::Early;
}

// Invokes method m of the current instance with n argument records at a line.
End invoke(ob_this* s, Frame& f, std::uint16_t m, OT_DATA_NODE* args, std::uint32_t n, std::uint32_t line) {
  auto* instance = static_cast<OB_OBJECT*>(s->currentInstance);
  if (!instance) return null_object(s);
  kvvm::ob::set_current_line(s, line);
  ot_set_arglist(s, args, nullptr);
  const std::int32_t status = ob_invoke_static(instance, nullptr, m, n, args, &f.result);
  if (status >= 0) return pending(s) ? End::Early : End::Done;
  if (pending(s)) return End::Early;
  if ((s->trace && s->trace->active) || KVDevDbgTraceActive()) {
    sh_dbg_set_this(s->trace);
    _sh_dbg_out(31, u"*** WE HAVE A PROBLEM HERE. Error = 70c ***\n", status);
  }
  return fail(s);
}

template <typename Body>
std::int32_t routine(ob_this* s, Body body) {
  s->callLevel++;
  void* group = kvvm::td::td_system_group_data(s);
  void* savedGroup = s->currentGroup;
  s->currentGroup = group;
  void* savedArgs = s->argList;
  std::uint16_t* savedPassing = s->argPassing;
  const std::uint32_t savedNext = s->argNext;
  Frame f;
  const End end = body(f);
  if (end == End::Failed || pending(s)) {
    if (OT_EXPR_SLOT* r = kvvm::ot::return_slot(s)) r->node = OT_DATA_NODE{0, 0x1D01, OT_ANY};
  } else {
    ot_no_return_val(s);
  }
  s->callLevel--;
  s->currentGroup = savedGroup;
  s->argList = savedArgs;
  s->argPassing = savedPassing;
  s->argNext = savedNext;
  return end == End::Failed ? 0 : 1;
}

std::int32_t plain(ob_this* s, std::uint16_t m) {
  return routine(s, [&](Frame& f) { return invoke(s, f, m, nullptr, 0, 1); });
}

// The create of a holder of an outside handle: method 21's long result goes
// into field 1 through a reference packet, which is released on every path.
std::int32_t assignment(ob_this* s) {
  return routine(s, [&](Frame& f) {
    auto* instance = static_cast<OB_OBJECT*>(s->currentInstance);
    if (!instance) return null_object(s);
    ob_instance_fldupdate_refpkt(s, &f.values[0], instance, 1);
    auto* packet = ot_ptr<OB_REFPKT>(&f.values[0]);
    End end = invoke(s, f, 21, nullptr, 0, 2);
    if (end == End::Done && packet) {
      const std::int32_t value = static_cast<std::int32_t>(f.result.value);
      ot_assign_ref_long(s, packet, value, (f.result.style & OT_STYLE_NULL) ? 1 : 0);
      if (pending(s)) end = End::Early;
    }
    ot_free_refpak(s, packet);
    f.values[0] = {};
    return end;
  });
}

// The OLE object's create: its class name becomes the argument of method 26.
std::int32_t passing(ob_this* s) {
  return routine(s, [&](Frame& f) {
    End end = invoke(s, f, 2, nullptr, 0, 2);
    if (end != End::Done) return end;
    OT_DATA_NODE& arg = f.values[0];
    arg.value = reinterpret_cast<std::uintptr_t>(ot_get_valptr(s, &f.result));
    arg.style = static_cast<std::uint16_t>(0x0C00 | (f.result.style & OT_STYLE_NULL));
    arg.type = OT_STRING;
    end = invoke(s, f, 26, &arg, 1, 2);
    ot_free_out_node(s, &arg);
    return end;
  });
}

}  // namespace

extern "C" {

KVVM_API std::int32_t td_destroy_transaction(ob_this* s, std::uint32_t) { return plain(s, 21); }
KVVM_API std::int32_t td_create_datastore(ob_this* s, std::uint32_t) { return plain(s, 21); }
KVVM_API std::int32_t td_destroy_datastore(ob_this* s, std::uint32_t) { return plain(s, 22); }
KVVM_API std::int32_t td_create_omobject(ob_this* s, std::uint32_t) { return passing(s); }
KVVM_API std::int32_t td_destroy_omobject(ob_this* s, std::uint32_t) { return plain(s, 27); }
KVVM_API std::int32_t td_create_omstorage(ob_this* s, std::uint32_t) { return assignment(s); }
KVVM_API std::int32_t td_destroy_omstorage(ob_this* s, std::uint32_t) { return plain(s, 22); }
KVVM_API std::int32_t td_create_omstream(ob_this* s, std::uint32_t) { return assignment(s); }
KVVM_API std::int32_t td_destroy_omstream(ob_this* s, std::uint32_t) { return plain(s, 22); }
KVVM_API std::int32_t td_create_pipeline(ob_this* s, std::uint32_t) { return assignment(s); }
KVVM_API std::int32_t td_destroy_pipeline(ob_this* s, std::uint32_t) { return plain(s, 22); }
KVVM_API std::int32_t td_destroy_rpobject(ob_this* s, std::uint32_t) { return plain(s, 26); }
KVVM_API std::int32_t td_destroy_resultset(ob_this* s, std::uint32_t) { return plain(s, 21); }
// A result set's own destroy: releases the COM object held in its handle field.
KVVM_API std::int32_t KVADO_Destroy_Object(ob_this* s, std::uint32_t) {
  auto* self = static_cast<OB_OBJECT*>(s->currentInstance);
  OT_DATA_NODE* place = self ? ob_instance_lv(s, self, 1) : nullptr;
  if (auto* held = place ? static_cast<kvp::IUnknown*>(ob_get_ptr_field(s, self, 1)) : nullptr) {
    // The record is emptied in place: a field write would free the pointer as the field's own data.
    *place = OT_DATA_NODE{0, 0x0C01, 0};
    held->Release();
  }
  ot_no_return_val(s);
  return 1;
}
KVVM_API std::int32_t td_create_corbacurrent(ob_this* s, std::uint32_t) { return plain(s, 21); }
KVVM_API std::int32_t td_destroy_corbacurrent(ob_this* s, std::uint32_t) { return plain(s, 22); }

}  // extern "C"
