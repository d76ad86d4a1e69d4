// Built-in functions of the global-functions class that belong to no other
// piece: garbage collection and its time limit, the debugger break and the
// diagnostic fault; and the culture format's stand-in, which fails visibly.
#include <cstdint>

#include "vm/interp/rtcall.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obseams.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"
#include "vm/values/ottools.h"

namespace {

void set_long(ob_this* s, std::int32_t value, bool isNull) {
  OT_DATA_NODE r{static_cast<std::uint32_t>(value), static_cast<std::uint16_t>(isNull ? 0x1D01 : 0x1D00), OT_LONG};
  ot_set_return_val(s, &r);
}

// A neighbour that is not there yet: a trace line, run-time error 25015,
// and the call fails.
std::int32_t not_built(ob_this* s, const char16_t* what) {
  OB_TRACE(s, 0, u"Internal Error: %s\n", what);
  kvvm::ob::seams().rt_error(s, 25015, nullptr);
  return 0;
}

}  // namespace

extern "C" {

KVVM_API std::int32_t ot_GarbageCollect(ob_this* s, std::uint32_t) {
  ob_run_garbage_collection(s, 1);
  ot_no_return_val(s);
  return 1;
}

KVVM_API std::int32_t ot_GarbageCollectGetTimeLimit(ob_this* s, std::uint32_t) {
  set_long(s, static_cast<std::int32_t>(s->collectionInterval), false);
  return 1;
}

KVVM_API std::int32_t ot_GarbageCollectSetTimeLimit(ob_this* s, std::uint32_t) {
  std::int32_t isNull = 0;
  const std::int32_t limit = ot_get_simple_longarg(s, &isNull);
  const auto before = static_cast<std::int32_t>(s->collectionInterval);
  if (isNull) {
    set_long(s, 0, true);
    return 1;
  }
  s->collectionInterval = static_cast<std::uint32_t>(limit);
  set_long(s, before, false);
  return 1;
}

// Meant to end the process with an access fault; this one answers 0 and
// does nothing else.
KVVM_API std::int32_t ot_cause_gpf(ob_this* s, std::uint32_t) {
  set_long(s, 0, false);
  return 1;
}

// The script's DebugBreak: a stop for the debugger when one is attached.
KVVM_API std::int32_t td_DebugBreak(ob_this* s, std::uint32_t) {
  if (kvvm::rt::call_seams().debugger_callback(s)) {
    s->debuggerStepMode = 1;
    kvvm::rt::call_seams().notify_debugger_stop(s, 0x7FFFFFFE);
  }
  ot_no_return_val(s);
  return 1;
}

// Where the Rowpane built-ins are not linked (some tests of the catalogue),
// the culture format's entries fail visibly; the built-in replaces this one.
__attribute__((weak)) KVVM_API std::int32_t fnrpSetCultureFormat(ob_this* s, std::uint32_t) {
  return not_built(s, u"fnrpSetCultureFormat: the Rowpane built-ins are not linked");
}

// Where the application-server client is not linked, the functions of the
// ORB and SSL classes fail visibly; its own definitions replace these.
#define KV_ORB_NOT_LINKED(name) \
  __attribute__((weak)) KVVM_API std::int32_t name(ob_this* s, std::uint32_t) { \
    return not_built(s, u"" #name ": the application-server client is not linked"); \
  }
KV_ORB_NOT_LINKED(DKVORB_Create)
KV_ORB_NOT_LINKED(DKVORB_Destroy)
KV_ORB_NOT_LINKED(DKVORB_Init)
KV_ORB_NOT_LINKED(DKVORB_StringToObject)
KV_ORB_NOT_LINKED(DKVORB_ObjectToString)
KV_ORB_NOT_LINKED(DKVORB_ResolveInitialReferences)
KV_ORB_NOT_LINKED(KVSSLSP_Create)
KV_ORB_NOT_LINKED(KVSSLSP_Destroy)
KV_ORB_NOT_LINKED(KVSSLSP_GetGlobalProperty)
KV_ORB_NOT_LINKED(KVSSLSP_SetGlobalProperty)
KV_ORB_NOT_LINKED(KVSSLCB_Create)
KV_ORB_NOT_LINKED(KVSSLCB_Destroy)
KV_ORB_NOT_LINKED(KVSSLCB_GetCertLabels)
KV_ORB_NOT_LINKED(KVSSLCB_GetPin)
KV_ORB_NOT_LINKED(KVSSLCB_TrustVerify)
KV_ORB_NOT_LINKED(KVSSLCB_GetCredentialAttribute)
#undef KV_ORB_NOT_LINKED

}  // extern "C"
