// The interpreter's call seams as the shipped library answers them: the
// application object and its class from the run's task state, the run's
// end and its suspension from the window layer, the global Error object,
// system-class ancestry, the running routine's place and whether a posted
// call's instance still lives from the object manager; and the script's
// HALT, which the window layer carries out (FN_Halt).
#include "vm/window/fncallbind.h"

#include "vm/interp/rtcall.h"
#include "vm/interp/rtseams.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obroutine.h"
#include "vm/values/ottools.h"
#include "vm/window/fnhelper.h"
#include "vm/window/fninit.h"
#include "vm/window/fnrun.h"
#include "vm/window/fntask.h"

namespace kvvm::fn {
namespace {

void* app_object(ob_this* s) {
  const FnTaskState* t = task_state(s);
  return t ? t->appObject : nullptr;
}

bool app_class(ob_this* s, std::uint16_t* groupId, std::uint16_t* classWord) {
  const FnTaskState* t = task_state(s);
  if (!t || !t->appObject) return false;
  *groupId = static_cast<std::uint16_t>(t->appClass & 0xFFFF);
  *classWord = static_cast<std::uint16_t>(t->appClass >> 16);
  return true;
}

// The application's global variable "error", while it holds an object.
void* error_object(ob_this* s) {
  const OT_DATA_NODE* slot = ob_get_global_var_data(s, u"error");
  return slot && !ot_is_null(slot) ? ot_ptr<void>(slot) : nullptr;
}

// The class is the system class of that name or one of its descendants.
bool descends_from(ob_this* s, std::uint16_t groupId, std::uint16_t classWord, const char16_t* systemClass) {
  const rt::CallSeams& calls = rt::call_seams();
  std::uint16_t systemGroup = 0, systemWord = 0;
  return calls.global_class(s, systemClass, &systemGroup, &systemWord) &&
         calls.ancestor_distance(s, systemGroup, systemWord, groupId, classWord) >= 1;
}

bool suspended(ob_this* s) { return FN_RtSuspended(s) != 0; }

}  // namespace

const rt::CallSeams& bound_call_seams() {
  static const rt::CallSeams table = [] {
    rt::CallSeams t = rt::default_call_seams();
    t.app_object = app_object;
    t.app_class = app_class;
    t.error_object = error_object;
    t.descends_from = descends_from;
    t.terminate = FN_RtTerminate;
    t.suspend = FN_RtSuspend;
    t.suspended = suspended;
    return t;
  }();
  return table;
}

const rt::Seams& bound_seams() {
  static const rt::Seams table = [] {
    rt::Seams t = rt::default_seams();
    t.halt = FN_Halt;
    return t;
  }();
  return table;
}

void bind_call_seams() {
  if (&rt::call_seams() == &rt::default_call_seams()) rt::install_call_seams(&bound_call_seams());
  if (&rt::seams() == &rt::default_seams()) rt::install_seams(&bound_seams());
}

}  // namespace kvvm::fn
